// AWB white-point estimation: the reference line of colour temperatures, the
// per-frame running parameters, cell weighting along the line, the white
// point with and without grey cells, the colour temperature and the
// restriction to the allowed region; and the order of one iteration.
#include <cmath>
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"
#include "platform/isp_log.h"

// Turns the lit cells of one frame into a white point and colour temperature. awb_build_ref_line
// samples a curve through the calibrated lights, and awb_calc_min_EI_probmap derives an extra
// probability map; awb_core_exec reads both, so they have to be ready before it runs. Each
// iteration first blends its parameters by brightness (Bv), then gathers the cells on their
// nearest curve samples, averages these, and moves the result through colour temperature limits,
// the allowed map and history. The functions pass their results through the shared
// awb_core_state_t, so the order of calls in awb_core_exec matters.
uint32_t g_awb_debug_frame = 0;

// The tests split the type numbers into ranges: below 4 outdoor, 4 to 8 indoor, 9 to 16 custom.
// The indoor range is divided again into {6, 7} and {4, 5, 8}. A negative number also passes as
// outdoor.
bool is_outdoor_light(int32_t t) { return t < 4; }
bool is_indoor_light(int32_t t) { return t >= 4 && t <= 8; }
bool is_F_light(int32_t t) { return t == 6 || t == 7; }
bool is_A_light(int32_t t) { return t == 4 || t == 5 || t == 8; }
bool awb_is_custom_light(int32_t t) { return t >= 9 && t <= 16; }

namespace {
uint64_t isqrt64(uint64_t v) { return awb_isqrt64(v); }

// Evaluates a quadratic in r and b, with c[3], c[4] and c[5] on r², r·b and b². The result is
// fixed point with 14 fraction bits, so 0.25 comes back as 4096.
uint32_t poly(const float *c, float r, float b)
{
    const float v = (c[0] + c[1] * r + c[2] * b + c[3] * r * r + c[4] * r * b + c[5] * b * b) * 16384.0f;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends as 0.
    if (!(v > 0.0f))
        return 0;
    // 4294967040 is the largest float below 2^32. Converting anything larger to uint32_t would be
    // undefined, so the result is held at that value.
    return v >= 4294967040.0f ? 0xffffff00u : static_cast<uint32_t>(v);
}

// Appends one sample with its two light types. When the line is full the point is dropped without
// a sign to the caller, so a caller that goes on to fill the new slot has to compare line_n before
// and after. The CCT, rg and weight arrays are not touched here.
void push_point(awb_core_state_t *p, int64_t rg, int64_t bg, int32_t t1, int32_t t2)
{
    if (p->line_n >= AWB_LINE_MAX)
        return;
    p->line[p->line_n][0] = static_cast<uint16_t>(rg);
    p->line[p->line_n][1] = static_cast<uint16_t>(bg);
    p->line_t1[p->line_n] = t1;
    p->line_t2[p->line_n] = t2;
    p->line_n++;
}

// Samples the segment a-b; force_t1 >= 0 gives every sample that type.
void awb_get_line_segment(awb_core_state_t *p, const int64_t *a, const int64_t *b, uint32_t s, int32_t ta,
                          int32_t tb, int32_t force_t1, int32_t force_t2)
{
    // The step is a divisor further down, so 0 becomes 1.
    if (s == 0)
        s = 1;
    const int64_t d0 = b[0] - a[0], d1 = b[1] - a[1];
    // Steps run along the axis with the larger extent, rg on a tie. The other coordinate then
    // changes by at most one unit per unit walked, which keeps the samples evenly spread on steep
    // and shallow segments alike.
    const uint32_t maj = (d0 < 0 ? -d0 : d0) >= (d1 < 0 ? -d1 : d1) ? 0 : 1, oth = 1 - maj;
    const int64_t dm = maj == 0 ? d0 : d1, dother = maj == 0 ? d1 : d0;
    const int64_t adm = dm < 0 ? -dm : dm;
    auto add = [&](int64_t rg, int64_t bg, int32_t t) {
        int32_t t1 = t, t2 = t == ta ? tb : ta;
        if (force_t1 >= 0) {
            t1 = force_t1;
            t2 = force_t2;
        }
        push_point(p, rg, bg, t1, t2);
    };
    // Slope with 10 fraction bits: extents of 100 and -50 give -512. As a ratio of two differences
    // it has the same value seen from either end, so it can be applied from b as well as from a.
    const int64_t slope = adm == 0 ? 0 : dother * 1024 / dm;
    // A segment shorter than one step, or one whose slope truncates to 0 because it runs along an
    // axis, contributes its start point a and nothing else, whatever its length.
    if (adm < static_cast<int64_t>(s) || slope == 0) {
        add(a[0], a[1], dm > 0 ? ta : tb);
        return;
    }
    // Samples lie at multiples of s from the end with the lower major coordinate: an extent of 100
    // with s = 30 gives n = 4, at offsets 0, 30, 60 and 90. The index k reverses when the segment
    // runs downward, so samples are still pushed in the direction a to b. The curve functions
    // treat neighbouring indices as neighbours on the curve and depend on that order.
    const int64_t n = adm / s + 1;
    const int64_t *lo = dm > 0 ? a : b;
    for (int64_t j = 0; j < n; j++) {
        const int64_t k = dm > 0 ? j : n - 1 - j;  // sample k from the lower end
        const int64_t m = lo[maj] + k * static_cast<int64_t>(s);
        const int64_t o = lo[oth] + ((m - lo[maj]) * slope + 512) / 1024;
        // The first n / 2 samples belong to a's light and the rest to b's. With an odd count the
        // middle one goes to b: for n = 3 the types are ta, tb, tb.
        const int32_t t = j < n / 2 ? ta : tb;
        if (maj == 0)
            add(m, o, t);
        else
            add(o, m, t);
    }
}

// Interpolates the weight of light i linearly between five brightness anchors and holds the end
// weights outside them. Between anchors 100 and 200 with weights 10 and 50, a bv of 150 gives 10 +
// 40 * 50 / 100 = 30.
uint32_t light_w(const awb_core_state_t *p, uint32_t i, int32_t bv)
{
    const uint16_t *v = p->light_weight[i];
    const int32_t x[5] = {p->bv_low, p->bv_mid, p->bv_midhigh, p->bv_bright, p->calib->bv_max};
    // The weight columns are not stored in brightness order. This list pairs them with the anchors
    // in x, so the two arrays have to be changed together.
    const int32_t y[5] = {v[0], v[2], v[4], v[3], v[1]};
    if (bv <= x[0])
        return static_cast<uint32_t>(y[0]);
    // Differences in 64 bits: anchors of a corrupted block lie anywhere in 32.
    for (uint32_t k = 0; k + 1 < 5; k++)
        if (bv <= x[k + 1]) {
            if (x[k + 1] == x[k])
                return static_cast<uint32_t>(y[k + 1]);
            // The earlier comparisons failed, so bv is above x[k] here and at most x[k + 1].
            return static_cast<uint32_t>(y[k] + static_cast<int64_t>(y[k + 1] - y[k]) *
                                                    (static_cast<int64_t>(bv) - x[k]) /
                                                    (static_cast<int64_t>(x[k + 1]) - x[k]));
        }
    return static_cast<uint32_t>(y[4]);
}

// Linear search over the first n samples; on equal distances the lower index wins. Callers pass
// line_base_n to stay on the ordered curve, or line_n to include the single lights appended behind
// it. With n = 0 it returns index 0 and a distance of -1, so the index alone does not prove that a
// sample exists.
uint32_t nearest_line_point(const awb_core_state_t *p, int64_t rg, int64_t bg, uint32_t n, int64_t *d2out)
{
    uint32_t j = 0;
    int64_t best = -1;
    for (uint32_t i = 0; i < n; i++) {
        const int64_t d = awb_d2(rg, bg, p->line[i][0], p->line[i][1]);
        if (best < 0 || d < best) {
            best = d;
            j = i;
        }
    }
    if (d2out != nullptr)
        *d2out = best;
    return j;
}
}  // namespace

