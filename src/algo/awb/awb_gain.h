// The white-balance gain module (awb_gain, id 13, group ALGO_BE): writes the
// back end's white-balance gains into each frame's configuration table: the
// AWB module's published gains, or those of a manual, capture, resume or
// colour-correction request; passes the gains in effect to sensors that
// apply white balance themselves and reports them in the metadata block.
// Its operation record is algo_ops_awb_gain.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"

// Element 0 of the gain sets: the AWB module's last gains; ALGO_PON: the
// gains in effect, taken over at each start of frame.
#define ALGO_PON 1u

constexpr uint16_t AWB_GAIN_DEFAULT = 1092;

struct awb_gain_ctx_t {
    uint16_t awb_gain[2][4];  // R, Gr, B, Gb
    int32_t manual[4];        // R, G, B, mode
    uint32_t capture[144 / 4];
    int32_t capture_active;
    int32_t resume_state;      // 0 none, 11 armed, 1 apply at the following raw job
    uint16_t resume_gain[4];   // R, Gr, B, Gb
    int32_t cc_gain_mode;      // 1: manual colour-correction gains
    float cc_gain[4];          // R, Gr, Gb, B
    uint16_t last_gain[4];     // R, Gr, B, Gb
    int32_t enable;
};

// Resume states of extended command 38 and the capture that follows it.
constexpr int32_t AWB_GAIN_RESUME_NONE = 0;
constexpr int32_t AWB_GAIN_RESUME_APPLY = 1;
constexpr int32_t AWB_GAIN_RESUME_ARMED = 11;

// Writes gains (R, Gr, B, Gb) into the awbgain entry of back-end pipe 0 when
// bit 2 of pipe_selection is set and of pipe 1 when bit 3 is set. The
// register keeps 12 bits: a gain beyond them is held at 4095 there.
void set_awbgain_cfg(uint32_t pipe_selection, const uint16_t *gains, cfg_tab_t *cfg_tab);
// A requested 32-bit gain as a 16-bit gain: held at 0..65535, where cut to
// 16 bits it would be another gain.
uint16_t awb_gain_clamp(int32_t v);
// 1 with gains = R, G, B, G when the manual record is complete, else 0.
int awb_gain_get_manual_gain(const awb_gain_ctx_t *ctx, uint16_t *gains);
