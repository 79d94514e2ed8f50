// Run control: runs the firmware on the simulated board for tests, ispsim and
// benchmarks. The firmware executes on its own host contexts (see the CPU
// port) and hands control back here at its waiting points.
#include "sim/run.h"

#include <string>

#include "ap/ap_model.h"
#include "rtos/arch/host/port_host.h"
#include "sim/board.h"

static_assert(int(PORT_STOP_CONDITION) == int(SIM_STOP_CONDITION) &&
                  int(PORT_STOP_TIME_LIMIT) == int(SIM_STOP_TIME_LIMIT) &&
                  int(PORT_STOP_HALTED) == int(SIM_STOP_HALTED) && int(PORT_STOP_DEADLOCK) == int(SIM_STOP_DEADLOCK),
              "the port's stop reasons are the run control's");

namespace {

std::string s_report;

bool call_cond(void *arg)
{
    const auto *cond = static_cast<const std::function<bool()> *>(arg);
    return (*cond)();
}

}  // namespace

sim_stop_reason sim_run_until(const std::function<bool()> &cond, uint64_t limit_ns)
{
    // A board that nobody has built yet gets the default one.
    if (!port_halted() && sim_mem_ptr(SIM_SHARED_PARA_BASE, 4) == nullptr) {
        sim_board_reset(sim_board_default_config());
    }
    // Boards the application processor's loader did not set up (kernel and
    // platform tests) still start with the parameter block it would write.
    ap::direct_start();
    PortStopReason why = port_run(limit_ns, cond ? call_cond : nullptr,
                                  cond ? const_cast<std::function<bool()> *>(&cond) : nullptr);
    return static_cast<sim_stop_reason>(why);
}

sim_stop_reason sim_run_for(uint64_t ns)
{
    return sim_run_until(std::function<bool()>(), sim_now_ns() + ns);
}

const std::string &sim_halt_report()
{
    s_report = port_halt_report();
    return s_report;
}
