// OV8856 OTP: two groups burned in the sensor, newest first; module data,
// white-balance ratios, a 240-byte lens-shading table and a checksum, plus a
// 16-byte fuse id that lies outside the loaded window.
#include <cstring>

#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/ov8856/ov8856.h"
#include "sensor/ov_common.h"

// Copies the sensor's burned calibration into ov8856_otp_infor, the one record the rest of the
// driver works from. ov8856_otp_reader drives the pass: the OTP is loaded into a register window,
// a group is chosen and checked in a heap copy, the record is filled, and the window is cleared
// before the sensor goes to standby. The order matters, because the registers hold group data only
// between the load and the second clear. The white-balance copy, the lens-shading write and the
// flag getter take their bytes from the record, so they mean something only after a read has
// filled it.
#define OV8856_TAG "CIS_OV8856"

// The 16 id registers end at 0x700F, just below the window, so clearing the window does not touch
// them.
#define OTP_FUSE_ID 0x7000u
#define OTP_WINDOW_START 0x7010u
// Inclusive: the last address is itself the group 2 checksum. 0x7207 - 0x7010 + 1 = 504 bytes, two
// groups of 252 (5 + 6 + 240 + 1).
#define OTP_WINDOW_END 0x7207u
#define OTP_G1_CHECKSUM 0x710Bu
#define OTP_G2_CHECKSUM 0x7207u
#define REG_ISP_CTRL1 0x5001u
#define REG_LSC_TABLE 0x5900u
#define ISP_CTRL1_DPC 0x08u
#define ISP_CTRL0_LSC 0x20u
#define OTP_MODULE_CODE 200u
#define OTP_SUPPLIER_CODE 1u
#define OTP_LOAD_MS 10u
// The three typical ratios are only logged; cis_drv_wb_gain is handed just the burned ratio.
#define RG_RATIO_TYPICAL 0x227u
#define BG_RATIO_TYPICAL 0x278u
#define GBGR_RATIO_TYPICAL 0x400u

// One group's registers.
struct ov8856_group_t {
    // Start addresses of the group's three consecutive blocks; the checksum register follows the
    // last one.
    uint16_t module;
    uint16_t awb;
    uint16_t lsc;
};
// Index 0 is group 1. Each start is the previous one plus its block length: 0x7010 + 5 = 0x7015, +
// 6 = 0x701B, + 240 = 0x710B, which is the group 1 checksum.
static const ov8856_group_t s_groups[2] = {{0x7010, 0x7015, 0x701B}, {0x710C, 0x7111, 0x7117}};

// The working copy of one read.
struct ov8856_otp_t {
    // Year, month, day, module code, and a byte whose high nibble is the supplier code.
    uint8_t module_id[5];
    // Three big-endian 16-bit ratios: R/G, B/G and Gb/Gr.
    uint8_t awb_msg[6];
    struct {
        uint8_t lsc_param[OV8856_LCS_REG_NO];
    } otp_lsc;
    uint8_t checksum;
};

ov8856_otp_record_t ov8856_otp_infor;
uint8_t ov8856_otp_valid = 0;

uint8_t ov8856_otp_lsc_flag(void)
{
    // Stays 0 until a fill has run to its end, since the flag is set after the last register read
    // that could fail.
    return ov8856_otp_infor.lsc_flag;
}

// The end of a read that got its group: the defect correction bit back on
// and standby. A read that failed before leaves the sensor streaming with
// the bit cleared.
static int ov8856_otp_leave(cis_dev_t *cis, cis_fn_t fn)
{
    uint8_t reg_dpc = 0;
    int ret = ov_read_fn(fn, cis, REG_ISP_CTRL1, &reg_dpc, "i2c_read_reg(&cis->i2c_c, 0x5001, &reg_dpc)");
    if (ret == 0) {
        CIS_LOGI_FN(OV8856_TAG, fn, "read reg_dpc 0x%x\n", reg_dpc);
        // Only bit 3 is set and the other bits are kept as read: 0x16 becomes 0x1E.
        ret = ov_write_fn(fn, cis, REG_ISP_CTRL1, (uint8_t)(reg_dpc | ISP_CTRL1_DPC),
                       "i2c_write_reg(&cis->i2c_c, 0x5001, (reg_dpc | 0x08))");
    }
    if (ret != 0) {
        return ret;
    }
    return ov_write_fn(fn, cis, OV_REG_STREAM, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0100, 0x00)");
}

