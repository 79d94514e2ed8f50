// The call-stack unwinder over crafted unwind tables: every compact-model
// instruction family, the walk with its 10-frame limit, and malformed or
// unmapped entries that must stop the walk cleanly.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "rtos/fake_kernel_print.h"
#include "rtos/krx_config.h"
#include "rtos/krx_unwind.h"

namespace {

// A small address space of our own: index table, unwind table, "code" (only
// addresses and the halfwords before Thumb return addresses matter) and a
// stack. All of it lies close together, as prel31 offsets need.
alignas(8) uint32_t g_idx[32];
alignas(4) uint32_t g_extab[64];
alignas(4) uint16_t g_code[0x800];
alignas(4) uint32_t g_stack[256];

uint32_t A(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Start of "function" i (0x100 bytes each).
uint32_t Fn(uint32_t i)
{
    return A(&g_code[i * 0x80]);
}

uint32_t Prel31(uint32_t where, uint32_t target)
{
    return (target - where) & 0x7fffffffu;
}

// Personality-0 description held in one word.
uint32_t Inline(uint8_t b1, uint8_t b2, uint8_t b3)
{
    return 0x80000000u | (uint32_t)b1 << 16 | (uint32_t)b2 << 8 | b3;
}

// Writes a personality-1 description of the given instructions at `at`
// (padded with "finish"); returns its address.
uint32_t Desc(uint32_t *at, std::vector<uint8_t> ops)
{
    uint32_t more = ops.size() > 2 ? (uint32_t)(ops.size() - 2 + 3) / 4 : 0;
    ops.resize(2 + 4 * more, 0xb0);
    at[0] = 0x81000000u | more << 16 | (uint32_t)ops[0] << 8 | ops[1];
    for (uint32_t w = 0; w < more; w++) {
        at[1 + w] = (uint32_t)ops[2 + 4 * w] << 24 | (uint32_t)ops[3 + 4 * w] << 16 |
                    (uint32_t)ops[4 + 4 * w] << 8 | ops[5 + 4 * w];
    }
    return A(at);
}

class UnwindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeKernelReset();
        memset(g_idx, 0, sizeof(g_idx));
        memset(g_extab, 0, sizeof(g_extab));
        memset(g_code, 0, sizeof(g_code));
        for (uint32_t i = 0; i < 256; i++) {
            g_stack[i] = 0x5000 + i;
        }
        entries = 0;
        g_port = FakePort();
    }

    // Appends an index entry (entries must come in ascending order).
    void Entry(uint32_t fn, uint32_t word)
    {
        g_idx[2 * entries] = Prel31(A(&g_idx[2 * entries]), fn);
        g_idx[2 * entries + 1] = word;
        entries++;
        g_port.idxStart = A(g_idx);
        g_port.idxEnd = A(&g_idx[2 * entries]);
    }
    // Index word referring to an unwind-table entry, for the next Entry().
    uint32_t Ref(uint32_t target) const { return Prel31(A(&g_idx[2 * entries + 1]), target); }

    // Registers for the interpreter tests: rN = 0x1000 + N, SP inside the
    // stack, LR 0xabc0.
    static void InitRegs(uint32_t *regs)
    {
        for (uint32_t i = 0; i < 16; i++) {
            regs[i] = 0x1000 + i;
        }
        regs[13] = A(&g_stack[64]);
        regs[14] = 0xabc0;
    }

    uint32_t entries = 0;
};

// ---- interpreter ----------------------------------------------------------------------

