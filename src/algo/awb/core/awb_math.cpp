// The AWB core's inner memory pool and its fixed-point helpers.
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"

namespace {
// Provides a small first-fit memory pool inside the core state, saturating conversions, integer
// roots, logarithm and exponential, and the geometry of colour temperature and of the block rings.
// awb_mem_proc_init has to precede any other pool call, since it builds the block list and the
// mutex that the allocation, release and listing calls take. The colour routines both measure a
// point against the kLocus segment chosen by locus_segment, and the ring map needs block centres
// that are already stored in the state. The logarithm and exponential remember recent results in
// global caches shared by all core states.
constexpr uint32_t kHdr = sizeof(awb_mem_blk_t);
// Blocks are rounded so that the header split off behind one stays aligned.
constexpr uint32_t kAlign = alignof(awb_mem_blk_t);

// Each row is u, v and temperature, with u and v in 1/16384. Temperature rises strictly and u
// falls strictly from row to row; the segment search, the divisions by temperature steps and the
// sign of delta_uv depend on that.
const int32_t kLocus[75][3] = {
    {4997, 5883, 2000}, {4964, 5880, 2025}, {4931, 5877, 2051}, {4898, 5874, 2077}, {4864, 5870, 2104},
    {4831, 5866, 2132}, {4798, 5862, 2160}, {4765, 5858, 2189}, {4731, 5853, 2219}, {4699, 5848, 2249},
    {4666, 5843, 2280}, {4633, 5837, 2312}, {4600, 5832, 2345}, {4568, 5825, 2379}, {4535, 5819, 2414},
    {4502, 5812, 2450}, {4469, 5805, 2487}, {4437, 5798, 2525}, {4405, 5790, 2564}, {4372, 5782, 2604},
    {4341, 5773, 2645}, {4308, 5764, 2688}, {4276, 5755, 2732}, {4245, 5745, 2777}, {4213, 5735, 2824},
    {4182, 5725, 2872}, {4151, 5714, 2922}, {4120, 5702, 2974}, {4089, 5690, 3027}, {4058, 5678, 3082},
    {4028, 5665, 3139}, {3998, 5652, 3198}, {3968, 5638, 3259}, {3938, 5624, 3323}, {3909, 5609, 3389},
    {3879, 5594, 3458}, {3850, 5578, 3529}, {3821, 5562, 3603}, {3793, 5545, 3680}, {3765, 5528, 3760},
    {3737, 5511, 3843}, {3710, 5492, 3930}, {3683, 5474, 4021}, {3656, 5454, 4116}, {3630, 5435, 4215},
    {3603, 5414, 4319}, {3578, 5394, 4427}, {3553, 5372, 4541}, {3528, 5351, 4660}, {3504, 5329, 4785},
    {3479, 5306, 4917}, {3456, 5283, 5056}, {3433, 5260, 5202}, {3410, 5236, 5356}, {3388, 5211, 5519},
    {3367, 5187, 5692}, {3345, 5162, 5876}, {3325, 5136, 6071}, {3304, 5110, 6279}, {3285, 5084, 6502},
    {3265, 5057, 6741}, {3247, 5031, 6997}, {3228, 5003, 7273}, {3211, 4976, 7572}, {3194, 4948, 7896},
    {3177, 4919, 8250}, {3161, 4891, 8637}, {3145, 4862, 9063}, {3130, 4833, 9534}, {3116, 4803, 10058},
    {3102, 4774, 10644}, {3088, 4744, 11305}, {3076, 4714, 12057}, {3063, 4683, 12921}, {3052, 4652, 13925},
};
const uint16_t kCurve[15][33] = {
    {231, 235, 239, 241, 243, 244, 245, 246, 247, 248, 248, 249, 249, 250, 250, 251, 251, 251, 252, 252, 252, 253, 253, 253, 253, 254, 254, 254, 254, 254, 255, 255, 256},
    {194, 204, 214, 219, 223, 226, 229, 231, 233, 235, 237, 238, 239, 241, 242, 243, 244, 245, 246, 247, 247, 248, 249, 250, 250, 251, 252, 252, 253, 253, 254, 254, 256},
    {151, 166, 181, 190, 197, 203, 207, 211, 215, 218, 221, 223, 226, 228, 230, 232, 234, 236, 237, 239, 241, 242, 243, 245, 246, 247, 249, 250, 251, 252, 253, 254, 256},
    {104, 124, 144, 156, 166, 174, 180, 186, 191, 196, 200, 204, 208, 212, 215, 218, 221, 224, 226, 229, 231, 234, 236, 238, 240, 242, 244, 246, 248, 250, 252, 253, 256},
    {63, 84, 105, 119, 131, 141, 149, 157, 163, 170, 176, 181, 186, 191, 196, 200, 204, 208, 212, 216, 219, 223, 226, 229, 233, 236, 239, 241, 244, 247, 250, 252, 256},
    {30, 49, 68, 82, 94, 105, 115, 123, 131, 139, 146, 153, 160, 166, 172, 178, 183, 188, 194, 199, 204, 208, 213, 218, 222, 227, 231, 235, 239, 243, 247, 251, 256},
    {9, 23, 37, 49, 60, 70, 80, 89, 97, 106, 114, 122, 129, 136, 144, 151, 158, 164, 171, 178, 184, 190, 197, 203, 209, 215, 221, 227, 232, 238, 244, 249, 256},
    {1, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136, 144, 152, 160, 167, 175, 183, 191, 199, 207, 215, 223, 231, 239, 247, 256},
    {1, 2, 5, 9, 13, 18, 23, 29, 35, 41, 48, 55, 63, 70, 78, 86, 94, 103, 112, 121, 130, 139, 149, 159, 169, 179, 189, 200, 211, 221, 232, 244, 256},
    {1, 1, 1, 2, 3, 5, 8, 11, 14, 18, 23, 28, 33, 39, 46, 53, 60, 68, 77, 86, 96, 106, 117, 128, 140, 153, 165, 179, 193, 208, 223, 239, 256},
    {1, 1, 1, 1, 1, 1, 1, 2, 3, 5, 7, 9, 12, 16, 20, 24, 30, 36, 43, 51, 60, 69, 80, 92, 105, 119, 134, 151, 169, 188, 209, 231, 256},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 5, 7, 9, 12, 16, 21, 27, 34, 42, 52, 64, 78, 94, 113, 134, 159, 187, 219, 256},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 6, 9, 13, 18, 25, 35, 48, 65, 87, 116, 152, 198, 256},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 6, 10, 18, 32, 55, 94, 156, 256},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 16, 66, 256},
};

