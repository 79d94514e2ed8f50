// Outer shell of the single-camera AF core: create, prepare, destroy, the
// operation table, smartAF init and teardown, the per-frame dispatch and
// stage machine, the error stage, stop focus and the top-contrast figure of
// the factory tests.
#include "algo/af/lumo/lumo_core.h"

#include <cstring>

#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"
#include "platform/mem_manager.h"

namespace lumo {

namespace {

constexpr uint32_t kCoreTableSize = sizeof(zel_afcore_t);
static_assert(sizeof(void *) != 4 || kCoreTableSize == 56, "operation table");
static_assert(((kCoreTableSize + 3u) & ~3u) + LUMO_HANDLE_SIZE <= LUMO_CORE_BLOCK_SIZE, "core block");

uintptr_t AFAlignUp4(uintptr_t a)
{
    return (a + 3u) & ~static_cast<uintptr_t>(3u);
}

void AFGetVersion()
{
    LUMO_LOGI("[smartAf]AFGetVersion: %s Compile Time: %s, %s\n", LUMO_VERSION, __DATE__, __TIME__);
}

int AFMemoryMalloc(ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = static_cast<af_ctrl *>(memory_alloc(sizeof(af_ctrl)));
    if (c == nullptr) {
        LUMO_LOGE("[smartAf]AFMemoryMalloc: malloc is failed in %s function at line#%d\n", __func__, __LINE__);
        h->bInitFailFlag = 1;
        return -1;
    }
    memset(c, 0, sizeof(*c));
    h->af_ctrl = c;
    return 0;
}

void AFMemoryFree(ST_AF_DATA_HANDLE *h)
{
    if (h->af_ctrl != nullptr)
        memory_free(h->af_ctrl);
    h->af_ctrl = nullptr;
}

void clear_ap_trip(ST_AF_DATA_HANDLE *h)
{
    h->ap_step_cnt = 0;
    memset(&h->apTrip, 0, sizeof(h->apTrip));
    memset(&h->apNormal, 0, sizeof(h->apNormal));
    memset(&h->apWeight, 0, sizeof(h->apWeight));
    memset(&h->apZone, 0, sizeof(h->apZone));
    memset(&h->apEnlarge, 0, sizeof(h->apEnlarge));
    memset(h->detailedInfo, 0, sizeof(h->detailedInfo));
}

// The PD words of a new core or a stopped run when phase detection is on.
void pd_run_state_init(ST_AF_DATA_HANDLE *h)
{
    lumo_pd_state_t &pd = h->pd;
    pd.iPDAFActive = 1;
    pd.iPDStateEnable = 1;
    pd.Window = -1;
    pd.iConfidence = -1;
    pd.iSingleFrameMode = 2;
    pd.direction = 1;
    pd.bPDOncePerFocus = 1;
    pd.bSet = 1;
    pd.bPDPhoneMoveToHold = 1;
}

}  // namespace

// The pending PD trigger is consumed (run end, stop focus): where it came
// from goes with it, or every later trigger would take a scene trigger's
// steps and thresholds.
void LumoPDTriggerSpent(lumo_pd_state_t *pd)
{
    pd->bInPDIsStableCanTrigger = 0;
    pd->bPDTriggerByScene = 0;
    pd->bPDTriggerByMotion = 0;
}

namespace {

void copy_feature_words(ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = h->vcm_info;
    h->pdaf_enable = v.iPDAFEnable;
    h->iSingleFrameAFDefault = v.iSingleFrameAF;
    h->bPositionOffsetEnable = v.iPosOffsetEnable;
    h->iPositionOffsetMode = v.iPosOffsetMode;
    h->tuningWord51 = v.singleWord51;
}

void AFVaribleInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    memset(h->exifWork, 0, sizeof(h->exifWork));
    memset(h->exifPublished, 0, sizeof(h->exifPublished));
    AFUpdateVersionExifInfo(core);

