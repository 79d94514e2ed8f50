/*
 * Drives the flash control sequence against callbacks that record instead of touching hardware.
 * The control block carries the state between calls: a start (preflash prepare, assist light on or
 * screen flash on) snapshots the preview, the matching end snapshots the lit scene, and
 * flash_do_cal_light_ratio combines both into gains, a light ratio and capture parameters. Tests
 * set exposure, luminance, gains and grid before the snapshot that should see them, so the order
 * of assignments and calls matters. Time comes from the fake clock, and a preflash advances one
 * frame per flash_do_preflash call.
 */
#include "algo/core/flash_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/core/core_fakes.h"

namespace {

// What the core did to the outside world, in order.
struct FlashWorld {
    std::vector<std::string> calls;
    std::vector<flash_action_t> actions;
    std::vector<flash_capture_param_t> params;
    uint32_t grid_value = 10;
    const uint32_t (*grid)[FLASH_GRID] = nullptr;  // when set, handed over instead of grid_value
    // Returned by the flash action callback after it has recorded the action, so a failed switch
    // still appears in calls and actions.
    int action_result = 0;
};

// The callbacks are captureless lambdas stored in the block; the module pointer is their way to
// the test's state, and SetUp has to set it before the core can call one.
FlashWorld &world(flash_run_ctrl_t *c) { return *static_cast<FlashWorld *>(c->module); }

flash_callbacks_t recording_callbacks()
{
    flash_callbacks_t cb{};
    cb.set_ae_lock = [](flash_run_ctrl_t *c, uint32_t lock) {
        world(c).calls.push_back("lock " + std::to_string(lock));
        return 0;
    };
    cb.set_flash_action = [](flash_run_ctrl_t *c, const flash_action_t *a) {
        // The three digits are on, mode and state: "action 120" is light on, mode 2, state 0.
        world(c).calls.push_back("action " + std::to_string(a->flash_on) + std::to_string(a->flash_mode) +
                                 std::to_string(a->flash_state));
        world(c).actions.push_back(*a);
        return world(c).action_result;
    };
    cb.set_capture_flash_parameters = [](flash_run_ctrl_t *c, const flash_capture_param_t *p) {
        world(c).calls.push_back("capture");
        world(c).params.push_back(*p);
        return 0;
    };
    cb.get_current_stat3a_lum_info = [](flash_run_ctrl_t *c, uint32_t (*g)[FLASH_GRID]) {
        for (uint32_t y = 0; y < FLASH_GRID; y++)
            for (uint32_t x = 0; x < FLASH_GRID; x++)
                g[y][x] = world(c).grid != nullptr ? world(c).grid[y][x] : world(c).grid_value;
        world(c).calls.push_back("grid");
        return 0;
    };
    cb.set_ae_step = [](flash_run_ctrl_t *c, uint32_t step) {
        world(c).calls.push_back("step " + std::to_string(step));
        return 0;
    };
    cb.resume_ae = [](flash_run_ctrl_t *c, uint32_t, uint32_t) {
        world(c).calls.push_back("resume_ae");
        return 0;
    };
    cb.resume_awb = [](flash_run_ctrl_t *c, uint32_t, uint32_t) {
        world(c).calls.push_back("resume_awb");
        return 0;
    };
    return cb;
}

class FlashCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        memset(ctrl.get(), 0, sizeof(flash_run_ctrl_t));
        memset(&cal, 0, sizeof cal);
        cal.aver_lum_threshold = 100;
        cal.capture_target_lum = 50;
        cal.max_preflash_frames = 8;
        cal.preflash_gap_ms = 500;
        cal.expo_value_threshold = 1000;
        cal.lv_threshold = -5;
        cal.preset_awb[0] = 1800;
        cal.preset_awb[1] = cal.preset_awb[2] = 1024;
        cal.preset_awb[3] = 1600;
        c = ctrl.get();
        c->flash_mode = FLASH_MODE_AUTO;
        c->ae_target = 55;
        c->ref_gain = 0x8000;
        c->capflash_pct = 400;
        c->gain = 256;
        c->expo = 1000;
        c->cur_lum = 10;
        c->aver_lum = 10;
        c->awb_gain[0] = 2048;
        c->awb_gain[1] = c->awb_gain[2] = 1024;
        c->awb_gain[3] = 1536;
        c->face_flag = &face;
        c->flash_calib = &cal;
        c->module = &w;
        c->cb = recording_callbacks();
        core_fakes::set_ms(100000);
        ASSERT_EQ(flash_ctrl_init(c), 0);
    }
    bool logged(const std::string &what)
    {
        for (const auto &l : core_fakes::lines())
            if (l.find(what) != std::string::npos)
                return true;
        return false;
    }
    // Runs the per-frame preflash until it finishes; the frame it finished on.
    int run_preflash(int limit = 300)
    {
        // A return of 2 ends the sequence. With the calibration from SetUp that is frame 12: the
        // lock at 8, then 4 more. The limit keeps a sequence that does not end from hanging the
        // test.
        for (int f = 1; f <= limit; f++)
            if (flash_do_preflash(c) == 2)
                return f;
        return -1;
    }
    std::unique_ptr<flash_run_ctrl_t> ctrl = std::make_unique<flash_run_ctrl_t>();
    flash_run_ctrl_t *c = nullptr;
    flash_calib_t cal{};
    FlashWorld w;
    int32_t face = 0;
};

