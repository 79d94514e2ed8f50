// Confidence-based hybrid focus strategies of the dual-camera core: by the
// fused confidence of laser, depth map and face distance a run either puts
// the lenses on the suggested codes in one step (high), starts the contrast
// search next to the expected peak (middle), or sweeps from the suggested
// start (low); for one camera, two cameras, or two cameras in aperture mode.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr int32_t ORU_HIGH_CONF = 100;  // above: one-step focus (never for a touch run)
constexpr int32_t ORU_LOW_CONF = 45;    // below: full sweep from the suggested start

// Dispatchers: 0, or -1 when the chosen strategy failed (MStage is then 5).
int OruSingleCamHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int OruDualCamHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int OruDualCamApertureHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);

int SingleCamHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int SingleCamMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int SingleCamLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamApertureHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamApertureMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int DualCamApertureLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);
int LaserSingleCamVideoFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h);

// Per-frame steps of a middle- or low-confidence run.
int OruSingleCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
int OruDualCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
int OruDualApertureCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);

void AFSetSingleFrameFlag(int flow, ST_AF_DATA_HANDLE *h);
// Start code and direction of a middle-confidence run into
// usHybridSuggestCode and init_direction of the flow.
void AFGetSuggestCode(int flow, ST_AF_DATA_HANDLE *h);
void AFGetForwardSuggestCode(int flow, ST_AF_DATA_HANDLE *h);
void AFGetBackwardSuggestCode(int flow, ST_AF_DATA_HANDLE *h);
void AFGetTAFSuggestCode(int flow, ST_AF_DATA_HANDLE *h);
// 1 the default centre window, 0 another one, -1 the window cannot be read.
int CheckIsCenterRegionFocus(ST_AF_DATA_HANDLE *h);
// One-step focus of both lenses to the hyperfocal depth (1531.82 mm);
// -1 when a code conversion fails.
int TestHyperFocal(int flow, int af_type, ST_AF_DATA_HANDLE *h);

