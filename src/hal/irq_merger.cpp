/*
 * Shares one interrupt line among up to 32 handlers, one for each status bit. Registration stores
 * handler and argument in the line's context, and the first one on a line also requests the OS
 * interrupt, with the context as its argument. When the line fires, the entry function passes that
 * context to tamber_irq_merger_handler, which reads the status register and calls the handlers
 * whose bits are set. Contexts and OS handles live in g_irq_merger, indexed by line minus 32.
 * Disabling a line wipes its registrations, so its handlers must be registered again before it is
 * next enabled.
 */
#include "hal/irq_merger.h"

#include <cstring>

#include "hal/hal_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define MERGER_TAG "pelvar_subirq"
#define MERGER_MODE_EXCLUSIVE 0x4000u

irq_merger_t g_irq_merger;

struct irq_merger_regs {
    uint32_t mask;
    uint32_t raw;
    uint32_t status;
    uint32_t clear;
    uint32_t set;
};

// Register set k of the ISP interrupt block, 0x20 apart: for k = 1 the mask is at 0xE8425020 and
// the status at 0xE8425028.
#define ISP_IRQ_GROUP(k)                                                                                  \
    {ISP_IRQ_BLOCK_BASE + 0x20u * (k), ISP_IRQ_BLOCK_BASE + 0x20u * (k) + 4u,                             \
     ISP_IRQ_BLOCK_BASE + 0x20u * (k) + 8u, ISP_IRQ_BLOCK_BASE + 0x20u * (k) + 0xCu,                      \
     ISP_IRQ_BLOCK_BASE + 0x20u * (k) + 0x10u}

// Hardware registers of each line, 32 to 50 (0: the line has none).
static const irq_merger_regs s_line_regs[ISP_SUBIRQ_COUNT] = {
    {0xE8402028u, 0, 0xE8402020u, 0, 0},
    {0xE840202Cu, 0, 0xE8402024u, 0, 0},
    {0xE8403028u, 0, 0xE8403020u, 0, 0},
    {0xE840302Cu, 0, 0xE8403024u, 0, 0},
    {0xE8404028u, 0, 0xE8404020u, 0, 0},
    {0xE840402Cu, 0, 0xE8404024u, 0, 0},
    {0xE840507Cu, 0xE8405080u, 0xE8405084u, 0xE8405088u, 0xE840508Cu},
    {0xE8405068u, 0xE840506Cu, 0xE8405070u, 0xE8405074u, 0xE8405078u},
    {0xE8400030u, 0xE8400034u, 0xE840002Cu, 0, 0},
    {0xE8401030u, 0xE8401034u, 0xE840102Cu, 0, 0},
    ISP_IRQ_GROUP(0),
    ISP_IRQ_GROUP(1),
    ISP_IRQ_GROUP(2),
    ISP_IRQ_GROUP(3),
    {0xE8408030u, 0xE8408034u, 0xE840802Cu, 0, 0},
    ISP_IRQ_GROUP(4),
    ISP_IRQ_GROUP(5),
    ISP_IRQ_GROUP(6),
    ISP_IRQ_GROUP(7),
};

static bool irq_merger_line_ok(uint32_t irq_no)
{
    return irq_no >= ISP_SUBIRQ_FIRST && irq_no <= ISP_SUBIRQ_LAST;
}

// The OS layer hands back a 32-bit argument, which is the context address stored at registration.
static void irq_merger_handler_entry(uint32_t arg)
{
    (void)tamber_irq_merger_handler((irq_merger_line_t *)(uintptr_t)arg);
}

int irq_merger_register(uint32_t irq_no, uint32_t bit, irq_merger_handler_t handler, void *arg)
{
    if (!irq_merger_line_ok(irq_no) || bit > IRQ_MERGER_BITS - 1u) {
        ISP_LOGE(MERGER_TAG, "[%s] invalid irq_no = %d, bit = %d\n", __func__, (int)irq_no, (int)bit);
        return -22;
    }
    uint32_t idx = irq_no - ISP_SUBIRQ_FIRST;
    irq_merger_line_t *ctx = &g_irq_merger.line[idx];
    // The first registration of a bit wins: a second one gets 0, but its handler and argument are
    // not stored. Unregister the bit first to replace them.
    if (ctx->handler[bit] != nullptr) {
        return 0;
    }
    // Kept for the failure path below, since the index is 0 on an untouched line and -1 after a
    // disable.
    const int32_t old_index = ctx->irq_index;
    // The context is completed before the request, because the interrupt handler works from it
    // alone.
    ctx->irq_index = (int32_t)idx;
    ctx->mask |= 1u << bit;
    ctx->handler[bit] = handler;
    ctx->arg[bit] = arg;
    if (g_irq_merger.irq_handle[idx] == nullptr) {
        os_irq_attr_t attr = {
            .irq = irq_no,
            .priority = 0,
            .mode = MERGER_MODE_EXCLUSIVE,
            .handler = irq_merger_handler_entry,
            .arg = (uint32_t)(uintptr_t)ctx,
        };
        uint32_t ret = os_irq_request(&g_irq_merger.irq_handle[idx], &attr);
        if (ret != 0) {
            ISP_LOGE(MERGER_TAG, "%d register interrupt number is wrong\n", (int)irq_no);
            // Without an OS interrupt the handler can never run: the bit is
            // given back, so that registering it again requests the line
            // instead of answering 0 as if it were already served.
            ctx->handler[bit] = nullptr;
            ctx->arg[bit] = nullptr;
            ctx->mask &= ~(1u << bit);
            ctx->irq_index = old_index;
            return (int)ret;
        }
    }
    hw_reg_write32(IRQ_MERGER_ROUTE_REG, hw_reg_read32(IRQ_MERGER_ROUTE_REG) | (1u << (irq_no % 32u)));
    hw_reg_write32(s_line_regs[idx].mask, ctx->mask);
    return 0;
}

