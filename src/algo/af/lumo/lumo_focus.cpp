// Contrast search of the single-camera core, one frame per call: the
// frame's FV, the stage dispatch, the Try and Coarse stages, the start of a
// run (Prepare, PreparePost with the AE and assist-light preparation) and
// the statistics windows that follow the lens along the sweep.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

// LumoCAFFocusProcess still handles a step count of 58; at 59 it returns -1 before reading
// statistics.
constexpr int32_t kMaxSteps = 58;
// Distance in lens codes between one window layout and the next along the sweep. It also widens
// the adjusting range at both ends for single-frame AF.
constexpr int32_t kAdjustGap = 32;
// In wait_move a move of 96 codes waits one frame and a move of 97 waits two.
constexpr int32_t kBigMove = 97;

// Words of the handle named here by role.
int32_t &window_mode(ST_AF_DATA_HANDLE *h)
{
    return h->windowWords[0];
}
// Like its neighbours, this returns a reference: an assignment through the name writes the
// handle's word.
int32_t &dual_window(ST_AF_DATA_HANDLE *h)
{
    return h->windowWords[1];
}
// Frames waited for the AE with the assist light on. check_assistant_flash_need sets it to 0 when
// the light is requested, FocusPrepareAE counts it up.
int32_t &assist_cnt(ST_AF_DATA_HANDLE *h)
{
    return h->runWord123;
}
// Frames FocusCheckNeedAeLock has waited for the AE. PreparePost clears it once the wait is over,
// and AFSmoothFaceRect clears the same word when a face jump asks for a new focus.
int32_t &ae_wait_cnt(ST_AF_DATA_HANDLE *h)
{
    return h->runWord123b;
}
// Set to 1 by FocusPrepareAE when it programs the face windows, so that later frames of the wait
// do not program them again.
int32_t &face_ae_started(ST_AF_DATA_HANDLE *h)
{
    return h->prepareRunWords[0];
}
// Frames the face branch of FocusPrepareAE has waited for the AE; the tenth ends the wait whatever
// the brightness is.
int32_t &face_ae_cnt(ST_AF_DATA_HANDLE *h)
{
    return h->prepareRunWords[1];
}
int32_t &dark_low_fps(ST_AF_DATA_HANDLE *h)
{
    return h->coarseSkipWord;
}
// When not 0, a Prepare without the direct flag starts in the Try stage instead of the one
// AFGetStartCode picked, except in window mode 2.
int32_t &hybrid_start(ST_AF_DATA_HANDLE *h)
{
    return h->pd.pdRunWords[2];
}
int32_t &taf_offset(ST_AF_DATA_HANDLE *h)
{
    return h->pd.pdRunWords[3];
}
int32_t &multi_dof_word(ST_AF_DATA_HANDLE *h)
{
    return h->runWords140[0];
}
// 1 when the face and the enlarged window peaked 48 or more lens codes apart. While the distance
// word is 0 the flag keeps its earlier value.
int32_t &multi_dof_flag(ST_AF_DATA_HANDLE *h)
{
    return h->runWords140[2];
}
// The screen, not the LED, is the assist light (the tuning's fast-face mode).
bool screen_flash_mode(const ST_AF_DATA_HANDLE *h)
{
    return h->vcm_info.bFaceQuickMode == 1;
}
// The screen's light is on in this frame (LCD state of the device).
bool screen_flash_state(const ST_AF_DATA_HANDLE *h)
{
    return h->devWords172[2] == 1;
}
bool face_in_focus(const ST_AF_DATA_HANDLE *h)
{
    return h->face.bFaceDetect == 1;
}

// The device lock and the two handle words change together. FocusPrepareAE and
// FocusCheckNeedAeLock test bAElockFlag to see that the lock is already held.
void lock_ae(ST_AF_DATA_HANDLE *h)
{
    lumo_dev_set_ae_lock(h, 1);
    h->bAElockFlag = 1;
    h->iAELockState = 1;
}

int32_t iabs(int32_t v)
{
    return v < 0 ? -v : v;
}

int32_t expo_value(const ST_AF_DATA_HANDLE *h)
{
    return h->ae_expo_value;
}

// ---- windows following the sweep ---------------------------------------------------------------

// Only a touch run without enlarge, point light or face adjusts its windows.
bool adjust_run(const ST_AF_DATA_HANDLE *h, int32_t afType)
{
    return afType == 2 && h->enlarge_flag == 0 && h->point_light_Flag == 0 && !face_in_focus(h);
}

// The stage routines adjust the windows for a code: in range mode 1 only at
// or above the OTP infinity code, going down in a hybrid sweep 32 codes above it.
bool adjust_applies(const ST_AF_DATA_HANDLE *h, int32_t afType, int32_t code)
{
    if (!adjust_run(h, afType))
        return false;
    if (h->vcm_info.iRangeMode != 1)
        return true;
    // With an infinity code of 100 in range mode 1, a hybrid sweep going down adjusts from code
    // 132 upwards, a hybrid sweep going up does not adjust, and a plain contrast sweep adjusts
    // from 100.
    if (h->iDirectEnableFlag != 0 && h->trip.dir == -1)
        return code >= h->otp.start + kAdjustGap;
    if (h->iDirectEnableFlag != 0)
        return false;
    return code >= h->otp.start;
}

// Adjusts one window for a lens code, stores it in its slot and programs it. normal picks the
// focus rectangle (slots 1 and 5), otherwise the zone rectangle (slots 2 and 6). The slot is
// written before the device is called, so it holds the new rectangle even when the device refuses;
// a result other than 0 means refused.
int program_pair(ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int32_t code, bool normal, int32_t window)
{
    af_rect_t out;
    // Each window is adjusted once, from the rectangle of the run: the focus
    // rectangle, or the zone rectangle as the run's prepare found it. The
    // zone rectangle itself follows the windows: scaling it again at every
    // step would compound the scale, and the window would grow off the scene.
    const af_rect_t &base = normal ? (h->pRectUsed != nullptr ? *h->pRectUsed : h->rect_used) : h->stZoneRectBase;
    AFAdjustRect(&base, &out, code, core);
    af_rect_t *slot = normal ? (window == 1 ? &h->stNormalWin1 : &h->stWin5) : (window == 2 ? &h->stZoneWin2 : &h->stWin6);
    *slot = out;
    return lumo_dev_set_stat_area(h, &out, window);
}

// The step's log lines: the window pair programmed for the code after next.
void log_step_windows(const char *func, const ST_AF_DATA_HANDLE *h, int32_t code, int32_t next, int32_t normalWin, int32_t zoneWin)
{
    const af_rect_t &n = normalWin == 1 ? h->stNormalWin1 : h->stWin5;
    const af_rect_t &z = zoneWin == 2 ? h->stZoneWin2 : h->stWin6;
    LUMO_LOGD_AT(func, "test: after: next_code=0x%x, next_next_code=0x%x, next_next_code->adjust rect=[L:%d,T:%d,W:%d,H:%d], set window = %d\n",
              code, next, n.left, n.top, n.width, n.height, normalWin);
    LUMO_LOGD_AT(func, "test: after: next_code=0x%x, next_next_code=0x%x, next_next_code->adjust zone rect=[L:%d,T:%d,W:%d,H:%d], set window = %d\n",
              code, next, z.left, z.top, z.width, z.height, zoneWin);
}

// A window of the sweep refused: the step ends there, with the error stage.
int adjust_failed(const char *func, ST_AF_DATA_HANDLE *h, const char *err)
{
    LUMO_LOGE_AT(func, "%s\n", err);
    h->MStage = 5;
    return -1;
}

// Where the stage routines do not adjust, a range-mode-1 touch run without
// enlarge and point light goes back to the unadjusted layout: every slot of
// each pair takes its unadjusted rectangle, and the windows are programmed.
int adjust_reset(const char *func, ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int32_t afType, const char *err)
{
    if (h->vcm_info.iRangeMode != 1 || afType != 2 || h->enlarge_flag != 0 || h->point_light_Flag != 0)
        return 0;
    AFSyncStatWindows(core);
    if (AdjustSetWindowLumo(core) != 0)
        return adjust_failed(func, h, err);
    return 0;
}

