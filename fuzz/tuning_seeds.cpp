// Writes the tuning fuzzer's seed corpus into a directory: for each core the
// fuzzer drives, its selector byte, then each flow's block of the tuning block
// the application-processor model generates with a plausible frame after it;
// for the gamma core also the first flow's record alone; for the AWB's
// colour-shading estimate its record of the AWB section with a grey scene;
// for the black-level and degamma modules their sections with two cameras'
// frames (the black level also with gain points to follow); for the temporal
// noise core its whole section (it has no flows); for the flash and the AE
// their whole sections (they have no flows either) with three scenes each;
// for the AWB core the whole section with three scenes (bright daylight
// under blue sky with foliage, dim incandescent, a face under fluorescent
// light with a user colour temperature).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/algo/tuning_block.h"
#include "seed_file.h"

namespace {

void append32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

void append16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// An AWB scene for the tuning fuzzer's AWB case: the stream, four frames,
// the face record and two statistics sets of the same scene.
struct AwbScene {
    float shutter_us;
    uint32_t gain;
    uint32_t luma;
    double kelvin;
    uint32_t sky_rows;   // top rows at the section's blue-sky point
    uint32_t green_pct;  // share of the frame in the green zone
    bool face;
    uint32_t user_cct;   // on the last frame
};

void append_awb_scene(std::vector<uint8_t> &seed, const std::vector<uint8_t> &block, uint32_t awb,
                      const AwbScene &sc)
{
    // Stream: the golden module's OTP, 4000 x 3000, 15 fps, even blocks.
    for (uint32_t k = 0; k < 4; k++)
        append16(seed, uint32_t(block[awb + 68 + 2 * k]) | uint32_t(block[awb + 69 + 2 * k]) << 8);
    append32(seed, 4000);
    append32(seed, 3000);
    append32(seed, 15);
    for (uint32_t k = 0; k < 32; k++)
        append16(seed, 94);
    for (uint32_t k = 0; k < 32; k++)
        append16(seed, 125);
    for (uint32_t f = 0; f < 4; f++) {
        append16(seed, 120);
        for (uint32_t k = 0; k < 4; k++)
            append16(seed, 1024);
        append16(seed, 0);
        uint32_t us;
        std::memcpy(&us, &sc.shutter_us, sizeof us);
        append32(seed, us);
        append32(seed, sc.gain);
        append32(seed, 21);  // automatic
        append32(seed, f == 3 ? sc.user_cct : 0);
    }
    std::vector<uint8_t> face(284, 0);
    if (sc.face) {
        face[0] = 1;
        const uint32_t box[4] = {1500, 1000, 700, 700};
        for (uint32_t k = 0; k < 4; k++)
            for (uint32_t i = 0; i < 4; i++)
                face[4 + 4 * k + i] = uint8_t(box[k] >> (8 * i));
    }
    seed.insert(seed.end(), face.begin(), face.end());
    uint16_t rg, bg;
    ap_tuning::awb_white_point(sc.kelvin, &rg, &bg);
    const uint32_t sky_rg = uint32_t(block[awb + 380]) | uint32_t(block[awb + 381]) << 8;
    const uint32_t sky_bg = uint32_t(block[awb + 382]) | uint32_t(block[awb + 383]) << 8;
    const uint32_t count = 100;
    for (uint32_t set = 0; set < 2; set++) {
        for (uint32_t plane = 0; plane < 5; plane++)
            for (uint32_t i = 0; i < 1024; i++) {
                const bool sky = i / 32 < sc.sky_rows;
                // Under the face: skin, redder than the grey.
                const bool skin = sc.face && i / 32 >= 10 && i / 32 < 18 && i % 32 >= 12 && i % 32 < 18;
                const uint32_t r = sky ? sky_rg : (skin ? rg + rg / 3 : rg);
                const uint32_t b = sky ? sky_bg : (skin ? bg - bg / 4 : bg);
                const uint32_t l = sky ? sc.luma + sc.luma / 2 : sc.luma;
                const uint32_t v[5] = {l * count, r * count, b * count, l * count / 10, count};
                append32(seed, v[plane]);
            }
        const uint32_t green = (4000u * 3000u >> 4) * sc.green_pct / 100;
        append32(seed, green * 600);
        append32(seed, green * 500);
        append32(seed, green);
    }
}

// The lens-shading core's stream record as its adapter fills it: weights and
// exposure (24 bytes), stripe count, panorama, OTP mode and damping mode
// bytes, two overlaps, two stripe widths, the image size, 32 + 32 AWB block
// positions, six switches, the camera byte, a pad byte, then the OTP gains
// (4 x 391 words).
constexpr uint32_t lsc_ref_stripes = 24;
constexpr uint32_t lsc_ref_overlap = 28;
constexpr uint32_t lsc_ref_bytes = 176 + 4 * 391 * 4;
// The colour-enhancement core's frame record: state, capture flag, face
// (20 bytes), flash mode and weights, 16 AE words, then the colour
// correction's 532-byte output of the frame.
constexpr uint32_t ce_frame_cc = 104;
constexpr uint32_t ce_frame_bytes = ce_frame_cc + 532;

// The black-level and degamma modules' frame record: both cameras'
// front-end pipes in preview and capture, the second camera active,
// profession mode on, instance 0, three frames' AE gains of both cameras
// (rising from 1x past 16x).
void append_fe_frame(std::vector<uint8_t> &seed)
{
    for (uint32_t w : {0x5u, 0x5u, 0xAu, 0xAu})
        append32(seed, w);
    for (uint8_t b : {1, 1, 0, 0})
        seed.push_back(b);
    for (uint32_t g : {256u, 256u, 2048u, 1024u, 20000u, 8000u})
        append32(seed, g);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> block = ap_tuning::make_block();
    // A flow's block of a section, behind the core's selector byte.
    auto flow_block = [&](const char *section, uint8_t selector, uint32_t flow) {
        const ap_tuning::Section *sec = ap_tuning::find_section(section);
        const uint32_t at = sec->offset + flow * sec->flow_bytes;
        std::vector<uint8_t> seed(1, selector);
        seed.insert(seed.end(), block.begin() + at, block.begin() + at + sec->flow_bytes);
        return seed;
    };
    for (uint32_t flow = 0; flow < ap_tuning::kFlows; flow++) {
        const std::string f = std::to_string(flow);
        std::vector<uint8_t> seed = flow_block("gamma", 0, flow);
        if (flow == 0)
            save_seed(argv[1], "gamma_record", seed);
        std::vector<uint8_t> gain(168, 0);
        gain[0] = 16;    // histogram scale 1.0
        gain[164] = 128;
        seed.insert(seed.end(), gain.begin(), gain.end());
        for (uint32_t w : {0u, 0u, 0u, 256u, 256u, 0u, 0u, 0u})
            append32(seed, w);
        append32(seed, 0);   // contrast
        append32(seed, 0);   // brightness
        for (uint32_t i = 0; i < 1056; i++)
            append32(seed, i < 256 ? 100 + (i * 37) % 900 : 2000);
        save_seed(argv[1], "gamma_flow" + f, seed);

        // Green channel: gain 4x in the AE table, a flat shading curve, unit green gains.
        seed = flow_block("gcd", 1, flow);
        for (uint32_t w : {0u, 0u, 0u, 10000u, 1024u, 256u, 0u, 0u})
            append32(seed, w);
        for (uint32_t i = 0; i < 256; i++) {
            seed.push_back(uint8_t(1024 + i));
            seed.push_back(uint8_t((1024 + i) >> 8));
        }
        append32(seed, 256);
        append32(seed, 256);
        save_seed(argv[1], "gcd_flow" + f, seed);

        // Raw noise: two exposure parameters.
        seed = flow_block("rawnf", 2, flow);
        append32(seed, 200);
        append32(seed, 5000);
        save_seed(argv[1], "rawnf_flow" + f, seed);

        // YUV noise: a 1920x1080 stream in one stripe, two selection values.
        seed = flow_block("yuvnf", 3, flow);
        for (uint32_t w : {1920u, 1080u, 1u, 0u, 0u, 200u, 800u})
            append32(seed, w);
        save_seed(argv[1], "yuvnf_flow" + f, seed);

        // DRC: a 1920x1080 stream in one stripe, mid exposure, a spread
        // histogram, even block statistics.
        seed = flow_block("drc", 4, flow);
        for (uint32_t w : {1920u, 1080u, 1u, 0u, 1920u, 0u, 0u, 1920u})
            append32(seed, w);
        for (uint32_t w : {0u, 0u, 0u, 10000u, 256u, 256u, 0u, 0u})
            append32(seed, w);
        for (uint32_t i = 0; i < 256; i++)
            append32(seed, 100 + (i * 37) % 900);
        for (uint32_t i = 0; i < 256; i++)
            append32(seed, 512);
        save_seed(argv[1], "drc_flow" + f, seed);

        // Lens shading: the stream at the calibration's size, at half of it,
        // at another size, and in two stripes; the second stream record
        // another of them. Frames: mid weights, rising exposure, each decay
        // rule by flow (A and C: the luminance rule; F: rule F).
        seed = flow_block("lsc", 5, flow);
        const uint16_t sizes[4][2] = {{4400, 3200}, {2200, 1600}, {1920, 1080}, {3840, 2160}};
        for (uint32_t r = 0; r < 2; r++) {
            const uint32_t k = (flow + r) % 4;
            std::vector<uint8_t> ref(lsc_ref_bytes, 0);
            auto put16 = [&](uint32_t off, uint16_t v) { ref[off] = uint8_t(v); ref[off + 1] = uint8_t(v >> 8); };
            ref[lsc_ref_stripes] = k == 3 ? 2 : 1;
            ref[lsc_ref_stripes + 2] = 0xff;  // no OTP correction
            put16(lsc_ref_overlap, 64);
            put16(lsc_ref_overlap + 2, 64);
            put16(lsc_ref_overlap + 4, uint16_t(sizes[k][0] / 2 + 128));
            put16(lsc_ref_overlap + 6, uint16_t(sizes[k][0] / 2 + 128));
            put16(lsc_ref_overlap + 8, sizes[k][0]);
            put16(lsc_ref_overlap + 10, sizes[k][1]);
            for (uint32_t i = 0; i < 32; i++) {
                put16(lsc_ref_overlap + 12 + 2 * i, uint16_t(sizes[k][0] * (2 * i + 1) / 128));
                put16(lsc_ref_overlap + 76 + 2 * i, uint16_t(sizes[k][1] * (2 * i + 1) / 128));
            }
            const uint32_t sw = lsc_ref_overlap + 140;
            ref[sw + 0] = flow == 1 ? 1 : 0;  // A
            ref[sw + 2] = flow == 1 ? 1 : 0;  // C
            ref[sw + 5] = flow == 2 ? 1 : 0;  // F
            seed.insert(seed.end(), ref.begin(), ref.end());
        }
        for (uint32_t fr = 0; fr < 4; fr++) {
            for (uint16_t w : {uint16_t(128), uint16_t(64), uint16_t(100), uint16_t(100)}) {
                seed.push_back(uint8_t(w));
                seed.push_back(uint8_t(w >> 8));
            }
            append32(seed, 100);
            append32(seed, 50 + 120 * fr);
            append32(seed, 0);
            append32(seed, 10 + 8 * fr);
        }
        save_seed(argv[1], "lsc_flow" + f, seed);

        // Colour correction: no calibration set, a 4000 x 3000 stream binned
        // by two, saturation as calibrated; a preview frame under
        // daylight-like white points with the exposure rising, histograms
        // spread over the bins.
        seed = flow_block("cc", 7, flow);
        for (uint32_t i = 0; i < 7; i++)
            append32(seed, i == 5 ? 256 : 0);
        for (uint32_t w : {2u, 4000u, 3000u, 4000u, 3000u, 2000u, 1500u, 0u, 1000u, 2000u, 2000u})
            append32(seed, w);
        append32(seed, 0);
        append32(seed, 256);
        for (uint32_t fr = 0; fr < 3; fr++) {
            append32(seed, 0);
            append32(seed, 0);
            for (uint16_t v : {uint16_t(500 + 20 * fr), uint16_t(600), uint16_t(1800), uint16_t(1024),
                               uint16_t(1024), uint16_t(1600)}) {
                seed.push_back(uint8_t(v));
                seed.push_back(uint8_t(v >> 8));
            }
            for (uint32_t w : {0u, 0u, 0u, 10000u * (fr + 1), 256u, 60u + fr, 60u, 64u})
                append32(seed, w);
        }
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t b = 0; b < 64; b++)
                append32(seed, 100 + 37 * b);
        save_seed(argv[1], "cc_flow" + f, seed);

        // Colour enhancement: a 4000 x 3000 stream in one pipe binned by two;
        // preview frames with the AE gain rising and the colour correction's
        // output naming light source 3 alone; even hue statistics.
        seed = flow_block("ce", 8, flow);
        for (uint32_t w : {4000u, 3000u, 1u, 2u, 2000u, 0u})
            append32(seed, w);
        seed.insert(seed.end(), 48, 0);  // pipe geometry and reserved bytes
        for (uint32_t fr = 0; fr < 3; fr++) {
            std::vector<uint8_t> d(ce_frame_bytes, 0);
            d[40 + 4 * 4] = uint8_t(64 * (fr + 1));  // AE gain
            d[40 + 4 * 4 + 1] = 1;
            d[40 + 4 * 10] = uint8_t(fr);  // start-up ramp count
            d[ce_frame_cc + 44] = 1;        // one light source: 3, weight 256
            d[ce_frame_cc + 45] = 3;
            d[ce_frame_cc + 49] = 1;
            seed.insert(seed.end(), d.begin(), d.end());
        }
        for (uint32_t p = 0; p < 3; p++) {
            seed.insert(seed.end(), 256, 128);
            for (uint32_t b = 0; b < 64; b++) {
                seed.push_back(10);
                seed.push_back(0);
            }
        }
        save_seed(argv[1], "ce_flow" + f, seed);

        // Defect pixels: gain and exposure rising over four frames.
        seed = flow_block("dpcc", 11, flow);
        for (uint32_t w : {256u, 10000u, 512u, 20000u, 2048u, 33000u, 8192u, 66000u})
            append32(seed, w);
        save_seed(argv[1], "dpcc_flow" + f, seed);
        // Sharpening: the gain rising from 1x to 64x; a manual set sloping
        // both parameters between 2x and 16x.
        seed = flow_block("sharpen", 9, flow);
        for (uint32_t w : {256u, 1024u, 4096u, 16384u})
            append32(seed, w);
        for (uint32_t w : {512u, 4096u, 100u, 400u, 300u, 50u})
            append32(seed, w);
        for (uint32_t i = 0; i < 24; i++)
            seed.push_back(uint8_t(0x10 + i));
        save_seed(argv[1], "sharpen_flow" + f, seed);
    }

