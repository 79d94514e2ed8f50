// The I2C bus driver on a booted firmware: adapters, clients, transfers,
// register helpers, aborts, time-outs and bus recovery against the
// controller model and memory targets.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/i2c.h"
#include "sim/hal/gpio.h"
#include "platform/os.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
#include "sim/isp/isp_regs.h"
#include "sim/soc/pl011.h"
#include "platform/platform_fixture.h"
#include "support/golden.h"

namespace {

// Drives the booted firmware's I2C driver and checks it from three sides: return values and caller
// buffers, the console log, and what the simulated hardware recorded as register traces and bus
// transcripts. The shared fixture hangs a sensor and an EEPROM memory on each bus, and client_on
// takes an adapter before a test moves bytes through it. Expected lines are built with the small
// text helpers and compared with the recorded ones. Console checks come after a log flush, because
// the log is drained by a task of its own.
constexpr uint16_t SENSOR_ADDR = 0x36;
constexpr uint16_t EEPROM_ADDR = 0x50;
constexpr uint32_t ISPSS_RESET_WORD = 0xE8420060u;

std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// Spells a register write as the trace does, so the text must match to the digit: offset 0x6C and
// value 3 on ISP_I2C_1 give "W ISP_I2C_1+0x06c = 0x00000003".
std::string w(const char *block, uint32_t off, uint32_t v)
{
    char b[64];
    std::snprintf(b, sizeof b, "W %s+0x%03x = %s", block, off, hex8(v).c_str());
    return b;
}

// One transcript line for each byte, in order: direction "R" and byte 0xC3 give "R 0xc3".
std::vector<std::string> bytes_lines(const char *dir, const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> out;
    for (uint8_t b : bytes) {
        char s[16];
        std::snprintf(s, sizeof s, "%s 0x%02x", dir, b);
        out.push_back(s);
    }
    return out;
}

// Keeps the lines that start with 'W' in their order, so status reads and polls, whose number may
// vary, stay out of the comparison.
std::vector<std::string> writes_of(const std::vector<std::string> &trace)
{
    std::vector<std::string> out;
    for (const auto &l : trace)
        if (l[0] == 'W')
            out.push_back(l);
    return out;
}

// The memories are members because the bus is handed their addresses and uses them during the
// test. A test that wants another target at a taken address detaches the old one first.
class I2cTest : public PlatformBoot {
protected:
    void SetUp() override
    {
        PlatformBoot::SetUp();
        for (unsigned bus = 0; bus < SIM_I2C_BUSES; bus++) {
            ASSERT_TRUE(sim_i2c_attach(bus, SENSOR_ADDR, &sensor_[bus]));
            ASSERT_TRUE(sim_i2c_attach(bus, EEPROM_ADDR, &eeprom_[bus]));
        }
    }

    // Takes the adapter of `bus` and fills a client for `addr` (as a peripheral's interface layer does).
    i2c_client_t client_on(unsigned bus, uint16_t addr, uint32_t speed = I2C_SPEED_FAST_PLUS)
    {
        i2c_client_t c{};
        c.dev.id = SENSOR_A;
        c.addr = addr;
        c.speed_cfg = speed;
        // Adapter ids equal the bus numbers, 0 to 2, so the bus can serve as the id.
        c.adapter = i2c_adapter_query(bus);
        EXPECT_NE(nullptr, c.adapter);
        // Tests that use this helper do not put the adapter back, so it stays open until they end.
        // The first get also initialises the controller, which is why tests clear the register
        // trace after making their client and not before.
        bool done = in_task([&] { EXPECT_EQ(0, i2c_adapter_get(c.adapter)); });
        EXPECT_TRUE(done);
        return c;
    }

    // The console with the UART's line ends made plain.
    static std::string console()
    {
        std::string out, text = uart();
        // Drops a carriage return only when a line feed follows, so "a\r\n" becomes "a\n" while a
        // lone one stays. Expected texts can then end in a plain "\n".
        for (size_t i = 0; i < text.size(); i++)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                out += text[i];
        return out;
    }

    // The routine whose line holds `text`.
    static std::string logged_in(const std::string &text) { return log_head_of(console(), text); }

    // Runs fn in a task and lets the log task drain.
    void task(const std::function<void()> &fn, uint64_t ms = 10000)
    {
        // The lambdas passed in capture test locals by reference, and the tests read those locals
        // right after the call. That depends on the task having ended before this helper returns.
        ASSERT_TRUE(in_task(fn, 20, ms));
        ASSERT_TRUE(flush_log());
    }

    // The first figure is the number of register address bytes a target takes before data, the
    // second its size in bytes. A sensor thus covers the full 16-bit range of registers.
    sim_i2c_memory sensor_[SIM_I2C_BUSES] = {{2, 0x10000}, {2, 0x10000}, {2, 0x10000}};
    sim_i2c_memory eeprom_[SIM_I2C_BUSES] = {{2, 0x2000}, {2, 0x2000}, {2, 0x2000}};
};

TEST_F(I2cTest, BootRegistersThreeAdaptersAndQueryRefusesOtherIds)
{
    const char *names[] = {"ISP_I2C_1", "ISP_I2C_2", "ISP_I2C_3"};
    const uint32_t bases[] = {0xE8400000u, 0xE8401000u, 0xE8408000u};
    const uint32_t irqs[] = {40, 41, 46};
    for (uint32_t id = 0; id < 3; id++) {
        i2c_adapter_t *a = i2c_adapter_query(id);
        ASSERT_NE(nullptr, a) << id;
        EXPECT_STREQ(names[id], a->dev.name);
        EXPECT_EQ(bases[id], a->base);
        EXPECT_EQ(irqs[id], a->irq);
        EXPECT_EQ(4u, a->max_speed_cfg);
        // Each id owns the next pair of pins: id 2 gives 25 + 4 = 29 for SCL and 30 for SDA.
        EXPECT_EQ(25u + 2 * id, a->scl_gpio);
        EXPECT_EQ(26u + 2 * id, a->sda_gpio);
    }
    // A device registered under another id is no adapter.
    EXPECT_EQ(nullptr, i2c_adapter_query(3));
    EXPECT_EQ(nullptr, i2c_adapter_query(SENSOR_A));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, console().find("unknown device id=3\n"));