TEST(FlashCase5, CaptureTargetOverThePreviewTarget)
{
    // In this table the lift over the preview target is 5 up to 30, then shrinks: 4 at 32, 1 at 35
    // and 40, and nothing from 45 on.
    const struct {
        uint32_t t, target;
    } cases[] = {{20, 25}, {24, 29}, {25, 30}, {30, 35}, {32, 36}, {35, 36}, {40, 41}, {45, 45}, {50, 50}, {60, 60}};
    for (const auto &k : cases)
        EXPECT_EQ(flash_case5_target(k.t), k.target) << k.t;
}

TEST_F(FlashCore, ModeChangesSwitchTheTorch)
{
    EXPECT_EQ(flash_set_flash_mode(c, 4), 0);
    EXPECT_EQ(flash_set_flash_mode(c, 4), 0);
    EXPECT_TRUE(logged("torch mode has been opened."));
    EXPECT_EQ(flash_set_flash_mode(c, 3), 0);
    EXPECT_EQ(flash_set_flash_mode(c, 2), 0);
    // Four calls give two actions: entering mode 4 lights the torch, repeating it just logs,
    // leaving it for 3 puts the torch out, and 3 to 2 needs no light change.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"action 120", "action 020"}));
    EXPECT_EQ(flash_get_flash_mode(c), 2);
    EXPECT_EQ(flash_set_flash_mode(c, 5), -1);
    EXPECT_EQ(flash_set_flash_mode(c, 0), -1);
    EXPECT_TRUE(logged("flash mode ERROR!!"));
    EXPECT_EQ(flash_get_flash_mode(c), 2);
    w.action_result = -1;
    EXPECT_EQ(flash_set_flash_mode(c, 4), 0);
    EXPECT_EQ(flash_get_flash_mode(c), 4) << "stored even when the event fails";
    EXPECT_TRUE(logged("flash_set_flash_action error!"));
    w.action_result = 0;
    EXPECT_EQ(flash_ctrl_deinit(c), 0);
    EXPECT_EQ(w.calls.back(), "action 020") << "deinit puts the torch out";
}

TEST_F(FlashCore, NeedPreflashDecision)
{
    // A result of 1 asks for a preflash, 2 goes without, 0 is a null block. Mode 2 asks for one
    // whatever the exposure and state; mode 1 asks when expo_value reaches the calibrated 1000 and
    // preflash_state is 1, so 999 or a state of 0 gives 2. Modes 3 and 4 get 2 even at 5000.
    const struct {
        int32_t mode;
        uint32_t expo_value;
        int32_t preflash_state;
        int expect;
    } cases[] = {{2, 0, 1, 1}, {2, 0, 0, 1}, {1, 1000, 1, 1}, {1, 999, 1, 2}, {1, 5000, 0, 2}, {3, 5000, 1, 2},
                 {4, 5000, 1, 2}};
    for (const auto &k : cases) {
        c->flash_mode = k.mode;
        c->expo_value = k.expo_value;
        c->preflash_state = k.preflash_state;
        EXPECT_EQ(flash_do_need_preflash(c), k.expect) << k.mode << " " << k.expo_value;
    }
    EXPECT_EQ(flash_do_need_preflash(nullptr), 0);
    EXPECT_TRUE(logged("flash_ctrl is null pointer"));
}

