// Statistics computations on their own: block divisors, parse, merge of a
// split frame, the AWB block grid and the default configuration.
#include "algo/stats/stat3a_calc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/core/core_fakes.h"

namespace {

// Builds the few configuration fields the divisors depend on. The horizontal end is exclusive and
// the vertical end inclusive, so a 4000 x 3000 window is written 0, 4000, 0, 2999.
stat3a_cfg_t entry(uint32_t x0, uint32_t x1_excl, uint32_t y0, uint32_t y1_incl, uint32_t bw, uint32_t bh)
{
    stat3a_cfg_t e;
    memset(&e, 0, sizeof(e));
    e.ae.win_start = x0;
    e.ae.win_end = x1_excl;
    e.crop.y_start = y0;
    e.crop.y_end = y1_incl;
    e.ae.block.block_width = bw;
    e.ae.block.block_height = bh;
    return e;
}

// A divisor is a block's area over four. The last column and row take what the other 31 leave:
// 4000 - 31 x 124 = 156 and 3000 - 31 x 92 = 148, so the corner is 156 x 148 / 4 = 5772. Where 31
// blocks already exceed the window, as with 100 pixels, the remainder counts as 0 instead of
// wrapping. One-pixel blocks give 1 / 4, which truncates to 0.
TEST(Stat3aCalc, BlockDivisorsByKindOfBlock)
{
    struct {
        const char *name;
        stat3a_cfg_t e;
        stat3a_div_t want;
    } cases[] = {
        {"4000 x 3000, 124 x 92", entry(0, 4000, 0, 2999, 124, 92), {2852, 3588, 4588, 5772}},
        {"window off the origin", entry(100, 4100, 8, 3007, 124, 92), {2852, 3588, 4588, 5772}},
        // Only the corner has an area then: the whole window.
        {"block sizes not set yet", entry(0, 4000, 0, 2999, 0, 0), {0, 0, 0, 3000000}},
        {"blocks of one pixel", entry(0, 32, 0, 31, 1, 1), {0, 0, 0, 0}},
        {"window narrower than the grid", entry(0, 100, 0, 2999, 124, 92), {2852, 0, 4588, 0}},
        {"nothing configured", entry(0, 0, 0, 0, 0, 0), {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        stat3a_div_t d;
        stat3a_block_divisors(&c.e, 32, &d);
        EXPECT_EQ(d.interior, c.want.interior) << c.name;
        EXPECT_EQ(d.last_col, c.want.last_col) << c.name;
        EXPECT_EQ(d.last_row, c.want.last_row) << c.name;
        EXPECT_EQ(d.corner, c.want.corner) << c.name;
    }
    // Four distinct values tell which divisor was picked. The arguments are row, column and number
    // of columns: column 15 is the last one only when a pipe has 16 columns, as in a split frame.
    stat3a_div_t d = {1, 2, 3, 4};
    EXPECT_EQ(stat3a_block_divisor(&d, 0, 0, 32), 1u);
    EXPECT_EQ(stat3a_block_divisor(&d, 30, 31, 32), 2u);
    EXPECT_EQ(stat3a_block_divisor(&d, 31, 30, 32), 3u);
    EXPECT_EQ(stat3a_block_divisor(&d, 31, 31, 32), 4u);
    EXPECT_EQ(stat3a_block_divisor(&d, 5, 15, 16), 2u);
}

TEST(Stat3aCalc, SplitFrameDivisorsTakePipeOneBlocksAndEachPipesLastColumn)
{
    // Pipe 1: 2000 wide (16 x 124 = 1984, last 140), 3000 high; pipe 2: 2016
    // wide with its own block height, which only its last column uses.
    stat3a_cfg_t e1 = entry(0, 2000, 0, 2999, 124, 92);
    stat3a_cfg_t e2 = entry(0, 2016, 0, 2999, 124, 88);
    stat3a_div_t d[2];
    stat3a_split_divisors(&e1, &e2, d);
    EXPECT_EQ(d[0].interior, 124u * 92 / 4);
    EXPECT_EQ(d[0].last_col, 140u * 92 / 4);
    EXPECT_EQ(d[0].last_row, 124u * 148 / 4);
    EXPECT_EQ(d[0].corner, 140u * 148 / 4);
    // Pipe 2's interior blocks use pipe 1's 124 x 92, not its own 88 rows.
    EXPECT_EQ(d[1].interior, 124u * 92 / 4);
    EXPECT_EQ(d[1].last_col, 156u * 88 / 4);
    EXPECT_EQ(d[1].last_row, 124u * 148 / 4);
    // The height of 148 comes from pipe 1's blocks, 3000 - 31 x 92; pipe 2's own height of 88
    // would have left 272. The width is pipe 2's: 2016 - 15 x 124 = 156.
    EXPECT_EQ(d[1].corner, 156u * 148 / 4);
}

// Little-endian word writer over a statistics buffer.
struct buffer {
    std::vector<uint8_t> b = std::vector<uint8_t>(STAT3A_BUFFER_SIZE, 0);
    // Offsets are in bytes. memcpy avoids any alignment demand, but the index is not checked, so
    // the offset plus four has to stay within STAT3A_BUFFER_SIZE.
    void put(uint32_t off, uint32_t v) { memcpy(&b[off], &v, 4); }
    uint32_t get(uint32_t off) const
    {
        uint32_t v;
        memcpy(&v, &b[off], 4);
        return v;
    }
};

// Fills a whole-frame buffer with values that encode their own position, so a word read from the
// wrong offset is noticed. The sections follow each other without gaps: 1024 records of 24 bytes
// end at 24576, 195 words more at 25356, 1056 words more at 29580, nine focus entries of 12 bytes
// at 29688 and the two area tables at 29944.
TEST(Stat3aCalc, ParseOnePipe)
{
    buffer buf;
    for (uint32_t i = 0; i < 1024; i++) {
        for (uint32_t k = 0; k < 5; k++) {
            buf.put(24 * i + 4 * k, 10 * i + k);
        }
        buf.put(24 * i + 20, 2852 * 7 + 5);  // mean 7 for an interior block
    }
    for (uint32_t w = 0; w < 3 + 192; w++) {
        buf.put(24576 + 4 * w, 0x1000 + w);
    }
    for (uint32_t w = 0; w < 256 + 512 + 288; w++) {
        buf.put(25356 + 4 * w, 0x2000 + w);
    }
    for (uint32_t k = 0; k < 9; k++) {
        buf.put(29580 + 12 * k, 0xA0 + k);
        buf.put(29580 + 12 * k + 4, 0xB0 + k);
        buf.put(29580 + 12 * k + 8, 0xC0 + k);
    }
    for (uint32_t w = 0; w < 32; w++) {
        buf.put(29688 + 4 * w, 0xAA00 + w);
        buf.put(29816 + 4 * w, 0xBB00 + w);
    }
    // The corner divisor is zero on purpose, to reach the case where a block has no area and its
    // mean must read 0 instead of dividing by zero.
    stat3a_div_t d = {2852, 3588, 4588, 0};
    auto out = std::make_unique<stat3a_parsed_t>();
    // The pattern lets the reserved words be checked as untouched at the end, and a field the
    // parse forgot would show it too.
    memset(out.get(), 0x5a, sizeof(*out));
    stat3a_parse_buffer(buf.b.data(), &d, out.get());

    EXPECT_EQ(out->awb_plane[0][0], 0u);
    // The parse turns records into planes: word k of record i goes to plane k at index i, so
    // record 33 gives 10 x 33 + 4 = 334.
    EXPECT_EQ(out->awb_plane[4][33], 334u);
    EXPECT_EQ(out->awb_plane[5][0], 7u);
    // All blocks carry the same sum, 19969, and only the divisor differs: 19969 / 2852 is 7, /
    // 3588 is 5 and / 4588 is 4, rounded down. Index 31 ends the first row and 32 x 31 starts the
    // last one.
    EXPECT_EQ(out->awb_plane[5][31], (2852u * 7 + 5) / 3588);   // last column
    EXPECT_EQ(out->awb_plane[5][32 * 31], (2852u * 7 + 5) / 4588);  // last row
    EXPECT_EQ(out->awb_plane[5][1023], 0u);  // corner without area
    EXPECT_EQ(out->green_sum[2], 0x1002u);
    // The histogram's last bin: three green sums come first, then three tables of 64 bins, so this
    // is word 3 + 191 of the section.
    EXPECT_EQ(out->rgb_hist[2][63], 0x1000u + 3 + 191);
    EXPECT_EQ(out->ae_hist[0], 0x2000u);
    EXPECT_EQ(out->ae_block[511], 0x2000u + 256 + 511);
    EXPECT_EQ(out->ae_ext[287], 0x2000u + 256 + 512 + 287);
    EXPECT_EQ(out->af_fv[8].lo, 0xA8u);
    EXPECT_EQ(out->af_fv[8].hi, 0xB8u);
    EXPECT_EQ(out->af_win[8], 0xC8u);
    EXPECT_EQ(out->af_area_a[31], 0xAA1Fu);
    EXPECT_EQ(out->af_area_b[0], 0xBB00u);
    // Bytes the parse does not write.
    EXPECT_EQ(out->reserved0, 0x5a5a5a5au);
    EXPECT_EQ(out->reserved1, 0x5a5a5a5au);
}

// Both pipes' buffers of a split frame. Each holds 16 of the 32 columns, so it has 512 records
// instead of 1024 and its later sections start earlier: 12288, 14092, 15116 and 16268. The values
// depend on the pipe s, so joined data shows which pipe it came from and summed data shows that
// both were added.
struct split_frame {
    buffer p[2];
    split_frame()
    {
        for (uint32_t s = 0; s < 2; s++) {
            for (uint32_t i = 0; i < 512; i++) {
                for (uint32_t k = 0; k < 5; k++) {
                    p[s].put(24 * i + 4 * k, 100000 * s + 10 * i + k);
                }
                // The sums are 4000 and 8000, which the test divisors 4 and 8 both bring to 1000.
                // Swapping the divisors would give 500 and 2000.
                p[s].put(24 * i + 20, 1000 * (s + 1) * 4);
            }
            for (uint32_t w = 0; w < 3 + 192 + 256; w++) {
                p[s].put(12288 + 4 * w, w + s);
            }
            for (uint32_t w = 0; w < 256; w++) {
                p[s].put(14092 + 4 * w, 0x10000 * (s + 1) + w);
            }
            for (uint32_t w = 0; w < 288; w++) {
                p[s].put(15116 + 4 * w, 3 * w + s);
            }
            for (uint32_t k = 0; k < 9; k++) {
                // Pipe 1's low words sit just below the 32-bit limit, so adding pipe 2's 0x20 has
                // to carry into the high word.
                p[s].put(16268 + 12 * k, s == 0 ? 0xFFFFFFF0u + k : 0x20);
                p[s].put(16268 + 12 * k + 4, 5 + s);
                p[s].put(16268 + 12 * k + 8, 100 + s);
            }
            for (uint32_t w = 0; w < 32; w++) {
                p[s].put(16268 + 108 + 4 * w, 1 + s);
                p[s].put(16268 + 236 + 4 * w, 10 + s);
            }
        }
    }
};

// Block data is joined side by side, while histograms, extra AE words and focus values are added.
// Each expected sum is the same word from both pipes, for example 30 + 31 = 61 for the extra AE
// word 10.
TEST(Stat3aCalc, MergeJoinsColumnsAndSumsWithCarry)
{
    split_frame f;
    stat3a_div_t d[2] = {{4, 4, 4, 4}, {8, 8, 8, 8}};
    auto scratch = std::make_unique<stat3a_parsed_t[]>(2);
    auto out = std::make_unique<stat3a_parsed_t>();
    ASSERT_EQ(stat3a_merge_buffers(f.p[0].b.data(), f.p[1].b.data(), d, scratch.get(), out.get()), 0);

    // Row 3: columns 0-15 from pipe 1's records 48-63, 16-31 from pipe 2's.
    EXPECT_EQ(out->awb_plane[1][32 * 3 + 0], 10u * 48 + 1);
    EXPECT_EQ(out->awb_plane[1][32 * 3 + 15], 10u * 63 + 1);
    EXPECT_EQ(out->awb_plane[1][32 * 3 + 16], 100000u + 10 * 48 + 1);
    EXPECT_EQ(out->awb_plane[5][0], 1000u);
    EXPECT_EQ(out->awb_plane[5][31], 1000u);
    // The block sums were divided in the buffers themselves.
    EXPECT_EQ(f.p[0].get(20), 1000u);
    EXPECT_EQ(f.p[1].get(20), 1000u);
    EXPECT_EQ(out->green_sum[0], 1u);
    // The first bin is word 3 of the section, 3 in pipe 1 and 4 in pipe 2. The AE histogram begins
    // at word 195 after the same pattern.
    EXPECT_EQ(out->rgb_hist[0][0], 2u * 3 + 1);
    EXPECT_EQ(out->ae_hist[0], 2u * 195 + 1);
    // AE block row 2: pipe 1's sixteen words, then pipe 2's.
    EXPECT_EQ(out->ae_block[64 + 0], 0x10000u + 32);
    EXPECT_EQ(out->ae_block[64 + 16], 0x20000u + 32);
    EXPECT_EQ(out->ae_ext[10], 61u);
    // 0xFFFFFFF0 + k + 0x20 carries into the high word.
    EXPECT_EQ(out->af_fv[0].lo, 0x10u);
    // High words 5 and 6 plus the carry from the low words.
    EXPECT_EQ(out->af_fv[0].hi, 12u);
    EXPECT_EQ(out->af_win[0], 201u);
    EXPECT_EQ(out->af_area_a[0], 3u);
    EXPECT_EQ(out->af_area_b[31], 21u);
}

// A merge that cannot get its scratch records must fail before it changes anything. The previous
// record stays readable and the block sums in the buffers are not yet divided, so both are
// checked.
TEST(Stat3aCalc, MergeWithoutScratchKeepsThePreviousRecord)
{
    split_frame f;
    stat3a_div_t d[2] = {{4, 4, 4, 4}, {8, 8, 8, 8}};
    auto out = std::make_unique<stat3a_parsed_t>();
    memset(out.get(), 0x33, sizeof(*out));
    EXPECT_EQ(stat3a_merge_buffers(f.p[0].b.data(), f.p[1].b.data(), d, nullptr, out.get()), -1);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(out.get());
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(*out), [](uint8_t v) { return v == 0x33; }));
    EXPECT_EQ(f.p[0].get(20), 4000u);  // buffers untouched too
}

TEST(Stat3aCalc, GarbageBuffersStayInsideTheRecord)
{
    // All ones with no block sizes set (every divisor 0), then with the
    // largest divisors: the mean plane reads 0 or the quotient, nothing traps.
    auto out = std::make_unique<stat3a_parsed_t>();
    buffer ff;
    std::fill(ff.b.begin(), ff.b.end(), 0xFF);
    stat3a_div_t zero = {0, 0, 0, 0};
    stat3a_parse_buffer(ff.b.data(), &zero, out.get());
    EXPECT_EQ(out->awb_plane[5][500], 0u);
    EXPECT_EQ(out->awb_plane[0][500], 0xFFFFFFFFu);
    // Block sizes this large make the area overflow 32 bits. The divisor has to stop at
    // 0xFFFFFFFF, so that the all-ones sum divides to 1; a wrapped product would give some other
    // mean.
    stat3a_cfg_t huge = entry(0, 0xFFFFFFFFu, 0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    stat3a_div_t d;
    stat3a_block_divisors(&huge, 32, &d);
    EXPECT_EQ(d.interior, 0xFFFFFFFFu);
    stat3a_parse_buffer(ff.b.data(), &d, out.get());
    EXPECT_EQ(out->awb_plane[5][0], 1u);
    // The merge writes divided sums back into its inputs, so each pipe gets a buffer of its own.
    buffer ff2 = ff;
    auto scratch = std::make_unique<stat3a_parsed_t[]>(2);
    stat3a_div_t dz[2] = {zero, zero};
    EXPECT_EQ(stat3a_merge_buffers(ff.b.data(), ff2.b.data(), dz, scratch.get(), out.get()), 0);
    EXPECT_EQ(out->awb_plane[5][17], 0u);
    // Each low word pair adds up to 0x1FFFFFFFE: 0xFFFFFFFE stays and 1 is carried. The high words
    // with that carry make 0x1FFFFFFFF, of which 0xFFFFFFFF is kept.
    EXPECT_EQ(out->af_fv[3].lo, 0xFFFFFFFEu);
    EXPECT_EQ(out->af_fv[3].hi, 0xFFFFFFFFu);  // wraps past 64 bits like the hardware sum
}

// Describes how a frame is cut. The widths include the margins, which are listed as left and right
// of stripe 0, then left and right of stripe 1. The copy has no bound of its own, so the list must
// not be longer than the overlap array.
algo_stripe_t stripe(uint32_t n, uint32_t fw, uint32_t fh, uint16_t w0 = 0, uint16_t w1 = 0,
                     std::initializer_list<uint16_t> margins = {0, 0, 0, 0})
{
    algo_stripe_t s;
    memset(&s, 0, sizeof(s));
    s.stripe_num = n;
    s.full_width = fw;
    s.full_height = fh;
    s.width[0] = w0;
    s.width[1] = w1;
    std::copy(margins.begin(), margins.end(), s.overlap);
    return s;
}

// The grid gives each column's width and each row's height, with the remainder in the last one.
// With two stripes each half has 16 columns and its own remainder: 2064 - 64 = 2000 usable pixels
// less 15 x 124 leaves 140 for columns 15 and 31.
TEST(Stat3aCalc, BlockGrid)
{
    stat3a_grid_t g;
    algo_stripe_t one = stripe(1, 4000, 3000);
    ASSERT_TRUE(stat3a_grid_compute(&one, &g));
    EXPECT_EQ(g.col_width[0], 124u);
    EXPECT_EQ(g.col_width[30], 124u);
    EXPECT_EQ(g.col_width[31], 156u);
    EXPECT_EQ(g.row_height[0], 92u);
    EXPECT_EQ(g.row_height[31], 148u);

    algo_stripe_t two = stripe(2, 4000, 3000, 2064, 2064, {0, 64, 64, 0});
    ASSERT_TRUE(stat3a_grid_compute(&two, &g));
    EXPECT_EQ(g.col_width[0], 124u);
    EXPECT_EQ(g.col_width[15], 2000u - 15 * 124);
    EXPECT_EQ(g.col_width[16], 124u);
    EXPECT_EQ(g.col_width[31], 140u);
    EXPECT_EQ(g.row_height[31], 148u);

    stat3a_grid_t before = g;
    // A stripe count other than one or two is refused, and the caller's grid must stay byte for
    // byte as it was.
    algo_stripe_t three = stripe(3, 640, 480);
    EXPECT_FALSE(stat3a_grid_compute(&three, &g));
    EXPECT_EQ(memcmp(&g, &before, sizeof(g)), 0);

    // Margins wider than the stripe: an empty half, never a wrapped width.
    algo_stripe_t bad = stripe(2, 4000, 3000, 50, 2064, {40, 40, 64, 0});
    ASSERT_TRUE(stat3a_grid_compute(&bad, &g));
    // Margins of 40 + 40 exceed the 50-pixel stripe. Unsigned subtraction would give a huge width,
    // so the usable part is taken as 0.
    EXPECT_EQ(g.col_width[15], 0u);
}

// Records the AE setters' calls; a setter may be made to fail.
struct setter_log {
    static std::vector<std::string> calls;
    static int fail_block;
    static statistics_rect rect;
    // Logs the pipe selection of the environment it is handed, which shows what the default fill
    // passes on, and returns the result the test has chosen.
    static int set_block(const stat3a_env_t *env, cfg_tab_t *)
    {
        calls.push_back("block sel " + std::to_string(env->pipe_selection));
        return fail_block;
    }
    static int set_window(const stat3a_env_t *, cfg_tab_t *, const statistics_rect *r)
    {
        calls.push_back("window");
        rect = *r;
        return 0;
    }
    // Fails on every call, so a test in which the region setter runs must see exactly one logged
    // failure from it.
    static int set_roi(const stat3a_env_t *env, cfg_tab_t *)
    {
        calls.push_back("roi overlap " + std::to_string(env->fe_stripe.overlap));
        return -1;
    }
};
std::vector<std::string> setter_log::calls;
int setter_log::fail_block;
statistics_rect setter_log::rect;
// The setters are passed as plain function pointers, which is why the log's functions and data are
// static. That state outlives a test, so the fixture has to reset it.
const stat3a_ae_setters_t fake_setters = {setter_log::set_block, setter_log::set_window, setter_log::set_roi};

// Resets the fakes, the call log and the configuration table before each test. With a zeroed
// table, a control of 0 afterwards means that the pipe was not filled, and the count of log lines
// belongs to this test alone.
class Stat3aDefault : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        setter_log::calls.clear();
        setter_log::fail_block = 0;
        tab.reset(new cfg_tab_t);
        memset(tab.get(), 0, sizeof(cfg_tab_t));
    }
    stat3a_cfg_t &pipe(int p) { return tab->fe_cfg[p].stat3a_cfg; }
    std::unique_ptr<cfg_tab_t> tab;
};

