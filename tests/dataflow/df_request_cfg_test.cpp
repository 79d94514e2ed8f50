// A request's configuration on a booted firmware: the static geometry of its
// table, its algorithm environments and messages, its DMA ports and the
// ISP-core reset, with the camera's state set up by hand.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataflow/df_algo_cfg.h"
#include "dataflow/df_default.h"
#include "dataflow/df_default_tab.h"
#include "dataflow/df_dma.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_request.h"
#include "dataflow/df_request_dump.h"
#include "dataflow/df_static.h"
#include "drivers/cvdr_port_cfg.h"
#include "drivers/fbcraw.h"
#include "drivers/fbcyuv.h"
#include "drivers/fbdraw.h"
#include "drivers/fbdyuv.h"
#include "drivers/fd.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/isr_events.h"
#include "platform/log_level.h"
#include "platform/plat_support.h"
#include "rtos/arch/hw_io.h"
#include "sim/isp/isp_regs.h"
#include "support/algo_recorder.h"
#include "support/golden.h"

namespace {

struct Entry {
    const char *name;
    size_t off;
};

// Every word of the table that differs from the pattern it was filled with,
// as "<entry>+<word>: <value>".
std::vector<std::string> changed_words(const cfg_tab_t &t)
{
    const std::vector<Entry> entries = {
        {"reserved_0", offsetof(cfg_tab_t, reserved_0)},
        {"scaler_cfg[0]", offsetof(cfg_tab_t, scaler_cfg[0])},
        {"scaler_cfg[1]", offsetof(cfg_tab_t, scaler_cfg[1])},
        {"scaler_cfg[2]", offsetof(cfg_tab_t, scaler_cfg[2])},
        {"scaler_cfg[3]", offsetof(cfg_tab_t, scaler_cfg[3])},
        {"scaler_cfg[4]", offsetof(cfg_tab_t, scaler_cfg[4])},
        {"prescaler", offsetof(cfg_tab_t, reserved_1)},
        {"cvdr_cfg", offsetof(cfg_tab_t, cvdr_cfg)},
        {"fe_cfg[0].bas_cfg", offsetof(cfg_tab_t, fe_cfg[0].bas_cfg)},
        {"fe_cfg[0].stat3a_cfg", offsetof(cfg_tab_t, fe_cfg[0].stat3a_cfg)},
        {"fe_cfg[0].fe_top_cfg", offsetof(cfg_tab_t, fe_cfg[0].fe_top_cfg)},
        {"fe_cfg[1]", offsetof(cfg_tab_t, fe_cfg[1])},
        {"fe_cfg[1].bas_cfg", offsetof(cfg_tab_t, fe_cfg[1].bas_cfg)},
        {"fe_cfg[1].stat3a_cfg", offsetof(cfg_tab_t, fe_cfg[1].stat3a_cfg)},
        {"fe_cfg[1].fe_top_cfg", offsetof(cfg_tab_t, fe_cfg[1].fe_top_cfg)},
        {"be_cfg[0]", offsetof(cfg_tab_t, be_cfg[0])},
        {"be_cfg[0].tnr_cfg", offsetof(cfg_tab_t, be_cfg[0].tnr_cfg)},
        {"be_cfg[0].yuvnf_cfg", offsetof(cfg_tab_t, be_cfg[0].yuvnf_cfg)},
        {"be_cfg[0].sharpen_cfg", offsetof(cfg_tab_t, be_cfg[0].sharpen_cfg)},
        {"be_cfg[0].be_top_cfg", offsetof(cfg_tab_t, be_cfg[0].be_top_cfg)},
        {"be_cfg[1]", offsetof(cfg_tab_t, be_cfg[1])},
        {"be_cfg[1].tnr_cfg", offsetof(cfg_tab_t, be_cfg[1].tnr_cfg)},
        {"be_cfg[1].yuvnf_cfg", offsetof(cfg_tab_t, be_cfg[1].yuvnf_cfg)},
        {"be_cfg[1].sharpen_cfg", offsetof(cfg_tab_t, be_cfg[1].sharpen_cfg)},
        {"be_cfg[1].be_top_cfg", offsetof(cfg_tab_t, be_cfg[1].be_top_cfg)},
        {"fbcraw_cfg[0]", offsetof(cfg_tab_t, fbcraw_cfg[0])},
        {"fbcraw_cfg[1]", offsetof(cfg_tab_t, fbcraw_cfg[1])},
        {"fbdraw_cfg[0]", offsetof(cfg_tab_t, fbdraw_cfg[0])},
        {"fbdraw_cfg[1]", offsetof(cfg_tab_t, fbdraw_cfg[1])},
        {"fbcyuv_cfg", offsetof(cfg_tab_t, fbcyuv_cfg)},
        {"fbdyuv_cfg", offsetof(cfg_tab_t, fbdyuv_cfg)},
        {"reserved_2", offsetof(cfg_tab_t, reserved_2)},
        {"fd_record", offsetof(cfg_tab_t, fd_record)},
    };
    std::vector<std::string> out;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&t);
    for (size_t off = 0; off < sizeof(t); off += 4) {
        uint32_t w;
        std::memcpy(&w, p + off, 4);
        if (w == 0xa5a5a5a5u)
            continue;
        const Entry *e = &entries[0];
        for (const Entry &c : entries)
            if (c.off <= off)
                e = &c;
        char b[96];
        snprintf(b, sizeof(b), "%s+%zu: 0x%08x", e->name, (off - e->off) / 4, w);
        out.push_back(b);
    }
    return out;
}

// A camera set up by hand: type, pipes, sensor, streams and its size record.
class DfRequestCfg : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        if (HasFatalFailure())
            return;
        saved_flags.assign(g_flag, g_flag + DF_FLAG_NUM);
        tab.reset(new cfg_tab_t);
        // Managers as an acquisition makes them, from the region the map
        // command lends: camera 2 shares camera 0's.
        ASSERT_TRUE(map_region());
        ASSERT_TRUE(in_task([] {
            dataflow_algo_t *a = df_algo();
            ASSERT_EQ(0, algo_mgr_init(&a->algo_mgr_hd[0], fake_sensor(0), 0));
            a->algo_mgr_hd[2] = a->algo_mgr_hd[0];
        }));
        algo_rec_clear();
    }
    void TearDown() override
    {
        std::copy(saved_flags.begin(), saved_flags.end(), g_flag);
        DataflowBoot::TearDown();
    }

    // type on a 4000 x 3000 sensor (or w x h) owned by camera 0 on pipe 0
    // (and camera 2 on pipe 1 for the dual types); streams 1920 x 1080
    // preview and video, full-size capture and ZSL, formats 5 and raw 0.
    void camera(uint32_t type, uint32_t w = 4000, uint32_t h = 3000)
    {
        df_priv_t *pv = priv();
        pv->type = type;
        const bool two = df_stripe[type] == 2;
        pv->pipe_owner[0] = 0;
        pv->pipe_owner[1] = type == DF_D1 ? 2u : (two ? 0u : DF_NO_CAMERA);
        for (uint32_t cam : {0u, 2u}) {
            df_sensor_info_t &si = pv->sensor_info[cam];
            si.width = w;
            si.height = h;
            si.pix_bits = 0;
            si.bayer = 1;
            stream_cfg_t *sc = pv->stream_cfg[cam];
            std::memset(sc, 0, sizeof(stream_cfg_t) * BUF_USAGE_MAX);
            sc[BO_YUV_PRE] = {0, 1920, 1080, 1920, 5};
            sc[BO_YUV_VID] = {0, 1920, 1080, 1920, 5};
            sc[BO_YUV_CAP] = {0, w, h, w, 5};
            sc[BO_RAW_ZSL] = {0, w, h, 2 * w, 0};
            sc[BI_RAW_YUV] = {0, w, h, 2 * w, 0};
            sc[BO_RAW_SEN] = {0, w, h, 2 * w, 0};
            sc[BO_DEP_D2] = {0, 640, 480, 640, 0};
            df_size_t &s = pv->size_info[cam];
            std::memset(&s, 0, sizeof(s));
            s.crop_region = {0, 0, w, h};
            s.preview_yuv = {1920, 1080};
            s.video_yuv = {1920, 1080};
            s.capture_yuv = {w, h};
            df_size_input_t in{};
            in.sensor_width = w;
            in.sensor_height = h;
            in.stripe = two ? 2 : 1;
            in.owns_pipe1 = type == DF_D1 && cam == 2;
            ASSERT_EQ(0, df_size_compute(&s, &in));
        }
    }

    // The face-detection job a request fills into the node it takes (NULL
    // when it took none).
    cfg_tab_fd_t *fd_job(const isp_msg_t &m)
    {
        dataflow_blob_t *b = blob_for(m, true);
        int ret = -99;
        EXPECT_TRUE(in_task([&] { ret = dataflow_static_config_fd(priv(), &b->req.u.req_request, b); }));
        EXPECT_EQ(0, ret);
        return static_cast<cfg_tab_fd_t *>(b->p_fd_cfg);
    }

    // A blob over the fixture's table, filled with a pattern when asked (so
    // the goldens show every word written), else reset as at build.
    dataflow_blob_t *blob_for(const isp_msg_t &m, bool pattern, uint32_t right = 0)
    {
        std::memset(&blob, 0, sizeof(blob));
        std::memset(tab.get(), pattern ? 0xa5 : 0, sizeof(cfg_tab_t));
        if (!pattern)
            clear_config_table_dataflow(tab.get());
        blob.p_cfg_tab = tab.get();
        blob.req = m;
        blob.right_half = right;
        blob.frame_num = m.u.req_request.frame_num;
        return &blob;
    }

    // type's use case with its history buffers, TNR on and uncompressed, no
    // TNR size seen yet.
    void tnr_use_case(uint32_t type)
    {
        ASSERT_EQ(0, map_and_create_pools());
        camera(type);
        ASSERT_TRUE(in_task([] { ASSERT_EQ(0, dataflow_get_tnr_intern_buf()); }));
        g_flag[DF_FLAG_TNR] = 1;
        g_flag[5] = 0;
        priv()->tnr_prev_size = {0, 0};
    }
    // One preview of the camera: its history ports, then the TNR decision.
    int tnr_preview(uint32_t cam, uint32_t seq, df_dim_t size)
    {
        isp_msg_t m = request_msg(cam, {BO_YUV_PRE});
        dataflow_blob_t *b = blob_for(m, false);
        b->seq_num = seq;
        b->prev_be_work_size = size;
        int ret = -99;
        EXPECT_TRUE(in_task([&] {
            ret = dataflow_config_cvdr_vp_for_tnr(b);
            if (ret == 0)
                ret = dataflow_set_tnr_port(b, b->p_cfg_tab);
        }));
        return ret;
    }

    std::vector<uint32_t> saved_flags;
    std::unique_ptr<cfg_tab_t> tab;
    dataflow_blob_t blob{};
};

// ---- static configuration --------------------------------------------------------------------------------
TEST_F(DfRequestCfg, StaticTablesMatchTheirGoldens)
{
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
        uint32_t right;
        const char *golden;
    } cases[] = {
        {DF_S1, {BO_YUV_PRE, BO_YUV_VID}, 0, "static_s1_preview.txt"},
        {DF_S1, {BO_RAW_ZSL}, 0, "static_s1_zsl.txt"},
        {DF_S1, {BO_YUV_CAP}, 0, "static_s1_capture_only.txt"},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 0, "static_m1_left.txt"},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 1, "static_m1_right.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        camera(c.type, c.type == DF_M1 ? 4608 : 4000, c.type == DF_M1 ? 3456 : 3000);
        isp_msg_t m = request_msg(0, {}, 7);
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x30000000u + u * 0x100000u;
        dataflow_blob_t *b = blob_for(m, true, c.right);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_static_config_all(g_df, &b->req.u.req_request, b); }));
        EXPECT_EQ(0, ret);
        EXPECT_TRUE(matches_golden_file(std::string("dataflow/golden/") + c.golden, changed_words(*tab)));
    }
}

