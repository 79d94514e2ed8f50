// Statistics windows of the dual-camera core: programming one FV or
// histogram window of a flow, and the touch-window latch of the first
// continuous run after a touch.
#pragma once
#include "algo/af/oru/oru_handle.h"

int OruAFOnlySetFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window);
int OruAFOnlySetHistWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect);
void AFCheckTafToFirstCafChange(ST_AF_DATA_HANDLE *h);
