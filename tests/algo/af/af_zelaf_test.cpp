// The focus state machine against a scripted AF core, a recording notify table
// and a device table that only knows the lens code.
#include <cstring>
#include <deque>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/af_fakes.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zelaf.h"

namespace {

using Report = std::tuple<int32_t, int32_t, int32_t>;   // (mode, trigger id, result)

struct Harness;
// The callbacks put into the tables below capture nothing, so they reach the test's script and
// recorders through this pointer. The constructor sets it, which allows one live harness at a
// time: a second one would take over the first one's callbacks.
Harness *g_h;

// Owns the context and the three tables the ZelAF under test works on, plus the script and the
// recorders behind their callbacks. A test fills the script, drives the zel_ functions, then
// compares the recorded reports and the state in af.
struct Harness {
    af_adapter_context_t *ctx = new af_adapter_context_t{};
    ZelAFDeviceImpl dev{};
    AFNotifyImpl notify{};
    zel_afcore_t core{};
    ZelAF *af = nullptr;

    std::vector<Report> reports;
    std::vector<int32_t> stable_times;
    std::vector<int32_t> do_af_types;
    std::deque<int32_t> results;   // what af_return_af_result answers after each af_doAF
    // Sticky: once the results queue is empty, af_doAF leaves the last value here and later reads
    // answer it again.
    int32_t result = AF_FOCUS_INACTIVE;
    int init_calls = 0, init_fail = 0, stop_calls = 0, switch_calls = 0;

    Harness()
    {
        g_h = this;
        dev.context = ctx;
        // Index 0 reads the first lens and any other index the second, so an odd index cannot read
        // past slot 1.
        dev.af_get_current_vcm_code = [](ZelAFDeviceImpl *d, int32_t i) -> int {
            return d->context->current_code[i == 0 ? 0 : 1];
        };
        notify.context = ctx;
        notify.AF_result = [](AFNotifyImpl *, int32_t m, int32_t id, int32_t r) { g_h->reports.emplace_back(m, id, r); };
        notify.vcm_stable_time = [](AFNotifyImpl *, int32_t t) { g_h->stable_times.push_back(t); };
        // Fails as many times as init_fail says, counting it down: with 1, the first call answers
        // -1 and the second 0. init_calls counts both.
        core.af_smartAF_init = [](zel_afcore_t *) -> int {
            g_h->init_calls++;
            return g_h->init_fail > 0 ? (g_h->init_fail--, -1) : 0;
        };
        // Moves the script on by one result per call. The verdict is read separately through
        // af_return_af_result, so the call itself answers 0 even when the scripted result is a
        // failure.
        core.af_doAF = [](zel_afcore_t *, int32_t type) -> int {
            g_h->do_af_types.push_back(type);
            if (!g_h->results.empty()) {
                g_h->result = g_h->results.front();
                g_h->results.pop_front();
            }
            return 0;
        };
        core.af_return_af_result = [](zel_afcore_t *) -> int { return g_h->result; };
        core.af_stop_focus_process = [](zel_afcore_t *) -> int { return g_h->stop_calls++, 0; };
        core.af_set_stopped_state = [](zel_afcore_t *) -> int { return 0; };
        zel_construct(&af);
        zel_create(af, &core, &dev, &notify);
    }
    ~Harness()
    {
        // The ZelAF goes first, while the context that dev and notify point at still exists. The
        // tables are members and outlive this body.
        zel_deconstruct(af);
        delete ctx;
    }
    void frames(int n = 1)
    {
        for (int i = 0; i < n; i++)
            zel_onFrame(af);
    }
    // Mode set and its first frame run, reports cleared.
    void start_in(int32_t mode)
    {
        // The frame is needed because the core is initialised from zel_onFrame, not from the mode
        // change. stable_times, results and result are left alone, so a test that counts settle
        // times clears them itself.
        zel_changeFocusMode(af, mode);
        frames();
        reports.clear();
        do_af_types.clear();
    }
};

// The harness is a member and is therefore built before SetUp: the fakes are reset after
// zel_create has run, not before it.
class ZelAf : public ::testing::Test {
protected:
    void SetUp() override { af_fakes::reset(); }
    Harness h;
};

TEST_F(ZelAf, OffModeReportsInactiveOnceOnEntry)
{
    // Three frames but one report: the inactive report belongs to entering the mode, not to each
    // frame in it. The id is -1 because no trigger is behind it.
    h.frames(3);
    EXPECT_EQ(h.reports, (std::vector<Report>{{ZEL_CONTROL_AF_MODE_OFF, -1, 3}}));
    EXPECT_TRUE(af_fakes::logged("zel_onFrame, af off mode will return"));
    EXPECT_EQ(h.init_calls, 0);

    h.reports.clear();
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_AUTO);
    h.frames();
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_OFF);
    h.frames(2);
    // Passing through auto mode may add reports of its own, so just the last one is compared.
    ASSERT_FALSE(h.reports.empty());
    EXPECT_EQ(h.reports.back(), Report(ZEL_CONTROL_AF_MODE_OFF, -1, 3));
}

