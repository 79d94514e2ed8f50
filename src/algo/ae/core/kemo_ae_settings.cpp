// AE metering controller: creation, settings, getters, ISO compensation and
// the module's OTP ISO.
#include <cmath>
#include <cstring>

#include "algo/ae/core/kemo_ae_ctx.h"
#include "platform/mem_manager.h"

// Creates and frees the metering context and holds the calls that store settings in it or read
// results from it. Init fills the context from calibration and run parameters, and the setters
// then check their input and write fields that the per-frame code reads. Most setters only record
// a value or raise a change flag; the sensor setting also rebuilds the exposure table when a limit
// differs from its snapshot. Init has to come first, and the sensor setting has to precede the
// frame-rate range, which needs the full rate. Refused input returns -1, and divisions by tuning
// values go through a shared guard that keeps the last result.
uint32_t ae_core_calc;
uint32_t ae_cfg_sensor;

// Returns -1 from the function that uses it, so it fits only functions with an int result. The
// do/while form makes it one statement, so it can stand under an if without braces.
#define AE_CHECK_HANDLE(h)                                               \
    do {                                                                 \
        if ((h) == nullptr) {                                            \
            AE_LOGE("%s metering controller not initialized!", __func__); \
            return -1;                                                   \
        }                                                                \
    } while (0)

// The guard of a division by a value from tuning or the caller: true (the
// division would be by zero, logged once per kind) tells the caller to skip
// that one division and keep its last result.
bool kemo_ae_zero_divisor(ae_metering_ctx_t *c, ae_guard_t which, int64_t divisor, const char *what)
{
    if (divisor != 0)
        return false;
    // Each kind owns one bit of zero_logged, so the enumerators have to stay below 32. In this
    // code only the zeroing at init clears the bits, so a kind is logged once per context and not
    // once per frame.
    uint32_t bit = 1u << which;
    if ((c->zero_logged & bit) == 0) {
        c->zero_logged |= bit;
        AE_LOGE("%s, %s is 0, last result kept", __func__, what);
    }
    return true;
}

// The compensation counts thousandths of a stop: 1000 gives 2.0, -1000 gives 0.5, and the accepted
// limits of +/-4000 give 16 and 1/16.
double kemo_ae_ev_scale(int32_t comp)
{
    return pow(2.0, (double)(float)comp / 1000.0);
}

// The signed value scaled whole (at most 2^4 times a 32-bit word): its
// callers limit it, so it is not cut to the low bits of a word first.
int64_t kemo_ae_apply_ev_comp(int64_t v, int32_t comp)
{
    return algo_sat_i64((double)v * kemo_ae_ev_scale(comp));
}

// ceil(iso x 256 / ISO at gain 256); a zero base ISO keeps the fallback.
uint32_t kemo_ae_gain_of_iso(ae_metering_ctx_t *c, uint32_t iso, uint32_t fallback)
{
    uint32_t base = c->calib->iso_base;
    // With a base ISO of 100, ISO 150 becomes gain 384. The guard comes first because the
    // conversion divides by the base.
    if (kemo_ae_zero_divisor(c, AE_GUARD_BASE_ISO, base, "base ISO"))
        return fallback;
    return ae_gain_of_iso(iso, base);
}

// Overwrites the caller's word, so an earlier result in it is lost. The snapshots are those taken
// by kemo_ae_save_limits; until that runs again, the same difference is reported on every call.
void kemo_ae_check_limits_changed(ae_metering_ctx_t *c, uint32_t *changed)
{
    *changed = c->stat_area_changed || c->snap_band != c->band_type || c->snap_min_expo != c->min_expo ||
               c->snap_max_expo != c->max_expo || c->snap_min_gain != c->min_gain ||
               c->snap_max_gain != c->max_gain || c->snap_min_fps != c->min_fps || c->snap_max_fps != c->max_fps;
}

