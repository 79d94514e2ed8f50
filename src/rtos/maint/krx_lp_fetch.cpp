// Live patch: packet formats, their CRC and the checks of a fetch.
#include <cstring>

#include "rtos/krx_cache.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_symbol.h"

uint16_t m_usMCPatchCrcTable[256];

#define OS_LP_DP_HEAD_LEN   68u
#define OS_LP_DL_HEAD_LEN   76u
#define OS_LP_SP_HEAD_LEN   80u
#define OS_LP_SPR_HEAD_LEN  140u
#define OS_LP_CPU_BE        1u

// ---- field readers and CRC -------------------------------------------------------------

uint32_t osLPFileGetLong(const uint8_t *addr, uint32_t cpuType)
{
    if (cpuType == OS_LP_CPU_BE) {
        return ((uint32_t)addr[0] << 24) | ((uint32_t)addr[1] << 16) | ((uint32_t)addr[2] << 8) | addr[3];
    }
    return ((uint32_t)addr[3] << 24) | ((uint32_t)addr[2] << 16) | ((uint32_t)addr[1] << 8) | addr[0];
}

uint16_t osLPFileGetShort(const uint8_t *addr, uint32_t cpuType)
{
    if (cpuType == OS_LP_CPU_BE) {
        return (uint16_t)(((uint32_t)addr[0] << 8) | addr[1]);
    }
    return (uint16_t)(((uint32_t)addr[1] << 8) | addr[0]);
}

static uint32_t osLPLong(const uint8_t *p)
{
    return osLPFileGetLong(p, m_enMCCpuType);
}

void osLPFileCopyBin(const uint8_t *src, uint8_t *dst, uint32_t len)
{
    memcpy(dst, src, len);
}

void osLPFileCopyDword(const uint32_t *src, uint32_t *dst, uint32_t len)
{
    for (uint32_t i = 0; i < (len + 3u) / 4u; i++) {
        dst[i] = src[i];
    }
}

uint32_t osLPFileFlagCheck(const uint8_t *addr)
{
    return addr[0] == 'S' && addr[1] == 'P' ? 1u : 0u;
}

uint32_t osLPFetchSPNameCheck(const uint8_t *addr)
{
    if (osLPFileFlagCheck(addr) == 0) {
        return 0;
    }
    for (uint32_t i = 2; i < 6; i++) {
        if (addr[i] < '0' || addr[i] > '9') {
            return 0;
        }
    }
    return 1;
}

uint32_t osLPProgCrcIsSet(const uint8_t *addr)
{
    for (uint32_t i = 0; i < 32; i++) {
        if (addr[i] != 0xff) {
            return 1;
        }
    }
    return 0;
}

void osLPCrcTabInit(void)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i << 8;
        for (uint32_t k = 0; k < 8; k++) {
            c = (c & 0x8000u) != 0 ? (c << 1) ^ 0x1021u : c << 1;
        }
        m_usMCPatchCrcTable[i] = (uint16_t)c;
    }
}

void osLPMakeCrc(const uint8_t *data, int32_t len, uint16_t *crc)
{
    if (len < 0) {
        return;
    }
    uint16_t c = *crc;
    for (int32_t i = 0; i < len; i++) {
        c = (uint16_t)((uint32_t)(c << 8) ^ m_usMCPatchCrcTable[((c >> 8) ^ data[i]) & 0xffu]);
    }
    *crc = c;
}

// CRC over bytes 6 .. end of a dynamic patch or library packet; 0 or 02.
uint32_t osLPDLDPPacketCrcCheck(const uint8_t *packet, uint32_t len)
{
    uint16_t crc = 0;
    osLPMakeCrc(packet + 6, (int32_t)(len - 6u), &crc);
    return crc == osLPFileGetShort(packet + 4, m_enMCCpuType) ? 0u : OS_LP_ERR(0x02);
}

// CRC of a static patch container: its table, then bytes 6 to 79.
uint32_t osLPPatchPacketCrcCheck(const uint8_t *packet)
{
    uint32_t table = osLPLong(packet + 60);
    uint32_t entries = osLPLong(packet + 64);
    uint16_t crc = 0;
    osLPMakeCrc(packet + table, (int32_t)(20u * entries), &crc);
    osLPMakeCrc(packet + 6, (int32_t)(OS_LP_SP_HEAD_LEN - 6u), &crc);
    return crc == osLPFileGetShort(packet + 4, m_enMCCpuType) ? 0u : OS_LP_ERR(0x02);
}

static uint32_t osLPVersionCheck(uint32_t group, const uint8_t *version)
{
    const char *own = m_pucLPVersion + 48u * m_pstLPGroupInfo[group].uwImageNo;
    return strncmp(own, (const char *)version, 48) == 0 ? 0u : OS_LP_ERR(0x05);
}

// The length rule shared by dynamic patches and libraries: 0e, 16.
static uint32_t osLPDLDPLenCheck(const uint8_t *packet, uint32_t len, uint32_t minLen)
{
    if (len < minLen) {
        return OS_LP_ERR(0x0e);
    }
    uint32_t off = osLPLong(packet + 56);
    uint32_t objLen = osLPLong(packet + 60);
    // The sum is taken without wrapping: one that wraps to the length would
    // place a library's object past the packet.
    if (off + objLen != len || off + objLen < off) {
        return OS_LP_ERR(0x16);
    }
    return 0;
}

