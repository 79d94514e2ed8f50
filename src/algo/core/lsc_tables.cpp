#include "algo/core/lsc_tables.h"

#include <cmath>

#include "algo/core/core_log.h"

namespace {

template <typename T, size_t N>
void fill_unit(T (&a)[N])
{
    for (auto &v : a)
        v = LSC_GAIN_UNIT;
}

uint32_t isqrt(uint64_t v)
{
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return static_cast<uint32_t>(r);
}

int32_t at_least0(int32_t v) { return v < 0 ? 0 : v; }

void locate(lsc_blk_pos_t *out, uint32_t p, uint32_t nodes, const uint16_t *half)
{
    LSC_blk_info(out, 1, nodes, &p, half);
}

// Column x in cell k mirrored to column W - 1 - x about the centre line of
// a symmetric grid: in cell cells - 1 - k, one column nearer its far end
// than the plain complement of the offset (held inside the cell).
lsc_blk_pos_t mirror(lsc_blk_pos_t p, const lsc_axis_t &a)
{
    const uint16_t cell = static_cast<uint16_t>(a.cells - 1 - p.cell);
    const int32_t size = a.half[cell];
    const int32_t off = size + 1 - p.off;
    return {cell, static_cast<uint16_t>(off < 0 ? 0 : (off > size ? size : off))};
}

// One table of LSC_COLS columns sampled at the 32 x 32 AWB block centres.
void awb_cs_calib3_2d_interp(uint16_t (*out)[LSC_AWB_BLOCKS], const lsc_derived_pos_t *pos, const int32_t *table,
                             const lsc_axis_t &ax, const lsc_axis_t &ay, bool clamp)
{
    for (uint32_t y = 0; y < LSC_AWB_BLOCKS; y++)
        for (uint32_t x = 0; x < LSC_AWB_BLOCKS; x++) {
            int32_t v = interp_bilinear_inter(table, ax, pos->awb_x[x], ay, pos->awb_y[y]);
            if (clamp)
                v = v < LSC_GAIN_UNIT ? LSC_GAIN_UNIT : (v > static_cast<int32_t>(LSC_GAIN_MAX) ? LSC_GAIN_MAX : v);
            else
                v = v < 0 ? 0 : (v > 0xffff ? 0xffff : v);
            out[y][x] = static_cast<uint16_t>(v);
        }
}

// R, G = (Gr + Gb) / 2 and B of four channel tables.
void rgb_of(const int32_t (*ch)[LSC_NODES], int32_t (*rgb)[LSC_NODES])
{
    for (uint32_t n = 0; n < LSC_NODES; n++) {
        rgb[0][n] = ch[0][n];
        rgb[1][n] = static_cast<int32_t>((static_cast<int64_t>(ch[1][n]) + ch[3][n]) >> 1);
        rgb[2][n] = ch[2][n];
    }
}

}  // namespace

uint32_t lsc_rcp(uint32_t size)
{
    return size == 0 ? 0 : ((1u << 25) / size + 512) >> 10;
}

void LSC_blk_info(lsc_blk_pos_t *out, uint32_t count, uint32_t nodes, const uint32_t *positions,
                  const uint16_t *half_sizes)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t p = positions[i];
        uint32_t cell = 0;
        uint32_t end = half_sizes[0];
        while (end <= p && cell + 2 < nodes) {
            cell++;
            end += half_sizes[cell];
        }
        // Beyond the last cell the point sits on the last node.
        out[i].cell = static_cast<uint16_t>(cell);
        out[i].off = static_cast<uint16_t>(end > p ? end - p : 0);
    }
}

