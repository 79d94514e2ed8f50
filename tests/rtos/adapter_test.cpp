// The OS adapter layer: errno-style results over the RTOS's tasks, queues,
// timers, events, semaphores and memory, and its stateless helpers.
#include <cstring>
#include <functional>

#include "rtos/krx_adapter.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_msg.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swtmr.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

namespace {

class Adapter : public BootedFirmware {
protected:
    // The order matters: the first init has to be refused while neither the queue module nor a
    // timer group exists, and the last one succeeds once both do. A fatal failure here makes the
    // test framework skip the test body, so the tests can rely on a working adapter.
    void SetUp() override
    {
        BootedFirmware::SetUp();
        ASSERT_EQ(YAD_ENOT_CONFIGURED, TALMOR_AdapterInit()) << "no queue module, no timer group yet";
        ASSERT_EQ(0u, osQueueRegister(4));
        ASSERT_EQ(0u, osQueueInit());
        SwTmrGroupParam g = {OS_SWTMR_CLK_TICK, 0, 8};
        uint32_t group;
        ASSERT_EQ(0u, KRX_SwTimerGroupCreate(&g, &group));
        ASSERT_EQ(YAD_OK, TALMOR_AdapterInit());
    }
};

TEST(AdapterText, StringAndAddressHelpers)
{
    struct IpCase {
        const char *text;
        uint32_t result, addr;
    };
    const IpCase ips[] = {
        {"192.168.1.1", YAD_OK, 0xc0a80101u}, {"0.0.0.0", YAD_OK, 0},   {"255.255.255.255", YAD_OK, 0xffffffffu},
        {"1.2.3", YAD_ERROR, 0},              {"1.2.3.4.5", YAD_ERROR, 0}, {"1.2.3.256", YAD_ERROR, 0},
        {"", YAD_ERROR, 0},
    };
    for (const IpCase &c : ips) {
        uint32_t addr = 0;
        EXPECT_EQ(c.result, TALMOR_StrToIpAddr(c.text, &addr)) << c.text;
        if (c.result == YAD_OK) {
            EXPECT_EQ(c.addr, addr) << c.text;
        }
    }
    uint32_t addr;
    EXPECT_EQ(YAD_ERROR, TALMOR_StrToIpAddr(nullptr, &addr));
    char buf[16];
    EXPECT_EQ(buf, TALMOR_IpAddrToStr(0x7f000001u, buf));
    EXPECT_STREQ("127.0.0.1", buf);
    EXPECT_EQ(nullptr, TALMOR_IpAddrToStr(1, nullptr));

    // The text has to be a writable array, because tokens are ended in place. Either delimiter
    // splits, two in a row give an empty token, and the loop ends when the call after the last
    // token returns null.
    char text[] = "a,b;;c";
    char *p = text;
    std::vector<std::string> tokens;
    while (char *t = TALMOR_strsep(&p, ",;")) {
        tokens.push_back(t);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b", "", "c"}), tokens);
    EXPECT_EQ(nullptr, TALMOR_strsep(nullptr, ","));
    char whole[] = "keep";
    p = whole;
    // With no delimiter set, the whole text comes back as one token.
    EXPECT_STREQ("keep", TALMOR_strsep(&p, nullptr));

    EXPECT_EQ(0, TALMOR_StrICmp("HeLLo", "hello"));
    EXPECT_LT(TALMOR_stricmp("abc", "ABD"), 0);
    EXPECT_EQ(0, TALMOR_strnicmp("ABCx", "abcy", 3));
    // A null argument and a length of 0 both give 0, so a result of 0 does not prove that two
    // texts are equal.
    EXPECT_EQ(0, TALMOR_StrCmp(nullptr, "x"));
    EXPECT_EQ(0, TALMOR_StrNCmp("a", "b", 0));
    EXPECT_EQ('A', TALMOR_toupper('a'));
    // '{' directly follows 'z' in ASCII, so this catches a letter range that reaches one character
    // too far.
    EXPECT_EQ('{', TALMOR_toupper('{'));
    EXPECT_EQ('z', TALMOR_tolower('Z'));
    char mixed[] = "MiXed 9";
    EXPECT_STREQ("MIXED 9", TALMOR_uppercase(mixed));
    EXPECT_STREQ("mixed 9", TALMOR_lowercase(mixed));

    char dst[12];
    // The fill makes stray writes visible: any byte the copies leave alone still reads 'x'.
    memset(dst, 'x', sizeof(dst));
    TALMOR_strncpy(dst, "abcdef", 3);
    EXPECT_EQ(0, memcmp(dst, "abcx", 4)) << "no terminator when n is reached";
    // Unlike the C library's strncpy, the rest of the 8 bytes is not padded with zeros, which is
    // why dst[3] keeps its 'x'.
    TALMOR_strncpy(dst, "ab", 8);
    EXPECT_EQ(0, memcmp(dst, "ab\0x", 4)) << "stops after the terminator";
    // Appends to the "ab" left by the copy above, taking at most 2 characters. From here to the
    // MemChr check each step works on what the previous one left in dst, so the order must be
    // kept.
    EXPECT_STREQ("ab12", TALMOR_StrNCat(dst, "1234", 2));
    EXPECT_EQ(nullptr, TALMOR_StrNCat(dst, "1", 0));
    EXPECT_STREQ("ab12xy", TALMOR_strcat(dst, "xy"));
    EXPECT_STREQ("copy", TALMOR_StrCpy(dst, "copy"));
    EXPECT_EQ(4u, TALMOR_StrLen(dst));
    EXPECT_EQ(0u, TALMOR_strlen(nullptr));
    EXPECT_STREQ("py", TALMOR_StrStr(dst, "py"));
    EXPECT_EQ(dst + 1, TALMOR_strchr(dst, 'o'));

    int32_t cmp = 99;
    // The ordering comes back through cmp and the return value only tells whether the compare was
    // carried out; a size of 0 counts as an error, not as equal.
    EXPECT_EQ(YAD_OK, TALMOR_Mem_Cmp("ab", "ac", 2, &cmp));
    EXPECT_LT(cmp, 0);
    EXPECT_EQ(YAD_ERROR, TALMOR_Mem_Cmp("ab", "ac", 0, &cmp));
    EXPECT_EQ(YAD_ERROR, TALMOR_Mem_Set(nullptr, 1, 4));
    EXPECT_EQ(YAD_OK, TALMOR_MemSet(dst, 'z', 3));
    EXPECT_EQ(0, memcmp(dst, "zzz", 3));
    // A copy of 0 bytes returns null, so a caller cannot tell it from a refused copy.
    EXPECT_EQ(nullptr, TALMOR_MemCpy(dst, "a", 0));
    EXPECT_EQ(dst, TALMOR_MemCpy(dst, "qrs", 3));
    EXPECT_EQ(dst + 2, TALMOR_MemChr(dst, 's', 3));

    // Decimal conversions with a 32-bit long: saturated, never wrapped.
    struct NumCase {
        const char *text;
        uint32_t value;
    };
    // The value column holds the 32-bit pattern shared by the signed and unsigned conversions: -17
    // is 0xffffffef. The unsigned ones saturate at the signed limits too, so 4294967295 gives
    // 0x7fffffff. Leading white space and a single sign are accepted, and parsing stops at the
    // first character that is no digit, which makes "0x10" 0.
    const NumCase nums[] = {
        {"  42xyz", 42u},
        {"-17", 0xffffffefu},
        {"2147483647", 0x7fffffffu},
        {"2147483648", 0x7fffffffu},
        {"4294967295", 0x7fffffffu},
        {"99999999999999999999", 0x7fffffffu},
        {"-2147483648", 0x80000000u},
        {"-2147483649", 0x80000000u},
        {"-99999999999999999999", 0x80000000u},
        {"\v12", 12u},
        {"\f\r\n\t +7", 7u},
        {"+-3", 0u},
        {"- 5", 0u},
        {"0x10", 0u},
        {"", 0u},
    };
    for (const NumCase &c : nums) {
        // The outputs start at 1 so that an expected 0 must really have been written.
        uint32_t u = 1;
        int32_t s = 1;
        uint32_t v = 1;
        EXPECT_EQ(YAD_OK, TALMOR_atoul(c.text, &u)) << c.text;
        EXPECT_EQ(c.value, u) << "atoul " << c.text;
        EXPECT_EQ(YAD_OK, TALMOR_atol(c.text, &s)) << c.text;
        EXPECT_EQ((int32_t)c.value, s) << "atol " << c.text;
        EXPECT_EQ(YAD_OK, TALMOR_StrToUint32(c.text, &v)) << c.text;
        EXPECT_EQ(c.value, v) << "StrToUint32 " << c.text;
    }
    uint32_t u = 0;
    int32_t s = 0;
    // The null-text codes differ between the conversions: atoul and atol give YAD_ERROR,
    // StrToUint32 gives YAD_EINVAL.
    EXPECT_EQ(YAD_ERROR, TALMOR_atoul(nullptr, &u));
    EXPECT_EQ(YAD_ERROR, TALMOR_atol(nullptr, &s));
    EXPECT_EQ(YAD_EINVAL, TALMOR_StrToUint32(nullptr, &u));
    int a = 0;
    char word[8] = {};
    EXPECT_EQ(2, TALMOR_sscanf("12 abc", "%d %s", &a, word));
    EXPECT_EQ(12, a);
    EXPECT_STREQ("abc", word);
    EXPECT_EQ(-1, TALMOR_sscanf(nullptr, "%d", &a));
}

// A copy or fill that the bounded call refuses (overlap, size beyond its
// limit) is a failure, not a success with nothing or zeros written.
TEST(AdapterText, RefusedBoundedCallsAreFailures)
{
    struct Case {
        const char *what;
        std::function<bool(char *)> call;   // true when the call reports failure
        const char *after;                  // the buffer afterwards
    };
    // A null third field means the buffer is not checked after the refusal, so a refused copy may
    // leave it changed. The two fills name a size far beyond the 16-byte buffer, and there the
    // text must be intact afterwards.
    const Case cases[] = {
        {"Mem_Copy overlapping", [](char *b) { return TALMOR_Mem_Copy(b + 2, b, 8) == YAD_ERROR; }, nullptr},
        {"MemCpy overlapping", [](char *b) { return TALMOR_MemCpy(b + 2, b, 8) == nullptr; }, nullptr},
        {"Mem_Set beyond the size limit", [](char *b) { return TALMOR_Mem_Set(b, 'x', 0x80000000u) == YAD_ERROR; },
         "abcdefghijk"},
        {"MemSet beyond the size limit", [](char *b) { return TALMOR_MemSet(b, 'x', 0x80000000u) == YAD_ERROR; },
         "abcdefghijk"},
        {"strcpy overlapping", [](char *b) { return TALMOR_strcpy(b + 1, b) == nullptr; }, nullptr},
        {"StrCpy overlapping", [](char *b) { return TALMOR_StrCpy(b + 1, b) == nullptr; }, nullptr},
        {"strcat overlapping", [](char *b) { return TALMOR_strcat(b, b + 1) == nullptr; }, nullptr},
    };
    for (const Case &c : cases) {
        // Built anew for each case, because an earlier refusal may have altered its contents.
        char buf[16] = "abcdefghijk";
        EXPECT_TRUE(c.call(buf)) << c.what;
        if (c.after != nullptr) {
            EXPECT_STREQ(c.after, buf) << c.what;
        }
    }
    // The same calls without overlap still succeed.
    char buf[16] = "abcdefghijk";
    // Bytes 0 to 3 go to 8 to 11, so source and target do not touch. The strcpy and strcat that
    // follow build "xyz" from the start of the buffer.
    EXPECT_EQ(YAD_OK, TALMOR_Mem_Copy(buf + 8, buf, 4));
    EXPECT_EQ(buf, TALMOR_strcpy(buf, "xy"));
    EXPECT_EQ(buf, TALMOR_strcat(buf, "z"));
    EXPECT_STREQ("xyz", buf);
}

TEST(AdapterText, CalendarConversions)
{
    struct Case {
        YadDate date;
        YadTime time;
        uint32_t sec;
    };
    // Dates are written day, month, year and times second, minute, hour, so {59, 59, 23} is
    // 23:59:59. The year 2100 is no leap year although 4 divides it, so a simple divide-by-four
    // rule would be a day off on 1 March. That value also lies above the signed 32-bit range, so
    // the seconds must be treated as unsigned.
    const Case cases[] = {
        {{1, 1, 1970}, {0, 0, 0}, 0},
        {{1, 1, 2000}, {0, 0, 0}, 946684800u},
        {{29, 2, 2000}, {59, 59, 23}, 951868799u},
        {{1, 3, 2100}, {1, 2, 3}, 4107553321u},   // 03:02:01
        {{31, 12, 2016}, {30, 15, 12}, 1483186530u},
    };
    for (const Case &c : cases) {
        uint32_t sec = 0;
        EXPECT_EQ(YAD_OK, yadDateTimeToSec(&c.date, &c.time, &sec)) << c.sec;
        EXPECT_EQ(c.sec, sec);
        // The way back must give the same fields, which holds just for dates in normal form; the
        // out-of-range dates further down are therefore converted in one direction only.
        YadDate d;
        YadTime t;
        ASSERT_EQ(YAD_OK, yadSecToDateTime(c.sec, &d, &t));
        EXPECT_EQ(0, memcmp(&c.date, &d, 4)) << c.sec;
        EXPECT_EQ(0, memcmp(&c.time, &t, 4)) << c.sec;
    }
    // Fields out of their range carry over like the C library's calendar
    // conversion; only a result outside 32-bit seconds fails.
    struct Normalised {
        YadDate date;
        YadTime time;
        uint32_t result, sec;
    };
    // Each excess carries into the next larger unit. For 255 minutes and 255 seconds that is 255 x
    // 60 + 255 = 15555 s, and 946684800 + 15555 = 946700355. Unsigned 32-bit seconds end in
    // February 2106, so 2107 fails.
    const Normalised odd[] = {
        {{1, 13, 2000}, {0, 0, 0}, YAD_OK, 978307200u},      // month 13: January 2001
        {{32, 1, 2000}, {0, 0, 0}, YAD_OK, 949363200u},      // day 32: 1 February
        {{30, 2, 2001}, {0, 0, 0}, YAD_OK, 983491200u},      // 2 March 2001
        {{0, 3, 2000}, {0, 0, 0}, YAD_OK, 951782400u},       // day 0: 29 February
        {{1, 0, 2000}, {0, 0, 0}, YAD_OK, 944006400u},       // month 0: December 1999
        {{31, 12, 1999}, {0, 0, 24}, YAD_OK, 946684800u},    // hour 24: next midnight
        {{1, 1, 2000}, {255, 255, 0}, YAD_OK, 946700355u},   // 255 s and 255 min carry
        {{1, 25, 1999}, {0, 0, 0}, YAD_OK, 978307200u},      // month 25: January 2001
        {{31, 12, 1969}, {59, 59, 23}, YAD_ERROR, 0},         // before 1970
        {{1, 1, 2107}, {0, 0, 0}, YAD_ERROR, 0},              // past 32-bit seconds
    };
    for (const Normalised &c : odd) {
        uint32_t sec = 0;
        EXPECT_EQ(c.result, yadDateTimeToSec(&c.date, &c.time, &sec))
            << c.date.usYear << "-" << +c.date.ucMonth << "-" << +c.date.ucDay;
        if (c.result == YAD_OK) {
            EXPECT_EQ(c.sec, sec) << c.date.usYear << "-" << +c.date.ucMonth << "-" << +c.date.ucDay;
        }
    }
    YadTime midnight = {0, 0, 0};
    uint32_t sec;
    EXPECT_EQ(YAD_EINVAL, yadDateTimeToSec(nullptr, &midnight, &sec));

    // x is 5 seconds before y. The compare answers 1 for earlier, 2 for equal and 3 for later, and
    // the difference is first minus second, which needs the first to be strictly later.
    YadDateTime x = {{1, 6, 2020}, {0, 0, 12}};
    YadDateTime y = {{1, 6, 2020}, {5, 0, 12}};
    EXPECT_EQ(1u, TALMOR_DateTime_Cmp(&x, &y));
    EXPECT_EQ(2u, TALMOR_DateTime_Cmp(&x, &x));
    EXPECT_EQ(3u, TALMOR_DateTime_Cmp(&y, &x));
    EXPECT_EQ(YAD_EINVAL, TALMOR_DateTime_Cmp(nullptr, &x));
    EXPECT_EQ(YAD_OK, TALMOR_DateTime_DeltaSec(&y, &x, &sec));
    EXPECT_EQ(5u, sec);
    EXPECT_EQ(YAD_ERROR, TALMOR_DateTime_DeltaSec(&x, &x, &sec)) << "equal times";
    EXPECT_EQ(YAD_ERROR, TALMOR_DateTime_DeltaSec(&x, &y, &sec)) << "earlier first";
}

TEST_F(Adapter, TimeSinceBoot)
{
    run_ms(2500);
    uint32_t hi, lo, sec, usec;
    // Later reads are compared with this one value, so no simulated time may pass between here and
    // the end of the test.
    uint64_t ticks = KRX_TickCountGet();
    ASSERT_EQ(YAD_OK, TALMOR_TickGet(&hi, &lo));
    EXPECT_EQ(ticks, ((uint64_t)hi << 32) | lo);
    ASSERT_EQ(YAD_OK, TALMOR_Tm_Now(&hi, &lo));
    EXPECT_EQ(ticks, ((uint64_t)hi << 32) | lo) << "1000 ticks per second: milliseconds = ticks";
    ASSERT_EQ(YAD_OK, TALMOR_Tm_BootInSec(&sec, &usec));
    EXPECT_EQ(ticks / 1000, sec);
    // The remainder below a second is turned into microseconds: 2500 ticks would give 2 s and
    // 500000 us.
    EXPECT_EQ(ticks % 1000 * 1000, usec);
    EXPECT_EQ(YAD_EINVAL, TALMOR_Tm_BootInSec(nullptr, &usec));
    ASSERT_EQ(YAD_OK, TALMOR_GetCpuTickBase(&lo));
    EXPECT_EQ(1920u, lo);
    EXPECT_EQ(5000u, TALMOR_TmSecToTick(5));
    // 5000000 s x 1000 is 5e9 ticks, more than 32 bits hold. The error comes back through the same
    // return value as a tick count.
    EXPECT_EQ(YAD_ERROR, TALMOR_TmSecToTick(5000000));
    YadDate d;
    YadTime t;
    uint32_t ms = 7;
    ASSERT_EQ(YAD_OK, TALMOR_Tm_Get(&d, &t, &ms));
    EXPECT_EQ(1970u, d.usYear);
    // Comparing with the seconds field alone works because the test stays within the first minute
    // after boot.
    EXPECT_EQ(ticks / 1000, t.ucSecond) << "the calendar counts from boot";
    EXPECT_EQ(0u, ms);
}

TEST_F(Adapter, TasksWithAdapterPriorities)
{
    struct Case {
        uint32_t priority;
        uint16_t rtos;
    };
    // The scale is turned round and divided by four: RTOS priority = 63 - priority / 4. So 128
    // gives 63 - 32 = 31, while 0 and 3 share 63.
    const Case cases[] = {{255, 0}, {0, 63}, {128, 31}, {3, 63}, {4, 62}};
    for (const Case &c : cases) {
        uint32_t id = 0;
        // The long name is cut to 15 characters plus a terminator, and the sizes left at 0 give
        // the default stack of 4096 bytes checked below.
        ASSERT_EQ(YAD_OK, TALMOR_T_Create("adapter-task-with-long-name", c.priority, 0, 0, nullptr,
                                          [](uint32_t, uint32_t, uint32_t, uint32_t) {}, &id))
            << c.priority;
        uint16_t prio = 0xffff;
        ASSERT_EQ(0u, KRX_TaskPriorityGet(id, &prio));
        EXPECT_EQ(c.rtos, prio) << c.priority;
        char name[16];
        ASSERT_EQ(YAD_OK, TALMOR_T_GetName(id, name));
        EXPECT_STREQ("adapter-task-wi", name);
        TaskInfo info;
        ASSERT_EQ(0u, KRX_TaskInfoGet(id, &info));
        EXPECT_EQ(4096u, info.uwStackSize);
        EXPECT_EQ(YAD_OK, TALMOR_T_Delete(id));
        // The id is stale after the delete, so the second delete is refused.
        EXPECT_EQ(YAD_EINVAL, TALMOR_DeleteTask(id));
    }
    uint32_t id;
    // 256 is the first priority above the accepted range of 0 to 255.
    EXPECT_EQ(YAD_EINVAL, TALMOR_T_Create("p", 256, 0, 0, nullptr, [](uint32_t, uint32_t, uint32_t, uint32_t) {}, &id));
    EXPECT_EQ(YAD_EINVAL, TALMOR_CreateTask("s", &id, [](uint32_t, uint32_t, uint32_t, uint32_t) {}, 10, 1000, nullptr))
        << "a stack size the RTOS refuses";
    // Here the size is valid in form but 2 MiB cannot be allocated, hence a different error from
    // the refused size above.
    EXPECT_EQ(YAD_ENOMEM, TALMOR_CreateTask("big", &id, [](uint32_t, uint32_t, uint32_t, uint32_t) {}, 10,
                                            0x200000, nullptr));
    // Static because the task entry is a plain function pointer, so the lambda cannot capture
    // locals. The four words of args arrive as the entry's four parameters, and their sum is 10.
    static uint32_t args[4] = {1, 2, 3, 4};
    static uint32_t got[5];
    ASSERT_EQ(YAD_OK, TALMOR_CreateTask(
                          "args", &id,
                          [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
                              got[0] = a + b + c + d;
                              (void)TALMOR_T_GetSelfID(&got[1]);
                          },
                          200, 0, args));
    run_ms(1);
    EXPECT_EQ(10u, got[0]);
    EXPECT_EQ(id, got[1]);
    EXPECT_EQ(nullptr, TALMOR_GetTaskName(id)) << "the task has ended";
}

TEST_F(Adapter, RunDelayOnlyAfterRunningLongEnough)
{
    std::vector<uint64_t> at;
    // The first call returns at once, which gives 0. The second comes after 3 ms of running, above
    // its limit of 2 ms, so it sleeps for 5 ms and the total is 8. The 3 ms must be spent running,
    // because the measure starts when the task is switched in.
    spawn("runner", 20, [&] {
        uint64_t t0 = KRX_TickCountGet();
        (void)TALMOR_T_RunDelay(50, 5);   // has not run 50 ms: no delay
        at.push_back(KRX_TickCountGet() - t0);
        KRX_DelayMs(3);
        (void)TALMOR_T_RunDelay(2, 5);    // ran 3 ms since it was switched in
        at.push_back(KRX_TickCountGet() - t0);
    });
    run_ms(20);
    // Two entries show that the task got through both calls within the 20 ms.
    ASSERT_EQ(2u, at.size());
    EXPECT_EQ(0u, at[0]);
    EXPECT_EQ(3u + 5u, at[1]);
}

TEST_F(Adapter, QueuesOfSixteenByteMessages)
{
    uint32_t q = 0;
    EXPECT_EQ(YAD_EINVAL, TALMOR_Que_Create(nullptr, 4, 0, &q));
    ASSERT_EQ(YAD_OK, TALMOR_Que_Create("QUE1", 0, 0, &q));
    uint32_t n = 0;
    ASSERT_EQ(YAD_OK, TALMOR_Que_GetMaxNum(q, &n));
    EXPECT_EQ(64u, n) << "depth 0 gives 64";
    // The name is four characters without a terminator, so it has to be compared with memcmp and
    // not as a string.
    char name[4];
    ASSERT_EQ(YAD_OK, TALMOR_Que_GetName(q, name));
    EXPECT_EQ(0, memcmp(name, "QUE1", 4));
    uint8_t msg[16];
    EXPECT_EQ(YAD_QUE_EMPTY, TALMOR_Que_Read(q, msg, YAD_QUE_NOWAIT, 0));
    const uint8_t m1[16] = {1, 2, 3};
    const uint8_t m2[16] = {9, 9, 9};
    ASSERT_EQ(YAD_OK, TALMOR_Que_Write(q, m1, YAD_QUE_NOWAIT, 0));
    // An urgent message goes to the front, so m2 is read before m1 although it was written second.
    ASSERT_EQ(YAD_OK, TALMOR_Que_Write(q, m2, YAD_QUE_NOWAIT | YAD_QUE_URGENT, 0));
    ASSERT_EQ(YAD_OK, TALMOR_Que_GetMsgNum(q, &n));
    EXPECT_EQ(2u, n);
    ASSERT_EQ(YAD_OK, TALMOR_Que_Read(q, msg, YAD_QUE_NOWAIT, 0));
    EXPECT_EQ(0, memcmp(msg, m2, 16)) << "urgent first";
    ASSERT_EQ(YAD_OK, TALMOR_Que_Read(q, msg, YAD_QUE_NOWAIT, 0));
    EXPECT_EQ(0, memcmp(msg, m1, 16));

    // A depth beyond the 16-bit node count cannot be made: neither held at
    // 65535 nor cut to its low bits (0x10001 would be a queue of 1).
    for (uint32_t depth : {0x10000u, 0x10001u, 0xffffffffu}) {
        // A recognisable value, to show that a refused create leaves the caller's handle
        // untouched.
        uint32_t deep = 0xdeadu;
        EXPECT_EQ(YAD_EINVAL, TALMOR_Que_Create("QBIG", depth, 0, &deep)) << depth;
        EXPECT_EQ(0xdeadu, deep) << depth;
    }

    uint32_t small = 0;
    // One message fills this queue and nothing reads it, so the timed write in the reader task
    // below is sure to time out.
    ASSERT_EQ(YAD_OK, TALMOR_Que_Create("Q2  ", 1, 0, &small));
    ASSERT_EQ(YAD_OK, TALMOR_Que_Write(small, m1, YAD_QUE_NOWAIT, 0));
    EXPECT_EQ(YAD_QUE_FULL, TALMOR_Que_Write(small, m1, YAD_QUE_NOWAIT, 0));
    uint32_t results[3] = {1, 1, 1};
    uint64_t waited = 0;
    // Waiting calls need a task of their own. The 30 ms run covers the 10 ms read and the 3 ms
    // write, so the locals captured by reference are final before they are checked.
    spawn("reader", 20, [&] {
        uint8_t buf[16];
        uint64_t t0 = KRX_TickCountGet();
        results[0] = TALMOR_Que_Read(q, buf, 0, 10);
        waited = KRX_TickCountGet() - t0;
        results[1] = TALMOR_Que_Write(small, m2, 0, 3);
        results[2] = TALMOR_Que_Write(small, m2, 0, 0xffffffffu);   // too long a timeout
    });
    run_ms(30);
    EXPECT_EQ(YAD_QUE_READ_TIMEOUT, results[0]);
    EXPECT_EQ(10u, waited);
    EXPECT_EQ(YAD_QUE_WRITE_TIMEOUT, results[1]);
    EXPECT_EQ(YAD_EINVAL, results[2]);

    EXPECT_EQ(YAD_OK, TALMOR_Que_Delete(q));
    // The id stays in range after the delete but names no queue. Write reports that with its own
    // code, while GetMaxNum answers with the general YAD_EINVAL; ids 0 and 99 are refused as well.
    EXPECT_EQ(YAD_QUE_NOT_CREATED, TALMOR_Que_Write(q, m1, YAD_QUE_NOWAIT, 0));
    EXPECT_EQ(YAD_EINVAL, TALMOR_Que_GetMaxNum(q, &n));
    EXPECT_EQ(YAD_EINVAL, TALMOR_Que_Read(0, msg, YAD_QUE_NOWAIT, 0));
    EXPECT_EQ(YAD_EINVAL, TALMOR_QueueDelete(99));
    EXPECT_EQ(YAD_ERROR, TALMOR_Que_Delete(q)) << "the queue module refuses";
}

TEST_F(Adapter, EventsAndSemaphores)
{
    // 9 stands for "not reached yet", which lets the checks tell a call that is still waiting from
    // one that has returned.
    uint32_t results[6] = {9, 9, 9, 9, 9, 9};
    uint32_t got = 0;
    // Events belong to a task: the reads act on the caller's own bits and the writes name the
    // waiter's id. The first read returns at once and the second gives up after 5 ms, so after 10
    // ms the task sits in the third one.
    uint32_t waiter = spawn("events", 20, [&] {
        uint32_t bits = 0;
        results[0] = TALMOR_Ev_Read(0x3, &bits, YAD_EV_ANY | YAD_EV_NOWAIT, 0);
        results[1] = TALMOR_Ev_Read(0x3, &bits, YAD_EV_ANY | YAD_EV_WAIT, 5);
        results[2] = TALMOR_Ev_Read(0x3, &got, YAD_EV_ALL | YAD_EV_WAIT, 0);   // 0 ms: forever
        results[3] = TALMOR_Ev_Read(0x3, &bits, YAD_EV_ANY | YAD_EV_ALL | YAD_EV_WAIT, 0);
        results[4] = TALMOR_Ev_Read(0, &bits, YAD_EV_ANY | YAD_EV_NOWAIT, 0);
    });
    run_ms(10);
    EXPECT_EQ(YAD_OK, TALMOR_Ev_Write(waiter, 0x1));
    run_ms(1);
    EXPECT_EQ(9u, results[2]) << "waits for all bits";
    // The second bit completes the mask 0x3. The task then runs on through the two refused reads,
    // one asking for both any and all, one with an empty mask, and ends.
    EXPECT_EQ(YAD_OK, TALMOR_Ev_Write(waiter, 0x2));
    run_ms(1);
    EXPECT_EQ(YAD_EV_NOT_THERE, results[0]);
    EXPECT_EQ(YAD_EV_TIMEOUT, results[1]);
    EXPECT_EQ(YAD_OK, results[2]);
    EXPECT_EQ(0x3u, got);
    EXPECT_EQ(YAD_EINVAL, results[3]);
    EXPECT_EQ(YAD_EINVAL, results[4]);
    EXPECT_EQ(YAD_EINVAL, TALMOR_Ev_Write(waiter, 0x1)) << "the task has ended";

    uint32_t b, c, m;
    // The binary semaphore starts at 1, so one take succeeds and the next fails until it is given
    // back. An initial count of 2 and the flag value 3 are refused.
    ASSERT_EQ(YAD_OK, TALMOR_SmB_Create("b", 1, 2, &b));
    EXPECT_EQ(YAD_OK, TALMOR_Sm_AsyP(b)) << "created available";
    EXPECT_EQ(YAD_ERROR, TALMOR_Sm_AsyP(b));
    EXPECT_EQ(YAD_OK, TALMOR_SmV(b));
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmB_Create("b", 2, 2, &b));
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmB_Create("b", 0, 3, &b));
    ASSERT_EQ(YAD_OK, TALMOR_SmCCreate("c", 2, YAD_SM_PRIOR, &c));
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmMCreate("m", 0, &m)) << "flags bit 1 required";
    ASSERT_EQ(YAD_OK, TALMOR_SmMCreate("m", YAD_SM_PRIOR, &m));
    uint32_t semResults[4] = {9, 9, 9, 9};
    uint64_t waited = 0;
    // The count of 2 covers two takes; the third finds nothing and gives up after 4 ms. The mutex
    // is taken and released by the same task.
    spawn("sems", 20, [&] {
        semResults[0] = TALMOR_SmP(c, 0);
        semResults[1] = TALMOR_SmP(c, 0);
        uint64_t t0 = KRX_TickCountGet();
        semResults[2] = TALMOR_SmP(c, 4);
        waited = KRX_TickCountGet() - t0;
        semResults[3] = TALMOR_SmP(m, 0);
        (void)TALMOR_SmV(m);
    });
    run_ms(10);
    EXPECT_EQ((std::vector<uint32_t>{YAD_OK, YAD_OK, YAD_ERROR, YAD_OK}),
              std::vector<uint32_t>(semResults, semResults + 4));
    EXPECT_EQ(4u, waited);
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmP(0xffff, 1));
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmV(0xffff));
    EXPECT_EQ(YAD_OK, TALMOR_SmDelete(c));
    // The handle is dead after the first delete, so it is refused just like the unknown 0xffff.
    EXPECT_EQ(YAD_EINVAL, TALMOR_SmDelete(c));
    EXPECT_EQ(YAD_ERROR, TALMOR_SplImp(nullptr));
}

