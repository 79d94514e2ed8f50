/*
 * Fakes the surroundings of the AE module inside one heap-allocated world_t. Sensor callbacks and
 * the free functions at the end answer from that object's fields or with fixed values, and the
 * setters append text to its calls list for tests to compare. reset() has to run before anything
 * that goes through w(), and a test changes fields afterwards to steer the answers.
 */
#include "ae_module_world.h"

#include <cstdio>
#include <cstring>

// The module's log macros (ae_priv.h) and the controller's (its context
// header, through the fixture) share names; this world logs with neither.
#undef AE_TAG
#undef AE_LOGE
#undef AE_LOGW
#undef AE_LOGI
#undef AE_LOGD
#include "ae_fixture.h"
#include "algo/layout/algo_tuning.h"
#include "dataflow/df_frame.h"
#include "drivers/stat3a.h"
#include "platform/plat_support.h"
#include "platform/share_para.h"

namespace ae_world {
namespace {
// Null until the first reset(), which also frees the previous world, so references obtained from
// w() do not survive another reset().
world_t *g_world = nullptr;
algo_handle_t g_stat_handle{};
std::unique_ptr<algo_pt_t[]> g_pt;

// Any pointer other than the second sensor's, null included, counts as instance 0.
int index_of(cis_dev_t *s)
{
    return s == &w().sensor[1] ? 1 : 0;
}

// fmt takes one %d and then up to three %u; surplus arguments are ignored, and text past 127
// characters is cut.
void record(const char *fmt, int a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    w().calls.emplace_back(buf);
}

int s_set_expo_iso(cis_dev_t *s, uint32_t e, uint32_t g, uint32_t hold)
{
    record("set_expo_iso(%d: %u, %u, %u)", index_of(s), e, g, hold);
    return 0;
}
// The flag is left out of the text, so comparing calls does not check it.
int s_set_frame_interval(cis_dev_t *s, uint32_t fi, uint32_t flag)
{
    record("set_frame_interval(%d: %u)", index_of(s), fi);
    (void)flag;
    return 0;
}
int s_get_one_line(cis_dev_t *, uint32_t *us)
{
    *us = w().line_us;
    return 0;
}
int s_get_frame_vblank(cis_dev_t *, uint32_t *us)
{
    *us = 20000;
    return 0;
}
int s_get_min_vblank(cis_dev_t *, uint32_t *us)
{
    *us = 1000;
    return 0;
}
int s_get_min_fi(cis_dev_t *, uint32_t *us)
{
    *us = w().min_frame_interval;
    // Setting min_frame_interval to 0 makes the query fail with -5, though the output has already
    // been written as 0.
    return w().min_frame_interval != 0 ? 0 : -5;
}
int s_get_active(cis_dev_t *, uint32_t *wd, uint32_t *ht)
{
    *wd = w().active_w;
    *ht = w().active_h;
    return 0;
}
int s_get_vts(cis_dev_t *, uint32_t *v)
{
    *v = 1234;
    return 0;
}
int s_get_scale(cis_dev_t *, uint32_t *v)
{
    *v = 7;
    return 0;
}
int s_get_otp_info(cis_dev_t *, uint32_t type, void *out)
{
    record("get_otp_info(%d)", (int)type);
    memcpy(out, w().otp_info, 4);
    return 0;
}
int s_get_otp(cis_dev_t *, void *out)
{
    memcpy(out, w().otp, sizeof(w().otp));
    return 0;
}
}  // namespace

world_t &w()
{
    return *g_world;
}

void reset()
{
    delete g_world;
    // Assigned before the loop because calib_of() reaches the new world through w().
    g_world = new world_t();
    world_t &x = *g_world;
    memset(x.inst, 0, sizeof(x.inst));
    memset(x.rec, 0, sizeof(x.rec));
    for (uint32_t k = 0; k < ALGO_INST_NUM; k++) {
        memset(static_cast<void *>(&x.sensor[k]), 0, sizeof(x.sensor[k]));
        // get_otp_info is not assigned below and stays null until enable_otp_info(), which must
        // therefore follow reset().
        x.ops[k] = cis_ops_t{};
        x.ops[k].set_expo_iso = s_set_expo_iso;
        x.ops[k].set_frame_interval = s_set_frame_interval;
        x.ops[k].get_one_line_expo_us = s_get_one_line;
        x.ops[k].get_frame_vblank = s_get_frame_vblank;
        x.ops[k].get_min_vblank = s_get_min_vblank;
        x.ops[k].get_min_frame_interval = s_get_min_fi;
        x.ops[k].get_active_pixel_size = s_get_active;
        x.ops[k].get_vts = s_get_vts;
        x.ops[k].get_scale_ratio = s_get_scale;
        x.ops[k].get_otp = s_get_otp;
        x.sensor[k].ops = &x.ops[k];
        x.sensor[k].name = k == 0 ? "FAKE0" : "FAKE1";
        // Sized so that the AE calibration ends exactly at the end of the buffer. This has to
        // precede calib_of(k), and a later resize could leave inst[k].chromatix dangling.
        x.chromatix[k].assign(ALGO_TUNING_AE + sizeof(ae_calib_t), 0);
        ae_test::plain_calib(calib_of(k));
        // Set after plain_calib() so that these limits are the ones that remain.
        calib_of(k).min_fps = 15;
        calib_of(k).max_cap_expo = 100000;
        algo_inst_ctx_t &i = x.inst[k];
        i.sensor = &x.sensor[k];
        i.cam_id = k;
        i.active = k == 0 ? 1 : 0;
        i.chromatix = x.chromatix[k].data();
        i.env[CAMERA_STATE_PREVIEW].pipe_selection = 1;
        i.env[CAMERA_STATE_PREVIEW].fe_stripe.full_width = 1920;
        i.env[CAMERA_STATE_PREVIEW].fe_stripe.full_height = 1080;
        i.env[CAMERA_STATE_PREVIEW].fe_stripe.stripe_num = 1;
    }
    g_pt.reset(new algo_pt_t[2]());
}

ae_calib_t &calib_of(uint32_t k)
{
    // Refers to the same bytes as inst[k].chromatix, so edits show through that pointer too.
    return *reinterpret_cast<ae_calib_t *>(w().chromatix[k].data() + ALGO_TUNING_AE);
}

algo_pt_t *pt_pair()
{
    return g_pt.get();
}

algo_handle_t *stat_handle()
{
    return &g_stat_handle;
}

void enable_otp_info()
{
    for (auto &o : w().ops) {
        o.get_otp_info = s_get_otp_info;
    }
}

}  // namespace ae_world

