// Whole sensor bring-up per board profile: probe, acquire, the application
// processor's table, mode, register list, streaming and ten frames of
// exposure and gain; the sensor model then runs at the mode's frame period.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/hi843.h"
#include "sensor/imx298.h"
#include "devices/vcm_dev.h"
#include "sensor/imx179_4l.h"
#include "sensor/imx214dual.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/sensor/profiles.h"

namespace {

// Fitted entries may carry no sensor model; sensor_on() skips those and returns the first real one
// on the bus, or null, which the tests assert against before use. Driver calls run in firmware
// tasks through task() and call(), while the chip models are read directly from the test.
class ProfileTest : public SensorBoot {
protected:
    sim_i2c_sensor *sensor_on(unsigned bus)
    {
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.bus == bus && f.sensor != nullptr)
                return f.sensor;
        return nullptr;
    }
};

TEST_F(ProfileTest, UnknownProfileFitsNothing)
{
    EXPECT_FALSE(sim_sensor_profile_fit("imx999"));
    EXPECT_TRUE(sim_sensor_profile_fitted().empty());
    // Starts out non-null, so the final check passes only if cis_dev_try() really ran and answered
    // null.
    cis_dev_t *found = &imx179_4l_cis_dev_pim;
    task([&] { found = cis_dev_try(1); });
    EXPECT_EQ(nullptr, found);
}

TEST_F(ProfileTest, FourLaneModuleComesUpAndStreamsAtItsModePeriod)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx179-4l"));
    sim_i2c_sensor *chip = sensor_on(1);
    ASSERT_NE(nullptr, chip);
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(1); });
    ASSERT_EQ(&imx179_4l_cis_dev_pim, cis);

    // The size fields agree with the register list: 0x0D70 in 0x0342/0x0343 is 3440 and 0x09B0 in
    // 0x0340/0x0341 is 2480. Change them together, or the chip's frame period departs from the
    // 33333 us given here.
    ap_mode full = {3264, 2448, 3440, 2480, 0, 1, 0, 10, 33333, 1000, 0, 0, 3264, 2448,
                    {{0x0100, 0x00}, {0x0340, 0x09}, {0x0341, 0xB0}, {0x0342, 0x0D}, {0x0343, 0x70}}};
    auto *table = static_cast<cis_info_t *>(ap_write_modes({full}));
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    // The table goes in before select_fmt so that the request can be answered from its single row.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_sensor_info, table, 1u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 3264, 2448, 1920, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    chip->log.clear();
    // Integer division gives 10000 us for frames 0 to 4 and 11000 us for 5 to 9. One line lasts
    // 33333 / 2480 = 13.44 us, so these become 744 (0x02e8) and 818 (0x0332) lines in the expected
    // writes.
    for (uint32_t frame = 0; frame < 10; frame++)
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000 + 1000 * (frame / 5), 512, 1); }));
    // Frame 0 writes everything, frames 1-4 only the hold, frame 5 the new
    // exposure, frames 6-9 only the hold.
    std::vector<std::string> golden = {"W 0x0104 01", "W 0x0202 02 e8 00 80", "W 0x020e 01 00 01 00 01 00 01 00",
                                       "W 0x0104 00"};
    for (int i = 0; i < 4; i++)
        golden.insert(golden.end(), {"W 0x0104 01", "W 0x0104 00"});
    // Gain stays at 512, so the 0x020e burst is not repeated; 00 80 is sent again because it
    // shares the burst with the exposure at 0x0202.
    golden.insert(golden.end(), {"W 0x0104 01", "W 0x0202 03 32 00 80", "W 0x0104 00"});
    for (int i = 0; i < 4; i++)
        golden.insert(golden.end(), {"W 0x0104 01", "W 0x0104 00"});
    EXPECT_EQ(golden, chip->log);
    EXPECT_TRUE(chip->streaming());
    // 3440 x 2480 clocks at the profile's pixel clock: the mode's 33,333 us.
    EXPECT_NEAR(33333000.0, double(chip->frame_period_ns()), 1000.0);
    task([&] { cis_dev_put(cis); });
}

