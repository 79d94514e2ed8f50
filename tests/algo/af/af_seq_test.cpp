// The special focus sequences of the state machine (fast shot, all focus,
// sequence manual focus, 7 cm contrast check) on a device table that records
// lens moves, windows and configurations, and a notify table that records
// the focus-stable and 7 cm reports.
#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/af_coord.h"
#include "algo/af/af_fakes.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_types.h"
#include "sensor/cis_dev.h"

namespace {

using Move = std::tuple<int32_t, int32_t, int32_t>;   // (flow, primary, secondary)

struct Bench;
// The table slots are plain function pointers, so their lambdas cannot capture anything and reach
// the recording bench through this pointer. Only one bench can be live at a time, as a second
// would take over the first one's calls.
Bench *g_b;

// Joins a real state machine to fake device, notify and core tables. Calls going out through the
// tables are appended to the vectors below, and answers coming back are taken from ae_stable, otp,
// otp_fail and top, which a test sets before it runs frames.
struct Bench {
    af_adapter_context_t *ctx = new af_adapter_context_t{};
    algo_inst_ctx_t inst[2]{};
    cis_dev_t sensor[2]{};
    ZelAFDeviceImpl dev{};
    AFNotifyImpl notify{};
    zel_afcore_t core{};
    ZelAF *af = nullptr;

    std::vector<Move> moves;
    std::vector<int32_t> stable;           // AF_stable reports
    std::vector<int32_t> results;          // AF_result reports (result only)
    std::vector<std::array<int32_t, 6>> reports_7cm;
    std::vector<std::tuple<int32_t, af_rect_t, int32_t>> windows;
    std::vector<int32_t> config_flows;
    std::vector<int32_t> ae_stable;        // per frame; 0 after the script ends
    // The next entry of ae_stable to hand out. It does not move while the script is empty, so the
    // frame run in the constructor uses up none of a script that a test sets later.
    size_t ae_i = 0;
    af_otp_record_t otp{};
    int otp_fail = 0;
    // The lens code each flow reports as its sharpest, indexed by flow: 0 for the first camera, 1
    // for the second.
    int32_t top[2] = {0, 0};

