#include "scenario_shading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_block.h"
#include "session_core.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"
#include "sim/soc/pl011.h"

namespace {

using namespace ispsim;

constexpr uint32_t DEFAULT_FRAMES = 60;
// Frames under the first light before the switches.
constexpr uint32_t SETTLE_FRAMES = 20;
// Frames streamed once a light is named, while the lens shading follows.
constexpr uint32_t FOLLOW_FRAMES = 15;
// The frame after a switch whose statistics give the spread before the
// correction moved (the statistics trail the requests by a frame or two).
constexpr uint32_t BEFORE_FRAME = 3;
// The light after the first, in turn.
constexpr uint32_t FIRST_LIGHT = 1;
const uint32_t kSwitches[] = {0, 2, 1};

// The wall's presets: its level (raw, at 10 ms and 1x gain) under the first
// light and after each switch. At a steady level the estimate's history keeps
// the weights of the most reliable frame so far; a change of level lets the
// new frame's weights through.
struct WallPreset {
    const char *name;
    double level[1 + sizeof kSwitches / sizeof kSwitches[0]];
    const char *what;
};
const WallPreset kWalls[] = {
    {"grey", {200, 200, 200, 200}, "grey wall, luminance 200"},
    {"dim", {50, 50, 50, 50}, "dim grey wall, luminance 50"},
    {"bright", {800, 800, 800, 800}, "bright grey wall, luminance 800"},
    {"stepped", {200, 50, 400, 100}, "grey wall whose level changes with each light (200, 50, 400, 100)"},
};

const WallPreset *wall_of(const std::string &name)
{
    for (const WallPreset &w : kWalls)
        if (name == w.name)
            return &w;
    return nullptr;
}

const char *light_name(uint32_t k)
{
    static const char *const names[] = {"warm", "cool white", "daylight"};
    return k < 3 ? names[k] : "?";
}

// The estimate as the AWB core printed it for one frame: the frame's own
// weights with their votes and reliability (the votes' total; 0 when not
// reliable), and the weights its history puts out (while the brightness is
// steady, a frame less reliable than the last kept one keeps that one's).
struct Estimate {
    int frame_weights[3] = {0, 0, 0};
    int weights[3] = {0, 0, 0};
    int votes[3] = {0, 0, 0};
    int reliability = 0;

    static int largest_of(const int *w)
    {
        int best = 0;
        for (int l = 1; l < 3; l++)
            if (w[l] > w[best])
                best = l;
        return best;
    }
    int largest() const { return largest_of(frame_weights); }
    int largest_out() const { return largest_of(weights); }
    // The history put out this frame's own weights.
    bool passed_through() const
    {
        return weights[0] == frame_weights[0] && weights[1] == frame_weights[1] && weights[2] == frame_weights[2];
    }
};

// The console's estimate lines since `from`: the last complete one, if any.
// A reliable frame prints "ACS weight: v-f, v-f, v-f; w[v], w[v], w[v]"
// before its "ACS after history:a,b,c".
std::optional<Estimate> last_estimate(const std::string &con, size_t from)
{
    static const char kAfter[] = "ACS after history:";
    static const char kWeight[] = "ACS weight:";
    const size_t at = con.rfind(kAfter);
    if (at == std::string::npos || at < from)
        return std::nullopt;
    Estimate e;
    if (sscanf(con.c_str() + at + strlen(kAfter), "%d,%d,%d", &e.weights[0], &e.weights[1], &e.weights[2]) != 3)
        return std::nullopt;
    const size_t prev = at == 0 ? std::string::npos : con.rfind(kAfter, at - 1);
    const size_t w = con.rfind(kWeight, at);
    if (w != std::string::npos && (prev == std::string::npos || w > prev)) {
        const size_t semi = con.find(';', w);
        int *raw = e.frame_weights;
        if (semi != std::string::npos && semi < at &&
            sscanf(con.c_str() + semi + 1, " %d[%d], %d[%d], %d[%d]", &raw[0], &e.votes[0], &raw[1], &e.votes[1],
                   &raw[2], &e.votes[2]) == 6)
            e.reliability = e.votes[0] + e.votes[1] + e.votes[2];
    }
    return e;
}

// The spread of the R/G the board's statistics carried for the last frame
// over its blocks: (largest - smallest) / mean, in percent; -1 without one.
double rg_spread()
{
    const sim_stat3a_last_fill f = sim_stat3a_last(0);
    double lo = 1e18, hi = 0, sum = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; f.count != 0 && i < 32 * 32; i++) {
        if (i % 32 >= f.cols || f.rg[i] <= 0)
            continue;
        lo = std::min(lo, f.rg[i]);
        hi = std::max(hi, f.rg[i]);
        sum += f.rg[i];
        n++;
    }
    return n != 0 ? 100.0 * (hi - lo) / (sum / n) : -1;
}

