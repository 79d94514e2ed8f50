// DW9714 lens actuator (IMX219 back modules, OV8858): bare 16-bit command
// words, a slew mode chosen per move from the step, an idle wait before each
// move, and large moves towards infinity split in two stages.
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Moves a lens to a ten-bit position by sending 16-bit words over I2C. A move enters at
// vcm_dw9714_set_code, which may first make a partial move to big_step_code, then polls the status
// word until the busy bit clears, sends a four-word mode sequence picked by the distance, and
// writes the position word last. The distance is measured from curr_code, so that field has to
// match where the lens was last sent. The status word and the aging tag are file statics shared by
// the three module objects, which are registered at init and unregistered at exit.
#define DW9714_TAG "VCM_DW9714"

#define DW9714_SEQ_FIRST 0xECA3u
#define DW9714_MODE_DLC 0xA10Du
#define DW9714_MODE_STEPPED 0xA105u
#define DW9714_SEQ_LAST 0xDC51u
#define DW9714_STEP_NORMAL 4u
#define DW9714_STEP_BIG_FIRST 8u
#define DW9714_STATUS_BUSY 0x4000u
#define DW9714_STATUS_CODE 0x3FF0u
#define DW9714_IDLE_POLLS 14
// Pause after the first stage of a large move.
#define DW9714_BIG_STEP_WAIT_MS 24u

// Above `min_step` codes, the timing word of the stepped mode.
struct dw9714_slew_row {
    // Compared with a strict >, so a step equal to min_step falls through to the next row.
    uint32_t min_step;
    uint16_t t_src;
};
// Rows must stay in descending min_step order, because the first row that the step exceeds wins. A
// step of 120 passes over 450 to 150 and takes the 100 row, 0xF2A8; with the rows reversed, each
// step above 50 would stop at the 50 row.
static const dw9714_slew_row s_dw9714_slew[] = {
    {450, 0xF258}, {400, 0xF228}, {350, 0xF2F8}, {300, 0xF2D0}, {250, 0xF2A8},
    {200, 0xF288}, {150, 0xF2F8}, {100, 0xF2A8}, {50, 0xF280},
};

// Survives a failed read, so the error lines that print it show the word from an earlier read.
static uint16_t s_dw9714_status = 0;
static uint32_t s_dw9714_aging_tag = 0;

static int vcm_i2c_write(vcm_dev_t *vcm, uint16_t word)
{
    if (vcm == nullptr || vcm->i2c_c.adapter == nullptr) {
        ISP_LOGE(DW9714_TAG, "client = %p, adapter = %p, error\n", (void *)vcm,
                 vcm != nullptr ? (void *)vcm->i2c_c.adapter : nullptr);
        return -1;
    }
    // High byte first on the wire: the word 0x12C4 goes out as 0x12, 0xC4.
    uint8_t buf[2] = {(uint8_t)(word >> 8), (uint8_t)word};
    i2c_msg_t msg = {.addr = vcm->i2c_c.addr, .flags = (uint16_t)(vcm->i2c_c.flags & I2C_CLIENT_TEN), .len = 2,
                     .reserved = 0, .buf = buf};
    int ret = i2c_xfer(vcm->i2c_c.adapter, &msg, 1, 0, vcm->i2c_c.speed_cfg);
    if (ret != 0) {
        ISP_LOGE(DW9714_TAG, "vcm write value: 0x%x fail\n", (unsigned)word);
    }
    return ret;
}

// The status word into s_dw9714_status.
static int vcm_i2c_read(vcm_dev_t *vcm)
{
    if (vcm == nullptr || vcm->i2c_c.adapter == nullptr) {
        ISP_LOGE(DW9714_TAG, "client = %p, adapter = %p, error\n", (void *)vcm,
                 vcm != nullptr ? (void *)vcm->i2c_c.adapter : nullptr);
        return -1;
    }
    uint8_t buf[2] = {0, 0};
    // Only the ten-bit-address bit of the client flags is passed on, joined here by the read bit.
    // No register address is sent first, since the chip answers a plain two-byte read with its
    // status word.
    i2c_msg_t msg = {.addr = vcm->i2c_c.addr, .flags = (uint16_t)((vcm->i2c_c.flags & I2C_CLIENT_TEN) | I2C_M_RD),
                     .len = 2, .reserved = 0, .buf = buf};
    int ret = i2c_xfer(vcm->i2c_c.adapter, &msg, 1, 0, vcm->i2c_c.speed_cfg);
    if (ret != 0) {
        ISP_LOGE(DW9714_TAG, "vcm write value: 0x%x fail\n", (unsigned)s_dw9714_status);
        return ret;
    }
    s_dw9714_status = (uint16_t)(buf[0] << 8 | buf[1]);
    return 0;
}