// The words after the compression entries: the reset clears the first two
// reserved words, and the face-detection settings land on words 9 to 12 and
// 15 of the face-detection record (counted from 1), nowhere else.
TEST_F(DfRequestCfg, ReservedTailResetAndFaceDetectionWords)
{
    camera(DF_S1);
    isp_msg_t m = request_msg(0, {BO_YUV_PRE});
    dataflow_blob_t *b = blob_for(m, true);
    auto tail = [&] {
        std::vector<std::string> out;
        for (const std::string &w : changed_words(*tab))
            if (w.rfind("reserved_2", 0) == 0 || w.rfind("fd_record", 0) == 0)
                out.push_back(w);
        return out;
    };
    clear_config_table_dataflow(tab.get());
    EXPECT_EQ((std::vector<std::string>{"reserved_2+0: 0x00000000", "reserved_2+1: 0x00000000"}), tail());

    b = blob_for(m, true);
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_static_config_fd(priv(), &b->req.u.req_request, b); }));
    ASSERT_EQ(0, ret);
    ASSERT_NE(nullptr, b->p_fd_cfg);
    EXPECT_EQ((std::vector<std::string>{"fd_record+8: 0x00000008", "fd_record+9: 0x00000003", "fd_record+10: 0x00000000",
                                        "fd_record+11: 0x00000000", "fd_record+14: 0x00000007"}),
              tail());
    fd_dev_t *fd = get_hardware_modules()->fd_dev;
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, fd->ops->put_cfg_tab(fd, static_cast<cfg_tab_fd_t *>(b->p_fd_cfg))); }));
}

// The face-detection job the request takes from the engine's pool: size
// 640 x 480, the request's camera, control {10, 42, 52, 26}, and the last
// two area values 0 whatever the node held before (every free node is
// marked first).
TEST_F(DfRequestCfg, FaceDetectionJobWordsOverwriteTheNodesOldValues)
{
    camera(DF_S1);
    fd_dev_t *fd = get_hardware_modules()->fd_dev;
    ASSERT_TRUE(in_task([&] {
        std::vector<cfg_tab_fd_t *> nodes;
        for (cfg_tab_fd_t *n; (n = fd->ops->get_cfg_tab(fd)) != nullptr;)
            nodes.push_back(n);
        ASSERT_FALSE(nodes.empty());
        for (cfg_tab_fd_t *n : nodes) {
            uint32_t *w = reinterpret_cast<uint32_t *>(n);
            std::fill(w + 1, w + sizeof(*n) / 4, 0xA5A5A5A5u);
            EXPECT_EQ(0, fd->ops->put_cfg_tab(fd, n));
        }
    }));
    cfg_tab_fd_t *job = fd_job(request_msg(0, {BO_YUV_PRE}));
    ASSERT_NE(nullptr, job);
    const uint32_t *w = reinterpret_cast<const uint32_t *>(job);
    EXPECT_EQ((std::vector<uint32_t>{640, 480, 0, 10, 42, 52, 26}), std::vector<uint32_t>(w + 1, w + 8));
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), std::vector<uint32_t>(w + 12, w + 14));
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, fd->ops->put_cfg_tab(fd, job)); }));
}

// The engine runs the job the request filled when it is submitted: the
// control fields and the 640 x 480 resolution reach its registers, and the
// result comes back with the request's camera as the job's word.
TEST_F(DfRequestCfg, FaceDetectionEngineRunsTheJobTheRequestFilled)
{
    static std::vector<uint32_t> users;
    users.clear();
    camera(DF_S1);
    fd_dev_t *fd = get_hardware_modules()->fd_dev;
    ASSERT_TRUE(in_task([&] {
        EXPECT_EQ(0, fd->ops->set_callback(fd, [](uint32_t, void *, uint32_t user) { users.push_back(user); }));
    }));
    cfg_tab_fd_t *job = fd_job(request_msg(2, {BO_YUV_PRE}));
    ASSERT_NE(nullptr, job);
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, fd->ops->prepare_config(fd, job)); }));
    ASSERT_TRUE(run_until([] { return users.size() == 1; }, 100));
    EXPECT_EQ(2u, users[0]);
    EXPECT_EQ(10u << 6 | 42u << 13 | 52u << 19 | 26u << 26, sim_isp_reg_peek(0xE842A000u) & 0xFFFFFFC0u);
    EXPECT_EQ(1u << 2, sim_isp_reg_peek(0xE8420090u) & 0xCu);
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(0, fd->ops->set_callback(fd, msg_mgr_fd_finish)); }));
}

TEST_F(DfRequestCfg, CaptureOnlyS1LeavesFrontEndBackEndAndItsScalerAlone)
{
    camera(DF_S1);
    isp_msg_t m = request_msg(0, {BO_YUV_CAP});
    dataflow_blob_t *b = blob_for(m, false);
    cfg_tab_t before = *tab;
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_static_config_all(g_df, &m.u.req_request, b); }));
    ASSERT_EQ(0, ret);
    EXPECT_EQ(0, std::memcmp(&before.fe_cfg, &tab->fe_cfg, sizeof(tab->fe_cfg)));
    EXPECT_EQ(0, std::memcmp(&before.be_cfg, &tab->be_cfg, sizeof(tab->be_cfg)));
    EXPECT_EQ(0, std::memcmp(&before.scaler_cfg[SCALER_1_2], &tab->scaler_cfg[SCALER_1_2], sizeof(scaler_cfg_t)));
    for (uint32_t i : {SCALER_2_1, SCALER_2_2, SCALER_1_1}) {
        EXPECT_EQ(1u, tab->scaler_cfg[i].to_use) << i;
        EXPECT_EQ(1u, tab->scaler_cfg[i].hbypass) << i;
        EXPECT_EQ(1u, tab->scaler_cfg[i].vbypass) << i;
    }
}

// The request's static configuration fails at its first step: an unknown
// type is the front-end step's failure, as is a camera without a pipe.
TEST_F(DfRequestCfg, StaticConfigurationFailsAtItsFirstStep)
{
    struct Case {
        const char *what;
        uint32_t type;
        uint32_t owner;
        const char *log;
    } cases[] = {
        {"type above DF_T3", DF_MAX, 0, "dataflow type not exist"},
        {"camera without a pipe", DF_S1, DF_NO_CAMERA, "'cam_id_to_pipeline(req->cam_id, p_df_priv, &pipe_id)' failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        camera(DF_S1);
        isp_msg_t m = request_msg(0, {BO_YUV_PRE});
        dataflow_blob_t *b = blob_for(m, false);
        priv()->type = c.type;
        priv()->pipe_owner[0] = c.owner;
        clear_fw_log();
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_static_config_all(g_df, &m.u.req_request, b); }));
        priv()->type = DF_S1;
        priv()->pipe_owner[0] = 0;
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(1u, log_count(c.log)) << fw_log();
        EXPECT_EQ(1u, log_count("'static_config_fe_all(p_df_priv, p_req, p_blob->p_cfg_tab)' failed")) << fw_log();
        EXPECT_EQ(0u, log_count("static_config_be_all"));
    }
}

// Each step refuses a type above DF_T3 on its own, whichever step is run.
TEST_F(DfRequestCfg, EveryStaticStepRefusesATypeAboveT3)
{
    struct Step {
        const char *name;
        int (*fn)(df_priv_t *, const req_request_t *, dataflow_blob_t *);
    } steps[] = {
        {"static_config_be_all", static_config_be_all},
        {"static_config_fbcd_raw_all", static_config_fbcd_raw_all},
        {"static_config_fbcd_yuv_all", static_config_fbcd_yuv_all},
        {"static_config_scaler_all", static_config_scaler_all},
    };
    camera(DF_S1);
    isp_msg_t m = request_msg(0, {BO_YUV_PRE});
    dataflow_blob_t *b = blob_for(m, false);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        priv()->type = DF_MAX;
        clear_fw_log();
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = s.fn(priv(), &m.u.req_request, b); }));
        priv()->type = DF_S1;
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(1u, log_count("dataflow type not exist")) << fw_log();
    }
}

// A request of a camera id past the three cameras (3 is the owner word of a
// free pipe, 4 or more matches no pipe) fails each step at its pipe lookup,
// with the lookup's line.
TEST_F(DfRequestCfg, EveryStaticStepRefusesAnUnknownCameraAtThePipeLookup)
{
    struct Step {
        const char *name;
        int (*fn)(df_priv_t *, const req_request_t *, dataflow_blob_t *);
    } steps[] = {
        {"static_config_fe_all",
         [](df_priv_t *p, const req_request_t *r, dataflow_blob_t *b) { return static_config_fe_all(p, r, b->p_cfg_tab); }},
        {"static_config_be_all", static_config_be_all},
        {"static_config_fbcd_raw_all", static_config_fbcd_raw_all},
        {"static_config_fbcd_yuv_all", static_config_fbcd_yuv_all},
        {"static_config_scaler_all", static_config_scaler_all},
    };
    camera(DF_S1);
    ASSERT_EQ(DF_NO_CAMERA, priv()->pipe_owner[1]);
    for (uint32_t cam : {3u, 4u}) {
        isp_msg_t m = request_msg(0, {BO_YUV_PRE, BO_YUV_CAP});
        m.u.req_request.cam_id = cam;
        dataflow_blob_t *b = blob_for(m, false);
        for (const Step &s : steps) {
            SCOPED_TRACE(std::string(s.name) + " camera " + std::to_string(cam));
            clear_fw_log();
            int ret = -99;
            ASSERT_TRUE(in_task([&] { ret = s.fn(priv(), &m.u.req_request, b); }));
            EXPECT_EQ(-1, ret);
            EXPECT_EQ(1u, log_count("'cam_id_to_pipeline(req->cam_id, p_df_priv, &pipe_id)' failed")) << fw_log();
            EXPECT_EQ(0u, log_count("NULL parameters!")) << fw_log();
        }
    }
}

TEST_F(DfRequestCfg, FrontEndCropAndBasRules)
{
    camera(DF_S1);
    struct Case {
        uint32_t crop_w;     // front-end crop width (0: no crop)
        float bas_w;         // BAS crop width
        uint32_t hinc;
        int32_t mode, coef;  // bas word 0 and word 10
        uint32_t line_buf;   // bas word 1
    } cases[] = {
        {0, 2000.0f, 0x80000, 1, 7, 1},
        {4000, 4000.0f, 0x40000, 0, -2, 0},    // unity, no zoom, one stripe: bypassed
        {4000, 2000.0f, 0x60000, 1, 7, 1},
        {4000, 2000.0f, 0x5ffff, 1, 0, 1},
        {4000, 2112.0f, 0x50000, 1, 0, 1},
        {4000, 2113.0f, 0x50000, 1, 0, 0},
        {4000, 0.0f, 0x50000, 0, -2, 0},       // empty BAS crop: bypassed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hinc);
        df_size_t s = priv()->size_info[0];
        s.fe_crop1_region[0] = {0, 0, c.crop_w, 3000};
        s.fe_bas_crop_region[0] = {0.0f, 0.0f, c.bas_w, 3000.0f};
        s.bas_inc[0] = c.hinc;
        s.bas_inc[1] = c.hinc;
        cfg_tab_fe_t fe;
        std::memset(&fe, 0, sizeof(fe));
        fe.bas_cfg.active_coef = -2;
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = static_config_fe_single(&s, 0, &fe, 1); }));
        ASSERT_EQ(0, ret);
        const fe_top_crop_t &cr = fe.fe_top_cfg.crop;
        if (c.crop_w == 0) {
            EXPECT_EQ(0x1fff, cr.h_start);
            EXPECT_EQ(0x1fff, cr.h_end);
            EXPECT_EQ(0x1fff, cr.v_start);
            EXPECT_EQ(0x1fff, cr.v_end);
        } else {
            EXPECT_EQ(c.crop_w - 1, cr.h_end);
        }
        EXPECT_EQ(c.mode, fe.bas_cfg.mode);
        EXPECT_EQ(c.coef, fe.bas_cfg.active_coef);
        if (c.mode == 1) {
            EXPECT_EQ(c.line_buf, fe.bas_cfg.vfilter_sel);
        }
    }
}

