/*
 * Builds the per-frame register record of a colour-enhancement block: a 256-entry hue table, a
 * packed 17 x 17 chroma displacement grid, an exposure-dependent parameter set and a face
 * rectangle. Calibration is blended by the light sources and weights of the colour-correction
 * result, mixed with flash material, reshaped around a tracked skin hue, damped over time and
 * packed. Init takes the calibration, prepare sets the stripe geometry and histogram scale, and
 * each exec then either resets the state or advances it by one frame. Preview frames save their
 * skin results in the output record, and other frames read them back from it, so the caller has to
 * carry that record across. The rectangle written in one frame is paired with the hue histogram
 * that arrives in the next.
 */
#include "algo/core/ce_core.h"

#include <cstring>

#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

namespace {

// Calibration layout.
constexpr uint32_t kMaster = 0, kSceEn = 4, kFaceEn = 8, kSkinEn = 12, kMceEn = 16;
// A set is four 256-entry tables followed by four gain bytes, hence 1028. Seven sets from 24 end
// at 24 + 7 x 1028 = 7220, where the cluster records begin, so a changed set size or count moves
// everything behind it.
constexpr uint32_t kSceSets = 24, kSceSetBytes = 1028, kSceGains = 1024;
// A cluster record holds a member count, four light-source numbers, then four planes of each
// component; that puts the first plane at byte 5 and the second component four planes later.
constexpr uint32_t kClusters = 7220, kClusterBytes = 2334, kPlanesX = 5, kPlanesY = 5 + 4 * CE_PLANE;
constexpr uint32_t kExpo = 14224, kSkin = 14292, kMceStrength = 14392, kSceDamp = 14394, kMceDamp = 14400;
// Skin record fields.
constexpr uint32_t kSkF = 0, kSkK1 = 1, kSkK2 = 2, kSkMinFill = 4, kSkUpperTail = 6, kSkLowerTail = 8,
                   kSkRotCoef = 10, kSkStable = 14, kSkWEnter = 16, kSkWHold = 18, kSkWLeave = 20, kSkIdeal = 22,
                   kSkSat = 28, kSkHueAbove = 34, kSkE = 40, kSkHueBelow = 46, kSkO = 52, kSkUpper = 58,
                   kSkLower = 70, kSkGa = 82, kSkGb = 88, kSkGc = 94;

// Fills the unused member slots of a cluster. The light sources are numbered 0 to 6, so a search
// for one of them cannot hit such a slot.
constexpr uint32_t kNoLight = 7;
// The frame counter stops here instead of overflowing; a wrapped counter would fall below 4 and
// bring back the start-up damping of frame_step.
constexpr int32_t kFrameCap = 1 << 30;
// skin_shaping needs this bound: its curve stops at 128, so a calibrated skin target of 130 or
// more leaves a gap that no number of passes closes.
constexpr uint32_t kMaxPasses = 32;
constexpr int32_t kStableMin = 5, kStableMax = 63;
// Reported as the segment of a multi-frame capture. It lies outside the ordinary 0..3, while the
// data itself comes from table or plane 3.
constexpr uint8_t kMfnrSegment = 4;
// The colour-correction output holds two chosen lights: a larger count would
// read past their source and weight arrays, so the lights stop at two.
constexpr int32_t kMaxChoice = 2;

// Bell of 48 taps whose centre is index 24. Scaled by gap / 128 it nearly closes the gap in one
// pass: a gap of 40 gives (126 x 40 + 64) >> 7 = 39 at the centre.
const int32_t kKernel48[48] = {0,   1,   2,   5,   9,   13,  19,  25, 32, 39, 47, 55, 63, 72, 80, 88,
                               95,  102, 108, 114, 118, 122, 125, 126, 126, 125, 122, 118, 114, 108, 102, 95,
                               88,  80,  72,  64,  55,  47,  39,  32, 25, 19, 13, 9,  5,  2,  1,  0};
// The wider bell, centred on index 32, for gaps above 49: a tall lift spread over more hues keeps
// the slope of the curve moderate.
const int32_t kKernel64[64] = {0,   0,   1,   3,   5,   7,   11,  14,  19,  23,  28,  34,  39,  45,  51,  57,
                               63,  70,  76,  82,  88,  93,  99,  104, 108, 113, 116, 120, 122, 124, 126, 127,
                               127, 127, 126, 124, 122, 120, 116, 113, 108, 104, 99,  93,  88,  82,  76,  70,
                               64,  57,  51,  45,  39,  34,  28,  23,  19,  14,  11,  7,   5,   3,   1,   0};
// 128 cos and 128 sin of i x 22.5 / 32 degrees; 128 cos of i x 90 / 32 degrees.
const uint8_t CS[33] = {128, 128, 128, 128, 128, 128, 128, 128, 127, 127, 127, 127, 127, 126, 126, 126, 126,
                        125, 125, 125, 124, 124, 123, 123, 122, 122, 122, 121, 121, 120, 119, 119, 118};
const uint8_t SN[33] = {0,  2,  3,  5,  6,  8,  9,  11, 13, 14, 16, 17, 19, 20, 22, 23, 25,
                        27, 28, 30, 31, 33, 34, 36, 37, 39, 40, 42, 43, 45, 46, 48, 49};
// Serves as a fade in skin_rotation: index 0 keeps the full turn at the skin hue itself, and index
// 32 leaves none, so the rotation dies out smoothly towards neighbouring hues.
const uint8_t FC[33] = {128, 128, 127, 127, 126, 124, 122, 121, 118, 116, 113, 110, 106, 103, 99, 95, 91,
                        86,  81,  76,  71,  66,  60,  55,  49,  43,  37,  31,  25,  19,  13, 6,  0};
// Hue of the chroma grid nodes of rows 8..16.
const int8_t kNodeHue[9][CE_SIDE] = {
    {49, 49, 49, 49, 49, 50, 49, 50, 0, -80, -79, -79, -79, -79, -79, -79, -79},
    {44, 43, 42, 41, 39, 35, 30, 18, -15, -49, -62, -67, -70, -72, -73, -74, -74},
    {39, 38, 36, 33, 30, 26, 19, 6, -15, -34, -49, -57, -62, -65, -67, -69, -70},
    {34, 32, 30, 27, 24, 19, 12, -1, -15, -28, -39, -49, -55, -59, -62, -64, -66},
    {30, 28, 26, 23, 19, 14, 6, -5, -15, -25, -34, -42, -49, -54, -57, -60, -62},
    {27, 25, 22, 19, 15, 9, 3, -7, -15, -23, -30, -37, -44, -49, -53, -56, -58},
    {24, 22, 19, 15, 11, 6, -1, -8, -15, -22, -28, -34, -40, -45, -49, -52, -55},
    {21, 19, 16, 13, 9, 4, -3, -10, -15, -21, -26, -32, -36, -41, -45, -49, -52},
    {19, 16, 14, 10, 6, 2, -5, -10, -15, -20, -25, -30, -34, -38, -42, -46, -49},
};

int32_t clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Callers pass values already cut to 16 bits, so the negation cannot overflow.
int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// Offsets count bytes from the start of the calibration and are not checked here; callers bring
// light, segment and cluster numbers into range first.
uint8_t cu8(const ce_core_ctx_t *c, uint32_t off) { return c->calib->bytes[off]; }
uint16_t cu16(const ce_core_ctx_t *c, uint32_t off)
{
    // Copied rather than read through a cast pointer, because the calibration is a byte array and
    // gives no promise of alignment for wider types.
    uint16_t v;
    memcpy(&v, c->calib->bytes + off, sizeof v);
    return v;
}
int16_t cs16(const ce_core_ctx_t *c, uint32_t off) { return static_cast<int16_t>(cu16(c, off)); }
// One step of a Q8 recursive filter, w x v + (((256 - w) x state + 128) >> 8).
// The calibrated weights are unsigned 16-bit: far past 256 the recursion
// grows, so the new state is formed in 64 bits and stops at the ends of the
// word that keeps it (a wrapped state would corrupt every later frame).
int64_t q8_filter(int64_t state, int32_t v, int32_t w, int64_t lo, int64_t hi)
{
    // The state holds 256 times the value, so readers round it with (state + 128) >> 8. From state
    // 0 with v = 100 and w = 64 the state goes to 6400, then 11200, which read as 25 and 44. A
    // weight of 256 takes v at once, and a weight of 0 keeps the state exactly.
    const int64_t s = static_cast<int64_t>(w) * v + (((256 - w) * state + 128) >> 8);
    return s < lo ? lo : (s > hi ? hi : s);
}
uint32_t cu32(const ce_core_ctx_t *c, uint32_t off)
{
    uint32_t v;
    memcpy(&v, c->calib->bytes + off, sizeof v);
    return v;
}
int32_t cs32(const ce_core_ctx_t *c, uint32_t off) { return static_cast<int32_t>(cu32(c, off)); }

uint32_t cluster_base(uint32_t c) { return kClusters + c * kClusterBytes; }
// The count can exceed the four member slots, so loops over members test both this count and 4.
uint8_t cluster_n(const ce_core_ctx_t *c, uint32_t k) { return cu8(c, cluster_base(k)); }

// SCE table t (0..3) and gain g (0..3) of a light source.
const uint8_t *sce_table(const ce_core_ctx_t *c, uint32_t ls, uint32_t t)
{
    // Set 0 is served from the copies made by take_calib. Its third and fourth tables hold flash
    // material and must not be picked up as ordinary segments.
    if (ls == 0)
        return c->sce0[t];
    return c->calib->bytes + kSceSets + ls * kSceSetBytes + t * CE_HUES;
}
// The gains sit behind the four tables of each set. Those of set 0 are read from the calibration
// by index, without the rearrangement its tables get.
uint32_t sce_gain(const ce_core_ctx_t *c, uint32_t ls, uint32_t g)
{
    return cu8(c, kSceSets + ls * kSceSetBytes + kSceGains + g);
}

// Plane p (0..3) of component comp (0 first, 1 second) of a cluster.
const int8_t *mce_plane(const ce_core_ctx_t *c, uint32_t cl, uint32_t comp, uint32_t p)
{
    // Same arrangement as for the tables: the planes of cluster 0 come from the rearranged copies,
    // since two of its stored planes are flash targets.
    if (cl == 0)
        return c->mce0[comp][p];
    return reinterpret_cast<const int8_t *>(c->calib->bytes + cluster_base(cl) + (comp == 0 ? kPlanesX : kPlanesY) +
                                            p * CE_PLANE);
}

// In this mode one given light source and segment are used as they stand: damping is bypassed and
// the face and skin steps are left out, so the output follows the calibration directly.
bool calib_set(const ce_core_ctx_t *c) { return c->in.cc.state.calib_set == 1; }

// Set calibration: the flash material and light source 0 / cluster 0 as
// single-segment sources, derived into the context.
void take_calib(ce_core_ctx_t *c, const ce_calib *calib)
{
    // The pointer is kept, not the content, so the calibration has to outlive the context or be
    // replaced through this function. The copies below must be renewed together with it, or set 0
    // and cluster 0 would still show the old data.
    c->calib = calib;
    for (uint32_t k = 0; k < CE_CLUSTERS; k++) {
        const uint8_t n = cluster_n(c, k);
        for (uint32_t j = 0; j < 4; j++)
            c->members[k][j] = j < n ? cu8(c, cluster_base(k) + 1 + j) : kNoLight;
    }
    // In set 0, table 0 is the single ordinary table and stands in for segments 0 to 2, table 1
    // serves multi-frame capture, and tables 3 and 2 are the two ends of the flash mix.
    const uint8_t *set0 = calib->bytes + kSceSets;
    memcpy(c->flash_a, set0 + 3 * CE_HUES, CE_HUES);
    memcpy(c->flash_b, set0 + 2 * CE_HUES, CE_HUES);
    memcpy(c->sce0[0], set0, CE_HUES);
    memcpy(c->sce0[1], set0, CE_HUES);
    memcpy(c->sce0[2], set0, CE_HUES);
    memcpy(c->sce0[3], set0 + CE_HUES, CE_HUES);
    for (uint32_t comp = 0; comp < 2; comp++) {
        // Cluster 0 follows the pattern of set 0: plane 0 for the three ordinary positions, plane
        // 1 for multi-frame capture, planes 3 and 2 as flash ends a and b.
        const int8_t *base = reinterpret_cast<const int8_t *>(calib->bytes + cluster_base(0) +
                                                              (comp == 0 ? kPlanesX : kPlanesY));
        memcpy(c->flash_plane[comp][0], base + 3 * CE_PLANE, CE_PLANE);
        memcpy(c->flash_plane[comp][1], base + 2 * CE_PLANE, CE_PLANE);
        memcpy(c->mce0[comp][0], base, CE_PLANE);
        memcpy(c->mce0[comp][1], base, CE_PLANE);
        memcpy(c->mce0[comp][2], base, CE_PLANE);
        memcpy(c->mce0[comp][3], base + CE_PLANE, CE_PLANE);
    }
}

// Picks nine-byte parameter rows P and Q by comparing an exposure value with three thresholds, and
// interpolates between neighbouring rows. Below the first threshold row 0 holds, from the last one
// on row 2 does.
void exposure_step(const ce_core_ctx_t *c, ce_core_dynamic_reg_t *reg)
{
    const uint32_t E = c->in.tbl_ae[4];
    const uint32_t Z[3] = {cu32(c, kExpo), cu32(c, kExpo + 4), cu32(c, kExpo + 8)};
    auto P = [c](uint32_t s, uint32_t i) { return static_cast<int32_t>(cu8(c, kExpo + 12 + 9 * s + i)); };
    auto Q = [c](uint32_t s, uint32_t i) { return static_cast<int32_t>(cu8(c, kExpo + 39 + 9 * s + i)); };
    for (uint32_t i = 0; i < CE_EXPO_SET; i++) {
        int32_t p, q;
        if (E >= Z[2]) {
            p = P(2, i);
            q = Q(2, i);
        } else if (E < Z[0]) {
            p = P(0, i);
            q = Q(0, i);
        } else {
            // Both outer cases are already gone, so lo <= E < hi holds for the chosen span and the
            // unsigned differences cannot wrap. With thresholds 100, 200, 400 and E = 150, w = 256
            // - 50 x 256 / 100 = 128, and entries 10 and 20 give 15.
            const uint32_t s = E < Z[1] ? 0 : 1;
            const uint32_t lo = Z[s], hi = Z[s + 1];
            // (hi - E) x 256 in 64 bits: thresholds past 2^24 apart wrapped it.
            const int32_t w =
                hi - lo < 1 ? 128 : static_cast<int32_t>(256 - (uint64_t{hi - E} * 256) / (hi - lo));
            p = static_cast<uint8_t>(P(s, i) + ((w * (P(s + 1, i) - P(s, i)) + 128) >> 8));
            q = static_cast<uint8_t>(Q(s, i) + ((w * (Q(s + 1, i) - Q(s, i)) + 128) >> 8));
        }
        reg->P[i] = static_cast<uint8_t>(p);
        reg->Q[i] = static_cast<uint8_t>(q);
        // Reciprocal of three times the entry in 1/32768 units: 8 gives 32768 / 24 = 1365. A zero
        // entry gets 0 instead of a division by zero, and the largest result, 10922 for an entry
        // of 1, fits the field.
        reg->P_rcp[i] = static_cast<uint16_t>(reg->P[i] == 0 ? 0 : 32768 / (3 * reg->P[i]));
    }
}

// Packs the displacement grid as 16 x 16 cells of four corner nodes each. Eight 5-bit codes make
// 40 bits, which is five bytes per stored cell. Cells with no displacement take no storage and are
// marked by index 0, so it must run after the planes have their final values.
void pack_step(const ce_core_ctx_t *c, ce_core_dynamic_reg_t *reg)
{
    uint8_t code[2][CE_PLANE];
    for (uint32_t comp = 0; comp < 2; comp++)
        for (uint32_t n = 0; n < CE_PLANE; n++)
            code[comp][n] = ce_code5(c->mce[comp][n]);
    memset(reg->cells, 0, sizeof reg->cells);
    memset(reg->cell_index, 0, sizeof reg->cell_index);
    uint32_t used = 0;
    // Cells are numbered column by column although the planes are stored row by row, so the two
    // loops must not be swapped: the order decides both the storage position and which cells still
    // fit.
    for (uint32_t col = 0; col < 16; col++)
        for (uint32_t row = 0; row < 16; row++) {
            // Corners go round the cell: own node, right, below right, below left. Component 1
            // fills bits 0 to 19 and component 0 bits 20 to 39, in this corner order.
            const uint32_t n[4] = {17 * row + col, 17 * row + col + 1, 17 * (row + 1) + col + 1, 17 * (row + 1) + col};
            uint64_t bits = 0;
            for (uint32_t k = 0; k < 4; k++) {
                bits |= static_cast<uint64_t>(code[1][n[k]]) << (5 * k);
                bits |= static_cast<uint64_t>(code[0][n[k]]) << (20 + 5 * k);
            }
            // Once the storage is full, further cells keep index 0 just like all-zero ones, so
            // their displacement is dropped instead of being written past the array.
            if (bits == 0 || used >= CE_MAX_CELLS)
                continue;
            for (uint32_t b = 0; b < 5; b++)
                reg->cells[used].b[b] = static_cast<uint8_t>(bits >> (8 * b));
            // Advanced before the index is stored, so the index is the position plus one and 0
            // stays free for "not stored". CE_MAX_CELLS must not exceed 255, or the index would
            // not fit its byte.
            used++;
            reg->cell_index[16 * col + row] = static_cast<uint8_t>(used);
        }
}

// Starts a new sequence: filters, flags and hold counter go to zero, and the record gets an empty
// grid and no face. The packing has to follow the clearing of the planes, otherwise the previous
// sequence's grid would be sent once more.
void reset_step(ce_core_ctx_t *c, ce_core_dynamic_reg_t *reg)
{
    c->frame_count = 0;
    const bool calibrated = c->in.state == 0 && !calib_set(c);
    c->sce_weight = calibrated ? cu16(c, kSceDamp) : 256;
    c->mce_weight = calibrated ? cu16(c, kMceDamp) : 256;
    memset(c->sce, 0, sizeof c->sce);
    memset(c->sce_damp, 0, sizeof c->sce_damp);
    memset(reg->sce, 0, sizeof reg->sce);
    memset(c->mce, 0, sizeof c->mce);
    memset(c->mce_damp, 0, sizeof c->mce_damp);
    pack_step(c, reg);
    exposure_step(c, reg);
    c->skin_flag = c->sce_flag = c->mce_flag = 0;
    c->prev_state = c->cur_state = 0;
    c->stable_count = 0;
    // The tracked hue starts at the ideal of cluster 1, the cluster that by_cluster also falls
    // back to, so no light record is needed at this point.
    const int16_t ideal = cs16(c, kSkin + kSkIdeal + 2);
    c->measured_hue = c->skin_hue = c->ideal_hue = ideal;
    // Stored in the scale of the filter state, 256 times the hue, so the first frames start
    // settled at the ideal instead of climbing from zero.
    c->filtered_hue = ideal * 256;
    // At least 5 and at most 63: the hold of 2N frames is counted in a signed
    // 8-bit word, which a larger N would wrap.
    const uint16_t n = cu16(c, kSkin + kSkStable);
    c->stable_thr = static_cast<uint16_t>(n < kStableMin ? kStableMin : (n > kStableMax ? kStableMax : n));
    reg->face_enable = 0;
    reg->x0 = reg->y0 = reg->x1 = reg->y1 = 0;
    reg->mce_strength = 32;
}

// The face's hue from the skin-range histogram; 0 when none can be told.
int32_t face_hue(ce_core_ctx_t *c)
{
    // Expected sample count of the face: its area divided by the square of the histogram's
    // down-scaling factor. The face size is still that of the previous frame, as the histogram is.
    // With no factor set yet the count is 0.
    const uint32_t f = c->hue_factor;
    // The face's area in 64 bits (two sides past 16 bits each took the signed
    // product past 32), held at the top of the word like the fill below.
    const uint64_t area = static_cast<uint64_t>(static_cast<uint32_t>(c->face_h)) *
                          static_cast<uint32_t>(c->face_half_w);
    const uint64_t x = f == 0 ? 0 : area / (f * f);
    const uint32_t X = x < UINT32_MAX ? static_cast<uint32_t>(x) : UINT32_MAX;
    // Fewest samples that make the histogram usable, as a Q10 share of the expected count: 2000
    // expected and a share of 256 give 500. Below it the function returns 0 and both spreads keep
    // their earlier values.
    const uint64_t fill = (static_cast<uint64_t>(cu16(c, kSkin + kSkMinFill)) * X + 512) >> 10;
    const uint32_t M = fill < UINT32_MAX ? static_cast<uint32_t>(fill) : UINT32_MAX;
    // 32 bits suffice because the merged bins stop at 4095: 64 full bins give a moment of about
    // 8.3 million.
    uint32_t total = 0, moment = 0;
    for (uint32_t b = 0; b < CE_CORE_SHH_BINS; b++) {
        total += c->shh[b];
        moment += b * c->shh[b];
    }
    int32_t m = 0;
    if (total >= M) {
        // The tails are formed in 64 bits: a share past 16 (Q10) of a full
        // histogram wrapped the product to a tail of almost nothing.
        const uint64_t up = (uint64_t{cu16(c, kSkin + kSkUpperTail)} * total + 512) >> 10;
        const uint64_t dn = (uint64_t{cu16(c, kSkin + kSkLowerTail)} * total + 512) >> 10;
        // Start values for tails that are not reached: with a share above the whole histogram they
        // leave hi below lo, which is treated as no result.
        int32_t hi = 0, lo = 63;
        uint64_t acc = 0;
        // Counts inwards from the top until the upper tail is used up, then likewise from the
        // bottom, so stray samples at the ends do not widen the range of hues that skin_rotation
        // will turn.
        for (int32_t b = 63; b >= 0; b--) {
            acc += c->shh[b];
            if (acc >= up) {
                hi = b;
                break;
            }
        }
        acc = 0;
        for (int32_t b = 0; b < 64; b++) {
            acc += c->shh[b];
            if (acc >= dn) {
                lo = b;
                break;
            }
        }
        if (total == 0 || hi < lo) {
            c->pos_spread = c->neg_spread = 0;
        } else {
            const int32_t mean = static_cast<int32_t>(moment / total);
            c->pos_spread = static_cast<int16_t>(hi - mean > 0 ? hi - mean : 0);
            c->neg_spread = static_cast<int16_t>(mean - lo > 0 ? mean - lo : 0);
            // Bins map to hues -34..-1 and 1..30: bin 33 gives -1 and bin 34 gives 1. Zero is
            // skipped so that it can mean "no hue measured".
            m = mean < 34 ? mean - 34 : mean - 33;
        }
    }
    CORE_PRINTF("Face Hue Histogram: skinH:%3d  hue_pos_dif:%3d  hue_neg_dif:%3d", (int)m, (int)c->pos_spread,
                (int)c->neg_spread);
    if (c->preview) {
        c->st.expected_face = X;
        c->st.face_total = total;
    }
    return m;
}

// A per-cluster calibration value weighted by the lights of the last frame.
int32_t by_cluster(const ce_core_ctx_t *c, uint32_t off, bool is_signed16, bool is_byte)
{
    // Average with Q8 weights that sum to 256 after ce_normalise_weights: values 20 and 28 at 192
    // and 64 give 22. The light record dates from an earlier frame because the skin state is
    // updated before mce_light_record runs. An empty record gives 0.
    int32_t s = 0;
    for (uint32_t k = 0; k < c->lights.count && k < 3; k++) {
        const uint32_t cl = c->lights.cluster[k] < CE_CLUSTERS ? c->lights.cluster[k] : 1;
        const int32_t v = is_byte ? cu8(c, off + cl) : (is_signed16 ? cs16(c, off + 2 * cl) : cu16(c, off + 2 * cl));
        s += c->lights.weight[k] * v;
    }
    return c->lights.count == 0 ? 0 : (s + 128) >> 8;
}

// Decides from the face history whether the skin hue is measured, held or led back to the ideal.
// cur and prev tell whether the last frame and the one before had a face, and n is the hold
// counter that frame_step reloads with 2N after a measurement. It therefore has to run before
// frame_step moves these states on.
void skin_state_update(ce_core_ctx_t *c, bool face_valid)
{
    const int32_t cur = c->cur_state, prev = c->prev_state, n = c->stable_count, N = c->stable_thr;
    c->skin_flag = c->sce_flag = c->mce_flag = 0;
    int32_t m = 0;
    // The histogram belongs to the last frame's rectangle, so a measurement needs a face there
    // (cur == 1), whether or not the present frame has one.
    if (cur == 1 && (face_valid || n >= N)) {
        c->skin_flag = 1;
        m = face_hue(c);
    }
    // The table adjustment ends earlier than the grid rotation. With N = 5 and the face gone, the
    // counter runs down from 10: the first flag stays on for counts 10 to 5, the second for 10 to
    // 1, so the two effects do not vanish together.
    c->sce_flag = ((cur == 1 && face_valid) || n >= N) ? 1 : 0;
    c->mce_flag = ((cur == 1 && face_valid) || n > 0) ? 1 : 0;
    const int32_t I = by_cluster(c, kSkin + kSkIdeal, true, false);
    c->sat_factor = static_cast<int16_t>(by_cluster(c, kSkin + kSkSat, true, false));
    const int32_t Ha = by_cluster(c, kSkin + kSkHueAbove, true, false);
    const int32_t Hb = by_cluster(c, kSkin + kSkHueBelow, true, false);
    const int32_t U = by_cluster(c, kSkin + kSkUpper, false, false);
    const int32_t V = by_cluster(c, kSkin + kSkLower, false, false);
    c->gain_a = static_cast<uint8_t>(by_cluster(c, kSkin + kSkGa, false, true));
    c->gain_b = static_cast<uint8_t>(by_cluster(c, kSkin + kSkGb, false, true));
    c->gain_c = static_cast<uint8_t>(by_cluster(c, kSkin + kSkGc, false, true));
    // A 16-bit range times a span of up to 2^15 + 34 passes 2^31: in 64 bits.
    const int64_t upper = I + ((int64_t{U} * (30 - I) + 128) >> 8);
    const int64_t lower = I + ((int64_t{V} * (-34 - I) + 128) >> 8);
    int32_t t = I;
    // Without a measurement phase the target is the ideal. Inside one, m = 0 means the histogram
    // gave no hue, so the tracked hue becomes its own target and stays put.
    if (c->skin_flag) {
        if (m == 0)
            t = c->skin_hue;
        else if (m > upper)
            t = Ha;
        else if (m < lower)
            t = Hb;
        else
            t = m;
    }
    // The initial 0 covers the hold after a face is lost: with n >= N and cur == 0 no branch below
    // applies and the hue is frozen. Once n drops below N the leaving weight takes over and pulls
    // it back to the ideal.
    int32_t w = 0;
    if (face_valid && prev == 0 && cur == 1)
        w = cu16(c, kSkin + kSkWEnter);
    else if (face_valid && prev == 1 && cur == 1)
        w = cu16(c, kSkin + kSkWHold);
    else if (cur == 1 && n >= N)
        w = cu16(c, kSkin + kSkWHold);
    else if (n < N)
        w = cu16(c, kSkin + kSkWLeave);
    c->filtered_hue = static_cast<int32_t>(q8_filter(c->filtered_hue, t, w, INT32_MIN, INT32_MAX));
    // The hue is signed 16-bit: a state held at its word's ends stops there.
    const int32_t hue = static_cast<int32_t>((int64_t{c->filtered_hue} + 128) >> 8);
    c->skin_hue = static_cast<int16_t>(clampi(hue, INT16_MIN, INT16_MAX));
    c->measured_hue = static_cast<int16_t>(m);
    c->ideal_hue = static_cast<int16_t>(I);
    if (c->preview) {
        c->st.target_hue = static_cast<int16_t>(t);
        c->st.skin_hue = c->skin_hue;
    }
}

// Both weights are Q8: cold moves the flash target from end a to end b, and cc moves the
// calibrated value towards that target.
struct flash_mix_t {
    bool on;
    int32_t cc, cold;
};

flash_mix_t flash_switch(const ce_core_ctx_t *c)
{
    // An override in the colour-correction state wins in every mode. Without it, flash mixing
    // needs both a frame outside preview and the input's flash mode.
    const cc_calib_state &s = c->in.cc.state;
    if (s.flash_override == 1)
        return {true, static_cast<int32_t>(s.cc_weight), static_cast<int32_t>(s.cold_weight)};
    if (!c->preview && c->in.flash_mode == 1)
        return {true, c->in.flash_cc_weight, c->in.flash_cold_weight};
    return {false, 0, 0};
}

// p moved towards the flash target between a and b, limited to lo..hi. The
// weights are 32-bit words of the input: their products are formed in 64 bits
// (a weight past 2^23 wrapped them).
int32_t flash_step(int32_t p, int32_t a, int32_t b, const flash_mix_t &f, int32_t lo, int32_t hi)
{
    // With p = 100, a = 200, b = 120, cold = 128 and cc = 64 the target is 160 and the result 115.
    // The limits are the caller's: 0..255 for table entries, -16..15 for grid nodes.
    const int64_t target = a + ((int64_t{f.cold} * (b - a) + 128) >> 8);
    const int64_t r = p + ((int64_t{f.cc} * (target - p) + 128) >> 8);
    return static_cast<int32_t>(r < lo ? lo : (r > hi ? hi : r));
}

// A gain of 128 leaves the entry unchanged; 160 turns 200 into 250. The result can reach 508, so
// callers limit it after any interpolation.
uint32_t sce_entry(const ce_core_ctx_t *c, uint32_t ls, uint32_t t, uint32_t h)
{
    return (sce_table(c, ls, t)[h] * sce_gain(c, ls, t) + 64) >> 7;
}

// Fills v with the hue table for the current light, as values 0 to 255 ahead of flash mixing and
// shaping. Either one fixed table is scaled by the given saturation, or the tables of up to two
// lights are added by their Q8 weights. The gains used are noted for the output record.
void sce_calibrated(ce_core_ctx_t *c, int32_t *v)
{
    const cc_fw_out &cc = c->in.cc;
    if (calib_set(c)) {
        // A light source past the seven sets, or a segment past the four
        // tables, would read outside them: those take set 0 and the segment's
        // low two bits.
        const uint32_t ls = cc.state.light_source < CE_SCE_SETS ? cc.state.light_source : 0;
        const uint32_t sg = cc.state.segment & 3;
        const int32_t sat = cc.state.saturation;
        CORE_PRINTF("SCE Calib Set: ");
        CORE_PRINTF("Light Source:%d  Illum Segment:%d  SCE Saturation:%d", (int)cc.state.light_source,
                    (int)cc.state.segment, (int)sat);
        // The saturation is a 32-bit word of the input: its product is formed
        // in 64 bits (past 2^23 it wrapped to a negative gain).
        for (uint32_t h = 0; h < CE_HUES; h++) {
            const int64_t e = (int64_t{sat} * sce_table(c, ls, sg)[h] + 64) >> 7;
            v[h] = static_cast<int32_t>(e > 255 ? 255 : (e < INT32_MIN ? INT32_MIN : e));
        }
        c->st.sce_gain[0] = static_cast<uint16_t>(sat);
        return;
    }
    const int32_t count = cc.count < kMaxChoice ? cc.count : kMaxChoice;
    CORE_PRINTF("SCE COM Num:%d", (int)cc.count);
    // Two 16-bit weights times an interpolated entry pass 32 bits.
    int64_t acc[CE_HUES] = {};
    for (int32_t j = 0; j < count; j++) {
        uint32_t ls = cc.source[j];
        // The reference of light source 2 stands in for a number past the seven sets, and the
        // table index is corrected to match two lines on.
        uint32_t sg = ls < CE_SCE_SETS ? cc.ref[ls].segment : cc.ref[2].segment;
        const int32_t W = ls < CE_SCE_SETS ? cc.ref[ls].weight[1] : cc.ref[2].weight[1];
        ls = ls < CE_SCE_SETS ? ls : 2;
        uint32_t g0, g1;
        int32_t e[CE_HUES];
        if (c->in.mfnr == 1) {
            CORE_PRINTF("MFNR Light Source:%d  Illum Segment:%d  Weight:%d", (int)ls, (int)kMfnrSegment,
                        (int)cc.weight[j]);
            for (uint32_t h = 0; h < CE_HUES; h++)
                e[h] = clampi(static_cast<int32_t>(sce_entry(c, ls, 3, h)), 0, 255);
            g0 = g1 = sce_gain(c, ls, 3);
        } else {
            sg = sg >= 4 ? 0 : sg;
            CORE_PRINTF("Light Source:%d  Illum Segment:%d  Weight:%d", (int)ls, (int)sg, (int)cc.weight[j]);
            // Segments 0 and 3 lie outside the calibrated points and take the end tables 0 and 2
            // directly. Segments 1 and 2 lie between tables sg - 1 and sg: with W = 64, entries
            // 100 and 140 give 110.
            if (sg == 0 || sg == 3) {
                const uint32_t t = sg == 0 ? 0 : 2;
                for (uint32_t h = 0; h < CE_HUES; h++)
                    e[h] = clampi(static_cast<int32_t>(sce_entry(c, ls, t, h)), 0, 255);
                g0 = g1 = sce_gain(c, ls, t);
            } else {
                for (uint32_t h = 0; h < CE_HUES; h++) {
                    const int32_t a = static_cast<int32_t>(sce_entry(c, ls, sg - 1, h));
                    const int32_t b = static_cast<int32_t>(sce_entry(c, ls, sg, h));
                    e[h] = clampi(a + ((W * (b - a) + 128) >> 8), INT32_MIN, 255);
                }
                g0 = sce_gain(c, ls, sg - 1);
                g1 = sce_gain(c, ls, sg);
            }
        }
        // Each light owns two gain slots, the first light 0 and 1, the second 2 and 3; where a
        // single table was used, both hold the same gain.
        const uint32_t pair = j == 0 ? 0 : 2;
        c->st.sce_gain[pair] = static_cast<uint16_t>(g0);
        c->st.sce_gain[pair + 1] = static_cast<uint16_t>(g1);
        for (uint32_t h = 0; h < CE_HUES; h++)
            acc[h] += int64_t{cc.weight[j]} * e[h];
    }
    for (uint32_t h = 0; h < CE_HUES; h++) {
        const int64_t e = (acc[h] + 128) >> 8;
        v[h] = count == 0 ? 0 : static_cast<int32_t>(e > 255 ? 255 : e);
    }
}

// Pulls the blended table towards the flash tables. It has to come before shaping, while the
// entries still are 0..255 like the flash material.
void sce_flash_mix(const ce_core_ctx_t *c, int32_t *v)
{
    const flash_mix_t f = flash_switch(c);
    CORE_PRINTF("SCE Flash Mode EN:%d  CC Weight:%d  Cold Weight:%d", (int)f.on, (int)f.cc, (int)f.cold);
    if (!f.on)
        return;
    for (uint32_t h = 0; h < CE_HUES; h++) {
        const int32_t a = c->flash_a[h], b = c->flash_b[h];
        v[h] = flash_step(v[h], a, b, f, 0, 255);
    }
}

// Turns the table into signed saturation offsets and lowers the boost where the statistics or the
// skin hue ask for it. It works on a reciprocal curve in which a higher value means less boost:
// limits are set there, reached by adding smooth bells, and the curve is then inverted and
// smoothed. Hue indices wrap at 256 throughout.
void skin_shaping(ce_core_ctx_t *c, int32_t *v)
{
    // Preview stores the merged per-hue statistics in the record. Any other frame replaces its own
    // with the stored ones, so a capture gets the shape that was seen in preview.
    if (c->preview)
        memcpy(c->st.ss, c->ss, CE_HUES);
    else
        memcpy(c->ss, c->st.ss, CE_HUES);
    int32_t *L = c->env_L, *T = c->env_T, *R = c->env_R, *S = c->env_S;
    for (uint32_t i = 0; i < CE_HUES; i++) {
        // Reciprocal of the boost: v = 255 gives 32767 / 511 = 64, no boost gives 127. T is the
        // required level, the larger of this and the measured statistics.
        L[i] = v[i] <= 0 ? 127 : 32767 / (v[i] + 256);
        T[i] = L[i] > c->ss[i] ? L[i] : c->ss[i];
    }
    if (c->sce_flag) {
        // Negative hues map to the upper half of the circle: -10 becomes index 246.
        int32_t h = c->skin_hue < 0 ? c->skin_hue + 256 : c->skin_hue;
        const int32_t K1 = cu8(c, kSkin + kSkK1), K2 = cu8(c, kSkin + kSkK2);
        if (h >= 31 && h <= 255) {
            // Hues from 31 up get half the calibrated distance from 128, so K1 = 160 gives 144.
            // Hues 1 to 30 get K1 in full, plus K2 twenty indices below from 6 on; at h = 10 that
            // is index 246. These assignments replace the statistics' level instead of taking the
            // larger one.
            T[h] = ((K1 - 128) >> 1) + 128;
        } else if (h >= 1 && h <= 30) {
            T[h] = K1;
            if (h >= 6)
                T[(h - 20) & 0xff] = K2;
        }
    }
    memcpy(R, L, CE_HUES * sizeof(int32_t));
    // Each pass finds the widest gap between required and actual curve and adds a bell scaled to
    // it. Equal gaps go to the lowest hue, and a gap of 1 counts as closed because the scaled bell
    // falls short by about that much.
    for (uint32_t pass = 0; pass < kMaxPasses; pass++) {
        int32_t D = 0, k = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(CE_HUES); i++)
            if (T[i] - R[i] > D) {
                D = T[i] - R[i];
                k = i;
            }
        if (D <= 1)
            break;
        const bool narrow = D <= 49;
        const int32_t H = narrow ? 24 : 32;
        const int32_t *K = narrow ? kKernel48 : kKernel64;
        for (int32_t j = 0; j < 2 * H; j++)
            c->kernel[j] = (K[j] * D + 64) >> 7;
        for (int32_t u = -H; u < H; u++) {
            int32_t &r = R[(k + u) & 0xff];
            // 128 corresponds to no boost at all, so the curve stops there even where bells
            // overlap; going on would turn protection into desaturation.
            r = r + c->kernel[u + H] > 128 ? 128 : r + c->kernel[u + H];
        }
    }
    // Smooths in place: each step sees its left neighbour already smoothed and its right one not
    // yet, so the result depends on the ascending order.
    for (uint32_t i = 0; i < CE_HUES; i++)
        R[i] = (R[(i - 1) & 0xff] + 2 * R[i] + R[(i + 1) & 0xff] + 2) >> 2;
    // Inverts the curve into an offset where 0 means unchanged: 128 gives 0 and 64 gives 128. A
    // curve value of 0 or below gives 0 and avoids the division.
    for (uint32_t i = 0; i < CE_HUES; i++)
        S[i] = R[i] > 0 ? ((R[i] >> 1) + 16383) / R[i] - 128 : 0;
    for (uint32_t i = 0; i < CE_HUES; i++)
        S[i] = (S[(i - 2) & 0xff] + 2 * S[i] + S[(i + 2) & 0xff] + 2) >> 2;
    // This last pass reads S and writes v, so it has no order dependence. The product with 256 and
    // the shift cancel out, leaving the rounded average limited to the signed byte of the
    // register.
    for (uint32_t i = 0; i < CE_HUES; i++)
        v[i] = clampi((256 * ((S[(i - 1) & 0xff] + 2 * S[i] + S[(i + 1) & 0xff] + 2) >> 2)) >> 8, -128, 127);
}

