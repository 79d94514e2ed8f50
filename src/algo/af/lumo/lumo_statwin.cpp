// Statistics windows of the single-camera core: FV windows (device slot 57),
// filter operators (slot 63) and the histogram window (slot 64).
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

void set5(int32_t *dst, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    dst[0] = a;
    dst[1] = b;
    dst[2] = c;
    dst[3] = d;
    dst[4] = e;
}

// An empty device slot returns -1, so callers treat it like a failed device call. h->afdevice
// itself is used unchecked and must be set before an operator is configured.
int set_algo_config(ST_AF_DATA_HANDLE *h, const AFFilterConfig *cfg)
{
    ZelAFDeviceImpl *d = h->afdevice;
    return d->af_set_algo_config != nullptr ? d->af_set_algo_config(d, h->flow, cfg) : -1;
}

// Same contract as set_algo_config: -1 for an empty slot, otherwise the device's own result, where
// callers take 0 as success.
int set_hist_window(ST_AF_DATA_HANDLE *h, const af_rect_t *rect)
{
    ZelAFDeviceImpl *d = h->afdevice;
    return d->af_set_hist_window != nullptr ? d->af_set_hist_window(d, h->flow, rect) : -1;
}

// pRectUsed overrides the embedded rect_used when it is set. Callers copy the result by value, so
// the rectangle they program and the one they store afterwards hold the same numbers.
const af_rect_t *rect_in_use(ST_AF_DATA_HANDLE *h)
{
    return h->pRectUsed != nullptr ? h->pRectUsed : &h->rect_used;
}

// Square zone window of the given side centred on (cx, cy), as window 2.
int set_zone(ST_AF_DATA_HANDLE *h, int32_t cx, int32_t cy, int32_t side)
{
    // Half the side comes off the centre on both axes: centre (640, 360) with side 120 gives left
    // 580 and top 300.
    const af_rect_t zone = {cx - (side >> 1), cy - (side >> 1), side, side};
    // Stored before the device call, so stZoneWin2 holds the requested zone even when the call
    // fails. stNormalWin1 differs: it is written after its window was accepted.
    h->stZoneWin2 = zone;
    return lumo_dev_set_stat_area(h, &zone, 2);
}

}  // namespace

// Within each operator one row of the x pair sums to 0 and the other to 256 or 255, and the y pair
// holds the same two rows swapped. In case 3, 64 + 64 + 0 - 64 - 64 = 0 and 5 * 51 = 255. The
// zero-sum row cancels a constant input, so keep the sums when changing taps.
void LumoAFConfigArithmetic(zel_afcore_t *core, AFFilterConfig *c, int32_t idx)
{
    (void)core;
    LUMO_LOGI("AFConfigArithmetic  iIndex =%d\n", idx);
    if (c == nullptr)
        return;  // no configuration to fill: writing it would dereference null
    switch (idx) {
    // Both indices share the taps; square_en is the sole difference between them.
    case 0:
    case 2:
        set5(c->filter_x_h, 0, 64, 128, 64, 0);
        set5(c->filter_x_v, 0, -128, 0, 128, 0);
        set5(c->filter_y_h, 0, -128, 0, 128, 0);
        set5(c->filter_y_v, 0, 64, 128, 64, 0);
        c->square_en = idx == 0 ? 1 : 0;
        break;
    case 3:
        set5(c->filter_x_h, 64, 64, 0, -64, -64);
        set5(c->filter_x_v, 51, 51, 51, 51, 51);
        set5(c->filter_y_h, 51, 51, 51, 51, 51);
        set5(c->filter_y_v, 64, 64, 0, -64, -64);
        c->square_en = 1;
        break;
    case 4:
        set5(c->filter_x_h, 64, -64, 0, -64, 64);
        set5(c->filter_x_v, 51, 51, 51, 51, 51);
        set5(c->filter_y_h, 51, 51, 51, 51, 51);
        set5(c->filter_y_v, 64, -64, 0, -64, 64);
        c->square_en = 0;
        break;
    case 6:
        set5(c->filter_x_h, 128, 0, 0, 0, -128);
        set5(c->filter_x_v, 51, 51, 51, 51, 51);
        set5(c->filter_y_h, 51, 51, 51, 51, 51);
        set5(c->filter_y_v, 128, 0, 0, 0, -128);
        c->square_en = 1;
        break;
    default:
        return;  // 1, 5 and above 6 leave the configuration as it is
    }
    // Reached by the handled indices alone, since the default case returns before it.
    c->grad_direction = 0;
    c->thld_en = 0;
    c->thld = 0;
    c->fdog_dog = 1;
    c->hist_shift = 7;
}

