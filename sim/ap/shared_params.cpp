// The shared parameter block ("ISP_SHARED_MEM") as the application
// processor's loader leaves it before it releases the core. The board only
// provides the memory; this file is the block's one writer.
#include <cstring>

#include "ap_model.h"
#include "core/board_internal.h"

namespace ap {

namespace {

// Words of the block the loader writes; everything else it leaves zero.
constexpr uint32_t OFF_PLATFORM_ID = 0x00, OFF_LOCAL_TIMER = 0x04, OFF_PERF_SWITCH = 0x08,
                   OFF_BLACKBOX_AVAILABLE = 0x0C, OFF_BLACKBOX_MASK = 0x10, OFF_IRQ_RECORD = 0x14,
                   OFF_LOG_LEVEL = 0x68;

// The board reset whose block was last written (0: none yet).
uint64_t s_written_at;

}  // namespace

bool write_shared_params(const sim_board_config &cfg, uint32_t da, uint32_t len)
{
    if (len < SHARED_PARAMS_MIN)
        return false;
    auto *p = static_cast<uint8_t *>(sim_mem_ptr(da, len));
    if (!p)
        return false;
    memset(p, 0, len);
    auto put = [p](uint32_t off, uint32_t v) { memcpy(p + off, &v, 4); };
    put(OFF_PLATFORM_ID, cfg.platform_id);
    put(OFF_LOCAL_TIMER, cfg.local_timer);
    put(OFF_PERF_SWITCH, uint32_t(cfg.perf_switch));
    put(OFF_BLACKBOX_AVAILABLE, cfg.blackbox_available ? 1 : 0);
    put(OFF_BLACKBOX_MASK, cfg.blackbox_enable_mask);
    memcpy(p + OFF_IRQ_RECORD, cfg.irq_record, sizeof cfg.irq_record);
    put(OFF_LOG_LEVEL, cfg.log_level);
    s_written_at = sim_board_reset_count();
    return true;
}

void direct_start()
{
    if (s_written_at == sim_board_reset_count())
        return;
    uint32_t da = 0, len = 0;
    if (sim_mem_find("ISP_SHARED_MEM", &da, &len))
        write_shared_params(sim_board_current_config(), da, len);
}

}  // namespace ap
