// Device information and statistics of the single-camera core: exposure,
// sizes, focus rectangle, landmarks and sensors of the frame, and the
// normalised focus values of the statistics windows.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

// Turns what the camera device reports into the handle fields that focusing works with.
// LumoAFGetDeviceInfo runs first for a frame: it reads sensors, exposure, zoom and sizes, then the
// focus rectangle and landmarks, and from these derives the crop ratio and the landmark rectangle.
// LumoAFGetISPDATA then copies the window sums and divides each by the pixel area of its window,
// scaled by that crop ratio, so the sizes must be known before the focus values mean anything.
// LumoVAFGetIspDatA is the short form with a single window. Both go through fetch_stats, pixels
// and fv_of and leave their results in the handle.
constexpr int kShiftNormal = 4;
// The shift sets how fine a focus value is. A sum of 1000 over 300 pixels gives 53 with shift 4
// and 6826 with shift 11, so values taken with different shifts cannot be compared with each
// other.
constexpr int kShiftPointLight = 11;
constexpr int kShiftLarge = 8;
constexpr int32_t kNightZonePixels = 14400;

// The window number must lie within the copied block, as it is not checked here. memcpy reads the
// sum without any demand on alignment.
int64_t stat_sum(const ST_AF_DATA_HANDLE *h, int window)
{
    int64_t v = 0;
    memcpy(&v, h->statCopy + 8 * window, sizeof(v));
    return v;
}

// Area of a window after scaling by the crop ratio. The product is taken in 64 bits, so large
// sides do not overflow before the scaling. With a ratio of 16, a 100 by 100 window counts as
// 160000 pixels.
int64_t pixels(const ST_AF_DATA_HANDLE *h, const af_rect_t &r)
{
    const double n = static_cast<double>(static_cast<int64_t>(r.width) * r.height) * h->fCropAreaRatio;
    // Written as a negated test so that NaN is caught too; a plain n < 0 would let NaN reach the
    // integer cast, which is undefined for it.
    if (!(n >= 0.0))
        return 0;
    // The cap stays below the int64 limit because casting a double past that limit is undefined.
    return n >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(n);
}

// (sum << shift) / count as a 32-bit FV, signed and truncated toward zero.
int32_t fv_of(int64_t sum, int shift, int64_t count)
{
    // A window without pixels would divide by zero: no focus value.
    if (count <= 0)
        return 0;
    // A sum whose shift leaves 64 bits, or a quotient past int32, would keep
    // only its low bits: it saturates instead.
    if (sum > (INT64_MAX >> shift))
        return INT32_MAX;
    // The negative limit divides exactly by the power of two, so a sum equal to it still fits and
    // only smaller ones saturate.
    if (sum < (INT64_MIN >> shift))
        return INT32_MIN;
    // Multiplies instead of shifting because the sum may be negative. With shift 4, a sum of -1000
    // over 300 pixels gives -16000 / 300, which truncates to -53.
    return lumo_sat_i64(sum * (static_cast<int64_t>(1) << shift) / count);
}

// Asks the device for the statistics block and copies it, so that the focus values of one call
// come from the same data. On failure it returns -1 before touching pStat or the copy, which then
// still hold the previous frame.
int fetch_stats(ST_AF_DATA_HANDLE *h, int flow)
{
    ZelAFDeviceImpl *d = h->afdevice;
    void *stat = nullptr;
    if (d->af_get_stat_data == nullptr || d->af_get_stat_data(d, flow, &stat, LUMO_STAT_SIZE) != 0 ||
        stat == nullptr)
        return -1;
    h->pStat = stat;
    // The length is that of the copy, so the block handed over by the device must be at least that
    // long.
    memcpy(h->statCopy, stat, sizeof(h->statCopy));
    return 0;
}

}  // namespace

