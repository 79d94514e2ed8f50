// Hardware interrupts.
#include "rtos/krx_irq.h"

#include "rtos/arch/hw_io.h"
#include "rtos/arch/port.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// Takes hardware interrupts from the GIC to their handlers and manages the tables behind that. A
// number needs its mode and priority set before a handler can be created for it; the handler table
// then holds either that handler or a dispatcher that walks a list of shared handlers. The
// interrupt entry acknowledges, dispatches and completes the interrupt, and only the outermost
// exit goes on to pending ticks, software interrupts and the task switch. The tables and node list
// are changed under the interrupt lock. The last part saves and restores the controller's
// registers around low power.
HwiHandleForm *g_pstHwiForm;
uint32_t *g_puwHwiModeForm;
uint32_t g_uwHwiMaxNum = OS_HWI_MAX_NUM;
volatile uint32_t g_vuwIntCount;
uint32_t g_uwRunningHwiNum;
uint32_t g_uwPeriphBase;

static bool s_bHwiNestAllowed;
static HwiSharedNode s_astStaticNodes[OS_HWI_SHARED_NODE_NUM];
static HwiSharedNode *s_pstFreeNodes;

static inline uint32_t gicd(uint32_t off) { return g_uwPeriphBase + OS_GICD_OFFSET + off; }
static inline uint32_t gicc(uint32_t off) { return g_uwPeriphBase + g_uwGiccCtrlOffset + off; }

static void osHwiSharedDispatch(uint32_t arg)
{
    // All handlers on the line run in the order they were created, and no result is looked at, so
    // each has to find out for itself whether its device raised the interrupt.
    for (HwiSharedNode *node = (HwiSharedNode *)(uintptr_t)arg; node != nullptr; node = node->pstNext) {
        node->pfnHandler(node->uwArg);
    }
}

// Besides reporting, its address marks a table entry as unused: KRX_HwiCreate compares against it.
void osHwiDefaultHandler(uint32_t)
{
    OS_REPORT_ERROR(OS_ERRNO_HWI_UNCREATED);
}

// ---- start-up ---------------------------------------------------------------------

uint32_t osHwiRegister(void)
{
    s_bHwiNestAllowed = true;
    g_uwHwiMaxNum = OS_HWI_MAX_NUM;
    return 0;
}

uint32_t osHwiInit(void)
{
    // The tables take the last OS_HWI_TABLES_SIZE bytes of partition 0, handler entries first and
    // mode words right behind them, so the partition's start and size must be set before this
    // runs.
    uint32_t tables = g_stPT0Info.uwStart + g_stPT0Info.uwSize - OS_HWI_TABLES_SIZE;
    g_pstHwiForm = (HwiHandleForm *)(uintptr_t)tables;
    g_puwHwiModeForm = (uint32_t *)(uintptr_t)(tables + OS_HWI_MAX_NUM * sizeof(HwiHandleForm));
    for (uint32_t i = 0; i < OS_HWI_MAX_NUM; i++) {
        g_pstHwiForm[i].pfnHandler = osHwiDefaultHandler;
        g_pstHwiForm[i].uwArg = 0;
        g_puwHwiModeForm[i] = 0;
    }
    s_pstFreeNodes = nullptr;
    // Counting down while pushing at the head leaves the list in array order, with node 0 taken
    // first.
    for (uint32_t i = OS_HWI_SHARED_NODE_NUM; i-- > 0;) {
        s_astStaticNodes[i].pstNext = s_pstFreeNodes;
        s_pstFreeNodes = &s_astStaticNodes[i];
    }
    g_vuwIntCount = 0;

    g_uwPeriphBase = osPortCbarGet();
    // These registers act on the bits written as 1, so all ones clears every enable, pending and
    // active bit: 32 words of 32 bits cover 1024 interrupt numbers.
    for (uint32_t off = 0; off < 0x80; off += 4) {
        hw_reg_write32(gicd(OS_GICD_ICENABLER + off), 0xffffffffu);
        hw_reg_write32(gicd(OS_GICD_ICPENDR + off), 0xffffffffu);
        hw_reg_write32(gicd(OS_GICD_ICACTIVER + off), 0xffffffffu);
    }
    for (uint32_t off = 0; off < 0x10; off += 4) {
        hw_reg_write32(gicd(OS_GICD_CPENDSGIR + off), 0xffffffffu);
    }
    for (uint32_t off = 0; off < 0x100; off += 4) {
        // Zero makes the configurable interrupts level-sensitive.
        hw_reg_write32(gicd(OS_GICD_ICFGR + off), 0);
    }
    // Each byte holds the target CPUs of one interrupt, and 0x01 selects CPU interface 0. The
    // first 0x20 bytes belong to the private interrupts 0 to 31, whose targets are fixed, so the
    // loop starts behind them.
    for (uint32_t off = 0x20; off < 0x400; off += 4) {
        hw_reg_write32(gicd(OS_GICD_ITARGETSR + off), 0x01010101u);
    }
    hw_reg_rmw32(gicd(OS_GICD_CTLR), 0, 0x3u);
    hw_reg_rmw32(gicc(OS_GICC_CTLR), 0, 0x17u);
    // The lowest possible mask level, so that it holds back none of the priorities KRX_HwiSetAttr
    // can set.
    hw_reg_write32(gicc(OS_GICC_PMR), 0xffu);
    // With binary point 2, priority bits 7 to 3 decide preemption. KRX_HwiSetAttr writes the
    // priority times 8, so neighbouring priorities still differ in those bits.
    hw_reg_write32(gicc(OS_GICC_BPR), 2u);

    (void)osHookChgHandlerReg(OS_HOOK_HWI_ENTRY, osHwiHookChange);
    (void)osHookChgHandlerReg(OS_HOOK_HWI_EXIT, osHwiHookChange);
    osHwiCdaFill();
    return 0;
}

