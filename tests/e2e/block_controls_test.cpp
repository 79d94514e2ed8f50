// The block adapters' controls on a streaming camera with every module row
// real: the tuning mode (command 72) with each block's own switch (81-86,
// 89) holds what the block writes into the frames' table; a tuning update
// reaches each module of its mask bit once.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "algo/algo_mgr.h"
#include "dataflow/dataflow.h"
#include "e2e/stream_fixture.h"
#include "hal/cfg_tab.h"

namespace {

algo_mgr_t *manager()
{
    return df_algo()->algo_mgr_hd[0];
}

// A block's switch command, its row and the part of the preview table's
// pipe-0 entries its schedule writes.
struct Block {
    const char *name;
    uint32_t cmd;
    uint32_t id;
    size_t off, bytes;
};

constexpr size_t FE0 = offsetof(cfg_tab_t, fe_cfg), BE0 = offsetof(cfg_tab_t, be_cfg);
const Block kBlocks[] = {
    // Lens shading hands over its gain table (a copy of its own) by pointer.
    {"lsc", 81, ALGO_ID_LSC, FE0 + offsetof(cfg_tab_fe_t, lsc_cfg) + offsetof(lsc_cfg_t, sample_table),
     sizeof(void *)},
    {"dpcc", 82, ALGO_ID_DPCC, FE0 + offsetof(cfg_tab_fe_t, dpcc_cfg) + offsetof(dpcc_cfg_t, reg_in),
     sizeof(uint32_t) * DPCC_TUNING_WORDS},
    {"yuvnf", 83, ALGO_ID_YUVNF, BE0 + offsetof(cfg_tab_be_t, yuvnf_cfg) + offsetof(yuvnf_cfg_t, dynamic_cfg),
     sizeof(yuvnf_dynamic_cfg_t)},
    {"sharpen", 84, ALGO_ID_SHARPEN, BE0 + offsetof(cfg_tab_be_t, sharpen_cfg) + offsetof(sharpen_cfg_t, reg_cfg),
     sizeof(sharpen_reg_cfg_t)},
    {"rawnf", 85, ALGO_ID_RAWNF, FE0 + offsetof(cfg_tab_fe_t, rawnf_cfg) + offsetof(rawnf_cfg_t, reg_out),
     sizeof(uint32_t) * RAWNF_IMAGE_WORDS},
    {"drc", 86, ALGO_ID_DRC, BE0 + offsetof(cfg_tab_be_t, drc_cfg) + offsetof(drc_cfg_t, dynamic_cfg),
     sizeof(drc_dynamic_cfg_t)},
    {"cc", 89, ALGO_ID_CC, BE0 + offsetof(cfg_tab_be_t, cc_cfg) + offsetof(cc_cfg_t, dynamic_cfg),
     sizeof(cc_dynamic_cfg_t)},
};
constexpr size_t kBlockCount = sizeof(kBlocks) / sizeof(kBlocks[0]);
constexpr uint8_t kUnwritten = 0xA5;

algo_ops_t g_orig[kBlockCount];
// Per block: worker passes seen, and passes that wrote its part.
uint32_t g_passes[kBlockCount], g_wrote[kBlockCount];

// Around the block's worker schedule: its part of the preview table is
// filled with a mark first; whatever the schedule leaves marked gets its
// previous bytes back, so the frames see only what the block wrote.
template <size_t K>
int watch_schedule(algo_handle_t *h, algo_pt_t *pt, cfg_tab_t (*tab)[ALGO_STATE_NUM], uint32_t inst, uint32_t flow,
                   uint32_t algo_flow, uint32_t flag)
{
    if (flag != ALGO_SCHEDULE_NORMAL || flow != CAMERA_STATE_PREVIEW || tab == nullptr)
        return g_orig[K].schedule(h, pt, tab, inst, flow, algo_flow, flag);
    uint8_t *part = reinterpret_cast<uint8_t *>(&tab[0][CAMERA_STATE_PREVIEW]) + kBlocks[K].off;
    std::vector<uint8_t> saved(part, part + kBlocks[K].bytes);
    memset(part, kUnwritten, saved.size());
    const int ret = g_orig[K].schedule(h, pt, tab, inst, flow, algo_flow, flag);
    bool wrote = false;
    for (size_t i = 0; i < saved.size(); i++) {
        if (part[i] != kUnwritten)
            wrote = true;
        else
            part[i] = saved[i];
    }
    g_passes[K]++;
    g_wrote[K] += wrote ? 1 : 0;
    return ret;
}

template <size_t... K>
void install(algo_mgr_t *m, std::index_sequence<K...>)
{
    ((g_orig[K] = algo_mgr_module(m, kBlocks[K].id)->ops,
      algo_mgr_module(m, kBlocks[K].id)->ops.schedule = watch_schedule<K>),
     ...);
}

class BlockControls : public StreamBoot {
protected:
    BlockControls() { algorithms = true; }

    void previews(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++, frame_++)
            ASSERT_TRUE(answered(send_preview(frame_, frame_ % SLOTS))) << "frame " << frame_;
    }

    void watch()
    {
        algo_mgr_t *m = manager();
        ASSERT_NE(nullptr, m);
        for (const Block &b : kBlocks)
            ASSERT_NE(nullptr, algo_mgr_module(m, b.id)) << b.name;
        install(m, std::make_index_sequence<kBlockCount>());
    }

    // The blocks that wrote their part in none of `n` frames' worker passes
    // (each ran at least once).
    std::vector<std::string> held_over(uint32_t n)
    {
        memset(g_passes, 0, sizeof(g_passes));
        memset(g_wrote, 0, sizeof(g_wrote));
        previews(n);
        std::vector<std::string> held;
        for (size_t k = 0; k < kBlockCount; k++) {
            EXPECT_NE(0u, g_passes[k]) << kBlocks[k].name;
            if (g_wrote[k] == 0)
                held.push_back(kBlocks[k].name);
        }
        return held;
    }

    uint32_t frame_ = 1;
};

}  // namespace

// Each block writes its part on every pass; in the tuning mode a block's
// own switch at 0 holds its part (the others go on), at 1 lets it write
// again.
TEST_F(BlockControls, TuningModeSwitchesHoldEachBlocksWrites)
{
    previews(3);
    watch();
    EXPECT_EQ(std::vector<std::string>{}, held_over(3));
    ASSERT_EQ(0, s32(ext_set(0, 72, 1), 0x18));
    EXPECT_EQ(std::vector<std::string>{}, held_over(3));
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(0, s32(ext_set(0, b.cmd, 0), 0x18));
        EXPECT_EQ(std::vector<std::string>{b.name}, held_over(3));
        ASSERT_EQ(0, s32(ext_set(0, b.cmd, 1), 0x18));
        EXPECT_EQ(std::vector<std::string>{}, held_over(3));
    }
    // All held at once.
    for (const Block &b : kBlocks)
        ASSERT_EQ(0, s32(ext_set(0, b.cmd, 0), 0x18)) << b.name;
    EXPECT_EQ(kBlockCount, held_over(3).size());
    EXPECT_TRUE(checker.faults().empty());
}
