// Software timers on a booted firmware: the 64-slot wheel, requests made by
// handlers, and the group's and the timers' errors.
#include <cstring>
#include <map>

#include "rtos/krx_swtmr.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

namespace {

// Runs software timers on a booted kernel with one group of 16 timers counted in ticks, and checks
// the exact tick of each expiry. Tests create timers through make, start them, let simulated time
// pass and compare what the shared handler recorded in `fired` with the tick read at the start. A
// timer's first argument selects a request that the handler issues from inside the expiry, with
// the outcome kept in `results`. This state is static because the kernel calls the handler as a
// plain function. Intervals in milliseconds equal ticks here.
class SwTimers : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        fired.clear();
        SwTmrGroupParam g = {OS_SWTMR_CLK_TICK, 0, 16};
        // A value other than 0, so that the check below proves the call wrote the id. Group 0 is
        // the one the tests pass to the KRX_Timer calls.
        uint32_t group = 99;
        ASSERT_EQ(0u, KRX_SwTimerGroupCreate(&g, &group));
        ASSERT_EQ(0u, group);
    }

    // Creates a timer whose handler records (index, tick) and applies `action`.
    static uint32_t make(uint32_t ms, uint32_t mode, uint32_t action = 0, uint32_t other = 0)
    {
        TimerCreatePara p;
        memset(&p, 0, sizeof(p));
        p.uwTimerType = OS_TIMER_KIND_SW;
        p.uwMode = mode;
        p.uwInterval = ms;
        p.pfnHandler = &handler;
        // The first two arguments reach the handler as `action` and `other`; the rest stay zero
        // from the memset.
        p.auwArgs[0] = action;
        p.auwArgs[1] = other;
        uint32_t id = 0xffff;
        EXPECT_EQ(0u, KRX_TimerCreate(&p, &id));
        return id;
    }

    enum Action : uint32_t { NONE, DELETE_SELF, STOP_SELF, START_OTHER, RESTART_SELF, QUERY_SELF };

    // Records the expiry first and then carries out the timer's action, so the entry exists
    // whatever the request does. The requests use the osSwTmr calls, which take the timer index
    // without a group.
    static void handler(uint16_t index, uint32_t action, uint32_t other, uint32_t, uint32_t)
    {
        fired.push_back({index, KRX_TickCountGet()});
        switch (action) {
            case DELETE_SELF:
                results[index] = osSwTmrDeleteTimer(index);
                break;
            case STOP_SELF:
                results[index] = osSwTmrStopTimer(index);
                break;
            case START_OTHER:
                results[index] = osSwTmrStartTimer(other);
                break;
            case RESTART_SELF:
                results[index] = osSwTmrStartTimer(index);
                break;
            case QUERY_SELF: {
                // An unlikely start value: the 0 expected later must have been written by the
                // query.
                uint32_t ms = 1234;
                results[index] = osSwTmrQuery(index, &ms);
                queried = ms;
                break;
            }
            default:
                break;
        }
    }

    struct Fire {
        uint32_t index;
        uint64_t tick;
        bool operator==(const Fire &o) const { return index == o.index && tick == o.tick; }
    };
    static std::vector<Fire> fired;
    static std::map<uint32_t, uint32_t> results;
    static uint32_t queried;
};

std::vector<SwTimers::Fire> SwTimers::fired;
std::map<uint32_t, uint32_t> SwTimers::results;
uint32_t SwTimers::queried;