// Programs the FV window, the operator and the histogram window in that order and stops at the
// first failure. Steps already done are not rolled back, so after -1 the device may hold the new
// window with the old operator. rect must not be null: the log reads it first.
int LumoAFSetWindow(zel_afcore_t *core, const af_rect_t *rect, int32_t window, int32_t operatorIndex)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LUMO_LOGI("[smartAf]AFSetWindow: Rect %d %d %d %d\n", rect->left, rect->top, rect->width, rect->height);
    if (lumo_dev_set_stat_area(h, rect, window) != 0) {
        LUMO_LOGE("[smartAf]AFSetWindow: err in af_set_stat_area\n");
        return -1;
    }
    AFFilterConfig cfg;
    // LumoAFConfigArithmetic leaves the structure untouched for some indices. Without the clear,
    // such an index would send uninitialised stack bytes to the device; with it, the configuration
    // sent is all zeros.
    memset(&cfg, 0, sizeof(cfg));
    LumoAFConfigArithmetic(core, &cfg, operatorIndex);
    if (set_algo_config(h, &cfg) != 0) {
        LUMO_LOGE("[smartAf]AFSetWindow: err in af_set_algo_config\n");
        return -1;
    }
    if (set_hist_window(h, rect) != 0) {
        LUMO_LOGE("[smartAf]AFSetWindow: err in af_set_hist_window\n");
        return -1;
    }
    return 0;
}

// Moves the histogram window and leaves the FV window and the operator as they were last
// programmed.
int LumoAFOnlySetWindowInAdjust(zel_afcore_t *core, const af_rect_t *rect)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (set_hist_window(h, rect) != 0) {
        LUMO_LOGE("[smartAf]AFOnlySetWindowInAdjust: err in af_set_hist_window\n");
        return -1;
    }
    return 0;
}

// Changes the operator without touching either window; the device call takes the flow and no
// window number.
int LumoAFOnlySetOperatorAdjust(zel_afcore_t *core, int32_t operatorIndex)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    AFFilterConfig cfg;
    memset(&cfg, 0, sizeof(cfg));
    LumoAFConfigArithmetic(core, &cfg, operatorIndex);
    if (set_algo_config(h, &cfg) != 0) {
        LUMO_LOGE("[smartAf]AFOnlySetOperatorAdjust: err in af_set_algo_config\n");
        return -1;
    }
    return 0;
}

// relType 1 programs rect_night as window 4, relType 2 the rectangle in use as window 1. Other
// types program nothing and still return 0, so success does not prove that a window was set.
// Failure puts MStage at 5, and stNormalWin1 keeps its former value.
int AFNightConfigWindow(zel_afcore_t *core, int32_t relType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (relType == 1) {
        if (LumoAFSetWindow(core, &h->rect_night, 4, 3) != 0) {
            LUMO_LOGE("[smartAf]: AFNightConfigWindow CAF Night ERR\n");
            h->MStage = 5;
            return -1;
        }
        h->stNormalWin1 = h->rect_night;
        LUMO_LOGI("[smartAf]: AFNightConfigWindow CAF Night\n");
    } else if (relType == 2) {
        const af_rect_t r = *rect_in_use(h);
        if (LumoAFSetWindow(core, &r, 1, 3) != 0) {
            LUMO_LOGE("[smartAf]: AFNightConfigWindow TAF Night ERR\n");
            h->MStage = 5;
            return -1;
        }
        h->stNormalWin1 = r;
        LUMO_LOGI("[smartAf]: AFNightConfigWindow TAF Night\n");
    }
    return 0;
}

int AFDayConfigWindow(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const af_rect_t r = *rect_in_use(h);
    if (LumoAFSetWindow(core, &r, 1, 3) != 0) {
        LUMO_LOGE("[smartAf]: AFDayConfigWindow ERR\n");
        h->MStage = 5;
        return -1;
    }
    h->stNormalWin1 = r;
    LUMO_LOGI("[smartAf]: AFDayConfigWindow Normal\n");
    return 0;
}

int AFEnlargeConfigWindow(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // The second area is not attempted when the first one fails.
    if (lumo_dev_set_stat_area(h, &h->stLargeWin3, 3) != 0 || lumo_dev_set_stat_area(h, &h->stEnlargeRect, 8) != 0) {
        LUMO_LOGE("[smartAf]: AFDayConfigWindow Enlarge ERR\n");
        h->MStage = 5;
        return -1;
    }
    return 0;
}

