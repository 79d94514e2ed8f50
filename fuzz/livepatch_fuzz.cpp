// libFuzzer target: arbitrary bytes as a dynamic patch packet fetched by the
// booted firmware's live-patch loader (header and CRC checks, the object's
// sections, symbols and relocations, the unit's memory). The first byte says
// whether the packet's CRC is made right before the fetch (odd) or left as
// it comes (even), so that mutations reach the loader behind the check. A
// packet that loads is removed again; nothing is activated. The module is
// registered and started once with one dynamic group, and the two functions
// the tests' patches replace are known to the symbol table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "booted.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_symbol.h"

namespace {

// What the patches replace; never run here.
__attribute__((noinline, aligned(16))) int lp_target_add(int a, int b)
{
    return a + b;
}

__attribute__((noinline, aligned(16))) int lp_target_fact(int n)
{
    return n <= 1 ? 1 : n * lp_target_fact(n - 1);
}

void start_module()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    fuzz_boot::start();
    LPModConfig cfg = {1, 16, 0, 0, 0, 0};
    LPGroupConfig gcfg = {OS_LP_TYPE_DYNAMIC, 1, 8};
    uint32_t group = 99;
    if (osLPRegister(&cfg) != 0 || osLPInit() != 0 || KRX_LPGroupInfoReg(0, 0, &gcfg, &group) != 0 || group != 0)
        __builtin_trap();
    osSymDynAdd(g_uwImageId, 0, 60000, "lp_target_add", uint32_t(uintptr_t(lp_target_add)), 3, 64);
    osSymDynAdd(g_uwImageId, 0, 60000, "lp_target_fact", uint32_t(uintptr_t(lp_target_fact)), 3, 64);
}

void one_packet(const uint8_t *data, size_t size)
{
    start_module();
    if (size == 0)
        return;
    const size_t len = size - 1;
    std::vector<uint32_t> words(len / 4 + 1, 0);   // word-aligned, as the loader asks
    uint8_t *packet = reinterpret_cast<uint8_t *>(words.data());
    std::memcpy(packet, data + 1, len);
    if ((data[0] & 1) != 0 && len >= 6) {
        uint16_t crc = 0;
        osLPMakeCrc(packet + 6, int32_t(len - 6), &crc);
        std::memcpy(packet + 4, &crc, 2);
    }
    if (KRX_LPUnitFetch(0, packet, uint32_t(len)) == 0) {
        uint32_t no = 0;
        if (KRX_LPGetUnitNo(packet, uint32_t(len), &no) == 0)
            KRX_LPUnitRemove(0, no);
    }
    fuzz_boot::run_ms(1);
    fuzz_boot::settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_boot::run_input(data, size, one_packet);
}