TEST_F(DfRequestCfg, ScalerFormatsAndRawCompression)
{
    camera(DF_S1);
    scaler_cfg_t e{};
    struct F {
        uint32_t format;
        int ret;
        uint32_t code;
    } formats[] = {{4, 0, 0}, {5, 0, 1}, {10, 0, 1}, {6, 0, 3}, {7, -1, 0}};
    for (const F &f : formats) {
        e = {};
        int ret = -99;
        ASSERT_TRUE(in_task([&] {
            ret = static_config_scaler_single(&e, {0, 0, 4000, 3000}, 0.5f, 0.5f, {1920, 1080}, f.format);
        }));
        EXPECT_EQ(f.ret, ret) << f.format;
        EXPECT_EQ(f.code, e.yuv422_420) << f.format;
    }
    // A 7 in the capture stream's format fails the whole request.
    priv()->stream_cfg[0][BO_YUV_CAP].format = 7;
    isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP});
    dataflow_blob_t *b = blob_for(m, false);
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_static_config_all(g_df, &m.u.req_request, b); }));
    EXPECT_EQ(-1, ret);

    // Raw compression asked for but the crop is only 4000 wide: ZSL gets its
    // entry in bypass and the blob's flag stays clear.
    priv()->stream_cfg[0][BO_YUV_CAP].format = 5;
    g_flag[DF_FLAG_FBCDRAW] = 1;
    m = request_msg(0, {BO_RAW_ZSL});
    b = blob_for(m, false);
    ASSERT_TRUE(in_task([&] { ret = static_config_fbcd_raw_all(priv(), &m.u.req_request, b); }));
    EXPECT_EQ(0, ret);
    EXPECT_EQ(1u, tab->fbcraw_cfg[0].to_use);
    EXPECT_EQ(1u, tab->fbcraw_cfg[0].bypass.bypass);
    EXPECT_EQ(priv()->size_info[0].cap_fe_out_size[0].width - 1, tab->fbcraw_cfg[0].config.cfg[3]);
    EXPECT_EQ(0u, b->reserved_build);

    // The YUV pair is written bypassed whatever its third argument says (the
    // raw pair follows it).
    for (uint32_t enable : {0u, 1u, 3u}) {
        fbcyuv_cfg_t c{};
        fbdyuv_cfg_t d{};
        ASSERT_TRUE(in_task([&] {
            EXPECT_EQ(0, static_config_fbcyuv_single(1936, &c, enable));
            EXPECT_EQ(0, static_config_fbdyuv_single(1936, &d, enable, 0x1234));
        }));
        EXPECT_EQ(1u, c.bypass.bypass) << enable;
        EXPECT_EQ(1u, d.bypass.bypass) << enable;
        EXPECT_EQ(1935u, c.config.cfg[0]);
        EXPECT_EQ(0x1234u, d.config.cfg[1]);
    }
}

// ---- algorithm configuration ------------------------------------------------------------------------------
std::vector<std::string> algo_ops()
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < algo_rec_call_count(); i++) {
        const algo_rec_call *c = algo_rec_call_get(i);
        std::string s = c->op;
        if (s == "process_msg")
            s += " " + std::to_string(c->msg.type) + "/" + std::to_string(c->msg.process_type);
        if (s == "prepare")
            s += " " + std::to_string(c->args[1]);
        out.push_back(s);
    }
    return out;
}

TEST_F(DfRequestCfg, AlgorithmEnvironmentsByTypeAndClass)
{
    struct Case {
        uint32_t type;
        uint32_t cam;
        std::vector<uint32_t> usages;
        uint32_t dis_once;
        int ret;
        uint32_t flow;              // 9: untouched
        uint32_t fe_sel, be_sel;    // 99: untouched
        std::vector<std::string> ops;
    } cases[] = {
        {DF_S1, 0, {BI_RAW_YUV, BO_YUV_CAP, BO_YUV_PRE}, 0, 0, 1, 99, 8, {"dis_get_enable", "prepare 1", "update_cfg_tab"}},
        {DF_S1, 0, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 0, 0, 1, 4, {"dis_get_enable"}},
        {DF_S1, 0, {BO_YUV_PRE}, 1, 0, 0, 1, 4, {"dis_get_enable", "prepare 0"}},
        {DF_S1, 0, {BO_RAW_ZSL}, 0, 0, 1, 1, 99, {"dis_get_enable", "process_msg 10/0"}},
        {DF_S1, 0, {BO_JPG_CAP}, 0, 0, 9, 99, 99, {"dis_get_enable"}},
        {DF_D1, 2, {BO_YUV_PRE}, 0, 0, 0, 2, 8, {"dis_get_enable"}},
        {DF_D1, 2, {BO_RAW_ZSL}, 0, 0, 0, 2, 8, {"dis_get_enable"}},
        {DF_M1, 0, {BO_RAW_ZSL}, 0, 0, 1, 3, 99, {"dis_get_enable", "process_msg 10/0"}},
        {DF_M1, 0, {BI_RAW_YUV, BO_YUV_CAP}, 0, 0, 1, 99, 12, {"dis_get_enable", "prepare 1", "update_cfg_tab"}},
        {DF_T2, 0, {BO_YUV_PRE}, 0, 0, 1, 99, 15, {"dis_get_enable", "prepare 1"}},
        {DF_T2, 0, {BO_RAW_ZSL}, 0, 0, 1, 99, 15, {"dis_get_enable", "prepare 1", "process_msg 10/2"}},
        {DF_S3, 0, {BO_YUV_CAP}, 0, 0, 9, 99, 99, {"dis_get_enable"}},
        {DF_MAX, 0, {BO_YUV_PRE}, 0, -1, 9, 99, 99, {"dis_get_enable"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " cam " + std::to_string(c.cam) + " " + std::to_string(c.usages[0]));
        camera(c.type == DF_MAX ? DF_S1 : c.type);
        priv()->type = c.type;
        isp_msg_t m = request_msg(c.cam, {}, 11);
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x30000000u + u * 0x100000u;
        dataflow_blob_t *b = blob_for(m, false);
        b->flow = 9;
        b->fe_env.pipe_selection = 99;
        b->be_env.pipe_selection = 99;
        b->dis_once = c.dis_once;
        algo_rec_clear();
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_algo(b); }));
        EXPECT_EQ(c.ret, ret);
        EXPECT_EQ(c.flow, b->flow);
        EXPECT_EQ(c.fe_sel, b->fe_env.pipe_selection);
        EXPECT_EQ(c.be_sel, b->be_env.pipe_selection);
        EXPECT_EQ(c.ops, algo_ops());
    }
}

// A reprocess hands its input settings to the manager through a metadata
// object made over the buffer; an address outside the application
// processor's windows (here the translation tables) is refused where the
// buffer is touched, and that memory stays as it was.
TEST_F(DfRequestCfg, ReprocessSettingsOutsideTheLentWindowsAreNotTouched)
{
    constexpr uint32_t TABLES = 0x34a78000u;
    struct Case {
        uint32_t settings;
        int ret;
        std::vector<std::string> ops;
    } cases[] = {
        {DF_REGION_BASE, 0, {"dis_get_enable", "prepare 1", "process_msg 9/1", "update_cfg_tab"}},
        {TABLES, -1, {"dis_get_enable", "prepare 1"}},
        {TABLES + 0x1000u, -1, {"dis_get_enable", "prepare 1"}},
    };
    camera(DF_S1);
    const uint8_t *tables = static_cast<const uint8_t *>(hw_phys_to_virt(TABLES));
    ASSERT_NE(nullptr, tables);
    const std::vector<uint8_t> before(tables, tables + METADATA_BUFFER_SIZE + 0x1000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.settings);
        isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP}, 11);
        m.u.req_request.input_setting_buffer = c.settings;
        dataflow_blob_t *b = blob_for(m, false);
        algo_rec_clear();
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_algo(b); }));
        EXPECT_EQ(c.ret, ret);
        EXPECT_EQ(c.ops, algo_ops());
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), tables));
}

// A one-stripe back-end environment puts its width in the slot of the back
// end it selects, whose blocks size themselves from that slot: a reprocess
// on back end 2 for DF_S1, the camera's own for DF_D1, and the previews of
// DF_D1's second camera on back end 2.
TEST_F(DfRequestCfg, OneStripeBackEndWidthSitsInTheSlotOfItsBackEnd)
{
    struct Case {
        uint32_t type, cam;
        bool preview;
        uint32_t be_sel, slot;
    } cases[] = {{DF_S1, 0, false, 8, 1}, {DF_D1, 0, false, 4, 0}, {DF_D1, 2, false, 8, 1},
                 {DF_S1, 0, true, 4, 0},  {DF_D1, 0, true, 4, 0},  {DF_D1, 2, true, 8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " camera " << c.cam
                                        << (c.preview ? " preview" : " reprocess"));
        camera(c.type);
        isp_msg_t m = c.preview ? request_msg(c.cam, {BO_YUV_PRE}) : request_msg(c.cam, {BI_RAW_YUV, BO_YUV_CAP});
        dataflow_blob_t *b = blob_for(m, false);
        b->be_env.be_stripe.width[0] = b->be_env.be_stripe.width[1] = 77;   // left by the slot's last request
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_algo(b); }));
        ASSERT_EQ(0, ret);
        const df_size_t &s = priv()->size_info[c.cam];
        const algo_stripe_t &be = b->be_env.be_stripe;
        const df_dim_t full = c.preview ? s.prev_be_work_size : s.cap_raw_size;
        const uint32_t width = c.preview ? s.prev_be_work_size.width : s.be_work_left_size.width;
        EXPECT_EQ(c.be_sel, b->be_env.pipe_selection);
        EXPECT_EQ(1u, be.stripe_num);
        ASSERT_NE(0u, width);
        EXPECT_EQ(width, be.width[c.slot]);
        EXPECT_EQ(0u, be.width[1 - c.slot]);
        EXPECT_EQ(full.width, be.full_width);
        EXPECT_EQ(full.height, be.full_height);
    }
}