// Milliseconds become ticks by ms x rate / 1000, rounded down, and that is
// the timeout given on: at a rate of 100 per second 5 ms is 0 ticks, which
// for a wait is refused by the event read and means no wait for the others.
TEST_F(Adapter, AWaitShorterThanATickIsZeroTicks)
{
    uint32_t sem = 0;
    uint32_t q = 0;
    ASSERT_EQ(YAD_OK, TALMOR_SmCCreate("s", 0, 0, &sem));
    ASSERT_EQ(YAD_OK, TALMOR_Que_Create("QT  ", 1, 0, &q));
    uint32_t results[3] = {9, 9, 9};
    uint64_t waited = 99;
    spawn("short", 20, [&] {
        // The tick rate is global, so it is lowered just around the three calls and put back by
        // the same task.
        const uint32_t rate = g_uwTickPerSecond;
        g_uwTickPerSecond = 100;
        uint32_t bits = 0;
        uint8_t msg[16];
        const uint64_t t0 = KRX_TickCountGet();
        results[0] = TALMOR_Ev_Read(0x1, &bits, YAD_EV_ANY | YAD_EV_WAIT, 5);
        results[1] = TALMOR_SmP(sem, 5);
        // 9 x 100 / 1000 is 0.9, which rounds down to 0 as well, so the read only looks once and
        // finds the queue empty.
        results[2] = TALMOR_Que_Read(q, msg, 0, 9);
        waited = KRX_TickCountGet() - t0;
        g_uwTickPerSecond = rate;
    });
    run_ms(10);
    EXPECT_EQ(YAD_EINVAL, results[0]);
    EXPECT_EQ(YAD_ERROR, results[1]);
    EXPECT_EQ(YAD_QUE_EMPTY, results[2]);
    // waited starts at 99, so a 0 also proves that the task got past all three calls.
    EXPECT_EQ(0u, waited) << "nothing waited";
}

