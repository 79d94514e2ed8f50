// Statistics windows of the dual-camera core.
#include "algo/af/oru/oru_windows.h"

#include <cstring>

#include "algo/af/af_coord.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_dual_otp.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"

namespace {

constexpr int kNoCalibIndex = 3;  // the window correction then keeps the primary rectangle
constexpr int kMaxCalibSets = 3;
constexpr int kContrastCurves = 5;

int active_flows(const ST_AF_DATA_HANDLE *h)
{
    return h->iSingalOrDualMode == 0 ? 1 : ORU_FLOWS;
}

void set_pair(af_rect_t dst[ORU_FLOWS], const af_rect_t src[ORU_FLOWS])
{
    dst[0] = src[0];
    dst[1] = src[1];
}

// Corrects index 1 of a pair from index 0; a failure keeps the primary rectangle.
void match_pair(ST_AF_DATA_HANDLE *h, af_rect_t pair[ORU_FLOWS], float depth, int index)
{
    if (oru_window_correction(h, &pair[0], &pair[1], depth, index) != 0) {
        ORU_LOGE("oru_window_correction is error\n");
        pair[1] = pair[0];
    }
}

// FV window k of every active flow takes the pair's primary rectangle.
int program_fv(ST_AF_DATA_HANDLE *h, const af_rect_t *rect, int window)
{
    for (int i = 0; i < active_flows(h); i++) {
        if (OruAFOnlySetFVWindow(h, i, rect, window) != 0)
            return -1;
    }
    return 0;
}

int program_main(ST_AF_DATA_HANDLE *h, const af_rect_t *rect)
{
    for (int i = 0; i < active_flows(h); i++) {
        if (OruAFSetAFAllStatPara(h, i, rect, ORU_WIN_MAIN, ORU_MAIN_OPERATOR, rect) != 0)
            return -1;
    }
    return 0;
}

int config_error(ST_AF_DATA_HANDLE *h)
{
    h->MStage = 5;
    return -1;
}

}  // namespace

int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *h, int flow, int operatorIndex)
{
    AFFilterConfig cfg;
    memset(&cfg, 0, sizeof cfg);
    AFConfigArithmetic(&cfg, operatorIndex);
    // The device takes the four filters in its own order.
    af_algo_config_t dev;
    memcpy(dev.filter_data.filter_x_h.value, cfg.filter_x_h, sizeof cfg.filter_x_h);
    memcpy(dev.filter_data.filter_x_v.value, cfg.filter_x_v, sizeof cfg.filter_x_v);
    memcpy(dev.filter_data.filter_y_h.value, cfg.filter_y_h, sizeof cfg.filter_y_h);
    memcpy(dev.filter_data.filter_y_v.value, cfg.filter_y_v, sizeof cfg.filter_y_v);
    dev.algo_param.grad_direction = cfg.algo_param.grad_direction;
    dev.algo_param.thld_en = cfg.algo_param.thld_en;
    dev.algo_param.thld = cfg.algo_param.thld;
    dev.algo_param.square_en = cfg.algo_param.square_en;
    dev.algo_param.fdog_dog = cfg.algo_param.fdog_dog;
    dev.algo_param.hist_shift = cfg.algo_param.hist_shift;
    ZelAFDeviceImpl *d = h->afdevice;
    if (d == nullptr || d->af_set_algo_config == nullptr || d->af_set_algo_config(d, flow, &dev) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetOperator: err in af_set_algo_config\n");
        return -1;
    }
    return 0;
}

int OruAFOnlySetFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window)
{
    if (oru_dev_set_stat_area(h, flow, rect, window) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetFVWindow: err in af_set_stat_window\n");
        return -1;
    }
    return 0;
}

int OruAFOnlySetHistWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect)
{
    if (oru_dev_set_hist_window(h, flow, rect) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetHistWindow: err in af_set_hist_window\n");
        return -1;
    }
    return 0;
}

int OruAFSetAFAllStatPara(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window, int operatorIndex,
                          const af_rect_t *histRect)
{
    if (OruAFOnlySetOperator(h, flow, operatorIndex) != 0 || OruAFOnlySetFVWindow(h, flow, rect, window) != 0 ||
        OruAFOnlySetHistWindow(h, flow, histRect) != 0) {
        ORU_LOGE("[smartAf]OruAFSetAFAllStatPara: err in af_set_stat_area\n");
        return -1;
    }
    return 0;
}

int AFSetOperatorAndFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window, int operatorIndex)
{
    if (OruAFOnlySetOperator(h, flow, operatorIndex) != 0 || OruAFOnlySetFVWindow(h, flow, rect, window) != 0) {
        ORU_LOGE("[smartAf]AFSetOperatorAndFVWindow: err in af_set_stat_area\n");
        return -1;
    }
    return 0;
}

int AFFullWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    oru_win_pairs_t &w = h->win.cur;
    const af_rect_t *pair = afType == 2 ? w.stNormalRect : w.stLargeRect;
    // The night member records its pair before programming.
    set_pair(afType == 2 ? h->win.stConfigRect.stNormalRect : h->win.stConfigRect.stLargeRect, pair);
    if (program_main(h, &pair[0]) != 0) {
        ORU_LOGE("[smartAf]: AFFullWinNightConfig CAF Night ERR\n");
        return config_error(h);
    }
    return 0;
}

int AFFullWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow, (void)afType;
    if (program_main(h, &h->win.cur.stNormalRect[0]) != 0) {
        ORU_LOGE("[smartAf]: AFFullWinDayConfig ERR\n");
        return config_error(h);
    }
    set_pair(h->win.stConfigRect.stNormalRect, h->win.cur.stNormalRect);
    return 0;
}

int AFZoneWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    set_pair(h->win.stConfigRect.stZoneRect, h->win.cur.stZoneRect);
    if (program_fv(h, &h->win.cur.stZoneRect[0], ORU_WIN_ZONE) != 0) {
        ORU_LOGE("[smartAf]AFZoneWinNightConfig: afType = %d ERR\n", afType);
        return config_error(h);
    }
    return 0;
}

int AFZoneWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    set_pair(h->win.stConfigRect.stZoneRect, h->win.cur.stZoneRect);
    if (program_fv(h, &h->win.cur.stZoneRect[0], ORU_WIN_ZONE) != 0) {
        ORU_LOGE("[smartAf]AFZoneWinDayConfig: afType = %d ERR\n", afType);
        return config_error(h);
    }
    return 0;
}

int AFEnlargeWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow, (void)afType;
    set_pair(h->win.stConfigRect.stEnlargeRect1, h->win.cur.stEnlargeRect1);
    set_pair(h->win.stConfigRect.stEnlargeRect2, h->win.cur.stEnlargeRect2);
    if (program_fv(h, &h->win.cur.stEnlargeRect1[0], ORU_WIN_ENLARGE1) != 0 ||
        program_fv(h, &h->win.cur.stEnlargeRect2[0], ORU_WIN_ENLARGE2) != 0) {
        ORU_LOGE("[smartAf]: AFFullWinDayConfig Enlarge ERR\n");
        return config_error(h);
    }
    return 0;
}

int AFEnlargeWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    return AFEnlargeWinNightConfig(h, flow, afType);
}

void AFClearContrastArray(int flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_focus_block_t &b = h->stFocusBlock[f];
        b.curr_pos.code = static_cast<int32_t>(b.uiCurCodeBak);
        for (int k = 0; k < kContrastCurves; k++)
            memset(&b.curve[k], 0, sizeof b.curve[k]);
    }
    h->ap_step_cnt = 0;
    h->apTrip.apTripStatus = 0;
    memset(&h->fullWinFVFromApFocus, 0, sizeof h->fullWinFVFromApFocus);
    memset(&h->apZone, 0, sizeof h->apZone);
    memset(&h->apEnlarge, 0, sizeof h->apEnlarge);
}

int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *h, int flow)
{
    oru_face_state_t &fs = h->face;
    oru_win_pairs_t &w = h->win.cur;
    if (fs.bFaceMoveToHold == 1) {
        AFClearContrastArray(flow, h);
        for (int i = 0; i < active_flows(h); i++) {
            if (OruAFSetAFAllStatPara(h, i, &fs.stNormalFaceLock[i], ORU_WIN_MAIN, ORU_MAIN_OPERATOR,
                                      &fs.stNormalFaceLock[i]) != 0) {
                ORU_LOGE("[smartAf]: face set Window ERR\n");
                return config_error(h);
            }
            if (OruAFOnlySetFVWindow(h, i, &fs.stLargeFaceLock[i], ORU_WIN_ENLARGE1) != 0 ||
                OruAFOnlySetFVWindow(h, i, &fs.stThirdFaceLock[i], ORU_WIN_ENLARGE2) != 0)
                return config_error(h);
        }
        set_pair(h->win.pstLastConfRect, fs.stNormalFaceLock);
        return 0;
    }
    if (h->eRelType == 1 && h->TafToFirstCaf == 1) {
        if (OruAFSetAFAllStatPara(h, 0, &h->stTriggerRect, ORU_WIN_TOUCH, ORU_MAIN_OPERATOR, &h->stTriggerRect) != 0) {
            ORU_LOGE("[smartAf]: trigger set Window ERR\n");
            return config_error(h);
        }
        h->win.pstLastConfRect[0] = h->stTriggerRect;
        return 0;
    }
    if (h->iNightRectModify == 1) {
        const int t = h->eRelType;
        if (AFFullWinNightConfig(h, flow, t) != 0 || AFZoneWinNightConfig(h, flow, t) != 0 ||
            AFEnlargeWinNightConfig(h, flow, t) != 0)
            return -1;
        set_pair(h->win.pstLastConfRect, t == 2 ? w.stNormalRect : w.stLargeRect);
        return 0;
    }
    if (AFFullWinDayConfig(h, flow, h->eRelType) != 0 || AFZoneWinDayConfig(h, flow, h->eRelType) != 0 ||
        AFEnlargeWinDayConfig(h, flow, h->eRelType) != 0)
        return -1;
    set_pair(h->win.pstLastConfRect, w.stNormalRect);
    return 0;
}

