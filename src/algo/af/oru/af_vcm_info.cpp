// The AF tuning record: the dual-camera core's fixed words.
#include "algo/af/oru/af_vcm_info.h"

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
