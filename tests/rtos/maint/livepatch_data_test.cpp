// Live patch with the ARM core's back-end, loaded as data: every relocation
// type of an assembled object checked against values computed here, the ARM
// and Thumb redirections written into stand-in buffers, the range failures;
// and the patch-area allocator.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtos/krx_list.h"
#include "rtos/krx_mem.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_lp_secmem.h"
#include "rtos/maint/krx_symbol.h"
#include "support/firmware.h"

namespace {

// Reads a packet into 32-bit words, which gives the loader the word alignment it asks for. The
// count is rounded up and one word added: a 5-byte file gets 3 words, an empty one still gets 1.
// The length handed back is that of the file, without the padding.
std::vector<uint32_t> load_packet(const std::string &name, uint32_t *len)
{
    std::ifstream f(std::string(LP_DIR) + "/" + name, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(f.good()) << name;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words((bytes.size() + 3) / 4 + 1, 0);
    memcpy(words.data(), bytes.data(), bytes.size());
    *len = (uint32_t)bytes.size();
    return words;
}

// Gives 0 for a name that is not in the table; the tests use that to see that a symbol is gone.
uint32_t sym_addr(const char *name)
{
    uint32_t addr = 0;
    return KRX_SymFindAddrByName(name, &addr) == 0 ? addr : 0u;
}

alignas(16) uint32_t g_arm_ext[4];
alignas(16) uint8_t g_arm_func[32];
alignas(16) uint8_t g_thumb_func[32];

// Places a 16-bit immediate in an ARM MOVW or MOVT: the top four bits go to bits 16-19, the other
// twelve to bits 0-11. For example 0x1234 in 0xe3000000 gives 0xe3010234.
uint32_t arm_imm16(uint32_t insn, uint32_t imm)
{
    return (insn & 0xfff0f000u) | ((imm & 0xf000u) << 4) | (imm & 0x0fffu);
}

// The Thumb form scatters the immediate over both halfwords: bits 12-15 and bit 11 go to the
// first, bits 8-10 and the low byte to the second. For example 0x1a34 in {0xf240, 0} gives
// {0xf641, 0x2034}.
void thumb_imm16(uint16_t *h, uint32_t imm)
{
    h[0] = (uint16_t)((h[0] & 0xfbf0u) | (imm >> 12 & 0xfu) | ((imm >> 11 & 1u) << 10));
    h[1] = (uint16_t)((h[1] & 0x8f00u) | ((imm >> 8 & 7u) << 12) | (imm & 0xffu));
}

// Starts the module with one group, then points g_pstLPArchOps at the ARM back-end, so that ARM
// objects are loaded and patched as plain data and never executed. TearDown clears the pointer
// before the base class shuts down.
class LivePatchArm : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        if (!LP_ARM) {
            GTEST_SKIP() << "no ARM compiler";
        }
        // One group and at most 8 units; the group registered below allows 4 replaced functions
        // per unit.
        LPModConfig cfg = {1, 8, 0, 0, 0, 0};
        ASSERT_EQ(0u, osLPRegister(&cfg));
        ASSERT_EQ(0u, osLPInit());
        LPGroupConfig gcfg = {OS_LP_TYPE_DYNAMIC, 1, 4};
        uint32_t group = 0;
        ASSERT_EQ(0u, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
        g_pstLPArchOps = &g_stLPArmOps;
        add("lp_arm_ext", (uint32_t)(uintptr_t)g_arm_ext, 5, 16);
        // 0x12 leaves room in the narrow fields: with 1 added it is 19, and five bits hold up to
        // 31. In contrast, 0x100 does not fit in 8 bits, nor 0x123456 in 16.
        add("lp_small_ext", 0x12, 9, 0);
        add("lp_far_ext", 0x100, 9, 0);
        add("lp_big_ext", 0x123456, 9, 0);
        add("lp_arm_func", (uint32_t)(uintptr_t)g_arm_func, 3, 32);
        // Bit 0 set marks a Thumb function; the code itself starts at the even address.
        add("lp_thumb_func", (uint32_t)(uintptr_t)g_thumb_func + 1u, 3, 32);
        // Known non-zero contents show which bytes a redirection changes and whether deactivation
        // restores them.
        memset(g_arm_func, 0xa5, sizeof(g_arm_func));
        memset(g_thumb_func, 0x5a, sizeof(g_thumb_func));
    }
    void TearDown() override
    {
        g_pstLPArchOps = nullptr;
        BootedFirmware::TearDown();
    }
    static void add(const char *name, uint32_t addr, uint8_t type, uint32_t size)
    {
        ASSERT_EQ(0u, osSymDynAdd(g_uwImageId, 0, 60000, name, addr, type, size)) << name;
    }
    // The packet's buffer lives only for this call, so what a test checks afterwards is in memory
    // the loader keeps.
    static uint32_t fetch(const std::string &name)
    {
        uint32_t len = 0;
        std::vector<uint32_t> p = load_packet(name, &len);
        return KRX_LPUnitFetch(0, p.data(), len);
    }
};

// Expected values are built from the address the loader picked for the code section, so they hold
// wherever the section lands. The second half activates the same unit to check the redirection
// bytes, then undoes it.
TEST_F(LivePatchArm, EveryRelocationTypeLandsAsComputed)
{
    ASSERT_EQ(0u, fetch("arm_relocs.dp"));
    // The first fetch after start lands in the first unit entry.
    const LPUnitInfo *u = &m_pstLPUnitInfo[0];
    ASSERT_EQ(7u, u->uwPatchNo);
    uint32_t text = 0;
    for (uint32_t i = 0; i < u->uwSecNum; i++) {
        if (u->pstSec[i].ucKind == 1) {
            text = u->pstSec[i].uwAddr;
        }
    }
    ASSERT_NE(0u, text);
    const uint32_t ext = (uint32_t)(uintptr_t)g_arm_ext;
    const uint32_t nearFn = sym_addr("arm_near");
    // The last slot is the word at 0x78, so arm_near begins right behind it at 0x7c.
    ASSERT_EQ(text + 0x7cu, nearFn);
    auto word = [&](uint32_t off) {
        uint32_t v;
        memcpy(&v, (const void *)(uintptr_t)(text + off), 4);
        return v;
    };
    // An ARM branch counts words from its own address plus 8. For the slot at 0x04 this is (0x7c -
    // 0x04 - 8) >> 2 = 0x1c, so an unconditional branch reads 0xea00001c.
    auto branch24 = [&](uint32_t off, uint32_t cond) {
        return cond | (((nearFn - (text + off) - 8u) >> 2) & 0x00ffffffu);
    };
    // A Thumb branch counts from its address plus 4, with offset bits 12-22 in the first halfword
    // and bits 1-11 in the second. For the slot at 0x20 the offset is 0x58, which gives 0xf000 and
    // 0xf82c.
    auto thumb_bl = [&](uint32_t off, uint16_t second) {
        uint32_t x = nearFn - (text + off) - 4u;
        uint16_t h[2] = {(uint16_t)(0xf000u | (x >> 12 & 0x7ffu)), (uint16_t)(second | (x >> 1 & 0x7ffu))};
        uint32_t v;
        memcpy(&v, h, 4);
        return v;
    };
    auto thumb_mov = [&](uint16_t first, uint32_t imm) {
        uint16_t h[2] = {first, 0};
        thumb_imm16(h, imm);
        uint32_t v;
        memcpy(&v, h, 4);
        return v;
    };
    // A 16-bit instruction fills half of its slot; the upper half is expected to stay 0.
    auto half = [&](uint16_t h) { return (uint32_t)h; };
    struct Slot {
        uint32_t off;
        const char *what;
        uint32_t want;
    };
    const uint32_t P = text;
    // PC-relative rows subtract the slot's own address, so a MOVW and MOVT pair uses two different
    // bases. The BREL rows subtract nothing and match the absolute ones. THM_ABS5 replaces only
    // bits 6-10: 0x6848 with 0x13 there becomes 0x6cc8. THM_JUMP8 at 0x74 is 4 bytes short of its
    // target after the PC bias, so its field holds 2.
    const Slot slots[] = {
        {0x00, "NONE", 0x11111111u},
        {0x04, "PC24", branch24(0x04, 0xea000000u)},
        {0x08, "ABS32", ext + 0x10u},
        {0x0c, "REL32", ext - (P + 0x0cu) + 4u},
        {0x10, "ABS16", 0xabcd0000u | (0x12u + 5u)},
        {0x14, "ABS12", 0xe5900000u | (0x12u + 4u)},
        {0x18, "THM_ABS5", half((uint16_t)((0x6848u & ~0x7c0u) | ((0x12u + 1u) << 6)))},
        {0x1c, "ABS8", 0x12u - 2u},
        {0x20, "THM_CALL", thumb_bl(0x20, 0xf800u)},
        {0x24, "CALL", branch24(0x24, 0xeb000000u)},
        {0x28, "JUMP24", branch24(0x28, 0xea000000u)},
        {0x2c, "THM_JUMP24", thumb_bl(0x2c, 0xb800u)},
        {0x30, "V4BX", 0xe1a0f00eu},
        {0x34, "PREL31", (ext + 8u - (P + 0x34u)) & 0x7fffffffu},
        {0x38, "MOVW_ABS_NC", arm_imm16(0xe3000000u, (ext + 4u) & 0xffffu)},
        {0x3c, "MOVT_ABS", arm_imm16(0xe3400000u, ext >> 16)},
        {0x40, "MOVW_PREL_NC", arm_imm16(0xe3000000u, (ext - (P + 0x40u)) & 0xffffu)},
        {0x44, "MOVT_PREL", arm_imm16(0xe3400000u, (ext - (P + 0x44u)) >> 16)},
        {0x48, "THM_MOVW_ABS_NC", thumb_mov(0xf240, ext & 0xffffu)},
        {0x4c, "THM_MOVT_ABS", thumb_mov(0xf2c0, ext >> 16)},
        {0x50, "THM_MOVW_PREL_NC", thumb_mov(0xf240, (ext - (P + 0x50u)) & 0xffffu)},
        {0x54, "THM_MOVT_PREL", thumb_mov(0xf2c0, (ext - (P + 0x54u)) >> 16)},
        {0x58, "MOVW_BREL_NC", arm_imm16(0xe3000000u, ext & 0xffffu)},
        {0x5c, "MOVT_BREL", arm_imm16(0xe3400000u, ext >> 16)},
        {0x60, "MOVW_BREL", arm_imm16(0xe3000000u, 0x12u)},
        {0x64, "THM_MOVW_BREL_NC", thumb_mov(0xf240, ext & 0xffffu)},
        {0x68, "THM_MOVT_BREL", thumb_mov(0xf2c0, ext >> 16)},
        {0x6c, "THM_MOVW_BREL", thumb_mov(0xf240, 0x12u)},
        {0x70, "THM_JUMP11", half((uint16_t)(0xe000u | ((nearFn - (P + 0x70u) - 4u) >> 1 & 0x7ffu)))},
        {0x74, "THM_JUMP8", half((uint16_t)(0xd000u | ((nearFn - (P + 0x74u) - 4u) >> 1 & 0xffu)))},
        {0x78, "THM_XPC22 (nothing)", 0x22222222u},
    };
    for (const Slot &s : slots) {
        EXPECT_EQ(s.want, word(s.off)) << s.what << std::hex << " at 0x" << s.off;
    }

    // Activation writes the ARM and the Thumb sequence into the stand-ins.
    uint8_t armBefore[32];
    uint8_t thumbBefore[32];
    // The copies serve twice: for the bytes a redirection must leave alone, and for the full
    // comparison after deactivation.
    memcpy(armBefore, g_arm_func, 32);
    memcpy(thumbBefore, g_thumb_func, 32);
    ASSERT_EQ(0u, KRX_LPUnitActive(0, 7));
    // Three instruction words, then the address of the replacement at byte 12.
    const uint32_t armSeq[4] = {0xe59fc004u, 0xe320f000u, 0xe12fff1cu, text + 0x80u};
    EXPECT_EQ(0, memcmp(armSeq, g_arm_func, 16));
    // Six halfwords fill bytes 0-11, which puts the address at byte 12 as in the ARM form; it
    // carries the Thumb bit, hence the 1 added below.
    const uint16_t thumbSeq[6] = {0xb480u, 0x4f02u, 0x46bcu, 0xbc80u, 0x4760u, 0xbf00u};
    EXPECT_EQ(0, memcmp(thumbSeq, g_thumb_func, 12));
    uint32_t thumbNew = 0;
    memcpy(&thumbNew, g_thumb_func + 12, 4);
    EXPECT_EQ(text + 0x88u + 1u, thumbNew);
    EXPECT_EQ(0, memcmp(armBefore + 16, g_arm_func + 16, 16)) << "only 16 bytes change";
    ASSERT_EQ(0u, KRX_LPUnitDeactive(0, 7));
    EXPECT_EQ(0, memcmp(armBefore, g_arm_func, 32));
    EXPECT_EQ(0, memcmp(thumbBefore, g_thumb_func, 32));
    ASSERT_EQ(0u, KRX_LPUnitRemove(0, 7));
    EXPECT_EQ(0u, sym_addr("arm_near"));
}

// The cases share one started module, so each failed load has to leave the unit free and no symbol
// behind. The last packet, patch_a.dp, loads under the default back-end but has the wrong machine
// for this one.
TEST_F(LivePatchArm, OutOfRangeAndUnknownRelocationsFailTheLoad)
{
    struct Case {
        const char *file;
        uint32_t result;
    };
    const Case cases[] = {
        {"e66.dp", OS_LP_ERR(0x66)}, {"e67.dp", OS_LP_ERR(0x67)}, {"e68.dp", OS_LP_ERR(0x68)},
        {"e69.dp", OS_LP_ERR(0x69)}, {"e6c.dp", OS_LP_ERR(0x6c)}, {"e6d.dp", OS_LP_ERR(0x6d)},
        {"e6e.dp", OS_LP_ERR(0x6e)}, {"e6f.dp", OS_LP_ERR(0x6f)}, {"e5e.dp", OS_LP_ERR(0x5e)},
        {"e5f.dp", OS_LP_ERR(0x5f)}, {"e46.dp", OS_LP_ERR(0x46)}, {"patch_a.dp", OS_LP_ERR(0x64)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, fetch(c.file)) << c.file;
        uint32_t state = 0;
        // The query succeeds for a patch that is not loaded and reports it as free, so the state
        // has to be checked as well as the result.
        EXPECT_EQ(0u, KRX_LPGetUnitState(0, 7, &state));
        EXPECT_EQ(OS_LP_STATE_FREE, state) << c.file;
        EXPECT_EQ(0u, sym_addr("lp_err_func")) << c.file;
    }
}

// A loader that asked for four bytes at every relocation would refuse these slots, and one that
// wrote four would run past the section.
TEST_F(LivePatchArm, NarrowRelocationsFitTheLastBytesOfTheirSection)
{
    // Each slot is the last one or two bytes of its own section.
    ASSERT_EQ(0u, fetch("arm_tail.dp"));
    struct Slot {
        const char *sym;
        uint32_t at;     // bytes after the symbol
        uint32_t width;
        uint32_t want;
    };
    // The two jumps sit 2 bytes after their symbol and branch back to it. With the PC 4 bytes
    // ahead the offset is -6, or -3 halfwords: 0x7fd in eleven bits and 0xfd in eight.
    const Slot slots[] = {
        {"lp_tail_abs8", 0, 1, 0x12u - 2u},
        {"lp_tail_abs16", 0, 2, 0x12u + 5u},
        {"lp_tail_abs5", 0, 2, (0x6848u & ~0x7c0u) | ((0x12u + 1u) << 6)},
        {"lp_tail_j11", 2, 2, 0xe000u | (((uint32_t)-6 >> 1) & 0x7ffu)},
        {"lp_tail_j8", 2, 2, 0xd000u | (((uint32_t)-6 >> 1) & 0xffu)},
    };
    for (const Slot &s : slots) {
        const uint32_t addr = sym_addr(s.sym);
        ASSERT_NE(0u, addr) << s.sym;
        // Starts at 0 because only the slot's width is copied in; the upper bytes must compare as
        // 0.
        uint32_t v = 0;
        memcpy(&v, (const void *)(uintptr_t)(addr + s.at), s.width);
        EXPECT_EQ(s.want, v) << s.sym;
    }
    ASSERT_EQ(0u, KRX_LPUnitRemove(0, 7));
}

// ---- patch-area allocator ------------------------------------------------------------------

uint32_t spare_count()
{
    uint32_t n = 0;
    // The list is circular and ends at its head, not at a null pointer.
    for (KrxListNode *p = m_stSecMemCtrlFreeList.pstNext; p != &m_stSecMemCtrlFreeList; p = p->pstNext) {
        n++;
    }
    return n;
}

// Returns start and size of each free block in list order. The links sit inside the control
// blocks, so the offset of stLink is subtracted to get from a node to its block.
std::vector<std::pair<uint32_t, uint32_t>> free_blocks(const LPSecMemArea &a)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const KrxListNode *p = a.stFree.pstNext; p != &a.stFree; p = p->pstNext) {
        const LPSecMemCtrl *c = (const LPSecMemCtrl *)((const uint8_t *)p - offsetof(LPSecMemCtrl, stLink));
        v.push_back({c->uwStart, c->uwSize});
    }
    return v;
}

