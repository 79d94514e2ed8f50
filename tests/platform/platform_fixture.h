// Platform-layer tests on a booted firmware (tests/support), with the board
// set-up of the application processor's loader chosen per test through
// configure(), and what only the platform layer has: its black-box area and
// its print thread.
#pragma once
#include <cstdint>

#include "support/firmware.h"

class PlatformBoot : public BootedFirmware {
protected:
    // Runs the firmware until the print thread has drained the trace ring.
    bool flush_log(uint64_t ms = 1000);
    // The black-box area as the application processor sees it.
    static uint8_t *rdr_area();
};
