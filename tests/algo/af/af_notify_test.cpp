// The notify table: AF results to Android states through the result queue,
// stored test results, and the AF events.
#include <tuple>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_notify.h"

namespace {

using Notify = AfAdapterTest;

// One AF_result call and the Android state it must queue. With mode 1 or 4 a success (result 1)
// becomes 4 (focused, locked) or 2 (passively focused), so the state depends on both numbers.
// Result 3 gives state 0 in both modes tried.
struct MapCase {
    int32_t mode, result, state;   // state -1: nothing queued
};

TEST_F(Notify, ResultsMapToAndroidStates)
{
    create();
    const MapCase cases[] = {
        {4, 1, 2}, {1, 1, 4}, {3, 0, 6}, {2, 0, 5}, {4, 2, 1}, {5, 2, 3}, {0, 3, 0}, {3, 3, 0}, {1, 7, -1}, {4, 8, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " result " << c.result);
        notify()->AF_result(notify(), c.mode, 11, c.result);
        int32_t mode = -1, state = -1, id = -1;
        // Results 7 and 8 have no state, so the queue must stay empty. Each pass takes out what it
        // put in, so an entry left by an earlier case would also show up here.
        if (c.state < 0) {
            EXPECT_EQ(af_adapter_result_dequeue(ctx, &mode, &state, &id), -1);
            continue;
        }
        ASSERT_EQ(af_adapter_result_dequeue(ctx, &mode, &state, &id), 0);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(id, 11);
    }
}

TEST_F(Notify, QueueKeepsOrderAndIsFreedAtDeinit)
{
    create();
    for (int32_t i = 0; i < 3; i++)
        af_adapter_result_enqueue(ctx, 1, i, 100 + i);
    for (int32_t i = 0; i < 2; i++) {
        int32_t mode, state, id;
        ASSERT_EQ(af_adapter_result_dequeue(ctx, &mode, &state, &id), 0);
        EXPECT_EQ(state, i);
        EXPECT_EQ(id, 100 + i);
    }
    // One node left for the deinit to free (checked by the fixture).
    const auto m = af_fakes::mutexes();
    // Read while the context is still alive, so the balance covers the create, the three enqueues
    // and the two dequeues: no path may return with the lock held.
    EXPECT_EQ(m.lock, m.unlock);
}

// Stands in for a controller hook. It gets the result by pointer, so what it writes replaces the
// value the caller goes on with.
void rewrite_to_fail(mmi_controller_t *, int32_t *af_result, int32_t)
{
    *af_result = 0;
}

TEST_F(Notify, ControllerSeesAndMayRewriteTheResult)
{
    create();
    mmi_controller_t controller{};
    controller.notifyAFResult = rewrite_to_fail;
    ctx->mmi_controller = &controller;
    notify()->AF_result(notify(), 1, 3, 1);
    // The controller lives on this test's stack while the fixture's context outlives it, so the
    // pointer is cleared before the scope ends.
    ctx->mmi_controller = nullptr;
    int32_t mode, state, id;
    ASSERT_EQ(af_adapter_result_dequeue(ctx, &mode, &state, &id), 0);
    // Mode 1 with result 1 would give state 4. State 5 shows that the hook ran before the result
    // was mapped.
    EXPECT_EQ(state, 5);
}

TEST_F(Notify, StoredResultsAndRunningNumbers)
{
    create();
    notify()->mmi_test_result(notify(), 1, 10);
    // The running number is compared with its own earlier value, so the test does not depend on
    // where counting starts.
    const int32_t first = ctx->mmi_result_words[1];
    notify()->mmi_test_result(notify(), 0, 10);
    EXPECT_EQ(ctx->mmi_result_words[1], first + 1);
    EXPECT_EQ(ctx->mmi_result_words[0], 1);
    // The second call passed 0 after the first passed 1, so the latest result replaces the stored
    // one.
    EXPECT_EQ(ctx->mmi_result, 0);
    EXPECT_EQ(ctx->mmi_result_valid, 1);
    notify()->dc_mmi_test_result(notify(), 3, 44);
    EXPECT_EQ(ctx->dc_mmi_result_valid, 1);
    EXPECT_EQ(ctx->dc_mmi_value, 44);
    notify()->AF_stable(notify(), 1);
    EXPECT_EQ(ctx->af_stable_valid, 1);
    // A copy of the table is stripped of its context, which leaves the fixture's own table usable
    // for the teardown.
    AFNotifyImpl orphan = *notify();
    orphan.context = nullptr;
    orphan.AF_stable(&orphan, 1);
    EXPECT_TRUE(af_fakes::logged_line("<af_notify_AF_stable,", "exit af_notify_AF_stable() null context paras"));
    orphan.AF_stable(nullptr, 1);
    // the text follows the level bracket as it stands, with no function name before it
    EXPECT_TRUE(af_fakes::logged_line("<af_notify_AF_stable,", "_E] null ptr! afnotify="));
}

// Reads one word at a byte offset from the start of the whole event, not of its payload. The
// memcpy keeps the read valid whatever the alignment or the type of the field there.
int32_t word_at(const isp_event_msg &e, uint32_t record_offset)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&e) + record_offset, sizeof(v));
    return v;
}

