// Live patch: module start, groups, units and their dependencies, the
// activate/deactivate/remove walks and the queries.
#include "rtos/maint/krx_lp.h"

#include <cstring>

#include "rtos/arch/port_base.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/maint/krx_symbol.h"

// Keeps a table of patch units in one memory area and moves them between free, inactive and
// active. osLPRegister stores the configuration, osLPInit builds the area from it, and a group
// must be registered before units can be found or switched. Loading claims a slot with
// osLPUnitSecAlloc, records dependencies in bitmaps and ends in osLPUpdateToDeactive, which stamps
// a load-order series. Activation, deactivation and removal collect related units from those
// bitmaps, sort them by series and handle them one by one, telling the state-save hook of each
// change.
LPModConfig m_stLPPubInfo;
volatile uint32_t g_vulMPatchPubInitPhase;
uint32_t m_enMCCpuType;
LPAreaHead *m_pstLPAreaHead;
LPGroupInfo *m_pstLPGroupInfo;
LPUnitInfo *m_pstLPUnitInfo;
LPImageInfo *m_pstLPImageInfo;
char *m_pucLPVersion;
uint32_t m_uwFetchSeries;
LPWriteStateHook m_pfnMCWritePatchStateHook;

static uint32_t s_uwRegistered;
// One block holds two bitmaps for each unit. The units' puwDependOn and puwDependedBy point into
// it, so neither may be freed by itself.
static uint32_t *s_puwDependBits;

#define OS_LP_CPU_LE     2u

static uint32_t osLPBitmapWords(void)
{
    // Unit n uses bit n - 1, so a maximum of 40 needs two words. An exact multiple of 32 gets one
    // spare word.
    return m_stLPPubInfo.uwMaxUnitNum / 32u + 1u;
}

uint32_t osLPPtNo(void)
{
    return m_stLPPubInfo.uwPtNo;
}

LPUnitInfo *osLPUnit(uint32_t unitNo)
{
    // Unit numbers start at 1 and 0 means no unit; passing 0 would index before the array.
    return &m_pstLPUnitInfo[unitNo - 1u];
}

uint8_t osLPSymGroup(uint32_t group)
{
    return (uint8_t)(m_pstLPGroupInfo[group].uwGroupNo + 1u);
}

// The group and the patch number travel in the report's length and parameter
// words; the error module only hands them to its hook.
void osLPReport(const char *what, uint32_t code, uint32_t group, uint32_t patchNo)
{
    (void)KRX_ErrHandle(what, OS_LP_ERR_LINE, code, group, (void *)(uintptr_t)patchNo);
}

// ---- module start ------------------------------------------------------------------

uint32_t osLPRegister(const LPModConfig *cfg)
{
    if (cfg == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    // Registering again is accepted only with an identical configuration, since the area may
    // already be sized from the first one.
    if (s_uwRegistered != 0) {
        return memcmp(cfg, &m_stLPPubInfo, sizeof(*cfg)) == 0 ? 0u : OS_LP_ERR(0x2b);
    }
    if (cfg->uwGroupNum != 1) {
        return OS_LP_ERR(0x70);
    }
    if (cfg->uwMaxUnitNum == 0 || cfg->uwMaxUnitNum > OS_LP_PATCH_NUM_MAX) {
        return OS_LP_ERR(0x2c);
    }
    if (cfg->uwPtNo != 0 && cfg->uwPtAddr == 0) {
        return OS_LP_ERR(0x2d);
    }
    if (cfg->uwPtNo != 0 && cfg->uwPtSize == 0) {
        return OS_LP_ERR(0x2e);
    }
    m_stLPPubInfo = *cfg;
    s_uwRegistered = 1;
    return 0;
}

uint32_t osLPMemInit(void)
{
    // The shared area is built once. A later call skips to the part below, which fills in the
    // entries of the calling image and core.
    if (g_vulMPatchPubInitPhase != OS_LP_INIT_PHASE_DONE) {
        uint32_t groups = m_stLPPubInfo.uwGroupNum;
        uint32_t units = m_stLPPubInfo.uwMaxUnitNum;
        // The area is laid out as head, groups, units, images and then one 48-byte version string
        // for each image. The pointers set below must follow this same order.
        uint32_t size = (uint32_t)sizeof(LPAreaHead) + (uint32_t)sizeof(LPGroupInfo) * groups +
                        (uint32_t)sizeof(LPUnitInfo) * units + ((uint32_t)sizeof(LPImageInfo) + 48u) * OS_LP_IMAGE_NUM;
        uint8_t *area = (uint8_t *)KRX_MemAllocAlign(OS_MID_LP, osLPPtNo(), size, 3);
        if (area == nullptr) {
            return OS_LP_ERR(0x0f);
        }
        memset(area, 0, size);
        uint32_t words = osLPBitmapWords();
        // Two bitmaps of words * 4 bytes for each unit: with 40 units that is 2 * 8 * 40 = 640
        // bytes.
        uint32_t *bits = (uint32_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), words * 8u * units);
        if (bits == nullptr) {
            (void)KRX_MemFree(OS_MID_LP, area);
            return OS_LP_ERR(0x3c);
        }
        memset(bits, 0, words * 8u * units);
        s_puwDependBits = bits;
        m_pstLPAreaHead = (LPAreaHead *)area;
        m_pstLPAreaHead->usMagic0 = OS_LP_AREA_MAGIC0;
        m_pstLPAreaHead->usMagic1 = OS_LP_AREA_MAGIC1;
        m_pstLPAreaHead->uwGroupNum = groups;
        m_pstLPAreaHead->uwMaxUnitNum = units;
        strncpy(m_pstLPAreaHead->acToolVersion, "TOOL LP V0.1", 47);
        m_pstLPGroupInfo = (LPGroupInfo *)(area + sizeof(LPAreaHead));
        m_pstLPUnitInfo = (LPUnitInfo *)(m_pstLPGroupInfo + groups);
        m_pstLPImageInfo = (LPImageInfo *)(m_pstLPUnitInfo + units);
        m_pucLPVersion = (char *)(m_pstLPImageInfo + OS_LP_IMAGE_NUM);
        for (uint32_t i = 0; i < units; i++) {
            LPUnitInfo *u = &m_pstLPUnitInfo[i];
            u->uwUnitNo = i + 1u;
            u->usState = OS_LP_STATE_FREE;
            u->usState2 = OS_LP_STATE_FREE;
            // Unit i takes bitmaps 2i and 2i + 1 of the block, so the unit at index 3 starts at
            // word 6 * words.
            u->puwDependOn = bits + (2u * i) * words;
            u->puwDependedBy = bits + (2u * i + 1u) * words;
        }
        osLPCrcTabInit();
        m_enMCCpuType = OS_LP_CPU_LE;
        // Set last, because osLPReady lets the other calls read the area as soon as this value is
        // seen.
        g_vulMPatchPubInitPhase = OS_LP_INIT_PHASE_DONE;
    }
    // At most 47 characters are copied into a zeroed 48-byte slot, so the string always keeps its
    // terminator.
    strncpy(m_pucLPVersion + 48u * g_uwImageId, "LP V1.0", 47);
    LPImageInfo *img = &m_pstLPImageInfo[g_uwImageId];
    img->uwFirstPhase = (uint32_t)(uintptr_t)osLPSynFirstPhaseProc;
    img->uwCoreMask |= 1u << g_ucLocalCoreID;
    return 0;
}

