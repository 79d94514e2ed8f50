// libFuzzer target: arbitrary bytes as a metadata buffer from the application
// processor, handed to the container twice:
//  1. as the buffer at attach time (adopted, formatted or refused);
//  2. written over a buffer the firmware already holds, as if the other side
//     rewrote it later.
// On each handle it runs the queries, get of every tag, set, update and dump.
// Buffers are exactly sized heap blocks, so AddressSanitizer stops the run at
// the first access outside one.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "msg/metadata.h"
#include "msg/metadata_log.h"
#include "input_clock.h"

void *os_malloc(uint32_t size)
{
    return std::malloc(size);
}

uint32_t os_free(void *p)
{
    std::free(p);
    return 0;
}

// Formats every line, so that each argument is really read.
static void sink(uint32_t, const char *, int, const char *fmt, va_list ap)
{
    char line[512];
    std::vsnprintf(line, sizeof(line), fmt, ap);
}

static std::vector<uint32_t> all_tags()
{
    std::vector<uint32_t> tags;
    for (uint32_t s = 0; s < ANDROID_SECTION_COUNT; s++) {
        for (uint32_t t = camera_metadata_section_bounds[s][0]; t < camera_metadata_section_bounds[s][1]; t++) {
            tags.push_back(t);
        }
    }
    for (uint32_t s = 0; s < VENDOR_SECTION_COUNT; s++) {
        for (uint32_t t = vendor_section_bounds[s][0]; t < vendor_section_bounds[s][1]; t++) {
            tags.push_back(t);
        }
    }
    return tags;
}

static void exercise(isp_metadata_t *meta, const uint8_t *data, size_t size)
{
    static const std::vector<uint32_t> tags = all_tags();
    static std::vector<uint8_t> out(8 * 38150 + 8);

    uint32_t n = isp_metadata_get_tags_count(meta);
    uint32_t listed[64];
    isp_metadata_get_tags(meta, listed, n < 64 ? n : 64);

    for (uint32_t tag : tags) {
        isp_metadata_tag_entry_t e;
        if (isp_metadata_get_tag_entry(meta, tag, &e) != 0) {
            continue;
        }
        uint32_t tsize = isp_metadata_get_type_size(tag);
        // The entry's own count (possibly corrupt) and the maximum.
        isp_metadata_get(meta, tag, out.data(), tsize, e.count);
        isp_metadata_get(meta, tag, out.data(), tsize, isp_metadata_get_data_count(tag));
        isp_metadata_get_data_addr(meta, tag);
    }

    // Update into a fresh buffer and into itself.
    std::vector<uint8_t> dst_mem(0x2010 + 0x8000);
    isp_metadata_t *dst = isp_metadata_create(dst_mem.data(), uint32_t(dst_mem.size()));
    isp_metadata_update(meta, dst);
    isp_metadata_destroy(&dst);
    isp_metadata_update(meta, meta);

    // Set a few tags chosen by the input: in place or appended.
    for (size_t i = 0; i + 3 <= size && i < 24; i += 3) {
        uint32_t tag = tags[(data[i] | data[i + 1] << 8) % tags.size()];
        uint32_t max = isp_metadata_get_data_count(tag);
        uint32_t count = max ? data[i + 2] % (max + 1) : 0;
        isp_metadata_set(meta, tag, out.data(), isp_metadata_get_type_size(tag), count);
    }
    isp_metadata_dump(meta);
}

// The engine's -timeout is kept by the target (input_clock.h).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_clock::take_over(argc, argv, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clock::InputScope timed(data, size);
    static bool init = [] {
        isp_metadata_set_log_hook(sink);
        return true;
    }();
    (void)init;
    if (size > (1u << 20)) {
        return 0;
    }

    uint8_t *buf = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    std::memcpy(buf, data, size);
    isp_metadata_t *meta = isp_metadata_create(buf, uint32_t(size));
    if (meta) {
        exercise(meta, data, size);
        isp_metadata_destroy(&meta);
    }
    std::free(buf);

    if (size > METADATA_DATA_START) {
        buf = static_cast<uint8_t *>(std::calloc(size, 1));
        meta = isp_metadata_create(buf, uint32_t(size));
        if (meta) {
            std::memcpy(buf, data, size);
            exercise(meta, data, size);
            isp_metadata_destroy(&meta);
        }
        std::free(buf);
    }
    return 0;
}
