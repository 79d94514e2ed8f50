// The request path, frame events, flush and JPEG path on a DF_S1 use case set
// up through dataflow_init, with recording stand-ins of the sensors, the
// block devices, the JPEG encoder and the message manager's callbacks; frame
// events are fed to dataflow_on_event bit by bit from the blobs' own masks.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "ap/cmd_client.h"
#include "dataflow/algo_mgr_if.h"
#include "dataflow/df_default.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_request.h"
#include "dataflow/df_usecase.h"
#include "devices/depthisp_dev.h"
#include "msg/hw_modules.h"
#include "msg/metadata.h"
#include "msg/metadata_tag_ids.h"
#include "msg/msg_manager.h"
#include "platform/log_level.h"
#include "platform/mem_manager.h"
#include "platform/share_para.h"
#include "sensor/cis_dev.h"
#include "sim/core/memory.h"
#include "sim/isp/isp_irq.h"
#include "support/algo_recorder.h"

namespace {

std::vector<std::string> g_seq;   // device calls in order
struct Answer {
    uint32_t frame;
    int32_t status;
    uint32_t ts_l, ts_h;
    uint32_t msg_id;
};
std::vector<Answer> g_answers;
std::vector<uint32_t> g_flushes;   // message ids of flushes answered
std::vector<size_t> g_answers_at_flush;   // requests answered when each flush was
std::vector<jpgenc_config_t> g_jpeg;
int g_fe_config_ret = 0;
int g_be_config_ret = 0;
int g_jpeg_ret = 0;

// ---- sensor of the use case (dataflow's sensor table) ----
int s_select(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int s_cur_fmt(uint32_t, uint32_t *, uint32_t *w, uint32_t *h, uint32_t *)
{
    *w = 4000;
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
int s_ok(uint32_t) { return 0; }
int s_stream(uint32_t, uint32_t) { return 0; }
const df_sensor_ops_t SENSOR_OPS = {
    .select_fmt = s_select,
    .get_cur_fmt = s_cur_fmt,
    .get_bayer = s_bayer,
    .get_cur_fps = s_fps,
    .get_min_vblank = s_vblank,
    .get_scenario_id = nullptr,
    .init_i2c_regs = s_ok,
    .set_pdaf_area_para = nullptr,
    .set_sync_mode = nullptr,
    .stream_on_off = s_stream,
    .color_bar_on_off = nullptr,
};
df_sensor_t g_sensor;

// ---- the camera's sensor device, for the flush restart ----
uint32_t g_vblank_us = 33000;
int cis_vblank(cis_dev_t *, uint32_t *v)
{
    *v = g_vblank_us;
    return 0;
}
int cis_min_interval(cis_dev_t *, uint32_t *v)
{
    *v = 33333;
    return 0;
}
int cis_stream(cis_dev_t *, uint32_t on)
{
    g_seq.push_back(on != 0 ? "sensor on" : "sensor off");
    return 0;
}
int cis_interval(cis_dev_t *, uint32_t us, uint32_t flag)
{
    g_seq.push_back("sensor interval " + std::to_string(us) + "," + std::to_string(flag));
    return 0;
}
int cis_expo(cis_dev_t *, uint32_t us, uint32_t gain, uint32_t hold)
{
    g_seq.push_back("sensor expo " + std::to_string(us) + "," + std::to_string(gain) + "," + std::to_string(hold));
    return 0;
}

// ---- block devices ----
int g_fe_config_fails = 0;   // the next calls that fail with -5
int fe_config(isp_aggregate_dev *, cfg_tab_fe_t *)
{
    g_seq.push_back("fe config");
    if (g_fe_config_fails > 0) {
        g_fe_config_fails--;
        return -5;
    }
    return g_fe_config_ret;
}
int fe_update(isp_aggregate_dev *, fe_update_t *) { return 0; }
int be_config(isp_aggregate_dev *, cfg_tab_be_t *)
{
    g_seq.push_back("be config");
    return g_be_config_ret;
}
int be_update(isp_aggregate_dev *, be_update_t *) { return 0; }
int be_clk(isp_aggregate_dev *, uint32_t) { return 0; }
int sc_config(scaler_dev_t *, scaler_cfg_t *) { return 0; }
int sr_init(uint32_t, sr_stream_desc_t **d)
{
    d[0]->mainout = d[0]->stream_type == 1 ? 5u : 0u;
    return 0;
}
int sr_void() { return 0; }
int sr_go(uint32_t go)
{
    char b[32];
    snprintf(b, sizeof(b), "go 0x%x", go);
    g_seq.push_back(b);
    return 0;
}
// As the router does when it arms a write port: a frame start off the
// 16-byte grain gives its low four bits and the configuration fails.
int cvdr_config(cvdr_dev_t *, cvdr_cfg_t *cfg)
{
    g_seq.push_back("cvdr config");
    for (const cvdr_vp_wr_cfg_t &p : cfg->vp_wr_cfg)
        if (p.to_use != 0 && (p.fs & 0xFu) != 0u)
            return (int)(p.fs & 0xFu);
    return 0;
}
int cvdr_dbg(cvdr_dev_t *, uint32_t, uint32_t) { return 0; }
int cvdr_info(cvdr_dev_t *, uint8_t *w, uint8_t *r)
{
    *w = 1;
    *r = 2;
    return 0;
}
int jpg_encode(jpg_dev_t *, const jpgenc_config_t *c)
{
    g_jpeg.push_back(*c);
    return g_jpeg_ret;
}

void on_buffer_done(isp_msg_t *req, int32_t status, uint32_t)
{
    const req_request_t &r = req->u.req_request;
    g_answers.push_back({r.frame_num, status, r.timestampL, r.timestampH, req->message_id});
}
void on_flush_done(isp_msg_t *flush)
{
    g_flushes.push_back(flush->message_id);
    g_answers_at_flush.push_back(g_answers.size());
}
const dataflow_callback_t RECORDING_CB = {.on_buffer_done = on_buffer_done, .on_flush_done = on_flush_done};

constexpr uint32_t BUF_BASE = DF_REGION_BASE + (100u << 20);   // image and metadata buffers of the requests
constexpr uint32_t BUF_SIZE = 64u << 20;
constexpr uint32_t PREVIEW_BUF = BUF_BASE;
constexpr uint32_t SETTINGS_BUF = BUF_BASE + (8u << 20);
constexpr uint32_t OUT_MD_BUF = BUF_BASE + (9u << 20);
constexpr uint32_t JPEG_IN = BUF_BASE + (12u << 20);
constexpr uint32_t JPEG_OUT = BUF_BASE + (40u << 20);

class DataflowRequest : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        if (HasFatalFailure())
            return;
        g_seq.clear();
        g_answers.clear();
        g_flushes.clear();
        g_answers_at_flush.clear();
        g_jpeg.clear();
        g_fe_config_ret = 0;
        g_fe_config_fails = 0;
        g_be_config_ret = 0;
        g_jpeg_ret = 0;
        g_vblank_us = 33000;
        hw = get_hardware_modules();
        saved_sr = hw->sr_dev->ops;
        sr_ops = *saved_sr;
        sr_ops.do_init = sr_init;
        sr_ops.reset = sr_void;
        sr_ops.deinit = sr_void;
        sr_ops.go = sr_go;
        hw->sr_dev->ops = &sr_ops;
        saved_cvdr = hw->cvdr_dev->ops;
        cvdr_ops = *saved_cvdr;
        cvdr_ops.do_config = cvdr_config;
        cvdr_ops.set_debug_enable = cvdr_dbg;
        cvdr_ops.get_debug_info = cvdr_info;
        hw->cvdr_dev->ops = &cvdr_ops;
        for (uint32_t i = 0; i < 2; i++) {
            saved_fe[i] = hw->fe_dev[i]->ops;
            fe_ops[i] = *static_cast<const front_end_ops *>(saved_fe[i]);
            fe_ops[i].do_config = fe_config;
            fe_ops[i].do_update = fe_update;
            hw->fe_dev[i]->ops = &fe_ops[i];
            saved_be[i] = hw->be_dev[i]->ops;
            be_ops[i] = *static_cast<const back_end_ops *>(saved_be[i]);
            be_ops[i].do_config = be_config;
            be_ops[i].do_update = be_update;
            be_ops[i].set_clk = be_clk;
            hw->be_dev[i]->ops = &be_ops[i];
        }
        for (uint32_t i = 0; i < SCALER_NUM; i++) {
            saved_sc[i] = hw->scaler_dev[i]->ops;
            sc_ops[i] = *saved_sc[i];
            sc_ops[i].do_config = sc_config;
            hw->scaler_dev[i]->ops = &sc_ops[i];
        }
        saved_jpg = hw->jpg_dev->ops;
        jpg_ops = *saved_jpg;
        jpg_ops.encode = jpg_encode;
        hw->jpg_dev->ops = &jpg_ops;
        saved_cis = hw->sensor_dev[0];
        cis_ops = cis_ops_t{};
        cis_ops.get_frame_vblank = cis_vblank;
        cis_ops.get_min_frame_interval = cis_min_interval;
        cis_ops.stream_on_off = cis_stream;
        cis_ops.set_frame_interval = cis_interval;
        cis_ops.set_expo_iso = cis_expo;
        cis_ops.get_calibration_data = fake_calibration_data;
        memset(static_cast<void *>(&cis), 0, sizeof(cis));
        cis.ops = &cis_ops;
        hw->sensor_dev[0] = &cis;
        g_sensor = {{}, 0, &SENSOR_OPS};
        df_sensor_install(0, &g_sensor);
        saved_cb = g_df->p_cb;
        g_df->p_cb = &RECORDING_CB;
        g_cam_inst[0] = 0;
        g_cam_inst[1] = 2;

        ASSERT_EQ(0, map_and_create_pools());
        ASSERT_NE(nullptr, sim_mem_add(BUF_BASE, BUF_SIZE, "ap-buffers"));
        ASSERT_TRUE(in_task([] {
            msg_req_acquire_camera_t r;
            memset(&r, 0, sizeof(r));
            ASSERT_EQ(0, dataflow_acquire_camera(&r));
            set_up_use_case();
        }));
        blocks_after_setup = dataflow_mp_blocks_out();
        g_seq.clear();
    }
    void TearDown() override
    {
        if (HasFailure()) {   // the firmware's errors, for the failure report
            std::string errs;
            size_t at = 0;
            const std::string &log = fw_log();
            while ((at = log.find("[E/", at)) != std::string::npos) {
                size_t end = log.find('\n', at);
                errs += log.substr(at, end - at) + "\n";
                at = end;
            }
            ADD_FAILURE() << "firmware errors:\n" << errs.substr(errs.size() > 4000 ? errs.size() - 4000 : 0);
        }
        if (hw == nullptr)
            return;   // the set-up stopped before it replaced anything
        hw->sr_dev->ops = saved_sr;
        hw->cvdr_dev->ops = saved_cvdr;
        for (uint32_t i = 0; i < 2; i++) {
            hw->fe_dev[i]->ops = saved_fe[i];
            hw->be_dev[i]->ops = saved_be[i];
        }
        for (uint32_t i = 0; i < SCALER_NUM; i++)
            hw->scaler_dev[i]->ops = saved_sc[i];
        hw->jpg_dev->ops = saved_jpg;
        hw->sensor_dev[0] = saved_cis;
        df_sensor_install(0, nullptr);
        if (g_df != nullptr)
            g_df->p_cb = saved_cb;
        g_cam_inst[0] = g_cam_inst[1] = 3;
        DataflowBoot::TearDown();
    }

    // A preview and video use case of the type for the camera (on the
    // firmware's task).
    static void set_up_preview_use_case(uint32_t type, uint32_t cam)
    {
        usecase_cfg_t uc;
        memset(&uc, 0, sizeof(uc));
        uc.cam_id = cam;
        uc.scene = 2;
        uc.stream_cfg[BO_YUV_PRE] = {0, 1920, 1080, 1920, 5};
        uc.stream_cfg[BO_YUV_VID] = {0, 1920, 1080, 1920, 5};
        uint32_t w = 0, h = 0, blank = 0;
        ASSERT_EQ(0, dataflow_init(&uc, type, &w, &h, &blank));
    }
    // The DF_S1 use case of camera 0 (on the firmware's task).
    static void set_up_use_case() { ASSERT_EQ(0, init_use_case()); }
    static int init_use_case()
    {
        usecase_cfg_t uc;
        memset(&uc, 0, sizeof(uc));
        uc.scene = 2;
        uc.stream_cfg[BO_YUV_PRE] = {0, 1920, 1080, 1920, 5};
        uc.stream_cfg[BO_YUV_CAP] = {0, 4000, 3000, 4000, 5};
        uc.stream_cfg[BO_RAW_ZSL] = {0, 4000, 3000, 4000, 0};
        uc.stream_cfg[BI_YUV_JPG] = {0, 4000, 3000, 4000, 5};
        uc.stream_cfg[BO_JPG_CAP] = {0, 4000, 3000, 4000, 0};
        uint32_t w = 0, h = 0, blank = 0;
        return dataflow_init(&uc, DF_S1, &w, &h, &blank);
    }
    static isp_msg_t preview(uint32_t frame, uint32_t settings = 0, uint32_t out_md = 0)
    {
        isp_msg_t m = request_msg(0, {}, frame);
        m.message_id = 0x100 + frame;
        m.u.req_request.buffers[BO_YUV_PRE] = PREVIEW_BUF;
        m.u.req_request.input_setting_buffer = settings;
        m.u.req_request.output_metadata_buffer = out_md;
        return m;
    }
    int request(isp_msg_t m)
    {
        int ret = 99;
        EXPECT_TRUE(in_task([&] { ret = dataflow_on_request(&m); }));
        return ret;
    }
    // Feeds every bit of a mask to the dataflow, lowest first.
    int feed(uint32_t mask)
    {
        int ret = 0;
        EXPECT_TRUE(in_task([&] {
            for (uint32_t b = 0; b < 32; b++) {
                if ((mask & (1u << b)) == 0)
                    continue;
                irq_event_t ev = {IRQ_EVENT_TYPE_EVENT, 1u << b, 0};
                int r = dataflow_on_event(&ev);
                if (ret == 0)
                    ret = r;
            }
        }));
        run_ms(1);
        return ret;
    }
    static dataflow_blob_t *first(list_node *l) { return list_empty(l) ? nullptr : list_entry(l->next, dataflow_blob_t, node); }
    // One frame of the front end and of the back end, from the masks of the
    // blobs first in their work lists.
    void frame()
    {
        df_priv_t *p = priv();
        dataflow_blob_t *f = first(&p->fe_work_list[0]);
        if (f != nullptr) {
            uint32_t sof = f->segment[0].sof_mask, eof = f->segment[0].eof_mask;
            feed(sof);
            feed(eof);
        }
        dataflow_blob_t *b = first(&p->be_work_list[0]);
        if (b != nullptr) {
            uint32_t sof = b->segment[1].sof_mask, eof = b->segment[1].eof_mask;
            feed(sof);
            feed(eof);
        }
    }
    uint32_t in_flight() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < DF_BLOB_SLOTS; i++)
            n += g_cfg_blob[0][i].p_cfg_block != nullptr;
        return n;
    }

    hw_modules_t *hw = nullptr;
    const sr_ops_t *saved_sr = nullptr;
    sr_ops_t sr_ops{};
    const cvdr_ops_t *saved_cvdr = nullptr;
    cvdr_ops_t cvdr_ops{};
    const void *saved_fe[2] = {}, *saved_be[2] = {};
    front_end_ops fe_ops[2]{};
    back_end_ops be_ops[2]{};
    const scaler_ops_t *saved_sc[SCALER_NUM] = {};
    scaler_ops_t sc_ops[SCALER_NUM]{};
    const jpg_ops_t *saved_jpg = nullptr;
    jpg_ops_t jpg_ops{};
    cis_dev_t *saved_cis = nullptr;
    cis_ops_t cis_ops{};
    cis_dev_t cis;
    const dataflow_callback_t *saved_cb = nullptr;
    uint32_t blocks_after_setup = 0;
};

}  // namespace