    h->af_ctrl->state = 3;
    h->bInitFailFlag = 0;
    h->MMIType = 0;
    h->bDarkScreenFlag = 0;
    h->bStopped = 0;
    h->stLandmarkRect = {};
    memset(h->landmarkData, 0, sizeof(h->landmarkData));
    h->pd.stPDWin0Rect = {};
    memset(&h->pd.pdCurve, 0, sizeof(h->pd.pdCurve));
    memset(&h->face, 0, sizeof(h->face));
    h->giNumFlagDoAF = 0;
    h->bFinalTriggerFlag = 0;
    h->bMoveFrmFlag = 0;
    h->iMoveFrmCnt = 0;
    h->iLastUpdateAfType = 1;
    h->bFirstTrigger = 1;
    h->pd.triggerMove = 0;  // the camera-open watch starts afresh
    h->bRectChanged = 1;
    h->LastFocusAfType = 1;
    h->MStage = 0;
    h->flow = 0;

    copy_feature_words(h);
    h->af_ctrl->vcm_info = &h->vcm_info;

    // The PD range until the lens range is calibrated (LumoAFCalVcmRange);
    // stop focus keeps what the calibration gave.
    h->pd.iExtendMaxCode = 1023;
    if (h->pdaf_enable == 1) {
        pd_run_state_init(h);
    } else {
        h->pd.iPDAFActive = 0;
        h->pd.iPDStateEnable = 0;
        h->pd.Window = -1;
    }
    LumoAFAdjustRectInit(core);
    clear_ap_trip(h);
    memset(h->runWords101, 0, sizeof(h->runWords101));
}

// initZoomParam: the zoom ratio and the motion thresholds' zoom correction.
void initZoomParam(ST_AF_DATA_HANDLE *h)
{
    h->iPreZoom = 0;
    h->iZoomStableCnt = 0;
    h->iZoomCoef = 0;
    h->iZoom = 0;
    int32_t ratio = 0;
    // A missing slot cannot be called (null): the read counts as failed. A
    // failed read is only logged: the ratio it left is stored as any other.
    if (h->afdevice->af_get_zoom_ratio == nullptr || h->afdevice->af_get_zoom_ratio(h->afdevice, &ratio) < 0)
        LUMO_LOGE("[smartAf]af_get_zoom_ratio failed!\n");
    h->iZoom = ratio;
    h->iPreZoom = ratio;
    // The motion thresholds' zoom correction of the opening ratio: the motion
    // check recomputes it only when the zoom changes, so a camera opened at a
    // zoom needs it from here (its inverse would shrink the thresholds wrongly).
    h->iZoomCoef = af_zoom_coef(ratio);
}

void fill_debug_record(ST_AF_DATA_HANDLE *h)
{
    af_debug_info_t &d = h->debug;
    const af_rect_t *used = h->pRectUsed != nullptr ? h->pRectUsed : &h->rect_used;
    memcpy(&d.value[4], used, sizeof(af_rect_t));
    d.value[12] = h->enlarge_flag;
    memcpy(&d.value[13], &h->stEnlargeRect, sizeof(af_rect_t));
    memcpy(&d.value[17], &h->stLargeRect, sizeof(af_rect_t));
    d.value[21] = h->stage;
    memcpy(&d.value[49], &h->mFocusRect, sizeof(af_rect_t));
}

}  // namespace

void LumoAFAdjustRectInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // The two window families of the lens-sweep adjustment: the second
    // window of each pair and its used rectangle. Windows 1 and 2 stay: they
    // are what the statistics still hold (the face check compares the face
    // with window 1), and the information stage reprograms them on a change.
    h->stWin5 = {};
    h->stNormalRect = {};
    h->iNormalWinIdx = 1;
    h->stWin6 = {};
    h->stZoneRect = {};
    h->iZoneWinIdx = 2;
    // bRectChanged is not this reset's: a window programming asked for by
    // init or prepare is still due on the next frame.
    const vcm_info_t &v = h->vcm_info;
    if (h->iSingleFrameAFDefault == 1) {
        h->OffsetInitInAdjustRect = v.offsetInit - 32;
        h->FullRangeInAdjustRect = v.fullRange + 32;
    } else {
        h->OffsetInitInAdjustRect = v.offsetInit;
        h->FullRangeInAdjustRect = v.fullRange;
    }
}

