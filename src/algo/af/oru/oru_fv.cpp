// Focus-value acquisition of the dual-camera core.
#include "algo/af/oru/oru_fv.h"

#include <cstring>

#include "algo/af/oru/oru_log.h"

namespace {
// The shift scales the sum up before the integer division, so small quotients keep some precision:
// a sum of 1000 over an area of 300 gives 3 unshifted but 16000 / 300 = 53 with the shift of 4.
constexpr int kShiftPlain = 4, kShiftLarge = 8, kShiftPointLight = 11;

// Raw area of a preview rectangle into *area; false when the conversion
// fails, which leaves the raw rectangle empty (area 0).
bool raw_area(ST_AF_DATA_HANDLE *h, const af_rect_t &r, int64_t *area)
{
    ZelAFDeviceImpl *d = h->afdevice;
    af_rect_t raw = {0, 0, 0, 0};
    // The tests run left to right, so the callback is reached only through valid pointers. A
    // missing device or callback counts as a failed conversion, and 0 is the callback's success
    // value.
    const bool ok = d != nullptr && d->af_yuvrect_to_rawrect != nullptr && d->af_yuvrect_to_rawrect(d, &r, &raw) == 0;
    *area = ok ? static_cast<int64_t>(raw.width) * raw.height : 0;
    return ok;
}

// Area of a window of the day, night or enlarged path; a failed conversion
// logs the same line in each, under the name of the path's operation (`op`).
bool path_area(ST_AF_DATA_HANDLE *h, const af_rect_t &r, const char *op, int64_t *area)
{
    if (raw_area(h, r, area))
        return true;
    ORU_LOGE_AT(op, "[smartAf]AFFocusProcess: err in AFGetNightISPData\n");
    return false;
}

// A raw area past 32 bits would wrap (to a wrong divisor, or to 0 and a
// division by zero); it is held at the largest 32-bit area.
int32_t area32(int64_t a)
{
    // Only the upper end is held, so 3,000,000,000 becomes 2,147,483,647. The callers in this file
    // refuse areas below 1 before they normalise.
    return a > INT32_MAX ? INT32_MAX : static_cast<int32_t>(a);
}

// Reads the copied sums, so OruAFGetOrigFvData must have succeeded for this flow first. Neither
// index is checked: flow must be 0 or 1 and window 0 to 8, the size of uiFvNorm.
void norm(ST_AF_DATA_HANDLE *h, int flow, int window, int shift, int64_t area)
{
    oru_stat_t &s = h->stStat[flow];
    s.uiFvNorm[window] = oru_fv_normalise(s.ullFv[window], shift, area32(area));
}

// Main and zone windows of the current code (1, 2) and of the following one (5, 6).
void norm_main_zone(ST_AF_DATA_HANDLE *h, int flow, int shift, int64_t main, int64_t zone, int64_t main_next,
                    int64_t zone_next)
{
    // One shift for all four keeps the current and following windows on the same scale.
    norm(h, flow, 1, shift, main);
    norm(h, flow, 2, shift, zone);
    norm(h, flow, 5, shift, main_next);
    norm(h, flow, 6, shift, zone_next);
}

bool point_light(const ST_AF_DATA_HANDLE *h, int flow)
{
    return h->stFocusBlock[flow].point_light_Flag == 1;
}
}  // namespace

uint32_t oru_fv_normalise(uint64_t sum, int shift, int32_t area)
{
    // (an area of 0 would divide by zero)
    if (area <= 0)
        return 0;
    // A sum past 2^(64 - shift) or a quotient past 32 bits saturates: cut to its
    // low bits it would be a far smaller, wrong focus value.
    if (sum > (UINT64_MAX >> shift))
        return UINT32_MAX;
    // The guard above ensures that the shift drops no high bits. The division truncates: sum
    // 1,000,000, shift 4 and area 30,000 give 16,000,000 / 30,000 = 533.
    const uint64_t q = (sum << shift) / static_cast<uint64_t>(area);
    // With shift 4 and area 1, a sum of 2^28 gives 2^32, one past the range, and is held at
    // UINT32_MAX.
    return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
}

