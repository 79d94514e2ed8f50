// Inits that fail: the memory hook makes the nth allocation of the kernel's
// partitions and the buffer pools fail, and n walks over every allocation of
// the boot, a session's start (the imx179 kit, camera 0; the imx286 dual kit,
// cameras 0 and 2 in the dual flow) and a capture. Each n runs in a process of
// its own (the firmware starts once per process): it must not crash, halt or
// hang; every command is answered (or refused before its answer with an error
// logged); a start that cannot be served says so in its answer; and once the
// failure has passed, the session started again streams and its frames check.
//
// The short walk (the default) samples about ALLOC_WALK_RUNS allocations per
// kit (default kShortRuns), the boundaries of the phases always among them;
// ALLOC_WALK_STRIDE=k walks every kth allocation, ALLOC_WALK_STRIDE=1 all;
// ALLOC_WALK_AT=n runs allocation n alone (in slice 0), ALLOC_WALK_LOG=1 adds the
// firmware's error lines to a run's faults.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/ap_model.h"
#include "platform/init_levels.h"
#include "ap/cmd_client.h"
#include "ap/frame_checker.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "rtos/krx_mem.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/i2c/sensor/sensor_model.h"
#include "sim/isp/sensor_source.h"
#include "sim/run.h"
#include "sim/soc/pl011.h"
#include "support/firmware.h"

namespace {

// What the firmware prints, taken at the console hook (ahead of the print task).
std::string g_log;
KrxSendChrHookFunc g_prev_hook;
uint32_t capture_chr(uint32_t ch)
{
    g_log.push_back(char(ch));
    return g_prev_hook ? g_prev_hook(ch) : 0;
}

constexpr uint32_t AP_BASE = 0x20000000u, AP_SIZE = 4u << 20;
constexpr uint32_t CALIB = AP_BASE, OTP = AP_BASE + 0x90000u, MODES = AP_BASE + 0xa0000u;
constexpr uint32_t OTP_SIZE = 14694u;
constexpr uint32_t REGION = 0x28000000u, REGION_SIZE = 100u << 20;
constexpr uint32_t FRAMES = 0x3a000000u, FRAMES_SIZE = 96u << 20;
constexpr uint32_t RAW_IN = 1, PRE = 2, CAP = 4, ZSL = 6, PRE_W = 1920, PRE_H = 1080, CAP_W = 3264, CAP_H = 2448;
constexpr uint32_t META_SIZE = 614400u;
constexpr unsigned kShortRuns = 12;
constexpr int kSlices = 4;   // test processes per kit

uint32_t pre_buf(uint32_t slot) { return FRAMES + slot * 0x400000u; }
uint32_t meta_buf(uint32_t slot) { return pre_buf(slot) + 0x300000u; }
uint32_t zsl_buf() { return FRAMES + 16 * 0x400000u; }
uint32_t cap_buf() { return FRAMES + 20 * 0x400000u; }

enum class KitKind { single, dual };

// Allocations counted at the end of each phase of a run without failure.
struct Marks {
    uint32_t boot = 0, start = 0, capture = 0;
};

// One run: the firmware on a fresh board, driven like the application
// processor drives it. Faults go to `faults`.
class Run {
public:
    explicit Run(KitKind kit) : kit_(kit) {}

    std::vector<std::string> faults;
    Marks marks;

