// The frame-buffer compression and decompression blocks: configuration
// registers stored; what the hardware reports is set through this API (the
// frame model at each frame, tests directly).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_FBCYUV_BASE = 0xE8480000u;
constexpr uint32_t SIM_ISP_FBDYUV_BASE = 0xE8481000u;
constexpr uint32_t SIM_ISP_FBCRAW_BASE[2] = {0xE8482000u, 0xE84E2000u};
constexpr uint32_t SIM_ISP_FBDRAW_BASE[2] = {0xE8483000u, 0xE84E3000u};

// The YUV compressor's stream-size register (0x08) as the hardware leaves it
// after a frame: the whole word, bits above the 22-bit size included.
void sim_fbcyuv_set_stream_size(uint32_t raw);
// Sets the stream error flag (bit 0 of 0x04) of a decompressor, as the
// hardware does on a corrupt stream; the driver clears it.
void sim_fbdraw_raise_stream_error(int pipe);
void sim_fbdyuv_raise_stream_error();
