// Event trace, start-up trace and the start-up banner.
#include "rtos/krx_trace.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_exc.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// ---- start-up trace -------------------------------------------------------------------

SysInitTraceInfo stSysInitTraceInfo = {OS_INIT_TRACE_MAGIC, 0, {0, 0}, 0};

// Indexed directly by module id, so the order of the names is fixed by the ids. Each name must fit
// in 19 characters plus its terminator.
const char acModuleName[OS_TRACE_MODULE_NUM][OS_TRACE_MODULE_NAME_LEN] = {
    "Sys",       "Mem",      "FscMem",    "DYNFSCMEM", "MCPOOLMEM", "PoolMem",      "Sync",     "McSwi",
    "Task",      "Swi",      "Swtmr",     "Tick",      "Cpup",      "Msg",          "StaFscMem", "Sem",
    "Fsem",      "Cache",    "Mmu",       "Mcsem",     "Hwi",       "MsgMem",       "Hook",     "Hwtmr",
    "Bss",       "InstShMem", "Sig",      "Nsm",       "Exc",       "Mchwtmr",      "Lp",       "Hunt",
    "Hw",        "Mpu",      "Bp",        "Mccom",     "Hwsem",     "Trace",        "Event",    "Queue",
    "Osal",      "Symbol",   "Stkmon",    "Msgm",      "Lpsync",    "Shell",        "Timer",    "KrxMng",
    "Process",   "TskMon",   "Shellsvr",  "Shellagt",  "IoIntface", "CallStack",    "KCopy",    "Libc",
    "ShellCmdProc", "CpupWarn", "CoreSleep", "Mcfsem",  "Mcmsg",     "Harddrv",      "Device",   "App",
};

// These stay null until osInitTraceHookReg runs; until then the start-up trace records without
// printing.
InitTracePrintFunc g_pfnInitTraceEntryHook;
InitTracePrintFunc g_pfnInitTraceExitHook;
InitTracePrintFunc g_pfnInitTraceErrHook;

// Name shown for a module id outside the table (a board hook's -1 carries 0xff).
#define OS_TRACE_UNKNOWN_MODULE "Unknown"

static const char *osTraceModuleName(uint32_t module)
{
    // The bound check lets callers pass any id, including one extracted from an arbitrary error
    // code.
    return module < OS_TRACE_MODULE_NUM ? acModuleName[module] : OS_TRACE_UNKNOWN_MODULE;
}

// "<name><suffix>" with the name cut to 19 characters.
static void osTraceLine(char *line, size_t size, uint32_t module, const char *suffix)
{
    const char *name = osTraceModuleName(module);
    // The search stops after 19 characters, so a name without a terminator in that range is cut
    // there.
    const void *end = memchr(name, '\0', OS_TRACE_MODULE_NAME_LEN - 1u);
    size_t n = (end != nullptr) ? static_cast<size_t>(static_cast<const char *>(end) - name)
                                : OS_TRACE_MODULE_NAME_LEN - 1u;
    size_t s = strlen(suffix);
    // Shortens the suffix to leave room for the terminator. The buffer must hold at least the name
    // and one more byte. "Task" with " Init Entry\n" needs 4 + 12 + 1 = 17 bytes, so a 64-byte
    // line takes it whole.
    if (n + s + 1u > size) {
        s = size - 1u - n;
    }
    memcpy(line, name, n);
    memcpy(line + n, suffix, s);
    line[n + s] = '\0';
}

void osInitTraceEntryPrint(uint32_t module)
{
    char line[64];
    osTraceLine(line, sizeof(line), module, " Init Entry\n");
    (void)printf("%s", line);
}

void osInitTraceExitPrint(uint32_t module)
{
    char line[64];
    osTraceLine(line, sizeof(line), module, " Init Exit, Init OK!\n");
    (void)printf("%s", line);
}

void osInitTraceErrPrint(uint32_t err)
{
    char line[64];
    // The module comes out of the error code itself. The suffix ends in a newline, so the error
    // number appears on the following line.
    osTraceLine(line, sizeof(line), KRX_ERR_MODULE(err), " Init Exit, Init Fail!\n");
    (void)printf("%s ErrNO:0x%08x", line, err);
}