uint32_t osLPGetDPPatchNo(const uint8_t *packet, uint32_t len, uint32_t *patchNo)
{
    if (((uintptr_t)packet & 3u) != 0) {
        return OS_LP_ERR(0x22);
    }
    if (len < OS_LP_DP_HEAD_LEN) {
        return OS_LP_ERR(0x0e);
    }
    if (packet[0] != 'D' || packet[1] != 'P') {
        return OS_LP_ERR(0x20);
    }
    uint32_t ret = osLPDLDPLenCheck(packet, len, OS_LP_DP_HEAD_LEN);
    if (ret == 0) {
        *patchNo = osLPLong(packet + 64);
    }
    return ret;
}

uint32_t osLPGetDLPatchNo(const uint8_t *packet, uint32_t len, uint32_t *patchNo)
{
    if (packet == nullptr || patchNo == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    uint32_t ret = osLPDLDPLenCheck(packet, len, OS_LP_DL_HEAD_LEN);
    if (ret == 0) {
        *patchNo = osLPLong(packet + 64);
    }
    return ret;
}

uint32_t osLPGetHPPatchNo(const uint8_t *packet, uint32_t len, uint32_t *patchNo)
{
    if (packet == nullptr || patchNo == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    if (len < OS_LP_SP_HEAD_LEN) {
        return OS_LP_ERR(0x0e);
    }
    uint32_t table = osLPLong(packet + 60);
    uint32_t entries = osLPLong(packet + 64);
    if ((uint64_t)table + 20u * (uint64_t)entries != len) {
        return OS_LP_ERR(0x16);
    }
    *patchNo = osLPLong(packet + 56);
    return 0;
}

// ---- dynamic patches and libraries -----------------------------------------------------------

// Steps 3-7 shared by both: length rule, CRC, version, patch number, unit.
static uint32_t osLPDLDPPrepare(uint32_t group, const uint8_t *packet, uint32_t len, uint32_t minLen, uint32_t kind,
                                uint32_t *unitNo)
{
    uint32_t ret = osLPDLDPLenCheck(packet, len, minLen);
    if (ret != 0) {
        return ret;
    }
    if (osLPDLDPPacketCrcCheck(packet, len) != 0) {
        return OS_LP_ERR(0x21);
    }
    ret = osLPVersionCheck(group, packet + 8);
    if (ret != 0) {
        return ret;
    }
    uint32_t patchNo = osLPLong(packet + 64);
    if (patchNo == 0 || patchNo > OS_LP_PATCH_NUM_MAX) {
        return OS_LP_ERR(0x01);
    }
    uint32_t existing = 0;
    if (osLPInnerUnitNoGet(group, patchNo, &existing) == 0) {
        return OS_LP_ERR(0x06);
    }
    return osLPUnitSecAlloc(group, patchNo, kind, unitNo);
}

static uint32_t osLPFetchFinish(uint32_t group, uint32_t unitNo, uint32_t kind)
{
    uint32_t ret = osLPUpdateToDeactive(group, unitNo, kind);
    if (ret != 0) {
        osLPUnitSecRollBack(group, unitNo);
    }
    return ret;
}

uint32_t osLPDPFetch(uint32_t group, const uint8_t *packet, uint32_t len)
{
    if (packet[0] != 'D' || packet[1] != 'P') {
        return OS_LP_ERR(0x20);
    }
    if ((m_pstLPGroupInfo[group].usType & OS_LP_TYPE_DYNAMIC) == 0) {
        return OS_LP_ERR(0x43);
    }
    uint32_t unitNo = 0;
    uint32_t ret = osLPDLDPPrepare(group, packet, len, OS_LP_DP_HEAD_LEN, OS_LP_KIND_DP, &unitNo);
    if (ret != 0) {
        return ret;
    }
    ret = osLPElfFetchRelocate(group, unitNo, packet + OS_LP_DP_HEAD_LEN, len - OS_LP_DP_HEAD_LEN, OS_LP_KIND_DP);
    if (ret != 0) {
        osLPUnitSecRollBack(group, unitNo);
        return ret;
    }
    return osLPFetchFinish(group, unitNo, OS_LP_KIND_DP);
}

// The checks every fetch starts with: packet, alignment (dynamic patches
// only: the others are read byte by byte), group, minimum length.
static uint32_t osLPEntryCheck(uint32_t group, const void *packet, uint32_t len, uint32_t minLen, bool aligned)
{
    if (packet == nullptr) {
        return OS_LP_ERR(0x0d);
    }
    if (aligned && ((uintptr_t)packet & 3u) != 0) {
        return OS_LP_ERR(0x22);
    }
    uint32_t ret = osLPGroupCheck(group);
    if (ret != 0) {
        return ret;
    }
    return len < minLen ? OS_LP_ERR(0x0e) : 0u;
}

uint32_t KRX_LPUnitFetch(uint32_t group, const void *packet, uint32_t len)
{
    uint32_t ret = osLPEntryCheck(group, packet, len, OS_LP_DP_HEAD_LEN, true);
    if (ret != 0) {
        return ret;
    }
    ret = osLPDPFetch(group, (const uint8_t *)packet, len);
    if (ret == 0) {
        osLPWriteStateHook(group);
    }
    return ret;
}

// Looks a start or stop function name up among the group's visible groups.
static uint32_t osLPDLFuncGet(uint32_t group, const char *name, uint32_t *addr)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByNameWithGroupID(g_uwImageId, (const uint8_t *)(uintptr_t)g->uwVisible,
                                              g->uwVisibleLen, name, &rec);
    if (ret != 0) {
        (void)KRX_ErrHandle(name, OS_LP_ERR_LINE, ret, 0, nullptr);
        return ret;
    }
    *addr = rec->uwAddr;
    return 0;
}

uint32_t osLPDLFetch(uint32_t group, const uint8_t *packet, uint32_t len)
{
    uint32_t ret = osLPEntryCheck(group, packet, len, OS_LP_DL_HEAD_LEN, false);
    if (ret != 0) {
        return ret;
    }
    uint32_t unitNo = 0;
    ret = osLPDLDPPrepare(group, packet, len, OS_LP_DL_HEAD_LEN, OS_LP_KIND_DL, &unitNo);
    if (ret != 0) {
        return ret;
    }
    uint32_t off = osLPLong(packet + 56);
    uint32_t startName = osLPLong(packet + 68);
    uint32_t stopName = osLPLong(packet + 72);
    ret = osLPElfFetchRelocate(group, unitNo, packet + off, len - off, OS_LP_KIND_DL);
    LPUnitInfo *u = osLPUnit(unitNo);
    // The names must end inside the packet, or looking them up would read past it.
    if (ret == 0 && (startName >= len || stopName >= len || memchr(packet + startName, 0, len - startName) == nullptr ||
                     memchr(packet + stopName, 0, len - stopName) == nullptr)) {
        ret = OS_LP_ERR(0x16);
    }
    if (ret == 0) {
        ret = osLPDLFuncGet(group, (const char *)packet + startName, &u->uwStartFunc);
    }
    if (ret == 0) {
        ret = osLPDLFuncGet(group, (const char *)packet + stopName, &u->uwStopFunc);
    }
    if (ret != 0) {
        osLPUnitSecRollBack(group, unitNo);
        return ret;
    }
    ret = osLPFetchFinish(group, unitNo, OS_LP_KIND_DL);
    if (ret == 0) {
        osLPWriteStateHook(group);
    }
    return ret;
}

// ---- static patch containers -------------------------------------------------------------------

static const LPStaticArea *osLPStaticArea(uint32_t group, uint32_t idx)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    return idx < g->uwStaticAreaNum ? &((const LPStaticArea *)(uintptr_t)g->uwStaticArea)[idx] : nullptr;
}

