// The message looper in both lock modes: queue order, self-sends, poisoned
// links, sends from an interrupt handler, exit and bad arguments.
#include <string>
#include <vector>

#include "msg/msg_fixture.h"
#include "msg/msg_looper.h"
#include "platform/os.h"

namespace {

struct Item {
    msg_looper_node node;
    std::string name;
    list_node *seen_next = nullptr;   // links when the handler ran
    list_node *seen_prev = nullptr;
};

std::vector<std::string> g_ran;
msg_looper *g_looper;

void record(msg_looper_node *n, void *)
{
    Item *it = list_entry(n, Item, node);
    it->seen_next = n->node.next;
    it->seen_prev = n->node.prev;
    g_ran.push_back(it->name);
}

void make(Item &it, const char *name, msg_looper_handler h = record)
{
    it.name = name;
    it.node.handler = h;
    it.node.user = nullptr;
}

class LooperTest : public BootedMsg, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        BootedMsg::SetUp();
        g_ran.clear();
        g_looper = nullptr;
        bool done = false;
        // The looper runs below the sending test thread, so queued nodes wait.
        fw_spawn("looper_setup", 2, [&] {
            ASSERT_EQ(0, msg_looper_init(&g_looper, "test_looper", 10, GetParam()));
            done = true;
        });
        ASSERT_TRUE(run_until([&] { return done; }, 100));
        run_ms(1);
    }
    // Runs fn on a firmware thread above the looper and waits until the looper is idle again.
    void on_thread(std::function<void()> fn)
    {
        bool done = false;
        fw_spawn("sender", 5, [&] {
            fn();
            done = true;
        });
        ASSERT_TRUE(run_until([&] { return done; }, 100));
        run_ms(5);
    }
};

Item a, b, c, d, x;

void send_x_to_self(msg_looper_node *n, void *u)
{
    record(n, u);
    EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &x.node, 1));
}

}  // namespace

TEST_P(LooperTest, LowerQueuesFirstFifoWithinAQueue)
{
    make(a, "a");
    make(b, "b");
    make(c, "c");
    make(d, "d");
    on_thread([] {
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1));
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &b.node, 1));
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &c.node, 2));
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &d.node, 0));
    });
    EXPECT_EQ((std::vector<std::string>{"d", "a", "b", "c"}), g_ran);
}

TEST_P(LooperTest, HandlerSendingToItsOwnLooperRunsAfterOlderNodes)
{
    make(a, "a", send_x_to_self);
    make(b, "b");
    make(x, "x");
    on_thread([] {
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1));
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &b.node, 1));
    });
    EXPECT_EQ((std::vector<std::string>{"a", "b", "x"}), g_ran);
}

TEST_P(LooperTest, TakenNodeIsPoisonedAndSendingReinitialisesIt)
{
    make(a, "a");
    on_thread([] { EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1)); });
    ASSERT_EQ(1u, g_ran.size());
    EXPECT_EQ(reinterpret_cast<list_node *>(0x100100), a.seen_next);
    EXPECT_EQ(reinterpret_cast<list_node *>(0x200200), a.seen_prev);
    // Sent again: the node runs again (its poisoned links were reset).
    on_thread([] { EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1)); });
    EXPECT_EQ(2u, g_ran.size());
}

TEST_P(LooperTest, ExitWakesTheSleepingThreadAndASecondExitIsHarmless)
{
    run_ms(10);   // the thread sleeps on its semaphore
    clear_fw_log();
    int first = -1, second = -1;
    on_thread([&] {
        msg_looper *h = g_looper;
        first = msg_looper_exit(&h);
        EXPECT_EQ(nullptr, h);
        second = msg_looper_exit(&h);
    });
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, second);
    EXPECT_EQ(1u, log_count("Thread <test_looper> EXIT")) << fw_log();
    EXPECT_EQ(1u, log_count("test_looper message looper EXIT!"));
    EXPECT_EQ(1u, log_count("uninitialized message looper, needn't exit."));
}

