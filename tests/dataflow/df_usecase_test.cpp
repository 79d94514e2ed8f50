// Camera acquisition, the use-case check, the sensor-mode choice, the
// switches and the end of a use case.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_usecase.h"
#include "msg/msg_manager.h"
#include "msg/rpmsg.h"
#include "ap/ap_model.h"
#include "support/algo_recorder.h"

namespace {

// A sensor whose answers the test sets, recording what it is asked.
struct FakeSensor {
    uint32_t width = 4000, height = 3000, bayer = 2, interval = 33333, vblank = 600;
    int fps_ret = 0, vblank_ret = 0, select_ret = 0;
    std::vector<std::string> calls;
    uint32_t select_args[6] = {};
};
// The operations receive just a camera number and no context pointer, so their state sits in
// globals indexed by it. The index is not checked, so a camera number has to stay below 3.
FakeSensor g_fake[3];

// Records its arguments before returning select_ret, so a call told to fail still leaves its
// trace.
int f_select(uint32_t cam, uint32_t bits, uint32_t lw, uint32_t lh, uint32_t mw, uint32_t mh, uint32_t mode)
{
    g_fake[cam].calls.push_back("select_fmt");
    // The camera number is left out and the order is that of the parameters. The expected array in
    // SensorModeChoiceLimitsAndResults is compared byte for byte with this, so both must keep the
    // same order.
    const uint32_t a[6] = {bits, lw, lh, mw, mh, mode};
    memcpy(g_fake[cam].select_args, a, sizeof(a));
    return g_fake[cam].select_ret;
}
// Leaves *bits unwritten, so the caller's variable keeps whatever it held before.
int f_cur_fmt(uint32_t cam, uint32_t *bits, uint32_t *w, uint32_t *h, uint32_t *mode)
{
    g_fake[cam].calls.push_back("get_cur_fmt");
    *w = g_fake[cam].width;
    *h = g_fake[cam].height;
    *mode = 0;
    (void)bits;
    return 0;
}
int f_bayer(uint32_t cam, uint32_t *p)
{
    *p = g_fake[cam].bayer;
    return 0;
}
int f_fps(uint32_t cam, uint32_t *interval)
{
    *interval = g_fake[cam].interval;
    return g_fake[cam].fps_ret;
}
// Like f_fps, writes the value even when it returns an error. A test can therefore plant an odd
// number and see whether the caller used it despite the failure.
int f_vblank(uint32_t cam, uint32_t *v)
{
    *v = g_fake[cam].vblank;
    return g_fake[cam].vblank_ret;
}
// C++ wants designators in the order of the struct's fields, so a new entry goes where
// df_sensor_ops_t declares it. A path that calls one of the null entries without testing it first
// would crash the test.
const df_sensor_ops_t FAKE_OPS = {
    .select_fmt = f_select,
    .get_cur_fmt = f_cur_fmt,
    .get_bayer = f_bayer,
    .get_cur_fps = f_fps,
    .get_min_vblank = f_vblank,
    .get_scenario_id = nullptr,
    .init_i2c_regs = nullptr,
    .set_pdaf_area_para = nullptr,
    .set_sync_mode = nullptr,
    .stream_on_off = nullptr,
    .color_bar_on_off = nullptr,
};
// Static storage keeps the addresses handed to df_sensor_install valid from SetUp to TearDown,
// whichever task uses them.
df_sensor_t g_sensor[3];

// Boots through the base fixture, then installs a fake sensor for cameras 0 to 2. TearDown undoes
// this in reverse, withdrawing the sensors before the base is taken down.
class DataflowUsecase : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        for (uint32_t cam = 0; cam < 3; cam++) {
            // g_fake outlives a test, so assigning a fresh object drops the recorded calls, return
            // codes and sizes that the previous test left.
            g_fake[cam] = FakeSensor();
            g_sensor[cam] = {{}, 0x1234u + cam, &FAKE_OPS};
            snprintf(g_sensor[cam].name, sizeof(g_sensor[cam].name), "fake_sensor_%u", cam);
            df_sensor_install(cam, &g_sensor[cam]);
        }
    }
    void TearDown() override
    {
        for (uint32_t cam = 0; cam < 3; cam++)
            df_sensor_install(cam, nullptr);
        DataflowBoot::TearDown();
    }
    // Each stream is given as {index, width, height, format}, and the width is also copied into
    // the fourth field of its record. {BO_YUV_PRE, 1920, 1080, 0} becomes stream_cfg[BO_YUV_PRE] =
    // {0, 1920, 1080, 1920, 0}.
    static usecase_cfg_t usecase(uint32_t cam, std::initializer_list<std::array<uint32_t, 4>> streams)
    {
        usecase_cfg_t uc;
        // Streams that are not listed stay at size 0 and format 0, and mode_flags starts at 0.
        memset(&uc, 0, sizeof(uc));
        uc.cam_id = cam;
        for (const auto &s : streams)
            uc.stream_cfg[s[0]] = {0, s[1], s[2], s[1], s[3]};
        return uc;
    }
    // The streams copied and the camera on pipe 0, as the use-case set-up does before the mode choice.
    static int sensor_size(const usecase_cfg_t &uc, uint32_t *w, uint32_t *h)
    {
        // The -100 below is a result no test expects, so a failed preparation cannot pass for the
        // -1 of a refused use case.
        df_priv_t *p = df_priv();
        if (p == nullptr || uc.cam_id >= DF_CAM_NUM)
            return -100;
        // The choice writes its changes into this private copy, which is why the ZSL test reads
        // the replaced size from df_priv() and not from its own uc.
        memcpy(p->stream_cfg[uc.cam_id], uc.stream_cfg, sizeof(uc.stream_cfg));
        // A camera that owns no pipe is refused with -1. Each call takes pipe 0 over from the
        // camera before it, so bas_w[0] and bas_h[0] describe the latest camera.
        p->pipe_owner[0] = uc.cam_id;
        return dataflow_calc_sensor_size(&uc, w, h);
    }
};