    void go()
    {
        sim_board_config cfg = sim_board_default_config();
        cfg.log_level = 0x8000002fu;
        if (!fw_load(cfg)) {
            fault("the loader refused the image");
            return;
        }
        // Start-up is over when the init thread has run (or unwound) every
        // level; the channel is announced before the last level ends.
        sim_run_until([] { return (ap::channel_up() && isp_main_init_busy() == 0) || !sim_halt_report().empty(); },
                      sim_now_ns() + 2000000000ull);
        sim_run_until([] { return !sim_halt_report().empty(); }, sim_now_ns() + 100000000ull);
        marks.boot = KRX_MemAllocCount();
        // A kernel that cannot build its own start returns its error from
        // main: the boot stops there, on purpose.
        if (sim_halt_report().rfind("main returned", 0) == 0) {
            booted_ = false;
            return;
        }
        if (!alive("boot"))
            return;
        if (!ap::channel_up() || sim_uart_output().find("fail to call init func") != std::string::npos) {
            // An init level that fails unwinds the levels before it: that
            // firmware serves nothing, but it must still run, not stop.
            booted_ = false;
            return;
        }
        g_prev_hook = g_pfnSendChr2ChlHook;
        (void)KRX_SendChrToChlHookReg(capture_chr);
        if (!board())
            return;
        const bool started = start("session start");
        marks.start = KRX_MemAllocCount();
        if (started)
            capture();
        marks.capture = KRX_MemAllocCount();
        if (!alive("capture"))
            return;
        // The failure has passed: a session started again works.
        stop();
        if (!start("session started again")) {
            fault("the session started after the failure does not start: " + why_);
            return;
        }
        for (int i = 0; i < 3; i++)
            if (!frame(true))
                return;
        for (const ap::frames::Checker &c : checkers_)
            if (!c.faults().empty())
                fault("frame check: " + c.faults().front());
    }

    bool booted() const { return booted_; }

private:
    void fault(const std::string &f) { faults.push_back(f); }
    bool why(const std::string &w)
    {
        why_ = w;
        return false;
    }
    std::string why_;

    bool alive(const char *phase)
    {
        if (sim_halt_report().empty())
            return true;
        fault(std::string("firmware halted in ") + phase + ": " + sim_halt_report());
        return false;
    }

    uint32_t cams() const { return kit_ == KitKind::dual ? 2 : 1; }
    uint32_t cam(uint32_t k) const { return k == 0 ? 0 : 2; }

