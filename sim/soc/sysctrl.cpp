// The system controller words the ISP core reads (window 0xFFF0A000):
// 0x32C bits 20-23 the UART owner (15 = another core), 0x33C bit 6 the
// application processor's consent to the watchdog, both set from the board
// configuration (the AP side may rewrite them), and the free-running 32768 Hz
// counter at 0x534 (low) / 0x538 (high), which takes SIM_COUNTER_READ_STEP_NS
// per read like the other counters.
#include "core/model.h"
#include "sim/soc/sysctrl.h"

namespace {

constexpr uint32_t REG_UART_OWNER = 0x32C;
constexpr uint32_t REG_WATCHDOG = 0x33C;
constexpr uint32_t REG_32K_LO = 0x534;
constexpr uint32_t REG_32K_HI = 0x538;

struct sysctrl_state {
    uint32_t uart_owner_word;
    uint32_t watchdog_word;
};
sysctrl_state s;

uint32_t sysctrl_read(void *, uint32_t off)
{
    switch (off) {
    case REG_UART_OWNER: return s.uart_owner_word;
    case REG_WATCHDOG: return s.watchdog_word;
    case REG_32K_LO:
    case REG_32K_HI: {
        sim_counter_read_step();
        uint64_t v = sim_ns_to_counts(sim_now_ns(), 32768);
        return off == REG_32K_HI ? uint32_t(v >> 32) : uint32_t(v);
    }
    }
    sim_bus_note_unmodelled(SIM_SYSCTRL_BASE + off, 0, false);
    return 0;
}

void sysctrl_write(void *, uint32_t off, uint32_t v)
{
    switch (off) {
    case REG_UART_OWNER: s.uart_owner_word = v; return;
    case REG_WATCHDOG: s.watchdog_word = v; return;
    }
    sim_bus_note_unmodelled(SIM_SYSCTRL_BASE + off, v, true);
}

const sim_reg_ops sysctrl_ops = {sysctrl_read, sysctrl_write};

void reset()
{
    const sim_board_config &cfg = sim_board_current_config();
    s.uart_owner_word = (cfg.sysctrl_uart_owner & 0xF) << 20;
    s.watchdog_word = cfg.watchdog_allowed ? 1u << 6 : 0;
    sim_bus_map(SIM_SYSCTRL_BASE, 0x1000, "sysctrl", &sysctrl_ops, nullptr);
}

}  // namespace

SIM_MODEL(sysctrl, SIM_ORDER_SYSTEM, reset);
