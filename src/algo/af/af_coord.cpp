// Preview, crop-region and raw coordinates of the AF device, and the
// statistics windows and filters it programs from them.
#include "algo/af/af_coord.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_device.h"
#include "algo/af/af_log.h"
#include "algo/af/af_notify.h"
#include "algo/algo_sat.h"
#include "algo/algo_types.h"
#include "algo/layout/algo_pt.h"
#include "algo/stats/stat3a_calc.h"

namespace {

// Toward zero; a value beyond what 32 bits hold (a crop region or zoom from
// the application processor can scale anything there) is held at the limit.
int32_t trunc_f(float v)
{
    return algo_sat_i32(v);
}

// The scale from preview to zoomed raw and the centring offsets; false when a
// size or the zoom is unusable (logged).
bool yuv_raw_geometry(int32_t yuv_w, int32_t yuv_h, int32_t raw_w, int32_t raw_h, float zoom, float *ratio,
                      int32_t *off_x, int32_t *off_y, const char *func)
{
    // Logged ahead of the check below, so the sizes and zoom of a refused conversion show up in
    // the log too.
    ISP_LOGD_AT(AF_DEVICE_TAG, func,
                "[%s_V] rect_protected, rawWidth(%d), rawHeight(%d), yuvWidth(%d), yuvHeight(%d), zoomRatio(%f)\n",
                ZEL_AF_VERSION, (int)raw_w, (int)raw_h, (int)yuv_w, (int)yuv_h, (double)zoom);
    // Written as !(zoom > 0) so that a NaN zoom is refused along with zero and negative ones. On
    // refusal the three outputs stay unset, so a caller must test the result before it uses them.
    if (yuv_w <= 0 || yuv_h <= 0 || raw_w <= 0 || raw_h <= 0 || !(zoom > 0.0f)) {
        AF_LOGE_AT(AF_DEVICE_TAG, func, "exit %s() unreasonable paras\n", func);
        return false;
    }
    // Raw pixels per preview pixel inside the zoomed area. With raw 4000x3000, zoom 2 and preview
    // 1000x500, rw is 4000/2/1000 = 2 and rh is 3000/2/500 = 3. The smaller one, 2, keeps the
    // whole preview inside the zoomed area. The preview then covers 2000x1000 raw pixels, and
    // centring it gives offsets of (4000-2000)/2 = 1000 and (3000-1000)/2 = 1000.
    const float rw = static_cast<float>(raw_w) / zoom / static_cast<float>(yuv_w);
    const float rh = static_cast<float>(raw_h) / zoom / static_cast<float>(yuv_h);
    *ratio = rw < rh ? rw : rh;
    *off_x = trunc_f((static_cast<float>(raw_w) - *ratio * static_cast<float>(yuv_w)) * 0.5f);
    *off_y = trunc_f((static_cast<float>(raw_h) - *ratio * static_cast<float>(yuv_h)) * 0.5f);
    return true;
}

// Holds v within 0..size-1, a valid pixel index, so a coordinate equal to the size becomes the
// last pixel. The size must be positive, since 0 would give -1; the callers have it checked by
// yuv_raw_geometry first.
int32_t clamp_to(int32_t v, int32_t size)
{
    if (v < 0)
        return 0;
    if (v >= size)
        return size - 1;
    return v;
}

// Sizes of the conversions: raw of the main instance, preview, zoom (100 when
// unknown); a failing getter leaves its default and is logged for `func`.
void conversion_sizes(ZelAFDeviceImpl *d, int32_t *raw_w, int32_t *raw_h, int32_t *yuv_w, int32_t *yuv_h,
                      int32_t *zoom, const char *func)
{
    // Shared by both size getters but copied out only when a call succeeds. After a failure the
    // sizes stay 0, which yuv_raw_geometry later refuses.
    uint32_t w = 0, h = 0;
    *raw_w = *raw_h = *yuv_w = *yuv_h = 0;
    *zoom = 100;
    if (d->af_get_raw_size == nullptr || d->af_get_raw_size(d, &w, &h) != 0)
        AF_LOGE_AT(AF_DEVICE_TAG, func, "'%s' failed\n", "zel_af_get_raw_size(afdevice, &rawWidth, &rawHeight)");
    else {
        *raw_w = static_cast<int32_t>(w);
        *raw_h = static_cast<int32_t>(h);
    }
    if (d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &w, &h) != 0)
        AF_LOGE_AT(AF_DEVICE_TAG, func, "'%s' failed\n", "zel_af_get_preview_size(afdevice, &yuvWidth, &yuvHeight)");
    else {
        *yuv_w = static_cast<int32_t>(w);
        *yuv_h = static_cast<int32_t>(h);
    }
    // A local copy, so whatever a failing getter may have written here does not replace the
    // default of 100 in *zoom.
    int32_t z = 100;
    if (d->af_get_zoom_ratio == nullptr || d->af_get_zoom_ratio(d, &z) != 0)
        AF_LOGE_AT(AF_DEVICE_TAG, func, "'%s' failed\n", "zel_af_get_zoom_ratio(afdevice, &zoomRatio)");
    else
        *zoom = z;
}