// The mode and timing words go between the fixed first and last words, in this order. All four are
// sent even when one fails, and the results are ORed: non-zero means at least one failed, but the
// value need not be a single error code.
static int dw9714_mode_sequence(vcm_dev_t *vcm, uint16_t mode, uint16_t timing)
{
    int ret = vcm_i2c_write(vcm, DW9714_SEQ_FIRST);
    ret |= vcm_i2c_write(vcm, mode);
    ret |= vcm_i2c_write(vcm, timing);
    ret |= vcm_i2c_write(vcm, DW9714_SEQ_LAST);
    return ret;
}

static int vcm_set_dlc_mode(vcm_dev_t *vcm)
{
    ISP_LOGD(DW9714_TAG, "vcm_dw9714,vcm_set_dlc_mode vcm->cis_name: %s, t_src: %x\n", vcm->cis_name,
             (unsigned)vcm->t_src);
    return dw9714_mode_sequence(vcm, DW9714_MODE_DLC, (uint16_t)vcm->t_src);
}

static int dw9714_mode_for_step(vcm_dev_t *vcm, uint32_t step)
{
    for (const dw9714_slew_row &row : s_dw9714_slew) {
        if (step > row.min_step) {
            return dw9714_mode_sequence(vcm, DW9714_MODE_STEPPED, row.t_src);
        }
    }
    // Steps of 50 codes or fewer match no row and use the DLC mode with the object's own t_src.
    return vcm_set_dlc_mode(vcm);
}

// Polls up to 14 times, 1 ms apart, until the busy bit clears. Only a failed read returns an
// error.
static int vcm_status_ready(vcm_dev_t *vcm)
{
    for (int polls = 0; polls < DW9714_IDLE_POLLS; polls++) {
        int ret = vcm_i2c_read(vcm);
        if (ret != 0) {
            ISP_LOGE(DW9714_TAG, "vcm status read error, vcm status is 0x%x\n", (unsigned)s_dw9714_status);
            return ret;
        }
        // The code sits in bits 13..4 of the status word: a curr_code of 300 (0x12C) is expected
        // as 0x12C0. A mismatch is only logged and does not stop the wait.
        if ((s_dw9714_status & DW9714_STATUS_CODE) != ((vcm->curr_code << 4) & DW9714_STATUS_CODE)) {
            ISP_LOGE(DW9714_TAG, "vcm code not match,vcm code is 0x%x\n", (unsigned)s_dw9714_status);
        }
        if ((s_dw9714_status & DW9714_STATUS_BUSY) == 0) {
            ISP_LOGI(DW9714_TAG, "vcm status ready wait time: %d\n", polls);
            return 0;
        }
        // No pause after the last poll, so the pauses add up to 13 ms at most.
        if (polls + 1 < DW9714_IDLE_POLLS) {
            (void)os_mdelay(1);
        }
    }
    // A timeout also returns 0, so a lens that stays busy delays the move but does not cancel it.
    s_dw9714_status = 0;
    ISP_LOGE(DW9714_TAG, "vcm status ready timeout\n");
    return 0;
}

