// Live patch on a booted firmware: module start, packets built by
// tools/lp_packet.py from patches compiled at build time, the loader,
// redirection of functions of this test program, dependencies, and ARM
// objects loaded as data into stand-in buffers.
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtos/krx_cache.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_mmu.h"
#include "rtos/krx_record.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_symbol.h"
#include "support/firmware.h"

// Functions of this program that the patches replace: long enough for the
// 16-byte jump, not inlined, reached through pointers the compiler cannot see through.
extern "C" __attribute__((noinline)) int lp_target_add(int a, int b)
{
    volatile int k = 0;
    for (int i = 0; i < 3; i++) {
        k = k + i;
    }
    return a + b + (k - 3);
}

extern "C" __attribute__((noinline)) int lp_target_fact(int n)
{
    volatile int one = 1;
    return n <= 1 ? one : n * lp_target_fact(n - 1);
}

extern "C" {
int lp_existing_var = 1;
unsigned char lp_existing_table[64];
}

namespace {

typedef int (*AddFn)(int, int);
typedef int (*IntFn)(int);

AddFn volatile g_add = lp_target_add;
IntFn volatile g_fact = lp_target_fact;

const uint32_t E_NOT_FOUND = OS_ERRNO_SYMBOL_NAME_NOT_FOUND;

uint32_t lp(uint32_t n)
{
    return OS_LP_ERR(n);
}

std::vector<uint8_t> read_file(const std::string &name)
{
    std::ifstream f(std::string(LP_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint16_t crc16(const uint8_t *p, size_t n, uint16_t crc = 0)
{
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int k = 0; k < 8; k++) {
            crc = (crc & 0x8000u) != 0 ? (uint16_t)((crc << 1) ^ 0x1021u) : (uint16_t)(crc << 1);
        }
    }
    return crc;
}

void put32(std::vector<uint8_t> &b, size_t off, uint32_t v)
{
    memcpy(&b[off], &v, 4);
}

// A packet in word-aligned memory, optionally at `shift` bytes past alignment.
struct Packet {
    std::vector<uint32_t> words;
    uint32_t len = 0;
    uint32_t shift = 0;
    const void *data() const { return reinterpret_cast<const uint8_t *>(words.data()) + shift; }
    const uint8_t *bytes() const { return static_cast<const uint8_t *>(data()); }
};

Packet placed(const std::vector<uint8_t> &bytes, uint32_t shift = 0)
{
    Packet p;
    p.len = (uint32_t)bytes.size();
    p.shift = shift;
    p.words.assign((bytes.size() + shift + 3) / 4 + 1, 0);
    memcpy(reinterpret_cast<uint8_t *>(p.words.data()) + shift, bytes.data(), bytes.size());
    return p;
}

Packet packet(const std::string &name, uint32_t shift = 0)
{
    return placed(read_file(name), shift);
}

uint32_t sym_addr(const char *name)
{
    uint32_t addr = 0;
    return KRX_SymFindAddrByName(name, &addr) == 0 ? addr : 0u;
}

struct SavedState {
    uint32_t patch;
    uint32_t state;
};
std::vector<SavedState> g_saved;
uint32_t g_save_fails_for = 0;   // the unit-state save hook fails for this state
const uint32_t SAVE_FAILED = 0x12345678u;

uint32_t save_state(uint32_t, uint32_t, uint32_t patchNo, uint32_t state)
{
    g_saved.push_back({patchNo, state});
    return state == g_save_fails_for ? SAVE_FAILED : 0u;
}

uint32_t g_write_calls = 0;
uint32_t count_write(uint32_t, uint32_t, uint32_t)
{
    g_write_calls++;
    return 0;
}

class LivePatch : public BootedFirmware {
protected:
    // Registers and starts the module with one dynamic-patch group.
    void start(uint32_t maxUnits = 16, uint32_t ptNo = 0, void *ptAddr = nullptr, uint32_t ptSize = 0,
               uint32_t maxFuncs = 8)
    {
        LPModConfig cfg = {1, maxUnits, ptNo, (uint32_t)(uintptr_t)ptAddr, ptSize, 0};
        ASSERT_EQ(0u, osLPRegister(&cfg));
        ASSERT_EQ(0u, osLPInit());
        LPGroupConfig gcfg = {OS_LP_TYPE_DYNAMIC, 1, maxFuncs};
        uint32_t group = 99;
        ASSERT_EQ(0u, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
        ASSERT_EQ(0u, group);
        ASSERT_EQ(0u, KRX_LPUnitStateSaveHookReg(save_state));
        g_saved.clear();
        g_save_fails_for = 0;
    }
    // Makes a symbol of this program known to the symbol table (the
    // table holds the firmware's own symbols only).
    static void add_symbol(const char *name, uint32_t addr, uint8_t type, uint32_t size)
    {
        if (sym_addr(name) == 0) {
            ASSERT_EQ(0u, osSymDynAdd(g_uwImageId, 0, 60000, name, addr, type, size)) << name;
        }
    }
    void add_targets()
    {
        add_symbol("lp_target_add", (uint32_t)(uintptr_t)lp_target_add, 3, 64);
        add_symbol("lp_target_fact", (uint32_t)(uintptr_t)lp_target_fact, 3, 64);
    }
    uint32_t fetch(const std::string &name, uint32_t shift = 0)
    {
        Packet p = packet(name, shift);
        return KRX_LPUnitFetch(0, p.data(), p.len);
    }
    // Fetches a packet given as bytes, with the CRC over bytes 6 onward
    // brought up to date (for packets a test has changed).
    static uint32_t fetch_bytes(std::vector<uint8_t> bytes)
    {
        const uint16_t crc = crc16(&bytes[6], bytes.size() - 6);
        memcpy(&bytes[4], &crc, 2);
        std::vector<uint32_t> words(bytes.size() / 4 + 1);
        memcpy(words.data(), bytes.data(), bytes.size());
        return KRX_LPUnitFetch(0, words.data(), (uint32_t)bytes.size());
    }
    static uint32_t state_of(uint32_t patchNo)
    {
        uint32_t state = 0;
        EXPECT_EQ(0u, KRX_LPGetUnitState(0, patchNo, &state));
        return state;
    }
    static const LPUnitInfo *unit_of(uint32_t patchNo)
    {
        for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
            if (m_pstLPUnitInfo[i].uwPatchNo == patchNo) {
                return &m_pstLPUnitInfo[i];
            }
        }
        return nullptr;
    }
};

TEST_F(LivePatch, StartConfigurationAndGroupChecks)
{
    // Before the module starts: no group, no registration.
    LPGroupConfig gcfg = {OS_LP_TYPE_DYNAMIC, 1, 8};
    uint32_t group = 0;
    uint32_t state = 0;
    EXPECT_EQ(OS_ERRNO_LP_NOT_INIT, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
    EXPECT_EQ(lp(0x72), fetch("patch_a.dp"));
    EXPECT_EQ(lp(0x72), KRX_LPGetUnitState(0, 1, &state));
    EXPECT_EQ(OS_LP_STATE_BAD_GROUP, state);

    struct Case {
        LPModConfig cfg;
        uint32_t result;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0}, lp(0x2c)},
        {{1, 10000, 0, 0, 0, 0}, lp(0x2c)},
        {{2, 16, 0, 0, 0, 0}, lp(0x70)},
        {{1, 16, 5, 0, 0x1000, 0}, lp(0x2d)},
        {{1, 16, 5, 0x1000, 0, 0}, lp(0x2e)},
        {{1, 16, 0, 0, 0, 0}, 0},
        {{1, 17, 0, 0, 0, 0}, lp(0x2b)},
        {{1, 16, 0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, osLPRegister(&c.cfg)) << c.cfg.uwGroupNum << "/" << c.cfg.uwMaxUnitNum;
    }
    // Registered but not started: still no group.
    EXPECT_EQ(OS_ERRNO_LP_NOT_INIT, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
    ASSERT_EQ(0u, osLPInit());
    EXPECT_EQ(OS_LP_INIT_PHASE_DONE, g_vulMPatchPubInitPhase);
    EXPECT_EQ(OS_LP_AREA_MAGIC0, m_pstLPAreaHead->usMagic0);
    EXPECT_STREQ("TOOL LP V0.1", m_pstLPAreaHead->acToolVersion);
    EXPECT_EQ(16u, m_pstLPUnitInfo[15].uwUnitNo);
    EXPECT_EQ(OS_LP_STATE_FREE, m_pstLPUnitInfo[15].usState);
    // The area as a dump reader finds it: 60 + 184 x groups + 108 x units + 68 x images,
    // from the group array the crash-dump record publishes.
    const uintptr_t groups = (uintptr_t)m_pstLPGroupInfo;
    EXPECT_EQ((uintptr_t)m_pstLPAreaHead + 60u, groups);
    EXPECT_EQ(groups, (uintptr_t)g_pstCdaInfoAddr->uwPatchArea);
    EXPECT_EQ(groups + 184u, (uintptr_t)m_pstLPUnitInfo);
    EXPECT_EQ(groups + 184u + 108u * 16u, (uintptr_t)m_pstLPImageInfo);
    EXPECT_EQ(groups + 184u + 108u * 16u + 20u, (uintptr_t)m_pucLPVersion);
    char version[8];
    EXPECT_EQ(lp(0x0e), KRX_LPGetVersion(0, version, 7));
    EXPECT_EQ(0u, KRX_LPGetVersion(0, version, 8));
    EXPECT_STREQ("LP V1.0", version);
    // The core-removal hook, where the shell finds it by name.
    const uint32_t hook = sym_addr("g_pfnSysRemoveCpuMask");
    ASSERT_NE(0u, hook);
    EXPECT_EQ(osLPSynRemoveFromCPUMask, *(void (**)(void))(uintptr_t)hook);

    const LPGroupConfig zeroFuncs = {OS_LP_TYPE_DYNAMIC, 1, 0};
    const LPGroupConfig staticType = {OS_LP_TYPE_STATIC, 1, 8};
    const LPGroupConfig noGroups = {OS_LP_TYPE_DYNAMIC, 0, 8};
    EXPECT_EQ(lp(0x42), KRX_LPGroupInfoReg(0, 0, nullptr, &group));
    EXPECT_EQ(lp(0x24), KRX_LPGroupInfoReg(0, 0, &zeroFuncs, &group));
    EXPECT_EQ(lp(0x47), KRX_LPGroupInfoReg(0, 0, &staticType, &group));
    EXPECT_EQ(lp(0x71), KRX_LPGroupInfoReg(0, 0, &noGroups, &group));
    EXPECT_EQ(lp(0x18), KRX_LPSetOverTime(0, 0));
    // The count holds the registrations after the first, as the crash dump shows it.
    ASSERT_EQ(0u, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
    EXPECT_EQ(0u, m_pstLPGroupInfo[0].uwRegCount);
    ASSERT_EQ(0u, KRX_LPGroupInfoReg(0, 0, &gcfg, &group));
    EXPECT_EQ(1u, m_pstLPGroupInfo[0].uwRegCount);
    const LPGroupConfig otherMax = {OS_LP_TYPE_DYNAMIC, 1, 9};
    EXPECT_EQ(lp(0x17), KRX_LPGroupInfoReg(0, 0, &otherMax, &group));
    EXPECT_EQ(0u, KRX_LPSetOverTime(0, 0));
    EXPECT_EQ(15000u, m_pstLPGroupInfo[0].uwTimeOut);
    EXPECT_EQ(lp(0x72), KRX_LPSetOverTime(1, 10));
    EXPECT_EQ(lp(0x72), KRX_LPGetUnitState(1, 1, &state));
    EXPECT_EQ(OS_LP_STATE_BAD_GROUP, state);
    EXPECT_EQ(lp(0x29), KRX_LPUnitStateSaveHookReg(nullptr));
    EXPECT_EQ(lp(0x74), KRX_LPErrReportHookAdd(nullptr));
    EXPECT_EQ(OS_LP_SYN_ERR(0x0f), KRX_LPRegSynMsgSendHook(nullptr));
    EXPECT_EQ(0u, KRX_LPGroupInfoUnReg(0));
    EXPECT_EQ(0u, m_pstLPGroupInfo[0].uwRegCount);
    EXPECT_EQ(OS_LP_GROUP_MAGIC, m_pstLPGroupInfo[0].uwMagic);
    EXPECT_EQ(0u, KRX_LPGroupInfoUnReg(0));
    EXPECT_EQ(0u, m_pstLPGroupInfo[0].uwMagic) << "freed";
    EXPECT_EQ(lp(0x18), KRX_LPGroupInfoUnReg(0));
}

TEST_F(LivePatch, FetchActivateDeactivateRemove)
{
    start();
    add_targets();
    uint8_t original[16];
    memcpy(original, (const void *)lp_target_add, 16);
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(1));
    const LPUnitInfo *u = unit_of(1);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(2u, u->uwFuncNum);

    // New globals enter the table under the group's symbol group and the unit's number.
    SymbolRecord *rec = nullptr;
    const uint8_t groups[1] = {1};
    ASSERT_EQ(0u, osSymFindByNameWithGroupID(g_uwImageId, groups, 1, "lp_new_func", &rec));
    EXPECT_EQ(3u, rec->ucType);
    EXPECT_EQ(1u, rec->ucGroup);
    EXPECT_EQ(u->uwUnitNo, rec->usSeries);
    ASSERT_EQ(0u, osSymFindByNameWithGroupID(g_uwImageId, groups, 1, "lp_patch_counter", &rec));
    EXPECT_EQ(5u, rec->ucType);
    EXPECT_EQ(5, *(int *)(uintptr_t)rec->uwAddr);
    // A replacement adds no symbol: the name keeps the old address.
    EXPECT_EQ((uint32_t)(uintptr_t)lp_target_add, sym_addr("lp_target_add"));
    IntFn newFunc = (IntFn)(uintptr_t)sym_addr("lp_new_func");
    ASSERT_NE(nullptr, newFunc);
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(4, newFunc(2));   // the old function, through its name

    ASSERT_EQ(0u, KRX_LPUnitActive(0, 1));
    EXPECT_EQ(OS_LP_STATE_ACTIVE, state_of(1));
    EXPECT_EQ(1009, g_add(2, 3));
    EXPECT_EQ(240, g_fact(5));
    EXPECT_EQ(1008, newFunc(2));   // the old address, redirected: 3*2 + 1 + 1000, plus 1
    // The jump: an indirect jump through the word at byte 12, which holds the new address.
    const uint8_t *code = (const uint8_t *)lp_target_add;
    uint32_t through = 0;
    uint32_t target = 0;
    memcpy(&through, code + 2, 4);
    memcpy(&target, code + 12, 4);
    EXPECT_EQ(0xff, code[0]);
    EXPECT_EQ(0x25, code[1]);
    EXPECT_EQ((uint32_t)(uintptr_t)lp_target_add + 12u, through);
    EXPECT_EQ(u->pstFunc[0].uwNewAddr, target);
    EXPECT_EQ(lp(0x0a), KRX_LPUnitActive(0, 1));

    ASSERT_EQ(0u, KRX_LPUnitDeactive(0, 1));
    EXPECT_EQ(0, memcmp(original, (const void *)lp_target_add, 16));
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(120, g_fact(5));
    EXPECT_EQ(lp(0x0c), KRX_LPUnitDeactive(0, 1));
    // Inactive: the new factorial recurses into itself, the new function
    // calls the old address (which now runs the old code).
    IntFn newFact = (IntFn)(uintptr_t)u->pstFunc[1].uwNewAddr;
    EXPECT_EQ(240, newFact(5));
    EXPECT_EQ(2 + 1 + 1, newFunc(2));

    const std::vector<SavedState> want = {{1, 2}, {1, 1}, {1, 2}};
    ASSERT_EQ(want.size(), g_saved.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].patch, g_saved[i].patch);
        EXPECT_EQ(want[i].state, g_saved[i].state);
    }
    ASSERT_EQ(0u, KRX_LPUnitActive(0, 1));
    ASSERT_EQ(0u, KRX_LPUnitRemove(0, 1));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(1));
    EXPECT_EQ(0u, sym_addr("lp_new_func"));
    EXPECT_EQ(0u, sym_addr("lp_patch_counter"));
    EXPECT_EQ(0, memcmp(original, (const void *)lp_target_add, 16));
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(lp(0x09), KRX_LPUnitActive(0, 1));
    EXPECT_EQ(lp(0x01), KRX_LPUnitActive(0, 0));
    EXPECT_EQ(lp(0x01), KRX_LPUnitDeactive(0, 10000));
}