    // Black level and degamma: their sections as the model leaves them, the
    // black level again with the gain points of a sensor whose level rises
    // from 64 at 4x to 80 at 64x.
    {
        const ap_tuning::Section *blc = ap_tuning::find_section("blc");
        std::vector<uint8_t> seed(1, 12);
        seed.insert(seed.end(), block.begin() + blc->offset, block.begin() + blc->offset + blc->bytes);
        append_fe_frame(seed);
        save_seed(argv[1], "blc_record", seed);
        const uint32_t points[4] = {64, 80, 1024, 16384};  // levels low and high, gains low and high
        for (uint32_t i = 0; i < 4; i++)
            for (uint32_t k = 0; k < 4; k++)
                seed[1 + 16 + 4 * i + k] = uint8_t(points[i] >> (8 * k));
        save_seed(argv[1], "blc_points", seed);

        const ap_tuning::Section *dgamma = ap_tuning::find_section("dgamma");
        seed.assign(1, 13);
        seed.insert(seed.end(), block.begin() + dgamma->offset, block.begin() + dgamma->offset + dgamma->bytes);
        append_fe_frame(seed);
        save_seed(argv[1], "dgamma_record", seed);
    }

    // Temporal noise: the section, a gain below the block's threshold, at
    // it and high.
    {
        const ap_tuning::Section *tnr = ap_tuning::find_section("tnr");
        std::vector<uint8_t> seed(1, 10);
        seed.insert(seed.end(), block.begin() + tnr->offset, block.begin() + tnr->offset + tnr->bytes);
        for (uint32_t w : {512u, 1024u, 8192u})
            append32(seed, w);
        save_seed(argv[1], "tnr_section", seed);
    }