TEST_F(DfRequestCfg, AlgorithmStripesAndStaleOverlaps)
{
    camera(DF_M1, 4608, 3456);
    isp_msg_t m = request_msg(0, {BO_YUV_PRE}, 3);
    dataflow_blob_t *b = blob_for(m, false);
    // The slot's last request was a two-stripe capture.
    for (uint16_t &o : b->be_env.be_stripe.overlap)
        o = 64;
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_config_algo(b); }));
    ASSERT_EQ(0, ret);
    const df_size_t &s = priv()->size_info[0];
    const algo_stripe_t &fe = b->fe_env.fe_stripe;
    EXPECT_EQ(2u, fe.stripe_num);
    EXPECT_EQ((std::vector<uint16_t>{0, 64, 64, 0}), std::vector<uint16_t>(fe.overlap, fe.overlap + 4));
    EXPECT_EQ(s.fe_work_size[0].width, fe.width[0]);
    EXPECT_EQ(s.fe_work_size[1].width, fe.width[1]);
    EXPECT_EQ(4608u, fe.full_width);
    EXPECT_EQ(1920u, b->fe_env.preview_width);
    EXPECT_EQ(s.prev_be_work_size.width, b->fe_env.work_width);
    const algo_stripe_t &be = b->be_env.be_stripe;
    EXPECT_EQ(1u, be.stripe_num);
    EXPECT_EQ((std::vector<uint16_t>{0, 0, 0, 0}), std::vector<uint16_t>(be.overlap, be.overlap + 4));
    EXPECT_EQ(s.prev_be_work_size.width, be.width[0]);

    // A camera that owns no pipe: nothing is written or called.
    priv()->pipe_owner[0] = DF_NO_CAMERA;
    priv()->pipe_owner[1] = DF_NO_CAMERA;
    b = blob_for(m, false);
    b->flow = 9;
    algo_rec_clear();
    ASSERT_TRUE(in_task([&] { ret = dataflow_config_algo(b); }));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(9u, b->flow);
    EXPECT_EQ(0u, algo_rec_call_count());
}

// ---- DMA ports ---------------------------------------------------------------------------------------------
TEST_F(DfRequestCfg, HistoryPortsPingPongAndTnrDecision)
{
    tnr_use_case(DF_S1);
    const uint32_t buf0 = hw_virt_to_phys(priv()->tnr_buf[0]->addr);
    const uint32_t buf1 = hw_virt_to_phys(priv()->tnr_buf[1]->addr);
    struct Case {
        uint32_t seq;
        df_dim_t size;
        uint32_t rd_fs, wr_fs, rd_on;
    } cases[] = {
        {0, {1936, 1092}, buf0, buf1, 0},   // first frames: off
        {1, {1936, 1092}, buf1, buf0, 0},
        {2, {1936, 1092}, buf0, buf1, 1},
        {3, {1280, 720}, buf1, buf0, 0},    // the size changed: off for one frame
        {4, {1280, 720}, buf0, buf1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seq);
        ASSERT_EQ(0, tnr_preview(0, c.seq, c.size));
        const dataflow_blob_t *b = &blob;
        const cvdr_vp_rd_cfg_t &rd = tab->cvdr_cfg.vp_rd_cfg[CVDR_R3_1];
        const cvdr_vp_wr_cfg_t &wr = tab->cvdr_cfg.vp_wr_cfg[CVDR_W7_1];
        EXPECT_EQ(c.rd_fs, rd.fs);
        EXPECT_EQ(c.wr_fs, wr.fs);
        EXPECT_EQ(c.rd_on, rd.to_use);
        EXPECT_EQ(c.rd_on, b->tnr_port);
        EXPECT_EQ(1u, wr.to_use);
        EXPECT_EQ(c.rd_on ? 0u : 1u, tab->fbdyuv_cfg.bypass.bypass);
        EXPECT_EQ(c.size.width - 1, rd.fmt.line_size);
        EXPECT_EQ((2 * c.size.width + 15) / 16 - 1, wr.fmt.line_stride);
        EXPECT_EQ((2 * c.size.width * c.size.height + c.wr_fs) >> 15, wr.fmt.last_page);
        EXPECT_EQ(20u, rd.fmt.allocated_du);
    }
}

// Under DF_D1 only camera 0's back end has the history block; camera 2's
// previews (TNR size 0x0) neither switch the history ports on nor reset the
// size camera 0's decision compares with.
TEST_F(DfRequestCfg, DualPreviewsLeaveTheHistoryToCameraZero)
{
    tnr_use_case(DF_D1);
    const df_dim_t size0 = {1936, 1092};
    struct Step {
        uint32_t cam, seq;
        uint32_t rd_on, wr_on;
    } steps[] = {
        {0, 0, 0, 1}, {2, 0, 0, 0}, {0, 1, 0, 1}, {2, 1, 0, 0},
        {0, 2, 1, 1}, {2, 2, 0, 0}, {0, 3, 1, 1},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << "camera " << st.cam << " seq " << st.seq);
        ASSERT_EQ(0, tnr_preview(st.cam, st.seq, st.cam == 0 ? size0 : df_dim_t{0, 0}));
        EXPECT_EQ(st.rd_on, tab->cvdr_cfg.vp_rd_cfg[CVDR_R3_1].to_use);
        EXPECT_EQ(st.wr_on, tab->cvdr_cfg.vp_wr_cfg[CVDR_W7_1].to_use);
        if (st.cam == 2)
            EXPECT_EQ(0u, tab->cvdr_cfg.vp_wr_cfg[CVDR_W7_1].fs);
    }
}

// The history's end of frame is awaited only on a back end that writes the
// history: camera 2's previews under DF_D1 (no TNR size, no history ports)
// would otherwise wait for an end of frame that never comes.
TEST_F(DfRequestCfg, DualPreviewsAwaitTheHistoryEndOfFrameOnCameraZeroOnly)
{
    tnr_use_case(DF_D1);
    for (uint32_t cam : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "camera " << cam);
        for (uint32_t i = 0; i < DF_PIPE_NUM; i++) {
            list_init(&priv()->be_ready_list[i]);
            list_init(&priv()->be_work_list[i]);
            df_set_be_state(i, DF_UNIT_ACTIVE);   // busy: the request waits in the ready list
        }
        dataflow_blob_t *b = blob_for(request_msg(cam, {BO_YUV_PRE}), false);
        // (Without a hardware mask the blob is not queued: only the masks count here.)
        ASSERT_TRUE(in_task([&] { (void)dataflow_set_interrupt_mask(b); }));
        EXPECT_EQ(cam == 0 ? EV_FBCYUV_EOF : 0u, b->segment[DF_SEG_BE].eof_mask & EV_FBCYUV_EOF);
        for (uint32_t i = 0; i < DF_PIPE_NUM; i++)
            df_set_be_state(i, DF_UNIT_IDLE);
    }
}

// Every port the switches turn on for a request was filled for that
// request (a port left unfilled would run on the address 0 of a table just
// cleared): the request buffers, internal buffers and history ports first,
// then the front-end and back-end switches.
TEST_F(DfRequestCfg, EveryPortSwitchedOnWasFilledForTheRequest)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
    } cases[] = {
        {DF_S1, {BO_YUV_PRE}},
        {DF_S1, {BO_YUV_PRE, BO_RAW_ZSL}},
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP}},
        {DF_M1, {BO_YUV_PRE, BO_YUV_VID}},
        {DF_D1, {BO_YUV_PRE, BO_RAW_ZSL}},
        {DF_D1, {BI_RAW_YUV, BO_YUV_CAP}},
        {DF_T2, {BI_RAW_YUV, BO_YUV_CAP}},
        {DF_T2, {BO_RAW_ZSL}},
        {DF_T2, {BI_RAW_YUV, BO_YUV_CAP, BO_RAW_ZSL}},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP}},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP, BO_RAW_ZSL}},
        {DF_S3, {BO_YUV_CAP}},
        {DF_S3, {BO_RAW_SEN}},   // a sensor-raw dump alone: no capture ports
        {DF_D1, {BO_RAW_SEN}},   // nor statistics
        {DF_D1, {BO_RAW_SEN, BO_DEP_D2}},   // nor depth metadata
        {DF_D1, {BO_YUV_PRE, BO_DEP_D2}},
    };
    // Camera 0's depth-ISP metadata and depth data have their channels.
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_0, DMA_DATA_TYPE_METADATA, 0));
        ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_1, DMA_DATA_TYPE_DEPTH, 0));
    }));
    for (const Case &c : cases) {
        std::string what = dataflow_name[c.type];
        for (uint32_t u : c.usages)
            what += std::string(" ") + buf_usage_name[u];
        SCOPED_TRACE(what);
        camera(c.type, 4608, 3456);
        priv()->fe_in_w[0] = priv()->fe_in_w[1] = 2368;
        priv()->be_out_w[0] = priv()->be_out_w[1] = 2304;
        priv()->tnr_buf[0] = priv()->tnr_buf[1] = nullptr;
        isp_msg_t m = request_msg(0, {});
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x30000000u + u * 0x1000000u;
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] {
            ret = dataflow_config_external_buffer(b);
            if (ret == 0)
                ret = dataflow_config_internal_buffer(b);
            if (ret == 0 && !df_req_is_reprocess(&m.u.req_request))
                ret = dataflow_set_fe_port(b);
            if (ret == 0)
                ret = dataflow_set_be_port(b);
        }));
        ASSERT_EQ(0, ret);
        for (uint32_t p = 0; p < CVDR_VP_WR_NUM; p++) {
            const cvdr_vp_wr_cfg_t &e = tab->cvdr_cfg.vp_wr_cfg[p];
            if (e.to_use != 0 && p != 12)   // 12: the history write port, its buffer is the use case's
                EXPECT_NE(0u, e.fs) << "write port " << p;
        }
        for (uint32_t p = 0; p < CVDR_VP_RD_NUM; p++) {
            const cvdr_vp_rd_cfg_t &e = tab->cvdr_cfg.vp_rd_cfg[p];
            if (e.to_use != 0 && p != 0)
                EXPECT_NE(0u, e.fs) << "read port " << p;
        }
        ASSERT_TRUE(in_task([&] { dataflow_put_internal_buffer(b); }));
    }
    ASSERT_TRUE(in_task([] { dma_channel_release(0); }));
}

