// The dataflow's pools over the lent region and the release of a blob's blocks.
#include <cstring>
#include <string>
#include <vector>

#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"

namespace {

// Checks the memory pools the dataflow carves out of a lent region, and how a blob takes blocks
// from them and gives them back. The region must be mapped before the pools are created, and the
// pools must exist before a blob can hold blocks. Free counts serve as the main evidence: a block
// returned twice, or one kept by mistake, shows up as a wrong count. The tests also cover creation
// that fails halfway, ownership handed to the algorithms, and the internal buffer size each
// dataflow type asks for.
class DataflowPools : public DataflowBoot {};

// The member pointer lets one loop check a pool's fields after creation and its null pointer after
// destruction.
struct PoolRow {
    mem_pool_t *dataflow_mp_t::*field;
    const char *name;
    uint32_t size, count, align;
};

// The order here is not the creation order: cfg_tab, update_tab and stat3a are created before the
// internal pool, which the test of a small region relies on.
const PoolRow POOLS[] = {
    {&dataflow_mp_t::internal, "internal_pool", 11943936, 8, 0x8000},
    {&dataflow_mp_t::stat3a, "stat3a_pool", 29952, 12, 0x8000},
    {&dataflow_mp_t::cfg_tab, "cfg_tab_pool", 19728, 10, 16},
    {&dataflow_mp_t::update_tab, "update_tab_pool", 3360, 10, 16},
    {&dataflow_mp_t::pdaf, "pdaf_pool", 1544, 16, 0x8000},
    {&dataflow_mp_t::metadata, "metadata_pool", 152600, 10, 16},
    {&dataflow_mp_t::depthisp_meta, "depthisp_meta_pool", 1288, 6, 0x8000},
};

}  // namespace

TEST_F(DataflowPools, SevenPoolsWithTheirSizesCountsAndAlignments)
{
    ASSERT_EQ(0, map_and_create_pools());
    dataflow_mp_t *mp = df_mp();
    for (const PoolRow &r : POOLS) {
        mem_pool_t *p = mp->*r.field;
        ASSERT_NE(nullptr, p) << r.name;
        EXPECT_STREQ(r.name, p->name);
        EXPECT_EQ(r.size, p->buf_size) << r.name;
        EXPECT_EQ(r.count, p->count) << r.name;
        EXPECT_EQ(r.align, p->align) << r.name;
        EXPECT_EQ(r.count, pool_free(p)) << r.name;
    }
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, dataflow_mp_destroy()); }));
    // Destruction must null each pool pointer, since the second destroy below relies on that to
    // skip pools already gone.
    for (const PoolRow &r : POOLS)
        EXPECT_EQ(nullptr, mp->*r.field) << r.name;
    // A second destroy (or one without a create) touches nothing.
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, dataflow_mp_destroy()); }));
    // The region is whole again: the pools fit a second time.
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, dataflow_mp_create(nullptr)); }));
}

TEST_F(DataflowPools, RegionTooSmallForTheInternalPoolUndoesTheThreeBefore)
{
    // The internal pool alone needs 8 x 11943936 = 95551488 bytes, far above the 16777216 mapped
    // here, while the three small pools created before it fit. Creation therefore fails at the
    // fourth pool.
    ASSERT_TRUE(map_region(16u << 20));
    memory_manager_t *mm = memory_manager_get();
    // Both numbers are kept because the free total could be right while the region stayed split;
    // the largest block shows that the freed pieces were merged again.
    const uint32_t free_before = mm->free_size, largest_before = mm->mm_enable_max_block_size;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, dataflow_mp_create(nullptr)); }));
    EXPECT_EQ(1u, log_count("mem_pool_create failed"));
    dataflow_mp_t *mp = df_mp();
    for (const PoolRow &r : POOLS)
        EXPECT_EQ(nullptr, mp->*r.field) << r.name;
    // cfg_tab, update_tab and stat3a were made and given back whole.
    EXPECT_EQ(free_before, mm->free_size);
    EXPECT_EQ(largest_before, mm->mm_enable_max_block_size);
    // Destroying after a failed creation must succeed and free nothing more, as the failure path
    // has already undone its own pools.
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, dataflow_mp_destroy()); }));
    EXPECT_EQ(free_before, mm->free_size);
    EXPECT_EQ(0u, log_count("haven't been returned back"));
}