// A failed lock is only logged; the caller carries on regardless.
void pool_lock(awb_core_state_t *p, const char *op)
{
    if (os_mutex_lock(p->mutex) != 0)
        ISP_LOG_FAILED_AT("fw", op, "os_mutex_lock(awb_p->mutex)");
}

void pool_unlock(awb_core_state_t *p, const char *op)
{
    if (os_mutex_unlock(p->mutex) != 0)
        ISP_LOG_FAILED_AT("fw", op, "os_mutex_unlock(awb_p->mutex)");
}

int64_t sq(int64_t v) { return v * v; }
}  // namespace

// Makes the whole pool one free block. Its header pool_head sits in the state, while the headers
// of later blocks lie in the pool itself, each right before its data.
void awb_mem_proc_init(awb_core_state_t *p)
{
    awb_mem_blk_t *h = &p->pool_head;
    h->size = AWB_POOL_SIZE;
    h->data = p->pool;
    h->lower = nullptr;
    h->higher = nullptr;
    h->used = 0;
    // The mutex is created once, so it must be null before the first call. A repeated call still
    // resets the list, and blocks handed out earlier no longer belong to it.
    if (p->mutex == nullptr) {
        const uint32_t ret = os_mutex_init(&p->mutex);
        if (ret != 0)
            ISP_LOGE("fw", "fail to init memory manager mutex<%s>\n", os_errno_str(ret));
    } else {
        ISP_LOGW("fw", "memory manager has been initialized!\n");
    }
}