TEST_F(Adapter, ReferenceCountedMemory)
{
    MemPtState before;
    // Taken ahead of the first allocation, so that the comparison at the end catches any block
    // that was not given back.
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &before));
    EXPECT_EQ(nullptr, TALMOR_Malloc(0, 0));
    char *p = static_cast<char *>(TALMOR_Malloc(0, 24));
    ASSERT_NE(nullptr, p);
    uint32_t refs = 0;
    ASSERT_EQ(YAD_OK, TALMOR_Mem_GetRef(p, &refs));
    EXPECT_EQ(1u, refs);
    // The count goes from 1 to 2, so the free that follows lowers it to 1 and the block stays
    // allocated.
    ASSERT_EQ(YAD_OK, TALMOR_Mem_IncRef(p));
    EXPECT_EQ(YAD_OK, TALMOR_Free(p));
    ASSERT_EQ(YAD_OK, TALMOR_Mem_GetRef(p, &refs));
    EXPECT_EQ(1u, refs) << "the first free only lowers the count";
    // Written after the first free, as the block is still live. Reallocating to 4 bytes keeps only
    // "keep" without a terminator, hence the memcmp; p must not be used after that, since q
    // replaces it.
    strcpy(p, "keep me");
    char *q = static_cast<char *>(TALMOR_MemReAlloc(0, 0, p, 4));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(0, memcmp(q, "keep", 4)) << "min(old, new) bytes copied";
    EXPECT_EQ(nullptr, TALMOR_MemReAlloc(0, 0, q, 0)) << "size 0 releases";
    uint8_t *z = static_cast<uint8_t *>(TALMOR_Mem_Calloc(0, 0, 32));
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(0u, z[i]);
    }
    EXPECT_EQ(YAD_OK, TALMOR_Free(z));
    EXPECT_EQ(YAD_EINVAL, TALMOR_Free(nullptr));
    EXPECT_EQ(YAD_EINVAL, TALMOR_Mem_IncRef(nullptr));
    MemPtState after;
    ASSERT_EQ(0u, KRX_MemPtStateGet(0, &after));
    EXPECT_EQ(before.uwFreeSize, after.uwFreeSize) << "everything went back";
}

