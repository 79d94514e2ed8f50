// Where the booted fuzz targets' application processor keeps what it lends
// the firmware, so that the seeds (written without a board) name the same
// buffers the targets lay out: an imx179 module on bus 1 (receiver B), the
// command buffers of a session (calibration block, OTP record, capability
// buffer, the sensor's mode table, a result word) and the region lent for
// the firmware's pools.
#pragma once

#include <cstdint>
#include <vector>

#include "ap/cmd_client.h"

namespace fuzz_ap {

constexpr const char *PROFILE = "imx179";
constexpr const char *SENSOR = "imx179";
constexpr uint32_t CAM = 0, I2C = 1, CSI = 1;

constexpr uint32_t ARENA_DA = 0x38000000u;
constexpr uint32_t ARENA_SIZE = 4u << 20;
constexpr uint32_t CALIB = ARENA_DA;                 // the tuning block
constexpr uint32_t CALIB_SIZE = 567672u;
constexpr uint32_t OTP = ARENA_DA + 0x90000u;        // the OTP record
constexpr uint32_t OTP_SIZE = 14694u;
constexpr uint32_t MODES = ARENA_DA + 0xa0000u;      // the sensor's mode table
constexpr uint32_t CAPS = ARENA_DA + 0x100000u;      // capability buffer
constexpr uint32_t CAPS_SIZE = 614400u;
constexpr uint32_t WORD = ARENA_DA + 0x1a0000u;      // a word the firmware may write

constexpr uint32_t FRAMES_DA = 0x3a000000u;          // a preview buffer, then its metadata buffer
constexpr uint32_t FRAMES_SIZE = 8u << 20;
constexpr uint32_t PRE_W = 1920, PRE_H = 1080;
constexpr uint32_t PREVIEW = FRAMES_DA;
constexpr uint32_t METADATA = FRAMES_DA + 0x400000u;
constexpr uint32_t METADATA_SIZE = 614400u;

constexpr uint32_t REGION_DA = 0x20000000u;          // the firmware's pools
constexpr uint32_t REGION_SIZE = 100u << 20;

// The imx179 mode table as the application processor lends it: the table
// is written at MODES (records, then their register lists).
uint32_t mode_count();

// The commands of a session on this layout, in the order the application
// processor sends them (pools, identification, acquisition, capabilities,
// use case, a preview request, the extended commands, flush, release), then
// every other command of the protocol with its builder's defaults, then the
// commands that long runs found to reach further. Message ids are numbered
// from 1.
std::vector<ap::IspMsg> session_commands();

}  // namespace fuzz_ap
