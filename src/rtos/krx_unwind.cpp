// Call-stack unwinder: compact-model unwind interpreter over the index table.
#include "rtos/krx_unwind.h"

#include <cstring>

#include "rtos/krx_config.h"
#include "rtos/krx_mmu.h"

// Rebuilds a call chain by taking a register set back one caller at a time. KRX_GetCallStack picks
// the starting registers, then osUnwindWalk loops: it turns the PC into an address inside the
// running function, binary-searches the index table for its entry, and lets osUnwindExecDesc run
// that entry's byte code on the same register array, which then holds the caller's registers.
// Memory outside the mapped ranges ends the walk instead of being read. The registers and mark
// handed over through osUnwindExcRegsReg are kept as pointers, so both must stay valid afterwards.
static const uint32_t *s_puwExcRegs = nullptr;
static const volatile uint32_t *s_puwExcSavedMark = nullptr;

void osUnwindExcRegsReg(const uint32_t *regs, const volatile uint32_t *savedMark)
{
    s_puwExcRegs = regs;
    s_puwExcSavedMark = savedMark;
}

// Descriptions may sit at any byte address: read the word byte-wise.
static inline uint32_t osUnwindRead32(uint32_t addr)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), sizeof(v));
    return v;
}

static inline uint16_t osUnwindRead16(uint32_t addr)
{
    return *reinterpret_cast<const volatile uint16_t *>(static_cast<uintptr_t>(addr));
}

static inline bool osUnwindMapped(uint32_t addr, uint32_t size)
{
    return osMmuAddrIsMapped(addr, size) != 0;
}

// A prel31 word: the low 31 bits as a signed offset from the word's address.
static inline uint32_t osUnwindPrel31(uint32_t where, uint32_t word)
{
    // The left shift drops bit 31 and the signed right shift copies bit 30 into its place. The
    // word 0x7ffffff8 becomes 0xfffffff0 and then -8, so the result is where - 8.
    int32_t off = (int32_t)(word << 1) >> 1;
    return where + (uint32_t)off;
}

// ---- the description's byte stream -----------------------------------------------------
struct UnwindBytes {
    uint32_t addr;      // first word of the description
    uint32_t pos;       // index of the next byte, counted from the first word's top byte
    uint32_t end;       // index after the last byte
};

static bool osUnwindNextByte(UnwindBytes *b, uint8_t *out)
{
    // There is no mapping check here: osUnwindExecDesc checks the whole range up to end before it
    // reads the first byte.
    if (b->pos >= b->end) {
        return false;
    }
    // Bytes run from the top of each word downwards, whatever the order in memory. Position 5
    // reads the second word and shifts it right by 16.
    uint32_t word = osUnwindRead32(b->addr + 4u * (b->pos / 4u));
    *out = (uint8_t)(word >> (24u - 8u * (b->pos % 4u)));
    b->pos++;
    return true;
}

// Pops the registers of a 16-bit mask (r0 = bit 0) from vsp in ascending order.
static bool osUnwindPop(uint32_t *regs, uint32_t mask, bool *pcPopped)
{
    uint32_t vsp = regs[OS_UNWIND_REG_SP];
    uint32_t count = (uint32_t)__builtin_popcount(mask);
    // The whole range is checked before a register changes, so a refused pop leaves regs as they
    // were.
    if ((vsp & 3u) != 0 || !osUnwindMapped(vsp, 4u * count)) {
        return false;
    }
    for (uint32_t r = 0; r < OS_UNWIND_REG_NUM; r++) {
        if (mask & (1u << r)) {
            regs[r] = osUnwindRead32(vsp);
            vsp += 4;
        }
    }
    // If SP itself was among the popped registers, the loaded value stands and the advanced vsp is
    // dropped.
    if (!(mask & (1u << OS_UNWIND_REG_SP))) {
        regs[OS_UNWIND_REG_SP] = vsp;
    }
    if (mask & (1u << OS_UNWIND_REG_PC)) {
        *pcPopped = true;
    }
    return true;
}

