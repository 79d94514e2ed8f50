// The application processor's tuning block and metadata reader against the
// firmware's layouts: two sides written apart, so a mistake in either shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_block.h"

namespace {

// Walks both tables in step, so the section order counts as well as each offset and size: a
// section inserted on one side alone fails the count, and two swapped entries fail at their index.
TEST(ApTuningBlock, SectionsMatchWhatTheModulesRead)
{
    const auto &ap = ap_tuning::sections();
    const size_t n = sizeof(ALGO_TUNING_SPANS) / sizeof(ALGO_TUNING_SPANS[0]);
    // Fatal on a mismatch because the loop indexes both tables up to n; a shorter ap table would
    // be read past its end.
    ASSERT_EQ(ap.size(), n);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(ap[i].offset, ALGO_TUNING_SPANS[i].off) << ap[i].module;
        EXPECT_EQ(ap[i].bytes, ALGO_TUNING_SPANS[i].size) << ap[i].module;
        // Zero marks a section with no per-flow split; for the others, kFlows equal parts must
        // fill the section exactly, with no padding left over.
        if (ap[i].flow_bytes != 0) {
            EXPECT_EQ(ap[i].bytes, ap_tuning::kFlows * ap[i].flow_bytes) << ap[i].module;
        }
    }
    EXPECT_EQ(ap_tuning::find_section("awb")->update_bit, (int)ALGO_TUNE_BIT_AWB);
    EXPECT_EQ(ap_tuning::find_section("ce")->update_bit, (int)ALGO_TUNE_BIT_CE);
    EXPECT_EQ(ap_tuning::find_section("gamma")->update_bit, ap_tuning::kNoUpdateBit);
}

TEST(ApTuningBlock, HoldsTheDivisorsAtTheFirmwaresOffsets)
{
    std::vector<uint8_t> b = ap_tuning::make_block();
    ASSERT_EQ(b.size(), (size_t)ALGO_TUNING_BYTES);
    EXPECT_EQ(ap_tuning::get32(b, ALGO_TUNING_AE_MIN_FPS), 15u);
    EXPECT_NE(ap_tuning::get32(b, ALGO_TUNING_AE + 4772), 0u);  // ISO at gain 256
    EXPECT_NE(ap_tuning::get32(b, ALGO_TUNING_AE + 4768), 0u);  // F-number
    // Assembled low byte first, so byte 70 must be 0x2e and byte 71 0x2d.
    EXPECT_EQ(b[ALGO_TUNING_AWB + 70] | (b[ALGO_TUNING_AWB + 71] << 8), 0x2d2e);  // reference G gain: the module record's
    std::vector<uint8_t> rec = ap_tuning::make_update_record(1u << ALGO_TUNE_BIT_LSC, b);
    ASSERT_EQ(rec.size(), (size_t)ALGO_TUNE_REC_BYTES);
    uint32_t mask;
    memcpy(&mask, &rec[ALGO_TUNE_REC_MASK], 4);
    // The mask is one bit per section, shifted by its update bit: 4 is 1 << 2, which also pins the
    // LSC bit to 2.
    EXPECT_EQ(mask, 4u);
    EXPECT_EQ(memcmp(&rec[ALGO_TUNE_REC_BLOCK], b.data(), b.size()), 0);
}

TEST(ApAlgoMetadata, MapMatchesTheFirmwaresSections)
{
    const auto &ap = ap_algo_md::sections();
    const size_t n = sizeof(ALGO_MD_SPANS) / sizeof(ALGO_MD_SPANS[0]);
    ASSERT_EQ(ap.size(), n);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(ap[i].offset, ALGO_MD_SPANS[i].off) << ap[i].name;
        EXPECT_EQ(ap[i].bytes, ALGO_MD_SPANS[i].size) << ap[i].name;
    }
    EXPECT_EQ(ap_algo_md::kTag, ALGO_MD_TAG);
    EXPECT_EQ(ap_algo_md::kBytes, ALGO_MD_BYTES);
}

TEST(ApAlgoMetadata, ReadsWhatTheFirmwareLayoutWrote)
{
    std::vector<uint8_t> block(ALGO_MD_BYTES, 0);
    auto rec = std::make_unique<stat3a_parsed_t>();
    memset(rec.get(), 0, sizeof(*rec));
    // Alternating 200 and 201 averages to 200.5, which a truncating integer mean would miss. Plane
    // 2 holds its own index, so a shifted or 8-bit read shows up at block 1023.
    for (uint32_t i = 0; i < STAT3A_BLOCKS; i++) {
        rec->awb_plane[STAT3A_MEAN_PLANE][i] = 200 + (i & 1);
        rec->awb_plane[2][i] = i;
    }
    // Each field gets a different value, many at a high index, so a swapped, shifted or shortened
    // array can't pass by chance.
    rec->green_sum[1] = 77;
    rec->rgb_hist[2][63] = 5;
    rec->ae_hist[255] = 9;
    rec->ae_block[511] = 10;
    rec->ae_ext[0] = 11;
    rec->af_fv[8] = {0x89abcdefu, 0x12u};
    rec->af_win[4] = 13;
    rec->af_area_a[0] = 14;
    rec->af_area_b[31] = 15;
    // Goes one record past the start, into slot 1; slot 0 stays zero, which the later stat(0)
    // check relies on to tell the two apart.
    memcpy(&block[ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES], rec.get(), sizeof(*rec));
    uint32_t expo = 33333;
    memcpy(&block[ALGO_MD_AE_EXPO], &expo, 4);
    const uint16_t gains[4] = {1577, 1092, 1921, 1092};
    memcpy(&block[ALGO_MD_WB_GAIN], gains, sizeof(gains));
    block[ALGO_MD_COMMON_INFO] = 0x5c;
    block[ALGO_MD_MSG17 + 15] = 0x17;

    auto b = ap_algo_md::Block::from_bytes(block);
    ASSERT_TRUE(b.has_value());
    ap_algo_md::StatRecord s = b->stat(1);
    EXPECT_DOUBLE_EQ(s.plane_mean(5), 200.5);
    EXPECT_EQ(s.plane[2][1023], 1023u);
    EXPECT_EQ(s.green_sum[1], 77u);
    EXPECT_EQ(s.rgb_hist[2][63], 5u);
    EXPECT_EQ(s.ae_hist[255], 9u);
    EXPECT_EQ(s.ae_block[511], 10u);
    EXPECT_EQ(s.ae_ext[0], 11u);
    // The pair is low word first: 0x12 << 32 | 0x89abcdef gives 0x1289abcdef.
    EXPECT_EQ(s.af_focus[8], 0x1289abcdefull);
    EXPECT_EQ(s.af_window[4], 13u);
    EXPECT_EQ(s.af_area_a[0], 14u);
    EXPECT_EQ(s.af_area_b[31], 15u);
    EXPECT_EQ(b->stat(0).plane_mean(5), 0.0);
    EXPECT_EQ(b->ae_word(ALGO_PT_AE_EXPO_US), 33333u);
    EXPECT_EQ(b->wb_gains()[2], 1921);
    EXPECT_EQ(b->common_info().at(0), 0x5c);
    EXPECT_EQ(b->msg17_record().at(15), 0x17);

    // One byte short of ALGO_MD_BYTES must give an empty optional, not a partly readable block.
    block.pop_back();
    EXPECT_FALSE(ap_algo_md::Block::from_bytes(block).has_value());
}

}  // namespace
