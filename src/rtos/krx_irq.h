// Hardware interrupts: the generic interrupt controller, the handler table of
// 512 interrupt numbers (exclusive or shared handlers), and the common
// interrupt entry and exit.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_HWI_MAX_NUM          512u
#define OS_HWI_MODE_EXCLUSIVE   0x4000u
#define OS_HWI_MODE_SHARED      0x8000u
#define OS_HWI_MODE_MASK        0xffffu
#define OS_HWI_PRIORITY_MAX     31u
#define OS_HWI_SPURIOUS         1023u
#define OS_HWI_SHARED_NODE_NUM  8u

// Distributor (peripheral base + 0x1000) and CPU interface (+ 0x2000) registers.
#define OS_GICD_OFFSET          0x1000u
#define OS_GICD_CTLR            0x000u
#define OS_GICD_ISENABLER       0x100u
#define OS_GICD_ICENABLER       0x180u
#define OS_GICD_ICPENDR         0x280u
#define OS_GICD_ICACTIVER       0x380u
#define OS_GICD_IPRIORITYR      0x400u
#define OS_GICD_ITARGETSR       0x800u
#define OS_GICD_ICFGR           0xc00u
#define OS_GICD_CPENDSGIR       0xf10u
#define OS_GICC_CTLR            0x000u
#define OS_GICC_PMR             0x004u
#define OS_GICC_BPR             0x008u
#define OS_GICC_IAR             0x00cu
#define OS_GICC_EOIR            0x010u

#define OS_ERRNO_HWI_NUM_INVALID        0x02001400u
#define OS_ERRNO_HWI_PRI_ERROR          0x02001401u
#define OS_ERRNO_HWI_ALREADY_CREATED    0x02001402u
#define OS_ERRNO_HWI_PROC_FUNC_NULL     0x02001403u
#define OS_ERRNO_HWI_UNCREATED          0x03001404u
#define OS_ERRNO_HWI_ATTR_CONFLICTED    0x02001406u
#define OS_ERRNO_HWI_MEMORY_ALLOC_FAILED 0x02001408u
#define OS_ERRNO_HWI_FUNC_REPEATED      0x02001409u
#define OS_ERRNO_HWI_MODE_ERROR         0x0200140au
#define OS_ERRNO_HWI_DELETE_NOT_SET     0x0200140bu
#define OS_ERRNO_HWI_MODE_UNSET         0x0200140cu
#define OS_ERRNO_HWI_NUM_REPORT         0x02001410u
#define OS_ERRNO_LP_KIND_INVALID        0x02004001u
#define OS_ERRNO_LP_BASE_UNKNOWN        0x02004002u
#define OS_ERRNO_LP_ALREADY_SUSPENDED   0x02004003u
#define OS_ERRNO_LP_NOT_SUSPENDED       0x02004004u
#define OS_ERRNO_LP_IRQ_ACTIVE          0x02004005u

typedef void (*HwiProcFunc)(uint32_t arg);

struct HwiHandleForm {
    HwiProcFunc pfnHandler;
    uint32_t uwArg;
};
static_assert(sizeof(HwiHandleForm) == 8, "interrupt handler entry size");

struct HwiSharedNode {
    HwiProcFunc pfnHandler;
    uint32_t uwArg;
    HwiSharedNode *pstNext;
};
static_assert(sizeof(HwiSharedNode) == 12, "shared handler node size");

extern HwiHandleForm *g_pstHwiForm;
extern uint32_t *g_puwHwiModeForm;
extern uint32_t g_uwHwiMaxNum;
extern volatile uint32_t g_vuwIntCount;
extern uint32_t g_uwRunningHwiNum;
extern uint32_t g_uwPeriphBase;

uint32_t osHwiRegister(void);
uint32_t osHwiInit(void);
// The common interrupt entry and exit, from the IRQ vector (IRQ masked).
void osHwiIrqHandler(void);
// The default handler of every number without one: a fatal report.
void osHwiDefaultHandler(uint32_t arg);
uint32_t osHwiHookChange(uint32_t kind, uintptr_t arg);
// Writes the module's entries into the kernel record once that exists.
void osHwiCdaFill(void);

uint32_t KRX_HwiSetAttr(uint32_t num, uint32_t priority, uint32_t mode);
uint32_t KRX_HwiCreate(uint32_t num, HwiProcFunc handler, uint32_t arg);
uint32_t KRX_HwiDelete(uint32_t num);
uint32_t KRX_HwiEnable(uint32_t num);
uint32_t KRX_HwiDisable(uint32_t num);
void KRX_HwiRestore(uint32_t num, uint32_t state);
uint32_t KRX_LowPowerSuspend(uint32_t kind);
uint32_t KRX_LowPowerResume(uint32_t kind);
