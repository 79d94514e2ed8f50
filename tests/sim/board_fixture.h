// A freshly reset board for every test, and register helpers.
#pragma once
#include <gtest/gtest.h>

#include "sim/board.h"

// Guest memory a test adds for a model's output (statistics buffers).
constexpr uint32_t TEST_BUF = 0x7F000000u;

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }

    static uint32_t rd(uint32_t addr) { return sim_bus_read32(addr); }
    static void wr(uint32_t addr, uint32_t v) { sim_bus_write32(addr, v); }
};
