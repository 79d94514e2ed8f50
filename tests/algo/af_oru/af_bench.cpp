/*
 * Fakes the AF device behind the dual-camera core, so that tests can script its answers and read
 * back its calls. One shared table, g_table, holds lambdas that answer from file-level script
 * objects and either add a line to g_dev.trace or store a copy of what they were given. The static
 * objects below fill the table from top to bottom before main, then a snapshot of it is taken. A
 * gtest listener puts that snapshot back at each test start, while reset() and reset_core() clear
 * the trace, the clock and the remaining scripts when a test calls them.
 */
#include "af_bench.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/core/core_fakes.h"
#include "platform/os.h"

// Memory, log mask, clock and printf come from core_fakes; the bench adds the
// delays, which move that clock and leave a line in the device's trace.
namespace {
bench::Device g_dev;
constexpr uint64_t BENCH_START_US = 1000000;

// Formats into a fixed buffer, so a trace line is cut at 255 characters. The lines live in g_dev
// and vanish when reset() replaces that object.
void record(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_dev.trace.emplace_back(buf);
}
}  // namespace

uint32_t os_udelay(uint32_t us)
{
    // The line goes in before the clock moves, so it stands ahead of whatever the caller does
    // after the delay.
    record("udelay %u", us);
    core_fakes::set_us(core_fakes::now_us() + us);
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    // Moves the clock but adds no trace line. The 1000ull makes the product 64-bit: 5000000 ms
    // becomes 5000000000 us, which would wrap in 32 bits.
    core_fakes::set_us(core_fakes::now_us() + 1000ull * ms);
    return 0;
}

