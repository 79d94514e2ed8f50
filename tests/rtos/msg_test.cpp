// Messages between tasks and software interrupts, and copy queues.
#include <cstring>

#include "rtos/krx_adapter.h"
#include "rtos/krx_config.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_swtmr.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

namespace {

using Messages = BootedFirmware;

// Two tasks pass one buffer back and forth. Pong has the lower priority number, so it runs first
// and blocks; each ping then lets it run at once, and it answers before ping goes on. For i = 1
// the log gains "pong got ping1" and then "ping got pong 101", because pong adds 100 to the
// message id.
TEST_F(Messages, PingPongBetweenTasksKeepsOrderAndSenders)
{
    // Both ids are captured by reference because each task needs the other's. Pong reads pingId
    // only after its first receive, by which time the spawn below has filled it in.
    uint32_t pongId = OS_TSK_INVALID_ID;
    uint32_t pingId = OS_TSK_INVALID_ID;
    pongId = spawn("pong", 20, [&] {
        for (int i = 0; i < 3; i++) {
            void *body = nullptr;
            uint32_t msgId = 0, sender = 0;
            ASSERT_EQ(0u, KRX_MsgQRecv(&body, &msgId, &sender, 0, OS_MSG_WAIT_FOREVER));
            EXPECT_EQ(pingId, sender);
            ASSERT_NE(nullptr, body);
            note(std::string("pong got ") + static_cast<char *>(body));
            // The received body belongs to pong now, so it may overwrite it and send the same
            // memory on. "pong" needs 5 of the 16 bytes.
            strcpy(static_cast<char *>(body), "pong");
            ASSERT_EQ(0u, KRX_MsgQSend(body, msgId + 100, sender, 1));
        }
    }, 1);
    // Ping is given two message queues because the replies arrive on its queue 1, while pong
    // listens on its queue 0.
    pingId = spawn("ping", 21, [&] {
        for (uint32_t i = 0; i < 3; i++) {
            char *body = static_cast<char *>(KRX_MsgAlloc(0, 16, 0));
            ASSERT_NE(nullptr, body);
            // An alignment argument of 0 still gives a body on a 32-byte boundary.
            EXPECT_EQ(0u, (uintptr_t)body % 32u);
            EXPECT_EQ(16u, KRX_MsgLength(body));
            snprintf(body, 16, "ping%u", i);
            ASSERT_EQ(0u, KRX_MsgQSend(body, i, pongId, 0));
            void *reply = nullptr;
            uint32_t msgId = 0, sender = 0;
            ASSERT_EQ(0u, KRX_MsgQRecv(&reply, &msgId, &sender, 1, OS_MSG_WAIT_FOREVER));
            EXPECT_EQ(body, reply) << "the same buffer came back, no copy";
            EXPECT_EQ(pongId, sender);
            note("ping got " + std::string(static_cast<char *>(reply)) + " " + std::to_string(msgId));
            // Ping became the owner again by receiving the reply, so it has to free the buffer.
            // The second delete must be refused and must not free anything again.
            EXPECT_EQ(0u, KRX_MsgDelete(reply));
            EXPECT_EQ(OS_ERRNO_MSG_DELETE_NOT_OWNED, KRX_MsgDelete(reply)) << "deleting twice";
        }
    }, 2);
    run_ms(5);
    EXPECT_EQ((std::vector<std::string>{"pong got ping0", "ping got pong 100", "pong got ping1", "ping got pong 101",
                                        "pong got ping2", "ping got pong 102"}),
              log);
}

// Follows one body through refused sends, an accepted send, a receive and a delete, checking at
// each stage who may send or free it. A refused send leaves the body with the caller; an accepted
// one takes it away until the destination receives it.
TEST_F(Messages, QueueNumbersDestinationsAndOwnership)
{
    // The task first runs inside run_ms below, after the test body has queued its messages. That
    // is why its receives can use a wait of 0 and still expect message 7. The last spawn argument
    // gives it two queues, numbered 0 and 1.
    uint32_t twoQueues = spawn("two", 30, [] {
        EXPECT_EQ(OS_ERRNO_MSG_QUEUE_INVALID, KRX_MsgQRecv(nullptr, nullptr, nullptr, 2, 0));
        void *got = nullptr;
        uint32_t id = 0;
        EXPECT_EQ(0u, KRX_MsgQRecv(&got, &id, nullptr, 1, 0));
        EXPECT_EQ(7u, id);
        EXPECT_EQ(0u, KRX_MsgDelete(got));
        // The single message on queue 1 has been taken. The messages waiting on queue 0 must not
        // show up here, since each queue is read separately.
        EXPECT_EQ(OS_ERRNO_MSG_RECV_NO_MSG, KRX_MsgQRecv(nullptr, nullptr, nullptr, 1, 0));
        // The message on queue 0 stays unread.
    }, 2);
    void *body = KRX_MsgAlloc(0, 8, 6);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, (uintptr_t)body % 64u) << "alignment 2^6";
    struct Case {
        const char *what;
        uint32_t dst, queue, expect;
    };
    // Each case spoils one part of the address and keeps the rest usable, so the expected code can
    // come from that part alone. The last one keeps the low byte of the task id and sets a bit
    // above it, which makes the id refer to another core.
    const Case cases[] = {
        {"queue 2 of a task with two", twoQueues, 2, OS_ERRNO_MSG_QUEUE_INVALID},
        {"queue 8", twoQueues, 8, OS_ERRNO_MSG_QUEUE_INVALID},
        {"the idle task", g_uwIdleTaskID, 0, OS_ERRNO_MSG_DST_INVALID},
        {"a free task slot", g_uwTskBaseID + g_uwTskMaxNum - 1, 0, OS_ERRNO_MSG_DST_INVALID},
        {"a software interrupt not created", 5, 0, OS_ERRNO_MSG_DST_INVALID},
        {"another core", 0x100u | (twoQueues & 0xffu), 0, OS_ERRNO_MSG_OTHER_CORE},
    };
    // The same body is reused for every case, which works only while a refused send neither frees
    // it nor changes its owner. The length check after each case would fail with 0 if the body had
    // been released.
    for (const Case &c : cases) {
        EXPECT_EQ(c.expect, KRX_MsgQSend(body, 1, c.dst, c.queue)) << c.what;
        EXPECT_EQ(8u, KRX_MsgLength(body)) << "the sender still owns the body after: " << c.what;
    }
    EXPECT_EQ(0u, KRX_MsgQSend(body, 7, twoQueues, 1));
    EXPECT_EQ(1u, KRX_MsgQNumGet(twoQueues, 1));
    // The count has no separate error code: a queue number the task does not have yields
    // 0xffffffff instead of a number of messages.
    EXPECT_EQ(0xffffffffu, KRX_MsgQNumGet(twoQueues, 2));
    EXPECT_EQ(OS_ERRNO_MSG_NOT_ALLOCATED, KRX_MsgQSend(body, 7, twoQueues, 1)) << "already sent";
    EXPECT_EQ(OS_ERRNO_MSG_DELETE_NOT_OWNED, KRX_MsgDelete(body)) << "queued at the destination";
    // This message is meant to be left behind on queue 0, together with the bodiless one after it.
    // Between them they cover both kinds of clean-up at the end of the task: a body to free and a
    // short node to give back.
    void *unread = KRX_MsgAlloc(0, 8, 0);
    ASSERT_EQ(0u, KRX_MsgQSend(unread, 8, twoQueues, 0));
    EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 9, twoQueues, 0));
    // The task's entry returns with two messages still queued: they are freed.
    run_ms(2);
    // The entry function has returned, so the id no longer names an existing task.
    EXPECT_EQ(0u, KRX_TaskIDCheck(twoQueues));
    // Element 0 counts the short nodes in use now and element 1 holds the peak. Only the message
    // sent with a null body took a short node here.
    EXPECT_EQ(0u, g_auwMsgUsedAndPeak[0]) << "the short message's node is free again";
    EXPECT_EQ(OS_ERRNO_MSG_DELETE_NOT_OWNED, KRX_MsgDelete(unread)) << "already freed";
    EXPECT_EQ(0u, KRX_MsgLength(static_cast<char *>(body) + 2)) << "not 4-byte aligned";
    // The body lies on a 64-byte boundary, so 4 bytes further on is a multiple of 4 but not of 32.
    // Delete refuses such an address by its alignment.
    EXPECT_EQ(OS_ERRNO_MSG_NOT_ALIGN32, KRX_MsgDelete(static_cast<char *>(body) + 4));
    // Both refused allocations return null: a length of zero, and an alignment exponent of 9,
    // which is above the accepted range.
    EXPECT_EQ(nullptr, KRX_MsgAlloc(0, 0, 0));
    EXPECT_EQ(nullptr, KRX_MsgAlloc(0, 8, 9));
}