TEST_F(Notify, EventRecords)
{
    w.inst[0].cam_id = 1;
    create();
    notify()->vcm_stable_time(notify(), AF_VCM_STABLE_TIME);
    notify()->depth_rect(notify(), 1, 2, 3, 4);
    const int32_t result7cm[6] = {1, 2, 300, 301, 310, 311};
    notify()->contrast_7cm_result(notify(), result7cm);
    notify()->pdaf_mmi_save_yuv(notify(), 9);
    // The checks below index the events in call order, so a missing one has to stop the test here
    // rather than read past the end.
    ASSERT_EQ(w.events.size(), 4u);
    for (const auto &e : w.events) {
        EXPECT_EQ(word_at(e, 16), 2);
        EXPECT_EQ(word_at(e, 20), 0);
        EXPECT_EQ(word_at(e, 24), 1);
    }
    // Settle time: cycle counter low and high, 1, the time.
    EXPECT_EQ(word_at(w.events[0], 28), 4);
    EXPECT_EQ(word_at(w.events[0], 32), 7);
    EXPECT_EQ(word_at(w.events[0], 36), 5);
    EXPECT_EQ(word_at(w.events[0], 40), 1);
    EXPECT_EQ(word_at(w.events[0], 44), 80000);
    // Depth rectangle.
    EXPECT_EQ(word_at(w.events[1], 48), 1);
    EXPECT_EQ(word_at(w.events[1], 52), 1);
    EXPECT_EQ(word_at(w.events[1], 64), 4);
    // 7 cm result: kind 0, words 3 and 5; kept for the metadata too.
    EXPECT_EQ(word_at(w.events[2], 28), 5);
    EXPECT_EQ(word_at(w.events[2], 40), 0);
    EXPECT_EQ(word_at(w.events[2], 52), 301);
    EXPECT_EQ(word_at(w.events[2], 56), 311);
    EXPECT_EQ(ctx->mmi7cm_result_valid, 1);
    // Word 4 is not one of the two values compared in the event, so this shows that the stored
    // copy holds more than that pair.
    EXPECT_EQ(ctx->mmi7cm_result[4], 310);
    // Save the test frame: kind 1 and the value.
    EXPECT_EQ(word_at(w.events[3], 40), 1);
    EXPECT_EQ(word_at(w.events[3], 60), 9);

    // A failed send, and a table without its context, are logged by the slot.
    w.event_fail = 1;
    notify()->depth_rect(notify(), 1, 2, 3, 4);
    EXPECT_TRUE(af_fakes::logged_line("[E/Algo_af_adapter] <af_notify_depth_rect,",
                                      "> [ZEL_AF_ALGO_v0.0.1_E] 'msg_mgr_send_event(msg_mgr_get(), &event)' failed"));
    // A zeroed table has neither a context nor filled slots, so the function is called directly
    // instead of through the table.
    AFNotifyImpl bare{};
    af_notify_vcm_stable_time(&bare, 5);
    EXPECT_TRUE(af_fakes::logged("<af_notify_vcm_stable_time,"));
    EXPECT_FALSE(af_fakes::logged("<af_adapter_send_event,"));
}

}  // namespace
