/*
 * Drives the ce_core entry points through a fixture and checks the context, the output record and
 * the per-pipe registers they fill. A test edits bytes of a calibration block, brings the core up
 * with init, prepare and one run flagged 1, then runs ordinary frames and compares against numbers
 * worked out by hand. The calibration, the context and one frame of inputs and outputs are shared
 * by the steps of a test, so filters and face state carry over from run to run. Much of the suite
 * probes limits: products past 32 bits, states at the ends of their words, empty stripes and null
 * arguments.
 */
#include "algo/core/ce_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "algo/core/core_calibs.h"
#include "algo/core/core_fakes.h"

namespace {

constexpr uint32_t kSkin = 14292;
// Byte offsets into the calibration block. Seven light sources of 1028 bytes from offset 24 end
// exactly at 7220, where the clusters begin.
constexpr uint32_t kCluster0 = 7220, kClusterBytes = 2334;

void put8(ce_calib &c, uint32_t off, uint8_t v) { c.bytes[off] = v; }
// Copies the bytes because the block is a plain byte array and the offset need not suit a 32-bit
// access.
void put32(ce_calib &c, uint32_t off, uint32_t v) { memcpy(c.bytes + off, &v, 4); }
// A light source takes 1028 bytes: four tables of 256 entries, then four gain bytes. Table 1 of
// source 2 therefore starts at 24 + 2056 + 256 = 2336.
uint8_t *sce_table(ce_calib &c, uint32_t ls, uint32_t t) { return c.bytes + 24 + ls * 1028 + t * 256; }
// A cluster opens with 5 bytes, the first three being its member count and two members, followed
// by two components of four planes with 289 signed entries each. Component 1, plane 2 of cluster 0
// starts at 7220 + 5 + 1156 + 578 = 8959.
int8_t *plane(ce_calib &c, uint32_t cl, uint32_t comp, uint32_t p)
{
    return reinterpret_cast<int8_t *>(c.bytes + kCluster0 + cl * kClusterBytes + 5 + comp * 4 * 289 + p * 289);
}

// Everything on; SCE tables of 255 at unit gain; clusters 0, 1, 2 hold light
// sources {0, 1}, {2, 3} and {4}; damping 64.
std::unique_ptr<ce_calib> calib_ce()
{
    return core_calibs::ce();
}

// One frame of inputs and outputs, with room for three pipes. The default light is source 3 alone
// at full weight 256, which is why tests edit SCE table 3 and cluster 1 when they want to see an
// effect.
struct CeFrame {
    std::unique_ptr<isp_fw_dynamic_cfg> in = std::make_unique<isp_fw_dynamic_cfg>();
    std::unique_ptr<ce_fw_out> out = std::make_unique<ce_fw_out>();
    std::unique_ptr<ce_hist[]> hist = std::make_unique<ce_hist[]>(3);
    std::unique_ptr<ce_core_dynamic_reg_t[]> reg = std::make_unique<ce_core_dynamic_reg_t[]>(3);
    CeFrame()
    {
        memset(in.get(), 0, sizeof *in);
        memset(out.get(), 0, sizeof *out);
        memset(hist.get(), 0, 3 * sizeof(ce_hist));
        memset(reg.get(), 0, 3 * sizeof(ce_core_dynamic_reg_t));
        in->cc.count = 1;
        in->cc.source[0] = 3;
        in->cc.weight[0] = 256;
    }
};

// The context goes on reading the block handed to init: tests change cal after init and see the
// new values in later calls. So cal has to stay alive until TearDown has released ctx.
class CeCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        // One log bit is masked out here; a test that counts log lines has to set the full mask
        // itself before it runs.
        core_fakes::set_log_mask(0xffffffffu & ~0x40u);
        cal = calib_ce();
    }
    void TearDown() override
    {
        // A null context has to be accepted, since FaceHueFromTheSkinHistogram also calls this
        // before its first start. The block count then shows whether init or a failed init left an
        // allocation behind.
        ce_core_deinit(&ctx);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    // Init, prepare and the flagged run must come in this order. The flagged run uses up none of
    // the three ramp frames and leaves the damping states at zero, so the first plain run() after
    // it is frame one. A failed ASSERT here returns only from this helper, not from the test that
    // called it.
    void start(int32_t stripes = 1)
    {
        ASSERT_EQ(ce_core_init(&ctx, cal.get()), 0);
        isp_fw_basic_cfg b{};
        b.stripes = stripes;
        ce_basic_reg_hw hw[3] = {};
        ASSERT_EQ(ce_core_prepare(ctx, &b, hw), 0);
        ASSERT_EQ(run(1), 0);
    }
    int run(uint32_t flag = 0) { return ce_core_exec(ctx, flag, f.in.get(), f.out.get(), f.hist.get(), f.reg.get()); }
    std::unique_ptr<ce_calib> cal;
    ce_core_ctx_t *ctx = nullptr;
    CeFrame f;
};

