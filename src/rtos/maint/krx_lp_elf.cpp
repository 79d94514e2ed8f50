// Live patch: the object loader. Places the allocated sections of a 32-bit
// relocatable ELF object, enters its symbols into the symbol table, turns
// redefinitions of firmware functions into replacements and applies the
// relocations through the core's back-end.
#include <cstring>

#include "rtos/krx_cache.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/maint/krx_lp.h"
#include "rtos/maint/krx_symbol.h"

const LPArchOps *g_pstLPArchOps;

#define ELF_SHT_PROGBITS  1u
#define ELF_SHT_SYMTAB    2u
#define ELF_SHT_STRTAB    3u
#define ELF_SHT_RELA      4u
#define ELF_SHT_NOBITS    8u
#define ELF_SHT_REL       9u
#define ELF_SHF_WRITE     1u
#define ELF_SHF_ALLOC     2u
#define ELF_SHF_EXEC      4u
#define ELF_SHN_UNDEF     0u
#define ELF_SHN_ABS       0xfff1u
#define ELF_SHN_COMMON    0xfff2u
#define ELF_STB_LOCAL     0u
#define ELF_STB_GLOBAL    1u
#define ELF_STB_WEAK      2u
#define ELF_STT_OBJECT    1u
#define ELF_STT_FUNC      2u
#define ELF_STT_FILE      4u

struct ElfHdr {
    uint8_t ident[16];
    uint16_t type;
    uint16_t machine;
    uint32_t version;
    uint32_t entry;
    uint32_t phoff;
    uint32_t shoff;
    uint32_t flags;
    uint16_t ehsize;
    uint16_t phentsize;
    uint16_t phnum;
    uint16_t shentsize;
    uint16_t shnum;
    uint16_t shstrndx;
};
static_assert(sizeof(ElfHdr) == 52, "ELF header size");

struct ElfShdr {
    uint32_t name;
    uint32_t type;
    uint32_t flags;
    uint32_t addr;
    uint32_t offset;
    uint32_t size;
    uint32_t link;
    uint32_t info;
    uint32_t addralign;
    uint32_t entsize;
};
static_assert(sizeof(ElfShdr) == 40, "ELF section header size");

struct ElfSym {
    uint32_t name;
    uint32_t value;
    uint32_t size;
    uint8_t info;
    uint8_t other;
    uint16_t shndx;
};
static_assert(sizeof(ElfSym) == 16, "ELF symbol size");

struct LPLocalSym {
    uint32_t uwIndex;
    uint32_t uwValue;
};

// One load: the object, its headers (copied, so unaligned objects are safe)
// and the loader tables.
struct LPLoad {
    uint32_t uwGroup;
    uint32_t uwUnit;
    uint32_t uwKind;
    const uint8_t *pucObj;
    uint32_t uwObjLen;
    uint32_t uwShNum;
    uint32_t uwShOff;
    uint32_t *puwTables;     // 20 bytes per section + 12
    uint32_t *puwLoad;       // load address by section index
    uint32_t *puwAlloc;      // allocated section indices
    uint32_t *puwReloc;      // relocation section indices
    uint32_t *puwStr;        // string table indices
    uint32_t uwAllocNum;
    uint32_t uwRelocNum;
    uint32_t uwStrNum;
    uint32_t uwSymtab;       // 0 when none
    LPLocalSym *pstLocal;
    uint32_t uwLocalNum;
};

static uint32_t osLPShdrGet(const LPLoad *ld, uint32_t idx, ElfShdr *sh)
{
    if (idx >= ld->uwShNum) {
        return OS_LP_ERR(0x4e);
    }
    memcpy(sh, ld->pucObj + ld->uwShOff + 40u * idx, sizeof(*sh));
    return 0;
}

// Contents of a section must lie inside the object.
static bool osLPSecInObj(const LPLoad *ld, const ElfShdr *sh)
{
    return sh->type == ELF_SHT_NOBITS || ((uint64_t)sh->offset + sh->size <= ld->uwObjLen);
}

