// ispsim's AE scenario: a camera session on the imx179 kit streaming preview
// requests while the scene's brightness steps (a bright start, much darker,
// much brighter); one line per frame (exposure, gain, the statistics' mean
// level) and, per step, the frames the exposure took to settle.
#pragma once
#include <cstdint>
#include <cstdio>

// At most `frames` preview requests per step (0: the default); true when
// every command was answered as expected and the exposure settled at each
// step.
bool run_ae_scenario(FILE *out, uint32_t frames);