// The offsets 10 and 20 keep the two indices apart from each other and from the camera number:
// camera 2 gives 12 and 22, so a swapped or missed copy shows.
msg_req_acquire_camera_t acquire(uint32_t cam)
{
    msg_req_acquire_camera_t r;
    memset(&r, 0, sizeof(r));
    r.cam_id = cam;
    r.csi_index = cam + 10;
    r.i2c_index = cam + 20;
    return r;
}

}  // namespace

TEST_F(DataflowUsecase, SecondaryCameraSharesThePrimarysManager)
{
    ASSERT_TRUE(map_region());   // the managers' blocks come from the lent region
    ASSERT_TRUE(in_task([] {
        msg_req_acquire_camera_t r2 = acquire(2), r0 = acquire(0), r1 = acquire(1), r3 = acquire(3);
        EXPECT_EQ(0, dataflow_acquire_camera(&r0));
        EXPECT_EQ(0, dataflow_acquire_camera(&r2));
        EXPECT_EQ(0, dataflow_acquire_camera(&r2));   // again: no new manager
        EXPECT_EQ(0, dataflow_acquire_camera(&r1));
        EXPECT_EQ(-1, dataflow_acquire_camera(&r3));
        dataflow_algo_t *a = df_algo();
        EXPECT_EQ(a->algo_mgr_hd[0], a->algo_mgr_hd[2]);
        EXPECT_NE(a->algo_mgr_hd[0], a->algo_mgr_hd[1]);
        // The shared manager lists its cameras in the order they were acquired here: 0 in the
        // first place, 2 in the second.
        int m0 = algo_rec_mgr_index(a->algo_mgr_hd[0]);
        EXPECT_EQ(0u, algo_rec_mgr_cam(m0, 0));
        EXPECT_EQ(2u, algo_rec_mgr_cam(m0, 1));
        for (uint32_t cam = 0; cam < 3; cam++)
            EXPECT_EQ(1u, a->first_schedule[cam]) << cam;
        EXPECT_EQ(12u, df_priv()->sensor_info[2].csi_index);
        EXPECT_EQ(22u, df_priv()->sensor_info[2].i2c_index);
        // Five acquisitions give three inits: cameras 0, 1 and 2 account for one apiece, while the
        // repeat of camera 2 and the refused camera 3 add none.
        uint32_t inits = 0;
        for (uint32_t i = 0; i < algo_rec_call_count(); i++)
            inits += strcmp(algo_rec_call_get(i)->op, "init") == 0;
        EXPECT_EQ(3u, inits);

        // A manager that cannot be made is reported and leaves the camera unbound.
        EXPECT_EQ(0, dataflow_release_camera(1));
        // Camera 1 was released just above because an acquisition that finds a manager in place
        // would not reach the failing init. The error code must come back unchanged.
        algo_rec_fail("init", -38);
        EXPECT_EQ(-38, dataflow_acquire_camera(&r1));
        EXPECT_EQ(nullptr, a->algo_mgr_hd[1]);
    }));
    // Both acquisitions of camera 2 log this, the repeated one included.
    EXPECT_EQ(2u, log_count("SECONDARY_CAMERA do not create algo manager"));
}

