// Symbol table: the image's records threaded into a hash table at start-up,
// lookups by name and address, symbols added and removed at run time.
#include "rtos/maint/krx_symbol.h"

#include <cstring>

#include "rtos/krx_error.h"
#include "rtos/krx_event.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"

// Threads symbol records into a hash table keyed by name and answers lookups by name or by
// address. osSymbolRegister must store the partition settings first; osSymbolInit then allocates
// the shared per-image area, links the image's records in place and fills the operation table.
// Run-time symbols go through osSymDynAdd into the same chains and leave by name, address or
// series, while lookups and walks read those chains through osSymTbl. A record's series decides
// its ownership: zero means it is never removed, non-zero means removal unlinks it and passes it
// to KRX_MemFree.
#define OS_SYMBOL_PHASE_BUSY 0xae1234eau
#define OS_SYMBOL_PHASE_DONE 0xad5678dau
#define OS_SYMBOL_MULTIPLIER 0x51ae1b95u

// Filled after the link by the symbol-table generator. Placed in a section
// of their own with initialised contents, so that the program file holds the
// bytes the generator writes.
__attribute__((section(".krx_symtab"), used)) SymbolImage g_stSymbolImage = {};
__attribute__((section(".krx_symtab"), used)) char g_acSymbolImageNames[OS_SYMBOL_IMAGE_NAMES] = {};
// No code here reads this array, so the used attribute is what keeps it in the object file. The
// extern declaration in the header gives it external linkage, which a const at namespace scope
// would not otherwise have in C++.
__attribute__((used)) const uint32_t g_auwSymbolImageCap[2] = {OS_SYMBOL_IMAGE_RECORDS, OS_SYMBOL_IMAGE_NAMES};

// Null until osSymbolInit has allocated the shared area; osSymTbl tests for that, so lookups made
// earlier report not found.
SymbolTblCtrl **g_pstSymbolTbl;
SymbolMemPtInfo *g_pstSymbolMemPtInfo;
volatile uint32_t g_vuwSymbolInitPhase;
// Sizes the shared area on the first pass of osSymbolInit. The area is not resized afterwards, so
// raising this later would let osSymTbl index past the pointer array.
uint32_t g_uwImageNum = 1;
uint32_t g_uwImageId = 0;
SymbolApi g_stpfnSymbolAPI;
SymbolApi *g_pSymbolAPI;
SymGetNameByAddrFunc g_pfnSymGetNameByAddr;

// Zero-initialised, so uwInitPhase starts at 0, which osSymbolInit takes as the first pass.
static SymbolTblCtrl s_stSymbolTbl;
static uint32_t s_uwSymbolRegFlag;
static uint32_t s_auwSymbolCfg[3];   // partition, start, size

// Group list used when the caller names none: such lookups see group 1 plus the groups 0 and 255
// that osSymGroupVisible always admits.
static const uint8_t s_aucDefaultGroups[1] = {1};

// The first call stores words 1 to 3 of the configuration; later calls only compare. Registering
// the same values again succeeds, while a differing word returns the conflict error and leaves the
// stored settings alone. Word 0 is not looked at.
uint32_t osSymbolRegister(const SymbolModConfig *cfg)
{
    if (s_uwSymbolRegFlag != OS_SYMBOL_PHASE_DONE) {
        for (int i = 0; i < 3; i++) {
            s_auwSymbolCfg[i] = cfg->auwWords[i + 1];
        }
        s_uwSymbolRegFlag = OS_SYMBOL_PHASE_DONE;
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        if (s_auwSymbolCfg[i] != cfg->auwWords[i + 1]) {
            return OS_ERRNO_SYMBOL_REG_CONFLICT;
        }
    }
    return 0;
}

// Maps an image number to its table. Null comes back before start-up, for a number out of range
// and for a slot not yet filled, so callers must test the result.
static SymbolTblCtrl *osSymTbl(uint32_t image)
{
    if (g_pstSymbolTbl == nullptr || image >= g_uwImageNum) {
        return nullptr;
    }
    return g_pstSymbolTbl[image];
}

// ---- hash table --------------------------------------------------------------------------

