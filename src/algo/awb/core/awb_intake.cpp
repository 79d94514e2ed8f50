// AWB statistics intake: brightness, AE history, faces, block statistics,
// the valid-cell list and the stream geometry.
#include <cmath>
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"
#include "platform/isp_log.h"

// Turns one frame's exposure values, face record and five planes of block statistics into a
// compact list of usable cells. awb_prepare_geometry has to come first, because the block areas
// and frame size it stores are used as divisors by the later steps. awb_core_set_stats_info then
// updates the brightness and its history and fills stat_prev, stat_cur or both, and
// compute_awb_stat merges each two by two group of blocks into at most one list entry.
// awb_fill_awb_stat_md finally bins that list by its two colour ratios and packs the result into
// the metadata. The steps pass their data on through awb_core_state_t.
uint32_t b_WDR_mode = 0;

namespace {
// The face record holds 17 faces after its count word.
constexpr uint32_t kFaceRecFaces = (AWB_FACE_REC_SIZE - 4) / 16;

// Copied bytewise, so off needs no 32-bit alignment; the caller keeps off + 4 inside the record.
uint32_t rec_u32(const uint8_t *rec, uint32_t off)
{
    uint32_t v;
    memcpy(&v, rec + off, sizeof v);
    return v;
}

// Only the first byte of the count word is read, which is why clearing byte 0 is enough to empty a
// stored record.
uint32_t face_count(const uint8_t *rec) { return rec[0]; }

// Rows and columns past the 32 block sizes of the record would be read past them.
uint32_t clamp_grid(uint32_t n) { return n > AWB_GRID ? AWB_GRID : n; }

// Share of a block's area that was counted, in 1/256: count 96 on area 128 gives 192. The result
// is held to 1..256, so a listed cell has some weight.
uint32_t cell_w(uint64_t count, uint64_t area)
{
    // Blocks of no area (a division by zero) count as one pixel.
    uint64_t w = count * 256 / (area == 0 ? 1 : area);
    if (w < 1)
        w = 1;
    if (w > 256)
        w = 256;
    return static_cast<uint32_t>(w);
}
}  // namespace

// off is a byte offset into md and may be odd, hence the memcpy. The caller keeps off + 2 within
// md; v loses the bits above 16.
void awb_md_u16(awb_core_state_t *p, uint32_t off, uint32_t v)
{
    const uint16_t x = static_cast<uint16_t>(v);
    memcpy(p->result.md + off, &x, sizeof x);
}

void awb_md_u32(awb_core_state_t *p, uint32_t off, uint32_t v) { memcpy(p->result.md + off, &v, sizeof v); }

// Points outside the map are pulled to its edge columns, unlike awb_in_map, which rejects them.
// With origin 200 and step 10, an rg of 345 gives column 14.
uint32_t awb_map_col(const awb_core_state_t *p, int64_t rg)
{
    const int64_t d = rg - static_cast<int64_t>(p->calib->prob_map_rg_origin);
    if (d <= 0)
        return 0;
    // A grid step of 0 would divide by zero: the difference lies past every column.
    if (p->calib->prob_map_step == 0)
        return 74;
    const int64_t c = d / p->calib->prob_map_step;
    return c > 74 ? 74 : static_cast<uint32_t>(c);
}

uint32_t awb_map_row(const awb_core_state_t *p, int64_t bg)
{
    const int64_t d = bg - static_cast<int64_t>(p->calib->prob_map_bg_origin);
    if (d <= 0)
        return 0;
    // A grid step of 0 would divide by zero: the difference lies past every row.
    if (p->calib->prob_map_step == 0)
        return 59;
    const int64_t r = d / p->calib->prob_map_step;
    return r > 59 ? 59 : static_cast<uint32_t>(r);
}

// Strict counterpart of awb_map_col and awb_map_row. *cell is written only when true is returned,
// so callers must test the result first.
bool awb_in_map(const awb_core_state_t *p, int64_t rg, int64_t bg, uint32_t *cell)
{
    const awb_calib_t *c = p->calib;
    if (rg < static_cast<int64_t>(c->prob_map_rg_origin) || bg < static_cast<int64_t>(c->prob_map_bg_origin))
        return false;
    // A grid step of 0 would divide by zero: no point lies in a grid of no size.
    if (c->prob_map_step == 0)
        return false;
    const int64_t col = (rg - c->prob_map_rg_origin) / c->prob_map_step;
    const int64_t row = (bg - c->prob_map_bg_origin) / c->prob_map_step;
    if (col >= static_cast<int64_t>(AWB_MAP_COLS) || row >= static_cast<int64_t>(AWB_MAP_ROWS))
        return false;
    *cell = static_cast<uint32_t>(row * AWB_MAP_COLS + col);
    return true;
}

