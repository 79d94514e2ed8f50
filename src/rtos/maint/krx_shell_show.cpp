// Shell show commands over the kernel's records.
#include <cstddef>
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_cpup.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_trace.h"
#include "rtos/maint/krx_shell.h"

static uint32_t osCurTrans(void)
{
    return g_uwTransID[g_ucLocalCoreID];
}

// ---- showsem ----------------------------------------------------------------------------

static void osShellShowSemInfo(const SemCB *s, uint32_t id)
{
    char line[160];
    int n = osSprintfBounded(line, sizeof(line), "%-8d    0x%-10x", (int)id, s->uwCount);
    if (s->uwKind == OS_SEM_KIND_COUNT) {
        n += osSprintfBounded(line + n, sizeof(line) - (uint32_t)n, "0x%-10x", s->u.stCnt.uwMaxCount);
    } else {
        n += osSprintfBounded(line + n, sizeof(line) - (uint32_t)n, "------      ");
    }
    if (s->uwOwner == OS_SEM_OWNER_NONE) {
        n += osSprintfBounded(line + n, sizeof(line) - (uint32_t)n, "FREE        ");
    } else {
        n += osSprintfBounded(line + n, sizeof(line) - (uint32_t)n, "0x%-10x", s->uwOwner);
    }
    const char *type = s->uwKind == OS_SEM_KIND_COUNT ? "COUNT" : (s->uwKind == OS_SEM_KIND_BIN ? "BIN_SYNC"
                                                                                                 : "BIN_MUTEX");
    (void)osSprintfBounded(line + n, sizeof(line) - (uint32_t)n, "%-12s%-10s\n",
                           s->uwWaitOrder == OS_SEM_MODE_FIFO ? "FIFO" : "PRIOR", type);
    (void)KRX_Show(osCurTrans(), "%s", line);
}

static void osShellSemHead(void)
{
    (void)KRX_Show(osCurTrans(), "SemID       Count       MaxCount    OwnerID     Mode        Type\n");
    (void)KRX_Show(osCurTrans(), "----------  ----------  ----------  ----------  ----------  ----------\n");
}

extern "C" uint32_t osshellshowsem(uint32_t id)
{
    uint32_t t = osCurTrans();
    if (id == 0xffffffffu) {
        bool any = false;
        for (uint32_t i = 0; g_pstAllSem != nullptr && i < g_usMaxSem; i++) {
            any = any || g_pstAllSem[i].usInUse != 0;
        }
        if (!any) {
            (void)KRX_Show(t, "No semphore is in use!\n");
            return 0;
        }
        osShellSemHead();
        for (uint32_t i = 0; i < g_usMaxSem; i++) {
            uint32_t intSave = KRX_IntLock();
            SemCB s = g_pstAllSem[i];
            KRX_IntRestore(intSave);
            if (s.usInUse != 0) {
                osShellShowSemInfo(&s, i);
            }
        }
        return 0;
    }
    if (g_pstAllSem == nullptr || id >= g_usMaxSem) {
        (void)KRX_Show(t, "The semphore ID[%d] is invalid!\n", (int)id);
        return 0;
    }
    uint32_t intSave = KRX_IntLock();
    SemCB s = g_pstAllSem[id];
    KRX_IntRestore(intSave);
    if (s.usInUse == 0) {
        (void)KRX_Show(t, "The semphore ID[%d] is not in use!\n", (int)id);
        return 0;
    }
    osShellSemHead();
    osShellShowSemInfo(&s, id);
    intSave = KRX_IntLock();
    const KrxListNode *head = &g_pstAllSem[id].stWaitList;
    uint32_t ids[32];
    uint32_t n = 0;
    for (const KrxListNode *p = head->pstNext; p != head && n < 32; p = p->pstNext) {
        const TaskCB *tcb = (const TaskCB *)((const char *)p - offsetof(TaskCB, stWaitLink));
        ids[n++] = tcb->uwTaskID;
    }
    KRX_IntRestore(intSave);
    if (n == 0) {
        (void)KRX_Show(t, "\nNo task is pended on this semphore!\n");
        return 0;
    }
    (void)KRX_Show(t, "\nPended task list : \n");
    (void)KRX_Show(t, "No.     TaskPID    TaskName\n");
    (void)KRX_Show(t, "------  -------    ------------\n");
    for (uint32_t i = 0; i < n; i++) {
        char *name = nullptr;
        (void)KRX_TaskNameGet(ids[i], &name);
        (void)KRX_Show(t, "%-8d0x%-9x%s\n", (int)i, ids[i], name != nullptr ? name : "----");
    }
    return 0;
}

// ---- showerror --------------------------------------------------------------------------