// Translates the chosen lights into clusters of lights, since the chroma planes are calibrated per
// cluster. Weights and cluster numbers are packed into the first entries, whereas segments and
// pairs are indexed by cluster number; mce_calibrated relies on that difference. The record also
// stays in the context for the next frame's skin values.
void mce_light_record(ce_core_ctx_t *c)
{
    const cc_fw_out &cc = c->in.cc;
    ce_light_record_t &r = c->lights;
    memset(&r, 0, sizeof r);
    bool has[CE_CLUSTERS] = {};
    uint16_t w[CE_CLUSTERS] = {};
    uint8_t rep[CE_CLUSTERS] = {};
    for (uint32_t k = 0; k < 3; k++) {
        r.cluster[k] = 3;
        r.segment[k] = 5;
    }
    const int32_t count = cc.count < kMaxChoice ? cc.count : kMaxChoice;
    for (int32_t j = 0; j < count; j++) {
        const uint8_t ls = cc.source[j];
        for (uint32_t k = 0; k < CE_CLUSTERS; k++) {
            const uint8_t n = cluster_n(c, k);
            bool member = false;
            // A count past the four members would read the planes as members.
            for (uint32_t m = 0; m < n && m < 4; m++)
                member = member || c->members[k][m] == ls;
            if (n == 0 || !member)
                continue;
            if (!has[k]) {
                has[k] = true;
                w[k] = cc.weight[j];
                rep[k] = ls;
                r.count++;
            } else if (cc.weight[j] > w[k]) {
                w[k] = cc.weight[j];
                rep[k] = ls;
            }
        }
    }
    uint32_t e = 0;
    for (uint32_t k = 0; k < CE_CLUSTERS; k++) {
        if (!has[k])
            continue;
        r.cluster[e] = static_cast<uint8_t>(k);
        r.weight[e] = w[k];
        e++;
        // A member number past the seven references (a calibrated member of 7
        // or more) would read outside them: it takes light source 2's.
        const cc_ls_ref_t &ref = cc.ref[rep[k] < CC_LIGHT_SOURCES ? rep[k] : 2];
        r.segment[k] = ref.segment;
        // The colour-correction output carries the pair of the light's current segment.
        for (uint32_t s = 0; s < 5; s++) {
            r.pairs[k][s][0] = ref.weight[0];
            r.pairs[k][s][1] = ref.weight[1];
        }
    }
    // Needed because merged lights leave the sum short: weights 192 and 64 in one cluster keep
    // 192, which becomes 256 here.
    ce_normalise_weights(r.weight, r.count);
}

