// OV8858 OTP: module data, white balance, lens shading and actuator codes,
// each an item with a flag byte and up to three groups; the newest valid
// group of each item is read. No checksum: the item flag alone decides
// whether the lens shading reaches the sensor.
#include <cstring>

#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/ov8858/ov8858.h"
#include "sensor/ov_common.h"

#define OV8858_TAG "CIS_OV8858"

#define REG_ISP_CTRL2 0x5002u
#define REG_LSC_TABLE 0x5800u
#define ISP_CTRL2_DPC 0x08u
#define ISP_CTRL0_LSC 0x80u
#define OTP_LOAD_MS 20u
#define OTP_NO_GROUP 3
#define VCM_INF_OFFSET 56u

// An item: its flag register, group starts and length.
struct ov8858_item_t {
    uint16_t flag;
    uint16_t group[3];
    uint16_t len;
};
static const ov8858_item_t s_module = {0x7010, {0x7011, 0x7016, 0x701B}, 5};
static const ov8858_item_t s_awb = {0x7020, {0x7021, 0x7027, 0x702D}, 6};
static const ov8858_item_t s_lsc = {0x7033, {0x7034, 0x70A2, 0x7110}, OV8858_LCS_REG_NO};
static const ov8858_item_t s_vcm = {0x717E, {0x717F, 0x7183, 0x7187}, 4};

struct ov8858_otp_t {
    uint8_t module_msg[5];
    uint8_t awb_msg[6];
    struct {
        uint8_t lsc_param[OV8858_LCS_REG_NO];
    } otp_lsc;
    uint8_t vcm_inf[2];   // big-endian
    uint8_t vcm_mac[2];
};

ov8858_otp_record_t ov8858_otp_infor;
uint8_t ov8858_otp_valid = 0;

uint8_t ov8858_otp_item_flag(void)
{
    return ov8858_otp_infor.item_flag;
}

static int ov8858_set_otp_address(cis_dev_t *cis, uint16_t start, uint16_t end)
{
    int ret = ov_otp_window(cis, start, end);
    if (ret == 0) {
        ret = ov_write(cis, OV_REG_OTP_LOAD, 0x01, "i2c_write_reg(&cis->i2c_c, 0x3D81, 0x01)");
    }
    if (ret == 0) {
        (void)os_mdelay(OTP_LOAD_MS);
    }
    return ret;
}

// The newest valid group (0-2), OTP_NO_GROUP, or the read's error code. An
// invalid newer group hides the older ones.
static int ov8858_check_otp_item(cis_dev_t *cis, uint16_t reg)
{
    int ret = ov8858_set_otp_address(cis, reg, reg);
    if (ret != 0) {
        return ret;
    }
    uint8_t buf = 0xFF;
    ret = ov_read(cis, reg, &buf, "i2c_read_reg(&cis->i2c_c, reg, &buf)");
    if (ret != 0) {
        return ret;
    }
    static const uint32_t shift[3] = {2, 4, 6};   // group 3, 2, 1
    for (uint32_t n = 0; n < 3; n++) {
        uint32_t field = (buf >> shift[n]) & 0x3u;
        if (field == 1) {
            return (int)(2 - n);
        }
        if (field >= 2) {
            return OTP_NO_GROUP;
        }
    }
    return OTP_NO_GROUP;
}

// One item's group read: the steps ov8858_read_module_id, ov8858_read_awb
// and ov8858_read_vcm, each logging under its own name `step`.
static int ov8858_read_group(cis_dev_t *cis, uint16_t start, uint16_t end, uint8_t *buf, const char *text,
                             const char *step)
{
    (void)ov8858_set_otp_address(cis, start, end);
    return ov_block_read_fn(cis_fn(step), cis, start, buf, (uint32_t)(end - start + 1), text);
}

static bool ov8858_valid(int g)
{
    return g >= 0 && g < OTP_NO_GROUP;
}

