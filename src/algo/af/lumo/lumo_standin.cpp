// Stand-ins of the single-camera core for routines built elsewhere; each
// block is deleted when its real routine lands.
#include "algo/af/lumo/lumo_ext.h"
