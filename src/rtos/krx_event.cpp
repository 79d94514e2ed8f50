// Task events and the thread-name registry.
#include "rtos/krx_event.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"

// Stays null until osHuntInit has allocated the table; osHuntEntry relies on that to refuse ids
// earlier. It points just behind the HuntHeader, inside the same allocation.
HuntThreadInfo *g_pstLocalThreadInfo;
uint8_t g_ucPtNum;
bool m_bHuntByMature;

static HuntHeader *s_pstHuntHeader;
static uint32_t s_uwHuntNum;            // entries in the table

static_assert(OS_EVENT_WAIT_FOREVER == OS_TSK_WAIT_FOREVER, "event reads wait with the kernel's time-out");

// ---- events ---------------------------------------------------------------------------

static inline bool osEventSatisfied(const TaskCB *tcb)
{
    // With mask 0x6 and received bits 0x2, got is 0x2: enough for an any-read, not for an
    // all-read, which needs 0x6.
    uint32_t got = tcb->uwEventRecv & tcb->uwEventMask;
    return (tcb->usStatus & OS_TSK_EVENT_ALL) ? (got == tcb->uwEventMask) : (got != 0);
}

uint32_t KRX_EventRead(uint32_t mask, uint32_t mode, uint32_t timeout, uint32_t *events)
{
    if (mask == 0) {
        return OS_ERRNO_EVENT_EVENTMASK_INVALID;
    }
    // Four sums pass, such as 0x10001 (any, wait); 0x11 names no wait mode and is refused. A
    // waiting read with a zero time-out is refused too.
    if ((mode != (OS_EVENT_ANY | OS_EVENT_WAIT) && mode != (OS_EVENT_ALL | OS_EVENT_WAIT) &&
         mode != (OS_EVENT_ANY | OS_EVENT_NOWAIT) && mode != (OS_EVENT_ALL | OS_EVENT_NOWAIT)) ||
        ((mode & OS_EVENT_WAIT) && timeout == 0)) {
        return OS_ERRNO_EVENT_FLAGS_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    // Before the first task runs the caller is start-up code (system context):
    // the running block is then the spare, which no task owns.
    TaskCB *self = osTskRunning();
    if (!osIsTaskContext() || self == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_EVENT_READ_NOT_IN_TASK;
    }
    // Mask and mode are kept in the task block because KRX_EventWrite evaluates the same condition
    // from the writer's context.
    self->uwEventMask = mask;
    if (mode & OS_EVENT_ALL) {
        self->usStatus |= OS_TSK_EVENT_ALL;
    } else {
        self->usStatus &= (uint16_t)~OS_TSK_EVENT_ALL;
    }
    if (!osEventSatisfied(self)) {
        if (mode & OS_EVENT_NOWAIT) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_EVENT_READ_FAILED;
        }
        // Tested only after the events were found missing, so a read that needs no wait succeeds
        // even under the task lock.
        if (g_usTaskLock != 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_EVENT_READ_IN_LOCK;
        }
        // Interrupts are still locked here, so no write can slip in between the failed test and
        // this call.
        if (osTskWait(OS_TSK_EVENT_PEND, nullptr, timeout) == OS_TSK_WAIT_TIMEOUT) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_EVENT_READ_TIMEOUT;
        }
    }
    // Only bits inside the mask are reported and consumed: received 0x7 with mask 0x3 returns 0x3
    // and leaves 0x4 for a later read. With a null pointer the bits are still consumed.
    if (events != nullptr) {
        *events = self->uwEventRecv & mask;
    }
    self->uwEventRecv &= ~mask;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_EventWrite(uint32_t taskId, uint32_t events)
{
    if (!osTskIdValid(taskId)) {
        return OS_ERRNO_EVENT_TASKID_INVALID;
    }
    if (events == 0) {
        return OS_ERRNO_EVENT_WRITE_INVALID;
    }
    TaskCB *tcb = osTskGet(taskId);
    uint32_t intSave = KRX_IntLock();
    // Checked under the lock, so the slot's state cannot change between this test and the update.
    if (tcb->usStatus & OS_TSK_UNUSED) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_EVENT_TSK_NOT_CREATED;
    }
    // Bits accumulate by OR, so the same event written twice before a read is seen once.
    tcb->uwEventRecv |= events;
    if ((tcb->usStatus & OS_TSK_EVENT_PEND) && osEventSatisfied(tcb)) {
        osTskWake(tcb, OS_TSK_EVENT_PEND);
        osTskSchedule();
    }
    KRX_IntRestore(intSave);
    return 0;
}

// ---- thread-name registry ---------------------------------------------------------------

uint32_t osHuntRegister(const HuntModConfig *cfg)
{
    g_ucPtNum = (uint8_t)cfg->uwPtNo;
    return 0;
}

