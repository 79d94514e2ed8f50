// A use case set up and ended through dataflow_init/dataflow_deinit, with
// recording stand-ins of the sensor, stream router, back end and CVDR, and
// the algorithm manager behind the call recorder.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataflow/df_drv.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_usecase.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "sim/isp/isp_regs.h"
#include "support/algo_recorder.h"

namespace {

std::vector<std::string> g_seq;
uint32_t g_sensor_w[3] = {4000, 4000, 4000};

int s_select(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}
int s_cur_fmt(uint32_t cam, uint32_t *, uint32_t *w, uint32_t *h, uint32_t *)
{
    *w = g_sensor_w[cam];
    *h = 3000;
    return 0;
}
int s_bayer(uint32_t, uint32_t *p)
{
    *p = 1;
    return 0;
}
int s_fps(uint32_t, uint32_t *i)
{
    *i = 33333;
    return 0;
}
int s_vblank(uint32_t, uint32_t *v)
{
    *v = 600;
    return 0;
}
int s_init_regs(uint32_t cam)
{
    g_seq.push_back("sensor " + std::to_string(cam) + " init_i2c_regs");
    return 0;
}
int s_stream_on_off(uint32_t cam, uint32_t on)
{
    g_seq.push_back("sensor " + std::to_string(cam) + " stream " + std::to_string(on));
    return 0;
}
const df_sensor_ops_t OPS = {
    .select_fmt = s_select,
    .get_cur_fmt = s_cur_fmt,
    .get_bayer = s_bayer,
    .get_cur_fps = s_fps,
    .get_min_vblank = s_vblank,
    .get_scenario_id = nullptr,
    .init_i2c_regs = s_init_regs,
    .set_pdaf_area_para = nullptr,
    .set_sync_mode = nullptr,
    .stream_on_off = s_stream_on_off,
    .color_bar_on_off = nullptr,
};
df_sensor_t g_init_sensors[3];

// The router's initialisation: non-image streams get the first DMA channel.
int sr_init_stub(uint32_t, sr_stream_desc_t **d)
{
    d[0]->mainout = d[0]->stream_type == 1 ? 5u : 0u;
    g_seq.push_back("sr_init");
    return 0;
}
int sr_void()
{
    return 0;
}
int be_clk(isp_aggregate_dev *, uint32_t mp)
{
    g_seq.push_back("set_clk " + std::to_string(mp));
    return 0;
}
int cvdr_cfg(cvdr_dev_t *, cvdr_cfg_t *)
{
    return 0;
}
int cvdr_dbg(cvdr_dev_t *, uint32_t, uint32_t)
{
    return 0;
}

class DataflowInit : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        if (HasFatalFailure())
            return;
        g_seq.clear();
        hw_modules_t *hw = get_hardware_modules();
        saved_sr = hw->sr_dev->ops;
        saved_be = static_cast<const back_end_ops *>(hw->be_dev[0]->ops);
        saved_cvdr = hw->cvdr_dev->ops;
        sr_ops = *saved_sr;
        sr_ops.do_init = sr_init_stub;
        sr_ops.reset = sr_void;
        sr_ops.deinit = sr_void;
        hw->sr_dev->ops = &sr_ops;
        be_ops = *saved_be;
        be_ops.set_clk = be_clk;
        hw->be_dev[0]->ops = &be_ops;
        cvdr_ops = *saved_cvdr;
        cvdr_ops.do_config = cvdr_cfg;
        cvdr_ops.set_debug_enable = cvdr_dbg;
        hw->cvdr_dev->ops = &cvdr_ops;
        for (uint32_t cam = 0; cam < 3; cam++) {
            g_sensor_w[cam] = 4000;
            g_init_sensors[cam] = {{}, 0, &OPS};
            df_sensor_install(cam, &g_init_sensors[cam]);
        }
        g_cam_inst[0] = 0;
        g_cam_inst[1] = 2;
    }
    void TearDown() override
    {
        hw_modules_t *hw = get_hardware_modules();
        hw->sr_dev->ops = saved_sr;
        hw->be_dev[0]->ops = saved_be;
        hw->cvdr_dev->ops = saved_cvdr;
        for (uint32_t cam = 0; cam < 3; cam++)
            df_sensor_install(cam, nullptr);
        g_cam_inst[0] = g_cam_inst[1] = 3;
        DataflowBoot::TearDown();
    }
    static void acquire(uint32_t cam)
    {
        msg_req_acquire_camera_t r;
        memset(&r, 0, sizeof(r));
        r.cam_id = cam;
        ASSERT_EQ(0, dataflow_acquire_camera(&r));
    }
    static usecase_cfg_t usecase(uint32_t cam, std::initializer_list<std::array<uint32_t, 4>> streams)
    {
        usecase_cfg_t uc;
        memset(&uc, 0, sizeof(uc));
        uc.cam_id = cam;
        uc.scene = 2;
        for (const auto &s : streams)
            uc.stream_cfg[s[0]] = {0, s[1], s[2], s[1], s[3]};
        return uc;
    }
    // The algorithm calls since the last clear, one word each.
    static std::vector<std::string> algo_calls()
    {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < algo_rec_call_count(); i++) {
            const algo_rec_call *c = algo_rec_call_get(i);
            std::string s = c->op;
            if (s == "process_msg")
                s += " " + std::to_string(c->msg.type);
            if (s == "prepare")
                s += " " + std::to_string(c->env.process_type) + "/" + std::to_string(c->env.pipe_selection) +
                     (c->args[1] == CAMERA_STATE_PREVIEW ? " preview" : " capture");
            v.push_back(s);
        }
        return v;
    }
    static uint32_t all_pools_full()
    {
        dataflow_mp_t *mp = df_mp();
        return pool_free(mp->internal) == DF_INTERNAL_BUF_NUM && pool_free(mp->stat3a) == DF_STAT3A_BUF_NUM &&
               pool_free(mp->cfg_tab) == DF_CFG_TAB_BUF_NUM && pool_free(mp->metadata) == DF_METADATA_BUF_NUM;
    }
    const sr_ops_t *saved_sr = nullptr;
    const back_end_ops *saved_be = nullptr;
    const cvdr_ops_t *saved_cvdr = nullptr;
    sr_ops_t sr_ops{};
    back_end_ops be_ops{};
    cvdr_ops_t cvdr_ops{};
};

}  // namespace

