// Shell show commands over the kernel's records.
#include <cstddef>
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_cpup.h"
#include "rtos/krx_event.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_swtmr.h"
#include "rtos/krx_task.h"
#include "rtos/krx_trace.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"

// Prints kernel records as text tables for the shell: semaphores, the first error record, task
// events, memory partitions, CPU use, interrupts, messages, queues and timers. Each exported
// osshellshow function hands the local core's transaction number to a static worker, which looks
// for something to show, prints a heading and then walks the kernel's table. Semaphore, queue and
// timer blocks are copied with interrupts locked and printed after the lock is dropped, while the
// event and message listings print under the lock because they read live blocks. The interrupt
// listing alone keeps its working data in a global, allocated and released within one run.
static uint32_t osCurTrans(void)
{
    return g_uwTransID[g_ucLocalCoreID];
}

// ---- showsem ----------------------------------------------------------------------------

static void osShellShowSemInfo(const SemCB *s, uint32_t id)
{
    // The row is built in pieces, with n as the length so far. The columns come to 24 + 12 + 12 +
    // 23 = 71 characters, so n stays far below 160 and the remaining size, an unsigned
    // subtraction, does not wrap. Check this sum again when a column is widened.
    char line[160];
    int n = osSprintfBounded(line, sizeof(line), "%-8d    0x%-10x", (int)id, s->uwCount);
    // Only the counting kind has its maximum read. The other kinds get dashes padded to the same
    // 12 characters, which keeps the owner column in place.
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
    // Any kind that is neither counting nor binary-sync is shown as BIN_MUTEX, so a new kind would
    // need its own case here.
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

// The id 0xffffffff lists every semaphore in use; any other value picks one semaphore and also
// lists the tasks waiting on it. The result is 0 on every path, so a bad or unused id is reported
// only by the printed text.
OS_SHELL_BY_NAME static uint32_t osShellGetSemInfo(uint32_t t, uint32_t id)
{
    if (id == 0xffffffffu) {
        // This unlocked scan only chooses between the message and the table. Each row below tests
        // its own copy again, because a semaphore may be created or deleted in between. A null
        // table leaves the flag false.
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
            // The lock covers the copy of one block, not the printing, so interrupts are held off
            // briefly for each entry and the fields of a row belong together.
            uint32_t intSave = KRX_IntLock();
            SemCB s = g_pstAllSem[i];
            KRX_IntRestore(intSave);
            if (s.usInUse != 0) {
                osShellShowSemInfo(&s, i);
            }
        }
        return 0;
    }
    // Semaphore ids are plain indexes from 0 to g_usMaxSem - 1, unlike queue ids, which start at
    // 1.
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
    // The wait list changes as tasks block and wake, so it is walked under the lock. Only the task
    // ids are kept; names are looked up and printed once interrupts are restored.
    intSave = KRX_IntLock();
    // The head must be the one in the kernel's table, not the one in the copy s. The list is
    // circular and leads back to the address of the live head, so a walk compared with the copy's
    // address would not see its end.
    const KrxListNode *head = &g_pstAllSem[id].stWaitList;
    uint32_t ids[32];
    uint32_t n = 0;
    // At most 32 waiting tasks are collected, the size of ids; further ones are left out of the
    // listing without a note.
    for (const KrxListNode *p = head->pstNext; p != head && n < 32; p = p->pstNext) {
        // The link sits inside the task block, so taking its offset off the link's address gives
        // the start of the block.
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
        // The result of the name lookup is ignored. Starting from null makes a lookup that sets
        // nothing print as dashes.
        char *name = nullptr;
        (void)KRX_TaskNameGet(ids[i], &name);
        (void)KRX_Show(t, "%-8d0x%-9x%s\n", (int)i, ids[i], name != nullptr ? name : "----");
    }
    return 0;
}

extern "C" uint32_t osshellshowsem(uint32_t id)
{
    return osShellGetSemInfo(osCurTrans(), id);
}

// ---- showerror --------------------------------------------------------------------------

OS_SHELL_BY_NAME static uint32_t osShellGetErrInfo(uint32_t t)
{
    // Only the first error record is looked at. A missing record area and a code of 0 both end in
    // the same "no error" message.
    uint32_t code = g_pstCdaInfoAddr != nullptr ? g_pstCdaInfoAddr->astErr[0].uwCode : 0u;
    if (code == 0) {
        (void)KRX_Show(t, "There is no error!\n");
        return 0;
    }
    static const char *const types[4] = {"NORMAL", "WARN", "ERROR", "FATAL"};
    // The top byte of the code is the severity and bits 8 to 15 are the module number. A code of
    // 0x02001234 gives severity 2, printed as ERROR, and module 0x12, which is 18. A severity of 4
    // or more prints as dashes.
    uint32_t sev = code >> 24;
    (void)KRX_Show(t, "ErrorCode   ModuleName      ErrorType \n");
    (void)KRX_Show(t, "----------  --------------  --------- \n");
    uint32_t mid = (code >> 8) & 0xffu;
    // Both range tests come before the table is read, so a module number outside the name table is
    // never used as an index. An empty name also becomes dashes.
    const char *mod = mid <= 64u && mid < OS_TRACE_MODULE_NUM && acModuleName[mid][0] != 0 ? acModuleName[mid] : "----";
    (void)KRX_Show(t, "0x%08x  %-16s%-10s\n", code, mod, sev < 4 ? types[sev] : "----");
    return 0;
}

extern "C" uint32_t osshellshowerror(uint32_t)
{
    return osShellGetErrInfo(osCurTrans());
}

