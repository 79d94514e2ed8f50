// Messages between threads, and copy queues.
#include "rtos/krx_msg.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"

MsgShortNode *g_pstFreeLcMsgHead;
MsgShortNode *g_pstFreeLcMsgEnd;
uint32_t g_auwMsgUsedAndPeak[2];
MsgModInfo g_stMsgModInfo;
QueueCB *g_pstAllQueue;
uint16_t g_usQueueMaxNum;
MsgSendFunc g_pfnMsgSend;

static uint32_t s_uwShortMsgNum;

static_assert(OS_MSG_WAIT_FOREVER == OS_TSK_WAIT_FOREVER, "receives and queues wait with the kernel's time-out");

// Module id of the queue module (allocations are tagged with it).
#define OS_MSG_MID_QUEUE 0x27u

#define MSG_FROM_LINK(node) KRX_LIST_ENTRY(node, MsgHead, stLink)
#define TSK_FROM_WAIT(node) KRX_LIST_ENTRY(node, TaskCB, stWaitLink)

// The task waits for a message on the queue kept in the control block's
// spare 16-bit word (usReserved) while OS_TSK_MSG_PEND is set.
static inline uint16_t &osTskMsgWaitQueue(TaskCB *tcb) { return tcb->usReserved; }

static inline MsgHead *osMsgHeadOf(const void *body)
{
    return (MsgHead *)((uintptr_t)body - OS_MSG_HEAD_SIZE);
}

// ---- thread ids ---------------------------------------------------------------------------

static inline bool osMsgSysContext(void)
{
    return (g_vuwUniFlag & (OS_FLG_HWI_ACTIVE | OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) != 0;
}

uint32_t osMsgCurThreadID(void)
{
    uint32_t sys = ((uint32_t)g_ucLocalCoreID << 8) | 0xffu;
    if (osMsgSysContext()) {
        return sys;
    }
    if ((g_vuwUniFlag & OS_FLG_SWI_ACTIVE) && g_pstSwiActive != nullptr) {
        return g_pstSwiActive->uwSwiID;
    }
    TaskCB *self = osTskRunning();
    return self != nullptr ? self->uwTaskID : sys;
}

// The block of a software-interrupt id; none before init or past the array,
// which would be read outside it.
static SwiCB *osMsgSwiOf(uint32_t id)
{
    uint32_t index = id & 0xffu;
    if (g_stSwiData == nullptr || index >= osSwiBlockNum()) {
        return nullptr;
    }
    return &g_stSwiData[index];
}

// ---- module start-up -------------------------------------------------------------------------

uint32_t osMsgRegister(const MsgModConfig *cfg)
{
    if (cfg == nullptr || cfg->uwValue == 0) {
        return OS_ERRNO_MSG_REG_COUNT_ZERO;
    }
    s_uwShortMsgNum = cfg->uwValue;
    return 0;
}

uint32_t osMsgInit(void)
{
    // The count is the caller's: count + 1 nodes of 28 bytes are counted
    // without wrapping, and more than 32 bits of them is memory no partition has.
    uint64_t bytes64 = ((uint64_t)s_uwShortMsgNum + 1u) * sizeof(MsgShortNode);
    if (bytes64 > 0xffffffffull) {
        return OS_ERRNO_MSG_NO_MEMORY;
    }
    uint32_t num = s_uwShortMsgNum + 1u;
    uint32_t bytes = (uint32_t)bytes64;
    MsgShortNode *nodes = (MsgShortNode *)KRX_MemAlloc(OS_MID_MSG, OS_MEM_SYS_PT, bytes);
    if (nodes == nullptr) {
        return OS_ERRNO_MSG_NO_MEMORY;
    }
    memset(nodes, 0, bytes);
    for (uint32_t i = 0; i < num; i++) {
        nodes[i].ucKind = OS_MSG_KIND_SHORT;
        nodes[i].cState = OS_MSG_SHORT_FREE;
        nodes[i].uwMarker = OS_MSG_SHORT_MARKER;
        nodes[i].stLink.pstNext = (i + 1 < num) ? &nodes[i + 1].stLink : nullptr;
    }
    g_pstFreeLcMsgHead = &nodes[0];
    g_pstFreeLcMsgEnd = &nodes[num - 1];
    g_auwMsgUsedAndPeak[0] = 0;
    g_auwMsgUsedAndPeak[1] = 0;
    g_stMsgModInfo.uwNodeNum = s_uwShortMsgNum;
    g_stMsgModInfo.uwNodeArray = (uint32_t)(uintptr_t)nodes;
    g_stMsgModInfo.uwUsedAddr = (uint32_t)(uintptr_t)g_auwMsgUsedAndPeak;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwMsgArea = (uint32_t)(uintptr_t)nodes;
        g_pstCdaInfoAddr->uwMsgArea2 = (uint32_t)(uintptr_t)&g_stMsgModInfo;
    }
    if (g_stTskModConfig.uwTskMaxNum != 0) {
        g_pfnTaskMsgDel = osTaskMsgDel;
    }
    return 0;
}

