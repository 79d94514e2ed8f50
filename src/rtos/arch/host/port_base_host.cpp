// Host stand-ins of the CPU's cache, TLB and CP15 primitives. The host has no
// caches to maintain and no translation to switch, so each operation checks
// its argument as the core would and records the call; the system control
// register and the translation registers are plain variables.
#include "rtos/arch/host/port_base_host.h"

#include "rtos/arch/port_base.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

OsPortCacheStats g_stPortCacheStats;

static uint32_t s_uwSctlr = OS_PORT_SCTLR_RESET;
static uint32_t s_uwCsselr = 0;
static uint32_t s_uwDacr = 0;
static uint32_t s_uwTtbcr = 0;
static uint32_t s_uwTtbr0 = 0;
static uint32_t s_uwRunNext = 0;   // next line address of the current by-address run

#define OS_PORT_LINE_FIELD 1u      // log2(32 / 16)
#define OS_PORT_CCSIDR_L1 \
    (((OS_PORT_L1_SETS - 1u) << 13) | ((OS_PORT_L1_WAYS - 1u) << 3) | OS_PORT_LINE_FIELD)
// Separate instruction and data caches at level 1; LoUU = LoC = LoUIS = 1.
#define OS_PORT_CLIDR 0x09200003u

void osPortCacheStatsReset(void)
{
    g_stPortCacheStats = OsPortCacheStats();
    s_uwRunNext = 0;
}

uint32_t osPortMpidrGet(void)
{
    return 0;  // core 0
}

uint32_t osPortSctlrGet(void)
{
    return s_uwSctlr;
}

void osPortSctlrSet(uint32_t value)
{
    s_uwSctlr = value;
}

void osPortCsselrSet(uint32_t value)
{
    // Level 1 only: 0 data, 1 instruction.
    if (value > 1u) {
        g_stPortCacheStats.uwBadArgs++;
    }
    s_uwCsselr = value & 1u;
}

uint32_t osPortCcsidrGet(void)
{
    (void)s_uwCsselr;  // both level-1 caches have the same geometry
    return OS_PORT_CCSIDR_L1;
}

uint32_t osPortClidrGet(void)
{
    return OS_PORT_CLIDR;
}

// The program's own loaded segments: code pages (read and execute) and data
// pages (read and write), found once.
struct OsPortSegment {
    uintptr_t start;
    uintptr_t end;
    bool exec;
};
static OsPortSegment s_astSegs[8];
static uint32_t s_uwSegNum;

static int osPortSegVisit(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        return 0;
    }
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    for (int i = 0; i < info->dlpi_phnum && s_uwSegNum < 8u; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        uintptr_t s = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1u);
        uintptr_t e = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1u) & ~(page - 1u);
        s_astSegs[s_uwSegNum++] = {s, e, (ph.p_flags & PF_X) != 0};
    }
    return 1;
}

static void osPortSegFind(void)
{
    if (s_uwSegNum == 0) {
        dl_iterate_phdr(osPortSegVisit, nullptr);
    }
}

// Domain 0 in manager mode lifts the protection of code pages: the host makes
// the program's code writable until the mode is left again.
void osPortDacrSet(uint32_t value)
{
    bool was = (s_uwDacr & 3u) == 3u;
    bool now = (value & 3u) == 3u;
    s_uwDacr = value;
    if (was == now) {
        return;
    }
    osPortSegFind();
    for (uint32_t i = 0; i < s_uwSegNum; i++) {
        if (s_astSegs[i].exec) {
            (void)mprotect((void *)s_astSegs[i].start, s_astSegs[i].end - s_astSegs[i].start,
                           PROT_READ | PROT_EXEC | (now ? PROT_WRITE : 0));
        }
    }
}

// Invalidating the instruction cache over data pages of the program (where
// the memory partitions lie) is what makes code placed there runnable: the
// host lets those pages execute.
uint32_t (*g_pfnPortWritableRange)(uint32_t addr, uint32_t len);

static void osPortHostCodeSync(uint32_t addr, uint32_t len)
{
    osPortSegFind();
    bool ok = g_pfnPortWritableRange != nullptr && g_pfnPortWritableRange(addr, len) != 0;
    for (uint32_t i = 0; i < s_uwSegNum && !ok; i++) {
        const OsPortSegment &s = s_astSegs[i];
        ok = !s.exec && addr >= s.start && (uint64_t)addr + len <= s.end;
    }
    if (ok) {
        static uintptr_t s_execFirst;
        static uintptr_t s_execLast;
        uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        uintptr_t first = addr & ~(page - 1u);
        uintptr_t last = ((uintptr_t)addr + len + page - 1u) & ~(page - 1u);
        if (first >= s_execFirst && last <= s_execLast) {
            return;
        }
        s_execFirst = first;
        s_execLast = last;
        (void)mprotect((void *)first, last - first, PROT_READ | PROT_WRITE | PROT_EXEC);
    }
}

uint32_t osPortDacrGet(void)
{
    return s_uwDacr;
}

