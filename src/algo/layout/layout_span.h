// Byte spans of a fixed external layout (metadata block, tuning data block),
// checked at compile time: ascending, inside the block, and overlapping the
// following span only by the amount an entry declares.
#pragma once
#include <cstddef>
#include <cstdint>

struct layout_span_t {
    uint32_t off;
    uint32_t size;
    uint32_t into_next;  // bytes this span may reach into the following one
};

constexpr bool layout_spans_ok(const layout_span_t *s, size_t n, uint32_t total)
{
    for (size_t i = 0; i < n; i++) {
        if (s[i].size == 0 || s[i].off + s[i].size > total) {
            return false;
        }
        if (i + 1 < n) {
            if (s[i + 1].off < s[i].off) {
                return false;
            }
            uint32_t end = s[i].off + s[i].size;
            uint32_t limit = s[i + 1].off + s[i].into_next;
            if (end > limit || (s[i].into_next != 0 && end != limit)) {
                return false;
            }
        }
    }
    return true;
}
