// Start of a focus run of the dual-camera core: Prepare and PreparePost.
#include "algo/af/oru/oru_prepare.h"

#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_topsearch.h"
#include "algo/af/oru/oru_windows.h"

namespace {
// Starts a focus run in two stages for each flow. FocusProcessPrepare picks the start code, sends
// the lens there and sets the stage to PREPARE_POST; FocusProcessPreparePost is then called frame
// after frame until exposure, phone and lens have settled, decides on the point-light and
// enlarged-window variants, lays out the trip and enters the next stage. Flow 0 takes the
// decisions that hold for both cameras and writes them into both focus blocks, with Done flags
// keeping them to one per run. State lives in the handle, apart from s_prepare, which collects the
// flows already prepared.
constexpr char kPreparePost[] = "FocusProcessPreparePost";
constexpr char kPrepare[] = "FocusProcessPrepare";

constexpr int32_t kVideoModeContinuous = 4;
// The frame's window mode is the run type the information stage records:
// 1 continuous, 2 touch.
constexpr int32_t kTypeCaf = 1;
constexpr int32_t kTypeTaf = 2;
constexpr int32_t kCodeMax = 1023;
constexpr uint32_t kDarkExpo = 131072;       // bDarkLowFps: exposure value above this ...
constexpr int32_t kDarkFps = 19;             // ... at this frame rate or less
constexpr int32_t kDepthConfSure = 127;      // a depth this sure (and this far) keeps the windows
constexpr int32_t kDepthFar = 1000;
constexpr uint32_t kPointLightBrightExpo = 28672;
constexpr int32_t kPointLightThBright = 32;
constexpr int32_t kPointLightThDark = 12;
constexpr uint32_t kInnerLightExpoLow = 1001;  // the inner-light scene: exposure 1001..1599 ...
constexpr uint32_t kInnerLightExpoHigh = 1600;
constexpr int32_t kInnerLightNum = 250;       // ... and more lights than this, no face
constexpr int32_t kPointLightOperator = 4;
constexpr int32_t kPrepareWait = 2;
constexpr int32_t kEnlargeWait = 4;
constexpr int32_t kMotionWaitFrames = 4;
// Light count of the point-light pass: see AFFocusProcess.
constexpr float kLightScale = 1.0f;

// Flows prepared in the run and their big start moves, counted across the cores of the variant.
oru_prepare_shared_t s_prepare;

const vcm_info_t *flow_vcm(int flow, const ST_AF_DATA_HANDLE *h)
{
    return h->af_ctrl[flow]->vcm_info;
}

// Both cameras are measured with the primary camera's windows.
void share_windows(ST_AF_DATA_HANDLE *h)
{
    oru_win_pairs_t &w = h->win.cur;
    w.stNormalRect[1] = w.stNormalRect[0];
    w.stZoneRect[1] = w.stZoneRect[0];
    w.stLargeRect[1] = w.stLargeRect[0];
    w.stEnlargeRect1[1] = w.stEnlargeRect1[0];
    w.stEnlargeRect2[1] = w.stEnlargeRect2[0];
    // The face locks are copied just while a face is held; otherwise the second camera keeps its
    // own.
    if (h->face.bFaceMoveToHold != 0) {
        h->face.stNormalFaceLock[1] = h->face.stNormalFaceLock[0];
        h->face.stLargeFaceLock[1] = h->face.stLargeFaceLock[0];
        h->face.stThirdFaceLock[1] = h->face.stThirdFaceLock[0];
    }
}

// The infinity words are the run's hybrid data, gathered in the run's first
// focus frame before its start (the run's laser analysis comes at its end).
void rematch_windows(ST_AF_DATA_HANDLE *h, int *err)
{
    // The lens code of the last rematch serves as a key: as long as camera 0 stands at that code,
    // the windows are not matched again.
    const uint32_t cur = h->stFocusBlock[0].uiCurCodeBak;
    if (h->uiReMatchCode == cur)
        return;
    ORU_LOGI_AT(kPrepare, "[smartAF] %s ReMatch Win inf %d laserInf %d\n", kPrepare, (int)h->InfFlag,
                (int)h->iUseLaserPushVcmToInfFlag);
    if (!(h->InfFlag == 1 || h->iUseLaserPushVcmToInfFlag == 1))
        return;
    // Windows stay separate when the depth is both sure and far, such as confidence 127 at
    // distance 1000. Either value below its limit is enough to share them.
    if (!(h->dcamera.confidence < kDepthConfSure || h->dcamera.distance < kDepthFar))
        return;
    // Recorded before the windows are set, so a failed setting is not repeated for the same code.
    // The early returns above leave the key alone, so those conditions are tested again next time.
    h->uiReMatchCode = cur;
    share_windows(h);
    OruAFAllFocusRectBak(h);
    if (OruAFContrastSetWindow(h, 0) != 0) {
        h->MStage = ORU_MSTAGE_ERROR;
        *err = -1;
        return;
    }
    ORU_LOGI_AT(kPrepare, "[smartAF] %s Primary and Secondary Use the Same Window\n", kPrepare);
}

// Cameras whose statistics a run-wide decision programs: both while the
// camera-mode check finds the second camera active.
int32_t camera_count(const ST_AF_DATA_HANDLE *h)
{
    return h->iSingalOrDualMode != 0 ? ORU_FLOWS : 1;
}

void lock_ae(ST_AF_DATA_HANDLE *h, int flow)
{
    ZelAFDeviceImpl *d = h->afdevice;
    // A device table without the slot would be a call through a null pointer.
    if (d != nullptr && d->af_set_ae_lock != nullptr)
        d->af_set_ae_lock(d, flow, 1);
    // Set even when the device offers no lock, so that point_light_setup does not ask again for
    // this flow.
    h->stAELock[flow].bAElockFlag = 1;
}

// The point-light run starts at infinity on both cameras.
void point_light_start_at_infinity(int flow, ST_AF_DATA_HANDLE *h)
{
    const int32_t other = 1 - flow;
    const af_ctrl *c = h->af_ctrl[flow];
    const uint32_t target = c->otp.start + static_cast<uint32_t>(flow_vcm(flow, h)->coarseStep);
    const uint32_t otherTarget = c->otp.start + static_cast<uint32_t>(flow_vcm(other, h)->coarseStep);
    // The array is indexed by camera, not by caller: for flow 1, its own target goes to slot 1 and
    // the other camera's to slot 0.
    const uint32_t codes[ORU_FLOWS] = {flow == 0 ? target : otherTarget, flow == 0 ? otherTarget : target};
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        // The start lies one coarse step above otp.start, and direction -1 makes
        // AFCalTripRangeInHybrid end the trip at offsetInit. The codes stored below must match the
        // lens, because that trip begins at curr_pos.code.
        h->init_direction[f] = -1;
        OruAFDirectSetVcmCode(f, codes[f], codes[f], h);
        h->af_ctrl[f]->curr.code = codes[f];
        h->stFocusBlock[f].curr_pos.code = static_cast<int32_t>(codes[f]);
    }
    ORU_LOGI_AT(kPreparePost, "[smartAF]%s:The start point of the point light is infinity in the low confidence\n",
                kPreparePost);
}