int lumo_af_smartAF_init(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;  // a null core has no handle to work on
    LUMO_LOGI("[smartAf]af_smartAF_init +\n");
    AFGetVersion();
    h->flow = 0;
    // A second init without uninit reuses the record, zeroed as a new one,
    // where allocating again would leak the first one each time.
    if (h->af_ctrl != nullptr)
        memset(h->af_ctrl, 0, sizeof(*h->af_ctrl));
    else if (AFMemoryMalloc(h) != 0) {
        LUMO_LOGE("[smartAf]af_smartAF_init: Memory malloc fail\n");
        return -1;
    }
    AFVaribleInit(core);
    LumoAFRunInit(0, core);
    if (LumoAFRunCommonInit(core) != 0) {
        LUMO_LOGE("[smartAf]af_smartAF_init: error in AFRunCommonInit\n");
        h->bInitFailFlag = 1;
        AFMemoryFree(h);
        return -1;
    }
    if (LumoAFCalVcmRange(0, core) != 0) {
        LUMO_LOGE("[smartAf]af_smartAF_init: error in AFCalVcmRange\n");
        h->bInitFailFlag = 1;
        AFMemoryFree(h);
        return -1;
    }
    if (h->pd.iPDAFActive == 1 && lumo_pdaf_open(core) != 0) {
        LUMO_LOGE("[smartAf]af_smartAF_init: PDAFInit initialization error!\n");
        lumo_pdaf_close(core);
        h->pdaf_enable = 0;
        h->pd.iPDAFActive = 0;
        h->pd.iPDStateEnable = 0;
    }
    // The PD area is configured (preview size included) on the first frame
    // the camera streams; without it every PD read fails.
    if (h->pd.iPDAFActive == 1)
        h->pd.bFirstCameraOnConfigPara = 1;
    af_ctrl *c = h->af_ctrl;
    c->single_frame_af = 0;
    c->curr.code = static_cast<uint32_t>(h->vcm_info.offsetInit);
    LumoAFSetVcmCode(0, h->vcm_info.offsetInit, core);
    c->single_frame_af = h->iSingleFrameAFDefault;
    LUMO_LOGI("[smartAf]af_smartAF_init: curr_pos.code = 0x%x\n", c->curr.code);
    h->iStatInterval = 2;
    h->MStage = 0;
    h->lensWord = h->pos;  // code backup
    AFMotionParamInit(&h->stMotionDet);
    initZoomParam(h);
    LUMO_LOGI("[smartAf]af_smartAF_init -\n");
    return 0;
}

int lumo_af_smartAF_uninit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;  // a null core has no handle to work on
    LUMO_LOGI("[smartAf]af_smartAF_uninit +\n");
    if (h->af_ctrl != nullptr)
        h->af_ctrl->runStarted = 0;
    AFMemoryFree(h);
    lumo_dev_set_ae_lock(h, 0);
    // Closed whenever it is open, also when the run has switched PD off:
    // left open, its state block would be leaked by every uninit.
    lumo_pdaf_close(core);
    LUMO_LOGD("[smartAf]af_smartAF_uninit -\n");
    return 0;
}

int lumo_af_doAF(zel_afcore_t *core, int32_t afType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;  // a null core has no handle to work on
    if (LumoMMIAFGetMMIMode(h->flow, core) != 0)
        return -1;
    switch (h->MMIType) {
    case 0:
        return LumoNormalAF(core, afType);
    case 2:
        return MMISevenCm(core, afType);
    case 1:
    case 3:
    case 4:
    case 5:
        return MMIAF(core, afType);
    default:
        LUMO_LOGI("[smartAf]af_doAF: unsupported MMIType %d\n", h->MMIType);
        return 0;
    }
}

