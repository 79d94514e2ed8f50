// Writes the live-patch fuzzer's seed corpus into a directory: the tests'
// patch packets (built by tools/lp_packet.py into LP_DIR), each behind a
// first byte of 1 (the target keeps the CRC right), and the first one once
// more behind 0 (the packet as it is).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_file.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const char *names[] = {"patch_a", "patch_b", "patch_c", "patch_undef", "patch_var", "patch_small"};
    for (const char *n : names) {
        const std::string path = std::string(LP_DIR) + "/" + n + ".dp";
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            std::perror(path.c_str());
            return 1;
        }
        std::vector<uint8_t> packet((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> seed(1, 1);
        seed.insert(seed.end(), packet.begin(), packet.end());
        save_seed(argv[1], n, seed);
        if (std::string(n) == "patch_a") {
            seed[0] = 0;
            save_seed(argv[1], "patch_a_as_is", seed);
        }
    }
    return 0;
}