// The fixed 3 data units belong to the request's raw input; the read-backs
// of the internal raw buffer keep what the port routine computes from the
// non-real-time read latency, 1260 at this ISP clock: ceil(1260 / 128 x bpp
// / 8 + 1) is 21 for RAW10 in two bytes a pixel (bpp 16), 14 for packed
// standard raw (bpp 10; DF_M1's shared preview buffer is always two bytes a
// pixel). The real-time latency is set apart (350, as on platform id 1) so
// that taking it instead would show (7 data units).
TEST_F(DfRequestCfg, OnlyTheRequestsRawInputReadsWithThreeDataUnits)
{
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_EQ(1260u, g_rd_latency_srt);
    struct RtLatency {
        uint32_t saved = g_rd_latency_rt;
        RtLatency() { g_rd_latency_rt = 350u; }
        ~RtLatency() { g_rd_latency_rt = saved; }
    } rt_latency;
    struct Case {
        uint32_t type, cam;
        std::vector<uint32_t> usages;
        bool internal;   // the internal buffer's read-back, else the request's raw input
        uint32_t port;
        uint32_t du, du_std;   // without and with DF_FLAG_STD_RAW
    } cases[] = {
        {DF_S1, 0, {BO_YUV_PRE}, true, 2, 21, 14},
        {DF_S2, 0, {BO_YUV_VID}, true, 2, 21, 14},
        {DF_S3, 0, {BO_YUV_CAP}, true, 3, 21, 14},
        {DF_M1, 0, {BO_YUV_PRE}, true, 2, 21, 21},
        {DF_D1, 0, {BO_YUV_PRE}, true, 2, 21, 14},
        {DF_D1, 2, {BO_YUV_PRE}, true, 3, 21, 14},
        {DF_S1, 0, {BI_RAW_YUV, BO_YUV_CAP}, false, 3, 3, 3},
        {DF_M1, 0, {BI_RAW_YUV, BO_YUV_CAP}, false, 3, 3, 3},
        {DF_D1, 2, {BI_RAW_YUV, BO_YUV_CAP}, false, 3, 3, 3},
        {DF_T2, 0, {BI_RAW_YUV, BO_YUV_CAP}, false, 8, 3, 3},
        {DF_T3, 0, {BI_RAW_YUV, BO_YUV_CAP}, false, 8, 3, 3},
    };
    for (uint32_t std_raw : {0u, 1u}) {
        g_flag[DF_FLAG_STD_RAW] = std_raw;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " camera " << c.cam
                                            << (c.internal ? " read-back" : " raw input") << ", standard raw "
                                            << std_raw);
            camera(c.type, 4608, 3456);
            priv()->fe_in_w[0] = priv()->fe_in_w[1] = 2368;
            priv()->be_out_w[0] = priv()->be_out_w[1] = 2304;
            isp_msg_t m = request_msg(c.cam, {});
            for (uint32_t u : c.usages)
                m.u.req_request.buffers[u] = 0x30000000u + u * 0x1000000u;
            dataflow_blob_t *b = blob_for(m, false);
            int ret = -99;
            ASSERT_TRUE(in_task([&] {
                ret = c.internal ? dataflow_config_internal_buffer(b) : dataflow_config_external_buffer(b);
            }));
            ASSERT_EQ(0, ret);
            EXPECT_EQ(c.port, tab->cvdr_cfg.vp_rd_cfg[c.port].id);
            EXPECT_EQ(std_raw != 0 ? c.du_std : c.du, tab->cvdr_cfg.vp_rd_cfg[c.port].fmt.allocated_du);
            ASSERT_TRUE(in_task([&] { dataflow_put_internal_buffer(b); }));
        }
    }
}

// Raw ports in standard raw lines take the packed stride and expansion 0,
// compressed or not, on every type: a 4608-pixel RAW10 line is 5760 bytes
// (stride word 359), the sensor's line for DF_T3's raw input.
TEST_F(DfRequestCfg, StandardRawLayoutOnEveryRawPort)
{
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
        uint32_t right, fbc;
        bool read;
        std::vector<uint32_t> ports;
    } cases[] = {
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP}, 0, 0, true, {3}},
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP}, 0, 1, true, {3}},
        {DF_S1, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 0, false, {16}},
        {DF_S1, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 1, false, {16}},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 0, 0, true, {3}},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 1, 0, true, {3}},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 0, 1, true, {3}},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 1, 1, true, {3}},
        {DF_M1, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 0, false, {16, 17}},
        {DF_M1, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 1, false, {16, 17}},
        {DF_D1, {BI_RAW_YUV, BO_YUV_CAP}, 0, 0, true, {2}},
        {DF_D1, {BO_YUV_PRE, BO_RAW_ZSL}, 0, 0, false, {16}},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP}, 0, 0, true, {8}},
    };
    const uint32_t stride_word = caculate_stride_for_std_raw(0, 4608) / 16 - 1;
    ASSERT_EQ(359u, stride_word);
    g_flag[DF_FLAG_STD_RAW] = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << (c.read ? " raw input" : " raw output")
                                        << (c.fbc ? " compressed" : "") << (c.right ? " right" : ""));
        camera(c.type, 4608, 3456);
        g_flag[DF_FLAG_FBCDRAW] = c.fbc;
        isp_msg_t m = request_msg(0, {});
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x30000000u + u * 0x1000000u;
        dataflow_blob_t *b = blob_for(m, false, c.right);
        b->reserved_build = c.fbc;
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret);
        for (uint32_t p : c.ports) {
            const uint32_t expan = c.read ? tab->cvdr_cfg.vp_rd_cfg[p].fmt.pix_expan : tab->cvdr_cfg.vp_wr_cfg[p].fmt.pix_expan;
            const uint32_t stride = c.read ? tab->cvdr_cfg.vp_rd_cfg[p].fmt.line_stride
                                           : tab->cvdr_cfg.vp_wr_cfg[p].fmt.line_stride;
            EXPECT_EQ(0u, expan) << "port " << p;
            EXPECT_EQ(stride_word, stride) << "port " << p;
        }
    }
}

namespace {
// The furthest end (one past the last byte) of the planes of `ext` that
// hold `fs`, or 0: all of them were found in the windows.
uint64_t extent_end_at(const cvdr_extent_t *ext, uint32_t n, uint32_t fs)
{
    uint64_t end = 0;
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t k = 0; k < ext[i].planes; k++)
            if (fs >= ext[i].fs[k] && fs <= ext[i].last[k])
                end = std::max<uint64_t>(end, ext[i].last[k] + 1);
    return end;
}
}  // namespace

// What the request check takes a buffer to reach (dataflow_buffer_extents)
// holds every byte its ports move: each port on a request buffer ends, in
// its last page, no further than the page the extent holding its start
// ends in, and a read port's lines (lines of its stride, twice as many
// through the decompressor, the last one as long as the port reads) end
// inside that extent.
TEST_F(DfRequestCfg, EveryRequestBufferPortStaysInsideTheExtentTheRequestCheckTook)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
        uint32_t right;
    } cases[] = {
        {DF_S1, {BO_YUV_PRE, BO_YUV_VID, BO_RAW_ZSL}, 0},
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_S1, {BO_YUV_PRE, BO_RAW_SEN}, 0},
        {DF_S3, {BO_YUV_CAP}, 0},
        {DF_M1, {BO_YUV_PRE, BO_RAW_ZSL}, 0},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, 1},
        {DF_D1, {BO_YUV_PRE, BO_RAW_ZSL}, 0},
        {DF_D1, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_T2, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_T2, {BO_RAW_ZSL}, 0},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_T3, {BO_RAW_ZSL}, 0},
    };
    constexpr uint32_t SPACING = 0x10000000u;   // room for any of these frames
    // fbc 1: compression with a capture crop wide enough to use it; 2: asked
    // for, with a crop too narrow (the blob compresses nothing).
    for (uint32_t fbc : {0u, 1u, 2u}) {
        for (uint32_t std_raw : {0u, 1u}) {
            g_flag[DF_FLAG_FBCDRAW] = fbc != 0 ? 1u : 0u;
            g_flag[DF_FLAG_STD_RAW] = std_raw;
            for (const Case &c : cases) {
                std::string what = dataflow_name[c.type];
                for (uint32_t u : c.usages)
                    what += std::string(" ") + buf_usage_name[u];
                SCOPED_TRACE(testing::Message() << what << (c.right ? " right" : "")
                                                << (fbc == 1 ? ", compressed" : fbc == 2 ? ", compression unused" : "")
                                                << (std_raw ? ", standard raw" : ""));
                camera(c.type, 4608, 3456);
                if (fbc == 1)
                    priv()->size_info[0].fe_crop1_region[0].w = 8200;
                priv()->fe_in_w[0] = priv()->fe_in_w[1] = 2368;
                priv()->be_out_w[0] = priv()->be_out_w[1] = 2304;
                isp_msg_t m = request_msg(0, {});
                for (uint32_t u : c.usages)
                    m.u.req_request.buffers[u] = SPACING * (u + 1);
                dataflow_blob_t *b = blob_for(m, false, c.right);
                b->reserved_build = fbc == 1 ? 1u : 0u;
                int ret = -99;
                ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
                ASSERT_EQ(0, ret);
                const req_request_t &r = m.u.req_request;
                auto check = [&](uint32_t fs, uint32_t last_page, const char *kind, uint32_t p, uint64_t read_end) {
                    const uint32_t u = fs / SPACING - 1;
                    if (fs < SPACING || u >= BUF_USAGE_MAX || r.buffers[u] == 0)
                        return;
                    cvdr_extent_t x[2];
                    const uint32_t n = dataflow_buffer_extents(priv(), &r, u, x);
                    const uint64_t end = extent_end_at(x, n, fs);
                    ASSERT_NE(0u, end) << kind << " port " << p << " at 0x" << std::hex << fs << " outside "
                                       << buf_usage_name[u];
                    EXPECT_LE(uint64_t(last_page) << 15, (end + 0x7fffu) & ~uint64_t(0x7fff))
                        << kind << " port " << p << " of " << buf_usage_name[u];
                    if (read_end != 0)
                        EXPECT_LE(read_end, end) << kind << " port " << p << " of " << buf_usage_name[u];
                };
                for (uint32_t p = 0; p < CVDR_VP_WR_NUM; p++) {
                    const cvdr_vp_wr_cfg_t &e = tab->cvdr_cfg.vp_wr_cfg[p];
                    if (e.fs != 0)
                        check(e.fs, e.fmt.last_page, "write", p, 0);
                }
                for (uint32_t p = 0; p < CVDR_VP_RD_NUM; p++) {
                    const cvdr_vp_rd_cfg_t &e = tab->cvdr_cfg.vp_rd_cfg[p];
                    if (e.fs == 0)
                        continue;
                    // Lines of the stride, the last one only as long as the port reads.
                    const bool packed = e.fmt.pix_fmt == DF_D64;
                    const uint64_t lines = (packed ? 2u : 1u) * uint64_t(e.fmt.frame_size + 1u);
                    const uint64_t stride = 16u * (e.fmt.line_stride + 1u);
                    const cvdr_pix_fmt_info_t &f = g_cvdr_pix_fmts[e.fmt.pix_fmt];
                    const uint64_t line = packed ? 8u * (e.fmt.line_size + 1u)
                                                 : (e.fmt.line_size + 1u) * uint64_t(e.fmt.pix_expan ? f.expanded_bpp : f.bpp) / 8u;
                    check(e.fs, e.fmt.last_page, "read", p, e.fs + (lines - 1u) * stride + std::min(line, stride));
                }
            }
        }
    }
}

// The request check takes a raw buffer in the layout its blob will use:
// compressed only when the flag is set and the camera's capture crop is
// wider than 8192 columns, and then only the raw the compressor moves (the
// ZSL raw of an online request, the raw input of a reprocess); otherwise
// the plain layout, as with the flag clear.
TEST_F(DfRequestCfg, RequestCheckTakesTheRawLayoutTheBlobWillUse)
{
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
        uint32_t usage;          // the raw buffer looked at
        bool compressed_wide;    // compressed once the crop is wide
    } cases[] = {
        {DF_S1, {BO_YUV_PRE, BO_RAW_ZSL}, BO_RAW_ZSL, true},
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP}, BI_RAW_YUV, true},
        {DF_S1, {BI_RAW_YUV, BO_YUV_CAP, BO_RAW_ZSL}, BO_RAW_ZSL, false},
        {DF_M1, {BO_YUV_PRE, BO_RAW_ZSL}, BO_RAW_ZSL, true},
        {DF_M1, {BI_RAW_YUV, BO_YUV_CAP}, BI_RAW_YUV, true},
        {DF_D1, {BO_YUV_PRE, BO_RAW_ZSL}, BO_RAW_ZSL, false},
    };
    const std::vector<uint32_t> flags(g_flag, g_flag + DF_FLAG_NUM);
    g_flag[DF_FLAG_STD_RAW] = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " " << buf_usage_name[c.usage]);
        camera(c.type, 4080, 2448);
        isp_msg_t m = request_msg(0, {});
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x40000000u;
        const req_request_t &r = m.u.req_request;
        auto extents = [&](uint32_t flag, uint32_t crop_w, cvdr_extent_t x[2]) {
            g_flag[DF_FLAG_FBCDRAW] = flag;
            priv()->size_info[0].fe_crop1_region[0].w = crop_w;
            std::memset(x, 0, 2 * sizeof(cvdr_extent_t));
            return dataflow_buffer_extents(priv(), &r, c.usage, x);
        };
        cvdr_extent_t plain[2], narrow[2], wide[2];
        ASSERT_EQ(1u, extents(0, 8200, plain));
        ASSERT_EQ(1u, extents(1, 8192, narrow));
        ASSERT_EQ(1u, extents(1, 8200, wide));
        EXPECT_EQ(0, std::memcmp(&plain[0], &narrow[0], sizeof(cvdr_extent_t)));
        // The compressor's stream: twice the lines of a 128-byte aligned stride.
        const uint64_t fbc_bytes = 2ull * 2448u * ((4080u * 16u / 16u + 127u) & ~127u);
        if (c.compressed_wide) {
            EXPECT_EQ(fbc_bytes, wide[0].bytes[0]);
            EXPECT_EQ(c.type == DF_M1 ? 2u : 1u, wide[0].planes);
        } else {
            EXPECT_EQ(0, std::memcmp(&plain[0], &wide[0], sizeof(cvdr_extent_t)));
        }
    }
    std::copy(flags.begin(), flags.end(), g_flag);
}

