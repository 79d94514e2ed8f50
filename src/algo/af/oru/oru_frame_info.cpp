// Per-frame guards and per-frame routines of the dual-camera core.
#include "algo/af/oru/oru_frame_info.h"

#include <cmath>

#include <cstring>

#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"

namespace {

constexpr int kHistBins = 32;
constexpr int kFlatSpan = 6;       // a histogram narrower than this many bins is a flat area
constexpr int32_t kPushStep = 48;  // push towards a target half a range away
constexpr int kWindow = 3;         // frames of the laser and depth-map windows
constexpr int32_t kMonoCameraId = 2;

// The video walk's step for the distance left.
int32_t walk_step(int32_t d)
{
    if (d > 128)
        return 18;
    if (d > 64)
        return 12;
    return 6;
}

constexpr int32_t kDmapDefaultW = 480;
constexpr int32_t kDmapDefaultH = 360;
constexpr int32_t kHighFps = 100;

// The D2 record of device slot 86: the first ten bytes carry the values.
struct oru_d2_info_t {
    int16_t depth, confidence, multiDepth, wordA, wordB;
    uint8_t reserved[18];
};
static_assert(sizeof(oru_d2_info_t) == 28, "D2 record size");

// A float result as a 16-bit word, truncated; nothing non-finite becomes an integer.
int16_t to_s16(float v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);
}

// Scales a preview coordinate onto the map; false when it cannot be an integer.
bool scale_to_map(int32_t v, float ratio, int32_t *out)
{
    const float s = static_cast<float>(v) / ratio;
    // The bound is the largest float below 2^31; the next one up would overflow the cast.
    if (!std::isfinite(s) || s >= 2147483520.0f || s <= -2147483520.0f)
        return false;
    *out = static_cast<int32_t>(s);
    return true;
}

// Depth of the focus window from the frame's disparity map.
void get_window_depth(ST_AF_DATA_HANDLE *h)
{
    const int32_t W = h->dmapWidth != 0 ? h->dmapWidth : kDmapDefaultW;
    const int32_t H = h->dmapHeight != 0 ? h->dmapHeight : kDmapDefaultH;
    // A preview of no height divides by zero: the infinite (or undefined)
    // quotients are refused by scale_to_map below.
    const float ratio = static_cast<float>(static_cast<uint32_t>(h->preview_height)) / static_cast<float>(H);
    const af_rect_t &r = h->mFocusRect;
    int32_t left, top, w, hh;
    // One ratio, taken from the heights, serves both axes. With a 1080-high preview on a 360-high
    // map it is 3, so left 900 and width 400 become 300 and 133, then 132 once made even. If a
    // value cannot be scaled, nothing is sent and dcamera keeps its earlier values.
    if (!scale_to_map(r.left, ratio, &left) || !scale_to_map(r.top, ratio, &top) ||
        !scale_to_map(r.width, ratio, &w) || !scale_to_map(r.height, ratio, &hh))
        return;
    w &= ~1;
    hh &= ~1;
    // A window as wide or high as the map would start before its first sample:
    // it takes the widest even size inside the map. (A window that rounds to
    // nothing reads no sample: it is measured, and finds no disparity.)
    if (w >= W)
        w = (W - 1) & ~1;
    if (hh >= H)
        hh = (H - 1) & ~1;
    // With w below W the left edge ends up in 0 to W - w - 1: on a 480-wide map a 132-wide window
    // starts at 347 at the latest and stays inside the row. The top edge follows the same rule.
    if (left < 0)
        left = 0;
    else if (left >= W - w)
        left = W - w - 1;
    if (top < 0)
        top = 0;
    else if (top >= H - hh)
        top = H - hh - 1;
    // An empty window reads nothing: it is given the map's first sample
    // rather than an address its clamps may have put outside the map.
    const uint8_t *start = (w > 0 && hh > 0) ? h->dmapData + static_cast<size_t>(top) * static_cast<size_t>(W) +
                                                     static_cast<size_t>(left)
                                               : h->dmapData;
    const oru_camera_params_t &cp = h->cameraParams;
    float depth = 0.0f, conf = 0.0f;
    int16_t a = 0, b = 0;
    D2DataConvertDisparity2Depth_New(start, cp.ext[0].ExtT[0], cp.ext[0].ExtT[1], cp.ext[0].ExtT[2], cp.right[0].fx,
                                     cp.right[0].fy, w, hh, W, h->raw_width, &depth, &conf, &a, &b);
    const int16_t multi = D2AnalysisAFMultiDepth(start, W, w, hh);
    oru_d2_info_t d2;
    memset(&d2, 0, sizeof d2);
    d2.depth = to_s16(depth);
    d2.confidence = to_s16(conf);
    d2.multiDepth = multi;
    d2.wordA = a;
    d2.wordB = b;
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_D2_info != nullptr)
        (void)d->af_set_D2_info(d, &d2);
    h->dcamera.distance = d2.depth;
    h->dcamera.confidence = d2.confidence;
    h->dcamera.multiDepth = multi;
}

}  // namespace

