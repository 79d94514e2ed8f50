// Symbol table: the image's functions and variables by name and by address,
// with symbols added and removed at run time (patch units, the shell's `ma`).
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_config.h"

// Defines the record layout shared with the symbol-table generator, the control blocks of the hash
// table and the calls that work on them. A SymbolRecord is both the stored form in the image and
// the live chain node, so addresses are kept as 32-bit words and the asserts pin the layout. Calls
// taking an image number reach their table through g_pstSymbolTbl; the KRX_ lookups use
// g_uwImageId instead. Functions returning a status give 0 on success or one of these codes.
#define OS_ERRNO_SYMBOL_PARA_NULL       0x02002900u
#define OS_ERRNO_SYMBOL_NO_MEMORY       0x02002901u
#define OS_ERRNO_SYMBOL_NAME_EXIST      0x02002902u
#define OS_ERRNO_SYMBOL_ADDR_NOT_FOUND  0x02002903u
#define OS_ERRNO_SYMBOL_NAME_NOT_FOUND  0x02002904u
// Returned when the series is 0, whether it comes from the record found or from the argument of
// osSymRemoveByModID.
#define OS_ERRNO_SYMBOL_REMOVE_REFUSED  0x02002905u
#define OS_ERRNO_SYMBOL_SERIES_ZERO     0x02002906u
#define OS_ERRNO_SYMBOL_SLOT_TAKEN      0x02002907u
#define OS_ERRNO_SYMBOL_PT_INVALID      0x02002908u
#define OS_ERRNO_SYMBOL_REG_CONFLICT    0x0200290au
#define OS_ERRNO_SYMBOL_FIND_PARA_NULL  0x0200290bu

// The type checks treat these as bit patterns, 011 and 101 in binary. They share bit 0, so bits 1
// and 2 tell them apart.
#define OS_SYMBOL_TYPE_FUNC 3u
#define OS_SYMBOL_TYPE_VAR  5u

struct SymbolRecord {
    // Address of the next record in the bucket, 0 at the end. Insertion overwrites whatever was
    // stored here.
    uint32_t uwLink;
    // Address of the NUL-terminated name. It selects the bucket, so neither it nor the text may
    // change while the record is linked.
    uint32_t uwName;
    uint32_t uwAddr;
    uint8_t ucType;
    // Limits which name lookups see the symbol; address lookups ignore it.
    uint8_t ucGroup;
    // 0 marks a permanent record; other values let osSymRemoveByModID drop a set of symbols
    // together.
    uint16_t usSeries;
    uint32_t uwSize;
};
// The generator writes these records as bytes, so a change of size or offset here must be matched
// there.
static_assert(sizeof(SymbolRecord) == 20, "symbol record size");
static_assert(offsetof(SymbolRecord, ucType) == 12, "symbol record layout");
static_assert(offsetof(SymbolRecord, usSeries) == 14, "symbol record layout");

// The image's own table: the record count, then the records. The build (the
// symbol-table generator) fills it into the linked program at the place of
// g_stSymbolImage, and the names into g_acSymbolImageNames; it reads the
// capacities of the two from g_auwSymbolImageCap. They are fixed here (a build
// whose image has more symbols, the sanitizer build, sets them larger).
#ifndef OS_SYMBOL_IMAGE_RECORDS
#define OS_SYMBOL_IMAGE_RECORDS 8192u
#endif
#ifndef OS_SYMBOL_IMAGE_NAMES
#define OS_SYMBOL_IMAGE_NAMES   (256u * 1024u)
#endif
struct SymbolImage {
    // Number of records in use. Start-up caps it at OS_SYMBOL_IMAGE_RECORDS.
    uint32_t uwCount;
    SymbolRecord astRecords[OS_SYMBOL_IMAGE_RECORDS];
};
static_assert(offsetof(SymbolImage, astRecords) == 4, "image symbol table layout");
extern SymbolImage g_stSymbolImage;
extern char g_acSymbolImageNames[OS_SYMBOL_IMAGE_NAMES];
// Record capacity, then name capacity in bytes.
extern const uint32_t g_auwSymbolImageCap[2];

// Exponent, not a count: 8 gives 2^8 = 256 buckets. Using an exponent keeps the bucket number a
// power of two, as the hash needs.
#define OS_SYMBOL_BUCKET_BITS 8u
struct SymbolTblCtrl {
    uint32_t uwBucketNum;
    uint32_t uwMultiplier;
    // 0 before the first pass, then the busy mark, and the done mark once the image's records are
    // linked.
    uint32_t uwInitPhase;
    uint8_t ucPtNo;
    uint8_t aucPad[3];
    // Follows the chains: raised with each insertion by osSymAdd or osSymDynAdd and lowered with
    // each unlink. Code calling osHashTblPut directly must adjust it itself.
    uint32_t uwSymNum;
    SymbolRecord **ppstBuckets;
};

// Records where an image's symbol partition lies. Start-up fills the entry for g_uwImageId from
// the registered settings.
struct SymbolMemPtInfo {
    uint32_t uwStart;
    uint32_t uwSize;
    uint8_t ucPtNo;
    uint8_t aucPad[3];
    uint32_t uwAttachMask;
};
// Start-up allocates 20 bytes per image for this struct and one table pointer. The assert
// therefore also requires 4-byte pointers.
static_assert(sizeof(SymbolMemPtInfo) + sizeof(void *) == 20, "per-image shared record size");