// relType 1 centres a zone of side 120 on the preview; other types centre one of side 72 on the
// rectangle in use. With left 100 and width 200 the centre is x = 200, so the zone starts at 164.
int AFZoneNightConfigWindow(zel_afcore_t *core, int32_t relType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    int r;
    if (relType == 1) {
        r = set_zone(h, h->preview_width >> 1, h->preview_height >> 1, 120);
        if (r == 0)
            LUMO_LOGI("[smartAf]AFZoneNightConfigWindow: CAF zone\n");
        else
            LUMO_LOGE("[smartAf]AFZoneNightConfigWindow: CAF ERR\n");
    } else {
        const af_rect_t u = *rect_in_use(h);
        r = set_zone(h, u.left + (u.width >> 1), u.top + (u.height >> 1), 72);
        if (r == 0)
            LUMO_LOGI("[smartAf]AFZoneNightConfigWindow: TAF zone\n");
        else
            LUMO_LOGE("[smartAf]AFZoneNightConfigWindow: TAF ERR\n");
    }
    if (r != 0) {
        h->MStage = 5;
        return -1;
    }
    return 0;
}

// Both branches use side 72; relType decides the centre, not the size.
int AFZoneDayConfigWindow(zel_afcore_t *core, int32_t relType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    int r;
    if (relType == 1) {
        LUMO_LOGI("[smartAf]AFZoneDayConfigWindow: CAF\n");
        r = set_zone(h, h->preview_width >> 1, h->preview_height >> 1, 72);
    } else {
        LUMO_LOGI("[smartAf]AFZoneDayConfigWindow: TAF\n");
        const af_rect_t u = *rect_in_use(h);
        r = set_zone(h, u.left + (u.width >> 1), u.top + (u.height >> 1), 72);
    }
    if (r != 0) {
        LUMO_LOGE("[smartAf]AFZoneDayConfigWindow: zone ERR\n");
        h->MStage = 5;
        return -1;
    }
    LUMO_LOGI("[smartAf]AFZoneDayConfigWindow: normal zone\n");
    return 0;
}

// Chooses the face windows or the main, enlarged and zone windows. The first failure ends the
// sequence with -1 and MStage 5, which the non-face helpers set themselves. The skip-frame count
// is then not touched.
int AFContrastSetWindow(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    lumo_face_state_t &f = h->face;
    if (f.bFaceDetect == 1) {
        AFClearContrastArray(h->flow, core);
        if (LumoAFSetWindow(core, &f.stFaceLockRect, 1, 3) != 0) {
            h->MStage = 5;
            return -1;
        }
        if (lumo_dev_set_stat_area(h, &f.faceBigWin, 3) != 0) {
            LUMO_LOGE("[smartAf]: AFFaceConfigWindow Enlarge ERR\n");
            h->MStage = 5;
            return -1;
        }
        if (lumo_dev_set_stat_area(h, &f.stFaceLandmarkRect, 7) != 0) {
            LUMO_LOGE("[smartAf]: AFFaceConfigWindow landmark ERR\n");
            h->MStage = 5;
            return -1;
        }
        // The three face rectangles are recorded together, after the device has accepted all of
        // them, so a partial failure leaves the previous records.
        h->stNormalWin1 = f.stFaceLockRect;
        h->stFaceEnlargeWin = f.faceBigWin;
        h->stFaceLandmarkWin = f.stFaceLandmarkRect;
    } else {
        // iNightRectModify selects the night or day variant for the main window and again for the
        // zone; the enlarged windows between them are common to both.
        const int main = h->iNightRectModify == 1 ? AFNightConfigWindow(core, h->eRelType) : AFDayConfigWindow(core);
        if (main != 0)
            return -1;
        if (AFEnlargeConfigWindow(core) != 0)
            return -1;
        const int zone = h->iNightRectModify == 1 ? AFZoneNightConfigWindow(core, h->eRelType)
                                                  : AFZoneDayConfigWindow(core, h->eRelType);
        if (zone != 0)
            return -1;
        LUMO_LOGD("[smartAf]:AFContrastSetWindow zone[%d %d %d %d]\n", h->stZoneWin2.left, h->stZoneWin2.top,
                  h->stZoneWin2.width, h->stZoneWin2.height);
    }
    // Both branches need bFirstTrigger at 0. With iRangeOption 2 the count is 1 unless eRelType is
    // 2, with or without a face; otherwise it is 3 and a detected face rules it out. In the
    // remaining cases the earlier count stays.
    if (h->vcm_info.iRangeOption == 2) {
        if (h->bFirstTrigger == 0 && h->eRelType != 2)
            h->pd.iSetParaSkipFrames = 1;
    } else if (h->bFirstTrigger == 0 && f.bFaceDetect == 0) {
        h->pd.iSetParaSkipFrames = 3;
    }
    return 0;
}

}  // namespace lumo