// The flow's table and environment for the statistics setters; NULL (logged) when missing.
bool flow_target(af_adapter_context_t *ctx, int32_t flow, cfg_tab_t **tbl, stat3a_env_t *env, const char *func)
{
    // The flow is used as an index here without a range check; callers must have limited it to 0
    // or 1. When false is returned, neither *tbl nor *env has been written.
    if (ctx->cfg_tbl[flow] == nullptr) {
        AF_LOGE_AT(AF_DEVICE_TAG, func, "exit %s() null cfg_tbl paras\n", func);
        return false;
    }
    const algo_inst_ctx_t *inst = ctx->inst_ctx[flow];
    if (inst == nullptr) {
        AF_LOGE_AT(AF_DEVICE_TAG, func, "exit %s() null env paras\n", func);
        return false;
    }
    *tbl = ctx->cfg_tbl[flow];
    // The environment is built from the first env entry of the flow's instance: its pipe selection
    // and its front-end stripe description.
    stat3a_engine_env(inst->env[0].pipe_selection, &inst->env[0].fe_stripe, env);
    return true;
}

// Preview rectangle -> crop region -> raw, as the statistics block wants it;
// logged for the slot `func`.
statistics_rect preview_to_stat_rect(const af_adapter_context_t *ctx, const af_rect_t *in, const char *func)
{
    // Both conversions work in place, so they run on a copy and the caller's rectangle keeps its
    // preview coordinates.
    af_rect_t r = *in;
    zel_af_convert_rect_yuv_to_crop_region(ctx, &r);
    AF_LOGD_AT(AF_DEVICE_TAG, func, "rectInCropRegion=[%d %d %d %d]\n", (int)r.left, (int)r.top, (int)r.width,
               (int)r.height);
    // This has to follow the crop-region step: it checks the rectangle against the crop size and
    // then adds the crop origin, which makes sense only for coordinates relative to that region.
    zel_af_convert_rect_crop_region_to_raw(ctx, &r);
    AF_LOGD_AT(AF_DEVICE_TAG, func, "rectInRaw=[%d %d %d %d]\n", (int)r.left, (int)r.top, (int)r.width,
               (int)r.height);
    // The statistics block takes two corners instead of a corner and a size: left 100, top 200,
    // width 300, height 400 becomes (100, 200) to (400, 600). The sums saturate, so an extreme
    // rectangle cannot wrap to a negative corner.
    return statistics_rect{r.left, r.top, algo_sat_add32(r.left, r.width), algo_sat_add32(r.top, r.height)};
}

}  // namespace

// Converts one point in place by scaling it and adding the centring offset. With raw 4000x3000,
// preview 1000x500 and zoom 2 (ratio 2, both offsets 1000), preview point (100, 50) becomes (1200,
// 1100). The zoom is a plain factor here, not a percentage. If the geometry is refused, the point
// is left as it was.
void ConvertCoordinateYUV2RAW(int32_t *x, int32_t *y, int32_t yuv_width, int32_t yuv_height, int32_t raw_width,
                              int32_t raw_height, float zoom)
{
    const int32_t x0 = *x, y0 = *y;
    float ratio = 0.0f;
    int32_t off_x = 0, off_y = 0;
    if (!yuv_raw_geometry(yuv_width, yuv_height, raw_width, raw_height, zoom, &ratio, &off_x, &off_y, __func__))
        return;
    *x = clamp_to(trunc_f(static_cast<float>(off_x) + ratio * static_cast<float>(x0)), raw_width);
    *y = clamp_to(trunc_f(static_cast<float>(off_y) + ratio * static_cast<float>(y0)), raw_height);
}

