// Lens-shading register setters.
#include "hal/lsc_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define LSC_WADDR 0x04u
#define LSC_WDATA 0x14u
// Four blocks of packed pairs follow one another: six words from 0x24, four from 0x3C, six from
// 0x4C and four from 0x64. More than 12 or 8 values would run into the next block.
#define LSC_GRAD_1 0x24u
#define LSC_GRAD_2 0x3Cu
#define LSC_SECTOR_1 0x4Cu
#define LSC_SECTOR_2 0x64u
#define LSC_SELECT 0x74u
// Write address at which table 1 begins; table 0 begins at 0.
#define LSC_LUT_1_ADDR 204u
#define LSC_SAMPLE_MASK 0xFFFFu

int lsc_set_mode(uint32_t reg_base, int32_t mode)
{
    if (reg_base == 0) {
        ISP_LOGE("LSC_HAL", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    if (mode == LSC_MODE_UNSET) {
        ISP_LOGE("LSC_HAL", "[%s]: mode is not invalid, need not to reconfig!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x00, (uint32_t)mode);
    return 0;
}

int lsc_get_current_lut(uint32_t reg_base)
{
    if (reg_base == 0) {
        ISP_LOGE("LSC_HAL", "[%s]: input param is invalid\n", __func__);
        return -1;
    }
    // The raw select register, where 0 or 1 names a table; -1 stands for a zero base.
    return (int)hw_reg_read32(reg_base + LSC_SELECT);
}

int lsc_select_table(uint32_t reg_base, uint32_t id)
{
    if (reg_base == 0 || id > 1) {
        ISP_LOGE("LSC_HAL", "[%s]: lsc table id out of range!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + LSC_SELECT, id);
    return 0;
}

// Samples are masked to their 16 bits before two are packed in one word: a
// sample's upper half would carry into its neighbour's field.
int lsc_config_table(uint32_t reg_base, const lsc_lut_cfg_t *table)
{
    if (reg_base == 0 || table == nullptr) {
        ISP_LOGE("LSC_HAL", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    uint32_t in_use = hw_reg_read32(reg_base + LSC_SELECT);
    if (in_use > 1) {
        ISP_LOGE("LSC_HAL", "[%s]: lsc table id out of range!!\n", __func__);
        return -1;
    }
    // Loading goes to the table that was not selected. With 0 selected, 1 is written to the select
    // register and the four channels' write addresses start at 204.
    uint32_t target = in_use == 0 ? 1u : 0u;
    hw_reg_write32(reg_base + LSC_SELECT, target);
    for (uint32_t ch = 0; ch < 4; ch++)
        hw_reg_write32(reg_base + LSC_WADDR + 4 * ch, target == 1 ? LSC_LUT_1_ADDR : 0u);
    // The write addresses are set once, before this loop, so the words must go out in row order
    // without gaps. A row of 23 samples takes 12 words per channel.
    for (uint32_t row = 0; row < LSC_GRID_H; row++) {
        for (uint32_t col = 0; col < LSC_GRID_W; col += 2) {
            for (uint32_t ch = 0; ch < 4; ch++) {
                const uint32_t *s = &table->sample[ch][row * LSC_GRID_W + col];
                // Sample 22 is alone in its word: it has no neighbour to spoil.
                uint32_t word = s[0];
                if (col + 1 < LSC_GRID_W)
                    word = (s[0] & LSC_SAMPLE_MASK) | (s[1] & LSC_SAMPLE_MASK) << 16;
                hw_reg_write32(reg_base + LSC_WDATA + 4 * ch, word);
            }
        }
    }
    return 0;
}

// Packs values two to a word, the earlier one in the low half: 5 and 7 become 0x00070005. Each
// step of two in i moves the register by 4. With an odd n the last value is written alone. Values
// must fit in 16 bits, because a larger one carries into its neighbour.
static void lsc_write_pairs(uint32_t reg, const uint32_t *v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i += 2)
        hw_reg_write32(reg + 2 * i, i + 1 < n ? v[i] + (v[i + 1] << 16) : v[i]);
}

int lsc_config_grad(uint32_t reg_base, const lsc_grad_t *grad)
{
    if (reg_base == 0 || grad == nullptr) {
        ISP_LOGE("LSC_HAL", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    lsc_write_pairs(reg_base + LSC_GRAD_1, grad->v.grad_1, LSC_GRAD_1_NUM);
    lsc_write_pairs(reg_base + LSC_GRAD_2, grad->v.grad_2, LSC_GRAD_2_NUM);
    return 0;
}

int lsc_config_sector_size(uint32_t reg_base, const lsc_grad_t *grad)
{
    if (reg_base == 0 || grad == nullptr) {
        ISP_LOGE("LSC_HAL", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    // The sector sizes have the same counts as the gradients, one size for each gradient value.
    lsc_write_pairs(reg_base + LSC_SECTOR_1, grad->v.sector_1, LSC_GRAD_1_NUM);
    lsc_write_pairs(reg_base + LSC_SECTOR_2, grad->v.sector_2, LSC_GRAD_2_NUM);
    return 0;
}