namespace {
// The AF device table of the bench: the slots the dual-camera core calls.
ZelAFDeviceImpl make_table()
{
    ZelAFDeviceImpl t;
    // Slots not assigned below stay null, and the installers further down that test for nullptr
    // rely on this.
    std::memset(&t, 0, sizeof t);
    // The lambdas capture nothing, which lets them convert to the table's plain function pointers;
    // their state has to come from file-level objects. This one copies the whole scripted vector,
    // so the script must fit the caller's buffer. An empty script leaves the buffer untouched but
    // still returns depth_otp_ret.
    t.af_get_depth_otp = [](afdev_t *, void *buf) {
        record("slot 4");
        if (g_dev.depth_otp_ret == 0 && !g_dev.depth_otp.empty())
            std::memcpy(buf, g_dev.depth_otp.data(), g_dev.depth_otp.size());
        return g_dev.depth_otp_ret;
    };
    t.af_get_frame_rate = [](afdev_t *) { return g_dev.fps; };
    t.af_set_vcm_code = [](afdev_t *, int32_t flow, int32_t pri, int32_t sec) {
        record("slot 19 (%d, %d, %d) at %u", flow, pri, sec, static_cast<uint32_t>(core_fakes::now_us()));
        return 0;
    };
    // Writes the result even when yuv2raw_ret reports a failure, so a test can check that the
    // caller goes by the return value.
    t.af_yuvrect_to_rawrect = [](afdev_t *, const af_rect_t *in, af_rect_t *out) {
        const int s = g_dev.scale;
        *out = {in->left * s, in->top * s, in->width * s, in->height * s};
        return g_dev.yuv2raw_ret;
    };
    // The inverse of the slot above, but with integer division that drops the remainder. With
    // scale 4, a left of 10 maps to 40, and both 40 and 43 map back to 10. The scale must not be 0
    // here.
    t.af_rawrect_to_yuvrect = [](afdev_t *, const af_rect_t *in, af_rect_t *out) {
        const int s = g_dev.scale;
        record("slot 46 [%d,%d,%d,%d]", in->left, in->top, in->width, in->height);
        *out = {in->left / s, in->top / s, in->width / s, in->height / s};
        return g_dev.raw2yuv_ret;
    };
    t.af_get_vsync_time = [](afdev_t *, uint32_t *us) {
        *us = g_dev.vsync_us;
        return g_dev.vsync_ret;
    };
    t.af_get_stat3a_time = [](afdev_t *, uint32_t *us) {
        *us = g_dev.stat3a_us;
        return g_dev.stat3a_ret;
    };
    t.af_get_ae_lock_effect = [](afdev_t *, int32_t *effect) {
        record("slot 75");
        *effect = g_dev.ae_lock_effect;
        return 0;
    };
    t.af_get_direct_trans_base = [](afdev_t *, void *rec) {
        record("slot 95");
        // An empty script means failure and leaves the record untouched. Otherwise the script must
        // hold at least ORU_DIRECT_TRANS_BASE_WIRE bytes, because that many are read from it.
        if (g_dev.base.empty())
            return -1;
        std::memcpy(rec, g_dev.base.data(), ORU_DIRECT_TRANS_BASE_WIRE);
        return 0;
    };
    t.af_set_direct_trans_base = [](afdev_t *, const void *rec) {
        record("slot 96");
        const uint8_t *b = static_cast<const uint8_t *>(rec);
        // Only an accepted record is kept, and it replaces the one before. A refused call leaves
        // the earlier bytes in place, with just the trace line to show for it.
        if (g_dev.set_base_ret == 0)
            g_dev.sent_base.assign(b, b + ORU_DIRECT_TRANS_BASE_WIRE);
        return g_dev.set_base_ret;
    };
    t.af_set_stat_area = [](afdev_t *, int32_t flow, const af_rect_t *r, int32_t window) {
        record("slot 57 (%d, [%d,%d,%d,%d], %d)", flow, r->left, r->top, r->width, r->height, window);
        return g_dev.stat_area_ret;
    };
    t.af_set_hist_window = [](afdev_t *, int32_t flow, const af_rect_t *r) {
        record("slot 64 (%d, [%d,%d,%d,%d])", flow, r->left, r->top, r->width, r->height);
        return g_dev.hist_ret;
    };
    t.af_get_camera_id = [](afdev_t *, int32_t *count, int32_t *pri, int32_t *sec) {
        // On a scripted failure the three outputs keep whatever the caller had in them.
        if (g_dev.camera_id_ret != 0)
            return g_dev.camera_id_ret;
        *count = g_dev.camera_count;
        *pri = g_dev.camera_pri;
        *sec = g_dev.camera_sec;
        return 0;
    };
    t.af_get_dual_cam_sheltered = [](afdev_t *, uint8_t *sheltered) {
        if (g_dev.sheltered_ret == 0)
            *sheltered = g_dev.sheltered;
        return g_dev.sheltered_ret;
    };
    return t;
}
// Has to be defined above the installer objects and the snapshot: statics within one source file
// are initialised in order of definition, and those objects use this table.
ZelAFDeviceImpl g_table = make_table();
}  // namespace

namespace bench {
void set_us(uint64_t us) { core_fakes::set_us(us); }
uint64_t now_us() { return core_fakes::now_us(); }
std::vector<std::string> &lines() { return core_fakes::lines(); }
bool logged(const std::string &fragment) { return core_fakes::count_lines(fragment) > 0; }
// True only if one single line holds both the call site and the fragment. The "<" and the ","
// bound the name, so asking for "run" does not match a line from "<run_all,".
bool logged_by(const std::string &routine, const std::string &fragment)
{
    const std::string site = "<" + routine + ",";
    for (const std::string &l : lines())
        if (l.find(site) != std::string::npos && l.find(fragment) != std::string::npos)
            return true;
    return false;
}
void set_log_mask(uint32_t mask) { core_fakes::set_log_mask(mask); }
// The reference stays good across reset(), which assigns a fresh Device into the same object.
Device &dev() { return g_dev; }

// The zeroing must come before the wiring, or it would wipe the pointers. They lead into this
// object's own ctrl and vcm arrays, so the handle is usable only while this Core lives.
Core::Core() : h(new ST_AF_DATA_HANDLE)
{
    std::memset(h.get(), 0, sizeof *h);
    std::memset(ctrl, 0, sizeof ctrl);
    std::memset(vcm, 0, sizeof vcm);
    for (int f = 0; f < ORU_FLOWS; f++) {
        ctrl[f].vcm_info = &vcm[f];
        h->af_ctrl[f] = &ctrl[f];
    }
    h->afdevice = &g_table;
}

void reset()
{
    core_fakes::reset();
    // Set after the fakes' own reset, so a case starts at 1000000 us whatever that call leaves in
    // the clock.
    core_fakes::set_us(BENCH_START_US);
    g_dev = Device();
}
}  // namespace bench

