// The I2C controller model and the bus behind it, driven through its
// registers like a driver would, and the generic memory target.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
#include "sim/isp/isp_regs.h"

namespace {

::testing::AssertionResult lines_match(const std::vector<std::string> &golden, const std::vector<std::string> &actual)
{
    // A plain comparison would not show the lines one by one, so a mismatch prints the actual
    // transcript, ready to compare with the expected one.
    if (golden == actual)
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "transcript differs; actual:";
    for (const auto &l : actual)
        r << "\n  " << l;
    return r;
}

constexpr uint32_t B = 0xE8401000u;   // the second controller, line 41
constexpr uint32_t CON = 0x00, TAR = 0x04, DATA_CMD = 0x10, INTR_STAT = 0x2C, INTR_MASK = 0x30,
                   RAW = 0x34, TX_TL = 0x3C, CLR_INTR = 0x40, CLR_TX_ABRT = 0x54, CLR_STOP_DET = 0x60,
                   ENABLE = 0x6C, STATUS = 0x70, TXFLR = 0x74, RXFLR = 0x78, ABRT_SRC = 0x80,
                   ENABLE_STATUS = 0x9C, FS_H = 0x1C, FS_L = 0x20, COMP_PARAM_1 = 0xF4;
constexpr uint32_t RX_FULL = 0x4, TX_EMPTY = 0x10, TX_ABRT = 0x40, STOP_DET = 0x200;
// Flags ORed into a DATA_CMD entry: READ asks for a byte instead of sending one, and STOP ends the
// transfer after that entry.
constexpr uint32_t READ = 0x100, STOP = 0x200;

// Attaches a fresh memory target with two address bytes at 0x50 on controller 1. The bus gets a
// pointer to the member, so the target has to stay alive while transfers run.
class I2cBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        ASSERT_TRUE(sim_i2c_attach(1, 0x50, &eeprom_));
    }
    static uint32_t rd(uint32_t off) { return sim_bus_read32(B + off); }
    static void wr(uint32_t off, uint32_t v) { sim_bus_write32(B + off, v); }
    // Fast-mode plus at the 480 MHz input clock, as the driver programs it.
    static void start(uint16_t addr)
    {
        wr(FS_H, 141);
        wr(FS_L, 287);
        wr(CON, 0x65);
        wr(TAR, addr);
        wr(ENABLE, 1);
    }
    // 10 ms of simulated time, far more than these transfers need: at 8.1 us a byte, even a dozen
    // bytes take about 0.1 ms.
    static void run_out() { sim_advance_by(10'000'000); }

    sim_i2c_memory eeprom_{2, 0x100};
};

TEST_F(I2cBus, WriteThenCombinedReadGiveTheTranscriptAndData)
{
    EXPECT_EQ(0x000F0F00u, rd(COMP_PARAM_1));
    eeprom_.set8(0x12, 0xAB);
    eeprom_.set8(0x13, 0xCD);
    start(0x50);
    EXPECT_EQ(1u, rd(ENABLE_STATUS));
    // The first two bytes are the memory address, high byte first, so 0x77 is stored at 0x10.
    for (uint32_t v : {0x00u, 0x10u, 0x77u | STOP})
        wr(DATA_CMD, v);
    // No simulated time has passed since the writes, so all three entries are still queued.
    EXPECT_EQ(3u, rd(TXFLR));
    run_out();
    // No STOP separates the address from the reads, so the change of direction produces the
    // repeated start, shown as Sr in the transcript.
    for (uint32_t v : {0x00u, 0x12u, READ, READ | STOP})
        wr(DATA_CMD, v);
    run_out();
    EXPECT_EQ(2u, rd(RXFLR));
    EXPECT_EQ(0xABu, rd(DATA_CMD));
    EXPECT_EQ(0xCDu, rd(DATA_CMD));
    EXPECT_EQ(0x77, eeprom_.get8(0x10));
    EXPECT_TRUE(lines_match({"S 0x50 W", "W 0x00", "W 0x10", "W 0x77", "P", "S 0x50 W", "W 0x00", "W 0x12",
                             "Sr 0x50 R", "R 0xab", "R 0xcd", "P"},
                            sim_i2c_transcript(1)));
    EXPECT_EQ(eeprom_.transcript, sim_i2c_transcript(1));
    EXPECT_TRUE(sim_i2c_transcript(0).empty());
    // 900 ns per SCL period at fast-mode plus, nine periods a byte.
    EXPECT_EQ(9u * 900u, sim_i2c_byte_time_ns(1));
    // Address bytes count as well: 1 + 3 for the write, then 1 + 2 + 1 + 2 for the combined read,
    // 10 in all.
    EXPECT_EQ(10u, sim_i2c_bus_bytes(1));
}