// Brightness in 1/1024 steps of log2: doubling either the exposure time or the gain lowers Bv by
// 1024.
void awb_calc_BV(awb_input_t *in, awb_core_state_t *p)
{
    const uint32_t prod = in->ae_iso_base * in->ae_gain;
    // Whole microseconds only, so an exposure under 1 us counts as none and keeps the old Bv.
    const double t_us = awb_whole_us(in->ae_shutter_us);
    // No gain or no exposure has no brightness: the last value stands.
    if (prod == 0 || t_us == 0.0) {
        CORE_PRINTF("luma_avg:%d, awb shutter: %d(us), Gain:%d, Bv:%d\n", (int)in->ae_luma, (int)0,
                    (int)in->ae_gain, (int)p->Bv);
        return;
    }
    const double iso = static_cast<double>(prod) / 256.0 * 0.125;
    const double t = t_us / 1000000.0;
    // ln x / ln 2 taken as log2 x: the firmware links no natural logarithm.
    const double tv = -std::log2(t);
    const double av = std::log2(2.2) + std::log2(2.2);
    // A product of 6400 makes iso 3.125 and this term 0; with a 1 s exposure the sum is then
    // 2.275, giving 2329 before bv_offset.
    const double sv = std::log2(iso / 3.125);
    // A corrupted offset saturates the sum instead of wrapping it.
    const int64_t bv = static_cast<int64_t>((tv + av - sv) * 1024.0) + p->calib->bv_offset;
    p->Bv = algo_sat_i32(bv);
    // Exposures past the printable range (over half an hour) print as its end.
    CORE_PRINTF("luma_avg:%d, awb shutter: %d(us), Gain:%d, Bv:%d\n", (int)in->ae_luma,
                (int)algo_sat_i32(t * 1000000.0), (int)in->ae_gain, (int)p->Bv);
}

void update_aec_history(int32_t bv, uint16_t luma, awb_core_state_t *p)
{
    // Index 0 is the oldest entry and ae_hist_n - 1 the newest. A full history drops its oldest
    // entry; the ranges overlap, so memmove is needed.
    if (p->ae_hist_n >= AWB_AE_HIST_MAX) {
        memmove(p->ae_hist_bv, p->ae_hist_bv + 1, (AWB_AE_HIST_MAX - 1) * sizeof p->ae_hist_bv[0]);
        memmove(p->ae_hist_luma, p->ae_hist_luma + 1, (AWB_AE_HIST_MAX - 1) * sizeof p->ae_hist_luma[0]);
        p->ae_hist_n = AWB_AE_HIST_MAX - 1;
    }
    p->ae_hist_bv[p->ae_hist_n] = bv;
    p->ae_hist_luma[p->ae_hist_n] = luma;
    p->ae_hist_n++;
}

// Returns 1 when the newest n frame-to-frame changes of Bv all stay within ae_steady_dbv. History
// 100, 110, 112 with n = 2 and a limit of 10 is steady.
uint32_t awb_find_ae_status(const awb_core_state_t *p, uint32_t n)
{
    // n changes need n + 1 entries, so a shorter history counts as not steady and k - 1 below
    // stays in range.
    if (n >= p->ae_hist_n)
        return 0;
    for (uint32_t s = 0; s < n; s++) {
        const uint32_t k = p->ae_hist_n - 1 - s;
        const int64_t d = static_cast<int64_t>(p->ae_hist_bv[k]) - p->ae_hist_bv[k - 1];
        if ((d < 0 ? -d : d) > static_cast<int64_t>(p->calib->ae_steady_dbv))
            return 0;
    }
    return 1;
}