// ---- the core shell's slots (orucore) ----------------------------------------------------------

namespace {
bench::CoreDevice g_core_dev;

// Replaces the two lock slots that FlowSlots installs, so after reset_core() locks land in
// g_core_dev.locks and no longer in the trace. These slots are not in the snapshot, so the next
// test start removes them again.
void install_core_slots(ZelAFDeviceImpl &t)
{
    t.af_get_mmi_mode = [](afdev_t *, int32_t *mode) {
        *mode = g_core_dev.mmi_mode;
        return g_core_dev.mmi_ret;
    };
    // Unlike the mode slot above, this one writes its output only on success.
    t.af_get_zoom_ratio = [](afdev_t *, int32_t *ratio) {
        if (g_core_dev.zoom_ret == 0)
            *ratio = g_core_dev.zoom;
        return g_core_dev.zoom_ret;
    };
    t.af_set_ae_lock = [](afdev_t *, int32_t flow, int32_t lock) {
        g_core_dev.locks.push_back("ae " + std::to_string(flow) + " " + std::to_string(lock));
    };
    t.af_set_awb_lock = [](afdev_t *, int32_t flow, int32_t lock) {
        g_core_dev.locks.push_back("awb " + std::to_string(flow) + " " + std::to_string(lock));
    };
    t.af_exif_info = [](afdev_t *, int32_t flow, uint32_t size, const void *block) {
        record("slot 68 (%d, %u)", flow, size);
        const uint8_t *b = static_cast<const uint8_t *>(block);
        g_core_dev.exif.emplace_back(b, b + size);
    };
    t.af_dump_info = [](afdev_t *, int32_t flow, af_debug_info_t *) {
        record("slot 69 (%d)", flow);
        g_core_dev.dumps.push_back(flow);
    };
    t.af_set_detailed_info = [](afdev_t *, const int32_t *info) {
        record("slot 79");
        g_core_dev.detailed.emplace_back(info, info + 7);
        return g_core_dev.detailed_ret;
    };
    t.af_get_fd_area = [](afdev_t *, af_rect_t *rect) {
        if (g_core_dev.fd_ret == 0)
            *rect = g_core_dev.fd;
        return g_core_dev.fd_ret;
    };
    // Hands out the queued results from front to back, one per call, each with return value 0.
    // Once the queue is empty it gives a zeroed result and ap_ret. With two entries and ap_ret at
    // -1, three calls return 0, 0 and -1.
    t.af_get_yuv_contrast_result = [](afdev_t *, void *result) {
        if (g_core_dev.ap.empty()) {
            std::memset(result, 0, sizeof(oru_ap_trip_t));
            return g_core_dev.ap_ret;
        }
        std::memcpy(result, &g_core_dev.ap.front(), sizeof(oru_ap_trip_t));
        g_core_dev.ap.erase(g_core_dev.ap.begin());
        return 0;
    };
    t.af_get_real_vcm_code = [](afdev_t *, int32_t, uint16_t *code) {
        *code = g_core_dev.real_code;
        return 0;
    };
    t.af_set_algo_config = [](afdev_t *, int32_t flow, const void *config) {
        record("slot 63 (%d)", flow);
        const int32_t *w = static_cast<const int32_t *>(config);
        // Copies 26 words, so the caller's block must be at least that long. The copy stays
        // readable after the caller's buffer is gone.
        g_core_dev.configs.emplace_back(w, w + 26);
        return g_core_dev.algo_config_ret;
    };
    t.af_set_D2_info = [](afdev_t *, const void *info) {
        const int16_t *w = static_cast<const int16_t *>(info);
        g_core_dev.d2.emplace_back(w, w + 5);
        return 0;
    };
}
}  // namespace

