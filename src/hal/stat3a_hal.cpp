// 3A statistics register writers. Fields given as sums (a + (b << 16)) are
// added without masking, as the engine's interface defines them.
#include "hal/stat3a_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Byte offsets from the register base that each setter receives. Where the next offset is more
// than 4 away, the setter steps through a run of registers: S3A_ROI_POS at 0x9C has five words
// before S3A_ROI_SIZE at 0xB0.
#define S3A_CONFIG 0x00u
#define S3A_CROP_H 0x08u
#define S3A_CROP_V 0x0Cu
#define S3A_FW 0x10u
#define S3A_HIST_H 0x58u
#define S3A_HIST_V 0x5Cu
#define S3A_AF_PARAM 0x60u
#define S3A_FV_COEF 0x64u
#define S3A_BLOCK_NUM 0x8Cu
#define S3A_BLOCK_SIZE 0x90u
#define S3A_COLUMN 0x94u
#define S3A_BIN_THRESH 0x98u
#define S3A_ROI_POS 0x9Cu
#define S3A_ROI_SIZE 0xB0u
#define S3A_COLOR_VAL 0xC4u
#define S3A_GRAY_ZONE 0xC8u
#define S3A_GREEN_LUMA 0xD8u
#define S3A_GREEN_ZONE 0xDCu
#define S3A_RGB_HIST 0xE8u
#define S3A_PREGAIN 0xECu
#define S3A_LUMA_COEF 0xF0u
#define S3A_HIST_SHIFT 0xF4u

// Each mask is named for its width in bits and serves two ways: ANDed with a value it drops the
// higher bits, passed to hold() it is the largest value let through.
#define M13 0x1FFFu
#define M12 0xFFFu
#define M10 0x3FFu
#define M14 0x3FFFu
#define M9 0x1FFu
#define M5 0x1Fu

// A value wider than its field is held at the field's top, never cut to its
// low bits (a negative one, taken unsigned, is held at the top too).
static uint32_t hold(uint32_t v, uint32_t top)
{
    // With top 0xFFF, 5000 becomes 4095, where a mask would have left 904. A value equal to top
    // passes unchanged.
    return v > top ? top : v;
}

static inline void w(uint32_t base, uint32_t off, uint32_t v)
{
    hw_reg_write32(base + off, v);
}

