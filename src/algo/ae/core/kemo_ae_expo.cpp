// AE metering controller: the runtime exposure table, exposure value to
// sensor setting, and the sensor writes with their queue of settings in
// flight.
#include <cstring>

#include "algo/ae/core/kemo_ae_ctx.h"
#include "platform/os.h"

// Splits an exposure value into sensor lines and gain, then carries the result through the
// sensor's write delay. The table builder fills c->tab from the limits, the band step and the
// calibration pairs, and the value-to-setting step walks that table. The write step sends the
// setting to the device according to expo_gain_state and records in c->queue when each part takes
// effect. The state step then moves the queue by one frame into c->cur and advances
// expo_gain_state. Both steps share that state and the queue, so they must be changed together.
static int64_t abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

uint32_t kemo_ae_expo_to_fi_above(const ae_metering_ctx_t *c, uint32_t expo, uint32_t min_fi)
{
    uint32_t t = c->expo_unit == 1 ? expo : expo >> 4;
    if (t < min_fi)
        return min_fi;
    // Held at the word's top, as a capture frame's is.
    return ae_hold_u32((int64_t)t + 4ll * c->line_expo_us);
}

uint32_t kemo_ae_expo_to_fi(const ae_metering_ctx_t *c, uint32_t expo)
{
    return kemo_ae_expo_to_fi_above(c, expo, c->min_fi);
}

// In 64 bits: a x c passes 32 for a line count above 214,748; a result past
// 32 bits saturates. No line length (b = 0, a division by zero) gives no time.
int32_t expo_line_to_expo_time(int32_t a, int32_t flag, int32_t b)
{
    if (b == 0)
        return 0;
    const int64_t c = flag != 0 ? 8333 : 10000;
    // Below one whole b the product is formed first, or the division would truncate to 0: a = 500,
    // b = 1000 gives 5000. From b upward whole multiples alone count, so a = 2500 gives 20000, not
    // 25000.
    const int64_t t = a < b ? (int64_t)a * c / b : ((int64_t)a / b) * c;
    return algo_sat_i32(t);
}

static uint32_t select_calib_table(const ae_metering_ctx_t *c)
{
    // The index runs from 0 to 3: camera modes 2 and 4 use the upper pair of tables, and a
    // non-zero band_type picks the second of a pair. Mode 4 with banding gives 3.
    bool special = c->camera_mode == 2 || c->camera_mode == 4;
    return (special ? 2u : 0u) + (c->band_type != 0 ? 1u : 0u);
}

static void set_entry(ae_metering_ctx_t *c, uint32_t k, uint32_t expo, uint32_t gain)
{
    c->tab[k].vts = kemo_ae_expo_to_fi(c, expo);
    c->tab[k].expo = expo;
    c->tab[k].gain = gain;
}