int LumoNormalAF(zel_afcore_t *core, int32_t afType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int flow = h->flow;
    LUMO_LOGD("[smartAf]af_doAF +\n");
    h->giNumFlagDoAF++;
    h->pd.iFrameCnt2++;
    LUMO_LOGI("[smartAf]af_doAF: flow: %d, giNumFlagDoAF: %d, afType: %d\n", flow, h->giNumFlagDoAF, afType);
    // The record sent at the end of the frame carries this frame's text: the
    // area starts empty. Kept from frame to frame it was full after a few
    // frames, every later line was dropped as too long and each record
    // repeated the first frames' text.
    memset(h->debug.text, 0, sizeof(h->debug.text));
    const int32_t n = lumo_format(h->debugText, sizeof(h->debugText), "AFdebug: giNumFlagDoAF: %d\n", h->giNumFlagDoAF);
    if (n > 0)
        lumo_debug_log(h, h->debugText, n);

    if (h->MStage == 0)
        LumoAFGetInfo(flow, afType, core);
    if (h->MStage == 1)
        LumoAFTriggerDet(flow, afType, core);
    if (h->MStage == 2)
        LumoAFTakePicture(flow, core);
    if (h->MStage == 3) {
        LumoAFFocus(flow, afType, core);
        h->debug.value[0] = 1;
    }
    if (h->MStage == 4)
        LumoAFUpdateInfo(flow, afType, core);
    if (h->MStage == 5)
        LumoAFError(flow, afType, core);

    fill_debug_record(h);
    if (h->afdevice->af_dump_info != nullptr)
        h->afdevice->af_dump_info(h->afdevice, flow, &h->debug);
    if (h->afdevice->af_set_detailed_info == nullptr ||
        h->afdevice->af_set_detailed_info(h->afdevice, h->detailedInfo) < 0)
        LUMO_LOGE("[smartAf]af_doAF: call af_set_detailed_info failed!\n");
    return 0;
}

void LumoAFError(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)afType;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->mResult = h->eFocusState == 3 ? 0 : 7;
    if (h->af_ctrl == nullptr) {
        h->MStage = 0;
        return;
    }
    LUMO_LOGD("[smartAf]AFError: 0 AFError[%4d %4d] \n", h->MStage, h->eFocusState);
    if (LumoAFSaveExifInfo(core) != 0) {
        LUMO_LOGE("[smartAf]AFError: error in AFSaveExifInfo\n");
        return;
    }
    LUMO_LOGD("[smartAf]AFError: 1 AFError[%4d %4d] \n", h->MStage, h->eFocusState);
    LumoAFRunInit(flow, core);
    if (LumoAFRunCommonInit(core) != 0) {
        LUMO_LOGE("[smartAf]AFError: error in AFRunCommonInit\n");
        h->MStage = 5;
        return;
    }
    h->MStage = 0;
    LUMO_LOGD("[smartAf]AFError: 2 AFError[%4d %4d] \n", h->MStage, h->eFocusState);
}

