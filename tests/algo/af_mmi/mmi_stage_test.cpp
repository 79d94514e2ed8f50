// Run state lifecycle, result combination, error stage, frame inputs, focus
// rectangle rules, frame waits, statistics windows and the top contrast.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "algo/core/core_fakes.h"
#include "mmi_fake.h"

using namespace mmi;
using Ctx = mmi_fake::TestCtx;

namespace {
// Owns a value-initialised core handle and two lens control records whose current codes differ,
// 111 and 222, so a test can tell which record a flow's start code came from. The handle holds
// pointers into this object's own array, so the object has to stay in place and outlive the core
// that is given the handle.
struct NormalCore {
    std::unique_ptr<ST_AF_DATA_HANDLE> h{new ST_AF_DATA_HANDLE()};
    af_ctrl ctrl[2]{};
    NormalCore()
    {
        ctrl[0].curr.code = 111;
        ctrl[1].curr.code = 222;
        h->af_ctrl[0] = &ctrl[0];
        h->af_ctrl[1] = &ctrl[1];
    }
};
}  // namespace

// Runs creation through its refusals first and a success last, all on the same core, so a refused
// call must leave the core fit for a later one. The tuning is then read from both sides, the
// context's copy and the caller's record.
TEST(MmiLife, CreateCopiesTheTuningWithItsOwnPointLightLevel)
{
    mmi_fake::reset();
    vcm_info_t v = mmi_fake::tuning();
    mmi_vcm_set_word(&v, VCM_POINT_LIGHT_TH, 1234);
    zel_afcore_t core{};
    zel_afcore_t *p = &core;
    // Each of the three arguments is null in turn while the other two are valid. All three
    // refusals write the same line, which is why one text is counted three times afterwards.
    EXPECT_EQ(OruMMICreate(nullptr, mmi_fake::table(), &v), -1);
    EXPECT_EQ(OruMMICreate(&p, nullptr, &v), -1);
    EXPECT_EQ(OruMMICreate(&p, mmi_fake::table(), nullptr), -1);
    EXPECT_EQ(mmi_fake::count_log("afcore,  afdevice or vcm_info is NULL"), 3);
    // Makes the allocation inside the next creation fail. That call has to return -1 with
    // mmi_context still null, because the successful creation below uses the same core.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(OruMMICreate(&p, mmi_fake::table(), &v), -1);
    EXPECT_EQ(core.mmi_context, nullptr);
    ASSERT_EQ(OruMMICreate(&p, mmi_fake::table(), &v), 0);
    afcore_context_mmi *c = mmi_ctx(&core);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dual, 1);
    EXPECT_EQ(mmi_vcm_word(c->sh.vcm, VCM_POINT_LIGHT_TH), 10000);
    // The caller's record still holds 1234 while the context's copy holds 10000, so the change was
    // made in the copy. Writing through to v would alter the tuning of whoever else uses that
    // record.
    EXPECT_EQ(mmi_vcm_word(&v, VCM_POINT_LIGHT_TH), 1234);
    EXPECT_EQ(mmi_fake::count_log("I'm changing the point light threashold: 1234->10000."), 1);
    OruMMIDestroy(&core);
    EXPECT_EQ(core.mmi_context, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// The initialisation takes the start codes from the handle's lens controls and each flow's range
// from the OTP codes. The uninitialisation then frees what it allocated and leaves the context
// record to OruMMIDestroy.
TEST(MmiLife, SmartAfInitComputesBothRangesAndStartCodes)
{
    mmi_fake::reset();
    NormalCore normal;
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    // Links the handle before the initialisation, since codes 111 and 222 are read from it during
    // that call.
    k.core.handle = normal.h.get();
    ASSERT_EQ(OruMMIPrepare(&k.core), 0);
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    afcore_context_mmi *c = k.c;
    EXPECT_EQ(c->cameraNum, 2);
    EXPECT_EQ(*c->sh.MStage, 0);
    ASSERT_NE(c->own.ctrl[0], nullptr);
    ASSERT_NE(c->own.ctrl[1], nullptr);
    EXPECT_EQ(c->own.ctrl[0]->state, 3);
    EXPECT_EQ(c->own.ctrl[0]->curr.code, 111u);
    EXPECT_EQ(c->own.ctrl[1]->curr.code, 222u);
    // OTP 200..600 and 220..660 widened by 32 and aligned to 16.
    const vcm_info_t *v0 = flow_vcm(c, 0), *v1 = flow_vcm(c, 1);
    EXPECT_EQ(c->own.ctrl[0]->otp.start, 200u);
    EXPECT_EQ(c->own.ctrl[1]->otp.end, 660u);
    // 200 less 32 is 168, which aligns down to 160. For flow 1, 220 less 32 is 188, which aligns
    // down to 176.
    EXPECT_EQ(v0->offsetInit, 160);
    EXPECT_EQ(v0->offsetInit % 16, 0);
    // The span that remains after offsetInit and strideOffset has to be a multiple of 32, so
    // fullRange cannot be changed without regard to the other two.
    EXPECT_EQ((v0->fullRange - v0->offsetInit - v0->strideOffset) % 32, 0);
    EXPECT_EQ(v1->offsetInit, 176);
    // With both flows initialised, the device's manual range is that of flow 1, not of flow 0.
    EXPECT_EQ(mmi_fake::dev().manual_range, std::make_pair(v1->offsetInit, v1->fullRange));
    OruMMISmartAFUninit(&k.core);
    EXPECT_EQ(c->own.ctrl[0], nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 1);  // the record only
    OruMMIDestroy(&k.core);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// The uninitialisation gives both AE locks back, and the pair says so: a
// stop that follows finds no lock of the MMI to give back again.
TEST(MmiLife, UninitReleasesBothAeLocksAndMarksThemReleased)
{
    mmi_fake::reset();
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    afcore_context_mmi *c = k.c;
    // Both flows are put into the held state with a lock state of 0, so the 3 expected later must
    // have been written by the uninitialisation.
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        *c->sh.aeLocked[f] = 1;
        *c->sh.aeLockState[f] = 0;
    }
    // Drops the lock calls recorded so far, so the list compared below holds nothing but what the
    // uninitialisation sent.
    mmi_fake::dev().ae_locks.clear();
    OruMMISmartAFUninit(&k.core);
    // Each pair is the flow and the lock value, 0 meaning release. The comparison also fixes the
    // order, flow 0 before flow 1, and would fail on a repeated release.
    const std::vector<std::pair<int32_t, int32_t>> released = {{0, 0}, {1, 0}};
    EXPECT_EQ(mmi_fake::dev().ae_locks, released);
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        EXPECT_EQ(*c->sh.aeLocked[f], 0) << f;
        EXPECT_EQ(*c->sh.aeLockState[f], 3) << f;
    }
    // The stop finds aeLocked at 0 for both flows and so sends nothing: the recorded list stays at
    // two entries and the line about unlocking in the stop is not written.
    OruMMIAFStopFocusProcess(&k.core);
    EXPECT_EQ(mmi_fake::dev().ae_locks, released);
    EXPECT_EQ(mmi_fake::count_log("AE lock un in stop focus"), 0);
    OruMMIDestroy(&k.core);
}