void osInitTraceHookReg(void)
{
    g_pfnInitTraceEntryHook = osInitTraceEntryPrint;
    g_pfnInitTraceExitHook = osInitTraceExitPrint;
    g_pfnInitTraceErrHook = osInitTraceErrPrint;
}

void osInitTraceCBAddrReg(void)
{
    // Publishes the record's address as 32 bits for the post-mortem record, then turns on the
    // printing.
    g_stMagicWordInfo.uwInitTraceAddr = (uint32_t)(uintptr_t)&stSysInitTraceInfo;
    osInitTraceHookReg();
}

void osSysInitTraceBegin(uint32_t phase, uint32_t module)
{
    // The position is stored before any printing, so it is already right if the step or the hook
    // never returns. Phase 10 with module 8 gives 0x000a0008.
    stSysInitTraceInfo.uwPosition = (phase << 16) | (module & 0xffffu);
    // These two phases leave their position in the record but print no entry line.
    if (phase == 9u || phase == 12u) {
        return;
    }
    if (g_pfnInitTraceEntryHook != nullptr && g_enPlatFormFlag == 0) {
        g_pfnInitTraceEntryHook(module);
    }
}

void osSysInitTraceEnd(uint32_t phase, uint32_t module)
{
    // Only phases 10 and 11 report an end and set a done bit; other phases return with the record
    // unchanged.
    if (phase != 10u && phase != 11u) {
        return;
    }
    if (g_pfnInitTraceExitHook != nullptr && g_enPlatFormFlag == 0) {
        g_pfnInitTraceExitHook(module);
    }
    // The done bit is set whether or not a line was printed. Module 37 sets bit 5 of word 1; ids
    // from 64 up have no bit and would index past the array.
    if (module < OS_TRACE_MODULE_NUM) {
        stSysInitTraceInfo.auwInitDone[module / 32u] |= 1u << (module % 32u);
    }
}

void osSysInitTraceErrNo(uint32_t err)
{
    // Keeps only the latest error. Unlike the entry and exit lines, the error hook is not held
    // back by g_enPlatFormFlag.
    stSysInitTraceInfo.uwErrNo = err;
    if (g_pfnInitTraceErrHook != nullptr) {
        g_pfnInitTraceErrHook(err);
    }
}

// ---- banner -----------------------------------------------------------------------------

#define OS_LOGO_WIDTH   68
#define OS_LOGO_ROWS    28
#define OS_LOGO_NAME_ROWS 7

// Picture: a lens with its aperture, shaded from the rim to the centre.
static void osLogoPictureLine(int row, char *line)
{
    static const char shades[] = " ,:+39@AB";
    for (int col = 0; col < OS_LOGO_WIDTH; col++) {
        // Characters are about twice as high as wide.
        int dx = col - OS_LOGO_WIDTH / 2;
        // Doubling the row distance makes the disc look round. Row 0 gives dy = -28, which is
        // still inside the radius of 30.
        int dy = 2 * (row - OS_LOGO_ROWS / 2);
        int d2 = dx * dx + dy * dy;
        char c = ' ';
        if (d2 <= 30 * 30) {
            int ring = d2 / 100;             // 0 at the centre .. 9 at the rim
            // Bit 3 of a slanted sum alternates in stripes across the disc and lifts the shade by
            // one step there.
            int blade = ((dx * 3 + dy * 5) & 8) ? 1 : 0;
            // Darkest at the centre: ring 0 starts at 8 and ring 9 at -1, which the limits below
            // turn into 1. Index 0 is the blank used outside the disc, so the rim never vanishes.
            int shade = 8 - ring + blade;
            if (shade < 1) {
                shade = 1;
            }
            if (shade > 8) {
                shade = 8;
            }
            c = shades[shade];
        }
        line[col] = c;
    }
    line[OS_LOGO_WIDTH] = '\0';
}