// Returns -1 with MStage 0 when the frame ends here, 0 when it may go on. From a zero count, with
// bMoveFrmFlag and bMoveToHoldInTrigger both 1, two frames are held back and the third is
// accepted; a retrigger request ends the wait earlier once giNumFlagDoAF is above 3.
int AFDelayTrigger(int type, ST_AF_DATA_HANDLE *h)
{
    if (h->bMoveFrmFlag == 1)
        h->iMoveFrmCnt++;
    bool accept = false, retrigger = false;
    // A pending retrigger request starts the re-triggered run, which the next
    // run end judges (armed).
    if (h->iMoveFrmCnt > 2 && h->bMoveToHoldInTrigger == 1) {
        retrigger = h->iRetriggerRequest == 1;
        accept = true;
    } else if (h->iRetriggerRequest == 1 && h->giNumFlagDoAF > 3) {
        retrigger = true;
        accept = true;
    } else if (h->bMoveFrmFlag == 1 && h->bMoveToHoldInTrigger == 1) {
        h->MStage = 0;
        return -1;
    }
    if (retrigger) {
        OruAFSetVarBeforeRetrigger(h);
        ORU_LOGI("Retrigger Work\n");
    }
    if (accept) {
        h->bMoveFrmFlag = 0;
        h->bFinalTriggerFlag = 1;
        h->iMoveFrmCnt = 0;
        h->exifWork.flagC |= 0x80;
        ORU_LOGI("bFinalTriggerFlag = %d\n", (int)h->bFinalTriggerFlag);
    }
    // An acceptance made above still stands for type 4, but the frame stops here once the EXIF
    // record is saved; a failed save is only logged.
    if (type == 4) {
        h->MStage = 0;
        h->eAFType = 4;
        if (AFSaveExifInfo(h) != 0)
            ORU_LOGE("[smartAf]error in AFSaveExifInfo\n");
        return -1;
    }
    return 0;
}

void AFGetInfo(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    if (OruAFGetDeviceInfo(flow, type, h) != 0) {
        ORU_LOGE("[smartAf]AFGetInfo: OruAFGetDeviceInfo error!\n");
        h->MStage = 5;
        return;
    }
    OruAFIsApertureMode(h);
    OruAFRecordRealType(type, h);
    OruAFSetVideoCoarseStep(flow, h);
    OruAFGetNightFlag(type, h);
    OruAFModifyPointLightPara(h);
    OruAFRectProtectAndEvalue(flow, type, h);
    if (h->dmapData != nullptr && h->DType == 1)
        get_window_depth(h);
    // eAFType still holds the previous type here, which is why it is assigned only afterwards. A
    // change from 1 to 3 in mid-focus with bFlashOnFlag set, and no assist flash needed, puts
    // every flow back to stage 0.
    if (h->eAFType == 1 && type == 3 && h->bNeedAssistFlash == 0 && h->bFlashOnFlag != 0 && h->eFocusState == 3) {
        for (int f = 0; f < ORU_FLOWS; f++) {
            h->stage[f] = 0;
            h->stFocusBlock[f].bRunDone = 0;
        }
    }
    h->eAFType = type;
    // With videoMode 4 at 100 fps or more, type 1 leaves MStage as it was.
    if (!(h->videoMode == 4 && h->iFps >= kHighFps && type == 1))
        h->MStage = 1;
}

// bFlashOnFlag follows each answer, while bMoveInTrigger is only raised here and not lowered.
// AFGetInfo reads bFlashOnFlag when the type changes.
void AFCheckFocusBeforeFlash(ST_AF_DATA_HANDLE *h)
{
    if (Orucheck_focus_need_flash(h, h->flash_mode, h->assistant_flash_mode, h->ae_expo_value) == 1) {
        h->bMoveInTrigger = 1;
        h->bFlashOnFlag = 1;
    } else {
        h->bFlashOnFlag = 0;
    }
}

