// Services of the AE and flash modules that the AF device callbacks call.
// Each module's adapter defines its own.
#pragma once
#include <cstdint>

struct algo_handle_t;

// Whether the last exposure and gain took effect in the sensor (1: not yet).
int ae_get_expo_gain_state(algo_handle_t *ae, int32_t *effect);
// Switches the AF-assist light on or off with the drive code.
int flash_on_assistant_af(algo_handle_t *flash, int32_t on, int32_t code);