TEST_F(ZelAf, AutoTriggerReportsScanThenFocused)
{
    h.start_in(ZEL_CONTROL_AF_MODE_AUTO);
    // The notify call reports the scan at once, before zel_autoFocus has started anything.
    zel_autoFocus_notify(h.af, 7);
    EXPECT_EQ(h.reports, (std::vector<Report>{{1, 7, 2}}));
    zel_autoFocus(h.af, 7);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_START);
    h.results = {AF_FOCUS_SUCCEED};
    h.frames();
    // One frame takes the search from start to idle. The early notify gives the first scan report,
    // the start of the search the second, and AF_FOCUS_SUCCEED becomes result 1 under the same id
    // 7.
    EXPECT_EQ(h.reports, (std::vector<Report>{{1, 7, 2}, {1, 7, 2}, {1, 7, 1}}));
    EXPECT_EQ(h.do_af_types, std::vector<int32_t>{TAF});
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
}

TEST_F(ZelAf, FastFailEndsTheSearchWithoutAReport)
{
    h.start_in(ZEL_CONTROL_AF_MODE_MACRO);
    zel_autoFocus(h.af, 3);
    // Two unfinished steps and the fast failure take one frame each. Without a
    // zel_autoFocus_notify call there is no early scan report, which leaves the single one from
    // the start.
    h.results = {AF_FOCUS_PROCESSING, AF_FOCUS_PROCESSING, AF_FOCUS_FAIL_FAST};
    h.frames(3);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
    // Only the start's scan report: result 5 ends the search without a report.
    EXPECT_EQ(h.reports, (std::vector<Report>{{2, 3, 2}}));
    EXPECT_EQ(h.do_af_types, (std::vector<int32_t>{TAF, TAF, TAF}));
}

TEST_F(ZelAf, ContinuousVideoTriggerIsReportedAsAuto)
{
    h.start_in(ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO);
    // The report carries mode 1 and the trigger's id although mode 3 is set, and its result is 0,
    // where picture mode gives a passive scan report.
    zel_autoFocus_notify(h.af, 9);
    EXPECT_EQ(h.reports, (std::vector<Report>{{1, 9, 0}}));
    EXPECT_EQ(h.af->mCafTriggerPending, 0);
    zel_autoFocus(h.af, 9);
    // A trigger in a continuous mode goes straight to the searching state instead of
    // ZEL_FOCUS_START, and its steps ask the core for FCAF rather than TAF.
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_DOING_AF);
    h.results = {AF_FOCUS_PROCESSING, AF_FOCUS_SUCCEED};
    h.frames(2);
    EXPECT_EQ(h.do_af_types, (std::vector<int32_t>{FCAF, FCAF}));
    EXPECT_EQ(h.reports.back(), Report(1, 9, 1));
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_WAIT_CANCEL);
    // The harness keeps answering AF_FOCUS_SUCCEED here; the machine must hold the result until
    // the cancel and not fall back to continuous focus by itself.
    h.frames(2);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_WAIT_CANCEL);
    zel_cancelAutoFocus(h.af, 9);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
}

TEST_F(ZelAf, ContinuousPictureTriggerEarlyReportIsPassive)
{
    h.start_in(ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE);
    zel_autoFocus_notify(h.af, 4);
    // The early report uses the continuous mode and id -1. The final one switches to mode 1 and id
    // 4, so a failure comes out as (1, 4, 0).
    EXPECT_EQ(h.reports, (std::vector<Report>{{4, -1, 2}}));
    zel_autoFocus(h.af, 4);
    h.results = {AF_FOCUS_FAIL};
    h.frames();
    EXPECT_EQ(h.reports.back(), Report(1, 4, 0));
}

