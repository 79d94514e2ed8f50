// I2C bus driver for the ISP subsystem's three DesignWare-type controllers,
// master mode only.
#include "drivers/i2c.h"

#include <cstring>

#include "hal/gpio.h"
#include "hal/isp_subirq.h"
#include "platform/isp_log.h"
#include "drivers/i2c_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/share_para.h"
#include "rtos/arch/hw_io.h"

// Runs I2C master transfers for three controllers, blocking the caller while an interrupt handler
// moves the bytes. Register helpers build one or two messages on their stack and pass them to
// i2c_xfer, which takes the adapter's lock, programs the controller, unmasks its interrupts and
// sleeps on a semaphore. The handler feeds the transmit FIFO and drains the receive FIFO, keeping
// its position in the adapter record, and posts the semaphore on a STOP, an abort or a bad
// message. An adapter must be registered and opened before its first transfer, because opening
// sets the FIFO depths, the control word and the interrupt handler.
#define I2C_TAG "I2C"

// Controller registers.
#define IC_CON 0x00u
#define IC_TAR 0x04u
#define IC_DATA_CMD 0x10u
#define IC_SS_SCL_HCNT 0x14u
#define IC_SS_SCL_LCNT 0x18u
#define IC_FS_SCL_HCNT 0x1Cu
#define IC_FS_SCL_LCNT 0x20u
#define IC_HS_SCL_HCNT 0x24u
#define IC_HS_SCL_LCNT 0x28u
#define IC_INTR_STAT 0x2Cu
#define IC_INTR_MASK 0x30u
#define IC_RAW_INTR_STAT 0x34u
#define IC_RX_TL 0x38u
#define IC_TX_TL 0x3Cu
#define IC_CLR_INTR 0x40u
#define IC_CLR_RX_UNDER 0x44u
#define IC_CLR_RX_OVER 0x48u
#define IC_CLR_TX_OVER 0x4Cu
#define IC_CLR_RD_REQ 0x50u
#define IC_CLR_TX_ABRT 0x54u
#define IC_CLR_RX_DONE 0x58u
#define IC_CLR_ACTIVITY 0x5Cu
#define IC_CLR_STOP_DET 0x60u
#define IC_CLR_START_DET 0x64u
#define IC_CLR_GEN_CALL 0x68u
#define IC_ENABLE 0x6Cu
#define IC_STATUS 0x70u
#define IC_TXFLR 0x74u
#define IC_RXFLR 0x78u
#define IC_SDA_HOLD 0x7Cu
#define IC_TX_ABRT_SOURCE 0x80u
#define IC_ENABLE_STATUS 0x9Cu
#define IC_FS_SPKLEN 0xA0u
#define IC_HS_SPKLEN 0xA4u
#define IC_COMP_PARAM_1 0xF4u

#define IC_CON_SPEED_MASK 0x6u
// The speed codes are ORed onto the control word, whose own speed bits are zero: 0x61 becomes
// 0x63, 0x65 or 0x67. A control word with a speed bit set would spoil the choice.
#define IC_CON_SPEED_STD 0x2u
#define IC_CON_SPEED_FAST 0x4u
#define IC_CON_SPEED_HIGH 0x6u
#define IC_CON_10BITADDR_MASTER 0x10u
// Master mode, restart enabled, slave disabled.
#define I2C_CONTROL_WORD 0x61u

// A read is queued by writing a command with this bit into the same FIFO that carries the write
// bytes, so reads use up transmit FIFO room as well.
#define IC_DATA_CMD_READ 0x100u
#define IC_DATA_CMD_STOP 0x200u
#define IC_ENABLE_ABORT_AND_ENABLE 0x3u
#define IC_STATUS_ACTIVITY 0x1u

#define INTR_RX_UNDER 0x1u
#define INTR_RX_OVER 0x2u
#define INTR_RX_FULL 0x4u
#define INTR_TX_OVER 0x8u
#define INTR_TX_EMPTY 0x10u
#define INTR_RD_REQ 0x20u
#define INTR_TX_ABRT 0x40u
#define INTR_RX_DONE 0x80u
#define INTR_ACTIVITY 0x100u
#define INTR_STOP_DET 0x200u
#define INTR_START_DET 0x400u
#define INTR_GEN_CALL 0x800u
// RX_FULL, TX_EMPTY, TX_ABRT and STOP_DET: 0x4 + 0x10 + 0x40 + 0x200. The queued mask below drops
// TX_EMPTY, which would otherwise keep firing once there is nothing left to send.
#define INTR_MASK_XFER 0x254u
#define INTR_MASK_XFER_QUEUED 0x244u

// Abort source bits that decide the result.
#define ABRT_NOACK_MASK 0x1Fu
#define ABRT_GCALL_READ 0x20u
#define ABRT_LOST_ARB 0x1000u

// The results are negative errno values in the Linux numbering, while the lock and semaphore calls
// bring their own codes through the same return value.
#define I2C_ERR_NOACK (-121)
#define I2C_ERR_AGAIN (-11)
#define I2C_ERR_INVAL (-22)
#define I2C_ERR_IO (-5)
#define I2C_ERR_TIMEOUT (-110)

#define I2C_MAX_SPEED_CFG 4u
#define I2C_CLK_KHZ 480000u
#define I2C_CLK_KHZ_LOW 32768u   // platform id 1
#define I2C_PLATFORM_LOW_CLOCK 1u

#define I2C_ENABLE_TRIES 101
#define I2C_BUS_BUSY_TRIES 21
// Counted in 1 ms waits, so a controller that refuses to stop gets about 99 ms before it is reset.
#define I2C_DISABLE_BEFORE_XFER_TRIES 99
// A byte takes nine clocks, eight data bits and the acknowledge, so ten pulses carry a stuck
// target past the end of whatever byte it is in.
#define I2C_RECOVERY_SCL_PULSES 10

// Time-out of a transfer: one second plus 2.5 ms per byte.
#define I2C_XFER_TIMEOUT_BASE_MS 1000u
#define I2C_XFER_TIMEOUT_BYTES_PER_S 400u

struct i2c_adapter_row {
    uint32_t id;
    uint32_t base;
    uint32_t irq;
    uint32_t scl_gpio;
    uint32_t sda_gpio;
    uint32_t reset_bit;
};

