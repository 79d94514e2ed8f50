// Task events and the thread-name registry ("Hunt").
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

// Read modes: exactly one of any/all with wait/no wait.
#define OS_EVENT_ANY        0x1u
// The flags share no bits, so a mode is a plain OR: 0x10010 reads all events and waits.
#define OS_EVENT_ALL        0x10u
#define OS_EVENT_WAIT       0x10000u
#define OS_EVENT_NOWAIT     0x100000u
// Must equal the task module's endless time-out, since KRX_EventRead passes it on unchanged.
#define OS_EVENT_WAIT_FOREVER 0xffffffffu

// Severity 2 (error), module byte 0x26, then the error number.
#define OS_ERRNO_EVENT_READ_FAILED        0x02002600u
#define OS_ERRNO_EVENT_READ_TIMEOUT       0x02002601u
#define OS_ERRNO_EVENT_TASKID_INVALID     0x02002602u
#define OS_ERRNO_EVENT_TSK_NOT_CREATED    0x02002603u
#define OS_ERRNO_EVENT_EVENTMASK_INVALID  0x02002604u
#define OS_ERRNO_EVENT_READ_NOT_IN_TASK   0x02002605u
#define OS_ERRNO_EVENT_FLAGS_INVALID      0x02002606u
#define OS_ERRNO_EVENT_READ_IN_LOCK       0x02002607u
#define OS_ERRNO_EVENT_WRITE_INVALID      0x02002608u

#define OS_ERRNO_HUNT_NO_MEMORY           0x02001f00u
#define OS_ERRNO_HUNT_NAME_REPEATED       0x02001f01u
#define OS_ERRNO_HUNT_NAME_NOT_FOUND      0x02001f02u
#define OS_ERRNO_HUNT_ILLEGAL_INPUT       0x02001f03u

// 15 characters and a terminator.
#define OS_HUNT_NAME_LEN 16u

struct HuntThreadInfo {
    uint32_t uwThreadID;
    char acName[OS_HUNT_NAME_LEN];
};
// The exception dump copies the name table at a fixed 20 bytes per entry, so the size must not
// change.
static_assert(sizeof(HuntThreadInfo) == 20, "thread-name entry size");

// Sits directly in front of the entries; its 4 bytes are part of the constant 20 in osHuntInit's
// allocation. Counts are cut to 8 bits.
struct HuntHeader {
    uint8_t ucSwiNum;
    uint8_t ucTskNum;
    uint8_t ucThreadNum;
    uint8_t ucOne;
};

extern HuntThreadInfo *g_pstLocalThreadInfo;
extern uint8_t g_ucPtNum;
extern bool m_bHuntByMature;

uint32_t KRX_EventRead(uint32_t mask, uint32_t mode, uint32_t timeout, uint32_t *events);
uint32_t KRX_EventWrite(uint32_t taskId, uint32_t events);

uint32_t osHuntRegister(const HuntModConfig *cfg);
// Call after osHuntRegister, which supplies the partition number for the allocation.
uint32_t osHuntInit(void);
uint32_t osHuntUnInit(void);
void KRX_HuntMature(void);
uint32_t KRX_HuntByName(uint32_t core, const char *name, uint32_t *id);
uint32_t osThreadNameAdd(uint32_t id, const char *name);
void osThreadNameDel(uint32_t id);
uint32_t osThreadNameGet(uint32_t id, char **name);
uint32_t osThreadNameCheck(uint32_t id, const char *name);