// The intervals sit on and around whole turns of the 64-slot wheel, where being one slot or one
// turn off would show. 64 comes back to the starting slot after one turn, 65 is a turn plus one
// slot, and 200 is three turns plus 8 slots.
TEST_F(SwTimers, IntervalsAcrossTheWheelFireAfterExactlyThatManyTicks)
{
    const uint32_t intervals[] = {1, 63, 64, 65, 127, 128, 129, 200};
    std::map<uint32_t, uint32_t> expectMs;
    uint64_t start = g_ullUniTicks;
    for (uint32_t ms : intervals) {
        uint32_t id = make(ms, OS_SWTMR_MODE_ONCE);
        // Keyed by id, since the expiries arrive by due time and carry only the timer index.
        expectMs[id] = ms;
        ASSERT_EQ(0u, KRX_TimerStart(0, id));
        uint32_t remain = 0;
        ASSERT_EQ(0u, KRX_TimerQuery(0, id, &remain));
        EXPECT_EQ(ms, remain) << "remaining time right after the start of a " << ms << " ms timer";
    }
    // Outlasts the longest interval, 200, so a timer that fired twice or a turn late would also
    // show up.
    run_ms(260);
    ASSERT_EQ(sizeof(intervals) / sizeof(intervals[0]), fired.size());
    for (const Fire &f : fired) {
        EXPECT_EQ(start + expectMs[f.index], f.tick) << "timer of " << expectMs[f.index] << " ms";
    }
    // One-shot timers end stopped, with their full interval for the next start.
    SwTmrStatInfo st;
    ASSERT_EQ(0u, KRX_SwTmrStatInfoGet(&st));
    // Expired one-shots still count as used: 8 of the group's 16 are created, 8 are free and none
    // is running.
    EXPECT_EQ(8u, st.uwUsedNum);
    EXPECT_EQ(8u, st.uwFreeNum);
    EXPECT_EQ(0u, st.uwRunningNum);
}

// The start order b, c, a differs from the creation order, so c firing before a at tick 64 proves
// that the start decides. b shares their slot but is due at 128 and must be passed over on the
// first turn.
TEST_F(SwTimers, TimersDueOnTheSameTickFireInStartOrderAndPeriodsStayExact)
{
    uint32_t a = make(64, OS_SWTMR_MODE_ONCE);
    uint32_t b = make(128, OS_SWTMR_MODE_ONCE);   // same slot, one turn later
    uint32_t c = make(64, OS_SWTMR_MODE_ONCE);
    uint32_t p = make(10, OS_SWTMR_MODE_PERIOD);
    uint64_t start = g_ullUniTicks;
    ASSERT_EQ(0u, KRX_TimerStart(0, b));
    ASSERT_EQ(0u, KRX_TimerStart(0, c));
    ASSERT_EQ(0u, KRX_TimerStart(0, a));
    ASSERT_EQ(0u, KRX_TimerStart(0, p));
    run_ms(130);
    std::vector<Fire> expect;
    // Builds the merged sequence in time order: after the period at 60 come c and a at 64, after
    // the one at 120 comes b at 128, and the period at 130 ends the run.
    for (uint32_t k = 1; k <= 13; k++) {
        expect.push_back({p, start + 10 * k});
        if (k == 6) {
            expect.push_back({c, start + 64});
            expect.push_back({a, start + 64});
        }
        if (k == 12) {
            expect.push_back({b, start + 128});
        }
    }
    EXPECT_EQ(expect, fired);
}

// With the start at 0 and the stop at 30, t keeps 70 while u is restarted with its full 100.
// Starting t again at 50 makes it fire at 120, ahead of u at 130.
TEST_F(SwTimers, StopKeepsTheRemainderRestartUsesTheFullInterval)
{
    uint32_t t = make(100, OS_SWTMR_MODE_ONCE);
    uint32_t u = make(100, OS_SWTMR_MODE_ONCE);
    uint64_t start = g_ullUniTicks;
    ASSERT_EQ(0u, KRX_TimerStart(0, t));
    ASSERT_EQ(0u, KRX_TimerStart(0, u));
    ASSERT_TRUE(run_until([&] { return g_ullUniTicks >= start + 30; }, 100));
    // The tick is read back instead of assumed to be start + 30, and the expected values below are
    // computed from it.
    uint64_t stopped = g_ullUniTicks;
    ASSERT_EQ(0u, KRX_TimerStop(0, t));
    uint32_t remain = 0;
    ASSERT_EQ(0u, KRX_TimerQuery(0, t, &remain));
    EXPECT_EQ(100u - (stopped - start), remain);
    EXPECT_EQ(OS_ERRNO_SWTMR_NOT_STARTED, KRX_TimerStop(0, t)) << "stopping a stopped timer";
    ASSERT_EQ(0u, KRX_TimerRestart(0, u));
    // The pause of 20 has to stay shorter than the 30 ticks t had already run; otherwise u would
    // fire first and the order checked below would change.
    ASSERT_TRUE(run_until([&] { return g_ullUniTicks >= stopped + 20; }, 100));
    uint64_t resumed = g_ullUniTicks;
    ASSERT_EQ(0u, KRX_TimerStart(0, t));
    run_ms(200);
    ASSERT_EQ(2u, fired.size());
    EXPECT_EQ((Fire{t, resumed + remain}), fired[0]);
    EXPECT_EQ((Fire{u, stopped + 100}), fired[1]);
}