uint32_t osHuntInit(void)
{
    uint32_t threads = g_uwThreadNum;
    // The 20 extra bytes are the 4-byte header plus 16 bytes of fill behind the last entry; 10
    // threads take 4 + 200 + 16 = 220.
    uint32_t bytes = threads * (uint32_t)sizeof(HuntThreadInfo) + 20u;
    uint8_t *mem = (uint8_t *)KRX_MemAllocAlign(OS_MID_HUNT, g_ucPtNum, bytes, 2);
    if (mem == nullptr) {
        return OS_ERRNO_HUNT_NO_MEMORY;
    }
    s_pstHuntHeader = (HuntHeader *)mem;
    g_pstLocalThreadInfo = (HuntThreadInfo *)(mem + sizeof(HuntHeader));
    s_uwHuntNum = threads;
    for (uint32_t i = 0; i < threads; i++) {
        // The low byte is the table index and the core number sits above it: index 5 on core 1
        // gives 0x105.
        g_pstLocalThreadInfo[i].uwThreadID = i | ((uint32_t)g_ucLocalCoreID << 8);
        // A name of 0xff bytes marks a free entry. Unlike zero fill, it does not compare equal to
        // the empty name.
        memset(g_pstLocalThreadInfo[i].acName, 0xff, OS_HUNT_NAME_LEN);
    }
    memset(&g_pstLocalThreadInfo[threads], 0xff, OS_HUNT_NAME_LEN);
    s_pstHuntHeader->ucSwiNum = (uint8_t)g_usSwiMaxNum;
    s_pstHuntHeader->ucTskNum = (uint8_t)g_uwTskMaxNum;
    s_pstHuntHeader->ucThreadNum = (uint8_t)threads;
    s_pstHuntHeader->ucOne = 1;
    // The exception dump finds the name table through this field of the kernel record.
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwThreadNames = (uint32_t)(uintptr_t)g_pstLocalThreadInfo;
    }
    // Installed last, once the table is filled, so that a call through these pointers finds valid
    // entries.
    g_pfnTskNameAdd = osThreadNameAdd;
    g_pfnTskNameDel = osThreadNameDel;
    g_pfnTskNameGet = osThreadNameGet;
    g_pfnSwiNameAdd = osThreadNameAdd;
    g_pfnSwiNameDel = osThreadNameDel;
    return 0;
}

uint32_t osHuntUnInit(void)
{
    m_bHuntByMature = false;
    return 0;
}

void KRX_HuntMature(void)
{
    m_bHuntByMature = true;
}

// The entry of an id; none before init or past the table, which would be
// read or written outside it.
static inline HuntThreadInfo *osHuntEntry(uint32_t id)
{
    // Drops the core bits, so 0x105 selects entry 5.
    uint32_t idx = id & 0xffu;
    return (g_pstLocalThreadInfo != nullptr && idx < s_uwHuntNum) ? &g_pstLocalThreadInfo[idx] : nullptr;
}

// Compares the 15 characters that an entry can hold, so names differing only after that count as
// repeated. The entry's own name is compared as well: adding the same name to the same id again is
// refused. The caller holds the interrupt lock, so check and store are one step.
uint32_t osThreadNameCheck(uint32_t, const char *name)
{
    for (uint32_t i = 0; i < s_uwHuntNum; i++) {
        if (strncmp(g_pstLocalThreadInfo[i].acName, name, OS_HUNT_NAME_LEN - 1) == 0) {
            return OS_ERRNO_HUNT_NAME_REPEATED;
        }
    }
    return 0;
}

uint32_t osThreadNameAdd(uint32_t id, const char *name)
{
    HuntThreadInfo *entry = osHuntEntry(id);
    // No table, an index past it or no name: there is nothing to store into
    // or to copy from. The empty name is stored like any other.
    if (entry == nullptr || name == nullptr) {
        return OS_ERRNO_HUNT_ILLEGAL_INPUT;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = osThreadNameCheck(id, name);
    if (ret == 0) {
        // Clearing all 16 bytes and copying at most 15 keeps the stored name terminated.
        memset(entry->acName, 0, OS_HUNT_NAME_LEN);
        strncpy(entry->acName, name, OS_HUNT_NAME_LEN - 1);
        entry->uwThreadID = id;
    }
    KRX_IntRestore(intSave);
    return ret;
}

void osThreadNameDel(uint32_t id)
{
    HuntThreadInfo *entry = osHuntEntry(id);
    if (entry == nullptr) {
        return;
    }
    uint32_t intSave = KRX_IntLock();
    // Back to the free pattern, which lets the name be registered again.
    memset(entry->acName, 0xff, OS_HUNT_NAME_LEN);
    KRX_IntRestore(intSave);
}

// Hands out a pointer into the table, not a copy, so the text changes under the caller when the
// entry is renamed or freed.
uint32_t osThreadNameGet(uint32_t id, char **name)
{
    HuntThreadInfo *entry = osHuntEntry(id);
    if (entry == nullptr || name == nullptr) {
        return OS_ERRNO_HUNT_ILLEGAL_INPUT;
    }
    *name = entry->acName;
    return 0;
}

uint32_t KRX_HuntByName(uint32_t core, const char *name, uint32_t *id)
{
    if (name == nullptr || name[0] == '\0' || core >= g_ucMaxCoreNum || id == nullptr) {
        return OS_ERRNO_HUNT_ILLEGAL_INPUT;
    }
    uint32_t intSave = KRX_IntLock();
    for (uint32_t i = 0; i < s_uwHuntNum; i++) {
        // The comparison includes the terminator in byte 15, so the lookup takes the name as
        // stored, at most 15 characters.
        if (strncmp(g_pstLocalThreadInfo[i].acName, name, OS_HUNT_NAME_LEN) == 0) {
            *id = g_pstLocalThreadInfo[i].uwThreadID;
            KRX_IntRestore(intSave);
            return 0;
        }
    }
    KRX_IntRestore(intSave);
    return OS_ERRNO_HUNT_NAME_NOT_FOUND;
}
