// The factory-test request chain and its two general requests (contrast AF,
// lens push) on the adapter's test world.
#include <functional>
#include <string>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_mmi.h"
#include "algo/af/af_zelaf.h"

namespace {

class MmiChain : public AfAdapterTest {
protected:
    void TearDown() override
    {
        mmi_chain_free(&chain, kSlots);
        AfAdapterTest::TearDown();
    }
    // Runs one frame of the chain; true when its last request completed.
    bool frame()
    {
        if (mmi_chain_step_due(&chain))
            steps++;
        mmi_chain_before(&chain);
        mmi_chain_process(&chain);
        return mmi_chain_after(&chain) == 1;
    }
    mmi_contrast_af_ctx_t *contrast(uint32_t slot)
    {
        return static_cast<mmi_contrast_af_ctx_t *>(chain.request_block[slot].context);
    }
    // The values of the "save this frame" events sent so far (the word at byte 60 of the event record).
    std::vector<int32_t> saved()
    {
        std::vector<int32_t> v;
        for (const auto &e : w.events) {
            int32_t x;
            std::memcpy(&x, reinterpret_cast<const uint8_t *>(&e) + 60, 4);
            v.push_back(x);
        }
        return v;
    }

    static constexpr uint32_t kSlots = 5;
    mmi_chain_t chain{};
    int steps = 0;
    int32_t area[4] = {100, 80, 160, 160};
    int32_t left = -1, right = -1, push_left = 0, push_right = 0;
};

TEST_F(MmiChain, ContrastThenPushRunOneAfterTheOther)
{
    create(true);
    ASSERT_NE(mmi_chain_begin(&chain, kSlots), nullptr);
    ASSERT_EQ(construct_contrast_af_request(&chain.request_block[0], area, &left, &right, nullptr, nullptr, nullptr,
                                            nullptr),
              0);
    ASSERT_EQ(construct_vcmpush_af_request(&chain.request_block[1], &push_left, &push_right), 0);
    // A slot holds one context: a second construct into it is refused.
    EXPECT_EQ(construct_vcmpush_af_request(&chain.request_block[1], &push_left, nullptr), -1);
    mmi_chain_finish(&chain, 2, this, ctx);
    EXPECT_EQ(contrast(0)->head.af_result, MMI_AF_RESULT_NONE);

    EXPECT_FALSE(frame());
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(contrast(0)->started, 1u);
    EXPECT_EQ(ctx->focus_rect[2], 160);
    EXPECT_EQ(ctx->zelaf->mFocusMode, ZEL_CONTROL_AF_MODE_AUTO);
    // Focused: two settling checks, then success on the third check that sees it.
    const int32_t focused = AF_FOCUS_SUCCEED;
    mmi_chain_notify(&chain, &focused);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    push_left = 500;   // read when the push runs, not when it was built
    push_right = 510;
    EXPECT_FALSE(frame());
    // The codes where the focus run left the lenses.
    EXPECT_EQ(left, ctx->current_code[0]);
    EXPECT_EQ(right, ctx->current_code[1]);
    EXPECT_EQ(contrast(0)->head.af_result, MMI_AF_RESULT_DONE);
    EXPECT_EQ(saved(), std::vector<int32_t>{ctx->current_code[0]});
    // The push: both lenses with one call, complete on its fifth frame.
    w.main.moves.clear();
    w.aux.moves.clear();
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(frame());
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{500});
    EXPECT_EQ(w.aux.moves, std::vector<uint32_t>{510});
    EXPECT_TRUE(frame());
    EXPECT_EQ(saved().size(), 2u);
    EXPECT_FALSE(frame());   // nothing left: the chain stays idle
    EXPECT_EQ(steps, 2);
}