// Each timer makes one kind of request from its own expiry. The periodic ones fire once, at 5 and
// 7, because the deletion or stop wins over the automatic restart; the target started at tick 3
// with 20 to go fires at 23.
TEST_F(SwTimers, RequestsFromInsideAHandlerApplyWhenItReturns)
{
    uint32_t self_delete = make(5, OS_SWTMR_MODE_PERIOD, DELETE_SELF);
    uint32_t self_stop = make(7, OS_SWTMR_MODE_PERIOD, STOP_SELF);
    uint32_t target = make(20, OS_SWTMR_MODE_ONCE);
    uint32_t starter = make(3, OS_SWTMR_MODE_ONCE, START_OTHER, target);
    uint32_t rearm = make(4, OS_SWTMR_MODE_ONCE, RESTART_SELF);
    uint32_t query = make(9, OS_SWTMR_MODE_ONCE, QUERY_SELF);
    uint64_t start = g_ullUniTicks;
    // The target is left out on purpose: only the starter's handler may start it.
    for (uint32_t id : {self_delete, self_stop, starter, rearm, query}) {
        ASSERT_EQ(0u, KRX_TimerStart(0, id));
    }
    // Tick 10 lies between the re-armed timer's second expiry at 8 and its third at 12, so the
    // stop below finds it running and exactly two expiries are recorded.
    ASSERT_TRUE(run_until([&] { return g_ullUniTicks >= start + 10; }, 100));
    // The re-armed one-shot runs again; stop it from here meanwhile.
    EXPECT_EQ(0u, KRX_TimerStop(0, rearm));
    run_ms(40);

    // Groups the expiries by timer, relative to the start, so the checks do not depend on how
    // different timers interleave.
    std::map<uint32_t, std::vector<uint64_t>> ticks;
    for (const Fire &f : fired) {
        ticks[f.index].push_back(f.tick - start);
    }
    EXPECT_EQ((std::vector<uint64_t>{5}), ticks[self_delete]) << "deleted by its own handler: not restarted";
    EXPECT_EQ((std::vector<uint64_t>{7}), ticks[self_stop]);
    EXPECT_EQ((std::vector<uint64_t>{3}), ticks[starter]);
    EXPECT_EQ((std::vector<uint64_t>{23}), ticks[target]) << "started by another timer's handler";
    EXPECT_EQ((std::vector<uint64_t>{4, 8}), ticks[rearm]) << "start of an expiring timer re-arms it";
    EXPECT_EQ(0u, queried) << "an expiring timer has no time left";
    for (const auto &r : results) {
        EXPECT_EQ(0u, r.second) << "request of timer " << r.first;
    }
    SwTmrInfo info;
    ASSERT_EQ(0u, KRX_SwTmrInfoGet(self_delete, &info));
    EXPECT_EQ(OS_SWTMR_STATE_FREE, info.ucState);
    // Stopping, unlike deleting, keeps the timer: it is back in the created state with its mode
    // and interval intact.
    ASSERT_EQ(0u, KRX_SwTmrInfoGet(self_stop, &info));
    EXPECT_EQ(OS_SWTMR_STATE_CREATED, info.ucState);
    EXPECT_EQ(OS_SWTMR_MODE_PERIOD, info.uwMode);
    EXPECT_EQ(7u, info.uwInterval);
    EXPECT_EQ(OS_ERRNO_SWTMR_NOT_CREATED, KRX_TimerStart(0, self_delete)) << "any operation on a deleted timer";
    EXPECT_EQ(OS_ERRNO_SWTMR_NOT_CREATED, KRX_TimerDelete(0, self_delete));
}

