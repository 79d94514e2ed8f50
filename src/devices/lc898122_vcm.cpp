// LC898122 autofocus part (IMX278 modules): one actuator object on the chip
// the OIS driver also drives. The OIS driver's open sets the controller up;
// this driver checks the version, waits for the chip and writes the target.
#include "devices/lc898122_access.h"
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Moves the lens by writing a target word into the controller's RAM, and answers position queries
// from the code it last wrote. lc898122_open compares the version register and, on a match,
// publishes the object in vcm_lc898122; lc898122_release clears that pointer again. A move polls
// the status register, passes the code through vcm_hold_code, writes it and records it in
// s_lc898122_last_code, which lc898122_get_real_code hands out.
#define LC898122_TAG "VCM_LC898122"

#define LC898122_VERSION_REG 0x027Eu
#define LC898122_STATUS_REG 0x0335u
#define LC898122_TARGET_RAM 0x0380u
#define LC898122_VERSION 0x93u
#define LC898122_STATUS_READY 0x80u
// Bounds the status polls of one move: a chip that stays busy costs 61 rounds of WitTim_278(1),
// after which the target is written all the same.
#define LC898122_READY_WAITS 61

static uint16_t s_lc898122_last_code = 0;
static uint32_t s_lc898122_aging_tag = 0;

static int lc898122_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(LC898122_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    i2c_client_t *client = &vcm->i2c_c;
    uint8_t dat = 0;
    int ret = i2c_read_reg(client, LC898122_VERSION_REG, &dat);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898122_TAG, "i2c_read_reg(client, 0x027e , &dat )");
        return ret;
    }
    // A mismatch is also posted as VCM_ERR_CHIP_ID, and vcm_lc898122 keeps its former value
    // because it is set only after this test. The log prints the byte in decimal, so 0x93 would
    // show as 147.
    if (dat != LC898122_VERSION) {
        ISP_LOGE(LC898122_TAG, "[lc898122]lc898122 check error dat = %d\n", dat);
        (void)vcm_dev_call(vcm, set_monitor_result, VCM_ERR_CHIP_ID);
        return -22;
    }
    vcm_lc898122 = vcm;
    ISP_LOGI(LC898122_TAG, "[lc898122]vcm  init ends\n");
    return 0;
}

static int lc898122_release(hw_dev *d)
{
    (void)d;
    vcm_lc898122 = nullptr;
    return 0;
}

static void lc898122_dump(hw_dev *d)
{
    (void)d;
}

static int vcm_lc898122_set_code(vcm_dev_t *vcm, uint32_t dest_code)
{
    if (vcm == nullptr) {
        ISP_LOGE(LC898122_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    ISP_LOGD(LC898122_TAG, "[lc898122] enter %s, dest_code =%d\n", __func__, (int)dest_code);
    uint8_t ucFlg = 0;
    int ret = RegReadA_278(LC898122_STATUS_REG, &ucFlg);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898122_TAG, "RegReadA_278( 0x0335, &ucFlg )");
        return ret;
    }
    // A busy chip only delays the move.
    for (int waits = 0; (ucFlg & LC898122_STATUS_READY) == 0 && waits < LC898122_READY_WAITS;) {
        ret = RegReadA_278(LC898122_STATUS_REG, &ucFlg);
        if (ret != 0) {
            ISP_LOG_FAILED(LC898122_TAG, "RegReadA_278( 0x0335, &ucFlg )");
            return ret;
        }
        WitTim_278(1);
        waits++;
        ISP_LOGI(LC898122_TAG, "[lc898122] set_code wait time: %d ms\n", waits);
    }
    dest_code = vcm_hold_code(dest_code);
    // The low ten bits of the code land in bits 15 to 6 of the word: 512 becomes 0x8000 and 1023
    // becomes 0xFFC0. A code of 1024 would lose its only set bit and come out as 0.
    ret = RamWriteA_278(LC898122_TARGET_RAM, (uint16_t)((dest_code << 6) & 0xFFC0u));
    if (ret != 0) {
        ISP_LOG_FAILED(LC898122_TAG, "RamWriteA_278( 0x0380, dest_code << 6 )");
        return ret;
    }
    // Stored only once the write has succeeded, so a failed move leaves the previous code on
    // record. It is the code after vcm_hold_code, not the one requested.
    s_lc898122_last_code = (uint16_t)dest_code;
    return 0;
}

static int vcm_lc898122_vcm_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    vcm_store_aging(vcm, flag, inf, mac, &s_lc898122_aging_tag);
    ISP_LOGI(LC898122_TAG, "[lc898122]vcm_lc898122_vcm_aging_enable near_to_0= %d, near_to_1023 = %d\n",
             (int)vcm->inf_code, (int)vcm->mac_code);
    return 0;
}

// Nothing is read from the chip here; the result is 0 until the first successful move.
static int lc898122_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    *code = s_lc898122_last_code;
    ISP_LOGD(LC898122_TAG, "[lc898122] real pos =%d\n", (int)*code);
    return 0;
}

static const hw_dev_ops s_lc898122_hw_ops = {
    .open = lc898122_open, .release = lc898122_release, .dump = lc898122_dump};

static const vcm_ops_t s_lc898122_ops = {
    .vcm_set_code = vcm_lc898122_set_code,
    .vcm_aging_enable = vcm_lc898122_vcm_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = lc898122_get_real_code,
    .get_temperature = nullptr,
    .suspend = nullptr,
    .resume = nullptr,
    .set_eprom = nullptr,
};

static vcm_dev_t s_lc898122 = VCM_SIMPLE_OBJECT(VCM_A, &s_lc898122_hw_ops, 0x24, "LC898122", "IMX278", &s_lc898122_ops);

static int lc898122_module_init(void)
{
    return vcm_dev_register(&s_lc898122, ISP_I2C_1);
}

static void lc898122_module_exit(void)
{
    vcm_dev_unregister(&s_lc898122);
}

device_initcall_order(DEVICE_ORDER_VCM_LC898122, lc898122_module_init, lc898122_module_exit);
