// Addresses the sensor layer touches (private to src/sensor/).
#pragma once

// ISP subsystem control block: bits 0 and 1 of this word come first in the
// full power-on sequence.
#define CIS_ISPSS_POWER_CTRL 0xE8420160u
