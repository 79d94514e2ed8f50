// The board around the ISP core: puts the clock, bus, memory map and device
// models together, creates the memory the firmware uses as memory and writes
// what the application processor's loader leaves in the shared parameter
// block before it releases the core.
#include <cstring>

#include "board_internal.h"

namespace {

struct region_def {
    uint32_t base;
    uint32_t size;
    const char *name;
};

// Memory present from reset. Regions inside an earlier one are named parts of
// it. Windows the application processor maps later (its buffers) are added by
// whoever models them, with sim_mem_add.
const region_def boot_regions[] = {
    {0xC0300000, 0x1400000, "ISP_MEM_DATA"},   // firmware data carve-out
    {0xC16F8000, 0x8000, "trace:cda"},         // RTOS exception/trace buffer, end of the data carve-out
    {0xC2060000, 0x3000, "vring0"},            // firmware -> AP
    {0xC2064000, 0x3000, "vring1"},            // AP -> firmware
    {0xC2070000, 0x40000, "ISP_MEM_RDR"},      // black box
    {SIM_SHARED_PARA_BASE, 0x1000, "ISP_SHARED_MEM"},
    {0xFFFF0000, 0xF000, "ISP_MEM_BOOTWARE"},
    {0x34A78000, 0x400000, "iommu-tables"},    // translation tables
};

sim_board_config current = sim_board_default_config();

void put32(uint8_t *p, uint32_t off, uint32_t v)
{
    memcpy(p + off, &v, 4);
}

void fill_shared_block(const sim_board_config &cfg)
{
    uint8_t *p = static_cast<uint8_t *>(sim_mem_ptr(SIM_SHARED_PARA_BASE, 0x1000));
    if (!p)
        return;
    put32(p, 0x00, cfg.platform_id);
    put32(p, 0x04, cfg.local_timer);
    put32(p, 0x08, uint32_t(cfg.perf_switch));
    put32(p, 0x0C, cfg.blackbox_available ? 1 : 0);
    put32(p, 0x10, cfg.blackbox_enable_mask);
    memcpy(p + 0x14, cfg.irq_record, sizeof cfg.irq_record);
    put32(p, 0x68, cfg.log_level);
}

}  // namespace

const sim_board_config &sim_board_current_config()
{
    return current;
}

sim_board_config sim_board_default_config()
{
    sim_board_config cfg{};
    cfg.sysctrl_uart_owner = 0;      // nobody else holds the console
    cfg.watchdog_allowed = true;
    cfg.mmu_enabled_at_reset = false;   // the loader starts the core with the MMU off
    return cfg;
}

void sim_board_reset(const sim_board_config &cfg)
{
    current = cfg;
    sim_clock_reset();
    sim_report_reset();
    sim_bus_reset();
    sim_mem_reset();
    for (const region_def &r : boot_regions)
        sim_mem_add(r.base, r.size, r.name);
    fill_shared_block(cfg);
    sim_scu_reset();
    sim_gic_reset();
    sim_sp804_reset();
    sim_counters_reset();
    sim_sysctrl_reset(cfg);
    sim_pl011_reset();
    sim_sp805_reset();
    sim_smmu_reset();
    sim_mailbox_reset();
}