// Forms the two chroma planes for the current light. With a fixed calibration state it copies one
// plane pair from the first cluster that holds the light source; otherwise it blends the clusters
// of the light record by weight.
void mce_calibrated(ce_core_ctx_t *c)
{
    const cc_fw_out &cc = c->in.cc;
    ce_fw_out &st = c->st;
    // Cleared first because the fixed mode can leave without finding a cluster; the planes then
    // mean no displacement.
    memset(c->mce, 0, sizeof c->mce);
    const int32_t strength = cu8(c, kMceStrength);
    if (calib_set(c)) {
        CORE_PRINTF("MCE Calib Set: ");
        // A segment past the four planes would read outside them: its low two bits.
        const uint32_t sg = cc.state.segment & 3;
        for (uint32_t k = 0; k < CE_CLUSTERS; k++) {
            const uint8_t n = cluster_n(c, k);
            bool member = false;
            // A count past the four members would read the planes as members.
            for (uint32_t m = 0; m < n && m < 4; m++)
                member = member || c->members[k][m] == cc.state.light_source;
            if (n == 0 || !member)
                continue;
            CORE_PRINTF("MCE Cluster:%d  Illum Segment:%d  MCE Strength:%d", (int)k, (int)cc.state.segment,
                        (int)strength);
            memcpy(c->mce[0], mce_plane(c, k, 0, sg), CE_PLANE);
            memcpy(c->mce[1], mce_plane(c, k, 1, sg), CE_PLANE);
            st.mce_count = 1;
            st.mce_cluster[0] = static_cast<uint8_t>(k);
            st.mce_segment[0] = static_cast<uint8_t>(sg);
            st.mce_weight[0] = 256;
            return;
        }
        return;
    }
    const ce_light_record_t &r = c->lights;
    CORE_PRINTF("MCE COM Num: %d", (int)r.count);
    st.mce_count = r.count;
    int32_t acc[2][CE_PLANE] = {};
    for (uint32_t k = 0; k < r.count && k < 3; k++) {
        const uint32_t cl = r.cluster[k] < CE_CLUSTERS ? r.cluster[k] : 1;
        // Looked up by cluster number, not by entry, as mce_light_record stores it.
        uint32_t sg = r.segment[cl];
        int8_t p[2][CE_PLANE];
        if (c->in.mfnr == 1) {
            CORE_PRINTF("MFNR Cluster ID:%d  Illum Segment:%d  Weight:%d", (int)cl, (int)kMfnrSegment,
                        (int)r.weight[k]);
            memcpy(p[0], mce_plane(c, cl, 0, 3), CE_PLANE);
            memcpy(p[1], mce_plane(c, cl, 1, 3), CE_PLANE);
            sg = kMfnrSegment;
        } else {
            sg = sg >= 4 ? 0 : sg;
            CORE_PRINTF("Cluster ID:%d  Illum Segment:%d  Weight:%d", (int)cl, (int)sg, (int)r.weight[k]);
            // The same choice as for the hue tables: end planes for segments 0 and 3,
            // interpolation between planes sg - 1 and sg for 1 and 2.
            if (sg == 0 || sg == 3) {
                memcpy(p[0], mce_plane(c, cl, 0, sg == 0 ? 0 : 2), CE_PLANE);
                memcpy(p[1], mce_plane(c, cl, 1, sg == 0 ? 0 : 2), CE_PLANE);
            } else {
                const int32_t W = r.pairs[cl][sg][1];
                for (uint32_t comp = 0; comp < 2; comp++) {
                    const int8_t *a = mce_plane(c, cl, comp, sg - 1), *b = mce_plane(c, cl, comp, sg);
                    for (uint32_t n = 0; n < CE_PLANE; n++)
                        p[comp][n] = static_cast<int8_t>(a[n] + ((W * (b[n] - a[n]) + 128) >> 8));
                }
            }
        }
        st.mce_cluster[k] = static_cast<uint8_t>(cl);
        st.mce_segment[k] = static_cast<uint8_t>(sg);
        st.mce_weight[k] = r.weight[k];
        for (uint32_t comp = 0; comp < 2; comp++)
            for (uint32_t n = 0; n < CE_PLANE; n++)
                acc[comp][n] += r.weight[k] * p[comp][n];
    }
    for (uint32_t comp = 0; comp < 2; comp++)
        for (uint32_t n = 0; n < CE_PLANE; n++)
            c->mce[comp][n] = static_cast<int8_t>((acc[comp][n] + 128) >> 8);
}

