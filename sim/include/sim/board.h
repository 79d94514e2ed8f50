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
    // What the application processor's loader writes into the shared
    // parameter block (0xC20C0000) before it releases the core.
    uint32_t platform_id = 0;            // +0x00 (1 = low-clock platform)
    uint32_t local_timer = 0;            // +0x04
    int32_t perf_switch = 0;             // +0x08 (> 0 enables the PMU/CPU-usage prints)
    bool blackbox_available = true;      // +0x0C (the firmware prints nothing without it)
    uint32_t blackbox_enable_mask = 0x1F;// +0x10
    uint8_t irq_record[64] = {};         // +0x14 .. +0x53, one byte per interrupt 0..63
    uint32_t log_level = 0x27;           // +0x68
};
sim_board_config sim_board_default_config();
// Resets time, events, bus, memory and every device model, then builds the board.
void sim_board_reset(const sim_board_config &cfg);
// The configuration of the last reset (the CPU port reads mmu_enabled_at_reset).
const sim_board_config &sim_board_current_config();

// ---- UART -----------------------------------------------------------------
// Everything the firmware transmitted on the console UART.
const std::string &sim_uart_output();
void sim_uart_clear_output();
// Queues characters on the UART's receive side (the shell's input).
void sim_uart_input(const std::string &text);

// ---- notes the board reports (unmodelled accesses, watchdog resets, ...) ----
void sim_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const std::string &sim_reports();

// ---- additions used by the board's own models, ispsim and tests -------------

// Virtual time one read of a free-running counter takes (the 19.2 MHz and
// 1.92 MHz system counters, the 32 kHz counter, an SP804 value register), so
// that code spinning on a counter sees it move. Reads made while an event runs
// take no time.
constexpr uint64_t SIM_COUNTER_READ_STEP_NS = 100;

// Fixed addresses of the board.
constexpr uint32_t SIM_GIC_BASE = 0xE82B0000;          // SCU +0, distributor +0x1000, CPU interface +0x2000
// SP804 at 19.2 MHz: timer 1 +0x00 (IRQ 54), timer 2 +0x20 (IRQ 53). The first expiry after a load
// write comes after `load` counts, then one every `load + 1` counts (the counter passes through 0).
constexpr uint32_t SIM_DUALTIMER_BASE = 0xE8581000;
constexpr uint32_t SIM_SYSCOUNTER_BASE = 0xFFF09000;   // 19.2 MHz lo/hi +0/+4, 1.92 MHz lo/hi +8/+0xC
constexpr uint32_t SIM_SYSCTRL_BASE = 0xFFF0A000;      // 32768 Hz counter lo/hi +0x534/+0x538
constexpr uint32_t SIM_UART_BASE = 0xFFF32000;         // PL011, receive interrupt 58
constexpr uint32_t SIM_SHARED_PARA_BASE = 0xC20C0000;  // shared parameter block, 4 KB
constexpr uint32_t SIM_SHARED_BOOT_STAGE = 0x64;       // offset of the boot-stage bits
constexpr uint32_t SIM_IRQ_TIMER1 = 54, SIM_IRQ_TIMER2 = 53, SIM_IRQ_UART = 58;

// Every miss since the reset; sim_bus_miss_count() stops growing at a limit
// (the first 65536 are kept), this one does not.
size_t sim_bus_miss_total();
// For device models: records an access to a register offset inside a window
// that the model does not implement (counts and reports like a bus miss).
void sim_bus_note_unmodelled(uint32_t addr, uint32_t value, bool write);

// Memory regions. A region that lies wholly inside an existing one is a named
// part of it (same host memory); a region added around existing ones gets its
// own memory and they keep theirs (an address belongs to the innermost
// region); a partial overlap is refused (nullptr).
// Regions are reserved lazily: host pages appear when first touched, so large
// windows are cheap.
struct sim_mem_region_info {
    uint32_t base;
    uint32_t size;
    const char *name;
    void *host;
};
size_t sim_mem_region_count();
const sim_mem_region_info *sim_mem_region_get(size_t i);
// Host memory of the region named `name` (nullptr when there is none).
void *sim_mem_find(const char *name, uint32_t *base = nullptr, uint32_t *size = nullptr);

// Called with every character the UART transmits (besides sim_uart_output()).
typedef void (*sim_uart_tx_hook)(char c, void *arg);
void sim_uart_set_tx_hook(sim_uart_tx_hook fn, void *arg);

// The GIC's view of one interrupt (tests and diagnostics).
struct sim_gic_irq_state {
    bool enabled, pending, active, line, edge;
    uint8_t priority, targets, group;
};
sim_gic_irq_state sim_gic_state(uint32_t irq);
// Number of interrupts acknowledged through the CPU interface since the reset.
uint64_t sim_gic_ack_count();

// ---- IPC mailbox block (sim/mailbox.cpp) ----------------------------------------
// Four-plus mailboxes at SIM_IPC_BASE + 0x40 x n; interface 0 is the
// application processor, interface 1 the ISP core. The ISP core's lines: an
// acknowledgement for a mailbox it sends from raises SIM_IRQ_MBOX_ACK, a
// message on mailbox 2 (3) raises SIM_IRQ_MBOX_RX2 (RX3).
constexpr uint32_t SIM_IPC_BASE = 0xE8582000;
constexpr uint32_t SIM_IPC_UNLOCK_VALUE = 0x1ACCE551;   // written to +0xA00 to unlock the block
constexpr uint32_t SIM_IRQ_MBOX_ACK = 55, SIM_IRQ_MBOX_RX2 = 56, SIM_IRQ_MBOX_RX3 = 57;
// Called (from the register write that causes it) when an interrupt for the
// application processor becomes pending on mailbox `mbox`: an acknowledgement
// of its own message (is_ack) or a message for it. Survives board resets.
typedef void (*sim_mbox_notify_fn)(uint32_t mbox, bool is_ack, void *arg);
void sim_mailbox_set_ap_notify(sim_mbox_notify_fn fn, void *arg);
struct sim_mailbox_stats {
    uint64_t sends;   // messages delivered (send register written by a source)
    uint64_t acks;    // acknowledgements
};
sim_mailbox_stats sim_mailbox_get_stats();

// ---- watchdog (sim/sp805.cpp) --------------------------------------------------------
// SP805 at SIM_WATCHDOG_BASE, 19.2 MHz. A counter that expires twice without a
// reload or interrupt clear resets the ISP subsystem: the model reports it
// with sim_report and counts it here.
constexpr uint32_t SIM_WATCHDOG_BASE = 0xE8580000;
uint64_t sim_watchdog_reset_count();
// Virtual time of the latest watchdog reset (0 when none).
uint64_t sim_watchdog_last_reset_ns();
// True while the watchdog counts (control bit 0 set).
bool sim_watchdog_armed();

// ---- SMMU (sim/smmu.cpp) ---------------------------------------------------------------
// Register sink at SIM_SMMU_BASE: keeps what the firmware wrote. True and the
// value when the register at `offset` was written since the reset.
constexpr uint32_t SIM_SMMU_BASE = 0xE8406000;
bool sim_smmu_reg(uint32_t offset, uint32_t *value);