// The shared checks log under the operation that calls them.
TEST_F(FlashCore, SharedCheckLinesCarryTheOperationsName)
{
    const struct {
        const char *op;
        int (*call)();
    } cases[] = {
        {"flash_do_need_preflash", [] { return flash_do_need_preflash(nullptr); }},
        {"flash_set_flash_mode", [] { return flash_set_flash_mode(nullptr, 1); }},
        {"flash_start_capture_flash", [] { flash_start_capture_flash(nullptr); return 0; }},
    };
    for (const auto &k : cases) {
        // Emptied per operation, because a line left by the previous one must not satisfy the
        // search; both parts have to appear in the same line.
        core_fakes::lines().clear();
        (void)k.call();
        const std::string head = std::string("<") + k.op + ",";
        const std::string text = std::string(k.op) + ", flash_ctrl is null pointer";
        bool found = false;
        for (const std::string &l : core_fakes::lines())
            found = found || (l.find(head) != std::string::npos && l.find(text) != std::string::npos);
        EXPECT_TRUE(found) << k.op;
    }
}

TEST_F(FlashCore, PreflashStartWaitsForTheAssistLightAndTheCaptureGap)
{
    c->light_busy = 1;
    EXPECT_EQ(flash_do_preflash_prepare(c), 1);
    EXPECT_TRUE(logged("wait assistant af exit!"));
    c->light_busy = 0;

    // Capture flash ended at 100000; gap 500 ms less 10 of slack.
    flash_stop_capture_flash(c);
    // With 490 ms to wait, 489 elapsed still returns 1 and 490 returns 2. The last row has a gap
    // shorter than the slack: 9 - 10 must count as no wait, not wrap to a huge unsigned one.
    const struct {
        uint32_t now, gap;
        int expect;
    } cases[] = {{100100, 500, 1}, {100489, 500, 1}, {100490, 500, 2}, {100001, 9, 2}};
    for (const auto &k : cases) {
        cal.preflash_gap_ms = k.gap;
        core_fakes::set_ms(k.now);
        // The accepted start at 100490 leaves light_busy at 1, which would make the next row wait
        // for the light. Init clears it but keeps the time of the last capture flash, or the first
        // two rows would not wait.
        flash_ctrl_init(c);
        EXPECT_EQ(flash_do_preflash_prepare(c), k.expect) << k.now << " gap " << k.gap;
    }
    EXPECT_EQ(w.calls.back(), "step 14");
    EXPECT_EQ(w.actions.back().flash_on, 1u);
    EXPECT_EQ(w.actions.back().flash_state, 2u);
    EXPECT_EQ(c->light_busy, 1);
    EXPECT_EQ(c->flash_flow, 0);
    EXPECT_EQ(c->preflash_state, 0);
}

TEST_F(FlashCore, AssistLightDataReusedWithinASecondButNotAtBoot)
{
    // At boot (clock 500 ms, no assist light yet) the preflash runs.
    core_fakes::set_ms(500);
    // An end time of 0 stands for no assist light. Taken as a real time it would lie 500 ms back,
    // inside the one-second window, and the start would return 3 instead of 2.
    c->preflash.last_capflash_ms = 0;
    cal.preflash_gap_ms = 0;
    EXPECT_EQ(flash_do_preflash_prepare(c), 2);
    flash_ctrl_init(c);
    w.calls.clear();

    flash_do_assistant_af(c, 1);
    EXPECT_EQ(c->light_busy, 1);
    core_fakes::set_ms(2000);
    c->code_at_flash = 77;  // the lens position the adapter keeps
    c->cur_code = 321;      // the AF's lens code with the light-off request
    flash_do_assistant_af(c, 0);
    EXPECT_EQ(c->light_busy, 0);
    EXPECT_EQ(c->code_at_flash, 321u);
    EXPECT_EQ(c->preflash.code, 321u);
    // The light goes on after the preview grid is read, and the second grid is read at the stop,
    // before the exposure step returns to 0. Both snapshots are then in place for the ratio
    // without a preflash.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"grid", "action 111", "step 14", "grid", "step 0"}));
    flash_action_t ratio{};
    flash_do_cal_light_ratio(c, &ratio);
    EXPECT_EQ(ratio.code, 321u);
    w.calls.clear();
    core_fakes::set_ms(2999);
    w.calls.clear();
    // The assist light ended at 2000, so at 2999 its snapshots are 999 ms old and are reused
    // (return 3, no new grid read); at 3000 the age is 1000 and a full preflash starts.
    EXPECT_EQ(flash_do_preflash_prepare(c), 3);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"action 003"}));
    EXPECT_EQ(c->flash_state, 1);
    core_fakes::set_ms(3000);
    flash_ctrl_init(c);
    EXPECT_EQ(flash_do_preflash_prepare(c), 2);
    // Ending a capture flash also drops the assist light's end time, so the next shot cannot reuse
    // data from before this one.
    flash_stop_capture_flash(c);
    EXPECT_EQ(c->preflash.assist_end_ms, 0u);
}

