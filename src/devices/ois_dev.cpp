// OIS controller layer.
#include "devices/ois_dev.h"

#include <cstddef>

#include "devices/dev_registry.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Keeps the registered OIS objects in per-bus lists, finds them by name, and routes calls to each
// driver's operation table. A caller looks an object up with ois_query, takes it with ois_get,
// uses the wrappers, and returns it with ois_put. Drivers use the register functions, which pack
// high-byte-first frames and send them through the object's I2C client. RamRead32A, RamWrite32A
// and CntWrt take no device argument and act on oisdev, which ois_get sets and ois_put clears. The
// mutex from module_init_ois must exist before an object is registered or looked up.
#define OIS_TAG "OIS"

// One pointer serves the whole layer, so acquiring a second controller redirects the porting
// routines to that one.
ois_dev_t *oisdev = nullptr;

static os_mutex_t g_ois_mutex = nullptr;
static list_node s_ois_lists[DEV_I2C_BUSES];

// The registry gets the address of the mutex handle, not its value, because the handle is still
// null when this constant is built and is filled in by module_init_ois. The offsets let code that
// knows nothing of ois_dev_t reach the list node and the name inside an object.
static const dev_registry_t s_ois_registry = {
    .tag = OIS_TAG,
    .lock_text = "os_mutex_lock(g_ois_mutex)",
    .unlock_text = "os_mutex_unlock(g_ois_mutex)",
    .mutex = &g_ois_mutex,
    .heads = s_ois_lists,
    .node_offset = offsetof(ois_dev_t, node),
    .name_offset = offsetof(ois_dev_t, name),
};

// The device being acquired becomes current before its first reference, so
// that the driver's open already talks to it; it stays current when that get
// fails.
static void ois_make_current(i2c_client_t *client)
{
    // The cast holds only while i2c_c stays the first member of ois_dev_t; moving it would make
    // oisdev point into the middle of an object.
    oisdev = reinterpret_cast<ois_dev_t *>(client);
}

static const dev_acquire_texts_t s_ois_acquire = {
    .tag = OIS_TAG,
    .unregister_text = "i2c_client_unregister(&ois->i2c_c)",
    .before_get = ois_make_current,
};

// The cast checks nothing, so d must be the head of an OIS object; another device type would be
// read with the wrong layout.
ois_dev_t *to_ois_dev(hw_dev *d)
{
    return reinterpret_cast<ois_dev_t *>(d);
}

// Links the object's own node into the list, without a copy, so the object must outlive its
// registration. The index check keeps the list head inside s_ois_lists, whose last valid index is
// DEV_I2C_BUSES - 1.
int ois_dev_register(ois_dev_t *ois, uint32_t i2c_idx)
{
    if (ois == nullptr) {
        ISP_LOGE(OIS_TAG, "ois dev register param invalid\n");
        return -1;
    }
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(OIS_TAG, "invalid i2c_idx\n");
        return -1;
    }
    dev_registry_add(&s_ois_registry, &ois->node, i2c_idx, __func__);
    return 0;
}

void ois_dev_unregister(ois_dev_t *ois)
{
    // A NULL object: its links would be read and poisoned through NULL.
    if (ois == nullptr) {
        return;
    }
    dev_registry_del(&s_ois_registry, &ois->node, __func__);
}

// Only looks the object up; no reference is taken here, so the caller still needs ois_get before
// using the controller. A miss returns null and, unlike a hit, logs nothing in this function.
ois_dev_t *ois_query(const char *name, uint32_t i2c_idx)
{
    if (name == nullptr) {
        ISP_LOGE(OIS_TAG, "ois query param invalid\n");
        return nullptr;
    }
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(OIS_TAG, "invalid i2c_idx\n");
        return nullptr;
    }
    ois_dev_t *ois = static_cast<ois_dev_t *>(dev_registry_find(&s_ois_registry, name, i2c_idx, i2c_idx, __func__));
    if (ois != nullptr) {
        ISP_LOGI(OIS_TAG, "ois_query succeed.\n");
    }
    return ois;
}

int ois_get(ois_dev_t *ois)
{
    if (ois == nullptr) {
        ISP_LOGE(OIS_TAG, "ois get param invalid\n");
        return -22;
    }
    // The bus index is derived from the device id: an id of 76 gives 76 - 76 = 0, the first bus.
    return dev_client_acquire(&s_ois_acquire, &ois->i2c_c, ois->i2c_c.dev.id - OIS_DEV_ID, __func__);
}

