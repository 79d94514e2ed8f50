// Shell commands: memory (m, d, ma, fr), tasks and system (i, ti, sp,
// taskSpawn, repeat, checkStack, version, lkup, lkAddr).
#include <cstring>

#include "rtos/arch/maint_port.h"
#include "rtos/arch/port.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"

// Implements the console commands that inspect and change memory, keep named shell variables, list
// and start tasks, and search the symbol table. A command checks its arguments, does its work
// through the kernel, then answers through KRX_Show for the current transaction or through
// KRX_Printf. Two commands outlive their own line. The memory editor leaves its address, width and
// mode flag in globals that osshellmwrite, osshellmreturn and osshellmerror continue from, so
// osshellm has to run first. The symbol search likewise leaves its text, count and stop position
// for osshellsublkup.
uint32_t g_bModifyMemFlag;
uint32_t g_uwModifyMemAddr;
uint32_t g_uwModifyMemWidth;
// Nonzero while a symbol search is stopped at a page prompt. On resuming, it also tells
// osshellsublkupArit2 that the first match belongs to the page just requested, so the prompt isn't
// printed again for it.
uint32_t g_bLkupFlag;
// Bucket in which the stopped search found its next match. osshellsublkup passes it back to the
// symbol walk as the place to resume.
uint32_t g_uwLkupCount;
// The match that was found but not yet printed when a page filled. It becomes the first entry of
// the next page.
static SymbolRecord *g_pstLkupSymbolNode;
// Matches printed so far by the running search, across its pages. It is both the number shown
// beside an entry and the value the page and total limits test.
static uint32_t g_uwLkupNum;
// Own copy of the search text. Later pages match against it after the lkup command itself has
// returned.
static char g_acLkupSubBuf[OS_SHELL_RCV_BUF_SIZE];
// Number for the next default task name. Being 8 bits wide it runs from 0 to 255 and starts again
// at 0, so default names repeat after 256 tasks.
static uint8_t g_uwDefaultName;

#define OS_ERRNO_SHELL_WIDTH       0x02002d30u
#define OS_ERRNO_SHELL_DUMP_MEMORY 0x02002d36u
#define OS_ERRNO_SHELL_UNITS       0x02002d38u
#define OS_ERRNO_SHELL_ALIGN       0x02002d39u
// This group and series pair marks a symbol as a shell variable. osshellma registers its symbols
// with it and osshellfr refuses a record without both, so fr can't hand a firmware symbol's
// address to the heap.
#define SHELL_VAR_GROUP  0xffu
#define SHELL_VAR_SERIES 0xfffeu

// Transaction of the command now running on this core, which KRX_Show needs to assign the text to
// its command.
static uint32_t osCurTrans(void)
{
    return g_uwTransID[g_ucLocalCoreID];
}

// The m and d commands test an address here before touching it, because a direct access to an
// unmapped address would fault inside the shell.
bool osShellMemOk(uint32_t addr, uint32_t len, uint32_t write)
{
    return osPortMemAccessible(addr, len, write) != 0;
}

// ---- m ----------------------------------------------------------------------------------

static uint32_t osShellUnitRead(uint32_t addr, uint32_t width)
{
    if (width == 1) {
        return *(volatile uint8_t *)(uintptr_t)addr;
    }
    if (width == 2) {
        return *(volatile uint16_t *)(uintptr_t)addr;
    }
    return *(volatile uint32_t *)(uintptr_t)addr;
}

// Shows the current unit; false (and the mode ends) when it is no longer
// firmware memory, since the mode advances the address on its own.
static bool osShellModifyShow(void)
{
    uint32_t a = g_uwModifyMemAddr;
    uint32_t w = g_uwModifyMemWidth;
    if (!osShellMemOk(a, w, 0)) {
        // The interpreter prints the prompt once the mode has ended.
        (void)KRX_Printf("KRX Shell: modify memory address invalid.\n");
        // Clearing the flag together with the address and width ends the mode completely, so no
        // stale address stays behind for a later line to use.
        g_bModifyMemFlag = 0;
        g_uwModifyMemAddr = 0;
        g_uwModifyMemWidth = 0;
        return false;
    }
    uint32_t v = osShellUnitRead(a, w);
    if (w == 1) {
        (void)KRX_Show(osCurTrans(), "0x%-8x:  0x%02x-", a, v);
    } else if (w == 2) {
        (void)KRX_Show(osCurTrans(), "0x%-8x:  0x%04x-", a, v);
    } else {
        (void)KRX_Show(osCurTrans(), "0x%-8x:  0x%08x-", a, v);
    }
    return true;
}

// Starts the memory editor. All checks come before the globals are set, so a refused command
// leaves an earlier address and width as they were.
extern "C" uint32_t osshellm(uint32_t addr, uint32_t width)
{
    if (addr == 0 || addr == 0xffffffffu) {
        (void)KRX_Printf("KRX Shell: modify memory address invalid.\n");
        return OS_ERRNO_SHELL_BAD_ADDRESS;
    }
    // The word count includes the command itself, so two words mean that only the address was
    // typed and the width defaults to 4.
    if (g_stShCmd.uwWordNum == 2) {
        width = 4;
    } else if (width != 1 && width != 2 && width != 4) {
        (void)KRX_Printf("KRX Shell: modify memory width invalid, valid width[1,2,4].\n");
        return OS_ERRNO_SHELL_WIDTH;
    }
    // Works because the width is a power of two: width 4 gives the mask 3, so 0x1002 leaves 2 and
    // is refused, while width 2 gives the mask 1 and accepts the same address.
    if ((addr & (width - 1u)) != 0) {
        (void)KRX_Printf("KRX Shell: modify memory addr not align.\n");
        return OS_ERRNO_SHELL_ALIGN;
    }
    // The unit is read to be shown; a write is checked when one comes.
    if (!osShellMemOk(addr, width, 0)) {
        (void)KRX_Printf("KRX Shell: modify memory address invalid.\n");
        return OS_ERRNO_SHELL_BAD_ADDRESS;
    }
    g_uwModifyMemAddr = addr;
    g_uwModifyMemWidth = width;
    (void)osShellModifyShow();
    g_bModifyMemFlag = 1;
    return 0;
}

