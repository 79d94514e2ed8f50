// Stand-in for the algorithm manager until it lands: per-camera managers on
// one looper, the second camera bound to the first's manager, a copy of
// every message handled on that looper (the statistics, PDAF and
// depth-metadata blocks a message hands over go back to their pools there),
// the raw algorithm block written into a request's metadata, and every call
// recorded.
#pragma once
#include <cstdint>

#include "dataflow/algo_mgr_if.h"

#define ALGO_MGR_LOOPER_NAME "alg_mgr_looper"
#define ALGO_MGR_LOOPER_PRIO 4u
#define ALGO_STANDIN_MGRS 3u
#define ALGO_STANDIN_MSG_COPIES 64u

// ---- test hooks ------------------------------------------------------------------------
struct algo_standin_call {
    const char *op;       // the operation's name without "algo_mgr_"
    int mgr;              // manager index, -1 for a null handle
    uint32_t args[4];
    algo_env_t env;       // prepare: the environment given
    algo_msg_t msg;       // process_msg: the message given
};
#define ALGO_STANDIN_CALLS 256u
uint32_t algo_standin_call_count(void);
const algo_standin_call *algo_standin_call_get(uint32_t i);
void algo_standin_clear(void);
// Messages the managers' loopers have handled so far.
uint32_t algo_standin_handled(void);
// The manager index of a handle (-1 for none) and the cameras bound to it
// (3 where none).
int algo_standin_mgr_index(algo_mgr_hd_t hd);
uint32_t algo_standin_mgr_cam(int mgr, uint32_t which);
// Makes the next call of `op` fail with `result`.
void algo_standin_fail(const char *op, int result);