static uint32_t osLPSymGet(const LPLoad *ld, uint32_t idx, ElfSym *sym)
{
    ElfShdr st;
    uint32_t ret = osLPShdrGet(ld, ld->uwSymtab, &st);
    if (ret != 0 || (uint64_t)idx * 16u + 16u > st.size) {
        return OS_LP_ERR(0x4e);
    }
    memcpy(sym, ld->pucObj + st.offset + 16u * idx, sizeof(*sym));
    return 0;
}

// The symbol's name from the string table the symbol table links to ("" when out of range).
static const char *osLPSymName(const LPLoad *ld, const ElfSym *sym)
{
    ElfShdr st;
    ElfShdr str;
    if (osLPShdrGet(ld, ld->uwSymtab, &st) != 0 || osLPShdrGet(ld, st.link, &str) != 0 ||
        str.type != ELF_SHT_STRTAB || !osLPSecInObj(ld, &str) || sym->name >= str.size) {
        return "";
    }
    const char *s = (const char *)ld->pucObj + str.offset + sym->name;
    return memchr(s, 0, str.size - sym->name) != nullptr ? s : "";
}

static void osLPLoadReport(const char *name, uint32_t code)
{
    (void)KRX_ErrHandle(name, OS_LP_ERR_LINE, code, 0, nullptr);
}

static bool osLPSymIsGlobalDef(const ElfSym *sym)
{
    uint32_t bind = sym->info >> 4;
    uint32_t type = sym->info & 0xfu;
    return sym->shndx != ELF_SHN_UNDEF && sym->shndx != ELF_SHN_COMMON &&
           (bind == ELF_STB_GLOBAL || bind == ELF_STB_WEAK) && (type == ELF_STT_FUNC || type == ELF_STT_OBJECT);
}

static bool osLPSymIsUndef(const ElfSym *sym)
{
    return sym->shndx == ELF_SHN_UNDEF || sym->shndx == ELF_SHN_COMMON;
}

static uint32_t osLPSymValue(const LPLoad *ld, const ElfSym *sym)
{
    if (sym->shndx == ELF_SHN_ABS) {
        return sym->value;
    }
    return sym->shndx < ld->uwShNum ? ld->puwLoad[sym->shndx] + sym->value : sym->value;
}

// 2 code, 4 data, 8 absolute, 0 otherwise; +1 for global and weak symbols.
static uint8_t osLPSymType(const LPLoad *ld, const ElfSym *sym)
{
    uint8_t t = 0;
    ElfShdr sh;
    if (sym->shndx == ELF_SHN_ABS) {
        t = 8;
    } else if (osLPShdrGet(ld, sym->shndx, &sh) == 0 && (sh.flags & ELF_SHF_ALLOC) != 0) {
        t = (sh.flags & ELF_SHF_EXEC) != 0 ? 2 : 4;
    }
    uint32_t bind = sym->info >> 4;
    return (uint8_t)(t + ((bind == ELF_STB_GLOBAL || bind == ELF_STB_WEAK) ? 1u : 0u));
}

static uint32_t osLPFind(uint32_t group, const char *name, SymbolRecord **rec)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[group];
    return osSymFindByNameWithGroupID(g_uwImageId, (const uint8_t *)(uintptr_t)g->uwVisible, g->uwVisibleLen, name,
                                      rec);
}

static bool osLPPatchGroup(uint8_t group)
{
    return group != 0 && group != 255;
}

uint32_t osLPGroupListAlloc(uint32_t group)
{
    LPGroupInfo *g = &m_pstLPGroupInfo[group];
    uint8_t *list = (uint8_t *)(uintptr_t)g->uwVisible;
    uint32_t n = 0;
    const uint32_t *keys = (const uint32_t *)(uintptr_t)g->uwKeyList;
    for (uint32_t k = 0; keys != nullptr && k < g->uwKeyNum; k++) {
        for (uint32_t o = 0; o < m_stLPPubInfo.uwGroupNum; o++) {
            const LPGroupInfo *og = &m_pstLPGroupInfo[o];
            if (o != group && og->uwMagic == OS_LP_GROUP_MAGIC && og->uwImageNo == g->uwImageNo &&
                og->uwKey == keys[k] && n + 1u < g->uwVisibleCap) {
                list[n++] = (uint8_t)(og->uwGroupNo + 1u);
            }
        }
    }
    if (n < g->uwVisibleCap) {
        list[n++] = osLPSymGroup(group);
    }
    g->uwVisibleLen = n;
    return 0;
}

