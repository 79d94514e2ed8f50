// Software interrupts: run-to-completion handlers with their own priorities
// (0 highest, 15 lowest), scheduled above every task.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_list.h"
#include "rtos/krx_config.h"

#define OS_SWI_PRIORITY_NUM   16u
#define OS_SWI_MAX_NUM        125u
#define OS_SWI_FREE_PRIORITY  254u
#define OS_SWI_STATUS_CREATED 0x0001u
#define OS_SWI_STATUS_QUEUED  0x0004u
#define OS_SWI_STATUS_RUNNING 0x0008u
#define OS_SWI_MC_OP_ACTIVATE 2u
#define OS_SWI_MC_OP_INC      3u
#define OS_SWI_MC_OP_DEC      4u

#define OS_ERRNO_SWI_NO_MEMORY            0x02000900u
#define OS_ERRNO_SWI_ID_INVALID           0x02000901u
#define OS_ERRNO_SWI_PTR_NULL             0x02000902u
#define OS_ERRNO_SWI_NOT_CREATED          0x02000903u
#define OS_ERRNO_SWI_SELF_NOT_IN_SWI      0x02000904u
#define OS_ERRNO_SWI_ENTRY_NULL           0x02000905u
#define OS_ERRNO_SWI_PRIORITY_INVALID     0x02000906u
#define OS_ERRNO_SWI_MAXNUM_INVALID       0x02000907u
#define OS_ERRNO_SWI_NAME_EMPTY           0x02000909u
#define OS_ERRNO_SWI_MC_NOT_SUPPORT       0x0200090bu
#define OS_ERRNO_SWI_DELETE_IDLE          0x0200090cu
#define OS_ERRNO_SWI_NO_FREE_CB           0x0200090du
#define OS_ERRNO_SWI_DELETE_RUNNING       0x0200090eu
#define OS_ERRNO_SWI_ACTIVATE_RETURN      0x02000913u
#define OS_ERRNO_SWI_ACTIVATE_ID_INVALID  0x02000914u
#define OS_ERRNO_SWI_INC_ID_INVALID       0x02000915u
#define OS_ERRNO_SWI_DEC_ID_INVALID       0x02000916u
#define OS_ERRNO_SWI_ACTIVATE_NOT_CREATED 0x02000917u
#define OS_ERRNO_SWI_INC_NOT_CREATED      0x02000918u
#define OS_ERRNO_SWI_DEC_NOT_CREATED      0x02000919u
#define OS_ERRNO_SWI_OR_ID_INVALID        0x0200091au
#define OS_ERRNO_SWI_OR_NOT_CREATED       0x0200091bu
#define OS_ERRNO_SWI_ANDN_ID_INVALID      0x0200091cu
#define OS_ERRNO_SWI_ANDN_NOT_CREATED     0x0200091du
#define OS_ERRNO_SWI_INFO_ID_INVALID      0x0200091eu
#define OS_ERRNO_SWI_INFO_PTR_NULL        0x0200091fu
#define OS_ERRNO_SWI_SELF_PTR_NULL        0x02000920u
#define OS_ERRNO_SWI_DELETE_MSG_NONZERO   0x02000921u

typedef void (*SwiProcFunc)(uint32_t arg);

struct SwiInitParam {
    SwiProcFunc pfnHandler;
    uint16_t usPriority;
    uint32_t uwInitValue;
    const char *pcName;
};

struct SwiCB {
    SwiProcFunc pfnHandler;
    uint16_t usStatus;
    uint16_t usPriority;
    uint32_t uwValue;
    uint32_t uwLatched;
    uint32_t uwInitValue;
    uint32_t uwMsgNum;
    KrxListNode stMsgList;
    KrxListNode stReadyLink;
    uint16_t usPriorityCopy;
    uint32_t uwSwiID;
    uint32_t uwLastError;       // the last kernel error reported while it ran
};
static_assert(sizeof(SwiCB) == 52, "software-interrupt control block size");
static_assert(offsetof(SwiCB, stReadyLink) == 32, "software-interrupt control block layout");
static_assert(offsetof(SwiCB, uwSwiID) == 44, "software-interrupt control block layout");

struct SwiInfo {
    uint16_t usStatus;
    uint16_t usPriority;
    uint32_t uwMsgNum;
};

extern SwiCB *g_stSwiData;
extern uint16_t g_usSwiMaxNum;
extern KrxListNode g_astSwiReadyList[OS_SWI_PRIORITY_NUM];
extern volatile uint32_t g_vuwSwiRdy;
extern SwiCB *g_pstSwiActive;
extern uint16_t g_usSwiPriorityLevel;
extern KrxListNode g_stSwiFreeList;
extern uint32_t g_uwIdleSwiID;

typedef uint32_t (*SwiNameAddFunc)(uint32_t id, const char *name);
typedef void (*SwiNameDelFunc)(uint32_t id);
typedef uint32_t (*SwiActiveFunc)(uint32_t id);
typedef uint32_t (*McSwiActiveFunc)(uint32_t op, uint32_t id);
extern SwiNameAddFunc g_pfnSwiNameAdd;
extern SwiNameDelFunc g_pfnSwiNameDel;
extern void (*g_pfnSwiIdleEntry)(uint32_t);
extern void (*g_pfnSwiCoreSleep)(void);
extern SwiActiveFunc g_pfnSwiActive;
extern McSwiActiveFunc g_pfnMcSwiActive;

uint32_t osSwiRegister(const SwiModConfig *cfg);
uint32_t osSwiInit(void);
uint32_t osSwiActivate(void);
void osSwiIdlBGD(uint32_t a, uint32_t b, uint32_t c);
uint32_t osMcSwiActNullHandler(uint32_t op, uint32_t id);
uint32_t osSwiHookChange(uint32_t kind, uintptr_t arg);
// Number of control blocks: the configured count, plus the idle SWI's block
// when no task is configured. Every SWI id's index lies below it.
uint32_t osSwiBlockNum(void);
// Takes a queued software interrupt off its ready list, clearing the ready bit
// when the list empties (IRQ masked); the pending bit is left as it is.
void osSwiUnready(SwiCB *swi);
// Runs ready software interrupts at the exit of the outermost interrupt or in
// the switch trap (IRQ masked; returns with IRQ masked).
void osSwiSchedule(void);
// Address of the running software interrupt's last-error word (null outside).
uint32_t *osSwiLastErrAddr(void);

uint32_t KRX_SwiCreate(uint32_t *id, const SwiInitParam *param);
uint32_t KRX_SwiDelete(uint32_t id);
uint32_t KRX_SwiActivate(uint32_t id);
uint32_t KRX_SwiInc(uint32_t id);
uint32_t KRX_SwiDec(uint32_t id);
uint32_t KRX_SwiOr(uint32_t id, uint32_t mask);
uint32_t KRX_SwiAndn(uint32_t id, uint32_t mask);
uint32_t KRX_SwiValueGet(void);
uint16_t KRX_SwiStatusGet(uint32_t id);
uint16_t KRX_SwiPriorityGet(uint32_t id);
uint32_t KRX_SwiMsgNumGet(uint32_t id);
uint32_t KRX_SwiInfoGet(uint32_t id, SwiInfo *info);
uint32_t KRX_SwiSelf(uint32_t *id);
void KRX_SwiEnable(uint32_t level);
uint32_t KRX_SwiDisable(void);
