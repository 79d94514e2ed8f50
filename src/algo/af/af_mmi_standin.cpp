// Stand-in for the PDAF factory-test controller until it lands: it cannot be
// created, so a PDAF test enable leaves the focus state machine in charge.
#include "algo/af/af_mmi.h"

int create_pdaf_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    (void)out;
    (void)af_context;
    return -1;
}
