// Board start-up hooks that the RTOS start-up calls: KRX_HardBootInit before
// the kernel is initialised, KRX_HardDrvInit early inside its
// initialisation, KRX_AppInit at its end; and os_sth_before_tick before the
// tick starts.
#include "platform/plat_boot.h"

#include "platform/debug_cmd.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/ispmmu.h"
#include "platform/log_level.h"
#include "platform/plat_support.h"
#include "platform/plat_timer.h"
#include "platform/platform_memmap.h"
#include "platform/rdr.h"
#include "platform/share_para.h"
#include "platform/task_log.h"
#include "platform/uart.h"
#include "rtos/krx_config.h"
#include "rtos/krx_cpup.h"
#include "rtos/krx_exc.h"
#include "rtos/krx_hook.h"

// Brings the board up in stages, each recorded through set_fw_boot_stat before its work begins, so
// the last value shows how far the start-up got. Logging, drivers, address translation and the
// black box come first; interrupt hooks, the exception hook, the tick timer and the ISP modules
// build on them. A failing step usually ends its stage with a non-zero result, but a failed
// registration of the platform, the exception hook or the CPU warning hook is only logged.
#define MAIN_TAG "main"
#define PLAT_TAG "platform"

void KRX_HardBootInit(void)
{
    set_fw_boot_stat(FW_BOOT_STAGE_BOOT);
    trace_log_write = 0;
    (void)log_level_init(LOG_LEVEL_DEFAULT);
    uint32_t ret = KRX_PlatFormReg(1);
    if (ret != 0) {
        ISP_LOGE(MAIN_TAG, "Platform reg err :0x%x\n", ret);
    }
}

uint32_t KRX_HardDrvInit(void)
{
    set_fw_boot_stat(FW_BOOT_STAGE_DRV);
    check_available_rdr();
    if (hard_drv_init() != 0) {
        return 1;
    }
    register_export_func();
    // Both steps are skipped when the MMU is already on. Otherwise the SMMU is configured first,
    // and a failure there returns before the MMU is touched.
    if (is_mmu_enable() == 0) {
        if (kemo_smmu_config() != 0) {
            return (uint32_t)-1;
        }
        if (boot_mmu_enable() != 0) {
            return (uint32_t)-1;
        }
    }
    // Starts timer 2, so get_timer_count measures from about this point.
    timer1_count_init();
    if (rdr_pelvarisp_init() != 0) {
        return (uint32_t)-1;
    }
    ISP_LOGI(MAIN_TAG, "\nPelvar isp version=[%s] build_time=%s\n", get_fw_version(), get_fw_build_time());
    ISP_LOGI(MAIN_TAG, "RDR Buffer Range: 0x%08X--0x%08X, size: 0x%08X\n", RDR_AREA_ADDR,
             RDR_AREA_ADDR + RDR_AREA_SIZE - 1u, RDR_AREA_SIZE);
    return 0;
}

uint32_t KRX_AppInit(void)
{
    set_fw_boot_stat(FW_BOOT_STAGE_APP);
    if (KRX_HookAdd(OS_HOOK_HWI_ENTRY, irq_stat_entry_hook) != 0) {
        return 1;
    }
    if (KRX_HookAdd(OS_HOOK_HWI_EXIT, irq_stat_exit_hook) != 0) {
        return 1;
    }
    if (kemo_smmu_err_reg_set() != 0) {
        return 1;
    }
    get_isp_clk_param();
    uint32_t ret = KRX_ExcRegHook(isp_exc_hook);
    if (ret != 0) {
        ISP_LOGE(MAIN_TAG, "ExcHook reg err :0x%x\n", ret);
    }
    // One millisecond loads 19,200 counts. The callback can stay null because this interrupt line
    // gets the handler that calls KRX_TickISR.
    static const timer_attr_t tick = {.irq = SYS_TIMER_INT1_LVL, .base = TIMER1_BASE, .ctrl_extra = 0, .ctrl_more = 0,
                                      .period_ms = 1, .callback = nullptr};
    if (timer_init(&tick) != 0) {
        ISP_LOGE(MAIN_TAG, "TIMER INIT ERR\n");
        return 1;
    }
    if (isp_main_init() != 0) {
        ISP_LOGE(MAIN_TAG, "fail to init isp module!\n\n");
        return 1;
    }
    return 0;
}

void os_sth_before_tick(void)
{
    // Zero or a negative value skips the warning hook as well as all the measurements below.
    if (get_perf_power() <= 0) {
        return;
    }
    uint32_t ret = KRX_CpupWarnHookReg(cpup_warn_hook_cb);
    if (ret != 0) {
        ISP_LOGE(PLAT_TAG, "CpupWarnHook register fail = %d!\n", (int)ret);
    }
    // This stops the performance counters, so the work of the two calls below does not count
    // towards the boot figure.
    print_boot_cpi();
    print_isp_mem_size();
    test_ddr_latency();
}
