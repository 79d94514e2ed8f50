// The flash module through its operation record and its thread's steps, over
// the real flash core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/af/af_peer_services.h"
#include "algo/flash/flash.h"
#include "algo/layout/algo_md.h"
#include "flash_world.h"

using flash_world::World;

namespace {

constexpr uint32_t MD_STATE = 106536, MD_AE_STATE = 106537, MD_STATUS = 106548, MD_READY = 106552,
                   MD_RESUME = 106553, MD_DROP = 106554, MD_REPORT = 106556, MD_LCD = 106544;

int lines_with(const std::string &needle)
{
    int n = 0;
    for (const auto &l : core_fakes::lines())
        n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
}

class FlashModule : public ::testing::Test {
protected:
    World w;
    algo_handle_t *h = nullptr;

    void SetUp() override { init(); }
    void init()
    {
        ASSERT_EQ(algo_ops_flash.init(&h, 0, &w.inst[0]), 0);
        const uint8_t on = 1;
        cmd(12, &on);  // AE enabled
        scene(2000, 1, 20);
    }
    void TearDown() override
    {
        if (h != nullptr) {
            EXPECT_EQ(algo_ops_flash.deinit(&h), 0);
        }
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    flash_priv_t *priv() { return static_cast<flash_priv_t *>(h->private_data); }
    flash_run_ctrl_t *rc() { return &static_cast<flash_context_t *>(h->algo_context[0][0])->flash_run_ctrl; }
    int cmd(uint32_t id, const void *p, void *ack = nullptr) { return algo_ops_flash.process_cmd(h, id, p, ack); }
    // The lens code in the light-ratio command's acknowledgement.
    uint32_t ratio_ack_code()
    {
        const uint16_t ratio = 300;
        uint8_t ack[64];
        std::memset(ack, 0xee, sizeof ack);
        cmd(27, &ratio, ack);
        uint32_t code;
        std::memcpy(&code, ack + 56, 4);
        return code;
    }
    // The AE section of the metadata block as the AE module leaves it.
    void scene(uint32_t expo_value, uint32_t stable, uint32_t cur_lum, uint32_t lock_mask = 0)
    {
        w.set_md32(99680, stable);
        w.set_md32(99692, lock_mask);
        w.set_md32(99728, 30000);
        w.set_md32(99736, 512);
        w.set_md32(99744, 200);
        w.set_md32(99752, expo_value);
        w.set_md32(99776, cur_lum);
        w.set_md32(99784, cur_lum);
        w.set_md32(99808, 1500);
        w.set_md32(99832, 0x8000);
        w.set_md32(99840, 55);
    }
    // One frame: the request's metadata, then the 3A schedule and the thread's step.
    void frame()
    {
        ASSERT_EQ(algo_ops_flash.update_md(h, nullptr, w.md.data()), 0);
        ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
        ASSERT_NE(w.thread_attr.loop, nullptr);
        ASSERT_EQ(w.thread_attr.loop(w.thread_attr.arg), 0);
    }
    // Frames until the sequence reaches the main flash (at most 40).
    void run_to_main_flash()
    {
        for (int frames = 0; priv()->flash_period != MAIN_FLASH && frames < 40; frames++) {
            frame();
        }
    }
    void trigger(uint8_t on, int32_t id)
    {
        uint8_t p[8] = {on};
        std::memcpy(p + 4, &id, 4);
        cmd(15, p);
    }
    std::vector<uint32_t> event_keys()
    {
        std::vector<uint32_t> out;
        for (const auto &e : w.events)
            out.push_back(e.flash_on * 100 + e.flash_mode * 10 + e.flash_state);
        return out;
    }
};

TEST_F(FlashModule, InitStartsItsThreadAndSetsTheRecord)
{
    EXPECT_EQ(w.thread_name, "flash_thread");
    EXPECT_EQ(w.thread_attr.priority, 7);
    EXPECT_EQ(w.thread_attr.stack_size, 8192u);
    EXPECT_EQ(w.thread_attr.suspend, 0u);
    EXPECT_EQ(w.thread_attr.arg, h);
    EXPECT_TRUE(w.sem_alive);
    EXPECT_EQ(rc()->ae_target, 55);
    EXPECT_EQ(rc()->ref_gain, 0x8000u);
    EXPECT_EQ(rc()->capflash_pct, 400);
    EXPECT_EQ(rc()->flash_mode, FLASH_MODE_AUTO);
    EXPECT_EQ(rc()->flash_calib, &priv()->calib);
    EXPECT_EQ(priv()->calib.capture_target_lum, 50u);
    // The thread waits on the semaphore: without a schedule its step times out.
    EXPECT_EQ(w.thread_attr.loop(w.thread_attr.arg), 0);
    EXPECT_EQ(lines_with("timed out waiting for the sem."), 1);
    // The schedule publishes the flash mode for the AF framework and wakes the thread once.
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&w.pt[0].tbl_ae[ALGO_PT_AE_FLASH_MODE])[0], FLASH_MODE_AUTO);
    EXPECT_EQ(w.sem_count, 1);
    ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
    EXPECT_TRUE(w.exit_requested);
    EXPECT_FALSE(w.sem_alive);
}

