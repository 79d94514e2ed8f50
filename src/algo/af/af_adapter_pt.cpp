// What the AF adapter takes from the frame's shared parameter table. Kept
// apart from the files that see the manager's types: the table's layout and
// the per-frame configuration table both define the colour-correction records.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_notify.h"
#include "algo/layout/algo_pt.h"

algo_pt_t *af_adapter_pt_of(algo_pt_t *pt_all, uint32_t instance)
{
    return pt_all == nullptr ? nullptr : &pt_all[instance];
}

void af_adapter_take_pt(af_adapter_context_t *context, const algo_pt_t *pt)
{
    context->stat3a_time = pt->tbl_ae[ALGO_PT_AE_STAT_TIME];
    // The AF thread reads the face block in its frame (zel_af_get_fd_area):
    // copied without a lock, it could read it half-way through the copy, torn
    // between the faces of two frames. Only the copy is guarded, with the
    // short result lock: the looper never waits for a running AF frame.
    af_adapter_pending_lock(context);
    memcpy(context->fd_info, &pt->tbl_fd.facePosCrop, sizeof(context->fd_info));
    af_adapter_pending_unlock(context);
    context->pd_data = const_cast<uint8_t *>(pt->pdaf);
    context->dmap_data = const_cast<uint8_t *>(pt->depth.map);
    context->dmap_info[0] = static_cast<int32_t>(pt->depth.width);
    context->dmap_info[1] = static_cast<int32_t>(pt->depth.height);
    uint8_t flash = 0;
    memcpy(&flash, &pt->tbl_ae[ALGO_PT_AE_FLASH_MODE], 1);
    context->flash_mode = flash;
}

int af_adapter_config_ae_para(void *unused, af_adapter_context_t *context, algo_pt_t *pt)
{
    (void)unused;
    if (context == nullptr || pt == nullptr)
        return -1;
    // Words of camera 0 in the AE section: 24 its luminance, 34 its reported
    // smart-AE compensation.
    constexpr uint32_t kAeCurLum = 24, kAeSmartComp = 34;
    const uint32_t *ae = pt->tbl_ae;
    context->expo_time[0] = static_cast<int32_t>(ae[ALGO_PT_AE_EXPO_US]);
    context->ae_gain = static_cast<int32_t>(ae[ALGO_PT_AE_GAIN]);
    context->iso = static_cast<int32_t>(ae[ALGO_PT_AE_ISO]);
    context->ae_stable[0] = static_cast<int32_t>(ae[ALGO_PT_AE_STABLE]);
    context->cur_fps = static_cast<int32_t>(ae[ALGO_PT_AE_FPS]);
    context->ae_cur_lum = static_cast<int32_t>(ae[kAeCurLum]);
    context->ae_lum = static_cast<int32_t>(ae[ALGO_PT_AE_AVG_LUMA]);
    context->ae_expo_value = static_cast<int32_t>(ae[ALGO_PT_AE_NORM_EXPO]);
    context->smart_ae_info = static_cast<int32_t>(ae[kAeSmartComp]);
    AF_LOGI(AF_ADAPTER_TAG, "time(%d), gain(%d), iso(%d), stable(%d), fps(%d)\n", (int)context->expo_time[0],
            (int)context->ae_gain, (int)context->iso, (int)context->ae_stable[0], (int)context->cur_fps);
    return 0;
}
