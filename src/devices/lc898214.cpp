// LC898214 closed-loop lens actuator (IMX298 modules): positions as signed
// 16-bit values through a forward or a reversed map, a temperature sensor,
// standby, and a one-time correction of the module's EEPROM.
#include "devices/dev_log.h"
#include "devices/vcm_helpers.h"

#include <cstring>

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Moves a closed-loop lens by turning a 0..1023 code into a signed 16-bit target, and turns the
// measured position back into a code. Opening checks the chip ID and then runs a download
// handshake, which resume repeats before it sends the current code again. While the aging flag is
// set, a move to an end code also waits, reads the position and hands it to a shared verdict
// helper. The EEPROM correction is a separate path that saves, clears and restores register 0x87
// around its writes. Failures come back as error codes, and several also set a bit in err_code.
#define LC898214_TAG "VCM_LC898214"

#define LC898214_POSITION 0x3Cu     // 16-bit read-back
#define LC898214_STANDBY_REG 0x84u
#define LC898214_E2P_GUARD 0x87u    // cleared while the EEPROM is written
#define LC898214_E2P_WE_1 0x9Cu
#define LC898214_E2P_WE_2 0x9Du
#define LC898214_TARGET 0xA0u       // 16-bit target
#define LC898214_TEMP_HIGH 0xB6u
#define LC898214_TEMP_LOW 0xB7u
#define LC898214_DOWNLOAD 0xE0u
#define LC898214_ID 0xF0u
#define LC898214_ID_VALUE 0x42u
// Each poll follows a 1 ms delay, so open waits at least 101 ms before it gives up, and resume at
// least 100 ms.
#define LC898214_OPEN_POLLS 101
#define LC898214_RESUME_POLLS 100
#define LC898214_E2P_ADDR 0x73u
#define LC898214_E2P_WRITE_MS 20u
// The write-enable pair the module's EEPROM answers to (the board model
// knows the same two bytes).
#define LC898214_E2P_UNLOCK_1 0xA5u
#define LC898214_E2P_UNLOCK_2 0x5Au

// 65534 is the distance from -32767 to 32767, so the two ends of the code range land on targets of
// equal size and opposite sign.
#define LC898214_SPAN 65534
#define LC898214_HALF 32767

struct lc898214_correct_t {
    uint16_t addr;
    uint8_t data;
};
// The order matters: the first record is also the one read back to decide whether anything is
// written.
static const lc898214_correct_t correct_data[] = {{0x60, 0x0C}, {0x61, 0x70}, {0x62, 0x67}, {0x63, 0x30}};

// One flag serves all six objects below; it is not kept per device.
static uint32_t s_lc898214_aging_tag = 0;

// The direction hangs on the exact object name. The LC898214_FRONT objects therefore take the
// reversed map just as the LC898214_REVERSE ones do, and renaming an object can turn its travel
// around.
static bool lc898214_is_forward(const vcm_dev_t *vcm)
{
    return strcmp(vcm->name, "LC898214_FORWARD") == 0;
}

// Code 0 gives -32767 (0x8001), 512 gives 32799 - 32767 = 32 (0x0020) and 1023 gives 32767
// (0x7FFF). The product is at most 1023 * 65534 = 67041282, which fits in 32 bits.
static uint16_t AF_convert(uint32_t code)
{
    return (uint16_t)((int32_t)(code * LC898214_SPAN / VCM_CODE_MAX) - LC898214_HALF);
}

// Needs a code of at most 1023, since the unsigned subtraction would wrap above that. Code 0 gives
// 0x7FFF and code 1023 gives 0x8001.
static uint16_t AF_convert_reverse(uint32_t code)
{
    return AF_convert(VCM_CODE_MAX - code);
}

static uint32_t lc898214_code_of(const vcm_dev_t *vcm, uint16_t value)
{
    // The sum is formed in int, and the mask drops the carry that negative positions produce:
    // 0x8001 + 32767 = 65536 becomes 0. Both directions truncate, so a code can come back one off:
    // forward, 512 is sent as 0x0020 and decodes to 511.
    uint32_t c = ((uint32_t)(value + LC898214_HALF) & 0xFFFFu) * VCM_CODE_MAX / LC898214_SPAN;
    // Even the largest masked sum, 65535, gives 1023, so the subtraction for the reversed map
    // cannot go below 0.
    return lc898214_is_forward(vcm) ? c : VCM_CODE_MAX - c;
}

