// Host stand-ins of the auxiliary CPU registers and the performance monitor:
// the registers are plain variables; the PMU counts synthetic events: every
// time enabled counters are stopped (a timed section ends) each of them
// advances by one fixed step of its event, so timings are the same on every
// run. Tests may set the steps.
#pragma once
#include <cstdint>

struct OsPortPmuSteps {
    uint32_t uwInstr;        // instructions counted per read of an enabled counter
    uint32_t uwCyclesPerInstr;
    uint32_t uwIcacheRefill;
    uint32_t uwDcacheRefill;
};
// Replaces the steps (defaults {1000, 4, 10, 20}) and resets the counts.
void osPortPmuHostSetSteps(const OsPortPmuSteps *steps);
// Event type programmed for counter n (0xffffffff for none).
uint32_t osPortPmuHostEventType(uint32_t counter);
uint32_t osPortPmuHostEnabled(void);
