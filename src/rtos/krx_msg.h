// Messages and queues.
//
// Messages pass a buffer by reference (or, as a short message, only a 32-bit
// id) to one of a task's message queues or to a software interrupt. Queues are
// fixed-capacity FIFOs of copied records with blocking read and write.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_config.h"
#include "rtos/krx_list.h"

struct TaskCB;

#define OS_MSG_HEAD_SIZE        32u
#define OS_MSG_QUEUE_MAX        8u
#define OS_MSG_WAIT_FOREVER     0xffffffffu
#define OS_MSG_NO_WAIT          0u

// Kinds and magic values of a message header.
#define OS_MSG_KIND_BODY        0u
#define OS_MSG_KIND_SHORT       2u
#define OS_MSG_MAGIC_ALLOC      0xabc1u
#define OS_MSG_MAGIC_SEND       0xabc2u
#define OS_MSG_MAGIC_IPCIRQ     0xabc4u
#define OS_MSG_MAGIC_INLIST     0xabc8u
#define OS_MSG_MAGIC_FREE       0xffffu
#define OS_MSG_SHORT_MARKER     0x5a5a5a5au
#define OS_MSG_SHORT_FREE       '|'
#define OS_MSG_SHORT_TRANSIT    't'

#define OS_ERRNO_MSG_NOT_ALLOCATED      0x02000d00u
#define OS_ERRNO_MSG_DST_INVALID        0x02000d01u
#define OS_ERRNO_MSG_NO_MEMORY          0x02000d02u
#define OS_ERRNO_MSG_REG_COUNT_ZERO     0x02000d03u
#define OS_ERRNO_MSG_NO_SHORT_NODE      0x02000d04u
#define OS_ERRNO_MSG_QUEUE_INVALID      0x02000d06u
#define OS_ERRNO_MSG_RECV_IN_INT        0x02000d07u
#define OS_ERRNO_MSG_RECV_TIMEOUT       0x02000d08u
#define OS_ERRNO_MSG_RECV_NO_MSG        0x02000d0au
#define OS_ERRNO_MSG_OTHER_CORE         0x02000d0bu
#define OS_ERRNO_MSG_NOT_ALIGN32        0x02000d0cu
#define OS_ERRNO_MSG_SIZE_ZERO          0x02000d0eu
#define OS_ERRNO_MSG_ALLOC_NO_MEMORY    0x02000d0fu
#define OS_ERRNO_MSG_DELETE_NOT_OWNED   0x02000d10u
#define OS_ERRNO_MSG_LENGTH_NOT_MSG     0x02000d12u
#define OS_ERRNO_MSG_NOT_ALIGN4         0x02000d14u
#define OS_ERRNO_MSG_TASK_DEL_FAILED    0x0200081fu

#define OS_ERRNO_QUEUE_REG_COUNT_ZERO   0x02002701u
#define OS_ERRNO_QUEUE_INIT_NO_MEMORY   0x02002702u
#define OS_ERRNO_QUEUE_CREATE_NO_MEMORY 0x02002703u
#define OS_ERRNO_QUEUE_CB_UNAVAILABLE   0x02002704u
#define OS_ERRNO_QUEUE_PEND_IN_LOCK     0x02002705u
#define OS_ERRNO_QUEUE_TIMEOUT          0x02002706u
#define OS_ERRNO_QUEUE_IN_TSKUSE        0x02002707u
#define OS_ERRNO_QUEUE_IN_INTERRUPT     0x02002708u
#define OS_ERRNO_QUEUE_NOT_CREATE       0x02002709u
#define OS_ERRNO_QUEUE_IN_USE           0x0200270au
#define OS_ERRNO_QUEUE_CREAT_PTR_NULL   0x0200270bu
#define OS_ERRNO_QUEUE_PARA_ISZERO      0x0200270cu
#define OS_ERRNO_QUEUE_INVALID          0x0200270du
#define OS_ERRNO_QUEUE_READ_PTR_NULL    0x0200270eu
#define OS_ERRNO_QUEUE_LEN_ZERO         0x0200270fu
#define OS_ERRNO_QUEUE_WRITE_TOO_LONG   0x02002710u
#define OS_ERRNO_QUEUE_ISFULL_OR_EMPTY  0x02002711u
#define OS_ERRNO_QUEUE_PRIO_INVALID     0x02002712u
#define OS_ERRNO_QUEUE_SIZE_TOO_BIG     0x02002713u