// The inverse of ConvertCoordinateYUV2RAW: takes the offset away, then divides by the ratio. With
// the same sizes, raw (1200, 1100) gives (100, 50) again. Raw points outside the previewed area
// land on the nearest preview edge, so the way back is not exact for them: raw (0, 0) gives (0,
// 0), which maps to raw (1000, 1000).
void ConvertCoordinateRAW2YUV(int32_t *x, int32_t *y, int32_t yuv_width, int32_t yuv_height, int32_t raw_width,
                              int32_t raw_height, float zoom)
{
    float ratio = 0.0f;
    int32_t off_x = 0, off_y = 0;
    if (!yuv_raw_geometry(yuv_width, yuv_height, raw_width, raw_height, zoom, &ratio, &off_x, &off_y, __func__))
        return;
    // Positive sizes do not rule out a zero ratio: an infinite or extremely large zoom makes the
    // quotient vanish, and the division below would then have no usable result.
    if (ratio == 0.0f) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), ratioMin = %f\n", __func__, (double)ratio);
        return;
    }
    const int32_t x0 = *x, y0 = *y;
    *x = clamp_to(trunc_f(static_cast<float>(x0 - off_x) / ratio), yuv_width);
    *y = clamp_to(trunc_f(static_cast<float>(y0 - off_y) / ratio), yuv_height);
}

// Converts the top-left and bottom-right corners separately and takes the size from their
// difference. Note the parameter order: top comes before left, unlike the fields of af_rect_t.
// Because each corner is clamped to the last pixel, a full 1000x750 preview on 4000x3000 raw at
// zoom 1 yields 3999x2999.
void yuvrectToRawrect(ZelAFDeviceImpl *d, int32_t top, int32_t left, int32_t width, int32_t height,
                      af_rect_t *raw_rect)
{
    if (af_device_context(d, __func__) == nullptr || raw_rect == nullptr)
        return;
    int32_t raw_w, raw_h, yuv_w, yuv_h, zoom;
    // A size that could not be read is 0 here; both point conversions are then refused and leave
    // the corners in preview coordinates.
    conversion_sizes(d, &raw_w, &raw_h, &yuv_w, &yuv_h, &zoom, __func__);
    int32_t x1 = left, y1 = top, x2 = left + width, y2 = top + height;
    // The device keeps the zoom in hundredths while the point conversions want a factor: 250
    // becomes 2.5.
    const float z = static_cast<float>(zoom) / 100.0f;
    ConvertCoordinateYUV2RAW(&x1, &y1, yuv_w, yuv_h, raw_w, raw_h, z);
    ConvertCoordinateYUV2RAW(&x2, &y2, yuv_w, yuv_h, raw_w, raw_h, z);
    *raw_rect = af_rect_t{x1, y1, x2 - x1, y2 - y1};
    // The raw figures in this message are two corners, whereas the preview ones are left, top,
    // width and height.
    AF_LOGD(AF_DEVICE_TAG,
            "%s, raw[%dx%d], yuv[%dx%d], zoom=%d, rawRect=[%d %d %d %d], yuvRect=[%d %d %d %d]\n", __func__,
            (int)raw_w, (int)raw_h, (int)yuv_w, (int)yuv_h, (int)zoom, (int)x1, (int)y1, (int)x2, (int)y2,
            (int)left, (int)top, (int)width, (int)height);
}

int zel_af_yuvrect_to_rawrect(ZelAFDeviceImpl *d, const af_rect_t *yuv, af_rect_t *raw)
{
    if (af_device_context(d, __func__) == nullptr)
        return -1;
    if (yuv == nullptr || raw == nullptr)
        return -1;
    // Top is passed before left to match the parameter order of yuvrectToRawrect.
    yuvrectToRawrect(d, yuv->top, yuv->left, yuv->width, yuv->height, raw);
    return 0;
}