// Shows the current unit again without moving the address or storing anything. osshellmreturn also
// ends here after it has advanced.
extern "C" uint32_t osshellmerror(void)
{
    (void)osShellModifyShow();
    return 0;
}

// Steps to the next unit without writing: from 0x1000 with width 4 it goes to 0x1004. The new
// address is not checked here; osShellModifyShow does that and ends the mode when it is no longer
// readable.
extern "C" uint32_t osshellmreturn(void)
{
    uint32_t next = g_uwModifyMemAddr + g_uwModifyMemWidth;
    g_uwModifyMemAddr = next;
    return osshellmerror();
}

// Stores the value in the current unit and moves on to the next. Only the low bits that fit the
// width are kept, so 0x1234 at width 1 stores 0x34.
extern "C" uint32_t osshellmwrite(uint32_t value)
{
    uint32_t a = g_uwModifyMemAddr;
    uint32_t w = g_uwModifyMemWidth;
    // Write access is tested separately because osshellm asked only for read access, and read-only
    // memory may be shown but not changed.
    if (!osShellMemOk(a, w, 1)) {
        // A store to memory that cannot be written would fault: the unit is
        // left as it is, and the mode moves on as after any value line.
        return osshellmreturn();
    }
    if (w == 1) {
        *(volatile uint8_t *)(uintptr_t)a = (uint8_t)value;
    } else if (w == 2) {
        *(volatile uint16_t *)(uintptr_t)a = (uint16_t)value;
    } else {
        *(volatile uint32_t *)(uintptr_t)a = value;
    }
    return osshellmreturn();
}

// ---- d ----------------------------------------------------------------------------------

void osShellCpDword(uint32_t *dst, const uint32_t *src, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes / 4u; i++) {
        dst[i] = ((const volatile uint32_t *)src)[i];
    }
}

// Dumps num units of the given width. The memory is first copied whole into a heap buffer and
// formatted from there, so the slow output runs without the interrupt lock and shows one moment's
// contents.
extern "C" uint32_t osshelld(uint32_t addr, uint32_t num, uint32_t width)
{
    if (addr == 0 || addr == 0xffffffffu) {
        (void)KRX_Printf("KRX Shell: dump memory address invalid.\n");
        return OS_ERRNO_SHELL_BAD_ADDRESS;
    }
    if (g_stShCmd.uwWordNum == 2) {
        (void)KRX_Printf("KRX Shell: dump memory units num can not be ignored, valid num[1,512].\n");
        return OS_ERRNO_SHELL_UNITS;
    }
    if (num < 1 || num > 512) {
        (void)KRX_Printf("KRX Shell: dump memory units num invalid, valid num[1,512].\n");
        return OS_ERRNO_SHELL_UNITS;
    }
    if (g_stShCmd.uwWordNum == 3) {
        width = 4;
    } else if (width != 1 && width != 2 && width != 4) {
        (void)KRX_Printf("KRX Shell: dump memory width invalid, valid width[1,2,4].\n");
        return OS_ERRNO_SHELL_WIDTH;
    }
    if ((addr & (width - 1u)) != 0) {
        (void)KRX_Printf("KRX Shell: dump memory addr not align.\n");
        return OS_ERRNO_SHELL_ALIGN;
    }
    // At most 512 * 4 = 2048 bytes, so neither this product nor the rounding below can overflow.
    uint32_t n = num * width;
    // The copy uses whole words, so the range is widened to word boundaries: the start is rounded
    // down and the length up.
    uint32_t start = addr & ~3u;
    uint32_t win = (n + 3u) & ~3u;
    // Rounding the start down can leave the window short of the last bytes. With addr 0x1002 and n
    // 4, start is 0x1000 and win is 4, which ends at 0x1004 although the data ends at 0x1006, so
    // win becomes 8.
    if (start + win < addr + n) {
        win += 4u;
    }
    // The window starts below the address when it is not 4-aligned: an address
    // below 4 has none. The whole window must be firmware memory and must not wrap.
    if (addr < 4 || addr + n - 1u < addr || !osShellMemOk(start, win, 0)) {
        (void)KRX_Printf("KRX Shell: dump memory address invalid.\n");
        return OS_ERRNO_SHELL_BAD_ADDRESS;
    }
    // The four extra bytes leave room for the terminator written at buf[n], since n can be as
    // large as the window.
    uint8_t *buf = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, win + 4u);
    if (buf == nullptr) {
        (void)KRX_Printf("KRX Shell: dump memory fail.\n");
        return OS_ERRNO_SHELL_DUMP_MEMORY;
    }
    // With interrupts locked, no task or interrupt on this core can change the range halfway
    // through the copy.
    uint32_t intSave = KRX_IntLock();
    osShellCpDword((uint32_t *)buf, (const uint32_t *)(uintptr_t)start, win);
    KRX_IntRestore(intSave);
    // Moves the requested bytes to the front of the buffer when the window began below the
    // address. Source and destination overlap, hence memmove rather than memcpy.
    if (addr != start) {
        memmove(buf, buf + (addr - start), n);
    }
    buf[n] = 0;

    // Rows start on 16-byte boundaries, and s counts the bytes of the first row that lie before
    // the address. For addr 0x1008 with four words, s is 8 and total is 24: row 0x1000 has two
    // blank cells and two values, row 0x1010 has the other two values.
    uint32_t rowStart = addr & ~15u;
    uint32_t s = addr - rowStart;
    uint32_t total = s + n;
    uint32_t t = osCurTrans();
    char line[160];
    for (uint32_t row = 0; row < total; row += 16) {
        int len = osSprintfBounded(line, sizeof(line), "0x%-8x:  ", rowStart + row);
        uint32_t end = row + 16 < total ? row + 16 : total;
        for (uint32_t off = row; off < end; off += width) {
            int k;
            // Cells before the address are filled with blanks as wide as a value, which keeps the
            // columns aligned. The address is aligned to the width, so s is a multiple of it and
            // no cell is half blank.
            if (off < s) {
                k = width == 1 ? osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%-2s ", "")
                    : width == 2 ? osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%-4s ", "")
                                 : osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%-8s ", "");
            } else {
                // Starts at zero because the copy fills only width bytes. On this little-endian
                // target those are the low bytes, so the value needs no shifting.
                uint32_t v = 0;
                memcpy(&v, buf + (off - s), width);
                k = width == 1 ? osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%02x ", v)
                    : width == 2 ? osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%04x ", v)
                                 : osSprintfBounded(line + len, sizeof(line) - (uint32_t)len, "%08x ", v);
            }
            // A failed format returns -1; counting it as 0 keeps the write position from moving
            // backwards.
            len += k > 0 ? k : 0;
        }
        (void)KRX_Show(t, "%s\n", line);
    }
    uint32_t ret = KRX_MemFree(OS_MID_SHELL, buf);
    if (ret != 0) {
        (void)KRX_Printf("KRX Shell: dump memory fail.\n");
        return ret;
    }
    return 0;
}

