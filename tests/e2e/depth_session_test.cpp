// The depth kit in a camera session: the ALD2 depth chip on the second
// camera bus, acquired by the application processor (chip type 4, the type
// that enables its operations) before the camera opens. Configuring the use
// case gives the chip its scenario, waits for it to be ready and switches its
// streams, all through the chip's own command frames; the camera's requests
// then flow as in any session.
#include <cstring>
#include <utility>
#include <vector>

#include "e2e/stream_fixture.h"
#include "sim/i2c/depth/ald2.h"
#include "sim/i2c/i2c_bus.h"

namespace {

constexpr unsigned DEPTH_BUS = 1;   // the second camera bus
constexpr uint16_t ALD2_ADDR = 0x77;
constexpr uint8_t CHIP_TYPE = 4;
constexpr uint16_t SET_SCENARIO_MODE = 0x300a, SET_PREVIEW_ONOFF = 0x3010, GET_STATUS_READY = 0x114;

// The plain session's camera is closed again, the kit's chip fitted and
// acquired, and the camera opened with the same use case.
class DepthKit : public StreamBoot {
protected:
    void SetUp() override
    {
        StreamBoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(0u, ask(ap::cmd::release_camera(0)).u32(0x10));
        ASSERT_TRUE(sim_i2c_attach(DEPTH_BUS, ALD2_ADDR, &chip));
        chip.not_ready_answers = 2;   // ready at the third status poll
        ap::IspMsg d = ask(ap::cmd::acquire_depthisp(DEPTH_BUS, CHIP_TYPE, "ALD2"));
        ASSERT_EQ(0, s32(d, 0x30));
        ASSERT_EQ("ALD2", d.str(0x10, 32));
        const uint32_t modes = write_modes();
        memcpy(ap(MODES) + 36, &min_vblank_us, 4);
        ap::IspMsg a = ask(ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "", OTP, OTP_SIZE, CALIB, MODES, modes));
        ASSERT_EQ("IMX179_4L_PIM", a.str(0x14, 32));
        std::array<ap::cmd::Stream, 10> streams{};
        streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        streams[CAP] = {0, 3264, 2448, 3264, 5};
        streams[ZSL] = {0, 3264, 2448, 3264, 0};
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "stream")), 0x14));
        ASSERT_TRUE(sensor->streaming());
    }
    void TearDown() override
    {
        sim_i2c_detach(DEPTH_BUS, ALD2_ADDR);
        StreamBoot::TearDown();
    }
    sim_ald2 chip;
};

}  // namespace

TEST_F(DepthKit, UseCaseStartsTheAcquiredChipAndRequestsStillFlow)
{
    using Cmd = std::pair<uint16_t, std::vector<uint8_t>>;
    std::vector<Cmd> got;
    for (const sim_ald2::frame &f : chip.frames) {
        EXPECT_TRUE(f.valid) << std::hex << f.cmd;
        got.push_back({f.cmd, f.payload});
    }
    // The message manager switches the chip's streams off as the use case is
    // set up; the sensor start of camera 0 then gives it scenario 0x40 (the
    // sensor reports no scenario of its own), polls its status until it
    // reports ready and switches image 0 on.
    const std::vector<Cmd> expect = {
        {SET_PREVIEW_ONOFF, {0, 0, 0}},
        {SET_SCENARIO_MODE, {1, 64, 0, 0, 0, 0, 0}},
        {GET_STATUS_READY, {}},
        {GET_STATUS_READY, {}},
        {GET_STATUS_READY, {}},
        {SET_PREVIEW_ONOFF, {1, 0, 0}},
    };
    EXPECT_EQ(expect, got);

    for (uint32_t f = 1; f <= 2 * SLOTS; f++) {
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(f, f % SLOTS), &r)) << f;
        EXPECT_EQ(0, s32(r, 0x120)) << f;
    }
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
    EXPECT_EQ(0u, checker.lost());
}
