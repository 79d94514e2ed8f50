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

const double kLights[] = {5000.0, 3000.0, 7500.0};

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

struct LightFigures {
    bool settled = false;
    uint32_t frames = 0;
    uint32_t frames_to_settle = 0;
    Gains gains;
    uint32_t cct = 0;
};

}  // namespace

bool run_awb_scenario(FILE *out, uint32_t frames)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    Session s;
    s.out = out;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    std::vector<LightFigures> figs;
    const bool streaming = start_preview(s);
    if (streaming) {
        for (double kelvin : kLights) {
            sim_scene_current().colour_temp_k = kelvin;
            s.line("  ", "light " + std::to_string(int(kelvin)) + " K");
            LightFigures fig;
            // The R and B gains (over Gr) are what settle.
            const SettleFigures settle = stream_until_settled(
                s, frames, TOLERANCE, STABLE_FRAMES,
                [&](uint32_t, const ap_meta::Buffer &md) {
                    fig.gains = register_gains();
                    fig.cct = metadata_cct(md);
                    return std::vector<double>{fig.gains.r, fig.gains.b};
                },
                [&](uint32_t frame, bool settled) {
                    const Gains &g = fig.gains;
                    fprintf(out, "awb frame %4u: R %4u  Gr %4u  Gb %4u  B %4u  (R/G %.3f, B/G %.3f)  CCT %5u K%s\n",
                            frame, g.raw_r, g.raw_gr, g.raw_gb, g.raw_b, g.r / 1024.0, g.b / 1024.0, fig.cct,
                            settled ? "  settled" : "");
                });
            fig.settled = settle.settled;
            fig.frames = settle.frames;
            fig.frames_to_settle = settle.frames_to_settle;
            figs.push_back(fig);
            if (!fig.settled)
                break;
        }
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "awb: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    bool all_settled = figs.size() == sizeof kLights / sizeof kLights[0];
    double worst = 0;
    for (size_t i = 0; i < figs.size(); i++) {
        const LightFigures &f = figs[i];
        all_settled = all_settled && f.settled;
        if (!f.settled) {
            fprintf(out, "awb: %4d K: NOT settled in %u frames\n", int(kLights[i]), f.frames);
            continue;
        }
        // Grey under this light has R/G = rg/1024 and B/G = bg/1024: the gains
        // that make it grey are 1024^2/rg and 1024^2/bg.
        uint16_t rg = 0, bg = 0;
        ap_tuning::awb_white_point(kLights[i], &rg, &bg);
        const double ideal_r = rg != 0 ? 1024.0 * 1024.0 / rg : 0;
        const double ideal_b = bg != 0 ? 1024.0 * 1024.0 / bg : 0;
        const double dr = ideal_r != 0 ? 100.0 * (f.gains.r - ideal_r) / ideal_r : 0;
        const double db = ideal_b != 0 ? 100.0 * (f.gains.b - ideal_b) / ideal_b : 0;
        worst = std::fmax(worst, std::fmax(std::fabs(dr), std::fabs(db)));
        fprintf(out,
                "awb: %4d K: settled within 1 %% after %u frames; CCT %u K (%+d K); gains R %.0f B %.0f "
                "vs ideal %.0f %.0f (%+.1f %%, %+.1f %%)\n",
                int(kLights[i]), f.frames_to_settle, f.cct, int(f.cct) - int(kLights[i]), f.gains.r, f.gains.b,
                ideal_r, ideal_b, dr, db);
    }
    // The gains each light should end at are a figure to read, not a
    // condition of the run.
    if (all_settled)
        fprintf(out, "awb: final gains within 3 %% of the ideal ones under every light: %s (largest %.1f %%)\n",
                worst <= 3.0 ? "yes" : "no", worst);
    return streaming && all_settled && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