// ---- showevent --------------------------------------------------------------------------

static bool osShellEventTask(const TaskCB *t)
{
    // A task is listed when its block is in use, has an entry function, holds a priority up to 64
    // and a queue count up to 8, and has either received event bits or a non-zero event mask. A
    // task with neither events nor a mask is left out.
    return (t->usStatus & OS_TSK_UNUSED) == 0 && t->usPriority <= 64 && t->pfnEntry != nullptr &&
           t->usQueueNum <= 8 && (t->uwEventRecv != 0 || t->uwEventMask != 0);
}

// Lists the tasks that pass osShellEventTask. A first pass without the lock decides whether there
// is a table to print; the second pass, under the lock, prints it.
OS_SHELL_BY_NAME static uint32_t osShellGetEventInfo(uint32_t t)
{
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
    // The tasks' blocks are read as one listing: no task may change or end under it.
    uint32_t intSave = KRX_IntLock();
    for (uint32_t i = 0; i < num; i++) {
        const TaskCB *tcb = &g_pstTskCBArray[i];
        // The test is repeated under the lock, since a task may have ended or used up its events
        // after the first pass.
        if (!osShellEventTask(tcb)) {
            continue;
        }
        char name[17];
        char *n = nullptr;
        // The buffer is cleared and at most 15 characters are copied, so the name is terminated
        // however long it is. A failed lookup leaves it empty and the column blank.
        memset(name, 0, sizeof(name));
        if (KRX_TaskNameGet(tcb->uwTaskID, &n) == 0 && n != nullptr) {
            strncpy(name, n, 15);
        }
        // The ALL flag in the status is consulted only when there is an event mask; without one
        // the mode prints as dashes.
        const char *mode = tcb->uwEventMask == 0 ? "----" : ((tcb->usStatus & OS_TSK_EVENT_ALL) != 0 ? "ALL" : "ANY");
        (void)KRX_Show(t, "%-18s0x%-10x%-12s0x%-10x0x%-10x%-10s\n", name, tcb->uwTaskID,
                       osTargetShellConvertTskStatus(tcb->usStatus), tcb->uwEventRecv, tcb->uwEventMask, mode);
    }
    KRX_IntRestore(intSave);
    return 0;
}

extern "C" uint32_t osshellshowevent(uint32_t)
{
    return osShellGetEventInfo(osCurTrans());
}

// ---- showmempt --------------------------------------------------------------------------

OS_SHELL_BY_NAME static void osShellShowFscSlice(uint32_t t, uint32_t ptNo, const MemPtInfo *pt)
{
    // Partitions 0 and 1 get no slice details; the calling loop still passes them in.
    if (ptNo <= 1) {
        return;
    }
    (void)KRX_Show(t, "\n----------------------PtNo.[%d] Slice Details---------------------\n", (int)ptNo);
    (void)KRX_Show(t, "TotalSlice  FreeSlice   UsedSlice \n");
    (void)KRX_Show(t, "----------  ----------  ---------- \n");
    uint32_t total = 0;
    uint32_t used = 0;
    // The walk goes from head to head, each slice's size giving the address of the next. With a
    // partition at 0x1000 of size 0x100 and slices of 0x40 and 0xc0, it visits 0x1000 and 0x1040;
    // there the size equals the 0xc0 bytes left, so the walk ends with a total of 2.
    uint32_t addr = pt->uwStart;
    uint32_t end = pt->uwStart + pt->uwSize;
    // A head that does not fit before the end would be read past the
    // partition.
    while (addr < end && end - addr >= OS_FSC_HDR_SIZE) {
        const FscMemHdr *h = (const FscMemHdr *)(uintptr_t)addr;
        // A size of 0 would keep the walk on the same head for ever. Leaving the loop here still
        // prints the counts gathered so far.
        if (h->uwSize == 0) {
            (void)KRX_Show(t, "  The size(=0) of slice is invalid.\n");
            break;
        }
        // Each head carries the number of its partition. A different number means the head was
        // overwritten, and its size cannot be used to find the next one.
        if (h->ucPtNo != ptNo) {
            (void)KRX_Show(t, "  #####  WARNING! The slice was covered!  #####\n");
            break;
        }
        total++;
        // A slice in use is marked by the magic word in its link field; any other value there
        // counts as free.
        used += h->uwLink == OS_FSC_USED_MAGIC ? 1u : 0u;
        // A slice reaching past the end is the last one: the 32-bit address
        // would wrap back into memory below the end.
        if (h->uwSize >= end - addr) {
            break;
        }
        addr += h->uwSize;
    }
    (void)KRX_Show(t, "%-10d  %-10d  %-10d \n", (int)total, (int)(total - used), (int)used);
}