// Works on the blended planes, so it must follow mce_calibrated and precede the skin rotation,
// whose nodes replace the mixed ones. The limits -16..15 are the range of the 5-bit codes.
void mce_flash_mix(ce_core_ctx_t *c)
{
    const flash_mix_t f = flash_switch(c);
    CORE_PRINTF("MCE Flash Mode EN:%d  CC Weight:%d  Cold Weight:%d", (int)f.on, (int)f.cc, (int)f.cold);
    if (!f.on)
        return;
    for (uint32_t comp = 0; comp < 2; comp++)
        for (uint32_t n = 0; n < CE_PLANE; n++) {
            const int32_t a = c->flash_plane[comp][0][n], b = c->flash_plane[comp][1][n];
            c->mce[comp][n] = static_cast<int8_t>(flash_step(c->mce[comp][n], a, b, f, -16, 15));
        }
}

// Strength of the skin displacement as a Q8 factor, interpolated over three exposure thresholds.
// With thresholds 100, 200, 400 and factors 256, 192, 64, an exposure of 300 gives 192 - 128 x 100
// / 200 = 128.
int32_t offset_factor(const ce_core_ctx_t *c)
{
    const int32_t E = static_cast<int32_t>(c->in.tbl_ae[4]);
    const int32_t Et[3] = {cs16(c, kSkin + kSkE), cs16(c, kSkin + kSkE + 2), cs16(c, kSkin + kSkE + 4)};
    const int32_t O[3] = {cu16(c, kSkin + kSkO), cu16(c, kSkin + kSkO + 2), cu16(c, kSkin + kSkO + 4)};
    int32_t o;
    if (E < Et[0]) {
        o = O[0];
    } else if (E >= Et[2]) {
        o = O[2];
    } else {
        // The order of the tests above puts E inside this span. Thresholds that do not rise fall
        // back to the lower factor, which also avoids dividing by zero.
        const int32_t i = E >= Et[1] ? 1 : 0;
        // The product of two 16-bit spans is formed in 64 bits (it passes 2^31).
        o = Et[i + 1] > Et[i]
                ? static_cast<int32_t>(O[i] + int64_t{O[i + 1] - O[i]} * (E - Et[i]) / (Et[i + 1] - Et[i]))
                : O[i];
    }
    return clampi(o, 0, 256);
}

