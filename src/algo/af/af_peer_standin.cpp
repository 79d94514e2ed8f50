// Stand-in for the flash service of af_peer_services.h until its adapter
// lands: no assist light.
#include "algo/af/af_peer_services.h"

int flash_on_assistant_af(algo_handle_t *flash, int32_t on, int32_t code)
{
    (void)flash;
    (void)on;
    (void)code;
    return 0;
}