// ---- ma, fr -----------------------------------------------------------------------------

extern "C" uint32_t osshellma(const char *name)
{
    if (name == nullptr) {
        (void)KRX_Printf("KRX Shell: malloc variable name null.\n");
        return 1;
    }
    // A name must pass the identifier check and must not equal a quick-command word. The length of
    // 20 matches the width of a table entry.
    uint32_t check = osCheckVarName(name);
    bool cmdWord = false;
    for (const auto &q : acQiuckCommand) {
        cmdWord = cmdWord || strncmp(q, name, 20) == 0;
    }
    if (check != 0 || cmdWord) {
        (void)KRX_Printf("KRX Shell: invalid identifier variable name '%s'.\n", name);
        return check;
    }
    SymbolRecord *rec = nullptr;
    // A result of 0 means the name was found, so an existing symbol is refused and no second one
    // with the same name is made.
    if (osSymFindByName(g_uwImageId, name, &rec) == 0) {
        (void)KRX_Printf("KRX Shell:  symbol name '%s' exist.\n", name);
        return 1;
    }
    void *block = KRX_MemAlloc(OS_MID_SHELL, 0, 8);
    if (block == nullptr) {
        (void)KRX_Printf("KRX Shell: add symbol name '%s' fail.\n", name);
        return OS_ERRNO_SYMBOL_NO_MEMORY;
    }
    memset(block, 0, 8);
    uint32_t ret = osSymDynAdd(g_uwImageId, SHELL_VAR_GROUP, SHELL_VAR_SERIES, name, (uint32_t)(uintptr_t)block,
                               OS_SYMBOL_TYPE_VAR, 4);
    // Without a symbol nothing would refer to the block any more, so it is freed before the error
    // is returned.
    if (ret != 0) {
        (void)KRX_MemFree(OS_MID_SHELL, block);
        (void)KRX_Printf("KRX Shell: add symbol name '%s' fail.\n", name);
        return ret;
    }
    (void)KRX_Show(osCurTrans(), "New symbol '%s' added to symbol table.\n", name);
    (void)KRX_Show(osCurTrans(), "%s = 0x%08x: ", name, (uint32_t)(uintptr_t)block);
    // The block was just cleared, so its value is known to be 0 and need not be read back.
    osShellPrintValue(0);
    return 0;
}

// Removes a variable made by osshellma, given its address: it finds the symbol, checks its mark,
// removes it and then frees the block.
extern "C" uint32_t osshellfr(uint32_t addr)
{
    if (addr == 0) {
        (void)KRX_Printf("KRX Shell: cmd para error.\n");
        return 1;
    }
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByAddr(g_uwImageId, addr, &rec);
    if (ret != 0) {
        (void)KRX_Printf("KRX Shell: can not find symbol addr. \n");
        return ret;
    }
    if (rec->ucGroup != SHELL_VAR_GROUP || rec->usSeries != SHELL_VAR_SERIES) {
        (void)KRX_Printf("KRX Shell: can not free this variable.\n");
        return 1;
    }
    // The name is kept for the last line: removing the symbol frees it. A
    // shell variable's name came from one shell line, so it fits a line.
    char name[OS_SHELL_RCV_BUF_SIZE];
    memset(name, 0, sizeof(name));
    strncpy(name, (const char *)(uintptr_t)rec->uwName, sizeof(name) - 1u);
    // Taken from the record before the symbol is removed, since the record can't be relied on
    // afterwards. The block freed is the one the record names, not the raw argument.
    uint32_t block = rec->uwAddr;
    // The symbol goes first, so that at no time does a name in the table refer to a block already
    // given back to the heap.
    ret = osSymRemoveByAddr(g_uwImageId, block);
    if (ret != 0) {
        (void)KRX_Printf("KRX Shell:remove symbol fail.\n");
        return ret;
    }
    ret = KRX_MemFree(OS_MID_SHELL, (void *)(uintptr_t)block);
    if (ret != 0) {
        (void)KRX_Printf("KRX Shell: free variable '%s' fail. \n", name);
        return ret;
    }
    (void)KRX_Show(osCurTrans(), "Symbol '%s' remove from symbol table.\n", name);
    return 0;
}

// ---- tasks ------------------------------------------------------------------------------