static int E2pRead(vcm_dev_t *vcm, uint8_t addr, uint8_t *val)
{
    // The EEPROM answers at its own address. Changing a copy of the client keeps the other bus
    // settings and leaves the actuator's address in vcm untouched.
    i2c_client_t e2p = vcm->i2c_c;
    e2p.addr = LC898214_E2P_ADDR;
    int ret = i2c_read_8bit_reg(&e2p, addr, val);
    if (ret != 0) {
        ISP_LOGE(LC898214_TAG, "ret(%d) fail\n", ret);
        vcm->err_code |= VCM_ERR_READ;
    }
    return ret;
}

static int E2pWrite(vcm_dev_t *vcm, uint8_t addr, uint8_t val)
{
    // As in E2pRead, only the local copy gets the EEPROM address, so later actuator accesses still
    // reach the chip.
    i2c_client_t e2p = vcm->i2c_c;
    e2p.addr = LC898214_E2P_ADDR;
    int ret = i2c_write_8bit_reg(&e2p, addr, val);
    if (ret != 0) {
        ISP_LOGE(LC898214_TAG, "ret(%d) failed\n", ret);
        vcm->err_code |= VCM_ERR_WRITE;
    }
    return ret;
}

// Writes 1 to the download register and polls it for 0, 1 ms apart:
// 0, the read's error, or 1 when it never cleared. Failures are logged
// under `func`, the open or the resume.
static int lc898214_download(vcm_dev_t *vcm, int polls, const char *func)
{
    int ret = vcm_i2c_write_reg(vcm, LC898214_DOWNLOAD, 1);
    if (ret != 0) {
        DEV_LOG_FAILED_AT(LC898214_TAG, func, "vcm_i2c_write_reg(vcm, 0xE0, 1)");
        return ret;
    }
    for (int i = 0; i < polls; i++) {
        // Starts nonzero in each pass, so only a 0 that was really read can end the polling.
        uint8_t dat = 0xFF;
        (void)os_mdelay(1);
        ret = vcm_i2c_read_reg(vcm, LC898214_DOWNLOAD, &dat);
        if (ret != 0) {
            DEV_LOG_FAILED_AT(LC898214_TAG, func, "vcm_i2c_read_reg(vcm, 0xE0 , &dat )");
            return ret;
        }
        if (dat == 0) {
            return 0;
        }
    }
    return 1;
}

static int lc898214_open(hw_dev *d)
{
    vcm_dev_t *vcm = to_vcm_dev(d);
    if (vcm == nullptr) {
        ISP_LOGE(LC898214_TAG, "to_vcm_dev failed\n");
        return -22;
    }
    ISP_LOGI(LC898214_TAG, "%s +++++ VCM-%c\n", __func__, vcm_bus_letter(vcm));
    uint8_t dat = 0;
    int ret = vcm_i2c_read_reg(vcm, LC898214_ID, &dat);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_read_reg(vcm, 0xF0 , &dat )");
        return ret;
    }
    // Checked before the download starts, so a chip with another ID is never written to here.
    if (dat != LC898214_ID_VALUE) {
        ISP_LOGE(LC898214_TAG, "lc898214 check error dat = %d\n", dat);
        vcm->err_code |= VCM_ERR_CHIP_ID;
        return -22;
    }
    ret = lc898214_download(vcm, LC898214_OPEN_POLLS, __func__);
    // The value 1 means a timeout and is turned into -22 plus an error bit. Bus errors skip this
    // branch and are returned unchanged.
    if (ret == 1) {
        ISP_LOGE(LC898214_TAG, "lc898214 download failed\n");
        vcm->err_code |= VCM_ERR_DOWNLOAD;
        return -22;
    }
    if (ret == 0) {
        ISP_LOGI(LC898214_TAG, "%s ----- VCM-%c\n", __func__, vcm_bus_letter(vcm));
    }
    return ret;
}

static int lc898214_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void lc898214_dump(hw_dev *d)
{
    (void)d;
}