uint32_t osLPFetchCheckHPCrc(const uint8_t *rec, uint32_t len, uint32_t need)
{
    uint16_t stored = osLPFileGetShort(rec + 12, m_enMCCpuType);
    if (osLPLong(rec + 136) != 0) {
        return stored == 0 ? 0u : OS_LP_ERR(0x02);
    }
    if (len < need) {
        return OS_LP_ERR(0x0e);
    }
    // The record runs from its header to the end of its area records; the
    // records that follow it in the container are not part of it.
    uint16_t crc = 0;
    osLPMakeCrc(rec + OS_LP_SPR_HEAD_LEN, (int32_t)(need - OS_LP_SPR_HEAD_LEN), &crc);
    osLPMakeCrc(rec + 14, (int32_t)(OS_LP_SPR_HEAD_LEN - 14u), &crc);
    return crc == stored ? 0u : OS_LP_ERR(0x02);
}

// Checks one static patch record and its placement in its area; on success
// *code/*share/*priv give where its images go.
uint32_t osLPFetchSPCheck(uint32_t group, const uint8_t *rec, uint32_t len, bool mustBeFree)
{
    if (osLPFileFlagCheck(rec + 4) == 0) {
        return OS_LP_ERR(0x03);
    }
    if (osLPFetchSPNameCheck(rec + 6) == 0) {
        return OS_LP_ERR(0x04);
    }
    if (len < OS_LP_SPR_HEAD_LEN) {
        return OS_LP_ERR(0x0e);
    }
    uint32_t funcs = osLPLong(rec + 128);
    uint32_t areas = osLPLong(rec + 116);
    uint32_t areaOff = osLPLong(rec + 120);
    uint32_t areaIdx = osLPLong(rec + 124);
    uint64_t depOff = OS_LP_SPR_HEAD_LEN + 20ull * funcs;
    if (depOff + 4u > len) {
        return OS_LP_ERR(0x0e);
    }
    uint32_t deps = osLPLong(rec + (uint32_t)depOff);
    const uint8_t *ownArea = areaIdx < areas && (uint64_t)areaOff + 28ull * (areaIdx + 1ull) <= len
                                 ? rec + areaOff + 28u * areaIdx
                                 : nullptr;
    uint32_t codeLen = ownArea != nullptr ? osLPLong(ownArea + 8) : 0u;
    uint32_t shareLen = ownArea != nullptr ? osLPLong(ownArea + 16) : 0u;
    uint32_t privLen = ownArea != nullptr ? osLPLong(ownArea + 24) : 0u;
    // Whatever the CRC word says, every part the fetch reads lies inside the
    // packet: the dependency list, the three images and the area records.
    if (depOff + 4u + 4ull * deps + codeLen + shareLen + privLen > len || (uint64_t)areaOff + 28ull * areas > len) {
        return OS_LP_ERR(0x0e);
    }
    uint64_t need = (uint64_t)OS_LP_SPR_HEAD_LEN + codeLen + shareLen + privLen + 20ull * funcs + 4ull * deps +
                    28ull * areas;
    uint32_t ret = osLPFetchCheckHPCrc(rec, len, need > 0xffffffffull ? 0xffffffffu : (uint32_t)need);
    if (ret != 0) {
        return ret;
    }
    ret = osLPVersionCheck(group, rec + 20);
    if (ret != 0) {
        return ret;
    }
    uint32_t unitNo = osLPLong(rec + 16);
    if (unitNo == 0 || unitNo > m_stLPPubInfo.uwMaxUnitNum) {
        return OS_LP_ERR(0x01);
    }
    if (funcs > m_pstLPGroupInfo[group].uwMaxFuncNum) {
        return OS_LP_ERR(0x15);
    }
    const LPUnitInfo *u = osLPUnit(unitNo);
    if (mustBeFree && u->uwPatchNo != 0) {
        return OS_LP_ERR(0x06);
    }
    if (!mustBeFree && u->uwPatchNo == 0) {
        return OS_LP_ERR(0x27);
    }
    const LPStaticArea *area = osLPStaticArea(group, areaIdx);
    if (area == nullptr || ownArea == nullptr) {
        return OS_LP_ERR(0x35);
    }
    uint32_t usedCode = 0;
    uint32_t usedShare = 0;
    uint32_t usedPriv = 0;
    (void)KRX_LPGetLoadCodeLen(group, areaIdx, &usedCode);
    (void)KRX_LPGetLoadShareDataLen(group, areaIdx, &usedShare);
    (void)KRX_LPGetLoadDataLen(group, areaIdx, &usedPriv);
    uint32_t code = osLPLong(ownArea + 4);
    uint32_t share = osLPLong(ownArea + 12);
    uint32_t priv = osLPLong(ownArea + 20);
    if (code != area->uwCodeAddr + usedCode) {
        return OS_LP_ERR(0x07);
    }
    if ((share != 0 && share != area->uwShareAddr + usedShare) || (priv != 0 && priv != area->uwPrivAddr + usedPriv)) {
        return OS_LP_ERR(0x08);
    }
    if ((uint64_t)usedCode + codeLen > area->uwCodeLen) {
        return OS_LP_ERR(0x12);
    }
    if ((uint64_t)usedShare + shareLen > area->uwShareLen || (uint64_t)usedPriv + privLen > area->uwPrivLen) {
        return OS_LP_ERR(0x13);
    }
    return 0;
}

