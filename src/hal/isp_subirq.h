// ISP sub-interrupt lines 32 to 50: binding a handler to a line through the
// OS layer's interrupt service.
#pragma once
#include <cstdint>

#include "platform/os.h"

#define ISP_SUBIRQ_FIRST 32u
#define ISP_SUBIRQ_LAST 50u
#define ISP_SUBIRQ_COUNT (ISP_SUBIRQ_LAST - ISP_SUBIRQ_FIRST + 1u)

// Requests the line (priority 0, exclusive mode) and enables it: 0 or the OS
// layer's error. The line is not checked: callers pass 32 to 50.
int pelvar_isp_register_subirq(uint32_t irq, os_irq_handler_t handler, uint32_t arg);
// Disables and frees the line; a line outside 32 to 50 is ignored.
void pelvar_isp_unregister_subirq(uint32_t irq);

int isp_vic_enable(void);
int isp_vic_disable(void);
