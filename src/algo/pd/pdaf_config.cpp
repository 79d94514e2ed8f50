// PDAF glue: PD-area configuration. Lays out the 8 PD windows in preview
// coordinates (around the focus rectangle, or a default layout by preview
// size), converts them to raw and PD-area (all-pixel) coordinates and sends
// the area request to the sensor.
#include <cstring>

#include "algo/pd/pdaf_glue_int.h"

namespace {

// Wide enough for any placement of 32-bit sizes; stored in 16 bits at the end.
struct rect_t {
    int64_t x;
    int64_t y;
    int64_t w;
    int64_t h;
};

// Single-precision value to an unsigned integer, negatives to 0. A value
// past the top (a size divided by a preview height of 0) is held there, one
// that is no number (0 / 0) counts as 0.
uint32_t u(float v)
{
    if (!(v > 0.0f))
        return 0u;
    return v >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

rect_t centred(int32_t cx, int32_t cy, uint32_t a, uint32_t b)
{
    return rect_t{cx - static_cast<int64_t>(a / 2), cy - static_cast<int64_t>(b / 2), a, b};
}

struct focus_t {
    int32_t x, y;
    uint32_t w, h, pw, ph;
    rect_t placed(uint32_t a, uint32_t b) const
    {
        int32_t px = 0, py = 0;
        scale_focus_window(w, h, x, y, pw, ph, a, b, &px, &py);
        return rect_t{px, py, a, b};
    }
};

// Windows around a focus rectangle: the innermost, the rectangle, growing
// windows of the preview's aspect, half the preview, the whole preview.
void focus_layout(const pdaf_glue_t &g, const focus_t &f, rect_t *win)
{
    const uint32_t step = u(static_cast<float>(32 * f.pw) / static_cast<float>(f.ph));
    const uint32_t base = u(static_cast<float>(f.pw * f.h) / static_cast<float>(f.ph));
    PDAF_LOGD_AT("PDAFGenFlexResSettings", "PDAFGenFlexResSettings() window0[%d,%d,%d,%d]\n", f.x, f.y, (int)f.w,
                 (int)f.h);
    PDAF_LOGD_AT("PDAFGenFlexResSettings", "PDAFGenFlexResSettings() new_window_base[%d,%d], preview[%d,%d]\n",
                 (int)base, (int)f.h, (int)f.pw, (int)f.ph);
    const rect_t rect{f.x, f.y, f.w, f.h};
    int32_t first;
    if (g.v->dual) {
        win[0] = rect;
        first = 1;
    } else {
        win[0] = f.placed(f.w / 2, f.h / 2);
        win[1] = rect;
        first = 2;
    }
    for (int32_t i = first, k = 0; i <= 5; i++, k++) {
        win[i] = f.placed(base + k * step, f.h + 32 * k);
        PDAF_LOGD_AT("PDAFGenFlexResSettings", "PDAFGenFlexResSettings() window%d[%d,%d,%d,%d]\n", i, (int)win[i].x,
                     (int)win[i].y, (int)win[i].w, (int)win[i].h);
    }
    win[6] = f.placed(f.pw / 2, f.ph / 2);
    win[7] = rect_t{0, 0, f.pw, f.ph};
}

struct fixed_layout_t {
    uint32_t pw, ph;
    rect_t single[3];
};

// Previews with windows of their own; their centre is the preview's.
const fixed_layout_t fixed_layouts[] = {
    {1920, 1080, {{906, 486, 108, 108}, {852, 432, 216, 216}, {768, 432, 384, 216}}},
    {1440, 1080, {{666, 486, 108, 108}, {612, 432, 216, 216}, {576, 432, 288, 216}}},
    {1152, 864, {{522, 378, 108, 108}, {468, 324, 216, 216}, {432, 324, 288, 216}}},
};

// Without a focus rectangle: windows centred on the preview, by preview size.
void default_layout(const pdaf_glue_t &g, uint32_t pw, uint32_t ph, rect_t *win)
{
    const uint32_t gw = pw / 16, gh = ph / 16;
    const int32_t cx = static_cast<int32_t>(pw / 2), cy = static_cast<int32_t>(ph / 2);
    rect_t single[3];
    bool fixed = false;
    for (const fixed_layout_t &l : fixed_layouts) {
        if (l.pw == pw && l.ph == ph) {
            memcpy(single, l.single, sizeof single);
            fixed = true;
        }
    }
    if (!fixed && pw == 2304 && (ph == 1296 || ph == 1728)) {
        single[0] = centred(cx, cy, 3 * gh, 3 * gh);
        single[1] = centred(cx, cy, 3 * gw, 3 * gh);
        single[2] = centred(cx, cy, 4 * gw, 4 * gh);
    } else if (!fixed) {
        single[0] = centred(cx, cy, 216, 216);
        single[1] = centred(cx, cy, 2 * gw, 2 * gh);
        single[2] = centred(cx, cy, 4 * gw, 4 * gh);
    }
    if (g.v->dual) {
        // The dual-camera copy starts one window further out where the
        // preview has windows of its own.
        win[0] = single[fixed ? 1 : 0];
        win[1] = single[fixed ? 2 : 1];
        win[2] = centred(cx, cy, 4 * gw, 4 * gh);
    } else {
        memcpy(win, single, sizeof single);
    }
    win[3] = centred(cx, cy, 5 * gw, 5 * gh);
    win[4] = centred(cx, cy, 6 * gw, 6 * gh);
    win[5] = centred(cx, cy, 8 * gw, 8 * gh);
    win[6] = centred(cx, cy, 12 * gw, 12 * gh);
    win[7] = centred(cx, cy, pw, ph);
}

// Preview windows -> raw -> all-pixel; the OR of the raw conversions.
int32_t convert_windows(const pdaf_glue_t &g, const rect_t *win)
{
    PdafState *st = g.st;
    int32_t r = 0;
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        const PdafWindow &p = st->winPreview.win[i] = pdaf_window16(win[i].x, win[i].y, win[i].w, win[i].h);
        const af_rect_t yuv{p.x, p.y, p.width, p.height};
        af_rect_t raw{0, 0, 0, 0};
        r |= g.dev->af_yuvrect_to_rawrect(g.dev, &yuv, &raw);
        st->winRaw.win[i] = pdaf_window16(raw.left, raw.top, raw.width, raw.height);
        const PdAddress a =
            PDAFRawRectToPdafRect(g, raw.left, raw.top, raw.left + raw.width - 1, raw.top + raw.height - 1);
        st->winAllPixel.win[i] =
            pdaf_window16(a.sta.x, a.sta.y, int64_t(a.end.x) + 1 - a.sta.x, int64_t(a.end.y) + 1 - a.sta.y);
        PDAF_LOGI_AT("PDAFGenFlexResSettings",
                     "window %d, preview rect[%d,%d,%d,%d] allPixelAddress start(%d,%d) end(%d,%d)\n", i, p.x, p.y,
                     p.width, p.height, a.sta.x, a.sta.y, a.end.x, a.end.y);
    }
    return r;
}

int32_t PDAFGenFlexResSettings(const pdaf_glue_t &g, const PdafAfInput *in)
{
    const uint32_t pw = in->previewImageWidth, ph = in->previewImageHeight;
    rect_t win[PDAF_WINDOWS];
    focus_t f{static_cast<int32_t>(in->rectStartX), static_cast<int32_t>(in->rectStartY), in->rectWidth,
              in->rectHeight, pw, ph};
    // The focus rectangle is laid out as it comes, also where it reaches out
    // of the preview (a negative left or top arrives as a large number).
    if (f.w != 0 && f.h != 0) {
        focus_layout(g, f, win);
    } else {
        default_layout(g, pw, ph, win);
    }
    return convert_windows(g, win);
}

void PDAFGetFlexibleArea(PdafState *st)
{
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        const PdafWindow &raw = st->winRaw.win[i];
        st->flexibleArea.enable[i] = 1;
        st->flexibleArea.win[i] =
            PdafFlexibleWindow{raw.x, raw.y, static_cast<uint16_t>(raw.x + raw.width - 1),
                               static_cast<uint16_t>(raw.y + raw.height - 1)};
    }
}

