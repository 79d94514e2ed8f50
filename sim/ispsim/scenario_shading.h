// ispsim's colour-shading scenario: a camera session on the imx179 kit in
// front of a grey wall whose light takes the colour tint through the lens of
// one of the three illuminants the lens-shading profiles are calibrated for.
// The light is switched among them; after each switch a line per frame gives
// the AWB's colour-shading estimate (its three weights, votes and
// reliability) and the spread of the statistics' R/G over the frame, until
// the estimate's largest weight names the new light with a reliability above
// 0, then a few frames more while the lens shading follows. Per light it
// prints the frames to name it, the R/G spread just after the switch and at
// the end, and whether the weights the estimate puts out followed (and, at a
// steady level, why they stay). Last, the colour-correction matrix and the
// gamma and DRC curves pipe 0 holds, read back from the block registers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// At most `frames` preview requests per light (0: the default); true when
// every command was answered as expected, each light was named in time (and,
// where the wall's level changed with it, the weights put out followed and
// the R/G spread fell to half at most), the colour-correction matrix is not
// the identity and its rows sum to 1024, and the curves rise.
// `scene` names the wall's preset (empty: grey): grey, dim and bright keep
// one level throughout, stepped changes it with each light.
bool run_shading_scenario(FILE *out, uint32_t frames, const std::string &scene);
bool shading_scene_known(const std::string &name);
const char *shading_scene_names();