// The dual module's two cameras hold one manager: releasing either one ends
// it for both, and no copy of its handle is left behind (a camera acquired
// later would take the stale copy for its own manager and never start).
TEST_F(DataflowUsecase, ReleasingEitherCameraOfASharedManagerLeavesNoCopyOfItsHandle)
{
    ASSERT_TRUE(map_region());
    ASSERT_TRUE(in_task([] {
        dataflow_algo_t *a = df_algo();
        const msg_req_acquire_camera_t r0 = acquire(0), r2 = acquire(2);
        for (uint32_t released : {0u, 2u}) {
            SCOPED_TRACE(released);
            ASSERT_EQ(0, dataflow_acquire_camera(&r0));
            ASSERT_EQ(0, dataflow_acquire_camera(&r2));
            ASSERT_EQ(0, dataflow_release_camera(released));
            EXPECT_EQ(nullptr, a->algo_mgr_hd[0]);
            EXPECT_EQ(nullptr, a->algo_mgr_hd[2]);
            // 2 - released names the other camera: 2 when 0 was released, 0 when 2 was. Its
            // manager is already gone by then, and the release must still return 0.
            EXPECT_EQ(0, dataflow_release_camera(2 - released));
        }
        // The secondary acquired alone (the primary's acquisition failed)
        // makes the manager in the primary's slot; released, it leaves
        // none there, and the primary acquired next gets a manager.
        ASSERT_EQ(0, dataflow_acquire_camera(&r2));
        ASSERT_EQ(0, dataflow_release_camera(2));
        EXPECT_EQ(nullptr, a->algo_mgr_hd[0]);
        ASSERT_EQ(0, dataflow_acquire_camera(&r0));
        // This check returns 0 for a usable handle, so it does not read as a boolean.
        EXPECT_EQ(0, is_legal_mgr_handle(a->algo_mgr_hd[0]));
        EXPECT_EQ(0, dataflow_release_camera(0));
    }));
}

TEST_F(DataflowUsecase, UsecaseCheckOfPreviewLimitAndAlignment)
{
    // Each refusal changes little from an accepted size. 1080 is a multiple of 8 but not of 16 and
    // passes, while 1284 leaves 4 over when divided by 8. The fourth case has a good preview, so
    // the check must go on to later streams, and a use case with no streams passes.
    struct Case {
        std::vector<std::array<uint32_t, 4>> streams;
        int ret;
        const char *log;
    } cases[] = {
        {{{BO_YUV_PRE, 1920, 1080, 0}}, 0, nullptr},
        {{{BO_YUV_PRE, 1922, 1080, 0}}, -1, "error: stream width = 1922, height = 1080 not support"},
        {{{BO_YUV_PRE, 1920, 1082, 0}}, -1, "error: stream width = 1920, height = 1082 not support"},
        {{{BO_YUV_PRE, 1280, 720, 0}, {BO_YUV_CAP, 1284, 960, 0}}, -1,
         "error: stream 4 width = 1284, height = 960 not support"},
        {{{BO_YUV_VID, 1280, 721, 0}}, -1, "error: stream 3 width = 1280, height = 721 not support"},
        {{}, 0, nullptr},
    };
    for (const Case &c : cases) {
        usecase_cfg_t uc;
        memset(&uc, 0, sizeof(uc));
        for (const auto &s : c.streams)
            uc.stream_cfg[s[0]] = {0, s[1], s[2], 0, s[3]};
        // The log is emptied for each case, so the count of 1 below belongs to that case alone.
        clear_fw_log();
        // 99 is neither 0 nor -1, so a check that never stored its result fails the comparison.
        int ret = 99;
        ASSERT_TRUE(in_task([&] { ret = check_usecase_config(&uc); }));
        EXPECT_EQ(c.ret, ret);
        if (c.log != nullptr) {
            EXPECT_EQ(1u, log_count(c.log)) << c.log;
        }
    }
}