// AFGetDmapAvgInfo averages the dcamera values that get_window_depth stores during AFGetInfo, so
// that call has to come earlier in the frame, or an older depth enters the window again.
void AFGetLaserAndDmapAvgInfo(ST_AF_DATA_HANDLE *h)
{
    OruAFGetLaserDist(h);
    AFGetLaserAvgInfo(h);
    AFGetDmapAvgInfo(h);
}

// Walks the code towards its target one step per call and returns -1 until it has arrived. From
// 100 to 150 the distance selects step 6: eight calls reach 148, the ninth covers the last 2
// exactly and the tenth returns 0. Shortening the last step keeps the walk from swinging around
// the target.
int AFWaitVideoMode(ST_AF_DATA_HANDLE *h, const vcm_info_t *vcm_info, int flow, int videoMode)
{
    (void)vcm_info;
    if (videoMode != 4)
        return 0;
    const int32_t d = oru_iabs(h->iVideoWalkCode - h->iVideoTargetCode);
    const int32_t step = walk_step(d);
    int32_t code;
    if (d > step)
        code = h->iVideoWalkCode > h->iVideoTargetCode ? h->iVideoWalkCode - step : h->iVideoWalkCode + step;
    else if (d > 0)
        code = h->iVideoTargetCode;
    else
        return 0;
    OruAFSetVcmCode(flow, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
    h->iVideoWalkCode = code;
    h->MStage = 0;
    return -1;
}

int AFWaitFramesInSetPara(ST_AF_DATA_HANDLE *h)
{
    if (h->iSetParaSkipFrames <= 0)
        return 0;
    ORU_LOGD("skip %d frame for set windows\n", h->iSetParaSkipFrames);
    h->iSetParaSkipFrames--;
    h->MStage = 0;
    return -1;
}

int AFWaitFrmsInPhoneMoving(ST_AF_DATA_HANDLE *h)
{
    if (h->iPushWaitFrames <= 0)
        return 0;
    h->iPushWaitFrames--;
    h->MStage = 0;
    ORU_LOGD("[smartAf]use laser distance push VCM wait stable\n");
    return -1;
}

void AFGetLumaHistInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    const int32_t *hist = h->stStatCopy[flow].g_hist;
    uint32_t total = 0;
    for (int i = 0; i < kHistBins; i++)
        total += static_cast<uint32_t>(hist[i]);
    // Cuts about a thousandth of the samples off each end, so a few stray ones do not widen the
    // span. A total of 50000 gives 50: with 20 and 40 in the first two bins the start is bin 1.
    // Below 1000 samples the threshold is 0, both searches stop at once and the length is the full
    // 32, so an empty histogram does not count as flat.
    const uint32_t th = total / 1000u;
    uint32_t run = 0;
    for (int i = 0; i < kHistBins; i++) {
        run += static_cast<uint32_t>(hist[i]);
        if (run >= th) {
            h->iBinStart = i;
            break;
        }
    }
    run = 0;
    for (int i = kHistBins - 1; i >= 0; i--) {
        run += static_cast<uint32_t>(hist[i]);
        if (run >= th) {
            h->iBinEnd = i;
            break;
        }
    }
    h->iHistCount = static_cast<int32_t>(total);
    h->iBinLenth = h->iBinEnd - h->iBinStart + 1;
}

void AFCheckFlatArea(ST_AF_DATA_HANDLE *h)
{
    // Relies on iBinLenth from AFGetLumaHistInfo, which has to run first; a length of 5 is flat, 6
    // is not.
    h->bFlatAreaFlag = h->iBinLenth < kFlatSpan ? 1 : 0;
}

void AFSetVCMWaitFrms(int flow, int32_t newCode, ST_AF_DATA_HANDLE *h)
{
    // uiCurCodeBak must still hold the code from before the move. A distance of 96 waits one
    // frame, 97 waits two and 0 none; AFWaitFrmsInPhoneMoving counts them down.
    const int32_t d = oru_iabs(newCode - static_cast<int32_t>(h->stFocusBlock[flow].uiCurCodeBak));
    h->iPushWaitFrames = d > 96 ? 2 : (d > 0 ? 1 : 0);
    ORU_LOGD("vcm shoud wait %d frames\n", h->iPushWaitFrames);
}