// ---- short-message nodes (IRQ masked) ----------------------------------------------------------

static MsgShortNode *osMsgShortGet(void)
{
    MsgShortNode *node = g_pstFreeLcMsgHead;
    if (node == nullptr || node == g_pstFreeLcMsgEnd) {
        return nullptr;
    }
    g_pstFreeLcMsgHead = KRX_LIST_ENTRY(node->stLink.pstNext, MsgShortNode, stLink);
    node->stLink.pstNext = nullptr;
    node->stLink.pstPrev = nullptr;
    node->cState = OS_MSG_SHORT_TRANSIT;
    g_auwMsgUsedAndPeak[0]++;
    if (g_auwMsgUsedAndPeak[0] > g_auwMsgUsedAndPeak[1]) {
        g_auwMsgUsedAndPeak[1] = g_auwMsgUsedAndPeak[0];
    }
    return node;
}

static void osMsgShortPut(MsgShortNode *node)
{
    node->cState = OS_MSG_SHORT_FREE;
    node->stLink.pstNext = nullptr;
    node->stLink.pstPrev = nullptr;
    g_pstFreeLcMsgEnd->stLink.pstNext = &node->stLink;
    g_pstFreeLcMsgEnd = node;
    if (g_auwMsgUsedAndPeak[0] != 0) {
        g_auwMsgUsedAndPeak[0]--;
    }
}

// ---- messages ---------------------------------------------------------------------------------

void *KRX_MsgAlloc(uint8_t ptNo, uint16_t size, uint32_t alignPow)
{
    if (size == 0) {
        OS_REPORT_ERROR(OS_ERRNO_MSG_SIZE_ZERO);
        return nullptr;
    }
    if (alignPow > 8u) {
        return nullptr;
    }
    if (alignPow < 5u) {
        alignPow = 5u;
    }
    uint32_t align = 1u << alignPow;
    void *block = KRX_MemAllocAlign(OS_MID_MSG, ptNo, (uint32_t)size + align, 5);
    if (block == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_MSG_ALLOC_NO_MEMORY);
        return nullptr;
    }
    uintptr_t body = ((uintptr_t)block + align) & ~((uintptr_t)align - 1u);
    MsgHead *head = osMsgHeadOf((void *)body);
    memset(head, 0, sizeof(*head));
    if (g_pstMemPtInfo != nullptr && ptNo < g_uwMemPtNum) {
        head->aucCacheAttr[0] = g_pstMemPtInfo[ptNo].aucShared[0];
        head->aucCacheAttr[1] = g_pstMemPtInfo[ptNo].aucShared[1];
    }
    head->ucKind = OS_MSG_KIND_BODY;
    head->usSize = size;
    head->usMagic = OS_MSG_MAGIC_ALLOC;
    head->uwBlockAddr = (uint32_t)(uintptr_t)block;
    return (void *)body;
}

