// The frame-buffer compression and decompression family: the entries the
// pipeline control fills, the read-backs and what they refuse.
#include <cstring>

#include "drivers/be_tail_support.h"
#include "drivers/fbcraw.h"
#include "drivers/fbcyuv.h"
#include "drivers/fbdraw.h"
#include "drivers/fbdyuv.h"
#include "msg/hw_modules.h"
#include "sim/isp/fbcd.h"

using namespace be_tail;

namespace {

using Fbcd = DriversBoot;

// The table is read from the first device, but each operation takes the device as an argument. The
// same table therefore serves g_fbcraws[1], whose accesses show up under ISP_FBCRAW_2 in the
// trace.
const fbcraw_ops *craw()
{
    return ops_of<fbcraw_ops>(g_fbcraws[0]);
}
const fbdraw_ops *draw()
{
    return ops_of<fbdraw_ops>(g_fbdraws[0]);
}
const fbcyuv_ops *cyuv()
{
    // The YUV pair has one device of each kind, so there is no index to choose here.
    return ops_of<fbcyuv_ops>(g_fbcyuvs);
}
const fbdyuv_ops *dyuv()
{
    return ops_of<fbdyuv_ops>(g_fbdyuvs);
}

}  // namespace

TEST_F(Fbcd, SixDevicesRegisteredAndHeldByTheHardwareTable)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&g_fbcraws[0], g_hw->fbcraw_dev[0]);
        EXPECT_EQ(&g_fbcraws[1], g_hw->fbcraw_dev[1]);
        EXPECT_EQ(&g_fbdraws[0], g_hw->fbdraw_dev[0]);
        EXPECT_EQ(&g_fbdraws[1], g_hw->fbdraw_dev[1]);
        EXPECT_EQ(&g_fbcyuvs, g_hw->fbcyuv_dev);
        EXPECT_EQ(&g_fbdyuvs, g_hw->fbdyuv_dev);
        EXPECT_STREQ("ISP_FBDRAW_2", g_fbdraws[1].dev.name);
        // Indexes count from 0 while the names count from 1: the device named ISP_FBDRAW_2 has
        // index 1. A null device gives 255, which cannot be mistaken for either index.
        EXPECT_EQ(1, get_fbdraw_idx(&g_fbdraws[1]));
        EXPECT_EQ(255, get_fbcraw_idx(nullptr));
        // The id is already in the device list, so a second registration is refused with 1 and
        // logged.
        EXPECT_EQ(1, fbcyuv_dev_register(&g_fbcyuvs));
    }));
    EXPECT_NE(std::string::npos, log_text().find("> 'NULL != hw_query_by_id(fbcyuv->dev.id)' failed"));
}

