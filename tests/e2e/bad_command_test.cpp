// Commands other than requests that the application processor gets wrong
// while a camera streams, sent through its command client: each is refused
// with its status and text (a JPEG job outside the windows gets no answer),
// nothing is written where the command pointed, and a preview request sent
// after it is still answered.
#include "e2e/stream_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "ap/jpeg_file.h"
#include "ap/metadata/ap_metadata.h"

namespace {

constexpr uint32_t QUERY_STATUS = 0x58, OTP_STATUS = 0x3c, CALIB_STATUS = 0x14, EXT_STATUS = 0x18,
                   EXT_GET_STATUS = 0x1c;
constexpr uint32_t JPEG_W = 640, JPEG_H = 480, YUV420 = 5;

class BadCommand : public StreamBoot {
protected:
    // Sends through the client; the answer, or a test failure and zeroes.
    ap::IspMsg ask_client(const ap::IspMsg &m)
    {
        const uint32_t id = client.send(m);
        EXPECT_NE(0u, id);
        ap::IspMsg r;
        if (!client.wait(id, &r, 2000)) {
            ADD_FAILURE() << "no answer to " << ap::cmd::api_name_text(m.api_name());
            return ap::IspMsg{};
        }
        return r;
    }

    // The next preview request is answered with status 0 and its frame checks.
    void still_serving(const std::string &after)
    {
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(frame_, frame_ % SLOTS), &r)) << "after " << after;
        EXPECT_EQ(0, s32(r, 0x120)) << "after " << after;
        frame_++;
    }

    ap::cmd::Client client;
    uint32_t frame_ = 1;
};

}  // namespace

TEST_F(BadCommand, RefusedWithTheirStatusAndTheStreamGoesOn)
{
    struct Case {
        const char *what;
        ap::IspMsg cmd;
        uint32_t status_at;
        int32_t status;
        const char *log;   // nullptr: none checked
    };
    const Case cases[] = {
        {"capability, camera 3", ap::cmd::query_capability(3, SENSOR_BUS, "", CAPS), QUERY_STATUS, -1,
         "upper layer check error: invalid camera id [3]"},
        {"capability, bus 3", ap::cmd::query_capability(0, 3, "", CAPS), QUERY_STATUS, -1,
         "upper layer check error: invalid i2c_index[3]"},
        {"capability, buffer outside the windows", ap::cmd::query_capability(0, SENSOR_BUS, "", OUTSIDE),
         QUERY_STATUS, -1, "upper layer check error: invalid capability buffer 0x48000000"},
        {"capability, buffer running past its window",
         ap::cmd::query_capability(0, SENSOR_BUS, "", AP_BASE + AP_SIZE - CAPS_SIZE / 2), QUERY_STATUS, -1,
         "upper layer check error: invalid capability buffer"},
        {"OTP, buffer outside the windows", ap::cmd::get_otp(0, "IMX179", OUTSIDE, OTP_SIZE), OTP_STATUS, -1,
         "fail to get sensor otp data: input buffer invalid"},
        {"OTP, buffer shorter than the record", ap::cmd::get_otp(0, "IMX179", CAPS, OTP_SIZE - 1), OTP_STATUS, -1,
         "fail to get sensor otp data: input buffer invalid"},
        {"OTP, camera 3", ap::cmd::get_otp(3, "IMX179", CAPS, OTP_SIZE), OTP_STATUS, -1, "invalid cam_id = 3"},
        {"calibration, camera 3", ap::cmd::calibration_data(3, 64, CAPS), CALIB_STATUS, -12,
         "upper layer check error: invalid camera_id = 3"},
        {"calibration, buffer outside the windows", ap::cmd::calibration_data(0, 64, OUTSIDE), CALIB_STATUS, -12,
         "invalid calibration buffer info"},
        {"calibration, shorter than its mask", ap::cmd::calibration_data(0, 2, CAPS), CALIB_STATUS, -12,
         "invalid calibration buffer info"},
        {"EXTEND_GET, address outside the windows", ap::cmd::extend_get(0, 2, OUTSIDE), EXT_GET_STATUS, -1,
         "upper layer check error: invalid result address 0x48000000"},
        {"EXTEND_GET, word running past its window", ap::cmd::extend_get(0, 3, AP_BASE + AP_SIZE - 2),
         EXT_GET_STATUS, -1, "upper layer check error: invalid result address"},
        {"EXTEND_GET, unknown sub-command", ap::cmd::extend_get(0, 5, WORD), EXT_GET_STATUS, -1,
         "upper layer check error: UNKNOWN EXTEND GET COMMAND"},
        // Armed for 0 s (it resets the subsystem at once); the kick timer refuses its 0 ms period.
        {"watchdog, time-out 0", ap::cmd::extend_set(0, 0, {1, 0}), EXT_STATUS, -22, "watchdog_timer_init failed"},
    };
    still_serving("start");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // What a refused command must leave alone: the capability / OTP
        // buffer, the result word and the last bytes of the lent window.
        memset(ap(CAPS), 0xee, 64);
        memset(ap(WORD), 0xab, 4);
        memset(ap(AP_BASE + AP_SIZE - 2), 0xcd, 2);
        clear_fw_log();
        const ap::IspMsg r = ask_client(c.cmd);
        EXPECT_EQ(c.cmd.api_name() + ap::cmd::RESPONSE_OFFSET, r.api_name());
        EXPECT_EQ(c.status, s32(r, c.status_at));
        if (c.log != nullptr) {
            EXPECT_EQ(1u, log_count(c.log)) << fw_log();
        }
        EXPECT_EQ(0xee, ap(CAPS)[0]);
        EXPECT_EQ(0xee, ap(CAPS)[63]);
        EXPECT_EQ(0xab, ap(WORD)[0]);
        EXPECT_EQ(0xcd, ap(AP_BASE + AP_SIZE - 2)[0]);
        EXPECT_EQ(0xcd, ap(AP_BASE + AP_SIZE - 1)[0]);
        still_serving(c.what);
    }

    // The same commands, sound, are still served mid-stream.
    ap::IspMsg r = ask_client(ap::cmd::query_capability(0, SENSOR_BUS, "", CAPS));
    EXPECT_EQ(0, s32(r, QUERY_STATUS));
    EXPECT_EQ("", ap_meta::Buffer(ap(CAPS), CAPS_SIZE).verify());
    r = ask_client(ap::cmd::get_otp(0, "IMX179", CAPS, OTP_SIZE));
    EXPECT_EQ(0, s32(r, OTP_STATUS));
    r = ask_client(ap::cmd::extend_get(0, 2, WORD));
    EXPECT_EQ(0, s32(r, EXT_GET_STATUS));
    EXPECT_EQ(0u, ap(WORD)[0]);
    r = ask_client(ap::cmd::extend_set(0, 0, {2, 80}));
    EXPECT_EQ(0, s32(r, EXT_STATUS));
    still_serving("arming the watchdog");
    r = ask_client(ap::cmd::extend_set(0, 0, {0, 0}));
    EXPECT_EQ(0, s32(r, EXT_STATUS));
    still_serving("the sound commands");

    EXPECT_EQ(0u, client.unanswered());
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
    EXPECT_EQ(0u, checker.lost());
}