// Mirrors yuvrectToRawrect: both corners go through ConvertCoordinateRAW2YUV and the size is their
// difference, so parts of the raw rectangle outside the previewed area are cut off.
int zel_af_rawrect_to_yuvrect(ZelAFDeviceImpl *d, const af_rect_t *raw, af_rect_t *yuv)
{
    if (d == nullptr || raw == nullptr || yuv == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, rawRect=%p, yuvRect=%p\n", __func__, (void *)d,
                (const void *)raw, (void *)yuv);
        return -1;
    }
    if (af_device_context(d, __func__) == nullptr)
        return -1;
    int32_t raw_w, raw_h, yuv_w, yuv_h, zoom;
    conversion_sizes(d, &raw_w, &raw_h, &yuv_w, &yuv_h, &zoom, __func__);
    int32_t x1 = raw->left, y1 = raw->top, x2 = raw->left + raw->width, y2 = raw->top + raw->height;
    const float z = static_cast<float>(zoom) / 100.0f;
    ConvertCoordinateRAW2YUV(&x1, &y1, yuv_w, yuv_h, raw_w, raw_h, z);
    ConvertCoordinateRAW2YUV(&x2, &y2, yuv_w, yuv_h, raw_w, raw_h, z);
    *yuv = af_rect_t{x1, y1, x2 - x1, y2 - y1};
    return 0;
}

// Scales a preview rectangle in place into coordinates relative to the crop region's own origin,
// then shifts it to fit. The zoom is not consulted; the crop size sets the scale. With a 2000x1500
// crop and a 1000x500 preview the ratio is min(2, 3) = 2 and the offsets are 0 and 250, so {100,
// 50, 200, 100} becomes {200, 350, 400, 200}.
void zel_af_convert_rect_yuv_to_crop_region(const af_adapter_context_t *ctx, af_rect_t *rect)
{
    if (ctx == nullptr || rect == nullptr)
        return;
    int32_t crop[5];
    // Elements 0 and 1 are the origin of the region, 2 and 3 its width and height. The origin is
    // not needed here; zel_af_convert_rect_crop_region_to_raw adds it.
    af_adapter_copy_shared(crop, ctx->crop_region, sizeof(crop));
    const int32_t crop_w = crop[2], crop_h = crop[3];
    const int32_t yuv_w = ctx->preview_width, yuv_h = ctx->preview_height;
    // Without a usable crop or preview size there is no scale, and the rectangle is left
    // unchanged.
    if (crop_w <= 0 || crop_h <= 0 || yuv_w <= 0 || yuv_h <= 0)
        return;
    const float rw = static_cast<float>(crop_w) / static_cast<float>(yuv_w);
    const float rh = static_cast<float>(crop_h) / static_cast<float>(yuv_h);
    const float ratio = rw < rh ? rw : rh;
    const int32_t off_x = trunc_f((static_cast<float>(crop_w) - ratio * static_cast<float>(yuv_w)) * 0.5f);
    const int32_t off_y = trunc_f((static_cast<float>(crop_h) - ratio * static_cast<float>(yuv_h)) * 0.5f);
    int32_t left = trunc_f(static_cast<float>(off_x) + ratio * static_cast<float>(rect->left));
    if (left < 0)
        left = 0;
    const int32_t width = trunc_f(ratio * static_cast<float>(rect->width));
    // Shifts the rectangle left, keeping its width, until its right edge fits: crop width 2000,
    // width 400 and left 1800 give left 1600. If the width exceeds the crop, left turns negative
    // (2000 - 2400 = -400), and the raw conversion then refuses the rectangle. The subtraction is
    // 64-bit because a saturated negative width would overflow 32 bits.
    if (int64_t(crop_w) - width < left)
        left = algo_sat_i32(static_cast<double>(int64_t(crop_w) - width));
    int32_t top = trunc_f(static_cast<float>(off_y) + ratio * static_cast<float>(rect->top));
    if (top < 0)
        top = 0;
    const int32_t height = trunc_f(ratio * static_cast<float>(rect->height));
    // The same shift for the bottom edge; it must come after the lower limit of 0 so that fitting
    // the far edge has the last word.
    if (int64_t(crop_h) - height < top)
        top = algo_sat_i32(static_cast<double>(int64_t(crop_h) - height));
    *rect = af_rect_t{left, top, width, height};
}