void osMsgSubmit(MsgHead *head)
{
    if (head->ucKind == OS_MSG_KIND_BODY) {
        head->usMagic = OS_MSG_MAGIC_INLIST;
    }
    uint32_t dst = head->uwDstID;
    if (osTskIdValid(dst)) {
        TaskCB *tcb = osTskGet(dst);
        uint32_t queue = head->ucReserved;
        TaskQueue *q = &((TaskQueue *)tcb->pQueueArea)[queue];
        osListAddTail(&q->stMsgList, &head->stLink);
        q->uwMsgNum++;
        if ((tcb->usStatus & OS_TSK_MSG_PEND) && osTskMsgWaitQueue(tcb) == queue) {
            osTskWake(tcb, OS_TSK_MSG_PEND);
            osTskSchedule();
        }
        return;
    }
    SwiCB *swi = osMsgSwiOf(dst);
    osListAddTail(&swi->stMsgList, &head->stLink);
    swi->uwMsgNum++;
    if (g_pfnSwiActive != nullptr) {
        (void)g_pfnSwiActive(swi->uwSwiID);
    }
}

uint32_t KRX_MsgQSend(void *body, uint32_t msgId, uint32_t dstId, uint32_t queue)
{
    if (queue >= OS_MSG_QUEUE_MAX) {
        return OS_ERRNO_MSG_QUEUE_INVALID;
    }
    MsgHead *head = nullptr;
    // No message is unaligned, and reading the header of one would be an
    // unaligned access.
    if (body != nullptr && ((uintptr_t)body & 3u) != 0) {
        return OS_ERRNO_MSG_NOT_ALLOCATED;
    }
    // The body's state is checked and taken over under the mask: a handler
    // taken between the check and the change could send or delete the same
    // body, which would then be queued twice or freed while queued.
    uint32_t intSave = KRX_IntLock();
    if (body != nullptr) {
        head = osMsgHeadOf(body);
        if (head->usMagic != OS_MSG_MAGIC_ALLOC) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MSG_NOT_ALLOCATED;
        }
        head->usMagic = OS_MSG_MAGIC_SEND;
    }
    uint32_t ret = 0;
    uint32_t src = osMsgCurThreadID();
    if ((dstId >> 8) != g_ucLocalCoreID) {
        KRX_IntRestore(intSave);
        ret = (g_pfnMsgSend != nullptr && head != nullptr) ? g_pfnMsgSend(head, dstId, queue)
                                                           : OS_ERRNO_MSG_OTHER_CORE;
        if (ret != 0 && head != nullptr) {
            head->usMagic = OS_MSG_MAGIC_ALLOC;
        }
        return ret;
    }

    if (osTskIdValid(dstId)) {
        TaskCB *tcb = osTskGet(dstId);
        if ((tcb->usStatus & OS_TSK_UNUSED) || dstId == g_uwIdleTaskID) {
            ret = OS_ERRNO_MSG_DST_INVALID;
        } else if (queue >= tcb->usQueueNum) {
            ret = OS_ERRNO_MSG_QUEUE_INVALID;
        }
    } else {
        SwiCB *swi = osMsgSwiOf(dstId);
        if (swi == nullptr || (swi->usStatus & OS_SWI_STATUS_CREATED) == 0 || dstId == g_uwIdleSwiID) {
            ret = OS_ERRNO_MSG_DST_INVALID;
        }
    }
    if (ret == 0 && head == nullptr) {
        head = (MsgHead *)(void *)osMsgShortGet();
        if (head == nullptr) {
            ret = OS_ERRNO_MSG_NO_SHORT_NODE;
        }
    }
    if (ret != 0) {
        if (body != nullptr) {
            osMsgHeadOf(body)->usMagic = OS_MSG_MAGIC_ALLOC;
        }
        KRX_IntRestore(intSave);
        return ret;
    }
    head->uwDstID = dstId;
    head->uwSrcID = src;
    head->uwMsgID = msgId;
    // The reserved byte carries the queue number while the message is queued.
    head->ucReserved = (uint8_t)queue;
    osMsgSubmit(head);
    KRX_IntRestore(intSave);
    return 0;
}

