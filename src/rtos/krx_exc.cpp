// Exceptions and the exception record.
#include "rtos/krx_exc.h"

#include <cstdarg>
#include <cstring>

#include "rtos/arch/hw_io.h"
#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_memmap.h"
#include "rtos/krx_mmu.h"
#include "rtos/krx_monitor.h"
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/krx_unwind.h"
#include "rtos/maint/krx_symbol.h"

// osExcHandleEntry reads this depth but does not raise it; osExcResume sets it back to 0.
volatile uint32_t g_uwCurNestCount;
// Becomes 1 once the first exception is recorded, which sends a further one to osExcNested instead
// of over the saved record.
volatile uint32_t g_uwExcSavedFlag;
// R0 to R12, then SP, LR and PC at 13 to 15, as delivered on entry, before any PC or SP fix-up.
uint32_t g_auwExcCoreRegs[16];
ExcTraceFunc g_pfnTraceExc;

static ExcInfo m_stExcInfo;
static ExcProcFunc s_pfnExcHook;
static uint32_t s_uwExcBufAddr;
static uint32_t s_uwExcBufSize;

static const char *const s_apcExcName[] = {
    "OS_EXCEPT_UNDEF_INSTR",  "OS_EXCEPT_SWI",         "OS_EXCEPT_PREFETCH_ABORT", "OS_EXCEPT_DATA_ABORT",
    "OS_EXCEPT_FIQ",          "OS_EXCEPT_FATALERROR",  "OS_EXCEPT_STACKOVERFLOW",
};

// ---- start-up --------------------------------------------------------------------------

uint32_t osExcRegister(const ExcModConfig *cfg)
{
    if (cfg == nullptr) {
        return OS_ERRNO_EXC_PTR_NULL;
    }
    // Only the alignment is checked here; osExcSnapshot tests whether the size leaves room for
    // data.
    if ((cfg->uwBufAddr & 3u) != 0) {
        return OS_ERRNO_EXC_BUF_NOT_ALIGN;
    }
    // A zero address means no hook, and osExcHandleEntry then prints the record and stops.
    // KRX_ExcRegHook, by contrast, refuses null, so it can replace a hook but not remove one.
    s_pfnExcHook = reinterpret_cast<ExcProcFunc>((uintptr_t)cfg->uwExcHook);
    s_uwExcBufAddr = cfg->uwBufAddr;
    s_uwExcBufSize = cfg->uwBufSize;
    return 0;
}

uint32_t osExcInit(void)
{
    // The unwinder gets the addresses, not values, so it sees the registers and the flag as
    // osExcHandleEntry updates them.
    osUnwindExcRegsReg(g_auwExcCoreRegs, &g_uwExcSavedFlag);
    g_puwExcNestFlag = &g_uwCurNestCount;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwExcInfo = (uint32_t)(uintptr_t)&m_stExcInfo;
        g_pstCdaInfoAddr->uwExcNestCnt = (uint32_t)(uintptr_t)&g_uwCurNestCount;
    }
    return 0;
}