uint32_t g_timerHits;
// Adds its argument instead of 1, so the total shows both how often it ran and with which
// argument. It is a plain function because the timers take a function pointer.
void count_hit(uint32_t arg)
{
    g_timerHits += arg;
}

TEST_F(Adapter, TimersCallTheirHandlerOrPostToTheOwner)
{
    g_timerHits = 0;
    uint32_t t = 0;
    // With owner and queue both 0 the timer calls the handler directly. That form needs a handler,
    // a nonzero argument and a nonzero interval, each of which is left out once here.
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Create(0, 0, 5, nullptr, 1, &t, YAD_TIMER_LOOP)) << "no handler";
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Create(0, 0, 5, count_hit, 0, &t, YAD_TIMER_LOOP)) << "no argument";
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Create(0, 0, 0, count_hit, 1, &t, YAD_TIMER_LOOP));
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Create(0, 0, 5, count_hit, 1, &t, YAD_TIMER_LOOP));
    YadTimerInfo info;
    ASSERT_EQ(YAD_OK, TALMOR_Timer_GetInfo(t, &info));
    EXPECT_EQ(YAD_TIMER_RUNNING, info.uwState);
    EXPECT_EQ(1u, info.uwLoop);
    EXPECT_EQ(5u, info.uwIntervalMs);
    EXPECT_EQ(&count_hit, info.pfnHandler);
    EXPECT_EQ(1u, info.uwArg);
    EXPECT_EQ(0u, TALMOR_Timer_IsStoped(t));
    EXPECT_EQ(YAD_OK, TALMOR_Timer_IsValid(t));
    // A 5 ms loop fires at 5, 10, 15 and 20 ms, so 21 ms gives 4 hits with a margin of 1 ms.
    run_ms(21);
    EXPECT_EQ(4u, g_timerHits);
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Pause(t));
    EXPECT_EQ(1u, TALMOR_Timer_IsStoped(t));
    ASSERT_EQ(YAD_OK, TALMOR_Timer_GetInfo(t, &info));
    // There is no separate paused state: a paused timer reads as created, the state that Resize
    // still accepts below.
    EXPECT_EQ(YAD_TIMER_CREATED, info.uwState);
    run_ms(20);
    EXPECT_EQ(4u, g_timerHits);
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Resize(t, 8));
    // Resize also starts the paused timer again: hits at 8 and 16 ms raise the total from 4 to 6.
    run_ms(17);
    EXPECT_EQ(6u, g_timerHits) << "resized to 8 ms and restarted";
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Delete(t));
    EXPECT_EQ(YAD_ERROR, TALMOR_Timer_IsValid(t));
    EXPECT_EQ(1u, TALMOR_Timer_IsStoped(t)) << "a free timer counts as stopped";
    ASSERT_EQ(YAD_OK, TALMOR_Timer_GetInfo(t, &info));
    EXPECT_EQ(YAD_TIMER_FREE, info.uwState);
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Resize(t, 8)) << "neither created nor running";
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Delete(99));

    // A timer that posts to its owner's queue and sets event 0x8000.
    uint32_t q = 0;
    ASSERT_EQ(YAD_OK, TALMOR_Que_Create("TMRQ", 4, 0, &q));
    // Four words make up exactly one 16-byte queue message.
    uint32_t posted[4] = {};
    uint32_t owner = spawn("owner", 20, [&] {
        uint32_t bits = 0;
        // The read after this wait does not wait itself, so the message must already be in the
        // queue when the event wakes the owner.
        EXPECT_EQ(YAD_OK, TALMOR_Ev_Read(YAD_TIMER_EVENT, &bits, YAD_EV_ANY | YAD_EV_WAIT, 0));
        EXPECT_EQ(YAD_OK, TALMOR_Que_Read(q, posted, YAD_QUE_NOWAIT, 0));
    });
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Create(g_uwIdleTaskID, q, 3, count_hit, 7, &t, 0)) << "owner of priority 63";
    EXPECT_EQ(YAD_EINVAL, TALMOR_Timer_Create(owner, 4, 3, count_hit, 7, &t, 0)) << "queue not created";
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Create(owner, q, 3, count_hit, 7, &t, 0));
    // The one-shot fires once at 3 ms and posts the words 0, timer id, handler address and
    // argument. Had the timer called the handler too, the total would be 6 + 7 = 13 and not 6.
    run_ms(5);
    EXPECT_EQ((std::vector<uint32_t>{0, t, (uint32_t)(uintptr_t)&count_hit, 7}),
              std::vector<uint32_t>(posted, posted + 4));
    EXPECT_EQ(6u, g_timerHits) << "the owner calls the handler itself";
    EXPECT_EQ(1u, TALMOR_Timer_IsStoped(t)) << "one-shot";
}

