/*
 * Computes a frame's colour-correction matrix with its offsets, knees and saturation protection,
 * and writes them as hardware records. cc_core_init creates the context, cc_core_prepare sets the
 * image size, block size and stripes, and cc_core_exec then runs per frame. Exec copies the input
 * and calibration state into the context and goes through schedule, which picks two light sources,
 * mixes their matrices, damps the result and stretches the blacks, or through capture, which
 * resets to a neutral matrix. The damping memory, dark level and previous input carry over from
 * frame to frame, so the calls are not independent.
 */
#include "algo/core/cc_core.h"

#include <cstring>

#include "algo/algo_sat.h"
#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

namespace {

// 1.0 in the matrix's Q10 entries.
constexpr int32_t kOne = 1024;
constexpr uint32_t kHistCap = 1048575;
// The frame counter stops here instead of overflowing; schedule just needs to tell the first three
// frames from later ones.
constexpr int32_t kFrameCap = 1 << 30;
// Luma shares of the three channels in 256ths; they sum to 256, which makes saturation 128 neutral
// in saturate.
const int32_t kLuma[3] = {77, 150, 29};
const uint16_t kLowKneeDefault[3] = {0xFFD, 0xFFE, 0xFFF};
const uint16_t kHighKneeDefault[3] = {2, 1, 0};

int32_t clampi(int64_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

int16_t s16(int64_t v)
{
    return static_cast<int16_t>(clampi(v, -32768, 32767));
}

// The magnitude of a signed difference (2^31 for the most negative one).
uint32_t iabs(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The distance of two 32-bit words (their difference may not fit 31 bits).
uint32_t udist(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// Entries 0 to 8 are the 3 x 3 matrix by rows, 9 to 11 the offsets.
void identity(int16_t *m)
{
    for (int i = 0; i < 12; i++)
        m[i] = 0;
    m[0] = m[4] = m[8] = kOne;
}

// Every matrix operation ends here, so a neutral grey stays neutral.
void fix_rows(int16_t *m)
{
    // The diagonal is recomputed from its row so that the three entries sum to 1024: off-diagonals
    // of -200 and -100 give 1324.
    m[0] = s16(kOne - (m[1] + m[2]));
    m[4] = s16(kOne - (m[3] + m[5]));
    m[8] = s16(kOne - (m[6] + m[7]));
}

void print_mat(const char *title, const int16_t *m, int n)
{
    // Tested once up front, so the loop costs nothing while the log level is off.
    if (!isp_log_on(LOG_LEVEL_ALGO_CORE))
        return;
    CORE_PRINTF("%s", title);
    for (int i = 0; i < n; i++)
        CORE_PRINTF(" %d", m[i]);
    CORE_PRINTF("\n");
}

// Keeps pointers to both calibration records, so they must outlive their use by the context, and
// resets the user's saturation settings. Source 0 is special: two of its matrix slots hold the
// flash matrices, which are saved apart, and its usable matrices are rearranged into the private
// copy ls0.
void set_calib(cc_core_context_t *c, const cc_calib *calib, const cc_calib_state *state)
{
    c->calib = calib;
    c->calib_state = state;
    c->manual_staturation = 0;
    c->saturation_comp = 256;
    const cc_light_source_t &src = calib->ls[0];
    memcpy(c->w.flash_b, src.mat[CC_MAT_2], sizeof c->w.flash_b);
    memcpy(c->w.flash_a, src.mat[CC_MAT_MFNR], sizeof c->w.flash_a);
    cc_light_source_t &d = c->ls0;
    d = src;
    memcpy(d.mat[CC_MAT_MFNR], src.mat[CC_MAT_1], sizeof d.mat[0]);
    memcpy(d.mat[CC_MAT_1], src.mat[CC_MAT_0], sizeof d.mat[0]);
    memcpy(d.mat[CC_MAT_2], src.mat[CC_MAT_0], sizeof d.mat[0]);
    // With the three brightness limits and points equal, light_refs puts source 0 in segment 0 or
    // 3 and does not interpolate it.
    for (int s = 1; s < 3; s++) {
        d.point[s][0] = src.point[0][0];
        d.point[s][1] = src.point[0][1];
        d.bv[s] = src.bv[0];
        d.sat[s] = src.sat[0];
    }
}

// Source 0 must be read through here: the calibration's own record still has flash matrices in its
// slots.
const cc_light_source_t &source(const cc_core_context_t *c, uint32_t i)
{
    return i == 0 ? c->ls0 : c->calib->ls[i];
}

void knee_defaults(cc_fw_out *w)
{
    for (int i = 0; i < 3; i++) {
        w->low_knee[i] = kLowKneeDefault[i];
        w->high_knee[i] = kHighKneeDefault[i];
    }
    for (int i = 0; i < 4; i++)
        w->slope[i] = 0x7FFF;
}

// Past this shift one step of the dark level already passes its 16 bits
// and the maximum dark level, so the level and candidate are the same for
// every larger shift; the step is formed with it and never shifts past the
// width of its word. The shift itself is kept as it goes.
constexpr uint32_t kStepShiftTop = 16;

// The three words are the histogram shift, the dark level and the offset that black_stretch
// carries from frame to frame.
void black_default(cc_core_context_t *c)
{
    c->w.black[0] = c->calib->default_shift;
    c->w.black[1] = 0;
    c->w.black[2] = 0;
}

// The ratio is measured over target brightness in Q10: mean 50 against target 100 gives 512, and a
// target of 0 counts as on target. bv grows with exposure: 10000 us at gain 1024 gives 10240.
void ratio_bv(cc_core_context_t *c)
{
    const cc_dynamic_ref_in &in = c->in;
    c->w.ratio = in.target_mean == 0
                     ? kOne
                     : static_cast<int32_t>((static_cast<uint64_t>(in.stat_mean) << 10) / in.target_mean);
    c->w.bv = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(in.exposure_us) * in.gain / 1000));
}

// Finds each source's reference point at the current bv, so ratio_bv must have run. Segments 0 and
// 3 lie outside the calibrated brightness range, 1 and 2 between its points, and 4 marks an mfnr
// frame, which has a point of its own.
void light_refs(cc_core_context_t *c)
{
    const int32_t bv = c->w.bv;
    for (uint32_t s = 0; s < CC_LIGHT_SOURCES; s++) {
        const cc_light_source_t &ls = source(c, s);
        cc_ls_ref_t &r = c->w.ref[s];
        r.weight[0] = 256;
        r.weight[1] = 0;
        if (c->in.mfnr == 1) {
            r.rg = ls.point[3][0];
            r.bg = ls.point[3][1];
            r.segment = 4;
            continue;
        }
        int lo;
        if (bv < ls.bv[0]) {
            r.segment = 0;
            lo = -1;
        } else if (bv >= ls.bv[2]) {
            r.segment = 3;
            lo = -2;
        } else if (bv < ls.bv[1]) {
            r.segment = 1;
            lo = 0;
        } else {
            r.segment = 2;
            lo = 1;
        }
        if (lo < 0) {
            // Outside the range the nearest end point is taken whole, with the weights 256 and 0
            // set above.
            const int p = lo == -1 ? 0 : 2;
            r.rg = ls.point[p][0];
            r.bg = ls.point[p][1];
            continue;
        }
        // Limits 100 and 200 with bv 125 give weights 192 and 64; rg points 400 and 500 then give
        // 425. calibrated_matrix reuses the same weights for the matrices.
        const int64_t span = static_cast<int64_t>(ls.bv[lo + 1]) - ls.bv[lo];
        int32_t w = 256;
        if (span > 0)
            w = static_cast<int32_t>((ls.bv[lo + 1] - static_cast<int64_t>(bv)) * 256 / span);
        r.weight[0] = static_cast<uint16_t>(w);
        r.weight[1] = static_cast<uint16_t>(256 - w);
        for (int k = 0; k < 2; k++) {
            const int32_t a = ls.point[lo][k], b = ls.point[lo + 1][k];
            const int32_t v = a + (((b - a) * (256 - w) + 128) >> 8);
            if (k == 0)
                r.rg = static_cast<uint16_t>(v);
            else
                r.bg = static_cast<uint16_t>(v);
        }
    }
}

// Squared distance in the rg/bg plane; it serves both to rank the sources and to weight them, so
// no root is needed.
int64_t dist2(const cc_ls_ref_t &r, int32_t rg, int32_t bg)
{
    const int64_t a = rg - static_cast<int32_t>(r.rg), b = bg - static_cast<int32_t>(r.bg);
    return a * a + b * b;
}

// The first source gets the weight of the other's distance: the nearer one dominates.
void pair(cc_fw_out *w, uint32_t first, uint32_t second, int64_t d_first, int64_t d_second)
{
    // Squared distances 100 and 300 give weights 192 and 64. Passing 0 and 1 selects the first
    // source alone, and two zero distances share evenly.
    w->source[0] = static_cast<uint8_t>(first);
    w->source[1] = static_cast<uint8_t>(second);
    const int64_t t = d_first + d_second;
    const int32_t w0 = t == 0 ? 128 : static_cast<int32_t>(d_second * 256 / t);
    w->weight[0] = static_cast<uint16_t>(w0);
    w->weight[1] = static_cast<uint16_t>(256 - w0);
}

// Picks the two sources to mix and their weights. Sources 0 and 6 are considered just for points
// beyond a diagonal line through source 1 or 5; other points take the two nearest of sources 1 to
// 5.
void light_choice(cc_core_context_t *c)
{
    cc_fw_out *w = &c->w;
    const int32_t rg = c->in.rg, bg = c->in.bg;
    const cc_ls_ref_t *r = w->ref;
    CORE_PRINTF("AWB CCT: RG%4d  BG%4d\n", rg, bg);
    w->count = 2;
    if (rg < r[1].rg && bg + (r[1].rg - rg) > r[1].bg) {
        // Beyond source 0 in both directions there is nothing to interpolate towards, so it is
        // used alone.
        if (rg < r[0].rg && bg > r[0].bg)
            pair(w, 0, 1, 0, 1);
        else
            pair(w, 0, 1, dist2(r[0], rg, bg), dist2(r[1], rg, bg));
        return;
    }
    if (rg > r[5].rg && (rg - r[5].rg) + r[5].bg > bg) {
        if (rg > r[6].rg && bg < r[6].bg)
            pair(w, 6, 5, 0, 1);
        else
            pair(w, 6, 5, dist2(r[6], rg, bg), dist2(r[5], rg, bg));
        return;
    }
    // n1 is kept as the nearest and n2 as the second nearest. Both start from sources 1 and 2, and
    // the loop lets 3 to 5 displace them.
    uint32_t n1 = 1, n2 = 2;
    if (dist2(r[2], rg, bg) < dist2(r[1], rg, bg)) {
        n1 = 2;
        n2 = 1;
    }
    for (uint32_t s = 3; s <= 5; s++) {
        const int64_t d = dist2(r[s], rg, bg);
        if (d < dist2(r[n1], rg, bg)) {
            n2 = n1;
            n1 = s;
        } else if (d < dist2(r[n2], rg, bg)) {
            n2 = s;
        }
    }
    pair(w, n1, n2, dist2(r[n1], rg, bg), dist2(r[n2], rg, bg));
}

// Takes the high knees for the current gain from the calibrated sets, mixing two sets between gain
// points, while the low knees come straight from the calibration. The slopes are then derived from
// the final knees.
void knees(cc_core_context_t *c)
{
    const cc_calib *k = c->calib;
    uint32_t idx[3] = {0, 1, 2};
    if (k->knee_gain[idx[0]] > k->knee_gain[idx[1]]) {
        idx[0] = 1;
        idx[1] = 0;
    }
    if (k->knee_gain[idx[1]] > k->knee_gain[idx[2]]) {
        const uint32_t t = idx[1];
        idx[1] = idx[2];
        idx[2] = t;
    }
    const int64_t lo = k->knee_gain[idx[0]], mid = k->knee_gain[idx[1]], hi = k->knee_gain[idx[2]];
    const int64_t g = c->in.gain;
    int32_t high[3];
    if (g < lo || g >= hi) {
        const int set = g < lo ? 0 : 2;
        for (int i = 0; i < 3; i++)
            high[i] = k->knee_high[set][i];
    } else {
        const int a = g < mid ? 0 : 1;
        const int64_t lower = g < mid ? lo : mid, upper = g < mid ? mid : hi;
        const int64_t wa = upper == lower ? 128 : (upper - g) * 256 / (upper - lower);
        const int64_t wb = upper == lower ? 128 : 256 - wa;
        for (int i = 0; i < 3; i++)
            high[i] = static_cast<int32_t>((wa * k->knee_high[a][i] + wb * k->knee_high[a + 1][i] + 128) >> 8);
    }
    // The high knees must not rise and the low knees must not fall, so the four differences below
    // are not negative.
    if (high[1] > high[0])
        high[1] = high[0];
    if (high[2] > high[1])
        high[2] = high[1];
    int32_t low[3] = {k->knee_low[0], k->knee_low[1], k->knee_low[2]};
    if (low[1] < low[0])
        low[1] = low[0];
    if (low[2] < low[1])
        low[2] = low[1];
    const int32_t diff[4] = {high[0] - high[1], high[1] - high[2], low[1] - low[0], low[2] - low[1]};
    for (int i = 0; i < 3; i++) {
        c->w.high_knee[i] = static_cast<uint16_t>(high[i]);
        c->w.low_knee[i] = static_cast<uint16_t>(low[i]);
    }
    for (int i = 0; i < 4; i++) {
        // The slope is the reciprocal of the knee distance: 4 gives 8192. A distance of 1 gives
        // 0x8000, held at 0x7FFF, and a distance of 0 gives slope 0.
        const int32_t s = diff[i] == 0 ? 0 : 0x8000 / diff[i];
        c->w.slope[i] = static_cast<uint32_t>(s > 0x7FFF ? 0x7FFF : s);
    }
}

// Lowers the protection value from 63 to 0 as the gain goes from prot_lo to prot_hi. Below prot_lo
// protection is off; with no range between the two it is on at 63.
void protection(cc_core_context_t *c)
{
    const cc_calib *k = c->calib;
    c->w.prot_enable = 0;
    c->w.prot_value = 63;
    if (k->sw[CC_SW_SAT_PROTECT] == 0 || k->sw[CC_SW_MASTER] == 0)
        return;
    const int32_t g = static_cast<int32_t>(c->in.gain), lo = k->prot_lo, hi = k->prot_hi;
    if (g < lo)
        return;
    c->w.prot_enable = 1;
    if (hi - lo < 1)
        return;
    if (g >= hi) {
        c->w.prot_value = 0;
        return;
    }
    // The divisor is negative, so the quotient is taken off 64: limits 1000 and 2000 with gain
    // 1500 give 32. At the lower limit 64 is held to 63.
    c->w.prot_value = static_cast<uint16_t>(clampi(64 + (g - lo) * 64 / (lo - hi), 0, 63));
}

// from + (to - from) x num / den for 0 <= num <= den, rounded towards zero:
// with 32-bit factors and gains the product needs all 64 bits, so it is
// formed on the magnitude.
int64_t lerp_factor(int64_t from, int64_t to, int64_t num, int64_t den)
{
    const uint64_t d = static_cast<uint64_t>(to >= from ? to - from : from - to);
    const int64_t step = static_cast<int64_t>(d * static_cast<uint64_t>(num) / static_cast<uint64_t>(den));
    return to >= from ? from + step : from - step;
}

// A falling curve over gain: 256 below the first point, f1 at the second, f2 from the third on.
// With points 1000 and 2000 and f1 200, gain 1500 gives 228.
int32_t gain_factor(const cc_calib *k, uint32_t gain)
{
    const int64_t g = gain, g0 = k->satg_gain[0], g1 = k->satg_gain[1], g2 = k->satg_gain[2];
    const int64_t f1 = k->satg_f1, f2 = k->satg_f2;
    int64_t f = 256;
    if (g >= g2)
        f = f2;
    else if (g >= g1)
        f = g2 == g1 ? f1 : lerp_factor(f2, f1, g2 - g, g2 - g1);
    else if (g >= g0 && g1 > g0)
        f = lerp_factor(f1, 256, g1 - g, g1 - g0);
    return clampi(f, 0, 256);
}

// The ratio points run downwards, r[0] highest. Between 1024 with factor 256 and 512 with factor
// 200, a ratio of 768 gives 228. If no interval matches, the last factor stands.
int32_t ratio_factor(const cc_calib *k, int32_t ratio)
{
    const int32_t *r = k->satr_ratio;
    const uint16_t *q = k->satr_factor;
    int64_t f;
    if (ratio >= r[0]) {
        f = q[0];
    } else if (ratio < r[3]) {
        f = q[3];
    } else {
        f = q[3];
        for (int i = 0; i < 3; i++) {
            if (ratio >= r[i + 1] && ratio < r[i]) {
                const int64_t span = static_cast<int64_t>(r[i]) - r[i + 1];
                f = span <= 0 ? q[i + 1]
                              : q[i + 1] + (static_cast<int64_t>(ratio) - r[i + 1]) * (q[i] - q[i + 1]) / span;
                break;
            }
        }
    }
    return clampi(f, 0, 256);
}

// Multiplies the matrix from the left by a saturation matrix, leaving the offsets alone. Unless
// the saturation comes from a calibration set, exposure gain and brightness ratio first reduce it.
// slot says which of the two mixed sources is reported.
void saturate(cc_core_context_t *c, int16_t *m, int32_t s, bool calib_set, int slot)
{
    const cc_calib *k = c->calib;
    if (k->sw[CC_SW_SAT_AE] != 0 && !calib_set) {
        const int32_t src = s;
        // Factors are at most 256, so each product shrinks s: formed in 64 bits.
        // The gain product rounds towards zero, the ratio product down.
        const int32_t g = gain_factor(k, c->in.gain);
        s = static_cast<int32_t>((static_cast<int64_t>(g) * s + 128) / 256);
        const int32_t r = ratio_factor(k, c->w.ratio);
        s = static_cast<int32_t>((static_cast<int64_t>(s) * r + 128) >> 8);
        if (s > 255)
            s = 255;
        c->w.gain_factor = static_cast<uint16_t>(g);
        c->w.ratio_factor = static_cast<uint16_t>(r);
        CORE_PRINTF("CCM Sat: AEGain Factor:%d  AERatio Factor:%d  SRC:%d  RES:%d\n", g, r, src, s);
    }
    // The user's setting becomes a multiplier in 128ths: 0 keeps s, -128 removes it, and 64 turns
    // 100 into 150.
    int32_t v = clampi(static_cast<int64_t>(c->manual_staturation) + 128, 0, 256);
    int64_t sv = (static_cast<int64_t>(v) * s + 64) >> 7;
    if (sv > 255)
        sv = 255;
    // An interpolated source calls twice with the same slot, so the second end's saturation is the
    // one reported.
    if (slot >= 0 && slot < 2)
        c->w.sat[slot] = s16(sv);
    // A saturation far below -255 takes an entry past its 16 bits: held at
    // the end instead of cut to its low bits.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const int32_t id = i == j ? 256 : 0;
            // Moves from pure luma at 0 to the identity at 128, where 2 x 128 cancels the shift;
            // above that, colours are pushed away from grey.
            c->sat_mat[3 * i + j] = s16(kLuma[j] + ((2 * sv * (id - kLuma[j]) + 128) >> 8));
        }
    int16_t out[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // Two wide 16-bit entries give row sums past 32 bits.
            int64_t sum = 0;
            for (int t = 0; t < 3; t++)
                sum += static_cast<int64_t>(c->sat_mat[3 * i + t]) * m[3 * t + j];
            out[3 * i + j] = s16((sum + 128) >> 8);
        }
    memcpy(m, out, sizeof out);
    fix_rows(m);
}

void mix(int16_t *dst, const int16_t *a, int32_t wa, const int16_t *b, int32_t wb)
{
    // The two weights are 256ths and are expected to sum to 256. The offsets are mixed with the
    // matrix.
    for (int i = 0; i < 12; i++)
        dst[i] = s16((wa * a[i] + wb * b[i] + 128) >> 8);
    fix_rows(dst);
}

// Builds the frame's matrix from the calibration. A calibration set names one source and segment,
// with out-of-range values falling back to 2. Otherwise the two sources from light_choice are each
// resolved for brightness, saturated and then mixed.
void calibrated_matrix(cc_core_context_t *c, int16_t *m)
{
    const cc_calib_state &st = c->w.state;
    if (st.calib_set == 1) {
        const uint32_t ls = st.light_source < CC_LIGHT_SOURCES ? st.light_source : 2;
        const uint32_t seg = st.segment >= 3 ? 2 : st.segment;
        memcpy(m, source(c, ls).mat[seg], 12 * sizeof(int16_t));
        saturate(c, m, st.saturation, true, 0);
        print_mat("CCM Calib Set:", m, 12);
        CORE_PRINTF("Light Source:%d    Illum Segment:%d  Sat:%d\n", (int)ls, (int)st.segment, (int)st.saturation);
        return;
    }
    CORE_PRINTF("CCM COM Num:%d\n", (int)c->w.count);
    int16_t mats[2][12];
    for (int n = 0; n < 2; n++) {
        uint32_t idx = c->w.source[n];
        if (idx >= CC_LIGHT_SOURCES)
            idx = 2;
        const cc_light_source_t &ls = source(c, idx);
        const cc_ls_ref_t &r = c->w.ref[idx];
        int16_t *o = mats[n];
        if (c->in.mfnr == 1) {
            memcpy(o, ls.mat[CC_MAT_MFNR], sizeof mats[0]);
            CORE_PRINTF("MFNR Light Source:%d  Illum Segment:%d  Weight:%d\n", (int)idx, (int)r.segment,
                        (int)c->w.weight[n]);
            saturate(c, o, ls.sat[CC_MAT_MFNR], false, n);
        } else {
            // Segments 0 and 3 use the first and third matrix alone; segment 1 mixes matrices 0
            // and 1, segment 2 matrices 1 and 2.
            const uint32_t seg = r.segment >= 4 ? 0 : r.segment;
            if (seg == 0 || seg == 3) {
                const uint32_t k = seg == 0 ? 0 : 2;
                memcpy(o, ls.mat[k], sizeof mats[0]);
                saturate(c, o, ls.sat[k], false, n);
            } else {
                int16_t a[12], b[12];
                memcpy(a, ls.mat[seg - 1], sizeof a);
                memcpy(b, ls.mat[seg], sizeof b);
                // Each end has its own saturation, so it is applied before the ends are mixed.
                saturate(c, a, ls.sat[seg - 1], false, n);
                saturate(c, b, ls.sat[seg], false, n);
                mix(o, a, r.weight[0], b, r.weight[1]);
                CORE_PRINTF("Light Source:%d  Illum Segment:%d  Weight:%d\n", (int)idx, (int)seg,
                            (int)r.weight[0]);
            }
        }
        print_mat("CCM Mat:", o, 12);
    }
    mix(m, mats[0], c->w.weight[0], mats[1], c->w.weight[1]);
}

// Pulls the matrix towards a flash matrix, itself a blend of flash_a and flash_b by the cold
// weight. The state's override goes first; without it, just a capture frame with flash is
// affected.
void flash_blend(cc_core_context_t *c, int16_t *m, bool capture)
{
    int32_t on = 0;
    int64_t cc = 0, cold = 0;
    // The override is a flag: only 1 turns it on. The adapter's chroma state
    // keeps its saturation (128 at start) in this word, which is no request
    // to pull every frame towards the flash matrix.
    if (c->w.state.flash_override == 1) {
        on = 1;
        cc = c->w.state.cc_weight;
        cold = c->w.state.cold_weight;
    } else if (capture && c->in.flash != 0) {
        on = 1;
        cc = c->in.cc_weight;
        cold = c->in.cold_weight;
    }
    CORE_PRINTF("CC Flash Mode EN:%d  CC Weight:%d  Cold Weight:%d\n", on, (int)cc, (int)cold);
    if (!on)
        return;
    // Weights past 256 extrapolate. They are whole 32-bit words: the flash
    // matrix is formed in 64 bits, and the step towards it stops at the ends
    // of the 64-bit word (the entry then holds at the end of its 16 bits).
    for (int i = 0; i < 12; i++) {
        const int64_t a = c->w.flash_a[i], b = c->w.flash_b[i];
        // With cold weight 0 this is flash_a, with 256 flash_b. A cc weight of 128 then moves an
        // entry from 1000 halfway to 1200, giving 1100.
        const int64_t f = a + ((cold * (b - a) + 128) >> 8);
        const int64_t step = algo_sat_add64(algo_sat_mul64(cc, f - m[i]), 128) >> 8;
        m[i] = s16(algo_sat_add64(m[i], step));
    }
    fix_rows(m);
}

// Follows the dark end of the histogram and turns it into a smoothed offset and a matching matrix
// scale. It also sets the level and shift for the next frame, widening or narrowing the step until
// the dark fraction falls inside the bins.
void black_stretch(cc_core_context_t *c, int16_t *m)
{
    const cc_calib *k = c->calib;
    const cc_dynamic_ref_in &in = c->in, &pv = c->prev_in;
    uint32_t gdiff = 0;
    for (int i = 0; i < 4; i++)
        gdiff += iabs(static_cast<int32_t>(in.awb_gain[i]) - pv.awb_gain[i]);
    // Steady brightness and white balance select the stable smoothing weight and also bar the step
    // from widening.
    const bool stable =
        udist(in.stat_mean2, pv.stat_mean2) < k->thr_mean2 && udist(in.stat_mean, pv.stat_mean) < k->thr_mean &&
        gdiff < k->thr_awb_gain;
    const uint32_t sh = c->w.black[0];
    const int64_t L = c->w.black[1], O = c->w.black[2];
    const uint32_t block_area = static_cast<uint32_t>(c->block_w) * c->block_h;
    const uint64_t blocks = block_area == 0 ? 0 : static_cast<uint64_t>(c->image_w) * c->image_h / block_area;
    // dark_fraction counts in 1024ths of the blocks: 10 of 8100 blocks gives a threshold of 79. A
    // threshold of 0 is met by the first bin, even an empty one.
    const uint64_t T = static_cast<uint64_t>(k->dark_fraction) * blocks;
    uint64_t cum = 0;
    // i stays at the bin count until a bin reaches the threshold, which marks the fraction as not
    // found.
    uint32_t i = CC_CORE_HIST_BINS;
    for (uint32_t b = 0; b < CC_CORE_HIST_BINS; b++) {
        cum += c->w.hist[b];
        c->cum_hist[b] = static_cast<uint32_t>(cum);
        if (i == CC_CORE_HIST_BINS && cum >= (T >> 10))
            i = b;
    }
    const bool reached = i < CC_CORE_HIST_BINS;
    const int64_t step = static_cast<int64_t>(1) << (sh < kStepShiftTop ? sh : kStepShiftTop);
    // Bin i stands for L + i steps. The new level puts the found bin at position 8: L 100, step 4
    // and bin 10 give level 108 and candidate 140. When not found, the level moves up 56 steps.
    const int64_t level = reached ? L + (static_cast<int64_t>(i) - 8) * step : L + 56 * step;
    int64_t cand = L + static_cast<int64_t>(i) * step;
    if (cand > k->max_dark)
        cand = k->max_dark;
    // The weight belongs to the old offset, so a larger one follows more slowly.
    const int64_t a = stable ? k->smooth_stable : k->smooth_unstable;
    const int64_t offset = (a * O + (256 - a) * cand + 128) >> 8;
    uint32_t nsh = sh;
    // Widening needs less than half the wanted count and a shift below three quarters of the
    // maximum; a found fraction narrows the step again by one.
    if (!reached && sh < ((3u * k->max_shift) >> 2) && cum < (T >> 11) && !stable)
        nsh = sh + 1;
    else if (reached && sh != 0)
        nsh = sh - 1;
    c->w.black[0] = static_cast<uint16_t>(nsh);
    c->w.black[1] = static_cast<uint16_t>(clampi(level, 0, 65535));
    // The matrix is divided by 16384 - offset: a maximum dark level tuned at
    // or past 16384 holds the offset just below it.
    const int32_t top = k->max_dark < CC_DARK_LIMIT ? k->max_dark : static_cast<int32_t>(CC_DARK_LIMIT) - 1;
    c->w.black[2] = static_cast<uint16_t>(clampi(offset, 0, top));
    const int32_t div = static_cast<int32_t>(CC_DARK_LIMIT) - c->w.black[2];
    for (int j = 0; j < 9; j++)
        m[j] = s16((static_cast<int64_t>(m[j]) * 16384) / div);
    for (int j = 9; j < 12; j++)
        m[j] = s16(-static_cast<int32_t>(c->w.black[2]));
    fix_rows(m);
}

// A capture frame or a calibration set takes the new matrix whole (weight 256).
bool undamped(const cc_fw_out *w)
{
    return !w->preview || w->state.calib_set == 1;
}


// Runs a normal frame. The order matters: ratio_bv feeds light_refs and the saturation, light_refs
// feeds light_choice, and both feed the matrix. Black stretch comes after damping, so its scale
// and offset do not enter the damping memory.
void schedule(cc_core_context_t *c)
{
    const cc_calib *k = c->calib;
    cc_fw_out *w = &c->w;
    if (w->frame_count < kFrameCap)
        w->frame_count++;
    const uint32_t damping = k->damping;
    if (undamped(w))
        w->damping = 256;
    else if (w->frame_count <= 3)
        w->damping = static_cast<uint16_t>(((c->in.stat_mean < 16 ? c->in.stat_mean : 16) * damping + 8) >> 4);
    else
        w->damping = static_cast<uint16_t>(damping);
    ratio_bv(c);
    CORE_PRINTF("Preview:%d  Exposure Shutter(us):%d  Gain:%d  BV:%d  Stat Mean:%d  Target Mean:%d,  Ratio:%d\n",
                (int)w->preview, (int)c->in.exposure_us, (int)c->in.gain, (int)w->bv, (int)c->in.stat_mean,
                (int)c->in.target_mean, (int)w->ratio);
    light_refs(c);
    light_choice(c);
    if (k->sw[CC_SW_MASTER] == 1)
        knees(c);
    protection(c);
    int16_t *m = c->work;
    if (k->sw[CC_SW_CALIB_MATRIX] != 0 && k->sw[CC_SW_MASTER] != 0) {
        calibrated_matrix(c, m);
        flash_blend(c, m, w->preview == 0);
    } else {
        identity(m);
    }
    const int32_t dw = w->damping;
    for (int i = 0; i < 12; i++) {
        // A weight above 256 extrapolates: the memory stops at the ends of its
        // 32-bit word instead of wrapping to the other sign.
        const int64_t v = dw * static_cast<int64_t>(m[i]) + (((256 - dw) * static_cast<int64_t>(c->damp[i]) + 128) >> 8);
        c->damp[i] = static_cast<int32_t>(clampi(v, INT32_MIN, INT32_MAX));
        m[i] = s16((int64_t{c->damp[i]} + 128) >> 8);
    }
    // Entries were rounded one by one, so the row sums are restored before the matrix is reported
    // and stretched.
    fix_rows(m);
    memcpy(w->pre_stretch, m, sizeof w->pre_stretch);
    if (k->sw[CC_SW_BLACK_STRETCH] != 0 && k->sw[CC_SW_MASTER] != 0)
        black_stretch(c, m);
    else
        black_default(c);
    print_mat("CCM HW:", m, 12);
}

// The flag 1 path. The light choice is still computed for the output record, but the matrix,
// knees, protection and dark level return to neutral or default values.
void capture(cc_core_context_t *c)
{
    cc_fw_out *w = &c->w;
    w->damping = static_cast<uint16_t>(undamped(w) ? 256u : c->calib->damping);
    ratio_bv(c);
    CORE_PRINTF("Exposure Shutter(us):%d  Gain:%d  BV:%d  Stat Mean:%d  Target Mean:%d  Ratio:%d\n",
                (int)c->in.exposure_us, (int)c->in.gain, (int)w->bv, (int)c->in.stat_mean, (int)c->in.target_mean,
                (int)w->ratio);
    light_refs(c);
    light_choice(c);
    identity(c->work);
    // The damping memory and frame count restart too, so the next scheduled frame starts from the
    // identity and counts as the first.
    for (int i = 0; i < 12; i++)
        c->damp[i] = static_cast<int32_t>(c->work[i]) << 8;
    knee_defaults(w);
    w->prot_enable = 0;
    w->prot_value = 63;
    black_default(c);
    memcpy(w->pre_stretch, c->work, sizeof w->pre_stretch);
    c->prepare_counter = 0;
    w->prepare_counter = 0;
    w->frame_count = 0;
}

// The calibrated block scaled by output over input: an output far wider
// than the input holds it at the top of its 16-bit field.
uint32_t scaled_block(uint32_t block, uint32_t output, uint32_t input)
{
    const uint64_t v = static_cast<uint64_t>(block) * output / input;
    return v < 65535 ? static_cast<uint32_t>(v) : 65535;
}

}  // namespace