// Row i belongs to s_adapters[i]. The base address also serves as the key by which ispss_reset_i2c
// finds the reset bit, so it must differ between rows.
static const i2c_adapter_row s_adapter_rows[] = {
    {.id = ISP_I2C_1, .base = I2C_1_BASE, .irq = I2C_1_IRQ, .scl_gpio = 25, .sda_gpio = 26,
     .reset_bit = ISPSS_I2C_1_RESET_BIT},
    {.id = ISP_I2C_2, .base = I2C_2_BASE, .irq = I2C_2_IRQ, .scl_gpio = 27, .sda_gpio = 28,
     .reset_bit = ISPSS_I2C_2_RESET_BIT},
    {.id = ISP_I2C_3, .base = I2C_3_BASE, .irq = I2C_3_IRQ, .scl_gpio = 29, .sda_gpio = 30,
     .reset_bit = ISPSS_I2C_3_RESET_BIT},
};
#define I2C_ADAPTER_COUNT (sizeof(s_adapter_rows) / sizeof(s_adapter_rows[0]))

// Static storage matters here: the interrupt registration keeps a record's address as its 32-bit
// argument.
static i2c_adapter_t s_adapters[I2C_ADAPTER_COUNT];

static int i2c_open(hw_dev *d);
static int i2c_release(hw_dev *d);
static void i2c_dump(hw_dev *d);

static const hw_dev_ops s_i2c_adapter_ops = {.open = i2c_open, .release = i2c_release, .dump = i2c_dump};

// SCL timing of one mode, in units of 100 ns.
struct i2c_scl_timing {
    uint32_t t_high;
    uint32_t t_low;
    // The fall time is added to both the high and the low phase when the counts are worked out.
    uint32_t t_fall;
};
// In standard mode this means 4.0 us high, 4.7 us low and 0.3 us for the falling edge.
static const i2c_scl_timing s_timing_ss = {.t_high = 40, .t_low = 47, .t_fall = 3};
static const i2c_scl_timing s_timing_fs = {.t_high = 6, .t_low = 13, .t_fall = 3};
static const i2c_scl_timing s_timing_fsp = {.t_high = 2, .t_low = 5, .t_fall = 1};
static const i2c_scl_timing s_timing_hs = {.t_high = 1, .t_low = 2, .t_fall = 3};

// The index is the bit number in the abort source register, so the order must not change and
// unused bits need their nullptr place. Bit 12, lost arbitration, matches ABRT_LOST_ARB (0x1000).
static const char *const s_abort_texts[] = {
    "slave address not acknowledged (7bit mode)",
    "first address byte not acknowledged (10bit mode)",
    "second address byte not acknowledged (10bit mode)",
    "data not acknowledged",
    "no acknowledgement for a general call",
    "read after general call",
    "the high-speed master code was achnowledged",
    "start byte acknowledged",
    "the restart is disabled and the user is trying to use the master to     transfer data in high-speed mode",
    "trying to send start byte when restart is disabled",
    "trying to read when restart is disabled (10bit mode)",
    "trying to use disabled adapter",
    "lost arbitration",
    nullptr,
    nullptr,
    nullptr,
    "master has detected the transfer abort(IC_ENABLE(1))",
};
#define I2C_ABORT_BITS (sizeof(s_abort_texts) / sizeof(s_abort_texts[0]))

static inline uint32_t i2c_rd(const i2c_adapter_t *a, uint32_t off)
{
    return hw_reg_read32(a->base + off);
}

static inline void i2c_wr(const i2c_adapter_t *a, uint32_t off, uint32_t v)
{
    hw_reg_write32(a->base + off, v);
}

// Clock in kHz times units of 100 ns gives cycles times 10000, so the division yields cycles and
// the 5000 rounds to nearest. The 3 taken off are cycles the controller adds to the high phase
// itself. Fast mode at 480000 kHz: 480000 * (6 + 3) / 10000 = 432, less 3 is 429. The lowest
// result in use, fast plus at 32768 kHz, is 10 - 3 = 7, so the unsigned subtraction does not wrap.
static uint32_t scl_hcnt(uint32_t clk, const i2c_scl_timing *t)
{
    return (clk * (t->t_high + t->t_fall) + 5000u) / 10000u - 3u;
}

// Works like scl_hcnt, but the controller adds only one cycle to the low phase. Fast mode at
// 480000 kHz: 480000 * (13 + 3) / 10000 = 768, less 1 is 767.
static uint32_t scl_lcnt(uint32_t clk, const i2c_scl_timing *t)
{
    return (clk * (t->t_low + t->t_fall) + 5000u) / 10000u - 1u;
}

// Fast and fast plus share one pair of count registers and one speed code, so the counts written
// here are all that tells the two modes apart. The controller must be disabled while they change.
static void i2c_set_fs_counts(i2c_adapter_t *a, const i2c_scl_timing *t)
{
    i2c_wr(a, IC_FS_SCL_HCNT, scl_hcnt(a->clk_khz, t));
    i2c_wr(a, IC_FS_SCL_LCNT, scl_lcnt(a->clk_khz, t));
}

static void ispss_reset_i2c(i2c_adapter_t *a)
{
    uint32_t bit = 0;
    // The adapter record holds no reset bit, so it is looked up by base address; a base outside
    // the table leaves 0 and nothing is reset.
    for (uint32_t i = 0; i < I2C_ADAPTER_COUNT; i++) {
        if (s_adapter_rows[i].base == a->base) {
            bit = s_adapter_rows[i].reset_bit;
        }
    }
    if (bit == 0) {
        ISP_LOGE(I2C_TAG, "invalid i2c device\n");
        return;
    }
    // The bit is held for 1 ms, and after the release the block gets another 1 ms before its
    // registers are touched. The reset drops the register settings, so i2c_init has to write them
    // again afterwards.
    hw_reg_write32(ISPSS_I2C_RESET_REG, bit);
    (void)os_mdelay(1);
    hw_reg_write32(ISPSS_I2C_RESET_REG, 0);
    (void)os_mdelay(1);
}