// DF_T2 and DF_T3 run one frame per request: a raw input to process, or a
// ZSL raw to write. A request naming both is refused before it is queued.
TEST_F(DfRequestCfg, RawPassThroughRequestNamingAReprocessAndAZslRawIsRefused)
{
    struct Case {
        uint32_t type;
        std::vector<uint32_t> usages;
        int ret;
    } cases[] = {
        {DF_T2, {BI_RAW_YUV, BO_YUV_CAP, BO_RAW_ZSL}, -1},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP, BO_RAW_ZSL}, -1},
        {DF_T2, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_T3, {BI_RAW_YUV, BO_YUV_CAP}, 0},
        {DF_T2, {BO_RAW_ZSL}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " " << c.usages.size() << " buffers");
        camera(c.type);
        for (uint32_t i = 0; i < DF_PIPE_NUM; i++) {
            list_init(&priv()->be_ready_list[i]);
            list_init(&priv()->be_work_list[i]);
            df_set_be_state(i, DF_UNIT_ACTIVE);   // busy: a request accepted waits in the ready list
        }
        isp_msg_t m = request_msg(0, {});
        for (uint32_t u : c.usages)
            m.u.req_request.buffers[u] = 0x30000000u + u * 0x1000000u;
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_set_interrupt_mask(b); }));
        EXPECT_EQ(c.ret, ret);
        EXPECT_EQ(c.ret == 0, !list_empty(&priv()->be_ready_list[0]));
        for (uint32_t i = 0; i < DF_PIPE_NUM; i++)
            df_set_be_state(i, DF_UNIT_IDLE);
    }
}

TEST_F(DfRequestCfg, RequestBufferPortRules)
{
    ASSERT_EQ(0, map_and_create_pools());
    // Depth lines: 480 wide → 480-byte lines, 172,800 bytes; else 640 and 230,400.
    camera(DF_D1);
    ASSERT_TRUE(in_task([] { ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_1, DMA_DATA_TYPE_DEPTH, 0)); }));
    const int depth_port = find_outport_by_datatype(DMA_DATA_TYPE_DEPTH);
    ASSERT_GE(depth_port, 0);
    for (uint32_t w : {480u, 640u}) {
        priv()->stream_cfg[0][BO_DEP_D2].width = w;
        isp_msg_t m = request_msg(0, {BO_YUV_PRE, BO_DEP_D2});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret) << w;
        const cvdr_vp_wr_cfg_t &e = tab->cvdr_cfg.vp_wr_cfg[depth_port];
        const uint32_t fs = m.u.req_request.buffers[BO_DEP_D2];
        EXPECT_EQ(fs, e.fs);
        EXPECT_EQ(w == 480 ? 29u : 39u, e.fmt.line_stride) << w;
        EXPECT_EQ((fs + (w == 480 ? 172800u : 230400u)) >> 15, e.fmt.last_page) << w;
    }

    // D1: sensor raw and ZSL together only while raw capture is marked invalid.
    for (uint32_t invalid : {0u, 1u}) {
        priv()->raw_invalid[0] = invalid;
        isp_msg_t m = request_msg(0, {BO_RAW_SEN, BO_RAW_ZSL});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_fbcraw(b, priv()); }));
        EXPECT_EQ(invalid ? 0 : -1, ret) << invalid;
    }
    priv()->raw_invalid[0] = 0;

    // M1 reprocess: stage 2 is refused.
    camera(DF_M1, 4608, 3456);
    isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP});
    dataflow_blob_t *b = blob_for(m, false, 2);
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
    EXPECT_EQ(-1, ret);
}

// A depth-metadata block taken for a request goes back with the request
// unless this request handed it to the manager: a slot whose last request
// handed its block must not keep the new one.
TEST_F(DfRequestCfg, DepthMetadataBlockGoesBackUnlessThisRequestHandedIt)
{
    ASSERT_EQ(0, map_and_create_pools());
    camera(DF_D1);
    ASSERT_TRUE(in_task([] { ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_0, DMA_DATA_TYPE_METADATA, 0)); }));
    mem_pool_t *pool = df_mp()->depthisp_meta;
    for (uint32_t stale : {0u, 1u}) {
        SCOPED_TRACE(stale);
        isp_msg_t m = request_msg(0, {BO_YUV_PRE, BO_DEP_D2});
        dataflow_blob_t *b = blob_for(m, false);
        b->depthisp_meta_handed = stale;   // left by the slot's last request
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_internal_buffer(b); }));
        ASSERT_EQ(0, ret);
        ASSERT_NE(nullptr, b->p_depthisp_meta_block);
        EXPECT_EQ(DF_DEPTHISP_META_BUF_NUM - 1, pool_free(pool));
        ASSERT_TRUE(in_task([&] { dataflow_put_internal_buffer(b); }));
        EXPECT_EQ(DF_DEPTHISP_META_BUF_NUM, pool_free(pool));
    }
    ASSERT_TRUE(in_task([] { dma_channel_release(0); }));
}

// A block the slot's last request handed to the manager is the manager's:
// when the slot's next request takes none of its own (no channel carries
// that data, as after a flush, or the pool is empty) its release must not
// put the handed block back a second time.
TEST_F(DfRequestCfg, HandedBlockIsNotPutBackByTheSlotsNextRequest)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        const char *what;
        uint32_t type;
        bool pdaf;      // else the depth-ISP metadata block
        bool channel;   // a channel carries the data
        bool drained;   // the pool is empty
        int ret;
    } cases[] = {
        {"PDAF, no channel", DF_S1, true, false, false, 0},
        {"PDAF, pool empty", DF_S1, true, true, true, -1},
        {"depth metadata, no channel", DF_D1, false, false, false, 0},
        {"depth metadata, pool empty", DF_D1, false, true, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        camera(c.type);
        priv()->pdaf_enable[0] = c.pdaf ? 1u : 0u;
        mem_pool_t *pool = c.pdaf ? df_mp()->pdaf : df_mp()->depthisp_meta;
        const uint32_t count = c.pdaf ? DF_PDAF_BUF_NUM : DF_DEPTHISP_META_BUF_NUM;
        std::vector<mem_block_t *> held;
        ASSERT_TRUE(in_task([&] {
            if (c.channel)
                ASSERT_EQ(0, set_dma_channel_info(DMA_CHANNEL_0,
                                                  c.pdaf ? DMA_DATA_TYPE_PDAF : DMA_DATA_TYPE_METADATA, 0));
            for (uint32_t i = 0; i < (c.drained ? count : 1u); i++)
                held.push_back(mem_pool_get(pool));
        }));
        isp_msg_t m = request_msg(0, c.pdaf ? std::initializer_list<uint32_t>{BO_YUV_PRE}
                                            : std::initializer_list<uint32_t>{BO_YUV_PRE, BO_DEP_D2});
        dataflow_blob_t *b = blob_for(m, false);
        // Left by the slot's last request: its block went to the manager.
        if (c.pdaf) {
            b->p_pdaf_block = held[0];
            b->pdaf_handed = 1;
        } else {
            b->p_depthisp_meta_block = held[0];
            b->depthisp_meta_handed = 1;
        }
        int ret = -99;
        ASSERT_TRUE(in_task([&] {
            ret = dataflow_config_internal_buffer(b);
            dataflow_put_internal_buffer(b);
        }));
        EXPECT_EQ(c.ret, ret);
        EXPECT_EQ(count - held.size(), pool_free(pool));
        ASSERT_TRUE(in_task([&] {
            for (mem_block_t *h : held)
                mem_pool_put(h);
            dma_channel_release(0);
        }));
        EXPECT_EQ(count, pool_free(pool));
        priv()->pdaf_enable[0] = 0;
    }
}

// Only the capture port takes its stream's stride word: preview and video
// lines are as long as their width (1920 bytes of luma), whatever the word.
TEST_F(DfRequestCfg, PreviewAndVideoPortsTakeTheirStrideFromTheWidth)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        uint32_t usage;
        uint32_t port;
        uint32_t stride_word;
    } cases[] = {
        {DF_S1, BO_YUV_PRE, 4, 2048}, {DF_S1, BO_YUV_VID, 6, 2048}, {DF_M1, BO_YUV_PRE, 4, 2048},
        {DF_D1, BO_YUV_PRE, 4, 2048}, {DF_D1, BO_YUV_VID, 8, 2048}, {DF_S1, BO_YUV_PRE, 4, 960},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << " " << buf_usage_name[c.usage] << ", stride "
                                        << c.stride_word);
        camera(c.type);
        priv()->stream_cfg[0][c.usage].stride = c.stride_word;
        isp_msg_t m = request_msg(0, {c.usage});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret);
        EXPECT_EQ(1920u / 16 - 1, tab->cvdr_cfg.vp_wr_cfg[c.port].fmt.line_stride);
    }
}

// In super zoom the capture is written with the line stride the command
// gave (its parameter 6, 0: derived from the width), else the stream's.
TEST_F(DfRequestCfg, CaptureLineStrideIsTheSuperZoomOneWhileItIsOn)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        bool superzoom;
        uint32_t sz_stride;
        uint32_t line_stride;   // of the capture port (bytes / 16 - 1)
    } cases[] = {
        {DF_S1, false, 0, 4000 / 16 - 1},
        {DF_S1, true, 2048, 2048 / 16 - 1},
        {DF_S1, true, 0, 2000 / 16 - 1},
        {DF_M1, true, 2048, 2048 / 16 - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << (c.superzoom ? " super zoom, stride " : " normal, stride ")
                                        << c.sz_stride);
        camera(c.type);
        ext_req_t r{};
        r.extend_cmd = c.superzoom ? EXTCMD_SUPERZOOM_ON : EXTCMD_SUPERZOOM_OFF;
        const uint32_t paras[] = {0, SUPERZOOM_PARAM, 1000, 752, 2000, 1500, c.sz_stride};
        memcpy(r.paras, paras, sizeof(paras));
        // The manager has no modules yet: the command's first module answers its
        // missing handle with a failure; the super-zoom state is taken before that.
        ASSERT_TRUE(in_task([&] { ASSERT_EQ(-1, dataflow_process_algo_extcmd(&r, nullptr)); }));
        priv()->size_info[0].capture_yuv = {2000, 1500};
        isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret);
        EXPECT_EQ(c.line_stride, tab->cvdr_cfg.vp_wr_cfg[10].fmt.line_stride);
    }
}

