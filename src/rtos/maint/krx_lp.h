// Live patch: loads patches into the running firmware and switches them on
// and off. A patch packet carries a relocatable object; the loader links it
// against the symbol table, and activation overwrites the first 16 bytes of
// each replaced function with a jump to its new version.
//
// This system has one group, one image and one core: every operation runs
// locally with interrupts disabled. The module is started only by calling
// osLPRegister and osLPInit (the shell can); until then the operations
// refuse with OS_ERRNO_LP_NOT_INIT or find no group.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rtos/krx_config.h"

#define OS_LP_ERR(n)                 (0x02001e00u | (uint32_t)(n))
#define OS_LP_SYN_ERR(n)             (0x02002c00u | (uint32_t)(n))
#define OS_ERRNO_LP_NOT_INIT         OS_LP_ERR(0x48)

#define OS_LP_PATCH_NUM_MAX          9999u
#define OS_LP_IMAGE_NUM              1u
#define OS_LP_AREA_MAGIC0            0x6b44u
#define OS_LP_AREA_MAGIC1            0x965au
#define OS_LP_INIT_PHASE_DONE        0xad5678dau
#define OS_LP_GROUP_MAGIC            0x4c504750u
#define OS_LP_FUNC_MAGIC             0xababababu
#define OS_LP_SYN_MAGIC              0xdbdeafbdu
#define OS_LP_ERR_LINE               0xa1b2c3f8u
#define OS_LP_SYN_TIMEOUT_DEFAULT    15000u
#define OS_LP_REDIRECT_LEN           16u

// Group type flags.
#define OS_LP_TYPE_STATIC            1u
#define OS_LP_TYPE_DL                2u
#define OS_LP_TYPE_DYNAMIC           4u

// Unit kinds.
#define OS_LP_KIND_SP                1u
#define OS_LP_KIND_DL                2u
#define OS_LP_KIND_DP                4u

// Unit states.
#define OS_LP_STATE_ACTIVE           1u
#define OS_LP_STATE_INACTIVE         2u
#define OS_LP_STATE_FREE             3u
#define OS_LP_STATE_ACTIVATING       4u
#define OS_LP_STATE_DEACTIVATING     5u
#define OS_LP_STATE_BAD_GROUP        6u

// Module configuration given to osLPRegister.
struct LPModConfig {
    uint32_t uwGroupNum;     // must be 1
    uint32_t uwMaxUnitNum;   // 1 .. 9,999
    uint32_t uwPtNo;         // dedicated patch partition, 0 for none
    uint32_t uwPtAddr;
    uint32_t uwPtSize;
    uint32_t uwReserved;
};

// Group configuration given to KRX_LPGroupInfoReg.
struct LPGroupConfig {
    uint32_t uwType;         // 4: dynamic patches
    uint32_t uwGroupNum;     // groups asked for (not 0)
    uint32_t uwMaxFuncNum;   // replaced functions per unit (not 0)
};

// One synchronisation record of a group (multi-core groups only).
struct LPSynRecord {
    uint32_t uwState;        // 0 not set up, 1 idle, 2 synchronising
    uint32_t uwCoreMask;
    uint32_t uwJoinMask;
    uint32_t uwLeader;
    uint32_t uwJoinNum;
    uint32_t uwSequence;
    uint32_t uwLeadPhase;
    uint32_t uwAckCount;
    uint32_t uwFollowPhase;
    uint32_t uwFailure;      // 0 none, 1 time-out, 2 start message not sent
    uint32_t uwTimeOut;      // ms
    uint32_t uwPad;
    uint64_t ullStartCycle;
    uint32_t uwArgsAddr;
    uint32_t uwPad2;
};
static_assert(sizeof(LPSynRecord) == 64 && offsetof(LPSynRecord, ullStartCycle) == 48, "sync record layout");

// Phase words and states of a synchronisation record.
#define OS_LP_PHASE_START   0xa1b1c1d1u
#define OS_LP_PHASE_WORK    0xa2b2c2d2u
#define OS_LP_PHASE_END     0xa3b3c3d3u
#define OS_LP_PHASE_NONE    0xffffffffu
#define OS_LP_SYN_IDLE      1u
#define OS_LP_SYN_RUNNING   2u

