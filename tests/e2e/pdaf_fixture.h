// The imx298 kit streaming on a booted firmware with phase detection: camera
// 0 on bus 0 behind receiver B, the module's EEPROM read by the firmware, the
// factory station's AF tuning (PD AF on or off), preview requests with their
// output metadata, and the module's PD block with every frame. The AF words
// of each answer and the single-camera core's own words are at hand.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "ap/algo/algo_md.h"
#include "e2e/stream_fixture.h"
#include "sim/scene/pd_model.h"

namespace lumo {
struct ST_AF_DATA_HANDLE;
}

class PdafBoot : public StreamBoot {
protected:
    PdafBoot() { algorithms = true; }
    void SetUp() override;

    // Acquires the camera with PD AF on or off and configures the preview use
    // case; release() gives it back (the board keeps streaming the sensor).
    void acquire_kit(bool pd);
    void release();

    // One answered preview request.
    struct Frame {
        int32_t lens;                          // the actuator's code after the answer
        uint32_t state;                        // the AF state reported so far
        std::optional<ap_algo_md::Block> md;   // the algorithm metadata of the answer
    };
    // Streams one preview request and waits for its answer.
    Frame frame();
    // Extended command, answered.
    ap::IspMsg ext(uint32_t cmd, const std::vector<uint32_t> &words) { return ask(ap::cmd::extend_set(0, cmd, words)); }

    // The single-camera AF core's words (null before the AF module started).
    const lumo::ST_AF_DATA_HANDLE *core() const;
    int32_t code_at(double mm) const;

    sim_pd_module pd_module;   // what the module's PD block carries
    uint32_t state_ = 0;
    uint32_t next_frame_ = 1;
};
