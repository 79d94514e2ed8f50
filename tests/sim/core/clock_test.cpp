/*
 * Checks the order, limits, cancellation and reset of the simulated clock's event queue. Tests
 * schedule callbacks that append their tag and the current simulated time to two shared lists,
 * then advance the clock and compare the lists. The fixture resets the board and empties the lists
 * before each test, because the lists outlive a single test.
 */
#include <string>
#include <vector>

#include "board_fixture.h"

namespace {

std::vector<int> order;
std::vector<uint64_t> times;

void record(void *arg)
{
    order.push_back(int(reinterpret_cast<intptr_t>(arg)));
    times.push_back(sim_now_ns());
}

// The pointer only carries a small integer through the callback argument; record casts it back and
// nothing dereferences it.
void *tag(int i) { return reinterpret_cast<void *>(intptr_t(i)); }

class ClockTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        order.clear();
        times.clear();
    }
};

TEST_F(ClockTest, EventsRunByTimeThenInSchedulingOrder)
{
    struct {
        uint64_t when;
        int tag;
    } plan[] = {{30, 0}, {10, 1}, {10, 2}, {20, 3}, {10, 4}, {20, 5}};
    // Tag 0 is scheduled first but is due last. The three events at 10 keep their plan order 1, 2,
    // 4, then come 3 and 5 at 20.
    for (auto &p : plan)
        sim_event_at(p.when, record, tag(p.tag));
    sim_advance_by(100);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3, 5, 0}));
    EXPECT_EQ(times, (std::vector<uint64_t>{10, 10, 10, 20, 20, 30}));
    EXPECT_EQ(sim_now_ns(), 100u);
}

void chain(void *arg)
{
    record(arg);
    // Tag 2 runs this callback too, so without the test it would queue another event.
    if (arg == tag(1))
        sim_event_after(0, record, tag(3));   // same time, after the already queued 2
}

TEST_F(ClockTest, EventScheduledForNowByACallbackRunsInTheSameStep)
{
    sim_event_at(50, chain, tag(1));
    sim_event_at(50, chain, tag(2));
    sim_event_at(60, record, tag(4));
    ASSERT_TRUE(sim_advance_to_next_event(UINT64_MAX));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sim_now_ns(), 50u);
    EXPECT_EQ(sim_next_event_ns(), 60u);
}

TEST_F(ClockTest, AdvanceToNextEventRespectsTheLimit)
{
    EXPECT_EQ(sim_next_event_ns(), UINT64_MAX);
    EXPECT_FALSE(sim_advance_to_next_event(1000));   // nothing pending
    sim_event_at(500, record, tag(1));
    EXPECT_FALSE(sim_advance_to_next_event(499));
    EXPECT_EQ(sim_now_ns(), 0u);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(sim_advance_to_next_event(500));      // the limit itself is included
    EXPECT_EQ(sim_now_ns(), 500u);
    EXPECT_EQ(order, (std::vector<int>{1}));
}

TEST_F(ClockTest, CancelledEventsNeverRunAndIdsAreNonZero)
{
    uint64_t a = sim_event_at(10, record, tag(1));
    uint64_t b = sim_event_at(10, record, tag(2));
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    sim_event_cancel(a);
    sim_event_cancel(a);          // twice is harmless
    sim_event_cancel(12345678);   // unknown id is harmless
    sim_advance_by(20);
    EXPECT_EQ(order, (std::vector<int>{2}));
}

TEST_F(ClockTest, AdvanceByStopsAtEveryEventOnTheWayAndPastTimesRunNow)
{
    sim_advance_by(100);
    sim_event_at(40, record, tag(1));   // in the past: runs at the next look at time
    sim_event_after(30, record, tag(2));
    // Time is already 100, so the event due at 40 runs at 100 and the clock does not go back. The
    // other is due at 130, the very end of this advance, which is included.
    sim_advance_by(30);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(times, (std::vector<uint64_t>{100, 130}));
    EXPECT_EQ(sim_now_ns(), 130u);
}

void nested_advance(void *arg)
{
    record(arg);
    sim_advance_by(1000);   // not allowed from an event: ignored and reported
}

TEST_F(ClockTest, TimeCannotMoveFromInsideAnEvent)
{
    sim_event_at(10, nested_advance, tag(1));
    sim_advance_by(20);
    EXPECT_EQ(sim_now_ns(), 20u);
    EXPECT_NE(sim_reports().find("inside an event"), std::string::npos);
}

TEST_F(ClockTest, ResetClearsTimeAndEvents)
{
    sim_event_at(10, record, tag(1));
    sim_advance_by(5);
    sim_board_reset(sim_board_default_config());
    EXPECT_EQ(sim_now_ns(), 0u);
    EXPECT_EQ(sim_next_event_ns(), UINT64_MAX);
    // Going past 10 would run the old event if the reset had kept it.
    sim_advance_by(100);
    EXPECT_TRUE(order.empty());
}

}  // namespace