int point_light_setup(int flow, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    af_focus_block_t &blk = h->stFocusBlock[flow];
    const uint32_t expo = h->ae_expo_value;
    // All limits are exclusive: exposure 2001 to 34999, 101 to 5999 lights, and at least 21 frames
    // per second.
    if (expo > 2000 && expo < 35000 && blk.pLightNum > 100 && blk.pLightNum < 6000 && h->iFps > 20) {
        h->stFocusBlock[0].bLightRangeFlag = 1;
        h->stFocusBlock[1].bLightRangeFlag = 1;
        ORU_LOGI_AT(kPreparePost, "[smartAF]%s: iLightNum %d cur_expo_value %u\n", kPreparePost, (int)blk.pLightNum,
                    (unsigned)expo);
    }
    h->stFocusBlock[0].bLightArithmetic = 1;
    h->stFocusBlock[1].bLightArithmetic = 1;
    // Exposure is locked in continuous runs, for both cameras at once, so the brightness of the
    // lights doesn't change under the search. A flow already locked skips both calls.
    if (h->stAELock[flow].bAElockFlag == 0 && h->eRelType == kTypeCaf) {
        lock_ae(h, flow);
        lock_ae(h, 1 - flow);
    }
    for (int32_t cam = 0; cam < camera_count(h); cam++) {
        if (OruAFOnlySetOperator(h, cam, kPointLightOperator) != 0) {
            h->MStage = ORU_MSTAGE_ERROR;
            ORU_LOGE_AT(kPreparePost, "oru point light operator is error\n");
            return -1;
        }
    }
    if (h->pointLightAtInf[flow] == 1 && iDirectEnableFlag == 1)
        point_light_start_at_infinity(flow, h);
    // These waits replace the 0 that FocusProcessPreparePost wrote just before, so the new
    // operator gets its frames before statistics are used.
    h->stFocusBlock[0].infinite_wait_frame_cnt = kPrepareWait;
    h->stFocusBlock[1].infinite_wait_frame_cnt = kPrepareWait;
    ORU_LOGI_AT(kPreparePost, "[smartAf]FocusProcessPreparePost: set light arithmetic wait %d\n", (int)kPrepareWait);
    return 0;
}