// Neither h nor flow is checked here; the entry points do that before calling. On failure the
// copy, the histogram and pStatArea keep what the last successful call stored.
int OruAFGetOrigFvData(int flow, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    oru_stat_t &s = h->stStat[flow];
    void *area = nullptr;
    // A success without an area would copy from NULL.
    if (d == nullptr || d->af_get_stat_data == nullptr || d->af_get_stat_data(d, flow, &area, ORU_STAT_BYTES) != 0 ||
        area == nullptr)
        return -1;
    s.pStatArea = area;
    // ullFv has 46 words of 8 bytes, exactly the 368 bytes copied; changing either size alone
    // would overrun or leave a stale tail.
    std::memcpy(s.ullFv, area, ORU_STAT_BYTES);
    static_assert(ORU_STAT_HIST_OFFSET + sizeof h->stStatCopy[0].g_hist <= ORU_STAT_BYTES, "histogram in the area");
    // Byte 108 is not a multiple of 8, so the histogram starts in the middle of ullFv[13] and has
    // to be addressed by bytes. Its 32 words end at byte 236.
    std::memcpy(h->stStatCopy[flow].g_hist, reinterpret_cast<const uint8_t *>(s.ullFv) + ORU_STAT_HIST_OFFSET,
                sizeof h->stStatCopy[flow].g_hist);
    return 0;
}

