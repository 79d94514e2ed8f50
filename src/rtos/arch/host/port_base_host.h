// Host stand-ins of the CPU's cache, TLB and CP15 primitives: a record of what
// the kernel asked of them, for tests and the simulator's reports.
#pragma once
#include <cstdint>

struct OsPortCacheStats {
    uint32_t uwDccmvac;      // data line cleans
    uint32_t uwDcimvac;      // data line invalidates
    uint32_t uwDccimvac;     // data line clean+invalidates
    uint32_t uwIcimvau;      // instruction line invalidates
    uint32_t uwBpiall;
    uint32_t uwDccsw;        // set/way operations
    uint32_t uwDccisw;
    uint32_t uwDcisw;
    uint32_t uwIcialluis;
    uint32_t uwTlbimva;
    uint32_t uwTlbiall;
    uint32_t uwDtlbiall;
    uint32_t uwItlbiall;
    uint32_t uwDsb;
    uint32_t uwIsb;
    uint32_t uwDmb;
    uint32_t uwBadArgs;      // operations whose argument the core would not accept
    uint32_t uwFirstMva;     // first and last address of the latest by-address run
    uint32_t uwLastMva;
};
extern OsPortCacheStats g_stPortCacheStats;
// Clears the record.
void osPortCacheStatsReset(void);

// Geometry the stand-ins report: 32 KB 4-way level-1 caches with 32-byte
// lines, coherency at level 1 (no architected level 2).
#define OS_PORT_L1_LINE    32u
#define OS_PORT_L1_WAYS    4u
#define OS_PORT_L1_SETS    256u
#define OS_PORT_SCTLR_RESET 0x00c50078u

// Set by the maintenance side of the port: 1 when [addr, addr + len) is
// writable firmware memory (board memory included). Code placed there
// becomes runnable when the instruction cache is invalidated over it.
extern uint32_t (*g_pfnPortWritableRange)(uint32_t addr, uint32_t len);
