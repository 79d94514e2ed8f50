// Focus-process stage machine of the dual-camera core.
#include "algo/af/oru/oru_process.h"

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_curve.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_prepare.h"

namespace {

constexpr int32_t kVideoModeContinuous = 4;
// The frame's window mode is the run type the information stage records:
// 1 continuous, 2 touch.
constexpr int32_t kTypeCaf = 1;
constexpr int32_t kTypeTaf = 2;
// Must match the initialiser list in fill_debug_words: fewer entries would leave trailing words at
// zero, and more would not compile.
constexpr int32_t kDebugStepCount = 17;
// Scale of the point-light count: the count is 4 x the pixels in the three
// brightest histogram bins.
constexpr float kLightScale = 1.0f;

// One switch shared by the whole frame: while it holds, the FV comes from a face window, the touch
// zone rectangle is not used, coarse search goes to AFSearchFaceTopCode and Try does not take its
// video shortcut.
bool face_in_focus(const ST_AF_DATA_HANDLE *h)
{
    return h->face.bFaceMoveToHold == 1;
}

// Truncated to integer microseconds; a value past the int range (no defined
// conversion) is held at its end.
int32_t trunc_to_int(float v)
{
    // Only NaN differs from itself. It has to be caught first, because both range tests below are
    // false for it and it would reach the cast.
    if (v != v)
        return 0;
    // 2147483520 is the largest float below 2^31, so every float from there up, that value
    // included, gives INT32_MAX.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    return v <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(v);
}

// The focus window of the flow whose rows the timed moves wait for.
const af_rect_t *focus_rect(int flow, const ST_AF_DATA_HANDLE *h)
{
    if (h->roles.bDualWindow == 1 && h->eRelType == kTypeCaf)
        return &h->stDualRect;
    const af_focus_block_t &blk = h->stFocusBlock[flow];
    // The touch zone counts only while nothing has replaced it: a face in focus, an enlarged
    // window or a point-light window each send the flow back to its normal rectangle.
    if (h->eRelType == kTypeTaf && !face_in_focus(h) && h->enlarge_flag[flow] == 0 &&
        blk.point_light_Flag == 0)
        return &h->win.cur.stZoneRect[flow];
    return &h->win.cur.stNormalRect[flow];
}

// The zone FV of the last step, as the step recorded it in the zone (histogram)
// curve, at the step's code.
af_top_t zone_point(int flow, ST_AF_DATA_HANDLE *h)
{
    // Steps count from 1 and curve points from 0, so step 3 reads point 2. A count of 0 has no
    // point yet and keeps the frame's own zone FV.
    const uint32_t n = h->trip[flow].step_cnt;
    int32_t fv = h->stStatCopy[flow].fvHist;
    // A step the curve could not hold left no point: the frame's own zone FV stands for it.
    if (n >= 1 && n <= AF_CURVE_POINTS)
        fv = AFFlowCurve(h, flow, AF_CURVE_HIST)[n - 1].contrast;
    return {fv, h->stFocusBlock[flow].curr_pos.code};
}

// The frame's window FVs as the fetch normalised them: main window 1, zone
// (histogram) window 2, large face window 3, the further face window 4.
void copy_window_fv(int flow, ST_AF_DATA_HANDLE *h)
{
    const uint32_t *fv = h->stStat[flow].uiFvNorm;
    oru_stat_copy_t &st = h->stStatCopy[flow];
    // A saturated value stays the largest FV instead of turning negative.
    auto as_fv = [](uint32_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); };
    st.fvMain = as_fv(fv[1]);
    st.fvHist = as_fv(fv[2]);
    st.fvLargeFace = as_fv(fv[3]);
    st.fvFace = as_fv(fv[4]);
}

// Sets the contrast of curr_pos and keeps each window's FV together with the lens code it was
// measured at. Needs copy_window_fv and the code refresh in AFFocusProcess to have run for this
// frame, otherwise old FVs are paired with a new code.
void choose_fv(int flow, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &blk = h->stFocusBlock[flow];
    const oru_stat_copy_t &st = h->stStatCopy[flow];
    const int32_t code = blk.curr_pos.code;
    auto &kept = h->keptFv[flow];
    // With a face, all three window FVs are kept at the same code, but only one drives the search:
    // the further face window first, then the large one if it is preferred, and the main window as
    // the fallback.
    if (face_in_focus(h)) {
        kept.main = {st.fvMain, code};
        kept.face = {st.fvFace, code};
        kept.largeFace = {st.fvLargeFace, code};
        if (h->face.bLargeArraySearch[flow] == 1)
            blk.curr_pos.contrast = st.fvFace;
        else if (h->face.bLargeWinPreferred == 1)
            blk.curr_pos.contrast = st.fvLargeFace;
        else
            blk.curr_pos.contrast = st.fvMain;
    } else {
        blk.curr_pos.contrast = st.fvMain;
    }
    // Keeps the two further windows for the enlarged-window case without touching the contrast
    // chosen above.
    if (h->enlarge_flag[flow] == 1) {
        kept.enlargeFace = {st.fvFace, code};
        kept.enlargeLarge = {st.fvLargeFace, code};
    }
}