// Turns the grid nodes near the tracked skin hue towards the ideal hue and writes the resulting
// displacements over the calibrated ones. Preview computes and saves them; other frames apply the
// saved ones, so a capture matches the preview it follows.
void skin_rotation(ce_core_ctx_t *c)
{
    ce_fw_out &st = c->st;
    if (!c->preview) {
        if (c->mce_flag != 1)
            return;
        // A node saved as zero in both components was not rotated and keeps its calibrated
        // displacement.
        for (uint32_t n = 8 * CE_SIDE; n < CE_PLANE; n++)
            if (st.rot_x[n] != 0 || st.rot_y[n] != 0) {
                c->mce[0][n] = st.rot_x[n];
                c->mce[1][n] = st.rot_y[n];
            }
        return;
    }
    const int32_t I = c->ideal_hue, H = c->skin_hue;
    // Twice the hue error, because the angle tables advance in steps of half a hue unit or so; the
    // sign gives the direction of the turn and the halved value goes to the record.
    const int32_t d = static_cast<int16_t>(2 * (I - H));
    const int32_t a = iabs(d) < 32 ? iabs(d) : 32;
    // Large errors are corrected less than proportionally. With a coefficient of 512 and a = 16, F
    // = 1024 - 128 = 896 and Q = 14 steps instead of 16.
    const int32_t F = static_cast<int16_t>(1024 - ((cu16(c, kSkin + kSkRotCoef) * a * a + 512) >> 10));
    const int32_t Q = static_cast<uint16_t>((F * a + 512) >> 10);
    // With no turn left the grid flag is withdrawn, and frame_step saves it, so later captures
    // skip the rotation too.
    if (Q == 0)
        c->mce_flag = 0;
    st.rotate_factor = static_cast<uint16_t>(F);
    st.hue_diff = static_cast<int16_t>(d / 2);
    const int32_t O = offset_factor(c);
    const int32_t sf = c->sat_factor;
    CORE_PRINTF("Skin Hue Rotate: Ideal Hue:%3d  Iterate Hue:%3d  Rotate Hue:%3d  Rotate Abs:%3d  Rotate Factor:%3d  Ofst Factor:%3d  Sat Factor:%3d",
                (int)I, (int)H, (int)d, (int)Q, (int)F, (int)O, (int)sf);
    if (c->mce_flag != 1)
        return;
    for (int32_t r = 8; r <= 16; r++)
        for (int32_t col = 0; col < static_cast<int32_t>(CE_SIDE); col++) {
            const uint32_t n = static_cast<uint32_t>(CE_SIDE * r + col);
            // Node position in chroma coordinates, with column 8 of row 8 as the neutral centre.
            // Rows below 8, the half with negative y, are not touched.
            const int32_t x = -128 + 16 * col, y = 16 * (r - 8);
            const int32_t delta = static_cast<int16_t>(kNodeHue[r - 8][col] - H);
            const int32_t limit = delta < 0 ? c->neg_spread : c->pos_spread;
            // Nodes beyond the measured spread on their side are left alone. A spread of 0
            // excludes every node, even one exactly at the skin hue.
            if (iabs(delta) >= limit) {
                st.rot_x[n] = st.rot_y[n] = 0;
                continue;
            }
            // Nodes on the side of the skin hue that faces away from the ideal get a fade rate of
            // their own, one for each direction; the others share gain_a.
            int32_t gr = c->gain_a;
            if (delta > 0 && H > I)
                gr = c->gain_b;
            else if (delta < 0 && H < I)
                gr = c->gain_c;
            // Fade index: with delta = 20 and a rate of 205 it is 16, where the fade value is 91,
            // and Q = 16 shrinks to 11 angle steps.
            const int32_t i1 = clampi((iabs(delta) * gr + 128) >> 8, 0, 32);
            const int32_t i2 = clampi((Q * FC[i1] + 64) >> 7, 0, 32);
            const int32_t cs = CS[i2];
            const int32_t sn = d < 0 ? -SN[i2] : SN[i2];
            const int32_t xr = (cs * x - sn * y + 64) >> 7;
            const int32_t yr = (sn * x + cs * y + 64) >> 7;
            // Displacement of the rotated node after scaling by saturation and strength, both with
            // 256 as one. For x = y = 64, 16 steps and neutral factors the node moves to (51, 76),
            // giving -13 and 12.
            const int32_t first = clampi((((((xr * sf + 128) >> 8) - x) * O) + 128) >> 8, -16, 15);
            const int32_t second = clampi((((((yr * sf + 128) >> 8) - y) * O) + 128) >> 8, -16, 15);
            st.rot_x[n] = static_cast<int8_t>(first);
            st.rot_y[n] = static_cast<int8_t>(second);
            if (first != 0 || second != 0) {
                c->mce[0][n] = static_cast<int8_t>(first);
                c->mce[1][n] = static_cast<int8_t>(second);
            }
        }
}