// Counts the slices of a pool partition by type and prints one row per type. The step to the next
// head comes from the partition's size table, not from the head itself. Here the magic word must
// be in every head, free or used, and usInUse tells the two apart. A ruined head gives up the
// whole table, whereas the FSC walk prints its partial counts.
OS_SHELL_BY_NAME static void osShellPoolSliceHandle(uint32_t t, uint32_t first, uint32_t end, uint32_t ptNo)
{
    uint32_t total[OS_MEM_SLICE_TYPE_NUM] = {0};
    uint32_t used[OS_MEM_SLICE_TYPE_NUM] = {0};
    const uint16_t *sizes = m_ausSliceTypeToSize[ptNo];
    uint32_t addr = first;
    while (addr < end && end - addr >= sizeof(PoolSliceHead)) {
        const PoolSliceHead *h = (const PoolSliceHead *)(uintptr_t)addr;
        // The type is checked before it is used as an index into sizes, total and used; a corrupt
        // head would otherwise read and write outside these arrays.
        if (h->uwMagic != OS_FSC_USED_MAGIC || h->ucType >= OS_MEM_SLICE_TYPE_NUM || h->ucPtNo != ptNo) {
            (void)KRX_Show(t, "\n Slice Head was ruined(MagicWord=0x%x, Type=%d, PtNum=%d), can't show slice details!\n",
                           h->uwMagic, (int)h->ucType, (int)h->ucPtNo);
            return;
        }
        // A type without a size would never move the walk on.
        if (sizes[h->ucType] == 0) {
            break;
        }
        total[h->ucType]++;
        used[h->ucType] += h->usInUse != 0 ? 1u : 0u;
        addr += sizes[h->ucType];
    }
    (void)KRX_Show(t, "\n----------------------PtNo.[%d] Slice Details---------------------\n", (int)ptNo);
    (void)KRX_Show(t, "SliceSize   TotalSlice  FreeSlice   UsedSlice\n");
    (void)KRX_Show(t, "----------  ----------  ----------  ---------\n");
    for (uint32_t type = 0; type < OS_MEM_SLICE_TYPE_NUM; type++) {
        (void)KRX_Show(t, "0x%-8x  %-10d  %-10d  %-10d\n", (uint32_t)sizes[type], (int)total[type],
                       (int)(total[type] - used[type]), (int)used[type]);
    }
}

// Slice details of every existing partition.
OS_SHELL_BY_NAME static void osShellGetMemSliceInfo(uint32_t t)
{
    // The loop index is also the partition number that the slice heads are compared with, so it
    // must not be renumbered when entries are skipped.
    for (uint32_t i = 0; g_pstMemPtInfo != nullptr && i < g_uwMemPtNum; i++) {
        const MemPtInfo *pt = &g_pstMemPtInfo[i];
        if (pt->uwStart == 0 || pt->ucCreated == 0) {
            continue;
        }
        // Only the FSC and POOL kinds have their slices walked; partitions of another kind appear
        // in the summary table alone. For a pool, the start is rounded up to 16 bytes before the
        // fixed offset is added: a start of 0x1004 becomes 0x1010.
        if (pt->enArith == MEM_ARITH_FSC) {
            osShellShowFscSlice(t, i, pt);
        } else if (pt->enArith == MEM_ARITH_POOL) {
            // The slices end where the partition's first word says; an end
            // beyond the partition would have the walk read past it.
            uint32_t first = ((pt->uwStart + 15u) & ~15u) + OS_MEM_POOL_SLICE_OFFSET;
            uint32_t end = *(const uint32_t *)(uintptr_t)pt->uwStart;
            if (end > pt->uwStart + pt->uwSize) {
                end = pt->uwStart + pt->uwSize;
            }
            osShellPoolSliceHandle(t, first, end, i);
        }
    }
}

// Prints one summary row per partition and, once that table is complete, the slice details. A
// partition whose state cannot be read, or whose kind is out of range, gets a message in place of
// its row and the loop goes on.
OS_SHELL_BY_NAME static uint32_t osShellGetMemPtInfo(uint32_t t)
{
    // Indexed directly by enArith, so the order must follow the values 0 to 4 of that enumeration.
    // The test against 4 below guards the index and has to grow with this list.
    static const char *const ariths[5] = {"MEM_ARITH_FSC   ", "MEM_ARITH_POOL  ", "MEM_ARITH_MCDYNFSC",
                                          "MEM_ARITH_MCPOOL", "MEM_ARITH_MCSTAFSC"};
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
        // Usage is in hundredths of a percent, rounded down. With 0x100000 bytes in total and
        // 0x40000 free, 786432 * 10000 / 1048576 gives 7500, meaning 75.00 percent. The product
        // needs 64 bits: beyond 429496 used bytes it no longer fits in 32. An empty partition
        // shows 0 instead of dividing by zero.
        uint32_t usage = size == 0 ? 0u : (uint32_t)((uint64_t)(size - st.uwFreeSize) * 10000u / size);
// The table's own format has "%-08x": the '0' does nothing beside '-'.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        (void)KRX_Show(t, "%-7d%-20s0x%-08x  0x%-08x  0x%-10x0x%-10x0x%-10x0x%-10x%-8d\n", (int)i,
                       ariths[pt->enArith], pt->uwStart, pt->uwStart + size - 1u, size, size - st.uwFreeSize,
                       st.uwFreeSize, st.uwPeakUsed, (int)usage);
#pragma GCC diagnostic pop
    }
    osShellGetMemSliceInfo(t);
    return 0;
}

extern "C" uint32_t osshellshowmempt(uint32_t)
{
    return osShellGetMemPtInfo(osCurTrans());
}

// ---- showcpup ---------------------------------------------------------------------------

