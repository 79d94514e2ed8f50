// A freshly reset board for every test, and register helpers.
#pragma once
#include <gtest/gtest.h>

#include "sim/board.h"

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }

    static uint32_t rd(uint32_t addr) { return sim_bus_read32(addr); }
    static void wr(uint32_t addr, uint32_t v) { sim_bus_write32(addr, v); }
};