// Prepare: windows 1/2 for the start code, 5/6 for the code after it.
int adjust_prepare(const char *func, ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int32_t s)
{
    const af_ctrl *c = h->af_ctrl;
    const vcm_info_t &v = h->vcm_info;
    // Single-frame AF gets one gap more at both ends: 100 to 700 becomes 68 to 732, so a code one
    // gap past an end still gets its window.
    if (c != nullptr && c->single_frame_af == 1) {
        h->OffsetInitInAdjustRect = v.offsetInit - kAdjustGap;
        h->FullRangeInAdjustRect = v.fullRange + kAdjustGap;
    } else {
        h->OffsetInitInAdjustRect = v.offsetInit;
        h->FullRangeInAdjustRect = v.fullRange;
    }
    LUMO_LOGD_AT(func, "test: OffsetInitInAdjustRect = 0x%x, FullRangeInAdjustRect = 0x%x, single_frame_af = %d\n",
              h->OffsetInitInAdjustRect, h->FullRangeInAdjustRect, c != nullptr ? c->single_frame_af : 0);
    // Must come before the zone windows are programmed: program_pair scales from this copy, and
    // stZoneRect is overwritten with the scaled window further down.
    h->stZoneRectBase = h->stZoneRect;
    static const char kErr[] = "[smartAf]FocusProcessPrepare: err in af_set_stat_area";
    if (!adjust_applies(h, h->eAFType, s))
        return adjust_reset(func, h, core, h->eAFType, kErr);
    // f is the code after the start. A contrast run takes s + 32 unchecked. A hybrid run goes one
    // gap in its direction and leaves windows 5 and 6 alone when that is out of range: going up
    // from 690 with a limit of 700, 722 is too far.
    int32_t f = 0;
    bool haveNext = true;
    if (h->iDirectEnableFlag == 0)
        f = s + kAdjustGap;
    else if (h->trip.dir == 1 && s + kAdjustGap <= h->FullRangeInAdjustRect)
        f = s + kAdjustGap;
    else if (h->trip.dir == -1 && s - kAdjustGap >= h->OffsetInitInAdjustRect)
        f = s - kAdjustGap;
    else
        haveNext = false;
    // The focus rectangle's pair first (windows 1 and 5), then the zone
    // rectangle's (2, which the zone rectangle then follows, and 6): a refused
    // window ends the step with the windows after it untouched.
    if (program_pair(h, core, s, true, 1) != 0 || (haveNext && program_pair(h, core, f, true, 5) != 0))
        return adjust_failed(func, h, kErr);
    if (program_pair(h, core, s, false, 2) != 0)
        return adjust_failed(func, h, kErr);
    h->stZoneRect = h->stZoneWin2;
    if (haveNext && program_pair(h, core, f, false, 6) != 0)
        return adjust_failed(func, h, kErr);
    // The lens goes to s next, to f after it.
    LUMO_LOGD_AT(func, "test: after: next_code=0x%x, next_code->adjust rect=[L:%d,T:%d,W:%d,H:%d], set window = %d\n", s,
              h->stNormalWin1.left, h->stNormalWin1.top, h->stNormalWin1.width, h->stNormalWin1.height, 1);
    LUMO_LOGD_AT(func, "test: after: next_code=0x%x, next_code->adjust zone rect=[L:%d,T:%d,W:%d,H:%d], set window = %d\n", s,
              h->stZoneWin2.left, h->stZoneWin2.top, h->stZoneWin2.width, h->stZoneWin2.height, 2);
    log_step_windows(func, h, s, haveNext ? f : 0, 5, 6);
    // The lens reaches s first, so the pair laid out for s is the current one.
    h->iNormalWinIdx = 1;
    h->iZoneWinIdx = 2;
    return 0;
}

// Try and Coarse: prepare the window that is not current for the code after c.
int adjust_step(const char *func, ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int32_t afType, int32_t c, bool restart, const char *err)
{
    if (!adjust_applies(h, afType, c))
        return adjust_reset(func, h, core, afType, err);
    // c is the code the lens goes to now, next the one after it, one gap further in the sweep's
    // direction.
    int32_t next;
    bool inRange, nextInRange;
    if (h->iDirectEnableFlag != 0 && h->trip.dir == -1) {
        next = c - kAdjustGap;
        nextInRange = next >= h->OffsetInitInAdjustRect;
        inRange = c >= h->OffsetInitInAdjustRect;
    } else {
        next = c + kAdjustGap;
        nextInRange = next <= h->FullRangeInAdjustRect;
        inRange = c <= h->FullRangeInAdjustRect;
    }
    // The two pairs take turns. Prepare lays window 1 out for 100 and window 5 for 132. At the
    // step to 132, window 1, whose FV has been read, is laid out for 164 and window 5 becomes
    // current; at the step to 164, window 5 gets 196 and window 1 is current again. Zone windows 2
    // and 6 do the same.
    const int32_t prevNormal = h->iNormalWinIdx, prevZone = h->iZoneWinIdx;
    if (nextInRange) {
        if (program_pair(h, core, next, true, prevNormal) != 0 || program_pair(h, core, next, false, prevZone) != 0)
            return adjust_failed(func, h, err);
        log_step_windows(func, h, c, next, prevNormal, prevZone);
    }
    // At the last code of the range there is no next layout to program, but the turn still
    // changes: the other pair was laid out for c one step earlier.
    if (nextInRange || inRange) {
        h->iNormalWinIdx = prevNormal == 1 ? 5 : 1;
        h->iZoneWinIdx = prevZone == 2 ? 6 : 2;
    }
    // On a restart the pair just read stays current: it is programmed once more, now for c, which
    // replaces the layout for next, and the indexes go back.
    if (restart && (nextInRange || inRange)) {
        if (program_pair(h, core, c, true, prevNormal) != 0 || program_pair(h, core, c, false, prevZone) != 0)
            return adjust_failed(func, h, err);
        h->iNormalWinIdx = prevNormal;
        h->iZoneWinIdx = prevZone;
    }
    return 0;
}

// The FV of the frame from the current window of each pair.
void choose_adjusted_fv(const char *func, ST_AF_DATA_HANDLE *h, int32_t afType)
{
    // Called after LumoCAFFocusProcess has filled contrast and keptZoneFv from the ordinary
    // windows. With window 1 current that contrast stands; with window 5 current it is replaced by
    // iFvTafA, and the zone FV by iFvTafB when window 6 is current. In range mode 1 this holds for
    // codes above the infinity code.
    const bool applies = adjust_run(h, afType) && (h->vcm_info.iRangeMode != 1 || h->otp.start < h->curr_pos.code);
    if (applies) {
        if (h->iNormalWinIdx == 5) {
            h->stNormalRect = h->stWin5;
            h->curr_pos.contrast = h->iFvTafA;
        } else {
            h->stNormalRect = h->stNormalWin1;
        }
        if (h->iZoneWinIdx == 6) {
            h->stZoneRect = h->stWin6;
            h->keptZoneFv = h->iFvTafB;
        } else {
            h->stZoneRect = h->stZoneWin2;
            h->keptZoneFv = h->iFvZone;
        }
        const af_rect_t &n = h->stNormalRect, &z = h->stZoneRect;
        const int32_t code = h->curr_pos.code;
        if (h->iDirectEnableFlag != 0) {
            LUMO_LOGD_AT(func, "test: Hybrid TAF: cur_code = 0x%x, cur_code->focus_rect_used[L:%d,T:%d,W:%d,H:%d], which_win = %d\n",
                         code, n.left, n.top, n.width, n.height, h->iNormalWinIdx);
            LUMO_LOGD_AT(func, "test: Hybrid TAF: cur_code = 0x%x, cur_code->zone_rect_used[L:%d,T:%d,W:%d,H:%d], which_win = %d\n",
                         code, z.left, z.top, z.width, z.height, h->iZoneWinIdx);
        } else {
            LUMO_LOGD_AT(func, "test: TAF: cur_code = 0x%x, cur_code->focus_rect_used[L:%d,T:%d,W:%d,H:%d], which_win = %d\n",
                         code, n.left, n.top, n.width, n.height, h->iNormalWinIdx);
            LUMO_LOGD_AT(func, "test: TAF: cur_code = 0x%x, cur_code->zone_rect_used[L:%d,T:%d,W:%d,H:%d], which_win = %d\n",
                         code, z.left, z.top, z.width, z.height, h->iZoneWinIdx);
        }
    } else if (h->vcm_info.iRangeMode == 1) {
        // Without adjusting, range mode 1 reports windows 1 and 2 as the rectangles in use, so
        // none from an earlier adjusted step remains.
        h->stNormalRect = h->stNormalWin1;
        h->stZoneRect = h->stZoneWin2;
    }
}

