// What the maintenance services (shell, live patch) ask of the CPU port.
#pragma once
#include <cstdint>

// 1 when [addr, addr + len) is firmware memory that may be read (write = 0)
// or written (write = 1), without wrapping past the end of the address space;
// else 0.
uint32_t osPortMemAccessible(uint32_t addr, uint32_t len, uint32_t write);