const char *osTargetShellConvertTskStatus(uint16_t st)
{
    bool run = (st & OS_TSK_RUNNING) != 0;
    bool irq = (g_vuwUniFlag & 0x1du) != 0;
    bool qb = (st & OS_TSK_QUEUE_BUSY) != 0;
    if (run) {
        return irq ? (qb ? "Interrupted,QueueBusy" : "Interrupted") : (qb ? "Running,QueueBusy" : "Running");
    }
    if ((st & OS_TSK_READY) != 0) {
        return qb ? "Ready,QueueBusy" : "Ready";
    }
    if ((st & OS_TSK_DELAY) != 0) {
        return "Delay";
    }
    if ((st & OS_TSK_SUSPEND) != 0) {
        if ((st & OS_TSK_FSEM_PEND) != 0) return "Suspend,FSemPend";
        if ((st & OS_TSK_PEND) != 0) return "Suspend,SemPend";
        if ((st & OS_TSK_MSG_PEND) != 0) return "Suspend,MsgPend";
        if ((st & OS_TSK_MCSEM_PEND) != 0) return "Suspend,McsemPend";
        if ((st & OS_TSK_EVENT_PEND) != 0) return "Suspend,EventPend";
        if ((st & OS_TSK_QUEUE_PEND) != 0) return "Suspend,QueuePend";
        return qb ? "Suspend,QueueBusy" : "Suspend";
    }
    if ((st & OS_TSK_FSEM_PEND) != 0) return "FSemPend";
    if ((st & OS_TSK_PEND) != 0) return "SemPend";
    if ((st & OS_TSK_MSG_PEND) != 0) return "MsgPend";
    if ((st & OS_TSK_MCSEM_PEND) != 0) return "McsemPend";
    if ((st & OS_TSK_EVENT_PEND) != 0) return "EventPend";
    if ((st & OS_TSK_QUEUE_PEND) != 0) return "QueuePend";
    return "Impossible";
}

// The output needs 17 bytes. They are all cleared and at most 15 characters copied, so the text is
// terminated even for a longer name, and empty when the task has none.
static void osTargetShellConvertTskName(uint32_t id, char *out)
{
    char *name = nullptr;
    memset(out, 0, 17);
    if (KRX_TaskNameGet(id, &name) == 0 && name != nullptr) {
        strncpy(out, name, 15);
    }
}

// Gives the symbol name of the entry function, cut to 15 characters, or the address when no symbol
// is found. The address form takes 10 characters, so it also fits the 17 bytes.
static void osTargetShellConvertTskEntry(uint32_t entry, char *out)
{
    memset(out, 0, 17);
    SymbolRecord *rec = nullptr;
    if (osSymFindByAddr(g_uwImageId, entry, &rec) == 0) {
        strncpy(out, (const char *)(uintptr_t)rec->uwName, 15);
    } else {
        (void)osSprintfBounded(out, 17, "0x%08x", entry);
    }
}

// Title and rule of the task table. The column widths are matched by hand to the formats in
// osTargetShellTskLine, so a change to one needs the same change in the other.
static const char *const s_apcTskHead[2] = {
    "Name              Entry             PID       Status       Priority  MsgQueNum  PC          SP          "
    "SemID   Fsem Count    \n",
    "----------------  ----------------  ------    -----------  --------  ---------  ----------  ----------  "
    "------  ----------    \n",
};

// Prints one row of the task table. The two format variants chosen by the flag differ only in how
// the SP column is padded; both make it 12 characters wide.
static void osTargetShellTskLine(uint32_t id, bool one)
{
    // The control block is copied under the lock, so that status, priority and stack pointer in
    // the row come from the same moment even if the task is switched meanwhile.
    uint32_t intSave = KRX_IntLock();
    TaskCB tcb = *osTskGet(id);
    KRX_IntRestore(intSave);
    char name[17];
    char entry[17];
    osTargetShellConvertTskName(id, name);
    osTargetShellConvertTskEntry((uint32_t)(uintptr_t)tcb.pfnEntry, entry);
    // Shown as they are when the query yields no semaphore: 0xffff stands in the SemID column for
    // a task that waits on none. The context below is cleared for the same reason, since its
    // result is ignored too.
    uint16_t sem = 0xffff;
    uint16_t state = 0;
    (void)KRX_TaskPendSemGet(id, &sem, &state);
    TaskContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    (void)KRX_TaskContextGet(id, &ctx);
    const char *st = osTargetShellConvertTskStatus(tcb.usStatus);
    uint32_t q = tcb.usQueueNum;
    uint32_t t = osCurTrans();
    // A running task has its current PC in the processor, not in its saved context, so dashes are
    // printed in that column. From outside task context the saved PC is shown.
    bool running = (tcb.usStatus & OS_TSK_RUNNING) != 0 && osIsTaskContext();
    if (running) {
        (void)KRX_Show(t, one ? "%-16s  %-16s  0x%-8x%-11s  %-8d  %-9d  %-10s  0x%-8x  0x%-6x0x%-10x\n"
                              : "%-16s  %-16s  0x%-8x%-11s  %-8d  %-9d  %-10s  0x%-10x0x%-6x0x%-10x\n",
                       name, entry, id, st, (int)tcb.usPriority, (int)q, "----------", tcb.uwSavedSP, (uint32_t)sem,
                       (uint32_t)tcb.swFsemCount);
    } else {
        (void)KRX_Show(t, one ? "%-16s  %-16s  0x%-8x%-11s  %-8d  %-9d  0x%-8x  0x%-8x  0x%-6x0x%-10x\n"
                              : "%-16s  %-16s  0x%-8x%-11s  %-8d  %-9d  0x%-8x  0x%-10x0x%-6x0x%-10x\n",
                       name, entry, id, st, (int)tcb.usPriority, (int)q, ctx.uwPC, tcb.uwSavedSP, (uint32_t)sem,
                       (uint32_t)tcb.swFsemCount);
    }
}

static bool osShellTaskCheck(uint32_t id)
{
    // One unsigned comparison covers both ends: an id below the base wraps to a huge number and
    // fails too. This has to come before osTskGet, which is used on the id next.
    if (id - g_uwTskBaseID >= g_uwTskMaxNum) {
        (void)KRX_Printf("The task PID is invalid!\n");
        return false;
    }
    if ((osTskGet(id)->usStatus & OS_TSK_UNUSED) != 0) {
        (void)KRX_Printf("The task is not created!\n");
        return false;
    }
    return true;
}

