// OS adapter layer: a portable operating-system interface over the RTOS.
//
// Functions take milliseconds instead of ticks and report errno-style numbers
// instead of kernel error codes. Queue names, task run times and timer
// records live in tables that TALMOR_AdapterInit allocates; it needs the
// queue module and a software-timer group. The text, memory and time helpers
// work at any time.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Results.
#define YAD_OK               0u
// 0x16 is 22 and 0x0c is 12, the usual errno numbers for an invalid argument and for lack of
// memory.
#define YAD_EINVAL           0x16u
#define YAD_ENOMEM           0x0cu
// All ones is -1 when read as a signed word, but the functions here that report a status return
// uint32_t. Compare with the constant itself: a test for a value below zero would not catch it.
#define YAD_ERROR            0xffffffffu
#define YAD_ENOT_CONFIGURED  0x80u
#define YAD_EV_TIMEOUT       0x40u
#define YAD_EV_NOT_THERE     0x41u
#define YAD_QUE_EMPTY        0x30u
#define YAD_QUE_READ_TIMEOUT 0x31u
#define YAD_QUE_FULL         0x32u
#define YAD_QUE_WRITE_TIMEOUT 0x33u
#define YAD_QUE_NOT_CREATED  0x34u
#define YAD_PRINTF_NULL_FMT  0x50u

// Flag bits.
#define YAD_EV_ANY           (1u << 26)
// The event flags occupy separate bits (26, 27, 30 and 31), so a match mode and a wait mode can be
// ORed into the one flags argument of TALMOR_Ev_Read.
#define YAD_EV_ALL           (1u << 27)
#define YAD_EV_WAIT          (1u << 30)
#define YAD_EV_NOWAIT        (1u << 31)
// The queue flags are a set of their own. This one shares bit 31 with YAD_EV_NOWAIT, while
// YAD_QUE_URGENT uses bit 28, which no event flag has, so the two sets must not be mixed.
#define YAD_QUE_NOWAIT       (1u << 31)
#define YAD_QUE_URGENT       (1u << 28)
#define YAD_SM_PRIOR         (1u << 1)
#define YAD_TIMER_LOOP       (1u << 0)
#define YAD_TIMER_EVENT      0x8000u

// Sixteen bytes are four 32-bit words, the same size as the leading part of YadTimerRec that a
// timer posts. Changing one without the other breaks timer messages.
#define YAD_QUE_MSG_SIZE     16u
#define YAD_QUE_DEFAULT_DEPTH 64u
#define YAD_TASK_NAME_MAX    15u
#define YAD_TASK_DEFAULT_STACK 4096u
// The line size exceeds the text size by 24 bytes (536 - 512), which leaves room around the text.
// Keep that margin when changing either number.
#define YAD_PRINTF_LINE      536u
#define YAD_PRINTF_TEXT      512u

// Timer state codes of YadTimerInfo.
#define YAD_TIMER_FREE       0x55u
// None of the four state codes is zero, so a YadTimerInfo that was merely cleared does not show a
// valid state.
#define YAD_TIMER_CREATED    0x5au
#define YAD_TIMER_RUNNING    0xa5u
#define YAD_TIMER_EXPIRING   0xaau

// Date {day bits 0-7, month 1-12 bits 8-15, year bits 16-31} and time
// {second bits 0-7, minute bits 8-15, hour bits 16-31}.
struct YadDate {
    // Read as a little-endian word, 15 March 2024 is 0x07e8030f: year 0x07e8, month 0x03, day
    // 0x0f. With the year in the top bits, a later date gives a larger word.
    uint8_t ucDay;
    uint8_t ucMonth;
    uint16_t usYear;
};
struct YadTime {
    // The same scheme puts 13:45:30 at 0x000d2d1e: hour 0x000d, minute 0x2d, second 0x1e. Later
    // times of one day compare as larger words.
    uint8_t ucSecond;
    uint8_t ucMinute;
    uint16_t usHour;
};
// The date comes first in memory, so a little-endian 64-bit read would put the time in the upper
// half. Compare the date word first and the time word only when the dates are equal.
struct YadDateTime {
    YadDate stDate;
    YadTime stTime;
};
// The bit layouts above hold only without padding, so the build stops if a changed field alters
// one of these sizes.
static_assert(sizeof(YadDate) == 4 && sizeof(YadTime) == 4 && sizeof(YadDateTime) == 8, "date and time sizes");