// The wall under light k at `level`: its colour temperature and its tint through the lens.
void light_the_wall(uint32_t k, double level)
{
    sim_scene &s = sim_scene_current();
    s.luminance = level;
    s.colour_temp_k = ap_tuning::lsc_illuminant_kelvin(k);
    s.colour_shading = [k](double x, double y, double *rg, double *bg) {
        ap_tuning::lsc_colour_shading(k, x, y, rg, bg);
    };
}

// The module in front of the wall carries no lens-shading data in its OTP
// record: the table's two marker bytes read 0, so the calibrated profiles
// apply alone.
constexpr uint32_t OTP_LSC_TABLE = 86;

void module_without_shading_otp(uint8_t *otp, uint32_t size)
{
    if (size > OTP_LSC_TABLE + 1)
        otp[OTP_LSC_TABLE] = otp[OTP_LSC_TABLE + 1] = 0;
}

// The colour-correction matrix pipe 0 has programmed: three rows of three
// 14-bit signed coefficients (1024 = 1.0), two to a register from 0x24.
// The nine coefficients, row by row, written to m[9].
void cc_matrix(int32_t m[9])
{
    constexpr uint32_t MATRIX = 0x24;
    int32_t v[12];
    for (uint32_t k = 0; k < 6; k++) {
        const uint32_t w = sim_isp_reg_peek(SIM_ISP_CC_BASE[0] + MATRIX + 4 * k);
        for (uint32_t h = 0; h < 2; h++) {
            const uint32_t f = (w >> (16 * h)) & 0x3FFFu;
            v[2 * k + h] = f & 0x2000u ? int32_t(f) - 0x4000 : int32_t(f);
        }
    }
    for (uint32_t i = 0; i < 9; i++)
        m[i] = v[i];
}

// The curves pipe 0's gamma and DRC blocks hold in their active copies, as
// read back from the registers: gamma's three 33-point curves (10 bits, from
// 0x100, copies 0x200 apart, curves 0x84 apart; bit 0 of 0x004 the active
// copy) and DRC's two 65-point curves (even points from 0x300 or 0x400, odd
// ones from 0x500 or 0x600, each register the high curve in bits 19:10 and
// the low one in bits 9:0; bit 4 of the control word the active copy).
struct Curve {
    std::string name;
    std::vector<uint32_t> v;

    // Never falling and not flat: a tone curve.
    bool monotone() const
    {
        for (size_t i = 1; i < v.size(); i++)
            if (v[i] < v[i - 1])
                return false;
        return !v.empty() && v.back() > v.front();
    }
};

