// I2C bus driver: the three bus controllers of the ISP subsystem as masters,
// the clients (peripherals) on them and combined transfers. Transfers are
// interrupt-driven; the caller sleeps until the controller reports a stop,
// an abort or the time-out passes.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"
#include "platform/os.h"

// Message flags (i2c_msg_t.flags) and the client's 10-bit flag.
#define I2C_M_RD 0x0001u
#define I2C_M_TEN 0x0010u
#define I2C_CLIENT_TEN 0x10u

// Speed configurations.
#define I2C_SPEED_STANDARD 1u
#define I2C_SPEED_FAST 2u
#define I2C_SPEED_FAST_PLUS 3u
#define I2C_SPEED_HIGH 4u

// Bit of i2c_adapter_t.cmd_err and of i2c_adapter_t.status.
#define I2C_CMD_ERR_ABORT 0x1u
#define I2C_STATUS_WRITE_IN_PROGRESS 0x1u
#define I2C_STATUS_READ_IN_PROGRESS 0x2u

// One segment of a combined transfer. Every message of a transfer carries the
// same address.
struct i2c_msg_t {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint16_t reserved;
    uint8_t *buf;
};
static_assert(sizeof(i2c_msg_t) == 12, "message size");

struct i2c_adapter_t {
    hw_dev dev;
    uint32_t max_speed_cfg;
    uint32_t base;
    uint32_t irq;
    uint32_t clk_khz;
    uint32_t scl_gpio;
    uint32_t sda_gpio;
    uint32_t control;
    os_sem_t cmd_complete;
    uint32_t cmd_err;
    i2c_msg_t *msgs;
    int32_t msgs_num;
    int32_t msg_write_idx;
    int32_t msg_read_idx;
    int32_t tx_buf_len;
    int32_t rx_buf_len;
    uint8_t *tx_buf;
    uint8_t *rx_buf;
    int32_t msg_err;
    uint32_t status;
    uint32_t abort_source;
    uint32_t tx_fifo_depth;
    uint32_t rx_fifo_depth;
    int32_t rx_outstanding;
};
static_assert(sizeof(i2c_adapter_t) == 28 + 23 * 4, "adapter size");

// Embedded in a peripheral's device object; registered in the device core
// under the peripheral's own id.
struct i2c_client_t {
    hw_dev dev;
    uint16_t addr;
    uint16_t reserved;
    uint32_t flags;
    uint32_t speed_cfg;
    i2c_adapter_t *adapter;
};
static_assert(sizeof(i2c_client_t) == 44, "client size");

// Adapters (device id 0-2 = bus index).
i2c_adapter_t *i2c_adapter_query(uint32_t id);
int i2c_adapter_get(i2c_adapter_t *adap);
int i2c_adapter_put(i2c_adapter_t *adap);

int i2c_client_register(i2c_client_t *client);
int i2c_client_unregister(i2c_client_t *client);
int i2c_client_get(i2c_client_t *client);
int i2c_client_put(i2c_client_t *client);

// One combined transfer: 0, -22 for a malformed message set, -121/-11/-22/-5
// when the controller aborted, -110 on time-out or a busy bus, or the device
// lock's error. `reserved` is ignored.
int i2c_xfer(i2c_adapter_t *adap, i2c_msg_t *msgs, int num, int reserved, uint32_t speed_cfg);

// Register helpers over the client's adapter, address and speed. The reads
// store the value only on success.
int i2c_read_reg(i2c_client_t *client, uint16_t reg, uint8_t *val);
int i2c_write_reg(i2c_client_t *client, uint16_t reg, uint8_t val);
int i2c_read_8bit_reg(i2c_client_t *client, uint8_t reg, uint8_t *val);
int i2c_write_8bit_reg(i2c_client_t *client, uint8_t reg, uint8_t val);
// At most I2C_BLOCK_WRITE_MAX data bytes; two attempts.
#define I2C_BLOCK_WRITE_MAX 254u
int i2c_block_write_reg(i2c_client_t *client, uint16_t reg, const uint8_t *data, uint32_t len);
int i2c_block_read_reg(i2c_client_t *client, uint16_t reg, uint8_t *buf, uint32_t len);
// Not supported: always -1.
int i2c_burst_write_reg(i2c_client_t *client, uint16_t reg, const uint8_t *data, uint32_t len);

// The controller's interrupt handler (argument: the adapter).
void i2c_isr(uint32_t arg);

int module_init_i2c(void);
void module_exit_i2c(void);