TEST_F(DataflowInit, SingleCameraUseCaseFromSetUpToEnd)
{
    ASSERT_EQ(0, map_and_create_pools());
    sim_isp_reg_poke(0xE8420094u, 0);
    ASSERT_TRUE(in_task([] {
        acquire(0);
        algo_rec_clear();
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_VID, 1920, 1080, 0},
                                       {BO_YUV_CAP, 4000, 3000, 0}, {BO_RAW_ZSL, 4000, 3000, 0}});
        uint32_t w = 0, h = 0, blank = 9;
        ASSERT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &blank));
        EXPECT_EQ(4000u, w);
        EXPECT_EQ(3000u, h);
        EXPECT_EQ(1u, blank);
        df_priv_t *p = df_priv();
        EXPECT_EQ(0u, p->pipe_owner[0]);
        EXPECT_EQ(1u, p->is_zsl);
        EXPECT_EQ(1u, p->bayer_pattern);
        EXPECT_EQ(DF_INTERNAL_BUF_NUM - 2, pool_free(df_mp()->internal));   // the TNR history
        EXPECT_EQ(1u, p->extend_cmd[DF_EXTCMD_CROP_REGION].inited);
        EXPECT_EQ(uint32_t(FLUSH_NONE), p->flush_type[0]);
        EXPECT_EQ(0u, df_algo()->first_schedule[0]);
        const crop_region_t &c = p->crop_region[0];
        EXPECT_TRUE(c.x == 0 && c.y == 0 && c.w == 4000 && c.h == 3000);
        EXPECT_EQ(2000u, p->size_info[0].prev_raw_size.width);
        EXPECT_EQ(1500u, p->size_info[0].prev_raw_size.height);
    }));
    const std::vector<std::string> algo = {
        "process_msg 15",  "set_color_bar",         "process_msg 11",        "prepare 0/1 preview",
        "prepare 1/4 preview", "default_schedule", "prepare 1/8 capture", "prepare 0/1 capture",
        "process_msg 14",  "process_extcmd",
    };
    EXPECT_EQ(algo, algo_calls());
    ASSERT_GE(algo_rec_call_count(), 10u);
    EXPECT_EQ(2u, algo_rec_call_get(0)->msg.w[2]);      // flow mode of scene 2
    EXPECT_EQ(4000u, algo_rec_call_get(8)->msg.w[3]);   // the crop's width
    // The manager passes the crop on to its modules as crop command 23.
    EXPECT_EQ(23u, algo_rec_call_get(9)->args[0]);
    // 31 fps x 2000 x 1500 (the preview's raw, larger than its YUV) x 1.44.
    const std::vector<std::string> seq = {"set_clk 127", "sr_init", "sensor 0 init_i2c_regs", "sensor 0 stream 1"};
    EXPECT_EQ(seq, g_seq);
    EXPECT_EQ(0x000805d0u, sim_isp_reg_peek(0xE8420094u));
    EXPECT_EQ(0x0180000fu, sim_isp_reg_peek(0xE8420104u));
    EXPECT_EQ(1u, g_sensor_status[0]);

    algo_rec_clear();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_TRUE(all_pools_full());
        EXPECT_EQ(DF_NO_CAMERA, df_priv()->pipe_owner[0]);
    }));
    const std::vector<std::string> end = {"deprepare", "deprepare"};
    EXPECT_EQ(end, algo_calls());
}

