// A dual-camera core block for the trigger tests: the operation table with
// the data handle right behind it (as the core allocates them), the bench's
// device table and af_ctrl records, and helpers to read the device trace.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "af_bench.h"
#include "algo/af/oru/oru_handle.h"

namespace trig {

struct Block {
    zel_afcore_t core;
    ST_AF_DATA_HANDLE h;
};
static_assert(offsetof(Block, h) == 56, "handle right behind the table");

struct Core {
    bench::Core bc;
    std::unique_ptr<Block> blk{new Block};
    Core()
    {
        std::memset(blk.get(), 0, sizeof *blk);
        blk->core.handle = &blk->h;
        blk->h.afdevice = bc.h->afdevice;
        for (int f = 0; f < ORU_FLOWS; f++)
            blk->h.af_ctrl[f] = &bc.ctrl[f];
    }
    ST_AF_DATA_HANDLE *h() { return &blk->h; }
};

// Trace lines that begin with `prefix`.
inline int calls(const std::string &prefix)
{
    int n = 0;
    for (const std::string &l : bench::dev().trace)
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}
inline std::string last_call(const std::string &prefix)
{
    std::string r;
    for (const std::string &l : bench::dev().trace)
        if (l.rfind(prefix, 0) == 0)
            r = l;
    return r;
}

}  // namespace trig
