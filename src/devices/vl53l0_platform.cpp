// VL53L0 platform port over the laser layer's single-byte register access.
#include "devices/vl53l0_platform.h"

#include "devices/laser_dev.h"

// Carries the VL53L0 API's register calls down to the laser layer in two tiers. The lower
// functions return raw results: word and dword calls go through the multi-byte loops, which end in
// the single-byte calls. Those recover the laser object from the API's device pointer, so dev must
// be the record embedded in a laser_dev_t. The upper functions pass dev->I2cDevAddr along and
// reduce the result to an API error code. The address is accepted but ignored, so the laser object
// alone decides the target.
static laser_dev_t *port_laser(VL53L0_DEV dev)
{
    return KRX_LIST_CONTAINER(dev, laser_dev_t, dev);
}

// A multi-byte access reports its last byte's status. Where the last byte
// went through, an earlier failed byte is reported instead: the half-written
// or half-read value would be reported as transferred.
static int32_t multi_status(int32_t first_failed, int32_t last)
{
    // Byte results 0, 5, 0 give 5, while 5, 0, 7 give 7. An empty transfer gives 0.
    return last != 0 ? last : first_failed;
}

int32_t VL53L0_write_byte(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t data)
{
    (void)address;
    return laser_i2c_write_reg(port_laser(dev), index, data);
}

int32_t VL53L0_read_byte(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t *data)
{
    (void)address;
    return laser_i2c_read_reg(port_laser(dev), index, data);
}

int32_t VL53L0_write_multi(VL53L0_DEV dev, uint8_t address, uint8_t index, const uint8_t *buf, uint32_t count)
{
    int32_t first_failed = 0, status = 0;
    for (uint32_t i = 0; i < count; i++) {
        // index + i is cut to eight bits, so four bytes from index 0xFE go to 0xFE, 0xFF, 0x00 and
        // 0x01. A failed byte does not stop the loop; the rest are still sent.
        status = VL53L0_write_byte(dev, address, (uint8_t)(index + i), buf[i]);
        first_failed = first_failed != 0 ? first_failed : status;
    }
    return multi_status(first_failed, status);
}

int32_t VL53L0_read_multi(VL53L0_DEV dev, uint8_t address, uint8_t index, uint8_t *buf, uint32_t count)
{
    int32_t first_failed = 0, status = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t b = 0;
        status = VL53L0_read_byte(dev, address, (uint8_t)(index + i), &b);
        first_failed = first_failed != 0 ? first_failed : status;
        buf[i] = b;
    }
    return multi_status(first_failed, status);
}

int32_t VL53L0_write_word(VL53L0_DEV dev, uint8_t address, uint8_t index, uint16_t data)
{
    // High byte first: 0x1234 is sent as 0x12 to index and 0x34 to index + 1.
    uint8_t b[2] = {(uint8_t)(data >> 8), (uint8_t)data};
    return VL53L0_write_multi(dev, address, index, b, 2);
}

int32_t VL53L0_read_word(VL53L0_DEV dev, uint8_t address, uint8_t index, uint16_t *data)
{
    uint8_t b[2] = {0, 0};
    // *data is assembled and stored even when the read failed, so the caller must check the status
    // before using it.
    int32_t status = VL53L0_read_multi(dev, address, index, b, 2);
    *data = (uint16_t)((b[0] << 8) + b[1]);
    return status;
}

int32_t VL53L0_write_dword(VL53L0_DEV dev, uint8_t address, uint8_t index, uint32_t data)
{
    uint8_t b[4] = {(uint8_t)(data >> 24), (uint8_t)(data >> 16), (uint8_t)(data >> 8), (uint8_t)data};
    return VL53L0_write_multi(dev, address, index, b, 4);
}

int32_t VL53L0_read_dword(VL53L0_DEV dev, uint8_t address, uint8_t index, uint32_t *data)
{
    uint8_t b[4] = {0, 0, 0, 0};
    // The bytes are widened to uint32_t before shifting, because a byte of 0x80 or more shifted
    // left by 24 would not fit a signed int.
    int32_t status = VL53L0_read_multi(dev, address, index, b, 4);
    *data = ((uint32_t)b[0] << 24) + ((uint32_t)b[1] << 16) + ((uint32_t)b[2] << 8) + b[3];
    return status;
}

static VL53L0_Error port_status(int32_t ret)
{
    // Any nonzero laser result becomes the same API error, so the particular code is lost above
    // this point.
    return ret != 0 ? VL53L0_ERROR_CONTROL_INTERFACE : VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_WrByte(VL53L0_DEV dev, uint8_t index, uint8_t data)
{
    return port_status(VL53L0_write_byte(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_WrWord(VL53L0_DEV dev, uint8_t index, uint16_t data)
{
    return port_status(VL53L0_write_word(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_WrDWord(VL53L0_DEV dev, uint8_t index, uint32_t data)
{
    return port_status(VL53L0_write_dword(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_RdByte(VL53L0_DEV dev, uint8_t index, uint8_t *data)
{
    return port_status(VL53L0_read_byte(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_RdWord(VL53L0_DEV dev, uint8_t index, uint16_t *data)
{
    return port_status(VL53L0_read_word(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_RdDWord(VL53L0_DEV dev, uint8_t index, uint32_t *data)
{
    return port_status(VL53L0_read_dword(dev, dev->I2cDevAddr, index, data));
}

VL53L0_Error VL53L0_UpdateByte(VL53L0_DEV dev, uint8_t index, uint8_t and_mask, uint8_t or_value)
{
    uint8_t data = 0;
    if (VL53L0_read_byte(dev, dev->I2cDevAddr, index, &data) != 0) {
        return VL53L0_ERROR_CONTROL_INTERFACE;
    }
    // Bits cleared in and_mask are dropped and or_value is then set on top: a register holding
    // 0xA5, with and_mask 0xF0 and or_value 0x03, is written as 0xA3.
    return port_status(VL53L0_write_byte(dev, dev->I2cDevAddr, index, (uint8_t)((data & and_mask) | or_value)));
}

VL53L0_Error VL53L0_WriteMulti(VL53L0_DEV dev, uint8_t index, uint8_t *buf, uint32_t count)
{
    if (VL53L0_write_multi(dev, dev->I2cDevAddr, index, buf, count) != 0) {
        return VL53L0_ERROR_CONTROL_INTERFACE;
    }
    return count >= VL53L0_MAX_I2C_XFER_SIZE ? VL53L0_ERROR_INVALID_PARAMS : VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_ReadMulti(VL53L0_DEV dev, uint8_t index, uint8_t *buf, uint32_t count)
{
    if (VL53L0_read_multi(dev, dev->I2cDevAddr, index, buf, count) != 0) {
        return VL53L0_ERROR_CONTROL_INTERFACE;
    }
    return count >= VL53L0_MAX_I2C_XFER_SIZE ? VL53L0_ERROR_INVALID_PARAMS : VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_PollingDelay(VL53L0_DEV dev)
{
    (void)dev;
    (void)os_mdelay(1);
    return VL53L0_ERROR_NONE;
}

// Takes no lock and reports success, so calling the pair around a register sequence gives no
// exclusion between tasks.
VL53L0_Error VL53L0_LockSequenceAccess(VL53L0_DEV dev)
{
    (void)dev;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_UnlockSequenceAccess(VL53L0_DEV dev)
{
    (void)dev;
    return VL53L0_ERROR_NONE;
}