// Unit operations run on every core of a group.
#define OS_LP_OP_REPLACE    3u
#define OS_LP_OP_ROLLBACK   4u
#define OS_LP_OP_CACHE      5u
#define OS_LP_OP_CALL       6u

typedef uint32_t (*LPDLFunc)(void);

// A record the followers write over its 16 bytes: its redirection image
// (OS_LP_SYN_WRITE_REDIRECT) or its saved code (OS_LP_SYN_WRITE_RESTORE).
#define OS_LP_SYN_WRITE_REDIRECT 1u
#define OS_LP_SYN_WRITE_RESTORE  2u
struct LPSynPair {
    uint32_t uwOp;
    struct LPPatchFuncInfo *pstRec;
};

// Argument block of one unit operation, read by the followers' first-phase
// handler. A replacement or rollback run on several cores lists the records
// to write; the leader fills the list (saved code and redirection image
// included) before the followers start.
struct LPSynArgs {
    uint16_t usOp;
    uint16_t usPad;
    uint32_t uwUnit;
    LPDLFunc pfnCall;
    uint32_t uwPairNum;
    LPSynPair *pstPair;
};

struct LPSynBlock {
    uint32_t uwRecordNum;
    uint32_t uwCurRecord;
    uint32_t uwArrivedMask;
    uint32_t uwMagic;
    LPSynRecord astRecord[1];
};
static_assert(sizeof(LPSynBlock) == 80, "sync block layout");

struct LPGroupInfo {
    uint32_t uwMagic;
    uint16_t usType;
    uint16_t usPad;
    uint32_t uwKey;
    uint32_t uwGroupNo;
    uint32_t uwRegCount;
    uint32_t uwImageNum;
    uint32_t uwImageNo;
    uint32_t uwCoreMask;
    uint32_t uwMaxFuncNum;
    uint32_t uwCoreNum;
    uint32_t uwStaticAreaNum;
    uint32_t uwStaticArea;     // LPStaticArea[]
    uint32_t uwDynAreaNum;
    uint32_t uwDynArea;        // LPDynArea[]
    uint32_t uwTimeOut;        // ms
    uint32_t uwPad;
    LPSynBlock stSyn;
    uint32_t uwKeyNum;
    uint32_t uwKeyList;        // u32 keys of the groups this group sees
    uint32_t uwVisible;        // u8 symbol groups
    uint32_t uwVisibleCap;
    uint32_t uwVisibleLen;
    uint32_t uwPad2;
    uint32_t auwReserved[4];   // the record is 184 bytes in the shared area
};
static_assert(offsetof(LPGroupInfo, uwTimeOut) == 56 && offsetof(LPGroupInfo, stSyn) == 64 &&
                  offsetof(LPGroupInfo, uwKeyNum) == 144 && offsetof(LPGroupInfo, uwVisibleLen) == 160 &&
                  sizeof(LPGroupInfo) == 184,
              "group record layout");

struct LPUnitInfo {
    uint32_t uwGroup;
    uint8_t aucHead[4];
    uint16_t usCrc;
    uint16_t usHeadWord;       // the first header word below, kept as a u16
    uint32_t uwAreaIdx;
    uint32_t uwPatchNo;
    uint32_t uwUnitNo;
    uint32_t uwSeries;
    uint32_t *puwDependOn;
    uint32_t *puwDependedBy;
    uint32_t uwKind;
    uint16_t usState;
    uint16_t usState2;
    uint32_t uwCodeAddr;
    uint32_t uwCodeLen;
    uint32_t uwShareAddr;
    uint32_t uwShareLen;
    uint32_t uwPrivAddr;
    uint32_t uwPrivLen;
    uint32_t uwFuncNum;
    struct LPPatchFuncInfo *pstFunc;
    uint32_t uwDepNum;
    uint32_t *puwDepList;
    uint32_t uwHeadWord0;
    uint32_t uwHeadWord1;
    uint32_t uwStartFunc;
    uint32_t uwStopFunc;
    uint32_t uwSecNum;
    struct LPSecInfo *pstSec;
};
static_assert(sizeof(LPUnitInfo) == 108 && offsetof(LPUnitInfo, uwPatchNo) == 16 &&
                  offsetof(LPUnitInfo, usState) == 40 && offsetof(LPUnitInfo, pstSec) == 104,
              "unit record layout");

