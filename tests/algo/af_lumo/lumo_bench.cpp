/*
 * Simulates a focus loop without hardware: a lens code, a focus value that depends on it, and a
 * clock that moves when told to. The core under test calls the device table, whose entries read
 * their answers from one shared script record and write what they were asked into the same record.
 * A move changes the lens code, and the next statistics read computes the window sums from that
 * code, so a search can really climb to the peak. Call reset() before creating a Core, then adjust
 * the script through dev() at any time, since the entries read it when called.
 */
#include "lumo_bench.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "algo/core/core_fakes.h"
#include "platform/os.h"

namespace {
lbench::Device g_dev;
// Starts the clock at one second, so the first moves are stamped 1000 ms or later and a zero time
// stays recognisable as unset.
constexpr uint64_t BENCH_START_US = 1000000;

// Adds one formatted line to the trace. Text beyond 255 characters is cut by vsnprintf, which
// still terminates the buffer.
void record(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_dev.trace.emplace_back(buf);
}

// Focus value of the current lens position. A non-zero override wins, a negative peak gives a
// scene without contrast, and otherwise the value falls with the square of the distance: with the
// peak at 400, code 400 gives 100,000,000 and code 300 gives 900 x 900 x 100 = 81,000,000. The
// window number selects just the override, so windows without one share the same value.
uint64_t window_sum(int window)
{
    if (g_dev.stat_override[window] != 0)
        return g_dev.stat_override[window];
    if (g_dev.peak < 0)
        return 0;
    const int64_t d = g_dev.code > g_dev.peak ? g_dev.code - g_dev.peak : g_dev.peak - g_dev.code;
    // Beyond 1000 codes the square would rise again and form a false second peak, so the value is
    // held at 0.
    const int64_t v = d > 1000 ? 0 : (1000 - d) * (1000 - d);
    return static_cast<uint64_t>(v) * 100;
}

// Static because af_get_stat_data hands out its address, which must stay valid after the call. The
// next read overwrites it.
uint8_t g_stat[368];
}  // namespace

// The delays advance the fake clock instead of waiting, so timeouts in the core pass instantly and
// repeatably.
uint32_t os_udelay(uint32_t us)
{
    record("udelay %u", us);
    core_fakes::set_us(core_fakes::now_us() + us);
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    record("mdelay %u", ms);
    // The 64-bit factor keeps long delays from wrapping: 5,000,000 ms is 5,000,000,000 us, more
    // than 32 bits hold.
    core_fakes::set_us(core_fakes::now_us() + 1000ull * ms);
    return 0;
}