uint32_t osLPInit(void)
{
    // The partition has to exist before osLPMemInit, which allocates from it. Partition number 0
    // means that none is created here.
    if (m_stLPPubInfo.uwPtNo != 0) {
        MemPtCreateParam param;
        memset(&param, 0, sizeof(param));
        param.enArith = MEM_ARITH_FSC;
        param.uwPtAddr = m_stLPPubInfo.uwPtAddr;
        param.uwPtSize = m_stLPPubInfo.uwPtSize;
        uint32_t ret = KRX_MemPtCreate(&param, m_stLPPubInfo.uwPtNo);
        if (ret != 0) {
            return ret;
        }
    }
    g_pfnSysRemoveCpuMask = osLPSynRemoveFromCPUMask;
    uint32_t ret = osLPMemInit();
    if (ret != 0) {
        return ret;
    }
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwPatchArea = (uint32_t)(uintptr_t)m_pstLPGroupInfo;
        g_pstCdaInfoAddr->uwPatchImageNum = OS_LP_IMAGE_NUM;
    }
    return 0;
}

static bool osLPReady(void)
{
    return g_vulMPatchPubInitPhase == OS_LP_INIT_PHASE_DONE;
}

// ---- groups -------------------------------------------------------------------------

uint32_t osLPGroupCheck(uint32_t group)
{
    // Before the area exists there is no group to find, whatever was
    // registered: the group array would be read through a null pointer.
    if (!osLPReady() || group >= m_stLPPubInfo.uwGroupNum) {
        return OS_LP_ERR(0x72);
    }
    if (m_pstLPGroupInfo[group].uwMagic != OS_LP_GROUP_MAGIC) {
        return OS_LP_ERR(0x18);
    }
    return 0;
}

