// Requests of the less travelled kinds from the application processor on a
// streaming camera: each is answered once and every pool block comes back,
// so that the camera's region can be given back after its release.
#include "e2e/stream_fixture.h"

#include <cstring>
#include <optional>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/jpeg_file.h"
#include "ap/metadata/ap_metadata.h"
#include "dataflow/dataflow.h"
#include "sim/core/memory.h"
#include "sim/isp/isp_regs.h"
#include "sim/run.h"

namespace {

constexpr uint32_t SET_M_DF_FLAG = 2;
constexpr uint32_t JPG_IN = 0, JPG_OUT = 5;
constexpr uint32_t JPEG_W = 640, JPEG_H = 480, YUV420 = 5;
constexpr uint32_t SUPERZOOM_ON = 24, SUPERZOOM_OFF = 25;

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
    // The crop {x, y, w, h} the dataflow reported in the metadata of slot k.
    std::vector<uint32_t> reported_crop(uint32_t slot)
    {
        ap_meta::Buffer meta(ap_frames(meta_buf(slot)), 614400);
        std::optional<ap_meta::Buffer::Value> v = meta.get(ap_algo_md::kTag);
        std::optional<ap_algo_md::Block> md = v ? ap_algo_md::Block::from_bytes(v->bytes) : std::nullopt;
        if (!md)
            return {};
        const std::vector<uint8_t> b = md->msg17_record();
        std::vector<uint32_t> w(4);
        memcpy(w.data(), b.data(), 16);
        return w;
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

// A JPEG output buffer in lent memory that ends where the firmware's
// translation tables begin (the capture request's JPEG stream, the
// command's picture): the encoder's write port (W8_1, port 25 of the
// real-time router) may fill its last 32 KB page to the page's end, so that
// page ends at the lent memory's end at the latest, where the worst case of
// eight bytes a pixel would run on over the tables. Both jobs are encoded
// and decode.
TEST_F(RequestKinds, JpegOutputBufferBoundsTheEncodersWritePort)
{
    constexpr uint32_t TABLES = 0x34a78000u;
    constexpr uint32_t OUT_SIZE = JPEG_W * JPEG_H, OUT = TABLES - OUT_SIZE;
    constexpr uint32_t W8_1_CFG = 0xe8422000u + 0x01c + 16 * 25;
    constexpr uint32_t BELOW = OUT & ~0xfffffu;
    uint8_t *below = static_cast<uint8_t *>(sim_mem_add(BELOW, TABLES - BELOW, "ap-below-tables"));
    ASSERT_NE(nullptr, below);
    const uint8_t *out = below + (OUT - BELOW);
    two_stripe_use_case();
    const uint32_t y = big_buf(0), uv = y + JPEG_W * JPEG_H;
    memset(ap_frames(y), 0x80, JPEG_W * JPEG_H * 3 / 2);
    auto port_end = [] { return (uint64_t(sim_isp_reg_peek(W8_1_CFG) >> 15) + 1) << 15; };
    auto decodes = [&](uint32_t len) {
        const uint8_t *file = nullptr;
        size_t n = 0;
        uint32_t w = 0, h = 0;
        return ap::jpeg::file_in_output(out, OUT_SIZE, len, &file, &n).empty() &&
               ap::jpeg::decode(file, n, &w, &h).empty() && w == JPEG_W && h == JPEG_H;
    };

    std::array<uint32_t, 10> bufs{};
    bufs[JPG_IN] = y;
    bufs[JPG_OUT] = OUT;
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_request(0, 1, bufs, meta_buf(0)), &r, 2000));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_LE(port_end(), TABLES) << std::hex << sim_isp_reg_peek(W8_1_CFG);
    EXPECT_GT(port_end(), uint64_t(OUT) + 640);

    memset(below, 0, TABLES - BELOW);
    r = ask(ap::cmd::jpeg_encode(JPEG_W, JPEG_H, JPEG_W, y, uv, OUT, 90, YUV420));
    EXPECT_EQ(OUT, r.u32(0x10));
    EXPECT_EQ(0, s32(r, 0x18));
    EXPECT_LE(port_end(), TABLES) << std::hex << sim_isp_reg_peek(W8_1_CFG);
    EXPECT_TRUE(decodes(r.u32(0x14)));
    EXPECT_EQ(0, release_and_unmap());
}

