// Default configuration of a use case: stream-router streams and DMA
// channels, the back end's clock, the multiplexer and CVDR defaults, and the
// sensor start, against recording stand-ins of the devices.
#include <cstring>
#include <string>
#include <vector>

#include "algo/ae/ae_priv.h"
#include "algo/algo_types.h"
#include "dataflow/df_default.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_fixture.h"
#include "devices/depthisp_dev.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "sim/isp/isp_regs.h"
#include "support/algo_recorder.h"

namespace {

// Runs the steps of a use case's default configuration and checks what reaches the devices. The
// fixture puts recording functions into the operation tables of the router, the back end and the
// CVDR, and installs recording sensors. The stubs append a line of text to g_calls, so comparing
// one vector checks the arguments and the order of calls across devices, while router descriptors
// are kept in g_descs. Tests set the private state directly, run a step inside in_task and then
// read these records, the log or the simulated registers.
std::vector<std::string> g_calls;
// The descriptors as sr_init leaves them, copied with mainout already filled in.
std::vector<sr_stream_desc_t> g_descs;
// Outputs handed in turn to the streams of type 1. A test can change an entry after SetUp to steer
// which DMA channel a stream ends up on. The index does not wrap, so four such streams are the
// limit for a test.
uint32_t g_next_out[4];
uint32_t g_next_idx;
uint32_t g_clk;

// The router's initialisation, reading the descriptors the dataflow builds.
int sr_init(uint32_t count, sr_stream_desc_t **desc)
{
    EXPECT_EQ(1u, count);
    sr_stream_desc_t *d = desc[0];
    // The router reports the chosen output back through the descriptor, and the dataflow derives
    // the DMA channel from it. Other streams get output 0 and use up no entry of the list.
    if (d->stream_type == 1)
        d->mainout = g_next_out[g_next_idx++];
    else
        d->mainout = 0;
    g_descs.push_back(*d);
    g_calls.push_back("sr_init " + std::to_string(d->data_type));
    return 0;
}
int be_set_clk(isp_aggregate_dev *, uint32_t mp)
{
    g_clk = mp;
    g_calls.push_back("set_clk");
    return 0;
}
int cvdr_do_config(cvdr_dev_t *, cvdr_cfg_t *cfg)
{
    // Only the first six bytes of the configuration are recorded, as plain numbers, so the
    // expected text depends on the order of its leading fields.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(cfg);
    char t[64];
    snprintf(t, sizeof(t), "cvdr_do_config %u %u %u %u %u %u", b[0], b[1], b[2], b[3], b[4], b[5]);
    g_calls.push_back(t);
    return 0;
}
int cvdr_debug(cvdr_dev_t *, uint32_t a, uint32_t b)
{
    g_calls.push_back("cvdr_debug " + std::to_string(a) + " " + std::to_string(b));
    return 0;
}

// Sensors and depth chip, each call named with its camera and arguments.
int s_scenario(uint32_t cam, uint8_t *s)
{
    *s = uint8_t(0x15 + cam);
    // Answers without recording, so asking for the scenario leaves no line in the expected call
    // lists.
    return 0;
}
int s_init_i2c(uint32_t cam)
{
    g_calls.push_back("init_i2c_regs " + std::to_string(cam));
    return 0;
}
int s_pdaf(uint32_t cam, const pdaf_area_para_t *p)
{
    // Records the first area only. "0 1 1 0,0-288,288" reads as camera 0, one area, enabled, from
    // 0,0 to 288,288.
    const pdaf_area_t &a = p->area[0];
    g_calls.push_back("set_pdaf_area_para " + std::to_string(cam) + " " + std::to_string(p->area_count) + " " +
                      std::to_string(a.area_enable) + " " + std::to_string(a.xsta) + "," + std::to_string(a.ysta) +
                      "-" + std::to_string(a.xend) + "," + std::to_string(a.yend));
    return 0;
}
int s_sync(uint32_t cam, uint32_t mode)
{
    g_calls.push_back("set_sync_mode " + std::to_string(cam) + " " + std::to_string(mode));
    return 0;
}
int s_stream(uint32_t cam, uint32_t on)
{
    g_calls.push_back("stream_on_off " + std::to_string(cam) + " " + std::to_string(on));
    return 0;
}
const df_sensor_ops_t SENSOR_OPS = {
    .select_fmt = nullptr,
    .get_cur_fmt = nullptr,
    .get_bayer = nullptr,
    .get_cur_fps = nullptr,
    .get_min_vblank = nullptr,
    .get_scenario_id = s_scenario,
    .init_i2c_regs = s_init_i2c,
    .set_pdaf_area_para = s_pdaf,
    .set_sync_mode = s_sync,
    .stream_on_off = s_stream,
    .color_bar_on_off = nullptr,
};
df_sensor_t g_sensors[3];

int d_scenario(uint8_t s, uint32_t a)
{
    char t[48];
    snprintf(t, sizeof(t), "depth_scenario 0x%x %u", s, a);
    g_calls.push_back(t);
    return 0;
}
int d_ready()
{
    g_calls.push_back("depth_ready");
    return 0;
}
int d_stream(uint32_t a, uint32_t b, uint32_t c)
{
    g_calls.push_back("depth_stream " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    return 0;
}
const df_depth_ops_t DEPTH_OPS = {.set_scenario_mode = d_scenario, .wait_status_ready = d_ready, .stream_onoff = d_stream};

// Whole tables are copied and single entries replaced, so operations that are not replaced stay
// the ones the boot installed. The copies are members of the fixture and the devices point at
// them, so the saved tables must be back in place before the fixture goes away.
class DataflowDefault : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the device pointers are used.
        if (HasFatalFailure())
            return;
        g_calls.clear();
        g_descs.clear();
        g_next_idx = 0;
        // Outputs 5 and 6 lead to DMA channels 0 and 1, the two that exist.
        g_next_out[0] = 5;
        g_next_out[1] = 6;
        hw_modules_t *hw = get_hardware_modules();
        saved_sr = hw->sr_dev->ops;
        saved_be = static_cast<const back_end_ops *>(hw->be_dev[0]->ops);
        saved_cvdr = hw->cvdr_dev->ops;
        sr_ops = *saved_sr;
        sr_ops.do_init = sr_init;
        hw->sr_dev->ops = &sr_ops;
        be_ops = *saved_be;
        be_ops.set_clk = be_set_clk;
        hw->be_dev[0]->ops = &be_ops;
        cvdr_ops = *saved_cvdr;
        cvdr_ops.do_config = cvdr_do_config;
        cvdr_ops.set_debug_enable = cvdr_debug;
        hw->cvdr_dev->ops = &cvdr_ops;
        for (uint32_t cam = 0; cam < 3; cam++) {
            g_sensors[cam] = {{}, 0, &SENSOR_OPS};
            df_sensor_install(cam, &g_sensors[cam]);
        }
    }
    void TearDown() override
    {
        // The devices get their own tables back before the base tear-down runs.
        hw_modules_t *hw = get_hardware_modules();
        hw->sr_dev->ops = saved_sr;
        hw->be_dev[0]->ops = saved_be;
        hw->cvdr_dev->ops = saved_cvdr;
        for (uint32_t cam = 0; cam < 3; cam++)
            df_sensor_install(cam, nullptr);
        // Done for every test, including those that installed no depth table.
        df_depth_install(nullptr);
        DataflowBoot::TearDown();
    }
    const sr_ops_t *saved_sr = nullptr;
    const back_end_ops *saved_be = nullptr;
    const cvdr_ops_t *saved_cvdr = nullptr;
    sr_ops_t sr_ops{};
    back_end_ops be_ops{};
    cvdr_ops_t cvdr_ops{};
};

