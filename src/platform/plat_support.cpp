// Platform support: clocks, exception hook, FIQ, CPU-usage warning, PMU.
#include "platform/plat_support.h"

#include "platform/debug_cmd.h"
#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "platform/rdr.h"
#include "platform/share_para.h"
#include "platform/task_log.h"
#include "rtos/arch/cpu_regs.h"
#include "rtos/arch/hw_io.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_cpup.h"
#include "rtos/krx_exc.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// Supplies the ISP clock settings, the crash dump and the performance readings used around
// start-up. On an exception, isp_exc_hook prints the machine state in portions and writes the
// black box back between them, then marks the area as saved in the shared parameter block and
// tells the kernel through its result whether to resume. The performance counters work as a pair
// of calls: pmu_counters_enable resets and starts them, and kemo_pmu_stop_and_print stops and
// reads them.
#define PLAT_TAG "platform"
#define FW_TAG "fw"

// These three stay 0 until get_isp_clk_param has run, so it must come before any reader.
uint32_t g_isp_clk;
uint32_t g_rd_latency_rt;
uint32_t g_rd_latency_srt;

void get_isp_clk_param(void)
{
    if (get_platform_id() == 1u) {
        g_isp_clk = 32;
        g_rd_latency_rt = 350;
        g_rd_latency_srt = 1260;
    } else {
        g_isp_clk = 480;
        g_rd_latency_rt = 1260;
        g_rd_latency_srt = 1260;
    }
    ISP_LOGI(PLAT_TAG, "g_isp_clk = %d, g_rd_latency_rt = %d, g_rd_latency_srt = %d\n", (int)g_isp_clk,
             (int)g_rd_latency_rt, (int)g_rd_latency_srt);
}

// ---- exception hook -------------------------------------------------------------------------

// True when [addr, addr + bytes) is memory the dump may read.
static bool dump_readable(uint32_t addr, uint32_t bytes)
{
    // Rejects null and ranges that wrap past the top of the address space: 0xFFFFFF00 with 960
    // bytes would end at 0x2C0.
    if (addr == 0 || addr + bytes < addr) {
        return false;
    }
    // Only the first and last byte are looked up. That is enough for the dumps here, at most 240
    // words or 960 bytes, since such a range touches no more than two 4 KB pages. Longer ranges
    // would need a check of each page.
    return hw_virt_to_phys((const void *)(uintptr_t)addr) != 0 &&
           hw_virt_to_phys((const void *)(uintptr_t)(addr + bytes - 1u)) != 0;
}

static void dump_words(uint32_t addr, uint32_t count)
{
    // An unmapped range is left out without a message, because reading it would fault again inside
    // the exception hook.
    if (dump_readable(addr, count * 4u)) {
        print_hex((const uint32_t *)(uintptr_t)addr, count);
    }
}

static uint32_t exc_write_back(void)
{
    return rdr_cache_flush();
}

void fiq_handle(void)
{
    (void)fw_printf("Enter FIQ HANDLE\n");
    // Runs before the write-back so that whatever it puts in the black box is written back too.
    last_work_sync();
    (void)rdr_cache_flush();
}

