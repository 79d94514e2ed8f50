// Register accesses and host time per front-end apply, for a steady frame
// (only what the static configuration and the tuning image renew every
// frame) and for a full reprogramming (every entry of both pipes), and per
// fill of a statistics buffer by the board's model.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ap/ap_model.h"
#include "drivers/blc.h"
#include "drivers/degamma.h"
#include "drivers/dpcc.h"
#include "drivers/front_end.h"
#include "drivers/lsc.h"
#include "drivers/rawnf.h"
#include "drivers/stat3a.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/run.h"

namespace {

// Applies per measurement, and the divisor for the averages in measure.
constexpr uint32_t N = 200;

struct result {
    double host_us;
    double accesses;
};

// Handed from main to the firmware thread and back. done ends the wait; ok says whether the front
// end was taken and both results are valid.
struct bench_state {
    bool done = false;
    bool ok = false;
    result steady{}, full{};
};

cfg_tab_t g_table;
lsc_lut_cfg_t g_lut;

// Writes the top and bas settings straight into the table entry, without setters. Both the steady
// and the full case use it, so they differ only in the other entries.
void static_entries(cfg_tab_fe_t *fe)
{
    fe->fe_top_cfg.control = 1;
    // The windows are given by their last coordinates: a 4208 x 3120 frame ends at 4207 and 3119.
    fe->fe_top_cfg.crop = {1, 0, 4207, 0, 3119};
    fe->fe_top_cfg.acq_window = {1, 0, 0, 4207, 3119};
    fe->fe_top_cfg.out_window = {1, 0, 0, 4207, 3119};
    fe->fe_top_cfg.bayer = 2;
    fe->bas_cfg.mode = 1;
    fe->bas_cfg.vfilter_sel = 0;
    // Sizes are shifted left by 18, and the 0x40000 in inc is 1 << 18, so both use the same scale
    // with a step of one. 4207 << 18 is 1,102,839,808, which fits in 32 bits; the shift would
    // overflow from 16,384 on.
    fe->bas_cfg.size = {1, {}, 0, 4207u << 18, 0, 3119u << 18};
    fe->bas_cfg.inc = {1, {}, 0x40000, 0x40000};
    fe->bas_cfg.active_coef = 0;
}

// Fills the entries for a full reprogramming: the statistics settings, then the correction blocks,
// then the static entries. measure resets the entry before each call.
void full_entries(cfg_tab_t *t)
{
    // Static arrays start as zeros and stay valid after the return, which matters because
    // front_end_do_config runs later, in measure. Only levels has non-zero values.
    static uint32_t dpcc[24], rawnf[34], levels[4] = {64, 64, 64, 64}, curve[288];
    stat3a_env_t env{};
    // The stat3a calls are given 1 for the pipe, while the cfg_tab_set calls below are given 0.
    // The entry applied afterwards is fe_cfg[0], so the two kinds of argument must not be swapped.
    env.pipe_selection = 1;
    env.fe_stripe = {1, 0, {4208, 0}, 0, 4208, 3120};
    statistics_rect whole{0, 0, 4208, 3120}, focus{1000, 1000, 2000, 2000};
    (void)stat3a_set_area(&env, t);
    (void)stat3a_set_configuration(1, t, 3);
    (void)stat3a_ae_set_block(&env, t);
    (void)stat3a_ae_set_stat_window(&env, t, &whole);
    (void)stat3a_ae_set_exposure_thld(1, t, 10, 200);
    (void)stat3a_ae_set_roi(&env, t);
    (void)stat3a_af_set_focus_window(&env, t, &focus, 0);
    (void)stat3a_awb_set_color_value(1, t, 10, 200);
    (void)stat3a_awb_set_green_luma_value(1, t, 10, 900);
    (void)stat3a_awb_set_rgb_hist_param(1, t, 2, 10);
    (void)stat3a_awb_set_pre_gain(1, t, 256, 256);
    (void)cfg_tab_set_dpcc_config(0, t, dpcc);
    (void)cfg_tab_set_rawnf_config(0, t, rawnf);
    (void)cfg_tab_set_blc_config(0, t, levels);
    (void)cfg_tab_set_dgamma_bypass(0, t, DEGAMMA_MODE_ENABLE);
    (void)cfg_tab_set_dgamma_config(0, t, 0, curve);
    (void)cfg_tab_set_mode(0, t, 1);
    (void)cfg_tab_set_sample_table(0, t, &g_lut);
    // This block is enabled by its flag alone; no setter is called for it.
    t->fe_cfg[0].stat_dis_cfg.to_use = 1;
    static_entries(&t->fe_cfg[0]);
}

// Applies the table N times and returns averages per apply. full chooses between all the entries
// and the small set of a steady frame.
result measure(isp_aggregate_dev *fe, bool full)
{
    // Recorded and dropped entries are added so that the difference is still the true count once
    // the trace drops some.
    size_t a0 = sim_isp_trace_count() + sim_isp_trace_dropped();
    double host = 0;
    for (uint32_t i = 0; i < N; i++) {
        // Without the reset, entries flagged in an earlier pass could carry over and blur the line
        // between steady and full.
        cfg_tab_fe_reset(&g_table.fe_cfg[0]);
        if (full)
            full_entries(&g_table);
        else {
            // A steady frame renews just the dpcc table and the static entries.
            static uint32_t dpcc[24];
            (void)cfg_tab_set_dpcc_config(0, &g_table, dpcc);
            static_entries(&g_table.fe_cfg[0]);
        }
        // The clock starts after the table is built, so host time covers only front_end_do_config.
        auto h0 = std::chrono::steady_clock::now();
        (void)front_end_do_config(fe, &g_table.fe_cfg[0]);
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    }
    size_t a1 = sim_isp_trace_count() + sim_isp_trace_dropped();
    return {host * 1e6 / N, double(a1 - a0) / N};
}

// Thread entry. It runs the steady case before the full one on the same front end, and sets done
// on either path so that main does not wait out its limit when the front end is unavailable.
int bench_body(void *arg)
{
    bench_state *st = static_cast<bench_state *>(arg);
    isp_aggregate_dev *fe = front_end_dev_query(ISP_FRONT_END_1);
    if (fe != nullptr && front_end_dev_get(fe) == 0) {
        std::memset(&g_table, 0, sizeof(g_table));
        st->steady = measure(fe, false);
        st->full = measure(fe, true);
        st->ok = true;
    }
    st->done = true;
    return 1;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "front_end_bench: %s\n", err.c_str());
        return 1;
    }
    static bench_state st;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"fe_bench", 5, 0, bench_body, &st, 0x4000};
    // Creation, the 10 s virtual limit and ok are tested in that order, so st is read only after
    // the thread has finished its work.
    if (os_thread_create(&t, &attr) != 0 ||
        sim_run_until([&] { return st.done; }, sim_now_ns() + 10000000000ull) != SIM_STOP_CONDITION || !st.ok) {
        fprintf(stderr, "front_end_bench: front end not taken\n");
        return 1;
    }
    printf("front_end_bench: front_end_do_config on pipe 1 (%u applies each)\n", N);
    printf("  steady frame:        %8.1f register accesses, %8.2f us host per apply\n", st.steady.accesses,
           st.steady.host_us);
    printf("  full reprogramming:  %8.1f register accesses, %8.2f us host per apply\n", st.full.accesses,
           st.full.host_us);

    // The buffer gets 0x8000 bytes (32 KB) of simulated memory before the fills, so that the
    // address is backed when the model writes to it.
    constexpr uint32_t BUF = 0x7F000000u;
    if (sim_mem_add(BUF, 0x8000, "bench_stat3a") == nullptr) {
        fprintf(stderr, "front_end_bench: no buffer memory\n");
        return 1;
    }
    const uint32_t fills = 200;
    uint32_t bytes = 0;
    auto h0 = std::chrono::steady_clock::now();
    // The fill is called from main, with no firmware thread, so only host time is reported. Every
    // pass writes to the same buffer and bytes keeps the size of the last one.
    for (uint32_t i = 0; i < fills; i++)
        bytes = sim_stat3a_fill(0, BUF, {10000, 256});
    double hs = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    printf("front_end_bench: statistics buffer fill (%u bytes), %8.2f us host per fill\n", bytes, hs * 1e6 / fills);
    // The exit code doubles as a check: a fill of any size but SIM_STAT3A_USED_32 makes the
    // program fail.
    return bytes == SIM_STAT3A_USED_32 ? 0 : 1;
}
