// The dataflow object, its constant path tables, the blob slots and the DMA
// channel table.
#include <cstring>
#include <string>
#include <vector>

#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"
#include "platform/rdr.h"
#include "support/algo_recorder.h"
#include "support/golden.h"

namespace {

// Checks the dataflow's shared state from boot to tear-down: pipe owners, manager handles, DMA
// channels and the blob slots of each camera. The blob tests that expect a slot map the region and
// create the pools first, because a build takes its blocks from them, and then compare the
// returned pointer with an entry of g_cfg_blob. Failures are judged by the return value, the state
// left behind and the number of matching log lines. The constant tables become text lines that are
// compared with a golden file. The rounding test alone needs no boot.
std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof(b), "0x%x", v);
    return b;
}

class DataflowObject : public DataflowBoot {};

}  // namespace

TEST_F(DataflowObject, CreatedAtBootWithFreePipesNoFlushAndUnassignedChannels)
{
    ASSERT_NE(nullptr, g_df->p_ops);
    ASSERT_NE(nullptr, g_df->p_priv);
    ASSERT_NE(nullptr, g_df->p_mp);
    ASSERT_NE(nullptr, g_df->p_algo);
    EXPECT_EQ(0x488u, g_cfg_tab_cvdr_t_size);
    EXPECT_EQ(DF_NO_CAMERA, priv()->pipe_owner[0]);
    EXPECT_EQ(DF_NO_CAMERA, priv()->pipe_owner[1]);
    for (uint32_t cam = 0; cam < DF_CAM_NUM; cam++) {
        EXPECT_EQ(uint32_t(FLUSH_NONE), priv()->flush_type[cam]);
        EXPECT_EQ(nullptr, priv()->flush_msg[cam]);
        EXPECT_EQ(nullptr, df_algo()->algo_mgr_hd[cam]);
    }
    // The columns are output port, interrupt event, data type and camera. Valid camera ids run
    // from 0 to 2, so the 3 in the last column marks a channel that belongs to no camera.
    const uint32_t expect[2][4] = {{23, 0x400, 3, 3}, {24, 0x40000, 3, 3}};
    for (uint32_t ch = 0; ch < 2; ch++) {
        const dma_channel_info_t *c = dataflow_dma_channel(ch);
        EXPECT_EQ(expect[ch][0], c->out_port);
        EXPECT_EQ(expect[ch][1], c->irq_event);
        EXPECT_EQ(expect[ch][2], c->data_type);
        EXPECT_EQ(expect[ch][3], c->cam_id);
    }
    // There are two channels, so index 2 is the first one past the table.
    EXPECT_EQ(nullptr, dataflow_dma_channel(2));
    const uint32_t flags[] = {0, 0, 0, 1, 1, 1};
    for (uint32_t i = 0; i < DF_FLAG_NUM; i++)
        EXPECT_EQ(flags[i], g_flag[i]) << i;
}

// One line per row of every node-link entry, the type table and the stripes.
TEST_F(DataflowObject, PathTablesMatchTheirGolden)
{
    std::vector<std::string> lines;
    for (uint32_t t = 0; t < DF_MAX; t++)
        lines.push_back(std::string(dataflow_name[t]) + " stripes " + std::to_string(df_stripe[t]));
    // The name table has one entry more than there are types, at index DF_MAX.
    lines.push_back(std::string("last name ") + dataflow_name[DF_MAX]);
    for (uint32_t i = 0; i < DF_TYPE_TAB_NUM; i++)
        lines.push_back("df_type_tab[" + std::to_string(i) + "] " + dataflow_name[df_type_tab[i]]);
    // Rows hold every type for pipe 0 and then every type for pipe 1, so row DF_MAX + 2 is type 2
    // on pipe 1. The division and remainder below undo that.
    for (uint32_t row = 0; row < DF_TYPE_ROWS; row++) {
        const df_node_link_t *tab = df_node_link[row];
        for (uint32_t u = 0; u < BUF_USAGE_MAX; u++) {
            const df_node_link_t &r = tab[u];
            // All-zero rows are left out, so a link that becomes empty shows up as a line missing
            // from the golden.
            if (r.src == 0 && r.fe == 0 && r.be == 0 && r.scaler == 0)
                continue;
            lines.push_back(std::string(dataflow_name[row % DF_MAX]) + " pipe " + std::to_string(row / DF_MAX) + " " +
                            buf_usage_name[u] + " {" + hex(r.src) + ", " + hex(r.fe) + ", " + hex(r.be) + ", " +
                            hex(r.scaler) + "}");
        }
    }
    EXPECT_TRUE(matches_golden_file("dataflow/golden/path_tables.txt", lines));
}