// A use case with everything zero except the camera; what else a test needs goes into the private
// state.
usecase_cfg_t uc_of(uint32_t cam)
{
    usecase_cfg_t uc;
    memset(&uc, 0, sizeof(uc));
    uc.cam_id = cam;
    return uc;
}

}  // namespace

TEST_F(DataflowDefault, Lookups)
{
    ASSERT_TRUE(in_task([] {
        uint32_t a = 99, b = 99;
        struct R {
            uint32_t in;
            int ret;
            // The last row is a refusal: the outputs keep the 99 they were given, so a failed
            // lookup must not write them.
            uint32_t scheme, dt;
        } reformat[] = {{0, 0, 2, 0x2b}, {1, 0, 3, 0x2c}, {2, 0, 4, 0x2d}, {3, -1, 99, 99}};
        for (const R &r : reformat) {
            a = b = 99;
            EXPECT_EQ(r.ret, dataflow_get_sr_reformat(r.in, &a, &b)) << r.in;
            EXPECT_EQ(r.scheme, a);
            EXPECT_EQ(r.dt, b);
        }
        // Cameras 0 and 1 share FIFO 1, and camera 2 has FIFO 0.
        const uint32_t fifo[3] = {1, 1, 0};
        for (uint32_t cam = 0; cam < 3; cam++) {
            EXPECT_EQ(0, dataflow_get_sr_fifo_index(cam, &a));
            EXPECT_EQ(fifo[cam], a);
        }
        EXPECT_EQ(-1, dataflow_get_sr_fifo_index(3, &a));
        // The ports pair up by position: 16 and 18 give 2, 17 and 19 give 3, and 22 gives 4. Port
        // 20 lies inside that range but has no entry, so it is refused below.
        const uint32_t cvdr_in[] = {16, 17, 18, 19, 22}, dma[] = {2, 3, 2, 3, 4};
        for (uint32_t i = 0; i < 5; i++) {
            EXPECT_EQ(0, convert_cvdr_id_to_dma(cvdr_in[i], &a));
            EXPECT_EQ(dma[i], a);
        }
        EXPECT_EQ(-1, convert_cvdr_id_to_dma(20, &a));
        df_priv_t *p = df_priv();
        // The raw port depends on the use case as well as the camera: under DF_D1 camera 0 has 16,
        // camera 2 has 17 and camera 1 has none, while under DF_S1 camera 1 gets 22.
        p->type = DF_D1;
        EXPECT_EQ(0, dataflow_get_sensor_raw_id(p, 0, &a));
        EXPECT_EQ(16u, a);
        EXPECT_EQ(0, dataflow_get_sensor_raw_id(p, 2, &a));
        EXPECT_EQ(17u, a);
        EXPECT_EQ(-1, dataflow_get_sensor_raw_id(p, 1, &a));
        p->type = DF_S1;
        EXPECT_EQ(0, dataflow_get_sensor_raw_id(p, 1, &a));
        EXPECT_EQ(22u, a);
    }));
    EXPECT_EQ(1u, log_count("fail not supported raw format"));
    EXPECT_EQ(1u, log_count("invalid camera_id"));
    EXPECT_EQ(1u, log_count("invalid cvdr id 20"));
    EXPECT_EQ(1u, log_count("unsurpported cam_id 1"));
}

