/*
 * Builds the dynamic record of a YUV noise filter from one calibration point, and separately
 * derives step and stripe values from the frame size. yuvnf_core_exec selects the point, records
 * its index, has the configuration words moved to their places in the record, then adds the
 * Gaussian weights. These steps write separate byte ranges of the same record. The context holds
 * just a borrowed calibration pointer, which must be set before exec, while yuvnf_core_prepare
 * reads nothing from the context.
 */
#include "algo/core/yuvnf_core.h"

#include <cmath>
#include <cstring>

#include "algo/core/core_select.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

// Strength tables indexed by the configuration's strength words: the byte
// table round(40 i / 352), the 16-bit one about 0.536 a step from 1 to 189.
const uint8_t YUVNF_T8[YUVNF_STRENGTH_LEN] = {
    0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11,
    12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15,
    15, 15, 15, 15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21,
    21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24,
    24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29, 29, 29, 29, 29, 30, 30, 30, 30,
    30, 30, 30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31, 32, 32, 32, 32, 32, 32, 32, 32, 33, 33, 33, 33, 33,
    33, 33, 33, 33, 34, 34, 34, 34, 34, 34, 34, 34, 34, 35, 35, 35, 35, 35, 35, 35, 35, 35, 36, 36, 36, 36, 36,
    36, 36, 36, 36, 37, 37, 37, 37, 37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39,
    39, 39, 39, 40, 40, 40, 40, 40
};
const uint16_t YUVNF_T16[YUVNF_STRENGTH_LEN] = {
    1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 16, 16,
    17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 31,
    31, 32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 38, 38, 39, 39, 40, 40, 41, 41, 42, 42, 43, 43, 44, 44, 45,
    46, 46, 47, 47, 48, 48, 49, 49, 50, 50, 51, 51, 52, 53, 53, 54, 54, 55, 55, 56, 56, 57, 57, 58, 58, 59, 59,
    60, 61, 61, 62, 62, 63, 63, 64, 64, 65, 65, 66, 66, 67, 68, 68, 69, 69, 70, 70, 71, 71, 72, 72, 73, 73, 74,
    75, 75, 76, 76, 77, 77, 78, 78, 79, 79, 80, 80, 81, 81, 82, 83, 83, 84, 84, 85, 85, 86, 86, 87, 87, 88, 88,
    89, 90, 90, 91, 91, 92, 92, 93, 93, 94, 94, 95, 95, 96, 96, 97, 98, 98, 99, 99, 100, 100, 101, 101, 102,
    102, 103, 103, 104, 105, 105, 106, 106, 107, 107, 108, 108, 109, 109, 110, 110, 111, 111, 112, 113, 113,
    114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 120, 120, 121, 121, 122, 122, 123, 123, 124, 124,
    125, 125, 126, 126, 127, 128, 128, 129, 129, 130, 130, 131, 131, 132, 132, 133, 133, 134, 135, 135, 136,
    136, 137, 137, 138, 138, 139, 139, 140, 140, 141, 142, 142, 143, 143, 144, 144, 145, 145, 146, 146, 147,
    147, 148, 148, 149, 150, 150, 151, 151, 152, 152, 153, 153, 154, 154, 155, 155, 156, 157, 157, 158, 158,
    159, 159, 160, 160, 161, 161, 162, 162, 163, 163, 164, 165, 165, 166, 166, 167, 167, 168, 168, 169, 169,
    170, 170, 171, 172, 172, 173, 173, 174, 174, 175, 175, 176, 176, 177, 177, 178, 178, 179, 180, 180, 181,
    181, 182, 182, 183, 183, 184, 184, 185, 185, 186, 187, 187, 188, 188, 189
};