uint32_t isp_exc_hook(ExcInfo *info)
{
    (void)fw_printf("\nEnter exception hook\n");
    (void)exc_write_back();
    // Without a record there is nothing to dump, and the result 0 asks the kernel to resume.
    if (info == nullptr) {
        (void)fw_printf("ExcInfo is NULL\n");
        (void)exc_write_back();
        return 0;
    }
    if (info->uwNestCnt > 1u) {
        (void)fw_printf("ps_exc_info.%p, uwNestCnt.%d\n", (void *)info, (int)info->uwNestCnt);
        (void)exc_write_back();
        // A fault inside the exception path: stay here for good (the busy
        // wait lets time pass, so the watchdog can still see it).
        for (;;) {
            os_cpu_udelay(1000);
        }
    }
    // The cause and PC are written back before the longer dump starts, so they survive if a later
    // step faults. The further write-backs protect each finished portion in the same way.
    const ExcRegInfo *r = &info->stRegInfo;
    (void)fw_printf("ExcCause : %d\n", (int)info->uwExcCause);
    (void)fw_printf("uwPC          = 0x%08x\n", r->uwPC);
    (void)exc_write_back();

    (void)fw_printf("uwThreadType  = 0x%08x\n", info->uwThreadType);
    (void)fw_printf("uwThreadID    = %d\n", (int)info->uwThreadID);
    (void)fw_printf("usByteOrder   = 0x%08x\n", (uint32_t)info->usByteOrder);
    (void)fw_printf("usCpuType     = 0x%08x\n", (uint32_t)info->usCpuType);
    (void)fw_printf("uwCpuID       = 0x%08x\n", info->uwCpuID);
    (void)fw_printf("uwCntHi       = 0x%08x\n", info->uwCycleHigh);
    (void)fw_printf("uwCntLo       = 0x%08x\n", info->uwCycleLow);
    (void)fw_printf("g_vuwIntCount = 0x%08x\n", (uint32_t)g_vuwIntCount);
    (void)fw_printf("uwNestCnt     = 0x%08x\n", info->uwNestCnt);
    (void)fw_printf("uw_sp         = 0x%08x\n", info->uwSP);
    (void)fw_printf("uwStackBottom = 0x%08x\n", info->uwStackHigh);
    // R0 to R12; SP, LR, PC and CPSR have their own fields and follow separately.
    for (int i = 0; i < 13; i++) {
        (void)fw_printf("uwR%-2d         = 0x%08x\n", i, r->auwR[i]);
    }
    (void)fw_printf("uwSP          = 0x%08x\n", r->uwSP);
    (void)fw_printf("uwLR          = 0x%08x\n", r->uwLR);
    (void)fw_printf("uwPC          = 0x%08x\n", r->uwPC);
    (void)fw_printf("uwCPSR        = 0x%08x\n", r->uwCPSR);
    (void)fw_printf("g_ullUniTicks:%d\n", (int)(uint32_t)g_ullUniTicks);
    (void)fw_printf("\n");
    (void)exc_write_back();

    print_exc_pc_list(10);
    (void)fw_printf("The current PC addr is = 0x%08x\n", r->uwPC);
    (void)exc_write_back();

    // The saved stack pointer and the link come from memory that may be corrupt, so they are read
    // only through dump_words. The pointer is null when no task is running.
    TaskCB *tcb = g_pRunningTask;
    if (tcb != nullptr) {
        (void)fw_printf("\ng_pRunningTask->SP:0x%x\n", tcb->uwSavedSP);
        dump_words(tcb->uwSavedSP, 240);
        uint32_t next = (uint32_t)(uintptr_t)tcb->stWaitLink.pstNext;
        (void)fw_printf("\ng_pRunningTask's next task->SP:0x%x\n", next);
        dump_words(next, 80);
        (void)fw_printf("\ng_pRunningTask->TCB:0x%x\n", (uint32_t)(uintptr_t)tcb);
        dump_words((uint32_t)(uintptr_t)tcb, 80);
    }
    (void)exc_write_back();

    // The FIQ step comes after the register and task dump but before the final write-back, which
    // therefore covers its output as well.
    if (info->uwExcCause == OS_EXCEPT_FIQ) {
        fiq_handle();
    }
    for (int i = 0; i < 280; i++) {
        if (i % 35 == 0) {
            (void)fw_printf("\n");
        }
        (void)fw_printf("*");
    }
    (void)os_cache_flush(hw_phys_to_virt(RTOS_TRACE_AREA_ADDR), RTOS_TRACE_AREA_SIZE, 1);
    // This last result alone decides whether the area is flagged as saved; results of the earlier
    // write-backs are dropped. It is also the return value for an FIQ or a software interrupt, so
    // a failed write-back prevents resuming.
    uint32_t ret = exc_write_back();
    volatile share_para_t *sp = rproc_get_share_para();
    // The application processor trusts the area once it sees the flag.
    if (ret == 0) {
        sp->rdr_saved = 1;
    }
    sp->trace_write_count = trace_log_write;
    if (info->uwExcCause != OS_EXCEPT_FIQ && info->uwExcCause != OS_EXCEPT_SWI) {
        // Resuming a fault would run the faulting instruction again.
        return 1;
    }
    return ret;
}

// ---- CPU usage and performance counters ---------------------------------------------------------

void cpup_warn_hook_cb(CpupWarnInfo *info)
{
    // Type 1 reports usage above the limit; any other type, and a null record, is logged as a
    // recovery.
    if (info != nullptr && info->usType == 1u) {
        ISP_LOGI(PLAT_TAG, "cpu occupancy warning: beyond warn value! cpupnow = %d\n\n", (int)KRX_CpupNow());
    } else {
        ISP_LOGI(PLAT_TAG, "cpu occupancy warning: lower recover value! cpupnow = %d\n\n", (int)KRX_CpupNow());
    }
}

void pmu_counters_enable(void)
{
    osPortPmuUserEnable(1);
    // Enables the unit and clears the event counters and the cycle counter, so the figures start
    // from zero.
    osPortPmuPmcrSet(OS_PMU_PMCR_E | OS_PMU_PMCR_P | OS_PMU_PMCR_C);
    osPortPmuEventSelect(0, OS_PMU_EVT_INSTR_RETIRED);
    osPortPmuEventSelect(1, OS_PMU_EVT_L1I_REFILL);
    osPortPmuEventSelect(2, OS_PMU_EVT_L1D_REFILL);
    // Bit 31 is the cycle counter and bits 0 to 3 are event counters 0 to 3. The stop call clears
    // the same mask, so change both together.
    osPortPmuCntenSet(0x8000000Fu);
}

uint32_t kemo_pmu_stop_and_print(void)
{
    // Stopping comes first so that all four values describe the same interval and the reads and
    // the log call are not counted.
    osPortPmuCntenClr(0x8000000Fu);
    uint32_t cycles = osPortPmuCycleCount();
    uint32_t instr = osPortPmuEventCount(0);
    uint32_t irefill = osPortPmuEventCount(1);
    uint32_t drefill = osPortPmuEventCount(2);
    ISP_LOGI(FW_TAG, "cycle_cnt = %ld, event_cnt = %ld, icache_refill = %ld, dcache_refill = %ld\n", (long)cycles,
             (long)instr, (long)irefill, (long)drefill);
    // Integer division drops the fraction: 5,000 cycles over 2,000 instructions give 2. No
    // instructions give 0 instead of a division by zero.
    return instr != 0 ? cycles / instr : 0u;
}

void print_boot_cpi(void)
{
    uint32_t cpi = kemo_pmu_stop_and_print();
    ISP_LOGI(PLAT_TAG, "boot cpi = %d\n", (int)cpi);
}

uint32_t is_mmu_enable(void)
{
    // The mask leaves only the MMU enable bit, so zero means off.
    return osPortSctlrGet() & OS_SCTLR_M;
}
