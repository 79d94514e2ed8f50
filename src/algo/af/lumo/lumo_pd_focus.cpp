// PD-driven focus inside the trigger of the single-camera AF: one bounded
// lens step per frame toward the PD target, the PD of every visited position
// recorded, the end when several windows agree that the lens is at focus
// (refined by a line through the recorded defocus), or the hand-over to the
// contrast focus.
#include "algo/af/lumo/lumo_pd_focus.h"

#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_pd_trig.h"

namespace lumo {

namespace {

// Drives the lens to focus by phase detection over several calls of PDAFTirggerPDFocus. Each call
// reads PD, judges the end condition and takes the high- or low-confidence branch; the high branch
// starts a run, then moves one limited step per call. A run can converge only after stepping both
// forward and backward with the phone still, and it then returns 1. When PD gives up,
// bTriggerMoveToHold is set and the trigger reports result 7. Progress lives in lumo_pd_state_t:
// pdinfo_cnt with its window records, the direction flags and bPDinProcess, which pdaf_status_end
// clears.
constexpr uint32_t kExifPdConvergent = 136;
constexpr uint32_t kExifPdCodes = 224;
constexpr uint32_t kExifPdWindows = 248;
// Highest slot index: slots 0 to 11 hold 16-bit codes from offset 224 and end at 247, just before
// the window bytes at 248. A slot 12 would overwrite those.
constexpr int32_t kExifPdSlots = 11;
// Type 3 is handed over to contrast focus once its step count exceeds this, on the eleventh step.
constexpr int32_t kOneShotSteps = 10;

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t cur_code(const ST_AF_DATA_HANDLE *h) { return static_cast<int32_t>(h->af_ctrl->curr.code); }

// Records the commanded code at once, so cur_code returns the target of the last move from here
// on.
void move_to(int flow, zel_afcore_t *core, int32_t code)
{
    LumoAFSetVcmCode(flow, code, core);
    fv_h(core)->af_ctrl->curr.code = static_cast<uint32_t>(code);
}

// Reads the copy that PDAFGetContrast fills, so a successful PDAFGetContrast must come first for
// the histogram to belong to the current frame.
uint32_t hist_bin(const ST_AF_DATA_HANDLE *h, int i)
{
    uint32_t v;
    memcpy(&v, h->statCopy + LUMO_STAT_HIST_OFFSET + 4 * i, sizeof(v));
    return v;
}

// Window 2 and window 7 see the focus on opposite sides: not converged.
int32_t win2_win7_agree(const lumo_pd_win_t *w)
{
    LUMO_FV_LOGI("Multiple DOF win2 pd_flag %d  pd_value %ld pd_code %d pd %f\n", w[2].pd_flag,
                 static_cast<long>(w[2].pd_value), w[2].pd_code, static_cast<double>(w[2].pd_info));
    LUMO_FV_LOGI("Multiple DOF win7 pd_flag %d  pd_value %ld pd_code %d pd %f\n", w[7].pd_flag,
                 static_cast<long>(w[7].pd_value), w[7].pd_code, static_cast<double>(w[7].pd_info));
    // Both parts are needed to deny agreement: codes 300 and 330 with phases -0.5 and 0.4 return
    // 0, while codes 300 and 320 return 1 whatever the signs.
    return (iabs(w[2].pd_code - w[7].pd_code) > 23 && w[2].pd_info < 0.0f && w[7].pd_info > 0.0f) ? 0 : 1;
}

// The window records of the current position into the next free entry;
// false when the record is full.
bool append_info(lumo_pd_state_t &pd)
{
    if (pd.pdinfo_cnt < 0 || pd.pdinfo_cnt >= AF_PD_INFO_ENTRIES)
        return false;
    memcpy(pd.stPDInfo[pd.pdinfo_cnt].win, pd.stPDWin, sizeof(pd.stPDWin));
    pd.pdinfo_cnt += 1;
    return true;
}

// Insertion sort by lens position. The line fit relies on this order to find the two entries at
// either end of the visited range.
void sort_info(lumo_pd_state_t &pd)
{
    for (int32_t i = 1; i < pd.pdinfo_cnt; i++) {
        const lumo_pd_info_entry_t e = pd.stPDInfo[i];
        int32_t j = i - 1;
        while (j >= 0 && pd.stPDInfo[j].win[0].vcm_pos > e.win[0].vcm_pos) {
            pd.stPDInfo[j + 1] = pd.stPDInfo[j];
            j--;
        }
        pd.stPDInfo[j + 1] = e;
    }
}

int32_t end_path(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    fv_debug_line(core, "AFdebug: PDAF has convergent\n");
    h->bTriggerMoveToHold = 0;
    bool stored = false;
    // A position visited before gets its record refreshed instead of a second entry, because two
    // entries at one lens position cannot define a line.
    for (int32_t i = 0; i < pd.pdinfo_cnt && i < AF_PD_INFO_ENTRIES; i++) {
        if (pd.stPDInfo[i].win[0].vcm_pos == pd.stPDWin[0].vcm_pos) {
            memcpy(pd.stPDInfo[i].win, pd.stPDWin, sizeof(pd.stPDWin));
            stored = true;
        }
    }
    // A full record is no obstacle here: the run ends anyway and the fit uses the entries already
    // stored.
    if (!stored)
        (void)append_info(pd);
    LUMO_FV_LOGD("PDAF finished: pdaf_step_cnt %d pdinfo_cnt %d\n", pd.pdaf_step_cnt, pd.pdinfo_cnt);
    if (pd.pdinfo_cnt > 1) {
        sort_info(pd);
        for (int32_t w = 0; w < AF_PD_WINDOWS; w++)
            for (int32_t i = 0; i < pd.pdinfo_cnt; i++)
                LUMO_FV_LOGD("PDAF line winow %d vcm pos: %d pd: %f\n", w, pd.stPDInfo[i].win[w].vcm_pos,
                             static_cast<double>(pd.stPDInfo[i].win[w].pd_info));
        // The fit must run before pdaf_status_end, which resets pdinfo_cnt. The value -1 means no
        // code found yet, and the fit's loop runs only while it holds.
        int32_t code = -1;
        PDAFLineFittingSetCode(flow, &code, core);
    }
    pdaf_status_end(flow, core);
    if (pd.iFisrtOpenCameraTriggerFlag == 1)
        pd.iFisrtOpenCameraTriggerFlag = 0;
    pd.bPDAFActive = 0;
    const int32_t cur = cur_code(h);
    LUMO_FV_LOGI(" PDAF End Code Pos: 0x%x = %d\n", static_cast<uint32_t>(cur), cur);
    fv_debug_line(core, "AFdebug: PDAF End Code Pos: 0x%x = %d\n", static_cast<uint32_t>(cur), cur);
    return 1;
}

}  // namespace

// Returns the lens code at which the line through two readings crosses zero phase, or -1 if they
// give no usable line. The phases must not share a sign, so the result falls between the two lens
// positions.
int32_t pdaf_line_fitting(const lumo_pd_win_t &L, const lumo_pd_win_t &R)
{
    // A phase whose 16ths are not a 32-bit integer (not a number, infinite or
    // beyond) has no value to convert to: such a pair gives no line.
    const float lf = 16.0f * L.pd_info, rf = 16.0f * R.pd_info;
    // Written as a negated range test so that a NaN, which fails every comparison, is rejected as
    // well.
    if (!(lf >= -2147483648.0f && lf < 2147483648.0f && rf >= -2147483648.0f && rf < 2147483648.0f))
        return -1;
    // Phases are compared in whole sixteenths, so values below 1/16 become 0. A zero on one side
    // is accepted, since the product is then not positive.
    const int32_t l = static_cast<int32_t>(lf);
    const int32_t r = static_cast<int32_t>(rf);
    if (L.pd_flag == 0 || R.pd_flag == 0 || L.pd_value <= 1099 || R.pd_value <= 1099 || L.vcm_pos == R.vcm_pos ||
        l == r || static_cast<int64_t>(l) * r > 0)
        return -1;
    int32_t code = -1;
    // Only a phase that rises with the lens code is used; a falling pair keeps -1.
    if ((l > r && L.vcm_pos > R.vcm_pos) || (l < r && L.vcm_pos < R.vcm_pos)) {
        const float lv = static_cast<float>(L.vcm_pos), rv = static_cast<float>(R.vcm_pos);
        // (l and r have opposite signs: their difference is taken in 64 bits,
        // where it cannot overflow)
        const float span = static_cast<float>(static_cast<int64_t>(l) - r);
        // Position 300 with l = -8 and position 340 with r = 4 give a span of -12 and 300 + 320 /
        // 12 = 326.67, cut to 326.
        code = static_cast<int32_t>(lv - static_cast<float>(l) * (lv - rv) / span);
    } else {
        LUMO_FV_LOGD("[%d, %d] [%d, %d]\n", L.vcm_pos, l, R.vcm_pos, r);
    }
    LUMO_FV_LOGD("PDAF line fitting left: %d %ld %d right: %d %ld %d code: %d\n", L.vcm_pos,
                 static_cast<long>(L.pd_value), l, R.vcm_pos, static_cast<long>(R.pd_value), r, code);
    return code;
}

// Fits a line near the current lens position and moves the lens onto its zero. The record must be
// sorted by position and *code must come in as -1, otherwise no window is tried.
void PDAFLineFittingSetCode(int flow, int32_t *code, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_pd_state_t &pd = h->pd;
    const int32_t n = pd.pdinfo_cnt < AF_PD_INFO_ENTRIES ? pd.pdinfo_cnt : AF_PD_INFO_ENTRIES;
    // Fewer than two entries: the fit's second entry (or entry n - 2) would be
    // read outside the record.
    if (code == nullptr || n < 2)
        return;
    const int32_t cur = cur_code(h);
    // The pair comes from the end of the range nearer to the lens; a tie takes the upper end. With
    // two entries both choices are the same pair.
    const bool low = iabs(cur - pd.stPDInfo[0].win[0].vcm_pos) < iabs(cur - pd.stPDInfo[n - 1].win[0].vcm_pos);
    const lumo_pd_info_entry_t &a = pd.stPDInfo[low ? 0 : n - 2];
    const lumo_pd_info_entry_t &b = pd.stPDInfo[low ? 1 : n - 1];
    // Windows 0 to 3 are tried in turn and the first usable line wins. A result within 1 code of
    // the lens is kept without a move.
    for (int32_t w = 0; w <= 3 && *code == -1; w++) {
        *code = pdaf_line_fitting(a.win[w], b.win[w]);
        if (*code != -1 && iabs(*code - cur) > 1)
            move_to(flow, core, *code);
    }
}

// Computes contrast as the statistics total times 16 per unit of cropped window area: 200 x 100 at
// ratio 0.5 is 10000, and a total of 5000000 gives 8000. It also refreshes statCopy for
// AFHistProcess. On failure it returns -1 and leaves the previous contrast and copy in place.
int32_t PDAFGetContrast(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const af_rect_t &r = pd.stPDWin0Rect;
    const double a = static_cast<double>(static_cast<int64_t>(r.width) * r.height) *
                     static_cast<double>(h->fCropAreaRatio);
    // The negated test also catches a NaN ratio, and it keeps the divisor n at 1 or more.
    if (!(a >= 1.0)) {
        LUMO_FV_LOGE("PDAFGetContrast, param error!!\n");
        return -1;
    }
    // A count past 64 bits has no integer value to convert to.
    const uint64_t n = a >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(a);
    ZelAFDeviceImpl *d = h->afdevice;
    void *stat = nullptr;
    if (d == nullptr || d->af_get_stat_data == nullptr ||
        d->af_get_stat_data(d, h->flow, &stat, LUMO_STAT_SIZE) != 0 || stat == nullptr) {
        LUMO_FV_LOGE("[smartAf]PDAFGetContrast: err in af_get_stat_data\n");
        return -1;
    }
    h->pStat = stat;
    memcpy(h->statCopy, stat, sizeof(h->statCopy));
    uint64_t total = 0;
    memcpy(&total, h->statCopy + 8, sizeof(total));
    // A total whose x 16 leaves 64 bits, or a contrast past the 32-bit word,
    // would keep only its low bits: both saturate.
    const uint64_t c = total > (UINT64_MAX >> 4) ? UINT64_MAX / n : (total << 4) / n;
    pd.stPDWin0Cur.contrast = c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
    pd.stPDWin0Cur.code = cur_code(h);
    return 0;
}

// Returns 1 when the histogram peaks in bins 0 to 2 and more than 80 percent of all counts lie
// around that peak. With 1000 counts, 850 around the peak pass and exactly 800 do not. An empty
// histogram returns 0.
int32_t AFHistProcess(zel_afcore_t *core)
{
    const ST_AF_DATA_HANDLE *h = fv_h(core);
    uint64_t total = 0;
    uint32_t maxBin = 0;
    int m = 0;
    for (int i = 0; i < 32; i++) {
        const uint32_t b = hist_bin(h, i);
        total += b;
        if (b > maxBin) {
            maxBin = b;
            m = i;
        }
    }
    if (maxBin == 0) {
        LUMO_FV_LOGE("[smartAf]AFHistProcess get hist max index error\n");
        return 0;
    }
    // The neighbourhood normally spans four bins, from two below the peak to one above. Peaks at
    // 0, 1 and 31 need their own limits to stay within the 32 bins.
    int lo = m - 2, hi = m + 1;
    if (m == 0) {
        lo = 0;
        hi = 2;
    } else if (m == 1) {
        lo = 0;
        hi = 3;
    } else if (m == 31) {
        lo = 28;
        hi = 31;
    }
    uint64_t around = 0;
    for (int i = lo; i <= hi; i++)
        around += hist_bin(h, i);
    const int32_t inLight = (1000 * around > 800 * total && m <= 2) ? 1 : 0;
    LUMO_FV_LOGI("bInLightFlag= %d, hist_cnt_sum = %d, hist_cnt_max_index = %d, hist_around_max_cnt_sum = %d\n",
                 inLight, static_cast<int32_t>(total), m, static_cast<int32_t>(around));
    return inLight;
}

// Sets next_code one step from the lens toward t, with larger steps for larger distances and for
// scene triggers. With a range of 100 to 1100, lens 400 and target 480, the distance 80 gives 448
// for a scene trigger and 432 otherwise.
void pdaf_limit_vcm_code(int flow, int32_t t, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const vcm_info_t &v = h->vcm_info;
    const int32_t cur = cur_code(h);
    // A lens already on target still steps, downward. Near the target the smallest step may
    // overshoot, as from 400 past 405 to 408, and the next step then turns back; this is how a run
    // comes to have moved both ways.
    const int32_t s = cur < t ? 1 : -1;
    const int32_t d = iabs(cur - t);
    const int32_t half = iabs(v.fullRange - v.offsetInit) / 2;
    LUMO_FV_LOGD("offsetInit = 0x%x = %d, fullRange = 0x%x = %d, pd_code = %d, cur_code = %d\n",
                 static_cast<uint32_t>(v.offsetInit), v.offsetInit, static_cast<uint32_t>(v.fullRange), v.fullRange, t,
                 cur);
    const bool scene = pd.bPDTriggerByScene == 1;
    int32_t step;
    if (d >= half)
        step = scene ? 96 : 48;
    else if (d >= 96)
        step = scene ? 64 : 32;
    else if (d >= 64)
        step = scene ? 48 : 32;
    else if (d >= 48)
        step = 24;
    else if (d >= 16)
        step = 16;
    else
        step = scene ? 16 : 8;
    pd.next_code = cur + s * step;
    LUMO_FV_LOGI("cur_code(%d)->next_code(%d)\n", cur, pd.next_code);
}

void pdaf_status_start(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    pd.bPDinProcess = 1;
    pd.bPDProcessDone = 0;
    pd.pdaf_step_cnt = 0;
    // 8 lies outside the window indices 0 to 7; it is also logged as the window of EXIF slot 0,
    // beside the code the run starts from.
    pd.Window = 8;
    lumo_exif_put32(h, EXIF_TRIGGER_WORD, 1);
    lumo_exif_put16(h, kExifPdCodes, cur_code(h));
    lumo_exif_put8(h, kExifPdWindows, 8);
    LUMO_FV_LOGI("pdaf_status_start, bPDinProcess = %d\n", pd.bPDinProcess);
}

// Saves the EXIF record, then clears the PD run and prepares the next focus. If the save fails it
// returns before the reset, and the run state stays as it is.
void pdaf_status_end(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    if (LumoAFSaveExifInfo(core) != 0) {
        LUMO_FV_LOGE("[smartAf]error in AFSaveExifInfo\n");
        return;
    }
    pd.Window = -1;
    pd.ucContrastStable = pd.ucGsensorStable = 0;
    pd.pdaf_step_cnt = 0;
    pd.wait = 0;
    pd.bPDinProcess = pd.forward = pd.backward = pd.bForwardSmallWin = pd.bBackwardSmallWin = 0;
    pd.pdinfo_cnt = 0;
    pd.bVCMMoving = 0;
    pd.bPDProcessDone = 1;
    h->bCoarseSkipFrame = 0;
    h->eFocusMode = 6;
    h->eFocusState = 2;
    h->stSceneDet.focus_stat_frames = 0;
    h->sceneFlags.bCurrChangedFlg = 0;
    memset(&h->stSceneDet.mean_data, 0, sizeof(h->stSceneDet.mean_data));
    h->bNormalMoveStatus = 0;
    h->giNumFlagDoAF = 0;
    h->bFirstTrigger = 0;
    LumoAFRunInit(flow, core);
    if (LumoAFRunCommonInit(core) != 0) {
        LUMO_FV_LOGE("[smartAf]error in AFRunCommonInit\n");
        return;
    }
    LUMO_FV_LOGI("pdaf_status_end, bPDinProcess = %d\n", pd.bPDinProcess);
}

// Decides through *end whether the windows allow the run to end here; which window counts depends
// on lens position, scene and video mode. A dark screen clears confFlag, which sends the caller
// into the low-confidence branch.
void PDAFJudgeEndCondition(int flow, int32_t *end, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const lumo_pd_win_t *w = pd.stPDWin;
    const int32_t cur = cur_code(h);
    const bool video = h->videoMode == 4;
    if (h->bDarkScreenFlag == 1) {
        pd.stPDOutput.confFlag = 0;
        LUMO_FV_LOGI("PDAF Flag to false because of dark scene\n");
    }
    LUMO_FV_LOGD("PDAF Flag: %d Confidence: %ld  cur_code: 0x%x=%d pd_code: 0x%x=%d pdinfo_cnt: %d gSensorStable: %d "
                 "ContrastStable: %d Scene %d\n",
                 pd.stPDOutput.confFlag, static_cast<long>(pd.stPDOutput.confValue), static_cast<uint32_t>(cur), cur,
                 static_cast<uint32_t>(pd.stPDOutput.vcmCode), pd.stPDOutput.vcmCode, pd.pdinfo_cnt,
                 pd.ucGsensorStable, pd.ucContrastStable, pd.Scene);
    if (pd.Scene == 0) {
        // With iCode2M = 300 and iCode20CM = 700, a lens at 500 looks at window 4. From 700 upward
        // it is window 3 in video mode 4 and window 0 elsewhere.
        const int win = cur < h->iCode2M ? 5 : (cur < h->iCode20CM ? 4 : (video ? 3 : 0));
        *end = w[win].pd_flag;
    } else {
        // A scene run is stricter: the window for this lens range and window 5 must both be valid,
        // and a small window must have been used in both directions.
        const int q = cur >= h->iCode20CM ? 5 : (cur >= h->iCode2M ? (video ? 6 : 4) : (video ? 7 : 5));
        *end = (w[q].pd_flag == 1 && pd.bForwardSmallWin == 1 && pd.bBackwardSmallWin == 1) ? w[5].pd_flag : 0;
    }
    // PDAFGetContrast stands first so that the contrast and the statistics copy are refreshed in
    // every video mode. A contrast below 500 in mode 4 then lets window 7 overrule the choice
    // above.
    if (PDAFGetContrast(core) == 0 && pd.stPDWin0Cur.contrast < 500 && video)
        *end = w[7].pd_flag;
}

// Opens a run once triggering is allowed as stable; until then it changes nothing. Scene is fixed
// here for the run, and no lens step is taken yet.
void PDAFStartProcessInTrigger(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGD("ucGsensorStable = %d ucContrastStable = %d, bInPDIsStableCanTrigger = %d\n", pd.ucGsensorStable,
                 pd.ucContrastStable, pd.bInPDIsStableCanTrigger);
    if (pd.bInPDIsStableCanTrigger != 1)
        return;
    pd.Scene = (pd.ucContrastStable == 1 && pd.ucGsensorStable == 2) ? 1 : 0;
    pdaf_status_start(core);
    pd.bPDAFActive = 1;
    h->bTriggerMoveToHold = 0;
}

// Continues a run: ends it when converged, hands over to contrast focus when both directions were
// tried without success, otherwise takes one step. Returns 1 only for convergence.
int PDAFAlreadyProcessInTrigger(int flow, int32_t end, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    const lumo_pd_win_t *w = pd.stPDWin;
    const bool still = pd.ucGsensorStable == 2;
    // Both directions imply at least two recorded positions, because each flag is set along with a
    // record entry and both are cleared when the phone moves.
    const bool check = pd.forward == 1 && pd.backward == 1 && pd.stPDOutput.confValue >= 900 &&
                       pd.stPDOutput.confFlag == 1 && still && pd.bInPDIsStableCanTrigger == 1 && end == 1;
    int32_t conv = 0;
    if (check) {
        for (int i = 0; i < AF_PD_WINDOWS; i++)
            LUMO_FV_LOGI("Multiple DOF check info window %d vcmp pos %d pd_flag %d pd_conf %ld pd_code %d\n", i,
                         w[i].vcm_pos, w[i].pd_flag, static_cast<long>(w[i].pd_value), w[i].pd_code);
        const int32_t th = pd.bPDTriggerByScene == 1 ? 32 : 22;
        if (h->videoMode != 4) {
            if (w[0].pd_flag == 1 || w[1].pd_flag == 1) {
                // One sign of focus is enough: window 0 or 1 within th codes of its own target, or
                // window 0 agreeing with window 5 to 31 codes and window 7 to 63.
                conv = (th >= iabs(w[0].vcm_pos - w[0].pd_code) || th >= iabs(w[1].vcm_pos - w[1].pd_code) ||
                        (iabs(w[0].pd_code - w[5].pd_code) <= 31 && iabs(w[0].pd_code - w[7].pd_code) <= 63))
                           ? 1
                           : 0;
                if (conv == 0)
                    LUMO_FV_LOGI("Multiple DOF win0 %d win5 %d win7 %d\n", w[0].pd_code, w[5].pd_code,
                                 w[7].pd_code);
            } else if (w[2].pd_flag == 1) {
                conv = win2_win7_agree(w);
            } else {
                conv = 0;
                LUMO_FV_LOGI("Multiple DOF win2 pd_flag %d pd_value %ld pd_code %d\n", w[2].pd_flag,
                             static_cast<long>(w[2].pd_value), w[2].pd_code);
            }
            if (AFHistProcess(core) == 1 && w[0].pd_flag == 0 && w[1].pd_flag == 0)
                conv = 0;
        } else {
            conv = win2_win7_agree(w);
            if (AFHistProcess(core) == 1 && w[2].pd_flag == 0 && w[3].pd_flag == 0)
                conv = 0;
        }
        // This comes last and overrides the votes above: with a contrast under 500, mode 4 accepts
        // the position and the other modes refuse it.
        if (PDAFGetContrast(core) == 0 && pd.stPDWin0Cur.contrast < 500)
            conv = h->videoMode == 4 ? 1 : 0;
        LUMO_FV_LOGI("bIsPDAFConvergentFlag = %d, stPDWin0Cur=[%d,%d]\n", conv, pd.stPDWin0Cur.contrast,
                     pd.stPDWin0Cur.code);
        lumo_exif_put32(h, kExifPdConvergent, conv);
    }
    const int32_t cur = cur_code(h);
    LUMO_FV_LOGI("Convergency pdcode %d curcode %d backward %d forward %d conf %d phone %d end %d\n",
                 pd.stPDOutput.vcmCode, cur, pd.backward, pd.forward, static_cast<int32_t>(pd.stPDOutput.confValue),
                 pd.ucGsensorStable, end);
    if (conv == 1) {
        LUMO_FV_LOGI("PDAF has convergent\n");
        return end_path(flow, core);
    }
    if (check)
        LUMO_FV_LOGI("PDAF has not convergent\n");
    if (pd.forward == 1 && pd.backward == 1 && still) {
        LUMO_FV_LOGD("PDAF Hard to End bDarkScreenFlag: %d\n", h->bDarkScreenFlag);
        // A dark screen keeps the run waiting without a hand-over, except for type 3.
        if (h->bDarkScreenFlag == 1 && type != 3)
            return 0;
        h->bTriggerMoveToHold = 1;
        LUMO_FV_LOGI("Trigger Hybrid AF\n");
        fv_debug_line(core, "AFdebug: Trigger Hybrid AF\n");
        return 0;
    }
    const int32_t t = clamp(pd.stPDOutput.vcmCode, pd.iExtendMinCode, pd.iExtendMaxCode);
    pd.stPDOutput.vcmCode = t;
    pdaf_limit_vcm_code(flow, t, core);
    if (still) {
        // The record holds AF_PD_INFO_ENTRIES positions and a further append
        // would write past it: a focus that has visited that many without
        // ending goes to the contrast focus.
        if (!append_info(pd)) {
            h->bTriggerMoveToHold = 1;
            LUMO_FV_LOGI("Trigger Hybrid AF\n");
            return 0;
        }
        LUMO_FV_LOGI("exif: pdinfo_cnt=%d, stPDOutput.vcmCode=%d, stAFFocus.curr_pos.code=%d, iPDSelectedWindow=%d\n",
                     pd.pdinfo_cnt, pd.stPDOutput.vcmCode, cur, pd.Window);
        // The append has already raised pdinfo_cnt, so the first step lands in slot 1 and slot 0
        // keeps the start code.
        if (pd.pdinfo_cnt <= kExifPdSlots) {
            lumo_exif_put16(h, kExifPdCodes + 2 * static_cast<uint32_t>(pd.pdinfo_cnt), pd.next_code);
            lumo_exif_put8(h, kExifPdWindows + static_cast<uint32_t>(pd.pdinfo_cnt), pd.Window);
        }
        if (cur < pd.next_code) {
            pd.forward = 1;
            if (pd.Window <= 5)
                pd.bForwardSmallWin = 1;
        } else {
            pd.backward = 1;
            if (pd.Window <= 5)
                pd.bBackwardSmallWin = 1;
        }
    } else {
        // With the phone moving, the collected positions no longer describe one scene, so record
        // and direction flags start over. Steps of 16 codes or less are dropped and the lens stays
        // put; larger ones are still followed.
        pd.pdinfo_cnt = pd.forward = pd.backward = pd.bForwardSmallWin = pd.bBackwardSmallWin = 0;
        if (iabs(pd.next_code - cur) <= 16)
            pd.next_code = cur;
    }
    LUMO_FV_LOGI("PDAF setpd %ld:  %d -> %d -> %d, pdinfo_cnt = %d\n", static_cast<long>(pd.stPDOutput.confValue),
                 cur, pd.next_code, t, pd.pdinfo_cnt);
    // Called ahead of move_to, so curr.code still holds the old position at this point.
    pdaf_set_vcm_wait_frame_number(flow, pd.next_code, core);
    if (pd.next_code == cur) {
        pd.wait = 0;
    } else {
        move_to(flow, core, pd.next_code);
        pd.bVCMMoving = 1;
    }
    pd.pdaf_step_cnt += 1;
    LUMO_FV_LOGD("set status phone moving, pdaf_step_cnt = %d, bVCMMoving = %d vcm wait %d\n", pd.pdaf_step_cnt,
                 pd.bVCMMoving, pd.wait);
    pd.bPDAFActive = 1;
    h->bTriggerMoveToHold = 0;
    if (type == 3 && pd.pdaf_step_cnt > kOneShotSteps) {
        h->bTriggerMoveToHold = 1;
        h->bCoarseSkipFrame = 0;
    }
    return 0;
}

int PDAFDealHighConf(int flow, int32_t *end, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGI("PDAF High Confidence: backward: %d, forward: %d, bPDinProcess = %d\n", pd.backward, pd.forward,
                 pd.bPDinProcess);
    if (pd.bPDinProcess == 0) {
        LUMO_FV_LOGI("PDAF High Confidence: PDAF Start\n");
        fv_debug_line(core, "AFdebug: High Confidenc: PDAF start\n");
        PDAFStartProcessInTrigger(flow, core);
        return 0;
    }
    LUMO_FV_LOGI("PDAF High Confidence: PDAF in Process\n");
    fv_debug_line(core, "AFdebug: High Confidence: PDAF in Process\n");
    return PDAFAlreadyProcessInTrigger(flow, *end, type, core) == 1 ? 1 : 0;
}

// Handles a frame without usable PD. Before a run has started it hands over to contrast focus at
// once. During a run it hands over if the phone is stable, and otherwise drops the run without a
// hand-over.
void PDAFDealLowConf(int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGI("PDAF Low Confidence: backward: %d, forward: %d, gSensorStable: %d, bPDinProcess: %d, "
                 "bInPDIsStableCanTrigger: %d\n",
                 pd.backward, pd.forward, pd.ucGsensorStable, pd.bPDinProcess, pd.bInPDIsStableCanTrigger);
    if (pd.bPDinProcess == 0) {
        h->bTriggerMoveToHold = 1;
        pd.bPDAFActive = 1;
        LUMO_FV_LOGI("PDAF Low Confidence: has not started, then goto contrast. bTriggerMoveToHold = %d\n",
                     h->bTriggerMoveToHold);
    } else if (pd.bInPDIsStableCanTrigger == 1) {
        LUMO_FV_LOGI("PDAF Low Confidence: in Process, but bInPDIsStableCanTrigger = %d\n",
                     pd.bInPDIsStableCanTrigger);
        pd.bPDAFActive = 1;
        // A dark screen keeps a continuous PD focus waiting.
        if (!(h->bDarkScreenFlag == 1 && type != 3))
            h->bTriggerMoveToHold = 1;
    } else {
        LUMO_FV_LOGI("PDAF Low Confidence: not in Process, but bInPDIsStableCanTrigger = %d\n",
                     pd.bInPDIsStableCanTrigger);
        pd.bPDinProcess = 0;
        pd.pdaf_step_cnt = 0;
        pd.pdinfo_cnt = 0;
    }
}

// Entry for each frame of the PD trigger. Returns 1 when PD focus has converged; a wish for
// contrast focus is reported through mResult = 7 with a return of 0.
int PDAFTirggerPDFocus(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    pd.bVCMMoving = 0;
    int32_t end = 0;
    // Type 3 starts its run here directly, without the stability condition of
    // PDAFStartProcessInTrigger.
    if (type == 3 && pd.bPDinProcess == 0) {
        pd.bPDinProcess = 1;
        pd.pdaf_step_cnt = 0;
        pd.bPDAFActive = 1;
        LUMO_FV_LOGI("PDAF Trigger FCAF, bPDinProcess = %d\n", pd.bPDinProcess);
    }
    // Here 0 means failure. No branch is taken then, but a hand-over flag that is already set
    // still leads to result 7 below.
    if (LumoPDAFGetPDInfo(0, 0, core) == 0) {
        LUMO_FV_LOGE("PDAF af_get_PD() error\n");
    } else {
        // Outside continuous video the trigger always takes the low-confidence
        // branch.
        if (h->videoMode != 4) {
            pd.stPDOutput.confValue = 0;
            pd.stPDOutput.confFlag = 0;
        }
        PDAFJudgeEndCondition(flow, &end, core);
        // A confidence of 500 is enough to keep stepping, whereas convergence asks for 900. Once
        // 11 positions are recorded the low branch takes over, so an undecided run does not step
        // on without limit.
        const bool high = pd.stPDOutput.confValue >= 500 && pd.stPDOutput.confFlag == 1 && pd.pdinfo_cnt <= 10;
        LUMO_FV_LOGI("go high or low confidence branch: bHighConfCondition = %d, pdinfo_cnt = %d, bEndCondition= %d\n",
                     high ? 1 : 0, pd.pdinfo_cnt, end);
        if (high) {
            LUMO_FV_LOGI("go high confidence branch\n");
            fv_debug_line(core, "AFdebug: go high confidence\n");
            if (PDAFDealHighConf(flow, &end, type, core) == 1)
                return 1;
        } else {
            LUMO_FV_LOGI("go low confidence branch\n");
            fv_debug_line(core, "AFdebug: go low confidence\n");
            PDAFDealLowConf(type, core);
        }
    }
    if (h->bTriggerMoveToHold == 1) {
        h->mResult = 7;
        LUMO_FV_LOGD("mResult = %d\n", h->mResult);
    }
    return 0;
}

}  // namespace lumo