void kemo_ae_save_limits(ae_metering_ctx_t *c)
{
    c->snap_lock = (uint8_t)c->lock;
    c->snap_band = c->band_type;
    c->snap_max_expo = c->max_expo;
    c->snap_min_expo = c->min_expo;
    c->snap_max_gain = c->max_gain;
    c->snap_min_gain = c->min_gain;
    c->snap_max_fps = c->max_fps;
    c->snap_min_fps = c->min_fps;
    // Clearing the flag here acknowledges the new area together with the new limits; cleared
    // earlier, the change would be missed by a check that had not run yet.
    c->stat_area_changed = 0;
}

// Expects a zeroed context and writes only the fields whose start value is not left to that
// zeroing. The order matters in the middle: the target parameters are copied, then corrected, and
// only then read for t1, t2 and the compensation tables.
static void fill_defaults(ae_metering_ctx_t *c, const ae_calib_t *cal, ae_run_param_t *p)
{
    c->sensor_count = 1;
    c->expo_unit = cal->expo_unit;
    c->default_expo = cal->default_expo;
    c->default_gain = cal->default_gain;
    // The current, next and last written settings start equal, so no difference between them is
    // seen before the first real change.
    c->cur.expo = c->next.expo = c->last_written.expo = cal->default_expo;
    c->cur.gain = c->next.gain = c->last_written.gain = cal->default_gain;
    c->thr_enter = cal->stable_enter;
    c->thr_leave = cal->stable_leave;
    c->iso_comp_frac = cal->iso_comp_frac;
    c->iso_comp_bin = cal->iso_comp_bin;
    // Starting the last target at the base target as well keeps the first damping step from
    // pulling towards 0.
    c->target_lum = c->user_mode_target = c->stable_lum = c->last_target = cal->base_target;
    c->touch_lum_smooth = cal->face_tgt_offset;
    // Mode 3 is the scene mode that kemo_ae_select_target_mode falls back to. Starting with it as
    // the previous mode, the first scene frame is not handled as a return from another mode.
    c->prev_target_mode = 3;
    c->big_change = 1;
    // The size is that of the context's table, so the calibration's table has to be at least as
    // large.
    memcpy(c->cal_tab, cal->expo_tab, sizeof c->cal_tab);
    c->tp = cal->target_params;
    // The correction works on the context's own copy; the calibration is const and keeps its raw
    // values.
    kemo_ae_check_target_params(&c->tp);
    c->t2 = c->tp.min_hi_frac;
    c->t1 = c->tp.hi_level;
    c->bright_level = c->tp.hi_level;
    // A ratio of 1.0 leaves the target unscaled, and the smoothing later starts from this value.
    c->hi_ratio = c->fixed_ratio = c->applied_ratio = c->shadow_ratio = 1.0f;
    c->prev_ratio = c->last_smoothed_ratio = 1.0f;
    c->bright_mean = 160;
    c->smooth_weight = 10;
    c->report_thd_low = AE_REPORT_THD_LOW;
    c->report_thd_high = AE_REPORT_THD_HIGH;
    kemo_ae_build_comp_tables(c);
    c->damping = 75;
    // The shortest exposure is three line times: a line of 10 gives 30. The run parameters
    // therefore have to be filled in before init.
    c->min_expo = 3u * p->line_expo_us[0];
    c->max_expo = p->default_max_expo;
    c->min_gain = p->default_min_gain;
    c->max_gain = p->default_max_gain;
    c->stat_x = 0;
    c->stat_y = 0;
    c->stat_w = 1920;
    c->stat_h = 1080;
    c->curve_level_built = -1;
}

