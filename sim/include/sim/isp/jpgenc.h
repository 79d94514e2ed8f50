// The JPEG encoder: keeps the eight tables written through the data port
// (select at 0x40; a subsystem reset of bit 3 at 0xE8420060 clears them); a
// start (0x08 bit 0 after 0x04 bit 0) raises debug1 bit 21, reads the planes
// at 0x94/0x98 with the stride at 0x9C, encodes baseline JPEG with the
// programmed Huffman tables and the quantisation tables of the slots at
// 0x28/0x2C/0x30, and after SIM_JPGENC_NS_PER_MPIXEL per megapixel writes the
// entropy-coded data up to and including EOI at write port 25's frame start,
// its length to 0x108, and raises frproc0 bit 23.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_JPGENC_BASE = 0xE8405000u;
constexpr uint64_t SIM_JPGENC_NS_PER_MPIXEL = 5000000u;

struct sim_jpgenc_stats {
    uint32_t starts;
    uint32_t done;
    uint32_t table_clears;    // resets that dropped the tables
    uint32_t last_length;
    uint32_t last_out_addr;   // where the bitstream went
    bool running;
};
sim_jpgenc_stats sim_jpgenc_state();
// The bytes last written to table select `sel` (0-7), in write order.
const uint8_t *sim_jpgenc_table(uint32_t sel, uint32_t *len);
// Faults: the next start never completes (hang), or completes only after `ns`.
void sim_jpgenc_hang_next(bool on);
void sim_jpgenc_delay_next(uint64_t ns);