// ---- sections ---------------------------------------------------------------------------

// Reads the section headers into the loader tables. The contents of the
// sections the loader reads later (allocated bits it copies, the symbol table,
// the relocations it applies) must lie inside the object, or those reads would
// leave it; string tables are bounded where a name is taken, and sections the
// loader never reads are not looked at.
static uint32_t osSecTabRead(LPLoad *ld)
{
    if ((uint64_t)ld->uwShOff + 40u * (uint64_t)ld->uwShNum > ld->uwObjLen) {
        return OS_LP_ERR(0x4e);   // the headers themselves lie past the object
    }
    for (uint32_t i = 0; i < ld->uwShNum; i++) {
        ElfShdr sh;
        (void)osLPShdrGet(ld, i, &sh);
        if (sh.addralign != 0 && (sh.addralign & (sh.addralign - 1u)) != 0) {
            return OS_LP_ERR(0x26);
        }
        bool read = false;
        if ((sh.type == ELF_SHT_PROGBITS || sh.type == ELF_SHT_NOBITS) && (sh.flags & ELF_SHF_ALLOC) != 0) {
            ld->puwAlloc[ld->uwAllocNum++] = i;
            read = sh.size != 0;
        } else if (sh.type == ELF_SHT_SYMTAB && ld->uwSymtab == 0) {
            ld->uwSymtab = i;
            read = true;
        } else if (sh.type == ELF_SHT_STRTAB) {
            ld->puwStr[ld->uwStrNum++] = i;
        } else if (sh.type == ELF_SHT_REL || sh.type == ELF_SHT_RELA) {
            ElfShdr target;
            if (osLPShdrGet(ld, sh.info, &target) == 0 && target.type == ELF_SHT_PROGBITS &&
                (target.flags & ELF_SHF_ALLOC) != 0) {
                ld->puwReloc[ld->uwRelocNum++] = i;
                read = true;
            }
        }
        if (read && !osLPSecInObj(ld, &sh)) {
            return OS_LP_ERR(0x4e);
        }
    }
    return 0;
}

static uint32_t osLPSecStore(LPLoad *ld)
{
    LPUnitInfo *u = osLPUnit(ld->uwUnit);
    u->pstSec = (LPSecInfo *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), (ld->uwAllocNum + 1u) * (uint32_t)sizeof(LPSecInfo));
    if (u->pstSec == nullptr) {
        return OS_LP_ERR(0x0f);
    }
    u->uwSecNum = 0;
    for (uint32_t k = 0; k < ld->uwAllocNum; k++) {
        ElfShdr sh;
        uint32_t idx = ld->puwAlloc[k];
        (void)osLPShdrGet(ld, idx, &sh);
        if (sh.size == 0) {
            continue;
        }
        if (sh.type == ELF_SHT_NOBITS && (sh.flags & ELF_SHF_WRITE) == 0) {
            return OS_LP_ERR(0x3b);
        }
        void *mem = KRX_MemAllocAlign(OS_MID_LP, osLPPtNo(), sh.size, 2);
        if (mem == nullptr) {
            return OS_LP_ERR(0x0f);
        }
        LPSecInfo *s = &u->pstSec[u->uwSecNum++];
        s->ucKind = (sh.flags & ELF_SHF_EXEC) != 0 ? 1 : 2;
        s->ucPlace = sh.type == ELF_SHT_NOBITS ? 8 : 1;
        s->uwAddr = (uint32_t)(uintptr_t)mem;
        s->uwSize = sh.size;
        s->uwIndex = k;
        if (sh.type == ELF_SHT_NOBITS) {
            memset(mem, 0, sh.size);
        } else {
            memcpy(mem, ld->pucObj + sh.offset, sh.size);
        }
        ld->puwLoad[idx] = s->uwAddr;
    }
    return 0;
}

// ---- symbols ------------------------------------------------------------------------------

