// The application processor's generated tuning block (written from the
// layout alone, in sim/ap) against the cores that refuse a calibration they
// would divide by or index with: every flow of every such section is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/core/flash_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/lsc_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "ap/algo/tuning_block.h"

namespace {

// A flow's bytes, copied so each core reads an aligned record as the adapters
// give it.
std::vector<uint8_t> flow(const std::vector<uint8_t> &block, const char *module, uint32_t f, size_t bytes)
{
    const ap_tuning::Section *s = ap_tuning::find_section(module);
    EXPECT_NE(nullptr, s) << module;
    std::vector<uint8_t> out(bytes, 0);
    if (s != nullptr)
        memcpy(out.data(), &block[s->offset + f * s->flow_bytes], std::min<size_t>(bytes, s->flow_bytes));
    return out;
}

}  // namespace

TEST(ApTuningBlock, EveryCheckingCoreAcceptsEachFlow)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    for (uint32_t f = 0; f < ap_tuning::kFlows; f++) {
        SCOPED_TRACE("flow " + std::to_string(f));
        std::vector<uint8_t> lsc = flow(block, "lsc", f, sizeof(lsc_calib_t));
        lsc_core_ctx_t *l = nullptr;
        EXPECT_EQ(0, lsc_core_init(&l, reinterpret_cast<const lsc_calib_t *>(lsc.data()), 0));
        lsc_core_deinit(&l);

        std::vector<uint8_t> gcd = flow(block, "gcd", f, 580);
        gcd_core_ctx_t *g = nullptr;
        EXPECT_EQ(0, gcd_core_init(&g, reinterpret_cast<const gcd_calib_t *>(gcd.data())));
        gcd_core_deinit(&g);

        std::vector<uint8_t> rawnf = flow(block, "rawnf", f, 2440);
        rawnf_core_ctx_t *r = nullptr;
        EXPECT_EQ(0, rawnf_core_init(&r, reinterpret_cast<const rawnf_calib_t *>(rawnf.data())));
        rawnf_core_deinit(&r);

        std::vector<uint8_t> yuvnf = flow(block, "yuvnf", f, 1928);
        yuvnf_core_ctx_t *y = nullptr;
        EXPECT_EQ(0, yuvnf_core_init(&y, reinterpret_cast<const yuvnf_calib_t *>(yuvnf.data())));
        yuvnf_core_deinit(&y);
    }
    const ap_tuning::Section *fl = ap_tuning::find_section("flash");
    ASSERT_NE(nullptr, fl);
    flash_calib_t fc;
    memcpy(&fc, &block[fl->offset], sizeof fc);
    EXPECT_EQ(0, flash_check_calib(&fc));
    EXPECT_EQ(0, core_fakes::count_lines("invalid calibration"));
}
