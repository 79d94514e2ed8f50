// Host microseconds per exec of each block algorithm core on a 1920 x 1080
// frame split over two stripes, and their sum per frame. The colour
// enhancement runs at its worst envelope (every hue's saturation target out
// of reach: 32 passes of the wide kernel). Calibrations: the generated tuning
// block where it carries the core's section (lens shading, noise, green
// channel), otherwise the small hand-made ones the cores' tests use. Prints
// figures; not a test.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algo/core/acs_core.h"
#include "algo/core/cc_core.h"
#include "algo/core/ce_core.h"
#include "algo/core/core_calibs.h"
#include "algo/core/core_fakes.h"
#include "algo/core/dis_core.h"
#include "algo/core/drc_core.h"
#include "algo/core/fd_core.h"
#include "algo/core/gamma_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/lsc_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "ap/algo/tuning_block.h"
#include "bench_stats.h"

namespace {

constexpr int REPEATS = 11;
constexpr int FRAMES = 100;
constexpr uint32_t W = 1920, H = 1080;
// Stripe 0 covers 0..1000, stripe 1 920..1920: an 80-pixel overlap.
constexpr uint32_t S0_END = 1000, S1_START = 920, OVERLAP = S0_END - S1_START;

// Copies bytes instead of writing through a cast pointer, so off need not be aligned for T. The
// caller keeps off + sizeof(T) inside the buffer: a uint16_t at 164 fills bytes 164 and 165 of the
// 168-byte gain block below.
template <typename T>
void put(uint8_t *bytes, uint32_t off, T v)
{
    memcpy(bytes + off, &v, sizeof v);
}

// A section flow of the generated tuning block, copied to aligned memory.
std::vector<uint8_t> tuning_flow(const std::vector<uint8_t> &block, const char *module, size_t bytes)
{
    // An unknown module name gives a buffer of zeros, not an error. Otherwise the section's
    // flow_bytes are copied, or its bytes when flow_bytes is 0, cut to the size asked for; a
    // shorter section leaves the tail zero, so the result is always exactly the requested size.
    const ap_tuning::Section *s = ap_tuning::find_section(module);
    std::vector<uint8_t> out(bytes, 0);
    if (s != nullptr)
        memcpy(out.data(), &block[s->offset], std::min<size_t>(bytes, s->flow_bytes ? s->flow_bytes : s->bytes));
    return out;
}

// Each sample is a batch of FRAMES calls divided by FRAMES: a batch of 5 ms gives 0.005 * 1e6 /
// 100 = 50 us. The calls follow each other without any reset, so state kept by a core carries over
// from one to the next.
template <typename F>
bench::summary per_exec_us(F &&exec)
{
    std::vector<double> samples;
    for (int r = 0; r < REPEATS; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; i++)
            exec();
        samples.push_back(bench::seconds_since(t0) * 1e6 / FRAMES);
    }
    return bench::summarise(samples);
}

// When ok is false, us holds zeros that were never measured; the report prints a failure line for
// it and leaves it out of the sums.
struct Result {
    std::string name;
    bench::summary us;
    bool ok;
};

// A luminance histogram of a natural-looking frame: two humps.
void fill_histogram(uint32_t *hist, uint32_t bins, uint32_t pixels)
{
    std::vector<double> w(bins);
    double sum = 0;
    for (uint32_t i = 0; i < bins; i++) {
        const double x = double(i) / bins;
        // The floor of 1 keeps every weight above zero. With 256 bins the humps peak at bin 64,
        // with a weight of about 41, and near bin 179, with about 21.
        w[i] = 1.0 + 40.0 * std::exp(-(x - 0.25) * (x - 0.25) / 0.01) + 20.0 * std::exp(-(x - 0.7) * (x - 0.7) / 0.02);
        sum += w[i];
    }
    // Dividing by the sum scales the weights to the pixel count. The conversion drops each bin's
    // fraction, so the total can fall short of pixels by up to about one count per bin.
    for (uint32_t i = 0; i < bins; i++)
        hist[i] = uint32_t(pixels * w[i] / sum);
}

}  // namespace

