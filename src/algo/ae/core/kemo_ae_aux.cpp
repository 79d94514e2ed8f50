// AE auxiliary controller: the second camera follows the main controller's
// sensor setting, scaled by its sensitivity ratio.
#include "algo/ae/core/kemo_ae_aux.h"

#include <cmath>
#include <cstring>

#include "algo/ae/core/kemo_ae_ctx.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

// Runs the second camera's exposure from the main camera's last written setting instead of
// metering a frame itself. The frame step takes the ratio, schedule case and queue position from
// the shared run parameters, derives a pending setting, sends what changed to the sensor through
// the device callbacks and puts the setting in a small queue. The queue step, called separately,
// shifts that queue and makes slot 0 the current setting, from which the light value and the
// reported figures are computed. Manual values, user values and a frame-start comparison of the
// two sensors can alter the pending setting. All state sits in one context without a lock here, so
// calls on one handle must not overlap.
#define AUX_CHECK(aux)                                              \
    do {                                                            \
        if ((aux) == nullptr) {                                     \
            AE_LOGE("%s aux controller not initialized!", __func__); \
            return -1;                                              \
        }                                                           \
    } while (0)

// Frame starts up to 1000 µs apart, in either direction and with the limit included, count as in
// sync.
constexpr int32_t AUX_SYNC_WINDOW_US = 1000;
// A lag of at least this much shortens the frame by this step; a smaller one is taken out whole.
constexpr int32_t AUX_SYNC_STEP_US = 3000;

