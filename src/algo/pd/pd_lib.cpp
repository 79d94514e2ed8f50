/*
 * Turns the phase difference measured in a window into a defocus value with a confidence and a
 * flag, and maps output rectangles to phase-pixel addresses. Both defocus entry points clear the
 * output, check the input, interpolate the defocus over a knot grid, then compare the confidence
 * level with a threshold that depends on gain and position. The checks must come first, since the
 * interpolation indexes the tables and the ratio divides without testing again. The two editions
 * share these helpers but differ in return codes, flags and coordinate factors. Nothing is kept
 * between calls.
 */
#include "algo/pd/pd_lib.h"

namespace {

// Clamping limits one step inside the integer ranges: -(2^31 - 1) and 2^31 - 2 for signed values,
// 2^32 - 2 for the confidence. Converting a double outside the target range is undefined, so
// values are compared with these before the cast.
constexpr double KNOT_MIN = -2147483647.0;
constexpr double KNOT_MAX = 2147483646.0;
constexpr double CONFIDENCE_MAX = 4294967294.0;

// Value of knot `index` of a grid (j * columns + i).
typedef int32_t (*knot_value_fn)(const void *ctx, uint32_t index);

// A borrowed view of one knot grid; it owns none of the tables. Knot values come from a callback,
// so only the knots that the interpolation needs are computed. Each axis needs at least two knots,
// because the end knot of segment 0 is read.
struct grid_t {
    uint32_t nx;
    uint32_t ny;
    const uint16_t *x;
    const uint16_t *y;
    knot_value_fn value;
    const void *ctx;
};

// Linear interpolation of p between va at knot a and vb at knot b.
int32_t lerp(int64_t p, int64_t a, int32_t va, int64_t b, int32_t vb)
{
    // Coinciding knots have no slope to follow, so the mean is taken: 200 and 101 give 150.
    // Threshold lines can get here, since their gain points may repeat.
    if (a == b)
        return va == vb ? va : static_cast<int32_t>((static_cast<int64_t>(va) + vb) / 2);
    if (va == vb)
        return va;
    int64_t lo = a, hi = b;
    int32_t vlo = va, vhi = vb;
    // Puts the knots in ascending order so that the range tests and the divisor below hold for
    // either argument order.
    if (b < a) {
        lo = b;
        hi = a;
        vlo = vb;
        vhi = va;
    }
    if (p < lo)
        return vlo;
    if (p > hi)
        return vhi;
    // The difference of two 32-bit values can need 33 bits, which a double holds exactly. The cast
    // cuts toward zero: at 3 between 0 (value 0) and 8 (value -5) the result -1.875 becomes -1.
    double v = static_cast<double>(vlo) + (static_cast<double>(vhi) - static_cast<double>(vlo)) *
                                              static_cast<double>(p - lo) / static_cast<double>(hi - lo);
    return static_cast<int32_t>(v);
}

// First closed segment holding c, else 0.
uint32_t segment(const uint16_t *knots, uint32_t n, int32_t c)
{
    // A coordinate on a shared knot belongs to the lower segment: with knots 0, 100, 200 the value
    // 100 gives 0. Writing i + 1 < n instead of i < n - 1 avoids unsigned wrap-around when n is 0.
    for (uint32_t i = 0; i + 1 < n; i++)
        if (knots[i] <= c && c <= knots[i + 1])
            return i;
    return 0;
}

int32_t grid_at(const grid_t &g, uint32_t i, uint32_t j) { return g.value(g.ctx, j * g.nx + i); }

int32_t lerp_row(const grid_t &g, int32_t cx, uint32_t ix, uint32_t row)
{
    return lerp(cx, g.x[ix], grid_at(g, ix, row), g.x[ix + 1], grid_at(g, ix + 1, row));
}

int32_t lerp_column(const grid_t &g, int32_t cy, uint32_t iy, uint32_t col)
{
    return lerp(cy, g.y[iy], grid_at(g, col, iy), g.y[iy + 1], grid_at(g, col, iy + 1));
}

// Interpolation at the window centre; outside the grid the value is held at
// the border row, column or corner.
int32_t grid_interpolate(const grid_t &g, int32_t cx, int32_t cy)
{
    const uint32_t last_x = g.nx - 1, last_y = g.ny - 1;
    const uint32_t ix = segment(g.x, g.nx, cx);
    const uint32_t iy = segment(g.y, g.ny, cy);
    const bool left = cx < g.x[0], right = cx > g.x[last_x];

    // Above or below the grid only the border row counts. With x knots 100, 300 and y knots 50,
    // 250, the centre (200, 20) takes the midpoint of row 0, while (50, 20) takes corner (0, 0).
    if (cy < g.y[0] || cy > g.y[last_y]) {
        const uint32_t row = cy < g.y[0] ? 0 : last_y;
        if (left)
            return grid_at(g, 0, row);
        if (right)
            return grid_at(g, last_x, row);
        return lerp_row(g, cx, ix, row);
    }
    if (left)
        return lerp_column(g, cy, iy, 0);
    if (right)
        return lerp_column(g, cy, iy, last_x);
    // Strictly increasing tables always pass here, as the centre is inside the grid by now. A cell
    // without width or height gives 0.
    if (!(g.x[ix] <= cx && cx <= g.x[ix + 1] && g.y[iy] <= cy && cy <= g.y[iy + 1] && g.x[ix] < g.x[ix + 1] &&
          g.y[iy] < g.y[iy + 1]))
        return 0;
    // Interpolates along x on the two rows of the cell, then along y. In the middle of a cell with
    // 10, 20 above and 30, 40 below this gives 15 and 35, then 25. Each step drops its fraction,
    // so swapping the axes could change the last digit.
    const int32_t a = lerp_row(g, cx, ix, iy);
    const int32_t b = lerp_row(g, cx, ix, iy + 1);
    return lerp(cy, g.y[iy], a, g.y[iy + 1], b);
}

// Defocus at one knot: a line in the phase difference with that knot's slope and offset. A product
// of 3456 with offset 10 gives 3456 / 2304 + 10 = 11.5, returned as 11. The factors are multiplied
// as doubles, so the product cannot overflow an integer.
int32_t defocus_knot(const void *ctx, uint32_t k)
{
    const SonyPdLibInputData *in = static_cast<const SonyPdLibInputData *>(ctx);
    double d = static_cast<double>(in->SlopeCoefficient) * static_cast<double>(in->SlopeTable[k]) *
                   static_cast<double>(in->PhaseDifference) / 2304.0 +
               static_cast<double>(in->OffsetTable[k]);
    if (d <= KNOT_MIN)
        return static_cast<int32_t>(KNOT_MIN);
    if (d >= KNOT_MAX)
        return static_cast<int32_t>(KNOT_MAX);
    return static_cast<int32_t>(d);
}

// Threshold of one OK/NG knot at the gain; 0 when the line cannot be
// evaluated.
int32_t line_threshold(const OkNgThresholdLine &line, uint32_t gain)
{
    const uint32_t n = line.PointCount;
    // Gains that are negative as signed 32-bit numbers are refused. Testing the last point is
    // enough, because the loop below rejects any line whose gain points decrease.
    if (n <= 1 || static_cast<int32_t>(line.GainPoints[n - 1]) < 0 || static_cast<int32_t>(gain) < 0)
        return 0;
    // The whole line is checked, not just the part around the gain: one negative threshold or one
    // decreasing gain point gives 0. Both editions treat a threshold of 0 as passed.
    for (uint32_t i = 0; i < n; i++)
        if (line.ThresholdPoints[i] < 0 || (i > 0 && line.GainPoints[i] < line.GainPoints[i - 1]))
            return 0;
    // Beyond its ends the line is held flat. With points (100, 40) and (200, 80), gain 50 gives
    // 40, gain 150 gives 60 and gain 300 gives 80.
    if (gain < line.GainPoints[0])
        return line.ThresholdPoints[0];
    if (gain > line.GainPoints[n - 1])
        return line.ThresholdPoints[n - 1];
    for (uint32_t i = 0; i + 1 < n; i++) {
        if (line.GainPoints[i] <= gain && gain <= line.GainPoints[i + 1]) {
            int32_t t = lerp(gain, line.GainPoints[i], line.ThresholdPoints[i], line.GainPoints[i + 1],
                             line.ThresholdPoints[i + 1]);
            return t < 0 ? 0 : t;
        }
    }
    return 0;
}

// Each knot has its own threshold line, so the gain is resolved per knot before the position is
// interpolated.
int32_t okng_knot(const void *ctx, uint32_t k)
{
    const SonyPdLibInputData *in = static_cast<const SonyPdLibInputData *>(ctx);
    return line_threshold(in->OkNgThresholdLineTable[k], in->ImagerAnalogGain);
}

// The sum is formed in 32 bits, so two 16-bit addresses cannot overflow it. An odd sum rounds
// down: 10 and 15 give 12.
int32_t centre(uint16_t a, uint16_t b) { return (static_cast<int32_t>(a) + b) / 2; }

int32_t defocus_of(const SonyPdLibInputData *in)
{
    grid_t g = {in->XKnotCount, in->YKnotCount, in->XKnotAddressTable, in->YKnotAddressTable, defocus_knot, in};
    return grid_interpolate(g, centre(in->XAddressOfWindowStart, in->XAddressOfWindowEnd),
                            centre(in->YAddressOfWindowStart, in->YAddressOfWindowEnd));
}

int32_t okng_threshold_of(const SonyPdLibInputData *in)
{
    // Only for grids of at least 2 x 2. PdLibGetDefocus handles a single knot without coming here,
    // and sony_check refuses one.
    grid_t g = {in->XOkNgKnotCount, in->YOkNgKnotCount, in->XOkNgKnotAddressTable, in->YOkNgKnotAddressTable,
                okng_knot, in};
    return grid_interpolate(g, centre(in->XAddressOfWindowStart, in->XAddressOfWindowEnd),
                            centre(in->YAddressOfWindowStart, in->YAddressOfWindowEnd));
}

// Ratio of the confidence level to the threshold, normalised to 1024 at
// full phase-pixel density; T > 0.
double confidence_ratio(const SonyPdLibInputData *in, int32_t t)
{
    // Sparser phase pixels raise the ratio in proportion: level 50 against threshold 100 gives 512
    // at density 2304 and 1024 at 1152. The density checks made earlier keep the first divisor
    // from being zero.
    return static_cast<double>(in->ConfidenceLevel) * 1024.0 * 2304.0 / static_cast<double>(in->PhasePixelDensity) /
           static_cast<double>(t);
}

// Equal neighbours fail too, so no grid cell has zero width. With n of 0 or 1 the table is not
// read.
bool increasing(const uint16_t *table, uint32_t n)
{
    for (uint32_t i = 1; i < n; i++)
        if (table[i] <= table[i - 1])
            return false;
    return true;
}

// Full, half and quarter density, which scale the confidence ratio by 1, 2 and 4.
bool density_ok(uint32_t d) { return d == 2304 || d == 1152 || d == 576; }

bool window_x_ok(const SonyPdLibInputData *in)
{
    // The end address is inclusive, so an image 4000 wide allows at most 3999. Start and end must
    // differ.
    return in->XAddressOfWindowStart < in->XAddressOfWindowEnd && in->XAddressOfWindowEnd < in->XImageSize;
}

bool window_y_ok(const SonyPdLibInputData *in)
{
    return in->YAddressOfWindowStart < in->YAddressOfWindowEnd && in->YAddressOfWindowEnd < in->YImageSize;
}

// The first threshold line must describe a curve. A missing table is refused
// with the same code rather than read through a null pointer.
bool first_line_ok(const SonyPdLibInputData *in)
{
    return in->OkNgThresholdLineTable != nullptr && in->OkNgThresholdLineTable[0].PointCount > 1;
}

// Returns the code of the first failed test, so the order decides what is reported when several
// fields are wrong. Counts are tested before the tables they describe are read.
int32_t pdlib_check(const PdLibInputData *in)
{
    const uint16_t okx = in->XOkNgKnotCount, oky = in->YOkNgKnotCount;
    if (in->XImageSize <= 1)
        return -40;
    // The one positive failure code; callers have to test for non-zero, not for negative.
    if (in->InvalidPhaseDifferenceUnit != -32 && in->InvalidPhaseDifferenceUnit != -64)
        return 1;
    if (in->YImageSize <= 1)
        return -41;
    if (!window_x_ok(in))
        return -42;
    if (!window_y_ok(in))
        return -43;
    if (in->XKnotCount <= 1 || in->YKnotCount <= 1)
        return -44;
    if (in->SlopeCoefficient != PDLIB_SLOPE_COEFFICIENT)
        return -45;
    if (!increasing(in->XKnotAddressTable, in->XKnotCount))
        return -46;
    if (!increasing(in->YKnotAddressTable, in->YKnotCount))
        return -47;
    // Together with the next test this allows an OK/NG grid of 0 x 0, 1 x 1, or at least 2 x 2: 0
    // x 3 gives -48 and 1 x 3 gives -49.
    if ((okx == 0) != (oky == 0))
        return -48;
    if (okx != 0 && (okx == 1 || oky == 1) && !(okx == 1 && oky == 1))
        return -49;
    // Required even when the grid is 0 x 0. The other lines are not looked at here; line_threshold
    // returns 0 for one with fewer than two points.
    if (!first_line_ok(in))
        return -50;
    if (okx > 1 && !increasing(in->XOkNgKnotAddressTable, okx))
        return -51;
    if (oky > 1 && !increasing(in->YOkNgKnotAddressTable, oky))
        return -52;
    if (!density_ok(in->PhasePixelDensity))
        return -53;
    return 0;
}

// One yes-or-no answer instead of codes, and stricter on the OK/NG grid, which must have at least
// two knots per axis. InvalidPhaseDifferenceUnit is not examined. The short-circuit keeps the
// count tests ahead of the table reads.
bool sony_check(const SonyPdLibInputData *in)
{
    return in->XImageSize > 1 && in->YImageSize > 1 && window_x_ok(in) && window_y_ok(in) && in->XKnotCount > 1 &&
           in->YKnotCount > 1 && in->SlopeCoefficient == PDLIB_SLOPE_COEFFICIENT &&
           increasing(in->XKnotAddressTable, in->XKnotCount) && increasing(in->YKnotAddressTable, in->YKnotCount) &&
           in->XOkNgKnotCount > 1 && in->YOkNgKnotCount > 1 && first_line_ok(in) &&
           increasing(in->XOkNgKnotAddressTable, in->XOkNgKnotCount) &&
           increasing(in->YOkNgKnotAddressTable, in->YOkNgKnotCount) && density_ok(in->PhasePixelDensity);
}

// Runs before the checks, so a refused input still leaves a defined, rejected result. The padding
// is cleared as well to give every byte of it a fixed value.
void output_start(SonyPdLibOutputData *out)
{
    out->Defocus = 0;
    out->OkNgFlag = PDLIB_FLAG_REJECTED;
    out->pad0[0] = out->pad0[1] = out->pad0[2] = 0;
    out->ConfidenceValue = 0;
    out->PhaseDifference = 0;
}

// Scales by m/16 and adds half a step to land in the middle of the enlarged pixel: 10 with m = 32
// gives 20 + 1 = 21, and m = 16 leaves the value unchanged. The product is formed in 64 bits.
int32_t scale(int32_t v, int32_t m) { return static_cast<int32_t>(static_cast<int64_t>(v) * m / 16 + m / 32); }

// Keeps the low 32 bits, so 2^32 + 5 becomes 5. Going through unsigned types avoids signed
// overflow.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Pixel factors and read-out, common to both editions once the point is
// scaled and cropped.
PdPoint read_out(const PdafCoordSetting *s, int64_t x1, int64_t y1, int64_t fx, int64_t fy)
{
    // Half a factor moves the point to the middle of its pixel block: factor 4 and coordinate 10
    // give 42. Normal read-out adds that to the start address, so 100 gives 142; mirrored read-out
    // counts back from the end address, so 4099 gives 4057.
    const int64_t x2 = fx * x1 + fx / 2, y2 = fy * y1 + fy / 2;
    PdPoint p;
    p.x = wrap(s->img_orientation_h == 0 ? x2 + s->x_add_sta : s->x_add_end - x2);
    p.y = wrap(s->img_orientation_v == 0 ? y2 + s->y_add_sta : s->y_add_end - y2);
    return p;
}

PdPoint pdlib_point(const PdafCoordSetting *s, int32_t x, int32_t y)
{
    // This edition scales x only, and only in mode 1. The crop offsets are added after scaling and
    // before the pixel factor, so they are multiplied by that factor too.
    int64_t x1 = s->scale_mode == 1 ? scale(x, s->scale_m) : x;
    int64_t y1 = y;
    x1 += s->dig_crop_x_offset;
    y1 += s->dig_crop_y_offset;
    int64_t fx, fy;
    if (s->hdr_mode_en == 0) {
        // The mean address increment times the binning: increments 1 and 3 with binning 2 give 2 *
        // 2 = 4. The mean is cut to an integer before the multiplication.
        fx = (static_cast<int64_t>(s->x_evn_inc) + s->x_odd_inc) / 2 * s->binning_type_h;
        fy = (static_cast<int64_t>(s->y_evn_inc) + s->y_odd_inc) / 2 * s->binning_type_v;
    } else {
        fx = s->hdr_reso_redu_h;
        fy = s->hdr_reso_redu_v;
    }
    return read_out(s, x1, y1, fx, fy);
}

PdPoint lumo_point(const PdafCoordSetting *s, int32_t x, int32_t y)
{
    // Unlike pdlib_point, mode 2 scales both axes, and one factor taken from the vertical settings
    // serves x and y alike. With y_odd_inc 3 and vertical binning 2 it is 4.
    int64_t x1 = x, y1 = y;
    if (s->scale_mode == 1 || s->scale_mode == 2)
        x1 = scale(x, s->scale_m);
    if (s->scale_mode == 2)
        y1 = scale(y, s->scale_m);
    x1 += s->dig_crop_x_offset;
    y1 += s->dig_crop_y_offset;
    int64_t f;
    if (s->hdr_mode_en == 0)
        f = static_cast<int64_t>(s->binning_type_v) * (s->y_odd_inc == 3 ? 2 : 1);
    else
        f = s->hdr_reso_redu_v;
    return read_out(s, x1, y1, f, f);
}

typedef PdPoint (*point_fn)(const PdafCoordSetting *s, int32_t x, int32_t y);

// A mirrored read-out swaps the corners so the start stays above and left of
// the end.
PdAddress transform(PdAddress r, const PdafCoordSetting *s, point_fn point)
{
    // An inverted rectangle yields -1 in all four coordinates. Equal corners are accepted as a
    // single point.
    if (r.end.x < r.sta.x || r.end.y < r.sta.y)
        return PdAddress{{-1, -1}, {-1, -1}};
    const bool mh = s->img_orientation_h == 1, mv = s->img_orientation_v == 1;
    PdAddress out;
    // Each axis swaps on its own. With factor 1 and end address 99, a mirrored span of 10 to 20
    // becomes 79 to 89.
    out.sta = point(s, mh ? r.end.x : r.sta.x, mv ? r.end.y : r.sta.y);
    out.end = point(s, mh ? r.sta.x : r.end.x, mv ? r.sta.y : r.end.y);
    return out;
}

}  // namespace