// Interpolates the colour temperature between two neighbouring curve samples. With samples (500,
// 5000) and (600, 4000), an rg of 550 gives 5000 + 1000 * (500 - 550) / 100 = 4500. An rg beyond
// the ends is extrapolated from the outermost pair, and a negative result becomes 0.
uint32_t rg2CCT_by_coef(const awb_core_state_t *p, uint32_t rg)
{
    const uint32_t n = p->line_base_n;
    if (n == 0)
        return 0;
    if (n == 1)
        return p->line_cct[0];
    // Only the search key is cut to 16 bits; the interpolation below uses the full rg. The index
    // is then held at n - 2 so that sample i + 1 exists.
    uint32_t i = ACS_binSearch(p->line_rg, static_cast<uint16_t>(rg > 0xffff ? 0xffff : rg), n);
    if (i >= n - 1)
        i = n - 2;
    const int64_t r0 = p->line_rg[i], r1 = p->line_rg[i + 1], c0 = p->line_cct[i], c1 = p->line_cct[i + 1];
    if (r0 == r1)
        return static_cast<uint32_t>(c0);
    const int64_t v = c0 + (c0 - c1) * (r0 - static_cast<int64_t>(rg)) / (r1 - r0);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// Inverse of rg2CCT_by_coef over the same pairs, with the same extrapolation at the ends. For
// samples (500, 5000) and (600, 4000), a temperature of 4500 gives 500 + 100 * 500 / 1000 = 550.
uint32_t CCT2rg_by_coef(const awb_core_state_t *p, uint32_t cct)
{
    const uint32_t n = p->line_base_n;
    if (n == 0)
        return 0;
    if (n == 1)
        return p->line_rg[0];
    uint32_t i = ACS_binSearch_reverse(p->line_cct, static_cast<uint16_t>(cct > 0xffff ? 0xffff : cct), n);
    if (i >= n - 1)
        i = n - 2;
    const int64_t r0 = p->line_rg[i], r1 = p->line_rg[i + 1], c0 = p->line_cct[i], c1 = p->line_cct[i + 1];
    if (c0 == c1)
        return static_cast<uint32_t>(r0);
    const int64_t v = r0 + (r1 - r0) * (c0 - static_cast<int64_t>(cct)) / (c0 - c1);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// Projects the point onto the curve and reads the temperature at the projection's rg. The foot is
// not held inside the segment, so points past an end project onto its extension. side becomes 1
// when the foot has a smaller rg than the point. With fewer than two curve samples neither side
// nor proj is written, so callers set them beforehand.
uint32_t awb_calc_CT_by_ref_light(awb_core_state_t *p, uint32_t rg, uint32_t bg, int32_t *side, uint16_t *proj)
{
    const uint32_t n = p->line_base_n;
    if (n < 2)
        return n == 1 ? p->line_cct[0] : 0;
    const uint32_t f = nearest_line_point(p, rg, bg, n, nullptr);
    uint32_t a, b;
    if (f == 0) {
        a = 0;
        b = 1;
    } else if (f == n - 1) {
        a = n - 2;
        // An inner sample has two neighbours; the one closer to the point decides which of the two
        // segments is used.
        b = n - 1;
    } else if (awb_d2(rg, bg, p->line[f + 1][0], p->line[f + 1][1]) <=
               awb_d2(rg, bg, p->line[f - 1][0], p->line[f - 1][1])) {
        a = f;
        b = f + 1;
    } else {
        a = f - 1;
        b = f;
    }
    const int64_t ar = p->line[a][0], ab = p->line[a][1], dr = p->line[b][0] - ar, db = p->line[b][1] - ab;
    const int64_t len2 = dr * dr + db * db;
    int64_t pr = rg, pb = bg;
    if (len2 != 0) {
        // Foot of the perpendicular by dot product. For a = (100, 100), b = (200, 0) and the point
        // (160, 80), dot is 8000 and len2 is 20000, so the foot is (140, 60) and side is 1.
        const int64_t dot = (static_cast<int64_t>(rg) - ar) * dr + (static_cast<int64_t>(bg) - ab) * db;
        pr = ar + dot * dr / len2;
        pb = ab + dot * db / len2;
    }
    if (pr < 0)
        pr = 0;
    if (pb < 0)
        pb = 0;
    const int32_t s = pr < static_cast<int64_t>(rg) ? 1 : 0;
    if (side != nullptr)
        *side = s;
    if (proj != nullptr) {
        proj[0] = static_cast<uint16_t>(pr);
        proj[1] = static_cast<uint16_t>(pb);
    }
    return rg2CCT_by_coef(p, static_cast<uint32_t>(pr));
}

// Moves a point by dcct along the curve while keeping its perpendicular distance and its side. It
// projects the point, finds the curve position of the new temperature, and steps off the curve
// there along the local perpendicular. With fewer than two curve samples the point comes out
// unchanged.
void shiftRgBgCCT(awb_core_state_t *p, uint32_t rg, uint32_t bg, int32_t dcct, uint16_t *out)
{
    int32_t side = 0;
    uint16_t P[2] = {static_cast<uint16_t>(rg), static_cast<uint16_t>(bg)};
    int64_t T = static_cast<int64_t>(awb_calc_CT_by_ref_light(p, rg, bg, &side, P)) + dcct;
    // Keeps the target temperature positive; a negative one would wrap to a huge value in the
    // unsigned argument below.
    if (T < 100)
        T = 100;
    const int64_t r = CCT2rg_by_coef(p, static_cast<uint32_t>(T));
    const uint32_t n = p->line_base_n;
    out[0] = static_cast<uint16_t>(rg);
    out[1] = static_cast<uint16_t>(bg);
    if (n < 2)
        return;
    int64_t best = -1;
    uint32_t pi = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (p->line_t1[i] == 6)
            continue;
        const int64_t d = p->line[i][0] > r ? p->line[i][0] - r : r - p->line[i][0];
        if (best < 0 || d < best) {
            best = d;
            pi = i;
        }
    }
    const int64_t prg = p->line[pi][0];
    uint32_t ni;
    // Picks the neighbour on the other side of r, so that p and n enclose it; this relies on rg
    // growing with the index. At an end of the curve the only existing neighbour is taken and the
    // segment is extended.
    if (prg - r > 0 || (prg == r && pi != 0))
        ni = pi == 0 ? 1 : pi - 1;
    else
        ni = pi + 1 >= n ? pi - 1 : pi + 1;
    const int64_t pbg = p->line[pi][1], nrg = p->line[ni][0], nbg = p->line[ni][1];
    // p and n at one rg would divide by zero: the segment meets rg r at p.
    const int64_t q = nrg != prg ? ((nrg - r) * pbg + (r - prg) * nbg) / (nrg - prg) : pbg;
    const uint64_t D2 = static_cast<uint64_t>(awb_d2(rg, bg, P[0], P[1]));
    if (nbg == pbg) {
        // p and n at one bg: the perpendicular runs straight along bg and its
        // slope would divide by zero. The point keeps its distance from the
        // curve on its own side, above or below.
        const int64_t D = static_cast<int64_t>(isqrt64(D2));
        out[0] = algo_sat_u16(r);
        out[1] = algo_sat_u16(bg > P[1] ? q + D : q - D);
        return;
    }
    // Slope of the perpendicular with 10 fraction bits, the negative reciprocal of the segment's
    // slope. For p = (500, 600) and n = (600, 500) it is -100 * 1024 / -100 = 1024, that is 1.0.
    // den is 1 + slope² in the same scale, here 2048.
    const int64_t k = (prg - nrg) * 1024 / (nbg - pbg);
    const uint64_t den = static_cast<uint64_t>((k * k) >> 10) + 1024;
    // The square roots of v << 18 and v << (e + 10) are taken in 64 bits:
    // shifted as a 32-bit word, v of 2^14 and more would lose its high bits.
    uint64_t h;
    // h is the rg part of the old distance D: D / sqrt(1 + slope²). With D2 = 200 and den = 2048,
    // v18 is 25, the root of 25 << 18 is 2560, and 2560 >> 8 gives h = 10. The other branch
    // computes the same quantity with a smaller scale for large distances.
    const uint64_t v18 = D2 * 256 / den;
    if (v18 < (1ull << 18)) {
        h = isqrt64(v18 << 18) >> 8;
    } else {
        int32_t e = 7;
        uint64_t v = D2 * (1ull << e) / den;
        while (e > 0 && v > (1ull << (e + 10)) - 1) {
            e--;
            v = D2 * (1ull << e) / den;
        }
        h = isqrt64(v << (e + 10)) >> e;
    }
    // The side found by the projection decides the direction along rg, and bg follows the
    // perpendicular through (r, q). With r = 530, q = 570, h = 10, side 1 and slope 1.0 the result
    // is (540, 580).
    const int64_t rg2 = side == 1 ? r + static_cast<int64_t>(h) : r - static_cast<int64_t>(h);
    const int64_t bg2 = q + ((k * rg2) >> 10) + ((-k * r) >> 10);
    out[0] = static_cast<uint16_t>(rg2 < 0 ? 0 : rg2);
    out[1] = static_cast<uint16_t>(bg2 < 0 ? 0 : bg2);
}

// Builds the sampled curve through lights 0, 1, 2, 7, 4 and 5, extended past both ends, and adds
// the remaining lights as single points. It fills the line arrays except the weights, which depend
// on brightness and are set for each frame, and it prepares the ellipse round light 2.
void awb_build_ref_line(awb_core_state_t *p)
{
    const uint16_t(*L)[2] = p->light;
    uint32_t mx = 0, mn = 0xffff;
    for (uint32_t i = 0; i < AWB_LIGHTS; i++)
        for (uint32_t c = 0; c < 2; c++) {
            mx = L[i][c] > mx ? L[i][c] : mx;
            mn = L[i][c] < mn ? L[i][c] : mn;
        }
    // The sampling step follows the spread of the light coordinates. A largest value of 1000 and a
    // smallest of 400 give (1200 - 320 + 32) >> 6 = 14.
    const uint32_t s = (static_cast<uint16_t>(12 * mx / 10) - 8 * mn / 10 + 32) >> 6;
    p->line_step = s;
    p->line_n = 0;
    auto pt = [&](uint32_t i, int64_t *o) {
        o[0] = L[i][0];
        o[1] = L[i][1];
    };
    int64_t l0[2], l1[2], l2[2], l4[2], l5[2], l7[2], a[2], b[2];
    pt(0, l0);
    pt(1, l1);
    pt(2, l2);
    pt(4, l4);
    pt(5, l5);
    pt(7, l7);
    // The ends constructed beyond light 0 and light 5 hold at the ends of the
    // 16-bit range: a coordinate wrapped past 0 would turn the segment back
    // across the whole range and its samples would fill the line.
    for (uint32_t c = 0; c < 2; c++)
        a[c] = algo_sat_u16(2 * l0[c] - l1[c]);
    awb_get_line_segment(p, a, l0, s, 0, 0, -1, -1);
    awb_get_line_segment(p, l0, l1, s, 0, 1, -1, -1);
    awb_get_line_segment(p, l1, l2, s, 1, 2, -1, -1);
    awb_get_line_segment(p, l2, l7, s, 2, 7, -1, -1);
    for (uint32_t c = 0; c < 2; c++)
        b[c] = static_cast<uint16_t>((l4[c] + 2 * l7[c]) / 3);
    awb_get_line_segment(p, l7, b, s, 7, 4, 7, 4);
    for (uint32_t c = 0; c < 2; c++)
        a[c] = static_cast<uint16_t>((7 * l4[c] + 3 * l7[c]) / 10);
    awb_get_line_segment(p, a, l4, s, 7, 4, 4, 7);
    awb_get_line_segment(p, l4, l5, s, 4, 5, -1, -1);
    for (uint32_t c = 0; c < 2; c++)
        b[c] = algo_sat_u16(l5[c] + (l5[c] - l4[c]) / 2);
    awb_get_line_segment(p, l5, b, s, 5, 5, -1, -1);

    // Drops a sample that almost coincides with the one before it, as happens where two segments
    // meet. The squared distance is compared with s / 2, so for a step of 14 samples less than
    // about 2.6 units apart count as one. The points and both type arrays have to move together.
    // The temperature arrays are filled afterwards and need no shifting.
    for (uint32_t i = 0; i + 1 < p->line_n; i++) {
        if (awb_d2(p->line[i][0], p->line[i][1], p->line[i + 1][0], p->line[i + 1][1]) >= static_cast<int64_t>(s / 2))
            continue;
        const uint32_t m = p->line_n - (i + 2);
        memmove(&p->line[i + 1], &p->line[i + 2], m * sizeof p->line[0]);
        memmove(&p->line_t1[i + 1], &p->line_t1[i + 2], m * sizeof p->line_t1[0]);
        memmove(&p->line_t2[i + 1], &p->line_t2[i + 2], m * sizeof p->line_t2[0]);
        p->line_n--;
    }
    // Marks the end of the ordered curve. Interpolation and projection stop at this count, because
    // the lights appended below do not continue the curve.
    p->line_base_n = p->line_n;
    const awb_calib_t *c = p->calib;
    for (uint32_t i = 0; i < p->line_base_n; i++) {
        const float r = static_cast<float>(p->line[i][0]) / 1024.0f, b2 = static_cast<float>(p->line[i][1]) / 1024.0f;
        // Coordinates hold 1.0 as 1024, so they are divided down before the polynomials turn them
        // into the x and y chromaticity.
        p->line_cct[i] = awb_xy2uv2cct(poly(c->x_poly, r, b2), poly(c->y_poly, r, b2), nullptr);
        p->line_cct2[i] = p->line_cct[i];
        p->line_rg[i] = p->line[i][0];
    }
    for (uint32_t li = 0; li < AWB_LIGHTS; li++) {
        int64_t d;
        nearest_line_point(p, L[li][0], L[li][1], p->line_n, &d);
        // A light at most one unit away from an existing sample is already represented. The others
        // become samples of their own with both types equal, so they later take exactly their own
        // light's weight.
        if (p->line_n != 0 && d <= 1)
            continue;
        const uint32_t at = p->line_n;
        push_point(p, L[li][0], L[li][1], static_cast<int32_t>(li), static_cast<int32_t>(li));
        if (at < p->line_n) {
            // The appended light lies off the curve, so its temperature is read from the curve at
            // the same rg. This works since line_base_n already excludes the new sample.
            p->line_cct[at] = static_cast<uint16_t>(rg2CCT_by_coef(p, L[li][0]));
            p->line_cct2[at] = p->line_cct[at];
        }
    }

    // Ellipse round light 2, its long axis toward light 1.
    const double drg = static_cast<double>(L[1][0]) - L[2][0], dbg = static_cast<double>(L[1][1]) - L[2][1];
    const double d = awb_sqrt_d(drg * drg + dbg * dbg) / 1024.0;
    awb_ellipse_t &e = p->ell2;
    e = awb_ellipse_t{0, 0, 0, 0, 256, 4};
    if (d > 0.0) {
        // Semi-axes of 2d along the direction from light 2 to light 1 and d across it, where d is
        // the distance between the two lights. A, B and C are the quadratic form with 8 fraction
        // bits. With d = 0.25 and the long axis along rg this gives A = 1024, B = 0, C = 4096 and
        // an extent of 256.
        const double ea = 2 * d, eb = d;
        // Default for a long axis exactly along bg, where the quotient dbg / drg does not exist.
        double cs = 0.0, sn = 1.0;
        if (drg != 0.0) {
            const double k = dbg / drg;
            cs = 1.0 / awb_sqrt_d(1.0 + k * k);
            sn = k * cs;
        }
        e.A = static_cast<int32_t>((cs * cs / (ea * ea) + sn * sn / (eb * eb)) * 256);
        e.B = static_cast<int32_t>((2 * cs * sn / (ea * ea) - 2 * cs * sn / (eb * eb)) * 256);
        e.C = static_cast<int32_t>((cs * cs / (eb * eb) + sn * sn / (ea * ea)) * 256);
        e.extent = static_cast<int32_t>(static_cast<uint32_t>(d * 1024));
    }
}

// Widens the dark probability map for the lowest brightness. Nonzero cells are copied, and empty
// ones receive a damped average of their surroundings, so the probability fades out instead of
// ending abruptly. A radius of 0 makes a plain copy.
void awb_calc_min_EI_probmap(awb_core_state_t *p)
{
    const uint8_t *dark = p->calib->prob_map[2];
    const int32_t r = static_cast<int32_t>(p->c_min_ei_radius & 0xff);
    // Neighbourhood sums from a summed-area table of the dark map (one row
    // and column of zeros in front): a radius of up to 255 would otherwise
    // walk up to the whole grid for each of its 4,500 cells.
    constexpr uint32_t W = AWB_MAP_COLS + 1;
    uint32_t *sat = r != 0 ? static_cast<uint32_t *>(awb_mem_proc_malloc(p, (AWB_MAP_ROWS + 1) * W * sizeof(uint32_t)))
                           : nullptr;
    if (sat != nullptr)
        for (uint32_t y = 0; y < AWB_MAP_ROWS; y++)
            for (uint32_t x = 0; x < AWB_MAP_COLS; x++)
                sat[(y + 1) * W + x + 1] = dark[y * AWB_MAP_COLS + x] + sat[y * W + x + 1] + sat[(y + 1) * W + x] - sat[y * W + x];
    for (int32_t row = 0; row < static_cast<int32_t>(AWB_MAP_ROWS); row++)
        for (int32_t col = 0; col < static_cast<int32_t>(AWB_MAP_COLS); col++) {
            const uint32_t i = static_cast<uint32_t>(row) * AWB_MAP_COLS + static_cast<uint32_t>(col);
            // Without the table (the pool is sized for it) the cell keeps its byte.
            if (dark[i] != 0 || sat == nullptr) {
                p->min_ei_map[i] = dark[i];
                continue;
            }
            // The neighbourhood's cells inside the grid: rows y0..y1, columns x0..x1.
            const uint32_t y0 = static_cast<uint32_t>(row - r < 0 ? 0 : row - r);
            const uint32_t x0 = static_cast<uint32_t>(col - r < 0 ? 0 : col - r);
            const uint32_t y1 = static_cast<uint32_t>(row + r >= static_cast<int32_t>(AWB_MAP_ROWS) ? AWB_MAP_ROWS - 1 : row + r);
            const uint32_t x1 = static_cast<uint32_t>(col + r >= static_cast<int32_t>(AWB_MAP_COLS) ? AWB_MAP_COLS - 1 : col + r);
            // Rectangle sum from four table corners. Intermediate unsigned wrap-around cancels
            // out, so the order of the terms does not matter.
            const uint32_t sum = sat[(y1 + 1) * W + x1 + 1] - sat[y0 * W + x1 + 1] - sat[(y1 + 1) * W + x0] + sat[y0 * W + x0];
            const uint32_t cnt = (y1 - y0 + 1) * (x1 - x0 + 1);
            // The divisor is the full window plus the cells really inside the grid. For radius 1
            // and a sum of 90, an inner cell gets 90 / (9 + 9) = 5, half of the mean. The result
            // is at most 127, so a filled cell never carries bit 7, which awb_init_running_param
            // reads as the allowed flag.
            p->min_ei_map[i] = static_cast<uint8_t>(sum / (static_cast<uint32_t>((2 * r + 1) * (2 * r + 1)) + cnt));
        }
    awb_mem_proc_free(p, sat);
}

namespace {
// Gives each line sample a weight for the current brightness, mixed from the weights of its two
// lights. It also lowers p->Bv itself to bv_max when it is above, and the rest of the iteration
// then works with the lowered value.
void awb_calc_weight_for_ref_light(awb_core_state_t *p)
{
    if (p->Bv > p->calib->bv_max) {
        CORE_PRINTF("error! EI_value=%d, maximum_EI_value=%d\n", (int)p->Bv, (int)p->calib->bv_max);
        p->Bv = p->calib->bv_max;
    }
    uint32_t w[AWB_LIGHTS];
    CORE_PRINTF("(Ref Light, weight): ");
    for (uint32_t i = 0; i < AWB_LIGHTS; i++) {
        w[i] = light_w(p, i, p->Bv);
        CORE_PRINTF("(%d, %d),", (int)i, (int)w[i]);
    }
    CORE_PRINTF("\n");
    for (uint32_t j = 0; j < p->line_n; j++) {
        const int32_t t1 = p->line_t1[j], t2 = p->line_t2[j];
        // A type outside the light table falls back to light 0, so the indexing below stays in
        // range.
        const uint32_t a = static_cast<uint32_t>(t1) < AWB_LIGHTS ? static_cast<uint32_t>(t1) : 0;
        const uint32_t b = static_cast<uint32_t>(t2) < AWB_LIGHTS ? static_cast<uint32_t>(t2) : 0;
        int64_t d1 = 1, d2 = 1;
        if (t1 != t2) {
            d1 = awb_d2(p->line[j][0], p->line[j][1], p->light[a][0], p->light[a][1]);
            d2 = awb_d2(p->line[j][0], p->line[j][1], p->light[b][0], p->light[b][1]);
        }
        // A point on both its lights (d1 + d2 = 0) would divide by zero: it takes the first light's weight.
        p->line_w[j] =
            static_cast<uint16_t>(d1 + d2 == 0 ? w[a] : (static_cast<int64_t>(w[b]) * d1 + static_cast<int64_t>(w[a]) * d2) / (d1 + d2));
    }
}

// Derives what this frame needs from its brightness: the temperature range, the special-colour
// shifts, the line weights and the two cell maps. It has to run before cells are weighted, since
// run_map, allow_map, line_w and sc are read later without further checks.
void awb_init_running_param(awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    const int32_t bv = p->Bv;
    if (bv > c->ct_limit_bv[0]) {
        p->ct_low = c->ct_limit[0][0];
        p->ct_high = c->ct_limit[0][1];
    } else if (bv <= c->ct_limit_bv[3]) {
        p->ct_low = c->ct_limit[3][0];
        p->ct_high = c->ct_limit[3][1];
    } else {
        // The brightness limits descend, so the loop stops at the pair that encloses bv. w is the
        // share of the brighter entry in 1/1024: with limits 200 and 100 and bv = 150 it is 512,
        // and lower temperatures of 3000 and 2000 blend to 2500.
        uint32_t j = 0;
        while (j < 2 && bv <= c->ct_limit_bv[j + 1])
            j++;
        const int64_t span = static_cast<int64_t>(c->ct_limit_bv[j]) - c->ct_limit_bv[j + 1];
        const int64_t w = span == 0 ? 1024 : (static_cast<int64_t>(bv) - c->ct_limit_bv[j + 1]) * 1024 / span;
        p->ct_low = static_cast<uint16_t>((w * c->ct_limit[j][0] + (1024 - w) * c->ct_limit[j + 1][0] + 512) >> 10);
        p->ct_high = static_cast<uint16_t>((w * c->ct_limit[j][1] + (1024 - w) * c->ct_limit[j + 1][1] + 512) >> 10);
    }

    // The anchors' own values: cut to 16 bits a negative anchor would give
    // weights outside 0..1024, a blend past both triples.
    const int64_t bb = p->bv_bright, bm = p->bv_mid;
    // Shares of the bright and the dark triple; they add up to 1024 in each branch.
    int64_t wb, wd;
    if (bv > p->bv_bright) {
        wb = 1024;
        wd = 0;
    } else if (bv < p->bv_mid) {
        wb = 0;
        wd = 1024;
    } else {
        wd = bb == bm ? 0 : (bb - bv) * 1024 / (bb - bm);  // equal anchors: division by zero
        wb = 1024 - wd;
    }
    for (uint32_t k = 0; k < 2; k++) {
        // A record holds its id, then a dark triple from byte 2 and a bright triple from byte 10,
        // each made of an rg shift, a bg shift and a gain. The 16-bit fields are copied with
        // memcpy because a byte array guarantees no alignment for them.
        const uint8_t *r = c->sc_rec[k];
        int16_t drg_d, dbg_d, drg_b, dbg_b;
        uint16_t g_d, g_b;
        memcpy(&drg_d, r + 2, 2);
        memcpy(&dbg_d, r + 4, 2);
        memcpy(&g_d, r + 6, 2);
        memcpy(&drg_b, r + 10, 2);
        memcpy(&dbg_b, r + 12, 2);
        memcpy(&g_b, r + 14, 2);
        p->sc[k].id = r[0];
        p->sc[k].drg = static_cast<int16_t>((wd * drg_d + wb * drg_b + 512) >> 10);
        p->sc[k].dbg = static_cast<int16_t>((wd * dbg_d + wb * dbg_b + 512) >> 10);
        p->sc[k].gain = static_cast<uint16_t>((wd * g_d + wb * g_b + 512) >> 10);
    }

    awb_calc_weight_for_ref_light(p);

    // Read again from the state, because the call above may have lowered it to bv_max. The
    // temperature range and the special-colour shifts used the value from before.
    const int64_t B = p->Bv;
    // Each map byte holds a probability in its low seven bits and an allowed flag in bit 7. The
    // two maps that enclose the brightness are blended by distance: with bv_low = 100, bv_mid =
    // 200 and B = 150, a middle value of 80 and a dark value of 40 give 60.
    for (uint32_t i = 0; i < AWB_MAP_SIZE; i++) {
        const uint8_t br = c->prob_map[0][i], mid = c->prob_map[1][i], dk = c->prob_map[2][i], me = p->min_ei_map[i];
        int64_t a, b;
        uint8_t x, y;
        if (B > p->bv_bright) {
            a = 1;
            b = 0;
            x = br;
            y = br;
        } else if (B > p->bv_mid) {
            a = B - p->bv_mid;
            b = p->bv_bright - B;
            x = br;
            y = mid;
        } else if (B > p->bv_low) {
            a = B - p->bv_low;
            b = p->bv_mid - B;
            x = mid;
            y = dk;
        } else if (B > p->bv_dark) {
            a = B - p->bv_dark;
            b = p->bv_low - B;
            x = dk;
            y = me;
        } else {
            a = 0;
            b = 1;
            x = me;
            y = me;
        }
        uint32_t prob = a + b == 0 ? (x & 0x7f) : static_cast<uint32_t>((a * (x & 0x7f) + b * (y & 0x7f)) / (a + b));
        bool flag;
        if (B <= p->bv_dark)
            flag = (dk & 0x80) != 0;
        else
            flag = (a != 0 && (x & 0x80)) || (b != 0 && (y & 0x80));
        // A blended probability of 1 is treated like 0, which shuts the cell out of the weighting
        // completely.
        p->run_map[i] = static_cast<uint8_t>(prob <= 1 ? 0 : prob);
        p->allow_map[i] = flag ? 1 : 0;
    }
}

// Moves a cell whose colour falls into a marked part of the special-colour map, and rescales its
// weight by a gain in which 1024 means unchanged. The three values are changed in place, and the
// count and the shift sums in the state grow with each match.
void awb_sc_color_pt_shift(awb_core_state_t *p, int64_t *rg, int64_t *bg, int64_t *w)
{
    const awb_calib_t *c = p->calib;
    // A special-colour grid step of 0 would divide by zero: no point lies in the map.
    if (c->sc_step == 0)
        return;
    // The whole column and row: a point 256 steps or more past the origin
    // lies in no cell, not in the cell its low byte names.
    const uint32_t col = (static_cast<uint32_t>(*rg) - c->sc_rg_origin) / c->sc_step;
    const uint32_t row = (static_cast<uint32_t>(*bg) - c->sc_bg_origin) / c->sc_step;
    if (col > 74 || row > 59)
        return;
    const uint8_t m = c->sc_map[row * AWB_MAP_COLS + col];
    for (uint32_t k = 0; k < 2; k++) {
        const awb_sc_t &s = p->sc[k];
        // A record applies when all bits of its id are set in the map cell, so an id of 0 matches
        // every cell. Both records can apply to one point. The cell is looked up once, before the
        // first shift.
        if ((s.id & m) != s.id)
            continue;
        p->sc_cnt++;
        p->sc_sum_drg += s.drg;
        p->sc_sum_dbg += s.dbg;
        *rg += s.drg;
        *bg += s.dbg;
        *w = (*w * s.gain + 512) >> 10;
    }
}

// Spreads the cells over the nearest line samples and sums weight and weighted colour for each
// sample. A cell's weight is the product of its map probability, sky, luma and face factors.
// Returns the number of cells left with a nonzero weight, which decides the route awb_core_exec
// takes.
uint32_t awb_calc_blks_along_ref_line(awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    awb_blk_list_t *l = p->blk_list;
    memset(p->acc_w, 0, sizeof p->acc_w);
    memset(p->acc_rg, 0, sizeof p->acc_rg);
    memset(p->acc_bg, 0, sizeof p->acc_bg);
    // Scales the weights so that the largest one becomes about 256. For max_w = 512 the factor is
    // 128, and 128 * 512 >> 8 = 256.
    p->blk_norm = l->max_w == 0 ? 256 : (65536 + l->max_w / 2) / l->max_w;
    uint32_t L = c->luma_curve & 0xffff;
    // Below bv_low the luma curve moves linearly toward its dark setting and reaches it at
    // bv_dark. Equal anchors take the dark setting directly, since their difference is the
    // divisor.
    if (p->Bv < p->bv_low) {
        if (p->Bv <= p->bv_dark || p->bv_low == p->bv_dark) {
            L = p->c_luma_curve_dark;
        } else {
            const int64_t w = (static_cast<int64_t>(p->Bv) - p->bv_dark) * 1024 / (p->bv_low - p->bv_dark);
            L = static_cast<uint32_t>((w * L + (1024 - w) * p->c_luma_curve_dark + 512) >> 10);
        }
    }
    uint32_t n_grey = 0, decreased = 0;
    const uint16_t sc_before = p->sc_cnt;
    for (uint32_t k = 0; k < l->n; k++) {
        int64_t w = static_cast<int64_t>(p->blk_norm) * l->w[k] >> 8;
        int64_t rg = l->rg[k], bg = l->bg[k];
        awb_sc_color_pt_shift(p, &rg, &bg, &w);
        // With the face penalty on, strong face cells are left out entirely. The shift above has
        // already been counted for them.
        if (c->face_penalty != 0 && l->face_w[k] >= 17)
            continue;
        const uint32_t j = nearest_line_point(p, rg, bg, p->line_n, nullptr);
        uint32_t cell;
        if (!awb_in_map(p, rg, bg, &cell) || p->run_map[cell] == 0)
            continue;
        // A map probability of 32 leaves the weight as it is; 64 doubles it.
        w = w * p->run_map[cell] * 8 >> 8;
        if (p->sky_prob16 != 0) {
            w = (256 - static_cast<int64_t>(l->sky_p[k])) * w >> 8;
            const int64_t dr = rg - p->light[2][0], db = bg - p->light[2][1];
            const awb_ellipse_t &e = p->ell2;
            int64_t ev = 1024;
            // Near light 2 the ellipse form is evaluated so that smaller means closer; outside the
            // box ev keeps its default of 1024. With A = 1024 and C = 4096, an offset of 128 in rg
            // or of 64 in bg gives ev = 256.
            if ((dr < 0 ? -dr : dr) < e.extent && (db < 0 ? -db : db) < e.extent) {
                ev = (static_cast<int64_t>(e.C) * db * db + static_cast<int64_t>(e.A) * dr * dr +
                      static_cast<int64_t>(e.B) * dr * db) >> (20 - 4);
                if (ev < 1)
                    ev = 1;
            }
            // Turns the ellipse value into a gain in which 256 means unchanged: ev = 256 gives
            // 256, the default of 1024 gives 64, and 64 or less reaches the cap of 1024, four
            // times the weight.
            int64_t t = 65536 / ev;
            if (t < 0)
                t = 0;
            if (t <= 256)
                t = awb_weight_transform(static_cast<int32_t>(t), static_cast<uint32_t>(p->sky_prob16 / 4));
            else if (t >= 1024)
                t = 1024;
            w = w * t >> 8;
        }
        const int64_t y = l->luma[k] < c->luma_cap ? l->luma[k] : c->luma_cap;
        // A luma cap of 0 would divide by zero: every luma is at the cap (full weight).
        w = w * awb_weight_transform(c->luma_cap != 0 ? static_cast<int32_t>(y * 256 / c->luma_cap) : 256, L) >> 8;
        // Cells that resemble a detected face colour lose weight. The comparison uses the listed
        // colour, not the one moved by the special-colour shift. Starting best at 10000 means that
        // a face colour at that distance or farther is never chosen.
        if (p->face_blk_n != 0) {
            int64_t best = 10000;
            int32_t fi = -1;
            for (uint32_t f = 0; f < p->face_blk_n; f++) {
                const int64_t d = (static_cast<int64_t>(l->rg[k]) > p->face_blk[f].rg ? l->rg[k] - p->face_blk[f].rg
                                                                                     : p->face_blk[f].rg - l->rg[k]) +
                                  (static_cast<int64_t>(l->bg[k]) > p->face_blk[f].bg ? l->bg[k] - p->face_blk[f].bg
                                                                                     : p->face_blk[f].bg - l->bg[k]);
                if (d < best) {
                    best = d;
                    fi = static_cast<int32_t>(f);
                }
            }
            const int64_t fnd = p->face_near_dist;
            if (fi >= 0 && best < fnd && p->face_blk[fi].face_w > 16) {
                const int64_t fp = c->face_penalty, f = p->face_blk[fi].face_w;
                // a grows with the strength of the face and b with closeness to it, each at most
                // fp. For fp = 16, a face weight of 32, fnd = 100 and best = 50, both are 8. fnd
                // cannot be 0 here, because best is at least 0 and less than fnd.
                int64_t a = fp * (f - 16) >> 5, b = fp * (fnd - best) / fnd;
                a = a < fp ? a : fp;
                b = b < fp ? b : fp;
                const int64_t q = awb_weight_transform(static_cast<int32_t>(((a + b) / 2) * 16), 8) >> 3;
                w = q != 0 ? (w % 65536) / q : w % 65536;
                if (q >= 2)
                    decreased++;
            }
        }
        if (w != 0) {
            n_grey++;
            l->on_line[k] = 1;
            p->acc_w[j] += static_cast<uint32_t>(w);
            p->acc_rg[j] += static_cast<uint32_t>(rg * w);
            p->acc_bg[j] += static_cast<uint32_t>(bg * w);
        }
    }
    if (p->sc_cnt != sc_before)
        CORE_PRINTF("total %d blocks are moved by special color\n", (int)(p->sc_cnt - sc_before));
    CORE_PRINTF("Total %d blocks are decreased weight for they are near face color\n", (int)decreased);
    awb_md_u16(p, 80, decreased);
    return n_grey;
}

// Reduces each line sample's cells to a mean colour and adds these up with weights. Returns the
// total weight and leaves the division to the caller, which has to check for 0 first.
uint64_t awb_calc_wp_by_weighted_ref_line(awb_core_state_t *p, uint64_t *srg, uint64_t *sbg)
{
    const awb_calib_t *c = p->calib;
    const int64_t k = c->line_base == 0 ? 1 : c->line_base;
    // Clears two debug tables of 30 words each, at offsets 96 and 216, so that a frame with few
    // samples shows no old rows.
    memset(p->result.md + 96, 0, 240);
    const awb_blk_list_t *l = p->blk_list;
    awb_md_u16(p, 340, l->face_wp[0]);
    awb_md_u16(p, 342, l->face_wp[1]);
    CORE_PRINTF("lt|  CT | (rg,bg) |weight|  num\n");
    uint32_t M = 0;
    for (uint32_t j = 0; j < p->line_n; j++)
        M = p->acc_w[j] > M ? p->acc_w[j] : M;
    awb_md_u32(p, 336, M);
    const uint64_t R2 = awb_radius2(p);
    uint64_t W = 0;
    *srg = *sbg = 0;
    uint32_t listed = 0;
    for (uint32_t j = 0; j < p->line_n; j++) {
        if (p->acc_w[j] == 0)
            continue;
        // Weight relative to the strongest sample, in 1..256. M cannot be 0 here since this
        // sample's own weight is not. The floor of 1 keeps weak samples in play.
        int64_t r = static_cast<int64_t>(p->acc_w[j]) * 256 / M;
        if (r < 1)
            r = 1;
        // The light's weight acts as a boost on top of 1: with k = 32 and line_w = 64 the sample
        // counts three times. A sample whose temperature lies outside the current range counts
        // half.
        int64_t w = r * (p->line_w[j] + k) / k;
        if (p->line_cct[j] < p->ct_low || p->line_cct[j] > p->ct_high)
            w /= 2;
        const int64_t arg = p->acc_rg[j] / p->acc_w[j], abg = p->acc_bg[j] / p->acc_w[j];
        // A mean close to the face white point is divided by up to face_penalty + 1. The divisor
        // falls back to 1 as the distance approaches the radius.
        if (l->face_valid != 0 && R2 != 0) {
            const uint64_t d2 = static_cast<uint64_t>(awb_d2(l->face_wp[0], l->face_wp[1], arg, abg));
            // The penalty (32 bits) times R^2 - d^2 (64 bits) may pass 64 bits.
            if (d2 < R2)
                w = w / static_cast<int64_t>(awb_mul_div(c->face_penalty, R2 - d2, R2) + 1);
        }
        // s says how far the mean is pulled onto its line sample: 0 leaves it and 256 puts it on
        // the sample. Custom lights always go halfway.
        int64_t s;
        if (awb_is_custom_light(p->line_t1[j])) {
            s = 128;
        } else if (p->c_line_pull < 0) {
            s = 0;
        } else {
            // H is the brightness at which the pull is complete. A c_line_pull of 0 puts it at
            // bv_max, and values above 255 at bv_bright. With bv_midhigh = 100, H = 200 and Bv =
            // 150, s is 128.
            int64_t H = p->bv_bright;
            if (p->c_line_pull <= 255)
                H = c->bv_max + ((static_cast<int64_t>(p->bv_bright) - c->bv_max) * p->c_line_pull >> 8);
            if (p->Bv > p->bv_midhigh)
                s = p->Bv < H && H != p->bv_midhigh
                        ? (static_cast<int64_t>(p->Bv) - p->bv_midhigh) * 256 / (H - p->bv_midhigh)
                        : 256;
            else
                s = p->Bv < H ? 0 : 256;
        }
        if (w == 0)
            continue;
        W += static_cast<uint64_t>(w);
        // Mixes with 8 fraction bits; the mask keeps a 16-bit coordinate plus that fraction. A
        // mean of 600, a sample at 640 and s = 128 give 158720, which is 620 after the shift.
        const uint32_t mr = static_cast<uint32_t>(s * (p->line[j][0] - arg) + arg * 256) & 0xffffff;
        const uint32_t mb = static_cast<uint32_t>(s * (p->line[j][1] - abg) + abg * 256) & 0xffffff;
        *srg += static_cast<uint64_t>(w) * (mr >> 8);
        *sbg += static_cast<uint64_t>(w) * (mb >> 8);
        // Only the first 30 samples go into the debug tables, but all of them count in the sums.
        if (listed < 30) {
            awb_md_u32(p, 96 + 4 * listed, (abg & 0xfff) | ((arg & 0xfff) << 12) | (j << 24));
            awb_md_u32(p, 216 + 4 * listed, (static_cast<uint32_t>(w) & 0xffff) | (static_cast<uint32_t>(r) << 16));
            listed++;
        }
        CORE_PRINTF("%2d|%5d|%4d,%4d|%5d|%6d\n", (int)p->line_t1[j], (int)p->line_cct[j], (int)arg, (int)abg, (int)w,
                    (int)p->acc_w[j]);
    }
    return W;
}
}  // namespace

// Reports the light type of the nearest line sample and, for indoor types, also changes wp by
// drawing it toward that sample. With mix_alpha = 128, a wp of 600 and a sample at 640 give 620.
// On an empty line both outputs stay as they were.
uint32_t awb_find_nearest_ref_light(const awb_core_state_t *p, uint16_t *wp, int32_t *light)
{
    uint32_t j = 0;
    int64_t best = -1;
    for (uint32_t i = 0; i < p->line_n; i++) {
        const int64_t d = awb_d2(wp[0], wp[1], p->line[i][0], p->line[i][1]);
        if (best < 0 || d < best) {
            best = d;
            j = i;
        }
    }
    if (p->line_n == 0)
        return 0;
    *light = p->line_t1[j];
    if (is_indoor_light(*light))
        for (uint32_t c = 0; c < 2; c++)
            wp[c] = static_cast<uint16_t>((p->mix_alpha * (static_cast<int64_t>(wp[c]) - p->line[j][c]) +
                                           static_cast<int64_t>(p->line[j][c]) * 256 + 128) >> 8);
    return j;
}

// Looks for a dense cluster of cells, starting from the given colour. Returns 1 when cells lie
// within half the radius of the final centre. cen is written only in that case, so callers must
// test the result before using it. good rates from 0 to 256 how sharply the cells concentrate
// round the centre.
uint32_t awb_mean_shift(awb_core_state_t *p, uint32_t rg0, uint32_t bg0, uint32_t *cen, uint32_t *mass_n,
                        uint32_t *good, int32_t *slope)
{
    const awb_blk_list_t *l = p->blk_list;
    const uint64_t R2 = awb_radius2(p);
    // The whole 2R/3: past 16 bits (R from 98,304) its low bits would shrink
    // the window to a fraction of the radius.
    const int64_t lim = 2 * static_cast<int64_t>(p->ref_radius) / 3;
    int64_t cr = rg0, cb = bg0;
    uint32_t last = 0;
    *good = 0;
    *mass_n = 0;
    if (l->n == 0)
        return 0;
    // Each round moves the centre to the mean of the cells in its window, measured as the sum of
    // the rg and bg differences. It ends after five rounds, or sooner once a move is shorter than
    // 9 units.
    for (uint32_t round = 0; round < 5; round++) {
        int64_t sr = 0, sb = 0, n = 0;
        for (uint32_t k = 0; k < l->n; k++) {
            const int64_t d = (l->rg[k] > cr ? l->rg[k] - cr : cr - l->rg[k]) + (l->bg[k] > cb ? l->bg[k] - cb : cb - l->bg[k]);
            if (d < lim) {
                sr += l->rg[k];
                sb += l->bg[k];
                n++;
            }
        }
        if (n == 0)
            return 0;
        const int64_t nr = sr / n, nb = sb / n;
        const int64_t mv = awb_d2(nr, nb, cr, cb);
        cr = nr;
        cb = nb;
        last = static_cast<uint32_t>(n);
        if (mv <= 79)
            break;
    }
    // A window holding 1 % of the cells or less is no cluster: of 400 cells, at least 5 must lie
    // in it.
    if (static_cast<uint64_t>(last) * 100 <= l->n)
        return 0;
    uint32_t hist[32] = {};
    int64_t mr = 0, mb = 0, mn = 0;
    // Bins of equal squared distance are rings of equal area. Evenly scattered cells therefore
    // give a flat histogram, and a real cluster gives a falling one.
    const uint64_t bin = R2 / 32;
    for (uint32_t k = 0; k < l->n; k++) {
        const uint64_t d2 = static_cast<uint64_t>(awb_d2(l->rg[k], l->bg[k], cr, cb));
        if (d2 >= R2)
            continue;
        uint64_t b = bin == 0 ? 0 : d2 / bin;  // a radius below 6 (bin 0) would divide by zero
        hist[b > 31 ? 31 : b]++;
        if (d2 < R2 / 4) {
            mr += l->rg[k];
            mb += l->bg[k];
            mn++;
        }
    }
    *mass_n = static_cast<uint32_t>(mn);
    if (mn != 0) {
        cen[0] = static_cast<uint32_t>(mr / mn);
        cen[1] = static_cast<uint32_t>(mb / mn);
    }
    if (hist[0] != 0) {
        int64_t sy = 0, sxy = 0;
        for (int64_t i = 0; i < 5; i++) {
            sy += hist[i];
            sxy += 5 * i * hist[i];
        }
        // Least-squares slope over the first five bins at x = 0, 5, 10, 15, 20, with 10 fraction
        // bits; 50 is the sum of x and 1250 is 5 * 750 - 50². Counts of 40, 30, 20, 10 and 0 give
        // (2500 - 5000) * 1024 / 1250 = -2048, which rates the full 256. A slope of -1000 rates
        // 128.
        const int64_t S = (5 * sxy - 50 * sy) * 1024 / 1250;
        if (slope != nullptr)
            *slope = static_cast<int32_t>(S);
        *good = S < -2000 ? 256 : (S <= 0 ? static_cast<uint32_t>((-2000 - S) * 256 / 2000 + 256) : 0);
    }
    return mn > 0 ? 1 : 0;
}

namespace {
// White point for frames with grey cells: the weighted mean of the line samples, then the
// corrections for skin, nearest light, green and single colours. Each correction works on the
// output of the one before. Returns 0, with wp_valid cleared, when no weight remains.
uint32_t awb_calc_wp_with_weighted_gray_blks(awb_core_state_t *p, awb_frame_t *f)
{
    awb_result_t &res = p->result;
    res.wp_valid = 1;
    CORE_PRINTF("CT range: [%d, %d]\n", (int)p->ct_low, (int)p->ct_high);
    awb_md_u16(p, 90, p->ct_low);
    awb_md_u16(p, 92, p->ct_high);
    uint64_t srg, sbg;
    const uint64_t W = awb_calc_wp_by_weighted_ref_line(p, &srg, &sbg);
    if (W == 0) {
        res.wp_valid = 0;
        return 0;
    }
    uint32_t rg_light = static_cast<uint32_t>(srg / W), bg_light = static_cast<uint32_t>(sbg / W);
    CORE_PRINTF("rg_light: %d, bg_light: %d\n", (int)rg_light, (int)bg_light);
    uint32_t good = 0;
    f->mass_found = awb_mean_shift(p, rg_light, bg_light, f->mass_cen, &f->mass_n, &good, nullptr);
    f->mass_ratio = f->mass_found != 0 && p->blk_list->n != 0 ? f->mass_n * 100 / p->blk_list->n : 0;
    p->isGoodDistHist = good;
    awb_md_u16(p, 82, f->mass_ratio);
    awb_md_u16(p, 84, rg_light);
    awb_md_u16(p, 86, bg_light);
    awb_md_u16(p, 88, good);
    awb_md_u16(p, 344, rg_light);
    awb_md_u16(p, 346, bg_light);
    CORE_PRINTF("mass_ratio:%d, isGoodDistHist:%d\n", (int)f->mass_ratio, (int)good);
    bool skip_skin = false;
    // mass_ratio is the percentage of cells close to the cluster centre. If nearly all of them
    // are, the scene counts as one mass cloud and the skin step must not move the white point. The
    // skin decision is still called, but its result is discarded.
    if (f->mass_ratio > p->cc_th1 && f->mass_n > 25) {
        CORE_PRINTF("mass_ratio > th1, possible_CC_test satisfied! \n");
        if (f->mass_ratio > p->cc_th2) {
            CORE_PRINTF("mass_ratio > th2, Is mass cloud!\n");
            uint16_t skin[2], grey[2];
            int32_t gl = 1;
            (void)awb_decision_by_skin(p, skin, grey, &gl);
            skip_skin = true;
        }
    }
    if (!skip_skin)
        awb_skin_step(p, f, &rg_light, &bg_light);
    f->wp[0] = static_cast<uint16_t>(rg_light);
    f->wp[1] = static_cast<uint16_t>(bg_light);
    (void)awb_find_nearest_ref_light(p, f->wp, &f->light);
    awb_modify_wp_by_green_stat(p, f);
    awb_identify_single_color_or_colorchecker(p, f);
    return 1;
}

}  // namespace

// Fallback when no cell was accepted as grey. It tries green, then skin, then a dense cell
// cluster, and a later success overwrites an earlier one. If none succeeds, wp holds light 7 and
// the function returns 0.
uint32_t awb_calc_wp_without_gray_blks(awb_core_state_t *p, awb_frame_t *f)
{
    uint32_t found = 0;
    if (f->green.ratio > p->green_ratio_min && p->Bv > p->bv_mid) {
        f->wp[0] = static_cast<uint16_t>(f->green.to_gray_rg);
        f->wp[1] = static_cast<uint16_t>(f->green.to_gray_bg);
        found = 1;
        f->light = 1;
        awb_md_u16(p, 416, 1);
        CORE_PRINTF("After green adjust rg=%d, bg=%d, green_ratio = %d\n", (int)f->wp[0], (int)f->wp[1],
                    (int)f->green.ratio);
    } else {
        f->wp[0] = p->light[7][0];
        f->wp[1] = p->light[7][1];
        f->light = 0;
    }
    uint16_t skin[2], grey[2] = {f->wp[0], f->wp[1]};
    int32_t gl = 1;
    if (awb_decision_by_skin(p, skin, grey, &gl) != 0) {
        f->wp[0] = grey[0];
        f->wp[1] = grey[1];
        found = 1;
        awb_md_u16(p, 418, 1);
        awb_md_u16(p, 376, grey[0]);
        awb_md_u16(p, 378, grey[1]);
    }
    compute_awb_stat(p->stat_prev, p);
    const awb_blk_list_t *l = p->blk_list;
    if (l->n != 0) {  // an empty list has no mean (a division by zero); its mean shift fails anyway
        uint64_t sr = 0, sb = 0;
        for (uint32_t k = 0; k < l->n; k++) {
            sr += l->rg[k];
            sb += l->bg[k];
        }
        uint32_t cen[2] = {0, 0}, mn = 0, good = 0;
        // The search starts at the plain mean of all cells, as there is no weighted white point to
        // start from.
        if (awb_mean_shift(p, static_cast<uint32_t>(sr / l->n), static_cast<uint32_t>(sb / l->n), cen, &mn, &good,
                           nullptr) != 0) {
            int64_t d2;
            const uint32_t j = nearest_line_point(p, cen[0], cen[1], p->line_n, &d2);
            const int32_t t = p->line_n != 0 ? p->line_t1[j] : 0;
            const uint32_t ratio = mn * 100 / l->n;
            // d^2 < 2 R^2, halved: 2 R^2 may pass 64 bits.
            if (ratio > p->cc_th2 && mn > 16 && static_cast<uint64_t>(d2) / 2 < awb_radius2(p)) {
                f->wp[0] = static_cast<uint16_t>(cen[0]);
                f->wp[1] = static_cast<uint16_t>(cen[1]);
                found = 1;
                f->light = t;
                awb_md_u16(p, 420, 1);
                awb_md_u16(p, 422, cen[0]);
                awb_md_u16(p, 424, cen[1]);
                CORE_PRINTF("NOTE:_________Possible LSC test but out of Light point boundary\n");
            }
            // A bright scene whose cluster is nearest to a type 0 sample is taken as sky. It
            // returns 1 even without a white point, because a must_be_sky of 1024 makes
            // awb_core_exec replace wp completely with light 3.
            if (ratio > p->cc_th1 && p->Bv > p->bv_bright && t == 0) {
                p->must_be_sky = 1024;
                awb_md_u16(p, 426, 1);
                p->result.wp_valid = static_cast<uint8_t>(found);
                CORE_PRINTF("No valid points and very blue, must be blue sky!\n");
                return 1;
            }
        }
    }
    p->result.wp_valid = static_cast<uint8_t>(found);
    return found;
}

namespace {

// C++ division rounds toward zero, but the grid arithmetic needs rounding down for negative values
// too: -7 / 2 is -3, and this returns -4.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Brings a white point from a forbidden map cell to the border of the allowed region, along the
// way to its projection on the curve. It stays unchanged if it is already allowed, if the
// projection is forbidden too, or if no border cell lies between them.
void awb_restrict_wp(awb_core_state_t *p, uint16_t *wp)
{
    const awb_calib_t *c = p->calib;
    auto allowed = [&](int64_t rg, int64_t bg) {
        return p->allow_map[awb_map_row(p, bg) * AWB_MAP_COLS + awb_map_col(p, rg)] != 0;
    };
    if (allowed(wp[0], wp[1]))
        return;
    uint16_t P[2] = {wp[0], wp[1]};
    (void)awb_calc_CT_by_ref_light(p, wp[0], wp[1], nullptr, P);
    if (!allowed(P[0], P[1]))
        return;
    const int64_t r0 = wp[0] < P[0] ? wp[0] : P[0], r1 = wp[0] < P[0] ? P[0] : wp[0];
    const int64_t b0 = wp[1] < P[1] ? wp[1] : P[1], b1 = wp[1] < P[1] ? P[1] : wp[1];
    const int64_t dr = static_cast<int64_t>(P[0]) - wp[0], db = static_cast<int64_t>(P[1]) - wp[1];
    const int64_t st = c->prob_map_step;
    // A grid step of 0 would divide by zero and never step through the
    // rectangle: the white point stays.
    if (st == 0)
        return;
    // The grid points (r0 + i st, b0 + j st) of the rectangle, in the order i,
    // then j: the first point of a border cell nearest to the line wp-P
    // (smallest |cross product|). For one rg the points of a map row are a
    // run of j, over which the cross product is linear: its smallest value
    // is at the run's point nearest to its zero. So a row costs one step
    // however small the grid step, instead of one per point.
    const int64_t nb = (b1 - b0) / st + 1, org = c->prob_map_bg_origin;
    int64_t best = -1, br = wp[0], bb = wp[1];
    // Border cells of the current column: allowed, with a not-allowed cell
    // in their 3 x 3 neighbourhood (clamped to the grid). The column only
    // grows with rg.
    uint8_t border[AWB_MAP_ROWS];
    uint32_t border_col = AWB_MAP_COLS;
    for (int64_t rg = r0; rg <= r1; rg += st) {
        const uint32_t col = awb_map_col(p, rg);
        if (col != border_col) {
            border_col = col;
            for (int32_t row = 0; row < static_cast<int32_t>(AWB_MAP_ROWS); row++) {
                bool b = false;
                if (p->allow_map[row * AWB_MAP_COLS + col] != 0)
                    for (int32_t y = row - 1; y <= row + 1 && !b; y++)
                        for (int32_t x = static_cast<int32_t>(col) - 1; x <= static_cast<int32_t>(col) + 1 && !b; x++) {
                            // Clamping makes a cell at the edge of the grid compare with itself,
                            // so the edge alone does not turn a cell into a border cell.
                            const int32_t yy = y < 0 ? 0 : (y > 59 ? 59 : y), xx = x < 0 ? 0 : (x > 74 ? 74 : x);
                            b = p->allow_map[yy * AWB_MAP_COLS + xx] == 0;
                        }
                border[row] = b ? 1 : 0;
            }
        }
        const int64_t k = db * (rg - wp[0]);  // cross product = dr (bg - wp[1]) - k
        for (uint32_t row = 0; row < AWB_MAP_ROWS; row++) {
            if (border[row] == 0)
                continue;
            // The row's bg: from origin + row step (row 0: from anywhere) to
            // before the next row's start (row 59: to anywhere).
            int64_t jlo = 0, jhi = nb - 1;
            if (row > 0)
                jlo = ceil_div(org + static_cast<int64_t>(row) * st - b0, st);
            if (row < AWB_MAP_ROWS - 1)
                jhi = floor_div(org + static_cast<int64_t>(row + 1) * st - 1 - b0, st);
            jlo = jlo < 0 ? 0 : jlo;
            jhi = jhi > nb - 1 ? nb - 1 : jhi;
            if (jlo > jhi)
                continue;
            auto cross = [&](int64_t j) {
                const int64_t v = dr * (b0 + j * st - wp[1]) - k;
                return v < 0 ? -v : v;
            };
            int64_t j = jlo;
            // With dr = 0 the cross product does not depend on j, and the first point of the run
            // serves.
            if (dr != 0) {
                // Zero of dr (b0 + j st - wp[1]) - k: j = (k + dr (wp[1] - b0)) / (dr st).
                const int64_t num = k + dr * (wp[1] - b0), den = dr * st;
                const int64_t jf = floor_div(num, den);
                // The zero falls between jf and jf + 1. Both are held inside the run and the
                // better one is used, the lower on a tie.
                const int64_t a = jf < jlo ? jlo : (jf > jhi ? jhi : jf);
                const int64_t b = jf + 1 < jlo ? jlo : (jf + 1 > jhi ? jhi : jf + 1);
                j = cross(b) < cross(a) ? b : a;
            }
            const int64_t cr = cross(j);
            // The strict comparison keeps the first of several equal points, so the result depends
            // on the scan order of rg and then row.
            if (best < 0 || cr < best) {
                best = cr;
                br = rg;
                bb = b0 + j * st;
            }
        }
    }
    wp[0] = static_cast<uint16_t>(br);
    wp[1] = static_cast<uint16_t>(bb);
}

void put_head(awb_core_state_t *p)
{
    static const uint8_t kHead[8] = {0xff, 0xff, 0xff, 0xff, 0x41, 0x57, 0x42, 0x01};
    memcpy(p->result.md, kHead, sizeof kHead);
}
}  // namespace

// Clears the whole debug block, so it has to run before the first value of an iteration is written
// into it.
void awb_debug_head(awb_core_state_t *p)
{
    memset(p->result.md, 0, AWB_DEBUG_SIZE);
    put_head(p);
    awb_md_u16(p, 10, p->awb_otp_gain.rg_val);
    awb_md_u16(p, 12, p->awb_otp_gain.bg_val);
}

// Runs one iteration and returns 0. The white point travels in f.wp from step to step, while res
// keeps the intermediate results that other stages or the next frame read.
int awb_core_exec(awb_input_t *in, awb_core_state_t *p)
{
    awb_result_t &res = p->result;
    awb_frame_t f{};
    // Starts from the green estimate of the previous frame; the refreshed one is stored back
    // below.
    f.green = p->green;
    awb_debug_head(p);
    f.wp[0] = p->light[2][0];
    f.wp[1] = p->light[2][1];
    CORE_PRINTF("AWB nFrame: %d\n", (int)p->nFrame);
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    CORE_PRINTF("timestamp: [%5d.%06d]\n", (int)sec, (int)usec);

    // Percentages compared with mass_ratio: above 60 the cells may be a test chart, above 98 they
    // count as one mass cloud.
    p->cc_th1 = 60;
    p->cc_th2 = 98;
    p->uni_pct = static_cast<uint16_t>((p->skin_uni_cfg >> 8) & 0xff);
    if (p->uni_pct == 0)
        p->uni_pct = 50;
    res.wp_valid = 0;
    res.flag2 = 0;
    // The cell weighting only adds to these counters, so without the reset they would carry over
    // from frame to frame.
    p->sc_cnt = 0;
    p->sc_sum_drg = p->sc_sum_dbg = 0;
    p->face_blk_n = 0;
    p->face_near_dist = p->ref_radius / 5;

    awb_init_running_param(p);
    // 256 is the neutral weight, used while there is no earlier gain to compare with or when
    // stat_split is 0.
    p->motion_weight = p->resume_gain[0] == 0 || p->stat_split == 0 ? 256 : awb_motion_det(p);

    compute_awb_stat(p->stat_cur, p);
    (void)uni_color_identify(p);
    awb_fill_awb_stat_md(p);
    est_wb_from_green_point(&f.green, p);
    p->green = f.green;

    p->must_be_sky = awb_determine_blue_sky_prob(p, &f.green);
    f.n_grey = awb_calc_blks_along_ref_line(p);
    p->n_grey = f.n_grey;
    CORE_PRINTF("valid blocks: %d, gray_blocks: %d\n", (int)p->blk_list->n, (int)f.n_grey);
    awb_md_u16(p, 72, f.n_grey);
    awb_md_u16(p, 74, p->blk_list->n);

    if (f.n_grey > 0)
        f.found = awb_calc_wp_with_weighted_gray_blks(p, &f);
    else if (p->Bv > p->bv_low)
        f.found = awb_calc_wp_without_gray_blks(p, &f);
    else
        f.found = 0;

    if (p->must_be_sky != 0) {
        res.wp_valid = 1;
        res.light = 2;
        f.light = 2;
        for (uint32_t c = 0; c < 2; c++) {
            const int64_t l3 = p->light[3][c];
            // must_be_sky is a share of 1024 that moves the white point toward light 3. With 512,
            // a wp of 700 and a light at 600 give 650.
            f.wp[c] = static_cast<uint16_t>(
                f.found == 0 ? l3 : f.wp[c] + p->must_be_sky * (l3 - static_cast<int64_t>(f.wp[c])) / 1024);
        }
        awb_md_u16(p, 428, f.wp[0]);
        awb_md_u16(p, 430, f.wp[1]);
        CORE_PRINTF("Must be blue sky, Change rg,bg to Daylight Noon (%d, %d)!\n", (int)f.wp[0], (int)f.wp[1]);
    }
    if (f.found == 0) {
        res.wp_valid = 0;
        // In the first two frames there is no dependable earlier white point. A bright scene takes
        // light 3, and otherwise wp keeps the value it already has.
        if (p->nFrame <= 1) {
            if (p->Bv > p->bv_midhigh) {
                f.wp[0] = p->light[3][0];
                f.wp[1] = p->light[3][1];
                CORE_PRINTF("No white point found but with outdoor shade brightness, guess daylight (%d, %d)\n",
                            (int)f.wp[0], (int)f.wp[1]);
            }
        } else {
            f.wp[0] = res.old_wp[0];
            f.wp[1] = res.old_wp[1];
            awb_md_u16(p, 432, 1);
            CORE_PRINTF("No white point found, use old WP\n");
        }
        // Comes after the other fallbacks and overrides them: the very first frame, or a caller
        // that asks for the default, gets light 7.
        if (in->force_default_wp != 0 || p->nFrame == 0) {
            f.wp[0] = p->light[7][0];
            f.wp[1] = p->light[7][1];
        }
    }
    // Saved before the motion filter, so a later frame without a white point falls back to the
    // unfiltered value.
    res.old_wp[0] = f.wp[0];
    res.old_wp[1] = f.wp[1];
    awb_wp_filter_by_motion_det(p, &f);
    f.md_wp[0] = f.wp[0];
    f.md_wp[1] = f.wp[1];
    awb_md_u16(p, 76, f.wp[0]);
    awb_md_u16(p, 78, f.wp[1]);

    int32_t side = 0;
    uint32_t cct = awb_calc_CT_by_ref_light(p, f.wp[0], f.wp[1], &side, p->near_ct);
    p->up_or_down_locus = side;
    p->near_ct_d2 = static_cast<uint32_t>(awb_d2(f.wp[0], f.wp[1], p->near_ct[0], p->near_ct[1]));
    int32_t duv = 0;
    const awb_calib_t *c = p->calib;
    // A first coefficient of 99 or more switches the polynomials off. They are used only inside
    // the box spanned by lights 0 and 5; elsewhere the temperature comes from the curve and duv is
    // 0.
    if (c->x_poly[0] < 99.0f) {
        if (p->light[0][0] < f.wp[0] && f.wp[0] < p->light[5][0] && p->light[5][1] < f.wp[1] &&
            f.wp[1] < p->light[0][1]) {
            const float r = static_cast<float>(f.wp[0]) * (1.0f / 1024.0f);
            const float b = static_cast<float>(f.wp[1]) * (1.0f / 1024.0f);
            cct = awb_xy2uv2cct(poly(c->x_poly, r, b), poly(c->y_poly, r, b), &duv);
        } else {
            cct = awb_calc_CT_by_ref_light(p, f.wp[0], f.wp[1], nullptr, nullptr);
            duv = 0;
        }
        CORE_PRINTF("Current CCT_value: %d, delta_uv:%d\n", (int)cct, (int)duv);
    } else {
        CORE_PRINTF("Current CCT_value: %d, dist_to_CT_curve:%d\n", (int)cct, (int)p->near_ct_d2);
    }
    p->cct_delta_uv = duv;
    res.CCT = static_cast<uint16_t>(cct);
    awb_md_u16(p, 434, cct);
    awb_md_u16(p, 436, static_cast<uint32_t>(duv));

    awb_frame_weight_and_cc(in, p, &f);

    int32_t shift = 0;
    // Distance to the nearer limit: a cct of 7000 with ct_high = 6500 gives -500. shiftRgBgCCT
    // adds it to the curve's own temperature for the point, which can differ slightly from a cct
    // computed by the polynomials.
    if (cct > p->ct_high)
        shift = static_cast<int32_t>(p->ct_high) - static_cast<int32_t>(cct);
    else if (cct < p->ct_low)
        shift = static_cast<int32_t>(p->ct_low) - static_cast<int32_t>(cct);
    const uint16_t before[2] = {f.wp[0], f.wp[1]};
    if (shift != 0)
        shiftRgBgCCT(p, f.wp[0], f.wp[1], shift, f.wp);
    awb_md_u16(p, 438, static_cast<uint32_t>(shift));
    awb_md_u16(p, 440, f.wp[0]);
    awb_md_u16(p, 442, f.wp[1]);
    CORE_PRINTF("CT shift: %d, Shift from (%d, %d) to (%d, %d)\n", (int)shift, (int)before[0], (int)before[1],
                (int)f.wp[0], (int)f.wp[1]);

    // Comes after the temperature shift, so the point that is checked against the allowed map is
    // the one already shifted.
    awb_restrict_wp(p, f.wp);
    res.restricted_wp[0] = f.wp[0];
    res.restricted_wp[1] = f.wp[1];

    awb_lsc_wp_filter(in, p, &f);

    CORE_PRINTF("AE_Shutter:%d(us), AE_dgain:%d\n", (int)algo_sat_i32(in->ae_shutter_us), (int)in->ae_gain);
    CORE_PRINTF("WP before cast, rg_final: %d, bg_final:%d\n", (int)f.wp[0], (int)f.wp[1]);
    awb_color_cast_for_gain(p, &res);
    awb_shift_for_off_CT_locus(p, &res, &f);
    CORE_PRINTF("WP after cast, rg_final: %d, bg_final:%d\n", (int)res.final_wp[0], (int)res.final_wp[1]);
    awb_md_u16(p, 482, res.final_wp[0]);
    awb_md_u16(p, 484, res.final_wp[1]);
    // The colour cast steps leave their result in res.final_wp. It is copied back because the
    // history steps below continue with f.wp.
    f.wp[0] = res.final_wp[0];
    f.wp[1] = res.final_wp[1];

    // Fallback values have wp_valid 0 and stay out of the history, so guesses do not influence
    // later frames.
    if (res.wp_valid == 1)
        update_awb_history(res.final_wp[0], res.final_wp[1], f.light, p);
    // The history adjustment is applied only when the hunting step reports that it did nothing.
    if (awb_hunting_remove(f.wp, &f.light, f.n_grey, p) == 0)
        adjust_rg_bg_by_history(f.wp, &f.light, p);
    res.light = f.light;
    CORE_PRINTF("WP after history adjust, rg_final: %d, bg_final:%d\n", (int)f.wp[0], (int)f.wp[1]);
    awb_md_u16(p, 510, f.wp[0]);
    awb_md_u16(p, 512, f.wp[1]);

    if (b_WDR_mode != 0) {
        f.wp[0] = static_cast<uint16_t>(sqrt16(f.wp[0], 10));
        f.wp[1] = static_cast<uint16_t>(sqrt16(f.wp[1], 10));
    }
    // With fewer than two history entries, a white point of exactly (1024, 1024) is replaced by
    // light 1.
    if (p->awb_hist_n < 2 && f.wp[0] == 1024 && f.wp[1] == 1024) {
        res.light = 1;
        f.wp[0] = p->light[1][0];
        f.wp[1] = p->light[1][1];
    }
    CORE_PRINTF("++++++Final output: rg=%d, bg=%d, Light: %d, gray_blks: %d\n", (int)f.wp[0], (int)f.wp[1],
                (int)res.light, (int)f.n_grey);
    awb_md_u16(p, 514, static_cast<uint32_t>(res.light));
    awb_md_u16(p, 516, in->manual_light);
    // A manual light k takes the 32-bit word at offset 4k of the calibration:
    // light k for the first 17, the fields that follow for larger k. A word
    // past the calibration block would be read outside it: such a k keeps
    // the automatic white point.
    if (in->manual_light == AWB_MANUAL_AUTO || in->manual_light >= sizeof(awb_calib_t) / 4) {
        res.final_wp[0] = f.wp[0];
        res.final_wp[1] = f.wp[1];
    } else {
        const uint8_t *word = reinterpret_cast<const uint8_t *>(c) + 4 * in->manual_light;
        uint16_t wp[2];
        memcpy(wp, word, sizeof wp);
        // The manual light replaces only the output. The history and old_wp above have already
        // stored the automatic white point, so it is available again once manual mode ends.
        res.final_wp[0] = res.cc_wp[0] = wp[0];
        res.final_wp[1] = res.cc_wp[1] = wp[1];
        CORE_PRINTF("Set manual AWB light %d, (%d, %d)\n", (int)in->manual_light, (int)res.final_wp[0],
                    (int)res.final_wp[1]);
    }
    res.Bv = p->Bv;
    awb_md_u16(p, 14, static_cast<uint32_t>(p->Bv));
    g_awb_debug_frame++;
    // Comes after the manual choice, so the gains follow whichever white point was finally
    // selected.
    rgb_gain_value_proc(p, res.final_wp, in->blc, f.frame_w, res.gain);
    CORE_PRINTF("nFrame:%d,green_ratio:%d, Bv:%d, CT:%d, final_wp(%d,%d), wp_lsc(%d,%d),filtered_lsc(%d,%d),cc_wp(%d,%d), "
                "awb_gain:%d,%d,%d\n",
                (int)p->nFrame, (int)f.green.ratio, (int)p->Bv, (int)res.CCT, (int)res.final_wp[0],
                (int)res.final_wp[1], (int)res.restricted_wp[0], (int)res.restricted_wp[1], (int)res.wp_for_LSC[0],
                (int)res.wp_for_LSC[1], (int)res.cc_wp[0], (int)res.cc_wp[1], (int)res.gain[0], (int)res.gain[1],
                (int)res.gain[2]);
    // Incremented last, because the fallbacks above test for frame 0 and frame 1 by this counter.
    p->nFrame++;
    return 0;
}
