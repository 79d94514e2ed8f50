// One booted use case per dataflow type, set up through dataflow_init over
// the pools the map command makes, against a golden transcript each: the size
// record, the stream-router descriptors with the outputs the router gave and
// the DMA channels bound, the tables handed to the front ends, back ends and
// scalers, the back-end clock, the CVDR entry, the subsystem control block's
// writes (path multiplexer, scaler sizes, CVDR default), the algorithm
// manager's calls and the sensor calls. dataflow_deinit then leaves every
// pool full.
#include <array>
#include <cstdarg>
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
#include "support/golden.h"

namespace {

// Builds each test's transcript by swapping selected entries in the device operation tables for
// hooks that log their arguments and then call the real operation. Sensor calls end in a fake that
// logs what changes sensor state and gives fixed answers to queries. The fixture installs the
// hooks in SetUp and puts the real tables back in TearDown. Each test maps the pools, acquires its
// cameras and calls init, which runs the use case and then drains the recorders into g_out. finish
// comes last, since it tears the use case down and compares the whole of g_out with a file.
constexpr uint32_t ISPSS_BASE = 0xE8420000u;
constexpr uint32_t ISPSS_SIZE = 0x1000u;

// Hooks and helpers all append here in call order, so the order of the lines is compared as well
// as their text. SetUp clears it, which keeps one test's lines out of the next.
std::vector<std::string> g_out;   // the transcript of the running use case
// Read by s_cur_fmt at the moment of the call. A test that wants another sensor size must
// therefore write these after SetUp, which resets them to 4000 x 3000, and before init.
uint32_t g_sensor_w[3];
uint32_t g_sensor_h[3];

// The attribute has the compiler check each format string against its arguments, which a plain
// variadic function would not get.
void out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char *fmt, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    // A line longer than 511 characters is cut here instead of overrunning the buffer, so a new
    // field added to an already long line could drop out of the transcript unnoticed.
    vsnprintf(b, sizeof(b), fmt, ap);
    va_end(ap);
    g_out.push_back(b);
}

// Gives a float as rounded decimal plus its exact bit pattern, so 1.0 reads 1(3f800000). %g keeps
// six significant digits, so two scale factors that differ only in their last bits would look
// equal without the hex part.
std::string f(float v)
{
    char b[48];
    uint32_t bits;
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    memcpy(&bits, &v, 4);
    snprintf(b, sizeof(b), "%g(%08x)", (double)v, bits);
    return b;
}

