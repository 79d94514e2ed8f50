// When a single-frame AF step moves the lens inside the frame, and how the
// focus window's exposure splits around the move: one computation for the
// lens moves of both AF variants.
#pragma once
#include <cstdint>

struct af_lens_timing_t {
    uint32_t delay_time;   // wait before the move (0: move at once)
    uint32_t before_time;  // focus-window exposure before the move
    uint32_t lens_time;    // ... while the lens travels
    uint32_t after_time;   // ... after the move
};

// now, the frame start and the statistics time are microseconds of the
// free-running counter; fps is the frame rate (not 0), start_expo/end_expo
// the focus window's exposure words and lens_ms the lens move time. Lines are
// printed under the name of the operation op.
void af_lens_timing(uint32_t now, uint32_t sof_time, uint32_t stat3a_time, int fps, uint32_t start_expo,
                    uint32_t end_expo, uint32_t lens_ms, af_lens_timing_t *t, const char *op);
