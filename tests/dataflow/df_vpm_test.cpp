// The video-path multiplexer's fields and the per-type default settings, on
// the board's register file.
#include <cstdio>
#include <string>
#include <vector>

#include "dataflow/df_default.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_vpm.h"
#include "sim/isp/isp_regs.h"
#include "support/golden.h"

namespace {

// Drives the multiplexer through its selector call and its per-type default tables, then judges
// the outcome from the simulated registers, the return code and the log. The tests share one list
// of six registers, which they preset to a known value before acting, so what an earlier case
// wrote cannot leak into a later one. One test checks single fields, one records the register
// image each type's table produces, and one checks types whose table must leave the registers
// alone.
constexpr uint32_t SUB = 0xE8420000u;
// The order matters: entries 0 to 5 match register selectors 1 to 6, and the golden lines print
// them by index under fixed labels.
const uint32_t VPM_REGS[] = {SUB + 0x94, SUB + 0x98, 0xE844D010u, 0xE84AD010u, 0xE846B010u, 0xE84CB010u};

class DataflowVpm : public DataflowBoot {
protected:
    static void clear_regs(uint32_t v = 0)
    {
        for (uint32_t a : VPM_REGS)
            sim_isp_reg_poke(a, v);
    }
};

}  // namespace

TEST_F(DataflowVpm, FieldsChangeOnlyTheirBits)
{
    struct Case {
        uint32_t field, port, reg;
        int ret;
        // Whole words are compared, so a stray bit fails the case. In the first row 0xffffffff
        // becomes 0xffffffbf: bit 5 stays set and only bit 6 is cleared, which leaves 01 in the
        // field.
        uint32_t addr, before, after;
    } cases[] = {
        {4, 9, 1, 0, SUB + 0x94, 0xffffffff, 0xffffffbf},   // 0b01 into bits 5-6
        {4, 10, 2, 0, SUB + 0x98, 0, 0x40},
        {4, 8, 1, 0, SUB + 0x94, 0x60, 0},
        {11, 20, 3, 0, 0xE844D010u, 0, 1},
        {12, 20, 4, 0, 0xE84AD010u, 0, 1},
        {12, 19, 4, 0, 0xE84AD010u, 0xff, 0xfe},
        {9, 21, 1, 0, SUB + 0x94, 0, 1u << 19},
        {9, 22, 2, 0, SUB + 0x98, 0xffffffff, ~(1u << 19)},
        {10, 23, 1, 0, SUB + 0x94, 0, 1u << 18},
        {10, 25, 1, 0, SUB + 0x94, 0x5, 0x5},     // other ports: nothing, no failure
        {1, 7, 1, -1, SUB + 0x94, 0x5, 0x5},      // a port of another field
        {0, 1, 2, 0, SUB + 0x98, 0, 1},
        {8, 18, 1, 0, SUB + 0x94, 0, 1u << 10},
        {14, 28, 5, 0, 0xE846B010u, 0, 1u << 11},
        {15, 27, 6, 0, 0xE84CB010u, 0xffff, 0xf7ff},
        {13, 99, 1, 0, SUB + 0x94, 0x77, 0x77},
        {16, 0, 1, -1, SUB + 0x94, 0x77, 0x77},
        // No register selector: the field's setter answers and nothing is written.
        {3, 7, 0, 0, SUB + 0x94, 0x77, 0x77},
        {0, 0, 0, 0, SUB + 0x94, 0x77, 0x77},
        {0, 1, 7, 0, SUB + 0x98, 0x77, 0x77},
        {13, 5, 7, 0, SUB + 0x94, 0x77, 0x77},
        {9, 25, 0, 0, SUB + 0x94, 0x77, 0x77},
        {1, 7, 0, -1, SUB + 0x94, 0x77, 0x77},
        {16, 0, 9, -1, SUB + 0x94, 0x77, 0x77},
    };
    for (const Case &c : cases) {
        clear_regs();
        for (uint32_t base : {SUB, 0xE844D000u, 0xE84AD000u, 0xE846B000u, 0xE84CB000u})
            sim_isp_reg_poke(base, 0x77);
        // Must follow clear_regs(), which would overwrite the starting value, since each case's
        // address is one of the cleared registers.
        sim_isp_reg_poke(c.addr, c.before);
        // 99 is neither of the expected results 0 and -1, so a call that never ran cannot pass.
        int ret = 99;
        ASSERT_TRUE(in_task([&] { ret = vpm_select(c.field, c.port, c.reg); }));
        EXPECT_EQ(c.ret, ret) << c.field << "," << c.port << "," << c.reg;
        EXPECT_EQ(c.after, sim_isp_reg_peek(c.addr)) << c.field << "," << c.port << "," << c.reg;
    }
    EXPECT_EQ(2u, log_count("[set_isp_be_scaler_1] no effical from_port"));
    EXPECT_EQ(2u, log_count("no effical field_name"));
    // Seven rows use selector 0, 7 or 9. Two of them also have a refused port or field, so that
    // refusal does not suppress the selector message.
    EXPECT_EQ(7u, log_count("no effical register_name"));
    // Selector 0 writes nowhere: not at any block's base either.
    for (uint32_t base : {SUB, 0xE844D000u, 0xE84AD000u, 0xE846B000u, 0xE84CB000u})
        EXPECT_EQ(0x77u, sim_isp_reg_peek(base)) << std::hex << base;
}

