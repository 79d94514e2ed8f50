#include "af_bench.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "algo/core/core_fakes.h"
#include "platform/os.h"

// Memory, log mask, clock and printf come from core_fakes; the bench adds the
// delays, which move that clock and leave a line in the device's trace.
namespace {
bench::Device g_dev;
constexpr uint64_t BENCH_START_US = 1000000;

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
    record("udelay %u", us);
    core_fakes::set_us(core_fakes::now_us() + us);
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    core_fakes::set_us(core_fakes::now_us() + 1000ull * ms);
    return 0;
}

namespace {
// The AF device table of the bench: the slots the dual-camera core calls.
ZelAFDeviceImpl make_table()
{
    ZelAFDeviceImpl t;
    std::memset(&t, 0, sizeof t);
    t.af_get_depth_otp = [](afdev_t *, void *buf) {
        record("slot 4");
        if (g_dev.depth_otp_ret == 0)
            std::memcpy(buf, g_dev.depth_otp.data(), g_dev.depth_otp.size());
        return g_dev.depth_otp_ret;
    };
    t.af_get_frame_rate = [](afdev_t *) { return g_dev.fps; };
    t.af_set_vcm_code = [](afdev_t *, int32_t flow, int32_t pri, int32_t sec) {
        record("slot 19 (%d, %d, %d) at %u", flow, pri, sec, static_cast<uint32_t>(core_fakes::now_us()));
        return 0;
    };
    t.af_yuvrect_to_rawrect = [](afdev_t *, const af_rect_t *in, af_rect_t *out) {
        const int s = g_dev.scale;
        *out = {in->left * s, in->top * s, in->width * s, in->height * s};
        return g_dev.yuv2raw_ret;
    };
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
        if (g_dev.base.empty())
            return -1;
        std::memcpy(rec, g_dev.base.data(), ORU_DIRECT_TRANS_BASE_WIRE);
        return 0;
    };
    t.af_set_direct_trans_base = [](afdev_t *, const void *rec) {
        record("slot 96");
        const uint8_t *b = static_cast<const uint8_t *>(rec);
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
ZelAFDeviceImpl g_table = make_table();
}  // namespace

namespace bench {
void set_us(uint64_t us) { core_fakes::set_us(us); }
uint64_t now_us() { return core_fakes::now_us(); }
std::vector<std::string> &lines() { return core_fakes::lines(); }
bool logged(const std::string &fragment) { return core_fakes::count_lines(fragment) > 0; }
void set_log_mask(uint32_t mask) { core_fakes::set_log_mask(mask); }
Device &dev() { return g_dev; }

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
    core_fakes::set_us(BENCH_START_US);
    g_dev = Device();
}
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
            record("slot 91 (%g, %d)", static_cast<double>(overlap), confidence);
        };
    }
} g_trigger_slots;
}  // namespace
