// The IMX286 dual module on a booted firmware: the kit fitted (a sensor, an
// LC898214 actuator and an EEPROM per camera, the VL53L0 ranging laser beside
// the primary), acquired as cameras 0 and 2 with the application processor's
// mode table and OTP record, in the two-pipe dual flow with the algorithm
// modules on, both sensors streaming into the board's frame timing model.
// Requests go out one preview per camera; each camera's answers are checked by
// its own frame checker.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

struct ST_AF_DATA_HANDLE;

// Focus on the dual module as the application processor follows it: the AF
// state each primary answer's metadata reports, both lenses' codes against
// the subject's, the focus runs begun, and what the firmware logged.
class DualFocus : public DualBoot {
protected:
    static constexpr uint32_t AF_MODE = 16, AF_TRIGGER = 18, CROP_REGION = 23, CAMERA_MODE = 61,
                              MOTION_SENSOR = 63, FACE_INFO = 98;
    static constexpr uint32_t MODE_AUTO = 1, MODE_CONTINUOUS_VIDEO = 3, MODE_CONTINUOUS_PICTURE = 4;
    static constexpr uint32_t INACTIVE = 0, PASSIVE_SCAN = 1, PASSIVE_FOCUSED = 2, ACTIVE_SCAN = 3, FOCUSED_LOCKED = 4,
                              NOT_FOCUSED_LOCKED = 5, PASSIVE_UNFOCUSED = 6;
    // The dual core's line for each focus run it starts.
    static constexpr const char *RUN_START = "[smartAf]AFCheckTriggerToFocus: Be Touched";

    // What the primary's answer reported.
    struct Report {
        uint32_t state;   // the last AF state reported so far
        bool reported;    // reported with this frame
        int32_t trigger_id;
        int32_t md_code;  // lens codes in the metadata: the primary's,
        int32_t md_code2; // the secondary's (the dual flow's one block)
    };

    // One preview request per camera, both answered; the report and both
    // codes recorded. With `phone_at_rest` the phone's motion sensors send
    // one sample at rest first (gravity along z, a still gyro).
    bool frame();
    // The motion sensors' samples of one frame: a g-sensor sample at rest
    // and one gyro sample turning about every axis at `rate` rad/s.
    void motion(float rate);
    // Streams frames until `done` holds for the report (true) or n frames
    // went (false).
    template <typename Done>
    bool stream_until(uint32_t n, Done done)
    {
        for (uint32_t k = 0; k < n; k++) {
            if (!frame())
                return false;
            if (done(last_))
                return true;
        }
        return false;
    }
    void stream(uint32_t n)
    {
        stream_until(n, [](const Report &) { return false; });
    }
    bool converge_caf(uint32_t frames = 150)
    {
        return stream_until(frames, [](const Report &r) { return r.reported && r.state == PASSIVE_FOCUSED; });
    }

    // Focus runs begun since frame index `from` of states_: each leaves a
    // resting state (focused, or inactive as a new focus area leaves it).
    uint32_t runs_since(size_t from) const;
    // The AF states since frame index `from`, each change once ("2 6 2").
    std::string states_since(size_t from) const;
    // Occurrences of `text` in the firmware's log from byte `from` on.
    static size_t logged_since(size_t from, const char *text);

    void subject(uint32_t mm);
    void mode(uint32_t m);
    // A TAF trigger (start) with id `id`.
    void trigger(uint32_t id);
    // A TAF run's result: focused or not, locked.
    static bool ended(const Report &r)
    {
        return r.reported && (r.state == FOCUSED_LOCKED || r.state == NOT_FOCUSED_LOCKED);
    }
    // Benchmark line: `frames` and the virtual milliseconds since `start_ns`,
    // final |p - c*| and lens moves (moved_) per camera.
    void bench(const char *what, uint32_t frames, uint64_t start_ns) const;
    // FOCUS_DUAL_LOG=file keeps the firmware's log of the run.
    void TearDown() override;
    int32_t code(unsigned k) const;
    // c* of camera k for the scene's subject.
    int32_t focused(unsigned k) const;
    // The dual AF core's words (null before the AF module started).
    static const ST_AF_DATA_HANDLE *core();

    bool phone_at_rest = false;
    uint32_t frames_run_ = 0;  // frames streamed
    uint32_t moved_[2] = {};   // frames a camera's lens code changed
    Report last_{};
    uint32_t state_ = 0;
    std::vector<std::array<int32_t, 2>> moves_{{-1, -1}};
    std::vector<uint32_t> states_;  // AF state after each frame

private:
    Report read_report(uint32_t slot);
};