// The raw input of a reprocess is read in the depth of its own stream,
// whatever depth the sensor mode was chosen for: the two stripes of DF_M1
// (plain or compressed), both stripes of DF_T2, the one of DF_T3.
TEST_F(DfRequestCfg, ReprocessReadsTheRawInputInItsStreamsDepth)
{
    ASSERT_EQ(0, map_and_create_pools());
    struct Case {
        uint32_t type;
        uint32_t fbd, right;
        std::vector<uint32_t> ports;   // read ports of the raw input
    } cases[] = {
        {DF_M1, 0, 0, {3}}, {DF_M1, 0, 1, {3}}, {DF_M1, 1, 0, {3}}, {DF_M1, 1, 1, {3}},
        {DF_T2, 0, 0, {8, 9}}, {DF_T3, 0, 0, {8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << dataflow_name[c.type] << (c.fbd ? " compressed" : " plain")
                                        << (c.right ? " right" : " left"));
        camera(c.type, 4608, 3456);
        priv()->fe_in_w[0] = priv()->fe_in_w[1] = 2368;
        priv()->be_out_w[0] = priv()->be_out_w[1] = 2304;
        priv()->stream_cfg[0][BI_RAW_YUV].format = 1;   // 12 bits
        std::vector<cvdr_vp_rd_cfg_t> port[2];
        for (uint32_t pix_bits : {1u, 0u}) {
            priv()->sensor_info[0].pix_bits = pix_bits;
            isp_msg_t m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP});
            dataflow_blob_t *b = blob_for(m, false, c.right);
            b->reserved_build = c.fbd;
            int ret = -99;
            ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
            ASSERT_EQ(0, ret);
            for (uint32_t p : c.ports) {
                port[pix_bits].push_back(tab->cvdr_cfg.vp_rd_cfg[p]);
                if (c.fbd == 0)
                    EXPECT_EQ(uint32_t(DF_1PF12), tab->cvdr_cfg.vp_rd_cfg[p].fmt.pix_fmt) << "port " << p;
            }
        }
        for (size_t i = 0; i < c.ports.size(); i++)
            EXPECT_EQ(0, memcmp(&port[0][i], &port[1][i], sizeof(port[0][i]))) << "port " << c.ports[i];
    }
}

TEST_F(DfRequestCfg, M1StandardRawOffsetsFollowTheStreamDepth)
{
    ASSERT_EQ(0, map_and_create_pools());
    camera(DF_M1, 4608, 3456);
    g_flag[DF_FLAG_STD_RAW] = 1;
    const df_size_t &s = priv()->size_info[0];
    struct Case {
        uint32_t format;      // raw stream depth code
        uint32_t num, den;    // bytes per pixel
    } cases[] = {{0, 10, 8}, {1, 12, 8}, {2, 14, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        priv()->stream_cfg[0][BO_RAW_ZSL].format = c.format;
        priv()->stream_cfg[0][BI_RAW_YUV].format = c.format;
        isp_msg_t m = request_msg(0, {BO_RAW_ZSL});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret);
        const uint32_t zsl = m.u.req_request.buffers[BO_RAW_ZSL];
        EXPECT_EQ(zsl, tab->cvdr_cfg.vp_wr_cfg[16].fs);
        EXPECT_EQ(zsl + s.cap_fe_out_size[0].width * c.num / c.den, tab->cvdr_cfg.vp_wr_cfg[17].fs);

        m = request_msg(0, {BI_RAW_YUV, BO_YUV_CAP});
        b = blob_for(m, false, 1);
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_external_buffer(b); }));
        ASSERT_EQ(0, ret);
        const uint32_t skip = s.cap_raw_size.width - s.be_work_right_size.width;
        EXPECT_EQ(m.u.req_request.buffers[BI_RAW_YUV] + skip * c.num / c.den, tab->cvdr_cfg.vp_rd_cfg[3].fs);
    }
}

// The two preview halves share one raw buffer of two bytes a pixel, whatever
// the raw line mode: the right half starts after the left's columns, where a
// port can start (16-byte aligned), and stays inside the line.
TEST_F(DfRequestCfg, M1PreviewRightHalfStartsAfterTheLeftColumns)
{
    ASSERT_EQ(0, map_and_create_pools());
    camera(DF_M1, 4608, 3456);
    const df_size_t &s = priv()->size_info[0];
    struct Case {
        uint32_t std_raw, pix_bits;
    } cases[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "standard raw " << c.std_raw << ", depth code " << c.pix_bits);
        g_flag[DF_FLAG_STD_RAW] = c.std_raw;
        priv()->sensor_info[0].pix_bits = c.pix_bits;
        isp_msg_t m = request_msg(0, {BO_YUV_PRE});
        dataflow_blob_t *b = blob_for(m, false);
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_config_internal_buffer(b); }));
        ASSERT_EQ(0, ret);
        const cvdr_vp_wr_cfg_t &left = tab->cvdr_cfg.vp_wr_cfg[18], &right = tab->cvdr_cfg.vp_wr_cfg[19];
        const uint32_t offset = right.fs - left.fs;
        EXPECT_EQ(2u * s.prev_fe_out_size[0].width, offset);
        EXPECT_EQ(0u, right.fs & 0xfu);
        EXPECT_EQ(1u, right.fmt.pix_expan);
        EXPECT_EQ(left.fmt.line_stride, right.fmt.line_stride);
        EXPECT_LE(offset + 2u * s.prev_fe_out_size[1].width, (left.fmt.line_stride + 1u) * 16u);
        EXPECT_EQ(left.fmt.line_stride, tab->cvdr_cfg.vp_rd_cfg[2].fmt.line_stride);
        ASSERT_TRUE(in_task([&] { dataflow_put_internal_buffer(b); }));
    }
}

TEST_F(DfRequestCfg, RawInvalidDropsTheRawPortAndItsEvents)
{
    camera(DF_S1);
    for (uint32_t invalid : {0u, 1u}) {
        priv()->raw_invalid[0] = invalid;
        isp_msg_t m = request_msg(0, {BO_RAW_ZSL});
        dataflow_blob_t *b = blob_for(m, false);
        b->segment[DF_SEG_FE].sof_mask = 0xffffffffu;
        b->segment[DF_SEG_FE].eof_mask = 0xffffffffu;
        int ret = -99;
        ASSERT_TRUE(in_task([&] { ret = dataflow_set_fe_raw_to_use(b); }));
        ASSERT_EQ(0, ret);
        EXPECT_EQ(invalid ? 0u : 1u, tab->cvdr_cfg.vp_wr_cfg[16].to_use);
        const uint32_t w1 = EV_W1_1_SOF | EV_W1_1_EOF;
        EXPECT_EQ(invalid ? 0u : w1, b->segment[DF_SEG_FE].sof_mask & w1);
        EXPECT_EQ(invalid ? 0u : w1, b->segment[DF_SEG_FE].eof_mask & w1);
    }
    priv()->raw_invalid[0] = 0;
}

TEST_F(DfRequestCfg, DumpRequestPrintsEveryBufferByUsage)
{
    isp_msg_t m = request_msg(2, {BO_YUV_PRE, BO_RAW_ZSL}, 42);
    m.u.req_request.num_targets = 2;
    m.u.req_request.target_map = 0x44;
    m.u.req_request.input_setting_buffer = 0x31000000u;
    ASSERT_TRUE(in_task([&] {
        uint32_t level = get_log_level();
        set_log_level(level | LOG_LEVEL_D);
        dump_request(&m.u.req_request);
        set_log_level(level);
    }));
    run_ms(50);
    const std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("cam_id = 2, num_targets = 2, target_map = 0x44, frame_num = 42")) << out;
    EXPECT_NE(std::string::npos, out.find("BO_YUV_PRE= 0x")) << out;
    EXPECT_NE(std::string::npos, out.find("30200000")) << out;
    EXPECT_NE(std::string::npos, out.find("BO_DEP_D2= 0x")) << out;
    EXPECT_NE(std::string::npos, out.find("input_setting_buffer = 0x")) << out;
    EXPECT_NE(std::string::npos, out.find("31000000")) << out;
}

// ---- ISP core reset ----------------------------------------------------------------------------------------
int g_reset_polls;
int reset_trigger(cvdr_dev_t *)
{
    g_reset_polls = 0;
    return 0;
}
int reset_result_never(cvdr_dev_t *, uint32_t *r)
{
    g_reset_polls++;
    *r = 0;
    return 0;
}

TEST_F(DfRequestCfg, IspCoreResetGivesUpWhenTheDmaRouterNeverCompletes)
{
    hw_modules_t *hw = get_hardware_modules();
    const cvdr_ops_t *saved = hw->cvdr_dev->ops;
    cvdr_ops_t ops = *saved;
    ops.set_reset_trigger = reset_trigger;
    ops.get_reset_result = reset_result_never;
    hw->cvdr_dev->ops = &ops;
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_ispcore_reset(); }));
    hw->cvdr_dev->ops = saved;
    EXPECT_EQ(-1, ret);
    EXPECT_GT(g_reset_polls, 1);
    EXPECT_LE(g_reset_polls, 2000);
}

int reset_result_done(cvdr_dev_t *, uint32_t *r)
{
    g_reset_polls++;
    *r = 1;
    return 0;
}

// The SMMU model keeps what is written and never reports idle: the wait ends
// by its bound, the SMMU request is withdrawn and the core is not reset.
TEST_F(DfRequestCfg, IspCoreResetGivesUpWhenTheSmmuStaysBusy)
{
    hw_modules_t *hw = get_hardware_modules();
    const cvdr_ops_t *saved = hw->cvdr_dev->ops;
    cvdr_ops_t ops = *saved;
    ops.set_reset_trigger = reset_trigger;
    ops.get_reset_result = reset_result_done;
    hw->cvdr_dev->ops = &ops;
    sim_isp_trace_clear();
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = dataflow_ispcore_reset(); }));
    hw->cvdr_dev->ops = saved;
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(1, g_reset_polls);
    EXPECT_EQ(0u, sim_isp_reg_peek(0xE8406008u));
    const std::vector<std::string> smmu = sim_isp_trace_lines(0xE8406008u, 4);
    ASSERT_GE(smmu.size(), 3u);
    EXPECT_NE(std::string::npos, smmu.front().find("00000002")) << smmu.front();
    EXPECT_NE(std::string::npos, smmu.back().find("00000000")) << smmu.back();
}

}  // namespace

// ---- default block tables of a use case ----------------------------------------------------------------------
namespace {

std::vector<std::string> g_dev_calls;

int index_of(const void *dev, const void *const *devs, int n)
{
    for (int i = 0; i < n; i++)
        if (devs[i] == dev)
            return i;
    return -1;
}

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    char b[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof(b), f, ap);
    va_end(ap);
    return b;
}

