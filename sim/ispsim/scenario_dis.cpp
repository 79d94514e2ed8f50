/*
 * Shakes the simulated scene by a script and checks that the stabilisation module moves its crop
 * to cancel the jitter. With the preview running, each answered frame advances the scene, passes
 * the measured deltas to the module and turns the ratios it returns into a crop position in
 * pixels. The first 100 crops must sit exactly at the centre; later ones must stay inside the
 * margins and feed two RMS figures, the raw jitter and the motion left within the crop. The run
 * passes only if the second is smaller.
 */
#include "scenario_dis.h"

#include <cmath>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "algo/blocks/dis_adapter.h"
#include "algo/core/dis_core.h"
#include "dataflow/algo_mgr_if.h"
#include "session_core.h"
#include "sim/isp/fe_blocks.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

constexpr uint32_t DEFAULT_FRAMES = 150;
// The core keeps the crop centred while it settles.
constexpr uint32_t SETTLE_FRAMES = 100;
// The pan, in delta units per frame.
constexpr int PAN_X = 1, PAN_Y = 0;

// The statistics engine measures at half the image's resolution, from the
// current frame back to the previous one: a delta d means the content moved
// by -2 d pixels.
constexpr int PIXELS_PER_UNIT = 2;

// The jitter's position (delta units) at frame t: two incommensurate swings
// per axis, rounded as the engine reports whole units.
int jitter(uint32_t t, int axis)
{
    // Axis 0 stays within 5 units and axis 1 within 4, the sums of their amplitudes. Frame 0 is
    // not at rest: it gives 2 and 1, and frame 1 gives 5 and 2.
    const double x = double(t);
    return axis == 0 ? int(std::lround(3.0 * std::sin(1.9 * x) + 2.0 * std::sin(0.55 * x + 1.0)))
                     : int(std::lround(2.5 * std::sin(2.3 * x + 0.4) + 1.5 * std::sin(0.8 * x)));
}

// The shake script: frame t's delta is the pan plus the jitter's step.
std::vector<sim_scene_shake> shake_script(uint32_t frames)
{
    // One extra entry because frames are numbered from 1; entry 0 has no predecessor and stays
    // zero. Deltas are differences of rounded positions, so rounding errors don't pile up over the
    // script. Frame 1 gets x = 1 + 5 - 2 = 4 and y = 0 + 2 - 1 = 1.
    std::vector<sim_scene_shake> s(frames + 1, sim_scene_shake{0, 0});
    for (uint32_t t = 1; t <= frames; t++)
        s[t] = sim_scene_shake{int16_t(PAN_X + jitter(t, 0) - jitter(t - 1, 0)),
                               int16_t(PAN_Y + jitter(t, 1) - jitter(t - 1, 1))};
    return s;
}

// The stabilisation module of the camera's manager (null when none runs).
algo_handle_t *dis_handle()
{
    // The first manager with a live handle in its stabilisation slot wins; empty managers and
    // slots are skipped.
    for (uint32_t i = 0; i < ALGO_MGR_MAX; i++) {
        algo_mgr_t *mgr = algo_legal_mgr(i);
        if (mgr != nullptr && mgr->slots[ALGO_ID_DIS] != nullptr && mgr->slots[ALGO_ID_DIS]->handle != nullptr)
            return mgr->slots[ALGO_ID_DIS]->handle;
    }
    return nullptr;
}

int16_t sign12(uint32_t raw)
{
    // Sign-extends a 12-bit two's complement value and ignores the higher bits: 0x7FF is 2047,
    // 0x800 is -2048 and 0xFFF is -1.
    return int16_t((raw & 0x800u) ? int32_t(raw & 0xFFFu) - 4096 : int32_t(raw & 0xFFFu));
}

double rms(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x * x;
    return v.empty() ? 0.0 : std::sqrt(s / double(v.size()));
}

}  // namespace

