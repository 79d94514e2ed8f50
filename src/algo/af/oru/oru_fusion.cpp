// Laser and depth fusion of the dual-camera core.
#include "algo/af/oru/oru_fusion.h"

#include <cmath>
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_peer.h"

namespace {
constexpr double kPi = 3.1415926;
constexpr int kMapW = 480, kMapH = 360;  // depth map elements, row stride kMapW
constexpr float kMaxLaserMm = 1200.0f;
constexpr float kMinReflectance = 5.0f;

// Multiplied by a distance, the result gives the half-width seen at that distance. A full angle of
// 60 degrees gives tan 30, about 0.577, so 1000 units away the view reaches 577 units to each
// side.
double half_angle_tan(float fov_deg)
{
    const double a = static_cast<double>(fov_deg) * 0.5 * kPi / 180.0;
    return std::sin(a) / std::cos(a);
}

// A point lies in the ellipse of foci f1, f2 and length l when its two focal
// distances, added in double precision, truncate to l or less.
bool inside_ellipse(int x, int y, oru_point_t f1, oru_point_t f2, int l)
{
    // The coordinates become double before the subtraction, so neither the differences nor their
    // squares can overflow an int.
    const double x1 = static_cast<double>(x) - f1.x, y1 = static_cast<double>(y) - f1.y;
    const double x2 = static_cast<double>(x) - f2.x, y2 = static_cast<double>(y) - f2.y;
    return static_cast<int64_t>(oru_sqrt(x1 * x1 + y1 * y1) + oru_sqrt(x2 * x2 + y2 * y2)) <= l;
}

void count_row_in_ellipse(int y, oru_point_t c, const af_rect_t *rect, oru_point_t f1, oru_point_t f2, int l,
                          int *count)
{
    const int x0 = c.x - rect->width / 2;
    for (int i = 0; i < rect->width; i++)
        *count += inside_ellipse(x0 + i, y, f1, f2, l) ? 1 : 0;
}

// The reading is unusable whatever the overlap (rules shared by both confidences).
bool laser_refused(const oru_laser_result_t &l, int video_mode, bool near_rule)
{
    // A zero status counts as a good reading throughout this code. The tests go from cheap
    // absolute limits to the computed reflectance, and the first hit refuses the reading.
    const float d = l.dist;
    const int32_t r = l.response;
    if (l.rangeStatus != 0 || d >= kMaxLaserMm || (d < 70.0f && r > 300000))
        return true;
    // Only the current-reading confidence asks for this rule. The averaged one passes false, so a
    // weak average below 30 can still get through to the reflectance test.
    if (near_rule && d < 30.0f && r < 100000)
        return true;
    if (r >= 50000 && d < 50.0f && video_mode == 4)
        return true;
    // A zero fourth value makes the factor 0, which is below the minimum, so such a reading is
    // refused here rather than divided by.
    return AFCheckReflactanceFactor(r, l.fourth, d, 0) < kMinReflectance;
}

// Logs as the conversion operation (`op`) that called it.
void dist_to_code(ST_AF_DATA_HANDLE *h, float dist, int flow, uint16_t *out, const char *op)
{
    const vcm_info_t *v = h->af_ctrl[flow] != nullptr ? h->af_ctrl[flow]->vcm_info : nullptr;
    // The output keeps its earlier value in this case, so a caller cannot take the code as fresh
    // for a flow without a record.
    if (v == nullptr)  // no af_ctrl record from the init: no code range to read
        return;
    uint16_t code = 0;
    int32_t c;
    // A failed conversion withdraws trust in the laser for the whole frame, even when the mixed
    // distance was being converted, and falls back to the low end of the lens range.
    if (OruAFTransDepthToCode(dist, h, flow, &code) != 0) {
        ORU_LOGE_AT(op, "[smartAf]OruAFTransDepthToCode %d error\n", flow);
        h->iLaserConfidence = 0;
        c = v->offsetInit;
    } else {
        c = code;
    }
    // The clamp is done in 32 bits before narrowing to uint16_t. The lower limit comes last, so
    // the result is never below offsetInit.
    if (c > v->fullRange)
        c = v->fullRange;
    if (c < v->offsetInit)
        c = v->offsetInit;
    *out = static_cast<uint16_t>(c);
}

// Copies the entries whose keep flag is set to the front; returns their count.
int compact(int32_t *a, int32_t *b, int32_t *c, const bool *keep, int n)
{
    // The write index k never passes the read index i, so the arrays can be packed in place
    // without losing an unread entry. Entries from k onward keep stale values, and callers must
    // use the returned count.
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (!keep[i])
            continue;
        a[k] = a[i];
        b[k] = b[i];
        if (c != nullptr)
            c[k] = c[i];
        k++;
    }
    return k;
}

// Slides a window of three over the flags. 1,1,0,1,1,0 passes since each window holds two valid
// readings; 1,0,0,1 fails on its first window. With fewer than three entries there is no window
// and the answer is true.
bool window_valid(const bool *valid, int n)
{
    for (int i = 0; i + 2 < n; i++)
        if (static_cast<int>(valid[i]) + valid[i + 1] + valid[i + 2] < 2)
            return false;
    return true;
}

