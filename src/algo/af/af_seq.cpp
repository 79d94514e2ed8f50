// The special focus sequences of the focus state machine: the fast shot, the
// all-focus capture with the lens-code save and resume, the sequence manual
// focus over up to 18 codes, and the 7 cm contrast check of the factory test.
// They run on the AF thread: the starters from queued commands, the frame
// handlers from zel_onFrame.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_coord.h"
#include "algo/af/af_log.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_types.h"

namespace {

// The saved lens code moves through these in a cycle: zel_saveVcmCode goes from idle to locked,
// zel_resumeVcmCode from locked to resume, and zel_doResumeVcmCode back to idle once the code has
// been sent.
enum : int32_t { CODE_IDLE = 0, CODE_LOCKED = 1, CODE_RESUME = 2 };

// The contrast check's statistics configuration: vertical band-pass on the
// x filters, horizontal on the y filters, squared gradients.
const af_algo_config_t kContrastTestConfig = {
    {{{0, 64, 128, 64, 0}}, {{0, -128, 0, 128, 0}}, {{0, -128, 0, 128, 0}}, {{0, 64, 128, 64, 0}}},
    {0, 0, 0, 1, 1, 7},
};

// The frame handlers call this before anything else, because set_code, set_window and
// set_test_config read the device table without a null check of their own.
bool has_device(const ZelAF *af)
{
    if (af->mAfdevice == nullptr) {
        AF_LOGE(ZELAF_TAG, "Null mAfdevice in fast snap state\n");
        return false;
    }
    return true;
}

// Callers pass flow 0 to move the primary lens, 1 for the secondary and 2 for both, with 0 in the
// place of a code that is not meant. The device must be non-null; a missing callback or a failed
// call is ignored, so the sequences advance by frame count whether or not the lens moved.
void set_code(ZelAF *af, int32_t flow, int32_t primary, int32_t secondary)
{
    if (af->mAfdevice->af_set_vcm_code != nullptr)
        (void)af->mAfdevice->af_set_vcm_code(af->mAfdevice, flow, primary, secondary);
}

// Callers send 0 when a lens move is about to start and 1 when enough frames have passed for it to
// count as settled. It needs no device table, so the triggers can use it before any device check.
void notify_stable(ZelAF *af, int32_t stable)
{
    if (af->mNotify != nullptr && af->mNotify->AF_stable != nullptr)
        af->mNotify->AF_stable(af->mNotify, stable);
}

void set_window(ZelAF *af, int32_t flow, const af_rect_t &r, int32_t index)
{
    if (af->mAfdevice->af_set_stat_area != nullptr)
        (void)af->mAfdevice->af_set_stat_area(af->mAfdevice, flow, &r, index);
}

void set_test_config(ZelAF *af, int32_t flow)
{
    if (af->mAfdevice->af_set_algo_config != nullptr)
        (void)af->mAfdevice->af_set_algo_config(af->mAfdevice, flow, &kContrastTestConfig);
}

}  // namespace

// ---- fast shot ----------------------------------------------------------------------------------------

void zel_setFastMode(ZelAF *af, int32_t fast_snap, int32_t code)
{
    if (af == nullptr)
        return;
    AF_LOGI(ZELAF_TAG, "%s() mFastSnapMode = %d, fastSnap = %d, code = %d\n", __func__, (int)af->mFastSnapMode,
            (int)fast_snap, (int)code);
    af->mFastSnapMode = fast_snap;
    af->mFastSnapCode = code;
    // Clearing this makes the next fast-shot frame send the new code, even if an earlier code was
    // already sent.
    af->mFastSnapCodeSet = 0;
}

