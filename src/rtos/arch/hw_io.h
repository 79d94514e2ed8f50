// Hardware access for all firmware code.
//
// Registers are reached only through hw_reg_read32/hw_reg_write32 (on the ARM
// core a plain volatile load/store). Physical memory that the firmware uses as
// memory (page tables, shared parameter block, black box, vrings, carve-outs,
// the application processor's buffers) is reached only through
// hw_phys_to_virt/hw_virt_to_phys (identity on the ARM core). Values handed to
// the application processor are always device addresses, never pointers.
#pragma once
#include <cstdint>

uint32_t hw_reg_read32(uint32_t addr);
void hw_reg_write32(uint32_t addr, uint32_t value);

// Pointer to `addr` inside a memory region, or nullptr when the address is
// not memory the board provides.
void *hw_phys_to_virt(uint32_t addr);
// Device address of a pointer into a board memory region; 0 when the pointer
// is not inside one (firmware statics that the peer never sees).
uint32_t hw_virt_to_phys(const void *ptr);

static inline uint32_t hw_reg_rmw32(uint32_t addr, uint32_t clear, uint32_t set)
{
    uint32_t v = (hw_reg_read32(addr) & ~clear) | set;
    hw_reg_write32(addr, v);
    return v;
}