// A failed target write is returned to the caller. The outcome of the aging check is not: it goes
// into vcm, and the call still returns 0.
static int vcm_lc898214_set_code(vcm_dev_t *vcm, uint32_t code)
{
    if (vcm == nullptr) {
        ISP_LOGE(LC898214_TAG, "vcm is NULL set code failed\n");
        return -22;
    }
    ISP_LOGI(LC898214_TAG, "cam_id(%d) set code=%d, aging_tag=%d\n", (int)vcm->cam_id, (int)code,
             (int)s_lc898214_aging_tag);
    // The maps are linear in the code: past 1023 they would leave the signed
    // range and wrap to the other end of the travel, so the code converted is
    // held at 1023.
    uint32_t held = vcm_hold_code(code);
    uint16_t value = lc898214_is_forward(vcm) ? AF_convert(held) : AF_convert_reverse(held);
    int ret = vcm_i2c_write_reg_16bit_data(vcm, LC898214_TARGET, value);
    if (ret != 0) {
        ISP_LOGE(LC898214_TAG, "ret(%d) fail\n", ret);
        vcm->err_code |= VCM_ERR_CODE;
        return ret;
    }
    // The end test uses the code as the caller gave it, not the held one. The settle delay lets
    // the lens arrive before its position is read.
    if (s_lc898214_aging_tag != 0 && vcm_is_end_code(code)) {
        (void)os_mdelay(VCM_END_STOP_SETTLE_MS);
        uint16_t raw = 0;
        if (vcm_i2c_read_reg_16bit_data(vcm, LC898214_POSITION, &raw) != 0) {
            // No position was read: a verdict on a made-up one would pass a
            // lens that may have failed; the check counts as failed.
            vcm->err_code |= VCM_ERR_CODE;
            return 0;
        }
        // The position is decoded with the same direction that chose the target, so it can be
        // compared with the requested code.
        uint32_t pos = lc898214_code_of(vcm, raw);
        ISP_LOGE(LC898214_TAG, "near_location=%d\n", (int)pos);
        vcm_end_stop_verdict(vcm, LC898214_TAG, __func__, code, pos);
    }
    return 0;
}

static int lc898214_aging_enable(vcm_dev_t *vcm, int flag, int *inf, int *mac)
{
    // vcm must be valid here, because the log line below reads its inf_code and mac_code.
    vcm_store_aging(vcm, flag, inf, mac, &s_lc898214_aging_tag);
    ISP_LOGI(LC898214_TAG, "vcm_lc898214_vcm_aging_enable near_to_0= %d, near_to_1023 = %d\n", (int)vcm->inf_code,
             (int)vcm->mac_code);
    return 0;
}

// Reads the measured position over the bus on each call, and leaves *code untouched when the read
// fails.
static int lc898214_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    // Both are dereferenced.
    if (vcm == nullptr || code == nullptr) {
        return -22;
    }
    uint16_t raw = 0;
    int ret = vcm_i2c_read_reg_16bit_data(vcm, LC898214_POSITION, &raw);
    if (ret != 0) {
        // No position was read: answering 0 would report a made-up position
        // as the lens's.
        return ret;
    }
    *code = (uint16_t)lc898214_code_of(vcm, raw);
    ISP_LOGD(LC898214_TAG, "real pos =%d\n", (int)*code);
    return 0;
}

static int lc898214_get_temperature(vcm_dev_t *vcm, int *temperature)
{
    // Both are dereferenced.
    if (vcm == nullptr || temperature == nullptr) {
        return -22;
    }
    uint8_t temp_value[2] = {0, 0};
    int ret = vcm_i2c_read_reg(vcm, LC898214_TEMP_HIGH, &temp_value[0]);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_read_reg(vcm, 0xB6 , &temp_value[0])");
        return ret;
    }
    ret = vcm_i2c_read_reg(vcm, LC898214_TEMP_LOW, &temp_value[1]);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_read_reg(vcm, 0xB7 , &temp_value[1])");
        return ret;
    }
    // Joins a 12-bit reading from all of the high byte and the top four bits of the low one. 0xFF
    // and 0x40 give 4084, which yields exactly 25. The result rises as the reading falls: 0xFA and
    // 0x00 give 4000, so 84 * 2.8 / 15.27808 + 25 = 40.39, cut to 40.
    int raw = temp_value[0] * 16 + (temp_value[1] >> 4);
    *temperature = (int)((4084 - raw) * 2.8 / 15.27808 + 25.0);
    return 0;
}

static int lc898214_suspend(vcm_dev_t *vcm)
{
    int ret = vcm_i2c_write_reg(vcm, LC898214_STANDBY_REG, 0x00);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_write_reg(vcm, LC898214_STANDBY_REG, 0x00)");
        return ret;
    }
    ISP_LOGI(LC898214_TAG, "%s VCM-%c\n", __func__, vcm_bus_letter(vcm));
    return 0;
}