TEST_F(DataflowObject, SeventhOnlineRequestTakesSlotZeroOnlyOnceTheFirstIsAnswered)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        // Online requests use slots 0 to 5 of a camera in turn, so six builds fill them all and
        // the seventh comes round to slot 0.
        dataflow_blob_t *blobs[6];
        for (uint32_t i = 0; i < 6; i++) {
            isp_msg_t m = request_msg(0, {BO_YUV_PRE}, 100 + i);
            blobs[i] = dataflow_build_blob(&m, 0, 0, 0);
            ASSERT_EQ(&g_cfg_blob[0][i], blobs[i]) << i;
            EXPECT_EQ(100 + i, blobs[i]->frame_num);
            EXPECT_EQ(i, blobs[i]->seq_num);
            // These requests carry no BO_RAW_ZSL and expect 1; the seventh carries it and expects
            // 0.
            EXPECT_EQ(1u, blobs[i]->raw_invalid);
            EXPECT_EQ(0, memcmp(&m, &blobs[i]->req, sizeof(m)));
        }
        // Slot 0 is still held: the seventh request is refused and slot 0 keeps its request.
        isp_msg_t m7 = request_msg(0, {BO_YUV_PRE, BO_RAW_ZSL}, 106);
        // Remembered so that the check after the refusal can tell the held block from a newly
        // taken one.
        mem_block_t *held = g_cfg_blob[0][0].p_cfg_block;
        EXPECT_EQ(nullptr, dataflow_build_blob(&m7, 0, 0, 0));
        EXPECT_EQ(held, g_cfg_blob[0][0].p_cfg_block);
        EXPECT_EQ(100u, g_cfg_blob[0][0].frame_num);

        // Answering slot 0 frees it (as the response path gives the blocks back).
        dataflow_blob_t *b0 = &g_cfg_blob[0][0];
        // The blocks go back before the pointers are cleared, since the slot's pointers are what
        // leads to them. Both pointers must be null before the next build, because a slot that
        // still holds blocks is refused.
        mem_pool_put(b0->p_cfg_block);
        mem_pool_put(b0->p_update_block);
        b0->p_cfg_block = b0->p_update_block = nullptr;
        dataflow_release_one_intern_buf(b0);
        // The arguments after the message are right half, camera and instance; the two nonzero
        // ones are checked in the blob below.
        dataflow_blob_t *b = dataflow_build_blob(&m7, 1, 0, 1);
        ASSERT_EQ(b0, b);
        EXPECT_EQ(106u, b->frame_num);
        EXPECT_EQ(0u, b->raw_invalid);
        EXPECT_EQ(1u, b->right_half);
        EXPECT_EQ(1u, b->instance);
    }));
    EXPECT_EQ(2u, log_count("ASSERT Failed."));   // its table and read-back blocks
}