// The first registration sets up group 0. Later ones from the same image with the same function
// maximum only raise the count and get the same index; a different image or maximum is refused.
uint32_t KRX_LPGroupInfoReg(uint32_t, uint32_t, const LPGroupConfig *cfg, uint32_t *group)
{
    if (g_pstSymbolTbl == nullptr) {
        return OS_LP_ERR(0x55);
    }
    if (!osLPReady()) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    if (cfg == nullptr || group == nullptr) {
        return OS_LP_ERR(0x42);
    }
    if (cfg->uwMaxFuncNum == 0) {
        return OS_LP_ERR(0x24);
    }
    if (cfg->uwType != OS_LP_TYPE_DYNAMIC) {
        return OS_LP_ERR(0x47);
    }
    if (cfg->uwGroupNum == 0) {
        return OS_LP_ERR(0x71);
    }
    for (uint32_t i = 0; i < m_stLPPubInfo.uwGroupNum; i++) {
        LPGroupInfo *g = &m_pstLPGroupInfo[i];
        if (g->uwMagic == OS_LP_GROUP_MAGIC) {
            if (g->uwImageNo != g_uwImageId || g->uwMaxFuncNum != cfg->uwMaxFuncNum) {
                return OS_LP_ERR(0x17);
            }
            g->uwRegCount++;
            *group = i;
            return 0;
        }
    }
    LPGroupInfo *g = &m_pstLPGroupInfo[0];
    // Allocated before the group is touched, so running out of memory leaves the slot
    // unregistered.
    uint8_t *visible = (uint8_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), 4);
    if (visible == nullptr) {
        return OS_LP_ERR(0x3c);
    }
    memset(g, 0, sizeof(*g));
    g->uwImageNo = g_uwImageId;
    g->uwImageNum = OS_LP_IMAGE_NUM;
    g->uwCoreMask = 1u << g_ucLocalCoreID;
    g->uwMaxFuncNum = cfg->uwMaxFuncNum;
    g->uwCoreNum = 1;
    g->usType = OS_LP_TYPE_DYNAMIC;
    g->uwVisible = (uint32_t)(uintptr_t)visible;
    g->uwVisibleCap = 4;
    osLPSynInit(0);
    // The magic marks the group as usable for osLPGroupCheck, so it is written after the other
    // fields are in place.
    g->uwMagic = OS_LP_GROUP_MAGIC;
    *group = 0;
    return 0;
}

uint32_t KRX_LPGroupInfoUnReg(uint32_t group)
{
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    // An active or inactive unit blocks every unregistration, even one that would only lower the
    // count.
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *u = &m_pstLPUnitInfo[i];
        if (u->uwGroup == group && (u->usState == OS_LP_STATE_ACTIVE || u->usState == OS_LP_STATE_INACTIVE)) {
            return OS_LP_ERR(0x59);
        }
    }
    // The count holds the registrations after the first.
    LPGroupInfo *g = &m_pstLPGroupInfo[group];
    if (g->uwRegCount != 0) {
        g->uwRegCount--;
        return 0;
    }
    if (g->uwVisible != 0) {
        (void)KRX_MemFree(OS_MID_LP, (void *)(uintptr_t)g->uwVisible);
    }
    memset(g, 0, sizeof(*g));
    return 0;
}

uint32_t KRX_LPGroupIdGet(uint32_t image, uint32_t key, uint32_t *group)
{
    if (group == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    if (image >= OS_LP_IMAGE_NUM) {
        return OS_LP_ERR(0x2a);
    }
    // Before init the condition fails at once, so the answer is the not-found error and the null
    // group array is not read.
    for (uint32_t i = 0; osLPReady() && i < m_stLPPubInfo.uwGroupNum; i++) {
        const LPGroupInfo *g = &m_pstLPGroupInfo[i];
        if (g->uwMagic == OS_LP_GROUP_MAGIC && g->uwImageNo == image && g->uwKey == key) {
            *group = i;
            return 0;
        }
    }
    return OS_LP_ERR(0x7b);
}

uint32_t KRX_LPSetOverTime(uint32_t group, uint32_t ms)
{
    uint32_t ret = osLPGroupCheck(group);
    if (ret == 0) {
        m_pstLPGroupInfo[group].uwTimeOut = ms == 0 ? OS_LP_SYN_TIMEOUT_DEFAULT : ms;
    }
    return ret;
}

// ---- hooks ----------------------------------------------------------------------------

uint32_t KRX_LPUnitStateSaveHookReg(LPStateSaveHook hook)
{
    if (!osLPReady()) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    if (hook == nullptr) {
        return OS_LP_ERR(0x29);
    }
    // One hook is kept for each image, so a second registration replaces the first.
    m_pstLPImageInfo[g_uwImageId].uwStateSave = (uint32_t)(uintptr_t)hook;
    return 0;
}

uint32_t KRX_LPErrReportHookAdd(LPErrReportHook hook)
{
    if (!osLPReady()) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    if (hook == nullptr) {
        return OS_LP_ERR(0x74);
    }
    m_pstLPImageInfo[g_uwImageId].uwErrReport = (uint32_t)(uintptr_t)hook;
    return 0;
}

// A missing hook counts as success. A non-zero result from the hook is passed on, and it makes the
// activate and deactivate steps take their change back when undo is set.
uint32_t osLPSaveState(uint32_t group, uint32_t patchNo, uint32_t state)
{
    LPStateSaveHook hook = (LPStateSaveHook)(uintptr_t)m_pstLPImageInfo[g_uwImageId].uwStateSave;
    if (hook == nullptr) {
        return 0;
    }
    return hook(g_uwImageId, m_pstLPGroupInfo[group].uwKey, patchNo, state);
}

static uint32_t osLPCountState(uint32_t group, uint32_t state)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *u = &m_pstLPUnitInfo[i];
        n += (u->uwPatchNo != 0 && u->uwGroup == group && u->usState == state) ? 1u : 0u;
    }
    return n;
}