static int lc898214_resume(vcm_dev_t *vcm)
{
    // The download has to finish before the lens is moved again. A timeout gives -22 as in open,
    // but no bit is set in err_code here.
    int ret = lc898214_download(vcm, LC898214_RESUME_POLLS, __func__);
    if (ret == 1) {
        ISP_LOGE(LC898214_TAG, "lc898214 eeprom download failed\n");
        return -22;
    }
    if (ret != 0) {
        return ret;
    }
    // A failure of this move is only logged. A 0 from resume therefore means that the download
    // finished, not that the lens reached its code.
    if (vcm_set_code(vcm, vcm->curr_code) != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_set_code(vcm, vcm->curr_code)");
    }
    ISP_LOGI(LC898214_TAG, "%s VCM-%c\n", __func__, vcm_bus_letter(vcm));
    return 0;
}

// Writes the saved value back to 0x87: 0, or the write's error.
static int lc898214_restore_guard(vcm_dev_t *vcm, uint8_t UcBackUp)
{
    int ret = vcm_i2c_write_reg(vcm, LC898214_E2P_GUARD, UcBackUp);
    if (ret != 0) {
        DEV_LOG_FAILED_AT(LC898214_TAG, "lc898214_set_eprom", "vcm_i2c_write_reg(vcm, 0x87, UcBackUp)");
    }
    return ret;
}

// The correction steps once 0x87 is saved and cleared: 0 or the first error.
// A failure returns at once and leaves the write-enable pair as it was.
static int lc898214_correct(vcm_dev_t *vcm)
{
    uint8_t checkdata = 0;
    int ret = E2pRead(vcm, (uint8_t)(correct_data[0].addr & 0xFFu), &checkdata);
    if (ret != 0) {
        DEV_LOG_FAILED_AT(LC898214_TAG, "lc898214_set_eprom", "E2pRead(vcm, correct_data[0].addr & 0xFF, &checkdata)");
        return ret;
    }
    DEV_LOGI_AT(LC898214_TAG, "lc898214_set_eprom", "vcm checkdata %d, correct_data[0].data %d,\n", checkdata,
                correct_data[0].data);
    // Only address 0x60 is compared. If it already holds 0x0C, the call ends without touching the
    // write-enable registers or the EEPROM.
    if (checkdata == correct_data[0].data) {
        return 0;
    }
    DEV_LOGI_AT(LC898214_TAG, "lc898214_set_eprom", "vcm i2c slave addr = %02X,\n", (unsigned)vcm->i2c_c.addr);
    // Each step carries its own text, so a failure log names the exact register write although the
    // writes run in a loop.
    const struct {
        uint8_t reg, val;
        const char *text;
    } unlock[] = {
        {LC898214_E2P_WE_1, LC898214_E2P_UNLOCK_1, "vcm_i2c_write_reg(vcm, 0x9C, LC898214_E2P_UNLOCK_1)"},
        {LC898214_E2P_WE_2, LC898214_E2P_UNLOCK_2, "vcm_i2c_write_reg(vcm, 0x9D, LC898214_E2P_UNLOCK_2)"},
    }, lock[] = {
        {LC898214_E2P_WE_1, 0x00, "vcm_i2c_write_reg(vcm, 0x9C, 0x00)"},
        {LC898214_E2P_WE_2, 0x00, "vcm_i2c_write_reg(vcm, 0x9D, 0x00)"},
    };
    // Both enable writes must succeed before the first EEPROM write is tried.
    for (const auto &w : unlock) {
        ret = vcm_i2c_write_reg(vcm, w.reg, w.val);
        if (ret != 0) {
            DEV_LOG_FAILED_AT(LC898214_TAG, "lc898214_set_eprom", w.text);
            return ret;
        }
    }
    // An EEPROM needs time to store a byte before it accepts the next one, hence the 20 ms delay
    // after each write. The four records take at least 80 ms.
    for (const lc898214_correct_t &rec : correct_data) {
        ret = E2pWrite(vcm, (uint8_t)(rec.addr & 0xFFu), rec.data);
        if (ret != 0) {
            DEV_LOG_FAILED_AT(LC898214_TAG, "lc898214_set_eprom",
                              "E2pWrite(vcm, correct_data[i].addr & 0xFF, correct_data[i].data)");
            return ret;
        }
        DEV_LOGI_AT(LC898214_TAG, "lc898214_set_eprom", "e2prom write reg 0x%x, val 0x%x\n", (unsigned)rec.addr,
                    (unsigned)rec.data);
        (void)os_mdelay(LC898214_E2P_WRITE_MS);
    }
    // Runs after the last record's delay, so writing is not disabled while that byte is still
    // being stored.
    for (const auto &w : lock) {
        ret = vcm_i2c_write_reg(vcm, w.reg, w.val);
        if (ret != 0) {
            DEV_LOG_FAILED_AT(LC898214_TAG, "lc898214_set_eprom", w.text);
            return ret;
        }
    }
    return 0;
}