// Bad use cases from the application processor: refused with -1, no block
// held after the following end, and the next use case starts clean.
TEST_F(DataflowInit, BadUseCasesAreRefusedAndTheNextStartsClean)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        const char *what;
        std::vector<std::array<uint32_t, 4>> streams;
        const char *log;
    } cases[] = {
        {"preview above 1920 x 1080", {{BO_YUV_PRE, 2560, 1440, 0}}, "error: stream width = 2560"},
        {"width not a multiple of 8", {{BO_YUV_PRE, 1280, 720, 0}, {BO_YUV_VID, 1284, 720, 0}},
         "error: stream 3 width = 1284"},
        {"odd height", {{BO_YUV_PRE, 1280, 721, 0}}, "error: stream 2 width = 1280, height = 721"},
        {"raw format 3", {{BO_YUV_PRE, 1280, 720, 0}, {BO_RAW_ZSL, 4000, 3000, 3}}, "pix fmt unsupport"},
        {"capture under a sixth", {{BO_YUV_PRE, 1280, 720, 0}, {BO_YUV_CAP, 640, 480, 0}}, "upper layer check error"},
        {"ZSL above the limits", {{BO_YUV_PRE, 160, 120, 0}, {BO_RAW_ZSL, 4000, 3000, 0}},
         "not support raw_zsl width size"},
    };
    ASSERT_TRUE(in_task([] { acquire(0); }));
    for (const Case &c : cases) {
        clear_fw_log();
        ASSERT_TRUE(in_task([&] {
            usecase_cfg_t uc = usecase(0, {});
            for (const auto &s : c.streams)
                uc.stream_cfg[s[0]] = {0, s[1], s[2], s[1], s[3]};
            uint32_t w, h, b;
            EXPECT_EQ(-1, dataflow_init(&uc, DF_S1, &w, &h, &b)) << c.what;
            EXPECT_EQ(0, dataflow_deinit()) << c.what;
            EXPECT_TRUE(all_pools_full()) << c.what;
            EXPECT_EQ(DF_NO_CAMERA, df_priv()->pipe_owner[0]) << c.what;
        }));
        EXPECT_EQ(1u, log_count(c.log)) << c.what;
    }
    ASSERT_TRUE(in_task([] {
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h, b;
        EXPECT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &b));
        EXPECT_EQ(0u, df_priv()->pipe_owner[0]);
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_TRUE(all_pools_full());
    }));
}