TEST_F(UnwindTest, EveryInstructionFamily)
{
    const uint32_t sp0 = A(&g_stack[64]);
    const uint32_t kFail = 0xffffffffu;
    struct {
        std::vector<uint8_t> ops;
        uint32_t sp;   // expected SP, kFail for a failing description
        std::vector<std::pair<int, uint32_t>> regs;
    } cases[] = {
        // vsp adjustments
        {{0x00}, sp0 + 4, {{15, 0xabc0}}},
        {{0x3f}, sp0 + 0x100, {}},
        {{0x40}, sp0 - 4, {}},
        {{0x7f}, sp0 - 0x100, {}},
        // pop under the 12-bit mask (r4-r15)
        {{0x80, 0x01}, sp0 + 4, {{4, 0x5040}, {5, 0x1005}, {15, 0xabc0}}},
        {{0x88, 0x00}, sp0 + 4, {{15, 0x5040}, {14, 0xabc0}}},
        {{0x8f, 0xff}, 0x5049, {{4, 0x5040}, {12, 0x5048}, {14, 0x504a}, {15, 0x504b}}},
        {{0x80, 0x00}, kFail, {}},
        // vsp = register
        {{0x97}, 0x1007, {}},
        {{0x90}, 0x1000, {}},
        {{0x90, 0x00}, 0x1004, {}},
        {{0x9d}, kFail, {}},
        {{0x9f}, kFail, {}},
        // pop r4-r(4+n) [and r14]
        {{0xa3}, sp0 + 16, {{4, 0x5040}, {7, 0x5043}, {8, 0x1008}, {15, 0xabc0}}},
        {{0xab}, sp0 + 20, {{7, 0x5043}, {14, 0x5044}, {15, 0x5044}}},
        {{0xa8}, sp0 + 8, {{4, 0x5040}, {14, 0x5041}, {15, 0x5041}}},
        // finish: later bytes are not read
        {{0xb0}, sp0, {{15, 0xabc0}}},
        {{0xb0, 0x00, 0x00}, sp0, {}},
        // pop r0-r3 under a mask
        {{0xb1, 0x05}, sp0 + 8, {{0, 0x5040}, {1, 0x1001}, {2, 0x5041}}},
        {{0xb1, 0x00}, kFail, {}},
        {{0xb1, 0x10}, kFail, {}},
        // vsp += 0x204 + (uleb128 << 2)
        {{0xb2, 0x00}, sp0 + 0x204, {}},
        {{0xb2, 0x81, 0x01}, sp0 + 0x204 + (0x81u << 2), {}},
        // a value longer than 32 bits keeps its low 32 bits
        {{0xb2, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01}, sp0 + 0x208, {}},
        // floating-point and coprocessor registers only move vsp
        {{0xb3, 0x12}, sp0 + 28, {}},
        {{0xb8}, sp0 + 12, {}},
        {{0xbf}, sp0 + 68, {}},
        {{0xc0}, sp0 + 8, {}},
        {{0xc5}, sp0 + 48, {}},
        {{0xc6, 0x03}, sp0 + 32, {}},
        {{0xc7, 0x05}, sp0 + 8, {}},
        {{0xc7, 0x00}, kFail, {}},
        {{0xc7, 0x10}, kFail, {}},
        {{0xc8, 0x01}, sp0 + 16, {}},
        {{0xc9, 0x02}, sp0 + 24, {}},
        {{0xd0}, sp0 + 8, {}},
        {{0xd7}, sp0 + 64, {}},
        // spare and unknown encodings
        {{0xb4}, kFail, {}},
        {{0xb7}, kFail, {}},
        {{0xca}, kFail, {}},
        {{0xcf}, kFail, {}},
        {{0xd8}, kFail, {}},
        {{0xe0}, kFail, {}},
        {{0xff}, kFail, {}},
        // a sequence: sp += 8, pop {r4, r5, lr}
        {{0x01, 0xa9}, sp0 + 8 + 12, {{4, 0x5042}, {5, 0x5043}, {14, 0x5044}, {15, 0x5044}}},
    };
    for (const auto &c : cases) {
        uint32_t regs[16];
        InitRegs(regs);
        uint32_t desc = Desc(g_extab, c.ops);
        uint32_t rc = osUnwindExecDesc(regs, desc);
        char what[16];
        snprintf(what, sizeof(what), "op 0x%02x", c.ops[0]);
        if (c.sp == kFail) {
            EXPECT_EQ(rc, 1u) << what;
            continue;
        }
        ASSERT_EQ(rc, 0u) << what;
        EXPECT_EQ(regs[13], c.sp) << what;
        for (const auto &r : c.regs) {
            EXPECT_EQ(regs[r.first], r.second) << what << " r" << r.first;
        }
    }
}