// With one camera whose primary id is 2, flow 0 works with what is otherwise flow 1's data. Start
// code and OTP range must swap together, or a lens would be driven within the other one's limits.
TEST(MmiLife, OneCameraWithPrimaryIdTwoSwapsTheFlows)
{
    mmi_fake::reset();
    NormalCore normal;
    mmi_fake::dev().camera_count = 1;
    mmi_fake::dev().camera_pri = 2;
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    k.core.handle = normal.h.get();
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    // In the two-camera case flow 0 gets 111 and an OTP start of 200. Here it gets 222 and 220,
    // and flow 1 gets the values flow 0 had.
    EXPECT_EQ(k.c->own.ctrl[0]->curr.code, 222u);
    EXPECT_EQ(k.c->own.ctrl[1]->curr.code, 111u);
    EXPECT_EQ(k.c->own.ctrl[0]->otp.start, 220u);
    EXPECT_EQ(k.c->own.ctrl[1]->otp.start, 200u);
    EXPECT_EQ(mmi_fake::count_log("swap otp"), 1);
    OruMMISmartAFUninit(&k.core);
    OruMMIDestroy(&k.core);
}

// Each row is illegal for its own reason: a start of 0, an end of 1024, an end equal to the start,
// and an end below the start. One bad code discards the pair, so the good 600 in the first row is
// not kept.
TEST(MmiLife, IllegalOtpFallsBackToTheDefaultRange)
{
    const struct {
        uint16_t inf, mac;
    } cases[] = {{0, 600}, {200, 1024}, {600, 600}, {700, 300}};
    for (const auto &bad : cases) {
        mmi_fake::reset();
        // Entries 0 and 3 of the left table supply the start and end code of flow 0. They have to
        // be set after the reset and before the initialisation that reads them.
        mmi_fake::dev().otp.left[0].code = bad.inf;
        mmi_fake::dev().otp.left[3].code = bad.mac;
        mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
        ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
        EXPECT_EQ(k.c->own.ctrl[0]->otp.start, 0x90u) << bad.inf;
        EXPECT_EQ(k.c->own.ctrl[0]->otp.end, 0x300u) << bad.mac;
        // The default start is widened like a measured one: 0x90 is 144, and 144 less 32 is 112,
        // already a multiple of 16.
        EXPECT_EQ(flow_vcm(k.c, 0)->offsetInit, 0x90 - 32);
        EXPECT_EQ(mmi_fake::count_log("illegal OTP data"), 1);
        OruMMISmartAFUninit(&k.core);
        OruMMIDestroy(&k.core);
    }
}

