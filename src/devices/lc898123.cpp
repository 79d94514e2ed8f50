// LC898123 OIS controller driver.
#include "devices/dev_log.h"
#include "devices/lc898123.h"

#include <cstring>

#include "devices/lc898123_port.h"
#include "platform/init_levels.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

// Switches stabilisation on and off through command words and runs the factory and firmware
// operations of the controller. The operations find the sensor they serve by name, because its I2C
// address tells the module types apart and it stores the vibrate count that lc898123_enable checks
// and lowers. lc898123_get_fw_status has to run before lc898123_ois_fw_update, since it chooses
// the image in fw_entry. The static flags are shared by the objects: s_mmi_flag changes what a
// later switch-on does, and s_gyro_aging_flag changes which self-tests run. Problems found on the
// way are posted as monitor error bits.
#define LITEON_SENSOR_ADDR 0x1Au
#define LG_SENSOR_ADDR 0x10u
#define MODULE_EEPROM_ADDR 0x50u
#define GYRO_FLAG_BYTE 0x39FEu
#define VARIANT_AXC 0xB4u
#define VARIANT_AXD 0xB6u
// Covers bits 12 and 13; either one set makes lc898123_get_vibrate_status write 0 to the servo
// command word.
#define VIB_DETECTED 0x3000u
#define LITEON_GAIN_SCALE 0.95

// Driver state shared by the three objects.
static uint32_t s_mmi_flag;
// Nonzero makes lc898123_get_ois_check_result run RunGea2 in place of RunHea.
static uint32_t s_gyro_aging_flag;
// Holds the detection word read back after arming; while it is 0, each status call arms detection
// again.
static uint32_t s_vib_detect_flag;

static int rd32(ois_dev_t *ois, uint16_t reg, uint32_t *v)
{
    return ois_i2c_read_reg_32bit_data(ois, reg, v);
}

static int wr32(ois_dev_t *ois, uint16_t reg, uint32_t v)
{
    return ois_i2c_write_reg_32bit_data(ois, reg, v);
}

static void set_err(ois_dev_t *ois, uint32_t bits)
{
    (void)ois_dev_call(ois, set_monitor_result, bits);
}

// The two look-ups of the open, the enable and the firmware status; their
// failures are logged under that operation, `func`.
static cis_dev_t *served_sensor(ois_dev_t *ois, const char *func)
{
    // The device id minus OIS_DEV_ID is the index passed to the query, so an object whose id
    // equals OIS_DEV_ID asks for index 0.
    cis_dev_t *cis = cis_dev_query(ois->sensor_name, ois->i2c_c.dev.id - OIS_DEV_ID);
    if (cis == nullptr)
        DEV_LOGE_AT(LC898123_TAG, func, "cis_query failed\n");
    return cis;
}

static int read_vibrate_count(cis_dev_t *cis, uint32_t *count, const char *func)
{
    int ret = cis_dev_call(cis, get_ois_vibrate_count, count);
    if (ret != 0)
        DEV_LOG_FAILED_AT(LC898123_TAG, func, "cis_dev_call(cis, get_ois_vibrate_count, &count)");
    return ret;
}

// Each nibble of the vibrate count is a countdown: 3, 2 and 1 are active, 0 has run out, and 4 to
// 15 are treated as not set. The low nibble concerns the servo, the next one stabilisation.
static bool nibble_active(uint32_t nibble)
{
    return nibble >= 1 && nibble <= 3;
}

// ---- device operations --------------------------------------------------------------------------