// Exposure timing of the focus window: lines of the exposure after and
// before the window's rows, in microseconds.
void AFCalExpoTimeByRawrect(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    // The rectangle whose FV drives the run: the large one for the dual-window night case, the
    // zone in window mode 2 without face, enlarge or point light, else the run's focus rectangle.
    const af_rect_t *r = &h->rect_used;
    if (dual_window(h) == 1 && window_mode(h) == 1)
        r = &h->stLargeRect;
    else if (window_mode(h) == 2 && !face_in_focus(h) && h->enlarge_flag == 0 && h->point_light_Flag == 0)
        r = &h->stZoneRect;
    else if (h->pRectUsed != nullptr)
        r = h->pRectUsed;
    // A missing slot, here and in the two reads below, is a failed call, not a
    // call through a null pointer.
    if (d->af_yuvrect_to_rawrect == nullptr || d->af_yuvrect_to_rawrect(d, r, &h->rawFocusRect) != 0)
        LUMO_LOGE("[smartAf]AFFocusProcess: err in CalExpoTimeByRawrect\n");
    // The two times are needed in Try and Coarse, the stages that step the lens; in other stages
    // the device is not asked.
    if (h->stage != 2 && h->stage != 4)
        return;
    // A failed read counts as 0, whatever the device left in the variable.
    uint32_t lines = 0, lineUs = 0;
    if (d->af_get_actual_exposure_line == nullptr || d->af_get_actual_exposure_line(d, flow, &lines) != 0) {
        LUMO_LOGE("[smartAf]AFFocusProcess: err in get_actual_exposure_line\n");
        lines = 0;
    }
    if (d->af_get_one_line_expo_time == nullptr || d->af_get_one_line_expo_time(d, flow, &lineUs) != 0) {
        LUMO_LOGE("[smartAf]AFFocusProcess: err in get_one_line_expo_time\n");
        lineUs = 0;
    }
    if (h->af_ctrl == nullptr)
        return;  // no af_ctrl record after a failed init: nowhere to store the times
    // With 10 us per line, 3000 lines of exposure and a window from row 500 with 200 rows, the
    // start time is 10 * (3000 - 500) = 25000 us and the end time 10 * 700 = 7000 us.
    h->af_ctrl->start_expo_time = lineUs * (lines - static_cast<uint32_t>(h->rawFocusRect.top));
    h->af_ctrl->end_expo_time =
        lineUs * static_cast<uint32_t>(h->rawFocusRect.top + h->rawFocusRect.height);
}

void copy_debug_words(ST_AF_DATA_HANDLE *h, int32_t afType, int flow)
{
    // Seventeen words go to value[22] to value[38]. Their order is the record's layout, so a new
    // entry in the middle would shift those behind it.
    int32_t *w = &h->debug.value[22];
    const af_trip_t &t = h->trip;
    const int32_t vals[17] = {t.step_cnt,        t.step,        t.dir,       h->vcm_info.offsetInit,
                              h->vcm_info.fullRange, t.start_pos, t.end_pos,  h->curr_pos.code,
                              h->curr_pos.contrast, t.top.code,  t.top.contrast, h->ae_gain,
                              h->iso,            h->exposure_time, h->iFps,  afType,
                              flow};
    memcpy(w, vals, sizeof(vals));
}

void fill_detailed(ST_AF_DATA_HANDLE *h)
{
    h->detailedInfo[0] = h->stage;
    h->detailedInfo[1] = h->eRelType;
    // Without the af_ctrl record (a failed init) its words read as 0, not through a null pointer.
    h->detailedInfo[2] = h->af_ctrl != nullptr ? h->af_ctrl->single_frame_af : 0;
    h->detailedInfo[3] = h->af_ctrl != nullptr ? static_cast<int32_t>(h->af_ctrl->before_time) : 0;
    h->detailedInfo[4] = h->af_ctrl != nullptr ? static_cast<int32_t>(h->af_ctrl->lens_time) : 0;
    h->detailedInfo[5] = h->af_ctrl != nullptr ? static_cast<int32_t>(h->af_ctrl->after_time) : 0;
    int32_t w43 = 0;
    // Read by byte offset, not by name: a field added to vcm_info_t ahead of byte 172 would change
    // which word is reported here.
    memcpy(&w43, reinterpret_cast<const uint8_t *>(&h->vcm_info) + 172, sizeof(w43));
    h->detailedInfo[6] = w43;
}

void wait_move(ST_AF_DATA_HANDLE *h, int32_t from, int32_t to)
{
    h->infinite_wait_frame_cnt = static_cast<uint8_t>(iabs(to - from) < kBigMove ? 1 : 2);
}

// Rounds a code down to the grid that starts at offsetInit with steps of coarseStep. With
// offsetInit 100 and a step of 32, code 150 has remainder 18 and gives 132.
int32_t start_code_on_grid(const ST_AF_DATA_HANDLE *h, int32_t code)
{
    const vcm_info_t &v = h->vcm_info;
    if (v.coarseStep == 0)
        return code;  // no grid: the remainder would divide by zero
    // Down on the grid below the infinity end as above it.
    int32_t rem = (code - v.offsetInit) % v.coarseStep;
    // The remainder of a negative number is negative in C++: code 90 on the same grid gives -10,
    // which becomes 22, so the result is 68 and not 100.
    if (rem < 0)
        rem += v.coarseStep;
    return code - rem;
}

// Start code of a run from the start mode; sets next_stage and dir.
int32_t AFGetStartCode(int flow, zel_afcore_t *core, int32_t mode, int32_t range)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    int32_t start;
    if (mode == 1 || mode == 2) {
        h->next_stage = 2;
        start = start_code_on_grid(h, h->curr_pos.code);
        // From the lower half of the range the sweep starts upwards, from the upper half
        // downwards. With a range of 600 from 100, a start of 260 lies 160 in, less than 300, so
        // dir is 1.
        h->trip.dir = (start - v.offsetInit) < range / 2 ? 1 : -1;
    } else if (mode == 0 || h->iso > v.isoStartTh) {
        // Mode 0, or an ISO above isoStartTh in the remaining modes, sweeps the range upwards from
        // offsetInit. Otherwise the sweep comes down from fullRange. Both go to Coarse without a
        // Try stage.
        h->next_stage = 4;
        start = v.offsetInit;
        h->trip.dir = 1;
    } else {
        h->next_stage = 4;
        start = v.fullRange;
        h->trip.dir = -1;
    }
    return start;
}