// Writes IC_ENABLE and waits for IC_ENABLE_STATUS to follow; the warning
// carries the name of the enable or disable `func` it serves.
static void i2c_set_enable(const char *func, i2c_adapter_t *a, uint32_t on)
{
    // `on` must be exactly 0 or 1, since it is compared with the status bit below.
    i2c_wr(a, IC_ENABLE, on);
    for (int i = 0; i < I2C_ENABLE_TRIES; i++) {
        if ((i2c_rd(a, IC_ENABLE_STATUS) & 1u) == on) {
            return;
        }
        (void)os_mdelay(1);
    }
    // A time-out after about 101 ms is only logged; the callers carry on and get no result to
    // check.
    if (on) {
        ISP_LOGW_AT(I2C_TAG, func, " timeout in enabling adapter\n");
    } else {
        ISP_LOGW_AT(I2C_TAG, func, " timeout in disabling adapter\n");
    }
}

static void i2c_enable(i2c_adapter_t *a)
{
    i2c_set_enable(__func__, a, 1u);
}

static void i2c_disable(i2c_adapter_t *a)
{
    i2c_set_enable(__func__, a, 0u);
}

// Brings the controller from reset to a configured but disabled state. Needs tx_fifo_depth and
// control, which i2c_open fills in first. The clock is chosen before anything else because the
// counts below derive from it, and the disable comes before the writes because the timing and
// control registers accept values only while the controller is off.
static int i2c_init(i2c_adapter_t *a)
{
    a->clk_khz = get_platform_id() == I2C_PLATFORM_LOW_CLOCK ? I2C_CLK_KHZ_LOW : I2C_CLK_KHZ;
    ispss_reset_i2c(a);
    i2c_disable(a);
    uint32_t clk = a->clk_khz;
    i2c_wr(a, IC_SS_SCL_HCNT, scl_hcnt(clk, &s_timing_ss));
    i2c_wr(a, IC_SS_SCL_LCNT, scl_lcnt(clk, &s_timing_ss));
    i2c_set_fs_counts(a, &s_timing_fs);
    i2c_wr(a, IC_HS_SCL_HCNT, scl_hcnt(clk, &s_timing_hs));
    i2c_wr(a, IC_HS_SCL_LCNT, scl_lcnt(clk, &s_timing_hs));
    // kHz times ns divided by 1000000 gives cycles. At 480000 kHz the 50 ns filter is 24 cycles,
    // the 10 ns one is 4 (4.8 cut down) and the 300 ns data hold is 144.
    i2c_wr(a, IC_FS_SPKLEN, clk * 50u / 1000000u);
    i2c_wr(a, IC_HS_SPKLEN, clk * 10u / 1000000u);
    i2c_wr(a, IC_SDA_HOLD, clk * 300u / 1000000u);
    // TX_EMPTY is raised when the FIFO has drained to half, 32 of 64 entries for example, which
    // leaves the handler time to refill before the bus runs dry.
    i2c_wr(a, IC_TX_TL, a->tx_fifo_depth / 2u);
    // A threshold of 0 raises RX_FULL from the first received byte, so the tail of a read needs no
    // separate handling.
    i2c_wr(a, IC_RX_TL, 0);
    i2c_wr(a, IC_CON, a->control);
    return 0;
}

// Clocks a hung bus free: a target that holds SDA low lets go once it has
// been given the clock pulses of the byte it thinks it is in.
static void i2c_handle_deadlock(i2c_adapter_t *a)
{
    // Both pins are taken from the controller and used as plain GPIOs for the recovery. SDA
    // becomes an input so that only the target can hold it low, and its level is logged before and
    // after to show whether the pulses helped.
    hw_reg_write32(IOMG_GPIO_REG(a->scl_gpio), IOMG_FUNC_GPIO);
    hw_reg_write32(IOMG_GPIO_REG(a->sda_gpio), IOMG_FUNC_GPIO);
    set_gpio_direction_input(a->sda_gpio);
    if (isp_log_on(LOG_LEVEL_E)) {
        ISP_LOGE(I2C_TAG, "sda level is %d before\n", (int)get_gpio_value(a->sda_gpio));
    }
    set_gpio_direction_output(a->scl_gpio);
    for (int i = 0; i < I2C_RECOVERY_SCL_PULSES; i++) {
        set_gpio_value(a->scl_gpio, 0);
        os_cpu_udelay(1);
        set_gpio_value(a->scl_gpio, 1);
        os_cpu_udelay(1);
    }
    if (isp_log_on(LOG_LEVEL_E)) {
        ISP_LOGE(I2C_TAG, "sda level is %d after\n", (int)get_gpio_value(a->sda_gpio));
    }
    // SCL stops being driven before the pins go back to the controller.
    set_gpio_direction_input(a->scl_gpio);
    hw_reg_write32(IOMG_GPIO_REG(a->scl_gpio), IOMG_FUNC_I2C);
    hw_reg_write32(IOMG_GPIO_REG(a->sda_gpio), IOMG_FUNC_I2C);
}

// Recovery after a time-out: stops what is running, resets and reconfigures the block, then frees
// the bus. It leaves the controller disabled with its interrupts masked, so the handler no longer
// touches the caller's messages.
static void reset_i2c_controller(i2c_adapter_t *a)
{
    if (i2c_rd(a, IC_ENABLE_STATUS) & 1u) {
        // Sets the abort bit together with the enable bit, which asks the controller to end the
        // current transfer before the reset hits it.
        i2c_wr(a, IC_ENABLE, IC_ENABLE_ABORT_AND_ENABLE);
    }
    if (i2c_init(a) != 0) {
        ISP_LOGE(I2C_TAG, " i2c init failed\n");
        return;
    }
    i2c_wr(a, IC_INTR_MASK, 0);
    i2c_handle_deadlock(a);
}

// Polls 21 times with 1 ms between polls, so an idle bus costs one register read and a stuck one
// about 20 ms. On a time-out the controller is reset for the next caller, but the present transfer
// still fails.
static int i2c_wait_bus_not_busy(i2c_adapter_t *a)
{
    for (int i = 0; i < I2C_BUS_BUSY_TRIES; i++) {
        if ((i2c_rd(a, IC_STATUS) & IC_STATUS_ACTIVITY) == 0) {
            return 0;
        }
        if (i + 1 < I2C_BUS_BUSY_TRIES) {
            (void)os_mdelay(1);
        }
    }
    ISP_LOGE(I2C_TAG, "timeout waiting for bus ready\n");
    reset_i2c_controller(a);
    return I2C_ERR_TIMEOUT;
}