// The task's saved registers; nothing when they cannot be read.
void osTargetShellRigister(uint32_t id)
{
    uint32_t t = osCurTrans();
    TaskContext c;
    if (KRX_TaskContextGet(id, &c) == 0) {
        (void)KRX_Show(t, "r0    = 0x%08x  r1    = 0x%08x  r2    = 0x%08x  r3    = 0x%08x\n", c.auwR[0], c.auwR[1],
                       c.auwR[2], c.auwR[3]);
        (void)KRX_Show(t, "r4    = 0x%08x  r5    = 0x%08x  r6    = 0x%08x  r7    = 0x%08x\n", c.auwR[4], c.auwR[5],
                       c.auwR[6], c.auwR[7]);
        (void)KRX_Show(t, "r8    = 0x%08x  r9    = 0x%08x  r10   = 0x%08x  r11   = 0x%08x\n", c.auwR[8], c.auwR[9],
                       c.auwR[10], c.auwR[11]);
        (void)KRX_Show(t, "r12   = 0x%08x  lr    = 0x%08x  pc    = 0x%08x  cpsr  = 0x%08x\n", c.auwR[12], c.uwLR,
                       c.uwPC, c.uwCPSR);
    }
}

// Prints the number of waiting messages for each of the task's queues, and nothing for a task
// without queues.
void osTargetShellGetTskMsgInfo(uint32_t id)
{
    if (!osTskIdValid(id)) {
        return;   // reached by name from the shell with any argument
    }
    uint32_t t = osCurTrans();
    const TaskCB *tcb = osTskGet(id);
    for (uint32_t q = 0; q < tcb->usQueueNum; q++) {
        (void)KRX_Show(t, "QueueID = %d, MsgNum = %d \n------------------------------------------\n", (int)q,
                       (int)KRX_MsgQNumGet(id, q));
    }
}

static void osTargetShellGetTskInfo(uint32_t id)
{
    uint32_t t = osCurTrans();
    // All ones is the marker for "every task", so ti with 0xffffffff gives the same table as i.
    if (id == 0xffffffffu) {
        (void)KRX_Show(t, "%s", s_apcTskHead[0]);
        (void)KRX_Show(t, "%s", s_apcTskHead[1]);
        for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
            // Slots without a task are skipped. The table index and the task id differ by the base
            // id, which is added back for the row.
            if (g_pstTskCBArray[i].usStatus == OS_TSK_UNUSED) {
                continue;
            }
            osTargetShellTskLine(g_uwTskBaseID + i, false);
        }
        return;
    }
    if (!osShellTaskCheck(id)) {
        return;
    }
    (void)KRX_Show(t, "%s", s_apcTskHead[0]);
    (void)KRX_Show(t, "%s", s_apcTskHead[1]);
    osTargetShellTskLine(id, true);
    TaskCB *tcb = osTskGet(id);
    TaskStackInfo si;
    memset(&si, 0, sizeof(si));
    (void)KRX_TaskStackInfoGet(id, &si);
    (void)KRX_Show(t, "TopofStack: 0x%x, BottomofStack: 0x%x, SizeofStack: %d\n", si.uwTop, si.uwBottom,
                   (int)tcb->uwStackSize);
    (void)KRX_Show(t, "OrigPriority: %d, AloneStackCfgFlg: %d\n", (int)tcb->usBasePriority, (int)tcb->usOwnStack);
    if (tcb->uwLastError != 0) {
        (void)KRX_Show(t, "LastErrNo: 0x%x\n", tcb->uwLastError);
    }
    // The ALL or ANY choice is reported only while the task is waiting for events; otherwise
    // dashes are shown.
    const char *mode = (tcb->usStatus & OS_TSK_EVENT_PEND) != 0
                           ? ((tcb->usStatus & OS_TSK_EVENT_ALL) != 0 ? "ALL" : "ANY")
                           : "---";
    (void)KRX_Show(t, "Event: %x, EventMask: %x, EventReadMode: %s\n", tcb->uwEventRecv, tcb->uwEventMask, mode);
    osTargetShellRigister(id);
    osTargetShellGetTskMsgInfo(id);
}

extern "C" uint32_t osshelli(void)
{
    osTargetShellGetTskInfo(0xffffffffu);
    return 0;
}

extern "C" uint32_t osshellti(uint32_t id)
{
    osTargetShellGetTskInfo(id);
    return 0;
}

// Reports a task just created. The format must take the id, the name and three integers in that
// order, because the compiler can't check a format passed as a variable.
static void osShellSpawnReport(uint32_t id, const char *fmt)
{
    uint32_t intSave = KRX_IntLock();
    TaskCB tcb = *osTskGet(id);
    KRX_IntRestore(intSave);
    // The new task may already have run to its end before the shell gets here. Its slot is then
    // unused, and its name and sizes would mean nothing.
    if ((tcb.usStatus & OS_TSK_UNUSED) != 0) {
        (void)KRX_Printf("Task Created and Finished!\n");
        return;
    }
    char name[17];
    osTargetShellConvertTskName(id, name);
    (void)KRX_Printf(fmt, id, name, (int)tcb.uwStackSize, (int)tcb.usPriority, (int)tcb.usBasePriority);
}

// Names of tasks the shell starts. The kernel copies a task's name into its
// own table when it makes the task, so a name needs its slot only during the
// creation; a default name is built here and needs somewhere to live meanwhile.
#define SHELL_SPAWN_NAMES 32u
static char s_aacSpawnNames[SHELL_SPAWN_NAMES][32];
static uint32_t s_uwSpawnNameNext;

// Copies a name, cut to 31 characters, into the next of 32 slots used in turn. The 33rd name
// overwrites the first, which is fine because a slot is needed only until its task has been
// created.
static const char *osShellKeepName(const char *name)
{
    char *slot = s_aacSpawnNames[s_uwSpawnNameNext++ % SHELL_SPAWN_NAMES];
    memset(slot, 0, 32);
    strncpy(slot, name, 31);
    return slot;
}