int cc_core_init(cc_core_context_t **ctx, const cc_calib *calib, const cc_calib_state *state)
{
    if (ctx == nullptr || calib == nullptr || state == nullptr)
        return -1;
    auto *c = static_cast<cc_core_context_t *>(memory_alloc(sizeof(cc_core_context_t)));
    if (c == nullptr)
        return -1;
    memset(c, 0, sizeof *c);
    set_calib(c, calib, state);
    identity(c->work);
    // The memory must match the identity in its own scale, 8 bits above the matrix, or the first
    // damped frame would fade in from zero.
    for (int i = 0; i < 12; i++)
        c->damp[i] = static_cast<int32_t>(c->work[i]) << 8;
    c->w.prot_value = 63;
    *ctx = c;
    return 0;
}

// Swaps the calibration on a live context. Damping memory, dark level and frame count carry on;
// the saturation settings return to their defaults.
int cc_core_set_calib_param(cc_core_context_t *ctx, const cc_calib *calib, const cc_calib_state *state)
{
    if (ctx == nullptr || calib == nullptr || state == nullptr)
        return -1;
    set_calib(ctx, calib, state);
    return 0;
}

// Derives the image and statistics block size from the binning mode and fills the basic record of
// each pipe, so basic must have room for CC_PIPES records whatever the stripe count.
int cc_core_prepare(cc_core_context_t *ctx, const cc_core_basic_cfg_t *cfg, cc_basic_reg_hw *basic)
{
    if (ctx == nullptr || cfg == nullptr || basic == nullptr)
        return -1;
    cc_core_context_t *c = ctx;
    c->basic = *cfg;
    const cc_calib *k = c->calib;
    const uint32_t b = cfg->binning;
    uint32_t bw, bh;
    if (b == 2 || b == 4) {
        c->image_w = static_cast<int32_t>(cfg->image_w / b);
        c->image_h = static_cast<int32_t>(cfg->image_h / b);
        bw = k->block_w / b;
        bh = k->block_h / b;
    } else if (b == 1) {
        c->image_w = static_cast<int32_t>(cfg->output_w);
        c->image_h = static_cast<int32_t>(cfg->output_h);
        // Block 32 with input 4000 and output 2000 becomes 16; an input of 0 keeps the calibrated
        // block instead of dividing by zero.
        bw = cfg->input_w == 0 ? k->block_w : scaled_block(k->block_w, cfg->output_w, cfg->input_w);
        bh = cfg->input_h == 0 ? k->block_h : scaled_block(k->block_h, cfg->output_h, cfg->input_h);
    } else {
        c->image_w = static_cast<int32_t>(cfg->image_w);
        c->image_h = static_cast<int32_t>(cfg->image_h);
        bw = k->block_w;
        bh = k->block_h;
    }
    // Small blocks can divide down to 0, so a size of at least 1 is kept.
    c->block_w = static_cast<uint16_t>(bw == 0 ? 1 : bw);
    c->block_h = static_cast<uint16_t>(bh == 0 ? 1 : bh);
    for (uint32_t p = 0; p < CC_PIPES; p++) {
        cc_basic_reg_hw &r = basic[p];
        r.block_w = c->block_w;
        r.block_h = c->block_h;
        for (int i = 0; i < 3; i++)
            r.hw[i] = k->hw[i];
        r.start = static_cast<uint16_t>(cfg->stripe_start[p]);
        // The end is inclusive and relative to the stripe's start: a stripe from 100 to 300 gives
        // 199.
        r.end = static_cast<uint16_t>(cfg->stripe_end[p] - 1 - cfg->stripe_start[p]);
        r.pad = 0;
    }
    // The value reported is the one before the step, cycling 0, 1, 2 until a capture restarts it.
    c->w.prepare_counter = c->prepare_counter;
    c->prepare_counter = static_cast<uint8_t>((c->prepare_counter + 1) % 3);
    return 0;
}