std::vector<Curve> programmed_curves()
{
    std::vector<Curve> out;
    const uint32_t g = SIM_ISP_GAMMA_BASE[0];
    const uint32_t gamma_copy = g + 0x100 + 0x200 * (sim_isp_reg_peek(g + 0x004) & 1u);
    for (uint32_t k = 0; k < 3; k++) {
        Curve c{"gamma " + std::to_string(k), {}};
        for (uint32_t i = 0; i < 33; i++)
            c.v.push_back(sim_isp_reg_peek(gamma_copy + 0x84 * k + 4 * i) & 0x3FFu);
        out.push_back(c);
    }
    const uint32_t d = SIM_ISP_DRC_BASE[0];
    const uint32_t act = (sim_isp_reg_peek(d) >> 4) & 1u;
    const uint32_t even = d + (act != 0 ? 0x400 : 0x300), odd = d + (act != 0 ? 0x600 : 0x500);
    Curve hi{"DRC high", {}}, lo{"DRC low", {}};
    for (uint32_t i = 0; i < 65; i++) {
        const uint32_t w = sim_isp_reg_peek((i % 2 == 0 ? even : odd) + 4 * (i / 2));
        hi.v.push_back((w >> 10) & 0x3FFu);
        lo.v.push_back(w & 0x3FFu);
    }
    out.push_back(hi);
    out.push_back(lo);
    return out;
}

void print_curve(FILE *out, const Curve &c)
{
    fprintf(out, "shading: %-10s", c.name.c_str());
    for (size_t i = 0; i < c.v.size(); i += 8)
        fprintf(out, " %4u", c.v[i]);
    fprintf(out, "  (every 8th point) %s\n", c.monotone() ? "monotone" : "NOT monotone");
}

struct LightResult {
    uint32_t light = 0;
    uint32_t named_after = 0;   // frames after the switch; 0: not named
    uint32_t followed_after = 0;  // frames until the weights put out name it; 0: never
    bool level_changed = false;   // the wall's level changed with the light
    int reliability = 0;
    double before = -1, after = -1;
};

}  // namespace

bool shading_scene_known(const std::string &name)
{
    return wall_of(name) != nullptr;
}

const char *shading_scene_names()
{
    return "grey, dim, bright, stepped";
}