// Builds names such as DefaultTask007. The number has at most three digits, so the text takes 14
// characters plus the terminator and fits the 16 bytes. Callers step the number back when the
// creation fails, so that it is used again.
static const char *osShellDefaultName(void)
{
    char name[16];
    (void)osSprintfBounded(name, sizeof(name), "DefaultTask%03d", (int)g_uwDefaultName);
    g_uwDefaultName++;
    return osShellKeepName(name);
}

// Common creation step of sp, taskSpawn and repeat. The parameter block is cleared first, so
// fields not set here are zero, and the id is written for the caller.
static uint32_t osShellSpawn(const char *name, uint16_t prio, uint32_t stack, uint32_t entry, const uint32_t *args,
                             uint32_t *id)
{
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = (TaskEntryFunc)(uintptr_t)entry;
    p.usTaskPrio = prio;
    p.usQueueNum = 0;
    for (int i = 0; i < 4; i++) {
        p.auwArgs[i] = args[i];
    }
    p.uwStackSize = stack;
    p.pcName = name;
    uint32_t ret = KRX_TaskCreate(id, &p);
    if (ret == 0) {
        // String arguments reach the new task as pointers. Binding them to its id keeps their text
        // in place after the shell goes on to the next line.
        osShellKeptStringsBind(*id);
    }
    return ret;
}

extern "C" uint32_t osshellsp(uint32_t entry, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4)
{
    const uint32_t args[4] = {a1, a2, a3, a4};
    const char *name = osShellDefaultName();
    uint32_t id = 0;
    uint32_t ret = osShellSpawn(name, 20, g_stTskModConfig.uwDefaultStackSize, entry, args, &id);
    if (ret != 0) {
        (void)KRX_Printf("Create Task error!please check if parameters are correct!\n");
        g_uwDefaultName--;
        return ret;
    }
    osShellSpawnReport(id,
                       "Task Spawned: PID = 0x%x, Name = %s, SizeofStack = %d, CurPriority= %d, OrigPriority: %d.\n");
    return 0;
}

extern "C" uint32_t osshelltaskSpawn(const char *name, uint32_t pri, uint32_t stk, uint32_t entry, uint32_t a1,
                                     uint32_t a2, uint32_t a3, uint32_t a4)
{
    // Word 1 is the task name. Only a quoted string arrives as a pointer to text; a bare number
    // would be taken as an address and read when the name is copied.
    if (osShellIsStrPara(1) == 0) {
        (void)KRX_Printf("TaskName should have double quotation marks,such as \"name\"!\n");
        return 1;
    }
    const uint32_t args[4] = {a1, a2, a3, a4};
    uint32_t id = 0;
    uint32_t ret = osShellSpawn(osShellKeepName(name), (uint16_t)pri, stk, entry, args, &id);
    if (ret != 0) {
        (void)KRX_Printf("Create Task error!please check if parameters are correct!\n");
        return ret;
    }
    osShellSpawnReport(id,
                       "Task Spawned: PID = 0x%x, Name = %s, SizeofStack = %d, CurPriority = %d, OrigPriority: %d.\n");
    return 0;
}

// Calls the function through the four-argument task entry type, with the typed argument first and
// zeros for the rest.
OS_ANY_FUNCTION_CALL static void osshellrepeatCall(uint32_t entry, uint32_t arg)
{
    TaskEntryFunc fn = (TaskEntryFunc)(uintptr_t)entry;
    fn(arg, 0, 0, 0);
}

// Body of the task that repeat starts. A count of 0 repeats without end; the delay follows every
// call, including the last, and a delay of 0 makes the calls run back to back.
static void osshellrepeatRun(uint32_t secs, uint32_t n, uint32_t entry, uint32_t arg)
{
    // Can't overflow here, because osshellrepeat has already refused products that need more than
    // 32 bits.
    uint32_t delay = secs * g_uwTickPerSecond;
    for (uint32_t i = 0; n == 0 || i < n; i++) {
        osshellrepeatCall(entry, arg);
        if (delay != 0) {
            (void)KRX_TaskDelay(delay);
        }
    }
}

extern "C" uint32_t osshellrepeat(uint32_t secs, uint32_t n, uint32_t entry, uint32_t arg)
{
    // Multiplied in 64 bits so that an overflow can be seen. At 1000 ticks per second, 4294967
    // seconds is still accepted and 4294968 is refused.
    uint64_t delay = (uint64_t)secs * g_uwTickPerSecond;
    if (delay > 0xffffffffull) {
        (void)KRX_Printf("Task delay time interval is overflow!\n");
        return 0;
    }
    if (entry == 0) {
        (void)KRX_Printf("TaskEntry can not be NULL!\n");
        return 0;
    }
    // These become the four arguments of osshellrepeatRun, so their order must match its
    // parameters.
    const uint32_t args[4] = {secs, n, entry, arg};
    const char *name = osShellDefaultName();
    uint32_t id = 0;
    uint32_t ret = osShellSpawn(name, 20, g_stTskModConfig.uwDefaultStackSize, (uint32_t)(uintptr_t)osshellrepeatRun, args,
                                &id);
    if (ret != 0) {
        (void)KRX_Printf("Create Task error!please check if parameters are correct!\n");
        g_uwDefaultName--;
        return ret;
    }
    osShellSpawnReport(id,
                       "Task Spawned: PID = 0x%x, Name = %s, SizeofStack = %d, CurPriority = %d, OrigPriority: %d.\n");
    return 0;
}