// ---- sensor --------------------------------------------------------------------------------------------
int s_select(uint32_t cam, uint32_t bits, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    out("sensor %u select_fmt bits %u", cam, bits);
    return 0;
}
// Answers from the per-camera size arrays, so cam must be below 3. Like the other queries it logs
// nothing, which keeps the transcript independent of how often the driver asks.
int s_cur_fmt(uint32_t cam, uint32_t *bits, uint32_t *w, uint32_t *h, uint32_t *)
{
    *bits = 0;   // RAW10
    *w = g_sensor_w[cam];
    *h = g_sensor_h[cam];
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
int s_init_i2c(uint32_t cam)
{
    out("sensor %u init_i2c_regs", cam);
    return 0;
}
int s_stream(uint32_t cam, uint32_t on)
{
    out("sensor %u stream %u", cam, on);
    return 0;
}
// Entries that change the sensor log a line; the getters only fill their output and return 0. The
// initialisers are designated and must stay in the order in which the struct declares its members.
const df_sensor_ops_t SENSOR_OPS = {
    .select_fmt = s_select,
    .get_cur_fmt = s_cur_fmt,
    .get_bayer = s_bayer,
    .get_cur_fps = s_fps,
    .get_min_vblank = s_vblank,
    .get_scenario_id = nullptr,
    .init_i2c_regs = s_init_i2c,
    .set_pdaf_area_para = nullptr,
    .set_sync_mode = nullptr,
    .stream_on_off = s_stream,
    .color_bar_on_off = nullptr,
};
df_sensor_t g_sensors[3];

// ---- devices: each records what it is given, then the real operation runs --------------------------------
const sr_ops_t *g_real_sr;
// The hooks are plain functions with no object to hold state, so the tables they forward to are
// kept at file scope. SetUp fills these before it installs the hooks; saving them afterwards would
// make a hook call itself.
const front_end_ops *g_real_fe[2];
const back_end_ops *g_real_be[2];
const cvdr_ops_t *g_real_cvdr;
const scaler_ops_t *g_real_scaler[5];

// Finds the pipe by comparing device addresses with the hardware table, and gives -1 for a device
// in neither slot. Callers print that -1 but forward through pipe 0's table, so an unexpected
// device shows up in the transcript and not as a bad array index.
int pipe_of(isp_aggregate_dev *dev, isp_aggregate_dev *const *table)
{
    return dev == table[0] ? 0 : dev == table[1] ? 1 : -1;
}

// Logs in two passes around the real call: the request fields before it, then mainout and rightout
// after it, because the router writes its choice of outputs into the same descriptors.
int sr_init(uint32_t n, sr_stream_desc_t **streams)
{
    for (uint32_t i = 0; i < n; i++) {
        const sr_stream_desc_t *d = streams[i];
        out("sr desc type %u csi %u fifo %u channel %u dt 0x%x w6 %u w7 %u scheme %u %ux%u lr %u split 0x%x "
            "left %u post %u %u/%u raw %u/%u",
            d->stream_type, d->csi_idx, d->fifo_index, d->channel, d->data_type, d->out_stage, d->pixfrag_convert, d->scheme,
            d->width, d->height, d->left_right, d->overlap, d->left_size, d->post_en, d->post_param0,
            d->post_param1, d->sensor_raw, d->sensor_raw_out);
    }
    int ret = g_real_sr->do_init(n, streams);
    for (uint32_t i = 0; i < n; i++) {
        const sr_stream_desc_t *d = streams[i];
        out("sr init -> %d mainout %u rightout %u", ret, d->mainout, d->rightout);
    }
    return ret;
}

// The table is logged before the real operation runs, so the transcript holds what the caller
// passed in, whatever the operation then does with it. The return code follows on a line of its
// own, which M1 searches for.
int fe_config(isp_aggregate_dev *dev, cfg_tab_fe_t *t)
{
    int p = pipe_of(dev, get_hardware_modules()->fe_dev);
    const fe_top_cfg_t &top = t->fe_top_cfg;
    out("fe %d top ctrl %d crop %u:%u-%u,%u-%u acq %u:%u,%u-%u,%u out %u:%u,%u-%u,%u bayer %u", p, top.control,
        top.crop.to_use, top.crop.h_start, top.crop.h_end, top.crop.v_start, top.crop.v_end, top.acq_window.to_use,
        top.acq_window.h_start, top.acq_window.v_start, top.acq_window.h_end, top.acq_window.v_end,
        top.out_window.to_use, top.out_window.h_start, top.out_window.v_start, top.out_window.h_end,
        top.out_window.v_end, top.bayer);
    const bas_cfg_t &bas = t->bas_cfg;
    out("fe %d bas mode %d vsel %d size %u:0x%x,0x%x,0x%x,0x%x inc %u:0x%x,0x%x coef %d", p, bas.mode,
        bas.vfilter_sel, bas.size.to_use, bas.size.h_start, bas.size.h_end, bas.size.v_start, bas.size.v_end,
        bas.inc.to_use, bas.inc.h_inc, bas.inc.v_inc, bas.active_coef);
    out("fe %d blc %d degamma %d dis %u/%d stat3a %d", p, t->blc_cfg.ctrl, t->degamma_cfg.mode,
        t->stat_dis_cfg.to_use, t->stat_dis_cfg.config, t->stat3a_cfg.control);
    int ret = g_real_fe[p < 0 ? 0 : p]->do_config(dev, t);
    out("fe %d do_config -> %d", p, ret);
    return ret;
}
int fe_init(isp_aggregate_dev *dev)
{
    int p = pipe_of(dev, get_hardware_modules()->fe_dev);
    int ret = g_real_fe[p < 0 ? 0 : p]->init_config(dev);
    out("fe %d init_config -> %d", p, ret);
    return ret;
}

// Logs the gain, size and top settings in two lines, then forwards. T2 cuts the first line at "
// tnr ", so that word and the order of the fields before it are relied on outside the golden file
// too.
int be_config(isp_aggregate_dev *dev, cfg_tab_be_t *t)
{
    int p = pipe_of(dev, get_hardware_modules()->be_dev);
    const awbgain_cfg_t &g = t->awbgain_cfg;
    const gcd_size_cfg_t &gs = t->gcd_cfg.size;
    const tnr_cfg_t &tnr = t->tnr_cfg;
    const sharpen_size_cfg_t &sh = t->sharpen_cfg.size;
    const be_top_cfg_t &top = t->be_top_cfg;
    out("be %d awb %u:%u,%u,%u,%u gcd %u:%u,%u %ux%u tnr %u/%u:%u crop %u:%ux%u sharpen %u:%ux%u", p, g.to_use,
        g.gb, g.gr, g.b, g.r, gs.to_use, gs.left, gs.top, gs.width, gs.height, tnr.to_use, tnr.bypass.to_use,
        tnr.bypass.bypass, tnr.crop_cfg.to_use, tnr.crop_cfg.right, tnr.crop_cfg.bottom, sh.to_use, sh.width,
        sh.height);
    out("be %d top bayer %u ccir %d 422 %d awb %d in %d crop %u:%u,%u %ux%u rgb2yuv %u:%03x %03x %03x", p, top.bayer,
        top.tmp_ccir_seq, top.tmp_conv_422, top.awb_enable, top.input_source, top.crop.to_use, top.crop.left,
        top.crop.top, top.crop.width, top.crop.height, top.rgb2yuv.to_use, top.rgb2yuv.rgb2yuv_coef[0],
        top.rgb2yuv.rgb2yuv_coef[4], top.rgb2yuv.rgb2yuv_coef[8]);
    int ret = g_real_be[p < 0 ? 0 : p]->do_config(dev, t);
    out("be %d do_config -> %d", p, ret);
    return ret;
}
int be_clk(isp_aggregate_dev *dev, uint32_t mp)
{
    int p = pipe_of(dev, get_hardware_modules()->be_dev);
    int ret = g_real_be[p < 0 ? 0 : p]->set_clk(dev, mp);
    out("be %d set_clk %u -> %d", p, mp, ret);
    return ret;
}

// Sums up the CVDR entry as its first six bytes and a count of the write and read ports in use, in
// place of a line per port. The line comes after the real call because it ends with the return
// code, while the ports are counted before it.
int cvdr_config(cvdr_dev_t *dev, cvdr_cfg_t *c)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(c);
    uint32_t wr = 0, rd = 0;
    // The comparison adds exactly 1 for any nonzero to_use, so the sum is a number of ports even
    // if the flag holds more than 1.
    for (uint32_t i = 0; i < 26; i++)
        wr += c->vp_wr_cfg[i].to_use != 0;
    for (uint32_t i = 0; i < 10; i++)
        rd += c->vp_rd_cfg[i].to_use != 0;
    int ret = g_real_cvdr->do_config(dev, c);
    out("cvdr head %u %u 0x%02x 0x%02x 0x%02x %u ports %u/%u -> %d", b[0], b[1], b[2], b[3], b[4], b[5], wr, rd,
        ret);
    return ret;
}

