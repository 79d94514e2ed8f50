// The device callback table: slot order, lens moves, per-camera indexes, the
// records the algorithm hands over and the ones it reads.
#include <functional>
#include <string>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_device.h"
#include "algo/pd/pdaf_area_req.h"

namespace {

using DeviceTable = AfAdapterTest;

void *slot(const ZelAFDeviceImpl *d, uint32_t i)
{
    void *p = nullptr;
    std::memcpy(&p, reinterpret_cast<const uint8_t *>(d) + i * sizeof(void *), sizeof(p));
    return p;
}

TEST_F(DeviceTable, EverySlotButEightyIsFilledAndTheTablePointsBack)
{
    create();
    for (uint32_t i = 0; i < ZEL_AF_DEVICE_SLOTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slot(dev(), i) == nullptr, i == 80);
    }
    EXPECT_EQ(dev()->context, ctx);
    EXPECT_EQ(slot(dev(), 7), reinterpret_cast<void *>(dev()->af_get_real_vcm_code));
    EXPECT_EQ(slot(dev(), 57), reinterpret_cast<void *>(dev()->af_set_stat_area));
    EXPECT_EQ(slot(dev(), 101), reinterpret_cast<void *>(dev()->af_set_lcd_state));
}

TEST_F(DeviceTable, LensMovesByFlow)
{
    create();
    // Single camera: flow 1 moves nothing and records nothing.
    EXPECT_EQ(dev()->af_set_vcm_code(dev(), 1, 0, 333), 0);
    EXPECT_TRUE(w.aux.moves.empty());
    EXPECT_EQ(ctx->current_code[1], 0);
    // A failing actuator: the code and the settle word are recorded anyway.
    w.main.set_fail = 1;
    EXPECT_EQ(dev()->af_set_vcm_code(dev(), 0, 250, 0), 0);
    EXPECT_EQ(ctx->current_code[0], 250);
    EXPECT_EQ(ctx->vcm_settle[0], 4);
    EXPECT_EQ(ctx->vcm_stable[0], 0);
    EXPECT_TRUE(af_fakes::logged("cis_dev_call(main_sensor, set_vcm_code, primaryVcmCode)"));
    w.main.set_fail = 0;
    EXPECT_EQ(dev()->af_set_vcm_code(dev(), 7, 1, 1), 0);
    EXPECT_TRUE(w.main.moves.empty());
    EXPECT_EQ(dev()->af_get_current_vcm_code(dev(), 0), 250);
}

TEST_F(DeviceTable, BothLensesOnADualCamera)
{
    create(true);
    EXPECT_EQ(dev()->af_set_vcm_code(dev(), 2, 300, 310), 0);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{300});
    EXPECT_EQ(w.aux.moves, std::vector<uint32_t>{310});
    EXPECT_EQ(dev()->af_get_current_vcm_code(dev(), 1), 310);
    EXPECT_EQ(dev()->af_get_current_vcm_code(dev(), 5), 310);   // any other index reads the aux word
    int32_t n = 0, p = 0, s = 0;
    EXPECT_EQ(dev()->af_get_camera_id(dev(), &n, &p, &s), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(s, 2);
}

// Codes are signed and may lie below the lens range (a hyperfocal or PD code
// past the infinity end): the actuator, whose codes are unsigned and held at
// its top, gets 0 for them, never a wrapped code at the macro end.
TEST_F(DeviceTable, CodesBelowZeroReachTheActuatorsAsZero)
{
    create(true);
    EXPECT_EQ(dev()->af_set_vcm_code(dev(), 2, -306, INT32_MIN), 0);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{0});
    EXPECT_EQ(w.aux.moves, std::vector<uint32_t>{0});
    EXPECT_EQ(dev()->af_get_current_vcm_code(dev(), 0), -306);
}