OS_SHELL_BY_NAME static uint32_t osShellGetSysCpupInfo(uint32_t t, uint32_t warn, uint32_t resume)
{
    (void)KRX_Show(t, "This CpupType is SysCpup!\n");
    // Holds 82 dashes and the terminator; the three numbers must change together.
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

// Prints one row for each thread with a non-zero usage. The warn and resume values are the same in
// every row, as they are passed in once and not kept per thread. The result is that of
// KRX_CpupThread, or an error code when the buffer cannot be allocated.
OS_SHELL_BY_NAME static uint32_t osShellGetThreadCpupInfo(uint32_t t, uint32_t warn, uint32_t resume)
{
    (void)KRX_Show(t, "This CpupType is ThreadCpup!\n");
    (void)KRX_Show(t, "-------------------------------------------------------- \n");
    // The buffer has to hold the 256 entries that KRX_CpupThread is allowed to write, so its size,
    // the count passed to that call and the loop bound belong together.
    CpupThreadInfo *info = (CpupThreadInfo *)KRX_MemAlloc(OS_MID_SHELL, 0, 2052);
    if (info == nullptr) {
        (void)KRX_Printf("KRX Shell: fail to alloc ThreadCpup memory.\n");
        return 0x02002d36u;
    }
    (void)KRX_Show(t, "ThreadId   CpupNow   CpupWarn  CpupResume CpupSampleTime\n");
    (void)KRX_Show(t, "---------- --------- --------- ---------- --------------\n");
    uint32_t num = 0;
    uint32_t ret = KRX_CpupThread(256, info, &num);
    // A failed query skips the rows but not the release of the buffer below, so the memory is
    // given back on this path too.
    for (uint32_t i = 0; ret == 0 && i < num && i < 256; i++) {
        if (info[i].usUsage != 0) {
            (void)KRX_Show(t, "0x%-9x%-10d%-10d%-11d%-10d\n", info[i].uwID, (int)info[i].usUsage, (int)warn,
                           (int)resume, (int)g_uwTicksPerSample);
        }
    }
    (void)KRX_MemFree(OS_MID_SHELL, info);
    return ret;
}

OS_SHELL_BY_NAME static uint32_t osShellGetCpupInfo(uint32_t t)
{
    // Both start at 0 because the result of the query is ignored; if it sets nothing, the columns
    // show 0.
    uint32_t warn = 0;
    uint32_t resume = 0;
    (void)KRX_CpupWarnValueGet(&warn, &resume);
    // Mode 1 prints the figures of the whole system and mode 2 those of each thread. In any other
    // mode nothing is printed and 0 is returned.
    if (g_uwCpupMode == 1) {
        return osShellGetSysCpupInfo(t, warn, resume);
    }
    return g_uwCpupMode == 2 ? osShellGetThreadCpupInfo(t, warn, resume) : 0u;
}

extern "C" uint32_t osshellshowcpup(uint32_t)
{
    return osShellGetCpupInfo(osCurTrans());
}

// ---- showhwi ----------------------------------------------------------------------------

struct HwiShowInfo {
    uint16_t usStatus;   // 0 running, 1 nested, 2 created, 3 default handler
    uint16_t usMode;     // 0 exclusive, 1 shared, 2 default handler
};
static_assert(sizeof(HwiShowInfo) == 4, "interrupt status entry size");

// One entry per interrupt number, valid only while osShellGetHwiInfo runs: it allocates the array,
// osShellGetHwiStatus fills it, and it is null again after the release. As there is a single
// pointer, two runs must not overlap.
HwiShowInfo *g_pstHwiInfo;

// An interrupt counts as not created when its handler is missing or is the kernel's default one.
// The handler table itself must exist; osShellGetHwiInfo tests that before the first call.
static bool osShellHwiDefault(uint32_t num)
{
    return g_pstHwiForm[num].pfnHandler == nullptr || g_pstHwiForm[num].pfnHandler == osHwiDefaultHandler;
}

// Fills g_pstHwiInfo, which must already hold g_uwHwiMaxNum entries. The states are set from
// weakest to strongest: created first, then nested if the controller reports the interrupt active,
// and last running for the one being served.
OS_SHELL_BY_NAME static void osShellGetHwiStatus(void)
{
    // The nesting an exception recorded is taken off a local copy: the show
    // command must not change the kernel's interrupt-active count.
    uint32_t active = g_vuwIntCount;
    uint32_t nest = g_uwCurNestCount;
    // The subtraction stops at 0. A count of 3 with 1 recorded leaves 2, while 1 with 2 recorded
    // gives 0 and not a huge unsigned number that would look like an active interrupt.
    active = active > nest ? active - nest : 0u;
    for (uint32_t i = 0; i < g_uwHwiMaxNum; i++) {
        HwiShowInfo *h = &g_pstHwiInfo[i];
        if (osShellHwiDefault(i)) {
            // State 3 makes the listing skip the entry, because only states 0 to 2 have a text.
            h->usStatus = 3;
            h->usMode = 2;
            continue;
        }
        h->usStatus = 2;
        // The mode word's high half holds the priority: the mode is its low half.
        uint32_t mode = g_puwHwiModeForm != nullptr ? g_puwHwiModeForm[i] & OS_HWI_MODE_MASK : 0u;
        h->usMode = mode == OS_HWI_MODE_SHARED ? 1 : 0;
        // The words at 0x300 of the GIC distributor hold one active bit per interrupt, 32 to a
        // word. Interrupt 45 is found in the word at 0x304, bit 13.
        uint32_t word = hw_reg_read32(g_uwPeriphBase + OS_GICD_OFFSET + 0x300u + (i / 32u) * 4u);
        if ((word & (1u << (i % 32u))) != 0) {
            h->usStatus = 1;
        }
    }
    // This must follow the loop: the interrupt being served has its active bit set as well, so the
    // loop may have marked it nested. When the count is 0, the running number is not used, and the
    // range test keeps it inside the array.
    if (active != 0 && g_uwRunningHwiNum < g_uwHwiMaxNum) {
        g_pstHwiInfo[g_uwRunningHwiNum].usStatus = 0;
    }
}

// The symbol name of a handler, cut to the column's 19 characters.
static void osShellSymName(uint32_t addr, char *out)
{
    const char *name = nullptr;
    // The output is a valid empty string from here on. The caller's buffer must have at least 20
    // bytes.
    out[0] = 0;
    if (addr == 0 || osSymFindNameByAddr(addr, &name) != 0 || name == nullptr) {
        strcpy(out, "----");
        return;
    }
    // strncpy adds no terminator when the name has 19 characters or more, so the last byte is set
    // by hand.
    strncpy(out, name, 19);
    out[19] = 0;
}

// Lists the interrupts that have a handler of their own. It returns 0 when there are none, 1
// without any text when the status array cannot be allocated, and otherwise the result of
// releasing that array.
OS_SHELL_BY_NAME static uint32_t osShellGetHwiInfo(uint32_t t)
{
    bool any = false;
    for (uint32_t i = 0; g_pstHwiForm != nullptr && i < g_uwHwiMaxNum; i++) {
        any = any || !osShellHwiDefault(i);
    }
    if (!any) {
        (void)KRX_Show(t, "No hwi is created!\n");
        return 0;
    }
    g_pstHwiInfo = (HwiShowInfo *)KRX_MemAlloc(OS_MID_SHELL, 0, g_uwHwiMaxNum * (uint32_t)sizeof(HwiShowInfo));
    if (g_pstHwiInfo == nullptr) {
        return 1;
    }
    osShellGetHwiStatus();
    (void)KRX_Show(t, "HwiIndex  Status      HwiType   HwiPrio   HwiMode   pfnHook             uwParam  \n");
    (void)KRX_Show(t, "--------  ----------  --------  --------  --------  ------------------  ----------\n");
    static const char *const status[3] = {"Running", "Nested", "Created"};
    // The type column follows the GIC's numbering: 0 to 15 are SGI, 16 to 31 PPI and the rest SPI,
    // so number 27 prints as PPI. The priority column is fixed dashes.
    for (uint32_t i = 0; i < g_uwHwiMaxNum; i++) {
        const HwiShowInfo *h = &g_pstHwiInfo[i];
        // Besides hiding interrupts with the default handler, this keeps the index into the three
        // status texts in range.
        if (h->usStatus > 2) {
            continue;
        }
        char name[20];
        osShellSymName((uint32_t)(uintptr_t)g_pstHwiForm[i].pfnHandler, name);
        (void)KRX_Show(t, "%-10d%-12s%-10s----      %-10s%-20s0x%-10x\n", (int)i, status[h->usStatus],
                       i < 16u ? "SGI" : (i < 32u ? "PPI" : "SPI"), h->usMode == 1 ? "Combine" : "Engross", name,
                       g_pstHwiForm[i].uwArg);
    }
    uint32_t ret = KRX_MemFree(OS_MID_SHELL, g_pstHwiInfo);
    // Cleared whatever the release returned, so no later code finds a pointer to memory already
    // given back.
    g_pstHwiInfo = nullptr;
    return ret;
}

extern "C" uint32_t osshellshowhwi(uint32_t)
{
    return osShellGetHwiInfo(osCurTrans());
}

// ---- showmsg ----------------------------------------------------------------------------

// Kinds of the message table: 0 a message with a body ("LMSG"), 1 a node
// that carries its state and length ("SMSG"), 2 a message without payload
// ("NPLD": the kernel's short messages).
#define OS_SHELL_MSG_KIND_STATE 1u

// "[T] name" / "[S] name" / "[H] name" of a thread id, in its 20-byte column.
static void osShellThreadText(uint32_t id, char *out)
{
    // The low byte of a thread id tells its kind: 0xff is an interrupt, a value below the number
    // of SWI blocks is a SWI, and the rest are tasks. With 8 SWI blocks, id 0x0010 has index 16
    // and is marked [T]; with 32 blocks it would be marked [S].
    uint32_t idx = id & 0xffu;
    const char *kind = idx == 0xffu ? "[H]" : (idx < osSwiBlockNum() ? "[S]" : "[T]");
    char *name = nullptr;
    if (osThreadNameGet(id, &name) != 0 || name == nullptr || name[0] == 0) {
        name = nullptr;
    }
    // A deleted thread's name is sixteen 0xff bytes without a terminator.
    (void)osSprintfBounded(out, 20, "%s%.*s", kind, (int)OS_TSK_NAME_LEN, name != nullptr ? name : "--");
}

// Prints one row for a message, in a layout that depends on its kind. A kind other than the three
// handled prints nothing, although the caller has already used up a row number for it.
static void osShellShowMsgNodeInfo(uint32_t t, uint32_t no, const MsgHead *m, uint32_t qid)
{
    char dst[20];
    char src[20];
    // Both names are made from the MsgHead fields before the kind is looked at, so the other node
    // type must keep its thread ids at the same offsets for name and id to agree.
    osShellThreadText(m->uwDstID, dst);
    osShellThreadText(m->uwSrcID, src);
    uint32_t addr = (uint32_t)(uintptr_t)m;
    if (m->ucKind == OS_MSG_KIND_BODY) {
        // The magic word tells how far the message has got. An unknown value leaves the phase
        // column blank and the rest of the row is still printed.
        const char *phase = m->usMagic == OS_MSG_MAGIC_ALLOC    ? "ALLOC"
                            : m->usMagic == OS_MSG_MAGIC_SEND   ? "SEND"
                            : m->usMagic == OS_MSG_MAGIC_IPCIRQ ? "IPCIRQ"
                            : m->usMagic == OS_MSG_MAGIC_INLIST ? "INLIST"
                                                                : "";
        // The handle is the address just behind the head, with its top bit replaced by the top bit
        // of the block address. A body at 0x20001040 whose block address has that bit set prints
        // as 0xa0001040.
        uint32_t handle = ((addr + OS_MSG_HEAD_SIZE) & 0x7fffffffu) | (m->uwBlockAddr & 0x80000000u);
        (void)KRX_Show(t, "%-6d%-9s%-9s0x%-9x%-20s0x%-9x%-5d%-20s0x%-9x%-6d0x%-9x%-6s%-5s\n", (int)no, phase,
                       "LMSG", m->uwMsgID, dst, m->uwDstID, (int)qid, src, m->uwSrcID, (int)m->usSize, handle,
                       m->aucCacheAttr[0] != 0 ? "YES" : "NO", m->aucCacheAttr[1] != 0 ? "YES" : "NO");
    } else if (m->ucKind == OS_SHELL_MSG_KIND_STATE) {
        const MsgShortNode *s = (const MsgShortNode *)m;
        const char *phase = s->cState == 0x74 ? "INUSE" : (s->cState == 0x78 ? "RELEASE"
                                                           : (s->cState == 0x7c ? "DELETED" : "----------"));
        (void)KRX_Show(t, "%-6d%-9s%-9s0x%-9x%-20s0x%-9x%-5d%-20s0x%-9x%-6d0x%-9x----  ---- \n", (int)no, phase,
                       "SMSG", s->uwMsgID, dst, s->uwDstID, (int)qid, src, s->uwSrcID, (int)s->ucLength,
                       addr + (uint32_t)sizeof(MsgShortNode));
    } else if (m->ucKind == OS_MSG_KIND_SHORT) {
        (void)KRX_Show(t, "%-6d%-9s%-9s0x%-9x%-20s0x%-9x%-5d%-20s0x%-9x----  ----       ----  ---- \n", (int)no,
                       "------", "NPLD", m->uwMsgID, dst, m->uwDstID, (int)qid, src, m->uwSrcID);
    }
}

// Prints the messages of one list with interrupts locked, numbering on from *no.
OS_SHELL_BY_NAME static void osShellShowMsgInfo(uint32_t t, const KrxListNode *head, uint32_t qid, uint32_t *no)
{
    // The rows are printed straight from the live nodes, so the lock is held until the list is
    // done; a message freed during the walk would break the chain. It is released between lists.
    uint32_t intSave = KRX_IntLock();
    for (const KrxListNode *p = head->pstNext; p != nullptr && p != head; p = p->pstNext) {
        // The cast relies on the list link being at the very start of the message head.
        osShellShowMsgNodeInfo(t, (*no)++, (const MsgHead *)p, qid);
    }
    KRX_IntRestore(intSave);
}

// Must hold before pQueueArea is read as an array of TaskQueue. The count and the listing both use
// it, so they cover the same tasks.
static bool osShellTaskHasQueues(const TaskCB *tcb)
{
    return (tcb->usStatus & OS_TSK_UNUSED) == 0 && tcb->pQueueArea != nullptr && tcb->usQueueNum <= 8;
}

// Adds up the message counters of all created SWIs and of every queue of the tasks, whatever the
// kind of message. It reads the counters only and walks no list; a result of 0 lets the caller
// leave out the table.
OS_SHELL_BY_NAME static uint32_t osShellAddPayLoadMsgInfo(void)
{
    uint32_t n = 0;
    for (uint32_t i = 0; g_stSwiData != nullptr && i < osSwiBlockNum(); i++) {
        if ((g_stSwiData[i].usStatus & OS_SWI_STATUS_CREATED) != 0) {
            n += g_stSwiData[i].uwMsgNum;
        }
    }
    for (uint32_t i = 0; g_pstTskCBArray != nullptr && i < g_uwTskMaxNum; i++) {
        const TaskCB *tcb = &g_pstTskCBArray[i];
        if (osShellTaskHasQueues(tcb)) {
            const TaskQueue *q = (const TaskQueue *)tcb->pQueueArea;
            for (uint32_t k = 0; k < tcb->usQueueNum; k++) {
                n += q[k].uwMsgNum;
            }
        }
    }
    return n;
}

// Prints the node totals first and then, if any message is waiting, one row per message: those of
// the SWIs, then those of the tasks queue by queue. The totals are printed even when the message
// area is missing, since they come from separate counters.
OS_SHELL_BY_NAME static uint32_t osShellGetMsgInfo(uint32_t t)
{
    // Without a crash-dump record there is no message area to name.
    uint32_t area = g_pstCdaInfoAddr != nullptr ? g_pstCdaInfoAddr->uwMsgArea : 0u;
    if (area == 0) {
        (void)KRX_Show(t, "Message start address is invalid!\n");
    }
    uint32_t total = g_stMsgModInfo.uwNodeNum;
    uint32_t used = g_auwMsgUsedAndPeak[0];
    (void)KRX_Show(t, "TotalMsgNodeNum: %d\n", (int)total);
    (void)KRX_Show(t, "UsedMsgNodeNum: %d\n", (int)used);
    (void)KRX_Show(t, "UnUsedMsgNodeNum: %d\n", (int)(total - used));
    (void)KRX_Show(t, "MsgNodePeakNum: %d\n", (int)g_auwMsgUsedAndPeak[1]);
    if (osShellAddPayLoadMsgInfo() == 0) {
        return 0;
    }
    (void)KRX_Show(t, "\nNO.   Phase    MsgType  MsgID      DstName             DstPid     QID  SrcName             "
                      "SrcPid     Len   MsgHandle  Share Cache\n");
    (void)KRX_Show(t, "----- -------- -------- ---------- ------------------- ---------- ---- ------------------- "
                      "---------- ----- ---------- ----- -----\n");
    // Passed by address through every list, so the row numbers run on from one list to the next.
    uint32_t no = 1;
    for (uint32_t i = 0; i < osSwiBlockNum(); i++) {
        if ((g_stSwiData[i].usStatus & OS_SWI_STATUS_CREATED) != 0) {
            // A SWI has a single message list, so its queue column is always 0; for tasks it is
            // the index of the queue.
            osShellShowMsgInfo(t, &g_stSwiData[i].stMsgList, 0, &no);
        }
    }
    for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
        const TaskCB *tcb = &g_pstTskCBArray[i];
        if (!osShellTaskHasQueues(tcb)) {
            continue;
        }
        const TaskQueue *q = (const TaskQueue *)tcb->pQueueArea;
        for (uint32_t k = 0; k < tcb->usQueueNum; k++) {
            osShellShowMsgInfo(t, &q[k].stMsgList, k, &no);
        }
    }
    (void)KRX_Show(t, "\n1). [T] means task, [S] means swi, [H] means Hwi!\n");
    (void)KRX_Show(t, "2). if pid=0x0010,'00' means CoreID ,'10' means TaskID or SwiID!\n");
    (void)KRX_Show(t, "3). '--' means null!\n");
    return 0;
}