uint32_t KRX_ExcRegHook(ExcProcFunc hook)
{
    if (hook == nullptr) {
        return OS_ERRNO_EXC_HOOK_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    s_pfnExcHook = hook;
    KRX_IntRestore(intSave);
    return 0;
}

// Describes the in-memory record, not the dump buffer that osExcRegister was given.
uint32_t KRX_ExcGetBufInfo(uint32_t *addr, uint32_t *size)
{
    if (addr == nullptr || size == nullptr) {
        return OS_ERRNO_EXC_PTR_NULL;
    }
    *addr = (uint32_t)(uintptr_t)&m_stExcInfo;
    *size = (uint32_t)sizeof(m_stExcInfo);
    return 0;
}

uint32_t KRX_ExcEntryGet(void)
{
    return (uint32_t)(uintptr_t)&osExcHandleEntry;
}

uint32_t KRX_ExcGetVectorTable(void)
{
    return osPortExcVectorTableGet();
}

// ---- print ----------------------------------------------------------------------------------

__attribute__((format(printf, 1, 2))) static void osExcPrint(const char *fmt, ...)
{
    // Formatted once so that the console and the report hook get the same text; vsnprintf cuts a
    // longer text to the buffer and still terminates it.
    char line[OS_PRINT_TEXT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    (void)printf("%s", line);
    if (g_pfnExcReportLine != nullptr) {
        g_pfnExcReportLine(line);
    }
}

void KRX_ExcInfoPrintf(const ExcInfo *info)
{
    if (info == nullptr) {
        return;
    }
    const ExcRegInfo *r = &info->stRegInfo;
    osExcPrint("Count : %d\n", (int)info->uwNestCnt);
    osExcPrint("Regs Info:\n  R0  : 0x%08x  R1 : 0x%08x\n  R2  : 0x%08x  R3 : 0x%08x\n"
               "  R4  : 0x%08x  R5 : 0x%08x\n  R6  : 0x%08x  R7 : 0x%08x\n"
               "  R8  : 0x%08x  R9 : 0x%08x\n  R10 : 0x%08x  R11: 0x%08x\n"
               "  R12 : 0x%08x  SP : 0x%08x\n  LR  : 0x%08x  PC : 0x%08x\n  CPSR: 0x%08x\n",
               r->auwR[0], r->auwR[1], r->auwR[2], r->auwR[3], r->auwR[4], r->auwR[5], r->auwR[6], r->auwR[7],
               r->auwR[8], r->auwR[9], r->auwR[10], r->auwR[11], r->auwR[12], r->uwSP, r->uwLR, r->uwPC, r->uwCPSR);
    // Causes count from 1 and the name table from 0, so cause 4 picks index 3, the data abort.
    if (info->uwExcCause >= OS_EXCEPT_UNDEF_INSTR && info->uwExcCause <= OS_EXCEPT_STACKOVERFLOW) {
        osExcPrint("Exception Type : %s\n", s_apcExcName[info->uwExcCause - 1u]);
    } else {
        osExcPrint("Exception type is not correct\n");
    }
    // Passes the capacity in and takes the number of addresses back. The call stack does not come
    // from info, which is not handed to the unwinder.
    uint32_t depth = OS_UNWIND_MAX_DEPTH;
    uint32_t addrs[OS_UNWIND_MAX_DEPTH];
    if (KRX_GetCallStack(&depth, addrs) != 0) {
        osExcPrint("Get callstack info failed\n");
    } else {
        for (uint32_t i = 0; i < depth; i++) {
            if (g_pfnSymGetNameByAddr != nullptr) {
                const char *name = nullptr;
                if (g_pfnSymGetNameByAddr(addrs[i], &name) != 0 || name == nullptr) {
                    name = "--------";
                }
                osExcPrint("layer%d : 0x%x  %s\n", (int)i, addrs[i], name);
            } else {
                osExcPrint("layer%d : 0x%x\n", (int)i, addrs[i]);
            }
        }
    }
    osExcPrint("-------------------------------end-------------------------------\n");
}

// ---- the exception buffer ------------------------------------------------------------------

struct ExcCopyCtx {
    uint8_t *buf;
    uint32_t size;
    // Next free byte of the dump; it also becomes the offset noted for the region copied there.
    uint32_t offset;
    // Collected here and written to the buffer in one go, after the regions.
    ExcBufEntry head[OS_EXC_BUF_ENTRY_NUM];
    uint32_t next;      // next header entry
};

// Appends one region; how the bytes are read depends on the source kind.
// EXC_SRC_U16: a 16-bit counter in a 4-byte region, zero-extended (the
// bytes after it belong to something else).
enum ExcSrcKind { EXC_SRC_MEM, EXC_SRC_PHYS, EXC_SRC_REGS, EXC_SRC_U16 };

static void osExcCopyRegion(ExcCopyCtx *ctx, uint32_t addr, uint32_t len, ExcSrcKind kind)
{
    // The entry is used up even when its region is skipped, so a region keeps its entry number in
    // every dump. A skipped one has address 0 and shares its offset with the region after it.
    ExcBufEntry *e = &ctx->head[ctx->next++];
    e->uwOffset = ctx->offset;
    const void *src = nullptr;
    if (addr != 0 && (kind == EXC_SRC_MEM || kind == EXC_SRC_U16)) {
        src = (const void *)(uintptr_t)addr;
    } else if (addr != 0 && kind == EXC_SRC_PHYS) {
        src = hw_phys_to_virt(addr);
    } else if (addr != 0 && kind == EXC_SRC_REGS) {
        src = (const void *)(uintptr_t)1u;   // read through the register accessor below
    }
    // The fit test is made in 64 bits: a length near 4 GB would otherwise wrap
    // the sum and copy far past the dump buffer.
    if (src == nullptr || (uint64_t)ctx->offset + len >= ctx->size) {
        // A region that would end exactly at the buffer's end is refused as well: offset 0x3c0
        // plus length 0x40 does not fit size 0x400.
        e->uwAddr = 0;
        return;
    }
    e->uwAddr = addr;
    if (kind == EXC_SRC_REGS) {
        // Device registers are read as whole 32-bit words through the accessor, not with a memcpy
        // of arbitrary access width; an odd tail below 4 bytes is not read.
        for (uint32_t i = 0; i + 4u <= len; i += 4u) {
            uint32_t v = hw_reg_read32(addr + i);
            memcpy(ctx->buf + ctx->offset + i, &v, 4);
        }
    } else if (kind == EXC_SRC_U16) {
        const uint32_t v = *static_cast<const volatile uint16_t *>(src);
        memcpy(ctx->buf + ctx->offset, &v, len < 4u ? len : 4u);
    } else {
        memcpy(ctx->buf + ctx->offset, src, len);
    }
    // No padding is added, so a region must be located by its entry's uwOffset.
    ctx->offset += len;
}

// The interrupted stack: from SP rounded down to 16 up to the stack's high end
// rounded up to 16, at most 1024 bytes.
static void osExcStackRegion(const ExcInfo *info, uint32_t *start, uint32_t *len)
{
    uint32_t sp = info->uwSP;
    uint32_t high = info->uwStackHigh;
    *start = sp & ~15u;
    *len = 0;
    // Leaves the length 0 when SP is zero, the stack end is unknown, or SP lies above it; the last
    // case would make the subtraction below wrap.
    if (sp == 0 || high == 0xffffffffu || high < sp) {
        return;
    }
    uint32_t end = (high + 15u) & ~15u;
    // SP 0x1008 and high end 0x1234 give start 0x1000, end 0x1240 and 0x240 = 576 bytes.
    uint32_t n = end - *start;
    *len = n > OS_EXC_STACK_COPY_MAX ? OS_EXC_STACK_COPY_MAX : n;
}

static void osExcSnapshot(const ExcInfo *info)
{
    ExcCopyCtx ctx;
    ctx.buf = (uint8_t *)hw_phys_to_virt(s_uwExcBufAddr);
    ctx.size = s_uwExcBufSize;
    if (ctx.buf == nullptr || ctx.size <= OS_EXC_BUF_DATA_OFFSET) {
        return;
    }
    ctx.offset = OS_EXC_BUF_DATA_OFFSET;
    // Entry 0 describes the header table itself, so regions start at entry 1 and the numbers at
    // the calls below are their entry numbers. Reordering the calls changes the dump's layout.
    ctx.next = 1;
    ctx.head[0].uwOffset = OS_EXC_BUF_HEAD_OFFSET;
    ctx.head[0].uwAddr = OS_EXC_BUF_HEAD0_ADDR;

    // Without a kernel record the counts and table addresses become 0, which leaves those entries
    // empty while the global variables are still dumped.
    const KrxCdaInfo *cda = g_pstCdaInfoAddr;
    uint32_t ptNum = cda ? cda->usPtNum : 0u;
    uint32_t tskNum = cda ? cda->usTskNum : 0u;
    uint32_t swiNum = cda ? cda->usSwiNum : 0u;
    uint32_t hwiNum = cda ? cda->uwHwiNum : 0u;
    // The first word of the trace area is the address of the data to copy, the second its length.
    const uint32_t *traceArea = (cda && cda->uwTraceArea) ? (const uint32_t *)(uintptr_t)cda->uwTraceArea : nullptr;

    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)&g_stMagicWordInfo, sizeof(MagicWordInfo), EXC_SRC_MEM);       // 1
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)cda, OS_CDA_SIZE(ptNum), EXC_SRC_MEM);                          // 2
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)&g_vuwUniFlag, 4, EXC_SRC_MEM);                                  // 3
    osExcCopyRegion(&ctx, g_stMagicWordInfo.uwInitTraceAddr, 20, EXC_SRC_MEM);                                  // 4
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)&g_uwCurNestCount, 4, EXC_SRC_MEM);                              // 5
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)&g_vuwIntCount, 4, EXC_SRC_MEM);                                 // 6
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)info, sizeof(ExcInfo), EXC_SRC_MEM);                             // 7
    osExcCopyRegion(&ctx, cda ? cda->uwTskCB : 0u, tskNum * (uint32_t)sizeof(TaskCB), EXC_SRC_MEM);             // 8
    osExcCopyRegion(&ctx, cda ? cda->uwTskLockCnt : 0u, 4, EXC_SRC_U16);                                        // 9
    osExcCopyRegion(&ctx, cda ? cda->uwSemCB : 0u, (cda ? cda->usSemNum : 0u) * 40u, EXC_SRC_MEM);              // 10
    osExcCopyRegion(&ctx, cda ? cda->uwTskModInfo : 0u, 24, EXC_SRC_MEM);                                       // 11
    osExcCopyRegion(&ctx, cda ? cda->uwQueueCB : 0u, (cda ? cda->usQueueNum : 0u) * 36u, EXC_SRC_MEM);          // 12
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)&g_uwRunningHwiNum, 4, EXC_SRC_MEM);                                 // 13
    // Offset 0x300 in the GIC distributor holds the active bits, one per interrupt, so 64 bytes
    // cover 512 interrupts. A zero peripheral base skips the region.
    uint32_t active = g_uwPeriphBase != 0 ? g_uwPeriphBase + OS_GICD_OFFSET + 0x300u : 0u;
    osExcCopyRegion(&ctx, active, 64, EXC_SRC_REGS);                                                           // 14
    osExcCopyRegion(&ctx, cda ? cda->uwHwiHandleTbl : 0u, hwiNum * 8u, EXC_SRC_MEM);                            // 15
    osExcCopyRegion(&ctx, cda ? cda->uwHwiModeTbl : 0u, hwiNum * 4u, EXC_SRC_MEM);                              // 16
    osExcCopyRegion(&ctx, traceArea ? traceArea[0] : 0u, traceArea ? traceArea[1] : 0u, EXC_SRC_MEM);           // 17
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)KRX_GetOsVersion(), 48, EXC_SRC_MEM);                            // 18
    osExcCopyRegion(&ctx, (uint32_t)(uintptr_t)KRX_GetAppVersion(), 64, EXC_SRC_MEM);                           // 19
    osExcCopyRegion(&ctx, cda ? cda->uwThreadNames : 0u, (tskNum + swiNum) * 20u, EXC_SRC_MEM);                 // 20
    uint32_t stackStart;
    uint32_t stackLen;
    osExcStackRegion(info, &stackStart, &stackLen);
    // A task's stack is kernel memory; other contexts run on the system stack
    // at its fixed address.
    ExcSrcKind stackKind = (info->uwThreadType == OS_EXC_THREAD_TASK) ? EXC_SRC_MEM : EXC_SRC_PHYS;
    osExcCopyRegion(&ctx, stackStart, stackLen, stackKind);                                                    // 21
    // The closing entry has no region; its offset is the end of the copied data.
    ctx.head[OS_EXC_BUF_ENTRY_NUM - 1u].uwOffset = ctx.offset;
    ctx.head[OS_EXC_BUF_ENTRY_NUM - 1u].uwAddr = 0;
    memcpy(ctx.buf + OS_EXC_BUF_HEAD_OFFSET, ctx.head, sizeof(ctx.head));
    // The status word goes in last, after regions and headers. A nested exception later replaces
    // this 0 with its own status.
    uint32_t status = 0;
    memcpy(ctx.buf, &status, 4);
}

