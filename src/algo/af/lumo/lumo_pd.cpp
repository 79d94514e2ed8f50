// Phase-detection focus of the single-camera AF.
#include "algo/af/lumo/lumo_pd.h"

#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_result.h"

namespace lumo {

namespace {

// Leads a focus run with one phase-detection reading. LumoPDAFConfigPara sets up the PD area;
// LumoPDAFFocusProcess then reads PD once per run, sorts the result into a confidence class and
// passes each call to the high, middle or low process. The middle class hands the contrast search
// a start code near the PD target and a direction, while the low class leaves both alone. Two
// flags in the shared PD state keep the one-time work apart: bPDOncePerFocus arms the reading, and
// bSet arms the setup that follows it.
constexpr int32_t kReliablePd = 1800;
constexpr int kPdWindows = 8;
// Only windows 0 to 3 compete for the start code; window 7 serves as a depth check in
// PDAFGetConfidence.
constexpr int kChoiceWindows = 4;
constexpr int32_t kSmoothGrid = 16;
// PD confidence, PD code and direction in the working EXIF record.
constexpr uint32_t kExifPdConfidence = 212, kExifPdCode = 216, kExifPdDirection = 220;

int32_t clamp_signed(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

bool same_rect(const af_rect_t &a, const af_rect_t &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

void frame_mode(ST_AF_DATA_HANDLE *h)
{
    if (h->iFps > 99) {
        h->pd.iSingleFrameMode = 3;
        h->af_ctrl->single_frame_af = 0;
    } else {
        h->pd.iSingleFrameMode = 2;
        h->af_ctrl->single_frame_af = 1;
    }
}

// Start code on the 16-code grid from offsetInit, toward the PD code T from
// the current code K.
void smooth_start(ST_AF_DATA_HANDLE *h, int32_t T, int32_t K)
{
    // With offsetInit 0 and K = 100, rem is 4, so the grid codes around the lens are lo = 96 and
    // hi = 112. T equal to K matches no branch below and leaves code and direction as they were.
    const int32_t rem = (K - h->vcm_info.offsetInit) % kSmoothGrid;
    const int32_t lo = K - rem;
    const int32_t hi = rem != 0 ? K + kSmoothGrid - rem : K;
    lumo_pd_state_t &pd = h->pd;
    // A far target is approached in whole 32-code strides that stop 32 to 63 codes short of it: K
    // = 100 and T = 200 give 96 + (72 / 32) * 32 = 160, direction 1.
    if (T > K + 32) {
        pd.uPDCode = lo + ((T - 32 - lo) / 32) * 32;
        pd.direction = 1;
    } else if (T > K + 16) {
        // A near target needs a start behind the lens so that the search still crosses it with
        // some run-up: for K = 100, T = 120 starts at 80 and T = 110 at 64.
        pd.uPDCode = lo - 16;
        pd.direction = 1;
    } else if (T > K) {
        pd.uPDCode = lo - 32;
        pd.direction = 1;
    } else if (T < K - 32) {
        pd.uPDCode = hi - ((hi - 32 - T) / 32) * 32;
        pd.direction = -1;
    } else if (T < K - 16) {
        pd.uPDCode = hi + 16;
        pd.direction = -1;
    } else if (T < K) {
        pd.uPDCode = hi + 32;
        pd.direction = -1;
    }
}

}  // namespace

void LumoPDAFConfigPara(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const af_rect_t &last = pd.stLastConfRect, &fr = h->mFocusRect;
    LUMO_FV_LOGD("pdafAlgo: stLastConfRect[%d %d %d %d]\n", last.left, last.top, last.width, last.height);
    LUMO_FV_LOGD("pdafAlgo: mFocusRect[%d %d %d %d]\n", fr.left, fr.top, fr.width, fr.height);
    if (same_rect(fr, last) && pd.bPDConfigRequest != 1)
        return;
    // A request reads the preview size afresh; a moved focus rectangle alone
    // configures with the preview size the handle keeps.
    uint32_t w = static_cast<uint32_t>(h->preview_width), hh = static_cast<uint32_t>(h->preview_height);
    // The handle's size is only the initial value here. If the device cannot deliver one, PD is
    // closed and disabled, and the request stays set because it is cleared further down.
    if (pd.bPDConfigRequest == 1) {
        ZelAFDeviceImpl *d = h->afdevice;
        if (d == nullptr || d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &w, &hh) != 0) {
            lumo_pdaf_close(core);
            h->pdaf_enable = 0;
            pd.iPDStateEnable = 0;
            pd.iPDAFActive = 0;
            LUMO_FV_LOGE("[smartAf]in zel_afcore_prepare: PDAFConfigPara: illegal preview_size, so disable pdaf\n");
            return;
        }
    }
    pd.bPDConfigRequest = 0;
    LUMO_FV_LOGE("[smartAf]PDAFConfigPara: preview_width = %d, preview_height= %d\n", w, hh);
    pd.stPDConfig.previewImageWidth = w;
    pd.stPDConfig.previewImageHeight = hh;
    // Continuous focus without a face passes an all-zero rectangle; in the other cases the focus
    // rectangle itself is configured.
    if (h->eAFType == 1 && h->face.bFaceDetect == 0) {
        pd.stPDConfig.rectStartX = pd.stPDConfig.rectStartY = 0;
        pd.stPDConfig.rectWidth = pd.stPDConfig.rectHeight = 0;
    } else {
        pd.stPDConfig.rectStartX = static_cast<uint32_t>(fr.left);
        pd.stPDConfig.rectStartY = static_cast<uint32_t>(fr.top);
        pd.stPDConfig.rectWidth = static_cast<uint32_t>(fr.width);
        pd.stPDConfig.rectHeight = static_cast<uint32_t>(fr.height);
    }
    if (lumo_pdaf_configure(core) != 0) {
        LUMO_FV_LOGE("af_configure_PD() error, use contrast AF instead\n");
        pd.iSetParaSkipFrames = 0;
    } else {
        LUMO_FV_LOGD("pdafAlgo configure PD in this frame\n");
        pd.iSetParaSkipFrames = 2;
        h->MStage = 4;
    }
    // Remembered after a failed configuration too, so the same rectangle is not tried again until
    // it moves or a new request comes in.
    pd.stLastConfRect = fr;
}

int LumoPDAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    PDAFGetConfidence(flow, afType, core);
    // the PD fields of the EXIF record
    memcpy(h->exifWork + kExifPdConfidence, &h->pd.iConfidence, 4);
    memcpy(h->exifWork + kExifPdCode, &h->pd.uPDCode, 4);
    memcpy(h->exifWork + kExifPdDirection, &h->pd.direction, 4);
    int r = 0;
    // Type 2 never takes the high path: a high reading falls through to the middle process, or to
    // the low one when videoMode is 4. The high process does not influence the return value.
    if (h->pd.iConfidence == PD_CONF_HIGH && afType != 2)
        PDAFHighConfidenceProcess(flow, core);
    else if (h->pd.iConfidence > 0 && h->videoMode != 4)
        r = PDAFMiddleConfidenceProcess(flow, afType, core);
    else
        r = PDAFLowConfidenceProcess(flow, afType, core);
    LUMO_FV_LOGD("PDAFFocusProcess end -\n");
    return r != 0 ? -1 : 0;
}

// Runs its body once per focus, when bPDOncePerFocus is 1, and then clears that flag. Later calls
// of the same run keep the confidence, code and direction found here.
void PDAFGetConfidence(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    if (pd.bPDOncePerFocus != 1)
        return;
    LUMO_FV_LOGD("PDAFFocusProcess: every focus is coming one time!\n");
    pd.bPDOncePerFocus = 0;
    pd.bSet = 1;
    if (h->face.bFaceDetect || (afType == 2 && h->videoMode == 4) || pd.iConfidenceEnableFlag == 0) {
        LUMO_FV_LOGD("iConfidenceEnableFlag %d\n", pd.iConfidenceEnableFlag);
        pd.iConfidence = 0;
    } else {
        PDAFGetPDAndSelectBestWindow(flow, afType, core);
        if (pd.iConfidence > 0) {
            h->bPDAvailable = 0;
            if (afType == 2) {
                const lumo_pd_win_t &w7 = pd.stPDWin[7];
                // For type 2, window 7 must have a valid PD code within 47 codes of uPDCode. A
                // distance of 48 counts as several depths in the scene and drops the run to
                // contrast focus.
                if (w7.pd_flag == 0) {
                    pd.iConfidence = 0;
                    LUMO_FV_LOGI("multiple DOF check, win 7 pd is un-realiable\n");
                } else if (iabs(pd.uPDCode - w7.pd_code) > 47) {
                    pd.iConfidence = 0;
                    LUMO_FV_LOGI("multiple DOF check, multiple DOF confirm\n");
                }
            }
        }
    }
    const lumo_pd_win_t &w0 = pd.stPDWin[0], &w1 = pd.stPDWin[1];
    h->iPDRefCode = w0.pd_flag == 1 ? w0.pd_code : 0;
    h->iPDRefValue = w0.pd_flag == 1 ? w0.pd_value : 0;
    // Window 1 replaces window 0 as the reference only when it is valid and has the larger value:
    // 1200 against 1500 takes window 1, while equal values keep window 0.
    if (static_cast<uint32_t>(w1.pd_value) > static_cast<uint32_t>(w0.pd_value) && w1.pd_flag == 1) {
        h->iPDRefCode = w1.pd_code;
        h->iPDRefValue = w1.pd_value;
    }
    LUMO_FV_LOGI("af_trigger_auto_focus() iConfidence=%d, suggested code=%d=0x%x, current code=%d=0x%x, "
                 "init_direction = %d\n",
                 pd.iConfidence, pd.uPDCode, static_cast<uint32_t>(pd.uPDCode), h->pos,
                 static_cast<uint32_t>(h->pos), pd.direction);
}

// Confidence is cleared before the read, so a failed read ends as confidence 0 and the run uses
// contrast alone. The lens code has to be in the PD configuration before the read is made.
void PDAFGetPDAndSelectBestWindow(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    pd.iConfidence = 0;
    pd.stPDConfig.currentVcmCode = h->pos;
    int32_t selected = -1;
    if (lumo_pdaf_get_pd(core, &selected) != 0) {
        LUMO_FV_LOGE("PDAF af_get_PD() error\n");
    } else {
        for (int i = 0; i < kPdWindows; i++) {
            const lumo_pd_win_t &w = pd.stPDWin[i];
            LUMO_FV_LOGD("PDAF window hybrid AF %d vcm_pos %d pd_flag %d pd_value %ld pd_info %.5f pd_code %d\n", i,
                         w.vcm_pos, w.pd_flag, static_cast<long>(w.pd_value), static_cast<double>(w.pd_info),
                         w.pd_code);
        }
        PDAFHowToSecletBestWindow(flow, afType, core);
    }
    if (h->sceneFlags.bLowLightFlag == 1)
        LUMO_FV_LOGI("Low light scene for hybrid AF to get PD\n");
    pd.uPDCode = clamp_signed(pd.uPDCode, pd.iExtendMinCode, pd.iExtendMaxCode);
}

// Classifies the reading and sets uPDCode. Without a valid window among the first four, the choice
// is left to the CAF or TAF helper. Otherwise the class is high when window 0 finds the lens on
// target, else middle with a start code beside the target.
void PDAFHowToSecletBestWindow(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    int any = -1;
    for (int i = 0; i < kChoiceWindows && any < 0; i++)
        if (pd.stPDWin[i].pd_flag == 1)
            any = i;
    if (any < 0) {
        LUMO_FV_LOGD("Check window 0, Bad\n");
        if (afType == 1) {
            LUMO_FV_LOGI("CAF\n");
            get_caf_pd_info(flow, core);
        } else {
            LUMO_FV_LOGI("TAF\n");
            get_taf_pd_info(flow, core);
        }
        return;
    }
    LUMO_FV_LOGD("Check window 0, Good\n");
    // Clamping comes first, so the distance test and the start code below work on codes within the
    // extended lens range.
    for (int i = 0; i < kChoiceWindows; i++)
        pd.stPDWin[i].pd_code = clamp_signed(pd.stPDWin[i].pd_code, pd.iExtendMinCode, pd.iExtendMaxCode);
    const lumo_pd_win_t &w0 = pd.stPDWin[0];
    // High needs both a value above 1800 and a lens within 8 codes of the target: position 400
    // with PD code 407 passes, 409 does not.
    if (static_cast<uint32_t>(w0.pd_value) > static_cast<uint32_t>(kReliablePd) && iabs(w0.vcm_pos - w0.pd_code) <= 8) {
        pd.iConfidence = PD_CONF_HIGH;
        pd.uPDCode = w0.pd_code;
        LUMO_FV_LOGD("High COnfidence\n");
        return;
    }
    pd.iConfidence = PD_CONF_MIDDLE;
    int best = 0;
    // The strict comparison lets the lower window index win a tie.
    for (int i = 1; i < kChoiceWindows; i++)
        if (pd.stPDWin[i].pd_value > pd.stPDWin[best].pd_value)
            best = i;
    const int32_t T = pd.stPDWin[best].pd_code;
    const int32_t K = h->pos;
    // Smooth start is for continuous focus without a face and needs a best value of at least 1800.
    // Clearing bSmoothAFAllow below makes it a one-time choice until the flag is set again.
    if (pd.stPDWin[best].pd_value > kReliablePd - 1 && afType == 1 && h->face.bFaceDetect == 0 &&
        h->bSmoothAFAllow == 1) {
        h->bSmoothAF = 1;
        h->lowLightPdWord = h->sceneFlags.bLowLightFlag;
        h->ucSmoothStep = (pd.stPDWin[1].pd_flag == 1 && h->lowLightPdWord != 1) ? 1 : 0;
        h->bSmoothAFAllow = 0;
        LUMO_FV_LOGD("Smooth AF set up, smooth step %d lowlight for PD %d\n", h->ucSmoothStep, h->lowLightPdWord);
        smooth_start(h, T, K);
        AFPDAlignStartCode(flow, core, T);
    } else {
        h->bSmoothAF = 0;
        h->ucSmoothStep = 0;
        LUMO_FV_LOGD("Smooth AF not set up\n");
        // Window 3 needs no test of its own: one of the four is known to be valid, so if 0 to 2
        // are not, it is 3.
        int w = 3;
        for (int i = 0; i < 3; i++) {
            if (pd.stPDWin[i].pd_flag == 1) {
                w = i;
                break;
            }
        }
        AFPDStartCode(flow, w, core);
    }
    LUMO_FV_LOGD("Low COnfidence, curr_code: %d pdcode: %d, uPDCode: %d, direction: %d\n", K, T, pd.uPDCode,
                 pd.direction);
}

// Places the start code on the lens side of the PD code, far enough away for the search to cross
// the target. Lens 300 and target 400 give 352 with direction 1; lens 380 gives 368, so the lens
// first backs up. A lens exactly on target starts 32 above it and searches downward.
void AFPDStartCode(int flow, int window, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    // An index outside the eight windows would read past the window records.
    if (window < 0 || window >= kPdWindows)
        return;
    const int32_t K = h->pos, P = pd.stPDWin[window].pd_code;
    if (K < P) {
        pd.direction = 1;
        pd.uPDCode = P - K > 31 ? P - 48 : P - 32;
    } else {
        pd.direction = -1;
        pd.uPDCode = K - P > 31 ? P + 48 : P + 32;
    }
    pd.uPDCode = clamp_signed(pd.uPDCode, pd.iExtendMinCode, pd.iExtendMaxCode);
    AFPDAlignStartCode(flow, core, P);
}

void AFPDAlignStartCode(int flow, zel_afcore_t *core, int32_t pdCode)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const uint32_t i = static_cast<uint32_t>(h->otp.start), s = static_cast<uint32_t>(h->vcm_info.coarseStep);
    uint32_t code = static_cast<uint32_t>(pd.uPDCode);
    if (code < i + s) {
        code = i + s;
        pd.direction = static_cast<uint32_t>(pdCode) >= i + s ? 1 : -1;
    } else if (s != 0) {
        // a zero step leaves the code off the grid rather than dividing by it
        const uint32_t off = static_cast<uint32_t>(h->vcm_info.offsetInit);
        // Rounds down whichever way the search runs: offset 100, step 16 and code 368 give 268 %
        // 16 = 12, hence 356.
        code -= (code - off) % s;
    }
    // The range limit comes last and outranks the grid, so a limited code may lie between grid
    // points.
    const uint32_t lo = static_cast<uint32_t>(pd.iExtendMinCode), hi = static_cast<uint32_t>(pd.iExtendMaxCode);
    if (code < lo)
        code = lo;
    if (code > hi)
        code = hi;
    pd.uPDCode = static_cast<int32_t>(code);
}

int PDAFMiddleConfidenceProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGD("goto hybrid AF: bSet = %d\n", pd.bSet);
    if (pd.bSet == 1) {
        // The old position must be saved as iFocusStartCode before h->pos takes the PD start code
        // below.
        if (h->pos != pd.uPDCode) {
            h->needSetCode = 1;
            h->iFocusStartCode = h->pos;
            LUMO_FV_LOGD("iFocusStartCode = %d, needSetCode = %d\n", h->iFocusStartCode, h->needSetCode);
        }
        // The start code and direction handed to the contrast run.
        h->curr_pos.code = pd.uPDCode;
        h->pos = pd.uPDCode;
        h->init_direction = pd.direction;
        frame_mode(h);
        // Has to follow frame_mode, which may just have switched single-frame focus on.
        if (h->bSmoothAF == 1)
            h->af_ctrl->single_frame_af = 0;
    }
    pd.bSet = 0;
    return LumoCAFFocusProcess(flow, afType, core, 1);
}

// Contrast focus without help from PD: the start code and direction stay untouched, and only the
// frame mode is set, once per run.
int PDAFLowConfidenceProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGD("only contrast AF: bSet = %d\n", pd.bSet);
    if (pd.bSet == 1) {
        LUMO_FV_LOGD("Go into Set Branches\n");
        pd.bSet = 0;
        frame_mode(h);
        // Above 99 fps frame_mode has already turned single-frame focus off, so only the slower
        // rates need this exception for a face that is not being kept.
        if (h->iFps <= 99 && h->face.bFaceDetect == 1 && h->face.faceKeep == 0) {
            h->af_ctrl->single_frame_af = 0;
            LUMO_FV_LOGD("Disable single frame when face af\n");
        }
    }
    return LumoCAFFocusProcess(flow, afType, core, 0);
}

}  // namespace lumo