TEST_F(LivePatch, MalformedPacketsAreRefusedBeforeAnythingLoads)
{
    start();
    add_targets();
    struct Case {
        const char *file;
        uint32_t shift;
        uint32_t result;
    };
    const Case cases[] = {
        {"patch_a.variants/cut67.bin", 0, lp(0x0e)},
        {"patch_a.dp", 2, lp(0x22)},
        {"patch_a.variants/sp_flag.bin", 0, lp(0x20)},
        {"patch_a.variants/crc.bin", 0, lp(0x21)},
        {"patch_a.variants/version.bin", 0, lp(0x05)},
        {"patch_a.variants/number0.bin", 0, lp(0x01)},
        {"patch_a.variants/number10000.bin", 0, lp(0x01)},
        {"patch_a.variants/offset.bin", 0, lp(0x16)},
        {"patch_a.variants/length.bin", 0, lp(0x16)},
        {"patch_a.variants/wrap.bin", 0, lp(0x16)},
        {"patch_a.variants/exec_type.bin", 0, lp(0x3e)},
        {"patch_a.variants/machine.bin", 0, lp(0x64)},
        {"arm_relocs.dp", 0, lp(0x64)},
    };
    for (const Case &c : cases) {
        if (std::string(c.file) == "arm_relocs.dp" && !LP_ARM) {
            continue;
        }
        EXPECT_EQ(c.result, fetch(c.file, c.shift)) << c.file;
        uint32_t total = 99;
        EXPECT_EQ(0u, KRX_LPGetTotalNum(0, &total));
        EXPECT_EQ(0u, total) << c.file;
        EXPECT_EQ(0u, sym_addr("lp_new_func")) << c.file;
    }
    EXPECT_EQ(lp(0x0d), KRX_LPUnitFetch(0, nullptr, 100));
    uint32_t number = 0;
    Packet good = packet("patch_a.dp");
    EXPECT_EQ(0u, KRX_LPGetUnitNo(good.data(), good.len, &number));
    EXPECT_EQ(1u, number);

    // Bytes 2-3 are not covered, nor what follows the version's terminator;
    // a relocation that reads nothing may sit at the end of its section, and
    // relocations of type NONE may name a code section of size 0 (not loaded).
    for (const char *ok : {"patch_a.variants/bytes23.bin", "patch_a.variants/version_tail.bin",
                           "patch_a.variants/none_at_end.bin", "patch_a.variants/text_empty.bin"}) {
        EXPECT_EQ(0u, fetch(ok)) << ok;
        EXPECT_EQ(lp(0x06), fetch("patch_a.dp")) << ok;
        EXPECT_EQ(0u, KRX_LPUnitRemove(0, 1)) << ok;
    }
    // A relocation that writes (32-bit absolute) into that empty section is refused.
    std::vector<uint8_t> bytes = read_file("patch_a.variants/text_empty.bin");
    uint8_t *obj = bytes.data() + 68;
    auto u32 = [](const uint8_t *q) {
        uint32_t v;
        memcpy(&v, q, 4);
        return v;
    };
    const uint32_t shoff = u32(obj + 32);
    const uint16_t shentsize = (uint16_t)(obj[46] | obj[47] << 8);
    const uint16_t shnum = (uint16_t)(obj[48] | obj[49] << 8);
    bool changed = false;
    for (uint32_t i = 0; i < shnum && !changed; i++) {
        const uint8_t *h = obj + shoff + i * shentsize;
        const uint8_t *target = obj + shoff + u32(h + 28) * shentsize;
        if (u32(h + 4) == 9 && u32(h + 20) != 0 && u32(target + 20) == 0) {
            obj[u32(h + 16) + 4] = 1;
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    EXPECT_EQ(lp(0x4e), fetch_bytes(bytes));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(1));
    EXPECT_EQ(0u, sym_addr("lp_new_func"));
}

// The loader needs in the object what it reads there: the section headers,
// the allocated sections it copies, the symbol table and the relocations it
// applies. The identification bytes (magic, class) are not looked at, a
// section it never reads may point anywhere, and a bad alignment is one more
// failure to read the section headers.
TEST_F(LivePatch, LoaderChecksOnlyWhatItReads)
{
    start();
    add_targets();
    const uint32_t OBJ = 68;   // the object follows the packet header
    const std::vector<uint8_t> good = read_file("patch_a.dp");
    auto u32 = [](const uint8_t *q) {
        uint32_t v;
        memcpy(&v, q, 4);
        return v;
    };
    auto put32 = [](uint8_t *q, uint32_t v) { memcpy(q, &v, 4); };
    const uint32_t objLen = (uint32_t)good.size() - OBJ;
    const uint32_t shoff = u32(&good[OBJ + 32]);
    const uint16_t shnum = (uint16_t)(good[OBJ + 48] | good[OBJ + 49] << 8);
    // Offset of the header of the first section of that type whose allocate flag is as asked.
    auto header_of = [&](uint32_t type, bool alloc) -> uint32_t {
        for (uint32_t i = 1; i < shnum; i++) {
            const uint32_t h = OBJ + shoff + 40u * i;
            if (u32(&good[h + 4]) == type && ((u32(&good[h + 8]) & 2u) != 0) == alloc) {
                return h;
            }
        }
        return 0;
    };
    const uint32_t unused = header_of(1, false);   // contents nobody loads (.comment, a note)
    const uint32_t symtab = header_of(2, false);
    ASSERT_NE(0u, unused);
    ASSERT_NE(0u, symtab);
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> change;
        uint32_t result;
    };
    const Case cases[] = {
        {"no ELF magic", [&](std::vector<uint8_t> &b) { memset(&b[OBJ], 0, 4); }, 0},
        {"class byte 2", [&](std::vector<uint8_t> &b) { b[OBJ + 4] = 2; }, 0},
        {"unread section past the end",
         [&](std::vector<uint8_t> &b) {
             put32(&b[unused + 16], 0xfffffff0u);
             put32(&b[unused + 20], 0x100u);
         },
         0},
        {"alignment 3", [&](std::vector<uint8_t> &b) { put32(&b[unused + 32], 3u); }, lp(0x4e)},
        {"symbol table past the end", [&](std::vector<uint8_t> &b) { put32(&b[symtab + 16], objLen); }, lp(0x4e)},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        EXPECT_EQ(c.result, fetch_bytes(bytes)) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(1)) << c.what;
            EXPECT_EQ(0u, KRX_LPUnitRemove(0, 1)) << c.what;
        } else {
            EXPECT_EQ(OS_LP_STATE_FREE, state_of(1)) << c.what;
            EXPECT_EQ(0u, sym_addr("lp_new_func")) << c.what;
        }
    }
}