TEST_F(DataflowObject, OfflineRequestsTakeSlotsSixToNineWhateverTheOnlineTraffic)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        isp_msg_t on = request_msg(1, {BO_YUV_VID});
        ASSERT_EQ(&g_cfg_blob[1][0], dataflow_build_blob(&on, 0, 1, 0));
        for (uint32_t i = 0; i < 4; i++) {
            // The BI_RAW_YUV input makes this an offline request, which has its own run of slots
            // starting at 6: i = 3 lands in slot 9.
            isp_msg_t off = request_msg(1, {BI_RAW_YUV, BO_YUV_CAP});
            dataflow_blob_t *b = dataflow_build_blob(&off, 0, 1, 0);
            ASSERT_EQ(&g_cfg_blob[1][6 + i], b) << i;
            EXPECT_EQ(1u, b->seq_num);   // offline requests do not count preview/video frames
        }
        // The four offline builds in between did not move the online position, so the second
        // online request gets slot 1.
        ASSERT_EQ(&g_cfg_blob[1][1], dataflow_build_blob(&on, 0, 1, 0));
    }));
}

TEST_F(DataflowObject, BuildThatRunsOutOfMetadataBlocksGivesBackWhatItTook)
{
    ASSERT_EQ(0, map_and_create_pools());
    dataflow_mp_t *mp = df_mp();
    // Taken before the build, so that the checks below show a failed build leaves both pools as
    // full as it found them.
    const uint32_t cfg_free = pool_free(mp->cfg_tab), upd_free = pool_free(mp->update_tab);
    ASSERT_TRUE(in_task([&] {
        std::vector<mem_block_t *> meta;
        // Empties the metadata pool and keeps the blocks, so the build fails at that step while
        // the table pools still have blocks to give.
        while (mem_block_t *b = mem_pool_get(mp->metadata))
            meta.push_back(b);
        isp_msg_t m = request_msg(2, {BO_YUV_PRE});
        EXPECT_EQ(nullptr, dataflow_build_blob(&m, 0, 2, 0));
        EXPECT_EQ(cfg_free, pool_free(mp->cfg_tab));
        EXPECT_EQ(upd_free, pool_free(mp->update_tab));
        // The pointer must be cleared as well as the block returned, or the slot would look held
        // and the retry would be refused.
        EXPECT_EQ(nullptr, g_cfg_blob[2][0].p_cfg_block);
        for (mem_block_t *b : meta)
            mem_pool_put(b);
        // The slot is free again, so the retry is built in it.
        EXPECT_EQ(&g_cfg_blob[2][0], dataflow_build_blob(&m, 0, 2, 0));
    }));
    EXPECT_EQ(1u, log_count("fail to alloc metadata_buffer_block!"));
}

TEST_F(DataflowObject, BuildRefusesBadInputAndRunsWithoutPools)
{
    ASSERT_TRUE(in_task([] {
        isp_msg_t m = request_msg(3, {BO_YUV_PRE});
        // Camera ids end at 2, so 3 is refused by the parameter check, as is the null message
        // after it. Each logs the same line, hence the count of two.
        EXPECT_EQ(nullptr, dataflow_build_blob(&m, 0, 3, 0));
        EXPECT_EQ(nullptr, dataflow_build_blob(nullptr, 0, 0, 0));
        // With a valid camera the request passes the parameter check and fails at the first block
        // it needs, the configuration table.
        m.u.req_request.cam_id = 0;
        EXPECT_EQ(nullptr, dataflow_build_blob(&m, 0, 0, 0));   // no region mapped yet
    }));
    EXPECT_EQ(2u, log_count("input param invalid!"));
    EXPECT_EQ(1u, log_count("fail to alloc cfg tab!"));
}