    bool board()
    {
        if (!sim_sensor_profile_fit(kit_ == KitKind::dual ? "imx286dual" : "imx179")) {
            fault("kit not fitted");
            return false;
        }
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.sensor != nullptr && f.bus < 2)
                sensor_[f.bus] = f.sensor;
        ap_ = static_cast<uint8_t *>(sim_mem_add(AP_BASE, AP_SIZE, "ap-buffers"));
        frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
        if (ap_ == nullptr || frames_ == nullptr || sim_mem_add(REGION, REGION_SIZE, "ap-region") == nullptr) {
            fault("board memory");
            return false;
        }
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap_ + (CALIB - AP_BASE), tuning.data(), tuning.size());
        ap_tuning::put_af_otp_codes(ap_ + (OTP - AP_BASE), OTP_SIZE, ap_tuning::kAfInfinityCode,
                                    ap_tuning::kAfMacroCode);
        ap_tuning::put_otp_iso(ap_ + (OTP - AP_BASE), OTP_SIZE, ap_tuning::kModuleOtpIso);
        return true;
    }

    // Sends m; its answer (true), or false when none came. A command left
    // unanswered without an error logged is a fault.
    bool ask(ap::IspMsg m, ap::IspMsg *out, const char *what, uint64_t ms = 2000)
    {
        const uint32_t id = next_id_++;
        m.set_u32(8, id);
        const size_t log_from = log_mark();
        if (!ap::send(m)) {
            fault(std::string(what) + ": the model could not send");
            return false;
        }
        std::optional<ap::Received> r = ap::wait_response(m.api_name(), id, ms);
        drop_events();
        if (!alive(what))
            return false;
        if (r.has_value()) {
            if (out != nullptr)
                *out = r->msg;
            return true;
        }
        if (!error_since(log_from))
            fault(std::string(what) + ": neither answered nor refused with an error");
        return false;
    }

    static int32_t s32(const ap::IspMsg &m, uint32_t off) { return int32_t(m.u32(off)); }

    // Map, acquire, use case: true when the session streams. A step that
    // fails must say so in its answer (status or missing name).
    bool start(const char *what)
    {
        ap::IspMsg r;
        if (!mapped_) {
            if (!ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE), &r, what))
                return false;
            if (s32(r, 0x14) != 0) {
                // A lend refused half way keeps the region's manager: the
                // application processor takes the region back before it
                // lends it again.
                const int32_t st = s32(r, 0x14);
                (void)ask(ap::cmd::unmap_buffer(REGION), &r, "unmap after a refused map");
                return why("map status " + std::to_string(st));
            }
            mapped_ = true;
        }
        std::vector<ap::cmd::SensorMode> modes;
        if (kit_ == KitKind::dual) {
            modes = ap::modes::imx286dual();
        } else {
            ap::cmd::SensorMode m;
            m.width = CAP_W, m.height = CAP_H, m.line_length = 3440, m.frame_length = 2480, m.aspect = 1;
            m.bits = 10, m.min_frame_interval = 33333, m.min_vblank = 1000, m.out_width = CAP_W;
            m.out_height = CAP_H;
            m.regs = {{0x0100, 0x00}, {0x0340, 0x09}, {0x0341, 0xb0}, {0x0342, 0x0d}, {0x0343, 0x70}};
            modes = {m};
        }
        ap::cmd::Arena arena;
        arena.open(MODES, 0x10000);
        const uint32_t table = ap::cmd::write_modes(arena, modes);
        bool ok = true;
        for (uint32_t k = 0; k < cams(); k++) {
            const uint32_t bus = kit_ == KitKind::dual ? k : 1;
            const bool otp = kit_ == KitKind::single || k == 1;
            if (!ask(ap::cmd::acquire_camera(cam(k), bus, bus, "", "", otp ? OTP : 0, otp ? OTP_SIZE : 0, CALIB,
                                             table, uint32_t(modes.size())),
                     &r, what))
                return false;
            acquired_[k] = true;
            ok = ok && !r.str(0x14, 32).empty();
        }
        if (!ok)
            return why("acquired without a sensor name");
        if (!ask(ap::cmd::extend_set(0, 100, {kit_ == KitKind::dual ? 1u : 0u}), &r, what) || s32(r, 0x18) != 0)
            return why("use-case initial refused");
        for (uint32_t k = 0; k < cams(); k++) {
            std::array<ap::cmd::Stream, 10> streams{};
            streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
            if (kit_ == KitKind::single) {
                streams[CAP] = {0, CAP_W, CAP_H, CAP_W, 5};
                streams[ZSL] = {0, CAP_W, CAP_H, CAP_W, 0};
            }
            if (!ask(ap::cmd::usecase_config(cam(k), 0, 0, streams, "walk"), &r, what))
                return false;
            if (s32(r, 0x14) < 0)
                return why("use case status " + std::to_string(s32(r, 0x14)));
        }
        for (uint32_t k = 0; k < cams(); k++) {
            const uint32_t csi = kit_ == KitKind::dual ? k : 1;
            if (sensor_[kit_ == KitKind::dual ? k : 1] == nullptr ||
                !sensor_[kit_ == KitKind::dual ? k : 1]->streaming()) {
                fault(std::string(what) + ": use case answered but the sensor does not stream");
                return false;
            }
            sim_sensor_source_attach(csi, sensor_[kit_ == KitKind::dual ? k : 1],
                                     {kit_ == KitKind::dual ? 3968u : CAP_W, kit_ == KitKind::dual ? 2976u : CAP_H,
                                      0x2b, 0});
            checkers_[k] = ap::frames::Checker();
            checkers_[k].expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
        }
        return frame(false);
    }

    // One preview per camera; with `strict` each must finish (status 0).
    bool frame(bool strict)
    {
        uint32_t ids[2] = {};
        for (uint32_t k = 0; k < cams(); k++) {
            std::array<uint32_t, 10> bufs{};
            const uint32_t slot = (frame_ % 4) * 2 + k;
            bufs[PRE] = pre_buf(slot);
            ap_meta::Buffer(frames_ + (meta_buf(slot) - FRAMES), META_SIZE).format();
            ap::IspMsg m = ap::cmd::request(cam(k), 1, 1u << PRE, frame_, bufs, 0, meta_buf(slot));
            ids[k] = next_id_++;
            m.set_u32(8, ids[k]);
            if (!ap::send(m)) {
                fault("preview not sent");
                return false;
            }
            checkers_[k].sent(m);
        }
        frame_++;
        for (uint32_t k = 0; k < cams(); k++) {
            std::optional<ap::Received> r = ap::wait_response(0x1005, ids[k], 2000);
            if (!alive("preview"))
                return false;
            if (!r.has_value()) {
                fault("preview of camera " + std::to_string(cam(k)) + " not answered");
                why_ = "preview not answered";
                return false;
            }
            checkers_[k].check(r->msg);
            if (strict && s32(r->msg, 0x120) != 0) {
                fault("preview of camera " + std::to_string(cam(k)) + " answered with status " +
                      std::to_string(s32(r->msg, 0x120)));
                return false;
            }
        }
        drop_events();
        return true;
    }

    // A still capture: the AE's capture start, a capture request, the stop.
    void capture()
    {
        ap::IspMsg r;
        std::vector<uint32_t> rec(36, 0);
        rec[1] = kit_ == KitKind::dual ? 2 : 0;   // bracket on the dual kit
        rec[0] = kit_ == KitKind::dual ? 2 : 0;
        rec[2] = 1;
        rec[3] = 1;
        rec[4] = 1000;
        rec[5] = 0;
        (void)ask(ap::cmd::extend_set(0, 24, rec), &r, "capture start");
        if (kit_ == KitKind::single) {
            // A ZSL raw beside a preview, then the raw reprocessed to the capture.
            std::array<uint32_t, 10> bufs{};
            bufs[PRE] = pre_buf(7);
            bufs[ZSL] = zsl_buf();
            (void)ask(ap::cmd::request(0, 2, 1u << PRE | 1u << ZSL, frame_++, bufs, 0, 0), &r, "ZSL request");
            bufs = {};
            bufs[RAW_IN] = zsl_buf();
            bufs[CAP] = cap_buf();
            (void)ask(ap::cmd::request(0, 2, 1u << RAW_IN | 1u << CAP, frame_++, bufs, 0, 0), &r,
                      "capture request");
        } else {
            (void)frame(false);
        }
        (void)ask(ap::cmd::extend_set(0, 25, {}), &r, "capture stop");
    }

    // Releases the cameras (what a failed start leaves acquired too).
    void stop()
    {
        ap::IspMsg r;
        for (uint32_t k = 0; k < cams(); k++) {
            if (!acquired_[k])
                continue;
            (void)ask(ap::cmd::flush(cam(k)), &r, "flush");
            (void)ask(ap::cmd::release_camera(cam(k)), &r, "release");
            acquired_[k] = false;
        }
    }

    static size_t log_mark() { return g_log.size(); }
    static bool error_since(size_t from) { return g_log.find("][E/", from) != std::string::npos; }

    void drop_events()
    {
        auto &in = ap::inbox();
        for (auto it = in.begin(); it != in.end();)
            it = it->msg.api_name() == 0x3000 ? in.erase(it) : it + 1;
    }

    KitKind kit_;
    bool booted_ = true, mapped_ = false, acquired_[2] = {};
    uint8_t *ap_ = nullptr, *frames_ = nullptr;
    sim_i2c_sensor *sensor_[2] = {};
    ap::frames::Checker checkers_[2];
    uint32_t next_id_ = 0x1000, frame_ = 1;
};