// Validation shared by the laser and the depth map: short runs keep what is
// valid when at most one reading of three is lost; longer runs need two valid
// readings in every three consecutive ones.
int check_valid(int32_t *a, int32_t *b, int32_t *c, const bool *valid, int n, int32_t *count)
{
    int kept = 0;
    for (int i = 0; i < n; i++)
        kept += valid[i] ? 1 : 0;
    int ok = 0;
    // Two readings must both be valid, three may lose one, and a single reading is refused even
    // when valid. On refusal the arrays stay unpacked, although *count still reports how many were
    // valid.
    if (n < 4) {
        if (kept == n && n > 1) {
            ok = 1;
        } else if (kept == 2 && n == 3) {
            compact(a, b, c, valid, n);
            ok = 1;
        }
    } else if (window_valid(valid, n)) {
        compact(a, b, c, valid, n);
        ok = 1;
    }
    *count = kept;
    return ok;
}

// Needs n of at least 1, because v[0] seeds both extremes; callers test for an empty list first.
// The sum is 64 bits wide so that adding many 32-bit values cannot overflow.
void min_max(const int32_t *v, int n, int32_t *mn, int32_t *mx, int64_t *sum)
{
    *mn = *mx = v[0];
    *sum = 0;
    for (int i = 0; i < n; i++) {
        if (v[i] < *mn)
            *mn = v[i];
        if (v[i] > *mx)
            *mx = v[i];
        *sum += v[i];
    }
}

// The per-run records hold 60 entries; a step count beyond them would read
// past the records.
int run_count(const ST_AF_DATA_HANDLE *h)
{
    // This bound also protects the fixed-size flag arrays in LaserCheckValid and DmapCheckValid,
    // which index by n without a check of their own.
    const int n = h->trip[0].step_cnt;
    return n < 0 ? 0 : (n > AF_CURVE_POINTS ? AF_CURVE_POINTS : n);
}
}  // namespace

double oru_sqrt(double x)
{
    // Written as a negated comparison so that a NaN also ends here instead of running through the
    // loop.
    if (!(x > 0.0))
        return 0.0;
    if (x > 1.0e300)
        return x;
    // The start lies at or above the root, from where Newton steps only descend. For 9 the values
    // go 9, 5, 3.4, 3.02 and on towards 3.
    double y = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 200; i++) {
        const double next = 0.5 * (y + x / y);
        // Once rounding stops the descent, y is as close as this iteration gets, so the loop ends.
        if (next >= y)
            break;
        y = next;
    }
    return y;
}

// Gathers the frame's raw laser fields into stLaserInfo, which the overlap, current confidence and
// laser code conversions read. It must therefore run before them, or they work on the previous
// reading.
void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h)
{
    h->stLaserInfo.dist = h->laserDist;
    h->stLaserInfo.rangeStatus = h->rangeStatus;
    h->stLaserInfo.response = h->laserRtn;
    h->stLaserInfo.fourth = h->laserFourth;
}

// Gives the rectangle's centre relative to the laser spot, with y pointing up. In a 4000 x 3000
// raw image a rectangle centred on (2000, 1500) yields (-off_x, off_y), the same point
// AFGetLaserOverlapRect uses when it has no rectangle to refer to.
void AFCalRectCenterInRaw(const ST_AF_DATA_HANDLE *h, const af_rect_t *raw, oru_point_t *out, int off_x, int off_y)
{
    const int cx = raw->left + (raw->width >> 1), cy = raw->top + (raw->height >> 1);
    out->x = cx - (h->raw_width >> 1) - off_x;
    out->y = (h->raw_height >> 1) + off_y - cy;
}

// As y points up in these coordinates, this is the upper edge of the rectangle.
void AFGetPixelCntsInEllipseOneRaw(oru_point_t c, const af_rect_t *rect, oru_point_t f1, oru_point_t f2, int l,
                                   int *count)
{
    count_row_in_ellipse(c.y + rect->height / 2, c, rect, f1, f2, l, count);
}

void AFGetPixelCntsInEllipseLastRaw(oru_point_t c, const af_rect_t *rect, oru_point_t f1, oru_point_t f2, int l,
                                    int *count)
{
    count_row_in_ellipse(c.y - rect->height / 2, c, rect, f1, f2, l, count);
}

