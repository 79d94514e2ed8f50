// AE metering controller: the frame step. It picks the frame's schedule case,
// runs what the case needs (target, stability, convergence, manual values,
// EV compensation, resume, table rebuild) and sends at most one setting.
#include <cmath>

#include "algo/ae/core/kemo_ae_ctx.h"
#include "platform/os.h"

enum : uint32_t {
    AE_CASE_LOCKED = 0,
    AE_CASE_STABLE = 1,
    AE_CASE_CONVERGE = 2,
    AE_CASE_SPLIT_2 = 3,
    AE_CASE_SPLIT_4 = 4,
    AE_CASE_WAIT_5 = 5,
    AE_CASE_FIRST = 7,
    AE_CASE_RESUME = 8,
    AE_CASE_REBUILD = 9,
    AE_CASE_IDLE = 11,
};

static uint32_t cmp_unsigned_diff_value(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

static bool kemo_ae_check_dark_target(const ae_metering_ctx_t *c)
{
    return c->target_lum < 10 && c->ev_comp < 0;
}

uint32_t kemo_ae_calc_short_expo_tolerance(const ae_metering_ctx_t *c)
{
    // No line time yet (0) would divide by zero: no extra tolerance.
    if (kemo_ae_check_dark_target(c) || c->line_expo_us == 0)
        return 0;
    uint32_t lines = c->cur.expo / c->line_expo_us;
    // Below one line (0 lines, a division by zero) the luminance is taken per line of one.
    uint32_t r = c->cur_lum / (lines != 0 ? lines : 1u);
    if (lines <= 30 && r > 0)
        return (uint32_t)(int)((float)(30 - lines) * 7.0 / 27.0 + 3.0);
    return 0;
}

void kemo_ae_calc_stable_thresholds(ae_metering_ctx_t *c)
{
    const ae_calib_t *cal = c->calib;
    c->thr_enter = kemo_ae_calc_short_expo_tolerance(c) + cal->stable_enter;
    if (c->target_lum > cal->base_target) {
        if (!kemo_ae_zero_divisor(c, AE_GUARD_BASE_TARGET, cal->base_target, "base target")) {
            // The product in 64 bits; a threshold past 32 bits holds at the top.
            const uint64_t q = (uint64_t)c->target_lum * cal->stable_leave / cal->base_target;
            c->thr_leave = q > UINT32_MAX ? UINT32_MAX : (uint32_t)q;
        }
    } else {
        c->thr_leave = cal->stable_leave;
    }
    if (kemo_ae_check_dark_target(c)) {
        c->thr_enter = 1;
        c->thr_leave = 2;
    }
}

void kemo_ae_report_smart_comp(ae_metering_ctx_t *c)
{
    if (!c->smart_changed)
        return;
    if (c->smart_state == 1)
        c->report_smart = -1;
    else if (c->smart_state == 0 || c->smart_state == 4)
        c->report_smart = c->smart_comp;
    c->smart_changed = 0;
}

static void kemo_ae_check_stable(ae_metering_ctx_t *c)
{
    const uint32_t d = cmp_unsigned_diff_value(c->cur_lum, c->target_lum);
    if (c->lock) {
        c->stable = 1;
        c->stable_lum = c->target_lum;
        return;
    }
    if (c->metering_changed) {
        c->stable = 0;
        c->metering_changed = 0;
        return;
    }
    if (c->roi_hold) {
        c->stable = 1;
        c->stable_lum = c->target_lum;
        return;
    }
    if (c->ev_changed) {
        c->ev_changed = 0;
        c->stable = 0;
        return;
    }
    if (c->smart_changed == 1 && c->smart_state != 2) {
        c->stable = 0;
        c->smart_changed = 2;
        return;
    }
    if (c->face_just_stable) {
        c->stable = 0;
        return;
    }
    if (c->metering_mode == 0 && c->target_state == 0 && c->smart_comp == 0) {
        c->stable = 0;
        return;
    }
    bool skip_to_smart = false;
    const bool face_present = c->face_pos.count > 0;
    if (c->camera_mode == 4 && c->face_stable) {
        if (face_present) {
            c->face_hold = 0;
            if (c->stable && d > c->thr_enter)
                skip_to_smart = true;
        } else {
            if (c->face_hold) {
                c->stable = 1;
                c->big_change = 0;
                return;
            }
            if (!c->stable && cmp_unsigned_diff_value(c->ave_lum, c->prev_ave_lum) <= c->thr_leave) {
                c->stable = 1;
                c->big_change = 0;
                c->face_hold = 1;
                return;
            }
        }
    } else if (c->camera_mode == 4) {
        c->face_hold = 0;
    }
    if (!skip_to_smart) {
        if (!c->stable) {
            if (d <= c->thr_enter) {
                c->stable = 1;
                c->stable_lum = kemo_ae_check_dark_target(c) ? c->target_lum : c->cur_lum;
                c->big_change = 0;
            }
        } else if (cmp_unsigned_diff_value(c->cur_lum, c->stable_lum) > c->thr_leave) {
            if (c->dev->camera_id == 1 && c->preflash) {
                c->stable = 0;
            } else if (c->face_stable) {
                if (face_present) {
                    c->stable = 0;
                } else {
                    if (c->preflash && d > 39)
                        c->stable = 0;
                    return;
                }
            } else {
                c->stable = 0;
            }
        }
    }
    if (c->smart_state == 2) {
        if (c->stable) {
            c->smart_state = 3;
            c->damping = 100;
            c->stable = 0;
        } else {
            c->smart_state = 1;
        }
        c->smart_changed = 2;
    }
}

void kemo_ae_calc_step(ae_metering_ctx_t *c, uint32_t tu, uint32_t lu, uint32_t *s_out, uint32_t *p_out)
{
    const ae_calib_t *cal = c->calib;
    // Signed words compared with margins added: taken in 64 bits, so a target
    // at the top of the word is not wrapped below the luminance.
    const int64_t t = (int32_t)tu, l = (int32_t)lu;
    uint32_t s = 0, p = 0;
    if (c->preflash) {
        if (c->face_stable && l <= t + 60) {
            s = l < t - 5 ? 2u : 12u;
            p = l < t - 5 ? 60u : 80u;
        } else {
            s = 14;
            p = c->face_stable ? 80u : 85u;
        }
    } else if (c->camera_mode == 4) {
        if (c->touch_active) {
            s = cal->touch_step;
            p = 80;
        } else if (c->face_stable) {
            s = cal->face_step_m4 + (t + 40 < l ? 5u : t + 20 < l ? 3u : t < l ? 1u : 0u);
            p = 70;
        } else if (c->min_fps > 30) {
            s = (l > t && cmp_unsigned_diff_value(lu, tu) > 35) ? 6u : 4u;
            p = 75;
        } else {
            s = t + 40 < l ? 6u : t + 20 < l ? 4u : 2u;
            p = 75;
        }
    } else if (c->touch_active) {
        s = cal->touch_step;
        p = 80;
    } else if (c->face_stable) {
        s = cal->face_step + (t + 40 < l ? 4u : t + 20 < l ? 2u : 0u);
        if (s > 8)
            s = 8;
        p = 75;
    } else {
        const uint32_t v = cmp_unsigned_diff_value(lu, tu);
        int64_t d = -1;
        if (v > 35)
            c->big_change = 1;
        if (!c->big_change) {
            if (v > 30)
                d = v - 15;
            else if (v < 11) {
                s = 10;
                p = 80;
            } else
                d = v - 5;
        } else if ((uint32_t)(l * 100 / (t != 0 ? t : 1)) > 250 && l > 139) {  // a target of 0 divides by 1
            s = 16;
            p = 100;
        } else if (v > 60) {
            d = v - 28;
        } else if (v > 30) {
            d = v - 9;
        } else if (v < 11) {
            s = 10;
            p = 80;
        } else {
            d = v - 5;
        }
        if (d >= 0) {
            s = (uint32_t)(int)((float)d * 16.0 / (float)v);
            p = 85;
        }
    }
    c->damping = p;
    *s_out = s;
    *p_out = p;
}

// a + (b - a) x num / den, rounding toward zero, in 64 bits. Exposure values
// near the top of the range (gains and exposures the calibration lets past
// 2^31 each) take the difference or the product past 64 bits: those are
// formed in double and held to the range.
static int64_t ev_between(int64_t a, int64_t b, int64_t num, int64_t den)
{
    int64_t d, m, r;
    if (!__builtin_sub_overflow(b, a, &d) && !__builtin_mul_overflow(d, num, &m) &&
        !__builtin_add_overflow(a, m / den, &r))
        return r;
    return algo_sat_i64((double)a + ((double)b - (double)a) * (double)num / (double)den);
}


static int64_t quantise(ae_metering_ctx_t *c, int64_t ev)
{
    if (kemo_ae_zero_divisor(c, AE_GUARD_UNIT, c->unit_ev, "unit exposure value"))
        return ev;
    return ev / c->unit_ev * c->unit_ev;
}

static int64_t kemo_ae_calc_next_expo_value(ae_metering_ctx_t *c, uint32_t t, uint32_t l)
{
    const uint64_t e = (uint64_t)c->cur.expo * c->cur.gain;
    int64_t ev;
    if (c->smart_state == 3) {
        c->smart_ratio = pow(2.0, (double)(c->smart_comp - c->prev_smart_comp) / 1000.0);
        ev = algo_sat_i64((double)e * c->smart_ratio + 0.5);
        c->smart_state = 4;
    } else {
        uint32_t s, p;
        kemo_ae_calc_step(c, t, l, &s, &p);
        const uint32_t lum = l != 0 ? l : 1u;
        const int64_t ev_t = t != 0 && e > UINT64_MAX / t ? algo_sat_i64((double)t * (double)e / lum)
                                                           : ae_ev_of((uint64_t)t * e / lum);
        ev = ev_between(ae_ev_of(e), ev_t, s, 16);
    }
    if (ev > c->max_ev)
        return c->max_ev;
    return quantise(c, ev);
}

static void kemo_ae_calc_smooth_setting(ae_metering_ctx_t *c, int64_t ev)
{
    c->smooth.vts = c->next.vts;
    c->smooth.expo = c->next.expo;
    int64_t ev2 = ev;
    if (ev < c->max_ev) {
        int64_t cur = ae_ev_of((uint64_t)c->cur.expo * c->cur.gain);
        ev2 = ev_between(cur, ev, c->damping, 100);
        ev2 = quantise(c, ev2);
    }
    c->smooth.expo_value = (uint64_t)ev2;
    uint32_t div = c->calib->sync_gain ? c->next.expo : c->cur.expo;
    // An exposure of 0 would divide by zero: the gain keeps its last value.
    int64_t gain = c->smooth.gain;
    if (!kemo_ae_zero_divisor(c, AE_GUARD_EXPOSURE, div, "exposure of the smooth setting"))
        gain = ev2 / div;
    if (c->max_gain != c->min_gain && gain >= (int64_t)c->min_gain) {
        // An empty table has no last entry (it would be read before the table).
        uint32_t cap = c->tab_count != 0 ? c->tab[c->tab_count - 1].gain : c->max_gain;
        if (gain > (int64_t)cap)
            gain = cap;
    } else {
        gain = c->min_gain;
    }
    c->smooth.gain = (uint32_t)gain;
}

// The sensor already runs the following setting; the luminance it gives is then the stable one.
static bool kemo_ae_check_setting_applied(ae_metering_ctx_t *c)
{
    if (c->next.expo != c->cur.expo || c->next.gain != c->cur.gain)
        return false;
    c->stable_lum = c->cur_lum;
    return true;
}

static void converge(ae_metering_ctx_t *c, uint32_t t_frame)
{
    int64_t ev = kemo_ae_calc_next_expo_value(c, c->target_lum, c->cur_lum);
    kemo_ae_expo_value_to_setting(c, ev, &c->next);
    kemo_ae_calc_smooth_setting(c, ev);
    c->stable = kemo_ae_check_setting_applied(c);
    if (c->stable) {
        kemo_ae_report_smart_comp(c);
    } else {
        kemo_ae_set_sensor_setting(c, &c->smooth, t_frame);
    }
    kemo_ae_calc_roi_info(c);
}

static void run_target(ae_metering_ctx_t *c)
{
    kemo_ae_calc_highlight_ratio(c);
    kemo_ae_calc_shadow_ratio(c);
    kemo_ae_determine_target(c);
}

static void run_locked(ae_metering_ctx_t *c, uint32_t t_frame, uint32_t expo, uint32_t gain)
{
    kemo_ae_check_stable(c);
    bool changed = false;
    if (c->manual.expo != 0 && c->manual.gain != 0 &&
        (c->next.expo != c->manual.expo || c->next.gain != c->manual.gain)) {
        c->next.expo = c->manual.expo;
        c->next.gain = c->manual.gain;
        changed = true;
    }
    if (c->manual.vts != 0 && c->next.vts != c->manual.vts) {
        c->next.vts = c->manual.vts;
        changed = true;
    }
    if (changed) {
        c->next.expo_value = (uint64_t)c->next.expo * c->next.gain;
        kemo_ae_set_sensor_setting(c, &c->next, t_frame);
    }
    if (c->ev_changed && c->target_mode != 2) {
        double ratio = pow(2.0, (double)(float)c->ev_change / 1000.0);
        int64_t ev = algo_sat_i64((double)((uint64_t)expo * gain) * ratio);
        kemo_ae_expo_value_to_setting(c, ev, &c->next);
        c->ev_in_progress = 1;
        kemo_ae_set_sensor_setting(c, &c->next, t_frame);
        c->ev_in_progress = 0;
        c->ev_changed = 0;
    }
    kemo_ae_calc_roi_info(c);
}

// The exposure value to resume from: the resume setting once, else the current one.
static int64_t kemo_ae_take_resume_expo_value(ae_metering_ctx_t *c)
{
    if (c->resume.expo != 0 && c->resume.gain != 0) {
        int64_t ev = ae_ev_of((uint64_t)c->resume.expo * c->resume.gain);
        c->resume = {};
        return ev;
    }
    return ae_ev_of((uint64_t)c->cur.expo * c->cur.gain);
}

// Forces the following frame-interval write and restarts the stability and target states.
static void kemo_ae_prepare_resume(ae_metering_ctx_t *c)
{
    c->last_fi_written = 0;
    c->stable = 0;
    c->expo_gain_state = 0;
    c->target_state = 0;
    c->smooth = c->next;
}

static void resume(ae_metering_ctx_t *c, uint32_t t_frame)
{
    int64_t ev = kemo_ae_take_resume_expo_value(c);
    kemo_ae_expo_value_to_setting(c, ev, &c->next);
    kemo_ae_prepare_resume(c);
    kemo_ae_set_sensor_setting(c, &c->next, t_frame);
    kemo_ae_calc_roi_info(c);
}

static uint32_t kemo_ae_determine_schedule(ae_metering_ctx_t *c)
{
    uint32_t changed = 0, sc;
    kemo_ae_check_limits_changed(c, &changed);
    if (!c->started) {
        c->expo_gain_state = 0;
        c->started = 1;
        c->stable = 0;
        kemo_ae_build_expo_table(c);
        sc = AE_CASE_FIRST;
    } else if (c->manual.expo == 0 && changed) {
        sc = AE_CASE_REBUILD;
    } else if (c->lock < c->snap_lock) {
        sc = AE_CASE_RESUME;
    } else if (c->lock != 0) {
        sc = AE_CASE_LOCKED;
    } else if (c->stable) {
        sc = AE_CASE_STABLE;
    } else {
        switch (c->expo_gain_state) {
        case 0: sc = AE_CASE_CONVERGE; break;
        case 2: sc = AE_CASE_SPLIT_2; break;
        case 4: sc = AE_CASE_SPLIT_4; break;
        case 5: sc = AE_CASE_WAIT_5; break;
        default: sc = AE_CASE_IDLE; break;
        }
    }
    kemo_ae_save_limits(c);
    return sc;
}

static void kemo_ae_calc_ev_diff(ae_metering_ctx_t *c)
{
    if (c->target_mode != 1 && c->target_mode != 2) {
        c->report_ev_diff = 0;
        return;
    }
    uint64_t now = (uint64_t)c->cur.expo * c->cur.gain;
    uint64_t start = (uint64_t)c->saved_expo * c->saved_gain;
    if (now == 0)
        now = 1;
    if (start == 0)
        start = 1;
    c->report_ev_diff = (int32_t)(log((float)now / (float)start) / log(2.0) * 1000);
}

void kemo_ae_post_end_of_frame(mtr_handle c, uint32_t t_frame)
{
    if (c == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return;
    }
    const uint32_t sc = kemo_ae_determine_schedule(c);
    if (sc != AE_CASE_IDLE) {
        c->sched_case = sc;
        if (c->manual.expo == 0 && c->manual.gain == 0) {
            kemo_ae_calc_scene_value(c);
            kemo_ae_calc_light_value(c);
            kemo_ae_calc_pixel_info(c);
            kemo_ae_calc_stable_thresholds(c);
        }
        const uint32_t expo = c->cur.expo, gain = c->cur.gain;
        ae_core_calc = os_get_us();
        ae_cfg_sensor = ae_core_calc;
        switch (sc) {
        case AE_CASE_LOCKED:
            run_locked(c, t_frame, expo, gain);
            break;
        case AE_CASE_STABLE:
        case AE_CASE_CONVERGE:
        case AE_CASE_FIRST:
            run_target(c);
            kemo_ae_check_stable(c);
            if (c->stable) {
                kemo_ae_report_smart_comp(c);
                kemo_ae_calc_roi_info(c);
            } else {
                if (sc == AE_CASE_STABLE)
                    kemo_ae_reset_user_target(c);
                converge(c, t_frame);
            }
            break;
        case AE_CASE_SPLIT_2:
        case AE_CASE_SPLIT_4:
            kemo_ae_set_sensor_setting(c, &c->next, t_frame);
            kemo_ae_calc_roi_info(c);
            break;
        case AE_CASE_WAIT_5:
            kemo_ae_calc_roi_info(c);
            break;
        case AE_CASE_REBUILD:
            kemo_ae_build_expo_table(c);
            resume(c, t_frame);
            break;
        case AE_CASE_RESUME:
            resume(c, t_frame);
            break;
        default:
            AE_LOGW("%s, wrong schedule:%d", __func__, (int)sc);
            kemo_ae_calc_roi_info(c);
            break;
        }
    }
    kemo_ae_calc_ev_diff(c);
    c->param->sched_case = sc;
    c->first_frame = 0;
    c->prev_ave_lum = c->ave_lum;
    kemo_ae_record_history(c);
}

void kemo_ae_dump_log(mtr_handle c)
{
    if (c == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return;
    }
    if (c->sched_case == AE_CASE_FIRST || c->sched_case == AE_CASE_REBUILD)
        kemo_ae_dump_expo_table(c);
    const uint32_t expo = c->cur.expo, gain = c->cur.gain;
    AE_LOGI("next_expo:%d, next_gain:0x%x, smooth_expo:%d, smooth_gain:0x%x, first_fi:%d", (int)c->next.expo,
            c->next.gain, (int)c->smooth.expo, c->smooth.gain, (int)c->smooth.vts);
    AE_LOGI("kemo_ae_post_end_of_frame [%u us], sched_case:%d, %dfps, cur_expo[%d, 0x%x], cur_lum:0x%x, "
            "target_lum:0x%x, stable:0x%x, expo_gain_state:%d, target_state:%d, target_mode:%d, camera_mode: %d, "
            "report_ev_diff: %d",
            os_get_us(), (int)c->sched_case, (int)c->cur_fps, (int)expo, gain, c->cur_lum, c->target_lum, c->stable,
            (int)c->expo_gain_state, (int)c->target_state, (int)c->target_mode, (int)c->camera_mode,
            (int)c->report_ev_diff);
}