// ---- handling ---------------------------------------------------------------------------------

[[noreturn]] static void osExcStop(void)
{
    // The hooks run before the reboot, as nothing after KRX_Reboot is expected to execute.
    osMhookCall0(OS_HOOK_EXC_FATAL);
    KRX_Reboot();
}

// The PC fix-ups of causes 1 and 2: back to the instruction that raised the
// exception; a supervisor call also drops the 8 bytes its entry pushed.
static void osExcFixFrame(uint32_t cause, ExcRegInfo *frame)
{
    if (cause == OS_EXCEPT_UNDEF_INSTR || cause == OS_EXCEPT_SWI) {
        // On entry PC is already past the instruction: 0x8004 goes back to 0x8000 in ARM state and
        // to 0x8002 in Thumb state.
        frame->uwPC -= (frame->uwCPSR & OS_EXC_CPSR_THUMB) ? 2u : 4u;
    }
    if (cause == OS_EXCEPT_SWI) {
        frame->uwSP += 8u;
    }
}

static void osExcResume(void)
{
    // Takes the exception levels out of the interrupt count and keeps the interrupts below them.
    // Count 2 with nesting 1 leaves 1, so the active flag stays; count 1 with nesting 1 leaves 0
    // and clears it. The difference is held at 0 rather than wrapping.
    uint32_t nest = g_uwCurNestCount;
    g_vuwIntCount = g_vuwIntCount > nest ? g_vuwIntCount - nest : 0u;
    if (g_vuwIntCount == 0) {
        g_vuwUniFlag &= ~OS_FLG_HWI_ACTIVE;
    }
    // With both cleared, the next exception is handled as a first one again.
    g_uwCurNestCount = 0;
    g_uwExcSavedFlag = 0;
}