// Estimates the percentage of the window covered by the spot, which sits at the origin. Only the
// top and bottom rows are counted and their mean stands for all rows: a 100 x 80 window with 60
// and 20 pixels inside gives 80 * 80 / 2 = 3200 of 8000, or 40.
float AFCalOverlapRatio(oru_point_t p, int a, int b, const af_rect_t *raw, const ST_AF_DATA_HANDLE *)
{
    if (a < 1 || b < 1)
        return 0.0f;
    const int w = raw->width, ht = raw->height;
    // Half-axes of 50 and 30 give foci 40 from the centre and a focal sum of 100. The squares are
    // taken in double to avoid integer overflow.
    const int f = static_cast<int>(oru_sqrt(std::fabs(static_cast<double>(a) * a - static_cast<double>(b) * b)));
    const int l = 2 * (a > b ? a : b);
    const oru_point_t f1 = {-f, 0}, f2 = {f, 0};
    const int x0 = p.x - w / 2, x1 = p.x + w / 2, y0 = p.y - ht / 2, y1 = p.y + ht / 2;
    // An ellipse is convex, so four corners inside mean the whole window is inside and no counting
    // is needed.
    if (inside_ellipse(x0, y0, f1, f2, l) && inside_ellipse(x1, y0, f1, f2, l) && inside_ellipse(x0, y1, f1, f2, l) &&
        inside_ellipse(x1, y1, f1, f2, l))
        return 100.0f;
    int m1 = 0, m2 = 0;
    AFGetPixelCntsInEllipseOneRaw(p, raw, f1, f2, l, &m1);
    AFGetPixelCntsInEllipseLastRaw(p, raw, f1, f2, l, &m2);
    const int64_t count = static_cast<int64_t>(ht) * (m1 + m2) / 2;
    const int64_t area = static_cast<int64_t>(w) * ht;
    // A window without area that is not wholly inside would divide by zero:
    // none of it is counted inside.
    if (area == 0)
        return 0.0f;
    return 100.0f * static_cast<float>(count) / static_cast<float>(area);
}

// Projects the laser spot into raw pixels at the given distance and measures how it covers the
// focus window. It refreshes stTafRectInRaw on the way; the overlap flag, ratios and depth spread
// in run are written only after the last -1 return, so on failure they still hold earlier values.
int AFGetLaserOverlapRect(float distance, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    oru_run_words_t &r = h->run;
    // A tracked face decides the reference point and the ratios; only a face
    // rectangle with a width replaces the working window (and has its large
    // window converted).
    const bool face = h->face.bFaceDetect == 1;
    const bool face_rect = face && h->stRectOrig.width != 0;
    const af_rect_t work = face_rect ? h->stRectOrig : h->win.cur.stNormalRect[0];
    af_rect_t large_raw = {0, 0, 0, 0};
    if (d == nullptr || d->af_yuvrect_to_rawrect == nullptr)
        return -1;
    if (face_rect && d->af_yuvrect_to_rawrect(d, &h->faceBigWin, &large_raw) != 0) {
        ORU_LOGE("[smartAf]AFGetLaserOverlapRect: face large Rect af_yuvrect_to_rawrect is error\n");
        return -1;
    }
    if (d->af_yuvrect_to_rawrect(d, &work, &h->stTafRectInRaw) != 0) {
        ORU_LOGE("[smartAf]AFGetLaserOverlapRect: af_yuvrect_to_rawrect is error\n");
        return -1;
    }
    const int w = h->stTafRectInRaw.width, ht = h->stTafRectInRaw.height;
    // No distance (not a number, or infinitely far) has no spot either.
    if (!(h->ftLaserZOffset <= distance) || !std::isfinite(distance)) {
        ORU_LOGE("[smartAf]AFGetLaserOverlapRect: ftLasrDis is error\n");
        return -1;
    }
    // The camera's view is measured from the camera, so the laser's offset along the axis is taken
    // off first. The laser's own radius further down uses the full distance.
    const double reach = static_cast<double>(distance) - h->ftLaserZOffset;
    const float rx = static_cast<float>(reach * half_angle_tan(h->ftCamHFov));
    const float ry = static_cast<float>(reach * half_angle_tan(h->ftCamVFov));
    // These radii are divisors in the pixel conversion. A distance equal to the laser's offset
    // makes both zero and is caught here.
    if (rx < 1e-6f || ry < 1e-6f) {
        ORU_LOGE("[smartAf]AFGetLaserOverlapRect: ftXRadiusOfCAM or ftYRadiusOfCAM is error\n");
        return -1;
    }
    const float rl = static_cast<float>(static_cast<double>(distance) * half_angle_tan(h->ftLaserFov));
    const int hx = h->raw_width >> 1, hy = h->raw_height >> 1;
    // The laser's extent shortens its half-axes and moves the spot centre.
    const float ax = rl - 0.5f * h->ftLaserXCenter, ay = rl - 0.5f * h->ftLaserYCenter;
    const float ox = 0.5f * h->ftLaserXCenter + h->ftLaserXOffset, oy = 0.5f * h->ftLaserYCenter + h->ftLaserYOffset;
    // Lengths become pixels by the ratio of half the image size to the half-view at this distance.
    // With hx = 2000 and rx = 500, an offset of 10 becomes 40 pixels.
    const int off_x = static_cast<int>(hx * ox / rx), off_y = static_cast<int>(hy * oy / ry);
    const int rad_x = static_cast<int>(ax * hx / rx), rad_y = static_cast<int>(ay * hy / ry);

    // Without a rectangle to refer to, the reference is the image centre as seen from the spot,
    // hence the negated x offset and the y offset as it is.
    oru_point_t p = {-off_x, off_y}, pl = {0, 0};
    const bool rect_ref = h->eRelType == 2 || face;
    if (rect_ref)
        AFCalRectCenterInRaw(h, &h->stTafRectInRaw, &p, off_x, off_y);
    if (h->eRelType != 2 && face)
        AFCalRectCenterInRaw(h, &large_raw, &pl, off_x, off_y);

    int ref_x = hx, ref_y = hy;
    if (rect_ref) {
        ref_x = h->stTafRectInRaw.left + (w >> 1);
        ref_y = h->stTafRectInRaw.top + (ht >> 1);
    }
    const double dx = static_cast<double>(hx + off_x - ref_x), dy = static_cast<double>(hy + off_y - ref_y);
    const int dist = static_cast<int>(oru_sqrt(dx * dx + dy * dy));
    // The spot counts as touching the window when the centres are no farther apart than the larger
    // spot radius plus half the window's shorter side. Radii of 120 and 100 with a 400 x 300
    // window allow 120 + 150 = 270 pixels.
    const int reach_px = (rad_x > rad_y ? rad_x : rad_y) + (w < ht ? w : ht) / 2;
    r.iLaserOverlapFlag = dist <= reach_px ? 1 : 0;

    if (h->dmapData != nullptr && h->raw_width > 0) {
        const float s = static_cast<float>(h->raw_width) / 480.0f;
        // The sampled square has the larger spot radius as its side and is centred on the spot.
        // With a raw width of 4800 the scale is 10, so a radius of 400 gives a 40 x 40 square, and
        // a spot centre at column 2500 starts it at 250 - 20 = 230.
        int size = static_cast<int>((rad_x > rad_y ? rad_x : rad_y) / s);
        if (size < 1)
            size = 1;
        // A spot higher than the map would read rows past its end: it takes the map's height.
        if (size > kMapH)
            size = kMapH;
        int x0 = static_cast<int>((hx + off_x) / s) - size / 2;
        int y0 = static_cast<int>((hy + off_y) / s) - size / 2;
        if (x0 < 0)
            x0 = 0;
        else if (x0 > kMapW - size)
            x0 = kMapW - 1 - size;
        if (y0 < 0)
            y0 = 0;
        else if (y0 > kMapH - size)
            y0 = kMapH - 1 - size;
        // A spot as high as the map moved off row 0 would start one row before the map.
        if (y0 < 0)
            y0 = 0;
        r.iLaserRectDOF = D2AnalysisAFMultiDepth(h->dmapData + y0 * kMapW + x0, kMapW, size, size);
    }
    if (face) {
        r.ftOverlapRatio = static_cast<float>(AFTriggerCalcOverlapRatio(p.x, p.y, rad_x, rad_y, &h->stTafRectInRaw));
        r.ftLargeFaceOverlapRatio = static_cast<float>(AFTriggerCalcOverlapRatio(pl.x, pl.y, rad_x, rad_y, &large_raw));
    } else {
        r.ftOverlapRatio = AFCalOverlapRatio(p, rad_x, rad_y, &h->stTafRectInRaw, h);
    }
    return 0;
}