// ---- the neighbours the module calls ------------------------------------------------------------
using ae_world::w;

algo_handle_t *algo_get_module_by_id(algo_handle_t *, uint32_t id)
{
    return id == ALGO_ID_STAT3A && w().has_stats ? ae_world::stat_handle() : nullptr;
}

// Returns 0 even without a second record; the null in out2 is the only sign of it.
int stat3a_get_data(algo_handle_t *, const stat3a_parsed_t **out1, const stat3a_parsed_t **out2)
{
    *out1 = &w().rec[0];
    *out2 = w().has_second_record ? &w().rec[1] : nullptr;
    return 0;
}

int stat3a_ae_set_roi(const stat3a_env_t *, cfg_tab_t *)
{
    w().calls.emplace_back("roi");
    return 0;
}

int stat3a_ae_set_roi_fd(const stat3a_env_t *, cfg_tab_t *, const statistics_rect *r)
{
    w().calls.emplace_back("roi_fd(" + std::to_string(r->top_x) + "," + std::to_string(r->top_y) + "," +
                           std::to_string(r->bottom_x) + "," + std::to_string(r->bottom_y) + ")");
    return 0;
}

int stat3a_ae_set_exposure_thld(uint32_t, cfg_tab_t *, int32_t lo, int32_t hi)
{
    w().calls.emplace_back("thld(" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
    return 0;
}

// Only the pipe selection is carried over; the stripe is ignored and the other fields are zero.
void stat3a_engine_env(uint32_t pipe_selection, const algo_stripe_t *, stat3a_env_t *out)
{
    memset(out, 0, sizeof(*out));
    out->pipe_selection = pipe_selection;
}

uint32_t os_mutex_init(os_mutex_t *handle)
{
    // One address serves as the non-null handle of every mutex.
    static uint16_t token;
    *handle = &token;
    return 0;
}

uint32_t os_mutex_destroy(os_mutex_t)
{
    return 0;
}

uint32_t os_mutex_lock(os_mutex_t)
{
    // Nothing blocks here; depth is counted across all mutexes together. Two nested locks give a
    // maximum of 2, and balanced unlocks bring the depth back to 0.
    w().mutex_depth++;
    if (w().mutex_depth > w().mutex_max_depth) {
        w().mutex_max_depth = w().mutex_depth;
    }
    return 0;
}

uint32_t os_mutex_unlock(os_mutex_t)
{
    w().mutex_depth--;
    return 0;
}

int32_t get_perf_power(void)
{
    return 0;
}

void pmu_counters_enable(void) {}

uint32_t kemo_pmu_stop_and_print(void)
{
    return 0;
}

// These globals live outside world_t, so reset() does not clear them and values carry over between
// tests.
uint32_t do_config;
uint32_t notify_stat3a;