TEST_F(DataflowRequest, PreviewStreamIsAnsweredInOrderAndGivesEveryBlockBack)
{
    // The first request starts the idle front end at once (camera 0: go bits
    // 7 in its FIFO's nibble); the others wait.
    uint32_t fifo = 0;
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, dataflow_get_sr_fifo_index(0, &fifo)); }));
    ASSERT_EQ(0, request(preview(1)));
    char go[32];
    snprintf(go, sizeof(go), "go 0x%x", 7u << (4 * fifo));
    EXPECT_EQ((std::vector<std::string>{"fe config", "cvdr config", go}), g_seq);
    EXPECT_EQ(uint32_t(DF_UNIT_ACTIVE), df_fe_state(0));
    uint32_t next = 2;
    for (; next <= 6; next++)
        ASSERT_EQ(0, request(preview(next)));
    EXPECT_EQ(6u, in_flight());
    for (int i = 0; i < 40 && g_answers.size() < 30; i++) {
        frame();
        while (in_flight() < 6 && next <= 30)
            ASSERT_EQ(0, request(preview(next++)));
    }
    ASSERT_EQ(30u, g_answers.size());
    for (uint32_t i = 0; i < 30; i++) {
        EXPECT_EQ(i + 1, g_answers[i].frame);
        EXPECT_EQ(0, g_answers[i].status);
        if (i > 0) {
            uint64_t a = (uint64_t(g_answers[i - 1].ts_h) << 32) | g_answers[i - 1].ts_l;
            uint64_t b = (uint64_t(g_answers[i].ts_h) << 32) | g_answers[i].ts_l;
            EXPECT_LT(a, b) << i;
        }
    }
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0));
    EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_be_state(0));
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
    // Camera 0 has no depth channel here: each front end's end of frame is
    // "all but depth".
    EXPECT_EQ(30u, log_count("all but depth irq come"));
}

TEST_F(DataflowRequest, SeventhOnlineRequestIsRefusedWithAnAnswerAndRepeatedOnesGetTheirOwnSlot)
{
    for (uint32_t f = 1; f <= 6; f++)
        ASSERT_EQ(0, request(preview(f == 3 ? 2 : f)));   // frame 2 twice
    uint32_t out = dataflow_mp_blocks_out();
    EXPECT_EQ(-1, request(preview(7)));
    EXPECT_EQ(out, dataflow_mp_blocks_out());
    EXPECT_EQ(1u, log_count("fail to get a new blob!"));
    // Refused with an answer of -1 at once, before any of the six.
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(7u, g_answers[0].frame);
    EXPECT_EQ(-1, g_answers[0].status);
    g_answers.clear();
    for (int i = 0; i < 10; i++)
        frame();
    ASSERT_EQ(6u, g_answers.size());
    EXPECT_EQ(2u, g_answers[1].frame);
    EXPECT_EQ(2u, g_answers[2].frame);
    EXPECT_EQ(0x102u, g_answers[1].msg_id);
    ASSERT_EQ(0, request(preview(8)));
    frame();
    EXPECT_EQ(8u, g_answers.back().frame);
}

TEST_F(DataflowRequest, BadRequestsAreRefusedBeforeTakingAnythingAndTheNextSucceeds)
{
    // A request the buffer or stream check refuses is answered -1 at once
    // (the application processor holds its buffers until then); one whose
    // camera has no pipe is not answered.
    struct Case {
        const char *what;
        uint32_t usage, addr, settings, cam;
        bool answered;
    } cases[] = {
        {"no buffer", BUF_USAGE_MAX, 0, 0, 0, true},
        {"stream not configured", BO_YUV_VID, PREVIEW_BUF, 0, 0, true},
        {"buffer outside the windows", BO_YUV_PRE, 0x04000000u, 0, 0, true},
        {"buffer running out of the windows", BO_YUV_PRE, 0x3ffff000u, 0, 0, true},
        {"settings outside the windows", BO_YUV_PRE, PREVIEW_BUF, 0x5cfff000u, 0, true},
        {"camera without a pipe", BO_YUV_PRE, PREVIEW_BUF, 0, 1, false},
        {"camera 3", BO_YUV_PRE, PREVIEW_BUF, 0, 3, false},
    };
    uint32_t out = dataflow_mp_blocks_out();
    for (const Case &c : cases) {
        isp_msg_t m = request_msg(c.cam, {}, 5);
        if (c.usage < BUF_USAGE_MAX)
            m.u.req_request.buffers[c.usage] = c.addr;
        m.u.req_request.input_setting_buffer = c.settings;
        EXPECT_NE(0, request(m)) << c.what;
        EXPECT_EQ(out, dataflow_mp_blocks_out()) << c.what;
        EXPECT_EQ(0u, in_flight()) << c.what;
        if (c.answered) {
            ASSERT_EQ(1u, g_answers.size()) << c.what;
            EXPECT_EQ(5u, g_answers[0].frame) << c.what;
            EXPECT_EQ(-1, g_answers[0].status) << c.what;
            g_answers.clear();
        } else {
            EXPECT_TRUE(g_answers.empty()) << c.what;
        }
        ASSERT_EQ(0, request(preview(1))) << c.what;
        frame();
        frame();
        ASSERT_EQ(1u, g_answers.size()) << c.what;
        EXPECT_EQ(0, g_answers[0].status);
        g_answers.clear();
    }
}

TEST_F(DataflowRequest, FailureAfterTheBlobIsBuiltAnswersMinusOneAndFreesTheSlot)
{
    g_fe_config_ret = -5;
    uint32_t out = dataflow_mp_blocks_out();
    EXPECT_EQ(-5, request(preview(1)));
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(-1, g_answers[0].status);
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(out, dataflow_mp_blocks_out());
    EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0));
    g_fe_config_ret = 0;
    ASSERT_EQ(0, request(preview(2)));
    frame();
    frame();
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_EQ(0, g_answers[1].status);
}