// Gives each block a face weight from how much of it a face covers and how near the face's centre
// it lies. The first face in record order that covers enough of the block decides, even if a later
// one covers more.
void awb_set_face_region(const awb_input_t *in, uint32_t nface, const uint8_t *rec, awb_blk_stat_t *blk)
{
    // Above 20 a count is no faces; 18 to 20 would read past the 17 faces
    // the record holds: no faces either.
    if (nface > AWB_FACE_MAX || nface > kFaceRecFaces)
        nface = 0;
    int64_t fx[kFaceRecFaces], fy[kFaceRecFaces], fw[kFaceRecFaces], fh[kFaceRecFaces], fr[kFaceRecFaces];
    for (uint32_t f = 0; f < nface; f++) {
        fx[f] = rec_u32(rec, 4 + 16 * f);
        fy[f] = rec_u32(rec, 8 + 16 * f);
        fw[f] = rec_u32(rec, 12 + 16 * f);
        fh[f] = rec_u32(rec, 16 + 16 * f);
        CORE_PRINTF("face %u, x:%u, y:%u, width:%u, height:%u\n", (unsigned)f, (unsigned)fx[f], (unsigned)fy[f],
                    (unsigned)fw[f], (unsigned)fh[f]);
        // a and b come out as half the width and half the height, so fr is the reach of the face:
        // 90 for a face of 100 by 80.
        const int64_t a = (fw[f] + 2 * fx[f]) / 2 - fx[f], b = (fh[f] + 2 * fy[f]) / 2 - fy[f];
        fr[f] = (a < 0 ? -a : a) + (b < 0 ? -b : b);
    }
    const uint32_t rows = clamp_grid(in->blk_rows), cols = clamp_grid(in->blk_cols);
    int64_t y0 = 0;
    for (uint32_t r = 0; r < rows; r++) {
        const int64_t H = in->blk_height[r];
        int64_t x0 = 0;
        for (uint32_t c = 0; c < cols; c++) {
            const int64_t W = in->blk_width[c];
            const int64_t x1 = x0 + W - 1, y1 = y0 + H - 1;
            uint32_t idx = r * cols + c;
            if (idx > AWB_BLOCKS - 1)
                idx = AWB_BLOCKS - 1;
            // Cleared even when there are no faces: the loading of the planes does not touch
            // face_w, and an old weight would otherwise survive.
            blk[idx].face_w = 0;
            const int64_t area = H * W;
            for (uint32_t f = 0; f < nface; f++) {
                const int64_t dxr = fx[f] + fw[f] / 2 - (x0 + x1) / 2, dyr = fy[f] + fh[f] / 2 - (y0 + y1) / 2;
                const int64_t d = (dxr < 0 ? -dxr : dxr) + (dyr < 0 ? -dyr : dyr);
                // Falls from 256 at the face centre to 0 at distance fr. A face of no size has fr
                // 0, fails the comparison and so never divides by zero.
                const int64_t t = d < fr[f] ? (fr[f] - d) * 256 / fr[f] : 0;
                const int64_t wt = awb_weight_transform(static_cast<int32_t>(t), 9);
                // Overlap as the sum of both lengths less the span they cover together; zero or
                // negative means they do not meet.
                const int64_t ow = W + fw[f] + (fx[f] < x0 ? fx[f] : x0) - (fx[f] + fw[f] > x1 ? fx[f] + fw[f] : x1);
                const int64_t oh =
                    H + fh[f] + (fy[f] < y0 ? fy[f] : y0) - (fy[f] + fh[f] > y0 + H ? fy[f] + fh[f] : y0 + H);
                if (ow > 0 && oh > 0 && ow * oh > area / 4) {
                    const int64_t ov = ow * oh;
                    const int64_t frac = ov > area ? 16 : ov * 16 / area;
                    // At most 16 * 256 / 32 = 128. A fully covered block halfway out has t = 128,
                    // curve value 60 and weight 30. Products under 32 round to 0, which reads as
                    // no face.
                    blk[idx].face_w = static_cast<uint8_t>((frac * wt) >> 5);
                    break;
                }
            }
            x0 += W;
        }
        y0 += H;
    }
}

