/*
 * Turns one frame's block statistics into mixing weights for three shading illuminants.
 * calc_AWB_CS_factor takes its buffers from the pool, forms a ratio per block, projects it under
 * each illuminant, smooths those maps and lets blocks in flat areas vote for the illuminant whose
 * map varies least. The votes become weights, which the history may replace with its previous
 * output. The steps share the Work buffers and the context's votes, so each relies on the one
 * before it. The two binary searches are separate helpers on sorted arrays.
 */
#include "algo/core/acs_core.h"

#include <cstring>

#include "algo/core/core_log.h"

namespace {

// Work buffers of a frame, in the order they are taken; those without a
// role here are held as reserve, as the pool's sizing expects.
const uint32_t kWorkSize[ACS_WORK_BUFFERS] = {6144, 192, 192, 24576, 2048, 2048, 2048,
                                              2048, 2048, 1024, 2048, 2048};
// Indexes into kWorkSize, whose byte counts must cover their use: the maps take 3 x 1024 x 2 =
// 6144 and the statistics 1024 x 24 = 24576.
enum : uint32_t { kBufMaps = 0, kBufStat = 3, kBufQ = 4, kBufRatio = 5, kBufValid = 9 };

// This kernel and the next each sum to 1024, which lets the smoothing divide by a shift of 10.
const int32_t filter_h_low_light[25] = {0,  5,  11, 5,   0,  5, 53, 117, 53, 5, 11, 117, 260,
                                        117, 11, 5, 53, 117, 53, 5, 0,  5,  11, 5, 0};
const int32_t filter_h_high_light[25] = {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 1008,
                                         4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kCentre = 12;
constexpr int16_t kNoVoteWeight = 10;

int32_t abs_int(int32_t v)
{
    return v < 0 ? -v : v;
}

int16_t sat16(int64_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// 0 at or below lo, 256 at or above hi.
// (Thresholds anywhere in 32 bits: differences are taken in 64.)
int32_t ramp(int64_t x, int64_t lo, int64_t hi)
{
    if (x <= lo)
        return 0;
    if (x >= hi)
        return 256;
    // x lies strictly between the ends here, so the divisor is positive: lo 100, hi 200 and x 150
    // give 128.
    return static_cast<int32_t>((x - lo) * 256 / (hi - lo));
}

// Typed views of pool blocks. A block skipped by the first step keeps the pool's zeroes in valid,
// q and the maps, and the later steps depend on that.
struct Work {
    int16_t (*maps)[ACS_BLOCKS];  // ratio under each illuminant
    awb_block_stat_t *stat;
    int16_t *q;                   // de-shaded ratio
    uint16_t *ratio;              // normalised first ratio
    uint8_t *valid;
};

// The mean ratio is normalised by the gain in Q10, then scaled by online channel 1 over channel 0.
// A mean of 2048 with gain 1024 gives r 2048; online values 2000 and 1000 then give q 1024.
void ACS_get_ori_RGB_and_2D_hist(const awb_acs_ctx_t *awb, const uint16_t (*online)[ACS_GRID][ACS_GRID], Work &w)
{
    memcpy(w.stat, awb->stat, ACS_BLOCKS * sizeof(awb_block_stat_t));
    const uint32_t g1 = awb->wb_gain[0];
    for (uint32_t i = 0; i < ACS_BLOCKS; i++) {
        const awb_block_stat_t &s = w.stat[i];
        const uint32_t onl_r = online[0][i / ACS_GRID][i % ACS_GRID];
        const uint32_t onl_g = online[1][i / ACS_GRID][i % ACS_GRID];
        // A zero gain would divide by zero: such a block cannot be judged.
        if (s.count == 0 || g1 == 0 || onl_r == 0)
            continue;
        const uint64_t r = (static_cast<uint64_t>(s.sum_ratio1 / s.count) << 10) / g1;
        const uint64_t q = r * onl_g / onl_r;
        // At least 15/16 of the expected count is needed: of 160 expected, 150 pass and 149 do
        // not. Without a table of expected counts the test is dropped.
        if (awb->expected_count != nullptr && 16u * s.count < 15u * awb->expected_count[i])
            continue;
        w.ratio[i] = static_cast<uint16_t>(r > 65535 ? 65535 : r);
        w.q[i] = sat16(static_cast<int64_t>(q));
        w.valid[i] = 1;
    }
}

// Applies each illuminant's channel 0 over channel 1 to q, giving the ratio as that illuminant's
// shading would leave it. An entry whose divisor is 0 stays 0.
void ACS_calc_rg_on_diff_LSC_light(const uint16_t (*cs)[LSC_CS_CHANNELS][ACS_GRID][ACS_GRID], Work &w)
{
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
        for (uint32_t i = 0; i < ACS_BLOCKS; i++) {
            const int32_t gr = cs[l][0][i / ACS_GRID][i % ACS_GRID];
            const int32_t gg = cs[l][1][i / ACS_GRID][i % ACS_GRID];
            if (!w.valid[i] || gg == 0)
                continue;
            w.maps[l][i] = sat16(static_cast<int64_t>(w.q[i]) * gr / gg);
        }
}

// Blends the two kernels by brightness and runs the result over each illuminant's map. The outer
// two rows and columns are left unsmoothed, because the 5 x 5 window would reach outside the grid.
void smooth_maps(const awb_acs_ctx_t *awb, Work &w)
{
    int32_t u;
    if (awb->bv_kernel_high <= awb->bv_kernel_low) {
        // Below the lower threshold first, then above the upper one. Left
        // between them is only BV equal to both, whose ramp would divide by
        // their zero difference: its numerator is 0, and so is u.
        u = awb->bv < awb->bv_kernel_low ? 0 : (awb->bv > awb->bv_kernel_high ? 256 : 0);
    } else {
        u = ramp(awb->bv, awb->bv_kernel_low, awb->bv_kernel_high);
    }
    int32_t k[25];
    int32_t sum = 0;
    for (uint32_t j = 0; j < 25; j++) {
        // u is the high-light share in 256ths: at u 128, weights 117 and 4 blend to 60.
        k[j] = (u * (filter_h_high_light[j] - filter_h_low_light[j]) + filter_h_low_light[j] * 256) >> 8;
        if (j != kCentre)
            sum += k[j];
    }
    // The centre takes what the others leave, so the sum is exactly 1024 although each blend
    // rounds down.
    k[kCentre] = 1024 - sum;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
        int16_t *m = w.maps[l];
        for (uint32_t y = 2; y < ACS_GRID - 2; y++)
            for (uint32_t x = 2; x < ACS_GRID - 2; x++) {
                int64_t acc = 0;
                for (uint32_t dy = 0; dy < 5; dy++)
                    for (uint32_t dx = 0; dx < 5; dx++)
                        acc += static_cast<int64_t>(k[dy * 5 + dx]) * m[(y + dy - 2) * ACS_GRID + x + dx - 2];
                m[y * ACS_GRID + x] = sat16(acc >> 10);
            }
    }
}

// Adds each flat block's vote to the illuminant whose smoothed map changes least across the block
// and its two neighbours. It expects votes cleared for the frame.
void ACS_by_local_dir(awb_acs_ctx_t *awb, const Work &w)
{
    const uint32_t div = awb->calib->flat_div;
    for (uint32_t i = 0; i < ACS_BLOCKS; i++) {
        if (!w.valid[i] || w.q[i] == 0 || awb->neighbour == nullptr)
            continue;
        const int32_t a = awb->neighbour[i][0], b = awb->neighbour[i][1];
        if (a < 0 || b < 0 || a >= static_cast<int32_t>(ACS_BLOCKS) || b >= static_cast<int32_t>(ACS_BLOCKS))
            continue;
        // A divisor of 0 gives no tolerance to judge the block's area by: it
        // casts no vote.
        if (div == 0)
            continue;
        // The tolerance is relative: q 1000 with divisor 20 allows 50 to either neighbour. An
        // invalid neighbour has q 0, so with a divisor above 1 it fails the test.
        const int32_t qi = w.q[i];
        const int32_t t = qi / static_cast<int32_t>(div);
        if (abs_int(w.q[a] - qi) > t || abs_int(qi - w.q[b]) > t)
            continue;
        int32_t best = 0, best_var = 0;
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
            const int16_t *m = w.maps[l];
            const int32_t var = abs_int(m[a] - m[i]) + abs_int(m[i] - m[b]);
            // The strict comparison gives a tie to the lower illuminant index.
            if (l == 0 || var < best_var) {
                best = static_cast<int32_t>(l);
                best_var = var;
            }
        }
        const uint32_t r = w.ratio[i];
        uint32_t weight = 1;
        if (r != 0) {
            // The closer the block's ratio is to the reference, the heavier its vote, from 16 down
            // to 1. Reference 1100 against ratio 1000 gives d 25 and weight 3.
            const uint32_t d = static_cast<uint32_t>(abs_int(static_cast<int32_t>(awb->ref_ratio) -
                                                             static_cast<int32_t>(r))) * 256u / r;
            if (d <= 32 && (32 - d) / 2 > 1)
                weight = (32 - d) / 2;
        }
        // Even the flattest map must vary less than the tolerance; a q below the divisor makes t 0
        // and so casts no vote.
        if (best_var < t)
            awb->votes[best] += weight;
    }
}

// Interpolates from low_f at lo_thr to high_f at hi_thr. Thresholds 3000 and 5000 with x 4000 give
// u 128, so factors 200 and 300 yield 250. The second test also keeps equal or reversed thresholds
// away from the division.
uint32_t factor_of(int64_t x, int64_t lo_thr, int64_t hi_thr, uint16_t high_f, uint16_t low_f)
{
    if (x > hi_thr)
        return high_f;
    if (x < lo_thr || hi_thr <= lo_thr)
        return low_f;
    const int64_t u = (hi_thr - x) * 256 / (hi_thr - lo_thr);
    return static_cast<uint32_t>((high_f * (256 - u) + low_f * u) >> 8);
}

void ACS_calc_weight_by_CCT_BV(awb_acs_ctx_t *awb)
{
    const awb_acs_calib_t *c = awb->calib;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
        const uint32_t fc = factor_of(awb->cct, c->cct_low, c->cct_high, c->cct_high_factor[l], c->cct_low_factor[l]);
        const uint32_t fb =
            factor_of(awb->bv, awb->bv_prior_low, awb->bv_prior_high, c->bv_high_factor[l], c->bv_low_factor[l]);
        awb->factors[l] = fc * fb;
    }
}

