#include <string>
#include <vector>

#include "board_fixture.h"

namespace {

constexpr uint32_t GICD = SIM_GIC_BASE + 0x1000;
constexpr uint32_t GICC = SIM_GIC_BASE + 0x2000;
constexpr uint32_t IAR = GICC + 0x0C, EOIR = GICC + 0x10, RPR = GICC + 0x14, PMR = GICC + 0x04;

class GicTest : public BoardTest {
protected:
    // The kernel's controller set-up.
    void SetUp() override
    {
        BoardTest::SetUp();
        for (uint32_t o = 0; o < 0x80; o += 4) {
            wr(GICD + 0x180 + o, ~0u);
            wr(GICD + 0x280 + o, ~0u);
            wr(GICD + 0x380 + o, ~0u);
        }
        for (uint32_t o = 0; o < 0x10; o += 4)
            wr(GICD + 0xF10 + o, ~0u);
        for (uint32_t o = 0xC00; o < 0xD00; o += 4)
            wr(GICD + o, 0);
        for (uint32_t o = 0x820; o < 0xC00; o += 4)
            wr(GICD + o, 0x01010101);
        wr(GICD, 3);
        wr(GICC, 0x17);
        wr(PMR, 0xFF);
        wr(GICC + 0x08, 2);
    }
    // A priority byte through the word accessor, as the kernel writes it.
    static void set_prio(uint32_t irq, uint32_t prio)
    {
        uint32_t a = GICD + 0x400 + (irq & ~3u);
        uint32_t sh = 8 * (irq & 3);
        wr(a, (rd(a) & ~(0xFFu << sh)) | (prio << sh));
    }
    static void enable(uint32_t irq, uint32_t prio)
    {
        set_prio(irq, prio);
        wr(GICD + 0x100 + 4 * (irq / 32), 1u << (irq % 32));
    }
    static void set_edge(uint32_t irq)
    {
        uint32_t a = GICD + 0xC00 + 4 * (irq / 16);
        wr(a, rd(a) | 2u << (2 * (irq % 16)));
    }
};

TEST_F(GicTest, KernelSetUpLeavesNoMissesAndReadsBack)
{
    EXPECT_EQ(sim_bus_miss_count(), 0u) << sim_reports();
    EXPECT_EQ(rd(GICD + 0x004) & 0x1F, 15u);   // 512 interrupt ids
    EXPECT_EQ(rd(GICD + 0x820), 0x01010101u);
    EXPECT_EQ(rd(GICD + 0x100), 0x0000FFFFu);  // only the SGIs, always enabled
    EXPECT_EQ(rd(PMR), 0xF8u);                 // 32 priority levels
    EXPECT_EQ(rd(IAR), 1023u);
    EXPECT_FALSE(sim_cpu_irq_asserted());
}

TEST_F(GicTest, LevelInterruptFollowsItsLine)
{
    enable(54, 0);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    sim_irq_raise(54);
    EXPECT_TRUE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 54u);
    EXPECT_FALSE(sim_cpu_irq_asserted());   // active: not signalled again
    EXPECT_TRUE(sim_gic_state(54).active);
    EXPECT_TRUE(sim_gic_state(54).pending);   // line still high
    wr(EOIR, 54);
    EXPECT_TRUE(sim_cpu_irq_asserted());    // the device did not clear it
    EXPECT_EQ(rd(IAR), 54u);
    sim_irq_lower(54);
    wr(EOIR, 54);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 1023u);
    EXPECT_EQ(sim_gic_ack_count(), 2u);
}

TEST_F(GicTest, EdgeInterruptLatchesOneEdge)
{
    set_edge(56);
    enable(56, 8);
    sim_irq_raise(56);
    sim_irq_raise(56);   // no new edge while high
    EXPECT_EQ(rd(IAR), 56u);
    wr(EOIR, 56);
    EXPECT_FALSE(sim_cpu_irq_asserted());   // line still high, edge consumed
    sim_irq_lower(56);
    sim_irq_raise(56);
    EXPECT_EQ(rd(IAR), 56u);
    sim_irq_lower(56);
    EXPECT_TRUE(sim_gic_state(56).edge);
}