int awb_core_set_stats_info(awb_core_state_t *p, awb_input_t *in, const awb_stats_in_t *stats, uint32_t index,
                            const uint8_t *face_rec)
{
    // Must precede the history update, which stores p->Bv; without a usable exposure the previous
    // Bv is stored again.
    awb_calc_BV(in, p);
    update_aec_history(p->Bv, in->ae_luma, p);

    const uint32_t new_faces = face_rec != nullptr ? face_count(face_rec) : 0;
    if (new_faces == 0) {
        p->no_face_frames++;
    } else {
        p->no_face_frames = 0;
        memcpy(p->face_rec, face_rec, AWB_FACE_REC_SIZE);
    }
    // One frame without faces already empties the stored record, though its coordinates stay in
    // place behind the zero count.
    if (p->no_face_frames != 0)
        p->face_rec[0] = 0;

    // One missing plane leaves all block statistics as they were; brightness, history and face
    // state have been updated by then, and the call still returns 0.
    bool planes = stats != nullptr;
    for (uint32_t k = 0; planes && k < 5; k++)
        planes = stats->plane[k] != nullptr;
    auto load = [&](awb_blk_stat_t *dst) {
        for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
            dst[i].sum_luma = stats->plane[0][i];
            dst[i].sum_rg = stats->plane[1][i];
            dst[i].sum_bg = stats->plane[2][i];
            dst[i].sum_detail = stats->plane[3][i];
            dst[i].count = static_cast<uint16_t>(stats->plane[4][i]);
        }
    };
    // Index 0 fills stat_prev and, unless stat_split is set, stat_cur with the same data. Any
    // other index fills stat_cur alone and leaves the green values untouched.
    if (planes && index == 0) {
        load(p->stat_prev);
        awb_set_face_region(in, new_faces, face_rec, p->stat_prev);
        if (p->stat_split == 0) {
            load(p->stat_cur);
            awb_set_face_region(in, face_count(p->face_rec), p->face_rec, p->stat_cur);
        }
        // In units of 16 pixels: 1920 by 1080 gives 129600, so a count_g of 32400 is a ratio of
        // 25.
        const uint64_t px = (static_cast<uint64_t>(p->frame_width) * p->frame_height) >> 4;
        // No green pixels, or a frame of no size, would divide by zero: ratio 0, no centre offset.
        const uint32_t ratio =
            stats->count_g == 0 || px == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(stats->count_g) * 100 / px);
        const uint32_t cen_rg = p->calib->green_cen_rg_ofs + (stats->count_g ? stats->sum_rg_g / stats->count_g : 0);
        const uint32_t cen_bg = p->calib->green_cen_bg_ofs + (stats->count_g ? stats->sum_bg_g / stats->count_g : 0);
        CORE_PRINTF("green ratio = %d, greenCenRg = %d, greenCenBg = %d\n", (int)ratio, (int)cen_rg, (int)cen_bg);
        // A ratio of 100 or more is taken as unusable, and the previous green values stay.
        if (ratio < 100) {
            p->green.ratio = ratio;
            p->green.cen_rg = cen_rg;
            p->green.cen_bg = cen_bg;
        }
    } else if (planes) {
        load(p->stat_cur);
        awb_set_face_region(in, face_count(p->face_rec), p->face_rec, p->stat_cur);
    }
    CORE_PRINTF("AWB set stat grayflag: %d\n", (int)index);
    return 0;
}

namespace {
// True when the block and its neighbours inside the grid all carry a face weight, so blocks on the
// rim of a face are left out. Positions past the grid edge are ignored. It tests stat_cur,
// whatever blk its caller was given.
bool compute_awb_stat_for_face_blk(const awb_core_state_t *p, uint32_t b)
{
    const int32_t r = static_cast<int32_t>(b / AWB_GRID), c = static_cast<int32_t>(b % AWB_GRID);
    for (int32_t dr = -1; dr <= 1; dr++)
        for (int32_t dc = -1; dc <= 1; dc++) {
            const int32_t rr = r + dr, cc = c + dc;
            if (rr < 0 || cc < 0 || rr >= static_cast<int32_t>(AWB_GRID) || cc >= static_cast<int32_t>(AWB_GRID))
                continue;
            if (p->stat_cur[rr * AWB_GRID + cc].face_w == 0)
                return false;
        }
    return true;
}
}  // namespace

