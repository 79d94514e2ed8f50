// OIS (optical image stabilisation) controller layer: the registry of the
// controller objects, one list per I2C bus index, their acquisition through
// the device core, the calls over each driver's operation table, the register
// access of several widths the drivers share, and the porting layer through
// which the controller routines reach the controller acquired last (`oisdev`).
#pragma once
#include <cstdint>

#include "drivers/i2c.h"
#include "rtos/krx_list.h"

// Every OIS object carries this device id (the id table has no row for it);
// the bus index is the id minus OIS_DEV_ID, so every object sits on bus 0.
#define OIS_DEV_ID 76u

// err_bits set by the layer's 32-bit access.
#define OIS_ERR_READ 0x400u
#define OIS_ERR_WRITE 0x800u

struct ois_dev_t;

struct ois_ops_t {
    int (*cfg_ois)(ois_dev_t *ois, int mode);
    int (*get_mag_check_result)(ois_dev_t *ois, uint32_t *otpcenX, uint32_t *otpcenY, uint32_t *srvoffX,
                                uint32_t *srvoffY);
    int (*get_fw_status)(ois_dev_t *ois, uint32_t *status);   // 1: an update is due
    int (*ois_fw_update)(ois_dev_t *ois, uint32_t *status);
    int (*get_vibrate_status)(ois_dev_t *ois, uint32_t *status);
    int (*ois_gyro_aging_enable)(ois_dev_t *ois, int flag);
    int (*get_ois_check_result)(ois_dev_t *ois, uint8_t *ack);
    int (*get_ois_aging_result)(ois_dev_t *ois, uint8_t *ack);
    int (*get_monitor_result)(ois_dev_t *ois, uint32_t *bits);
    int (*set_monitor_result)(ois_dev_t *ois, uint32_t bits);
    int (*set_mmi_enable)(ois_dev_t *ois);
    int (*set_compensate_degree)(ois_dev_t *ois, int mode);
    // No driver fills 12-15; their arguments are the sensor pass-throughs'.
    int (*gyro_offset_calib)(ois_dev_t *ois, int32_t *gyro_offset_x, int32_t *gyro_offset_y);
    int (*hall_calib)(ois_dev_t *ois, void *hall_calib_data);   // OIS_HALL_CALIB_SIZE bytes
    int (*set_gyro_gain)(ois_dev_t *ois, float gain_x, float gain_y);
    int (*hall_check)(ois_dev_t *ois, uint8_t *ack);
};

#define OIS_HALL_CALIB_SIZE 92u

struct ois_dev_t {
    i2c_client_t i2c_c;   // first: object, client and device head share one address
    const char *name;
    const char *sensor_name;
    const ois_ops_t *ops;
    list_node node;
    uint32_t err_bits;
    // Slot of the driver's table of firmware images (driver-private; NULL
    // until an image is chosen).
    const uint8_t *const *fw_entry;
};
static_assert(sizeof(ois_dev_t) == 48 + 6 * sizeof(void *), "OIS object size");

// The call form of other modules: the slot's result, or -38 when the object,
// its table or the slot is missing.
#define ois_dev_call(ois, op, ...)                                                    \
    (((ois) != nullptr && (ois)->ops != nullptr && (ois)->ops->op != nullptr)         \
         ? (ois)->ops->op((ois), ##__VA_ARGS__)                                       \
         : -38)

// The device acquired last (set before the first reference is taken, so the
// driver's open already reaches it); NULL after ois_put.
extern ois_dev_t *oisdev;

int ois_dev_register(ois_dev_t *ois, uint32_t i2c_idx);
void ois_dev_unregister(ois_dev_t *ois);
ois_dev_t *ois_query(const char *name, uint32_t i2c_idx);
// 0, -22 for NULL, -19 when the bus or the client cannot be taken (oisdev
// then keeps its previous value), or the error of a failed undoing unregister.
int ois_get(ois_dev_t *ois);
void ois_put(ois_dev_t *ois);

// Wrappers: -19 for a NULL device, -38 for a missing table or slot, else the
// slot's result; failures are logged with the call's text.
int ois_set_mode(ois_dev_t *ois, int mode);
int ois_get_mag_result(ois_dev_t *ois, uint32_t *otpcenX, uint32_t *otpcenY, uint32_t *srvoffX, uint32_t *srvoffY);
int ois_get_fw_status(ois_dev_t *ois, uint32_t *status);
int ois_fw_update(ois_dev_t *ois, uint32_t *status);
int ois_get_vibrate_status(ois_dev_t *ois, uint32_t *status);
int ois_aging_gyro_enable(ois_dev_t *ois, int flag);
int ois_get_check_result(ois_dev_t *ois, uint8_t *ack);
int ois_get_aging_result(ois_dev_t *ois, uint8_t *ack);
int ois_set_mmi_enable(ois_dev_t *ois);
int ois_set_compensate_degree(ois_dev_t *ois, int mode);
int ois_gyro_offset_calib(ois_dev_t *ois, int32_t *gyro_offset_x, int32_t *gyro_offset_y);
int ois_hall_calib(ois_dev_t *ois, void *hall_calib_data);
int ois_set_gyro_gain(ois_dev_t *ois, float gain_x, float gain_y);
int ois_hall_check(ois_dev_t *ois, uint8_t *ack);

// Register access: 0, the transfer's error, or -1 for a NULL device or a
// client without adapter (nothing sent). A failed read leaves the value
// untouched. Multi-byte addresses and data go high byte first.
int ois_i2c_write_reg(ois_dev_t *ois, uint8_t reg, uint8_t value);
int ois_i2c_read_reg(ois_dev_t *ois, uint8_t reg, uint8_t *value);
int ois_i2c_read_reg_16bit_data(ois_dev_t *ois, uint8_t reg, uint16_t *value);
int ois_i2c_write_reg_16bit_data(ois_dev_t *ois, uint8_t reg, uint16_t value);
// These two OR OIS_ERR_READ / OIS_ERR_WRITE in through slot 9 on a failure.
int ois_i2c_read_reg_32bit_data(ois_dev_t *ois, uint16_t reg, uint32_t *value);
int ois_i2c_write_reg_32bit_data(ois_dev_t *ois, uint16_t reg, uint32_t value);
// The same frames without error bits.
int ois_i2c_read_reg_32bit_l_data(ois_dev_t *ois, uint16_t reg, uint32_t *value);
int ois_i2c_write_reg_32bit_l_data(ois_dev_t *ois, uint16_t reg, uint32_t value);
// One write message of `len` bytes as they are (the address is in the data).
int ois_i2c_batch_write_data(ois_dev_t *ois, const uint8_t *data, uint16_t len);

// What every driver shares: slots 8 and 9, and the object of a device head.
int ois_common_get_monitor_result(ois_dev_t *ois, uint32_t *bits);
int ois_common_set_monitor_result(ois_dev_t *ois, uint32_t bits);
ois_dev_t *to_ois_dev(hw_dev *d);

// Porting layer of the controller routines, on `oisdev`; results as the
// access functions above (-1 while no device is acquired).
int RamRead32A(uint16_t addr, uint32_t *data);
int RamWrite32A(uint16_t addr, uint32_t data);
// Nothing is sent for a NULL buffer or a length of 0 (result 0).
int CntWrt(const uint8_t *data, uint16_t len);
// Does nothing: no routine of this system reads a continuous block.
void CntRd(uint32_t addr, uint8_t *data, uint16_t len);
void WitTim(uint16_t ms);

int module_init_ois(void);
void module_exit_ois(void);
