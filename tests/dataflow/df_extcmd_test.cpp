// The crop queue of extended command 23, the super-zoom switch and the
// pass-through of extended commands to the algorithm manager.
#include <cstring>

#include "dataflow/df_extcmd.h"
#include "dataflow/df_fixture.h"
#include "support/algo_recorder.h"

namespace {

class DataflowExtcmd : public DataflowBoot {
protected:
    static isp_msg_t crop_cmd(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        isp_msg_t m;
        memset(&m, 0, sizeof(m));
        m.api_name = COMMAND_EXTEND_SET;
        m.u.ext_req.extend_cmd = EXTCMD_CROP_REGION;
        m.u.ext_req.paras[0] = x;
        m.u.ext_req.paras[1] = y;
        m.u.ext_req.paras[2] = w;
        m.u.ext_req.paras[3] = h;
        return m;
    }
    static df_extcmd_t *crop_state() { return &df_priv()->extend_cmd[DF_EXTCMD_CROP_REGION]; }
};

bool same(const crop_region_t &c, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return c.x == x && c.y == y && c.w == w && c.h == h;
}

}  // namespace

TEST_F(DataflowExtcmd, CropsAreTakenInOrderAndTheLastStaysInForce)
{
    ASSERT_TRUE(map_region());
    ASSERT_TRUE(in_task([] {
        crop_region_t out = {};
        isp_msg_t early = crop_cmd(1, 1, 2, 2);
        EXPECT_EQ(-1, dataflow_set_dfext(EXTCMD_CROP_REGION, &early));   // before a use case
        ASSERT_EQ(0, extcmd_crop_region_init(crop_state()));
        EXPECT_EQ(-1, extcmd_crop_region_get_data(crop_state(), &out));   // nothing set yet
        for (uint32_t i = 1; i <= 3; i++) {
            isp_msg_t m = crop_cmd(10 * i, 20 * i, 1000 + i, 800 + i);
            EXPECT_EQ(0, dataflow_set_dfext(EXTCMD_CROP_REGION, &m));
        }
        EXPECT_EQ(3u, extcmd_crop_region_pending(crop_state()));
        for (uint32_t i = 1; i <= 3; i++) {
            ASSERT_EQ(0, extcmd_crop_region_get_data(crop_state(), &out));
            EXPECT_TRUE(same(out, 10 * i, 20 * i, 1000 + i, 800 + i)) << i;
        }
        ASSERT_EQ(0, extcmd_crop_region_get_data(crop_state(), &out));
        EXPECT_TRUE(same(out, 30, 60, 1003, 803));
        EXPECT_EQ(0u, extcmd_crop_region_pending(crop_state()));

        isp_msg_t other = crop_cmd(0, 0, 0, 0);
        EXPECT_EQ(0, dataflow_set_dfext(22, &other));
        EXPECT_EQ(-1, dataflow_set_dfext(EXTCMD_CROP_REGION, nullptr));

        // De-initialisation frees what is queued and refuses crops again.
        isp_msg_t m = crop_cmd(5, 5, 5, 5);
        EXPECT_EQ(0, dataflow_set_dfext(EXTCMD_CROP_REGION, &m));
        EXPECT_EQ(0, extcmd_crop_region_deinit(crop_state()));
        EXPECT_EQ(nullptr, crop_state()->cur);
        EXPECT_EQ(-1, extcmd_crop_region_get_data(crop_state(), &out));
        EXPECT_EQ(-1, dataflow_set_dfext(EXTCMD_CROP_REGION, &m));
    }));
    EXPECT_EQ(2u, log_count(" ext_head is not inited!"));
    EXPECT_EQ(1u, log_count("unknown dataflow extcmd 22"));
    EXPECT_EQ(2u, log_count("g_extcmd_ops[cmd_id].set_data(&p_df_priv->extend_cmd[cmd_id],data)"));
}

// Every crop the application processor sends is queued, however many wait:
// each prepared request takes the next one in order, and de-initialisation
// frees them all.
TEST_F(DataflowExtcmd, EveryCropIsQueuedAndTakenInOrder)
{
    static constexpr uint32_t kCrops = 40;
    ASSERT_TRUE(map_region());
    memory_manager_t *mm = memory_manager_get();
    ASSERT_TRUE(in_task([mm] {
        ASSERT_EQ(0, extcmd_crop_region_init(crop_state()));
        const uint32_t free_before = mm->free_size;
        for (uint32_t i = 0; i < kCrops; i++) {
            isp_msg_t m = crop_cmd(i, i, 64, 64);
            ASSERT_EQ(0, dataflow_set_dfext(EXTCMD_CROP_REGION, &m)) << i;
        }
        EXPECT_EQ(kCrops, extcmd_crop_region_pending(crop_state()));
        crop_region_t out;
        for (uint32_t i = 0; i < kCrops - 1; i++) {
            ASSERT_EQ(0, extcmd_crop_region_get_data(crop_state(), &out));
            EXPECT_TRUE(same(out, i, i, 64, 64)) << i;
        }
        EXPECT_EQ(0, extcmd_crop_region_deinit(crop_state()));
        EXPECT_LE(free_before, mm->free_size);   // every entry and the current crop freed
    }));
}