TEST_F(DataflowDefault, MainStreamDescriptorOfARaw12Sensor)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        // The 1 after the size is the raw depth code, which the reformat lookup turns into scheme
        // 3 and data type 0x2c.
        p->sensor_info[1] = {0, 1, 2, 4000, 3000, 1, 30, 0, 600};
        p->stream_cfg[1][BO_RAW_SEN] = {0, 4000, 3000, 0, 1};
        usecase_cfg_t uc = uc_of(1);
        EXPECT_EQ(0, default_config_sr_dev(&uc, p));
    }));
    ASSERT_EQ(1u, g_descs.size());
    const sr_stream_desc_t &d = g_descs[0];
    EXPECT_EQ(0u, d.stream_type);
    EXPECT_EQ(2u, d.csi_idx);
    EXPECT_EQ(1u, d.fifo_index);
    EXPECT_EQ(0x2cu, d.data_type);
    EXPECT_EQ(3u, d.scheme);
    EXPECT_EQ(5u, d.out_stage);
    EXPECT_EQ(0u, d.pixfrag_convert);
    EXPECT_EQ(0x1fu, d.rf_ctrl);
    EXPECT_EQ(4000u, d.width);
    EXPECT_EQ(3000u, d.height);
    EXPECT_EQ(2u, d.dpcm);
    EXPECT_EQ(4u, d.side_mode);
    EXPECT_EQ(0u, d.left_right);
    EXPECT_EQ(14u, d.rightout);
    EXPECT_EQ(1u, d.post_en);
    EXPECT_EQ(6u, d.post_param1);
    // The raw output follows from two lookups: under DF_S1 the sensor's raw port is 22, and
    // convert_cvdr_id_to_dma turns 22 into 4.
    EXPECT_EQ(1u, d.sensor_raw);
    EXPECT_EQ(4u, d.sensor_raw_out);   // CVDR port 22
}

