// Stand-in for the special focus sequences (fast shot, all focus, sequence
// manual focus, the 7 cm contrast check) until they land: their states hold
// and the armed contrast check is dropped.
#include "algo/af/af_zelaf.h"

void zel_onFrameFastShot(ZelAF *af)
{
    (void)af;
}

void zel_onFrameAllFocus(ZelAF *af)
{
    (void)af;
}

void zel_onFrameSequenceManualFocus(ZelAF *af)
{
    (void)af;
}

void zel_processContrastValidate(ZelAF *af)
{
    af->mContrastValidatePending = 0;
}