TEST(CeWeights, LightWeightsSumTo256)
{
    // Shares are rounded and the last entry takes what remains of 256. For {100, 50}, 170.67
    // becomes 171 and leaves 85; for three equal weights, two of 85 leave 86, where plain rounding
    // would total 255.
    const struct {
        std::vector<uint16_t> in, out;
    } cases[] = {{{100, 50}, {171, 85}}, {{1, 1, 1}, {85, 85, 86}}, {{256}, {256}}, {{30, 10, 0}, {192, 64, 0}}};
    for (const auto &k : cases) {
        std::vector<uint16_t> w = k.in;
        ce_normalise_weights(w.data(), static_cast<uint32_t>(w.size()));
        EXPECT_EQ(w, k.out);
    }
}

TEST(CeCodes, FiveBitTwosComplement)
{
    // Values are limited to -16..15 before coding, and negatives are stored as value + 32: -1
    // gives 31, while -40 is first held at -16 and gives 16.
    const struct {
        int32_t v;
        uint8_t code;
    } cases[] = {{-16, 16}, {-1, 31}, {0, 0}, {15, 15}, {20, 15}, {-40, 16}};
    for (const auto &k : cases)
        EXPECT_EQ(ce_code5(k.v), k.code) << k.v;
}

TEST_F(CeCore, HueFactorFromBinning)
{
    ASSERT_EQ(ce_core_init(&ctx, cal.get()), 0);
    // Binning 2 and 4 divide the calibrated factor. Binning 1 scales it by output_w / image_w, so
    // 8 x 960 / 1920 = 4, unless image_w is 0. Binning 3 leaves it as it is. A result of 0 becomes
    // 1, as when factor 1 is halved.
    const struct {
        uint8_t f;
        int32_t binning, image_w, output_w;
        uint8_t expect;
    } cases[] = {{1, 2, 0, 0, 1}, {8, 2, 0, 0, 4}, {8, 4, 0, 0, 2}, {8, 1, 1920, 960, 4}, {8, 1, 0, 960, 8},
                 {8, 3, 0, 0, 8}, {0, 0, 0, 0, 1},
                 // An upscaled output keeps the quotient's low 8 bits: 400
                 // gives 144, 256 gives 0 and then 1; a negative quotient -4
                 // gives 252.
                 {200, 1, 960, 1920, 144}, {128, 1, 1000, 2000, 1}, {255, 1, 1, INT32_MAX, 1},
                 {8, 1, 1920, -960, 252}};
    for (const auto &k : cases) {
        // The factor is changed after init, so this works only because prepare reads the block
        // afresh on each call.
        cal->bytes[kSkin] = k.f;
        isp_fw_basic_cfg b{};
        b.stripes = 2;
        b.binning = k.binning;
        b.image_w = k.image_w;
        b.output_w = k.output_w;
        ce_basic_reg_hw hw[3] = {{0}, {0}, {0}};
        ASSERT_EQ(ce_core_prepare(ctx, &b, hw), 0);
        EXPECT_EQ(hw[0].HueStatDSFactor, k.expect) << int(k.f) << " mode " << k.binning;
        EXPECT_EQ(hw[1].HueStatDSFactor, k.expect);
        EXPECT_EQ(hw[2].HueStatDSFactor, 0) << "only the instance's pipes";
    }
}