// Only the assist light's stop takes the AF's lens code: a preflash and a
// screen flash save the lens position the adapter keeps in code_at_flash,
// and the light-ratio action carries it.
TEST_F(FlashCore, PreflashAndScreenFlashSaveTheKeptLensPosition)
{
    c->cur_code = 0;  // the AF's last request: the assist light on, code 0
    c->code_at_flash = 0x1a5;
    ASSERT_EQ(flash_do_preflash_prepare(c), 2);
    ASSERT_GT(run_preflash(), 0);
    EXPECT_EQ(c->preflash.code, 0x1a5u);
    EXPECT_EQ(c->code_at_flash, 0x1a5u);
    flash_action_t ratio{};
    flash_do_cal_light_ratio(c, &ratio);
    EXPECT_EQ(ratio.code, 0x1a5u);

    c->code_at_flash = 0x0aa;
    flash_do_dark_raider(c, 1);
    flash_do_dark_raider(c, 0);
    EXPECT_EQ(c->preflash.code, 0x0aau);
    EXPECT_EQ(c->code_at_flash, 0x0aau);
}

TEST_F(FlashCore, FailedLightBacksOutOfThePreflash)
{
    w.action_result = -1;
    // The caller gets the same 1 as for a wait. The sequence fields are back at the values init
    // gives them, and light_busy is free, so a later call can try again.
    EXPECT_EQ(flash_do_preflash_prepare(c), 1);
    EXPECT_TRUE(logged("preflash turn on flash failed!"));
    EXPECT_EQ(c->flash_flow, 1);
    EXPECT_EQ(c->flash_state, 0);
    EXPECT_EQ(c->preflash_state, 1);
    EXPECT_EQ(c->light_busy, 0);
}

TEST_F(FlashCore, AeLockedAtMaxFramesNotBeforeFiveSnapshotFourAfter)
{
    // The lock falls on the calibrated frame count, but not before frame 5 (3 and 0 both give 5),
    // or earlier when the AE reports stable, as at frame 7 of 40. The run ends 4 frames after the
    // lock: 8 gives 12, 255 gives 259, which is why the loop goes on to 300.
    const struct {
        uint32_t max;
        uint32_t stable_at;  // 0: never
        int lock_frame;
    } cases[] = {{8, 0, 8}, {3, 0, 5}, {0, 0, 5}, {255, 0, 255}, {40, 7, 7}};
    for (const auto &k : cases) {
        cal.max_preflash_frames = k.max;
        flash_ctrl_init(c);
        core_fakes::set_ms(1000000);
        ASSERT_EQ(flash_do_preflash_prepare(c), 2);
        w.calls.clear();
        int lock = -1, done = -1;
        for (int f = 1; f <= 300 && done < 0; f++) {
            c->ae_stable = (k.stable_at != 0 && static_cast<uint32_t>(f) >= k.stable_at) ? 1 : 0;
            const int r = flash_do_preflash(c);
            // flash_flow is 0 from the start, 2 once the AE is locked and 1 when the sequence is
            // over; the first 2 marks the lock frame.
            if (lock < 0 && c->flash_flow == 2)
                lock = f;
            if (r == 2)
                done = f;
        }
        EXPECT_EQ(lock, k.lock_frame) << "max " << k.max;
        EXPECT_EQ(done, k.lock_frame + 4) << "max " << k.max;
        EXPECT_EQ(c->flash_flow, 1);
        EXPECT_EQ(c->preflash_state, 1);
        EXPECT_EQ(c->light_busy, 0);
        // The lit grid has to be read while the AE is still locked; the resumes, the unlock and
        // the return to step 0 follow, so the snapshot describes one fixed exposure.
        const std::vector<std::string> tail{"grid", "resume_ae", "resume_awb", "lock 0", "step 0"};
        ASSERT_GE(w.calls.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(w.calls.end() - 5, w.calls.end()), tail);
        EXPECT_EQ(flash_do_preflash(c), 2);
        EXPECT_TRUE(logged("flash_flow = 1."));
    }
}