int enlarge_decision(int flow, ST_AF_DATA_HANDLE *h)
{
    // Decided once, by flow 0. Any other call clears the flag of its own flow and leaves the other
    // one untouched.
    if (flow != 0 || h->bEnlargeDone != 0) {
        h->enlarge_flag[flow] = 0;
        return 0;
    }
    h->bEnlargeDone = 1;
    const af_focus_block_t &blk0 = h->stFocusBlock[0];
    const bool dualWin = h->eRelType == kTypeCaf && h->roles.bDualWindow == 1;
    // Enlarged windows are for a weak contrast, at or below the threshold, and give way to a face,
    // to the point-light search and, in continuous runs, to the dual window. The point-light flag
    // must therefore be final before this call.
    const int32_t en = h->af_ctrl[0]->skipEnlarge == 0 && blk0.curr_pos.contrast <= h->vcm_info.iEnlargeFvTh &&
                               h->face.bFaceDetect != 1 && blk0.point_light_Flag != 1 && !dualWin
                           ? 1
                           : 0;
    h->enlarge_flag[0] = en;
    h->enlarge_flag[1] = en;
    if (en == 1) {
        for (int32_t cam = 0; cam < camera_count(h); cam++) {
            if (OruAFOnlySetOperator(h, cam, kPointLightOperator) != 0 ||
                OruAFOnlySetHistWindow(h, cam, &h->win.cur.stEnlargeRect1[cam]) != 0) {
                ORU_LOGE_AT(kPreparePost, "[smartAf]FocusProcessPreparePost: OruAFOnlySetHistWindow err\n");
                h->MStage = ORU_MSTAGE_ERROR;
                return -1;
            }
            // Cleared before FocusProcessPreparePost reads it, which then marks the flow as
            // multi-frame and skips the fast start.
            h->af_ctrl[cam]->single_frame_af = 0;
        }
        h->stFocusBlock[0].infinite_wait_frame_cnt = kEnlargeWait;
        h->stFocusBlock[1].infinite_wait_frame_cnt = kEnlargeWait;
        h->iVCMStep[0] = flow_vcm(0, h)->coarseStep;
    }
    return 0;
}

// The first run after the camera opened starts the coarse sweep at once:
// both lenses take their first step now.
void kpi_fast_start(ST_AF_DATA_HANDLE *h)
{
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        af_focus_block_t &b = h->stFocusBlock[f];
        // With code 200, step 40 and direction 1 the lens goes to 240. Both trips must already
        // hold their step and direction, since this runs once, from flow 0, for both cameras.
        const uint32_t target = static_cast<uint32_t>(b.curr_pos.code + h->trip[f].step * h->trip[f].dir);
        ORU_LOGI_AT(kPreparePost, "[smartAf]%s, flow %d kpi save trip info\n", kPreparePost, (int)f);
        // Called before curr_pos.code is overwritten, so the handle still shows the point the trip
        // starts from.
        AFSaveFocusTripInfo(f, h);
        OruAFDirectSetVcmCode(f, target, target, h);
        h->af_ctrl[f]->curr.code = target;
        b.curr_pos.code = static_cast<int32_t>(target);
    }
}

}  // namespace

