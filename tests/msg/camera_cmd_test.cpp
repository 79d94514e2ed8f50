// The camera commands from the application processor's side: identify,
// acquire with calibration and OTP, capabilities, OTP read-back, calibration
// hand-over, use-case type choice and release, and the bad input each refuses.
#include <cstring>
#include <string>
#include <vector>

#include "ap/metadata/ap_metadata.h"
#include "dataflow/dataflow.h"
#include "msg/cmd_fixture.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/share_para.h"
#include "sensor/cis_dev.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/algo_recorder.h"

namespace {

class CameraCmd : public CmdBoot {
protected:
    static cis_dev_t *sensor(uint32_t cam) { return g_hw->sensor_dev[cam]; }
    static uint32_t algo_calls(const char *op)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < algo_rec_call_count(); i++)
            n += std::string(algo_rec_call_get(i)->op) == op ? 1 : 0;
        return n;
    }
    ap::IspMsg identify(uint32_t cam) { return ask(ap::cmd::query_capability(cam, SENSOR_BUS, "", 0)); }
};

constexpr uint32_t kQueryName = 0x34, kQueryStatus = 0x58, kAcquireName = 0x14;

}  // namespace

TEST_F(CameraCmd, IdentifyCountsTheCameraOnceAndReleaseGivesTheSensorBack)
{
    ap::IspMsg r = identify(0);
    EXPECT_EQ(0x2000u, r.api_name());
    EXPECT_EQ(0, s32(r, kQueryStatus));
    EXPECT_EQ(0, r.str(kQueryName, 32).rfind("IMX179", 0)) << r.str(kQueryName, 32);
    ASSERT_NE(nullptr, sensor(0));
    EXPECT_EQ(1u, sensor(0)->i2c_c.dev.refcount);
    EXPECT_EQ(1u, g_msg_mgr.acq_cnt);

    // Again: the same sensor, no second reference, no second count.
    r = identify(0);
    EXPECT_EQ(0, s32(r, kQueryStatus));
    EXPECT_EQ(1u, sensor(0)->i2c_c.dev.refcount);
    EXPECT_EQ(1u, g_msg_mgr.acq_cnt);

    // An identified camera is acquired: a following acquisition is a double one.
    r = acquire(0);
    EXPECT_EQ("", r.str(kAcquireName, 32));
    EXPECT_EQ(1u, log_count("acquire same camera id 0 twice"));

    cis_dev_t *held = sensor(0);
    rproc_get_share_para()->rdr_saved = 0;
    r = ask(ap::cmd::release_camera(0));
    EXPECT_EQ(0x2002u, r.api_name());
    EXPECT_EQ(0u, r.u32(0x10));
    EXPECT_EQ(nullptr, sensor(0));
    EXPECT_EQ(0u, held->i2c_c.dev.refcount);
    EXPECT_EQ(0u, g_msg_mgr.acq_cnt);
    EXPECT_EQ(0u, g_msg_mgr.uc_cnt);   // not below zero
    EXPECT_EQ(0u, g_msg_mgr.cam_state[0]);
    EXPECT_EQ(1u, rproc_get_share_para()->rdr_saved);

    // A release of a camera no longer acquired is answered and changes nothing.
    r = ask(ap::cmd::release_camera(0));
    EXPECT_EQ(0u, r.u32(0x10));
    EXPECT_EQ(1u, log_count("release non-exist camera id 0"));
    EXPECT_EQ(0u, g_msg_mgr.acq_cnt);
}

// Identifying a camera again when another sensor answers on its bus: the
// camera takes the sensor found now and gives the earlier one back; it is
// still counted once.
TEST_F(CameraCmd, IdentifyAgainWithAnotherSensorTakesIt)
{
    ASSERT_EQ(0, s32(identify(0), kQueryStatus));
    cis_dev_t *first = sensor(0);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(sim_sensor_profile_fit("ov7251"));   // the module on bus 1 is now another one
    ap::IspMsg r = identify(0);
    EXPECT_EQ(0, s32(r, kQueryStatus));
    EXPECT_EQ(0, r.str(kQueryName, 32).rfind("OV7251", 0)) << r.str(kQueryName, 32);
    ASSERT_NE(nullptr, sensor(0));
    EXPECT_NE(first, sensor(0));
    EXPECT_EQ(0u, first->i2c_c.dev.refcount);
    EXPECT_EQ(1u, sensor(0)->i2c_c.dev.refcount);
    EXPECT_EQ(1u, g_msg_mgr.acq_cnt);
}