static int vcm_dw9714_set_code(vcm_dev_t *vcm, uint32_t dest)
{
    if (vcm == nullptr) {
        ISP_LOGE(DW9714_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    uint32_t p = vcm->curr_code;
    uint32_t t = vcm->big_step_code;
    // Split only when the move crosses big_step_code downwards and is longer than big_step_min.
    // With curr_code 400, big_step_code 214, big_step_min 96 and dest 100, the first stage covers
    // 186 codes (timing 0xF2F8, position word 0xD68) and the second the remaining 114 (timing
    // 0xF2A8). The first stage's results are dropped; the second still writes the full destination
    // code, not a difference.
    if (p > t && t > dest && p - dest > vcm->big_step_min) {
        ISP_LOGI(DW9714_TAG, "%s big step curr_code=%d,dest_code=%d,step_code_direction=%d\n", __func__, (int)p,
                 (int)dest, (int)(p - t));
        (void)dw9714_mode_for_step(vcm, p - t);
        (void)vcm_i2c_write(vcm, (uint16_t)(t << 4 | DW9714_STEP_BIG_FIRST));
        (void)os_mdelay(DW9714_BIG_STEP_WAIT_MS);
        // Updated before the status wait, which compares the chip's code with curr_code; the old
        // value would be logged as a mismatch. The local p follows so that the second stage's step
        // is measured from the halfway point.
        vcm->curr_code = t;
        p = t;
    }
    // Both values are unsigned, so the smaller is taken from the larger to keep the difference
    // from wrapping.
    uint32_t step = p > dest ? p - dest : dest - p;
    ISP_LOGD(DW9714_TAG, "%s curr_code=%d,dest_code=%d,step_code=%d\n", __func__, (int)p, (int)dest, (int)step);
    int ret = vcm_status_ready(vcm);
    ret |= dw9714_mode_for_step(vcm, step);
    // The position word has ten code bits: past 1023 the code would run into
    // the busy bit and the top of the word, so the code written is held at 1023.
    ret |= vcm_i2c_write(vcm, (uint16_t)(vcm_hold_code(dest) << 4 | DW9714_STEP_NORMAL));
    return ret;
}

static int dw9714_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    // The log line below prints the two codes as they stand in the object after the helper has
    // run.
    vcm_store_aging(vcm, flag, inf, mac, &s_dw9714_aging_tag);
    ISP_LOGI(DW9714_TAG, "aging_tag = %d, inf_code = %d, mac_code = %d\n", flag, (int)vcm->inf_code,
             (int)vcm->mac_code);
    return 0;
}

static int dw9714_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    // Code 0 is logged as an error, yet it is still stored and 0 is returned.
    if (vcm->curr_code == 0) {
        ISP_LOGE(DW9714_TAG, "dw9714 get real code error\n");
    }
    *code = (uint16_t)vcm->curr_code;
    return 0;
}

// Sends nothing to the chip; it fails only when the device does not map to a lens object.
static int dw9714_open(hw_dev *d)
{
    if (to_vcm_dev(d) == nullptr) {
        ISP_LOGE(DW9714_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    return 0;
}

static int dw9714_release(hw_dev *d)
{
    if (to_vcm_dev(d) == nullptr) {
        ISP_LOGE(DW9714_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    return 0;
}

static void dw9714_dump(hw_dev *d)
{
    (void)d;
}

static const hw_dev_ops s_dw9714_hw_ops = {.open = dw9714_open, .release = dw9714_release, .dump = dw9714_dump};

// The null slots are operations this driver does not provide.
static const vcm_ops_t s_dw9714_ops = {
    .vcm_set_code = vcm_dw9714_set_code,
    .vcm_aging_enable = dw9714_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = dw9714_get_real_code,
    .get_temperature = nullptr,
    .suspend = nullptr,
    .resume = nullptr,
    .set_eprom = nullptr,
};

// The three objects share the address 0x0C and both tables; they differ in their names and in the
// last numbers, 214 or 200 and 0xF208 or 0xF210.
static vcm_dev_t s_dw9714_liteon = VCM_OBJECT(VCM_A, &s_dw9714_hw_ops, 0x0C, "DW9714_LITEON", "IMX219_LITEON_BACK",
                                              &s_dw9714_ops, 214u, 96u, 0xF208u);
static vcm_dev_t s_dw9714_ofilm = VCM_OBJECT(VCM_A, &s_dw9714_hw_ops, 0x0C, "DW9714_OFILM", "IMX219_OFILM_BACK",
                                             &s_dw9714_ops, 214u, 96u, 0xF210u);
static vcm_dev_t s_dw9714_ov8858 = VCM_OBJECT(VCM_A, &s_dw9714_hw_ops, 0x0C, "DW9714_OV8858", "OV8858_FOXCONN",
                                              &s_dw9714_ops, 200u, 96u, 0xF208u);

static vcm_dev_t *const s_dw9714_objs[] = {&s_dw9714_liteon, &s_dw9714_ofilm, &s_dw9714_ov8858};
// Runs parallel to s_dw9714_objs. A new object needs an entry in both arrays and a higher count in
// both the init and the exit call.
static const uint32_t s_dw9714_buses[] = {ISP_I2C_1, ISP_I2C_1, ISP_I2C_1};

static int dw9714_module_init(void)
{
    return vcm_register_all(s_dw9714_objs, s_dw9714_buses, 3);
}

static void dw9714_module_exit(void)
{
    vcm_unregister_all(s_dw9714_objs, 3);
}

device_initcall_order(DEVICE_ORDER_VCM_DW9714, dw9714_module_init, dw9714_module_exit);