// Copies a static patch record's dependency list {count, patch numbers} into
// its unit and links the unit to each of those patches, which must be loaded.
static uint32_t osLPCreatDependTab(uint32_t group, uint32_t unitNo, const uint8_t *dep)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    uint32_t deps = osLPLong(dep);
    if (deps != 0) {
        u->puwDepList = (uint32_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), deps * 4u);
        if (u->puwDepList == nullptr) {
            return OS_LP_ERR(0x0f);
        }
    }
    u->uwDepNum = deps;
    for (uint32_t i = 0; i < deps; i++) {
        uint32_t patchNo = osLPLong(dep + 4u + 4u * i);
        u->puwDepList[i] = patchNo;
        uint32_t other = 0;
        if (osLPInnerUnitNoGet(group, patchNo, &other) != 0) {
            return OS_LP_ERR(0x09);
        }
        osLPAddPatchDependTab(other, unitNo);
    }
    return 0;
}

// Fetches one checked static patch record into its (allocated) unit.
uint32_t osLPFetchStatPatch(uint32_t group, uint32_t unitNo, const uint8_t *rec)
{
    LPUnitInfo *u = osLPUnit(unitNo);
    uint32_t funcs = osLPLong(rec + 128);
    uint32_t areaIdx = osLPLong(rec + 124);
    const uint8_t *ownArea = rec + osLPLong(rec + 120) + 28u * areaIdx;
    memcpy(u->aucHead, rec, 4);
    u->usCrc = osLPFileGetShort(rec + 12, m_enMCCpuType);
    u->uwAreaIdx = areaIdx;
    u->uwHeadWord0 = osLPLong(rec + 100);
    u->usHeadWord = (uint16_t)u->uwHeadWord0;
    u->uwHeadWord1 = osLPLong(rec + 104);
    u->uwCodeAddr = osLPLong(ownArea + 4);
    u->uwCodeLen = osLPLong(ownArea + 8);
    u->uwShareAddr = osLPLong(ownArea + 12);
    u->uwShareLen = osLPLong(ownArea + 16);
    u->uwPrivAddr = osLPLong(ownArea + 20);
    u->uwPrivLen = osLPLong(ownArea + 24);
    for (uint32_t i = 0; i < funcs; i++) {
        const uint8_t *f = rec + OS_LP_SPR_HEAD_LEN + 20u * i;
        LPPatchFuncInfo *p = &u->pstFunc[i];
        memset(p, 0, sizeof(*p));
        p->uwMagic = OS_LP_FUNC_MAGIC;
        p->uwOldAddr = osLPLong(f);
        p->uwNewAddr = osLPLong(f + 4);
        p->uwThird = osLPLong(f + 8);
    }
    u->uwFuncNum = funcs;
    const uint8_t *dep = rec + OS_LP_SPR_HEAD_LEN + 20u * funcs;
    uint32_t ret = osLPCreatDependTab(group, unitNo, dep);
    if (ret != 0) {
        return ret;
    }
    const uint8_t *img = dep + 4u + 4u * u->uwDepNum;
    const uint8_t *ptr[3] = {img, img + u->uwCodeLen, img + u->uwCodeLen + u->uwShareLen};
    const uint32_t dst[3] = {u->uwCodeAddr, u->uwShareAddr, u->uwPrivAddr};
    const uint32_t lens[3] = {u->uwCodeLen, u->uwShareLen, u->uwPrivLen};
    for (uint32_t i = 0; i < 3; i++) {
        if (lens[i] != 0 && dst[i] != 0) {
            memcpy((void *)(uintptr_t)dst[i], ptr[i], lens[i]);
            (void)KRX_DCacheFlushInv(dst[i], lens[i], 1);
        }
    }
    if (u->uwCodeLen != 0) {
        (void)KRX_ICacheInv(u->uwCodeAddr, u->uwCodeLen, 1);
    }
    return 0;
}