    // Registering the adapters again is refused.
    int again = 0;
    // Boot has already run this once, so the first adapter's name is taken and the whole call
    // answers -1.
    ASSERT_TRUE(in_task([&] { again = module_init_i2c(); }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(-1, again);
    EXPECT_NE(std::string::npos, console().find("device <ISP_I2C_1> has been registered\n"));
}

// The first get opens the adapter: FIFO depths, interrupt line, controller
// initialisation with the counts of the platform's input clock.
struct OpenCase {
    // One platform and what its input clock must lead to. clk is in kHz; the h and l fields are
    // SCL high and low counts for standard, fast and high speed, and the spk fields and sda_hold
    // are further timing counts, all in ticks of that clock.
    uint32_t platform_id;
    uint32_t clk;
    uint32_t ss_h, ss_l, fs_h, fs_l, hs_h, hs_l, fs_spk, hs_spk, sda_hold;
};

void PrintTo(const OpenCase &c, std::ostream *os)
{
    *os << "platform id " << c.platform_id;
}

class I2cOpenTest : public I2cTest, public ::testing::WithParamInterface<OpenCase> {
protected:
    // The platform id has to be in the board configuration before the firmware boots, since the
    // clock and the counts checked below depend on it.
    void configure(sim_board_config &cfg) override { cfg.platform_id = GetParam().platform_id; }
};

TEST_P(I2cOpenTest, OpenProgramsTheControllerForTheInputClock)
{
    const OpenCase &p = GetParam();
    i2c_adapter_t *a = i2c_adapter_query(1);
    ASSERT_NE(nullptr, a);
    // Cleared just before the first get, so the trace holds the opening and nothing from boot.
    sim_isp_trace_clear();
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, i2c_adapter_get(a)); }));
    EXPECT_EQ(16u, a->tx_fifo_depth);
    EXPECT_EQ(16u, a->rx_fifo_depth);
    // The stored control word has its speed bits clear. A transfer adds them for its client, for
    // example 0x61 | 0x04 = 0x65 for fast speed.
    EXPECT_EQ(0x61u, a->control);
    EXPECT_EQ(p.clk, a->clk_khz);
    EXPECT_TRUE(sim_gic_state(41).enabled);

    // The expected order: pulse the reset bit, disable the controller, set the counts, then the
    // FIFO thresholds and the control word, and mask the interrupts last. The disable has to come
    // before the rest, because this kind of controller takes its timing and control settings only
    // while disabled.
    std::vector<std::string> golden = {
        "W ISP_ISPSS_CTRL+0x060 = 0x00000400",
        "W ISP_ISPSS_CTRL+0x060 = 0x00000000",
        w("ISP_I2C_2", 0x6C, 0),
        w("ISP_I2C_2", 0x14, p.ss_h), w("ISP_I2C_2", 0x18, p.ss_l),
        w("ISP_I2C_2", 0x1C, p.fs_h), w("ISP_I2C_2", 0x20, p.fs_l),
        w("ISP_I2C_2", 0x24, p.hs_h), w("ISP_I2C_2", 0x28, p.hs_l),
        w("ISP_I2C_2", 0xA0, p.fs_spk), w("ISP_I2C_2", 0xA4, p.hs_spk), w("ISP_I2C_2", 0x7C, p.sda_hold),
        w("ISP_I2C_2", 0x3C, 8), w("ISP_I2C_2", 0x38, 0), w("ISP_I2C_2", 0x00, 0x61),
        w("ISP_I2C_2", 0x30, 0),
    };
    // The traces of the two address ranges are fetched separately and joined by hand with the
    // reset in front. The comparison therefore proves the order within each range, not the order
    // between the reset and the controller writes.
    std::vector<std::string> actual = writes_of(sim_isp_trace_lines(0xE8401000u, 0x1000));
    std::vector<std::string> reset = writes_of(sim_isp_trace_lines(ISPSS_RESET_WORD, 4));
    actual.insert(actual.begin(), reset.begin(), reset.end());
    EXPECT_TRUE(lines_match(golden, actual));

    // The last put releases the interrupt line; the controller is not touched.
    sim_isp_trace_clear();
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, i2c_adapter_put(a)); }));
    EXPECT_FALSE(sim_gic_state(41).enabled);
    // This trace is not filtered through writes_of, so even a register read during the put would
    // fail the test.
    EXPECT_TRUE(sim_isp_trace_lines(0xE8401000u, 0x1000).empty());
}

// The counts follow from the clock. For sda_hold, 144 ticks at 480000 kHz last 300 ns and 9 ticks
// at 32768 kHz about 275 ns; a tenth tick would go past 300 ns. A change of clock means new
// figures in the whole row.
INSTANTIATE_TEST_SUITE_P(Clocks, I2cOpenTest,
                         ::testing::Values(OpenCase{0, 480000, 2061, 2399, 429, 767, 189, 239, 24, 4, 144},
                                           OpenCase{1, 32768, 138, 163, 26, 51, 10, 15, 1, 0, 9}),
                         [](const ::testing::TestParamInfo<OpenCase> &i) {
                             return "Platform" + std::to_string(i.param.platform_id);
                         });

