// Statistics and focus windows of the dual-camera core.
#include "algo/af/oru/oru_windows.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algo/af/af_coord.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_dual_otp.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_search.h"

namespace {
constexpr int32_t kFallbackEdge = 140;  // window that replaces a rectangle outside the preview
constexpr int32_t kSmallEdge = 140, kMidEdge = 216, kLargeEdge = 360;
constexpr int32_t kFaceMinEdge = 70;
// A face centre may lie up to this share of the preview side away from the middle, so the accepted
// centres fill the central 70 percent of each side.
constexpr double kFaceCentreShare = 0.7 * 0.5;
constexpr int32_t kNightEdge = 480;
constexpr int kTouch = 2;

const af_motion_samples_t &gsensor(const ST_AF_DATA_HANDLE *h)
{
    return h->gsensor_xyz;
}

// Rounds down to an even number; a negative odd value moves away from zero, so -3 becomes -4.
int32_t clear_bit0(int32_t v)
{
    return v & ~1;
}

int32_t imax(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

int32_t imin(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

int32_t fast_motion(const ST_AF_DATA_HANDLE *h)
{
    return h->stMotionDet.bFastMotion;
}

// Places a new size around (cx, cy) inside a preview side of length side.
int32_t place(int32_t c, int32_t size, int32_t side)
{
    // Both border tests use the wanted centre, and the far-border test comes last and wins. With
    // size 300 and side 1080, centre 100 gives -50 and then 0, while centre 1000 reaches 1150 and
    // gives 780. A size larger than the side therefore yields a negative start.
    int32_t lo = c - size / 2;
    if (lo < 0)
        lo = 0;
    if (c + size / 2 >= side)
        lo = side - size;
    return lo;
}

// Exact matches only: a preview size that differs by one pixel gets the small default edge in
// AFSetDefaultWinSize.
bool default_big(int32_t w, int32_t ht)
{
    return (w == 1440 && ht == 1080) || (w == 1920 && ht == 1080) || (w == 960 && ht == 720) ||
           (w == 1447 && ht == 1080);
}
}  // namespace

namespace {
constexpr int kNoCalibIndex = 3;  // the window correction then keeps the primary rectangle
constexpr int kMaxCalibSets = 3;
constexpr int kContrastCurves = 5;

// In mode 0 only flow 0 is programmed, while the rectangle records are still kept for both flows.
int active_flows(const ST_AF_DATA_HANDLE *h)
{
    return h->iSingalOrDualMode == 0 ? 1 : ORU_FLOWS;
}

void set_pair(af_rect_t dst[ORU_FLOWS], const af_rect_t src[ORU_FLOWS])
{
    dst[0] = src[0];
    dst[1] = src[1];
}

// A pair in its window-family record: both programmed windows of each flow.
static void set_family(af_rect_t family[ORU_FLOWS][2], const af_rect_t pair[ORU_FLOWS])
{
    for (int f = 0; f < ORU_FLOWS; f++)
        family[f][0] = family[f][1] = pair[f];
}

// A window kind's pair, recorded in the configured set and in its window-family record.
static void record_pair(af_rect_t cfg[ORU_FLOWS], af_rect_t family[ORU_FLOWS][2], const af_rect_t pair[ORU_FLOWS])
{
    set_pair(cfg, pair);
    set_family(family, pair);
}

// Corrects index 1 of a pair from index 0; a failure keeps the primary rectangle.
void match_pair(ST_AF_DATA_HANDLE *h, af_rect_t pair[ORU_FLOWS], float depth, int index)
{
    if (oru_window_correction(h, &pair[0], &pair[1], depth, index) != 0) {
        ORU_LOGE_AT("OruAFRectWindowMatch", "oru_window_correction is error\n");
        pair[1] = pair[0];
    }
}

// FV window k of every active flow takes the pair's primary rectangle.
int program_fv(ST_AF_DATA_HANDLE *h, const af_rect_t *rect, int window)
{
    for (int i = 0; i < active_flows(h); i++) {
        // A failure stops the loop at once, so a flow handled before it keeps the window it was
        // just given.
        if (OruAFOnlySetFVWindow(h, i, rect, window) != 0)
            return -1;
    }
    return 0;
}

// The same rectangle serves as focus window and histogram window, and both flows get the primary
// one. The corrected secondary rectangle lives on in the records but is not what is programmed
// here.
int program_main(ST_AF_DATA_HANDLE *h, const af_rect_t *rect)
{
    for (int i = 0; i < active_flows(h); i++) {
        if (OruAFSetAFAllStatPara(h, i, rect, ORU_WIN_MAIN, ORU_MAIN_OPERATOR, rect) != 0)
            return -1;
    }
    return 0;
}

// Marks the run as failed through MStage and hands back -1, so a caller can leave with a single
// return statement. The member configurations already go through it, which is why their callers
// may return a plain -1.
int config_error(ST_AF_DATA_HANDLE *h)
{
    h->MStage = 5;
    return -1;
}

}  // namespace

int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *h, int flow, int operatorIndex)
{
    AFFilterConfig cfg;
    // Cleared first so that a word AFConfigArithmetic does not fill reaches the device as zero
    // instead of stack contents.
    memset(&cfg, 0, sizeof cfg);
    AFConfigArithmetic(&cfg, operatorIndex);
    // The 26 words go to the device as filled (operator 0 is then the
    // contrast test's configuration, as the single-camera core sends it).
    ZelAFDeviceImpl *d = h->afdevice;
    // No device table or slot: the call would go through null; it fails.
    if (d == nullptr || d->af_set_algo_config == nullptr || d->af_set_algo_config(d, flow, &cfg) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetOperator: err in af_set_algo_config\n");
        return -1;
    }
    return 0;
}

// Folds every non-zero device result into -1. MStage is left alone here; the configuration
// functions above this level decide whether the run has failed.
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

// The three settings are sent in the order operator, focus window, histogram window, and the first
// failure skips the rest. Nothing is rolled back, so after -1 the flow may hold a new operator
// together with an old window.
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

// For a change that must leave the histogram window as it was; otherwise it follows the same order
// and failure rule as OruAFSetAFAllStatPara.
int AFSetOperatorAndFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window, int operatorIndex)
{
    if (OruAFOnlySetOperator(h, flow, operatorIndex) != 0 || OruAFOnlySetFVWindow(h, flow, rect, window) != 0) {
        ORU_LOGE("[smartAf]AFSetOperatorAndFVWindow: err in af_set_stat_area\n");
        return -1;
    }
    return 0;
}