TEST_F(FlashCore, InitResetsTheSequenceWithAnyCalibration)
{
    // An untuned block (no capture target, a lock frame past the 8-bit
    // counter) is taken like any other: no complaint, the sequence is reset.
    const struct {
        uint32_t target, max;
    } cases[] = {{50, 255}, {50, 256}, {50, 1000}, {0, 8}};
    for (const auto &k : cases) {
        cal.capture_target_lum = k.target;
        cal.max_preflash_frames = k.max;
        // Each sequence field is first set away from its idle value, otherwise a reset that
        // skipped one would go unnoticed.
        c->flash_state = 1;
        c->preflash_state = 0;
        c->flash_flow = 2;
        c->light_busy = 2;
        c->frame_count = 9;
        c->lock_frame_count = 3;
        core_fakes::lines().clear();
        EXPECT_EQ(flash_ctrl_init(c), 0);
        EXPECT_TRUE(core_fakes::lines().empty()) << k.target << " " << k.max;
        EXPECT_EQ(c->flash_state, 0);
        EXPECT_EQ(c->preflash_state, 1);
        EXPECT_EQ(c->flash_flow, 1);
        EXPECT_EQ(c->light_busy, 0);
        EXPECT_EQ(c->frame_count, 0);
        EXPECT_EQ(c->lock_frame_count, 0);
    }
    EXPECT_EQ(flash_ctrl_init(nullptr), -1);
    EXPECT_TRUE(logged("flash_handle is null!"));
}