// Item by item into the working copy; the item flag ends 1 only when every
// item's flag byte named a valid group. A group read that fails ends the
// read with its error, as the shading group's does: the zeros it leaves
// would be handed out (and cached) as the module's data or lens codes. The
// white balance's zeros end the read at its ratio check. A flag byte that
// fails to read (its error printed as the group id) ends the read as well:
// taken as no group it would cache the item as missing for the whole run.
static int ov8858_read_items(cis_dev_t *cis, ov8858_otp_t *o, uint8_t *item_flag, cis_fn_t fn)
{
    int g = ov8858_check_otp_item(cis, s_module.flag);
    if (ov8858_valid(g)) {
        uint16_t a = s_module.group[g];
        uint8_t *m = o->module_msg;
        int ret = ov8858_read_group(cis, a, (uint16_t)(a + s_module.len - 1), m,
                                    "i2c_block_read_reg(&cis->i2c_c, reg_start, module_msg, reg_end - reg_start + 1)",
                                    "ov8858_read_module_id");
        if (ret != 0) {
            return ret;
        }
        *item_flag = 1;
        CIS_LOGI_FN(OV8858_TAG, fn, "read group %d year %d month %d day %d module_code %d supplier_code %d\n", g + 1,
                    m[0], m[1], m[2], m[3], m[4]);
    } else {
        CIS_LOGE_FN(OV8858_TAG, fn, "Module id fail, group id is %d\n", g);
        *item_flag = 0;
        if (g < 0) {
            return g;
        }
    }
    g = ov8858_check_otp_item(cis, s_awb.flag);
    if (ov8858_valid(g)) {
        uint16_t a = s_awb.group[g];
        const uint8_t *w = o->awb_msg;
        (void)ov8858_read_group(cis, a, (uint16_t)(a + s_awb.len - 1), o->awb_msg,
                                "i2c_block_read_reg(&cis->i2c_c, reg_start, awb_msg, reg_end - reg_start + 1)",
                                "ov8858_read_awb");
        CIS_LOGI_FN(OV8858_TAG, fn,
                 "read group %d awb_msg[0] 0x%x awb_msg[1] 0x%x awb_msg[2] 0x%x awb_msg[3] 0x%x awb_msg[4] 0x%x "
                 "awb_msg[5] 0x%x\n",
                 g + 1, w[0], w[1], w[2], w[3], w[4], w[5]);
    } else {
        CIS_LOGE_FN(OV8858_TAG, fn, "AWB fail, group id is %d\n", g);
        *item_flag = 0;
        if (g < 0) {
            return g;
        }
    }
    g = ov8858_check_otp_item(cis, s_lsc.flag);
    if (ov8858_valid(g)) {
        static const char *const text[3] = {
            "i2c_block_read_reg(&cis->i2c_c, 0x7034, ov8858_otp->otp_lsc.lsc_param, OV8858_LCS_REG_NO)",
            "i2c_block_read_reg(&cis->i2c_c, 0x70A2, ov8858_otp->otp_lsc.lsc_param, OV8858_LCS_REG_NO)",
            "i2c_block_read_reg(&cis->i2c_c, 0x7110, ov8858_otp->otp_lsc.lsc_param, OV8858_LCS_REG_NO)",
        };
        uint16_t a = s_lsc.group[g];
        (void)ov8858_set_otp_address(cis, a, (uint16_t)(a + s_lsc.len - 1));
        int ret = ov_block_read_fn(fn, cis, a, o->otp_lsc.lsc_param, OV8858_LCS_REG_NO, text[g]);
        if (ret != 0) {
            return ret;
        }
    } else {
        CIS_LOGE_FN(OV8858_TAG, fn, "LSC fail, group id is %d\n", g);
        *item_flag = 0;
        if (g < 0) {
            return g;
        }
    }
    g = ov8858_check_otp_item(cis, s_vcm.flag);
    if (ov8858_valid(g)) {
        uint16_t a = s_vcm.group[g];
        uint8_t vcm_msg[4] = {0, 0, 0, 0};
        int ret = ov8858_read_group(cis, a, (uint16_t)(a + s_vcm.len - 1), vcm_msg,
                                    "i2c_block_read_reg(&cis->i2c_c, reg_start, vcm_msg, reg_end - reg_start + 1)",
                                    "ov8858_read_vcm");
        if (ret != 0) {
            return ret;
        }
        ov_put_be16(o->vcm_inf, (uint32_t)vcm_msg[0] << 2 | vcm_msg[1] >> 6);
        ov_put_be16(o->vcm_mac, (uint32_t)vcm_msg[2] << 2 | vcm_msg[3] >> 6);
        CIS_LOGI_FN(OV8858_TAG, fn, "read group %d vcm_msg[0] 0x%x vcm_msg[1] 0x%x vcm_msg[2] 0x%x vcm_msg[3] 0x%x\n",
                    g + 1, o->vcm_inf[0], o->vcm_inf[1], o->vcm_mac[0], o->vcm_mac[1]);
    } else {
        CIS_LOGE_FN(OV8858_TAG, fn, "VCM fail, group id is %d\n", g);
        *item_flag = 0;
        if (g < 0) {
            return g;
        }
    }
    return 0;
}