TEST_F(DataflowObject, DmaChannelTableAssignsLooksUpAndReleases)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, find_cam_id_by_irq(EV_DMA_CH0_EOF));
        // DMA_CHANNEL_NUM is one past the last channel. The next call has a valid channel but no
        // data type, and it is refused with the same log line.
        EXPECT_EQ(-1, set_dma_channel_info(DMA_CHANNEL_NUM, DMA_DATA_TYPE_PDAF, 0));
        EXPECT_EQ(-1, set_dma_channel_info(DMA_CHANNEL_0, DMA_DATA_TYPE_NONE, 0));
        EXPECT_EQ(0, set_dma_channel_info(DMA_CHANNEL_0, DMA_DATA_TYPE_METADATA, 0));
        EXPECT_EQ(0, set_dma_channel_info(DMA_CHANNEL_1, DMA_DATA_TYPE_DEPTH, 2));
        // Lookups by data type answer with the port or event of the channel the type was assigned
        // to: 23 belongs to channel 0, while 24 and 0x40000 belong to channel 1.
        EXPECT_EQ(23, find_outport_by_datatype(DMA_DATA_TYPE_METADATA));
        EXPECT_EQ(24, find_outport_by_datatype(DMA_DATA_TYPE_DEPTH));
        EXPECT_EQ(-1, find_outport_by_datatype(DMA_DATA_TYPE_PDAF));
        EXPECT_EQ(0x40000, find_irq_event_by_datatype(DMA_DATA_TYPE_DEPTH));
        EXPECT_EQ(-1, find_irq_event_by_datatype(DMA_DATA_TYPE_PDAF));
        EXPECT_EQ(0, find_cam_id_by_irq(EV_DMA_CH0_EOF));
        EXPECT_EQ(2, find_cam_id_by_irq(EV_DMA_CH1_EOF));
        // The argument is a camera, not a channel: channel 1 was given to camera 2 and is
        // released, while channel 0 stays with camera 0.
        dma_channel_release(2);
        EXPECT_EQ(-1, find_cam_id_by_irq(EV_DMA_CH1_EOF));
        EXPECT_EQ(-1, find_outport_by_datatype(DMA_DATA_TYPE_DEPTH));
        EXPECT_EQ(0, find_cam_id_by_irq(EV_DMA_CH0_EOF));
    }));
    EXPECT_EQ(2u, log_count("invalid parameter: (channel)"));
}

TEST_F(DataflowObject, ReleaseFreesEveryPipeOfTheCameraAndItsManager)
{
    ASSERT_TRUE(map_region());   // the manager's block comes from the lent region
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        // One camera owns both pipes, so a release that stopped at the first match would leave
        // pipe 1 taken.
        p->pipe_owner[0] = 1;
        p->pipe_owner[1] = 1;
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[1], fake_sensor(1), 1));
        EXPECT_EQ(-1, dataflow_release_camera(3));
        EXPECT_EQ(0, dataflow_release_camera(1));
        EXPECT_EQ(DF_NO_CAMERA, p->pipe_owner[0]);
        EXPECT_EQ(DF_NO_CAMERA, p->pipe_owner[1]);
        EXPECT_EQ(nullptr, df_algo()->algo_mgr_hd[1]);
        // A failing manager tear-down is passed on and keeps the handle.
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        // Makes the recorded manager's deinit return -5, a value distinct from the -1 used for a
        // bad camera id.
        algo_rec_fail("deinit", -5);
        EXPECT_EQ(-5, dataflow_release_camera(0));
        EXPECT_NE(nullptr, df_algo()->algo_mgr_hd[0]);
    }));
    EXPECT_EQ(1u, log_count("camera id invalid!"));
    // The log line quotes the text of the failing call, so changing that expression in the
    // dataflow changes this count.
    EXPECT_EQ(1u, log_count("algo_mgr_deinit(&(p_algo->algo_mgr_hd[cam_id]))"));
}