// Sends the fast-shot code once, then reports success once, after exposure has settled or, failing
// that, on a frame count. The lens position itself is not checked.
void zel_onFrameFastShot(ZelAF *af)
{
    if (!has_device(af))
        return;
    if (af->mFastSnapCodeSet == 0) {
        af->mFastSnapCodeSet = 1;
        set_code(af, 0, af->mFastSnapCode, 0);
    }
    const int32_t stable =
        af->mAfdevice->af_get_ae_stable != nullptr ? af->mAfdevice->af_get_ae_stable(af->mAfdevice, 0) : 0;
    af->mFastSnapFrameCnt += 1;
    // The new bit is set before the shift, so from zero one stable frame gives 2, and the
    // following frames make it at least 4 and then 8. The test for more than 7 therefore passes
    // two frames after the first stable one, even if those two were unstable.
    af->mAeStableHistory = (af->mAeStableHistory | (stable == 1 ? 1u : 0u)) << 1;
    // The frame count is the fallback: counted from 0, the result goes out on the eighth frame
    // even if exposure never settles.
    if (af->mFastSnapNotifyPending &&
        (af->mFastSnapFrameCnt > 7 || static_cast<int32_t>(af->mAeStableHistory) > 7)) {
        AF_LOGI(ZELAF_TAG, "fast snap state, notify result once\n");
        zel_notifyResult(af, AF_FOCUS_SUCCEED);
        af->mFastSnapNotifyPending = 0;
    }
}

// ---- all focus and the code save / resume -------------------------------------------------------------

void zel_saveVcmCode(ZelAF *af, int32_t code)
{
    // A save is accepted only when idle, so a second one before the resume has finished cannot
    // overwrite the code to return to.
    if (af == nullptr || af->mCodeState != CODE_IDLE)
        return;
    AF_LOGI(ZELAF_TAG, "%s() save code as %d\n", __func__, (int)code);
    af->mSavedVcmCode = code;
    af->mCodeState = CODE_LOCKED;
}

void zel_resumeVcmCode(ZelAF *af)
{
    if (af == nullptr)
        return;
    if (af->mCodeState != CODE_LOCKED) {
        AF_LOGE(ZELAF_TAG, "%s() unexpected state %s\n", __func__, zel_focusCodeStateStr(af->mCodeState));
        return;
    }
    // Only marks the request. The lens is moved later by zel_doResumeVcmCode, which
    // zel_onFrameAllFocus calls between its own steps.
    af->mCodeState = CODE_RESUME;
}

// Needs a non-null device, which zel_onFrameAllFocus has checked before calling. Going back to
// idle is what lets zel_saveVcmCode accept a new code.
void zel_doResumeVcmCode(ZelAF *af)
{
    set_code(af, 0, af->mSavedVcmCode, 0);
    af->mCodeState = CODE_IDLE;
    af->mSavedVcmCode = 0;
}

void zel_allFocusTrigger(ZelAF *af, int32_t code)
{
    if (af == nullptr)
        return;
    af->mAllFocusCode = code;
    af->mFocusState = ZEL_FOCUS_ALL_FOCUS;
    // The count restarts together with the trigger, since the frame handler sends the code only on
    // frame 0.
    af->mAllFocusFrameCnt = 0;
    af->mAllFocusTrigger = 1;
    notify_stable(af, 0);
    AF_LOGI(ZELAF_TAG, "exit %s() af->mFocusState = %d, af->mAllFocusCode = %d, af->mAllFocusTrigger = %d\n",
            __func__, (int)af->mFocusState, (int)af->mAllFocusCode, (int)af->mAllFocusTrigger);
}

// After a trigger, frame 0 sends the code, frame 1 leaves the lens time to move and frame 2
// reports stable and ends the trigger. A pending resume is served on a frame where neither of
// those steps runs.
void zel_onFrameAllFocus(ZelAF *af)
{
    if (!has_device(af))
        return;
    const int32_t n = af->mAllFocusFrameCnt;
    if (n == 0 && af->mAllFocusTrigger == 1) {
        AF_LOGI(ZELAF_TAG, "%s() will set vcm code (%d)\n", __func__, (int)af->mAllFocusCode);
        set_code(af, 0, af->mAllFocusCode, 0);
    } else if (n > 1 && af->mAllFocusTrigger == 1) {
        AF_LOGI(ZELAF_TAG, "%s() will notify vcm stable (%d)\n", __func__, (int)af->mAllFocusCode);
        notify_stable(af, 1);
        af->mAllFocusTrigger = 0;
    } else if (af->mCodeState == CODE_RESUME) {
        zel_doResumeVcmCode(af);
    }
    af->mAllFocusFrameCnt = n + 1;
}

