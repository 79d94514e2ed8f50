// Black-box area: layout, rings, records, publication.
#include <cstring>
#include <string>

#include "platform/platform_fixture.h"
#include "platform/rdr.h"

namespace {

// Copies the bytes out instead of casting the pointer, so the offset needs no particular
// alignment.
uint32_t word_at(const uint8_t *p, uint32_t off)
{
    uint32_t v;
    memcpy(&v, p + off, 4);
    return v;
}

}  // namespace

using BlackBox = PlatformBoot;

TEST_F(BlackBox, HeaderAndRingsAfterBoot)
{
    const uint8_t *a = rdr_area();
    EXPECT_EQ(0x66668888u, word_at(a, 0x0));
    EXPECT_EQ(0u, word_at(a, 0x4));
    EXPECT_EQ(0xC2070000u, word_at(a, 0x8));
    EXPECT_EQ(0x40000u, word_at(a, 0xC));
    EXPECT_EQ(5u, word_at(a, 0x10));
    // The rings lie back to back: each address is the previous one plus its size, as in 0xC2070800
    // + 0x20000 = 0xC2090800.
    const uint32_t addrs[5] = {0xC2070800, 0xC2090800, 0xC2092800, 0xC209A800, 0xC20A2800};
    const uint32_t sizes[5] = {0x20000, 0x2000, 0x8000, 0x8000, 0x8000};
    const uint32_t elem[5] = {1, 1, 5200, 16, 1168};
    // Capacity is the ring size less a 56-byte header, divided by the element size and rounded
    // down: (0x8000 - 56) / 5200 gives 6, and / 1168 gives 28.
    const uint32_t maxc[5] = {131016, 8136, 6, 2044, 28};
    const char *names[5] = {"trace_buffer::log", "last_word::log", "stat_3a::log", "irq_stat::log",
                            "cvdr_config::log"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(addrs[i], word_at(a, 0x14 + 4 * i));
        EXPECT_EQ(sizes[i], word_at(a, 0x28 + 4 * i));
        const uint8_t *r = a + (addrs[i] - 0xC2070000u);
        EXPECT_EQ(maxc[i], word_at(r, 0)) << names[i];
        EXPECT_EQ(elem[i], word_at(r, 4)) << names[i];
        EXPECT_STREQ(names[i], reinterpret_cast<const char *>(r + 16));
    }
    std::string version(reinterpret_cast<const char *>(a + 0x3C));
    EXPECT_EQ(0u, version.find("Pelvar isp version=[0.01] build_time="));
    EXPECT_LT(version.size(), 128u);
    // The version text has 128 bytes from 0x3C, so it ends at 0xBC; from there to the first ring
    // at 0x800 the area must be zero.
    for (uint32_t off = 0xBC; off < 0x800; off += 4)
        ASSERT_EQ(0u, word_at(a, off)) << off;
    EXPECT_EQ(56u, shared_word(0x58));
}

// Snapshots 1 to 6 fill the six slots and the seventh goes to slot 0, which leaves next_index at 1
// and wrapped set. A record is 8 bytes of time followed by a, b and c: 8 + 4096 + 1024 + 72 = 5200
// bytes.
TEST_F(BlackBox, SeventhStatisticsSnapshotOverwritesSlotZero)
{
    static uint8_t a[4096], b[1024], c[72];
    for (int n = 1; n <= 7; n++) {
        memset(a, n, sizeof a);
        memset(b, 0x10 + n, sizeof b);
        memset(c, 0x20 + n, sizeof c);
        stat_3a_hook(a, b, c);
    }
    rdr_ring_t *r = rdr_ring(2);
    EXPECT_EQ(1u, r->next_index);
    EXPECT_EQ(1u, r->wrapped);
    const uint8_t *slot0 = reinterpret_cast<const uint8_t *>(r) + 56;
    EXPECT_EQ(7, slot0[8]);
    EXPECT_EQ(0x17, slot0[8 + 4096]);
    EXPECT_EQ(0x27, slot0[8 + 4096 + 1024 + 71]);
    EXPECT_EQ(2, slot0[5200 + 8]);   // slot 1 still holds the second snapshot
    uint64_t t;
    memcpy(&t, slot0, 8);
    EXPECT_GT(t, 0u);

    // Bit 2 off: nothing recorded.
    set_shared_word(0x10, 0x1Bu);
    stat_3a_hook(a, b, c);
    EXPECT_EQ(1u, r->next_index);
}

