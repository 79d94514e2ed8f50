// Booted firmware for the sensor tests: memory that plays the application
// processor's buffers, a console reader, and helpers that place mode tables
// and register lists there the way the application processor writes them
// (from the 72-byte record layout, not from the firmware's header).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"

struct cis_dev_t;
class sim_i2c_sensor;

struct ap_reg { uint16_t addr, val; };

// A grouped update of a driver and the register whose write a test refuses
// inside its group hold.
struct held_update {
    const char *what;
    uint16_t nack;
    std::function<int()> op;
};
struct ap_mode {
    uint32_t width, height, line_length, frame_length, bayer, aspect, mode, bits, min_fi, min_vblank, scenario, hdr,
        out_w, out_h;
    std::vector<ap_reg> regs;
};

class SensorBoot : public PlatformBoot {
protected:
    static constexpr uint32_t AP_BASE = 0x68000000u;
    static constexpr uint32_t AP_SIZE = 0x200000u;
    static constexpr uint32_t AP_CHROMATIX = AP_BASE + 0x100000u;

    void SetUp() override;
    // The console since the last clear, once the print thread drained it.
    std::string log_text();
    void clear_log();
    // The function named in the head of the first line holding `text` (""
    // when no line holds it).
    std::string logged_in(const std::string &text);
    // Every function named in a line head of the console, in order, once each.
    std::vector<std::string> log_heads();
    // The heads of the console since the test began (clear_log keeps them)
    // that name shared code (the driver template, the skeleton, the family
    // and register helpers) instead of the driver operation the line serves.
    std::vector<std::string> shared_heads();
    // Host pointer of an AP address.
    uint8_t *ap(uint32_t addr) const { return ap_mem_ + (addr - AP_BASE); }
    // Writes the modes at `table_addr` and their register lists behind the
    // table; returns a pointer to the table as the firmware sees it.
    void *ap_write_modes(const std::vector<ap_mode> &modes, uint32_t table_addr = AP_BASE);
    // Runs fn in a firmware task and drains the log.
    void task(const std::function<void()> &fn, uint64_t ms = 20000);
    // A driver call run in a firmware task: its result (-12345 when the task
    // did not end within `ms`).
    int call(const std::function<int()> &fn, uint64_t ms = 60000)
    {
        int r = -12345;
        task([&] { r = fn(); }, ms);
        return r;
    }
    // Two first get_otp calls on two threads: the first in a task below the
    // test's, the second in the test's own task once `first_inside` holds (the
    // first call's read under way). Both records and answers.
    struct two_readers {
        std::vector<uint8_t> first, second;
        int first_rc = -1, second_rc = -1;
    };
    two_readers get_otp_on_two_threads(cis_dev_t *cis, const std::function<bool()> &first_inside);
    // Each update fails at its refused register and leaves the group hold
    // (0x0104) released: the combined exposure and gain update that follows,
    // with no hold of its own and a longer exposure each time from `usecs`,
    // is in force on `chip`.
    void expect_failed_updates_release_the_hold(sim_i2c_sensor &chip, cis_dev_t *cis,
                                                const std::vector<held_update> &updates, uint32_t usecs);

    uint8_t *ap_mem_ = nullptr;
    std::vector<std::string> cleared_shared_;
};

std::string hexline(const char *dir, uint16_t reg, const std::vector<uint8_t> &bytes);

// Read failures of a sensor chip, each switched on and off: its status
// register refused, a data register refused (both a missing acknowledge),
// and the bus lost to another master (any other error).
struct read_fault {
    const char *what;
    std::function<void(bool)> set;
};
std::vector<read_fault> read_faults(sim_i2c_sensor &chip, uint16_t status_reg, uint16_t data_reg);

// A bus target that refuses every read start from the n-th on, or only the
// n-th (counted from `reads` = 0; `fail_read_at` and `fail_read_only` 0: none
// refused).
template <class Target>
struct ReadsRefusedFrom : Target {
    using Target::Target;
    int reads = 0;
    int fail_read_at = 0;
    int fail_read_only = 0;
    bool start(bool read) override
    {
        if (read && (fail_read_at > 0 || fail_read_only > 0)) {
            ++reads;
            if ((fail_read_at > 0 && reads >= fail_read_at) || reads == fail_read_only)
                return false;
        }
        return Target::start(read);
    }
};