int scaler_config(scaler_dev_t *dev, scaler_cfg_t *e)
{
    hw_modules_t *hw = get_hardware_modules();
    int i = 0;
    // The bound is tested first, so hw->scaler_dev is never read past its fifth entry. A device
    // that matches none leaves i at 5, which is logged as such, and the call then goes through
    // scaler 0's table.
    while (i < 5 && hw->scaler_dev[i] != dev)
        i++;
    out("scaler %d use %u bypass %u/%u fmt %u crop %s,%s out %s x %s inc %s,%s", i, e->to_use, e->hbypass,
        e->vbypass, e->yuv422_420, f(e->crop_x).c_str(), f(e->crop_y).c_str(), f(e->out_width).c_str(),
        f(e->out_height).c_str(), f(e->hfactor).c_str(), f(e->vfactor).c_str());
    int ret = g_real_scaler[i < 5 ? i : 0]->do_config(dev, e);
    out("scaler %d do_config -> %d", i, ret);
    return ret;
}

// ---- the transcript's other parts ----------------------------------------------------------------------------
void size_record(uint32_t cam)
{
    const df_size_t &s = df_priv()->size_info[cam];
    auto dim = [](const char *n, df_dim_t d) { out("size %s %u %u", n, d.width, d.height); };
    auto reg = [](const char *n, crop_region_t r) { out("size %s %u %u %u %u", n, r.x, r.y, r.w, r.h); };
    auto regf = [](const char *n, crop_region_f_t r) {
        out("size %s %s %s %s %s", n, f(r.x).c_str(), f(r.y).c_str(), f(r.w).c_str(), f(r.h).c_str());
    };
    reg("crop_region", s.crop_region);
    dim("preview_yuv", s.preview_yuv);
    dim("video_yuv", s.video_yuv);
    dim("capture_yuv", s.capture_yuv);
    dim("zsl_raw_size", s.zsl_raw_size);
    dim("fe_work_size[0]", s.fe_work_size[0]);
    dim("fe_work_size[1]", s.fe_work_size[1]);
    dim("prev_fe_out_size[0]", s.prev_fe_out_size[0]);
    dim("prev_fe_out_size[1]", s.prev_fe_out_size[1]);
    dim("cap_fe_out_size[0]", s.cap_fe_out_size[0]);
    dim("cap_fe_out_size[1]", s.cap_fe_out_size[1]);
    dim("prev_raw_size", s.prev_raw_size);
    dim("cap_raw_size", s.cap_raw_size);
    dim("prev_be_work_size", s.prev_be_work_size);
    dim("be_work_left_size", s.be_work_left_size);
    dim("be_work_right_size", s.be_work_right_size);
    dim("be_out_left_size", s.be_out_left_size);
    dim("be_out_right_size", s.be_out_right_size);
    reg("fe_crop1_region[0]", s.fe_crop1_region[0]);
    reg("fe_crop1_region[1]", s.fe_crop1_region[1]);
    regf("fe_bas_crop_region[0]", s.fe_bas_crop_region[0]);
    regf("fe_bas_crop_region[1]", s.fe_bas_crop_region[1]);
    reg("prev_crop2_region", s.prev_crop2_region);
    reg("cap_left_crop2_region", s.cap_left_crop2_region);
    reg("cap_right_crop2_region", s.cap_right_crop2_region);
    out("size bas_inc 0x%x 0x%x", s.bas_inc[0], s.bas_inc[1]);
    out("size yuvsc4p %s %s yuvsc4v %s %s", f(s.yuvsc4p_hinc).c_str(), f(s.yuvsc4p_vinc).c_str(),
        f(s.yuvsc4v_hinc).c_str(), f(s.yuvsc4v_vinc).c_str());
}