void osHwiCdaFill(void)
{
    // Does nothing until both the record and the tables exist, so it can be called from either
    // side's start-up and the later call fills the fields.
    if (g_pstCdaInfoAddr == nullptr || g_pstHwiForm == nullptr) {
        return;
    }
    g_pstCdaInfoAddr->uwHwiHandleTbl = (uint32_t)(uintptr_t)g_pstHwiForm;
    g_pstCdaInfoAddr->uwHwiModeTbl = (uint32_t)(uintptr_t)g_puwHwiModeForm;
    g_pstCdaInfoAddr->uwHwiDefHandler = (uint32_t)(uintptr_t)&osHwiDefaultHandler;
    // Stored as the address of the counter, so a reader gets the live value; the number of
    // interrupts below is stored as the value itself.
    g_pstCdaInfoAddr->uwHwiNestCnt = (uint32_t)(uintptr_t)&g_vuwIntCount;
    g_pstCdaInfoAddr->uwHwiNum = g_uwHwiMaxNum;
}

// Runs inside osMhookAdd or osMhookDel with the lock already held, and the 0 it returns never
// blocks the change. On the last delete the leaving hook is still in its slot, which is why only
// the other kind is counted.
uint32_t osHwiHookChange(uint32_t kind, uintptr_t arg)
{
    uint32_t intSave = KRX_IntLock();
    if (arg == OS_HOOK_CHG_FIRST_ADD) {
        g_vuwUniFlag |= OS_FLG_HWI_HOOK;
    } else {
        // The last hook of one kind left: back to the plain dispatch only when
        // the other kind has none either. Bit 0x4000 means entry or exit hooks
        // are installed, and an exit hook that stays (the board's interrupt
        // statistics) must go on running; the tick and SWI hooks follow the
        // same rule.
        uint32_t other = (kind == OS_HOOK_HWI_ENTRY) ? OS_HOOK_HWI_EXIT : OS_HOOK_HWI_ENTRY;
        if (osMhookCount(other) == 0) {
            g_vuwUniFlag &= ~OS_FLG_HWI_HOOK;
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

// ---- handler table --------------------------------------------------------------------

uint32_t KRX_HwiSetAttr(uint32_t num, uint32_t priority, uint32_t mode)
{
    if (num >= g_uwHwiMaxNum) {
        return OS_ERRNO_HWI_NUM_INVALID;
    }
    if (priority > OS_HWI_PRIORITY_MAX) {
        return OS_ERRNO_HWI_PRI_ERROR;
    }
    if (mode != OS_HWI_MODE_EXCLUSIVE && mode != OS_HWI_MODE_SHARED) {
        return OS_ERRNO_HWI_MODE_ERROR;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t cur = g_puwHwiModeForm[num];
    // Attributes stay fixed until KRX_HwiDelete clears them. Setting the same pair again succeeds
    // without touching the hardware; a different mode or priority is a conflict.
    if ((cur & OS_HWI_MODE_MASK) != 0) {
        uint32_t ret = ((cur & OS_HWI_MODE_MASK) == mode && (cur >> 16) == priority) ? 0u
                                                                                    : OS_ERRNO_HWI_ATTR_CONFLICTED;
        KRX_IntRestore(intSave);
        return ret;
    }
    // Four interrupts share a priority word, one byte each. Number 37 with priority 5 uses the
    // word at offset 36, shift 8, and writes 5 * 8 = 0x28 into that byte.
    uint32_t reg = gicd(OS_GICD_IPRIORITYR + (num & ~3u));
    uint32_t shift = (num & 3u) * 8u;
    hw_reg_rmw32(reg, 0xffu << shift, (priority * 8u) << shift);
    // The priority is kept beside the mode so that a repeated set can be compared.
    g_puwHwiModeForm[num] = mode | (priority << 16);
    KRX_IntRestore(intSave);
    return 0;
}

// The caller must hold the interrupt lock. An empty list is refilled with a whole block from
// partition 0, whose nodes later return to this list and not to the allocator.
static HwiSharedNode *osHwiNodeTake(void)
{
    if (s_pstFreeNodes == nullptr) {
        HwiSharedNode *block = (HwiSharedNode *)KRX_MemAlloc(OS_MID_HWI, 0,
                                                             OS_HWI_SHARED_NODE_NUM * sizeof(HwiSharedNode));
        if (block == nullptr) {
            return nullptr;
        }
        for (uint32_t i = OS_HWI_SHARED_NODE_NUM; i-- > 0;) {
            block[i].pstNext = s_pstFreeNodes;
            s_pstFreeNodes = &block[i];
        }
    }
    HwiSharedNode *node = s_pstFreeNodes;
    s_pstFreeNodes = node->pstNext;
    node->pstNext = nullptr;
    return node;
}

static void osHwiNodeGive(HwiSharedNode *node)
{
    node->pfnHandler = nullptr;
    node->uwArg = 0;
    node->pstNext = s_pstFreeNodes;
    s_pstFreeNodes = node;
}

uint32_t KRX_HwiCreate(uint32_t num, HwiProcFunc handler, uint32_t arg)
{
    if (num >= g_uwHwiMaxNum) {
        return OS_ERRNO_HWI_NUM_INVALID;
    }
    if (handler == nullptr) {
        return OS_ERRNO_HWI_PROC_FUNC_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t mode = g_puwHwiModeForm[num] & OS_HWI_MODE_MASK;
    HwiHandleForm *entry = &g_pstHwiForm[num];
    // KRX_HwiSetAttr has to come first, because the mode decides how the entry is used.
    if (mode == 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HWI_MODE_UNSET;
    }
    if (mode == OS_HWI_MODE_EXCLUSIVE) {
        if (entry->pfnHandler != osHwiDefaultHandler) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_HWI_ALREADY_CREATED;
        }
        entry->pfnHandler = handler;
        entry->uwArg = arg;
        KRX_IntRestore(intSave);
        return 0;
    }
    // Taken before the list is searched, so the duplicate path below has to give it back.
    HwiSharedNode *node = osHwiNodeTake();
    if (node == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HWI_MEMORY_ALLOC_FAILED;
    }
    // The first shared handler turns the entry into a list: the entry's argument becomes the
    // address of the first node, and the caller's argument goes into the node.
    if (entry->pfnHandler != osHwiSharedDispatch) {
        entry->pfnHandler = osHwiSharedDispatch;
        entry->uwArg = (uint32_t)(uintptr_t)node;
    } else {
        HwiSharedNode *last = (HwiSharedNode *)(uintptr_t)entry->uwArg;
        for (;;) {
            // Only the function is compared, so the same handler cannot be added twice to one line
            // even with a different argument.
            if (last->pfnHandler == handler) {
                osHwiNodeGive(node);
                KRX_IntRestore(intSave);
                return OS_ERRNO_HWI_FUNC_REPEATED;
            }
            if (last->pstNext == nullptr) {
                break;
            }
            last = last->pstNext;
        }
        last->pstNext = node;
    }
    // The node is already linked at this point; the lock keeps the dispatcher from meeting it
    // before its handler is filled in.
    node->pfnHandler = handler;
    node->uwArg = arg;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_HwiDelete(uint32_t num)
{
    if (num >= g_uwHwiMaxNum) {
        return OS_ERRNO_HWI_NUM_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t mode = g_puwHwiModeForm[num] & OS_HWI_MODE_MASK;
    // Only the mode is tested, so a number with attributes but no handler can be deleted too,
    // which is also the way to change its attributes.
    if (mode == 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HWI_DELETE_NOT_SET;
    }
    g_puwHwiModeForm[num] = 0;
    HwiHandleForm *entry = &g_pstHwiForm[num];
    if (entry->pfnHandler == osHwiSharedDispatch) {
        // On a shared line this removes every handler, not just one.
        HwiSharedNode *node = (HwiSharedNode *)(uintptr_t)entry->uwArg;
        while (node != nullptr) {
            // Read first, because osHwiNodeGive reuses pstNext to link the node into the free
            // list.
            HwiSharedNode *next = node->pstNext;
            osHwiNodeGive(node);
            node = next;
        }
    }
    entry->pfnHandler = osHwiDefaultHandler;
    entry->uwArg = 0;
    KRX_IntRestore(intSave);
    (void)KRX_HwiDisable(num);
    return 0;
}

// Returns the enable state from before the write, 1 or 0, which KRX_HwiRestore takes back later;
// the lock keeps the read and the write together.
static uint32_t osHwiEnableWrite(uint32_t num, uint32_t reg)
{
    if (num >= g_uwHwiMaxNum) {
        return OS_ERRNO_HWI_NUM_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t bit = 1u << (num & 31u);
    // Number 37 gives word offset 4 and bit 5. Zero bits have no effect in the set and clear
    // registers, so the neighbours need no read-modify-write.
    uint32_t word = (num >> 5) * 4u;
    uint32_t prev = (hw_reg_read32(gicd(OS_GICD_ISENABLER + word)) & bit) ? 1u : 0u;
    hw_reg_write32(gicd(reg + word), bit);
    KRX_IntRestore(intSave);
    return prev;
}

uint32_t KRX_HwiEnable(uint32_t num)
{
    return osHwiEnableWrite(num, OS_GICD_ISENABLER);
}

uint32_t KRX_HwiDisable(uint32_t num)
{
    return osHwiEnableWrite(num, OS_GICD_ICENABLER);
}

void KRX_HwiRestore(uint32_t num, uint32_t state)
{
    (void)osHwiEnableWrite(num, state ? OS_GICD_ISENABLER : OS_GICD_ICENABLER);
}

// ---- entry and exit ---------------------------------------------------------------------

static void osHwiCallHandler(uint32_t num)
{
    HwiHandleForm *entry = &g_pstHwiForm[num];
    // Once the interrupt is acknowledged, the GIC lets only higher priorities through until it is
    // completed, so unmasking here admits just those. The lock is taken again because the exit
    // path changes shared counters and flags.
    if (s_bHwiNestAllowed) {
        (void)KRX_IntUnLock();
        entry->pfnHandler(entry->uwArg);
        (void)KRX_IntLock();
    } else {
        entry->pfnHandler(entry->uwArg);
    }
}

void osHwiIrqHandler(void)
{
    // Kept on this call's stack, so a nested interrupt restores the number of the one it broke
    // into.
    uint32_t prevNum = g_uwRunningHwiNum;
    g_vuwUniFlag |= OS_FLG_HWI_ACTIVE;
    g_vuwIntCount++;
    // Reading this register acknowledges the interrupt. The low 10 bits are its number; the whole
    // value is kept, because the completion write must match it, including the source CPU of a
    // software-generated interrupt.
    uint32_t iar = hw_reg_read32(gicc(OS_GICC_IAR));
    uint32_t num = iar & 0x3ffu;
    g_uwRunningHwiNum = num;
    if (g_vuwUniFlag & OS_FLG_HWI_HOOK) {
        if (num >= g_uwHwiMaxNum) {
            OS_REPORT_ERROR(OS_ERRNO_HWI_NUM_REPORT);
        } else {
            osMhookCall1(OS_HOOK_HWI_ENTRY, num);
            osHwiCallHandler(num);
            osMhookCall1(OS_HOOK_HWI_EXIT, num);
        }
    } else if (num >= g_uwHwiMaxNum) {
        OS_REPORT_ERROR(OS_ERRNO_HWI_NUM_REPORT);
    } else {
        osHwiCallHandler(num);
    }
    hw_reg_write32(gicc(OS_GICC_EOIR), iar);
    g_uwRunningHwiNum = prevNum;
    g_vuwIntCount--;
    // A nested interrupt returns straight to the handler it broke into and leaves the scheduling
    // work to the outermost exit.
    if (g_vuwIntCount != 0) {
        return;
    }
    g_vuwUniFlag &= ~OS_FLG_HWI_ACTIVE;
    // An interrupt of the tick dispatcher or of a switch hook returns into it;
    // that context's own exit finishes the work.
    if (g_vuwUniFlag & (OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) {
        return;
    }
    // Ticks go first, so that software interrupts and tasks they make ready are seen by the two
    // steps that follow.
    if (g_uwTickPending != 0) {
        osTickDispatchPending();
    }
    osSwiSchedule();
    // The interrupt broke into a running software interrupt, which has to finish before tasks may
    // be switched.
    if (g_vuwUniFlag & OS_FLG_SWI_ACTIVE) {
        return;
    }
    osTskSwitchTail();
}

// ---- low power -------------------------------------------------------------------------------

static const uint16_t s_ausGicSaveOffsets[] = {
    0x100, 0x104, 0x108, 0x11c, 0x1000, 0x1080,
    0x1200, 0x1204, 0x1208, 0x120c, 0x1210, 0x1214, 0x1218,
};
#define OS_GIC_SAVE_NUM 72u
static uint32_t s_auwGicSaved[OS_GIC_SAVE_NUM];
static uint32_t s_auwGicEnableSaved[7];
static bool s_bGicSuspended;

// Maps a save index to a register offset: 0 to 12 come from the table, 13 to 69 run from 0x1400 to
// 0x14e0 in steps of 4, 70 gives 0x1c00 and 71 gives 0x1f00. That makes the 72 of OS_GIC_SAVE_NUM,
// and suspend and resume must use the same mapping.
static uint32_t osGicSaveOffset(uint32_t i)
{
    const uint32_t fixed = sizeof(s_ausGicSaveOffsets) / sizeof(s_ausGicSaveOffsets[0]);
    if (i < fixed) {
        return s_ausGicSaveOffsets[i];
    }
    if (i < fixed + 57u) {
        return 0x1400u + (i - fixed) * 4u;
    }
    return (i == fixed + 57u) ? 0x1c00u : 0x1f00u;
}

static uint32_t osGicSuspend(void)
{
    if (g_uwPeriphBase == 0) {
        return OS_ERRNO_LP_BASE_UNKNOWN;
    }
    if (s_bGicSuspended) {
        return OS_ERRNO_LP_ALREADY_SUSPENDED;
    }
    for (uint32_t i = 0; i < 7; i++) {
        // All refusals come before the first write, so a failed suspend leaves the controller
        // unchanged.
        if (hw_reg_read32(g_uwPeriphBase + 0x1300u + i * 4u) != 0) {
            return OS_ERRNO_LP_IRQ_ACTIVE;
        }
    }
    for (uint32_t i = 0; i < 7; i++) {
        // The enables are saved before they are cleared, as they could not be read back
        // afterwards.
        s_auwGicEnableSaved[i] = hw_reg_read32(g_uwPeriphBase + 0x1100u + i * 4u);
        hw_reg_write32(g_uwPeriphBase + 0x1180u + i * 4u, s_auwGicEnableSaved[i]);
    }
    hw_reg_write32(g_uwPeriphBase + 0x100u, 0);
    for (uint32_t i = 0; i < OS_GIC_SAVE_NUM; i++) {
        s_auwGicSaved[i] = hw_reg_read32(g_uwPeriphBase + osGicSaveOffset(i));
        if (i < 7) {
            hw_reg_write32(g_uwPeriphBase + 0x1180u + i * 4u, 0xffffffffu);
        }
    }
    s_bGicSuspended = true;
    return 0;
}

static uint32_t osGicResume(void)
{
    if (g_uwPeriphBase == 0) {
        return OS_ERRNO_LP_BASE_UNKNOWN;
    }
    // A resume without a completed suspend would write stale or zero values over the live
    // registers.
    if (!s_bGicSuspended) {
        return OS_ERRNO_LP_NOT_SUSPENDED;
    }
    for (uint32_t i = 0; i < OS_GIC_SAVE_NUM; i++) {
        hw_reg_write32(g_uwPeriphBase + osGicSaveOffset(i), s_auwGicSaved[i]);
    }
    for (uint32_t i = 0; i < 7; i++) {
        // Enables come back only after the saved registers are in place, so no interrupt is
        // enabled with its old priority still missing.
        hw_reg_write32(g_uwPeriphBase + 0x1100u + i * 4u, s_auwGicEnableSaved[i]);
    }
    hw_reg_write32(g_uwPeriphBase + 0x100u, 1);
    s_bGicSuspended = false;
    return 0;
}

// Kind 0 is the cache and kind 1 the interrupt controller; each is suspended and resumed by its
// own call.
uint32_t KRX_LowPowerSuspend(uint32_t kind)
{
    if (kind > 1) {
        return OS_ERRNO_LP_KIND_INVALID;
    }
    return (kind == 0) ? KRX_CacheSuspend() : osGicSuspend();
}

uint32_t KRX_LowPowerResume(uint32_t kind)
{
    if (kind > 1) {
        return OS_ERRNO_LP_KIND_INVALID;
    }
    return (kind == 0) ? KRX_CacheResume() : osGicResume();
}