void PdLibGetVersion(PdLibVersion *version)
{
    version->Major = 1;
    version->Minor = 0;
}

void SonyPdLibGetVersion(PdLibVersion *version)
{
    version->Major = 1;
    version->Minor = 0;
}

int32_t PdLibGetDefocus(const PdLibInputData *in, SonyPdLibOutputData *out)
{
    output_start(out);
    const int32_t rc = pdlib_check(in);
    if (rc != 0)
        return rc;

    // Defocus is filled in whatever the confidence turns out to be, so callers need the flag to
    // judge it.
    out->Defocus = defocus_of(in);
    if (in->XOkNgKnotCount == 0) {
        out->ConfidenceValue = 0;
        out->OkNgFlag = PDLIB_FLAG_NO_OKNG_GRID;
    } else if (in->PhaseDifference == 16 * in->InvalidPhaseDifferenceUnit) {
        // The marker value depends on the unit: -32 gives -512 and -64 gives -1024. It is tested
        // before the threshold, so a marked phase difference never reaches OK here.
        out->ConfidenceValue = 0;
        out->OkNgFlag = PDLIB_FLAG_INVALID_PD;
    } else {
        const int32_t t = in->XOkNgKnotCount == 1
                              ? line_threshold(in->OkNgThresholdLineTable[0], in->ImagerAnalogGain)
                              : okng_threshold_of(in);
        // Without a positive threshold the result passes at the OK level, which also keeps zero
        // out of the division.
        if (t <= 0) {
            out->ConfidenceValue = PDLIB_CONFIDENCE_OK;
        } else {
            const double q = confidence_ratio(in, t);
            out->ConfidenceValue = q <= 0.0 ? 0u : q >= CONFIDENCE_MAX ? 4294967294u : static_cast<uint32_t>(q);
        }
        // Decided on the stored integer, so flag and confidence always agree, even when the
        // fraction was cut off.
        out->OkNgFlag = out->ConfidenceValue >= PDLIB_CONFIDENCE_OK ? PDLIB_FLAG_OK : PDLIB_FLAG_NG;
    }
    out->PhaseDifference = in->PhaseDifference;
    return 0;
}