// The RTOS's name in large letters, 7 rows of 5-column glyphs.
static void osLogoNameLine(int row, char *line)
{
    // One byte per row; the loop below draws bit 4 first, so it is the leftmost column.
    static const uint8_t glyphs[6][OS_LOGO_NAME_ROWS] = {
        {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},   // T
        {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11},   // A
        {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f},   // L
        {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11},   // M
        {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e},   // O
        {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11},   // R
    };
    // One character per row, so the letters fade from top to bottom.
    static const char ink[OS_LOGO_NAME_ROWS + 1] = "MBA@39+";
    memset(line, ' ', OS_LOGO_WIDTH);
    int col = 4;
    for (int g = 0; g < 6; g++) {
        for (int bit = 4; bit >= 0; bit--) {
            char c = ((glyphs[g][row] >> bit) & 1u) ? ink[row] : ' ';
            // Each glyph column is two characters wide; a ',' or ':' rim softens the edges.
            line[col] = c;
            line[col + 1] = (c != ' ') ? ink[row] : ' ';
            col += 2;
        }
        // Each glyph takes 10 columns plus this edge. After the sixth, col is 69, past the end of
        // the line, so the edge must be skipped.
        if (col < OS_LOGO_WIDTH - 1) {
            line[col] = (row == OS_LOGO_NAME_ROWS - 1) ? ',' : ':';
        }
        col += 1;
    }
    // Must follow the loop: the sixth glyph covers columns 59 to 68, and its last character lands
    // where the terminator belongs.
    line[OS_LOGO_WIDTH] = '\0';
}

void osInitLogoPrintf(void)
{
    // The same flag that silences the entry and exit lines also suppresses the whole banner.
    if (g_enPlatFormFlag != 0) {
        return;
    }
    char line[OS_LOGO_WIDTH + 1];
    (void)printf("\n");
    for (int row = 0; row < OS_LOGO_ROWS; row++) {
        osLogoPictureLine(row, line);
        (void)printf("%s\n", line);
    }
    memset(line, ' ', OS_LOGO_WIDTH);
    line[OS_LOGO_WIDTH] = '\0';
    (void)printf("%s\n", line);
    for (int row = 0; row < OS_LOGO_NAME_ROWS; row++) {
        osLogoNameLine(row, line);
        (void)printf("%s\n", line);
    }
    (void)printf("\n");
}

// ---- event trace ---------------------------------------------------------------------------

bool m_bTraceInitFlg;
TraceInitParam m_stTraceModInfo;
// Null until osTraceInit; osTraceEvent uses this pointer to tell whether a ring exists.
TraceCtrlHead *m_pstTraceCtrlHead;
TraceEventItem *m_pstTraceItem;
// One bit per interrupt number, allocated in osTraceInit. It stays null if that fails, and the
// interrupt trace then cannot be enabled.
uint32_t *g_puwHwiTraceBitmap;
uint32_t g_uwSwiTraceBitmap[OS_TRACE_SWI_BITS / 32u];

// Descriptor {buffer address, size} published in the kernel record.
static uint32_t s_auwTraceArea[2];

// Checks and copies the buffer description, then reserves hook places; the buffer itself is not
// touched until osTraceInit.
uint32_t osTraceRegister(const TraceInitParam *param)
{
    // No configuration to read.
    if (param == nullptr) {
        return OS_ERRNO_TRACE_PTR_NULL;
    }
    if (param->uwBufAddr == 0 || (param->uwBufAddr & 15u) != 0) {
        return OS_ERRNO_TRACE_ADDR_INVALID;
    }
    // Despite its name this is the byte size of the ring after the 16-byte header. The comparison
    // keeps a small size from wrapping below zero.
    uint32_t records = param->uwBufSize > 16u ? param->uwBufSize - 16u : 0u;
    // The ring needs a power of two because the index wraps by masking. A size of 1040 leaves 1024
    // bytes, which is 64 records; the smallest, 32, leaves one.
    if (records < 16u || (records & (records - 1u)) != 0) {
        return OS_ERRNO_TRACE_SIZE_INVALID;
    }
    m_stTraceModInfo = *param;
    // Hook places can only be reserved before the hook module's init; a trace
    // registered later records only what needs no hook of its own.
    static const uint32_t kinds[] = {OS_HOOK_HWI_ENTRY, OS_HOOK_HWI_EXIT, OS_HOOK_SWI_ENTRY, OS_HOOK_SWI_EXIT,
                                     OS_HOOK_TSK_SWITCH};
    for (uint32_t kind : kinds) {
        (void)osMhookReserve(kind, 1);
    }
    return 0;
}