// Called after the stage has run, so the words show the step count, range and top the stage left
// behind, not those it started from. A flow without lens information records 0 for its range.
void fill_debug_words(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    const af_trip_t &t = h->trip[flow];
    const af_focus_block_t &blk = h->stFocusBlock[flow];
    const vcm_info_t *v = h->af_ctrl[flow] != nullptr ? h->af_ctrl[flow]->vcm_info : nullptr;
    const int32_t words[kDebugStepCount] = {
        t.step_cnt,
        t.step,
        t.dir,
        v != nullptr ? static_cast<int32_t>(v->offsetInit) : 0,
        v != nullptr ? static_cast<int32_t>(v->fullRange) : 0,
        t.start_pos,
        t.end_pos,
        static_cast<int32_t>(blk.curr_pos.code),
        blk.curr_pos.contrast,
        t.top.code,
        t.top.contrast,
        h->gain,
        h->iso,
        h->exposureTime,
        h->iFps,
        af_type,
        flow,
    };
    for (int i = 0; i < kDebugStepCount; i++)
        h->debugRecord[flow].process[i] = words[i];
}

// A stage waits until AFWaitStable lets it work; then its counters restart.
bool stage_ready(int flow, ST_AF_DATA_HANDLE *h)
{
    // hold_cnt is raised before the question is asked, so AFWaitStable sees 1 on the first waiting
    // frame. The count is eight bits wide and wraps to 0 after 255.
    af_trip_t &t = h->trip[flow];
    t.hold_cnt = static_cast<uint8_t>(t.hold_cnt + 1);
    if (AFWaitStable(flow, h->stage[flow], t.hold_cnt, h) == 0)
        return false;
    // Restarting the count here lets the next wait begin from 0 again, whichever stage comes next.
    t.hold_cnt = 0;
    h->stFocusBlock[flow].infinite_wait_frame_cnt = 0;
    // Reached once per ready frame, before Try and Coarse look up the step's zone point in the
    // curve.
    AFSaveFocusTripInfo(flow, h);
    return true;
}

}  // namespace

void oru_set_focus_result(int flow, int status, ST_AF_DATA_HANDLE *h)
{
    // The result routine reaches the handle through the core table's handle word only.
    zel_afcore_t view = {};
    view.handle = h;
    OruAFSetFocusResult(flow, status, &view);
}

void oru_coarse_end(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    zel_afcore_t view = {};
    view.handle = h;
    FocusProcessCoarseEnd(flow, af_type, &view);
}