using LivePatchAreas = BootedFirmware;

// Page alignment makes both ends of the area multiples of 16, so the expected addresses follow
// from offsets alone.
alignas(4096) uint8_t g_area[4096];

TEST_F(LivePatchAreas, BlocksComeFromTheHighEndAndMergeBack)
{
    const uint32_t start = (uint32_t)(uintptr_t)g_area;
    LPSecMemArea area = {};
    area.uwStart = start;
    area.uwSize = 4096;
    ASSERT_EQ(0, osLPSecMemInit(&area, 1));
    EXPECT_EQ(4096u, area.uwFree);
    LPSecMemCtrl *a = nullptr;
    // The block's start is its end less the size, rounded down to the alignment: 4096 - 100 = 3996
    // becomes 3984. The block thus has 112 bytes, 12 more than asked for.
    ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 100, 16, &a));
    EXPECT_EQ(start + 4096u - 112u, a->uwStart);
    EXPECT_EQ(112u, a->uwSize);
    EXPECT_EQ(12u, a->usExcess);
    EXPECT_EQ(3984u, area.uwFree);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{start, 3984}}), free_blocks(area));

    LPSecMemCtrl *b = nullptr;
    ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 100, 16, &b));
    EXPECT_EQ(start + 4096u - 224u, b->uwStart);
    // At this point the second block still separates this one from the free space below; freeing
    // the second joins all three.
    ASSERT_EQ(0, osLPSecMemFree(&area, a));
    ASSERT_EQ(0, osLPSecMemFree(&area, b));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{start, 4096}}), free_blocks(area));
    EXPECT_EQ(4096u, area.uwFree);

    // Leaving 32 bytes or less below the block's end takes the whole block.
    LPSecMemCtrl *whole = nullptr;
    // 4096 - 4064 leaves exactly 32 bytes, the largest remainder that is not split off. It is
    // recorded as the gap, and the block starts at the area's start.
    ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 4064, 16, &whole));
    EXPECT_EQ(start, whole->uwStart);
    EXPECT_EQ(4096u, whole->uwSize);
    EXPECT_EQ(32u, whole->usGap);
    EXPECT_TRUE(free_blocks(area).empty());
    LPSecMemCtrl *none = nullptr;
    EXPECT_EQ(-1, osLPSecMemAlloc(&area, 0, 16, 16, &none));
    ASSERT_EQ(0, osLPSecMemFree(&area, whole));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{start, 4096}}), free_blocks(area));
    osLPSecMemUnInit(&area, 1);
}