TEST_F(CameraCmd, AcquireBindsCalibrationOtpAndTheAlgorithmManager)
{
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        ap(OTP)[i] = uint8_t(i * 7);
    map_pools();
    algo_rec_clear();
    ap::IspMsg r = acquire(0);
    EXPECT_EQ(0x2001u, r.api_name());
    EXPECT_EQ(0, r.str(kAcquireName, 32).rfind("IMX179", 0));
    ASSERT_NE(nullptr, sensor(0));
    EXPECT_EQ(1u, g_msg_mgr.cam_state[0]);
    EXPECT_EQ(static_cast<void *>(ap(CALIB)), sensor(0)->chromatix);
    EXPECT_EQ(0u, sensor(0)->cam_id);
    EXPECT_EQ(1u, sensor(0)->info_cnt);
    EXPECT_EQ(1u, algo_calls("init"));
    EXPECT_NE(nullptr, df_algo()->algo_mgr_hd[0]);
    EXPECT_EQ(0u, log_count("no valid sensor otp buffer"));

    // The OTP record the sensor took comes back through GET_OTP (its fuse id aside).
    const uint32_t out = CAPS;
    memset(ap(out), 0, OTP_SIZE);
    r = ask(ap::cmd::get_otp(0, "IMX179", out, OTP_SIZE));
    EXPECT_EQ(0, s32(r, 0x3c));
    EXPECT_EQ(out, r.u32(0x34));
    EXPECT_EQ("IMX179", r.str(0x14, 32));
    EXPECT_EQ(0, memcmp(ap(OTP), ap(out), 4096));
}