extern "C" uint32_t osshellshowmsg(uint32_t)
{
    return osShellGetMsgInfo(osCurTrans());
}

// ---- showqueue --------------------------------------------------------------------------

static void osShellQueueLine(uint32_t t, uint32_t id, const QueueCB *q)
{
    (void)KRX_Show(t, "0x%04x    0x%08x   0x%04x       0x%04x       0x%04x        0x%04x         0x%04x        "
                      "0x%04x        0x%04x\n",
                   id, (uint32_t)(uintptr_t)q->pucNodes, (uint32_t)q->usCapacity, (uint32_t)q->usNodeSize - 4u,
                   (uint32_t)q->usReadIdx, (uint32_t)q->usWriteIdx, (uint32_t)q->usPeak, (uint32_t)q->usFreeNum,
                   (uint32_t)q->usFilledNum);
}

// Shared by the full table and the single-queue one. The value under NodeBufSize is usNodeSize
// less 4, so a node size of 68 prints as 0x0040.
static const char *const s_queueHead =
    "QueueID   QueueAddr    NodeNum      NodeBufSize  QueueHead     QueueTail      NodePeak      WriteableCnt  "
    "ReadableCnt   \n";

// Prints the tasks waiting on one list, under the heading in some, or the text in none if there
// are none. The head must be the live one in the queue table, because the walk ends on reaching
// its address again. Ids are gathered under the lock, 32 at most, and printed after it is
// released.
static void osShellQueuePended(uint32_t t, const KrxListNode *head, const char *some, const char *none)
{
    uint32_t ids[32];
    uint32_t n = 0;
    uint32_t intSave = KRX_IntLock();
    for (const KrxListNode *p = head->pstNext; p != nullptr && p != head && n < 32; p = p->pstNext) {
        ids[n++] = ((const TaskCB *)((const char *)p - offsetof(TaskCB, stWaitLink)))->uwTaskID;
    }
    KRX_IntRestore(intSave);
    if (n == 0) {
        (void)KRX_Show(t, "%s", none);
        return;
    }
    (void)KRX_Show(t, "%s", some);
    (void)KRX_Show(t, "No.     TaskPID    TaskName\n");
    (void)KRX_Show(t, "------  -------    ------------\n");
    for (uint32_t i = 0; i < n; i++) {
        char *name = nullptr;
        (void)KRX_TaskNameGet(ids[i], &name);
        (void)KRX_Show(t, "%-8d0x%-9x%s\n", (int)i, ids[i], name != nullptr ? name : "----");
    }
}

