// Console UART, UART ownership and watchdog agreement.
#include "platform/uart.h"

#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "platform/share_para.h"
#include "platform/task_log.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_irq.h"
#include "rtos/maint/krx_shell.h"

// Settles at start-up whether this core may use the console UART, programs it if so, and moves
// characters both ways. sysctrl_status_ctrl stores the outcome in g_uart_flag and the watchdog
// agreement in g_wdt_flag, which the log and watchdog modules test, so it has to run before they
// start. Input goes from the interrupt handler uart_func to the shell; output is polled in
// uart_putchar. register_export_func hooks the kernel's character output to trace_putchar, which
// feeds the trace ring and not the UART directly.
#define PLAT_TAG "platform"

// PL011 registers and flag bits.
#define UART_DR 0x00u
#define UART_RSR 0x04u
#define UART_FR 0x18u
#define UART_IBRD 0x24u
#define UART_FBRD 0x28u
#define UART_LCRH 0x2Cu
#define UART_CR 0x30u
#define UART_IFLS 0x34u
#define UART_IMSC 0x38u
#define UART_ICR 0x44u
#define UART_FR_RXFE 0x10u
#define UART_FR_TXFF 0x20u
#define UART_TX_POLLS 10000u

// Owner value in SYSCTRL_UART_OWNER_REG when another core has the UART.
#define SYSCTRL_UART_OTHER_CORE 15u

uint32_t g_uart_flag = 0xffffffffu;
uint32_t g_wdt_flag = 0xffffffffu;
uint32_t g_uw_uart_delay;

static inline void uart_write(uint32_t off, uint32_t v)
{
    hw_reg_write32(UART_BASE + off, v);
}

static inline uint32_t uart_read(uint32_t off)
{
    return hw_reg_read32(UART_BASE + off);
}

int hard_drv_init(void)
{
    return sysctrl_status_ctrl() != 0 ? 1 : 0;
}

int sysctrl_status_ctrl(void)
{
    // The owner is in bits 20 to 23: 0x00F00000 gives 15, the other core, and any other value
    // leaves the UART to this firmware.
    uint32_t owner = (hw_reg_read32(SYSCTRL_UART_OWNER_REG) >> 20) & 0xfu;
    ISP_LOGD(PLAT_TAG, "SYSCTRL_UART 0x%x\n", owner);
    if (owner == SYSCTRL_UART_OTHER_CORE) {
        g_uart_flag = 0;
        ISP_LOGI(PLAT_TAG, "ISP can not use uart6 that is occopied by other core.\n");
    } else {
        g_uart_flag = 1;
        int ret = uart_init();
        if (ret != 0) {
            ISP_LOG_FAILED(PLAT_TAG, "uart_init()");
            // Leaves before the watchdog bit is read, so g_wdt_flag keeps its initial value, which
            // the ping module treats as no agreement.
            return ret;
        }
        ISP_LOGI(PLAT_TAG, "ISP can use uart6, because no other core use it\n");
    }
    uint32_t wdt = (hw_reg_read32(SYSCTRL_WATCHDOG_REG) >> 6) & 1u;
    ISP_LOGD(PLAT_TAG, "SYSCTRL_WATCHDOG 0x%x\n", wdt);
    if (wdt == 1u) {
        g_wdt_flag = 1;
        ISP_LOGD(PLAT_TAG, "AP agree that watchdog open\n");
    } else {
        g_wdt_flag = 0;
        ISP_LOGD(PLAT_TAG, "AP don't agree that watchdog open\n");
    }
    return 0;
}

