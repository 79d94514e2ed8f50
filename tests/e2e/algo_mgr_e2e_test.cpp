// The algorithm manager on a streaming camera with every module row real:
// the hand-shake between the per-frame copies, the starts of frame, the
// statistics and the worker, read from the firmware's own log; and the face
// windows of command 98 reaching the shared table through the manager.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "algo/fd/fd_convert.h"
#include "algo/layout/algo_pt.h"
#include "dataflow/dataflow.h"
#include "e2e/stream_fixture.h"
#include "platform/os.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"

namespace {

// Operations of the rows the test watches, as the manager had them.
algo_ops_t g_orig[ALGO_ID_SLOTS];
// Virtual milliseconds each worker pass takes (0: none).
uint32_t g_worker_ms = 0;

algo_mgr_t *manager()
{
    return df_algo()->algo_mgr_hd[0];
}

// Marks go out through the firmware's own print path, so they stand in the
// log in the order they happened among the manager's own lines.
void mark(const char *what, uint32_t v)
{
    (void)krx_printf("[mgr_e2e] %s %u\n", what, (unsigned)v);
}

int watch_fd_status(algo_handle_t *h, uint32_t flag)
{
    mark("sof flag", flag);
    return g_orig[ALGO_ID_FD].update_status(h, flag);
}
int watch_fd_schedule(algo_handle_t *h, algo_pt_t *pt, cfg_tab_t (*tab)[ALGO_STATE_NUM], uint32_t inst,
                      uint32_t flow, uint32_t algo_flow, uint32_t flag)
{
    if (flag == ALGO_SCHEDULE_NORMAL)
        mark("statistics", flow);
    return g_orig[ALGO_ID_FD].schedule(h, pt, tab, inst, flow, algo_flow, flag);
}
// The first front-end row: each worker pass begins here.
int watch_stat3a_schedule(algo_handle_t *h, algo_pt_t *pt, cfg_tab_t (*tab)[ALGO_STATE_NUM], uint32_t inst,
                          uint32_t flow, uint32_t algo_flow, uint32_t flag)
{
    if (flag == ALGO_SCHEDULE_NORMAL)
        mark("worker begin", 0);
    return g_orig[ALGO_ID_STAT3A].schedule(h, pt, tab, inst, flow, algo_flow, flag);
}
// The first back-end row: a slow pass spends its time here.
int watch_awbgain_schedule(algo_handle_t *h, algo_pt_t *pt, cfg_tab_t (*tab)[ALGO_STATE_NUM], uint32_t inst,
                           uint32_t flow, uint32_t algo_flow, uint32_t flag)
{
    const int ret = g_orig[ALGO_ID_AWB_GAIN].schedule(h, pt, tab, inst, flow, algo_flow, flag);
    if (flag == ALGO_SCHEDULE_NORMAL) {
        if (g_worker_ms != 0)
            (void)os_mdelay(g_worker_ms);
        mark("worker end", 0);
    }
    return ret;
}

// One event of the transcript.
enum Ev { COPY_PREVIEW, COPY_CAPTURE, SOF_TAKEN, SOF_NOT_TAKEN, STATISTICS, WORKER_BEGIN, WORKER_END };

const char *ev_name(Ev e)
{
    static const char *const names[] = {"copy preview", "copy capture", "sof flag 1", "sof flag 0",
                                        "statistics",   "worker begin", "worker end"};
    return names[e];
}

class AlgoMgrSession : public StreamBoot {
protected:
    AlgoMgrSession() { algorithms = true; }

    void watch()
    {
        algo_mgr_t *m = manager();
        ASSERT_NE(nullptr, m);
        for (uint32_t id : {ALGO_ID_FD, ALGO_ID_STAT3A, ALGO_ID_AWB_GAIN}) {
            algo_module_t *row = algo_mgr_module(m, id);
            ASSERT_NE(nullptr, row) << id;
            g_orig[id] = row->ops;
        }
        algo_mgr_module(m, ALGO_ID_FD)->ops.update_status = watch_fd_status;
        algo_mgr_module(m, ALGO_ID_FD)->ops.schedule = watch_fd_schedule;
        algo_mgr_module(m, ALGO_ID_STAT3A)->ops.schedule = watch_stat3a_schedule;
        algo_mgr_module(m, ALGO_ID_AWB_GAIN)->ops.schedule = watch_awbgain_schedule;
    }