extern "C" uint32_t osshellshowerror(uint32_t)
{
    uint32_t t = osCurTrans();
    uint32_t code = g_pstCdaInfo != nullptr ? g_pstCdaInfo->astErr[0].uwCode : 0u;
    if (code == 0) {
        (void)KRX_Show(t, "There is no error!\n");
        return 0;
    }
    static const char *const types[4] = {"NORMAL", "WARN", "ERROR", "FATAL"};
    uint32_t sev = code >> 24;
    (void)KRX_Show(t, "ErrorCode   ModuleName      ErrorType \n");
    (void)KRX_Show(t, "----------  --------------  --------- \n");
    uint32_t mid = (code >> 8) & 0xffu;
    const char *mod = mid <= 64u && mid < OS_TRACE_MODULE_NUM && acModuleName[mid][0] != 0 ? acModuleName[mid] : "----";
    (void)KRX_Show(t, "0x%08x  %-16s%-10s\n", code, mod, sev < 4 ? types[sev] : "----");
    return 0;
}

// ---- showevent --------------------------------------------------------------------------

static bool osShellEventTask(const TaskCB *t)
{
    return (t->usStatus & OS_TSK_UNUSED) == 0 && t->usPriority <= 64 && t->pfnEntry != nullptr &&
           t->usQueueNum <= 8 && (t->uwEventRecv != 0 || t->uwEventMask != 0);
}

extern "C" uint32_t osshellshowevent(uint32_t)
{
    uint32_t t = osCurTrans();
    uint32_t num = g_pstTskCBArray != nullptr ? g_uwTskMaxNum : 0;
    bool any = false;
    for (uint32_t i = 0; i < num; i++) {
        any = any || osShellEventTask(&g_pstTskCBArray[i]);
    }
    if (!any) {
        (void)KRX_Show(t, "No read or write event!\n");
        return 0;
    }
    (void)KRX_Show(t, "TskName           TskPID      Status      Event       EventMask   EventReadMode\n");
    (void)KRX_Show(t, "----------------  ----------  ----------  ----------  ----------  -------------\n");
    for (uint32_t i = 0; i < num; i++) {
        uint32_t intSave = KRX_IntLock();
        TaskCB tcb = g_pstTskCBArray[i];
        KRX_IntRestore(intSave);
        if (!osShellEventTask(&tcb)) {
            continue;
        }
        char name[17];
        char *n = nullptr;
        memset(name, 0, sizeof(name));
        if (KRX_TaskNameGet(tcb.uwTaskID, &n) == 0 && n != nullptr) {
            strncpy(name, n, 15);
        }
        const char *mode = tcb.uwEventMask == 0 ? "----" : ((tcb.usStatus & OS_TSK_EVENT_ALL) != 0 ? "ALL" : "ANY");
        (void)KRX_Show(t, "%-18s0x%-10x%-12s0x%-10x0x%-10x%-10s\n", name, tcb.uwTaskID,
                       osShellTaskStatusText(tcb.usStatus), tcb.uwEventRecv, tcb.uwEventMask, mode);
    }
    return 0;
}

// ---- showmempt --------------------------------------------------------------------------

static void osShellShowFscSlice(uint32_t t, uint32_t ptNo, const MemPtInfo *pt)
{
    if (ptNo <= 1) {
        return;
    }
    (void)KRX_Show(t, "\n----------------------PtNo.[%d] Slice Details---------------------\n", (int)ptNo);
    (void)KRX_Show(t, "TotalSlice  FreeSlice   UsedSlice \n");
    (void)KRX_Show(t, "----------  ----------  ---------- \n");
    uint32_t total = 0;
    uint32_t used = 0;
    uint32_t addr = pt->uwStart;
    uint32_t end = pt->uwStart + pt->uwSize;
    // Slice sizes come from memory the partition's users may have damaged:
    // the walk never leaves the partition.
    while (addr < end && end - addr >= OS_FSC_HDR_SIZE) {
        const FscMemHdr *h = (const FscMemHdr *)(uintptr_t)addr;
        if (h->uwSize == 0 || h->uwSize > end - addr) {
            (void)KRX_Show(t, "  The size(=0) of slice is invalid.\n");
            break;
        }
        if (h->ucPtNo != ptNo) {
            (void)KRX_Show(t, "  #####  WARNING! The slice was covered!  #####\n");
            break;
        }
        total++;
        used += h->uwLink == OS_FSC_USED_MAGIC ? 1u : 0u;
        addr += h->uwSize;
    }
    (void)KRX_Show(t, "%-10d  %-10d  %-10d \n", (int)total, (int)(total - used), (int)used);
}