struct Result {
    bool crashed = false;
    int signal = 0;
    Marks marks;
    bool booted = true;
    std::string faults;
};

// Runs the kit's script in a child with the nth allocation failing (0: none).
Result run_child(KitKind kit, uint32_t n)
{
    int fds[2];
    Result res;
    if (pipe(fds) != 0) {
        res.crashed = true;
        res.faults = "pipe";
        return res;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // A run that takes this long on the host is a hang.
        alarm(300);
        KRX_MemFailNth(n);
        Run run(kit);
        run.go();
        std::string out = std::to_string(run.marks.boot) + " " + std::to_string(run.marks.start) + " " +
                          std::to_string(run.marks.capture) + " " + (run.booted() ? "1" : "0") + "\n";
        for (const std::string &f : run.faults)
            out += f + "\n";
        // ALLOC_WALK_LOG=1: the firmware's error and warning lines of a run with faults.
        const char *show = std::getenv("ALLOC_WALK_LOG");
        if (!run.faults.empty() && show != nullptr && *show == '2')
            out += g_log.substr(g_log.size() > 8000 ? g_log.size() - 8000 : 0);
        else if (!run.faults.empty() && show != nullptr)
            for (size_t at = 0, end; (end = g_log.find('\n', at)) != std::string::npos; at = end + 1)
                if (g_log.compare(at, 0, "") == 0 && (g_log.find("][E/", at) < end || g_log.find("][W/", at) < end))
                    out += "  | " + g_log.substr(at, end - at) + "\n";
        (void)!write(fds[1], out.data(), out.size());
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        res.crashed = true;
        res.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        res.faults = "the run ended with " +
                     (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)));
        return res;
    }
    unsigned b = 0, s = 0, c = 0, booted = 1;
    if (sscanf(out.c_str(), "%u %u %u %u", &b, &s, &c, &booted) != 4) {
        res.crashed = true;
        res.faults = "no report from the run";
        return res;
    }
    res.marks = {b, s, c};
    res.booted = booted != 0;
    res.faults = out.substr(out.find('\n') + 1);
    return res;
}

