// libFuzzer target: arbitrary bytes as a block core's section of the tuning
// block, with the per-frame records the core reads beside it. The first byte
// picks the core; missing bytes read as zero. Each calibration record is
// handed over in a buffer of exactly its flow block's size, so a core that
// reads past its block is caught. UBSan and AddressSanitizer stop the run at
// the first undefined operation or access outside.
//  0 gamma: its calibration record (3,328 bytes, refused when its curve length
//    does not fit), then the gain record (168 bytes), the exposure record (8
//    words), the contrast and brightness (two words) and the luminance
//    statistics (1,056 words). Init, a reset and three frames (compact and
//    full output, the core's log lines on), the settings, a new calibration
//    over the running context.
//  1 green channel: the 580-byte block, the AE table (8 words), the demosaic
//    shading curve (256 half-words), the Gr and Gb gains; init and two frames.
//  2 raw noise: the 2,440-byte block and two exposure parameters; init and
//    two frames.
//  3 YUV noise: the 1,928-byte block, the stream's basic record and two
//    selection values; init, prepare and two frames.
//  4 DRC: the 3,468-byte block, the basic configuration, the AE table (8
//    words), the histogram (256 words), the block statistics (256 words);
//    init, prepare, a reset and two frames, the block again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/core/drc_core.h"
#include "algo/core/gamma_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "fuzz_input.h"

namespace {

using input = fuzz_input;

void gamma_run(input &in)
{
    gamma_calib_t calib;
    in.take(&calib, sizeof calib);
    uint8_t gain[168];
    in.take(gain, sizeof gain);
    uint32_t expo[8];
    in.take(expo, sizeof expo);
    int32_t settings[2];
    in.take(settings, sizeof settings);
    std::vector<uint32_t> stat(1056);
    in.take(stat.data(), stat.size() * sizeof(uint32_t));
    uint32_t face[4] = {1, 2, 3, 4};

    gamma_core_ctx_t *ctx = nullptr;
    if (gamma_core_init(&ctx, &calib) != 0)
        return;
    Gamma_dynamic_out out;
    gamma_dynamic_in_t din{};
    din.expo = expo;
    din.lum_stat = stat.data();
    din.face = face;
    din.gain = gain;
    gamma_core_exec(ctx, 1, nullptr, &out);
    gamma_core_contset(ctx, settings[0]);
    gamma_core_britset(ctx, settings[1]);
    for (uint32_t f = 0; f < 3; f++) {
        din.full_output = f & 1;
        gamma_core_exec(ctx, 0, &din, &out);
    }
    // The same record again over the running context, curves through the
    // adapter's own brightness and contrast step.
    gamma_core_set_calib_param(ctx, &calib);
    gamma_core_exec(ctx, 0, &din, &out);
    int32_t curve[GAMMA_CORE_POINTS];
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        curve[i] = static_cast<int32_t>(out.curve[i]);
    TuningBritCont(curve, settings[1] % 129, settings[0] % 129);
    gamma_core_deinit(&ctx);
}

// The calibration record in a heap buffer of exactly its block's size.
std::vector<uint8_t> block(input &in, size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    in.take(b.data(), bytes);
    return b;
}

void gcd_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 580);
    uint32_t ae[8];
    in.take(ae, sizeof ae);
    uint16_t curve[GCD_CURVE_LEN];
    in.take(curve, sizeof curve);
    uint32_t gains[2];
    in.take(gains, sizeof gains);
    gcd_core_ctx_t *ctx = nullptr;
    if (gcd_core_init(&ctx, reinterpret_cast<const gcd_calib_t *>(cal.data())) != 0)
        return;
    gcd_algo_out_t out;
    gcd_core_exec(ctx, ae, &out, curve, gains[0], gains[1]);
    ae[4] = ~ae[4];
    gcd_core_exec(ctx, ae, &out, curve, gains[1], gains[0]);
    gcd_core_deinit(&ctx);
}

void rawnf_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 2440);
    rawnf_ae_in_t ae[2];
    in.take(ae, sizeof ae);
    rawnf_core_ctx_t *ctx = nullptr;
    if (rawnf_core_init(&ctx, reinterpret_cast<const rawnf_calib_t *>(cal.data())) != 0)
        return;
    rawnf_reg_out_t reg;
    rawnf_rdn_out_t rdn;
    for (const rawnf_ae_in_t &a : ae)
        rawnf_core_exec(ctx, &a, &reg, &rdn);
    rawnf_core_deinit(&ctx);
}

void yuvnf_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 1928);
    yuvnf_basic_in_t basic;
    in.take(&basic, sizeof basic);
    yuvnf_dynamic_in_t dyn_in[2];
    in.take(dyn_in, sizeof dyn_in);
    yuvnf_core_ctx_t *ctx = nullptr;
    if (yuvnf_core_init(&ctx, reinterpret_cast<const yuvnf_calib_t *>(cal.data())) != 0)
        return;
    yuvnf_basic_out_t basic_out;
    yuvnf_core_prepare(&ctx, &basic, &basic_out);
    yuvnf_dynamic_cfgtbl_t dyn;
    for (uint32_t f = 0; f < 2; f++)
        yuvnf_core_exec(ctx, &dyn_in[f], &dyn, f);
    yuvnf_core_deinit(&ctx);
}

void drc_run(input &in)
{
    std::vector<uint8_t> cal = block(in, sizeof(drc_calib_t));
    drc_basic_cfg_t basic;
    in.take(&basic, sizeof basic);
    uint32_t ae[8];
    in.take(ae, sizeof ae);
    std::vector<uint32_t> hist(DRC_HIST_BINS);
    in.take(hist.data(), hist.size() * sizeof(uint32_t));
    drc_hw_state_t hw;
    in.take(&hw, sizeof hw);
    drc_core_ctx_t *ctx = nullptr;
    if (drc_core_init(&ctx, reinterpret_cast<const drc_calib_t *>(cal.data())) != 0)
        return;
    drc_core_basic_out_t basic_out[DRC_MAX_STRIPES];   // one per stripe
    drc_core_prepare(ctx, &basic, basic_out);
    drc_dynamic_in_t din{ae, hist.data(), 0};
    drc_fw_out_stat stat;
    drc_dynamic_out out;
    drc_core_exec(ctx, 1, &din, &hw, &stat, &out);
    for (uint32_t f = 0; f < 2; f++) {
        din.pipe = f;
        drc_core_exec(ctx, 0, &din, &hw, &stat, &out);
    }
    drc_core_set_calib_param(ctx, reinterpret_cast<const drc_calib_t *>(cal.data()));
    drc_core_exec(ctx, 0, &din, &hw, &stat, &out);
    drc_core_deinit(&ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    core_fakes::reset();
    core_fakes::set_log_mask(0x40);
    input in{data + 1, size - 1};
    switch (data[0] % 5) {
    case 0: gamma_run(in); break;
    case 1: gcd_run(in); break;
    case 2: rawnf_run(in); break;
    case 3: yuvnf_run(in); break;
    default: drc_run(in); break;
    }
    core_fakes::lines().clear();
    return 0;
}
