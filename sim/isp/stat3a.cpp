// 3A statistics engine of both pipes: its registers are stored as written,
// and at a frame's end the engine's buffer is filled from what the driver
// programmed there, the scene and the exposure in force.
//
// Buffer layout (little-endian 32-bit words, sections without gaps; N block
// columns, 32 when one pipe covers the frame, 16 when it is split):
// AWB blocks 32 x N x 6 words, green-zone totals 3, RGB histograms 3 x 64, AE
// histogram 256, AE blocks 16 rows of N bytes-wide words, AE counters 288,
// AF windows 9 x 3, AF arrays A and B of 32 words (B: the luma histogram).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/model.h"
#include "sim/board.h"
#include "sim/core/round.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/stat3a_garbage.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t CROP_V = 0x0C, FW = 0x10, HIST_H = 0x58, HIST_V = 0x5C, BLOCK_NUM = 0x8C,
                   BLOCK_SIZE = 0x90, COLUMN = 0x94, PREGAIN = 0xEC, HIST_SHIFT = 0xF4;
constexpr uint32_t ROWS = 32, AE_ROWS = 16, MAX_LEVEL = 1023;
// The lens-shading block's cell sizes: x from 0x4C, y from 0x64.
constexpr uint32_t LSC_SECTOR_X = 0x4C, LSC_SECTOR_Y = 0x64;

const sim_isp_range ranges[] = {{0x00, 0x00}, {0x08, 0xF4}};

struct garbage_state {
    sim_stat3a_garbage kind = sim_stat3a_garbage::none;
    uint32_t left = 0;
    uint32_t seed = 1;
} g_garbage;

sim_stat3a_last_fill g_last[2];

void reset()
{
    g_garbage = garbage_state{};
    g_last[0] = g_last[1] = sim_stat3a_last_fill{};
    sim_isp_block_add("ISP_STAT3A_1", SIM_ISP_STAT3A_BASE[0], 0x1000, ranges, 2);
    sim_isp_block_add("ISP_STAT3A_2", SIM_ISP_STAT3A_BASE[1], 0x1000, ranges, 2);
}

uint32_t reg(int pipe, uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_STAT3A_BASE[pipe & 1] + off);
}

// Takes one buffer's worth of the injected garbage, if any is pending.
sim_stat3a_garbage take_garbage()
{
    if (g_garbage.left == 0)
        return sim_stat3a_garbage::none;
    g_garbage.left--;
    return g_garbage.kind;
}

// One axis of the lens-shading grid: node positions (pixels) from the cell
// sizes the driver programmed, half of them (the grid is symmetric), packed
// two to a register; unprogrammed, nodes evenly spread over `extent`.
struct lsc_axis {
    double node[SIM_LSC_COLS];
    uint32_t nodes;
};

lsc_axis axis_of(int pipe, uint32_t reg0, uint32_t halves, uint32_t nodes, double extent)
{
    lsc_axis a{};
    a.nodes = nodes;
    const uint32_t cells = nodes - 1;
    double size[SIM_LSC_COLS - 1] = {};
    bool programmed = true;
    for (uint32_t i = 0; i < halves; i++) {
        const uint32_t w = sim_isp_reg_peek(SIM_ISP_LSC_BASE[pipe & 1] + reg0 + 4 * (i / 2));
        size[i] = size[cells - 1 - i] = double(i % 2 == 0 ? (w & 0xFFFFu) : (w >> 16));
        programmed = programmed && size[i] > 0;
    }
    for (uint32_t i = 0; i < nodes; i++)
        a.node[i] = i == 0 ? 0.0 : a.node[i - 1] + (programmed ? size[i - 1] : extent / cells);
    return a;
}

// The cell of an axis that holds position v, and the share of the way to its far node.
void locate(const lsc_axis &a, double v, uint32_t *cell, double *t)
{
    uint32_t c = 0;
    while (c + 2 < a.nodes && v > a.node[c + 1])
        c++;
    const double len = a.node[c + 1] - a.node[c];
    *cell = c;
    *t = len > 0 ? std::min(1.0, std::max(0.0, (v - a.node[c]) / len)) : 0.0;
}

double gain_at(int pipe, int ch, uint32_t cx, double tx, uint32_t cy, double ty)
{
    const double g00 = sim_lsc_gain(pipe, ch, cx, cy), g10 = sim_lsc_gain(pipe, ch, cx + 1, cy);
    const double g01 = sim_lsc_gain(pipe, ch, cx, cy + 1), g11 = sim_lsc_gain(pipe, ch, cx + 1, cy + 1);
    return ((g00 * (1 - tx) + g10 * tx) * (1 - ty) + (g01 * (1 - tx) + g11 * tx) * ty) / SIM_LSC_UNIT;
}

// The R/G and B/G factors a block at (fx, fy) of the frame sees: the scene's
// colour shading times the lens-shading gains in force there (R over Gr, B
// over Gb); 1, 1 when the scene has none.
struct shading_map {
    bool on = false;
    lsc_axis ax{}, ay{};
    double width = 0, height = 0;

