// Live patch back-end of the ARM core: its relocations and its 16-byte
// redirection (ARM or Thumb by bit 0 of the replaced function's address).
// Built on every host: the tests load ARM objects into stand-in buffers.
#include <cstring>

#include "rtos/maint/krx_lp.h"

// Fixes up ARM relocations in loaded patch code and builds the 16-byte jump that redirects a
// replaced function. Both are reached through the table at the end, together with two queries on a
// relocation type. A relocation decodes the value already in the instruction, combines it with the
// symbol and place addresses, and writes the result back into the same bit field. Range checks
// come before the write, so a refused relocation leaves its place as it was. The functions keep no
// state between calls.
#define ARM_EM_ARM 40u

// The copy goes through memcpy because a relocated place need not be word aligned.
static uint32_t rd32(uint32_t p)
{
    uint32_t v;
    memcpy(&v, (const void *)(uintptr_t)p, 4);
    return v;
}

static void wr32(uint32_t p, uint32_t v)
{
    memcpy((void *)(uintptr_t)p, &v, 4);
}

static uint16_t rd16(uint32_t p)
{
    uint16_t v;
    memcpy(&v, (const void *)(uintptr_t)p, 2);
    return v;
}

static void wr16(uint32_t p, uint16_t v)
{
    memcpy((void *)(uintptr_t)p, &v, 2);
}

static uint8_t rd8(uint32_t p)
{
    return *(const volatile uint8_t *)(uintptr_t)p;
}

static void wr8(uint32_t p, uint8_t v)
{
    *(volatile uint8_t *)(uintptr_t)p = v;
}

// Flipping the sign bit and then subtracting it extends the sign: 0xfffffe in 24 bits becomes
// 0x7ffffe, then -2. Width 32 has its own mask since shifting a 32-bit value by 32 is undefined.
static int32_t sext(uint32_t v, uint32_t bits)
{
    uint32_t m = 1u << (bits - 1u);
    v &= (bits == 32u) ? 0xffffffffu : ((1u << bits) - 1u);
    return (int32_t)((v ^ m) - m);
}

static bool inRange(int64_t x, int64_t lo, int64_t hi)
{
    return x >= lo && x <= hi;
}

// imm16 of ARM MOVW/MOVT: bits 16-19 and 0-11.
static uint32_t armImm16Get(uint32_t w)
{
    return ((w >> 4) & 0xf000u) | (w & 0xfffu);
}

// The mask keeps the condition, opcode and destination register. An imm of 0x1234 puts 1 in bits
// 16-19 and 0x234 in bits 0-11; bits above 15 are dropped.
static uint32_t armImm16Set(uint32_t w, uint32_t imm)
{
    return (w & 0xfff0f000u) | ((imm & 0xf000u) << 4) | (imm & 0xfffu);
}

// imm16 of Thumb-2 MOVW/MOVT over the two halfwords.
static uint32_t thmImm16Get(uint16_t h0, uint16_t h1)
{
    return ((uint32_t)(h0 & 0xfu) << 12) | ((uint32_t)((h0 >> 10) & 1u) << 11) | ((uint32_t)((h1 >> 12) & 7u) << 8) |
           (h1 & 0xffu);
}

// The immediate is split 4:1:3:8, the first two parts in h0 and the others in h1. 0x1234 gives 1,
// 0, 2 and 0x34. Bits 8-11 of h1 hold the destination register and must survive.
static void thmImm16Set(uint16_t *h0, uint16_t *h1, uint32_t imm)
{
    *h0 = (uint16_t)((*h0 & 0xfbf0u) | ((imm >> 12) & 0xfu) | (((imm >> 11) & 1u) << 10));
    *h1 = (uint16_t)((*h1 & 0x8f00u) | (((imm >> 8) & 7u) << 12) | (imm & 0xffu));
}