// Fixed modes: window 0 of each set is one area of the grid, from the
// module's area origin.
void PDAFGenFixedResSettings(const pdaf_glue_t &g, const PdafAfInput *in)
{
    PdafState *st = g.st;
    const PdafGeometry *geo = pdaf_geometry(g);
    const float sx = 4608.0f / static_cast<float>(in->previewImageWidth);
    const float sy = 3456.0f / static_cast<float>(in->previewImageHeight);
    uint16_t w = st->winRaw.win[0].width, h = st->winRaw.win[0].height;
    if (st->areaMode == AREA_MODE_FIXED_16_12 || st->areaMode == AREA_MODE_FIXED_8_6) {
        if (st->areaMode == AREA_MODE_FIXED_16_12) {
            ISP_LOGD(PDAF_TAG, "PDAFGenFixedResSettings() areaMode == AREA_MODE_FIXED_16_12\n");
            w = geo->areaWidth16x12;
            h = geo->areaHeight16x12;
        } else {
            ISP_LOGD(PDAF_TAG, "PDAFGenFixedResSettings() areaMode == AREA_MODE_FIXED_8_6\n");
            w = geo->areaWidth8x6;
            h = geo->areaHeight8x6;
        }
        st->winAllPixel.win[0].width = st->winRaw.win[0].width = w;
        st->winAllPixel.win[0].height = st->winRaw.win[0].height = h;
    }
    const uint16_t ox = geo->xOffset, oy = geo->yOffset;
    st->winAllPixel.win[0].x = ox;
    st->winAllPixel.win[0].y = oy;
    st->winAllPixel.offsetX = ox;
    st->winAllPixel.offsetY = oy;
    st->winRaw.win[0].x = 0;
    st->winRaw.win[0].y = 0;
    st->winRaw.offsetX = ox;
    st->winRaw.offsetY = oy;
    st->winPreview.win[0] = PdafWindow{0, 0, static_cast<uint16_t>(u(w / sx + 0.5f)), static_cast<uint16_t>(u(h / sy + 0.5f))};
    st->winPreview.offsetX = static_cast<uint16_t>(u(ox / sx + 0.5f));
    st->winPreview.offsetY = static_cast<uint16_t>(u(oy / sy + 0.5f));
    ISP_LOGD(PDAF_TAG, "PDAFGenFixedResSettings() end\n");
}