// A request of 0 bytes runs the same steps: the candidate is the block's
// aligned end, the split gives out an empty block there, and freeing it
// merges nothing away.
TEST_F(LivePatchAreas, ZeroByteRequestGetsAnEmptyBlockAtTheEnd)
{
    const uint32_t start = (uint32_t)(uintptr_t)g_area;
    LPSecMemArea area = {};
    area.uwStart = start;
    area.uwSize = 4096;
    ASSERT_EQ(0, osLPSecMemInit(&area, 1));
    LPSecMemCtrl *empty = nullptr;
    ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 0, 16, &empty));
    ASSERT_NE(nullptr, empty);
    // This address is one past the area, so the empty block has no byte to read or write.
    EXPECT_EQ(start + 4096u, empty->uwStart);
    EXPECT_EQ(0u, empty->uwSize);
    EXPECT_EQ(0u, empty->usExcess);
    EXPECT_EQ(4096u, area.uwFree);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{start, 4096}}), free_blocks(area));
    ASSERT_EQ(0, osLPSecMemFree(&area, empty));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{start, 4096}}), free_blocks(area));
    // One control block of the chunk of 16 describes the free space; the empty block's own is
    // spare again.
    EXPECT_EQ(15u, spare_count());
    // What cannot be used stays refused: alignment 0 or not a power of two, no result pointer.
    LPSecMemCtrl *c = nullptr;
    // These ask for 0 bytes, which was just granted, so the size cannot be what gets them refused.
    EXPECT_EQ(-1, osLPSecMemAlloc(&area, 0, 0, 0, &c));
    EXPECT_EQ(-1, osLPSecMemAlloc(&area, 0, 0, 24, &c));
    EXPECT_EQ(-1, osLPSecMemAlloc(&area, 0, 0, 16, nullptr));
    osLPSecMemUnInit(&area, 1);
}

