// Live patch: writing and restoring the redirections, the per-unit
// operations on the group's cores and the synchronisation protocol that
// leads the other cores of a multi-core group through them.
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_list.h"
#include "rtos/krx_mmu.h"
#include "rtos/krx_tick.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_symbol.h"

static uint32_t osLPLocalWork(uint32_t group, const LPSynArgs *a);

// ---- one function ---------------------------------------------------------------------

static uint32_t osLPMemProtecRemove(void)
{
    uint32_t dacr = osMmuDacrGet();
    osMmuDacrSet(3);
    return dacr;
}

static void osLPMemProtecRestore(uint32_t dacr)
{
    osMmuDacrSet(dacr);
}

static void osLPWriteCode(uint32_t addr, const uint8_t *bytes)
{
    uint32_t intSave = KRX_IntLock();
    uint32_t dacr = osLPMemProtecRemove();
    memcpy((void *)(uintptr_t)addr, bytes, OS_LP_REDIRECT_LEN);
    osLPMemProtecRestore(dacr);
    (void)KRX_CacheUpdate(addr, OS_LP_REDIRECT_LEN, 1);
    KRX_IntRestore(intSave);
}

void osLPActiveFunc(LPPatchFuncInfo *rec)
{
    uint32_t addr = rec->uwOldAddr & ~1u;
    rec->uwLen = OS_LP_REDIRECT_LEN;
    memcpy(rec->aucSaved, (const void *)(uintptr_t)addr, OS_LP_REDIRECT_LEN);
    uint8_t seq[OS_LP_REDIRECT_LEN];
    g_pstLPArchOps->pfnRedirect(seq, rec->uwOldAddr, rec->uwNewAddr);
    osLPWriteCode(addr, seq);
}

void osLPDeactiveFunc(LPPatchFuncInfo *rec)
{
    osLPWriteCode(rec->uwOldAddr & ~1u, rec->aucSaved);
}

uint32_t osLPEffectiveMask(uint32_t group)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    return g->uwCoreMask & m_pstLPImageInfo[g->uwImageNo].uwCoreMask;
}

static bool osLPCoreInGroup(uint32_t group)
{
    return (osLPEffectiveMask(group) & (1u << g_ucLocalCoreID)) != 0;
}

static void osLPReplacePatchFun(uint32_t group, uint32_t unitNo)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    for (uint32_t i = 0; i < u->uwFuncNum; i++) {
        LPPatchFuncInfo *r = &u->pstFunc[i];
        if (r->uwActive != 0) {
            continue;
        }
        if (osLPCoreInGroup(group)) {
            osLPActiveFunc(r);
        }
        r->uwActive = 1;
        r->uwMagic = OS_LP_FUNC_MAGIC;
    }
}

static void osLPRollbackFun(uint32_t group, uint32_t unitNo)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    for (uint32_t i = 0; i < u->uwFuncNum; i++) {
        LPPatchFuncInfo *r = &u->pstFunc[i];
        if (r->uwActive != 1) {
            continue;
        }
        if (osLPCoreInGroup(group)) {
            osLPDeactiveFunc(r);
        }
        r->uwActive = 0;
    }
}

// The records a replacement or rollback run on several cores writes, listed
// in the argument block before the followers start: for a replacement the
// leader saves each function's code and builds its redirection image now, so
// that no core reads the 16 bytes while another writes them. 0x1d when the
// list cannot be had.
static uint32_t osLPSynListBuild(LPSynArgs *a)
{
    LPUnitInfo *u = osLPUnit(a->uwUnit);
    if (u->uwFuncNum == 0) {
        return 0;
    }
    a->pstPair = (LPSynPair *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), u->uwFuncNum * (uint32_t)sizeof(LPSynPair));
    if (a->pstPair == nullptr) {
        return OS_LP_ERR(0x1d);
    }
    const bool replace = a->usOp == OS_LP_OP_REPLACE;
    for (uint32_t i = 0; i < u->uwFuncNum; i++) {
        LPPatchFuncInfo *r = &u->pstFunc[i];
        if (r->uwActive != (replace ? 0u : 1u)) {
            continue;
        }
        if (replace) {
            r->uwLen = OS_LP_REDIRECT_LEN;
            memcpy(r->aucSaved, (const void *)(uintptr_t)(r->uwOldAddr & ~1u), OS_LP_REDIRECT_LEN);
            g_pstLPArchOps->pfnRedirect(r->aucRedirect, r->uwOldAddr, r->uwNewAddr);
        }
        a->pstPair[a->uwPairNum].uwOp = replace ? OS_LP_SYN_WRITE_REDIRECT : OS_LP_SYN_WRITE_RESTORE;
        a->pstPair[a->uwPairNum].pstRec = r;
        a->uwPairNum++;
    }
    return 0;
}