// Lets the initialisation fail at three different points: the camera query, the OTP read and an
// allocation. The first and last check the error flag that later frames look at, and the block
// counts show that a failure part of the way leaves nothing allocated behind.
TEST(MmiLife, SmartAfInitFailuresFreeTheRecordsAndMarkTheError)
{
    mmi_fake::reset();
    mmi_fake::dev().camera_ret = -1;
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    EXPECT_EQ(OruMMIAFSmartAFInit(&k.core), -1);
    EXPECT_EQ(*k.c->sh.bSmartAFInitError, 1);
    EXPECT_EQ(k.c->own.ctrl[0], nullptr);
    // The one live block is the context record. It survives the failed initialisation because the
    // frames below still run on it and OruMMIDestroy frees it.
    EXPECT_EQ(core_fakes::live_blocks(), 1);
    EXPECT_EQ(mmi_fake::count_log("get_camera_info error!"), 1);
    // Every frame then runs the error stage.
    mmi_fake::dev().camera_ret = 0;
    // The device answers properly again, yet the frame still takes the error path, because
    // bSmartAFInitError is remembered from the failed initialisation. The call itself returns 0,
    // so the failure does not show in its return value.
    EXPECT_EQ(OruMMIAF(&k.core, CAF), 0);
    EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFGetInfo: smartAF_Init error!"), 1);
    EXPECT_EQ(*k.c->sh.MStage, 0);  // the error stage restarted the run in the same call
    OruMMIDestroy(&k.core);

    mmi_fake::reset();
    mmi_fake::dev().otp_ret = -1;
    k = mmi_fake::make_dual(mmi_fake::tuning());
    EXPECT_EQ(OruMMIAFSmartAFInit(&k.core), -1);
    EXPECT_EQ(mmi_fake::count_log("OTP interface is not right"), 1);
    OruMMIDestroy(&k.core);

    mmi_fake::reset();
    k = mmi_fake::make_dual(mmi_fake::tuning());
    // Armed after make_dual, so the failure falls inside the initialisation and not inside the
    // creation of the context.
    core_fakes::fail_alloc_at(1);  // the first af_ctrl's tuning area
    EXPECT_EQ(OruMMIAFSmartAFInit(&k.core), -1);
    EXPECT_EQ(*k.c->sh.bSmartAFInitError, 1);
    EXPECT_EQ(mmi_fake::count_log("Memory malloc fail"), 1);
    OruMMIDestroy(&k.core);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// Checks how two flow results become one. 7 wins over everything, then 8, then 0, then 2, and 1
// comes out when both flows report 1. So (8, 7) gives 7, (0, 8) gives 8, (2, 0) gives 0 and (1, 2)
// gives 2.
TEST(MmiLife, ResultsCombineWithSevenAndEightDominating)
{
    Ctx k;
    zel_afcore_t core{};
    // The core borrows the context that k owns, so this test must not pass the core to
    // OruMMIDestroy.
    core.mmi_context = &k.c;
    const struct {
        int32_t a, b, f;
    } cases[] = {{7, 1, 7}, {1, 7, 7}, {8, 1, 8}, {8, 7, 7}, {0, 1, 0},
                 {2, 0, 0}, {1, 1, 1}, {1, 2, 2}, {2, 2, 2}, {0, 8, 8}};
    for (const auto &c : cases) {
        *k.c.sh.mResult[0] = c.a;
        *k.c.sh.mResult[1] = c.b;
        EXPECT_EQ(OruMMIAFReturnAFResult(&core), c.f) << c.a << "," << c.b;
    }
    // One camera or video mode: the current flow's result stands for both.
    k.c.cameraNum = 1;
    *k.c.sh.mResult[0] = 1;
    *k.c.sh.mResult[1] = 7;
    // Combined by the table above, 1 and 7 would give 7. With one camera the second flow's 7 is
    // left out and the result is 1.
    EXPECT_EQ(OruMMIAFReturnAFResult(&core), 1);
    k.c.cameraNum = 2;
    k.c.bVideoMode = 1;
    *k.c.sh.mResult[0] = 0;
    *k.c.sh.mResult[1] = 1;
    EXPECT_EQ(OruMMIAFReturnAFResult(&core), 0);
    OruMMIAFSetForcedResult(&core, 1);
    // The forced result of 1 does not reach the flow's stored result, which keeps its 0.
    EXPECT_EQ(*k.c.sh.mResult[0], 0);
    OruMMIAFSetStoppedState(&core);
    EXPECT_EQ(k.c.bStoppedState, 1);
}

// The reported result depends on the focus state the error interrupts: a running continuous focus
// reports a failure, a single focus reports none. The restart also needs a legal preview size,
// which the loop at the end takes away.
TEST(MmiLife, ErrorStageReportsAndRestarts)
{
    Ctx k;
    *k.c.sh.MStage = MMI_STAGE_ERROR;
    *k.c.sh.eFocusState = FOCUS_STATE_RUNNING;
    MMIAFError(0, &k.c);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_FAIL);
    EXPECT_EQ(*k.c.sh.MStage, 0);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_STOPPED);
    // runStarted shows that the restart really went through the run initialisation and did not
    // merely set the stage number back.
    EXPECT_EQ(k.ctrl[0].runStarted, 1);
    *k.c.sh.MStage = MMI_STAGE_ERROR;
    *k.c.sh.eFocusState = FOCUS_STATE_SINGLE_RUNNING;
    MMIAFError(0, &k.c);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_NONE);
    // With a preview width of 0 or 4097 the run cannot be restarted, so the stage stays at the
    // error stage. The stage is set again on each pass, because a successful restart would have
    // cleared it.
    for (uint32_t bad : {0u, 4097u}) {
        mmi_fake::dev().preview_w = bad;
        *k.c.sh.MStage = MMI_STAGE_ERROR;
        MMIAFError(0, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_ERROR) << bad;
    }
}

// Flow 1 alone holds a lock here, so exactly one release for flow 1 is expected. A stop that
// released both flows regardless would fail the size check.
TEST(MmiLife, StopReleasesTheLocksTheRunHolds)
{
    Ctx k;
    zel_afcore_t core{};
    core.mmi_context = &k.c;
    *k.c.sh.aeLocked[1] = 1;
    *k.c.sh.bFocusEnded[0] = 1;
    k.c.bSceneChanged = 1;
    *k.c.sh.eFocusState = FOCUS_STATE_RUNNING;
    OruMMIAFStopFocusProcess(&core);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_STOPPED);
    ASSERT_EQ(mmi_fake::dev().ae_locks.size(), 1u);
    EXPECT_EQ(mmi_fake::dev().ae_locks[0], std::make_pair(1, 0));
    EXPECT_EQ(*k.c.sh.aeLockState[1], 3);
    EXPECT_EQ(*k.c.sh.bFocusEnded[0], 0);
    EXPECT_EQ(k.c.bSceneChanged, 0);
}

// ---- frame inputs ------------------------------------------------------------------------------------

namespace {
// Inputs that let a frame pass: a rectangle well inside the preview, and CAF as the last type. A
// CAF frame then sees no change of type, while a TAF frame does and releases the AE locks because
// of it.
void ready_inputs(Ctx &k)
{
    k.c.lastAFType = CAF;
    mmi_fake::dev().focus_rect = af_rect_t{200, 150, 100, 80};
}
}  // namespace

// A width or height of 159 is too small for both variants, while a width of 4097 is refused by the
// dual-camera variant and accepted by the single-camera one. Stage 1 means the frame goes on,
// stage 5 that it was refused.
TEST(MmiInputs, PreviewSizeRulesPerVariant)
{
    const struct {
        int32_t dual;
        uint32_t w, h;
        int32_t stage;
    } cases[] = {{1, 640, 480, 1}, {1, 159, 480, 5}, {1, 640, 159, 5}, {1, 4097, 480, 5},
                 {1, 0, 480, 5},   {0, 4097, 480, 1}, {0, 159, 480, 5}};
    for (const auto &c : cases) {
        Ctx k(c.dual);
        ready_inputs(k);
        mmi_fake::dev().preview_w = c.w;
        mmi_fake::dev().preview_h = c.h;
        MMIAFGetInfo(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, c.stage) << c.dual << " " << c.w << "x" << c.h;
    }
}

