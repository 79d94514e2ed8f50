// What the AF adapter takes from the shared parameter table. Apart from the
// adapter's other tests: the table's layout and the configuration table
// define the same colour-correction records.
#include <memory>

#include <gtest/gtest.h>

#include "algo/af/af_adapter.h"
#include "algo/af/af_fakes.h"
#include "algo/layout/algo_pt.h"

namespace {

// Every AE word of camera 0 tells its index: the copy must take each from
// the word the table keeps it in (the luminance word 24, the average
// luminance 26, the reported smart-AE compensation 34).
TEST(AfAdapterPt, AeParametersFromTheirWords)
{
    auto ctx = std::make_unique<af_adapter_context_t>();
    auto pt = std::make_unique<algo_pt_t>();
    for (uint32_t i = 0; i < ALGO_PT_AE_WORDS; i++)
        pt->tbl_ae[i] = 1000 + i;
    af_fakes::reset();
    ASSERT_EQ(af_adapter_config_ae_para(nullptr, ctx.get(), pt.get()), 0);
    EXPECT_EQ(ctx->expo_time[0], 1012);
    EXPECT_EQ(ctx->ae_gain, 1014);
    EXPECT_EQ(ctx->iso, 1016);
    EXPECT_EQ(ctx->ae_stable[0], 1000);
    EXPECT_EQ(ctx->cur_fps, 1020);
    EXPECT_EQ(ctx->ae_cur_lum, 1024);
    EXPECT_EQ(ctx->ae_lum, 1026);
    EXPECT_EQ(ctx->ae_expo_value, 1018);
    EXPECT_EQ(ctx->smart_ae_info, 1034);
    EXPECT_TRUE(af_fakes::logged("time(1012), gain(1014), iso(1016), stable(1000), fps(1020)"));
}

}  // namespace