// Writes every listed record's redirection image or saved code on this core
// (when it is in the group). The leader then sets the records' flags; a
// follower only writes its copy, invalidating the data cache over the 16
// bytes first, and leaves the records to the leader.
static void osLPSynListWrite(uint32_t group, const LPSynArgs *a, bool leader)
{
    const bool inGroup = osLPCoreInGroup(group);
    for (uint32_t i = 0; i < a->uwPairNum; i++) {
        LPPatchFuncInfo *r = a->pstPair[i].pstRec;
        const bool redirect = a->pstPair[i].uwOp == OS_LP_SYN_WRITE_REDIRECT;
        const uint32_t addr = r->uwOldAddr & ~1u;
        if (inGroup) {
            if (!leader) {
                (void)KRX_DCacheInv(addr, OS_LP_REDIRECT_LEN, 1);
            }
            osLPWriteCode(addr, redirect ? r->aucRedirect : r->aucSaved);
        }
        if (leader) {
            r->uwActive = redirect ? 1u : 0u;
            if (redirect) {
                r->uwMagic = OS_LP_FUNC_MAGIC;
            }
        }
    }
}

// Invalidates the unit's memory in this core's caches. The instruction-cache
// variant (after code was rewritten) touches only the first and last data
// cache line of each loaded section, the lines it may share with other data.
static void osLPUnitCacheInv(uint32_t group, uint32_t unitNo, bool icacheVariant)
{
    if (!osLPCoreInGroup(group)) {
        return;
    }
    const LPUnitInfo *u = osLPUnit(unitNo);
    if (u->uwKind == OS_LP_KIND_SP) {
        if (u->uwCodeLen != 0) {
            (void)KRX_DCacheInv(u->uwCodeAddr, u->uwCodeLen, 1);
            (void)KRX_ICacheInv(u->uwCodeAddr, u->uwCodeLen, 1);
        }
        if (u->uwShareLen != 0) {
            (void)KRX_DCacheInv(u->uwShareAddr, u->uwShareLen, 1);
        }
        if (u->uwPrivLen != 0) {
            (void)KRX_DCacheInv(u->uwPrivAddr, u->uwPrivLen, 1);
        }
        return;
    }
    for (uint32_t i = 0; i < u->uwSecNum; i++) {
        const LPSecInfo *s = &u->pstSec[i];
        if (s->uwSize == 0) {
            continue;
        }
        if (icacheVariant) {
            (void)KRX_DCacheInv(s->uwAddr, 1, 1);
            (void)KRX_DCacheInv(s->uwAddr + s->uwSize - 1u, 1, 1);
        } else {
            (void)KRX_DCacheInv(s->uwAddr, s->uwSize, 1);
        }
        if (s->ucKind == 1) {
            (void)KRX_ICacheInv(s->uwAddr, s->uwSize, 1);
        }
    }
}

void osLPUnitMemCacheInv(uint32_t group, uint32_t unitNo)
{
    osLPUnitCacheInv(group, unitNo, false);
}

void osLPUnitMemICacheInv(uint32_t group, uint32_t unitNo)
{
    osLPUnitCacheInv(group, unitNo, true);
}

// ---- synchronisation ----------------------------------------------------------------------

void osLPSynInit(uint32_t group)
{
    LPSynBlock *b = &m_pstLPGroupInfo[group].stSyn;
    memset(b, 0, sizeof(*b));
    b->uwRecordNum = 1;
    b->uwMagic = OS_LP_SYN_MAGIC;
    b->astRecord[0].uwState = OS_LP_SYN_IDLE;
    b->astRecord[0].uwLeader = 0xffffffffu;
    b->astRecord[0].uwLeadPhase = OS_LP_PHASE_NONE;
    b->astRecord[0].uwFollowPhase = OS_LP_PHASE_NONE;
}