// Filters one node. The state is 256 times the displacement, at most 4096 in size for settled
// values, which fits its 16 bits; the rounded result is held to the 5-bit range.
int32_t damp(int16_t &state, int32_t p, int32_t w)
{
    state = static_cast<int16_t>(q8_filter(state, p, w, INT16_MIN, INT16_MAX));
    return clampi((state + 128) >> 8, -16, 15);
}

void mce_damping(ce_core_ctx_t *c)
{
    const int32_t w = c->mce_weight;
    for (uint32_t comp = 0; comp < 2; comp++)
        for (uint32_t n = 0; n < CE_PLANE; n++)
            c->mce[comp][n] = static_cast<int8_t>(damp(c->mce_damp[comp][n], c->mce[comp][n], w));
    // The saved rotation has filter states of its own, so what a capture later reads is as steady
    // as the preview's grid.
    int8_t *saved[2] = {c->st.rot_x, c->st.rot_y};
    for (uint32_t comp = 0; comp < 2; comp++)
        for (uint32_t n = 8 * CE_SIDE; n < CE_PLANE; n++)
            saved[comp][n] = static_cast<int8_t>(damp(c->mce_damp[2 + comp][n], saved[comp][n], w));
}

// A face coordinate into its 16-bit rectangle field: past the field it stops
// at the top (cut to its low bits it would land at the image's start).
uint16_t field16(uint64_t v) { return static_cast<uint16_t>(v > 0xFFFFu ? 0xFFFFu : v); }