// A touch run (type 2) measures the normal pair even at night, and the other types use the large
// pair. OruAFContrastSetWindow repeats this choice when it stores the last configured pair, so the
// two must change together.
int AFFullWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    oru_win_pairs_t &w = h->win.cur;
    const af_rect_t *pair = afType == 2 ? w.stNormalRect : w.stLargeRect;
    // The night member records its pair before programming.
    if (afType == 2)
        record_pair(h->win.stConfigRect.stNormalRect, h->stNormalRectCurr, pair);
    else
        record_pair(h->win.stConfigRect.stLargeRect, h->stNightRectCurr, pair);
    // By now the records already hold the new pair, so they keep it even when the device refuses
    // the window.
    if (program_main(h, &pair[0]) != 0) {
        ORU_LOGE("[smartAf]: AFFullWinNightConfig CAF Night ERR\n");
        return config_error(h);
    }
    return 0;
}

// Unlike the night variant, the pair is recorded only after the device accepted it; on failure the
// configured set and the family record still describe the previous normal windows.
int AFFullWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow, (void)afType;
    if (program_main(h, &h->win.cur.stNormalRect[0]) != 0) {
        ORU_LOGE("[smartAf]: AFFullWinDayConfig ERR\n");
        return config_error(h);
    }
    record_pair(h->win.stConfigRect.stNormalRect, h->stNormalRectCurr, h->win.cur.stNormalRect);
    return 0;
}

// The zone window brings neither an operator nor a histogram window of its own, so it relies on
// the main configuration having been sent first, as OruAFContrastSetWindow does. The type is used
// for the log alone.
int AFZoneWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    record_pair(h->win.stConfigRect.stZoneRect, h->stZoneRectCurr, h->win.cur.stZoneRect);
    if (program_fv(h, &h->win.cur.stZoneRect[0], ORU_WIN_ZONE) != 0) {
        ORU_LOGE("[smartAf]AFZoneWinNightConfig: afType = %d ERR\n", afType);
        return config_error(h);
    }
    return 0;
}

int AFZoneWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow;
    record_pair(h->win.stConfigRect.stZoneRect, h->stZoneRectCurr, h->win.cur.stZoneRect);
    if (program_fv(h, &h->win.cur.stZoneRect[0], ORU_WIN_ZONE) != 0) {
        ORU_LOGE("[smartAf]AFZoneWinDayConfig: afType = %d ERR\n", afType);
        return config_error(h);
    }
    return 0;
}

// Both enlarged pairs are recorded before the first device call, then each active flow gets its
// two windows in turn. A failure in the second flow leaves the first one fully programmed.
int AFEnlargeWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    (void)flow, (void)afType;
    record_pair(h->win.stConfigRect.stEnlargeRect1, h->stEnlargeRectCurr, h->win.cur.stEnlargeRect1);
    record_pair(h->win.stConfigRect.stEnlargeRect2, h->stBigEnlargeRectCurr, h->win.cur.stEnlargeRect2);
    for (int i = 0; i < active_flows(h); i++) {
        if (OruAFOnlySetFVWindow(h, i, &h->win.cur.stEnlargeRect1[0], ORU_WIN_ENLARGE1) != 0 ||
            OruAFOnlySetFVWindow(h, i, &h->win.cur.stEnlargeRect2[0], ORU_WIN_ENLARGE2) != 0) {
            ORU_LOGE("[smartAf]: AFFullWinDayConfig Enlarge ERR\n");
            return config_error(h);
        }
    }
    return 0;
}

// Enlarged windows do not depend on the light, so day and night share one implementation and a
// change to the night function alters both.
int AFEnlargeWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType)
{
    return AFEnlargeWinNightConfig(h, flow, afType);
}