TEST_F(CeCore, SetCalibrationLeavesTheDeliveredBlockAlone)
{
    // Each table of source 0 gets its own value at entry 7, so the checks below show which
    // delivered table ended up in which place of the context.
    sce_table(*cal, 0, 0)[7] = 10;
    sce_table(*cal, 0, 1)[7] = 20;
    sce_table(*cal, 0, 2)[7] = 30;
    sce_table(*cal, 0, 3)[7] = 40;
    plane(*cal, 0, 0, 3)[5] = 7;
    const auto before = std::make_unique<ce_calib>(*cal);
    ASSERT_EQ(ce_core_init(&ctx, cal.get()), 0);
    ASSERT_EQ(ce_core_set_calib_param(ctx, cal.get()), 0);
    EXPECT_EQ(memcmp(before->bytes, cal->bytes, sizeof cal->bytes), 0);
    EXPECT_EQ(ctx->flash_a[7], 40) << "still the delivered multi-frame table";
    EXPECT_EQ(ctx->flash_b[7], 30);
    EXPECT_EQ(ctx->flash_plane[0][0][5], 7);
    EXPECT_EQ(ctx->sce0[1][7], 10) << "light source 0 acts as a one-segment source";
    EXPECT_EQ(ctx->sce0[3][7], 20);
    // Cluster 2 has one member, and its unused slot is delivered as 0. Left alone it would match
    // light source 0; 7 lies past the sources 0..6.
    EXPECT_EQ(ctx->members[2][1], 7) << "members past the count never match";
    EXPECT_EQ(ce_core_set_calib_param(ctx, nullptr), -1);
    EXPECT_EQ(ce_core_set_calib_param(nullptr, cal.get()), -1);
}

TEST_F(CeCore, SceEntriesWithoutSkinShaping)
{
    put32(*cal, 12, 0);  // no skin shaping
    start();
    f.in->state = 1;     // capture: no damping
    // An entry t becomes ((t + 257) >> 1) - 128. So 255 gives 128, one past the signed byte and
    // held at 127, 0 gives 0, and 128 gives 192 - 128 = 64.
    sce_table(*cal, 3, 0)[0] = 255;
    sce_table(*cal, 3, 0)[1] = 0;
    sce_table(*cal, 3, 0)[2] = 128;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].sce[0], 127) << "255 gives 128, stored as 127";
    EXPECT_EQ(f.reg[0].sce[1], 0);
    EXPECT_EQ(f.reg[0].sce[2], 64);
}

TEST_F(CeCore, SkinShapingOfAFlatTableAndItsKernels)
{
    start();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->env_L[9], 64);
    for (uint32_t h = 0; h < 256; h++)
        ASSERT_EQ(ctx->env_R[h], 64) << h;
    EXPECT_EQ(ctx->sce[100], 127) << "L 64, S 128";

    // A shortfall of 50 selects a wider kernel than 49: around peak 100, bin 73, 27 away, is
    // untouched at 49 and raised at 50. The cases at peak 3 show that the hue axis wraps: bin 240
    // is 19 away through 0 and is raised, while bin 232, 27 away, is not.
    const struct {
        uint32_t peak;
        int32_t shortfall;
        uint32_t inside, outside;
    } cases[] = {{100, 49, 78, 73}, {100, 50, 73, 68}, {3, 49, 240, 232}, {3, 49, 24, 29}};
    for (const auto &k : cases) {
        memset(f.hist.get(), 0, sizeof(ce_hist));
        // The flat envelope stands at 64, so the bin is set to 64 plus the wanted shortfall.
        f.hist[0].ss[k.peak] = static_cast<uint8_t>(64 + k.shortfall);
        ASSERT_EQ(run(), 0);
        EXPECT_GT(ctx->env_R[k.inside], 64) << k.peak << "/" << k.shortfall << " at " << k.inside;
        EXPECT_EQ(ctx->env_R[k.outside], 64) << k.peak << "/" << k.shortfall << " at " << k.outside;
    }
}

// With tbl_ae[10] at 8 the first three preview frames use (8 x 64 + 8) >> 4 = 32, half the
// calibrated weight; the fourth uses the full 64. Weight 256 takes the new value whole.
TEST_F(CeCore, DampingRampOverTheFirstPreviewFrames)
{
    start();
    f.in->tbl_ae[10] = 8;
    for (int i = 1; i <= 3; i++) {
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(ctx->sce_weight, (8 * 64 + 8) >> 4) << i;
        EXPECT_EQ(ctx->mce_weight, (8 * 64 + 8) >> 4);
    }
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->sce_weight, 64);
    f.in->state = 1;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->sce_weight, 256) << "a capture is not damped";
}