int main()
{
    core_fakes::reset();
    core_fakes::set_log_mask(0);  // no core diagnostics: they would be timed too
    const std::vector<uint8_t> block = ap_tuning::make_block();
    std::vector<Result> results;
    // Runs exec before returning, so the lambdas may capture a block's locals by reference, and a
    // core may be released straight after its add. With ok false exec is not called at all, which
    // keeps a core whose set-up failed from being run.
    auto add = [&results](const char *name, bool ok, const std::function<void()> &exec) {
        results.push_back({name, ok ? per_exec_us(exec) : bench::summary{0, 0}, ok});
    };

    // Colour correction, both stripes' histograms.
    {
        auto cal = core_calibs::cc();
        cc_calib_state state{};
        cc_core_context_t *ctx = nullptr;
        cc_core_basic_cfg_t cfg{};
        cfg.image_w = cfg.input_w = cfg.output_w = W;
        cfg.image_h = cfg.input_h = cfg.output_h = H;
        cfg.stripe_start[0] = 0;
        cfg.stripe_end[0] = S0_END;
        cfg.stripe_start[1] = S1_START;
        cfg.stripe_end[1] = W;
        cc_basic_reg_hw basic[CC_PIPES];
        // The && chain stops at the first failure, so prepare never sees a context whose init
        // failed. The other blocks chain their set-up calls the same way.
        bool ok = cc_core_init(&ctx, cal.get(), &state) == 0 && cc_core_prepare(ctx, &cfg, basic) == 0;
        cc_hist hist[CC_PIPES];
        // Each stripe's histogram is scaled to half the frame, 1920 * 1080 / 2 = 1036800 pixels;
        // the overlap is not counted twice.
        for (cc_hist &h : hist)
            fill_histogram(h.bin, CC_CORE_HIST_BINS, W * H / 2);
        cc_dynamic_reg_hw hw[CC_PIPES] = {};
        cc_fw_out out{};
        cc_dynamic_ref_in in{};
        in.rg = 500;
        in.bg = 600;
        in.awb_gain[0] = in.awb_gain[1] = in.awb_gain[2] = in.awb_gain[3] = 256;
        in.exposure_us = 10000;
        in.gain = 10;
        in.stat_mean = in.stat_mean2 = in.target_mean = 64;
        // The first exec passes 1 where the timed ones pass 0, and it stays outside the samples.
        // It is also the only exec whose return value is checked, so it decides whether the core
        // is timed.
        ok = ok && cc_core_exec(ctx, 1, &in, &out, hist, hw) == 0;
        add("cc", ok, [&] { cc_core_exec(ctx, 0, &in, &out, hist, hw); });
        cc_core_deinit(&ctx);
    }

    // Colour enhancement at its worst envelope.
    {
        auto cal = core_calibs::ce();
        ce_core_ctx_t *ctx = nullptr;
        isp_fw_basic_cfg b{};
        b.image_w = W;
        b.image_h = H;
        b.output_w = W;
        b.stripes = 2;
        // The two stripes go in entries 1 and 2, and entry 0 stays zero, which is why the arrays
        // below have three elements. Both stripes are 1000 wide: 0 to 1000, and 920 to 1920. The
        // second one's out_start is 1000, where the first ends, not 920.
        b.left[1] = 0;
        b.right[1] = S0_END;
        b.e[1] = S0_END;
        b.left[2] = S1_START;
        b.right[2] = W;
        b.out_start[2] = S0_END;
        b.e[2] = W - S1_START;
        ce_basic_reg_hw basic[3] = {};
        bool ok = ce_core_init(&ctx, cal.get()) == 0 && ce_core_prepare(ctx, &b, basic) == 0;
        auto in = std::make_unique<isp_fw_dynamic_cfg>();
        auto out = std::make_unique<ce_fw_out>();
        auto hist = std::make_unique<ce_hist[]>(3);
        auto reg = std::make_unique<ce_core_dynamic_reg_t[]>(3);
        memset(in.get(), 0, sizeof *in);
        memset(hist.get(), 0, 3 * sizeof(ce_hist));
        in->cc.count = 1;
        in->cc.source[0] = 3;
        in->cc.weight[0] = 256;
        for (uint32_t s = 0; s < 3; s++) {
            memset(hist[s].ss, 255, CE_HUES);
            // The product is taken before the remainder, so the values stay within 100 to 999: i =
            // 24 gives 100 + 888 = 988, and i = 25 wraps to 100 + 925 % 900 = 125.
            for (uint32_t i = 0; i < CE_CORE_SHH_BINS; i++)
                hist[s].shh[i] = uint16_t(100 + 37 * i % 900);
        }
        ok = ok && ce_core_exec(ctx, 1, in.get(), out.get(), hist.get(), reg.get()) == 0;
        add("ce", ok, [&] { ce_core_exec(ctx, 0, in.get(), out.get(), hist.get(), reg.get()); });
        ce_core_deinit(&ctx);
    }

    // Stabilisation past its settling frames, two pipes.
    {
        dis_core_ctx_t *ctx = nullptr;
        dis_fw_inf_t inf{};
        inf.pipe_num = 2;
        inf.pipe_offset[1] = S1_START;
        // Pipe 0 is given as 920 wide, exactly where pipe 1 starts, so here the two pipes meet
        // without the 80-pixel overlap the other cores are given.
        inf.pipe0_width = int16_t(S1_START);
        inf.out_width = W;
        inf.out_height = H;
        dis_reg_in_t reg[DIS_MAX_PIPES] = {};
        bool ok = dis_core_init(&ctx) == 0 && dis_core_prepare(ctx, reg, &inf) == 0;
        dis_hw_out_t hw{};
        dis_fw_out_t out{};
        // These untimed execs see all-zero motion vectors and take the core past its settling
        // frames. The loop stops at the first failure, and ok then keeps the core from being
        // timed.
        for (int i = 0; ok && i < 120; i++)
            ok = dis_core_exec(ctx, &hw, &out) == 0;
        uint32_t n = 0;
        add("dis", ok, [&] {
            for (int p = 0; p < DIS_MAX_PIPES; p++)
                for (int v = 0; v < DIS_VECTORS; v++) {
                    // The remainders are cast to int before the subtraction so that it is signed.
                    // The first component runs from -3 to 3 and the second from -2 to 2, so the
                    // pair repeats after 35 execs; n = 8 gives -2 and 1. Filling the vectors is
                    // part of the timed work.
                    hw.mv[p][v][0] = int16_t(int(n % 7) - 3);
                    hw.mv[p][v][1] = int16_t(int(n % 5) - 2);
                }
            n++;
            dis_core_exec(ctx, &hw, &out);
        });
        dis_core_deinit(&ctx);
    }

    // Dynamic range compression, one exec per stripe.
    {
        auto cal = core_calibs::drc();
        drc_core_ctx_t *ctx = nullptr;
        drc_basic_cfg_t basic{};
        basic.width = W;
        basic.height = H;
        basic.stripes = 2;
        basic.start_x[1] = S1_START;
        basic.stripe_w[0] = S0_END;
        basic.stripe_w[1] = W - S1_START;
        basic.end_x[0] = S0_END;
        basic.end_x[1] = W;
        drc_core_basic_out_t bout{};
        bool ok = drc_core_init(&ctx, cal.get()) == 0 && drc_core_prepare(ctx, &basic, &bout) == 0;
        uint32_t ae[6] = {0, 0, 0, 10000, 256, 1000};
        uint32_t hist[256];
        fill_histogram(hist, 256, W * H);
        drc_hw_state_t hw{};
        // Unsigned multiplication wraps, which scatters neighbouring indices, and the mask keeps
        // 18 bits, so each value lies within 0 to 262143. Block 0 gets 0 and block 1 gets 227761.
        // The pattern is the same on every run.
        for (uint32_t i = 0; i < DRC_BLOCKS; i++)
            hw.blk_stat[i] = (i * 2654435761u) & 0x3FFFF;
        drc_dynamic_in_t in{ae, hist, 0};
        drc_fw_out_stat st{};
        auto out = std::make_unique<drc_dynamic_out>();
        ok = ok && drc_core_exec(ctx, 1, &in, &hw, &st, out.get()) == 0;
        // One timed call runs both stripes, so this figure is the cost of a whole frame, as the
        // sum at the end needs. Both stripes share hw, st and out, and only in.pipe changes
        // between them.
        add("drc", ok, [&] {
            for (uint32_t p = 0; p < 2; p++) {
                in.pipe = p;
                drc_core_exec(ctx, 0, &in, &hw, &st, out.get());
            }
        });
        drc_core_deinit(&ctx);
    }

    // Gamma with the full output (sample history and weights).
    {
        auto cal = core_calibs::gamma();
        gamma_core_ctx_t *ctx = nullptr;
        bool ok = gamma_core_init(&ctx, cal.get()) == 0;
        uint32_t expo[8] = {0, 0, 0, 256, 256};
        std::vector<uint32_t> stat(1056, 0);
        fill_histogram(stat.data(), 256, W * H);
        // The buffer has three parts: words 0 to 255 hold the histogram, 256 to 767 stay zero, and
        // 768 to 1055 get a repeating pattern between 100 and 899. Word 768 is 100 + 9984 % 800 =
        // 484.
        for (uint32_t i = 768; i < 1056; i++)
            stat[i] = 100 + (i * 13) % 800;
        uint32_t face[4] = {1, 2, 0, 3};
        uint8_t gain[168] = {};
        // The gain block is a plain byte array, so its two nonzero fields are written by byte
        // offset; the rest stays zero.
        put<uint16_t>(gain, 0, 16);
        put<uint16_t>(gain, 164, 128);
        gamma_dynamic_in_t in{};
        in.expo = expo;
        in.lum_stat = stat.data();
        in.face = face;
        in.gain = gain;
        in.full_output = 0;
        Gamma_dynamic_out out;
        // The first exec gets a null input along with its flag of 1; the timed execs pass the
        // input filled in above.
        ok = ok && gamma_core_exec(ctx, 1, nullptr, &out) == 0;
        add("gamma", ok, [&] { gamma_core_exec(ctx, 0, &in, &out); });
        gamma_core_deinit(&ctx);
    }

    // Lens shading from the generated tuning block, two stripes, with its
    // derived tables; the colour-shading estimate then reads what it left.
    {
        // The buffer is sized to the whole lsc_calib_t, so the cast below cannot expose bytes past
        // its end even when the section is shorter.
        std::vector<uint8_t> cal = tuning_flow(block, "lsc", sizeof(lsc_calib_t));
        lsc_core_ctx_t *ctx = nullptr;
        auto in = std::make_unique<lsc_ref_in_t>();
        auto hw = std::make_unique<lsc_hw_reg_t[]>(2);
        auto out = std::make_unique<lsc_fw_out>();
        memset(in.get(), 0, sizeof *in);
        in->w1 = 256;
        in->num_stripe = 2;
        in->otp_mode = 0xff;
        in->damp_mode = 1;
        in->image_W = W;
        in->image_H = H;
        // The 80-pixel overlap is given as two halves of 40.
        in->overlap[0] = in->overlap[1] = OVERLAP / 2;
        in->stripe_w[0] = S0_END;
        in->stripe_w[1] = W - S1_START;
        in->expo_index[0] = 1000;
        in->expo_index[1] = 50;
        in->flash_expo_index = -1;
        // Places 32 block centres evenly along each axis, at odd multiples of 1/64 of the size.
        // Across, they run from 30 to 1890 in steps of 60; down, the division truncates, so they
        // run from 16 to 1063.
        for (uint32_t i = 0; i < 32; i++) {
            in->AWB_blk_xPos[i] = static_cast<uint16_t>(W * (2 * i + 1) / 64);
            in->AWB_blk_yPos[i] = static_cast<uint16_t>(H * (2 * i + 1) / 64);
        }
        bool ok = lsc_core_init(&ctx, reinterpret_cast<const lsc_calib_t *>(cal.data()), 0) == 0 &&
                  lsc_core_prepare(ctx, in.get(), hw.get(), out.get()) == 0;
        // Here the first-exec flag is the last argument, not the second as in the cores above that
        // take one.
        ok = ok && lsc_core_exec(ctx, in.get(), out.get(), hw.get(), 1) == 0;
        add("lsc", ok, [&] { lsc_core_exec(ctx, in.get(), out.get(), hw.get(), 0); });

        // The AWB's colour-shading estimate over a frame of grey blocks.
        struct Pool {
            // Blocks come back zeroed from calloc, and give releases them with the matching free.
            // The first argument goes unused because there is no pool state. Any allocation made
            // during the estimate is timed with it.
            static void *take(void *, uint32_t size) { return calloc(1, size); }
            static void give(void *, void *b) { free(b); }
        };
        static const awb_mem_ops_t ops = {Pool::take, Pool::give};
        std::vector<awb_block_stat_t> stat(ACS_BLOCKS);
        // Each sum is the count times a ratio, so a block's average is 1024 + i % 7, between 1024
        // and 1030. Block 3 has 1024 * 1027 = 1051648 over a count of 1024, an average of 1027.
        for (uint32_t i = 0; i < ACS_BLOCKS; i++) {
            stat[i] = awb_block_stat_t{};
            stat[i].count = 1024;
            stat[i].sum_ratio1 = stat[i].sum_ratio2 = 1024u * (1024u + (i % 7));
        }
        std::vector<uint16_t> expected(ACS_BLOCKS, 1024);
        std::vector<int16_t> nb(2 * ACS_BLOCKS, -1);
        // Each block has a pair of indices, left then right. Blocks in the first and last columns
        // keep -1 in both places, even though one side exists, so no pair reaches into another
        // row.
        for (uint32_t i = 0; i < ACS_BLOCKS; i++)
            if (i % ACS_GRID != 0 && i % ACS_GRID != ACS_GRID - 1) {
                nb[2 * i] = int16_t(i - 1);
                nb[2 * i + 1] = int16_t(i + 1);
            }
        std::vector<int32_t> bv_hist(12, 500);
        awb_acs_calib_t acal{};
        acal.cct_high = 6000;
        acal.cct_low = 3000;
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
            acal.cct_high_factor[l] = acal.cct_low_factor[l] = acal.bv_high_factor[l] = acal.bv_low_factor[l] = 256;
        acal.min_votes = 32;
        acal.flat_div = 8;
        acal.steady_thr = 10;
        auto awb = std::make_unique<awb_acs_ctx_t>();
        memset(awb.get(), 0, sizeof *awb);
        // The context only points at these locals, so they have to live until add has finished
        // timing.
        awb->calib = &acal;
        awb->stat = stat.data();
        awb->wb_gain[0] = awb->wb_gain[1] = 1024;
        awb->expected_count = expected.data();
        // Views the flat list as pairs: elements 2i and 2i + 1 become entry [i][0] and [i][1],
        // matching the order they were filled in.
        awb->neighbour = reinterpret_cast<const int16_t(*)[2]>(nb.data());
        awb->ref_ratio = 1024;
        awb->cct = 4500;
        awb->bv_kernel_low = 100;
        awb->bv_kernel_high = 800;
        awb->bv_prior_low = 100;
        awb->bv_prior_high = 800;
        awb->bv_history = bv_hist.data();
        awb->bv_history_len = uint32_t(bv_hist.size());
        awb->mem = &ops;
        int16_t rel = 0, w[2] = {};
        // Uses the matrix and gains that the lens shading execs wrote to out, so it has to follow
        // them. Passing on their ok reports this core as failed too when those tables were not
        // produced.
        add("acs", ok, [&] {
            calc_AWB_CS_factor(awb.get(), out->AWB_CS_calib3_matrix, out->gain_online_lsc, &rel, w);
        });
        lsc_core_deinit(&ctx);
    }

    // Green channel, raw noise, YUV noise: the generated tuning block.
    {
        std::vector<uint8_t> cal = tuning_flow(block, "gcd", 580);
        gcd_core_ctx_t *ctx = nullptr;
        // ok covers init alone, since no exec is run ahead of the timing; the raw noise core below
        // does the same.
        const bool ok = gcd_core_init(&ctx, reinterpret_cast<const gcd_calib_t *>(cal.data())) == 0;
        uint32_t ae[11] = {};
        ae[4] = 1024;
        std::vector<uint16_t> dem(256, 1100);
        gcd_algo_out_t out;
        add("gcd", ok, [&] { gcd_core_exec(ctx, ae, &out, dem.data(), 300, 212); });
        gcd_core_deinit(&ctx);
    }
    {
        std::vector<uint8_t> cal = tuning_flow(block, "rawnf", 2440);
        rawnf_core_ctx_t *ctx = nullptr;
        const bool ok = rawnf_core_init(&ctx, reinterpret_cast<const rawnf_calib_t *>(cal.data())) == 0;
        rawnf_ae_in_t ae = {1000};
        rawnf_reg_out_t out;
        rawnf_rdn_out_t rdn;
        add("rawnf", ok, [&] { rawnf_core_exec(ctx, &ae, &out, &rdn); });
        rawnf_core_deinit(&ctx);
    }
    {
        std::vector<uint8_t> cal = tuning_flow(block, "yuvnf", 1928);
        yuvnf_core_ctx_t *ctx = nullptr;
        yuvnf_basic_in_t bin{W, H, 2, uint16_t(S0_END), uint16_t(OVERLAP / 2), 8, 0};
        yuvnf_basic_out_t bout{};
        // This prepare takes the address of the context pointer, where the other cores' prepare
        // calls take the pointer itself.
        bool ok = yuvnf_core_init(&ctx, reinterpret_cast<const yuvnf_calib_t *>(cal.data())) == 0 &&
                  yuvnf_core_prepare(&ctx, &bin, &bout) == 0;
        yuvnf_dynamic_in_t in = {500};
        yuvnf_dynamic_cfgtbl_t dyn;
        add("yuvnf", ok, [&] { yuvnf_core_exec(ctx, &in, &dyn, 0); });
        yuvnf_core_deinit(&ctx);
    }

    // Face detection: the engine's settings and the choice among ten faces.
    {
        fd_core_ctx_t *ctx = nullptr;
        const bool ok = fd_core_init(&ctx) == 0;
        fd_settings_t s;
        // The count and the list are both passed by address, so they are rebuilt in every call to
        // start each choice from the same ten faces. The rebuild and the settings exec are part of
        // the figure.
        add("fd", ok, [&] {
            fd_core_exec(ctx, 0, 1, &s);
            fd_face_t faces[10];
            for (uint32_t i = 0; i < 10; i++)
                faces[i] = fd_face_t{int32_t(40 + 60 * i), int32_t(100 + 20 * i), int32_t(50 + i), 7, 0, 0};
            uint32_t n = 10;
            fd_core_selface(ctx, &n, faces);
        });
        fd_core_deinit(&ctx);
    }

    printf("block algorithm cores, host microseconds per exec on a %ux%u two-stripe frame\n", W, H);
    bench::print_method_note(REPEATS);
    printf("%-8s %12s %12s\n", "core", "min us", "median us");
    double sum_min = 0, sum_med = 0;
    bool all = true;
    // A core whose set-up failed adds nothing to the sums, so the last line covers the whole frame
    // only when every core was timed; otherwise the exit code is 1. The second sum adds up the
    // medians, which is not the median of whole frames.
    for (const Result &r : results) {
        if (!r.ok) {
            printf("%-8s %12s %12s\n", r.name.c_str(), "set-up", "failed");
            all = false;
            continue;
        }
        printf("%-8s %12.2f %12.2f\n", r.name.c_str(), r.us.min, r.us.median);
        sum_min += r.us.min;
        sum_med += r.us.median;
    }
    printf("%-8s %12.2f %12.2f  (sum per frame)\n", "all", sum_min, sum_med);
    printf("(the flash core runs a preflash sequence on events, not a per-frame computation: not measured)\n");
    return all ? 0 : 1;
}
