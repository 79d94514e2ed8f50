// The ISP register space: every register window of the ISP subsystem (from
// 0xE8400000 up to the ISP core's own watchdog, timers and mailbox at
// 0xE8580000, which are SoC models of their own) and the few windows outside it that the camera
// drivers program (pin control, GPIO groups, peripheral configuration).
//
// A sparse register file: a read returns the last value written (0 after
// reset) unless the block's model says otherwise. Every access the firmware
// makes is recorded (address, direction, value, virtual time) so driver tests
// compare ordered golden traces.
//
// Each block declares the register ranges its driver may touch; any other
// offset inside the ISP space is reported as unmodelled, like a bus miss.
// A block model adds behaviour through hooks: a write hook runs after the
// value is stored (write-1-to-clear, start bits, set registers), a read hook
// gives the value a read sees (status words, statistics, read-backs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SIM_ISP_SPACE_BASE = 0xE8400000u;
constexpr uint32_t SIM_ISP_SPACE_SIZE = 0x00180000u;

// Offsets [first, last] inside a block, both ends included (4-byte steps).
struct sim_isp_range {
    uint32_t first;
    uint32_t last;
};

struct sim_isp_block_hooks {
    // After a write has been stored at `offset`. May change stored values.
    void (*write)(void *ctx, uint32_t offset, uint32_t value);
    // The value a read of `offset` returns; `stored` is the last value stored.
    uint32_t (*read)(void *ctx, uint32_t offset, uint32_t stored);
};

// Declares a block (called from a model's reset, after the ISP space's own
// reset). Blocks never overlap; a block outside the ISP space gets a bus
// window of its own. `ranges` may be null: then the whole block is modelled.
// Returns false (and reports) when refused.
bool sim_isp_block_add(const char *name, uint32_t base, uint32_t size, const sim_isp_range *ranges, size_t nranges,
                       const sim_isp_block_hooks *hooks = nullptr, void *ctx = nullptr);
// Adds ranges to a block declared earlier (several models may own parts of one
// block, e.g. the subsystem control block's shared reset word).
bool sim_isp_block_add_ranges(const char *name, const sim_isp_range *ranges, size_t nranges);

// The stored value, without recording an access or running a hook (models and tests).
uint32_t sim_isp_reg_peek(uint32_t addr);
// Stores a value without recording an access or running a hook (models and tests).
void sim_isp_reg_poke(uint32_t addr, uint32_t value);

// ---- the access trace ---------------------------------------------------------
struct sim_isp_access {
    uint32_t addr;
    uint32_t value;   // written, or returned by the read
    bool write;
    uint64_t time_ns;
};
size_t sim_isp_trace_count();
const sim_isp_access *sim_isp_trace_get(size_t i);
void sim_isp_trace_clear();
// Recording on or off (on after reset). Off, accesses still work and count.
void sim_isp_trace_enable(bool on);
// Accesses the trace could not keep (it holds SIM_ISP_TRACE_LIMIT records).
constexpr size_t SIM_ISP_TRACE_LIMIT = 1u << 20;
size_t sim_isp_trace_dropped();

// One readable line per access, in order: "W ISP_BLC_1+0x010 = 0x00000040",
// "R ISP_BLC_1+0x000 -> 0x00000001". Only accesses inside [base, base + size)
// when size is not 0; with_time prefixes the virtual time in ns.
std::vector<std::string> sim_isp_trace_lines(uint32_t base = 0, uint32_t size = 0, bool with_time = false);

// Name of the block holding `addr` (nullptr when none) and the address's offset in it.
const char *sim_isp_block_name(uint32_t addr, uint32_t *offset = nullptr);