// Takes the oldest message off a list and hands it out (IRQ masked).
static void osMsgHandOut(KrxListNode *list, uint32_t *count, void **body, uint32_t *msgId, uint32_t *senderId)
{
    MsgHead *head = MSG_FROM_LINK(list->pstNext);
    osListDelete(&head->stLink);
    (*count)--;
    if (senderId != nullptr) {
        *senderId = head->uwSrcID;
    }
    if (msgId != nullptr) {
        *msgId = head->uwMsgID;
    }
    head->ucReserved = 0;
    if (head->ucKind == OS_MSG_KIND_SHORT) {
        if (body != nullptr) {
            *body = nullptr;
        }
        osMsgShortPut((MsgShortNode *)(void *)head);
    } else {
        head->usMagic = OS_MSG_MAGIC_ALLOC;
        head->stLink.pstNext = nullptr;
        head->stLink.pstPrev = nullptr;
        if (body != nullptr) {
            *body = (uint8_t *)head + OS_MSG_HEAD_SIZE;
        }
    }
}

uint32_t KRX_MsgQRecv(void **body, uint32_t *msgId, uint32_t *senderId, uint32_t queue, uint32_t timeout)
{
    uint32_t intSave = KRX_IntLock();
    if (osMsgSysContext()) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_MSG_RECV_IN_INT;
    }
    if ((g_vuwUniFlag & OS_FLG_SWI_ACTIVE) && g_pstSwiActive != nullptr) {
        SwiCB *swi = g_pstSwiActive;
        if (swi->uwMsgNum == 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MSG_RECV_NO_MSG;
        }
        osMsgHandOut(&swi->stMsgList, &swi->uwMsgNum, body, msgId, senderId);
        if (swi->uwMsgNum != 0) {
            if (g_pfnSwiActive != nullptr) {
                (void)g_pfnSwiActive(swi->uwSwiID);
            }
        } else {
            osSwiUnready(swi);
        }
        KRX_IntRestore(intSave);
        return 0;
    }
    // Before the first task runs there is no task whose queues could be read.
    TaskCB *self = osTskRunning();
    if (self == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_MSG_RECV_IN_INT;
    }
    if (queue >= OS_MSG_QUEUE_MAX || queue >= self->usQueueNum) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_MSG_QUEUE_INVALID;
    }
    TaskQueue *q = &((TaskQueue *)self->pQueueArea)[queue];
    if (q->uwMsgNum == 0) {
        if (timeout == OS_MSG_NO_WAIT || g_usTaskLock != 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MSG_RECV_NO_MSG;
        }
        osTskMsgWaitQueue(self) = (uint16_t)queue;
        if (osTskWait(OS_TSK_MSG_PEND, nullptr, timeout) == OS_TSK_WAIT_TIMEOUT) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MSG_RECV_TIMEOUT;
        }
        if (q->uwMsgNum == 0) {
            // Woken without a message (cannot happen with one receiver per
            // queue): taking one off the empty list would read the list head.
            KRX_IntRestore(intSave);
            return OS_ERRNO_MSG_RECV_NO_MSG;
        }
    }
    osMsgHandOut(&q->stMsgList, &q->uwMsgNum, body, msgId, senderId);
    KRX_IntRestore(intSave);
    return 0;
}

void osMsgDCacheInv(MsgHead *head)
{
    if (head->aucCacheAttr[0] != 0 && head->aucCacheAttr[1] != 0) {
        (void)KRX_DCacheInv((uint32_t)(uintptr_t)head, OS_MSG_HEAD_SIZE + head->usSize, 1);
    }
}