// Gain, exposure and crop size are mandatory, so a bad one sends the frame to the error stage.
// Frame rate and track mode have fallbacks and let the frame go on to the trigger stage.
TEST(MmiInputs, MandatoryInputsFailTheFrameOthersFallBack)
{
    {
        Ctx k;
        ready_inputs(k);
        // A gain of 0 is refused at the input, where it can still be reported; the contrast is
        // later normalised by the gain.
        mmi_fake::dev().gain = 0;
        MMIAFGetInfo(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_ERROR);
        EXPECT_EQ(mmi_fake::count_log("[MMI]OruMMIAFGetDeviceAer: illegal ae_gain 0"), 1);
    }
    {
        Ctx k(0);
        ready_inputs(k);
        mmi_fake::dev().exposure_ret = -1;
        MMIAFGetInfo(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_ERROR);
        EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFGetDeviceAer: illegal af_get_actual_exposure"), 1);
    }
    {
        Ctx k;
        ready_inputs(k);
        mmi_fake::dev().crop_w = 0;
        MMIAFGetInfo(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_ERROR);
    }
    {
        Ctx k;
        ready_inputs(k);
        mmi_fake::dev().fps = -1;
        mmi_fake::dev().track_ret = -1;
        mmi_fake::dev().track_mode = 1;
        MMIAFGetInfo(0, TAF, &k.c);
        EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_TRIGGER);
        EXPECT_EQ(*k.c.sh.fps, 30);
        // The device holds track mode 1 but its read fails, so the mode must become 0 and not keep
        // the value from the failed call.
        EXPECT_EQ(k.c.focus[0].trackMode, 0);
        EXPECT_EQ(*k.c.sh.iso, 32);
        EXPECT_EQ(*k.c.sh.eAFType, TAF);
        // The AF type changed from CAF: AE of both flows released.
        EXPECT_EQ(mmi_fake::dev().ae_locks.size(), 2u);
        // Search steps forced to 16 for both flows.
        k.vcm[1].coarseStep = 40;
        MMIAFGetInfo(0, TAF, &k.c);
        // The call was made for flow 0, yet flow 1's coarse step of 40 is back at 16: one frame of
        // either flow sets the steps of both.
        EXPECT_EQ(k.vcm[1].coarseStep, 16);
    }
}

TEST(MmiInputs, GsensorZerosBecomeGravityAndEmptyReadsKeepTheLastSample)
{
    Ctx k;
    MMIAFDeviceCheckSensor(&k.c);
    EXPECT_EQ(k.c.sh.gsensor->xyz[0][2], 980);
    mmi_fake::dev().gsensor.count = 1;
    mmi_fake::dev().gsensor.xyz[0][0] = 12;
    mmi_fake::dev().gsensor.xyz[0][2] = 950;
    MMIAFDeviceCheckSensor(&k.c);
    EXPECT_EQ(k.c.sh.gsensor->xyz[0][0], 12);
    // An empty read has no sample at all, unlike the read of zeros at the start. It must leave 12
    // and 950 in place and not put the gravity value of 980 over them.
    mmi_fake::dev().gsensor = af_motion_samples_t{};
    MMIAFDeviceCheckSensor(&k.c);
    EXPECT_EQ(k.c.sh.gsensor->xyz[0][0], 12);
    EXPECT_EQ(k.c.sh.gsensor->xyz[0][2], 950);
}

// The expected values follow from the 640 by 480 preview. A centred side of 160 starts at (640 -
// 160) / 2 = 240 and (480 - 160) / 2 = 160; a centred side of 140 starts at 250 and 170. The face
// moved inside is first widened from 3 to 10 and then put at 640 - 11 = 629.
TEST(MmiInputs, RectangleRules)
{
    const struct {
        af_rect_t in;
        int32_t face, track;
        af_rect_t out;
    } cases[] = {
        {{200, 150, 100, 80}, 0, 0, {200, 150, 100, 80}},  // kept
        {{200, 150, 0, 80}, 0, 0, {240, 160, 160, 160}},   // no rectangle: centred 160
        {{200, 150, 10, 80}, 0, 0, {250, 170, 140, 140}},  // too small: centred 140
        {{200, 150, 10, 80}, 1, 1, {200, 150, 10, 80}},    // a tracked face keeps it
        {{635, 150, 3, 80}, 1, 2, {629, 150, 10, 80}},     // moved inside the preview
        {{600, 150, 100, 80}, 0, 0, {250, 150, 140, 80}},  // sticks out right: a 140 span
        {{0, 0, 640, 480}, 0, 0, {250, 170, 140, 140}},    // the whole preview
    };
    for (const auto &c : cases) {
        Ctx k;
        *k.c.sh.preview_width = 640;
        *k.c.sh.preview_height = 480;
        *k.c.sh.mFocusRect = c.in;
        *k.c.sh.bFaceDetect = c.face;
        // The track mode matters together with the face flag: the same 10-pixel width that is
        // replaced by a centred 140 without a face is kept when a face is tracked.
        k.c.focus[0].trackMode = c.track;
        MMIAFRectProtectAndEvalue(CAF, &k.c);
        const af_rect_t &r = *k.c.sh.rect_used;
        EXPECT_EQ(r.left, c.out.left) << c.in.left << "," << c.in.width;
        EXPECT_EQ(r.top, c.out.top) << c.in.left << "," << c.in.width;
        EXPECT_EQ(r.width, c.out.width) << c.in.left << "," << c.in.width;
        EXPECT_EQ(r.height, c.out.height) << c.in.left << "," << c.in.width;
        // pFocusRect has to point at rect_used itself, because the window set-up reads the
        // rectangle through this pointer. Debug word, evalRect and rect_used must all describe the
        // same rectangle.
        EXPECT_EQ(k.c.pFocusRect, k.c.sh.rect_used);
        EXPECT_EQ(k.c.sh.debug->value[MMI_DBG_RECT_USED + 2], c.out.width);
        EXPECT_EQ(memcmp(&k.c.evalRect, &r, sizeof(r)), 0);
        EXPECT_EQ(*k.c.sh.defaultWin[0], 160);
        EXPECT_EQ(*k.c.sh.defaultWin[1], 160);
    }
}