void osLPWriteStateHook(uint32_t group)
{
    if (m_pfnMCWritePatchStateHook != nullptr) {
        (void)m_pfnMCWritePatchStateHook(0, osLPCountState(group, OS_LP_STATE_ACTIVE),
                                         osLPCountState(group, OS_LP_STATE_INACTIVE));
    }
}

// ---- units -----------------------------------------------------------------------------

uint32_t osLPInnerUnitNoGet(uint32_t group, uint32_t patchNo, uint32_t *unit)
{
    // 0 marks an empty slot in uwPatchNo, so looking it up would match unused units.
    if (patchNo == 0 || patchNo > OS_LP_PATCH_NUM_MAX) {
        return OS_LP_ERR(0x01);
    }
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *u = &m_pstLPUnitInfo[i];
        if (u->uwPatchNo == patchNo && u->uwGroup == group) {
            *unit = i + 1u;
            return 0;
        }
    }
    return OS_LP_ERR(0x09);
}

// Keeps the dependencies transitive by copying everything the owner depends on. If unit 2 depends
// on 1, making 3 depend on 2 gives 3 the set {1, 2}. The owner's own set must therefore be
// complete before the call.
void osLPAddPatchDependTab(uint32_t owner, uint32_t dependent)
{
    // A unit made to depend on itself would stand twice in its own walks,
    // one entry more than their lists of unit-count entries hold.
    if (owner == 0 || dependent == 0 || owner == dependent) {
        return;
    }
    uint32_t words = osLPBitmapWords();
    uint32_t *dep = osLPUnit(dependent)->puwDependOn;
    const uint32_t *own = osLPUnit(owner)->puwDependOn;
    dep[(owner - 1u) / 32u] |= 1u << ((owner - 1u) % 32u);
    for (uint32_t w = 0; w < words; w++) {
        dep[w] |= own[w];
    }
    // Mirrors the set in the other direction: a bit for u in one unit's puwDependOn goes with a
    // bit for that unit in u's puwDependedBy. Setting a bit that is already there changes nothing.
    for (uint32_t u = 1; u <= m_stLPPubInfo.uwMaxUnitNum; u++) {
        if ((dep[(u - 1u) / 32u] & (1u << ((u - 1u) % 32u))) != 0) {
            osLPUnit(u)->puwDependedBy[(dependent - 1u) / 32u] |= 1u << ((dependent - 1u) % 32u);
        }
    }
}

// Clears only the mirror bits held by the units this one depends on. It reads puwDependOn to find
// them, so it has to run before that bitmap is wiped.
void osLPDelPatchDependTab(uint32_t unitNo)
{
    const uint32_t *dep = osLPUnit(unitNo)->puwDependOn;
    for (uint32_t u = 1; u <= m_stLPPubInfo.uwMaxUnitNum; u++) {
        if ((dep[(u - 1u) / 32u] & (1u << ((u - 1u) % 32u))) != 0) {
            osLPUnit(u)->puwDependedBy[(unitNo - 1u) / 32u] &= ~(1u << ((unitNo - 1u) % 32u));
        }
    }
}

uint32_t osLPUnitSecAlloc(uint32_t group, uint32_t patchNo, uint32_t kind, uint32_t *unit)
{
    LPUnitInfo *u = nullptr;
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum && u == nullptr; i++) {
        // A patch number of 0 is what makes a slot free here; usState is not consulted.
        if (m_pstLPUnitInfo[i].uwPatchNo == 0) {
            u = &m_pstLPUnitInfo[i];
        }
    }
    if (u == nullptr) {
        return OS_LP_ERR(0x5b);
    }
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    LPPatchFuncInfo *funcs = nullptr;
    if (kind == OS_LP_KIND_SP || kind == OS_LP_KIND_DP) {
        // The maximum is the group caller's: a byte count beyond 32 bits is
        // memory no partition has, not the short array its low bits would give.
        uint64_t bytes64 = (uint64_t)g->uwMaxFuncNum * sizeof(LPPatchFuncInfo);
        uint32_t bytes = (uint32_t)bytes64;
        funcs = bytes64 == bytes ? (LPPatchFuncInfo *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), bytes) : nullptr;
        if (funcs == nullptr) {
            return OS_LP_ERR(0x0f);
        }
        memset(funcs, 0, bytes);
    }
    uint32_t *areaWords = nullptr;
    if ((kind == OS_LP_KIND_DL || kind == OS_LP_KIND_DP) && g->uwDynAreaNum != 0) {
        areaWords = (uint32_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), g->uwDynAreaNum * 4u);
        if (areaWords == nullptr) {
            if (funcs != nullptr) {
                (void)KRX_MemFree(OS_MID_LP, funcs);
            }
            return OS_LP_ERR(0x0f);
        }
        memset(areaWords, 0, g->uwDynAreaNum * 4u);
    }
    uint32_t words = osLPBitmapWords();
    memset(u->puwDependOn, 0, words * 4u);
    memset(u->puwDependedBy, 0, words * 4u);
    // The slot is claimed only once all allocations have succeeded, so the error returns above
    // leave it free. usState is not changed here; osLPUpdateToDeactive makes the unit inactive.
    u->uwGroup = group;
    u->uwPatchNo = patchNo;
    u->uwKind = kind;
    u->pstFunc = funcs;
    u->uwFuncNum = 0;
    u->puwDepList = areaWords;
    *unit = u->uwUnitNo;
    return 0;
}

