// The ISP subsystem control block (0xE8420000): clock, reset and
// path-selection words that several drivers share, each writing only its own
// bits. Plain registers; a model that must see its bits change attaches a
// write hook (after the block's own reset: hooks are dropped at every reset).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISPSS_CTRL_BASE = 0xE8420000u;

typedef void (*sim_ispss_ctrl_write_fn)(void *ctx, uint32_t offset, uint32_t value);
void sim_ispss_ctrl_add_write_hook(sim_ispss_ctrl_write_fn fn, void *ctx);