// The semaphore and the thread are made once, at init: after a failure there
// the schedule makes neither (its wake-up fails and is logged), and without
// the semaphore no thread is started at all.
TEST_F(FlashModule, ThreadAndSemaphoreThatFailedAtInitStayMissing)
{
    ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
    w.threads_created = 0;
    w.sem_create_fail = 1;
    ASSERT_EQ(algo_ops_flash.init(&h, 0, &w.inst[0]), 0);
    EXPECT_EQ(w.threads_created, 0);
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(w.threads_created, 0);
    EXPECT_EQ(priv()->flash_sem_handle, nullptr);
    EXPECT_EQ(lines_with("'os_sem_post(flash_priv->flash_sem_handle)' failed"), 1);
    w.thread_create_fail = 1;
    ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
    ASSERT_EQ(algo_ops_flash.init(&h, 0, &w.inst[0]), 0);
    EXPECT_EQ(w.threads_created, 0);
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(w.threads_created, 0);
    EXPECT_EQ(w.sem_count, 1);
}

// An untuned flash block is kept without a complaint of its own: AUTO still
// preflashes in the dark and the sequence ends.
TEST_F(FlashModule, UntunedCalibrationIsKeptAndStillPreflashes)
{
    ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
    std::memset(w.chromatix.data() + 458928, 0, 48);
    ASSERT_EQ(algo_ops_flash.init(&h, 0, &w.inst[0]), 0);
    EXPECT_EQ(rc()->flash_calib, &priv()->calib);
    EXPECT_EQ(lines_with("out of range"), 0);
    trigger(1, 3);
    run_to_main_flash();
    EXPECT_EQ(priv()->flash_period, MAIN_FLASH);
    ASSERT_FALSE(w.events.empty());
    EXPECT_EQ(w.events[0].flash_on, 1u);   // the preflash light
}