// Each type's settings applied from cleared registers; the resulting images.
TEST_F(DataflowVpm, DefaultSettingsPerTypeMatchTheirGolden)
{
    std::vector<std::string> lines;
    for (uint32_t t = 0; t < DF_MAX; t++) {
        clear_regs();
        // -1 means no entry was refused. Otherwise the loop stops at that entry, and the image
        // shows only the settings applied before it.
        int first_fail = -1;
        ASSERT_TRUE(in_task([&] {
            const vpm_cfg_array_t &a = default_vpm_cfg[t];
            for (uint32_t i = 0; i < a.count && first_fail < 0; i++) {
                if (vpm_select(a.array[i].field, a.array[i].from_port, a.array[i].reg) != 0)
                    first_fail = int(i);
            }
        }));
        char b[200];
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer is valid during the call.
        snprintf(b, sizeof(b), "%s (%u): 0x94=0x%08x 0x98=0x%08x fe1=0x%x fe2=0x%x be1=0x%x be2=0x%x%s",
                 dataflow_name[t], default_vpm_cfg[t].count, sim_isp_reg_peek(VPM_REGS[0]),
                 sim_isp_reg_peek(VPM_REGS[1]), sim_isp_reg_peek(VPM_REGS[2]), sim_isp_reg_peek(VPM_REGS[3]),
                 sim_isp_reg_peek(VPM_REGS[4]), sim_isp_reg_peek(VPM_REGS[5]),
                 first_fail >= 0 ? (" refused at " + std::to_string(first_fail)).c_str() : "");
        lines.push_back(b);
    }
    EXPECT_TRUE(matches_golden_file("dataflow/golden/vpm_defaults.txt", lines));
}

// The unusable types hold one entry without a register selector: their
// default settings write nothing and succeed.
TEST_F(DataflowVpm, DefaultConfigOfTheTypesWithoutSettingsSucceeds)
{
    for (uint32_t t : {uint32_t(DF_M2), uint32_t(DF_M3), uint32_t(DF_D2), uint32_t(DF_D3)}) {
        // A non-zero pattern can also reveal a write that only clears bits, which zeroed registers
        // would hide.
        clear_regs(0x5a5a5a5au);
        int ret = 99;
        ASSERT_TRUE(in_task([&] { ret = default_config_vpm_dev(t); }));
        EXPECT_EQ(0, ret) << dataflow_name[t];
        for (uint32_t a : VPM_REGS)
            EXPECT_EQ(0x5a5a5a5au, sim_isp_reg_peek(a)) << dataflow_name[t];
    }
    EXPECT_EQ(0u, log_count("' failed"));
}