static int ov8858_fill_image(const ov8858_otp_t *o, uint8_t item_flag, cis_fn_t fn)
{
    ov8858_otp_record_t &img = ov8858_otp_infor;
    const uint8_t *w = o->awb_msg;
    uint32_t rg = (uint32_t)w[0] << 8 | w[1];
    uint32_t bg = (uint32_t)w[2] << 8 | w[3];
    memset(&img, 0, sizeof(img));
    memcpy(img.module, o->module_msg, 5);
    if (rg == 0) {
        CIS_LOGE_FN(OV8858_TAG, fn, "awb_r equal 0\n");
        return CIS_EINVAL;
    }
    if (bg == 0) {
        CIS_LOGE_FN(OV8858_TAG, fn, "awb_b equal 0\n");
        return CIS_EINVAL;
    }
    // A ratio below 16 asks for more than the field's 16 bits: its top, not
    // its low bits (a gain of 64x and more would become nearly 0).
    ov_put_be16(img.gain_r, cis_drv_wb_gain(rg));
    ov_put_be16(img.gain_g, 0x0400u);
    ov_put_be16(img.gain_b, cis_drv_wb_gain(bg));
    uint32_t inf = (uint32_t)o->vcm_inf[0] << 8 | o->vcm_inf[1];
    uint32_t mac = (uint32_t)o->vcm_mac[0] << 8 | o->vcm_mac[1];
    CIS_LOGD_FN(OV8858_TAG, fn, "before otp calib: inf_h: %d ,inf_l: %d\n", o->vcm_inf[0], o->vcm_inf[1]);
    if (inf < VCM_INF_OFFSET) {
        CIS_LOGE_FN(OV8858_TAG, fn, "vcm otp infinite code is small :%d\n", (int)inf);
        ov_put_be16(img.af_inf, 0);
    } else {
        ov_put_be16(img.af_inf, inf - VCM_INF_OFFSET);
    }
    ov_put_be16(img.af_mac, mac);
    CIS_LOGD_FN(OV8858_TAG, fn, "after otp calib: inf_h: %d ,inf_l: %d\n", img.af_inf[0], img.af_inf[1]);
    memcpy(img.lsc, o->otp_lsc.lsc_param, OV8858_LCS_REG_NO);
    img.item_flag = item_flag;
    CIS_LOGI_FN(OV8858_TAG, fn, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n",
                img.module[0], img.module[1], img.module[2], img.module[3], img.module[4], img.item_flag);
    CIS_LOGI_FN(OV8858_TAG, fn, "gain_rg = %d, gain_bg = %d, gain_GbGr = %d\n", (int)rg, (int)bg,
                (int)((uint32_t)w[4] << 8 | w[5]));
    CIS_LOGI_FN(OV8858_TAG, fn, "inf_code_h = %d, inf_code_l = %d, micro_code_h = %d, micro_code_l =%d\n",
                o->vcm_inf[0], o->vcm_inf[1], o->vcm_mac[0], o->vcm_mac[1]);
    return 0;
}