void kemo_ae_build_expo_table(ae_metering_ctx_t *c)
{
    // set_entry leaves expo_value alone, and the test of tab[0].expo further down relies on a
    // cleared entry, so old contents must go first.
    memset(c->tab, 0, sizeof c->tab);
    if (c->max_expo == c->min_expo && c->max_gain == c->min_gain) {
        set_entry(c, 0, c->max_expo, c->max_gain);
        c->tab_count = 1;
    } else if (c->max_expo == c->min_expo) {
        // With the exposure fixed, two entries at the same exposure span the whole gain range.
        set_entry(c, 0, c->max_expo, c->min_gain);
        set_entry(c, 1, c->max_expo, c->max_gain);
        c->tab_count = 2;
    } else {
        // The top exposure is rounded down to a whole number of band steps: a maximum of 33333
        // with a step of 10000 gives 30000. A step at or above the maximum leaves it as it is.
        uint32_t mx = c->max_expo;
        if (c->band_step < mx && !kemo_ae_zero_divisor(c, AE_GUARD_BAND_STEP, c->band_step, "band step"))
            mx = mx / c->band_step * c->band_step;
        const ae_calib_pair_t *pairs = c->cal_tab[select_calib_table(c)];
        uint32_t n = 0;
        // A table without its terminating zero ends after its 20 pairs (the
        // next pair would be read past the table).
        while (n < AE_CALIB_TABLE_PAIRS && pairs[n].max_expo != 0) {
            set_entry(c, n, pairs[n].max_expo, pairs[n].max_gain);
            n++;
        }
        // An empty table leaves entry 0 cleared: the final entry stands alone.
        if (c->tab[0].expo < mx) {
            uint32_t k = 0;
            // Entries below mx stay, and the first one at or above it is overwritten by the final
            // entry. Pairs at 10000, 20000 and 40000 with mx 30000 end as 10000, 20000, 30000 and
            // a count of 3. Later pairs may remain in the array, but tab_count keeps readers away
            // from them.
            while (k < n && c->tab[k].expo < mx) {
                if (c->tab[k].gain > c->max_gain)
                    c->tab[k].gain = c->max_gain;
                k++;
            }
            set_entry(c, k, mx, c->max_gain);
            c->tab_count = k + 1;
        } else {
            // The first calibration pair already reaches mx, so the table holds the exposure at mx
            // and lets the gain alone rise.
            set_entry(c, 0, mx, 256);
            set_entry(c, 1, mx, c->max_gain);
            c->tab_count = 2;
        }
    }
    // The products wait until the entries are final, since capping a gain above changes them. The
    // cast makes the multiplication 64-bit.
    for (uint32_t k = 0; k < c->tab_count; k++)
        c->tab[k].expo_value = (uint64_t)c->tab[k].expo * c->tab[k].gain;
    // The upper end comes from the last table entry, so it reflects the band rounding; the lower
    // end comes straight from the limits. Every branch above sets tab_count to at least 1, so the
    // index cannot wrap.
    c->max_ev = ae_ev_of(c->tab[c->tab_count - 1].expo_value);
    c->min_ev = ae_ev_of((uint64_t)c->min_expo * c->min_gain);
}

static void kemo_ae_calc_banded_setting(ae_metering_ctx_t *c, int64_t ev, ae_expo_setting_t *out)
{
    uint32_t gain = c->min_gain;
    // out is read as well as written: its exposure is the fallback when the gain cannot divide, so
    // the caller must pass a filled setting.
    int64_t e = out->expo;
    if (!kemo_ae_zero_divisor(c, AE_GUARD_GAIN, gain, "minimum gain"))
        e = ev / gain;
    int64_t d = c->band_step;
    if (!kemo_ae_zero_divisor(c, AE_GUARD_BAND_STEP, d, "band step")) {
        // The exposure snaps to a multiple of the step when it lies within a tenth of a step of
        // it, and otherwise stays. With a step of 10000, 10500 becomes 10000, 19200 becomes 20000
        // and 15000 is kept. Below one step the sole candidate is the step itself.
        if (e < d) {
            if (d - e < d / 10)
                e = d;
        } else {
            // Distances from the remainder m - e (less than a step): an
            // exposure value near the top took d + m past 64 bits.
            int64_t m = (e / d) * d;
            if (abs64(m - e) >= d / 10)
                m = abs64(d + (m - e)) < d / 10 ? algo_sat_add64(d, m) : e;
            e = m;
        }
    }
    // The limits come after the snapping and win over it, so a clamped exposure need not be a
    // multiple of the step.
    if (e < (int64_t)c->min_expo)
        e = c->min_expo;
    if (e > (int64_t)c->max_expo)
        e = c->max_expo;
    out->expo = (uint32_t)e;
    out->gain = gain;
    out->vts = kemo_ae_expo_to_fi(c, out->expo);
}