// Resets what a contrast run has collected. Both flows are cleared whatever flow is passed,
// because the step counter and the zone and enlarged curves next to them are shared by the handle.
void AFClearContrastArray(int flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_focus_block_t &b = h->stFocusBlock[f];
        // The search position goes back to the backed-up lens code, so a new curve starts from
        // that code and not from the last step of the old run.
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

// The window pairs recorded in the window-family records of the rectangle
// adjustment: each flow's current and following windows, which the focus
// values of the frames after a configuration are read through.
static void record_family_windows(ST_AF_DATA_HANDLE *h)
{
    const oru_win_pairs_t &w = h->win.cur;
    set_family(h->stNormalRectCurr, w.stNormalRect);
    set_family(h->stZoneRectCurr, w.stZoneRect);
    set_family(h->stNightRectCurr, w.stLargeRect);
    set_family(h->stEnlargeRectCurr, w.stEnlargeRect1);
    set_family(h->stBigEnlargeRectCurr, w.stEnlargeRect2);
}

// Zero or negative sides count as empty, so a record that was never filled is recognised by its
// zeros.
static bool has_area(const af_rect_t &r)
{
    return r.width > 0 && r.height > 0;
}

// Chooses one window layout by priority: held face, first continuous run after a touch, night,
// then day. pstLastConfRect is updated only after every device call of the chosen layout
// succeeded, so after an error it still names the last complete configuration.
int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *h, int flow)
{
    oru_face_state_t &fs = h->face;
    oru_win_pairs_t &w = h->win.cur;
    // The held face comes first because its locked windows must win over the night and day pairs.
    // It is also the one layout that clears the collected curves before programming.
    if (fs.bFaceMoveToHold == 1) {
        AFClearContrastArray(flow, h);
        for (int i = 0; i < active_flows(h); i++) {
            // Here each flow gets its own locked rectangle, so the secondary entries must have
            // been filled by OruAFRectWindowMatch beforehand.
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
    // This case programs only flow 0, through the touch window slot, and therefore updates only
    // the first entry of the last configured pair; the second keeps its former value.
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
        // The full window goes first because it carries the operator and histogram settings. A
        // failing member has already set MStage, so -1 is enough here.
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

// Derives the secondary rectangle of each pair from the primary one. The current lens code is
// turned into a distance, the distance selects a calibration set, and the correction uses both.
// The primary rectangles must be final before this runs, and programming or recording must follow
// it.
void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h)
{
    int index = kNoCalibIndex;
    float distance = 0.0f;
    const oru_camera_params_t &cp = h->cameraParams;
    // The count comes from the module's calibration; the list holds three
    // distances, so a larger count would read past it.
    const int n = cp.distNum < 0 ? 0 : (cp.distNum > kMaxCalibSets ? kMaxCalibSets : cp.distNum);
    // Without calibration sets the lens code is not even sampled: uiReMatchCode keeps its old
    // value, the distance stays 0 and the index stays at 3.
    if (n > 0) {
        h->uiReMatchCode = h->stFocusBlock[0].uiCurCodeBak;
        float depth = 0.0f;
        if (OruAFTransCodeToDepth(&depth, h, 0, h->uiReMatchCode) == 0) {
            distance = depth * 1000.0f;
            int lo = 0, hi = 0;
            // Finds the sets with the smallest and largest distance, since the list need not be
            // sorted. Strict comparisons keep the first of equal entries, and with a single set
            // both indices are 0.
            for (int i = 1; i < n; i++) {
                if (cp.dist[i] < cp.dist[lo])
                    lo = i;
                if (cp.dist[i] > cp.dist[hi])
                    hi = i;
            }
            // Only the nearest or the farthest set is chosen, never one in between. With distances
            // 10 and 50 the midpoint is 60 * 10000 * 0.5 = 300000; a depth of 200 becomes 200000
            // and takes the nearer set, a depth of 400 takes the farther.
            const float mid = static_cast<float>(cp.dist[lo] + cp.dist[hi]) * 10000.0f * 0.5f;
            index = distance < mid ? lo : hi;
        } else {
            // A failed conversion does not stop the matching: it continues with distance 0 and the
            // index that keeps the primary rectangle.
            ORU_LOGI("Error %s code->depth\n", __func__);
        }
    }
    oru_win_pairs_t &w = h->win.cur;
    const bool nightCaf = h->iNightRectModify == 1 && h->eRelType == 1;
    // When the analysis reports 1 for the normal window, or for the large window in a continuous
    // night run, all pairs share the primary rectangle and no correction is calculated. The large
    // window is analysed only if the normal one did not already decide.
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
        // Every pair is corrected on its own, so a failure makes just that pair fall back to its
        // primary rectangle.
        match_pair(h, w.stNormalRect, distance, index);
        if (nightCaf)
            match_pair(h, w.stLargeRect, distance, index);
        match_pair(h, w.stZoneRect, distance, index);
        match_pair(h, w.stEnlargeRect1, distance, index);
        match_pair(h, w.stEnlargeRect2, distance, index);
    }
    oru_face_state_t &fs = h->face;
    // The locked face windows are used by OruAFContrastSetWindow only while this flag is 1, so
    // outside a held face they are left untouched.
    if (fs.bFaceMoveToHold != 1)
        return;
    // The smoothed face and its companion window replace the locks only when both exist. With the
    // assist flash needed, the locks that OruAFFlashFaceSetWindow has just written must survive,
    // so they are not overwritten.
    if (h->iPreFace.width != 0 && h->faceBigWin.width != 0 && h->bNeedAssistFlash == 0) {
        fs.stNormalFaceLock[0] = h->iPreFace;
        fs.stLargeFaceLock[0] = h->faceBigWin;
    }
    // The third face window (window 4, the centre window of a face run) is
    // the trigger window, as the flash face set-up locks it. The face trigger
    // locks only the other two: left empty, window 4 measures nothing, so
    // every focus value of the face run fails on its zero area (and its
    // failed correction leaves the secondary's face windows uncorrected).
    if (!has_area(fs.stThirdFaceLock[0]))
        fs.stThirdFaceLock[0] = h->stTriggerRect;
    af_rect_t *faces[3] = {fs.stNormalFaceLock, fs.stLargeFaceLock, fs.stThirdFaceLock};
    bool failed = false;
    // The call stands to the left of the || so that it runs for all three pairs even after one has
    // failed; swapping the operands would skip the remaining corrections.
    for (af_rect_t *pair : faces)
        failed = oru_window_correction(h, &pair[0], &pair[1], distance, index) != 0 || failed;
    if (failed) {
        ORU_LOGE("oru_window_correction is error\n");
        // One failure resets all three pairs, so the secondary flow never mixes corrected and
        // uncorrected face windows within a run.
        for (af_rect_t *pair : faces)
            pair[1] = pair[0];
    }
}

// Declares the current windows to be the configured ones without touching the device. It writes
// both the configured set and the family records, which have to agree because later focus values
// are read through the latter.
void OruAFAllFocusRectBak(ST_AF_DATA_HANDLE *h)
{
    h->win.stConfigRect = h->win.cur;
    record_family_windows(h);
}

int OruAFFlashFaceSetWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *faceRect)
{
    oru_face_state_t &fs = h->face;
    fs.stNormalFaceLock[0] = *faceRect;
    // Writes its result to faceBigWin, which the next statement copies into the lock, so these two
    // must stay together and in this order.
    AFResizeFaceLargeWindow(faceRect, h);
    fs.stLargeFaceLock[0] = h->faceBigWin;
    fs.stThirdFaceLock[0] = h->stTriggerRect;
    // All three primary locks have to be in place before this call, and the secondary ones it
    // derives are needed by the window set-up that follows. It reaches the face pairs only when
    // bFaceMoveToHold is 1.
    OruAFRectWindowMatch(h);
    if (OruAFContrastSetWindow(h, flow) != 0)
        return config_error(h);
    return 0;
}

// Returns -1 when the current frame should not run a step, and 0 when it should. Only stages 11
// and 13 with a zero single_frame_af are thinned out; in other cases the counter does not move
// either.
int AFFocusJudgeSkipFrame(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_ctrl *c = h->af_ctrl[flow];
    const int32_t stage = h->stage[flow];
    // A flow without its control record has no single-frame word to read.
    if ((stage != 11 && stage != 13) || c == nullptr || c->single_frame_af != 0)
        return 0;
    h->win.skipCnt[flow]++;
    // An interval of 0 would divide: every frame then runs its step.
    const uint32_t interval = static_cast<uint32_t>(h->iStatInterval);
    // With an interval of 3 the counts 1 and 2 are skipped with MStage 4, and count 3 runs its
    // step. The counter is not reset here, so the phase carries over from earlier frames.
    if (interval != 0 && static_cast<uint32_t>(h->win.skipCnt[flow]) % interval != 0) {
        h->MStage = 4;
        return -1;
    }
    return 0;
}

// Answers 1 when a detected focus request still needs its windows programmed. Before the
// camera-open trigger that is always so; once the trigger is 1 it holds only for night or
// held-face windows in a continuous or touch run.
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

// Reacts to a change in either direction and stores the new value at once, so one change requests
// the pre-configuration a single time. The flag is only raised here, not cleared.
void AFCheckTafToFirstCafChange(ST_AF_DATA_HANDLE *h)
{
    if (h->TafToFirstCaf != h->TafToFirstCafPrev) {
        h->TafToFirstCafPrev = h->TafToFirstCaf;
        h->bPreConfigParaFlag = 1;
    }
}

