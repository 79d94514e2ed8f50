// Stand-in for the lens model's distance-to-code conversion until it lands:
// the code is linear in 1/distance between the module's first-set OTP points
// (7, 15, 35 and 500 cm) of the range that holds the distance.
#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"

namespace {

struct otp_point {
    int32_t distance_cm;
    uint32_t index;
};

// Macro (7 cm), 15 cm, 35 cm, infinity (500 cm), nearest first.
const otp_point kPoints[] = {{7, AF_OTP_MACRO0}, {15, AF_OTP_15CM0}, {35, AF_OTP_35CM0}, {500, AF_OTP_INFINITE0}};

}  // namespace

int zel_dual_camera_get_vcm_code(int flow, const char *sensor_name, const af_otp_record_t *otp, int distance_cm,
                                 int sensor_temp, int driver_temp, int32_t *code)
{
    (void)sensor_name;
    AF_LOGD(AF_ADAPTER_TAG, "sensorTemp %d, driverTemp %d\n", sensor_temp, driver_temp);
    if (otp == nullptr || code == nullptr || (flow != 0 && flow != 1))
        return -1;
    if (distance_cm < kPoints[0].distance_cm || distance_cm > kPoints[3].distance_cm) {
        AF_LOGE(AF_ADAPTER_TAG, "invalide distance\n");
        return -1;
    }
    const af_otp_point_t *points = flow == 0 ? otp->left : otp->right;
    uint32_t seg = 0;
    while (seg < 2 && distance_cm >= kPoints[seg + 1].distance_cm)
        seg++;
    const int32_t d1 = kPoints[seg].distance_cm, d2 = kPoints[seg + 1].distance_cm;
    const float c1 = points[kPoints[seg].index].code, c2 = points[kPoints[seg + 1].index].code;
    const float t = (1.0f / static_cast<float>(distance_cm) - 1.0f / static_cast<float>(d1)) /
                    (1.0f / static_cast<float>(d2) - 1.0f / static_cast<float>(d1));
    *code = static_cast<int32_t>(c1 + (c2 - c1) * t);
    return 0;
}