TEST_F(FlashModule, DarkSceneTriggerRunsPreflashAndReportsTheEnd)
{
    trigger(1, 7);
    std::vector<uint8_t> ae_states, statuses, drops;
    std::vector<uint8_t> periods;
    int frames = 0;
    while (priv()->flash_period != MAIN_FLASH && frames < 40) {
        frame();
        frames++;
        ae_states.push_back(w.md8(MD_AE_STATE));
        statuses.push_back(static_cast<uint8_t>(w.md32(MD_STATUS)));
        drops.push_back(w.md8(MD_DROP));
        periods.push_back(priv()->flash_period);
    }
    ASSERT_EQ(priv()->flash_period, MAIN_FLASH);
    EXPECT_EQ(w.md32(106540), 7u);  // accepted trigger id
    EXPECT_EQ(w.md8(MD_REPORT), 0);  // the trigger was reported once, on the first frame
    for (uint8_t s : ae_states)
        EXPECT_EQ(s, AE_STATE_PRECAPTURE);
    EXPECT_EQ(periods[0], PRE_FLASH_PREPARE);
    EXPECT_EQ(periods[1], PRE_FLASH);
    EXPECT_EQ(event_keys(), (std::vector<uint32_t>{112}));  // light on for the preflash
    EXPECT_EQ(w.count_calls("ae_set_step 14"), 1);
    EXPECT_EQ(w.count_calls("ae_on_preflash_state 1"), 1);
    EXPECT_EQ(w.count_calls("set_lsc_preflash_state"), 1);
    EXPECT_EQ(w.count_calls("ae_set_lock 1"), 1);  // locked once stable
    EXPECT_FALSE(w.event_sent_unlocked);
    // The first preflash frames are dropped.
    EXPECT_EQ(drops[2], 1);
    EXPECT_EQ(drops[3], 1);

    // The following request reports the end: status 3 once, an event {0, 1, 3}.
    frame();
    EXPECT_EQ(w.md32(MD_STATUS), 3u);
    EXPECT_EQ(event_keys(), (std::vector<uint32_t>{112, 13}));
    EXPECT_EQ(w.events[1].rgb[1], 1024u);  // preview gains normalised to green
    // The flash info is the event's body; the two argument words stay 0.
    for (const auto &args : w.event_args)
        EXPECT_EQ(args, (std::pair<uint32_t, uint32_t>{0u, 0u}));
    EXPECT_EQ(w.count_calls("ae_on_preflash_state 0"), 1);
    EXPECT_EQ(w.md8(MD_STATE), 3);  // capture flash armed
    frame();
    EXPECT_EQ(w.md32(MD_STATUS), 0u);
    EXPECT_EQ(w.md8(MD_DROP), 1);  // two frames dropped after the sequence
    frame();
    EXPECT_EQ(w.md8(MD_DROP), 1);
    frame();
    EXPECT_EQ(w.md8(MD_DROP), 0);
    EXPECT_EQ(w.md8(MD_AE_STATE), AE_STATE_CONVERGED);  // main flash pending

    // Light ratio (27): the capture parameters go to AE and the acknowledgement carries the info.
    const uint16_t ratio = 300;
    uint8_t ack[64];
    std::memset(ack, 0xee, sizeof ack);
    cmd(27, &ratio, ack);
    EXPECT_EQ(rc()->capflash_pct, 300);
    EXPECT_EQ(w.count_calls("ae_set_flash_cap_params"), 1);
    uint32_t word8;
    std::memcpy(&word8, ack + 8, 4);
    EXPECT_EQ(word8, 0u);

    // Capture with flash: capture-ready after more than 3 frames, more than 2 of them lit.
    uint32_t capture[36] = {};
    capture[1] = 1;
    cmd(24, capture);
    const uint8_t lit = 1;
    cmd(116, &lit);
    std::vector<uint8_t> ready;
    for (int i = 0; i < 5; i++) {
        frame();
        ready.push_back(w.md8(MD_READY));
    }
    EXPECT_EQ(ready, (std::vector<uint8_t>{0, 0, 0, 1, 1}));

    // Stop: AE resume for 8 frames and the drop counter 1, 2, 3, 4, 0.
    cmd(25, capture);
    EXPECT_EQ(priv()->flash_period, FLASH_DETECT);
    std::vector<uint8_t> resume, dropped;
    for (int i = 0; i < 9; i++) {
        frame();
        resume.push_back(w.md8(MD_RESUME));
        dropped.push_back(w.md8(MD_DROP));
    }
    EXPECT_EQ(resume, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(dropped, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.md8(MD_STATE), 2);
}

// The lens code of a finished sequence is the one saved when it ended: the
// lens position of the metadata for a preflash, the assist's drive code for
// an AF-assist light. The event and the light-ratio acknowledgement carry it,
// whatever the lens does afterwards.
TEST_F(FlashModule, LensCodeSavedAtThePreflashReachesTheEventAndTheRatioAck)
{
    w.set_md32(ALGO_MD_AF_LENS_POS, 0x1a5);
    trigger(1, 7);
    for (int frames = 0; priv()->flash_period != MAIN_FLASH && frames < 40; frames++)
        frame();
    ASSERT_EQ(priv()->flash_period, MAIN_FLASH);
    w.set_md32(ALGO_MD_AF_LENS_POS, 0x0aa);
    frame();
    ASSERT_EQ(event_keys(), (std::vector<uint32_t>{112, 13}));
    EXPECT_EQ(w.events[1].code, 0x1a5u);
    EXPECT_EQ(ratio_ack_code(), 0x1a5u);
}

// The end of the assist light reports the lens code the AF passed when it
// switched the light off (its current code), not the metadata's lens
// position, and the light-ratio acknowledgement carries the same.
TEST_F(FlashModule, AssistLightReportsTheAfsCodeAtTheLightOff)
{
    w.set_md32(ALGO_MD_AF_LENS_POS, 77);
    ASSERT_EQ(flash_on_assistant_af(h, 1, 0), 0);
    frame();
    frame();
    frame();
    ASSERT_EQ(flash_on_assistant_af(h, 0, 300), 0);
    frame();
    frame();
    ASSERT_EQ(event_keys(), (std::vector<uint32_t>{111, 11}));
    EXPECT_EQ(w.events[1].code, 300u);
    EXPECT_EQ(ratio_ack_code(), 300u);
}

TEST_F(FlashModule, HdrCaptureDropsNoFramesAfterTheFlash)
{
    priv()->capflash_armed = 1;
    uint32_t capture[36] = {};
    capture[1] = 8;
    cmd(24, capture);
    cmd(25, capture);
    EXPECT_EQ(priv()->frame_drop, 1);  // stop after an armed flash starts the count
    priv()->capflash_armed = 1;
    cmd(24, capture);
    EXPECT_EQ(priv()->frame_drop, 0);
    EXPECT_EQ(lines_with("in high dynamic mode capture"), 2);
}

TEST_F(FlashModule, BrightSceneReportsConvergedOnceWithoutPreflash)
{
    scene(500, 1, 55, 1);  // AE locked by the trigger (bit 0)
    trigger(1, 9);
    frame();
    EXPECT_EQ(w.md8(MD_AE_STATE), AE_STATE_PRECAPTURE);
    EXPECT_EQ(w.md8(MD_REPORT), 1);
    frame();
    EXPECT_EQ(w.md8(MD_AE_STATE), AE_STATE_CONVERGED);
    EXPECT_EQ(lines_with("set ae_state to CONVERGED (only one frame)"), 1);
    frame();
    EXPECT_EQ(lines_with("set ae_state to CONVERGED (only one frame)"), 1);
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.md32(106540), 9u);
    EXPECT_EQ(priv()->flash_period, FLASH_DETECT);
}

