// The board around the ISP core: resets its core (clock, reports, bus,
// memory), creates the memory present at reset and resets every registered
// device model. What the application processor's loader writes into that
// memory is the loader's (sim/ap/).
#include <cstring>

#include "core/board_internal.h"
#include "core/model.h"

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
uint64_t resets;

// Head of the registered models, kept in reset order. Zero-initialised
// before any registrar runs, whatever order the files' initialisers run in.
sim_model *models;

bool runs_before(const sim_model *a, const sim_model *b)
{
    if (a->order != b->order)
        return a->order < b->order;
    return strcmp(a->name, b->name) < 0;
}

}  // namespace

void sim_model_register(sim_model *m)
{
    sim_model **p = &models;
    while (*p && !runs_before(m, *p))
        p = &(*p)->next;
    m->next = *p;
    *p = m;
}

const sim_model *sim_models()
{
    return models;
}

const sim_board_config &sim_board_current_config()
{
    return current;
}

uint64_t sim_board_reset_count()
{
    return resets;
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
    resets++;
    sim_clock_reset();
    sim_report_reset();
    sim_bus_reset();
    sim_mem_reset();
    for (const region_def &r : boot_regions)
        sim_mem_add(r.base, r.size, r.name);
    for (const sim_model *m = models; m; m = m->next)
        m->reset();
}