// The darker a slow frame, the higher the limit and the more readily windows are enlarged.
// Exposure 300000 at 15 fps gives 3750, so a contrast of 3000 qualifies; at 30 fps the limit is
// 800 and it does not. The tests go from the largest exposure down, as the first match wins.
int32_t oru_enlarge_fv_threshold(uint32_t expo_value, int32_t fps)
{
    if (fps > 19)
        return 800;
    if (expo_value > 786432)
        return 6000;
    if (expo_value > 458752)
        return 4500;
    if (expo_value > 282624)
        return 3750;
    if (expo_value > 131072)
        return 1800;
    return 800;
}

int FocusProcessPrepare(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    const vcm_info_t *v = flow_vcm(flow, h);

    // Done once per run, before anything of the flow is touched, so an error returns with its trip
    // and stage unchanged.
    if (flow == 0) {
        int err = 0;
        rematch_windows(h, &err);
        if (err != 0)
            return -1;
    }
    check_assistant_flash_need(flow, af_type, h);
    h->bDarkLowFps = h->ae_expo_value > kDarkExpo && h->iFps <= kDarkFps ? 1 : 0;
    blk.iPrepareContrast = blk.curr_pos.contrast;
    h->run.down_hill[flow] = 0;

    int32_t pos_offset = blk.curr_pos.code - v->offsetInit;
    // A touch run is rated as if the lens stood at offsetInit, whatever its real position, unless
    // bTafOffset and the direct flag together ask for the true offset.
    if (af_type == kTypeTaf && !(h->roles.bTafOffset == 1 && iDirectEnableFlag != 0))
        pos_offset = 0;
    const int focus_range = v->fullRange - v->offsetInit;
    ORU_LOGI("iDirectEnableFlag = %d\n", (int)iDirectEnableFlag);

    int32_t start;
    // A direct run searches from where the lens stands, so it needs no start code and goes
    // straight to the TRY stage.
    if (iDirectEnableFlag == 1) {
        blk.next_stage = ORU_STAGE_TRY;
        start = blk.curr_pos.code;
        t.dir = h->init_direction[flow];
    } else {
        const int mode = AFRatioLevel(pos_offset, focus_range);
        start = AFGetSearchStartCode(flow, h, mode, focus_range);
    }

    const int32_t step = v->coarseStep;
    if (h->videoMode == kVideoModeContinuous) {
        // A coarse step of 0 would divide by zero here: the code has no
        // grid offset then and stays where it is.
        int32_t rem = step != 0 ? (start - v->offsetInit) % step : 0;
        // C++ gives a negative remainder for a start below offsetInit; adding a step makes it
        // count from the grid point beneath. With offsetInit 100, step 40 and start 90, -10
        // becomes 30, so the start goes down to 60 or up to 100.
        if (rem < 0)
            rem += step;
        if (h->videoGoDown != 0) {
            t.dir = -1;
            start -= rem;
        } else {
            t.dir = 1;
            // Start 250 on the grid from 100 in steps of 40 has remainder 30 and goes up to 260,
            // or down to 220 in the other branch. A start already on the grid still moves up one
            // full step, but stays put when going down.
            start += step - rem;
        }
        // Stored as well because AFCalTripRangeInHybrid takes the direction from here and
        // overwrites the trip's own.
        h->init_direction[flow] = t.dir;
    }

    t.step_cnt = 0;
    s_prepare.iPrepareFlowCnt += 1;
    ORU_LOGI("[smartAf]%s flow = %d, curr_pos.code = %d\n", __func__, (int)flow, (int)blk.curr_pos.code);

    if (start != blk.curr_pos.code) {
        AFSetFlowVcmCode(flow, blk.uiCurCodeBak, static_cast<uint32_t>(start), h);
        ORU_LOGI("[smartAf]%s flow = %d, next_code = %d\n", __func__, (int)flow, (int)start);
        if (oru_iabs(start - blk.curr_pos.code) >= 2 * step)
            s_prepare.bBigMoveFlag[flow] = 1;
        // The handle holds the target while the lens may still be travelling; AFWaitStable in the
        // next stage covers the journey.
        h->af_ctrl[flow]->curr.code = static_cast<uint32_t>(start);
        blk.curr_pos.code = start;
    }
    t.hold_cnt = 0;
    h->stage[flow] = ORU_STAGE_PREPARE_POST;

    // With two cameras in separate runs, the counter and the big-move flags must survive until the
    // second flow has been prepared. In the other arrangements they end with this call.
    bool reset = false;
    if (h->roles.bTwoCameraRun == 1) {
        if (h->roles.bOneRunForBoth == 1) {
            reset = true;
        } else if (s_prepare.iPrepareFlowCnt == 2) {
            ORU_LOGI("[smartAf]%s: iCodeFromSugToCur[0]=%d=0x%x,iCodeFromSugToCur[1]=%d=0x%x\n", __func__,
                     (int)h->iCodeFromSugToCur[0], (unsigned)h->iCodeFromSugToCur[0], (int)h->iCodeFromSugToCur[1],
                     (unsigned)h->iCodeFromSugToCur[1]);
            reset = true;
        }
    } else {
        reset = true;
    }
    if (reset) {
        s_prepare.iPrepareFlowCnt = 0;
        s_prepare.bBigMoveFlag[0] = 0;
        s_prepare.bBigMoveFlag[1] = 0;
    }

    h->stFocusBlock[0].infinite_wait_frame_cnt = kPrepareWait;
    h->stFocusBlock[1].infinite_wait_frame_cnt = kPrepareWait;
    ORU_LOGI("[smartAf]FocusProcessPrepare: wait %d\n", (int)kPrepareWait);

    h->iDirectEnableFlag[flow] = iDirectEnableFlag;
    AFGetVcmRangeInRectAdjust(flow, h);
    // Takes the final start code, so it must come after the video grid has shifted it.
    AFAdjustRectAndSetWinInPrepare(flow, af_type, h, static_cast<uint32_t>(start));
    return 0;
}