namespace {

// The last index, 352, where the byte table holds 40 and the 16-bit table 189.
constexpr uint32_t kStrengthMax = YUVNF_STRENGTH_LEN - 1;

// The points start right behind the 8-byte header, so header and points must be one contiguous
// block.
const yuvnf_calib_point_t *yuvnf_points(const yuvnf_calib_t *c)
{
    return reinterpret_cast<const yuvnf_calib_point_t *>(c + 1);
}

// Copies the double out bytewise, because cfg is a plain byte array and a cast pointer would break
// the aliasing rules and might be misaligned.
double point_sigma(const yuvnf_calib_point_t &p)
{
    double s;
    memcpy(&s, p.cfg + YUVNF_SIGMA_OFFSET, sizeof s);
    return s;
}

uint32_t rd32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void wr32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

// Configuration word offset -> record offset.
struct yuvnf_map_t {
    uint8_t from;
    uint8_t to;
};
// The order changes on the way: configuration offset 16 goes to record offset 4, while offset 4
// goes to 24. Offsets 40 to 47 are absent because they hold sigma, 56 to 66 because they move as a
// byte run, and 88 and 92 because they are table indexes rather than values to copy.
constexpr yuvnf_map_t kWordMap[] = {
    {0, 0},   {16, 4},  {20, 8},  {24, 12}, {28, 16}, {32, 20}, {4, 24},  {8, 28},  {12, 32},
    {36, 36}, {48, 40}, {52, 44}, {68, 64}, {72, 68}, {76, 72}, {80, 76}, {84, 80}, {96, 84},
    {100, 88}, {104, 92},
};
// The run fills record bytes 51 to 61, directly after the three weight bytes at 48 to 50. It
// starts off a word boundary, so it cannot go through the word map.
constexpr uint32_t kBytesFrom = 56, kBytesTo = 51, kBytesLen = 11;
constexpr uint32_t kStrength1 = 88, kStrength2 = 92;

}  // namespace

// Fills the record except for the weights and the index area, which yuvnf_core_exec writes itself.
// Bytes 62 and 63 are not written either and keep what the caller left there. cfg must have all
// its YUVNF_CFG_BYTES readable.
void yuvnf_get_hw_dynamic_cfg(const uint8_t *cfg, yuvnf_dynamic_cfgtbl_t *dyn)
{
    for (const yuvnf_map_t &m : kWordMap)
        wr32(dyn->bytes + m.to, rd32(cfg + m.from));
    memcpy(dyn->bytes + kBytesTo, cfg + kBytesFrom, kBytesLen);
    uint32_t s1 = rd32(cfg + kStrength1), s2 = rd32(cfg + kStrength2);
    // Strength words come from tuning data: keep them inside the tables.
    s1 = s1 > kStrengthMax ? kStrengthMax : s1;
    s2 = s2 > kStrengthMax ? kStrengthMax : s2;
    // Each strength is looked up in both tables, so s1 feeds offsets 96 and 104 and s2 feeds 100
    // and 108. A strength of 400 is held to 352 and gives 40 and 189.
    wr32(dyn->bytes + 96, YUVNF_T8[s1]);
    wr32(dyn->bytes + 100, YUVNF_T8[s2]);
    wr32(dyn->bytes + 104, YUVNF_T16[s1]);
    wr32(dyn->bytes + 108, YUVNF_T16[s2]);
}

// Samples the Gaussian at distances 0, 1 and 2 from the centre and scales the five taps to a sum
// of 64. For sigma 1 the outer tap is 3.49, rounded to 3, and the middle one 15.63, rounded to 16,
// which leaves 26 for the centre.
void yuvnf_gauss_weights(double sigma, uint8_t w[3])
{
    const double w0 = 1.0;
    const double w1 = exp(-0.5 * 1.0 / (sigma * sigma));
    const double w2 = exp(-0.5 * 4.0 / (sigma * sigma));
    const double total = w0 + 2.0 * w1 + 2.0 * w2;
    const uint32_t outer = static_cast<uint32_t>(64.0 * w2 / total + 0.5);
    const uint32_t middle = static_cast<uint32_t>(64.0 * w1 / total + 0.5);
    w[0] = static_cast<uint8_t>(outer);
    w[1] = static_cast<uint8_t>(middle);
    // The centre takes the remainder instead of being rounded itself, so rounding errors cannot
    // move the sum away from 64. A very large sigma gives 13, 13 and 12.
    w[2] = static_cast<uint8_t>(64 - 2 * (outer + middle));
}

