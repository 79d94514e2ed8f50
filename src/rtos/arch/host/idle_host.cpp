// The idle pass of the host port.
//
// The host CPU is infinitely fast, so the idle loop's spin takes no time of
// its own. To keep the CPU-usage accounting meaningful, every idle pass takes
// a fixed share of virtual time here: board events that fall due inside the
// pass run at their own time and their interrupts are taken at once (the pass
// then continues, as a spin interrupted on the core would), and the run
// control sees every event and the end of the pass like a counter read.
#include "rtos/arch/host/port_host.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_cpup.h"
#include "sim/board.h"

// Virtual time of one idle pass: 100 us, exactly 192 counts of the 1.92 MHz
// system counter (200 passes in a fully idle 20 ms sample period).
#define PORT_IDLE_PASS_NS 100000ull
// A register read that lets the run control look at the board (it costs one
// counter-read step of virtual time).
#define PORT_IDLE_PROBE_REG (SIM_SYSCOUNTER_BASE + 8u)

void osPortIdleSpin(void)
{
    if (port_in_host()) {
        return;
    }
    uint64_t end = sim_now_ns() + PORT_IDLE_PASS_NS - SIM_COUNTER_READ_STEP_NS;
    for (;;) {
        uint64_t now = sim_now_ns();
        if (now >= end) {
            break;
        }
        if (!sim_advance_to_next_event(end)) {
            sim_advance_by(end - now);
            break;
        }
        // An event ran inside the pass: let its interrupt in now.
        (void)hw_reg_read32(PORT_IDLE_PROBE_REG);
    }
    (void)hw_reg_read32(PORT_IDLE_PROBE_REG);
}