TEST_F(UnwindTest, MalformedDescriptionsFail)
{
    struct {
        std::vector<uint32_t> words;
        uint32_t rc;
    } cases[] = {
        {{0x80000080u}, 1},                // pop without its mask byte
        {{0x800000b2u}, 1},                // uleb128 missing
        {{0x8000b280u}, 1},                // uleb128 unterminated
        {{0x800000b1u}, 1},
        {{0x800000c7u}, 1},
        {{0x80000000u}, 0},                // runs out without finish: fine
        {{0x00000000u}, 1},                // generic model
        {{0x03a8b0b0u}, 1},
        {{0x83a8b0b0u}, 1},                // personality 3
        {{0x90a8b0b0u}, 0},                // bit 7 set, personality 0: the high bits do not matter
        {{0xa0a8b0b0u}, 0},
        {{0xf0a8b0b0u}, 0},
        {{0xf100b0b0u}, 0},                // personality 1
        {{0x93a8b0b0u}, 1},                // personality 3
        {{0x8100b0b0u}, 0},
        {{0x8201a8b0u, 0xb0b0b0b0u}, 0},   // personality 2 with one more word
    };
    for (const auto &c : cases) {
        memcpy(g_extab, c.words.data(), c.words.size() * 4);
        uint32_t regs[16];
        InitRegs(regs);
        EXPECT_EQ(osUnwindExecDesc(regs, A(g_extab)), c.rc) << std::hex << c.words[0];
    }
    // The further words of a description must be mapped.
    g_extab[0] = 0x8102b0b0u;
    g_fake.unmappedStart = A(&g_extab[2]);
    g_fake.unmappedEnd = g_fake.unmappedStart + 4;
    uint32_t regs[16];
    InitRegs(regs);
    EXPECT_EQ(osUnwindExecDesc(regs, A(g_extab)), 1u);
    // A description at an address that is not a multiple of 4 is read like
    // any other: pop {r4, lr}, finish.
    g_fake = FakeKernel();
    memset(g_extab, 0, sizeof(g_extab));
    const uint32_t word = 0x80a8b0b0u;
    memcpy(reinterpret_cast<uint8_t *>(g_extab) + 2, &word, sizeof(word));
    InitRegs(regs);
    EXPECT_EQ(osUnwindExecDesc(regs, A(g_extab) + 2), 0u);
    EXPECT_EQ(regs[4], 0x5040u);
    EXPECT_EQ(regs[15], 0x5041u);
}

TEST_F(UnwindTest, PopsNeedAnAlignedMappedStack)
{
    uint32_t regs[16];
    InitRegs(regs);
    regs[13] += 2;
    EXPECT_EQ(osUnwindExecDesc(regs, Desc(g_extab, {0x00})), 0u);   // no pop: fine
    InitRegs(regs);
    regs[13] += 2;
    EXPECT_EQ(osUnwindExecDesc(regs, Desc(g_extab, {0xa0})), 1u);

    InitRegs(regs);
    g_fake.unmappedStart = A(&g_stack[65]);
    g_fake.unmappedEnd = A(&g_stack[66]);
    EXPECT_EQ(osUnwindExecDesc(regs, Desc(g_extab, {0xa0})), 0u);   // reads stack[64] only
    InitRegs(regs);
    EXPECT_EQ(osUnwindExecDesc(regs, Desc(g_extab, {0xa1})), 1u);   // needs stack[65]
}

TEST_F(UnwindTest, IndexSearchFindsTheCoveringEntry)
{
    for (uint32_t i = 1; i <= 5; i++) {
        Entry(Fn(i), OS_UNWIND_CANTUNWIND);
    }
    struct {
        uint32_t addr;
        int entry;   // -1: none
    } cases[] = {
        {Fn(1) - 2, -1}, {Fn(1), 0}, {Fn(1) + 0xfe, 0}, {Fn(2), 1},
        {Fn(3) + 4, 2}, {Fn(5), 4}, {Fn(5) + 0x1000, 4},
    };
    for (const auto &c : cases) {
        uint32_t e = osUnwindFindEntry(g_port.idxStart, g_port.idxEnd, c.addr);
        EXPECT_EQ(e, c.entry < 0 ? 0u : A(&g_idx[2 * c.entry])) << std::hex << c.addr;
    }
    EXPECT_EQ(osUnwindFindEntry(g_port.idxStart, g_port.idxStart, Fn(3)), 0u);
    // An unmapped table is not searched.
    g_fake.unmappedStart = A(g_idx);
    g_fake.unmappedEnd = A(&g_idx[2]);
    EXPECT_EQ(osUnwindFindEntry(g_port.idxStart, g_port.idxEnd, Fn(3)), 0u);
}

// ---- walks ---------------------------------------------------------------------------------