// A response of 131072 with a spad value of 512 scales to 2 / 2 = 1, and at distance 100 the
// factor is 100 * 100 / 10 = 1000. The early 0 avoids a division by zero and reads as too low in
// laser_refused.
float AFCheckReflactanceFactor(int32_t response, int32_t spad, float distance, int disable)
{
    if (spad == 0 || disable != 0)
        return 0.0f;
    return (static_cast<float>(response) / 65536.0f) / (static_cast<float>(spad) / 256.0f) *
           (distance * distance / 10.0f);
}

// Linear ramp from 0 at 30000 to 100 at 110000; a response of 70000 gives (7000000 - 3000000) /
// 80000 = 50.
int AFLaserResponseCoef(int32_t response)
{
    if (response <= 30000)
        return 0;
    if (response <= 110000)
        return static_cast<int>((static_cast<double>(response) * 100.0 - 3000000.0) / 80000.0);
    return 100;
}

// The better overlap supplies up to 80 points and the bonus up to 20. Overlaps of 85 and 40 with a
// response of 50000 give 68 + 20 = 88.
int AFCalFaceLaserConf(int32_t response, float normal_overlap, float large_overlap)
{
    int bonus = 0;
    if (normal_overlap > 80.0f || large_overlap > 80.0f)
        bonus = 20;
    else if (normal_overlap + large_overlap > 70.0f)
        bonus = 16;
    // A response outside 10001 to 300000 loses only the bonus; the overlap part of the score
    // remains.
    if (response < 10001 || response > 300000)
        bonus = 0;
    const int best = static_cast<int>(normal_overlap > large_overlap ? normal_overlap : large_overlap);
    return static_cast<int>(static_cast<float>(best) * 0.8f + static_cast<float>(bonus));
}