void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h)
{
    int index = kNoCalibIndex;
    float distance = 0.0f;
    const oru_camera_params_t &cp = h->cameraParams;
    const int n = cp.distNum < 0 ? 0 : (cp.distNum > kMaxCalibSets ? kMaxCalibSets : cp.distNum);
    if (n > 0) {
        h->uiReMatchCode = h->stFocusBlock[0].uiCurCodeBak;
        float depth = 0.0f;
        if (OruAFTransCodeToDepth(&depth, h, 0, h->uiReMatchCode) == 0) {
            distance = depth * 1000.0f;
            int lo = 0, hi = 0;
            for (int i = 1; i < n; i++) {
                if (cp.dist[i] < cp.dist[lo])
                    lo = i;
                if (cp.dist[i] > cp.dist[hi])
                    hi = i;
            }
            const float mid = static_cast<float>(cp.dist[lo] + cp.dist[hi]) * 10000.0f * 0.5f;
            index = distance < mid ? lo : hi;
        } else {
            ORU_LOGI("Error %s code->depth\n", __func__);
        }
    }
    oru_win_pairs_t &w = h->win.cur;
    const bool nightCaf = h->iNightRectModify == 1 && h->eRelType == 1;
    if (D2ROIDisparityInfAnalysis(h, &w.stNormalRect[0]) == 1 ||
        (nightCaf && D2ROIDisparityInfAnalysis(h, &w.stLargeRect[0]) == 1)) {
        ORU_LOGD("Using the same focus window Disparity\n");
        w.stNormalRect[1] = w.stNormalRect[0];
        w.stZoneRect[1] = w.stZoneRect[0];
        w.stEnlargeRect1[1] = w.stEnlargeRect1[0];
        w.stEnlargeRect2[1] = w.stEnlargeRect2[0];
        if (nightCaf)
            w.stLargeRect[1] = w.stLargeRect[0];
    } else {
        match_pair(h, w.stNormalRect, distance, index);
        if (nightCaf)
            match_pair(h, w.stLargeRect, distance, index);
        match_pair(h, w.stZoneRect, distance, index);
        match_pair(h, w.stEnlargeRect1, distance, index);
        match_pair(h, w.stEnlargeRect2, distance, index);
    }
    oru_face_state_t &fs = h->face;
    if (fs.bFaceMoveToHold != 1)
        return;
    if (h->iPreFace.width != 0 && h->faceBigWin.width != 0 && h->bNeedAssistFlash == 0) {
        fs.stNormalFaceLock[0] = h->iPreFace;
        fs.stLargeFaceLock[0] = h->faceBigWin;
    }
    af_rect_t *faces[3] = {fs.stNormalFaceLock, fs.stLargeFaceLock, fs.stThirdFaceLock};
    bool failed = false;
    for (af_rect_t *pair : faces)
        failed = oru_window_correction(h, &pair[0], &pair[1], distance, index) != 0 || failed;
    if (failed) {
        ORU_LOGE("oru_window_correction is error\n");
        for (af_rect_t *pair : faces)
            pair[1] = pair[0];
    }
}

void OruAFAllFocusRectBak(ST_AF_DATA_HANDLE *h)
{
    h->win.stConfigRect = h->win.cur;
}

int OruAFFlashFaceSetWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *faceRect)
{
    oru_face_state_t &fs = h->face;
    fs.stNormalFaceLock[0] = *faceRect;
    AFResizeFaceLargeWindow(faceRect, h);
    fs.stLargeFaceLock[0] = h->faceBigWin;
    fs.stThirdFaceLock[0] = h->stTriggerRect;
    OruAFRectWindowMatch(h);
    if (OruAFContrastSetWindow(h, flow) != 0)
        return config_error(h);
    return 0;
}

int AFFocusJudgeSkipFrame(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_ctrl *c = h->af_ctrl[flow];
    const int32_t stage = h->stage[flow];
    if ((stage != 11 && stage != 13) || c == nullptr || c->single_frame_af != 0)
        return 0;
    h->win.skipCnt[flow]++;
    // An interval of 0 would divide: every frame then runs its step.
    const uint32_t interval = static_cast<uint32_t>(h->iStatInterval);
    if (interval != 0 && static_cast<uint32_t>(h->win.skipCnt[flow]) % interval != 0) {
        h->MStage = 4;
        return -1;
    }
    return 0;
}

int AFNeedConfigWin(ST_AF_DATA_HANDLE *h)
{
    if (h->bDetectToFocus != 1)
        return 0;
    if (h->iOpenCameraTrigger == 0)
        return 1;
    return (h->iOpenCameraTrigger == 1 && (h->iNightRectModify == 1 || h->face.bFaceMoveToHold == 1) &&
            (h->eRelType == 1 || h->eRelType == 2))
               ? 1
               : 0;
}

void AFCheckTafToFirstCafChange(ST_AF_DATA_HANDLE *h)
{
    if (h->TafToFirstCaf != h->TafToFirstCafPrev) {
        h->TafToFirstCafPrev = h->TafToFirstCaf;
        h->bPreConfigParaFlag = 1;
    }
}
