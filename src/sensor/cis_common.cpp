// Functions several sensor drivers put straight into their operation tables:
// capability export, the calibration buffer, the aspect class of a size and
// the vertical blanking of the current exposure.
#include <cstring>

#include "platform/isp_log.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"

#define CIS_IF_TAG "CIS_IF"

int cis_get_capability(cis_dev_t *cis, isp_metadata *metadata)
{
    if (cis == nullptr || metadata == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    cis_priv_t *priv = cis_priv(cis);
    if (priv == nullptr || priv->caps == nullptr || priv->caps_cnt == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < priv->caps_cnt; i++) {
        int ret = isp_metadata_set(metadata, priv->caps[i].tag, priv->caps[i].value, priv->caps[i].type_size,
                                   priv->caps[i].count);
        if (ret != 0) {
            ISP_LOG_FAILED(CIS_IF_TAG, "isp_metadata_set(metadata, priv->caps[i].tag, priv->caps[i].value, "
                                       "priv->caps[i].type_size, priv->caps[i].count)");
            return ret;
        }
    }
    return 0;
}

// The calibration buffer of the operation `fn`: the framework pair's (tag
// CIS_IF) or a driver's own (the driver's tag).
static int calibration_data_get(cis_dev_t *cis, void **out, const char *tag, cis_fn_t fn)
{
    if (cis == nullptr || out == nullptr) {
        CIS_LOGE_FN(tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    *out = cis->chromatix;
    return 0;
}

static int calibration_data_set(cis_dev_t *cis, const void *data, const char *tag, cis_fn_t fn)
{
    if (cis == nullptr || data == nullptr) {
        CIS_LOGE_FN(tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // The copy would write outside memory where no whole block of the
    // application processor's lies (no buffer before acquisition).
    if (!cis_ap_mem_ok(cis->chromatix, CIS_CHROMATIX_SIZE)) {
        CIS_LOGE_FN(tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    memcpy(cis->chromatix, data, CIS_CHROMATIX_SIZE);
    return 0;
}

int cis_calibration_data_get(cis_dev_t *cis, void **out)
{
    return calibration_data_get(cis, out, cis_tag(cis), CIS_OP(cis, "get_calibration_data"));
}

int cis_calibration_data_set(cis_dev_t *cis, const void *data)
{
    return calibration_data_set(cis, data, cis_tag(cis), CIS_OP(cis, "set_calibration_data"));
}

int cis_get_calibration_data(cis_dev_t *cis, void **out)
{
    ISP_LOGI(CIS_IF_TAG, "get calibration data\n");
    return calibration_data_get(cis, out, CIS_IF_TAG, CIS_FN_HERE);
}

int cis_set_calibration_data(cis_dev_t *cis, const void *data)
{
    ISP_LOGI(CIS_IF_TAG, "set calibration data\n");
    return calibration_data_set(cis, data, CIS_IF_TAG, CIS_FN_HERE);
}

// Signed 32-bit arithmetic that wraps as the core's does: sizes from the
// application processor may be anything, and the class of every size stays
// what that arithmetic gives (the most negative difference stays negative).
static int32_t wrap_abs_diff(uint32_t a, uint32_t b)
{
    uint32_t d = a - b;
    if ((int32_t)d < 0) {
        d = 0u - d;
    }
    return (int32_t)d;
}

uint32_t cis_get_resolution_ratio(uint32_t width, uint32_t height)
{
    int32_t d43 = wrap_abs_diff(3u * width, 4u * height);
    int32_t d169 = wrap_abs_diff(9u * width, 16u * height);
    return d43 < d169 ? 1u : 0u;
}

int cis_get_frame_vblank(cis_dev_t *cis, uint32_t *vblank)
{
    if (cis == nullptr || vblank == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    uint32_t one_line_expo = 0, expo_lines = 0, min_frame_interval = 0, min_vblank_in_us = 0, alpha = 0;
    int ret = cis_dev_call(cis, get_one_line_expo_us, &one_line_expo);
    if (ret != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "cis_dev_call(cis, get_one_line_expo_us, &one_line_expo)");
        return ret;
    }
    ret = cis_dev_call(cis, get_expo_lines, &expo_lines);
    if (ret != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "cis_dev_call(cis, get_expo_lines, &expo_lines)");
        return ret;
    }
    ret = cis_dev_call(cis, get_min_frame_interval, &min_frame_interval);
    if (ret != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "cis_dev_call(cis, get_min_frame_interval, &min_frame_interval)");
        return ret;
    }
    ret = cis_dev_call(cis, get_min_vblank, &min_vblank_in_us);
    if (ret != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "cis_dev_call(cis, get_min_vblank, &min_vblank_in_us)");
        return ret;
    }
    ret = cis_dev_call(cis, get_alpha, &alpha);
    if (ret != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "cis_dev_call(cis, get_alpha, &alpha)");
        return ret;
    }
    // Unsigned on purpose: a margin longer than the minimum frame wraps the
    // right-hand side and leaves the minimum blanking.
    if (one_line_expo * expo_lines > min_frame_interval - one_line_expo * alpha) {
        *vblank = one_line_expo * (expo_lines + alpha) - min_frame_interval + min_vblank_in_us;
    } else {
        *vblank = min_vblank_in_us;
    }
    ISP_LOGI(CIS_IF_TAG,
             "%s vblank = %u, one_line_expo = %u, expo_lines = %u, min_frame_interval = %u, min_vblank_in_us = %u, "
             "alpha = %u\n",
             __func__, *vblank, one_line_expo, expo_lines, min_frame_interval, min_vblank_in_us, alpha);
    return 0;
}