// A sender above the looper that waits for each answer before it sends the
// next message finds the queues empty every time, while the looper is still
// on its way from the handler back to its semaphore.
TEST_P(LooperTest, TenThousandRoundTripsOneAtATimeLogNoError)
{
    static os_sem_t answered;
    static uint32_t handled;
    handled = 0;
    make(a, "a", [](msg_looper_node *, void *) {
        handled++;
        EXPECT_EQ(0u, os_sem_post(answered));
    });
    clear_fw_log();
    const uint32_t N = 10000;
    bool done = false;
    fw_spawn("sender", 5, [&] {
        os_sem_attr_t attr = {0, 1};
        ASSERT_EQ(0u, os_sem_create(&answered, &attr));
        for (uint32_t i = 0; i < N; i++) {
            ASSERT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1)) << i;
            ASSERT_EQ(0u, os_sem_wait(answered)) << i;
        }
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 1000));
    run_ms(5);
    EXPECT_EQ(N, handled);
    EXPECT_EQ(0u, log_count("][E/")) << fw_log().substr(0, 2000);
}

TEST_P(LooperTest, BadArgumentsAreRefused)
{
    on_thread([] {
        msg_looper *h = reinterpret_cast<msg_looper *>(0x1234);
        EXPECT_EQ(-22, msg_looper_init(&h, nullptr, 5, GetParam()));
        EXPECT_EQ(reinterpret_cast<msg_looper *>(0x1234), h);
        EXPECT_EQ(-22, msg_looper_init(nullptr, "x", 5, GetParam()));
        EXPECT_EQ(-22, msg_looper_send_msg(nullptr, &a.node, 1));
        EXPECT_EQ(-22, msg_looper_send_msg(&g_looper, nullptr, 1));
        EXPECT_EQ(-22, msg_looper_send_msg(&g_looper, &a.node, 3));
        msg_looper *none = nullptr;
        EXPECT_EQ(-22, msg_looper_send_msg_nolock(&none, &a.node, 1));
        EXPECT_EQ(-22, msg_looper_exit(nullptr));
    });
    EXPECT_TRUE(g_ran.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, LooperTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param ? "IrqLocked" : "Mutex");
                         });

// In interrupt mode an interrupt handler queues with the form that takes no
// lock, interleaved with a thread that queues with the locked form.
namespace {
constexpr uint32_t TEST_IRQ = 120;
Item irq_items[4];
int irq_count;

void test_irq_handler(uint32_t)
{
    sim_irq_lower(TEST_IRQ);
    Item &it = irq_items[irq_count++ % 4];
    EXPECT_EQ(0, msg_looper_send_msg_nolock(&g_looper, &it.node, 1));
}
}  // namespace

TEST_F(BootedMsg, InterruptHandlerQueuesOnAnIrqLockedLooper)
{
    g_ran.clear();
    bool done = false;
    fw_spawn("setup", 2, [&] {
        ASSERT_EQ(0, msg_looper_init(&g_looper, "irq_looper", 10, 1));
        os_irq_t irq = nullptr;
        os_irq_attr_t attr = {TEST_IRQ, 0, 0x4000, test_irq_handler, 0};
        ASSERT_EQ(0u, os_irq_request(&irq, &attr));
        ASSERT_EQ(0u, os_irq_enable(irq));
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    for (int i = 0; i < 4; i++)
        make(irq_items[i], ("irq" + std::to_string(i)).c_str());
    make(a, "thread0");
    make(b, "thread1");
    done = false;
    fw_spawn("sender", 5, [&] {
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &a.node, 1));
        sim_irq_raise(TEST_IRQ);   // taken at the next delivery point
        (void)os_irq_restore(os_irq_lock());
        EXPECT_EQ(0, msg_looper_send_msg(&g_looper, &b.node, 1));
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    run_ms(5);
    sim_irq_raise(TEST_IRQ);   // with the looper asleep
    run_ms(5);
    EXPECT_EQ((std::vector<std::string>{"thread0", "irq0", "thread1", "irq1"}), g_ran);
}
