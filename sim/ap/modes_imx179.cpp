#include "modes_imx179.h"

#include <cstdint>

namespace ap::modes {

namespace {

// The list writes the frame length and the line length (high byte first)
// with streaming stopped, then the read-out orientation.
cmd::SensorMode row(uint32_t w, uint32_t h, uint32_t frame_length, uint32_t min_fi_us, uint32_t min_vblank_us,
                    uint32_t aspect, uint32_t scenario, uint16_t lanes)
{
    constexpr uint32_t LINE_LENGTH = 3440;
    cmd::SensorMode m;
    m.width = m.out_width = w;
    m.height = m.out_height = h;
    m.line_length = LINE_LENGTH;
    m.frame_length = frame_length;
    m.aspect = aspect;
    m.bits = 10;
    m.min_frame_interval = min_fi_us;
    m.min_vblank = min_vblank_us;
    m.scenario = scenario;
    m.regs = {{0x0100, 0x00},
              {0x0114, uint16_t(lanes - 1)},
              {0x0340, uint16_t(frame_length >> 8)},
              {0x0341, uint16_t(frame_length & 0xFF)},
              {0x0342, uint16_t(LINE_LENGTH >> 8)},
              {0x0343, uint16_t(LINE_LENGTH & 0xFF)},
              {0x0101, 0x03}};
    return m;
}

std::vector<cmd::SensorMode> table(uint16_t lanes)
{
    // Both rows at one pixel clock: 3440 x 2480 pixels in 33,333 us.
    return {row(3264, 2448, 2480, 33333, 1000, 1, 0, lanes), row(1920, 1080, 1240, 16666, 500, 0, 1, lanes)};
}

}  // namespace

std::vector<cmd::SensorMode> imx179()
{
    return table(2);
}

std::vector<cmd::SensorMode> imx179_4l()
{
    return table(4);
}

}  // namespace ap::modes
