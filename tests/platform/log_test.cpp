// Log statement, level word, trace ring and print thread, fw_printf.
#include <cstring>
#include <regex>
#include <string>

#include "platform/isp_log.h"
#include "platform/log_level.h"
#include "platform/platform_fixture.h"
#include "platform/rdr.h"
#include "platform/task_log.h"
#include "platform/uart.h"
#include "rtos/krx_task.h"

namespace {

// The data capacity of the log ring: the two rings read below start 0x20000 bytes apart, and
// taking off the 56-byte header leaves 131072 - 56 = 131016.
constexpr uint32_t K = 131016;

// Skips the 56-byte ring header and copies n bytes from data offset from. It does not wrap, so
// from + n must stay within the ring's data.
std::string ring_text(uint32_t ring_addr, uint32_t from, uint32_t n)
{
    const char *data = static_cast<const char *>(sim_mem_ptr(ring_addr + 56, 1));
    return std::string(data + from, n);
}

// Asks the kernel for the priority instead of trusting trace_print_prio, so a test can check that
// the two agree.
uint16_t print_task_prio()
{
    uint16_t prio = 0;
    EXPECT_EQ(0u, KRX_TaskPriorityGet(task_log_print_thread()->task_id, &prio));
    return prio;
}

}  // namespace

using Logging = PlatformBoot;

TEST_F(Logging, LinePrefixAndLevelMaskFromTheSharedBlock)
{
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] { ISP_LOGI("unit", "hello %d\n", 5); }));
    ASSERT_TRUE(flush_log());
    // The statement sits in a lambda, so the function name printed is operator(). Four spaces and
    // one digit of seconds match only while the simulated clock is below 10 s, and the \n of the
    // format arrives as \r\n.
    std::regex line(R"(\[ {4}\d\.\d{6}\]\[I/unit\] <operator\(\),\d+> hello 5\r\n)");
    EXPECT_TRUE(std::regex_search(uart(), line)) << uart();

    // The application processor clears I at run time; the next line obeys.
    set_shared_word(0x68, (shared_word(0x68) & ~0xffu) | 0x01u);
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        ISP_LOGI("unit", "info line\n");
        ISP_LOGE("unit", "error line\n");
        ISP_LOGD("unit", "debug line\n");
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("info line"));
    EXPECT_EQ(std::string::npos, uart().find("debug line"));
    EXPECT_NE(std::string::npos, uart().find("][E/unit] <"));
}

TEST_F(Logging, SetLogLevelKeepsTheHighBitsAndRefusesWideValues)
{
    set_shared_word(0x68, 0x40001227u);
    // 0x100 does not fit the level byte, so the call is refused and the word must stay untouched.
    EXPECT_EQ(-22, set_log_level(0x100));
    EXPECT_EQ(0x40001227u, shared_word(0x68));
    EXPECT_EQ(0, set_log_level(0x0f));
    // Only the low byte is replaced: 0x40001227 with level 0x0f gives 0x4000120f.
    EXPECT_EQ(0x4000120fu, shared_word(0x68));
    EXPECT_EQ(0x0fu, get_log_level());

    // Under the application processor's control the word stays as it is.
    set_shared_word(0x68, 0x80000027u);
    // Read as 0 > result: a negative code is required, whichever it is. Bit 31 of the word marks
    // the application processor's control.
    EXPECT_GT(0, set_log_level(0x01));
    EXPECT_EQ(0x80000027u, shared_word(0x68));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("not supported USE_APCTRL.0x80000000"));
}

class LoggingUartElsewhere : public PlatformBoot {
    void configure(sim_board_config &cfg) override { cfg.sysctrl_uart_owner = 15; }
};