static bool ov8856_ratio_ok(const uint8_t *p)
{
    // Rejects a ratio only when both bytes are 0; 0x00 0x01 passes.
    return ((uint32_t)p[0] << 8 | p[1]) != 0;
}

// Reads the chosen group into the working copy; the image is untouched.
static int ov8856_read_group(cis_dev_t *cis, ov8856_otp_t *o, uint32_t *sum, cis_fn_t fn)
{
    uint8_t *checksum = &o->checksum;
    int ret = ov_read_fn(fn, cis, OTP_G2_CHECKSUM, checksum,
                         "i2c_read_reg(&cis->i2c_c, 0x7207, &ov8856_otp->checksum)");
    if (ret != 0) {
        return ret;
    }
    CIS_LOGI_FN(OV8856_TAG, fn, "read group 2 checksum reg 0x%x\n", *checksum);
    uint32_t g = 1;
    // A burned checksum is between 1 and 255 (see the match in ov8856_fill_image), so 0 can stand
    // for a group that was not burned. Group 2 is the newer one and wins whenever it is present.
    if (*checksum != 0) {
        CIS_LOGI_FN(OV8856_TAG, fn, "read second otp value\n");
    } else {
        CIS_LOGI_FN(OV8856_TAG, fn, "read first otp value\n");
        ret = ov_read_fn(fn, cis, OTP_G1_CHECKSUM, checksum,
                         "i2c_read_reg(&cis->i2c_c, 0x710B, &ov8856_otp->checksum)");
        if (ret != 0) {
            return ret;
        }
        CIS_LOGI_FN(OV8856_TAG, fn, "read group 1 checksum reg 0x%x\n", *checksum);
        // Both checksums are 0, so there is no group to fall back on.
        if (*checksum == 0) {
            CIS_LOGE_FN(OV8856_TAG, fn, "this ov8856 module burn otp bad.\n");
            return -1;
        }
        g = 0;
    }
    const ov8856_group_t &grp = s_groups[g];
    ret = ov_block_read_fn(fn, cis, grp.module, o->module_id, 5,
                        "i2c_block_read_reg(&cis->i2c_c, reg_module, ov8856_otp->module_id, 5)");
    if (ret != 0) {
        return ret;
    }
    const uint8_t *m = o->module_id;
    if (g == 0) {
        CIS_LOGI_FN(OV8856_TAG, fn, "read group 1 year0x%x\n", m[0]);
    }
    // The supplier sits in the high nibble: 0x12 gives 1 and passes, 0x21 gives 2 and is refused.
    // The check comes before the longer reads, so a foreign module ends here.
    if (m[3] != OTP_MODULE_CODE || (m[4] >> 4) != OTP_SUPPLIER_CODE) {
        CIS_LOGE_FN(OV8856_TAG, fn, "quorel module or supply id mismatch module id %d supplu id %d\n", m[3], m[4] >> 4);
        return CIS_EINVAL;
    }
    CIS_LOGI_FN(OV8856_TAG, fn, "read group %d year %d month %d day %d module_code %d supplier_code %d\n", (int)g + 1,
                m[0], m[1], m[2], m[3], m[4]);
    ret = ov_block_read_fn(fn, cis, grp.awb, o->awb_msg, 6,
                           "i2c_block_read_reg(&cis->i2c_c, reg_awb, ov8856_otp->awb_msg, 6)");
    if (ret != 0) {
        return ret;
    }
    const uint8_t *a = o->awb_msg;
    if (!ov8856_ratio_ok(a) || !ov8856_ratio_ok(a + 2) || (a[4] | a[5]) == 0) {
        CIS_LOGE_FN(OV8856_TAG, fn, "invalid otp awb data: 0x%x,0x%x,0x%x,0x%x,0x%x,0x%x\n", a[0], a[1], a[2], a[3],
                    a[4], a[5]);
        return CIS_EINVAL;
    }
    CIS_LOGI_FN(OV8856_TAG, fn,
             "read group %d awb_msg[0] 0x%x awb_msg[1] 0x%x awb_msg[2] 0x%x awb_msg[3] 0x%x awb_msg[4] 0x%x "
             "awb_msg[5] 0x%x\n",
             (int)g + 1, a[0], a[1], a[2], a[3], a[4], a[5]);
    ret = ov_block_read_fn(fn, cis, grp.lsc, o->otp_lsc.lsc_param, OV8856_LCS_REG_NO,
                        "i2c_block_read_reg(&cis->i2c_c, reg_lsc, ov8856_otp->otp_lsc.lsc_param, OV8856_LCS_REG_NO)");
    if (ret != 0) {
        return ret;
    }
    // Covers the 251 data bytes without the checksum byte. The largest sum is 251 * 255 = 64005,
    // far from overflowing.
    uint32_t s = 0;
    for (uint8_t v : o->module_id) {
        s += v;
    }
    for (uint8_t v : o->awb_msg) {
        s += v;
    }
    for (uint8_t v : o->otp_lsc.lsc_param) {
        s += v;
    }
    if (g == 0) {
        CIS_LOGI_FN(OV8856_TAG, fn, "read group 1 module_id.year 0x%x sum 0x%lx\n", m[0], (unsigned long)s);
    }
    *sum = s;
    return 0;
}