TEST_F(MmiChain, NotFocusedFailsAtOnceButStillHandsOnTheCodes)
{
    create();
    ctx->current_code[0] = 200;
    ASSERT_NE(mmi_chain_begin(&chain, kSlots), nullptr);
    ASSERT_EQ(construct_contrast_af_request(&chain.request_block[0], area, &left, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              0);
    mmi_chain_finish(&chain, 1, this, ctx);
    const int32_t not_focused = 0;
    mmi_chain_before(&chain);
    mmi_chain_notify(&chain, &not_focused);
    EXPECT_EQ(mmi_chain_after(&chain), 1);
    EXPECT_EQ(left, 200);
    EXPECT_TRUE(af_fakes::logged("Contrast AF FAILED"));
    EXPECT_TRUE(af_fakes::logged("request_context->rightCode = NULL"));
    EXPECT_EQ(saved(), std::vector<int32_t>{MMI_AF_RESULT_DONE});
}

TEST_F(MmiChain, WithoutAResultTheRequestGivesUpAfterTwoHundredChecks)
{
    create();
    ASSERT_NE(mmi_chain_begin(&chain, kSlots), nullptr);
    // No focus area: no run of its own, so only the wait limit ends it.
    ASSERT_EQ(construct_contrast_af_request(&chain.request_block[0], nullptr, &left, &right, nullptr, nullptr,
                                            nullptr, nullptr),
              0);
    mmi_chain_finish(&chain, 1, this, ctx);
    mmi_chain_before(&chain);
    int checks = 0;
    while (mmi_chain_after(&chain) == 0 && checks < 500) {
        checks++;
        mmi_chain_before(&chain);
    }
    EXPECT_EQ(checks + 1, MMI_CONTRAST_WAIT_LIMIT);
    EXPECT_EQ(contrast(0)->started, 0u);
}

// A test abandoned while its contrast request waits (its controller destroyed,
// its chain freed) leaves the next test's contrast request its own 200 checks.
TEST_F(MmiChain, AnAbandonedRequestLeavesTheNextOneItsFullWait)
{
    create();
    auto load = [this](mmi_chain_t *c) {
        ASSERT_NE(mmi_chain_begin(c, kSlots), nullptr);
        ASSERT_EQ(construct_contrast_af_request(&c->request_block[0], area, &left, &right, nullptr, nullptr, nullptr,
                                                nullptr),
                  0);
        mmi_chain_finish(c, 1, this, ctx);
    };
    auto check = [](mmi_chain_t *c) {
        mmi_chain_before(c);
        return mmi_chain_after(c) == 1;
    };
    mmi_chain_t first{};
    load(&first);
    for (int i = 0; i < 150; i++)
        ASSERT_FALSE(check(&first));
    mmi_chain_free(&first, kSlots);

    load(&chain);
    int checks = 0;
    bool done = false;
    while (!done && checks < 400) {
        checks++;
        done = check(&chain);
    }
    EXPECT_EQ(checks, MMI_CONTRAST_WAIT_LIMIT) << "the fresh request gave up after " << checks << " checks";
}

TEST_F(MmiChain, TemperaturesOnlyWithAllFourPointers)
{
    create(true);
    int8_t st0 = 9, st1 = 9, vt0 = 9, vt1 = 9;
    ASSERT_NE(mmi_chain_begin(&chain, kSlots), nullptr);
    ASSERT_EQ(construct_contrast_af_request(&chain.request_block[0], area, &left, &right, &st0, &st1, &vt0, &vt1),
              0);
    mmi_chain_finish(&chain, 1, this, ctx);
    mmi_chain_before(&chain);
    // The world's sensors have no thermal operations: each read is a plain
    // failed-call line of the prepare step and gives 0.
    for (const char *call : {"cis_dev_call(main_sensor, get_thermal_meter, &sensorTmp[0])",
                             "cis_dev_call(main_sensor, get_vcm_temperature, &vcmTmp[0])",
                             "cis_dev_call(aux_sensor, get_thermal_meter, &sensorTmp[1])",
                             "cis_dev_call(aux_sensor, get_vcm_temperature, &vcmTmp[1])"})
        EXPECT_TRUE(af_fakes::logged_line("[E/MMIContrastAF] <mmi_contrast_af_prepare,", std::string("> '") + call + "' failed"))
            << call;
    EXPECT_TRUE(af_fakes::logged_line("[I/MMIContrastAF] <mmi_contrast_af_prepare,",
                            "[ZEL_AF_ALGO_v0.0.1_I] mmi_contrast_af_prepare() sensorTmp[0 0] vcmTmp[0 0]"));
    EXPECT_EQ(st0, 0);
    EXPECT_EQ(vt1, 0);
}

TEST_F(MmiChain, ReloadFreesThePreviousContexts)
{
    create();
    for (int round = 0; round < 3; round++) {
        ASSERT_NE(mmi_chain_begin(&chain, kSlots), nullptr);
        ASSERT_EQ(construct_vcmpush_af_request(&chain.request_block[0], &push_left, nullptr), 0);
        ASSERT_EQ(construct_vcmpush_af_request(&chain.request_block[1], nullptr, &push_right), 0);
        mmi_chain_finish(&chain, 2, this, ctx);
    }
    EXPECT_EQ(chain.request_block[0].next, &chain.request_block[1]);
    EXPECT_EQ(chain.request_block[1].next, nullptr);
    // Leaks would show in the fixture's live-block check at the end.
}

// The early report of a trigger runs on the manager's thread and gives its AF
// result to the factory-test controller, which the AF thread destroys when a
// new test enable comes (a queued command). A switch to the manager's thread
// inside that destroy, once the controller has freed its requests and itself,
// must find no controller to report into.
class MmiDestroy : public AfAdapterTest {
protected:
    static void switch_point()
    {
        af_adapter_set_destroy_switch_point(nullptr);   // once
        af_fakes::preempt(s_report);
    }
    void run_queued(uint32_t cmd, int32_t value)
    {
        uint8_t p[400] = {};
        std::memcpy(p, &value, sizeof(value));
        ASSERT_EQ(af_adapter_insert_cmd(ctx, cmd, p, nullptr), 0);
        ASSERT_EQ(af_adapter_onframe(ctx), 0);
    }
    static std::function<void()> s_report;
};
std::function<void()> MmiDestroy::s_report;

TEST_F(MmiDestroy, AReportTakenInsideTheDestroyReachesNoFreedController)
{
    create();
    run_queued(16, ZEL_CONTROL_AF_MODE_AUTO);
    run_queued(64, 1);   // the PDAF test: its controller now takes the AF results
    ASSERT_NE(ctx->mmi_controller, nullptr);
    int32_t m, st, id;
    while (af_adapter_result_dequeue(ctx, &m, &st, &id) == 0) {
    }

    bool reached_freed = false;
    s_report = [&] {
        reached_freed = ctx->mmi_controller != nullptr && !core_fakes::live(ctx->mmi_controller);
        if (reached_freed)
            return;   // the report would call into freed memory
        uint8_t trigger[400] = {1};
        const int32_t trigger_id = 9;
        std::memcpy(trigger + 4, &trigger_id, sizeof(trigger_id));
        ASSERT_EQ(af_adapter_insert_cmd(ctx, 18, trigger, nullptr), 0);
    };
    af_adapter_set_destroy_switch_point(switch_point);
    run_queued(64, 2);   // a new enable: destroy, then a fresh controller
    af_adapter_set_destroy_switch_point(nullptr);
    s_report = nullptr;
    EXPECT_FALSE(reached_freed) << "the context still named the freed controller";
    ASSERT_NE(ctx->mmi_controller, nullptr);
    // The report still went out: scanning, for the trigger's id.
    ASSERT_EQ(af_adapter_result_dequeue(ctx, &m, &st, &id), 0);
    EXPECT_EQ(m, ZEL_CONTROL_AF_MODE_AUTO);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(id, 9);
}

TEST(MmiDefaults, RecordsAsTheyTravel)
{
    EXPECT_EQ(DefaultAfcParam[1].distance, 500);
    EXPECT_EQ(DefaultDccParam[1].maxDistance, 1915);
    EXPECT_EQ(DefaultMMIFocusArea.rect[4][0], 630);
    EXPECT_EQ(DefaultMMICheckInfo.entry[4].threshold, 4096);
    EXPECT_EQ(DefaultMMIVCMInfo[2].percent, -110);
    EXPECT_EQ(DefaultMMIFocusAreaShift.dx[2][1], -20);
    mmi_controller_t *c = reinterpret_cast<mmi_controller_t *>(0x1234);
    EXPECT_EQ(create_controller(&c, nullptr, 7), 0);
    EXPECT_EQ(c, reinterpret_cast<mmi_controller_t *>(0x1234));
}

}  // namespace
