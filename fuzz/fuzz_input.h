// The fuzzers' reader of their input: records are taken in order, and a
// record the input runs out in is zero-filled past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct fuzz_input {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    void take(void *dst, size_t n)
    {
        size_t have = pos < size ? size - pos : 0;
        size_t k = have < n ? have : n;
        memset(dst, 0, n);
        if (k != 0) {
            memcpy(dst, data + pos, k);
        }
        pos += n;
    }
};
