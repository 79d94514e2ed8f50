// The bounded library's public functions as a table, so the same cases run
// against the 32-bit static library and the 64-bit shared library (dlopen).
#pragma once

#include "rtos/bounded/bounded.h"
#include "rtos/bounded/bounded_file.h"

#define BND_PUBLIC_FUNCTIONS(X) \
    X(memcpy_s) X(memmove_s) X(memset_s) X(wmemcpy_s) X(wmemmove_s) \
    X(strcpy_s) X(strncpy_s) X(strcat_s) X(strncat_s) X(strtok_s) X(gets_s) \
    X(wcscpy_s) X(wcsncpy_s) X(wcscat_s) X(wcsncat_s) X(wcstok_s) \
    X(getVxBndChkVersion) \
    X(vsnprintf_s) X(snprintf_s) X(vsprintf_s) X(sprintf_s) X(vswprintf_s) X(swprintf_s) \
    X(vsscanf_s) X(sscanf_s) X(vscanf_s) X(scanf_s) X(vfscanf_s) X(fscanf_s) \
    X(vswscanf_s) X(swscanf_s) X(vwscanf_s) X(wscanf_s) X(vfwscanf_s) X(fwscanf_s)

struct BndApi {
#define BND_API_MEMBER(name) decltype(&::name) name;
    BND_PUBLIC_FUNCTIONS(BND_API_MEMBER)
#undef BND_API_MEMBER
};

// The first size above the narrow functions' limit.
const size_t kBig = 0x80000000u;

// Defined by each test executable: the library under test.
const BndApi &bnd_api();