TEST_F(DataflowRequest, FaceDetectionNodeOfEveryPreviewGoesBackHoweverTheRequestEnds)
{
    // Free nodes in the face-detection device's pool (four when none is out).
    auto free_fd_nodes = [this] {
        uint32_t n = 0;
        EXPECT_TRUE(in_task([&] {
            fd_dev_t *fd = get_hardware_modules()->fd_dev;
            cfg_tab_fd_t *taken[8] = {};
            while (n < 8 && (taken[n] = fd->ops->get_cfg_tab(fd)) != nullptr)
                n++;
            for (uint32_t i = 0; i < n; i++)
                EXPECT_EQ(0, fd->ops->put_cfg_tab(fd, taken[i]));
        }));
        return n;
    };
    struct Case {
        const char *how;
        std::function<void()> run;
    } cases[] = {
        {"answered: a preview stream of twelve",
         [this] {
             uint32_t next = 1;
             for (int i = 0; i < 20 && g_answers.size() < 12; i++) {
                 while (in_flight() < 3 && next <= 12)
                     ASSERT_EQ(0, request(preview(next++)));
                 frame();
             }
             ASSERT_EQ(12u, g_answers.size());
         }},
        {"refused: the front end cannot start it",
         [this] {
             g_fe_config_ret = -5;
             EXPECT_EQ(-5, request(preview(1)));
             g_fe_config_ret = 0;
             ASSERT_EQ(1u, g_answers.size());
             EXPECT_EQ(-1, g_answers[0].status);
         }},
        {"flushed while queued",
         [this] {
             for (uint32_t f = 1; f <= 4; f++)
                 ASSERT_EQ(0, request(preview(f)));
             frame();
             isp_msg_t fl = request_msg(0, {});
             fl.message_id = 77;
             ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0)); }));
             for (int i = 0; i < 4 && g_flushes.empty(); i++)
                 frame();
             ASSERT_EQ(1u, g_flushes.size());
         }},
        {"use case ended while queued",
         [this, &free_fd_nodes] {
             for (uint32_t f = 1; f <= 4; f++)
                 ASSERT_EQ(0, request(preview(f)));
             frame();
             EXPECT_GT(4u, free_fd_nodes());
             ASSERT_TRUE(in_task([] { EXPECT_EQ(0, dataflow_deinit()); }));
         }},
    };
    g_flag[DF_FLAG_FD] = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        g_answers.clear();
        g_flushes.clear();
        c.run();
        EXPECT_EQ(4u, free_fd_nodes());
        EXPECT_EQ(0u, in_flight());
    }
    g_flag[DF_FLAG_FD] = 0;
}

TEST_F(DataflowRequest, UseCaseSetUpAgainWithPreviewsInFlightAnswersThemAndFreesTheUnits)
{
    // Ended first (another dataflow type), or set up again over the running one.
    const struct {
        const char *how;
        bool deinit;
    } cases[] = {{"ended, then set up", true}, {"set up over the running one", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        g_answers.clear();
        for (uint32_t f = 1; f <= 4; f++)
            ASSERT_EQ(0, request(preview(f)));
        frame();
        // Frame 1 went through; frame 2 runs on the front end.
        ASSERT_NE(uint32_t(DF_UNIT_IDLE), df_fe_state(0));
        ASSERT_TRUE(in_task([&] {
            if (c.deinit)
                EXPECT_EQ(0, dataflow_deinit());
            set_up_use_case();
        }));
        ASSERT_EQ(4u, g_answers.size());
        EXPECT_EQ(0u, in_flight());
        // The next previews start at once and are answered, each with status 0.
        g_answers.clear();
        for (uint32_t f = 5; f <= 7; f++)
            ASSERT_EQ(0, request(preview(f)));
        EXPECT_NE(nullptr, first(&priv()->fe_work_list[0]));
        for (int i = 0; i < 8 && g_answers.size() < 3; i++)
            frame();
        ASSERT_EQ(3u, g_answers.size());
        for (const auto &a : g_answers)
            EXPECT_EQ(0, a.status);
        EXPECT_EQ(0u, in_flight());
    }
}

// With TNR on, a preview or video request waits in its back end's end of
// frame for the history write (0x800) as soon as its masks are set, on every
// type that writes the history; DF_D1's camera 2 has no history block and
// does not wait for it. The requests go through dataflow_on_request: the
// first starts at once, the second waits in the ready list.
TEST_F(DataflowRequest, TnrPreviewsAndVideosWaitForTheHistoryWrite)
{
    struct Case {
        uint32_t type, cam, usage;
        bool waits;
    } cases[] = {
        {DF_S1, 0, BO_YUV_PRE, true}, {DF_S1, 0, BO_YUV_VID, true}, {DF_S2, 0, BO_YUV_PRE, true},
        {DF_S2, 0, BO_YUV_VID, true}, {DF_M1, 0, BO_YUV_PRE, true}, {DF_D1, 0, BO_YUV_PRE, true},
        {DF_D1, 0, BO_YUV_VID, true}, {DF_D1, 2, BO_YUV_PRE, false},
    };
    df_sensor_install(2, &g_sensor);
    ASSERT_TRUE(in_task([] {
        msg_req_acquire_camera_t r;
        memset(&r, 0, sizeof(r));
        r.cam_id = 2;
        ASSERT_EQ(0, dataflow_acquire_camera(&r));
    }));
    const std::vector<uint32_t> flags(g_flag, g_flag + DF_FLAG_NUM);
    for (uint32_t tnr : {1u, 0u}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " camera " << c.cam << " "
                                            << buf_usage_name[c.usage] << (tnr ? ", TNR" : ", no TNR"));
            g_flag[DF_FLAG_TNR] = tnr;
            ASSERT_TRUE(in_task([&] {
                EXPECT_EQ(0, dataflow_deinit());
                if (c.type == DF_D1)
                    set_up_preview_use_case(DF_D1, 0);
                set_up_preview_use_case(c.type, c.cam);
            }));
            uint32_t pipe = 0;
            ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, cam_id_to_pipeline(c.cam, priv(), &pipe)); }));
            for (uint32_t f = 1; f <= 2; f++) {
                isp_msg_t m = request_msg(c.cam, {}, f);
                m.u.req_request.buffers[c.usage] = PREVIEW_BUF;
                ASSERT_EQ(0, request(m));
            }
            dataflow_blob_t *started = first(&priv()->fe_work_list[pipe]);
            dataflow_blob_t *queued = first(&priv()->fe_ready_list[pipe]);
            ASSERT_NE(nullptr, started);
            ASSERT_NE(nullptr, queued);
            const uint32_t want = tnr != 0 && c.waits ? EV_FBCYUV_EOF : 0u;
            EXPECT_EQ(want, started->segment[DF_SEG_BE].eof_mask & EV_FBCYUV_EOF);
            EXPECT_EQ(want, queued->segment[DF_SEG_BE].eof_mask & EV_FBCYUV_EOF);
        }
    }
    std::copy(flags.begin(), flags.end(), g_flag);
    df_sensor_install(2, nullptr);
}

TEST_F(DataflowRequest, BackEndThatCannotStartAtTheFrontEndsEndOfFrameFailsThatRequestOnly)
{
    ASSERT_EQ(0, request(preview(1)));
    g_be_config_ret = -7;
    frame();   // front end done; the back end refuses the frame
    g_be_config_ret = 0;
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(1u, g_answers[0].frame);
    EXPECT_EQ(-1, g_answers[0].status);
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_be_state(0));
    // The stream goes on: every later request answered, in order.
    uint32_t next = 2;
    for (int i = 0; i < 40 && g_answers.size() < 13; i++) {
        while (in_flight() < 6 && next <= 13)
            ASSERT_EQ(0, request(preview(next++)));
        frame();
    }
    ASSERT_EQ(13u, g_answers.size());
    for (uint32_t i = 1; i < 13; i++) {
        EXPECT_EQ(i + 1, g_answers[i].frame);
        EXPECT_EQ(0, g_answers[i].status);
    }
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
}

TEST_F(DataflowRequest, QueuedRequestThatCannotBePreparedOrStartedFailsAloneAndTheStreamGoesOn)
{
    // Request 2 waits behind request 1; it cannot be run: its preview buffer
    // is not 16-byte aligned (the router refuses its port when it arms it), or
    // the front end refuses its table when it is started at request 1's end
    // of frame (taken from the ready list, or prepared at request 1's start
    // of frame). It alone is answered -1 with its blocks back; request 3,
    // queued behind it, runs as usual.
    struct Case {
        const char *what;
        uint32_t addr2;
        bool fail_start;
        bool sof_first;   // request 2 arrives before request 1's start of frame
    } cases[] = {
        {"unaligned buffer, armed at the end of frame", PREVIEW_BUF + 8, false, false},
        {"unaligned buffer, prepared at the start of frame, armed at the end", PREVIEW_BUF + 8, false, true},
        {"front end refuses it, taken at the end of frame", PREVIEW_BUF, true, false},
        {"front end refuses it, prepared at the start of frame", PREVIEW_BUF, true, true},
    };
    for (const Case &c : cases) {
        g_answers.clear();
        ASSERT_EQ(0, request(preview(1))) << c.what;
        dataflow_blob_t *b1 = first(&priv()->fe_work_list[0]);
        ASSERT_NE(nullptr, b1) << c.what;
        isp_msg_t m2 = preview(2);
        m2.u.req_request.buffers[BO_YUV_PRE] = c.addr2;
        if (c.sof_first) {
            ASSERT_EQ(0, request(m2)) << c.what;
            ASSERT_EQ(0, request(preview(3))) << c.what;
            feed(b1->segment[0].sof_mask);
        } else {
            feed(b1->segment[0].sof_mask);
            ASSERT_EQ(0, request(m2)) << c.what;
            ASSERT_EQ(0, request(preview(3))) << c.what;
        }
        g_fe_config_fails = c.fail_start ? 1 : 0;
        feed(b1->segment[0].eof_mask);   // request 1's front end done: the next one starts
        ASSERT_EQ(0, g_fe_config_fails) << c.what;
        for (int i = 0; i < 10 && g_answers.size() < 3; i++)
            frame();
        ASSERT_EQ(3u, g_answers.size()) << c.what;
        std::vector<std::pair<uint32_t, int32_t>> got;
        for (const Answer &a : g_answers)
            got.push_back({a.frame, a.status});
        std::sort(got.begin(), got.end());
        EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1, 0}, {2, -1}, {3, 0}}), got) << c.what;
        EXPECT_EQ(0u, in_flight()) << c.what;
        EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out()) << c.what;
        EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0)) << c.what;
        EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_be_state(0)) << c.what;
    }
}

TEST_F(DataflowRequest, BackEndThatCannotStartTheNextRequestFailsItAloneAndTheStreamGoesOn)
{
    // Request 2 reaches the busy back end behind request 1, before or after
    // request 1's back-end start of frame; at request 1's back-end end of
    // frame the back end refuses request 2's table. Request 2 alone is
    // answered -1; request 3 runs.
    for (bool sof_first : {false, true}) {
        g_answers.clear();
        for (uint32_t f = 1; f <= 3; f++)
            ASSERT_EQ(0, request(preview(f)));
        df_priv_t *p = priv();
        auto fe_frame = [&] {
            dataflow_blob_t *b = first(&p->fe_work_list[0]);
            ASSERT_NE(nullptr, b);
            uint32_t sof = b->segment[0].sof_mask, eof = b->segment[0].eof_mask;
            feed(sof);
            feed(eof);
        };
        fe_frame();   // request 1 on the back end, request 2 on the front end
        dataflow_blob_t *b1 = first(&p->be_work_list[0]);
        ASSERT_NE(nullptr, b1);
        ASSERT_EQ(1u, b1->frame_num);
        uint32_t be_eof = b1->segment[1].eof_mask;
        if (sof_first) {
            feed(b1->segment[1].sof_mask);
            fe_frame();   // request 2 waits in the back end's ready list
        } else {
            fe_frame();
            feed(b1->segment[1].sof_mask);   // request 2 taken at this start of frame
        }
        g_be_config_ret = -7;
        feed(be_eof);
        g_be_config_ret = 0;
        for (int i = 0; i < 10 && g_answers.size() < 3; i++)
            frame();
        ASSERT_EQ(3u, g_answers.size()) << sof_first;
        std::vector<std::pair<uint32_t, int32_t>> got;
        for (const Answer &a : g_answers)
            got.push_back({a.frame, a.status});
        std::sort(got.begin(), got.end());
        EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1, 0}, {2, -1}, {3, 0}}), got) << sof_first;
        EXPECT_EQ(0u, in_flight()) << sof_first;
        EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out()) << sof_first;
        EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0)) << sof_first;
        EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_be_state(0)) << sof_first;
    }
}