extern SymbolTblCtrl **g_pstSymbolTbl;
extern SymbolMemPtInfo *g_pstSymbolMemPtInfo;
extern volatile uint32_t g_vuwSymbolInitPhase;
extern uint32_t g_uwImageNum;
// Index of this image's slot; it must stay below g_uwImageNum.
extern uint32_t g_uwImageId;

// Operation table handed to the live-patch loader (16 slots; slot 5 stays empty).
typedef void (*SymbolApiFunc)(void);
struct SymbolApi {
    SymbolApiFunc apfn[16];
};
extern SymbolApi g_stpfnSymbolAPI;
extern SymbolApi *g_pSymbolAPI;

// Looks an address up: 0 and the name when found.
typedef uint32_t (*SymGetNameByAddrFunc)(uint32_t addr, const char **name);
extern SymGetNameByAddrFunc g_pfnSymGetNameByAddr;

// Call before osSymbolInit, which reads the stored settings.
uint32_t osSymbolRegister(const SymbolModConfig *cfg);
uint32_t osSymbolInit(void);
uint32_t osSymbolTblInit(uint32_t bits);
uint32_t osSymbolTblCreate(uint32_t image, uint32_t count, SymbolRecord *records);
void osSymRegFunc(void);

uint32_t osSymAdd(uint32_t image, SymbolRecord *rec);
uint32_t osSymDynAdd(uint32_t image, uint8_t group, uint16_t series, const char *name, uint32_t addr, uint8_t type,
                     uint32_t size);
uint32_t osSymRemoveByName(uint32_t image, const char *name);
uint32_t osSymRemoveByNameWithGroupID(uint32_t image, const uint8_t *groups, uint32_t groupNum, const char *name);
uint32_t osSymRemoveByAddr(uint32_t image, uint32_t addr);
uint32_t osSymRemoveByModID(uint32_t image, uint8_t group, uint16_t series);

uint32_t osSymFindByName(uint32_t image, const char *name, SymbolRecord **rec);
uint32_t osSymFindByNameWithGroupID(uint32_t image, const uint8_t *groups, uint32_t groupNum, const char *name,
                                    SymbolRecord **rec);
// Does no null checks on its pointers, unlike osSymFindByNameWithGroupID.
uint32_t osSymFindByNameNoHwsem(const uint8_t *groups, uint32_t groupNum, uint32_t image, const char *name,
                                SymbolRecord **rec);
uint32_t osSymFindByAddr(uint32_t image, uint32_t addr, SymbolRecord **rec);
uint32_t osSymFindByExactAddrNoHwsem(uint32_t image, uint32_t addr, SymbolRecord **rec);
uint32_t osSymFindByAddrNoHwsem(uint32_t image, uint32_t addr, SymbolRecord **rec);
uint32_t osSymFindNameByAddr(uint32_t addr, const char **name);
uint32_t KRX_SymFindNameByAddr(uint32_t addr, const char **name);
uint32_t KRX_SymFindAddrByName(const char *name, uint32_t *addr);
uint32_t osSymNum(void);

uint32_t osSymGetName(const SymbolRecord *rec);
uint32_t osSymGetAddr(const SymbolRecord *rec);
uint32_t osSymGetType(const SymbolRecord *rec);
uint32_t osSymGetSize(const SymbolRecord *rec);
uint32_t osSymGetSeries(const SymbolRecord *rec);
uint32_t osSymCheckFunc(const SymbolRecord *rec);
uint32_t osSymCheckVar(const SymbolRecord *rec);
uint32_t osSymCheckVarName(const char *name);

typedef uint32_t (*SymVisitLkaddr)(SymbolRecord *rec, uint32_t arg);
typedef uint32_t (*SymVisitTabUp)(SymbolRecord *rec, uint32_t a, uint32_t b, uint32_t c);
typedef uint32_t (*SymVisitLkup)(SymbolRecord *rec, uint32_t a, uint32_t b, uint32_t bucket, uint32_t *stop);
// Receives the address of the walk's cursor and may move it along the chain before the visits
// start.
typedef void (*SymPrepareSubLkup)(SymbolRecord **cursor);
typedef uint32_t (*SymVisitSubLkup)(SymbolRecord *rec, uint32_t arg, uint32_t bucket, uint32_t *stop);
uint32_t osSymFindFrameLkaddr(SymVisitLkaddr visit, uint32_t arg);
uint32_t osSymFindFrameTabUp(SymVisitTabUp visit, uint32_t a, uint32_t b, uint32_t c);
uint32_t osSymFindFrameLkup(SymVisitLkup visit, uint32_t a, uint32_t b, uint32_t firstBucket);
uint32_t osSymFindFrameSubLkup(SymPrepareSubLkup prepare, SymVisitSubLkup visit, uint32_t arg, uint32_t firstBucket);

// Insertion, removal and lookup must pass the same bucket count and multiplier, or a record is
// sought in the wrong chain.
uint32_t osHashTblIdxGet(uint32_t bucketNum, const char *name, uint32_t multiplier);
void osHashTblPut(SymbolTblCtrl *tbl, SymbolRecord *rec);
void osHashTblRemove(SymbolTblCtrl *tbl, SymbolRecord *rec);