// Above min_votes the raw weights are shares of 256 and the vote total is the reliability. With
// fewer votes the raw values are the bare votes, or a fixed fallback for none, and the reliability
// stays 0.
int16_t result(awb_acs_ctx_t *awb, int16_t *raw)
{
    uint64_t total = 0;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
        total += awb->votes[l];
    int16_t rel = 0;
    if (total > awb->calib->min_votes) {
        ACS_calc_weight_by_CCT_BV(awb);
        CORE_PRINTF("ACS weight: %d-%d, %d-%d, %d-%d; ", (int)awb->votes[0], (int)awb->factors[0],
                    (int)awb->votes[1], (int)awb->factors[1], (int)awb->votes[2], (int)awb->factors[2]);
        // Votes x CCT factor x BV factor x 256 pass 32 bits in bright scenes.
        uint64_t prod[ACS_ILLUMINANTS];
        uint64_t sum = 0;
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
            prod[l] = static_cast<uint64_t>(awb->votes[l]) * awb->factors[l];
            sum += prod[l];
        }
        // Every product 0 (factors of 0): the weights would divide by zero;
        // the frame answers as one without votes.
        if (sum == 0) {
            raw[0] = kNoVoteWeight;
            raw[1] = raw[2] = 0;
        } else {
            // Products 300, 100 and 0 give 192, 64 and 0. Rounding down can leave the sum a little
            // under 256.
            for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
                raw[l] = static_cast<int16_t>(prod[l] * 256 / sum);
            rel = sat16(static_cast<int64_t>(total));
        }
    } else if (total == 0) {
        raw[0] = kNoVoteWeight;
        raw[1] = raw[2] = 0;
    } else {
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
            raw[l] = sat16(awb->votes[l]);
    }
    CORE_PRINTF("%d[%d], %d[%d], %d[%d]\n", (int)raw[0], (int)awb->votes[0], (int)raw[1], (int)awb->votes[1],
                (int)raw[2], (int)awb->votes[2]);
    return rel;
}