bool run_dis_scenario(FILE *out, uint32_t frames)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    // The caller's count covers only the measured frames; settling comes on top, so the default
    // streams 100 + 150 = 250.
    const uint32_t total = SETTLE_FRAMES + frames;
    Session s;
    s.out = out;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    // centred and inside start true and would stay so with no frames at all; ran is what fails
    // such a run.
    bool centred = true, inside = true, ran = false;
    uint32_t execs = 0, width = 0, height = 0, len_x = 0, len_y = 0, cx = 0, cy = 0, margin_x = 0, margin_y = 0;
    std::vector<double> raw, residual;
    int max_dev_x = 0, max_dev_y = 0;
    const bool streaming = start_preview(s);
    if (streaming) {
        sim_scene &scene = sim_scene_current();
        scene.shake = shake_script(total);
        s.line("  ", "scene: pan " + std::to_string(PAN_X * PIXELS_PER_UNIT) + " px a frame with jitter, " +
                         std::to_string(total) + " frames");
        algo_handle_t *h = dis_handle();
        const dis_core_ctx_t *core =
            h != nullptr ? static_cast<const dis_core_ctx_t *>(h->algo_context[0][CAMERA_STATE_PREVIEW]) : nullptr;
        // The order matters: the module is enabled only once both pointers are known to be set. A
        // failure here leaves ran false but still goes on to close the camera.
        if (h == nullptr || core == nullptr || dis_set_enable(h, 1) != 0) {
            fprintf(out, "dis: the stabilisation module is not prepared for the preview\n");
        } else {
            width = core->fw_inf.out_width;
            height = core->fw_inf.out_height;
            const uint32_t div = core->reg_in != nullptr && core->reg_in->margin_div ? core->reg_in->margin_div : 10;
            // The crop's size and its centred start (even), as the core places it.
            len_x = (width - 2 * (width / div)) & ~3u;
            len_y = (height - 2 * (height / div)) & ~3u;
            // Adding 1 and clearing the low bit rounds an odd start up to even, 135 to 136. A
            // 1920x1080 image with a divisor of 10 gives a 1536x864 crop at (192, 108).
            cx = (width / div + 1) & ~1u;
            cy = (height / div + 1) & ~1u;
            // The largest shift allowed from the centre, stepped by image size. 1920x1080 gets 127
            // and 63, so that crop ends at most at 192 + 127 + 1536 = 1855 across, still within
            // the image.
            margin_x = width >= 1280 ? 127 : width >= 640 ? 63 : width >= 320 ? 31 : width >= 160 ? 15 : 7;
            margin_y = height >= 1280 ? 127 : height >= 640 ? 63 : height >= 320 ? 31 : height >= 160 ? 15 : 7;
            fprintf(out, "dis: image %ux%u, crop %ux%u centred at (%u, %u), margins %u, %u\n", width, height, len_x,
                    len_y, cx, cy, margin_x, margin_y);
            int prev_x = int(cx), prev_y = int(cy);
            stream_frames(s, total, [&](uint32_t frame, const ap_meta::Buffer &) {
                // Each answered frame is the next frame of the shake script.
                sim_scene_next_frame();
                int16_t delta[2][8];
                for (int p = 0; p < 2; p++)
                    for (int i = 0; i < 8; i++)
                        delta[p][i] = sign12(sim_stat_dis_delta(p, i));
                float ratio[2] = {0, 0};
                // Deltas go in before the ratios are asked for, so the crop reflects this frame. A
                // failure of either call returns before execs is counted, which leaves ran false.
                if (dis_get_delta_val(h, 0, CAMERA_STATE_PREVIEW, delta[0], delta[1]) != 0 ||
                    dis_get_ratio(h, ratio) != 0)
                    return false;
                execs++;
                // Ratios are fractions of the full image. Rounding matters because the centred
                // test is exact: a float just under 0.1 of 1920 would truncate to 191 instead of
                // 192.
                const int x = int(std::lround(double(ratio[0]) * width));
                const int y = int(std::lround(double(ratio[1]) * height));
                // The sign tests must come first, since a negative position cast to unsigned would
                // wrap to a huge value.
                const bool in = x >= 0 && y >= 0 && uint32_t(x) + len_x <= width && uint32_t(y) + len_y <= height &&
                                std::abs(x - int(cx)) <= int(margin_x) && std::abs(y - int(cy)) <= int(margin_y);
                if (execs <= SETTLE_FRAMES) {
                    centred = centred && x == int(cx) && y == int(cy);
                } else {
                    inside = inside && in;
                    // The content's motion this frame beyond the pan, in the
                    // whole image and within the crop.
                    const double jx = -PIXELS_PER_UNIT * double(delta[0][0] - PAN_X);
                    const double jy = -PIXELS_PER_UNIT * double(delta[0][1] - PAN_Y);
                    raw.push_back(jx);
                    raw.push_back(jy);
                    // A crop that moves with the content leaves zero. With an x delta of 4, jx is
                    // -2 * (4 - 1) = -6; a crop going from 192 to 188 leaves -6 + 4 = -2. The pan
                    // is taken out of jx but not out of the crop's move, so a crop that follows
                    // the pan adds to the residual.
                    residual.push_back(jx - double(x - prev_x));
                    residual.push_back(jy - double(y - prev_y));
                    max_dev_x = std::max(max_dev_x, std::abs(x - int(cx)));
                    max_dev_y = std::max(max_dev_y, std::abs(y - int(cy)));
                }
                // Updated in the settling frames too, so the first measured frame is compared with
                // the crop just before it.
                prev_x = x;
                prev_y = y;
                fprintf(out, "dis frame %4u: delta (%+d, %+d)  crop at (%4d, %4d)%s\n", frame, delta[0][0],
                        delta[0][1], x, y, in ? "" : "  OUTSIDE its margins");
                return true;
            });
            ran = execs == total;
        }
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "dis: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    const double raw_rms = rms(raw), res_rms = rms(residual);
    fprintf(out, "dis: %u frames: the first %u crops centred: %s; then inside the margins: %s (largest shift %d, %d)\n",
            execs, SETTLE_FRAMES, centred ? "yes" : "NO", inside ? "yes" : "NO", max_dev_x, max_dev_y);
    // Each measured frame pushed an x and a y sample, hence the halved count.
    fprintf(out, "dis: RMS per frame over %zu frames: raw jitter %.2f px, motion left within the crop %.2f px\n",
            raw.size() / 2, raw_rms, res_rms);
    const bool ok = streaming && ran && centred && inside && !raw.empty() && res_rms < raw_rms && s.unexpected == 0 &&
                    s.answered == s.sent && unmap_ok;
    fprintf(out, "dis: %s\n", ok ? "as expected" : "NOT as expected");
    return ok;
}
