// The library under test: the 64-bit shared library, loaded with dlopen the
// way the keymaster module's loader finds it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "bnd_api.h"

static BndApi load()
{
    void *h = dlopen(BND_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        fprintf(stderr, "dlopen %s: %s\n", BND_LIB_PATH, dlerror());
        abort();
    }
    BndApi api{};
#define BND_API_SYM(name)                                                     \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name));          \
    if (api.name == nullptr) {                                                \
        fprintf(stderr, "missing export %s\n", #name);                        \
        abort();                                                              \
    }
    BND_PUBLIC_FUNCTIONS(BND_API_SYM)
#undef BND_API_SYM
    return api;
}

const BndApi &bnd_api()
{
    static const BndApi api = load();
    return api;
}