// The variable behind the handle must hold null on entry; an uninitialised one is refused as
// already in use. Calibration, device, frame and run parameters are kept as pointers, not copied,
// so they have to outlive the context. Every failure returns before the handle is written.
int kemo_auto_metering_init(mtr_handle *handle, const ae_calib_t *calib, ae_dev_impl_t *dev_impl, ae_frame_t *frame,
                            ae_run_param_t *ae_param)
{
    AE_LOGI("%s, kemo ae version: 1.0.0", __func__);
    if (handle == nullptr || *handle != nullptr) {
        AE_LOGE("%s metering controller already initialized!", __func__);
        return -1;
    }
    if (calib == nullptr) {
        AE_LOGE("%s ae calibration struct is null!", __func__);
        return -1;
    }
    if (dev_impl == nullptr) {
        AE_LOGE("%s device implement is null!", __func__);
        return -1;
    }
    if (frame == nullptr) {
        AE_LOGE("%s frame is null!", __func__);
        return -1;
    }
    if (ae_param == nullptr) {
        AE_LOGE("%s ae_param is null!", __func__);
        return -1;
    }
    auto *c = static_cast<ae_metering_ctx_t *>(memory_alloc(sizeof(ae_metering_ctx_t)));
    if (c == nullptr) {
        AE_LOGE("%s failed to allocate memory for mtr_handle!", __func__);
        return -1;
    }
    // Later code relies on these zeros: a full_fps of 0 means that no sensor setting has arrived,
    // and a cur.vts of 0 means that there is no frame interval yet.
    memset(c, 0, sizeof *c);
    c->calib = calib;
    c->dev = dev_impl;
    c->frame = frame;
    c->param = ae_param;
    fill_defaults(c, calib, ae_param);
    *handle = c;
    return 0;
}