// Runs in a fixed order: lens code, statistics, FV choice, light count, exposure split, stage,
// debug words. Each step reads what the earlier ones left in the handle. The stage's own result is
// logged in CAFChooseStage and not handed back, so 0 means only that the frame was processed.
int AFFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    // A count of 58 still runs. At 59 the call returns before the statistics are fetched, leaving
    // the stage and debug words untouched.
    if (t.step_cnt > ORU_MAX_STEPS) {
        ORU_LOGE("[smartAf]AFFocusProcess: step_cnt too large: trip->step_cnt = %d\n", (int)t.step_cnt);
        return -1;
    }
    // Must come before choose_fv, which stores this code beside every FV it keeps.
    blk.curr_pos.code = static_cast<int32_t>(blk.uiCurCodeBak);
    // Cleared before the stage runs, because FocusProcessCoarse reads single_frame_af to decide
    // which coarse frames may judge the light count.
    if (face_in_focus(h) && h->af_ctrl[flow] != nullptr)
        h->af_ctrl[flow]->single_frame_af = 0;
    // A failed fetch ends the frame before any stage runs, so no search step is taken on stale FVs
    // and the flow stays in its stage.
    if (OruAFGetISPDATA(flow, h) != 0) {
        ORU_LOGE("[smartAf]AFFocusProcess: err in AFGetISPDATA of flow(%d)\n", (int)flow);
        return -1;
    }
    copy_window_fv(flow, h);
    choose_fv(flow, h);
    AFGetRectAdjustFV(flow, af_type, h);
    // Refreshed ahead of the dispatch because Try and Coarse compare pLightNum with the
    // point-light threshold in this same frame.
    if (blk.point_light_Flag != 0 || h->enlarge_flag[flow] != 0)
        AFCalLightNum(h->stStatCopy[flow].g_hist, kLightScale, &blk.pLightNum);
    // Also ahead of the dispatch, so a lens move made by the stage finds the window timing of this
    // frame.
    AFCalExpoTimeByRawrect(flow, h);

    // Used for the log line only. A flow whose brightness cannot be read shows 0.
    int32_t lum[ORU_FLOWS] = {0, 0};
    ZelAFDeviceImpl *d = h->afdevice;
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        if (d != nullptr && d->af_get_ae_lum != nullptr)
            d->af_get_ae_lum(d, f, &lum[f]);
    }
    const af_rect_t *r = focus_rect(flow, h);
    ORU_LOGI("DATAflow=%d,pRect[%d %d %d %d],stage=%d,curr[0x%x,%d],lum[%d %d]\n", (int)flow, (int)r->left,
             (int)r->top, (int)r->width, (int)r->height, (int)h->stage[flow], (unsigned)blk.curr_pos.code,
             (int)blk.curr_pos.contrast, (int)lum[0], (int)lum[1]);
    AFPrintRectAdjustInfo(flow, h);
    ORU_LOGD("PAF%d stage=%d,dir=%d,vcm_pos[0x%x],trip_pos[0x%x 0x%x],curr[0x%x %d],top[0x%x %d]\n", (int)flow,
             (int)h->stage[flow], (int)t.dir, (unsigned)blk.uiCurCodeBak, (unsigned)t.start_pos, (unsigned)t.end_pos,
             (unsigned)blk.curr_pos.code, (int)blk.curr_pos.contrast, (unsigned)t.top.code, (int)t.top.contrast);

    CAFChooseStage(flow, af_type, h, iDirectEnableFlag);

    fill_debug_words(flow, af_type, h);
    if (flow == 0)
        AFFillDetailedInfo(flow, h);
    return 0;
}

// Runs exactly one stage handler per call. A handler that changes the stage therefore takes effect
// on the flow's next frame.
void CAFChooseStage(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    int ret = 0;
    const int32_t stage = h->stage[flow];
    switch (stage) {
    case ORU_STAGE_PREPARE:
        ret = FocusProcessPrepare(flow, af_type, h, iDirectEnableFlag);
        break;
    case ORU_STAGE_PREPARE_POST:
        ret = FocusProcessPreparePost(flow, af_type, h, iDirectEnableFlag);
        break;
    case ORU_STAGE_TRY:
        ret = FocusProcessTry(flow, af_type, h, iDirectEnableFlag);
        break;
    case ORU_STAGE_WAIT:
        ret = FocusProcessWaitStable(flow, h);
        break;
    case ORU_STAGE_COARSE:
        ret = FocusProcessCoarse(flow, af_type, h, iDirectEnableFlag);
        break;
    case ORU_STAGE_IDLE:
        break;
    // Passes flow 0 whichever flow is being processed, and reports no result, so ret stays 0.
    case ORU_STAGE_MULTIPLE_SET:
        MultipleSetVcm(0, h);
        break;
    case ORU_STAGE_END:
        ret = FocusProcessEnd(flow, h);
        break;
    case ORU_STAGE_SET_RESULT:
        ret = FocusProcessSetResult(flow, h);
        break;
    default:
        ORU_LOGD("[smartAf]AFFocusProcess: FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case\n");
        break;
    }
    ORU_LOGD("[smartAf]AFFocusProcess iRet = %d\n", ret);
}

void AFCalExpoTimeByRawrect(int flow, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    const af_rect_t *r = focus_rect(flow, h);
    // The tests short-circuit, so a missing device or routine is logged as an error without being
    // called. The converted rectangle lands in stRawRect, which both flows share, so it has to be
    // used before the other flow's call replaces it.
    if (d == nullptr || d->af_yuvrect_to_rawrect == nullptr || d->af_yuvrect_to_rawrect(d, r, &h->stRawRect) != 0)
        ORU_LOGE("[smartAf]AFFocusProcess: err in CalExpoTimeByRawrect\n");
    // Try and Coarse are the stages that get new row times here; in the others the times in
    // af_ctrl keep their last values.
    if (h->stage[flow] == ORU_STAGE_TRY || h->stage[flow] == ORU_STAGE_COARSE)
        AFCalcFocusAreaExpoTime(flow, h);
}

