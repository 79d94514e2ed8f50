// Writes the metadata fuzzer's seed corpus into a directory: well-formed
// buffers written by the application-processor model (empty, a capability
// list, request settings, every type, a full buffer) and a few near misses.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ap/metadata/ap_metadata.h"
#include "seed_file.h"

namespace {

// The vector starts zeroed and b works on its storage, so bytes that neither format() nor fill()
// writes stay 0 in the seed.
std::vector<uint8_t> buffer(size_t size, const std::function<void(ap_meta::Buffer &)> &fill)
{
    std::vector<uint8_t> bytes(size);
    ap_meta::Buffer b(bytes.data(), bytes.size());
    b.format();
    fill(b);
    return bytes;
}

}  // namespace

// The directory must exist already: save_seed() only opens files under it, and ends the program
// with status 1 when one can't be opened.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    save_seed(dir, "empty", buffer(0x2011, [](ap_meta::Buffer &) {}));

    save_seed(dir, "capabilities", buffer(0x2400, [](ap_meta::Buffer &b) {
             ap_meta::set_values(b, 0xd0004, std::vector<float>{4.0f});
             ap_meta::set_values(b, 0x120000, std::vector<uint8_t>{0, 1, 2});
             ap_meta::set_values(b, 0x1001c, std::vector<int32_t>{1, 1, 1});
             ap_meta::set_values(b, 0x10016, std::vector<int32_t>{1, 1});
             ap_meta::set_values(b, 0x80000016, std::vector<int32_t>{0});
             ap_meta::set_values(b, 0x80000009, std::vector<uint8_t>{1, 2, 3, 0});
             ap_meta::set_values(b, 0x80000043, std::vector<float>{0.1f});
         }));

    save_seed(dir, "settings", buffer(0x2800, [](ap_meta::Buffer &b) {
             ap_meta::set_values(b, 0x10004, std::vector<int32_t>{0, 0, 100, 100, 1});
             ap_meta::set_values(b, 0x80020006, std::vector<int32_t>{400});
             ap_meta::set_values(b, 0x80020088, std::vector<int32_t>{10, 10, 50, 50, 1});
             ap_meta::set_values(b, 0x8002004b, std::vector<float>{1.5f});
             ap_meta::set_values(b, 0xe0000, std::vector<int64_t>{33000000});
             ap_meta::set_values(b, 0x70000, std::vector<double>{48.1, 11.5, 520.0});
             // Parentheses give 18 elements of value 1; braces would give the two elements 18 and
             // 1.
             ap_meta::set_values(b, 0xe0005, std::vector<int32_t>(18, 1));
             ap_meta::set_values(b, 0x80000000, std::vector<uint8_t>{});
         }));

    // Every tag with a small record, with its maximum count, filling the buffer.
    size_t total = 0x2010;
    // Sums the records before the buffer is made, since its size is fixed from then on. Two
    // records of 24 and 32 bytes would give 0x2010 + 56 = 0x2048. The filter has to stay the same
    // as in the fill below, or the records and the size no longer match.
    for (const ap_meta::Slot &s : ap_meta::slots()) {
        if (s.has_info && s.record_size() < 2048) {
            total += s.record_size();
        }
    }
    save_seed(dir, "every_tag", buffer(total, [](ap_meta::Buffer &b) {
             for (const ap_meta::Slot &s : ap_meta::slots()) {
                 if (s.has_info && s.record_size() < 2048) {
                     // The payload repeats the low byte of the tag, so tag 0x1001c is filled with
                     // 0x1c.
                     std::vector<uint8_t> v(s.max_count * ap_meta::type_size(s.type), uint8_t(s.tag));
                     b.set(s.tag, v.data(), s.max_count);
                 }
             }
         }));

    // Near misses: a broken check word, a tail past the end.
    std::vector<uint8_t> bad = buffer(0x2100, [](ap_meta::Buffer &b) {
        ap_meta::set_values(b, 0x70009, std::vector<int32_t>{1});
    });
    bad[0] ^= 1;
    save_seed(dir, "bad_check", bad);
    // Flipping the same bit again restores the check word, so the next seed doesn't inherit this
    // damage.
    bad[0] ^= 1;
    // The tail of 0x3000 lies beyond the 0x2100 bytes of the buffer. The check word is derived
    // from it, 0x3000 + 0x3efefe = 0x3f2efe, so that the seed differs from bad_check in what is
    // wrong with it.
    uint32_t tail = 0x3000, check = tail + 0x3efefe;
    std::memcpy(&bad[8], &tail, 4);
    std::memcpy(&bad[0], &check, 4);
    save_seed(dir, "tail_past_end", bad);
    return 0;
}