int32_t SonyPdLibGetDefocus(const SonyPdLibInputData *in, SonyPdLibOutputData *out)
{
    output_start(out);
    if (!sony_check(in))
        return -1;

    out->Defocus = defocus_of(in);
    const int32_t t = okng_threshold_of(in);
    // The threshold is tested before the phase difference marker here, the reverse of
    // PdLibGetDefocus: with a threshold of 0, even -512 is reported as OK.
    if (t <= 0) {
        out->OkNgFlag = PDLIB_FLAG_OK;
        out->ConfidenceValue = PDLIB_CONFIDENCE_OK;
    } else if (in->PhaseDifference == -512) {
        out->OkNgFlag = PDLIB_FLAG_REJECTED;
        out->ConfidenceValue = 0;
    } else {
        const double q = confidence_ratio(in, t);
        if (q <= 0.0) {
            out->OkNgFlag = PDLIB_FLAG_REJECTED;
            out->ConfidenceValue = 0;
        } else if (q >= CONFIDENCE_MAX) {
            out->OkNgFlag = PDLIB_FLAG_OK;
            out->ConfidenceValue = 4294967294u;
        } else {
            out->ConfidenceValue = static_cast<uint32_t>(q);
            // Falling short of the level gives REJECTED in this edition, where PdLibGetDefocus
            // gives NG.
            out->OkNgFlag = out->ConfidenceValue >= PDLIB_CONFIDENCE_OK ? PDLIB_FLAG_OK : PDLIB_FLAG_REJECTED;
        }
    }
    // Copied only on success; after a refused input the field keeps the 0 from output_start.
    out->PhaseDifference = in->PhaseDifference;
    return 0;
}

// Differs from the Lumo variant below only in the point function passed on; corner order and the
// inverted-rectangle answer come from transform in both.
PdAddress PdLibTransOutputRectToPdafRect(PdAddress rect, const PdafCoordSetting *setting)
{
    return transform(rect, setting, pdlib_point);
}

PdAddress LumoSonyPdLibTransOutputRectToPdafRect(PdAddress rect, const PdafCoordSetting *setting)
{
    return transform(rect, setting, lumo_point);
}

int32_t SonyPdLibGetImagerRegDataOnPdaf(const void *unused, uint32_t *a, uint32_t *b, uint32_t *c)
{
    (void)unused;
    *a = 0;
    *b = 0;
    *c = 0;
    return 0;
}