// Programs target, speed and address width for the messages already stored in the adapter, then
// starts the transfer. The caller holds the lock and has cleared the progress fields, since the
// handler may run as soon as the mask is written.
static void i2c_xfer_init(i2c_adapter_t *a, uint32_t speed_cfg)
{
    // The target and control registers may change only while the controller is disabled, so the
    // disable is waited for rather than assumed.
    i2c_wr(a, IC_ENABLE, 0);
    int tries = 0;
    while ((i2c_rd(a, IC_ENABLE_STATUS) & 1u) != 0) {
        (void)os_mdelay(1);
        if (++tries >= I2C_DISABLE_BEFORE_XFER_TRIES) {
            ISP_LOGE(I2C_TAG, " disable i2c controller error.\n");
            reset_i2c_controller(a);
            // The reset has left the controller disabled and configured, so the set-up simply goes
            // on.
            break;
        }
    }
    // Only the first message sets the target and address width; the queuing later refuses a
    // message whose address differs.
    const i2c_msg_t *m = &a->msgs[a->msg_write_idx];
    i2c_wr(a, IC_TAR, m->addr);
    if (speed_cfg > a->max_speed_cfg) {
        ISP_LOGE(I2C_TAG, " the client's speed_cfg beyond of the adapter's speed_cfg\n");
    } else if (speed_cfg == I2C_SPEED_STANDARD) {
        i2c_wr(a, IC_CON, a->control | IC_CON_SPEED_STD);
    } else if (speed_cfg == I2C_SPEED_HIGH) {
        i2c_wr(a, IC_CON, a->control | IC_CON_SPEED_HIGH);
    } else if (speed_cfg == I2C_SPEED_FAST) {
        i2c_set_fs_counts(a, &s_timing_fs);
        i2c_wr(a, IC_CON, a->control | IC_CON_SPEED_FAST);
    } else {
        i2c_set_fs_counts(a, &s_timing_fsp);
        i2c_wr(a, IC_CON, a->control | IC_CON_SPEED_FAST);
    }
    // Reads back the speed just chosen so that setting or clearing the address width bit keeps it.
    uint32_t con = i2c_rd(a, IC_CON);
    if (m->flags & I2C_M_TEN) {
        con |= IC_CON_10BITADDR_MASTER;
    } else {
        con &= ~IC_CON_10BITADDR_MASTER;
    }
    i2c_wr(a, IC_CON, con);
    i2c_enable(a);
    (void)i2c_rd(a, IC_CLR_INTR);
    // This write starts the transfer: the transmit FIFO is empty, so TX_EMPTY fires at once and
    // the handler queues the first bytes. Stale interrupts are cleared just before, or they could
    // end the transfer early.
    i2c_wr(a, IC_INTR_MASK, INTR_MASK_XFER);
}

// The queuing's checks of a message, with its lines (`func`); sets the
// message error and answers false for a bad one. A NULL buffer of a message
// with bytes would be read or filled through.
static bool i2c_msg_ok(const char *func, i2c_adapter_t *a, const i2c_msg_t *m, uint32_t addr)
{
    if (m->addr != addr) {
        ISP_LOGE_AT(I2C_TAG, func, " invalid target address\n");
    } else if (m->len == 0) {
        ISP_LOGE_AT(I2C_TAG, func, " invalid message length\n");
    } else if (m->buf == nullptr) {
        ISP_LOG_FAILED_AT(I2C_TAG, func, "msgs[i].buf == NULL");
    } else {
        return true;
    }
    // The error is noted for i2c_xfer to return; the handler posts the semaphore when it sees it.
    a->msg_err = I2C_ERR_INVAL;
    return false;
}

// Fills the transmit FIFO from the message list, called by the handler on each TX_EMPTY. When the
// FIFO is full it stops in mid-message, keeps the position in tx_buf, tx_buf_len and
// msg_write_idx, and sets WRITE_IN_PROGRESS so that the next call resumes there.
static void i2c_xfer_msg(i2c_adapter_t *a)
{
    uint32_t addr = a->msgs[a->msg_write_idx].addr;
    // Every message is checked before the first byte is queued: a bad later
    // message found only after the first ones were on the bus would leave a
    // device with half a transfer (the first half of a register write) and
    // the bus held without a STOP.
    if (a->msg_write_idx == 0 && (a->status & I2C_STATUS_WRITE_IN_PROGRESS) == 0) {
        // Stops at the first bad message; its msg_err then keeps the queuing loop below from
        // running at all.
        for (int i = 0; i < a->msgs_num && i2c_msg_ok(__func__, a, &a->msgs[i], addr); i++) {
        }
    }
    for (; a->msg_err == 0 && a->msg_write_idx < a->msgs_num; a->msg_write_idx++) {
        i2c_msg_t *m = &a->msgs[a->msg_write_idx];
        // Loads the buffer only for a fresh message; doing it on a resumed one would send its
        // first bytes again.
        if ((a->status & I2C_STATUS_WRITE_IN_PROGRESS) == 0) {
            a->tx_buf = m->buf;
            a->tx_buf_len = m->len;
        }
        int32_t tx_limit = (int32_t)(a->tx_fifo_depth - i2c_rd(a, IC_TXFLR));
        int32_t rx_limit = (int32_t)(a->rx_fifo_depth - i2c_rd(a, IC_RXFLR));
        while (a->tx_buf_len > 0 && tx_limit > 0 && rx_limit > 0) {
            uint32_t cmd = 0;
            // STOP goes only with the last byte of the last message, which lets a register write
            // and the read after it form one bus transaction.
            if (a->msg_write_idx == a->msgs_num - 1 && a->tx_buf_len == 1) {
                cmd = IC_DATA_CMD_STOP;
            }
            if (m->flags & I2C_M_RD) {
                // Bytes asked for but not yet received need receive room too, or the FIFO would
                // overrun. Both counters move with each read: with an empty 64-entry FIFO, nothing
                // outstanding and transmit room to spare, the loop stops after 32 reads (64 - 32 -
                // 32 = 0). The rest wait for a later TX_EMPTY.
                if (rx_limit - a->rx_outstanding <= 0) {
                    break;
                }
                i2c_wr(a, IC_DATA_CMD, cmd | IC_DATA_CMD_READ);
                rx_limit--;
                a->rx_outstanding++;
            } else {
                i2c_wr(a, IC_DATA_CMD, cmd | *a->tx_buf++);
            }
            tx_limit--;
            a->tx_buf_len--;
        }
        if (a->tx_buf_len > 0) {
            a->status |= I2C_STATUS_WRITE_IN_PROGRESS;
            break;
        }
        a->status &= ~I2C_STATUS_WRITE_IN_PROGRESS;
    }
    uint32_t mask = INTR_MASK_XFER;
    if (a->msg_err != 0) {
        // A bad message silences the controller, as no STOP will come.
        mask = 0;
    } else if (a->msg_write_idx >= a->msgs_num) {
        mask = INTR_MASK_XFER_QUEUED;
    }
    i2c_wr(a, IC_INTR_MASK, mask);
}