TEST_F(DeviceTable, IndexesOutsideTheTwoCameras)
{
    create();
    ctx->ae_stable[1] = 1;
    EXPECT_EQ(dev()->af_get_ae_stable(dev(), 3), 1);
    uint16_t code = 77;
    w.main.real_code = 512;
    EXPECT_EQ(dev()->af_get_real_vcm_code(dev(), 2, &code), 0);
    EXPECT_EQ(code, 77);
    EXPECT_EQ(dev()->af_get_real_vcm_code(dev(), 0, &code), 0);
    EXPECT_EQ(code, 512);
    int8_t st = 5, lt = 6;
    EXPECT_EQ(dev()->af_get_thermal_meter(dev(), 2, &st, &lt), 0);
    EXPECT_EQ(st, 5);
    uint32_t lines = 9;
    EXPECT_EQ(dev()->af_get_actual_exposure_line(dev(), 2, &lines), 0);
    EXPECT_EQ(dev()->af_get_one_line_expo_time(dev(), 1, &lines), 0);   // no aux sensor
    EXPECT_EQ(lines, 9u);
    // An index that picks no camera writes nothing, so no output is needed;
    // one that picks a camera needs it.
    for (int32_t index : {2, 1}) {   // single camera: index 1 picks none either
        SCOPED_TRACE(index);
        EXPECT_EQ(dev()->af_get_real_vcm_code(dev(), index, nullptr), 0);
        EXPECT_EQ(dev()->af_get_thermal_meter(dev(), index, nullptr, nullptr), 0);
        EXPECT_EQ(dev()->af_get_actual_exposure_line(dev(), index, nullptr), 0);
        EXPECT_EQ(dev()->af_get_one_line_expo_time(dev(), index, nullptr), 0);
    }
    EXPECT_EQ(dev()->af_get_real_vcm_code(dev(), 0, nullptr), -1);
    EXPECT_EQ(dev()->af_get_thermal_meter(dev(), 0, &st, nullptr), -1);
    EXPECT_EQ(dev()->af_get_actual_exposure_line(dev(), 0, nullptr), -1);
    EXPECT_EQ(dev()->af_get_one_line_expo_time(dev(), 0, nullptr), -1);

    // Indexes into two-word arrays and the two debug records are checked.
    int32_t expo = 0;
    ctx->expo_time[1] = 8000;
    EXPECT_EQ(dev()->af_get_actual_exposure(dev(), 1, &expo), 0);
    EXPECT_EQ(expo, 8000);
    EXPECT_EQ(dev()->af_get_actual_exposure(dev(), 2, &expo), -1);
    EXPECT_EQ(dev()->af_get_actual_exposure(dev(), -1, &expo), -1);
    EXPECT_EQ(dev()->af_set_choose_point_curve_flag(1, dev(), 7), 0);
    EXPECT_EQ(ctx->choose_point_curve_flag[1], 7);
    EXPECT_EQ(dev()->af_set_choose_point_curve_flag(2, dev(), 7), -1);
    af_debug_info_t rec{};
    rec.value[0] = 1;
    rec.value[53] = 99;
    rec.text[0] = 'x';
    dev()->af_dump_info(dev(), 2, &rec);
    EXPECT_EQ(rec.value[0], 1);   // refused: not taken over
    dev()->af_dump_info(dev(), 1, &rec);
    EXPECT_EQ(ctx->debug_info[1].value[53], 99);
    EXPECT_EQ(ctx->debug_info[1].text[0], 'x');
    EXPECT_EQ(rec.value[0], 0);
    EXPECT_EQ(rec.text[0], 0);
}

// Index 0 always names the main sensor: without it each per-camera sensor
// slot logs the call as failed, and the thermal meter leaves the lens
// temperature it could not read as the caller had it.
class DeviceTableWithoutMainSensor : public AfAdapterTest {
protected:
    void SetUp() override
    {
        AfAdapterTest::SetUp();
        create();
        saved = ctx->inst_ctx[0]->sensor;
        ctx->inst_ctx[0]->sensor = nullptr;
    }
    void TearDown() override
    {
        ctx->inst_ctx[0]->sensor = saved;
        AfAdapterTest::TearDown();
    }
    cis_dev_t *saved = nullptr;
};