// A long run keeps the latest lines only, on the bus and on the target: the
// model's records stay bounded however long the board runs.
TEST_F(I2cBus, TranscriptsKeepTheLatestLinesOnly)
{
    // The default keeps far more than a session's set-up writes; a small
    // limit shows the same rule in fewer transfers.
    EXPECT_EQ(SIM_I2C_TRANSCRIPT_MAX, sim_i2c_transcript_limit(4096));
    EXPECT_GE(SIM_I2C_TRANSCRIPT_MAX, size_t(1) << 20);
    const size_t limit = 4096;
    start(0x50);
    // 13 lines a transfer: start, the offset byte, ten data bytes, stop.
    const uint32_t transfers = limit / 13 + 100;
    // 4096 / 13 + 100 is 415 transfers, or 5395 lines, so the limit is certainly passed and old
    // lines must go.
    for (uint32_t n = 0; n < transfers; n++) {
        wr(DATA_CMD, 0x00);
        for (uint32_t i = 0; i < 10; i++)
            wr(DATA_CMD, (n & 0xff) | (i == 9 ? STOP : 0));
        run_out();
    }
    const std::vector<std::string> *both[] = {&sim_i2c_transcript(1), &eeprom_.transcript};
    for (const std::vector<std::string> *t : both) {
        EXPECT_LE(t->size(), limit);
        // The lower bound lets old lines be dropped in blocks, but not more than half the limit at
        // once.
        EXPECT_GE(t->size(), limit / 2);
        ASSERT_GE(t->size(), 13u);
        const std::vector<std::string> last(t->end() - 13, t->end());
        char data[16];
        snprintf(data, sizeof data, "W 0x%02x", (transfers - 1) & 0xff);
        EXPECT_EQ("S 0x50 W", last[0]);
        EXPECT_EQ(data, last[11]);
        EXPECT_EQ("P", last[12]);
    }
}

TEST_F(I2cBus, InterruptLineFollowsMaskedStatus)
{
    start(0x50);
    wr(INTR_MASK, 0);
    // The raw status bit is set, but with an empty mask it does not reach the interrupt line.
    EXPECT_FALSE(sim_gic_state(41).line);
    EXPECT_EQ(TX_EMPTY, rd(RAW) & TX_EMPTY);   // a level: the FIFO is at or below its threshold
    // 0x254 is RX_FULL, TX_EMPTY, TX_ABRT and STOP_DET together.
    wr(INTR_MASK, 0x254);
    EXPECT_TRUE(sim_gic_state(41).line);
    EXPECT_EQ(TX_EMPTY, rd(INTR_STAT));
    // With a threshold of 0 a single queued entry is enough to drop TX_EMPTY, and the line falls
    // with it.
    wr(TX_TL, 0);
    wr(DATA_CMD, 0x00);
    wr(DATA_CMD, READ | STOP);
    EXPECT_FALSE(sim_gic_state(41).line);
    run_out();
    EXPECT_EQ(RX_FULL | TX_EMPTY | STOP_DET, rd(INTR_STAT));
    // Taking the only received byte drops RX_FULL, while STOP_DET stays latched until its clear
    // register is read.
    rd(DATA_CMD);
    rd(CLR_STOP_DET);
    EXPECT_EQ(TX_EMPTY, rd(INTR_STAT));
    // TX_EMPTY is still active in the raw status; leaving it out of the mask is what lowers the
    // line.
    wr(INTR_MASK, 0x244 & ~TX_EMPTY);
    EXPECT_FALSE(sim_gic_state(41).line);
    wr(ENABLE, 0);
    EXPECT_EQ(0u, rd(ENABLE_STATUS));
    EXPECT_EQ(0u, rd(RAW) & TX_EMPTY);
}

// One way for a transfer to fail: arrange plants the fault in the target before the transfer
// starts, and source is the value then expected in ABRT_SRC.
struct AbortCase {
    const char *name;
    uint16_t addr;
    void (*arrange)(sim_i2c_memory &);
    uint32_t source;
    std::vector<std::string> transcript;
};