TEST_F(I2cTest, RegisterHelpersGiveTheirBusTranscripts)
{
    i2c_client_t c16 = client_on(0, SENSOR_ADDR);
    i2c_client_t c8 = client_on(0, EEPROM_ADDR);
    // The 8-bit helpers send a single register address byte, while the fixture's EEPROM expects
    // two. It is therefore replaced by a target with one address byte and 256 registers.
    sim_i2c_memory eeprom8(1, 0x100);
    sim_i2c_detach(0, EEPROM_ADDR);
    ASSERT_TRUE(sim_i2c_attach(0, EEPROM_ADDR, &eeprom8));
    sensor_[0].set8(0x3008, 0xC3);
    eeprom8.set8(0x21, 0x7E);
    uint8_t v16 = 0, v8 = 0;
    task([&] {
        EXPECT_EQ(0, i2c_write_reg(&c16, 0x0100, 0x5A));
        EXPECT_EQ(0, i2c_read_reg(&c16, 0x3008, &v16));
        EXPECT_EQ(0, i2c_write_8bit_reg(&c8, 0x20, 0x11));
        EXPECT_EQ(0, i2c_read_8bit_reg(&c8, 0x21, &v8));
    });
    EXPECT_EQ(0x5A, sensor_[0].get8(0x0100));
    EXPECT_EQ(0xC3, v16);
    EXPECT_EQ(0x11, eeprom8.get8(0x20));
    EXPECT_EQ(0x7E, v8);
    // Register addresses go out high byte first. A read sends the address as a write and turns
    // round with a repeated start, "Sr", with no stop in between, so the two halves stay one
    // transfer.
    EXPECT_TRUE(lines_match({"S 0x36 W", "W 0x01", "W 0x00", "W 0x5a", "P",
                             "S 0x36 W", "W 0x30", "W 0x08", "Sr 0x36 R", "R 0xc3", "P",
                             "S 0x50 W", "W 0x20", "W 0x11", "P",
                             "S 0x50 W", "W 0x21", "Sr 0x50 R", "R 0x7e", "P"},
                            sim_i2c_transcript(0)));
    // A successful transfer leaves the controller disabled with its interrupts masked.
    EXPECT_EQ(0u, sim_isp_reg_peek(0xE840006Cu));
}

TEST_F(I2cTest, BlockWriteOf254BytesIsOneMessageAndLongerIsRefused)
{
    i2c_client_t c = client_on(2, EEPROM_ADDR);
    // 254 data bytes and the two address bytes make a message of 256 bytes in all.
    std::vector<uint8_t> data(254);
    // Since 7 is odd, the 254 values all differ modulo 256, so a lost or swapped byte shows. Index
    // 37, for example, gives 260, stored as 4.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7 + 1);
    int r255 = 0;
    std::vector<uint8_t> big(255, 0xEE);
    task([&] {
        EXPECT_EQ(0, i2c_block_write_reg(&c, 0x0100, data.data(), 254));
        r255 = i2c_block_write_reg(&c, 0x0100, big.data(), 255);
    });
    EXPECT_EQ(-1, r255);
    EXPECT_NE(std::string::npos, console().find("length is larger than 254\n"));
    std::vector<std::string> golden = {"S 0x50 W", "W 0x01", "W 0x00"};
    auto body = bytes_lines("W", data);
    golden.insert(golden.end(), body.begin(), body.end());
    golden.push_back("P");
    // The golden holds the first write alone, which also proves that the refused 255 bytes put
    // nothing on the bus.
    EXPECT_TRUE(lines_match(golden, sim_i2c_transcript(2)));
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(data[i], eeprom_[2].get8(uint32_t(0x100 + i))) << i;
}

TEST_F(I2cTest, LongReadsRefillTheFifosUntilDone)
{
    i2c_client_t c = client_on(1, EEPROM_ADDR);
    // 1000 bytes are far more than the 16 entries of each FIFO, so the read can only finish if the
    // driver keeps queuing read commands and draining data.
    std::vector<uint8_t> image(1000);
    // Mixing in the shifted index keeps the pattern from repeating every 256 bytes: index 0 gives
    // 0x00 but index 256 gives 0x20. A read that slipped by 256 would be noticed.
    for (size_t i = 0; i < image.size(); i++)
        image[i] = uint8_t(i ^ (i >> 3));
    eeprom_[1].load(0x0400, image);
    std::vector<uint8_t> got(image.size(), 0);
    task([&] { EXPECT_EQ(0, i2c_block_read_reg(&c, 0x0400, got.data(), uint32_t(got.size()))); });
    EXPECT_EQ(image, got);
    std::vector<std::string> golden = {"S 0x50 W", "W 0x04", "W 0x00", "Sr 0x50 R"};
    auto body = bytes_lines("R", image);
    golden.insert(golden.end(), body.begin(), body.end());
    golden.push_back("P");
    EXPECT_TRUE(lines_match(golden, sim_i2c_transcript(1)));
}

// Aborts: the decoded result and its texts; a failed read leaves the caller's value.
struct AbortCase {
    // One way to make a transfer abort. arrange is a plain function pointer, so its lambdas cannot
    // capture and get the target and the bus as arguments. The transcript covers a failed read
    // followed by a failed write.
    const char *name;
    void (*arrange)(sim_i2c_memory &sensor, unsigned bus);
    int result;
    const char *text;
    std::vector<std::string> transcript;
};

void PrintTo(const AbortCase &c, std::ostream *os)
{
    *os << c.name;
}

class I2cAbortTest : public I2cTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(I2cAbortTest, AbortIsDecodedAndTheValueKept)
{
    const AbortCase &p = GetParam();
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    p.arrange(sensor_[0], 0);
    // A marker value that no target here supplies; finding it unchanged later shows that the
    // failed read stored nothing.
    uint8_t v = 0xA5;
    int rd = 0, wr = 0;
    task([&] {
        rd = i2c_read_reg(&c, 0x0010, &v);
        wr = i2c_write_reg(&c, 0x0010, 0x01);
    });
    EXPECT_EQ(p.result, rd);
    EXPECT_EQ(p.result, wr);
    EXPECT_EQ(0xA5, v);
    std::string log = console();
    // Two in total, one for the read and one for the write: the single-register helpers do not
    // retry, unlike the block helpers.
    EXPECT_EQ(2u, count_of(log, std::string("i2c_handle_tx_abort: ") + p.text + "\n")) << log;
    EXPECT_EQ(2u, count_of(log, " abort, ret = " + std::to_string(p.result) + "\n")) << log;
    EXPECT_EQ(1u, count_of(log, "read reg fail\n"));
    EXPECT_EQ(1u, count_of(log, "write reg fail\n"));
    // The read fails while its register address is still being written, so read and write leave
    // the same lines on the bus.
    EXPECT_TRUE(lines_match(p.transcript, sim_i2c_transcript(0)));