uint32_t KRX_MsgDelete(void *body)
{
    if (body == nullptr) {
        return OS_ERRNO_MSG_NOT_ALLOCATED;
    }
    if (((uintptr_t)body & 3u) != 0) {
        return OS_ERRNO_MSG_NOT_ALIGN4;
    }
    if (((uintptr_t)body & 31u) != 0) {
        return OS_ERRNO_MSG_NOT_ALIGN32;
    }
    MsgHead *head = osMsgHeadOf(body);
    uint32_t intSave = KRX_IntLock();
    if (head->usMagic != OS_MSG_MAGIC_ALLOC) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_MSG_DELETE_NOT_OWNED;
    }
    osMsgDCacheInv(head);
    head->usMagic = OS_MSG_MAGIC_FREE;
    KRX_IntRestore(intSave);
    return KRX_MemFree(OS_MID_MSG, (void *)(uintptr_t)head->uwBlockAddr);
}

uint32_t KRX_MsgLength(const void *body)
{
    if (body == nullptr || ((uintptr_t)body & 3u) != 0) {
        return 0;
    }
    if ((uintptr_t)body <= OS_MSG_HEAD_SIZE) {
        OS_REPORT_ERROR(OS_ERRNO_MSG_LENGTH_NOT_MSG);
        return 0;
    }
    const MsgHead *head = osMsgHeadOf(body);
    switch (head->usMagic) {
        case OS_MSG_MAGIC_ALLOC:
        case OS_MSG_MAGIC_SEND:
        case OS_MSG_MAGIC_IPCIRQ:
        case OS_MSG_MAGIC_INLIST:
            return head->usSize;
        default:
            OS_REPORT_ERROR(OS_ERRNO_MSG_LENGTH_NOT_MSG);
            return 0;
    }
}

uint32_t KRX_MsgQNumGet(uint32_t taskId, uint32_t queue)
{
    // Before the task array exists no id names a task.
    if (g_pstTskCBArray == nullptr || !osTskIdValid(taskId)) {
        return 0xffffffffu;
    }
    TaskCB *tcb = osTskGet(taskId);
    if ((tcb->usStatus & OS_TSK_UNUSED) || queue >= tcb->usQueueNum) {
        return 0xffffffffu;
    }
    return ((TaskQueue *)tcb->pQueueArea)[queue].uwMsgNum;
}

void osTaskMsgDel(TaskCB *tcb)
{
    uint32_t intSave = KRX_IntLock();
    TaskQueue *q = (TaskQueue *)tcb->pQueueArea;
    for (uint32_t i = 0; i < tcb->usQueueNum; i++) {
        while (!osListEmpty(&q[i].stMsgList)) {
            MsgHead *head = MSG_FROM_LINK(q[i].stMsgList.pstNext);
            osListDelete(&head->stLink);
            q[i].uwMsgNum--;
            if (head->ucKind == OS_MSG_KIND_SHORT) {
                osMsgShortPut((MsgShortNode *)(void *)head);
            } else {
                head->usMagic = OS_MSG_MAGIC_ALLOC;
                uint32_t ret = KRX_MsgDelete((uint8_t *)head + OS_MSG_HEAD_SIZE);
                if (ret != 0) {
                    OS_REPORT_ERROR(OS_ERRNO_MSG_TASK_DEL_FAILED);
                }
            }
        }
        q[i].uwMsgNum = 0;
    }
    KRX_IntRestore(intSave);
}

// ---- queues -----------------------------------------------------------------------------------

uint32_t osQueueRegister(uint32_t maxNum)
{
    if (maxNum == 0) {
        return OS_ERRNO_QUEUE_REG_COUNT_ZERO;
    }
    // The count is kept, and published in the kernel record, in 16 bits: a
    // larger one would wrap to its low bits and silently give a few queues
    // (0x10001 would make one). Held at 0xffff, the init asks for 0xffff
    // blocks of 36 bytes, more than the 1 MB system partition holds, and
    // fails as the full count would.
    g_usQueueMaxNum = (uint16_t)(maxNum > 0xffffu ? 0xffffu : maxNum);
    return 0;
}