// Functions 0 (the unwinder itself), 1 and 2 pop {r4, lr} (1 first drops one
// word); function 3 cannot be unwound unless asked. The captured registers
// start in function 0 with its frame at the bottom of the stack.
class WalkTest : public UnwindTest {
protected:
    void Build(uint32_t f2Word = 0, bool f3Unwindable = false)
    {
        Entry(Fn(0), Inline(0xa8, 0xb0, 0xb0));
        Entry(Fn(1), Inline(0x00, 0xa8, 0xb0));
        g_extab[0] = Inline(0xa8, 0xb0, 0xb0);   // the same layout in the unwind table
        Entry(Fn(2), f2Word != 0 ? f2Word : Ref(A(&g_extab[0])));
        Entry(Fn(3), f3Unwindable ? Inline(0xa8, 0xb0, 0xb0) : OS_UNWIND_CANTUNWIND);
        Entry(Fn(4), OS_UNWIND_CANTUNWIND);
        g_stack[1] = Fn(1) + 0x24;    // F0's saved LR: returns into F1
        g_stack[4] = Fn(2) + 0x44;    // F1's saved LR (after one dropped word)
        g_stack[6] = Fn(3) + 0x14;    // F2's saved LR
        g_stack[8] = 0;               // F3's saved LR ends the chain
        memset(g_port.regs, 0, sizeof(g_port.regs));
        g_port.regs[13] = A(&g_stack[0]);
        g_port.regs[14] = 0xdead;
        g_port.regs[15] = Fn(0) + 0x10;
    }
    uint32_t addr[10];
    uint32_t depth = 10;
    uint32_t Walk(uint32_t d)
    {
        memset(addr, 0xee, sizeof(addr));
        depth = d;
        return KRX_GetCallStack(&depth, addr);
    }
};

TEST_F(WalkTest, ArgumentChecks)
{
    Build();
    uint32_t d = 1;
    EXPECT_EQ(KRX_GetCallStack(nullptr, addr), OS_ERRNO_UNWIND_PTR_NULL);
    EXPECT_EQ(KRX_GetCallStack(&d, nullptr), OS_ERRNO_UNWIND_PTR_NULL);
    EXPECT_EQ(Walk(11), OS_ERRNO_UNWIND_DEPTH_INVALID);
    EXPECT_EQ(Walk(0), OS_ERRNO_UNWIND_DEPTH_INVALID);
}

TEST_F(WalkTest, OutsideAnExceptionTheUnwindersOwnFrameIsLeftOut)
{
    Build();
    ASSERT_EQ(Walk(10), 0u);
    ASSERT_EQ(depth, 2u);   // function 3 cannot be unwound
    EXPECT_EQ(addr[0], Fn(1) + 0x20);
    EXPECT_EQ(addr[1], Fn(2) + 0x40);
    for (uint32_t i = 2; i < 10; i++) {
        EXPECT_EQ(addr[i], 0u) << "slot " << i << " not cleared";
    }

    // Depth 1: the call instruction in the caller of KRX_GetCallStack.
    ASSERT_EQ(Walk(1), 0u);
    EXPECT_EQ(depth, 1u);
    EXPECT_EQ(addr[0], Fn(1) + 0x20);
    EXPECT_EQ(addr[1], 0xeeeeeeeeu) << "wrote past the requested depth";
}

TEST_F(WalkTest, InsideAnExceptionTheWalkStartsAtTheSavedRegisters)
{
    Build(0, true);
    uint32_t saved[16] = {};
    saved[13] = A(&g_stack[2]);    // inside function 1's frame
    saved[15] = Fn(1) + 0x8;       // the faulting instruction
    volatile uint32_t mark = 0;
    osUnwindExcRegsReg(saved, &mark);

    g_uwCurNestCount = 1;
    ASSERT_EQ(Walk(10), 0u);
    ASSERT_EQ(depth, 3u);
    EXPECT_EQ(addr[0], Fn(1) + 0x8);
    EXPECT_EQ(addr[1], Fn(2) + 0x40);
    EXPECT_EQ(addr[2], Fn(3) + 0x10);

    // The saved mark alone also means "inside an exception".
    g_uwCurNestCount = 0;
    mark = 1;
    ASSERT_EQ(Walk(2), 0u);
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(addr[0], Fn(1) + 0x8);

    // Without saved registers nothing is found.
    osUnwindExcRegsReg(nullptr, &mark);
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 0u);
    EXPECT_EQ(addr[0], 0u);
}

TEST_F(WalkTest, AtMostTenFrames)
{
    // Function 5 returns into itself again and again.
    Entry(Fn(5), Inline(0xa8, 0xb0, 0xb0));
    for (uint32_t i = 0; i < 128; i++) {
        g_stack[2 * i + 1] = Fn(5) + 0x30;
    }
    uint32_t saved[16] = {};
    saved[13] = A(&g_stack[0]);
    saved[15] = Fn(5) + 4;
    osUnwindExcRegsReg(saved, nullptr);
    g_uwCurNestCount = 1;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 10u);
    EXPECT_EQ(addr[0], Fn(5) + 4);
    EXPECT_EQ(addr[9], Fn(5) + 0x2c);

    // Outside an exception: ten callers besides the unwinder's own frame.
    g_uwCurNestCount = 0;
    g_port.regs[13] = A(&g_stack[0]);
    g_port.regs[15] = Fn(5) + 4;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 10u);
    EXPECT_EQ(addr[9], Fn(5) + 0x2c);
    // The walk consumed 11 frames of 2 words each.
    uint32_t regs[16];
    memcpy(regs, g_port.regs, sizeof(regs));
    EXPECT_EQ(osUnwindWalk(regs, g_port.idxStart, g_port.idxEnd, 11, 1, addr), 11u);
    EXPECT_EQ(regs[13], A(&g_stack[22]));
}

