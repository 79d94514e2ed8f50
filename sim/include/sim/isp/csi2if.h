// The three CSI-2 receivers and their D-PHYs: power and reset words, the PHY
// state a powered receiver reports, and the D-PHY's test registers behind the
// two test-control words.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_CSI2IF_BASE[3] = {0xE8402000u, 0xE8403000u, 0xE8404000u};

// Whether the sensor on receiver `idx` drives the high-speed clock (on after
// reset); without it the PHY state never shows the clock as received.
void sim_csi2if_set_clock(int idx, bool on);
// Whether the powered lanes sit in stop state (on after reset).
void sim_csi2if_set_stop_state(int idx, bool on);
// Error registers 1 and 2 as the receiver reports them.
void sim_csi2if_set_errors(int idx, uint32_t err1, uint32_t err2);
// A D-PHY test register's value, and how many values were latched into it
// since the reset.
uint8_t sim_csi2if_test_reg(int idx, uint8_t code);
uint32_t sim_csi2if_test_writes(int idx, uint8_t code);