static int ov8856_fill_image(cis_dev_t *cis, const ov8856_otp_t *o, uint32_t sum, cis_fn_t fn)
{
    ov8856_otp_record_t &img = ov8856_otp_infor;
    // Also zeroes the reserved gaps and the flag, so an early return below cannot leave the flag
    // of a previous read standing.
    memset(&img, 0, sizeof(img));
    memcpy(img.module, o->module_id, 5);
    const uint8_t *a = o->awb_msg;
    // High byte first: 0x02, 0x27 gives 0x227 = 551.
    uint32_t rg = (uint32_t)a[0] << 8 | a[1];
    uint32_t bg = (uint32_t)a[2] << 8 | a[3];
    uint32_t gbgr = (uint32_t)a[4] << 8 | a[5];
    // A ratio below 16 asks for more than the field's 16 bits: its top, not
    // its low bits (a gain of 64x and more would become nearly 0).
    ov_put_be16(img.gain_r, cis_drv_wb_gain(rg));
    // Green is the reference at 1x (1024); only red and blue carry a computed gain.
    ov_put_be16(img.gain_g, 0x0400u);
    ov_put_be16(img.gain_b, cis_drv_wb_gain(bg));
    for (uint32_t i = 0; i < 16; i++) {
        int ret = ov_read_fn(fn, cis, (uint16_t)(OTP_FUSE_ID + i), &img.fuseid[i],
                          "i2c_read_reg(&cis->i2c_c, 0x7000+i, (unsigned char*)&(ov8856_otp_infor.fuseid[i]))");
        if (ret != 0) {
            return ret;
        }
        CIS_LOGD_FN(OV8856_TAG, fn, "%s fuid[%d]=0x%x\n", fn.name, (int)i, img.fuseid[i]);
    }
    memcpy(img.lsc, o->otp_lsc.lsc_param, OV8856_LCS_REG_NO);
    // Example: a sum of 1000 leaves 235 after % 255, so the burned byte must be 236. A mismatch
    // does not fail the read; the table is copied anyway and only this flag tells.
    img.lsc_flag = o->checksum == (sum % 255u) + 1u ? 1 : 0;
    // The value logged as checksum is the match flag, 0 or 1, not the burned byte.
    CIS_LOGI_FN(OV8856_TAG, fn, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n",
                img.module[0], img.module[1], img.module[2], img.module[3], img.module[4], img.lsc_flag);
    CIS_LOGI_FN(OV8856_TAG, fn, "gain_rg = %d, gain_bg = %d, gain_GbGr = %d\n", (int)rg, (int)bg, (int)gbgr);
    CIS_LOGI_FN(OV8856_TAG, fn, "RG_Ratio_Typical 0x%x BG_Ratio_Typical 0x%x GbGr_Ratio_Typical 0x%x\n",
                RG_RATIO_TYPICAL, BG_RATIO_TYPICAL, GBGR_RATIO_TYPICAL);
    return 0;
}

