// Scene-change pieces of the single-camera AF.
#include "algo/af/lumo/lumo_scene.h"

#include <cstring>

#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_trigger.h"

namespace lumo {

namespace {

// The reference record keeps the lens code and the PD code of the reference
// frames in two of its words.
int32_t &compare_code(ST_AF_DATA_HANDLE *h) { return h->stSceneDet.compare_base.words[0]; }
uint32_t &compare_pd_code(ST_AF_DATA_HANDLE *h)
{
    return reinterpret_cast<uint32_t &>(h->stSceneDet.compare_base.words[1]);
}

// The PD result of the chosen window.
const lumo_pd_win_t &chosen_pd(const ST_AF_DATA_HANDLE *h)
{
    const int32_t w = h->pd.Window;
    return h->pd.stPDWin[(w >= 0 && w < AF_PD_WINDOWS) ? w : 0];
}

}  // namespace

void LumoAFCheckCarScene(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_motion_det_t &m = h->stMotionDet;
    if ((m.slowMotionFlg && m.bigAngleMotionFlg) || h->sceneFlags.bCurrChangedFlg != 1)
        h->iCarSceneCnt = 0;
    else
        h->iCarSceneCnt += 1;
    h->bCarSceneFlag = h->iCarSceneCnt >= h->iFps ? 1 : 0;
    if (h->bCarSceneFlag == 1 && h->eCarSceneState == 0)
        h->eCarSceneState = 1;
    LUMO_FV_LOGI("bCarSceneFlag:%d eCarSceneState:%d\n", h->bCarSceneFlag, h->eCarSceneState);
}

int LumoAFSceneDetCheckAEStable(zel_afcore_t *core, int32_t lumTh, int32_t frames)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    int32_t &cnt = h->stSceneDet.iSceneAeWaitCnt;
    cnt += 1;
    const int64_t d = static_cast<int64_t>(h->ae_target_lum) - h->ae_cur_lum;
    if ((d < 0 ? -d : d) < lumTh || h->ae_stable != 0 || cnt >= frames) {
        cnt = 0;
        return 1;
    }
    return 0;
}

int32_t AFCalcSceneChangePdThreshold(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t cur = static_cast<int32_t>(h->af_ctrl->curr.code);
    const int32_t start = h->otp.start, range = h->otp.end - h->otp.start;
    // An empty OTP range has no span to scale by: the infinity-end threshold.
    const int32_t th = range == 0 ? 8
                                  : 8 + static_cast<int32_t>((static_cast<int64_t>(cur - start) * 8192 / range) >> 10);
    LUMO_FV_LOGD("iCurPdTh:%d iCurVcmCode:%d iOTPStart:%d iOTPRange:%d\n", th, cur, start, range);
    return th;
}

void LumoAFCheckPdInfoToCancelTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_scene_flags_t &s = h->sceneFlags;
    lumo_motion_det_t &m = h->stMotionDet;
    const lumo_pd_win_t &pd = chosen_pd(h);
    const int32_t cur = static_cast<int32_t>(h->af_ctrl->curr.code);
    const int32_t f = h->stSceneDet.focus_stat_frames;
    if (f >= s.iCompareStartFrame && f <= s.iCompareEndFrame) {
        compare_code(h) = cur;
        if (pd.pd_flag == 1) {
            const uint32_t n = static_cast<uint32_t>(s.iValidComparePDCnt);
            compare_pd_code(h) = (compare_pd_code(h) * n + static_cast<uint32_t>(pd.pd_code)) / (n + 1);
            s.iValidComparePDCnt += 1;
        }
        LUMO_FV_LOGI("window %d ,pd_value %ld ,pd_flag %d ,pd_code %d compare_code %d ,iValidComparePDCnt %d\n", 2,
                     static_cast<long>(pd.pd_value), pd.pd_flag, pd.pd_code, compare_code(h), s.iValidComparePDCnt);
    }
    if (s.bEnvChangeFlg != 1 && m.triggerFlg != 1)
        return;
    const int32_t th = AFCalcSceneChangePdThreshold(flow, core);
    const int64_t d = static_cast<int64_t>(pd.pd_code) - static_cast<int32_t>(compare_pd_code(h));
    const bool still = pd.pd_flag == 1 && h->bTrustPD == 1 && (d < 0 ? -d : d) < th && compare_code(h) == cur;
    if (still) {
        LUMO_FV_LOGI("PD cancel trigger!--> pd_flag:%d ComparePdCode:%d CurPdCode:%d DiffTH:%d CompareCode:%d "
                     "CurCode:%d\n",
                     pd.pd_flag, static_cast<int32_t>(compare_pd_code(h)), pd.pd_code, th, compare_code(h), cur);
        m.triggerFlg = 0;
        s.bEnvChangeFlg = 0;
        h->bTriggerAfterStable = 0;
        m.moveNoTrigger = 1;
        h->bSmoothAFAllow = 0;
        LumoSceneTriggerParamInit(core);
    } else {
        m.moveNoTrigger = 0;
        LUMO_FV_LOGI("PD do NOT cancel trigger!--> pd_flag:%d ComparePdCode:%d CurPdCode:%d DiffTH:%d CompareCode:%d "
                     "CurCode:%d\n",
                     pd.pd_flag, static_cast<int32_t>(compare_pd_code(h)), pd.pd_code, th, compare_code(h), cur);
    }
}

}  // namespace lumo