// The calibrated damping and skin-hue filter weights are taken as they come:
// 300 lets every filter overshoot as its recursion says (a hold at 256 took
// the new value whole instead).
TEST_F(CeCore, DampingAndHueFiltersTakeWeightsAbove256)
{
    put32(*cal, 12, 0);  // no skin shaping, no rotation
    const uint16_t w = 300;
    memcpy(cal->bytes + 14394, &w, 2);
    memcpy(cal->bytes + 14400, &w, 2);
    memcpy(cal->bytes + kSkin + 20, &w, 2);  // leaving weight
    sce_table(*cal, 3, 0)[9] = 128;            // v = ((128 + 257) >> 1) - 128 = 64
    plane(*cal, 1, 0, 0)[200] = 10;            // light source 3 is in cluster 1
    start();
    f.in->tbl_ae[10] = 16;  // the start-up ramp gives (16 x 300 + 8) >> 4 = 300
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->sce_weight, 300);
    EXPECT_EQ(ctx->mce_weight, 300);
    // The damping state starts at 0, so the first frame holds 300 x 64 = 19200, and the register
    // reads 19328 >> 8 = 75, above the target of 64.
    EXPECT_EQ(f.reg[0].sce[9], (300 * 64 + 128) >> 8);
    EXPECT_EQ(ctx->mce[0][200], (300 * 10 + 128) >> 8);
    // No light in the last frame: target 0; the filter leaves 20 x 256 with
    // weight 300: 0 + ((-44 x 5120 + 128) >> 8) = -880, hue (-880 + 128) >> 8.
    EXPECT_EQ(ctx->filtered_hue, -880);
    EXPECT_EQ(ctx->skin_hue, -3);
    ASSERT_EQ(run(), 0);
    // The old state is now weighted by 256 - 300 = -44. That takes 3300 off 19200, and the
    // register falls to 62, just under the target.
    EXPECT_EQ(f.reg[0].sce[9], (19200 + ((-44 * 19200 + 128) >> 8) + 128) >> 8);
}

// A weight far past 256 makes the recursions grow; each state stops at the
// ends of its word (32 bits for SCE and the hue, 16 for MCE) instead of
// wrapping.
TEST_F(CeCore, DampingStatesStopAtTheirWords)
{
    put32(*cal, 12, 0);
    // The ramp frames use (8 x 65535 + 8) >> 4 = 32768, so the factor on the old state is already
    // about -127 per frame; at the full weight it is about -255.
    const uint16_t big = 65535;
    memcpy(cal->bytes + 14394, &big, 2);
    memcpy(cal->bytes + 14400, &big, 2);
    memcpy(cal->bytes + kSkin + 20, &big, 2);
    sce_table(*cal, 3, 0)[9] = 128;
    plane(*cal, 1, 0, 0)[200] = 10;
    start();
    f.in->tbl_ae[10] = 8;
    for (int i = 1; i <= 4; i++) {
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(ctx->sce_weight, i <= 3 ? (8 * 65535 + 8) >> 4 : 65535) << i;
        EXPECT_EQ(ctx->mce_weight, i <= 3 ? (8 * 65535 + 8) >> 4 : 65535) << i;
    }
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(run(), 0);
    // The factor is negative, so the state changes sign from frame to frame. Which end it rests on
    // depends on the number of runs, and either is accepted.
    EXPECT_TRUE(ctx->sce_damp[9] == INT32_MAX || ctx->sce_damp[9] == INT32_MIN) << ctx->sce_damp[9];
    EXPECT_TRUE(ctx->mce_damp[0][200] == INT16_MAX || ctx->mce_damp[0][200] == INT16_MIN) << ctx->mce_damp[0][200];
    EXPECT_TRUE(ctx->filtered_hue == INT32_MAX || ctx->filtered_hue == INT32_MIN) << ctx->filtered_hue;
    EXPECT_EQ(f.reg[0].sce[9], ctx->sce_damp[9] > 0 ? 127 : -128);
}

