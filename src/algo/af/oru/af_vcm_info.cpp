// The AF tuning record: the dual-camera core's fixed words and its check.
#include "algo/af/oru/af_vcm_info.h"

#include "algo/af/oru/oru_log.h"

void af_vcm_info_set_dual_fixed(vcm_info_t *v)
{
    v->normalStep = AF_DUAL_FIXED_STEP;
    v->normalStrideRatio = AF_DUAL_FIXED_STEP;
    v->videoStep = AF_DUAL_FIXED_STEP;
    v->videoStrideRatio = AF_DUAL_FIXED_STEP;
    v->coarseStep = AF_DUAL_FIXED_STEP;
    v->fineStep = AF_DUAL_FIXED_STEP;
    v->strideOffset = AF_DUAL_FIXED_STRIDE_OFFSET;
    v->iPosOffsetBase = AF_DUAL_FIXED_POS_OFFSET_BASE;
}

int af_vcm_info_check_dual(const vcm_info_t *v)
{
    if (v == nullptr)
        return -1;
    // The FV thresholds divide by a value between these two words.
    if (v->iThDivLow <= 0) {
        ORU_LOGE("[smartAf]%s: tuning word iThDivLow = %d refused\n", __func__, v->iThDivLow);
        return -1;
    }
    if (v->iThDivHigh <= 0) {
        ORU_LOGE("[smartAf]%s: tuning word iThDivHigh = %d refused\n", __func__, v->iThDivHigh);
        return -1;
    }
    return 0;
}