// Messages without a body take their node from a pool of ten. The test empties the pool, checks
// that the next send is refused, and then shows that a receive puts nodes back into use.
TEST_F(Messages, TenShortMessagesAtATime)
{
    // The sink suspends itself before its first receive, so the ten sends pile up in its queue and
    // hold all the nodes. Without that it would already be waiting and could take messages as they
    // came.
    uint32_t sink = spawn("sink", 30, [] {
        (void)KRX_TaskSuspend(g_pRunningTask->uwTaskID);
        for (int i = 0; i < 11; i++) {
            // Starts as a non-null value so that the check for null below proves that the receive
            // stored a null body, and did not merely leave the variable alone.
            void *body = reinterpret_cast<void *>(1);
            uint32_t id = 0;
            ASSERT_EQ(0u, KRX_MsgQRecv(&body, &id, nullptr, 0, OS_MSG_WAIT_FOREVER));
            EXPECT_EQ(nullptr, body);
            note(std::to_string(id));
        }
    }, 1);
    run_ms(1);
    for (uint32_t i = 0; i < 10; i++) {
        ASSERT_EQ(0u, KRX_MsgQSend(nullptr, i, sink, 0)) << i;
    }
    EXPECT_EQ(OS_ERRNO_MSG_NO_SHORT_NODE, KRX_MsgQSend(nullptr, 10, sink, 0));
    EXPECT_EQ(10u, g_auwMsgUsedAndPeak[0]);
    // Resuming makes the sink ready again, but it drains its queue only once run_ms lets the tasks
    // run.
    ASSERT_EQ(0u, KRX_TaskResume(sink));
    // The receiver frees a node with its first receive: the eleventh send succeeds.
    spawn("late", 20, [&] {
        (void)KRX_TaskDelay(1);
        EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 10, sink, 0));
    });
    // The late task has the lower priority number and starts first. Its one-tick delay hands the
    // processor to the sink, which empties the queue and waits for the eleventh message.
    run_ms(5);
    std::vector<std::string> expect;
    for (int i = 0; i <= 10; i++) {
        expect.push_back(std::to_string(i));
    }
    EXPECT_EQ(expect, log);
    EXPECT_EQ(0u, g_auwMsgUsedAndPeak[0]);
    // The peak stays at 10 after the nodes are back: the refused send did not count, and the late
    // send started from an emptied pool.
    EXPECT_EQ(10u, g_auwMsgUsedAndPeak[1]);
}