uint32_t osHashTblIdxGet(uint32_t bucketNum, const char *name, uint32_t multiplier)
{
    if (bucketNum == 0) {
        return 0;
    }
    uint32_t sum = 0;
    for (const uint8_t *p = (const uint8_t *)name; *p != 0; p++) {
        sum += *p;
    }
    uint32_t h = sum * multiplier;
    // For 256 buckets clz is 23, so the shift is 24 and the top 8 bits remain, giving 0 to 255.
    uint32_t shift = (uint32_t)__builtin_clz(bucketNum) + 1u;
    // One bucket gives a shift of 32, which is undefined for a 32-bit value in C++, so that case
    // yields 0 directly.
    uint32_t v = shift >= 32u ? 0u : (h >> shift);
    return v & (bucketNum - 1u);
}

static SymbolRecord *osSymRec(uint32_t addr)
{
    return (SymbolRecord *)(uintptr_t)addr;
}

// Pushes the record at the head of its chain, so among equal names the latest one added is met
// first. uwName must already be set, because the bucket is computed from it. Duplicates are not
// checked here.
void osHashTblPut(SymbolTblCtrl *tbl, SymbolRecord *rec)
{
    uint32_t idx = osHashTblIdxGet(tbl->uwBucketNum, (const char *)(uintptr_t)rec->uwName, tbl->uwMultiplier);
    rec->uwLink = (uint32_t)(uintptr_t)tbl->ppstBuckets[idx];
    tbl->ppstBuckets[idx] = rec;
}

// Finds the bucket by hashing the name again, so the name must be unchanged since osHashTblPut. A
// record that is not in the chain leaves the table as it was.
void osHashTblRemove(SymbolTblCtrl *tbl, SymbolRecord *rec)
{
    uint32_t idx = osHashTblIdxGet(tbl->uwBucketNum, (const char *)(uintptr_t)rec->uwName, tbl->uwMultiplier);
    SymbolRecord **pp = &tbl->ppstBuckets[idx];
    while (*pp != nullptr) {
        if (*pp == rec) {
            *pp = osSymRec(rec->uwLink);
            return;
        }
        // Steps to the link field itself, so that unlinking the head and unlinking a later record
        // are the same store. Treating uwLink as a pointer needs 4-byte pointers, which the size
        // assert on SymbolMemPtInfo enforces.
        pp = (SymbolRecord **)&(*pp)->uwLink;
    }
}

// ---- start-up ----------------------------------------------------------------------------

uint32_t osSymbolTblInit(uint32_t bits)
{
    SymbolTblCtrl *tbl = &s_stSymbolTbl;
    uint32_t num = 1u << bits;
    SymbolRecord **buckets =
        (SymbolRecord **)KRX_MemAlloc(OS_MID_SYMBOL, tbl->ucPtNo, num * (uint32_t)sizeof(SymbolRecord *));
    if (buckets == nullptr) {
        return OS_ERRNO_SYMBOL_NO_MEMORY;
    }
    // A null head ends a chain, so the heads must be cleared before the first insertion.
    memset(buckets, 0, num * sizeof(SymbolRecord *));
    tbl->uwBucketNum = num;
    tbl->uwMultiplier = OS_SYMBOL_MULTIPLIER;
    tbl->uwSymNum = 0;
    tbl->ppstBuckets = buckets;
    return 0;
}

