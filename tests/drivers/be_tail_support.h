// What the tests of the back-end blocks after colour enhancement (green
// channel, YUV noise filter, sharpen, image effect, temporal noise) and of
// the compression blocks share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/isp_block.h"
#include "sim/isp/isp_regs.h"

namespace be_tail {

template <typename Ops>
const Ops *ops_of(const isp_block_dev &d)
{
    return static_cast<const Ops *>(d.ops);
}

inline uint32_t peek(uint32_t addr)
{
    return sim_isp_reg_peek(addr);
}

inline void poke(uint32_t addr, uint32_t v)
{
    sim_isp_reg_poke(addr, v);
}

// Trace lines as the register space prints them.
inline std::string w(const char *block, uint32_t off, uint32_t v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "W %s+0x%03x = 0x%08x", block, off, v);
    return buf;
}

inline std::string r(const char *block, uint32_t off, uint32_t v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "R %s+0x%03x -> 0x%08x", block, off, v);
    return buf;
}

// The messages of one tag and level in a log, in order.
inline std::vector<std::string> messages(const std::string &log, const std::string &level_tag)
{
    std::regex line("\\]\\[" + level_tag + "\\] <[^>]*> (.*)\\r\\n");
    std::vector<std::string> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// A device of the block's shape that was never registered: it has no lock,
// so every setter fails with the lock's error.
inline isp_block_dev stray_of(const isp_block_dev &d)
{
    return isp_block_dev{
        .dev = {.refcount = 0, .id = d.dev.id, .name = nullptr, .ops = nullptr, .node = {}, .mutex = nullptr},
        .ops = d.ops};
}

}  // namespace be_tail