// A delete leaves the adapter's records as they were: the queue's stored
// name and the timer's interval, handler and argument are still read back.
TEST_F(Adapter, DeleteKeepsTheQueueNameAndTheTimerRecord)
{
    uint32_t q = 0;
    ASSERT_EQ(YAD_OK, TALMOR_Que_Create("QUE1", 4, 0, &q));
    ASSERT_EQ(YAD_OK, TALMOR_Que_Delete(q));
    // Filled with '?' so that the name can only have come from the adapter's record.
    char name[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(YAD_OK, TALMOR_Que_GetName(q, name));
    EXPECT_EQ(0, memcmp(name, "QUE1", 4)) << "the stored name after the delete";

    uint32_t t = 0;
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Create(0, 0, 5, count_hit, 9, &t, YAD_TIMER_LOOP));
    ASSERT_EQ(YAD_OK, TALMOR_Timer_Delete(t));
    YadTimerInfo info;
    // Zeroed so that the interval, handler and argument checked below must have been filled in by
    // the call.
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(YAD_OK, TALMOR_Timer_GetInfo(t, &info));
    EXPECT_EQ(YAD_TIMER_FREE, info.uwState);
    EXPECT_EQ(5u, info.uwIntervalMs);
    EXPECT_EQ(&count_hit, info.pfnHandler);
    EXPECT_EQ(9u, info.uwArg);
}

