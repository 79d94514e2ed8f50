// The IMX286 dual module on a booted firmware: the kit fitted (a sensor, an
// LC898214 actuator and an EEPROM per camera, the VL53L0 ranging laser beside
// the primary), acquired as cameras 0 and 2 with the application processor's
// mode table and OTP record, in the two-pipe dual flow with the algorithm
// modules on, both sensors streaming into the board's frame timing model.
// Requests go out one preview per camera; each camera's answers are checked by
// its own frame checker.
#pragma once
#include <cstdint>
#include <string>

#include "e2e/stream_fixture.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/laser/vl53l0.h"
#include "sim/i2c/lens/lens_models.h"

class DualBoot : public StreamBoot {
protected:
    static constexpr uint32_t CAMS[2] = {0, 2};
    // The application processor's arena for the mode table and the second
    // camera's OTP record.
    static constexpr uint32_t ARENA = 0x20800000u;
    static constexpr uint32_t ARENA_SIZE = 1u << 20;

    // Fits the kit, lends the memory, acquires the laser (when `laser`),
    // writes the tuning block (with the laser and two-camera words as the
    // flags say), calls before_open() and opens both cameras.
    void SetUp() override;
    // A test's own set-up between the fitted kit and the cameras' opening.
    virtual void before_open() {}

    // Acquires both cameras (the mode table, the calibration block and the
    // OTP as `otp_from_ap` says), makes the dual flow and streams.
    void open_cameras();

    // The preview slot of camera index k for frame f (two slots a frame).
    static uint32_t dual_slot(uint32_t f, unsigned k) { return (f % (SLOTS / 2)) * 2 + k; }
    // One preview request per camera for frame f, both waited for; false
    // (with a failure added) when one is not answered. With `meta` each
    // request carries its slot's metadata buffer and the answers go through
    // the checkers (when `check`); without, the requests carry none.
    bool dual_frame(uint32_t f, bool meta = true, bool check = true);

    // The module's laser acquired before the cameras, turned on by the AF
    // tuning (word 144).
    bool laser = false;
    // The tuning's two-camera code transfer (word 145): run ends feed the
    // learned records.
    bool depth_camera = false;
    // How the application processor hands the module's OTP over: the
    // primary asked for it after its acquisition and the record given to
    // the secondary (a module's first opening), or neither (the firmware's
    // AF reads the EEPROM on its own).
    bool otp_from_ap = true;

    uint32_t next_frame_ = 1;
    ap::cmd::Arena arena;
    ap::frames::Checker checkers[2];
    sim_i2c_sensor *cam_sensor[2] = {};
    sim_lc898214 *lens[2] = {};
    sim_i2c_eeprom *eeprom[2] = {};
    sim_vl53l0 *laser_chip = nullptr;
    // The cameras' names as acquired.
    std::string names[2];
};