// Also works on a partly loaded unit, since each pointer is tested before it is freed. Section
// memory goes before the array that holds its addresses.
void osLPUnitSecRollBack(uint32_t group, uint32_t unitNo)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    for (uint32_t i = 0; u->pstSec != nullptr && i < u->uwSecNum; i++) {
        if (u->pstSec[i].uwAddr != 0) {
            (void)KRX_MemFree(OS_MID_LP, (void *)(uintptr_t)u->pstSec[i].uwAddr);
        }
    }
    if (u->pstSec != nullptr) {
        (void)KRX_MemFree(OS_MID_LP, u->pstSec);
    }
    if (u->pstFunc != nullptr) {
        (void)KRX_MemFree(OS_MID_LP, u->pstFunc);
    }
    if (u->puwDepList != nullptr) {
        (void)KRX_MemFree(OS_MID_LP, u->puwDepList);
    }
    osLPDelPatchDependTab(unitNo);
    (void)osSymRemoveByModID(g_uwImageId, osLPSymGroup(group), (uint16_t)unitNo);
    // The bitmaps belong to the shared block from init, so their pointers are saved across the
    // memset and put back. Zeroing the patch number is what frees the slot.
    uint32_t *on = u->puwDependOn;
    uint32_t *by = u->puwDependedBy;
    uint32_t words = osLPBitmapWords();
    memset(u, 0, sizeof(*u));
    memset(on, 0, words * 4u);
    memset(by, 0, words * 4u);
    u->puwDependOn = on;
    u->puwDependedBy = by;
    u->uwUnitNo = unitNo;
    u->usState = OS_LP_STATE_FREE;
    u->usState2 = OS_LP_STATE_FREE;
}

// Renumbers the loaded units 0, 1, 2 ... in their load order; the counter
// continues after them. Every fetch takes a series of its own, so the loaded
// units' series differ: each step takes the unit with the smallest series above
// the one taken before, and a unit already renumbered is never above it again
// (its new number is not above its old series). Nothing is allocated.
static void osLPSeriesCompact(void)
{
    const uint32_t units = m_stLPPubInfo.uwMaxUnitNum;
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < units; i++) {
        loaded += (m_pstLPUnitInfo[i].uwPatchNo != 0 && m_pstLPUnitInfo[i].usState != OS_LP_STATE_FREE) ? 1u : 0u;
    }
    uint32_t last = 0;
    for (uint32_t n = 0; n < loaded; n++) {
        LPUnitInfo *next = nullptr;
        for (uint32_t i = 0; i < units; i++) {
            LPUnitInfo *u = &m_pstLPUnitInfo[i];
            // On the first round series 0 must be allowed too, which a test against last alone
            // would shut out. Series 5, 9 and 20 become 0, 1 and 2, and the counter goes on at 3.
            if (u->uwPatchNo != 0 && u->usState != OS_LP_STATE_FREE && (n == 0 || u->uwSeries > last) &&
                (next == nullptr || u->uwSeries < next->uwSeries)) {
                next = u;
            }
        }
        if (next == nullptr) {
            break;
        }
        last = next->uwSeries;
        next->uwSeries = n;
    }
    m_uwFetchSeries = loaded;
}

// Ends a load: the unit becomes inactive and gets its place in the load order, which the
// dependency walks sort by.
uint32_t osLPUpdateToDeactive(uint32_t group, uint32_t unitNo, uint32_t kind)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    u->uwKind = kind;
    u->usState = OS_LP_STATE_INACTIVE;
    u->usState2 = OS_LP_STATE_FREE;
    u->uwSeries = m_uwFetchSeries;
    // Compacting before the counter can wrap keeps newer units above older ones. The unit already
    // has its state and series at this point, so it is renumbered along with the others.
    if (u->uwSeries == 0xfffffffeu) {
        osLPSeriesCompact();
    } else {
        m_uwFetchSeries++;
    }
    return osLPSaveState(group, u->uwPatchNo, OS_LP_STATE_INACTIVE);
}

// ---- dependency walks -----------------------------------------------------------------

static bool osLPBit(const uint32_t *bits, uint32_t unitNo)
{
    return (bits[(unitNo - 1u) / 32u] & (1u << ((unitNo - 1u) % 32u))) != 0;
}

// Sorts unit numbers by fetch series, ascending or descending.
static void osLPSortBySeries(uint32_t *list, uint32_t n, bool ascending)
{
    for (uint32_t i = 1; i < n; i++) {
        uint32_t v = list[i];
        uint32_t s = osLPUnit(v)->uwSeries;
        uint32_t k = i;
        // Insertion sort that needs no memory of its own; units with equal series keep their
        // order.
        while (k > 0 && (ascending ? osLPUnit(list[k - 1u])->uwSeries > s : osLPUnit(list[k - 1u])->uwSeries < s)) {
            list[k] = list[k - 1u];
            k--;
        }
        list[k] = v;
    }
}

