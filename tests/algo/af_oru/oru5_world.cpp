/*
 * Stands in for the camera device under the dual-camera core. One file-local record, g_world,
 * holds the scripted answers, and a slot table built at start-up reads that record on each call,
 * so a test can change an answer through world() at any time. Slots that act on the device append
 * a text line to g_world.calls, which called() and count_calls() search afterwards. Call reset()
 * before each scenario, since the record outlives any single Rig.
 */
#include "oru5_world.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
oru5::World g_world;

// Formats one line and appends it to the call record, so entries stay in call order. Text beyond
// 159 characters is cut off by vsnprintf, not overrun.
void keep(const char *fmt, ...)
{
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_world.calls.emplace_back(buf);
}

// The lambdas capture nothing, which lets them convert to plain function pointers; they reach
// their data through g_world when called. Zeroing the table first leaves every slot not assigned
// below null.
ZelAFDeviceImpl make_world_table()
{
    ZelAFDeviceImpl t;
    std::memset(&t, 0, sizeof t);
    t.af_get_otp_data = [](afdev_t *, void *otp) {
        if (g_world.otp_ret != 0)
            return g_world.otp_ret;
        auto *r = static_cast<af_otp_record_t *>(otp);
        std::memset(r, 0, sizeof *r);
        // The range comes from the first row alone: with the default codes start is 200 and end is
        // 600. Row 0 fills the left records and row 1 the right ones. On a non-zero otp_ret the
        // caller's record is left untouched.
        r->start = g_world.otp_code[0][0];
        r->end = g_world.otp_code[0][3];
        for (int i = 0; i < 8; i++) {
            r->left[i] = {g_world.otp_code[0][i], g_world.otp_temp, g_world.otp_temp};
            r->right[i] = {g_world.otp_code[1][i], g_world.otp_temp, g_world.otp_temp};
        }
        return 0;
    };
    t.af_get_sensor_name = [](afdev_t *, char *buf, uint32_t size) {
        std::snprintf(buf, size, "%s", g_world.sensor_name.c_str());
        return 0;
    };
    t.af_get_thermal_meter = [](afdev_t *, int32_t flow, int8_t *s, int8_t *d) {
        if (g_world.thermal_ret != 0)
            return g_world.thermal_ret;
        if (g_world.temp_unread)
            return 0;
        *s = g_world.sensor_temp[flow & 1];
        *d = 30;
        return 0;
    };
    t.af_set_manual_mode_range = [](afdev_t *, int32_t a, int32_t b) {
        g_world.manual_range[0] = a;
        g_world.manual_range[1] = b;
    };
    t.af_get_nv_afc_data = [](afdev_t *, void *data) {
        if (g_world.nv_ret == 0)
            std::memcpy(data, g_world.nv, sizeof g_world.nv);
        return g_world.nv_ret;
    };
    t.af_get_preview_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = g_world.preview_w;
        *h = g_world.preview_h;
        // The sizes are written even when preview_ret reports a failure.
        return g_world.preview_ret;
    };
    t.af_get_raw_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = g_world.raw_w;
        *h = g_world.raw_h;
        return 0;
    };
    t.af_get_crop_raw_size = [](afdev_t *, int32_t *w, int32_t *h) {
        *w = g_world.crop_w;
        *h = g_world.crop_h;
        return 0;
    };
    t.af_yuvrect_to_rawrect = [](afdev_t *, const af_rect_t *in, af_rect_t *out) {
        const int s = g_world.scale;
        *out = {in->left * s, in->top * s, in->width * s, in->height * s};
        return g_world.yuv2raw_ret;
    };
    t.af_get_laser_nv_info = [](afdev_t *, laser_nv_info_t *info) {
        // Recorded before the result is chosen, so failed reads are counted too.
        keep("laser_nv");
        if (g_world.laser_nv_ret == 0)
            *info = g_world.laser_nv;
        return g_world.laser_nv_ret;
    };
    t.af_set_ae_lock = [](afdev_t *, int32_t flow, int32_t lock) { keep("ae_lock %d %d", flow, lock); };
    t.af_set_awb_lock = [](afdev_t *, int32_t flow, int32_t lock) { keep("awb_lock %d %d", flow, lock); };
    t.af_set_vcm_code = [](afdev_t *, int32_t flow, int32_t pri, int32_t sec) {
        keep("vcm %d %d %d", flow, pri, sec);
        return 0;
    };
    t.af_set_stat_area = [](afdev_t *, int32_t flow, const af_rect_t *r, int32_t w) {
        keep("window %d %d [%d,%d,%d,%d]", flow, w, r->left, r->top, r->width, r->height);
        return 0;
    };
    t.af_set_algo_config = [](afdev_t *, int32_t flow, const void *) {
        keep("algo_config %d", flow);
        return 0;
    };
    t.af_get_camera_id = [](afdev_t *, int32_t *count, int32_t *pri, int32_t *sec) {
        *count = 2;
        *pri = 0;
        *sec = 1;
        return 0;
    };
    t.af_get_actual_exposure = [](afdev_t *, int32_t, int32_t *e) {
        *e = g_world.exposure;
        return 0;
    };
    t.af_get_ae_gain = [](afdev_t *) { return static_cast<int>(g_world.gain); };
    t.af_get_ae_stable = [](afdev_t *, int32_t) { return static_cast<int>(g_world.ae_stable); };
    t.af_get_frame_rate = [](afdev_t *) { return static_cast<int>(g_world.fps); };
    t.af_get_zoom_ratio = [](afdev_t *, int32_t *z) {
        *z = g_world.zoom;
        return 0;
    };
    t.af_get_video_mode = [](afdev_t *, int32_t *m) {
        *m = g_world.video_mode;
        return 0;
    };
    t.af_get_profession_camera = [](afdev_t *, int32_t *m) {
        *m = g_world.profession;
        return 0;
    };
    t.af_get_focus_rect = [](afdev_t *, af_focus_rect_t *r) {
        // Only rect is written; the other members keep what the caller put there.
        r->rect = g_world.focus_rect;
        return 0;
    };
    t.af_get_fd_area = [](afdev_t *, af_rect_t *r) {
        *r = g_world.fd_rect;
        return 0;
    };
    t.af_get_laser_dirty = [](afdev_t *, int32_t *d) {
        *d = g_world.laser_dirty;
        return 0;
    };
    t.af_get_laser_info = [](afdev_t *, float *dist, int32_t *st, int32_t *rtn, int32_t *spad) {
        *dist = g_world.laser_dist;
        *st = g_world.laser_status;
        *rtn = g_world.laser_rtn;
        *spad = g_world.laser_spad;
        return g_world.laser_ret;
    };
    t.af_get_stat_data = [](afdev_t *, int32_t flow, void **stat, uint32_t) {
        *stat = g_world.fv[flow & 1];
        return g_world.stat_ret;
    };
    t.af_get_otp_calib_data = [](afdev_t *, void *data) {
        if (g_world.calib.empty())
            return -1;
        // The length is fixed, so a non-empty calib must hold at least 60 bytes.
        std::memcpy(data, g_world.calib.data(), 60);
        return 0;
    };
    t.af_set_otp_calib_data = [](afdev_t *, const void *data) {
        const uint8_t *b = static_cast<const uint8_t *>(data);
        // Goes to saved_calib, not calib, so a save does not change what the next read returns.
        g_world.saved_calib.assign(b, b + 60);
        return 0;
    };
    t.af_do_assistant_flash = [](afdev_t *, int32_t on, int32_t code) { keep("assist %d %d", on, code); };
    // The cast drops the fraction: an overlap of 30.5 is recorded as 30.
    t.af_set_laser_param = [](afdev_t *, float overlap, int32_t conf) { keep("laser_param %d %d", (int)overlap, conf); };
    t.af_set_choose_point_curve_flag = [](int32_t flow, afdev_t *, int32_t flag) {
        keep("point_curve %d %d", flow, flag);
        return 0;
    };
    return t;
}
ZelAFDeviceImpl g_world_table = make_world_table();
}  // namespace

