// Focus-process stage machine of the dual-camera core: one frame of a focus
// run of one flow. It fetches the frame's statistics, picks the FV of the
// active window, splits the focus-area exposure for the timed lens moves and
// dispatches to the flow's focus stage; Try (2) and Coarse (4) live here,
// Prepare and PreparePost in oru_prepare.
//
// Routines take the flow's handle in place of the core (as the lens-move
// and frame-information modules do).
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_exif.h"

// Focus stages of a flow (`stage`).
enum {
    ORU_STAGE_PREPARE = 0,
    ORU_STAGE_PREPARE_POST = 1,
    ORU_STAGE_TRY = 2,
    ORU_STAGE_WAIT = 3,
    ORU_STAGE_COARSE = 4,
    ORU_STAGE_IDLE = 5,
    ORU_STAGE_MULTIPLE_SET = 6,
    ORU_STAGE_END = 7,
    ORU_STAGE_SET_RESULT = 15,
};

constexpr int32_t ORU_MAX_STEPS = 58;  // steps a run may take; the 59th is refused
constexpr int32_t ORU_MSTAGE_ERROR = 5;

// One frame of the run of `flow`; 0, or -1 on the step limit or a
// statistics failure.
int AFFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
void CAFChooseStage(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
int FocusProcessTry(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
int FocusProcessCoarse(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
void AFCalExpoTimeByRawrect(int flow, ST_AF_DATA_HANDLE *h);
// Exposure start of the focus window's first and last rows; with no line
// count or no exposure time both are 0 (the lens then moves at once).
void AFCalcFocusAreaExpoTime(int flow, ST_AF_DATA_HANDLE *h);

// Reports a flow's focus status through the core routine that takes the core.
void oru_set_focus_result(int flow, int status, ST_AF_DATA_HANDLE *h);
// Ends the coarse search through the routine that takes the core.
void oru_coarse_end(int flow, int af_type, ST_AF_DATA_HANDLE *h);

// ---- routines of the neighbouring stages this machine calls --------------------------------------

// Statistics and windows.
int OruAFGetISPDATA(int flow, ST_AF_DATA_HANDLE *h);
void AFGetRectAdjustFV(int flow, int af_type, ST_AF_DATA_HANDLE *h);
void AFPrintRectAdjustInfo(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustRectAndSetWinInPrepare(int flow, int type, ST_AF_DATA_HANDLE *h, uint32_t code);
void AFAdjustRectAndSetWinInTry(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFAdjustRectAndSetWinInCoarse(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFGetVcmRangeInRectAdjust(int flow, ST_AF_DATA_HANDLE *h);
void AFCalLightNum(const int32_t *hist, float scale, int32_t *count);
// Curves, searches and the ends of a run.
void AFSaveFocusTripInfo(int flow, ST_AF_DATA_HANDLE *h);
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h);
int AFSearchTopCode(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *curr_pos, int32_t *code);
int AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *curr_pos, ST_AF_DATA_HANDLE *h);
void FocusProcessCoarseEnd(int flow, int type, zel_afcore_t *core);
int FocusProcessWaitStable(int flow, ST_AF_DATA_HANDLE *h);
int FocusProcessEnd(int flow, ST_AF_DATA_HANDLE *h);
int FocusProcessSetResult(int flow, ST_AF_DATA_HANDLE *h);
void MultipleSetVcm(int flow, ST_AF_DATA_HANDLE *h);