// Empties the receive FIFO into the buffers of the read messages, skipping write messages. A
// message that is still short keeps its remaining length and next address in rx_buf_len and
// rx_buf, and READ_IN_PROGRESS makes the next call continue there. Each byte taken lowers
// rx_outstanding, which lets i2c_xfer_msg ask for more.
static void i2c_read(i2c_adapter_t *a)
{
    for (; a->msg_read_idx < a->msgs_num; a->msg_read_idx++) {
        i2c_msg_t *m = &a->msgs[a->msg_read_idx];
        if ((m->flags & I2C_M_RD) == 0) {
            continue;
        }
        int32_t len;
        uint8_t *buf;
        if (a->status & I2C_STATUS_READ_IN_PROGRESS) {
            len = a->rx_buf_len;
            buf = a->rx_buf;
        } else {
            len = m->len;
            buf = m->buf;
        }
        // The fill level is read once, so bytes that arrive during the loop are left for the next
        // RX_FULL.
        uint32_t rx_valid = i2c_rd(a, IC_RXFLR);
        for (; len > 0 && rx_valid > 0; len--, rx_valid--) {
            *buf++ = (uint8_t)i2c_rd(a, IC_DATA_CMD);
            a->rx_outstanding--;
        }
        if (len > 0) {
            a->status |= I2C_STATUS_READ_IN_PROGRESS;
            a->rx_buf_len = len;
            a->rx_buf = buf;
            return;
        }
        a->status &= ~I2C_STATUS_READ_IN_PROGRESS;
    }
}

// Reads and clears the interrupts the controller shows; 0 when the adapter
// has nothing pending.
static uint32_t i2c_read_clear_intrbits(i2c_adapter_t *a)
{
    // These interrupts are cleared by reading their own register. RX_FULL and TX_EMPTY are missing
    // because they follow the FIFO levels and go away when the FIFOs are serviced.
    static const struct {
        uint32_t bit;
        uint32_t clr;
    } clears[] = {
        {INTR_RX_UNDER, IC_CLR_RX_UNDER}, {INTR_RX_OVER, IC_CLR_RX_OVER},   {INTR_TX_OVER, IC_CLR_TX_OVER},
        {INTR_RD_REQ, IC_CLR_RD_REQ},     {INTR_RX_DONE, IC_CLR_RX_DONE},   {INTR_ACTIVITY, IC_CLR_ACTIVITY},
        {INTR_STOP_DET, IC_CLR_STOP_DET}, {INTR_START_DET, IC_CLR_START_DET}, {INTR_GEN_CALL, IC_CLR_GEN_CALL},
    };
    uint32_t stat = i2c_rd(a, IC_INTR_STAT);
    if (stat & INTR_TX_ABRT) {
        // The source must be read first, since reading the clear register also wipes it.
        a->abort_source = i2c_rd(a, IC_TX_ABRT_SOURCE);
        (void)i2c_rd(a, IC_CLR_TX_ABRT);
    }
    for (const auto &c : clears) {
        if (stat & c.bit) {
            (void)i2c_rd(a, c.clr);
        }
    }
    return stat;
}

// The interrupt handler's work; its line carries the handler's name `func`.
static int i2c_isr_service(const char *func, i2c_adapter_t *a)
{
    uint32_t enabled = i2c_rd(a, IC_ENABLE);
    uint32_t raw = i2c_rd(a, IC_RAW_INTR_STAT);
    // Bus activity alone is no event to serve, and a disabled controller has none; both give 1,
    // which i2c_isr drops.
    if (enabled == 0 || (raw & ~INTR_ACTIVITY) == 0) {
        return 1;
    }
    uint32_t stat = i2c_read_clear_intrbits(a);
    if (stat & INTR_TX_ABRT) {
        // Marks the failure for i2c_xfer and masks everything, so no further FIFO work is done for
        // this transfer.
        a->cmd_err |= I2C_CMD_ERR_ABORT;
        a->status = 0;
        i2c_wr(a, IC_INTR_MASK, 0);
    } else {
        // Receiving comes before sending, so the queuing sees the freed receive room. It also
        // comes before the post below, so bytes that arrive together with the STOP are stored
        // before the caller wakes.
        if (stat & INTR_RX_FULL) {
            i2c_read(a);
        }
        if (stat & INTR_TX_EMPTY) {
            i2c_xfer_msg(a);
        }
    }
    // The three ways a transfer ends. The bad message needs its own test because it never reaches
    // the bus and so brings neither STOP nor abort.
    if ((stat & (INTR_TX_ABRT | INTR_STOP_DET)) || a->msg_err != 0) {
        uint32_t ret = os_sem_post(a->cmd_complete);
        if (ret != 0) {
            ISP_LOGE_AT(I2C_TAG, func, " sem cmd_complete post failed, %s\n", os_errno_str(ret));
            return (int)ret;
        }
    }
    return 0;
}

void i2c_isr(uint32_t arg)
{
    (void)i2c_isr_service(__func__, (i2c_adapter_t *)(uintptr_t)arg);
}