// A camera id past the three cameras has no sensor record to read the raw
// depth from; the FIFO lookup refuses it, and no stream is set up.
TEST_F(DataflowDefault, UnknownCameraIdFailsAtTheFifoLookup)
{
    for (uint32_t cam : {3u, 4u}) {
        SCOPED_TRACE(cam);
        // The log is cleared in each round so that the counts of one belong to that camera id
        // alone.
        clear_fw_log();
        ASSERT_TRUE(in_task([cam] {
            df_priv_t *p = df_priv();
            p->type = DF_S1;
            usecase_cfg_t uc = uc_of(cam);
            EXPECT_EQ(-1, default_config_sr_dev(&uc, p));
        }));
        EXPECT_EQ(1u, log_count("invalid camera_id")) << fw_log();
        EXPECT_EQ(1u, log_count("'dataflow_get_sr_fifo_index(cam_id, &fifo_index)' failed")) << fw_log();
        // Shows that the failure comes from the camera id and not from a missing pointer found
        // earlier.
        EXPECT_EQ(0u, log_count("NULL parameters!")) << fw_log();
        EXPECT_TRUE(g_descs.empty());
    }
}

// A sensor size wider than the descriptor's 16-bit fields is held at their
// top (the router then refuses it as out of range), never cut to a size it
// would take.
TEST_F(DataflowDefault, SensorSizeBeyondSixteenBitsIsHeldAtTheTop)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        // The width is 69536; cut to 16 bits it would become 4000, a believable size. The expected
        // value is the clamp to 65535.
        p->sensor_info[1] = {0, 1, 2, 0x10000u + 4000u, 0x10000u + 3000u, 1, 30, 0, 600};
        p->stream_cfg[1][BO_RAW_SEN] = {0, 4000, 3000, 0, 1};
        usecase_cfg_t uc = uc_of(1);
        (void)default_config_sr_dev(&uc, p);
    }));
    ASSERT_EQ(1u, g_descs.size());
    EXPECT_EQ(0xFFFFu, g_descs[0].width);
    EXPECT_EQ(0xFFFFu, g_descs[0].height);
}

TEST_F(DataflowDefault, DualDepthSetsUpMetadataThenDepthOnChannelsZeroAndOne)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_D1;
        p->sensor_info[0] = {0, 0, 0, 4000, 3000, 0, 30, 0, 600};
        p->stream_cfg[0][BO_DEP_D2] = {0, 640, 480, 0, 0};
        usecase_cfg_t uc = uc_of(0);
        EXPECT_EQ(0, default_config_sr_dev(&uc, p));
        EXPECT_EQ(0, find_cam_id_by_irq(EV_DMA_CH0_EOF));
        EXPECT_EQ(23, find_outport_by_datatype(DMA_DATA_TYPE_METADATA));
        EXPECT_EQ(0x40000, find_irq_event_by_datatype(DMA_DATA_TYPE_DEPTH));
    }));
    // Two type 1 streams and then the main one. The first two take outputs 5 and 6 from the list,
    // which become channels 0 and 1.
    ASSERT_EQ(3u, g_descs.size());
    EXPECT_EQ(0x35u, g_descs[0].data_type);
    EXPECT_EQ(1280u, g_descs[0].width);
    EXPECT_EQ(1u, g_descs[0].channel);
    EXPECT_EQ(0x37u, g_descs[1].data_type);
    EXPECT_EQ(640u, g_descs[1].width);
    EXPECT_EQ(480u, g_descs[1].height);
    EXPECT_EQ(2u, g_descs[1].channel);
    EXPECT_EQ(0x2bu, g_descs[2].data_type);   // the main stream last
    EXPECT_EQ(1u, log_count("meta_desc.mainout = 5, dma_channel: 0"));
    EXPECT_EQ(1u, log_count("depth_desc.mainout = 6, dma_channel: 1"));
}