uint32_t osQueueInit(void)
{
    uint32_t bytes = (uint32_t)g_usQueueMaxNum * (uint32_t)sizeof(QueueCB);
    QueueCB *array = (QueueCB *)KRX_MemAlloc(OS_MSG_MID_QUEUE, OS_MEM_SYS_PT, bytes);
    if (array == nullptr) {
        return OS_ERRNO_QUEUE_INIT_NO_MEMORY;
    }
    memset(array, 0, bytes);
    for (uint32_t i = 0; i < g_usQueueMaxNum; i++) {
        osListInit(&array[i].stWriteList);
        osListInit(&array[i].stReadList);
    }
    g_pstAllQueue = array;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwQueueCB = (uint32_t)(uintptr_t)array;
        g_pstCdaInfoAddr->usQueueNum = g_usQueueMaxNum;
    }
    return 0;
}

// Before the module's init there is no array: every id is a bad one then.
static inline bool osQueueIdValid(uint32_t id)
{
    return g_pstAllQueue != nullptr && id != 0 && id <= g_usQueueMaxNum;
}

// The common entry of the queue operations, checks in this order: the id
// (0x0200270d), the caller's addresses (addrOk false: 0x0200270e), the
// operation's own argument check (argErr, 0 when it passed); then, with
// interrupts masked, a created queue (0x02002709). On success interrupts stay
// masked and *intSave holds the state to restore; on failure nothing is held.
static uint32_t osQueueEnter(uint32_t queueId, bool addrOk, uint32_t argErr, QueueCB **out, uint32_t *intSave)
{
    if (!osQueueIdValid(queueId)) {
        return OS_ERRNO_QUEUE_INVALID;
    }
    if (!addrOk) {
        return OS_ERRNO_QUEUE_READ_PTR_NULL;
    }
    if (argErr != 0) {
        return argErr;
    }
    *intSave = KRX_IntLock();
    QueueCB *q = &g_pstAllQueue[queueId - 1u];
    if (q->usState != OS_QUEUE_STATE_CREATED) {
        KRX_IntRestore(*intSave);
        return OS_ERRNO_QUEUE_NOT_CREATE;
    }
    *out = q;
    return 0;
}

static inline QueueNodeHead *osQueueNode(QueueCB *q, uint32_t idx)
{
    return (QueueNodeHead *)(void *)(q->pucNodes + idx * q->usNodeSize);
}

uint32_t KRX_QueueCreate(uint16_t nodeNum, uint16_t maxLen, uint32_t *queueId)
{
    if (queueId == nullptr) {
        return OS_ERRNO_QUEUE_CREAT_PTR_NULL;
    }
    if (nodeNum == 0 || maxLen == 0) {
        return OS_ERRNO_QUEUE_PARA_ISZERO;
    }
    if (maxLen > OS_QUEUE_SIZE_MAX) {
        return OS_ERRNO_QUEUE_SIZE_TOO_BIG;
    }
    uint32_t intSave = KRX_IntLock();
    QueueCB *q = nullptr;
    uint32_t idx = 0;
    // Before the module's init there is no queue array (a count may already
    // be registered): no unused queue then, rather than a read through null.
    for (; g_pstAllQueue != nullptr && idx < g_usQueueMaxNum; idx++) {
        if (g_pstAllQueue[idx].usState == OS_QUEUE_STATE_UNUSED) {
            q = &g_pstAllQueue[idx];
            break;
        }
    }
    if (q == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_QUEUE_CB_UNAVAILABLE;
    }
    uint32_t nodeSize = (((uint32_t)maxLen + 1u) & ~1u) + 4u;
    uint8_t *nodes = (uint8_t *)KRX_MemAlloc(OS_MSG_MID_QUEUE, OS_MEM_SYS_PT, nodeSize * nodeNum);
    if (nodes == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_QUEUE_CREATE_NO_MEMORY;
    }
    q->pucNodes = nodes;
    q->usState = OS_QUEUE_STATE_CREATED;
    q->usCapacity = nodeNum;
    q->usNodeSize = (uint16_t)nodeSize;
    q->usReadIdx = 0;
    q->usWriteIdx = 0;
    q->usPeak = 0;
    q->usFreeNum = nodeNum;
    q->usFilledNum = 0;
    osListInit(&q->stWriteList);
    osListInit(&q->stReadList);
    for (uint32_t i = 0; i < nodeNum; i++) {
        QueueNodeHead *n = osQueueNode(q, i);
        n->usSender = OS_QUEUE_NODE_EMPTY;
        n->usLength = 0;
    }
    KRX_IntRestore(intSave);
    *queueId = idx + 1u;
    return 0;
}