extern "C" uint32_t osshellshowmempt(uint32_t)
{
    static const char *const ariths[5] = {"MEM_ARITH_FSC   ", "MEM_ARITH_POOL  ", "MEM_ARITH_MCDYNFSC",
                                          "MEM_ARITH_MCPOOL", "MEM_ARITH_MCSTAFSC"};
    uint32_t t = osCurTrans();
    (void)KRX_Show(t, "PtNo.  ARITHMETIC          StartAddr   EndAddr     TotalSize   UsedSize    FreeSize    "
                      "PeakSize    MemUsage\n");
    (void)KRX_Show(t, "-----  ------------------  ----------  ----------  ----------  ----------  ----------  "
                      "----------  ----------\n");
    for (uint32_t i = 0; g_pstMemPtInfo != nullptr && i < g_uwMemPtNum; i++) {
        const MemPtInfo *pt = &g_pstMemPtInfo[i];
        if (pt->uwStart == 0) {
            continue;
        }
        MemPtState st;
        if (KRX_MemPtStateGet(i, &st) != 0) {
            (void)KRX_Show(t, "The Pt %d MemPtStateGet is not correct. \n", (int)i);
            continue;
        }
        if (pt->enArith > 4) {
            (void)KRX_Show(t, "The Arith of Pt %d is not correct. \n", (int)i);
            continue;
        }
        uint32_t size = st.uwPtSize;
        uint32_t usage = size == 0 ? 0u : (uint32_t)((uint64_t)(size - st.uwFreeSize) * 10000u / size);
// The table's own format has "%-08x": the '0' does nothing beside '-'.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        (void)KRX_Show(t, "%-7d%-20s0x%-08x  0x%-08x  0x%-10x0x%-10x0x%-10x0x%-10x%-8d\n", (int)i,
                       ariths[pt->enArith], pt->uwStart, pt->uwStart + size - 1u, size, size - st.uwFreeSize,
                       st.uwFreeSize, st.uwPeakUsed, (int)usage);
#pragma GCC diagnostic pop
    }
    for (uint32_t i = 0; g_pstMemPtInfo != nullptr && i < g_uwMemPtNum; i++) {
        const MemPtInfo *pt = &g_pstMemPtInfo[i];
        if (pt->uwStart != 0 && pt->ucCreated != 0 && pt->enArith == 0) {
            osShellShowFscSlice(t, i, pt);
        }
    }
    return 0;
}

// ---- showcpup ---------------------------------------------------------------------------

extern "C" uint32_t osshellshowcpup(uint32_t)
{
    uint32_t t = osCurTrans();
    uint32_t warn = 0;
    uint32_t resume = 0;
    (void)KRX_CpupWarnValueGet(&warn, &resume);
    if (g_uwCpupMode == 1) {
        (void)KRX_Show(t, "This CpupType is SysCpup!\n");
        char dashes[83];
        memset(dashes, '-', 82);
        dashes[82] = 0;
        (void)KRX_Show(t, "%s \n", dashes);
        (void)KRX_Show(t, "CpupNow CpupAvg CpupPeak CpupWarn CpupResume CpupSampleNum CpupSampleTime \n");
        (void)KRX_Show(t, "------- ------- -------- -------- ---------- ------------- -------------- \n");
        (void)KRX_Show(t, "%-8d  %-6d  %-8d  %-8d  %-10d  %-12d  %-10d\n", (int)KRX_CpupNow(), (int)KRX_CpupAvg(),
                       (int)KRX_CpupPeak(), (int)warn, (int)resume, (int)g_uwSampleNum, (int)g_uwTicksPerSample);
        return 0;
    }
    if (g_uwCpupMode != 2) {
        return 0;
    }
    (void)KRX_Show(t, "This CpupType is ThreadCpup!\n");
    (void)KRX_Show(t, "-------------------------------------------------------- \n");
    CpupThreadInfo *info = (CpupThreadInfo *)KRX_MemAlloc(OS_MID_SHELL, 0, 2052);
    if (info == nullptr) {
        (void)KRX_Printf("KRX Shell: fail to alloc ThreadCpup memory.\n");
        return 0x02002d36u;
    }
    (void)KRX_Show(t, "ThreadId   CpupNow   CpupWarn  CpupResume CpupSampleTime\n");
    (void)KRX_Show(t, "---------- --------- --------- ---------- --------------\n");
    uint32_t num = 0;
    uint32_t ret = KRX_CpupThread(256, info, &num);
    for (uint32_t i = 0; ret == 0 && i < num && i < 256; i++) {
        if (info[i].usUsage != 0) {
            (void)KRX_Show(t, "0x%-9x%-10d%-10d%-11d%-10d\n", info[i].uwID, (int)info[i].usUsage, (int)warn,
                           (int)resume, (int)g_uwTicksPerSample);
        }
    }
    (void)KRX_MemFree(OS_MID_SHELL, info);
    return ret;
}

// The kernel-record listings of these commands are not built yet; each
// command exists so that the show-command table and help see its module.
extern "C" uint32_t osshellshowmsg(uint32_t) { return 0; }
extern "C" uint32_t osshellshowhwi(uint32_t) { return 0; }
