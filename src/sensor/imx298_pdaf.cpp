// imx298 phase-detection windows, the readout-geometry record, the PD pixel
// correction map from the EEPROM image, and AE bracketing.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "sensor/imx298.h"
#include "sensor/cis_tmpl.h"

// Programs the phase-detection windows, copies the geometry registers into a record, loads the
// pixel correction map and sets up exposure bracketing. The entry points validate their arguments,
// then write or read registers in a fixed order and stop at the first bus error. imx298_set_spc
// depends on imx298_otp_infor having been filled beforehand, as it sends whatever that image
// holds. Bracketing is the one operation here done under the group hold, so its error path has to
// release the hold; the others leave their earlier register writes standing when a later one
// fails.
#define REG_GROUP_HOLD 0x0104u
#define REG_PD_AREA_MODE 0x3165u
#define REG_PD_AREA_ENABLE 0x3166u
#define REG_PD_FIXED_WINDOW 0x3108u
#define REG_PD_FLEX_WINDOW 0x3110u
#define REG_SPC_HALF_1 0x7E00u
#define REG_SPC_HALF_2 0x7F00u
#define REG_AEB_ENABLE 0x0E00u
#define REG_AEB_MODE 0x0E01u
#define REG_AEB_FRAME 0x0E10u
#define REG_AEB_FLASH 0x0E1Du
#define AEB_FRAME_STRIDE 14u
#define AEB_FRAME_BYTES 12u
#define SPC_STEP 30u
#define PD_MODE_FLEXIBLE 2u
#define PD_FLEX_MAX 8u

// Splits a block into bus transfers of at most step bytes: 70 bytes with a step of 30 go out as
// 30, 30 and 10 at offsets 0, 30 and 60. The first failure ends it, with the earlier pieces
// already written.
int __imx298_block_write_reg_by_step(i2c_client_t *client, uint16_t base_addr, const uint8_t *buf, uint32_t length,
                                     uint32_t step)
{
    // A step of 0 would never end the loop (with bytes to write; nothing to
    // write runs no loop). A missing client or buffer and a block longer
    // than the bus takes are the bus layer's to refuse.
    if (step == 0 && length != 0) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    for (uint32_t offset = 0; offset < length; offset += step) {
        // The last piece is cut to what is left, so nothing is read past the end of buf.
        uint32_t st = length - offset < step ? length - offset : step;
        int ret = i2c_block_write_reg(client, (uint16_t)(base_addr + offset), buf + offset, st);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX298_TAG, "i2c_block_write_reg(client, base_addr + offset, buf + offset, st)");
            return ret;
        }
    }
    return 0;
}

static uint16_t abs_diff(uint16_t a, uint16_t b)
{
    // Subtracts the smaller from the larger, so 100 and 300 give 200 in either order and the
    // result cannot wrap.
    return a > b ? (uint16_t)(a - b) : (uint16_t)(b - a);
}