TEST_F(BadCommand, AJpegJobOutsideTheWindowsIsNotAnsweredAndOneWiderThanItsStrideIs)
{
    // A grey 640x480 picture in the frame arena, its JPEG after it.
    const uint32_t y = big_buf(0), uv = y + JPEG_W * JPEG_H, out = big_buf(1);
    memset(ap_frames(y), 0x80, JPEG_W * JPEG_H * 3 / 2);
    struct Case {
        const char *what;
        uint32_t y, uv, out;
        uint32_t width = JPEG_W;
    } cases[] = {
        {"luma outside", OUTSIDE, uv, out},
        {"chroma outside", y, OUTSIDE, out},
        {"output outside", y, uv, OUTSIDE},
        {"luma running past its window", FRAMES + FRAMES_SIZE - JPEG_W * JPEG_H / 2, uv, out},
        {"no width", y, uv, out, 0},
    };
    std::vector<uint32_t> ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_fw_log();
        ids.push_back(client.send(ap::cmd::jpeg_encode(c.width, JPEG_H, JPEG_W, c.y, c.uv, c.out, 90, YUV420)));
        ap::IspMsg r;
        EXPECT_FALSE(client.wait(ids.back(), &r, 200));
        EXPECT_FALSE(client.echoed(ids.back()));
        // The encoder checks the job's planes and output; the command refuses only zero addresses.
        EXPECT_EQ(1u, log_count("'DEV->jpg_dev->ops->encode(DEV->jpg_dev, p_jpg_cfg)' failed")) << fw_log();
        still_serving(c.what);
    }
    EXPECT_EQ(ids.size(), client.unanswered());
    EXPECT_EQ(0u, ap_frames(out)[0]);

    // A sound job is answered from the encoder and decodes to its size, also
    // one whose lines are longer than its stride (each line runs into the
    // next).
    for (uint32_t width : {JPEG_W, JPEG_W + 16}) {
        SCOPED_TRACE(width);
        const uint32_t id = client.send(ap::cmd::jpeg_encode(width, JPEG_H, JPEG_W, y, uv, out, 90, YUV420));
        ap::IspMsg r;
        ASSERT_TRUE(client.wait(id, &r, 2000));
        EXPECT_EQ(out, r.u32(0x10));
        EXPECT_EQ(0, s32(r, 0x18));
        const uint8_t *file = nullptr;
        size_t len = 0;
        ASSERT_EQ("", ap::jpeg::file_in_output(ap_frames(out), 0x1000000u, r.u32(0x14), &file, &len));
        uint32_t w = 0, h = 0;
        EXPECT_EQ("", ap::jpeg::decode(file, len, &w, &h));
        EXPECT_EQ(width, w);
        EXPECT_EQ(JPEG_H, h);
        still_serving("the sound job");
    }
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
}