// The fixed-mode request: one area, the grid's whole extent in raw coordinates.
int32_t fixed_request(const pdaf_glue_t &g, const PdafAfInput *in)
{
    PdafState *st = g.st;
    PDAFGenFixedResSettings(g, in);
    PdafFixedArea &a = st->fixedArea;
    a.PD_AREA_X_OFFSET = static_cast<uint16_t>(st->winRaw.offsetX);
    a.PD_AREA_Y_OFFSET = static_cast<uint16_t>(st->winRaw.offsetY);
    a.PD_AREA_WIDTH = st->winRaw.win[0].width;
    a.PD_AREA_HEIGHT = st->winRaw.win[0].height;
    st->areaPara.area[0] = pdaf_area_t{1, a.PD_AREA_X_OFFSET, a.PD_AREA_Y_OFFSET,
                                       static_cast<uint16_t>(a.PD_AREA_X_OFFSET + a.PD_AREA_WIDTH - 1),
                                       static_cast<uint16_t>(a.PD_AREA_Y_OFFSET + a.PD_AREA_HEIGHT - 1)};
    st->areaPara.area_count = 1;
    const int32_t r = g.dev->pdaf_set_area_para(g.dev, &st->areaPara);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() fixedArea->PD_AREA_X_OFFSET = %hu\n", a.PD_AREA_X_OFFSET);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() fixedArea->PD_AREA_Y_OFFSET = %hu\n", a.PD_AREA_Y_OFFSET);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() fixedArea->PD_AREA_WIDTH = %hu\n", a.PD_AREA_WIDTH);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() fixedArea->PD_AREA_HEIGHT = %hu\n", a.PD_AREA_HEIGHT);
    return r;
}

const char *const coord_names[24] = {
    "img_orientation_h", "img_orientation_v", "hdr_mode_en",       "hdr_reso_redu_h",      "hdr_reso_redu_v",
    "x_add_sta",         "y_add_sta",         "x_add_end",         "y_add_end",            "x_out_size",
    "y_out_size",        "x_evn_inc",         "x_odd_inc",         "y_evn_inc",            "y_odd_inc",
    "scale_mode",        "scale_m",           "dig_crop_x_offset", "dig_crop_y_offset",    "dig_crop_image_width",
    "dig_crop_image_height", "binning_mode",  "binning_type_h",    "binning_type_v",
};

}  // namespace

// A window value outside 0..65535 (a rectangle reaching left of or above the
// preview, an inverted transform result) held at the edge of its 16-bit field
// instead of cut to its low bits, which would move the window far away.
PdafWindow pdaf_window16(int64_t x, int64_t y, int64_t w, int64_t h)
{
    auto field = [](int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); };
    return PdafWindow{field(x), field(y), field(w), field(h)};
}

