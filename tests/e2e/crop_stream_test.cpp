// A crop (zoom) sent while the camera streams: the front end takes the new
// window from a later frame on, and every preview before, during and after
// the change is answered with its own frame, in order, none lost or twice.
#include "e2e/stream_fixture.h"

#include <vector>

#include "sim/run.h"

namespace {

constexpr uint32_t CROP_REGION = 23;

class CropStream : public StreamBoot {
protected:
    // Streams n previews at the frame rate, six at most outstanding.
    void stream(uint32_t n)
    {
        std::vector<uint32_t> ids;
        uint32_t next = 0;
        for (uint32_t k = 0; k < n; k++, frame_++) {
            if (ids.size() - next == 6)
                ASSERT_TRUE(answered(ids[next++]));
            ids.push_back(send_preview(frame_, (frame_ - 1) % SLOTS));
            sim_run_for(FRAME_NS);
        }
        while (next < ids.size())
            ASSERT_TRUE(answered(ids[next++])) << "request " << next;
    }
    uint32_t frame_ = 1;
};

}  // namespace

// Zooms in and back out on the 3264 x 2448 readout: a centred 2x window, a
// band without the top and bottom rows, an off-centre window at the
// readout's corner, the whole readout again.
TEST_F(CropStream, EveryPreviewAroundEachCropChangeIsItsOwnFrame)
{
    const std::vector<std::vector<uint32_t>> crops = {
        {816, 612, 1632, 1224}, {0, 120, 3264, 2208}, {1632, 1224, 1632, 1224}, {0, 0, 3264, 2448}};
    constexpr uint32_t PER_CROP = 5;
    stream(PER_CROP);
    for (const std::vector<uint32_t> &c : crops) {
        SCOPED_TRACE(testing::Message() << "crop " << c[0] << ", " << c[1] << ", " << c[2] << "x" << c[3]);
        ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, CROP_REGION, c)), 0x18));
        stream(PER_CROP);
    }
    const uint32_t n = PER_CROP * uint32_t(crops.size() + 1);
    EXPECT_EQ(n, checker.by_status(0));
    EXPECT_EQ(n, checker.frames_read());
    EXPECT_EQ(0u, checker.lost());
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
}
