// ispsim's AE scenario: a camera session on the imx179 kit streaming preview
// requests while the scene's brightness steps (a bright start, much darker,
// much brighter); one line per frame (exposure, gain, the statistics' mean
// level) and, per step, the frames the exposure took to settle.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// At most `frames` preview requests per step (0: the default); true when
// every command was answered as expected and the exposure settled at each
// step.
bool run_ae_scenario(FILE *out, uint32_t frames);

// One brightness step: the scene's mean raw level at 10 ms and 1x.
struct ae_step {
    const char *name;
    double luminance;
};
// What a step ended at.
struct ae_step_figures {
    bool settled = false;
    uint32_t frames = 0;            // frames streamed in the step
    uint32_t frames_to_settle = 0;  // first frame of the run it settled in
    uint32_t changes = 0;           // times exposure x gain in force changed
    uint32_t exposure_us = 0;
    uint32_t gain = 0;
    double mean = 0;
};
// The scenario over the given steps; the figures of each step run go to
// `figures` (a step that did not settle ends the run).
bool run_ae_steps(FILE *out, uint32_t frames, const std::vector<ae_step> &steps,
                  std::vector<ae_step_figures> *figures);
