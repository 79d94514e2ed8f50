// Stand-in for the manager's module lookups and instance-record helpers
// (declared in algo/algo_types.h) until the manager's own definitions land:
// no other module is found, no start-of-frame time is known. Delete this file
// when they do.
#include "algo/algo_types.h"

algo_handle_t *algo_get_module_by_id(algo_handle_t *p_self, uint32_t target_id)
{
    (void)p_self;
    (void)target_id;
    return nullptr;
}

uint32_t algo_get_fe_sof_time(algo_handle_t *p_self)
{
    (void)p_self;
    return 0;
}

int32_t GET_MAIN_ID(const algo_inst_ctx_t *inst)
{
    return (inst != nullptr && inst->sensor != nullptr && inst->active == 1) ? static_cast<int32_t>(inst->cam_id)
                                                                              : -1;
}

uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst)
{
    uint32_t n = 0;
    for (uint32_t i = 0; inst != nullptr && i < ALGO_INST_NUM; i++)
        if (inst[i].sensor != nullptr && inst[i].active == 1)
            n++;
    return n;
}
