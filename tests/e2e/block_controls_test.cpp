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

// Tuning updates each row received, by module id.
algo_ops_t g_row_orig[ALGO_ID_SLOTS];
uint32_t g_updates[ALGO_ID_SLOTS];

template <size_t ID>
int watch_update(algo_handle_t *h, uint32_t instance, const void *block)
{
    g_updates[ID]++;
    return g_row_orig[ID].update_calibration(h, instance, block);
}

template <size_t... ID>
void install_updates(algo_mgr_t *m, std::index_sequence<ID...>)
{
    (((algo_mgr_module(m, ID) != nullptr && algo_mgr_module(m, ID)->ops.update_calibration != nullptr)
          ? (void)(g_row_orig[ID] = algo_mgr_module(m, ID)->ops,
                   algo_mgr_module(m, ID)->ops.update_calibration = watch_update<ID>)
          : (void)0),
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

// A tuning update (mask word, a spare word, then a whole tuning block) in the
// application processor's memory, one mask bit at a time and then all of
// them: the next worker pass hands the block to each module of the bit once
// and clears the mask; bits no module carries are consumed with no call.
TEST_F(BlockControls, TuningUpdateReachesEachModuleOfItsBitOnce)
{
    previews(3);
    algo_mgr_t *m = manager();
    ASSERT_NE(nullptr, m);
    install_updates(m, std::make_index_sequence<ALGO_ID_SLOTS>());
    constexpr uint32_t kRecord = AP_BASE + 0x200000u;
    uint8_t *rec = ap(kRecord);
    memcpy(rec + 8, ap(CALIB), CALIB_SIZE);
    std::vector<uint32_t> masks;
    for (uint32_t bit = 0; bit < 16; bit++)
        masks.push_back(1u << bit);
    masks.push_back(0xffffu);
    for (uint32_t mask : masks) {
        SCOPED_TRACE("mask 0x" + std::to_string(mask));
        std::vector<uint32_t> want;
        for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
            const algo_module_t *row = algo_mgr_module(m, id);
            if (row != nullptr && row->ops.update_calibration != nullptr && row->lpd_bit < ALGO_LPD_NONE &&
                (mask & ALGO_LPD_MASK & (1u << row->lpd_bit)) != 0)
                want.push_back(id);
        }
        memcpy(rec, &mask, 4);
        memset(g_updates, 0, sizeof(g_updates));
        ASSERT_TRUE(in_task([m] { EXPECT_EQ(0, algo_mgr_update_calib_data(m, 0, kRecord)); }));
        previews(3);
        std::vector<uint32_t> got;
        for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
            EXPECT_GE(1u, g_updates[id]) << "module " << id;
            if (g_updates[id] != 0)
                got.push_back(id);
        }
        EXPECT_EQ(want, got);
        if (mask == 0xffffu) {
            // Every module the table gives a bit, the adapters' real updates among them, accepted the block.
            EXPECT_EQ((std::vector<uint32_t>{4, 6, 8, 9, 10, 11, 12, 14, 15, 16, 18, 20, 21}), got);
        }
        uint32_t left = 0xffffffffu;
        memcpy(&left, rec, 4);
        EXPECT_EQ(0u, left);
        EXPECT_EQ(0u, m->calib_pending);
    }
    EXPECT_TRUE(checker.faults().empty());
}