// Links the caller's record itself, without a copy, so its storage must last as long as it is in
// the table. Keep usSeries at 0 unless the record came from KRX_MemAlloc, because removal frees
// records with a non-zero series.
uint32_t osSymAdd(uint32_t image, SymbolRecord *rec)
{
    SymbolTblCtrl *tbl = osSymTbl(image);
    if (rec == nullptr || tbl == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    osHashTblPut(tbl, rec);
    tbl->uwSymNum++;
    return 0;
}

// Threads an array of records in place. It stops at the first error, and the records linked up to
// then stay in the table.
uint32_t osSymbolTblCreate(uint32_t image, uint32_t count, SymbolRecord *records)
{
    if (records == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t ret = osSymAdd(image, &records[i]);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// The slot numbers are the interface: users pick an operation by index, so reordering breaks them.
// The casts drop the signatures, and a caller must cast a slot back to the function's real type
// before calling it.
void osSymRegFunc(void)
{
    SymbolApiFunc *t = g_stpfnSymbolAPI.apfn;
    t[0] = (SymbolApiFunc)osSymDynAdd;
    t[1] = (SymbolApiFunc)osSymAdd;
    t[2] = (SymbolApiFunc)osSymRemoveByModID;
    t[3] = (SymbolApiFunc)osSymRemoveByAddr;
    t[4] = (SymbolApiFunc)osSymRemoveByNameWithGroupID;
    t[5] = nullptr;
    t[6] = (SymbolApiFunc)osSymGetSeries;
    t[7] = (SymbolApiFunc)osSymFindByNameWithGroupID;
    t[8] = (SymbolApiFunc)osSymFindByAddr;
    t[9] = (SymbolApiFunc)osSymGetName;
    t[10] = (SymbolApiFunc)osSymGetAddr;
    t[11] = (SymbolApiFunc)osSymGetType;
    t[12] = (SymbolApiFunc)osSymGetSize;
    t[13] = (SymbolApiFunc)osSymCheckFunc;
    t[14] = (SymbolApiFunc)osSymCheckVar;
    t[15] = (SymbolApiFunc)osSymCheckVarName;
    g_pSymbolAPI = &g_stpfnSymbolAPI;
    g_pfnSymGetNameByAddr = osSymFindNameByAddr;
}

// Brings the table up in stages, with the phase words keeping the shared area and the table from
// being built twice. Partition 0 needs no start or size and is not created here; another number
// needs both and is created first.
uint32_t osSymbolInit(void)
{
    SymbolTblCtrl *tbl = &s_stSymbolTbl;
    uint32_t ptNo = s_auwSymbolCfg[0];
    if (ptNo != 0) {
        uint32_t start = s_auwSymbolCfg[1];
        uint32_t size = s_auwSymbolCfg[2];
        if (start == 0 || size == 0) {
            return OS_ERRNO_SYMBOL_PT_INVALID;
        }
        // Clears the partition's memory on the first pass only, since a later pass would wipe the
        // buckets and run-time records living in it.
        if (tbl->uwInitPhase == 0) {
            memset((void *)(uintptr_t)start, 0, size);
        }
        MemPtCreateParam param;
        memset(&param, 0, sizeof(param));
        param.enArith = MEM_ARITH_FSC;
        param.uwPtAddr = start;
        param.uwPtSize = size;
        uint32_t ret = KRX_MemPtCreate(&param, ptNo);
        if (ret != 0) {
            return ret;
        }
    }
    // Must precede osSymbolTblInit, which allocates the buckets from this partition.
    tbl->ucPtNo = (uint8_t)ptNo;

    if (g_vuwSymbolInitPhase == 0) {
        g_vuwSymbolInitPhase = OS_SYMBOL_PHASE_BUSY;
        // 20 bytes per image: a 4-byte table pointer and a 16-byte SymbolMemPtInfo. All pointers
        // come first, then all infos, so with one image the info starts at offset 4.
        uint32_t bytes = 20u * g_uwImageNum;
        uint8_t *mem = (uint8_t *)KRX_MemAllocAlign(OS_MID_SYMBOL, g_ucPtNum, bytes, 2);
        if (mem == nullptr) {
            return OS_ERRNO_SYMBOL_NO_MEMORY;
        }
        memset(mem, 0, bytes);
        g_pstSymbolTbl = (SymbolTblCtrl **)mem;
        g_pstSymbolMemPtInfo = (SymbolMemPtInfo *)(mem + sizeof(void *) * g_uwImageNum);
        g_vuwSymbolInitPhase = OS_SYMBOL_PHASE_DONE;
    }

    if (tbl->uwInitPhase == 0) {
        tbl->uwInitPhase = OS_SYMBOL_PHASE_BUSY;
        if (g_pstSymbolTbl[g_uwImageId] != nullptr) {
            return OS_ERRNO_SYMBOL_SLOT_TAKEN;
        }
        SymbolMemPtInfo *info = &g_pstSymbolMemPtInfo[g_uwImageId];
        info->uwStart = s_auwSymbolCfg[1];
        info->uwSize = s_auwSymbolCfg[2];
        info->ucPtNo = (uint8_t)ptNo;
        // The slot is filled before the records are added, because osSymAdd finds the table
        // through osSymTbl and would fail on an empty slot.
        g_pstSymbolTbl[g_uwImageId] = tbl;
        uint32_t ret = osSymbolTblInit(OS_SYMBOL_BUCKET_BITS);
        if (ret == 0) {
            uint32_t count = g_stSymbolImage.uwCount;
            // A count beyond the reserved records would thread memory past them.
            if (count > OS_SYMBOL_IMAGE_RECORDS) {
                count = OS_SYMBOL_IMAGE_RECORDS;
            }
            ret = osSymbolTblCreate(g_uwImageId, count, g_stSymbolImage.astRecords);
        }
        if (ret != 0) {
            return ret;
        }
        tbl->uwInitPhase = OS_SYMBOL_PHASE_DONE;
    }

    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwSymbolArea = (uint32_t)(uintptr_t)tbl;
    }
    osSymRegFunc();
    return 0;
}

// ---- lookups -----------------------------------------------------------------------------

static bool osSymGroupVisible(uint8_t group, const uint8_t *groups, uint32_t groupNum)
{
    if (group == 0 || group == 255) {
        return true;
    }
    uint32_t n = groupNum % 256u;
    for (uint32_t i = 0; i < n; i++) {
        if (groups[i] == group) {
            return true;
        }
    }
    return false;
}

// Walks one bucket. A record with the right name in a hidden group does not end the search, since
// a visible one may follow. name and rec must not be null; the checks are in
// osSymFindByNameWithGroupID.
uint32_t osSymFindByNameNoHwsem(const uint8_t *groups, uint32_t groupNum, uint32_t image, const char *name,
                                SymbolRecord **rec)
{
    SymbolTblCtrl *tbl = osSymTbl(image);
    *rec = nullptr;
    if (tbl == nullptr) {
        return OS_ERRNO_SYMBOL_NAME_NOT_FOUND;
    }
    uint32_t idx = osHashTblIdxGet(tbl->uwBucketNum, name, tbl->uwMultiplier);
    for (SymbolRecord *r = tbl->ppstBuckets[idx]; r != nullptr; r = osSymRec(r->uwLink)) {
        if (strcmp((const char *)(uintptr_t)r->uwName, name) == 0 && osSymGroupVisible(r->ucGroup, groups, groupNum)) {
            *rec = r;
            return 0;
        }
    }
    return OS_ERRNO_SYMBOL_NAME_NOT_FOUND;
}

uint32_t osSymFindByNameWithGroupID(uint32_t image, const uint8_t *groups, uint32_t groupNum, const char *name,
                                    SymbolRecord **rec)
{
    if (rec == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    *rec = nullptr;
    // A null list is accepted with a count of 0, and the search then finds symbols of groups 0 and
    // 255 only.
    if (name == nullptr || (groups == nullptr && groupNum != 0)) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    return osSymFindByNameNoHwsem(groups, groupNum, image, name, rec);
}

uint32_t osSymFindByName(uint32_t image, const char *name, SymbolRecord **rec)
{
    return osSymFindByNameWithGroupID(image, s_aucDefaultGroups, 1, name, rec);
}

// The hash is by name, so an address search has to scan the buckets in turn. With several symbols
// at one address, the first in bucket order is returned.
uint32_t osSymFindByExactAddrNoHwsem(uint32_t image, uint32_t addr, SymbolRecord **rec)
{
    SymbolTblCtrl *tbl = osSymTbl(image);
    *rec = nullptr;
    if (tbl == nullptr) {
        return OS_ERRNO_SYMBOL_ADDR_NOT_FOUND;
    }
    for (uint32_t b = 0; b < tbl->uwBucketNum; b++) {
        for (SymbolRecord *r = tbl->ppstBuckets[b]; r != nullptr; r = osSymRec(r->uwLink)) {
            if (r->uwAddr == addr) {
                *rec = r;
                return 0;
            }
        }
    }
    return OS_ERRNO_SYMBOL_ADDR_NOT_FOUND;
}

uint32_t osSymFindByAddrNoHwsem(uint32_t image, uint32_t addr, SymbolRecord **rec)
{
    SymbolTblCtrl *tbl = osSymTbl(image);
    *rec = nullptr;
    if (tbl == nullptr) {
        return OS_ERRNO_SYMBOL_ADDR_NOT_FOUND;
    }
    for (uint32_t b = 0; b < tbl->uwBucketNum; b++) {
        for (SymbolRecord *r = tbl->ppstBuckets[b]; r != nullptr; r = osSymRec(r->uwLink)) {
            // Comparing the offset with the size avoids computing an end address that could wrap.
            // A symbol at 0x1000 of size 0x20 covers 0x101F but not 0x1020, and a symbol of size 0
            // never matches.
            if (r->uwAddr <= addr && addr - r->uwAddr < r->uwSize) {
                *rec = r;
                return 0;
            }
        }
    }
    return OS_ERRNO_SYMBOL_ADDR_NOT_FOUND;
}

// Tries an exact start first, so a symbol beginning at addr wins over a larger one that merely
// contains it. This is also how a symbol of size 0 can be found by address.
uint32_t osSymFindByAddr(uint32_t image, uint32_t addr, SymbolRecord **rec)
{
    if (rec == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    if (osSymFindByExactAddrNoHwsem(image, addr, rec) == 0) {
        return 0;
    }
    return osSymFindByAddrNoHwsem(image, addr, rec);
}

// Hands out the record's own name string, not a copy, so the pointer is good only while the symbol
// stays in the table. name is written on failure too, as null.
uint32_t osSymFindNameByAddr(uint32_t addr, const char **name)
{
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByAddr(g_uwImageId, addr, &rec);
    *name = rec != nullptr ? (const char *)(uintptr_t)rec->uwName : nullptr;
    return ret;
}

uint32_t KRX_SymFindNameByAddr(uint32_t addr, const char **name)
{
    if (addr == 0 || name == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    return osSymFindNameByAddr(addr, name);
}

// Searches with the default group. On failure addr keeps its old value, so the caller must check
// the result before using it.
uint32_t KRX_SymFindAddrByName(const char *name, uint32_t *addr)
{
    if (name == nullptr || addr == nullptr) {
        return OS_ERRNO_SYMBOL_FIND_PARA_NULL;
    }
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByName(g_uwImageId, name, &rec);
    if (ret == 0) {
        *addr = rec->uwAddr;
    }
    return ret;
}

uint32_t osSymNum(void)
{
    SymbolTblCtrl *tbl = osSymTbl(g_uwImageId);
    return tbl != nullptr ? tbl->uwSymNum : 0;
}

// ---- run-time symbols --------------------------------------------------------------------

uint32_t osSymDynAdd(uint32_t image, uint8_t group, uint16_t series, const char *name, uint32_t addr, uint8_t type,
                     uint32_t size)
{
    if (name == nullptr || addr == 0) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    if (series == 0) {
        return OS_ERRNO_SYMBOL_SERIES_ZERO;
    }
    SymbolTblCtrl *tbl = osSymTbl(image);
    if (tbl == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    SymbolRecord *found = nullptr;
    const uint8_t groups[1] = {group};
    // A name clashes if it is visible to this group, so one held by group 0 or 255 blocks it too,
    // while the same name in an unrelated group does not.
    if (osSymFindByNameNoHwsem(groups, 1, image, name, &found) == 0) {
        return OS_ERRNO_SYMBOL_NAME_EXIST;
    }
    if (image != g_uwImageId) {
        // Only one image in this system; another image's area is never attached.
        return OS_ERRNO_SYMBOL_SLOT_TAKEN;
    }
    uint32_t len = (uint32_t)strlen(name);
    // Record and name share one block, so a single free releases both. The name "foo" takes 20 + 3
    // + 1 = 24 bytes.
    uint8_t *block = (uint8_t *)KRX_MemAlloc(OS_MID_SYMBOL, tbl->ucPtNo, (uint32_t)sizeof(SymbolRecord) + len + 1u);
    if (block == nullptr) {
        return OS_ERRNO_SYMBOL_NO_MEMORY;
    }
    SymbolRecord *rec = (SymbolRecord *)block;
    memset(rec, 0, sizeof(*rec));
    memcpy(block + sizeof(SymbolRecord), name, len + 1u);
    rec->uwName = (uint32_t)(uintptr_t)(block + sizeof(SymbolRecord));
    rec->uwAddr = addr;
    rec->ucType = type;
    rec->ucGroup = group;
    rec->usSeries = series;
    rec->uwSize = size;
    osHashTblPut(tbl, rec);
    tbl->uwSymNum++;
    return 0;
}

static uint32_t osSymRemoveRec(uint32_t image, SymbolRecord *rec)
{
    if (rec->usSeries == 0) {
        return OS_ERRNO_SYMBOL_REMOVE_REFUSED;
    }
    SymbolTblCtrl *tbl = osSymTbl(image);
    // The count drops with the unlink, as in the removal by series: a failed
    // free still leaves the record out of the table, and the count must
    // follow the table rather than stay one too high for good.
    osHashTblRemove(tbl, rec);
    tbl->uwSymNum--;
    return KRX_MemFree(OS_MID_SYMBOL, rec);
}

// Removes a single record, the first visible match, even if others carry the same name.
uint32_t osSymRemoveByNameWithGroupID(uint32_t image, const uint8_t *groups, uint32_t groupNum, const char *name)
{
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByNameWithGroupID(image, groups, groupNum, name, &rec);
    if (ret != 0) {
        return ret;
    }
    return osSymRemoveRec(image, rec);
}

uint32_t osSymRemoveByName(uint32_t image, const char *name)
{
    return osSymRemoveByNameWithGroupID(image, s_aucDefaultGroups, 1, name);
}

// The lookup also accepts an address inside a symbol: 0x1010 can remove a symbol at 0x1000 of size
// 0x20.
uint32_t osSymRemoveByAddr(uint32_t image, uint32_t addr)
{
    SymbolRecord *rec = nullptr;
    uint32_t ret = osSymFindByAddr(image, addr, &rec);
    if (ret != 0) {
        return ret;
    }
    return osSymRemoveRec(image, rec);
}

// Removes the records matching both group and series. Here the group must be equal; 0 and 255 have
// no special meaning. Finding none is a success. If a free fails the sweep stops, with that record
// already unlinked and later matches still in the table.
uint32_t osSymRemoveByModID(uint32_t image, uint8_t group, uint16_t series)
{
    if (series == 0) {
        return OS_ERRNO_SYMBOL_REMOVE_REFUSED;
    }
    SymbolTblCtrl *tbl = osSymTbl(image);
    if (tbl == nullptr) {
        return OS_ERRNO_SYMBOL_PARA_NULL;
    }
    for (uint32_t b = 0; b < tbl->uwBucketNum; b++) {
        SymbolRecord **pp = &tbl->ppstBuckets[b];
        while (*pp != nullptr) {
            SymbolRecord *r = *pp;
            if (r->usSeries == series && r->ucGroup == group) {
                *pp = osSymRec(r->uwLink);
                tbl->uwSymNum--;
                uint32_t ret = KRX_MemFree(OS_MID_SYMBOL, r);
                if (ret != 0) {
                    return ret;
                }
            } else {
                pp = (SymbolRecord **)&r->uwLink;
            }
        }
    }
    return 0;
}

// ---- accessors ---------------------------------------------------------------------------

uint32_t osSymGetName(const SymbolRecord *rec) { return rec != nullptr ? rec->uwName : 0; }
uint32_t osSymGetAddr(const SymbolRecord *rec) { return rec != nullptr ? rec->uwAddr : 0; }
uint32_t osSymGetType(const SymbolRecord *rec) { return rec != nullptr ? rec->ucType : 0; }
uint32_t osSymGetSize(const SymbolRecord *rec) { return rec != nullptr ? rec->uwSize : 0; }
uint32_t osSymGetSeries(const SymbolRecord *rec) { return rec != nullptr ? rec->usSeries : 0; }

// Tests bits rather than equality, so types 3 and 7 both pass. Type 7 also passes osSymCheckVar.
uint32_t osSymCheckFunc(const SymbolRecord *rec)
{
    return rec != nullptr && (rec->ucType & 3u) == 3u ? 1u : 0u;
}

uint32_t osSymCheckVar(const SymbolRecord *rec)
{
    return rec != nullptr && (rec->ucType & 5u) == 5u ? 1u : 0u;
}

static bool osSymIsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Returns 0 for a valid name and 1 for a bad one, the reverse of the two checks above. "_x1" gives
// 0; "1x" and the empty string give 1. Rejecting the empty string first keeps the loop from
// starting past the terminator.
uint32_t osSymCheckVarName(const char *name)
{
    if (name == nullptr || !osSymIsAlpha(name[0])) {
        return 1;
    }
    for (const char *p = name + 1; *p != 0; p++) {
        if (!osSymIsAlpha(*p) && !(*p >= '0' && *p <= '9')) {
            return 1;
        }
    }
    return 0;
}

// ---- walks -------------------------------------------------------------------------------

uint32_t osSymFindFrameLkaddr(SymVisitLkaddr visit, uint32_t arg)
{
    SymbolTblCtrl *tbl = osSymTbl(g_uwImageId);
    for (uint32_t b = 0; tbl != nullptr && b < tbl->uwBucketNum; b++) {
        for (SymbolRecord *r = tbl->ppstBuckets[b]; r != nullptr; r = osSymRec(r->uwLink)) {
            (void)visit(r, arg);
        }
    }
    return 0;
}

uint32_t osSymFindFrameTabUp(SymVisitTabUp visit, uint32_t a, uint32_t b, uint32_t c)
{
    SymbolTblCtrl *tbl = osSymTbl(g_uwImageId);
    for (uint32_t k = 0; tbl != nullptr && k < tbl->uwBucketNum; k++) {
        for (SymbolRecord *r = tbl->ppstBuckets[k]; r != nullptr; r = osSymRec(r->uwLink)) {
            (void)visit(r, a, b, c);
        }
    }
    return 0;
}

// Starts at firstBucket and tells the visitor the bucket number, so a caller can resume there
// later; a resumed walk begins again at the head of that bucket. Only a stop value of exactly 1
// ends the walk.
uint32_t osSymFindFrameLkup(SymVisitLkup visit, uint32_t a, uint32_t b, uint32_t firstBucket)
{
    SymbolTblCtrl *tbl = osSymTbl(g_uwImageId);
    uint32_t stop = 0;
    for (uint32_t k = firstBucket; tbl != nullptr && k < tbl->uwBucketNum; k++) {
        for (SymbolRecord *r = tbl->ppstBuckets[k]; r != nullptr; r = osSymRec(r->uwLink)) {
            (void)visit(r, a, b, k, &stop);
            if (stop == 1) {
                return 0;
            }
        }
    }
    return 0;
}

uint32_t osSymFindFrameSubLkup(SymPrepareSubLkup prepare, SymVisitSubLkup visit, uint32_t arg, uint32_t firstBucket)
{
    SymbolTblCtrl *tbl = osSymTbl(g_uwImageId);
    uint32_t stop = 0;
    for (uint32_t k = firstBucket; tbl != nullptr && k < tbl->uwBucketNum; k++) {
        SymbolRecord *cursor = tbl->ppstBuckets[k];
        // prepare gets a local copy of the chain head, so it can move the starting point without
        // changing the table. It is called for empty buckets too and must cope with a null cursor;
        // setting the cursor to null skips the bucket.
        prepare(&cursor);
        for (SymbolRecord *r = cursor; r != nullptr; r = osSymRec(r->uwLink)) {
            (void)visit(r, arg, k, &stop);
            if (stop == 1) {
                return 0;
            }
        }
    }
    return 0;
}