// The single camera goes on with a preview the size check calls illegal: a
// tracked face's 10-pixel side keeps its place on a preview of 2^31 pixels
// and more, as on any preview it fits in, and is moved in at the far edge.
TEST(MmiInputs, TrackedFaceSideOnAPreviewBeyond31Bits)
{
    // These widths turn negative when held in a signed 32-bit value, and left + 10 can pass the
    // signed limit as well. In the last row 0x7FFFFFFE + 10 is 0x80000008, beyond 0x80000005, so
    // the side moves to 0x80000005 - 11 = 0x7FFFFFFA. In the third row the sum is 0x7FFFFFFA,
    // which fits, so it stays.
    const struct {
        uint32_t pw;
        int32_t left, out;
    } cases[] = {
        {0xFFFFFFFFu, 100, 100},
        {0x80000000u, 100, 100},
        {0x80000005u, 0x7FFFFFF0, 0x7FFFFFF0},
        {0x80000005u, 0x7FFFFFFE, 0x7FFFFFFA},  // origin + 10 beyond the last pixel: size - 11
    };
    for (const auto &c : cases) {
        // Uses the single-camera variant, since the dual-camera one stops at widths above 4096.
        Ctx k(0);
        *k.c.sh.preview_width = c.pw;
        *k.c.sh.preview_height = 480;
        *k.c.sh.mFocusRect = af_rect_t{c.left, 150, 3, 80};
        *k.c.sh.bFaceDetect = 1;
        k.c.focus[0].trackMode = 2;
        MMIAFRectProtectAndEvalue(CAF, &k.c);
        EXPECT_EQ(k.c.sh.rect_used->left, c.out) << c.pw << " " << c.left;
        EXPECT_EQ(k.c.sh.rect_used->width, 10) << c.pw << " " << c.left;
    }
}

// A pending trigger with a source, here the scene change, holds back two frames with -1 and is
// confirmed on the third. The confirmation sets bTriggered and takes back bTriggerPending, so the
// same event does not trigger twice.
TEST(MmiInputs, TriggerIsConfirmedOnTheThirdCountedFrame)
{
    Ctx k;
    k.c.bTriggerPending = 1;
    k.c.bSceneChanged = 1;
    EXPECT_EQ(MMIAFDelayTrigger(CAF, &k.c), -1);
    EXPECT_EQ(MMIAFDelayTrigger(CAF, &k.c), -1);
    EXPECT_EQ(k.c.bTriggered, 0);
    EXPECT_EQ(MMIAFDelayTrigger(CAF, &k.c), 0);
    EXPECT_EQ(k.c.bTriggered, 1);
    EXPECT_EQ(k.c.bTriggerPending, 0);
    // Pending without a source: counts, neither waits nor confirms.
    k.c.bTriggered = 0;
    k.c.bTriggerPending = 1;
    k.c.bSceneChanged = 0;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(MMIAFDelayTrigger(CAF, &k.c), 0);
    // A count of 4 after four calls shows that the confirmation above set the counter back to 0;
    // otherwise the three earlier frames would still be in it.
    EXPECT_EQ(k.c.triggerDelayCnt, 4);
    EXPECT_EQ(k.c.bTriggered, 0);
    // LOCK never passes, but counts.
    EXPECT_EQ(MMIAFDelayTrigger(LOCK, &k.c), -1);
    EXPECT_EQ(k.c.triggerDelayCnt, 5);
    // Set-up wait: one skipped frame per count.
    k.c.setParaWaitFrames = 2;
    // A wait of 2 uses up two calls that answer -1, and the third passes.
    EXPECT_EQ(MMIAFWaitFramesInSetPara(&k.c), -1);
    EXPECT_EQ(MMIAFWaitFramesInSetPara(&k.c), -1);
    EXPECT_EQ(MMIAFWaitFramesInSetPara(&k.c), 0);
}

// During the focus stages a frame that passes is followed by one that waits. The sequence below is
// pass, wait, pass; the fourth call would wait, but the skip flag lets it through.
TEST(MmiInputs, EveryOtherFrameWaitAndItsSkip)
{
    for (int32_t dual : {1, 0}) {
        Ctx k(dual);
        *k.c.sh.focusStage[0] = 4;
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), 0);
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), -1);
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), 0);
        *k.c.sh.bCoarseSkipFrame[0] = 1;
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), 0);
        // The skip flag is used up by the frame it lets through, so the call after it waits again.
        EXPECT_EQ(*k.c.sh.bCoarseSkipFrame[0], 0);
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), -1);
        k.ctrl[0].single_frame_af = 1;
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), 0);
        *k.c.sh.focusStage[0] = 1;
        *k.c.sh.bFocusEnded[0] = 1;
        // Once the focus of a flow has ended, the dual-camera variant keeps it waiting while the
        // single-camera variant lets the frame through.
        EXPECT_EQ(MMIAFWaitFramesInFocus(0, &k.c), dual ? -1 : 0);
    }
}

// ---- windows -----------------------------------------------------------------------------------------

