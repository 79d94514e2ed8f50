#include "modes_imx286dual.h"

namespace ap::modes {

std::vector<cmd::SensorMode> imx286dual()
{
    // 3968x2976 RAW10; 4296 pixels a line, 3590 lines a frame, a frame in
    // 35.587 ms at the module's pixel clock.
    cmd::SensorMode m;
    m.width = m.out_width = 3968;
    m.height = m.out_height = 2976;
    m.line_length = 4296;
    m.frame_length = 3590;
    m.aspect = 1;
    m.bits = 10;
    m.min_frame_interval = 35587;
    m.min_vblank = 1000;
    m.regs = {{0x0100, 0x00}, {0x0340, 0x0E}, {0x0341, 0x06}, {0x0342, 0x10}, {0x0343, 0xC8}, {0x0101, 0x00}};
    return {m};
}

}  // namespace ap::modes