// Brings the requested rectangle into the preview, one axis at a time: a bad horizontal position
// leaves top and height alone. A zero size at a valid position passes through, and
// OruAFFaceWinCheck later uses it to reject a face.
void AFRectProtect(ST_AF_DATA_HANDLE *h)
{
    af_rect_t &r = h->mFocusRect;
    const int32_t w = h->preview_width, ht = h->preview_height;
    // Summed in 64 bits, since a left edge near the int32 limit plus a width would overflow and
    // could pass the border test.
    const int64_t right = static_cast<int64_t>(r.left) + r.width, bottom = static_cast<int64_t>(r.top) + r.height;
    if (r.left >= w || r.left < 0 || right > w || right < 0) {
        r.width = kFallbackEdge;
        // Centres the 140-pixel window: with a preview width of 1440 it starts at 651 and ends at
        // 790.
        r.left = (w >> 1) - 69;
    }
    if (r.top >= ht || r.top < 0 || bottom > ht || bottom < 0) {
        r.height = kFallbackEdge;
        r.top = (ht >> 1) - 69;
    }
    // The protected rectangle is kept apart because mFocusRect is resized later, while the face
    // check must judge the rectangle as it was requested.
    h->stRectOrig = r;
    ORU_LOGD("[smartAf]AFRectProtect: pstFocusRect[%d, %d, %d, %d]\n", r.left, r.top, r.width, r.height);
}

// Turns any rectangle into a 215-pixel square around its centre. An all-zero one first becomes a
// centred window: on 1440x1080 that is left 613, centre 721, result 613 to 827. At a border the
// square is cut and not shifted, so centre 50 gives 0 to 156, a width of 157.
void AFCenterFixedRect(af_rect_t *r, const ST_AF_DATA_HANDLE *h)
{
    const int32_t w = h->preview_width, ht = h->preview_height;
    if (r->left == 0 && r->top == 0 && r->width == 0 && r->height == 0)
        *r = af_rect_t{(w >> 1) - 107, (ht >> 1) - 107, 216, 216};
    const int32_t cx = r->left + (r->width >> 1), cy = r->top + (r->height >> 1);
    const int32_t left = imax(cx - 108, 0), right = imin(cx + 106, w - 1);
    const int32_t top = imax(cy - 108, 0), bottom = imin(cy + 106, ht - 1);
    *r = af_rect_t{left, top, right - left + 1, bottom - top + 1};
}

// The width is checked against both sides because the default window is meant to be square. If it
// does not fit, it becomes the shorter side rounded down to a multiple of 4: 140 on a 176x130
// preview gives 128. AFProtectRectH does the same for the height, so both end up equal.
void AFProtectRectW(int32_t w, int32_t ht, ST_AF_DATA_HANDLE *h)
{
    if (h->iDefWinW > ht - 1 || h->iDefWinW > w - 1)
        h->iDefWinW = (w < ht ? w : ht) & ~3;
}

void AFProtectRectH(int32_t w, int32_t ht, ST_AF_DATA_HANDLE *h)
{
    if (h->iDefWinH > ht - 1 || h->iDefWinH > w - 1)
        h->iDefWinH = (w < ht ? w : ht) & ~3;
}

void AFSetDefaultWinSize(ST_AF_DATA_HANDLE *h)
{
    const int32_t w = h->preview_width, ht = h->preview_height;
    int32_t edge = kSmallEdge;
    // Large previews get 360 by default, and iLargeDefaultWin at 1 selects the smaller 216. All
    // other preview sizes use 140.
    if (default_big(w, ht) && ht != 864)
        edge = h->iLargeDefaultWin == 1 ? kMidEdge : kLargeEdge;
    h->iDefWinW = h->iDefWinH = edge;
    AFProtectRectW(w, ht, h);
    AFProtectRectH(w, ht, h);
}

// Refreshes the default size before using it, which a touch run depends on because AFRectEvaluate
// does not set it there. On 1440x1080 with edge 360 the window starts at 541, 361.
void AFSetCenterRect(ST_AF_DATA_HANDLE *h)
{
    AFSetDefaultWinSize(h);
    const int32_t w = h->preview_width, ht = h->preview_height;
    h->stCenterRect = af_rect_t{(w >> 1) + 1 - (h->iDefWinW >> 1), (ht >> 1) + 1 - (h->iDefWinH >> 1), h->iDefWinW,
                                h->iDefWinH};
}

// Zoom 100 and anything outside 101 to 400 leave the rectangle as it is. Inside that range the old
// size is dropped and only the centre is kept: zoom 200 gives scale 1.5, edge 324 and half 162, so
// the window runs from centre - 162 to centre + 160, 323 pixels wide, and is cut at the preview
// borders.
void AFZoomRectEvaluate(af_rect_t *r, int32_t zoom, const ST_AF_DATA_HANDLE *h)
{
    if (zoom < 101 || zoom > 400)
        return;
    const int32_t w = h->preview_width, ht = h->preview_height;
    const float scale = static_cast<float>(1.0 + static_cast<double>(zoom) / 400.0);
    const int32_t edge = static_cast<int32_t>(216.0f * scale);
    const int32_t half = edge >> 1;
    const int32_t cx = r->left + (r->width >> 1), cy = r->top + (r->height >> 1);
    const int32_t left = imax(cx - half, 0), right = imin(cx - 2 + half, w - 1);
    const int32_t top = imax(cy - half, 0), bottom = imin(cy - 2 + half, ht - 1);
    *r = af_rect_t{left, top, right - left + 1, bottom - top + 1};
}

// Returns 0 if the requested rectangle can be used as a face and -1 if not. It reads stRectOrig,
// so AFRectProtect must have run for this frame.
int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &r = h->stRectOrig;
    const int32_t w = h->preview_width, ht = h->preview_height;
    const int32_t cx = r.left + r.width / 2 - 1, cy = r.top + r.height / 2 - 1;
    const int32_t tx = static_cast<int32_t>(w * kFaceCentreShare), ty = static_cast<int32_t>(ht * kFaceCentreShare);
    // Compares the distance of the face centre from the preview centre on each axis with its own
    // limit; exceeding one of them is enough to reject the face. A small face is rejected only
    // when both sides are at most 70.
    const int32_t ax = std::abs(cx - w / 2), ay = std::abs(cy - ht / 2);
    ORU_LOGD("[smartAf] %s, stRectOrig[%4d %4d %4d %4d] gstLastRect[%4d %4d %4d %4d]\n", __func__, r.top, r.left,
             r.width, r.height, h->iPreFace.top, h->iPreFace.left, h->iPreFace.width, h->iPreFace.height);
    int ret = 0;
    if (r.width == 0 || r.height == 0) {
        ORU_LOGD("%s, original window is 0\n", __func__);
        ret = -1;
    } else if (r.width <= kFaceMinEdge && r.height <= kFaceMinEdge) {
        ORU_LOGI("face window is too small\n");
        ret = -1;
    } else if (ax > tx || ay > ty) {
        ORU_LOGI("face window is local edge\n");
        ret = -1;
    }
    ORU_LOGD("rect_x(%d), rect_y(%d), preview_x(%d), preview_y(%d), abs_x(%d), abs_y(%d), thread_x(%d), "
             "thread_y(%d)\n",
             cx, cy, w, ht, ax, ay, tx, ty);
    // When the scene moves fast and no face is usable, the old face is forgotten, so the next one
    // is not blended with a stale position.
    if (ret == -1 && fast_motion(h) == 1) {
        ORU_LOGD("%s, bFastMotion = 1 and not in face mode memset_preface_window\n", __func__);
        AFClearPreFace(h);
    }
    return ret;
}