TEST_F(ZelAf, CancelEarlyReportInContinuousModeReportsFocused)
{
    h.start_in(ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE);
    zel_autoFocus(h.af, 5);
    // Cancelled before any frame ran. The list holds just this report, which shows that
    // zel_autoFocus adds none of its own in this mode.
    zel_cancelautoFocus_notify(h.af, 5);
    EXPECT_EQ(h.reports, (std::vector<Report>{{1, 5, 1}}));
    EXPECT_EQ(h.af->mCafTriggerPending, 0);
    // The search goes on with continuous steps and ends as a passive result.
    h.results = {AF_FOCUS_SUCCEED};
    h.frames();
    // With the trigger no longer pending the step type is CAF, not FCAF, and success leads to idle
    // instead of waiting for a cancel that has already come.
    EXPECT_EQ(h.do_af_types.back(), CAF);
    EXPECT_EQ(h.reports.back(), Report(4, -1, 1));
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
}

TEST_F(ZelAf, ContinuousCycleMovingCheckingSearching)
{
    h.start_in(ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_CAF_HOLDING);
    // One scripted result per frame drives the cycle: moving leads to checking (result 0),
    // processing to searching (result 2), and success to idle (result 1). All carry mode 4 and id
    // -1, since no trigger is involved.
    h.results = {AF_FOCUS_MOVING};
    h.frames();
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_CAF_CHECKING);
    EXPECT_EQ(h.reports, (std::vector<Report>{{4, -1, 0}}));
    h.results = {AF_FOCUS_PROCESSING};
    h.frames();
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_DOING_AF);
    EXPECT_EQ(h.reports.back(), Report(4, -1, 2));
    h.results = {AF_FOCUS_SUCCEED};
    h.frames();
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
    EXPECT_EQ(h.reports.back(), Report(4, -1, 1));
    // Focus found without a search is reported as focused.
    h.results = {AF_FOCUS_MOVING};
    h.frames();
    h.results = {AF_FOCUS_CAF_FOCUSED};
    h.frames();
    EXPECT_EQ(h.reports.back(), Report(4, -1, 1));
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
}

TEST_F(ZelAf, ModeChangesAndInactiveReports)
{
    h.start_in(ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO);
    // Going from one continuous mode to the other raises no inactive notice, and the next frame
    // stays silent.
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE);
    EXPECT_EQ(h.af->mNeedNotifyInactive, 0);
    h.frames();
    EXPECT_TRUE(h.reports.empty());

    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_AUTO);
    // Coming from auto the notice is raised, although no frame ran in between. It must be the
    // first report of the next frame; others may follow it.
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE);
    EXPECT_EQ(h.af->mNeedNotifyInactive, 1);
    h.frames();
    ASSERT_FALSE(h.reports.empty());
    EXPECT_EQ(h.reports.front(), Report(4, -1, 3));

    // In the fast shot the new mode is recorded and the state kept.
    h.af->mFocusState = ZEL_FOCUS_FAST_SHOT;
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_AUTO);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_FAST_SHOT);
    EXPECT_EQ(h.af->mFocusMode, ZEL_CONTROL_AF_MODE_AUTO);

    // A value of 2 is refused and leaves the old setting, while 1 is stored.
    zel_setNearMMIMode(h.af, 2);
    EXPECT_EQ(h.af->mNearMMIMode, 0);
    zel_setNearMMIMode(h.af, 1);
    EXPECT_EQ(h.af->mNearMMIMode, 1);
}

TEST_F(ZelAf, LensSettlesOnTheThirdFrameAfterAMove)
{
    h.start_in(ZEL_CONTROL_AF_MODE_AUTO);
    h.ctx->vcm_settle[0] = 4;   // what a lens move leaves
    h.ctx->vcm_stable[0] = 0;
    h.ctx->vcm_stable[1] = 1;
    // Sampled after each frame, so the position in the vector is the frame number: the first lens
    // turns stable on the third entry and stays so, and the second, stable from the start, is not
    // disturbed.
    std::vector<int32_t> main_stable, aux_stable;
    for (int i = 0; i < 4; i++) {
        h.frames();
        main_stable.push_back(h.ctx->vcm_stable[0]);
        aux_stable.push_back(h.ctx->vcm_stable[1]);
    }
    EXPECT_EQ(main_stable, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(aux_stable, (std::vector<int32_t>{1, 1, 1, 1}));
}

TEST_F(ZelAf, SettleTimeReportedOnlyForAMovedLensAndAFinalResult)
{
    h.start_in(ZEL_CONTROL_AF_MODE_AUTO);
    h.stable_times.clear();
    zel_autoFocus(h.af, 1);
    h.results = {AF_FOCUS_PROCESSING, AF_FOCUS_SUCCEED};
    h.frames();
    // Changed between the two steps, so the unfinished first step sees code 0 and the successful
    // second one sees 300.
    h.ctx->current_code[0] = 300;   // the search moved the lens
    h.frames();
    // The scan report does not count, the focused one with a moved lens does.
    EXPECT_EQ(h.stable_times, std::vector<int32_t>{AF_VCM_STABLE_TIME});
    // The second search ends with the lens still at 300, the code already accounted for, so the
    // list stays at one entry.
    zel_autoFocus(h.af, 2);
    h.results = {AF_FOCUS_SUCCEED};
    h.frames();
    EXPECT_EQ(h.stable_times.size(), 1u);   // same code: no second report
}

TEST_F(ZelAf, CoreInitFailureRetriesNextFrame)
{
    // The first frame meets the failure and stays unstarted without a report; the second calls
    // init again, gets 0 and starts. That makes two init calls without a new mode change.
    h.init_fail = 1;
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_AUTO);
    h.frames();
    EXPECT_EQ(h.af->mAfStarted, 0);
    EXPECT_TRUE(h.reports.empty());
    EXPECT_TRUE(af_fakes::logged("af init failed, not do af"));
    h.frames();
    EXPECT_EQ(h.af->mAfStarted, 1);
    EXPECT_EQ(h.init_calls, 2);
}

