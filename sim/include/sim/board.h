// The simulated board: virtual clock, discrete-event scheduler, address bus
// with register models, memory regions and the interrupt line of core 0.
// Used by the CPU port (src/rtos/arch/host/), by the device models, by the
// application-processor model and by tests. Not part of the firmware.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- virtual time -------------------------------------------------------
uint64_t sim_now_ns();

// ---- discrete events ----------------------------------------------------
// Events due at the same time run in the order they were scheduled.
typedef void (*sim_event_fn)(void *arg);
uint64_t sim_event_at(uint64_t when_ns, sim_event_fn fn, void *arg);   // returns an id (never 0)
uint64_t sim_event_after(uint64_t delay_ns, sim_event_fn fn, void *arg);
void sim_event_cancel(uint64_t id);
// Time of the next pending event, or UINT64_MAX when none is pending.
uint64_t sim_next_event_ns();
// Moves time forward to min(next event, limit_ns) and runs every event due at
// the new time. Returns false (time unchanged) when no event is due before limit_ns.
bool sim_advance_to_next_event(uint64_t limit_ns);
// Moves time forward by `ns`, running every event that falls due on the way.
void sim_advance_by(uint64_t ns);

// ---- bus ----------------------------------------------------------------
struct sim_reg_ops {
    uint32_t (*read)(void *ctx, uint32_t offset);
    void (*write)(void *ctx, uint32_t offset, uint32_t value);
};
// Decodes [base, base + size) to a register model.
void sim_bus_map(uint32_t base, uint32_t size, const char *name, const sim_reg_ops *ops, void *ctx);
uint32_t sim_bus_read32(uint32_t addr);
void sim_bus_write32(uint32_t addr, uint32_t value);
// Accesses to addresses nothing decodes are recorded (and reads return 0).
struct sim_bus_miss {
    uint32_t addr;
    uint32_t value;
    bool write;
    uint64_t time_ns;
};
size_t sim_bus_miss_count();
const sim_bus_miss *sim_bus_miss_get(size_t i);

// ---- memory -------------------------------------------------------------
// Creates a zero-filled memory region at device address `base`; returns its host memory.
void *sim_mem_add(uint32_t base, uint32_t size, const char *name);
// Host pointer for [addr, addr + len) when it lies inside one region, else nullptr.
void *sim_mem_ptr(uint32_t addr, uint32_t len);
// Device address of a host pointer into a region; false when it is in none.
bool sim_mem_addr(const void *ptr, uint32_t *addr);

// ---- interrupts -----------------------------------------------------------
// Peripheral interrupt lines into the GIC distributor (SPI/PPI id).
void sim_irq_raise(uint32_t irq);
void sim_irq_lower(uint32_t irq);
// True while the GIC CPU interface signals an IRQ to core 0.
bool sim_cpu_irq_asserted();

// ---- board ----------------------------------------------------------------
struct sim_board_config {
    uint32_t sysctrl_uart_owner;    // sysctrl 0x32C bits 20-23 (15 = another core owns the UART)
    bool watchdog_allowed;          // sysctrl 0x33C bit 6
    bool mmu_enabled_at_reset;      // SCTLR.M as the loader leaves it
};
sim_board_config sim_board_default_config();
// Resets time, events, bus, memory and every device model, then builds the board.
void sim_board_reset(const sim_board_config &cfg);

// ---- UART -----------------------------------------------------------------
// Everything the firmware transmitted on the console UART.
const std::string &sim_uart_output();
void sim_uart_clear_output();
// Queues characters on the UART's receive side (the shell's input).
void sim_uart_input(const std::string &text);

// ---- notes the board reports (unmodelled accesses, watchdog resets, ...) ----
void sim_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const std::string &sim_reports();
