// LC898124 in its lens actuator role (dual-camera IMX286 modules): 16-bit
// register addresses with 32-bit data. It cannot report its position: the
// real code is the last code written.
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Drives a lens by writing one register, and reads one other register when the device is opened.
// Opening fetches a 32-bit version word, which also shows that the chip answers on the bus. A move
// holds the code in range, scales it to the drive range and sends it in a six-byte message. Once
// the write succeeds, the held code is kept in a file-wide variable, and the position query
// answers from that variable without bus traffic.
#define LC898124_TAG "VCM_LC898124"

// The code register takes 0x0001 in its upper half and the drive value
// 800..1600 in its lower half.
#define LC898124_CODE_REG_HI 0xF0u
#define LC898124_CODE_REG_LO 0x1Au
#define LC898124_VERSION_HI 0x80u
#define LC898124_VERSION_LO 0x00u
#define LC898124_CODE_WORD_HIGH 0x00010000u
#define LC898124_CONV_BASE 800u

static uint32_t s_lc898124_aging_tag = 0;
// The held code before scaling, from the last write that succeeded. It starts at 0, so a query
// before the first move answers 0.
static uint32_t s_lc898124_last_code = 0;

// Sends register address and data as one message, high byte first. For code 512 the six bytes are
// F0 1A 00 01 04 B0.
static int lc898124_i2c_write_reg_32bit_data(i2c_client_t *client, uint32_t data)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(LC898124_TAG, "adapter error\n");
        return -1;
    }
    uint8_t buf[6] = {LC898124_CODE_REG_HI, LC898124_CODE_REG_LO, (uint8_t)(data >> 24), (uint8_t)(data >> 16),
                      (uint8_t)(data >> 8), (uint8_t)data};
    // Of the client's flags only the ten-bit address bit is passed on.
    i2c_msg_t msg = {.addr = client->addr, .flags = (uint16_t)(client->flags & I2C_CLIENT_TEN), .len = 6,
                     .reserved = 0, .buf = buf};
    int ret = i2c_xfer(client->adapter, &msg, 1, 0, client->speed_cfg);
    if (ret != 0) {
        ISP_LOGE(LC898124_TAG, "write reg fail\n");
    }
    return ret;
}

// The caller's variable is written only after a successful transfer, so its initial value survives
// a failure.
static int lc898124_i2c_read_reg_32bit_data(i2c_client_t *client, uint32_t *data)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(LC898124_TAG, "client adapter doesn't exist\n");
        return -1;
    }
    uint8_t addr[2] = {LC898124_VERSION_HI, LC898124_VERSION_LO};
    uint8_t v[4] = {0, 0, 0, 0};
    uint16_t flags = (uint16_t)(client->flags & I2C_CLIENT_TEN);
    // One transfer with two parts: the first sends the register address, the second, marked
    // I2C_M_RD, collects four bytes, most significant first. The bytes are widened to uint32_t
    // before the shift, because v[0] << 24 in plain int could overflow from 0x80 up.
    i2c_msg_t msgs[2] = {
        {.addr = client->addr, .flags = flags, .len = 2, .reserved = 0, .buf = addr},
        {.addr = client->addr, .flags = (uint16_t)(flags | I2C_M_RD), .len = 4, .reserved = 0, .buf = v},
    };
    int ret = i2c_xfer(client->adapter, msgs, 2, 0, client->speed_cfg);
    if (ret != 0) {
        ISP_LOGE(LC898124_TAG, "read reg fail\n");
        return ret;
    }
    *data = (uint32_t)v[0] << 24 | (uint32_t)v[1] << 16 | (uint32_t)v[2] << 8 | v[3];
    return 0;
}

static int lc898124_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(LC898124_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    ISP_LOGI(LC898124_TAG, "lc898124_open\n");
    i2c_client_t *client = &vcm->i2c_c;
    uint32_t ver = 0;
    int ret = lc898124_i2c_read_reg_32bit_data(client, &ver);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898124_TAG, "lc898124_i2c_read_reg_32bit_data(client, 0x8000, &ver)");
        return ret;
    }
    // The version is logged but not compared with anything, so open fails only on a missing object
    // or a failed read.
    ISP_LOGI(LC898124_TAG, "ois version = %x\n", (unsigned)ver);
    ISP_LOGI(LC898124_TAG, "[lc898124]vcm  init ends\n");
    return 0;
}

static int lc898124_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void lc898124_dump(hw_dev *d)
{
    (void)d;
}

static int lc898124_set_code(vcm_dev_t *vcm, uint32_t code)
{
    if (vcm == nullptr) {
        ISP_LOGE(LC898124_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    uint32_t clamped = vcm_hold_code(code);
    // The division comes last so that the fraction is dropped only once. Code 512 gives 800 +
    // 409600 / 1023 = 800 + 400 = 1200, and code 1023 gives 1600.
    uint32_t conv = LC898124_CONV_BASE + (LC898124_CONV_BASE * clamped) / VCM_CODE_MAX;
    ISP_LOGI(LC898124_TAG, "[lc898124] enter %s, dest_code =%d, conv_code =%d\n", __func__, (int)code, (int)conv);
    int ret = lc898124_i2c_write_reg_32bit_data(&vcm->i2c_c, LC898124_CODE_WORD_HIGH | conv);
    if (ret != 0) {
        // Answering 0 and keeping the code would report a failed move as
        // done and a position the lens never reached.
        return ret;
    }
    s_lc898124_last_code = clamped;
    return 0;
}

static int lc898124_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    vcm_store_aging(vcm, flag, inf, mac, &s_lc898124_aging_tag);
    ISP_LOGI(LC898124_TAG, "[lc898124]vcm_lc898122_vcm_aging_enable near_to_0= %d, near_to_1023 = %d\n",
             (int)vcm->inf_code, (int)vcm->mac_code);
    return 0;
}

static int lc898124_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    *code = (uint16_t)s_lc898124_last_code;
    ISP_LOGI(LC898124_TAG, "[lc898124] real pos =%d\n", (int)*code);
    return 0;
}

static int lc898124_suspend_resume(vcm_dev_t *vcm)
{
    (void)vcm;
    return 0;
}

static const hw_dev_ops s_lc898124_hw_ops = {
    .open = lc898124_open, .release = lc898124_release, .dump = lc898124_dump};

// Suspend and resume share one function that answers 0 without bus traffic. A null entry must be
// tested for before it is called.
static const vcm_ops_t s_lc898124_ops = {
    .vcm_set_code = lc898124_set_code,
    .vcm_aging_enable = lc898124_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = lc898124_get_real_code,
    .get_temperature = nullptr,
    .suspend = lc898124_suspend_resume,
    .resume = lc898124_suspend_resume,
    .set_eprom = nullptr,
};

static vcm_dev_t s_lc898124 =
    VCM_SIMPLE_OBJECT(VCM_A, &s_lc898124_hw_ops, 0x3E, "LC898124VCM", "IMX286DUALPIM", &s_lc898124_ops);

static int lc898124_vcm_module_init(void)
{
    // The object has static storage, so it stays valid for as long as it is registered.
    return vcm_dev_register(&s_lc898124, ISP_I2C_1);
}

static void lc898124_vcm_module_exit(void)
{
    vcm_dev_unregister(&s_lc898124);
}

device_initcall_order(DEVICE_ORDER_VCM_LC898124, lc898124_vcm_module_init, lc898124_vcm_module_exit);