    // The manager's copies (instance 0) and the marks, in log order.
    static std::vector<Ev> transcript()
    {
        std::vector<Ev> out;
        const std::string &all = fw_log();
        size_t a = 0;
        for (size_t b; (b = all.find('\n', a)) != std::string::npos; a = b + 1) {
            const std::string l = all.substr(a, b - a);
            if (l.find("algo_mgr_update_cfg_tab: ") != std::string::npos && l.find("inst 0,") != std::string::npos)
                out.push_back(l.find("state 0,") != std::string::npos ? COPY_PREVIEW : COPY_CAPTURE);
            else if (l.find("[mgr_e2e] sof flag 1") != std::string::npos)
                out.push_back(SOF_TAKEN);
            else if (l.find("[mgr_e2e] sof flag 0") != std::string::npos)
                out.push_back(SOF_NOT_TAKEN);
            else if (l.find("[mgr_e2e] statistics 0") != std::string::npos)
                out.push_back(STATISTICS);
            else if (l.find("[mgr_e2e] worker begin") != std::string::npos)
                out.push_back(WORKER_BEGIN);
            else if (l.find("[mgr_e2e] worker end") != std::string::npos)
                out.push_back(WORKER_END);
        }
        return out;
    }

    static std::string show(const std::vector<Ev> &t)
    {
        std::string s;
        for (Ev e : t)
            s += std::string(ev_name(e)) + "\n";
        return s;
    }

    void previews(uint32_t first, uint32_t n)
    {
        for (uint32_t f = first; f < first + n; f++)
            ASSERT_TRUE(answered(send_preview(f, f % SLOTS))) << "frame " << f;
    }
};

// The hand-shake rules over a transcript: a configuration is taken (flag 1)
// only after a preview copy made while no worker pass ran (the full copy that
// arms); the worker runs once per taken configuration, woken by the
// statistics after it; a copy while a pass runs is the partial one and arms
// nothing.
struct HandShake {
    uint32_t taken = 0, passes = 0, full = 0, partial = 0, not_taken = 0;
    std::string fault;

    explicit HandShake(const std::vector<Ev> &t)
    {
        bool armed = false, busy = false, pending = false, woken = false;
        for (size_t i = 0; i < t.size() && fault.empty(); i++) {
            const std::string at = " at event " + std::to_string(i);
            switch (t[i]) {
            case COPY_PREVIEW:
                if (busy) {
                    partial++;
                } else if (!pending) {
                    full++;
                    armed = true;
                }
                break;
            case COPY_CAPTURE:
                break;
            case SOF_TAKEN:
                if (!armed || busy)
                    fault = "a configuration taken without an armed full copy" + at;
                armed = false;
                pending = true;
                taken++;
                break;
            case SOF_NOT_TAKEN:
                not_taken++;
                break;
            case STATISTICS:
                woken = woken || pending;
                break;
            case WORKER_BEGIN:
                if (!pending || !woken)
                    fault = "a worker pass without a taken configuration and statistics after it" + at;
                pending = woken = false;
                busy = true;
                passes++;
                break;
            case WORKER_END:
                busy = false;
                break;
            }
        }
    }
};

}  // namespace