// GoogleTest finds this by its name and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const AbortCase &c, std::ostream *os)
{
    *os << c.name;
}

class I2cBusAbort : public I2cBus, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(I2cBusAbort, AbortSetsItsSourceAndFlushes)
{
    const AbortCase &p = GetParam();
    p.arrange(eeprom_);
    start(p.addr);
    // Three entries are queued so that a failure at the address or at the second byte leaves some
    // behind, which the abort must flush.
    wr(DATA_CMD, 0x00);
    wr(DATA_CMD, 0x01);
    wr(DATA_CMD, 0x02 | STOP);
    run_out();
    EXPECT_EQ(TX_ABRT, rd(RAW) & TX_ABRT);
    EXPECT_EQ(p.source, rd(ABRT_SRC));
    EXPECT_EQ(0u, rd(TXFLR));
    // Until the abort is cleared the FIFO takes nothing.
    wr(DATA_CMD, 0x00);
    EXPECT_EQ(0u, rd(TXFLR));
    // Reading the clear register drops the interrupt and also zeroes the abort source.
    rd(CLR_TX_ABRT);
    EXPECT_EQ(0u, rd(ABRT_SRC));
    EXPECT_EQ(0u, rd(RAW) & TX_ABRT);
    EXPECT_TRUE(lines_match(p.transcript, sim_i2c_transcript(1)));
}

// A missing target and a refused address give the same source, 0x1. nack_data_at counts from 0, so
// 1 refuses the second byte. After lost arbitration there is no P line, since the controller no
// longer owns the bus to send a stop.
INSTANTIATE_TEST_SUITE_P(
    Sources, I2cBusAbort,
    ::testing::Values(
        AbortCase{"NoTarget", 0x51, [](sim_i2c_memory &) {}, 0x1, {"S 0x51 W NACK", "P"}},
        AbortCase{"AddressNack", 0x50, [](sim_i2c_memory &m) { m.faults.nack_address = true; }, 0x1,
                  {"S 0x50 W NACK", "P"}},
        AbortCase{"DataNack", 0x50, [](sim_i2c_memory &m) { m.faults.nack_data_at = 1; }, 0x8,
                  {"S 0x50 W", "W 0x00", "W 0x01 NACK", "P"}},
        AbortCase{"Arbitration", 0x50, [](sim_i2c_memory &m) { m.faults.lose_arbitration = true; }, 0x1000,
                  {"S 0x50 W LOST"}}),
    [](const ::testing::TestParamInfo<AbortCase> &i) { return std::string(i.param.name); });

TEST_F(I2cBus, EnableWithAbortEndsAHungTransfer)
{
    eeprom_.faults.hang_next = true;
    start(0x50);
    wr(DATA_CMD, 0x00);
    wr(DATA_CMD, 0x01 | STOP);
    run_out();
    EXPECT_EQ(1u, rd(STATUS) & 1);   // the bus stays busy
    // The target hangs after its address, so neither data byte has left the FIFO.
    EXPECT_EQ(2u, rd(TXFLR));
    // Keeps the enable bit set and adds the ABORT bit, which ends the transfer with a stop.
    wr(ENABLE, 3);
    EXPECT_EQ(0x10000u, rd(ABRT_SRC));
    EXPECT_EQ(0u, rd(STATUS) & 1);
    EXPECT_EQ(1u, rd(ENABLE));   // ABORT clears itself
    // A single read of CLR_INTR clears both latched bits, abort and stop.
    rd(CLR_INTR);
    EXPECT_EQ(0u, rd(RAW) & (TX_ABRT | STOP_DET));
    EXPECT_TRUE(lines_match({"S 0x50 W", "P"}, sim_i2c_transcript(1)));
}

TEST_F(I2cBus, ResetWordResetsOnlyItsController)
{
    start(0x50);
    sim_bus_write32(0xE8400000u + TAR, 0x36);
    // Setting and then releasing this word disables controller 1 and returns its TAR from 0x50 to
    // 0x55. Controller 0 keeps the 0x36 written just before.
    sim_bus_write32(SIM_ISPSS_CTRL_BASE + SIM_ISPSS_I2C_RESET, 0x400);
    sim_bus_write32(SIM_ISPSS_CTRL_BASE + SIM_ISPSS_I2C_RESET, 0);
    EXPECT_EQ(0u, rd(ENABLE_STATUS));
    EXPECT_EQ(0x55u, rd(TAR));
    EXPECT_EQ(0x36u, sim_bus_read32(0xE8400000u + TAR));
}