TEST_F(LivePatch, LoaderFailuresLeaveNoSymbolAndAFreeUnit)
{
    start();
    add_targets();
    add_symbol("lp_existing_var", (uint32_t)(uintptr_t)&lp_existing_var, 5, 4);
    static uint8_t small[8];
    add_symbol("lp_small_target", (uint32_t)(uintptr_t)small, 3, 8);
    // A variable big enough for the redirection is still no function to replace.
    add_symbol("lp_existing_table", (uint32_t)(uintptr_t)lp_existing_table, 5, sizeof(lp_existing_table));
    struct Case {
        const char *file;
        uint32_t patch;
        uint32_t result;
        const char *gone;
    };
    const Case cases[] = {
        {"patch_undef.dp", 4, E_NOT_FOUND, "lp_undef_user"},
        {"patch_var.dp", 5, lp(0x45), "lp_existing_var_x"},
        {"patch_small.dp", 6, lp(0x5c), "lp_small_target_x"},
        {"patch_fn_var.dp", 8, lp(0x45), "lp_existing_table_x"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, fetch(c.file)) << c.file;
        EXPECT_EQ(OS_LP_STATE_FREE, state_of(c.patch)) << c.file;
        EXPECT_EQ(0u, sym_addr(c.gone)) << c.file;
        EXPECT_EQ(nullptr, unit_of(c.patch)) << c.file;
    }
    EXPECT_EQ(1, lp_existing_var);
}

// The group's maximum comes from its caller: a unit's records for a maximum
// whose byte count passes 32 bits cannot be had, and the fetch says so
// instead of loading into an array shorter than the records it writes.
TEST_F(LivePatch, PatchFunctionArrayBeyondFourGigabytesIsOutOfMemory)
{
    const uint32_t maxFuncs = 0x04924925u;   // x 56 bytes = 2^32 + 24
    start(16, 0, nullptr, 0, maxFuncs);
    add_targets();
    EXPECT_EQ(lp(0x0f), fetch("patch_a.dp"));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(1));
    EXPECT_EQ(nullptr, unit_of(1));
    EXPECT_EQ(0u, sym_addr("lp_new_func"));
    uint32_t unitNo = 0;
    EXPECT_EQ(lp(0x0f), osLPUnitSecAlloc(0, 2, OS_LP_KIND_DP, &unitNo));
    // A dynamic library has no patch-function records.
    ASSERT_EQ(0u, osLPUnitSecAlloc(0, 3, OS_LP_KIND_DL, &unitNo));
    osLPUnitSecRollBack(0, unitNo);
}

