// Host stand-ins: ACTLR, CPACR, NSACR, FPEXC and a synthetic performance monitor.
#include "rtos/arch/host/pmu_host.h"

#include "rtos/arch/cpu_regs.h"

// Counter n is bit n of the enable mask, so bits 0 to 3 drive the event counters and bit 31 the
// cycle counter; other bits are stored but advance nothing.
#define PMU_EVENT_COUNTERS 4u

static uint32_t s_actlr;
static uint32_t s_cpacr;
static uint32_t s_nsacr;
static uint32_t s_fpexc;

uint32_t osPortActlrGet(void) { return s_actlr; }
void osPortActlrSet(uint32_t value) { s_actlr = value; }
uint32_t osPortCpacrGet(void) { return s_cpacr; }
void osPortCpacrSet(uint32_t value) { s_cpacr = value; }
uint32_t osPortNsacrGet(void) { return s_nsacr; }
void osPortNsacrSet(uint32_t value) { s_nsacr = value; }
uint32_t osPortFpexcGet(void) { return s_fpexc; }
void osPortFpexcSet(uint32_t value) { s_fpexc = value; }

// With these defaults one tick adds 1000 instructions, 1000 x 4 = 4000 cycles, 10
// instruction-cache refills and 20 data-cache refills.
static OsPortPmuSteps s_steps = {1000u, 4u, 10u, 20u};
static uint32_t s_userEnable;
static uint32_t s_enabled;                         // PMCNTENSET image
// 0xffffffff matches no case in osPortPmuTick, so a counter enabled before its event is selected
// keeps its count.
static uint32_t s_eventType[PMU_EVENT_COUNTERS] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
static uint32_t s_cycles;
static uint32_t s_counts[PMU_EVENT_COUNTERS];

// Advances every enabled counter by one step of its event.
static void osPortPmuTick(void)
{
    if (s_enabled & OS_PMU_CNT_CYCLE) {
        s_cycles += s_steps.uwInstr * s_steps.uwCyclesPerInstr;
    }
    for (uint32_t i = 0; i < PMU_EVENT_COUNTERS; i++) {
        if (!(s_enabled & (1u << i))) {
            continue;
        }
        switch (s_eventType[i]) {
        case OS_PMU_EVT_INSTR_RETIRED: s_counts[i] += s_steps.uwInstr; break;
        case OS_PMU_EVT_L1I_REFILL: s_counts[i] += s_steps.uwIcacheRefill; break;
        case OS_PMU_EVT_L1D_REFILL: s_counts[i] += s_steps.uwDcacheRefill; break;
        default: break;
        }
    }
}

void osPortPmuUserEnable(uint32_t on) { s_userEnable = on; }

// Only the two reset bits act here; whether a counter advances depends on the enable mask alone,
// which a reset leaves as it is, like the event types.
void osPortPmuPmcrSet(uint32_t value)
{
    if (value & OS_PMU_PMCR_P) {
        for (uint32_t i = 0; i < PMU_EVENT_COUNTERS; i++) {
            s_counts[i] = 0;
        }
    }
    if (value & OS_PMU_PMCR_C) {
        s_cycles = 0;
    }
}

void osPortPmuEventSelect(uint32_t counter, uint32_t event)
{
    if (counter < PMU_EVENT_COUNTERS) {
        s_eventType[counter] = event;
    }
}

void osPortPmuCntenSet(uint32_t mask) { s_enabled |= mask; }
// Stopping counters ends a timed section: the counters advance by one step.
void osPortPmuCntenClr(uint32_t mask)
{
    // The tick must come before the mask is cleared, or the counters being stopped would miss
    // their step. It advances all enabled counters, not just those in mask: with 0x80000003
    // enabled, clearing 0x1 also moves counter 1 and the cycle count.
    osPortPmuTick();
    s_enabled &= ~mask;
}

uint32_t osPortPmuCycleCount(void)
{
    // Reading does not tick, so a section's cycles show only after osPortPmuCntenClr.
    return s_cycles;
}

uint32_t osPortPmuEventCount(uint32_t counter)
{
    return counter < PMU_EVENT_COUNTERS ? s_counts[counter] : 0u;
}

void osPortPmuHostSetSteps(const OsPortPmuSteps *steps)
{
    // A null pointer keeps the current steps but still zeroes the counts.
    if (steps != nullptr) {
        s_steps = *steps;
    }
    s_cycles = 0;
    for (uint32_t i = 0; i < PMU_EVENT_COUNTERS; i++) {
        s_counts[i] = 0;
    }
}

uint32_t osPortPmuHostEventType(uint32_t counter)
{
    return counter < PMU_EVENT_COUNTERS ? s_eventType[counter] : 0xffffffffu;
}

uint32_t osPortPmuHostEnabled(void)
{
    return s_enabled;
}
