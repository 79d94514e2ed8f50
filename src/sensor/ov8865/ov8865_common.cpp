// Operations of the OV8865 family, logged under the calling driver's tag.
#include "sensor/ov8865/ov8865_common.h"

#include "drivers/csi2if.h"
#include "platform/isp_log.h"
#include "sensor/ov_common.h"

#define OV8865_MAX_LINES 0xFFFBu
#define OV8865_VTS_MARGIN 4u
#define OV8865_COLOR_BAR 0x5E00u

// The calling driver's name of operation `op`.
static cis_fn_t ov8865f_op(const cis_drv_t *drv, const char *op)
{
    return cis_fn_t{drv->prefix, op};
}

// A missing object or pointer: "invalid arguments" under the calling
// driver's tag and its name of the operation.
static int ov8865f_invalid(const cis_drv_t *drv, const char *op)
{
    CIS_LOGE_FN(drv->tag, ov8865f_op(drv, op), "invalid arguments\n");
    return CIS_EINVAL;
}

// The receiver, then the mode list (the family has no init list).
int ov8865f_init_i2c_regs(const cis_drv_t *drv, cis_dev_t *cis, bool log_idx)
{
    if (cis == nullptr) {
        return ov8865f_invalid(drv, "init_i2c_regs");
    }
    const cis_fn_t fn = CIS_OP(cis, "init_i2c_regs");
    CIS_LOGI_FN(cis_tag(cis), fn, "%s SENSOR-%c\n", cis->name, ov_position_letter(cis));
    if (cis_drv_cur_mode_fn(fn, cis) == nullptr) {
        return 1;
    }
    if (log_idx) {
        CIS_LOGI_FN(cis_tag(cis), fn, "idx=%d\n", (int)cis_priv(cis)->idx);
    }
    return cis_tmpl_init_i2c_regs(cis);
}

int ov8865f_stream_on_off(const cis_drv_t *drv, cis_dev_t *cis, uint32_t on_off)
{
    if (cis == nullptr) {
        return ov8865f_invalid(drv, "stream_on_off");
    }
    const cis_fn_t fn = CIS_OP(cis, "stream_on_off");
    int ret = cis_tmpl_stream_on_off(cis, on_off);
    if (ret == 0) {
        CIS_LOGI_FN(cis_tag(cis), fn, "%s SENSOR-%c %s\n", cis->name, ov_position_letter(cis),
                    on_off != 0 ? "on" : "off");
    }
    return ret;
}

int ov8865f_color_bar_on_off(const cis_drv_t *drv, cis_dev_t *cis, uint32_t on_off)
{
    if (cis == nullptr) {
        return ov8865f_invalid(drv, "color_bar_on_off");
    }
    const cis_fn_t fn = CIS_OP(cis, "color_bar_on_off");
    return ov_write_fn(fn, cis, OV8865_COLOR_BAR, on_off != 0 ? 0x80 : 0x00,
                    "i2c_write_reg(&cis->i2c_c, 0x5E00, on_off ? 0x80 : 0x00)");
}

static int ov8865f_write_expo_gain(cis_dev_t *cis, uint32_t lines, const ov_gain_t &g, cis_fn_t fn)
{
    cis_priv_t *priv = cis_priv(cis);
    if (priv->vts < lines + OV8865_VTS_MARGIN) {
        uint32_t raised = lines + OV8865_VTS_MARGIN;
        uint8_t new_vts[2] = {(uint8_t)(raised >> 8), (uint8_t)raised};
        int ret = ov_block_write_fn(fn, cis, OV_REG_VTS, new_vts, 2,
                                 "i2c_block_write_reg(&cis->i2c_c, OV8865_VTS_HIGH, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = raised;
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
        int ret = ov_write_fn(fn, cis, e.reg, e.val, e.text);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

int ov8865f_set_expo_gain(const cis_drv_t *drv, cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    if (cis == nullptr) {
        CIS_LOG_FAILED_FN(drv->tag, ov8865f_op(drv, "set_expo_gain"), "NULL == cis");
        return 1;
    }
    const cis_fn_t fn = CIS_OP(cis, "set_expo_gain");
    const char *tag = cis_tag(cis);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    ov_gain_t g;
    // A gain out of range is logged and skipped: nothing is written, and the
    // exposure loop goes on with the frame's settings as they were.
    if (!ov_gain_split(gain, &g)) {
        CIS_LOGE_FN(tag, fn, "ISP set gain error\n");
        return 0;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    if (lines > OV8865_MAX_LINES) {
        CIS_LOG_FN(LOG_LEVEL_W, "W", tag, fn, "invalid expo line=%u\n", (unsigned)lines);
        lines = OV8865_MAX_LINES;
    }
    priv->expo_lines = lines;
    bool hold = group_hold != 0;
    int ret = hold ? ov_group_start_fn(fn, cis) : 0;
    if (ret != 0) {
        return ret;
    }
    ret = ov8865f_write_expo_gain(cis, lines, g, fn);
    if (ret != 0) {
        if (hold) {
            // Left recording, the group would take every later write and
            // the next group start would drop them: they would be lost.
            ov_group_abandon(cis);
        }
        return ret;
    }
    if (hold && (ret = ov_group_launch_fn(fn, cis)) != 0) {
        return ret;
    }
    CIS_LOGI_FN(tag, fn, "idx=%u usecs=%u gain=%u lines=%u min_f=%u bast_vts=%u vts=%u hold=%u\n", (unsigned)priv->idx,
                (unsigned)usecs, (unsigned)gain, (unsigned)lines, (unsigned)mode->min_frame_interval,
                (unsigned)mode->frame_length, (unsigned)priv->vts, (unsigned)group_hold);
    return 0;
}

int ov8865f_set_expo(const cis_drv_t *drv, cis_dev_t *cis, uint32_t usecs)
{
    (void)usecs;
    return cis == nullptr ? ov8865f_invalid(drv, "set_expo") : 0;
}

int ov8865f_set_gain(const cis_drv_t *drv, cis_dev_t *cis, uint32_t gain)
{
    (void)gain;
    return cis == nullptr ? ov8865f_invalid(drv, "set_gain") : 0;
}

int ov8865f_get_frame_vblank(const cis_drv_t *drv, cis_dev_t *cis, uint32_t *usecs)
{
    if (cis == nullptr || usecs == nullptr) {
        return ov8865f_invalid(drv, "get_frame_vblank");
    }
    const cis_fn_t fn = CIS_OP(cis, "get_frame_vblank");
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    // The product is taken in 64 bits: a long frame (past 1.6 s in the
    // full-size rows) would wrap it in 32 and answer a fraction of its
    // blanking. A frame no longer than the picture (nothing programmed
    // yet, an interval of 0) has no blanking; the difference would wrap.
    const uint32_t vts = cis_priv(cis)->vts;
    *usecs = vts <= mode->height
                 ? 0u
                 : (uint32_t)((uint64_t)(vts - mode->height) * mode->min_frame_interval / mode->frame_length);
    return 0;
}

int ov8865f_get_vcm_real_code(const cis_drv_t *drv, cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        CIS_LOGE_FN(drv->tag, ov8865f_op(drv, "get_vcm_real_code"), "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_vcm_real_code(cis, code);
}