uint32_t osLPSPFetch(uint32_t group, const uint8_t *packet, uint32_t len)
{
    uint32_t ret = osLPEntryCheck(group, packet, len, OS_LP_SP_HEAD_LEN, false);
    if (ret != 0) {
        return ret;
    }
    uint32_t count = 0;
    ret = osLPGetHPPatchNo(packet, len, &count);
    if (ret != 0) {
        return ret;
    }
    if (osLPPatchPacketCrcCheck(packet) != 0) {
        return OS_LP_ERR(0x21);
    }
    ret = osLPVersionCheck(group, packet + 8);
    if (ret != 0) {
        return ret;
    }
    if (count > m_stLPPubInfo.uwMaxUnitNum) {
        return OS_LP_ERR(0x61);
    }
    uint32_t table = osLPLong(packet + 60);
    uint32_t entries = osLPLong(packet + 64);
    uint32_t loaded = 0;      // the highest patch number this call loaded
    uint32_t firstUnit = 0;   // the unit of the first patch this call loaded
    for (uint32_t i = 1; i <= count && ret == 0; i++) {
        // A patch without a table entry, or a record starting past the packet
        // or too short for its header, would be read outside the packet.
        if (i > entries) {
            ret = OS_LP_ERR(0x0e);
            break;
        }
        uint32_t off = osLPLong(packet + table + 20u * (i - 1u) + 4u);
        if (off >= len) {
            ret = OS_LP_ERR(0x0e);
            break;
        }
        const uint8_t *rec = packet + off;
        uint32_t recLen = len - off;
        if (recLen < OS_LP_SPR_HEAD_LEN || osLPLong(rec + 16) != i) {
            ret = recLen < OS_LP_SPR_HEAD_LEN ? OS_LP_ERR(0x0e) : OS_LP_ERR(0x76);
            break;
        }
        uint32_t unitNo = 0;
        if (osLPInnerUnitNoGet(group, i, &unitNo) == 0) {
            if (i == count) {
                ret = OS_LP_ERR(0x06);
            } else if (osLPUnit(unitNo)->usCrc != osLPFileGetShort(rec + 12, m_enMCCpuType)) {
                ret = OS_LP_ERR(0x1f);
            }
            continue;
        }
        ret = osLPFetchSPCheck(group, rec, recLen, true);
        if (ret == 0) {
            ret = osLPUnitSecAlloc(group, i, OS_LP_KIND_SP, &unitNo);
        }
        if (ret == 0) {
            ret = osLPFetchStatPatch(group, unitNo, rec);
            if (ret == 0) {
                ret = osLPFetchFinish(group, unitNo, OS_LP_KIND_SP);
            } else {
                osLPUnitSecRollBack(group, unitNo);
            }
        }
        if (ret == 0) {
            loaded = i;
            firstUnit = firstUnit != 0 ? firstUnit : unitNo;
            uint32_t prev = 0;
            if (i >= 2 && osLPInnerUnitNoGet(group, i - 1u, &prev) == 0) {
                osLPAddPatchDependTab(prev, unitNo);
            }
        }
    }
    // Only what this call loaded goes again, newest first: those are the
    // units fetched since its first one. Patches kept from earlier calls stay.
    if (ret != 0 && firstUnit != 0) {
        uint32_t since = osLPUnit(firstUnit)->uwSeries;
        for (uint32_t i = loaded; i >= 1; i--) {
            uint32_t unitNo = 0;
            if (osLPInnerUnitNoGet(group, i, &unitNo) == 0 && osLPUnit(unitNo)->uwSeries >= since) {
                (void)KRX_LPUnitRemove(group, i);
            }
        }
    }
    if (ret == 0) {
        osLPWriteStateHook(group);
    }
    return ret;
}

