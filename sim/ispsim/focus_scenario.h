// ispsim's focus scenario: a camera session on the imx179 kit streaming
// preview requests while the application processor drives the AF module
// (mode, trigger) over a scene preset; one line per frame (AF state, lens
// code, the code in focus c*) and a summary of what focusing took.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct focus_options {
    std::string af = "single";   // the AF variant of the kit
    std::string scene = "mid";   // near, mid, far, flat, two
    std::string start = "far";   // far: the lens starts at infinity; near: after a run on a 10 cm subject
    std::string mode = "taf";    // taf: AUTO mode and a trigger; caf: continuous from camera open
    bool video = false;          // continuous video mode instead of continuous picture (caf)
    uint32_t frames = 90;        // preview requests after the start (the run's budget)
    bool laser = false;          // the dual module's laser acquired and its AF tuning turning it on
    uint32_t move_mm = 0;        // once focused, the subject moves to this distance (0: stays)
    uint32_t move_interval_ms = 0;  // the generated AF tuning's shortest time between two lens moves
    // CAF over many runs: once the lens has settled, the subject moves to
    // each of these distances (mm) in turn; empty: one run (and --move).
    std::vector<uint32_t> moves;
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
    double ms_slept = 0;           // virtual ms the AF core slept before its lens moves during the run
    uint32_t sleeps = 0;           // how many times it slept
};

// Measures on the virtual clock how long the single-camera AF core sleeps
// before its lens moves (the wait for the exposure of the focus area, the
// shortest time between two moves, the wait before a retried move). While it
// runs, the application processor holds the firmware's log level with debug
// lines on; each sleep is announced by a line of the core's lens move with
// its time stamp, and ends when the actuator driver logs the code it sets.
class focus_sleep_meter {
public:
    void start();
    // Restores the log level and adds what was slept since start() to `fig`.
    void stop(focus_figures *fig);

private:
    bool running_ = false;
    uint32_t saved_level_ = 0;
    size_t console_at_ = 0;
};

// The sleeps found in console text: the time from each sleep line of the
// core's lens move (the first, when several precede one move) to the next
// code the actuator driver sets, in virtual ms; `count` the sleeps ended so.
double focus_sleeps_in(const std::string &console, uint32_t *count);

// The scene presets and options a scenario line accepts; "" when valid, else
// what is wrong.
std::string focus_check_options(const focus_options &o);
// Runs the scenario on a firmware that has announced its channel; true when
// every command was answered as expected and the AF ended focused.
bool run_focus(FILE *out, const focus_options &o, focus_figures *figures = nullptr);