uint32_t osTraceInit(void)
{
    uint8_t *buf = (uint8_t *)(uintptr_t)m_stTraceModInfo.uwBufAddr;
    memset(buf, 0, m_stTraceModInfo.uwBufSize);
    TraceCtrlHead *head = (TraceCtrlHead *)(void *)buf;
    head->uwIndex = 0;
    // A size of 1040 gives (1024 / 16) - 1 = 63. The mask relies on the size check made at
    // registration.
    head->uwMask = (m_stTraceModInfo.uwBufSize - 16u) / 16u - 1u;
    // Core 1 with processor type 3 gives 0x0a0301a5.
    head->uwSignature = 0x0a0000a5u | ((uint32_t)g_ucLocalCoreID << 8) | ((uint32_t)g_ucCpuType << 16);
    head->uwReserved = 0;
    m_pstTraceCtrlHead = head;
    m_pstTraceItem = (TraceEventItem *)(void *)(buf + sizeof(TraceCtrlHead));
    m_bTraceInitFlg = true;
    s_auwTraceArea[0] = m_stTraceModInfo.uwBufAddr;
    s_auwTraceArea[1] = m_stTraceModInfo.uwBufSize;
    if (g_pstCdaInfoAddr != nullptr) {
        // The record keeps a pointer to the descriptor, which is why the descriptor is static and
        // not a local.
        g_pstCdaInfoAddr->uwTraceArea = (uint32_t)(uintptr_t)s_auwTraceArea;
    }
    // Rounds up to whole words: 33 interrupt numbers need 2 words.
    uint32_t words = (g_uwHwiMaxNum + 31u) / 32u;
    uint32_t *bitmap = (uint32_t *)KRX_MemAlloc(0x25u, OS_MEM_SYS_PT, words * 4u);
    if (bitmap == nullptr) {
        // The ring is already in use at this point, so other events can still be recorded; only
        // interrupt selection is refused for lack of a bitmap.
        return 1;
    }
    // The map must start empty, since enabling installs the interrupt hooks only on the change
    // from empty to non-empty.
    memset(bitmap, 0, words * 4u);
    g_puwHwiTraceBitmap = bitmap;
    return 0;
}

void osTraceEvent(uint32_t kind, uint32_t data1, uint32_t data2)
{
    // Before init there is no ring to write into.
    if (m_pstTraceCtrlHead == nullptr) {
        return;
    }
    // The time is taken masked, with the write: an interrupt between the two
    // would store its later records ahead of this earlier time.
    uint32_t intSave = KRX_IntLock();
    // Only the low 32 bits are kept, so the recorded time wraps and a reader must allow for it.
    uint32_t time = (uint32_t)osCurCycleGet64();
    TraceEventItem *item = &m_pstTraceItem[m_pstTraceCtrlHead->uwIndex & m_pstTraceCtrlHead->uwMask];
    item->uwTime = time;
    item->uwKind = kind;
    item->uwData1 = data1;
    item->uwData2 = data2;
    // The index wraps to the start and the oldest record is overwritten; with mask 63, index 63 is
    // followed by 0.
    m_pstTraceCtrlHead->uwIndex = (m_pstTraceCtrlHead->uwIndex + 1u) & m_pstTraceCtrlHead->uwMask;
    KRX_IntRestore(intSave);
}

static inline bool osBitTest(const uint32_t *map, uint32_t bit)
{
    return (map[bit / 32u] >> (bit % 32u)) & 1u;
}

// Interrupt numbers past the bitmap would be read outside it.
static void osTraceHwiEntryHook(uint32_t num)
{
    if (g_puwHwiTraceBitmap != nullptr && num < g_uwHwiMaxNum && osBitTest(g_puwHwiTraceBitmap, num)) {
        osTraceEvent(OS_TRACE_KIND_HWI_ENTRY, num, 0);
    }
}

static void osTraceHwiExitHook(uint32_t num)
{
    if (g_puwHwiTraceBitmap != nullptr && num < g_uwHwiMaxNum && osBitTest(g_puwHwiTraceBitmap, num)) {
        osTraceEvent(OS_TRACE_KIND_HWI_EXIT, num, 0);
    }
}