// Distances are computed in 64 bits so that an overflow reaches the range check instead of
// wrapping.
static uint32_t osLPArmReloc(uint32_t type, uint32_t P, uint32_t S, int32_t addend, uint32_t rela)
{
    switch (type) {
    case 0: case 13: case 14: case 15: case 16:
        return 0;
    case 1: case 28: case 29: {   // PC24, CALL, JUMP24
        uint32_t w = rd32(P);
        // The field counts words and normally holds -2, which makes up for PC reading 8 bytes
        // ahead. With 0xebfffffe at 0x8000 and S 0x8100, A is -8, X is 0xf8 and the word becomes
        // 0xeb00003e.
        int64_t A = (int64_t)sext(w, 24) * 4 + (rela != 0 ? addend : 0);
        int64_t X = (int64_t)S - (int64_t)P + A;
        // 24 bits of words reach 32 MB either way. A distance that is not a multiple of 4 cannot
        // be encoded, so a symbol with the Thumb bit set is refused.
        if (!inRange(X, -(1ll << 25), (1ll << 25) - 1) || (X & 3) != 0) {
            return OS_LP_ERR(0x66);
        }
        wr32(P, (w & 0xff000000u) | ((uint32_t)(X / 4) & 0x00ffffffu));
        return 0;
    }
    case 2:   // ABS32
        wr32(P, S + rd32(P) + (uint32_t)(rela != 0 ? addend : 0));
        return 0;
    case 3:   // REL32
        wr32(P, S - P + rd32(P) + (uint32_t)(rela != 0 ? addend : 0));
        return 0;
    case 5: {   // ABS16: a halfword
        uint16_t h = rd16(P);
        // S is taken as signed, so 0xfffffff0 counts as -16 and fits.
        int64_t X = (int64_t)(int32_t)S + sext(h, 16) + (rela != 0 ? addend : 0);
        if (!inRange(X, -32768, 32767)) {
            return OS_LP_ERR(0x6c);
        }
        wr16(P, (uint16_t)X);
        return 0;
    }
    case 6: {   // ABS12
        uint32_t w = rd32(P);
        int64_t X = (int64_t)(int32_t)S + sext(w, 12) + (rela != 0 ? addend : 0);
        if (!inRange(X, -2048, 2047)) {
            return OS_LP_ERR(0x6d);
        }
        wr32(P, (w & 0xfffff000u) | ((uint32_t)X & 0xfffu));
        return 0;
    }
    case 7: {   // THM_ABS5
        uint16_t h = rd16(P);
        int64_t X = (int64_t)(int32_t)S + ((h >> 6) & 0x1fu) + (rela != 0 ? addend : 0);
        if (!inRange(X, -32, 31)) {
            return OS_LP_ERR(0x6f);
        }
        wr16(P, (uint16_t)((h & ~0x07c0u) | (((uint32_t)X & 0x1fu) << 6)));
        return 0;
    }
    case 8: {   // ABS8: a byte
        uint8_t b = rd8(P);
        int64_t X = (int64_t)(int32_t)S + sext(b, 8) + (rela != 0 ? addend : 0);
        if (!inRange(X, -128, 127)) {
            return OS_LP_ERR(0x6e);
        }
        wr8(P, (uint8_t)X);
        return 0;
    }
    case 10: case 30: {   // THM_CALL, THM_JUMP24
        uint16_t h0 = rd16(P);
        uint16_t h1 = rd16(P + 2u);
        // Two 11-bit halves form a 23-bit signed byte offset; f7ff fffe decodes to -4, matching
        // Thumb's PC being 4 bytes ahead.
        int64_t A = sext(((uint32_t)(h0 & 0x7ffu) << 12) | ((uint32_t)(h1 & 0x7ffu) << 1), 23) +
                    (rela != 0 ? addend : 0);
        int64_t X = (int64_t)S - (int64_t)P + A;
        if (!inRange(X, -(1ll << 22), (1ll << 22) - 1)) {
            return OS_LP_ERR(0x67);
        }
        uint32_t x = (uint32_t)X;
        // Shifting right by one discards bit 0, so a Thumb symbol address such as 0x8101 lands on
        // 0x8100.
        wr16(P, (uint16_t)((h0 & 0xf800u) | ((x >> 12) & 0x7ffu)));
        wr16(P + 2u, (uint16_t)((h1 & 0xf800u) | ((x >> 1) & 0x7ffu)));
        return 0;
    }
    case 40:   // V4BX
        // Turns BX Rm into MOV PC, Rm, keeping the condition and Rm: 0xe12fff1e becomes
        // 0xe1a0f00e.
        wr32(P, (rd32(P) & 0xf000000fu) | 0x01a0f000u);
        return 0;
    case 42:   // PREL31
        wr32(P, (S + rd32(P) - P) & 0x7fffffffu);
        return 0;
    case 43: case 44: case 45: case 46: case 84: case 85: case 86: {
        uint32_t w = rd32(P);
        // An explicit addend replaces the immediate here, whereas the branch cases add the two.
        int64_t A = rela != 0 ? addend : sext(armImm16Get(w), 16);
        int64_t X = (int64_t)S + A;
        if (type == 45 || type == 46) {
            X -= P;
        }
        uint32_t x = (uint32_t)X;
        // The MOVT types take the upper half: for 0x20001234 MOVW receives 0x1234 and MOVT 0x2000.
        // Only type 86 insists that the value fits 16 bits; the others truncate.
        if (type == 44 || type == 46 || type == 85) {
            x >>= 16;
        }
        if (type == 86 && x > 0xffffu) {
            return OS_LP_ERR(0x5e);
        }
        wr32(P, armImm16Set(w, x));
        return 0;
    }
    case 47: case 48: case 49: case 50: case 87: case 88: case 89: {
        uint16_t h0 = rd16(P);
        uint16_t h1 = rd16(P + 2u);
        int64_t A = rela != 0 ? addend : sext(thmImm16Get(h0, h1), 16);
        int64_t X = (int64_t)S + A;
        if (type == 49 || type == 50) {
            X -= P;
        }
        uint32_t x = (uint32_t)X;
        if (type == 48 || type == 50 || type == 88) {
            x >>= 16;
        }
        if (type == 89 && x > 0xffffu) {
            return OS_LP_ERR(0x5f);
        }
        thmImm16Set(&h0, &h1, x);
        wr16(P, h0);
        wr16(P + 2u, h1);
        return 0;
    }
    case 102: {   // THM_JUMP11
        uint16_t h = rd16(P);
        int64_t X = (int64_t)S - (int64_t)P + (int64_t)sext(h, 11) * 2 + (rela != 0 ? addend : 0);
        // An odd distance is refused here, while THM_CALL drops bit 0.
        if (!inRange(X, -2048, 2047) || (X & 1) != 0) {
            return OS_LP_ERR(0x69);
        }
        wr16(P, (uint16_t)((h & 0xf800u) | (((uint32_t)X >> 1) & 0x7ffu)));
        return 0;
    }
    case 103: {   // THM_JUMP8
        uint16_t h = rd16(P);
        int64_t X = (int64_t)S - (int64_t)P + (int64_t)sext(h, 8) * 2 + (rela != 0 ? addend : 0);
        if (!inRange(X, -256, 255) || (X & 1) != 0) {
            return OS_LP_ERR(0x68);
        }
        wr16(P, (uint16_t)((h & 0xff00u) | (((uint32_t)X >> 1) & 0xffu)));
        return 0;
    }
    default:
        return OS_LP_ERR(0x46);
    }
}