    void factors(int pipe, double fx, double fy, double *rg, double *bg) const
    {
        *rg = *bg = 1.0;
        if (!on)
            return;
        sim_scene_current().colour_shading(fx, fy, rg, bg);
        uint32_t cx, cy;
        double tx, ty;
        locate(ax, fx * ax.node[ax.nodes - 1], &cx, &tx);
        locate(ay, fy * ay.node[ay.nodes - 1], &cy, &ty);
        const double r = gain_at(pipe, 0, cx, tx, cy, ty), gr = gain_at(pipe, 1, cx, tx, cy, ty);
        const double b = gain_at(pipe, 2, cx, tx, cy, ty), gb = gain_at(pipe, 3, cx, tx, cy, ty);
        *rg *= gr > 0 ? r / gr : 1.0;
        *bg *= gb > 0 ? b / gb : 1.0;
    }
};

shading_map shading_of(int pipe, double width, double height)
{
    shading_map m;
    m.on = bool(sim_scene_current().colour_shading);
    if (m.on) {
        m.ax = axis_of(pipe, LSC_SECTOR_X, (SIM_LSC_COLS - 1) / 2, SIM_LSC_COLS, width);
        m.ay = axis_of(pipe, LSC_SECTOR_Y, (SIM_LSC_ROWS - 1) / 2, SIM_LSC_ROWS, height);
    }
    return m;
}

struct writer {
    std::vector<uint32_t> words;
    void put(uint32_t v) { words.push_back(v); }
};


}  // namespace

SIM_MODEL(stat3a, SIM_ORDER_ISP + 18, reset);

double sim_stat3a_scene_level(const sim_stat3a_exposure &exp)
{
    // The flash LED, when lit, adds its light on the subject to the scene's.
    double level = (sim_scene_current().luminance + sim_scene_flash_on_subject()) *
                   (double(exp.exposure_us) / SIM_SCENE_REF_EXPOSURE_US) * (double(exp.gain) / 256.0);
    return std::min(level, double(MAX_LEVEL));
}