// Chooses the next code on the way to the target and stores it in curr_pos.code without driving
// the lens itself. Repeated calls close the distance only if uiCurCodeBak follows the moves.
void AFLimitVcmCode(int flow, int32_t targetCode, ST_AF_DATA_HANDLE *h, int backwardMode)
{
    const vcm_info_t &v = *h->af_ctrl[flow]->vcm_info;
    const int32_t cur = static_cast<int32_t>(h->stFocusBlock[flow].uiCurCodeBak);
    const int32_t half = oru_iabs(v.fullRange - v.offsetInit) / 2;
    const int32_t S = v.coarseStep;
    const int32_t dir = cur < targetCode ? 1 : -1;
    const int32_t ad = oru_iabs(cur - targetCode);
    int32_t dst;
    // Moving down, the steps shrink with the distance. From 600 to 300: 300 left gives 500 and
    // state 1, 200 left gives 434, 134 left gives 367 and state 2, 67 left holds and sets the
    // state to 0. State 2 is entered only from 1.
    if (backwardMode == 1 && dir == -1) {
        const int32_t d = cur - targetCode;
        if (d >= 144) {
            dst = cur - d / 3;
            h->eVcmInSceneChanging = 1;
        } else if (d >= 72) {
            dst = cur - (d >> 1);
            if (h->eVcmInSceneChanging == 1)
                h->eVcmInSceneChanging = 2;
        } else {
            dst = cur;
            h->eVcmInSceneChanging = 0;
        }
        ORU_LOGI("[smartAf] %s uiLaserCode = %d,uiCurCodeBak = %d,pstAFDataHandle->eVcmInSceneChanging = %d codeDiff = "
                 "%d deltaCode= %d\n",
                 __func__, targetCode, cur, h->eVcmInSceneChanging, d, cur - dst);
    } else if (ad >= half) {
        dst = cur + kPushStep * dir;
    } else if (ad <= S) {
        dst = cur;
    } else {
        // Distances between one and three coarse steps are left alone: with S = 30 and a larger
        // half range, 60 holds and 90 moves by 30.
        dst = ad >= 3 * S ? cur + S * dir : cur;
    }
    // Replaces either choice above, backward mode included, for distances of 48 and more or at
    // least half the range; shorter ones keep the earlier result.
    if (h->videoMode == 4) {
        if (ad >= half)
            dst = cur + kPushStep * dir;
        else if (ad >= 64)
            dst = cur + 32 * dir;
        else if (ad >= 48)
            dst = cur + 24 * dir;
    }
    h->stFocusBlock[flow].curr_pos.code = dst;
}

void AFGetLaserAvgInfo(ST_AF_DATA_HANDLE *h)
{
    const oru_laser_result_t &s = h->stLaserInfo;
    if (s.response == 0)
        return;
    // A NaN or infinite distance would stay in the float sum for good (it
    // never subtracts out again): every later average would be lost.
    if (!std::isfinite(s.dist))
        return;
    oru_laser_avg_t &w = h->stLaserAvg;
    // The first three accepted samples only fill the window, and the fourth is the first to write
    // the average. Refused samples do not age the window.
    if (w.count < kWindow) {
        w.entry[w.count] = s;
        w.sum.dist += s.dist;
        w.sum.response += s.response;
        w.sum.fourth += s.fourth;
        w.count++;
        return;
    }
    // The oldest entry has to leave the sums before the shift below overwrites it.
    w.sum.dist -= w.entry[0].dist;
    w.sum.response -= w.entry[0].response;
    w.sum.fourth -= w.entry[0].fourth;
    w.entry[0] = w.entry[1];
    w.entry[1] = w.entry[2];
    w.entry[2] = s;
    w.sum.dist += s.dist;
    w.sum.response += s.response;
    w.sum.fourth += s.fourth;
    w.avg.dist = w.sum.dist / 3.0f;
    w.avg.response = static_cast<int32_t>(w.sum.response / 3.0);
    w.avg.fourth = static_cast<int32_t>(w.sum.fourth / 3.0);
}