// Prints one stack row. Margin is the size less the peak use, so a 4096-byte stack with a peak of
// 1000 shows 3096. The control block is read in place, not copied, which is why the full listing
// holds the lock around it.
static void osShellStackLine(uint32_t id)
{
    TaskCB *tcb = osTskGet(id);
    char name[17];
    char entry[17];
    osTargetShellConvertTskName(id, name);
    osTargetShellConvertTskEntry((uint32_t)(uintptr_t)tcb->pfnEntry, entry);
    TaskStackInfo si;
    memset(&si, 0, sizeof(si));
    (void)KRX_TaskStackInfoGet(id, &si);
    (void)KRX_Show(osCurTrans(), "%-15s  %-16s  0x%-8x%-11d  %-9d  %-9d  %-9d\n", name, entry, id,
                   (int)tcb->uwStackSize, (int)si.uwCurrUsed, (int)si.uwPeakUsed,
                   (int)(tcb->uwStackSize - si.uwPeakUsed));
}

extern "C" uint32_t osshellcheckStack(uint32_t id)
{
    uint32_t t = osCurTrans();
    const char *dash = "---------------  ----------------  ------    -----------  ---------  ---------  ---------\n";
    if (id == 0xffffffffu) {
        (void)KRX_Show(t, "Name             Entry             PID       SizeofStack  CurrStack  PeakStack  Margin   \n");
        (void)KRX_Show(t, "%s", dash);
        // No task may be deleted under the listing: it reads every block.
        uint32_t intSave = KRX_IntLock();
        for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
            if (g_pstTskCBArray[i].usStatus != OS_TSK_UNUSED) {
                osShellStackLine(g_uwTskBaseID + i);
            }
        }
        KRX_IntRestore(intSave);
        return 0;
    }
    if (!osShellTaskCheck(id)) {
        return 0;
    }
    (void)KRX_Show(t, "Name             ENTRY             PID       SizeofStack  CurrStack  PeakStack  Margin   \n");
    (void)KRX_Show(t, "%s", dash);
    osShellStackLine(id);
    return 0;
}

void osShellGetVersionInfo(void)
{
    uint32_t t = osCurTrans();
    // Read once, so that the high and low halves printed below belong to the same count.
    uint64_t tick = KRX_TickCountGet();
    (void)KRX_Show(t, "App Version       : %s\n", KRX_GetAppVersion());
    (void)KRX_Show(t, "OS Version        : %s\n", KRX_GetOsVersion());
    (void)KRX_Show(t, "Tick Count        : Hi:%d,Low:%d\n", (int)(uint32_t)(tick >> 32), (int)(uint32_t)tick);
    (void)KRX_Show(t, "Hardware Platform : %s\n", "OS_CORTEX_AX");
    (void)KRX_Show(t, "CPU Type          : %s\n", g_ucCpuType < OS_CPU_TYPE_NUM ? osCpuNameList[g_ucCpuType] : "");
    (void)KRX_Show(t, "Memory ByteOrder  : Little endian\n");
    (void)KRX_Show(t, "Core ID           : %d\n", (int)g_ucLocalCoreID);
}

extern "C" uint32_t osshellversion(void)
{
    osShellGetVersionInfo();
    return 0;
}

// ---- lkup -------------------------------------------------------------------------------

static void osShellLkupEntry(const SymbolRecord *r, uint32_t no)
{
    const char *name = (const char *)(uintptr_t)r->uwName;
    if ((r->ucType & 3u) == 3u) {
        (void)KRX_Printf("%03d : %-30s  0x%08x  text\n", (int)no, name, r->uwAddr);
    } else if ((r->ucType & 5u) == 5u) {
        (void)KRX_Printf("%03d : %-30s  0x%08x  data\n", (int)no, name, r->uwAddr);
    } else {
        (void)KRX_Printf("%03d : %-30s  0x%08x\n", (int)no, name, r->uwAddr);
    }
}

// Called by the symbol walk for each record on the first page. The pattern arrives as an address
// in an integer argument, and setting *stop ends the walk.
static uint32_t osshelllkupArit(SymbolRecord *r, uint32_t text, uint32_t, uint32_t bucket, uint32_t *stop)
{
    if (osStrMatch((const char *)(uintptr_t)r->uwName, (const char *)(uintptr_t)text) == nullptr) {
        return 0;
    }
    // Entries 0 to 19 fill the page. The 21st match is not printed but remembered with its bucket,
    // so the prompt appears only when there is more to show.
    if (g_uwLkupNum == 20) {
        g_uwLkupCount = bucket;
        g_pstLkupSymbolNode = r;
        g_bLkupFlag = 1;
        (void)KRX_Printf("Press <c> to continue,<q> to stop:");
        *stop = 1;
        return 0;
    }
    osShellLkupEntry(r, g_uwLkupNum);
    g_uwLkupNum++;
    return 0;
}

// Without an argument it prints the number of symbols. With a quoted string it starts a new search
// and shows the first page; osshellsublkup shows the following ones.
extern "C" uint32_t osshelllkup(const char *sub)
{
    if (g_stShCmd.uwWordNum < 2) {
        (void)KRX_Printf("SymbolTotalNum :%10d\n", (int)osSymNum());
        return 0;
    }
    if (osShellIsStrPara(1) == 0) {
        (void)KRX_Printf("lkup string should have double quotation marks,such as \"string\"!\n");
        return 0;
    }
    memset(g_acLkupSubBuf, 0, sizeof(g_acLkupSubBuf));
    strncpy(g_acLkupSubBuf, sub, sizeof(g_acLkupSubBuf) - 1u);
    g_uwLkupNum = 0;
    g_uwLkupCount = 0;
    (void)osSymFindFrameLkup(osshelllkupArit, (uint32_t)(uintptr_t)g_acLkupSubBuf, 0, 0);
    if (g_uwLkupNum == 0) {
        (void)KRX_Printf("No Symbol Match String\n");
    }
    return 0;
}

// Moves the walk's cursor to the remembered record. The record is cleared as it is handed over, so
// a further call in the same walk leaves the cursor alone.
static void osshellsublkupArit1(SymbolRecord **cursor)
{
    if (g_bLkupFlag != 0 && g_pstLkupSymbolNode != nullptr) {
        *cursor = g_pstLkupSymbolNode;
        g_pstLkupSymbolNode = nullptr;
    }
}