namespace {
int g_3a_info_calls = 0;
int depth_3a_info(depthisp_dev_t *, depthisp_3a_info_t *)
{
    g_3a_info_calls++;
    return 0;
}
}  // namespace

TEST_F(DataflowRequest, DepthChipOnAnyBusGetsTheThreeAInfoAtTheFrontEndsStart)
{
    // The chip sits on bus 1; the depth stream is camera 0's.
    static const depthisp_ops_t ops = {.set_3a_info = depth_3a_info};
    depthisp_dev_t chip{};
    chip.depthisp_ops = &ops;
    hw->depthisp_dev[1] = &chip;
    g_3a_info_calls = 0;
    priv()->stream_cfg[0][BO_DEP_D2] = {0, 480, 360, 480, 0};
    isp_msg_t m = preview(1);
    m.u.req_request.buffers[BO_DEP_D2] = PREVIEW_BUF + (4u << 20);
    ASSERT_EQ(0, request(m));
    frame();
    hw->depthisp_dev[1] = nullptr;
    EXPECT_EQ(1, g_3a_info_calls);
}

// Writes a settings buffer carrying the crop tag (or garbage).
void write_settings(const crop_region_t *crop, bool corrupt)
{
    uint8_t *p = static_cast<uint8_t *>(sim_mem_ptr(SETTINGS_BUF, DF_METADATA_BUFFER_SIZE));
    ASSERT_NE(nullptr, p);
    memset(p, 0, DF_METADATA_BUFFER_SIZE);
    isp_metadata_t *md = isp_metadata_create(p, DF_METADATA_BUFFER_SIZE);
    ASSERT_NE(nullptr, md);
    if (crop != nullptr) {
        std::vector<uint32_t> block(DF_CROP_COUNT, 0);
        memcpy(&block[DF_CROP_COUNT - 4], crop, sizeof(*crop));
        ASSERT_EQ(0, isp_metadata_set(md, DF_CROP_TAG, block.data(), 4, DF_CROP_COUNT));
    }
    isp_metadata_destroy(&md);
    if (corrupt)   // a valid header over a first record with its head overwritten
        memset(p + METADATA_DATA_START, 0xff, 16);
}

// A crop inside the sensor with a width and a height becomes the camera's
// crop, however small: one the size computation cannot use after its
// rounding (narrower than 16, lower than 2) fails its request, and the
// requests after it, until the settings bring a usable one.
TEST_F(DataflowRequest, CropFromTheSettingsIsCheckedAgainstTheSensor)
{
    const crop_region_t zoom = {1000, 750, 2000, 1500};
    struct Case {
        const char *what;
        crop_region_t crop;
        bool corrupt;
        crop_region_t expect;
        uint32_t dzoom;
        int32_t status;
    } cases[] = {
        {"zoom", zoom, false, zoom, 1, 0},
        {"leaves the sensor", {3000, 0, 2000, 1500}, false, zoom, 1, 0},
        {"wraps past 32 bits", {0xffffff00u, 0, 0x200, 1500}, false, zoom, 1, 0},
        {"no width", {0, 0, 0, 1500}, false, zoom, 1, 0},
        // The read goes by the tag's index entry: a record whose tag word and
        // leading values were overwritten still gives its crop words.
        {"record head overwritten", {0, 0, 4000, 3000}, true, {0, 0, 4000, 3000}, 0, 0},
        {"full sensor", {0, 0, 4000, 3000}, false, {0, 0, 4000, 3000}, 0, 0},
        {"narrower than the rounding", {0, 0, 8, 1500}, false, {0, 0, 8, 1500}, 1, -1},
        {"15 wide, 2 high", {16, 0, 15, 2}, false, {16, 0, 15, 2}, 1, -1},
        {"one line high", {0, 0, 2000, 1}, false, {0, 0, 2000, 1}, 1, -1},
        {"zoom again", zoom, false, zoom, 1, 0},
    };
    uint32_t frame_num = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(in_task([&] { write_settings(&c.crop, c.corrupt); }));
        const uint32_t N = METADATA_DATA_START + 64;
        const uint8_t *sp = static_cast<uint8_t *>(sim_mem_ptr(SETTINGS_BUF, N));
        std::vector<uint8_t> before(sp, sp + N);
        const size_t answered = g_answers.size();
        EXPECT_EQ(c.status == 0, request(preview(frame_num++, SETTINGS_BUF)) == 0);
        const crop_region_t &s = priv()->crop_region[0];
        EXPECT_TRUE(s.x == c.expect.x && s.y == c.expect.y && s.w == c.expect.w && s.h == c.expect.h)
            << s.x << "," << s.y << "," << s.w << "," << s.h;
        EXPECT_EQ(c.dzoom, priv()->dzoom);
        EXPECT_EQ(0, memcmp(before.data(), sp, N));
        frame();
        frame();
        ASSERT_EQ(answered + 1, g_answers.size());
        EXPECT_EQ(c.status, g_answers.back().status);
    }
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
}

// Settings the container cannot attach (here: no heap left for its
// handle) fail the request before anything starts: answered -1, its slot
// free, the front end idle; the next request runs.
TEST_F(DataflowRequest, SettingsTheContainerCannotAttachFailTheRequest)
{
    const crop_region_t crop = {1000, 750, 2000, 1500};
    ASSERT_TRUE(in_task([&] { write_settings(&crop, false); }));
    std::vector<void *> held;
    ASSERT_TRUE(in_task([&] {
        for (uint32_t size = 1u << 20; size >= 4; size /= 2)
            while (void *p = os_malloc(size))
                held.push_back(p);
    }));
    const uint32_t out = dataflow_mp_blocks_out();
    EXPECT_NE(0, request(preview(1, SETTINGS_BUF)));
    ASSERT_TRUE(in_task([&] {
        for (void *p : held)
            EXPECT_EQ(0u, os_free(p));
    }));
    EXPECT_EQ(1u, log_count("isp metadata create failed!"));
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(-1, g_answers[0].status);
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(out, dataflow_mp_blocks_out());
    EXPECT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0));
    EXPECT_TRUE(std::find(g_seq.begin(), g_seq.end(), "fe config") == g_seq.end());
    g_answers.clear();
    ASSERT_EQ(0, request(preview(2, SETTINGS_BUF)));
    frame();
    frame();
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);
    EXPECT_EQ(2000u, priv()->crop_region[0].w);
}

// The dataflow reads the colour-bar flag itself: the message manager's
// getter (a debug-shell entry) and its log line stay out of the use-case
// set-up and the requests, whatever the flag holds.
TEST_F(DataflowRequest, ColourBarFlagIsReadWithoutTheGetter)
{
    // The application processor holds the level with D on: the use-case
    // set-up cannot lower it.
    ASSERT_TRUE(in_task([] { ASSERT_EQ(0, set_log_level(LOG_LEVEL_DEFAULT | LOG_LEVEL_D)); }));
    rproc_get_share_para()->log_level |= LOG_LEVEL_APCTRL;
    clear_fw_log();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_deinit());
        set_up_use_case();
    }));
    ASSERT_EQ(0, request(preview(1)));
    frame();
    frame();
    ASSERT_EQ(1u, g_answers.size());
    // Set: the sensor's colour bar is switched on at the set-up (this one
    // has no such operation).
    color_bar_flag = 1;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_EQ(-1, init_use_case());
    }));
    color_bar_flag = 0;
    rproc_get_share_para()->log_level &= ~LOG_LEVEL_APCTRL;
    EXPECT_EQ(1u, log_count("color_bar_on_off fail"));
    EXPECT_NE(0u, log_count("[D/"));
    EXPECT_EQ(0u, log_count("get color bar flag to"));
}

// "all but depth irq come" is a plain print: it is there whatever the log
// level, here errors and traces only (0x21), and carries no level prefix.
TEST_F(DataflowRequest, AllButDepthLineIsPrintedAtAnyLevel)
{
    ASSERT_TRUE(in_task([] { ASSERT_EQ(0, set_log_level(LOG_LEVEL_E | LOG_LEVEL_T)); }));
    rproc_get_share_para()->log_level |= LOG_LEVEL_APCTRL;
    clear_fw_log();
    ASSERT_EQ(0, request(preview(1)));
    frame();
    frame();
    rproc_get_share_para()->log_level &= ~LOG_LEVEL_APCTRL;
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(1u, log_count("all but depth irq come"));
    EXPECT_EQ(0u, log_count("> all but depth irq come"));
}

TEST_F(DataflowRequest, OverflowAndFlashDropAndUnknownEvents)
{
    uint32_t fifo = 0;
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, dataflow_get_sr_fifo_index(0, &fifo)); }));
    ASSERT_EQ(0, request(preview(1)));
    sim_isp_irq_raise(SIM_ISP_IRQ_ERROR0, 1u << (fifo + 15));
    frame();
    frame();
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(2, g_answers[0].status);
    EXPECT_EQ(0u, sim_isp_irq_raw(SIM_ISP_IRQ_ERROR0) & (1u << (fifo + 15)));
    EXPECT_EQ(1u, log_count("SR OVERFLOW cur_cam_id 0 bp_source " + std::to_string(fifo)));

    int ret = 0;
    ASSERT_TRUE(in_task([&] {
        irq_event_t ev = {IRQ_EVENT_TYPE_EVENT, 0x100, 0};
        ret = dataflow_on_event(&ev);
    }));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(1u, log_count("irq_status not exist"));
    // An end of frame with nothing in the work list is reported.
    EXPECT_EQ(-1, feed(0x2));
    EXPECT_EQ(1u, log_count("no blob in fe work list 0x2"));
}

// Steps that run in the request path's shared helpers log under the
// operation they belong to.
TEST_F(DataflowRequest, RequestAndFrameStepsLogUnderTheirOperation)
{
    EXPECT_NE(0, request(request_msg(0, {}, 1)));
    EXPECT_EQ(1u, log_count_under("dataflow_on_request", "request without buffer")) << fw_log();
    EXPECT_EQ(-1, feed(0x2));
    EXPECT_EQ(1u, log_count_under("dataflow_eof_handler", "no blob in fe work list 0x2")) << fw_log();
    g_fe_config_ret = -5;
    EXPECT_EQ(-5, request(preview(2)));
    g_fe_config_ret = 0;
    EXPECT_EQ(1u, log_count_under("dataflow_push_to_fe", "'dataflow_config_hardware(p_blob, 0)' failed")) << fw_log();
    EXPECT_EQ(1u, log_count_under("dataflow_set_interrupt_mask", "'dataflow_push_to_fe(p_blob)' failed")) << fw_log();
}

TEST_F(DataflowRequest, FlushOfAnIdlePipelineIsAnsweredAtOnceWithoutTouchingTheSensor)
{
    isp_msg_t fl = request_msg(0, {});
    fl.message_id = 77;
    int ret = 9;
    ASSERT_TRUE(in_task([&] { ret = dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0); }));
    EXPECT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint32_t>{77}), g_flushes);
    EXPECT_TRUE(g_seq.empty());
    EXPECT_EQ(uint32_t(FLUSH_NONE), priv()->flush_type[0]);
}