// Advances the block by one frame. The order carries meaning: skin state first, since both colour
// parts need its flags; then table and grid, each calibrated, flash-mixed, skin-adjusted and
// damped in turn; packing next; and the face history last, so that everything above still sees the
// previous frame's.
void frame_step(ce_core_ctx_t *c, ce_core_dynamic_reg_t *reg)
{
    c->frame_count = c->frame_count < kFrameCap ? c->frame_count + 1 : kFrameCap;
    c->st.preview = static_cast<uint8_t>(c->preview);
    // A weight of 256 makes the filters pass their input through, so a capture or a fixed
    // calibration shows its full effect at once.
    if (!c->preview || calib_set(c)) {
        c->sce_weight = c->mce_weight = 256;
    } else if (c->frame_count >= 4) {
        c->sce_weight = cu16(c, kSceDamp);
        c->mce_weight = cu16(c, kMceDamp);
    } else {
        // In the first three frames after a reset the weight is scaled by an input word counted in
        // sixteenths and capped at 16: 8 with a calibrated weight of 64 gives 32, and 0 keeps the
        // cleared state.
        const uint32_t n = c->in.tbl_ae[10] < 16 ? c->in.tbl_ae[10] : 16;
        c->sce_weight = static_cast<uint16_t>((n * cu16(c, kSceDamp) + 8) >> 4);
        c->mce_weight = static_cast<uint16_t>((n * cu16(c, kMceDamp) + 8) >> 4);
    }

    bool face_valid = false;
    int32_t S;
    if (c->preview) {
        face_valid = cs32(c, kFaceEn) == 1 && !calib_set(c) && c->in.face.valid != 0;
        skin_state_update(c, face_valid);
        S = cs32(c, kSkinEn);
    } else {
        // Outside preview the flags, hue and skin switch come from the stored record, so the
        // capture repeats the decision made in preview and does not judge its own face input.
        c->sce_flag = c->st.sce_flag;
        c->mce_flag = c->st.mce_flag;
        c->prev_state = c->cur_state = c->st.sce_flag;
        c->skin_hue = c->st.skin_hue;
        S = c->st.skin_adjust;
    }
    CORE_PRINTF("Preview:%d  Face State: PreStat:%d  CurStat:%d  SkinFlag:%d  FaceValid:%d  SCEFlag:%d  MCEFlag:%d  Stable Count:%2d",
                (int)c->preview, (int)c->prev_state, (int)c->cur_state, (int)c->skin_flag, (int)face_valid,
                (int)c->sce_flag, (int)c->mce_flag, (int)c->stable_count);

    const bool master = cs32(c, kMaster) == 1;
    int32_t v[CE_HUES] = {};
    if (master && cs32(c, kSceEn) == 1) {
        sce_calibrated(c, v);
        sce_flash_mix(c, v);
        // Without shaping the table is converted to the same scale directly: 0 becomes 0, 100
        // becomes 50 and 255 is limited to 127.
        if (S == 1 && !calib_set(c))
            skin_shaping(c, v);
        else
            for (uint32_t h = 0; h < CE_HUES; h++)
                v[h] = clampi(((v[h] + 257) >> 1) - 128, -128, 127);
    }
    for (uint32_t h = 0; h < CE_HUES; h++) {
        c->sce[h] = static_cast<int16_t>(v[h]);
        c->sce_damp[h] =
            static_cast<int32_t>(q8_filter(c->sce_damp[h], v[h], c->sce_weight, INT32_MIN, INT32_MAX));
        const int32_t entry = static_cast<int32_t>((int64_t{c->sce_damp[h]} + 128) >> 8);
        reg->sce[h] = static_cast<int8_t>(clampi(entry, -128, 127));
    }

    // The light record must be fresh before the planes are blended, and the rotation comes last
    // because its nodes replace those of calibration and flash.
    if (master && cs32(c, kMceEn) == 1) {
        mce_light_record(c);
        mce_calibrated(c);
        mce_flash_mix(c);
        if (S == 1 && !calib_set(c) && cs32(c, kFaceEn) == 1)
            skin_rotation(c);
    } else {
        // Damping still runs on these zero planes, so switching the grid off fades it out at the
        // calibrated rate in preview.
        memset(c->mce, 0, sizeof c->mce);
    }
    mce_damping(c);
    pack_step(c, reg);
    exposure_step(c, reg);
    const uint8_t strength = cu8(c, kMceStrength);
    reg->mce_strength = strength > 32 ? 32 : strength;

    // Moved on only after the skin state was evaluated; earlier, the entry of a face could not be
    // told from its continuation.
    c->prev_state = c->cur_state;
    if (c->skin_flag)
        c->stable_count = static_cast<int8_t>(2 * c->stable_thr);
    else if (c->stable_count > 0)
        c->stable_count--;

    const ce_face_t &f = c->in.face;
    if (face_valid) {
        reg->face_enable = 1;
        // Horizontal coordinates are in units of two pixels, vertical ones in pixels. The right
        // edge is halved after adding the width: x = 101 and width 50 give 50 and 75.
        reg->x0 = field16(f.x >> 1);
        reg->y0 = field16(f.y);
        reg->x1 = field16((uint64_t{f.x} + f.width) >> 1);
        reg->y1 = field16(uint64_t{f.y} + f.height);
        c->cur_state = 1;
        // Kept for face_hue in the next frame, which compares this area with the histogram
        // collected for the rectangle; the width is halved to match the coordinates.
        c->face_half_w = static_cast<int32_t>(f.width >> 1);
        c->face_h = static_cast<int32_t>(f.height);
    } else {
        reg->face_enable = 0;
        reg->x0 = reg->y0 = reg->x1 = reg->y1 = 0;
        c->cur_state = 0;
        c->face_half_w = c->face_h = 0;
    }
    if (c->preview) {
        c->st.skin_adjust = S;
        c->st.sce_flag = c->sce_flag;
        c->st.mce_flag = c->mce_flag;
    }
}