// Takes the first free block that is large enough, starting at the head, and returns it zeroed, or
// null when none fits.
void *awb_mem_proc_malloc(awb_core_state_t *p, uint32_t size)
{
    // A size past the pool: rounded up it could wrap to a small one and be
    // served (a failure reported as success).
    if (size > AWB_POOL_SIZE) {
        CORE_PRINTF("AWB inner memory is not enough!\n");
        return nullptr;
    }
    // Rounds up to a multiple of kAlign; with an alignment of 8, 13 becomes 16.
    size = (size + kAlign - 1) & ~(kAlign - 1);
    pool_lock(p, __func__);
    awb_mem_blk_t *b = &p->pool_head;
    while (b != nullptr && (b->used != 0 || b->size < size))
        b = b->higher;
    if (b == nullptr) {
        CORE_PRINTF("AWB inner memory is not enough!\n");
        pool_unlock(p, __func__);
        return nullptr;
    }
    // Split only if the rest holds a header and at least one byte more. Otherwise the whole block
    // is handed out, so it can be larger than asked for.
    if (b->size > size + kHdr) {
        awb_mem_blk_t *n = reinterpret_cast<awb_mem_blk_t *>(b->data + size);
        n->size = b->size - kHdr - size;
        n->data = reinterpret_cast<uint8_t *>(n + 1);
        n->lower = b;
        n->higher = b->higher;
        n->used = 0;
        if (b->higher != nullptr)
            b->higher->lower = n;
        b->higher = n;
        b->size = size;
    }
    b->used = 1;
    pool_unlock(p, __func__);
    // Done outside the lock: the block is already marked used, so no other caller can be given it.
    memset(b->data, 0, b->size);
    return b->data;
}

void awb_mem_proc_free(awb_core_state_t *p, void *block)
{
    pool_lock(p, __func__);
    // Found by walking the list: a pointer the pool never gave out changes nothing.
    awb_mem_blk_t *b = &p->pool_head;
    while (b != nullptr && (block == nullptr || b->data != block))
        b = b->higher;
    // A block that is already free is left alone, so a second release has no effect.
    if (b != nullptr && b->used != 0) {
        awb_mem_blk_t *h = b->higher;
        // The higher neighbour is merged first, so that b->higher is up to date when the lower one
        // takes over the link. Each merge also regains the absorbed header's kHdr bytes. Two free
        // blocks therefore never stay side by side.
        if (h != nullptr && h->used == 0) {
            b->size += h->size + kHdr;
            b->higher = h->higher;
            if (h->higher != nullptr)
                h->higher->lower = b;
        }
        awb_mem_blk_t *l = b->lower;
        if (l != nullptr && l->used == 0) {
            l->size += b->size + kHdr;
            l->higher = b->higher;
            if (b->higher != nullptr)
                b->higher->lower = l;
        }
        b->used = 0;
    }
    pool_unlock(p, __func__);
}

void awb_mem_proc_listBlocks(awb_core_state_t *p)
{
    uint32_t total = 0;
    pool_lock(p, __func__);
    // Prints the used blocks only, as offsets of their headers from pool_head; the total counts
    // data bytes without headers.
    for (awb_mem_blk_t *b = &p->pool_head; b != nullptr; b = b->higher) {
        if (b->used == 0)
            continue;
        const uint8_t *first = reinterpret_cast<const uint8_t *>(&p->pool_head);
        const uint8_t *at = b == &p->pool_head ? first : reinterpret_cast<const uint8_t *>(b);
        CORE_PRINTF("addr:%d,size:%d,used:%d\n", (int)(at - first), (int)b->size, (int)b->used);
        total += b->size;
    }
    pool_unlock(p, __func__);
    CORE_PRINTF("total memory: %d\n", (int)total);
}

uint32_t awb_whole_us(float us)
{
    // Written as a negation so that NaN also ends as 0, along with negatives and fractions below
    // 1.
    if (!(us >= 1.0f))
        return 0;
    // 4294967040 is the largest float below 2^32; converting anything above it would be undefined.
    return us >= 4294967040.0f ? 0xffffff00u : static_cast<uint32_t>(us);
}

uint32_t awb_u32_of(double v)
{
    // NaN and negatives become 0; values past 32 bits saturate below instead of reaching an
    // undefined conversion.
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(v);
}

double awb_sqrt_d(double v)
{
    if (!(v > 0.0))
        return 0.0;
    // Starts at or above the root, from where Newton's steps only descend; the first step that
    // does not get smaller ends the loop. For 9 the steps go 9, 5, 3.4 and on to 3.
    double e = v >= 1.0 ? v : 1.0;
    for (uint32_t i = 0; i < 200; i++) {
        const double n = 0.5 * (e + v / e);
        if (n >= e)
            break;
        e = n;
    }
    return e;
}