    // Colour-shading estimate: the AWB section's record, a grey scene with
    // every block fully counted under unit gains, the three illuminants'
    // matrices sloping apart along the rows, steady brightness.
    {
        const ap_tuning::Section *awb = ap_tuning::find_section("awb");
        std::vector<uint8_t> seed(1, 6);
        seed.insert(seed.end(), block.begin() + awb->offset + 720, block.begin() + awb->offset + 756);
        for (uint16_t v : {uint16_t(1024), uint16_t(1024), uint16_t(1024), uint16_t(16)}) {
            seed.push_back(uint8_t(v));
            seed.push_back(uint8_t(v >> 8));
        }
        for (int32_t v : {4500, 300, 100, 800, 100, 800})
            append32(seed, uint32_t(v));
        for (uint32_t i = 0; i < 16; i++)
            append32(seed, 300);
        for (uint32_t i = 0; i < 1024; i++) {
            append32(seed, 1024u * 1024u);
            append32(seed, 1024u * 1024u);
            append32(seed, 1024);  // count, then padding
            for (uint32_t k = 0; k < 3; k++)
                append32(seed, 0);
        }
        auto push16 = [&](uint32_t v) {
            seed.push_back(uint8_t(v));
            seed.push_back(uint8_t(v >> 8));
        };
        for (uint32_t i = 0; i < 1024; i++)
            push16(1024);
        for (uint32_t l = 0; l < 3; l++)
            for (uint32_t ch = 0; ch < 3; ch++)
                for (uint32_t i = 0; i < 1024; i++)
                    push16(ch == 0 ? 1024 + 8 * l * (i % 32) : 1024);
        for (uint32_t ch = 0; ch < 3; ch++)
            for (uint32_t i = 0; i < 1024; i++)
                push16(ch == 0 ? 1024 + 8 * (i % 32) : 1024);
        save_seed(argv[1], "acs_frame", seed);
    }