// The patch and the units it depends on (same kind, inactive), oldest first.
static uint32_t osLPGetPatchIncDependList(uint32_t unitNo, uint32_t *list)
{
    const LPUnitInfo *self = osLPUnit(unitNo);
    uint32_t n = 0;
    for (uint32_t u = 1; u <= m_stLPPubInfo.uwMaxUnitNum; u++) {
        const LPUnitInfo *x = osLPUnit(u);
        // Dependencies of another kind, or not inactive, are left out. Activating unit 3 that
        // needs active 1 and inactive 2 gives the list 2, 3 if 2 was loaded first.
        if (u != unitNo && osLPBit(self->puwDependOn, u) && x->uwKind == self->uwKind &&
            x->usState == OS_LP_STATE_INACTIVE) {
            list[n++] = u;
        }
    }
    // The loop left the unit itself out, so the list holds at most uwMaxUnitNum entries, exactly
    // what osLPListAlloc provides.
    list[n++] = unitNo;
    osLPSortBySeries(list, n, true);
    return n;
}

// The patch and the units that depend on it, newest first: for deactivation
// those of the same kind that are active, for removal all of them.
static uint32_t osLPGetPatchExcDependList(uint32_t unitNo, uint32_t *list, bool removal)
{
    const LPUnitInfo *self = osLPUnit(unitNo);
    uint32_t n = 0;
    for (uint32_t u = 1; u <= m_stLPPubInfo.uwMaxUnitNum; u++) {
        const LPUnitInfo *x = osLPUnit(u);
        if (u != unitNo && osLPBit(self->puwDependedBy, u) &&
            (removal || (x->uwKind == self->uwKind && x->usState == OS_LP_STATE_ACTIVE))) {
            list[n++] = u;
        }
    }
    list[n++] = unitNo;
    osLPSortBySeries(list, n, false);
    return n;
}

static uint32_t osLPUnitDeactive(uint32_t group, uint32_t unitNo, bool undo);

// Brings a single unit from inactive to active without looking at its dependencies; the callers
// supply the order. A unit that is already active counts as success.
static uint32_t osLPUnitActive(uint32_t group, uint32_t unitNo, bool undo)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    if (u->usState == OS_LP_STATE_ACTIVE) {
        return 0;
    }
    if (u->usState != OS_LP_STATE_INACTIVE) {
        return OS_LP_ERR(0x8a);
    }
    // The intermediate state is visible while the start function or the replacement runs; a
    // failure there puts the unit back to inactive.
    u->usState = OS_LP_STATE_ACTIVATING;
    uint32_t ret = u->uwKind == OS_LP_KIND_DL
                       ? osLPExcFunc(group, unitNo, (LPDLFunc)(uintptr_t)u->uwStartFunc)
                       : osLPReplacePatch(group, unitNo);
    if (ret != 0) {
        u->usState = OS_LP_STATE_INACTIVE;
        return ret;
    }
    u->usState = OS_LP_STATE_ACTIVE;
    ret = osLPSaveState(group, u->uwPatchNo, OS_LP_STATE_ACTIVE);
    // Undo passes false to the opposite call, so a second hook failure cannot send the two
    // functions calling each other without end. The hook's error is still returned after the undo.
    if (ret != 0 && undo) {
        (void)osLPUnitDeactive(group, unitNo, false);
    }
    return ret;
}

static uint32_t osLPUnitDeactive(uint32_t group, uint32_t unitNo, bool undo)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    if (u->usState == OS_LP_STATE_INACTIVE) {
        return 0;
    }
    if (u->usState != OS_LP_STATE_ACTIVE) {
        return OS_LP_ERR(0x8b);
    }
    u->usState = OS_LP_STATE_DEACTIVATING;
    uint32_t ret;
    if (u->uwKind == OS_LP_KIND_DL) {
        ret = osLPExcFunc(group, unitNo, (LPDLFunc)(uintptr_t)u->uwStopFunc);
    } else if (u->uwKind == OS_LP_KIND_SP || u->uwKind == OS_LP_KIND_DP) {
        ret = osLPDeactivePatch(group, unitNo);
    } else {
        // A unit of unknown kind fails here and goes back to active below.
        ret = OS_LP_ERR(0x54);
    }
    if (ret != 0) {
        u->usState = OS_LP_STATE_ACTIVE;
        return ret;
    }
    u->usState = OS_LP_STATE_INACTIVE;
    ret = osLPSaveState(group, u->uwPatchNo, OS_LP_STATE_INACTIVE);
    if (ret != 0 && undo) {
        (void)osLPUnitActive(group, unitNo, false);
    }
    return ret;
}

static uint32_t *osLPListAlloc(void)
{
    return (uint32_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), m_stLPPubInfo.uwMaxUnitNum * 4u);
}

// The group's unit of a patch number, after the group checks.
static uint32_t osLPFindUnit(uint32_t group, uint32_t patchNo, uint32_t *unitNo)
{
    uint32_t ret = osLPGroupCheck(group);
    return ret != 0 ? ret : osLPInnerUnitNoGet(group, patchNo, unitNo);
}