static int lc898123_open(hw_dev *d)
{
    ois_dev_t *ois = to_ois_dev(d);
    if (ois == nullptr) {
        ISP_LOGE(LC898123_TAG, "to_ois_dev failed\n");
        return -22;
    }
    (void)os_mdelay(10);
    // The version is read for the log only; a failed read shows as 0 and does not stop the open. A
    // missing sensor or an unreadable vibrate count does.
    uint32_t version = 0;
    (void)rd32(ois, LC898123_VERSION, &version);
    ISP_LOGI(LC898123_TAG, "ois version = %x\n", version);
    cis_dev_t *cis = served_sensor(ois, __func__);
    if (cis == nullptr)
        return -22;
    uint32_t count = 0;
    int ret = read_vibrate_count(cis, &count, __func__);
    if (ret != 0)
        return ret;
    ISP_LOGI(LC898123_TAG, "ois vibrate count open = 0x%x\n", count);
    if (nibble_active(count & 0xFu)) {
        ISP_LOGE(LC898123_TAG, "srv off enable\n");
        set_err(ois, LC898123_ERR_SERVO_OFF);
        // Counts 1 and 2 only raise the error bit; the servo is switched off only at 3, after a
        // further 100 ms.
        if ((count & 0xFu) == 3) {
            (void)os_mdelay(100);
            (void)wr32(ois, LC898123_CMD_SERVO, 0);
        }
    }
    return 0;
}

static int lc898123_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void lc898123_dump(hw_dev *d)
{
    (void)d;
}

// ---- stabilisation ----------------------------------------------------------------------------------

// Factory mode on the LITEON module: a gyro flag byte of 0xFF in the module
// EEPROM asks for gyro gains of 0.95 of the controller's, applied at each
// switch-on to the gains the controller holds then. Logged under the
// enable, `func`.
static int liteon_gain_scaling(ois_dev_t *ois, cis_dev_t *cis, const char *func)
{
    // A copy of the sensor's client, so that the EEPROM address and speed set below do not reach
    // the sensor object. lc898123_enable and lc898123_get_fw_status compare the sensor's own
    // address to recognise the module.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = MODULE_EEPROM_ADDR;
    i2c_c.speed_cfg = I2C_SPEED_FAST;
    uint8_t temp_count = 0xFF;
    int ret = i2c_read_reg(&i2c_c, GYRO_FLAG_BYTE, &temp_count);
    if (ret != 0) {
        DEV_LOG_FAILED_AT(LC898123_TAG, func, "i2c_read_reg(&i2c_c, 0x39FE, &temp_count)");
        return ret;
    }
    DEV_LOGI_AT(LC898123_TAG, func, "ois liteon gyro flag = 0x%x\n", temp_count);
    // Any flag other than 0xFF leaves both gains alone and counts as success.
    if (temp_count != 0xFF)
        return 0;
    uint32_t gx = 0, gy = 0;
    // The two results are kept apart so that one failed axis does not stop the other from being
    // scaled. A gain word of 0x40000000 is 0.5; times 0.95 it is 0.475, written as 0x3CCCCCCC.
    int rx = rd32(ois, LC898123_X_GYRO_GAIN, &gx);
    int ry = rd32(ois, LC898123_Y_GYRO_GAIN, &gy);
    DEV_LOGI_AT(LC898123_TAG, func, "1 xGyrogain = %u, yGyrogain = %u\n", gx, gy);
    // A gain whose read failed is not written: 0.95 of the 0 the read leaves
    // would overwrite the controller's calibrated gain (the failure is in the
    // error bits).
    if (rx == 0)
        (void)wr32(ois, LC898123_X_GYRO_GAIN, lc898123_double_to_q31(lc898123_q31_to_double(gx) * LITEON_GAIN_SCALE));
    if (ry == 0)
        (void)wr32(ois, LC898123_Y_GYRO_GAIN, lc898123_double_to_q31(lc898123_q31_to_double(gy) * LITEON_GAIN_SCALE));
    (void)os_mdelay(10);
    (void)rd32(ois, LC898123_X_GYRO_GAIN, &gx);
    (void)rd32(ois, LC898123_Y_GYRO_GAIN, &gy);
    DEV_LOGI_AT(LC898123_TAG, func, "2 xGyrogain = %u, yGyrogain = %u\n", gx, gy);
    return 0;
}