bool run_shading_scenario(FILE *out, uint32_t frames, const std::string &scene)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    const WallPreset *wall = wall_of(scene.empty() ? "grey" : scene);
    if (wall == nullptr) {
        fprintf(out, "shading: no wall preset '%s'\n", scene.c_str());
        return false;
    }
    Session s;
    s.out = out;
    s.edit_otp = module_without_shading_otp;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    std::vector<LightResult> results;
    const bool streaming = start_preview(s);
    if (streaming) {
        light_the_wall(FIRST_LIGHT, wall->level[0]);
        s.line("  ", std::string(wall->what) + ", under the " + light_name(FIRST_LIGHT) + " light");
        // The reliability of the frame whose weights the history put out last.
        int kept_reliability = 0;
        size_t settle_at = sim_uart_output().size();
        stream_frames(s, SETTLE_FRAMES, [&](uint32_t, const ap_meta::Buffer &) {
            const std::string &con = sim_uart_output();
            const std::optional<Estimate> e = last_estimate(con, settle_at);
            settle_at = con.size();
            if (e && e->reliability > 0 && e->passed_through())
                kept_reliability = e->reliability;
            return true;
        });
        for (size_t step = 0; step < sizeof kSwitches / sizeof kSwitches[0]; step++) {
            const uint32_t k = kSwitches[step];
            LightResult r;
            r.light = k;
            r.level_changed = wall->level[step + 1] != wall->level[step];
            light_the_wall(k, wall->level[step + 1]);
            s.line("  ", std::string("the light switched to ") + light_name(k) + " (" +
                             std::to_string(int(ap_tuning::lsc_illuminant_kelvin(k))) + " K), the wall at " +
                             std::to_string(int(wall->level[step + 1])));
            int last_out = -1;
            size_t console_at = sim_uart_output().size();
            uint32_t n = 0, after_named = 0;
            stream_frames(s, frames + FOLLOW_FRAMES, [&](uint32_t frame, const ap_meta::Buffer &) {
                n++;
                const std::string &con = sim_uart_output();
                const std::optional<Estimate> e = last_estimate(con, console_at);
                console_at = con.size();
                const double spread = rg_spread();
                if (n == BEFORE_FRAME)
                    r.before = spread;
                r.after = spread;
                if (e) {
                    fprintf(out,
                            "shading frame %4u: frame weights %3d %3d %3d  votes %4d %4d %4d  reliability %5d  "
                            "weights out %3d %3d %3d  R/G spread %5.1f %%\n",
                            frame, e->frame_weights[0], e->frame_weights[1], e->frame_weights[2], e->votes[0],
                            e->votes[1], e->votes[2], e->reliability, e->weights[0], e->weights[1], e->weights[2],
                            spread);
                    if (r.named_after == 0 && e->reliability > 0 && e->largest() == int(k)) {
                        r.named_after = n;
                        r.reliability = e->reliability;
                    }
                    if (e->reliability > 0 && e->passed_through())
                        kept_reliability = e->reliability;
                    last_out = e->largest_out();
                    if (r.followed_after == 0 && last_out == int(k))
                        r.followed_after = n;
                }
                if (r.named_after != 0)
                    after_named++;
                return (r.named_after == 0 && n < frames) || (r.named_after != 0 && after_named <= FOLLOW_FRAMES);
            });
            fprintf(out, "shading: %s light: %s%s; R/G spread %.1f %% after the switch, %.1f %% at the end\n",
                    light_name(k), r.named_after != 0 ? "named after " : "NOT named",
                    r.named_after != 0
                        ? (std::to_string(r.named_after) + " frames, reliability " + std::to_string(r.reliability))
                              .c_str()
                        : "",
                    r.before, r.after);
            if (r.followed_after != 0)
                fprintf(out, "shading: %s light: the weights put out followed after %u frames\n", light_name(k),
                        r.followed_after);
            else if (r.named_after != 0 && !r.level_changed)
                fprintf(out,
                        "shading: %s light: the weights put out stayed on the %s light's: the brightness held "
                        "steady, and a frame less reliable (%d) than the kept one (%d) does not replace it; the "
                        "lens shading keeps the previous light's profile, so the R/G spread stays\n",
                        light_name(k), light_name(uint32_t(last_out)), r.reliability, kept_reliability);
            else if (r.named_after != 0)
                fprintf(out, "shading: %s light: the weights put out did NOT follow\n", light_name(k));
            results.push_back(r);
        }
    }
    int32_t m[9];
    cc_matrix(m);
    int32_t rows[3];
    bool cc_ok = false;  // a correction, not the identity, each row summing to 1.0
    for (uint32_t r = 0; r < 3; r++) {
        rows[r] = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
        for (uint32_t c = 0; c < 3; c++)
            cc_ok = cc_ok || m[3 * r + c] != (r == c ? 1024 : 0);
    }
    cc_ok = cc_ok && rows[0] == 1024 && rows[1] == 1024 && rows[2] == 1024;
    fprintf(out, "shading: programmed colour-correction matrix %d %d %d / %d %d %d / %d %d %d\n", m[0], m[1], m[2],
            m[3], m[4], m[5], m[6], m[7], m[8]);
    fprintf(out, "shading: programmed colour-correction rows sum to %d, %d, %d\n", rows[0], rows[1], rows[2]);
    bool curves_ok = true;
    for (const Curve &c : programmed_curves()) {
        print_curve(out, c);
        curves_ok = curves_ok && c.monotone();
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "shading: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    bool lights_ok = results.size() == sizeof kSwitches / sizeof kSwitches[0];
    for (const LightResult &r : results) {
        lights_ok = lights_ok && r.named_after != 0;
        // Where the level changed the estimate lets the new light through and
        // the lens shading follows: the spread must fall to half at most.
        if (r.level_changed)
            lights_ok = lights_ok && r.followed_after != 0 && r.after >= 0 && r.after <= r.before / 2;
    }
    const bool ok = streaming && lights_ok && cc_ok && curves_ok && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
    fprintf(out, "shading: %s\n", ok ? "as expected" : "NOT as expected");
    return ok;
}