int uart_init(void)
{
    if (get_platform_id() == 1u) {
        uart_write(0x6Cu, 0);
        uart_write(0x70u, 0);
        uart_write(0x74u, 0);
        uart_write(0x78u, 0);
    }
    // The UART is switched off while its line settings change and is enabled again only at the
    // end, once the handler is installed.
    uart_write(UART_CR, 0);
    uart_write(UART_ICR, 0xFFFFu);
    uart_write(UART_LCRH, 0x70u);
    // The divisor is 10 + 27/64, about 10.42, and the bit rate is the UART clock divided by 16
    // times that.
    uart_write(UART_IBRD, 10u);
    uart_write(UART_FBRD, 27u);
    // A PL011 takes over a new divisor only when LCRH is written, so this write has to follow the
    // two divisor registers. 0x70 selects 8-bit words with the FIFOs on.
    uart_write(UART_LCRH, 0x70u);
    uart_write(UART_DR, 0x70u);
    uart_write(UART_IFLS, 0x20u);
    uart_write(UART_IMSC, 0);
    uint32_t ret = KRX_HwiSetAttr(UART_IRQ, 0, OS_HWI_MODE_EXCLUSIVE);
    if (ret != 0) {
        ISP_LOGE(PLAT_TAG, "hwi set fail ret=0x%x\n", ret);
        return 1;
    }
    ret = KRX_HwiCreate(UART_IRQ, uart_func, 0);
    if (ret != 0) {
        ISP_LOGE(PLAT_TAG, "hwi create fail ret=0x%x\n", ret);
        return 1;
    }
    ret = KRX_HwiDisable(UART_IRQ);
    // Only an invalid interrupt number counts as a failure; other results of the disable and
    // enable calls are ignored.
    if (ret == OS_ERRNO_HWI_NUM_INVALID) {
        ISP_LOGE(PLAT_TAG, "hwi disable fail ret=0x%x\n", ret);
        return 1;
    }
    ret = KRX_HwiEnable(UART_IRQ);
    if (ret == OS_ERRNO_HWI_NUM_INVALID) {
        ISP_LOGE(PLAT_TAG, "hwi enable fail ret=0x%x\n", ret);
        return 1;
    }
    // Unmasks receive (0x10) and receive time-out (0x40). The time-out delivers a few typed
    // characters that do not fill the FIFO to its trigger level.
    uart_write(UART_IMSC, 0x50u);
    uart_write(UART_CR, 0x301u);
    return 0;
}

void uart_func(uint32_t arg)
{
    // Receive interrupts stay masked while the FIFO is read until empty, and are unmasked again on
    // the way out.
    uart_write(UART_IMSC, 0);
    uart_write(UART_ICR, 0xFFFFu);
    while ((uart_read(UART_FR) & UART_FR_RXFE) == 0) {
        uint8_t ch = (uint8_t)(uart_read(UART_DR) & 0xffu);
        if (KRX_SendChrToShell(ch) != 0) {
            ISP_LOGE(PLAT_TAG, "KRX_SendChrToShell failed !\n");
        }
    }
    uart_write(UART_IMSC, 0x50u);
}

void uart_putchar(char ch)
{
    if (ch == '\0') {
        return;
    }
    g_uw_uart_delay = UART_TX_POLLS;
    // Waits at most 10000 polls for room and then writes regardless, so a stuck transmitter can
    // cost a character but cannot hang the caller.
    while (g_uw_uart_delay != 0 && (uart_read(UART_FR) & UART_FR_TXFF) != 0) {
        g_uw_uart_delay--;
    }
    uart_write(UART_DR, (uint8_t)ch);
}

void uart_puts(const char *s)
{
    if (s == nullptr) {
        return;
    }
    for (; *s != '\0'; s++) {
        if (*s == '\n') {
            uart_putchar('\r');
        }
        uart_putchar(*s);
    }
}

int serial_getc(void)
{
    // The empty flag is not consulted, so the caller has to know that a character is waiting. Bits
    // 8 to 11 report receive errors, which the write to UART_RSR clears.
    uint32_t v = uart_read(UART_DR);
    if (v & 0xF00u) {
        uart_write(UART_RSR, 0xffffffffu);
        return -2;
    }
    return (int)(v & 0xffu);
}

uint32_t uart_flag(void)
{
    return g_uart_flag;
}

uint32_t wdt_flag(void)
{
    return g_wdt_flag;
}

void register_export_func(void)
{
    if (KRX_SendChrToChlHookReg(trace_putchar) != 0) {
        ISP_LOGE(PLAT_TAG, "KRX_SendChrToChlHookReg failed!\n");
    }
}