// An enable of 1 switches on, every other value switches off. Both directions first look up the
// sensor and read the vibrate count, and fail before any command if either is not available. The
// results of the command writes are dropped, so an error returned here comes from the sensor
// look-up, the count or the module EEPROM.
int lc898123_enable(ois_dev_t *ois, int enable)
{
    if (ois == nullptr) {
        ISP_LOGE(LC898123_TAG, "to_ois_dev failed\n");
        return -22;
    }
    ISP_LOGI(LC898123_TAG, " enter lc898123_enable enable = %d\n", enable);
    cis_dev_t *cis = served_sensor(ois, __func__);
    if (cis == nullptr)
        return -22;
    uint32_t count = 0;
    int ret = read_vibrate_count(cis, &count, __func__);
    if (ret != 0)
        return ret;
    ISP_LOGI(LC898123_TAG, "ois vibrate count = 0x%x\n", count);
    // As in the open, only a low nibble of 3 forces the servo off, here without the 100 ms wait.
    if (nibble_active(count & 0xFu)) {
        ISP_LOGE(LC898123_TAG, "srv off enable\n");
        set_err(ois, LC898123_ERR_SERVO_OFF);
        if ((count & 0xFu) == 3)
            (void)wr32(ois, LC898123_CMD_SERVO, 0);
    }
    if (enable != 1) {
        (void)wr32(ois, LC898123_CMD_OIS, 0);
        (void)wr32(ois, LC898123_CMD_PAN_TILT, 0);
        // Each switch-off lowers every active nibble by one. A count of 0x23 becomes 0x22 and then
        // 0x12; 0x01 becomes 0x00. Neither step can borrow from another digit, because an active
        // nibble is at least 1.
        uint32_t aged = count;
        if (nibble_active(aged & 0xFu))
            aged -= 1;
        if (nibble_active((aged >> 4) & 0xFu))
            aged -= 0x10;
        // The count is written back only if it changed, so 0x00 or 0x44 causes no write to the
        // sensor.
        if (aged != count) {
            ret = cis_dev_call(cis, set_ois_vibrate_count, aged);
            if (ret != 0) {
                ISP_LOG_FAILED(LC898123_TAG, "cis_dev_call(cis, set_ois_vibrate_count, count)");
                return ret;
            }
        }
        return 0;
    }
    // With 1 or 2 in the second nibble the error bit is raised and the switch-on continues. With 3
    // it stops before the on commands, yet returns 0, so a result of 0 does not prove that
    // stabilisation is running.
    if (nibble_active((count >> 4) & 0xFu)) {
        ISP_LOGE(LC898123_TAG, "monitor ois off\n");
        set_err(ois, LC898123_ERR_OIS_OFF);
        if (((count >> 4) & 0xFu) == 3) {
            ISP_LOGE(LC898123_TAG, "ois force to off\n");
            return 0;
        }
    }
    (void)wr32(ois, LC898123_CMD_OIS, 1);
    (void)wr32(ois, LC898123_CMD_PAN_TILT, 1);
    // Outside factory mode, mode word 3 completes the switch-on; the code below serves callers
    // that ran lc898123_set_mmi_enable before.
    if (s_mmi_flag == 0) {
        (void)wr32(ois, LC898123_CMD_MODE, 3);
        return 0;
    }
    // Only the sensor at 0x1A gets the gain step. It runs while mode word 1 is still to be
    // written, and an EEPROM read error ends the switch-on before that write.
    if (cis->i2c_c.addr == LITEON_SENSOR_ADDR) {
        ret = liteon_gain_scaling(ois, cis, __func__);
        if (ret != 0)
            return ret;
    }
    (void)wr32(ois, LC898123_CMD_MODE, 1);
    (void)wr32(ois, LC898123_CMD_VIB_DETECT, 0);
    return 0;
}

// ---- operations -----------------------------------------------------------------------------------------

#define CHECK_OIS(ois)                                          \
    do {                                                        \
        if ((ois) == nullptr) {                                 \
            ISP_LOGE(LC898123_TAG, "to_ois_dev failed\n");      \
            return -22;                                         \
        }                                                       \
    } while (0)

// An operation given no output still runs all its steps; a NULL output
// would be stored through, so only the store into it is left out.
static void put32(uint32_t *out, uint32_t value)
{
    if (out != nullptr)
        *out = value;
}

static void put8(uint8_t *out, uint8_t value)
{
    if (out != nullptr)
        *out = value;
}