// A node count whose array does not fit in 32 bits is no memory, and the
// nodes in use are left as they were (count + 1 nodes of 28 bytes, which would
// wrap to a few bytes and then be written far past them).
TEST_F(Messages, InitOfMoreNodesThanMemoryHoldsIsNoMemory)
{
    // The head of the free list is saved to show that a failed initialisation does not replace the
    // pool set up at start-up.
    MsgShortNode *head = g_pstFreeLcMsgHead;
    // In 32-bit arithmetic (count + 1) * 28 gives 52 bytes for 0x0924924a, 28 bytes for 0x40000000
    // and 0 for 0xffffffff, where the addition itself already wraps. Registering accepts such a
    // count; the size check belongs to osMsgInit.
    for (uint32_t count : {0x0924924au, 0x40000000u, 0xffffffffu}) {
        const MsgModConfig cfg = {count};
        ASSERT_EQ(0u, osMsgRegister(&cfg));
        EXPECT_EQ(OS_ERRNO_MSG_NO_MEMORY, osMsgInit()) << count;
        EXPECT_EQ(head, g_pstFreeLcMsgHead) << count;
    }
}

// The wait must last exactly the ticks asked for, neither one fewer nor one more. The 20 ms run
// leaves ample time for the task to wake and store its results, which are checked after the run.
TEST_F(Messages, ReceiveTimesOutAfterItsTicks)
{
    uint64_t started = 0, ended = 0;
    uint32_t result = 0;
    spawn("waiter", 20, [&] {
        started = KRX_TickCountGet();
        result = KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 5);
        ended = KRX_TickCountGet();
    }, 1);
    run_ms(20);
    EXPECT_EQ(OS_ERRNO_MSG_RECV_TIMEOUT, result);
    EXPECT_EQ(5u, ended - started);
}

// KRX_SwiDisable only stops software interrupts from being dispatched: the
// caller is still a task, sends with its own id and may wait.
TEST_F(Messages, ATaskWithSoftwareInterruptsDisabledIsStillATask)
{
    uint32_t senderId = OS_TSK_INVALID_ID;
    uint32_t seen = 0;
    // Element 0 takes the result of the receive that does not wait, element 1 that of the timed
    // one. Two different error codes are expected, so the second call must really have blocked.
    uint32_t results[2] = {};
    uint64_t waited = 0;
    uint32_t sink = spawn("sink", 30, [&] {
        ASSERT_EQ(0u, KRX_MsgQRecv(nullptr, nullptr, &seen, 0, OS_MSG_WAIT_FOREVER));
    }, 1);
    // The sender runs before the sink and blocks for three ticks with software interrupts still
    // disabled. The sink gets the processor in that time, so disabling them does not stop tasks
    // from being switched.
    senderId = spawn("sender", 20, [&] {
        uint32_t level = KRX_SwiDisable();
        EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 1, sink, 0));
        results[0] = KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 0);
        uint64_t t = KRX_TickCountGet();
        results[1] = KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 3);
        waited = KRX_TickCountGet() - t;
        KRX_SwiEnable(level);
    }, 1);
    run_ms(10);
    EXPECT_EQ(senderId, seen);
    EXPECT_EQ(OS_ERRNO_MSG_RECV_NO_MSG, results[0]);
    EXPECT_EQ(OS_ERRNO_MSG_RECV_TIMEOUT, results[1]);
    EXPECT_EQ(3u, waited);
}

// A software interrupt that receives its messages.
uint32_t g_swiId;
std::vector<std::string> g_swiLog;

// Takes one message per run without waiting, logs the result and frees the body if there is one.
// The id starts at 0, so a run that finds nothing logs "id 0". Queue number 5 has no effect,
// because a software interrupt has a single queue.
void swi_handler(uint32_t)
{
    void *body = nullptr;
    uint32_t id = 0, sender = 0;
    uint32_t ret = KRX_MsgQRecv(&body, &id, &sender, 5, 0);
    g_swiLog.push_back("recv " + std::to_string(ret) + " id " + std::to_string(id));
    if (ret == 0 && body != nullptr) {
        (void)KRX_MsgDelete(body);
    }
}