static uint32_t osLPDPDynSymTabBuild(LPLoad *ld, SymbolRecord *old, uint32_t newAddr, const char *name)
{
    const LPGroupInfo *g = &m_pstLPGroupInfo[ld->uwGroup];
    uint8_t own = osLPSymGroup(ld->uwGroup);
    bool allowed = old->ucGroup == own || (g->uwKey == 0 && !osLPPatchGroup(old->ucGroup));
    if (g->uwKey != 0) {
        SymbolRecord *ownRec = nullptr;
        allowed = osSymFindByNameWithGroupID(g_uwImageId, &own, 1, name, &ownRec) == 0 && ownRec == old &&
                  g->uwVisibleLen > 1;
    }
    if (!allowed) {
        return OS_LP_ERR(0x7a);
    }
    if (old->uwSize >= 1 && old->uwSize < OS_LP_REDIRECT_LEN) {
        return OS_LP_ERR(0x5c);
    }
    LPUnitInfo *u = osLPUnit(ld->uwUnit);
    if (u->uwFuncNum >= g->uwMaxFuncNum) {
        return OS_LP_ERR(0x44);
    }
    bool depends = false;
    for (uint32_t i = 1; i <= m_stLPPubInfo.uwMaxUnitNum; i++) {
        const LPUnitInfo *x = osLPUnit(i);
        if (i == ld->uwUnit || x->uwPatchNo == 0 || x->uwGroup != ld->uwGroup || x->pstFunc == nullptr) {
            continue;
        }
        for (uint32_t f = 0; f < x->uwFuncNum; f++) {
            if (x->pstFunc[f].uwOldAddr == old->uwAddr) {
                osLPAddPatchDependTab(i, ld->uwUnit);
                depends = true;
            }
        }
    }
    if (!depends && osLPPatchGroup(old->ucGroup)) {
        osLPAddPatchDependTab(old->usSeries, ld->uwUnit);
    }
    LPPatchFuncInfo *rec = &u->pstFunc[u->uwFuncNum++];
    memset(rec, 0, sizeof(*rec));
    rec->uwMagic = OS_LP_FUNC_MAGIC;
    rec->uwOldAddr = old->uwAddr;
    rec->uwNewAddr = newAddr;
    return 0;
}

static uint32_t osLPDynSymTabBuild(LPLoad *ld)
{
    ElfShdr st;
    (void)osLPShdrGet(ld, ld->uwSymtab, &st);
    uint32_t count = st.size / 16u;
    ld->pstLocal = (LPLocalSym *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), (count + 1u) * (uint32_t)sizeof(LPLocalSym));
    if (ld->pstLocal == nullptr) {
        return OS_LP_ERR(0x60);
    }
    uint8_t own = osLPSymGroup(ld->uwGroup);
    for (uint32_t i = 1; i < count; i++) {
        ElfSym sym;
        (void)osLPSymGet(ld, i, &sym);
        const char *name = osLPSymName(ld, &sym);
        if (osLPSymIsGlobalDef(&sym)) {
            uint32_t value = osLPSymValue(ld, &sym);
            uint8_t type = osLPSymType(ld, &sym);
            SymbolRecord *rec = nullptr;
            uint32_t ret;
            if (osLPFind(ld->uwGroup, name, &rec) != 0) {
                ret = osSymDynAdd(g_uwImageId, own, (uint16_t)ld->uwUnit, name, value, type, sym.size);
            } else if ((type & ~1u) == 2 && ld->uwKind == OS_LP_KIND_DP && osSymCheckFunc(rec) != 0) {
                // Only an existing function takes the redirection: written over a
                // variable of that name, the 16-byte jump would overwrite its data.
                ret = osLPDPDynSymTabBuild(ld, rec, value, name);
            } else {
                ret = OS_LP_ERR(0x45);
            }
            if (ret != 0) {
                osLPLoadReport(name, ret);
                return ret;
            }
        } else if (!osLPSymIsUndef(&sym)) {
            if ((sym.info & 0xfu) != ELF_STT_FILE) {
                ld->pstLocal[ld->uwLocalNum].uwIndex = i;
                ld->pstLocal[ld->uwLocalNum].uwValue = osLPSymValue(ld, &sym);
                ld->uwLocalNum++;
            }
        } else {
            SymbolRecord *rec = nullptr;
            uint32_t ret = osLPFind(ld->uwGroup, name, &rec);
            if (ret == 0 && osLPPatchGroup(rec->ucGroup) && rec->usSeries >= 1 &&
                rec->usSeries <= m_stLPPubInfo.uwMaxUnitNum) {
                const LPUnitInfo *owner = osLPUnit(rec->usSeries);
                if (owner->uwKind == OS_LP_KIND_DP && ld->uwKind == OS_LP_KIND_DL) {
                    ret = OS_LP_ERR(0x87);
                } else if (owner->uwKind == OS_LP_KIND_DP && rec->ucGroup != own) {
                    ret = OS_LP_ERR(0x85);
                }
                if (ret == 0) {
                    osLPAddPatchDependTab(rec->usSeries, ld->uwUnit);
                }
            }
            if (ret != 0) {
                osLPLoadReport(name, ret);
                return ret;
            }
        }
    }
    return 0;
}