// A zero width in iPreFace is the sign for AFSmoothFaceRect to start a new sequence; the initial
// face is cleared with it because both describe the same sequence.
void AFClearPreFace(ST_AF_DATA_HANDLE *h)
{
    h->iPreFace = af_rect_t{0, 0, 0, 0};
    h->iInitFace = af_rect_t{0, 0, 0, 0};
}

void AFGetFaceFromFd(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    af_rect_t a = {0, 0, 0, 0};
    // If the detector cannot be reached or reports an error, mFocusRect and the stored faces keep
    // their values, and the caller goes on with the requested rectangle.
    if (d == nullptr || d->af_get_fd_area == nullptr || d->af_get_fd_area(d, &a) != 0) {
        ORU_LOGE("%s, err\n", __func__);
        return;
    }
    // A zero width means that no face was detected and must not replace the requested rectangle.
    if (a.width != 0) {
        const af_rect_t &m = h->mFocusRect;
        ORU_LOGI("%s,select fd region, mFocusRect[l:%d, t:%d, w:%d, h:%d], fdRect[l:%d, t:%d, w:%d, h:%d]\n",
                 __func__, m.left, m.top, m.width, m.height, a.left, a.top, a.width, a.height);
        h->mFocusRect = a;
        h->stFdRect = a;
        // The face of this frame; the update stage keeps it as the last one
        // for the face check of a face run.
        h->face.stCurFdRect = a;
        h->face.stFaceRect = a;
    }
}

// Shrinks mFocusRect to 80 percent and, when the phone is held nearly along one axis, stretches it
// along the other. iFaceSideView remembers that state between frames, and AFResizeFaceLargeWindow
// reads it, so this function has to run first.
void AFResizeFaceNormalWindow(ST_AF_DATA_HANDLE *h)
{
    const auto &g = gsensor(h);
    const int32_t gx = g.xyz[0][0], gy = g.xyz[0][1], gz = g.xyz[0][2];
    const int32_t w0 = h->preview_width, h0 = h->preview_height;
    const af_rect_t m = h->mFocusRect;
    // Axis values of 0 are raised to 1 because they divide below; the ratios are then large but
    // finite.
    const int32_t dx = std::abs(gx) >= 2 ? std::abs(gx) : 1, dy = std::abs(gy) >= 2 ? std::abs(gy) : 1;
    const float rxy = static_cast<float>(std::abs(gx)) / dy, rzy = static_cast<float>(std::abs(gz)) / dy,
                rzx = static_cast<float>(std::abs(gz)) / dx;
    int32_t nw = clear_bit0(static_cast<int32_t>(m.width * 8 / 10.0f));
    int32_t nh = clear_bit0(static_cast<int32_t>(m.height * 8 / 10.0f));
    int32_t left = m.left + (m.width >> 1) - (nw >> 1);
    int32_t top = m.top + (m.height >> 1) - (nw >> 1);
    bool extend = false;
    // The ratios are tangents: below 0.267 or above 3.73 the phone lies within about 15 degrees of
    // an axis, and 0.577 limits the tilt to about 30. The state is left only once the ratio is
    // between 0.577 and 1.73 or a tilt ratio exceeds 1.0. The gap between the limits stops the
    // window from flickering near a threshold.
    if ((rxy < 0.267 && rzy < 0.577) || (rxy > 3.73 && rzx < 0.577)) {
        h->iFaceSideView = 1;
        extend = true;
    } else if (h->iFaceSideView == 1) {
        if ((rxy > 0.577 && rxy < 1.73) || rzy > 1.0 || rzx > 1.0)
            h->iFaceSideView = 0;
        else
            extend = true;
    }
    if (extend) {
        const int32_t w = m.width;
        // Small faces are stretched more than large ones. Up to width 120 the factor 3 * k is 3,
        // at 150 it is about 2, and from 180 on it is about 1, which leaves the shrunk size nearly
        // unchanged.
        const float k = w < 121 ? 1.0f : (w < 180 ? 1.0f - (w - 120) * 0.6667f / 60.0f : 0.3333f);
        if (std::abs(gx) < std::abs(gy)) {
            const int32_t old = nw;
            nw = static_cast<int32_t>(3 * nw * k);
            if (left + nw > w0)
                nw = w0 - left;
            // With negative gravity the stretch goes the other way: the right edge stays where it
            // was and the left edge moves out, stopping at 0.
            if (gy < 0)
                left = imax(left + old - nw, 0);
        } else {
            const int32_t old = nh;
            nh = static_cast<int32_t>(3 * nh * k);
            if (nh > h0 - top)
                nh = h0 - top;
            if (gx < 0)
                top = imax(top + old - nh, 0);
        }
    }
    h->mFocusRect = af_rect_t{clear_bit0(imax(left, 0)), clear_bit0(imax(top, 0)), clear_bit0(nw), clear_bit0(nh)};
    ORU_LOGD("%s, pstRect->width(%d), pstRect->height(%d), pstRect->left(%d), pstRect->top(%d)\n", __func__,
             h->mFocusRect.width, h->mFocusRect.height, h->mFocusRect.left, h->mFocusRect.top);
}