TEST_F(DataflowPools, BlobReleaseGivesBackWhatItHoldsOnce)
{
    ASSERT_EQ(0, map_and_create_pools());
    dataflow_mp_t *mp = df_mp();
    ASSERT_TRUE(in_task([&] {
        // The release depends on the dataflow type, so a usable one is set before any block is
        // taken.
        df_priv()->type = DF_S1;
        dataflow_blob_t b;
        memset(&b, 0, sizeof(b));
        b.p_stat_block[0] = mem_pool_get(mp->stat3a);
        b.p_stat_block[1] = mem_pool_get(mp->stat3a);
        b.stat_held = 1;   // the second was handed to the algorithms
        EXPECT_NE(0u, dataflow_get_one_intern_buf(&b));
        b.p_metadata_block = mem_pool_get(mp->metadata);
        b.p_pdaf_block = mem_pool_get(mp->pdaf);
        b.p_depthisp_meta_block = mem_pool_get(mp->depthisp_meta);
        b.depthisp_meta_handed = 1;
        dataflow_put_internal_buffer(&b);
        EXPECT_EQ(nullptr, b.p_stat_block[0]);
        EXPECT_NE(nullptr, b.p_stat_block[1]);
        EXPECT_EQ(nullptr, b.p_buffer_block);
        EXPECT_EQ(nullptr, b.p_metadata_block);
        EXPECT_EQ(nullptr, b.p_pdaf_block);   // returned although the camera's PDAF switch is off
        EXPECT_NE(nullptr, b.p_depthisp_meta_block);
        // One of the 12 statistics blocks stays out because the algorithms own it, and likewise
        // one of the 6 depth metadata blocks, leaving 5. The other pools are full again.
        EXPECT_EQ(11u, pool_free(mp->stat3a));
        EXPECT_EQ(8u, pool_free(mp->internal));
        EXPECT_EQ(10u, pool_free(mp->metadata));
        EXPECT_EQ(16u, pool_free(mp->pdaf));
        EXPECT_EQ(5u, pool_free(mp->depthisp_meta));
        dataflow_put_internal_buffer(&b);   // nothing twice
        EXPECT_EQ(11u, pool_free(mp->stat3a));

        // A handed-over PDAF block belongs to the algorithms.
        b.p_pdaf_block = mem_pool_get(mp->pdaf);
        b.pdaf_handed = 1;
        df_priv()->pdaf_enable[0] = 1;
        dataflow_release_one_intern_buf(&b);
        EXPECT_NE(nullptr, b.p_pdaf_block);

        // The unusable types return nothing.
        b.pdaf_handed = 0;
        // With pdaf_handed cleared, only the type can keep the block from going back, so a pointer
        // that is still set shows that the release stopped at the type.
        df_priv()->type = DF_M2;
        dataflow_put_internal_buffer(&b);
        EXPECT_NE(nullptr, b.p_pdaf_block);
        df_priv()->type = DF_MAX;
        dataflow_put_internal_buffer(&b);
        EXPECT_NE(nullptr, b.p_pdaf_block);
        dataflow_release_one_intern_buf(nullptr);
    }));
    // Two releases ran with an unusable type, yet only one line is expected.
    EXPECT_EQ(1u, log_count("dataflow type not exist"));
    EXPECT_EQ(1u, log_count("input param invalid!"));
}

TEST_F(DataflowPools, InternalBufferRunsOutAndTheNeedPerType)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        // One blob more than the internal pool has blocks, so the ninth request meets an empty
        // pool and must return 0 with its block pointer left null.
        dataflow_blob_t b[9];
        memset(b, 0, sizeof(b));
        for (uint32_t i = 0; i < 8; i++)
            EXPECT_NE(0u, dataflow_get_one_intern_buf(&b[i]));
        EXPECT_EQ(0u, dataflow_get_one_intern_buf(&b[8]));
        EXPECT_EQ(nullptr, b[8].p_buffer_block);
        for (uint32_t i = 0; i < 8; i++)
            dataflow_release_one_intern_buf(&b[i]);

        usecase_cfg_t uc;
        memset(&uc, 0, sizeof(uc));
        // Only camera 1 gets a sensor size: 4000 x 3000 at three bytes a pixel makes the 36000000
        // bytes expected of DF_S3 and DF_T2.
        df_priv()->sensor_info[1].width = 4000;
        df_priv()->sensor_info[1].height = 3000;
        // Only DF_S3 and DF_T2 read the camera's sensor size, so only they
        // need a camera that has one; the fixed needs hold for any camera id.
        struct Case {
            uint32_t type, cam;
            int ret;
            uint32_t size, count;
        } cases[] = {{DF_S1, 1, 0, 11943936, 8}, {DF_M1, 1, 0, 11943936, 8}, {DF_S3, 1, 0, 36000000, 1},
                     {DF_T2, 1, 0, 36000000, 1}, {DF_T3, 1, 0, 7, 7},         {DF_D2, 1, -1, 7, 7},
                     {DF_S1, 3, 0, 11943936, 8}, {DF_S2, 7, 0, 11943936, 8}, {DF_M1, 3, 0, 11943936, 8},
                     {DF_D1, 3, 0, 11943936, 8}, {DF_T3, 3, 0, 7, 7},         {DF_D2, 3, -1, 7, 7},
                     {DF_S3, 3, -1, 7, 7},       {DF_T2, 3, -1, 7, 7}};
        for (const Case &c : cases) {
            df_priv()->type = c.type;
            uc.cam_id = c.cam;
            // 7 marks an output that was not written. DF_T3 succeeds and still leaves both at 7,
            // so a caller cannot take success to mean that a size was stored; the failing cases
            // leave them at 7 too.
            uint32_t size = 7, count = 7;
            EXPECT_EQ(c.ret, dataflow_calc_internal_buf_size(&uc, &size, &count)) << c.type << " cam " << c.cam;
            EXPECT_EQ(c.size, size) << c.type << " cam " << c.cam;
            EXPECT_EQ(c.count, count) << c.type << " cam " << c.cam;
        }
        EXPECT_EQ(-1, dataflow_calc_internal_buf_size(nullptr, nullptr, nullptr));
    }));
    // Only the ninth allocation logs this; the size calculations that fail do not.
    EXPECT_EQ(1u, log_count("fail to alloc internal buffer!"));
}