    // The next transfer works again.
    sim_i2c_detach(0, SENSOR_ADDR);
    // A new target carries no faults, so one recovery check serves all cases, whether the sensor
    // was detached or told to misbehave.
    sim_i2c_memory fresh(2, 0x10000);
    fresh.set8(0x0010, 0x42);
    ASSERT_TRUE(sim_i2c_attach(0, SENSOR_ADDR, &fresh));
    task([&] { EXPECT_EQ(0, i2c_read_reg(&c, 0x0010, &v)); });
    EXPECT_EQ(0x42, v);
}

// Results are negative Linux error numbers: -121 is EREMOTEIO for both refusals and -11 is EAGAIN
// for lost arbitration. nack_data_at counts from 0, so 1 refuses the second byte, 0x10. The lost
// arbitration lines have no "P", because a master that has lost the bus may not send a stop.
INSTANTIATE_TEST_SUITE_P(
    Sources, I2cAbortTest,
    ::testing::Values(
        AbortCase{"AddressNack", [](sim_i2c_memory &, unsigned bus) { sim_i2c_detach(bus, SENSOR_ADDR); }, -121,
                  "slave address not acknowledged (7bit mode)", {"S 0x36 W NACK", "P", "S 0x36 W NACK", "P"}},
        AbortCase{"DataNack", [](sim_i2c_memory &s, unsigned) { s.faults.nack_data_at = 1; }, -121,
                  "data not acknowledged",
                  {"S 0x36 W", "W 0x00", "W 0x10 NACK", "P", "S 0x36 W", "W 0x00", "W 0x10 NACK", "P"}},
        AbortCase{"LostArbitration", [](sim_i2c_memory &s, unsigned) { s.faults.lose_arbitration = true; }, -11,
                  "lost arbitration", {"S 0x36 W LOST", "S 0x36 W LOST"}}),
    [](const ::testing::TestParamInfo<AbortCase> &i) { return std::string(i.param.name); });

TEST_F(I2cTest, BlockWriteToAnAbsentDeviceTriesTwice)
{
    // Nothing is attached at 0x0C, so each try ends at the address byte and none of the four data
    // bytes is sent.
    i2c_client_t c = client_on(0, 0x0C);
    uint8_t data[4] = {1, 2, 3, 4};
    int r = 0;
    task([&] { r = i2c_block_write_reg(&c, 0x0010, data, 4); });
    EXPECT_EQ(-121, r);
    std::string log = console();
    // The driver counts its tries from 0, so "fail 1 times" belongs to the second and last one.
    size_t first = log.find("block write reg: 0x10 fail 0 times\n");
    size_t second = log.find("block write reg: 0x10 fail 1 times\n");
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, second) << log;
    EXPECT_LT(first, second);
    EXPECT_TRUE(lines_match({"S 0x0c W NACK", "P", "S 0x0c W NACK", "P"}, sim_i2c_transcript(0)));
}

// A block read with nowhere to put the bytes or nothing to read (the length
// is taken as 16 bits) moves nothing: -22 after both tries, and the bus sees nothing.
TEST_F(I2cTest, BlockReadThatCanMoveNothingAnswersEinval)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    uint8_t buf[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char *name;
        uint8_t *buf;
        uint32_t len;
    };
    // 0x10000 cut to 16 bits is 0, so the last case behaves like the zero length although its
    // buffer is valid.
    const Case cases[] = {{"null buffer", nullptr, 4}, {"zero length", buf, 0}, {"length 0x10000", buf, 0x10000}};
    sim_i2c_transcript_clear(0);
    size_t n = 0;
    for (const Case &k : cases) {
        int r = 0;
        task([&] { r = i2c_block_read_reg(&c, 0x0010, k.buf, k.len); });
        EXPECT_EQ(-22, r) << k.name;
        // The console is not cleared between cases, so the expected count grows by one with each.
        // "fail 1 times" is logged on the second try, which shows that both tries were made.
        EXPECT_EQ(++n, count_of(console(), "block read reg: 0x10 fail 1 times\n")) << k.name;
    }
    EXPECT_EQ(0x11, buf[0]);
    EXPECT_TRUE(sim_i2c_transcript(0).empty());
}