// ---- sequence manual focus ----------------------------------------------------------------------------

void zel_sequence_manual_focus_trigger(ZelAF *af, const void *params, int32_t main_code, int32_t aux_code)
{
    if (af == nullptr || params == nullptr) {
        AF_LOGE(ZELAF_TAG, "%s, ptr null! af=%p, params=%p\n", __func__, (void *)af, params);
        return;
    }
    // The command's bytes may lie anywhere: the record is copied first.
    zel_seq_mf_params rec;
    memcpy(&rec, params, sizeof(rec));
    const uint32_t count = rec.vcm_count;
    // Both this check and the flow check come before any state is written, so a refused command
    // leaves a sequence already running as it was.
    if (count > MAX_VCM_CODE_SIZE) {
        AF_LOGE(ZELAF_TAG, "%s(), invalid vcm_count=%d, MAX_VCM_CODE_SIZE=%d\n", __func__, (int)count,
                (int)MAX_VCM_CODE_SIZE);
        return;
    }
    int32_t steps = 0;
    const uint32_t flow = rec.flow;
    if (flow == 0 || flow == 1) {
        steps = static_cast<int32_t>(count);
    } else if (flow == 2) {
        // Flow 2 takes its codes in pairs, primary then secondary, so 6 codes make 3 steps; with 7
        // codes the last one is not used.
        steps = static_cast<int32_t>(count / 2);
    } else {
        AF_LOGE(ZELAF_TAG, "%s() unexpected flow=%d\n", __func__, (int)flow);
        return;
    }
    af->mSequenceMfStepCnt = steps;
    // These are the codes the lenses return to when the sequence ends, not steps of it.
    af->mSequenceMfCode[0] = main_code;
    af->mSequenceMfCode[1] = aux_code;
    af->mSequenceMfRunning = 1;
    af->mFocusState = ZEL_FOCUS_SEQUENCE_MF;
    af->mSequenceMfStepIndex = 0;
    af->mSequenceMfFrameCnt = 0;
    af->mSequenceMfDone = 0;
    af->mSequenceMfParams = rec;
    notify_stable(af, 0);
    AF_LOGI(ZELAF_TAG, "exit %s() mFocusState = %d, mSequenceMfStepCnt = %d, mSequenceMfCode[%d %d]\n", __func__,
            (int)af->mFocusState, (int)af->mSequenceMfStepCnt, (int)main_code, (int)aux_code);
}