// Logs a text for each known abort bit, then picks one result. A missing acknowledge outranks lost
// arbitration: a source of 0x1001 logs both texts and returns -121. Bits outside the three tests,
// such as bit 16, give -5.
static int i2c_handle_tx_abort(i2c_adapter_t *a)
{
    uint32_t src = a->abort_source;
    for (uint32_t bit = 0; bit < I2C_ABORT_BITS; bit++) {
        if ((src & (1u << bit)) && s_abort_texts[bit] != nullptr) {
            ISP_LOGE(I2C_TAG, "i2c_handle_tx_abort: %s\n", s_abort_texts[bit]);
        }
    }
    if (src & ABRT_NOACK_MASK) {
        return I2C_ERR_NOACK;
    }
    if (src & ABRT_LOST_ARB) {
        return I2C_ERR_AGAIN;
    }
    if (src & ABRT_GCALL_READ) {
        return I2C_ERR_INVAL;
    }
    return I2C_ERR_IO;
}

// Runs the messages as one transaction and returns 0, not a message count, on success. It sleeps,
// so it must not be called from an interrupt. The lock is held throughout, and the messages and
// their buffers must stay valid until it returns, because the handler works on them directly.
int i2c_xfer(i2c_adapter_t *adap, i2c_msg_t *msgs, int num, int reserved, uint32_t speed_cfg)
{
    (void)reserved;
    // A missing adapter is a missing head, which the lock refuses.
    int ret = hw_lock(adap != nullptr ? &adap->dev : nullptr);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " hw_lock failed, %s\n", os_errno_str((uint32_t)ret));
        return ret;
    }
    // A completion posted after an earlier transfer timed out would end this
    // one before it started.
    while (os_sem_try_wait(adap->cmd_complete) == 0) {
    }
    // All progress fields start from zero here; a resume flag left by a failed transfer would make
    // the handler go on in the old buffers.
    adap->cmd_err = 0;
    adap->msg_write_idx = 0;
    adap->msg_read_idx = 0;
    adap->msg_err = 0;
    adap->status = 0;
    adap->abort_source = 0;
    adap->rx_outstanding = 0;
    adap->msgs = msgs;
    adap->msgs_num = num;

    ret = i2c_wait_bus_not_busy(adap);
    // Without a first message the controller would be addressed from
    // outside the set.
    if (ret == 0 && (msgs == nullptr || num <= 0)) {
        ISP_LOG_FAILED(I2C_TAG, "msgs == NULL || num <= 0");
        ret = I2C_ERR_INVAL;
    } else if (ret == 0) {
        i2c_xfer_init(adap, speed_cfg);
        uint32_t total = 0;
        for (int i = 0; i < num; i++) {
            total += msgs[i].len;
        }
        // For 256 bytes in all this is 1000 + 256000 / 400 = 1640 ms.
        uint32_t timeout = I2C_XFER_TIMEOUT_BASE_MS + total * 1000u / I2C_XFER_TIMEOUT_BYTES_PER_S;
        uint32_t wait = os_sem_time_wait(adap->cmd_complete, timeout);
        // The time-out comes first because the handler has then reported nothing, so neither error
        // field can be relied on.
        if (wait != 0) {
            ISP_LOGE(I2C_TAG, " controller timed out, %s, totallen %d\n", os_errno_str(wait), (int)total);
            reset_i2c_controller(adap);
            ret = I2C_ERR_TIMEOUT;
        } else if (adap->msg_err != 0) {
            ret = adap->msg_err;
            ISP_LOGE(I2C_TAG, " msg_err, ret = %d\n", ret);
        } else if (adap->cmd_err == 0) {
            i2c_disable(adap);
            ret = 0;
        } else {
            ret = i2c_handle_tx_abort(adap);
            ISP_LOGE(I2C_TAG, " abort, ret = %d\n", ret);
        }
    }
    int unlock = hw_unlock(&adap->dev);
    // An unlock failure replaces the transfer's own result, even a success.
    if (unlock != 0) {
        ISP_LOGE(I2C_TAG, " hw_unlock failed, %s\n", os_errno_str((uint32_t)unlock));
        return unlock;
    }
    return ret;
}

// ---- adapters and clients ---------------------------------------------------------

static int i2c_open(hw_dev *d)
{
    // The cast relies on the hw_dev head being the first member of the adapter record.
    i2c_adapter_t *a = (i2c_adapter_t *)d;
    int ret = hw_lock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex lock error, %s\n", os_errno_str((uint32_t)ret));
        return ret;
    }
    a->control = I2C_CONTROL_WORD;
    uint32_t param = i2c_rd(a, IC_COMP_PARAM_1);
    // The parameter register holds each depth less one, so a field of 0x3F means 64 entries.
    // i2c_init and the queuing both depend on these two values.
    a->tx_fifo_depth = ((param >> 16) & 0xFFu) + 1u;
    a->rx_fifo_depth = ((param >> 8) & 0xFFu) + 1u;
    int result = 0;
    int irq_ret = pelvar_isp_register_subirq(a->irq, i2c_isr, (uint32_t)(uintptr_t)a);
    int init_ret = 0;
    if (irq_ret != 0) {
        ISP_LOGE(I2C_TAG, " Failed: pelvar_isp_register_irq.%d\n", irq_ret);
        result = 1;
    } else if ((init_ret = i2c_init(a)) != 0) {
        ISP_LOGE(I2C_TAG, " i2c init failed :%x\n", (unsigned)init_ret);
        result = 1;
    } else {
        // Interrupts stay masked until a transfer unmasks them.
        i2c_wr(a, IC_INTR_MASK, 0);
    }
    ret = hw_unlock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex unlock error\n");
        return ret;
    }
    return result;
}

static int i2c_release(hw_dev *d)
{
    i2c_adapter_t *a = (i2c_adapter_t *)d;
    int ret = hw_lock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex lock error, %s\n", os_errno_str((uint32_t)ret));
        return ret;
    }
    // i2c_xfer holds the same lock until it is done, so the handler is not taken away in the
    // middle of a transfer.
    pelvar_isp_unregister_subirq(a->irq);
    ret = hw_unlock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex unlock error, %s\n", os_errno_str((uint32_t)ret));
    }
    return ret;
}