// The lights fall in different clusters, so both clusters are reported with the normalised weights
// of {100, 50}, which are 171 and 85.
TEST_F(CeCore, TwoLightsInTwoClusters)
{
    start();
    f.in->cc.count = 2;
    f.in->cc.source[0] = 1;  // cluster 0
    f.in->cc.source[1] = 2;  // cluster 1
    f.in->cc.weight[0] = 100;
    f.in->cc.weight[1] = 50;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.out->mce_count, 2);
    EXPECT_EQ(f.out->mce_cluster[0], 0);
    EXPECT_EQ(f.out->mce_cluster[1], 1);
    EXPECT_EQ(f.out->mce_weight[0], 171);
    EXPECT_EQ(f.out->mce_weight[1], 85);
}

// Cells are numbered from 1 in cell_index, and 0 marks an empty one. Indices run down columns of
// 16 rows, so the 128 cells are used up after eight full columns.
TEST_F(CeCore, PackingStopsAt128CellsColumnByColumn)
{
    // All four planes hold the same values, so the packed codes do not depend on how the planes
    // are blended.
    for (uint32_t p = 0; p < 4; p++) {
        memset(plane(*cal, 1, 0, p), 1, 289);
        memset(plane(*cal, 1, 1, p), 0xf0, 289);  // -16
    }
    start();
    f.in->cc.state.calib_set = 1;
    f.in->cc.state.light_source = 2;
    f.in->cc.state.segment = 1;
    f.in->cc.state.saturation = 128;
    ASSERT_EQ(run(), 0);
    const ce_core_dynamic_reg_t &r = f.reg[0];
    EXPECT_EQ(r.cell_index[0], 1);
    EXPECT_EQ(r.cell_index[1], 2) << "column 0, row 1";
    EXPECT_EQ(r.cell_index[16 * 7 + 15], 128);
    EXPECT_EQ(r.cell_index[16 * 8], 0) << "the 129th cell is dropped";
    // Second components (code 16) in bits 0..19, first components (1) in 20..39.
    const uint64_t expect = 0x10ull | 0x10ull << 5 | 0x10ull << 10 | 0x10ull << 15 | 1ull << 20 | 1ull << 25 |
                            1ull << 30 | 1ull << 35;
    uint64_t got = 0;
    // A cell is 40 bits, eight codes of 5 bits, stored with its lowest byte first.
    for (uint32_t b = 0; b < 5; b++)
        got |= static_cast<uint64_t>(r.cells[127].b[b]) << (8 * b);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(r.mce_strength, 32) << "calibrated 40, at most 32";
}

TEST_F(CeCore, FaceHueFromTheSkinHistogram)
{
    // There is no hue 0 among the single-bin results: bins below 34 give bin - 34 and the others
    // bin - 33, so 33 and 34 give -1 and 1.
    const struct {
        uint32_t bin;
        int16_t hue;
    } cases[] = {{33, -1}, {34, 1}, {0, -34}, {63, 30}};
    for (const auto &k : cases) {
        // Each case gets a fresh context; otherwise the hue and face state of the previous bin
        // would carry into this one.
        ce_core_deinit(&ctx);
        start();
        f.in->face.valid = 1;
        f.in->face.width = 40;
        f.in->face.height = 40;
        memset(f.hist.get(), 0, sizeof(ce_hist));
        f.hist[0].shh[k.bin] = 500;
        ASSERT_EQ(run(), 0);  // the face appears
        ASSERT_EQ(run(), 0);  // and is measured
        EXPECT_EQ(ctx->skin_flag, 1);
        EXPECT_EQ(ctx->measured_hue, k.hue) << k.bin;
        EXPECT_EQ(f.out->face_total, 500u);
        // Half the face width times its height, divided by the square of the hue factor, which is
        // 1 here.
        EXPECT_EQ(f.out->expected_face, 20u * 40u);
    }
}

// A face of 2^17 x 2^16 in hue-statistics units: its half width times its
// height is 2^32, which the signed product overflowed (and wrapped to no
// face at all). The expected count holds at the top of its word.
TEST_F(CeCore, FaceAreaPast32BitsHoldsAtTheTop)
{
    start();
    f.in->face.valid = 1;
    f.in->face.width = 1u << 17;
    f.in->face.height = 1u << 16;
    memset(f.hist.get(), 0, sizeof(ce_hist));
    f.hist[0].shh[34] = 500;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0);
    // The calibrated hue factor is 1, so the area stays 2^32, one more than the word can hold, and
    // the limit is what the check expects.
    const uint64_t area = (uint64_t{1} << 32) / (ctx->hue_factor * ctx->hue_factor);
    EXPECT_EQ(f.out->expected_face, area < UINT32_MAX ? area : UINT32_MAX);
}