// Global because the output hook is a plain function that gets one character at a time and has
// nowhere else to collect them.
std::string g_out;
uint32_t capture_chr(uint32_t ch)
{
    // A zero character is dropped, so that g_out holds just the visible text and its line ends.
    if (ch != 0) {
        g_out += (char)ch;
    }
    return 0;
}

TEST_F(Adapter, PrintfLineOfFiveHundredElevenCharacters)
{
    g_out.clear();
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture_chr));
    EXPECT_EQ(YAD_OK, TALMOR_printf("x=%d\n", 5));
    // The line feed goes out as carriage return plus line feed.
    EXPECT_EQ("x=5\r\n", g_out);
    g_out.clear();
    std::string longText(600, 'a');
    // A line holds 511 characters. A longer one is still printed up to that point, so YAD_ERROR
    // here means cut, not that nothing was written.
    EXPECT_EQ(YAD_ERROR, TALMOR_printf("%s", longText.c_str())) << "cut";
    EXPECT_EQ(std::string(511, 'a'), g_out);
    g_out.clear();
    EXPECT_EQ(YAD_OK, TALMOR_perror("oops"));
    EXPECT_EQ("oops", g_out);
    EXPECT_EQ(YAD_ERROR, TALMOR_printf(nullptr));
    EXPECT_EQ(YAD_PRINTF_NULL_FMT, KRX_GetLastError()) << "reported with code 0x50";
    char buf[8];
    // Nine characters do not fit in 8 bytes: the result is -1, yet the buffer holds the first 7
    // and a terminator.
    EXPECT_EQ(-1, TALMOR_nsprintf(buf, sizeof(buf), "%s", "123456789"));
    EXPECT_STREQ("1234567", buf);
    EXPECT_EQ(3, TALMOR_sprintf(buf, "%03d", 7));
    EXPECT_STREQ("007", buf);
}

}  // namespace