// The user's saturation, used by saturate from the next matrix on: -128 gives grey, 0 leaves the
// calibrated value and 128 doubles it up to the cap there.
int cc_core_satset(cc_core_context_t *ctx, int32_t value)
{
    if (ctx == nullptr)
        return -1;
    ctx->manual_staturation = clampi(value, -128, 128);
    return 0;
}

// The compensation cc_core_exec applies last: 256 keeps the matrix, 0 replaces it with the
// identity.
int cc_core_sat_cmp_set(cc_core_context_t *ctx, int32_t value)
{
    if (ctx == nullptr)
        return -1;
    ctx->saturation_comp = clampi(value, 0, 256);
    return 0;
}

// Runs one frame: stores the input, forms the matrix by capture or schedule, applies the
// saturation compensation and writes one record per pipe. hist and hw need one entry for each pipe
// in use. Null arguments return -1 before any state changes.
int cc_core_exec(cc_core_context_t *ctx, uint32_t flag, const cc_dynamic_ref_in *in, cc_fw_out *out,
                 const cc_hist *hist, cc_dynamic_reg_hw *hw)
{
    if (ctx == nullptr || in == nullptr || out == nullptr || hw == nullptr || hist == nullptr)
        return -1;
    cc_core_context_t *c = ctx;
    cc_fw_out *w = &c->w;
    c->in = *in;
    // A copy taken once, so the whole frame works with one calibration state.
    w->state = *c->calib_state;
    w->preview = in->state == 0 ? 1 : 0;
    memset(w->hist, 0, sizeof w->hist);
    // The pipes of the stream, one histogram and one dynamic record each: with
    // one stripe the caller's storage behind the first is not the stream's.
    const uint32_t pipes = c->basic.stripes > 1 ? CC_PIPES : 1;
    if (flag == 1) {
        capture(c);
    } else {
        for (uint32_t b = 0; b < CC_CORE_HIST_BINS; b++) {
            uint64_t s = 0;
            for (uint32_t p = 0; p < pipes; p++)
                s += hist[p].bin[b];
            w->hist[b] = static_cast<uint32_t>(s > kHistCap ? kHistCap : s);
        }
        schedule(c);
    }
    int16_t *m = c->work;
    const int32_t sc = c->saturation_comp;
    print_mat("ccm_mat_sat:", m, 9);
    // Applied after damping, so a new compensation value takes effect at once and does not build
    // up in the memory. At 128 an off-diagonal -200 becomes -100.
    for (int i = 0; i < 9; i++) {
        const int32_t id = (i % 4 == 0) ? kOne : 0;
        m[i] = s16((sc * m[i] + (256 - sc) * id) >> 8);
    }
    fix_rows(m);
    print_mat("\nccm_mat_sat_new:", m, 9);
    memcpy(w->matrix, m, sizeof w->matrix);
    cc_dynamic_reg_hw &r = hw[0];
    memset(&r, 0, sizeof r);
    for (int i = 0; i < 9; i++)
        r.coef[i] = m[i];
    for (int i = 0; i < 3; i++) {
        r.offset[i] = m[9 + i];
        r.low_knee[i] = w->low_knee[i];
        r.high_knee[i] = w->high_knee[i];
    }
    r.zero = 0;
    r.eight = 8;
    for (int i = 0; i < 4; i++)
        r.slope[i] = w->slope[i];
    r.prot_enable = w->prot_enable;
    r.prot_value = w->prot_value;
    // The matrix belongs to the whole image, so further pipes repeat the first record.
    for (uint32_t p = 1; p < pipes; p++)
        hw[p] = r;
    memcpy(w->black_prev, w->black, sizeof w->black);
    *out = *w;
    // Stored last, because black_stretch compares the current input with the previous frame's.
    c->prev_in = *in;
    memcpy(c->prev_hist, w->hist, sizeof c->prev_hist);
    return 0;
}

// Clears the caller's pointer after freeing, so a second call does nothing.
int cc_core_deinit(cc_core_context_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