// Compares adjacent values in the second half of the history: with 12 samples, the five steps from
// index 6 to 11. One step above steady_thr is enough to answer no.
bool brightness_steady(const awb_acs_ctx_t *awb)
{
    const uint32_t n = awb->bv_history_len;
    if (awb->bv_history == nullptr || n < ACS_STEADY_SAMPLES)
        return false;
    for (uint32_t j = n / 2; j + 1 < n; j++) {
        const int64_t d = static_cast<int64_t>(awb->bv_history[j + 1]) - awb->bv_history[j];
        if ((d < 0 ? -d : d) > awb->calib->steady_thr)
            return false;
    }
    return true;
}

// Appends the frame, dropping the oldest entry when full, and publishes its out values as the
// weights. In steady brightness a less reliable frame repeats the previous output, and
// last_reliability stays as the bar for the next one.
void update_ACS_history_and_adjust(awb_acs_ctx_t *awb, const int16_t *raw, int16_t rel)
{
    if (awb->history_count == ACS_HISTORY) {
        memmove(&awb->history[0], &awb->history[1], (ACS_HISTORY - 1) * sizeof(acs_history_entry_t));
        awb->history_count--;
    }
    acs_history_entry_t &e = awb->history[awb->history_count];
    memcpy(e.raw, raw, sizeof e.raw);
    memcpy(e.out, raw, sizeof e.out);
    if (awb->history_count == 0) {
        // The first entry goes out as it is; it sets no reliability to beat.
    } else if (!brightness_steady(awb)) {
        awb->last_reliability = rel;
    } else if (rel < awb->last_reliability) {
        CORE_PRINTF("use last, ");
        memcpy(e.out, awb->history[awb->history_count - 1].out, sizeof e.out);
    } else {
        CORE_PRINTF("use cur, ");
        awb->last_reliability = rel;
    }
    awb->history_count++;
    memcpy(awb->weights, e.out, sizeof awb->weights);
    CORE_PRINTF("ACS after history:%d,%d,%d\n", (int)e.out[0], (int)e.out[1], (int)e.out[2]);
}

}  // namespace