// Selection 2 is the bit of the second pipe, so only index 1 is filled. The expected windows
// follow from the frame size: the focus histogram takes the centre third, 4000 / 3 = 1333 and 3000
// / 3 = 1000, and focus window 8 the centre fifth, starting at 1600 and 800 wide.
TEST_F(Stat3aDefault, OneStripeSelectedPipeOnly)
{
    algo_stripe_t s = stripe(1, 4000, 3000);
    setter_log::fail_block = -1;
    EXPECT_EQ(stat3a_cfg_default_fill(2, &s, tab.get(), &fake_setters), 0);
    const stat3a_cfg_t &c = pipe(1);
    EXPECT_EQ(c.control, 3);
    EXPECT_EQ(c.crop.to_use, 1);
    EXPECT_EQ(c.crop.x_end, 3999u);
    EXPECT_EQ(c.crop.y_end, 2999u);
    EXPECT_EQ(c.af.param.square_en, 1);
    EXPECT_EQ(c.af.param.hist_shift, 7);
    EXPECT_EQ(c.af.fv_coef.coef[16], 448);
    EXPECT_EQ(c.af.hist.x, 1333);
    EXPECT_EQ(c.af.hist.height, 1000);
    EXPECT_EQ(c.af.fw.x[8], 1600u);
    EXPECT_EQ(c.af.fw.width[0], 800u);
    EXPECT_EQ(c.af.fw.y[4], 1200u);
    EXPECT_EQ(c.af.fw.height[8], 600u);
    EXPECT_EQ(c.ae.thd_low, 224u);
    EXPECT_EQ(c.ae.thd_high, 3520u);
    EXPECT_EQ(c.ae.roi.x[1], 908u);
    EXPECT_EQ(c.ae.roi.y[4], 342u);
    EXPECT_EQ(c.ae.roi.size[4][0], 130u);
    EXPECT_EQ(c.ae.roi.size[4][1], 96u);
    EXPECT_EQ(c.awb.color_min, 128);
    EXPECT_EQ(c.awb.color_max, 3840);
    EXPECT_EQ(c.awb.gray.kb[1][0], 0x3fe4);
    EXPECT_EQ(c.awb.green.value[5], 35);
    EXPECT_EQ(c.awb.green_luma_min, 160);
    EXPECT_EQ(c.awb.green_luma_max, 1440);
    EXPECT_EQ(c.awb.rgb_hist_min, 2496);
    // The three luma weights must add up to 256, so changing one of them means adjusting another.
    EXPECT_EQ(c.awb.luma.coef[0] + c.awb.luma.coef[1] + c.awb.luma.coef[2], 256);
    EXPECT_EQ(pipe(0).control, 0);  // not selected
    // The order matters here as well as the set: block sizes first, then the window. With one
    // stripe the region setter is not called.
    EXPECT_EQ(setter_log::calls, (std::vector<std::string>{"block sel 2", "window"}));
    // The window handed to the setter ends at 4000 and 3000, exclusive, while the crop above ends
    // at 3999 and 2999, inclusive.
    EXPECT_EQ(setter_log::rect.bottom_x, 4000);
    EXPECT_EQ(setter_log::rect.bottom_y, 3000);
    // The failed block setter is logged and the default goes on.
    ASSERT_EQ(core_fakes::lines().size(), 1u);
    // The log quotes the failing call as source text, so renaming the setter or its arguments in
    // the module changes this line.
    EXPECT_NE(core_fakes::lines()[0].find("'stat3a_ae_set_block(&inst_ctx->env[state], config_table)' failed"),
              std::string::npos);
}