// The group's other cores; 04 when the group's effective mask is empty.
uint32_t osLPSynGetCPUMask(uint32_t group, uint32_t *others)
{
    uint32_t mask = osLPEffectiveMask(group);
    if (mask == 0) {
        return OS_LP_SYN_ERR(0x04);
    }
    *others = mask & ~(1u << g_ucLocalCoreID);
    return 0;
}

static uint32_t osLPSynSetArgsAddr(uint32_t group, uint32_t rec, uint32_t addr)
{
    LPSynBlock *b = &m_pstLPGroupInfo[group].stSyn;
    if (rec >= b->uwRecordNum) {
        return OS_LP_SYN_ERR(0x10);
    }
    if (b->astRecord[rec].uwState == 0) {
        return OS_LP_SYN_ERR(0x11);
    }
    b->astRecord[rec].uwArgsAddr = addr;
    return 0;
}

static uint32_t osLPSynGetArgsAddr(uint32_t group, uint32_t rec, uint32_t *addr)
{
    LPSynBlock *b = &m_pstLPGroupInfo[group].stSyn;
    if (addr == nullptr) {
        return OS_LP_SYN_ERR(0x14);
    }
    if (rec >= b->uwRecordNum) {
        return OS_LP_SYN_ERR(0x12);
    }
    if (b->astRecord[rec].uwState == 0) {
        return OS_LP_SYN_ERR(0x13);
    }
    *addr = b->astRecord[rec].uwArgsAddr;
    return 0;
}

static uint32_t osLPElapsedMs(uint64_t start)
{
    uint32_t khz = g_uwSystemClock / 1000u;
    // A clock below 1 kHz would divide by zero.
    return khz != 0 ? (uint32_t)((osCurCycleGet64() - start) / khz) : 0u;
}

// Waits until the record's counter reaches `n` or its time-out passes.
static bool osLPSynWait(LPSynRecord *r, uint32_t n)
{
    while (*(volatile uint32_t *)&r->uwAckCount < n) {
        if (osLPElapsedMs(r->ullStartCycle) > r->uwTimeOut) {
            r->uwFailure = 1;
            return false;
        }
    }
    return true;
}

static uint32_t osLPSynStartSyn(uint32_t group, uint32_t rec, uint32_t timeOut, uint32_t others, uint32_t op)
{
    (void)op;
    LPSynRecord *r = &m_pstLPGroupInfo[group].stSyn.astRecord[rec];
    LPSynMsgSendHook send =
        (LPSynMsgSendHook)(uintptr_t)m_pstLPImageInfo[m_pstLPGroupInfo[group].uwImageNo].uwSynMsgSend;
    if (send == nullptr) {
        return OS_LP_SYN_ERR(0x06);
    }
    if (r->uwState == OS_LP_SYN_RUNNING) {
        return OS_LP_SYN_ERR(0x01);
    }
    uint32_t n = 0;
    for (uint32_t m = others; m != 0; m &= m - 1u) {
        n++;
    }
    r->uwState = OS_LP_SYN_RUNNING;
    r->uwCoreMask = osLPEffectiveMask(group);
    r->uwLeader = g_ucLocalCoreID;
    r->uwJoinMask = others;
    r->uwJoinNum = n;
    r->uwSequence++;
    r->uwLeadPhase = OS_LP_PHASE_START;
    r->uwAckCount = 0;
    r->uwFailure = 0;
    r->uwTimeOut = timeOut != 0 ? timeOut : OS_LP_SYN_TIMEOUT_DEFAULT;
    r->ullStartCycle = osCurCycleGet64();
    m_pstLPGroupInfo[group].stSyn.uwArrivedMask = 0;
    if (send(group, others) != 0) {
        r->uwFailure = 2;
        r->uwState = OS_LP_SYN_IDLE;
        return OS_LP_SYN_ERR(0x02);
    }
    if (!osLPSynWait(r, n)) {
        r->uwState = OS_LP_SYN_IDLE;
        return OS_LP_SYN_ERR(0x05);
    }
    return 0;
}

