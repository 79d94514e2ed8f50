// libFuzzer target: arbitrary bytes as a block core's section of the tuning
// block, with the per-frame records the core reads beside it. The gamma core:
// its calibration record (3,328 bytes, refused when its curve length does not
// fit), then the gain record (168 bytes), the exposure record (8 words), the
// contrast and brightness (two words) and the luminance statistics (1,056
// words); missing bytes read as zero. Init, a reset and three frames (compact
// and full output, the core's log lines on), the settings, a new calibration
// over the running context. UBSan and AddressSanitizer stop the run at the
// first undefined operation or access outside.
#include <cstdint>
#include <cstring>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/core/gamma_core.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    core_fakes::reset();
    core_fakes::set_log_mask(0x40);
    input in{data, size};
    gamma_run(in);
    core_fakes::lines().clear();
    return 0;
}
