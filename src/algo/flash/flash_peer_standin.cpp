// Stand-in for the lens-shading service the flash module calls, until the
// lens-shading module defines it: accepts and changes nothing.
#include "algo/algo_services.h"

int set_lsc_preflash_state(algo_handle_t *) { return 0; }