TEST_F(DataflowDefault, PdafStreamOnAChannelTheRouterCannotGiveIsRefused)
{
    // The channel is the output less 5, so 7 asks for channel 2, one past the last.
    g_next_out[0] = 7;
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        p->pdaf_enable[0] = 1;
        usecase_cfg_t uc = uc_of(0);
        EXPECT_EQ(-1, default_config_sr_dev(&uc, p));
        EXPECT_EQ(-1, find_outport_by_datatype(DMA_DATA_TYPE_PDAF));
    }));
    EXPECT_EQ(1u, log_count("pdaf_desc.mainout = 7, dma_channel: 2"));
    EXPECT_EQ(1u, log_count("invalid dma_channel: 2"));
    // The PDAF stream is set up before the main one, and its failure ends the step, so no main
    // descriptor follows.
    ASSERT_EQ(1u, g_descs.size());
    EXPECT_EQ(0x36u, g_descs[0].data_type);
    EXPECT_EQ(772u, g_descs[0].width);
}

// A failing step of the whole default configuration is reported under the
// configuration's tag.
TEST_F(DataflowDefault, FailingStepOfTheWholeConfigurationLogsUnderItsTag)
{
    g_next_out[0] = 7;   // the PDAF stream gets an output no channel has
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        p->pipe_owner[0] = 0;
        p->pdaf_enable[0] = 1;
        usecase_cfg_t uc = uc_of(0);
        EXPECT_EQ(-1, dataflow_default_config_all(g_df, &uc));
    }));
    EXPECT_EQ(1u, log_count("[E/dataflow_config] <dataflow_default_config_all,")) << fw_log();
    // The message quotes the failing call as written in the source, argument names included.
    EXPECT_EQ(1u, log_count("'default_config_sr_dev(p_use_cfg, df)' failed"));
}

TEST_F(DataflowDefault, StripeAndPassThroughTypesAdjustTheMainDescriptor)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        usecase_cfg_t uc = uc_of(0);
        p->type = DF_M1;
        // The left part is the first stripe's width less the overlap: 2368 - 128 = 2240.
        p->size_info[0].fe_work_size[0].width = 2368;
        EXPECT_EQ(0, default_config_sr_dev(&uc, p));
        p->type = DF_T2;
        EXPECT_EQ(0, default_config_sr_dev(&uc, p));
    }));
    ASSERT_EQ(2u, g_descs.size());
    EXPECT_EQ(1u, g_descs[0].left_right);
    EXPECT_EQ(0x80u, g_descs[0].overlap);
    EXPECT_EQ(2240u, g_descs[0].left_size);
    // DF_T2 takes the main stream out at stage 4 with fragment conversion on, where DF_S1 uses
    // stage 5 with it off.
    EXPECT_EQ(4u, g_descs[1].out_stage);
    EXPECT_EQ(1u, g_descs[1].pixfrag_convert);
}

