// The AE module's row and direct services for the manager's own tests: the
// module lives in its own library (fw_algo_ae), so here its handle is created
// and released only, and the services answer with their neutral values.
#include <cstring>

#include "algo/algo_services.h"
#include "platform/mem_manager.h"

namespace {
int ae_row_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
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

int ae_row_deinit(algo_handle_t **handle)
{
    if (handle != nullptr && *handle != nullptr) {
        memory_free(*handle);
        *handle = nullptr;
    }
    return 0;
}
}  // namespace

const algo_ops_t algo_ops_ae = {ae_row_init, ae_row_deinit, nullptr, nullptr, nullptr,
                                nullptr,     nullptr,       nullptr, nullptr, nullptr};

int ae_exec_on_frame(algo_handle_t *, uint32_t) { return 0; }
int ae_on_fe_eof_msg(algo_handle_t *, uint32_t) { return 0; }
int ae_stream_on_prepare(algo_handle_t *, uint32_t) { return 0; }
int ae_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int ae_set_lock(algo_handle_t *, uint8_t) { return 0; }
int ae_on_stop_stream(algo_handle_t *) { return 0; }
