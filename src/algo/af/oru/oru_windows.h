// Statistics windows of the dual-camera core: the filter operator, FV and
// histogram windows of a flow, the windows of a run (face, kept touch window,
// night or day families), the match of the primary windows onto the
// secondary camera, the per-frame decimation of the focus step and the
// touch-window latch of the first continuous run after a touch.
// Also the per-frame evaluation of the focus rectangle into the window family
// (trigger, centre, normal, zone, enlarged, big enlarged, night and face
// windows), all in preview coordinates.
#pragma once
#include "algo/af/oru/oru_handle.h"

// Statistics windows programmed with device slot 57.
enum {
    ORU_WIN_TOUCH = 0,
    ORU_WIN_MAIN = 1,
    ORU_WIN_ZONE = 2,
    ORU_WIN_ENLARGE1 = 3,
    ORU_WIN_ENLARGE2 = 4,
};
constexpr int ORU_MAIN_OPERATOR = 3;

int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *h, int flow, int operatorIndex);
// Lowers the flow's offsetInit by the posture offset (multiple of 16).
void OruAFGetPoseOffset(ST_AF_DATA_HANDLE *h, int flow);
int OruAFOnlySetFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window);
int OruAFOnlySetHistWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect);
int OruAFSetAFAllStatPara(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window, int operatorIndex,
                          const af_rect_t *histRect);
int AFSetOperatorAndFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window, int operatorIndex);

int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *h, int flow);
int AFFullWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);
int AFFullWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);
int AFZoneWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);
int AFZoneWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);
int AFEnlargeWinNightConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);
int AFEnlargeWinDayConfig(ST_AF_DATA_HANDLE *h, int flow, int afType);

void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h);
void OruAFAllFocusRectBak(ST_AF_DATA_HANDLE *h);
int OruAFFlashFaceSetWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *faceRect);
void AFClearContrastArray(int flow, ST_AF_DATA_HANDLE *h);
int AFFocusJudgeSkipFrame(int flow, ST_AF_DATA_HANDLE *h);
int AFNeedConfigWin(ST_AF_DATA_HANDLE *h);
void AFCheckTafToFirstCafChange(ST_AF_DATA_HANDLE *h);

void OruAFRectProtectAndEvalue(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFRectProtect(ST_AF_DATA_HANDLE *h);
void AFRectEvaluate(int type, ST_AF_DATA_HANDLE *h);
void AFCenterFixedRect(af_rect_t *r, const ST_AF_DATA_HANDLE *h);
void AFSetDefaultWinSize(ST_AF_DATA_HANDLE *h);
void AFProtectRectW(int32_t w, int32_t ht, ST_AF_DATA_HANDLE *h);
void AFProtectRectH(int32_t w, int32_t ht, ST_AF_DATA_HANDLE *h);
void AFSetCenterRect(ST_AF_DATA_HANDLE *h);
void AFZoneRectEvaluate(ST_AF_DATA_HANDLE *h);
void AFEnlargeRectEvaluate(int32_t w, int32_t ht, int32_t zoom, ST_AF_DATA_HANDLE *h);
void AFBigEnlargeRectEvaluate(int32_t w, int32_t ht, int32_t zoom, ST_AF_DATA_HANDLE *h);
void AFNightRectEvaluate(ST_AF_DATA_HANDLE *h, af_rect_t *out);
void AFZoomRectEvaluate(af_rect_t *r, int32_t zoom, const ST_AF_DATA_HANDLE *h);
int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h);
// Forgets the smoothed face (iPreFace) and the initial face it stays near.
void AFClearPreFace(ST_AF_DATA_HANDLE *h);
void AFRefreshFaceWindow(ST_AF_DATA_HANDLE *h);
void AFGetFaceFromFd(ST_AF_DATA_HANDLE *h);
void AFResizeFaceNormalWindow(ST_AF_DATA_HANDLE *h);
void AFResizeFaceLargeWindow(const af_rect_t *f, ST_AF_DATA_HANDLE *h);
void AFSmoothFaceRect(ST_AF_DATA_HANDLE *h, int n);