static void osTraceSwiEntryHook(uint32_t id)
{
    // The low byte is the index on this core; 0x0105 tests bit 5. The byte can reach 255 while the
    // map has 128 bits, hence the bound check. The record keeps the full id.
    uint32_t idx = id & 0xffu;
    if (idx < OS_TRACE_SWI_BITS && osBitTest(g_uwSwiTraceBitmap, idx)) {
        osTraceEvent(OS_TRACE_KIND_SWI_ENTRY, id, 0);
    }
}

static void osTraceSwiExitHook(uint32_t id)
{
    uint32_t idx = id & 0xffu;
    if (idx < OS_TRACE_SWI_BITS && osBitTest(g_uwSwiTraceBitmap, idx)) {
        osTraceEvent(OS_TRACE_KIND_SWI_EXIT, id, 0);
    }
}

static uint16_t osTraceTskStatus(uint32_t id)
{
    // Status 0 stands in when the task table does not exist yet or the id is not valid, so the
    // switch is still recorded.
    return (g_pstTskCBArray != nullptr && osTskIdValid(id)) ? osTskGet(id)->usStatus : 0u;
}

static void osTraceTskSwitch(uint32_t oldId, uint32_t newId)
{
    // Old task in the high half, new task in the low half, for both ids and statuses: a switch
    // from 3 to 7 gives 0x00030007.
    osTraceEvent(OS_TRACE_KIND_TSK_SWITCH, (oldId << 16) | (newId & 0xffffu),
                 ((uint32_t)osTraceTskStatus(oldId) << 16) | osTraceTskStatus(newId));
}

// This and the two functions below have the signatures of the g_pfnTrace pointers that
// osTraceSelect sets; the kind comes from the caller.
static void osTraceSemRecord(uint32_t kind, uint32_t id, uint32_t count)
{
    osTraceEvent(kind, id, count);
}

static void osTraceErrRecord(uint32_t kind, uint32_t code, uint32_t arg)
{
    osTraceEvent(kind, code, arg);
}

static void osTraceExcRecord(uint32_t kind, uint32_t cycleHi, uint32_t cycleLo)
{
    osTraceEvent(kind, cycleHi, cycleLo);
}

// Application entry to the ring. Initialisation is checked first, then the pointer, then the kind,
// which must be at least 0x100.
uint32_t KRX_TraceReport(const TraceReportInfo *info)
{
    if (!m_bTraceInitFlg) {
        return OS_ERRNO_TRACE_NOT_INIT;
    }
    if (info == nullptr) {
        return OS_ERRNO_TRACE_PTR_NULL;
    }
    if (info->uwKind < OS_TRACE_KIND_APP_MIN) {
        return OS_ERRNO_TRACE_APP_KIND_INVALID;
    }
    osTraceEvent(info->uwKind, info->uwData1, info->uwData2);
    return 0;
}

static bool osBitMapEmpty(const uint32_t *map, uint32_t words)
{
    for (uint32_t i = 0; i < words; i++) {
        if (map[i] != 0) {
            return false;
        }
    }
    return true;
}

static inline uint32_t osHwiWords(void) { return (g_uwHwiMaxNum + 31u) / 32u; }
static inline uint32_t osSwiWords(void) { return OS_TRACE_SWI_BITS / 32u; }

// Needs the bitmap to exist; the enable and disable functions test for null before calling it.
static bool osHwiBitMapEmpty(void) { return osBitMapEmpty(g_puwHwiTraceBitmap, osHwiWords()); }
static bool osSwiBitMapEmpty(void) { return osBitMapEmpty(g_uwSwiTraceBitmap, osSwiWords()); }

static uint32_t osTraceSwiCount(void)
{
    uint32_t n = osSwiBlockNum();
    // Limited to the map's 128 bits: with 200 blocks, only indexes 0 to 127 can be selected.
    return n < OS_TRACE_SWI_BITS ? n : OS_TRACE_SWI_BITS;
}