uint32_t KRX_QueueDelete(uint32_t queueId)
{
    QueueCB *q;
    uint32_t intSave;
    uint32_t ret = osQueueEnter(queueId, true, 0, &q, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (!osListEmpty(&q->stWriteList) || !osListEmpty(&q->stReadList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_QUEUE_IN_TSKUSE;
    }
    if ((uint32_t)q->usFreeNum + q->usFilledNum != q->usCapacity) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_QUEUE_IN_USE;
    }
    uint8_t *nodes = q->pucNodes;
    q->pucNodes = nullptr;
    q->usState = OS_QUEUE_STATE_UNUSED;
    KRX_IntRestore(intSave);
    return KRX_MemFree(OS_MSG_MID_QUEUE, nodes);
}

// Waits on one of the queue's wait lists (IRQ masked on entry and return).
// Returns 0 when woken by the other side, which then reserved a node or a
// record for the caller; a queue error otherwise.
static uint32_t osQueuePend(KrxListNode *waitList, uint32_t timeout)
{
    if (timeout == OS_MSG_NO_WAIT) {
        return OS_ERRNO_QUEUE_ISFULL_OR_EMPTY;
    }
    if (!osIsTaskContext() || osTskRunning() == nullptr) {
        return OS_ERRNO_QUEUE_IN_INTERRUPT;
    }
    if (g_usTaskLock != 0) {
        return OS_ERRNO_QUEUE_PEND_IN_LOCK;
    }
    TaskCB *self = g_pRunningTask;
    if (osTskWait(OS_TSK_QUEUE_PEND, waitList, timeout) == OS_TSK_WAIT_TIMEOUT) {
        return OS_ERRNO_QUEUE_TIMEOUT;
    }
    // The caller uses the reserved node or record before anything else runs.
    self->usStatus &= (uint16_t)~OS_TSK_QUEUE_BUSY;
    return 0;
}

// Wakes the oldest task of a wait list (IRQ masked); false when none waits.
// Until the woken task has run, the node or record kept for it exists only in
// its pending operation, so the task may not be deleted meanwhile.
static bool osQueueWakeOne(KrxListNode *waitList)
{
    if (osListEmpty(waitList)) {
        return false;
    }
    TaskCB *tcb = TSK_FROM_WAIT(waitList->pstNext);
    osTskWake(tcb, OS_TSK_QUEUE_PEND);
    tcb->usStatus |= OS_TSK_QUEUE_BUSY;
    osTskSchedule();
    return true;
}

uint32_t KRX_QueueWrite(uint32_t queueId, const void *buf, uint32_t len, uint32_t timeout, uint32_t prio)
{
    uint32_t argErr = (len == 0) ? OS_ERRNO_QUEUE_LEN_ZERO
                      : (prio > OS_QUEUE_PRIO_URGENT) ? OS_ERRNO_QUEUE_PRIO_INVALID : 0u;
    QueueCB *q;
    uint32_t intSave;
    uint32_t ret = osQueueEnter(queueId, buf != nullptr, argErr, &q, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (len > (uint32_t)q->usNodeSize - 4u) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_QUEUE_WRITE_TOO_LONG;
    }
    if (q->usFreeNum == 0) {
        ret = osQueuePend(&q->stWriteList, timeout);
        if (ret != 0) {
            KRX_IntRestore(intSave);
            return ret;
        }
        if (q->usState != OS_QUEUE_STATE_CREATED) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_QUEUE_NOT_CREATE;
        }
    } else {
        q->usFreeNum--;
    }
    uint32_t idx;
    if (prio == OS_QUEUE_PRIO_URGENT) {
        q->usReadIdx = (uint16_t)(q->usReadIdx == 0 ? q->usCapacity - 1u : q->usReadIdx - 1u);
        idx = q->usReadIdx;
    } else {
        idx = q->usWriteIdx;
        q->usWriteIdx = (uint16_t)((q->usWriteIdx + 1u) % q->usCapacity);
    }
    QueueNodeHead *node = osQueueNode(q, idx);
    node->usSender = (uint16_t)osMsgCurThreadID();
    node->usLength = (uint16_t)len;
    memcpy(node + 1, buf, len);
    uint32_t held = (uint32_t)q->usCapacity - q->usFreeNum;
    if (held > q->usPeak) {
        q->usPeak = (uint16_t)held;
    }
    if (!osQueueWakeOne(&q->stReadList)) {
        q->usFilledNum++;
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_QueueRead(uint32_t queueId, void *buf, uint32_t *len, uint32_t timeout)
{
    bool addrOk = buf != nullptr && len != nullptr;
    uint32_t argErr = (addrOk && *len == 0) ? OS_ERRNO_QUEUE_LEN_ZERO : 0u;
    QueueCB *q;
    uint32_t intSave;
    uint32_t ret = osQueueEnter(queueId, addrOk, argErr, &q, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (q->usFilledNum == 0) {
        ret = osQueuePend(&q->stReadList, timeout);
        if (ret != 0) {
            KRX_IntRestore(intSave);
            return ret;
        }
    } else {
        q->usFilledNum--;
    }
    QueueNodeHead *node = osQueueNode(q, q->usReadIdx);
    uint32_t n = node->usLength;
    if (n > *len) {
        n = *len;
    }
    memcpy(buf, node + 1, n);
    *len = n;
    node->usSender = OS_QUEUE_NODE_EMPTY;
    node->usLength = 0;
    q->usReadIdx = (uint16_t)((q->usReadIdx + 1u) % q->usCapacity);
    if (!osQueueWakeOne(&q->stWriteList)) {
        q->usFreeNum++;
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_QueueNodeNumGet(uint32_t queueId, uint32_t senderId, uint32_t *count)
{
    QueueCB *q;
    uint32_t intSave;
    uint32_t ret = osQueueEnter(queueId, count != nullptr, 0, &q, &intSave);
    if (ret != 0) {
        return ret;
    }
    uint32_t n = 0;
    if (senderId != OS_QUEUE_NODE_EMPTY) {
        for (uint32_t i = 0; i < q->usCapacity; i++) {
            uint16_t s = osQueueNode(q, i)->usSender;
            if (s != OS_QUEUE_NODE_EMPTY && (senderId == OS_QUEUE_SENDER_ANY || s == (uint16_t)senderId)) {
                n++;
            }
        }
    }
    KRX_IntRestore(intSave);
    *count = n;
    return 0;
}

uint32_t KRX_QueueUsedPeak(uint32_t queueId, uint32_t *peak)
{
    QueueCB *q;
    uint32_t intSave;
    uint32_t ret = osQueueEnter(queueId, peak != nullptr, 0, &q, &intSave);
    if (ret != 0) {
        return ret;
    }
    *peak = q->usPeak;
    KRX_IntRestore(intSave);
    return 0;
}