// A failed enable is passed on: returning 0 for it would report the failed
// switch as success.
static int lc898123_cfg_ois(ois_dev_t *ois, int type)
{
    CHECK_OIS(ois);
    ISP_LOGI(LC898123_TAG, "enter lc898123_cfg_ois type = %d\n", type);
    switch (type) {
    case 0:
        return lc898123_enable(ois, 1);
    case 1:
        return lc898123_enable(ois, 0);
    // These types are accepted without any command to the controller; 3, 4 and other unlisted
    // values end in -1.
    case 2:
    case 5:
    case 6:
        return 0;
    default:
        ISP_LOGE(LC898123_TAG, "ois cfg type error\n");
        return -1;
    }
}

static int lc898123_set_mmi_enable(ois_dev_t *ois)
{
    CHECK_OIS(ois);
    (void)wr32(ois, LC898123_CMD_MODE, 1);
    ISP_LOGI(LC898123_TAG, "lc898123_set_mmi_enable mmi enable = true\n");
    // Nothing in the driver sets this back to 0, so later switch-ons of all three objects take the
    // factory path.
    s_mmi_flag = 1;
    return 0;
}

static int lc898123_set_compensate_degree(ois_dev_t *ois, int mode)
{
    CHECK_OIS(ois);
    ISP_LOGI(LC898123_TAG, " enter lc898123_set_compensate_degree mode = %d\n", mode);
    // Indexed by mode - 1: mode 2 sends 5 and mode 4 sends 1. They are the same words
    // SetStillPreview forms as 2 * mode + 1. The range test must come before the lookup, since
    // mode 0 would index before the table.
    static const uint32_t words[4] = {3, 5, 7, 1};
    if (mode < 1 || mode > 4) {
        ISP_LOGE(LC898123_TAG, "set degree invalid\n");
        return -1;
    }
    (void)wr32(ois, LC898123_CMD_MODE, words[mode - 1]);
    return 0;
}

static int lc898123_ois_gyro_aging_enable(ois_dev_t *ois, int flag)
{
    CHECK_OIS(ois);
    // Only remembered here for the next lc898123_get_ois_check_result; mode word 1 is sent whether
    // the flag is zero or not.
    s_gyro_aging_flag = (uint32_t)flag;
    ISP_LOGI(LC898123_TAG, "ois_gyro_aging_enable switch to 1.5\n");
    (void)wr32(ois, LC898123_CMD_MODE, 1);
    return 0;
}

static int lc898123_get_mag_check_result(ois_dev_t *ois, uint32_t *otpcenX, uint32_t *otpcenY, uint32_t *srvoffX,
                                         uint32_t *srvoffY)
{
    CHECK_OIS(ois);
    // The words are read here and copied out; a word that fails to read
    // leaves what the output held (srvoffX: 0).
    uint32_t *out[4] = {otpcenX, otpcenY, srvoffX, srvoffY};
    static const uint16_t addr[4] = {0x0270, 0x02C0, 0x0278, 0x02C8};
    uint32_t w[4];
    for (int i = 0; i < 4; i++)
        w[i] = out[i] != nullptr ? *out[i] : 0;
    w[2] = 0;
    (void)wr32(ois, LC898123_CMD_SERVO, 0);
    (void)os_mdelay(300);
    // The reads must lie between servo word 0 with its 300 ms wait and servo word 3 below. 0x0278
    // and 0x02C8 are the words Accuracy takes as hall positions, so here they give the positions
    // with the servo off.
    for (int i = 0; i < 4; i++)
        (void)rd32(ois, addr[i], &w[i]);
    (void)wr32(ois, LC898123_CMD_SERVO, 3);
    ISP_LOGI(LC898123_TAG, "lc898123 otpcenX = %u otpcenY = %u srvoffX = %u srvoffY = %u\n", w[0], w[1], w[2],
             w[3]);
    for (int i = 0; i < 4; i++)
        put32(out[i], w[i]);
    return 0;
}