struct LPImageInfo {
    uint32_t uwFirstPhase;     // osLPSynFirstPhaseProc
    uint32_t uwSynMsgSend;
    uint32_t uwCoreMask;
    uint32_t uwStateSave;
    uint32_t uwErrReport;
};
static_assert(sizeof(LPImageInfo) == 20, "image record layout");

struct LPPatchFuncInfo {
    uint32_t uwMagic;
    uint32_t uwActive;
    uint32_t uwLen;
    uint32_t uwOldAddr;
    uint32_t uwNewAddr;
    uint32_t uwThird;
    uint8_t aucSaved[OS_LP_REDIRECT_LEN];
    uint8_t aucRedirect[OS_LP_REDIRECT_LEN];
};
static_assert(sizeof(LPPatchFuncInfo) == 56, "patch function record layout");

// A loaded section of an object-based unit.
struct LPSecInfo {
    uint8_t ucKind;            // 1 code, 2 data
    uint8_t ucPlace;           // 1 contents copied, 8 zero-filled
    uint16_t usPad;
    uint32_t uwAddr;
    uint32_t uwSize;
    uint32_t uwIndex;
};
static_assert(sizeof(LPSecInfo) == 16, "section record layout");

struct LPAreaHead {
    uint16_t usMagic0;
    uint16_t usMagic1;
    uint32_t uwGroupNum;
    uint32_t uwMaxUnitNum;
    char acToolVersion[48];
};
static_assert(sizeof(LPAreaHead) == 60, "area header layout");

// Static patch area (fuller group registrations only).
struct LPStaticArea {
    uint32_t uwFlags;
    uint32_t uwCodeAddr;
    uint32_t uwCodeLen;
    uint32_t uwShareAddr;
    uint32_t uwShareLen;
    uint32_t uwPrivAddr;
    uint32_t uwPrivLen;
};
static_assert(sizeof(LPStaticArea) == 28, "static area layout");

// Dynamic area (fuller group registrations only).
struct LPDynArea {
    char acName[16];
    uint32_t uwAddr;
    uint32_t uwLen;
};

// Group configuration of a fuller registration (static patches, dynamic
// libraries, group keys), as osGroupInfoRegCheck and the repeat checks see it.
struct LPGroupRegInfo {
    uint32_t uwFlags;          // option flags: only bit 0 is defined
    uint16_t usType;           // patch-type flags (OS_LP_TYPE_*)
    uint16_t usPad;
    uint32_t uwImageNo;
    uint32_t uwKey;
    uint32_t uwCoreMask;
    uint32_t uwCoreNum;
    uint32_t uwMaxFuncNum;
    uint32_t uwStaticAreaNum;
    const LPStaticArea *pstStaticArea;
    uint32_t uwDynAreaNum;
    const LPDynArea *pstDynArea;
};

typedef uint32_t (*LPStateSaveHook)(uint32_t image, uint32_t key, uint32_t patchNo, uint32_t state);
typedef void (*LPErrReportHook)(const void *record);
typedef uint32_t (*LPSynMsgSendHook)(uint32_t group, uint32_t coreMask);
typedef uint32_t (*LPWriteStateHook)(uint32_t zero, uint32_t active, uint32_t inactive);
// Area-conflict record given to the error-report hook.
struct LPAreaErrReport {
    uint32_t uwImage;
    uint32_t uwKey;
    char acName[16];
    uint32_t uwAddr;
    uint32_t uwLen;
    uint32_t uwAreaIdx;
    uint32_t uwOtherImage;
    uint32_t uwOtherKey;
    char acOtherName[16];
    uint32_t uwOtherAddr;
    uint32_t uwOtherLen;
};