static void i2c_dump(hw_dev *d)
{
    i2c_adapter_t *a = (i2c_adapter_t *)d;
    int ret = hw_lock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex lock error, %s\n", os_errno_str((uint32_t)ret));
        return;
    }
    ISP_LOGI(I2C_TAG, "i2c id              : %lu\n", (unsigned long)d->id);
    ISP_LOGI(I2C_TAG, "i2c name            : %s\n", d->name);
    ISP_LOGI(I2C_TAG, "i2c base addr       : 0x%lx\n", (unsigned long)a->base);
    ISP_LOGI(I2C_TAG, "i2c irq num         : %d\n", (int)a->irq);
    ISP_LOGI(I2C_TAG, "i2c max speed cfg   : 0x%x\n", a->max_speed_cfg);
    ISP_LOGI(I2C_TAG, "i2c transfer status : 0x%x\n", i2c_rd(a, IC_STATUS));
    ISP_LOGI(I2C_TAG, "i2c enable status   : 0x%x\n", i2c_rd(a, IC_ENABLE_STATUS));
    ret = hw_unlock(d);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " mutex unlock error, %s\n", os_errno_str((uint32_t)ret));
    }
}

i2c_adapter_t *i2c_adapter_query(uint32_t id)
{
    // Only the adapters' own ids: any other device found under an id is not
    // an adapter record.
    hw_dev *d = id < I2C_ADAPTER_COUNT ? hw_query_by_id(id) : nullptr;
    if (d == nullptr) {
        ISP_LOGE(I2C_TAG, "unknown device id=%lu\n", (unsigned long)id);
        return nullptr;
    }
    return (i2c_adapter_t *)d;
}

int i2c_adapter_get(i2c_adapter_t *adap)
{
    // A null adapter and a failed hw_get both give -1; the code from hw_get is not passed on.
    if (adap == nullptr || hw_get(&adap->dev) != 0) {
        ISP_LOGE(I2C_TAG, "init i2c adapter fail\n");
        return -1;
    }
    return 0;
}

int i2c_adapter_put(i2c_adapter_t *adap)
{
    if (adap == nullptr) {
        return -1;
    }
    hw_put(&adap->dev);
    return 0;
}

// The caller fills in the id and the operations in client->dev beforehand. An id already in use is
// logged but returns 0, and the record passed in is then left as it was.
int i2c_client_register(i2c_client_t *client)
{
    if (client == nullptr) {
        return -1;
    }
    uint32_t id = client->dev.id;
    if (hw_query_by_id(id) != nullptr) {
        ISP_LOGE(I2C_TAG, "device <%s> has been registered\n", dev_get_name(id));
        return 0;
    }
    int ret = hw_dev_init(&client->dev, id, dev_get_name(id), client->dev.ops);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "hw_dev_init failed\n");
        return ret;
    }
    return hw_register(&client->dev);
}

int i2c_client_unregister(i2c_client_t *client)
{
    if (client == nullptr) {
        return -1;
    }
    if (hw_query_by_id(client->dev.id) == nullptr) {
        ISP_LOGE(I2C_TAG, "device <%s> has been unregistered\n", dev_get_name(client->dev.id));
        return 0;
    }
    // The client leaves the device list before its head is torn down; if that fails, the head
    // stays intact and the error is returned.
    int ret = hw_unregister(&client->dev);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "hw_unregister failed\n");
        return ret;
    }
    hw_dev_exit(&client->dev);
    return 0;
}

int i2c_client_get(i2c_client_t *client)
{
    if (client == nullptr || hw_get(&client->dev) != 0) {
        ISP_LOGE(I2C_TAG, "get i2c client fail\n");
        return -1;
    }
    return 0;
}

int i2c_client_put(i2c_client_t *client)
{
    if (client == nullptr) {
        return -1;
    }
    hw_put(&client->dev);
    return 0;
}

// ---- register helpers ---------------------------------------------------------------

static uint16_t client_msg_flags(const i2c_client_t *c)
{
    // The client's bit is used unchanged as a message flag, so I2C_CLIENT_TEN and I2C_M_TEN must
    // have the same value.
    return (uint16_t)(c->flags & I2C_CLIENT_TEN);
}

// One write message, or (read) the write followed by a read of rlen bytes
// into rbuf; i2c_xfer refuses a read message without buffer or bytes.
static int i2c_write_read(i2c_client_t *c, uint8_t *wbuf, uint16_t wlen, bool read, uint8_t *rbuf, uint16_t rlen)
{
    // Stack messages are enough because i2c_xfer returns only when the transfer is over. Without a
    // read, the second entry is built but left out of the count.
    i2c_msg_t msgs[2] = {
        {.addr = c->addr, .flags = client_msg_flags(c), .len = wlen, .reserved = 0, .buf = wbuf},
        {.addr = c->addr, .flags = (uint16_t)(client_msg_flags(c) | I2C_M_RD), .len = rlen, .reserved = 0,
         .buf = rbuf},
    };
    return i2c_xfer(c->adapter, msgs, read ? 2 : 1, 0, c->speed_cfg);
}

int i2c_read_reg(i2c_client_t *client, uint16_t reg, uint8_t *val)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "client adapter doesn't exist\n");
        return -1;
    }
    // A 16-bit register address goes out high byte first: 0x3012 is sent as 0x30, 0x12.
    uint8_t addr[2] = {(uint8_t)(reg >> 8), (uint8_t)reg};
    uint8_t v = 0;
    int ret = i2c_write_read(client, addr, 2, true, &v, 1);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "read reg fail\n");
        return ret;
    }
    // The byte goes through a local, so `val` is untouched on failure, and a null `val` just drops
    // the byte read.
    if (val != nullptr) {
        *val = v;
    }
    return 0;
}

int i2c_read_8bit_reg(i2c_client_t *client, uint8_t reg, uint8_t *val)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "client adapter doesn't exist\n");
        return -1;
    }
    uint8_t addr = reg;
    uint8_t v = 0;
    int ret = i2c_write_read(client, &addr, 1, true, &v, 1);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "read reg fail\n");
        return ret;
    }
    if (val != nullptr) {
        *val = v;
    }
    return 0;
}

int i2c_write_reg(i2c_client_t *client, uint16_t reg, uint8_t val)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "adapter error\n");
        return -1;
    }
    // Address and value share one message: register 0x0100 with value 1 is sent as 01 00 01.
    uint8_t buf[3] = {(uint8_t)(reg >> 8), (uint8_t)reg, val};
    int ret = i2c_write_read(client, buf, 3, false, nullptr, 0);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "write reg fail\n");
    }
    return ret;
}

