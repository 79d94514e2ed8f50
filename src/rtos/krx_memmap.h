// Where the kernel's fixed areas are in this firmware's memory. Private to
// src/rtos (its CPU port included): only its .cpp files include it. On the
// target the image's link places .spmem and .fscmem; these are the addresses
// it gives them.
#pragma once

// Exception buffer that survives a reset ("trace:cda", at the end of the
// data carve-out).
#define OS_EXC_BUFFER_ADDR    0xc16f8000u
#define OS_EXC_BUFFER_SIZE    0x8000u

// .fscmem, partition 0's area, follows .spmem, the system stack: the stack's
// top is the area's start.
#define OS_FSCMEM_ADDR        0xc03534e8u
#define OS_EXC_SYS_STACK_TOP  OS_FSCMEM_ADDR