    Bench()
    {
        // Has to come before the frame at the end of this constructor, which may already call the
        // slots.
        g_b = this;
        dev.context = ctx;
        notify.context = ctx;
        ctx->inst_ctx[0] = &inst[0];
        inst[0].sensor = &sensor[0];
        inst[0].active = 1;
        ctx->preview_width = 1920;
        ctx->preview_height = 1080;
        dev.af_set_vcm_code = [](ZelAFDeviceImpl *, int32_t f, int32_t p, int32_t s) -> int {
            g_b->moves.emplace_back(f, p, s);
            return 0;
        };
        dev.af_get_ae_stable = [](ZelAFDeviceImpl *, int32_t) -> int {
            return g_b->ae_i < g_b->ae_stable.size() ? g_b->ae_stable[g_b->ae_i++] : 0;
        };
        dev.af_get_otp_data = [](ZelAFDeviceImpl *, void *otp) -> int {
            if (g_b->otp_fail)
                return -1;
            std::memcpy(otp, &g_b->otp, sizeof(g_b->otp));
            return 0;
        };
        dev.af_set_stat_area = [](ZelAFDeviceImpl *, int32_t f, const af_rect_t *r, int32_t i) -> int {
            g_b->windows.emplace_back(f, *r, i);
            return 0;
        };
        dev.af_set_algo_config = [](ZelAFDeviceImpl *, int32_t f, const void *c) -> int {
            const auto *cfg = static_cast<const af_algo_config_t *>(c);
            // Checked on every configuration sent, so a test that starts a check also proves that
            // a filled-in block arrives and not a zeroed one.
            EXPECT_EQ(cfg->filter_data.filter_x_h.value[1], -128);
            EXPECT_EQ(cfg->algo_param.hist_shift, 7);
            g_b->config_flows.push_back(f);
            return 0;
        };
        dev.af_get_camera_id = [](ZelAFDeviceImpl *, int32_t *n, int32_t *p, int32_t *s) -> int {
            *n = g_b->inst[1].sensor != nullptr ? 2 : 1;
            *p = 0;
            *s = 2;
            return 0;
        };
        notify.AF_stable = [](AFNotifyImpl *, int32_t v) { g_b->stable.push_back(v); };
        notify.AF_result = [](AFNotifyImpl *, int32_t, int32_t, int32_t r) { g_b->results.push_back(r); };
        notify.contrast_7cm_result = [](AFNotifyImpl *, const int32_t *r) {
            std::array<int32_t, 6> a;
            std::memcpy(a.data(), r, sizeof(int32_t) * 6);
            g_b->reports_7cm.push_back(a);
        };
        core.af_get_top_contrast = [](zel_afcore_t *, int32_t flow, int32_t *code) -> int {
            *code = g_b->top[flow];
            return 0;
        };
        core.af_smartAF_init = [](zel_afcore_t *) -> int { return 0; };
        core.af_doAF = [](zel_afcore_t *, int32_t) -> int { return 0; };
        // The core always says it is still working, so it never supplies a finished focus of its
        // own to mix with the reports of the sequences.
        core.af_return_af_result = [](zel_afcore_t *) -> int { return AF_FOCUS_PROCESSING; };
        core.af_stop_focus_process = [](zel_afcore_t *) -> int { return 0; };
        core.af_set_stopped_state = [](zel_afcore_t *) -> int { return 0; };
        zel_construct(&af);
        zel_create(af, &core, &dev, &notify);
        zel_changeFocusMode(af, ZEL_CONTROL_AF_MODE_AUTO);
        // One frame lets the mode change take effect. What it recorded is then dropped, so tests
        // can compare whole vectors of moves and results from an empty start.
        frame();
        moves.clear();
        results.clear();
    }
    ~Bench()
    {
        // The state machine goes first, because the tables it holds still point at the context
        // deleted next.
        zel_deconstruct(af);
        delete ctx;
    }
    // Attaches the second camera. Call it before starting a check, which asks for the camera count
    // and picks its flows from it.
    void dual()
    {
        ctx->inst_ctx[1] = &inst[1];
        inst[1].sensor = &sensor[1];
        inst[1].active = 1;
    }
    void frame(int n = 1)
    {
        for (int i = 0; i < n; i++)
            zel_onFrame(af);
    }
};

class Sequences : public ::testing::Test {
protected:
    // The bench is a member and so is built before this runs. The reset therefore also drops
    // whatever its constructor logged.
    void SetUp() override { af_fakes::reset(); }
    Bench b;
};

TEST_F(Sequences, FastShotReportsTwoFramesAfterAStableExposure)
{
    zel_setFastMode(b.af, 1, 345);
    zel_autoFocus(b.af, 4);
    EXPECT_EQ(b.af->mFocusState, ZEL_FOCUS_FAST_SHOT);
    b.ae_stable = {1, 1, 1, 1};
    b.frame();
    // Every stable frame shifts the history left and sets bit 1: 0 becomes 2, then 6, then 14. The
    // report comes with 14, that is, on the third stable frame in a row.
    EXPECT_EQ(b.af->mAeStableHistory, 2u);
    EXPECT_EQ(b.moves, (std::vector<Move>{{0, 345, 0}}));
    b.frame();
    EXPECT_EQ(b.af->mAeStableHistory, 6u);
    EXPECT_TRUE(b.results.empty());
    b.frame();
    EXPECT_EQ(b.af->mAeStableHistory, 14u);
    EXPECT_EQ(b.results, std::vector<int32_t>{AF_FOCUS_SUCCEED});
    EXPECT_EQ(b.moves.size(), 1u);   // the code is set once per mode change
    // A second trigger in fast-snapshot mode is reported at its first frame.
    zel_autoFocus(b.af, 5);
    b.frame();
    EXPECT_EQ(b.results.size(), 2u);
}

TEST_F(Sequences, FastShotWithoutAStableExposureReportsOnTheEighthFrame)
{
    zel_setFastMode(b.af, 1, 100);
    zel_autoFocus(b.af, 4);
    // With no script the exposure reads as unstable on every frame, so only the frame count can
    // end the wait.
    b.frame(7);
    EXPECT_TRUE(b.results.empty());
    b.frame();
    EXPECT_EQ(b.results.size(), 1u);
}

TEST_F(Sequences, AllFocusSavesTheCodeAndResumesOnRequest)
{
    zel_saveVcmCode(b.af, 120);
    zel_allFocusTrigger(b.af, 300);
    // The trigger itself reports unstable, before any frame has run. The lens moves on the first
    // frame and the stable report follows on the third.
    EXPECT_EQ(b.stable, std::vector<int32_t>{0});
    b.frame();
    EXPECT_EQ(b.moves, (std::vector<Move>{{0, 300, 0}}));
    b.frame();
    EXPECT_EQ(b.stable, std::vector<int32_t>{0});
    b.frame();
    EXPECT_EQ(b.stable, (std::vector<int32_t>{0, 1}));
    // A second capture before the resume keeps the first saved code.
    zel_saveVcmCode(b.af, 250);
    zel_allFocusTrigger(b.af, 310);
    b.frame(3);
    zel_resumeVcmCode(b.af);
    b.frame();
    // The lens returns to 120 and not to 250, because a save is ignored while an earlier one still
    // waits for its resume.
    EXPECT_EQ(b.moves.back(), Move(0, 120, 0));
    EXPECT_EQ(b.af->mCodeState, 0);
    // A resume with nothing saved changes nothing.
    zel_resumeVcmCode(b.af);
    EXPECT_TRUE(af_fakes::logged("unexpected state idle"));
    EXPECT_EQ(b.af->mCodeState, 0);
}

// The raw parameter block of a sequence: word 0 is the flow, word 2 the number of codes, and the
// codes start at word 3.
struct MfParams {
    int32_t words[36] = {};
};

TEST_F(Sequences, SequenceManualFocusOnBothLenses)
{
    MfParams p;
    p.words[0] = 2;   // both lenses
    p.words[1] = 7;
    p.words[2] = 5;   // two pairs; the fifth code is ignored
    const int32_t codes[5] = {100, 110, 200, 210, 999};
    std::memcpy(&p.words[3], codes, sizeof(codes));
    // The last two arguments are the codes the lenses go back to when the steps are done, which is
    // the third move expected below.
    zel_sequence_manual_focus_trigger(b.af, &p, 150, 160);
    EXPECT_EQ(b.af->mFocusState, ZEL_FOCUS_SEQUENCE_MF);
    EXPECT_EQ(b.af->mSequenceMfStepCnt, 2);
    b.frame(5);
    // On flow 2 the codes are used in pairs, primary then secondary, so five codes make 5 / 2 = 2
    // steps and 999 never reaches a lens.
    EXPECT_EQ(b.moves, (std::vector<Move>{{2, 100, 110}, {2, 200, 210}, {2, 150, 160}}));
    // Stable reports: trigger 0, step 0 (0, 1), step 1 (0, 1).
    EXPECT_EQ(b.stable, (std::vector<int32_t>{0, 0, 1, 0, 1}));
    EXPECT_EQ(b.af->mFocusState, ZEL_FOCUS_IDLE);
}

TEST_F(Sequences, SequenceManualFocusRefusals)
{
    MfParams p;
    p.words[0] = 0;
    p.words[2] = 19;
    zel_sequence_manual_focus_trigger(b.af, &p, 1, 2);
    EXPECT_TRUE(af_fakes::logged("invalid vcm_count=19, MAX_VCM_CODE_SIZE=18"));
    p.words[0] = 3;
    // The count is made valid again so that the flow is the only reason left to refuse.
    p.words[2] = 2;
    zel_sequence_manual_focus_trigger(b.af, &p, 1, 2);
    EXPECT_TRUE(af_fakes::logged("unexpected flow=3"));
    zel_sequence_manual_focus_trigger(b.af, nullptr, 1, 2);
    // Checked once after all three calls: none of the refusals may have entered the sequence
    // state.
    EXPECT_NE(b.af->mFocusState, ZEL_FOCUS_SEQUENCE_MF);
    // vcm_count 0 on flow 0 still makes one step with the first code word.
    p.words[0] = 0;
    p.words[2] = 0;
    p.words[3] = 444;
    zel_sequence_manual_focus_trigger(b.af, &p, 50, 0);
    b.frame(3);
    // On flow 0 the secondary code stays 0. The single step uses 444, then the lens returns to the
    // 50 given to the trigger.
    EXPECT_EQ(b.moves, (std::vector<Move>{{0, 444, 0}, {0, 50, 0}}));
}

TEST_F(Sequences, SevenCmFarCheckOnOneCamera)
{
    // The logged start code of -12 is 32 below this value. A lens code cannot go under 0, so the
    // move goes to 0 instead.
    b.otp.start = 20;   // infinity code 20: start code protected at 0
    b.ctx->mmi7cm_para[1] = 300;   // FCPrimary
    zel_startContrastValidate(b.af);
    EXPECT_TRUE(af_fakes::logged("startCode = -12, protected it"));
    EXPECT_EQ(b.moves, (std::vector<Move>{{0, 0, 0}}));
    ASSERT_EQ(b.windows.size(), 2u);
    const af_rect_t centre = std::get<1>(b.windows[1]);
    // The window is centred in the 1920 x 1080 preview: (1920 - 160) / 2 = 880 and (1080 - 160) /
    // 2 = 460.
    EXPECT_EQ(centre.left, 880);
    EXPECT_EQ(centre.top, 460);
    EXPECT_EQ(centre.width, 160);
    EXPECT_EQ(b.config_flows, std::vector<int32_t>{0});
    b.top[0] = 280;
    // Three frames must pass in silence; the report is due on the fourth.
    b.frame(3);
    EXPECT_TRUE(b.reports_7cm.empty());
    b.frame();
    ASSERT_EQ(b.reports_7cm.size(), 1u);
    // Words 2 and 3 belong to the first camera: its verdict and the code it found, 280 against a
    // limit of 300. Words 4 and 5 are the second camera's and stay 0 here.
    EXPECT_EQ(b.reports_7cm[0], (std::array<int32_t, 6>{1, 1, 1, 280, 0, 0}));
    EXPECT_EQ(b.af->mContrastValidatePending, 0);
}

TEST_F(Sequences, SevenCmNearCheckOnTwoCamerasPassesAtTheLimit)
{
    b.dual();
    b.otp.left[AF_OTP_INFINITE0].code = 90;
    b.otp.right[AF_OTP_INFINITE0].code = 0;
    zel_startContrastValidate(b.af);
    EXPECT_EQ(b.moves, (std::vector<Move>{{2, 90, 0}}));
    EXPECT_TRUE(af_fakes::logged("RightStartCode = 0, protected it"));
    EXPECT_EQ(b.config_flows, (std::vector<int32_t>{0, 1}));
    // Set after the start and still honoured in the report, so the near or far choice and its
    // limits are read when the result is judged.
    b.af->mFarNearFlag = 2;
    b.ctx->mmi7cm_para[2] = 400;   // NCPrimary
    b.ctx->mmi7cm_para[4] = 350;   // NCAux
    b.top[0] = 400;
    b.top[1] = 351;
    b.frame(4);
    ASSERT_EQ(b.reports_7cm.size(), 1u);
    // A code equal to its limit (400 against 400) gives verdict 0, and one step above (351 against
    // 350) gives 1.
    EXPECT_EQ(b.reports_7cm[0], (std::array<int32_t, 6>{2, 2, 0, 400, 1, 351}));
}

TEST_F(Sequences, SevenCmCheckWithoutOtpStaysArmed)
{
    b.otp_fail = 1;
    zel_startContrastValidate(b.af);
    EXPECT_TRUE(af_fakes::logged("get otp data failed"));
    EXPECT_TRUE(b.moves.empty());
    EXPECT_EQ(b.af->mContrastValidatePending, 1);
    b.frame(4);
    // The lens never moved, yet the check still ends in one report, so whoever waits for the
    // result is not left hanging.
    EXPECT_EQ(b.reports_7cm.size(), 1u);
}

TEST_F(Sequences, NoDeviceTableMovesNoCounter)
{
    zel_setFastMode(b.af, 1, 100);
    zel_autoFocus(b.af, 1);
    // Taken away after the trigger, so the fast-shot state is already entered when the frames find
    // no table.
    b.af->mAfdevice = nullptr;
    b.frame(2);
    EXPECT_EQ(b.af->mFastSnapFrameCnt, 0);
    EXPECT_TRUE(af_fakes::logged("Null mAfdevice in fast snap state"));
    // Put back before the bench is destroyed, so the state machine is taken down with its table in
    // place.
    b.af->mAfdevice = &b.dev;
}

}  // namespace