namespace {
ZelAFDeviceImpl make_table()
{
    ZelAFDeviceImpl t;
    // Entries not assigned below stay null, so a new device call made by the core needs an entry
    // here first.
    std::memset(&t, 0, sizeof t);
    t.af_get_gsensor_data = [](afdev_t *, af_motion_samples_t *s) {
        std::memset(s, 0, sizeof(*s));
        for (int i = 0; i < 3; i++)
            s->xyz[0][i] = g_dev.gsensor[i];
        // The count is scripted apart from the sample: with 0 the first row is still filled, but
        // the reader is told that there is none.
        s->count = g_dev.gsensor_count;
        return 0;
    };
    // Succeeds with a zeroed record, which means no gyro samples rather than a failed read.
    t.af_get_gyro_sensor_data = [](afdev_t *, af_gyro_samples_t *s) {
        std::memset(s, 0, sizeof(*s));
        return 0;
    };
    t.af_get_asensor_data = [](afdev_t *, af_motion_samples_t *s) {
        std::memset(s, 0, sizeof(*s));
        return 0;
    };
    t.af_get_otp_data = [](afdev_t *, void *otp) {
        // Writes just the first two words, and none on failure, so the caller's buffer then keeps
        // what it held.
        if (g_dev.otp_ret == 0) {
            int32_t w[2] = {g_dev.otp_start, g_dev.otp_end};
            std::memcpy(otp, w, sizeof(w));
        }
        return g_dev.otp_ret;
    };
    t.af_get_ae_stable = [](afdev_t *, int32_t) { return g_dev.ae_stable; };
    t.af_get_frame_rate = [](afdev_t *) { return g_dev.fps; };
    t.af_get_ae_gain = [](afdev_t *) { return g_dev.gain; };
    t.af_get_focus_rect = [](afdev_t *, af_focus_rect_t *r) {
        r->rect = g_dev.focus;
        return 0;
    };
    t.af_get_face_landmark = [](afdev_t *, int32_t *p) {
        std::memcpy(p, g_dev.landmark, sizeof(g_dev.landmark));
        return 0;
    };
    t.af_get_preview_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = g_dev.preview_w;
        *h = g_dev.preview_h;
        return g_dev.preview_ret;
    };
    t.af_set_ae_lock = [](afdev_t *, int32_t, int32_t lock) {
        record("slot 18 (%d)", lock);
        g_dev.ae_locks.push_back(lock);
    };
    t.af_get_target_track_mode = [](afdev_t *, int32_t *mode) {
        *mode = g_dev.track_mode;
        return g_dev.track_ret;
    };
    // The factory-test run asks this one as well.
    t.af_get_real_vcm_code = [](afdev_t *, int32_t, uint16_t *code) {
        *code = static_cast<uint16_t>(g_dev.code);
        return 0;
    };
    // Tracing and time-stamping come before the scripted failure, so a refused move shows up in
    // trace and move_ms but not in moves, and the lens stays put. With set_vcm_fail_count 1 and
    // moves to 300 and 332, move_ms has two entries and moves holds 332 alone. A non-zero
    // set_vcm_ret is a different case: the lens moves and the call still reports an error.
    t.af_set_vcm_code = [](afdev_t *, int32_t flow, int32_t code, int32_t) {
        record("slot 19 (%d, %d)", flow, code);
        g_dev.move_ms.push_back(static_cast<uint32_t>(core_fakes::now_us() / 1000));
        if (g_dev.set_vcm_fail_count > 0) {
            g_dev.set_vcm_fail_count--;
            return -1;
        }
        g_dev.code = code;
        g_dev.moves.push_back(code);
        return g_dev.set_vcm_ret;
    };
    t.af_get_zoom_ratio = [](afdev_t *, int32_t *r) {
        *r = g_dev.zoom;
        return g_dev.zoom_ret;
    };
    t.af_get_actual_exposure = [](afdev_t *, int32_t, int32_t *e) {
        // Unlike the zoom read, which writes its value even when it fails, a failed exposure read
        // leaves the output alone unless the script asks otherwise.
        if (g_dev.exposure_ret == 0 || g_dev.exposure_written_on_fail)
            *e = g_dev.exposure;
        return g_dev.exposure_ret;
    };
    // 1000 lines at the 10 us given below make 10,000 us, the script's default exposure. Changing
    // dev().exposure does not change these two.
    t.af_get_actual_exposure_line = [](afdev_t *, int32_t, uint32_t *l) {
        *l = 1000;
        return 0;
    };
    t.af_get_one_line_expo_time = [](afdev_t *, int32_t, uint32_t *us) {
        *us = 10;
        return 0;
    };
    t.af_get_flash_mode = [](afdev_t *, int32_t *m) {
        *m = 2;
        return 0;
    };
    t.af_get_mmi_mode = [](afdev_t *, int32_t *m) {
        *m = g_dev.mmi;
        return g_dev.mmi_ret;
    };
    // The bench module carries no PD calibration: PD initialisation fails.
    t.pdaf_get_module_calib = [](afdev_t *, void *) { return -1; };
    t.pdaf_get_gain = [](afdev_t *, uint16_t *a, uint16_t *d) {
        if (g_dev.gain_ret != 0)
            return g_dev.gain_ret;
        *a = g_dev.pd_gain[0];
        *d = g_dev.pd_gain[1];
        return 0;
    };
    // Rectangles pass through unscaled although the preview and raw sizes differ, so a test can
    // compare coordinates directly.
    t.af_yuvrect_to_rawrect = [](afdev_t *, const af_rect_t *in, af_rect_t *out) {
        *out = *in;
        return 0;
    };
    t.af_get_raw_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = g_dev.raw_w;
        *h = g_dev.raw_h;
        return g_dev.raw_ret;
    };
    t.af_get_vsync_time = [](afdev_t *, uint32_t *us) {
        *us = 0;
        return 0;
    };
    t.af_get_video_mode = [](afdev_t *, int32_t *m) {
        *m = g_dev.video_mode;
        return 0;
    };
    // Recomputed on each read from the present lens code, so a move shows in the statistics at
    // once, with no frame of delay. The pointer is set even when stat_ret reports a failure.
    t.af_get_stat_data = [](afdev_t *, int32_t, void **stat, uint32_t) {
        for (int k = 1; k <= 8; k++) {
            const uint64_t v = window_sum(k);
            // Window k occupies the eight bytes at offset 8 * k, so window 8 ends at byte 72.
            // Copied bytewise because the array has no guaranteed 64-bit alignment.
            std::memcpy(g_stat + 8 * k, &v, sizeof(v));
        }
        *stat = g_stat;
        return g_dev.stat_ret;
    };
    t.af_get_stat3a_time = [](afdev_t *, uint32_t *us) {
        *us = 0;
        return 0;
    };
    t.af_set_stat_area = [](afdev_t *, int32_t, const af_rect_t *r, int32_t w) {
        record("slot 57 (%d, [%d,%d,%d,%d])", w, r->left, r->top, r->width, r->height);
        // Recorded before the refusal, so a refused window appears in the list as well.
        g_dev.stat_areas.push_back({w, r->left, r->top, r->width, r->height});
        return w == g_dev.stat_area_refused_window ? -1 : g_dev.stat_area_ret;
    };
    t.af_get_ae_lum = [](afdev_t *, int32_t, int32_t *l) {
        *l = g_dev.ae_cur;
        return 0;
    };
    // Answers the same scripted value as af_get_ae_lum, so the two cannot be made to disagree.
    t.af_get_ae_cur_lum = [](afdev_t *, int32_t *l) {
        *l = g_dev.ae_cur;
        return 0;
    };
    t.af_get_ae_target_lum = [](afdev_t *, int32_t *l) {
        *l = g_dev.ae_target;
        return 0;
    };
    t.af_get_smart_ae_info = [](afdev_t *, int32_t *i) {
        // Fills in the first word alone; the rest of the array stays as the caller had it.
        i[0] = 0;
        return 0;
    };
    t.af_set_algo_config = [](afdev_t *, int32_t, const void *) {
        record("slot 63");
        return g_dev.algo_config_ret;
    };
    t.af_set_hist_window = [](afdev_t *, int32_t, const af_rect_t *) {
        record("slot 64");
        return g_dev.hist_ret;
    };
    t.af_get_flash_trigger_param = [](afdev_t *, int32_t *a, int32_t *b, int32_t *c) {
        *a = *b = *c = 0;
        return 0;
    };
    t.af_do_assistant_flash = [](afdev_t *, int32_t on, int32_t) { record("slot 66 (%d)", on); };
    t.af_get_crop_raw_size = [](afdev_t *, int32_t *w, int32_t *h) {
        *w = g_dev.crop_w;
        *h = g_dev.crop_h;
        return g_dev.crop_ret;
    };
    t.af_exif_info = [](afdev_t *, int32_t, uint32_t size, const void *block) {
        const uint8_t *b = static_cast<const uint8_t *>(block);
        // Keeps a copy of each block as it was at the call, so later changes by the sender do not
        // alter the record.
        g_dev.exif_sent.emplace_back(b, b + size);
    };
    t.af_dump_info = [](afdev_t *, int32_t, af_debug_info_t *d) {
        g_dev.dump_count++;
        g_dev.last_dump = *d;
    };
    t.af_get_ae_expo_value = [](afdev_t *, int32_t *v) {
        *v = g_dev.expo_value;
        return 0;
    };
    t.af_set_manual_mode_range = [](afdev_t *, int32_t s, int32_t e) {
        g_dev.manual_range[0] = s;
        g_dev.manual_range[1] = e;
    };
    t.af_get_assistant_flash_mode = [](afdev_t *, int32_t *m) {
        *m = 0;
        return 0;
    };
    t.af_get_ae_lock_effect = [](afdev_t *, int32_t *e) {
        *e = 0;
        return 0;
    };
    t.af_get_yuv_contrast_result = [](afdev_t *, void *r) {
        // Copies all 32 bytes even when the scripted return is an error, so the caller's buffer
        // must have room for eight words.
        std::memcpy(r, g_dev.yuv_contrast, sizeof(g_dev.yuv_contrast));
        return g_dev.yuv_contrast_ret;
    };
    t.af_set_detailed_info = [](afdev_t *, const int32_t *) { return g_dev.detailed_ret; };
    t.af_get_property = [](afdev_t *, int32_t *v) {
        *v = 0;
        return 0;
    };
    t.af_get_lcd_state = [](afdev_t *, int32_t *s) {
        *s = 0;
        return 0;
    };
    t.af_get_thermal_meter = [](afdev_t *, int32_t, int8_t *s, int8_t *l) {
        if (!g_dev.temp_unread) {
            *s = 30;
            *l = g_dev.lens_temp;
        }
        return 0;
    };
    return t;
}
// Built once and not rebuilt by reset(): an entry replaced through table() stays replaced for
// later tests unless it is put back.
ZelAFDeviceImpl g_table = make_table();
}  // namespace