// The entries as the pipeline control fills them for a 4000-pixel line
// (bypass 1 - enable for the raw pair, 1 for the YUV pair, then the cfg
// words), applied in turn: each setter one read-modify-write per register.
TEST_F(Fbcd, PipelineEntriesGoldenTrace)
{
    // Sets bits 29-31 and 5-15, which no field written below covers. They must come through both
    // setters: 0xE000FFE0 with 3999 placed at bit 16 gives 0xEF9FFFE0.
    poke(SIM_ISP_FBCRAW_BASE[1] + 0x00, 0xE000FFE0);
    // Each entry holds its own flag, then the bypass group (flag, value), then the config group
    // (flag, words). They are static so that the captureless task lambda can reach them.
    static fbcraw_cfg_t craw_e = {1, {1, 0}, {1, {0, 0, 0, 3999, 32, 70}}};
    static fbdraw_cfg_t draw_e = {1, {1, 1}, {1, {0, 3, 3999}}};
    static fbcyuv_cfg_t cyuv_e = {1, {1, 1}, {1, {3999, 32, 15, 70}}};
    static fbdyuv_cfg_t dyuv_e = {1, {1, 1}, {1, {3999, 0x123456}}};
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, craw()->do_config(&g_fbcraws[1], &craw_e));
        EXPECT_EQ(0, draw()->do_config(&g_fbdraws[1], &draw_e));
        EXPECT_EQ(0, cyuv()->do_config(&g_fbcyuvs, &cyuv_e));
        EXPECT_EQ(0, dyuv()->do_config(&g_fbdyuvs, &dyuv_e));
    }));
    // Within an entry the bypass group goes first, and its register is written even when the value
    // does not change. The config setter then reads back what bypass left: for the raw
    // decompressor 1 | 3 << 2 | 3999 << 16 = 0x0F9F000D. In the YUV compressor's second register,
    // 32 | 15 << 8 | 70 << 16 = 0x00460F20.
    const std::vector<std::string> expect = {
        r("ISP_FBCRAW_2", 0x00, 0xE000FFE0), w("ISP_FBCRAW_2", 0x00, 0xE000FFE0),
        r("ISP_FBCRAW_2", 0x00, 0xE000FFE0), w("ISP_FBCRAW_2", 0x00, 0xEF9FFFE0),   // 3999 = 0xF9F; bits 1-4 0
        r("ISP_FBCRAW_2", 0x04, 0), w("ISP_FBCRAW_2", 0x04, 0x00460020),
        r("ISP_FBDRAW_2", 0x00, 0), w("ISP_FBDRAW_2", 0x00, 0x00000001),
        r("ISP_FBDRAW_2", 0x00, 1), w("ISP_FBDRAW_2", 0x00, 0x0F9F000D),
        r("ISP_FBCYUV_1", 0x00, 0), w("ISP_FBCYUV_1", 0x00, 0x00000001),
        r("ISP_FBCYUV_1", 0x00, 1), w("ISP_FBCYUV_1", 0x00, 0x0F9F0001),
        r("ISP_FBCYUV_1", 0x04, 0), w("ISP_FBCYUV_1", 0x04, 0x00460F20),
        r("ISP_FBDYUV_1", 0x00, 0), w("ISP_FBDYUV_1", 0x00, 0x00000001),
        r("ISP_FBDYUV_1", 0x00, 1), w("ISP_FBDYUV_1", 0x00, 0x0F9F0001),
        r("ISP_FBDYUV_1", 0x08, 0), w("ISP_FBDYUV_1", 0x08, 0x00123456),
    };
    EXPECT_EQ(expect, trace());
    // The flags are unsigned, so the sum is 0 only if do_config cleared each of them after
    // applying its group.
    EXPECT_EQ(0u, craw_e.to_use + craw_e.bypass.to_use + craw_e.config.to_use + dyuv_e.config.to_use);

    // Only the config part flagged: the bypass bit is left alone.
    clear_trace();
    // The entry has to be flagged again because the first run cleared it. With all config words 0,
    // the bypass bit can still read 1 only if the config setter preserves it.
    cyuv_e = {1, {0, 0}, {1, {0, 0, 0, 0}}};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, cyuv()->do_config(&g_fbcyuvs, &cyuv_e)); }));
    EXPECT_EQ(1u, peek(SIM_ISP_FBCYUV_BASE) & 1u);
    // One read and one write for each of the two registers; a bypass step would add another pair.
    EXPECT_EQ(4u, trace().size());
}

// The compressed size is 22 bits; whatever the hardware leaves above them
// is masked. A missing result pointer is refused before the lock.
TEST_F(Fbcd, StreamSizeReadBack)
{
    struct Case {
        uint32_t raw, size;
    };
    // The mask is 0x003FFFFF: 0xFFC00001 has all ten upper bits set and leaves 1, 0x00400000 is
    // just the first bit above the field and leaves 0, and 0x003FFFFF is the largest size that
    // fits.
    static const Case cases[] = {{0x000ABCDE, 0x000ABCDE}, {0xFFC00001, 1}, {0x00400000, 0}, {0x003FFFFF, 0x003FFFFF}};
    for (const Case &c : cases) {
        sim_fbcyuv_set_stream_size(c.raw);
        static uint32_t size;
        // No case expects this value, so a call that answers 0 without storing a size is caught.
        size = 0xDEAD;
        ASSERT_TRUE(in_task([] { EXPECT_EQ(0, cyuv()->get_stream_size(&g_fbcyuvs, &size)); }));
        EXPECT_EQ(c.size, size) << std::hex << c.raw;
    }
    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, cyuv()->get_stream_size(&g_fbcyuvs, nullptr));
        // With both pointers missing, the result pointer is the one reported; the absence of
        // hw_lock in the log below confirms that the lock was never tried.
        EXPECT_EQ(1, cyuv()->get_stream_size(nullptr, nullptr));
        EXPECT_EQ(1, draw()->get_stream_error(&g_fbdraws[0], nullptr));
        EXPECT_EQ(1, dyuv()->get_stream_error(&g_fbdyuvs, nullptr));
    }));
    EXPECT_TRUE(trace().empty());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/FBCYUV_DRV] <fbcyuv_get_stream_size,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == stream_size' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == stream_error' failed"));
    EXPECT_EQ(std::string::npos, log.find("hw_lock"));
}

