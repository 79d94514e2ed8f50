// Stand-ins for the three factory-test controllers until they land: none can
// be created, so a test enable leaves the focus state machine in charge.
#include "algo/af/af_mmi.h"

int create_pdaf_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    (void)out;
    (void)af_context;
    return -1;
}

int create_dcc_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    (void)out;
    (void)af_context;
    return -1;
}

int create_afc_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    (void)out;
    (void)af_context;
    return -1;
}