TEST_F(DataflowRequest, FlushMidStreamAnswersQueuedRequestsFlushedThenTheFlush)
{
    for (uint32_t f = 1; f <= 5; f++)
        ASSERT_EQ(0, request(preview(f)));
    frame();   // frame 1 answered, 2 started
    ASSERT_EQ(1u, g_answers.size());
    isp_msg_t fl = request_msg(0, {}), fl2 = request_msg(0, {});
    fl.message_id = 77;
    fl2.message_id = 78;
    ASSERT_TRUE(in_task([&] {
        EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0));
        EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl2, 0));   // pending: answered with it
    }));
    EXPECT_TRUE(g_flushes.empty());
    // A request while the flush is pending is still queued (and flushed).
    ASSERT_EQ(0, request(preview(6)));
    EXPECT_EQ(1u, log_count("df has been flushed, this request is dangerous!"));
    for (int i = 0; i < 4 && g_flushes.empty(); i++)
        frame();
    EXPECT_EQ((std::vector<uint32_t>{77, 78}), g_flushes);
    // The frame in the hardware ends first and completes the flush, which
    // answers it with the queued ones.
    ASSERT_EQ(6u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);
    for (size_t i = 1; i < 6; i++) {
        EXPECT_EQ(1, g_answers[i].status) << i;
        EXPECT_EQ(i + 1, g_answers[i].frame);
    }
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
    EXPECT_EQ(uint32_t(FLUSH_NONE), priv()->flush_type[0]);
    // The stream goes on after the flush.
    ASSERT_EQ(0, request(preview(7)));
    frame();
    EXPECT_EQ(7u, g_answers.back().frame);
    EXPECT_EQ(0, g_answers.back().status);
}

// Flushes that arrive while one is pending are answered with it, each after
// the requests it gives back.
TEST_F(DataflowRequest, FlushesArrivingWhileOneIsPendingAreAnsweredAfterTheFlushedRequests)
{
    for (uint32_t f = 1; f <= 5; f++)
        ASSERT_EQ(0, request(preview(f)));
    frame();
    ASSERT_EQ(1u, g_answers.size());
    std::vector<isp_msg_t> fl(5, request_msg(0, {}));
    for (uint32_t i = 0; i < fl.size(); i++)
        fl[i].message_id = 77 + i;
    ASSERT_TRUE(in_task([&] {
        for (isp_msg_t &m : fl)
            EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &m, 0));
    }));
    EXPECT_TRUE(g_flushes.empty());
    for (int i = 0; i < 4 && g_flushes.empty(); i++)
        frame();
    EXPECT_EQ((std::vector<uint32_t>{77, 78, 79, 80, 81}), g_flushes);
    ASSERT_EQ(5u, g_answers.size());
    EXPECT_EQ(std::vector<size_t>(5, 5u), g_answers_at_flush) << "every flush after the requests it gave back";
    EXPECT_EQ(0u, in_flight());
}

// Camera ids without a per-camera record: 3 names a free pipe (no camera),
// higher ones no pipe at all.
TEST_F(DataflowRequest, FlushOfACameraIdWithoutRecords)
{
    const std::string lookup = "'cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)' failed";
    isp_msg_t fl = request_msg(0, {});
    fl.message_id = 90;
    int ret = 9;
    // Idle pipeline: answered at once through the free pipe; no pipe: the
    // lookup's failure.
    ASSERT_TRUE(in_task([&] { ret = dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 3); }));
    EXPECT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint32_t>{90}), g_flushes);
    ASSERT_TRUE(in_task([&] { ret = dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 5); }));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(1u, log_count_under("dataflow_set_flush_type", lookup)) << fw_log();
    EXPECT_EQ(0u, log_count("NULL parameters!")) << fw_log();
    // The dual-camera flush looks the pipe up too, and goes on with pipe 0.
    uint32_t done = 9;
    ASSERT_TRUE(in_task([&] { done = dataflow_try_flush_dual_camera(5); }));
    EXPECT_EQ(5u, done);
    EXPECT_EQ(1u, log_count_under("dataflow_try_flush_dual_camera", lookup)) << fw_log();

    // Busy pipeline: the free pipe's id has no record to keep the flush in.
    ASSERT_EQ(0, request(preview(1)));
    ASSERT_TRUE(in_task([&] {
        ret = dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 3);
        done = dataflow_try_flush_dual_camera(5);
    }));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(0u, done);
    EXPECT_EQ(1u, g_flushes.size());
    for (uint32_t cam = 0; cam < DF_CAM_NUM; cam++)
        EXPECT_EQ(uint32_t(FLUSH_NONE), priv()->flush_type[cam]) << cam;
    frame();
    EXPECT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);
}

// The queues a dual-camera flush takes, by type and pipe: only DF_D1 and
// DF_T3 choose them by the pipe, so only there does a pipe past the two name
// no queue and the lookup refuse; the other types take pipe 0 (or nothing)
// whatever pipe is asked for.
TEST_F(DataflowRequest, FlushQueueLookupByTypeAndPipe)
{
    struct Case {
        uint32_t type;
        uint32_t pipe;
        int ret;
        std::vector<std::string> queues;   // in the order they are named
    };
    const std::vector<std::string> s1 = {"be_work0", "be_ready0", "fe_work0", "fe_ready0"};
    const std::vector<Case> cases = {
        {DF_S1, 0, 0, s1},
        {DF_S1, 1, 0, s1},
        {DF_S1, 2, 0, s1},
        {DF_M3, 7, 0, s1},
        {DF_D1, 1, 0, {"be_work1", "be_ready1", "fe_work1", "fe_ready1"}},
        {DF_D1, 2, -1, {}},
        {DF_T2, 2, 0, {"be_work0", "be_ready0"}},
        {DF_T3, 1, 0, {"be_work1", "be_ready1"}},
        {DF_T3, 2, -1, {}},
        {DF_D2, 5, 0, {}},
        {DF_D3, 0, 0, {}},
    };
    df_priv_t *p = priv();
    const uint32_t saved_type = p->type;
    auto name_of = [p](list_node *q) -> std::string {
        for (uint32_t i = 0; i < DF_PIPE_NUM; i++) {
            const std::string n = std::to_string(i);
            if (q == &p->be_work_list[i])
                return "be_work" + n;
            if (q == &p->be_ready_list[i])
                return "be_ready" + n;
            if (q == &p->fe_work_list[i])
                return "fe_work" + n;
            if (q == &p->fe_ready_list[i])
                return "fe_ready" + n;
        }
        return "other";
    };
    for (const Case &c : cases) {
        list_node *out[8];
        std::fill(std::begin(out), std::end(out), reinterpret_cast<list_node *>(&out));   // not yet written
        int ret = 9;
        ASSERT_TRUE(in_task([&] {
            p->type = c.type;
            ret = dataflow_get_queue_for_flush(p, out, c.pipe);
        }));
        EXPECT_EQ(c.ret, ret) << "type " << c.type << " pipe " << c.pipe;
        std::vector<std::string> named;
        for (list_node *q : out)
            if (q != nullptr)
                named.push_back(name_of(q));
        EXPECT_EQ(c.queues, named) << "type " << c.type << " pipe " << c.pipe;
    }
    p->type = saved_type;
    EXPECT_EQ(2u, log_count("NULL parameters!")) << fw_log();
}

// A use-case set-up drops the flush pending on the one it replaces, and the
// second flush kept beside it: the next use case's flush answers its own
// message only.
TEST_F(DataflowRequest, UseCaseSetUpDropsThePendingFlushAndTheOneKeptWithIt)
{
    for (uint32_t f = 1; f <= 3; f++)
        ASSERT_EQ(0, request(preview(f)));
    frame();
    isp_msg_t fl = request_msg(0, {}), fl2 = request_msg(0, {}), fl3 = request_msg(0, {});
    fl.message_id = 77;
    fl2.message_id = 78;
    fl3.message_id = 79;
    ASSERT_TRUE(in_task([&] {
        EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0));
        EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl2, 0));
        set_up_use_case();
    }));
    EXPECT_TRUE(g_flushes.empty());
    EXPECT_EQ(uint32_t(FLUSH_NONE), priv()->flush_type[0]);
    g_answers.clear();
    ASSERT_EQ(0, request(preview(4)));
    ASSERT_EQ(0, request(preview(5)));
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl3, 0)); }));
    for (int i = 0; i < 4 && g_flushes.empty(); i++)
        frame();
    EXPECT_EQ((std::vector<uint32_t>{79}), g_flushes);
    EXPECT_EQ(0u, in_flight());
}

TEST_F(DataflowRequest, FlushRestartsTheSensorOnlyInsideALongBlanking)
{
    struct Case {
        const char *what;
        uint32_t vblank_us;
        int64_t last_eof_ago_ms;   // before now
        uint32_t fe_busy;
        bool restart;
    } cases[] = {
        {"500 ms blanking, 50 ms after the last end of frame", 500000, 50, 0, true},
        {"33 ms blanking", 33000, 5, 0, false},
        {"500 ms blanking, inside the margin", 500000, 350, 0, false},
        {"500 ms blanking, during a frame", 500000, 50, 1, false},
        {"9 ms blanking", 9000, 1, 0, false},
    };
    run_ms(500);   // past the margin since boot
    for (const Case &c : cases) {
        ASSERT_EQ(0, request(preview(1)));
        g_seq.clear();
        g_vblank_us = c.vblank_us;
        isp_msg_t fl = request_msg(0, {});
        ASSERT_TRUE(in_task([&] {
            df_priv_t *p = df_priv();
            uint32_t now = os_get_ms();
            p->last_fe_eof_ms = now - uint32_t(c.last_eof_ago_ms);
            p->usecase_start_ms = 0;
            p->fe_busy = c.fe_busy;
            EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0));
        }));
        std::vector<std::string> restart = {"sensor off", "sensor interval 33333,1", "sensor expo 30000,256,1",
                                            "sensor on"};
        EXPECT_EQ(c.restart ? restart : std::vector<std::string>{}, g_seq) << c.what;
        priv()->fe_busy = 0;
        frame();
        frame();
        EXPECT_EQ(1u, g_flushes.size()) << c.what;
        g_flushes.clear();
    }
}

TEST_F(DataflowRequest, FlushEarlyInARunWithShortBlankingDoesNotWrap)
{
    ASSERT_EQ(0, request(preview(1)));
    g_seq.clear();
    g_vblank_us = 33000;
    isp_msg_t fl = request_msg(0, {});
    ASSERT_TRUE(in_task([&] {
        df_priv_t *p = df_priv();
        // A clock still below the margin: unsigned arithmetic would wrap the
        // window's end and restart the sensor.
        p->last_fe_eof_ms = 0;
        p->usecase_start_ms = 0;
        EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0));
    }));
    EXPECT_TRUE(g_seq.empty());
}

isp_msg_t jpeg_request(uint32_t frame)
{
    isp_msg_t m = request_msg(0, {}, frame);
    m.u.req_request.buffers[BI_YUV_JPG] = JPEG_IN;
    m.u.req_request.buffers[BO_JPG_CAP] = JPEG_OUT;
    m.u.req_request.output_metadata_buffer = OUT_MD_BUF;
    return m;
}