// Sets or clears the selected bits; `all` covers every valid bit.
static uint32_t osTraceBits(uint32_t *map, uint32_t valid, uint32_t para, bool set)
{
    if (para == OS_TRACE_ID_ALL) {
        // Works bit by bit up to the valid count, so spare bits in the last word are left alone
        // and do not disturb the empty test.
        for (uint32_t b = 0; b < valid; b++) {
            if (set) {
                map[b / 32u] |= 1u << (b % 32u);
            } else {
                map[b / 32u] &= ~(1u << (b % 32u));
            }
        }
        return 0;
    }
    if (para >= valid) {
        return OS_ERRNO_TRACE_ID_INVALID;
    }
    if (set) {
        map[para / 32u] |= 1u << (para % 32u);
    } else {
        map[para / 32u] &= ~(1u << (para % 32u));
    }
    return 0;
}

static uint32_t osTraceHwiEnable(uint32_t para)
{
    // The bitmap could not be allocated at init: there is nothing to set.
    if (g_puwHwiTraceBitmap == nullptr) {
        return OS_ERRNO_TRACE_NOT_INIT;
    }
    // Rejected before the map is read, so an invalid number changes neither bits nor hooks.
    if (para != OS_TRACE_ID_ALL && para >= g_uwHwiMaxNum) {
        return OS_ERRNO_TRACE_ID_INVALID;
    }
    // Sampled before the bits are set: the pair of hooks is added once, for the first selection,
    // and further selections only set bits.
    bool wasEmpty = osHwiBitMapEmpty();
    (void)osTraceBits(g_puwHwiTraceBitmap, g_uwHwiMaxNum, para, true);
    if (wasEmpty) {
        (void)osMhookAdd(OS_HOOK_HWI_ENTRY, reinterpret_cast<uintptr_t>(osTraceHwiEntryHook));
        (void)osMhookAdd(OS_HOOK_HWI_EXIT, reinterpret_cast<uintptr_t>(osTraceHwiExitHook));
    }
    return 0;
}

static uint32_t osTraceHwiDisable(uint32_t para)
{
    // The bitmap could not be allocated at init: there is nothing to clear.
    if (g_puwHwiTraceBitmap == nullptr) {
        return OS_ERRNO_TRACE_NOT_INIT;
    }
    if (para != OS_TRACE_ID_ALL && para >= g_uwHwiMaxNum) {
        return OS_ERRNO_TRACE_ID_INVALID;
    }
    bool wasEmpty = osHwiBitMapEmpty();
    (void)osTraceBits(g_puwHwiTraceBitmap, g_uwHwiMaxNum, para, false);
    // The hooks go only when this call clears the last bit. Disabling an already empty map must
    // not remove them again.
    if (!wasEmpty && osHwiBitMapEmpty()) {
        (void)osMhookDel(OS_HOOK_HWI_ENTRY, reinterpret_cast<uintptr_t>(osTraceHwiEntryHook));
        (void)osMhookDel(OS_HOOK_HWI_EXIT, reinterpret_cast<uintptr_t>(osTraceHwiExitHook));
    }
    return 0;
}

// SWI parameter: an id of this core (or all); returns its index through *idx.
static uint32_t osTraceSwiPara(uint32_t para, uint32_t *idx)
{
    if (para == OS_TRACE_ID_ALL) {
        *idx = OS_TRACE_ID_ALL;
        return 0;
    }
    // Everything above the low byte must equal this core's id. On core 2, 0x0203 selects index 3,
    // while 0x0103 is refused.
    if ((para >> 8) != g_ucLocalCoreID || (para & 0xffu) >= osTraceSwiCount()) {
        return OS_ERRNO_TRACE_ID_INVALID;
    }
    *idx = para & 0xffu;
    return 0;
}

static uint32_t osTraceSwiEnable(uint32_t para)
{
    uint32_t idx;
    uint32_t ret = osTraceSwiPara(para, &idx);
    if (ret != 0) {
        return ret;
    }
    bool wasEmpty = osSwiBitMapEmpty();
    (void)osTraceBits(g_uwSwiTraceBitmap, osTraceSwiCount(), idx, true);
    // One pair of hooks serves all selected software interrupts; the bitmap does the filtering on
    // each call.
    if (wasEmpty) {
        (void)osMhookAdd(OS_HOOK_SWI_ENTRY, reinterpret_cast<uintptr_t>(osTraceSwiEntryHook));
        (void)osMhookAdd(OS_HOOK_SWI_EXIT, reinterpret_cast<uintptr_t>(osTraceSwiExitHook));
    }
    return 0;
}