// A send to a software interrupt both queues the message and activates it. The handler finishes
// before KRX_MsgQSend returns to the task, which is why each "recv" entry comes before the
// matching "after" entry in the log.
TEST_F(Messages, AMessageActivatesASoftwareInterrupt)
{
    // The log is a global that outlives the fixture, so entries of an earlier test have to be
    // removed first.
    g_swiLog.clear();
    SwiInitParam p = {swi_handler, 3, 0, "msgswi"};
    ASSERT_EQ(0u, KRX_SwiCreate(&g_swiId, &p));
    spawn("sender", 20, [] {
        void *body = KRX_MsgAlloc(0, 4, 0);
        EXPECT_EQ(0u, KRX_MsgQSend(body, 41, g_swiId, 7)) << "the queue number is ignored for an SWI";
        g_swiLog.push_back("after first send");
        EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 42, g_swiId, 0));
        g_swiLog.push_back("after second send");
        // Activated with nothing queued: the receive inside finds nothing.
        EXPECT_EQ(0u, KRX_SwiActivate(g_swiId));
    });
    run_ms(2);
    const std::string nomsg = "recv " + std::to_string(OS_ERRNO_MSG_RECV_NO_MSG) + " id 0";
    EXPECT_EQ((std::vector<std::string>{"recv 0 id 41", "after first send", "recv 0 id 42", "after second send",
                                        nomsg}),
              g_swiLog);
}

// A software interrupt that takes its last message leaves the ready list;
// the pending bit stays for the scheduler to clear.
uint32_t g_pendingAfterLast;
// Started by message 42, it sends itself message 43 and takes both in the same run. After the
// second receive its queue is empty, so it records the ready list and the pending flag while it is
// still running.
void self_sending_swi(uint32_t)
{
    (void)KRX_MsgQSend(nullptr, 43, g_swiId, 0);   // queued again: it is running
    g_swiLog.push_back("recv " + std::to_string(KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 0)));
    g_swiLog.push_back("recv " + std::to_string(KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 0)));
    g_swiLog.push_back("ready " + std::to_string(g_vuwSwiRdy));
    g_pendingAfterLast = g_vuwUniFlag & OS_FLG_SWI_REQ;
}

// The pending bit still being set must not cause another run: the scheduler finds an empty ready
// list and starts nothing. A second run would add three more lines to the log.
TEST_F(Messages, ASoftwareInterruptTakingItsLastMessageLeavesThePendingBit)
{
    g_swiLog.clear();
    // Cleared so that the check at the end passes only if the handler itself saw the bit set.
    g_pendingAfterLast = 0;
    SwiInitParam p = {self_sending_swi, 3, 0, "selfswi"};
    ASSERT_EQ(0u, KRX_SwiCreate(&g_swiId, &p));
    spawn("sender", 20, [] { EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 42, g_swiId, 0)); });
    run_ms(2);
    EXPECT_EQ((std::vector<std::string>{"recv 0", "recv 0", "ready 0"}), g_swiLog) << "it ran once";
    EXPECT_EQ(OS_FLG_SWI_REQ, g_pendingAfterLast);
}

// A software timer handler is called from tick processing, which has neither a task's nor a
// software interrupt's queue to receive from. The call must be refused even with a wait of 0.
void recv_in_tick(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    g_swiLog.push_back(std::to_string(KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, 0)));
}

TEST_F(Messages, NoReceiveInSystemContext)
{
    g_swiLog.clear();
    SwTmrGroupParam g = {OS_SWTMR_CLK_TICK, 0, 2};
    uint32_t group;
    ASSERT_EQ(0u, KRX_SwTimerGroupCreate(&g, &group));
    TimerCreatePara p;
    // Fields not assigned below must be zero, as the structure is a local variable with no initial
    // value.
    memset(&p, 0, sizeof(p));
    p.uwTimerType = OS_TIMER_KIND_SW;
    p.uwMode = 1;
    p.uwInterval = 2;
    p.pfnHandler = recv_in_tick;
    uint32_t t;
    ASSERT_EQ(0u, KRX_TimerCreate(&p, &t));
    ASSERT_EQ(0u, KRX_TimerStart(0, t));
    run_ms(5);
    // Exactly one entry is expected, so the timer with mode 1 and an interval of 2 fires once
    // within the 5 ms.
    EXPECT_EQ((std::vector<std::string>{std::to_string(OS_ERRNO_MSG_RECV_IN_INT)}), g_swiLog);
}

// Brings the queue module up with three control blocks for the tests below. Valid queue ids are
// therefore 1 to 3, and the tests use 0 and 4 as the ids just outside that range.
class Queues : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        uint32_t id;
        // Not set up at start-up: there is no unused queue to take, and the
        // adapter calls that no free queue.
        ASSERT_EQ(OS_ERRNO_QUEUE_CB_UNAVAILABLE, KRX_QueueCreate(4, 8, &id)) << "not initialised at start-up";
        ASSERT_EQ(YAD_ERROR, TALMOR_Que_Create("QUE0", 4, 0, &id));
        // Registering and initialising are two steps. Registering only stores the count, so
        // creation still fails until osQueueInit has built the control blocks; a count of zero is
        // refused at once.
        ASSERT_EQ(OS_ERRNO_QUEUE_REG_COUNT_ZERO, osQueueRegister(0));
        ASSERT_EQ(0u, osQueueRegister(3));
        ASSERT_EQ(OS_ERRNO_QUEUE_CB_UNAVAILABLE, KRX_QueueCreate(4, 8, &id)) << "registered, not initialised";
        ASSERT_EQ(0u, osQueueInit());
    }
};