// A bad message is refused by the transfer's queuing before any byte of the
// set goes out (a later one found only after the first were on the bus
// would leave a device with half a transfer): " msg_err, ret = -22" follows
// its line, and the bus sees nothing. A set with no messages has no first
// message to address the controller with.
TEST_F(I2cTest, MalformedMessageSetsAreRefusedBeforeTheBus)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    uint8_t b0[2] = {0, 1}, b1[1] = {0};
    struct Case {
        const char *name;
        std::vector<i2c_msg_t> msgs;
        bool null_set;
        const char *text;
        const char *func;   // the routine that logs `text`
    };
    std::vector<Case> cases = {
        {"empty set", {}, false, "'msgs == NULL || num <= 0' failed\n", "i2c_xfer"},
        {"null set", {}, true, "'msgs == NULL || num <= 0' failed\n", "i2c_xfer"},
        {"mixed addresses", {{0x36, 0, 2, 0, b0}, {0x37, I2C_M_RD, 1, 0, b1}}, false, " invalid target address\n",
         "i2c_xfer_msg"},
        {"zero length", {{0x36, 0, 2, 0, b0}, {0x36, I2C_M_RD, 0, 0, b1}}, false, " invalid message length\n",
         "i2c_xfer_msg"},
        {"zero-length first message", {{0x36, 0, 0, 0, b0}}, false, " invalid message length\n", "i2c_xfer_msg"},
        // The first message is checked first, as the queuing goes.
        {"zero-length first message, then another address", {{0x36, 0, 0, 0, b0}, {0x37, 0, 2, 0, b0}}, false,
         " invalid message length\n", "i2c_xfer_msg"},
        {"null buffer", {{0x36, 0, 2, 0, nullptr}}, false, "'msgs[i].buf == NULL' failed\n", "i2c_xfer_msg"},
        {"null buffer of a later message", {{0x36, 0, 2, 0, b0}, {0x36, I2C_M_RD, 1, 0, nullptr}}, false,
         "'msgs[i].buf == NULL' failed\n", "i2c_xfer_msg"},
    };
    sim_i2c_transcript_clear(0);
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case counts its own error lines below, so output of the case before must be gone.
        sim_uart_clear_output();
        int r = 0;
        task([&] {
            r = i2c_xfer(c.adapter, k.null_set ? nullptr : k.msgs.data(), int(k.msgs.size()), 0, I2C_SPEED_FAST);
        });
        EXPECT_EQ(-22, r);
        const std::string log = console();
        size_t at = log.find(k.text);
        ASSERT_NE(std::string::npos, at) << log;
        EXPECT_EQ(k.func, logged_in(k.text));
        // True for the empty and the null set. i2c_xfer refuses these itself, before any queuing,
        // so there is one error line and no msg_err line. The other cases log the reason first and
        // then msg_err, two lines in all.
        bool set = k.msgs.empty();
        size_t msg_err = log.find(" msg_err, ret = -22\n");
        EXPECT_EQ(set, msg_err == std::string::npos) << log;
        if (!set)
            EXPECT_LT(at, msg_err);
        EXPECT_EQ(set ? 1u : 2u, count_of(log, "[E/I2C] <")) << log;
        EXPECT_TRUE(sim_i2c_transcript(0).empty());
    }
    EXPECT_EQ(std::string::npos, console().find("<i2c_check_msgs,"));
    // The controller is in order for the next transfer.
    sensor_[0].set8(0x0010, 0x42);
    uint8_t v = 0;
    task([&] { EXPECT_EQ(0, i2c_read_reg(&c, 0x0010, &v)); });
    EXPECT_EQ(0x42, v);
}

// A transfer without an adapter fails where the transfer starts, at the
// adapter's lock: 1 and " hw_lock failed, %s".
TEST_F(I2cTest, ATransferWithoutAnAdapterFailsAtTheLock)
{
    uint8_t b[2] = {0, 1};
    i2c_msg_t msg = {SENSOR_ADDR, 0, 2, 0, b};
    int r = 0;
    task([&] { r = i2c_xfer(nullptr, &msg, 1, 0, I2C_SPEED_FAST); });
    EXPECT_EQ(1, r);
    const std::string log = console();
    EXPECT_NE(std::string::npos, log.find(" hw_lock failed, ")) << log;
    EXPECT_EQ("i2c_xfer", logged_in(" hw_lock failed, "));
    // No separate null check may answer first: the failure has to come from taking the lock.
    EXPECT_EQ(std::string::npos, log.find("adap == NULL"));
}

// A controller that never confirms its enable: the warning is the enable's,
// and the transfer goes on.
TEST_F(I2cTest, UnconfirmedEnableIsWarnedUnderTheEnable)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    // Set after the client has opened the adapter, so only the transfer meets it. The read must
    // still answer 0, as a missing confirmation is a warning and not an error.
    sim_i2c_enable_stuck(0, true);
    uint8_t v = 0;
    int r = -1;
    task([&] { r = i2c_read_reg(&c, 0x0010, &v); });
    sim_i2c_enable_stuck(0, false);
    EXPECT_EQ(0, r);
    const std::string log = console();
    EXPECT_NE(std::string::npos, log.find("[W/I2C] <i2c_enable,")) << log;
    EXPECT_NE(std::string::npos, log.find(" timeout in enabling adapter\n"));
    EXPECT_EQ(std::string::npos, log.find("<i2c_set_enable,"));
}

TEST_F(I2cTest, TimeOutRecoversTheBusAndTheNextTransferWorks)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    sensor_[0].faults.hang_next = true;
    sim_isp_trace_clear();
    int r = 0;
    uint64_t t0 = 0, t1 = 0;
    task([&] {
        // The clock is read inside the task, so the span covers the call itself and not the wait
        // for the task to be scheduled or for the log to drain.
        t0 = fw_now_ms();
        r = i2c_write_reg(&c, 0x0100, 0x01);
        t1 = fw_now_ms();
    });
    EXPECT_EQ(-110, r);
    // A 3-byte write waits 1007 ms; the recovery adds its reset pulse and enable polls.
    EXPECT_GE(t1 - t0, 1007u);
    EXPECT_LT(t1 - t0, 1030u);
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find(" controller timed out, ")) << log;
    // Three bytes: two of register address and one of data.
    EXPECT_NE(std::string::npos, log.find(", totallen 3\n")) << log;
    EXPECT_NE(std::string::npos, log.find("sda level is 1 before\n"));
    EXPECT_NE(std::string::npos, log.find("sda level is 1 after\n"));

    // Recovery: abort the running transfer, reset and initialise the
    // controller, mask it, clock ten SCL pulses with the pins muxed to GPIO.
    // SCL is GPIO 25 (group 3, bit 1: data at +0x008), SDA GPIO 26 (bit 2, +0x010).
    std::vector<std::string> scl, sda;
    // GPIO 25 is 3 x 8 + 1, hence group 3, bit 1. The data offset is the pin's mask shifted left
    // by two: 2 << 2 = 0x008 for SCL and 4 << 2 = 0x010 for SDA. Lines at other offsets, such as
    // the direction register, are left out.
    for (const std::string &l : sim_isp_trace_lines(sim_gpio_base(3), 0x1000)) {
        if (l.find("+0x008 ") != std::string::npos)
            scl.push_back(l);
        if (l.find("+0x010 ") != std::string::npos)
            sda.push_back(l);
    }
    std::vector<std::string> pulses;
    // Each pulse drives SCL low and then high, so the line is left high after the tenth.
    for (int i = 0; i < 10; i++) {
        pulses.push_back("W GPIO3+0x008 = 0x00000000");
        pulses.push_back("W GPIO3+0x008 = 0x00000002");
    }
    EXPECT_TRUE(lines_match(pulses, scl));
    // SDA is read once before and once after the pulses. The value 4 is bit 2 set, which the log
    // reports as level 1.
    EXPECT_EQ((std::vector<std::string>{"R GPIO3+0x010 -> 0x00000004", "R GPIO3+0x010 -> 0x00000004"}), sda);
    // Both pins must end as inputs, so that the GPIO block no longer drives the lines when the
    // controller gets them back.
    EXPECT_FALSE(sim_gpio_is_output(25));
    EXPECT_FALSE(sim_gpio_is_output(26));
    EXPECT_EQ(10, sim_i2c_gpio_scl_pulses(0));
    // Writing 0 gives both pins to GPIO and 1 returns them to the controller. Without the return,
    // the next transfer would not reach the bus.
    EXPECT_TRUE(lines_match({"W IOMG+0x058 = 0x00000000", "W IOMG+0x05c = 0x00000000",
                             "W IOMG+0x058 = 0x00000001", "W IOMG+0x05c = 0x00000001"},
                            sim_isp_trace_lines(0xE896C000u, 0x1000)));
    auto ctl = writes_of(sim_isp_trace_lines(0xE8400000u, 0x1000));
    // The value 3 is the enable bit together with the abort bit, so the abort is asked for while
    // the controller is still enabled.
    auto abort_at = std::find(ctl.begin(), ctl.end(), w("ISP_I2C_1", 0x6C, 3));
    ASSERT_NE(ctl.end(), abort_at);
    // The last controller write masks the interrupts, so nothing left over from the failed
    // transfer can raise one afterwards.
    EXPECT_EQ(w("ISP_I2C_1", 0x30, 0), ctl.back());
    // Two writes are one reset pulse, the bit set and then cleared.
    EXPECT_EQ(2u, writes_of(sim_isp_trace_lines(ISPSS_RESET_WORD, 4)).size());

    sensor_[0].set8(0x0200, 0x99);
    uint8_t v = 0;
    task([&] { EXPECT_EQ(0, i2c_read_reg(&c, 0x0200, &v)); });
    EXPECT_EQ(0x99, v);
}