int AFCalCurLaserConfidence(int32_t response, float overlap, ST_AF_DATA_HANDLE *h)
{
    const int c1 = AFLaserResponseCoef(response);
    const int c2 = static_cast<int>(overlap);
    // Cleared on each pass through here, while OruAFCheckDmapReliable only ever sets it. That
    // check has to come after this call for its verdict to survive.
    h->iReliableDmapFlag = 0;
    // Strength weighs nine tenths and overlap one tenth: a response of 70000 with an overlap of 50
    // gives 45 + 5 = 50. With eRelType 2 the overlap has no say.
    int conf = h->eRelType == 2 ? c1 : static_cast<int>(static_cast<float>(c1) * 0.9f + static_cast<float>(c2) * 0.1f);
    const int32_t dd = h->dcamera.distance, md = h->dcamera.multiDepth;
    // A large multiDepth is enough alone; a middling one, 11 to 30, also needs a high depth spread
    // under the laser spot.
    const bool multi = md >= 31 || (md >= 11 && md <= 30 && h->run.iLaserRectDOF > 80);
    // The depth map overrules the laser here. It takes a confident depth distance of 51 to 199, a
    // laser distance below 400 and a multi-depth scene; the laser confidence then drops to 0
    // whatever its strength.
    if (dd <= 300 && dd >= 51 && dd <= 199 && h->stLaserInfo.dist < 400.0f && multi && h->dcamera.confidence > 199) {
        conf = 0;
        h->iReliableDmapFlag = 1;
    }
    return conf;
}

// An overlap below 20 always ends in 0, as a weak response adds no base either. From 20 up, a weak
// response earns at most a tenth of the overlap, while 70000 with an overlap of 50 gives 5 + 45 =
// 50.
int AFCalLaserConfInSceneChanging(int32_t response, float overlap)
{
    float base = 0.0f;
    if (response > 30000) {
        if (overlap < 20.0f)
            return 0;
        base = response <= 110000 ? static_cast<float>(AFLaserResponseCoef(response)) * 0.9f : 90.0f;
    }
    if (overlap >= 20.0f)
        return static_cast<int>(static_cast<float>(static_cast<int>(overlap)) * 0.1f + base);
    return static_cast<int>(base);
}

// Reads the overlap ratios left in run, so AFGetLaserOverlapRect has to be called first;
// laser_confidence keeps that order. With a face, the depth-map veto is not consulted.
int AFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h)
{
    const oru_laser_result_t &l = h->stLaserInfo;
    if (laser_refused(l, h->videoMode, true))
        return 0;
    if (h->face.bFaceDetect == 1)
        return AFCalFaceLaserConf(l.response, h->run.ftOverlapRatio, h->run.ftLargeFaceOverlapRatio);
    return AFCalCurLaserConfidence(l.response, h->run.ftOverlapRatio, h);
}

// The averaged reading is judged with the overlap measured at the current frame's distance, and a
// tracked face makes no difference to the rule.
int AFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h)
{
    const oru_laser_result_t &l = h->stLaserAvg.avg;
    if (laser_refused(l, h->videoMode, false))
        return 0;
    return AFCalLaserConfInSceneChanging(l.response, h->run.ftOverlapRatio);
}

// Both confidences measure the overlap at the frame's laser distance (none
// when it cannot be measured), apply their own rule and hand both values to
// the device.
namespace {
int laser_confidence(ST_AF_DATA_HANDLE *h, int (*rule)(ST_AF_DATA_HANDLE *))
{
    // A failed measurement leaves the previous ratio in place, which would otherwise be scored as
    // if it belonged to this frame.
    if (AFGetLaserOverlapRect(h->stLaserInfo.dist, h) != 0)
        h->run.ftOverlapRatio = 0.0f;
    const int conf = rule(h);
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_laser_param != nullptr)
        d->af_set_laser_param(d, h->run.ftOverlapRatio, conf);
    return conf;
}
}  // namespace

void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h)
{
    h->iLaserConfidence = laser_confidence(h, AFGetCurLaserConfidence);
}

// Unlike the current-reading version, this returns the value and leaves iLaserConfidence
// untouched.
int OruAFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h)
{
    return laser_confidence(h, AFGetAvgLaserConfidence);
}

void OruAFCheckDmapReliable(ST_AF_DATA_HANDLE *h)
{
    const oru_dmap_entry_t *e = h->stDmapAvg.entry;
    int32_t mn = e[0].dist, mx = e[0].dist;
    int k = 0;
    for (int i = 0; i < 3; i++) {
        if (e[i].dist < mn)
            mn = e[i].dist;
        if (e[i].dist > mx)
            mx = e[i].dist;
        k += e[i].conf > 200 ? 1 : 0;
    }
    // The three distances must agree within 15 percent of the smallest: 200, 210, 220 gives 20 /
    // 201, about 0.10, and passes, while 200, 215, 235 gives about 0.17 and fails. The + 1 keeps a
    // smallest distance of 0 from dividing by zero.
    if (static_cast<float>(mx - mn) / static_cast<float>(mn + 1) < 0.15f && mx <= 349 && k == 3)
        h->iReliableDmapFlag = 1;
}

void OruAFGetMixDist2Code(ST_AF_DATA_HANDLE *h)
{
    dist_to_code(h, h->run.ftMixDist, 0, &h->run.usMixDistCodeOfFlow0, __func__);
    dist_to_code(h, h->run.ftMixDist, 1, &h->run.usMixDistCodeOfFlow1, __func__);
}

void OruAFGetLaserDist2Code(ST_AF_DATA_HANDLE *h)
{
    dist_to_code(h, h->stLaserInfo.dist, 0, &h->run.usLaserCodeOfPri, __func__);
    dist_to_code(h, h->stLaserInfo.dist, 1, &h->run.usLaserCodeOfSec, __func__);
}