// Register 0x87 must be read before it is cleared, because the saved byte is the only copy of its
// value. The register is cleared and restored even when the EEPROM turns out to need no
// correction.
static int lc898214_set_eprom(vcm_dev_t *vcm)
{
    // The object is dereferenced.
    if (vcm == nullptr) {
        return -22;
    }
    uint8_t UcBackUp = 0;
    int ret = vcm_i2c_read_reg(vcm, LC898214_E2P_GUARD, &UcBackUp);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_read_reg(vcm, 0x87, &UcBackUp)");
        return ret;
    }
    ret = vcm_i2c_write_reg(vcm, LC898214_E2P_GUARD, 0x00);
    if (ret != 0) {
        ISP_LOG_FAILED(LC898214_TAG, "vcm_i2c_write_reg(vcm, 0x87, 0x00)");
        return ret;
    }
    (void)os_mdelay(1);
    ret = lc898214_correct(vcm);
    if (ret != 0) {
        // Left cleared, 0x87 would be saved as 0 by the next attempt and its
        // value lost for good: it is written back before the error returns.
        (void)lc898214_restore_guard(vcm, UcBackUp);
        // The correction's error is the one reported, even if writing 0x87 back failed as well.
        return ret;
    }
    // After a successful correction, a failed restore still makes the whole call fail.
    return lc898214_restore_guard(vcm, UcBackUp);
}

static const hw_dev_ops s_lc898214_hw_ops = {
    .open = lc898214_open, .release = lc898214_release, .dump = lc898214_dump};

static const vcm_ops_t s_lc898214_ops = {
    .vcm_set_code = vcm_lc898214_set_code,
    .vcm_aging_enable = lc898214_aging_enable,
    .get_monitor_result = vcm_get_monitor_result,
    .set_monitor_result = vcm_set_monitor_result,
    .get_real_code = lc898214_get_real_code,
    .get_temperature = lc898214_get_temperature,
    .suspend = lc898214_suspend,
    .resume = lc898214_resume,
    .set_eprom = lc898214_set_eprom,
};

#define LC898214_OBJECT(dev_id, address, obj_name) \
    VCM_SIMPLE_OBJECT(dev_id, &s_lc898214_hw_ops, address, obj_name, "IMX298_LG", &s_lc898214_ops)

// The entries differ in device id, bus address and name, and the name also selects the map.
// Register calls get pointers into this array, so it has static storage.
static vcm_dev_t s_lc898214_objs_store[] = {
    LC898214_OBJECT(VCM_A, 0x72, "LC898214_FORWARD"), LC898214_OBJECT(VCM_B, 0x72, "LC898214_FORWARD"),
    LC898214_OBJECT(VCM_A, 0x74, "LC898214_FRONT"),   LC898214_OBJECT(VCM_B, 0x74, "LC898214_FRONT"),
    LC898214_OBJECT(VCM_A, 0x72, "LC898214_REVERSE"), LC898214_OBJECT(VCM_B, 0x72, "LC898214_REVERSE"),
};
#define LC898214_OBJECTS (sizeof(s_lc898214_objs_store) / sizeof(s_lc898214_objs_store[0]))

static int lc898214_module_init(void)
{
    int ret = 0;
    for (uint32_t i = 0; i < LC898214_OBJECTS; i++) {
        // The bus number is the distance of the device id from VCM_A, so the ids must run in the
        // same order as the buses. A failure does not stop the loop. Errors are ORed together, so
        // only zero or nonzero has a meaning: -12 | -22 is -2.
        ret |= vcm_dev_register(&s_lc898214_objs_store[i], s_lc898214_objs_store[i].i2c_c.dev.id - VCM_A);
    }
    return ret;
}

static void lc898214_module_exit(void)
{
    for (uint32_t i = 0; i < LC898214_OBJECTS; i++) {
        vcm_dev_unregister(&s_lc898214_objs_store[i]);
    }
}

device_initcall_order(DEVICE_ORDER_VCM_LC898214, lc898214_module_init, lc898214_module_exit);