// Preview frames one after another: every frame's copy is full and arms the
// worker, its start of frame takes it and its statistics run one pass. A
// pass slower than a frame interval: the frames in between get partial
// copies and their starts of frame take nothing; once the pass is over the
// next copy is full again. Capture copies (a ZSL request's raw-job frame)
// never arm the worker.
TEST_F(AlgoMgrSession, WorkerRunsOncePerTakenConfiguration)
{
    // The use-case initial command made every module of the table, in id
    // order: the rows that log their init (AE 4, AF 5, AWB 6, CC 15,
    // sharpening 21, OIS 23) show it, between the manager's own init and the
    // use case.
    const std::string &boot = fw_log();
    size_t at = boot.find("<algo_mgr_init,");
    ASSERT_NE(std::string::npos, at);
    for (const char *row : {"<ae_init,", "<initVcmRange,", "<awb_init,", "<cc_init,", "<sharpen_init,", "<ois_init,",
                            "<dataflow_init,"}) {
        const size_t next = boot.find(row, at);
        ASSERT_NE(std::string::npos, next) << row << " not after the one before";
        at = next;
    }
    algo_mgr_t *m = manager();
    ASSERT_NE(nullptr, m);
    for (uint32_t id = 1; id < ALGO_ID_SLOTS; id++) {
        if (id == 22)
            continue;
        algo_module_t *row = algo_mgr_module(m, id);
        ASSERT_NE(nullptr, row) << id;
        ASSERT_NE(nullptr, row->handle) << row->name;
    }
    watch();
    clear_fw_log();

    previews(1, 6);
    {
        const std::vector<Ev> t = transcript();
        const HandShake h(t);
        EXPECT_EQ("", h.fault) << show(t);
        EXPECT_EQ(6u, h.taken) << show(t);
        EXPECT_EQ(6u, h.passes) << show(t);
        EXPECT_EQ(0u, h.partial) << show(t);
    }
    EXPECT_EQ(0u, m->misc_priv.busy);

    // The raw-job frame of a ZSL capture: a whole copy, nothing armed.
    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = pre_buf(1);
    bufs[ZSL] = big_buf(0);
    ASSERT_TRUE(answered(send_request(0, 7, bufs, meta_buf(1))));
    EXPECT_EQ(0u, m->misc_priv.busy);
    clear_fw_log();
    bufs = {};
    bufs[RAW_IN] = big_buf(0);
    bufs[CAP] = big_buf(1);
    ASSERT_TRUE(answered(send_request(0, 8, bufs, meta_buf(2)), nullptr, 3000));
    {
        const std::vector<Ev> t = transcript();
        EXPECT_NE(t.end(), std::find(t.begin(), t.end(), COPY_CAPTURE)) << show(t);
        EXPECT_EQ(t.end(), std::find(t.begin(), t.end(), COPY_PREVIEW)) << show(t);
    }
    EXPECT_EQ(ALGO_MISC_IDLE, m->misc_priv.state);

    // A pass of 80 ms: frames arrive while it runs.
    clear_fw_log();
    g_worker_ms = 80;
    previews(9, 12);
    g_worker_ms = 0;
    previews(21, 2);
    const std::vector<Ev> t = transcript();
    const HandShake h(t);
    EXPECT_EQ("", h.fault) << show(t);
    EXPECT_GE(h.partial, 3u) << show(t);
    EXPECT_GE(h.not_taken, 3u) << show(t);
    EXPECT_GE(h.passes, 3u) << show(t);
    // Every taken configuration ran its pass but perhaps the last (the
    // session ends before its statistics).
    EXPECT_LE(h.passes, h.taken) << show(t);
    EXPECT_GE(h.passes + 1, h.taken) << show(t);
    // After the slow passes the worker is free again: the last frames are taken.
    EXPECT_EQ(SOF_TAKEN, *std::find_if(t.rbegin(), t.rend(), [](Ev e) { return e == SOF_TAKEN || e == SOF_NOT_TAKEN; }))
        << show(t);
    EXPECT_EQ(0u, m->misc_priv.busy);
    EXPECT_TRUE(checker.faults().empty());
}

