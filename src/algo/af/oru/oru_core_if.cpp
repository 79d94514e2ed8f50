// Small routines of the dual-camera variant beside its core table: the OTP
// check and print, and the focus-result flag of a flow.
#include "algo/af/oru/oru_core_if.h"

#include "algo/af/oru/oru_log.h"

namespace {
// Lens codes of the four calibration points used when the module's OTP is unusable.
const uint16_t kDefaultOtpCodes[4] = {354, 477, 552, 751};
}

void AFPrintOtpData(zel_afcore_t *core)
{
    // Without a core there is no OTP record to check.
    if (core == nullptr || core->handle == nullptr)
        return;
    oru_af_otp_t &otp = static_cast<ST_AF_DATA_HANDLE *>(core->handle)->afOtp;
    af_otp_entry_t *l = otp.cam[0], *r = otp.cam[1];
    if (l[0].code < 1 || l[0].code > 1023) {
        ORU_LOGE("[smartAf]AFPrintOtpData: Illegal OTP info!!!\n");
        ORU_LOGE("[smartAf]AFPrintOtpData: illegal otp:left/right:(%d,%d,%d,%d;%d,%d,%d,%d)\n", l[0].code, l[1].code,
                 l[2].code, l[3].code, r[0].code, r[1].code, r[2].code, r[3].code);
        for (int i = 0; i < 4; i++) {
            l[i].code = kDefaultOtpCodes[i];
            r[i].code = kDefaultOtpCodes[i];
        }
    }
    ORU_LOGD("start[%d=0x%x], end[%d=0x%x]\n", (int)otp.startCode, (unsigned)otp.startCode, (int)otp.endCode,
             (unsigned)otp.endCode);
    ORU_LOGD("left:otp/sensor/driverIC:(%d/%d/%d, %d/%d/%d, %d/%d/%d, %d/%d/%d)\n", l[0].code, l[0].sensorTemp,
             l[0].driverTemp, l[1].code, l[1].sensorTemp, l[1].driverTemp, l[2].code, l[2].sensorTemp,
             l[2].driverTemp, l[3].code, l[3].sensorTemp, l[3].driverTemp);
    ORU_LOGD("right:otp/sensor/driverIC:(%d/%d/%d, %d/%d/%d, %d/%d/%d, %d/%d/%d)\n", r[0].code, r[0].sensorTemp,
             r[0].driverTemp, r[1].code, r[1].sensorTemp, r[1].driverTemp, r[2].code, r[2].sensorTemp,
             r[2].driverTemp, r[3].code, r[3].sensorTemp, r[3].driverTemp);
}

void OruAFSetFocusResult(int32_t flow, int32_t status, zel_afcore_t *core)
{
    // No context, or a flow outside 0..1 (past the per-flow words).
    if (core == nullptr || core->handle == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return;
    auto *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    // The flow's focus-fail flag; the result word is the update stage's.
    switch (status) {
    case 0:
        break;
    case 1:
        h->run.iFocusFail[flow] = 0;
        break;
    case 2:
    case 3:
        h->run.iFocusFail[flow] = 1;
        break;
    default:
        ORU_LOGE("[smartAf]AFSetFocusResult: wrong focus status\n");
        break;
    }
    ORU_LOGD("[smartAf]AFSetFocusResult: mResult[%d] = %d\n", (int)flow, (int)h->mResult[flow]);
}