// Pipe 0's face x range in the coordinates of each pipe's stripe.
void remap_faces(const ce_core_ctx_t *c, ce_core_dynamic_reg_t *reg, uint32_t pipes)
{
    // Read before the loop because its first pass overwrites record 0. All records must already be
    // copies of record 0, since the other fields are not set here.
    const uint16_t x0 = reg[0].x0, x1 = reg[0].x1;
    for (uint32_t s = 0; s < pipes; s++) {
        const isp_fw_basic_cfg &b = c->basic;
        // Halved to match the face coordinates. The stripe geometry of pipe s is entry s + 1.
        const int32_t L = b.left[s + 1] >> 1, R = b.right[s + 1] >> 1, O = b.out_start[s + 1] >> 1;
        int32_t a = 0, z = 0;
        // A face outside the stripe leaves the empty range 0..0. With L = 100, R = 200 and O = 10,
        // a face from 150 to 250 starts at 60 and ends at the stripe's width, because it runs past
        // R.
        if (x0 <= R && x1 > L) {
            a = x0 < L ? O : x0 + O - L;
            z = x1 > R ? (b.e[s + 1] - b.b[s + 1]) >> 1 : x1 + O - L;
        }
        reg[s].x0 = static_cast<uint16_t>(a);
        reg[s].x1 = static_cast<uint16_t>(z);
    }
}

// The stripe count; one past the pipe records would be read and written
// outside them, so it stops at their number.
uint32_t pipes_of(const ce_core_ctx_t *c)
{
    // A count below 1 gives 0: exec then merges no histograms but still fills record 0.
    const int32_t n = c->basic.stripes;
    return n < 1 ? 0u : (n > static_cast<int32_t>(CE_MAX_PIPES) ? CE_MAX_PIPES : static_cast<uint32_t>(n));
}

}  // namespace

// Five-bit two's complement: -1 becomes 31, -16 becomes 16, and 0 to 15 stay as they are. Values
// outside are limited first, so a code cannot spill into its neighbour when packed.
uint8_t ce_code5(int32_t v)
{
    v = clampi(v, -16, 15);
    return static_cast<uint8_t>(v < 0 ? v + 32 : v);
}

// Scales the weights so that they sum to exactly 256, which the Q8 blends count on. Rounding
// errors go to the last weight: 100 and 200 become 85 and 256 - 85 = 171. An all-zero set is left
// unchanged.
void ce_normalise_weights(uint16_t *w, uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t k = 0; k < n; k++)
        s += w[k];
    if (s == 0 || n == 0)
        return;
    const uint32_t q = (1u << 24) / s;
    uint32_t others = 0;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t v = (q * w[k] + 32768) >> 16;
        w[k] = static_cast<uint16_t>(v > 256 ? 256 : v);
        if (k + 1 < n)
            others += w[k];
    }
    w[n - 1] = static_cast<uint16_t>(256 - others);
}

// Writes the caller's pointer on success alone. The zeroed context is needed by the filters and by
// face_hue, which treats a hue factor of 0 as not prepared.
int ce_core_init(ce_core_ctx_t **ctx, const ce_calib *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    auto *c = static_cast<ce_core_ctx_t *>(memory_alloc(sizeof(ce_core_ctx_t)));
    if (c == nullptr)
        return -1;
    memset(c, 0, sizeof(*c));
    take_calib(c, calib);
    *ctx = c;
    return 0;
}

// Filter states and face history survive the change, so in preview the new calibration is blended
// in by damping instead of appearing as a jump.
int ce_core_set_calib_param(ce_core_ctx_t *ctx, const ce_calib *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    take_calib(ctx, calib);
    return 0;
}

// Stores the stream geometry and derives the histogram's down-scaling factor. It has to run before
// frames are processed, because exec takes its number of pipes from here.
int ce_core_prepare(ce_core_ctx_t *ctx, const isp_fw_basic_cfg *cfg, ce_basic_reg_hw *basic)
{
    if (ctx == nullptr || cfg == nullptr || basic == nullptr)
        return -1;
    ce_core_ctx_t *c = ctx;
    c->basic = *cfg;
    const uint32_t f = cu8(c, kSkin + kSkF);
    // The calibrated factor refers to the full image, so it shrinks with binning: 8 becomes 4 or
    // 2. Unbinned, it follows the ratio of output to image width: 8 at 2000 of 4000 gives 4.
    uint32_t v = f;
    if (cfg->binning == 2)
        v = f >> 1;
    else if (cfg->binning == 4)
        v = f >> 2;
    else if (cfg->binning == 1 && cfg->image_w > 0) {
        // The product is formed in 64 bits (in 32 a large output width would
        // overflow); the quotient's low 8 bits are the factor.
        const int64_t q = static_cast<int64_t>(cfg->output_w) * f / cfg->image_w;
        v = static_cast<uint32_t>(static_cast<uint64_t>(q) & 0xFFu);
    }
    // Kept at 1 or more, since a factor of 0 would make face_hue expect no samples at all.
    const uint8_t hf = static_cast<uint8_t>(v == 0 ? 1 : v);
    c->hue_factor = hf;
    // Record 0 is written even with no stripes; the caller provides one record per further pipe.
    basic[0].HueStatDSFactor = hf;
    for (uint32_t s = 1; s < pipes_of(c); s++)
        basic[s].HueStatDSFactor = hf;
    return 0;
}

// Runs one frame, or a reset when the schedule flag is 1. The output record works both ways:
// preview rebuilds and writes it, other frames read it and leave it unchanged. The caller supplies
// a histogram and a register record for each pipe.
int ce_core_exec(ce_core_ctx_t *ctx, uint32_t schedule_flag, const isp_fw_dynamic_cfg *in, ce_fw_out *out,
                 const ce_hist *hist, ce_core_dynamic_reg_t *reg)
{
    if (ctx == nullptr || in == nullptr || hist == nullptr || reg == nullptr || out == nullptr)
        return -1;
    ce_core_ctx_t *c = ctx;
    c->in = *in;
    c->preview = in->state == 0 ? 1 : 0;
    memset(c->ss, 0, sizeof c->ss);
    memset(c->shh, 0, sizeof c->shh);
    if (c->preview)
        memset(&c->st, 0, sizeof c->st);
    else
        c->st = *out;
    const uint32_t pipes = pipes_of(c);
    if (schedule_flag == 1) {
        reset_step(c, reg);
    } else {
        for (uint32_t s = 0; s < pipes; s++) {
            // The per-hue values are levels, so the pipes are merged by their maximum, whereas the
            // skin histogram holds counts and is added up.
            for (uint32_t h = 0; h < CE_HUES; h++)
                c->ss[h] = hist[s].ss[h] > c->ss[h] ? hist[s].ss[h] : c->ss[h];
            for (uint32_t b = 0; b < CE_CORE_SHH_BINS; b++) {
                const uint32_t sum = static_cast<uint32_t>(c->shh[b]) + hist[s].shh[b];
                c->shh[b] = static_cast<uint16_t>(sum > 4095 ? 4095 : sum);
            }
        }
        frame_step(c, reg);
    }
    // Frame processing fills record 0 alone; the copies come first and the face range is then
    // shifted per stripe, record 0 included.
    if (pipes > 1) {
        for (uint32_t s = 1; s < pipes; s++)
            reg[s] = reg[0];
        if (reg[0].face_enable == 1)
            remap_faces(c, reg, pipes);
    }
    if (c->preview)
        *out = c->st;
    return 0;
}

// Accepts a null or already cleared handle and clears the caller's pointer, so a second call does
// nothing.
int ce_core_deinit(ce_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