TEST_F(BadCommand, AcquisitionsWithBuffersOutsideTheWindowsCountThemAsMissing)
{
    still_serving("start");
    ap::IspMsg r = ask_client(ap::cmd::release_camera(0));
    EXPECT_EQ(0u, r.u32(0x10));

    // Only a calibration address of 0 refuses the acquisition (its use case
    // is then refused too); a block outside the windows is kept as none and
    // the camera is acquired, so its release finds it.
    const uint32_t modes = write_modes();
    struct Calib {
        const char *what;
        uint32_t calib;
        bool acquired;
    } calibs[] = {
        {"no calibration", 0, false},
        {"calibration outside the windows", OUTSIDE, true},
        {"calibration running past its window", AP_BASE + AP_SIZE - 4096, true},
    };
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[ZSL] = {0, 3264, 2448, 3264, 0};
    for (const Calib &c : calibs) {
        SCOPED_TRACE(c.what);
        clear_fw_log();
        ask_client(ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "", OTP, OTP_SIZE, c.calib, MODES, modes));
        EXPECT_EQ(c.acquired ? 0u : 1u, log_count("no valid sensor calib buffer!")) << fw_log();
        if (c.acquired) {
            r = ask_client(ap::cmd::release_camera(0));
            EXPECT_EQ(0u, log_count("upper layer check error: release non-exist camera id 0")) << fw_log();
        } else {
            r = ask_client(ap::cmd::usecase_config(0, 0, 0, streams, "stream"));
            EXPECT_EQ(-1, s32(r, 0x14));
            EXPECT_EQ(1u, log_count("upper layer check error: usecase config non-exist camera id 0")) << fw_log();
        }
    }

    // A sensor name filling its whole field is read within it: the product
    // name behind it is not taken for part of it.
    {
        ap::IspMsg m = ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "PIM", OTP, OTP_SIZE, CALIB, MODES, modes);
        memset(m.b + 0x1c, 'Z', 32);
        clear_fw_log();
        r = ask_client(m);
        EXPECT_EQ(1u, log_count("sensor_name '" + std::string(32, 'Z') + "', product_name 'PIM'")) << fw_log();
        EXPECT_EQ(1u, log_count("upper layer check error: fail to match sensor id=[0]")) << fw_log();
        EXPECT_EQ("", r.str(0x14, 32));
    }

    // The OTP record is optional: outside the windows or shorter than the
    // record it counts as missing and the camera is acquired without it.
    struct Otp {
        const char *what;
        uint32_t otp, size;
    } otps[] = {
        {"OTP outside the windows", OUTSIDE, OTP_SIZE},
        {"OTP shorter than the record", OTP, OTP_SIZE - 1},
    };
    for (const Otp &o : otps) {
        SCOPED_TRACE(o.what);
        clear_fw_log();
        r = ask_client(ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "", o.otp, o.size, CALIB, MODES, modes));
        EXPECT_EQ("IMX179_4L_PIM", r.str(0x14, 32));
        EXPECT_EQ(1u, log_count("no valid sensor otp buffer, please check if the sensor has valid otp data"))
            << fw_log();
        // Released again (a camera still held would refuse the next acquisition).
        ask_client(ap::cmd::release_camera(0));
    }

    // Sound again: acquired, configured, and the stream comes back.
    r = ask_client(ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "", OTP, OTP_SIZE, CALIB, MODES, modes));
    EXPECT_EQ("IMX179_4L_PIM", r.str(0x14, 32));
    r = ask_client(ap::cmd::usecase_config(0, 0, 0, streams, "stream"));
    EXPECT_LE(0, s32(r, 0x14));
    ASSERT_TRUE(sensor->streaming());
    still_serving("the sound acquisition");
    still_serving("the sound acquisition");
    EXPECT_EQ(0u, client.unanswered());
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
}