static int lc898123_get_fw_status(ois_dev_t *ois, uint32_t *status)
{
    CHECK_OIS(ois);
    cis_dev_t *cis = served_sensor(ois, __func__);
    if (cis == nullptr)
        return -22;
    uint32_t version = 0, ax = 0;
    int ret = rd32(ois, LC898123_VERSION, &version);
    ISP_LOGI(LC898123_TAG, "fw status :ois version = %x\n", version);
    (void)wr32(ois, LC898123_IO_ADDR, LC898123_IO_VARIANT);
    // The variant is fetched indirectly: the address goes to LC898123_IO_ADDR first, and
    // LC898123_IO_DATA then delivers the word. Swapping the two would read whatever address was
    // set before.
    int ret_ax = rd32(ois, LC898123_IO_DATA, &ax);
    ISP_LOGI(LC898123_TAG, "fw status :ax = %x\n", ax);
    // A version or variant that did not arrive decides nothing: a version
    // of 0 would report an update as due, a variant of 0 would report none,
    // both as answers. The status and the chosen image are left as they
    // were and the read's error is the result.
    ret = ret != 0 ? ret : ret_ax;
    if (ret != 0)
        return ret;
    // Sensor address and variant together pick the image slot; neither is enough alone. Address
    // 0x1A with variant 0xB6, for instance, gives slot 3.
    static const struct {
        uint16_t sensor_addr;
        uint32_t ax;
        const char *text;
        uint32_t slot;
    } choice[] = {{LG_SENSOR_ADDR, VARIANT_AXC, "lg axc", 0},
                  {LG_SENSOR_ADDR, VARIANT_AXD, "lg axd", 2},
                  {LITEON_SENSOR_ADDR, VARIANT_AXC, "liteon axc", 1},
                  {LITEON_SENSOR_ADDR, VARIANT_AXD, "liteon axd", 3}};
    for (const auto &c : choice) {
        if (c.sensor_addr != cis->i2c_c.addr || c.ax != ax)
            continue;
        ISP_LOGI(LC898123_TAG, "%s\n", c.text);
        // Kept in the object for later calls: lc898123_ois_fw_update refuses to run without it,
        // and lc898123_chosen_image follows it to the image.
        ois->fw_entry = &lc898123_fw_images[c.slot];
        uint32_t image = lc898123_image_version(lc898123_fw_images[c.slot]);
        // Only the low seven bits are compared: 0x0D against an image of 0x0E reports 1, an update
        // due, while 0x010D and 0x020D count as equal.
        put32(status, (version & 0x7Fu) < (image & 0x7Fu) ? 1 : 0);
        return 0;
    }
    // No match reports status 0 and leaves fw_entry as it was, so an earlier choice stays in
    // force.
    ISP_LOGI(LC898123_TAG, "invalid device\n");
    put32(status, 0);
    return 0;
}

// Takes the choice from oisdev, not from an object passed in, and returns null while there is no
// such object or no chosen image; callers have to handle that.
const uint8_t *lc898123_chosen_image(void)
{
    return oisdev != nullptr && oisdev->fw_entry != nullptr ? *oisdev->fw_entry : nullptr;
}

static int lc898123_ois_fw_update(ois_dev_t *ois, uint32_t *status)
{
    CHECK_OIS(ois);
    // Without a chosen image there is nothing to program; the flash is not
    // touched.
    if (ois->fw_entry == nullptr) {
        ISP_LOGE(LC898123_TAG, "ois fw update: no firmware image chosen, get_fw_status first\n");
        // Status 4 tells the caller that no image was chosen. The function itself still returns 0,
        // as it does after a flash error, so the outcome has to be read from the status.
        put32(status, 4);
        return 0;
    }
    (void)os_mdelay(100);
    // Only result 1 is tried again: a second run after 350 ms and a third after 500 ms. Results 1,
    // 1, 0 end in status 0, whereas a first result of 3 is reported at once.
    int err = FlashUpdate();
    if (err == 0) {
        ISP_LOGI(LC898123_TAG, "ois fw update OK!\n");
    } else if (err == 1) {
        (void)os_mdelay(350);
        err = FlashUpdate();
        if (err == 0) {
            ISP_LOGE(LC898123_TAG, "ois fw re_update ok\n");
        } else {
            ISP_LOGE(LC898123_TAG, "ois fw re_update error\n");
            if (err == 1) {
                (void)os_mdelay(500);
                err = FlashUpdate();
                ISP_LOGI(LC898123_TAG, "ois fw third_update err = %d\n", err);
            }
        }
    } else {
        ISP_LOGE(LC898123_TAG, "ois_fw update error err = %d\n", err);
    }
    put32(status, (uint32_t)err);
    return 0;
}