// ---- area configuration checks (fuller group registrations) ------------------------------------

uint32_t osLPAddrUnify(uint32_t addr)
{
    return addr;
}

void osLPWAllCoreMem(void *dst, const void *src, uint32_t len, uint32_t flags)
{
    if (len != 0 && (flags & 1u) != 0 && dst != src) {
        memcpy(dst, src, len);
    }
}

uint32_t osLPSPAreaParaCheck(const LPStaticArea *a)
{
    if (a->uwCodeAddr == 0 || a->uwCodeLen == 0) {
        return OS_LP_ERR(0x31);
    }
    if (a->uwShareAddr == 0 || a->uwShareLen == 0 || a->uwShareLen > a->uwPrivLen) {
        return OS_LP_ERR(0x32);
    }
    return a->uwPrivAddr == 0 ? OS_LP_ERR(0x33) : 0u;
}

uint32_t osLPSPAreaFlagCheck(const LPStaticArea *a)
{
    const uint32_t v[6] = {osLPAddrUnify(a->uwCodeAddr), a->uwCodeLen, osLPAddrUnify(a->uwShareAddr),
                           a->uwShareLen, osLPAddrUnify(a->uwPrivAddr), a->uwPrivLen};
    if (a->uwFlags == 1) {
        for (uint32_t i = 0; i < 6; i += 2) {
            if (v[i] >= 0x40000000u || (uint64_t)v[i] + v[i + 1u] > 0x40000000u) {
                return OS_LP_ERR(0x2f);
            }
        }
        for (uint32_t i = 0; i < 6; i++) {
            if ((v[i] & 0x7ffu) != 0) {
                return OS_LP_ERR(0x23);
            }
        }
        return 0;
    }
    if (a->uwShareLen < a->uwPrivLen) {
        return OS_LP_ERR(0x33);
    }
    for (uint32_t i = 0; i < 6; i++) {
        if ((v[i] & 3u) != 0) {
            return OS_LP_ERR(0x23);
        }
    }
    return 0;
}

static bool osLPOverlap(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen)
{
    return alen != 0 && blen != 0 && (uint64_t)a < (uint64_t)b + blen && (uint64_t)b < (uint64_t)a + alen;
}

uint32_t osLPSPAreaInnerCheck(const LPStaticArea *areas, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        uint32_t ret = osLPSPAreaParaCheck(&areas[i]);
        if (ret == 0) {
            ret = osLPSPAreaFlagCheck(&areas[i]);
        }
        if (ret != 0) {
            return ret;
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t ri[6] = {areas[i].uwCodeAddr, areas[i].uwCodeLen, areas[i].uwShareAddr,
                                areas[i].uwShareLen, areas[i].uwPrivAddr, areas[i].uwPrivLen};
        for (uint32_t j = i; j < n; j++) {
            const uint32_t rj[6] = {areas[j].uwCodeAddr, areas[j].uwCodeLen, areas[j].uwShareAddr,
                                    areas[j].uwShareLen, areas[j].uwPrivAddr, areas[j].uwPrivLen};
            for (uint32_t a = 0; a < 6; a += 2) {
                for (uint32_t b = 0; b < 6; b += 2) {
                    if ((i != j || a < b) && osLPOverlap(ri[a], ri[a + 1u], rj[b], rj[b + 1u])) {
                        return OS_LP_ERR(0x81);
                    }
                }
            }
        }
    }
    return 0;
}

static void osLPSaveErrReport(const LPAreaErrReport *rec)
{
    LPErrReportHook hook = (LPErrReportHook)(uintptr_t)m_pstLPImageInfo[g_uwImageId].uwErrReport;
    if (hook != nullptr) {
        hook(rec);
    }
}