// The argument is a single 32-bit word. A pointer fits into it on this target, because the size
// check on YadTimerRec holds only with 4-byte pointers.
typedef void (*YadTimerFunc)(uint32_t arg);
typedef void (*YadTaskEntryFunc)(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

// Per timer; its first four words are the 16-byte message a timer posts.
struct YadTimerRec {
    // This word up to uwArg form the posted message, so their order is a format that the receiver
    // of the queue depends on. Add new fields after them.
    uint32_t uwZero;
    uint32_t uwTimerID;
    YadTimerFunc pfnHandler;
    uint32_t uwArg;
    // From here on the fields lie beyond the first 16 bytes and do not travel with the message.
    uint32_t uwOwner;
    uint32_t uwQueueID;
    uint32_t uwIntervalMs;
};
// Seven 4-byte fields make 28 bytes. A target with 8-byte function pointers would fail here.
static_assert(sizeof(YadTimerRec) == 28, "adapter timer record size");

struct YadTimerInfo {
    uint32_t uwOwner;
    uint32_t uwQueueID;
    uint32_t uwLoop;         // 1 periodic, 0 one-shot
    uint32_t uwState;        // 0x55 free, 0x5a created, 0xa5 running, 0xaa expiring
    uint32_t uwIntervalMs;
    YadTimerFunc pfnHandler;
    uint32_t uwArg;
};

struct YadTaskRunInfo {
    uint64_t ullStartTick;   // tick at which the task last started running, 0 while it does not run
};

extern YadTaskRunInfo *g_pstTaskHead;
// Each element is a row of four chars, so indexing moves in steps of 4 bytes. A name that fills
// all four leaves no room for a terminator.
extern char (*g_pstQueInfo)[4];
extern YadTimerRec *g_pstTimer;

// ---- start-up -----------------------------------------------------------------------------
uint32_t osYadAdapterRegister(void);
uint32_t TALMOR_AdapterInit(void);
void yadTaskRunTimeCal(uint32_t oldId, uint32_t newId);

// ---- events, semaphores, interrupt lock -------------------------------------------------------
uint32_t TALMOR_Ev_Read(uint32_t mask, uint32_t *received, uint32_t flags, uint32_t timeoutMs);
uint32_t TALMOR_Ev_Write(uint32_t taskId, uint32_t bits);
uint32_t TALMOR_SmMCreate(const char *name, uint32_t flags, uint32_t *id);
uint32_t TALMOR_SmB_Create(const char *name, uint32_t initState, uint32_t order, uint32_t *id);
uint32_t TALMOR_SmCCreate(const char *name, uint32_t count, uint32_t flags, uint32_t *id);
uint32_t TALMOR_SmDelete(uint32_t id);
uint32_t TALMOR_SmP(uint32_t id, uint32_t timeoutMs);
uint32_t TALMOR_Sm_AsyP(uint32_t id);
uint32_t TALMOR_SmV(uint32_t id);
uint32_t TALMOR_SplImp(uint32_t *saved);

// ---- tasks ---------------------------------------------------------------------------------
uint32_t TALMOR_T_Create(const char *name, uint32_t priority, uint32_t unused, uint32_t stackSize,
                         const uint32_t *args, YadTaskEntryFunc entry, uint32_t *id);
// The arguments are ordered differently from TALMOR_T_Create: the id comes second, and entry
// stands before the priority and stack size. Both numbers are plain uint32_t, so swapping them
// compiles without complaint.
uint32_t TALMOR_CreateTask(const char *name, uint32_t *id, YadTaskEntryFunc entry, uint32_t priority,
                           uint32_t stackSize, const uint32_t *args);
uint32_t TALMOR_T_Delete(uint32_t id);
uint32_t TALMOR_DeleteTask(uint32_t id);
uint32_t TALMOR_T_Suspend(uint32_t id);
uint32_t TALMOR_TaskLock(void);
uint32_t TALMOR_TaskUnlock(void);
uint32_t TALMOR_T_FreeCPU(void);
uint32_t TALMOR_T_Delay(uint32_t ms);
uint32_t TALMOR_T_RunDelay(uint32_t runMs, uint32_t delayMs);
uint32_t TALMOR_T_GetSelfID(uint32_t *id);
char *TALMOR_GetTaskName(uint32_t id);
// No buffer length is passed, so the caller must supply enough room for the longest name and its
// terminator.
uint32_t TALMOR_T_GetName(uint32_t id, char *buf);
uint32_t TALMOR_TaskIdValidate(uint32_t id);

// ---- memory ---------------------------------------------------------------------------------
void *TALMOR_Malloc(uint32_t unused, uint32_t size);
// The size is the last argument here, in TALMOR_Malloc and in TALMOR_MemReAlloc, after one or two
// placeholder words. The compiler does not notice a size put into a placeholder.
void *TALMOR_Mem_Calloc(uint32_t unused1, uint32_t unused2, uint32_t size);
void *TALMOR_MemReAlloc(uint32_t unused1, uint32_t unused2, void *old, uint32_t size);
uint32_t TALMOR_Free(void *block);
uint32_t TALMOR_Mem_IncRef(void *block);
uint32_t TALMOR_Mem_GetRef(void *block, uint32_t *count);

// ---- queues -----------------------------------------------------------------------------------
uint32_t TALMOR_Que_Create(const char *name, uint32_t depth, uint32_t unused, uint32_t *id);
uint32_t TALMOR_Que_Delete(uint32_t id);
uint32_t TALMOR_QueueDelete(uint32_t id);
// There is no length argument, because queue messages have the fixed size YAD_QUE_MSG_SIZE. The
// buffers given to write and read must therefore cover the full 16 bytes.
uint32_t TALMOR_Que_Write(uint32_t id, const void *msg, uint32_t flags, uint32_t timeoutMs);
uint32_t TALMOR_Que_Read(uint32_t id, void *msg, uint32_t flags, uint32_t timeoutMs);
uint32_t TALMOR_Que_GetMsgNum(uint32_t id, uint32_t *num);
uint32_t TALMOR_Que_GetMaxNum(uint32_t id, uint32_t *num);
uint32_t TALMOR_Que_GetName(uint32_t id, char *name);

// ---- timers -------------------------------------------------------------------------------------
uint32_t TALMOR_Timer_Create(uint32_t owner, uint32_t queueId, uint32_t intervalMs, YadTimerFunc handler,
                             uint32_t arg, uint32_t *timerId, uint32_t flags);
uint32_t TALMOR_Timer_Delete(uint32_t timerId);
uint32_t TALMOR_Timer_Pause(uint32_t timerId);
uint32_t TALMOR_Timer_Resume(uint32_t timerId);
uint32_t TALMOR_Timer_Resize(uint32_t timerId, uint32_t intervalMs);
uint32_t TALMOR_Timer_IsStoped(uint32_t timerId);
uint32_t TALMOR_Timer_IsValid(uint32_t timerId);
uint32_t TALMOR_Timer_GetInfo(uint32_t timerId, YadTimerInfo *info);
void yadTimerHandler(uint16_t index, uint32_t handler, uint32_t arg, uint32_t queueId, uint32_t unused);

// ---- time and date -----------------------------------------------------------------------------
// The system has no real-time clock: the layer's calendar time counts the
// seconds since boot from 1970-01-01 00:00:00 (UTC, no time zones).
uint32_t TALMOR_Tm_BootInSec(uint32_t *sec, uint32_t *usec);
uint32_t TALMOR_Tm_Now(uint32_t *high, uint32_t *low);
uint32_t TALMOR_TmNow(uint32_t *high, uint32_t *low);
uint32_t TALMOR_TickGet(uint32_t *high, uint32_t *low);
// The low word comes first here, while TALMOR_TickGet takes the high word first. Both are uint32_t
// pointers, so a mix-up compiles silently.
uint32_t TALMOR_GetCpuTick(uint32_t *low, uint32_t *high);
uint32_t TALMOR_GetCpuTickBase(uint32_t *base);
uint32_t TALMOR_TmSecToTick(uint32_t sec);
uint32_t TALMOR_Tm_Since1970(uint32_t *high, uint32_t *low);
uint32_t TALMOR_Tm_NowInSec(uint32_t *sec);
uint32_t TALMOR_Tm_Get(YadDate *date, YadTime *time, uint32_t *ms);
uint32_t TALMOR_SYS_GetCurrentTime(uint32_t *date, uint32_t *time, uint32_t *ms);
// An unsigned 32-bit count of seconds from 1970 ends at 2106-02-07 06:28:15, while the year field
// reaches 65535, so some dates that YadDate can hold have no value here. One day after the start,
// 1970-01-02 00:00:00, is 86400.
uint32_t yadDateTimeToSec(const YadDate *date, const YadTime *time, uint32_t *sec);
uint32_t yadSecToDateTime(uint32_t sec, YadDate *date, YadTime *time);
uint32_t TALMOR_DateTime_Cmp(const YadDateTime *a, const YadDateTime *b);
uint32_t TALMOR_DateTime_DeltaSec(const YadDateTime *a, const YadDateTime *b, uint32_t *sec);

// ---- text helpers -------------------------------------------------------------------------------
uint32_t TALMOR_Mem_Cmp(const void *a, const void *b, uint32_t len, int32_t *result);
uint32_t TALMOR_Mem_Set(void *dst, uint8_t c, uint32_t len);
uint32_t TALMOR_MemSet(void *dst, uint8_t c, uint32_t len);
uint32_t TALMOR_Mem_Zero(void *dst, uint32_t len);
uint32_t TALMOR_Mem_Copy(void *dst, const void *src, uint32_t len);
void *TALMOR_MemCpy(void *dst, const void *src, uint32_t len);
void *TALMOR_MemChr(const void *mem, uint8_t c, uint32_t len);
int32_t TALMOR_StrNCmp(const char *a, const char *b, uint32_t n);
int32_t TALMOR_strncmp(const char *a, const char *b, uint32_t n);
int32_t TALMOR_strcmp(const char *a, const char *b);
int32_t TALMOR_StrCmp(const char *a, const char *b);
int32_t TALMOR_StrICmp(const char *a, const char *b);
int32_t TALMOR_stricmp(const char *a, const char *b);
int32_t TALMOR_strnicmp(const char *a, const char *b, uint32_t n);
char *TALMOR_strcpy(char *dst, const char *src);
char *TALMOR_StrCpy(char *dst, const char *src);
char *TALMOR_strncpy(char *dst, const char *src, uint32_t n);
char *TALMOR_strcat(char *dst, const char *src);
char *TALMOR_StrNCat(char *dst, const char *src, uint32_t n);
uint32_t TALMOR_strlen(const char *s);
uint32_t TALMOR_StrLen(const char *s);
char *TALMOR_strchr(const char *s, int c);
char *TALMOR_StrRChr(const char *s, int c);
char *TALMOR_StrStr(const char *haystack, const char *needle);
char *TALMOR_strsep(char **str, const char *delims);
int TALMOR_toupper(int c);
int TALMOR_tolower(int c);
char *TALMOR_uppercase(char *s);
char *TALMOR_lowercase(char *s);
uint32_t TALMOR_atoul(const char *s, uint32_t *value);
uint32_t TALMOR_atol(const char *s, int32_t *value);
uint32_t TALMOR_StrToUint32(const char *s, uint32_t *value);
uint32_t TALMOR_StrToIpAddr(const char *s, uint32_t *addr);
char *TALMOR_IpAddrToStr(uint32_t addr, char *buf);
int32_t TALMOR_sscanf(const char *str, const char *fmt, ...);

// ---- printing ---------------------------------------------------------------------------------
int32_t TALMOR_vsprintf(char *buf, const char *fmt, va_list ap);
int32_t TALMOR_sprintf(char *buf, const char *fmt, ...);
int32_t TALMOR_nvsprintf(char *buf, uint32_t size, const char *fmt, va_list ap);
int32_t TALMOR_nsprintf(char *buf, uint32_t size, const char *fmt, ...);
uint32_t TALMOR_printf(const char *fmt, ...);
uint32_t TALMOR_perror(const char *s);
