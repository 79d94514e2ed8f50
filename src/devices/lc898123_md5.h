// MD5 (RFC 1321) for the LC898123 flash digests, computed by the mbed TLS
// MD5 module the firmware image links.
#pragma once
#include <cstddef>
#include <cstdint>

// The library's context record, laid out as the library has it (the test
// that checks the digests also checks the size against the library's header).
struct md5_context {
    uint32_t total[2];
    uint32_t state[4];
    uint8_t buffer[64];
};
static_assert(sizeof(md5_context) == 88, "MD5 context size");

void md5_starts(md5_context *ctx);
void md5_update(md5_context *ctx, const uint8_t *input, size_t ilen);
void md5_finish(md5_context *ctx, uint8_t output[16]);