// ---- shared state (krx_lp.cpp) ---------------------------------------------------
extern LPModConfig m_stLPPubInfo;
extern volatile uint32_t g_vulMPatchPubInitPhase;
extern uint32_t m_enMCCpuType;
extern LPAreaHead *m_pstLPAreaHead;
extern LPGroupInfo *m_pstLPGroupInfo;
extern LPUnitInfo *m_pstLPUnitInfo;
extern LPImageInfo *m_pstLPImageInfo;
extern char *m_pucLPVersion;
extern uint32_t m_uwFetchSeries;
extern LPWriteStateHook m_pfnMCWritePatchStateHook;
extern uint16_t m_usMCPatchCrcTable[256];

extern "C" {
uint32_t osLPRegister(const LPModConfig *cfg);
uint32_t osLPInit(void);
uint32_t osLPMemInit(void);
uint32_t KRX_LPGroupInfoReg(uint32_t a, uint32_t b, const LPGroupConfig *cfg, uint32_t *group);
uint32_t KRX_LPGroupInfoUnReg(uint32_t group);
uint32_t KRX_LPGroupIdGet(uint32_t image, uint32_t key, uint32_t *group);
uint32_t KRX_LPUnitFetch(uint32_t group, const void *packet, uint32_t len);
uint32_t KRX_LPUnitActive(uint32_t group, uint32_t patchNo);
uint32_t KRX_LPUnitDeactive(uint32_t group, uint32_t patchNo);
uint32_t KRX_LPUnitRemove(uint32_t group, uint32_t patchNo);
uint32_t KRX_LPUnitStateSaveHookReg(LPStateSaveHook hook);
uint32_t KRX_LPErrReportHookAdd(LPErrReportHook hook);
uint32_t KRX_LPRegSynMsgSendHook(LPSynMsgSendHook hook);
uint32_t KRX_LPGetUnitState(uint32_t group, uint32_t patchNo, uint32_t *state);
uint32_t KRX_LPGetNumByState(uint32_t group, uint32_t state, uint32_t *num);
uint32_t KRX_LPGetTotalNum(uint32_t group, uint32_t *num);
uint32_t KRX_LPGetLastUnitNo(uint32_t group, uint32_t state, uint32_t *patchNo);
uint32_t KRX_LPGetUnitNo(const void *packet, uint32_t len, uint32_t *patchNo);
uint32_t KRX_LPGetVersion(uint32_t image, char *buf, uint32_t size);
uint32_t KRX_LPGetLoadCodeLen(uint32_t group, uint32_t area, uint32_t *len);
uint32_t KRX_LPGetLoadDataLen(uint32_t group, uint32_t area, uint32_t *len);
uint32_t KRX_LPGetLoadShareDataLen(uint32_t group, uint32_t area, uint32_t *len);
uint32_t KRX_LPUnitDependedLinkGet(uint32_t group, uint32_t patchNo, uint32_t cap, uint32_t *buf, uint32_t *num);
uint32_t KRX_LPSetOverTime(uint32_t group, uint32_t ms);
uint32_t KRX_MCSynProcess(uint32_t group);
}

// ---- internal operations shared by the module's files ---------------------------------
uint32_t osLPGroupCheck(uint32_t group);
uint32_t osLPInnerUnitNoGet(uint32_t group, uint32_t patchNo, uint32_t *unit);
LPUnitInfo *osLPUnit(uint32_t unitNo);
uint32_t osLPUnitSecAlloc(uint32_t group, uint32_t patchNo, uint32_t kind, uint32_t *unit);
void osLPUnitSecRollBack(uint32_t group, uint32_t unitNo);
uint32_t osLPUpdateToDeactive(uint32_t group, uint32_t unitNo, uint32_t kind);
void osLPAddPatchDependTab(uint32_t owner, uint32_t dependent);
void osLPDelPatchDependTab(uint32_t unitNo);
void osLPWriteStateHook(uint32_t group);
uint32_t osLPSaveState(uint32_t group, uint32_t patchNo, uint32_t state);
uint32_t osLPPtNo(void);
void osLPReport(const char *what, uint32_t code, uint32_t group, uint32_t patchNo);
uint8_t osLPSymGroup(uint32_t group);
uint32_t osLPSynGetCPUMask(uint32_t group, uint32_t *others);
uint32_t osLPEffectiveMask(uint32_t group);