int lumo_af_stop_focus_process(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;  // a null core has no handle to work on
    LUMO_LOGI("[smartAf]af_stop_focus_process +\n");
    h->giNumFlagDoAF = 0;
    h->eFocusState = 0;
    if (h->bAElockFlag == 1) {
        lumo_dev_set_ae_lock(h, 0);
        h->iAELockState = 3;
        h->bAElockFlag = 0;
        LUMO_LOGI("[smartAf]af_stop_focus_process: AE lock un in stop focus\n");
    }
    h->MMIType = 0;
    h->bFinalTriggerFlag = 0;
    h->bMoveFrmFlag = 0;
    h->iMoveFrmCnt = 0;
    h->enlarge_flag = 0;
    h->point_light_Flag = 0;
    h->reliable_flag = 0;
    h->face.bFaceDetect = 0;
    h->face.FaceChange = 0;
    h->face.FaceTrigger = 0;
    h->face.bFaceMove = 0;
    h->face.FaceStableCnt = 0;
    // The face AE wait of the cut run: left set, the next run's face would be
    // measured in the cut run's face windows, without its own AE wait.
    memset(h->prepareRunWords, 0, sizeof(h->prepareRunWords));
    h->bFocusRunDone = 0;
    h->bAFFocusFail = 0;
    h->bFcafNoFocus = 0;
    h->iNightRectModify = 0;
    h->pd.stLastConfRect = {};
    memset(h->pd.pdRunWords, 0, sizeof(h->pd.pdRunWords));
    // A PD trigger the stopped run left pending is not the next run's.
    LumoPDTriggerSpent(&h->pd);
    h->pd.pdaf_fastaf_finish_flag = 0;
    h->bSmoothAF = h->bSmoothAFWinWait = h->smoothByte = h->bSmoothAFAllow = h->ucSmoothStep = 0;
    h->bAFWinWait = h->bPDAvailable = h->bSmoothFirstAF = 0;
    h->lastApTripCode = 0;
    h->bBelowInfinity = 0;
    LumoAFTriggerParamInit(core);
    h->eRelType = 1;
    if (h->pdaf_enable == 1) {
        pd_run_state_init(h);
    } else {
        h->pd.iPDAFActive = 0;
        h->pd.iPDStateEnable = 0;
        h->pd.Window = -1;
        h->pd.iSingleFrameMode = 2;
    }
    LumoAFAdjustRectInit(core);
    clear_ap_trip(h);
    memset(&h->trip, 0, sizeof(h->trip));
    h->ContinueTrySteps = 3;
    LUMO_LOGD("[smartAf]af_stop_focus_process -\n");
    return 0;
}