// Only a calibration address of 0 refuses the acquisition. A block that is
// not wholly lent memory is kept as none, which is what the sensor then
// hands out; an OTP record that is not wholly lent memory, or a
// buffer declared shorter than it, counts as no OTP. The OTP size is not
// otherwise read: a buffer declared longer than the lent memory whose
// record fits it is taken.
TEST_F(CameraCmd, CalibrationOrOtpOutsideLentMemoryCountsAsMissing)
{
    struct Case {
        const char *name;
        uint32_t otp, otp_size, calib;
        bool acquired, calib_kept, otp_taken;
        const char *logged;
    };
    const Case cases[] = {
        {"calibration none", OTP, OTP_SIZE, 0, false, false, false, "no valid sensor calib buffer!"},
        {"calibration outside", OTP, OTP_SIZE, OUTSIDE, true, false, true, "get calib buffer addr 0x48000000."},
        {"calibration running past the memory", OTP, OTP_SIZE, AP_BASE + AP_SIZE - 4096, true, false, true,
         "get calib buffer addr 0x203ff000."},
        {"OTP shorter than its record", OTP, OTP_SIZE - 1, CALIB, true, true, false, "no valid sensor otp buffer"},
        {"OTP outside", OUTSIDE, OTP_SIZE, CALIB, true, true, false, "no valid sensor otp buffer"},
        {"OTP record at the end of the memory, declared longer", AP_BASE + AP_SIZE - OTP_SIZE, OTP_SIZE + 4096, CALIB,
         true, true, true, "get calib buffer addr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_fw_log();
        acquire(0, c.otp, c.otp_size, c.calib);
        EXPECT_EQ(c.acquired ? 1u : 0u, g_msg_mgr.cam_state[0]);
        EXPECT_EQ(1u, log_count(c.logged)) << fw_log();
        if (c.acquired) {
            EXPECT_EQ(c.otp_taken ? 0u : 1u, log_count("no valid sensor otp buffer"));
            ASSERT_NE(nullptr, sensor(0));
            EXPECT_EQ(c.calib_kept ? static_cast<void *>(ap(CALIB)) : nullptr, sensor(0)->chromatix);
            void *block = reinterpret_cast<void *>(1);
            int ret = 0;
            ASSERT_TRUE(in_task([&] { ret = cis_calibration_data_get(sensor(0), &block); }));
            // The sensor hands out whatever block it holds: none for a
            // block outside lent memory.
            EXPECT_EQ(0, ret);
            EXPECT_EQ(sensor(0)->chromatix, block);
            ask(ap::cmd::release_camera(0));
        }
        EXPECT_EQ(0u, g_msg_mgr.acq_cnt);
    }
}

TEST_F(CameraCmd, HdrMovieQueryAnswersWhatTheContainerSaysOfItsTag)
{
    // Tag 0x80000012 is an unnamed byte slot of maximum count 0: the query
    // passes the container's refusal of its one byte on.
    std::vector<uint8_t> buffer(64 * 1024);
    int ret = 0;
    ASSERT_TRUE(in_task([&] {
        isp_metadata_t *md = isp_metadata_create(buffer.data(), uint32_t(buffer.size()));
        ASSERT_NE(nullptr, md);
        ret = query_supported_hdr_movie(nullptr, md);
        (void)isp_metadata_destroy(&md);
    }));
    EXPECT_EQ(-22, ret);
    EXPECT_EQ(1u, isp_metadata_get_type_size(0x80000012u));
}

TEST_F(CameraCmd, CapabilitiesCarryTheEighteenTagsThenTheSensors)
{
    // Before the camera has a sensor: the 18 tags are written, the answer is -1.
    ap::IspMsg r = ask(ap::cmd::query_capability(0, SENSOR_BUS, "", CAPS));
    EXPECT_EQ(-1, s32(r, kQueryStatus));
    EXPECT_EQ(CAPS, r.u32(0x54));
    ap_meta::Buffer buf(ap(CAPS), CAPS_SIZE);
    EXPECT_EQ("", buf.verify());
    EXPECT_EQ(18u, buf.record_count());
    EXPECT_EQ(std::vector<float>{4.0f}, ap_meta::get_values<float>(buf, 0xd0004u).value_or(std::vector<float>{}));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 5, 6}), ap_meta::get_values<uint8_t>(buf, 0x1001bu).value_or(std::vector<uint8_t>{}));
    auto step = buf.get(0x10016u);   // a rational: numerator and denominator
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(1u, step->count);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}), step->bytes);
    EXPECT_EQ((std::vector<int32_t>{-2, 2}), ap_meta::get_values<int32_t>(buf, 0x10015u).value_or(std::vector<int32_t>{}));
    EXPECT_EQ(std::vector<float>{0.1f}, ap_meta::get_values<float>(buf, 0x80000043u).value_or(std::vector<float>{}));

    identify(0);
    memset(ap(CAPS), 0, CAPS_SIZE);
    r = ask(ap::cmd::query_capability(0, SENSOR_BUS, "", CAPS));
    EXPECT_EQ(0, s32(r, kQueryStatus));
    EXPECT_EQ("", buf.verify());
    EXPECT_LE(18u, buf.record_count());

    struct Bad {
        uint32_t cam, i2c, buffer;
    };
    for (const Bad &b : {Bad{3, SENSOR_BUS, CAPS}, Bad{0, 3, CAPS}, Bad{0, SENSOR_BUS, OUTSIDE},
                         Bad{0, SENSOR_BUS, AP_BASE + AP_SIZE - CAPS_SIZE / 2}}) {
        r = ask(ap::cmd::query_capability(b.cam, b.i2c, "", b.buffer));
        EXPECT_EQ(-1, s32(r, kQueryStatus)) << b.cam << " " << b.i2c << " " << std::hex << b.buffer;
        EXPECT_EQ(b.cam, r.u32(0x10));
    }
}

TEST_F(CameraCmd, OtpReadRefusesShortOrForeignBuffers)
{
    struct Case {
        uint32_t cam, buffer, size;
        int32_t status;
    };
    acquire(0);
    const Case cases[] = {
        {0, CAPS, 0, 0},              // nothing asked for
        {0, 0, OTP_SIZE, 0},
        {0, CAPS, OTP_SIZE - 1, -1},  // shorter than the record the sensor writes
        {0, OUTSIDE, OTP_SIZE, -1},
        {0, AP_BASE + AP_SIZE - OTP_SIZE, OTP_SIZE + 4096, 0},   // only the record is written: it fits
        {0, AP_BASE + AP_SIZE - OTP_SIZE + 4, OTP_SIZE, -1},
        {1, CAPS, OTP_SIZE, -1},      // no sensor
        {3, CAPS, OTP_SIZE, -1},
        {0, CAPS, OTP_SIZE, 0},
    };
    for (const Case &c : cases) {
        memset(ap(CAPS), 0xee, 16);
        ap::IspMsg r = ask(ap::cmd::get_otp(c.cam, "x", c.buffer, c.size));
        EXPECT_EQ(c.status, s32(r, 0x3c)) << c.cam << " " << std::hex << c.buffer << " " << c.size;
        EXPECT_EQ(c.size, r.u32(0x38));
        if (c.status != 0 || c.size == 0)
            EXPECT_EQ(0xee, ap(CAPS)[0]);
    }
}

