// Register accesses and host time per back-end apply for a typical per-frame
// update (the dynamic groups the tuning adapters renew every frame: colour
// correction, colour enhancement, dynamic range, gamma) on both pipes, and
// per end-of-frame read-back. The green-channel, YUV-noise and temporal-noise
// blocks are counted once their drivers replace the stand-ins.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ap/ap_model.h"
#include "drivers/back_end.h"
#include "drivers/cc.h"
#include "drivers/ce.h"
#include "drivers/drc.h"
#include "drivers/gamma.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/run.h"

namespace {

// Passes per loop, and the divisor that turns the totals into per-apply averages.
constexpr uint32_t N = 100;

struct result {
    double host_us;
    double accesses;
};

// Filled by the firmware thread and printed by main; the arrays are indexed by pipe. ok stays
// false unless both back ends were taken, so results of a single pipe are not printed.
struct bench_state {
    bool done = false;
    bool ok = false;
    result config[2]{}, update[2]{};
};

// Table and group payloads have static storage and so start as zeros. The bench does not write to
// the payloads, so each pass hands over the same values.
cfg_tab_t g_table;
update_tab_t g_update;
cc_dynamic_cfgtbl_t g_cc;
ce_dynamic_reg_t g_ce;
cfg_drc_dynamic_out_struct g_drc;
uint32_t g_lut[GAMMA_LUT_NUM];

// Builds one frame's table entry for a pipe: four groups go in through their setters, and three
// more blocks are only flagged.
void per_frame(uint32_t pipe, cfg_tab_t *t)
{
    (void)cfg_tab_set_cc_dynamic(pipe, t, &g_cc);
    (void)cfg_tab_set_ce_dynamic(pipe, t, &g_ce);
    (void)cfg_tab_set_drc_dynamic(pipe, t, &g_drc);
    (void)cfg_tab_set_gamma_out(pipe, t, g_lut);
    // These three are marked for use directly, with no settings filled in, so back_end_do_config
    // gets them with whatever cfg_tab_be_reset left in their fields.
    t->be_cfg[pipe].gcd_cfg.to_use = 1;
    t->be_cfg[pipe].yuvnf_cfg.to_use = 1;
    t->be_cfg[pipe].tnr_cfg.to_use = 1;
}

// Running total of register accesses. The dropped entries are added to the recorded ones so that
// differences stay right after the trace starts dropping. Callers subtract two readings.
size_t accesses()
{
    return sim_isp_trace_count() + sim_isp_trace_dropped();
}

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Thread entry. For each pipe it takes the back end, then times N applies and N read-backs
// separately. If a back end cannot be taken it sets done without ok, which ends main's wait with
// an error.
int bench_body(void *arg)
{
    bench_state *st = static_cast<bench_state *>(arg);
    for (uint32_t pipe = 0; pipe < 2; pipe++) {
        isp_aggregate_dev *be = back_end_dev_query(pipe == 0 ? ISP_BACK_END_1 : ISP_BACK_END_2);
        if (be == nullptr || back_end_dev_get(be) != 0) {
            st->done = true;
            return 1;
        }
        double host = 0;
        size_t a0 = accesses();
        for (uint32_t i = 0; i < N; i++) {
            // The entry is reset and refilled on each pass so that every apply starts from the
            // same table. This happens before the clock is read, so host time covers
            // back_end_do_config alone, while the access count spans the whole loop.
            cfg_tab_be_reset(&g_table.be_cfg[pipe]);
            per_frame(pipe, &g_table);
            auto h0 = std::chrono::steady_clock::now();
            (void)back_end_do_config(be, &g_table.be_cfg[pipe]);
            host += since(h0);
        }
        // Seconds become microseconds per apply: a total of 0.002 s over 100 passes gives 20 us,
        // and 12,000 accesses give 120.
        st->config[pipe] = {host * 1e6 / N, double(accesses() - a0) / N};
        host = 0;
        // Both totals restart here, so the read-back figures exclude the applies above.
        a0 = accesses();
        for (uint32_t i = 0; i < N; i++) {
            auto h0 = std::chrono::steady_clock::now();
            (void)back_end_do_update(be, &g_update.be_update[pipe]);
            host += since(h0);
        }
        st->update[pipe] = {host * 1e6 / N, double(accesses() - a0) / N};
    }
    // ok is stored before done, because done is the condition main waits on and ok is read right
    // after it.
    st->ok = true;
    st->done = true;
    return 1;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "back_end_bench: %s\n", err.c_str());
        return 1;
    }
    std::memset(&g_table, 0, sizeof(g_table));
    static bench_state st;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"be_bench", 5, 0, bench_body, &st, 0x4000};
    // The tests run in order: the wait starts only if the thread was created, and ok is looked at
    // only if done came within 20 s of virtual time.
    if (os_thread_create(&t, &attr) != 0 ||
        sim_run_until([&] { return st.done; }, sim_now_ns() + 20000000000ull) != SIM_STOP_CONDITION || !st.ok) {
        fprintf(stderr, "back_end_bench: back ends not taken\n");
        return 1;
    }
    printf("back_end_bench: per-frame dynamic update (cc, ce, drc, gamma), %u applies each\n", N);
    for (int p = 0; p < 2; p++)
        printf("  pipe %d do_config:  %8.1f register accesses, %8.2f us host per apply\n", p + 1,
               st.config[p].accesses, st.config[p].host_us);
    for (int p = 0; p < 2; p++)
        printf("  pipe %d do_update:  %8.1f register accesses, %8.2f us host per read-back\n", p + 1,
               st.update[p].accesses, st.update[p].host_us);
    return 0;
}