TEST_F(DataflowRequest, JpegJobWritesItsSizeAndAnswersEvenWhenTheEncoderFails)
{
    uint8_t *md = static_cast<uint8_t *>(sim_mem_ptr(OUT_MD_BUF, DF_METADATA_BUFFER_SIZE));
    ASSERT_NE(nullptr, md);
    ASSERT_TRUE(in_task([&] {
        isp_metadata_t *m = isp_metadata_create(md, DF_METADATA_BUFFER_SIZE);
        isp_metadata_destroy(&m);
    }));
    ASSERT_EQ(0, request(jpeg_request(1)));
    ASSERT_EQ(1u, g_jpeg.size());
    const jpgenc_config_t &c = g_jpeg[0];
    EXPECT_EQ(uint32_t(JPGENC_FMT_420), c.format);
    EXPECT_EQ(4000u, c.stride);
    EXPECT_EQ(JPEG_IN + 12000000u, c.buffer_uv);
    EXPECT_EQ(0u, c.quality);
    ASSERT_TRUE(in_task([&] { c.callback(123456, 0, c.cb_arg); }));
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);
    uint32_t size = 0;
    ASSERT_TRUE(in_task([&] {
        isp_metadata_t *m = isp_metadata_create(md, DF_METADATA_BUFFER_SIZE);
        EXPECT_EQ(0, isp_metadata_get(m, ANDROID_JPEG_SIZE, &size, 4, 1));
        isp_metadata_destroy(&m);
    }));
    EXPECT_EQ(123456u, size);

    // The encoder reports a failure: answered -1, slot free.
    ASSERT_EQ(0, request(jpeg_request(2)));
    ASSERT_TRUE(in_task([&] { g_jpeg[1].callback(0, 2, g_jpeg[1].cb_arg); }));
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_EQ(-1, g_answers[1].status);
    EXPECT_EQ(0u, in_flight());
    // The encoder refuses the job: answered -1 at once.
    g_jpeg_ret = -3;
    EXPECT_EQ(-3, request(jpeg_request(3)));
    ASSERT_EQ(3u, g_answers.size());
    EXPECT_EQ(-1, g_answers[2].status);
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
}

// A JPEG job takes only the format of its input stream (the picture's size
// is the output's): an input stream configured with a format and no size
// is encoded. Outside a JPEG job such a buffer moves through no port: the
// request runs without it.
TEST_F(DataflowRequest, JpegJobInputStreamNeedsOnlyItsFormat)
{
    priv()->stream_cfg[0][BI_YUV_JPG] = {0, 0, 0, 0, 5};
    ASSERT_EQ(0, request(jpeg_request(1)));
    ASSERT_EQ(1u, g_jpeg.size());
    EXPECT_EQ(4000u, g_jpeg[0].width);
    EXPECT_EQ(3000u, g_jpeg[0].height);
    EXPECT_EQ(JPEG_IN + 12000000u, g_jpeg[0].buffer_uv);
    ASSERT_TRUE(in_task([&] { g_jpeg[0].callback(1000, 0, g_jpeg[0].cb_arg); }));
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);

    isp_msg_t m = jpeg_request(2);
    m.u.req_request.buffers[BO_JPG_CAP] = 0;
    m.u.req_request.buffers[BO_YUV_PRE] = PREVIEW_BUF;
    EXPECT_EQ(0, request(m));
    EXPECT_EQ(0u, log_count("for a stream not configured"));
    EXPECT_EQ(1u, g_jpeg.size());
    EXPECT_EQ(1u, in_flight());
}

// The JPEG streams reach no port of the pipeline: the encoder checks a job's
// input planes and its output (the head area lent, the bitstream bounded by
// the lent memory behind it). An output buffer holding less than the output
// stream's stride x height is handed to it and encoded; a job whose output
// stream has no size is the encoder's to refuse, and is answered -1.
TEST_F(DataflowRequest, JpegJobBuffersAreTheEncodersToCheck)
{
    const uint32_t out = BUF_BASE + BUF_SIZE - (1u << 20);   // 1 MB lent behind it, not 12 MB
    isp_msg_t m = jpeg_request(1);
    m.u.req_request.buffers[BO_JPG_CAP] = out;
    ASSERT_EQ(0, request(m));
    ASSERT_EQ(1u, g_jpeg.size());
    EXPECT_EQ(out, g_jpeg[0].output_buffer);
    ASSERT_TRUE(in_task([&] { g_jpeg[0].callback(300000, 0, g_jpeg[0].cb_arg); }));
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);

    priv()->stream_cfg[0][BO_JPG_CAP] = {0, 0, 0, 0, 0};
    hw->jpg_dev->ops = saved_jpg;   // the board's encoder and its own checks
    EXPECT_NE(0, request(jpeg_request(2)));
    EXPECT_EQ(1u, log_count("height[0] is invalid!")) << fw_log();
    EXPECT_EQ(0u, log_count("for a stream not configured"));
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_EQ(-1, g_answers[1].status);
    EXPECT_EQ(0u, in_flight());
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
}

// Buffers whose first plane (what stride x height covers) fits the window
// but whose later planes or derived stride run on into the firmware's
// translation tables are refused like any buffer outside the windows, and
// answered -1; the same buffers placed so that everything the ports move fits
// are taken. Compression asked for with a capture crop too narrow to use it
// compresses nothing: the raw is taken in its plain layout.
TEST_F(DataflowRequest, EveryPlaneAndLayoutTheBufferPortsMoveMustLieInTheWindows)
{
    constexpr uint32_t TABLES = 0x34a78000u;   // the firmware's area inside the window
    constexpr uint32_t BELOW = 0x32000000u;
    ASSERT_NE(nullptr, sim_mem_add(BELOW, TABLES - BELOW, "ap-below-tables"));
    struct Case {
        const char *what;
        uint32_t usage;
        stream_cfg_t stream;
        uint32_t compress, std_raw;   // DF_FLAG_FBCDRAW, DF_FLAG_STD_RAW
        uint32_t first;               // bytes of stride x height
        uint32_t all;                 // bytes the ports move
    } cases[] = {
        {"single plane", BO_YUV_PRE, {0, 1920, 1080, 3840, 4}, 0, 0, 3840 * 1080, 3840 * 1080},
        {"single plane, stride 0", BO_YUV_PRE, {0, 1920, 1080, 0, 4}, 0, 0, 1920 * 1080, 3840 * 1080},
        {"two-plane 4:2:0", BO_YUV_PRE, {0, 1920, 1080, 1920, 5}, 0, 0, 1920 * 1080, 1920 * (1080 + 541)},
        {"two-plane 4:2:2", BO_YUV_PRE, {0, 1920, 1080, 1920, 6}, 0, 0, 1920 * 1080, 1920 * (1080 + 541)},
        {"reprocess capture, stride 0", BO_YUV_CAP, {0, 4000, 3000, 0, 5}, 0, 0, 4000 * 3000, 4000 * (3000 + 1501)},
        {"raw, two bytes a pixel", BO_RAW_ZSL, {0, 4000, 3000, 4000, 0}, 0, 0, 4000 * 3000, 8000 * 3000},
        // The port writes the sensor's 4000 x 3000 frame (uncropped).
        {"raw stream smaller than the sensor's", BO_RAW_ZSL, {0, 2000, 1500, 4000, 0}, 0, 0, 4000 * 1500,
         8000 * 3000},
        // Packed lines of 5008 bytes; the 4000-column crop is too narrow for the compressor.
        {"packed raw, compression unused", BO_RAW_ZSL, {0, 4000, 3000, 5008, 0}, 1, 1, 5008 * 3000, 5008 * 3000},
        {"raw, compression unused", BO_RAW_ZSL, {0, 4000, 3000, 8000, 0}, 1, 0, 8000 * 3000, 8000 * 3000},
    };
    const std::vector<uint32_t> flags(g_flag, g_flag + DF_FLAG_NUM);
    const uint32_t out = dataflow_mp_blocks_out();
    for (const Case &c : cases) {
        priv()->stream_cfg[0][c.usage] = c.stream;
        g_flag[DF_FLAG_FBCDRAW] = c.compress;
        g_flag[DF_FLAG_STD_RAW] = c.std_raw;
        auto with = [&](uint32_t addr) {
            isp_msg_t m = request_msg(0, {}, 7);
            m.u.req_request.buffers[c.usage] = addr;
            if (c.usage == BO_YUV_CAP)
                m.u.req_request.buffers[BI_RAW_YUV] = JPEG_IN;   // a reprocess, its raw placed well
            if (c.usage == BO_RAW_ZSL)
                m.u.req_request.buffers[BO_YUV_PRE] = PREVIEW_BUF;   // beside a preview
            return m;
        };
        const uint32_t tight = (TABLES - c.first) & ~0xfffu;
        if (c.all - c.first > (TABLES - c.first) % 0x1000u) {
            EXPECT_NE(0, request(with(tight))) << c.what;
            EXPECT_EQ(out, dataflow_mp_blocks_out()) << c.what;
            EXPECT_EQ(0u, in_flight()) << c.what;
            ASSERT_EQ(1u, g_answers.size()) << c.what;
            EXPECT_EQ(-1, g_answers[0].status) << c.what;
            g_answers.clear();
        }
        // One 16-byte word more than the window holds is refused whatever the layout.
        EXPECT_NE(0, request(with(TABLES - c.all + 16u))) << c.what;
        EXPECT_EQ(0u, in_flight()) << c.what;
        ASSERT_EQ(1u, g_answers.size()) << c.what;
        EXPECT_EQ(-1, g_answers[0].status) << c.what;
        g_answers.clear();
        EXPECT_EQ(0, request(with((TABLES - c.all) & ~0xfffu))) << c.what;
        // What was taken ends with a flush.
        isp_msg_t fl = request_msg(0, {});
        fl.message_id = 77;
        ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, dataflow_set_flush_type(FLUSH_EXTERNAL, &fl, 0)); }));
        for (int i = 0; i < 4 && (g_flushes.empty() || in_flight() != 0); i++) {
            frame();
            if (dataflow_blob_t *b = first(&priv()->be_work_list[1])) {   // the reprocess's back end
                feed(b->segment[1].sof_mask);
                feed(b->segment[1].eof_mask);
            }
        }
        EXPECT_EQ(1u, g_flushes.size()) << c.what;
        EXPECT_EQ(0u, in_flight()) << c.what;
        ASSERT_EQ(1u, g_answers.size()) << c.what;
        EXPECT_LE(0, g_answers[0].status) << c.what;   // done or flushed
        g_answers.clear();
        g_flushes.clear();
    }
    std::copy(flags.begin(), flags.end(), g_flag);
}

