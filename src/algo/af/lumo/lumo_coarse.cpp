// Coarse-stage curve choice of the single-camera AF.
#include "algo/af/lumo/lumo_coarse.h"

#include <cstring>

#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_search.h"
#include "algo/af/lumo/lumo_video.h"

namespace lumo {

int32_t GetInfinityByTemprature(zel_afcore_t *core)
{
    const ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t t = static_cast<int8_t>(h->devByte140);
    if (t <= 29)
        return h->otp.start - 8;
    if (t > 50)
        return h->otp.start + 8;
    return h->otp.start;
}

int AFIsRectOffCenter(ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &r = h->stZoneWin2;
    const uint32_t cx = static_cast<uint32_t>(r.left + (r.width + 1) / 2);
    const uint32_t cy = static_cast<uint32_t>(r.top + (r.height + 1) / 2);
    const uint32_t W = static_cast<uint32_t>(h->preview_width), H = static_cast<uint32_t>(h->preview_height);
    const bool centred = W / 4 <= cx && cx <= 3 * W / 4 && H / 4 <= cy && cy <= 3 * H / 4;
    return centred ? 0 : 1;
}

float GetScaleMinorContrast(const af_point_t *curve, int count, int32_t level)
{
    if (count < 1)
        return 0.0f;
    int below = 0;
    for (int i = 0; i < count; i++)
        if (curve[i].contrast < level)
            below++;
    return static_cast<float>(below) / static_cast<float>(count);
}

int check_ae_need_flash(zel_afcore_t *core, uint32_t expoValue)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const uint32_t th = static_cast<uint32_t>(h->flashExpoTh);
    LUMO_FV_LOGI("%s, cur_expo_value=0x%x, expo_value_threshold=0x%x\n", __func__, expoValue, th);
    if (h->vcm_info.bFaceQuickMode == 1 && h->bFlashOnFlag == 1)
        return 1;
    return expoValue < th ? 0 : 1;
}

bool lumo_check_focus_need_flash(zel_afcore_t *core, int32_t flashMode, int32_t assistMode, uint32_t expoValue)
{
    switch (assistMode) {
    case 0:
        if (flashMode == 2)
            return true;
        if (flashMode == 1)
            return check_ae_need_flash(core, expoValue) == 1;
        return false;
    case 1:
        return check_ae_need_flash(core, expoValue) == 1;
    case 2:
        return true;
    case 3:
        return false;
    default:
        LUMO_FV_LOGE("%s, assistant_flash_mode=%d error\n", __func__, assistMode);
        return false;
    }
}

}  // namespace lumo