// Builds the second face window in faceBigWin. It starts as 70 percent of the face; in side view
// it is moved next to the face along the axis across gravity and may be enlarged. If the result is
// unusable, the face itself is taken.
void AFResizeFaceLargeWindow(const af_rect_t *f, ST_AF_DATA_HANDLE *h)
{
    const auto &g = gsensor(h);
    const int32_t gx = g.xyz[0][0], gy = g.xyz[0][1];
    const int32_t w0 = h->preview_width, h0 = h->preview_height;
    const int32_t l = f->left, t = f->top, w = f->width, ht = f->height;
    const int32_t s = static_cast<int32_t>(w * 7 / 10.0f);
    const int32_t half = s >> 1;
    int32_t nw = clear_bit0(s), nh = clear_bit0(static_cast<int32_t>(ht * 7 / 10.0f));
    int32_t left = l + (w >> 1) - half, top = t + (ht >> 1) - half;
    ORU_LOGD("%s, new_width(%d), new_height(%d), left(%d), top(%d)\n", __func__, nw, nh, left, top);
    bool revert = false;
    if (h->iFaceSideView == 1) {
        float a = 1.0f, b = 1.0f;
        // Both factors fall as the face grows from 120 to 180 pixels: b, which scales the lengths,
        // from 1 to 0.5 and a, which scales the cross shift, from 1 to 0. A width of 150 gives b =
        // 0.75 and a = 0.5.
        if (w >= 180) {
            a = 0.0f;
            b = 0.5f;
        } else if (w >= 121) {
            a = 1.0f - (w - 120) / 60.0f;
            b = 1.0f - (w - 120) * 0.5f / 60.0f;
        }
        // One side: x against W when the phone lies along y, y against H otherwise.
        const bool along_y = std::abs(gy) > std::abs(gx);
        // Equal gravity on both axes gives no preferred side, so the 70 percent window stays in
        // place.
        if (along_y || std::abs(gx) > std::abs(gy)) {
            const int32_t gs = along_y ? gy : gx;
            // References let one block serve both orientations: pos and len run along the axis on
            // which the window is moved, cpos and clen along the other. Writing to them changes
            // left, top, nw and nh directly.
            int32_t &pos = along_y ? left : top;
            int32_t &len = along_y ? nw : nh;
            int32_t &cpos = along_y ? top : left;
            int32_t &clen = along_y ? nh : nw;
            const int32_t side = along_y ? w0 : h0, cside = along_y ? h0 : w0;
            const int32_t orig = along_y ? l : t, osize = along_y ? w : ht;
            len = static_cast<int32_t>(8 * half * b);
            if (gs <= 0) {
                // Moves the window to the low side of the face. A face at 500 with width 100 has
                // half = 35 and pos 515, which becomes 217; the length 280 would reach 497, so it
                // is cut to 265 to end before 482.5, just short of the face.
                pos = imax(static_cast<int32_t>(pos - half * (8.0 * b + 0.5)), 0);
                const double x0 = orig - half * 0.5;
                if (pos + len > x0)
                    len = static_cast<int32_t>(x0 - pos);
                if (len > side - pos)
                    len = side - pos;
                // Too little room is left beside the face when the strip is at most half as long
                // as the face side.
                if (len <= osize * 0.5)
                    revert = true;
            } else {
                // On the high side the window starts beyond the face: for the face at 500 with
                // width 100, position 515 becomes 620, while the face ends at 600.
                pos = pos + 3 * half;
                if (len > side - pos)
                    len = side - pos;
            }
            // Only a strip longer than one and a half face sides is also enlarged across. A start
            // that turns negative here is raised to 0 when the result is put together.
            if (!revert && 1.5 * osize < len) {
                cpos = cpos - static_cast<int32_t>(2 * half * a);
                clen = static_cast<int32_t>(b * 3 * clen);
                if (clen > cside - cpos)
                    clen = cside - cpos;
                if (len > side - pos)
                    len = side - pos;
            }
        }
    }
    af_rect_t out = {imax(left, 0), imax(top, 0), nw, nh};
    // The limit of 50 also catches lengths that became zero or negative because the window was
    // moved past the preview border.
    if (revert || nw < 50 || nh < 50)
        out = *f;
    h->faceBigWin = af_rect_t{clear_bit0(out.left), clear_bit0(out.top), clear_bit0(out.width), clear_bit0(out.height)};
    ORU_LOGD("%s, faceBigWin->width(%d), faceBigWin->height(%d), faceBigWin->left(%d), faceBigWin->top(%d)\n",
             __func__, h->faceBigWin.width, h->faceBigWin.height, h->faceBigWin.left, h->faceBigWin.top);
}

// Blends the new face with the previous one and stores the outcome in iPreFace; mFocusRect keeps
// the unsmoothed face. iDelta reports the distance from the locked face until a sequence has
// begun, and the smoothing step afterwards.
void AFSmoothFaceRect(ST_AF_DATA_HANDLE *h, int n)
{
    const af_rect_t c = h->mFocusRect, p = h->iPreFace, i = h->iInitFace, s = h->face.stNormalFaceLock[0];
    if (h->iFaceSmoothInit == 0) {
        h->iDelta[0] = std::abs(s.left - c.left);
        h->iDelta[1] = std::abs(s.top - c.top);
        h->iDelta[2] = std::abs(s.width - c.width);
        h->iDelta[3] = std::abs(s.height - c.height);
    } else {
        std::memset(h->iDelta, 0, sizeof h->iDelta);
    }
    ORU_LOGD("%s before, iPreFace[%d,%d,%d,%d], iCurFace[%d,%d,%d,%d], iInitFace[%d,%d,%d,%d], "
             "iSetFace[%d,%d,%d,%d], iDelta[%d,%d,%d,%d]\n",
             __func__, p.left, p.top, p.width, p.height, c.left, c.top, c.width, c.height, i.left, i.top, i.width,
             i.height, s.left, s.top, s.width, s.height, h->iDelta[0], h->iDelta[1], h->iDelta[2], h->iDelta[3]);
    af_rect_t result = c;
    // A face that starts a sequence (no smoothed face yet, or one too far
    // from it to smooth) is the initial face the following ones stay near.
    if (p.width == 0 || p.height == 0) {
        h->iFaceSmoothInit = 1;
        h->iInitFace = c;
    } else {
        // The tolerance follows the size of the previous face. For a 120x150 face and n = 3, each
        // value must be less than 40 from the previous face and less than 120 from the initial
        // one. The second limit stops a slow drift from carrying the window away unnoticed.
        const int32_t m = imin(p.width, p.height), d = n > 0 ? m / n : m;
        const int32_t pv[4] = {p.left, p.top, p.width, p.height}, cv[4] = {c.left, c.top, c.width, c.height},
                      iv[4] = {i.left, i.top, i.width, i.height};
        bool close = true;
        for (int k = 0; k < 4; k++)
            close = close && std::abs(pv[k] - cv[k]) < d && std::abs(pv[k] - iv[k]) < m;
        if (close) {
            int32_t rv[4];
            for (int k = 0; k < 4; k++) {
                // Five eighths of the old value and three eighths of the new: 100 and 116 give 848
                // / 8 = 106, a step of 6.
                rv[k] = (5 * pv[k] + 3 * cv[k]) / 8;
                h->iDelta[k] = std::abs(pv[k] - rv[k]);
            }
            result = af_rect_t{rv[0], rv[1], rv[2], rv[3]};
        } else {
            h->iInitFace = c;
        }
    }
    h->iPreFace = result;
    ORU_LOGI("%s after, iPreFace[%d,%d,%d,%d], iCurFace[%d,%d,%d,%d], iInitFace[%d,%d,%d,%d], iSetFace[%d,%d,%d,%d], "
             "iDelta[%d,%d,%d,%d]\n",
             __func__, result.left, result.top, result.width, result.height, c.left, c.top, c.width, c.height, i.left,
             i.top, i.width, i.height, s.left, s.top, s.width, s.height, h->iDelta[0], h->iDelta[1], h->iDelta[2],
             h->iDelta[3]);
}