void scale_focus_window(uint32_t focusW, uint32_t focusH, int32_t focusX, int32_t focusY, uint32_t previewW,
                        uint32_t previewH, uint32_t winW, uint32_t winH, int32_t *outX, int32_t *outY)
{
    const uint32_t a = winW >= previewW ? previewW : winW;
    const uint32_t b = winH >= previewH ? previewH : winH;
    int64_t x = static_cast<int64_t>(focusX) + focusW / 2 - a / 2;
    if (x < 0)
        x = 0;
    if (x + a > static_cast<int64_t>(previewW) - 1) {
        x = static_cast<int64_t>(previewW) - 1 - a;
        if (x < 0)
            x = 0;
    }
    int64_t y = static_cast<int64_t>(focusY) + focusH / 2 - b / 2;
    if (y < 0)
        y = 0;
    if (y + b > static_cast<int64_t>(previewH) - 1) {
        y = static_cast<int64_t>(previewH) - 1 - b;
        if (y < 0)
            y = 0;
    }
    *outX = static_cast<int32_t>(x);
    *outY = static_cast<int32_t>(y);
}

PdAddress PDAFRawRectToPdafRect(const pdaf_glue_t &g, int32_t xs, int32_t ys, int32_t xe, int32_t ye)
{
    return g.v->trans(PdAddress{{xs, ys}, {xe, ye}}, &g.st->pdafCoordSetting);
}

void PDAFPrintfUseInfo(const pdaf_glue_t &g)
{
    if (!isp_log_on(LOG_LEVEL_D))
        return;
    const int32_t *field = &g.st->pdafCoordSetting.img_orientation_h;
    ISP_LOGD(PDAF_TAG, "----PDAFPrintfUseInfo() start----\n");
    for (int32_t i = 0; i < 24; i++)
        ISP_LOGD(PDAF_TAG, "%-22s= %d\n", coord_names[i], field[i]);
    ISP_LOGD(PDAF_TAG, "----PDAFPrintfUseInfo() end----\n");
}

int32_t pdaf_configure(const pdaf_glue_t &g, const PdafAfInput *in)
{
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD()\n");
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->previewImageWidth = %u\n", in->previewImageWidth);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->previewImageHeight = %u\n",
                 in->previewImageHeight);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectStartX = %u\n", in->rectStartX);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectStartY = %u\n", in->rectStartY);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectStartX + pdafAfInput->rectWidth = %u\n",
                 in->rectStartX + in->rectWidth);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectStartY + pdafAfInput->rectHeight = %u\n",
                 in->rectStartY + in->rectHeight);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectWidth = %u\n", in->rectWidth);
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() pdafAfInput->rectHeight = %u\n", in->rectHeight);
    // A core without a context or PDAF state: nothing to configure (a null
    // dereference).
    if (g.st == nullptr || g.dev == nullptr) {
        PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() returned %d\n", -1);
        return -1;
    }
    PdafState *st = g.st;
    st->areaMode = AREA_MODE_FLEXIBLE;
    st->areaPara.area_mode = AREA_MODE_FLEXIBLE;

    int32_t r = g.dev->pdaf_get_sensor_mode(g.dev, &st->imageSensorMode);
    PDAF_LOGI_AT(g.v->name.configure, "PDAFConfigurePD() pdafSensorInput.imageSensorMode = %ld\n",
                 (long)st->imageSensorMode);
    r |= g.dev->pdaf_get_cur_sensor_mode(g.dev, &st->pdafCoordSetting);
    PDAFPrintfUseInfo(g);
    if (r == 0 && st->areaMode != AREA_MODE_FLEXIBLE) {
        // Not reached while every configuration sets the flexible mode first.
        r = fixed_request(g, in);
    } else if (r == 0) {
        PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() areaMode = %d\n", st->areaMode);
        const int32_t f = PDAFGenFlexResSettings(g, in);
        PDAFGetFlexibleArea(st);
        int32_t count = 0;
        for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
            const PdafFlexibleWindow &w = st->flexibleArea.win[i];
            st->areaPara.area[i] = pdaf_area_t{st->flexibleArea.enable[i], w.x_sta, w.y_sta, w.x_end, w.y_end};
            if (st->areaPara.area[i].area_enable == 1)
                count++;
        }
        st->areaPara.area_count = count;
        PDAF_LOGI_AT(g.v->name.configure, "PDAFConfigurePD() area_mode = %d, area_count = %d\n", st->areaPara.area_mode,
                     count);
        r = g.dev->pdaf_set_area_para(g.dev, &st->areaPara) | f;
    }
    PDAF_LOGD_AT(g.v->name.configure, "PDAFConfigurePD() returned %d\n", r);
    return r;
}

int32_t LumoPDAFConfigurePD(const PdafAfInput *input, void *unused, zel_afcore_t *core)
{
    (void)unused;
    return pdaf_configure(pdaf_glue(core, &pdaf_lumo), input);
}

int32_t OruPDAFConfigurePD(const PdafAfInput *input, void *unused, zel_afcore_t *core)
{
    (void)unused;
    return pdaf_configure(pdaf_glue(core, &pdaf_oru), input);
}