TEST_F(I2cTest, TargetAnsweringJustAfterTheTimeOutLeavesNothingForTheNextTransfer)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    // The 3-byte write times out at 1007 ms; the target would finish just after.
    sensor_[0].faults.stretch_next_ns = 1008'000'000ull;
    int r = 0;
    task([&] { r = i2c_write_reg(&c, 0x0100, 0x01); });
    EXPECT_EQ(-110, r);
    // The target would have been ready 1 ms after the time-out, but by then the recovery had ended
    // the transfer, so the data byte never reached its register.
    EXPECT_EQ(0, sensor_[0].get8(0x0100));
    sensor_[0].set8(0x0400, 0x3C);
    uint8_t v = 0;
    task([&] { EXPECT_EQ(0, i2c_read_reg(&c, 0x0400, &v)); });
    EXPECT_EQ(0x3C, v);
    // The timed-out write leaves a start and a stop with no data between them. The read that
    // follows is whole, with no leftover byte in front of it.
    EXPECT_TRUE(lines_match({"S 0x36 W", "P", "S 0x36 W", "W 0x04", "W 0x00", "Sr 0x36 R", "R 0x3c", "P"},
                            sim_i2c_transcript(0)));
}

TEST_F(I2cTest, TenBitClientsSetTheControllersAddressingMode)
{
    sim_i2c_memory chip(1, 0x100);
    // 0x2A5 is above 0x7F, the highest 7-bit address, so this target can only be reached with
    // 10-bit addressing.
    ASSERT_TRUE(sim_i2c_attach(2, 0x2A5, &chip));
    i2c_client_t c = client_on(2, 0x2A5);
    c.flags = I2C_CLIENT_TEN;
    // A second client on the same adapter. Taking an adapter that is already open must succeed
    // too.
    i2c_client_t seven = client_on(2, SENSOR_ADDR);
    task([&] {
        EXPECT_EQ(0, i2c_write_8bit_reg(&c, 0x10, 0x77));
        // Read between the two transfers, because each one sets the 0x10 bit again for its own
        // client. A bit left over from the 10-bit client would send the next address in the wrong
        // form.
        EXPECT_EQ(0x10u, sim_isp_reg_peek(0xE8408000u) & 0x10u);
        EXPECT_EQ(0, i2c_write_reg(&seven, 0x0010, 0x01));
        EXPECT_EQ(0u, sim_isp_reg_peek(0xE8408000u) & 0x10u);
    });
    EXPECT_EQ(0x77, chip.get8(0x10));
    EXPECT_TRUE(lines_match({"S 0x2a5 W", "W 0x10", "W 0x77", "P", "S 0x36 W", "W 0x00", "W 0x10", "W 0x01", "P"},
                            sim_i2c_transcript(2)));
}

TEST_F(I2cTest, ModuleExitUnregistersTheAdaptersOnce)
{
    // No client is made in this test, so no adapter is held when the module goes away.
    task([] { module_exit_i2c(); });
    for (uint32_t id = 0; id < 3; id++)
        EXPECT_EQ(nullptr, hw_query_by_id(id)) << id;
    task([] { module_exit_i2c(); });
    // Exactly one such line from two exits: the first exit found the adapter and removed it, the
    // second only reports it missing. Registering afresh then works, since the name is free again.
    EXPECT_EQ(1u, count_of(console(), "no device <ISP_I2C_1> found\n"));
    int r = -1;
    task([&] { r = module_init_i2c(); });
    EXPECT_EQ(0, r);
    EXPECT_NE(nullptr, i2c_adapter_query(2));
}

