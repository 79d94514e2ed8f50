// AF regions and face landmarks arrive in the sensor's full active-array
// (max raw) coordinates; the AF algorithm works in preview coordinates. Three
// steps: max raw to the sensor's raw output, raw to the request's crop
// region, crop region to the preview size. Scale factors are single precision,
// truncated toward zero on the way back.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"

// A focus area as received.
struct af_focus_area_t {
    int32_t xmin, ymin, xmax, ymax, weight;
};

// A rectangle with its weight carried along.
struct af_area_rect_t {
    int32_t x, y, width, height, weight;
};

// One point; unchanged (and logged) when a size is below 1.
void af_adapter_convert_coordinate_maxraw_to_raw(int32_t *x, int32_t *y, int32_t raw_width, int32_t raw_height,
                                                 int32_t max_width, int32_t max_height);
// The area's corners as points, with the max size from the main sensor and,
// as the raw size, the front end's input size of the main instance's preview
// environment (the crop region's pixels), its raw output size without one.
int af_adapter_convert_focus_area_maxraw_to_raw(af_adapter_context_t *context, const af_focus_area_t *area,
                                                af_area_rect_t *rect);
// In place. Only a rectangle inside the crop region (its edges may touch the
// region's) is moved into it; any other, also one partly outside, is refused
// (-1, logged) and left as it was. Zero width or height: unchanged, 0.
int af_adapter_convert_rect_raw_to_crop_region(af_adapter_context_t *context, af_area_rect_t *rect);
// In place; unchanged unless the crop and preview sizes are all positive.
int af_adapter_convert_rect_crop_region_to_yuv(af_adapter_context_t *context, af_area_rect_t *rect);