namespace bench {
CoreDevice &core_dev() { return g_core_dev; }
// Gives the live table, so a slot changed through it is seen at once by each Core and lasts until
// the next test start.
ZelAFDeviceImpl &dev_table() { return g_table; }
// Call this within each case or its SetUp. Done once in SetUpTestSuite, it would be undone by the
// listener, which restores the table before the first test body.
void reset_core()
{
    reset();
    g_core_dev = CoreDevice();
    install_core_slots(g_table);
    *oru_prepare_shared() = oru_prepare_shared_t{};  // no run start of an earlier case counts
}

// Accepts null. Uninit needs a live core and so comes before destroy; it is skipped when flow 0
// has no control block. A core passed here must still have its handle.
void end_core(zel_afcore_t *core)
{
    if (core == nullptr)
        return;
    if (static_cast<ST_AF_DATA_HANDLE *>(core->handle)->af_ctrl[0] != nullptr)
        core->af_smartAF_uninit(core);
    oru_destroy(core);
}
}  // namespace bench

// Slots of the focus process, run start and orchestration: filled into the
// bench's table before any test runs; calls that change something are traced.
namespace {
bench::FlowDevice g_flow_dev;
struct FlowSlots {
    FlowSlots()
    {
        g_table.af_set_ae_lock = [](afdev_t *, int32_t flow, int32_t lock) { record("slot 18 (%d, %d)", flow, lock); };
        g_table.af_set_awb_lock = [](afdev_t *, int32_t flow, int32_t lock) {
            record("slot 24 (%d, %d)", flow, lock);
        };
        g_table.af_get_actual_exposure = [](afdev_t *, int32_t, int32_t *us) {
            *us = g_flow_dev.expo_us;
            return g_flow_dev.expo_ret;
        };
        g_table.af_get_actual_exposure_line = [](afdev_t *, int32_t, uint32_t *lines) {
            *lines = g_flow_dev.expo_lines;
            return g_flow_dev.expo_lines_ret;
        };
        g_table.af_get_one_line_expo_time = [](afdev_t *, int32_t, uint32_t *us) {
            *us = g_flow_dev.line_us;
            return g_flow_dev.line_ret;
        };
        g_table.af_get_ae_lum = [](afdev_t *, int32_t, int32_t *lum) {
            *lum = 50;
            return 0;
        };
        g_table.af_get_property = [](afdev_t *, int32_t *value) {
            // Traced before the result is decided, so failed reads show up too.
            record("slot 81");
            if (g_flow_dev.property_ret == 0)
                *value = g_flow_dev.property;
            return g_flow_dev.property_ret;
        };
        g_table.af_get_focus_rect = [](afdev_t *, af_focus_rect_t *rec) {
            if (g_flow_dev.focus_rect_ret == 0) {
                rec->rect = g_flow_dev.focus_rect;
                rec->mode[0] = g_flow_dev.focus_mode[0];
                rec->mode[1] = g_flow_dev.focus_mode[1];
            }
            return g_flow_dev.focus_rect_ret;
        };
        g_table.af_set_mixdepth_info = [](afdev_t *, const void *info) {
            const af_mixdepth_info_t *m = static_cast<const af_mixdepth_info_t *>(info);
            record("slot 88 (%d, %d, %d, %d)", static_cast<int>(m->value), m->word[0], m->word[1], m->word[2]);
        };
        g_table.af_set_flow_num = [](afdev_t *, int32_t n) { record("slot 90 (%d)", n); };
    }
} g_flow_slots;
}  // namespace

