// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"
