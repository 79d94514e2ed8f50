/*
 * Gives block module tests a memory region, zeroed tuning, tables and metadata, and one sensor per
 * instance. SetUp leaves the instances inactive and without a sensor pointer, so a test calls
 * activate for each one it uses. TearDown frees the table array, which is held by a raw pointer.
 */
#include "blocks_b_fixture.h"

#include "platform/mem_manager.h"
#include "sim/board.h"

namespace {
constexpr uint32_t REGION_BASE = 0x20000000u;
constexpr uint32_t REGION_SIZE = 8u << 20;
}  // namespace

void BlockModules::SetUp()
{
    BootedFirmware::SetUp();
    void *region = sim_mem_add(REGION_BASE, REGION_SIZE, "algo-region");
    ASSERT_NE(region, nullptr);
    int ret = -1;
    ASSERT_TRUE(in_task([&] { ret = memory_manager_init(memory_manager_get(), region, REGION_SIZE); }));
    ASSERT_EQ(ret, 0);
    tuning.assign(ALGO_TUNING_BYTES, 0);
    memset(inst, 0, sizeof(inst));
    memset(static_cast<void *>(sensor), 0, sizeof(sensor));
    sensor_ops = cis_ops_t{};
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        // The sensors share one operations table, so a hook set in sensor_ops applies to every
        // instance.
        sensor[i].ops = &sensor_ops;
        inst[i].cam_id = i;
        inst[i].chromatix = tuning.data();
    }
    pt.reset(new algo_pt_t[ALGO_INST_NUM]);
    memset(static_cast<void *>(pt.get()), 0, ALGO_INST_NUM * sizeof(algo_pt_t));
    tabs = new cfg_tab_t[ALGO_INST_NUM][ALGO_STATE_NUM];
    memset(static_cast<void *>(tabs), 0, sizeof(cfg_tab_t) * ALGO_INST_NUM * ALGO_STATE_NUM);
    md.assign(ALGO_MD_COUNT, 0);
}

void BlockModules::TearDown()
{
    // Still null if SetUp stopped early, which delete[] accepts.
    delete[] tabs;
    tabs = nullptr;
    BootedFirmware::TearDown();
}

void BlockModules::activate(uint32_t i, uint32_t pipe_selection, uint32_t stripes, uint32_t w, uint32_t h)
{
    inst[i].sensor = &sensor[i];
    inst[i].active = 1;
    for (uint32_t s = 0; s < ALGO_STATE_NUM; s++) {
        algo_env_t &e = inst[i].env[s];
        e.pipe_selection = pipe_selection;
        for (algo_stripe_t *st : {&e.fe_stripe, &e.be_stripe}) {
            st->stripe_num = stripes;
            st->full_width = w;
            st->full_height = h;
            // With w = 4000 and two stripes, each is 2000 + 64 = 2064 wide.
            st->width[0] = static_cast<uint16_t>(stripes > 1 ? w / 2 + 64 : w);
            st->width[1] = static_cast<uint16_t>(stripes > 1 ? w / 2 + 64 : 0);
        }
    }
}
