// Dual-camera focus with the module's ranging laser on a booted firmware,
// where contrast alone cannot decide: a near subject of low detail whose
// faint contrast peak the laser's range confirms, and a flat, dim scene whose
// only focus cue is the laser. The IMX286 dual module (cameras 0 and 2, the
// VL53L0 beside the primary) in the two-pipe dual flow, TAF from the AP.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/dual_fixture.h"
#include "sim/core/clock.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t AF_MODE = 16, AF_TRIGGER = 18;
constexpr uint32_t MODE_AUTO = 1;
constexpr uint32_t ACTIVE_SCAN = 3, FOCUSED_LOCKED = 4, NOT_FOCUSED_LOCKED = 5;
// The block's AF words.
constexpr uint32_t MD_RESULT_VALID = 99880, MD_TRIGGER_ID = 99884, MD_LENS_CODE = 100232;

class FocusDualLaserEdge : public DualBoot {
protected:
    FocusDualLaserEdge() { laser = !getenv("NOLASER"); }

    struct Report {
        uint32_t state;
        bool reported;
        int32_t trigger_id;
        int32_t md_code, md_code2;
    };

    bool frame()
    {
        const uint32_t f = next_frame_++;
        if (!dual_frame(f))
            return false;
        last_ = read_report(dual_slot(f, 0));
        return true;
    }
    template <typename Done>
    bool stream_until(uint32_t n, Done done)
    {
        for (uint32_t k = 0; k < n; k++) {
            if (!frame())
                return false;
            if (done(last_))
                return true;
        }
        return false;
    }
    void idle(uint32_t n)
    {
        stream_until(n, [](const Report &) { return false; });
    }
    Report read_report(uint32_t slot)
    {
        Report r{state_, false, -1, -1, -1};
        ap_meta::Buffer buf(ap_frames(meta_buf(slot)), 614400);
        const auto v = buf.get(ap_algo_md::kTag);
        EXPECT_TRUE(v.has_value()) << "no algorithm metadata";
        if (!v)
            return r;
        const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
        EXPECT_TRUE(b.has_value());
        if (!b)
            return r;
        const std::vector<uint8_t> flags = b->bytes(MD_RESULT_VALID, 2);
        r.reported = flags[0] != 0;
        if (r.reported)
            state_ = flags[1];
        r.state = state_;
        r.trigger_id = int32_t(b->u32(MD_TRIGGER_ID));
        r.md_code = int32_t(b->u32(MD_LENS_CODE));
        r.md_code2 = int32_t(b->u32(MD_LENS_CODE + 4));
        return r;
    }
    static bool ended(const Report &r)
    {
        return r.reported && (r.state == FOCUSED_LOCKED || r.state == NOT_FOCUSED_LOCKED);
    }
    static size_t logged_since(size_t from, const char *text)
    {
        const std::string &log = fw_log();
        size_t n = 0;
        for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }

    // A TAF run (AUTO, trigger `id`) on the scene in force; true when it
    // ended within 150 frames after it scanned.
    bool taf(uint32_t id)
    {
        EXPECT_EQ(0, s32(ext_set(0, AF_MODE, MODE_AUTO), 0x18));
        idle(5);
        EXPECT_EQ(0, s32(ext_set(0, AF_TRIGGER, 1, id), 0x18));
        bool scanned = false;
        return stream_until(150, [&](const Report &r) {
            scanned = scanned || r.state == ACTIVE_SCAN;
            return scanned && ended(r);
        });
    }

    void TearDown() override
    {
        if (const char *path = getenv("FOCUS_DUAL_LOG"))
            if (FILE *f = fopen(path, "w")) {
                fwrite(fw_log().data(), 1, fw_log().size(), f);
                fclose(f);
            }
        StreamBoot::TearDown();
    }

    int32_t code(unsigned k) const { return cam_sensor[k]->focus.lens_code(); }
    int32_t code_at(unsigned k, double mm) const { return sim_focus_code_for_distance(cam_sensor[k]->focus, mm); }
    int32_t focused(unsigned k) const { return code_at(k, double(sim_scene_current().subject_distance_mm)); }

    uint32_t state_ = 0;
    Report last_{};
};

TEST_F(FocusDualLaserEdge, Explore)
{
    sim_scene &sc = sim_scene_current();
    sc.subject_distance_mm = uint32_t(atoi(getenv("MM") ? getenv("MM") : "300"));
    sc.contrast = atof(getenv("CONTRAST") ? getenv("CONTRAST") : "0.05");
    sc.luminance = atof(getenv("LUM") ? getenv("LUM") : "200");
    for (sim_i2c_sensor *c : cam_sensor) {
        c->focus.floor = atof(getenv("FLOOR") ? getenv("FLOOR") : "0.1");
        c->focus.sigma_codes = atof(getenv("SIGMA") ? getenv("SIGMA") : "60");
        c->focus.noise = atof(getenv("NOISE") ? getenv("NOISE") : "0");
    }
    const bool done = taf(5);
    printf("done %d state %u lenses %d %d c* %d %d inf %d %d\n", done, last_.state, code(0), code(1), focused(0),
           focused(1), code_at(0, 5000), code_at(1, 5000));
}

}  // namespace