static uint32_t osTraceSwiDisable(uint32_t para)
{
    uint32_t idx;
    uint32_t ret = osTraceSwiPara(para, &idx);
    if (ret != 0) {
        return ret;
    }
    bool wasEmpty = osSwiBitMapEmpty();
    (void)osTraceBits(g_uwSwiTraceBitmap, osTraceSwiCount(), idx, false);
    // As for hardware interrupts, the hooks are removed only on the change from non-empty to
    // empty.
    if (!wasEmpty && osSwiBitMapEmpty()) {
        (void)osMhookDel(OS_HOOK_SWI_ENTRY, reinterpret_cast<uintptr_t>(osTraceSwiEntryHook));
        (void)osMhookDel(OS_HOOK_SWI_EXIT, reinterpret_cast<uintptr_t>(osTraceSwiExitHook));
    }
    return 0;
}

static void osTraceEnableAll(void)
{
    // Without an interrupt bitmap this part is passed over, so the other sources are still
    // enabled.
    if (g_puwHwiTraceBitmap != nullptr) {
        (void)osTraceHwiEnable(OS_TRACE_ID_ALL);
    }
    (void)osTraceSwiEnable(OS_TRACE_ID_ALL);
    (void)osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTraceTskSwitch));
    g_pfnTraceSemRecord = osTraceSemRecord;
    g_pfnTraceErrRecord = osTraceErrRecord;
    g_pfnTraceExc = osTraceExcRecord;
}

static void osTraceDisableAll(void)
{
    if (g_puwHwiTraceBitmap != nullptr) {
        (void)osTraceHwiDisable(OS_TRACE_ID_ALL);
    }
    (void)osTraceSwiDisable(OS_TRACE_ID_ALL);
    (void)osMhookDel(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTraceTskSwitch));
    // Clearing the pointers detaches the semaphore, error and exception sources, the reverse of
    // osTraceEnableAll.
    g_pfnTraceSemRecord = nullptr;
    g_pfnTraceErrRecord = nullptr;
    g_pfnTraceExc = nullptr;
}

static uint32_t osTraceSelect(uint32_t kind, uint32_t para, bool enable)
{
    if (!m_bTraceInitFlg) {
        return OS_ERRNO_TRACE_NOT_INIT;
    }
    // Masked throughout, so that no interrupt sees the bitmaps, hook lists and record pointers
    // half changed. Errors therefore go through ret, to reach the restore at the end.
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    // The kind is matched as a whole value, not as a set of flags: 0x03 is refused although 0x01
    // and 0x02 are both valid. Only the interrupt and SWI cases use para.
    switch (kind) {
        case OS_TRACE_SEL_HWI:
            ret = enable ? osTraceHwiEnable(para) : osTraceHwiDisable(para);
            break;
        case OS_TRACE_SEL_SWI:
            ret = enable ? osTraceSwiEnable(para) : osTraceSwiDisable(para);
            break;
        case OS_TRACE_SEL_TSK:
            if (enable) {
                (void)osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTraceTskSwitch));
            } else {
                (void)osMhookDel(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTraceTskSwitch));
            }
            break;
        case OS_TRACE_SEL_SEM:
            g_pfnTraceSemRecord = enable ? osTraceSemRecord : nullptr;
            break;
        case OS_TRACE_SEL_FATAL:
            g_pfnTraceErrRecord = enable ? osTraceErrRecord : nullptr;
            break;
        case OS_TRACE_SEL_EXC:
            g_pfnTraceExc = enable ? osTraceExcRecord : nullptr;
            break;
        case OS_TRACE_SEL_ALL:
            if (enable) {
                osTraceEnableAll();
            } else {
                osTraceDisableAll();
            }
            break;
        default:
            ret = OS_ERRNO_TRACE_KIND_INVALID;
            break;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_SysTraceEnable(uint32_t kind, uint32_t para)
{
    // Enable and disable share osTraceSelect, so both apply the same initialisation check, masking
    // and kind list.
    return osTraceSelect(kind, para, true);
}

uint32_t KRX_SysTraceDisable(uint32_t kind, uint32_t para)
{
    return osTraceSelect(kind, para, false);
}