int kemo_auto_metering_exit(mtr_handle *handle)
{
    if (handle == nullptr) {
        AE_LOGE("%s input handle is null!", __func__);
        return -1;
    }
    if (*handle == nullptr) {
        AE_LOGE("%s mtr_handle is null!", __func__);
        return -1;
    }
    // Only the context is released; the structures it points to stay with the caller. Setting the
    // handle to null afterwards makes a second exit fail cleanly and lets init accept the same
    // variable again.
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

// Restarts the exposure bookkeeping for a new sensor mode. The setting passed in is taken as the
// one already on the sensor. It must not point into the context's queue, which is cleared before
// the setting is read.
int kemo_ae_set_sensor_setting_attribute(mtr_handle h, uint32_t full_fps, uint32_t basic_fi, uint32_t line_expo_us,
                                         const ae_expo_setting_t *s)
{
    AE_CHECK_HANDLE(h);
    if (full_fps == 0 || basic_fi == 0 || line_expo_us == 0) {
        AE_LOGE("%s, params error, full_fps:%d, basic_fi:%d, line_expo_us:%d", __func__, (int)full_fps, (int)basic_fi,
                (int)line_expo_us);
        return -1;
    }
    // A missing setting is refused with the zero ones: it would be read through a null pointer.
    if (s == nullptr || s->expo == 0 || s->gain == 0) {
        AE_LOGE("%s, expo params error, expo:%d, gain:0x%x", __func__, s ? (int)s->expo : 0, s ? s->gain : 0u);
        return -1;
    }
    // The upper rate and the shortest frame interval return to the sensor's own, replacing those
    // of an earlier kemo_ae_set_fps_range. The lower rate and the longest interval are kept.
    h->full_fps = full_fps;
    h->max_fps = full_fps;
    h->basic_fi = basic_fi;
    h->min_fi = basic_fi;
    h->line_expo_us = line_expo_us;
    uint32_t changed = 0;
    kemo_ae_check_limits_changed(h, &changed);
    // The table is rebuilt after max_fps is stored, so that the comparison sees the new rate.
    if (changed)
        kemo_ae_build_expo_table(h);
    // Before the controller has started, the interval is the basic one and the rate below comes
    // out as full_fps. Once running, the real interval counts: 30 fps with a basic interval of
    // 2000 and a current one of 4000 gives 15.
    if (!h->started)
        h->cur.vts = basic_fi;
    // No frame interval yet (0) would divide by zero: the rate keeps its value.
    if (h->cur.vts != 0)
        h->cur_fps = full_fps * basic_fi / h->cur.vts;
    // All slots are emptied so that no setting of the previous mode is still waiting; only slot 1
    // then holds the new one.
    memset(h->queue, 0, sizeof h->queue);
    h->queue[1] = *s;
    h->next = *s;
    h->last_written = *s;
    // The run parameters belong to the caller of init, so this copy is visible outside the
    // context.
    h->param->last_written = *s;
    // max_fps is not 0 here, so a snapshot of 0 makes the next kemo_ae_check_limits_changed report
    // a change, even if every limit has the same value as before.
    h->snap_max_fps = 0;
    h->snap_min_fps = 0;
    h->last_fi_written = s->vts;
    h->expo_gain_state = 0;
    h->first_frame = 1;
    return 0;
}

int kemo_ae_set_fps_range(mtr_handle h, uint32_t min_fps, uint32_t max_fps)
{
    AE_CHECK_HANDLE(h);
    if (min_fps > max_fps) {
        AE_LOGE("%s params error, min fps bigger than max fps!", __func__);
        return -1;
    }
    if (h->full_fps == 0) {
        AE_LOGE("%s full fps not initialized!", __func__);
        return -1;
    }
    // A maximum above the sensor's rate is lowered and accepted, while a reversed range above is
    // refused.
    if (max_fps > h->full_fps) {
        AE_LOGW("%s params error, max fps bigger than full fps!", __func__);
        max_fps = h->full_fps;
    }
    h->min_fps = min_fps;
    h->max_fps = max_fps;
    // A rate of 0 would divide its frame interval by zero: that interval keeps its value.
    if (max_fps != 0)
        h->min_fi = (uint32_t)((int32_t)(h->full_fps * h->basic_fi) / (int32_t)max_fps);
    if (min_fps != 0)
        h->max_fi = (uint32_t)((int32_t)(h->full_fps * h->basic_fi) / (int32_t)min_fps);
    h->fps_range_set = 1;
    AE_LOGI("%s, fps range[%d, %d], fi range[%d, %d]", __func__, (int)min_fps, (int)max_fps, (int)h->min_fi,
            (int)h->max_fi);
    return 0;
}

int kemo_ae_set_gain_range(mtr_handle h, uint32_t which, uint32_t min_gain, uint32_t max_gain)
{
    AE_CHECK_HANDLE(h);
    if (max_gain < min_gain) {
        AE_LOGE("%s min gain bigger than max gain! 0x%x, 0x%x", __func__, min_gain, max_gain);
        return -1;
    }
    // Only selector 0 has a range here. Any other selector is accepted without effect, though its
    // range must still be in order. An equal minimum and maximum is allowed and pins the gain.
    if (which != 0)
        return 0;
    h->min_gain = min_gain;
    h->max_gain = max_gain;
    return 0;
}

int kemo_ae_set_expo_range(mtr_handle h, uint32_t which, uint32_t min_expo, uint32_t max_expo)
{
    AE_CHECK_HANDLE(h);
    if (max_expo < min_expo) {
        AE_LOGE("%s min expo greater than max expo!", __func__);
        return -1;
    }
    // As with the gain range, a selector other than 0 returns success and stores nothing.
    if (which != 0)
        return 0;
    h->min_expo = min_expo;
    h->max_expo = max_expo;
    return 0;
}

int kemo_ae_set_banding_type(mtr_handle h, uint32_t type)
{
    AE_CHECK_HANDLE(h);
    AE_LOGE("%s, band type:%d", __func__, (int)type);
    // The type is one of the limits that kemo_ae_check_limits_changed compares. The step is
    // derived in the same call, so the two cannot drift apart.
    h->band_type = (uint8_t)type;
    h->band_step = type != 0 ? 8333u : 10000u;
    return 0;
}

int kemo_ae_set_lock_state(mtr_handle h, uint32_t lock)
{
    AE_CHECK_HANDLE(h);
    AE_LOGI("%s, lock:%d", __func__, (int)lock);
    h->lock = lock;
    return 0;
}

int kemo_ae_set_resume_expo_gain(mtr_handle h, uint32_t expo, uint32_t gain)
{
    AE_CHECK_HANDLE(h);
    // The resume pair is taken only while the lock is on, so the lock has to be set before this
    // call. Without it the values are dropped and the call still returns 0.
    if (h->lock != 0) {
        h->resume.expo = expo;
        h->resume.gain = gain;
    }
    // The manual exposure, gain and frame interval are dropped whether or not the lock is on;
    // manual values meant to last have to be set after this call.
    memset(&h->manual, 0, sizeof h->manual);
    AE_LOGI("%s, resume expo:%d, resume gain:0x%x", __func__, (int)expo, gain);
    return 0;
}

int kemo_ae_set_preflash_state(mtr_handle h, uint8_t state)
{
    AE_CHECK_HANDLE(h);
    h->preflash = state;
    AE_LOGI("%s, preflash_state:%d", __func__, (int)state);
    return 0;
}

int kemo_ae_set_sensor_count(mtr_handle h, uint32_t count)
{
    AE_CHECK_HANDLE(h);
    h->sensor_count = count;
    return 0;
}

int kemo_ae_set_ois_mode_state(mtr_handle h, uint32_t state)
{
    AE_CHECK_HANDLE(h);
    h->ois_mode_state = state;
    AE_LOGI("%s, ois_mode_state:%d", __func__, (int)state);
    return 0;
}

int kemo_ae_set_camera_mode(mtr_handle h, uint32_t mode)
{
    AE_CHECK_HANDLE(h);
    // The old mode is saved before it is overwritten. Setting the same mode twice makes both
    // fields equal, which loses the mode before it.
    h->prev_camera_mode = h->camera_mode;
    h->camera_mode = mode;
    AE_LOGI("%s, camera_mode:%d", __func__, (int)mode);
    return 0;
}

int kemo_ae_set_manual_gain(mtr_handle h, uint32_t gain)
{
    AE_CHECK_HANDLE(h);
    // Zero is what the clearing in kemo_ae_set_resume_expo_gain leaves behind, so it cannot also
    // be a manual value. The interval and exposure setters below refuse it too.
    if (gain == 0) {
        AE_LOGE("%s, params error, gain:0x%x", __func__, gain);
        return -1;
    }
    h->manual.gain = gain;
    return 0;
}

int kemo_ae_set_manual_fi(mtr_handle h, uint32_t fi)
{
    AE_CHECK_HANDLE(h);
    if (fi == 0) {
        AE_LOGE("%s, params error, gain:0x%x", __func__, fi);
        return -1;
    }
    h->manual.vts = fi;
    return 0;
}

int kemo_ae_set_manual_expo(mtr_handle h, uint32_t expo)
{
    AE_CHECK_HANDLE(h);
    if (expo == 0) {
        AE_LOGE("%s, params error, expo:0x%x", __func__, expo);
        return -1;
    }
    h->manual.expo = expo;
    return 0;
}

int kemo_ae_set_manual_iso(mtr_handle h, uint32_t iso)
{
    AE_CHECK_HANDLE(h);
    if (iso == 0) {
        AE_LOGE("%s params error, iso:%d!", __func__, (int)iso);
        return -1;
    }
    // There is no separate manual ISO: the last of this call and kemo_ae_set_manual_gain wins.
    // With a base ISO of 0 the previous manual gain stays and the call still returns 0.
    h->manual.gain = kemo_ae_gain_of_iso(h, iso, h->manual.gain);
    return 0;
}

int kemo_ae_get_gain(mtr_handle h, uint32_t *gain)
{
    AE_CHECK_HANDLE(h);
    if (gain == nullptr) {
        AE_LOGE("%s params error, gain:%p!", __func__, (void *)gain);
        return -1;
    }
    *gain = h->cur.gain;
    return 0;
}

int kemo_ae_get_expo(mtr_handle h, uint32_t *expo)
{
    AE_CHECK_HANDLE(h);
    if (expo == nullptr) {
        AE_LOGE("%s, params error, expo:%p", __func__, (void *)expo);
        return -1;
    }
    *expo = h->cur.expo;
    return 0;
}

// The ISO is worked out from the current gain at each call and not stored, so it cannot lag behind
// the gain.
int kemo_ae_get_iso(mtr_handle h, uint32_t *iso)
{
    AE_CHECK_HANDLE(h);
    if (iso == nullptr) {
        AE_LOGE("%s params error, iso:%p!", __func__, (void *)iso);
        return -1;
    }
    *iso = ae_iso_of_gain(h->cur.gain, h->calib->iso_base);
    return 0;
}

int kemo_ae_get_next_expo_data(mtr_handle h, uint32_t *next_expo)
{
    AE_CHECK_HANDLE(h);
    if (next_expo == nullptr) {
        AE_LOGE("%s params error, next_expo:%p!", __func__, (void *)next_expo);
        return -1;
    }
    // The caller's array needs room for two words, exposure first and gain second. They come from
    // the setting last written, not from the context's next one.
    next_expo[0] = h->last_written.expo;
    next_expo[1] = h->last_written.gain;
    return 0;
}

// Finds how far the bright end of the histogram falls short of iso_comp_bin and turns that into a
// ratio where 256 means 1.0. It also fills the cumulative histogram in the shared frame, so the
// frame must not be in use by another writer meanwhile.
int kemo_ae_get_iso_comp(mtr_handle h, uint32_t *iso_comp)
{
    AE_CHECK_HANDLE(h);
    if (iso_comp == nullptr) {
        AE_LOGE("%s params error, iso_comp:%p!", __func__, (void *)iso_comp);
        return -1;
    }
    ae_frame_t *f = h->frame;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) {
        sum += f->hist256[i];
        f->hist_cum[i] = sum;
    }
    float total = (float)f->hist_cum[255];
    uint32_t k = 1;
    // An empty histogram has no bright end: the ratio is then the largest.
    if (f->hist_cum[255] != 0) {
        // Looks for the highest bin that has at most the fraction iso_comp_frac of the pixels at
        // or below it. Bin 255 is left out, as its share is always 1. Bin 0 counts as 1, and k
        // also stays 1 when no bin fits, so the division below never meets 0.
        for (int n = 254; n >= 0; n--) {
            if ((float)f->hist_cum[n] / total <= h->iso_comp_frac) {
                k = n == 0 ? 1u : (uint32_t)n;
                break;
            }
        }
    }
    uint32_t ratio;
    // A bright end at or past the wanted bin needs no lift. Otherwise the lift is the quotient,
    // held to 512 or 2.0: a wanted bin of 200 gives 320 for k = 160, and for k = 80 the quotient
    // of 640 is held to 512.
    if (k >= h->iso_comp_bin) {
        ratio = 256;
    } else {
        // The limit taken before the conversion: a bin past the histogram's
        // 256 took the quotient past the integer.
        const double r = (float)((uint64_t)h->iso_comp_bin * 256u) / (float)k + 0.5;
        ratio = r < 512.0 ? (uint32_t)(int)r : 512u;
    }
    h->iso_comp_ratio = ratio;
    *iso_comp = ratio;
    return 0;
}