// Compares the partition's free size before init and after uninit, so a control-block chunk that
// is not given back shows up as a difference.
TEST_F(LivePatchAreas, ControlBlocksComeInChunksOfSixteenAndGoBack)
{
    LPSecMemArea area = {};
    area.uwStart = (uint32_t)(uintptr_t)g_area;
    area.uwSize = 4096;
    MemPtState before;
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &before));
    ASSERT_EQ(0, osLPSecMemInit(&area, 1));
    // Init takes a chunk of 16, and the block covering the whole free area uses one.
    EXPECT_EQ(15u, spare_count());
    std::vector<LPSecMemCtrl *> blocks;
    // Each allocation splits the free block and uses up one spare, so 15 of them empty the list.
    for (int i = 0; i < 15; i++) {
        LPSecMemCtrl *c = nullptr;
        ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 64, 16, &c));
        blocks.push_back(c);
    }
    EXPECT_EQ(0u, spare_count());
    LPSecMemCtrl *sixteenth = nullptr;
    ASSERT_EQ(0, osLPSecMemAlloc(&area, 0, 64, 16, &sixteenth));   // a second chunk
    blocks.push_back(sixteenth);
    // The new chunk brings 16 and the allocation takes one.
    EXPECT_EQ(15u, spare_count());
    for (LPSecMemCtrl *c : blocks) {
        // Blocks were handed out from the high end down, so each one freed here borders on those
        // freed before it.
        ASSERT_EQ(0, osLPSecMemFree(&area, c));
    }
    // All blocks merged into one: the second chunk went back to the partition.
    EXPECT_EQ(1u, free_blocks(area).size());
    EXPECT_EQ(15u, spare_count());
    osLPSecMemUnInit(&area, 1);
    MemPtState after;
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &after));
    EXPECT_EQ(before.uwFreeSize, after.uwFreeSize);
}

}  // namespace