TEST_F(CameraCmd, CalibrationDataFirstWordIsCheckedBeforeTheDataflowGetsIt)
{
    acquire(0);
    uint32_t mask = 0x5;
    memcpy(ap(CAPS), &mask, 4);
    EXPECT_TRUE(unanswered(ap::cmd::calibration_data(0, 0, CAPS)));
    EXPECT_TRUE(unanswered(ap::cmd::calibration_data(0, 64, 0)));
    struct Case {
        uint32_t cam, size, addr;
        int32_t status;
    };
    // Only the block's first word is read here: a declared size running past
    // the lent memory is the dataflow's to check, a first word that does not
    // fit is refused.
    for (const Case &c : {Case{3, 64, CAPS, -12}, Case{1, 64, CAPS, -12}, Case{0, 64, OUTSIDE, -12},
                          Case{0, 2, CAPS, -12}, Case{0, 64, AP_BASE + AP_SIZE - 2, -12},
                          Case{0, 0x100000, AP_BASE + AP_SIZE - 16, 0}, Case{0, 64, CAPS, 0}}) {
        ap::IspMsg r = ask(ap::cmd::calibration_data(c.cam, c.size, c.addr));
        EXPECT_EQ(0x2009u, r.api_name());
        EXPECT_EQ(c.cam, r.u32(0x10));
        EXPECT_EQ(c.status, s32(r, 0x14)) << c.cam << " " << c.size << " " << std::hex << c.addr;
    }
    EXPECT_EQ(1u, log_count("dynamic_cal:camera_id:0,bufersize:64,mask:5")) << fw_log();
}

