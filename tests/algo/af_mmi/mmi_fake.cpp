/*
 * Stands in for the AF device with a table of callbacks that all work on one global record,
 * answering from its scripted inputs and logging actions in it. Lens moves and programmed windows
 * feed back into the statistics through a triangular focus model, so a search run against it can
 * really find a peak. Builders on top set up a dual core, a single core or a bare record. A test
 * calls reset() before make_dual or make_single; TestCtx does so itself, which is why a test
 * scripts the device after constructing one.
 */
#include "mmi_fake.h"

#include <cstdlib>
#include <cstring>

#include "algo/core/core_fakes.h"

namespace mmi_fake {
namespace {
// The callbacks ignore their afdev_t argument and use this one object. reset() assigns to it in
// place, so references from dev() stay valid.
Device g_dev;
ZelAFDeviceImpl g_table;

int gsensor(afdev_t *, af_motion_samples_t *s)
{
    *s = g_dev.gsensor;
    return 0;
}
int asensor(afdev_t *, af_motion_samples_t *s)
{
    *s = g_dev.asensor;
    return 0;
}
// A failing read leaves the caller's buffer untouched; a good one copies a whole af_otp_record_t.
int otp(afdev_t *, void *o)
{
    if (g_dev.otp_ret == 0)
        memcpy(o, &g_dev.otp, sizeof(g_dev.otp));
    return g_dev.otp_ret;
}
int real_vcm(afdev_t *, int32_t flow, uint16_t *code)
{
    *code = static_cast<uint16_t>(g_dev.lens[flow & 1]);
    return 0;
}
int ae_stable(afdev_t *, int32_t)
{
    return g_dev.ae_stable;
}
int frame_rate(afdev_t *)
{
    return g_dev.fps;
}
int ae_gain(afdev_t *)
{
    return g_dev.gain;
}
int focus_rect(afdev_t *, af_focus_rect_t *r)
{
    r->rect = g_dev.focus_rect;
    return g_dev.focus_rect_ret;
}
int preview(afdev_t *, uint32_t *w, uint32_t *h)
{
    if (g_dev.preview_ret != 0)
        return g_dev.preview_ret;
    *w = g_dev.preview_w;
    *h = g_dev.preview_h;
    return 0;
}
void ae_lock(afdev_t *, int32_t flow, int32_t lock)
{
    g_dev.ae_locks.push_back({flow, lock});
}
// Flow 0 moves the first lens and flow 1 the second, both by p; flow 2 moves both, so {2, 100,
// 120} leaves them at 100 and 120. The call is recorded whatever the flow.
int set_vcm(afdev_t *, int32_t flow, int32_t p, int32_t s)
{
    g_dev.moves.push_back({flow, p, s});
    if (flow == 0 || flow == 2)
        g_dev.lens[0] = p;
    if (flow == 1)
        g_dev.lens[1] = p;
    if (flow == 2)
        g_dev.lens[1] = s;
    return 0;
}
int exposure(afdev_t *, int32_t, int32_t *e)
{
    if (g_dev.exposure_ret == 0)
        *e = g_dev.exposure;
    return g_dev.exposure_ret;
}
int flash_mode(afdev_t *, int32_t *m)
{
    *m = 0;
    return 0;
}
int track_mode(afdev_t *, int32_t *m)
{
    *m = g_dev.track_mode;
    return g_dev.track_ret;
}
int mmi_mode(afdev_t *, int32_t *m)
{
    if (g_dev.mmi_ret == 0)
        *m = g_dev.mmi_mode;
    return g_dev.mmi_ret;
}
int raw_size(afdev_t *, uint32_t *w, uint32_t *h)
{
    *w = g_dev.raw_w;
    *h = g_dev.raw_h;
    return g_dev.raw_ret;
}
int video_mode(afdev_t *, int32_t *m)
{
    *m = g_dev.video_mode;
    return 0;
}
uint64_t area_of(const af_rect_t &r)
{
    return static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
}
// The caller gets a pointer into the device record, not a copy; the next call for the same flow
// overwrites it.
int stat_data(afdev_t *, int32_t flow, void **stat, uint32_t)
{
    if (g_dev.stat_ret != 0 || flow < 0 || flow > 1)
        return -1;
    uint64_t *b = g_dev.stat_block[flow];
    if (g_dev.use_raw) {
        b[1] = g_dev.raw_fv1;
        b[2] = g_dev.raw_fv2;
    } else {
        // The windows last programmed for the flow (preview pixels; raw = preview here).
        af_rect_t w1{0, 0, 160, 160}, w2{0, 0, 53, 53};
        // The scan runs over the whole record without stopping, so the window programmed last
        // wins. The sizes above serve until one is set.
        for (const Area &a : g_dev.areas)
            if (a.flow == flow && a.index == 1)
                w1 = a.rect;
            else if (a.flow == flow && a.index == 2)
                w2 = a.rect;
        // Multiplying by area / 16 is the inverse of the scaling the AF code applies. A model
        // value of 4200 over 100 x 80 gives 2,100,000 here and 4200 again after x 16 / 8000.
        b[1] = static_cast<uint64_t>(model_fv(flow, g_dev.lens[flow], 1)) * area_of(w1) / 16;
        b[2] = static_cast<uint64_t>(model_fv(flow, g_dev.lens[flow], 2)) * area_of(w2) / 16;
    }
    *stat = b;
    return 0;
}
// A refused window is not recorded, so the model goes on with the previous one.
int stat_area(afdev_t *, int32_t flow, const af_rect_t *r, int32_t index)
{
    if (g_dev.stat_area_ret == 0)
        g_dev.areas.push_back({flow, *r, index});
    return g_dev.stat_area_ret;
}
int ae_lum(afdev_t *, int32_t, int32_t *l)
{
    *l = g_dev.ae_lum;
    return 0;
}
int algo_config(afdev_t *, int32_t flow, const void *cfg)
{
    if (g_dev.algo_ret == 0) {
        g_dev.algo_configs.push_back(flow);
        memcpy(&g_dev.last_config, cfg, sizeof(g_dev.last_config));
    }
    return g_dev.algo_ret;
}
int hist_window(afdev_t *, int32_t flow, const af_rect_t *)
{
    if (g_dev.hist_ret == 0)
        g_dev.hist_windows.push_back(flow);
    return g_dev.hist_ret;
}
int flash_trigger(afdev_t *, int32_t *a, int32_t *b, int32_t *c)
{
    *a = *b = *c = 0;
    return 0;
}
int crop(afdev_t *, int32_t *w, int32_t *h)
{
    *w = g_dev.crop_w;
    *h = g_dev.crop_h;
    return g_dev.crop_ret;
}
void dump(afdev_t *, int32_t, af_debug_info_t *r)
{
    g_dev.dumps++;
    g_dev.last_dump = *r;
}
void manual_range(afdev_t *, int32_t s, int32_t e)
{
    g_dev.manual_range = {s, e};
}
int sensor_name(afdev_t *, char *b, uint32_t n)
{
    strncpy(b, "TEST_DUAL", n);
    return 0;
}
int lock_effect(afdev_t *, int32_t *e)
{
    *e = g_dev.ae_lock_effect;
    return 0;
}
int camera_id(afdev_t *, int32_t *n, int32_t *p, int32_t *s)
{
    *n = g_dev.camera_count;
    *p = g_dev.camera_pri;
    *s = g_dev.camera_sec;
    return g_dev.camera_ret;
}
}  // namespace

Device &dev()
{
    return g_dev;
}

// Falls off linearly from the peak and is flat at base from width codes away. With the defaults,
// code 500 is 100 from the peak at 400 and gives 200 + 4000 x 100 / 200 = 2200. A width of 0 gives
// base without reaching the division.
int32_t model_fv(int flow, int32_t code, int window)
{
    const int32_t pk = window == 1 ? g_dev.peak[flow & 1] : g_dev.peak2[flow & 1];
    const int32_t amp = window == 1 ? g_dev.amp : g_dev.amp2;
    const int32_t d = std::abs(code - pk);
    const int32_t tri = d >= g_dev.width ? 0 : amp * (g_dev.width - d) / g_dev.width;
    return g_dev.base + tri;
}

// Entries not assigned below stay null. The table is static, so its address outlives the call.
ZelAFDeviceImpl *table()
{
    ZelAFDeviceImpl &t = g_table;
    memset(&t, 0, sizeof(t));
    t.af_get_gsensor_data = gsensor;
    t.af_get_asensor_data = asensor;
    t.af_get_otp_data = otp;
    t.af_get_real_vcm_code = real_vcm;
    t.af_get_ae_stable = ae_stable;
    t.af_get_frame_rate = frame_rate;
    t.af_get_ae_gain = ae_gain;
    t.af_get_focus_rect = focus_rect;
    t.af_get_preview_size = preview;
    t.af_set_ae_lock = ae_lock;
    t.af_set_vcm_code = set_vcm;
    t.af_get_actual_exposure = exposure;
    t.af_get_flash_mode = flash_mode;
    t.af_get_target_track_mode = track_mode;
    t.af_get_mmi_mode = mmi_mode;
    t.af_get_raw_size = raw_size;
    t.af_get_video_mode = video_mode;
    t.af_get_stat_data = stat_data;
    t.af_set_stat_area = stat_area;
    t.af_get_ae_lum = ae_lum;
    t.af_set_algo_config = algo_config;
    t.af_set_hist_window = hist_window;
    t.af_get_flash_trigger_param = flash_trigger;
    t.af_get_crop_raw_size = crop;
    t.af_dump_info = dump;
    t.af_set_manual_mode_range = manual_range;
    t.af_get_sensor_name = sensor_name;
    t.af_get_ae_lock_effect = lock_effect;
    t.af_get_camera_id = camera_id;
    return &t;
}

// The unrest counters of both variants are cleared here because they are not part of a record and
// would carry over into the next test.
void reset()
{
    g_dev = Device();
    core_fakes::reset();
    core_fakes::set_log_mask(0xffffffffu);
    mmi::mmi_set_unpeace_ms(0, 0);
    mmi::mmi_set_unpeace_ms(1, 0);
    // Calibration points of both modules: 5 m, 35 cm, 15 cm, 7 cm.
    const uint16_t left[4] = {200, 300, 400, 600}, right[4] = {220, 330, 440, 660};
    for (int k = 0; k < 4; k++) {
        g_dev.otp.left[k].code = left[k];
        g_dev.otp.right[k].code = right[k];
    }
}

// The caller still has to initialise the core, and to uninitialise and destroy it at the end.
Core make_dual(const vcm_info_t &tuning)
{
    Core k;
    zel_afcore_t *p = &k.core;
    vcm_info_t copy = tuning;
    (void)OruMMICreate(&p, table(), &copy);
    k.c = mmi_ctx(&k.core);
    return k;
}

// The handle, the af_ctrl and the core point at one another inside s, so s must stay where it is
// afterwards. The handle is filled before LumoMMIStateInit, which sets up the MMI state over it.
void make_single(Single &s, const vcm_info_t &tuning, int32_t flow)
{
    s.h.reset(new lumo::ST_AF_DATA_HANDLE());
    s.h->afdevice = table();
    s.h->vcm_info = tuning;
    s.h->flow = flow;
    s.h->af_ctrl = &s.ctrl;
    s.h->otp.start = 200;
    s.h->otp.end = 600;
    s.ctrl.vcm_info = &s.h->vcm_info;
    s.core.handle = s.h.get();
    LumoMMIStateInit(&s.core);
    s.c = lumo_mmi_ctx(&s.core);
}

vcm_info_t tuning()
{
    vcm_info_t v;
    memset(&v, 0, sizeof(v));
    v.offsetInit = 100;
    v.fullRange = 700;
    v.normalStep = 16;
    v.normalStrideRatio = 32;
    v.videoStep = 16;
    v.videoStrideRatio = 32;
    v.coarseStep = 16;
    v.fineStep = 8;
    mmi_vcm_set_word(&v, VCM_FV_DIV_LOW, 8);
    mmi_vcm_set_word(&v, VCM_FV_DIV_HIGH, 16);
    mmi_vcm_set_word(&v, VCM_FV_LOW_TH, 1000);
    mmi_vcm_set_word(&v, VCM_FV_HIGH_TH, 5000);
    mmi_vcm_set_word(&v, VCM_FLAT_RATIO, 90);
    mmi_vcm_set_word(&v, VCM_FLAT_FPS_LIMIT, 10);
    mmi_vcm_set_word(&v, VCM_TOP_START_ISO_TH, 100);
    mmi_vcm_set_word(&v, VCM_POSITION_CODE_OFFSET, 32);
    mmi_vcm_set_word(&v, VCM_TRIP_BACKOFF, 32);
    return v;
}

TestCtx::TestCtx(int32_t dual)
{
    reset();
    memset(&c, 0, sizeof(c));
    // Comes after the memset, which would wipe the pointers bound here.
    mmi::mmi_bind_own(&c);
    c.dual = dual;
    c.afdevice = table();
    c.own.vcm_info = tuning();
    c.cameraNum = dual ? 2 : 1;
    // Each flow gets its own tuning copy, so a test can change the range of one flow and leave the
    // other alone.
    for (int f = 0; f < 2; f++) {
        vcm[f] = c.own.vcm_info;
        ctrl[f].vcm_info = &vcm[f];
        c.own.ctrl[f] = &ctrl[f];
    }
    c.own.continue_steps = 3;
    c.own.last_contrast = 1000000;
}

int count_log(const std::string &part)
{
    return core_fakes::count_lines(part);
}

}  // namespace mmi_fake

// The dual-camera core's timed lens moves wait through these: the fake clock moves.
uint32_t os_udelay(uint32_t us)
{
    core_fakes::set_us(core_fakes::now_us() + us);
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    // The 64-bit factor keeps long waits from wrapping: 5,000,000 ms is 5,000,000,000 us, more
    // than 32 bits hold.
    core_fakes::set_us(core_fakes::now_us() + 1000ull * ms);
    return 0;
}
