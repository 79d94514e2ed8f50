#include "scenario_awb.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_block.h"
#include "session_core.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

constexpr uint32_t DEFAULT_FRAMES = 40;
// The gains count as settled once R and B stay within 1 % for this many frames.
constexpr double TOLERANCE = 0.01;
constexpr uint32_t STABLE_FRAMES = 8;
// The colour temperature's place in the AWB debug record.
constexpr uint32_t DEBUG_CCT = 434;

const std::vector<double> kLights = {5000.0, 3000.0, 7500.0};
// The restricted white point (R/G, B/G in 16 bits each) in the metadata block.
constexpr uint32_t MD_RESTRICTED_WP = 104416;
// The generated tuning's reference radius about its lights' locus.
constexpr double REF_RADIUS = 60.0;

// The gains pipe 1's back end applies now, scaled so that Gr is 1024.
struct Gains {
    double r = 0, b = 0;
    uint32_t raw_r = 0, raw_gr = 0, raw_gb = 0, raw_b = 0;
};

Gains register_gains()
{
    const uint32_t g = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x00);
    const uint32_t br = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x04);
    Gains out;
    out.raw_gr = (g >> 16) & 0xfff;
    out.raw_gb = g & 0xfff;
    out.raw_r = (br >> 16) & 0xfff;
    out.raw_b = br & 0xfff;
    if (out.raw_gr != 0) {
        out.r = 1024.0 * out.raw_r / out.raw_gr;
        out.b = 1024.0 * out.raw_b / out.raw_gr;
    }
    return out;
}

// The colour temperature the AWB core reports in the frame's metadata (0 without).
uint32_t metadata_cct(const ap_meta::Buffer &md)
{
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return 0;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    if (!b)
        return 0;
    return b->u16(ap_algo_md::find_section("awb_debug")->offset + DEBUG_CCT);
}

// The AWB core's restricted white point in the frame's metadata.
void metadata_wp(const ap_meta::Buffer &md, uint32_t *rg, uint32_t *bg)
{
    *rg = *bg = 0;
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    if (!b)
        return;
    const uint32_t wp = b->u32(MD_RESTRICTED_WP);
    *rg = wp & 0xffff;
    *bg = wp >> 16;
}

}  // namespace

bool run_awb_scenario(FILE *out, uint32_t frames)
{
    std::vector<awb_light_figures> figs;
    return run_awb_lights(out, frames, kLights, &figs);
}

bool run_awb_lights(FILE *out, uint32_t frames, const std::vector<double> &lights,
                    std::vector<awb_light_figures> *figures)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    Session s;
    s.out = out;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    std::vector<awb_light_figures> &figs = *figures;
    figs.clear();
    const bool streaming = start_preview(s);
    if (streaming) {
        for (double kelvin : lights) {
            sim_scene_current().colour_temp_k = kelvin;
            s.line("  ", "light " + std::to_string(int(kelvin)) + " K");
            awb_light_figures fig;
            Gains gains;
            // The R and B gains (over Gr) are what settle.
            const SettleFigures settle = stream_until_settled(
                s, frames, TOLERANCE, STABLE_FRAMES,
                [&](uint32_t, const ap_meta::Buffer &md) {
                    gains = register_gains();
                    fig.gain_r = gains.r;
                    fig.gain_b = gains.b;
                    fig.cct = metadata_cct(md);
                    metadata_wp(md, &fig.wp_rg, &fig.wp_bg);
                    return std::vector<double>{gains.r, gains.b};
                },
                [&](uint32_t frame, bool settled) {
                    const Gains &g = gains;
                    fprintf(out, "awb frame %4u: R %4u  Gr %4u  Gb %4u  B %4u  (R/G %.3f, B/G %.3f)  CCT %5u K%s\n",
                            frame, g.raw_r, g.raw_gr, g.raw_gb, g.raw_b, g.r / 1024.0, g.b / 1024.0, fig.cct,
                            settled ? "  settled" : "");
                });
            fig.settled = settle.settled;
            fig.frames = settle.frames;
            fig.frames_to_settle = settle.frames_to_settle;
            uint16_t rg = 0, bg = 0;
            ap_tuning::awb_white_point(kelvin, &rg, &bg);
            fig.wp_distance = std::hypot(double(fig.wp_rg) - rg, double(fig.wp_bg) - bg);
            figs.push_back(fig);
            if (!fig.settled)
                break;
        }
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "awb: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    bool all_settled = figs.size() == lights.size();
    double worst = 0, worst_wp = 0;
    for (size_t i = 0; i < figs.size(); i++) {
        const awb_light_figures &f = figs[i];
        all_settled = all_settled && f.settled;
        if (!f.settled) {
            fprintf(out, "awb: %4d K: NOT settled in %u frames\n", int(lights[i]), f.frames);
            continue;
        }
        // Grey under this light has R/G = rg/1024 and B/G = bg/1024: the gains
        // that make it grey are 1024^2/rg and 1024^2/bg.
        uint16_t rg = 0, bg = 0;
        ap_tuning::awb_white_point(lights[i], &rg, &bg);
        const double ideal_r = rg != 0 ? 1024.0 * 1024.0 / rg : 0;
        const double ideal_b = bg != 0 ? 1024.0 * 1024.0 / bg : 0;
        const double dr = ideal_r != 0 ? 100.0 * (f.gain_r - ideal_r) / ideal_r : 0;
        const double db = ideal_b != 0 ? 100.0 * (f.gain_b - ideal_b) / ideal_b : 0;
        worst = std::fmax(worst, std::fmax(std::fabs(dr), std::fabs(db)));
        worst_wp = std::fmax(worst_wp, f.wp_distance);
        fprintf(out,
                "awb: %4d K: settled within 1 %% after %u frames; CCT %u K (%+d K); gains R %.0f B %.0f "
                "vs ideal %.0f %.0f (%+.1f %%, %+.1f %%); white point %u, %u vs %u, %u (%.1f apart)\n",
                int(lights[i]), f.frames_to_settle, f.cct, int(f.cct) - int(lights[i]), f.gain_r, f.gain_b,
                ideal_r, ideal_b, dr, db, f.wp_rg, f.wp_bg, rg, bg, f.wp_distance);
    }
    // The gains each light should end at are a figure to read, not a
    // condition of the run.
    if (all_settled) {
        fprintf(out, "awb: final gains within 3 %% of the ideal ones under every light: %s (largest %.1f %%)\n",
                worst <= 3.0 ? "yes" : "no", worst);
        fprintf(out, "awb: white points within a quarter of the reference radius (%.0f): %s (largest %.1f)\n",
                REF_RADIUS / 4, worst_wp <= REF_RADIUS / 4 ? "yes" : "no", worst_wp);
    }
    return streaming && all_settled && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
