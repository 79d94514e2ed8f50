// LC898217 closed-loop lens actuator (OV8865 modules).
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Moves a closed-loop lens by writing the code unscaled to the target register, and reads the
// position back in another layout with the code shifted up by four bits. Opening accepts a range
// of chip IDs, then starts a download and polls until its register reads 0. With the aging flag
// set, a move to an end code is followed by a wait, a position read and a verdict from the shared
// helper. Two objects on separate buses use the same functions and the same aging flag.
#define LC898217_TAG "VCM_LC898217"

#define LC898217_POSITION 0x0Au    // 16-bit read-back
#define LC898217_TARGET 0x84u      // 16-bit target code
#define LC898217_DOWNLOAD 0xE0u
#define LC898217_ID 0xF0u
#define LC898217_ID_MIN 0x71u
#define LC898217_ID_MAX 0x7Fu
#define LC898217_DOWNLOAD_POLLS 101

static uint32_t s_lc898217_aging_tag = 0;

static int lc898217_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(LC898217_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    ISP_LOGI(LC898217_TAG, "%s +++++ VCM-%c\n", __func__, vcm_bus_letter(vcm));
    uint8_t dat = 0;
    int ret = vcm_i2c_read_reg(vcm, LC898217_ID, &dat);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898217_TAG, "vcm_i2c_read_reg(vcm, 0xF0 , &dat )");
        return ret;
    }
    // Both bounds are included, so the fifteen IDs from 0x71 to 0x7F pass. Any other value ends
    // open before the download is started.
    if (dat < LC898217_ID_MIN || dat > LC898217_ID_MAX) {
        ISP_LOGE(LC898217_TAG, "lc898217 check error dat = %d\n", dat);
        vcm->err_code |= VCM_ERR_CHIP_ID;
        return -22;
    }
    ret = vcm_i2c_write_reg(vcm, LC898217_DOWNLOAD, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898217_TAG, "vcm_i2c_write_reg(vcm, 0xE0, 1)");
        return ret;
    }
    // The delay precedes the read, so even a quick download costs 1 ms, and giving up takes at
    // least 101 ms. On entry dat still holds the ID, which is nonzero and cannot be taken for a
    // finished download.
    for (int i = 0; i < LC898217_DOWNLOAD_POLLS; i++) {
        (void)os_mdelay(1);
        ret = vcm_i2c_read_reg(vcm, LC898217_DOWNLOAD, &dat);
        if (ret != 0) {
            ISP_LOG_FAILED(LC898217_TAG, "vcm_i2c_read_reg(vcm, 0xE0 , &dat )");
            return ret;
        }
        if (dat == 0) {
            ISP_LOGI(LC898217_TAG, "%s ----- VCM-%c\n", __func__, vcm_bus_letter(vcm));
            return 0;
        }
    }
    // Reached only when all 101 reads succeeded and none gave 0. A bus error leaves the loop
    // earlier, without the download error bit.
    ISP_LOGE(LC898217_TAG, "lc898217 download failed\n");
    vcm->err_code |= VCM_ERR_DOWNLOAD;
    return -22;
}

static int lc898217_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void lc898217_dump(hw_dev *d)
{
    (void)d;
}

// 0x4000..0x7FFF is above the travel, bit 15 below it; otherwise the code
// sits in bits 13..4.
static uint32_t lc898217_decode(uint16_t v)
{
    if (v >= 0x4000u && v <= 0x7FFFu) {
        return VCM_CODE_MAX;
    }
    if ((v & 0x8000u) != 0) {
        return 0;
    }
    // Values that get here are below 0x4000, so the shift alone gives at most 0x3FF. The low four
    // bits are dropped: 0x2000 and 0x200F both give 512.
    return (v >> 4) & 0x3FFu;
}

// A failed read decodes v = 0; the result is the read's error.
static int lc898217_position(vcm_dev_t *vcm, uint32_t *pos)
{
    uint16_t v = 0;
    int ret = vcm_i2c_read_reg_16bit_data(vcm, LC898217_POSITION, &v);
    *pos = lc898217_decode(v);
    return ret;
}