void kemo_ae_expo_value_to_setting(ae_metering_ctx_t *c, int64_t ev, ae_expo_setting_t *out)
{
    // With a fixed gain the exposure has to carry the whole value, so the table is not used. If
    // the exposure is fixed too, ev has no influence.
    if (c->max_gain == c->min_gain) {
        if (c->max_expo == c->min_expo) {
            out->vts = kemo_ae_expo_to_fi(c, c->min_expo);
            out->expo = c->min_expo;
            out->gain = c->min_gain;
        } else {
            kemo_ae_calc_banded_setting(c, ev, out);
        }
    } else if (c->tab_count == 0 || ev <= ae_ev_of(c->tab[0].expo_value)) {
        // Up to the first entry's value the gain stays at its minimum and the exposure follows ev.
        // The interval is the first entry's, so it does not vary within this range.
        uint32_t gain = c->min_gain;
        int64_t e = out->expo;
        if (!kemo_ae_zero_divisor(c, AE_GUARD_GAIN, gain, "minimum gain"))
            e = ev / gain;
        if (e < (int64_t)c->min_expo)
            e = c->min_expo;
        // No table yet: no first entry to cap by or take the interval of.
        uint32_t cap = c->tab_count != 0 ? c->tab[0].expo : c->max_expo;
        if (e > (int64_t)cap)
            e = cap;
        out->expo = (uint32_t)e;
        out->gain = gain;
        out->vts = c->tab_count != 0 ? c->tab[0].vts : kemo_ae_expo_to_fi(c, out->expo);
    } else {
        // Finds the first entry whose value reaches ev; a value beyond the table uses the last
        // entry.
        uint32_t k = 1;
        while (k < c->tab_count && ae_ev_of(c->tab[k].expo_value) < ev)
            k++;
        if (k >= c->tab_count)
            k = c->tab_count - 1;
        // The entry fixes the exposure and the gain takes the rest: ev 10240000 at an exposure of
        // 20000 gives a gain of 512. The minimum gain is applied last and so wins over the entry's
        // own cap.
        uint32_t expo = c->tab[k].expo;
        int64_t g = out->gain;
        if (!kemo_ae_zero_divisor(c, AE_GUARD_EXPOSURE, expo, "table exposure"))
            g = ev / expo;
        if (g > (int64_t)c->tab[k].gain)
            g = c->tab[k].gain;
        if (g > (int64_t)c->max_gain)
            g = c->max_gain;
        if (g < (int64_t)c->min_gain)
            g = c->min_gain;
        out->expo = expo;
        out->gain = (uint32_t)g;
        out->vts = c->tab[k].vts;
    }
    // Recomputed from the final pair, because truncation and the clamps can move it away from ev.
    out->expo_value = (uint64_t)out->expo * out->gain;
}

uint32_t kemo_ae_calc_vblank(ae_metering_ctx_t *c, uint32_t fi)
{
    uint32_t min_vb = 0;
    // Here and below: a callback the record lacks would be called through a null pointer.
    if (c->dev->get_min_vblank_us != nullptr)
        (void)c->dev->get_min_vblank_us(c->dev->sensor, &min_vb);
    // Blanking grows by the part of the interval above basic_fi: a minimum of 500, basic_fi 33333
    // and fi 40000 give 7167. Shorter intervals leave the minimum.
    return ae_hold_u32((int64_t)min_vb + (fi > c->basic_fi ? fi - c->basic_fi : 0u));
}

// A write must land inside the current vertical blanking: with too little of
// it left, wait for the blanking to pass and report the write as late.
static uint32_t kemo_ae_check_vblank(ae_metering_ctx_t *c, uint32_t t_frame, uint32_t vb_now, uint32_t vb_new)
{
    // The unsigned 32-bit difference stays right across one timer wrap: from 4294967000 to 704 is
    // 1000 us. Once the blanking is over, remain is set to 100 and serves as the wait.
    uint32_t elapsed = os_get_us() - t_frame;
    uint32_t remain = elapsed < vb_now ? vb_now - elapsed : 100u;
    if (remain >= c->calib->vblank_remain_min && (vb_new >= c->calib->vblank_new_min || c->calib->sync_gain != 0))
        return 1;
    AE_LOGI("cur rsv_time less! vblank:%u,  use %u, remain %u!", vb_now, elapsed, remain);
    os_cpu_udelay(remain);
    return 0;
}

static void kemo_ae_write_frame_interval(ae_metering_ctx_t *c, uint32_t vts)
{
    // An interval of 0 means none is set. The value is remembered even for sensor type 5, which
    // gets no device call, so a repeat is skipped there too.
    if (vts == 0 || vts == c->last_fi_written)
        return;
    if (c->calib->sensor_type != 5 && c->dev->set_frame_interval != nullptr)
        (void)c->dev->set_frame_interval(c->dev->sensor, vts);
    c->last_fi_written = vts;
}

static void set_expo_iso(ae_metering_ctx_t *c, const ae_expo_setting_t *s, uint32_t delayed)
{
    if (c->dev->set_expo_iso != nullptr)
        (void)c->dev->set_expo_iso(c->dev->sensor, s->expo, s->gain, delayed);
}

