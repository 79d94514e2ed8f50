// The frame merger: setters and getters on its three registers, the first
// take writing the object's mode and peak enable, and refused arguments.
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/frame_merger.h"
#include "sim/isp/isp_regs.h"

namespace {

// Spelled out here because the peak level is poked straight into the register; the offsets in the
// traces below count from the same base.
constexpr uint32_t FM_BASE = 0xE8426000u;
using FrameMerger = DriversBoot;

}  // namespace

TEST_F(FrameMerger, SettersMaskToTheirBitsAndRefuseABadMode)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fm_set_mode(&fms[0], 1));
        // Mode 2 is refused before the register is touched, so the trace holds one mode write and
        // the getter still reads 1.
        EXPECT_EQ(-1, fm_set_mode(&fms[0], 2));
        EXPECT_EQ(1u, fm_get_mode(&fms[0]));
        // Only bit 0 is kept: 3 goes into the register as 1.
        fm_peak_enable_set(&fms[0], 3);
        EXPECT_EQ(1u, fm_peak_enable_get(&fms[0]));
    }));
    const std::vector<std::string> expect = {"W ISP_FRAME_MERGER+0x000 = 0x00000001",
                                             "R ISP_FRAME_MERGER+0x000 -> 0x00000001",
                                             "W ISP_FRAME_MERGER+0x004 = 0x00000001",
                                             "R ISP_FRAME_MERGER+0x004 -> 0x00000001"};
    EXPECT_EQ(expect, trace());
    // The setter changes the register alone. The object's own mode stays 0, and that field is what
    // a first take writes.
    EXPECT_EQ(0u, fms[0].mode);
    EXPECT_NE(std::string::npos, log_text().find("> [fm_set_mode]:mode is invalid!\r\n"));
}

TEST_F(FrameMerger, PeakLevelKeepsSixteenBitsAndTheDumpShowsTheWholeWord)
{
    // Bit 16 is set on purpose: the getter cuts 0x12345 to 0x2345, while the dump prints the uncut
    // word.
    sim_isp_reg_poke(FM_BASE + 0x8, 0x12345);
    ASSERT_TRUE(in_task([] {
        uint32_t level = 0;
        EXPECT_EQ(0, fm_peak_level_get(&fms[0], &level));
        EXPECT_EQ(0x2345u, level);
        EXPECT_EQ(-1, fm_peak_level_get(&fms[0], nullptr));
        fms[0].dev.ops->dump(&fms[0].dev);
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("> [fm_peak_level_get]:the peak level is NULL!!\r\n"));
    EXPECT_NE(std::string::npos, log.find("> [fm_dump]: fm 18 debug = 12345\r\n"));
}

TEST_F(FrameMerger, FirstTakeWritesModeAndPeakEnableAndRefusesAModeOutOfRange)
{
    ASSERT_EQ(&fms[0], fm_query(ISP_FRAME_MERGER));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fm_get(&fms[0]));
        // The second take only adds a reference, so the trace still shows a single pair of writes.
        // Two puts balance the two takes.
        EXPECT_EQ(0, fm_get(&fms[0]));
        EXPECT_EQ(0, fm_put(&fms[0]));
        EXPECT_EQ(0, fm_put(&fms[0]));
    }));
    const std::vector<std::string> expect = {"W ISP_FRAME_MERGER+0x000 = 0x00000000",
                                             "W ISP_FRAME_MERGER+0x004 = 0x00000001"};
    EXPECT_EQ(expect, trace());

    clear_trace();
    // With no reference left, the next take opens the device again and meets the bad mode before
    // any write. The object is global, so the mode is put back afterwards.
    fms[0].mode = 2;
    ASSERT_TRUE(in_task([] { EXPECT_NE(0, fm_get(&fms[0])); }));
    fms[0].mode = 0;
    EXPECT_TRUE(trace().empty());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("> [fm_open]:mode is out of range!\r\n"));
    EXPECT_NE(std::string::npos, log.find("'hw_get(&fm->dev)' failed"));
}

TEST_F(FrameMerger, UnregisteringTwiceGivesOneAndRegisteringAgainRestoresIt)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fm_unregister(&fms[0]));
        EXPECT_EQ(1, fm_unregister(&fms[0]));
        EXPECT_EQ(nullptr, fm_query(ISP_FRAME_MERGER));
        EXPECT_EQ(0, fm_register(&fms[0]));
        EXPECT_EQ(1, fm_register(&fms[0]));
    }));
    EXPECT_EQ(&fms[0], fm_query(ISP_FRAME_MERGER));
    std::string log = log_text();
    // The quoted text is the condition that was found true: here the id was already absent, on the
    // next line already present.
    EXPECT_NE(std::string::npos, log.find("'!hw_query_by_id(fm->dev.id)' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL != hw_query_by_id(fm->dev.id)' failed"));
}