// The three sensors are read independently: a failed one is logged and keeps its last samples in
// the handle, while the others are still updated. Only the gyro's result is returned, and
// LumoAFGetDeviceInfo ignores even that, so a sensor failure does not stop the frame.
int AFDeviceCheckSensor(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    af_motion_samples_t g;
    // Zeroed first, so that anything the device leaves unwritten is copied as 0 and not as stack
    // contents.
    memset(&g, 0, sizeof(g));
    if (d->af_get_gsensor_data == nullptr || d->af_get_gsensor_data(d, &g) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: af_get_gsensor_data error!\n");
    } else {
        // The count is kept as reported: every reader bounds its own loop to
        // the seven samples the block holds, and a frame of 0 or more than 7
        // samples repeats the reference in the g-sensor path.
        memcpy(h->gsensor, &g, sizeof(h->gsensor));
    }
    af_motion_samples_t a;
    memset(&a, 0, sizeof(a));
    if (d->af_get_asensor_data == nullptr || d->af_get_asensor_data(d, &a) != 0)
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: af_get_asensor_data error!\n");
    else
        memcpy(h->devWords141, &a, sizeof(h->devWords141));
    af_gyro_samples_t y;
    memset(&y, 0, sizeof(y));
    const int r = d->af_get_gyro_sensor_data != nullptr ? d->af_get_gyro_sensor_data(d, &y) : -1;
    if (r != 0)
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: af_get_gyro_sensor_data error!\n");
    else
        memcpy(h->gyro, &y, sizeof(h->gyro));
    return r;
}

// Exposure time and a positive gain are required; without either the result is -1 and the later
// fields keep their earlier values. Stability and frame rate are optional and fall back to 0 and
// 30.
int AFGetDeviceAer(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    // A constant, not a reading, and it is set even when the exposure read then fails.
    h->iso = 32;
    if (d->af_get_actual_exposure == nullptr || d->af_get_actual_exposure(d, flow, &h->exposure_time) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_actual_exposure\n");
        return -1;
    }
    // A missing callback gives 0 and so ends in the same error branch as an illegal gain.
    h->ae_gain = d->af_get_ae_gain != nullptr ? d->af_get_ae_gain(d) : 0;
    if (h->ae_gain <= 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal ae_gain %d\n", h->ae_gain);
        return -1;
    }
    h->ae_stable = d->af_get_ae_stable != nullptr ? d->af_get_ae_stable(d, flow) : 0;
    LUMO_LOGD("ae_gain %4d,ae_stable %4d, exposure_time %4d iso %4d\n", h->ae_gain, h->ae_stable, h->exposure_time,
              h->iso);
    const int fps = d->af_get_frame_rate != nullptr ? d->af_get_frame_rate(d) : 0;
    h->iFps = fps > 0 ? fps : 30;
    h->iAWBratio = 256;
    return 0;
}

// Raw and crop sizes are required and end the call with -1. The preview size is not: after a
// failed read the previous one stays in the handle and is used for the ratio.
int AFCheckSize(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    uint32_t pw = 0, ph = 0;
    if (d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &pw, &ph) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal preview_size\n");
    } else {
        h->preview_width = static_cast<int32_t>(pw);
        h->preview_height = static_cast<int32_t>(ph);
        // Out-of-range sizes are only logged; they have already been stored and remain in use.
        if (pw < 1 || pw > 4096 || ph < 1 || ph > 4096)
            LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal preview width or height\n");
    }
    uint32_t rw = 0, rh = 0;
    if (d->af_get_raw_size == nullptr || d->af_get_raw_size(d, &rw, &rh) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal raw_size\n");
        return -1;
    }
    if (rw == 0 || rh == 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal raw width or height\n");
        return -1;
    }
    h->raw_width = static_cast<int32_t>(rw);
    h->raw_height = static_cast<int32_t>(rh);
    int32_t cw = 0, ch = 0;
    if (d->af_get_crop_raw_size == nullptr || d->af_get_crop_raw_size(d, &cw, &ch) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal crop_size\n");
        return -1;
    }
    if (cw == 0 || ch == 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal raw width or height\n");
        return -1;
    }
    h->crop_width = cw;
    h->crop_height = ch;
    // Without a preview width there is nothing to divide by, and a ratio of 1 leaves window areas
    // unscaled.
    if (h->preview_width == 0) {
        h->fCropAreaRatio = 1.0f;
    } else {
        // The width ratio is squared because it scales areas; the height is taken to follow the
        // same ratio. A crop width of 4000 over a preview width of 1000 gives 4, stored as 16.
        const float r = static_cast<float>(cw) / static_cast<float>(h->preview_width);
        h->fCropAreaRatio = r * r;
    }
    LUMO_LOGD("preview[%d %d] raw[%d %d] crop[%d %d]\n", h->preview_width, h->preview_height, h->raw_width,
              h->raw_height, cw, ch);
    return 0;
}