    // Flash: AUTO or ON over a dark preview, the preflash lighting the centre
    // of the grid and the AE settling on the third frame; a very dark scene
    // the preflash barely reaches (the long-distance cases); a bright preview
    // with a face (the preview-target case).
    struct flash_scene {
        const char *name;
        uint32_t mode, preview_lum, flash_lum, face;
    };
    for (const flash_scene &sc : {flash_scene{"flash_preflash", 1, 10, 60, 0}, flash_scene{"flash_dark", 2, 2, 8, 0},
                                  flash_scene{"flash_bright", 1, 70, 90, 1}}) {
        const ap_tuning::Section *fl = ap_tuning::find_section("flash");
        std::vector<uint8_t> seed(1, 14);
        seed.insert(seed.end(), block.begin() + fl->offset, block.begin() + fl->offset + fl->bytes);
        append32(seed, sc.mode);
        append32(seed, 400);      // capture-flash intensity (16 bits), no failing callback
        append32(seed, 100000);   // clock (ms)
        for (uint32_t fr = 0; fr < 4; fr++) {
            const bool lit = fr != 0;
            const uint32_t lum = lit ? sc.flash_lum : sc.preview_lum;
            for (uint32_t w : {lit ? 512u : 1024u, 30000u, lum, lum, fr >= 2 ? 1u : 0u, 55u, 0x8000u})
                append32(seed, w);
            for (uint16_t gv : {uint16_t(2048), uint16_t(1024), uint16_t(1024), uint16_t(1536)}) {
                seed.push_back(uint8_t(gv));
                seed.push_back(uint8_t(gv >> 8));
            }
            for (uint32_t w : {300u, 400u, 30000u * 4u})
                append32(seed, w);
            for (int32_t v : {-200, -5, int32_t(sc.face)})
                append32(seed, uint32_t(v));
            for (uint32_t y = 0; y < 16; y++)
                for (uint32_t x = 0; x < 16; x++) {
                    const bool centre = x >= 4 && x < 12 && y >= 4 && y < 12;
                    append32(seed, lit && centre ? sc.flash_lum : sc.preview_lum);
                }
        }
        save_seed(argv[1], sc.name, seed);
    }

