// ispsim's AWB scenario: a camera session on the imx179 kit streaming preview
// requests while the light changes (5000 K, 3000 K, 7500 K); one line per
// frame (R and B gains, the colour temperature the AWB core reports) and, per
// light, the frames the gains took to settle and the final gains against the
// ideal ones for that light.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// At most `frames` preview requests per light (0: the default); true when
// every command was answered as expected and the gains settled under each
// light.
bool run_awb_scenario(FILE *out, uint32_t frames);

// What a light ended at.
struct awb_light_figures {
    bool settled = false;
    uint32_t frames = 0;            // frames streamed under the light
    uint32_t frames_to_settle = 0;  // first frame of the run it settled in
    double gain_r = 0, gain_b = 0;  // applied R and B gains, Gr = 1024
    uint32_t cct = 0;               // reported colour temperature (K)
    uint32_t wp_rg = 0, wp_bg = 0;  // the core's white point
    double wp_distance = 0;         // from the light's own white point
};
// The scenario over the given lights (K) in turn; the figures of each light
// go to `figures` (a light the gains did not settle under ends the run).
bool run_awb_lights(FILE *out, uint32_t frames, const std::vector<double> &lights,
                    std::vector<awb_light_figures> *figures);