TEST_F(DeviceTableWithoutMainSensor, IndexZeroSlotsLogTheFailedCall)
{
    struct Case {
        const char *slot;
        int (*call)(ZelAFDeviceImpl *d);
    };
    const Case cases[] = {
        {"zel_af_get_real_vcm_code",
         [](ZelAFDeviceImpl *d) {
             uint16_t code = 0;
             return d->af_get_real_vcm_code(d, 0, &code);
         }},
        {"zel_af_get_thermal_meter",
         [](ZelAFDeviceImpl *d) {
             int8_t st = 0, lt = 0;
             return d->af_get_thermal_meter(d, 0, &st, &lt);
         }},
        {"zel_af_get_actual_exposure_line",
         [](ZelAFDeviceImpl *d) {
             uint32_t lines = 0;
             return d->af_get_actual_exposure_line(d, 0, &lines);
         }},
        {"zel_af_get_one_line_expo_time",
         [](ZelAFDeviceImpl *d) {
             uint32_t us = 0;
             return d->af_get_one_line_expo_time(d, 0, &us);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        core_fakes::lines().clear();
        EXPECT_EQ(c.call(dev()), 0);
        EXPECT_TRUE(af_fakes::logged_line(c.slot, "' failed"));
    }
}

TEST_F(DeviceTableWithoutMainSensor, ThermalMeterLeavesTheLensTemperatureItCouldNotRead)
{
    int8_t st = 5, lt = 6;
    EXPECT_EQ(dev()->af_get_thermal_meter(dev(), 0, &st, &lt), 0);
    EXPECT_EQ(lt, 6);
}

// The lens temperature is a signed byte: a reading beyond it is held at the
// byte's end on either camera, never cut to its low bits (200 is not -56).
TEST_F(DeviceTable, LensTemperatureBeyondTheByteIsHeldAtItsEnds)
{
    create(true);
    w.main.temp_fail = 0;
    w.aux.temp_fail = 0;
    struct Case {
        int32_t vcm;
        int8_t want;
    } cases[] = {{25, 25}, {-20, -20}, {127, 127}, {-128, -128}, {200, 127}, {300, 127}, {-200, -128}};
    for (const Case &c : cases) {
        for (int32_t index = 0; index < 2; index++) {
            SCOPED_TRACE(testing::Message() << "vcm_temp=" << c.vcm << " index=" << index);
            (index == 0 ? w.main : w.aux).vcm_temp = c.vcm;
            int8_t st = 0, lt = 0;
            EXPECT_EQ(dev()->af_get_thermal_meter(dev(), index, &st, &lt), 0);
            EXPECT_EQ(lt, c.want);
        }
    }
}

TEST_F(DeviceTable, FactoryTestModeLaterFlagWins)
{
    create();
    int32_t mode = -1;
    EXPECT_EQ(dev()->af_get_mmi_mode(dev(), &mode), 0);
    EXPECT_EQ(mode, AF_MMI_MODE_NONE);
    ctx->pdaf_mmi_enable = 1;
    ctx->mmi_equip_enable = 1;
    EXPECT_EQ(dev()->af_get_mmi_mode(dev(), &mode), 0);
    EXPECT_EQ(mode, AF_MMI_MODE_EQUIP);
    // A factory test reports its own focus rectangle.
    ctx->af_rect[2] = 10;
    ctx->focus_rect[2] = 20;
    af_focus_rect_t r{};
    EXPECT_EQ(dev()->af_get_focus_rect(dev(), &r), 0);
    EXPECT_EQ(r.rect.width, 20);
}

TEST_F(DeviceTable, FocusRectModeWordsAreZeroOnlyForTheDefaultCentreWindow)
{
    create();
    struct Case {
        int32_t ap_left, ap_width, factory;
        int32_t mode0, mode1, width;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},     // no region: the default centre window
        {8, 100, 0, 1, 0, 100}, // a region from the application processor
        {0, 0, 1, 0, 1, 30},    // a factory-test rectangle
        {8, 100, 1, 1, 1, 30},
    };
    for (const Case &k : cases) {
        ctx->af_rect[0] = k.ap_left;
        ctx->af_rect[2] = k.ap_width;
        ctx->focus_rect[2] = 30;
        ctx->afc_mmi_enable = k.factory;
        af_focus_rect_t r{};
        r.mode[0] = r.mode[1] = 7;
        ASSERT_EQ(dev()->af_get_focus_rect(dev(), &r), 0);
        EXPECT_EQ(k.mode0, r.mode[0]) << k.ap_width << "/" << k.factory;
        EXPECT_EQ(k.mode1, r.mode[1]) << k.ap_width << "/" << k.factory;
        EXPECT_EQ(k.width, r.rect.width) << k.ap_width << "/" << k.factory;
    }
}

TEST_F(DeviceTable, ExifBlockCarriesTheRealLensCodes)
{
    create(true);
    w.main.real_code = 0x123;
    w.aux.real_code = 0x456;
    std::vector<uint8_t> block(1000, 0xee);
    dev()->af_exif_info(dev(), 0, 1000, block.data());
    uint16_t words[2];
    std::memcpy(words, ctx->exif_info + 52, sizeof(words));
    EXPECT_EQ(words[0], 0x123);
    EXPECT_EQ(words[1], 0x456);
    EXPECT_EQ(ctx->exif_info[999], 0xee);
    std::vector<uint8_t> big(1001, 0x11);
    dev()->af_exif_info(dev(), 0, 1001, big.data());
    EXPECT_EQ(ctx->exif_info[0], 0xee);
    EXPECT_TRUE(af_fakes::logged("zel_af_exif_info, too large"));
    dev()->af_exif_info(dev(), 1, 10, big.data());
    EXPECT_EQ(ctx->exif_info[0], 0xee);
}

// Slot 4 hands the dual-camera calibration bytes over and logs their count.
TEST_F(DeviceTable, DepthOtpLogsItsSize)
{
    create();
    uint8_t otp[604] = {};
    EXPECT_EQ(dev()->af_get_depth_otp(dev(), otp), 0);
    EXPECT_EQ(otp[0], 0x5a);
    EXPECT_TRUE(af_fakes::logged("zel_af_get_depth_otp(), size=600"));
    EXPECT_EQ(dev()->af_get_depth_otp(dev(), nullptr), -1);
    EXPECT_TRUE(af_fakes::logged("ptr null! afdevice="));
}

TEST_F(DeviceTable, OtpSensorTemperaturesOfTheMainSensor)
{
    create();
    int32_t inf = -1, mac = -1;
    // The board's sensor has no such operation: logged, and the outputs
    // are left as they were (no temperature was read).
    EXPECT_EQ(zel_af_get_otp_sensor_temp(dev(), &inf, &mac), 0);
    EXPECT_EQ(inf, -1);
    EXPECT_EQ(mac, -1);
    EXPECT_TRUE(af_fakes::logged("'cis_dev_call(main_sensor, get_af_sensor_temp, &infTemp, &macroTemp)' failed"));
    EXPECT_TRUE(af_fakes::logged("[I/ZelAFDeviceImpl] <zel_af_get_otp_sensor_temp,"));
    EXPECT_TRUE(af_fakes::logged("zel_af_get_otp_sensor_temp, infTemp=0, macroTemp=0"));
    w.main.ops.get_af_sensor_temp = [](cis_dev_t *, int32_t *i, int32_t *m) {
        *i = 31;
        *m = 45;
        return 0;
    };
    EXPECT_EQ(zel_af_get_otp_sensor_temp(dev(), &inf, &mac), 0);
    EXPECT_EQ(inf, 31);
    EXPECT_EQ(mac, 45);
    EXPECT_TRUE(af_fakes::logged("zel_af_get_otp_sensor_temp, infTemp=31, macroTemp=45"));
    ZelAFDeviceImpl lone{};
    EXPECT_EQ(zel_af_get_otp_sensor_temp(&lone, &inf, &mac), -1);
}

// A read that fails hands no 0 back as data: the lens codes, the lens
// temperature and the AF temperatures keep what the caller's record held.
TEST_F(DeviceTable, ReadsThatFailLeaveTheCallersValues)
{
    create();
    struct Case {
        const char *what;
        std::function<void()> fail;
        std::function<void()> run_and_check;
    };
    const Case cases[] = {
        {"lens codes (and the OTP item)",
         [&] {
             w.main.vcm_code_fail = 1;
             w.main.otp_fail = 1;
         },
         [&] {
             af_otp_record_t otp{};
             otp.start = 111;
             otp.end = 222;
             EXPECT_EQ(dev()->af_get_otp_data(dev(), &otp), 0);
             EXPECT_EQ(otp.start, 111);
             EXPECT_EQ(otp.end, 222);
             EXPECT_TRUE(af_fakes::logged("pOTP->end=222, pOTP->start=111"));
         }},
        {"lens temperature", [&] { w.main.temp_fail = 1; },
         [&] {
             int8_t st = 5, lt = 6;
             EXPECT_EQ(dev()->af_get_thermal_meter(dev(), 0, &st, &lt), 0);
             EXPECT_EQ(st, 5);
             EXPECT_EQ(lt, 6);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.fail();
        c.run_and_check();
    }
}

// The phase-detection slots of the main sensor: gains and the module
// calibration that the sensor failed to read are answered as failures (the
// sensor's gain read leaves zeros behind, which would reach the AF core as the
// gains measured); a sensor without the operation keeps the slot's 0.
TEST_F(DeviceTable, PdSlotsAnswerASensorReadThatFailed)
{
    create();
    struct Case {
        const char *what;
        int (*gain)(cis_dev_t *, uint16_t *, uint16_t *);
        int (*calib)(cis_dev_t *, void *);
        int want;
    };
    const Case cases[] = {
        {"read", [](cis_dev_t *, uint16_t *a, uint16_t *g) { *a = 0x120; *g = 0x100; return 0; },
         [](cis_dev_t *, void *) { return 0; }, 0},
        {"read failed", [](cis_dev_t *, uint16_t *a, uint16_t *g) { *a = 0; *g = 0; return -5; },
         [](cis_dev_t *, void *) { return -5; }, -1},
        {"no operation", nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.main.ops.get_gain = c.gain;
        w.main.ops.get_pdaf_module_calib = c.calib;
        uint16_t again = 7, dgain = 8;
        EXPECT_EQ(dev()->pdaf_get_gain(dev(), &again, &dgain), c.want);
        uint8_t calib[64] = {};
        EXPECT_EQ(dev()->pdaf_get_module_calib(dev(), calib), c.want);
    }
}

// The phase-detection reads of the main sensor answer a failed read: the
// gains and the module calibration are handed back only as read, and a read
// that failed is answered -1 with the caller's values as they were.
TEST_F(DeviceTable, PhaseDetectionReadsThatFailAreAnswered)
{
    create();
    w.main.again = 0x80;
    w.main.dgain = 0x100;
    w.main.dcc0 = 0x5a;
    struct Case {
        const char *what;
        int *fail;
        const char *line;
        std::function<void(bool failed)> run_and_check;
    };
    const Case cases[] = {
        {"gains", &w.main.gain_fail, "'cis_dev_call(main_sensor, get_gain, again, dgain)' failed",
         [&](bool failed) {
             uint16_t a = 7, d = 9;
             EXPECT_EQ(dev()->pdaf_get_gain(dev(), &a, &d), failed ? -1 : 0);
             EXPECT_EQ(a, failed ? 7 : 0x80);
             EXPECT_EQ(d, failed ? 9 : 0x100);
         }},
        {"module calibration", &w.main.calib_fail,
         "'cis_dev_call(main_sensor, get_pdaf_module_calib, (pdaf_calib_input*)pdafCalibInput)' failed",
         [&](bool failed) {
             uint8_t dcc[384] = {0x11};
             uint8_t slope[768] = {};
             struct {
                 uint8_t *dccData, *slope;  // the sensor's calibration request
                 uint32_t inf, mac;
             } in{dcc, slope, 0, 0};
             EXPECT_EQ(dev()->pdaf_get_module_calib(dev(), &in), failed ? -1 : 0);
             EXPECT_EQ(dcc[0], failed ? 0x11 : 0x5a);
         }},
    };
    for (const Case &c : cases) {
        for (bool failed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (failed ? ", read failed" : ", read"));
            core_fakes::lines().clear();
            *c.fail = failed ? 1 : 0;
            c.run_and_check(failed);
            EXPECT_EQ(af_fakes::logged(c.line), failed);
        }
        *c.fail = 0;
    }
}

TEST_F(DeviceTable, OnceDeliveredRecords)
{
    create();
    uint8_t out[108] = {};
    EXPECT_EQ(dev()->af_get_yuv_contrast_with_gyro(dev(), out), -1);
    ctx->yuv_contrast.gyro_result[0] = 42;
    ctx->yuv_contrast.gyro_ready = 1;
    EXPECT_EQ(dev()->af_get_yuv_contrast_with_gyro(dev(), out), 0);
    EXPECT_EQ(out[0], 42);
    EXPECT_EQ(dev()->af_get_yuv_contrast_with_gyro(dev(), out), -1);
    EXPECT_EQ(dev()->af_get_yuv_contrast_result(dev(), nullptr), -1);
}

TEST_F(DeviceTable, SensorNameNeedsRoomForBothTextsAndTheJoint)
{
    create();
    const std::string want = "PRODUCT_IMX214DUAL";
    std::vector<char> buf(want.size() + 1);
    EXPECT_EQ(dev()->af_get_sensor_name(dev(), buf.data(), buf.size()), 0);
    EXPECT_EQ(std::string(buf.data()), want);
    EXPECT_EQ(dev()->af_get_sensor_name(dev(), buf.data(), buf.size() - 1), -1);
    int32_t n = 0, p = 0, s = 0;
    EXPECT_EQ(dev()->af_get_camera_id(dev(), &n, &p, &s), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(s, -1);
}

TEST_F(DeviceTable, LearnedBlocksAreStoredAndReported)
{
    create();
    uint8_t base[30], got[30];
    for (int i = 0; i < 30; i++)
        base[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(dev()->af_get_direct_trans_base(dev(), got), -1);
    EXPECT_EQ(dev()->af_set_direct_trans_base(dev(), base), 0);
    ASSERT_EQ(w.events.size(), 1u);
    const isp_event_msg &e = w.events[0];
    EXPECT_EQ(e.kind, 2u);
    EXPECT_EQ(e.u.event.camera_id, 0u);
    EXPECT_EQ(e.u.event.type, 6u);
    EXPECT_EQ(std::memcmp(e.u.event.payload, base, 30), 0);
    EXPECT_EQ(dev()->af_get_direct_trans_base(dev(), got), 0);
    EXPECT_EQ(std::memcmp(got, base, 30), 0);

    // No event could be sent: the block is kept, the slot still answers 0 and
    // logs the failed send under its own name.
    uint8_t data[60] = {9};
    w.event_fail = 2;
    EXPECT_EQ(dev()->af_set_otp_calib_data(dev(), data), 0);
    EXPECT_EQ(dev()->af_set_direct_trans_base(dev(), base), 0);
    uint8_t back[60] = {};
    EXPECT_EQ(dev()->af_get_otp_calib_data(dev(), back), 0);
    EXPECT_EQ(back[0], 9);
    for (const char *slot : {"zel_af_set_otp_calib_data", "zel_af_set_direct_trans_base"})
        EXPECT_TRUE(af_fakes::logged_line(std::string("[E/ZelAFDeviceImpl] <") + slot + ",",
                                "> [ZEL_AF_ALGO_v0.0.1_E] 'msg_mgr_send_event(msg_mgr_get(), &event)' failed"))
            << slot;
    EXPECT_FALSE(af_fakes::logged("<af_adapter_send_event,"));
    // So does a missing block.
    EXPECT_EQ(dev()->af_set_direct_trans_base(dev(), nullptr), -1);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_direct_trans_base,", "zel_af_set_direct_trans_base, ptr null!"));
}

TEST_F(DeviceTable, AeAwbLocksAndPlainValues)
{
    create();
    dev()->af_set_ae_lock(dev(), 1, 1);
    EXPECT_TRUE(w.ae_locks.empty());
    EXPECT_TRUE(af_fakes::logged("unsupport flow: 1"));
    dev()->af_set_ae_lock(dev(), 0, 1);
    dev()->af_set_awb_lock(dev(), 1, 1);
    EXPECT_EQ(w.ae_locks, std::vector<int>{1});
    EXPECT_EQ(w.awb_locks, std::vector<int>{1});
    w.modules = false;
    dev()->af_set_ae_lock(dev(), 0, 0);
    EXPECT_TRUE(af_fakes::logged("null ae_hd paras"));
    int32_t effect = 5;
    EXPECT_EQ(dev()->af_get_ae_lock_effect(dev(), &effect), -1);

    ctx->ae_gain = 1550;
    uint32_t g = 0;
    EXPECT_EQ(dev()->pdaf_get_analogue_gain(dev(), &g), 0);
    EXPECT_EQ(g, 8u);
    ctx->ae_gain = 799;
    EXPECT_EQ(dev()->pdaf_get_analogue_gain(dev(), &g), 0);
    EXPECT_EQ(g, 7u);
    dev()->af_set_trigger_info(dev(), 1, 2, 3, 4, 5);
    EXPECT_EQ(ctx->trigger_info[0], 3);
    EXPECT_EQ(ctx->trigger_info[2], 1);
    dev()->af_set_trigger_info(dev(), 1, 2, -3, 4, 5);
    EXPECT_EQ(ctx->trigger_info[0], 3);
}

// Each slot names itself in its line, as the site and in the text.
TEST_F(DeviceTable, NoContextFailsEveryCallback)
{
    create();
    ZelAFDeviceImpl orphan = *dev();
    orphan.context = nullptr;
    int32_t v = 0;
    EXPECT_EQ(orphan.af_get_zoom_ratio(&orphan, &v), -1);
    EXPECT_EQ(orphan.af_get_current_vcm_code(&orphan, 0), -1);
    EXPECT_EQ(orphan.af_set_vcm_code(&orphan, 0, 1, 1), 0);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_get_zoom_ratio,", "exit zel_af_get_zoom_ratio() null context paras"));
    // The module-handle slots name the missing context first; only the AWB
    // lock has texts of its own.
    orphan.af_do_assistant_flash(&orphan, 1, 100);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_do_assistant_flash,", "exit zel_af_do_assistant_flash() null context paras"));
    EXPECT_FALSE(af_fakes::logged("exit zel_af_do_assistant_flash() null af_hd paras"));
    orphan.af_set_ae_lock(&orphan, 0, 1);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_ae_lock,", "exit zel_af_set_ae_lock() null context paras"));
    EXPECT_EQ(orphan.af_get_ae_lock_effect(&orphan, &v), -1);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_get_ae_lock_effect,", "exit zel_af_get_ae_lock_effect() null context paras"));
    orphan.af_set_awb_lock(&orphan, 0, 1);
    EXPECT_TRUE(af_fakes::logged("exit zel_af_set_awb_lock(), context=NULL"));
    // With the context but no module handle, the handle is named.
    void *handle = ctx->af_handle;
    ctx->af_handle = nullptr;
    dev()->af_do_assistant_flash(dev(), 1, 100);
    EXPECT_TRUE(af_fakes::logged("exit zel_af_do_assistant_flash() null af_hd paras"));
    ctx->af_handle = static_cast<decltype(ctx->af_handle)>(handle);
}

// Slot 40 takes the PD glue's area request (mode, the windows it points at,
// count) and hands the main sensor the same values with the windows inline.
pdaf_area_para_t g_sensorArea;
int g_sensorAreaCalls = 0;

TEST_F(DeviceTable, ThePdGluesAreaRequestReachesTheSensor)
{
    create();
    g_sensorArea = {};
    g_sensorAreaCalls = 0;
    w.main.ops.set_pdaf_area_para = [](cis_dev_t *, void *a) {
        g_sensorArea = *static_cast<const pdaf_area_para_t *>(a);
        g_sensorAreaCalls++;
        return 0;
    };
    pdaf_area_t win[PDAF_AREA_NUM] = {};
    for (uint16_t i = 0; i < PDAF_AREA_NUM; i++)
        win[i] = {1, static_cast<uint16_t>(100 + i), static_cast<uint16_t>(200 + i), static_cast<uint16_t>(300 + i),
                  static_cast<uint16_t>(400 + i)};
    PdafAreaSetting req{};
    req.area_mode = 2;
    req.area = win;
    req.area_count = PDAF_AREA_NUM;
    EXPECT_EQ(dev()->pdaf_set_area_para(dev(), &req), 0);
    ASSERT_EQ(g_sensorAreaCalls, 1);
    EXPECT_EQ(g_sensorArea.area_mode, 2u);
    EXPECT_EQ(g_sensorArea.area_count, PDAF_AREA_NUM);
    for (uint32_t i = 0; i < PDAF_AREA_NUM; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_sensorArea.area[i].area_enable, 1);
        EXPECT_EQ(g_sensorArea.area[i].xsta, 100 + i);
        EXPECT_EQ(g_sensorArea.area[i].yend, 400 + i);
    }
}

struct RegCase {
    const char *name;
    uint8_t x_odd, y_odd, bin_type;
    int want;
};

TEST(PdafRevert, EqualStepsOnBothAxes)
{
    const RegCase cases[] = {
        {"2x2 binning, steps 1", 1, 1, 0x22, 0},
        {"horizontal subsampling only", 3, 1, 0x22, -1},
        {"unequal binning", 1, 1, 0x21, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sensor_coord_regdata_t r{};
        r.reg_addr_0x0381 = 1;
        r.reg_addr_0x0385 = 1;
        r.reg_addr_0x0383 = c.x_odd;
        r.reg_addr_0x0387 = c.y_odd;
        r.reg_addr_0x0900 = 1;
        r.reg_addr_0x0901 = c.bin_type;
        r.reg_addr_0x034C = 0xff;
        r.reg_addr_0x034D = 0x10;
        pdaf_sensor_info_t info{};
        EXPECT_EQ(pdaf_revert_sensor_mode(r, &info), c.want);
        EXPECT_EQ(info.x_out_size, (0x1f << 8) + 0x10);
        EXPECT_EQ(info.binning_mode, 1);
    }
}

}  // namespace
