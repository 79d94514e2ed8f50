// ispsim's stabilisation scenario: a camera session on the imx179 kit
// streaming preview requests while the scene shakes (a steady pan with
// jitter on top). No part of the firmware hands the front end's motion
// deltas to the stabilisation module, so the scenario does it for each
// answered frame, as that caller would: it enables the module, gives it the
// deltas the board's statistics engine offers and reads the crop position
// back. Prints the crop per frame, then the RMS of the raw jitter and of the
// motion left within the crop.
#pragma once
#include <cstdint>
#include <cstdio>

// `frames` preview requests after the settling ones (0: the default); true
// when every command was answered as expected, the crop stayed centred while
// the core settled, then inside its margins, and the motion left within the
// crop was below the raw jitter.
bool run_dis_scenario(FILE *out, uint32_t frames);
