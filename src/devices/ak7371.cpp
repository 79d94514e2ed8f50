// AK7371 closed-loop lens actuator (OV8865 modules).
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Drives a lens actuator over I2C: it checks the chip id, writes a ten-bit lens code into two
// registers and reads the lens position back from two others. The hardware open step comes first,
// since it confirms the id and writes the control register; the lens operations then act on the
// same vcm_dev_t. The code setter and the aging switch share one static tag, which turns on a
// position check at the end codes. Two static objects carry the same operation tables and are
// registered on separate buses.
#define AK7371_TAG "VCM_AK7371"

#define AK7371_CODE_HIGH 0x00u     // code bits 9..2
#define AK7371_CODE_LOW 0x01u      // code bits 1..0 in bits 7..6
#define AK7371_CONTROL 0x02u
#define AK7371_ID 0x03u
#define AK7371_POS_HIGH 0x86u
#define AK7371_POS_LOW 0x87u
#define AK7371_ID_VALUE 9u

// One tag serves both lens objects: ak7371_aging_enable hands its address to vcm_store_aging, and
// ak7371_set_code on either object then reads it.
static uint32_t s_ak7371_aging_tag = 0;

static int ak7371_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(AK7371_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    ISP_LOGI(AK7371_TAG, "%s +++++ VCM-%c\n", __func__, vcm_bus_letter(vcm));
    uint8_t dat = 0;
    int ret = vcm_i2c_read_reg(vcm, AK7371_ID, &dat);
    if (ret != 0) {
        ISP_LOG_FAILED(AK7371_TAG, "vcm_i2c_read_reg(vcm, 0x03 , &dat )");
        return ret;
    }
    // A wrong id is recorded in err_code as well as returned, and the control register is then
    // left unwritten.
    if (dat != AK7371_ID_VALUE) {
        ISP_LOGE(AK7371_TAG, "ak7371 check error dat = %d\n", dat);
        vcm->err_code |= VCM_ERR_CHIP_ID;
        return -22;
    }
    ret = vcm_i2c_write_reg(vcm, AK7371_CONTROL, 0);
    if (ret != 0) {
        ISP_LOG_FAILED(AK7371_TAG, "vcm_i2c_write_reg(vcm, 0x02, 0)");
        return ret;
    }
    ISP_LOGI(AK7371_TAG, "%s ----- VCM-%c\n", __func__, vcm_bus_letter(vcm));
    return 0;
}

static int ak7371_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void ak7371_dump(hw_dev *d)
{
    (void)d;
}

// Both bytes are always read; a failed read leaves its byte 0. The result is
// the first failed read's error.
static int ak7371_position(vcm_dev_t *vcm, uint32_t *pos)
{
    uint8_t hi = 0, lo = 0;
    int r1 = vcm_i2c_read_reg(vcm, AK7371_POS_HIGH, &hi);
    int r2 = vcm_i2c_read_reg(vcm, AK7371_POS_LOW, &lo);
    *pos = ((uint32_t)hi << 2) | ((uint32_t)lo >> 6);
    return r1 != 0 ? r1 : r2;
}

static int ak7371_set_code(vcm_dev_t *vcm, uint32_t code)
{
    if (vcm == nullptr) {
        ISP_LOGE(AK7371_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    ISP_LOGI(AK7371_TAG, "cam_id(%d) set code=%d, aging_tag=%d\n", (int)vcm->cam_id, (int)code,
             (int)s_ak7371_aging_tag);
    // The two registers hold ten code bits: past 1023 the cut code would
    // send the lens towards infinity, so the written code is held at 1023.
    uint32_t held = vcm_hold_code(code);
    // Code 601 goes out as 150 (0x96) in the high register and 1 << 6 = 0x40 in the low one;
    // ak7371_position joins two such bytes back to 601. The second write is tried even when the
    // first fails.
    int r1 = vcm_i2c_write_reg(vcm, AK7371_CODE_HIGH, (uint8_t)((held >> 2) & 0xFFu));
    int r2 = vcm_i2c_write_reg(vcm, AK7371_CODE_LOW, (uint8_t)((held & 3u) << 6));
    if ((r1 | r2) != 0) {
        ISP_LOGE(AK7371_TAG, "ret(%d) fail\n", r1 | r2);
        vcm->err_code |= VCM_ERR_CODE;
        return r1 | r2;
    }
    // The check takes the requested code, not the held one. The wait comes before the position
    // read so that the lens is not measured while still moving.
    if (s_ak7371_aging_tag != 0 && vcm_is_end_code(code)) {
        (void)os_mdelay(VCM_END_STOP_SETTLE_MS);
        uint32_t pos = 0;
        (void)ak7371_position(vcm, &pos);
        vcm_end_stop_verdict(vcm, AK7371_TAG, __func__, code, pos);
    }
    return 0;
}

static int ak7371_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    vcm_store_aging(vcm, flag, inf, mac, &s_ak7371_aging_tag);
    ISP_LOGI(AK7371_TAG, "aging_tag = %d, inf_code = %d, mac_code = %d\n", flag, (int)vcm->inf_code,
             (int)vcm->mac_code);
    return 0;
}

static int ak7371_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    uint32_t pos = 0;
    // On failure *code keeps the caller's old value; on success the position is at most 255 * 4 +
    // 3 = 1023 and fits the 16-bit result.
    int ret = ak7371_position(vcm, &pos);
    if (ret != 0) {
        // No position was read: answering 0 would report a made-up position
        // as the lens's.
        return ret;
    }
    *code = (uint16_t)pos;
    ISP_LOGD(AK7371_TAG, "real pos =%d\n", (int)*code);
    return 0;
}

static const hw_dev_ops s_ak7371_hw_ops = {.open = ak7371_open, .release = ak7371_release, .dump = ak7371_dump};

// The null slots are operations this driver does not provide; calling one without testing it first
// would jump through null.
static const vcm_ops_t s_ak7371_ops = {
    .vcm_set_code = ak7371_set_code,
    .vcm_aging_enable = ak7371_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = ak7371_get_real_code,
    .get_temperature = nullptr,
    .suspend = nullptr,
    .resume = nullptr,
    .set_eprom = nullptr,
};

static vcm_dev_t s_ak7371_a = VCM_SIMPLE_OBJECT(VCM_A, &s_ak7371_hw_ops, 0x0C, "AK7371_FORWARD", "OV8865", &s_ak7371_ops);
static vcm_dev_t s_ak7371_b =
    VCM_SIMPLE_OBJECT(VCM_B, &s_ak7371_hw_ops, 0x0C, "AK7371_FORWARD_B", "OV8865", &s_ak7371_ops);

static vcm_dev_t *const s_ak7371_objs[] = {&s_ak7371_a, &s_ak7371_b};

static int ak7371_module_init(void)
{
    (void)vcm_dev_register(s_ak7371_objs[0], ISP_I2C_1);
    return vcm_dev_register(s_ak7371_objs[1], ISP_I2C_2);
}

static void ak7371_module_exit(void)
{
    vcm_unregister_all(s_ak7371_objs, 2);
}

device_initcall_order(DEVICE_ORDER_VCM_AK7371, ak7371_module_init, ak7371_module_exit);
