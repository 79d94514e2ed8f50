// What the actuator models share: the lagging lens and the start-up download.
#include "sim/core/clock.h"
#include "sim/i2c/lens/lens_models.h"

void sim_lens_motion::move(uint32_t code)
{
    from = position();
    to = code;
    moved_at = sim_now_ns();
}

uint32_t sim_lens_motion::position() const
{
    return sim_now_ns() - moved_at >= settle_ns ? to : from;
}

void sim_lc_download::start()
{
    started = sim_now_ns();
    running = true;
}

uint8_t sim_lc_download::value()
{
    if (running && !download_stuck && sim_now_ns() - started >= download_ns)
        running = false;
    return running ? 1 : 0;
}
