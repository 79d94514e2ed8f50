// The parameter block shared with the application processor.
#include "platform/share_para.h"

#include "platform/platform_memmap.h"
#include "rtos/arch/hw_io.h"

// Gives access to the shared block through a volatile pointer, so each getter reads the current
// value from memory.
uint32_t is_available_rdr;

volatile share_para_t *rproc_get_share_para(void)
{
    return (volatile share_para_t *)hw_phys_to_virt(ISP_SHARE_PARA_ADDR);
}

void set_fw_boot_stat(uint32_t n)
{
    volatile share_para_t *p = rproc_get_share_para();
    // Adds bit n to the stages already recorded; n = 3 adds 0x8. n must be below 32.
    p->boot_stat = p->boot_stat | (1u << n);
}

void check_available_rdr(void)
{
    // Latches: a later zero in the block does not clear the flag.
    if (rproc_get_share_para()->rdr_available != 0) {
        is_available_rdr = 1;
    }
}

uint32_t get_platform_id(void)
{
    return rproc_get_share_para()->platform_id;
}

uint32_t get_local_timer(void)
{
    return rproc_get_share_para()->local_timer;
}

int32_t get_perf_power(void)
{
    return rproc_get_share_para()->perf_power;
}
