// Requests of the less travelled kinds from the application processor on a
// streaming camera: each is answered once and every pool block comes back,
// so that the camera's region can be given back after its release.
#include "e2e/stream_fixture.h"

#include <cstring>

#include "dataflow/dataflow.h"
#include "sim/run.h"

namespace {

constexpr uint32_t SET_M_DF_FLAG = 2;
constexpr uint32_t JPG_IN = 0, JPG_OUT = 5;
constexpr uint32_t JPEG_W = 640, JPEG_H = 480, YUV420 = 5;

class RequestKinds : public StreamBoot {
protected:
    // The two-stripe dataflow (forced) with raw-to-YUV capture and JPEG
    // streams beside the preview.
    void two_stripe_use_case()
    {
        ASSERT_EQ(0, s32(ext_set(0, SET_M_DF_FLAG, 1), 0x18));
        std::array<ap::cmd::Stream, 10> streams{};
        streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        streams[CAP] = {0, 3264, 2448, 3264, 5};
        streams[RAW_IN] = {0, 3264, 2448, 3264 * 2, 0};
        streams[JPG_IN] = {0, JPEG_W, JPEG_H, JPEG_W, YUV420};
        streams[JPG_OUT] = {0, JPEG_W, JPEG_H, JPEG_W, 0};
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "m1")), 0x14));
        ASSERT_EQ(uint32_t(DF_M1), uint32_t(df_priv()->type));
    }
    // Releases the camera and gives its region back: the unmap status.
    int32_t release_and_unmap()
    {
        ask(ap::cmd::release_camera(0));
        return s32(ask(ap::cmd::unmap_buffer(REGION)), 0x14);
    }
};

}  // namespace

// A JPEG job that also names a raw input buffer, on the two-stripe dataflow:
// one job, answered, nothing kept; more of them run through every offline slot.
TEST_F(RequestKinds, JpegJobWithARawInputOnTwoStripesIsAnsweredAndKeepsNothing)
{
    two_stripe_use_case();
    memset(ap_frames(big_buf(0)), 0x80, JPEG_W * JPEG_H * 3 / 2);
    for (uint32_t f = 1; f <= 6; f++) {
        std::array<uint32_t, 10> bufs{};
        bufs[JPG_IN] = big_buf(0);
        bufs[RAW_IN] = big_buf(0);
        bufs[JPG_OUT] = big_buf(1);
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_request(0, f, bufs, meta_buf(0)), &r, 2000)) << "job " << f;
        EXPECT_EQ(0, s32(r, 0x120)) << "job " << f;
    }
    EXPECT_EQ(0, release_and_unmap()) << fw_log().substr(fw_log().size() > 3000 ? fw_log().size() - 3000 : 0);
}