// Asked at Prepare, for run types 2 and 3. It records the need in bNeedAssistFlash, which sends
// FocusPrepareAE down its assist-light branch. A light already requested is not requested again.
void check_assistant_flash_need(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (afType != 2 && afType != 3) {
        LUMO_LOGD("af_type is not TAF or FCAF!!\n");
        return;
    }
    if (h->bNeedAssistFlash == 1) {
        LUMO_LOGD("assistant flash already on!!\n");
        return;
    }
    LUMO_LOGI("%s, flash_mode=%d[0:auto; 1:on; 2:off; 3:torch], assistant_flash_mode=%d[0:default; 1:auto; 2:on; "
              "3:off]\n",
              __func__, h->flash_mode, h->assistant_flash_mode);
    if (lumo_check_focus_need_flash(core, h->flash_mode, h->assistant_flash_mode, expo_value(h)) != 0) {
        LUMO_LOGI("%s, focus need assistant af, turn on flash.\n", __func__);
        // A missing light slot is not called through a null pointer.
        if (!screen_flash_mode(h) && h->afdevice->af_do_assistant_flash != nullptr)
            h->afdevice->af_do_assistant_flash(h->afdevice, 1, 0);
        // The AE is released because the light changes the brightness: it has to settle anew
        // before FocusPrepareAE locks it again.
        lumo_dev_set_ae_lock(h, 0);
        h->bAElockFlag = 0;
        h->bNeedAssistFlash = 1;
        assist_cnt(h) = 0;
        lumo_exif_put8(h, EXIF_ASSIST_ON, 1);
    } else {
        LUMO_LOGI("%s, focus don't need assistant af\n", __func__);
        h->bNeedAssistFlash = 0;
    }
}

// Returns 1 when the run may go on and 0 when it should wait another frame. A run that needs no
// lock, holds one already or uses the assist light goes on at once.
int FocusCheckNeedAeLock(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const bool need = (afType == 1 && window_mode(h) != 2) || afType == 2 || afType == 3;
    if (!need || h->bAElockFlag == 1 || h->bNeedAssistFlash == 1)
        return 1;
    LUMO_LOGI("[smartAf]AFFocusProcess: FaceDetected or TAF, need AE lock in contrast AF\n");
    ae_wait_cnt(h)++;
    // Waits while the brightness is more than 5 from its target and the AE is not stable, for at
    // most four frames: the fifth call locks regardless.
    if (iabs(h->ae_target_lum - h->ae_cur_lum) > 5 && ae_wait_cnt(h) < 5 && h->ae_stable != 1)
        return 0;
    LUMO_LOGI("[smartAf]AFFocusProcess: don't need assistant flash, set ae lock here\n");
    lock_ae(h);
    // The lock restarts the lens wait: window mode 2 begins at 0 with a count of 2, the other
    // modes begin at 1 with a count of 1.
    if (window_mode(h) == 2) {
        h->infinite_wait_frame_cnt = 2;
        h->trip.hold_cnt = 0;
    } else {
        h->trip.hold_cnt = 1;
        h->infinite_wait_frame_cnt = 1;
    }
    return 1;
}

// AE part of PreparePost, called once per frame until it returns 1. The order of the cases
// matters: the assist light comes first, then a scene change without a face, then the plain lock
// check, and the face case last. A result of 0 keeps the run in stage 1.
int FocusPrepareAE(int flow, int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->bNeedAssistFlash == 1) {
        if (h->bAElockFlag == 1)
            return 1;
        assist_cnt(h)++;
        // A stable AE ends the wait at the 5th frame with the LED and at the 10th with the screen
        // light on. An AE that stays unstable ends it at frame 25 or 15.
        const bool ready = h->ae_stable == 1 && assist_cnt(h) > (screen_flash_state(h) ? 9 : 4);
        const int32_t limit = screen_flash_state(h) ? 15 : 25;
        if (!ready && assist_cnt(h) < limit)
            return 0;
        LUMO_LOGI("[smartAf]AFFocusProcess: need assistant flash, set ae lock here\n");
        lock_ae(h);
        h->trip.hold_cnt = 0;
        h->infinite_wait_frame_cnt = 3;
        return 1;
    }
    if (h->stSceneDet.word0 != 0 && !face_in_focus(h)) {
        const int32_t cnt = h->stSceneDet.iSceneAeWaitCnt;
        // A target below 70 counts as settled whatever the difference; otherwise the brightness
        // may be up to 20 off. Settled scenes wait for a count of 6, or 15 in screen-light mode,
        // unsettled ones for 20.
        const bool settled = h->ae_target_lum < 70 || iabs(h->ae_target_lum - h->ae_cur_lum) < 21;
        const int32_t need = settled ? (screen_flash_mode(h) ? 15 : 6) : 20;
        if (cnt < need) {
            if (need >= 15)
                LUMO_LOGI("[smartAf]AFFocusProcess, currLum:0x%x, targetLum:0x%x\n", h->ae_cur_lum, h->ae_target_lum);
            return 0;
        }
        lock_ae(h);
        // With a needed count of 6 the AE is locked at 6 and 7, yet the run is held until 8, so
        // the locked exposure has a little time before the sweep.
        if (cnt < 8)
            return 0;
    }
    if (!face_in_focus(h))
        return FocusCheckNeedAeLock(flow, afType, core);
    if (face_ae_started(h) == 0) {
        // Set before the windows are programmed, so a refused window is not tried again on the
        // next frame; MStage 5 reports the failure.
        face_ae_started(h) = 1;
        if (LumoAFSetWindow(core, &h->face.stFaceLockRect, 1, 3) != 0) {
            LUMO_LOGE("%s, setWin err\n", __func__);
            h->MStage = 5;
            return 0;
        }
        if (lumo_dev_set_stat_area(h, &h->face.faceBigWin, 3) != 0) {
            LUMO_LOGE("[smartAf]: AFFaceConfigWindow Enlarge ERR\n");
            h->MStage = 5;
            return 0;
        }
        if (lumo_dev_set_stat_area(h, &h->face.stFaceLandmarkRect, 7) != 0) {
            LUMO_LOGE("[smartAf]: AFFaceConfigWindow landmark ERR\n");
            h->MStage = 5;
            return 0;
        }
        // The rectangles in use are updated once the device has accepted the face, enlarged and
        // landmark windows (1, 3 and 7).
        h->stNormalRect = h->face.stFaceLockRect;
        h->stFaceEnlargeWin = h->face.faceBigWin;
        h->stFaceLandmarkWin = h->face.stFaceLandmarkRect;
        const af_rect_t &n = h->stNormalRect, &e = h->stFaceEnlargeWin, &l = h->stFaceLandmarkWin;
        LUMO_LOGD("%s, face rect[%d %d %d %d], enlarge rect[%d %d %d %d], landmark rect[%d %d %d %d]\n", __func__,
                  n.left, n.top, n.width, n.height, e.left, e.top, e.width, e.height, l.left, l.top, l.width,
                  l.height);
        // The windows have just changed, so the wait starts over with two frames.
        h->trip.hold_cnt = 0;
        h->infinite_wait_frame_cnt = 2;
    }
    if (h->bAElockFlag == 0) {
        face_ae_cnt(h)++;
        LUMO_LOGI("%s, cur_lum = %d, target_lum = %d, hold_cnt = %d, ae_stable = %d\n", __func__, h->ae_cur_lum,
                  h->ae_target_lum, h->trip.hold_cnt, h->ae_stable);
        // Locks when the brightness is within 5 of the target, the AE is stable or the tenth frame
        // is reached; otherwise the run waits.
        if (iabs(h->ae_target_lum - h->ae_cur_lum) < 6 || face_ae_cnt(h) > 9 || h->ae_stable == 1)
            lock_ae(h);
        else
            return 0;
    }
    return 1;
}