static void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// Modes 0 and 1 take exactly one window, given to the sensor as start and size; mode 2 takes one
// to eight, given as start and end. The mode register is written first, so it has already changed
// when a wrong count is answered with 1.
int imx298_set_pdaf_area_para(cis_dev_t *cis, void *arg)
{
    const pdaf_area_para_t *area = static_cast<const pdaf_area_para_t *>(arg);
    if (cis == nullptr || area == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = imx298_write(cis, REG_PD_AREA_MODE, (uint8_t)area->area_mode,
                           "i2c_write_reg(&cis->i2c_c, 0x3165, area->area_mode)");
    if (ret != 0) {
        return ret;
    }
    // A mode the sensor does not have went to 0x3165 as it is: no window.
    if (area->area_mode > PD_MODE_FLEXIBLE) {
        return CIS_EINVAL;
    }
    uint8_t wr_buf[8];
    if (area->area_mode != PD_MODE_FLEXIBLE) {
        if (area->area_count != 1) {
            ISP_LOG_FAILED(IMX298_TAG, "area->area_count != 1");
            return 1;
        }
        const pdaf_area_t &a = area->area[0];
        put_be16(wr_buf, a.xsta);
        put_be16(wr_buf + 2, a.ysta);
        // This register block takes a width and height: xsta 100 and xend 300 are written as 100
        // and 200.
        put_be16(wr_buf + 4, abs_diff(a.xend, a.xsta));
        put_be16(wr_buf + 6, abs_diff(a.yend, a.ysta));
        return imx298_block_write(cis, REG_PD_FIXED_WINDOW, wr_buf, 8,
                                  "i2c_block_write_reg(&cis->i2c_c, base_addr, wr_buf, wr_len)");
    }
    if (area->area_count < 1 || area->area_count > PD_FLEX_MAX) {
        ISP_LOG_FAILED(IMX298_TAG, "area->area_count < 1 || area->area_count > 8");
        return 1;
    }
    for (uint32_t i = 0; i < area->area_count; i++) {
        const pdaf_area_t &a = area->area[i];
        // One enable register per window, 0x3166 for the first up to 0x316D for the eighth. It is
        // written for disabled windows too, which switches off one left from an earlier call.
        ret = imx298_write(cis, (uint16_t)(REG_PD_AREA_ENABLE + i), (uint8_t)a.area_enable,
                           "i2c_write_reg(&cis->i2c_c, 0x3166 + i, area->area[i].area_enable)");
        if (ret != 0) {
            return ret;
        }
        // A disabled window's coordinates are not sent; its registers keep their old contents.
        if (a.area_enable == 0) {
            continue;
        }
        put_be16(wr_buf, a.xsta);
        put_be16(wr_buf + 2, a.ysta);
        // Unlike the fixed window, this one takes the end coordinates themselves.
        put_be16(wr_buf + 4, a.xend);
        put_be16(wr_buf + 6, a.yend);
        // Eight bytes per window: window 0 starts at 0x3110 and window 7 at 0x3148.
        ret = imx298_block_write(cis, (uint16_t)(REG_PD_FLEX_WINDOW + 8u * i), wr_buf, 8,
                                 "i2c_block_write_reg(&cis->i2c_c, base_addr, wr_buf, wr_len)");
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Fills the record one register at a time. After an error it holds new bytes up to the failing
// register and old ones behind it.
int imx298_get_sensor_coord_regdata(cis_dev_t *cis, void *arg)
{
    sensor_coord_regdata_t *regdata = static_cast<sensor_coord_regdata_t *>(arg);
    if (cis == nullptr || regdata == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // The record's bytes in order and the registers they mirror.
    static const struct {
        // The position in the table decides which record byte a register lands in, so the rows
        // must keep the order of the structure's fields. text is the message logged when that read
        // fails.
        uint16_t reg;
        const char *text;
    } regs[32] = {
        {0x0101, "i2c_read_reg(&cis->i2c_c, 0x0101, &regdata->reg_addr_0x0101)"},
        {0x0220, "i2c_read_reg(&cis->i2c_c, 0x0220, &regdata->reg_addr_0x0220)"},
        {0x0221, "i2c_read_reg(&cis->i2c_c, 0x0221, &regdata->reg_addr_0x0221)"},
        {0x0344, "i2c_read_reg(&cis->i2c_c, 0x0344, &regdata->reg_addr_0x0344)"},
        {0x0345, "i2c_read_reg(&cis->i2c_c, 0x0345, &regdata->reg_addr_0x0345)"},
        {0x0346, "i2c_read_reg(&cis->i2c_c, 0x0346, &regdata->reg_addr_0x0346)"},
        {0x0347, "i2c_read_reg(&cis->i2c_c, 0x0347, &regdata->reg_addr_0x0347)"},
        {0x0348, "i2c_read_reg(&cis->i2c_c, 0x0348, &regdata->reg_addr_0x0348)"},
        {0x0349, "i2c_read_reg(&cis->i2c_c, 0x0349, &regdata->reg_addr_0x0349)"},
        {0x034A, "i2c_read_reg(&cis->i2c_c, 0x034A, &regdata->reg_addr_0x034A)"},
        {0x034B, "i2c_read_reg(&cis->i2c_c, 0x034B, &regdata->reg_addr_0x034B)"},
        {0x034C, "i2c_read_reg(&cis->i2c_c, 0x034C, &regdata->reg_addr_0x034C)"},
        {0x034D, "i2c_read_reg(&cis->i2c_c, 0x034D, &regdata->reg_addr_0x034D)"},
        {0x034E, "i2c_read_reg(&cis->i2c_c, 0x034E, &regdata->reg_addr_0x034E)"},
        {0x034F, "i2c_read_reg(&cis->i2c_c, 0x034F, &regdata->reg_addr_0x034F)"},
        {0x0381, "i2c_read_reg(&cis->i2c_c, 0x0381, &regdata->reg_addr_0x0381)"},
        {0x0383, "i2c_read_reg(&cis->i2c_c, 0x0383, &regdata->reg_addr_0x0383)"},
        {0x0385, "i2c_read_reg(&cis->i2c_c, 0x0385, &regdata->reg_addr_0x0385)"},
        {0x0387, "i2c_read_reg(&cis->i2c_c, 0x0387, &regdata->reg_addr_0x0387)"},
        {0x0401, "i2c_read_reg(&cis->i2c_c, 0x0401, &regdata->reg_addr_0x0401)"},
        {0x0404, "i2c_read_reg(&cis->i2c_c, 0x0404, &regdata->reg_addr_0x0404)"},
        {0x0405, "i2c_read_reg(&cis->i2c_c, 0x0405, &regdata->reg_addr_0x0405)"},
        {0x0408, "i2c_read_reg(&cis->i2c_c, 0x0408, &regdata->reg_addr_0x0408)"},
        {0x0409, "i2c_read_reg(&cis->i2c_c, 0x0409, &regdata->reg_addr_0x0409)"},
        {0x040A, "i2c_read_reg(&cis->i2c_c, 0x040A, &regdata->reg_addr_0x040A)"},
        {0x040B, "i2c_read_reg(&cis->i2c_c, 0x040B, &regdata->reg_addr_0x040B)"},
        {0x040C, "i2c_read_reg(&cis->i2c_c, 0x040C, &regdata->reg_addr_0x040C)"},
        {0x040D, "i2c_read_reg(&cis->i2c_c, 0x040D, &regdata->reg_addr_0x040D)"},
        {0x040E, "i2c_read_reg(&cis->i2c_c, 0x040E, &regdata->reg_addr_0x040E)"},
        {0x040F, "i2c_read_reg(&cis->i2c_c, 0x040F, &regdata->reg_addr_0x040F)"},
        {0x0900, "i2c_read_reg(&cis->i2c_c, 0x0900, &regdata->reg_addr_0x0900)"},
        {0x0901, "i2c_read_reg(&cis->i2c_c, 0x0901, &regdata->reg_addr_0x0901)"},
    };
    // The record is filled as plain bytes, which needs its first 32 bytes to be single-byte fields
    // without gaps.
    uint8_t *out = reinterpret_cast<uint8_t *>(regdata);
    for (uint32_t i = 0; i < 32; i++) {
        int ret = i2c_read_reg(&cis->i2c_c, regs[i].reg, &out[i]);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX298_TAG, regs[i].text);
            return ret;
        }
    }
    return 0;
}

// Sends the map from the static image and does not read the EEPROM itself. With an image that was
// never filled, zeros would go to the sensor.
int imx298_set_spc(cis_dev_t *cis)
{
    if (cis == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // The map is split evenly over two register areas, so its length has to be even. A half may be
    // at most 256 bytes, or the first would run from 0x7E00 into 0x7F00.
    const uint32_t length = IMX298_EEP_PDAF_CORR_LEN / 2;
    const uint8_t *corr_map = &imx298_otp_infor[IMX298_EEP_PDAF];
    int ret = __imx298_block_write_reg_by_step(&cis->i2c_c, REG_SPC_HALF_1, corr_map, length, SPC_STEP);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "__imx298_block_write_reg_by_step(&cis->i2c_c, 0x7E00, "
                                   "imx298_otp_infor.otp_pdaf.corr_map, length, steps)");
        return ret;
    }
    // Reached only when the first half went out; a failure here leaves the sensor with a new first
    // half and an old second one.
    ret = __imx298_block_write_reg_by_step(&cis->i2c_c, REG_SPC_HALF_2, corr_map + length, length, SPC_STEP);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "__imx298_block_write_reg_by_step(&cis->i2c_c, 0x7F00, "
                                   "&imx298_otp_infor.otp_pdaf.corr_map[length], length, steps)");
    }
    return ret;
}