int rec_fe(isp_aggregate_dev *dev, cfg_tab_fe_t *t)
{
    hw_modules_t *hw = get_hardware_modules();
    const void *devs[2] = {hw->fe_dev[0], hw->fe_dev[1]};
    const fe_top_cfg_t &top = t->fe_top_cfg;
    g_dev_calls.push_back(fmt("fe%d crop %u-%u,%u-%u win %ux%u bayer %u bas mode %d inc 0x%x 0x%x x 0x%x-0x%x",
                              index_of(dev, devs, 2), top.crop.h_start, top.crop.h_end, top.crop.v_start,
                              top.crop.v_end, top.out_window.h_end + 1u, top.out_window.v_end + 1u, top.bayer,
                              t->bas_cfg.mode, t->bas_cfg.inc.h_inc, t->bas_cfg.inc.v_inc, t->bas_cfg.size.h_start,
                              t->bas_cfg.size.h_end));
    return 0;
}
int rec_fe_init(isp_aggregate_dev *)
{
    return 0;
}
int rec_be(isp_aggregate_dev *dev, cfg_tab_be_t *t)
{
    hw_modules_t *hw = get_hardware_modules();
    const void *devs[2] = {hw->be_dev[0], hw->be_dev[1]};
    const be_top_crop_t &c = t->be_top_cfg.crop;
    g_dev_calls.push_back(fmt("be%d work %ux%u crop %u,%u %ux%u bayer %u", index_of(dev, devs, 2),
                              t->gcd_cfg.size.width, t->gcd_cfg.size.height, c.left, c.top, c.width, c.height,
                              t->be_top_cfg.bayer));
    return 0;
}
int rec_scaler(scaler_dev_t *dev, scaler_cfg_t *e)
{
    hw_modules_t *hw = get_hardware_modules();
    const void *devs[5] = {hw->scaler_dev[0], hw->scaler_dev[1], hw->scaler_dev[2], hw->scaler_dev[3],
                           hw->scaler_dev[4]};
    g_dev_calls.push_back(fmt("scaler%d use %u bypass %u/%u fmt %u crop %g,%g out %gx%g inc %g/%g",
                              index_of(dev, devs, 5), e->to_use, e->hbypass, e->vbypass, e->yuv422_420, e->crop_x,
                              e->crop_y, e->out_width, e->out_height, e->hfactor, e->vfactor));
    return 0;
}
int rec_bypass(isp_block_dev *dev, uint32_t bypass)
{
    hw_modules_t *hw = get_hardware_modules();
    const void *devs[6] = {hw->fbcraw_dev[0], hw->fbcraw_dev[1], hw->fbdraw_dev[0],
                           hw->fbdraw_dev[1], hw->fbcyuv_dev, hw->fbdyuv_dev};
    const char *names[6] = {"fbcraw0", "fbcraw1", "fbdraw0", "fbdraw1", "fbcyuv", "fbdyuv"};
    int i = index_of(dev, devs, 6);
    g_dev_calls.push_back(fmt("%s bypass %u", i >= 0 ? names[i] : "?", bypass));
    return 0;
}

}  // namespace

class DfDefaultBlocks : public DfRequestCfg {
protected:
    void SetUp() override
    {
        DfRequestCfg::SetUp();
        if (HasFatalFailure())
            return;
        g_dev_calls.clear();
        hw_modules_t *hw = get_hardware_modules();
        for (int i = 0; i < 2; i++) {
            saved_fe[i] = hw->fe_dev[i]->ops;
            fe_ops[i] = *static_cast<const front_end_ops *>(saved_fe[i]);
            fe_ops[i].do_config = rec_fe;
            fe_ops[i].init_config = rec_fe_init;
            hw->fe_dev[i]->ops = &fe_ops[i];
            saved_be[i] = hw->be_dev[i]->ops;
            be_ops[i] = *static_cast<const back_end_ops *>(saved_be[i]);
            be_ops[i].do_config = rec_be;
            hw->be_dev[i]->ops = &be_ops[i];
        }
        for (int i = 0; i < SCALER_NUM; i++) {
            saved_sc[i] = hw->scaler_dev[i]->ops;
            sc_ops[i] = *saved_sc[i];
            sc_ops[i].do_config = rec_scaler;
            hw->scaler_dev[i]->ops = &sc_ops[i];
        }
        isp_block_dev *fbcd[6] = {hw->fbcraw_dev[0], hw->fbcraw_dev[1], hw->fbdraw_dev[0],
                                  hw->fbdraw_dev[1], hw->fbcyuv_dev, hw->fbdyuv_dev};
        // Each driver's table as long as it is (three to five entries).
        const size_t fbcd_size[6] = {sizeof(fbcraw_ops), sizeof(fbcraw_ops), sizeof(fbdraw_ops),
                                     sizeof(fbdraw_ops), sizeof(fbcyuv_ops), sizeof(fbdyuv_ops)};
        for (int i = 0; i < 6; i++) {
            saved_fbcd[i] = fbcd[i]->ops;
            // Every compression unit's table starts with set_bypass; the rest stays the driver's.
            static_assert(sizeof(fbcd_ops_t) >= sizeof(fbdyuv_ops), "room for the longest table");
            std::memcpy(&fbcd_ops[i], fbcd[i]->ops, fbcd_size[i]);
            fbcd_ops[i].set_bypass = rec_bypass;
            fbcd[i]->ops = &fbcd_ops[i];
        }
    }
    void TearDown() override
    {
        hw_modules_t *hw = get_hardware_modules();
        for (int i = 0; i < 2; i++) {
            hw->fe_dev[i]->ops = saved_fe[i];
            hw->be_dev[i]->ops = saved_be[i];
        }
        for (int i = 0; i < SCALER_NUM; i++)
            hw->scaler_dev[i]->ops = saved_sc[i];
        isp_block_dev *fbcd[6] = {hw->fbcraw_dev[0], hw->fbcraw_dev[1], hw->fbdraw_dev[0],
                                  hw->fbdraw_dev[1], hw->fbcyuv_dev, hw->fbdyuv_dev};
        for (int i = 0; i < 6; i++)
            fbcd[i]->ops = saved_fbcd[i];
        DfRequestCfg::TearDown();
    }
    // Runs the five default steps of a use case; their results.
    std::vector<int> run_defaults(uint32_t cam)
    {
        std::vector<int> r;
        usecase_cfg_t uc{};
        uc.cam_id = cam;
        std::memcpy(uc.stream_cfg, priv()->stream_cfg[cam], sizeof(uc.stream_cfg));
        EXPECT_TRUE(in_task([&] {
            r.push_back(default_config_fe_all(cam, priv()));
            r.push_back(default_config_fbcd_raw_all());
            r.push_back(default_config_fbcd_yuv_all());
            r.push_back(default_config_be_all(&uc, priv()));
            r.push_back(default_config_scaler_all(&uc, priv()));
        }));
        return r;
    }
    // The ISP subsystem's scaler size registers as "<reg>: <w - 1> x <h - 1>".
    static std::vector<std::string> size_regs()
    {
        std::vector<std::string> out;
        for (uint32_t off : {0x1b4u, 0x1bcu, 0x140u, 0x148u}) {
            uint32_t w = sim_isp_reg_peek(0xE8420000u + off), h = sim_isp_reg_peek(0xE8420000u + off + 4);
            out.push_back(fmt("0x%03x: %u x %u", off, w >> 16, h >> 16));
        }
        return out;
    }
    struct fbcd_ops_t {
        int (*set_bypass)(isp_block_dev *, uint32_t);
        void *rest[5];
    };
    const void *saved_fe[2]{}, *saved_be[2]{}, *saved_fbcd[6]{};
    const scaler_ops_t *saved_sc[SCALER_NUM]{};
    front_end_ops fe_ops[2]{};
    back_end_ops be_ops[2]{};
    scaler_ops_t sc_ops[SCALER_NUM]{};
    fbcd_ops_t fbcd_ops[6]{};
};

TEST_F(DfDefaultBlocks, UseCaseTablesByTypeMatchTheGolden)
{
    struct Case {
        uint32_t type, cam, w, h;
        const char *name;
    } cases[] = {
        {DF_S1, 0, 4000, 3000, "S1 4000x3000"}, {DF_S3, 0, 4000, 3000, "S3 4000x3000"},
        {DF_M1, 0, 4608, 3456, "M1 4608x3456"}, {DF_D1, 2, 4000, 3000, "D1 camera 2"},
        {DF_T2, 0, 4208, 3120, "T2 4208x3120"},
    };
    std::vector<std::string> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera(c.type, c.w, c.h);
        for (uint32_t off = 0x140; off <= 0x1c0; off += 4)
            sim_isp_reg_poke(0xE8420000u + off, 0);
        g_dev_calls.clear();
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), run_defaults(c.cam));
        lines.push_back(std::string("== ") + c.name);
        lines.insert(lines.end(), g_dev_calls.begin(), g_dev_calls.end());
        for (const std::string &r : size_regs())
            lines.push_back("size " + r);
        if (c.type == DF_T2)
            lines.push_back(fmt("fe_in_w %u %u be_out_w %u %u", priv()->fe_in_w[0], priv()->fe_in_w[1],
                                priv()->be_out_w[0], priv()->be_out_w[1]));
    }
    EXPECT_TRUE(matches_golden_file("dataflow/golden/default_tables_by_type.txt", lines));
}

TEST_F(DfDefaultBlocks, FailuresOfTheSteps)
{
    camera(DF_S1);
    int ret = -99;
    ASSERT_TRUE(in_task([&] { ret = default_config_be_single(2, {1920, 1080}, {0, 0, 1920, 1080}, 1); }));
    EXPECT_EQ(-1, ret);
    EXPECT_TRUE(g_dev_calls.empty());
    // A front end that refuses its table is only logged; a back end's refusal ends the step.
    fe_ops[0].do_config = [](isp_aggregate_dev *, cfg_tab_fe_t *) { return 5; };
    be_ops[0].do_config = [](isp_aggregate_dev *, cfg_tab_be_t *) { return 5; };
    EXPECT_EQ((std::vector<int>{0, 0, 0, -1, 0}), run_defaults(0));
    for (const std::string &c : g_dev_calls)
        EXPECT_EQ(std::string::npos, c.find("be1")) << c;
    // A missing scaler device fails the scaler step.
    hw_modules_t *hw = get_hardware_modules();
    scaler_dev_t *s12 = hw->scaler_dev[SCALER_1_2];
    hw->scaler_dev[SCALER_1_2] = nullptr;
    std::vector<int> r = run_defaults(0);
    hw->scaler_dev[SCALER_1_2] = s12;
    EXPECT_EQ(-1, r[4]);
}

// A camera id past the three cameras: 3 is the owner word of a free pipe and
// 4 or more matches no pipe. Each step that finds the camera's pipe fails at
// that lookup with its own line, and nothing is configured.
TEST_F(DfDefaultBlocks, UnknownCameraIdsFailAtThePipeLookup)
{
    struct Step {
        const char *name;
        int (*fn)(const usecase_cfg_t *, df_priv_t *);
        const char *lookup;
    } steps[] = {
        {"fe_all", [](const usecase_cfg_t *uc, df_priv_t *p) { return default_config_fe_all(uc->cam_id, p); },
         "'cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)' failed"},
        {"be_all", default_config_be_all, "'cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)' failed"},
        {"scaler_all", default_config_scaler_all, "'cam_id_to_pipeline(p_use_cfg->cam_id, p_df_priv, &pipe_id)' failed"},
    };
    camera(DF_S1);
    ASSERT_EQ(DF_NO_CAMERA, priv()->pipe_owner[1]);
    for (const Step &s : steps) {
        for (uint32_t cam : {3u, 4u, 0xffffffffu}) {
            SCOPED_TRACE(std::string(s.name) + " camera " + std::to_string(cam));
            usecase_cfg_t uc{};
            uc.cam_id = cam;
            clear_fw_log();
            g_dev_calls.clear();
            int ret = -99;
            ASSERT_TRUE(in_task([&] { ret = s.fn(&uc, priv()); }));
            EXPECT_EQ(-1, ret);
            EXPECT_EQ(1u, log_count(s.lookup)) << fw_log();
            EXPECT_EQ(0u, log_count("NULL parameters!")) << fw_log();
            EXPECT_TRUE(g_dev_calls.empty());
        }
    }
}