TEST_F(CeCore, RotationAmountLimitedTo32)
{
    start();
    ASSERT_EQ(run(), 0);
    // No light of the last frame: ideal hue 0; the hue in use stays 20 (leaving weight 0).
    EXPECT_EQ(f.out->hue_diff, -20);
    // The expected 924 is 1024 less the calibrated rotation coefficient of 100.
    EXPECT_EQ(f.out->rotate_factor, 1024 - 100) << "|d| 40 is used as 32";
}

// Below the first threshold the first set is used as it is, and between two thresholds the sets
// are blended linearly: at 150, halfway from 100 to 200, P is halfway from 10 to 30. At 250 it is
// halfway from 30 to 90, which is 60.
TEST_F(CeCore, ExposureSetsBlendBetweenThresholds)
{
    put32(*cal, 14224, 100);
    put32(*cal, 14228, 200);
    put32(*cal, 14232, 300);
    for (uint32_t i = 0; i < 9; i++) {
        put8(*cal, 14236 + i, 10);
        put8(*cal, 14245 + i, 30);
        put8(*cal, 14254 + i, 90);
        put8(*cal, 14263 + i, 1);
        put8(*cal, 14272 + i, 3);
        put8(*cal, 14281 + i, 5);
    }
    start();
    const struct {
        uint32_t E;
        uint8_t P, Q;
    } cases[] = {{50, 10, 1}, {150, 20, 2}, {200, 30, 3}, {250, 60, 4}, {300, 90, 5}};
    for (const auto &k : cases) {
        f.in->tbl_ae[4] = k.E;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(f.reg[0].P[3], k.P) << k.E;
        EXPECT_EQ(f.reg[0].Q[8], k.Q) << k.E;
        EXPECT_EQ(f.reg[0].P_rcp[0], 32768 / (3 * k.P));
    }
}

// Thresholds and weights far apart: the blend weight and the offset factor are
// formed without wrapping their 32-bit products.
TEST_F(CeCore, WideThresholdsBlendWithoutWrapping)
{
    put32(*cal, 14224, 0);
    put32(*cal, 14228, 1u << 30);
    put32(*cal, 14232, 1u << 31);
    // Only entry 3 differs between the sets, so P[3] shows the weight directly: 1/256 of 255
    // rounds to 1, while a weight of 0 would leave 0.
    put8(*cal, 14236 + 3, 0);
    put8(*cal, 14245 + 3, 255);
    const int16_t E[3] = {-30000, 30000, 32000};
    const uint16_t O[3] = {0, 65535, 0};
    memcpy(cal->bytes + kSkin + 40, E, sizeof E);
    memcpy(cal->bytes + kSkin + 52, O, sizeof O);
    // The offset factor is checked only through its log line, so the mask set in SetUp has to be
    // widened first.
    core_fakes::set_log_mask(0xffffffffu);
    start();
    f.in->tbl_ae[4] = 1;  // 256 - ((2^30 - 1) x 256) / 2^30 = 1
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].P[3], (1 * 255 + 128) >> 8);
    f.in->tbl_ae[4] = 29999;  // 65535 x 59999 / 60000 = 65533, limited to 256
    // Drops the lines of the earlier runs, so the count covers this one frame.
    core_fakes::lines().clear();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(core_fakes::count_lines("Ofst Factor:256"), 1);
}

// An ideal hue at the bottom of its word with the widest upper range: the
// upper bound is far above any measured hue, which then stands as the target.
TEST_F(CeCore, SkinBoundsFormedWithoutWrapping)
{
    // The three entries of each field are set alike, so the result does not depend on where the
    // exposure falls between them.
    for (uint32_t k = 0; k < 3; k++) {
        const int16_t ideal = INT16_MIN, above = 77;
        const uint16_t upper = 65535;
        memcpy(cal->bytes + kSkin + 22 + 2 * k, &ideal, 2);
        memcpy(cal->bytes + kSkin + 34 + 2 * k, &above, 2);
        memcpy(cal->bytes + kSkin + 58 + 2 * k, &upper, 2);
    }
    start();
    f.in->face.valid = 1;
    f.in->face.width = 40;
    f.in->face.height = 40;
    f.hist[0].shh[40] = 500;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0);
    // Bin 40 gives 40 - 33 = 7. A bound that had wrapped below 7 would have put the 77 in its
    // place.
    EXPECT_EQ(ctx->measured_hue, 7);
    EXPECT_EQ(f.out->target_hue, 7) << "not the hue used above the upper bound";
}