TEST_F(DataflowUsecase, SensorModeChoiceLimitsAndResults)
{
    ASSERT_TRUE(in_task([this] {
        uint32_t w = 0, h = 0;
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_CAP, 4000, 3000, 0},
                                       {BO_RAW_SEN, 0, 0, 1}});
        // 0x48 holds two bits, 0x40 and 0x8, so this covers a conflict and not a lone flag.
        uc.mode_flags = 0x48;   // 0x8 wins
        ASSERT_EQ(0, sensor_size(uc, &w, &h));
        EXPECT_EQ(4000u, w);
        EXPECT_EQ(3000u, h);
        // The first size is six times the 4000x3000 capture (6 * 4000 = 24000, 6 * 3000 = 18000)
        // and the second is the largest output asked for. The 12 bits go with format 1 of
        // BO_RAW_SEN.
        const uint32_t args[6] = {12, 24000, 18000, 4000, 3000, 4};
        EXPECT_EQ(0, memcmp(args, g_fake[0].select_args, sizeof(args)));
        const df_sensor_info_t &si = df_priv()->sensor_info[0];
        EXPECT_EQ(1u, si.pix_bits);
        // 1000000 / 33333 is 30.0003, so the expected 31 needs rounding up; a truncating division
        // would give 30.
        EXPECT_EQ(31u, si.fps);
        EXPECT_EQ(600u, si.min_vblank);
        EXPECT_EQ(2u, si.bayer);
        EXPECT_EQ(2u, df_priv()->sensor_mode_class);
        // With a preview present the base is the preview's size, although the capture is larger.
        EXPECT_EQ(1920u, df_priv()->bas_w[0]);
        EXPECT_EQ(1080u, df_priv()->bas_h[0]);

        // The sensor's failures of the frame interval and blanking fall back.
        g_fake[1].fps_ret = -5;
        g_fake[1].vblank_ret = -5;
        // The fake still writes 9999 while returning -5, so the 600 expected below proves that the
        // written value was ignored.
        g_fake[1].vblank = 9999;
        usecase_cfg_t uc1 = usecase(1, {{BO_YUV_CAP, 4000, 3000, 0}});
        ASSERT_EQ(0, sensor_size(uc1, &w, &h));
        EXPECT_EQ(31u, df_priv()->sensor_info[1].fps);
        EXPECT_EQ(600u, df_priv()->sensor_info[1].min_vblank);
        EXPECT_EQ(4000u, df_priv()->bas_w[0]);   // neither preview nor video: the largest output
        EXPECT_EQ(3000u, df_priv()->bas_h[0]);

        // A ZSL stream is replaced by the sensor's output size.
        usecase_cfg_t uc2 = usecase(2, {{BO_YUV_PRE, 1280, 720, 0}, {BO_RAW_ZSL, 3264, 2448, 2}});
        ASSERT_EQ(0, sensor_size(uc2, &w, &h));
        EXPECT_EQ(4000u, df_priv()->stream_cfg[2][BO_RAW_ZSL].width);
        EXPECT_EQ(3000u, df_priv()->stream_cfg[2][BO_RAW_ZSL].height);
        EXPECT_EQ(0u, df_priv()->sensor_info[2].pix_bits);   // BO_RAW_SEN's format, 0, comes last
        // Format 0 selects 10 bits, against 12 for format 1 on camera 0. The ZSL stream's own
        // format 2 has no say in it.
        EXPECT_EQ(10u, g_fake[2].select_args[0]);
    }));
    EXPECT_EQ(1u, log_count("get_cur_fps fail"));
    EXPECT_EQ(1u, log_count("get_min_vblank fail"));
}

