// The library under test: the 32-bit static build, linked in.
#include "bnd_api.h"

const BndApi &bnd_api()
{
    static const BndApi api = {
#define BND_API_ADDR(name) &::name,
        BND_PUBLIC_FUNCTIONS(BND_API_ADDR)
#undef BND_API_ADDR
    };
    return api;
}
