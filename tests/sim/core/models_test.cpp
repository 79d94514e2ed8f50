// How device models join the board: one SIM_MODEL line each; every board
// reset resets every model, ordered by order key, then name.
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/model.h"

namespace {

std::vector<std::string> g_resets;   // the test models below, in the order their resets ran

void note(const char *who)
{
    g_resets.push_back(who);
}

void reset_first() { note("first"); }
void reset_tie_b() { note("tie_b"); }
void reset_tie_a() { note("tie_a"); }
void reset_last() { note("last"); }

}  // namespace

// Registered here in a different order from the one they reset in.
SIM_MODEL(test_last, SIM_ORDER_PERIPHERALS + 99, reset_last);
SIM_MODEL(test_tie_b, SIM_ORDER_TIME, reset_tie_b);
SIM_MODEL(test_first, SIM_ORDER_INTERRUPTS - 1, reset_first);
SIM_MODEL(test_tie_a, SIM_ORDER_TIME, reset_tie_a);

namespace {

std::vector<std::string> registered()
{
    std::vector<std::string> names;
    for (const sim_model *m = sim_models(); m; m = m->next)
        names.push_back(m->name);
    return names;
}

// The order is part of the board's behaviour (which window an overlap
// refuses, which of two events scheduled for the same time runs first): the
// board's own models keep the order they have always been reset in.
TEST(BoardModels, RegistryHoldsEveryModelOnceInResetOrder)
{
    const std::vector<std::string> expect = {
        "test_first", "scu",   "gic",     "sp804",     "test_tie_a", "test_tie_b", "counters", "sysctrl",
        "pl011",      "sp805", "mailbox", "test_last", "isp_regs",   "smmu",     "i2c_bus",
    };
    EXPECT_EQ(expect, registered());
}

TEST(BoardModels, EveryResetResetsEveryModelInOrder)
{
    g_resets.clear();
    sim_board_reset(sim_board_default_config());
    sim_board_reset(sim_board_default_config());
    const std::vector<std::string> once = {"first", "tie_a", "tie_b", "last"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(twice, g_resets);
}

}  // namespace