void AFRefreshFaceWindow(ST_AF_DATA_HANDLE *h)
{
    AFGetFaceFromFd(h);
    h->stFaceTriggerRect = h->stTriggerRect;
    // Copied after the detector update but before the next call shrinks mFocusRect, because the
    // large window has to be derived from the full face.
    const af_rect_t f = h->mFocusRect;
    AFResizeFaceNormalWindow(h);
    AFResizeFaceLargeWindow(&f, h);
    AFZoomRectEvaluate(&h->faceBigWin, h->iZoom, h);
    // Runs last since it smooths the already resized mFocusRect; 3 sets the tolerance to a third
    // of the shorter side of the previous face.
    AFSmoothFaceRect(h, 3);
}

// Settles mFocusRect, the trigger window and the primary normal window. A touch is fixed around
// its centre, a usable face goes through the face refresh, and everything else falls back to the
// centred default window.
void AFRectEvaluate(int type, ST_AF_DATA_HANDLE *h)
{
    const int32_t w = h->preview_width, ht = h->preview_height;
    af_rect_t &m = h->mFocusRect;
    ORU_LOGD("[smartAf]AFRectCheckAndProtected: CurFoucsAfType = %d, LastFocusAfType = %d, mFocusRect[%d, %d, %d, "
             "%d]\n",
             type, h->LastFocusAfType, m.left, m.top, m.width, m.height);
    bool face = false;
    // The fixed touch window is kept in stTafRect as well, so that a following continuous run can
    // recognise and reuse it.
    if (type == kTouch) {
        AFCenterFixedRect(&m, h);
        h->stTafRect = m;
        h->stTriggerRect = m;
    } else {
        AFSetDefaultWinSize(h);
        h->stTriggerRect = af_rect_t{(w >> 1) - (h->iDefWinW >> 1), (ht >> 1) - (h->iDefWinH >> 1), h->iDefWinW,
                                     h->iDefWinH};
        bool no_face = OruAFFaceWinCheck(h) != 0;
        if (!no_face) {
            // After a touch, a usable face rectangle is not refreshed. It counts as no face in the
            // first continuous run; otherwise neither branch applies and mFocusRect stays as
            // AFRectProtect left it.
            if (h->LastFocusAfType == kTouch) {
                no_face = h->TafToFirstCaf == 1;
            } else {
                ORU_LOGI("[smartAf]AFRectEvaluate: have face\n");
                AFRefreshFaceWindow(h);
                face = true;
            }
        }
        if (no_face) {
            ORU_LOGD("[smartAf]AFRectEvaluate: no face, TafToFirstCaf = %d\n", h->TafToFirstCaf);
            // The touch window was fixed around its centre when it was kept;
            // fixing the 215-pixel window again would move it one pixel up
            // and left on every frame of the run.
            if (h->TafToFirstCaf == 1)
                h->stTriggerRect = h->stTafRect;
            m = af_rect_t{(w >> 1) + 1 - (h->iDefWinW >> 1), (ht >> 1) + 1 - (h->iDefWinH >> 1), h->iDefWinW,
                          h->iDefWinH};
        }
    }
    // While a face is present but not yet held, the normal window measures the trigger area and
    // not the face; the face windows are used through their locks once it is held.
    h->win.cur.stNormalRect[0] = (face && type != kTouch && h->face.bFaceMoveToHold == 0) ? h->stTriggerRect : m;
    AFZoomRectEvaluate(&h->win.cur.stNormalRect[0], h->iZoom, h);
    const af_rect_t &n = h->win.cur.stNormalRect[0], &t = h->stTriggerRect;
    ORU_LOGI("[smartAf]OruAFRectProtectAndEvalue: mFocusRect[%d, %d, %d, %d]\n", m.left, m.top, m.width, m.height);
    ORU_LOGI("[smartAf]OruAFRectProtectAndEvalue: stNormalRect[%d, %d, %d, %d]\n", n.left, n.top, n.width, n.height);
    ORU_LOGD("[smartAf]OruAFRectProtectAndEvalue: stTriggerRect[%d, %d, %d, %d]\n", t.left, t.top, t.width, t.height);
}

// Needs the normal window of this frame. A touch places a 72-pixel square in the middle of it;
// other runs use the preview centre, with 72 pixels by day and 80 by night, so 1440x1080 by day
// gives 685, 505.
void AFZoneRectEvaluate(ST_AF_DATA_HANDLE *h)
{
    const int32_t w = h->preview_width, ht = h->preview_height;
    const bool night = h->iNightRectModify == 1;
    if (h->eRelType == kTouch) {
        if (night)
            ORU_LOGD("[smartAf]AFZoneWinNightConfig: TAF\n");
        else
            ORU_LOGD("[smartAf]AFZoneWinDayConfig: TAF\n");
        const af_rect_t &n = h->win.cur.stNormalRect[0];
        h->win.cur.stZoneRect[0] = af_rect_t{n.left + (n.width >> 1) - 36, n.top + (n.height >> 1) - 36, 72, 72};
        return;
    }
    if (night)
        ORU_LOGD("[smartAf]AFZoneWinNightConfig: CAF/FCAF\n");
    else
        ORU_LOGD("[smartAf]AFZoneWinDayConfig: CAF/FCAF\n");
    const int32_t half = night ? 40 : 36;
    h->win.cur.stZoneRect[0] = af_rect_t{(w >> 1) - half + 1, (ht >> 1) - half + 1, 2 * half, 2 * half};
}

void AFEnlargeRectEvaluate(int32_t w, int32_t ht, int32_t zoom, ST_AF_DATA_HANDLE *h)
{
    const af_rect_t n = h->win.cur.stNormalRect[0];
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate zoom:%d\n", zoom);
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate before: [L:%d T:%d W:%d H:%d]\n", n.left, n.top, n.width, n.height);
    int32_t nw, nh, cx = n.left + (n.width >> 1), cy = n.top + (n.height >> 1);
    if (zoom == 100) {
        if (n.width == kLargeEdge && n.height == kLargeEdge) {
            nw = nh = 648;
            cx = n.left + 108;
            cy = n.top + 108;
        } else {
            nw = 3 * n.width;
            nh = clear_bit0(3 * n.height);
        }
    } else {
        nw = nh = kSmallEdge;
    }
    // The width is limited to half the preview: a normal width of 300 would give 900 and becomes
    // 720 on a 1440 preview. This happens before placing, because the position depends on the
    // final width.
    if (nw > (w >> 1))
        nw = w >> 1;
    nw = clear_bit0(nw);
    // The height is not capped: a window taller than the preview starts
    // above it (the statistics block refuses such a window when it is set).
    h->win.cur.stEnlargeRect[0] = af_rect_t{place(cx, nw, w), place(cy, nh, ht), nw, nh};
    const af_rect_t &e = h->win.cur.stEnlargeRect[0];
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate after: [L:%d T:%d W:%d H:%d]\n", e.left, e.top, e.width, e.height);
}