// Tests both edges of the id range: 0 and 4 are invalid for each kind of call, while id 1 is valid
// but has no queue yet and gets a different error.
TEST_F(Queues, WithoutTheModuleEveryCallIsABadId)
{
    // (SetUp initialised it; the start-up state is checked there.) Bad ids now:
    uint32_t n;
    uint8_t buf[4] = {1, 2, 3, 4};
    uint32_t len = 4;
    EXPECT_EQ(OS_ERRNO_QUEUE_INVALID, KRX_QueueWrite(0, buf, 4, 0, 0));
    EXPECT_EQ(OS_ERRNO_QUEUE_INVALID, KRX_QueueRead(4, buf, &len, 0));
    EXPECT_EQ(OS_ERRNO_QUEUE_INVALID, KRX_QueueNodeNumGet(4, 0xffffffffu, &n));
    EXPECT_EQ(OS_ERRNO_QUEUE_INVALID, KRX_QueueDelete(0));
    EXPECT_EQ(OS_ERRNO_QUEUE_NOT_CREATE, KRX_QueueWrite(1, buf, 4, 0, 0));
}

// Each case breaks several rules at once; the first check in the order id,
// addresses, the call's own argument, created queue decides the result.
TEST_F(Queues, OperationsCheckTheirArgumentsInOrder)
{
    uint32_t q;
    // The first queue takes the lowest free control block, so id 3 stays without a queue
    // throughout this test.
    ASSERT_EQ(0u, KRX_QueueCreate(2, 8, &q));
    const uint32_t unused = 3;   // a valid id of a queue never created
    uint8_t buf[8] = {};
    uint32_t n = 0;
    uint32_t zero = 0;
    struct Case {
        const char *what;
        std::function<uint32_t()> call;
        uint32_t expect;
    };
    // Neighbouring cases fix the order step by step: one case pairs a fault with the next check's
    // fault, and the following case removes the first. For a write this runs from id to record
    // address, length, priority and finally creation. The calls are stored as lambdas and made in
    // the loop below.
    const Case cases[] = {
        {"write: bad id before null record", [&] { return KRX_QueueWrite(0, nullptr, 0, 0, 2); },
         OS_ERRNO_QUEUE_INVALID},
        {"write: null record before length 0", [&] { return KRX_QueueWrite(unused, nullptr, 0, 0, 2); },
         OS_ERRNO_QUEUE_READ_PTR_NULL},
        {"write: length 0 before priority", [&] { return KRX_QueueWrite(unused, buf, 0, 0, 2); },
         OS_ERRNO_QUEUE_LEN_ZERO},
        {"write: priority before not created", [&] { return KRX_QueueWrite(unused, buf, 4, 0, 2); },
         OS_ERRNO_QUEUE_PRIO_INVALID},
        {"write: not created before too long", [&] { return KRX_QueueWrite(unused, buf, 200, 0, 0); },
         OS_ERRNO_QUEUE_NOT_CREATE},
        {"read: bad id before null length", [&] { return KRX_QueueRead(4, buf, nullptr, 0); },
         OS_ERRNO_QUEUE_INVALID},
        {"read: null length address", [&] { return KRX_QueueRead(unused, buf, nullptr, 0); },
         OS_ERRNO_QUEUE_READ_PTR_NULL},
        {"read: null buffer before length 0", [&] { return KRX_QueueRead(unused, nullptr, &zero, 0); },
         OS_ERRNO_QUEUE_READ_PTR_NULL},
        {"read: length 0 before not created", [&] { return KRX_QueueRead(unused, buf, &zero, 0); },
         OS_ERRNO_QUEUE_LEN_ZERO},
        {"count: bad id before null address", [&] { return KRX_QueueNodeNumGet(0, 0xffffffffu, nullptr); },
         OS_ERRNO_QUEUE_INVALID},
        {"count: null address before not created", [&] { return KRX_QueueNodeNumGet(unused, 0xffffffffu, nullptr); },
         OS_ERRNO_QUEUE_READ_PTR_NULL},
        {"count: not created", [&] { return KRX_QueueNodeNumGet(unused, 0xffffffffu, &n); },
         OS_ERRNO_QUEUE_NOT_CREATE},
        {"peak: bad id before null address", [&] { return KRX_QueueUsedPeak(4, nullptr); }, OS_ERRNO_QUEUE_INVALID},
        {"peak: null address before not created", [&] { return KRX_QueueUsedPeak(unused, nullptr); },
         OS_ERRNO_QUEUE_READ_PTR_NULL},
        {"peak: not created", [&] { return KRX_QueueUsedPeak(unused, &n); }, OS_ERRNO_QUEUE_NOT_CREATE},
        {"delete: not created", [&] { return KRX_QueueDelete(unused); }, OS_ERRNO_QUEUE_NOT_CREATE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expect, c.call()) << c.what;
    }
    // The refused calls left the queue usable.
    EXPECT_EQ(0u, KRX_QueueWrite(q, "abc", 4, 0, 0));
    uint32_t len = sizeof(buf);
    EXPECT_EQ(0u, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_EQ(4u, len);
    EXPECT_EQ(0u, KRX_QueueDelete(q));
}

TEST_F(Queues, CreationChecksInOrder)
{
    uint32_t id;
    struct Case {
        uint16_t nodes, size;
        bool nullId;
        uint32_t expect;
    };
    // Two sizes mark the limit: 65531 is refused for its size, whereas 65530 passes that check and
    // can fail only for lack of memory.
    const Case cases[] = {
        {4, 8, true, OS_ERRNO_QUEUE_CREAT_PTR_NULL},
        {0, 8, false, OS_ERRNO_QUEUE_PARA_ISZERO},
        {4, 0, false, OS_ERRNO_QUEUE_PARA_ISZERO},
        {4, 65531, false, OS_ERRNO_QUEUE_SIZE_TOO_BIG},
        {2, 65530, false, OS_ERRNO_QUEUE_CREATE_NO_MEMORY + 0 * 0},
    };
    for (const Case &c : cases) {
        uint32_t got = KRX_QueueCreate(c.nodes, c.size, c.nullId ? nullptr : &id);
        // For this entry the expected code stands for two allowed outcomes, so it is handled apart
        // from the exact comparison below.
        if (c.expect == OS_ERRNO_QUEUE_CREATE_NO_MEMORY) {
            // 2 x 65534 bytes may or may not fit the system heap; either way nothing leaks.
            if (got == 0) {
                // The queue has to go again if it was created. It would otherwise hold one of the
                // three control blocks, and the ids expected below would not come out as 1, 2, 3.
                EXPECT_EQ(0u, KRX_QueueDelete(id));
            } else {
                EXPECT_EQ(OS_ERRNO_QUEUE_CREATE_NO_MEMORY, got);
            }
            continue;
        }
        EXPECT_EQ(c.expect, got);
    }
    std::vector<uint32_t> ids(3);
    for (uint32_t &q : ids) {
        ASSERT_EQ(0u, KRX_QueueCreate(2, 8, &q));
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), ids);
    EXPECT_EQ(OS_ERRNO_QUEUE_CB_UNAVAILABLE, KRX_QueueCreate(2, 8, &id));
    // Queues 1 and 3 stay, so block 2 is the only one that the next creation can take.
    EXPECT_EQ(0u, KRX_QueueDelete(2));
    ASSERT_EQ(0u, KRX_QueueCreate(2, 8, &id));
    EXPECT_EQ(2u, id) << "the freed control block is taken again";
}