// Packets (krx_lp_fetch.cpp).
void osLPCrcTabInit(void);
void osLPMakeCrc(const uint8_t *data, int32_t len, uint16_t *crc);
uint32_t osLPFileGetLong(const uint8_t *addr, uint32_t cpuType);
uint16_t osLPFileGetShort(const uint8_t *addr, uint32_t cpuType);
uint32_t osLPDPFetch(uint32_t group, const uint8_t *packet, uint32_t len);
uint32_t osLPDLFetch(uint32_t group, const uint8_t *packet, uint32_t len);
uint32_t osLPSPFetch(uint32_t group, const uint8_t *packet, uint32_t len);
uint32_t osLPGetDPPatchNo(const uint8_t *packet, uint32_t len, uint32_t *patchNo);

// Configuration checks of a fuller group registration (krx_lp_fetch.cpp).
uint32_t osGroupInfoRegCheck(const LPGroupRegInfo *cfg);
uint32_t osLPSPAreaFlagCheck(const LPStaticArea *a);
uint32_t osLPInfoRepeatRegCheck(uint32_t group, const LPGroupRegInfo *cfg);
uint32_t osLPDLDPInfoRepeatRegCheck(uint32_t group, const LPGroupRegInfo *cfg);

// Object loader (krx_lp_elf.cpp).
uint32_t osLPElfFetchRelocate(uint32_t group, uint32_t unitNo, const uint8_t *obj, uint32_t objLen, uint32_t kind);
uint32_t osLPGroupListAlloc(uint32_t group);

// Redirection and synchronisation (krx_lp_syn.cpp).
uint32_t osLPReplacePatch(uint32_t group, uint32_t unitNo);
uint32_t osLPDeactivePatch(uint32_t group, uint32_t unitNo);
uint32_t osLPExcFunc(uint32_t group, uint32_t unitNo, LPDLFunc fn);
uint32_t osLPAllCoreCacheInv(uint32_t group, uint32_t unitNo);
void osLPActiveFunc(LPPatchFuncInfo *rec);
void osLPDeactiveFunc(LPPatchFuncInfo *rec);
uint32_t osLPSynFirstPhaseProc(uint32_t group);
void osLPUnitMemCacheInv(uint32_t group, uint32_t unitNo);
void osLPUnitMemICacheInv(uint32_t group, uint32_t unitNo);
void osLPSynRemoveFromCPUMask(void);
void osLPSynInit(uint32_t group);

// ---- per-core back-end ------------------------------------------------------------------
// What the loader and the redirection need of the core the patches run on:
// its ELF machine, its relocations and its 16-byte jump.
struct LPArchOps {
    uint16_t usMachine;
    // Applies relocation `type` at place P (read and written through memcpy)
    // with symbol value S; `rela` tells whether `addend` comes from the entry.
    // Returns 0 or the module's error code (the place is unchanged on error).
    uint32_t (*pfnReloc)(uint32_t type, uint32_t P, uint32_t S, int32_t addend, uint32_t rela);
    // Bytes that relocation `type` reads and writes at its place (0 for the
    // types that touch nothing and for unknown ones, which pfnReloc refuses).
    uint32_t (*pfnWidth)(uint32_t type);
    // 1 for the call and jump types whose target moves to the new function
    // when a replacement calls itself.
    uint32_t (*pfnIsCall)(uint32_t type);
    // The redirection written over the first 16 bytes of `oldAddr`.
    void (*pfnRedirect)(uint8_t *out, uint32_t oldAddr, uint32_t newAddr);
};
extern const LPArchOps g_stLPArmOps;
// The back-end in use: the port's own (osPortLPArchOps) unless a test chose another.
extern const LPArchOps *g_pstLPArchOps;
const LPArchOps *osPortLPArchOps(void);