void PreparePostGetPDData(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    (void)afType;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    lumo_pd_state_t &pd = h->pd;
    int32_t sel = -1;
    // The run's PD reading is the one the coarse end's choice reads: code,
    // confidence and flag; a failed read leaves no valid flag.
    if (lumo_pdaf_get_pd(core, &sel) != 0) {
        pd.confFlag = 0;
        return;
    }
    // Looks for the PD window with the largest pd_value; on a tie the lower index stays.
    int best = 0;
    for (int i = 1; i < AF_PD_WINDOWS; i++)
        if (pd.stPDWin[i].pd_value > pd.stPDWin[best].pd_value)
            best = i;
    // Window mode 1 takes the code of the strongest window, the other modes that of window 0.
    // Confidence and flag come from the strongest window in both cases. The code is limited to
    // iExtendMinCode to iExtendMaxCode.
    int32_t code = window_mode(h) == 1 ? pd.stPDWin[best].pd_code : pd.stPDWin[0].pd_code;
    AFClampValue(code, pd.iExtendMaxCode, pd.iExtendMinCode, &code);
    pd.vcmCode = code;
    pd.confValue = static_cast<int32_t>(pd.stPDWin[best].pd_value);
    pd.confFlag = pd.stPDWin[best].pd_flag;
    LUMO_LOGD("PreparePostGetPDData: vcmCode %d confValue %d confFlag %d\n", pd.vcmCode, pd.confValue, pd.confFlag);
}

}  // namespace

// Handles one frame of a run. It reads the statistics, picks the FV that belongs to the current
// lens code, writes the debug records and then lets CAFChooseStage run the stage. It returns -1
// for too many steps or missing statistics, before a stage has run. The stage's own result is not
// passed on; a refused window shows in MStage.
int LumoCAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_trip_t &t = h->trip;
    if (t.step_cnt > kMaxSteps) {
        LUMO_LOGE("[smartAf]AFFocusProcess: step_cnt too large: trip->step_cnt = %d\n", t.step_cnt);
        return -1;
    }
    // The lens code is fixed first, since the FV picked below is stored together with it as one
    // point of the curve.
    h->curr_pos.code = h->pos;
    // The af_ctrl guards here and below: the record is missing after a failed
    // init, and is then neither read nor written through a null pointer.
    LUMO_LOGD("[smartAf]AFFocusProcess: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
              h->curr_pos.code, h->af_ctrl != nullptr ? h->af_ctrl->curr.code : 0u, h->pos);
    if (face_in_focus(h) && h->face.faceKeep == 0 && h->af_ctrl != nullptr)
        h->af_ctrl->single_frame_af = 0;
    if (LumoAFGetISPDATA(flow, core) != 0) {
        LUMO_LOGE("[smartAf]AFFocusProcess: err in AFGetISPDATA\n");
        return -1;
    }
    if (face_in_focus(h)) {
        // The eye FV is used when bit 0 of the landmark data and bEyeFlag are both set; otherwise
        // the face window's FV counts.
        const bool eye = (h->landmarkData[0] & 1u) != 0 && h->face.bEyeFlag == 1;
        h->keptEyeFv = h->iFvFace;
        // Kept for the multiple depth-of-field check in FocusProcessPreparePost, which compares it
        // with the code of the last enlarged frame.
        h->keptFaceCode = h->curr_pos.code;
        h->curr_pos.contrast = eye ? h->iFvFace : h->iFvFocus;
        if (eye)
            LUMO_LOGD("%s, eye array\n", __func__);
    } else if (dual_window(h) == 1 && window_mode(h) == 1) {
        h->curr_pos.contrast = h->iFvLarge;
    } else {
        // Under the continuous-AF night rule the statistics fill the night
        // window's FV in place of the focus window's, whose word then still
        // holds an earlier frame's value.
        h->curr_pos.contrast = h->iNightRectModify == 1 && h->eRelType == 1 ? h->iFvNight : h->iFvFocus;
    }
    // Set before choose_adjusted_fv, which replaces it when window 6 is current.
    h->keptZoneFv = h->iFvZone;
    choose_adjusted_fv(__func__, h, afType);
    if (h->enlarge_flag != 0) {
        h->keptEnlarge1 = {h->iFvLarge, h->curr_pos.code};
        h->keptEnlarge2 = {h->iFvEnlarge, h->curr_pos.code};
    }
    // Counted again on these frames because FocusProcessCoarse compares the number with
    // iPointLightTh.
    if (h->enlarge_flag != 0 || h->point_light_Flag != 0) {
        uint32_t hist[LUMO_HIST_BINS];
        memcpy(hist, h->statCopy + LUMO_STAT_HIST_OFFSET, sizeof(hist));
        AFCalLightNum(hist, h->fCropAreaRatio, &h->pLightNum);
        LUMO_LOGD("[smartAf]AFFocusProcess:pLightNum %d\n", h->pLightNum);
    }
    AFCalExpoTimeByRawrect(flow, core);
    const af_rect_t &u = h->pRectUsed != nullptr ? *h->pRectUsed : h->rect_used;
    LUMO_LOGI("[smartAf]AFFocusProcess: DATA flow=%d,pRect[%d,%d,%d,%d],fv=%d,lum=%d\n", flow, u.left, u.top, u.width,
              u.height, h->curr_pos.contrast, h->ae_cur_lum);
    if (afType == 2)
        LUMO_LOGI("cur_rect[%d,%d,%d,%d] zone[%d,%d,%d,%d]\n", h->stNormalRect.left, h->stNormalRect.top,
                  h->stNormalRect.width, h->stNormalRect.height, h->stZoneRect.left, h->stZoneRect.top,
                  h->stZoneRect.width, h->stZoneRect.height);
    LUMO_LOGI("PAF stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x->0x%.3x],curr[0x%.3x, 0x%x],top[0x%.3x, "
              "0x%x]\n",
              h->stage, t.dir, h->vcm_info.offsetInit, h->vcm_info.fullRange, t.start_pos, t.end_pos, h->curr_pos.code,
              h->curr_pos.contrast, t.top.code, t.top.contrast);
    char line[LUMO_DEBUG_TEXT_SIZE];
    const int32_t n = lumo_format(line, sizeof(line),
                                  "AFdebug: PAF stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x->0x%.3x],"
                                  "curr[0x%.3x, 0x%x],top[0x%.3x, 0x%x]\n",
                                  h->stage, t.dir, h->vcm_info.offsetInit, h->vcm_info.fullRange, t.start_pos,
                                  t.end_pos, h->curr_pos.code, h->curr_pos.contrast, t.top.code, t.top.contrast);
    if (n > 0)
        lumo_debug_log(h, line, n);
    // The debug words are taken after the FV is chosen and before the stage runs, so they show the
    // state the stage decides from.
    copy_debug_words(h, afType, flow);
    fill_detailed(h);
    if (h->bSmoothAF != 0) {
        int32_t sel = -1;
        if (lumo_pdaf_get_pd(core, &sel) != 0) {
            LUMO_LOGE("PDAF af_get_PD() error\n");
        } else {
            for (int i = 0; i < AF_PD_WINDOWS; i++)
                LUMO_LOGD("Smooth AF PDAF info focusing window %d vcm_pos %d pd_flag %d pd_value %f\n", i,
                          h->pd.stPDWin[i].vcm_pos, h->pd.stPDWin[i].pd_flag,
                          static_cast<double>(h->pd.stPDWin[i].pd_value));
        }
    }
    const bool endStage = h->stage == 6 || h->stage == 7;
    if (t.step_cnt > 9 && !endStage) {
        LUMO_LOGD("[smartAf]AFFocusProcess: step_cnt = %d\n", t.step_cnt);
        h->bSmoothAFAllow = 0;
    }
    // A frame rate of -1 would divide by zero: no time is taken to have passed.
    const int64_t elapsedMs = h->iFps + 1 != 0 ? static_cast<int64_t>(t.step_cnt) * 1000 / (h->iFps + 1) : 0;
    // Smoothing ends for a run that takes long. At 29 frames per second, step 30 gives 30 * 1000 /
    // 30 = 1000 ms and ends it, unless the run is in stage 6 or 7. More than nine steps in Try end
    // it too, and a run of type 3 does so at once.
    if (((elapsedMs >= 1000 && !endStage) || (t.step_cnt > 9 && h->stage == 2) || afType == 3) && h->bSmoothAF != 0) {
        LUMO_LOGD("[smartAf]AFFocusProcess: step_cnt = %d\n", t.step_cnt);
        h->bSmoothAF = 0;
    }
    (void)CAFChooseStage(flow, afType, core, iDirectEnableFlag);
    // After the stage, so the snapshot records the stage the next frame will run.
    AFSaveStepInfo(flow, core);
    LUMO_LOGD("[smartAf]AFFocusProcess -\n");
    return 0;
}