// A face beyond the rectangle's 16-bit fields stops at their top instead of
// wrapping to the image's start.
TEST_F(CeCore, FaceRectangleStopsAtItsFields)
{
    start();
    f.in->face.valid = 1;
    // Horizontal positions are halved and vertical ones are not: 0x20000 becomes 0x10000, one past
    // the field, while y stays 0xfff0 and only its lower edge, 0x10010, passes the top.
    f.in->face.x = 0x20000;
    f.in->face.width = 0x10;
    f.in->face.y = 0xfff0;
    f.in->face.height = 0x20;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].x0, 0xffff);
    EXPECT_EQ(f.reg[0].x1, 0xffff);
    EXPECT_EQ(f.reg[0].y0, 0xfff0);
    EXPECT_EQ(f.reg[0].y1, 0xffff);
    f.in->face.x = 0x100;
    f.in->face.y = 8;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].x0, 0x80);
    EXPECT_EQ(f.reg[0].x1, 0x88);
    EXPECT_EQ(f.reg[0].y1, 0x28);
}

// Tail shares far past 1.0 (Q10) are never reached: the tails cross and the
// face gives no hue, where a wrapped product had found one.
TEST_F(CeCore, TailSharesFormedWithoutWrapping)
{
    // The 64 bins total 262080, and 262080 x 16388 is just 256 short of 2^32, so even a small
    // rounding term would carry the product over 32 bits. The other share, 512, is one half.
    const uint16_t upper = 16388, lower = 512;
    memcpy(cal->bytes + kSkin + 6, &upper, 2);
    memcpy(cal->bytes + kSkin + 8, &lower, 2);
    start();
    f.in->face.valid = 1;
    f.in->face.width = 40;
    f.in->face.height = 40;
    for (uint32_t b = 0; b < 64; b++)
        f.hist[0].shh[b] = 4095;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->skin_flag, 1);
    EXPECT_EQ(ctx->measured_hue, 0);
    EXPECT_EQ(ctx->pos_spread, 0);
    EXPECT_EQ(ctx->neg_spread, 0);
}

// Flash and saturation weights far past their Q8 range, and light weights
// with a large negative interpolated entry, are formed in 64 bits.
TEST_F(CeCore, LargeWeightsDoNotWrapTheSceTable)
{
    put32(*cal, 12, 0);
    sce_table(*cal, 0, 3)[5] = 200;  // flash table A
    start();
    f.in->state = 1;  // capture: no damping, no skin shaping
    f.in->cc.state.flash_override = 1;
    f.in->cc.state.cc_weight = 1u << 26;
    f.in->cc.state.cold_weight = 0;
    ASSERT_EQ(run(), 0);
    // v = 255 + ((2^26 x (200 - 255) + 128) >> 8), limited to 0: entry 0.
    EXPECT_EQ(f.reg[0].sce[5], 0);
    f.in->cc.state.flash_override = 0;
    f.in->cc.state.calib_set = 1;
    f.in->cc.state.light_source = 3;
    // Times 200 this is about 6.7 x 10^9, again past 32 bits.
    f.in->cc.state.saturation = INT32_MAX / 64;
    sce_table(*cal, 3, 0)[5] = 200;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].sce[5], 127) << "(sat x 200 + 64) >> 7 is past 255";
}