TEST_F(LivePatch, DependenciesOrderActivationDeactivationAndRemoval)
{
    start();
    add_targets();
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    ASSERT_EQ(0u, fetch("patch_b.dp"));   // calls patch 1's new function
    ASSERT_EQ(0u, fetch("patch_c.dp"));   // replaces what patch 1 replaces
    uint32_t pairs[8] = {};
    uint32_t n = 0;
    ASSERT_EQ(0u, KRX_LPUnitDependedLinkGet(0, 1, 4, pairs, &n));
    ASSERT_EQ(3u, n);
    EXPECT_EQ(3u, pairs[1]);
    EXPECT_EQ(2u, pairs[3]);
    EXPECT_EQ(1u, pairs[5]);
    EXPECT_EQ(lp(0x7e), KRX_LPUnitDependedLinkGet(0, 1, 2, pairs, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(lp(0x7d), KRX_LPUnitDependedLinkGet(0, 1, 0, pairs, &n));

    g_saved.clear();
    ASSERT_EQ(0u, KRX_LPUnitActive(0, 2));   // activates patch 1 first
    ASSERT_EQ(2u, g_saved.size());
    EXPECT_EQ(1u, g_saved[0].patch);
    EXPECT_EQ(2u, g_saved[1].patch);
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(3));
    uint32_t last = 0;
    EXPECT_EQ(0u, KRX_LPGetLastUnitNo(0, OS_LP_STATE_ACTIVE, &last));
    EXPECT_EQ(2u, last);
    uint32_t active = 0;
    EXPECT_EQ(0u, KRX_LPGetNumByState(0, OS_LP_STATE_ACTIVE, &active));
    EXPECT_EQ(2u, active);
    EXPECT_EQ(lp(0x39), KRX_LPGetNumByState(0, 3, &active));

    g_saved.clear();
    ASSERT_EQ(0u, KRX_LPUnitDeactive(0, 1));   // its active dependent goes first
    ASSERT_EQ(2u, g_saved.size());
    EXPECT_EQ(2u, g_saved[0].patch);
    EXPECT_EQ(1u, g_saved[1].patch);

    ASSERT_EQ(0u, KRX_LPUnitActive(0, 3));
    EXPECT_EQ(-1, g_add(2, 3));   // the newest replacement wins
    g_saved.clear();
    ASSERT_EQ(0u, KRX_LPUnitRemove(0, 1));   // takes its dependents with it, newest first
    // Activating 3 activated 1 too: the active ones are switched off before they go.
    const std::vector<SavedState> want = {{3, 2}, {3, 3}, {2, 3}, {1, 2}, {1, 3}};
    ASSERT_EQ(want.size(), g_saved.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].patch, g_saved[i].patch) << i;
        EXPECT_EQ(want[i].state, g_saved[i].state) << i;
    }
    EXPECT_EQ(5, g_add(2, 3));
    for (const char *name : {"lp_new_func", "lp_second_func", "lp_patch_counter"}) {
        EXPECT_EQ(0u, sym_addr(name)) << name;
    }
    uint32_t total = 99;
    EXPECT_EQ(0u, KRX_LPGetTotalNum(0, &total));
    EXPECT_EQ(0u, total);
}

// A failed step of a dependency walk is reported with the walk's name, the
// kernel's line word, the code, and the group and patch number asked for.
struct ErrReport {
    std::string what;
    uint32_t line;
    uint32_t code;
    uint32_t group;
    uintptr_t patchNo;
};
std::vector<ErrReport> g_reports;

TEST_F(LivePatch, DependencyWalkFailuresReportTheGroupAndThePatchNumber)
{
    start();
    add_targets();
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    ASSERT_EQ(0u, fetch("patch_b.dp"));   // depends on patch 1
    g_reports.clear();
    ASSERT_EQ(0u, KRX_ErrRegHook([](const char *f, uint32_t l, uint32_t c, uint32_t n, void *p) {
        g_reports.push_back({f != nullptr ? f : "", l, c, n, (uintptr_t)p});
    }));
    struct Case {
        const char *what;
        std::function<uint32_t()> run;
        uint32_t failingSave;
        uintptr_t patchNo;
    };
    const Case cases[] = {
        {"Active", [] { return KRX_LPUnitActive(0, 2); }, OS_LP_STATE_ACTIVE, 2},
        {"", [] { return KRX_LPUnitActive(0, 2); }, 0, 0},
        {"Deactive", [] { return KRX_LPUnitDeactive(0, 1); }, OS_LP_STATE_INACTIVE, 1},
        {"Remove", [] { return KRX_LPUnitRemove(0, 1); }, OS_LP_STATE_FREE, 1},
    };
    for (const Case &c : cases) {
        g_reports.clear();
        g_save_fails_for = c.failingSave;
        EXPECT_EQ(c.failingSave != 0 ? SAVE_FAILED : 0u, c.run()) << c.what;
        std::vector<ErrReport> walk;
        for (const ErrReport &r : g_reports)
            if (r.what == "Active" || r.what == "Deactive" || r.what == "Remove")
                walk.push_back(r);
        if (c.failingSave == 0) {
            EXPECT_TRUE(walk.empty());
            continue;
        }
        ASSERT_EQ(1u, walk.size()) << c.what;
        EXPECT_EQ(c.what, walk[0].what);
        EXPECT_EQ(0xa1b2c3f8u, walk[0].line) << c.what;
        EXPECT_EQ(SAVE_FAILED, walk[0].code) << c.what;
        EXPECT_EQ(0u, walk[0].group) << c.what;
        EXPECT_EQ(c.patchNo, walk[0].patchNo) << c.what;
    }
    g_save_fails_for = 0;
    EXPECT_EQ(0u, KRX_ErrRegHook(nullptr));
}

TEST_F(LivePatch, FetchSeriesIsRenumberedWhenTheCounterRunsOut)
{
    start();
    add_targets();
    m_uwFetchSeries = 0xfffffffdu;
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    EXPECT_EQ(0xfffffffdu, unit_of(1)->uwSeries);
    ASSERT_EQ(0u, fetch("patch_b.dp"));
    EXPECT_EQ(0u, unit_of(1)->uwSeries);
    EXPECT_EQ(1u, unit_of(2)->uwSeries);
    ASSERT_EQ(0u, fetch("patch_c.dp"));
    EXPECT_EQ(2u, unit_of(3)->uwSeries);
    uint32_t last = 0;
    EXPECT_EQ(0u, KRX_LPGetLastUnitNo(0, OS_LP_STATE_INACTIVE, &last));
    EXPECT_EQ(3u, last);
}

TEST_F(LivePatch, FullerGroupConfigurationChecks)
{
    LPGroupRegInfo ok = {};
    EXPECT_EQ(OS_ERRNO_LP_NOT_INIT, osGroupInfoRegCheck(&ok));
    start();
    static const LPStaticArea sp[1] = {{0, 0x1000, 0x800, 0x2000, 0x800, 0x3000, 0x800}};
    static const LPDynArea dyn[1] = {{"DP_AREA", 0x8000, 0x800}};
    ok = {0, OS_LP_TYPE_DYNAMIC, 0, 0, 0, 1, 1, 8, 0, nullptr, 1, dyn};
    struct Case {
        const char *what;
        std::function<void(LPGroupRegInfo &)> change;
        uint32_t result;
    };
    const Case cases[] = {
        {"as given", [](LPGroupRegInfo &) {}, 0},
        {"option bit 0", [](LPGroupRegInfo &c) { c.uwFlags = 1; }, 0},
        {"image out of range", [](LPGroupRegInfo &c) { c.uwImageNo = 1; }, lp(0x2a)},
        {"dynamic without areas", [](LPGroupRegInfo &c) { c.uwDynAreaNum = 0; }, lp(0x30)},
        {"static without areas", [](LPGroupRegInfo &c) { c.usType = OS_LP_TYPE_STATIC; }, lp(0x30)},
        {"core count 0", [](LPGroupRegInfo &c) { c.uwCoreNum = 0; }, lp(0x3a)},
        {"more cores than the count", [](LPGroupRegInfo &c) { c.uwCoreMask = 3; }, lp(0x3a)},
        {"core mask 0", [](LPGroupRegInfo &c) { c.uwCoreMask = 0; }, lp(0x49)},
        {"no patch type", [](LPGroupRegInfo &c) { c.usType = 0; }, lp(0x4a)},
        {"unknown option bits", [](LPGroupRegInfo &c) { c.uwFlags = 2; }, lp(0x89)},
    };
    for (const Case &c : cases) {
        LPGroupRegInfo cfg = ok;
        c.change(cfg);
        EXPECT_EQ(c.result, osGroupInfoRegCheck(&cfg)) << c.what;
    }
    EXPECT_EQ(lp(0x42), osGroupInfoRegCheck(nullptr));

    // A repeated registration must match the registered group, areas and names included.
    LPGroupInfo *g = &m_pstLPGroupInfo[0];
    g->usType = OS_LP_TYPE_DYNAMIC | OS_LP_TYPE_STATIC;
    g->uwStaticAreaNum = 1;
    g->uwStaticArea = (uint32_t)(uintptr_t)sp;
    g->uwDynAreaNum = 1;
    g->uwDynArea = (uint32_t)(uintptr_t)dyn;
    LPGroupRegInfo same = {0, (uint16_t)g->usType, 0, 0, 0, 1, 1, 8, 1, sp, 1, dyn};
    EXPECT_EQ(0u, osLPInfoRepeatRegCheck(0, &same));
    EXPECT_EQ(0u, osLPDLDPInfoRepeatRegCheck(0, &same));
    LPStaticArea otherSp = sp[0];
    otherSp.uwPrivLen = 0x1000;
    LPDynArea renamed = dyn[0];
    renamed.acName[0] = 'X';
    LPDynArea moved = dyn[0];
    moved.uwAddr += 0x800;
    const Case repeats[] = {
        {"maximum functions", [](LPGroupRegInfo &c) { c.uwMaxFuncNum = 9; }, lp(0x17)},
        {"key", [](LPGroupRegInfo &c) { c.uwKey = 1; }, lp(0x17)},
        {"static area", [&](LPGroupRegInfo &c) { c.pstStaticArea = &otherSp; }, lp(0x17)},
        {"dynamic area name", [&](LPGroupRegInfo &c) { c.pstDynArea = &renamed; }, lp(0x17)},
        {"dynamic area address", [&](LPGroupRegInfo &c) { c.pstDynArea = &moved; }, lp(0x17)},
        {"dynamic area count", [](LPGroupRegInfo &c) { c.uwDynAreaNum = 0; }, lp(0x17)},
    };
    for (const Case &c : repeats) {
        LPGroupRegInfo cfg = same;
        c.change(cfg);
        EXPECT_EQ(c.result, osLPInfoRepeatRegCheck(0, &cfg)) << c.what;
    }
    LPGroupRegInfo cfg = same;
    cfg.pstDynArea = &renamed;
    EXPECT_EQ(lp(0x17), osLPDLDPInfoRepeatRegCheck(0, &cfg));
    g->uwStaticAreaNum = 0;
    g->uwDynAreaNum = 0;
}