void dma_channels()
{
    for (uint32_t ch = 0; ch < DMA_CHANNEL_NUM; ch++) {
        // A null result marks a channel with nothing bound to it; such channels leave no line.
        const dma_channel_info_t *c = dataflow_dma_channel(ch);
        if (c != nullptr)
            out("dma channel %u data_type %u cam %u", ch, (uint32_t)c->data_type, c->cam_id);
    }
}

// The control block's writes since the last clear, in order.
void ispss_writes()
{
    // Logged ahead of the writes, so an incomplete trace shows as a difference in the transcript
    // and is not mistaken for a complete one.
    if (sim_isp_trace_dropped() != 0)
        out("register trace dropped %zu accesses", sim_isp_trace_dropped());
    // Keeps only accesses within the control block's range, and of those only the writes. Reads
    // are left out, so a change in how often the driver polls a register does not alter the
    // transcript.
    for (const std::string &l : sim_isp_trace_lines(ISPSS_BASE, ISPSS_SIZE))
        if (!l.empty() && l[0] == 'W')
            g_out.push_back("ispss " + l);
    // Emptying the trace lets a second init in the same test, as in D1, list its own writes
    // without repeating those of the first.
    sim_isp_trace_clear();
}

// Turns the recorded calls into lines, with the message type added for process_msg, and the
// process type, pipe selection and state added for prepare. Any state other than
// CAMERA_STATE_PREVIEW reads as capture.
void algo_calls()
{
    for (uint32_t i = 0; i < algo_rec_call_count(); i++) {
        const algo_rec_call *c = algo_rec_call_get(i);
        std::string s = std::string("algo ") + c->op;
        if (s == "algo process_msg")
            s += " " + std::to_string(c->msg.type);
        if (s == "algo prepare")
            s += " " + std::to_string(c->env.process_type) + "/" + std::to_string(c->env.pipe_selection) +
                 (c->args[1] == CAMERA_STATE_PREVIEW ? " preview" : " capture");
        g_out.push_back(s);
    }
    // Cleared only after the loop, because the pointers from algo_rec_call_get refer to the
    // recorder's entries.
    algo_rec_clear();
}