// Works like the semaphore command, with 0xffffffff for all queues, but queue ids start at 1.
// Every path returns 0, errors included.
OS_SHELL_BY_NAME static uint32_t osShellGetQueueInfo(uint32_t t, uint32_t id)
{
    // A missing queue table counts as one with no entries, so every id is then invalid and the
    // full listing reports no queue.
    uint32_t num = g_pstAllQueue != nullptr ? g_usQueueMaxNum : 0u;
    if (id == 0xffffffffu) {
        bool any = false;
        for (uint32_t i = 0; i < num; i++) {
            any = any || g_pstAllQueue[i].usState == OS_QUEUE_STATE_CREATED;
        }
        if (!any) {
            (void)KRX_Show(t, "No queue is in use!\n");
            return 0;
        }
        (void)KRX_Show(t, "%s", s_queueHead);
        (void)KRX_Show(t, "-------   ----------   ----------   ----------   ----------    ----------     ------------  "
                          "----------    ----------  \n");
        for (uint32_t i = 0; i < num; i++) {
            uint32_t intSave = KRX_IntLock();
            QueueCB q = g_pstAllQueue[i];
            KRX_IntRestore(intSave);
            if (q.usState == OS_QUEUE_STATE_CREATED) {
                // The id is one more than the index, so a printed id can be typed back to select
                // the same queue.
                osShellQueueLine(t, i + 1u, &q);
            }
        }
        return 0;
    }
    // With 8 queues the valid ids are 1 to 8, and id 8 reads entry 7. An id of 0 must be refused
    // here, because taking 1 from it would wrap to a huge index.
    if (id == 0 || id > num) {
        (void)KRX_Show(t, "The queue ID[%d] is invalid!\n", (int)id);
        return 0;
    }
    uint32_t intSave = KRX_IntLock();
    QueueCB q = g_pstAllQueue[id - 1u];
    KRX_IntRestore(intSave);
    if (q.usState != OS_QUEUE_STATE_CREATED) {
        (void)KRX_Show(t, "The queue ID[%d] is not in use!\n", (int)id);
        return 0;
    }
    (void)KRX_Show(t, "%s", s_queueHead);
    (void)KRX_Show(t, "-------   ----------   ----------   ----------   ----------    ----------     ----------    "
                      "----------    ----------  \n");
    osShellQueueLine(t, id, &q);
    // The lists are taken from the table and not from the copy q, whose heads lie at other
    // addresses. Writers and readers are collected under separate locks, so the two listings may
    // show slightly different moments.
    osShellQueuePended(t, &g_pstAllQueue[id - 1u].stWriteList, "\nPended task list for writing this queue: \n",
                       "\nNo task is pended on writing this queue!\n");
    osShellQueuePended(t, &g_pstAllQueue[id - 1u].stReadList, "\nPended task list for reading this queue: \n",
                       "\nNo task is pended on reading this queue!\n");
    return 0;
}