// Activates (or deactivates) the patch with the units its dependencies
// bring in; a failure undoes the entries done before it, in reverse order.
static uint32_t osLPSwitchWithDepends(uint32_t group, uint32_t patchNo, bool activate)
{
    uint32_t unitNo = 0;
    uint32_t ret = osLPFindUnit(group, patchNo, &unitNo);
    if (ret != 0) {
        return ret;
    }
    // Asking for the state the patch already has is an error here, although the single-unit steps
    // treat it as success. A unit in a passing state gets through and is refused by those steps.
    uint16_t state = osLPUnit(unitNo)->usState;
    if (state == OS_LP_STATE_FREE) {
        return OS_LP_ERR(0x09);
    }
    if (state == (activate ? OS_LP_STATE_ACTIVE : OS_LP_STATE_INACTIVE)) {
        return activate ? OS_LP_ERR(0x0a) : OS_LP_ERR(0x0c);
    }
    uint32_t *list = osLPListAlloc();
    if (list == nullptr) {
        return OS_LP_ERR(0x0f);
    }
    uint32_t n = activate ? osLPGetPatchIncDependList(unitNo, list) : osLPGetPatchExcDependList(unitNo, list, false);
    for (uint32_t i = 0; i < n; i++) {
        ret = activate ? osLPUnitActive(group, list[i], true) : osLPUnitDeactive(group, list[i], true);
        if (ret != 0) {
            // Undo starts at the entry before the failed one: a failure at index 2 takes back 1
            // and then 0.
            while (i-- > 0) {
                (void)(activate ? osLPUnitDeactive(group, list[i], false) : osLPUnitActive(group, list[i], false));
            }
            osLPReport(activate ? "Active" : "Deactive", ret, group, patchNo);
            // The undo loop leaves i wrapped past zero, so going on instead of breaking would
            // start the list again.
            break;
        }
    }
    (void)KRX_MemFree(OS_MID_LP, list);
    if (ret == 0) {
        osLPWriteStateHook(group);
    }
    return ret;
}

uint32_t KRX_LPUnitActive(uint32_t group, uint32_t patchNo)
{
    return osLPSwitchWithDepends(group, patchNo, true);
}

uint32_t KRX_LPUnitDeactive(uint32_t group, uint32_t patchNo)
{
    return osLPSwitchWithDepends(group, patchNo, false);
}

// Removes the patch and everything that depends on it, newest first, so a dependent goes before
// the unit it needs. A failure stops the walk, and units already removed stay removed.
uint32_t KRX_LPUnitRemove(uint32_t group, uint32_t patchNo)
{
    uint32_t unitNo = 0;
    uint32_t ret = osLPFindUnit(group, patchNo, &unitNo);
    if (ret != 0) {
        return ret;
    }
    uint32_t *list = osLPListAlloc();
    if (list == nullptr) {
        return OS_LP_ERR(0x0f);
    }
    uint32_t n = osLPGetPatchExcDependList(unitNo, list, true);
    for (uint32_t i = 0; i < n && ret == 0; i++) {
        LPUnitInfo *u = osLPUnit(list[i]);
        // A claimed slot that has not reached the inactive state is skipped and keeps its memory.
        if (u->usState == OS_LP_STATE_FREE) {
            continue;
        }
        // Read now because the rollback zeroes it, and the save hook still needs the number.
        uint32_t no = u->uwPatchNo;
        if (u->usState == OS_LP_STATE_ACTIVE) {
            // With undo false, a unit that stopped but whose state could not be saved stays
            // inactive and loaded.
            ret = osLPUnitDeactive(group, list[i], false);
        }
        if (ret == 0) {
            osLPUnitSecRollBack(group, list[i]);
            ret = osLPSaveState(group, no, OS_LP_STATE_FREE);
        }
        if (ret != 0) {
            osLPReport("Remove", ret, group, patchNo);
        }
    }
    (void)KRX_MemFree(OS_MID_LP, list);
    if (ret == 0) {
        osLPWriteStateHook(group);
    }
    return ret;
}

// ---- queries -----------------------------------------------------------------------------

uint32_t KRX_LPGetUnitState(uint32_t group, uint32_t patchNo, uint32_t *state)
{
    if (state == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        *state = OS_LP_STATE_BAD_GROUP;
        return ret;
    }
    uint32_t unitNo = 0;
    ret = osLPInnerUnitNoGet(group, patchNo, &unitNo);
    // An unknown patch is a valid answer, reported as free with result 0. A number out of range
    // stays an error and leaves *state untouched.
    if (ret == OS_LP_ERR(0x09)) {
        *state = OS_LP_STATE_FREE;
        return 0;
    }
    if (ret != 0) {
        return ret;
    }
    *state = osLPUnit(unitNo)->usState;
    return 0;
}

