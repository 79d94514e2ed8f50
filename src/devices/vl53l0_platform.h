// The VL53L0 API's platform port: every register access becomes single-byte
// transfers of the laser layer on the laser object that embeds the API's
// device record; multi-byte values are big-endian over consecutive indexes
// (wrapping at 256).
#pragma once
#include <cstdint>

#include "devices/vl53l0_api.h"

// Lower functions: 0 or the laser layer's error (any byte's, see the .cpp).
int32_t VL53L0_write_byte(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t data);
int32_t VL53L0_read_byte(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t *data);
int32_t VL53L0_write_word(VL53L0_DEV dev, uint8_t address, uint8_t index, uint16_t data);
int32_t VL53L0_read_word(VL53L0_DEV dev, uint8_t address, uint8_t index, uint16_t *data);
int32_t VL53L0_write_dword(VL53L0_DEV dev, uint8_t address, uint8_t index, uint32_t data);
int32_t VL53L0_read_dword(VL53L0_DEV dev, uint8_t address, uint8_t index, uint32_t *data);
int32_t VL53L0_write_multi(VL53L0_DEV dev, uint8_t address, uint8_t index, const uint8_t *buf, uint32_t count);
int32_t VL53L0_read_multi(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t *buf, uint32_t count);

// API platform functions: 0 or a negative status (-20 for a failed transfer).
#define VL53L0_MAX_I2C_XFER_SIZE 64u
VL53L0_Error VL53L0_WrByte(VL53L0_DEV dev, uint8_t index, uint8_t data);
VL53L0_Error VL53L0_WrWord(VL53L0_DEV dev, uint8_t index, uint16_t data);
VL53L0_Error VL53L0_WrDWord(VL53L0_DEV dev, uint8_t index, uint32_t data);
VL53L0_Error VL53L0_RdByte(VL53L0_DEV dev, uint8_t index, uint8_t *data);
VL53L0_Error VL53L0_RdWord(VL53L0_DEV dev, uint8_t index, uint16_t *data);
VL53L0_Error VL53L0_RdDWord(VL53L0_DEV dev, uint8_t index, uint32_t *data);
VL53L0_Error VL53L0_UpdateByte(VL53L0_DEV dev, uint8_t index, uint8_t and_mask, uint8_t or_value);
VL53L0_Error VL53L0_WriteMulti(VL53L0_DEV dev, uint8_t index, uint8_t *buf, uint32_t count);
VL53L0_Error VL53L0_ReadMulti(VL53L0_DEV dev, uint8_t index, uint8_t *buf, uint32_t count);
VL53L0_Error VL53L0_PollingDelay(VL53L0_DEV dev);
VL53L0_Error VL53L0_LockSequenceAccess(VL53L0_DEV dev);
VL53L0_Error VL53L0_UnlockSequenceAccess(VL53L0_DEV dev);