// A frame whose exposure needs more lines than its 16-bit field ends the
// sequence: it and the frames after it are not converted.
static bool aeb_long_exposure(const cis_info_t *mode, const ae_bracket_frame_t *f)
{
    // 65535 lines still fit the field; 65536 do not.
    return cis_drv_interval_lines(mode, f->expo) > 0xFFFFu;
}

// Opens the group hold, writes the bracket mode and then exposure, gains and flash trigger frame
// by frame, and closes the hold so that the set takes effect together. The count is checked
// against IMX298_AEB_FRAMES first, because it bounds both the array read and the registers
// written.
int imx298_set_ae_bracket_config(cis_dev_t *cis, void *arg)
{
    const ae_bracket_config_t *aeb = static_cast<const ae_bracket_config_t *>(arg);
    if (cis == nullptr || aeb == nullptr || aeb->count > IMX298_AEB_FRAMES) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    const cis_info_t *mode = imx298_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // No frames means bracketing off: one register write, with no hold needed. The sensor must
    // still have a current mode, as that is checked before.
    if (aeb->count == 0) {
        return imx298_write(cis, REG_AEB_ENABLE, 0, "i2c_write_reg(&cis->i2c_c, 0x0E00, 0)");
    }
    int ret = imx298_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    // The result is not tested here but by the loop condition, so a failure skips the frames and
    // ends in the abandon path.
    ret = imx298_write(cis, REG_AEB_MODE, aeb->bracket_mode, "i2c_write_reg(&cis->i2c_c, 0x0E01, aeb->bracket_mode)");
    for (uint32_t i = 0; ret == 0 && i < aeb->count; i++) {
        const ae_bracket_frame_t &f = aeb->bracket_config[i];
        uint64_t lines = cis_drv_interval_lines(mode, f.expo);
        if (aeb_long_exposure(mode, &f)) {
            ISP_LOGE(IMX298_TAG, "ae bracket mode doesn't support long exposure\n");
            // Leaves with ret still 0, so the frames already written are released normally and the
            // function can return success with fewer frames than asked for.
            break;
        }
        imx298_gain_codes c = imx298_gain_to_codes(f.gain);
        // Two bytes of lines, two of analog gain with its ninth bit in the first, then the same
        // digital gain pair four times: 12 bytes. The line count was held to 16 bits above, so the
        // casts lose nothing.
        uint8_t buf[AEB_FRAME_BYTES] = {(uint8_t)(lines >> 8),         (uint8_t)lines,
                                        (uint8_t)((c.again >> 8) & 1u), (uint8_t)c.again,
                                        c.dgain_int,                    c.dgain_frac,
                                        c.dgain_int,                    c.dgain_frac,
                                        c.dgain_int,                    c.dgain_frac,
                                        c.dgain_int,                    c.dgain_frac};
        // Frames are 14 registers apart: frame 0 fills 0x0E10-0x0E1B and has its flash trigger at
        // 0x0E1D, frame 1 starts at 0x0E1E with its trigger at 0x0E2B.
        ret = imx298_block_write(cis, (uint16_t)(REG_AEB_FRAME + AEB_FRAME_STRIDE * i), buf, AEB_FRAME_BYTES,
                                 "i2c_block_write_reg(&cis->i2c_c, 0x0E10 + 14 * i, buf, 12)");
        if (ret == 0) {
            ret = imx298_write(cis, (uint16_t)(REG_AEB_FLASH + AEB_FRAME_STRIDE * i), f.flash_trig,
                               "i2c_write_reg(&cis->i2c_c, 0x0E1D + 14 * i, aeb->bracket_config[i].flash_trig)");
        }
    }
    // Left set, the hold would keep every later update from taking effect.
    if (ret != 0) {
        return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
    }
    // Clearing the hold is what lets the new settings take effect, so its own failure is returned
    // to the caller.
    return imx298_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}
