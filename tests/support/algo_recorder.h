// Records every call the dataflow makes into the algorithm manager, seen at
// link time: a test linked with the recorder (test_algo_recorder) has each
// algo_mgr_* call pass through here before the manager in the image runs.
// One call can be made to fail instead of reaching the manager.
#pragma once
#include <cstdint>

#include "dataflow/algo_mgr_if.h"

struct algo_rec_call {
    const char *op;       // the operation's name without "algo_mgr_"
    int mgr;              // manager index (order of creation), -1 for a handle never made
    uint32_t args[4];
    algo_env_t env;       // prepare, update_cfg_tab: the environment given
    algo_msg_t msg;       // process_msg: the message given
};
#define ALGO_REC_CALLS 256u
#define ALGO_REC_MGRS 3u
#define ALGO_REC_NO_CAM 3u

uint32_t algo_rec_call_count(void);
const algo_rec_call *algo_rec_call_get(uint32_t i);
void algo_rec_clear(void);
// The index of a live manager handle (-1 for none) and the cameras bound to
// it (ALGO_REC_NO_CAM where none).
int algo_rec_mgr_index(algo_mgr_hd_t hd);
uint32_t algo_rec_mgr_cam(int mgr, uint32_t which);
// The next call of `op` returns `result` without reaching the manager.
void algo_rec_fail(const char *op, int result);