int kemo_ae_set_face_pos(mtr_handle h, const ae_face_pos_t *face_pos)
{
    AE_CHECK_HANDLE(h);
    if (face_pos == nullptr) {
        AE_LOGE("%s, params error, face_pos:%p", __func__, (const void *)face_pos);
        return -1;
    }
    h->face_pos = *face_pos;
    return 0;
}

int kemo_ae_notify_roi_effect(mtr_handle h)
{
    AE_CHECK_HANDLE(h);
    h->roi_effect = 1;
    return 0;
}

int kemo_ae_get_info_for_gamma(mtr_handle h, uint32_t *out)
{
    AE_CHECK_HANDLE(h);
    if (out == nullptr) {
        AE_LOGE("%s params error, ae_param_for_gamma:%p!", __func__, (void *)out);
        return -1;
    }
    // Face data is passed on only while a stable face region is active and the calibration enables
    // it; the first word tells the reader whether the other three count.
    if (h->roi_active && h->face_stable && h->calib->face_enable == 1) {
        out[0] = 1;
        out[1] = h->roi_lum;
        // The weight travels as the bits of a float, not as a converted integer: 0.5 arrives as
        // 0x3F000000 and has to be read back as a float.
        memcpy(&out[2], &h->roi_weight, sizeof(float));
        out[3] = (uint32_t)h->bg_lum;
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    return 0;
}

int kemo_ae_set_stat_area(mtr_handle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    AE_CHECK_HANDLE(h);
    AE_LOGE("%s, raw rect[0x%x, 0x%x, 0x%x, 0x%x]", __func__, x, y, width, height);
    // The same rectangle again raises no flag, which matters as a raised area flag counts as a
    // changed limit. A flag still pending from an earlier call is left standing.
    if ((uint32_t)h->stat_x != x || (uint32_t)h->stat_y != y || (uint32_t)h->stat_w != width ||
        (uint32_t)h->stat_h != height) {
        h->stat_x = (int32_t)x;
        h->stat_y = (int32_t)y;
        h->stat_w = (int32_t)width;
        h->stat_h = (int32_t)height;
        h->stat_area_changed = 1;
        h->face_area_changed = 1;
    }
    return 0;
}

int kemo_ae_set_zoom_flag(mtr_handle h, uint32_t flag)
{
    AE_CHECK_HANDLE(h);
    h->zoom = flag;
    return 0;
}

int kemo_ae_set_metering_mode(mtr_handle h, uint32_t mode)
{
    AE_CHECK_HANDLE(h);
    // The flag is raised only by a real change, so a caller may repeat the mode freely.
    if (mode == h->metering_mode)
        return 0;
    h->metering_mode = mode;
    h->metering_changed = 1;
    return 0;
}

int kemo_ae_set_target_lum(mtr_handle h, uint32_t lum)
{
    AE_CHECK_HANDLE(h);
    if (lum > 255) {
        AE_LOGE("%s target lum is %d, bigger than 255", __func__, (int)lum);
        return -1;
    }
    // Zero is accepted and means that there is no fixed target: kemo_ae_determine_target then
    // computes one from the base target. Dropping the stable flag makes the new value count as
    // unsettled.
    h->user_target = lum;
    h->stable = 0;
    return 0;
}

int kemo_ae_set_expo_compensation(mtr_handle h, int32_t comp)
{
    AE_CHECK_HANDLE(h);
    // The bounds are also those of the compensation tables, which hold one entry per 100 units
    // from -4000 to 4000.
    if (comp < -4000 || comp > 4000) {
        AE_LOGE("%s expo_compensation is %d, out of range", __func__, (int)comp);
        return -1;
    }
    if (comp == h->ev_comp)
        return 0;
    // The step is taken before the old value is replaced: going from 500 to -300 stores -800. It
    // covers the last call only and does not add up over several.
    h->ev_change = comp - h->ev_comp;
    h->ev_comp = comp;
    h->ev_changed = 1;
    AE_LOGI("%s, expo_compensation %d", __func__, (int)comp);
    return 0;
}

int kemo_ae_set_smart_ae_expo_compensation(mtr_handle h, int32_t comp)
{
    AE_CHECK_HANDLE(h);
    if (comp < -4000 || comp > 4000) {
        AE_LOGE("%s smart ae expo_compensation is %d, out of range", __func__, (int)comp);
        return -1;
    }
    if (comp == h->smart_comp)
        return 0;
    h->prev_smart_comp = h->smart_comp;
    // Zero ends the smart compensation, a first value starts it in state 2, and replacing one
    // value by another goes to state 3. State 3 makes kemo_ae_select_target_mode choose mode 4,
    // which does not compute a new scene target.
    if (comp == 0) {
        h->smart_state = 0;
    } else if (h->smart_comp != 0) {
        h->smart_state = 3;
        h->damping = 100;
    } else {
        h->smart_state = 2;
    }
    h->smart_comp = comp;
    h->smart_changed = 1;
    AE_LOGI("%s, smartAE expo_compensation %d", __func__, (int)comp);
    return 0;
}

int kemo_ae_set_aecagc_step(mtr_handle h, uint32_t step)
{
    AE_CHECK_HANDLE(h);
    if (step > 16) {
        AE_LOGE("%s aecagc step is 0x%x, out of range", __func__, step);
        return -1;
    }
    h->aecagc_step = step;
    AE_LOGI("%s, set aecagc_user step step=%d", __func__, (int)step);
    return 0;
}

int kemo_ae_set_unit_expo_value(mtr_handle h, int64_t value)
{
    AE_CHECK_HANDLE(h);
    if (value < 1) {
        // The 64-bit value is logged as its high and low halves, because %x takes a 32-bit word.
        AE_LOGE("%s unit_expo_value is 0x%x 0x%x, out of range", __func__, (uint32_t)((uint64_t)value >> 32),
                (uint32_t)value);
        return -1;
    }
    h->unit_ev = value;
    return 0;
}

int kemo_ae_set_default_expo_gain(mtr_handle h, uint32_t expo, uint32_t gain)
{
    AE_CHECK_HANDLE(h);
    if (expo == 0 || gain == 0) {
        AE_LOGE("%s input param is 0!, expo:0x%x, gain:0x%x", __func__, expo, gain);
        return -1;
    }
    // These are stored as defaults only; the current and next settings do not change.
    h->default_expo = expo;
    h->default_gain = gain;
    return 0;
}

int kemo_ae_set_crop_region(mtr_handle h, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    AE_CHECK_HANDLE(h);
    h->crop[0] = left;
    h->crop[1] = top;
    h->crop[2] = width;
    h->crop[3] = height;
    return 0;
}

// scale x 1000 / divisor, formed in 64 bits (from a scale of 2,147,484 on
// the product left 32) and held to the signed word the result is kept in.
static int32_t otp_quotient(int32_t scale, int32_t divisor)
{
    // The division truncates, so 1 x 1000 / 2000 gives 0. The divisor must not be 0, which the
    // callers check first.
    const int64_t q = (int64_t)scale * 1000 / divisor;
    return algo_sat_i32(q);
}

int kemo_ae_set_otp_iso(mtr_handle h, uint32_t otp)
{
    AE_CHECK_HANDLE(h);
    const ae_calib_t *cal = h->calib;
    int32_t scale = (int32_t)cal->otp_scale;
    int32_t golden = (int32_t)cal->golden_otp_iso;
    // These two values are treated as no usable module ISO. The context is then set up as if the
    // module matched the golden one, with a ratio of 1000 or 1.0, and -1 tells the caller that the
    // module value was not used.
    if (otp == 0 || otp == 0xFFFF) {
        AE_LOGE("%s input param is 0!, gain:0x%x", __func__, otp);
        h->otp_iso = otp;
        if (!kemo_ae_zero_divisor(h, AE_GUARD_OTP, golden, "golden OTP ISO"))
            h->otp_scale_value = otp_quotient(scale, golden);
        h->otp_ratio = 1000;
        h->otp_unit_ev = cal->golden_unit_ev;
        return -1;
    }
    const int32_t r = otp_quotient(scale, (int32_t)otp);
    // Both are stored before the guards, so after a failure below they already belong to the new
    // module value while the ratio does not.
    h->otp_iso = otp;
    h->otp_scale_value = r;
    // A golden value of 0 (g divides by it) or an r of 0 (the ratio divides by
    // it) would divide by zero: the ratio and the corrected unit exposure value
    // keep their last results and the call fails rather than report them.
    if (kemo_ae_zero_divisor(h, AE_GUARD_OTP, golden, "golden OTP ISO") ||
        kemo_ae_zero_divisor(h, AE_GUARD_OTP, r, "OTP ISO scale"))
        return -1;
    const int32_t g = otp_quotient(scale, golden);
    // The scale cancels out, leaving module ISO over golden ISO in thousandths. With a scale of
    // 1000, a golden ISO of 100 and a module ISO of 125, g is 10000, r is 8000, the ratio is 1250,
    // and the unit exposure value grows by a quarter.
    h->otp_ratio = algo_sat_i32((float)g * 1000.0 / (float)r);
    h->otp_unit_ev = algo_sat_i64((float)cal->golden_unit_ev * (float)h->otp_ratio / 1000.0);
    return 0;
}

int kemo_ae_get_expo_gain_state(mtr_handle h, uint32_t *state)
{
    AE_CHECK_HANDLE(h);
    // A missing output would be written through a null pointer.
    if (state == nullptr)
        return -1;
    *state = h->expo_gain_state != 0 ? 1u : 0u;
    return 0;
}

int kemo_ae_set_expo_gain_state(mtr_handle h, uint32_t state)
{
    AE_CHECK_HANDLE(h);
    // The word is kept as given, and the getter reduces it to 0 or 1. A new sensor setting clears
    // it.
    h->expo_gain_state = state;
    return 0;
}