TEST_F(I2cBus, HeldBusIsFreedByNineClockPulses)
{
    sim_i2c_hold_bus(1);
    EXPECT_EQ(1u, rd(STATUS) & 1);
    EXPECT_EQ(0, sim_i2c_gpio_sda(1));
    // A pulse is low then high. Eight are not enough; the ninth, sent after the check, releases
    // the data line.
    for (int i = 0; i < 8; i++) {
        sim_i2c_gpio_scl(1, 0);
        sim_i2c_gpio_scl(1, 1);
    }
    EXPECT_TRUE(sim_i2c_bus_held(1));
    sim_i2c_gpio_scl(1, 0);
    sim_i2c_gpio_scl(1, 1);
    EXPECT_FALSE(sim_i2c_bus_held(1));
    EXPECT_EQ(1, sim_i2c_gpio_sda(1));
    EXPECT_EQ(0u, rd(STATUS) & 1);
    EXPECT_EQ(9, sim_i2c_gpio_scl_pulses(1));
}

TEST_F(I2cBus, StretchDelaysTheTransferByItsTime)
{
    eeprom_.faults.stretch_next_ns = 5'000'000;
    start(0x50);
    wr(DATA_CMD, 0x00 | STOP);
    // At 4 ms the 5 ms stretch is still running, so only the start is recorded. At 6 ms the byte
    // and the stop have followed.
    sim_advance_by(4'000'000);
    EXPECT_TRUE(lines_match({"S 0x50 W"}, sim_i2c_transcript(1)));
    sim_advance_by(2'000'000);
    EXPECT_TRUE(lines_match({"S 0x50 W", "W 0x00", "P"}, sim_i2c_transcript(1)));
}

// Memory target: 8- and 16-bit register addresses, auto-increment, wrap,
// current-address read after a stop.
TEST(I2cMemoryTarget, AddressesAutoIncrementAndWrap)
{
    struct Case {
        unsigned addr_bytes;
        size_t size;
        std::vector<uint8_t> write;   // address bytes then data
        uint32_t first;               // where the data lands
    };
    // The first two cases run off the end: 0xFE takes 1, 0xFF takes 2 and 3 wraps to 0. In the
    // third, address 0x1234 exceeds the 0x100 bytes and is reduced to 0x34.
    const Case cases[] = {
        {1, 0x100, {0xFE, 1, 2, 3}, 0xFE},
        {2, 0x1000, {0x0F, 0xFF, 1, 2, 3}, 0xFFF},
        {2, 0x100, {0x12, 0x34, 9}, 0x34},
    };
    for (const Case &k : cases) {
        sim_i2c_memory m(k.addr_bytes, k.size);
        ASSERT_TRUE(m.start(false));
        for (uint8_t b : k.write)
            ASSERT_TRUE(m.write(b));
        m.stop();
        size_t ndata = k.write.size() - k.addr_bytes;
        for (size_t i = 0; i < ndata; i++)
            EXPECT_EQ(k.write[k.addr_bytes + i], m.get8(uint32_t((k.first + i) % k.size))) << i;
        // Repeated start to read: from the address just written.
        m.start(false);
        // Sending the address bytes alone moves the target's position without storing anything.
        for (unsigned i = 0; i < k.addr_bytes; i++)
            m.write(k.write[i]);
        m.start(true);
        for (size_t i = 0; i < ndata; i++)
            EXPECT_EQ(k.write[k.addr_bytes + i], m.read());
        // A read without an address goes on from there.
        m.stop();
        // The position survives the stop, so this read returns the byte after the last one read,
        // wrapped to the size.
        m.start(true);
        EXPECT_EQ(m.get8(uint32_t((k.first + ndata) % k.size)), m.read());
    }
    sim_i2c_memory w(2, 0x10);
    // 16-bit values are stored high byte first.
    w.set16(4, 0xBEEF);
    EXPECT_EQ(0xBE, w.get8(4));
    EXPECT_EQ(0xBEEFu, w.get16(4));
}

}  // namespace