int lumo_af_get_top_contrast(zel_afcore_t *core, int32_t flow, int32_t *out)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr || out == nullptr)
        return -1;  // a null core or output would be dereferenced
    ZelAFDeviceImpl *d = h->afdevice;
    void *stat = nullptr;
    if (d->af_get_stat_data == nullptr || d->af_get_stat_data(d, flow, &stat, sizeof(h->statCopy)) != 0 ||
        stat == nullptr) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: err in af_get_stat_data\n");
        return -1;
    }
    h->pStat = stat;
    memcpy(h->statCopy, stat, sizeof(h->statCopy));

    uint32_t pw = 0, ph = 0;
    if (d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &pw, &ph) != 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal preview_size\n");
        return -1;
    }
    h->preview_width = static_cast<int32_t>(pw);
    h->preview_height = static_cast<int32_t>(ph);
    LUMO_LOGD("[smartAf]af_get_top_contrast: preview_width %d, preview_height %d \n", (int)pw, (int)ph);
    if (pw - 1u > 4095u || ph - 1u > 4095u) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal preview width or height\n");
        return -1;
    }

    uint32_t rw = 0, rh = 0;
    if (d->af_get_raw_size == nullptr || d->af_get_raw_size(d, &rw, &rh) != 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal raw_size\n");
        return -1;
    }
    h->raw_width = static_cast<int32_t>(rw);
    h->raw_height = static_cast<int32_t>(rh);
    if (rw == 0 || rh == 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal raw width or height\n");
        return -1;
    }
    LUMO_LOGD("[smartAf]af_get_top_contrast: raw_width %d, raw_height %d \n", (int)rw, (int)rh);

    int32_t cw = 0, ch = 0;
    if (d->af_get_crop_raw_size == nullptr || d->af_get_crop_raw_size(d, &cw, &ch) != 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal crop_size\n");
        return -1;
    }
    h->crop_width = cw;
    h->crop_height = ch;
    if (cw == 0 || ch == 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: illegal raw width or height\n");
        return -1;
    }
    LUMO_LOGD("[smartAf]af_get_top_contrast: crop_width %d, crop_height %d \n", cw, ch);

    const float scale = (static_cast<float>(static_cast<uint32_t>(cw)) / static_cast<float>(pw)) *
                        (static_cast<float>(static_cast<uint32_t>(ch)) / static_cast<float>(ph));
    h->fCropAreaRatio = scale;
    h->mFocusRect = {static_cast<int32_t>(pw / 2u) - 80, static_cast<int32_t>(ph / 2u) - 80, 160, 160};
    h->pRectUsed = &h->mFocusRect;
    LUMO_LOGD("[smartAf]af_get_top_contrast: mFocusRect = [%d,%d,%d,%d]\n", h->mFocusRect.left, h->mFocusRect.top,
              h->mFocusRect.width, h->mFocusRect.height);
    const float resized = 25600.0f * scale;
    // A scale past the unsigned range has no unsigned value: held at the top.
    const uint32_t iResizeFocus = resized >= 4294967040.0f ? 0xffffff00u : static_cast<uint32_t>(resized);
    LUMO_LOGD("[smartAf]af_get_top_contrast: iResizeFocus = %d\n", (int)iResizeFocus);

    // A failed exposure read goes on with the value the read left (0 when
    // it left none).
    int32_t exposure = 0;
    const int er = d->af_get_actual_exposure != nullptr ? d->af_get_actual_exposure(d, flow, &exposure) : -1;
    if (er < 0) {
        LUMO_LOGE("[smartAf]af_get_top_contrast: af_get_actual_exposure failed!\n");
    } else {
        LUMO_LOGI("[smartAf]af_get_top_contrast: af_get_actual_exposure =%d\n", exposure);
    }
    const int gain = d->af_get_ae_gain != nullptr ? d->af_get_ae_gain(d) : 0;
    LUMO_LOGD("[smartAf]af_get_top_contrast: af_get_ae_gain =%d\n", gain);
    const double normalizeFactor = (gain / 256.0) * (exposure / 10000.0);
    LUMO_LOGD("[smartAf]af_get_top_contrast: aeGain normalizeFactor = %f\n", normalizeFactor);
    uint64_t fv1 = 0;
    memcpy(&fv1, h->statCopy + 8, sizeof(fv1));
    LUMO_LOGD("[smartAf]af_get_top_contrast: fv[1] = %lf\n", static_cast<double>(fv1));
    const double denom = normalizeFactor * normalizeFactor;
    int32_t top = 0;
    if (iResizeFocus != 0 && denom > 0.0) {
        const double v = (static_cast<double>(fv1 << 4) / iResizeFocus) / denom;
        top = algo_sat_i32(v);
    }
    *out = top;
    LUMO_LOGD("[smartAf]af_get_top_contrast: window 1 top_contrast_normalized_use_aeGain = %d\n", top);
    return 0;
}

void AFCheckTriggerMove(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->eFocusState != 3 && h->stMotionDet.slowMotionFlg == 0 && h->pd.triggerMove == 2) {
        h->stMotionDet.triggerFlg = 1;
        h->pd.triggerMove = 0;
    }
}

}  // namespace lumo

// ---- creation and teardown, called by the framework's dispatch ---------------------------------