uint32_t sim_stat3a_fill(int pipe, uint32_t addr, const sim_stat3a_exposure &exp)
{
    uint32_t num = reg(pipe, BLOCK_NUM);
    uint32_t cols = ((num >> 16) & 0x1F) + 1;
    uint32_t rows = (num & 0x1F) + 1;
    if ((cols != 32 && cols != 16) || rows != ROWS)
        return 0;
    uint32_t used = cols == 32 ? SIM_STAT3A_USED_32 : SIM_STAT3A_USED_16;
    uint8_t *buf = static_cast<uint8_t *>(sim_mem_ptr(addr, used));
    if (buf == nullptr)
        return 0;

    sim_stat3a_garbage garbage = take_garbage();
    if (garbage == sim_stat3a_garbage::random || garbage == sim_stat3a_garbage::all_ff) {
        uint32_t x = g_garbage.seed;
        for (uint32_t i = 0; i < used; i++) {
            x = x * 1664525u + 1013904223u;
            buf[i] = garbage == sim_stat3a_garbage::all_ff ? 0xFF : uint8_t(x >> 24);
        }
        g_garbage.seed = x;
        return used;
    }
    uint32_t size = garbage == sim_stat3a_garbage::zero_block_size ? 0 : reg(pipe, BLOCK_SIZE);
    uint32_t bh = size & 0x3FF, bw = (size >> 16) & 0x3FF;
    uint32_t column = reg(pipe, COLUMN);
    uint32_t win_w = (column >> 16) - (column & 0xFFFF);
    uint32_t crop_v = reg(pipe, CROP_V);
    uint32_t crop_h_px = (crop_v >> 16) - (crop_v & 0xFFFF) + 1;
    double level = sim_stat3a_scene_level(exp);
    double r_ratio = 1.0, b_ratio = 1.0;
    sim_scene_lit_rgb_ratio(&r_ratio, &b_ratio);

    writer w;
    w.words.reserve(used / 4);
    // AWB blocks, summed over the block's grey 2x2 cells (the flat scene is
    // grey everywhere): words 0 the luma (12-bit scale, the engine's luma
    // weights 55, 183, 18 of 256), 1 and 2 the cells' R/G and B/G (1024 =
    // 1.0), 3 the detail (none), 4 the grey cell count; word 5 the level
    // (10-bit) summed over all the block's pixels, which the parser divides
    // by a quarter of the block's area: a mean on the 12-bit scale. The ratios carry the
    // programmed pre-gains (12-bit, 1024 = 1.0: bits 0-11 on R/G, 16-27 on
    // B/G), which bring the module's colour response to the golden one.
    const double r_level = std::min(level * r_ratio, double(MAX_LEVEL));
    const double b_level = std::min(level * b_ratio, double(MAX_LEVEL));
    const double luma12 = (55.0 * r_level + 183.0 * level + 18.0 * b_level) / 256.0 * 4.0;
    const uint32_t pregain = reg(pipe, PREGAIN);
    const double pre_rg = double(pregain & 0xFFF) / 1024.0, pre_bg = double((pregain >> 16) & 0xFFF) / 1024.0;
    const double rg = level > 0 ? r_level / level * 1024.0 * pre_rg : 0.0;
    const double bg = level > 0 ? b_level / level * 1024.0 * pre_bg : 0.0;
    const shading_map shading = shading_of(pipe, win_w, crop_h_px);
    double next_rg[ROWS * ROWS] = {};
    for (uint32_t r = 0; r < ROWS; r++) {
        uint32_t h = r + 1 < ROWS ? bh : (crop_h_px > (ROWS - 1) * bh ? crop_h_px - (ROWS - 1) * bh : 0);
        for (uint32_t c = 0; c < cols; c++) {
            uint32_t wdt = c + 1 < cols ? bw : (win_w > (cols - 1) * bw ? win_w - (cols - 1) * bw : 0);
            uint32_t cells = wdt * h / 4;
            uint32_t grey = level > 0 ? cells : 0;
            double srg, sbg;
            shading.factors(pipe, (c + 0.5) / cols, (r + 0.5) / ROWS, &srg, &sbg);
            next_rg[ROWS * r + c] = grey != 0 ? rg * srg / 1024.0 : 0.0;
            w.put(uint32_t(sim_lround(luma12 * grey)));
            w.put(uint32_t(sim_lround(rg * srg * grey)));
            w.put(uint32_t(sim_lround(bg * sbg * grey)));
            w.put(0);
            w.put(grey);
            w.put(uint32_t(sim_lround(level * (wdt * h))));
        }
    }
    // Green-zone totals (R/G sum, B/G sum, pixel count): the grey scene has
    // no pixel in the green zone.
    for (uint32_t i = 0; i < 3; i++)
        w.put(0);
    // RGB histograms: all pixels in the bin of their channel's level.
    uint32_t pixels = win_w * crop_h_px;
    const double ch_level[3] = {std::min(level * r_ratio, double(MAX_LEVEL)), level,
                                std::min(level * b_ratio, double(MAX_LEVEL))};
    for (double lv : ch_level)
        for (uint32_t bin = 0; bin < 64; bin++)
            w.put(bin == uint32_t(lv) * 64 / (MAX_LEVEL + 1) ? pixels : 0);
    // AE histogram: 256 bins over the 10-bit range.
    for (uint32_t bin = 0; bin < 256; bin++)
        w.put(bin == uint32_t(level) / 4 ? pixels : 0);
    // AE blocks: one byte-wide mean per block, four to a word.
    for (uint32_t r = 0; r < AE_ROWS; r++)
        for (uint32_t c = 0; c < cols; c++)
            w.put(uint32_t(level) / 4 * 0x01010101u);
    for (uint32_t i = 0; i < 288; i++)
        w.put(0);
    // AF windows: area x level x the sharpness the lens gave the exposure
    // (1 without a lens).
    for (uint32_t i = 0; i < 9; i++) {
        uint32_t fh = reg(pipe, FW + 8 * i), fv = reg(pipe, FW + 8 * i + 4);
        const double focus = double(fh >> 16) * double(fv >> 16) * level * exp.sharpness;
        uint64_t fv64 = exp.sharpness == 1.0 ? uint64_t(fh >> 16) * (fv >> 16) * uint64_t(level)
                                             : uint64_t(std::llround(std::max(0.0, focus)));
        w.put(uint32_t(fv64));
        w.put(uint32_t(fv64 >> 32));
        w.put((fh >> 16) * (fv >> 16));
    }
    // AF arrays: A unused (0), B the 32-bin luma histogram of the histogram
    // window (the parsed record puts B right after the window values, where
    // the AF code reads its histogram).
    for (uint32_t i = 0; i < 32; i++)
        w.put(0);
    uint32_t hist_px = ((reg(pipe, HIST_H) >> 16) & 0x1FFF) * ((reg(pipe, HIST_V) >> 16) & 0x1FFF);
    uint32_t shift = reg(pipe, HIST_SHIFT) & 0xFF;
    uint32_t luma_hist[32];
    sim_scene_luma_hist(level, shift, hist_px, luma_hist);
    for (uint32_t v : luma_hist)
        w.put(v);

    size_t bytes = w.words.size() * 4;
    if (bytes != used)
        return 0;   // the layout above and the engine's sizes must agree
    std::memcpy(buf, w.words.data(), bytes);
    sim_stat3a_last_fill &last = g_last[pipe & 1];
    last.level = level;
    last.exposure_us = exp.exposure_us;
    last.gain = exp.gain;
    last.count++;
    last.cols = cols;
    std::memcpy(last.rg, next_rg, sizeof last.rg);
    return uint32_t(bytes);
}

sim_stat3a_last_fill sim_stat3a_last(int pipe)
{
    return g_last[pipe & 1];
}

void sim_stat3a_inject_garbage(sim_stat3a_garbage kind, uint32_t buffers, uint32_t seed)
{
    g_garbage.kind = kind;
    g_garbage.left = kind == sim_stat3a_garbage::none ? 0 : buffers;
    g_garbage.seed = seed;
}