// A refused input, logged under the register layer's tag and name or, for
// the driver's own setters, under theirs.
#define S3A_REFUSE(by, fmt)                                                                         \
    do {                                                                                            \
        if ((by) == nullptr)                                                                        \
            ISP_LOGE("STAT3A_HAL", fmt, __func__);                                                  \
        else                                                                                        \
            ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", "STAT3A_DRV", (by)->func, __LINE__, fmt, (by)->func); \
    } while (0)
// These only log. The setter must still return -1 itself, before its first register write.
#define S3A_INVALID(by) S3A_REFUSE(by, "[%s]: input parameter invalid!!\n")
#define S3A_PARAM_INVALID(by) S3A_REFUSE(by, "[%s]: input param are invalid!!\n")

// Only -1 is refused as a value. Other negative numbers are written as their bit pattern, so -2
// goes out as 0xFFFFFFFE.
int stat3a_set_config(uint32_t reg_base, int32_t value, const stat3a_caller *by)
{
    if (reg_base == 0 || value == -1) {
        S3A_INVALID(by);
        return -1;
    }
    w(reg_base, S3A_CONFIG, (uint32_t)value);
    return 0;
}

int stat3a_set_crop(uint32_t reg_base, const stat3a_crop_t *crop, const stat3a_caller *by)
{
    if (reg_base == 0 || crop == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // The start sits in the low half and the end in the high half: 16 and 4095 give 0x0FFF0010.
    // The register takes the end position, not a width.
    w(reg_base, S3A_CROP_H, crop->x_start + (crop->x_end << 16));
    w(reg_base, S3A_CROP_V, crop->y_start + (crop->y_end << 16));
    return 0;
}

// Each window takes two registers, 8 bytes apart from the next window's: x with width, then y with
// height. Window 2 therefore lands at 0x20 and 0x24. The nine pairs between S3A_FW and S3A_HIST_H
// are all the room there is, which bounds STAT3A_AF_WIN_NUM.
int stat3a_set_fw(uint32_t reg_base, const stat3a_focus_win_t *fw, const stat3a_caller *by)
{
    if (reg_base == 0 || fw == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    for (uint32_t i = 0; i < STAT3A_AF_WIN_NUM; i++) {
        w(reg_base, S3A_FW + 8 * i, fw->x[i] + (fw->width[i] << 16));
        w(reg_base, S3A_FW + 8 * i + 4, fw->y[i] + (fw->height[i] << 16));
    }
    return 0;
}

int stat3a_set_hist(uint32_t reg_base, const stat3a_hist_win_t *hist, const stat3a_caller *by)
{
    if (reg_base == 0 || hist == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // Unlike the region setter, this one masks: an x of 0x2001 is written as 1, so the caller must
    // keep positions and sizes within 13 bits.
    w(reg_base, S3A_HIST_H, (hist->x & M13) | ((hist->width & M13) << 16));
    w(reg_base, S3A_HIST_V, (hist->y & M13) | ((hist->height & M13) << 16));
    return 0;
}

int stat3a_set_af_param(uint32_t reg_base, const stat3a_af_param_t *p, const stat3a_caller *by)
{
    if (reg_base == 0 || p == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // The threshold fills bits 0 to 23, three one-bit switches follow at 24, 25 and 26, and the
    // direction takes bits 30 and 31; bits 27 to 29 are written as zero. A threshold of 0x100 with
    // thld_en 1, direction 2 and the other switches off gives 0x81000100.
    uint32_t v = (p->thld & 0xFFFFFFu) | ((p->thld_en & 1u) << 24) | ((p->fdog_dog & 1u) << 25) |
                 ((p->square_en & 1u) << 26) | ((p->grad_direction & 3u) << 30);
    w(reg_base, S3A_AF_PARAM, v);
    // The histogram shift has a register of its own, far from the other focus settings, and is
    // written unmasked. A refused call changes neither register.
    w(reg_base, S3A_HIST_SHIFT, p->hist_shift);
    return 0;
}

int stat3a_set_fv_coef(uint32_t reg_base, const stat3a_fv_coef_t *coef, const stat3a_caller *by)
{
    if (reg_base == 0 || coef == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // Coefficients go out in pairs, the even index in the low half and the odd one in the high
    // half, so coefficients 4 and 5 share the register at 0x6C. The loop halves the count, which
    // must be even or the last coefficient would be left out.
    for (uint32_t k = 0; k < STAT3A_FV_COEF_NUM / 2; k++)
        w(reg_base, S3A_FV_COEF + 4 * k, (coef->coef[2 * k] & M9) | ((uint32_t)(coef->coef[2 * k + 1] & M9) << 16));
    return 0;
}

int stat3a_set_block_window(uint32_t reg_base, const stat3a_block_size_t *block, const stat3a_caller *by)
{
    if (reg_base == 0 || block == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // Height is in the low half here and width in the high half, the reverse of the
    // horizontal-first order used for windows. Each keeps ten bits, so 1024 would be written as 0.
    w(reg_base, S3A_BLOCK_SIZE, (block->block_height & M10) | ((block->block_width & M10) << 16));
    return 0;
}

int stat3a_set_block_num(uint32_t reg_base, uint8_t rows, uint8_t cols, const stat3a_caller *by)
{
    if (reg_base == 0) {
        S3A_PARAM_INVALID(by);
        return -1;
    }
    // Five bits each, rows low and columns high. The counts are masked without a refusal: 31 is
    // the largest that survives, and 32 is written as 0.
    w(reg_base, S3A_BLOCK_NUM, (rows & M5) | ((uint32_t)(cols & M5) << 16));
    return 0;
}

// Negative values are refused because, converted to unsigned, they would spread ones over the
// whole word. Zero is accepted for both.
int stat3a_set_column_offset(uint32_t reg_base, int32_t start, int32_t end, const stat3a_caller *by)
{
    if (reg_base == 0 || start < 0 || end < 0) {
        S3A_PARAM_INVALID(by);
        return -1;
    }
    // This is a sum, so start has to fit 16 bits: a start of 0x10000 with an end of 5 would carry
    // and put 6 in the high half.
    w(reg_base, S3A_COLUMN, (uint32_t)start + ((uint32_t)end << 16));
    return 0;
}

int stat3a_set_bin_thresh(uint32_t reg_base, int32_t thd_low, int32_t thd_high, const stat3a_caller *by)
{
    if (reg_base == 0 || thd_low < 0 || thd_high < 0) {
        S3A_PARAM_INVALID(by);
        return -1;
    }
    // Packed like the column offsets, with the low threshold in the low half. The order of the two
    // thresholds is not checked.
    w(reg_base, S3A_BIN_THRESH, (uint32_t)thd_low + ((uint32_t)thd_high << 16));
    return 0;
}

int stat3a_set_roi(uint32_t reg_base, const stat3a_roi_t *roi, const stat3a_caller *by)
{
    if (reg_base == 0 || roi == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // The positions are flattened to all x then all y before being paired, because the registers
    // pack the ten values without a break. The pairs are x0 x1, x2 x3, x4 y0, y1 y2 and y3 y4, so
    // the third register, at 0xA4, mixes an x with a y.
    const uint32_t v[10] = {roi->x[0], roi->x[1], roi->x[2], roi->x[3], roi->x[4],
                            roi->y[0], roi->y[1], roi->y[2], roi->y[3], roi->y[4]};
    // A face may lie partly outside the frame: positions and sizes that do
    // not fit their fields are held at the top.
    for (uint32_t i = 0; i < 5; i++)
        w(reg_base, S3A_ROI_POS + 4 * i, hold(v[2 * i], M13) | (hold(v[2 * i + 1], M13) << 16));
    for (uint32_t i = 0; i < STAT3A_ROI_NUM; i++)
        w(reg_base, S3A_ROI_SIZE + 4 * i, hold(roi->size[i][0], M10) | (hold(roi->size[i][1], M10) << 16));
    return 0;
}

// The base and the values are tested apart so that the log tells which was wrong. Values above
// 4095 are not refused but held there.
int stat3a_set_color_val(uint32_t reg_base, int32_t min16, int32_t max16, const stat3a_caller *by)
{
    if (reg_base == 0) {
        S3A_REFUSE(by, "{%s}: base addr is NULL!!\n");
        return -1;
    }
    if (min16 < 0 || max16 < 0) {
        S3A_REFUSE(by, "[%s]: input color value invalid!!\n");
        return -1;
    }
    // The maximum goes in the low half although it is the later argument: 16 and 235 give
    // 0x001000EB. Swapping the halves would exchange the limits.
    w(reg_base, S3A_COLOR_VAL, hold((uint32_t)max16, M12) | (hold((uint32_t)min16, M12) << 16));
    return 0;
}

int stat3a_set_green_luma_val(uint32_t reg_base, int32_t min, int32_t max, const stat3a_caller *by)
{
    if (reg_base == 0) {
        S3A_REFUSE(by, "{%s}: base addr is NULL!!\n");
        return -1;
    }
    if (min < 0 || max < 0) {
        S3A_REFUSE(by, "[%s]: input green luma value invalid!!\n");
        return -1;
    }
    // Same layout as the colour limits, with the maximum low and the minimum high.
    w(reg_base, S3A_GREEN_LUMA, hold((uint32_t)max, M12) | (hold((uint32_t)min, M12) << 16));
    return 0;
}

int stat3a_set_gray_zone(uint32_t reg_base, const stat3a_gray_zone_t *gray, const stat3a_caller *by)
{
    if (reg_base == 0 || gray == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // One register per zone, with kb[z][0] in the low 14 bits and kb[z][1] from bit 16. Masking
    // keeps the low bits of a wider value instead of holding it at the top.
    for (uint32_t z = 0; z < 4; z++)
        w(reg_base, S3A_GRAY_ZONE + 4 * z, (gray->kb[z][0] & M14) | ((uint32_t)(gray->kb[z][1] & M14) << 16));
    return 0;
}

int stat3a_set_green_dist(uint32_t reg_base, const stat3a_green_zone_t *g, const stat3a_caller *by)
{
    if (reg_base == 0 || g == nullptr) {
        S3A_INVALID(by);
        return -1;
    }
    // Six values fill three registers in index order. Only values 0, 1 and 5 are held at 12 bits;
    // values 2, 3 and 4 are passed on whole.
    w(reg_base, S3A_GREEN_ZONE, hold(g->value[0], M12) | (hold(g->value[1], M12) << 16));
    w(reg_base, S3A_GREEN_ZONE + 4, g->value[2] | ((uint32_t)g->value[3] << 16));
    w(reg_base, S3A_GREEN_ZONE + 8, g->value[4] | (hold(g->value[5], M12) << 16));
    return 0;
}

int stat3a_set_rgb_hist(uint32_t reg_base, int32_t shift, int32_t min, const stat3a_caller *by)
{
    if (reg_base == 0) {
        S3A_REFUSE(by, "[%s]: base addr is NULL!!\n");
        return -1;
    }
    if (shift < 0 || min < 0) {
        S3A_REFUSE(by, "[%s]: shift or min is invalid!!\n");
        return -1;
    }
    // The arguments are again packed in reverse: min is the low half, held at 4095, and shift
    // begins at bit 16, held at 15.
    w(reg_base, S3A_RGB_HIST, hold((uint32_t)min, M12) | (hold((uint32_t)shift, 0xFu) << 16));
    return 0;
}

int stat3a_set_pregain(uint32_t reg_base, int32_t rg, int32_t bg, const stat3a_caller *by)
{
    if (reg_base == 0) {
        S3A_REFUSE(by, "[%s]: base addr is NULL!!\n");
        return -1;
    }
    if (rg < 0 || bg < 0) {
        S3A_REFUSE(by, "[%s]: input params is invalid!!\n");
        return -1;
    }
    // Here the argument order matches the register, rg low and bg high. A gain above 4095
    // saturates, where a mask would turn 4096 into 0.
    w(reg_base, S3A_PREGAIN, hold((uint32_t)rg, M12) | (hold((uint32_t)bg, M12) << 16));
    return 0;
}

int stat3a_set_luma_coef(uint32_t reg_base, const stat3a_luma_coef_t *luma, const stat3a_caller *by)
{
    if (reg_base == 0 || luma == nullptr) {
        S3A_REFUSE(by, "[%s]: input params is invalid!!\n");
        return -1;
    }
    // Three 8-bit coefficients from bit 0 upwards, with the top byte zero. Holding matters at the
    // edge: 256 becomes 255 rather than 0. Their sum is not checked.
    w(reg_base, S3A_LUMA_COEF,
      hold(luma->coef[0], 0xFFu) | (hold(luma->coef[1], 0xFFu) << 8) | (hold(luma->coef[2], 0xFFu) << 16));
    return 0;
}