// Compares the lens codes derived from the OTP with those stored in NV and, for a flow that
// deviates within a band, rebuilds its OTP entries from the NV codes. Returns 0 also when nothing
// needed changing, -1 when codes cannot be read and -2 when rebuilt codes are out of order.
int AFRectifyOTP(ST_AF_DATA_HANDLE *h)
{
    const auto *otp = reinterpret_cast<const af_otp_record_t *>(&h->afOtp);
    const struct {
        int flow, cm;
    } probes[4] = {{0, 100}, {1, 100}, {0, 30}, {1, 30}};
    int32_t induced[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        if (zel_dual_camera_get_vcm_code(probes[i].flow, h->szSensorName, otp, probes[i].cm, 0, 0, &induced[i]) != 0) {
            ORU_LOGE("[smartAf]AFRectifyOTP: zel_dual_camera_get_vcm_code error\n");
            return -1;
        }
    }
    uint8_t nv[16] = {};
    ZelAFDeviceImpl *d = h->afdevice;
    if (d == nullptr || d->af_get_nv_afc_data == nullptr || d->af_get_nv_afc_data(d, nv) != 0) {
        ORU_LOGE("[smartAf]AFRectifyOTP: af_get_nv_afc_data error\n");
        return -1;
    }
    int16_t nvc[4];  // left 30 cm, right 30 cm, left 1 m, right 1 m
    // Copying the bytes avoids reading 16-bit values through a possibly misaligned pointer. Bytes
    // 0 to 3 of the same buffer hold the temperatures used below.
    std::memcpy(nvc, nv + 8, sizeof nvc);
    const int32_t l1m = induced[0] - nvc[2], r1m = induced[1] - nvc[3];
    const int32_t l30 = induced[2] - nvc[0], r30 = induced[3] - nvc[1];
    auto in = [](int32_t v, int lo, int hi) {
        v = v < 0 ? -v : v;
        return v >= lo && v <= hi;
    };
    h->bOtpRectified[0] = h->bOtpRectified[1] = 0;
    int32_t code[ORU_FLOWS][3] = {};
    const int dist[3] = {500, 35, 15};
    // One difference inside the band is enough to select a flow. A difference of 40 at 1 m
    // qualifies it; 20 or 60 at both distances does not.
    const bool fix[ORU_FLOWS] = {in(l1m, 31, 50) || in(l30, 31, 50), in(r1m, 31, 49) || in(r30, 31, 50)};
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (!fix[f])
            continue;
        h->bOtpRectified[f] = 1;
        for (int i = 0; i < 3; i++)
            code[f][i] = oru_dcamera_distance2code_without_temp(nvc[2 + f], nvc[f], 100, 30, dist[i]);
        // Lens codes must rise strictly as the distance shrinks from 500 to 35 to 15 cm. Anything
        // else means the NV pair cannot describe a usable curve.
        if (!(code[f][0] < code[f][1] && code[f][1] < code[f][2])) {
            if (f == 0)
                ORU_LOGE("[smartAf]AFRectifyOTP: new otp of left camera is invalid.\n");
            else
                ORU_LOGE("[smartAf]AFRectifyOTP: new otp of right camera is invalid.\n");
            return -2;
        }
    }
    // Writing waits for a second loop so that both flows are checked first: a bad right camera
    // leaves the left camera's OTP entries unchanged too.
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (!fix[f])
            continue;
        af_otp_entry_t *cam = h->afOtp.cam[f];
        for (int i = 0; i < 3; i++)
            cam[i].code = static_cast<uint16_t>(code[f][i]);
        // The temperatures go into four entries but the codes into three, so the fourth entry
        // keeps its code.
        for (int i = 0; i < 4; i++) {
            cam[i].sensorTemp = nv[f];
            cam[i].driverTemp = nv[2 + f];
        }
        if (f == 0)
            ORU_LOGI("AFRectifyOTP: 5m,35cm,15cm code of left camera after rectification is %d,%d,%d.\n",
                     code[f][0], code[f][1], code[f][2]);
        else
            ORU_LOGI("AFRectifyOTP: 5m,35cm,15cm of right camera after rectification is %d,%d,%d.\n", code[f][0],
                     code[f][1], code[f][2]);
    }
    return 0;
}

// ---- judgement of the run's readings ----------------------------------------------------------

int AFCheckLaserInfinite(const int32_t *status, const int32_t *dist, const int32_t *resp, int n)
{
    // A reading points to infinity when it is good, far and weak, when it failed with a very large
    // distance, or when it is very near yet weak. One exception is tolerated, so with n of 1 or 0
    // the result is 1 whatever was read.
    int count = 0;
    for (int i = 0; i < n; i++) {
        const float d = static_cast<float>(dist[i]);
        if ((status[i] == 0 && d > 1000.0f && resp[i] <= 24999) || (status[i] != 0 && d > 8000.0f) ||
            (d < 70.0f && resp[i] <= 54999))
            count++;
    }
    return count >= n - 1 ? 1 : 0;
}