// Runs the routine of the current stage. A run begins at 0 (Prepare), waits in 1 (PreparePost),
// continues in Try (2) or Coarse (4), with 3 as a wait between them, and finishes in 7. The
// routines choose the following stage themselves by writing h->stage.
int CAFChooseStage(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    int r = 0;
    switch (h->stage) {
    case 0:
        r = FocusProcessPrepare(flow, afType, core, iDirectEnableFlag);
        break;
    case 1:
        r = FocusProcessPreparePost(flow, afType, core, iDirectEnableFlag);
        break;
    case 2:
        h->curveChoiceWords[0] = 0;  // Try scratch word
        r = FocusProcessTry(flow, afType, core, iDirectEnableFlag);
        break;
    case 3:
        r = FocusProcessWaitStable(flow, core);
        break;
    case 4:
        r = FocusProcessCoarse(flow, afType, core, iDirectEnableFlag);
        break;
    // Nothing is left to do in these two stages; the call succeeds without touching the handle.
    case 5:
    case 6:
        break;
    case 7:
        r = FocusProcessEnd(flow, core);
        break;
    case 15:
        r = FocusProcessSetResult(flow, core);
        break;
    default:
        LUMO_LOGD("[smartAf]AFFocusProcess: FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case\n");
        break;
    }
    LUMO_LOGD("[smartAf]AFFocusProcess iRet = %d\n", r);
    return r;
}

// Steps the lens near its starting point until AFRecogniseCurve can tell the shape of the curve.
// Stage 4 as its answer leads to the Coarse sweep, 6 or 7 end the run here, and another answer
// leaves the run in Try with windows prepared for the next code.
int FocusProcessTry(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    (void)iDirectEnableFlag;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_trip_t &t = h->trip;
    // hold_cnt counts the frames since the last lens move. The FV is not used until AFWaitStable
    // accepts the count, as the lens may still be moving.
    t.hold_cnt++;
    if (AFWaitStable(h->stage, t.hold_cnt, core) == 0)
        return 0;
    t.hold_cnt = 0;
    h->infinite_wait_frame_cnt = 0;
    AFSaveFocusTripInfo(flow, core);
    // When the top lies at the current code its FV is refreshed, even to a lower value; Coarse
    // only lets it rise.
    if (t.top.code == h->curr_pos.code)
        t.top.contrast = h->curr_pos.contrast;
    h->next_stage = AFRecogniseCurve(flow, &t, &h->curr_pos, &h->vcm_info, core);
    h->bCoarseSkipFrame = 0;
    bool restart = false;
    if (h->next_stage == 4) {
        // With coarseDirect at 1 the next frame is already a Coarse frame. Otherwise the run waits
        // in stage 3, skips a frame and has its current windows laid out again for the code the
        // lens goes to.
        if (h->coarseDirect == 1) {
            h->stage = 4;
        } else {
            h->stage = 3;
            h->bCoarseSkipFrame = 1;
            restart = true;
        }
    } else if (h->next_stage == 6 || h->next_stage == 7) {
        if (window_mode(h) == 2 && face_in_focus(h)) {
            // The face curve's peak over the five points around it.
            af_trip_t r = t;
            // The analysis works on copies with a step count of 5; the run's own trip takes back
            // nothing but the analysis result.
            r.step_cnt = 5;
            af_point_t top = {t.top.contrast, t.top.code, 0};
            int idx = -1;
            (void)AFAnalysisFV(h->curve[2].pt, &r, &top, flow, 0, &idx, 2, core);  // face curve A
            t.af_analysis = r.af_analysis;
            // The face run ends where the lens stands, so the current point becomes the top and
            // its code is sent once more.
            t.top = h->curr_pos;
            // This code is the run's end code: the end stores the final top's
            // code as the lens's current code, which would otherwise be a
            // previous run's while the lens stays here.
            h->finalTop = {h->curr_pos.contrast, h->curr_pos.code, 0};
            LumoAFSetVcmCode(flow, h->curr_pos.code, core);
            h->stage = 7;
            LUMO_LOGI("AF end code pos:%d 0x%x\n", h->curr_pos.code, h->curr_pos.code);
            char line[64];
            const int32_t n = lumo_format(line, sizeof(line), "AFdebug: AF end code pos:%d 0x%x\n", h->curr_pos.code,
                                          h->curr_pos.code);
            if (n > 0)
                lumo_debug_log(h, line, n);
            (void)FocusProcessEnd(flow, core);
        } else {
            (void)FocusProcessCoarseEnd(flow, afType, core);
        }
        LUMO_LOGD("[smartAf]AFFocusProcess: infinite_wait_frame_cnt = %d\n", h->infinite_wait_frame_cnt);
        return 0;
    }
    // Reached when the run goes on; h->pos is the code the windows have to match next.
    if (adjust_step(__func__, h, core, afType, h->pos, restart, "[smartAf]FocusProcessTry: err in af_set_stat_area") != 0)
        return -1;
    LUMO_LOGD("test: in FocusProcessTry!!!\n");
    LUMO_LOGD("[smartAf]AFFocusProcess: iRet = %d\n", 0);
    return 0;
}

// One step of the sweep: waits for the lens, stores the point, searches the curve for its top and
// either ends the run or prepares the windows for the next code.
int FocusProcessCoarse(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    (void)iDirectEnableFlag;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_trip_t &t = h->trip;
    t.hold_cnt++;
    if (AFWaitStable(h->stage, t.hold_cnt, core) == 0)
        return 0;
    t.hold_cnt = 0;
    h->infinite_wait_frame_cnt = 0;
    AFSaveFocusTripInfo(flow, core);
    // The point-light curve is given up when the first Coarse frame has too few light pixels; with
    // iSingleFrameAFDefault at 1 the second frame is tested as well. The test must stand before
    // iCoarseCnt is raised, since it counts from 0.
    if (h->point_light_Flag == 1 &&
        ((h->iCoarseCnt == 0 && (h->iSingleFrameAFDefault == 0 || h->iSingleFrameAFDefault == 1)) ||
         (h->iCoarseCnt == 1 && h->iSingleFrameAFDefault == 1)) &&
        h->pLightNum <= h->vcm_info.iPointLightTh)
        h->reliable_flag = 0;
    h->iCoarseCnt++;
    if (t.top.code == h->curr_pos.code && h->curr_pos.contrast > t.top.contrast)
        t.top.contrast = h->curr_pos.contrast;
    int32_t endCode = -1;
    if (face_in_focus(h))
        h->next_stage = AFSearchFaceTopCode(flow, &t, &h->curr_pos, core);
    else
        h->next_stage = AFSearchTopCode(flow, core, &t, &h->curr_pos, &endCode);
    LUMO_LOGD("[smartAf]AFFocusProcess: STAGE_4 next_stage = %d, enlarge_flag = %d\n", h->next_stage, h->enlarge_flag);
    // The end of the sweep can decline to finish: if stage is then neither 6 nor 7, the run
    // continues and still needs its windows for the next code.
    if (h->next_stage == 6 || h->next_stage == 7) {
        (void)FocusProcessCoarseEnd(flow, afType, core);
        if (h->stage == 6 || h->stage == 7)
            return 0;
    }
    if (adjust_step(__func__, h, core, afType, h->pos, false, "[smartAf]FocusProcessCoarse: err in af_set_stat_area") != 0)
        return -1;
    return 0;
}