int calc_AWB_CS_factor(awb_acs_ctx_t *awb, const uint16_t (*cs_matrix)[LSC_CS_CHANNELS][ACS_GRID][ACS_GRID],
                       const uint16_t (*online_gain)[ACS_GRID][ACS_GRID], int16_t *reliability, int16_t *weights)
{
    // Cleared before the checks, so a rejected call also reports 0.
    if (reliability != nullptr)
        *reliability = 0;
    if (awb == nullptr || awb->calib == nullptr || awb->stat == nullptr || awb->mem == nullptr ||
        cs_matrix == nullptr || online_gain == nullptr || reliability == nullptr || weights == nullptr)
        return -1;
    void *buf[ACS_WORK_BUFFERS];
    bool short_of_memory = false;
    // Goes on after a failure, which fills every buf entry with a block or null for the release
    // loop below.
    for (uint32_t j = 0; j < ACS_WORK_BUFFERS; j++) {
        buf[j] = awb->mem->proc_malloc(awb->mem_pool, kWorkSize[j]);
        short_of_memory = short_of_memory || buf[j] == nullptr;
    }
    // The pool already said so; this frame keeps reliability 0 and the
    // history does not see it.
    if (!short_of_memory) {
        Work w;
        w.maps = static_cast<int16_t(*)[ACS_BLOCKS]>(buf[kBufMaps]);
        w.stat = static_cast<awb_block_stat_t *>(buf[kBufStat]);
        w.q = static_cast<int16_t *>(buf[kBufQ]);
        w.ratio = static_cast<uint16_t *>(buf[kBufRatio]);
        w.valid = static_cast<uint8_t *>(buf[kBufValid]);
        // Votes accumulate, so last frame's must go before the blocks are judged.
        memset(awb->votes, 0, sizeof awb->votes);
        ACS_get_ori_RGB_and_2D_hist(awb, online_gain, w);
        ACS_calc_rg_on_diff_LSC_light(cs_matrix, w);
        smooth_maps(awb, w);
        ACS_by_local_dir(awb, w);
        int16_t raw[ACS_ILLUMINANTS];
        const int16_t rel = result(awb, raw);
        update_ACS_history_and_adjust(awb, raw, rel);
        *reliability = rel;
        // The weights may be repeated from the history while the reliability is this frame's. The
        // third weight stays in the context.
        weights[0] = awb->weights[0];
        weights[1] = awb->weights[1];
    }
    for (uint32_t j = 0; j < ACS_WORK_BUFFERS; j++)
        if (buf[j] != nullptr)
            awb->mem->proc_free(awb->mem_pool, buf[j]);
    return -1;
}

// For an ascending array: the index of the entry at or just below the key, held to the ends. In
// {10, 20, 30, 40} key 25 gives 1. Past the end checks count is at least 2, so the loop's bounds
// are valid.
uint32_t ACS_binSearch(const uint16_t *array, uint16_t key, uint32_t count)
{
    if (array == nullptr || count == 0)
        return 0;
    if (key >= array[count - 1])
        return count - 1;
    if (key <= array[0])
        return 0;
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (array[mid] == key)
            return mid;
        if (array[mid] < key)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The same for a descending array, giving the entry at or just above the key: in {40, 30, 20, 10}
// key 25 gives 1.
uint32_t ACS_binSearch_reverse(const uint16_t *array, uint16_t key, uint32_t count)
{
    if (array == nullptr || count == 0)
        return 0;
    if (key <= array[count - 1])
        return count - 1;
    if (key >= array[0])
        return 0;
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (array[mid] == key)
            return mid;
        if (array[mid] > key)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