TEST_F(CameraCmd, UseCaseChoosesTheDataflowTypeFromWidthsAndFlags)
{
    struct Case {
        const char *name;
        uint32_t pre_w, cap_w;
        uint32_t tuning, stream_mode, force_m;
        const char *chosen;   // nullptr: refused with -1
    };
    const Case cases[] = {
        {"4224 wide", 1920, 4224, 0, 0, 0, "DF_S1"},
        {"4608 wide", 1920, 4608, 0, 0, 0, "DF_M1"},
        {"tuning", 1920, 4224, 1, 0, 0, "DF_S2"},
        {"tuning and dual stream", 1920, 4224, 1, 1, 0, nullptr},
        {"forced two stripes", 1920, 1920, 0, 0, 1, "DF_M1"},
        {"forced two stripes, narrow preview", 200, 4608, 0, 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        identify(0);
        EXPECT_EQ(0, s32(ext_set(0, 3, c.tuning), 0x18));
        EXPECT_EQ(0, s32(ext_set(0, 2, c.force_m), 0x18));
        EXPECT_EQ(0, s32(ext_set(0, 100, c.stream_mode), 0x18));
        std::array<ap::cmd::Stream, 10> streams{};
        streams[2] = {0, c.pre_w, 1080, c.pre_w, 0};
        streams[4] = {0, c.cap_w, 3000, c.cap_w, 0};
        clear_fw_log();
        ap::IspMsg r = ask(ap::cmd::usecase_config(0, 0, 0, streams, "case"));
        EXPECT_EQ(0x2003u, r.api_name());
        if (c.chosen == nullptr) {
            EXPECT_EQ(-1, s32(r, 0x14));
            EXPECT_EQ(DF_MAX, g_msg_mgr.df_type);
        } else {
            EXPECT_EQ(1u, log_count(std::string("select dataflow ") + c.chosen + "\r\n"));
        }
        ask(ap::cmd::release_camera(0));
        EXPECT_EQ(DF_MAX, g_msg_mgr.df_type);
    }
}

// A new configuration first stops the streaming sensors, then checks what
// it was given: a refused one still stopped them. The acquisition count the
// use-case flag gives is taken before the type is looked up, so only a
// refusal of the camera or the widths keeps the old count; the running
// type stays in every case.
TEST_F(CameraCmd, RefusedUseCaseHasStoppedTheStreamingSensor)
{
    struct Case {
        const char *name;
        bool flag;
        uint32_t ext, value;   // the flag the refused configuration runs under
        uint32_t cam, pre_w;
        const char *log;
        uint32_t acq_cnt;
    };
    const Case cases[] = {
        {"camera not acquired", false, 0, 0, 1, 1920, "usecase config non-exist camera id 1", 1},
        {"camera id above 2", false, 0, 0, 3, 1920, "upper layer check error: invalid camera_id 3", 1},
        {"forced two stripes, narrow preview", true, 2, 1, 0, 200, "< 256 while tuning_flag = 0, force_m_df_flag = 1",
         1},
        {"tuning, narrow preview", true, 3, 1, 0, 200, "< 256 while tuning_flag = 1, force_m_df_flag = 0", 1},
        {"tuning and dual stream", true, 100, 1, 0, 1920, "df_type is DF_MAX", 2},
    };
    map_pools();
    acquire(0);
    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_fw_log();
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "preview")), 0x14)) << fw_log();
        ASSERT_EQ(DF_S1, g_msg_mgr.df_type);
        ASSERT_EQ(1u, g_sensor_status[0]);
        if (c.flag) {
            ASSERT_EQ(0, s32(ext_set(0, 3, c.ext == 100 ? 1u : 0u), 0x18));
            ASSERT_EQ(0, s32(ext_set(0, c.ext, c.value), 0x18));
        }
        std::array<ap::cmd::Stream, 10> refused{};
        refused[2] = {0, c.pre_w, 1080, c.pre_w, 0};
        set_cam_cnt(2);
        clear_fw_log();
        EXPECT_EQ(-1, s32(ask(ap::cmd::usecase_config(c.cam, 0, 0, refused, "refused")), 0x14));
        EXPECT_EQ(1u, log_count(c.log)) << fw_log();
        EXPECT_EQ(0u, g_sensor_status[0]);
        EXPECT_EQ(DF_S1, g_msg_mgr.df_type);
        EXPECT_EQ(c.acq_cnt, g_msg_mgr.acq_cnt);
        EXPECT_EQ(0u, log_count("cis_dev_call(g_hw->sensor_dev[i], stream_on_off, OFF)"));
        set_cam_cnt(-1);
        if (c.flag) {
            ASSERT_EQ(0, s32(ext_set(0, c.ext, 0), 0x18));
            ASSERT_EQ(0, s32(ext_set(0, 3, 0), 0x18));
        }
    }
    ask(ap::cmd::release_camera(0));
    EXPECT_EQ(DF_MAX, g_msg_mgr.df_type);
}

TEST_F(CameraCmd, AcquisitionAfterAUseCaseWaitsForARelease)
{
    identify(0);
    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 0};
    ask(ap::cmd::usecase_config(0, 0, 0, streams, "preview"));
    ASSERT_NE(DF_MAX, g_msg_mgr.df_type);
    ap::IspMsg r = ask(ap::cmd::acquire_camera(1, 0, 0, "", "", 0, 0, CALIB, 0, 0));
    EXPECT_EQ("", r.str(kAcquireName, 32));
    EXPECT_EQ(1u, log_count("should acquire all camera before usecase config!"));
    EXPECT_EQ(0u, g_msg_mgr.cam_state[1]);
    ask(ap::cmd::release_camera(0));
    EXPECT_EQ(DF_MAX, g_msg_mgr.df_type);
}

