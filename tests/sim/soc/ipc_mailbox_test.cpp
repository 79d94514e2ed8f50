/*
 * Drives the mailbox block from both ends, the processor and the ISP core, over one bus, and
 * compares the interrupt lines and status words it produces. A mailbox has to be claimed with a
 * source, a destination and an interrupt mask before a send raises anything in these tests. A send
 * by the source signals the destination; a send by the destination goes back to the source as an
 * acknowledge. The fixture unlocks the block first, since register writes are ignored while it is
 * locked.
 */
#include "board_fixture.h"

namespace {

constexpr uint32_t IF_AP = 1u << 0, IF_ISP = 1u << 1;

uint32_t reg(uint32_t n, uint32_t r)
{
    return SIM_IPC_BASE + 0x40 * n + r;
}

constexpr uint32_t SOURCE = 0x00, DSET = 0x04, IMASK = 0x14, ICLR = 0x18, SEND = 0x1C;
constexpr uint32_t IF_STATUS_AP = SIM_IPC_BASE + 0x804, IF_STATUS_ISP = SIM_IPC_BASE + 0x80C;

class IpcMailboxTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        wr(SIM_IPC_BASE + 0xA00, SIM_IPC_UNLOCK_VALUE);
    }
    // Claims mailbox n for `from`, towards `to`, with the interrupts of `open` unmasked.
    static void claim(uint32_t n, uint32_t from, uint32_t to, uint32_t open)
    {
        wr(reg(n, SOURCE), from);
        wr(reg(n, DSET), to);
        // A set bit masks that side's interrupt, so the sides in `open` get a 0: opening both
        // writes 0x7C.
        wr(reg(n, IMASK), 0x7F & ~open);
    }
    // Lines 55, 56, 57 as bits 0..2.
    static uint32_t lines()
    {
        return (sim_gic_state(SIM_IRQ_MBOX_ACK).line ? 1u : 0u) | (sim_gic_state(SIM_IRQ_MBOX_RX2).line ? 2u : 0u) |
               (sim_gic_state(SIM_IRQ_MBOX_RX3).line ? 4u : 0u);
    }
};

// Each step, then the ISP core's three lines and both interfaces' status.
TEST_F(IpcMailboxTest, LinesAndStatusFollowEveryMailboxChange)
{
    // The steps build on each other, so their order matters. In `lines`, 1 is the acknowledge
    // line, 2 the line of mailbox 2 and 4 that of mailbox 3; in the status words bit n stands for
    // mailbox n. Masking hides a pending interrupt without dropping it, so unmasking brings it
    // back. Writing the owner's bit to SOURCE a second time releases the mailbox, and its line
    // falls with it.
    struct step {
        const char *what;
        uint32_t addr, value;
        uint32_t lines, isp_status, ap_status;
    } steps[] = {
        {"message on 2 for the ISP core", reg(2, SEND), IF_AP, 2, 1u << 2, 0},
        {"message on 3 for the ISP core", reg(3, SEND), IF_AP, 6, 0xC, 0},
        {"the ISP core masks 2", reg(2, IMASK), 0x7F, 4, 1u << 3, 0},
        {"and unmasks it", reg(2, IMASK), 0x7F & ~(IF_AP | IF_ISP), 6, 0xC, 0},
        {"the ISP core clears 2", reg(2, ICLR), IF_ISP, 4, 1u << 3, 0},
        {"message on 0 for the processor", reg(0, SEND), IF_ISP, 4, 1u << 3, 1u << 0},
        {"the processor acknowledges it", reg(0, SEND), IF_AP, 5, 0x9, 1u << 0},
        {"the processor clears its side", reg(0, ICLR), IF_AP, 5, 0x9, 0},
        {"the ISP core masks 0", reg(0, IMASK), 0x7F, 4, 1u << 3, 0},
        {"and unmasks it", reg(0, IMASK), 0x7C, 5, 0x9, 0},
        {"the ISP core releases 0", reg(0, SOURCE), IF_ISP, 4, 1u << 3, 0},
        {"the processor releases 3", reg(3, SOURCE), IF_AP, 0, 0, 0},
    };
    claim(0, IF_ISP, IF_AP, IF_AP | IF_ISP);
    claim(2, IF_AP, IF_ISP, IF_AP | IF_ISP);
    claim(3, IF_AP, IF_ISP, IF_AP | IF_ISP);
    EXPECT_EQ(lines(), 0u);
    for (const step &s : steps) {
        wr(s.addr, s.value);
        EXPECT_EQ(lines(), s.lines) << s.what;
        EXPECT_EQ(rd(IF_STATUS_ISP), s.isp_status) << s.what;
        EXPECT_EQ(rd(IF_STATUS_AP), s.ap_status) << s.what;
    }
    EXPECT_EQ(sim_reports(), "");
}

// Eight data words a mailbox; while the block is locked writes are ignored
// and reported, reads still answer.
TEST_F(IpcMailboxTest, DataRegistersHoldTheMessageAndIgnoreWritesWhileLocked)
{
    // The value names its own place (mailbox 5, word 1 holds 0x501), so a write that landed in the
    // wrong register would show.
    for (uint32_t n = 0; n < 8; n++)
        for (uint32_t i = 0; i < 8; i++)
            wr(reg(n, 0x20 + 4 * i), n << 8 | i);
    wr(SIM_IPC_BASE + 0xA00, 0);   // lock
    wr(reg(5, 0x24), 0xDEAD);
    EXPECT_NE(sim_reports().find("while the block is locked"), std::string::npos);
    for (uint32_t n = 0; n < 8; n++)
        for (uint32_t i = 0; i < 8; i++)
            EXPECT_EQ(rd(reg(n, 0x20 + 4 * i)), n << 8 | i) << n << " " << i;
    EXPECT_EQ(sim_bus_miss_total(), 0u);
}

}  // namespace