uint32_t osLPSPAreaGroupCheck(uint32_t group)
{
    static const char *const names[3] = {"SP_CODE", "SP_SHARED", "SP_PRIVATE"};
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    for (uint32_t o = 0; o < m_stLPPubInfo.uwGroupNum; o++) {
        const LPGroupInfo *og = &m_pstLPGroupInfo[o];
        if (o == group || og->uwMagic != OS_LP_GROUP_MAGIC) {
            continue;
        }
        for (uint32_t i = 0; i < g->uwStaticAreaNum; i++) {
            const LPStaticArea *a = &((const LPStaticArea *)(uintptr_t)g->uwStaticArea)[i];
            const uint32_t ra[6] = {a->uwCodeAddr, a->uwCodeLen, a->uwShareAddr, a->uwShareLen, a->uwPrivAddr,
                                    a->uwPrivLen};
            for (uint32_t k = 0; k < 6; k += 2) {
                LPAreaErrReport rep;
                memset(&rep, 0, sizeof(rep));
                rep.uwImage = g->uwImageNo;
                rep.uwKey = g->uwKey;
                strncpy(rep.acName, names[k / 2u], sizeof(rep.acName) - 1u);
                rep.uwAddr = ra[k];
                rep.uwLen = ra[k + 1u];
                rep.uwAreaIdx = i;
                rep.uwOtherImage = og->uwImageNo;
                rep.uwOtherKey = og->uwKey;
                for (uint32_t j = 0; j < og->uwStaticAreaNum; j++) {
                    const LPStaticArea *b = &((const LPStaticArea *)(uintptr_t)og->uwStaticArea)[j];
                    const uint32_t rb[6] = {b->uwCodeAddr, b->uwCodeLen, b->uwShareAddr, b->uwShareLen,
                                            b->uwPrivAddr, b->uwPrivLen};
                    for (uint32_t m = 0; m < 6; m += 2) {
                        if (osLPOverlap(ra[k], ra[k + 1u], rb[m], rb[m + 1u])) {
                            strncpy(rep.acOtherName, names[m / 2u], sizeof(rep.acOtherName) - 1u);
                            rep.uwOtherAddr = rb[m];
                            rep.uwOtherLen = rb[m + 1u];
                            osLPSaveErrReport(&rep);
                            return OS_LP_ERR(0x82);
                        }
                    }
                }
                for (uint32_t j = 0; j < og->uwDynAreaNum; j++) {
                    const LPDynArea *b = &((const LPDynArea *)(uintptr_t)og->uwDynArea)[j];
                    if (osLPOverlap(ra[k], ra[k + 1u], b->uwAddr, b->uwLen)) {
                        memcpy(rep.acOtherName, b->acName, sizeof(rep.acOtherName));
                        rep.uwOtherAddr = b->uwAddr;
                        rep.uwOtherLen = b->uwLen;
                        osLPSaveErrReport(&rep);
                        return OS_LP_ERR(0x83);
                    }
                }
            }
        }
    }
    return 0;
}

uint32_t osLPDLDPAreaInnerCheck(const LPDynArea *areas, uint32_t n)
{
    bool named = false;
    for (uint32_t i = 0; i < n; i++) {
        named = named || areas[i].acName[0] != 0;
    }
    if (n == 0 || !named) {
        return OS_LP_ERR(0x4c);
    }
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = i + 1u; j < n; j++) {
            if (strncmp(areas[i].acName, areas[j].acName, sizeof(areas[i].acName)) == 0) {
                return OS_LP_ERR(0x19);
            }
        }
        if (areas[i].uwAddr == 0 || areas[i].uwLen == 0) {
            return OS_LP_ERR(0x4b);
        }
        if ((areas[i].uwAddr & 0x7ffu) != 0 || (areas[i].uwLen & 0x7ffu) != 0) {
            return OS_LP_ERR(0x23);
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = i + 1u; j < n; j++) {
            if (osLPOverlap(areas[i].uwAddr, areas[i].uwLen, areas[j].uwAddr, areas[j].uwLen)) {
                return areas[i].uwAddr == areas[j].uwAddr ? OS_LP_ERR(0x86) : OS_LP_ERR(0x84);
            }
        }
    }
    return 0;
}

uint32_t osLPDLDPAreaGroupCheck(uint32_t group)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    for (uint32_t o = 0; o < m_stLPPubInfo.uwGroupNum; o++) {
        const LPGroupInfo *og = &m_pstLPGroupInfo[o];
        if (o == group || og->uwMagic != OS_LP_GROUP_MAGIC) {
            continue;
        }
        for (uint32_t i = 0; i < g->uwDynAreaNum; i++) {
            const LPDynArea *a = &((const LPDynArea *)(uintptr_t)g->uwDynArea)[i];
            LPAreaErrReport rep;
            memset(&rep, 0, sizeof(rep));
            rep.uwImage = g->uwImageNo;
            rep.uwKey = g->uwKey;
            memcpy(rep.acName, a->acName, sizeof(rep.acName));
            rep.uwAddr = a->uwAddr;
            rep.uwLen = a->uwLen;
            rep.uwAreaIdx = i;
            rep.uwOtherImage = og->uwImageNo;
            rep.uwOtherKey = og->uwKey;
            for (uint32_t j = 0; j < og->uwDynAreaNum; j++) {
                const LPDynArea *b = &((const LPDynArea *)(uintptr_t)og->uwDynArea)[j];
                bool sameName = strncmp(a->acName, b->acName, sizeof(a->acName)) == 0;
                bool overlap = osLPOverlap(a->uwAddr, a->uwLen, b->uwAddr, b->uwLen);
                bool same = a->uwAddr == b->uwAddr && a->uwLen == b->uwLen;
                // A shared area is one of the same name and range; anything else touching it conflicts.
                if ((sameName && !same) || (!sameName && overlap)) {
                    memcpy(rep.acOtherName, b->acName, sizeof(rep.acOtherName));
                    rep.uwOtherAddr = b->uwAddr;
                    rep.uwOtherLen = b->uwLen;
                    osLPSaveErrReport(&rep);
                    return sameName ? OS_LP_ERR(0x73) : (same ? OS_LP_ERR(0x88) : OS_LP_ERR(0x7f));
                }
            }
        }
    }
    return 0;
}

