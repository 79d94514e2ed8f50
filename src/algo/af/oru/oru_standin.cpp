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

// mmi: the normal core's current lens code of a flow, for the factory-test run's start.
int OruGetCurrCodeFromNormalAF(zel_afcore_t *afcore, af_ctrl *dst, int32_t flow)
{
    if (dst == nullptr)
        return -1;
    if (afcore != nullptr && afcore->handle != nullptr && flow >= 0 && flow < ORU_FLOWS) {
        const af_ctrl *src = static_cast<ST_AF_DATA_HANDLE *>(afcore->handle)->af_ctrl[flow];
        if (src != nullptr)
            dst->curr.code = src->curr.code;
    }
    return 0;
}