int irq_merger_unregister(uint32_t irq_no, uint32_t bit)
{
    if (!irq_merger_line_ok(irq_no) || bit > IRQ_MERGER_BITS - 1u) {
        ISP_LOGE(MERGER_TAG, "[%s] invalid irq_no = %d, bit = %d\n", __func__, (int)irq_no, (int)bit);
        return -22;
    }
    uint32_t idx = irq_no - ISP_SUBIRQ_FIRST;
    irq_merger_line_t *ctx = &g_irq_merger.line[idx];
    // The handler goes first: an interrupt that arrives before the mask write finds nullptr and
    // skips the bit. The OS interrupt stays requested for the line's other bits.
    ctx->handler[bit] = nullptr;
    ctx->arg[bit] = nullptr;
    ctx->mask &= ~(1u << bit);
    uint32_t reg = s_line_regs[idx].mask;
    // Works on the register's current value instead of writing ctx->mask, so it cannot unmask
    // anything on a line that is masked.
    hw_reg_write32(reg, hw_reg_read32(reg) & ~(1u << bit));
    return 0;
}

// Needs an earlier registration on the line, which is what fills irq_handle. An OS error goes to
// the log, while the return value reports just the line number check.
int irq_merger_enable(uint32_t irq_no)
{
    if (!irq_merger_line_ok(irq_no)) {
        ISP_LOGE(MERGER_TAG, "[%s] invalid irq_no = %d\n", __func__, (int)irq_no);
        return -22;
    }
    uint32_t idx = irq_no - ISP_SUBIRQ_FIRST;
    hw_reg_write32(s_line_regs[idx].mask, g_irq_merger.line[idx].mask);
    uint32_t ret = os_irq_enable(g_irq_merger.irq_handle[idx]);
    if (ret > 1u) {
        ISP_LOGE(MERGER_TAG, "%d enable interrupt number is wrong\n", (int)irq_no);
    }
    return 0;
}

int irq_merger_disable(uint32_t irq_no)
{
    if (!irq_merger_line_ok(irq_no)) {
        ISP_LOGE(MERGER_TAG, "[%s] invalid irq_no = %d\n", __func__, (int)irq_no);
        return -22;
    }
    uint32_t idx = irq_no - ISP_SUBIRQ_FIRST;
    // The source is masked before the OS interrupt is disabled and freed, and the context is wiped
    // last, when the line no longer needs it.
    hw_reg_write32(s_line_regs[idx].mask, 0);
    if (os_irq_disable(g_irq_merger.irq_handle[idx]) != 0) {
        ISP_LOGE(MERGER_TAG, "%d disable interrupt number is wrong\n", (int)irq_no);
    }
    if (os_irq_free(g_irq_merger.irq_handle[idx]) != 0) {
        ISP_LOG_FAILED(MERGER_TAG, "os_irq_free(g_irq_merger.irq_handle[irq_no-32])");
    }
    g_irq_merger.irq_handle[idx] = nullptr;
    memset(&g_irq_merger.line[idx], 0, sizeof(irq_merger_line_t));
    g_irq_merger.line[idx].irq_index = -1;
    return 0;
}

int tamber_irq_merger_handler(irq_merger_line_t *ctx)
{
    // No context: nothing to read the line from.
    if (ctx == nullptr || ctx->irq_index < 0) {
        return 0;
    }
    const irq_merger_regs *regs = &s_line_regs[ctx->irq_index];
    uint32_t status = hw_reg_read32(regs->status);
    if (regs->clear != 0) {
        // Acknowledges exactly the bits that were read, before the handlers run, so an event
        // arriving meanwhile is not acknowledged with them. Lines with no clear register skip
        // this.
        hw_reg_write32(regs->clear, status);
    }
    int ret = 0;
    for (uint32_t bit = 0; bit < IRQ_MERGER_BITS; bit++) {
        if (ctx->handler[bit] != nullptr && (status & (1u << bit)) != 0) {
            ret = ctx->handler[bit](bit, ctx->arg[bit]);
            if (ret < 0) {
                ISP_LOGI(MERGER_TAG, "Failed: isp_irq.%d\n", ret);
            }
        }
    }
    // The result of the last handler that ran, or 0 if none did; a failure of an earlier one shows
    // up in the log.
    return ret;
}

int module_init_irq_merger(void)
{
    // No setup is needed: g_irq_merger starts zeroed, and lines are requested on registration.
    return 0;
}

void module_exit_irq_merger(void)
{
}

device_initcall_order(DEVICE_ORDER_ISP_IRQ_MERGER, module_init_irq_merger, module_exit_irq_merger);
