#include "algo/af/af_region.h"

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/algo_sat.h"
#include "sensor/cis_dev.h"

namespace {

int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float max_f(float a, float b)
{
    return a > b ? a : b;
}

}  // namespace

void af_adapter_convert_coordinate_maxraw_to_raw(int32_t *x, int32_t *y, int32_t raw_width, int32_t raw_height,
                                                 int32_t max_width, int32_t max_height)
{
    if (raw_width < 1 || raw_height < 1 || max_width < 1 || max_height < 1) {
        AF_LOGE(AF_ADAPTER_TAG, "err: raw_width %d, raw_height %d, max_raw_width %d, max_raw_height %d\n",
                (int)raw_width, (int)raw_height, (int)max_width, (int)max_height);
        return;
    }
    const float s = max_f(static_cast<float>(raw_width) / static_cast<float>(max_width),
                          static_cast<float>(raw_height) / static_cast<float>(max_height));
    const int32_t crop_x = static_cast<int32_t>((static_cast<float>(max_width) - static_cast<float>(raw_width) / s) * 0.5f);
    const int32_t crop_y =
        static_cast<int32_t>((static_cast<float>(max_height) - static_cast<float>(raw_height) / s) * 0.5f);
    AF_LOGD(AF_ADAPTER_TAG, "ratio_max=%f, crop_x=%d, crop_y=%d\n", (double)s, (int)crop_x, (int)crop_y);
    // The point comes from the application processor: its scaled value is
    // held at what 32 bits hold before the clamp, never converted out of range.
    *x = clamp_i32(algo_sat_i32(s * static_cast<float>(static_cast<int64_t>(*x) - crop_x)), 0, raw_width - 1);
    *y = clamp_i32(algo_sat_i32(s * static_cast<float>(static_cast<int64_t>(*y) - crop_y)), 0, raw_height - 1);
}

int af_adapter_convert_focus_area_maxraw_to_raw(af_adapter_context_t *context, const af_focus_area_t *area,
                                                af_area_rect_t *rect)
{
    if (context == nullptr || area == nullptr || rect == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() null context paras\n", __func__);
        return -1;
    }
    int32_t raw_w = 0, raw_h = 0;
    if (af_adapter_main_raw_size(context, &raw_w, &raw_h) != 0) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, NULL env paras!\n", __func__);
        return -1;
    }
    // The raw output is the front end's scaled picture (the device's raw size
    // reports it too), but the crop region the next step places the area in
    // counts the sensor's own pixels, as the statistics windows the algorithm
    // puts on the area do. Converted to a raw output the front end scales down,
    // an area would land at the scaled place in the crop region, away from the
    // spot the application processor chose (half way towards the corner at
    // half scale), and focus would be measured there: where the environment
    // gives the front end's input size, the area converts to that.
    int32_t in_w = 0, in_h = 0;
    if (af_adapter_main_fe_input_size(context, &in_w, &in_h) == 0 && in_w > 0 && in_h > 0) {
        raw_w = in_w;
        raw_h = in_h;
    }
    uint32_t max_w = 0, max_h = 0;
    cis_dev_t *sensor = af_adapter_main_sensor(context);
    if (sensor == nullptr || cis_dev_call(sensor, get_active_pixel_size, &max_w, &max_h) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_active_pixel_size, &max_w, &max_h)");
    int32_t x0 = area->xmin, y0 = area->ymin, x1 = area->xmax, y1 = area->ymax;
    af_adapter_convert_coordinate_maxraw_to_raw(&x0, &y0, raw_w, raw_h, static_cast<int32_t>(max_w),
                                                static_cast<int32_t>(max_h));
    af_adapter_convert_coordinate_maxraw_to_raw(&x1, &y1, raw_w, raw_h, static_cast<int32_t>(max_w),
                                                static_cast<int32_t>(max_h));
    *rect = {x0, y0, x1 - x0, y1 - y0, area->weight};
    AF_LOGI(AF_ADAPTER_TAG, "maxRaw=[%dx%d], raw=[%dx%d], rectInRaw=[%d %d %d %d %d]\n", (int)max_w, (int)max_h,
            (int)raw_w, (int)raw_h, (int)rect->x, (int)rect->y, (int)rect->width, (int)rect->height,
            (int)rect->weight);
    return 0;
}