TEST_F(FlashModule, AeStateRulesOfTheBackCamera)
{
    struct Case {
        const char *what;
        uint8_t ae_enable;
        uint32_t lock_mask;
        uint32_t stable;
        uint32_t cur_lum;
        uint32_t expo_value;
        uint8_t want;
    };
    const Case cases[] = {
        {"AE off", 0, 0, 1, 55, 500, AE_STATE_INACTIVE},
        {"user lock", 1, 4, 1, 55, 500, AE_STATE_LOCKED},
        {"stable, bright", 1, 0, 1, 55, 500, AE_STATE_CONVERGED},
        {"stable, dark: flash required", 1, 0, 1, 20, 2000, AE_STATE_FLASH_REQUIRED},
        {"moving, off target", 1, 0, 0, 40, 500, AE_STATE_SEARCHING},
        {"moving, within 5", 1, 0, 0, 50, 500, AE_STATE_CONVERGED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        priv()->ae_state = 0;
        cmd(12, &c.ae_enable);
        scene(c.expo_value, c.stable, c.cur_lum, c.lock_mask);
        ASSERT_EQ(algo_ops_flash.update_md(h, nullptr, w.md.data()), 0);
        EXPECT_EQ(w.md8(MD_AE_STATE), c.want);
    }
    // An unknown camera id: state 0.
    w.inst[0].cam_id = 5;
    ASSERT_EQ(algo_ops_flash.update_md(h, nullptr, w.md.data()), 0);
    EXPECT_EQ(w.md8(MD_AE_STATE), 0);
    EXPECT_EQ(w.md8(MD_STATE), 0);
}

TEST_F(FlashModule, FlashModeFromTheRequestPair)
{
    struct Case {
        uint8_t torch, ae_mode;
        uint8_t want;
        std::vector<uint32_t> new_events;
    };
    const std::vector<Case> cases = {
        {0, 3, FLASH_MODE_ON, {}},
        {2, 0, FLASH_MODE_TORCH, {120}},  // torch on
        {2, 0, FLASH_MODE_TORCH, {}},     // the accepted pair again: nothing
        {0, 1, FLASH_MODE_OFF, {20}},     // torch off
        {0, 5, FLASH_MODE_OFF, {}},       // unknown AE mode: logged, mode kept
        {7, 1, FLASH_MODE_OFF, {}},       // unknown torch mode
        {0, 2, FLASH_MODE_AUTO, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.torch) << "/" << int(c.ae_mode));
        const size_t before = w.events.size();
        const uint8_t p[2] = {c.torch, c.ae_mode};
        cmd(19, p);
        EXPECT_EQ(priv()->flash_mode, c.want);
        EXPECT_EQ(rc()->flash_mode, c.want);
        std::vector<uint32_t> keys = event_keys();
        EXPECT_EQ(std::vector<uint32_t>(keys.begin() + before, keys.end()), c.new_events);
    }
    EXPECT_EQ(lines_with("ae_mode = 5, error parameter!"), 1);
    EXPECT_EQ(lines_with("torch_mode = 7, error parameter!"), 1);
    // Torch: the period follows the mode, and the flash state reads "fired".
    const uint8_t torch[2] = {2, 0};
    cmd(19, torch);
    frame();
    EXPECT_EQ(priv()->flash_period, TORCH_FLASH);
    frame();
    EXPECT_EQ(w.md8(MD_STATE), 3);
    const uint8_t autom[2] = {0, 2};
    cmd(19, autom);
    frame();
    EXPECT_EQ(priv()->flash_period, FLASH_DETECT);
}