static uint32_t osLPSynPhase(uint32_t group, uint32_t rec)
{
    LPSynRecord *r = &m_pstLPGroupInfo[group].stSyn.astRecord[rec];
    if (r->uwState != OS_LP_SYN_RUNNING) {
        return OS_LP_SYN_ERR(0x08);
    }
    if (r->uwLeader != g_ucLocalCoreID) {
        return OS_LP_SYN_ERR(0x0a);
    }
    r->uwAckCount = 0;
    r->ullStartCycle = osCurCycleGet64();
    r->uwLeadPhase = OS_LP_PHASE_WORK;
    return 0;
}

// Leaves the record idle with no leader.
static void osLPSynIdle(LPSynRecord *r)
{
    r->uwState = OS_LP_SYN_IDLE;
    r->uwLeader = 0xffffffffu;
    r->uwLeadPhase = OS_LP_PHASE_NONE;
}

// The work phase of a dynamic library's start or stop function or of a
// cache invalidation: the followers do their part and return without an
// end phase, so the leader runs the function, collects their
// acknowledgements and ends the synchronisation itself.
static uint32_t osLPSynDLPhase(uint32_t group, uint32_t rec, const LPSynArgs *a, uint32_t *result)
{
    uint32_t ret = osLPSynPhase(group, rec);
    if (ret != 0) {
        return ret;
    }
    LPSynRecord *r = &m_pstLPGroupInfo[group].stSyn.astRecord[rec];
    *result = osLPLocalWork(group, a);
    if (!osLPSynWait(r, r->uwJoinNum)) {
        ret = OS_LP_SYN_ERR(0x09);
    }
    osLPSynIdle(r);
    return ret;
}

static uint32_t osLPSynEndSyn(uint32_t group, uint32_t rec)
{
    LPSynRecord *r = &m_pstLPGroupInfo[group].stSyn.astRecord[rec];
    if (r->uwState != OS_LP_SYN_RUNNING) {
        return OS_LP_SYN_ERR(0x0c);
    }
    if (r->uwLeader != g_ucLocalCoreID) {
        return OS_LP_SYN_ERR(0x0e);
    }
    uint32_t ret = 0;
    if (r->uwFailure == 0) {
        r->uwAckCount = 0;
        r->ullStartCycle = osCurCycleGet64();
        r->uwLeadPhase = OS_LP_PHASE_END;
        if (!osLPSynWait(r, r->uwJoinNum)) {
            ret = OS_LP_SYN_ERR(0x0d);
        }
    }
    osLPSynIdle(r);
    return ret;
}

// The unit work of one operation on this core.
static uint32_t osLPLocalWork(uint32_t group, const LPSynArgs *a)
{
    switch (a->usOp) {
    case OS_LP_OP_REPLACE:
        osLPReplacePatchFun(group, a->uwUnit);
        return 0;
    case OS_LP_OP_ROLLBACK:
        osLPRollbackFun(group, a->uwUnit);
        return 0;
    case OS_LP_OP_CACHE:
        osLPUnitMemCacheInv(group, a->uwUnit);
        return 0;
    default:
        return a->pfnCall != nullptr ? a->pfnCall() : 0u;
    }
}

// A replacement or rollback led on several cores: start, the work phase in
// which every core writes the listed records, end.
static uint32_t osLPRunWrites(uint32_t group, const LPSynArgs *a, uint32_t others, uint32_t startErr,
                              uint32_t phaseErr, bool inGroup)
{
    uint32_t ret = osLPSynStartSyn(group, 0, m_pstLPGroupInfo[group].uwTimeOut, others, a->usOp);
    if (ret != 0) {
        return startErr != 0 ? startErr : ret;
    }
    uint32_t intSave = inGroup ? KRX_IntLock() : 0u;
    ret = osLPSynPhase(group, 0);
    if (ret == 0) {
        osLPSynListWrite(group, a, true);
        LPSynRecord *r = &m_pstLPGroupInfo[group].stSyn.astRecord[0];
        if (!osLPSynWait(r, r->uwJoinNum)) {
            ret = phaseErr != 0 ? phaseErr : OS_LP_SYN_ERR(0x09);
        }
    }
    uint32_t end = osLPSynEndSyn(group, 0);
    if (inGroup) {
        KRX_IntRestore(intSave);
    }
    return ret != 0 ? ret : end;
}