class DataflowUseCaseGolden : public DataflowBoot {
protected:
    void SetUp() override
    {
        DataflowBoot::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before the hardware table is used.
        if (HasFatalFailure())
            return;
        g_out.clear();
        hw_modules_t *hw = get_hardware_modules();
        g_real_sr = hw->sr_dev->ops;
        // Copies the whole table and replaces one entry, so the operations without a hook stay the
        // real ones. The same pattern serves the front ends, back ends, CVDR and scalers below.
        sr_ops = *g_real_sr;
        sr_ops.do_init = sr_init;
        hw->sr_dev->ops = &sr_ops;
        for (int p = 0; p < 2; p++) {
            // The pipe device holds its operations through a less specific pointer. The cast to
            // the full table type is needed so that the copy on the next line takes every entry.
            g_real_fe[p] = static_cast<const front_end_ops *>(hw->fe_dev[p]->ops);
            fe_ops[p] = *g_real_fe[p];
            fe_ops[p].do_config = fe_config;
            fe_ops[p].init_config = fe_init;
            hw->fe_dev[p]->ops = &fe_ops[p];
            g_real_be[p] = static_cast<const back_end_ops *>(hw->be_dev[p]->ops);
            be_ops[p] = *g_real_be[p];
            be_ops[p].do_config = be_config;
            be_ops[p].set_clk = be_clk;
            hw->be_dev[p]->ops = &be_ops[p];
        }
        g_real_cvdr = hw->cvdr_dev->ops;
        cvdr_ops = *g_real_cvdr;
        cvdr_ops.do_config = cvdr_config;
        hw->cvdr_dev->ops = &cvdr_ops;
        for (int i = 0; i < 5; i++) {
            g_real_scaler[i] = hw->scaler_dev[i]->ops;
            scaler_ops[i] = *g_real_scaler[i];
            scaler_ops[i].do_config = scaler_config;
            hw->scaler_dev[i]->ops = &scaler_ops[i];
        }
        for (uint32_t cam = 0; cam < 3; cam++) {
            g_sensor_w[cam] = 4000;
            g_sensor_h[cam] = 3000;
            g_sensors[cam] = {{}, 0, &SENSOR_OPS};
            df_sensor_install(cam, &g_sensors[cam]);
        }
        g_cam_inst[0] = 0;
        g_cam_inst[1] = 2;
    }
    // Restores the tables before the base teardown, because the replacements are members of this
    // fixture and the devices would otherwise point into a destroyed object. The fake sensors are
    // removed here too.
    void TearDown() override
    {
        hw_modules_t *hw = get_hardware_modules();
        hw->sr_dev->ops = g_real_sr;
        for (int p = 0; p < 2; p++) {
            hw->fe_dev[p]->ops = g_real_fe[p];
            hw->be_dev[p]->ops = g_real_be[p];
        }
        hw->cvdr_dev->ops = g_real_cvdr;
        for (int i = 0; i < 5; i++)
            hw->scaler_dev[i]->ops = g_real_scaler[i];
        for (uint32_t cam = 0; cam < 3; cam++)
            df_sensor_install(cam, nullptr);
        g_cam_inst[0] = g_cam_inst[1] = 3;
        DataflowBoot::TearDown();
    }