// Flags 1: every range must end at or below 0x40000000, its end computed
// without wrapping in 32 bits.
TEST(LivePatchAreaChecks, RangesEndBelowOneGigabyteWithoutWrapping)
{
    struct Case {
        const char *what;
        LPStaticArea area;
        uint32_t result;
    };
    const Case cases[] = {
        {"within", {1, 0x1000, 0x800, 0x2000, 0x800, 0x3000, 0x800}, 0},
        {"code ends at the limit", {1, 0x3ffff800, 0x800, 0x2000, 0x800, 0x3000, 0x800}, 0},
        {"code past the limit", {1, 0x3ffff800, 0x1000, 0x2000, 0x800, 0x3000, 0x800}, lp(0x2f)},
        {"code length wrapping", {1, 0x3ffff800, 0xfffff800, 0x2000, 0x800, 0x3000, 0x800}, lp(0x2f)},
        {"shared length wrapping", {1, 0x1000, 0x800, 0x3ffff800, 0xfffff800, 0x3000, 0x800}, lp(0x2f)},
        {"private length wrapping", {1, 0x1000, 0x800, 0x2000, 0x800, 0x3ffff800, 0xfffff800}, lp(0x2f)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, osLPSPAreaFlagCheck(&c.area)) << c.what;
    }
}

// ---- a group that spans a second core ---------------------------------------------------------

// The second core, played from the leader's time source: each reading of the
// cycle counter lets it take one step on the record, as KRX_MCSynProcess
// would: acknowledge the start, do its work and acknowledge it, and
// acknowledge the end phase when the operation has one.
struct SecondCore {
    uint32_t seq = 0;
    bool start = false, work = false, end = false;
    bool hasEnd = true;
    uint64_t cycles = 0;
    std::vector<uint32_t> phases;   // the lead phases seen, in order, once each
} g_core1;

uint64_t second_core_clock()
{
    LPSynRecord *r = &m_pstLPGroupInfo[0].stSyn.astRecord[0];
    if (r->uwState == OS_LP_SYN_RUNNING) {
        if (r->uwSequence != g_core1.seq) {
            g_core1.seq = r->uwSequence;
            g_core1.start = g_core1.work = g_core1.end = false;
        }
        if (g_core1.phases.empty() || g_core1.phases.back() != r->uwLeadPhase) {
            g_core1.phases.push_back(r->uwLeadPhase);
        }
        if (r->uwLeadPhase == OS_LP_PHASE_START && !g_core1.start) {
            g_core1.start = true;
            r->uwAckCount++;
        } else if (r->uwLeadPhase == OS_LP_PHASE_WORK && !g_core1.work) {
            g_core1.work = true;
            r->uwAckCount++;
        } else if (r->uwLeadPhase == OS_LP_PHASE_END && !g_core1.end && g_core1.hasEnd) {
            g_core1.end = true;
            r->uwAckCount++;
        }
    }
    g_core1.cycles += g_uwSystemClock / 1000u;   // a millisecond per reading
    return g_core1.cycles;
}

uint32_t g_start_messages = 0;
uint32_t send_start(uint32_t, uint32_t mask)
{
    EXPECT_EQ(2u, mask);
    g_start_messages++;
    return 0;
}

class LivePatchTwoCores : public LivePatch {
protected:
    void SetUp() override
    {
        LivePatch::SetUp();
        start();
        add_targets();
        m_pstLPGroupInfo[0].uwCoreMask = 3;
        m_pstLPImageInfo[0].uwCoreMask |= 2;
        ASSERT_EQ(0u, KRX_LPRegSynMsgSendHook(send_start));
        ASSERT_EQ(0u, KRX_LPSetOverTime(0, 20));
        g_core1 = SecondCore();
        g_start_messages = 0;
        savedClock_ = g_pfnSysTimeHook;
        g_pfnSysTimeHook = second_core_clock;
    }
    void TearDown() override
    {
        g_pfnSysTimeHook = savedClock_;
        LivePatch::TearDown();
    }
    SysTimeHookFunc savedClock_ = nullptr;
};

TEST_F(LivePatchTwoCores, CacheOnlyOperationEndsWithoutAnEndPhase)
{
    // The fetch invalidates the new unit's memory on both cores: the second
    // core returns after its work, so there is no end phase to wait for.
    g_core1.hasEnd = false;
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    EXPECT_EQ(1u, g_start_messages);
    const std::vector<uint32_t> startWork = {OS_LP_PHASE_START, OS_LP_PHASE_WORK};
    EXPECT_EQ(startWork, g_core1.phases);
    const LPSynRecord &r = m_pstLPGroupInfo[0].stSyn.astRecord[0];
    EXPECT_EQ(OS_LP_SYN_IDLE, r.uwState);
    EXPECT_EQ(0xffffffffu, r.uwLeader);
    EXPECT_EQ(0u, r.uwFailure);

    // Redirection has an end phase, which the second core acknowledges.
    g_core1 = SecondCore();
    ASSERT_EQ(0u, KRX_LPUnitActive(0, 1));
    const std::vector<uint32_t> all = {OS_LP_PHASE_START, OS_LP_PHASE_WORK, OS_LP_PHASE_END};
    EXPECT_EQ(all, g_core1.phases);
    EXPECT_EQ(1009, g_add(2, 3));
    ASSERT_EQ(0u, KRX_LPUnitDeactive(0, 1));
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(3u, g_start_messages);

    // A second core that never acknowledges the work fails the operation after the time-out.
    g_core1 = SecondCore();
    g_core1.hasEnd = false;
    g_core1.work = true;   // taken as done: no acknowledgement comes
    g_core1.seq = r.uwSequence + 1u;
    g_core1.start = false;
    EXPECT_EQ(OS_LP_SYN_ERR(0x09), fetch("patch_b.dp"));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(2));
    EXPECT_EQ(OS_LP_SYN_IDLE, r.uwState);
}