// Each step takes two frames. The first reports unstable, sends the code and raises the frame
// count from 0 to 2; the second reports stable and resets it to 0. Three steps thus use six
// frames, and the seventh restores the lens codes.
void zel_onFrameSequenceManualFocus(ZelAF *af)
{
    if (!has_device(af))
        return;
    const zel_seq_mf_params &rec = af->mSequenceMfParams;
    const int32_t flow = static_cast<int32_t>(rec.flow);
    // Handled a frame after the last stable report, so the last step's position is not disturbed
    // on the frame that announces it. The return move sends no stability report.
    if (af->mSequenceMfDone == 1) {
        af->mSequenceMfRunning = 0;
        af->mFocusState = ZEL_FOCUS_IDLE;
        const int32_t m = af->mSequenceMfCode[0], a = af->mSequenceMfCode[1];
        if (flow == 0)
            set_code(af, 0, m, 0);
        else if (flow == 1)
            set_code(af, 1, 0, a);
        else
            set_code(af, 2, m, a);
        AF_LOGI(ZELAF_TAG, "%s(), SequenceManualFocus done, flow=%d, resume vcmcode[%d %d]\n", __func__, (int)flow,
                (int)m, (int)a);
        return;
    }
    if (af->mSequenceMfRunning != 1)
        return;
    if (af->mSequenceMfFrameCnt == 0) {
        notify_stable(af, 0);
        const int32_t i = af->mSequenceMfStepIndex;
        int32_t m = 0, a = 0;
        // The step index stays below 18 for flows 0 and 1 and below 9 for
        // flow 2, so the words read lie inside the record's 33 codes.
        if (flow == 0) {
            m = rec.codes[i];
            set_code(af, 0, m, 0);
        } else if (flow == 1) {
            a = rec.codes[i];
            set_code(af, 1, 0, a);
        } else {
            m = rec.codes[2 * i];
            a = rec.codes[2 * i + 1];
            set_code(af, 2, m, a);
        }
        AF_LOGI(ZELAF_TAG, "%s(), flow=%d, mSequenceMfStepIndex=%d, set vcmcode[%d %d]\n", __func__, (int)flow,
                (int)i, (int)m, (int)a);
        af->mSequenceMfStepIndex += 1;
        af->mSequenceMfFrameCnt += 1;
    }
    if (af->mSequenceMfFrameCnt <= 1) {
        AF_LOGI(ZELAF_TAG, "%s(), wait for vcm stable, mSequenceMfFrameCnt=%d\n", __func__,
                (int)af->mSequenceMfFrameCnt);
        af->mSequenceMfFrameCnt += 1;
    } else {
        AF_LOGI(ZELAF_TAG, "%s(), notify af stable=1, mSequenceMfFrameCnt=%d\n", __func__,
                (int)af->mSequenceMfFrameCnt);
        notify_stable(af, 1);
        af->mSequenceMfFrameCnt = 0;
        // The index was already raised when the code was sent, so it equals the step count once
        // the last step has settled.
        if (af->mSequenceMfStepIndex >= af->mSequenceMfStepCnt)
            af->mSequenceMfDone = 1;
    }
}

// ---- the 7 cm contrast check --------------------------------------------------------------------------

void zel_startContrastValidate(ZelAF *af)
{
    if (af == nullptr)
        return;
    // Both flags are set before the checks below, so the check stays pending even when one of them
    // returns early.
    af->mFarNearFlag = 1;
    af->mContrastValidatePending = 1;
    // No device table: the OTP read would be called through NULL.
    if (af->mAfdevice == nullptr)
        return;
    af_otp_record_t otp;
    memset(&otp, 0, sizeof(otp));
    // A missing callback counts as a failed read; in either case no window, filter configuration
    // or lens code is sent.
    if (af->mAfdevice->af_get_otp_data == nullptr || af->mAfdevice->af_get_otp_data(af->mAfdevice, &otp) < 0) {
        AF_LOGE(ZELAF_TAG, "%s, get otp data failed\n", __func__);
        return;
    }
    const af_adapter_context_t *ctx = af->mAfdevice->context;
    if (ctx == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s() null context paras\n", __func__);
        return;
    }
    // No main instance record (its init failed): no flow count, the flow error.
    const uint32_t flows = static_cast<uint32_t>(af_adapter_inst_count(ctx));
    const int32_t pw = ctx->preview_width, ph = ctx->preview_height;
    const af_rect_t whole = {0, 0, pw, ph};
    // A 160 by 160 window around the middle of the preview: for 640 by 480 it starts at 240, 160.
    // It goes in as window 1, over the whole picture as window 0.
    const af_rect_t centre = {(pw >> 1) - 80, (ph >> 1) - 80, 160, 160};
    if (flows == 1) {
        set_window(af, 0, whole, 0);
        set_window(af, 0, centre, 1);
        set_test_config(af, 0);
        // The single lens starts 32 codes below the stored start, held at 0: a stored 100 gives
        // 68, a stored 20 gives 0.
        int32_t start = otp.start - 32;
        if (start <= 0) {
            AF_LOGI(ZELAF_TAG, "%s(), startCode = %d, protected it\n", __func__, (int)start);
            start = 0;
        }
        AF_LOGI(ZELAF_TAG, "%s(), get current otp : %d %d, startCode = %d\n", __func__, (int)otp.start,
                (int)otp.end, (int)start);
        set_code(af, 0, start, 0);
    } else if (flows == 2) {
        for (int32_t f = 0; f < 2; f++) {
            set_window(af, f, whole, 0);
            set_window(af, f, centre, 1);
            set_test_config(af, f);
        }
        // With two flows the stored codes are used as they are, without the margin of 32, and a
        // zero is logged but still sent.
        const int32_t left = otp.left[AF_OTP_INFINITE0].code;
        const int32_t right = otp.right[AF_OTP_INFINITE0].code;
        if (left == 0)
            AF_LOGI(ZELAF_TAG, "%s(), LeftStartCode = %d, protected it\n", __func__, (int)left);
        if (right == 0)
            AF_LOGI(ZELAF_TAG, "%s(), RightStartCode = %d, protected it\n", __func__, (int)right);
        AF_LOGI(ZELAF_TAG, "%s(), leftStartCode=%d, rightStartCode=%d\n", __func__, (int)left, (int)right);
        set_code(af, 2, left, right);
    } else {
        AF_LOGE(ZELAF_TAG, "%s, flow number (%d) error!\n", __func__, (int)flows);
    }
}