uint32_t stride(uint32_t total)
{
    const char *s = std::getenv("ALLOC_WALK_STRIDE");
    if (s != nullptr && std::atoi(s) > 0)
        return uint32_t(std::atoi(s));
    const char *r = std::getenv("ALLOC_WALK_RUNS");
    const uint32_t runs = r != nullptr && std::atoi(r) > 0 ? uint32_t(std::atoi(r)) : kShortRuns;
    return total / runs > 0 ? total / runs : 1;
}

// The allocations of the walk whose rank is `slice` modulo kSlices (each
// slice a test process of its own, so that no one runs for minutes).
void walk(KitKind kit, int slice)
{
    const Result ref = run_child(kit, 0);
    ASSERT_FALSE(ref.crashed) << ref.faults;
    ASSERT_EQ("", ref.faults) << "the run without a failure";
    ASSERT_LT(ref.marks.boot, ref.marks.start);
    ASSERT_LT(ref.marks.start, ref.marks.capture);
    const uint32_t total = ref.marks.capture, step = stride(total);
    std::set<uint32_t> ns = {1, ref.marks.boot, ref.marks.boot + 1, ref.marks.start, ref.marks.start + 1, total};
    for (uint32_t n = 1; n <= total; n += step)
        ns.insert(n);
    // ALLOC_WALK_AT=n: that allocation alone (to look at one find).
    if (const char *at = std::getenv("ALLOC_WALK_AT"))
        ns = {uint32_t(std::atoi(at))};
    printf("allocation walk: boot %u, session start %u, capture %u allocations; %zu runs in %d slices\n",
           ref.marks.boot, ref.marks.start, total, ns.size(), kSlices);
    int rank = 0;
    for (uint32_t n : ns) {
        if (rank++ % kSlices != slice)
            continue;
        const Result r = run_child(kit, n);
        const char *phase = n <= ref.marks.boot ? "boot" : n <= ref.marks.start ? "session start" : "capture";
        EXPECT_FALSE(r.crashed) << "allocation " << n << " (" << phase << ") failing: " << r.faults;
        EXPECT_EQ("", r.faults) << "allocation " << n << " (" << phase << ") failing";
    }
}

}  // namespace

class AllocWalk : public ::testing::TestWithParam<int> {};

TEST_P(AllocWalk, EveryAllocationOfBootStartAndCaptureFailingOnTheSingleKit)
{
    walk(KitKind::single, GetParam());
}

TEST_P(AllocWalk, EveryAllocationOfBootStartAndCaptureFailingOnTheDualKit)
{
    walk(KitKind::dual, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Slice, AllocWalk, ::testing::Range(0, kSlices));