// Fills a queue of three 10-byte nodes with refused writes in between, then drains it. Since the
// third valid write still finds room, the refused ones used up no node.
TEST_F(Queues, FullEmptyUrgentAndTruncation)
{
    uint32_t q;
    ASSERT_EQ(0u, KRX_QueueCreate(3, 10, &q));
    // The first two are written with their terminator (6 and 7 bytes) and can be compared as
    // strings later. The third fills a node with its 10 digits and leaves no room for one.
    const char *recs[] = {"first", "second", "0123456789"};
    EXPECT_EQ(0u, KRX_QueueWrite(q, recs[0], 6, 0, OS_QUEUE_PRIO_NORMAL));
    EXPECT_EQ(0u, KRX_QueueWrite(q, recs[1], 7, 0, OS_QUEUE_PRIO_NORMAL));
    EXPECT_EQ(OS_ERRNO_QUEUE_WRITE_TOO_LONG, KRX_QueueWrite(q, "01234567890", 11, 0, 0)) << "node holds 10";
    EXPECT_EQ(OS_ERRNO_QUEUE_PRIO_INVALID, KRX_QueueWrite(q, recs[2], 10, 0, 2));
    EXPECT_EQ(OS_ERRNO_QUEUE_LEN_ZERO, KRX_QueueWrite(q, recs[2], 0, 0, 0));
    EXPECT_EQ(OS_ERRNO_QUEUE_READ_PTR_NULL, KRX_QueueWrite(q, nullptr, 4, 0, 0));
    EXPECT_EQ(0u, KRX_QueueWrite(q, recs[2], 10, 0, OS_QUEUE_PRIO_URGENT));
    EXPECT_EQ(OS_ERRNO_QUEUE_ISFULL_OR_EMPTY, KRX_QueueWrite(q, recs[0], 6, 0, 0)) << "full, no wait";
    // Static because the handler must convert to a plain function pointer, so its lambda cannot
    // capture locals. Both are set again on each run of the test.
    static uint32_t s_q;
    static uint32_t s_swiResult;
    s_q = q;
    s_swiResult = 0;
    uint32_t swi;
    // The queue is full at this point and the handler asks to wait 5 ticks. It must get an error
    // at once instead of blocking.
    SwiInitParam sp = {[](uint32_t) { s_swiResult = KRX_QueueWrite(s_q, "x", 2, 5, 0); }, 2, 0, "qswi"};
    ASSERT_EQ(0u, KRX_SwiCreate(&swi, &sp));
    ASSERT_EQ(0u, KRX_SwiActivate(swi));
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_QUEUE_IN_INTERRUPT, s_swiResult) << "a software interrupt cannot wait for space";
    uint32_t n = 0, peak = 0;
    ASSERT_EQ(0u, KRX_QueueNodeNumGet(q, OS_QUEUE_SENDER_ANY, &n));
    EXPECT_EQ(3u, n);
    // The count can be limited to the records of one sender; none of the three was written under
    // the id 0xffff.
    ASSERT_EQ(0u, KRX_QueueNodeNumGet(q, 0xffffu, &n));
    EXPECT_EQ(0u, n);
    ASSERT_EQ(0u, KRX_QueueUsedPeak(q, &peak));
    EXPECT_EQ(3u, peak);

    char buf[16];
    // The length works both ways: it gives the buffer size to the read and returns the number of
    // bytes copied. It is therefore set again before each read. The 6 bytes cut off here are lost,
    // as the next read returns "first".
    uint32_t len = 4;
    ASSERT_EQ(0u, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_EQ(4u, len) << "a 10-byte record read into 4 bytes";
    EXPECT_EQ(0, memcmp(buf, "0123", 4)) << "the urgent record comes first";
    len = sizeof(buf);
    ASSERT_EQ(0u, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_STREQ("first", buf);
    len = sizeof(buf);
    ASSERT_EQ(0u, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_STREQ("second", buf);
    len = sizeof(buf);
    EXPECT_EQ(OS_ERRNO_QUEUE_ISFULL_OR_EMPTY, KRX_QueueRead(q, buf, &len, 0));
    // The queue is empty by now, so getting the length error shows that the length is checked
    // before the queue's contents.
    len = 0;
    EXPECT_EQ(OS_ERRNO_QUEUE_LEN_ZERO, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_EQ(0u, KRX_QueueDelete(q));
    EXPECT_EQ(OS_ERRNO_QUEUE_NOT_CREATE, KRX_QueueDelete(q));
}

// With a single node, each read must hand the freed space to the longest waiting writer, and each
// write must wake the reader. The reader has the lowest priority number, so it logs its record
// before the writer that woke it can log its own line.
TEST_F(Queues, BlockedWritersAndReadersAreWokenInOrder)
{
    uint32_t q;
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &q));
    spawn("writer1", 20, [&] {
        EXPECT_EQ(0u, KRX_QueueWrite(q, "a", 2, OS_MSG_WAIT_FOREVER, 0));
        EXPECT_EQ(0u, KRX_QueueWrite(q, "b", 2, OS_MSG_WAIT_FOREVER, 0));
        note("writer1 wrote b");
    });
    spawn("writer2", 21, [&] {
        EXPECT_EQ(0u, KRX_QueueWrite(q, "c", 2, OS_MSG_WAIT_FOREVER, 0));
        note("writer2 wrote c");
    });
    // After this, "a" fills the only node, writer1 waits to write "b" and writer2 waits to write
    // "c".
    run_ms(2);
    EXPECT_EQ(OS_ERRNO_QUEUE_IN_TSKUSE, KRX_QueueDelete(q)) << "two writers wait for space";
    uint32_t n = 0;
    ASSERT_EQ(0u, KRX_QueueNodeNumGet(q, OS_QUEUE_SENDER_ANY, &n));
    EXPECT_EQ(1u, n);
    spawn("reader", 10, [&] {
        for (int i = 0; i < 3; i++) {
            char buf[4] = {};
            uint32_t len = sizeof(buf);
            EXPECT_EQ(0u, KRX_QueueRead(q, buf, &len, OS_MSG_WAIT_FOREVER));
            EXPECT_EQ(2u, len);
            note(std::string("reader got ") + buf);
        }
    });
    run_ms(2);
    // Reading "a" wakes writer1, and the reader blocks. Writing "b" brings the reader straight
    // back, so "reader got b" precedes "writer1 wrote b". The same exchange follows with writer2
    // and "c".
    EXPECT_EQ((std::vector<std::string>{"reader got a", "reader got b", "writer1 wrote b", "reader got c",
                                        "writer2 wrote c"}),
              log);
    EXPECT_EQ(0u, KRX_QueueDelete(q));
}

// A task blocked on a queue is only waiting: deleting it takes it off the
// queue's wait list (and a timed one off the delay list). A task that a write
// or read has woken holds the node or record kept for it until it runs, and
// cannot be deleted meanwhile.
TEST_F(Queues, BlockedTasksCanBeDeletedWokenOnesOnlyAfterTheyRan)
{
    uint32_t empty, full;
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &empty));
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &full));
    ASSERT_EQ(0u, KRX_QueueWrite(full, "f", 2, 0, 0));
    uint32_t reader = spawn("reader", 20, [&] {
        char buf[4];
        uint32_t len = sizeof(buf);
        KRX_QueueRead(empty, buf, &len, OS_MSG_WAIT_FOREVER);
        note("reader returned");
    });
    // This writer waits with a limit of 50 ticks, so deleting it must also cancel its time-out.
    // The reader above covers the wait without a limit.
    uint32_t writer = spawn("writer", 20, [&] {
        KRX_QueueWrite(full, "w", 2, 50, 0);
        note("writer returned");
    });
    run_ms(2);
    for (uint32_t id : {reader, writer}) {
        // Masking with both bits and expecting just the pending one also proves that the busy bit
        // is clear, which is the state in which deletion is allowed.
        EXPECT_EQ(OS_TSK_QUEUE_PEND, KRX_TaskStatusGet(id) & (OS_TSK_QUEUE_PEND | OS_TSK_QUEUE_BUSY))
            << "waiting, not yet woken";
        EXPECT_EQ(0u, KRX_TaskDelete(id));
    }
    run_ms(100);   // past the writer's time-out
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0u, KRX_QueueDelete(empty)) << "no waiter left";
    char buf[4];
    uint32_t len = sizeof(buf);
    // This read frees the node the deleted writer had been waiting for. The queue can be deleted
    // afterwards only if no waiter is left on it.
    ASSERT_EQ(0u, KRX_QueueRead(full, buf, &len, 0));
    EXPECT_STREQ("f", buf) << "the deleted writer wrote nothing";
    EXPECT_EQ(0u, KRX_QueueDelete(full));

    uint32_t q;
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &q));
    static uint32_t woken;
    woken = spawn("woken", 20, [&] {
        char got[4] = {};
        uint32_t n = sizeof(got);
        EXPECT_EQ(0u, KRX_QueueRead(q, got, &n, OS_MSG_WAIT_FOREVER));
        note(std::string("woken got ") + got);
    });
    run_ms(2);
    // The waker has the lower priority number, so the woken task cannot run until the waker ends.
    // That keeps it in the state between being woken and collecting its record while the status is
    // read and the deletion tried.
    spawn("waker", 10, [&] {
        EXPECT_EQ(0u, KRX_QueueWrite(q, "x", 2, 0, 0));
        uint16_t st = KRX_TaskStatusGet(woken);
        note("woken status " + std::to_string(st & (OS_TSK_QUEUE_PEND | OS_TSK_QUEUE_BUSY)));
        note("delete " + std::to_string(KRX_TaskDelete(woken)));
    });
    run_ms(2);
    // The write has exchanged the pending bit for the busy one, and the deletion is refused. The
    // task then runs and still gets its record "x".
    EXPECT_EQ((std::vector<std::string>{"woken status " + std::to_string(OS_TSK_QUEUE_BUSY),
                                        "delete " + std::to_string(OS_ERRNO_TSK_QUEUE_DOING), "woken got x"}),
              log);
    EXPECT_EQ(0u, KRX_QueueDelete(q));
}

