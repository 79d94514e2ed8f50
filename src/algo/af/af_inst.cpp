// What the AF adapter reads of the algorithm manager's instance records.
#include "algo/af/af_adapter.h"

#include "algo/algo_types.h"

// Gives the adapter checked access to the manager's instance records, so callers get null, -1 or 0
// instead of following a missing record.
cis_dev_t *af_adapter_sensor(const af_adapter_context_t *context, uint32_t instance)
{
    if (context == nullptr || instance >= ALGO_INST_NUM || context->inst_ctx[instance] == nullptr)
        return nullptr;
    return context->inst_ctx[instance]->sensor;
}

// -1 marks a missing record, so a valid camera id must not be negative.
int32_t af_adapter_cam_id(const af_adapter_context_t *context, uint32_t instance)
{
    if (context == nullptr || instance >= ALGO_INST_NUM || context->inst_ctx[instance] == nullptr)
        return -1;
    return static_cast<int32_t>(context->inst_ctx[instance]->cam_id);
}

// Reads the preview state's working size. On -1 the outputs are left untouched, so callers must
// test the result.
int af_adapter_main_raw_size(const af_adapter_context_t *context, int32_t *width, int32_t *height)
{
    if (context == nullptr || context->inst_ctx[0] == nullptr)
        return -1;
    const algo_env_t &env = context->inst_ctx[0]->env[CAMERA_STATE_PREVIEW];
    *width = static_cast<int32_t>(env.work_width);
    *height = static_cast<int32_t>(env.work_height);
    return 0;
}

int af_adapter_main_fe_input_size(const af_adapter_context_t *context, int32_t *width, int32_t *height)
{
    if (context == nullptr || context->inst_ctx[0] == nullptr)
        return -1;
    const algo_stripe_t &fe = context->inst_ctx[0]->env[CAMERA_STATE_PREVIEW].fe_stripe;
    *width = static_cast<int32_t>(fe.full_width);
    *height = static_cast<int32_t>(fe.full_height);
    return 0;
}

// Goes through the handle's own instance map, not inst_ctx. The lookup also gives -1 for a record
// without a sensor or not active.
int32_t af_adapter_main_id(const af_adapter_context_t *context)
{
    if (context == nullptr || context->af_handle == nullptr)
        return -1;
    const algo_inst_ctx_t *inst = context->af_handle->inst_map[0];
    return inst == nullptr ? -1 : GET_MAIN_ID(inst);
}

int32_t af_adapter_inst_count(const af_adapter_context_t *context)
{
    if (context == nullptr || context->inst_ctx[0] == nullptr)
        return 0;
    // The count walks ALGO_INST_NUM records from this pointer, so inst_ctx[0] must be the first
    // element of the record array.
    return static_cast<int32_t>(GET_INST_COUNT(context->inst_ctx[0]));
}