// Moves a rectangle from crop-region to raw coordinates by adding the region's origin; no scaling
// takes place, so width and height stay the same. With the origin at (1000, 750), {200, 350, 400,
// 200} becomes {1200, 1100, 400, 200}. A rectangle that does not lie fully inside the region is
// logged and left unchanged.
void zel_af_convert_rect_crop_region_to_raw(const af_adapter_context_t *ctx, af_rect_t *rect)
{
    if (ctx == nullptr || rect == nullptr)
        return;
    int32_t crop[5];
    af_adapter_copy_shared(crop, ctx->crop_region, sizeof(crop));
    const int32_t crop_w = crop[2], crop_h = crop[3];
    // 64-bit sums: the rectangle's values come from the algorithm unchecked.
    if (rect->left < 0 || int64_t(rect->left) + rect->width > crop_w || rect->top < 0 ||
        int64_t(rect->top) + rect->height > crop_h) {
        AF_LOGE(AF_DEVICE_TAG, "%s, rect is out of crop region! rect:[%d, %d, %d, %d], crop_region[0, 0, %d, %d]\n",
                __func__, (int)rect->left, (int)rect->top, (int)rect->width, (int)rect->height, (int)crop_w,
                (int)crop_h);
        return;
    }
    // The crop offsets come from the application processor: held at the limits.
    rect->left = algo_sat_add32(rect->left, crop[0]);
    rect->top = algo_sat_add32(rect->top, crop[1]);
    AF_LOGD(AF_DEVICE_TAG, "%s enter, rect[%d, %d, %d, %d]\n", __func__, (int)rect->left, (int)rect->top,
            (int)rect->width, (int)rect->height);
}

// Delivers the face box in preview coordinates. A result of 0 does not mean that a face was found:
// with no face, or with the zoom in use, the rectangle comes back all zero, and callers have to
// check for that.
int zel_af_get_fd_area(ZelAFDeviceImpl *d, af_rect_t *rect)
{
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr || rect == nullptr)
        return -1;
    // Starts at 100, so a device without a zoom getter counts as unzoomed and its face box is
    // still used.
    int32_t zoom = 100;
    if (d->af_get_zoom_ratio == nullptr || d->af_get_zoom_ratio(d, &zoom) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "zel_af_get_zoom_ratio(afdevice, &zoomRatio)");
    // Cleared before the early returns below, so that each of them hands back an empty rectangle
    // instead of the caller's old contents.
    memset(rect, 0, sizeof(*rect));
    if (zoom != 100)
        return 0;
    int32_t face[4];
    af_adapter_pending_lock(ctx);   // the looper copies the block in (af_adapter_take_pt)
    // Only the four values are copied while the lock is held, which keeps them from mixing two
    // updates; checking, scaling and logging happen on the local copy after the unlock.
    memcpy(face, ctx->fd_info + offsetof(fd_pos_t, posArray), sizeof(face));
    af_adapter_pending_unlock(ctx);
    // A single zero among the four is enough to report no face, including a zero left or top.
    if (face[0] == 0 || face[1] == 0 || face[2] == 0 || face[3] == 0)
        return 0;
    *rect = af_rect_t{face[0], face[1], face[2], face[3]};
    AF_LOGD(AF_DEVICE_TAG, "%s cropRegion [%d,%d,%d,%d]\n", __func__, (int)face[0], (int)face[1], (int)face[2],
            (int)face[3]);
    // The face record is in crop-region coordinates; one factor, the
    // horizontal one, scales all four values into the preview.
    int32_t crop[5];
    af_adapter_copy_shared(crop, ctx->crop_region, sizeof(crop));
    const int32_t crop_w = crop[2], crop_h = crop[3];
    // Keeps the division below from a zero width. Without a crop size the box is returned
    // unscaled.
    if (crop_w != 0 && crop_h != 0) {
        // With a preview width of 1000 and a crop width of 2000 the factor is 0.5, and a face at
        // {400, 300, 200, 200} becomes {200, 150, 100, 100}.
        const float s = static_cast<float>(ctx->preview_width) / static_cast<float>(crop_w);
        rect->left = trunc_f(static_cast<float>(rect->left) * s);
        rect->top = trunc_f(static_cast<float>(rect->top) * s);
        rect->width = trunc_f(static_cast<float>(rect->width) * s);
        rect->height = trunc_f(static_cast<float>(rect->height) * s);
        // 64 bits: a face record from outside can hold any width.
        if (rect->left > int64_t(ctx->preview_width) - rect->width)
            rect->left = algo_sat_i32(int64_t(ctx->preview_width) - rect->width);
        // Moves the box up until its bottom edge fits, keeping its height: preview height 750,
        // height 100 and top 700 give top 650.
        if (rect->top > int64_t(ctx->preview_height) - rect->height)
            rect->top = algo_sat_i32(int64_t(ctx->preview_height) - rect->height);
    }
    AF_LOGD(AF_DEVICE_TAG, "%s yuv [%d,%d,%d,%d]\n", __func__, (int)rect->left, (int)rect->top, (int)rect->width,
            (int)rect->height);
    return 0;
}

