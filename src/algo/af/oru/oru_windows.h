// Statistics and focus windows of the dual-camera core: programming one FV
// or histogram window of a flow, the touch-window latch of the first
// continuous run after a touch, and the per-frame evaluation of the focus
// rectangle into the window family (trigger, centre, normal, zone, enlarged,
// big enlarged, night and the face windows), all in preview coordinates.
#pragma once
#include "algo/af/oru/oru_handle.h"

int OruAFOnlySetFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window);
int OruAFOnlySetHistWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect);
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
void AFRefreshFaceWindow(ST_AF_DATA_HANDLE *h);
void AFGetFaceFromFd(ST_AF_DATA_HANDLE *h);
void AFResizeFaceNormalWindow(ST_AF_DATA_HANDLE *h);
void AFResizeFaceLargeWindow(const af_rect_t *f, ST_AF_DATA_HANDLE *h);
void AFSmoothFaceRect(ST_AF_DATA_HANDLE *h, int n);