// Checks the refusals of group creation, then those of timer creation, and last the index range of
// a group of 16, where 16 is the first index outside.
TEST_F(SwTimers, GroupAndTimerErrors)
{
    SwTmrGroupParam g = {OS_SWTMR_CLK_TICK, 0, 4};
    uint32_t group;
    EXPECT_EQ(OS_ERRNO_SWTMR_GROUP_EXISTS, KRX_SwTimerGroupCreate(&g, &group));
    struct GroupCase {
        uint32_t clock, count;
        bool nullId;
        uint32_t expect;
    };
    const GroupCase groupCases[] = {
        {OS_SWTMR_CLK_TICK, 4, true, OS_ERRNO_SWTMR_GROUP_PARA_NULL},
        {2, 4, false, OS_ERRNO_SWTMR_CLK_INVALID},
        {OS_SWTMR_CLK_TICK, 0, false, OS_ERRNO_SWTMR_MAXNUM_ZERO},
        {OS_SWTMR_CLK_TICK, 65536, false, OS_ERRNO_SWTMR_MAXNUM_TOO_LARGE},
    };
    // The fixture's group still exists, yet every case gets its own code, so the parameters are
    // checked before the existing group is.
    for (const GroupCase &c : groupCases) {
        SwTmrGroupParam p = {c.clock, 0, c.count};
        EXPECT_EQ(c.expect, KRX_SwTimerGroupCreate(&p, c.nullId ? nullptr : &group));
    }

    TimerCreatePara p;
    memset(&p, 0, sizeof(p));
    p.uwTimerType = OS_TIMER_KIND_SW;
    p.uwMode = OS_SWTMR_MODE_ONCE;
    p.uwInterval = 5;
    p.pfnHandler = &handler;
    uint32_t id;
    // Everything else in the block is acceptable, so the reserved field alone causes the refusal;
    // it is cleared again for the creations that follow.
    p.uwReserved4 = 1;
    EXPECT_EQ(OS_ERRNO_SWTMR_RESERVED_NOT_ZERO, KRX_TimerCreate(&p, &id));
    p.uwReserved4 = 0;
    // All 16 creations must succeed, which also shows that the refused one above used up no timer.
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(0u, KRX_TimerCreate(&p, &id));
    }
    EXPECT_EQ(OS_ERRNO_SWTMR_NO_FREE, KRX_TimerCreate(&p, &id));
    EXPECT_EQ(OS_ERRNO_SWTMR_ID_INVALID, KRX_TimerStart(0, 16));
    uint32_t remain;
    EXPECT_EQ(OS_ERRNO_SWTMR_ID_INVALID, KRX_TimerQuery(0, 16, &remain));
    SwTmrInfo info;
    EXPECT_EQ(OS_ERRNO_SWTMR_ID_INVALID, KRX_SwTmrInfoGet(16, &info));
}

// Without a group (the fixture above creates one): the generic interface has nothing to forward to.
using SwTimersWithoutGroup = BootedFirmware;

// Creation reports the missing group, while calls that take a timer id reject even id 0, since
// without a group no id is in range.
TEST_F(SwTimersWithoutGroup, GenericInterfaceRefusesSoftwareTimers)
{
    TimerCreatePara p;
    memset(&p, 0, sizeof(p));
    p.uwTimerType = OS_TIMER_KIND_SW;
    p.uwInterval = 5;
    p.pfnHandler = [](uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
    uint32_t id;
    EXPECT_EQ(OS_ERRNO_SWTMR_GROUP_NONE, KRX_TimerCreate(&p, &id));
    EXPECT_EQ(OS_ERRNO_SWTMR_ID_INVALID, KRX_TimerStart(0, 0));
    // The statistics count no timer at all.
    SwTmrStatInfo st;
    // Filled with a nonzero pattern so that the zeros checked below must come from the call.
    memset(&st, 0xa5, sizeof(st));
    EXPECT_EQ(0u, KRX_SwTmrStatInfoGet(&st));
    EXPECT_EQ(0u, st.uwUsedNum);
    EXPECT_EQ(0u, st.uwFreeNum);
    EXPECT_EQ(0u, st.uwRunningNum);
    SwTmrInfo info;
    EXPECT_EQ(OS_ERRNO_SWTMR_ID_INVALID, KRX_SwTmrInfoGet(0, &info));
}

}  // namespace