TEST(MmiWindows, CentreThirdAndOneFilterConfiguration)
{
    Ctx k;
    *k.c.sh.rect_used = af_rect_t{300, 200, 90, 60};
    k.c.pFocusRect = k.c.sh.rect_used;
    k.c.bAlgoConfigPending = 1;
    ASSERT_EQ(MMIAFContrastSetWindow(&k.c), 0);
    // The centre window is the middle third of the rectangle: 90 by 60 gives 30 by 20, starting
    // one third in, at 300 + 30 = 330 and 200 + 20 = 220.
    EXPECT_EQ(k.c.stCenterWin.left, 330);
    EXPECT_EQ(k.c.stCenterWin.top, 220);
    EXPECT_EQ(k.c.stCenterWin.width, 30);
    EXPECT_EQ(k.c.stCenterWin.height, 20);
    const auto &d = mmi_fake::dev();
    ASSERT_EQ(d.algo_configs.size(), 1u);
    EXPECT_EQ(d.algo_configs[0], 0);
    EXPECT_EQ(d.hist_windows.size(), 2u);
    ASSERT_EQ(d.areas.size(), 4u);  // window 1 of both flows, then window 2 of both
    EXPECT_EQ(d.areas[1].flow, 1);
    EXPECT_EQ(d.areas[1].index, 1);
    EXPECT_EQ(d.areas[3].index, 2);
    // Compared as raw bytes from the start of the configuration, so both the order and the width
    // of its members count. A change of the structure's layout shows up here even if each value is
    // still set.
    const int32_t expect[26] = {0, 64, 128, 64, 0, 0, -128, 0, 128, 0, 0, -128, 0,
                                128, 0, 0, 64, 128, 64, 0, 0, 0, 0, 1, 1, 7};
    EXPECT_EQ(memcmp(&d.last_config, expect, sizeof(expect)), 0);
    EXPECT_EQ(memcmp(&k.c.stFocusWin, k.c.sh.rect_used, sizeof(af_rect_t)), 0);
    ASSERT_EQ(MMIAFContrastSetWindow(&k.c), 0);
    // The first call used up bAlgoConfigPending, so the second one sets the windows again without
    // sending the filter configuration.
    EXPECT_EQ(mmi_fake::dev().algo_configs.size(), 1u);
    mmi_fake::dev().hist_ret = -1;
    // A failed histogram window ends the set-up with -1 and also moves the run to the error stage,
    // so the next stage does not work on statistics of an old window.
    EXPECT_EQ(MMIAFContrastSetWindow(&k.c), -1);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_ERROR);
    EXPECT_EQ(mmi_fake::count_log("[MMI]OruMMIAFSetWindow: err in af_set_hist_window"), 1);
}

// Covers one direct contrast query outside a focus run: the value itself, a call without a result
// address, inputs that prevent a result, and extreme crop sizes.
TEST(MmiWindows, TopContrastNormalisesByGainAndExposure)
{
    mmi_fake::reset();
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    auto &d = mmi_fake::dev();
    d.use_raw = true;
    d.raw_fv1 = 2560000;  // x 10 / 25600 = 1000
    d.gain = 512;
    d.exposure = 10000;  // factor 2: / 4
    // The result starts at a value the computation does not give here, so a later -5 proves that
    // nothing was stored.
    int32_t result = -5;
    EXPECT_EQ(oru_af_get_top_contrast(&k.core, 0, &result), 0);
    // The factor of 2 enters squared: 1000 / (2 * 2) = 250.
    EXPECT_EQ(result, 250);
    // With no rectangle set, the measurement uses the centred 160 window, whose left edge on a
    // 640-wide preview is 240.
    EXPECT_EQ(k.c->sh.mFocusRect->left, 240);
    EXPECT_EQ(k.c->pFocusRect, k.c->sh.mFocusRect);
    // No result address: every step runs (the measurement window is set, the
    // statistics copied, the lines logged) and only the store is left out.
    *k.c->sh.mFocusRect = af_rect_t{1, 2, 3, 4};
    k.c->pFocusRect = nullptr;
    // The earlier call has already written this line, so the count is taken first and the call
    // without an address must add exactly one.
    const int lines = mmi_fake::count_log("window 1 top_contrast_normalized_use_aeGain = 250");
    EXPECT_EQ(oru_af_get_top_contrast(&k.core, 0, nullptr), 0);
    EXPECT_EQ(k.c->sh.mFocusRect->left, 240);
    EXPECT_EQ(k.c->pFocusRect, k.c->sh.mFocusRect);
    EXPECT_EQ(mmi_fake::count_log("window 1 top_contrast_normalized_use_aeGain = 250"), lines + 1);
    // Each row spoils one input and keeps the other three good, so every refusal is tested alone:
    // preview width, gain, exposure read and statistics read.
    const struct {
        uint32_t pw;
        int32_t gain;
        int exp_ret;
        int stat_ret;
    } none[] = {{4097, 512, 0, 0}, {640, 0, 0, 0}, {640, 512, -1, 0}, {640, 512, 0, -1}};
    for (const auto &c : none) {
        d.preview_w = c.pw;
        d.gain = c.gain;
        d.exposure_ret = c.exp_ret;
        d.stat_ret = c.stat_ret;
        result = -5;
        oru_af_get_top_contrast(&k.core, 0, &result);
        EXPECT_EQ(result, -5) << c.pw << " " << c.gain << " " << c.exp_ret << " " << c.stat_ret;
    }
    // A crop region from the application processor far larger than the
    // preview: the window's raw area is held at the 32-bit limit, so the
    // contrast is still computed (and rounds to 0 here).
    d.preview_w = 640;
    d.gain = 512;
    d.exposure_ret = 0;
    d.stat_ret = 0;
    // The -1 fills all 32 bits and so acts as the largest unsigned side, beyond INT32_MAX.
    // Multiplying such sides would overflow 32 bits, and a wrapped area of 0 would be a division
    // by zero.
    for (int32_t crop : {INT32_MAX, -1}) {
        d.crop_w = d.crop_h = crop;
        result = -5;
        EXPECT_EQ(oru_af_get_top_contrast(&k.core, 0, &result), 0);
        EXPECT_EQ(result, 0) << crop;
    }
    // A crop side of 0 ends the call without a result, the size read kept.
    d.crop_w = 0;
    d.crop_h = 480;
    result = -5;
    oru_af_get_top_contrast(&k.core, 0, &result);
    EXPECT_EQ(result, -5);
    // The crop size is stored before it is checked, so the refused 0 and the good 480 can both be
    // read back.
    EXPECT_EQ(*k.c->sh.crop_width, 0u);
    EXPECT_EQ(*k.c->sh.crop_height, 480u);
    OruMMIDestroy(&k.core);
}