namespace oru5 {
World &world() { return g_world; }

// The handle belongs to core, so h and table.handle are valid only while this Rig lives. All Rigs
// share one device table and therefore one World.
Rig::Rig() : h(core.h.get())
{
    h->afdevice = &g_world_table;
    table.dual = 1;
    table.handle = h;
    for (int f = 0; f < ORU_FLOWS; f++) {
        vcm_info_t &v = core.vcm[f];
        v.normalStep = 32;
        v.normalStrideRatio = 32;
        v.videoStep = 16;
        v.videoStrideRatio = 32;
        v.strideOffset = 64;
        v.coarseStep = 32;
        v.fineStep = 16;
        v.offsetInit = 100;
        v.fullRange = 700;
    }
    // Copied after the loop so the handle gets the filled flow 0 values. The offset base set next
    // exists only in this copy; core.vcm[0] does not receive it.
    h->vcm_info = core.vcm[0];
    h->vcm_info.iPosOffsetBase = 48;
}

void reset()
{
    bench::reset();
    // Restores every default answer and empties the kept calls; the device table needs no rebuild
    // because its slots look g_world up by name.
    g_world = World();
    bench::set_log_mask(0xFFFFFFFFu);
}

bool called(const std::string &prefix)
{
    return count_calls(prefix) > 0;
}

// Matches by leading text, so "ae_lock 0" counts both "ae_lock 0 0" and "ae_lock 0 1". "assist 1"
// would also match "assist 10 5"; end the prefix with a space to pin a number. An empty prefix
// counts every call.
int count_calls(const std::string &prefix)
{
    int n = 0;
    for (const auto &c : g_world.calls)
        n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}
}  // namespace oru5
