// Processor registers that the board's start-up and support code uses
// beyond the kernel's own (port_base.h): auxiliary control, coprocessor
// access (secure and non-secure), floating-point enable, and the performance
// monitor unit. On the
// ISP core these are CP15/VFP register accesses; the host build implements
// them as stand-ins (src/rtos/arch/host/pmu_host.cpp).
#pragma once
#include <cstdint>

uint32_t osPortActlrGet(void);
void osPortActlrSet(uint32_t value);
uint32_t osPortCpacrGet(void);
void osPortCpacrSet(uint32_t value);
uint32_t osPortNsacrGet(void);
void osPortNsacrSet(uint32_t value);
uint32_t osPortFpexcGet(void);
void osPortFpexcSet(uint32_t value);

#define OS_ACTLR_SMP     0x00000040u   // coherent SMP mode
#define OS_FPEXC_EN      0x40000000u
#define OS_CPACR_ASEDIS  0x80000000u
#define OS_CPACR_CP10_11 0x00f00000u   // full access to the floating-point coprocessors
#define OS_NSACR_CP10_11 0x00000c00u   // non-secure access to the floating-point coprocessors

// ---- performance monitor unit ----------------------------------------------------
#define OS_PMU_EVT_INSTR_RETIRED 0x08u
#define OS_PMU_EVT_L1I_REFILL    0x01u
#define OS_PMU_EVT_L1D_REFILL    0x03u
#define OS_PMU_CNT_CYCLE         0x80000000u   // enable bit of the cycle counter
#define OS_PMU_PMCR_E            0x1u          // all counters enabled
#define OS_PMU_PMCR_P            0x2u          // reset event counters
#define OS_PMU_PMCR_C            0x4u          // reset the cycle counter

void osPortPmuUserEnable(uint32_t on);            // PMUSERENR
void osPortPmuPmcrSet(uint32_t value);            // PMCR
void osPortPmuEventSelect(uint32_t counter, uint32_t event);   // PMSELR + PMXEVTYPER
void osPortPmuCntenSet(uint32_t mask);            // PMCNTENSET
void osPortPmuCntenClr(uint32_t mask);            // PMCNTENCLR
uint32_t osPortPmuCycleCount(void);               // PMCCNTR
uint32_t osPortPmuEventCount(uint32_t counter);   // PMXEVCNTR of counter
