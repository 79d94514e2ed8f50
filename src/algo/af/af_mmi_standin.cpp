// Stand-in for the factory-test controllers until they land: none can be created.
#include "algo/af/af_adapter.h"

int create_controller(mmi_controller_t **controller, af_adapter_context_t *context, int32_t type)
{
    (void)context;
    (void)type;
    *controller = nullptr;
    return -1;
}