// The router itself reads the descriptor the set-up builds: the M1 split
// (overlap 128, left size W0 - 128), the two post units with parameters 6 and
// 6 feeding the two pipes, and the reformatter of the sensor's size and depth.
TEST_F(DataflowDefault, RouterProgramsTheMainDescriptorItIsGiven)
{
    const uint32_t sr = 0xe8421000u;
    // Puts the router's own operations back in place of the recording sr_init, so the descriptor
    // ends up in the simulated registers.
    get_hardware_modules()->sr_dev->ops = saved_sr;
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        // Takes the router down first, so that the set-up's init is the one that programs it.
        ASSERT_EQ(0, get_hardware_modules()->sr_dev->ops->deinit());
        p->type = DF_M1;
        p->sensor_info[0] = {0, 0, 0, 4000, 3000, 0, 30, 0, 600};
        p->size_info[0].fe_work_size[0].width = 2112;
        usecase_cfg_t uc = uc_of(0);
        EXPECT_EQ(0, default_config_sr_dev(&uc, p));
    }));
    // The register holds both values halved: the left size 2112 - 128 = 1984 as 992 in the low
    // half, and the overlap 128 as 64 in the high half.
    EXPECT_EQ((1984u >> 1) | (0x80u >> 1) << 16, sim_isp_reg_peek(sr + 0x70));
    EXPECT_EQ(6u | 6u << 16, sim_isp_reg_peek(sr + 0x74));
    // Width and height are stored less one, as 3999 and 2999. The 2 at bit 13 equals the scheme
    // that depth code 0 looks up.
    EXPECT_EQ(0x80000000u | 3999u << 16 | 2u << 13 | 2999u, sim_isp_reg_peek(sr + 0x20));
    // Both halves leave the post units (sources 9, 10) for the two pipes.
    EXPECT_EQ(0x1a19u, sim_isp_reg_peek(sr + 0x7c) & 0xffffu);
}

TEST_F(DataflowDefault, ClockThroughputInSixtyFourBits)
{
    struct Case {
        // The expected values are about 1.3733 times the pixel rate in millions. 30 x 4000 x 3000
        // is 360 and gives 494; 300 x 4608 x 3456 is 4777.6 and gives 6561, whereas the wrapped
        // product of 482.6 would give 662.
        uint32_t fps, w, h;
        uint32_t mp;
    } cases[] = {
        {30, 4000, 3000, 494},
        // 300 x 4608 x 3456 passes 2^32: wrapped it would give 662.
        {300, 4608, 3456, 6561},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(in_task([&] {
            df_priv_t *p = df_priv();
            p->sensor_info[0].fps = c.fps;
            p->size_info[0].preview_yuv = {1920, 1080};
            p->size_info[0].prev_raw_size = {c.w, c.h};
            EXPECT_EQ(0, dataflow_set_clk_divider(g_df, 0));
        }));
        EXPECT_EQ(c.mp, g_clk) << c.fps;
    }
}

TEST_F(DataflowDefault, MultiplexerAndCvdrDefaults)
{
    // Zeroed first, so that the value read back can only come from the configuration.
    sim_isp_reg_poke(0xE8420104u, 0);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, default_config_vpm_dev(DF_S1));
        EXPECT_EQ(0, default_config_cvdr_dev(DF_S1));
    }));
    EXPECT_EQ(0x000805d0u, sim_isp_reg_peek(0xE8420094u));
    EXPECT_EQ(0x0180000fu, sim_isp_reg_peek(0xE8420104u));
    // The CVDR is configured first and its debug switched on afterwards, with nothing else
    // recorded.
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ("cvdr_do_config 1 0 32 15 31 1", g_calls[0]);
    EXPECT_EQ("cvdr_debug 1 1", g_calls[1]);
}