// The decompressors' error flags: raised by the hardware, read as 0 or 1 and
// cleared alone; the second raw decompressor works at 0xE84E3004.
TEST_F(Fbcd, StreamErrorFlagsReadAndCleared)
{
    // Neighbouring bits are set before the flags are raised: the read must return 1 without them,
    // and the clear must leave them as they were.
    poke(SIM_ISP_FBDRAW_BASE[1] + 0x04, 0xF0);
    poke(SIM_ISP_FBDYUV_BASE + 0x04, 0xA0);
    sim_fbdraw_raise_stream_error(1);
    sim_fbdyuv_raise_stream_error();
    static uint32_t raw_err, yuv_err, raw_after;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, draw()->get_stream_error(&g_fbdraws[1], &raw_err));
        EXPECT_EQ(0, dyuv()->get_stream_error(&g_fbdyuvs, &yuv_err));
        EXPECT_EQ(0, draw()->clear_stream_error(&g_fbdraws[1]));
        EXPECT_EQ(0, dyuv()->clear_stream_error(&g_fbdyuvs));
        EXPECT_EQ(0, draw()->get_stream_error(&g_fbdraws[1], &raw_after));
        EXPECT_EQ(1, draw()->clear_stream_error(nullptr));
    }));
    EXPECT_EQ(1u, raw_err);
    EXPECT_EQ(1u, yuv_err);
    EXPECT_EQ(0u, raw_after);
    EXPECT_EQ(0xF0u, peek(SIM_ISP_FBDRAW_BASE[1] + 0x04));
    EXPECT_EQ(0xA0u, peek(SIM_ISP_FBDYUV_BASE + 0x04));
    // The first raw decompressor's window stays untouched, so neither the index nor the null
    // device in the last clear falls back to it.
    EXPECT_TRUE(trace(SIM_ISP_FBDRAW_BASE[0], 0x1000).empty());
    EXPECT_NE(std::string::npos, log_text().find("[E/FBDRAW_DRV] <fbdraw_clear_stream_error,"));
}

TEST_F(Fbcd, FailuresAndMissingPointers)
{
    static fbcraw_cfg_t e = {1, {1, 1}, {1, {}}};
    static isp_block_dev stray = stray_of(g_fbcraws[0]);
    ASSERT_TRUE(in_task([] {
        // The same entry is used again two calls later, which has work to refuse only because this
        // failure leaves the flags set.
        EXPECT_EQ(-1, craw()->do_config(&stray, &e));
        EXPECT_EQ(1, craw()->do_config(&g_fbcraws[0], nullptr));
        EXPECT_EQ(1, craw()->do_config(nullptr, &e));   // still pending: tried again
        EXPECT_EQ(1, craw()->set_config(&g_fbcraws[0], nullptr));
    }));
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.bypass.to_use);
    EXPECT_EQ(1u, e.config.to_use);
    EXPECT_TRUE(trace().empty());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("<fbcraw_set_bypass,"));
    EXPECT_NE(std::string::npos, log.find("'fbcraw_set_bypass(dev, config_table->bypass.bypass)' failed"));
}

// The YUV pair reads its fixed block even without a device; the raw pair
// needs one to pick its pipe.
TEST_F(Fbcd, DumpsAtLevelI)
{
    // This value should reappear in the dump as the register at offset 8.
    sim_fbcyuv_set_stream_size(0x42);
    ASSERT_TRUE(in_task([] {
        g_fbcyuvs.dev.ops->dump(nullptr);
        g_fbcraws[0].dev.ops->dump(nullptr);
        g_fbdraws[1].dev.ops->dump(&g_fbdraws[1].dev);
    }));
    std::string log = log_text();
    // The whole list is compared, so an extra or missing line fails too. END_NUM is the index of
    // the last register: 2 for the three at offsets 0, 4 and 8.
    const std::vector<std::string> yuv = {"START_NUM                          0", "END_NUM                            2",
                                          "SUB_FRAME_INDEX                    0", "1    000000    00000000",
                                          "1    000004    00000000", "1    000008    00000042",
                                          "1    FFFFFE    00000000"};
    EXPECT_EQ(yuv, messages(log, "I/FBCYUV_DRV"));
    EXPECT_TRUE(messages(log, "I/FBCRAW_DRV").empty());
    EXPECT_NE(std::string::npos, log.find("[E/FBCRAW_DRV] <fbcraw_dump,"));
    // Three header lines, two registers and the closing FFFFFE line, in the same layout as the YUV
    // dump above.
    EXPECT_EQ(3u + 2u + 1u, messages(log, "I/FBDRAW_DRV").size());
}