static int lc898123_get_vibrate_status(ois_dev_t *ois, uint32_t *status)
{
    CHECK_OIS(ois);
    uint32_t vib = 0;
    // A status that did not arrive is not handed out as a status of 0 (no
    // vibration): the output is left as it was and the read's error is the
    // result, once detection is armed as on any call.
    int ret = rd32(ois, LC898123_CMD_VIB_STATUS, &vib);
    if (ret == 0)
        put32(status, vib);
    // Arming writes 1 and reads the word back into the flag, so a read-back of 0 leads to another
    // attempt on the next call.
    if (s_vib_detect_flag == 0) {
        (void)wr32(ois, LC898123_CMD_VIB_DETECT, 1);
        (void)rd32(ois, LC898123_CMD_VIB_DETECT, &s_vib_detect_flag);
    }
    // Tests the local word, which starts at 0, and not the output, which may be null. A status of
    // 0x1000 switches the servo off, 0x0FFF does not.
    if (vib & VIB_DETECTED) {
        ISP_LOGE(LC898123_TAG, "srv off enable\n");
        (void)wr32(ois, LC898123_CMD_SERVO, 0);
    }
    return ret;
}

static int lc898123_get_ois_check_result(ois_dev_t *ois, uint8_t *ack)
{
    CHECK_OIS(ois);
    ISP_LOGI(LC898123_TAG, "lc898123_get_ois_check_result ack\n");
    put8(ack, 0);
    (void)wr32(ois, LC898123_CMD_PAN_TILT, 0);
    (void)os_mdelay(10);
    (void)wr32(ois, LC898123_CMD_SERVO, 3);
    (void)os_mdelay(10);
    (void)wr32(ois, LC898123_CMD_VIB_DETECT, 0);
    (void)os_mdelay(10);
    if (s_gyro_aging_flag == 0) {
        uint8_t rethea = RunHea();
        uint8_t retgea = RunGea();
        if (rethea == 2 && retgea == 2) {
            put8(ack, 2);
        } else {
            // RunHea's failure bits 2 and 3 move up to bits 6 and 7, and RunGea's bits 2 to 5
            // stay; the mask drops the 2 both always carry. An X failure of 6 with a gyro result
            // of 0x0A gives 0x40 | 0x08 = 0x48.
            put8(ack, (uint8_t)(((rethea << 4) & 0xC0) | (retgea & 0xFC)));
            ISP_LOGI(LC898123_TAG, "retgea = %d rethea = %d\n", retgea, rethea);
        }
        return 0;
    }
    uint8_t retgea2 = RunGea2();
    uint8_t retgea = RunGea();
    // In aging mode a clean RunGea gives 0, not the 2 of the normal path. RunGea2 does not enter
    // the answer; its failure is posted as a monitor bit below.
    put8(ack, (uint8_t)(retgea & 0xFC));
    ISP_LOGI(LC898123_TAG, "retgea = %d rethea = %d\n", retgea, 0);
    if (retgea2 != 2) {
        ISP_LOGE(LC898123_TAG, "retgea2 = %d\n", retgea2);
        set_err(ois, LC898123_ERR_GYRO_AGING);
    }
    return 0;
}

// File-local: the LC898122 code has a routine of the same name.
static void HallCheck(ois_dev_t *ois)
{
    uint16_t ng = lc898123_hall_check_report(__func__);
    if (ng == 0)
        return;
    // The high byte counts bad X points and the low byte bad Y points. 0x0402 raises the error bit
    // because X has 4; 0x0303 raises none, but its points are still dumped.
    if ((ng >> 8) > 3 || (ng & 0xFFu) > 3)
        set_err(ois, LC898123_ERR_HALL);
    lc898123_hall_check_dump(__func__);
}