void AFCalcFocusAreaExpoTime(int flow, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    af_ctrl *c = h->af_ctrl[flow];
    if (d == nullptr || c == nullptr)
        return;
    uint32_t lines = 0, lineTime = 0;
    int32_t expo = 0;
    // Each of the three reads can fail on its own. The function then returns before writing, so
    // the lens control keeps the start and end times it had.
    if (d->af_get_actual_exposure_line == nullptr || d->af_get_actual_exposure_line(d, flow, &lines) != 0) {
        ORU_LOGE("[smartAf]AFFocusProcess: err in get_actual_exposure_line\n");
        return;
    }
    if (d->af_get_one_line_expo_time == nullptr || d->af_get_one_line_expo_time(d, flow, &lineTime) != 0) {
        ORU_LOGE("[smartAf]AFFocusProcess: err in get_one_line_expo_time\n");
        return;
    }
    if (d->af_get_actual_exposure == nullptr || d->af_get_actual_exposure(d, flow, &expo) != 0) {
        ORU_LOGE("[smartAf]AFFocusProcess: err in af_get_actual_exposure\n");
        return;
    }
    // The line time divides by the line count: without one there is no window
    // timing and the next move goes at once.
    if (lines == 0) {
        c->start_expo_time = 0;
        c->end_expo_time = 0;
        return;
    }
    // Time per line. With an exposure of 20000 over 2000 lines it is 10; a window with top 500 and
    // height 300 then gets a start of (2000 - 500) x 10 = 15000 and an end of (500 + 300) x 10 =
    // 8000.
    const float line = static_cast<float>(expo) / static_cast<float>(lines);
    const af_rect_t &raw = h->stRawRect;
    // A window below the exposed lines starts after the frame: its start is negative in the unsigned word.
    c->start_expo_time =
        static_cast<uint32_t>(trunc_to_int((static_cast<float>(lines) - static_cast<float>(raw.top)) * line));
    c->end_expo_time =
        static_cast<uint32_t>(trunc_to_int((static_cast<float>(raw.top) + static_cast<float>(raw.height)) * line));
}

// One step of the direction search: once the frame is stable, the measured FV is matched with the
// recorded top, AFRecogniseCurve names the next stage, and that answer is turned into a stage
// change or the end of the search. While waiting it returns early and leaves the windows alone.
int FocusProcessTry(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    (void)iDirectEnableFlag;
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    if (!stage_ready(flow, h))
        return 0;
    // Checked on every ready Try frame: a count at or below the threshold switches the light
    // arithmetic off, and neither Try nor Coarse switches it on again.
    if (blk.point_light_Flag == 1 && blk.pLightNum <= h->vcm_info.iPointLightTh)
        blk.bLightArithmetic = 0;
    af_top_t zone = zone_point(flow, h);
    // If the lens still stands at the top's code, the top takes this frame's FV even when it is
    // lower: 900 followed by 850 at the same code becomes 850. Coarse would keep 900.
    if (t.top.code == blk.curr_pos.code) {
        if (h->iUseZoneTryCoarseFlag == 1) {
            t.top.contrast = zone.contrast;
            ORU_LOGD("[smartAf]%s: top[0x%x, 0x%x], iUseZoneTryCoarseFlag=%d\n", __func__, (unsigned)t.top.code,
                     (unsigned)t.top.contrast, (int)h->iUseZoneTryCoarseFlag);
        } else {
            t.top.contrast = blk.curr_pos.contrast;
        }
    }
    // The point must come from the same window as the top's contrast above, otherwise zone and
    // main FVs, which are different measurements, would be compared on one curve.
    af_top_t *point = h->iUseZoneTryCoarseFlag == 1 ? &zone : &blk.curr_pos;
    blk.next_stage = AFRecogniseCurve(flow, &t, point, h->af_ctrl[flow]->vcm_info, h);

    if (blk.next_stage == ORU_STAGE_COARSE) {
        // With coarseDirect set the coarse search starts on the next frame. Otherwise the flow
        // passes through the wait stage, and one skip frame is used up if there are some left.
        if (h->coarseDirect[flow] == 1) {
            h->stage[flow] = ORU_STAGE_COARSE;
        } else {
            h->stage[flow] = ORU_STAGE_WAIT;
            if (h->skip_frames[flow] > 0)
                h->skip_frames[flow] -= 1;
        }
    } else if (blk.next_stage == ORU_STAGE_MULTIPLE_SET || blk.next_stage == ORU_STAGE_END) {
        // A pending end of continuous video is used once: the flag is cleared and the run closes
        // with status 1, bypassing oru_coarse_end. A face in focus takes the normal ending
        // instead.
        if (!face_in_focus(h) && h->videoMode == kVideoModeContinuous && h->videoEnd[flow] != 0) {
            h->videoEnd[flow] = 0;
            h->stage[flow] = ORU_STAGE_END;
            oru_set_focus_result(flow, 1, h);
        } else {
            oru_coarse_end(flow, af_type, h);
        }
        ORU_LOGD("[smartAf]AFFocusProcess: infinite_wait_frame_cnt = %d\n", (int)blk.infinite_wait_frame_cnt);
    }
    // Runs after the next stage is known, on every ready frame, including the ones that end the
    // search.
    AFAdjustRectAndSetWinInTry(flow, af_type, h);
    ORU_LOGD("[smartAf]FocusProcessTry: iRet = %d\n", 0);
    return 0;
}

