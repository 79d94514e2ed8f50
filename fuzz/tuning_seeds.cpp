// Writes the tuning fuzzer's seed corpus into a directory: for each core the
// fuzzer drives, its selector byte, then each flow's block of the tuning block
// the application-processor model generates with a plausible frame after it;
// for the gamma core also the first flow's record alone.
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
    }
    return 0;
}
