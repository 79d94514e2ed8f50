// Platform-layer tests on a booted firmware (tests/support), with the board
// set-up of the application processor's loader chosen per test through
// configure(), and what only the platform layer has: its black-box area and
// its print thread.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "support/firmware.h"

class PlatformBoot : public BootedFirmware {
protected:
    // Runs the firmware until the print thread has drained the trace ring.
    bool flush_log(uint64_t ms = 1000);
    // The black-box area as the application processor sees it.
    static uint8_t *rdr_area();
    // Runs `wake` (a step that posts thread `t`'s semaphore only while the
    // thread waits on it, status 8) twice with `t` waiting: once suspended
    // as well (status 0xC), once with its id naming no task (status 0xffff).
    // Success when neither run posted.
    static ::testing::AssertionResult wake_posts_only_status_8(os_thread_t *t, void (*wake)(void));
};
