// The AE statistics frame, built from one parsed statistics record.
#include "algo/ae/ae_frame.h"

#include <cstring>

#include "algo/layout/stat3a_record.h"
#include "platform/isp_log.h"

#define AE_FRAME_TAG "fw"

namespace {

constexpr uint32_t AE_STAT_HIST_BYTES = 1024;
constexpr uint32_t AE_STAT_BLOCK2_OFF = 1024;
constexpr uint32_t AE_STAT_BLOCK3_OFF = 3072;
constexpr uint32_t AWB_HIST_A_OFF = 24588;
constexpr uint32_t AWB_HIST_B_OFF = 25100;

// Positions in ten-thousandths of a cell; cell k's centre is at 10,000 k + 5,000.
constexpr int32_t CELL = 10000;
constexpr int32_t HALF_CELL = 5000;
constexpr uint32_t MAX_FACTOR = 100;

struct axis_t {
    int32_t i0, i1;  // the two cells interpolated
    int32_t w0, w1;  // their weights (sum CELL)
};

// Output index k of 32 along an axis down-scaled by `factor` hundredths.
axis_t sample_axis(uint32_t k, uint32_t factor)
{
    int32_t f = (int32_t)factor;
    int32_t pos = 160000 - 1550 * f + (int32_t)k * 100 * f - HALF_CELL;
    axis_t a;
    a.i0 = pos / CELL;
    a.w1 = pos - CELL * a.i0;
    a.w0 = CELL * (a.i0 + 1) - pos;
    // At the full factor the last sample sits on the last cell's centre with
    // weight 0 for the cell beyond it, which does not exist.
    a.i1 = a.i0 + 1 < (int32_t)STAT3A_GRID ? a.i0 + 1 : (int32_t)STAT3A_GRID - 1;
    return a;
}

// Products in 64 bits: the plane's words are the hardware's, and a garbage
// value must not overflow; sane values give the 32-bit result unchanged.
int32_t lerp(int32_t a, int32_t b, int32_t wa, int32_t wb)
{
    return (int32_t)(((int64_t)a * wa + (int64_t)b * wb) / CELL);
}

}  // namespace

int update_ae_stat3a(ae_frame_t *frame, const void *ae_stat, const void *awb_stat)
{
    if (frame == nullptr || ae_stat == nullptr || awb_stat == nullptr) {
        ISP_LOGE(AE_FRAME_TAG, "invalid parameters ptr =%p @ %s()\n",
                 frame == nullptr ? (const void *)frame : (ae_stat == nullptr ? ae_stat : awb_stat), __func__);
        return -1;
    }
    const uint8_t *ae = static_cast<const uint8_t *>(ae_stat);
    const uint8_t *awb = static_cast<const uint8_t *>(awb_stat);
    memcpy(frame->hist256, ae, AE_STAT_HIST_BYTES);
    memcpy(frame->ae_block2, ae + AE_STAT_BLOCK2_OFF, sizeof(frame->ae_block2));
    memcpy(frame->awb_block_a, awb + AWB_HIST_A_OFF, sizeof(frame->awb_block_a));
    memcpy(frame->awb_block_b, awb + AWB_HIST_B_OFF, sizeof(frame->awb_block_b));
    memcpy(frame->ae_block3, ae + AE_STAT_BLOCK3_OFF, sizeof(frame->ae_block3));
    return 0;
}

void calc_lum_matrix_crop_region(ae_frame_t *frame, const stat3a_parsed_t *rec, const ae_crop_info_t *crop)
{
    if (frame == nullptr || rec == nullptr || crop == nullptr) {
        ISP_LOGE(AE_FRAME_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)frame, __func__);
        return;
    }
    uint32_t fh = 0;
    uint32_t fv = 0;
    if (crop->stat_w != 0 && crop->stat_h != 0) {
        fh = (uint32_t)((uint64_t)100 * crop->crop_w / crop->stat_w);
        fv = (uint32_t)((uint64_t)100 * crop->crop_h / crop->stat_h);
    }
    ISP_LOGD(AE_FRAME_TAG, "%s,down_factor_h:%d, down_factor_v:%d\n", __func__, (int)fh, (int)fv);
    ISP_LOGD(AE_FRAME_TAG, "%s,crop_rect_left:%d,crop_rect_top:%d,crop_rect_width:%d,crop_rect_height:%d\n",
             __func__, (int)crop->left, (int)crop->top, (int)crop->crop_w, (int)crop->crop_h);
    ISP_LOGD(AE_FRAME_TAG, "%s,stat_rect_width:%d,stat_rect_height:%d\n", __func__, (int)crop->stat_w,
             (int)crop->stat_h);
    typedef const uint32_t plane_row_t[STAT3A_GRID];
    plane_row_t *y = reinterpret_cast<plane_row_t *>(rec->awb_plane[STAT3A_MEAN_PLANE]);
    if (crop->crop_w == crop->stat_w && crop->crop_h == crop->stat_h) {
        memcpy(frame->lum32, y, sizeof(frame->lum32));
        return;
    }
    // A crop wider than the area would sample outside the plane: at most the
    // whole area is taken.
    fh = fh > MAX_FACTOR ? MAX_FACTOR : fh;
    fv = fv > MAX_FACTOR ? MAX_FACTOR : fv;
    for (uint32_t i = 0; i < STAT3A_GRID; i++) {
        axis_t r = sample_axis(i, fv);
        for (uint32_t j = 0; j < STAT3A_GRID; j++) {
            axis_t c = sample_axis(j, fh);
            int32_t top = lerp((int32_t)y[r.i0][c.i0], (int32_t)y[r.i0][c.i1], c.w0, c.w1);
            int32_t bottom = lerp((int32_t)y[r.i1][c.i0], (int32_t)y[r.i1][c.i1], c.w0, c.w1);
            frame->lum32[i][j] = (uint32_t)lerp(top, bottom, r.w0, r.w1);
        }
    }
}

void calc_16bin_lum_matrix(ae_frame_t *frame)
{
    if (frame == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < 16; i++) {
        for (uint32_t j = 0; j < 16; j++) {
            uint32_t s = frame->lum32[2 * i][2 * j] + frame->lum32[2 * i][2 * j + 1] + frame->lum32[2 * i + 1][2 * j] +
                         frame->lum32[2 * i + 1][2 * j + 1];
            frame->lum16[i][j] = s >> 6;
        }
    }
}