static void kemo_ae_queue_setting(ae_metering_ctx_t *c, const ae_expo_setting_t *s, uint32_t state, uint32_t ok,
                          uint32_t delayed)
{
    // A delayed write lands whole in one slot, 2 when on time and 3 when late, because the sensor
    // applies exposure and gain together.
    if (delayed) {
        uint32_t slot = ok ? 2u : 3u;
        c->queue[slot] = *s;
        c->queue_newest = slot;
        return;
    }
    uint32_t n = ok ? 1u : 2u;
    c->queue_newest = n;
    // In state 3 the gain takes effect a frame before the exposure, so slot n pairs the new gain
    // with the current exposure and interval. On time this fills slots 1 and 2; a late write fills
    // 2 and 3.
    if (state == 3) {
        c->queue[n].vts = c->cur.vts;
        c->queue[n].expo = c->cur.expo;
        c->queue[n].gain = s->gain;
        c->queue[n + 1] = *s;
        c->queue_newest = n + 1;
    } else if (state == 4) {
        c->queue[n] = *s;
        c->queue[n + 1] = *s;
        c->queue_newest = n + 1;
    } else {
        c->queue[n - 1].gain = s->gain;
        // The queue shift ignores a slot whose exposure is 0, which would lose the gain just
        // stored, so the current exposure fills the gap.
        if (c->queue[n - 1].expo == 0)
            c->queue[n - 1].expo = c->cur.expo;
        c->queue[n] = *s;
    }
}

static void write_both(ae_metering_ctx_t *c, const ae_expo_setting_t *s, uint32_t t_frame, uint32_t vb_now,
                       uint32_t vb_new, uint32_t delayed)
{
    uint32_t ok = kemo_ae_check_vblank(c, t_frame, vb_now, vb_new);
    // Kept for the state step, which gives a late write one more frame through state 5.
    c->vblank_ok = ok;
    kemo_ae_write_frame_interval(c, s->vts);
    set_expo_iso(c, s, delayed);
    kemo_ae_queue_setting(c, s, 3, ok, delayed);
}

void kemo_ae_set_sensor_setting(ae_metering_ctx_t *c, const ae_expo_setting_t *s, uint32_t t_frame)
{
    // The blanking now running belongs to the interval in slot 1, or to the current one while that
    // slot is empty. The blanking to come is taken from c->next, not from s.
    uint32_t slot1_fi = c->queue[1].vts != 0 ? c->queue[1].vts : c->cur.vts;
    uint32_t vb_now = kemo_ae_calc_vblank(c, slot1_fi);
    uint32_t vb_new = kemo_ae_calc_vblank(c, c->next.vts);
    ae_core_calc = os_get_us();
    uint32_t delayed = c->calib->sync_gain;
    if (c->sched_case == 8 || c->sched_case == 9)
        delayed = 1;
    uint32_t state = c->expo_gain_state;
    uint8_t type = c->calib->sensor_type;

    if (c->manual.expo != 0 || c->ev_in_progress) {
        // Manual exposure and a running EV change write at once in whatever state the controller
        // is. A single sensor skips the blanking wait. Without delay, 0 is passed as ok, which
        // queues the setting one slot later.
        uint32_t ok = c->sensor_count == 1 ? 1u : kemo_ae_check_vblank(c, t_frame, vb_now, vb_new);
        kemo_ae_write_frame_interval(c, s->vts);
        set_expo_iso(c, s, delayed);
        kemo_ae_queue_setting(c, s, state, delayed ? ok : 0u, delayed);
    } else {
        switch (state) {
        case 0:
            // Types 0 and 5 spread a change over states 1, 2 and 4: exposure first, then gain,
            // then both again with the queue entry. Types 1 and 4 write both now and go to state
            // 3.
            if (type == 0 || type == 5) {
                c->expo_gain_state = 1;
                if (c->dev->set_expo != nullptr)
                    (void)c->dev->set_expo(c->dev->sensor, s->expo);
            } else if (type == 1 || type == 4) {
                c->expo_gain_state = 3;
                write_both(c, s, t_frame, vb_now, vb_new, delayed);
            } else {
                AE_LOGW("%s sensor_type not match!", __func__);
            }
            break;
        case 1:
            if (c->dev->set_expo != nullptr)
                (void)c->dev->set_expo(c->dev->sensor, s->expo);
            break;
        case 2:
            if (c->dev->set_iso != nullptr)
                (void)c->dev->set_iso(c->dev->sensor, s->gain);
            break;
        case 3:
            write_both(c, s, t_frame, vb_now, vb_new, delayed);
            break;
        case 4: {
            uint32_t ok = kemo_ae_check_vblank(c, t_frame, vb_now, vb_new);
            set_expo_iso(c, s, delayed);
            kemo_ae_queue_setting(c, s, 4, ok, delayed);
            break;
        }
        default:
            break;
        }
    }
    c->last_written = *s;
    c->param->last_written = *s;
    c->param->queue_newest = c->queue_newest;
}