// Runs one operation on every core of the group: locally when the group has
// no other core, else leading the others through start, work and end.
static uint32_t osLPRunOnGroup(uint32_t group, LPSynArgs *a, uint32_t startErr, uint32_t phaseErr)
{
    uint32_t others = 0;
    uint32_t ret = osLPSynGetCPUMask(group, &others);
    if (ret != 0) {
        return ret;
    }
    bool inGroup = osLPCoreInGroup(group);
    if (others == 0) {
        uint32_t intSave = inGroup ? KRX_IntLock() : 0u;
        ret = osLPLocalWork(group, a);
        if (inGroup) {
            KRX_IntRestore(intSave);
        }
        return ret;
    }
    if (osLPSynSetArgsAddr(group, 0, (uint32_t)(uintptr_t)a) != 0) {
        return OS_LP_ERR(0x1e);
    }
    const bool writes = a->usOp == OS_LP_OP_REPLACE || a->usOp == OS_LP_OP_ROLLBACK;
    if (writes) {
        ret = osLPSynListBuild(a);
        if (ret == 0) {
            ret = osLPRunWrites(group, a, others, startErr, phaseErr, inGroup);
        }
        if (a->pstPair != nullptr) {
            (void)KRX_MemFree(OS_MID_LP, a->pstPair);
            a->pstPair = nullptr;
        }
        return ret;
    }
    ret = osLPSynStartSyn(group, 0, m_pstLPGroupInfo[group].uwTimeOut, others, a->usOp);
    if (ret != 0) {
        return startErr != 0 ? startErr : ret;
    }
    uint32_t intSave = inGroup ? KRX_IntLock() : 0u;
    uint32_t result = 0;
    ret = osLPSynDLPhase(group, 0, a, &result);
    if (inGroup) {
        KRX_IntRestore(intSave);
    }
    return result != 0 ? result : ret;
}

static uint32_t osLPUnitOp(uint32_t group, uint32_t unitNo, uint16_t op, LPDLFunc fn, uint32_t startErr,
                           uint32_t phaseErr)
{
    LPSynArgs *a = (LPSynArgs *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), sizeof(LPSynArgs));
    if (a == nullptr) {
        return OS_LP_ERR(0x1d);
    }
    a->usOp = op;
    a->usPad = 0;
    a->uwUnit = unitNo;
    a->pfnCall = fn;
    a->uwPairNum = 0;
    a->pstPair = nullptr;
    uint32_t ret = osLPRunOnGroup(group, a, startErr, phaseErr);
    (void)KRX_MemFree(OS_MID_LP, a);
    return ret;
}

uint32_t osLPReplacePatch(uint32_t group, uint32_t unitNo)
{
    return osLPUnitOp(group, unitNo, OS_LP_OP_REPLACE, nullptr, 0, 0);
}

uint32_t osLPDeactivePatch(uint32_t group, uint32_t unitNo)
{
    return osLPUnitOp(group, unitNo, OS_LP_OP_ROLLBACK, nullptr, OS_LP_ERR(0x1a), OS_LP_ERR(0x1c));
}

uint32_t osLPExcFunc(uint32_t group, uint32_t unitNo, LPDLFunc fn)
{
    return osLPUnitOp(group, unitNo, OS_LP_OP_CALL, fn, 0, 0);
}

uint32_t osLPAllCoreCacheInv(uint32_t group, uint32_t unitNo)
{
    return osLPUnitOp(group, unitNo, OS_LP_OP_CACHE, nullptr, 0, 0);
}

// ---- follower side --------------------------------------------------------------------------

uint32_t osLPSynFirstPhaseProc(uint32_t group)
{
    uint32_t addr = 0;
    if (osLPSynGetArgsAddr(group, m_pstLPGroupInfo[group].stSyn.uwCurRecord, &addr) != 0 || addr == 0) {
        return 0;
    }
    const LPSynArgs *a = (const LPSynArgs *)(uintptr_t)addr;
    if (a->usOp == OS_LP_OP_REPLACE || a->usOp == OS_LP_OP_ROLLBACK) {
        // Only what the leader listed: the records themselves are the leader's.
        osLPSynListWrite(group, a, false);
        osLPUnitMemICacheInv(group, a->uwUnit);
        return 0;
    }
    return osLPLocalWork(group, a);
}

