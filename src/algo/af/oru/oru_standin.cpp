// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

namespace {
constexpr int32_t kFineZone = 24;  // codes above the OTP infinity code stepped finely
}

void AFUpdateTripStride(int flow, ST_AF_DATA_HANDLE *h, int32_t code)
{
    af_trip_t &trip = h->trip[flow];
    trip.step = h->iVCMStep[flow];
    const af_ctrl *c = h->af_ctrl[flow];
    if (flow != 1 || h->videoMode == 4 || c == nullptr || c->vcm_info == nullptr)
        return;
    const int64_t edge = static_cast<int64_t>(c->otp.start) + kFineZone;
    if ((trip.dir == 1 && code < edge) || (trip.dir == -1 && code <= edge))
        trip.step = c->vcm_info->fineStep;
}