TEST_F(Queues, ATaskWithSoftwareInterruptsDisabledWaitsAndWritesAsItself)
{
    uint32_t q;
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &q));
    uint32_t result = 0;
    uint64_t waited = 0;
    // With software interrupts disabled, the read must still block for its three ticks rather than
    // fail as it would in an interrupt. The write that follows must be recorded under the task's
    // own id.
    uint32_t self = spawn("reader", 10, [&] {
        uint32_t level = KRX_SwiDisable();
        char buf[4];
        uint32_t len = 4;
        uint64_t t = KRX_TickCountGet();
        result = KRX_QueueRead(q, buf, &len, 3);
        waited = KRX_TickCountGet() - t;
        EXPECT_EQ(0u, KRX_QueueWrite(q, "x", 2, 0, 0));
        KRX_SwiEnable(level);
    });
    run_ms(10);
    EXPECT_EQ(OS_ERRNO_QUEUE_TIMEOUT, result);
    EXPECT_EQ(3u, waited);
    uint32_t n = 0;
    // Records are counted by the low 16 bits of the sender's id, hence the mask.
    ASSERT_EQ(0u, KRX_QueueNodeNumGet(q, self & 0xffffu, &n));
    EXPECT_EQ(1u, n) << "the record carries the task's id";
    char buf[4];
    uint32_t len = 4;
    // Takes out the reader's record so that the queue is empty before it is deleted.
    ASSERT_EQ(0u, KRX_QueueRead(q, buf, &len, 0));
    EXPECT_EQ(0u, KRX_QueueDelete(q));
}

// Nothing is written to the queue, so the read can end only by its time-out, exactly 7 ticks after
// it began.
TEST_F(Queues, TimedReadTimesOut)
{
    uint32_t q;
    ASSERT_EQ(0u, KRX_QueueCreate(1, 4, &q));
    uint32_t result = 0;
    uint64_t started = 0, ended = 0;
    spawn("reader", 10, [&] {
        char buf[4];
        uint32_t len = 4;
        started = KRX_TickCountGet();
        result = KRX_QueueRead(q, buf, &len, 7);
        ended = KRX_TickCountGet();
    });
    run_ms(20);
    EXPECT_EQ(OS_ERRNO_QUEUE_TIMEOUT, result);
    EXPECT_EQ(7u, ended - started);
    // Deletion succeeds because the timed-out reader has left the wait list; a task still waiting
    // would make it fail as in use.
    EXPECT_EQ(0u, KRX_QueueDelete(q));
}

}  // namespace
