// CPU primitives that the kernel's error, memory, cache and MMU modules take
// from the CPU port. On the ARM core they are single instructions or CP15
// accesses; the host port implements them as stand-ins.
#pragma once
#include <cstdint>

// ---- Interrupt lock -----------------------------------------------------------
// Masks IRQ and returns the previous status word; restore writes its IRQ bit back.
uint32_t KRX_IntLock(void);
void KRX_IntRestore(uint32_t intSave);

// ---- Fatal error --------------------------------------------------------------
// Executes the supervisor call that enters the exception path for a pending
// fatal code (cause 6, or 7 for the stack monitor's code). Called from
// firmware code it does not return: the exception path stops the system (and
// the port stops it should the path ever come back).
void osPortSvcFatal(uint32_t code);

// ---- CP15 registers -----------------------------------------------------------
uint32_t osPortMpidrGet(void);
uint32_t osPortSctlrGet(void);
void osPortSctlrSet(uint32_t value);
#define OS_SCTLR_M   0x00000001u  // MMU enable
#define OS_SCTLR_A   0x00000002u
#define OS_SCTLR_C   0x00000004u  // data cache enable
#define OS_SCTLR_Z   0x00000800u  // branch prediction
#define OS_SCTLR_I   0x00001000u  // instruction cache enable
#define OS_SCTLR_V   0x00002000u  // high vectors
#define OS_SCTLR_AFE 0x20000000u
#define OS_SCTLR_TRE 0x10000000u
// Cache size selection (CSSELR), size identification (CCSIDR) and level
// identification (CLIDR).
void osPortCsselrSet(uint32_t value);
uint32_t osPortCcsidrGet(void);
uint32_t osPortClidrGet(void);
// Translation registers (used only when the kernel builds its own tables).
void osPortDacrSet(uint32_t value);
uint32_t osPortDacrGet(void);
void osPortTtbcrSet(uint32_t value);
void osPortTtbr0Set(uint32_t value);

// ---- Cache maintenance by address and by set/way -------------------------------
void osPortDccmvac(uint32_t mva);    // clean data line
void osPortDcimvac(uint32_t mva);    // invalidate data line
void osPortDccimvac(uint32_t mva);   // clean and invalidate data line
void osPortIcimvau(uint32_t mva);    // invalidate instruction line
// `count` ascending lines of `line` bytes from `first`, each through `op`
// (one of the line operations above or a wrapper of one): what `count` calls
// of op do; a port may do a run of lines at once.
void osPortCacheLineRun(void (*op)(uint32_t), uint32_t first, uint32_t line, uint32_t count);
void osPortBpiall(void);             // invalidate branch predictor
void osPortDccsw(uint32_t setWay);   // clean data line by set/way
void osPortDccisw(uint32_t setWay);  // clean and invalidate by set/way
void osPortDcisw(uint32_t setWay);   // invalidate by set/way
void osPortIcialluis(void);          // invalidate all instruction caches (inner shareable)

// ---- TLB maintenance and barriers -------------------------------------------------
void osPortTlbimva(uint32_t mva);
void osPortTlbiall(void);             // invalidate the unified TLB entirely
void osPortDtlbiall(void);            // invalidate the data TLB entirely
void osPortItlbiall(void);            // invalidate the instruction TLB entirely
void osPortDsb(void);
void osPortIsb(void);
void osPortDmb(void);
