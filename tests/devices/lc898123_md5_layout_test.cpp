// The firmware declares the few mbed TLS MD5 functions itself (firmware code
// sees no system header); its context record must be the library's.
#include <cstddef>

#include <gtest/gtest.h>
#include <mbedtls/md5.h>

#include "devices/lc898123_md5.h"

TEST(Lc898123Md5, ContextRecordIsTheLibrarys)
{
    EXPECT_EQ(sizeof(mbedtls_md5_context), sizeof(md5_context));
    EXPECT_EQ(alignof(mbedtls_md5_context), alignof(md5_context));
}