void AFBigEnlargeRectEvaluate(int32_t w, int32_t ht, int32_t zoom, ST_AF_DATA_HANDLE *h)
{
    const af_rect_t n = h->win.cur.stNormalRect[0];
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate zoom:%d\n", zoom);
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate before: [L:%d T:%d W:%d H:%d]\n", n.left, n.top, n.width, n.height);
    int32_t nw, nh;
    if (zoom == 100) {
        // Tests for the two large default edges exactly. A touch window is 215 wide, so it misses
        // this case and is tripled to 645.
        if (n.width == kMidEdge || n.width == kLargeEdge) {
            nw = nh = 1080;
        } else {
            nw = 3 * n.width;
            nh = 3 * n.height;
        }
    } else {
        nw = nh = kSmallEdge;
    }
    // The size must be capped before the position is calculated, otherwise the far-border
    // correction below could give a negative start. On 1440x1080 with a centred 216 window, size
    // 1080 around row 541 gives top 1, and the bottom test then sets it to 0.
    if (nw > w)
        nw = w;
    if (nh > ht)
        nh = ht;
    const int32_t cx = n.left + (n.width >> 1), cy = n.top + (n.height >> 1);
    int32_t left = cx - (nw >> 1), top = cy - (nh >> 1);
    if (left < 0)
        left = 0;
    if (cx + (nw >> 1) >= w)
        left = w - nw;
    if (top < 0)
        top = 0;
    if (cy + (nh >> 1) >= ht)
        top = ht - nh;
    h->win.cur.stBigEnlargeRect[0] = af_rect_t{left, top, clear_bit0(nw), clear_bit0(nh)};
    const af_rect_t &e = h->win.cur.stBigEnlargeRect[0];
    ORU_LOGD("[smartAf]AFEnlargeRectEvaluate after: [L:%d T:%d W:%d H:%d]\n", e.left, e.top, e.width, e.height);
}

// Outside touch and night the output is not written, so it keeps the value of an earlier frame. At
// night the 480-pixel centre window is used only for normal windows of at least 216 on both sides
// and previews larger than 480; a 140 window is passed on unchanged.
void AFNightRectEvaluate(ST_AF_DATA_HANDLE *h, af_rect_t *out)
{
    const int32_t w = h->preview_width, ht = h->preview_height;
    const af_rect_t &n = h->win.cur.stNormalRect[0];
    if (h->eRelType == kTouch) {
        *out = n;
    } else if (h->iNightRectModify == 1) {
        if (n.width > 215 && n.height > 215 && w > kNightEdge && ht > kNightEdge)
            *out = af_rect_t{(w >> 1) - 239, (ht >> 1) - 239, kNightEdge, kNightEdge};
        else
            *out = n;
    }
}

// Works out the primary rectangles of all windows for one frame. The order matters: protection
// first, then the touch check, then the normal window, from which the enlarged and night windows
// and the touch zone are derived. Secondary rectangles are left to OruAFRectWindowMatch.
void OruAFRectProtectAndEvalue(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr)
        return;
    const int32_t w = h->preview_width, ht = h->preview_height;
    AFRectProtect(h);
    // A continuous run after a touch counts as its continuation when the re-fixed rectangle has
    // the same top as the kept one. The check uses a copy so that mFocusRect stays as it is, and
    // it must come before AFRectEvaluate, which reads TafToFirstCaf.
    if (type == 1 && h->LastFocusAfType == kTouch) {
        af_rect_t r = h->mFocusRect;
        AFCenterFixedRect(&r, h);
        if (r.top == h->stTafRect.top) {
            h->TafToFirstCaf = 1;
            h->stTafRect = r;
        }
        ORU_LOGD("[smartAf]AFRectCheckAndProtected: TafToFirstCaf = %d\n", h->TafToFirstCaf);
    }
    AFRectEvaluate(type, h);
    AFSetCenterRect(h);
    AFZoneRectEvaluate(h);
    AFEnlargeRectEvaluate(w, ht, h->iZoom, h);
    AFBigEnlargeRectEvaluate(w, ht, h->iZoom, h);
    AFNightRectEvaluate(h, &h->win.cur.stNightRect[0]);
    // Debug record of each flow: normal, scaled and enlarged window.
    for (int f = 0; f < ORU_FLOWS; f++) {
        // The record shows the window that is really in use: night window, normal window or, with
        // priority, the flow's own locked face.
        af_rect_t s = (h->eRelType == 1 && h->iNightRectModify == 1) ? h->win.cur.stNightRect[0] : h->win.cur.stNormalRect[0];
        if (h->face.bFaceMoveToHold == 1)
            s = h->face.stNormalFaceLock[f];
        oru_debug_record_t &d = h->debugRecord[f];
        d.evalWin = h->win.cur.stNormalRect[0];
        // Rescales the preview coordinates for the record and rounds the sizes down to multiples
        // of 4: a width of 360 becomes 238 and then 236, a height of 360 becomes 240.
        d.focusWin.left = static_cast<int32_t>(static_cast<float>(static_cast<uint32_t>(s.left)) * 0.6634416f);
        d.focusWin.top = static_cast<int32_t>(static_cast<float>(static_cast<uint32_t>(s.top)) * 0.6666667f);
        d.focusWin.width = static_cast<int32_t>(static_cast<float>(static_cast<uint32_t>(s.width)) * 0.6634416f) & ~3;
        d.focusWin.height =
            static_cast<int32_t>(static_cast<float>(static_cast<uint32_t>(s.height)) * 0.6666667f) & ~3;
        d.enlargeRect = h->win.cur.stEnlargeRect[0];
    }
    const af_rect_t &n = h->win.cur.stNormalRect[0];
    ORU_LOGD("[smartAf]AFRectCheckAndProtected: stNormalRect[%d, %d, %d, %d]\n", n.left, n.top, n.width, n.height);
}

// Posture offset of the flow's range start: the gravity sample goes to the
// debug record and offsetInit comes down by the tuning's offset, rounded
// down to a multiple of 16 (0 when it does not exceed the offset). Nothing
// calls it.
void OruAFGetPoseOffset(ST_AF_DATA_HANDLE *h, int flow)
{
    if (flow < 0 || flow >= ORU_FLOWS || h->af_ctrl[flow] == nullptr || h->af_ctrl[flow]->vcm_info == nullptr)
        return;
    for (int a = 0; a < 3; a++)
        h->debugRecord[flow].poseGsensor[a] = h->gsensor_xyz.xyz[0][a];
    vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
    // Held in 64 bits so that the subtraction cannot overflow, whatever the two 32-bit values are.
    const int64_t offset = h->vcm_info.iPosOffsetBase;
    const int64_t start = v->offsetInit;
    // For a start of 500 and an offset of 130 the difference 370 gives 23 whole steps of 16, so
    // the result is 368.
    v->offsetInit = start <= offset ? 0 : static_cast<int32_t>(((start - offset) / 16) * 16);
}