    // Static, so the tests' lambdas can call it without capturing anything. It returns void
    // because ASSERT_EQ needs that; a failed assertion leaves only this function, not the test
    // that called it.
    static void acquire(uint32_t cam)
    {
        msg_req_acquire_camera_t r;
        memset(&r, 0, sizeof(r));
        r.cam_id = cam;
        ASSERT_EQ(0, dataflow_acquire_camera(&r));
    }
    // Builds a use case from {stream type, width, height, last field} entries. The type is the
    // index into stream_cfg, so a repeated type overwrites the earlier entry, and types not listed
    // stay zero from the memset. The width is stored twice: {BO_YUV_PRE, 1920, 1080, 0} becomes
    // {0, 1920, 1080, 1920, 0} in slot BO_YUV_PRE.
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
    // One camera's use case: its transcript, then the pieces of state read back.
    static void init(const usecase_cfg_t &uc, uint32_t type)
    {
        out("---- dataflow_init camera %u type %u", uc.cam_id, type);
        // The starting values differ from what the fake sensor reports, so an output that
        // dataflow_init leaves alone would show up in the transcript as 0 or 9.
        uint32_t w = 0, h = 0, blank = 9;
        // dataflow_init takes a pointer to non-const, so it is given a copy and the caller's
        // configuration stays as it was.
        usecase_cfg_t copy = uc;
        int ret = dataflow_init(&copy, type, &w, &h, &blank);
        out("dataflow_init -> %d sensor %ux%u blanking %u", ret, w, h, blank);
        // Lines from the hooks already stand between the header and the result line, in the order
        // of the calls. The algorithm calls and register writes come from recorders, so they
        // follow as separate blocks and their order relative to the hooks' lines is not shown.
        algo_calls();
        ispss_writes();
        dma_channels();
        size_record(uc.cam_id);
        const df_priv_t *p = df_priv();
        out("pipe owners %u %u fe_in_w %u %u be_out_w %u %u", p->pipe_owner[0], p->pipe_owner[1], p->fe_in_w[0],
            p->fe_in_w[1], p->be_out_w[0], p->be_out_w[1]);
    }
    // Compares each pool's free count with its full size; a single buffer still held anywhere
    // makes this false.
    static bool all_pools_full()
    {
        dataflow_mp_t *mp = df_mp();
        return pool_free(mp->internal) == DF_INTERNAL_BUF_NUM && pool_free(mp->stat3a) == DF_STAT3A_BUF_NUM &&
               pool_free(mp->cfg_tab) == DF_CFG_TAB_BUF_NUM && pool_free(mp->update_tab) == DF_UPDATE_TAB_BUF_NUM &&
               pool_free(mp->metadata) == DF_METADATA_BUF_NUM;
    }
    // Ends the use case and compares the transcript with golden/usecase_<name>.txt.
    void finish(const char *name)
    {
        bool full = false;
        ASSERT_TRUE(in_task([&] {
            // dataflow_deinit runs while the arguments are evaluated, so lines the hooks add
            // during teardown stand above this one. Algorithm calls and register writes made in
            // teardown are not drained into the transcript.
            out("---- dataflow_deinit -> %d", dataflow_deinit());
            full = all_pools_full();
        }));
        EXPECT_TRUE(full) << name;
        EXPECT_TRUE(matches_golden_file(std::string("dataflow/golden/usecase_") + name + ".txt", g_out));
    }

    // Writable copies of the operation tables, which the devices point to while a test runs.
    sr_ops_t sr_ops{};
    front_end_ops fe_ops[2]{};
    back_end_ops be_ops[2]{};
    cvdr_ops_t cvdr_ops{};
    scaler_ops_t scaler_ops[5]{};
};

// Returns the lines that begin with the prefix, in transcript order. rfind with position 0 can
// match only at the start of a line, so the same text further along does not count.
std::vector<std::string> grep(const char *prefix)
{
    std::vector<std::string> v;
    for (const std::string &l : g_out)
        if (l.rfind(prefix, 0) == 0)
            v.push_back(l);
    return v;
}

}  // namespace

// One camera over one pipe: preview, video, capture and ZSL of a 4000 x 3000
// RAW10 sensor.
TEST_F(DataflowUseCaseGolden, S1)
{
    ASSERT_EQ(0, map_and_create_pools());
    // Drops the register accesses made during boot and pool set-up, so the transcript starts with
    // those of the use case.
    sim_isp_trace_clear();
    ASSERT_TRUE(in_task([] {
        acquire(0);
        // Forgets the algorithm calls that acquiring the camera may have made; only those from
        // dataflow_init are to be compared.
        algo_rec_clear();
        init(usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_VID, 1920, 1080, 0}, {BO_YUV_CAP, 4000, 3000, 0},
                         {BO_RAW_ZSL, 4000, 3000, 0}}),
             DF_S1);
    }));
    const std::vector<std::string> sensor = {"sensor 0 init_i2c_regs", "sensor 0 stream 1"};
    std::vector<std::string> calls = grep("sensor 0 ");
    // Guards the iterator arithmetic below, which would step before the beginning with fewer than
    // two lines.
    ASSERT_GE(calls.size(), 2u);
    // Compares only the last two calls: the register set-up must come directly before the stream
    // start, and nothing may reach the sensor after it. Earlier sensor calls are left to the
    // golden file.
    EXPECT_EQ(sensor, std::vector<std::string>(calls.end() - 2, calls.end()));
    finish("s1");
}