// The algorithm manager's block comes from the lent region: an acquisition
// before the map fails and leaves the camera without a manager. The crop
// extension's record comes from the region too, and its set-up comes before
// the TNR buffers: that is where such a use case stops.
TEST_F(DataflowInit, UseCaseBeforeTheRegionIsMappedFails)
{
    ASSERT_TRUE(in_task([] {
        msg_req_acquire_camera_t r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(-1, dataflow_acquire_camera(&r));
        EXPECT_EQ(nullptr, df_algo()->algo_mgr_hd[0]);
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h, b;
        EXPECT_EQ(-1, dataflow_init(&uc, DF_S1, &w, &h, &b));
    }));
    EXPECT_EQ(1u, log_count("algo_mgr_hd is NULL"));
    EXPECT_EQ(1u, log_count("extcmd_init fail!"));
    EXPECT_TRUE(g_seq.empty());   // nothing configured
    // Mapped, but without the pools: the TNR buffers are missing.
    ASSERT_TRUE(map_region());
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_deinit());
        acquire(0);
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h, b;
        EXPECT_EQ(-1, dataflow_init(&uc, DF_S1, &w, &h, &b));
    }));
    EXPECT_EQ(1u, log_count("fail to alloc internal buffer!"));
    EXPECT_EQ(1u, log_count("'dataflow_get_tnr_intern_buf()' failed"));
    EXPECT_TRUE(g_seq.empty());
}

TEST_F(DataflowInit, DualUseCaseStartsTheSensorsAfterTheSecondCameraOnly)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        acquire(0);
        acquire(2);
        uint32_t w, h, b;
        usecase_cfg_t uc0 = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}, {BO_DEP_D2, 640, 480, 0}});
        ASSERT_EQ(0, dataflow_init(&uc0, DF_D1, &w, &h, &b));
        EXPECT_EQ(0u, g_sensor_status[2]);
        usecase_cfg_t uc2 = usecase(2, {{BO_YUV_PRE, 1280, 720, 0}});
        ASSERT_EQ(0, dataflow_init(&uc2, DF_D1, &w, &h, &b));
        EXPECT_EQ(0u, df_priv()->pipe_owner[0]);
        EXPECT_EQ(2u, df_priv()->pipe_owner[1]);
        // With both pipes owned, a third use case finds no pipe.
        usecase_cfg_t uc1 = usecase(1, {{BO_YUV_PRE, 1280, 720, 0}});
        g_cam_inst[0] = 1;
        EXPECT_EQ(-1, dataflow_init(&uc1, DF_D1, &w, &h, &b));
    }));
    std::vector<std::string> streams;
    for (const std::string &s : g_seq)
        if (s.find("stream") != std::string::npos)
            streams.push_back(s);
    const std::vector<std::string> expect = {"sensor 2 stream 1", "sensor 0 stream 1"};
    EXPECT_EQ(expect, streams);
    EXPECT_EQ(1u, log_count("fail to get available camera"));
}