// The follower's side, run on "core 1" with the record as a leader leaves it.
class LivePatchFollower : public LivePatch {
protected:
    void SetUp() override
    {
        LivePatch::SetUp();
        start();
        add_targets();
        ASSERT_EQ(0u, fetch("patch_a.dp"));
        m_pstLPGroupInfo[0].uwCoreMask = 3;
        m_pstLPImageInfo[0].uwCoreMask |= 2;
        LPSynRecord *r = &m_pstLPGroupInfo[0].stSyn.astRecord[0];
        r->uwState = OS_LP_SYN_RUNNING;
        r->uwLeader = 0;
        r->uwJoinMask = 2;
        r->uwJoinNum = 1;
        r->uwSequence = 7;
        r->uwLeadPhase = OS_LP_PHASE_WORK;
        r->uwAckCount = 0;
        r->uwArgsAddr = (uint32_t)(uintptr_t)&args_;
        args_.uwUnit = unit_of(1)->uwUnitNo;
    }
    uint32_t follow()
    {
        uint8_t core = g_ucLocalCoreID;
        g_ucLocalCoreID = 1;
        uint32_t ret = KRX_MCSynProcess(0);
        g_ucLocalCoreID = core;
        return ret;
    }
    static LPSynRecord *rec() { return &m_pstLPGroupInfo[0].stSyn.astRecord[0]; }
    LPSynArgs args_ = {OS_LP_OP_CACHE, 0, 0, nullptr};
};

// A leader that restarts the record while this core works on the old round
// (leaving the new round in the phase given), or ends it (no phase).
uint32_t g_restart_phase = OS_LP_PHASE_END;
uint32_t restart_round()
{
    LPSynRecord *r = &m_pstLPGroupInfo[0].stSyn.astRecord[0];
    r->uwSequence++;
    r->uwLeadPhase = g_restart_phase;
    return 0;
}

TEST_F(LivePatchFollower, CacheOnlyReturnsAfterItsWorkAndANewRoundIsNotAcknowledged)
{
    EXPECT_EQ(0u, follow());
    EXPECT_EQ(2u, rec()->uwAckCount);   // start and work
    EXPECT_EQ(2u, m_pstLPGroupInfo[0].stSyn.uwArrivedMask);

    // A round restarted during the work is not acknowledged, and the
    // follower ends with its function's result.
    for (uint32_t left : {OS_LP_PHASE_END, OS_LP_PHASE_NONE}) {
        rec()->uwAckCount = 0;
        rec()->uwLeadPhase = OS_LP_PHASE_WORK;
        m_pstLPGroupInfo[0].stSyn.uwArrivedMask = 0;
        g_restart_phase = left;
        args_ = {OS_LP_OP_CALL, 0, args_.uwUnit, restart_round};
        EXPECT_EQ(0u, follow()) << std::hex << left;
        EXPECT_EQ(1u, rec()->uwAckCount) << std::hex << left;   // the start only
    }

    struct Case {
        const char *what;
        std::function<void()> set;
        uint32_t result;
    };
    const Case cases[] = {
        {"record index beyond the count", [] { m_pstLPGroupInfo[0].stSyn.uwCurRecord = 1; }, OS_LP_SYN_ERR(0x15)},
        {"core not in the group", [] { m_pstLPGroupInfo[0].uwCoreMask = 1; }, OS_LP_SYN_ERR(0x17)},
        {"record not synchronising", [] { rec()->uwState = OS_LP_SYN_IDLE; }, OS_LP_SYN_ERR(0x16)},
        {"core not taking part", [] { rec()->uwJoinMask = 4; }, OS_LP_SYN_ERR(0x17)},
    };
    for (const Case &c : cases) {
        m_pstLPGroupInfo[0].stSyn.uwCurRecord = 0;
        m_pstLPGroupInfo[0].uwCoreMask = 3;
        rec()->uwState = OS_LP_SYN_RUNNING;
        rec()->uwJoinMask = 2;
        c.set();
        EXPECT_EQ(c.result, follow()) << c.what;
    }
    m_pstLPGroupInfo[0].stSyn.uwCurRecord = 0;
    rec()->uwState = OS_LP_SYN_IDLE;
}

// Replacement and rollback on the follower: it writes what the leader's
// argument block lists (the redirection image or the saved code of each
// record) and leaves the records to the leader. patch_a replaces lp_target_add.
class LivePatchFollowerWrites : public LivePatchFollower {
protected:
    void SetUp() override
    {
        LivePatchFollower::SetUp();
        // The leader's own write, done on this core alone.
        m_pstLPGroupInfo[0].uwCoreMask = 1;
        ASSERT_EQ(0u, KRX_LPUnitActive(0, 1));
        m_pstLPGroupInfo[0].uwCoreMask = 3;
        rec_ = &const_cast<LPUnitInfo *>(unit_of(1))->pstFunc[0];
        ASSERT_EQ((uint32_t)(uintptr_t)lp_target_add, rec_->uwOldAddr);
        memcpy(saved_, rec_->aucSaved, sizeof(saved_));
        // The leader lists the record with its redirection image.
        memcpy(rec_->aucRedirect, (const void *)(uintptr_t)rec_->uwOldAddr, sizeof(rec_->aucRedirect));
        pair_ = {OS_LP_SYN_WRITE_REDIRECT, rec_};
        args_ = {OS_LP_OP_REPLACE, 0, args_.uwUnit, nullptr, 1, &pair_};
    }
    // One round on "core 1". No leader runs here to end the work phase: it
    // is taken as having given up (failure flagged), so the follower returns
    // right after its work.
    uint32_t follow_work()
    {
        rec()->uwLeadPhase = OS_LP_PHASE_WORK;
        rec()->uwFailure = 1;
        uint32_t ret = follow();
        rec()->uwFailure = 0;
        return ret;
    }
    void TearDown() override
    {
        m_pstLPGroupInfo[0].uwCoreMask = 1;
        LivePatchFollower::TearDown();
    }
    // The 16 bytes at the old address, as written by `bytes`.
    void write_old(const uint8_t *bytes)
    {
        uint32_t dacr = osMmuDacrGet();
        osMmuDacrSet(3);
        memcpy((void *)(uintptr_t)rec_->uwOldAddr, bytes, 16);
        osMmuDacrSet(dacr);
        (void)KRX_CacheUpdate(rec_->uwOldAddr, 16, 1);
    }
    LPPatchFuncInfo *rec_ = nullptr;
    LPSynPair pair_ = {};
    uint8_t saved_[16] = {};
};

TEST_F(LivePatchFollowerWrites, AfterTheLeaderTheFollowerStillWritesItsCopy)
{
    // This core's view of the function still holds the old code.
    write_old(saved_);
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(OS_LP_SYN_ERR(0x19), follow_work());
    EXPECT_EQ(1009, g_add(2, 3)) << "the redirection is written on this core too";
    EXPECT_EQ(0, memcmp(saved_, rec_->aucSaved, 16));

    // Rolling back writes the saved code.
    pair_ = {OS_LP_SYN_WRITE_RESTORE, rec_};
    args_.usOp = OS_LP_OP_ROLLBACK;
    EXPECT_EQ(OS_LP_SYN_ERR(0x19), follow_work());
    EXPECT_EQ(5, g_add(2, 3));
    EXPECT_EQ(1u, rec_->uwActive) << "the leader owns the record's flag";
}

TEST_F(LivePatchFollowerWrites, BetweenTheLeadersWriteAndItsFlagNothingIsSavedOverTheOldCode)
{
    rec_->uwActive = 0;   // the leader has written, not yet set the flag
    EXPECT_EQ(OS_LP_SYN_ERR(0x19), follow_work());
    EXPECT_EQ(0, memcmp(saved_, rec_->aucSaved, 16)) << "the saved code is still the old code";
    EXPECT_EQ(0u, rec_->uwActive);
    rec_->uwActive = 1;   // the leader finishes
    m_pstLPGroupInfo[0].uwCoreMask = 1;
    ASSERT_EQ(0u, KRX_LPUnitDeactive(0, 1));
    EXPECT_EQ(5, g_add(2, 3)) << "deactivation puts the old code back";
}

alignas(64) uint8_t g_lp_partition[0x20000];

// Renumbering the fetch series takes no memory: with the patch partition
// used up, the fetch that runs the counter out still succeeds and every
// loaded patch keeps its place in the load order.
TEST_F(LivePatch, SeriesCompactionNeedsNoMemory)
{
    const uint32_t pt = g_uwMemPtNum - 1u;   // the last partition, which nothing else creates
    start(16, pt, g_lp_partition, sizeof(g_lp_partition));
    add_targets();
    ASSERT_EQ(0u, fetch("patch_a.dp"));
    ASSERT_EQ(0u, fetch("patch_b.dp"));
    osLPUnit(1)->uwSeries = 7;
    osLPUnit(2)->uwSeries = 3;   // as if loaded before patch_a
    uint32_t unitNo = 0;
    ASSERT_EQ(0u, osLPUnitSecAlloc(0, 50, OS_LP_KIND_DP, &unitNo));
    m_uwFetchSeries = 0xfffffffeu;
    // Take every block the patch partition has left.
    std::vector<void *> held;
    for (void *p; (p = KRX_MemAlloc(OS_MID_LP, pt, 16)) != nullptr;) {
        held.push_back(p);
    }
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(0u, osLPUpdateToDeactive(0, unitNo, OS_LP_KIND_DP));
    EXPECT_EQ(1u, unit_of(1)->uwSeries);
    EXPECT_EQ(0u, unit_of(2)->uwSeries);
    EXPECT_EQ(2u, osLPUnit(unitNo)->uwSeries);
    EXPECT_EQ(3u, m_uwFetchSeries);
    for (void *p : held) {
        ASSERT_EQ(0u, KRX_MemFree(OS_MID_LP, p));
    }
}

}  // namespace

