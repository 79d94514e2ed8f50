// Phase-detection trigger of the single-camera AF.
#include "algo/af/lumo/lumo_pd_trig.h"

#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "algo/af/lumo/lumo_video.h"

namespace lumo {

namespace {

// Compared with a strict >, so a push while the phone moves needs a confidence of at least 1800.
constexpr int32_t kReliable = 1799;
// Also strict: a distance of 47 codes is ignored and 48 passes. PDAFStableCheck reuses the figure
// as the widest spread its targets may show.
constexpr int32_t kMoveMin = 47;
// The window scans here start at index 2, so windows 0 and 1 are read with the rest but take no
// part in choosing a target.
constexpr int kFirstWindow = 2;

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t cur_code(const ST_AF_DATA_HANDLE *h) { return static_cast<int32_t>(h->af_ctrl->curr.code); }

// The PD read takes the lens position from stPDConfig, so the current code has to be stored there
// first. On false, callers return before they touch window data or counters.
bool read_pd(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->pd.stPDConfig.currentVcmCode = cur_code(h);
    int32_t selected = 0;
    if (lumo_pdaf_get_pd(core, &selected) != 0) {
        LUMO_FV_LOGE("PDAF af_get_PD() error\n");
        return false;
    }
    return true;
}

// The after-move resets of the stable-scene corrections.
void stable_move(ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int32_t to)
{
    AFSmoothSetVcmCode(cur_code(h), to, core);
    h->stSceneDet.focus_stat_frames = 0;
    h->stSceneDet.bPreAElockFlag = 0;
    LumoAFTriggerParamInit(core);
}

// Pushes the lens toward the most confident window while the phone still moves. The winner is
// published in stPDOutput and Window before the confidence test, so those fields also change in
// frames that move nothing. On equal confidence the lower window stays; if no window is above 0,
// code, value and flag are all 0.
void moving_push(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    if (!read_pd(flow, core))
        return;
    int best = 0;
    uint32_t value = 0;
    int32_t code = 0, flag = 0;
    for (int i = kFirstWindow; i < AF_PD_WINDOWS; i++) {
        const lumo_pd_win_t &w = pd.stPDWin[i];
        LUMO_FV_LOGI("PDAF window phone moving %d vcm_pos %d pd_flag %d pd_value %ld pd_info %.5f pd_code %d\n", i,
                     w.vcm_pos, w.pd_flag, static_cast<long>(w.pd_value), static_cast<double>(w.pd_info), w.pd_code);
        if (w.pd_value > value) {
            best = i;
            value = w.pd_value;
            code = w.pd_code;
            flag = w.pd_flag;
        }
    }
    pd.stPDOutput.vcmCode = code;
    pd.stPDOutput.confValue = value;
    pd.stPDOutput.confFlag = flag;
    pd.Window = best;
    if (!(value > kReliable && flag == 1))
        return;
    // Set as soon as the target is reliable, even if the distance test below then leaves the lens
    // where it is.
    pd.bPDMovedWhileMoving = 1;
    const int32_t t = clamp(code, pd.iExtendMinCode, pd.iExtendMaxCode);
    pd.stPDOutput.vcmCode = t;
    const int32_t cur = cur_code(h);
    if (iabs(t - cur) <= kMoveMin)
        return;
    pd.next_code = judge_code_from_pd_phone_moving(cur, t, h->vcm_info.offsetInit, h->vcm_info.fullRange);
    // Must run before curr.code is overwritten below: the wait is worked out from the distance
    // between the new code and the current one.
    pdaf_set_vcm_wait_frame_number(flow, pd.next_code, core);
    // A target exactly 48 codes above passes the distance test, yet the step function returns the
    // current code for it, so there is no move to wait for.
    if (pd.next_code == cur) {
        pd.wait = 0;
        return;
    }
    LUMO_FV_LOGI("PDAF set vcm when phone is moving %ld:  %d -> %d -> %d\n", static_cast<long>(value), cur,
                 pd.next_code, t);
    LumoAFSetVcmCode(flow, pd.next_code, core);
    h->af_ctrl->curr.code = static_cast<uint32_t>(pd.next_code);
    pd.bVCMMoving = 1;
}

void pd_focus(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    // The wait once the phone is held: the frame guard holds two frames for
    // the scene, then goes on while AE settles, and ends the wait.
    if (pd.bPDPhoneMoveToHold == 1 && pd.bInPDIsAEStableFlag == 0) {
        LUMO_FV_LOGI("when phone move->hold,then wait %d frames\n", 10);
        pd.bPDPhoneMoveToHold = 0;
        h->bTriggerMoveToHold = 0;
        pd.bInPDIsAEStableFlag = 1;
        pd.iWaitSceneStableFrm = 10;
    }
    pd.bInFocusFlag = 0;
    // While a lens move is marked as under way, an earlier request for the contrast focus is
    // dropped, so only one raised from here on counts below.
    if (pd.bVCMMoving == 1)
        h->bTriggerMoveToHold = 0;
    LUMO_FV_LOGI("before PDAFTirggerPDFocus return bRet = %d, bTriggerMoveToHold = %d\n", 0, h->bTriggerMoveToHold);
    const int r = PDAFTirggerPDFocus(flow, type, core);
    LUMO_FV_LOGI("after  PDAFTirggerPDFocus return bRet = %d, bTriggerMoveToHold = %d\n", r, h->bTriggerMoveToHold);
    // Without a valid PD configuration the contrast focus is asked for whatever the PD step
    // decided; it still starts only if that step did not report an end.
    if (pd.bPDConfigInvalid == 1)
        h->bTriggerMoveToHold = 1;
    if (r == 0 && h->bTriggerMoveToHold == 1) {
        h->bTriggerMove = 1;
        pd.bInFocusFlag = 1;
        h->bRealMoveFlag = 1;
    }
}

}  // namespace

// Picks a step by distance band, so that the lens approaches the target over several frames. With
// half the range above 128, cur 300 and t 400 are 100 apart, which gives a step of 64 and the
// result 364. A distance above half the range takes the largest step, 96. Downward results within
// 32 codes of low snap to low: with low 100, cur 150 and t 100 the step gives 118, and 100 is
// returned.
int32_t judge_code_from_pd_phone_moving(int32_t cur, int32_t t, int32_t low, int32_t high)
{
    const int32_t half = (high - low) / 2;
    if (t > cur) {
        if (t > cur + half || t > cur + 128)
            return cur + 96;
        if (t > cur + 112)
            return cur + 80;
        if (t > cur + 96)
            return cur + 64;
        if (t > cur + 80)
            return cur + 48;
        if (t > cur + 48)
            return cur + 32;
        return cur;
    }
    int32_t n = cur;
    if (t < cur - half || t < cur - 128)
        n = cur - 96;
    else if (t < cur - 112)
        n = cur - 80;
    else if (t < cur - 96)
        n = cur - 64;
    else if (t < cur - 80)
        n = cur - 48;
    else if (t < cur - 48)
        n = cur - 32;
    // A target 48 below keeps the lens where it is, under the same floor.
    return n <= low + 32 ? low : n;
}

// A move above 64 codes waits two frames, a shorter one a single frame, no move none. The code is
// measured against curr.code, so call this before recording the new position.
void pdaf_set_vcm_wait_frame_number(int flow, int32_t code, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t d = iabs(code - cur_code(h));
    h->pd.wait = static_cast<uint8_t>(d > 64 ? 2 : (d > 0 ? 1 : 0));
    LUMO_FV_LOGD("PDAF vcm shoud wait %d frames\n", h->pd.wait);
}

// Watches PD while the focus rests and corrects the lens only after the same finding in more than
// ten frames, so a single odd reading moves nothing.
void PDAFStableCheck(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    if (h->eFocusState != 2 || !read_pd(flow, core))
        return;
    const uint32_t stopAt = pd.ucContrastStable == 1 ? 900 : 1100;
    int best = -1;
    uint32_t value = 0;
    for (int i = kFirstWindow; i < AF_PD_WINDOWS; i++) {
        const lumo_pd_win_t &w = pd.stPDWin[i];
        LUMO_FV_LOGI("scence stable, check pd:%d vcm_pos:%d pd_flag:%d pd_value:%ld pd_info:%.5f pd_code:%d\n", i,
                     w.vcm_pos, w.pd_flag, static_cast<long>(w.pd_value), static_cast<double>(w.pd_info), w.pd_code);
        // The best < 0 test makes the first scanned window the initial choice even at confidence
        // 0, so best is a valid index after the loop.
        if (best < 0 || w.pd_value > value) {
            best = i;
            value = w.pd_value;
        }
        if (w.pd_flag == 1 && value > stopAt)
            break;
    }
    const lumo_pd_win_t &b = pd.stPDWin[best];
    pd.stPDOutput.confValue = b.pd_value;
    pd.stPDOutput.confFlag = b.pd_flag;
    pd.Window = best;
    const int32_t t = clamp(b.pd_code, pd.iExtendMinCode, pd.iExtendMaxCode);
    const int32_t cur = cur_code(h);
    // Called from LumoPDAFCheckIfNeedTrigger the phone is held, so 1 here means the scene contrast
    // is changing. The eleventh hit moves the lens to the PD target; the twenty-first weak reading
    // at a high exposure value returns it to offsetInit. Hits of one kind leave the other counter
    // alone; a frame that fits neither clears both.
    if (pd.ucContrastStable == 1) {
        if (b.pd_value > 900 && iabs(t - cur) > 48 && b.pd_flag == 1) {
            if (++pd.iPDStableMoveCnt > 10) {
                stable_move(h, core, t);
                pd.iPDStableMoveCnt = 0;
            }
        } else if (b.pd_value < 900 && iabs(h->vcm_info.offsetInit - cur) > 48 &&
                   static_cast<uint32_t>(h->ae_expo_value) > 86016u) {
            if (++pd.iPDDarkReturnCnt > 20) {
                stable_move(h, core, h->vcm_info.offsetInit);
                pd.iPDDarkReturnCnt = 0;
            }
        } else {
            pd.iPDStableMoveCnt = 0;
            pd.iPDDarkReturnCnt = 0;
        }
        return;
    }
    // With steady contrast, eleven hits in a row must also agree. Targets from 400 to 440 spread
    // by 40, so the lens goes to the latest one; a spread of 60 moves nothing and the count starts
    // again. bPDSceneMoved then blocks further corrections of this kind while it stays set.
    if (b.pd_value > 1100 && iabs(t - cur) > 48 && b.pd_flag == 1 && pd.bPDSceneMoved == 0) {
        pd.iPDSceneMoveCnt += 1;
        if (pd.iPDSceneMoveCnt == 1) {
            pd.iPDSceneMaxCode = pd.iPDSceneMinCode = t;
        } else {
            if (t > pd.iPDSceneMaxCode)
                pd.iPDSceneMaxCode = t;
            if (t < pd.iPDSceneMinCode)
                pd.iPDSceneMinCode = t;
        }
        if (pd.iPDSceneMoveCnt > 10) {
            if (pd.iPDSceneMaxCode - pd.iPDSceneMinCode <= kMoveMin) {
                pd.bPDSceneMoved = 1;
                stable_move(h, core, t);
            }
            pd.iPDSceneMoveCnt = 0;
        }
    } else {
        pd.iPDSceneMoveCnt = 0;
    }
}

// Sends the lens straight to the target of the most confident window, with no confidence
// threshold, pd_flag test or step limit; only the clamp to the extended range bounds it.
void LumoAFInCarSceneCondition(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    if (!read_pd(flow, core))
        return;
    uint32_t value = 0;
    int32_t code = 0;
    for (int i = kFirstWindow; i < AF_PD_WINDOWS; i++) {
        const lumo_pd_win_t &w = pd.stPDWin[i];
        LUMO_FV_LOGI("Car scene, check pd:%d vcm_pos:%d pd_flag:%d pd_value:%ld pd_info:%.5f pd_code:%d\n", i,
                     w.vcm_pos, w.pd_flag, static_cast<long>(w.pd_value), static_cast<double>(w.pd_info), w.pd_code);
        if (w.pd_value > value) {
            value = w.pd_value;
            code = w.pd_code;
        }
    }
    const int32_t t = clamp(code, pd.iExtendMinCode, pd.iExtendMaxCode);
    LumoAFSetVcmCode(flow, t, core);
    h->af_ctrl->curr.code = static_cast<uint32_t>(t);
}

// Returns 1 when the light is too low to rely on the PD result; confFlag itself is not written
// here. Outside video mode 4 the low-light flag alone decides. In mode 4 the confidence counts
// too, with stricter limits for a held phone: in mid-low light a value of 1250 gives 1 when held
// and 0 when moving.
int PDAFLowLightCondition(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_scene_flags_t &s = h->sceneFlags;
    if (h->videoMode != 4) {
        if (s.bLowLightFlag == 1) {
            LUMO_FV_LOGI("in low light screen, so stPDOutput.confFlag = 0\n");
            return 1;
        }
        return 0;
    }
    const uint32_t c = h->pd.stPDOutput.confValue;
    const bool moving = h->pd.ucGsensorStable == 1;
    const bool still = h->pd.ucGsensorStable == 2;
    bool clear = false;
    if (s.bLowLightFlag == 1)
        clear = (moving && c < 900) || (still && c <= 1099);
    else if (s.bMidLowLightFlag == 1)
        clear = (moving && c <= 1099) || (still && c <= 1299);
    if (clear)
        LUMO_FV_LOGI("in low light screen and confvalue is low, so we set confFlag 0.\n");
    return clear ? 1 : 0;
}

// Chooses at most one PD action per frame: push while moving, focus on a pending trigger, stable
// check in video mode 4, or the car scene move. The trigger marks are only set here, not cleared,
// so a trigger raised during motion stays pending until the phone is held.
void LumoPDAFCheckIfNeedTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGI("iPDAFNeedBeTrigger = %d, bTriggerMoveToHold = %d\n", pd.iPDAFNeedBeTrigger, h->bTriggerMoveToHold);
    if (h->stMotionDet.slowMotionFlg == 1 || h->stMotionDet.fastMotionFlg == 1)
        h->bSmoothAFAllow = 1;
    if (pd.iPDStateEnable != 1 || pd.iPDAFNeedBeTrigger != 1)
        return;
    LUMO_FV_LOGI("PDAFCheckIfNeedTrigger: gain=%d,expo_time=%d,fps=%d\n", h->ae_gain, h->exposure_time, h->iFps);
    pd.ucGsensorStable = h->bPDAFMotionFlg == 1 ? 1 : 2;
    pd.ucContrastStable = (h->bPDAFSceneChangeFlg == 1 || pd.ucGsensorStable == 1) ? 1 : 2;
    // A motion trigger counts by itself only while the scene is not changing; during a change the
    // scene trigger has to be present as well.
    if (h->bPDAFMotionTriggerFlg == 1 && h->bPDAFSceneChangeFlg == 0) {
        pd.bInPDIsStableCanTrigger = 1;
        pd.bPDTriggerByMotion = 1;
        if (h->bPDAFSceneTriggerFlg == 1)
            pd.bPDTriggerByScene = 1;
    } else if (h->bPDAFSceneTriggerFlg == 1) {
        pd.bInPDIsStableCanTrigger = 1;
        pd.bPDTriggerByScene = 1;
        if (h->bPDAFMotionTriggerFlg == 1)
            pd.bPDTriggerByMotion = 1;
    }
    LUMO_FV_LOGI("ucGsensorStable = %d, ucContrastStable = %d, bInPDIsStableCanTrigger = %d\n", pd.ucGsensorStable,
                 pd.ucContrastStable, pd.bInPDIsStableCanTrigger);
    if (pd.ucGsensorStable == 1) {
        moving_push(flow, core);
    } else if (pd.bInPDIsStableCanTrigger == 1) {
        pd_focus(flow, type, core);
    } else if (h->videoMode == 4) {
        PDAFStableCheck(flow, type, core);
    } else if (h->bCarSceneFlag == 1 && h->eCarSceneState == 1) {
        // Advanced before the call, so the lens is sent once per entry into state 1, even if the
        // PD read fails.
        h->eCarSceneState = 2;
        LumoAFInCarSceneCondition(flow, type, core);
        LUMO_FV_LOGI("In car scene focus state\n");
    }
}

}  // namespace lumo
