// The host CPU port seen from the simulator's run control (sim/run) and from
// tests: the firmware runs on its own host contexts (one per task, one for the
// reset path) on the caller's thread and hands control back at its waiting
// points.
#pragma once
#include <cstdint>

// Why port_run returned (the values of sim_stop_reason).
enum PortStopReason {
    PORT_STOP_CONDITION = 0,
    PORT_STOP_TIME_LIMIT = 1,
    PORT_STOP_HALTED = 2,
    PORT_STOP_DEADLOCK = 3,
};

// Condition checked at the firmware's waiting points and wherever virtual time
// moves; it runs while the firmware is stopped, so it may read kernel state.
typedef bool (*PortRunCond)(void *arg);

// Runs the firmware until cond holds (null: never) or virtual time reaches
// limitNs. The first call resets the core and enters the reset path.
PortStopReason port_run(uint64_t limitNs, PortRunCond cond, void *arg);
// True once the firmware has stopped for good (fatal error, main returned,
// reboot); port_run then returns PORT_STOP_HALTED at once.
bool port_halted(void);
// Why and where the firmware stopped ("" while it runs).
const char *port_halt_report(void);
// True while code runs on the caller's context (outside port_run) or in the
// run condition: interrupts are not taken and task switches wait until the
// firmware runs again.
bool port_in_host(void);

// Host stack bytes given to every task and to the reset path (the nominal
// stack the kernel allocates stays as configured).
#define PORT_TASK_HOST_STACK   (256u * 1024u)
#define PORT_RESET_HOST_STACK  (1024u * 1024u)
