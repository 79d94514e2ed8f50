// ispsim's focus scenario: a camera session on the imx179 kit streaming
// preview requests while the application processor drives the AF module
// (mode, trigger) over a scene preset; one line per frame (AF state, lens
// code, the code in focus c*) and a summary of what focusing took.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct focus_options {
    std::string af = "single";   // the AF variant of the kit
    std::string scene = "mid";   // near, mid, far, flat, two
    std::string start = "far";   // far: the lens starts at infinity; near: after a run on a 10 cm subject
    std::string mode = "taf";    // taf: AUTO mode and a trigger; caf: continuous from camera open
    bool video = false;          // continuous video mode instead of continuous picture (caf)
    uint32_t frames = 90;        // preview requests after the start (the run's budget)
    bool laser = false;          // the dual module's laser acquired and its AF tuning turning it on
    uint32_t move_mm = 0;        // once focused, the subject moves to this distance (0: stays)
};

// What a focus run took, for the summary and the benchmark.
struct focus_figures {
    bool focused = false;          // the AF state ended focused
    uint32_t frames_to_focus = 0;  // from the trigger (or the camera's first frame) to the first focused state
    double ms_to_focus = 0;        // the same in virtual milliseconds
    int32_t c_star = 0;            // code focusing the subject
    int32_t final_code = 0;        // actuator position at the end
    int32_t final_error = 0;       // |final_code - c_star|
    uint32_t lens_moves = 0;       // frames whose lens position differs from the frame before
    uint32_t af_state = 0;         // last AF state reported
};

// The scene presets and options a scenario line accepts; "" when valid, else
// what is wrong.
std::string focus_check_options(const focus_options &o);
// Runs the scenario on a firmware that has announced its channel; true when
// every command was answered as expected and the AF ended focused.
bool run_focus(FILE *out, const focus_options &o, focus_figures *figures = nullptr);