static uint32_t osLPSymValueGet(const LPLoad *ld, uint32_t idx, uint32_t *value, ElfSym *sym)
{
    if (osLPSymGet(ld, idx, sym) != 0) {
        return OS_LP_ERR(0x4e);
    }
    if (idx == 0) {
        *value = 0;
        return 0;
    }
    if (!osLPSymIsGlobalDef(sym) && !osLPSymIsUndef(sym)) {
        for (uint32_t k = ld->uwLocalNum; k-- > 0;) {
            if (ld->pstLocal[k].uwIndex == idx) {
                *value = ld->pstLocal[k].uwValue;
                return 0;
            }
        }
        // Not in the list (a file symbol): there is no value to relocate with.
        return OS_LP_ERR(0x4e);
    }
    SymbolRecord *rec = nullptr;
    const char *name = osLPSymName(ld, sym);
    uint32_t ret = osLPFind(ld->uwGroup, name, &rec);
    if (ret != 0) {
        osLPLoadReport(name, ret);
        return ret;
    }
    *value = rec->uwAddr;
    return 0;
}

// ---- relocations --------------------------------------------------------------------------

static uint32_t osLPRelocProc(LPLoad *ld, uint32_t relIdx)
{
    ElfShdr rs;
    ElfShdr target;
    (void)osLPShdrGet(ld, relIdx, &rs);
    (void)osLPShdrGet(ld, rs.info, &target);
    uint32_t rela = rs.type == ELF_SHT_RELA ? 1u : 0u;
    if (rs.entsize != (rela != 0 ? 12u : 8u)) {
        return OS_LP_ERR(0x3d);
    }
    const LPUnitInfo *u = osLPUnit(ld->uwUnit);
    for (uint32_t off = 0; off + rs.entsize <= rs.size; off += rs.entsize) {
        uint32_t entry[3] = {0, 0, 0};
        memcpy(entry, ld->pucObj + rs.offset + off, rs.entsize);
        uint32_t type = entry[1] & 0xffu;
        // A type that touches its place needs the place inside the section it
        // patches, by the width it touches; a section of size 0 was not loaded
        // and takes no such relocation. A type that touches nothing (NONE, or
        // an unknown one, which the back-end refuses) needs no place.
        const uint32_t width = g_pstLPArchOps->pfnWidth(type);
        if (width != 0 && (ld->puwLoad[rs.info] == 0 || (uint64_t)entry[0] + width > target.size)) {
            return OS_LP_ERR(0x4e);
        }
        uint32_t P = ld->puwLoad[rs.info] + entry[0];
        uint32_t S = 0;
        ElfSym sym;
        uint32_t ret = osLPSymValueGet(ld, entry[1] >> 8, &S, &sym);
        if (ret != 0) {
            return ret;
        }
        if (g_pstLPArchOps->pfnIsCall(type) != 0) {
            for (uint32_t f = 0; f < u->uwFuncNum; f++) {
                const LPPatchFuncInfo *r = &u->pstFunc[f];
                if (S == r->uwOldAddr && P >= (r->uwNewAddr & ~1u) && P < (r->uwNewAddr & ~1u) + sym.size) {
                    S = r->uwNewAddr;
                }
            }
        }
        ret = g_pstLPArchOps->pfnReloc(type, P, S, (int32_t)entry[2], rela);
        if (ret != 0) {
            osLPLoadReport(osLPSymName(ld, &sym), ret);
            return ret;
        }
    }
    return 0;
}