// The capture back-end environment of a use case names one back end; the
// stripe width goes in that back end's slot (the block settings of back end
// b take width b), the other slot is 0.
// The blocks of back end b size themselves from stripe width b: every
// one-stripe back-end preparation, preview or capture, puts its width in the
// slot of the back end it selects (camera 2 of DF_D1 runs on back end 2).
TEST_F(DataflowInit, BackEndStripeWidthSitsInTheSlotOfItsBackEnd)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        std::vector<uint32_t> cams;
    } cases[] = {{DF_S1, {0}}, {DF_D1, {0, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(dataflow_name[c.type]);
        algo_rec_clear();
        ASSERT_TRUE(in_task([&] {
            for (uint32_t cam : c.cams) {
                acquire(cam);
                uint32_t w, h, b;
                usecase_cfg_t uc = usecase(cam, {{BO_YUV_PRE, 1280, 720, 5}, {BO_RAW_ZSL, 4000, 3000, 0}});
                ASSERT_EQ(0, dataflow_init(&uc, c.type, &w, &h, &b));
            }
        }));
        uint32_t seen = 0;
        for (uint32_t i = 0; i < algo_rec_call_count(); i++) {
            const algo_rec_call *r = algo_rec_call_get(i);
            if (std::string(r->op) != "prepare" || r->env.process_type != ALGO_PROCESS_BE)
                continue;
            const bool capture = r->args[1] == CAMERA_STATE_CAPTURE;
            const uint32_t slot = r->env.pipe_selection == 8 ? 1u : 0u;
            ASSERT_TRUE(r->env.pipe_selection == 4 || r->env.pipe_selection == 8) << r->env.pipe_selection;
            // DF_S1 captures on back end 2; DF_D1's cameras on their own pipe's.
            const uint32_t cam = c.type == DF_D1 && slot == 1 ? 2u : 0u;
            const df_size_t &s = df_priv()->size_info[cam];
            const uint32_t width = capture ? s.be_work_left_size.width : s.prev_be_work_size.width;
            ASSERT_NE(0u, width);
            EXPECT_EQ(width, r->env.be_stripe.width[slot]) << (capture ? "capture" : "preview") << " back end " << slot;
            EXPECT_EQ(0u, r->env.be_stripe.width[1 - slot]) << (capture ? "capture" : "preview") << " back end " << slot;
            seen++;
        }
        EXPECT_EQ(2 * c.cams.size(), seen);
        ASSERT_TRUE(in_task([] { ASSERT_EQ(0, dataflow_deinit()); }));
    }
}

// A use case set up again while requests of the last one still wait in its
// lists: each is answered as flushed and gives its blocks back before the
// lists start empty.
TEST_F(DataflowInit, NewUseCaseAnswersTheRequestsStillQueuedAsFlushed)
{
    ASSERT_EQ(0, map_and_create_pools());
    ap::Received first;   // a command first: answers go where it came from
    ASSERT_TRUE(call(ap::IspMsg::command(0x100a, 0x1), &first));
    usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}});
    ASSERT_TRUE(in_task([&] {
        acquire(0);
        uint32_t w = 0, h = 0, b = 0;
        ASSERT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &b));
        for (uint32_t frame : {7u, 8u}) {
            isp_msg_t m = request_msg(0, {BO_YUV_PRE}, frame);
            m.message_id = 0x700 + frame;
            m.endpoint = tmp_rpmsg_obj != nullptr ? tmp_rpmsg_obj->ept : nullptr;
            dataflow_blob_t *blob = dataflow_build_blob(&m, 0, 0, 0);
            ASSERT_NE(nullptr, blob);
            list_add_tail(&blob->node, frame == 7 ? &df_priv()->fe_ready_list[0] : &df_priv()->be_work_list[0]);
        }
        ASSERT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &b));
        EXPECT_TRUE(list_empty(&df_priv()->fe_ready_list[0]));
        EXPECT_TRUE(list_empty(&df_priv()->be_work_list[0]));
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_TRUE(all_pools_full());
    }));
    for (uint32_t frame : {7u, 8u}) {
        ap::Received r;
        ASSERT_TRUE(receive(0x1005, 0x700 + frame, &r, 100)) << frame;
        EXPECT_EQ(frame, r.msg.u32(0x1c));
        EXPECT_EQ(1u, r.msg.u32(0x120));   // flushed
    }
}

// A two-stripe raw request still queued when the use case is set up again or
// ends is answered once, by its right half, as the frame path answers it.
TEST_F(DataflowInit, QueuedTwoStripeRequestIsAnsweredOnceWhenTheUseCaseGoes)
{
    ASSERT_EQ(0, map_and_create_pools());
    ap::Received first;   // a command first: answers go where it came from
    ASSERT_TRUE(call(ap::IspMsg::command(0x100a, 0x1), &first));
    g_sensor_w[0] = 4608;
    usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1920, 1080, 5}, {BO_YUV_CAP, 4608, 3456, 5}});
    const uint32_t ids[2] = {0x901, 0x902};   // set up again, then ended
    ASSERT_TRUE(in_task([&] {
        acquire(0);
        uint32_t w = 0, h = 0, b = 0;
        ASSERT_EQ(0, dataflow_init(&uc, DF_M1, &w, &h, &b));
        for (uint32_t id : ids) {
            isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP}, id & 0xff);
            m.message_id = id;
            m.endpoint = tmp_rpmsg_obj != nullptr ? tmp_rpmsg_obj->ept : nullptr;
            for (uint32_t half : {0u, 1u}) {
                dataflow_blob_t *blob = dataflow_build_blob(&m, half, 0, 0);
                ASSERT_NE(nullptr, blob);
                list_add_tail(&blob->node, &df_priv()->be_ready_list[half]);
            }
            if (id == ids[0])
                ASSERT_EQ(0, dataflow_init(&uc, DF_M1, &w, &h, &b));
            else
                EXPECT_EQ(0, dataflow_deinit());
        }
        EXPECT_TRUE(all_pools_full());
    }));
    for (uint32_t id : ids) {
        ap::Received r;
        ASSERT_TRUE(receive(0x1005, id, &r, 100)) << std::hex << id;
        EXPECT_EQ(1u, r.msg.u32(0x120));   // flushed
        EXPECT_FALSE(receive(0x1005, id, &r, 100)) << "answered twice: " << std::hex << id;
    }
}

