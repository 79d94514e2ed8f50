// Writes the OTP fuzzer's seed corpus into a directory: for every module
// (fuzz/module_images.h) its index, then its OTP and EEPROM images as the
// board models burn them.
#include <cstdio>
#include <string>
#include <vector>

#include "module_images.h"
#include "seed_file.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    sim_board_reset(sim_board_default_config());
    const std::vector<fuzz_ap::ModuleKit> &kits = fuzz_ap::module_kits();
    for (size_t k = 0; k < kits.size(); k++) {
        if (!sim_sensor_profile_fit(kits[k].profile)) {
            std::fprintf(stderr, "no board profile %s\n", kits[k].profile);
            return 1;
        }
        std::vector<uint8_t> seed(1, uint8_t(k));
        for (const fuzz_ap::Span &img : fuzz_ap::module_images())
            seed.insert(seed.end(), img.data, img.data + img.size);
        save_seed(argv[1], kits[k].profile, seed);
    }
    return 0;
}
