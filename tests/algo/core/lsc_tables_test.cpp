#include "algo/core/lsc_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(LscTables, EveryPublishedTableReadsUnitBeforeFirstFrame)
{
    auto out = std::make_unique<lsc_fw_out>();
    memset(out.get(), 0xab, sizeof(lsc_fw_out));
    ref_out_init(out.get());
    EXPECT_EQ(out->reserved, 0xabab) << "the leading half-word is not the core's";
    const uint16_t *all = &out->lsc_gain_256_for_dem[0];
    const size_t n = (sizeof(lsc_fw_out) - offsetof(lsc_fw_out, lsc_gain_256_for_dem)) / sizeof(uint16_t);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(all[i], 1024) << i;
    ref_out_init(nullptr);
}

}  // namespace