// Each step runs only while ret is still 0, so the first error falls through to the common release
// of the working copy and is what the caller gets.
static int ov8856_read_otp(cis_dev_t *cis)
{
    ov8856_otp_t *ov8856_otp = static_cast<ov8856_otp_t *>(os_malloc(sizeof(ov8856_otp_t)));
    if (ov8856_otp == nullptr) {
        ISP_LOGE(OV8856_TAG, "malloc memory for ov8856_otp error\n");
        return -14;
    }
    memset(ov8856_otp, 0, sizeof(*ov8856_otp));
    int ret = ov_write(cis, 0x0103, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0103, 0x01)");
    if (ret == 0) {
        ret = ov_write(cis, 0x3D85, 0x17, "i2c_write_reg(&cis->i2c_c, 0x3D85, 0x17)");
    }
    if (ret == 0) {
        ret = ov_write(cis, OV_REG_STREAM, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0100, 0x01)");
    }
    if (ret != 0) {
        (void)os_free(ov8856_otp);
        return ret;
    }
    // From here on the sensor streams with defect correction off; only a
    // read that succeeds puts both back.
    uint8_t reg_dpc = 0;
    ret = ov_read(cis, REG_ISP_CTRL1, &reg_dpc, "i2c_read_reg(&cis->i2c_c, 0x5001, &reg_dpc)");
    if (ret == 0) {
        ISP_LOGI(OV8856_TAG, "read reg_dpc 0x%x\n", reg_dpc);
        // Clears bit 3 and keeps the rest; ov8856_otp_leave sets it again.
        ret = ov_write(cis, REG_ISP_CTRL1, (uint8_t)(reg_dpc & ~ISP_CTRL1_DPC),
                       "i2c_write_reg(&cis->i2c_c, 0x5001, (reg_dpc & (~0x08)))");
    }
    if (ret == 0) {
        ret = ov_otp_window(cis, OTP_WINDOW_START, OTP_WINDOW_END);
    }
    if (ret == 0) {
        // Zeroed before the load, because the group choice takes a non-zero checksum as proof of a
        // burned group; leftovers from an earlier load would mislead it.
        ret = ov_otp_clear(cis, OTP_WINDOW_START, OTP_WINDOW_END, "i2c_write_reg(&cis->i2c_c, 0x7010 + i, 0x00)");
    }
    if (ret == 0) {
        ret = ov_write(cis, OV_REG_OTP_LOAD, 0x01, "i2c_write_reg(&cis->i2c_c, 0x3D81, 0x01)");
    }
    uint32_t sum = 0;
    // The load needs time to fill the window; a read made too early could still find the zeros
    // written above.
    if (ret == 0) {
        (void)os_mdelay(OTP_LOAD_MS);
        ret = ov8856_read_group(cis, ov8856_otp, &sum, CIS_FN_HERE);
    }
    if (ret == 0) {
        ret = ov8856_fill_image(cis, ov8856_otp, sum, CIS_FN_HERE);
    }
    // Released only now because ov8856_fill_image still reads from it. A read error takes
    // precedence over a failing release.
    int freed = os_free(ov8856_otp);
    if (freed != 0) {
        ISP_LOG_FAILED(OV8856_TAG, "os_free(ov8856_otp)");
    }
    if (ret != 0) {
        return ret;
    }
    if (freed != 0) {
        return freed;
    }
    // The record holds its own copy by now, so the window can be emptied.
    ret = ov_otp_clear(cis, OTP_WINDOW_START, OTP_WINDOW_END, "i2c_write_reg(&cis->i2c_c, 0x7010 + i, 0x00)");
    return ret != 0 ? ret : ov8856_otp_leave(cis, CIS_FN_HERE);
}

int ov8856_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn)
{
    (void)image; // the template hands in ov8856_otp_infor itself
    // The detailed error is dropped here: whatever failed, the caller sees CIS_EINVAL.
    if (ov8856_read_otp(cis) != 0) {
        CIS_LOGE_FN(OV8856_TAG, fn, "ov8856_read_otp failed\n");
        return CIS_EINVAL;
    }
    return 0;
}

static int ov8856_get_awb_otp(void *out)
{
    ISP_LOGI(OV8856_TAG, "enter ov8856_get_awb_otp!\n");
    // gain_r, gain_g and gain_b lie next to each other (record bytes 7 to 12), so one copy takes
    // all three; out needs room for 6 bytes.
    memcpy(out, ov8856_otp_infor.gain_r, 6);
    return 0;
}

int ov8856_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    return ov_otp_awb_info(OV8856_TAG, cis, type, out, ov8856_get_awb_otp);
}

int ov8856_otp_set_lsc(cis_dev_t *cis)
{
    // Writes 240 bytes from register 0x5900 on. The flag is not tested here, so a caller that
    // depends on a matching checksum has to ask ov8856_otp_lsc_flag first.
    return ov_otp_set_lsc(cis, ISP_CTRL0_LSC, REG_LSC_TABLE, ov8856_otp_infor.lsc, OV8856_LCS_REG_NO,
                          "i2c_block_write_reg(&cis->i2c_c, 0x5900, (unsigned char*)&(ov8856_otp_infor.lsc), "
                          "OV8856_LCS_REG_NO)");
}