TEST_F(DataflowUsecase, CaptureUnderASixthOfTheSensorAndOtherRefusals)
{
    // The bounds in numbers: 4608 / 6 = 768 is just accepted, while 6 * 760 = 4560 falls short of
    // 4608. 24 * 160 = 3840 is less than the 4000 wide ZSL stream. In the last case a 160 wide
    // capture caps the sensor at 6 * 160 = 960, below the 1920 the preview needs.
    struct Case {
        const char *what;
        std::vector<std::array<uint32_t, 4>> streams;
        uint32_t sensor_w;
        int ret;
        const char *log;
    } cases[] = {
        {"capture of exactly a sixth", {{BO_YUV_CAP, 768, 576, 0}}, 4608, 0, nullptr},
        {"capture under a sixth", {{BO_YUV_CAP, 760, 576, 0}}, 4608, -1, "upper layer check error"},
        {"raw format 3", {{BO_YUV_PRE, 1280, 720, 0}, {BO_RAW_ZSL, 4000, 3000, 3}}, 4000, -1, "pix fmt unsupport"},
        {"ZSL wider than 24 previews", {{BO_YUV_PRE, 160, 120, 0}, {BO_RAW_ZSL, 4000, 2000, 0}}, 4000, -1,
         "not support raw_zsl width size"},
        {"output above the limit", {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_CAP, 160, 120, 0}}, 4000, -1,
         "calc sensor max out size fail"},
    };
    for (const Case &c : cases) {
        // Just the width varies between cases; the fake's height stays at 3000.
        g_fake[0].width = c.sensor_w;
        clear_fw_log();
        int ret = 99;
        ASSERT_TRUE(in_task([&] {
            usecase_cfg_t uc;
            // Zeroing also sets cam_id to 0, the camera whose fake was adjusted above.
            memset(&uc, 0, sizeof(uc));
            for (const auto &s : c.streams)
                uc.stream_cfg[s[0]] = {0, s[1], s[2], 0, s[3]};
            uint32_t w, h;
            ret = sensor_size(uc, &w, &h);
        }));
        EXPECT_EQ(c.ret, ret) << c.what;
        if (c.log != nullptr) {
            EXPECT_EQ(1u, log_count(c.log)) << c.what;
        }
    }
}

TEST_F(DataflowUsecase, MissingSensorOperationsFailTheChoice)
{
    df_sensor_install(0, nullptr);
    ASSERT_TRUE(in_task([] {
        usecase_cfg_t uc = usecase(0, {{BO_YUV_PRE, 1280, 720, 0}});
        uint32_t w, h;
        EXPECT_EQ(-1, sensor_size(uc, &w, &h));
        // Called directly here, because sensor_size would put the camera back on pipe 0. This
        // refusal comes before the sensor is asked, so "set_fmt fail" is logged once and not
        // twice.
        df_priv()->pipe_owner[0] = 3;
        EXPECT_EQ(-1, dataflow_calc_sensor_size(&uc, &w, &h));   // camera without a pipe
    }));
    EXPECT_EQ(1u, log_count("set_fmt fail"));
}

TEST_F(DataflowUsecase, BlankingClasses)
{
    // The values sit on both sides of each edge: up to 650 is class 1, 2000 to 3000 is class 2
    // with both ends included, and the gap between them and what lies above are class 0.
    const uint32_t v[] = {0, 650, 651, 1999, 2000, 3000, 3001};
    const uint32_t cls[] = {1, 1, 0, 0, 2, 2, 0};
    for (size_t i = 0; i < sizeof(v) / sizeof(v[0]); i++)
        EXPECT_EQ(cls[i], dataflow_blanking_class(v[i])) << v[i];
}

TEST_F(DataflowUsecase, FlagsDisOnceAndRawInvalidSwitch)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        // A size other than zero, so that the clearing done by switching TNR off can be seen.
        p->tnr_prev_size = {640, 480};
        EXPECT_EQ(0, dataflow_set_flag(DF_FLAG_TNR, 0));
        EXPECT_EQ(0u, p->tnr_prev_size.width);
        EXPECT_EQ(0, dataflow_set_flag(DF_FLAG_FD, 1));
        EXPECT_EQ(1u, g_flag[DF_FLAG_FD]);
        EXPECT_EQ(0, dataflow_set_dis_flag(1));
        EXPECT_EQ(1u, g_flag[DF_FLAG_DIS]);
        EXPECT_EQ(1u, p->dis_once);
        // The first argument picks the entries: 2 means both, 1 means entry 1 alone, 3 is refused.
        // The second works inverted: 0 marks the raw data invalid, and a nonzero value such as 5
        // clears the mark.
        EXPECT_EQ(0, dataflow_set_raw_invalid(2, 0));
        EXPECT_EQ(1u, p->raw_invalid[0]);
        EXPECT_EQ(1u, p->raw_invalid[1]);
        EXPECT_EQ(0, dataflow_set_raw_invalid(1, 5));
        EXPECT_EQ(1u, p->raw_invalid[0]);
        EXPECT_EQ(0u, p->raw_invalid[1]);
        EXPECT_EQ(-1, dataflow_set_raw_invalid(3, 0));
        // g_flag is global, so the two flags raised here are lowered again for the tests that
        // follow.
        g_flag[DF_FLAG_FD] = 0;
        g_flag[DF_FLAG_DIS] = 0;
    }));
}