TEST_F(DataflowDefault, SingleCameraSensorStart)
{
    ASSERT_TRUE(map_region());   // the manager's block comes from the lent region
    df_depth_install(&DEPTH_OPS);
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        p->sensor_mode_class = 3;
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        // Drops what the manager's init recorded, so the one call counted below is the message
        // sent by the sensor start.
        algo_rec_clear();
        EXPECT_EQ(0, default_config_sensor_dev(0, df_algo(), p));
        EXPECT_EQ(1u, g_sensor_status[0]);
        ASSERT_EQ(1u, algo_rec_call_count());
        EXPECT_EQ(11u, algo_rec_call_get(0)->msg.type);
        // The word is 1 because sensor_mode_class is 3; the test after next runs the other
        // classes.
        EXPECT_EQ(1u, algo_rec_call_get(0)->msg.w[1]);   // the summing-mode word
        EXPECT_EQ(0u, algo_rec_call_get(0)->msg.w[0]);
    }));
    // The order matters as much as the arguments: the depth chip gets its scenario before the
    // sensor is initialised, it is waited for before it streams, and the sensor starts last.
    const std::vector<std::string> expect = {
        "depth_scenario 0x45 0", "init_i2c_regs 0", "set_pdaf_area_para 0 1 1 0,0-288,288", "depth_ready",
        "depth_stream 1 0 0",    "stream_on_off 0 1",
    };
    EXPECT_EQ(expect, g_calls);
}

// The sensor-mode hint reaches the AE module as its summing mode: only a
// sensor-mode class of 3 selects the summed readout.
TEST_F(DataflowDefault, SensorModeClassReachesTheAeModuleAsItsSummingMode)
{
    ASSERT_TRUE(map_region());
    struct Case {
        uint32_t mode_class;
        uint32_t sum_mode;
    };
    // Class 3 comes back at the end to show that the summed readout can be switched on again after
    // it was off.
    const Case cases[] = {{3, 1}, {0, 0}, {2, 0}, {4, 0}, {3, 1}};
    ASSERT_TRUE(in_task([&cases] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        // The use-case mode is set before the AE module is looked up in the manager.
        ASSERT_EQ(0, algo_mgr_set_uc_mode(df_algo()->algo_mgr_hd[0], 0, 0));
        algo_handle_t *ae = algo_find_by_id(df_algo()->algo_mgr_hd[0], ALGO_ID_AE);
        ASSERT_NE(nullptr, ae_priv_of(ae));
        for (const Case &c : cases) {
            p->sensor_mode_class = c.mode_class;
            ae_priv_of(ae)->sum_mode = 7;   // neither answer: the message must write it
            EXPECT_EQ(0, default_config_sensor_dev(0, df_algo(), p));
            EXPECT_EQ(c.sum_mode, ae_priv_of(ae)->sum_mode) << "sensor-mode class " << c.mode_class;
        }
        EXPECT_EQ(0, algo_mgr_deinit(&df_algo()->algo_mgr_hd[0]));
    }));
}

namespace {
// The acquired chip's own operations, recorded as the installed table's are.
int chip_scenario(depthisp_dev_t *, uint8_t s, uint8_t a)
{
    // Forwards to the recorder of the installed table, so both ways of reaching a depth chip write
    // the same text and can expect the same list.
    return d_scenario(s, a);
}
int chip_ready(depthisp_dev_t *)
{
    return d_ready();
}
int chip_stream(depthisp_dev_t *, uint8_t a, uint8_t b, uint8_t c)
{
    return d_stream(a, b, c);
}
}  // namespace

// Without a table installed the set-up drives the depth chip the
// application processor acquired, on whichever bus it sits.
TEST_F(DataflowDefault, AcquiredDepthChipGetsItsScenarioReadyWaitAndStream)
{
    ASSERT_TRUE(map_region());
    static const depthisp_ops_t ops = {.setup = nullptr, .get_chip_id = nullptr, .set_scenario_mode = chip_scenario,
                                       .stream_onoff = chip_stream, .set_ouput_fmt = nullptr,
                                       .wait_status_ready = chip_ready, .set_3a_info = nullptr};
    depthisp_dev_t chip{};
    chip.depthisp_ops = &ops;
    hw_modules_t *hw = get_hardware_modules();
    // A slot other than the first, so a set-up that looked only at slot 0 would miss the chip.
    hw->depthisp_dev[2] = &chip;
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_S1;
        p->sensor_mode_class = 3;
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        EXPECT_EQ(0, default_config_sensor_dev(0, df_algo(), p));
    }));
    // The chip is a local variable, so the hardware table must drop its pointer before the test
    // returns.
    hw->depthisp_dev[2] = nullptr;
    const std::vector<std::string> expect = {
        "depth_scenario 0x45 0", "init_i2c_regs 0", "set_pdaf_area_para 0 1 1 0,0-288,288", "depth_ready",
        "depth_stream 1 0 0",    "stream_on_off 0 1",
    };
    EXPECT_EQ(expect, g_calls);
}