// Defect correction back on and standby, the end of a read that filled the
// image. A read that failed before leaves the sensor streaming with the
// correction off.
static int ov8858_otp_leave(cis_dev_t *cis, cis_fn_t fn)
{
    uint8_t reg_dpc = 0;
    int ret = ov_read_fn(fn, cis, REG_ISP_CTRL2, &reg_dpc, "i2c_read_reg(&cis->i2c_c, 0x5002, &reg_dpc)");
    if (ret == 0) {
        CIS_LOGI_FN(OV8858_TAG, fn, "read reg_dpc 0x%x\n", reg_dpc);
        ret = ov_write_fn(fn, cis, REG_ISP_CTRL2, (uint8_t)(reg_dpc | ISP_CTRL2_DPC),
                       "i2c_write_reg(&cis->i2c_c, 0x5002, (reg_dpc | 0x08))");
    }
    if (ret != 0) {
        return ret;
    }
    return ov_write_fn(fn, cis, OV_REG_STREAM, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0100, 0x00)");
}

static int ov8858_read_otp(cis_dev_t *cis)
{
    ov8858_otp_t *ov8858_otp = static_cast<ov8858_otp_t *>(os_malloc(sizeof(ov8858_otp_t)));
    if (ov8858_otp == nullptr) {
        ISP_LOGE(OV8858_TAG, "malloc memory for ov8858_otp error\n");
        return -14;
    }
    memset(ov8858_otp, 0, sizeof(*ov8858_otp));
    uint8_t item_flag = 0;
    int ret = ov_write(cis, OV_REG_STREAM, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0100, 0x01)");
    if (ret != 0) {
        (void)os_free(ov8858_otp);
        return ret;
    }
    uint8_t reg_dpc = 0;
    ret = ov_read(cis, REG_ISP_CTRL2, &reg_dpc, "i2c_read_reg(&cis->i2c_c, 0x5002, &reg_dpc)");
    if (ret == 0) {
        ISP_LOGI(OV8858_TAG, "read reg_dpc 0x%x\n", reg_dpc);
        ret = ov_write(cis, REG_ISP_CTRL2, (uint8_t)(reg_dpc & ~ISP_CTRL2_DPC),
                       "i2c_write_reg(&cis->i2c_c, 0x5002, (reg_dpc & (~0x08)))");
    }
    if (ret == 0) {
        ret = ov8858_read_items(cis, ov8858_otp, &item_flag, CIS_FN_HERE);
    }
    if (ret == 0) {
        ret = ov8858_fill_image(ov8858_otp, item_flag, CIS_FN_HERE);
    }
    int freed = os_free(ov8858_otp);
    if (freed != 0) {
        ISP_LOG_FAILED(OV8858_TAG, "os_free(ov8858_otp)");
    }
    if (ret != 0) {
        return ret;
    }
    return freed != 0 ? freed : ov8858_otp_leave(cis, CIS_FN_HERE);
}

int ov8858_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn)
{
    (void)image; // the template hands in ov8858_otp_infor itself
    if (ov8858_read_otp(cis) != 0) {
        CIS_LOGE_FN(OV8858_TAG, fn, "ov8858_read_otp failed\n");
        return CIS_EINVAL;
    }
    return 0;
}

static int ov8858_get_awb_otp(void *out)
{
    ISP_LOGI(OV8858_TAG, "enter ov8858_get_awb_otp!\n");
    memcpy(out, ov8858_otp_infor.gain_r, 6);
    return 0;
}

int ov8858_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    return ov_otp_awb_info(OV8858_TAG, cis, type, out, ov8858_get_awb_otp);
}

int ov8858_otp_set_lsc(cis_dev_t *cis)
{
    return ov_otp_set_lsc(cis, ISP_CTRL0_LSC, REG_LSC_TABLE, ov8858_otp_infor.lsc, OV8858_LCS_REG_NO,
                          "i2c_block_write_reg(&cis->i2c_c, 0x5800, (unsigned char*)&(ov8858_otp_infor.lsc), "
                          "OV8858_LCS_REG_NO)");
}