// Header in front of every message body.
struct MsgHead {
    KrxListNode stLink;     // the receiving queue
    uint32_t uwDstID;
    uint32_t uwSrcID;
    uint32_t uwMsgID;
    uint8_t ucReserved;
    uint8_t ucKind;         // 0 with body, 2 short message
    uint8_t aucCacheAttr[2];
    uint16_t usSize;        // body size
    uint16_t usMagic;
    uint32_t uwBlockAddr;   // the partition block, for freeing
};
static_assert(sizeof(MsgHead) == OS_MSG_HEAD_SIZE, "message header size");
static_assert(offsetof(MsgHead, ucKind) == 21, "message header layout");
static_assert(offsetof(MsgHead, usMagic) == 26, "message header layout");

// Preallocated node of a short message (shares the first 24 bytes with MsgHead).
struct MsgShortNode {
    KrxListNode stLink;
    uint32_t uwDstID;
    uint32_t uwSrcID;
    uint32_t uwMsgID;
    uint8_t ucReserved;
    uint8_t ucKind;         // 2
    uint8_t ucLength;       // 0
    char cState;            // '|' free, 't' in transit
    uint32_t uwMarker;      // 0x5a5a5a5a
};
static_assert(sizeof(MsgShortNode) == 28, "short message node size");
static_assert(offsetof(MsgShortNode, ucKind) == offsetof(MsgHead, ucKind), "short message node layout");

// What the kernel record points at for the message module.
struct MsgModInfo {
    uint32_t uwNodeNum;         // usable short-message nodes
    uint32_t uwNodeArray;       // address of the node array (count + 1 nodes)
    uint32_t uwUsedAddr;        // address of g_auwMsgUsedAndPeak
};

struct QueueCB {
    uint8_t *pucNodes;
    uint16_t usState;       // 0 unused, 1 created
    uint16_t usCapacity;
    uint16_t usNodeSize;    // record length rounded up to even, plus 4
    uint16_t usReadIdx;
    uint16_t usWriteIdx;
    uint16_t usPeak;
    uint16_t usFreeNum;
    uint16_t usFilledNum;
    KrxListNode stWriteList;
    KrxListNode stReadList;
};
static_assert(sizeof(QueueCB) == 36, "queue control block size");

struct QueueNodeHead {
    uint16_t usSender;      // 0xffff when empty
    uint16_t usLength;
};

#define OS_QUEUE_STATE_UNUSED   0u
#define OS_QUEUE_STATE_CREATED  1u
#define OS_QUEUE_NODE_EMPTY     0xffffu
#define OS_QUEUE_PRIO_NORMAL    0u
#define OS_QUEUE_PRIO_URGENT    1u
#define OS_QUEUE_SENDER_ANY     0xffffffffu
#define OS_QUEUE_SIZE_MAX       65530u

extern MsgShortNode *g_pstFreeLcMsgHead;
extern MsgShortNode *g_pstFreeLcMsgEnd;
extern uint32_t g_auwMsgUsedAndPeak[2];
extern MsgModInfo g_stMsgModInfo;
extern QueueCB *g_pstAllQueue;
extern uint16_t g_usQueueMaxNum;
// Multi-core send hook (never installed in this system).
typedef uint32_t (*MsgSendFunc)(MsgHead *head, uint32_t dst, uint32_t queue);
extern MsgSendFunc g_pfnMsgSend;

uint32_t osMsgRegister(const MsgModConfig *cfg);
uint32_t osMsgInit(void);
void *KRX_MsgAlloc(uint8_t ptNo, uint16_t size, uint32_t alignPow);
uint32_t KRX_MsgQSend(void *body, uint32_t msgId, uint32_t dstId, uint32_t queue);
uint32_t KRX_MsgQRecv(void **body, uint32_t *msgId, uint32_t *senderId, uint32_t queue, uint32_t timeout);
uint32_t KRX_MsgDelete(void *body);
uint32_t KRX_MsgLength(const void *body);
uint32_t KRX_MsgQNumGet(uint32_t taskId, uint32_t queue);
void osTaskMsgDel(TaskCB *tcb);
void osMsgDCacheInv(MsgHead *head);
void osMsgSubmit(MsgHead *head);
// Thread id of the caller: task, software interrupt, or core << 8 | 0xff.
uint32_t osMsgCurThreadID(void);

uint32_t osQueueRegister(uint32_t maxNum);
uint32_t osQueueInit(void);
uint32_t KRX_QueueCreate(uint16_t nodeNum, uint16_t maxLen, uint32_t *queueId);
uint32_t KRX_QueueDelete(uint32_t queueId);
uint32_t KRX_QueueWrite(uint32_t queueId, const void *buf, uint32_t len, uint32_t timeout, uint32_t prio);
uint32_t KRX_QueueRead(uint32_t queueId, void *buf, uint32_t *len, uint32_t timeout);
uint32_t KRX_QueueNodeNumGet(uint32_t queueId, uint32_t senderId, uint32_t *count);
uint32_t KRX_QueueUsedPeak(uint32_t queueId, uint32_t *peak);