// Rebuilds the list from scratch. A cell takes the pooled values of its inner face blocks if it
// has any, else those of its first non-face block with a count, else it gets no entry.
void compute_awb_stat(const awb_blk_stat_t *blk, awb_core_state_t *p)
{
    awb_blk_list_t *l = p->blk_list;
    l->n = 0;
    l->c256 = 256;
    l->c0 = 0;
    l->max_w = 0;
    p->face_blk_n = 0;
    uint64_t face_sum_rg = 0, face_sum_bg = 0, face_sum_w = 0;
    for (uint32_t i = 0; i < AWB_CELLS; i++) {
        // Top left block of the cell in the 32-wide grid: cell 17 starts at block 66 and covers
        // 66, 67, 98 and 99.
        const uint32_t b = 64 * (i / 16) + 2 * (i % 16);
        const uint32_t blocks[4] = {b, b + 1, b + 32, b + 33};
        int32_t nf = -1;
        uint64_t f_rg = 0, f_bg = 0, f_cnt = 0, f_luma = 0, f_det = 0, f_w = 0, f_area = 0, f_n = 0;
        for (uint32_t q = 0; q < 4; q++) {
            const uint32_t k = blocks[q];
            if (blk[k].face_w == 0) {
                if (nf < 0 && blk[k].count != 0)
                    nf = static_cast<int32_t>(k);
                continue;
            }
            // Face colours come from stat_prev while the weights come from blk, so both sets must
            // describe the same block layout.
            const awb_blk_stat_t &s = p->stat_prev[k];
            if (s.count == 0 || !compute_awb_stat_for_face_blk(p, k))
                continue;
            f_rg += s.sum_rg;
            f_bg += s.sum_bg;
            f_cnt += s.count;
            f_luma += s.sum_luma;
            f_det += s.sum_detail;
            f_w += blk[k].face_w;
            f_area += p->blk_area[k];
            f_n++;
        }
        const uint32_t k = l->n;
        if (f_cnt != 0 && f_w != 0) {
            l->rg[k] = static_cast<uint32_t>(f_rg / f_cnt);
            l->bg[k] = static_cast<uint32_t>(f_bg / f_cnt);
            l->luma[k] = static_cast<uint32_t>(f_luma / f_cnt);
            const uint32_t det = static_cast<uint32_t>(f_det / f_cnt);
            l->face_w[k] = static_cast<uint8_t>(f_w / f_n);
            l->w[k] = cell_w(f_cnt, f_area);
            // Detail relative to brightness, 2048 meaning equal: detail 50 on luma 200 gives 512.
            // Zero luma keeps the plain detail.
            l->ctrst[k] = l->luma[k] != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(det) * 2048 / l->luma[k]) : det;
            // Once the list is full, further blocks overwrite the entry at AWB_FACE_BLK_MAX, so
            // face_blk needs one slot beyond that count.
            const uint32_t fi = p->face_blk_n < AWB_FACE_BLK_MAX ? p->face_blk_n : AWB_FACE_BLK_MAX;
            awb_face_blk_t &fb = p->face_blk[fi];
            fb.rg = l->rg[k];
            fb.bg = l->bg[k];
            fb.w = static_cast<uint16_t>(l->w[k]);
            fb.luma = l->luma[k];
            fb.ctrst = l->ctrst[k];
            fb.face_w = l->face_w[k];
            if (p->face_blk_n < AWB_FACE_BLK_MAX)
                p->face_blk_n++;
            // Summed ahead of the b_WDR_mode step, so face_blk and face_wp hold unsquared ratios
            // in either mode.
            face_sum_rg += static_cast<uint64_t>(l->rg[k]) * l->face_w[k];
            face_sum_bg += static_cast<uint64_t>(l->bg[k]) * l->face_w[k];
            face_sum_w += l->face_w[k];
        } else if (nf >= 0) {
            const awb_blk_stat_t &s = blk[nf];
            l->rg[k] = s.sum_rg / s.count;
            l->bg[k] = s.sum_bg / s.count;
            l->luma[k] = s.sum_luma / s.count;
            const uint32_t det = s.sum_detail / s.count;
            l->face_w[k] = 0;
            l->w[k] = cell_w(s.count, p->blk_area[nf]);
            l->ctrst[k] = l->luma[k] != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(det) * 2048 / l->luma[k]) : det;
        } else {
            continue;
        }
        if (l->w[k] > l->max_w)
            l->max_w = static_cast<uint16_t>(l->w[k]);
        // Squares the ratios with 1024 as 1.0: 512 becomes 256 and 1024 stays. The 64-bit product
        // keeps large ratios from wrapping.
        if (b_WDR_mode != 0) {
            l->rg[k] = static_cast<uint32_t>(static_cast<uint64_t>(l->rg[k]) * l->rg[k] / 1024);
            l->bg[k] = static_cast<uint32_t>(static_cast<uint64_t>(l->bg[k]) * l->bg[k] / 1024);
        }
        l->on_line[k] = 0;
        l->sky_p[k] = 0;
        // Skipped cells leave no gap in the list, so k is not the cell number; the cell's row
        // (high half) and column (low half) are kept here.
        l->pos[k] = ((i / 16) << 16) | (i % 16);
        l->n++;
    }
    // Weights never exceed 256, so this limit matters only for a blk_area[0] below 64: an area of
    // 50 holds max_w to 200.
    const uint32_t cap = 4u * p->blk_area[0];
    if (l->max_w > cap)
        l->max_w = static_cast<uint16_t>(cap);
    if (face_sum_w != 0) {
        l->face_valid = 1;
        l->face_wp[0] = static_cast<uint16_t>(face_sum_rg / face_sum_w);
        l->face_wp[1] = static_cast<uint16_t>(face_sum_bg / face_sum_w);
    } else {
        l->face_valid = 0;
        l->face_wp[0] = l->face_wp[1] = 0;
    }
}

