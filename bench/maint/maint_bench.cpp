// Symbol-table figures on a booted firmware: lookups by name and by address
// per host second over every symbol of the image, and the lengths of the hash
// chains (min/avg/max).
// Usage: maint_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtos/krx_task.h"
#include "rtos/maint/krx_symbol.h"
#include "sim/board.h"
#include "sim/run.h"

// Boots the board until the idle task runs, then walks the image's symbol table once to collect
// every name and address, and feeds those lists back to the two lookup calls under a host clock.
// The walk stays outside the timed sections, so the rates cover only the lookup loops.
int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 3;
    // atoi gives 0 for text that is not a number, so such an argument also ends up as one round.
    if (rounds <= 0)
        rounds = 1;
    sim_board_reset(sim_board_default_config());
    sim_run_until([] { return g_pRunningTask != nullptr && g_pRunningTask->uwTaskID == g_uwIdleTaskID; },
                  2000000000ull);
    if (g_pstSymbolTbl == nullptr || g_pstSymbolTbl[g_uwImageId] == nullptr) {
        fprintf(stderr, "maint_bench: the symbol table was not built\n");
        return 1;
    }
    SymbolTblCtrl *tbl = g_pstSymbolTbl[g_uwImageId];
    std::vector<std::string> names;
    std::vector<uint32_t> addrs;
    // minLen starts at the largest value so that the first bucket replaces it; an empty bucket
    // brings it to 0.
    uint32_t minLen = 0xffffffffu, maxLen = 0, total = 0;
    for (uint32_t b = 0; b < tbl->uwBucketNum; b++) {
        uint32_t len = 0;
        for (SymbolRecord *r = tbl->ppstBuckets[b]; r != nullptr; r = (SymbolRecord *)(uintptr_t)r->uwLink) {
            // Copies the text, so the timed lookups pass a different pointer from the one stored
            // in the record.
            names.emplace_back((const char *)(uintptr_t)r->uwName);
            addrs.push_back(r->uwAddr);
            len++;
        }
        minLen = len < minLen ? len : minLen;
        maxLen = len > maxLen ? len : maxLen;
        total += len;
    }
    printf("symbols: %u in %u buckets; chain length min %u avg %.1f max %u\n", total, tbl->uwBucketNum, minLen,
           double(total) / tbl->uwBucketNum, maxLen);

    using clock = std::chrono::steady_clock;
    // Shared by both passes: with 1000 symbols, 3 rounds and no misses it ends at 3 * 1000 + 1000
    // = 4000.
    uint32_t found = 0;
    auto t0 = clock::now();
    for (int k = 0; k < rounds; k++)
        for (const std::string &n : names) {
            uint32_t a = 0;
            found += KRX_SymFindAddrByName(n.c_str(), &a) == 0;
        }
    double byName = std::chrono::duration<double>(clock::now() - t0).count();
    t0 = clock::now();
    // Addresses are swept once whatever rounds says; this factor only scales the printed rate and
    // must match the number of sweeps.
    int addrRounds = 1;
    for (uint32_t a : addrs) {
        const char *n = nullptr;
        found += KRX_SymFindNameByAddr(a, &n) == 0;
    }
    double byAddr = std::chrono::duration<double>(clock::now() - t0).count();
    printf("lookups by name: %.0f per host second\n", double(names.size()) * rounds / byName);
    printf("lookups by address: %.0f per host second\n", double(addrs.size()) * addrRounds / byAddr);
    printf("(%u found)\n", found);
    return 0;
}