TEST_F(CeCore, FaceRemappedIntoEachStripe)
{
    ASSERT_EQ(ce_core_init(&ctx, cal.get()), 0);
    isp_fw_basic_cfg b{};
    // With two stripes the pipes' windows sit in entries 1 and 2 of these arrays, not 0 and 1.
    b.stripes = 2;
    // Pipe 0 covers 0..1000 (output 0..), pipe 1 covers 900..2000 with output starting at 1000.
    b.left[1] = 0;
    b.right[1] = 1000;
    b.out_start[1] = 0;
    b.b[1] = 0;
    b.e[1] = 1000;
    b.left[2] = 900;
    b.right[2] = 2000;
    b.out_start[2] = 1000;
    b.b[2] = 0;
    b.e[2] = 2200;
    ce_basic_reg_hw hw[3] = {};
    ASSERT_EQ(ce_core_prepare(ctx, &b, hw), 0);
    ASSERT_EQ(run(1), 0);
    f.in->face.valid = 1;
    f.in->face.x = 1400;  // half units 700..800, right of pipe 0's 0..500
    f.in->face.width = 200;
    f.in->face.y = 30;
    f.in->face.height = 60;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.reg[0].face_enable, 1);
    EXPECT_EQ(f.reg[0].x0, 0);
    EXPECT_EQ(f.reg[0].x1, 0);
    // The half-unit position is moved by half of out_start (500) less half of left (450), so
    // 700..800 becomes 750..850. Pipe 0 keeps face_enable set although its rectangle shrinks to
    // 0..0.
    EXPECT_EQ(f.reg[1].x0, 700 + 500 - 450);
    EXPECT_EQ(f.reg[1].x1, 800 + 500 - 450);
    EXPECT_EQ(f.reg[1].y0, 30);
    EXPECT_EQ(f.reg[1].y1, 90);
}

// A stripe count of 0 merges the statistics of no pipe; the prepare still
// writes the first pipe's factor.
TEST_F(CeCore, NoStripesMergeNoStatistics)
{
    ASSERT_EQ(ce_core_init(&ctx, cal.get()), 0);
    isp_fw_basic_cfg b{};
    b.stripes = 0;
    ce_basic_reg_hw hw[3] = {};
    ASSERT_EQ(ce_core_prepare(ctx, &b, hw), 0);
    EXPECT_NE(hw[0].HueStatDSFactor, 0);
    EXPECT_EQ(hw[1].HueStatDSFactor, 0);
    ASSERT_EQ(run(1), 0);
    // The statistics are supplied for pipe 0, so zeros in the context mean they were skipped
    // rather than absent.
    f.hist[0].ss[5] = 200;
    f.hist[0].shh[3] = 40;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ctx->ss[5], 0);
    EXPECT_EQ(ctx->shh[3], 0);
}

TEST_F(CeCore, CaptureReadsWhatThePreviewLeft)
{
    start();
    f.in->face.valid = 1;
    f.in->face.width = 40;
    f.in->face.height = 40;
    f.hist[0].shh[40] = 300;
    f.hist[0].ss[17] = 99;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(run(), 0);
    EXPECT_EQ(f.out->preview, 1);
    EXPECT_EQ(f.out->ss[17], 99);
    const ce_fw_out saved = *f.out;
    f.in->state = 1;
    // Clearing the histograms proves the point: the 99 found afterwards can only come from the
    // earlier previews.
    memset(f.hist.get(), 0, sizeof(ce_hist));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(memcmp(&saved, f.out.get(), sizeof saved), 0) << "a capture leaves the record";
    EXPECT_EQ(ctx->sce_flag, saved.sce_flag);
    EXPECT_EQ(ctx->ss[17], 99) << "the preview's saturation statistics";
}

TEST_F(CeCore, MissingArgumentsAreRefused)
{
    start();
    EXPECT_EQ(ce_core_exec(nullptr, 0, f.in.get(), f.out.get(), f.hist.get(), f.reg.get()), -1);
    EXPECT_EQ(ce_core_exec(ctx, 0, nullptr, f.out.get(), f.hist.get(), f.reg.get()), -1);
    EXPECT_EQ(ce_core_exec(ctx, 0, f.in.get(), f.out.get(), nullptr, f.reg.get()), -1);
    EXPECT_EQ(ce_core_exec(ctx, 0, f.in.get(), f.out.get(), f.hist.get(), nullptr), -1);
    EXPECT_EQ(ce_core_prepare(ctx, nullptr, nullptr), -1);
    ce_core_ctx_t *k = nullptr;
    EXPECT_EQ(ce_core_init(&k, nullptr), -1);
    // Armed only after start(), since the fixture's own context needs its allocations to succeed.
    // The caller's pointer has to stay null, and TearDown would count a block that the failed init
    // kept.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(ce_core_init(&k, cal.get()), -1);
    EXPECT_EQ(k, nullptr);
}

}  // namespace