TEST_F(DataflowDefault, DualStartsBothSensorsSecondaryFirstOnlyOnceBothPipesAreOwned)
{
    ASSERT_TRUE(map_region());   // the manager's block comes from the lent region
    df_depth_install(&DEPTH_OPS);
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->type = DF_D1;
        // Only pipe 0 is owned at the first start, so that call prepares camera 0 and leaves both
        // sensors unstarted.
        p->pipe_owner[0] = 0;
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], fake_sensor(0), 0));
        // Both cameras use the same manager here, so the slot for camera 2 needs no init of its
        // own.
        df_algo()->algo_mgr_hd[2] = df_algo()->algo_mgr_hd[0];
        EXPECT_EQ(0, set_dma_channel_info(DMA_CHANNEL_1, DMA_DATA_TYPE_DEPTH, 0));
        EXPECT_EQ(0, default_config_sensor_dev(0, df_algo(), p));
        p->pipe_owner[1] = 2;
        EXPECT_EQ(0, default_config_sensor_dev(2, df_algo(), p));
        EXPECT_EQ(1u, g_sensor_status[0]);
        EXPECT_EQ(1u, g_sensor_status[2]);
    }));
    // The first three lines come from the start of camera 0. The second start prepares camera 2,
    // waits for the depth chip and starts it, and then sets the sync mode and streams camera 2
    // ahead of camera 0.
    const std::vector<std::string> expect = {
        "depth_scenario 0x75 0", "init_i2c_regs 0", "set_pdaf_area_para 0 1 1 0,0-288,288",
        "init_i2c_regs 2",       "set_pdaf_area_para 2 1 1 0,0-288,288",
        "depth_ready",           "depth_stream 1 1 1",
        "set_sync_mode 2 2",     "set_sync_mode 0 1",
        "stream_on_off 2 1",     "stream_on_off 0 1",
    };
    EXPECT_EQ(expect, g_calls);
}

namespace {
// What the router's deinit returns, so one test can run the success and the failure in turn.
int g_deinit_ret;
int fake_sr_reset()
{
    g_calls.push_back("sr_reset");
    return 0;
}
int fake_sr_deinit()
{
    g_calls.push_back("sr_deinit");
    return g_deinit_ret;
}
}  // namespace

TEST_F(DataflowDefault, InitResourceFreesPipesEndsTheCropQueueAndResetsTheRouter)
{
    ASSERT_TRUE(map_region());
    // The router device already points at this table, so replacing entries takes effect at once;
    // TearDown restores the original.
    sr_ops.reset = fake_sr_reset;
    sr_ops.deinit = fake_sr_deinit;
    g_deinit_ret = 0;
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        p->pipe_owner[0] = 0;
        p->pipe_owner[1] = 2;
        ASSERT_EQ(0, extcmd_crop_region_init(&p->extend_cmd[DF_EXTCMD_CROP_REGION]));
        EXPECT_EQ(0, dataflow_init_resource());
        EXPECT_EQ(DF_NO_CAMERA, p->pipe_owner[0]);
        EXPECT_EQ(DF_NO_CAMERA, p->pipe_owner[1]);
        EXPECT_EQ(0u, p->extend_cmd[DF_EXTCMD_CROP_REGION].inited);
        // A positive code from the router is still a failure, and the caller sees -1 rather than
        // the 1.
        g_deinit_ret = 1;
        EXPECT_EQ(-1, dataflow_init_resource());
    }));
    // Both runs, the failing one included, reset the router before taking it down.
    const std::vector<std::string> expect = {"sr_reset", "sr_deinit", "sr_reset", "sr_deinit"};
    EXPECT_EQ(expect, g_calls);
    EXPECT_EQ(1u, log_count("failed to deinit sr dev"));
}
