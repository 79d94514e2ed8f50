// Test doubles of what the manager's entry points, messages and worker reach
// outside the algorithm layer: the looper (queued until drained), the
// worker thread (run one turn at a time), semaphores, pool blocks, metadata,
// the application processor's buffers and the dataflow's common information.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct msg_looper_node;

namespace mm_fakes {
void reset();
// Runs the handlers of every queued message, in order; returns how many ran.
size_t drain();
size_t queued();
// One turn of every live worker thread's loop; false when no worker lives.
bool run_worker();
// Worker threads created and not yet waited for.
size_t live_workers();
// Names of the loopers and threads created so far.
std::vector<std::string> &created();
// Pool blocks given back so far.
std::vector<void *> &blocks_put();
// What the last isp_metadata_set wrote.
struct MetaWrite {
    uint32_t tag = 0;
    uint32_t type_size = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};
MetaWrite &last_set();
// The application processor's mapped region for msg_ap_buffer.
void map_ap(uint32_t addr, void *host, uint32_t len);
// What update_invalid_cache answers (0 until set).
void set_invalidate_result(int ret);
// Calls of the statistics service (parse / merge).
std::vector<std::string> &services();
}  // namespace mm_fakes