TEST_F(FlashModule, LumaGridSumsTwoByTwoBlocksShiftedBySix)
{
    uint32_t grid[FLASH_GRID][FLASH_GRID];
    EXPECT_EQ(flash_on_get_current_stat3a_lum_info(rc(), grid), -1);  // nothing scheduled yet
    uint32_t *plane = w.pt[0].stat3a.awb_plane[5];
    for (uint32_t i = 0; i < 1024; i++)
        plane[i] = 10 * i;
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(flash_on_get_current_stat3a_lum_info(rc(), grid), 0);
    for (uint32_t i : {0u, 7u, 15u})
        for (uint32_t j : {0u, 9u, 15u}) {
            const uint32_t a = 2 * i * 32 + 2 * j, b = a + 32;
            EXPECT_EQ(grid[i][j], (plane[a] + plane[a + 1] + plane[b] + plane[b + 1]) >> 6) << i << "," << j;
        }
    EXPECT_EQ(grid[0][0], (0u + 10 + 320 + 330) >> 6);
}

TEST_F(FlashModule, AssistLightWaitsAFrameAndResumesAfterwards)
{
    ASSERT_EQ(flash_on_assistant_af(h, 1, 300), 0);
    frame();  // waits a frame
    EXPECT_EQ(w.md32(MD_STATUS), 0u);
    EXPECT_TRUE(w.events.empty());
    frame();  // light on
    EXPECT_EQ(event_keys(), (std::vector<uint32_t>{111}));
    EXPECT_EQ(w.md32(MD_STATUS), 1u);
    frame();
    EXPECT_EQ(w.md32(MD_STATUS), 2u);
    ASSERT_EQ(flash_on_assistant_af(h, 0, 300), 0);
    EXPECT_EQ(w.count_calls("ae_resume_expo_gain"), 1);
    frame();  // light off
    frame();  // reported
    EXPECT_EQ(w.md32(MD_STATUS), 3u);
    EXPECT_EQ(event_keys(), (std::vector<uint32_t>{111, 11}));
    ASSERT_EQ(w.awb_resumes.size(), 1u);
    EXPECT_EQ(priv()->assistant_af, 0);
    EXPECT_EQ(priv()->ae_resume_pending, 1);
    // A trigger during the resume is held until the AE is stable and 3 resume frames passed.
    scene(2000, 0, 20);
    trigger(1, 4);
    frame();
    frame();
    frame();
    EXPECT_EQ(priv()->flash_period, FLASH_DETECT);
    EXPECT_GE(lines_with("hold the ae trigger"), 3);
    scene(2000, 1, 20);
    frame();
    EXPECT_EQ(priv()->flash_period, PRE_FLASH_PREPARE);
}

