/*
 * Runs one focus state machine per ZelAF. Event functions only change the mode, the trigger id,
 * the pending flags and the focus state; the next zel_onFrame picks the handler for that state,
 * which runs the core, reads its result and moves the state on. Results pass through
 * zel_notifyResult, which turns them into a (mode, trigger id, result) triple, stores it and sends
 * it. The state handlers run under the frame lock, which the stop and early-report calls also
 * take. An object must be constructed and then given its core, device and notify table by
 * zel_create before frames can do work.
 */
#include "algo/af/af_zelaf.h"

#include <cstring>

#include "algo/af/af_log.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zel.h"

namespace {

// Indexed directly by mode value, so the order must follow the mode constants; zel_focusModeStr
// answers "others" for a value outside the table.
const char *const kModeNames[] = {"ZEL_CONTROL_AF_MODE_OFF",
                                  "ZEL_CONTROL_AF_MODE_AUTO",
                                  "ZEL_CONTROL_AF_MODE_MACRO",
                                  "ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO",
                                  "ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE",
                                  "ZEL_CONTROL_AF_MODE_EDOF"};
const char *const kAlgoNames[] = {"unknown", "contractAF", "fastAF", "max"};
const char *const kStateNames[] = {"idle",       "start", "doingAF",  "cafHolding", "cafChecking", "waitCancelAutoFocus",
                                   "fastShotAf", "lock",  "allFocus", "others",     "max"};
const char *const kCodeStateNames[] = {"idle", "code_locked", "resume_code"};

// Core operations are optional: a variant may leave a slot empty.
#define CORE_CALL(af, op, ...) \
    (((af)->mAfcore == nullptr || (af)->mAfcore->op == nullptr) ? -1 : (af)->mAfcore->op((af)->mAfcore, ##__VA_ARGS__))

// A failure, including the -1 of a missing core or empty slot, is only logged. Callers go on to
// read result_of in the same frame, so the state moves on that result and not on this call's
// return.
void do_af(ZelAF *af, int32_t type, const char *text)
{
    if (CORE_CALL(af, af_doAF, type) != 0)
        AF_LOG_FAILED(ZELAF_TAG, text);
}

// Gives -1 when the core or its slot is missing, so callers must compare with the particular
// results they handle.
int32_t result_of(ZelAF *af)
{
    return CORE_CALL(af, af_return_af_result);
}

// A failed lock is logged and the caller carries on without it. Every call needs a matching
// unlock_frame on the way out, so don't add an early return between the two.
void lock_frame(ZelAF *af)
{
    if (zellock_lock(af->mAfLockHandle) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "zellock_lock(af->mAfLockHandle)");
}

void unlock_frame(ZelAF *af)
{
    if (zellock_unlock(af->mAfLockHandle) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "zellock_unlock(af->mAfLockHandle)");
}

void zel_resetPointers(ZelAF *af)
{
    af->mAfcore = nullptr;
    af->mAfdevice = nullptr;
    af->mNotify = nullptr;
}

// Leaves the lock handle alone, because zel_destroy calls this on an object whose lock must live
// until zel_deconstruct. The fast-snap code and the sequence manual focus fields are not reset
// here either; at construction they get their zeros from memset.
void zel_resetState(ZelAF *af)
{
    af->mFocusAlgo = 1;
    af->mFocusMode = ZEL_CONTROL_AF_MODE_OFF;
    // No real mode equals this value, so a first frame in OFF mode counts as a change and sends
    // its INACTIVE report.
    af->mLastFrameMode = ZEL_NO_MODE;
    af->mTriggerId = -1;
    af->mCafTriggerPending = 0;
    af->mContrastValidatePending = 0;
    af->mNearMMIMode = 0;
    af->mFarNearFlag = 0;
    af->mFocusState = ZEL_FOCUS_IDLE;
    af->mAfStarted = 0;
    // Must follow the reset of mFocusMode, since it copies the new value. With the next two fields
    // it makes (OFF, -1, INACTIVE) the stored report.
    af->mNotifyMode = af->mFocusMode;
    af->mNotifyTriggerId = -1;
    af->mNotifyResult = AF_FOCUS_INACTIVE;
    // Set so that the first active frame reports INACTIVE.
    af->mNeedNotifyInactive = 1;
    af->mFastSnapMode = -1;
    af->mFastSnapNotifyPending = 0;
    af->mAeStableHistory = 0;
    af->mFastSnapFrameCnt = 0;
    af->mContrastValidateFrameCnt = 0;
    af->mLastVcmCode = 0;
    af->mAllFocusCode = 0;
    af->mAllFocusTrigger = 0;
    af->mAllFocusFrameCnt = 0;
    af->mSavedVcmCode = 0;
    af->mCodeState = 0;
}

// Counts down by halving: each frame shifts the settle value right by one, and the motor counts as
// stable once nothing is left. A settle value of 4 goes 2, 1, 0 and so becomes stable on the third
// frame; a value of 0 is stable at once.
void zel_af_updata_vcm_stable(ZelAF *af)
{
    af_adapter_context_t *ctx = af->mAfdevice == nullptr ? nullptr : af->mAfdevice->context;
    if (ctx == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s() null context paras\n", __func__);
        return;
    }
    for (int i = 0; i < 2; i++) {
        ctx->vcm_settle[i] >>= 1;
        ctx->vcm_stable[i] = ctx->vcm_settle[i] == 0 ? 1 : 0;
    }
}

// Mode, algorithm and area changes only raise the flag, so several changes between two frames
// produce a single INACTIVE report.
void zel_notifyIfChanged(ZelAF *af)
{
    if (!af->mNeedNotifyInactive)
        return;
    AF_LOGD(ZELAF_TAG, "%s() af mode, rect, algo changed , ASAP notify inactive  once\n", __func__);
    zel_notifyResult(af, AF_FOCUS_INACTIVE);
    af->mNeedNotifyInactive = 0;
}

// Tells the listener about a motor move that ended in a final result. It relies on mNotifyMode and
// mNotifyResult, so zel_notifyResult stores the new triple before calling it.
void zel_notify_vcm_stable_time(ZelAF *af)
{
    if (af == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s(), af=%p\n", __func__, (void *)af);
        return;
    }
    if (af->mAfdevice == nullptr || af->mNotify == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s(), mAfdevice=%p, mNotify=%p\n", __func__, (void *)af->mAfdevice,
                (void *)af->mNotify);
        return;
    }
    if (af->mAfdevice->af_get_current_vcm_code == nullptr || af->mNotify->vcm_stable_time == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s(), af_get_current_vcm_code=%p, onVcmStableTime=%p\n", __func__,
                (void *)af->mAfdevice->af_get_current_vcm_code, (void *)af->mNotify->vcm_stable_time);
        return;
    }
    if (!zel_isValidMode(af->mNotifyMode))
        return;
    const int32_t code = af->mAfdevice->af_get_current_vcm_code(af->mAfdevice, 0);
    if (code != af->mLastVcmCode && (af->mNotifyResult == AF_FOCUS_FAIL || af->mNotifyResult == AF_FOCUS_SUCCEED))
        af->mNotify->vcm_stable_time(af->mNotify, AF_VCM_STABLE_TIME);
    else
        AF_LOGI(ZELAF_TAG,
                "%s(), Without moving motor or Focus result is not succeed/faildoes not need to notify!\n", __func__);
    // Updated even when nothing was sent, so the comparison is with the previous report and not
    // with the previous stable-time message. If a PROCESSING report already saw code 420, a
    // SUCCEED at 420 sends no stable time; if the last report saw 300, it does.
    af->mLastVcmCode = code;
}

// Runs one CAF pass and tells whether the core now sees movement, which is what takes the machine
// from holding to checking.
bool zel_tryDoAFMoving(ZelAF *af)
{
    do_af(af, CAF, "af->mAfcore->af_doAF(af->mAfcore, CAF)");
    const bool moving = result_of(af) == AF_FOCUS_MOVING;
    AF_LOGD(ZELAF_TAG, "%s() isMoving = %s\n", __func__, moving ? "true" : "false");
    return moving;
}

// True when the CAF pass has begun a search, normal or fast, or has found the scene already in
// focus. The caller reads the result again to tell these apart.
bool zel_tryDoAFTrigger(ZelAF *af)
{
    do_af(af, CAF, "af->mAfcore->af_doAF(af->mAfcore, CAF)");
    if (result_of(af) == AF_FOCUS_PROCESSING)
        return true;
    if (result_of(af) == AF_FOCUS_PROCESSING_FAST)
        return true;
    return result_of(af) == AF_FOCUS_CAF_FOCUSED;
}

bool search_ended(int32_t result)
{
    return result == AF_FOCUS_FAIL || result == AF_FOCUS_SUCCEED || result == AF_FOCUS_FAIL_FAST;
}

// Where a finished triggered search leaves the machine in a continuous mode.
int32_t state_after_search(const ZelAF *af)
{
    // Reads mCafTriggerPending, which zel_notifyResult clears, so handlers must call this before
    // they report. In the other order a triggered search would drop to idle, and continuous focus
    // would resume without waiting for the cancel.
    if (zel_isCAFMode(af->mFocusMode) && af->mCafTriggerPending == 1) {
        AF_LOGD(ZELAF_TAG, "caf and auto focus fired, will go to wait cancel focus\n");
        return ZEL_FOCUS_WAIT_CANCEL;
    }
    return ZEL_FOCUS_IDLE;
}

// ---- per-state handlers ---------------------------------------------------------------------------

void zel_onFrameIdle(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    if (af->mContrastValidatePending) {
        AF_LOGI(ZELAF_TAG, "%s() 7_CM_NEAR_MMI do 7cm calc\n", __func__);
        zel_processContrastValidate(af);
    }
    if (zel_isCAFMode(af->mFocusMode)) {
        // Holding is the default for a continuous mode; the same frame goes straight on to
        // checking if the first CAF pass already reports movement.
        af->mFocusState = ZEL_FOCUS_CAF_HOLDING;
        if (zel_tryDoAFMoving(af)) {
            af->mFocusState = ZEL_FOCUS_CAF_CHECKING;
            zel_notifyResult(af, result_of(af));
        }
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

void zel_onFrameStart(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    if (zel_isTAFMode(af->mFocusMode)) {
        // Reported before the core runs, so the listener sees PROCESSING ahead of a final result
        // even when the search ends within this same frame.
        zel_notifyResult(af, AF_FOCUS_PROCESSING);
        af->mFocusState = ZEL_FOCUS_DOING_AF;
        do_af(af, TAF, "af->mAfcore->af_doAF(af->mAfcore, TAF)");
        const int32_t result = result_of(af);
        if (search_ended(result)) {
            zel_notifyResult(af, result);
            af->mFocusState = ZEL_FOCUS_IDLE;
            af->mCafTriggerPending = 0;
            if (af->mNearMMIMode) {
                af->mContrastValidatePending = 1;
                af->mFarNearFlag = 2;
            }
        }
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

void zel_onFrameDoingAF(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    if (zel_isTAFMode(af->mFocusMode)) {
        do_af(af, TAF, "af->mAfcore->af_doAF(af->mAfcore, TAF)");
    } else if (zel_isCAFMode(af->mFocusMode)) {
        // A pending trigger selects the FCAF pass in place of the ordinary CAF one, and stays set
        // until the search ends so that every frame of the search uses the same pass.
        if (af->mCafTriggerPending)
            do_af(af, FCAF, "af->mAfcore->af_doAF(af->mAfcore, FCAF)");
        else
            do_af(af, CAF, "af->mAfcore->af_doAF(af->mAfcore, CAF)");
    } else {
        return;
    }
    const int32_t result = result_of(af);
    bool end = false;
    // In near MMI mode a normal end also requests the contrast validation, which zel_onFrameIdle
    // starts on a later frame. A FAIL_FAST ends the search through the other branch and requests
    // none.
    if (af->mNearMMIMode && (result == AF_FOCUS_FAIL || result == AF_FOCUS_SUCCEED)) {
        af->mContrastValidatePending = 1;
        af->mFarNearFlag = 2;
        end = true;
    } else if (search_ended(result)) {
        end = true;
    }
    if (end) {
        // The state is chosen first because the report on the next line may clear the pending flag
        // it depends on.
        af->mFocusState = state_after_search(af);
        zel_notifyResult(af, result);
        af->mCafTriggerPending = 0;
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

void zel_onFrameCAFHolding(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    if (zel_isCAFMode(af->mFocusMode) && zel_tryDoAFMoving(af)) {
        af->mFocusState = ZEL_FOCUS_CAF_CHECKING;
        zel_notifyResult(af, result_of(af));
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

void zel_onFrameCAFChecking(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    if (zel_isCAFMode(af->mFocusMode) && zel_tryDoAFTrigger(af)) {
        const int32_t result = result_of(af);
        if (result == AF_FOCUS_CAF_FOCUSED) {
            af->mFocusState = state_after_search(af);
            // The listener gets SUCCEED in place of the core's CAF_FOCUSED: no search was needed,
            // and the scene counts as focused.
            zel_notifyResult(af, AF_FOCUS_SUCCEED);
            af->mCafTriggerPending = 0;
        } else {
            // A PROCESSING_FAST result also enters this state, but zel_notifyResult drops it, so a
            // fast search starts without a report.
            af->mFocusState = ZEL_FOCUS_DOING_AF;
            zel_notifyResult(af, result);
        }
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

// Keeps the lens still after a triggered search or a lock in a continuous mode. The handler never
// leaves the state itself; zel_cancelAutoFocus returns it to idle.
void zel_onFrameWaitCancelAutoFocus(ZelAF *af)
{
    (void)af;
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    AF_LOGD(ZELAF_TAG, " wait cancel focus state, now do nothing\n");
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

void zel_onFrameLock(ZelAF *af)
{
    AF_LOGD(ZELAF_TAG, "enter AFX_%s()\n", __func__);
    // Only a continuous mode is locked. In any other mode the core is not called and the state
    // stays at LOCK until an event changes it.
    if (zel_isCAFMode(af->mFocusMode)) {
        AF_LOGI(ZELAF_TAG, "%s() immediate autoFocus ,will lock af and go to wait cancelAutoFocus\n", __func__);
        do_af(af, LOCK, "af->mAfcore->af_doAF(af->mAfcore, LOCK)");
        af->mFocusState = ZEL_FOCUS_WAIT_CANCEL;
    }
    AF_LOGD(ZELAF_TAG, "exit AFX_%s()\n", __func__);
}

typedef void (*zel_state_handler)(ZelAF *af);

// Indexed by mFocusState, so the order must match zel_focus_state_e. The assertion below checks
// only the number of entries; two swapped handlers would still compile.
const zel_state_handler kHandlers[] = {
    zel_onFrameIdle,        zel_onFrameStart,       zel_onFrameDoingAF,
    zel_onFrameCAFHolding,  zel_onFrameCAFChecking, zel_onFrameWaitCancelAutoFocus,
    zel_onFrameFastShot,    zel_onFrameLock,        zel_onFrameAllFocus,
    zel_onFrameSequenceManualFocus,
};
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == ZEL_FOCUS_SEQUENCE_MF + 1, "one handler per state");

// The array size is deduced from the table, so adding a name widens the accepted range by itself.
// Negative and too large values give the fallback text.
template <size_t N>
const char *name_of(const char *const (&names)[N], int32_t v, const char *other)
{
    return (v >= 0 && static_cast<size_t>(v) < N) ? names[v] : other;
}

}  // namespace

// ---- names and classes ------------------------------------------------------------------------------

const char *zel_focusModeStr(int32_t mode) { return name_of(kModeNames, mode, "others"); }
const char *zel_focusAlgoStr(int32_t algo) { return name_of(kAlgoNames, algo, "others"); }
const char *zel_focusStateStr(int32_t state) { return name_of(kStateNames, state, "others"); }
const char *zel_focusCodeStateStr(int32_t state) { return name_of(kCodeStateNames, state, "other"); }

// The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails. ZEL_NO_MODE
// fails as well.
bool zel_isValidMode(int32_t mode)
{
    return static_cast<uint32_t>(mode) <= ZEL_CONTROL_AF_MODE_EDOF;
}

bool zel_isCAFMode(int32_t mode)
{
    return mode == ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO || mode == ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE;
}

bool zel_isTAFMode(int32_t mode)
{
    // One slot per mode value: AUTO, MACRO and EDOF search on a trigger, while OFF and the two
    // continuous modes do not. The range test must come first, as it guards the index.
    static const bool kTaf[] = {false, true, true, false, false, true};
    return mode >= 1 && mode <= ZEL_CONTROL_AF_MODE_EDOF && kTaf[mode];
}

// Two equal but invalid modes do not count as the same.
bool zel_isSameMode(int32_t a, int32_t b)
{
    return zel_isValidMode(a) && zel_isValidMode(b) && a == b;
}

bool zel_isValidAlgo(int32_t algo)
{
    return algo == 1 || algo == 2;
}

bool zel_isSameAlgo(int32_t a, int32_t b)
{
    return zel_isValidAlgo(a) && zel_isValidAlgo(b) && a == b;
}

// ---- life cycle -------------------------------------------------------------------------------------

void zel_construct(ZelAF **out)
{
    if (out == nullptr)
        return;
    auto *af = static_cast<ZelAF *>(zel_malloc(sizeof(ZelAF)));
    // On this path *out is left untouched, so the caller should set it to null beforehand to
    // detect the failure.
    if (af == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s(), failed to memory_alloc zel_af\n", __func__);
        return;
    }
    memset(af, 0, sizeof(*af));
    zel_resetPointers(af);
    zel_resetState(af);
    *out = af;
    // A lock failure is logged but the object is still handed out; later lock calls then log their
    // own errors.
    if (zellock_init(&af->mAfLockHandle) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "zellock_init(&zelaf->mAfLockHandle)");
}

// The three pointers are stored as given and zel_deconstruct does not free them, so they must
// outlive their use here.
void zel_create(ZelAF *af, zel_afcore_t *core, ZelAFDeviceImpl *device, AFNotifyImpl *notify)
{
    if (af == nullptr)
        return;
    af->mAfcore = core;
    af->mAfdevice = device;
    af->mNotify = notify;
}

void zel_deconstruct(ZelAF *af)
{
    if (af == nullptr) {
        AF_LOGE(ZELAF_TAG, "%s(), af == NULL!\n", __func__);
        return;
    }
    if (zellock_destroy(af->mAfLockHandle) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "zellock_destroy(af->mAfLockHandle)");
    zel_free(af);
}

void zel_prepare(ZelAF *af)
{
    if (af == nullptr)
        return;
    const int r = zel_afcore_prepare(af->mAfcore);
    AF_LOGI(ZELAF_TAG, "%s(), ret = %d\n", __func__, r);
}

// Runs on the manager's thread: the frame's handler must not be half-way through.
void zel_prepare4Stop(ZelAF *af)
{
    if (af == nullptr)
        return;
    lock_frame(af);
    // Nothing is stopped or reported when no search or continuous watch is active. The FAIL goes
    // out before the state turns idle, and mAfStarted stays set because the core is released by
    // zel_stop.
    if (zel_isAfStarted(af)) {
        (void)CORE_CALL(af, af_set_stopped_state);
        (void)CORE_CALL(af, af_stop_focus_process);
        zel_notifyResult(af, AF_FOCUS_FAIL);
        af->mFocusState = ZEL_FOCUS_IDLE;
    }
    unlock_frame(af);
}

void zel_handle_switch_uc(ZelAF *af)
{
    if (af == nullptr)
        return;
    lock_frame(af);
    if (af->mAfStarted)
        (void)CORE_CALL(af, af_handle_switch_uc);
    unlock_frame(af);
}

void zel_stop(ZelAF *af)
{
    // Clearing the flag makes the next active frame run af_smartAF_init again, and the test keeps
    // a second stop from releasing the core twice.
    if (af != nullptr && af->mAfStarted) {
        (void)CORE_CALL(af, af_smartAF_uninit);
        af->mAfStarted = 0;
    }
}

// Detaches and resets the object but frees nothing; zel_deconstruct still has to release the lock
// and the memory. The object needs zel_create again before further use.
void zel_destroy(ZelAF *af)
{
    if (af == nullptr)
        return;
    AF_LOGD(ZELAF_TAG, "%s()\n", "zel_resetAfStatInfo");
    zel_resetPointers(af);
    zel_resetState(af);
}

void zel_start(ZelAF *af)
{
    (void)af;
    AF_LOGI(ZELAF_TAG, "%s()\n", __func__);
}

// ---- reports ----------------------------------------------------------------------------------------

void zel_notifyResultOnce(ZelAF *af)
{
    if (zel_isValidMode(af->mNotifyMode) && af->mNotify != nullptr && af->mNotify->AF_result != nullptr)
        af->mNotify->AF_result(af->mNotify, af->mNotifyMode, af->mNotifyTriggerId, af->mNotifyResult);
}

// Maps a core result to the triple the listener expects. With trigger id 7, SUCCEED in AUTO gives
// (AUTO, 7, SUCCEED). In CONTINUOUS_PICTURE it gives (CONTINUOUS_PICTURE, -1, SUCCEED), or (AUTO,
// 7, SUCCEED) while a trigger is pending. It takes no lock itself.
void zel_notifyResult(ZelAF *af, int32_t hr)
{
    AF_LOGI(ZELAF_TAG, "enter  %s() hr = %d, af->mFocusMode = %d, mFocusState = %d\n", __func__, (int)hr,
            (int)af->mFocusMode, (int)af->mFocusState);
    int32_t mode = af->mFocusMode, id = -1, result = hr;
    const bool taf = zel_isTAFMode(af->mFocusMode), caf = zel_isCAFMode(af->mFocusMode);
    // Fast results return before anything is stored, so the last stored triple and the last motor
    // code stay as they were.
    if (hr == AF_FOCUS_SUCCEED_FAST || hr == AF_FOCUS_FAIL_FAST || hr == AF_FOCUS_PROCESSING_FAST) {
        AF_LOGD(ZELAF_TAG,
                "enter %s() AF_FOCUS_SUCCEED_FAST or AF_FOCUS_PROCESSING_FAST or AF_FOCUS_FAIL_FAST,no need to notify\n",
                __func__);
        return;
    }
    if (hr == AF_FOCUS_INACTIVE) {
        // (mode, -1, 3)
    } else if (hr == AF_FOCUS_MOVING) {
        // Movement means the old focus no longer holds, so it is reported as FAIL. A triggered
        // mode reports nothing here, having no continuous focus to lose.
        result = AF_FOCUS_FAIL;
        if (!taf && af->mCafTriggerPending) {
            mode = ZEL_CONTROL_AF_MODE_AUTO;
            id = af->mTriggerId;
            af->mCafTriggerPending = 0;
        } else if (!caf) {
            return;
        }
    } else if (taf) {
        id = af->mTriggerId;
    } else if (af->mCafTriggerPending) {
        // A triggered search in a continuous mode is reported as a result of AUTO.
        mode = ZEL_CONTROL_AF_MODE_AUTO;
        id = af->mTriggerId;
        // The trigger is answered by this one report; later reports in the continuous mode go out
        // under the mode itself with id -1.
        af->mCafTriggerPending = 0;
    } else if (!caf) {
        return;
    }
    af->mNotifyMode = mode;
    af->mNotifyTriggerId = id;
    af->mNotifyResult = result;
    zel_notify_vcm_stable_time(af);
    zel_notifyResultOnce(af);
}

// ---- events -----------------------------------------------------------------------------------------

void zel_stopCurrentAF(ZelAF *af, int32_t toIdle)
{
    if (!zel_isValidMode(af->mFocusMode)) {
        af->mFocusState = ZEL_FOCUS_IDLE;
        af->mNeedNotifyInactive = 1;
        return;
    }
    if (zel_isAfStarted(af))
        (void)CORE_CALL(af, af_stop_focus_process);
    // Reported while the mode, the trigger id and the pending flag are still those of the
    // interrupted search, so the FAIL reaches the trigger that started it.
    if (af->mFocusState == ZEL_FOCUS_DOING_AF)
        zel_notifyResult(af, AF_FOCUS_FAIL);
    // With toIdle at 0, a finished triggered search keeps waiting for its cancel; otherwise the
    // state returns to idle and an INACTIVE report is due.
    if (toIdle == 0 && af->mFocusState == ZEL_FOCUS_WAIT_CANCEL) {
        AF_LOGI(ZELAF_TAG, "%s() dont need to reset to idle\n", __func__);
    } else {
        af->mFocusState = ZEL_FOCUS_IDLE;
        af->mNeedNotifyInactive = 1;
    }
    af->mCafTriggerPending = 0;
}

void zel_changeFocusMode(ZelAF *af, int32_t mode)
{
    if (af == nullptr || !zel_isValidMode(mode) || zel_isSameMode(mode, af->mFocusMode))
        return;
    if (af->mFocusState == ZEL_FOCUS_FAST_SHOT)
        AF_LOGI(ZELAF_TAG, "%s(), fast shot af is running, keep it\n", __func__);
    else
        zel_stopCurrentAF(af, 1);
    if (zel_isCAFMode(af->mFocusMode) && zel_isCAFMode(mode)) {
        AF_LOGI(ZELAF_TAG, "%s(), change focus mode within CONTINUOUS, don't report.\n", __func__);
        // Undoes the flag that zel_stopCurrentAF has just raised, so this must come after that
        // call.
        af->mNeedNotifyInactive = 0;
    } else {
        af->mNeedNotifyInactive = 1;
    }
    // Changed last, because the stop above must report under the old mode.
    af->mFocusMode = mode;
}

void zel_changeFocusAlgo(ZelAF *af, int32_t algo)
{
    if (af == nullptr || !zel_isValidAlgo(algo) || algo == af->mFocusAlgo)
        return;
    zel_stopCurrentAF(af, 1);
    af->mFocusAlgo = algo;
    af->mNeedNotifyInactive = 1;
}

void zel_changeFocusArea(ZelAF *af, const af_rect_t *rect)
{
    (void)rect;
    if (af != nullptr)
        af->mNeedNotifyInactive = 1;
}

void zel_changeMeterArea(ZelAF *af, const af_rect_t *rect)
{
    (void)af;
    (void)rect;
}

void zel_autoFocus(ZelAF *af, int32_t trigger_id)
{
    if (af == nullptr || !zel_isValidMode(af->mFocusMode))
        return;
    // Tested before the mode, so fast shot takes over the trigger in whatever valid mode is set.
    if (zel_isFastShotMode(af)) {
        AF_LOGI(ZELAF_TAG, "enter %s(), will change state to fast shot af\n", __func__);
        af->mTriggerId = trigger_id;
        af->mFocusState = ZEL_FOCUS_FAST_SHOT;
        af->mFastSnapNotifyPending = 1;
    } else if (zel_isTAFMode(af->mFocusMode)) {
        af->mTriggerId = trigger_id;
        // A running search is not restarted; it goes on, and its result carries the new trigger
        // id.
        if (af->mFocusState != ZEL_FOCUS_DOING_AF)
            af->mFocusState = ZEL_FOCUS_START;
    } else if (zel_isCAFMode(af->mFocusMode)) {
        af->mTriggerId = trigger_id;
        if (af->mFocusState != ZEL_FOCUS_DOING_AF)
            af->mFocusState = ZEL_FOCUS_DOING_AF;
        // Makes zel_onFrameDoingAF use the FCAF pass, and makes the end of the search go to the
        // wait-for-cancel state.
        af->mCafTriggerPending = 1;
    }
}

void zel_cancelAutoFocus(ZelAF *af, int32_t trigger_id)
{
    if (af == nullptr)
        return;
    AF_LOGI(ZELAF_TAG, "enter %s(), triggerId = %d\n", __func__, (int)trigger_id);
    af->mTriggerId = trigger_id;
    if (zel_isTAFMode(af->mFocusMode)) {
        zel_stopCurrentAF(af, 1);
        // In a continuous mode only the wait state reacts to a cancel; in other states just the
        // trigger id changes.
        af->mCafTriggerPending = 0;
    } else if (zel_isCAFMode(af->mFocusMode) && af->mFocusState == ZEL_FOCUS_WAIT_CANCEL) {
        AF_LOGI(ZELAF_TAG, "caf and cancel auto focus state, will return to idle\n");
        af->mFocusState = ZEL_FOCUS_IDLE;
    }
}

void zel_setAFLock(ZelAF *af)
{
    if (af == nullptr)
        return;
    AF_LOGI(ZELAF_TAG, "enter %s() will go to state lock\n", __func__);
    af->mFocusState = ZEL_FOCUS_LOCK;
}

// The early reports run on the manager's thread while the AF thread may be in
// a frame: both take the frame lock.
void zel_autoFocus_notify(ZelAF *af, int32_t trigger_id)
{
    if (af == nullptr || !zel_isValidMode(af->mFocusMode) || zel_isFastShotMode(af))
        return;
    lock_frame(af);
    // Only reports; the focus state is left for zel_autoFocus to change. A triggered mode that is
    // already searching matches no branch and sends nothing.
    if (zel_isTAFMode(af->mFocusMode) && af->mFocusState != ZEL_FOCUS_DOING_AF) {
        af->mTriggerId = trigger_id;
        AF_LOGI(ZELAF_TAG, "%s, notify AF_FOCUS_PROCESSING ahead\n", __func__);
        zel_notifyResult(af, AF_FOCUS_PROCESSING);
    } else if (af->mFocusMode == ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE) {
        af->mTriggerId = trigger_id;
        AF_LOGI(ZELAF_TAG, "%s, notify AF_FOCUS_PROCESSING ahead\n", __func__);
        zel_notifyResult(af, AF_FOCUS_PROCESSING);
    } else if (af->mFocusMode == ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO) {
        af->mTriggerId = trigger_id;
        // Makes the report go out as AUTO with the trigger id. The report clears the flag again,
        // so zel_autoFocus has to set it for the search itself.
        af->mCafTriggerPending = 1;
        AF_LOGI(ZELAF_TAG, "%s, notify AF_FOCUS_FAIL ahead\n", __func__);
        zel_notifyResult(af, AF_FOCUS_FAIL);
    }
    unlock_frame(af);
}

void zel_cancelautoFocus_notify(ZelAF *af, int32_t trigger_id)
{
    (void)trigger_id;
    if (af == nullptr || !zel_isValidMode(af->mFocusMode) || !zel_isCAFMode(af->mFocusMode))
        return;
    lock_frame(af);
    AF_LOGI(ZELAF_TAG, "%s, notify AF_FOCUS_FAIL ahead\n", __func__);
    zel_notifyResult(af, AF_FOCUS_SUCCEED);
    unlock_frame(af);
}

void zel_setNearMMIMode(ZelAF *af, int32_t on)
{
    // Values other than 0 and 1 are ignored and the old setting stays.
    if (af != nullptr && (on == 0 || on == 1))
        af->mNearMMIMode = on;
}

// ---- per frame ----------------------------------------------------------------------------------------

void zel_onFrame(ZelAF *af)
{
    if (af == nullptr)
        return;
    // Done before the mode checks, so the motor's settle countdown also advances in frames that do
    // no focusing.
    zel_af_updata_vcm_stable(af);
    if (!zel_isValidMode(af->mFocusMode))
        return;
    if (af->mAfcore == nullptr) {
        AF_LOGE(ZELAF_TAG, "%s, mAfcore == NULL\n", __func__);
        return;
    }
    if (af->mFocusMode == ZEL_CONTROL_AF_MODE_OFF) {
        // Sends INACTIVE once on entering OFF; later OFF frames find the mode unchanged and stay
        // quiet.
        if (af->mLastFrameMode != ZEL_CONTROL_AF_MODE_OFF) {
            zel_notifyResult(af, AF_FOCUS_INACTIVE);
            af->mLastFrameMode = ZEL_CONTROL_AF_MODE_OFF;
        }
        AF_LOGE(ZELAF_TAG, "%s, af off mode will return\n", __func__);
        return;
    }
    af->mLastFrameMode = af->mFocusMode;
    if (af->mAfStarted == 0) {
        // The core is set up on the first active frame. After a failure mAfStarted stays 0, so the
        // next frame tries again.
        if (CORE_CALL(af, af_smartAF_init) != 0) {
            AF_LOGE(ZELAF_TAG, "exit %s, af init failed, not do af\n", __func__);
            return;
        }
        af->mAfStarted = 1;
        // On a fresh object switched to AUTO, this sends the stored (OFF, -1, INACTIVE), and
        // zel_notifyIfChanged then sends (AUTO, -1, INACTIVE).
        zel_notifyResultOnce(af);
    }
    zel_notifyIfChanged(af);
    lock_frame(af);
    if (af->mFocusState >= ZEL_FOCUS_IDLE && af->mFocusState <= ZEL_FOCUS_SEQUENCE_MF)
        kHandlers[af->mFocusState](af);
    unlock_frame(af);
}

// ---- queries, factory-test pass-throughs, rectangles ------------------------------------------------

bool zel_isDoingAF(const ZelAF *af)
{
    return af->mFocusState == ZEL_FOCUS_DOING_AF;
}

// Narrower than mAfStarted: the core must be set up and the state must be one that searches or
// watches the scene. Idle, wait-for-cancel, fast shot and lock all give false, so callers must ask
// before they change the state.
bool zel_isAfStarted(const ZelAF *af)
{
    return af->mAfStarted == 1 &&
           (af->mFocusState == ZEL_FOCUS_START || af->mFocusState == ZEL_FOCUS_DOING_AF ||
            af->mFocusState == ZEL_FOCUS_CAF_HOLDING || af->mFocusState == ZEL_FOCUS_CAF_CHECKING);
}

bool zel_isFastShotMode(const ZelAF *af)
{
    return af->mFastSnapMode == 1;
}

// Returns -1 only for a missing object or core. An error from the core itself is logged and the
// return is still 0.
int zel_mmi_pd_set_focus_rect(ZelAF *af, const af_rect_t *rects, int32_t n)
{
    if (af == nullptr || af->mAfcore == nullptr)
        return -1;
    if (CORE_CALL(af, mmi_pd_set_focus_rect, rects, n) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "af->mAfcore->mmi_pd_set_focus_rect(af->mAfcore, rects, n)");
    return 0;
}

int zel_mmi_pd_get_vcm_code(ZelAF *af, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    if (af == nullptr || af->mAfcore == nullptr)
        return -1;
    if (CORE_CALL(af, mmi_pd_get_vcm_code, rects, n, curCode, codes) != 0)
        AF_LOG_FAILED(ZELAF_TAG, "af->mAfcore->mmi_pd_get_vcm_code(af->mAfcore, rects, n, curCode, codes)");
    return 0;
}

bool zel_isSameRect(const int32_t *a, const int32_t *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Accepts four zeros, the cleared form zel_InvalidateRect writes, or a rectangle whose third and
// fourth values are positive. So {0,0,0,0} and {10,20,30,40} pass, while {10,20,0,40} does not.
bool zel_isValidRect(const int32_t *r)
{
    return (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) || (r[2] > 0 && r[3] > 0);
}

void zel_InvalidateRect(int32_t *r)
{
    memset(r, 0, 4 * sizeof(int32_t));
}