int WaitGsensorAndScene(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    int32_t &wait = h->gsenSceneWait[flow];
    const bool moving = h->bPhoneIsMoving == 1 || h->bSceneChanging == 1;
    // At most four frames are spent waiting. Touch runs, the open-camera trigger and bNoWait go on
    // at once. The counter is not set back here, so once it reaches 4 later calls pass too.
    if (moving && wait < kMotionWaitFrames && h->iOpenCameraTrigger == 0 && af_type != kTypeTaf && h->roles.bNoWait == 0) {
        wait += 1;
        ORU_LOGI("[smartAF]%s: flow_%d wait %d\n", __func__, (int)flow, (int)wait);
        return 0;
    }
    return 1;
}

void PointLightThresholdCheck(ST_AF_DATA_HANDLE *h)
{
    // Dark scenes need fewer lights: 20 lights at exposure 20000 stay under the limit of 32, while
    // at 30000 they exceed 12.
    h->vcm_info.iPointLightTh = h->ae_expo_value <= kPointLightBrightExpo ? kPointLightThBright : kPointLightThDark;
}

int AFSetPointLightFlagAndWin(int flow, ST_AF_DATA_HANDLE *h, int32_t *pLightNum)
{
    if (flow != 0 || h->bPointLightDone != 0) {
        h->stFocusBlock[flow].point_light_Flag = 0;
        return 0;
    }
    h->bPointLightDone = 1;
    const uint32_t expo = h->ae_expo_value;
    int32_t flag;
    // With a face the flag stays 0. Below exposure 1600 the adaptive threshold is not used: 300
    // lights at 1200 set the flag, the same count at 900 does not.
    if (h->face.bFaceDetect == 1 || expo < kInnerLightExpoHigh) {
        flag = 0;
        if (expo >= kInnerLightExpoLow && expo < kInnerLightExpoHigh && *pLightNum > kInnerLightNum &&
            h->face.bFaceDetect != 1) {
            flag = 1;
            ORU_LOGI("[smartAF]%s: The inner light scene\n", __func__);
        }
    } else {
        flag = *pLightNum > h->vcm_info.iPointLightTh ? 1 : 0;
    }
    h->stFocusBlock[0].point_light_Flag = flag;
    h->stFocusBlock[1].point_light_Flag = flag;
    return 0;
}