TEST_F(FlashModule, StartCaptureDuringPreflashUnlocksAndSwitchesOff)
{
    trigger(1, 2);
    frame();
    frame();
    ASSERT_EQ(priv()->flash_period, PRE_FLASH);
    uint32_t capture[36] = {};
    capture[1] = 1;
    cmd(24, capture);
    EXPECT_EQ(lines_with("start capture on assistant af or preflash, error state!!!"), 1);
    EXPECT_EQ(w.calls.back().rfind("ae_set_lock 0", 0), 0u);
    EXPECT_EQ(event_keys().back(), 10u);  // {0, 1, 0}
    EXPECT_EQ(priv()->preflash_active, 0);
}

TEST_F(FlashModule, FrontCameraScreenFlash)
{
    struct Case {
        uint32_t stable;
        int stop_step;
        bool converged_once;
    };
    for (const Case &c : {Case{1, 11, false}, Case{0, 15, true}}) {
        SCOPED_TRACE(c.stable);
        ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
        w.inst[0].cam_id = 1;
        w.events.clear();
        init();
        const uint32_t any = 0;
        cmd(133, &any);
        w.set_md32(99680, c.stable);
        flash_priv_t *p = priv();
        int stopped_at = 0;
        for (int step = 1; step <= 20 && stopped_at == 0; step++) {
            ASSERT_EQ(algo_ops_flash.update_md(h, nullptr, w.md.data()), 0);
            if (step == 1) {
                EXPECT_EQ(w.md8(MD_AE_STATE), AE_STATE_SEARCHING);
            }
            ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
            ASSERT_EQ(w.thread_attr.loop(w.thread_attr.arg), 0);
            if (p->drak_raider_state == DARK_RAIDER_DONE)
                stopped_at = step;
        }
        EXPECT_EQ(stopped_at, c.stop_step);
        EXPECT_EQ(p->converged_once != 0, c.converged_once);
        // The screen-flash result goes to the application processor: {0, 4, 0}.
        ASSERT_FALSE(w.events.empty());
        EXPECT_EQ(w.events.back().flash_mode, 4u);
        EXPECT_EQ(w.event_cams.back(), 1u);
        // After the capture the LCD compensation holds for five frames.
        p->calib.lv_threshold = -1000;  // the scene alone would not ask for it
        uint32_t capture[36] = {};
        cmd(25, capture);
        std::vector<uint8_t> lcd;
        for (int i = 0; i < 7; i++) {
            ASSERT_EQ(algo_ops_flash.update_md(h, nullptr, w.md.data()), 0);
            lcd.push_back(w.md8(MD_LCD));
        }
        EXPECT_EQ(lcd, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0}));
        EXPECT_EQ(w.md8(MD_STATE), 0);
    }
}