void ois_put(ois_dev_t *ois)
{
    if (ois == nullptr) {
        ISP_LOGE(OIS_TAG, "ois put param invalid\n");
        return;
    }
    dev_client_release(&s_ois_acquire, &ois->i2c_c, __func__);
    // Cleared after the release, so oisdev is not reset while the release is still running. From
    // here on the porting routines see a null device and get -1 until the next ois_get.
    oisdev = nullptr;
}

// ---- wrappers over the table ------------------------------------------------------------------

#define OIS_CALL(ois, slot, text, ...)                                                    \
    do {                                                                                  \
        int ret_;                                                                         \
        if ((ois) == nullptr) {                                                           \
            ret_ = -19;                                                                   \
        } else if ((ois)->ops == nullptr || (ois)->ops->slot == nullptr) {                \
            ret_ = -38;                                                                   \
        } else {                                                                          \
            ret_ = (ois)->ops->slot((ois), ##__VA_ARGS__);                                \
        }                                                                                 \
        if (ret_ != 0) {                                                                  \
            ISP_LOG_FAILED(OIS_TAG, text);                                                \
        }                                                                                 \
        return ret_;                                                                      \
    } while (0)

// OIS_CALL returns on each of its paths, so a statement placed after it would not run. The log
// line comes before the checks and therefore appears for a null device too.
int ois_set_mode(ois_dev_t *ois, int mode)
{
    ISP_LOGI(OIS_TAG, "ois set mode = %d\n", mode);
    OIS_CALL(ois, cfg_ois, "ois_dev_call(ois, cfg_ois, mode)", mode);
}

int ois_get_mag_result(ois_dev_t *ois, uint32_t *otpcenX, uint32_t *otpcenY, uint32_t *srvoffX, uint32_t *srvoffY)
{
    ISP_LOGI(OIS_TAG, "ois ois_get_mag_result\n");
    OIS_CALL(ois, get_mag_check_result,
             "ois_dev_call(ois, get_mag_check_result, otpcenX, otpcenY, srvoffX, srvoffY)", otpcenX, otpcenY,
             srvoffX, srvoffY);
}

int ois_get_fw_status(ois_dev_t *ois, uint32_t *status)
{
    ISP_LOGI(OIS_TAG, "ois get fw status\n");
    OIS_CALL(ois, get_fw_status, "ois_dev_call(ois, get_fw_status, status)", status);
}

int ois_fw_update(ois_dev_t *ois, uint32_t *status)
{
    ISP_LOGI(OIS_TAG, "ois fw update\n");
    OIS_CALL(ois, ois_fw_update, "ois_dev_call(ois, ois_fw_update, status)", status);
}

// The one wrapper that logs nothing before the call; only a failure leaves a line.
int ois_get_vibrate_status(ois_dev_t *ois, uint32_t *status)
{
    OIS_CALL(ois, get_vibrate_status, "ois_dev_call(ois, get_vibrate_status, status)", status);
}

int ois_aging_gyro_enable(ois_dev_t *ois, int flag)
{
    ISP_LOGI(OIS_TAG, "ois ois_gyro_result\n");
    OIS_CALL(ois, ois_gyro_aging_enable, "ois_dev_call(ois, ois_gyro_aging_enable, flag)", flag);
}

// A nonzero slot result is logged as a failed call, so a driver should deliver its check outcome
// through ack. The pointer is passed on unchecked.
int ois_get_check_result(ois_dev_t *ois, uint8_t *ack)
{
    ISP_LOGI(OIS_TAG, "ois ois_get_check_result\n");
    OIS_CALL(ois, get_ois_check_result, "ois_dev_call(ois, get_ois_check_result, ack)", ack);
}

int ois_get_aging_result(ois_dev_t *ois, uint8_t *ack)
{
    ISP_LOGI(OIS_TAG, "ois ois_get_aging_result\n");
    OIS_CALL(ois, get_ois_aging_result, "ois_dev_call(ois, get_ois_aging_result, ack)", ack);
}

// With no argument after the text, the ## in OIS_CALL drops the comma before the empty list, and
// the slot is called with ois alone.
int ois_set_mmi_enable(ois_dev_t *ois)
{
    ISP_LOGI(OIS_TAG, "ois set mmi enable\n");
    OIS_CALL(ois, set_mmi_enable, "ois_dev_call(ois, set_mmi_enable)");
}

int ois_set_compensate_degree(ois_dev_t *ois, int mode)
{
    ISP_LOGI(OIS_TAG, "ois set compensate degree = %d\n", mode);
    OIS_CALL(ois, set_compensate_degree, "ois_dev_call(ois, set_compensate_degree, mode)", mode);
}

// While a driver leaves this slot empty, the result is -38 for an existing object and neither
// offset is written. The same holds for the three wrappers below and their data.
int ois_gyro_offset_calib(ois_dev_t *ois, int32_t *gyro_offset_x, int32_t *gyro_offset_y)
{
    ISP_LOGI(OIS_TAG, "ois gyro offset calibration\n");
    OIS_CALL(ois, gyro_offset_calib, "ois_dev_call(ois, gyro_offset_calib, gyro_offset_x, gyro_offset_y)",
             gyro_offset_x, gyro_offset_y);
}

int ois_hall_calib(ois_dev_t *ois, void *hall_calib_data)
{
    ISP_LOGI(OIS_TAG, "ois hall calib\n");
    OIS_CALL(ois, hall_calib, "ois_dev_call(ois, hall_calib, hall_calib_data)", hall_calib_data);
}

// The macro is variadic but the slot is a typed function pointer, so both gains arrive as float
// and are not promoted to double.
int ois_set_gyro_gain(ois_dev_t *ois, float gain_x, float gain_y)
{
    ISP_LOGI(OIS_TAG, "set gyro gain\n");
    OIS_CALL(ois, set_gyro_gain, "ois_dev_call(ois, set_gyro_gain, gain_x, gain_y)", gain_x, gain_y);
}

int ois_hall_check(ois_dev_t *ois, uint8_t *ack)
{
    ISP_LOGI(OIS_TAG, "hall check\n");
    OIS_CALL(ois, hall_check, "ois_dev_call(ois, hall_check, ack)", ack);
}

// ---- register access -------------------------------------------------------------------------

static i2c_client_t *ois_client(ois_dev_t *ois)
{
    // Passes a null object on as a null client; taking the member's address from a null object
    // would be undefined.
    return ois != nullptr ? &ois->i2c_c : nullptr;
}

// Also serves as the null check for the frame functions, which read the client's fields right
// after it.
static bool ois_has_adapter(const ois_dev_t *ois)
{
    return ois != nullptr && ois->i2c_c.adapter != nullptr;
}

// Keeps the ten-bit address flag and drops the client's other flags, which do not belong in a
// message. The object must not be null; callers test the adapter first.
static uint16_t ois_msg_flags(const ois_dev_t *ois)
{
    return (uint16_t)(ois->i2c_c.flags & I2C_CLIENT_TEN);
}

// Reports through the driver's slot instead of writing err_bits directly, so a driver without
// set_monitor_result simply records nothing.
static void ois_note_error(ois_dev_t *ois, uint32_t bit)
{
    if (ois->ops != nullptr && ois->ops->set_monitor_result != nullptr) {
        (void)ois->ops->set_monitor_result(ois, bit);
    }
}

// Address write, then a read of `len` bytes, in one transfer. The frames
// log under the register function that sends them, `func`.
static int ois_read_frame(ois_dev_t *ois, uint8_t *addr, uint16_t alen, uint8_t *data, uint16_t len, const char *func)
{
    if (!ois_has_adapter(ois)) {
        DEV_LOGE_AT(OIS_TAG, func, "client adapter doesn't exist\n");
        return -1;
    }
    // Both messages go out in one i2c_xfer call, so the address write and the read that depends on
    // it stay together. Splitting them into two transfers could let another one move the device's
    // register pointer in between.
    i2c_msg_t msgs[2] = {
        {.addr = ois->i2c_c.addr, .flags = ois_msg_flags(ois), .len = alen, .reserved = 0, .buf = addr},
        {.addr = ois->i2c_c.addr, .flags = (uint16_t)(ois_msg_flags(ois) | I2C_M_RD), .len = len, .reserved = 0,
         .buf = data},
    };
    int ret = i2c_xfer(ois->i2c_c.adapter, msgs, 2, 0, ois->i2c_c.speed_cfg);
    if (ret != 0) {
        DEV_LOGE_AT(OIS_TAG, func, "read reg fail\n");
    }
    return ret;
}

static int ois_write_frame(ois_dev_t *ois, const uint8_t *data, uint16_t len, const char *func)
{
    if (!ois_has_adapter(ois)) {
        DEV_LOGE_AT(OIS_TAG, func, "adapter error\n");
        return -1;
    }
    // The const_cast is needed because i2c_msg_t has one buffer pointer for both directions.
    // Without I2C_M_RD in the flags this message is a write, so the caller's data is only read.
    i2c_msg_t msg = {.addr = ois->i2c_c.addr, .flags = ois_msg_flags(ois), .len = len, .reserved = 0,
                     .buf = const_cast<uint8_t *>(data)};
    int ret = i2c_xfer(ois->i2c_c.adapter, &msg, 1, 0, ois->i2c_c.speed_cfg);
    if (ret != 0) {
        DEV_LOGE_AT(OIS_TAG, func, "write reg fail\n");
    }
    return ret;
}

// Single-byte access goes through the bus helper, not the frame functions, and a failure is logged
// without touching the error bits.
int ois_i2c_write_reg(ois_dev_t *ois, uint8_t reg, uint8_t value)
{
    int ret = i2c_write_8bit_reg(ois_client(ois), reg, value);
    if (ret != 0) {
        ISP_LOG_FAILED(OIS_TAG, "i2c_write_8bit_reg(client, reg, value)");
    }
    return ret;
}

int ois_i2c_read_reg(ois_dev_t *ois, uint8_t reg, uint8_t *value)
{
    int ret = i2c_read_8bit_reg(ois_client(ois), reg, value);
    if (ret != 0) {
        ISP_LOG_FAILED(OIS_TAG, "i2c_read_8bit_reg(client, reg, value)");
    }
    return ret;
}

// Sends a one-byte register address and joins the two bytes read: 0x12 then 0x34 gives 0x1234.
// Failures are not recorded in the error bits.
int ois_i2c_read_reg_16bit_data(ois_dev_t *ois, uint8_t reg, uint16_t *value)
{
    uint8_t addr = reg;
    uint8_t d[2] = {0, 0};
    int ret = ois_read_frame(ois, &addr, 1, d, 2, __func__);
    // A NULL value would be stored through.
    if (ret == 0 && value != nullptr) {
        *value = (uint16_t)(d[0] << 8 | d[1]);
    }
    return ret;
}

int ois_i2c_write_reg_16bit_data(ois_dev_t *ois, uint8_t reg, uint16_t value)
{
    // Register and value share one message: reg 0x05 with value 0x1234 is sent as 05 12 34.
    uint8_t b[3] = {reg, (uint8_t)(value >> 8), (uint8_t)value};
    return ois_write_frame(ois, b, 3, __func__);
}

// Common body of the two 32-bit reads. note selects whether a failure is recorded, and func is the
// public function's name, so the log shows which one was called. Register 0x1234 is sent as 12 34.
// The casts to uint32_t matter: without them d[0] << 24 would be computed as a signed int and a
// first byte of 0x80 or more would reach the sign bit.
static int ois_read32(ois_dev_t *ois, uint16_t reg, uint32_t *value, bool note, const char *func)
{
    uint8_t addr[2] = {(uint8_t)(reg >> 8), (uint8_t)reg};
    uint8_t d[4] = {0, 0, 0, 0};
    int ret = ois_read_frame(ois, addr, 2, d, 4, func);
    if (ret != 0) {
        // The adapter test also rejects a null object, which ois_note_error would dereference. A
        // read that never reached the bus is therefore returned as -1 but not recorded as a
        // transfer error.
        if (note && ois_has_adapter(ois)) {
            ois_note_error(ois, OIS_ERR_READ);
        }
        return ret;
    }
    // A NULL value would be stored through.
    if (value != nullptr) {
        *value = (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
    }
    return 0;
}

static int ois_write32(ois_dev_t *ois, uint16_t reg, uint32_t value, bool note, const char *func)
{
    // Address and value form one six-byte message: register 0x1234 with value 0x89ABCDEF becomes
    // 12 34 89 AB CD EF.
    uint8_t b[6] = {(uint8_t)(reg >> 8), (uint8_t)reg, (uint8_t)(value >> 24), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 8), (uint8_t)value};
    int ret = ois_write_frame(ois, b, 6, func);
    // As in the read, only a transfer that was attempted is recorded, and a null object never
    // reaches ois_note_error.
    if (ret != 0 && note && ois_has_adapter(ois)) {
        ois_note_error(ois, OIS_ERR_WRITE);
    }
    return ret;
}

int ois_i2c_read_reg_32bit_data(ois_dev_t *ois, uint16_t reg, uint32_t *value)
{
    return ois_read32(ois, reg, value, true, __func__);
}

int ois_i2c_write_reg_32bit_data(ois_dev_t *ois, uint16_t reg, uint32_t value)
{
    return ois_write32(ois, reg, value, true, __func__);
}

int ois_i2c_read_reg_32bit_l_data(ois_dev_t *ois, uint16_t reg, uint32_t *value)
{
    return ois_read32(ois, reg, value, false, __func__);
}

int ois_i2c_write_reg_32bit_l_data(ois_dev_t *ois, uint16_t reg, uint32_t value)
{
    return ois_write32(ois, reg, value, false, __func__);
}

int ois_i2c_batch_write_data(ois_dev_t *ois, const uint8_t *data, uint16_t len)
{
    return ois_write_frame(ois, data, len, __func__);
}

// ---- what the drivers share -------------------------------------------------------------------

int ois_common_get_monitor_result(ois_dev_t *ois, uint32_t *bits)
{
    // A missing device or word would be read or written through NULL.
    if (ois == nullptr || bits == nullptr) {
        return -22;
    }
    *bits |= ois->err_bits;
    // Clearing after the hand-over means each error is reported once. The bits are ORed into the
    // caller's word, so with 0x1 already there and 0x400 pending it ends as 0x401, and one word
    // can gather several devices.
    ois->err_bits = 0;
    return 0;
}

int ois_common_set_monitor_result(ois_dev_t *ois, uint32_t bits)
{
    // A missing device would be written through NULL.
    if (ois == nullptr) {
        return -22;
    }
    // Bits accumulate until ois_common_get_monitor_result takes them; a read error followed by a
    // write error leaves 0x400 | 0x800 = 0xC00.
    ois->err_bits |= bits;
    return 0;
}

// ---- porting layer of the controller routines --------------------------------------------------

int RamRead32A(uint16_t addr, uint32_t *data)
{
    // Uses the variant without error bits, so a caller has to look at the result to learn of a
    // failure.
    return ois_i2c_read_reg_32bit_l_data(oisdev, addr, data);
}

int RamWrite32A(uint16_t addr, uint32_t data)
{
    return ois_i2c_write_reg_32bit_l_data(oisdev, addr, data);
}

int CntWrt(const uint8_t *data, uint16_t len)
{
    // Tested before oisdev is used, so an empty write succeeds even while no controller is
    // acquired.
    if (data == nullptr || len == 0) {
        return 0;
    }
    return ois_i2c_batch_write_data(oisdev, data, len);
}

void CntRd(uint32_t addr, uint8_t *data, uint16_t len)
{
    (void)addr;
    (void)data;
    (void)len;
}

void WitTim(uint16_t ms)
{
    (void)os_mdelay(ms);
}

// ---- module ---------------------------------------------------------------------------------

int module_init_ois(void)
{
    // A second call keeps the existing mutex; creating another would replace a handle the registry
    // may already be using.
    if (g_ois_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_ois_mutex);
}

void module_exit_ois(void)
{
    if (g_ois_mutex != nullptr && os_mutex_destroy(g_ois_mutex) != 0) {
        ISP_LOG_FAILED(OIS_TAG, "os_mutex_destroy(g_ois_mutex)");
    }
    // Reset even when the destroy failed, so that a later module_init_ois creates a new mutex
    // instead of returning early.
    g_ois_mutex = nullptr;
}

// Runs at the postcore level because drivers can register their objects only once the mutex
// exists.
postcore_initcall_order(POSTCORE_ORDER_OIS, module_init_ois, module_exit_ois);
