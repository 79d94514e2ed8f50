// The EEPROM target and the 8-bit register chip base, driven directly as the
// bus would drive them.
#include <gtest/gtest.h>

#include <vector>

#include "sim/i2c/eeprom.h"
#include "sim/i2c/reg8_target.h"

namespace {

void write_bytes(sim_i2c_target &t, const std::vector<uint8_t> &bytes)
{
    t.start(false);
    for (uint8_t b : bytes)
        t.write(b);
    t.stop();
}

// There is no stop between the address bytes and the second start, so the read begins at the
// address just written.
std::vector<uint8_t> read_at(sim_i2c_target &t, const std::vector<uint8_t> &addr, size_t n)
{
    t.start(false);
    for (uint8_t b : addr)
        t.write(b);
    t.start(true);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++)
        out.push_back(t.read());
    t.stop();
    return out;
}

TEST(SimEeprom, SixteenBitOffsetsAndWriteProtection)
{
    sim_i2c_eeprom e(2, 0x2000);
    // Cells that were never written read as 0xFF.
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0xFF}), read_at(e, {0x10, 0x00}, 2));
    write_bytes(e, {0x10, 0x00, 0x12, 0x34});
    EXPECT_EQ(std::vector<uint8_t>({0x12, 0x34}), read_at(e, {0x10, 0x00}, 2));
    bool unlocked = false;
    // The lambda captures the flag by reference, so setting it later unlocks the chip without
    // installing a new callback.
    e.write_enabled = [&] { return unlocked; };
    // The refused byte leaves 0x12 in place. The counters cover data only: two bytes stored
    // earlier and one dropped here, with the address bytes in neither.
    write_bytes(e, {0x10, 0x00, 0xAA});
    EXPECT_EQ(0x12, e.get8(0x1000));
    EXPECT_EQ(2u, e.bytes_stored);
    EXPECT_EQ(1u, e.bytes_dropped);
    unlocked = true;
    write_bytes(e, {0x10, 0x01, 0xBB});
    EXPECT_EQ(0xBB, e.get8(0x1001));
}

TEST(SimReg8Target, ReadsStartAtTheWrittenAddressAndWritesAutoIncrement)
{
    struct Chip : sim_i2c_reg8_target {
        std::vector<uint8_t> done;
        void on_write_done(uint8_t first, const std::vector<uint8_t> &d) override
        {
            // Puts the start address ahead of the data, so one comparison checks both arguments.
            done = d;
            done.insert(done.begin(), first);
        }
    } c;
    // The register address wraps: 0x01 lands at 0xFF and 0x02 at 0x00.
    write_bytes(c, {0xFF, 0x01, 0x02});
    EXPECT_EQ(0x01, c.reg(0xFF));
    EXPECT_EQ(0x02, c.reg(0x00));
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x01, 0x02}), c.done);
    EXPECT_EQ(std::vector<uint8_t>({0x01, 0x02}), read_at(c, {0xFF}, 2));
}

}  // namespace