TEST_F(GicTest, EnableAndSoftwarePendingRegisters)
{
    sim_irq_raise(60);
    EXPECT_FALSE(sim_cpu_irq_asserted());   // disabled
    enable(60, 0);
    EXPECT_EQ(rd(GICD + 0x104), 1u << 28);
    EXPECT_TRUE(sim_cpu_irq_asserted());
    wr(GICD + 0x184, 1u << 28);              // clear-enable
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(GICD + 0x104), 0u);
    sim_irq_lower(60);
    wr(GICD + 0x104, 1u << 28);
    wr(GICD + 0x204, 1u << 28);              // set-pending without a line
    EXPECT_EQ(rd(GICD + 0x284), 1u << 28);
    wr(GICD + 0x284, 1u << 28);              // clear-pending
    EXPECT_FALSE(sim_cpu_irq_asserted());
    wr(GICD + 0x204, 1u << 28);
    EXPECT_EQ(rd(IAR), 60u);                 // acknowledging clears the software pending state
    EXPECT_FALSE(sim_gic_state(60).pending);
    EXPECT_EQ(rd(GICD + 0x304), 1u << 28);   // active
    wr(GICD + 0x384, 1u << 28);              // clear-active
    EXPECT_FALSE(sim_gic_state(60).active);
}

TEST_F(GicTest, AcknowledgeOrder)
{
    // Each case: interrupts raised with their priorities; the expected order of acknowledges
    // (each one ended before the next read).
    struct irq {
        uint32_t id, prio;
    };
    struct {
        const char *what;
        std::vector<irq> raised;
        std::vector<uint32_t> order;
    } cases[] = {
        {"priority first", {{60, 0x40}, {61, 0x08}, {62, 0x80}}, {61, 60, 62}},
        {"lower id among equals", {{90, 0x20}, {70, 0x20}, {80, 0x20}}, {70, 80, 90}},
        {"priority beats id", {{33, 0xF0}, {100, 0x00}}, {100, 33}},
    };
    for (auto &c : cases) {
        SetUp();
        for (auto &r : c.raised) {
            enable(r.id, r.prio);
            set_edge(r.id);
            sim_irq_raise(r.id);
        }
        std::vector<uint32_t> got;
        for (uint32_t id; (id = rd(IAR)) != 1023;) {
            got.push_back(id);
            wr(EOIR, id);
        }
        EXPECT_EQ(got, c.order) << c.what;
    }
}

TEST_F(GicTest, PriorityMaskHoldsBackLowerPriorities)
{
    enable(70, 0x80);
    sim_irq_raise(70);
    wr(PMR, 0x80);   // only priorities strictly above 0x80
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 1023u);
    EXPECT_EQ(rd(GICC + 0x18), 70u);   // still the highest pending
    wr(PMR, 0x88);
    EXPECT_TRUE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 70u);
}

// The IRQ output is asked for at every delivery point and kept between
// changes: every way an interrupt stops or starts being a candidate (active
// bits, trigger mode, EOI mode with a separate deactivation, the mask) must
// show at the next check and at the next acknowledge.
TEST_F(GicTest, EveryChangeShowsAtTheNextCheckAndAcknowledge)
{
    const uint32_t w = 4 * (75 / 32), m = 1u << (75 % 32);
    enable(75, 0x40);
    sim_irq_raise(75);                       // level, held high
    EXPECT_TRUE(sim_cpu_irq_asserted());
    wr(GICD + 0x300 + w, m);                 // set-active
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 1023u);
    wr(GICD + 0x380 + w, m);                 // clear-active
    EXPECT_TRUE(sim_cpu_irq_asserted());
    set_edge(75);                            // edge: a line already high is no edge
    EXPECT_FALSE(sim_cpu_irq_asserted());
    uint32_t a = GICD + 0xC00 + 4 * (75 / 16);
    wr(a, rd(a) & ~(2u << (2 * (75 % 16))));   // level again
    EXPECT_TRUE(sim_cpu_irq_asserted());
    wr(PMR, 0x40);                           // masked after the output was worked out
    EXPECT_EQ(rd(IAR), 1023u);
    wr(PMR, 0xFF);
    EXPECT_TRUE(sim_cpu_irq_asserted());
    wr(GICC, 0x17 | 1u << 9);                // EOI mode: deactivation is separate
    EXPECT_EQ(rd(IAR), 75u);
    wr(EOIR, 75);                            // drops the priority only
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_TRUE(sim_gic_state(75).active);
    wr(GICC + 0x1000, 75);                   // deactivate
    EXPECT_TRUE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 75u);
    sim_irq_lower(75);
    wr(EOIR, 75);
    wr(GICC + 0x1000, 75);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 1023u);
}