int FocusProcessCoarse(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    (void)iDirectEnableFlag;
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    if (!stage_ready(flow, h))
        return 0;
    // Zero for a face in focus, since AFFocusProcess cleared it earlier in the frame.
    const int32_t sf = h->af_ctrl[flow]->single_frame_af;
    // The light count of the first coarse frame (the second with single-frame
    // AF, whose first frame still shows the previous code) decides.
    if (blk.point_light_Flag == 1 && ((blk.iCoarseCnt == 0 && (sf == 0 || sf == 1)) || (blk.iCoarseCnt == 1 && sf == 1))) {
        // With single_frame_af at 1 both coarse counts 0 and 1 reach this test, and either can
        // switch the light arithmetic off.
        if (blk.pLightNum <= h->vcm_info.iPointLightTh)
            blk.bLightArithmetic = 0;
    }
    // Raised after the light test, so 0 there means the first ready coarse frame. Frames spent
    // waiting are not counted.
    blk.iCoarseCnt += 1;

    af_top_t zone = zone_point(flow, h);
    // Unlike in Try, a repeated reading at the top's code can only raise the top, so a noisy lower
    // frame does not pull the peak down.
    if (t.top.code == blk.curr_pos.code) {
        if (h->iUseZoneTryCoarseFlag == 1) {
            if (zone.contrast > t.top.contrast)
                t.top.contrast = zone.contrast;
            ORU_LOGD("[smartAf]%s: top[0x%x, 0x%x]\n", __func__, (unsigned)t.top.code, (unsigned)t.top.contrast);
        } else if (blk.curr_pos.contrast > t.top.contrast) {
            t.top.contrast = blk.curr_pos.contrast;
        }
    }
    // The face search always works on the FV picked by choose_fv, never on the zone point, and
    // gives no result code; -1 marks that in iSearchEndCode.
    if (face_in_focus(h)) {
        blk.next_stage = AFSearchFaceTopCode(flow, &t, &blk.curr_pos, h);
        blk.iSearchEndCode = -1;
    } else {
        af_top_t *point = h->iUseZoneTryCoarseFlag == 1 ? &zone : &blk.curr_pos;
        blk.next_stage = AFSearchTopCode(flow, h, &t, point, &blk.iSearchResultCode);
        blk.iSearchEndCode = blk.iSearchResultCode;
    }
    ORU_LOGD("[smartAf]AFFocusProcess: STAGE_4 next_stage = %d, enlarge_flag = %d\n", (int)blk.next_stage,
             (int)h->enlarge_flag[flow]);
    if (blk.next_stage == ORU_STAGE_MULTIPLE_SET || blk.next_stage == ORU_STAGE_END) {
        // Flow 0 does not end directly: its end is turned into the multiple-set stage before
        // oru_coarse_end is called. Flow 1 keeps the end stage.
        if (flow == 0 && blk.next_stage == ORU_STAGE_END)
            blk.next_stage = ORU_STAGE_MULTIPLE_SET;
        oru_coarse_end(flow, af_type, h);
    }
    AFAdjustRectAndSetWinInCoarse(flow, af_type, h);
    return 0;
}