static void osLPReLoad(uint32_t unitNo)
{
    const LPUnitInfo *u = osLPUnit(unitNo);
    for (uint32_t i = 0; i < u->uwSecNum; i++) {
        (void)KRX_DCacheFlushInv(u->pstSec[i].uwAddr, u->pstSec[i].uwSize, 1);
        if (u->pstSec[i].ucKind == 1) {
            (void)KRX_ICacheInv(u->pstSec[i].uwAddr, u->pstSec[i].uwSize, 1);
        }
    }
}

static uint32_t osLPElfHeadCheck(const uint8_t *obj, uint32_t len, ElfHdr *h)
{
    // An object shorter than its header: reading the header would leave it.
    if (len < sizeof(ElfHdr)) {
        return OS_LP_ERR(0x3e);
    }
    memcpy(h, obj, sizeof(*h));
    if (h->ehsize != 52 || h->type != 1) {
        return OS_LP_ERR(0x3e);
    }
    if (h->machine != g_pstLPArchOps->usMachine) {
        return OS_LP_ERR(0x64);
    }
    if (h->shentsize != 40) {
        return OS_LP_ERR(0x3f);
    }
    if (h->shnum == 0) {
        return OS_LP_ERR(0x51);
    }
    if (h->shoff == 0) {
        return OS_LP_ERR(0x40);
    }
    return 0;
}

uint32_t osLPElfFetchRelocate(uint32_t group, uint32_t unitNo, const uint8_t *obj, uint32_t objLen, uint32_t kind)
{
    if (g_pstLPArchOps == nullptr) {
        g_pstLPArchOps = osPortLPArchOps();
    }
    ElfHdr h;
    uint32_t ret = osLPElfHeadCheck(obj, objLen, &h);
    if (ret != 0) {
        return ret;
    }
    (void)osLPGroupListAlloc(group);
    LPLoad ld;
    memset(&ld, 0, sizeof(ld));
    ld.uwGroup = group;
    ld.uwUnit = unitNo;
    ld.uwKind = kind;
    ld.pucObj = obj;
    ld.uwObjLen = objLen;
    ld.uwShNum = h.shnum;
    ld.uwShOff = h.shoff;
    ld.puwTables = (uint32_t *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), 20u * ld.uwShNum + 12u);
    if (ld.puwTables == nullptr) {
        return OS_LP_ERR(0x4d);
    }
    memset(ld.puwTables, 0, 20u * ld.uwShNum + 12u);
    ld.puwLoad = ld.puwTables + 3;
    ld.puwAlloc = ld.puwLoad + ld.uwShNum;
    ld.puwReloc = ld.puwAlloc + ld.uwShNum;
    ld.puwStr = ld.puwReloc + ld.uwShNum;
    // Any failure to read the section headers is reported as such.
    ret = osSecTabRead(&ld) != 0 ? OS_LP_ERR(0x4e) : 0u;
    if (ret == 0) {
        ret = osLPSecStore(&ld);
    }
    if (ret == 0) {
        ret = osLPAllCoreCacheInv(group, unitNo);
    }
    ElfShdr st;
    if (ret == 0 && (ld.uwSymtab == 0 || osLPShdrGet(&ld, ld.uwSymtab, &st) != 0 || st.entsize != 16u)) {
        ret = OS_LP_ERR(0x52);
    }
    if (ret == 0) {
        ret = osLPDynSymTabBuild(&ld);
    }
    for (uint32_t r = 0; ret == 0 && r < ld.uwRelocNum; r++) {
        ret = osLPRelocProc(&ld, ld.puwReloc[r]);
    }
    if (ret == 0) {
        osLPReLoad(unitNo);
    }
    if (ld.pstLocal != nullptr) {
        (void)KRX_MemFree(OS_MID_LP, ld.pstLocal);
    }
    (void)KRX_MemFree(OS_MID_LP, ld.puwTables);
    if (ret != 0) {
        (void)osSymRemoveByModID(g_uwImageId, osLPSymGroup(group), (uint16_t)unitNo);
    }
    return ret;
}
