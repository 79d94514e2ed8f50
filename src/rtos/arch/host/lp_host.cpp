// Live patch back-end of the host core (32-bit x86): its relocations and its
// 16-byte redirection, an indirect jump through the word at byte 12.
#include <cstring>

#include "rtos/maint/krx_lp.h"

#define HOST_EM_386 3u

static uint32_t osLPHostWidth(uint32_t type)
{
    return (type == 1 || type == 2 || type == 4) ? 4u : 0u;
}

static uint32_t osLPHostIsCall(uint32_t type)
{
    return (type == 2 || type == 4) ? 1u : 0u;
}

static uint32_t osLPHostReloc(uint32_t type, uint32_t P, uint32_t S, int32_t addend, uint32_t rela)
{
    // The type first: NONE and unknown types read nothing at the place.
    if (type == 0) {   // NONE
        return 0;
    }
    if (osLPHostWidth(type) == 0) {
        return OS_LP_ERR(0x46);
    }
    uint32_t A = 0;
    memcpy(&A, (const void *)(uintptr_t)P, 4);
    A += rela != 0 ? (uint32_t)addend : 0u;
    // 32 is absolute; PC32 and PLT32 are relative (no procedure linkage
    // table here, so a PLT32 is a direct call).
    uint32_t v = osLPHostIsCall(type) != 0 ? S + A - P : S + A;
    memcpy((void *)(uintptr_t)P, &v, 4);
    return 0;
}

static void osLPHostRedirect(uint8_t *out, uint32_t oldAddr, uint32_t newAddr)
{
    uint32_t target = oldAddr + 12u;
    out[0] = 0xff;   // jmp *target
    out[1] = 0x25;
    memcpy(out + 2, &target, 4);
    memset(out + 6, 0x90, 6);
    memcpy(out + 12, &newAddr, 4);
}

static const LPArchOps s_stLPHostOps = {
    .usMachine = HOST_EM_386,
    .pfnReloc = osLPHostReloc,
    .pfnWidth = osLPHostWidth,
    .pfnIsCall = osLPHostIsCall,
    .pfnRedirect = osLPHostRedirect,
};

const LPArchOps *osPortLPArchOps(void)
{
    return &s_stLPHostOps;
}
