// ispsim's flash scenario: a camera session on the imx179 kit in flash mode
// AUTO. In a dark scene the precapture trigger runs the preflash, then a
// flash capture (start, capture flash on, stop); in a bright scene the same
// trigger finds the exposure converged and fires nothing; last the torch is
// switched on and off. One line per frame (AE state, flash state, capture
// ready, drop) and one per flash event the firmware sends. The application
// processor lights the board's flash LED as the events say (the preflash at
// a fixed level, the capture flash at a percentage of it), so the preflash
// and the capture flash light the subject; after the preflash it sets that
// percentage (flash-ratio command) and prints the light ratio, the capture
// luminance against its target and the capture's white balance against the
// preview's and the flash's. Once capture ready, one capture request
// (preview and ZSL raw) runs under the capture flash at the capture exposure;
// the mean level the board's statistics carried for that frame gives its
// measured luminance against the capture target.
#pragma once
#include <cstdint>
#include <cstdio>

// At most `frames` preview requests per phase (0: the default); true when
// every command was answered as expected and each phase went as described.
bool run_flash_scenario(FILE *out, uint32_t frames);
