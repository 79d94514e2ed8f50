// Video AF of the single-camera variant and its shared lens services.
#include "algo/af/lumo/lumo_video.h"

#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"

namespace lumo {

void AFSmoothSetVcmCode(uint32_t from, uint32_t to, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->videoMode == 4) {
        h->iVideoWalkCode = static_cast<int32_t>(from);
        h->iVideoTargetCode = static_cast<int32_t>(to);
        return;
    }
    LumoAFSetVcmCode(h->flow, static_cast<int32_t>(to), core);
}

void check_assistant_flash_close(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (fv_assist_flash_on(core) != 1)
        return;
    LUMO_FV_LOGD("%s, assistant af turn off flash\n", __func__);
    ZelAFDeviceImpl *d = h->afdevice;
    if (h->vcm_info.bFaceQuickMode == 1) {
        fv_lcd_state(core) = 0;
        if (d != nullptr && d->af_set_lcd_state != nullptr)
            (void)d->af_set_lcd_state(d, &fv_lcd_state(core));
    } else if (d != nullptr && d->af_do_assistant_flash != nullptr) {
        d->af_do_assistant_flash(d, 0, static_cast<int32_t>(h->af_ctrl->curr.code));
    }
    fv_assist_flash_on(core) = 0;
    fv_assist_flash_cnt(core) = 0;
}

}  // namespace lumo
