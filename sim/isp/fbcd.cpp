// Frame-buffer compression and decompression blocks: stored configuration;
// the YUV compressor's stream size (0x08) reads what the hardware reported
// for the last frame, and the decompressors' error flags (bit 0 of 0x04) are
// raised here and cleared by the driver's write.
#include "core/model.h"
#include "sim/isp/fbcd.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t STREAM_SIZE = 0x08;
constexpr uint32_t STREAM_ERROR = 0x04;

uint32_t g_stream_size;

uint32_t fbcyuv_read(void *, uint32_t off, uint32_t stored)
{
    return off == STREAM_SIZE ? g_stream_size : stored;
}

const sim_isp_block_hooks fbcyuv_hooks = {nullptr, fbcyuv_read};
const sim_isp_range raw_ranges[] = {{0x00, 0x04}};
const sim_isp_range yuv_ranges[] = {{0x00, 0x08}};

void reset()
{
    g_stream_size = 0;
    sim_isp_block_add("ISP_FBCYUV_1", SIM_ISP_FBCYUV_BASE, 0x1000, yuv_ranges, 1, &fbcyuv_hooks, nullptr);
    sim_isp_block_add("ISP_FBDYUV_1", SIM_ISP_FBDYUV_BASE, 0x1000, yuv_ranges, 1);
    sim_isp_block_add("ISP_FBCRAW_1", SIM_ISP_FBCRAW_BASE[0], 0x1000, raw_ranges, 1);
    sim_isp_block_add("ISP_FBCRAW_2", SIM_ISP_FBCRAW_BASE[1], 0x1000, raw_ranges, 1);
    sim_isp_block_add("ISP_FBDRAW_1", SIM_ISP_FBDRAW_BASE[0], 0x1000, raw_ranges, 1);
    sim_isp_block_add("ISP_FBDRAW_2", SIM_ISP_FBDRAW_BASE[1], 0x1000, raw_ranges, 1);
}

void raise_error(uint32_t base)
{
    sim_isp_reg_poke(base + STREAM_ERROR, sim_isp_reg_peek(base + STREAM_ERROR) | 1u);
}

}  // namespace

SIM_MODEL(fbcd, SIM_ORDER_ISP + 55, reset);

void sim_fbcyuv_set_stream_size(uint32_t raw)
{
    g_stream_size = raw;
}

void sim_fbdraw_raise_stream_error(int pipe)
{
    raise_error(SIM_ISP_FBDRAW_BASE[pipe & 1]);
}

void sim_fbdyuv_raise_stream_error()
{
    raise_error(SIM_ISP_FBDYUV_BASE);
}
