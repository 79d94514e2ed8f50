// ispsim's colour-shading scenario: a camera session on the imx179 kit in
// front of a grey wall whose light takes the colour tint through the lens of
// one of the three illuminants the lens-shading profiles are calibrated for.
// The light is switched among them; after each switch a line per frame gives
// the AWB's colour-shading estimate (its three weights, votes and
// reliability) and the spread of the statistics' R/G over the frame, until
// the estimate's largest weight names the new light with a reliability above
// 0, then a few frames more while the lens shading follows. Per light it
// prints the frames to name it and the R/G spread just after the switch and
// at the end; last, the sums of the colour-correction rows the firmware
// programmed (1024 each).
#pragma once
#include <cstdint>
#include <cstdio>

// At most `frames` preview requests per light (0: the default); true when
// every command was answered as expected, each light was named in time and
// the colour-correction rows sum to 1024.
bool run_shading_scenario(FILE *out, uint32_t frames);