extern "C" uint32_t osshellshowqueue(uint32_t id)
{
    return osShellGetQueueInfo(osCurTrans(), id);
}

// ---- showtimer --------------------------------------------------------------------------

OS_SHELL_BY_NAME static const char *osShellGetTmrMode(uint32_t mode)
{
    // Each text is padded to ten characters. The row format asks for fewer and does not cut longer
    // strings, so this padding is what sets the column width.
    return mode == OS_SWTMR_MODE_PERIOD ? "Period    " : (mode == OS_SWTMR_MODE_ONCE ? "Once      " : "Invalid   ");
}

OS_SHELL_BY_NAME static const char *osShellGetTmrState(uint32_t state)
{
    // A request for deletion is a flag beside the state. Removing it first lets a timer that is
    // waiting to be deleted show the state it is in, not "Invalid".
    state &= ~OS_SWTMR_REQ_DELETE;
    if (state == OS_SWTMR_STATE_CREATED) {
        return "Created   ";
    }
    if (state == OS_SWTMR_STATE_RUNNING) {
        return "Running   ";
    }
    if (state == OS_SWTMR_STATE_EXPIRING || state == 0x88u) {
        return "Expired   ";
    }
    return state == OS_SWTMR_STATE_FREE ? "Free      " : "Invalid   ";
}