// First stage of a run. It picks the start code, the direction and the stage to follow, sends the
// lens there and lays out the windows. The choice waits in next_stage while stage 1 settles AE and
// lens. It returns -1 when the pose offset or a window fails.
int FocusProcessPrepare(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    af_trip_t &t = h->trip;
    check_assistant_flash_need(flow, afType, core);
    dark_low_fps(h) = (static_cast<uint32_t>(expo_value(h)) > v.darkLowFpsExpoTh && h->iFps < 20) ? 1 : 0;
    h->down_hill = 0;
    h->iPrepareContrast = h->curr_pos.contrast;
    // The pose offset updates otp.start, which adjust_applies compares with the start code, so it
    // has to be known before the windows are prepared.
    if (h->bPositionOffsetEnable != 0 && LumoAFGetPoseOffset(&h->otp.start, core) != 0)
        return -1;
    const int32_t range = v.fullRange - v.offsetInit;
    int32_t posOffset = h->curr_pos.code - v.offsetInit;
    if (afType == 2 && !(taf_offset(h) == 1 && iDirectEnableFlag != 0))
        posOffset = 0;
    LUMO_LOGD("iDirectEnableFlag = %d\n", iDirectEnableFlag);
    int32_t start;
    if (iDirectEnableFlag == 1 || h->videoMode == 4) {
        h->next_stage = 2;
        if (window_mode(h) == 2) {
            start = h->curr_pos.code;
            t.dir = h->init_direction;
        } else {
            start = start_code_on_grid(h, h->curr_pos.code);
            // A touch run starting within one step of the infinity end begins at the end itself
            // with Coarse: with offsetInit 100 and a step of 32, a grid start of 132 becomes 100.
            if (afType == 2 && start <= v.offsetInit + v.coarseStep) {
                start = v.offsetInit;
                h->next_stage = 4;
            }
            // At either end only one way is open, so the direction is turned inwards and
            // remembered; in between the earlier init_direction is kept.
            if (start <= v.offsetInit)
                t.dir = h->init_direction = 1;
            else if (start >= v.fullRange)
                t.dir = h->init_direction = -1;
            else
                t.dir = h->init_direction;
        }
    } else {
        const int32_t mode = AFRatioLevel(posOffset, range);
        start = AFGetStartCode(flow, core, mode, range);
        if (window_mode(h) != 2) {
            if (hybrid_start(h) != 0)
                h->next_stage = 2;
        } else if (face_in_focus(h)) {
            h->next_stage = 4;
            // With a face in window mode 2 the run is a full sweep, upwards from offsetInit for
            // the low modes and downwards from fullRange for the others.
            if (mode <= 1) {
                start = v.offsetInit;
                t.dir = 1;
            } else {
                start = v.fullRange;
                t.dir = -1;
            }
        }
    }
    // Read once here because needSetCode is cleared further down. At 1 the recorded
    // iFocusStartCode is left as it was.
    const int32_t hadSetCode = h->needSetCode;
    if (hadSetCode != 1)
        h->iFocusStartCode = h->curr_pos.code;
    LUMO_LOGD("iFocusStartCode = %d, needSetCode = %d\n", h->iFocusStartCode, h->needSetCode);
    t.step_cnt = 0;
    // The lens already stands at the start code, so no move is sent and the one frame to wait
    // counts as passed.
    if (start == h->curr_pos.code && hadSetCode == 0) {
        t.hold_cnt = 1;
        h->infinite_wait_frame_cnt = 1;
    } else {
        // The wait depends on the distance, so it is worked out from h->pos before the lens is
        // sent. A pending needSetCode of 1 sets it to 2 frames whatever the distance.
        wait_move(h, h->pos, start);
        if (hadSetCode == 1)
            h->infinite_wait_frame_cnt = 2;
        AFSmoothSetVcmCode(h->pos, start, core);
        h->needSetCode = 0;
        if (h->af_ctrl != nullptr)  // no record after a failed init
            h->af_ctrl->curr.code = static_cast<uint32_t>(start);
        h->curr_pos.code = start;
        t.hold_cnt = window_mode(h) == 2 ? 1 : 0;
    }
    h->stage = 1;
    LUMO_LOGD("[smartAf]FocusProcessPrepare: wait %d\n", h->infinite_wait_frame_cnt);
    // Stored before adjust_prepare, which reads the flag from the handle to choose the direction
    // and the next window.
    h->iDirectEnableFlag = iDirectEnableFlag;
    if (adjust_prepare(__func__, h, core, start) != 0)
        return -1;
    LUMO_LOGD("test: in FocusProcessPrepare!!!\n");
    return 0;
}

