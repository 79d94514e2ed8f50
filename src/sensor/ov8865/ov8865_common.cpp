// Operations of the OV8865 family, logged under the calling driver's tag.
#include "sensor/ov8865/ov8865_common.h"

#include "drivers/csi2if.h"
#include "platform/isp_log.h"
#include "sensor/ov_common.h"

#define OV8865_MAX_LINES 0xFFFBu
#define OV8865_VTS_MARGIN 4u
#define OV8865_FI_ADJUST 10u
#define OV8865_MAX_VTS 0xFFFFu
#define OV8865_COLOR_BAR 0x5E00u

int ov8865f_init_i2c_regs(cis_dev_t *cis)
{
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    const char *tag = cis_tag(cis);
    CIS_LOGI(tag, "%s SENSOR-%c\n", cis->name, ov_position_letter(cis));
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    const ov_drv_t *drv = ov_drv(cis);
    if (drv->log_idx) {
        CIS_LOGI(tag, "idx=%d\n", (int)priv->idx);
    }
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        CIS_LOG_FAILED(tag, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    return ov_write_list(cis, drv->cfgs[priv->idx], mode->count, drv->list_text);
}

int ov8865f_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = ov_write(cis, OV_REG_STREAM, (uint8_t)on_off, "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)");
    if (ret == 0) {
        CIS_LOGI(cis_tag(cis), "%s SENSOR-%c %s\n", cis->name, ov_position_letter(cis), on_off != 0 ? "on" : "off");
    }
    return ret;
}

int ov8865f_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    return ov_write(cis, OV8865_COLOR_BAR, on_off != 0 ? 0x80 : 0x00,
                    "i2c_write_reg(&cis->i2c_c, 0x5E00, on_off ? 0x80 : 0x00)");
}

static int ov8865f_write_expo_gain(cis_dev_t *cis, uint32_t lines, const ov_gain_t &g)
{
    cis_priv_t *priv = cis_priv(cis);
    if (priv->vts < lines + OV8865_VTS_MARGIN) {
        uint32_t vts = lines + OV8865_VTS_MARGIN;
        uint8_t new_vts[2] = {(uint8_t)(vts >> 8), (uint8_t)vts};
        int ret = ov_block_write(cis, OV_REG_VTS, new_vts, 2,
                                 "i2c_block_write_reg(&cis->i2c_c, OV8865_VTS_HIGH, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        priv->vts = vts;
    }
    const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } w[] = {
        {OV_REG_EXPO, (uint8_t)((lines >> 12) & 0xFF),
         "i2c_write_reg(&cis->i2c_c, OV8865_EXPO_CTRL1, (lines >> 12) & 0xff)"},
        {OV_REG_EXPO + 1, (uint8_t)((lines >> 4) & 0xFF),
         "i2c_write_reg(&cis->i2c_c, OV8865_EXPO_CTRL2, (lines >> 4) & 0xff)"},
        {OV_REG_EXPO + 2, (uint8_t)((lines << 4) & 0xF0),
         "i2c_write_reg(&cis->i2c_c, OV8865_EXPO_CTRL3, (lines << 4) & 0xf0)"},
        {OV_REG_AGAIN_H, (uint8_t)((g.again >> 8) & 0x1F), "i2c_write_reg(&cis->i2c_c, 0x3508, (again >> 8) & 0x1f)"},
        {OV_REG_AGAIN_L, (uint8_t)(g.again & 0xFF), "i2c_write_reg(&cis->i2c_c, 0x3509, again & 0xff)"},
        {OV_REG_DGAIN_H, (uint8_t)((g.dgain >> 6) & 0x3F), "i2c_write_reg(&cis->i2c_c, 0x350A, (dgain >> 6) & 0x3f)"},
        {OV_REG_DGAIN_L, (uint8_t)(g.dgain & 0x3F), "i2c_write_reg(&cis->i2c_c, 0x350B, dgain & 0x3f)"},
    };
    for (const auto &e : w) {
        int ret = ov_write(cis, e.reg, e.val, e.text);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

int ov8865f_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    if (cis == nullptr) {
        ISP_LOG_FAILED("CIS_IF", "NULL == cis");
        return 1;
    }
    const char *tag = cis_tag(cis);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    ov_gain_t g;
    if (!ov_gain_split(gain, &g)) {
        CIS_LOGE(tag, "ISP set gain error\n");
        return CIS_EINVAL;
    }
    uint32_t lines = ov_lines(mode, usecs);
    if (lines > OV8865_MAX_LINES) {
        CIS_LOG(LOG_LEVEL_W, "W", tag, "invalid expo line=%u\n", (unsigned)lines);
        lines = OV8865_MAX_LINES;
    }
    priv->expo_lines = lines;
    bool hold = group_hold != 0;
    int ret = hold ? ov_group_start(cis) : 0;
    if (ret != 0) {
        return ret;
    }
    ret = ov8865f_write_expo_gain(cis, lines, g);
    if (ret != 0) {
        if (hold) {
            ov_group_abandon(cis);
        }
        return ret;
    }
    if (hold && (ret = ov_group_launch(cis)) != 0) {
        return ret;
    }
    CIS_LOGI(tag, "idx=%u usecs=%u gain=%u lines=%u min_f=%u bast_vts=%u vts=%u hold=%u\n", (unsigned)priv->idx,
             (unsigned)usecs, (unsigned)gain, (unsigned)lines, (unsigned)mode->min_frame_interval,
             (unsigned)mode->frame_length, (unsigned)priv->vts, (unsigned)group_hold);
    return 0;
}

int ov8865f_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    (void)usecs;
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    return 0;
}

int ov8865f_set_gain(cis_dev_t *cis, uint32_t gain)
{
    (void)gain;
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    return 0;
}

int ov8865f_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    if (cis == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // The register holds 16 bits: longer intervals get the longest frame.
    uint64_t f = (uint64_t)usecs * mode->frame_length / mode->min_frame_interval + OV8865_FI_ADJUST;
    uint32_t vts = f > OV8865_MAX_VTS ? OV8865_MAX_VTS : (uint32_t)f;
    uint8_t wr_buf[2] = {(uint8_t)(vts >> 8), (uint8_t)vts};
    int ret = ov_block_write(cis, OV_REG_VTS, wr_buf, 2, "i2c_block_write_reg(&cis->i2c_c, 0x380E, wr_buf, wr_len)");
    if (ret == 0) {
        cis_priv(cis)->vts = vts;
    }
    return ret;
}

int ov8865f_get_frame_vblank(cis_dev_t *cis, uint32_t *usecs)
{
    if (cis == nullptr || usecs == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // Before the first init nothing is programmed: count the row's frame.
    uint32_t vts = cis_priv(cis)->vts;
    if (vts < mode->height) {
        vts = mode->frame_length;
    }
    *usecs = (vts - mode->height) * mode->min_frame_interval / mode->frame_length;
    return 0;
}

int ov8865f_get_active_pixel_size(cis_dev_t *cis, uint32_t *w, uint32_t *h)
{
    if (cis == nullptr || w == nullptr || h == nullptr) {
        ISP_LOGE("CIS_IF", "invalid arguments\n");
        return CIS_EINVAL;
    }
    *w = ov_drv(cis)->active_w;
    *h = ov_drv(cis)->active_h;
    return 0;
}

int ov8865f_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        ISP_LOGE("CIS_IF", "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_get_vcm_real_code(cis, code);
}
