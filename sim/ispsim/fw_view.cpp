/*
 * Reads the kernel's globals in place to tell whether the idle task is running, how many ticks
 * have passed and, through the control block array, which tasks exist and in what state.
 */
#include "fw_view.h"

#include <string>

#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// main polls this as a stop condition from the first instruction on, so a missing running task or
// an idle task id not yet assigned has to give false.
bool fw_idle_running()
{
    return g_pRunningTask != nullptr && g_uwIdleTaskID != OS_TSK_INVALID_ID &&
           g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

uint64_t fw_tick_count()
{
    return g_ullUniTicks;
}

namespace {

std::string status_text(uint16_t st)
{
    static const struct {
        uint16_t bit;
        const char *name;
    } bits[] = {
        {OS_TSK_RUNNING, "running"},  {OS_TSK_READY, "ready"},   {OS_TSK_SUSPEND, "suspended"},
        {OS_TSK_DELAY, "delayed"},    {OS_TSK_PEND, "pending"},  {OS_TSK_TIMEOUT, "timeout"},
        {OS_TSK_FSEM_PEND, "fsem"},   {OS_TSK_MSG_PEND, "msg"},  {OS_TSK_MCSEM_PEND, "mcsem"},
        {OS_TSK_EVENT_PEND, "event"}, {OS_TSK_QUEUE_PEND, "queue"},
    };
    std::string s;
    // The status is a mask, so names add up in table order: ready and delayed together give
    // "ready,delayed". Bits outside the table are dropped, and "-" means none matched.
    for (auto &b : bits) {
        if (st & b.bit) {
            if (!s.empty())
                s += ',';
            s += b.name;
        }
    }
    return s.empty() ? "-" : s;
}

}  // namespace

void fw_print_tasks(FILE *out)
{
    if (g_pstTskCBArray == nullptr) {
        fprintf(out, "tasks: none (the task module did not start)\n");
        return;
    }
    fprintf(out, "tasks: %u\n", g_uwTskNum);
    fprintf(out, "  %-10s %-4s %-18s %s\n", "id", "prio", "status", "name");
    for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
        const TaskCB &t = g_pstTskCBArray[i];
        if (t.usStatus & OS_TSK_UNUSED)
            continue;
        // The name registry is a plain lookup; the firmware is stopped while ispsim reads it.
        char *name = nullptr;
        if (KRX_TaskNameGet(t.uwTaskID, &name) != 0)
            name = nullptr;
        fprintf(out, "  0x%08x %-4u %-18s %s\n", t.uwTaskID, t.usPriority, status_text(t.usStatus).c_str(),
                name ? name : "-");
    }
}
