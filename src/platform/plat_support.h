// Platform support: ISP clock parameters by platform, the exception hook and
// FIQ step that dump the machine state into the black box, the CPU-usage
// warning hook, the performance counters and the MMU state.
#pragma once
#include <cstdint>

struct ExcInfo;
struct CpupWarnInfo;

// Clock and read-latency settings read by the ISP drivers.
extern uint32_t g_isp_clk;
extern uint32_t g_rd_latency_rt;
extern uint32_t g_rd_latency_srt;

void get_isp_clk_param(void);

// RTOS exception hook: dumps the record, the call stack and the running task
// into the black box (through fw_printf) and writes the area back. Returns 0
// (resume) after an FIQ or a software interrupt when the write-back
// succeeded; a fault is not resumed (non-zero), since the faulting
// instruction would only run again.
uint32_t isp_exc_hook(ExcInfo *info);
void fiq_handle(void);

void cpup_warn_hook_cb(CpupWarnInfo *info);
void pmu_counters_enable(void);
uint32_t kemo_pmu_stop_and_print(void);
void print_boot_cpi(void);
uint32_t is_mmu_enable(void);