// With two stripes both pipes are filled although the selection passed in is 1, and the
// environment given to the setters says 3. The crops leave out the margins: 0 to 1999 in stripe 0,
// and 64 to 2063 in stripe 1, whose left margin is 64.
TEST_F(Stat3aDefault, TwoStripesBothPipes)
{
    algo_stripe_t s = stripe(2, 4000, 3000, 2064, 2064, {0, 64, 64, 0});
    EXPECT_EQ(stat3a_cfg_default_fill(1, &s, tab.get(), &fake_setters), 0);
    EXPECT_EQ(pipe(0).crop.x_start, 0u);
    EXPECT_EQ(pipe(0).crop.x_end, 1999u);
    EXPECT_EQ(pipe(1).crop.x_start, 64u);
    EXPECT_EQ(pipe(1).crop.x_end, 2063u);
    // Centre fifth: 1599..2400; stripe 0 holds up to 2064.
    EXPECT_EQ(pipe(0).af.hist.x, 1599);
    EXPECT_EQ(pipe(0).af.hist.width, 2064 - 1600);
    EXPECT_EQ(pipe(0).af.hist.y, 1200);
    EXPECT_EQ(pipe(1).af.hist.x, 0);
    // The two parts, 464 and 336, add up to the full 800 pixels of the centre fifth.
    EXPECT_EQ(pipe(1).af.hist.width, 2400 - 2064);
    EXPECT_EQ(pipe(0).af.fw.x[3], 1599u);
    EXPECT_EQ(pipe(0).af.fw.width[3], 464u);
    EXPECT_EQ(pipe(0).af.fw.y[3], 1199u);
    EXPECT_EQ(pipe(1).af.fw.width[8], 336u);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(pipe(p).control, 3);
        EXPECT_EQ(pipe(p).ae.block.to_use, 1u);
        EXPECT_EQ(pipe(p).ae.thd_high, 3520u);
        EXPECT_EQ(pipe(p).awb.pregain_bg, 1024);
    }
    // The region setter runs only for two stripes, after the other two. The overlap it sees is the
    // sum of both inner margins, 64 + 64.
    EXPECT_EQ(setter_log::calls, (std::vector<std::string>{"block sel 3", "window", "roi overlap 128"}));
    ASSERT_EQ(core_fakes::lines().size(), 1u);
    EXPECT_NE(core_fakes::lines()[0].find("'stat3a_ae_set_roi(&inst_ctx->env[state], config_table)' failed"),
              std::string::npos);
}

// A stripe count of 0 is accepted with result 0, but no setter runs and the zeroed table stays as
// it was. A caller cannot tell from the return value that nothing was configured.
TEST_F(Stat3aDefault, OtherStripeCountsWriteNothing)
{
    algo_stripe_t s = stripe(0, 4000, 3000);
    EXPECT_EQ(stat3a_cfg_default_fill(3, &s, tab.get(), &fake_setters), 0);
    EXPECT_TRUE(setter_log::calls.empty());
    EXPECT_EQ(pipe(0).control, 0);
    EXPECT_EQ(pipe(1).crop.to_use, 0);
}

}  // namespace
