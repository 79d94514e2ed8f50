// Writes the tuning fuzzer's seed corpus into a directory: each flow's gamma
// record of the tuning block the application-processor model generates, with
// a plausible frame (unit histogram scale, mid exposure, a spread histogram),
// and the first flow's record alone.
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
    const ap_tuning::Section *g = ap_tuning::find_section("gamma");
    for (uint32_t flow = 0; flow < ap_tuning::kFlows; flow++) {
        const uint32_t at = g->offset + flow * g->flow_bytes;
        std::vector<uint8_t> seed(block.begin() + at, block.begin() + at + g->flow_bytes);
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
        save_seed(argv[1], "gamma_flow" + std::to_string(flow), seed);
    }
    return 0;
}