TEST_F(DataflowObject, AccessorsAndCommonInfo)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        df_common_info_t info;
        memset(&info, 0x5a, sizeof(info));
        // An unknown camera gives 1 here, not the -1 that dataflow_release_camera returns for one.
        EXPECT_EQ(1, dataflow_get_common_info(3, &info));
        EXPECT_EQ(0x5a5a5a5au, info.pix_bits);   // nothing written
        p->sensor_info[1].width = 4000;
        p->sensor_info[1].height = 3000;
        p->sensor_info[1].pix_bits = 1;
        p->bayer_pattern = 2;
        p->size_info[1].prev_be_work_size = {1920, 1440};
        EXPECT_EQ(0, dataflow_get_common_info(1, &info));
        // The nine words are compared in one go from pix_bits on, so the check depends on the
        // field order: pixel bits 1, Bayer pattern 2, a 0, the sensor size 4000 x 3000 twice, then
        // the work size 1920 x 1440.
        const uint32_t expect[] = {1, 2, 0, 4000, 3000, 4000, 3000, 1920, 1440};
        EXPECT_EQ(0, memcmp(expect, &info.pix_bits, sizeof(expect)));

        // The answer is the inverse of is_zsl, which is still 0 here.
        EXPECT_EQ(1u, dataflow_is_nonzsl());
        p->is_zsl = 1;
        EXPECT_EQ(0u, dataflow_is_nonzsl());
        p->dzoom = 1;
        EXPECT_EQ(1u, dataflow_is_dzoom());
        EXPECT_EQ(0, dataflow_set_calibration_data(2, 0x12340000));
        EXPECT_EQ(1u, g_df_calib.valid);
        EXPECT_EQ(0x12340000u, g_df_calib.addr);
    }));
}

// The dataflow's round adds (or takes) a half and cuts: halves go away from
// zero, and the largest double below one half, whose sum with a half rounds
// to 1, gives 1 where the C library's round gives 0.
TEST(DataflowRound, AddsAHalfAwayFromZeroAndCuts)
{
    // The last case is 2^52 + 1, where neighbouring doubles are 1 apart: adding a half lands
    // midway and goes to the even neighbour, one higher. For the plain cases, 1.4 becomes 1.9 and
    // is cut to 1, and -1.6 becomes -2.1 and is cut to -2.
    const struct {
        double x, expect;
    } cases[] = {
        {0.49999999999999994, 1.0}, {-0.49999999999999994, -1.0}, {0.5, 1.0},  {-0.5, -1.0}, {2.5, 3.0},
        {-2.5, -3.0},               {1.4, 1.0},                   {-1.6, -2.0}, {0.0, 0.0},   {4503599627370497.0, 4503599627370498.0},
    };
    for (const auto &c : cases) {
        volatile double x = c.x;   // no folding by the compiler's built-in round
        EXPECT_EQ(c.expect, round(x)) << c.x;
    }
}

TEST_F(DataflowObject, TnrBuffersComeFromTheInternalPoolAndFailWithoutIt)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, dataflow_get_tnr_intern_buf()); }));
    EXPECT_EQ(1u, log_count("fail to alloc internal buffer!"));
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([this] {
        EXPECT_EQ(0, dataflow_get_tnr_intern_buf());
        // One call takes two internal buffers, which the private state then holds.
        EXPECT_EQ(DF_INTERNAL_BUF_NUM - 2, pool_free(df_mp()->internal));
        mem_block_t *b0 = priv()->tnr_buf[0];
        EXPECT_EQ(0, dataflow_get_tnr_intern_buf());   // both held: nothing more taken
        EXPECT_EQ(b0, priv()->tnr_buf[0]);
        EXPECT_EQ(DF_INTERNAL_BUF_NUM - 2, pool_free(df_mp()->internal));
    }));
}

TEST_F(DataflowObject, DestroyFreesEverythingAndCreateStartsAfresh)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_destroy());
        EXPECT_EQ(nullptr, g_df);
        // Destroying twice must be harmless: with g_df already null the call still reports
        // success.
        EXPECT_EQ(0, dataflow_destroy());   // nothing left to free
        ASSERT_NE(nullptr, dataflow_create());
        EXPECT_EQ(DF_NO_CAMERA, df_priv()->pipe_owner[1]);
    }));
}
