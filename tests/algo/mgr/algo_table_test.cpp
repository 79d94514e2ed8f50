// The module table as the manager files it, and the flow tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "algo/algo_table.h"

namespace {
// Zeroing the record first makes a field that algo_table_row leaves unset read as 0 instead of
// leftover stack bytes.
algo_module_t row(uint32_t i)
{
    algo_module_t m;
    memset(&m, 0, sizeof(m));
    algo_table_row(i, &m);
    return m;
}
}  // namespace

TEST(AlgoTable, RowsInTableOrderWithGroupsAndTuningBits)
{
    struct Row {
        const char *name;
        uint32_t id, group, lpd;
    };
    // Position matters, because entry i is compared with table row i. Ids do not follow the
    // position: index 1 holds id 23 and index 9 holds id 6.
    const Row want[ALGO_MODULE_ROWS] = {
        {"fd", 1, ALGO_FD, 15},      {"ois", 23, ALGO_FE, 15},     {"stat3a", 2, ALGO_FE, 15},
        {"dis", 3, ALGO_FE, 15},     {"ae", 4, ALGO_3A, 4},        {"af", 5, ALGO_3A, 15},
        {"flash", 7, ALGO_3A, 15},   {"blc", 8, ALGO_FE, 0},       {"dgamma", 9, ALGO_FE, 1},
        {"awb", 6, ALGO_FE, 7},      {"lsc", 10, ALGO_FE, 2},      {"dpcc", 11, ALGO_FE, 3},
        {"rawnf", 12, ALGO_FE, 5},   {"laser", 25, ALGO_FE, 15},   {"awb_gain", 13, ALGO_BE, 15},
        {"gcd", 14, ALGO_BE, 8},     {"drc", 16, ALGO_BE, 9},      {"cc", 15, ALGO_BE, 12},
        {"ce", 18, ALGO_BE, 14},     {"gamma", 17, ALGO_BE, 15},   {"rgb2yuv", 26, ALGO_BE, 15},
        {"yuvnf", 20, ALGO_BE, 13},  {"sharpen", 21, ALGO_BE, 11}, {"tnr", 19, ALGO_BE, 15},
        {"monitor", 24, ALGO_BE, 15},
    };
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < ALGO_MODULE_ROWS; i++) {
        algo_module_t m = row(i);
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(want[i].name, m.name);
        EXPECT_EQ(want[i].id, m.id);
        EXPECT_EQ(want[i].group, m.group);
        EXPECT_EQ(want[i].lpd, m.lpd_bit);
        EXPECT_EQ(nullptr, m.handle);
        EXPECT_NE(nullptr, m.ops.init);   // every row can be created, stand-in or not
        // Equal ids collapse in the set, so a size of 25 after the loop shows that no two rows
        // share one.
        ids.insert(m.id);
    }
    // Ids 0 and 22 belong to no module.
    EXPECT_EQ(25u, ids.size());
    EXPECT_EQ(0u, ids.count(0));
    EXPECT_EQ(0u, ids.count(22));
}

TEST(AlgoTable, CoreFlowByStateAndFlowMode)
{
    // The first index is the state, the second the flow mode. Mode 0 gives 0 or 1 by state, while
    // mode 2 gives 3 in both.
    const uint32_t want[2][3] = {{0, 2, 3}, {1, 1, 3}};
    for (uint32_t s = 0; s < 2; s++) {
        EXPECT_EQ(s, state_to_algo_table[s]);
        for (uint32_t m = 0; m < 3; m++) {
            EXPECT_EQ(want[s][m], core_flow_transfer_table[s][m]) << s << "," << m;
        }
    }
}

TEST(AlgoTable, AlgorithmFlowPerModule)
{
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        // These slots expect 0 in all four cells, and single is tested first below, so it wins
        // over capture_set.
        bool single = id == 0 || id == ALGO_ID_TNR || id == ALGO_ID_LASER;
        bool capture_set = id == ALGO_ID_DGAMMA || id == ALGO_ID_DPCC || id == ALGO_ID_RAWNF;
        SCOPED_TRACE(id);
        EXPECT_EQ(0u, algo_flow_transfer_table[id][0][0]);
        EXPECT_EQ(single ? 0u : 1u, algo_flow_transfer_table[id][0][1]);
        // This is the one cell where the capture set differs: DPCC expects {0,1},{1,1}, an
        // ordinary module {0,1},{0,1}.
        EXPECT_EQ(single ? 0u : capture_set ? 1u : 0u, algo_flow_transfer_table[id][1][0]);
        EXPECT_EQ(single ? 0u : 1u, algo_flow_transfer_table[id][1][1]);
    }
}