uint32_t KRX_MCSynProcess(uint32_t group)
{
    if (!(g_vulMPatchPubInitPhase == OS_LP_INIT_PHASE_DONE) || group >= m_stLPPubInfo.uwGroupNum) {
        return OS_LP_ERR(0x72);
    }
    LPGroupInfo *g = &m_pstLPGroupInfo[group];
    if (g->uwMagic != OS_LP_GROUP_MAGIC) {
        return OS_LP_ERR(0x18);
    }
    LPSynBlock *b = &g->stSyn;
    uint32_t me = 1u << g_ucLocalCoreID;
    if (b->uwCurRecord >= b->uwRecordNum) {
        return OS_LP_SYN_ERR(0x15);
    }
    LPSynRecord *r = &b->astRecord[b->uwCurRecord];
    volatile uint32_t *seqWord = &r->uwSequence;
    uint32_t seq = *seqWord;
    if ((g->uwCoreMask & me) == 0) {
        return OS_LP_SYN_ERR(0x17);
    }
    if (r->uwState != OS_LP_SYN_RUNNING) {
        return OS_LP_SYN_ERR(0x16);
    }
    if ((r->uwJoinMask & me) == 0) {
        return OS_LP_SYN_ERR(0x17);
    }
    // A leader that started a new synchronisation meanwhile is not ours to follow.
    if (*seqWord != seq) {
        return OS_LP_SYN_ERR(0x18);
    }
    __atomic_or_fetch(&b->uwArrivedMask, me, __ATOMIC_SEQ_CST);
    while ((*(volatile uint32_t *)&b->uwArrivedMask & r->uwJoinMask) != r->uwJoinMask) {
        if (*(volatile uint32_t *)&r->uwFailure != 0) {
            return OS_LP_SYN_ERR(0x19);
        }
    }
    volatile uint32_t *phase = &r->uwLeadPhase;
    volatile uint32_t *failure = &r->uwFailure;
    uint32_t intSave = KRX_IntLock();
    r->uwFollowPhase = OS_LP_PHASE_NONE;
    atomic_inc(&r->uwAckCount);
    while (*phase == OS_LP_PHASE_START && *failure == 0) {
    }
    uint32_t result = 0;
    const LPSynArgs *a = (const LPSynArgs *)(uintptr_t)r->uwArgsAddr;
    bool cacheOnly = a != nullptr && a->usOp == OS_LP_OP_CACHE;
    // A round the leader restarted meanwhile is not acknowledged; the
    // follower still ends with its own result.
    if (*phase == OS_LP_PHASE_WORK) {
        result = osLPSynFirstPhaseProc(group);
        if (*seqWord == seq) {
            atomic_inc(&r->uwAckCount);
        }
    }
    // A cache-only operation has no end phase: the follower is done here.
    if (!cacheOnly) {
        while (*phase == OS_LP_PHASE_WORK && *failure == 0) {
        }
        if (*phase == OS_LP_PHASE_END && *seqWord == seq) {
            atomic_inc(&r->uwAckCount);
        }
    }
    KRX_IntRestore(intSave);
    if (result != 0) {
        return result;
    }
    return *failure != 0 ? OS_LP_SYN_ERR(0x19) : 0u;
}

uint32_t KRX_LPRegSynMsgSendHook(LPSynMsgSendHook hook)
{
    if (hook == nullptr) {
        return OS_LP_SYN_ERR(0x0f);
    }
    if (g_vulMPatchPubInitPhase != OS_LP_INIT_PHASE_DONE) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    m_pstLPImageInfo[g_uwImageId].uwSynMsgSend = (uint32_t)(uintptr_t)hook;
    return 0;
}

void osLPSynRemoveFromCPUMask(void)
{
    if (g_vuwIntCount >= 2 || m_pstLPGroupInfo == nullptr || m_stLPPubInfo.uwGroupNum == 0) {
        return;
    }
    for (uint32_t i = 0; i < m_stLPPubInfo.uwGroupNum; i++) {
        if (m_pstLPGroupInfo[i].uwMagic == OS_LP_GROUP_MAGIC && m_pstLPGroupInfo[i].uwImageNo == g_uwImageId) {
            m_pstLPImageInfo[g_uwImageId].uwCoreMask &= ~(1u << g_ucLocalCoreID);
            return;
        }
    }
}

uint32_t osLPSynMemCmpByDWord(const uint32_t *a, const uint32_t *b, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (a[i] != b[i]) {
            return a[i] - b[i];
        }
    }
    return 0;
}