// Lists the timers that are not free. It tells a missing or empty timer table apart from one whose
// timers are all free, with a message for each, and returns 0 in every case.
OS_SHELL_BY_NAME static uint32_t osShellGetSwTmrInfo(uint32_t t)
{
    uint32_t num = g_pstSwtmrCBArray != nullptr ? m_uwMaxTimerNum : 0u;
    if (num == 0) {
        (void)KRX_Show(t, "There is No Timer!\n");
        return 0;
    }
    bool any = false;
    for (uint32_t i = 0; i < num; i++) {
        any = any || g_pstSwtmrCBArray[i].ucState != OS_SWTMR_STATE_FREE;
    }
    if (!any) {
        (void)KRX_Show(t, "Timer is free(uncreated)!\n");
        return 0;
    }
    (void)KRX_Show(t, "TimerID  Type     Mode      State     Interval    Handler             Arg1        Arg2        "
                      "Arg3        Arg4        RemainMs\n");
    (void)KRX_Show(t, "-------  -------  --------  --------  ----------  ------------------  ----------  ----------  "
                      "----------  ----------  ----------\n");
    for (uint32_t i = 0; i < num; i++) {
        uint32_t intSave = KRX_IntLock();
        SwTmrCB tm = g_pstSwtmrCBArray[i];
        KRX_IntRestore(intSave);
        // Tested on the copy, since the timer may have been deleted after the first scan.
        if (tm.ucState == OS_SWTMR_STATE_FREE) {
            continue;
        }
        char name[20];
        osShellSymName((uint32_t)(uintptr_t)tm.pfnHandler, name);
        // Turns ticks into milliseconds, rounded down: 150 ticks at 100 ticks a second give 1500,
        // printed as 0x5dc. The product is taken in 64 bits because it outgrows 32 from 4294968
        // ticks on. A tick rate of 0 is replaced by 1 to avoid a division by zero.
        uint32_t ms = (uint32_t)((uint64_t)tm.uwInterval * 1000u / (g_uwTickPerSecond != 0 ? g_uwTickPerSecond : 1u));
        // Stays 0 if the query sets nothing, as its result is ignored. The query runs after the
        // lock is released, so the remaining time may be newer than the other columns.
        uint32_t remain = 0;
        (void)osSwTmrQuery(i, &remain);
        (void)KRX_Show(t, "%-9dswtmr    %-6s%-7s0x%-8x  %-20s0x%-10x0x%-10x0x%-10x0x%-10x0x%-10x\n", (int)i,
                       osShellGetTmrMode(tm.ucMode), osShellGetTmrState(tm.ucState), ms, name, tm.auwArgs[0],
                       tm.auwArgs[1], tm.auwArgs[2], tm.auwArgs[3], remain);
    }
    return 0;
}

extern "C" uint32_t osshellshowtimer(uint32_t)
{
    return osShellGetSwTmrInfo(osCurTrans());
}