// Set when the current walk ended at another page prompt. It lets osshellsublkup tell that case
// from a walk that ran to its end.
static bool s_bLkupPaged;

static uint32_t osshellsublkupArit2(SymbolRecord *r, uint32_t, uint32_t bucket, uint32_t *stop)
{
    if (osStrMatch((const char *)(uintptr_t)r->uwName, g_acLkupSubBuf) == nullptr) {
        return 0;
    }
    // Tested before the page limit, because 100 is also a multiple of 20 and would otherwise bring
    // up another page prompt instead of ending the search.
    if (g_uwLkupNum >= 100) {
        (void)KRX_Printf("command lkup can show 100 entries at most!\n");
        g_bLkupFlag = 0;
        g_uwLkupCount = 0;
        g_uwLkupNum = 0;
        *stop = 1;
        return 0;
    }
    // The flag keeps the resumed record from stopping the walk at once. On resuming with 20
    // printed, the flag is still set, so entry 20 is printed and the flag cleared; the next stop
    // comes at 40.
    if (g_uwLkupNum % 20u == 0 && g_bLkupFlag == 0) {
        g_uwLkupCount = bucket;
        g_pstLkupSymbolNode = r;
        g_bLkupFlag = 1;
        s_bLkupPaged = true;
        (void)KRX_Printf("Press <c> to continue,<q> to stop:");
        *stop = 1;
        return 0;
    }
    g_bLkupFlag = 0;
    osShellLkupEntry(r, g_uwLkupNum);
    g_uwLkupNum++;
    return 0;
}

extern "C" uint32_t osshellsublkup(void)
{
    s_bLkupPaged = false;
    uint32_t num = g_uwLkupNum;
    (void)osSymFindFrameSubLkup(osshellsublkupArit1, osshellsublkupArit2, 0, g_uwLkupCount);
    // The shell prompt is printed only when no further page is waiting, since otherwise the
    // question about continuing is already on the line.
    if (!s_bLkupPaged) {
        if (g_uwLkupNum < 100 || num == g_uwLkupNum) {
            g_bLkupFlag = 0;
            g_uwLkupCount = 0;
            g_uwLkupNum = 0;
        }
        (void)KRX_Printf("->");
    }
    return 0;
}

// ---- lkAddr -----------------------------------------------------------------------------

struct LkAddrResult {
    uint32_t uwTarget;
    const SymbolRecord *below;
    const SymbolRecord *exact;
    const SymbolRecord *above;
};

// Finds the neighbours in a single pass without needing sorted symbols. For target 0x2000 and
// symbols at 0x1000, 0x1800, 0x2400 and 0x3000, below ends as 0x1800 and above as 0x2400. Of
// several symbols exactly at the target, the last one visited is kept.
static uint32_t lkAddrFind(SymbolRecord *r, uint32_t arg)
{
    LkAddrResult *res = (LkAddrResult *)(uintptr_t)arg;
    if (r->uwAddr < res->uwTarget) {
        if (res->below == nullptr || r->uwAddr > res->below->uwAddr) {
            res->below = r;
        }
    } else if (r->uwAddr == res->uwTarget) {
        res->exact = r;
    } else if (res->above == nullptr || r->uwAddr < res->above->uwAddr) {
        res->above = r;
    }
    return 0;
}

// Finds the lowest address strictly above the target. Being strict, it moves forward on each walk,
// and symbols sharing one address are passed as one.
static uint32_t lkAddrNext(SymbolRecord *r, uint32_t arg)
{
    LkAddrResult *res = (LkAddrResult *)(uintptr_t)arg;
    if (r->uwAddr > res->uwTarget && (res->above == nullptr || r->uwAddr < res->above->uwAddr)) {
        res->above = r;
    }
    return 0;
}

static void lkAddrPrint(const SymbolRecord *r, uint32_t no)
{
    const char *name = (const char *)(uintptr_t)r->uwName;
    uint32_t t = osCurTrans();
    if ((r->ucType & 3u) == 3u) {
        (void)KRX_Show(t, "%2d : %-20s  0x%08x  text\n", (int)no, name, r->uwAddr);
    } else if ((r->ucType & 5u) == 5u) {
        (void)KRX_Show(t, "%2d : %-20s  0x%08x  data\n", (int)no, name, r->uwAddr);
    } else {
        (void)KRX_Show(t, "%2d : %-20s  0x%08x\n", (int)no, name, r->uwAddr);
    }
}

// Lists the nearest symbol below the address, one exactly at it, and then those above in rising
// order, up to 12 lines. The table is walked again for each further symbol above.
extern "C" uint32_t osshelllkAddr(uint32_t addr)
{
    LkAddrResult res = {addr, nullptr, nullptr, nullptr};
    (void)osSymFindFrameLkaddr(lkAddrFind, (uint32_t)(uintptr_t)&res);
    uint32_t n = 0;
    // A record at address 0 is not listed. The symbol above needs no such test, because it is
    // greater than the target and so can't be 0.
    if (res.below != nullptr && res.below->uwAddr != 0) {
        lkAddrPrint(res.below, n++);
    }
    if (res.exact != nullptr && res.exact->uwAddr != 0) {
        lkAddrPrint(res.exact, n++);
    }
    if (res.above != nullptr) {
        lkAddrPrint(res.above, n++);
    }
    // Each round makes the symbol just printed the new target and searches for the next higher
    // one. It ends at the line limit or when nothing higher exists, which leaves above null.
    while (res.above != nullptr && n < 12) {
        res.uwTarget = res.above->uwAddr;
        res.above = nullptr;
        (void)osSymFindFrameLkaddr(lkAddrNext, (uint32_t)(uintptr_t)&res);
        if (res.above != nullptr) {
            lkAddrPrint(res.above, n++);
        }
    }
    return 0;
}
