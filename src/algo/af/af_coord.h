// Conversions between the three coordinate spaces of the AF device: preview
// (YUV) pixels, raw pixels and the request's crop region. The preview image is
// the largest centred region of the zoomed raw image with the preview's aspect
// ratio. Single-precision arithmetic, truncated toward zero.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "drivers/stat3a.h"

// Points in place; unchanged (and logged) for a size or zoom of 0 or less.
void ConvertCoordinateYUV2RAW(int32_t *x, int32_t *y, int32_t yuv_width, int32_t yuv_height, int32_t raw_width,
                              int32_t raw_height, float zoom);
void ConvertCoordinateRAW2YUV(int32_t *x, int32_t *y, int32_t yuv_width, int32_t yuv_height, int32_t raw_width,
                              int32_t raw_height, float zoom);
// One preview rectangle, top before left, into a raw rectangle.
void yuvrectToRawrect(ZelAFDeviceImpl *d, int32_t top, int32_t left, int32_t width, int32_t height,
                      af_rect_t *raw_rect);
// Rectangles in place: preview to crop region (pulled back inside it), crop
// region to raw (left as it is when it does not lie in the crop region).
void zel_af_convert_rect_yuv_to_crop_region(const af_adapter_context_t *context, af_rect_t *rect);
void zel_af_convert_rect_crop_region_to_raw(const af_adapter_context_t *context, af_rect_t *rect);

// Device slots 45, 46 and 76.
int zel_af_yuvrect_to_rawrect(ZelAFDeviceImpl *d, const af_rect_t *yuv, af_rect_t *raw);
int zel_af_rawrect_to_yuvrect(ZelAFDeviceImpl *d, const af_rect_t *raw, af_rect_t *yuv);
int zel_af_get_fd_area(ZelAFDeviceImpl *d, af_rect_t *rect);

// Device slots 55, 57, 63 and 64: statistics, focus and histogram windows,
// filters and parameters of a flow's camera.
struct af_filter_data_t {
    af_filter_value_t filter_x_v, filter_x_h, filter_y_v, filter_y_h;
};
struct af_algo_config_t {
    af_filter_data_t filter_data;
    af_set_param_t algo_param;
};
static_assert(sizeof(af_algo_config_t) == 26 * sizeof(int32_t), "AF algorithm configuration");

int zel_af_get_stat_data(ZelAFDeviceImpl *d, int32_t flow, void **stat, uint32_t size);
int zel_af_set_stat_area(ZelAFDeviceImpl *d, int32_t flow, const af_rect_t *rect, int32_t win_index);
int zel_af_set_algo_config(ZelAFDeviceImpl *d, int32_t flow, const void *config);
int zel_af_set_hist_window(ZelAFDeviceImpl *d, int32_t flow, const af_rect_t *rect);
