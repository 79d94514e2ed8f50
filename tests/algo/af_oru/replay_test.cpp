// Forty frames of the dual-camera core on the bench from smartAF init: the
// module's OTP read, both lenses sent to their start codes, stage 0, then the
// frames of a scene whose focus value peaks at each camera's own code. Each
// case (day, night, a face, a touch that is kept) records every device call
// in a trace compared with its golden copy (ISP_WRITE_GOLDEN=1 rewrites the
// copies after a deliberate change). Every frame sends both debug records and
// the detailed record; the EXIF record "0388" goes out in each of frames 1-3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "af_bench.h"
#include "algo/af/af_types.h"
#include "algo/af/oru/oru_core.h"
#include "support/golden.h"

namespace {

// The scene: per camera the code at which the focus value peaks, and the
// OTP codes (5 m, 35 cm, 15 cm, 7 cm, twice) the module carries.
constexpr int32_t kPeak[2] = {330, 370};
constexpr uint16_t kOtp[2][8] = {{200, 270, 380, 600, 200, 270, 380, 600}, {240, 310, 420, 640, 240, 310, 420, 640}};

struct World {
    int32_t lens[2] = {0, 0};
    int32_t fps = 30;
    int32_t gain = 256;
    af_rect_t touch = {780, 360, 360, 360};
    bool face = false;
    int otp_reads = 0;
};
World g_world;
int (*g_bench_move)(afdev_t *, int32_t, int32_t, int32_t) = nullptr;

// The focus value of a camera whose lens is at `code`.
double focus_value(int flow, int32_t code)
{
    const double d = double(code - kPeak[flow]);
    return 500.0 + 20000.0 * std::exp(-d * d / 7200.0);
}

// Window k's sum: the focus value over the window's area (the bench's raw
// windows are the preview's), so the normalised value is the model's.
void fill_statistics()
{
    for (int flow = 0; flow < 2; flow++) {
        const double fv = focus_value(flow, g_world.lens[flow]);
        for (int k = 0; k < 46; k++)
            bench::stat_dev().fv[flow][k] = oru_u64_t(fv * 360.0 * 360.0 / 16.0);
    }
}

void install_world()
{
    ZelAFDeviceImpl &t = bench::dev_table();
    if (g_bench_move == nullptr)
        g_bench_move = t.af_set_vcm_code;
    t.af_set_vcm_code = [](afdev_t *d, int32_t flow, int32_t pri, int32_t sec) {
        if (flow == 0 || flow == 2)
            g_world.lens[0] = pri;
        if (flow == 1 || flow == 2)
            g_world.lens[1] = sec;
        return g_bench_move(d, flow, pri, sec);
    };
    t.af_get_otp_data = [](afdev_t *, void *otp) {
        g_world.otp_reads++;
        auto *r = static_cast<af_otp_record_t *>(otp);
        std::memset(r, 0, sizeof *r);
        r->start = kOtp[0][0];
        r->end = kOtp[0][3];
        for (int i = 0; i < 8; i++) {
            r->left[i] = {kOtp[0][i], 25, 25};
            r->right[i] = {kOtp[1][i], 25, 25};
        }
        return 0;
    };
    t.af_get_sensor_name = [](afdev_t *, char *buf, uint32_t size) {
        std::snprintf(buf, size, "IMX286DUAL");
        return 0;
    };
    t.af_get_ae_gain = [](afdev_t *) { return g_world.gain; };
    t.af_get_raw_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = 1920;
        *h = 1080;
        return 0;
    };
    t.af_get_crop_raw_size = [](afdev_t *, int32_t *w, int32_t *h) {
        *w = 1920;
        *h = 1080;
        return 0;
    };
    t.af_get_ae_cur_lum = [](afdev_t *, int32_t *lum) {
        *lum = g_world.gain > 1024 ? 8 : 50;
        return 0;
    };
    t.af_get_real_vcm_code = [](afdev_t *, int32_t flow, uint16_t *code) {
        *code = uint16_t(g_world.lens[flow & 1]);
        return 0;
    };
}

struct Case {
    const char *name;
    int type;          // CAF or TAF
    int32_t fps;
    int32_t gain;
    bool face;
    bool touch;
};