// ---- the commands, from the application processor ------------------------------------------------
namespace {

class RequestCommands : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        if (HasFatalFailure())
            return;
        g_jpeg.clear();
        g_jpeg_ret = 0;
        hw = get_hardware_modules();
        saved_jpg = hw->jpg_dev->ops;
        jpg_ops = *saved_jpg;
        jpg_ops.encode = jpg_encode;
        hw->jpg_dev->ops = &jpg_ops;
        ASSERT_NE(nullptr, sim_mem_add(DF_REGION_BASE, DF_REGION_SIZE, "ap-region"));
    }
    void TearDown() override
    {
        if (hw != nullptr)
            hw->jpg_dev->ops = saved_jpg;
        DataflowBoot::TearDown();
    }
    // Sends the command; its answer (api name + 0x1000) when one comes.
    static bool answered(const ap::IspMsg &m, ap::Received *r, uint64_t ms = 50)
    {
        EXPECT_TRUE(send(m));
        return bool(receive(m.api_name(), m.message_id(), r, ms));
    }
    static int32_t status_of(const ap::IspMsg &m, uint32_t off)
    {
        ap::Received r;
        if (!answered(m, &r))
            return 0x7fffffff;
        return int32_t(r.msg.u32(off));
    }
    static ap::IspMsg numbered(ap::IspMsg m, uint32_t id)
    {
        m.set_u32(8, id);
        return m;
    }
    hw_modules_t *hw = nullptr;
    const jpg_ops_t *saved_jpg = nullptr;
    jpg_ops_t jpg_ops{};
};

}  // namespace

TEST_F(RequestCommands, MapAndUnmapKeepTheLentRegionWhileItIsInUse)
{
    namespace c = ap::cmd;
    ap::Received r;
    EXPECT_FALSE(answered(numbered(c::map_buffer(5, DF_REGION_BASE, 0), 1), &r));
    EXPECT_FALSE(answered(numbered(c::unmap_buffer(0), 2), &r));
    EXPECT_EQ(2u, log_count("invalid param for memory pool") + log_count("invalid unmap buffer addr"));
    // Unmap before any map: the manager is there, the address is not its base.
    EXPECT_EQ(-22, status_of(numbered(c::unmap_buffer(DF_REGION_BASE), 3), 0x14));
    EXPECT_EQ(1u, log_count("unmap wrong buffer addr = 0x20000000, expacted = 0x0"));
    EXPECT_EQ(0u, log_count("get memory_manager fail"));

    ASSERT_TRUE(answered(numbered(c::map_buffer(0xc0c0, DF_REGION_BASE, DF_REGION_SIZE), 4), &r));
    EXPECT_EQ(0xc0c0u, r.msg.u32(0x10));
    EXPECT_EQ(0, int32_t(r.msg.u32(0x14)));
    void *base = memory_manager_get()->base;
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, df_mp()->cfg_tab);
    mem_pool_t *cfg_pool = df_mp()->cfg_tab;

    // A second map is refused and leaves the first region and its pools alone.
    EXPECT_EQ(38, status_of(numbered(c::map_buffer(1, DF_REGION_BASE + (50u << 20), 40u << 20), 5), 0x14));
    EXPECT_EQ(base, memory_manager_get()->base);
    EXPECT_EQ(cfg_pool, df_mp()->cfg_tab);

    EXPECT_EQ(-22, status_of(numbered(c::unmap_buffer(DF_REGION_BASE + 0x1000), 6), 0x14));
    EXPECT_EQ(1u, log_count("unmap wrong buffer addr = 0x20001000, expacted = 0x20000000"));

    mem_block_t *held = nullptr;
    ASSERT_TRUE(in_task([&] { held = mem_pool_get(df_mp()->metadata); }));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(-16, status_of(numbered(c::unmap_buffer(DF_REGION_BASE), 7), 0x14));
    EXPECT_EQ(cfg_pool, df_mp()->cfg_tab);
    ASSERT_TRUE(in_task([&] { mem_pool_put(held); }));
    EXPECT_EQ(0, status_of(numbered(c::unmap_buffer(DF_REGION_BASE), 8), 0x14));
    EXPECT_EQ(nullptr, memory_manager_get()->base);
    // Lent again after the unmap.
    EXPECT_EQ(0, status_of(numbered(c::map_buffer(0, DF_REGION_BASE, DF_REGION_SIZE), 9), 0x14));
}

// A map whose pools could not be built leaves the manager live but no pool in
// it: the next map rebuilds the manager over its region and builds the pools,
// unless memory allocated from the manager still lives there.
TEST_F(RequestCommands, MapAfterAFailedPoolCreationRebuildsTheManager)
{
    namespace c = ap::cmd;
    // Too small for the internal pool.
    EXPECT_EQ(38, status_of(numbered(c::map_buffer(1, DF_REGION_BASE, 1u << 20), 1), 0x14));
    EXPECT_EQ(1u, log_count("dataflow_mm_create fail!!"));
    EXPECT_EQ(nullptr, df_mp()->cfg_tab);
    void *held = nullptr;
    ASSERT_TRUE(in_task([&] { held = memory_alloc(64); }));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(38, status_of(numbered(c::map_buffer(2, DF_REGION_BASE, DF_REGION_SIZE), 2), 0x14));
    EXPECT_EQ(1u << 20, memory_manager_get()->size);
    ASSERT_TRUE(in_task([&] { memory_free(held); }));
    EXPECT_EQ(0, status_of(numbered(c::map_buffer(3, DF_REGION_BASE, DF_REGION_SIZE), 3), 0x14));
    EXPECT_EQ(DF_REGION_SIZE, memory_manager_get()->size);
    EXPECT_NE(nullptr, df_mp()->cfg_tab);
    EXPECT_EQ(0, status_of(numbered(c::unmap_buffer(DF_REGION_BASE), 4), 0x14));
}

TEST_F(RequestCommands, RequestsAndFlushesOfCamerasThatCannotTakeThemAreNotAnswered)
{
    namespace c = ap::cmd;
    ap::Received r;
    std::array<uint32_t, 10> bufs{};
    bufs[BO_YUV_PRE] = DF_REGION_BASE;
    EXPECT_FALSE(answered(numbered(c::request(3, 1, 4, 1, bufs, 0, 0), 1), &r));
    EXPECT_EQ(1u, log_count("upper layer check error: invalid camera_id 3"));
    EXPECT_FALSE(answered(numbered(c::request(1, 1, 4, 1, bufs, 0, 0), 2), &r));
    EXPECT_EQ(1u, log_count("upper layer check error: request non-exist camera id 1"));
    EXPECT_FALSE(answered(numbered(c::flush(5), 3), &r));
    EXPECT_EQ(2u, log_count("upper layer check error: invalid camera_id 5"));
}

TEST_F(RequestCommands, JpegEncodeJobsAnswerFromTheirOwnCopy)
{
    namespace c = ap::cmd;
    const uint32_t y = DF_REGION_BASE, uv = y + 4000 * 3000, out = DF_REGION_BASE + (40u << 20);
    ap::Received r;
    // Refused by the command without an answer: a zero address, an unknown
    // format.
    EXPECT_FALSE(answered(numbered(c::jpeg_encode(4000, 3000, 4000, y, 0, out, 90, 5), 1), &r));
    EXPECT_FALSE(answered(numbered(c::jpeg_encode(4000, 3000, 4000, y, uv, out, 90, 7), 2), &r));
    EXPECT_EQ(1u, log_count("invalid jpeg buffer info"));
    EXPECT_EQ(1u, log_count("unsurported format!!"));
    EXPECT_TRUE(g_jpeg.empty());
    // Memory outside the windows is the encoder's to refuse (the board's
    // encoder here): no answer.
    hw->jpg_dev->ops = saved_jpg;
    EXPECT_FALSE(answered(numbered(c::jpeg_encode(4000, 3000, 4000, 0x04000000u, uv, out, 90, 5), 3), &r));
    // The command gives no size for its output buffer: one whose head area
    // runs 16 bytes into the firmware's translation tables is refused.
    constexpr uint32_t TABLES = 0x34a78000u;
    ASSERT_NE(nullptr, sim_mem_add(TABLES - (16u << 20), 16u << 20, "ap-below-tables"));
    EXPECT_FALSE(answered(numbered(c::jpeg_encode(4000, 3000, 4000, y, uv, TABLES - 640 + 16, 90, 5), 4), &r));
    // An odd height has a last chroma line of its own: one whose last half
    // line lies in the tables is refused too.
    EXPECT_FALSE(
        answered(numbered(c::jpeg_encode(640, 479, 640, y, TABLES - 640 * 239 - 320, out, 90, 5), 5), &r));
    EXPECT_EQ(3u, log_count("'DEV->jpg_dev->ops->encode(DEV->jpg_dev, p_jpg_cfg)' failed")) << fw_log();
    EXPECT_EQ(1u, log_count("invalid jpeg buffer info"));
    hw->jpg_dev->ops = &jpg_ops;

    ASSERT_TRUE(send(numbered(c::jpeg_encode(4000, 3000, 4000, y, uv, out, 95, 5), 0x44)));
    ASSERT_TRUE(run_until([] { return !g_jpeg.empty(); }, 50));
    ASSERT_EQ(1u, g_jpeg.size());
    EXPECT_EQ(96u, g_jpeg[0].quality);
    EXPECT_EQ(uint32_t(JPGENC_FMT_420), g_jpeg[0].format);
    EXPECT_EQ(uv, g_jpeg[0].buffer_uv);
    // The application processor reuses its buffer meanwhile; the answer
    // comes from the job's own copy.
    ASSERT_TRUE(send(numbered(c::unmap_buffer(0), 0x45)));
    run_ms(2);
    ASSERT_TRUE(in_task([] { g_jpeg[0].callback(5000, 0, g_jpeg[0].cb_arg); }));
    ASSERT_TRUE(receive(0x1006, 0x44, &r));
    EXPECT_EQ(out, r.msg.u32(0x10));
    EXPECT_EQ(5000u, r.msg.u32(0x14));
    EXPECT_EQ(0u, r.msg.u32(0x18));
    EXPECT_EQ(1u, log_count("encode jpeg 0x22800000--0x22801387"));
}

// ---- end of frame: what goes back to whom ----------------------------------------------------------

namespace {

// Answers the JPEG job and, while its answer is on its way (the JPEG thread
// may wait for a transmit buffer), lets the main looper take the next
// request, which lands in the slot the job has just freed.
std::function<void()> g_on_jpeg_answer;
void reusing_on_buffer_done(isp_msg_t *req, int32_t status, uint32_t raw_invalid)
{
    on_buffer_done(req, status, raw_invalid);
    if (g_on_jpeg_answer && req->u.req_request.frame_num == 1) {
        std::function<void()> h = g_on_jpeg_answer;
        g_on_jpeg_answer = nullptr;
        h();
    }
}
const dataflow_callback_t REUSING_CB = {.on_buffer_done = reusing_on_buffer_done, .on_flush_done = on_flush_done};

// The same, with the main looper scheduled in before the answer is read:
// the request lands in the freed slot first.
void preempted_on_buffer_done(isp_msg_t *req, int32_t status, uint32_t raw_invalid)
{
    if (g_on_jpeg_answer) {
        std::function<void()> h = g_on_jpeg_answer;
        g_on_jpeg_answer = nullptr;
        h();
    }
    on_buffer_done(req, status, raw_invalid);
}
const dataflow_callback_t PREEMPTED_CB = {.on_buffer_done = preempted_on_buffer_done,
                                          .on_flush_done = on_flush_done};

// The next message to the manager after the DMA router configuration of a
// started frame fails (the manager refuses it without taking anything).
bool g_fail_msg_after_cvdr = false;
int cvdr_config_then_fail_msg(cvdr_dev_t *d, cvdr_cfg_t *cfg)
{
    if (g_fail_msg_after_cvdr) {
        g_fail_msg_after_cvdr = false;
        algo_rec_fail("process_msg", -1);
    }
    return cvdr_config(d, cfg);
}

bool on_free_list(const mem_pool_t *pool, const mem_block_t *blk)
{
    for (const list_node *p = pool->free_list.next; p != &pool->free_list; p = p->next) {
        if (p == &blk->node)
            return true;
    }
    return false;
}

uint32_t free_blocks(const mem_pool_t *pool)
{
    uint32_t n = 0;
    for (const list_node *p = pool->free_list.next; p != &pool->free_list; p = p->next)
        n++;
    return n;
}

int cvdr_dbg_fails(cvdr_dev_t *, uint32_t, uint32_t) { return -5; }

}  // namespace