int af_adapter_convert_rect_raw_to_crop_region(af_adapter_context_t *context, af_area_rect_t *rect)
{
    if (context == nullptr || rect == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() null context paras\n", __func__);
        return -1;
    }
    if (rect->width == 0 || rect->height == 0) {
        AF_LOGI(AF_ADAPTER_TAG, "%s exit default rect[%d, %d, %d, %d, %d]\n", __func__, (int)rect->x, (int)rect->y,
                (int)rect->width, (int)rect->height, (int)rect->weight);
        return 0;
    }
    // Edges in 64 bits: the rectangle comes from the application processor.
    int32_t crop[5];
    af_adapter_copy_shared(crop, context->crop_region, sizeof(crop));
    const int64_t x0 = rect->x, y0 = rect->y, x1 = x0 + rect->width, y1 = y0 + rect->height;
    const int64_t left = crop[0], top = crop[1];
    if (x0 < left || y0 < top || x1 > left + crop[2] || y1 > top + crop[3]) {
        AF_LOGE(AF_ADAPTER_TAG, "rect is out of crop region! rect:[%d, %d, %d, %d], crop_region[%d, %d, %d, %d]\n",
                (int)rect->x, (int)rect->y, (int)rect->width, (int)rect->height, (int)crop[0], (int)crop[1],
                (int)crop[2], (int)crop[3]);
        return -1;
    }
    rect->x = static_cast<int32_t>(x0 - left);
    rect->y = static_cast<int32_t>(y0 - top);
    AF_LOGI(AF_ADAPTER_TAG, "cropRegion=[%d %d %d %d], rectInCropRegion[%d, %d, %d, %d, %d]\n", (int)crop[0],
            (int)crop[1], (int)crop[2], (int)crop[3], (int)rect->x, (int)rect->y, (int)rect->width,
            (int)rect->height, (int)rect->weight);
    return 0;
}

namespace {

// One axis: offset, scale, and the far edge kept inside the preview (a size
// larger than the preview then starts before it).
void crop_axis_to_yuv(float s, int32_t crop, int32_t preview, int32_t *pos, int32_t *size)
{
    // Scaled values are held at what 32 bits hold (a rectangle from the
    // application processor can scale anything there), and so is the far
    // edge's position, taken in 64 bits.
    const int32_t off = algo_sat_i32((static_cast<float>(crop) - static_cast<float>(preview) / s) * 0.5f);
    int32_t p = algo_sat_i32(s * static_cast<float>(static_cast<int64_t>(*pos) - off));
    if (p < 0)
        p = 0;
    const int32_t n = algo_sat_i32(s * static_cast<float>(*size));
    if (static_cast<int64_t>(preview) - n < p)
        p = algo_sat_i32(static_cast<double>(static_cast<int64_t>(preview) - n));
    *pos = p;
    *size = n;
}

}  // namespace

int af_adapter_convert_rect_crop_region_to_yuv(af_adapter_context_t *context, af_area_rect_t *rect)
{
    if (context == nullptr || rect == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() null context paras\n", __func__);
        return -1;
    }
    int32_t crop[5];
    af_adapter_copy_shared(crop, context->crop_region, sizeof(crop));
    const int32_t crop_w = crop[2], crop_h = crop[3];
    const int32_t preview_w = context->preview_width, preview_h = context->preview_height;
    if (crop_w <= 0 || crop_h <= 0 || preview_w <= 0 || preview_h <= 0)
        return 0;
    const float s = max_f(static_cast<float>(preview_w) / static_cast<float>(crop_w),
                          static_cast<float>(preview_h) / static_cast<float>(crop_h));
    crop_axis_to_yuv(s, crop_w, preview_w, &rect->x, &rect->width);
    crop_axis_to_yuv(s, crop_h, preview_h, &rect->y, &rect->height);
    return 0;
}