void osPortTtbcrSet(uint32_t value)
{
    s_uwTtbcr = value;
}

void osPortTtbr0Set(uint32_t value)
{
    (void)s_uwTtbcr;
    s_uwTtbr0 = value;
}

// A by-address operation: lines of a run are expected in ascending order.
static void osPortLineOp(uint32_t *counter, uint32_t mva)
{
    if ((mva & (OS_PORT_L1_LINE - 1u)) != 0) {
        g_stPortCacheStats.uwBadArgs++;
    }
    if (*counter == 0 || mva != s_uwRunNext) {
        g_stPortCacheStats.uwFirstMva = mva;
    }
    g_stPortCacheStats.uwLastMva = mva;
    s_uwRunNext = mva + OS_PORT_L1_LINE;
    (*counter)++;
}

void osPortDccmvac(uint32_t mva)
{
    osPortLineOp(&g_stPortCacheStats.uwDccmvac, mva);
}

void osPortDcimvac(uint32_t mva)
{
    osPortLineOp(&g_stPortCacheStats.uwDcimvac, mva);
}

void osPortDccimvac(uint32_t mva)
{
    osPortLineOp(&g_stPortCacheStats.uwDccimvac, mva);
}

void osPortIcimvau(uint32_t mva)
{
    osPortLineOp(&g_stPortCacheStats.uwIcimvau, mva);
    osPortHostCodeSync(mva & ~(OS_PORT_L1_LINE - 1u), OS_PORT_L1_LINE);
}

// The host keeps only the statistics a run leaves; a whole run of aligned
// lines of the model's size adds them at once.
void osPortCacheLineRun(void (*op)(uint32_t), uint32_t first, uint32_t line, uint32_t count)
{
    uint32_t *counter = nullptr;
    if (op == osPortDccmvac) {
        counter = &g_stPortCacheStats.uwDccmvac;
    } else if (op == osPortDcimvac) {
        counter = &g_stPortCacheStats.uwDcimvac;
    } else if (op == osPortDccimvac) {
        counter = &g_stPortCacheStats.uwDccimvac;
    } else if (op == osPortIcimvau) {
        counter = &g_stPortCacheStats.uwIcimvau;
        if (count != 0) {
            osPortHostCodeSync(first, count * line);
        }
    }
    if (counter == nullptr || count == 0 || line != OS_PORT_L1_LINE || (first & (OS_PORT_L1_LINE - 1u)) != 0 ||
        *counter > 0xffffffffu - count) {
        for (uint32_t i = 0; i < count; i++) {
            op(first + i * line);
        }
        return;
    }
    osPortLineOp(counter, first);
    uint32_t last = first + (count - 1u) * line;
    g_stPortCacheStats.uwLastMva = last;
    s_uwRunNext = last + OS_PORT_L1_LINE;
    *counter += count - 1u;
}

void osPortBpiall(void)
{
    g_stPortCacheStats.uwBpiall++;
}

// A set/way operation: level 0 only, set and way inside the geometry, no
// stray bits.
static void osPortSetWayOp(uint32_t *counter, uint32_t setWay)
{
    const uint32_t wayShift = 30u;  // 32 - log2(4 ways)
    const uint32_t setShift = 5u;   // log2(32-byte lines)
    uint32_t way = setWay >> wayShift;
    uint32_t set = (setWay >> setShift) & ((1u << (wayShift - setShift)) - 1u);
    uint32_t level = (setWay >> 1) & 0x7u;
    uint32_t rebuilt = (way << wayShift) | (set << setShift) | (level << 1);
    if (level != 0 || set >= OS_PORT_L1_SETS || rebuilt != setWay) {
        g_stPortCacheStats.uwBadArgs++;
    }
    (*counter)++;
}

void osPortDccsw(uint32_t setWay)
{
    osPortSetWayOp(&g_stPortCacheStats.uwDccsw, setWay);
}

void osPortDccisw(uint32_t setWay)
{
    osPortSetWayOp(&g_stPortCacheStats.uwDccisw, setWay);
}

void osPortDcisw(uint32_t setWay)
{
    osPortSetWayOp(&g_stPortCacheStats.uwDcisw, setWay);
}

void osPortIcialluis(void)
{
    g_stPortCacheStats.uwIcialluis++;
}

void osPortTlbimva(uint32_t mva)
{
    (void)mva;  // the low bits carry the ASID, any value is accepted
    g_stPortCacheStats.uwTlbimva++;
}

void osPortTlbiall(void)
{
    g_stPortCacheStats.uwTlbiall++;
}

void osPortDtlbiall(void)
{
    g_stPortCacheStats.uwDtlbiall++;
}

void osPortItlbiall(void)
{
    g_stPortCacheStats.uwItlbiall++;
}

void osPortDsb(void)
{
    g_stPortCacheStats.uwDsb++;
}

void osPortIsb(void)
{
    g_stPortCacheStats.uwIsb++;
}

void osPortDmb(void)
{
    g_stPortCacheStats.uwDmb++;
}