void awb_fill_awb_stat_md(awb_core_state_t *p)
{
    // The pool hands out zeroed memory, which the summing below relies on.
    uint32_t *grid = static_cast<uint32_t *>(awb_mem_proc_malloc(p, AWB_MAP_SIZE * sizeof(uint32_t)));
    if (grid == nullptr)
        return;
    const awb_blk_list_t *l = p->blk_list;
    for (uint32_t k = 0; k < l->n; k++)
        grid[awb_map_row(p, l->bg[k]) * AWB_MAP_COLS + awb_map_col(p, l->rg[k])] += l->w[k];
    uint32_t n = 0;
    for (uint32_t r = 0; r < AWB_MAP_ROWS && n < 134; r++)
        for (uint32_t c = 0; c < AWB_MAP_COLS && n < 134; c++) {
            // Map cells with a summed weight under 64 are dropped. Output ends at 134 entries,
            // filled from the lowest row up, so the higher rows go first when space runs out.
            const uint32_t v = grid[r * AWB_MAP_COLS + c] / 64;
            if (v == 0)
                continue;
            // Strength in bits 0 to 4, row from bit 5, low four bits of the column from bit 12:
            // strength 2, row 3, column 5 packs to 0x5062.
            awb_md_u16(p, 524 + 2 * n, (v > 31 ? 31 : v) | (r << 5) | ((c & 0xf) << 12));
            n++;
        }
    awb_mem_proc_free(p, grid);
}

void awb_prepare_geometry(awb_core_state_t *p, const awb_input_t *in)
{
    p->frame_width = in->frame_width;
    p->frame_height = in->frame_height;
    const uint32_t rows = clamp_grid(in->blk_rows), cols = clamp_grid(in->blk_cols);
    // Each centre lies half of both neighbouring heights past the one before: heights of 34 give
    // 17, 51, 85.
    for (uint32_t k = 0; k < rows; k++)
        p->blk_cen_row[k] = static_cast<uint16_t>(
            k == 0 ? in->blk_height[0] / 2 : p->blk_cen_row[k - 1] + (in->blk_height[k - 1] + in->blk_height[k]) / 2);
    for (uint32_t k = 0; k < cols; k++)
        p->blk_cen_col[k] = static_cast<uint16_t>(
            k == 0 ? in->blk_width[0] / 2 : p->blk_cen_col[k - 1] + (in->blk_width[k - 1] + in->blk_width[k]) / 2);
    p->blk_area_sum = 0;
    for (uint32_t r = 0; r < AWB_GRID; r++)
        for (uint32_t c = 0; c < AWB_GRID; c++) {
            // Kept in units of 16 pixels, so a block of 120 by 68 stores 510. The whole grid is
            // filled, whatever blk_rows and blk_cols say.
            const uint16_t a = static_cast<uint16_t>(static_cast<uint64_t>(in->blk_height[r]) * in->blk_width[c] / 16);
            p->blk_area[r * AWB_GRID + c] = a;
            p->blk_area_sum += a;
        }
}