// ---- statistics windows and filters -------------------------------------------------------------------

int zel_af_get_stat_data(ZelAFDeviceImpl *d, int32_t flow, void **stat, uint32_t size)
{
    (void)size;
    // Hands out the context's own statistics pointer for the flow, not a copy of the data. The
    // pointer may be null even though 0 is returned, so callers must test it.
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr || stat == nullptr)
        return -1;
    if (flow != 0 && flow != 1) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() error flow=%d\n", __func__, (int)flow);
        return -1;
    }
    *stat = ctx->af_stat[flow];
    // The first 16 bytes of the area, read only for the log line; they stay 0 when there is no
    // area.
    uint64_t v[2] = {0, 0};
    if (ctx->af_stat[flow] != nullptr)
        memcpy(v, ctx->af_stat[flow], sizeof(v));
    AF_LOGI(AF_DEVICE_TAG, "%s() flow=%d statArea=%p [%llu %llu]\n", __func__, (int)flow, ctx->af_stat[flow],
            (unsigned long long)v[0], (unsigned long long)v[1]);
    return 0;
}

// Programs one focus window, index 0 to 8, of a flow from a preview rectangle. The return value
// covers the arguments, device, table and instance; an error from the statistics setter is logged
// but still ends in 0.
int zel_af_set_stat_area(ZelAFDeviceImpl *d, int32_t flow, const af_rect_t *rect, int32_t win_index)
{
    if (win_index < 0 || win_index > 8 || (flow != 0 && flow != 1) || rect == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, error params! flow=%d, win_index=%d, statArea=%p\n", __func__, (int)flow,
                (int)win_index, (const void *)rect);
        return -1;
    }
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr)
        return -1;
    cfg_tab_t *tbl = nullptr;
    stat3a_env_t env;
    // Relies on the range check above, because flow_target indexes its arrays with the flow
    // directly.
    if (!flow_target(ctx, flow, &tbl, &env, __func__))
        return -1;
    AF_LOGD(AF_DEVICE_TAG, "rectInYuv=[%d %d %d %d], flow=%d, win_index=%d\n", (int)rect->left, (int)rect->top,
            (int)rect->width, (int)rect->height, (int)flow, (int)win_index);
    const statistics_rect sr = preview_to_stat_rect(ctx, rect, __func__);
    if (stat3a_af_set_focus_window(&env, tbl, &sr, static_cast<uint32_t>(win_index)) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_focus_window(env, cfg_tbl, &statistics_rect, win_index)");
    AF_LOGI(AF_DEVICE_TAG, "%s, config stat3a focus window[%d][top_x:%d, top_y:%d, bottom_x:%d, bottom_y:%d]\n",
            __func__, (int)win_index, (int)sr.top_x, (int)sr.top_y, (int)sr.bottom_x, (int)sr.bottom_y);
    return 0;
}