// Root rounded down, found one binary digit at a time without division. For 10, bit 4 leaves v = 6
// and r = 4, then bit 1 leaves v = 1 and r = 3.
uint64_t awb_isqrt64(uint64_t v)
{
    uint64_t r = 0;
    for (uint64_t bit = uint64_t(1) << 62; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

// a * b / c rounded down, without losing the high half of the product.
uint64_t awb_mul_div(uint64_t a, uint64_t b, uint64_t c)
{
    // The 128-bit product from 32-bit halves, then long division by c.
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    uint64_t lo = (p00 & 0xffffffffu) | (mid << 32);
    uint64_t hi = a1 * b1 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    // The quotient would not fit in 64 bits. A c of 0 ends here too, since hi is never below 0.
    if (hi >= c)
        return UINT64_MAX;
    uint64_t q = 0;
    for (uint32_t i = 0; i < 64; i++) {
        // hi stays below c between steps, but doubling it can push out a 65th bit. top keeps that
        // bit, and the subtraction then wraps to the right remainder.
        const uint64_t top = hi >> 63;
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        q <<= 1;
        if (top != 0 || hi >= c) {
            hi -= c;
            q |= 1;
        }
    }
    return q;
}

// Root of x * 2^n, so n = 14 gives the root of x in 1/128 steps. x has to stay below 2^(32 - n),
// or the shift drops its top bits.
uint32_t sqrt16(uint32_t x, uint32_t n)
{
    const uint32_t c = n >= 32 ? 0 : x << n;
    // Ends values 0 and 1 here, both as 0, because the next line divides by c / 2.
    if (c < 2)
        return c / 2;
    uint32_t e = (c / 2 + c / (c / 2)) / 2;
    // A fixed number of Newton steps with no test for convergence. Just below a square they swing
    // between two neighbours, so the result can be one too high: 3 gives 2.
    for (uint32_t i = 1; i < 19 && e != 0; i++)
        e = (e + c / e) / 2;
    return e;
}

int32_t abs_int(int32_t x) { return x < 0 ? -x : x; }

int32_t awb_sgn_func(int32_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Eighth of the circle that holds (x, y), numbered 0 to 7 counter-clockwise from the positive x
// axis, with no angle computed. (-3, 1) gives 3 and (3, -1) gives 7; the origin counts as 5.
uint32_t awb_calc_arctan(int32_t x, int32_t y)
{
    const int32_t ax = abs_int(x), ay = abs_int(y);
    if (x == 0)
        return y >= 1 ? 1 : 5;
    if (x >= 1 && y >= 1)
        return ax >= ay ? 0 : 1;
    if (x <= 0 && y >= 1)
        return ax >= ay ? 3 : 2;
    if (x <= 0 && y <= 0)
        return ay >= ax ? 5 : 4;
    return ay < ax ? 7 : 6;
}

uint32_t awb_weight_transform(int32_t x, uint32_t k)
{
    if (k > 14)
        k = 14;
    // A negative x turns into a huge unsigned value and takes the end of the curve, 256.
    const uint32_t ux = static_cast<uint32_t>(x);
    if (ux >= 256)
        return kCurve[k][32];
    const uint32_t i = ux / 8, f = ux % 8;
    // Linear between two nodes 8 apart: k = 7, x = 100 gives i = 12 and f = 4, halfway between 96
    // and 104, so 100.
    return ((8 - f) * kCurve[k][i] + f * kCurve[k][i + 1]) >> 3;
}

namespace {
// The locus segment (a, b) that a (u, v) point is measured against.
void locus_segment(int64_t u, int64_t v, uint32_t *seg_a, uint32_t *seg_b)
{
    auto d2 = [&](uint32_t i) { return sq(u - kLocus[i][0]) + sq(v - kLocus[i][1]); };
    auto gap = [](uint32_t i, uint32_t j) {
        return sq(kLocus[i][0] - kLocus[j][0]) + sq(kLocus[i][1] - kLocus[j][1]);
    };
    // Nearest point; with none inside the table's reach the nearest one all the same.
    uint32_t f = 0;
    int64_t best = d2(0);
    for (uint32_t i = 1; i < 75; i++)
        if (d2(i) < best) {
            best = d2(i);
            f = i;
        }
    uint32_t a, b;
    // The end points have one neighbour only. In every case b is a + 1, so segments run towards
    // higher temperature and sides of the line compare across segments.
    if (f == 0) {
        a = 0;
        b = 1;
    } else if (f == 74) {
        a = 73;
        b = 74;
    } else if (gap(f + 1, f) < gap(f - 1, f)) {
        // The neighbour nearer to point f on the table, not the one nearer to (u, v).
        a = f;
        b = f + 1;
    } else {
        a = f - 1;
        b = f;
    }
    *seg_a = a;
    *seg_b = b;
}

// Rounded quotient, either sign.
int64_t div_round(int64_t n, int64_t d)
{
    // Makes the divisor positive, then rounds halves away from zero: 5 / 2 gives 3 and -5 / 2
    // gives -3. d must not be 0.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}
}  // namespace

// Temperature for x and y given in 1/16384. *delta_uv, if wanted, is the squared distance from the
// locus line with a sign, not the distance itself.
uint16_t awb_xy2uv2cct(uint32_t x, uint32_t y, int32_t *delta_uv)
{
    // Denominator of the CIE 1960 u and v. At zero or below there is no such point, and the first
    // table temperature is returned with a delta of 0.
    const int64_t c = 12 * static_cast<int64_t>(y) - 2 * static_cast<int64_t>(x) + 3 * 16384;
    if (delta_uv != nullptr)
        *delta_uv = 0;
    if (c <= 0)
        return static_cast<uint16_t>(kLocus[0][2]);
    const int64_t u = (static_cast<int64_t>(x) << 16) / c, v = static_cast<int64_t>(y) * 98304 / c;
    uint32_t a, b;
    locus_segment(u, v, &a, &b);
    const int64_t ua = kLocus[a][0], va = kLocus[a][1], ub = kLocus[b][0], vb = kLocus[b][1];
    const int64_t du = ub - ua, dv = vb - va;
    const int64_t len2 = du * du + dv * dv;
    const int64_t t_num = (u - ua) * du + (v - va) * dv;
    // Foot of the perpendicular on the line through both points; it is not held to the stretch
    // between them.
    const int64_t fu = ua + t_num * du / len2, fv = va + t_num * dv / len2;
    int64_t duv = sq(u - fu) + sq(v - fv);
    // Line a*u + b*v + c through both points.
    const int64_t la = vb - va, lb = ua - ub, lc = ub * va - ua * vb;
    // Points with a larger v than the line at the same u get a negative delta.
    if (la * u + lb * v + lc > 0)
        duv = -duv;
    if (delta_uv != nullptr)
        *delta_uv = static_cast<int32_t>(duv);
    const uint32_t F = sqrt16(static_cast<uint32_t>(sq(fu - ua) + sq(fv - va)), 14);
    const uint32_t G = sqrt16(static_cast<uint32_t>(sq(fu - ub) + sq(fv - vb)), 14);
    if (F + G == 0)
        return static_cast<uint16_t>(kLocus[a][2]);
    // Each end's temperature is weighted by the distance to the other end: a foot midway between
    // 2000 and 2025 gives 2012. Both weights are non-negative, so the result stays between the two
    // temperatures, even for a foot outside them.
    return static_cast<uint16_t>((static_cast<uint64_t>(G) * kLocus[a][2] + static_cast<uint64_t>(F) * kLocus[b][2]) /
                                 (F + G));
}

// The point's signed distance from its own locus segment is carried over to
// the segment holding the target temperature, measured from the locus point
// of that temperature; the target is held within the table's range.
void awb_shift_CCT_on_uv(int32_t *u, int32_t *v, uint32_t cct, int32_t offset)
{
    // Far beyond any chromaticity, held where the squares below stay in range.
    constexpr int32_t kFar = 1 << 24;
    *u = *u < -kFar ? -kFar : (*u > kFar ? kFar : *u);
    *v = *v < -kFar ? -kFar : (*v > kFar ? kFar : *v);
    uint32_t a, b;
    locus_segment(*u, *v, &a, &b);
    const int64_t la = kLocus[b][1] - kLocus[a][1], lb = kLocus[a][0] - kLocus[b][0];
    // Signed distance from the line times the segment length; its sign tells the side and is
    // carried over to the new segment.
    const int64_t side = la * *u + lb * *v + static_cast<int64_t>(kLocus[b][0]) * kLocus[a][1] -
                         static_cast<int64_t>(kLocus[a][0]) * kLocus[b][1];
    const int64_t len = sqrt16(static_cast<uint32_t>(la * la + lb * lb), 14);

    int64_t t = static_cast<int64_t>(cct) + offset;
    t = t < kLocus[0][2] ? kLocus[0][2] : (t > kLocus[74][2] ? kLocus[74][2] : t);
    uint32_t i = 0;
    // i stops at 73, so i + 1 is still a table row. A target equal to a table temperature falls at
    // the upper end of its segment.
    while (i < 73 && t > kLocus[i + 1][2])
        i++;
    const int64_t ti = kLocus[i][2], tn = kLocus[i + 1][2];
    // Target 2012 lies 12 / 25 along the first segment, so u is 4997 - 16 = 4981 and v is 5883 - 1
    // = 5882.
    const int64_t pu = kLocus[i][0] + div_round((kLocus[i + 1][0] - kLocus[i][0]) * (t - ti), tn - ti);
    const int64_t pv = kLocus[i][1] + div_round((kLocus[i + 1][1] - kLocus[i][1]) * (t - ti), tn - ti);
    const int64_t na = kLocus[i + 1][1] - kLocus[i][1], nb = kLocus[i][0] - kLocus[i + 1][0];
    const int64_t nlen = sqrt16(static_cast<uint32_t>(na * na + nb * nb), 14);
    // Both lengths are in 1/128 units: side / len is the distance, (na, nb) / nlen the unit normal.
    const int64_t den = len * nlen;
    *u = static_cast<int32_t>(pu + (den == 0 ? 0 : div_round(side * na * 16384, den)));
    *v = static_cast<int32_t>(pv + (den == 0 ? 0 : div_round(side * nb * 16384, den)));
}

// Sorts the blocks into 9 rings and 8 sectors around the frame centre and records an inner and an
// outer neighbour for each. The block centres in blk_cen_row and blk_cen_col must be filled in
// beforehand.
void awb_init_ACS_calc_circle_map(awb_core_state_t *p, const awb_input_t *in)
{
    const int32_t W = static_cast<int32_t>(in->frame_width), H = static_cast<int32_t>(in->frame_height);
    const int32_t cx = W / 2, cy = H / 2;
    // Distance from the centre to a point 1/64 of the frame inside the corner, which is the corner
    // block's centre when 32 equal blocks span each side. For 1920 by 1080 it is 1067, so a
    // distance of 600 falls in ring 5.
    const uint32_t r0 = sqrt16(static_cast<uint32_t>(sq(cy - H / 64) + sq(cx - W / 64)), 0);
    // Counted afresh on each build: a second prepare would otherwise append
    // to the lists of the first and count its blocks twice.
    memset(p->ring_blk_n, 0, sizeof p->ring_blk_n);
    memset(p->ring_n, 0, sizeof p->ring_n);
    for (int32_t i = 0; i < static_cast<int32_t>(AWB_GRID); i++) {
        for (int32_t j = 0; j < static_cast<int32_t>(AWB_GRID); j++) {
            const int32_t rc = p->blk_cen_row[i], cc = p->blk_cen_col[j];
            const uint32_t dist = sqrt16(static_cast<uint32_t>(sq(rc - cy) + sq(cc - cx)), 0);
            uint32_t ring = r0 == 0 ? 8 : dist * 9 / r0;
            if (ring > 8)
                ring = 8;
            // Sectors follow block indices, not pixel centres. The row is flipped because rows
            // count downwards while the sectors expect y to point up.
            const uint32_t sector = awb_calc_arctan(j - 16, 16 - i);
            const uint32_t idx = static_cast<uint32_t>(i) * AWB_GRID + static_cast<uint32_t>(j);
            // Ring in the low four bits, sector above them: ring 5 in sector 3 is stored as 53.
            p->ring_map[idx] = static_cast<uint8_t>(ring + 16 * sector);
            uint16_t &n = p->ring_blk_n[ring][sector];
            // A full list takes no more blocks, while ring_n below still counts them.
            if (n < AWB_RING_LIST) {
                p->ring_blk[ring][sector][n][0] = static_cast<uint16_t>(j);
                p->ring_blk[ring][sector][n][1] = static_cast<uint16_t>(i);
                n++;
            }
            p->ring_n[ring]++;

            // Wide: a frame size of garbage puts the centre anywhere in 32 bits.
            const int64_t dx = static_cast<int64_t>(cc) - cx, dy = static_cast<int64_t>(cy) - rc;
            const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
            const int32_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0), sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
            int32_t ir, ic, orow, ocol;
            // Picks one of eight directions: straight along an axis when that offset is over about
            // 2.44 times the other, else diagonal. Offsets of 300 and 100 compare 300 with 243 and
            // go sideways.
            if (adx > ady * 100 / 41) {
                ir = orow = i;
                ic = j - sx;
                ocol = j + sx;
            } else if (ady > adx * 100 / 41) {
                ic = ocol = j;
                ir = i + sy;
                orow = i - sy;
            } else {
                ir = i + sy;
                ic = j - sx;
                orow = i - sy;
                ocol = j + sx;
            }
            auto in_grid = [](int32_t v) { return v >= 0 && v < static_cast<int32_t>(AWB_GRID); };
            // If either neighbour is off the grid, only entry 0 is set, to -1. Readers must test
            // it before using entry 1.
            if (!in_grid(ir) || !in_grid(ic) || !in_grid(orow) || !in_grid(ocol)) {
                p->ring_nb[idx][0] = -1;
            } else {
                p->ring_nb[idx][0] = static_cast<int16_t>(ir * 32 + ic);
                p->ring_nb[idx][1] = static_cast<int16_t>(orow * 32 + ocol);
            }
        }
    }
}

// Finds the neighbours for interpolation in an ascending table of at least one entry. lo equal to
// hi means the value lies outside or on the last entry: in {10, 20, 30}, 20 gives 1 and 2, 30
// gives 2 and 2.
void awb_find_value_in_U16_table_min_to_max(const uint16_t *table, uint32_t n, uint32_t value, uint32_t *lo,
                                            uint32_t *hi)
{
    if (value < table[0]) {
        *lo = *hi = 0;
        return;
    }
    if (value >= table[n - 1]) {
        *lo = *hi = n - 1;
        return;
    }
    uint32_t i = 0;
    while (i + 1 < n && !(table[i] <= value && value < table[i + 1]))
        i++;
    *lo = i;
    *hi = i + 1;
}

// Same search for a descending table, reading every stride-th element. An exact match becomes lo
// unless it is the last entry: in {8, 4, 2}, 4 gives 1 and 2.
void awb_find_value_in_DOUBLE_table_max_to_min(const double *table, uint32_t stride, uint32_t n, double value,
                                               uint32_t *lo, uint32_t *hi)
{
    auto at = [&](uint32_t i) { return table[i * stride]; };
    if (value > at(0)) {
        *lo = *hi = 0;
        return;
    }
    if (value <= at(n - 1)) {
        *lo = *hi = n - 1;
        return;
    }
    uint32_t i = 0;
    while (i + 1 < n && !(at(i) >= value && value > at(i + 1)))
        i++;
    *lo = i;
    *hi = i + 1;
}

float SqrtByBisection(float x)
{
    // Negative input comes back unchanged, so a negative result marks it.
    if (x < 0.0f)
        return x;
    float lo = 0.0f;
    // Below 1 the root lies above x; the pass cap ends infinities and NaN.
    float hi = x > 0.0f && x < 1.0f ? 1.0f : x;
    float guess = hi / 2.0f;
    for (uint32_t pass = 0; pass < 200; pass++) {
        // Keeps the root between lo and hi. For 2 the guesses run 1, 1.5, 1.25 and on, until the
        // midpoint all but stops moving.
        if (guess * guess > x)
            hi = guess;
        else
            lo = guess;
        const float next = (lo + hi) / 2.0f;
        const double d = static_cast<double>(next) - static_cast<double>(guess);
        guess = next;
        if (d < 1e-10 && d > -1e-10)
            break;
    }
    return guess;
}

namespace {
constexpr uint32_t kCacheSize = 4096;
// A slot counts as empty with precision 0, which awb_log2fix refuses as input, so a zeroed slot
// cannot match.
struct log2_cache_t {
    uint32_t x;
    uint32_t precision;  // 0: empty
    int32_t value;
};
struct exp_cache_t {
    int32_t x;
    int32_t value;
    uint32_t used;
};
log2_cache_t log2_cache[kCacheSize];
exp_cache_t exp_cache[kCacheSize];
constexpr int32_t kFix16One = 65536;
constexpr int32_t kFix16E = 178145;
}  // namespace

// Integer part by normalising x to [1, 2) in the fixed point, then one
// fraction bit per squaring.
int32_t awb_log2fix(uint32_t x, uint32_t precision)
{
    // precision is the number of fraction bits in both x and the result. INT32_MAX marks a bad
    // precision and INT32_MIN the logarithm of 0.
    if (precision < 1 || precision > 31)
        return INT32_MAX;
    if (x == 0)
        return INT32_MIN;
    // One slot per index: a different key simply overwrites it, so both x and precision are
    // compared before the value is used.
    log2_cache_t &c = log2_cache[(x ^ x >> 6) % kCacheSize];
    if (c.precision == precision && c.x == x)
        return c.value;
    const uint64_t one = 1ull << precision;
    uint64_t z = x;
    int64_t y = 0;
    while (z < one) {
        z <<= 1;
        y -= static_cast<int64_t>(one);
    }
    while (z >= 2 * one) {
        z >>= 1;
        y += static_cast<int64_t>(one);
    }
    uint64_t b = one >> 1;
    for (uint32_t i = 0; i < precision; i++) {
        // Squaring doubles the logarithm; reaching 2 means the next fraction bit is 1. With
        // precision 4, x = 24 (1.5) sets the bits worth 8 and 1 and returns 9, or 0.5625.
        z = z * z >> precision;
        if (z >= 2 * one) {
            z >>= 1;
            y += static_cast<int64_t>(b);
        }
        b >>= 1;
    }
    const int32_t r = static_cast<int32_t>(y);
    c = {x, precision, r};
    return r;
}

// Twelve terms of the series for |x|; a negative x takes the reciprocal.
int32_t awb_fix16_exp(int32_t x)
{
    if (x == 0)
        return kFix16One;
    // Exact constant; the series below drops fractions and would give 178143.
    if (x == kFix16One)
        return kFix16E;
    // In 16.16 this limit is about 10.397, where e^x reaches 32768 and leaves the range. The lower
    // one, about -11.09, is where e^x falls to 1/65536.
    if (x > 681391)
        return INT32_MAX;
    if (x < -726817)
        return 0;
    exp_cache_t &c = exp_cache[static_cast<uint32_t>(x ^ x >> 4) % kCacheSize];
    if (c.used != 0 && c.x == x)
        return c.value;
    const int64_t a = x < 0 ? -static_cast<int64_t>(x) : x;
    int64_t term = kFix16One, sum = kFix16One;
    for (int64_t k = 1; k < 12; k++) {
        // Each term comes from the one before, so no factorial or power is ever held in full.
        term = term * a / (k * kFix16One);
        sum += term;
    }
    // Using the reciprocal avoids a series of alternating signs. For x = -65536 the sum is 178143,
    // and the rounded quotient is 24110, about 0.368.
    int64_t r = x < 0 ? (static_cast<int64_t>(kFix16One) * kFix16One + sum / 2) / sum : sum;
    r = r > INT32_MAX ? INT32_MAX : r;
    c = {x, static_cast<int32_t>(r), 1};
    return static_cast<int32_t>(r);
}

// 2^x = e^(x ln 2), ln 2 = 45426 / 65536.
int32_t awb_fix16_exp2(int32_t x)
{
    // The product is formed in 64 bits; as the factor is below 1, the scaled value fits 32 bits
    // again for any x.
    return awb_fix16_exp(static_cast<int32_t>(static_cast<int64_t>(x) * 45426 >> 16));
}

// Accepts printf-style arguments and discards them; the caller still evaluates them.
void print_null(const char *fmt, ...)
{
    (void)fmt;
}

void awb_debug_fprintf(const char *fmt, ...)
{
    (void)fmt;
}
