// ispsim's AWB scenario: a camera session on the imx179 kit streaming preview
// requests while the light changes (5000 K, 3000 K, 7500 K); one line per
// frame (R and B gains, the colour temperature the AWB core reports) and, per
// light, the frames the gains took to settle and the final gains against the
// ideal ones for that light.
#pragma once
#include <cstdint>
#include <cstdio>

// At most `frames` preview requests per light (0: the default); true when
// every command was answered as expected and the gains settled under each
// light.
bool run_awb_scenario(FILE *out, uint32_t frames);
