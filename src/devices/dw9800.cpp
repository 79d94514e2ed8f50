// DW9800 lens actuator (dual-camera IMX286 modules). It cannot report its
// position: the real code is the last code written.
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Positions a lens by splitting a ten-bit code over two 8-bit registers, and puts the chip in and
// out of standby through a control register. The last code that was written in full is kept in a
// file static, which dw9800_get_real_code returns in place of a reading from the chip. Resume
// clears standby first and then sends curr_code again through the layer's vcm_set_code. One object
// is registered, so the statics serve a single lens.
#define DW9800_TAG "VCM_DW9800"

#define DW9800_CONTROL 0x02u
#define DW9800_CODE_HIGH 0x03u     // code bits 9..8
#define DW9800_CODE_LOW 0x04u
#define DW9800_CTRL_STANDBY 0x01u
// A mask of what survives a resume, not a bit to set: standby and all other control bits are
// cleared.
#define DW9800_CTRL_KEEP_ON_RESUME 0x02u

static uint32_t s_dw9800_aging_tag = 0;
// Changes only after both halves of a code have been written; 0 until then.
static uint32_t s_dw9800_last_code = 0;

static int dw9800_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(DW9800_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    uint8_t ver = 0;
    // The read of register 0 also proves that the chip answers: if it fails, so does the open. The
    // value itself is only logged, not checked.
    int ret = i2c_read_reg(&vcm->i2c_c, 0x0, &ver);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "i2c_read_reg(&vcm->i2c_c, 0x0, &ver)");
        return ret;
    }
    ISP_LOGI(DW9800_TAG, "ver = %d\n", ver);
    return 0;
}

static int dw9800_release(hw_dev *d)
{
    if (to_vcm_dev(d) == nullptr) {
        ISP_LOGE(DW9800_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    return 0;
}

static void dw9800_dump(hw_dev *d)
{
    (void)d;
}

static int dw9800_set_code(vcm_dev_t *vcm, uint32_t code)
{
    // The object is dereferenced.
    if (vcm == nullptr) {
        ISP_LOGE(DW9800_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    ISP_LOGI(DW9800_TAG, "vcm_dw9800_set_code curr_code=%d,dest_code=%d\n", (int)vcm->curr_code, (int)code);
    // Only ten code bits reach the chip: past 1023 the cut code would send the
    // lens towards infinity, so the code is held at 1023.
    code = vcm_hold_code(code);
    // Code 700 (0x2BC) is sent as 0x02 to the high register and 0xBC to the low one. The low half
    // is sent even if the high one failed.
    int r1 = i2c_write_8bit_reg(&vcm->i2c_c, DW9800_CODE_HIGH, (uint8_t)((code >> 8) & 3u));
    int r2 = i2c_write_8bit_reg(&vcm->i2c_c, DW9800_CODE_LOW, (uint8_t)(code & 0xFFu));
    // After a failure on either half the earlier code is kept, since the new one did not reach the
    // chip whole.
    if (r1 == 0 && r2 == 0) {
        s_dw9800_last_code = code;
    }
    // Zero only when both writes succeeded; two different errors are ORed into one value, so test
    // it for non-zero.
    return r1 | r2;
}

static int dw9800_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    vcm_store_aging(vcm, flag, inf, mac, &s_dw9800_aging_tag);
    ISP_LOGI(DW9800_TAG, "aging_tag = %d, inf_code = %d, mac_code = %d\n", flag, (int)vcm->inf_code,
             (int)vcm->mac_code);
    return 0;
}

static int dw9800_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    // Zero means either that no code was written yet or that code 0 was the last one. Both are
    // logged as an error, but the value is stored and the call returns 0.
    if (s_dw9800_last_code == 0) {
        ISP_LOGE(DW9800_TAG, "dw9800 get real code error\n");
    }
    *code = (uint16_t)s_dw9800_last_code;
    return 0;
}

// Reads the control register, sets the standby bit and writes it back, so the other bits keep
// their values. If the read fails, nothing is written.
static int dw9800_suspend(vcm_dev_t *vcm)
{
    uint8_t ctrl = 0;
    int ret = i2c_read_8bit_reg(&vcm->i2c_c, DW9800_CONTROL, &ctrl);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "i2c_read_8bit_reg(&vcm->i2c_c, 0x02, &ctrl)");
        return ret;
    }
    ctrl |= DW9800_CTRL_STANDBY;
    ret = i2c_write_8bit_reg(&vcm->i2c_c, DW9800_CONTROL, ctrl);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "i2c_write_8bit_reg(&vcm->i2c_c, 0x02, ctrl)");
    }
    return ret;
}

static int dw9800_resume(vcm_dev_t *vcm)
{
    uint8_t ctrl = 0;
    int ret = i2c_read_8bit_reg(&vcm->i2c_c, DW9800_CONTROL, &ctrl);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "i2c_read_8bit_reg(&vcm->i2c_c, 0x02, &ctrl)");
        return ret;
    }
    // A control value of 0x03 becomes 0x02, and 0x01 becomes 0x00.
    ctrl &= DW9800_CTRL_KEEP_ON_RESUME;
    ret = i2c_write_8bit_reg(&vcm->i2c_c, DW9800_CONTROL, ctrl);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "i2c_write_8bit_reg(&vcm->i2c_c, 0x02, ctrl)");
        return ret;
    }
    // Goes out after standby has been cleared, and takes the position from the object's curr_code,
    // not from s_dw9800_last_code. A failure here fails the whole resume although the chip is
    // already out of standby.
    ret = vcm_set_code(vcm, vcm->curr_code);
    if (ret != 0) {
        ISP_LOG_FAILED(DW9800_TAG, "vcm_set_code(vcm, vcm->curr_code)");
    }
    return ret;
}

static const hw_dev_ops s_dw9800_hw_ops = {.open = dw9800_open, .release = dw9800_release, .dump = dw9800_dump};

// Unlike the slots left null, suspend and resume are filled here; both dereference the object
// without a check, so it must not be null.
static const vcm_ops_t s_dw9800_ops = {
    .vcm_set_code = dw9800_set_code,
    .vcm_aging_enable = dw9800_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = dw9800_get_real_code,
    .get_temperature = nullptr,
    .suspend = dw9800_suspend,
    .resume = dw9800_resume,
    .set_eprom = nullptr,
};

static vcm_dev_t s_dw9800 = VCM_SIMPLE_OBJECT(VCM_B, &s_dw9800_hw_ops, 0x0C, "DW9800", "IMX286DUALPIM", &s_dw9800_ops);

static int dw9800_module_init(void)
{
    return vcm_dev_register(&s_dw9800, ISP_I2C_2);
}

static void dw9800_module_exit(void)
{
    vcm_dev_unregister(&s_dw9800);
}

device_initcall_order(DEVICE_ORDER_VCM_DW9800, dw9800_module_init, dw9800_module_exit);
