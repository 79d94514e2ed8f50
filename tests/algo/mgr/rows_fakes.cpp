// The operation records of the two modules whose adapters live outside the
// manager's module (statistics, face detection): create and release only,
// the tests give the rows their own operations where they watch them.
#include "algo/algo_types.h"

namespace {
int row_init(algo_handle_t **, uint32_t, algo_inst_ctx_t *)
{
    return 0;
}
int row_deinit(algo_handle_t **)
{
    return 0;
}
}  // namespace

const algo_ops_t algo_ops_fd = {row_init, row_deinit, nullptr, nullptr, nullptr,
                                nullptr,  nullptr,    nullptr, nullptr, nullptr};
const algo_ops_t algo_ops_stat3a = {row_init, row_deinit, nullptr, nullptr, nullptr,
                                    nullptr,  nullptr,    nullptr, nullptr, nullptr};