TEST_F(GicTest, OnlyHigherPrioritiesNestAndEoiDropsThePriority)
{
    enable(70, 0x80);
    enable(71, 0x80);
    enable(72, 0x40);
    sim_irq_raise(70);
    EXPECT_EQ(rd(IAR), 70u);
    EXPECT_EQ(rd(RPR), 0x80u);
    sim_irq_raise(71);
    EXPECT_FALSE(sim_cpu_irq_asserted());   // equal priority waits
    EXPECT_EQ(rd(IAR), 1023u);
    sim_irq_raise(72);
    EXPECT_TRUE(sim_cpu_irq_asserted());    // higher priority preempts
    EXPECT_EQ(rd(IAR), 72u);
    EXPECT_EQ(rd(RPR), 0x40u);
    sim_irq_lower(72);
    wr(EOIR, 72);
    EXPECT_EQ(rd(RPR), 0x80u);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    sim_irq_lower(70);
    wr(EOIR, 70);
    EXPECT_EQ(rd(RPR), 0xFFu);
    EXPECT_EQ(rd(IAR), 71u);
}

TEST_F(GicTest, SpuriousEndOfInterruptIsHarmlessButAStrayOneIsReported)
{
    EXPECT_EQ(rd(IAR), 1023u);
    wr(EOIR, 1023);
    EXPECT_EQ(sim_reports(), "");
    wr(EOIR, 54);
    EXPECT_NE(sim_reports().find("end of interrupt 54 that was not acknowledged"), std::string::npos);
}

TEST_F(GicTest, SharedInterruptNeedsCpu0InItsTargets)
{
    enable(80, 0);
    wr(GICD + 0x800 + 80, 0);   // bytes for 80..83 to no CPU
    sim_irq_raise(80);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    wr(GICD + 0x800 + 80, 0x01010101);
    EXPECT_EQ(rd(IAR), 80u);
}

TEST_F(GicTest, DistributorAndCpuInterfaceEnables)
{
    enable(54, 0);
    sim_irq_raise(54);
    wr(GICD, 0);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    wr(GICD, 3);
    wr(GICC, 0);
    EXPECT_FALSE(sim_cpu_irq_asserted());
    EXPECT_EQ(rd(IAR), 1023u);
    wr(GICC, 0x17);
    EXPECT_TRUE(sim_cpu_irq_asserted());
}

TEST_F(GicTest, GroupOneNeedsAckCtl)
{
    wr(GICD + 0x84, ~0u);   // interrupts 32..63 in group 1, as the MMU start-up does
    enable(54, 0);
    sim_irq_raise(54);
    wr(GICC, 0x13);          // AckCtl clear
    EXPECT_EQ(rd(IAR), 1022u);
    EXPECT_FALSE(sim_gic_state(54).active);
    wr(GICC, 0x17);
    EXPECT_EQ(rd(IAR), 54u);
    EXPECT_EQ(sim_gic_state(54).group, 1);
}

TEST_F(GicTest, SoftwareGeneratedInterrupt)
{
    set_prio(3, 0x10);
    wr(GICD + 0xF00, (1u << 16) | 3);   // SGI 3 to CPU 0
    EXPECT_EQ(rd(GICD + 0xF10), 0x01000000u);
    wr(GICD + 0xF10, 0x01000000u);      // clear-pending
    EXPECT_FALSE(sim_cpu_irq_asserted());
    wr(GICD + 0xF00, (2u << 24) | 3);   // to this CPU
    EXPECT_EQ(rd(IAR), 3u);
    wr(EOIR, 3);
    wr(GICD + 0xF00, 3);                // empty target list
    EXPECT_EQ(rd(IAR), 1023u);
}

TEST_F(GicTest, PriorityBytesKeepTheImplementedBits)
{
    wr(GICD + 0x400 + 52, 0xFF08F8A7u);
    EXPECT_EQ(rd(GICD + 0x400 + 52), 0xF808F8A0u);
    EXPECT_EQ(sim_gic_state(54).priority, 0x08);
    EXPECT_EQ(sim_gic_state(55).priority, 0xF8);
    wr(GICD + 0xC00, 0);                // SGI configuration is fixed
    EXPECT_EQ(rd(GICD + 0xC00), 0xAAAAAAAAu);
}

}  // namespace
