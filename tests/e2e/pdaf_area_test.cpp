// The phase-detection window the use-case configuration gives the imx298
// kit's sensor: the dataflow's default area request (fixed mode, one area,
// the first window 0x120 square) reaches the chip's registers through the
// sensor operation as the chip reads it.
#include <string>
#include <vector>

#include "e2e/pdaf_fixture.h"

namespace {

class PdafArea : public PdafBoot {};

// The chip's register transfers from `from` on, in order.
std::vector<std::string> writes_at(const std::vector<std::string> &log, const std::string &from)
{
    std::vector<std::string> out;
    for (const std::string &l : log)
        if (l.rfind(from, 0) == 0)
            out.push_back(l);
    return out;
}

// Fixed mode 0 goes to 0x3165, then one 8-byte block at 0x3108: start
// (0, 0) and size 0x120 x 0x120, big-endian; nothing touches the flexible
// windows. PD AF off in the tuning, so the AF leaves the areas alone.
TEST_F(PdafArea, TheUseCaseConfigurationSendsTheFixedWindowOf288Square)
{
    acquire_kit(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ((std::vector<std::string>{"W 0x3165 00"}), writes_at(sensor->log, "W 0x3165"));
    EXPECT_EQ((std::vector<std::string>{"W 0x3108 00 00 00 00 01 20 01 20"}), writes_at(sensor->log, "W 0x3108"));
    EXPECT_TRUE(writes_at(sensor->log, "W 0x311").empty());
    EXPECT_EQ(0x0120u, sensor->reg16(0x310C));
    EXPECT_EQ(0x0120u, sensor->reg16(0x310E));
}

}  // namespace