int yuvnf_core_init(yuvnf_core_ctx_t **ctx, const yuvnf_calib_t *calib)
{
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<yuvnf_core_ctx_t *>(memory_alloc(sizeof(yuvnf_core_ctx_t)));
    if (c == nullptr)
        return -1;
    memset(c, 0, sizeof(*c));
    // A null calib is accepted; exec then returns -1 until yuvnf_core_set_calib_param supplies
    // one.
    c->calib = calib;
    *ctx = c;
    return 0;
}

int yuvnf_core_set_calib_param(yuvnf_core_ctx_t *ctx, const yuvnf_calib_t *calib)
{
    // A null calib is refused, so the context keeps the calibration it had.
    if (ctx == nullptr || calib == nullptr)
        return -1;
    ctx->calib = calib;
    return 0;
}

int yuvnf_core_prepare(yuvnf_core_ctx_t **ctx, const yuvnf_basic_in_t *in, yuvnf_basic_out_t *basic)
{
    if (ctx == nullptr || in == nullptr || basic == nullptr)
        return -1;
    // The squares in 64 bits: in 32 they wrap from a width of 262,144 on.
    const uint32_t qw = in->width / 4, qh = in->height / 4;
    // For 1920 x 1080, qw is 480 and qh 270, so q is 303300 / 51 = 5947. Its log2 is about 12.54,
    // which rounds to an exponent of 13.
    const uint64_t q = (static_cast<uint64_t>(qw) * qw + static_cast<uint64_t>(qh) * qh) / 51;
    // A frame too small for a quotient of 1 (both sides below 32 pixels) has
    // no log2 to convert: its exponent holds at 0, the exponent of 1.
    const uint32_t e = q == 0 ? 0 : static_cast<uint32_t>(static_cast<int32_t>(log2(static_cast<double>(q)) + 0.5));
    basic->step_exp = e;
    basic->quarter_width = qw;
    // With any other stripe count the three stripe outputs are left untouched. For the exponent 13
    // above, stripe_step_exp is log2(13), about 3.70, rounded to 4. With qw 480 and a field of
    // 480, stripe_half is (960 - 480) / 2 = 240.
    if (in->stripes == 2) {
        basic->stripe_step_exp = e > 0 ? static_cast<uint32_t>(log2(static_cast<double>(e)) + 0.5) : 0;
        const uint32_t field = static_cast<uint32_t>(in->stripe_a - in->stripe_b - in->stripe_c);
        basic->stripe_field = field;
        basic->stripe_half = (2 * qw - field) >> 1;
    }
    return 0;
}

int yuvnf_core_exec(yuvnf_core_ctx_t *ctx, const yuvnf_dynamic_in_t *dynamic_in, yuvnf_dynamic_cfgtbl_t *dyn,
                    uint32_t flag)
{
    (void)flag;
    if (ctx == nullptr || ctx->calib == nullptr || dynamic_in == nullptr || dyn == nullptr)
        return -1;
    // Must come before the index is stored, since the cleared range begins with the index byte.
    memset(dyn->bytes + YUVNF_DYN_INDEX, 0, YUVNF_DYN_BYTES - YUVNF_DYN_INDEX);
    const yuvnf_calib_point_t *pts = yuvnf_points(ctx->calib);
    const uint32_t k = core_select_by_midpoints(&pts[0].select_param, sizeof(yuvnf_calib_point_t),
                                                core_points_held(ctx->calib->count, YUVNF_MAX_POINTS),
                                                dynamic_in->select_value);
    dyn->bytes[YUVNF_DYN_INDEX] = static_cast<uint8_t>(k);
    yuvnf_get_hw_dynamic_cfg(pts[k].cfg, dyn);
    // The weights take sigma squared: 0 gives the centre alone, a negative
    // sigma its magnitude's weights. A NaN leaves no weight to compute and is
    // taken as 0.
    const double sigma = point_sigma(pts[k]);
    yuvnf_gauss_weights(std::isnan(sigma) ? 0.0 : sigma, dyn->bytes + YUVNF_DYN_GAUSS);
    return 0;
}

int yuvnf_core_deinit(yuvnf_core_ctx_t **ctx)
{
    // The calibration is not freed, as the context never owned it. Clearing the slot makes a
    // repeated call do nothing.
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