// Takes three points as x, y pairs and answers 0 for usable, -1 for not, so callers compare with
// 0.
int is_landmark_reliable(const int32_t *p)
{
    // A point fails only when both coordinates are zero or less: (0, 0) is refused, (0, 50)
    // passes. Landmarks left at their zero start values are refused here.
    for (int i = 0; i < 3; i++)
        if (p[2 * i] <= 0 && p[2 * i + 1] <= 0)
            return -1;
    // Two points in the same place leave no direction or distance to work with.
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (p[2 * i] == p[2 * j] && p[2 * i + 1] == p[2 * j + 1])
                return -1;
    return 0;
}

// Grows the bounding box of the three points, by amounts taken from the distance E between the
// first two and the distance M from their midpoint to the third. The direction of the line through
// the first two decides which sides grow, and the result is then fitted to the preview. The bare
// box is written to the output before the area check, so the caller gets a rectangle even when the
// answer is -1.
int convert_landmark_to_rect(zel_afcore_t *core, const int32_t *p, const af_rect_t *focus, af_rect_t *out)
{
    (void)focus;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int32_t x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5];
    int32_t minx = x0, maxx = x0, miny = y0, maxy = y0;
    for (int i = 1; i < 3; i++) {
        minx = p[2 * i] < minx ? p[2 * i] : minx;
        maxx = p[2 * i] > maxx ? p[2 * i] : maxx;
        miny = p[2 * i + 1] < miny ? p[2 * i + 1] : miny;
        maxy = p[2 * i + 1] > maxy ? p[2 * i + 1] : maxy;
    }
    const af_rect_t box = {minx, miny, maxx - minx, maxy - miny};
    *out = box;
    if (box.width == 0 || box.height == 0) {
        LUMO_LOGE("input landmark point is ilegal\n");
        return -1;
    }
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
    const int32_t E = algo_sat_i32(lumo_sqrt(static_cast<double>(fdx * fdx + fdy * fdy)));
    const int32_t mx = (x0 + x1) / 2 - x2, my = (y0 + y1) / 2 - y2;
    const float fmx = static_cast<float>(mx), fmy = static_cast<float>(my);
    const int32_t M = algo_sat_i32(lumo_sqrt(static_cast<double>(fmx * fmx + fmy * fmy)));
    // For the points (100,100), (160,100) and (130,150), E is 60 and M is 50, so the amounts are
    // 20, 30 and 12. The box {100,100,60,50} falls in the first row below and becomes
    // {80,58,100,80}.
    const int32_t e3 = E / 3, e2 = E / 2, m4 = M / 4;
    af_rect_t r = box;
    // Absolute run over rise: below 0.7 the line is steep, above 1.428 it is flat, and between
    // them it is diagonal. For a level line the 0.0 only avoids the division, since the first two
    // rows catch that case before the ratio is used.
    const double ratio = dy != 0 ? (static_cast<double>(dx) / dy < 0 ? -static_cast<double>(dx) / dy
                                                                      : static_cast<double>(dx) / dy)
                                 : 0.0;
    // Rows tested in order; the first that matches applies.
    int32_t dl, dt, dw, dh;
    if (dy == 0 && dx >= 0) {
        dl = -e3, dt = -(e2 + m4), dw = 2 * e3, dh = e2;
    } else if (dy == 0) {
        dl = -e3, dt = m4, dw = 2 * e3, dh = e2;
    } else if (ratio < 0.7 && dy > 0) {
        // Steep rows are the flat ones turned by a quarter: the large growth of 2 * e3 goes to the
        // height and the shift by m4 to the left edge.
        dl = m4, dt = -e3, dw = e2, dh = 2 * e3;
    } else if (ratio > 1.428 && dx < 0) {
        dl = -e3, dt = m4, dw = 2 * e3, dh = e2;
    } else if (ratio < 0.7 && dy < 0) {
        dl = -(e2 + m4), dt = -e3, dw = e2, dh = 2 * e3;
    } else if (ratio > 1.428 && dx > 0) {
        dl = -e3, dt = -(e2 + m4), dw = 2 * e3, dh = e2;
    } else {
        // A diagonal line grows the box by a third of E on each side, so its centre stays where it
        // was.
        dl = -e3, dt = -e3, dw = 2 * e3, dh = 2 * e3;
    }
    r.left += dl;
    r.top += dt;
    r.width += dw;
    r.height += dh;
    const af_rect_t ori = r;
    // Position is settled before size, because the width and height limits further down are
    // computed from the final left and top. Only the edge moves here: left -10 with width 100
    // becomes left 2, still 100 wide.
    if (r.left < 0) {
        r.left = 2;
        LUMO_LOGI("landmark_rect left < 0\n");
    }
    if (static_cast<uint32_t>(r.left) > static_cast<uint32_t>(h->preview_width)) {
        r.left = box.left;
        LUMO_LOGI("landmark_rect left > preview_width\n");
    }
    if (r.top < 0) {
        r.top = 2;
        LUMO_LOGI("landmark_rect top < 0\n");
    }
    if (static_cast<uint32_t>(r.top) > static_cast<uint32_t>(h->preview_height)) {
        r.top = box.top;
        LUMO_LOGI("landmark_rect top > preview_height\n");
    }
    // The unsigned comparison also treats a negative sum as outside. In a preview 1000 wide, left
    // 950 and width 100 reach 1050, so the width becomes 48 and the right edge 998.
    if (static_cast<uint32_t>(r.left + r.width) > static_cast<uint32_t>(h->preview_width)) {
        r.width = h->preview_width - 2 - r.left;
        LUMO_LOGI("landmark_rect width is out of preview size\n");
    }
    if (static_cast<uint32_t>(r.top + r.height) > static_cast<uint32_t>(h->preview_height)) {
        r.height = h->preview_height - 2 - r.top;
        LUMO_LOGI("landmark_rect height is out of preview size\n");
    }
    *out = r;
    LUMO_LOGI("ori landmark[%d, %d, %d, %d], final landmark[%d, %d, %d, %d], vector:[%f,%f], widthOfEye2Eye:%d, "
              "heightEye2Mouth:%d\n",
              ori.left, ori.top, ori.width, ori.height, r.left, r.top, r.width, r.height, static_cast<double>(fdx),
              static_cast<double>(fdy), E, M);
    return 0;
}

