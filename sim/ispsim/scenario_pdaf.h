// ispsim's pdaf scenario: a camera session on the imx298 kit (camera 0 on
// bus 0, receiver B) whose module sends a phase-detection block with every
// frame, PD AF on in the module's tuning. The application processor runs a
// TAF (AUTO and a trigger) or CAF from camera open on a subject at a chosen
// distance and light; one line per frame (AF state, lens code, the PD window
// the AF chose, its proposed code and confidence, c*), then the frames and
// virtual milliseconds to focus. Faults: the EEPROM's DCC grid erased or
// inverted, the PD block cut short or garbage.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct pdaf_options {
    uint32_t distance_mm = 300;   // the subject
    double light = 200.0;         // scene luminance (below 20: dark, PD confidence low)
    std::string start = "far";    // far: the lens at the infinity end; near: after a run on 100 mm
    std::string mode = "taf";     // taf or caf
    std::string dcc = "good";     // the module's DCC grid: good, erased, inverted
    std::string pd = "ok";        // ok, cut (after 3 records), header, records (garbage)
    bool pd_enabled = true;       // false: the tuning turns PD AF off (contrast only)
    uint32_t move_mm = 0;         // once focused, the subject moves here (0: stays); figures of the later run
    uint32_t frames = 90;
    std::vector<uint32_t> moves;  // run after run, the subject moves to each in turn (mm)
};

// Figures of the run (with a move: of the later run).
struct pdaf_figures {
    bool focused = false;          // the AF ended focused within one 16-code step of c*
    uint32_t frames_to_focus = 0;  // from the trigger (CAF: the mode's first frame) to focused on c*
    double ms_to_focus = 0;        // the same in virtual milliseconds
    int32_t c_star = 0;
    int32_t final_code = 0;
    int32_t final_error = 0;
    uint32_t lens_moves = 0;
    int32_t min_code = 0, max_code = 0;   // every code the lens held during the run
    bool pd_open = false;                 // the AF's PD glue was open at the end
    bool init_error = false;              // the firmware logged the PD init refusal
};

// Whether `name` is an option of the scenario (--distance, --light, --pd,
// --pd-af); takes its value: "" when taken, else what is wrong.
bool pdaf_is_option(const char *name);
std::string pdaf_set_option(pdaf_options &o, const char *name, const char *value);
// Runs the scenario on a firmware that has announced its channel, the
// imx298 kit fitted; true when every command was answered as expected, every
// lens code stayed within 0..1023 and (PD block and DCC sound, or contrast
// expected to take over) the AF ended focused on c*.
bool run_pdaf(FILE *out, const pdaf_options &o, pdaf_figures *figures = nullptr);