    // AE: a 30 fps stream of 10 us lines under the section's ranges, a
    // preview at mid grey with a spread histogram and a normal capture; a dark
    // scene in camera mode 4 with the professional gains, EV +2 and a bracket
    // of three; two faces in the metering window of a touch (metering mode 3).
    struct ae_scene {
        const char *name;
        uint32_t range, camera_mode, metering_mode, lum, faces, count;
        int32_t ev;
    };
    for (const ae_scene &sc : {ae_scene{"ae_preview", 4, 0, 0, 60, 0, 1, 0}, ae_scene{"ae_dark", 3, 4, 0, 6, 0, 3, 2000},
                               ae_scene{"ae_faces", 4, 1, 3, 90, 2, 1, 0}}) {
        const ap_tuning::Section *ae = ap_tuning::find_section("ae");
        std::vector<uint8_t> seed(1, 15);
        seed.insert(seed.end(), block.begin() + ae->offset, block.begin() + ae->offset + ae->bytes);
        for (uint32_t w : {33333u, 10u, uint32_t(ap_tuning::kModuleOtpIso), 0u, 0u, 0u, sc.range, sc.camera_mode,
                           sc.metering_mode, 0u})
            append32(seed, w);
        for (uint32_t w : {1000u, 800u, 1400u, 1100u})  // metering region
            append32(seed, w);
        for (uint32_t w : {0u, 0u, 4208u, 3120u})     // crop
            append32(seed, w);
        for (uint32_t w : {256u, 128u, 512u, sc.count})
            append32(seed, w);
        append32(seed, 0);  // capture ISO and self-resume
        append32(seed, 0);  // capture exposure
        for (uint32_t k = 0; k < 2; k++) {
            append32(seed, uint32_t(sc.ev));
            for (uint32_t w : {0u, 0u, 0u, 0u, 0u})  // smart compensation, lock, target, step, preflash
                append32(seed, w);
            std::vector<uint8_t> faces(284, 0);
            faces[0] = uint8_t(sc.faces);
            for (uint32_t i = 0; i < sc.faces; i++) {
                const uint32_t r[4] = {1200 + 600 * i, 900, 300, 300};
                for (uint32_t j = 0; j < 4; j++)
                    for (uint32_t b = 0; b < 4; b++)
                        faces[4 + 16 * i + 4 * j + b] = uint8_t(r[j] >> (8 * b));
            }
            seed.insert(seed.end(), faces.begin(), faces.end());
        }
        for (uint32_t fr = 0; fr < 2; fr++) {
            const uint32_t lum = sc.lum + 4 * fr;
            std::vector<uint8_t> f(10880, 0);
            auto put32 = [&](uint32_t off, uint32_t v) {
                for (uint32_t b = 0; b < 4; b++)
                    f[off + b] = uint8_t(v >> (8 * b));
            };
            for (uint32_t i = 0; i < 256; i++)
                put32(4 * i, lum + (i % 16) - 8 + (lum < 8 ? 8 : 0));  // lum16, a gentle slope
            for (uint32_t b = 0; b < 256; b++) {
                const uint32_t d = b > lum ? b - lum : lum - b;
                put32(1024 + 4 * b, d < 40 ? 400 - 10 * d : 2);  // histogram
            }
            for (uint32_t i = 0; i < 1024; i++)
                put32(6784 + 4 * i, lum);  // lum32
            seed.insert(seed.end(), f.begin(), f.end());
        }
        save_seed(argv[1], sc.name, seed);
    }

    // AWB core: the whole section, three scenes.
    {
        const ap_tuning::Section *awb = ap_tuning::find_section("awb");
        const struct {
            const char *name;
            AwbScene scene;
        } scenes[] = {
            {"awb_daylight", {2000.0f, 256, 2500, 5500, 8, 20, false, 0}},
            {"awb_indoor", {33333.0f, 2048, 300, 2850, 0, 0, false, 0}},
            {"awb_faces", {20000.0f, 512, 800, 4000, 0, 5, true, 4500}},
        };
        for (const auto &s : scenes) {
            std::vector<uint8_t> seed(1, 16);
            seed.insert(seed.end(), block.begin() + awb->offset, block.begin() + awb->offset + awb->bytes);
            append_awb_scene(seed, block, awb->offset, s.scene);
            save_seed(argv[1], s.name, seed);
        }
    }
    return 0;
}