// All four areas are converted and judged before the first value is written, so a failure leaves
// the flow's earlier uiFvNorm entries untouched.
int AFGetDayISPData(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &n0 = h->stNormalRectCurr[flow][0], &n1 = h->stNormalRectCurr[flow][1];
    ORU_LOGD("test_%d: GetISPData stNormalRectCurr[%d, %d, %d, %d]\n", flow, n0.left, n0.top, n0.width, n0.height);
    // The number in each name is the statistics window whose sum the area will divide.
    int64_t a1 = 0, a2 = 0;
    if (!path_area(h, n0, __func__, &a1) || !path_area(h, h->stZoneRectCurr[flow][0], __func__, &a2))
        return -1;
    // A conversion can succeed and still yield an empty rectangle, which is no usable divisor.
    if (a1 < 1 || a2 < 1) {
        ORU_LOGE("[smartAf]err in AFGetDayISPData: [%d], iResize = %d iZonSize = %d\n", flow, (int)a1, (int)a2);
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDayISPData: [%d], iResize = %d iZonSize = %d\n", flow, (int)a1, (int)a2);
    ORU_LOGD("test_%d: GetISPData stNormalRectNext[%d, %d, %d, %d]\n", flow, n1.left, n1.top, n1.width, n1.height);
    int64_t a5 = 0, a6 = 0;
    if (!path_area(h, n1, __func__, &a5) || !path_area(h, h->stZoneRectCurr[flow][1], __func__, &a6))
        return -1;
    if (a5 < 1 || a6 < 1) {
        ORU_LOGE("[smartAf]err in AFGetDayISPData: [%d], iResize_next = %d iResize_zone_next = %d\n", flow, (int)a5,
                 (int)a6);
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDayISPData: [%d], iResize_next = %d iResize_zone_next = %d\n", flow, (int)a5, (int)a6);
    int shift = kShiftPlain;
    if (point_light(h, flow)) {
        // Shift 11 makes values 2^7 = 128 times larger than shift 4, so focus values taken with
        // and without point light are not directly comparable.
        shift = kShiftPointLight;
        ORU_LOGD("[smartAf]AFGetDayISPData: Day point light\n");
    } else {
        ORU_LOGD("[smartAf]AFGetDayISPData: Day normal\n");
    }
    norm_main_zone(h, flow, shift, a1, a2, a5, a6);
    return 0;
}

int AFGetNightISPData(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // Each set: normal, zone and (continuous AF) night window, converted in
    // that order; the night window's area is judged first.
    int64_t a1 = 0, a2 = 0, an = 1;
    if (!path_area(h, h->stNormalRectCurr[flow][0], __func__, &a1) ||
        !path_area(h, h->stZoneRectCurr[flow][0], __func__, &a2) ||
        (type == 1 && !path_area(h, h->stNightRectCurr[flow][0], __func__, &an)))
        return -1;
    // Outside type 1 the night window is not converted and `an` keeps its initial 1, so this test
    // can fail only for type 1.
    if (an < 1) {
        ORU_LOGE("[smartAf]AFGetNightISPData: iNightSize = %d\n", (int)an);
        return -1;
    }
    if (a1 < 1 || a2 < 1) {
        ORU_LOGE("[smartAf]AFGetNightISPData: iResize = %d iZonSize = %d\n", (int)a1, (int)a2);
        return -1;
    }
    int64_t a5 = 0, a6 = 0, an5 = 1;
    if (!path_area(h, h->stNormalRectCurr[flow][1], __func__, &a5) ||
        !path_area(h, h->stZoneRectCurr[flow][1], __func__, &a6) ||
        (type == 1 && !path_area(h, h->stNightRectCurr[flow][1], __func__, &an5)))
        return -1;
    if (an5 < 1) {
        ORU_LOGE("[smartAf]AFGetNightISPData: iResize_night_next= %d\n", (int)an5);
        return -1;
    }
    if (a5 < 1 || a6 < 1) {
        ORU_LOGE("[smartAf]AFGetNightISPData: iResize_next = %d iResize_zone_next = %d\n", (int)a5, (int)a6);
        return -1;
    }
    const bool pl = point_light(h, flow);
    int shift = kShiftPlain;
    // Type 1 replaces these two divisors with the night window's areas; the zone windows are
    // divided by their own areas for every type.
    int64_t d1 = a1, d5 = a5;
    if (type == 1) {
        d1 = an;
        d5 = an5;
        shift = pl ? kShiftPointLight : kShiftPlain;
        if (pl)
            ORU_LOGD("[smartAf]AFGetNightISPData: CAF night point light\n");
        else
            ORU_LOGD("[smartAf]AFGetNightISPData: CAF night\n");
    } else if (type == 2 && pl) {
        shift = kShiftPointLight;
        ORU_LOGD("[smartAf]AFGetNightISPData: TAF night and point light\n");
    } else {
        // Types other than 1 and 2 also end here, and keep the shift of 4 even when the
        // point-light flag is set.
        ORU_LOGD("[smartAf]AFGetNightISPData: TAF night\n");
    }
    norm_main_zone(h, flow, shift, d1, a2, d5, a6);
    return 0;
}

// The four windows must be valid even when enlarge_flag is not 1; in that case nothing is written
// and entries 3, 4, 7 and 8 keep their earlier values.
int AFGetEnlargeISPData(int flow, ST_AF_DATA_HANDLE *h)
{
    const struct {
        const af_rect_t *rect;
        const char *text;
    } windows[4] = {{&h->stEnlargeRectCurr[flow][0], "iLargeSize"},
                    {&h->stBigEnlargeRectCurr[flow][0], "iBigLargeSize"},
                    {&h->stEnlargeRectCurr[flow][1], "iLargeSize_next"},
                    {&h->stBigEnlargeRectCurr[flow][1], "iBigLargeSize_next"}};
    int64_t a[4];
    for (int i = 0; i < 4; i++) {
        if (!path_area(h, *windows[i].rect, __func__, &a[i]))
            return -1;
        if (a[i] < 1) {
            ORU_LOGE("[smartAf]AFGetEnlargeISPData: %s = %d\n", windows[i].text, (int)a[i]);
            return -1;
        }
    }
    if (h->enlarge_flag[flow] == 1) {
        // The order must match the table above: entry 0 goes to window 3, entry 1 to 4, entry 2 to
        // 7 and entry 3 to 8.
        const int win[4] = {3, 4, 7, 8};
        for (int i = 0; i < 4; i++)
            norm(h, flow, win[i], kShiftLarge, a[i]);
        ORU_LOGD("[smartAf]AFGetEnlargeISPData: enlarge\n");
    }
    return 0;
}

int OruAFGetFaceFvData(int flow, ST_AF_DATA_HANDLE *h)
{
    if (OruAFGetOrigFvData(flow, h) != 0)
        return -1;
    // Failed conversions are logged one by one without returning; each leaves an area of 0, which
    // the joint test below then rejects.
    int64_t an = 0, al = 0, ac = 0;
    if (!raw_area(h, h->face.stNormalFaceLock[flow], &an))
        ORU_LOGE("[smartAf]AFFocusProcess: err in normal FaceWin FGetFaceISPData\n");
    if (!raw_area(h, h->face.stLargeFaceLock[flow], &al))
        ORU_LOGE("[smartAf]AFFocusProcess: err in large FaceWin AFGetFaceISPData\n");
    if (!raw_area(h, h->face.stThirdFaceLock[flow], &ac))
        ORU_LOGE("[smartAf]AFFocusProcess: err in center FaceWin FGetFaceISPData\n");
    if (an < 1 || al < 1 || ac < 1) {
        ORU_LOGE("[smartAf]OruAFGetFaceFvData: iResize %d, iLargeFaceSize %d, iCenterSize %d\n", (int)an, (int)al,
                 (int)ac);
        return -1;
    }
    // Only windows 1, 3 and 4 are refreshed in face mode; the other entries of uiFvNorm stay as
    // they were.
    norm(h, flow, 1, kShiftPlain, an);
    norm(h, flow, 3, kShiftLarge, al);
    norm(h, flow, 4, kShiftPlain, ac);
    const af_rect_t &n = h->face.stNormalFaceLock[flow], &l = h->face.stLargeFaceLock[flow], &c = h->face.stThirdFaceLock[flow];
    ORU_LOGD("OruAFGetFaceFvData : stLastConfigWin[w:%d, h:%d, l:%d, t:%d], stNormalFaceLock=[w:%d, h:%d, l:%d, t:%d], "
             "stLargeFaceLock=[w:%d, h:%d, l:%d, t:%d]\n",
             c.width, c.height, c.left, c.top, n.width, n.height, n.left, n.top, l.width, l.height, l.left, l.top);
    return 0;
}

int OruAFGetISPDATA(int flow, ST_AF_DATA_HANDLE *h)
{
    // A flow outside 0..1 would index past the per-flow statistics.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    // The face path fetches the statistics itself, so it branches off before the fetch below.
    if (h->face.bFaceMoveToHold == 1)
        return OruAFGetFaceFvData(flow, h);
    if (OruAFGetOrigFvData(flow, h) != 0)
        return -1;
    const int ret = h->iNightRectModify == 1 ? AFGetNightISPData(flow, h->eRelType, h) : AFGetDayISPData(flow, h);
    if (ret != 0)
        return -1;
    // A failure here fails the whole call, although the day or night values have already been
    // stored.
    return AFGetEnlargeISPData(flow, h);
}

int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h)
{
    // The order matters: the fetch indexes per-flow arrays, so h and flow must be checked first.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS || OruAFGetOrigFvData(flow, h) != 0)
        return -1;
    const af_rect_t &t = h->stTriggerRect;
    // The raw area comes from a scale factor instead of the device's conversion. The cast
    // truncates: 101 x 51 at a scale of 0.5 is 2575.5 and becomes 2575, while a product below 1
    // becomes 0 and is refused.
    const int32_t area = static_cast<int32_t>(static_cast<float>(t.width) * static_cast<float>(t.height) *
                                              h->run.fAreaScale);
    if (area <= 0) {
        ORU_LOGE("OruAFGetTriggerFvData: iResize %d\n", area);
        return -1;
    }
    norm(h, flow, 0, kShiftPlain, area);
    return 0;
}

// Works like OruAFGetTriggerFvData, but with the flow's current normal window, and stores into
// entry 1, which the day, night and face paths also write.
int OruVAFGetIspDatA(int flow, ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS || OruAFGetOrigFvData(flow, h) != 0)
        return -1;
    const af_rect_t &n = h->stNormalRectCurr[flow][0];
    const int32_t area = static_cast<int32_t>(static_cast<float>(n.width) * static_cast<float>(n.height) *
                                              h->run.fAreaScale);
    if (area <= 0) {
        ORU_LOGE("[smartAf]OruVAFGetIspDatA: iResize %d.\n", area);
        return -1;
    }
    norm(h, flow, 1, kShiftPlain, area);
    return 0;
}