void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_focus_block_t *block, int next_stage,
                            ST_AF_DATA_HANDLE *h, int af_type)
{
    (void)af_type;
    const vcm_info_t *v = flow_vcm(flow, h);
    trip->start_pos = block->curr_pos.code;
    trip->dir = h->init_direction[flow];
    // Any direction other than -1 ends at the top of the range.
    trip->end_pos = trip->dir == -1 ? v->offsetInit : v->fullRange;
    AFSetTripStep(flow, h, block->curr_pos.code);
    if (h->af_ctrl[flow]->single_frame_af == 1) {
        // A single-frame search runs one fine step past the end of the range. An end of 1000 with
        // fine step 30 gives 1030 and is cut to 1023; going down from offsetInit 20 gives -10 and
        // becomes 0.
        int32_t end = trip->end_pos + trip->dir * v->fineStep;
        if (end <= 0)
            end = 0;
        if (end > kCodeMax)
            end = kCodeMax;
        trip->end_pos = end;
    }
    ORU_LOGI("offsetInit = 0x%x, fullRange = 0x%x, init_direction = %d\n", (unsigned)v->offsetInit,
             (unsigned)v->fullRange, (int)h->init_direction[flow]);
    ORU_LOGI("next stage %d, start_pos:0x%.3x, end_pos:0x%.3x\n", (int)next_stage, (unsigned)trip->start_pos,
             (unsigned)trip->end_pos);
}