TEST_F(BlackBox, InterruptRecordsFollowTheEnableBitAndThePerInterruptByte)
{
    rdr_ring_t *r = rdr_ring(3);
    run_ms(5);
    EXPECT_EQ(0u, r->next_index);   // byte of interrupt 54 is 0: the tick is not recorded
    auto *irq_bytes = static_cast<uint8_t *>(sim_mem_ptr(SIM_SHARED_PARA_BASE + 0x14, 64));
    irq_bytes[54] = 1;
    run_ms(5);
    uint32_t n = r->next_index;
    EXPECT_GE(n, 8u);
    const uint8_t *e = reinterpret_cast<const uint8_t *>(r) + 56;
    // Records come in pairs for each interrupt, kind 0 and then kind 1; the i + 1 < n bound skips
    // a last record without a partner.
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        uint32_t irq, kind, irq2, kind2;
        memcpy(&irq, e + 16 * i + 8, 4);
        memcpy(&kind, e + 16 * i + 12, 4);
        memcpy(&irq2, e + 16 * (i + 1) + 8, 4);
        memcpy(&kind2, e + 16 * (i + 1) + 12, 4);
        EXPECT_EQ(54u, irq);
        EXPECT_EQ(0u, kind);
        EXPECT_EQ(54u, irq2);
        EXPECT_EQ(1u, kind2);
    }
    set_shared_word(0x10, 0x0Fu);   // bit 4 off
    run_ms(5);
    EXPECT_EQ(n, r->next_index);
    // The bit is still off here; the second call repeats this with the bit on, so that only the
    // number itself can be the reason for refusing 64.
    irq_stat_entry_hook(64);   // no byte for numbers above 63
    set_shared_word(0x10, 0x1Fu);
    irq_stat_entry_hook(64);
    EXPECT_EQ(n, r->next_index);
}

TEST_F(BlackBox, CvdrRecordsFollowEnableBitThree)
{
    static uint8_t cvdr[1160];
    // The pattern changes from byte to byte, so a shifted or shortened copy would not compare
    // equal.
    for (uint32_t i = 0; i < sizeof cvdr; i++)
        cvdr[i] = (uint8_t)(i * 7 + 1);
    rdr_ring_t *r = rdr_ring(4);
    ASSERT_NE(0u, shared_word(0x10) & 0x08u);
    cvdr_config_hook(cvdr);
    EXPECT_EQ(1u, r->next_index);
    const uint8_t *slot = reinterpret_cast<const uint8_t *>(r) + 56;
    EXPECT_EQ(0, memcmp(cvdr, slot + 8, sizeof cvdr)) << "the whole 1,160-byte entry";
    uint64_t t;
    memcpy(&t, slot, 8);
    EXPECT_GT(t, 0u);
    EXPECT_EQ(0u, slot[1168 + 8]) << "nothing past the record";

    // Bit 3 off: nothing recorded.
    set_shared_word(0x10, 0x17u);
    cvdr_config_hook(cvdr);
    EXPECT_EQ(1u, r->next_index);
}

TEST_F(BlackBox, FlushThreadPublishesEveryThreeHundredMilliseconds)
{
    // Cleared first so that the count covers just this run: 310 ms has room for one 300 ms period
    // but not for two.
    set_shared_word(0x54, 0);
    run_ms(310);
    EXPECT_EQ(1u, shared_word(0x54));
    EXPECT_GT(shared_word(0x5C), 0u);
    last_work_sync();
    EXPECT_EQ(0x88886666u, word_at(rdr_area(), 4));
}

class BlackBoxUnavailable : public PlatformBoot {
    void configure(sim_board_config &cfg) override { cfg.blackbox_available = false; }
};

TEST_F(BlackBoxUnavailable, LaidOutButNothingIsRecorded)
{
    EXPECT_EQ(0x66668888u, word_at(rdr_area(), 0));
    auto *irq_bytes = static_cast<uint8_t *>(sim_mem_ptr(SIM_SHARED_PARA_BASE + 0x14, 64));
    // Enabled so that the missing records are due to the board setting and not to the
    // per-interrupt byte.
    irq_bytes[54] = 1;
    static uint8_t a[4096], b[1024], c[72];
    stat_3a_hook(a, b, c);
    run_ms(5);
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(0u, rdr_ring(i)->next_index) << i;
    EXPECT_EQ(0u, shared_word(0x54));
}