// Takes the same path as zel_af_set_stat_area, but for the flow's single histogram window, hence
// no window index. Here too a setter error is only logged.
int zel_af_set_hist_window(ZelAFDeviceImpl *d, int32_t flow, const af_rect_t *rect)
{
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr)
        return -1;
    if ((flow != 0 && flow != 1) || rect == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, error params! flow=%d, histRect=%p\n", __func__, (int)flow, (const void *)rect);
        return -1;
    }
    cfg_tab_t *tbl = nullptr;
    stat3a_env_t env;
    if (!flow_target(ctx, flow, &tbl, &env, __func__))
        return -1;
    AF_LOGD(AF_DEVICE_TAG, "rectInYuv=[%d %d %d %d], flow=%d\n", (int)rect->left, (int)rect->top, (int)rect->width,
            (int)rect->height, (int)flow);
    const statistics_rect sr = preview_to_stat_rect(ctx, rect, __func__);
    if (stat3a_af_set_hist_window(&env, tbl, &sr) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_hist_window(env, cfg_tbl, &statistics_rect)");
    AF_LOGI(AF_DEVICE_TAG, "%s, config hist window [top_x:%d, top_y:%d, bottom_x:%d, bottom_y:%d]\n", __func__,
            (int)sr.top_x, (int)sr.top_y, (int)sr.bottom_x, (int)sr.bottom_y);
    return 0;
}

// Writes the four filter coefficient sets and then the algorithm parameters into the flow's table.
// The steps do not depend on each other's result: a failing one is logged, the next still runs,
// and the function returns 0.
int zel_af_set_algo_config(ZelAFDeviceImpl *d, int32_t flow, const void *config)
{
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr || config == nullptr)
        return -1;
    if (flow != 0 && flow != 1) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() error flow=%d\n", __func__, (int)flow);
        return -1;
    }
    // The pipe selection is read from the flow's instance record: a flow
    // without one (no second camera) has nothing to read it from. A table not
    // prepared yet goes to the setters, which refuse it.
    const algo_inst_ctx_t *inst = ctx->inst_ctx[flow];
    if (inst == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null env paras\n", __func__);
        return -1;
    }
    cfg_tab_t *tbl = ctx->cfg_tbl[flow];
    const uint32_t pipes = inst->env[0].pipe_selection;
    // The untyped pointer must refer to a complete af_algo_config_t; nothing here can verify that.
    const auto *c = static_cast<const af_algo_config_t *>(config);
    if (stat3a_af_set_flt_coef(pipes, tbl, AF_FILTER_X_V, &c->filter_data.filter_x_v) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_flt_coef(env->pipe_selection, context->cfg_tbl[flow], x_v, "
                                     "(af_filter_value_t *)(&config->filter_data.filter_x_v))");
    if (stat3a_af_set_flt_coef(pipes, tbl, AF_FILTER_X_H, &c->filter_data.filter_x_h) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_flt_coef(env->pipe_selection, context->cfg_tbl[flow], x_h, "
                                     "(af_filter_value_t *)(&config->filter_data.filter_x_h))");
    if (stat3a_af_set_flt_coef(pipes, tbl, AF_FILTER_Y_V, &c->filter_data.filter_y_v) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_flt_coef(env->pipe_selection, context->cfg_tbl[flow], y_v, "
                                     "(af_filter_value_t *)(&config->filter_data.filter_y_v))");
    if (stat3a_af_set_flt_coef(pipes, tbl, AF_FILTER_Y_H, &c->filter_data.filter_y_h) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_flt_coef(env->pipe_selection, context->cfg_tbl[flow], y_h, "
                                     "(af_filter_value_t *)(&config->filter_data.filter_y_h))");
    const af_set_param_t &p = c->algo_param;
    AF_LOGI(AF_DEVICE_TAG, "%s() fdog_dog(%d) square_en(%d) thld_en(%d) thld(%d) grad_direction(%d) hist_shift(%d)\n",
            __func__, (int)p.fdog_dog, (int)p.square_en, (int)p.thld_en, (int)p.thld, (int)p.grad_direction,
            (int)p.hist_shift);
    if (stat3a_af_set_param(pipes, tbl, &p) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "stat3a_af_set_param(env->pipe_selection, context->cfg_tbl[flow], "
                                     "(af_set_param_t*)(&config->algo_param))");
    return 0;
}