TEST_F(DataflowExtcmd, SuperZoomSwitchAndPassThrough)
{
    ASSERT_TRUE(map_region());   // the manager's block comes from the lent region
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        p->stream_cfg[0][BO_YUV_CAP].width = 4000;
        p->stream_cfg[0][BO_YUV_CAP].height = 3000;
        p->size_info[0].capture_yuv = {1234, 567};

        ext_req_t r;
        memset(&r, 0, sizeof(r));
        r.cam_id = 0;
        r.extend_cmd = EXTCMD_SUPERZOOM_ON;
        r.paras[1] = 2;   // not the super-zoom parameter
        EXPECT_EQ(0, dataflow_process_algo_extcmd(&r, nullptr));   // no manager: nothing passed on
        EXPECT_FALSE(is_superzoom_mode());

        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        algo_rec_clear();
        // Before the use case the modules have no handles: 24 and 25 go to every module and the
        // first one answers its missing handle with a failure, which the manager passes on.
        EXPECT_EQ(-1, dataflow_process_algo_extcmd(&r, nullptr));
        EXPECT_FALSE(is_superzoom_mode());
        r.paras[1] = 3;
        for (uint32_t i = 2; i <= 8; i++)
            r.paras[i] = 100 + i;
        EXPECT_EQ(-1, dataflow_process_algo_extcmd(&r, nullptr));
        EXPECT_TRUE(is_superzoom_mode());
        EXPECT_EQ(102u, g_sz_mgr.paras[0]);
        EXPECT_EQ(108u, g_sz_mgr.paras[6]);

        r.extend_cmd = EXTCMD_SUPERZOOM_OFF;
        EXPECT_EQ(-1, dataflow_process_algo_extcmd(&r, nullptr));
        EXPECT_FALSE(is_superzoom_mode());
        EXPECT_EQ(4000u, p->size_info[0].capture_yuv.width);
        EXPECT_EQ(3000u, p->size_info[0].capture_yuv.height);

        r.extend_cmd = 40;
        algo_rec_fail("process_extcmd", -22);
        EXPECT_EQ(-22, dataflow_process_algo_extcmd(&r, nullptr));
        EXPECT_EQ(-1, dataflow_process_algo_extcmd(nullptr, nullptr));

        // Every command reached the manager, 24 and 25 included.
        ASSERT_EQ(4u, algo_rec_call_count());
        const uint32_t cmds[] = {24, 24, 25, 40};
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_STREQ("process_extcmd", algo_rec_call_get(i)->op);
            EXPECT_EQ(cmds[i], algo_rec_call_get(i)->args[0]);
        }

        // Stopping reaches the AF and AE modules, which the use case creates.
        ASSERT_EQ(0, algo_mgr_set_uc_mode(df_algo()->algo_mgr_hd[0], 0, 0));
        ext_req_t stop;
        memset(&stop, 0, sizeof(stop));
        stop.cam_id = 1;
        EXPECT_EQ(0, dataflow_stop_cmd(&stop));   // camera 1 has no manager
        stop.cam_id = 0;
        EXPECT_EQ(0, dataflow_stop_cmd(&stop));
        algo_rec_fail("stop_cmd", -5);
        EXPECT_EQ(-5, dataflow_stop_cmd(&stop));
        EXPECT_STREQ("stop_cmd", algo_rec_call_get(algo_rec_call_count() - 1)->op);
    }));
    EXPECT_EQ(1u, log_count("MODE_SUPERZOOM x = 102 y = 103 w = 104 h = 105"));
    EXPECT_EQ(1u, log_count("algo_mgr_stop_cmd(p_algo->algo_mgr_hd[cam_id])"));
}

TEST_F(DataflowExtcmd, SuperZoomOffUnderDualRestoresBothCameras)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_D1;
        for (uint32_t cam : {0u, 2u}) {
            p->stream_cfg[cam][BO_YUV_CAP] = {0, 1920 + cam, 1080 + cam, 0, 0};
            p->size_info[cam].capture_yuv = {1, 1};
        }
        p->size_info[1].capture_yuv = {1, 1};
        ext_req_t r;
        memset(&r, 0, sizeof(r));
        r.cam_id = 2;
        r.extend_cmd = EXTCMD_SUPERZOOM_OFF;
        EXPECT_EQ(0, dataflow_process_algo_extcmd(&r, nullptr));
        EXPECT_EQ(1920u, p->size_info[0].capture_yuv.width);
        EXPECT_EQ(1082u, p->size_info[2].capture_yuv.height);
        EXPECT_EQ(1u, p->size_info[1].capture_yuv.width);
    }));
}