// The handle made by the first init stays: a later init, whatever its
// instance, returns 0 and changes nothing.
TEST_F(FlashModule, RepeatedInitKeepsTheHandleForAnyInstance)
{
    algo_handle_t *const made = h;
    for (uint32_t i : {1u, ALGO_INST_NUM}) {
        EXPECT_EQ(algo_ops_flash.init(&h, i, &w.inst[0]), 0) << i;
        EXPECT_EQ(h, made) << i;
    }
    EXPECT_EQ(h->inst_map[1], nullptr) << "the repeated init stores nothing";
}

TEST_F(FlashModule, MissingPiecesAreRefused)
{
    uint8_t params[8] = {};
    algo_handle_t *none = nullptr;
    EXPECT_EQ(algo_ops_flash.init(&none, 0, nullptr), -1);
    w.inst[1].chromatix = nullptr;
    EXPECT_EQ(algo_ops_flash.init(&none, 1, &w.inst[1]), -1);
    EXPECT_EQ(algo_ops_flash.deinit(&none), -1);
    EXPECT_EQ(algo_ops_flash.schedule(nullptr, w.pt.get(), nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(algo_ops_flash.schedule(h, nullptr, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(algo_ops_flash.update_md(h, nullptr, nullptr), -1);
    EXPECT_EQ(algo_ops_flash.process_cmd(nullptr, 12, params, nullptr), -1);
    EXPECT_EQ(algo_ops_flash.process_cmd(h, 12, nullptr, nullptr), -1);
    EXPECT_EQ(flash_on_assistant_af(nullptr, 1, 0), -1);
    core_fakes::fail_allocs(1);
    EXPECT_EQ(algo_ops_flash.init(&none, 0, &w.inst[0]), -1);
    EXPECT_EQ(none, nullptr);
}

}  // namespace

namespace {
// The core's face flag follows the face list of the main camera's statistics
// table at each schedule: a face in view during the preflash shows as the
// face-seen byte of the flash record; without one it stays 0.
TEST_F(FlashModule, FaceInViewDuringThePreflashReachesTheFlashRecord)
{
    for (int faces : {1, 0}) {
        SCOPED_TRACE(faces);
        if (faces == 0) {
            ASSERT_EQ(algo_ops_flash.deinit(&h), 0);
            init();
        }
        w.pt[0].tbl_fd.facePosFE.count = static_cast<uint8_t>(faces);
        w.pt[0].tbl_fd.facePosFE.posArray[2] = w.pt[0].tbl_fd.facePosFE.posArray[3] = 100;
        trigger(1, 7);
        run_to_main_flash();
        ASSERT_EQ(priv()->flash_period, MAIN_FLASH);
        ASSERT_NE(rc()->face_flag, nullptr);
        EXPECT_EQ(*rc()->face_flag, faces);
        frame();  // the record of the finished sequence
        EXPECT_EQ(rc()->face_seen, faces);
        EXPECT_EQ(w.md8(ALGO_MD_FLASH_INFO + 56), faces);
    }
    // The flag is refreshed at every schedule.
    w.pt[0].tbl_fd.facePosFE.count = 3;
    ASSERT_EQ(algo_ops_flash.schedule(h, w.pt.get(), nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(*rc()->face_flag, 1);
}
}  // namespace
