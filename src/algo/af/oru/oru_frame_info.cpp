// Per-frame guards and per-frame routines of the dual-camera core.
#include "algo/af/oru/oru_frame_info.h"

#include <cmath>

#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"

namespace {

constexpr int kHistBins = 32;
constexpr int kFlatSpan = 6;       // a histogram narrower than this many bins is a flat area
constexpr int32_t kPushStep = 48;  // push towards a target half a range away
constexpr int kWindow = 3;         // frames of the laser and depth-map windows
constexpr int32_t kMonoCameraId = 2;

int32_t iabs(int32_t v)
{
    return v < 0 ? -v : v;
}

// The video walk's step for the distance left.
int32_t walk_step(int32_t d)
{
    if (d > 128)
        return 18;
    if (d > 64)
        return 12;
    return 6;
}

}  // namespace

int AFWaitVideoMode(ST_AF_DATA_HANDLE *h, const vcm_info_t *vcm_info, int flow, int videoMode)
{
    (void)vcm_info;
    if (videoMode != 4)
        return 0;
    const int32_t d = iabs(h->iVideoWalkCode - h->iVideoTargetCode);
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
    h->bFlatAreaFlag = h->iBinLenth < kFlatSpan ? 1 : 0;
}

void AFSetVCMWaitFrms(int flow, int32_t newCode, ST_AF_DATA_HANDLE *h)
{
    const int32_t d = iabs(newCode - static_cast<int32_t>(h->stFocusBlock[flow].uiCurCodeBak));
    h->iPushWaitFrames = d > 96 ? 2 : (d > 0 ? 1 : 0);
    ORU_LOGD("vcm shoud wait %d frames\n", h->iPushWaitFrames);
}

void AFLimitVcmCode(int flow, int32_t targetCode, ST_AF_DATA_HANDLE *h, int backwardMode)
{
    const vcm_info_t &v = *h->af_ctrl[flow]->vcm_info;
    const int32_t cur = static_cast<int32_t>(h->stFocusBlock[flow].uiCurCodeBak);
    const int32_t half = iabs(v.fullRange - v.offsetInit) / 2;
    const int32_t S = v.coarseStep;
    const int32_t dir = cur < targetCode ? 1 : -1;
    const int32_t ad = iabs(cur - targetCode);
    int32_t dst;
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
        dst = ad >= 3 * S ? cur + S * dir : cur;
    }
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
    // A distance that is no distance would stay in the sums for three frames
    // and in every average drawn from them.
    if (s.response == 0 || !std::isfinite(s.dist) || s.dist < 0.0f)
        return;
    oru_laser_avg_t &w = h->stLaserAvg;
    if (w.count < kWindow) {
        w.entry[w.count] = s;
        w.sum.dist += s.dist;
        w.sum.response += s.response;
        w.sum.fourth += s.fourth;
        w.count++;
        return;
    }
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
    if (w.count < 0 || w.count > kWindow)
        w.count = 0;
    if (w.count < kWindow) {
        w.entry[w.count] = e;
        w.sumDist = static_cast<int16_t>(w.sumDist + e.dist);
        w.sumConf = static_cast<int16_t>(w.sumConf + e.conf);
        w.count++;
        return;
    }
    const int32_t sumDist = w.sumDist - w.entry[0].dist + e.dist;
    const int32_t sumConf = w.sumConf - w.entry[0].conf + e.conf;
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
    // NaN passes no comparison: it must not reach the tests below as "not near".
    if (D < 0 || !(L >= 0.0f))
        return;
    const bool A = L < 70.0f && R <= 54999;
    const bool B = L < 30.0f && R <= 99999;
    const bool P = (L < 250.0f && R <= 54999) || (L > 1000.0f && R <= 24999) || A || B;
    if (P && D > 1000 && Dc > 1000 && Cs > 239) {
        h->iCombineInfFlag = 1;
        return;
    }
    const oru_laser_result_t &cur = h->stLaserInfo;
    const bool farOut = cur.rangeStatus != 0 && std::isfinite(cur.dist) && cur.dist > 8000.0f;
    if (std::isfinite(L) && ((L > 1000.0f && R <= 64999) || A || B || farOut))
        h->iUseLaserPushVcmToInfFlag = 1;
    if (D > 1000) {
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
    h->iCameraIsBlock = 1;
}
