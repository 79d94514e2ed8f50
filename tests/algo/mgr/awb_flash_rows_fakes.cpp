// The rows of the AWB, white-balance gain and flash modules, whose adapters
// live outside the manager's module, and the two AWB services the manager
// calls: a handle that the lookups find, nothing else (as the stand-in rows).
#include <cstring>

#include "algo/algo_services.h"
#include "platform/mem_manager.h"

namespace {
int row_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    if (*handle == nullptr) {
        algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        if (h == nullptr) {
            return -1;
        }
        memset(h, 0, sizeof(*h));
        *handle = h;
    }
    (*handle)->inst_map[instance] = inst;
    return 0;
}
int row_deinit(algo_handle_t **handle)
{
    if (handle != nullptr && *handle != nullptr) {
        memory_free(*handle);
        *handle = nullptr;
    }
    return 0;
}
}  // namespace

#define ROW_OPS {row_init, row_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
const algo_ops_t algo_ops_awb = ROW_OPS;
const algo_ops_t algo_ops_awb_gain = ROW_OPS;
const algo_ops_t algo_ops_flash = ROW_OPS;

int awb_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int awb_set_lock(algo_handle_t *, uint32_t) { return 0; }