// JPEG commands that the encoder's checks take are encoded and answered
// with status 0, however small the picture or large its bitstream: the
// bitstream is bounded by the end of the memory lent around the output
// buffer, not by the picture's stride x height. A 32 x 16 grey picture
// (stride x height below the head area) and a 64 x 64 noisy one at quality
// 100 (about 9.6 KB from 4 KB of stride x height).
TEST_F(RequestKinds, JpegCommandJobsTheEncoderTakesAreEncoded)
{
    struct Case {
        const char *what;
        uint32_t size, quality;
        bool noise;
    } cases[] = {{"32 x 16 grey", 32, 96, false}, {"64 x 64 noise", 64, 100, true}};
    const uint32_t y = big_buf(0), out = big_buf(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t w = c.size, h = c.size == 32 ? 16 : c.size, uv = y + w * 128;
        uint32_t seed = 7;
        for (uint32_t i = 0; i < w * 128 + w * h / 2; i++) {
            seed = seed * 1103515245u + 12345u;
            ap_frames(y)[i] = c.noise ? uint8_t(seed >> 16) : 0x80;
        }
        memset(ap_frames(out), 0, 0x10000);
        ap::IspMsg r = ask(ap::cmd::jpeg_encode(w, h, w, y, uv, out, c.quality, YUV420));
        EXPECT_EQ(0x2006u, r.api_name());
        if (r.api_name() != 0x2006u)
            continue;
        EXPECT_EQ(0, s32(r, 0x18));
        const uint32_t len = r.u32(0x14);
        if (c.noise)
            EXPECT_GT(len, w * h);
        const uint8_t *file = nullptr;
        size_t n = 0;
        uint32_t dw = 0, dh = 0;
        ASSERT_EQ("", ap::jpeg::file_in_output(ap_frames(out), 0x1000000u, len, &file, &n));
        EXPECT_EQ("", ap::jpeg::decode(file, n, &dw, &dh));
        EXPECT_EQ(w, dw);
        EXPECT_EQ(h, dh);
    }
}

// Super zoom through its command: parameters 2 to 5 are the crop, and the
// capture of the use case becomes that crop's raw size; each frame's
// metadata reports that crop while the mode is on, the request's own after.
TEST_F(RequestKinds, SuperZoomTakesTheCropTheCommandNames)
{
    const std::vector<uint32_t> on = {0, 3, 1000, 752, 2000, 1500, 0, 0, 0};
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, SUPERZOOM_ON, on)), 0x18));
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_preview(1, 0), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_EQ(std::vector<uint32_t>({1000, 752, 2000, 1500}), reported_crop(0));
    EXPECT_EQ(2000u, df_priv()->size_info[0].capture_yuv.width);
    EXPECT_EQ(1500u, df_priv()->size_info[0].capture_yuv.height);

    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, SUPERZOOM_OFF, {0})), 0x18));
    ASSERT_TRUE(answered(send_preview(2, 1), &r));
    EXPECT_EQ(std::vector<uint32_t>({0, 0, 3264, 2448}), reported_crop(1));
    EXPECT_EQ(3264u, df_priv()->size_info[0].capture_yuv.width);
    EXPECT_TRUE(checker.faults().empty());
}

// Previews on the two-stripe dataflow with standard raw lines (the default):
// the right half of the preview raw starts where a port can start, so every
// preview is answered, on the first use case and on a fresh one.
TEST_F(RequestKinds, PreviewsOnTwoStripesWithStandardRawAreAnswered)
{
    ASSERT_EQ(0, s32(ext_set(0, SET_M_DF_FLAG, 1), 0x18));
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[ZSL] = {0, 3264, 2448, 3264 * 2, 0};
    uint32_t frame = 1;
    for (int use_case = 0; use_case < 2; use_case++) {
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "m1")), 0x14));
        ASSERT_EQ(uint32_t(DF_M1), uint32_t(df_priv()->type));
        for (uint32_t slot = 0; slot < 4; slot++, frame++) {
            ap::IspMsg r;
            ASSERT_TRUE(answered(send_preview(frame, slot), &r)) << "use case " << use_case << ", frame " << frame;
            EXPECT_EQ(0, s32(r, 0x120)) << "use case " << use_case << ", frame " << frame;
        }
    }
    EXPECT_TRUE(checker.faults().empty());
    EXPECT_EQ(0, release_and_unmap());
}
