// Stand-in for the AE service of af_peer_services.h until its adapter
// lands: exposure always taken effect.
#include "algo/af/af_peer_services.h"

int ae_get_expo_gain_state(algo_handle_t *ae, int32_t *effect)
{
    (void)ae;
    *effect = 0;
    return 0;
}