void AFGetDmapAvgInfo(ST_AF_DATA_HANDLE *h)
{
    oru_dmap_avg_t &w = h->stDmapAvg;
    const oru_dmap_entry_t e = {h->dcamera.distance, h->dcamera.confidence};
    // The count indexes the entries: outside 0..3 it would write past them.
    if (w.count < 0 || w.count > kWindow)
        w.count = 0;
    if (w.count < kWindow) {
        w.entry[w.count] = e;
        w.sumDist = static_cast<int16_t>(w.sumDist + e.dist);
        w.sumConf = static_cast<int16_t>(w.sumConf + e.conf);
        w.count++;
        return;
    }
    // The oldest entry leaves the 16-bit sums; the new one is added in 32 bits.
    const int32_t sumDist = static_cast<int16_t>(w.sumDist - w.entry[0].dist) + e.dist;
    // With three distances of 12000 the sum 36000 is stored as -29536. Taking one off wraps to
    // 24000, adding the new 12000 gives 36000 again, and dividing before the cast yields the right
    // 12000.
    const int32_t sumConf = static_cast<int16_t>(w.sumConf - w.entry[0].conf) + e.conf;
    w.entry[0] = w.entry[1];
    w.entry[1] = w.entry[2];
    w.entry[2] = e;
    w.sumDist = static_cast<int16_t>(sumDist);
    w.avgDist = static_cast<int16_t>(sumDist / 3);
    w.sumConf = static_cast<int16_t>(sumConf);
}

void AFGetDmapAndLaserInfFlag(ST_AF_DATA_HANDLE *h)
{
    const int32_t D = h->stDmapAvg.avgDist;
    const float L = h->stLaserAvg.avg.dist;
    const int32_t R = h->stLaserAvg.avg.response;
    const int32_t Cs = h->stDmapAvg.sumConf;
    const int32_t Dc = h->dcamera.distance;
    h->iUseLaserPushVcmToInfFlag = 0;
    h->iUseDmapPushVcmToInfFlag = 0;
    h->iCombineInfFlag = 0;
    if (D < 0 || L < 0.0f)
        return;
    const bool A = L < 70.0f && R <= 54999;
    const bool B = L < 30.0f && R <= 99999;
    // A short distance with a low response counts towards infinity just as a long one does. L =
    // 200 with R = 50000 satisfies P alone and so needs the depth map to agree; L = 25 with R =
    // 80000 passes through B and can also raise the laser flag by itself.
    const bool P = (L < 250.0f && R <= 54999) || (L > 1000.0f && R <= 24999) || A || B;
    // When both sources agree, the early return keeps the two single-source flags at 0. The sum of
    // three confidences must reach 240, an average of 80.
    if (P && D > 1000 && Dc > 1000 && Cs > 239) {
        h->iCombineInfFlag = 1;
        return;
    }
    const oru_laser_result_t &cur = h->stLaserInfo;
    const bool farOut = cur.rangeStatus != 0 && cur.dist > 8000.0f;
    if ((L > 1000.0f && R <= 64999) || A || B || farOut)
        h->iUseLaserPushVcmToInfFlag = 1;
    if (D > 1000) {
        // Distance and confidence trade off against each other: at 1600 a confidence sum of 120
        // gives exactly 192000 and fails, while 121 passes.
        if (Dc > 1000 && static_cast<int32_t>(static_cast<int16_t>(D)) * Cs > 192000)
            h->iUseDmapPushVcmToInfFlag = 1;
    } else if (D == 0 && Cs == 42) {
        h->iUseDmapPushVcmToInfFlag = 1;
    }
}

void OruAFGetCurrentMode(ST_AF_DATA_HANDLE *h)
{
    int32_t count = 0, pri = 0, sec = 0;
    const int ret = oru_dev_get_camera_id(h, &count, &pri, &sec);
    // Only a successful answer of exactly two cameras selects dual mode; an error or another count
    // falls through to single mode.
    if (ret == 0 && count == 2) {
        h->iSingalOrDualMode = 1;
        h->bBWMode = 0;
        return;
    }
    if (ret != 0)
        ORU_LOGE("[smartAf]interface of 'af_get_camera_id' is error!\n");
    h->iSingalOrDualMode = 0;
    h->bBWMode = pri == kMonoCameraId ? 1 : 0;
    if (h->bBWMode == 1)
        ORU_LOGI("[smartAf]OruAFGetCurrentMode: BW mode!!\n");
}

void AFJudgeCameraBlock(ST_AF_DATA_HANDLE *h)
{
    uint8_t sheltered = 0;
    if (oru_dev_get_dual_cam_sheltered(h, &sheltered) == 0) {
        h->iCameraIsBlock = sheltered;
        return;
    }
    ORU_LOGE("[smartAf]interface of 'af_get_dual_cam_sheltered' is error!\n");
    // A failed query is treated as a blocked camera, not as a clear one.
    h->iCameraIsBlock = 1;
}
