// MD5 over the mbed TLS module. Its header is not a firmware header (the ARM
// lane compiles firmware sources against src/ only), so the few functions
// used are declared here with the library's C names.
#include "devices/lc898123_md5.h"

extern "C" {
void mbedtls_md5_init(md5_context *ctx);
int mbedtls_md5_starts_ret(md5_context *ctx);
int mbedtls_md5_update_ret(md5_context *ctx, const unsigned char *input, size_t ilen);
int mbedtls_md5_finish_ret(md5_context *ctx, unsigned char output[16]);
void mbedtls_md5_free(md5_context *ctx);
}

// The library's MD5 cannot fail in these calls (no hardware back-end); their
// results are not passed on.
void md5_starts(md5_context *ctx)
{
    mbedtls_md5_init(ctx);
    (void)mbedtls_md5_starts_ret(ctx);
}

void md5_update(md5_context *ctx, const uint8_t *input, size_t ilen)
{
    (void)mbedtls_md5_update_ret(ctx, input, ilen);
}

void md5_finish(md5_context *ctx, uint8_t output[16])
{
    (void)mbedtls_md5_finish_ret(ctx, output);
    mbedtls_md5_free(ctx);
}