// Command 98 with three faces of a 640 x 360 image, then the geometry of
// message 13 (full ratio 2, 1920 x 1080): the face row's next schedule
// leaves the windows in instance 0's shared table, the full-size window
// twice the front end's.
TEST_F(AlgoMgrSession, FaceWindowsReachTheSharedTable)
{
    static face_info_t faces;
    static fd_size_t size;
    memset(&faces, 0, sizeof(faces));
    faces.width = 640;
    faces.height = 360;
    faces.face_number = 3;
    faces.face_area[0] = {100, 50, 40, 40};
    faces.face_area[1] = {0, 0, 10, 20};
    faces.face_area[2] = {600, 300, 30, 30};
    memset(&size, 0, sizeof(size));
    size.full_ratio = 2;
    size.fe_offset_x = -2;
    size.fe_offset_y = 6;
    size.fe_scale = 2.0f;
    size.fe_margin_x = 8;
    size.fe_margin_y = 4;
    size.crop_offset_x = 10;
    size.crop_offset_y = 20;
    size.crop_scale = 1.5f;
    size.ref_width = 1920;
    size.ref_height = 1080;
    ASSERT_TRUE(in_task([] {
        algo_mgr_t *m = manager();
        ASSERT_NE(nullptr, m);
        uint8_t ack[64] = {};
        EXPECT_EQ(0, algo_mgr_process_extcmd(m, FD_CMD_FACE_INFO, reinterpret_cast<const uint32_t *>(&faces), ack));
        algo_msg_t msg;
        memset(&msg, 0, sizeof(msg));
        msg.type = 13;
        msg.w[0] = 1;
        msg.w[4] = uint32_t(uintptr_t(&size));
        EXPECT_EQ(0, algo_mgr_process_msg(m, &msg));
        EXPECT_EQ(0, algo_list_schedule(m, 0, 0, ALGO_SCHEDULE_NORMAL, ALGO_FD));
    }));
    const algo_pt_fd_t &t = manager()->pt_all[0].tbl_fd;
    // Each face scaled by 3 (1920 / 640), into the crop (/ 1.5, + offsets),
    // then the front end ((+ margins) / 2, + offsets).
    const uint32_t crop[12] = {210, 120, 80, 80, 10, 20, 20, 40, 1210, 620, 60, 60};
    const uint32_t fe[12] = {107, 68, 40, 40, 7, 18, 10, 20, 607, 318, 30, 30};
    EXPECT_EQ(3, t.facePosCrop.count);
    EXPECT_EQ(3, t.facePosFE.count);
    EXPECT_EQ(3, t.facePosFull.count);
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(crop[k], t.facePosCrop.posArray[k]) << k;
        EXPECT_EQ(fe[k], t.facePosFE.posArray[k]) << k;
        EXPECT_EQ(2 * fe[k], t.facePosFull.posArray[k]) << k;
    }
    EXPECT_EQ(0u, t.facePosFE.posArray[12]);
}

// The geometry comes from the dataflow itself: no message is sent by hand.
// One face of a 640 x 360 image sent as command 98 while the preview
// streams; each frame's start sends the blob's face-detection geometry
// (message 13), and the face row's next schedule converts the face with it.
// The face scaled by 3 to the 1920 x 1080 preview, {300, 150, 120, 120};
// into the preview's crop of the front end's 1632 x 1224 output (scale
// 1920 / 1632, 153 rows above it); the front end at half the sensor's size
// and the full size at ratio 1.
TEST_F(AlgoMgrSession, TheDataflowsGeometryConvertsTheFacesOfTheStream)
{
    previews(1, 2);
    std::vector<uint32_t> faces(22, 0);
    faces[0] = 100, faces[1] = 50, faces[2] = 40, faces[3] = 40;
    faces[20] = 640u | 360u << 16;
    faces[21] = 1;
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, 98, faces)), 0x18));
    previews(3, 3);
    const algo_pt_fd_t &t = manager()->pt_all[0].tbl_fd;
    EXPECT_EQ(1, t.facePosCrop.count);
    EXPECT_EQ(1, t.facePosFE.count);
    EXPECT_EQ(1, t.facePosFull.count);
    const uint32_t crop[4] = {254, 280, 101, 101};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(crop[k], t.facePosCrop.posArray[k]) << k;
        EXPECT_EQ(2 * crop[k], t.facePosFE.posArray[k]) << k;
        EXPECT_EQ(2 * crop[k], t.facePosFull.posArray[k]) << k;
    }
}