// One camera over both pipes: a 4608-wide sensor split into two stripes.
TEST_F(DataflowUseCaseGolden, M1)
{
    ASSERT_EQ(0, map_and_create_pools());
    sim_isp_trace_clear();
    g_sensor_w[0] = 4608;
    g_sensor_h[0] = 3456;
    ASSERT_TRUE(in_task([] {
        acquire(0);
        algo_rec_clear();
        init(usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_CAP, 4608, 3456, 0}}), DF_M1);
    }));
    // Checks by name that the real operation accepted a table on each pipe, so a use case that set
    // up one pipe fails here with a clear message, even before the golden comparison.
    EXPECT_FALSE(grep("fe 0 do_config -> 0").empty());
    EXPECT_FALSE(grep("fe 1 do_config -> 0").empty());
    finish("m1");
}

// Two cameras, one pipe each: camera 0 with a depth stream, then camera 2.
// The sensors start only once both pipes are owned, the secondary first.
// The router gives the first non-image stream (the depth metadata) the
// second DMA channel and the depth data the first.
TEST_F(DataflowUseCaseGolden, D1)
{
    ASSERT_EQ(0, map_and_create_pools());
    sim_isp_trace_clear();
    ASSERT_TRUE(in_task([] {
        acquire(0);
        acquire(2);
        algo_rec_clear();
        init(usecase(0, {{BO_YUV_PRE, 1280, 720, 0}, {BO_DEP_D2, 640, 480, 0}}), DF_D1);
        init(usecase(2, {{BO_YUV_PRE, 1280, 720, 0}}), DF_D1);
    }));
    std::vector<std::string> streams;
    for (const std::string &l : g_out)
        if (l.find(" stream ") != std::string::npos && l.rfind("sensor", 0) == 0)
            streams.push_back(l);
    const std::vector<std::string> expect = {"sensor 2 stream 1", "sensor 0 stream 1"};
    EXPECT_EQ(expect, streams);
    const std::vector<std::string> dma = {"dma channel 0 data_type 1 cam 0", "dma channel 1 data_type 2 cam 0"};
    std::vector<std::string> got = grep("dma channel");
    ASSERT_GE(got.size(), 2u);
    // Each init lists the bound channels again, so the lines of the second camera's init follow
    // those of the first. Only the first two, written after camera 0's init, are compared.
    EXPECT_EQ(dma, std::vector<std::string>(got.begin(), got.begin() + 2));
    finish("d1");
}

// One camera over both pipes with overlapping front-end stripes: a 4208-wide
// sensor gives stripes of 2112 and 2224 and back-end halves of 2064 and 2144;
// the back ends take the capture stream's height.
TEST_F(DataflowUseCaseGolden, T2)
{
    ASSERT_EQ(0, map_and_create_pools());
    sim_isp_trace_clear();
    g_sensor_w[0] = 4208;
    g_sensor_h[0] = 3120;
    ASSERT_TRUE(in_task([] {
        acquire(0);
        algo_rec_clear();
        init(usecase(0, {{BO_YUV_PRE, 1920, 1080, 0}, {BO_YUV_CAP, 4208, 3120, 0}}), DF_T2);
    }));
    // The front-end stripes add up to 2112 + 2224 = 4336, which is 128 more than the 4208-wide
    // sensor and is the overlap. The back-end halves add up to 2064 + 2144 = 4208, the exact
    // width, so the overlap is gone from the output.
    const std::vector<std::string> widths = {"pipe owners 0 3 fe_in_w 2112 2224 be_out_w 2064 2144"};
    EXPECT_EQ(widths, grep("pipe owners"));
    // The input widths equal the front-end stripes, overlap included, and the height is the
    // capture stream's 3120, not the preview's 1080.
    const std::vector<std::string> gcd = {"be 0 awb 1:1024,1024,1024,1024 gcd 1:0,0 2112x3120",
                                          "be 1 awb 1:1024,1024,1024,1024 gcd 1:0,0 2224x3120"};
    std::vector<std::string> be;
    for (const std::string &l : grep("be ")) {
        size_t cut = l.find(" tnr ");
        // The "top" line of a back end also contains " awb ", so the search for " tnr " is what
        // leaves it out. Cutting there keeps just the gain and size fields for the comparison.
        if (l.find(" awb ") != std::string::npos && cut != std::string::npos)
            be.push_back(l.substr(0, cut));
    }
    // Comparing whole vectors also requires exactly one table per back end, with pipe 0 configured
    // before pipe 1.
    EXPECT_EQ(gcd, be);
    finish("t2");
}