TEST_F(I2cTest, StuckBusGivesTimeOutRecoveryThenAGoodTransfer)
{
    i2c_client_t c = client_on(1, SENSOR_ADDR);
    // The bus is held before the transfer starts, so the driver times out waiting for it to become
    // free and never sends a start. That is why the transcript stays empty below.
    sim_i2c_hold_bus(1);
    int r = 0;
    task([&] { r = i2c_write_reg(&c, 0x0100, 0x01); });
    EXPECT_EQ(-110, r);
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("timeout waiting for bus ready\n")) << log;
    // The level goes from 0 to 1 because the ten SCL pulses reach the bus model through the GPIO
    // pins and make it let go. In the time-out of a silent target the line was high both times.
    EXPECT_NE(std::string::npos, log.find("sda level is 0 before\n"));
    EXPECT_NE(std::string::npos, log.find("sda level is 1 after\n"));
    EXPECT_FALSE(sim_i2c_bus_held(1));
    EXPECT_EQ(10, sim_i2c_gpio_scl_pulses(1));
    EXPECT_TRUE(sim_i2c_transcript(1).empty());

    task([&] { EXPECT_EQ(0, i2c_write_reg(&c, 0x0100, 0x01)); });
    EXPECT_TRUE(lines_match({"S 0x36 W", "W 0x01", "W 0x00", "W 0x01", "P"}, sim_i2c_transcript(1)));
}

TEST_F(I2cTest, LateCompletionOfAnEarlierTransferDoesNotEndTheNextOne)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    sensor_[0].set8(0x0300, 0x5C);
    // What a completion posted after its transfer had timed out leaves behind.
    ASSERT_EQ(0u, os_sem_post(c.adapter->cmd_complete));
    // If the read took the stale post for its own completion, it would end before the byte arrived
    // and v would still be 0. The count must be used up before the transfer starts waiting.
    uint8_t v = 0;
    task([&] { EXPECT_EQ(0, i2c_read_reg(&c, 0x0300, &v)); });
    EXPECT_EQ(0x5C, v);
    EXPECT_TRUE(lines_match({"S 0x36 W", "W 0x03", "W 0x00", "Sr 0x36 R", "R 0x5c", "P"}, sim_i2c_transcript(0)));
}

// Speed configurations: IC_CON speed bits and the fast counts they program.
TEST_F(I2cTest, SpeedConfigurationsProgramTheirCounts)
{
    i2c_client_t c = client_on(0, SENSOR_ADDR);
    struct Case {
        uint32_t speed;
        uint32_t con;
        int fs_h, fs_l;   // -1: not written
    };
    // Speeds 3, 2 and 0 share the fast bits and differ in their counts. At 480000 kHz, the clock
    // whose open case has the same 429 and 767, these sum to 1196 ticks or about 2.5 us a cycle,
    // while 141 and 287 sum to 428 or about 0.9 us. The counts change from 3 to 2 and back at 0,
    // so each transfer must program them again.
    const Case cases[] = {
        {3, 0x65, 141, 287}, {2, 0x65, 429, 767}, {0, 0x65, 141, 287}, {1, 0x63, -1, -1}, {4, 0x67, -1, -1},
    };
    for (const Case &k : cases) {
        sim_isp_trace_clear();
        c.speed_cfg = k.speed;
        task([&] { EXPECT_EQ(0, i2c_write_reg(&c, 0x0100, 0x01)); });
        auto ws = writes_of(sim_isp_trace_lines(0xE8400000u, 0x1000));
        std::vector<std::string> setup;
        // Keeps only the fast counts and the control register; the other writes of a transfer have
        // no part in the speed choice.
        for (const auto &l : ws)
            if (l.find("+0x01c") != std::string::npos || l.find("+0x020") != std::string::npos ||
                l.find("+0x000") != std::string::npos)
                setup.push_back(l);
        std::vector<std::string> golden;
        if (k.fs_h >= 0) {
            golden.push_back(w("ISP_I2C_1", 0x1C, uint32_t(k.fs_h)));
            golden.push_back(w("ISP_I2C_1", 0x20, uint32_t(k.fs_l)));
        }
        golden.push_back(w("ISP_I2C_1", 0x00, k.con));
        golden.push_back(w("ISP_I2C_1", 0x00, k.con));   // 10-bit bit cleared and written back
        EXPECT_TRUE(lines_match(golden, setup)) << "speed " << k.speed;
    }
    // Above the adapter's maximum: logged, the speed bits stay as they were.
    sim_isp_trace_clear();
    c.speed_cfg = 5;
    task([&] { EXPECT_EQ(0, i2c_write_reg(&c, 0x0100, 0x01)); });
    EXPECT_NE(std::string::npos, console().find(" the client's speed_cfg beyond of the adapter's speed_cfg\n"));
    // 0x67 was left by the case before, speed 4. The oversized speed is only reported, and the
    // transfer itself still succeeds.
    EXPECT_EQ(0x67u, sim_isp_reg_peek(0xE8400000u));
}

