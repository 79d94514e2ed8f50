// Stand-ins of the modules not built yet: one operation record per line
// (a module's adapter defines its own record and deletes its line here),
// then the direct services of those modules with their neutral answers
// (deleted together with the module's line).
#include <cstring>

#include "algo/algo_services.h"
#include "platform/mem_manager.h"

// A stand-in takes part in init and deinit only: its handle exists, so the
// manager's lookups find it, and every other fan-out passes it by.
static int standin_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    if (*handle == nullptr) {
        algo_handle_t *h = (algo_handle_t *)memory_alloc(sizeof(algo_handle_t));
        if (h == nullptr) {
            return -1;
        }
        memset(h, 0, sizeof(*h));
        *handle = h;
    }
    (*handle)->inst_map[instance] = inst;
    return 0;
}

static int standin_deinit(algo_handle_t **handle)
{
    if (handle != nullptr && *handle != nullptr) {
        memory_free(*handle);
        *handle = nullptr;
    }
    return 0;
}

#define STANDIN_OPS {standin_init, standin_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

const algo_ops_t algo_ops_ae = STANDIN_OPS;
const algo_ops_t algo_ops_flash = STANDIN_OPS;
const algo_ops_t algo_ops_awb = STANDIN_OPS;
const algo_ops_t algo_ops_awb_gain = STANDIN_OPS;
const algo_ops_t algo_ops_monitor = STANDIN_OPS;

// ---- direct services, neutral answers ----------------------------------------------------------
int ae_exec_on_frame(algo_handle_t *, uint32_t) { return 0; }
int ae_on_fe_eof_msg(algo_handle_t *, uint32_t) { return 0; }
int ae_stream_on_prepare(algo_handle_t *, uint32_t) { return 0; }
int ae_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int ae_set_lock(algo_handle_t *, uint8_t) { return 0; }
int ae_on_stop_stream(algo_handle_t *) { return 0; }
int awb_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int awb_set_lock(algo_handle_t *, uint32_t) { return 0; }