int LaserCheckWindowValid(const int32_t *status, int n)
{
    bool valid[AF_CURVE_POINTS];
    for (int i = 0; i < n && i < AF_CURVE_POINTS; i++)
        valid[i] = status[i] == 0;
    return window_valid(valid, n < AF_CURVE_POINTS ? n : AF_CURVE_POINTS) ? 1 : 0;
}

int LaserCheckValid(int32_t *status, int32_t *dist, int32_t *resp, int n, int32_t *count)
{
    // The flags are taken before packing because the statuses themselves are moved by it. The
    // caller must keep n within AF_CURVE_POINTS.
    bool valid[AF_CURVE_POINTS];
    for (int i = 0; i < n; i++)
        valid[i] = status[i] == 0;
    if (n >= 4) {
        const int ok = window_valid(valid, n) ? 1 : 0;
        ORU_LOGI("[smartAf] %s: Laser iReliable %d\n", __func__, ok);
        if (ok == 0)
            for (int i = 0; i < n; i++)
                ORU_LOGD("[smartAf] %s: Laser Dis %4d valid %2d response %8d\n", __func__, dist[i], status[i],
                         resp[i]);
    }
    // The statuses go along: after compaction every kept entry reads valid.
    return check_valid(dist, resp, status, valid, n, count);
}

int LaserCheckDistance(const int32_t *dist, int count, int32_t *avg)
{
    // No kept distance: the average would divide by zero.
    if (count <= 0)
        return 0;
    int32_t mn, mx;
    int64_t sum;
    min_max(dist, count, &mn, &mx, &sum);
    *avg = static_cast<int32_t>(sum / count);
    // Near readings must agree more closely: 80, 90 and 110 average 93 and spread 30, within the
    // 40 allowed. *avg is already written when the spread or range then fails, so it is valid only
    // with a result of 1.
    const int32_t tol = *avg < 100 ? 40 : 100;
    return mx <= 1300 && mx - mn <= tol && mn >= 50 ? 1 : 0;
}

int LaserCheckResponse(const int32_t *resp, int count, int32_t avg_dist, const ST_AF_DATA_HANDLE *h)
{
    if (h->enlarge_flag[0] == 1)
        return 1;
    // One response under the threshold rejects the run. Coming from LaserCheckReliable the average
    // is at least 50, as LaserCheckDistance demands that of the smallest distance, so the lower
    // threshold applies there.
    const int32_t th = avg_dist < 50 ? 150000 : 25000;
    for (int i = 0; i < count; i++)
        if (resp[i] < th)
            return 0;
    return 1;
}

int LaserCheckReliable(ST_AF_DATA_HANDLE *h)
{
    const int n = run_count(h);
    // The infinity test needs the full records in step order, so it must precede LaserCheckValid,
    // which packs them in place. From then on iLaserCnt, not n, is their length.
    h->run.iLaserInfFlag = AFCheckLaserInfinite(h->aiLaserStatus, h->aiLaserDis, h->aiLaserResponse, n);
    if (LaserCheckValid(h->aiLaserStatus, h->aiLaserDis, h->aiLaserResponse, n, &h->iLaserCnt) == 0) {
        ORU_LOGI("[smartAf] %s: Laser valid is 0, laser is not reliable\n", __func__);
        return 0;
    }
    if (LaserCheckDistance(h->aiLaserDis, h->iLaserCnt, &h->iLaserDis) == 0) {
        ORU_LOGI("[smartAf] %s: Laser Dis is 0, laser is not reliable\n", __func__);
        return 0;
    }
    if (LaserCheckResponse(h->aiLaserResponse, h->iLaserCnt, h->iLaserDis, h) == 0) {
        ORU_LOGI("[smartAf] %s: Laser Response is 0, laser is not reliable\n", __func__);
        return 0;
    }
    if (h->iRunLaserOverlapFlag == 0) {
        ORU_LOGI("[smartAf] %s: overlapflag is 0, laser is not reliable\n", __func__);
        return 0;
    }
    return 1;
}

int DmapCheckWindowValid(const int32_t *conf, int n)
{
    bool valid[AF_CURVE_POINTS];
    // A depth reading counts as valid from a confidence of 100; the stricter limit of 200 serves
    // only the high-reliability flag.
    for (int i = 0; i < n && i < AF_CURVE_POINTS; i++)
        valid[i] = conf[i] >= 100;
    return window_valid(valid, n < AF_CURVE_POINTS ? n : AF_CURVE_POINTS) ? 1 : 0;
}