TEST_F(ProfileTest, DualRearModulesAreFoundOnBothBuses)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx214dual"));
    cis_dev_t *a = nullptr, *b = nullptr;
    task([&] {
        a = cis_dev_try(0);
        b = cis_dev_try(1);
    });
    EXPECT_EQ(&imx214dual_cis_dev_a, a);
    EXPECT_EQ(&imx214dual_cis_dev_b, b);
    // Only this object is acquired, and without a table or select_fmt, so the period checked below
    // is that of the mode the driver starts in, about 24 frames a second.
    ASSERT_EQ(0, call([&] { return cis_dev_get(a); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    sim_i2c_sensor *chip = sensor_on(0);
    ASSERT_NE(nullptr, chip);
    EXPECT_NEAR(41667000.0, double(chip->frame_period_ns()), 1000.0);
    task([&] { cis_dev_put(a); });
}

TEST_F(ProfileTest, Hi843ModuleStreamsAtItsModePeriodWithTheOtpCorrection)
{
    ASSERT_TRUE(sim_sensor_profile_fit("hi843"));
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(1); });
    ASSERT_EQ(&hi843_kov_cis_dev_a, cis);
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    // The buffer must hold a full CIS_OTP_SIZE record. Its contents go unchecked; the correction
    // shows in the gain registers below.
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 1632, 1224, 1280, 960, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    sim_i2c_sensor *chip = sensor_on(1);
    ASSERT_NE(nullptr, chip);
    EXPECT_TRUE(chip->streaming());
    // The tablet build's reference against the module's 598/626: r 0.8997, b 1.1358.
    EXPECT_EQ(0x200u, chip->reg16(0x0504));
    // The smallest gain, red at 0x0504, is held at 0x200 = 512 and the others scale with it: green
    // is 512 / 0.8997 = 569 (0x239), blue 512 x 1.1358 / 0.8997 = 646 (0x286).
    EXPECT_EQ(0x239u, chip->reg16(0x0500));
    EXPECT_EQ(0x286u, chip->reg16(0x0506));
    EXPECT_NEAR(32992000.0, double(chip->frame_period_ns()), 1000.0);
    task([&] { cis_dev_put(cis); });
}

TEST_F(ProfileTest, OpenBindsTheModulesActuatorThroughTheDeviceLayer)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx298-liteon"));
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(0); });
    ASSERT_EQ(&imx298_cis_dev_LITEON, cis);
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    ASSERT_NE(nullptr, cis->vcm);
    // Reading fields through this cast holds only for a genuine vcm_dev_t; the OmniVision
    // fixture's fakes put a different struct behind the same handle.
    const vcm_dev_t *vcm = static_cast<const vcm_dev_t *>(static_cast<const void *>(cis->vcm));
    EXPECT_STREQ("LC898214_FORWARD", vcm->name);
    EXPECT_STREQ(cis->name, vcm->cis_name);
    task([&] { cis_dev_put(cis); });
}

TEST_F(ProfileTest, DualModuleActuatorIsCorrectedAtOpenSuspendedByResetResumedByInit)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx286dual"));
    // The kit's own actuator of camera 0 (bus 0, 0x72; its EEPROM at 0x73).
    sim_lc898214 *fitted = nullptr;
    // The downcast is unchecked: it relies on the profile fitting an LC898214 model at this bus
    // and address.
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.bus == 0 && f.addr == 0x72)
            fitted = static_cast<sim_lc898214 *>(f.target);
    ASSERT_NE(nullptr, fitted);
    sim_lc898214 &lens = *fitted;
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(0); });
    ASSERT_NE(nullptr, cis);
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    ASSERT_NE(nullptr, cis->vcm);
    const vcm_dev_t *vcm = static_cast<const vcm_dev_t *>(static_cast<const void *>(cis->vcm));
    EXPECT_STREQ("LC898214_FORWARD", vcm->name);
    // The correction records are in the actuator's EEPROM, locked again.
    EXPECT_EQ(0x0C, lens.eeprom.get8(0x60));
    EXPECT_EQ(0x30, lens.eeprom.get8(0x63));
    EXPECT_FALSE(lens.eeprom.write_enabled());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, reset); }));
    // standby() is the chip model's state and vcm->state the driver's record; the two must agree
    // after the reset and again after init.
    EXPECT_TRUE(lens.standby());
    EXPECT_EQ(VCM_STATE_SUSPENDED, vcm->state);
    // The object stays acquired across the reset, so init alone has to wake the lens, with no
    // second cis_dev_get().
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_FALSE(lens.standby());
    EXPECT_EQ(VCM_STATE_OPEN, vcm->state);
    task([&] { cis_dev_put(cis); });
}

}  // namespace
