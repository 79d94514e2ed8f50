// Interrupt merger: demultiplexes up to 32 status bits of one ISP
// sub-interrupt line (32 to 50) to separate handlers. Nothing in the firmware
// uses it yet.
#pragma once
#include <cstdint>

#include "hal/isp_subirq.h"
#include "platform/os.h"

#define IRQ_MERGER_BITS 32u

// Called as handler(bit, argument); negative on failure.
typedef int (*irq_merger_handler_t)(uint32_t bit, void *arg);

struct irq_merger_line_t {
    int32_t irq_index;   // line - 32; -1 while the line is disabled
    uint32_t mask;       // registered bits
    void *arg[IRQ_MERGER_BITS];
    irq_merger_handler_t handler[IRQ_MERGER_BITS];
};

struct irq_merger_t {
    irq_merger_line_t line[ISP_SUBIRQ_COUNT];
    os_irq_t irq_handle[ISP_SUBIRQ_COUNT];
};

extern irq_merger_t g_irq_merger;

int irq_merger_register(uint32_t irq_no, uint32_t bit, irq_merger_handler_t handler, void *arg);
int irq_merger_unregister(uint32_t irq_no, uint32_t bit);
int irq_merger_enable(uint32_t irq_no);
int irq_merger_disable(uint32_t irq_no);
int tamber_irq_merger_handler(irq_merger_line_t *ctx);
int module_init_irq_merger(void);
void module_exit_irq_merger(void);
