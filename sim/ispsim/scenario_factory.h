// ispsim's factory scenario: a factory station's AF tests on a streaming
// camera of the fitted single-camera kit (imx298 with its EEPROM and phase
// data, or imx179 with the AP's OTP record): the 7 cm test on a chart at
// 70 mm, the equipment contrast AF triggered (TAF) and continuous (CAF, started
// by a phone move, then a scene change), and on the imx298 kit the PDAF test
// (contrast AF, two 100-code pushes, the phase checks with 32-code
// thresholds). One line per test: result, codes, frames, virtual ms.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct factory_options {
    std::string dcc = "good";   // the imx298 kit's phase calibration: good, erased, inverted
    bool otp_inverted = false;  // the AF OTP codes swapped (macro code at infinity's)
};

// What one factory test took, for the summary and the benchmark.
struct factory_figures {
    bool ok = false;            // the test ended as expected
    uint32_t frames = 0;        // from its start command to its result
    double ms = 0;              // the same in virtual milliseconds
    int32_t target = 0;         // the code focusing the chart or subject
    int32_t final_code = 0;     // the lens at the result
    int32_t result = 0;         // the test's own result word (7 cm: pass mark result; PDAF: mask)
};

struct factory_run_figures {
    factory_figures seven_cm, taf, caf, rescan, pdaf;
    double host_us_per_frame = 0;   // host time per streamed frame in the equipment AF runs
};

// "" when the options are valid, else what is wrong.
std::string factory_check_options(const factory_options &o);
// Runs the scenario on a firmware that has announced its channel; true when
// every command was answered as expected and every test ended as expected.
bool run_factory_scenario(FILE *out, const factory_options &o, factory_run_figures *figures = nullptr);