// Expects *handle to be null on entry and sets it only on success. The four structures are
// borrowed, not copied, so they must outlive the context.
int kemo_ae_aux_data_init(aux_handle *handle, const ae_calib_t *calib, ae_dev_impl_t *dev_impl, ae_frame_t *frame,
                          ae_run_param_t *run_param)
{
    if (handle == nullptr || *handle != nullptr) {
        AE_LOGE("%s aux controller already initialized!", __func__);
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
    if (run_param == nullptr) {
        AE_LOGE("%s ae_param is null!", __func__);
        return -1;
    }
    auto *a = static_cast<ae_aux_ctx_t *>(memory_alloc(sizeof(ae_aux_ctx_t)));
    if (a == nullptr) {
        AE_LOGE("%s failed to allocate memory for mtr_handle!", __func__);
        return -1;
    }
    AE_LOGI("%s, kemo ae version: 1.0.0", __func__);
    // Zero means "not set" for the manual and user values and "nothing applied yet" for the sensor
    // setting, so the context has to start cleared.
    memset(a, 0, sizeof *a);
    a->calib = calib;
    a->dev_impl = dev_impl;
    a->frame = frame;
    a->run_param = run_param;
    // Holds only until the first frame step, which loads the ratio from the run parameters.
    a->ratio = 0.5f;
    a->cur.expo = a->pending.expo = calib->default_expo;
    a->cur.gain = a->pending.gain = calib->default_gain;
    *handle = a;
    return 0;
}

// Clearing the caller's handle lets init accept it again and makes a second exit fail instead of
// freeing twice. The borrowed structures are left alone.
int kemo_ae_aux_exit(aux_handle *handle)
{
    if (handle == nullptr) {
        AE_LOGE("%s input handle is null!", __func__);
        return -1;
    }
    if (*handle == nullptr) {
        AE_LOGE("%s aux_handle is null!", __func__);
        return -1;
    }
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

// Manual values are used only in schedule case 0, and exposure only together with a manual gain.
// Zero is refused because it marks an unset value; kemo_ae_aux_reset_manual_value is the way back.
int kemo_ae_aux_set_manual_expo(aux_handle aux, uint32_t expo)
{
    AUX_CHECK(aux);
    if (expo == 0) {
        AE_LOGE("%s, params error, expo:%d", __func__, (int)expo);
        return -1;
    }
    aux->manual.expo = expo;
    return 0;
}

int kemo_ae_aux_set_manual_gain(aux_handle aux, uint32_t gain)
{
    AUX_CHECK(aux);
    if (gain == 0) {
        AE_LOGE("%s, params error, gain: 0x%x", __func__, gain);
        return -1;
    }
    aux->manual.gain = gain;
    return 0;
}

int kemo_ae_aux_set_manual_fi(aux_handle aux, uint32_t fi)
{
    AUX_CHECK(aux);
    if (fi == 0) {
        AE_LOGE("%s, params error, fi: %d", __func__, (int)fi);
        return -1;
    }
    aux->manual.fi = fi;
    return 0;
}

int kemo_ae_aux_reset_manual_value(aux_handle aux)
{
    AUX_CHECK(aux);
    memset(&aux->manual, 0, sizeof aux->manual);
    return 0;
}

// Unlike the manual setters this accepts 0, which withdraws the value. The pair replaces the
// followed setting only while both exposure and gain are non-zero.
int kemo_ae_aux_set_user_expo(aux_handle aux, uint32_t expo)
{
    AUX_CHECK(aux);
    aux->user_expo = expo;
    return 0;
}

int kemo_ae_aux_set_user_gain(aux_handle aux, uint32_t gain)
{
    AUX_CHECK(aux);
    aux->user_gain = gain;
    return 0;
}

int kemo_ae_aux_set_user_iso(aux_handle aux, uint32_t iso)
{
    AUX_CHECK(aux);
    uint32_t base = aux->calib->iso_base;
    // A zero base ISO (a division by zero) leaves the user gain as it was.
    if (base != 0)
        aux->user_gain = ae_gain_of_iso(iso, base);
    return 0;
}

int kemo_ae_aux_set_lock_state(aux_handle aux, int32_t lock)
{
    AUX_CHECK(aux);
    aux->lock_state = lock;
    AE_LOGI("%s, lock: %d", __func__, (int)lock);
    return 0;
}

// Classifies how far the two frame starts are apart, for the next followed setting to correct.
// Example: main 50000 and aux 57000 give delta -7000, so state 2 and a count of 7000 / 3000 = 2.
int kemo_ae_aux_set_sync_state(aux_handle aux, uint32_t sof_main, uint32_t sof_aux, uint32_t irq_main,
                               uint32_t irq_aux)
{
    AUX_CHECK(aux);
    // The unsigned difference stays right when the microsecond counter wraps: main 100 and aux
    // 0xFFFFFF9C give 200.
    aux->delta_fi = (int32_t)(sof_main - sof_aux);
    aux->sof_irq_count = (int32_t)(irq_main + irq_aux);
    if (aux->delta_fi > AUX_SYNC_WINDOW_US) {
        aux->sync_state = 1;
    } else if (aux->delta_fi >= -AUX_SYNC_WINDOW_US) {
        aux->sync_state = 0;
    } else {
        aux->sync_state = 2;
        // Widened before negating, since the most negative 32-bit value has no positive
        // counterpart.
        aux->sync_count = (int32_t)(-(int64_t)aux->delta_fi / AUX_SYNC_STEP_US);
    }
    AE_LOGI("%s, sync_state:%d, delta_fi:%d, sof_time_main:%d:%d, sof_time_aux:%d:%d, sof_irq_count:%d, "
            "sync_count:%d",
            __func__, (int)aux->sync_state, (int)aux->delta_fi, (int)(sof_main / 1000000u),
            (int)(sof_main % 1000000u), (int)(sof_aux / 1000000u), (int)(sof_aux % 1000000u),
            (int)aux->sof_irq_count, (int)aux->sync_count);
    return 0;
}

int kemo_ae_aux_get_next_expo_data(aux_handle aux, uint32_t *next_expo)
{
    AUX_CHECK(aux);
    if (next_expo == nullptr) {
        AE_LOGE("%s params error, next_expo:%p!", __func__, (void *)next_expo);
        return -1;
    }
    next_expo[0] = aux->pending.expo;
    next_expo[1] = aux->pending.gain;
    return 0;
}

int kemo_ae_aux_set_vts(aux_handle aux, uint32_t fi)
{
    AUX_CHECK(aux);
    if (fi != 0 && fi != aux->applied.vts) {
        if (aux->dev_impl->set_frame_interval != nullptr)
            (void)aux->dev_impl->set_frame_interval(aux->dev_impl->sensor, fi);
        aux->applied.vts = fi;
    }
    return 0;
}

// Seeds the state with a setting without sending it. As it is also recorded as applied, a later
// write of the same values is suppressed. With depth 1 and the setting in slot 1, the next queue
// step makes it current.
int kemo_ae_aux_set_first_queue(aux_handle aux, const ae_expo_setting_t *s, uint32_t line_expo_us)
{
    AUX_CHECK(aux);
    // A missing setting is refused with the zero ones: it would be read through a null pointer.
    if (s == nullptr || s->expo == 0 || s->gain == 0) {
        AE_LOGE("%s, expo params error, expo:%d, gain:0x%x", __func__, s ? (int)s->expo : 0, s ? s->gain : 0u);
        return -1;
    }
    aux->line_expo_us = line_expo_us;
    aux->queue_depth = 1;
    memset(aux->queue, 0, sizeof aux->queue);
    aux->queue[1] = *s;
    aux->pending = *s;
    aux->applied = *s;
    return 0;
}

// Moves the second camera's frame start by changing the length of the pending frame: longer when
// it is early, shorter when late. Needs vts, expo and expo_value of the pending setting filled in
// first.
static void kemo_ae_aux_sync_adjust(ae_aux_ctx_t *a)
{
    ae_expo_setting_t &p = a->pending;
    if (a->sync_state == 1) {
        p.vts += (uint32_t)a->delta_fi;
        a->sync_state = 0;
        a->sync_applied = 0;
    } else if (a->sync_state == 2) {
        if (a->sync_count != 0 && a->sync_applied == 0) {
            p.vts -= (uint32_t)AUX_SYNC_STEP_US;
            a->sync_applied = 1;
        }
        // The delta is negative here, and the unsigned addition wraps to a subtraction: 33333 with
        // delta -2000 becomes 31333.
        if (a->sync_count == 0) {
            p.vts += (uint32_t)a->delta_fi;
            a->sync_state = 0;
            a->sync_applied = 0;
        }
        // The exposure must end four lines before the shortened frame does, and the gain rises to
        // keep the product. With vts 30333 and 10 µs lines the limit is 30293; exposure 33000 at
        // gain 256 becomes 30293 at 8448000 / 30293 = 278.
        uint32_t limit = p.vts - 4u * a->line_expo_us;
        if (p.expo > limit) {
            p.expo = limit;
            // Stretched over a shorter exposure the gain can pass its word:
            // held at the top. A limit of 0 would divide by zero: the gain stays.
            if (limit != 0)
                p.gain = ae_hold_u32(ae_ev_of(p.expo_value) / (int64_t)limit);
        }
    }
    // Uses up the report, so the same measurement is not applied again on the next frame.
    a->sof_irq_count = 0;
}

// Splits the main exposure-gain product, scaled by the ratio, into an exposure and a gain of at
// least 256 (1.0). It prefers the main exposure, then whole band steps, then any shorter exposure.
// When the main exposure is 0 and no user pair is set, the pending setting stays as it was.
static void kemo_ae_aux_follow_main(ae_aux_ctx_t *a)
{
    const ae_expo_setting_t &m = a->run_param->last_written;
    // The main product is kept whole: a long exposure at a high gain passes
    // 32 bits, and the product cut to its low bits would follow a wrong
    // setting. Held at the top of the word past 2^63.
    const int64_t t = algo_sat_i64((double)((float)((uint64_t)m.expo * m.gain) * a->ratio));
    uint32_t expo, gain;
    // User values are taken as they are, without the ratio.
    if (a->user_expo != 0 && a->user_gain != 0) {
        expo = a->user_expo;
        gain = a->user_gain;
    } else {
        // Before the main sensor has an exposure (0, a division by zero) there is nothing to follow.
        if (m.expo == 0)
            return;
        // A gain past the word holds at its top.
        int64_t g1 = t / (int64_t)m.expo;
        // Main 20000 at gain 512 with ratio 0.5 gives 5120000 / 20000 = 256, so the main exposure
        // is kept.
        if (g1 > 255) {
            expo = m.expo;
            gain = ae_hold_u32(g1);
        } else {
            const uint32_t s = a->run_param->band_step;
            bool found = false;
            expo = gain = 0;
            if (s != 0) {  // a band step of 0 would divide by zero: no band is tried
                // Tries the largest multiple of the band step first. For a product of 2560000 and
                // a step of 10000, 20000 would need 5120000, while 10000 fits with gain 256.
                // Starting on a multiple makes the unsigned e reach exactly 0 and end the loop.
                for (uint32_t e = s * (m.expo / s); e > 0; e -= s) {
                    if (t >= (int64_t)e * 256) {
                        expo = e;
                        gain = ae_hold_u32(t / (int64_t)e);
                        found = true;
                        break;
                    }
                }
            }
            // Less light than one band step at unity gain needs: gain stays at 256 and the
            // exposure takes the rest, so 1280000 gives 5000.
            if (!found) {
                gain = 256;
                expo = (uint32_t)((t < 0 ? t + 255 : t) >> 8);
            }
        }
    }
    a->pending.vts = m.vts;
    a->pending.expo = expo;
    a->pending.gain = gain;
    a->pending.expo_value = (uint64_t)expo * gain;
    // Adjusts only when the calibration enables it and the two interrupt counts add up to 2.
    if (a->calib->aux_sync == 1 && a->sof_irq_count == 2)
        kemo_ae_aux_sync_adjust(a);
}

// Sends only what differs from the applied setting, but queues the pending setting every time, so
// the slot at queue_depth stays up to date. A setting put in slot 2 needs two queue steps to
// become current.
static void kemo_ae_aux_write_sensor(ae_aux_ctx_t *a)
{
    (void)kemo_ae_aux_set_vts(a, a->pending.vts);
    if (a->pending.expo != 0 && a->pending.gain != 0 &&
        (a->pending.expo != a->applied.expo || a->pending.gain != a->applied.gain)) {
        if (a->dev_impl->set_expo_iso != nullptr)
            (void)a->dev_impl->set_expo_iso(a->dev_impl->sensor, a->pending.expo, a->pending.gain, 1);
        a->applied.expo = a->pending.expo;
        a->applied.gain = a->pending.gain;
    }
    a->queue[a->queue_depth] = a->pending;
}

// Works on the current setting, not the pending one, so it depends on the queue step having run.
static void kemo_ae_aux_calc_light_value(ae_aux_ctx_t *a)
{
    const uint32_t iso = ae_iso_of_gain(a->cur.gain, a->calib->iso_base);
    const double n = a->calib->fnumber / 100.0;
    const double exposure = (double)iso * a->cur.expo / 1000000.0;
    // No ISO x exposure or F-number would take the logarithm of infinity or 0.
    if (exposure > 0.0 && n > 0.0)
        a->light_value = (int32_t)(log2(n * n * 3.125 / exposure) * 1024);
    a->norm_expo = ae_norm_expo_of(a->run_param->target_lum, iso, a->cur.expo, a->run_param->cur_lum);
}

// Folds the main controller's schedule cases into those handled here: 0, 8 and 9 pass through, 1
// to 7 become 10 (follow), and the rest become 11, which writes nothing.
static uint32_t map_main_case(uint32_t c)
{
    if (c == 0 || c == 8 || c == 9)
        return c;
    if (c >= 1 && c <= 7)
        return 10;
    return 11;
}

// The main controller's run parameters for this frame must be in place first, as the depth, ratio,
// case and last written setting are read from them.
int kemo_ae_aux_post_end_of_frame(aux_handle aux, uint32_t event_time)
{
    AUX_CHECK(aux);
    (void)event_time;
    // A depth past the four slots would write past the queue.
    uint32_t depth = aux->run_param->queue_newest;
    aux->queue_depth = (int32_t)(depth < 4 ? depth : 3u);
    aux->ratio = aux->run_param->aux_ratio;
    const uint32_t c = map_main_case(aux->run_param->sched_case);
    switch (c) {
    case 0: {
        bool set = false;
        if (aux->manual.expo != 0 && aux->manual.gain != 0) {
            aux->pending.expo = aux->manual.expo;
            aux->pending.gain = aux->manual.gain;
            set = true;
        }
        // A manual frame interval alone also stops following: exposure and gain then stay at their
        // pending values.
        if (aux->manual.fi != 0) {
            aux->pending.vts = aux->manual.fi;
            set = true;
        }
        if (!set)
            kemo_ae_aux_follow_main(aux);
        kemo_ae_aux_write_sensor(aux);
        break;
    }
    case 8:
    case 9:
        // Forgetting the applied setting forces a new sensor write even when the values have not
        // changed.
        memset(&aux->applied, 0, sizeof aux->applied);
        memset(&aux->manual, 0, sizeof aux->manual);
        kemo_ae_aux_follow_main(aux);
        kemo_ae_aux_write_sensor(aux);
        break;
    case 10:
        kemo_ae_aux_follow_main(aux);
        kemo_ae_aux_write_sensor(aux);
        break;
    default:
        break;
    }
    kemo_ae_aux_calc_light_value(aux);
    const ae_expo_setting_t &m = aux->run_param->last_written;
    AE_LOGI("%s[%u us], sched_case:%d, cur_expo[%d, 0x%x, %d], set[%d, 0x%x, %d], main:[%d, 0x%x, %d], manual fi: %d",
            __func__, os_get_us(), (int)c, (int)aux->cur.expo, aux->cur.gain, (int)aux->cur.vts,
            (int)aux->pending.expo, aux->pending.gain, (int)aux->pending.vts, (int)m.expo, m.gain, (int)m.vts,
            (int)aux->manual.fi);
    return 0;
}

// Moves each queued setting one slot nearer to use. The newest slot keeps its content, so it
// repeats until a new one is queued. Zero fields in slot 0 leave the current values standing.
int kemo_ae_aux_post_sensor_setting_queue(aux_handle aux)
{
    AUX_CHECK(aux);
    for (int32_t k = 0; k < aux->queue_depth && k < 3; k++)  // slot k + 1 past the four would be read outside the queue
        aux->queue[k] = aux->queue[k + 1];
    if (aux->queue[0].expo != 0 && aux->queue[0].gain != 0) {
        aux->cur.expo = aux->queue[0].expo;
        aux->cur.gain = aux->queue[0].gain;
    }
    if (aux->queue[0].vts != 0)
        aux->cur.vts = aux->queue[0].vts;
    return 0;
}

// Scales one setting by the ratio without any context. Gain is reduced first; if that falls below
// min_gain, the exposure is reduced instead, unless it is longer than basic_fi, in which case both
// stay unscaled.
int kemo_ae_aux_calc_stream_switch_expo_gain(uint32_t expo, uint32_t gain, float ratio, uint32_t basic_fi,
                                             uint32_t band_step, uint32_t min_gain, ae_expo_setting_t *out)
{
    if (out == nullptr)  // would be written through a null pointer
        return -1;
    if (band_step == 0) {
        out->expo = expo;
        out->gain = gain;
        return 0;
    }
    // Float products converted held: a gain near the top of its word rounds to 2^32.
    uint32_t g = ae_sat_u32((float)gain * ratio);
    if (g >= min_gain) {
        out->expo = expo;
        out->gain = g;
    } else if (expo > basic_fi) {
        out->expo = expo;
        out->gain = gain;
    } else {
        uint32_t e = ae_sat_u32((float)expo * ratio);
        // Rounds down to whole band steps, but leaves an exposure under one step alone. Exposure
        // 20000 with ratio 0.5 and step 8333 gives 10000, then 8333.
        if (e > band_step)
            e = band_step * (e / band_step);
        out->expo = e;
        out->gain = gain;
    }
    out->expo_value = (uint64_t)out->expo * out->gain;
    return 0;
}

// Fills only the aux fields. The frame rate, default limits and line time are read from the same
// structure, so they must be set beforehand.
int kemo_ae_aux_get_run_param(aux_handle aux, ae_run_param_t *p)
{
    AUX_CHECK(aux);
    if (p == nullptr)  // would be written through a null pointer
        return -1;
    p->aux_expo = aux->cur.expo;
    p->aux_gain = aux->cur.gain;
    p->aux_iso = ae_iso_of_gain(aux->cur.gain, aux->calib->iso_base);
    p->aux_fps = p->cur_fps;
    p->aux_fi = aux->cur.vts;
    p->aux_lv1024 = aux->light_value;
    p->aux_norm_expo = aux->norm_expo;
    // A user value becomes both maximum and minimum, closing the range to that one value.
    p->aux_max_expo = aux->user_expo != 0 ? aux->user_expo : p->default_max_expo;
    p->aux_min_expo = aux->user_expo != 0 ? aux->user_expo : 3u * p->line_expo_us[1];
    p->aux_max_gain = aux->user_gain != 0 ? aux->user_gain : p->default_max_gain;
    p->aux_min_gain = aux->user_gain != 0 ? aux->user_gain : p->default_min_gain;
    return 0;
}
