// A booted firmware with one OmniVision chip model on a bus: acquire and call
// a sensor object from a firmware task, count and match the chip's writes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sensor/cis_dev.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/ov_sensor.h"

// Lens actuators of the test's own, found by name prefix like the device
// layer does; each remembers what the sensor driver asked of it.
struct FakeLens {
    std::string name;
    unsigned list = 0;
    int get_result = 0;
    int code_result = 0;          // what every set_code answers, when not 0
    int gets = 0, puts = 0;
    std::string sensor;
    std::vector<uint32_t> codes;
    std::vector<std::pair<uint32_t, uint32_t>> aging;
};
extern std::vector<FakeLens> g_lenses;
void fake_lenses_register();
void fake_lenses_withdraw();

// One format request and what it leaves: the result, the mode index and the
// pixel bits of that row afterwards, a line the call logs with where it went
// ("D/CIS_OV8865": level letter and tag), a text it must not log, and a
// second line.
struct FmtCase {
    const char *what;
    bool select;                  // select_fmt over [min, max]; else set_fmt of (max_w, max_h)
    uint32_t bits, max_w, max_h, min_w, min_h, mode;
    int ret;
    uint32_t idx;
    uint32_t row_bits;
    const char *line;             // nullptr: not checked
    const char *where;
    const char *absent = nullptr;
    const char *line2 = nullptr;  // a second line and where it goes
    const char *where2 = nullptr;
};

class OvBoot : public SensorBoot {
protected:
    void TearDown() override;
    // Attaches the chip and remembers the object the test drives.
    void fit(unsigned bus, uint16_t addr, sim_i2c_target *chip, cis_dev_t *obj);
    void acquire();
    int call(const std::function<int()> &fn);
    bool logged(const std::string &text) { return log_text().find(text) != std::string::npos; }
    // The "L/TAG" of the first console line holding `text` ("" when none).
    std::string where_logged(const std::string &text);
    // Runs the requests in order, each on a cleared console.
    void run_fmt_cases(const std::vector<FmtCase> &cases);

    cis_dev_t *cis = nullptr;
    bool acquired = false;
};

// The chip's log lines from `from` on whose register lies in [lo, hi].
std::vector<std::string> lines_in(const std::vector<std::string> &log, uint16_t lo, uint16_t hi, size_t from = 0);
