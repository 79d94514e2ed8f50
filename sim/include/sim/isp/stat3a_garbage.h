// Bad statistics from the 3A engine on demand, for the firmware's handling of
// them: the next buffers sim_stat3a_fill writes carry garbage instead of the
// scene's statistics (same size as a sound buffer of the programmed grid).
#pragma once
#include <cstdint>

enum class sim_stat3a_garbage {
    none,
    random,           // bytes from a fixed-seed generator
    all_ff,           // every byte 0xFF
    zero_block_size,  // filled as if the block width and height were 0
};

// The following `buffers` fills (either pipe) carry `kind`; none clears it.
void sim_stat3a_inject_garbage(sim_stat3a_garbage kind, uint32_t buffers = 1, uint32_t seed = 1);
