// A fitted image-sensor model as the streaming source of a CSI-2 receiver:
// the frame timing model sees it streaming while its streaming register is
// set, with the frame period its frame and line lengths give at its pixel
// clock and the exposure and gain in force. The output size, data type and
// virtual channel are the mode's, given at the attach (the sensor models keep
// no output-size registers of their own).
#pragma once
#include <cstdint>

class sim_i2c_sensor;

struct sim_sensor_source_mode {
    uint32_t width, height;
    uint32_t data_type;   // CSI-2 data type (0x2b: RAW10)
    uint32_t vc;
};

// Feeds receiver `csi_idx` from `sensor` until detached or the board resets.
// The sensor's streaming register is looked at every millisecond of virtual
// time, so a stream started or stopped over I2C shows within one millisecond.
void sim_sensor_source_attach(uint32_t csi_idx, sim_i2c_sensor *sensor, const sim_sensor_source_mode &mode);
void sim_sensor_source_detach(uint32_t csi_idx);
// How often the sensor streamed on and off since the attach.
struct sim_sensor_source_stats {
    uint32_t starts, stops;
};
sim_sensor_source_stats sim_sensor_source_stats_of(uint32_t csi_idx);
