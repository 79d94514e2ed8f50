// Statistics windows of the dual-camera core.
#include "algo/af/oru/oru_windows.h"

#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_log.h"

int OruAFOnlySetFVWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window)
{
    if (oru_dev_set_stat_area(h, flow, rect, window) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetFVWindow: err in af_set_stat_window\n");
        return -1;
    }
    return 0;
}

int OruAFOnlySetHistWindow(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect)
{
    if (oru_dev_set_hist_window(h, flow, rect) != 0) {
        ORU_LOGE("[smartAf]OruAFOnlySetHistWindow: err in af_set_hist_window\n");
        return -1;
    }
    return 0;
}

void AFCheckTafToFirstCafChange(ST_AF_DATA_HANDLE *h)
{
    if (h->TafToFirstCaf != h->TafToFirstCafPrev) {
        h->TafToFirstCafPrev = h->TafToFirstCaf;
        h->bPreConfigParaFlag = 1;
    }
}