// Must stay in step with osLPArmReloc: a type added there needs its width here, or it is reported
// as touching nothing. Thumb-2 pairs count as 4 bytes.
static uint32_t osLPArmWidth(uint32_t type)
{
    switch (type) {
    case 8:
        return 1;
    case 5: case 7: case 102: case 103:
        return 2;
    case 1: case 2: case 3: case 6: case 10: case 28: case 29: case 30: case 40: case 42:
    case 43: case 44: case 45: case 46: case 84: case 85: case 86:
    case 47: case 48: case 49: case 50: case 87: case 88: case 89:
        return 4;
    default:
        return 0;
    }
}

// The short Thumb branches 102 and 103 are not counted as calls.
static uint32_t osLPArmIsCall(uint32_t type)
{
    return (type == 1 || type == 28 || type == 29 || type == 10 || type == 30) ? 1u : 0u;
}

static void osLPArmRedirect(uint8_t *out, uint32_t oldAddr, uint32_t newAddr)
{
    if ((oldAddr & 1u) == 0) {
        // LDR ip, [pc, #4]; NOP; BX ip; then the address. PC reads 8 ahead, so the load fetches
        // offset 12. BX selects ARM or Thumb from bit 0 of newAddr, which must therefore be kept.
        const uint32_t seq[4] = {0xe59fc004u, 0xe320f000u, 0xe12fff1cu, newAddr};
        memcpy(out, seq, sizeof(seq));
        return;
    }
    // The 16-bit literal load reaches only low registers, so r7 is pushed, used to move the
    // address into ip, and popped before BX ip. For a function at 0x8000 the load at 0x8002 sees
    // PC as 0x8004 and reads 0x800c, where newAddr sits; this count relies on a word-aligned
    // start.
    const uint16_t thumb[6] = {0xb480u, 0x4f02u, 0x46bcu, 0xbc80u, 0x4760u, 0xbf00u};
    memcpy(out, thumb, sizeof(thumb));
    memcpy(out + 12, &newAddr, 4);
}

const LPArchOps g_stLPArmOps = {
    .usMachine = ARM_EM_ARM,
    .pfnReloc = osLPArmReloc,
    .pfnWidth = osLPArmWidth,
    .pfnIsCall = osLPArmIsCall,
    .pfnRedirect = osLPArmRedirect,
};
