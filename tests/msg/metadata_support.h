// Test support for the metadata container: the heap of the OS layer (with
// failure injection), a capture of the module's log lines, exactly-sized
// buffers and the expected slot list.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msg/metadata.h"
#include "msg/metadata_log.h"

// os_malloc fails for the next `n` calls (0: never).
void test_os_malloc_fail_next(int n);
// Blocks handed out by os_malloc and not yet given back.
int test_os_blocks_in_use();

struct LogLine {
    uint32_t level;
    std::string func;
    std::string message;   // the formatted message after the line head
    std::string full;      // the whole line as the firmware prints it (time stamp 0)
};

// Captures the module's log lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<LogLine> &lines() const;
    void clear();
    bool contains(const std::string &fragment) const;
};

// A 32-bit word of a buffer at byte offset `off`, in the host's order.
inline uint32_t rd32(const uint8_t *p, uint32_t off)
{
    uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
}

inline void wr32(uint8_t *p, uint32_t off, uint32_t v)
{
    std::memcpy(p + off, &v, 4);
}

// Heap buffer of exactly `size` bytes (no slack, so that AddressSanitizer
// sees every access past its end).
struct TestBuffer {
    explicit TestBuffer(uint32_t size, uint8_t fill = 0);
    uint8_t *data() { return mem.get(); }
    const uint8_t *data() const { return mem.get(); }
    uint32_t size;
    std::unique_ptr<uint8_t[]> mem;
};

// Every slot with tag information (tag, name, type, max count) taken from the
// firmware tables: 219 standard, 178 + 413 vendor.
std::vector<uint32_t> all_tags_with_info();
// Deterministic value bytes for `count` values of a tag.
std::vector<uint8_t> pattern_bytes(uint32_t tag, uint32_t count, uint32_t seed = 0);
// The values pointer for set: never NULL, also for no values.
inline const void *vals(const std::vector<uint8_t> &v)
{
    static const uint8_t none = 0;
    return v.empty() ? &none : v.data();
}
// Total record bytes needed to hold every tag in `tags`.
uint32_t records_size(const std::vector<uint32_t> &tags);