// The JPEG job's answer gives back only what the job held: a request that
// took the freed slot meanwhile keeps its face-detection node.
TEST_F(DataflowRequest, JpegAnswerLeavesTheFreedSlotToItsNextRequest)
{
    g_flag[DF_FLAG_FD] = 1;
    ASSERT_EQ(0, request(jpeg_request(1)));   // slot 0
    ASSERT_EQ(1u, g_jpeg.size());
    for (uint32_t f = 2; f <= 6; f++)   // slots 1 to 5
        ASSERT_EQ(0, request(preview(f)));
    for (int i = 0; i < 12 && g_answers.size() < 5; i++)
        frame();
    ASSERT_EQ(5u, g_answers.size());
    ASSERT_EQ(uint32_t(DF_UNIT_IDLE), df_fe_state(0));
    void *fd_at_reuse = nullptr;
    g_on_jpeg_answer = [&] {
        isp_msg_t m = preview(7);
        EXPECT_EQ(0, dataflow_on_request(&m));   // the front end is idle: prepared at once
        fd_at_reuse = g_cfg_blob[0][0].p_fd_cfg;
    };
    g_df->p_cb = &REUSING_CB;
    const jpgenc_config_t c = g_jpeg[0];
    ASSERT_TRUE(in_task([&] { c.callback(1000, 0, c.cb_arg); }));
    g_df->p_cb = &RECORDING_CB;
    EXPECT_EQ(nullptr, g_on_jpeg_answer);
    const dataflow_blob_t &slot0 = g_cfg_blob[0][0];
    ASSERT_EQ(7u, slot0.frame_num);   // the new request took the freed slot
    ASSERT_NE(nullptr, fd_at_reuse);
    EXPECT_EQ(fd_at_reuse, slot0.p_fd_cfg);
    frame();
    ASSERT_EQ(7u, g_answers.size());
    EXPECT_EQ(0u, in_flight());
    g_flag[DF_FLAG_FD] = 0;
}

// The JPEG answer is built from its own request, even where the next request
// takes the freed slot before the answer reads it.
TEST_F(DataflowRequest, JpegAnswerCarriesItsOwnRequestWhenItsSlotIsTakenFirst)
{
    isp_msg_t j = jpeg_request(1);
    j.message_id = 0x4a1;
    ASSERT_EQ(0, request(j));   // slot 0
    ASSERT_EQ(1u, g_jpeg.size());
    for (uint32_t f = 2; f <= 6; f++)   // slots 1 to 5
        ASSERT_EQ(0, request(preview(f)));
    for (int i = 0; i < 12 && g_answers.size() < 5; i++)
        frame();
    ASSERT_EQ(5u, g_answers.size());
    g_on_jpeg_answer = [&] {
        isp_msg_t m = preview(7);
        m.message_id = 0x107;
        EXPECT_EQ(0, dataflow_on_request(&m));
    };
    g_df->p_cb = &PREEMPTED_CB;
    const jpgenc_config_t c = g_jpeg[0];
    ASSERT_TRUE(in_task([&] { c.callback(1000, 0, c.cb_arg); }));
    g_df->p_cb = &RECORDING_CB;
    ASSERT_EQ(nullptr, g_on_jpeg_answer);
    ASSERT_EQ(7u, g_cfg_blob[0][0].frame_num);   // the new request took the freed slot
    ASSERT_EQ(6u, g_answers.size());
    EXPECT_EQ(1u, g_answers[5].frame);
    EXPECT_EQ(0x4a1u, g_answers[5].msg_id);
    frame();
    ASSERT_EQ(7u, g_answers.size());
    EXPECT_EQ(7u, g_answers[6].frame);
}

// A statistics block goes to the manager with a message that went out:
// when the manager refuses the frame's statistics message the block stays
// the blob's and goes back to its pool with the answer.
TEST_F(DataflowRequest, StatisticsBlockOfARefusedMessageGoesBackWithItsBlob)
{
    cvdr_ops.do_config = cvdr_config_then_fail_msg;
    df_priv_t *p = priv();
    ASSERT_EQ(0, request(preview(1)));
    ASSERT_EQ(0, request(preview(2)));
    dataflow_blob_t *b1 = first(&p->fe_work_list[0]);
    ASSERT_NE(nullptr, b1);
    ASSERT_EQ(1u, b1->frame_num);
    feed(b1->segment[0].sof_mask);   // frame 2 prepared behind it
    ASSERT_EQ(uint32_t(DF_UNIT_SOF_DONE), df_fe_state(0));
    mem_block_t *blk = b1->p_stat_block[0];
    ASSERT_NE(nullptr, blk);
    ASSERT_NE(0u, b1->segment[0].eof_mask & 0x10000u);
    algo_rec_clear();
    // Frame 2's DMA router is configured at frame 1's end, right before
    // frame 1's statistics message.
    g_fail_msg_after_cvdr = true;
    feed(b1->segment[0].eof_mask);
    EXPECT_FALSE(g_fail_msg_after_cvdr);
    bool refused = false;
    for (uint32_t i = 0; i < algo_rec_call_count(); i++) {
        const algo_rec_call *c = algo_rec_call_get(i);
        // A refused call leaves its message unrecorded.
        refused = refused || (strcmp(c->op, "process_msg") == 0 && c->args[0] == 1 && c->msg.type == 0);
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(((b1->stat_held & 1u) != 0 && b1->p_stat_block[0] == blk) || on_free_list(df_mp()->stat3a, blk))
        << "statistics block neither the blob's nor back in its pool";
    cvdr_ops.do_config = cvdr_config;
    for (int i = 0; i < 4 && g_answers.size() < 2; i++)
        frame();
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_TRUE(on_free_list(df_mp()->stat3a, blk));
    EXPECT_EQ(blocks_after_setup, dataflow_mp_blocks_out());
}

// The same for the depth chip's metadata block of a DF_D1 frame: refused,
// it goes back with the blob's answer.
TEST_F(DataflowRequest, DepthMetadataBlockOfARefusedMessageGoesBackWithItsBlob)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, dataflow_deinit());
        set_up_preview_use_case(DF_D1, 0);
        ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_0, DMA_DATA_TYPE_METADATA, 0));
    }));
    priv()->stream_cfg[0][BO_DEP_D2] = {0, 480, 360, 480, 0};
    mem_pool_t *pool = df_mp()->depthisp_meta;
    const uint32_t free_before = free_blocks(pool);
    isp_msg_t m = preview(1);
    m.u.req_request.buffers[BO_DEP_D2] = PREVIEW_BUF + (4u << 20);
    ASSERT_EQ(0, request(m));
    dataflow_blob_t *b = first(&priv()->fe_work_list[0]);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, b->p_depthisp_meta_block);
    const int meta_ev = find_irq_event_by_datatype(DMA_DATA_TYPE_METADATA);
    ASSERT_GT(meta_ev, 0);
    ASSERT_NE(0u, b->segment[0].eof_mask & uint32_t(meta_ev));
    feed(b->segment[0].sof_mask);
    // Not waiting for its statistics, the frame sends the manager only the
    // metadata message at its end; the manager refuses it.
    b->segment[0].eof_mask &= ~0x10000u;
    algo_rec_clear();
    algo_rec_fail("process_msg", -1);
    feed(b->segment[0].eof_mask);
    ASSERT_GE(algo_rec_call_count(), 1u);
    ASSERT_STREQ("process_msg", algo_rec_call_get(0)->op);
    for (int i = 0; i < 4 && g_answers.empty(); i++)
        frame();
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(free_before, free_blocks(pool));
    ASSERT_TRUE(in_task([] { dma_channel_release(0); }));
}

// "eof->go running time" times the go of the frame started at the front
// end's end of frame: a frame started without a go (no sensor-fed stream)
// logs none, one taken straight from the ready list logs its go too.
TEST_F(DataflowRequest, GoTimeIsLoggedForEveryFrameStartedAtTheEndOfFrameWithAGo)
{
    struct Case {
        const char *what;
        bool raw_only;        // the next request feeds no stream from the sensor
        bool after_the_sof;   // queued after the frame's start of frame
        uint32_t logged;
    } cases[] = {
        {"prepared at the start of frame, with a go", false, false, 1},
        {"prepared at the start of frame, raw dump only", true, false, 0},
        {"taken from the ready list, with a go", false, true, 1},
    };
    ASSERT_TRUE(in_task([] { rproc_get_share_para()->perf_power = 1; }));
    uint32_t frame_num = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        df_priv_t *p = priv();
        ASSERT_EQ(0, request(preview(frame_num++)));
        isp_msg_t next = preview(frame_num++);
        if (c.raw_only) {
            next.u.req_request.buffers[BO_YUV_PRE] = 0;
            next.u.req_request.buffers[BO_RAW_SEN] = PREVIEW_BUF + (32u << 20);
        }
        dataflow_blob_t *b1 = first(&p->fe_work_list[0]);
        ASSERT_NE(nullptr, b1);
        if (!c.after_the_sof) {
            ASSERT_EQ(0, request(next));
        }
        feed(b1->segment[0].sof_mask);
        if (c.after_the_sof) {
            ASSERT_EQ(uint32_t(DF_UNIT_ACTIVE), df_fe_state(0));
            ASSERT_EQ(0, request(next));
        } else {
            ASSERT_EQ(uint32_t(DF_UNIT_SOF_DONE), df_fe_state(0));
        }
        g_seq.clear();
        clear_fw_log();
        feed(b1->segment[0].eof_mask);
        EXPECT_EQ(uint32_t(DF_UNIT_ACTIVE), df_fe_state(0));
        const bool go = std::any_of(g_seq.begin(), g_seq.end(), [](const std::string &s) { return s.rfind("go ", 0) == 0; });
        EXPECT_EQ(c.logged != 0, go);
        EXPECT_EQ(c.logged, log_count("eof->go running time"));
        // A raw dump alone waits for no event of its own here: the use case
        // starts again for the next case.
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(0, dataflow_deinit());
            set_up_use_case();
        }));
        ASSERT_EQ(0u, in_flight());
    }
    ASSERT_TRUE(in_task([] { rproc_get_share_para()->perf_power = 0; }));
}

// The DMA router's peak counters are restarted at every front-end end of
// frame; a restart the router refuses is logged, and the frame goes on.
TEST_F(DataflowRequest, RefusedPeakCounterRestartAtTheFrontEndsEndOfFrameIsLogged)
{
    ASSERT_EQ(0, request(preview(1)));
    cvdr_ops.set_debug_enable = cvdr_dbg_fails;
    clear_fw_log();
    frame();
    cvdr_ops.set_debug_enable = cvdr_dbg;
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].status);
    EXPECT_EQ(1u, log_count("'DEV->cvdr_dev->ops->set_debug_enable(DEV->cvdr_dev, 0, 0)' failed")) << fw_log();
    EXPECT_EQ(1u, log_count("'DEV->cvdr_dev->ops->set_debug_enable(DEV->cvdr_dev, 1, 1)' failed")) << fw_log();
}