static uint32_t osExcThreadType(void)
{
    uint32_t flag = g_vuwUniFlag;
    // Entry counts the exception itself as an interrupt, so only a count above the nesting level
    // means that a hardware interrupt was running: 1 against 1 does not, 2 against 1 does. The
    // tests run in order of precedence, because several flags can be set at once; a task is what
    // remains.
    if (g_vuwIntCount > g_uwCurNestCount) {
        return OS_EXC_THREAD_HWI;
    }
    if (flag & OS_FLG_TICK_ACTIVE) {
        return OS_EXC_THREAD_TICK;
    }
    if (flag & OS_FLG_SWITCH_HOOK) {
        return OS_EXC_THREAD_SWITCH_HOOK;
    }
    if (flag & OS_FLG_SWI_ACTIVE) {
        return OS_EXC_THREAD_SWI;
    }
    if ((flag & OS_FLG_BGD_ACTIVE) == 0) {
        return OS_EXC_THREAD_INIT;
    }
    return OS_EXC_THREAD_TASK;
}

static void osExcFillInfo(ExcInfo *info, uint32_t cause, const ExcRegInfo *frame)
{
    // Copying one byte less than the field keeps the terminator, because the caller has zeroed the
    // record.
    strncpy(info->acOsVer, KRX_GetOsVersion(), sizeof(info->acOsVer) - 1u);
    strncpy(info->acAppVer, KRX_GetAppVersion(), sizeof(info->acAppVer) - 1u);
    info->uwExcCause = cause;
    info->uwThreadType = osExcThreadType();
    // Defaults for contexts without an id of their own, which run on the system stack; the cases
    // below replace what they know better.
    info->uwThreadID = 0xffffffffu;
    info->uwStackHigh = OS_EXC_SYS_STACK_TOP;
    switch (info->uwThreadType) {
        case OS_EXC_THREAD_TASK:
            if (g_pRunningTask != nullptr) {
                info->uwThreadID = g_pRunningTask->uwTaskID;
                TaskInfo ti;
                memset(&ti, 0, sizeof(ti));
                // If the query fails, the system stack top stays in place as the high end.
                if (KRX_TaskInfoGet(g_pRunningTask->uwTaskID, &ti) == 0) {
                    info->uwStackHigh = (ti.uwBottomOfStack + ti.uwStackSize) & ~15u;
                }
            }
            break;
        case OS_EXC_THREAD_SWI:
            if (g_pstSwiActive != nullptr) {
                info->uwThreadID = g_pstSwiActive->uwSwiID;
            }
            break;
        case OS_EXC_THREAD_SWITCH_HOOK:
            // The switch hook has no thread id, but for a stack overflow the stack monitor's
            // variable names the task concerned.
            if (cause == OS_EXCEPT_STACKOVERFLOW) {
                info->uwThreadID = g_uwStkMonTaskID;
            }
            break;
        default:
            break;
    }
    info->usByteOrder = OS_EXC_BYTE_ORDER;
    info->usCpuType = g_ucCpuType;
    info->uwCpuID = g_ucLocalCoreID;
    uint64_t cycles = osCurCycleGet64();
    info->uwCycleHigh = (uint32_t)(cycles >> 32);
    info->uwCycleLow = (uint32_t)cycles;
    info->uwNestCnt = g_uwCurNestCount;
    // Needs the frame after osExcFixFrame, otherwise a supervisor call would be recorded with SP 8
    // bytes too low.
    info->uwSP = frame->uwSP;
    info->stRegInfo = *frame;
}

