// Stand-ins for the AE and flash services of af_peer_services.h until their
// adapters land: exposure always taken effect, no assist light.
#include "algo/af/af_peer_services.h"

int ae_get_expo_gain_state(algo_handle_t *ae, int32_t *effect)
{
    (void)ae;
    *effect = 0;
    return 0;
}

int flash_on_assistant_af(algo_handle_t *flash, int32_t on, int32_t code)
{
    (void)flash;
    (void)on;
    (void)code;
    return 0;
}