namespace lbench {
Device &dev() { return g_dev; }
ZelAFDeviceImpl *table() { return &g_table; }

vcm_info_t tuning()
{
    vcm_info_t v;
    // Features not named below stay off, such as phase detection; a test switches them on in its
    // own copy.
    std::memset(&v, 0, sizeof v);
    // Matches the scripted OTP words 200 and 600. The distances are those ends rounded outwards to
    // multiples of 16, giving 192 and 608, a span of 13 steps of 32.
    v.offsetInit = 200;
    v.fullRange = 600;
    v.infiniteDistance = 192;
    v.normalDistanceEnd = 608;
    v.normalStep = 32;
    v.normalStrideRatio = 16;
    v.videoDistanceEnd = 608;
    v.videoStep = 32;
    v.videoStrideRatio = 16;
    v.coarseStep = 32;
    v.fineStep = 8;
    v.fSensorElf = 4.0f;
    v.iInfinityDistanceMM = 5000;
    v.iMacroDistanceMM = 100;
    v.iThDivLow = 8;
    v.iThDivHigh = 16;
    v.iHighThFvLow = 2000;
    v.iHighThFvHigh = 6000;
    v.lowThFvLow = 2000;
    v.lowThFvHigh = 6000;
    v.iFaceBigWinTh = 100;
    return v;
}

void reset()
{
    core_fakes::reset();
    // Set after the fakes' own reset, so that the bench's start time and log mask are the ones
    // that remain.
    core_fakes::set_us(BENCH_START_US);
    core_fakes::set_log_mask(0xf);
    // Assigned in place, so references obtained from dev() earlier stay valid and see the fresh
    // script.
    g_dev = Device();
}

bool logged(const std::string &fragment) { return core_fakes::count_lines(fragment) > 0; }

Core::Core(const vcm_info_t &v) : vcm(v)
{
    // Passes the member copy, not the argument: the default argument is a temporary that ends with
    // the constructor call. If creation fails, h stays null and a test can check for it.
    if (lumo_create(&core, &g_table, &vcm) == 0)
        h = lumo::handle_of(core);
}

Core::~Core()
{
    if (core != nullptr) {
        // The control record exists just between a successful init and its uninit, so tests that
        // never initialised or already cleaned up skip this step. It has to come before
        // lumo_destroy, because the handle lies in the same memory block as the core.
        if (h != nullptr && h->af_ctrl != nullptr)
            lumo::lumo_af_smartAF_uninit(core);
        lumo_destroy(core);
    }
}
}  // namespace lbench