// Works directly on regs, so a failure part way leaves them half changed and they must not be used
// for a further frame.
uint32_t osUnwindExecDesc(uint32_t *regs, uint32_t descAddr)
{
    if (regs == nullptr || !osUnwindMapped(descAddr, 4)) {
        return 1;
    }
    uint32_t word0 = osUnwindRead32(descAddr);
    uint8_t head = (uint8_t)(word0 >> 24);
    // Compact model only (bit 7 set); the low four bits name personality 0, 1
    // or 2, the bits between them are not looked at.
    if ((head & 0x80u) == 0) {
        return 1;
    }
    uint32_t pers = head & 0x0fu;
    // Personality 0 keeps its instructions in the three low bytes of the first word, positions 1
    // to 3.
    UnwindBytes b = {descAddr, 1, 4};
    if (pers == 1 || pers == 2) {
        uint32_t more = (word0 >> 16) & 0xffu;
        if (!osUnwindMapped(descAddr, 4u * (more + 1u))) {
            return 1;
        }
        // Byte 1 is the count of further words, so instructions start at byte 2. With a count of
        // 2, end is 12 and positions 2 to 11 are run.
        b.pos = 2;
        b.end = 4u + 4u * more;
    } else if (pers != 0) {
        return 1;
    }

    // vsp is the SP slot itself, so a pop and a direct adjustment act on the same value without
    // copying it back.
    uint32_t *vsp = &regs[OS_UNWIND_REG_SP];
    bool pcPopped = false;
    uint8_t op;
    uint8_t arg;
    // Running out of bytes ends the program just as the finish opcode 0xb0 does.
    while (osUnwindNextByte(&b, &op)) {
        if ((op & 0xc0u) == 0x00u) {
            *vsp += ((uint32_t)(op & 0x3fu) << 2) + 4u;
        } else if ((op & 0xc0u) == 0x40u) {
            *vsp -= ((uint32_t)(op & 0x3fu) << 2) + 4u;
        } else if ((op & 0xf0u) == 0x80u) {
            if (!osUnwindNextByte(&b, &arg)) {
                return 1;
            }
            uint32_t mask = ((uint32_t)(op & 0x0fu) << 8) | arg;
            // Bit 0 of the 12-bit mask stands for r4, hence the shift by 4; its top bit becomes
            // r15 and so sets pcPopped.
            if (mask == 0 || !osUnwindPop(regs, mask << 4, &pcPopped)) {
                return 1;    // mask 0: "refuse to unwind"
            }
        } else if ((op & 0xf0u) == 0x90u) {
            uint32_t n = op & 0x0fu;
            if (n == OS_UNWIND_REG_SP || n == OS_UNWIND_REG_PC) {
                return 1;
            }
            *vsp = regs[n];
        } else if ((op & 0xf0u) == 0xa0u) {
            // r4 to r(4 + n), with r14 when bit 3 is set.
            uint32_t n = op & 0x07u;
            // For op 0xa9, n is 1 and the mask covers r4 and r5 (0x30); bit 3 adds r14, giving
            // 0x4030.
            uint32_t mask = ((1u << (n + 1u)) - 1u) << 4;
            if (op & 0x08u) {
                mask |= 1u << OS_UNWIND_REG_LR;
            }
            if (!osUnwindPop(regs, mask, &pcPopped)) {
                return 1;
            }
        } else if (op == 0xb0u) {
            break;
        } else if (op == 0xb1u) {
            if (!osUnwindNextByte(&b, &arg) || arg == 0 || (arg & 0xf0u) != 0) {
                return 1;
            }
            if (!osUnwindPop(regs, arg, &pcPopped)) {
                return 1;
            }
        } else if (op == 0xb2u) {
            uint32_t value = 0;
            uint32_t shift = 0;
            // Only the low 32 bits of a longer value are kept.
            do {
                if (!osUnwindNextByte(&b, &arg)) {
                    return 1;
                }
                // The fifth byte still shifts by 28, the sixth would shift by 35, which is
                // undefined for a 32-bit value. Later bytes are read only to find the end.
                if (shift < 32u) {
                    value |= (uint32_t)(arg & 0x7fu) << shift;
                }
                shift += 7;
            } while (arg & 0x80u);
            *vsp += 0x204u + (value << 2);
        } else if (op == 0xb3u) {
            if (!osUnwindNextByte(&b, &arg)) {
                return 1;
            }
            *vsp += 12u + 8u * (arg & 0x0fu);
        } else if ((op & 0xf8u) == 0xb8u) {
            *vsp += 12u + 8u * (op & 0x07u);
        } else if ((op & 0xf8u) == 0xc0u && (op & 0x07u) < 6u) {
            *vsp += 8u + 8u * (op & 0x07u);
        } else if (op == 0xc6u || op == 0xc8u || op == 0xc9u) {
            if (!osUnwindNextByte(&b, &arg)) {
                return 1;
            }
            *vsp += 8u + 8u * (arg & 0x0fu);
        } else if (op == 0xc7u) {
            if (!osUnwindNextByte(&b, &arg) || arg == 0 || (arg & 0xf0u) != 0) {
                return 1;
            }
            *vsp += 4u * (uint32_t)__builtin_popcount(arg);
        } else if ((op & 0xf8u) == 0xd0u) {
            *vsp += 8u + 8u * (op & 0x07u);
        } else {
            return 1;
        }
    }
    // A function that kept its return address in LR pops no PC, so the caller continues at LR.
    if (!pcPopped) {
        regs[OS_UNWIND_REG_PC] = regs[OS_UNWIND_REG_LR];
    }
    return 0;
}