int lumo_create(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *info)
{
    using namespace lumo;
    LUMO_LOGI("[smartAf]zel_afcore_create: *afcore = 0x%p, afcore = 0x%p\n",
              afcore != nullptr ? (void *)*afcore : nullptr, (void *)afcore);
    if (afcore == nullptr || afdevice == nullptr || info == nullptr) {
        LUMO_LOGE("[smartAf]zel_afcore_create: afcore,  afdevice or vcm_info is NULL\n");
        return -1;
    }
    uint8_t *block = static_cast<uint8_t *>(memory_alloc(LUMO_CORE_BLOCK_SIZE));
    if (block == nullptr) {
        LUMO_LOGE("[smartAf]zel_afcore_create: afcoreHandle malloc fail\n");
        return -1;
    }
    LUMO_LOGD("[smartAf]zel_afcore_create: afcoreHandle = 0x%p, sizeof(zel_afcore_t) = %d, "
              "sizeof(ST_AF_DATA_HANDLE) = %d, uiNeedSize = %d\n",
              (void *)block, (int)kCoreTableSize, (int)LUMO_HANDLE_SIZE, (int)LUMO_CORE_BLOCK_SIZE);
    memset(block, 0, LUMO_CORE_BLOCK_SIZE);
    zel_afcore_t *core = reinterpret_cast<zel_afcore_t *>(block);
    core->af_smartAF_init = lumo_af_smartAF_init;
    core->af_smartAF_uninit = lumo_af_smartAF_uninit;
    core->af_doAF = lumo_af_doAF;
    core->af_return_af_result = lumo_af_return_af_result;
    core->af_stop_focus_process = lumo_af_stop_focus_process;
    core->af_handle_switch_uc = nullptr;
    core->af_set_forced_result = lumo_af_set_forced_result;
    core->af_get_top_contrast = lumo_af_get_top_contrast;
    core->af_set_stopped_state = lumo_af_set_stopped_state;
    core->mmi_pd_set_focus_rect = lumo_core_mmi_pd_set_focus_rect;
    core->mmi_pd_get_vcm_code = lumo_core_mmi_pd_get_vcm_code;
    ST_AF_DATA_HANDLE *h =
        reinterpret_cast<ST_AF_DATA_HANDLE *>(AFAlignUp4(reinterpret_cast<uintptr_t>(block) + kCoreTableSize));
    core->handle = h;
    core->mmi_context = nullptr;
    h->afdevice = afdevice;
    memcpy(&h->vcm_info, info, sizeof(h->vcm_info));
    LumoMMIStateInit(core);
    *afcore = core;
    return 0;
}

int lumo_prepare(zel_afcore_t *core)
{
    using namespace lumo;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;  // a null core has no handle to work on
    LUMO_LOGI("zel_afcore_prepare######\n");
    h->MStage = 0;
    h->bRectChanged = 1;
    h->runWords140[1] = 1;
    h->pd.bPDPhoneMoveToHold = 1;
    h->face.bFaceDetect = 0;
    h->face.FaceTrigger = 0;
    h->face.bFaceMove = 0;
    h->face.stFaceLockRect = {};
    h->stFaceEnlargeWin = {};
    h->face.FaceStableCnt = 0;
    h->face.iNoFaceCnt = 0;
    h->face.FaceMoveCnt = 0;
    memset(h->face.faceCounters, 0, sizeof(h->face.faceCounters));
    h->eFocusState = 0;
    h->stSceneDet.bPreAElockFlag = 0;
    memset(h->prepareRunWords, 0, sizeof(h->prepareRunWords));
    h->pd.stLastConfRect = {};
    h->pd.bPDConfigRequest = 0;
    h->pd.bPDConfigInvalid = 0;
    // A new stream may bring a new preview size: configure the PD area again.
    if (h->pd.iPDAFActive == 1)
        h->pd.iPDParaFirstConfigureFlag = 1;
    h->pd.iFrameCnt2 = 0;
    h->iVideoWalkCode = 0;
    h->iVideoTargetCode = 0;
    if (h->pd.iPDAFActive == 1) {
        memset(h->pd.pdRecord, 0, sizeof(h->pd.pdRecord));
        h->pd.pdRecordDone = 0;
    }
    h->mResult = (h->pd.ucContrastStable == 2 && h->pd.ucGsensorStable == 2) ? 8 : 7;
    if (h->vcm_info.iRangeOption == 2)
        h->rect_used = {};
    h->stLargeRect = {};
    LumoMMIOnPrepare(core);
    return 0;
}

int lumo_destroy(zel_afcore_t *core)
{
    LUMO_LOGI("[smartAf]zel_afcore_destroy: afcore = %p\n", (void *)core);
    if (core != nullptr)
        memory_free(core);
    return 0;
}