// The single-camera core has no use-case switch operation.
TEST_F(ZelAf, MissingCoreOperationsAreSkipped)
{
    h.start_in(ZEL_CONTROL_AF_MODE_AUTO);
    // The harness zero-initialises the core table and fills in just some operations, so this one
    // is null and zel_handle_switch_uc has to return without calling it.
    ASSERT_EQ(h.core.af_handle_switch_uc, nullptr);
    zel_handle_switch_uc(h.af);
    zel_autoFocus(h.af, 1);
    h.results = {AF_FOCUS_PROCESSING};
    h.frames();
    // Stopping in the middle of a search closes the open trigger: the core is stopped once and id
    // 1 gets result 0, so its requester is not left waiting.
    zel_prepare4Stop(h.af);
    EXPECT_EQ(h.af->mFocusState, ZEL_FOCUS_IDLE);
    EXPECT_EQ(h.stop_calls, 1);
    EXPECT_EQ(h.reports.back(), Report(1, 1, 0));
    const auto m = af_fakes::mutexes();
    // Paths that return early because an operation is missing must still release the lock, which
    // an unequal count would show.
    EXPECT_EQ(m.lock, m.unlock);
}

TEST_F(ZelAf, NoCoreLogsEveryFrame)
{
    // Creates the same ZelAF a second time, now without a core, in place of the one the harness
    // gave it.
    zel_create(h.af, nullptr, &h.dev, &h.notify);
    zel_changeFocusMode(h.af, ZEL_CONTROL_AF_MODE_AUTO);
    h.frames(2);
    EXPECT_TRUE(af_fakes::logged("zel_onFrame, mAfcore == NULL"));
    EXPECT_TRUE(h.reports.empty());
    EXPECT_EQ(zel_mmi_pd_set_focus_rect(h.af, nullptr, 0), -1);
}

}  // namespace

namespace {

// The mode names are the modes' own names; anything outside 0..5 is "others".
TEST(ZelNames, ModeNames)
{
    // Besides the six modes, 6 and -1 test the values just outside either end of the range.
    const struct {
        int32_t mode;
        const char *name;
    } cases[] = {{0, "ZEL_CONTROL_AF_MODE_OFF"},
                 {1, "ZEL_CONTROL_AF_MODE_AUTO"},
                 {2, "ZEL_CONTROL_AF_MODE_MACRO"},
                 {3, "ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO"},
                 {4, "ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE"},
                 {5, "ZEL_CONTROL_AF_MODE_EDOF"},
                 {6, "others"},
                 {-1, "others"}};
    for (const auto &k : cases)
        EXPECT_STREQ(zel_focusModeStr(k.mode), k.name) << k.mode;
}

// The dispatch functions refuse a missing core: prepare says so, destroy
// answers -1 without a line.
TEST(AfCoreDispatch, NullCoreIsRefused)
{
    af_fakes::reset();
    EXPECT_EQ(zel_afcore_prepare(nullptr), -1);
    EXPECT_TRUE(af_fakes::logged_line("[E/fw] <zel_afcore_prepare,", "> zel_afcore_prepare error"));
    // Drops the line that prepare logged; otherwise the check that destroy logs nothing would fail
    // on it.
    core_fakes::lines().clear();
    EXPECT_EQ(zel_afcore_destroy(nullptr), -1);
    EXPECT_TRUE(core_fakes::lines().empty());
}

}  // namespace