uint32_t osUnwindFindEntry(uint32_t idxStart, uint32_t idxEnd, uint32_t addr)
{
    if (idxEnd <= idxStart || (idxStart & 3u) != 0) {
        return 0;
    }
    uint32_t num = (idxEnd - idxStart) / 8u;
    if (num == 0 || !osUnwindMapped(idxStart, num * 8u)) {
        return 0;
    }
    uint32_t lo = 0;
    uint32_t hi = num;
    uint32_t found = 0;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2u;
        uint32_t entry = idxStart + mid * 8u;
        // Each hit is remembered and the search goes on to the right, so found ends as the last
        // start not above addr. An address past the last function still gets the last entry.
        if (osUnwindPrel31(entry, osUnwindRead32(entry)) <= addr) {
            found = entry;
            lo = mid + 1u;
        } else {
            hi = mid;
        }
    }
    return found;
}

// Address of the call before a return address: the BL/BLX in ARM state, or
// in Thumb state the 32-bit or 16-bit branch that precedes it.
static uint32_t osUnwindCallSite(uint32_t ret)
{
    if ((ret & 1u) == 0) {
        return ret - 4u;
    }
    uint32_t insn = (ret & ~1u) - 4u;
    // The word before the return address may lie outside mapped memory; the 16-bit form is then
    // assumed.
    if (osUnwindMapped(insn, 4) && (insn & 1u) == 0) {
        uint16_t first = osUnwindRead16(insn);
        uint16_t second = osUnwindRead16(insn + 2u);
        // For a return address of 0x1009, a 32-bit branch gives 0x1004 and a 16-bit one 0x1006.
        if ((first >> 12) == 0xfu && (second >> 13) == 0x7u) {
            return ret - 5u;
        }
    }
    return ret - 3u;
}

uint32_t osUnwindWalk(uint32_t *regs, uint32_t idxStart, uint32_t idxEnd, uint32_t maxFrames, uint32_t skip,
                      uint32_t *addresses)
{
    uint32_t frames = 0;
    while (frames < maxFrames) {
        uint32_t pc = regs[OS_UNWIND_REG_PC];
        if (pc == 0 || !osUnwindMapped(pc, 4)) {
            break;
        }
        // A call can be the last instruction of a function, and its return address then belongs to
        // the next one. Looking up the call site keeps the search in the right function.
        uint32_t addr = frames == 0 ? pc : osUnwindCallSite(pc);
        uint32_t entry = osUnwindFindEntry(idxStart, idxEnd, addr);
        if (entry == 0) {
            break;
        }
        uint32_t word = osUnwindRead32(entry + 4u);
        if (word == OS_UNWIND_CANTUNWIND) {
            break;
        }
        bool isInline = (word & 0x80000000u) != 0;
        uint32_t desc = isInline ? entry + 4u : osUnwindPrel31(entry + 4u, word);
        if (!osUnwindMapped(desc, 4)) {
            break;
        }
        if (frames >= skip) {
            addresses[frames - skip] = addr;
        }
        // The frame is counted before its description runs, so a description that fails ends the
        // walk but keeps this frame.
        frames++;
        if (osUnwindExecDesc(regs, desc) != 0) {
            break;
        }
    }
    return frames;
}

uint32_t KRX_GetCallStack(uint32_t *depth, uint32_t *addresses)
{
    if (depth == nullptr || addresses == nullptr) {
        return OS_ERRNO_UNWIND_PTR_NULL;
    }
    uint32_t want = *depth;
    if (want < 1 || want > OS_UNWIND_MAX_DEPTH) {
        return OS_ERRNO_UNWIND_DEPTH_INVALID;
    }
    memset(addresses, 0, want * sizeof(uint32_t));

    uint32_t regs[OS_UNWIND_REG_NUM];
    uint32_t skip;
    // In an exception the live registers belong to the handler, so the saved copy is used. Without
    // a registered copy the result is an empty stack, not an error.
    bool inExc = g_uwCurNestCount != 0 || (s_puwExcSavedMark != nullptr && *s_puwExcSavedMark != 0);
    if (inExc) {
        if (s_puwExcRegs == nullptr) {
            *depth = 0;
            return 0;
        }
        memcpy(regs, s_puwExcRegs, sizeof(regs));
        skip = 0;
    } else {
        // The unwinder's own frame is walked but not reported.
        memset(regs, 0, sizeof(regs));
        osPortUnwindRegsCapture(regs);
        skip = 1;
    }
    uint32_t idxStart = 0;
    uint32_t idxEnd = 0;
    osPortUnwindTableGet(&idxStart, &idxEnd);
    // The skipped frame needs room in the limit: a request for 10 walks up to 11 frames and stores
    // 10.
    uint32_t frames = osUnwindWalk(regs, idxStart, idxEnd, want + skip, skip, addresses);
    *depth = frames > skip ? frames - skip : 0;
    return 0;
}