TEST_F(LoggingUartElsewhere, BacklogBeyondTheRingIsDiscardedAndTheRingWraps)
{
    ASSERT_EQ(0u, g_uart_flag);
    ASSERT_NE(nullptr, task_log_print_thread());
    EXPECT_EQ("", uart());   // nothing ever reaches a UART the firmware does not own
    // The boot has already logged into the ring, so the fill starts from its count and not from 0.
    uint32_t w0 = trace_log_write;
    ASSERT_EQ(0u, trace_log_read);   // never drained
    ASSERT_LT(w0, K);
    // Fill up to K + 1 characters since boot, the last one 'Z'.
    for (uint32_t i = w0; i < K; i++)
        trace_putchar('x');
    // A backlog of exactly K still fits, so nothing has been discarded yet.
    EXPECT_EQ(0u, trace_log_read);
    trace_putchar('Z');
    EXPECT_EQ(K + 1, trace_log_write);
    // The character beyond the capacity drops the whole old backlog, not just the oldest
    // character: read jumps from 0 to K, leaving only the 'Z' unread.
    EXPECT_EQ(K, trace_log_read);
    EXPECT_EQ(1u, trace_log_write - trace_log_read);
    rdr_ring_t *ring = rdr_ring(0);
    // The counters run on while the index wraps: character number K lands at K % K = 0, so the
    // next index is 1.
    EXPECT_EQ(1u, ring->next_index);
    EXPECT_EQ(1u, ring->wrapped);
    EXPECT_EQ("Z", ring_text(0xC2070800u, 0, 1));
    run_ms(5);
    EXPECT_EQ("", uart());
}

TEST_F(Logging, PrintThreadIsRaisedAsTheRingFillsAndDropsBackAfterDraining)
{
    ASSERT_TRUE(flush_log());
    ASSERT_EQ(trace_log_read, trace_log_write);
    ASSERT_EQ(35u, print_task_prio());
    // Appended from the host while the firmware is stopped: the print
    // thread cannot drain in between.
    struct Step {
        // Each pair straddles a threshold: at the limit the priority holds, one character more
        // raises it. The limits are K/8 = 16377, K/4 = 32754, K/2 = 65508 and K - 4096 = 126920. A
        // smaller number is a more urgent priority.
        uint32_t backlog;
        uint16_t prio;
    } steps[] = {{16377, 35}, {16378, 30}, {32754, 30}, {32755, 20}, {65508, 20},
                 {65509, 15}, {126920, 15}, {126921, 12}};
    uint32_t backlog = 0;
    for (const Step &s : steps) {
        while (backlog < s.backlog) {
            // Letters only: a line end could be expanded on output and upset the exact character
            // count checked after the drain.
            trace_putchar('a' + backlog % 26);
            backlog++;
        }
        EXPECT_EQ(s.prio, print_task_prio()) << "backlog " << s.backlog;
        EXPECT_EQ(s.prio, trace_print_prio) << "backlog " << s.backlog;
    }
    sim_uart_clear_output();
    ASSERT_TRUE(flush_log(10000));
    EXPECT_EQ(size_t(126921), uart().size());
    EXPECT_EQ(35u, print_task_prio());
}

TEST_F(Logging, FwPrintfFeedsTraceRingLastWordsAndUart)
{
    ASSERT_TRUE(flush_log());
    uint32_t w0 = trace_log_write;
    uint32_t lw0 = rdr_ring(1)->next_index;
    sim_uart_clear_output();
    EXPECT_EQ(3, fw_printf("a\nb"));
    // The ring takes four characters for three printed, as a \r is put before the \n; the return
    // value does not count it.
    EXPECT_EQ(w0 + 4, trace_log_write);
    // The write counter never wraps with the ring, hence the modulo to find the data offset.
    EXPECT_EQ(std::string("a\r\nb"), ring_text(0xC2070800u, w0 % K, 4));
    // The second ring stores the text as given, without the added \r, so it grows by 3.
    EXPECT_EQ(lw0 + 3, rdr_ring(1)->next_index);
    EXPECT_EQ(std::string("a\nb"), ring_text(0xC2090800u, lw0, 3));
    EXPECT_EQ("a\r\nb", uart());   // straight to the UART, without the print thread

    lw0 = rdr_ring(1)->next_index;
    const uint32_t words[5] = {1, 2, 3, 4, 0xdeadbeef};
    print_hex(words, 5);
    print_hex(words, 0);
    // Each word is eight digits and a space, with a line end after the fourth: 4 x 9 + 1 + 9 = 46
    // characters. The call with count 0 adds nothing.
    const char *expect = "00000001 00000002 00000003 00000004 \ndeadbeef ";
    EXPECT_EQ(std::string(expect), ring_text(0xC2090800u, lw0, strlen(expect)));
    EXPECT_EQ(lw0 + strlen(expect), rdr_ring(1)->next_index);
}