void zel_processContrastValidate(ZelAF *af)
{
    af->mContrastValidateFrameCnt += 1;
    // The first three frames are skipped so the lens move and the new statistics setup can take
    // effect; the fourth is measured.
    if (af->mContrastValidateFrameCnt <= 3)
        return;
    const af_adapter_context_t *ctx = af->mAfdevice == nullptr ? nullptr : af->mAfdevice->context;
    // Returning here keeps the count and the pending flag, so the next call tries again at once.
    if (ctx == nullptr) {
        AF_LOGE(ZELAF_TAG, "exit %s() null context paras\n", __func__);
        return;
    }
    int32_t result[6] = {0, 0, 0, 0, 0, 0};
    int32_t count = 0, primary = 0, secondary = 0;
    if (af->mAfdevice->af_get_camera_id != nullptr)
        (void)af->mAfdevice->af_get_camera_id(af->mAfdevice, &count, &primary, &secondary);
    AF_LOGI(ZELAF_TAG, "%s(), camNum=%d, primaryId=%d, secondaryId=%d\n", __func__, (int)count, (int)primary,
            (int)secondary);
    // The result holds the camera count, the far/near flag, then a verdict and a contrast for the
    // primary camera and the same pair for the secondary, which stays 0 unless the count is 2.
    result[0] = count;
    result[1] = af->mFarNearFlag;
    const int32_t *para = ctx->mmi7cm_para;   // camNum, FCPrimary, NCPrimary, FCAux, NCAux
    const bool far = af->mFarNearFlag == 1;
    zel_afcore_t *core = af->mAfcore;
    if (core != nullptr && core->af_get_top_contrast != nullptr)
        (void)core->af_get_top_contrast(core, 0, &result[3]);
    // The far check gives 1 when the contrast is below its limit, the near check when it is above
    // its own. A contrast equal to the limit gives 0 in both.
    result[2] = far ? (result[3] < para[1] ? 1 : 0) : (result[3] > para[2] ? 1 : 0);
    if (count == 2) {
        if (core != nullptr && core->af_get_top_contrast != nullptr)
            (void)core->af_get_top_contrast(core, 1, &result[5]);
        result[4] = far ? (result[5] < para[3] ? 1 : 0) : (result[5] > para[4] ? 1 : 0);
    }
    AF_LOGI(ZELAF_TAG, "%s(), result=[%d %d %d %d %d %d]\n", __func__, (int)result[0], (int)result[1],
            (int)result[2], (int)result[3], (int)result[4], (int)result[5]);
    if (af->mNotify != nullptr && af->mNotify->contrast_7cm_result != nullptr)
        af->mNotify->contrast_7cm_result(af->mNotify, result);
    // Reset only after the result was handed over, so the next check again skips its first three
    // frames.
    af->mContrastValidateFrameCnt = 0;
    af->mContrastValidatePending = 0;
}