// The sensor is given back before the dataflow's release: when that fails
// the camera stays acquired without its sensor, and a later release finds
// no camera open.
TEST_F(CameraCmd, FailedDataflowReleaseLeavesTheCameraAcquiredWithoutItsSensor)
{
    map_pools();
    acquire(0);
    ASSERT_NE(nullptr, df_algo()->algo_mgr_hd[0]);
    cis_dev_t *held = sensor(0);
    ASSERT_NE(nullptr, held);
    algo_rec_fail("deinit", -5);
    ap::IspMsg r = ask(ap::cmd::release_camera(0));
    EXPECT_EQ(0x2002u, r.api_name());
    EXPECT_EQ(1u, log_count("failed to dataflow release resource."));
    EXPECT_EQ(nullptr, sensor(0));
    EXPECT_EQ(0u, held->i2c_c.dev.refcount);
    EXPECT_EQ(1u, g_msg_mgr.cam_state[0]);
    EXPECT_EQ(1u, g_msg_mgr.acq_cnt);

    r = ask(ap::cmd::release_camera(0));
    EXPECT_EQ(0x2002u, r.api_name());
    EXPECT_EQ(1u, log_count("no camera open"));
    EXPECT_EQ(1u, g_msg_mgr.cam_state[0]);
    EXPECT_EQ(0u, held->i2c_c.dev.refcount);
}

// The PDAF flag is the camera's from its acquisition to its release: a use
// case of another type, which ends the running one first, still sets up the
// sensor's phase-detection stream and its DMA channel.
TEST_F(CameraCmd, PdafOfTheAcquisitionOutlivesAUseCaseOfAnotherType)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx298-liteon"));   // on bus 0, with PDAF areas
    map_pools();
    const uint32_t modes = write_modes();
    ap::IspMsg a = ask(ap::cmd::acquire_camera(0, 1, 0, "", "", 0, 0, CALIB, MODES, modes));
    ASSERT_EQ("IMX298_LITEON", a.str(kAcquireName, 32));
    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 5};
    for (uint32_t tuning : {0u, 1u}) {
        SCOPED_TRACE(tuning != 0 ? "tuning use case after the preview" : "preview");
        ASSERT_EQ(0, s32(ext_set(0, 3, tuning), 0x18));
        clear_fw_log();
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "preview")), 0x14)) << fw_log();
        EXPECT_EQ(tuning != 0 ? DF_S2 : DF_S1, g_msg_mgr.df_type);
        EXPECT_EQ(1u, log_count("pdaf_desc.mainout = ")) << fw_log();
        EXPECT_LE(0, find_outport_by_datatype(DMA_DATA_TYPE_PDAF));
    }
    ASSERT_EQ(0, s32(ext_set(0, 3, 0), 0x18));
    ask(ap::cmd::release_camera(0));
}

// A command's steps that run in shared helpers log under the command's own
// name: acquisition, use case, extended set, the zero answers, the answers
// the transport refuses; and the dataflow's size computation under its own.
TEST_F(CameraCmd, CommandStepsLogUnderTheCommandsName)
{
    map_pools();
    acquire(0);
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_acquire_camera", "get calib buffer addr")) << fw_log();
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_acquire_camera", "search by sensor name") +
                      log_count_under("msg_mgr_do_acquire_camera", "no sensor name given"));
    ASSERT_EQ(0, s32(ext_set(0, 3, 0), 0x18));
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_extend_set", "SUBCMD_SET_DF_TUNING: 0")) << fw_log();
    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 0};
    clear_fw_log();
    ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "preview")), 0x14));
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_usecase_config", "select dataflow DF_S1")) << fw_log();
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_usecase_config", "only one sensor, just set free all pipeline"));
    EXPECT_EQ(1u, log_count_under("dataflow_calc_size_info", "bas ratio")) << fw_log();
    clear_fw_log();
    ask(ap::cmd::set_isp_registers());
    run_ms(5);   // the line after the answer
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_set_isp_reg", "successfully response SET_ISP_REGISTERS_RESPONSE"))
        << fw_log();

    // An answer the transport refuses: the failure names the command.
    static rpmsg_ops refusing;
    const rpmsg_ops *real = tmp_rpmsg_obj->ops;
    refusing = *real;
    refusing.send_msg = [](rpmsg_obj *, isp_msg_t *, uint32_t) { return -1; };
    tmp_rpmsg_obj->ops = &refusing;
    clear_fw_log();
    EXPECT_TRUE(unanswered(ap::cmd::release_camera(0)));
    tmp_rpmsg_obj->ops = real;
    EXPECT_EQ(1u, log_count_under("msg_mgr_do_release_camera",
                        "'0 != rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&ack, sizeof(isp_msg_t))' failed"))
        << fw_log();
}