TEST_F(Logging, TraceRecordingFollowsEnableBitZeroAtRunTime)
{
    ASSERT_TRUE(flush_log());
    uint32_t w0 = trace_log_write;
    // 0x1E differs from 0x1F in bit 0 alone, so the lost character can be blamed on that bit.
    set_shared_word(0x10, 0x1Eu);
    trace_putchar('q');
    EXPECT_EQ(w0, trace_log_write);
    set_shared_word(0x10, 0x1Fu);
    trace_putchar('q');
    EXPECT_EQ(w0 + 1, trace_log_write);
}

TEST_F(Logging, FlushThreadLogsItsStartEachTimeItIsCreated)
{
    ASSERT_TRUE(flush_log());
    ASSERT_EQ(1u, count_of(uart(), "task_rdr_flush:task enter.\r\n")) << uart();
    ASSERT_TRUE(in_task([] {
        module_exit_task_log();
        ASSERT_EQ(0, module_init_task_log());
    }));
    ASSERT_NE(nullptr, task_log_flush_thread());
    // Gives the new flush thread time to run and log its start before the ring is drained. The
    // UART text was not cleared, so the first start is still counted.
    run_ms(5);
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(2u, count_of(uart(), "task_rdr_flush:task enter.\r\n")) << uart();
}

TEST_F(Logging, PriorityCallbackPostsOnlyAPrintThreadThatWaitsOnItsSemaphore)
{
    ASSERT_TRUE(flush_log());
    EXPECT_TRUE(wake_posts_only_status_8(task_log_print_thread(), fw_printf_priority_callback));
}

TEST_F(Logging, FailedPriorityReadLogsItsCodeWithoutALineEnd)
{
    ASSERT_TRUE(flush_log());
    os_thread_t *t = task_log_print_thread();
    ASSERT_NE(nullptr, t);
    const uint32_t id = t->task_id;
    // A slot that holds no task: the priority read fails.
    uint32_t unused = 0xffffffffu;
    for (uint32_t i = g_uwTskBaseID; i < g_uwTskBaseID + g_uwTskMaxNum; i++) {
        if (KRX_TaskStatusGet(i) == OS_TSK_UNUSED)
            unused = i;
    }
    ASSERT_NE(0xffffffffu, unused);
    int ret = 0;
    ASSERT_TRUE(in_task([&] {
        // The handle is pointed at the empty slot just for this direct call and restored in the
        // same task, since the print thread's wake-up goes through the same handle.
        t->task_id = unused;
        ret = task_printf(nullptr);
        t->task_id = id;
    }));
    EXPECT_NE(0, ret);
    ASSERT_TRUE(in_task([] { fw_printf_priority_callback(); }));
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    const std::string line = "get priority failed !" + std::to_string(ret);
    size_t at = out.find(line);
    ASSERT_NE(std::string::npos, at) << out;
    size_t end = at + line.size();
    // The end of the output is tested first so that out[end] is not read past the text.
    EXPECT_TRUE(end == out.size() || out[end] != '\r') << out.substr(at, 60);
}

class LoggingWithoutBlackBox : public PlatformBoot {
    void configure(sim_board_config &cfg) override { cfg.blackbox_available = false; }
};

TEST_F(LoggingWithoutBlackBox, PrintfOutputIsDroppedButFwPrintfReachesTheUart)
{
    EXPECT_EQ(nullptr, task_log_print_thread());
    EXPECT_EQ(nullptr, task_log_flush_thread());
    EXPECT_EQ(0u, trace_log_write);
    // The boot letters are written to the UART directly; no log line is.
    EXPECT_EQ("pABCDEFGHIJK", uart());
    // Log statements reach the UART by way of the trace ring and the print thread. Neither works
    // on this board, so even an error line is lost, while fw_printf writes to the UART itself.
    ASSERT_TRUE(in_task([] { ISP_LOGE("unit", "lost\n"); }));
    run_ms(5);
    EXPECT_EQ(std::string::npos, uart().find("lost"));
    EXPECT_EQ(0u, trace_log_write);
    fw_printf("exc %d\n", 1);
    EXPECT_NE(std::string::npos, uart().find("exc 1\r\n"));
    EXPECT_EQ(0u, rdr_ring(1)->next_index);
}