int32_t interp_bilinear_inter(const int32_t *table, const lsc_axis_t &ax, lsc_blk_pos_t x, const lsc_axis_t &ay,
                              lsc_blk_pos_t y)
{
    // A rounded-up reciprocal takes a full-cell offset past 32768: the other
    // node's weight is then below 0 (signed arithmetic).
    const int64_t wx = static_cast<int64_t>(x.off) * ax.rcp[x.cell];
    const int64_t wy = static_cast<int64_t>(y.off) * ay.rcp[y.cell];
    const int32_t *r0 = table + y.cell * LSC_COLS + x.cell;
    const int32_t *r1 = r0 + LSC_COLS;
    // Gains of 16 bits (all of them in practice) and weights up to one:
    // every sum below fits 32 bits unsigned, and the division of a
    // non-negative value is the shift.
    if (wx <= 32768 && wy <= 32768 &&
        ((static_cast<uint32_t>(r0[0]) | static_cast<uint32_t>(r0[1]) | static_cast<uint32_t>(r1[0]) |
          static_cast<uint32_t>(r1[1])) >> 16) == 0) {
        const uint32_t ux = static_cast<uint32_t>(wx), uy = static_cast<uint32_t>(wy);
        const uint32_t t = (static_cast<uint32_t>(r0[0]) * ux + static_cast<uint32_t>(r0[1]) * (32768 - ux)) >> 15;
        const uint32_t b = (static_cast<uint32_t>(r1[0]) * ux + static_cast<uint32_t>(r1[1]) * (32768 - ux)) >> 15;
        return static_cast<int32_t>((t * uy + b * (32768 - uy)) >> 15);
    }
    const int64_t top = (static_cast<int64_t>(r0[0]) * wx + static_cast<int64_t>(r0[1]) * (32768 - wx)) / 32768;
    const int64_t bot = (static_cast<int64_t>(r1[0]) * wx + static_cast<int64_t>(r1[1]) * (32768 - wx)) / 32768;
    return static_cast<int32_t>((top * wy + bot * (32768 - wy)) / 32768);
}

void ref_out_init(lsc_fw_out *out)
{
    if (out == nullptr)
        return;
    fill_unit(out->lsc_gain_256_for_dem);
    fill_unit(out->lsc_gain_53_radius);
    uint16_t *cs = &out->AWB_CS_calib3_matrix[0][0][0][0];
    for (size_t i = 0; i < sizeof(out->AWB_CS_calib3_matrix) / sizeof(uint16_t); i++)
        cs[i] = LSC_GAIN_UNIT;
    uint16_t *on = &out->gain_online_lsc[0][0][0];
    for (size_t i = 0; i < sizeof(out->gain_online_lsc) / sizeof(uint16_t); i++)
        on[i] = LSC_GAIN_UNIT;
}

// Points walk from the centre along the middle row to the left edge, then up
// the left edge; each is paired with its mirror about the vertical centre line.
void LUT_Dem_blk_info(lsc_derived_pos_t *pos, uint32_t w, uint32_t h, const lsc_axis_t &ax, const lsc_axis_t &ay)
{
    const int32_t W = static_cast<int32_t>(w / 2), H = static_cast<int32_t>(h / 2);
    // An image of a few pixels has no half-perimeter to step over: its
    // points all sit at the centre.
    const int32_t half = (W + H) / 2;
    const int32_t step = (1 << 20) / (half > 0 ? half : 1);
    for (uint32_t i = 0; i < LSC_DEM_LEN; i++) {
        // A half-perimeter past 2^20 gives a step of 0 (a division by zero):
        // every point but the centre lies beyond the end of the walk.
        const int32_t d = step != 0 ? static_cast<int32_t>(i) * 4096 / step : (i == 0 ? 0 : INT32_MAX);
        int32_t x, y;
        if (d < W / 2) {
            x = W / 2 - 1 - d;
            y = H / 2 - 1;
        } else {
            x = 0;
            y = at_least0(H / 2 < H / 2 + W / 2 - 2 - d ? H / 2 : H / 2 + W / 2 - 2 - d);
        }
        locate(&pos->dem_x[i], static_cast<uint32_t>(x), LSC_COLS / 2 + 1, ax.half);
        locate(&pos->dem_y[i], static_cast<uint32_t>(y), LSC_ROWS / 2 + 1, ay.half);
        pos->dem_xm[i] = mirror(pos->dem_x[i], ax);
    }
}

void LUT_YUV2DNR_blk_info(lsc_derived_pos_t *pos, uint32_t w, uint32_t h, const lsc_axis_t &ax,
                          const lsc_axis_t &ay)
{
    const int32_t W = static_cast<int32_t>(w / 2), H = static_cast<int32_t>(h / 2);
    // In 64 bits: the squares of a half width past 46,340 leave 32.
    const int64_t R2 = static_cast<int64_t>(H / 2) * (H / 2) + static_cast<int64_t>(W / 2) * (W / 2);
    // Below R2 = 51 the logarithm is negative (or has no value at 0): the
    // exponent holds at 0.
    const uint32_t e = R2 < 51 ? 0 : static_cast<uint32_t>(log2(R2 / 51.0));
    for (uint32_t k = 0; k + 1 < LSC_RADIUS_LEN; k++) {
        const uint64_t rr = static_cast<uint64_t>(k) << e;
        const int32_t r = static_cast<int32_t>(isqrt(rr));
        int32_t col = W / 2 + r;
        int32_t row = H / 2 - 1;
        if (col >= W) {
            col = W - 1;
            const int64_t c = W - 1 - W / 2;
            const int64_t up = isqrt(static_cast<uint64_t>(static_cast<int64_t>(rr) - c * c));
            row = at_least0(static_cast<int32_t>(H / 2 - 1 - (up < H - 1 ? up : H - 1)));
        }
        locate(&pos->rad_x[k], static_cast<uint32_t>(col), LSC_COLS, ax.half);
        locate(&pos->rad_xm[k], static_cast<uint32_t>(at_least0(W / 2 - 1 - r)), LSC_COLS, ax.half);
        locate(&pos->rad_y[k], static_cast<uint32_t>(row), LSC_ROWS, ay.half);
    }
}