// The debug block's source choice is not checked: a use case with the debug
// switch on enables the block whatever the choice answered, and ends by
// disabling it.
TEST_F(DataflowInit, DebugBlockIsEnabledWhateverItsSourceChoiceAnswers)
{
    ASSERT_EQ(0, map_and_create_pools());
    static std::vector<std::string> calls;
    calls.clear();
    static const debug_ops_t ops = {
        .set_debug_bus = nullptr,
        .set_debug_irq = nullptr,
        .set_vp_channels = [](debug_dev_t *, uint32_t, const uint32_t *) {
            calls.push_back("select");
            return -5;
        },
        .enable = [](debug_dev_t *) {
            calls.push_back("enable");
            return 0;
        },
        .disable = [](debug_dev_t *) {
            calls.push_back("disable");
            return 0;
        },
    };
    hw_modules_t *hw = get_hardware_modules();
    debug_dev_t *saved = hw->debug_dev;
    static debug_dev_t dbg;
    dbg.ops = &ops;
    hw->debug_dev = &dbg;
    is_set_debug_open = 1;
    ASSERT_TRUE(in_task([] {
        acquire(0);
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h, b;
        EXPECT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &b));
        EXPECT_EQ(0, dataflow_deinit());
    }));
    is_set_debug_open = 0;
    hw->debug_dev = saved;
    const std::vector<std::string> expected = {"select", "enable", "disable"};
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(1u, log_count("deinit debug module end"));
    EXPECT_EQ(2u, log_count("init debug module end")) << "the init line and the deinit line";
}

// A manager that refuses its deprepare stops the use case's end there: its
// error comes back before the pipes are given back (they stay as the cleared
// state left them), and the next end gives them back.
TEST_F(DataflowInit, RefusedDeprepareIsReturnedBeforeThePipesAreFreed)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        acquire(0);
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h, b;
        ASSERT_EQ(0, dataflow_init(&uc, DF_S1, &w, &h, &b));
        algo_rec_fail("deprepare", -5);
        EXPECT_EQ(-5, dataflow_deinit());
        EXPECT_EQ(0u, df_priv()->pipe_owner[0]);
        EXPECT_EQ(0u, df_priv()->pipe_owner[1]);
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_EQ(DF_NO_CAMERA, df_priv()->pipe_owner[0]);
        EXPECT_EQ(DF_NO_CAMERA, df_priv()->pipe_owner[1]);
    }));
}

// A refused algorithm preparation is logged once, with the call that failed.
TEST_F(DataflowInit, RefusedPreparationIsLoggedOnceWithItsCall)
{
    ASSERT_EQ(0, map_and_create_pools());
    int ret = 0;
    ASSERT_TRUE(in_task([&] {
        acquire(0);
        algo_rec_fail("prepare", -5);
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w = 0, h = 0, b = 0;
        clear_fw_log();
        ret = dataflow_init(&uc, DF_S1, &w, &h, &b);
    }));
    EXPECT_EQ(-5, ret);
    EXPECT_EQ(1u, log_count("[E/dataflow] <dataflow_init,")) << fw_log();
    EXPECT_EQ(1u, log_count("'algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &env, instance, state)' failed"));
}