static void finish_write(ae_metering_ctx_t *c)
{
    c->expo_gain_state = 0;
    // No frame interval yet (0) would divide by zero: the rate keeps its value.
    if (c->cur.vts != 0)
        c->cur_fps = c->full_fps * c->basic_fi / c->cur.vts;
    kemo_ae_report_smart_comp(c);
}

// One frame on: every queued setting moves a slot down; the oldest becomes current.
static void kemo_ae_shift_setting_queue(ae_metering_ctx_t *c)
{
    // The slot at queue_newest is copied but not cleared, so further shifts repeat the newest
    // setting. With queue_newest 2, slot 0 holds slot 2's setting after two frames and keeps it.
    // Copying must go upward, or slots would be overwritten before they are read.
    for (uint32_t i = 0; i < c->queue_newest && i + 1 < AE_QUEUE_SLOTS; i++) {
        c->queue[i].vts = c->queue[i + 1].vts;
        c->queue[i].expo = c->queue[i + 1].expo;
        c->queue[i].gain = c->queue[i + 1].gain;
    }
    if (c->queue[0].expo != 0 && c->queue[0].gain != 0) {
        c->cur.expo = c->queue[0].expo;
        c->cur.gain = c->queue[0].gain;
    }
    if (c->queue[0].vts != 0)
        c->cur.vts = c->queue[0].vts;
}

void kemo_ae_determine_expo_gain_state(mtr_handle c)
{
    if (c == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return;
    }
    // The shift comes first so that finish_write computes the frame rate from the interval that
    // has just become current.
    kemo_ae_shift_setting_queue(c);

    if (c->manual.expo != 0 && c->expo_gain_state == 0)
        return;
    uint8_t type = c->calib->sensor_type;
    uint32_t &st = c->expo_gain_state;
    if (type == 0 || type == 5) {
        // One step per call: 1 to 2 to 4, then back to 0. Exactly one branch may run, or a setting
        // would skip a frame.
        if (st == 1)
            st = 2;
        else if (st == 2)
            st = 4;
        else if (st == 4)
            finish_write(c);
    } else if (type == 1 || type == 4) {
        if (st == 3)
            st = 4;
        else if (st == 4) {
            // vblank_ok is the result of the last write_both; a late write takes effect a frame
            // later, so state 5 holds the controller for that frame.
            if (c->vblank_ok)
                finish_write(c);
            else
                st = 5;
        } else if (st == 5) {
            finish_write(c);
        }
    } else {
        AE_LOGW("%s sensor_type not match!", __func__);
    }
}

void kemo_ae_dump_expo_table(ae_metering_ctx_t *c)
{
    AE_LOGI("%s, basic_fi:%d, band_type %d, band_step:%d, fi range[%d, %d], expo range[%d, %d], gain range[0x%x, "
            "0x%x]",
            __func__, (int)c->basic_fi, (int)c->band_type, (int)c->band_step, (int)c->min_fi, (int)c->max_fi,
            (int)c->min_expo, (int)c->max_expo, c->min_gain, c->max_gain);
    for (uint32_t k = 0; k < c->tab_count; k++)
        AE_LOGI("%s, index:%2d, max_expo:%10d, \tmax_gain:0x%x,\tvts:%10d, expo_value %d", __func__, (int)k,
                (int)c->tab[k].expo, c->tab[k].gain, (int)c->tab[k].vts, (int)c->tab[k].expo_value);
}