TEST_F(FlashCore, RatioFactorCases)
{
    // The base factor is target x 256 / estimated luminance, here 50 x 256 / 100 = 128. Case 4
    // (preflash darker than the preview, or gain below the reference) uses it as it is, case 1
    // takes three quarters (96) and case 2 half (64). Case 3 scales by 30/50 or 40/50 for a
    // preflash luminance up to 30 or 40, giving 76 and 102. Case 5 aims at the preview's AE target
    // instead: 55 x 256 / 100 = 140.
    const struct {
        const char *name;
        uint32_t pv_lum, pf_lum, M, pv_gain;
        uint32_t expect, target;
    } cases[] = {
        {"case 4", 20, 15, 40, 256, 128, 50},
        {"case 4 by gain", 20, 40, 40, 0x7e00, 128, 50},
        {"case 1", 20, 40, 40, 0x8000, 96, 50},
        {"case 1 not logged", 20, 40, 25, 0x8000, 128, 50},
        {"case 2", 20, 25, 20, 0x8000, 64, 50},
        {"case 3 <= 30", 20, 25, 10, 0x8000, 76, 50},
        {"case 3 <= 40", 20, 35, 10, 0x8000, 102, 50},
        {"case 3 above", 20, 45, 10, 0x8000, 128, 50},
        {"case 5", 60, 100, 10, 0x8000, 55 * 256 / 100, 55},
    };
    for (const auto &k : cases) {
        c->preview.ae = {k.pv_gain, 1000, k.pv_lum, 0, 0, 0};
        c->preflash.ae = {k.pv_gain, 1000, k.pf_lum, 0, 0, 0};
        c->preview.ae_target = 55;
        const flash_ae_data_t est = {0, 0, 100, 0, 0, 0};
        EXPECT_EQ(kemo_cal_ratio_factor(c, &est, k.M), k.expect) << k.name;
        EXPECT_EQ(c->capture_target_lum, k.target) << k.name;
    }
    // Case 5 over-exposed by the preview alone: at most x1.
    c->preview.ae = {256, 1000, 60, 0, 0, 0};
    // 55 x 256 / 40 would be 352, but with the preflash darker than the preview the factor is held
    // at 256; the untuned table below reaches 352 with a brighter preflash.
    c->preflash.ae = {256, 1000, 50, 0, 0, 0};
    const flash_ae_data_t est = {0, 0, 40, 0, 0, 0};
    EXPECT_EQ(kemo_cal_ratio_factor(c, &est, 10), 256u);
    EXPECT_TRUE(logged("case 5"));
    // A zero preview exposure converts to 0 and the cases run on: the gain
    // below the reference makes it case 4 (50 << 8 / 40).
    c->preview.ae = {0, 1000, 20, 0, 0, 0};
    EXPECT_EQ(kemo_cal_ratio_factor(c, &est, 10), 320u);
    EXPECT_FALSE(logged("zero preview exposure"));
    // With the gain at the reference: delta 30, M 0 is case 3 (1280 x 30 / 50).
    c->preview.ae = {0x8000, 0, 20, 0, 0, 0};
    c->preflash.ae = {0x8000, 1000, 30, 0, 0, 0};
    const flash_ae_data_t faint = {0, 0, 10, 0, 0, 0};
    EXPECT_EQ(kemo_cal_ratio_factor(c, &faint, 0), 768u);
    EXPECT_EQ(c->capture_target_lum, 50u);
    // A capture target of 2^24 (shifted past 32 bits it was 0, a black
    // capture): case 4 gives 2^32 / 100, case 3 holds at the top.
    cal.capture_target_lum = 1u << 24;
    c->preview.ae = {256, 1000, 20, 0, 0, 0};
    c->preflash.ae = {256, 1000, 15, 0, 0, 0};
    const flash_ae_data_t dim = {0, 0, 100, 0, 0, 0};
    EXPECT_EQ(kemo_cal_ratio_factor(c, &dim, 40), 42949672u);
    c->preview.ae = {0x8000, 1000, 20, 0, 0, 0};
    // The base 2^24 x 256 / 1 is 2^32, one more than the word holds, so it stays at 2^32 - 1
    // before case 3 scales it by 30 / 2^24.
    c->preflash.ae = {0x8000, 1000, 25, 0, 0, 0};
    const flash_ae_data_t dark = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(kemo_cal_ratio_factor(c, &dark, 10), 7679u) << "(2^32 - 1) x 30 / 2^24";
    // No capture target in the tuning: every dark-preview case aims at 0
    // and gives 0, case 3's division by the target included; case 5 does
    // not use the target.
    cal.capture_target_lum = 0;
    const struct {
        const char *name;
        uint32_t pv_lum, pf_lum, M, pv_gain, expect;
    } untuned[] = {
        {"case 4", 20, 15, 40, 256, 0},          {"case 1", 20, 40, 40, 0x8000, 0},
        {"case 2", 20, 25, 20, 0x8000, 0},       {"case 3", 20, 25, 10, 0x8000, 0},
        {"case 3", 20, 35, 10, 0x8000, 0},       {"case 3", 20, 45, 10, 0x8000, 0},
        {"case 5", 60, 100, 10, 0x8000, 352},
    };
    for (const auto &k : untuned) {
        core_fakes::lines().clear();
        c->preview.ae = {k.pv_gain, 1000, k.pv_lum, 0, 0, 0};
        c->preflash.ae = {k.pv_gain, 1000, k.pf_lum, 0, 0, 0};
        EXPECT_EQ(kemo_cal_ratio_factor(c, &est, k.M), k.expect) << k.name << " " << k.pf_lum;
        EXPECT_TRUE(logged(k.name)) << k.name << " " << k.pf_lum;
        EXPECT_EQ(c->capture_target_lum, k.pv_lum == 60 ? 55u : 0u) << k.name;
    }
}