// Accuracy drives the target words itself, so stabilisation is switched off and the servo on
// before the check, with 50 ms to settle. The switch-off goes through lc898123_enable and
// therefore lowers active vibrate counts by one. An answer of 1 means that the run finished; bad
// halls show up in the monitor bits.
static int lc898123_get_ois_aging_result(ois_dev_t *ois, uint8_t *ack)
{
    CHECK_OIS(ois);
    put8(ack, 0);
    (void)lc898123_enable(ois, 0);
    (void)wr32(ois, LC898123_CMD_SERVO, 3);
    (void)os_mdelay(50);
    HallCheck(ois);
    (void)lc898123_enable(ois, 1);
    put8(ack, 1);
    return 0;
}

static int lc898123_get_monitor_result(ois_dev_t *ois, uint32_t *bits)
{
    CHECK_OIS(ois);
    return ois_common_get_monitor_result(ois, bits);
}

static int lc898123_set_monitor_result(ois_dev_t *ois, uint32_t bits)
{
    CHECK_OIS(ois);
    return ois_common_set_monitor_result(ois, bits);
}

// ---- objects -----------------------------------------------------------------------------------------

static const hw_dev_ops s_lc898123_hw_ops = {
    .open = lc898123_open, .release = lc898123_release, .dump = lc898123_dump};

static const ois_ops_t s_lc898123_ops = {
    .cfg_ois = lc898123_cfg_ois,
    .get_mag_check_result = lc898123_get_mag_check_result,
    .get_fw_status = lc898123_get_fw_status,
    .ois_fw_update = lc898123_ois_fw_update,
    .get_vibrate_status = lc898123_get_vibrate_status,
    .ois_gyro_aging_enable = lc898123_ois_gyro_aging_enable,
    .get_ois_check_result = lc898123_get_ois_check_result,
    .get_ois_aging_result = lc898123_get_ois_aging_result,
    .get_monitor_result = lc898123_get_monitor_result,
    .set_monitor_result = lc898123_set_monitor_result,
    .set_mmi_enable = lc898123_set_mmi_enable,
    .set_compensate_degree = lc898123_set_compensate_degree,
    .gyro_offset_calib = nullptr,
    .hall_calib = nullptr,
    .set_gyro_gain = nullptr,
    .hall_check = nullptr,
};

#define LC898123_OBJECT(sensor)                                                                    \
    {                                                                                              \
        .i2c_c = {.dev = {.refcount = 0, .id = OIS_DEV_ID, .name = "", .ops = &s_lc898123_hw_ops, \
                          .node = {nullptr, nullptr}, .mutex = nullptr},                           \
                  .addr = 0x3E, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST_PLUS,      \
                  .adapter = nullptr},                                                             \
        .name = "LC898123AXD", .sensor_name = (sensor), .ops = &s_lc898123_ops,                  \
        .node = {nullptr, nullptr}, .err_bits = 0, .fw_entry = nullptr,                           \
    }

// The sensor name is the only difference between the objects, and it decides which sensor
// served_sensor finds.
static ois_dev_t s_lc898123_objs[] = {
    LC898123_OBJECT("IMX298"),
    LC898123_OBJECT("IMX286DUAL_PIM_LITEON"),
    LC898123_OBJECT("IMX286DUAL_PIM_SUNNY"),
};
#define LC898123_OBJECTS (sizeof(s_lc898123_objs) / sizeof(s_lc898123_objs[0]))

static int lc898123_module_init(void)
{
    // A failed registration does not stop the others. The codes are OR-ed, so nonzero means at
    // least one failed, but mixed codes may match neither: -22 | -1 is -1.
    int ret = 0;
    for (uint32_t i = 0; i < LC898123_OBJECTS; i++)
        ret |= ois_dev_register(&s_lc898123_objs[i], 0);
    return ret;
}

static void lc898123_module_exit(void)
{
    for (uint32_t i = 0; i < LC898123_OBJECTS; i++)
        ois_dev_unregister(&s_lc898123_objs[i]);
}

device_initcall_order(DEVICE_ORDER_OIS_CONTROLLER, lc898123_module_init, lc898123_module_exit);