void AWB_CS_calib3_matrix_blk_info(lsc_derived_pos_t *pos, const uint16_t *xpos, const uint16_t *ypos,
                                   const lsc_axis_t &ax, const lsc_axis_t &ay)
{
    uint32_t px[LSC_AWB_BLOCKS], py[LSC_AWB_BLOCKS];
    for (uint32_t i = 0; i < LSC_AWB_BLOCKS; i++) {
        px[i] = xpos[i] / 2u;
        py[i] = ypos[i] / 2u;
    }
    LSC_blk_info(pos->awb_x, LSC_AWB_BLOCKS, LSC_COLS, px, ax.half);
    LSC_blk_info(pos->awb_y, LSC_AWB_BLOCKS, LSC_ROWS, py, ay.half);
}

int LUT_Dem(uint16_t *gain_256_for_Dem, const lsc_derived_pos_t *pos, const int32_t *gr, const lsc_axis_t &ax,
            const lsc_axis_t &ay)
{
    if (gain_256_for_Dem == nullptr) {
        CORE_PRINTF("gain_256_for_Dem ==NULL\n");
        return -1;
    }
    for (uint32_t i = 0; i < LSC_DEM_LEN; i++) {
        const int32_t a = interp_bilinear_inter(gr, ax, pos->dem_x[i], ay, pos->dem_y[i]);
        const int32_t b = interp_bilinear_inter(gr, ax, pos->dem_xm[i], ay, pos->dem_y[i]);
        gain_256_for_Dem[i] = static_cast<uint16_t>((a + b) / 2);
    }
    return 0;
}

int LUT_YUV2DNR(uint16_t *LUT_L2, const lsc_derived_pos_t *pos, const int32_t *gr, const lsc_axis_t &ax,
                const lsc_axis_t &ay)
{
    if (LUT_L2 == nullptr) {
        CORE_PRINTF("LUT_L2 ==NULL\n");
        return -1;
    }
    for (uint32_t k = 0; k + 1 < LSC_RADIUS_LEN; k++) {
        const int32_t a = interp_bilinear_inter(gr, ax, pos->rad_x[k], ay, pos->rad_y[k]);
        const int32_t b = interp_bilinear_inter(gr, ax, pos->rad_xm[k], ay, pos->rad_y[k]);
        LUT_L2[k] = static_cast<uint16_t>((a + b) / 2);
    }
    LUT_L2[LSC_RADIUS_LEN - 1] = static_cast<uint16_t>((gr[0] + gr[LSC_COLS - 1]) / 2);
    return 0;
}

int accu_AWB_CS_calib3_matrix(lsc_fw_out *ref_out, const lsc_derived_pos_t *pos,
                              const int32_t (*profiles)[LSC_CHANNELS][LSC_NODES], const lsc_axis_t &ax,
                              const lsc_axis_t &ay, int32_t (*work)[LSC_NODES])
{
    if (ref_out == nullptr) {
        CORE_PRINTF("lsc_ref_out ==NULL\n");
        return -1;
    }
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++) {
        rgb_of(profiles[il], work);
        for (uint32_t ch = 0; ch < LSC_CS_CHANNELS; ch++)
            awb_cs_calib3_2d_interp(ref_out->AWB_CS_calib3_matrix[il][ch], pos, work[ch], ax, ay, true);
    }
    return 0;
}

int Preonline_profile(lsc_fw_out *ref_out, const lsc_derived_pos_t *pos, const int32_t (*gains)[LSC_NODES],
                      const lsc_axis_t &ax, const lsc_axis_t &ay, int32_t (*work)[LSC_NODES])
{
    if (ref_out == nullptr) {
        CORE_PRINTF("lsc_ref_out ==NULL\n");
        return -1;
    }
    rgb_of(gains, work);
    for (uint32_t ch = 0; ch < LSC_CS_CHANNELS; ch++)
        awb_cs_calib3_2d_interp(ref_out->gain_online_lsc[ch], pos, work[ch], ax, ay, false);
    return 0;
}