class Replay : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        bench::reset_core();
        g_world = World{};
        install_world();
        const Case &c = GetParam();
        g_world.fps = c.fps;
        g_world.gain = c.gain;
        bench::dev().fps = c.fps;
        if (c.face) {
            bench::core_dev().fd = {840, 420, 240, 240};
            bench::core_dev().fd_ret = 0;
        }
        bench::flow_dev().focus_rect = c.touch ? af_rect_t{200, 160, 300, 300} : af_rect_t{780, 360, 360, 360};
        std::memset(&info, 0, sizeof info);
        info.offsetInit = 200;
        info.fullRange = 600;
        info.coarseStep = 24;
        info.iThDivLow = 4;
        info.iThDivHigh = 8;
        info.iSingleFrameAF = 1;
        info.iDCameraEnable = 1;
        ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
        h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    }
    void TearDown() override { bench::end_core(core); }
    static int count(const std::vector<std::string> &t, const std::string &prefix)
    {
        return int(std::count_if(t.begin(), t.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
    }
    vcm_info_t info;
    zel_afcore_t *core = nullptr;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_P(Replay, FortyFramesFromInit)
{
    const Case &c = GetParam();
    std::vector<std::string> trace;
    auto take = [&trace](const std::string &head) {
        trace.push_back(head);
        for (const std::string &l : bench::dev().trace)
            trace.push_back("  " + l);
        bench::dev().trace.clear();
    };
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_GE(g_world.otp_reads, 1);
    EXPECT_EQ(0, h->MStage);
    // Both lenses at their start codes: the same margin below each
    // camera's own 5 m code.
    for (int f = 0; f < 2; f++)
        EXPECT_LT(g_world.lens[f], int32_t(kOtp[f][0])) << "flow " << f;
    EXPECT_EQ(kOtp[0][0] - g_world.lens[0], kOtp[1][0] - g_world.lens[1]);
    take("init");
    size_t exif_before = 0;
    for (int frame = 1; frame <= 40; frame++) {
        bench::set_us(bench::now_us() + bench::kFrameUs);
        fill_statistics();
        const size_t dumps = bench::core_dev().dumps.size(), details = bench::core_dev().detailed.size();
        exif_before = bench::core_dev().exif.size();
        ASSERT_EQ(0, core->af_doAF(core, c.type)) << "frame " << frame;
        // Each frame: one debug record per flow and the detailed record.
        EXPECT_EQ(dumps + 2, bench::core_dev().dumps.size()) << "frame " << frame;
        EXPECT_EQ(details + 1, bench::core_dev().detailed.size()) << "frame " << frame;
        // The EXIF record with its version in each of the first three frames
        // (later ones only when a run ends; the trace holds them).
        const size_t sent = bench::core_dev().exif.size() - exif_before;
        if (frame <= 3)
            EXPECT_EQ(1u, sent) << "frame " << frame;
        if (sent != 0)
            EXPECT_EQ("0388", std::string(bench::core_dev().exif.back().begin(), bench::core_dev().exif.back().begin() + 4));
        char head[48];
        std::snprintf(head, sizeof head, "frame %d: stage %d, lenses %d %d", frame, int(h->MStage), g_world.lens[0],
                      g_world.lens[1]);
        take(head);
    }
    EXPECT_TRUE(matches_golden_file(std::string("algo/af_oru/golden/replay_") + c.name + ".txt", trace));
}

INSTANTIATE_TEST_SUITE_P(Cases, Replay,
                         ::testing::Values(Case{"day", CAF, 30, 256, false, false},
                                           Case{"night", CAF, 10, 4096, false, false},
                                           Case{"face", CAF, 30, 256, true, false},
                                           Case{"touch", TAF, 30, 256, false, true}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A tuning whose coarse and fine steps are 0 starts the core, and a touch run
// on it ends focused: the dual core steps by its own fixed step words.
TEST(ReplayZeroStep, ATouchRunOnZeroTuningStepsEnds)
{
    bench::reset_core();
    g_world = World{};
    install_world();
    bench::flow_dev().focus_rect = af_rect_t{780, 360, 360, 360};
    vcm_info_t info;
    std::memset(&info, 0, sizeof info);
    info.offsetInit = 200;
    info.fullRange = 600;
    info.coarseStep = 0;
    info.fineStep = 0;
    info.iThDivLow = 4;
    info.iThDivHigh = 8;
    info.iSingleFrameAF = 1;
    info.iDCameraEnable = 1;
    zel_afcore_t *core = nullptr;
    ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
    auto *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    ASSERT_EQ(0, core->af_smartAF_init(core));
    bool running = false, ended = false;
    int frame = 1;
    for (; frame <= 200 && !ended; frame++) {
        bench::set_us(bench::now_us() + bench::kFrameUs);
        fill_statistics();
        ASSERT_EQ(0, core->af_doAF(core, TAF)) << "frame " << frame;
        if (h->eFocusState != 0)
            running = true;
        else if (running)
            ended = h->mResult[0] == 1 && h->mResult[1] == 1;
    }
    EXPECT_TRUE(running);
    EXPECT_TRUE(ended) << "frames " << frame;
    bench::end_core(core);
}

}  // namespace