// Runs once per frame in stage 1 until AE and lens are ready, then does its work once: it decides
// between point-light, enlarged and plain windows, computes the sweep's range and hands over to
// Try or Coarse. A refused window gives -1 with MStage 5, and the run stays in stage 1.
int FocusProcessPreparePost(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    af_trip_t &t = h->trip;
    // The af_ctrl guards below: the record is missing after a failed init,
    // and is then neither read nor written through a null pointer.
    t.hold_cnt++;
    // The AE comes first: while it is not ready AFWaitStable is not asked, and FocusPrepareAE may
    // restart the hold count that AFWaitStable then judges.
    if (FocusPrepareAE(flow, afType, core) == 0 || AFWaitStable(h->stage, t.hold_cnt, core) == 0)
        return 0;
    ae_wait_cnt(h) = 0;
    t.hold_cnt = 0;
    if (h->pdaf_enable == 1)
        PreparePostGetPDData(flow, afType, core);
    // The span of this frame is the run's: later frames recompute iBinLength.
    h->prepareBinLength = h->iBinLength;
    LUMO_LOGD("FocusProcessPreparePost: lumaHist Bin %d\n", h->prepareBinLength);
    v.iPointLightTh = static_cast<uint32_t>(expo_value(h)) > v.uiLowLightExpoTh ? 8 : 32;
    uint32_t hist[LUMO_HIST_BINS];
    memcpy(hist, h->statCopy + LUMO_STAT_HIST_OFFSET, sizeof(hist));
    AFCalLightNum(hist, h->fCropAreaRatio, &h->pLightNum);
    h->point_light_Flag = h->pLightNum > v.iPointLightTh ? 1 : 0;
    // A point light is used when no face is in focus; in window mode 2 the exposure value must
    // also be above 511.
    if (!face_in_focus(h) && (expo_value(h) > 511 || window_mode(h) != 2) && h->point_light_Flag == 1) {
        if (h->bSmoothAF != 0) {
            int best = 0;
            for (int i = 1; i < AF_PD_WINDOWS; i++)
                if (h->pd.stPDWin[i].pd_value > h->pd.stPDWin[best].pd_value)
                    best = i;
            int32_t code = h->pd.stPDWin[best].pd_code;
            AFClampValue(code, v.fullRange, v.offsetInit, &code);
            LUMO_LOGD("pd info [%d %ld %d]\n", code, static_cast<long>(h->pd.stPDWin[best].pd_value),
                      h->pd.stPDWin[best].pd_flag);
            // A valid PD code more than a quarter into the range switches smoothing off and
            // single-frame AF on. For a range of 100 to 700 the code must be above 250.
            if (h->pd.stPDWin[best].pd_flag == 1 && code > v.offsetInit + iabs(v.fullRange - v.offsetInit) / 4) {
                h->bSmoothAF = 0;
                h->bSmoothAFAllow = 0;
                if (h->af_ctrl != nullptr)
                    h->af_ctrl->single_frame_af = 1;
            }
        }
        h->infinite_wait_frame_cnt = 0;
        h->reliable_flag = 1;  // light arithmetic: the choice may use the point-light curve
        if (h->bAElockFlag == 0 && window_mode(h) == 1 && h->videoMode != 4)
            lock_ae(h);
        const af_rect_t used = h->pRectUsed != nullptr ? *h->pRectUsed : h->rect_used;
        const bool nightPoint = dual_window(h) == 1 && window_mode(h) == 1;
        if (LumoAFSetWindow(core, &used, 1, 3) != 0) {
            if (nightPoint)
                LUMO_LOGE("[smartAf]: FocusProcessPreparePost CAF Night Point ERR\n");
            else
                LUMO_LOGE("[smartAf]: FocusProcessPreparePost point ERR\n");
            h->MStage = 5;
            return -1;
        }
        af_rect_t zone;
        if (nightPoint) {
            h->stNormalRect = h->stLargeRect;
            // The zone is a small square, 120 wide at the preview centre for the night case.
            // Otherwise it is 72 wide: in window mode 1 at the preview centre, else on the focus
            // window's centre, so a window from 1000 with width 200 gives a left edge of 1000 +
            // 100 - 36 = 1064.
            zone = {h->preview_width / 2 - 60, h->preview_height / 2 - 60, 120, 120};
            LUMO_LOGI("[smartAf]: FocusProcessPreparePost CAF Night Point\n");
        } else {
            h->stNormalRect = used;
            if (window_mode(h) != 1)
                zone = {used.left + used.width / 2 - 36, used.top + used.height / 2 - 36, 72, 72};
            else
                zone = {h->preview_width / 2 - 36, h->preview_height / 2 - 36, 72, 72};
            LUMO_LOGI("[smartAf]FocusProcessPreparePost: zone point\n");
        }
        h->stZoneWin2 = zone;
        if (lumo_dev_set_stat_area(h, &zone, 2) != 0) {
            if (nightPoint)
                LUMO_LOGE("[smartAf]FocusProcessPreparePost: CAF ERR\n");
            else
                LUMO_LOGE("[smartAf]FocusProcessPreparePost: ERR\n");
            h->MStage = 5;
            return -1;
        }
        // Except in video mode 4, a point light overrules what Prepare chose: the sweep starts
        // again from the infinity end, going up, in Coarse.
        if (h->videoMode != 4) {
            h->next_stage = 4;
            t.dir = 1;
            if (iDirectEnableFlag != 0)
                h->init_direction = 1;
            if (h->pos != v.offsetInit) {
                wait_move(h, h->pos, v.offsetInit);
                AFSmoothSetVcmCode(h->pos, v.offsetInit, core);
            }
            h->curr_pos.code = v.offsetInit;
        }
        // Replaces the count wait_move may have set just before: new windows and a possible lens
        // move get two frames in range mode 1, else three.
        h->infinite_wait_frame_cnt = static_cast<uint8_t>(v.iRangeMode == 1 ? 2 : 3);
        LUMO_LOGD("[smartAf]FocusProcessPreparePost: set light arithmetic wait %d\n", h->infinite_wait_frame_cnt);
        LUMO_LOGD("[smartAf]FocusProcessPreparePost: zone[%d %d %d %d]\n", zone.left, zone.top, zone.width,
                  zone.height);
    } else {
        // The light count may have set the flag although a face or a low exposure rules it out;
        // later steps test the flag alone, so it is cleared here.
        h->point_light_Flag = 0;
        h->infinite_wait_frame_cnt = 0;
    }
    // Multiple depth of field: the two samples are the lens codes of the last
    // face frame and of the last enlarged-window frame (a code of 0: not taken
    // yet); the word is how far apart they lie once both are taken.
    multi_dof_word(h) =
        (h->keptFaceCode != 0 && h->keptEnlarge1.code != 0) ? iabs(h->keptFaceCode - h->keptEnlarge1.code) : 0;
    if (multi_dof_word(h) != 0) {
        multi_dof_flag(h) = multi_dof_word(h) >= 48 ? 1 : 0;
        if (multi_dof_flag(h) == 1)
            LUMO_LOGI("Enlarge multiple DOF check, multiple DOF confirm\n");
    }
    const uint32_t ev = static_cast<uint32_t>(expo_value(h));
    // The frame rate of the trigger data: the scene record of the frame that started the run.
    if (h->stSceneDet.curr_data.fps > 19 || ev <= 131072u) {
        h->vcm_info.iEnlargeFvTh =
            (multi_dof_flag(h) == 0 && h->prepareBinLength >= 1 && h->prepareBinLength <= 3) ? v.enlargeFvTh[4] : v.enlargeFvTh[5];
    } else if (ev > 786432u) {
        // The limits are tested from the highest down, so the first match decides: an exposure
        // value of 500000 at a low frame rate is above 458752 but not 786432 and takes
        // enlargeFvTh[1].
        h->vcm_info.iEnlargeFvTh = v.enlargeFvTh[0];
    } else if (ev > 458752u) {
        h->vcm_info.iEnlargeFvTh = v.enlargeFvTh[1];
    } else if (ev > 282624u) {
        h->vcm_info.iEnlargeFvTh = v.enlargeFvTh[2];
    } else {
        h->vcm_info.iEnlargeFvTh = v.enlargeFvTh[3];
    }
    const int32_t skip = h->af_ctrl != nullptr ? h->af_ctrl->skipEnlarge : 0;
    // A flat image, with an FV no higher than the limit just chosen, gets the enlarged window,
    // unless a face or a point light already decides the windows.
    if (skip == 0 && h->curr_pos.contrast <= v.iEnlargeFvTh && !face_in_focus(h) && h->point_light_Flag == 0) {
        LUMO_LOGI("ae_expo_value:%d, contrast:%d contrast_th_for_small_win:%d, iBinLength:%d,\n", expo_value(h),
                  h->curr_pos.contrast, v.iEnlargeFvTh, h->prepareBinLength);
        h->enlarge_flag = 1;
        if (h->bSmoothAF != 0) {
            h->bSmoothAF = 0;
            h->bSmoothAFAllow = 0;
            if (h->af_ctrl != nullptr)
                h->af_ctrl->single_frame_af = 1;
        }
        if (LumoAFOnlySetOperatorAdjust(core, 4) != 0) {
            LUMO_LOGE("point ERR\n");
            h->MStage = 5;
            return -1;
        }
        // A missing slot is a failed call, not a call through a null pointer.
        if (h->afdevice->af_set_hist_window == nullptr ||
            h->afdevice->af_set_hist_window(h->afdevice, h->flow, &h->stEnlargeRect) != 0) {
            LUMO_LOGE("[smartAf]FocusProcessPreparePost: err in af_set_hist_window\n");
            h->MStage = 5;
            return -1;
        }
        // Comes after the smoothing case above and wins over it: here single-frame AF ends up at 0
        // even if it was just set to 1.
        if (dual_window(h) == 0 && window_mode(h) != 2 && h->af_ctrl != nullptr)
            h->af_ctrl->single_frame_af = 0;
        // Replaces the 0 set when no point light was found, as the changed window needs two
        // frames.
        h->infinite_wait_frame_cnt = 2;
    } else {
        h->enlarge_flag = 0;
    }
    if (h->enlarge_flag != 0 || h->point_light_Flag != 0) {
        LUMO_LOGI("Enlarge flag %d point_flag %d\n", h->enlarge_flag, h->point_light_Flag);
        h->bSmoothAFAllow = 0;
    }
    LUMO_LOGI("[smartAf]AFFocusProcess: bFaceDetect = %d, enlarge_flag = %d, point_light_Flag = %d\n",
              h->face.bFaceDetect, h->enlarge_flag, h->point_light_Flag);
    h->debug.value[43] = h->point_light_Flag;
    // Both tops start with an FV of 0 at the current code. The first stable frame of Try or Coarse
    // finds its code equal to the top's and fills in the real value.
    t.top = {0, h->curr_pos.code};
    t.histtop = {0, h->curr_pos.code};
    if (iDirectEnableFlag != 0)
        AFCalTripRangeInHybrid(flow, &t, &h->curr_pos, h->next_stage, core);
    else
        AFCalTripRange(flow, &t, h->curr_pos.code, h->next_stage, core, afType);
    // From the next frame on CAFChooseStage runs the stage chosen here or in Prepare.
    h->stage = h->next_stage;
    if (h->af_ctrl != nullptr) {
        h->af_ctrl->iStepNum = t.step_cnt + 1;
        // Stands last so that it overrides the earlier choices: at 100 frames per second or more
        // single-frame AF is off.
        if (h->iFps >= 100)
            h->af_ctrl->single_frame_af = 0;
    }
    return 0;
}

}  // namespace lumo