// Handles an exception raised while another is being processed. It leaves m_stExcInfo and the
// dump's regions as they are, changing only the status word, builds its record on the stack, and
// ends in osExcStop, so it does not return.
static void osExcNested(uint32_t cause, ExcRegInfo *frame)
{
    uint8_t *buf = (uint8_t *)hw_phys_to_virt(s_uwExcBufAddr);
    if (buf != nullptr && s_uwExcBufSize >= 4u) {
        // Depth from bit 4 up, saved flag in bit 0: depth 2 with a saved record adds 0x21 to the
        // nested marker.
        uint32_t status = OS_EXC_BUF_NESTED_STATUS | (g_uwCurNestCount << 4) | (g_uwExcSavedFlag & 1u);
        memcpy(buf, &status, 4);
    }
    ExcInfo rec;
    memset(&rec, 0, sizeof(rec));
    osExcFixFrame(cause, frame);
    rec.uwExcCause = cause;
    rec.uwNestCnt = g_uwCurNestCount;
    rec.uwSP = frame->uwSP;
    rec.stRegInfo = *frame;
    KRX_ExcInfoPrintf(&rec);
    // The hook is only informed here; its answer cannot resume the system.
    if (s_pfnExcHook != nullptr) {
        (void)s_pfnExcHook(&rec);
    }
    osExcStop();
}

