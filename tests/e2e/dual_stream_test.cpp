// Streams of the IMX286 dual module in the two-pipe dual flow, both cameras
// previewing, with the dataflow's own switches turned at run time.
#include <string>

#include "e2e/dual_fixture.h"

namespace {

class DualStream : public DualBoot {
protected:
    // n frames of both cameras, each answer through its camera's checker.
    void stream(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++)
            ASSERT_TRUE(dual_frame(next_frame_++));
    }
};

}  // namespace

// With temporal noise reduction switched on, camera 0 reads its history back
// from the third frame on (compressed, at the size its back end measured);
// camera 2's back end has no history block. Every preview of both cameras is
// finished, each once.
TEST_F(DualStream, NoiseReductionHistoryKeepsBothCamerasServed)
{
    stream(2);
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, 5, {1})), 0x18));
    stream(8);
    for (unsigned k = 0; k < 2; k++) {
        SCOPED_TRACE("camera " + std::to_string(CAMS[k]));
        EXPECT_TRUE(checkers[k].faults().empty()) << checkers[k].summary();
        EXPECT_EQ(10u, checkers[k].by_status(0));
    }
}

// A back end's read port ends its frame before the back end's last output is
// written: camera 2's R1_2 end (event 0x8000000, counted on back-end list 1)
// finds its frame's blob still in the work list, as camera 0's R1_1 end does.
// Neither back end reports an end of frame without a blob, and every preview
// is still answered.
TEST_F(DualStream, ReadPortEndsComeWhileTheirBlobIsInTheWorkList)
{
    clear_fw_log();
    stream(12);
    EXPECT_EQ(0u, log_count("no blob in")) << fw_log();
    for (unsigned k = 0; k < 2; k++) {
        SCOPED_TRACE("camera " + std::to_string(CAMS[k]));
        EXPECT_TRUE(checkers[k].faults().empty()) << checkers[k].summary();
        EXPECT_EQ(12u, checkers[k].by_status(0));
    }
}