uint32_t osLPSectionCheck(uint32_t group)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    uint32_t ret;
    if ((g->usType & OS_LP_TYPE_STATIC) != 0) {
        ret = osLPSPAreaInnerCheck((const LPStaticArea *)(uintptr_t)g->uwStaticArea, g->uwStaticAreaNum);
        return ret != 0 ? ret : osLPSPAreaGroupCheck(group);
    }
    ret = osLPDLDPAreaInnerCheck((const LPDynArea *)(uintptr_t)g->uwDynArea, g->uwDynAreaNum);
    return ret != 0 ? ret : osLPDLDPAreaGroupCheck(group);
}

uint32_t osLPPatchCheckDSSNum(uint32_t group)
{
    uint32_t mask = osLPEffectiveMask(group);
    uint32_t n = 0;
    for (; mask != 0; mask &= mask - 1u) {
        n++;
    }
    return n > m_pstLPGroupInfo[group].uwCoreNum ? OS_LP_ERR(0x3a) : 0u;
}

// ---- group configuration of a fuller registration ------------------------------------------------

static uint32_t osLPBitCount(uint32_t mask)
{
    uint32_t n = 0;
    for (; mask != 0; mask &= mask - 1u) {
        n++;
    }
    return n;
}

uint32_t osGroupInfoRegCheck(const LPGroupRegInfo *cfg)
{
    if (g_vulMPatchPubInitPhase != OS_LP_INIT_PHASE_DONE) {
        return OS_ERRNO_LP_NOT_INIT;
    }
    if (cfg == nullptr) {
        return OS_LP_ERR(0x42);
    }
    if (cfg->uwImageNo >= OS_LP_IMAGE_NUM) {
        return OS_LP_ERR(0x2a);
    }
    const bool dynamic = (cfg->usType & (OS_LP_TYPE_DL | OS_LP_TYPE_DYNAMIC)) != 0;
    if (((cfg->usType & OS_LP_TYPE_STATIC) != 0 && (cfg->uwStaticAreaNum == 0 || cfg->pstStaticArea == nullptr)) ||
        (dynamic && (cfg->uwDynAreaNum == 0 || cfg->pstDynArea == nullptr))) {
        return OS_LP_ERR(0x30);
    }
    if (cfg->uwCoreNum == 0 || osLPBitCount(cfg->uwCoreMask) > cfg->uwCoreNum) {
        return OS_LP_ERR(0x3a);
    }
    if (cfg->uwCoreMask == 0) {
        return OS_LP_ERR(0x49);
    }
    if (cfg->usType == 0) {
        return OS_LP_ERR(0x4a);
    }
    if (dynamic && g_pstSymbolTbl == nullptr) {
        return OS_LP_ERR(0x55);
    }
    return (cfg->uwFlags & ~1u) != 0 ? OS_LP_ERR(0x89) : 0u;
}

uint32_t osLPInfoRepeatRegCheck(uint32_t group, const LPGroupRegInfo *cfg)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    if (g->usType != cfg->usType || g->uwImageNo != cfg->uwImageNo || g->uwKey != cfg->uwKey ||
        g->uwCoreMask != cfg->uwCoreMask || g->uwCoreNum != cfg->uwCoreNum || g->uwMaxFuncNum != cfg->uwMaxFuncNum ||
        g->uwStaticAreaNum != cfg->uwStaticAreaNum) {
        return OS_LP_ERR(0x17);
    }
    const LPStaticArea *areas = (const LPStaticArea *)(uintptr_t)g->uwStaticArea;
    if (g->uwStaticAreaNum != 0 &&
        (areas == nullptr || cfg->pstStaticArea == nullptr ||
         memcmp(areas, cfg->pstStaticArea, sizeof(LPStaticArea) * g->uwStaticAreaNum) != 0)) {
        return OS_LP_ERR(0x17);
    }
    return osLPDLDPInfoRepeatRegCheck(group, cfg);
}

uint32_t osLPDLDPInfoRepeatRegCheck(uint32_t group, const LPGroupRegInfo *cfg)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    if (g->uwDynAreaNum != cfg->uwDynAreaNum) {
        return OS_LP_ERR(0x17);
    }
    const LPDynArea *areas = (const LPDynArea *)(uintptr_t)g->uwDynArea;
    for (uint32_t i = 0; i < g->uwDynAreaNum; i++) {
        if (areas == nullptr || cfg->pstDynArea == nullptr ||
            strncmp(areas[i].acName, cfg->pstDynArea[i].acName, sizeof(areas[i].acName)) != 0 ||
            areas[i].uwAddr != cfg->pstDynArea[i].uwAddr || areas[i].uwLen != cfg->pstDynArea[i].uwLen) {
            return OS_LP_ERR(0x17);
        }
    }
    return 0;
}
