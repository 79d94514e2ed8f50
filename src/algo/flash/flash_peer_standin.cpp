// Stand-ins for the AE and lens-shading services the flash module calls,
// until their modules define them: each accepts and changes nothing (delete
// a line when its module defines the service).
#include "algo/algo_services.h"

int ae_set_flash_cap_params(algo_handle_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int ae_set_step(algo_handle_t *, uint32_t) { return 0; }
int ae_resume_expo_gain(algo_handle_t *, uint32_t, uint32_t) { return 0; }
int ae_on_preflash_state(algo_handle_t *, uint32_t) { return 0; }
int ae_get_ae_params(algo_handle_t *, int *LV) { *LV = 0; return 0; }
int set_lsc_preflash_state(algo_handle_t *) { return 0; }