// Common entry for all causes. It saves the registers, settles the recorded cause, corrects the
// frame, fills the record, writes the dump and then asks the hook. Returning means that execution
// resumes from the frame, whose PC and SP may have been changed; every other path ends in
// osExcStop.
void osExcHandleEntry(uint32_t cause, ExcRegInfo *frame)
{
    // Counted like an interrupt; osExcResume undoes this before a return.
    g_vuwIntCount++;
    g_vuwUniFlag |= OS_FLG_HWI_ACTIVE;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwExcRegFrame = (uint32_t)(uintptr_t)frame;
    }
    memcpy(g_auwExcCoreRegs, frame->auwR, sizeof(frame->auwR));
    g_auwExcCoreRegs[13] = frame->uwSP;
    g_auwExcCoreRegs[14] = frame->uwLR;
    g_auwExcCoreRegs[15] = frame->uwPC;

    // With the platform flag at 0, an FIQ gets a record holding just the cause, with no dump and
    // no printout. It resumes only if the hook asks for it.
    if (cause == OS_EXCEPT_FIQ && g_enPlatFormFlag == 0) {
        ExcInfo rec;
        memset(&rec, 0, sizeof(rec));
        rec.uwExcCause = OS_EXCEPT_FIQ;
        if (s_pfnExcHook != nullptr && s_pfnExcHook(&rec) == OS_EXC_HOOK_RESUME) {
            osExcResume();
            return;
        }
        osExcStop();
    }

    if (g_uwCurNestCount > 1u || g_uwExcSavedFlag != 0) {
        osExcNested(cause, frame);
    }

    uint64_t cycles = osCurCycleGet64();
    if (g_pfnTraceExc != nullptr) {
        g_pfnTraceExc(0x0bu, (uint32_t)(cycles >> 32), (uint32_t)cycles);
    }
    memset(&m_stExcInfo, 0, sizeof(m_stExcInfo));
    uint32_t recCause = cause;
    // A fatal kernel report arrives as a supervisor call, so the pending code, not the raw cause,
    // decides what is recorded. It is cleared at once, or the next exception would be taken for a
    // fatal report too.
    if (g_uwExcPendingFatalErr != 0) {
        recCause = (g_uwExcPendingFatalErr == OS_ERRNO_STKMON_OVERFLOW) ? OS_EXCEPT_STACKOVERFLOW : OS_EXCEPT_FATALERROR;
        g_uwExcPendingFatalErr = 0;
    }
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->ucExcCause = (uint8_t)recCause;
    }
    // Uses the raw cause on purpose: a fatal report recorded as cause 6 or 7 still came through a
    // supervisor call and needs that correction of PC and SP.
    osExcFixFrame(cause, frame);
    osExcFillInfo(&m_stExcInfo, recCause, frame);

    if (g_uwExcSavedFlag == 0 && osMmuIsEnabled()) {
        osExcSnapshot(&m_stExcInfo);
    }
    // Set before the hook runs, so an exception inside the hook takes the nested path and the
    // first record survives.
    g_uwExcSavedFlag = 1;

    if (s_pfnExcHook == nullptr) {
        KRX_ExcInfoPrintf(&m_stExcInfo);
        osExcStop();
    }
    uint32_t ret = s_pfnExcHook(&m_stExcInfo);
    // Undefined instructions and data aborts can be resumed or stepped over, an FIQ only resumed.
    // For the other causes the system stops whatever the hook answers.
    bool resumable = recCause == OS_EXCEPT_UNDEF_INSTR || recCause == OS_EXCEPT_DATA_ABORT;
    if (ret == OS_EXC_HOOK_RESUME && (resumable || recCause == OS_EXCEPT_FIQ)) {
        osExcResume();
        return;
    }
    if (ret == OS_EXC_HOOK_STEP_OVER && resumable) {
        uint32_t step = 4u;
        if (frame->uwCPSR & OS_EXC_CPSR_THUMB) {
            // A Thumb instruction is 4 bytes long when the top five bits of its first halfword are
            // 0x1d, 0x1e or 0x1f: 0xf000 gives 0x1e, step 4; 0x4770 gives 0x08, step 2. ARM
            // instructions take 4.
            uint16_t first = *(const volatile uint16_t *)(uintptr_t)frame->uwPC;
            uint32_t top5 = (uint32_t)first >> 11;
            step = (top5 == 0x1du || top5 == 0x1eu || top5 == 0x1fu) ? 4u : 2u;
        }
        frame->uwPC += step;
        osExcResume();
        return;
    }
    // Reached when the hook gives any other answer, or one that the cause does not permit.
    osExcStop();
}
