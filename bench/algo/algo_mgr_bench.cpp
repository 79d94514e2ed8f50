// Host microseconds of the algorithm manager's per-frame work on a booted
// firmware with every module row real: the imx179 module streams a DF_S1
// preview through ispsim's session (generated tuning block, use-case initial
// command) until the 3A loops have settled; then, from a firmware task, the
// manager's own entry points are timed one frame's worth at a time:
//  - messages: start of frame (0) and statistics (1: the caller's parse of
//    one stripe, AE's frame step, the looper's face and 3A schedules), each
//    timed around the dataflow's call (the manager's looper outranks the
//    measuring task, so its handling runs before the call returns);
//  - the per-frame copies of the shadow tables: full (a capture table, which
//    never arms the worker) and partial (a preview frame while the worker is
//    marked busy);
//  - a worker pass: the front-end and the back-end groups' schedules;
//  - update_md: every row's metadata into a request's block.
// The parse and merge of the statistics alone are in algo_stats_bench.
// Prints figures; not a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "algo_mgr_bench_task.h"
#include "ap/ap_model.h"
#include "bench_stats.h"
#include "dataflow/dataflow.h"
#include "dataflow/df_pool.h"
#include "ispsim/session_core.h"
#include "msg/metadata.h"
#include "platform/mem_manager.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"

namespace {

constexpr int REPEATS = 15;
constexpr int FRAMES = 20;
constexpr uint32_t SETTLE_FRAMES = 40;
constexpr uint32_t MD_BYTES = 614400;

using clock_type = std::chrono::steady_clock;

// Per-frame microseconds of each step, REPEATS batches of FRAMES.
struct Figures {
    std::vector<double> sof, stat, full, partial, fe, be, md;
};

double us_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

uint32_t stat_block()
{
    return uint32_t(uintptr_t(mem_pool_get(df_mp()->stat3a)));
}

void measure(algo_mgr_t *m, Figures *f)
{
    auto tab = std::make_unique<cfg_tab_t>();
    std::vector<uint8_t> md_buf(MD_BYTES);
    algo_env_t env{};
    env.process_type = 0;
    env.pipe_selection = 5;   // front end 0, back end 0: the preview's pipes
    for (int r = 0; r < REPEATS; r++) {
        double sof = 0, stat = 0, full = 0, partial = 0, fe = 0, be = 0, md = 0;
        for (int i = 0; i < FRAMES; i++) {
            algo_msg_t msg;
            memset(&msg, 0, sizeof(msg));
            msg.type = 0;
            msg.w[0] = uint32_t(i);
            msg.w[1] = 1000u * uint32_t(i);
            auto t0 = clock_type::now();
            (void)algo_mgr_process_msg(m, &msg);
            sof += us_since(t0);

            memset(&msg, 0, sizeof(msg));
            msg.type = 1;
            msg.w[0] = uint32_t(i);
            msg.w[1] = stat_block();
            msg.w[3] = 1000u * uint32_t(i) + 30000u;
            t0 = clock_type::now();
            (void)algo_mgr_process_msg(m, &msg);
            stat += us_since(t0);

            t0 = clock_type::now();
            (void)algo_mgr_update_cfg_tab(m, uint32_t(i), 0, CAMERA_STATE_CAPTURE, &env, tab.get());
            full += us_since(t0);

            // A busy worker leaves the frame its partial copy.
            const uint32_t busy = m->misc_priv.busy;
            m->misc_priv.busy = 1;
            t0 = clock_type::now();
            (void)algo_mgr_update_cfg_tab(m, uint32_t(i), 0, CAMERA_STATE_PREVIEW, &env, tab.get());
            partial += us_since(t0);
            m->misc_priv.busy = busy;

            t0 = clock_type::now();
            (void)algo_list_schedule(m, 0, 0, ALGO_SCHEDULE_NORMAL, ALGO_FE);
            fe += us_since(t0);
            t0 = clock_type::now();
            (void)algo_list_schedule(m, 0, 0, ALGO_SCHEDULE_NORMAL, ALGO_BE);
            be += us_since(t0);

            isp_metadata_t *meta = isp_metadata_create(md_buf.data(), MD_BYTES);
            uint32_t drop = 0;
            t0 = clock_type::now();
            (void)algo_mgr_update_md(m, meta, &drop);
            md += us_since(t0);
            (void)isp_metadata_destroy(&meta);
        }
        f->sof.push_back(sof / FRAMES);
        f->stat.push_back(stat / FRAMES);
        f->full.push_back(full / FRAMES);
        f->partial.push_back(partial / FRAMES);
        f->fe.push_back(fe / FRAMES);
        f->be.push_back(be / FRAMES);
        f->md.push_back(md / FRAMES);
    }
}

void print(const char *what, const std::vector<double> &v)
{
    const bench::summary s = bench::summarise(v);
    printf("%-44s %9.2f us per frame (median %9.2f)\n", what, s.min, s.median);
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err) || !sim_sensor_profile_fit("imx179")) {
        fprintf(stderr, "algo_mgr_bench: boot failed: %s\n", err.c_str());
        return 1;
    }
    FILE *null = fopen("/dev/null", "w");
    ispsim::Session s;
    s.out = null;
    ispsim::OpenedCamera cam;
    if (!ispsim::open_camera(s, &cam) || !ispsim::start_preview(s)) {
        fprintf(stderr, "algo_mgr_bench: the camera did not open\n");
        return 1;
    }
    const uint32_t answered =
        ispsim::stream_frames(s, SETTLE_FRAMES, [](uint32_t, const ap_meta::Buffer &) { return true; });
    algo_mgr_t *m = df_algo() != nullptr ? df_algo()->algo_mgr_hd[0] : nullptr;
    if (answered != SETTLE_FRAMES || m == nullptr || s.unexpected != 0) {
        fprintf(stderr, "algo_mgr_bench: the preview did not run (%u of %u answered, %u unexpected)\n", answered,
                SETTLE_FRAMES, s.unexpected);
        return 1;
    }
    // Every request answered: the board is quiet, the worker idle.
    Figures f;
    if (!bench_in_task([m, &f] { measure(m, &f); }, 20, 600000)) {
        fprintf(stderr, "algo_mgr_bench: the measuring task did not finish\n");
        return 1;
    }
    bench::print_method_note(REPEATS);
    printf("algorithm manager, imx179 DF_S1 preview, all module rows real, %u frames settled first\n",
           SETTLE_FRAMES);
    print("message 0, start of frame:", f.sof);
    print("message 1, statistics (parse, AE, FD, 3A):", f.stat);
    print("full copy (capture table):", f.full);
    print("partial copy (preview, worker busy):", f.partial);
    print("worker pass, front-end group:", f.fe);
    print("worker pass, back-end group:", f.be);
    print("update_md, every row:", f.md);
    fclose(null);
    return 0;
}
