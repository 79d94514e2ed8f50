#include <string>

#include "board_fixture.h"

namespace {

constexpr uint32_t DR = SIM_UART_BASE + 0x00, RSR = SIM_UART_BASE + 0x04, FR = SIM_UART_BASE + 0x18,
                   IBRD = SIM_UART_BASE + 0x24, FBRD = SIM_UART_BASE + 0x28, LCRH = SIM_UART_BASE + 0x2C,
                   CR = SIM_UART_BASE + 0x30, IFLS = SIM_UART_BASE + 0x34, IMSC = SIM_UART_BASE + 0x38,
                   RIS = SIM_UART_BASE + 0x3C, MIS = SIM_UART_BASE + 0x40, ICR = SIM_UART_BASE + 0x44;
constexpr uint32_t FR_RXFE = 0x10, FR_TXFF = 0x20, FR_TXFE = 0x80;
constexpr uint32_t INT_RX = 0x10, INT_RT = 0x40, INT_OE = 0x400;
// 115200 baud (divisor 10 + 27/64 of 19.2 MHz / 16), 8N1: ten bits of 8684 ns.
constexpr uint64_t CHAR_NS = 10 * 8684;

class UartTest : public BoardTest {
protected:
    // The platform's console set-up (platform 1), up to but without the final enable.
    static void init_registers()
    {
        for (uint32_t o = 0x6C; o <= 0x78; o += 4)
            wr(SIM_UART_BASE + o, 0);
        wr(CR, 0);
        wr(ICR, 0xFFFF);
        wr(LCRH, 0x70);
        wr(IBRD, 10);
        wr(FBRD, 27);
        wr(LCRH, 0x70);
        wr(DR, 0x70);
        wr(IFLS, 0x20);
        wr(IMSC, 0);
    }
    static void enable()
    {
        wr(IMSC, 0x50);
        wr(CR, 0x301);
    }
    static void put(const std::string &s)
    {
        for (char c : s) {
            for (int i = 0; i < 10000 && (rd(FR) & FR_TXFF); i++) {
            }
            wr(DR, uint8_t(c));
        }
    }
    static std::string drain()
    {
        std::string s;
        while (!(rd(FR) & FR_RXFE))
            s += char(rd(DR) & 0xFF);
        return s;
    }
};

std::string hooked;

TEST_F(UartTest, TransmitIsCapturedAndCharactersWrittenWhileOffWait)
{
    hooked.clear();
    sim_uart_set_tx_hook([](char c, void *) { hooked += c; }, nullptr);
    init_registers();
    EXPECT_EQ(sim_uart_output(), "");
    EXPECT_EQ(rd(FR) & FR_TXFE, 0u);   // the 0x70 of the set-up waits in the FIFO
    enable();
    EXPECT_EQ(sim_uart_output(), "p");
    put("hello\r\n");
    EXPECT_EQ(sim_uart_output(), "phello\r\n");
    EXPECT_EQ(hooked, "phello\r\n");
    EXPECT_NE(rd(FR) & FR_TXFE, 0u);
    sim_uart_clear_output();
    EXPECT_EQ(sim_uart_output(), "");
    EXPECT_EQ(sim_bus_miss_count(), 0u) << sim_reports();
    sim_uart_set_tx_hook(nullptr, nullptr);
}

// Long output, read while it grows and cleared in the middle: every
// character once, in order, and the hook sees each one as it leaves.
TEST_F(UartTest, LongOutputReadWhileItGrowsKeepsEveryCharacter)
{
    hooked.clear();
    sim_uart_set_tx_hook([](char c, void *) { hooked += c; }, nullptr);
    init_registers();
    enable();
    sim_uart_clear_output();
    std::string sent, all;
    for (int i = 0; i < 700; i++) {
        const char c = char('!' + i % 90);
        put(std::string(1, c));
        sent += c;
        all += c;
        EXPECT_EQ(hooked.size(), all.size() + 1);   // the set-up's 'p' first
        if (i % 97 == 0)
            EXPECT_EQ(sim_uart_output(), sent) << "after " << i + 1 << " characters";
        if (i == 400) {
            sim_uart_clear_output();
            sent.clear();
        }
    }
    EXPECT_EQ(sim_uart_output(), sent);
    EXPECT_EQ(hooked, "p" + all);
    sim_uart_set_tx_hook(nullptr, nullptr);
}

// The flag register follows both FIFOs and the FIFO enable.
TEST_F(UartTest, FlagRegisterFollowsTheFifosAndTheirEnable)
{
    wr(LCRH, 0x60);   // 8 bits, no FIFOs: one entry each way
    EXPECT_EQ(rd(FR), FR_TXFE | FR_RXFE);
    wr(DR, 'a');      // transmitter off: the character waits
    EXPECT_EQ(rd(FR), 0x08u | FR_TXFF | FR_RXFE);   // busy, full
    wr(LCRH, 0x70);   // FIFOs on: 32 deep
    EXPECT_EQ(rd(FR), 0x08u | FR_RXFE);
    wr(CR, 0x301);
    EXPECT_EQ(rd(FR), FR_TXFE | FR_RXFE);
    sim_uart_input("xy");
    sim_advance_by(CHAR_NS);
    EXPECT_EQ(rd(FR), FR_TXFE);
    EXPECT_EQ(rd(DR) & 0xFF, uint32_t('x'));
    EXPECT_EQ(rd(FR), FR_TXFE | FR_RXFE);
    EXPECT_EQ(sim_uart_output(), "a");
}

TEST_F(UartTest, FullTransmitFifoWhileDisabledDropsAndReports)
{
    wr(LCRH, 0x70);
    for (int i = 0; i < 40; i++)
        wr(DR, 'a' + i % 26);
    EXPECT_NE(rd(FR) & FR_TXFF, 0u);
    EXPECT_NE(sim_reports().find("full transmit FIFO"), std::string::npos);
    wr(CR, 0x301);
    EXPECT_EQ(sim_uart_output().size(), 32u);
    EXPECT_EQ(rd(FR) & FR_TXFF, 0u);
}

TEST_F(UartTest, ReceivedCharactersArriveAtTheBaudRate)
{
    init_registers();
    sim_uart_input("ab");
    EXPECT_EQ(sim_next_event_ns(), UINT64_MAX);   // receiver off: the line waits
    enable();
    EXPECT_EQ(sim_next_event_ns(), CHAR_NS);
    sim_advance_by(CHAR_NS);
    EXPECT_EQ(rd(FR) & FR_RXFE, 0u);
    sim_advance_by(CHAR_NS);
    EXPECT_EQ(drain(), "ab");
}

TEST_F(UartTest, FewCharactersRaiseTheReceiveTimeOut)
{
    init_registers();
    enable();
    sim_uart_input("ls\r");
    sim_advance_by(3 * CHAR_NS);
    EXPECT_EQ(rd(RIS) & (INT_RX | INT_RT), 0u);   // below the 28-character trigger, no time-out yet
    EXPECT_FALSE(sim_gic_state(SIM_IRQ_UART).line);
    sim_advance_by(32 * 8684);
    EXPECT_EQ(rd(MIS), INT_RT);
    EXPECT_TRUE(sim_gic_state(SIM_IRQ_UART).line);
    // The receive handler: mask, clear, drain, unmask.
    wr(IMSC, 0);
    wr(ICR, 0xFFFF);
    EXPECT_FALSE(sim_gic_state(SIM_IRQ_UART).line);
    EXPECT_EQ(drain(), "ls\r");
    wr(IMSC, 0x50);
    EXPECT_FALSE(sim_gic_state(SIM_IRQ_UART).line);
}

TEST_F(UartTest, ReceiveInterruptAtTheTriggerLevelReachesTheCpu)
{
    wr(SIM_GIC_BASE + 0x1000, 3);
    wr(SIM_GIC_BASE + 0x2000, 0x17);
    wr(SIM_GIC_BASE + 0x2004, 0xFF);
    wr(SIM_GIC_BASE + 0x1800 + 56, 0x01010101);   // targets of 56..59
    wr(SIM_GIC_BASE + 0x1104, 1u << (58 - 32));
    init_registers();
    enable();
    sim_uart_input(std::string(28, 'x'));
    sim_advance_by(27 * CHAR_NS);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    sim_advance_by(CHAR_NS);
    EXPECT_EQ(rd(RIS) & INT_RX, INT_RX);
    EXPECT_TRUE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(SIM_GIC_BASE + 0x200C), 58u);
    rd(DR);   // 27 left: below the trigger level
    EXPECT_EQ(rd(RIS) & INT_RX, 0u);
    EXPECT_FALSE(sim_gic_state(58).line);
}

TEST_F(UartTest, OverrunLosesCharactersAndFlagsTheNextOne)
{
    init_registers();
    enable();
    std::string in;
    for (int i = 0; i < 34; i++)
        in += char('A' + i % 26);
    sim_uart_input(in);
    sim_advance_by(33 * CHAR_NS);   // 32 fill the FIFO, the 33rd is lost
    EXPECT_NE(rd(RIS) & INT_OE, 0u);
    EXPECT_NE(rd(RSR) & 0x8, 0u);
    EXPECT_EQ(drain(), in.substr(0, 32));
    sim_advance_by(CHAR_NS);
    uint32_t v = rd(DR);
    EXPECT_EQ(v & 0xFF, uint32_t(in[33]));
    EXPECT_NE(v & 0x800, 0u);       // overrun error bit with the next character
    wr(RSR, 0xFFFFFFFF);
    EXPECT_EQ(rd(RSR), 0u);
    EXPECT_NE(sim_reports().find("overrun"), std::string::npos);
}

}  // namespace