int FocusProcessPreparePost(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];

    t.hold_cnt = static_cast<uint8_t>(t.hold_cnt + 1);
    // Returns 0 while waiting as well as when done, so progress shows in the stage, not in the
    // result. The tests stop at the first that isn't ready: frames spent on exposure don't use up
    // the motion wait.
    if (FocusPrepareAE(flow, h) == 0 || WaitGsensorAndScene(flow, af_type, h) == 0 ||
        AFWaitStable(flow, h->stage[flow], t.hold_cnt, h) == 0)
        return 0;
    h->stAELock[flow].waitCnt = 0;
    t.hold_cnt = 0;
    // Cleared ahead of the decisions below, since point_light_setup and enlarge_decision put their
    // own waits here and a later reset would lose them.
    blk.infinite_wait_frame_cnt = 0;

    // The order counts: AFSetPointLightFlagAndWin compares the light number with the threshold, so
    // both must be fresh.
    PointLightThresholdCheck(h);
    AFCalLightNum(h->stStatCopy[flow].g_hist, kLightScale, &blk.pLightNum);
    AFSetPointLightFlagAndWin(flow, h, &blk.pLightNum);

    // A night scene with both words set drops the point-light search before its operator, exposure
    // lock or start move take effect.
    if (h->roles.bNightScene == 1 && h->roles.nightSceneWords[0] != 0 && h->roles.nightSceneWords[1] != 0) {
        blk.point_light_Flag = 0;
    } else if (blk.point_light_Flag != 0) {
        if (point_light_setup(flow, h, iDirectEnableFlag) != 0)
            return -1;
    }

    // Must precede enlarge_decision, which compares the contrast with this value.
    h->vcm_info.iEnlargeFvTh = oru_enlarge_fv_threshold(h->ae_expo_value, h->iFps);
    if (enlarge_decision(flow, h) != 0)
        return -1;

    const int32_t face = h->face.bFaceMoveToHold;
    ORU_LOGI("[smartAf]%s: bFaceDetect = %d, enlarge_flag = %d, point_light_Flag = %d\n", __func__,
             (int)h->face.bFaceDetect, (int)h->enlarge_flag[flow], (int)blk.point_light_Flag);
    if (face == 1 && isLargeArrayAsSearch(h, flow) == 1) {
        h->face.bLargeArraySearch[flow] = 1;
        ORU_LOGI("%s, face use large array search(%d)\n", __func__, (int)h->face.bLargeArraySearch[flow]);
    }

    af_ctrl *c = h->af_ctrl[flow];
    if (c->single_frame_af == 0)
        h->multiFrame[flow] = 1;
    h->debugRecord[flow].point_light_Flag = blk.point_light_Flag;
    // Set after the point-light start, which may have moved curr_pos.code; contrast 0 marks that
    // nothing has been measured on this trip yet.
    t.top = {0, blk.curr_pos.code};
    t.histtop = {0, blk.curr_pos.code};

    if (h->roles.bZoneFlag == 1 && h->enlarge_flag[flow] == 0 && blk.point_light_Flag == 0 && face == 0 &&
        h->eRelType == kTypeTaf) {
        h->iUseZoneTryCoarseFlag = 1;
        // The zone search works on the histogram FV, so the reference contrast taken in
        // FocusProcessPrepare is replaced by one of the same kind.
        blk.iPrepareContrast = h->stStatCopy[flow].fvHist;
        ORU_LOGI("[smartAf]%s: top[%d, 0x%x], histtop[%d, 0x%x]\n", __func__, (int)t.top.contrast,
                 (unsigned)t.top.code, (int)t.histtop.contrast, (unsigned)t.histtop.code);
    }

    if (iDirectEnableFlag == 1) {
        AFCalTripRangeInHybrid(flow, &t, &blk, blk.next_stage, h, af_type);
        // point_light_start_at_infinity moved both lenses, so the trip of camera 1 must start from
        // its new code too.
        if (h->pointLightAtInf[0] == 1 && h->stFocusBlock[0].point_light_Flag == 1) {
            af_focus_block_t &b1 = h->stFocusBlock[1];
            AFCalTripRangeInHybrid(1, &h->trip[1], &b1, b1.next_stage, h, af_type);
            h->trip[1].top.code = b1.curr_pos.code;
            h->trip[1].histtop.code = b1.curr_pos.code;
        }
    } else {
        AFCalTripRange(flow, &t, &blk.curr_pos, blk.next_stage, h, af_type);
    }
    // The stage changes after the trip is laid out, so the next stage finds its start and end
    // ready.
    h->stage[flow] = blk.next_stage;
    c->iStepNum = t.step_cnt + 1;

    // A direct run does not get here, as its next stage was set to TRY.
    if (blk.next_stage == ORU_STAGE_COARSE && h->enlarge_flag[flow] == 0 && blk.point_light_Flag == 0 &&
        c->single_frame_af == 1 && h->iOpenCameraTrigger == 1 && flow == 0)
        kpi_fast_start(h);
    return 0;
}

// Point-light statistics of the flow: all statistics on its point-light
// window (the shared window in dual-window mode outside touch), the FV
// window 2 on its zone window. Nothing in the start of a run calls it.
int AFPointLightSetWindow(int flow, ST_AF_DATA_HANDLE *h)
{
    const bool dual = h->roles.bDualWindow == 1 && h->eRelType != kTypeTaf;
    const af_rect_t *rect = dual ? &h->stDualRect : &h->win.cur.stNormalRect[flow];
    const af_rect_t &zone = h->win.cur.stZoneRect[flow];
    // If the first call fails, the zone window is not set, and the error stage covers both cases.
    if (OruAFSetAFAllStatPara(h, flow, rect, 1, 4, rect) != 0 || OruAFOnlySetFVWindow(h, flow, &zone, 2) != 0) {
        h->MStage = ORU_MSTAGE_ERROR;
        return -1;
    }
    ORU_LOGI("[smartAf]FocusProcessPreparePost: zone[%d %d %d %d]\n", zone.left, zone.top, zone.width, zone.height);
    return 0;
}

// Hands out the live object, not a copy: a write by the caller changes the count and flags that
// FocusProcessPrepare uses.
oru_prepare_shared_t *oru_prepare_shared(void)
{
    return &s_prepare;
}