TEST_F(WalkTest, ThumbCallSites)
{
    // Function 6 is Thumb code: a 32-bit BL before one return address, a
    // 16-bit BLX before the other.
    const uint32_t t = Fn(6);
    g_code[(t - Fn(0)) / 2 + 0x1c / 2] = 0xf000;
    g_code[(t - Fn(0)) / 2 + 0x1e / 2] = 0xf800;
    g_code[(t - Fn(0)) / 2 + 0x3c / 2] = 0xf000;   // top bits 0xf, but then 0x4780 is no BL suffix
    g_code[(t - Fn(0)) / 2 + 0x3e / 2] = 0x4780;
    Entry(Fn(1), Inline(0x00, 0xa8, 0xb0));
    Entry(t, Inline(0xa8, 0xb0, 0xb0));
    g_stack[4] = t + 0x21;   // function 1 returns into 6 after the 32-bit BL
    g_stack[6] = t + 0x41;   // 6 returns into itself after the 16-bit BLX
    g_stack[8] = 0;
    uint32_t saved[16] = {};
    saved[13] = A(&g_stack[2]);
    saved[15] = Fn(1) + 0x8;
    osUnwindExcRegsReg(saved, nullptr);
    g_uwCurNestCount = 1;
    ASSERT_EQ(Walk(10), 0u);
    ASSERT_EQ(depth, 3u);
    EXPECT_EQ(addr[1], t + 0x21 - 5);
    EXPECT_EQ(addr[2], t + 0x41 - 3);
}

TEST_F(WalkTest, BrokenEntriesStopTheWalkCleanly)
{
    // Function 2's description is not compact-model: its frame is still
    // reported, then the walk ends.
    g_extab[8] = 0x00000000u;
    Build(0, true);
    g_idx[2 * 2 + 1] = Prel31(A(&g_idx[2 * 2 + 1]), A(&g_extab[8]));
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(addr[1], Fn(2) + 0x40);

    // Function 2's description is not mapped: the walk ends before it.
    g_idx[2 * 2 + 1] = Prel31(A(&g_idx[2 * 2 + 1]), A(&g_extab[0]));
    g_fake.unmappedStart = A(&g_extab[0]);
    g_fake.unmappedEnd = A(&g_extab[1]);
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 1u);
    g_fake = FakeKernel();

    // An inline description of personality 1 that announces a further word
    // is interpreted like any other: pop {r4, lr}, finish, and the walk goes
    // on into function 3.
    g_idx[2 * 2 + 1] = 0x8101a8b0u;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 3u);
    EXPECT_EQ(addr[2], Fn(3) + 0x10);
    // So is a description at an address that is not a multiple of 4.
    const uint32_t pop = 0x80a8b0b0u;
    memcpy(reinterpret_cast<uint8_t *>(&g_extab[12]) + 2, &pop, sizeof(pop));
    g_idx[2 * 2 + 1] = Prel31(A(&g_idx[2 * 2 + 1]), A(&g_extab[12]) + 2);
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 3u);
    g_idx[2 * 2 + 1] = Prel31(A(&g_idx[2 * 2 + 1]), A(&g_extab[0]));

    // A stack pointer that is not aligned ends the walk at the pop: function
    // 1 sets vsp from r7 and pops.
    g_idx[2 * 1 + 1] = Inline(0x97, 0xa8, 0xb0);
    g_port.regs[7] = A(&g_stack[3]) + 1;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 1u);
    EXPECT_EQ(addr[0], Fn(1) + 0x20);
    g_port.regs[7] = A(&g_stack[3]);
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 3u);

    // A PC outside every function, a PC of 0 and an unmapped PC find nothing.
    g_port.regs[15] = Fn(0) - 0x40;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 0u);
    g_port.regs[15] = 0;
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 0u);
    g_port.regs[15] = Fn(0) + 0x10;
    g_fake.unmappedStart = Fn(0);
    g_fake.unmappedEnd = Fn(1);
    ASSERT_EQ(Walk(10), 0u);
    EXPECT_EQ(depth, 0u);
}

}  // namespace