static int lc898217_set_code(vcm_dev_t *vcm, uint32_t code)
{
    if (vcm == nullptr) {
        ISP_LOGE(LC898217_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    ISP_LOGI(LC898217_TAG, "cam_id(%d) set code=%d, aging_tag=%d\n", (int)vcm->cam_id, (int)code,
             (int)s_lc898217_aging_tag);
    // A code past the range is refused before any bus traffic, not held at the maximum. The type
    // is unsigned, so a negative number passed in arrives as a huge one and is refused too.
    if (code > VCM_CODE_MAX) {
        ISP_LOGE(LC898217_TAG, "dest_code(%d) is invalid, should be 0~1023\n", (int)code);
        return -22;
    }
    // The target takes the plain code, without the four-bit shift of the position register: 512 is
    // written as 0x0200 but read back as 0x2000.
    int ret = vcm_i2c_write_reg_16bit_data(vcm, LC898217_TARGET, (uint16_t)code);
    if (ret != 0) {
        ISP_LOGE(LC898217_TAG, "ret(%d) fail\n", ret);
        vcm->err_code |= VCM_ERR_CODE;
        return ret;
    }
    // Ordinary moves return without waiting; only an end code during aging pays for the settle
    // time and the extra read.
    if (s_lc898217_aging_tag != 0 && vcm_is_end_code(code)) {
        (void)os_mdelay(VCM_END_STOP_SETTLE_MS);
        uint32_t pos = 0;
        (void)lc898217_position(vcm, &pos);
        ISP_LOGE(LC898217_TAG, "near_location=%d\n", (int)pos);
        vcm_end_stop_verdict(vcm, LC898217_TAG, __func__, code, pos);
    }
    return 0;
}

static int lc898217_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    // vcm must be valid, since the log line below reads through it.
    vcm_store_aging(vcm, flag, inf, mac, &s_lc898217_aging_tag);
    ISP_LOGI(LC898217_TAG, "aging_tag = %d, inf_code = %d, mac_code = %d\n", flag, (int)vcm->inf_code,
             (int)vcm->mac_code);
    return 0;
}

static int lc898217_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    uint32_t pos = 0;
    int ret = lc898217_position(vcm, &pos);
    if (ret != 0) {
        // No position was read: answering 0 would report a made-up position
        // as the lens's.
        return ret;
    }
    *code = (uint16_t)pos;
    ISP_LOGD(LC898217_TAG, "real pos =%d\n", (int)*code);
    return 0;
}

static const hw_dev_ops s_lc898217_hw_ops = {
    .open = lc898217_open, .release = lc898217_release, .dump = lc898217_dump};

// Null entries mark operations this driver does not provide, so a caller has to test the pointer
// before using it.
static const vcm_ops_t s_lc898217_ops = {
    .vcm_set_code = lc898217_set_code,
    .vcm_aging_enable = lc898217_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = lc898217_get_real_code,
    .get_temperature = nullptr,
    .suspend = nullptr,
    .resume = nullptr,
    .set_eprom = nullptr,
};

static vcm_dev_t s_lc898217_a =
    VCM_SIMPLE_OBJECT(VCM_A, &s_lc898217_hw_ops, 0x74, "LC898217_FORWARD", "OV8865", &s_lc898217_ops);
static vcm_dev_t s_lc898217_b =
    VCM_SIMPLE_OBJECT(VCM_B, &s_lc898217_hw_ops, 0x74, "LC898217_FORWARD_B", "OV8865", &s_lc898217_ops);

// The order is tied to module init, which puts entry 0 on ISP_I2C_1 and entry 1 on ISP_I2C_2.
static vcm_dev_t *const s_lc898217_objs[] = {&s_lc898217_a, &s_lc898217_b};

static int lc898217_module_init(void)
{
    (void)vcm_dev_register(s_lc898217_objs[0], ISP_I2C_1);
    return vcm_dev_register(s_lc898217_objs[1], ISP_I2C_2);
}

static void lc898217_module_exit(void)
{
    // The count must match the length of the array above.
    vcm_unregister_all(s_lc898217_objs, 2);
}

device_initcall_order(DEVICE_ORDER_VCM_LC898217, lc898217_module_init, lc898217_module_exit);
