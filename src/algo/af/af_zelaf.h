// The focus state machine ZelAF: turns AF mode, trigger, lock and area events
// into one of ten focus states, drives the AF core once per frame as the state
// and mode require, and reports every result as (mode, trigger id, result)
// through the notify table.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"

enum zel_focus_state_e : int32_t {
    ZEL_FOCUS_IDLE = 0,
    ZEL_FOCUS_START = 1,
    ZEL_FOCUS_DOING_AF = 2,
    ZEL_FOCUS_CAF_HOLDING = 3,
    ZEL_FOCUS_CAF_CHECKING = 4,
    ZEL_FOCUS_WAIT_CANCEL = 5,
    ZEL_FOCUS_FAST_SHOT = 6,
    ZEL_FOCUS_LOCK = 7,
    ZEL_FOCUS_ALL_FOCUS = 8,
    ZEL_FOCUS_SEQUENCE_MF = 9,
};

// mLastFrameMode before any frame saw a mode.
#define ZEL_NO_MODE 6
#define ZEL_SEQ_MF_PARAMS_SIZE 144u
#define MAX_VCM_CODE_SIZE 18u

// The sequence manual focus as the start-capture command gives it. Flow 0 or
// 1: one code per step; flow 2: a (main, aux) pair per step.
struct zel_seq_mf_params {
    uint32_t flow;            // 0 main, 1 aux, 2 both
    uint32_t capture_type;    // 7
    uint32_t vcm_count;       // codes used, at most MAX_VCM_CODE_SIZE
    int32_t codes[33];
};
static_assert(sizeof(zel_seq_mf_params) == ZEL_SEQ_MF_PARAMS_SIZE, "sequence manual focus record");

struct ZelAF {
    zel_afcore_t *mAfcore;
    ZelAFDeviceImpl *mAfdevice;
    AFNotifyImpl *mNotify;
    int32_t mFocusAlgo;
    int32_t mFocusMode;
    int32_t mLastFrameMode;
    int32_t mTriggerId;
    int32_t mCafTriggerPending;
    int32_t mContrastValidatePending;
    int32_t mNearMMIMode;
    int32_t mFarNearFlag;
    int32_t mFocusState;
    int32_t mAfStarted;
    zellock_t mAfLockHandle;
    int32_t mNotifyMode;
    int32_t mNotifyTriggerId;
    int32_t mNotifyResult;
    int32_t mNeedNotifyInactive;
    int32_t mFastSnapMode;
    int32_t mFastSnapCodeSet;
    int32_t mFastSnapCode;
    int32_t mFastSnapNotifyPending;
    uint32_t mAeStableHistory;
    int32_t mFastSnapFrameCnt;
    int32_t mContrastValidateFrameCnt;
    int32_t mLastVcmCode;
    int32_t mAllFocusCode;
    int32_t mAllFocusTrigger;
    int32_t mAllFocusFrameCnt;
    int32_t mSavedVcmCode;
    int32_t mCodeState;
    int32_t mSequenceMfCode[2];
    int32_t mSequenceMfRunning;
    int32_t mSequenceMfFrameCnt;
    int32_t mSequenceMfStepIndex;
    int32_t mSequenceMfStepCnt;
    int32_t mSequenceMfDone;
    zel_seq_mf_params mSequenceMfParams;
};

const char *zel_focusModeStr(int32_t mode);
const char *zel_focusAlgoStr(int32_t algo);
const char *zel_focusStateStr(int32_t state);
const char *zel_focusCodeStateStr(int32_t state);
bool zel_isValidMode(int32_t mode);
bool zel_isCAFMode(int32_t mode);
bool zel_isTAFMode(int32_t mode);
bool zel_isSameMode(int32_t a, int32_t b);
bool zel_isValidAlgo(int32_t algo);
bool zel_isSameAlgo(int32_t a, int32_t b);

void zel_construct(ZelAF **af);
void zel_create(ZelAF *af, zel_afcore_t *core, ZelAFDeviceImpl *device, AFNotifyImpl *notify);
void zel_deconstruct(ZelAF *af);
void zel_prepare(ZelAF *af);
void zel_prepare4Stop(ZelAF *af);
void zel_handle_switch_uc(ZelAF *af);
void zel_stop(ZelAF *af);
void zel_destroy(ZelAF *af);
void zel_start(ZelAF *af);

void zel_changeFocusMode(ZelAF *af, int32_t mode);
void zel_changeFocusArea(ZelAF *af, const af_rect_t *rect);
void zel_changeFocusAlgo(ZelAF *af, int32_t algo);
void zel_changeMeterArea(ZelAF *af, const af_rect_t *rect);
void zel_autoFocus(ZelAF *af, int32_t trigger_id);
void zel_cancelAutoFocus(ZelAF *af, int32_t trigger_id);
void zel_setAFLock(ZelAF *af);
void zel_autoFocus_notify(ZelAF *af, int32_t trigger_id);
void zel_cancelautoFocus_notify(ZelAF *af, int32_t trigger_id);
void zel_setNearMMIMode(ZelAF *af, int32_t on);

void zel_onFrame(ZelAF *af);

bool zel_isDoingAF(const ZelAF *af);
bool zel_isAfStarted(const ZelAF *af);
bool zel_isFastShotMode(const ZelAF *af);

int zel_mmi_pd_set_focus_rect(ZelAF *af, const af_rect_t *rects, int32_t n);
int zel_mmi_pd_get_vcm_code(ZelAF *af, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes);

bool zel_isSameRect(const int32_t *a, const int32_t *b);
bool zel_isValidRect(const int32_t *r);
void zel_InvalidateRect(int32_t *r);

// Shared with the special sequences.
void zel_notifyResult(ZelAF *af, int32_t hr);
void zel_notifyResultOnce(ZelAF *af);
void zel_stopCurrentAF(ZelAF *af, int32_t toIdle);

// The special sequences: their frame handlers and starters.
void zel_onFrameFastShot(ZelAF *af);
void zel_onFrameAllFocus(ZelAF *af);
void zel_onFrameSequenceManualFocus(ZelAF *af);
void zel_processContrastValidate(ZelAF *af);
void zel_setFastMode(ZelAF *af, int32_t fast_snap, int32_t code);
void zel_allFocusTrigger(ZelAF *af, int32_t code);
void zel_saveVcmCode(ZelAF *af, int32_t code);
void zel_resumeVcmCode(ZelAF *af);
void zel_doResumeVcmCode(ZelAF *af);
// params: the 144-byte record {flow, capture type, code count, 33 codes}.
void zel_sequence_manual_focus_trigger(ZelAF *af, const void *params, int32_t main_code, int32_t aux_code);
void zel_startContrastValidate(ZelAF *af);