// ---- stage machine -----------------------------------------------------------------------------------

TEST(MmiMachine, DecisionsOfTheFocusStage)
{
    Ctx k;
    *k.c.sh.MStage = MMI_STAGE_DECIDE;
    *k.c.sh.eAFType = CAF;
    *k.c.sh.eFocusState = FOCUS_STATE_STOPPED;
    MMIAFDecideFocus(0, &k.c);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_DECIDE);
    *k.c.sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
    *k.c.sh.eFocusState = FOCUS_STATE_DETECTING;
    MMIAFDecideFocus(0, &k.c);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_UPDATE);
    *k.c.sh.eFocusMode = FOCUS_MODE_SINGLE;
    *k.c.sh.eFocusState = FOCUS_STATE_SINGLE_RUNNING;
    MMIAFDecideFocus(0, &k.c);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_FOCUS);
    // FCAF while detecting with nothing to focus: every held lock released.
    *k.c.sh.eAFType = FCAF;
    *k.c.sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
    *k.c.sh.eFocusState = FOCUS_STATE_DETECTING;
    *k.c.sh.aeLocked[0] = 1;
    *k.c.sh.aeLocked[1] = 1;
    MMIAFDecideFocus(0, &k.c);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_UPDATE);
    EXPECT_EQ(k.c.bAEUnlocked, 1);
    EXPECT_EQ(mmi_fake::dev().ae_locks.size(), 2u);
    // The same FCAF state as before, with a need for focus added. That alone turns the answer from
    // the update stage to the focus stage and moves the state from detecting to running.
    k.c.bNeedFocus = 1;
    MMIAFDecideFocus(0, &k.c);
    EXPECT_EQ(*k.c.sh.MStage, MMI_STAGE_FOCUS);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_RUNNING);
}

// The debug record must go out even when a frame ends early. The waiting frames and the LOCK frame
// all stop at stage 0, yet each adds one dump.
TEST(MmiMachine, DebugRecordGoesOutOnEveryCall)
{
    mmi_fake::reset();
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    // Both calls of the loop are used up by this wait, so the stage is still 0 afterwards.
    k.c->setParaWaitFrames = 2;
    k.c->evalRect = af_rect_t{1, 2, 3, 4};
    for (int i = 0; i < 2; i++)
        OruMMIAF(&k.core, CAF);
    EXPECT_EQ(mmi_fake::dev().dumps, 2);
    EXPECT_EQ(*k.c->sh.MStage, 0);
    const af_debug_info_t &r = mmi_fake::dev().last_dump;
    EXPECT_EQ(r.value[0], 1);
    // Words 13 to 16 carry the evaluation rectangle: its left, 1, is at 13 and its height, 4, at
    // 16. Distinct values in evalRect make a swapped member visible.
    EXPECT_EQ(r.value[13], 1);
    EXPECT_EQ(r.value[16], 4);
    EXPECT_EQ(r.value[17], 0);
    // LOCK calls never get past stage 0.
    OruMMIAF(&k.core, LOCK);
    EXPECT_EQ(*k.c->sh.MStage, 0);
    EXPECT_EQ(mmi_fake::dev().dumps, 3);
    OruMMISmartAFUninit(&k.core);
    OruMMIDestroy(&k.core);
}

namespace {

// The steps both variants run are written once; the dual-camera variant's
// lines carry the names its own copies have (OruMMIAFRunInit, ...), the
// single-camera variant's the plain names.
TEST(MmiLogNames, EachVariantsLinesCarryTheNameOfItsOwnStep)
{
    const char *steps[] = {"MMIAFRunInit",     "MMIAFRunCommonInit", "MMIAFError",     "MMIAFCheckSize",
                           "MMIAFGetDeviceAer", "MMIAFGetISPDATA",   "MMIAFRectCheck", "MMIAFRectProtectAndEvalue",
                           "MMIAFSetWindow",   "MMIFocusProcessEnd"};
    for (int32_t dual : {1, 0}) {
        SCOPED_TRACE(dual ? "dual" : "single");
        Ctx k(dual);
        MMIAFRunInit(0, &k.c);
        (void)MMIAFRunCommonInit(&k.c);
        MMIAFError(0, &k.c);
        (void)MMIAFCheckSize(&k.c);
        (void)MMIAFGetDeviceAer(0, &k.c);
        k.c.stFocusWin = af_rect_t{0, 0, 10, 8};
        // This has to succeed, since the name is then looked for among the lines of a complete
        // read.
        ASSERT_EQ(MMIAFGetISPDATA(0, &k.c), 0);
        *k.c.sh.preview_width = 100;
        // A preview of 100 makes the rectangle check fail and so write its line. The width goes
        // back to 640 before the steps that follow.
        EXPECT_EQ(MMIAFRectCheck(&k.c), -1);
        *k.c.sh.preview_width = 640;
        MMIAFRectProtectAndEvalue(CAF, &k.c);
        const af_rect_t r{10, 10, 100, 100};
        (void)MMIAFSetWindow(&k.c, 0, &r);
        (void)MMIFocusProcessEnd(0, &k.c);
        for (const char *s : steps) {
            // Skipping three characters drops the leading MMI, so MMIAFRunInit becomes
            // <OruMMIAFRunInit, or <MMIAFRunInit,. The opening bracket keeps the plain name from
            // matching inside the longer one, and the comma keeps a short name from matching a
            // longer one that begins with it.
            const std::string own = std::string(dual ? "<OruMMI" : "<MMI") + (s + 3) + ",";
            const std::string other = std::string(dual ? "<MMI" : "<OruMMI") + (s + 3) + ",";
            EXPECT_GT(mmi_fake::count_log(own), 0) << own;
            EXPECT_EQ(mmi_fake::count_log(other), 0) << other;
        }
    }
}

}  // namespace