TEST_F(I2cTest, ThreeBusesInParallelKeepTheirOwnTranscripts)
{
    i2c_client_t c[3] = {client_on(0, SENSOR_ADDR), client_on(1, EEPROM_ADDR), client_on(2, SENSOR_ADDR)};
    // One byte, a few bytes and far more than a FIFO holds, so the buses finish at different times
    // and their interrupts interleave.
    const uint32_t lens[3] = {1, 3, 256};
    std::vector<uint8_t> out[3], in[3];
    for (unsigned b = 0; b < 3; b++) {
        // Each bus starts at its own value, 0x10, 0x20 or 0x30, so bytes that crossed to another
        // bus would show. On bus 2 the values wrap: index 255 gives 0x12F, stored as 0x2F.
        for (uint32_t i = 0; i < lens[b]; i++)
            out[b].push_back(uint8_t(0x10 * (b + 1) + i));
        in[b].assign(lens[b], 0);
        sim_i2c_memory &m = b == 1 ? eeprom_[b] : sensor_[b];
        m.load(0x1000, out[b]);
    }
    int done = 0;
    for (unsigned b = 0; b < 3; b++) {
        // b is captured by value, because the loop variable moves on while the tasks still need
        // their own bus number. The other locals are shared by reference, so the test has to wait
        // for all three tasks before it reads them.
        spawn(("i2c" + std::to_string(b)).c_str(), uint16_t(20 + b), [&, b] {
            // Writes are block writes of at most 254 bytes; 256 is read back.
            uint32_t wl = lens[b] > 254 ? 254 : lens[b];
            EXPECT_EQ(0, i2c_block_write_reg(&c[b], 0x2000, out[b].data(), wl));
            EXPECT_EQ(0, i2c_block_read_reg(&c[b], 0x1000, in[b].data(), lens[b]));
            done++;
        });
    }
    ASSERT_TRUE(run_until([&] { return done == 3; }, 5000));
    const uint16_t addrs[3] = {SENSOR_ADDR, EEPROM_ADDR, SENSOR_ADDR};
    for (unsigned b = 0; b < 3; b++) {
        EXPECT_EQ(out[b], in[b]) << b;
        char a[8];
        std::snprintf(a, sizeof a, "0x%02x", addrs[b]);
        uint32_t wl = lens[b] > 254 ? 254 : lens[b];
        std::vector<std::string> golden = {std::string("S ") + a + " W", "W 0x20", "W 0x00"};
        // The write body stops at 254 bytes on bus 2, while the read body below has all 256. On
        // the other buses both have the full length.
        auto wbody = bytes_lines("W", std::vector<uint8_t>(out[b].begin(), out[b].begin() + wl));
        golden.insert(golden.end(), wbody.begin(), wbody.end());
        golden.insert(golden.end(), {"P", std::string("S ") + a + " W", "W 0x10", "W 0x00",
                                     std::string("Sr ") + a + " R"});
        auto rbody = bytes_lines("R", out[b]);
        golden.insert(golden.end(), rbody.begin(), rbody.end());
        golden.push_back("P");
        EXPECT_TRUE(lines_match(golden, sim_i2c_transcript(b))) << "bus " << b;
    }
}

TEST_F(I2cTest, ClientsRegisterOnceAndUnregisterOnce)
{
    // The callback must be a lambda without captures to become a function pointer, so its counter
    // has to be static.
    static int opens = 0;
    static const hw_dev_ops peripheral_ops = {[](hw_dev *) {
                                                   ++opens;
                                                   return 0;
                                               },
                                               nullptr, nullptr};
    i2c_client_t c{};
    c.dev.id = SENSOR_B;
    c.dev.ops = &peripheral_ops;
    // Copied before anything is registered, so it has the same id but is a separate object.
    // Registering it is not an error for clients: the call answers 0 and logs the clash, whereas
    // registering the adapters twice answers -1.
    i2c_client_t twin = c;
    int r[6] = {};
    task([&] {
        r[0] = i2c_client_register(&c);
        r[1] = i2c_client_register(&twin);
        r[2] = i2c_client_get(&c);
        r[3] = i2c_client_put(&c);
        r[4] = i2c_client_unregister(&c);
        r[5] = i2c_client_unregister(&c);
    });
    // First and repeated calls all answer 0, so the results cannot tell them apart. The number of
    // opens, the query by id and the two log lines do that. The put succeeds although the client
    // has no second or third callback.
    EXPECT_EQ(0, r[0]);
    EXPECT_EQ(0, r[1]);
    EXPECT_EQ(0, r[2]);
    EXPECT_EQ(0, r[3]);
    EXPECT_EQ(0, r[4]);
    EXPECT_EQ(0, r[5]);
    EXPECT_EQ(1, opens);
    EXPECT_EQ(nullptr, hw_query_by_id(SENSOR_B));
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("device <SENSOR_B> has been registered\n")) << log;
    EXPECT_NE(std::string::npos, log.find("device <SENSOR_B> has been unregistered\n")) << log;
}

TEST_F(I2cTest, HelpersRefuseAMissingClientAndBurstWrite)
{
    // All fields are zero, so the adapter pointer is null. Together with the null client passed to
    // two of the helpers, this covers both ways of having no adapter.
    i2c_client_t no_adapter{};
    uint8_t v = 0x5A, d[2] = {};
    int r[7] = {};
    task([&] {
        r[0] = i2c_read_reg(nullptr, 0, &v);
        r[1] = i2c_read_8bit_reg(&no_adapter, 0, &v);
        r[2] = i2c_write_reg(&no_adapter, 0, 0);
        r[3] = i2c_write_8bit_reg(nullptr, 0, 0);
        r[4] = i2c_block_write_reg(&no_adapter, 0, d, 2);
        r[5] = i2c_block_read_reg(&no_adapter, 0, d, 2);
        r[6] = i2c_burst_write_reg(&no_adapter, 0, d, 2);
    });
    for (int x : r)
        EXPECT_EQ(-1, x);
    // Neither read may touch the caller's byte when it is refused.
    EXPECT_EQ(0x5A, v);
    std::string log = console();
    // The three counts add up to seven, one line for each call, so no helper fails silently or
    // complains twice.
    EXPECT_EQ(2u, count_of(log, "client adapter doesn't exist\n"));
    EXPECT_EQ(4u, count_of(log, "adapter error\n"));
    EXPECT_EQ(1u, count_of(log, " doesn't support burst write function\n"));
}

TEST_F(I2cTest, DumpPrintsTheAdapter)
{
    i2c_client_t c = client_on(2, SENSOR_ADDR);
    // The dump is reached through the adapter's device callbacks, the way generic device code
    // would call it, and not by name.
    task([&] { c.adapter->dev.ops->dump(&c.adapter->dev); });
    std::string log = console();
    // Each line is searched for on its own, so their order is not checked. Base address and
    // interrupt are those registered at boot for id 2, and the enable status is 0 because the
    // adapter is open but idle.
    for (const char *line : {"i2c id              : 2\n", "i2c name            : ISP_I2C_3\n",
                             "i2c base addr       : 0xe8408000\n", "i2c irq num         : 46\n",
                             "i2c max speed cfg   : 0x4\n", "i2c transfer status : 0x6\n",
                             "i2c enable status   : 0x0\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << log;
}

}  // namespace
