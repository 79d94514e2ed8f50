// What a board model needs beyond the public API (sim/board.h): joining the
// board, and the clock helpers of counter-like registers.
//
// A model is one file: its state, its register handlers, and a reset
// function that puts the state to its reset values and maps its window(s).
// One line in that file joins it to the board:
//
//     SIM_MODEL(sp805, SIM_ORDER_PERIPHERALS + 1, reset);
//
// sim_board_reset resets the board's core (clock, reports, bus, memory), lays
// out the memory present at reset, then calls every model's reset ordered by
// its order key (ties by name), so every reset builds the same board: the
// order decides which window wins an overlap and the order of events a reset
// schedules for the same time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/board.h"

// Order keys: a stage, plus the model's rank inside it.
enum sim_model_order : int {
    SIM_ORDER_INTERRUPTS = 100,    // snoop control unit and interrupt controller: lines exist before anyone raises one
    SIM_ORDER_TIME = 200,          // timers and counters
    SIM_ORDER_SYSTEM = 300,        // system controller (words from the board configuration)
    SIM_ORDER_PERIPHERALS = 400,   // console, watchdog, SMMU, mailbox
    SIM_ORDER_ISP = 500,           // the ISP register space, then the ISP blocks that declare windows in it
};

struct sim_model {
    const char *name;
    int order;
    void (*reset)();
    sim_model *next;   // the registry's, in reset order
};

// Adds a model to the board (at static initialisation). The registry keeps
// the records; they must live for the whole program.
void sim_model_register(sim_model *m);

// Every model in reset order (the first one; follow `next`).
const sim_model *sim_models();

struct sim_model_registrar {
    explicit sim_model_registrar(sim_model *m) { sim_model_register(m); }
};

// The record has external linkage, so two models of the same name do not link.
#define SIM_MODEL(name, order, reset_fn)                                         \
    sim_model sim_model_record_##name{#name, (order), (reset_fn), nullptr};      \
    static const sim_model_registrar sim_model_registrar_##name(&sim_model_record_##name)

// A read of a free-running counter: moves time by SIM_COUNTER_READ_STEP_NS
// (unless an event is running).
void sim_counter_read_step();
// True while the scheduler runs event callbacks.
bool sim_events_running();

// Counts of a clock of `hz` between time 0 and `ns` (floor), and the first
// time at which `counts` counts have elapsed (ceil); exact in 64 bits.
uint64_t sim_ns_to_counts(uint64_t ns, uint64_t hz);
uint64_t sim_counts_to_ns(uint64_t counts, uint64_t hz);