// Requests still queued when the use case ends are answered as flushed and
// give back every block, so their slots and the pools are whole again.
TEST_F(DataflowUsecase, DeinitAnswersQueuedRequestsAndLeavesEveryPoolFull)
{
    ap::Received r;
    ASSERT_TRUE(call(ap::IspMsg::command(COMMAND_GET_ISP_REGISTER, 1), &r));   // opens the endpoint
    ASSERT_EQ(0, map_and_create_pools());
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        dataflow_mp_t *mp = df_mp();
        // The lists are set up by hand, since this test queues its requests without running a
        // use-case set-up. They must be valid before list_add_tail and before dataflow_deinit
        // walks them.
        for (uint32_t i = 0; i < 2; i++) {
            list_init(&p->fe_ready_list[i]);
            list_init(&p->fe_work_list[i]);
            list_init(&p->be_ready_list[i]);
            list_init(&p->be_work_list[i]);
        }
        p->type = DF_S1;
        p->sensor_info[0].width = 4000;
        ASSERT_EQ(0, dataflow_get_tnr_intern_buf());
        ASSERT_EQ(0, extcmd_crop_region_init(&p->extend_cmd[DF_EXTCMD_CROP_REGION]));
        for (uint32_t i = 0; i < 3; i++) {
            isp_msg_t m = request_msg(0, {BO_YUV_PRE}, 7 + i);
            m.endpoint = tmp_rpmsg_obj->ept;   // the sender, as a received request carries it
            dataflow_blob_t *b = dataflow_build_blob(&m, 0, 0, 0);
            ASSERT_NE(nullptr, b);
            ASSERT_NE(0u, dataflow_get_one_intern_buf(b));
            // The block is taken straight from the pool and stat_held is set with it, so the
            // request owns a statistics block when it is flushed. Were these not given back, the
            // stat3a count below would be three short.
            b->p_stat_block[0] = mem_pool_get(mp->stat3a);
            b->stat_held = 1;
            // Frame 7 goes to the front end's work list, frames 8 and 9 to the back end's ready
            // list, so the end of the use case has to empty more than one list.
            list_add_tail(&b->node, i == 0 ? &p->fe_work_list[0] : &p->be_ready_list[0]);
        }
        EXPECT_EQ(0, dataflow_deinit());
        EXPECT_EQ(DF_INTERNAL_BUF_NUM, pool_free(mp->internal));
        EXPECT_EQ(DF_STAT3A_BUF_NUM, pool_free(mp->stat3a));
        EXPECT_EQ(DF_CFG_TAB_BUF_NUM, pool_free(mp->cfg_tab));
        EXPECT_EQ(DF_UPDATE_TAB_BUF_NUM, pool_free(mp->update_tab));
        EXPECT_EQ(DF_METADATA_BUF_NUM, pool_free(mp->metadata));
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(nullptr, g_cfg_blob[0][i].p_cfg_block);
        EXPECT_EQ(4000u, p->sensor_info[0].width);   // the sensor records survive
        EXPECT_EQ(DF_NO_CAMERA, p->pipe_owner[0]);
        EXPECT_EQ(0u, p->type);
    }));
    // The answers are collected outside the task, so the test runs on until they arrive. The wait
    // accepts three or more; the exact count after it catches a request answered twice.
    ASSERT_TRUE(run_until([] { return ap::inbox().size() >= 3; }, 100));
    ASSERT_EQ(3u, ap::inbox().size());
    for (uint32_t i = 0; i < 3; i++) {
        // Answers are matched by position, so frame 7 from the front end's list must be answered
        // before 8 and 9.
        const ap::IspMsg &m = ap::inbox()[i].msg;
        EXPECT_EQ(uint32_t(REQUEST_RESPONSE), m.api_name());
        EXPECT_EQ(7u + i, m.u32(0x1c));    // frame number
        EXPECT_EQ(1u, m.u32(0x120));       // flushed
    }
}