namespace {

// ---- static patch containers (by name only: the group is turned static by hand) ----------

struct SpPatch {
    uint32_t unit;
    const char *name;
    uint32_t code;
    uint32_t codeLen;
    uint32_t share;
    uint32_t shareLen;
    uint32_t priv;
    uint32_t privLen;
    std::vector<uint32_t> deps = {};   // patch numbers it depends on
};

// A container of static patches: header, records, then the patch table.
std::vector<uint8_t> sp_container(const std::vector<SpPatch> &patches)
{
    std::vector<uint8_t> pkt(80, 0);
    memcpy(&pkt[8], "LP V1.0", 7);
    std::vector<uint32_t> offsets;
    for (const SpPatch &p : patches) {
        size_t off = pkt.size();
        offsets.push_back((uint32_t)off);
        const uint32_t images = p.codeLen + p.shareLen + p.privLen;
        const uint32_t depBytes = 4 * (uint32_t)p.deps.size();
        std::vector<uint8_t> rec(140 + 4 + depBytes + images + 28, 0);
        memcpy(rec.data() + 4, "SP", 2);
        memcpy(rec.data() + 6, p.name, 6);
        put32(rec, 16, p.unit);
        memcpy(rec.data() + 20, "LP V1.0", 7);
        put32(rec, 116, 1);
        put32(rec, 120, 140 + 4 + depBytes + images);
        put32(rec, 124, 0);
        put32(rec, 128, 0);
        put32(rec, 140, (uint32_t)p.deps.size());
        for (size_t i = 0; i < p.deps.size(); i++) {
            put32(rec, 144 + 4 * i, p.deps[i]);
        }
        for (uint32_t i = 0; i < images; i++) {
            rec[144 + depBytes + i] = (uint8_t)(p.unit * 16 + i);
        }
        const uint32_t area[7] = {0, p.code, p.codeLen, p.share, p.shareLen, p.priv, p.privLen};
        memcpy(rec.data() + 140 + 4 + depBytes + images, area, sizeof(area));
        pkt.insert(pkt.end(), rec.begin(), rec.end());
    }
    size_t table = pkt.size();
    pkt.resize(table + 20 * patches.size(), 0);
    for (size_t i = 0; i < patches.size(); i++) {
        put32(pkt, table + 20 * i + 4, offsets[i]);
    }
    put32(pkt, 56, (uint32_t)patches.size());
    put32(pkt, 60, (uint32_t)table);
    put32(pkt, 64, (uint32_t)patches.size());
    // Each record's CRC: from its byte 140 over the length its header gives
    // (images, functions, dependencies and area records; the dependency count
    // word is not counted), then its bytes 14 to 139.
    for (size_t i = 0; i < offsets.size(); i++) {
        const uint32_t off = offsets[i];
        const SpPatch &p = patches[i];
        const size_t need = p.codeLen + p.shareLen + p.privLen + 4 * p.deps.size() + 28;
        uint16_t c = crc16(&pkt[off + 140], need);
        c = crc16(&pkt[off + 14], 126, c);
        memcpy(&pkt[off + 12], &c, 2);
    }
    uint16_t c = crc16(&pkt[table], 20 * patches.size());
    c = crc16(&pkt[6], 74, c);
    memcpy(&pkt[4], &c, 2);
    return pkt;
}

alignas(64) uint8_t g_sp_code[64];
alignas(64) uint8_t g_sp_share[32];
alignas(64) uint8_t g_sp_priv[32];

TEST_F(LivePatch, StaticPatchContainersLoadIntoTheirArea)
{
    start();
    LPStaticArea area = {0, (uint32_t)(uintptr_t)g_sp_code, 64, (uint32_t)(uintptr_t)g_sp_share, 32,
                         (uint32_t)(uintptr_t)g_sp_priv, 32};
    m_pstLPGroupInfo[0].usType |= OS_LP_TYPE_STATIC;
    m_pstLPGroupInfo[0].uwStaticAreaNum = 1;
    m_pstLPGroupInfo[0].uwStaticArea = (uint32_t)(uintptr_t)&area;
    const uint32_t code = area.uwCodeAddr;
    const uint32_t share = area.uwShareAddr;
    const uint32_t priv = area.uwPrivAddr;
    const std::vector<SpPatch> two = {{1, "SP0001", code, 16, share, 8, priv, 8},
                                      {2, "SP0002", code + 16, 16, share + 8, 8, priv + 8, 8}};

    struct Case {
        const char *what;
        std::vector<SpPatch> patches;
        uint32_t result;
    };
    const Case refused[] = {
        {"name", {{1, "SPx001", code, 16, share, 8, priv, 8}}, lp(0x04)},
        {"code not at the area's start", {{1, "SP0001", code + 4, 16, share, 8, priv, 8}}, lp(0x07)},
        {"shared data elsewhere", {{1, "SP0001", code, 16, share + 4, 8, priv, 8}}, lp(0x08)},
        {"code beyond the area", {{1, "SP0001", code, 80, share, 8, priv, 8}}, lp(0x12)},
        {"units not consecutive", {{2, "SP0002", code, 16, share, 8, priv, 8}}, lp(0x76)},
    };
    for (const Case &c : refused) {
        std::vector<uint8_t> pkt = sp_container(c.patches);
        std::vector<uint32_t> words(pkt.size() / 4 + 1);
        memcpy(words.data(), pkt.data(), pkt.size());
        EXPECT_EQ(c.result, osLPSPFetch(0, (const uint8_t *)words.data(), (uint32_t)pkt.size())) << c.what;
        EXPECT_EQ(OS_LP_STATE_FREE, state_of(1)) << c.what;
    }

    std::vector<uint8_t> pkt = sp_container(two);
    std::vector<uint32_t> words(pkt.size() / 4 + 1);
    memcpy(words.data(), pkt.data(), pkt.size());
    ASSERT_EQ(0u, osLPSPFetch(0, (const uint8_t *)words.data(), (uint32_t)pkt.size()));
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(1));
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(2));
    EXPECT_EQ(16u, g_sp_code[0]);          // patch 1's code image
    EXPECT_EQ(32u, g_sp_code[16]);         // patch 2's, right after it
    EXPECT_EQ(16u + 16u, g_sp_share[0]);   // shared data follows the code in the record
    uint32_t len = 0;
    EXPECT_EQ(0u, KRX_LPGetLoadCodeLen(0, 0, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(lp(0x35), KRX_LPGetLoadCodeLen(0, 1, &len));
    uint32_t pairs[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(0u, KRX_LPUnitDependedLinkGet(0, 1, 2, pairs, &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(2u, pairs[1]);
    // The same container again: the last patch is already there.
    EXPECT_EQ(lp(0x06), osLPSPFetch(0, (const uint8_t *)words.data(), (uint32_t)pkt.size()));
    pkt[4] ^= 1;
    memcpy(words.data(), pkt.data(), pkt.size());
    EXPECT_EQ(lp(0x21), osLPSPFetch(0, (const uint8_t *)words.data(), (uint32_t)pkt.size()));
}

// A group with one static area, as a fuller registration would set it up:
// it takes static containers besides dynamic patches and libraries.
class LivePatchStatic : public LivePatch {
protected:
    void SetUp() override
    {
        LivePatch::SetUp();
        start();
        m_pstLPGroupInfo[0].usType |= OS_LP_TYPE_STATIC;
        m_pstLPGroupInfo[0].uwStaticAreaNum = 1;
        m_pstLPGroupInfo[0].uwStaticArea = (uint32_t)(uintptr_t)&area_;
    }
    static uint32_t fetch_sp(const std::vector<uint8_t> &pkt, uint32_t shift = 0)
    {
        const Packet p = placed(pkt, shift);
        return osLPSPFetch(0, p.bytes(), p.len);
    }
    static uint32_t fetch_dl(const std::vector<uint8_t> &pkt, uint32_t shift = 0)
    {
        const Packet p = placed(pkt, shift);
        return osLPDLFetch(0, p.bytes(), p.len);
    }
    SpPatch patch(uint32_t unit, uint32_t codeOff) const
    {
        static const char *const names[] = {"SP0000", "SP0001", "SP0002", "SP0003"};
        const uint32_t k = unit - 1u;
        return {unit, names[unit], area_.uwCodeAddr + codeOff, 16, area_.uwShareAddr + 8 * k, 8,
                area_.uwPrivAddr + 8 * k, 8};
    }
    LPStaticArea area_ = {0, (uint32_t)(uintptr_t)g_sp_code, 64, (uint32_t)(uintptr_t)g_sp_share, 32,
                          (uint32_t)(uintptr_t)g_sp_priv, 32};
};

TEST_F(LivePatchStatic, FailedContainerRemovesOnlyWhatItLoaded)
{
    ASSERT_EQ(0u, fetch_sp(sp_container({patch(1, 0)})));
    // Patch 1 is kept, 2 loads, 3 does not continue the code area.
    EXPECT_EQ(lp(0x07), fetch_sp(sp_container({patch(1, 0), patch(2, 16), patch(3, 40)})));
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(1));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(2));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(3));
    ASSERT_EQ(0u, fetch_sp(sp_container({patch(1, 0), patch(2, 16), patch(3, 32)})));
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(3));
}