int DmapCheckValid(int32_t *conf, int32_t *dist, int n, int32_t *count, ST_AF_DATA_HANDLE *h)
{
    // Without a recorded step there is nothing to average.
    if (n <= 0) {
        *count = 0;
        return 0;
    }
    int32_t mn, mx;
    int64_t sum, msum = 0;
    min_max(dist, n, &mn, &mx, &sum);
    int k = 0;
    for (int i = 0; i < n; i++) {
        k += conf[i] > 199 ? 1 : 0;
        msum += h->aiMultiDepth[i];
    }
    // Both averages cover all n steps, low-confidence ones included, and must be taken before
    // check_valid packs the distances and aiMultiDepth.
    h->iMultiDepthAvg = static_cast<int32_t>(msum / n);
    h->iDmapAvgDis = static_cast<int32_t>(sum / n);
    const float ratio = static_cast<float>(mx - mn) / static_cast<float>(mn + 1);
    // This only ever raises the flag. It needs a spread below 15 percent and a confidence of at
    // least 200 at every step.
    if (ratio < 0.15f && k == n)
        h->iDmapHighReliable = 1;
    ORU_LOGD("[smartAf]%s: max = %d, min = %d, avgDis = %d, fMaxMinRatio = %f, iDmapHighReliable = %d, "
             "iMultiDepthAvg = %d\n",
             __func__, mx, mn, h->iDmapAvgDis, (double)ratio, h->iDmapHighReliable, h->iMultiDepthAvg);
    bool valid[AF_CURVE_POINTS];
    for (int i = 0; i < n; i++)
        valid[i] = conf[i] >= 100;
    if (n >= 4) {
        const int ok = window_valid(valid, n) ? 1 : 0;
        ORU_LOGI("[smartAf] %s: Dmap iReliable %d\n", __func__, ok);
        if (ok == 0)
            for (int i = 0; i < n; i++)
                ORU_LOGD("[smartAf] %s: Dmap Dis %4d valid %2d\n", __func__, dist[i], conf[i]);
    }
    return check_valid(dist, conf, h->aiMultiDepth, valid, n, count);
}

int DmapCheckDistance(const int32_t *dist, int count, int32_t *avg)
{
    // No kept distance: the average would divide by zero.
    if (count <= 0)
        return 0;
    int32_t mn, mx;
    int64_t sum;
    min_max(dist, count, &mn, &mx, &sum);
    *avg = static_cast<int32_t>(sum / count);
    const int32_t a = *avg;
    // The allowed spread widens with distance: an average of 250 tolerates 70, one of 1500
    // tolerates 300, and from 3000 up it is 2000.
    const int32_t tol = a < 100 ? 50 : a < 300 ? 70 : a < 1000 ? 100 : a < 2000 ? 300 : a < 3000 ? 1000 : 2000;
    if (mx <= 5100 && mx - mn <= tol && mn >= 50)
        return 1;
    ORU_LOGI("[smartAf] %s: iMax %d iMin %d iSize %d\n", __func__, mx, mn, count);
    return 0;
}

int DmapCheckReliable(ST_AF_DATA_HANDLE *h)
{
    // Zoom in either flow rules the depth map out for both, and the counts and distances of the
    // depth records are then left as they were.
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (h->af_ctrl[f] != nullptr && h->af_ctrl[f]->iZoomFlag == 1) {
            ORU_LOGI("[smartAf] %s: Dmap is not reliable in the zoom\n", __func__);
            return 0;
        }
    }
    if (DmapCheckValid(h->aiDmapConf, h->aiDmapDis, run_count(h), &h->iDmapCnt, h) == 0) {
        ORU_LOGI("[smartAf] %s: Dmap valid is 0, Dmap is not reliable\n", __func__);
        return 0;
    }
    if (DmapCheckDistance(h->aiDmapDis, h->iDmapCnt, &h->iDmapDist) == 0) {
        ORU_LOGI("[smartAf] %s: Dmap Dis is 0, Dmap is not reliable\n", __func__);
        return 0;
    }
    return 1;
}

// Meant for one call per run: the checks pack the step records in place while step_cnt stays the
// same, so a second call could count leftover entries again.
void FocusLaserAndDMAPAnalysis(ST_AF_DATA_HANDLE *h)
{
    h->iLaserReliable = LaserCheckReliable(h);
    ORU_LOGI("[smartAf] %s: iLaserReliable %d\n", __func__, h->iLaserReliable);
    if (h->iLaserReliable == 1) {
        OruAFTransDepthToCode(static_cast<float>(h->iLaserDis), h, 0, &h->usLaserEntryCode[0]);
        if (OruAFTransDepthToCode(static_cast<float>(h->iLaserDis), h, 1, &h->usLaserEntryCode[1]) == -1) {
            ORU_LOGE("[smartAf] %s: Laser TransDepth to Code is error\n", __func__);
            h->iLaserReliable = 0;
            return;
        }
        ORU_LOGI("[smartAf] %s: Laser Dis %d Code[0] %d Code[1] %d\n", __func__, h->iLaserDis, h->usLaserEntryCode[0],
                 h->usLaserEntryCode[1]);
    }
    h->iDmapReliable = DmapCheckReliable(h);
    ORU_LOGI("[smartAf] %s: iDmapReliable %d\n", __func__, h->iDmapReliable);
    if (h->iDmapReliable == 1) {
        OruAFTransDepthToCode(static_cast<float>(h->iDmapDist), h, 0, &h->usDmapCode[0]);
        if (OruAFTransDepthToCode(static_cast<float>(h->iDmapDist), h, 1, &h->usDmapCode[1]) == -1) {
            ORU_LOGE("[smartAf] %s: Dmap TransDepth to Code is error\n", __func__);
            h->iDmapReliable = 0;
            return;
        }
        ORU_LOGD("[smartAf] %s: Dmap Dis %d Code[0] %d Code[1] %d\n", __func__, h->iDmapDist, h->usDmapCode[0],
                 h->usDmapCode[1]);
    }
}