TEST_F(FlashCore, LightRatioWeightsGainsAndCaptureParameters)
{
    core_fakes::set_ms(1000000);
    // This call snapshots the preview with the fixture's values (grid 10, gains 2048 and 1536);
    // the changes after it reach the preflash snapshot.
    ASSERT_EQ(flash_do_preflash_prepare(c), 2);
    // Under the preflash: the same exposure, three times the light, cooler gains.
    w.grid_value = 30;
    c->cur_lum = 30;
    c->aver_lum = 30;
    c->awb_gain[0] = 1536;
    c->awb_gain[3] = 2048;
    ASSERT_EQ(run_preflash(), 12);
    flash_action_t a;
    // Filled with 0xee so that the zeros checked below prove the call writes those fields.
    memset(&a, 0xee, sizeof a);
    w.calls.clear();
    flash_do_cal_light_ratio(c, &a);
    // Use case 0 (preflash average below 100): sums 2560 and 7680, 400 %.
    const uint32_t env = (1280 + 2560) * 950 / (12800 + 4 * (7680 - 2560));
    // 3840 x 950 / 33280 = 109 per thousand is the preview's share of the light; the flash gives
    // the remaining 891. The red gain is mixed in those shares: (2048 x 109 + 1536 x 891) / 1000 =
    // 1591.
    EXPECT_EQ(a.light_ratio, env);
    EXPECT_EQ(a.flash_on, 0u);
    EXPECT_EQ(a.flash_mode, 0u);
    EXPECT_EQ(a.flash_state, 0u);
    EXPECT_EQ(a.rgb[0], 1536u);
    EXPECT_EQ(a.rgb[1], 1024u);
    EXPECT_EQ(a.rgb[2], 2048u);
    EXPECT_EQ(a.reserved2, 0u);
    EXPECT_EQ(c->cap_awb[0], (2048 * env + 1536 * (1000 - env)) / 1000);
    EXPECT_GT(c->cap_awb[3], 1536);
    EXPECT_LT(c->cap_awb[3], 2048);
    // Without an action record only the fill is skipped: the capture data
    // and the parameter hand-over are the same.
    const flash_capture_param_t given = w.params.back();
    const uint32_t ratio_factor = c->ratio_factor, cap_awb3 = c->cap_awb[3];
    c->ratio_factor = 0xdead;
    c->cap_awb[0] = c->cap_awb[3] = 0xbeef;
    w.calls.clear();
    w.params.clear();
    core_fakes::lines().clear();
    flash_do_cal_light_ratio(c, nullptr);
    EXPECT_TRUE(logged("flash_do_cal_light_ratio enter"));
    EXPECT_EQ(c->ratio_factor, ratio_factor);
    EXPECT_EQ(c->cap_awb[0], (2048 * env + 1536 * (1000 - env)) / 1000);
    EXPECT_EQ(c->cap_awb[3], cap_awb3);
    ASSERT_EQ(w.params.size(), 1u);
    EXPECT_EQ(memcmp(&w.params[0], &given, sizeof given), 0);
    EXPECT_EQ(c->capflash_lum, 10u + 4 * 20);
    EXPECT_EQ(c->preview_ratio_lum, 10u);
    ASSERT_EQ(w.params.size(), 1u);
    EXPECT_EQ(w.params[0].flash_state, 1u);
    EXPECT_EQ(w.params[0].preview_gain, 256u);
    EXPECT_EQ(w.params[0].ratio_factor, c->ratio_factor);
    // Preflash cells of 30 less preview cells of 10 give a peak of 20; the exposures are equal, so
    // nothing is scaled first.
    EXPECT_EQ(c->smooth_info.lum_max, 20u);
    EXPECT_EQ(c->smooth_delta[0][0], 0u);
}

TEST_F(FlashCore, ScreenFlashMixesPresetGains)
{
    flash_do_dark_raider(c, 1);
    c->flash_calib = nullptr;
    flash_do_dark_raider(c, 0);
    EXPECT_TRUE(logged("flash_calib is null pointer"));
    c->flash_calib = &cal;
    c->cur_lum = 12;
    flash_do_dark_raider(c, 0);
    EXPECT_EQ(c->capflash_pct, 100);
    ASSERT_FALSE(w.actions.empty());
    const flash_action_t &a = w.actions.back();
    EXPECT_EQ(a.flash_on, 0u);
    EXPECT_EQ(a.flash_mode, 4u);
    EXPECT_EQ(a.rgb[0], c->cap_awb[0]);
    EXPECT_GE(c->cap_awb[0], 1800) << "between the preview R/G (2048) and the preset";
    EXPECT_LE(c->cap_awb[0], 2048);
    EXPECT_EQ(w.calls.back(), "capture");
}

TEST_F(FlashCore, ZeroGreenGainAndFacesAndScreenCompensation)
{
    // With both greens 0 there is nothing to divide by, and the normalised red falls back to 1024,
    // the value for red equal to green.
    c->awb_gain[1] = c->awb_gain[2] = 0;
    face = 1;
    flash_do_dark_raider(c, 1);
    EXPECT_EQ(c->preview.awb_norm[0], 1024);
    // The flag is set by the preflash snapshot, from either snapshot's face.
    EXPECT_EQ(c->face_seen, 0) << "the preview snapshot alone";
    face = 0;
    flash_do_dark_raider(c, 0);
    EXPECT_EQ(c->face_seen, 1) << "the preview had a face";
    flash_do_dark_raider(c, 1);
    flash_do_dark_raider(c, 0);
    EXPECT_EQ(c->face_seen, 1) << "never cleared";
    // The threshold of -5 itself still counts as dark enough: -5 compensates, -4 does not, and a
    // null block gives false.
    c->cur_lv = -5;
    EXPECT_TRUE(flash_need_lcd_compensation(c));
    c->cur_lv = -4;
    EXPECT_FALSE(flash_need_lcd_compensation(c));
    EXPECT_FALSE(flash_need_lcd_compensation(nullptr));
}

