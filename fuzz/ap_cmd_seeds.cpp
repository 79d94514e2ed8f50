// Writes the command fuzzer's seed corpus into a directory: the commands a
// session sends on the fuzzer's layout (fuzz/ap_layout.h), each as the full
// 448-byte message the application-processor model sends, then every other
// command of the protocol with its builder's defaults.
#include <cstdio>
#include <string>
#include <vector>

#include "ap_layout.h"
#include "seed_file.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::vector<ap::IspMsg> list = fuzz_ap::session_commands();
    for (size_t i = 0; i < list.size(); i++) {
        char name[32];
        std::snprintf(name, sizeof name, "cmd%02zu", i);
        save_seed(argv[1], name, std::vector<uint8_t>(list[i].b, list[i].b + ap::MSG_SIZE));
    }
    return 0;
}