int i2c_write_8bit_reg(i2c_client_t *client, uint8_t reg, uint8_t val)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "adapter error\n");
        return -1;
    }
    uint8_t buf[2] = {reg, val};
    int ret = i2c_write_read(client, buf, 2, false, nullptr, 0);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, "write reg fail\n");
    }
    return ret;
}

#define I2C_BLOCK_TRIES 2

// Sends the register address and the data as one message from a stack copy, which is why the
// length is limited. A failed transfer is repeated once from the start, and the second error is
// returned. Zero bytes are allowed and send only the address.
int i2c_block_write_reg(i2c_client_t *client, uint16_t reg, const uint8_t *data, uint32_t len)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "adapter error\n");
        return -1;
    }
    if (len > I2C_BLOCK_WRITE_MAX) {
        ISP_LOGE(I2C_TAG, "length is larger than 254\n");
        return -1;
    }
    if (data == nullptr && len != 0) {
        ISP_LOG_FAILED(I2C_TAG, "data == NULL");
        return -1;
    }
    uint8_t buf[I2C_BLOCK_WRITE_MAX + 2];
    buf[0] = (uint8_t)(reg >> 8);
    buf[1] = (uint8_t)reg;
    // memcpy must not be given a null pointer even for zero bytes, and a null `data` is accepted
    // when len is 0.
    if (len != 0) {
        memcpy(&buf[2], data, len);
    }
    int ret = 0;
    for (int i = 0; i < I2C_BLOCK_TRIES; i++) {
        ret = i2c_write_read(client, buf, (uint16_t)(len + 2u), false, nullptr, 0);
        if (ret == 0) {
            return 0;
        }
        ISP_LOGE(I2C_TAG, "block write reg: 0x%x fail %d times\n", (unsigned)reg, i);
    }
    return ret;
}

int i2c_block_read_reg(i2c_client_t *client, uint16_t reg, uint8_t *buf, uint32_t len)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(I2C_TAG, "adapter error\n");
        return -1;
    }
    uint8_t addr[2] = {(uint8_t)(reg >> 8), (uint8_t)reg};
    int ret = 0;
    // Each try writes the register address again, so the second one does not depend on where the
    // first broke off. The bytes go straight into `buf`, which may be partly filled when the call
    // fails.
    for (int i = 0; i < I2C_BLOCK_TRIES; i++) {
        ret = i2c_write_read(client, addr, 2, true, buf, (uint16_t)len);
        if (ret == 0) {
            return 0;
        }
        ISP_LOGE(I2C_TAG, "block read reg: 0x%x fail %d times\n", (unsigned)reg, i);
    }
    return ret;
}

int i2c_burst_write_reg(i2c_client_t *client, uint16_t reg, const uint8_t *data, uint32_t len)
{
    (void)client;
    (void)reg;
    (void)data;
    (void)len;
    // Refuses each call without touching the bus, so callers have to use the block write.
    ISP_LOGE(I2C_TAG, " doesn't support burst write function\n");
    return -1;
}

// ---- module ---------------------------------------------------------------------------

static int i2c_adapter_register(i2c_adapter_t *a, const i2c_adapter_row *row)
{
    a->max_speed_cfg = I2C_MAX_SPEED_CFG;
    a->base = row->base;
    a->irq = row->irq;
    a->scl_gpio = row->scl_gpio;
    a->sda_gpio = row->sda_gpio;
    // Starts empty so that the first wait blocks until the handler posts, and holds at most one
    // completion. It is created before hw_register makes the adapter available to others.
    os_sem_attr_t attr = {.init_count = 0, .max_count = 1};
    uint32_t sret = os_sem_create(&a->cmd_complete, &attr);
    if (sret != 0) {
        ISP_LOGE(I2C_TAG, " Create sem failed, %s\n", os_errno_str(sret));
        return (int)sret;
    }
    int ret = hw_dev_init(&a->dev, row->id, dev_get_name(row->id), &s_i2c_adapter_ops);
    if (ret != 0) {
        ISP_LOGE(I2C_TAG, " hw_dev_init failed\n");
        return ret;
    }
    return hw_register(&a->dev);
}

static int i2c_adapter_unregister(i2c_adapter_t *a)
{
    uint32_t sret = os_sem_destroy(a->cmd_complete);
    // If the semaphore cannot be destroyed the function stops here, and the device head stays
    // initialised and registered.
    if (sret != 0) {
        ISP_LOGE(I2C_TAG, " sem destroy failed, %s\n", os_errno_str(sret));
        return (int)sret;
    }
    a->cmd_complete = nullptr;
    if (hw_dev_exit(&a->dev) != 0) {
        ISP_LOGE(I2C_TAG, " hw_dev_exit failed\n");
        return -1;
    }
    return hw_unregister(&a->dev);
}

// Registers the adapters in table order and stops at the first failure. Unlike a client, an
// adapter whose id is already taken is an error, -1. No controller register is touched here; that
// waits for i2c_open.
int module_init_i2c(void)
{
    int ret = 0;
    for (uint32_t i = 0; i < I2C_ADAPTER_COUNT; i++) {
        const i2c_adapter_row *row = &s_adapter_rows[i];
        if (hw_query_by_id(row->id) != nullptr) {
            ISP_LOGE(I2C_TAG, "device <%s> has been registered\n", dev_get_name(row->id));
            return -1;
        }
        ret = i2c_adapter_register(&s_adapters[i], row);
        if (ret != 0) {
            return ret;
        }
    }
    return ret;
}

// Goes through the same order as the registration and ends at the first adapter that is not
// registered or fails to go, leaving the later ones alone.
void module_exit_i2c(void)
{
    for (uint32_t i = 0; i < I2C_ADAPTER_COUNT; i++) {
        const i2c_adapter_row *row = &s_adapter_rows[i];
        if (hw_query_by_id(row->id) == nullptr) {
            ISP_LOGE(I2C_TAG, "no device <%s> found\n", dev_get_name(row->id));
            return;
        }
        if (i2c_adapter_unregister(&s_adapters[i]) != 0) {
            ISP_LOGE(I2C_TAG, "i2c adapter %u unregister failed\n", (unsigned)(i + 1));
            return;
        }
    }
}

postcore_initcall_order(POSTCORE_ORDER_I2C, module_init_i2c, module_exit_i2c);