// The unit keeps the record's list of the patches it depends on, and frees it with the unit.
TEST_F(LivePatchStatic, UnitKeepsTheDependencyListOfItsRecord)
{
    SpPatch second = patch(2, 16);
    second.deps = {1};
    MemPtState before;
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &before));
    ASSERT_EQ(0u, fetch_sp(sp_container({patch(1, 0), second})));
    const LPUnitInfo *u1 = unit_of(1);
    const LPUnitInfo *u2 = unit_of(2);
    ASSERT_NE(nullptr, u2);
    EXPECT_EQ(0u, u1->uwDepNum);
    EXPECT_EQ(nullptr, u1->puwDepList);
    ASSERT_EQ(1u, u2->uwDepNum);
    ASSERT_NE(nullptr, u2->puwDepList);
    EXPECT_EQ(1u, u2->puwDepList[0]);
    EXPECT_EQ(g_sp_code[16], 32u) << "the code image follows the list";
    EXPECT_EQ(0u, KRX_LPUnitRemove(0, 1));
    EXPECT_EQ(nullptr, unit_of(2));
    MemPtState after;
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &after));
    EXPECT_EQ(before.uwFreeSize, after.uwFreeSize);
}

TEST_F(LivePatchStatic, RecordWithoutCrcIsStillHeldToThePacketLength)
{
    // Word 136 not 0: no CRC over the record (its stored CRC must be 0), but
    // a dependency list or area list running past the packet is refused.
    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"dependency list past the end", 140, 1000},
        {"area records past the end", 116, 0x1000},
        {"area records offset past the end", 120, 0xfffffff0u},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> pkt = sp_container({patch(1, 0)});
        const size_t rec = 80;
        put32(pkt, rec + 136, 1);
        pkt[rec + 12] = 0;
        pkt[rec + 13] = 0;
        std::vector<uint8_t> good = pkt;
        EXPECT_EQ(0u, fetch_sp(good)) << c.what;
        EXPECT_EQ(0u, KRX_LPUnitRemove(0, 1)) << c.what;
        put32(pkt, rec + c.offset, c.value);
        EXPECT_EQ(lp(0x0e), fetch_sp(pkt)) << c.what;
        EXPECT_EQ(OS_LP_STATE_FREE, state_of(1)) << c.what;
    }
}

// A dynamic library (patch number 9) around patch_b's object, whose
// lp_second_func is its start and its stop function.
std::vector<uint8_t> dl_packet()
{
    const std::vector<uint8_t> dp = read_file("patch_b.dp");
    std::vector<uint8_t> pkt(76, 0);
    memcpy(&pkt[0], "DL", 2);
    memcpy(&pkt[8], "LP V1.0", 7);
    pkt.insert(pkt.end(), dp.begin() + 68, dp.end());
    const uint32_t name = (uint32_t)pkt.size();
    const char fn[] = "lp_second_func";
    pkt.insert(pkt.end(), fn, fn + sizeof(fn));
    put32(pkt, 56, 76);
    put32(pkt, 60, (uint32_t)pkt.size() - 76);
    put32(pkt, 64, 9);
    put32(pkt, 68, name);
    put32(pkt, 72, name);
    const uint16_t c = crc16(&pkt[6], pkt.size() - 6);
    memcpy(&pkt[4], &c, 2);
    return pkt;
}

int lp_new_func_stand_in(int a)
{
    return a + 1;
}

// Only a dynamic patch must be word-aligned: containers and libraries are
// read byte by byte and load from any address.
TEST_F(LivePatchStatic, ContainersAndLibrariesLoadFromAnyByteAddress)
{
    // patch_b calls lp_new_func; a library may not bind to a dynamic patch's symbol.
    add_symbol("lp_new_func", (uint32_t)(uintptr_t)lp_new_func_stand_in, 3, 16);
    struct Case {
        const char *what;
        std::function<uint32_t(uint32_t)> fetch;
        uint32_t patch;
    };
    const std::vector<uint8_t> sp = sp_container({patch(1, 0)});
    const std::vector<uint8_t> dl = dl_packet();
    const Case cases[] = {
        {"static container", [&](uint32_t shift) { return fetch_sp(sp, shift); }, 1},
        {"dynamic library", [&](uint32_t shift) { return fetch_dl(dl, shift); }, 9},
    };
    for (const Case &c : cases) {
        for (uint32_t shift : {0u, 1u, 2u, 3u}) {
            EXPECT_EQ(0u, c.fetch(shift)) << c.what << " at +" << shift;
            EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(c.patch)) << c.what << " at +" << shift;
            EXPECT_EQ(0u, KRX_LPUnitRemove(0, c.patch)) << c.what << " at +" << shift;
        }
    }
}

// The state-write hook hears of each fetch, activation, deactivation and
// removal that went through, and of none that was refused or undone.
TEST_F(LivePatchStatic, StateWriteHookFollowsOnlyWhatWentThrough)
{
    add_targets();
    add_symbol("lp_new_func", (uint32_t)(uintptr_t)lp_new_func_stand_in, 3, 16);
    struct Case {
        const char *what;
        std::function<uint32_t()> run;
        uint32_t failingSave;   // the state whose unit-state save fails
        uint32_t result;
        uint32_t writes;
    };
    const Case cases[] = {
        {"patch refused by its CRC", [&] { return fetch("patch_a.variants/crc.bin"); }, 0, lp(0x21), 0},
        {"patch refused by its version", [&] { return fetch("patch_a.variants/version.bin"); }, 0, lp(0x05), 0},
        {"patch whose saved state fails", [&] { return fetch("patch_a.dp"); }, OS_LP_STATE_INACTIVE, SAVE_FAILED,
         0},
        {"patch", [&] { return fetch("patch_a.dp"); }, 0, 0, 1},
        {"failed activation", [] { return KRX_LPUnitActive(0, 1); }, OS_LP_STATE_ACTIVE, SAVE_FAILED, 0},
        {"activation", [] { return KRX_LPUnitActive(0, 1); }, 0, 0, 1},
        {"failed deactivation", [] { return KRX_LPUnitDeactive(0, 1); }, OS_LP_STATE_INACTIVE, SAVE_FAILED, 0},
        {"deactivation", [] { return KRX_LPUnitDeactive(0, 1); }, 0, 0, 1},
        {"failed removal", [] { return KRX_LPUnitRemove(0, 1); }, OS_LP_STATE_FREE, SAVE_FAILED, 0},
        {"library whose saved state fails", [&] { return fetch_dl(dl_packet()); }, OS_LP_STATE_INACTIVE, SAVE_FAILED,
         0},
        {"library", [&] { return fetch_dl(dl_packet()); }, 0, 0, 1},
        {"removal", [] { return KRX_LPUnitRemove(0, 9); }, 0, 0, 1},
        {"container refused for its unit numbers", [&] { return fetch_sp(sp_container({patch(2, 0)})); }, 0, lp(0x76),
         0},
        {"container", [&] { return fetch_sp(sp_container({patch(1, 0)})); }, 0, 0, 1},
    };
    m_pfnMCWritePatchStateHook = count_write;
    for (const Case &c : cases) {
        g_write_calls = 0;
        g_save_fails_for = c.failingSave;
        EXPECT_EQ(c.result, c.run()) << c.what;
        EXPECT_EQ(c.writes, g_write_calls) << c.what;
    }
    g_save_fails_for = 0;
    EXPECT_EQ(OS_LP_STATE_INACTIVE, state_of(1));
    EXPECT_EQ(OS_LP_STATE_FREE, state_of(9));
    m_pfnMCWritePatchStateHook = nullptr;
}

}  // namespace