namespace bench {
FlowDevice &flow_dev() { return g_flow_dev; }
}  // namespace bench
// orutrig: the trigger information (slot 89) and the laser parameters (slot 91) leave a line in the trace.
namespace {
struct TriggerSlots {
    TriggerSlots()
    {
        g_table.af_set_trigger_info = [](afdev_t *, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
            record("slot 89 (%d, %d, %d, %d, %d)", a, b, c, d, e);
        };
        g_table.af_set_laser_param = [](afdev_t *, float overlap, int32_t confidence) {
            // %g drops trailing zeros: an overlap of 0.5 is traced as 0.5 and 1.0 as 1, which
            // matters when matching whole lines.
            record("slot 91 (%g, %d)", static_cast<double>(overlap), confidence);
        };
    }
} g_trigger_slots;
}  // namespace
// oru5: the lens calibration's slots (OTP item, sensor name, temperatures,
// preview size) for a plain module whose search range starts at code 100.
namespace {
struct Oru5CalibrationSlots {
    Oru5CalibrationSlots()
    {
        // Fills the slot only if nothing above has done so, which keeps an earlier installer's
        // version.
        if (g_table.af_get_otp_data == nullptr)
            g_table.af_get_otp_data = [](afdev_t *, void *otp) {
                auto *r = static_cast<af_otp_record_t *>(otp);
                std::memset(r, 0, sizeof *r);
                const uint16_t codes[4] = {148, 300, 450, 600};
                for (int i = 0; i < 8; i++) {
                    // The mask repeats the four codes over the eight entries: 0 to 3 get 148, 300,
                    // 450 and 600, and 4 to 7 get the same again.
                    r->left[i] = {codes[i & 3], 25, 25};
                    r->right[i] = {codes[i & 3], 25, 25};
                }
                r->start = codes[0];
                r->end = codes[3];
                return 0;
            };
        if (g_table.af_get_sensor_name == nullptr)
            g_table.af_get_sensor_name = [](afdev_t *, char *buf, uint32_t size) {
                std::snprintf(buf, size, "IMX286DUAL");
                return 0;
            };
        if (g_table.af_get_thermal_meter == nullptr)
            g_table.af_get_thermal_meter = [](afdev_t *, int32_t, int8_t *s, int8_t *d) {
                *s = 25;
                *d = 25;
                return 0;
            };
        if (g_table.af_get_preview_size == nullptr)
            g_table.af_get_preview_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
                *w = 1920;
                *h = 1080;
                return 0;
            };
    }
} g_oru5_calibration_slots;
}  // namespace
// fixflow: the statistics area of each flow, for the focus process's fetch.
namespace {
bench::StatDevice g_stat_dev;
struct StatSlots {
    StatSlots()
    {
        if (g_table.af_get_stat_data == nullptr)
            g_table.af_get_stat_data = [](afdev_t *, int32_t flow, void **stat, uint32_t) {
                *stat = g_stat_dev.fv[flow & 1];
                return g_stat_dev.ret;
            };
    }
} g_stat_slots;
}  // namespace
namespace bench {
StatDevice &stat_dev() { return g_stat_dev; }
}  // namespace bench

// Every case starts on the bench as installed above: the slots a case puts
// into the device table and the flow and statistics scripts it sets do not
// reach the next case when a binary runs all its cases in one process.
namespace {
// Must stay below the last installer. A slot filled by a static object placed after this line
// would be lost at the first test start.
const ZelAFDeviceImpl g_installed_table = g_table;
class BenchRestore : public ::testing::EmptyTestEventListener {
    // Runs before the fixture is constructed, so slots set in a constructor or SetUp survive. It
    // leaves g_dev, g_core_dev and the clock alone; those need reset() or reset_core().
    void OnTestStart(const ::testing::TestInfo &) override
    {
        g_table = g_installed_table;
        g_flow_dev = bench::FlowDevice();
        g_stat_dev = bench::StatDevice();
    }
};
// The flag exists so that its initialiser registers the listener before main. Append hands
// ownership to gtest, which deletes the object.
const bool g_bench_restore = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BenchRestore);
    return true;
}();
}  // namespace