namespace {

// Lines a step writes through a helper carry the step's name: the focus
// step's inputs (both variants), the dual-camera lens move and the
// scene-change result step (the dual-camera variant's own routine, the
// single-camera variant's inline part of its scene-change step).
TEST(MmiLogNames, HelperLinesCarryTheNameOfTheirOperation)
{
    for (int32_t dual : {1, 0}) {
        SCOPED_TRACE(dual ? "dual" : "single");
        Ctx k(dual);
        auto &d = mmi_fake::dev();
        d.use_raw = true;
        for (int i = 0; i < 2; i++)
            (void)MMICAFFocusProcess(0, CAF, &k.c);
        MMIAFSetVcmCode(0, 300, &k.c);
        *k.c.sh.fps = 30;
        *k.c.sh.aeLum = 100;
        // Six frames at a luminance of 100 give the scene check a steady history, so the jump to
        // 1000 on the next frame counts as a change of the environment.
        for (int i = 0; i < 6; i++)
            (void)MMICalcEnvChange(0, CAF, &k.c);
        *k.c.sh.aeLum = 1000;
        (void)MMICalcEnvChange(0, CAF, &k.c);
        // Stops the test if no change was seen, because the result step would then write no lines
        // and its name could not be checked.
        ASSERT_EQ(k.c.bEnvChanged, 1) << "the result step ran";
        // The rows with false must not appear at all: the internal helpers' own names, and the
        // dual-camera lens move when the single-camera variant runs.
        const struct {
            const char *site;
            bool want;
        } sites[] = {
            {"<MMICAFFocusProcess,", true},
            {"<step_inputs,", false},
            {"<OruMMIAFSetVcmCode,", dual != 0},
            {"<oru_move,", false},
            {dual ? "<MMICalcEnvResult," : "<MMICalcEnvChange,", true},
            {"<env_result,", false},
        };
        for (const auto &s : sites)
            EXPECT_EQ(mmi_fake::count_log(s.site) > 0, s.want) << s.site;
    }
}

// The per-frame machine's lines carry the name of the variant's entry point
// (OruMMIAF / MMIAF), not of the helpers that write them.
TEST(MmiLogNames, StageMachineLinesCarryTheEntryPointsName)
{
    // The message texts say MMIAF in both variants, so they cannot tell the variants apart. The
    // name in the angle bracket does, and that is what is compared.
    const char *texts[] = {"[MMI]MMIAF: flow: ",     "[MMI]MMIAF: 1 MStage:", "[MMI]MMIAF: 2 MStage:",
                           "[MMI]MMIAF: 3 MStage:", "[MMI]MMIAF: 4 MStage:", "[MMI]MMIAF: 5 MStage:",
                           "[MMI]MMIAF: 6 MStage:", "[MMI]MMIAF: 7 MStage:"};
    auto expect_sites = [&](const char *entry) {
        for (const char *t : texts) {
            int lines = 0;
            for (const std::string &l : core_fakes::lines()) {
                if (l.find(t) == std::string::npos)
                    continue;
                lines++;
                EXPECT_NE(l.find(std::string("<") + entry + ","), std::string::npos) << l;
            }
            // Without this check a text that is never logged would pass, because the comparison
            // above would have nothing to compare.
            EXPECT_GT(lines, 0) << t;
        }
    };
    {
        SCOPED_TRACE("dual");
        mmi_fake::reset();
        mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
        ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
        // Clears what the initialisation logged, so the lines examined come from the one frame
        // call alone.
        core_fakes::lines().clear();
        OruMMIAF(&k.core, CAF);
        expect_sites("OruMMIAF");
        OruMMISmartAFUninit(&k.core);
        OruMMIDestroy(&k.core);
    }
    {
        SCOPED_TRACE("single");
        mmi_fake::reset();
        mmi_fake::Single s;
        mmi_fake::make_single(s, mmi_fake::tuning());
        ASSERT_NE(s.c, nullptr);
        core_fakes::lines().clear();
        lumo::MMIAF(&s.core, CAF);
        expect_sites("MMIAF");
    }
}

// Each path that releases an AE lock the factory test holds marks the lock
// state released (3): the FCAF answer without a focus run as the others, in
// both variants; the single-camera variant's state is the core's
// iAELockState. The 7 cm test's release at its information stage too.
TEST(MmiMachine, EveryAeReleaseMarksTheLockStateReleased)
{
    for (int32_t dual : {1, 0}) {
        SCOPED_TRACE(dual ? "dual" : "single");
        mmi_fake::reset();
        mmi_fake::Single s;
        Ctx k(dual);
        // The dual-camera pass uses the context inside k. The single-camera pass uses the one from
        // make_single, because its core handle is needed to see iAELockState.
        ctx_t *c = &k.c;
        if (!dual) {
            mmi_fake::make_single(s, mmi_fake::tuning());
            c = s.c;
        }
        *c->sh.eAFType = FCAF;
        *c->sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
        *c->sh.eFocusState = FOCUS_STATE_DETECTING;
        *c->sh.aeLocked[0] = 1;
        *c->sh.aeLockState[0] = 1;
        // FCAF while detecting, with no need for focus, answers without starting a run. It is this
        // early answer that has to release the lock.
        MMIAFNeedBeFocus(0, c);
        EXPECT_EQ(*c->sh.aeLocked[0], 0);
        EXPECT_EQ(*c->sh.aeLockState[0], 3) << "after the FCAF release";
        if (!dual) {
            EXPECT_EQ(s.h->iAELockState, 3);
        }

        *c->sh.aeLocked[0] = 1;
        *c->sh.aeLockState[0] = 1;
        // Gives the information stage a rectangle inside the preview before it runs, after the
        // lock has been marked as held again.
        mmi_fake::dev().focus_rect = af_rect_t{200, 150, 100, 80};
        MMISevenCmGetInfo(0, c);
        EXPECT_EQ(*c->sh.aeLocked[0], 0);
        EXPECT_EQ(*c->sh.aeLockState[0], 3) << "after the 7 cm release";
    }
}

}  // namespace