uint32_t KRX_LPGetNumByState(uint32_t group, uint32_t state, uint32_t *num)
{
    if (num == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    if (state != OS_LP_STATE_ACTIVE && state != OS_LP_STATE_INACTIVE) {
        return OS_LP_ERR(0x39);
    }
    *num = osLPCountState(group, state);
    return 0;
}

uint32_t KRX_LPGetTotalNum(uint32_t group, uint32_t *num)
{
    if (num == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    *num = osLPCountState(group, OS_LP_STATE_ACTIVE) + osLPCountState(group, OS_LP_STATE_INACTIVE);
    return 0;
}

// Finds the most recently loaded patch in the given state by its series, not the one switched
// last. When there is none, *patchNo is 0 and the result is still 0.
uint32_t KRX_LPGetLastUnitNo(uint32_t group, uint32_t state, uint32_t *patchNo)
{
    if (patchNo == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    if (state != OS_LP_STATE_ACTIVE && state != OS_LP_STATE_INACTIVE) {
        return OS_LP_ERR(0x39);
    }
    const LPUnitInfo *best = nullptr;
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *u = &m_pstLPUnitInfo[i];
        if (u->uwPatchNo != 0 && u->uwGroup == group && u->usState == state &&
            (best == nullptr || u->uwSeries >= best->uwSeries)) {
            best = u;
        }
    }
    *patchNo = best != nullptr ? best->uwPatchNo : 0u;
    return 0;
}

uint32_t KRX_LPGetUnitNo(const void *packet, uint32_t len, uint32_t *patchNo)
{
    if (packet == nullptr || patchNo == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    return osLPGetDPPatchNo((const uint8_t *)packet, len, patchNo);
}

uint32_t KRX_LPGetVersion(uint32_t image, char *buf, uint32_t size)
{
    if (buf == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    if (image >= OS_LP_IMAGE_NUM) {
        return OS_LP_ERR(0x2a);
    }
    // Before init there are no version strings to read.
    if (!osLPReady()) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    const char *v = m_pucLPVersion + 48u * image;
    uint32_t len = 0;
    while (len < 48u && v[len] != 0) {
        len++;
    }
    // The buffer must also hold the terminator: the 7 characters of "LP V1.0" need a size of at
    // least 8.
    if (size <= len) {
        return OS_LP_ERR(0x0e);
    }
    memcpy(buf, v, len);
    buf[len] = 0;
    return 0;
}

// Adds up one length over the group's OS_LP_KIND_SP units in a static area, whatever their state.
// The value of which selects code (0), private data (1) or shared data (2).
static uint32_t osLPLoadLen(uint32_t group, uint32_t area, uint32_t *len, uint32_t which)
{
    if (len == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    if ((g->usType & OS_LP_TYPE_STATIC) == 0) {
        return OS_LP_ERR(0x11);
    }
    if (area >= g->uwStaticAreaNum) {
        return OS_LP_ERR(0x35);
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *u = &m_pstLPUnitInfo[i];
        if (u->uwPatchNo != 0 && u->uwGroup == group && u->uwKind == OS_LP_KIND_SP && u->uwAreaIdx == area) {
            sum += which == 0 ? u->uwCodeLen : (which == 1 ? u->uwPrivLen : u->uwShareLen);
        }
    }
    *len = sum;
    return 0;
}

uint32_t KRX_LPGetLoadCodeLen(uint32_t group, uint32_t area, uint32_t *len)
{
    return osLPLoadLen(group, area, len, 0);
}

uint32_t KRX_LPGetLoadDataLen(uint32_t group, uint32_t area, uint32_t *len)
{
    return osLPLoadLen(group, area, len, 1);
}

uint32_t KRX_LPGetLoadShareDataLen(uint32_t group, uint32_t area, uint32_t *len)
{
    return osLPLoadLen(group, area, len, 2);
}

// Lists the patch itself and everything that depends on it, newest first, as pairs of group and
// patch number. cap counts pairs, so buf needs room for 2 * cap words.
uint32_t KRX_LPUnitDependedLinkGet(uint32_t group, uint32_t patchNo, uint32_t cap, uint32_t *buf, uint32_t *num)
{
    if (buf == nullptr || num == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    if (cap == 0) {
        return OS_LP_ERR(0x7d);
    }
    uint32_t unitNo = 0;
    ret = osLPInnerUnitNoGet(group, patchNo, &unitNo);
    if (ret != 0) {
        return ret;
    }
    uint32_t *list = osLPListAlloc();
    if (list == nullptr) {
        return OS_LP_ERR(0x0f);
    }
    uint32_t n = osLPGetPatchExcDependList(unitNo, list, true);
    for (uint32_t i = 0; i < n && i < cap; i++) {
        buf[2u * i] = osLPUnit(list[i])->uwGroup;
        buf[2u * i + 1u] = osLPUnit(list[i])->uwPatchNo;
    }
    (void)KRX_MemFree(OS_MID_LP, list);
    *num = n;
    // *num is the full count even when the buffer was too small, so the caller can try again with
    // enough room. With 3 units and a cap of 2, two pairs are written, *num is 3 and the error is
    // returned.
    return n > cap ? OS_LP_ERR(0x7e) : 0u;
}