TEST_F(FlashCore, CaptureFlashStartAndStop)
{
    core_fakes::set_ms(123456);
    flash_start_capture_flash(c);
    // 2 marks the capture flash, 1 a preflash or assist light; the stop frees it and notes the
    // clock, from which the next preflash measures its gap.
    EXPECT_EQ(c->light_busy, 2);
    EXPECT_EQ(c->preflash_state, 1);
    flash_stop_capture_flash(c);
    EXPECT_EQ(c->light_busy, 0);
    EXPECT_EQ(c->flash_flow, 1);
    EXPECT_EQ(c->preflash.last_capflash_ms, 123456u);
    EXPECT_EQ(flash_get_flash_state(c), 0);
}

// Values past their ranges in the frame records: a preflash exposure far above
// the preview's, a luminance increment past 32 bits, a red gain far above
// the green. Each holds at the top of its word.
TEST_F(FlashCore, ValuesPastTheirRangeHoldAtTheTop)
{
    c->awb_gain[0] = 65535;
    c->awb_gain[1] = 1;
    c->awb_gain[2] = 0;
    w.grid_value = 1000;
    c->gain = 1;
    c->expo = 1;
    flash_do_assistant_af(c, 1);
    EXPECT_EQ(c->preview.awb_norm[0], 65535) << "R over half a green unit is 131070 x 1024";
    // The preflash exposure is 2^64 times the preview's.
    c->gain = c->expo = UINT32_MAX;
    w.grid_value = 50;
    flash_do_assistant_af(c, 0);
    EXPECT_EQ(c->preview_conv[0][0], UINT32_MAX);
    // The converted preview is far above the preflash cells of 50, so the difference is held at 0
    // instead of going negative.
    EXPECT_EQ(c->delta_info.lum_max, 0u);
    flash_action_t a;
    flash_do_cal_light_ratio(c, &a);
    EXPECT_EQ(c->preview_ratio_lum, UINT32_MAX);
    EXPECT_EQ(c->capture_info.lum_sum, UINT32_MAX);

    // A dark preview and a preflash luminance at the top: 400 % of it.
    c->gain = c->expo = 256;
    c->cur_lum = c->aver_lum = 0;
    w.grid_value = 0;
    flash_do_assistant_af(c, 1);
    c->cur_lum = UINT32_MAX;
    flash_do_assistant_af(c, 0);
    flash_do_cal_light_ratio(c, &a);
    // The increment holds at the top of its signed word.
    EXPECT_EQ(c->capture_info.cur_lum, uint32_t{INT32_MAX});
    EXPECT_EQ(c->capflash_lum, uint32_t{INT32_MAX});
}

// At 100 % the preflash sum's increment over a dark preview was cut to 32
// signed bits: 4,294,954,496 became -12,800 and cancelled the weight's
// divisor (12,800 + increment).
TEST_F(FlashCore, IncrementPast32BitsKeepsTheWeightDefined)
{
    static uint32_t grid[FLASH_GRID][FLASH_GRID];
    for (auto &row : grid)
        for (uint32_t &v : row)
            v = 16777150;
    // 256 cells of 16777150 add up to 4294950400; the first cell takes the missing 4096, which
    // brings the sum to exactly 2^32 - 12800.
    grid[0][0] = 16777150 + (4294954496u - 256u * 16777150u);
    c->cur_lum = c->aver_lum = 0;
    w.grid_value = 0;
    flash_do_assistant_af(c, 1);
    c->aver_lum = 10;  // below the threshold: weights from the sums
    w.grid = grid;
    flash_do_assistant_af(c, 0);
    ASSERT_EQ(c->preflash.ae.lum_sum, 4294954496u);
    c->capflash_pct = 100;
    flash_action_t a;
    flash_do_cal_light_ratio(c, &a);
    // 1280 x 950 / (12800 + 2^31 - 1) rounds down to 0, since the increment is held at the top of
    // the signed word and the divisor stays positive.
    EXPECT_EQ(a.light_ratio, 0u) << "all the capture's light from the flash";
    EXPECT_EQ(c->capture_info.lum_sum, uint32_t{INT32_MAX});
}

}  // namespace