// Inputs fall in two groups. Exposure, zoom, sizes, focus rectangle and landmarks are required,
// and the first failure returns -1 with the later fields not refreshed. Everything from the video
// mode on is optional: a failure is remembered, logged once at the end, and the call still returns
// 0. Sizes are read before landmarks because the landmark rectangle is limited by the preview
// size.
int LumoAFGetDeviceInfo(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    (void)AFDeviceCheckSensor(core);
    if (AFGetDeviceAer(flow, core) != 0)
        return -1;
    // Only a negative answer is a failure here, unlike the other callbacks, where any nonzero
    // answer is.
    if (d->af_get_zoom_ratio == nullptr || d->af_get_zoom_ratio(d, &h->iZoom) < 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal zoom_ratio\n");
        return -1;
    }
    LUMO_LOGD("iZoom %d\n", h->iZoom);
    // The target-tracking mode set by command; a failed read is no tracking.
    if (d->af_get_target_track_mode == nullptr || d->af_get_target_track_mode(d, &h->iTrackMode) != 0)
        h->iTrackMode = 0;
    LUMO_LOGD("track mode %d\n", h->iTrackMode);
    if (AFCheckSize(core) != 0)
        return -1;
    af_focus_rect_t focus = {};
    if (d->af_get_focus_rect == nullptr || d->af_get_focus_rect(d, &focus) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_focus_rect\n");
        return -1;
    }
    h->mFocusRect = focus.rect;
    LUMO_LOGD("rect[%d %d %d %d]\n", h->mFocusRect.left, h->mFocusRect.top, h->mFocusRect.width, h->mFocusRect.height);
    int32_t lm[6] = {0, 0, 0, 0, 0, 0};
    if (d->af_get_face_landmark == nullptr || d->af_get_face_landmark(d, lm) != 0) {
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_face_landmark\n");
        return -1;
    }
    memcpy(h->landmarkData, lm, sizeof(lm));
    LUMO_LOGD("landmark[%d,%d,%d,%d,%d,%d]\n", lm[0], lm[1], lm[2], lm[3], lm[4], lm[5]);
    // Reliable landmarks give the rectangle the conversion leaves, whatever it
    // answers: the bare box of points on one row or column too (the focus
    // value over a window without area is 0, not a division).
    if (is_landmark_reliable(lm) == 0) {
        (void)convert_landmark_to_rect(core, lm, &h->mFocusRect, &h->stLandmarkRect);
        h->face.bLandmarkRectValid = 1;
        h->face.stFaceLandmarkRect = h->stLandmarkRect;
    } else {
        h->face.bLandmarkRectValid = 0;
    }

    bool failed = false;
    if (d->af_get_video_mode == nullptr || d->af_get_video_mode(d, &h->videoMode) != 0)
        failed = true;
    vcm_info_t &v = h->vcm_info;
    // After a failed read this goes by the mode still held in the handle.
    if (h->videoMode == 4) {
        if (h->af_ctrl != nullptr)
            h->af_ctrl->single_frame_af = 0;
        // The order of the two tests matters: focus state 2 brings back the half step even in
        // stages 0 to 2. A normal step of 40 gives 20 by default, 5 in stage 1, and 20 in stage 1
        // with focus state 2.
        const uint32_t ns = static_cast<uint32_t>(v.normalStep);
        uint32_t cs = ns >> 1;
        if (h->stage == 0 || h->stage == 1 || h->stage == 2)
            cs = ns >> 3;
        if (h->stage == 3 || h->stage == 4 || h->eFocusState == 2)
            cs = ns >> 1;
        v.coarseStep = static_cast<int32_t>(cs);
    } else {
        v.coarseStep = v.normalStep;
    }
    // Read into a local, so a failed read keeps the last luminance in the handle.
    int32_t lum = 0;
    if (d->af_get_ae_lum == nullptr || d->af_get_ae_lum(d, flow, &lum) != 0)
        failed = true;
    else
        h->devWord150 = lum;  // currLum
    if (d->af_get_ae_target_lum == nullptr || d->af_get_ae_target_lum(d, &h->ae_target_lum) != 0)
        failed = true;
    if (d->af_get_ae_cur_lum == nullptr || d->af_get_ae_cur_lum(d, &h->ae_cur_lum) != 0)
        failed = true;
    if (d->af_get_flash_mode == nullptr || d->af_get_flash_mode(d, &h->flash_mode) != 0)
        failed = true;
    // The callback fills three parameters, of which only the third is kept.
    int32_t p0 = 0, p1 = 0, p2 = 0;
    if (d->af_get_flash_trigger_param == nullptr || d->af_get_flash_trigger_param(d, &p0, &p1, &p2) != 0)
        failed = true;
    else
        h->flashExpoTh = p2;
    if (d->af_get_ae_expo_value == nullptr || d->af_get_ae_expo_value(d, &h->ae_expo_value) != 0)
        failed = true;
    if (d->af_get_assistant_flash_mode == nullptr ||
        d->af_get_assistant_flash_mode(d, &h->assistant_flash_mode) != 0)
        failed = true;
    if (d->af_get_property == nullptr || d->af_get_property(d, &h->devWords172[1]) != 0)
        failed = true;
    if (d->af_get_lcd_state == nullptr || d->af_get_lcd_state(d, &h->devWords172[2]) != 0)
        failed = true;
    // The device answers 0 also when a temperature register could not be
    // read, and leaves that temperature as it was handed over: starting from
    // the last readings keeps them, where 0 would replace them with 0 degrees.
    int8_t sensorTemp = static_cast<int8_t>(h->devWords172[0]), vcmTemp = static_cast<int8_t>(h->devByte140);
    if (d->af_get_thermal_meter == nullptr || d->af_get_thermal_meter(d, flow, &sensorTemp, &vcmTemp) != 0)
        failed = true;
    else {
        // The sensor temperature keeps its sign in the wider word. The lens temperature is stored
        // as an unsigned byte, so -5 is held as 251 and the int8_t cast before the next read turns
        // it back into -5.
        h->devWords172[0] = sensorTemp;
        h->devByte140 = static_cast<uint8_t>(vcmTemp);  // the lens temperature the infinity code follows
    }
    // Both gains share one word, the first in the low 16 bits and the second in the high 16: 16
    // and 2 give 131088.
    uint16_t again = 0, dgain = 0;
    if (d->pdaf_get_gain == nullptr || d->pdaf_get_gain(d, &again, &dgain) != 0)
        failed = true;
    else
        h->devWord0 = static_cast<int32_t>(again) | (static_cast<int32_t>(dgain) << 16);
    // The callback gets room for eight words; only the first is kept.
    int32_t smart[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (d->af_get_smart_ae_info == nullptr || d->af_get_smart_ae_info(d, smart) != 0)
        failed = true;
    else
        h->cur_smart_ae_expo_comp = smart[0];
    if (failed)
        LUMO_LOGE("[smartAf]AFGetDeviceInfo: video mode or ae lum or flash mode or flash trigger or expo value or "
                  "assistant flash mode function is error\n");
    return 0;
}

// Fills the focus values that suit the current mode; the others keep what an earlier frame left.
// The areas are checked before any value is written, so a return of -1 leaves all focus values as
// they were, although the statistics copy is already new.
int LumoAFGetISPDATA(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (fetch_stats(h, flow) != 0)
        return -1;
    const af_rect_t &used = h->pRectUsed != nullptr ? *h->pRectUsed : h->rect_used;
    const int64_t iResize = pixels(h, used);
    // Face or tracking mode ends here, so night, point light and enlarge settings have no effect
    // on it. Only the main window must have an area; a face or large window without pixels just
    // gives 0.
    if (h->face.bFaceDetect == 1 || h->iTrackMode == 1) {
        if (iResize <= 0) {
            LUMO_LOGE("[smartAf]AFGetISPDATA: iResize %d\n", static_cast<int32_t>(iResize));
            return -1;
        }
        h->iFvFocus = fv_of(stat_sum(h, 1), kShiftNormal, iResize);
        h->iFvFace = fv_of(stat_sum(h, 7), kShiftNormal, pixels(h, h->stFaceLandmarkWin));
        h->iFvLarge = fv_of(stat_sum(h, 3), kShiftLarge, pixels(h, h->stFaceEnlargeWin));
        LUMO_LOGD("AFGetISPDATA : facewidth = %d, faceheight = %d, faceleft = %d, facetop = %d\n", used.width,
                  used.height, used.left, used.top);
        return 0;
    }
    const int64_t iZone = pixels(h, h->stZoneWin2);
    const int64_t iLarge = pixels(h, h->stLargeWin3);
    // All three areas are required, the large one even when enlarge_flag is off and its value is
    // not computed.
    if (iResize <= 0 || iZone <= 0 || iLarge <= 0) {
        LUMO_LOGE("[smartAf]AFGetISPDATA: iResize %d iZonSize %d iLargeSize %d\n", static_cast<int32_t>(iResize),
                  static_cast<int32_t>(iZone), static_cast<int32_t>(iLarge));
        return -1;
    }
    const bool point = h->point_light_Flag == 1;
    // This branch writes iFvNight and iFvZone and leaves iFvFocus untouched.
    if (h->iNightRectModify == 1 && h->eRelType == 1) {
        const int shift = point ? kShiftPointLight : kShiftNormal;
        // The zone area is a fixed pixel count here instead of stZoneWin2. A crop ratio of 16
        // makes it 230400; a result below 1 becomes 0, for which fv_of returns 0.
        const double zonePix = static_cast<double>(kNightZonePixels) * h->fCropAreaRatio;
        const int64_t nightZone = zonePix >= 1.0 ? static_cast<int64_t>(zonePix) : 0;
        h->iFvNight = fv_of(stat_sum(h, 4), shift, pixels(h, h->rect_night));
        h->iFvZone = fv_of(stat_sum(h, 2), shift, nightZone);
        if (point)
            LUMO_LOGD("[smartAf]AFGetISPDATA: CAF night point light\n");
        else
            LUMO_LOGD("[smartAf]AFGetISPDATA: CAF night\n");
    } else {
        const int shift = point ? kShiftPointLight : kShiftNormal;
        h->iFvFocus = fv_of(stat_sum(h, 1), shift, iResize);
        h->iFvZone = fv_of(stat_sum(h, 2), shift, iZone);
        // These tests only choose the log text; the values are already computed.
        if (h->iNightRectModify == 1 && point && h->eRelType == 2)
            LUMO_LOGD("[smartAf]AFGetISPDATA: TAF night and point light\n");
        else if (h->iNightRectModify == 1)
            LUMO_LOGD("[smartAf]AFGetISPDATA: TAF night\n");
        else if (point)
            LUMO_LOGD("[smartAf]AFGetISPDATA: Day point light\n");
        else
            LUMO_LOGD("[smartAf]AFGetISPDATA: Day normal\n");
    }
    // Uses shift 8 with or without a point light, so these two values stay on one scale.
    if (h->enlarge_flag == 1) {
        h->iFvLarge = fv_of(stat_sum(h, 3), kShiftLarge, iLarge);
        h->iFvEnlarge = fv_of(stat_sum(h, 8), kShiftLarge, pixels(h, h->stEnlargeRect));
        LUMO_LOGD("[smartAf]AFGetISPDATA: enlarge\n");
    }
    // Windows 5 and 6 are evaluated only for release type 2 without enlarge or point light.
    // Otherwise both values stay from an earlier frame.
    if (h->eRelType == 2 && h->enlarge_flag == 0 && !point) {
        h->iFvTafA = fv_of(stat_sum(h, 5), kShiftNormal, pixels(h, h->stWin5));
        h->iFvTafB = fv_of(stat_sum(h, 6), kShiftNormal, pixels(h, h->stWin6));
    }
    return 0;
}

// Always measures against rect_used, even when pRectUsed is set. The area is checked before the
// fetch, so an empty rectangle leaves the statistics copy alone.
int LumoVAFGetIspDatA(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int64_t iResize = pixels(h, h->rect_used);
    if (iResize <= 0) {
        LUMO_LOGE("[VAFGetIspDatA]AFGetISPDATA: iResize %d.\n", static_cast<int32_t>(iResize));
        return -1;
    }
    if (fetch_stats(h, flow) != 0) {
        LUMO_LOGE("[VAFGetIspDatA]AFGetISPDATA: can not get stat3a data.\n");
        return -1;
    }
    h->iFvFocus = fv_of(stat_sum(h, 1), kShiftNormal, iResize);
    return 0;
}

}  // namespace lumo
