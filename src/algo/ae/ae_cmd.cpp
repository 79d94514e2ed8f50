// The AE module's extended commands, capture control and the services it
// offers the flash adapter, the AF framework and the manager.
#include <cstring>

#include "algo/ae/ae_priv.h"
#include "algo/ae/core/kemo_ae_dual.h"
#include "algo/af/af_peer_services.h"
#include "algo/algo_services.h"
#include "sensor/cis_dev.h"

namespace {

constexpr uint32_t CAMERA_METERING_AVERAGE = 1;
// A two-camera bracket takes at most this many EV values per camera.
constexpr int32_t DUAL_EV_MAX = (int32_t)AE_CAPTURE_MANUAL;

// The controller knows a single lock state, so it is worked out from the whole mask. If the
// capture and user bits are both set and capture ends, the mask is still above 0 and the
// controller stays locked.
void apply_lock(ae_private_t *p, const char *op)
{
    uint32_t lock_state = p->lock_mask > 0 ? 1u : 0u;
    if (kemo_ae_set_lock_state(p->handle, lock_state) != 0) {
        AE_LOG_FAILED_AT(op, "kemo_ae_set_lock_state(ae_ctx->handle, lock_state)");
    }
}

// Changes the mask alone. The controller learns of it when the caller goes on to apply_lock or
// sets the lock state itself, so a new caller must do one of the two.
void set_lock_bit(ae_private_t *p, int32_t bit, bool on)
{
    p->lock_mask = on ? (p->lock_mask | bit) : (p->lock_mask & ~bit);
}

// The order of the tests matters: with a single camera, or without a second handle, the reset is
// never called and nothing is logged.
void reset_second_manual(ae_private_t *p, const char *op)
{
    if (ae_inst_count(p) > 1 && p->aux_handle != nullptr && kemo_ae_aux_reset_manual_value(p->aux_handle) != 0) {
        AE_LOG_FAILED_AT(op, "kemo_ae_aux_reset_manual_value(ae_ctx->aux_handle)");
    }
}

// Hands the controller the pair in preview_expo[0]. A flash capture, or a denoise capture with
// sum_mode set, puts the flash preview pair there first, so the later resume goes back to that
// pair.
void resume_preview(ae_private_t *p, const char *op)
{
    if (kemo_ae_set_resume_expo_gain(p->handle, p->preview_expo[0].expo, p->preview_expo[0].gain) != 0) {
        AE_LOG_FAILED_AT(op, "kemo_ae_set_resume_expo_gain(ae_ctx->handle, ae_ctx->preview_expo[0].expo, ae_ctx->preview_expo[0].gain)");
    }
}

// Sensor 0's minimum frame interval, 0 when it cannot tell.
uint32_t min_frame_interval(ae_private_t *p, const char *op)
{
    uint32_t min_fi = 0;
    cis_dev_t *sensor = ae_sensor(p, 0);
    if (sensor == nullptr || cis_dev_call(sensor, get_min_frame_interval, &min_fi) != 0) {
        // A missing sensor and a failing call share this branch. The value is set back to 0 in
        // case the call wrote something before it failed.
        AE_LOG_FAILED_AT(op, "cis_dev_call(sensor, get_min_frame_interval, &min_fi)");
        min_fi = 0;
    }
    return min_fi;
}

// The minimum frame interval is the one input; the other four values are the same for every
// capture.
ae_fps_attr_t make_fps_attr(uint32_t min_fi)
{
    return ae_fps_attr_t{min_fi, 0, 8333, 10000, 256};
}

// With dual_fields set, params_flow picks the pairs: 0 fills the main one, 1 the second, 2 both,
// and any other value is just echoed. Without dual_fields the main pair is filled and the
// remaining fields keep what the caller had in them. A null ack is allowed.
void fill_ack(const ae_private_t *p, int32_t params_flow, ae_capture_ack_t *ack, bool dual_fields)
{
    if (ack == nullptr) {
        return;
    }
    if (dual_fields) {
        ack->params_flow = params_flow;
    }
    if (!dual_fields || params_flow == 0 || params_flow == 2) {
        ack->main_expo = p->out_expo_data[0].capture_expo;
        ack->main_gain = p->out_expo_data[0].capture_gain;
    }
    if (dual_fields && (params_flow == 1 || params_flow == 2)) {
        ack->second_expo = p->out_expo_data[1].capture_expo;
        ack->second_gain = p->out_expo_data[1].capture_gain;
    }
}

// A bracket's EV list of camera i of a two-camera bracket: its count and where
// its list starts in the record's words. The lists follow each other from
// word 4: with both cameras, camera 1's starts right after camera 0's (word
// 4 + count_0). A count of 0 or less reads no list (the sequence is the
// closing frame alone). False when the count is above 40 or the list leaves
// the record.
bool dual_ev_list(const ae_capture_record_t *rec, uint32_t cam, bool both, int32_t *count, const int32_t **list)
{
    int32_t n = cam == 0 ? rec->arg0 : rec->arg1;
    // On either refusal the function returns before the outputs are written, so the caller must
    // not use count or list after a false.
    if (n > DUAL_EV_MAX) {
        return false;
    }
    // With both cameras, arg0 = 3 and arg1 = 2, camera 0 reads words 4 to 6 and camera 1 starts at
    // word 7. A camera captured alone has its list at word 4, whichever camera it is.
    uint32_t first = both && cam == 1 && rec->arg0 > 0 ? 4u + (uint32_t)rec->arg0 : 4u;
    // The sum cannot wrap: n is positive and at most DUAL_EV_MAX here, and first is at most 4 plus
    // the largest int32_t, which leaves room in 32 unsigned bits.
    if (n > 0 && first + (uint32_t)n > AE_CAPTURE_RECORD_WORDS) {
        return false;
    }
    *count = n;
    *list = reinterpret_cast<const int32_t *>(rec) + first;
    return true;
}

// The checks of a capture record that leave every state as it was.
bool capture_record_valid(const ae_private_t *p, const ae_capture_record_t *rec)
{
    // The same condition sends the capture to ae_on_dual_capture, so the two must change together.
    // With two cameras the remaining modes still follow the single-camera rules below.
    bool dual = ae_inst_count(p) > 1 && (rec->mode == AE_CAPTURE_BRACKET || rec->mode == AE_CAPTURE_DENOISE);
    int32_t n;
    const int32_t *list;
    if (dual) {
        if (rec->mode != AE_CAPTURE_BRACKET) {
            return true;
        }
        if (rec->params_flow == 0 || rec->params_flow == 1) {
            return dual_ev_list(rec, (uint32_t)rec->params_flow, false, &n, &list);
        }
        if (rec->params_flow == 2) {
            // Camera 0 is checked first, since the start of camera 1's list depends on camera 0's
            // count.
            return dual_ev_list(rec, 0, true, &n, &list) && dual_ev_list(rec, 1, true, &n, &list);
        }
        // Any other params_flow reads no EV list, so there is no count to check.
        return true;
    }
    switch (rec->mode) {
    case AE_CAPTURE_MANUAL_MODE:
        // As many as the controller's manual arrays hold (0 or less: none); past
        // the twentieth the exposures are read on through the record.
        return rec->arg1 <= (int32_t)AE_CAPTURE_MANUAL;
    case AE_CAPTURE_BRACKET:
    case AE_CAPTURE_FLASH_BRACKET:
        // A count of 0 or less is an empty list, as for two cameras.
        return rec->arg0 <= (int32_t)AE_CAPTURE_EV_MAX;
    default:
        return true;
    }
}

// The attributes of camera `cam` for the capture computations.
void capture_attr(ae_private_t *p, uint32_t cam, uint32_t min_vblank, ae_capture_attr_t *attr, ae_expo_gain_t *base)
{
    const ae_run_param_t *rp = &p->run_param;
    memset(attr, 0, sizeof(*attr));
    attr->calib = &p->calib[cam];
    attr->min_vblank = min_vblank;
    // The frame interval, line time and banding step are the same for both cameras; the limits and
    // the base below are chosen by camera.
    attr->basic_fi = rp->basic_fi;
    attr->line_expo_us = rp->line_expo_us[0];
    attr->banding_step = rp->band_step;
    if (cam == 0) {
        attr->max_expo = rp->max_expo;
        attr->min_expo = rp->min_expo;
        attr->max_gain = rp->max_gain;
        attr->min_gain = rp->min_gain;
        *base = {rp->cur_expo, rp->cur_gain};
    } else {
        attr->max_expo = rp->aux_max_expo;
        attr->min_expo = rp->aux_min_expo;
        attr->max_gain = rp->aux_max_gain;
        attr->min_gain = rp->aux_min_gain;
        *base = {rp->aux_expo, rp->aux_gain};
    }
}

// Every frame of both cameras' sequences takes the longest frame interval
// either camera has anywhere in the sequence.
void ae_sync_capture_vts(ae_private_t *p)
{
    ae_capture_expo_data_t *a = &p->out_expo_data[0];
    ae_capture_expo_data_t *b = &p->out_expo_data[1];
    // Camera 0's sequence length serves for both cameras, cut to AE_CAPTURE_FRAMES so that neither
    // vts array is read past its end. An empty sequence changes nothing.
    int32_t n = a->seq_size < (int32_t)AE_CAPTURE_FRAMES ? a->seq_size : (int32_t)AE_CAPTURE_FRAMES;
    if (n <= 0) {
        return;
    }
    // The longest interval is found over all frames before any is written. With camera 0 at 2000
    // and 2500 and camera 1 at 2200 and 2100, all four end up at 2500.
    int32_t v = (int32_t)a->vts[0];
    for (int32_t i = 0; i < n; i++) {
        v = (int32_t)a->vts[i] > v ? (int32_t)a->vts[i] : v;
        v = (int32_t)b->vts[i] > v ? (int32_t)b->vts[i] : v;
    }
    for (int32_t i = 0; i < n; i++) {
        a->vts[i] = (uint32_t)v;
        b->vts[i] = (uint32_t)v;
    }
}

// Expects a record that capture_record_valid has accepted, with the capture lock already taken. It
// fills both cameras' sequences, evens out their frame intervals and then reports both exposure
// pairs.
void ae_on_dual_capture(ae_private_t *p, const ae_capture_record_t *rec, ae_capture_ack_t *ack)
{
    uint32_t min_vblank = 0;
    cis_dev_t *sensor = ae_sensor(p, 0);
    // A missing sensor is logged and the capture goes on with a minimum blanking of 0.
    if (sensor == nullptr || cis_dev_call(sensor, get_min_vblank, &min_vblank) != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, get_min_vblank, &min_vblank)");
    }
    ae_capture_attr_t attr;
    ae_expo_gain_t base;
    int32_t ratio = 256;
    if (rec->mode == AE_CAPTURE_BRACKET) {
        int32_t count;
        const int32_t *ev;
        if (rec->params_flow == 0 || rec->params_flow == 1) {
            // params_flow doubles as the camera number here: the running exposure, the limits and
            // the EV count all come from that one camera.
            uint32_t f = (uint32_t)rec->params_flow;
            capture_attr(p, f, min_vblank, &attr, &base);
            if (dual_ev_list(rec, f, false, &count, &ev) &&
                kemo_ae_on_bracket_capture(&base, ev, count, &attr, &p->out_expo_data[0]) != 0) {
                AE_LOG_FAILED("kemo_ae_on_bracket_capture(&base_expo, ev_list, ev_size, &attr, &ae_ctx->out_expo_data[0])");
            }
            // Both cameras run the sequence computed for the chosen one. The copy also makes the
            // two lengths equal before ae_sync_capture_vts uses camera 0's length for both.
            p->out_expo_data[1] = p->out_expo_data[0];
        } else if (rec->params_flow == 2) {
            // Each camera gets its own sequence from its own exposure, limits and EV list. attr
            // and base are refilled on each pass, so nothing carries over from camera 0.
            for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
                capture_attr(p, i, min_vblank, &attr, &base);
                if (dual_ev_list(rec, i, true, &count, &ev) &&
                    kemo_ae_on_bracket_capture(&base, ev, count, &attr, &p->out_expo_data[i]) != 0) {
                    AE_LOG_FAILED("kemo_ae_on_bracket_capture(&base_expo, ev_list, ev_size, &attr, &ae_ctx->out_expo_data[i])");
                }
            }
        }
    } else {
        // Denoise computes camera 0 first and lets camera 1 follow its result, so the order of the
        // two computations cannot be swapped.
        capture_attr(p, 0, min_vblank, &attr, &base);
        const ae_run_param_t *ae_param = &p->run_param;
        uint32_t max_expo_capture = p->calib[0].max_cap_expo;
        uint32_t max_gain_capture = p->calib[0].cap_gain_hi;
        // With arg0 equal to 1 the record gives the limits itself: words[1] is the longest
        // exposure, and words[3] is an ISO turned into a gain through camera 0's calibration.
        // Otherwise the calibration's capture limits stand and ratio stays 256.
        if (rec->arg0 == 1) {
            max_gain_capture = ae_iso_to_gain(&p->calib[0], (uint32_t)rec->words[3]);
            max_expo_capture = (uint32_t)rec->words[1];
            uint32_t r = 256;
            if (kemo_ae_get_iso_comp(p->handle, &r) != 0) {
                AE_LOG_FAILED("kemo_ae_get_iso_comp(ae_ctx->handle, &ratio)");
            }
            ratio = (int32_t)r;
        }
        // The table has to be computed with the limits chosen above before it is fetched into
        // attr, and attr must be complete before the denoise computation takes it.
        if (kemo_ae_calc_capture_expo_table(p->handle, ae_param->basic_fi, max_expo_capture, max_gain_capture) != 0) {
            AE_LOG_FAILED("kemo_ae_calc_capture_expo_table(ae_ctx->handle, ae_param->basic_fi, max_expo_capture, max_gain_capture)");
        }
        (void)kemo_ae_get_cap_expo_table(p->handle, &attr.cap_expo_table);
        if (kemo_ae_on_dual_multi_denoise(&base, ratio, &attr, &p->out_expo_data[0]) != 0) {
            AE_LOG_FAILED("kemo_ae_on_dual_multi_denoise(&base_expo, ratio, &attr, &ae_ctx->out_expo_data[0])");
        }
        const ae_capture_expo_data_t *m = &p->out_expo_data[0];
        int64_t p2 = 0;
        // A camera without exposure or gain gives the second camera nothing to follow.
        if (base.expo != 0 && base.gain != 0) {
            // Widened to 64 bits before multiplying, since the product of two 32-bit values can
            // exceed 32 bits.
            uint64_t second = (uint64_t)ae_param->aux_expo * ae_param->aux_gain;
            // The second camera's total is scaled by as much as the first camera's total changed.
            // With a base of 1000 x 256 and a first frame of 2000 x 512 the scale is 4, so a
            // second camera at 500 x 256 = 128000 gets a p2 of 512000.
            float scale = (float)m->expo[0] * (float)m->gain[0] / (float)base.expo / (float)base.gain;
            float v = (float)second * scale;
            // Converting a float beyond the int64_t range is undefined in C++, so anything from
            // 9.2e18 up becomes INT64_MAX instead.
            p2 = v < 9.2e18f ? (int64_t)v : INT64_MAX;
        }
        // Just the calibration moves to camera 1. The limits and the capture table in attr are
        // still the ones set up for camera 0.
        attr.calib = &p->calib[1];
        if (kemo_ae_calc_aux_capture_expo_data(p2, m->expo[0], &attr, &p->out_expo_data[1]) != 0) {
            AE_LOG_FAILED("kemo_ae_calc_aux_capture_expo_data(p2, main_expo, &attr, &ae_ctx->out_expo_data[1])");
        }
    }
    // Has to wait until both sequences are written, since it looks for the longest interval across
    // the two.
    ae_sync_capture_vts(p);
    // Unlike fill_ack, both pairs are reported whatever params_flow says.
    if (ack != nullptr) {
        ack->params_flow = rec->params_flow;
        ack->main_expo = p->out_expo_data[0].capture_expo;
        ack->main_gain = p->out_expo_data[0].capture_gain;
        ack->second_expo = p->out_expo_data[1].capture_expo;
        ack->second_gain = p->out_expo_data[1].capture_gain;
    }
}

// Capture mode 6: a fixed exposure and gain, the gain one frame late on a
// sensor that applies it so.
void ae_set_manual_capture(ae_private_t *p, const ae_capture_record_t *rec)
{
    uint32_t expo = (uint32_t)rec->arg0;
    uint32_t gain = (uint32_t)rec->arg1;
    // A zero exposure or gain leaves the stored sequence as it was, and the acknowledge then
    // reports those earlier values.
    if (expo == 0 || gain == 0) {
        return;
    }
    ae_capture_expo_data_t *o = &p->out_expo_data[0];
    o->capture_expo = expo;
    o->capture_gain = gain;
    // With sync_gain 0, a running gain of 300 and a request of exposure 1500 and gain 800, the
    // frames are 1500 with 300, then 1500 with 800. The first frame carries the exposure while the
    // gain is still the running one.
    if (p->calib[0].sync_gain == 0) {
        o->expo[0] = expo;
        o->gain[0] = p->run_param.cur_gain;
        o->expo[1] = expo;
        o->gain[1] = gain;
        o->seq_size = 2;
    } else {
        o->expo[0] = expo;
        o->gain[0] = gain;
        o->seq_size = 1;
    }
}

// Takes the capture lock, picks base exposure, ratios and frame count by mode, lets the controller
// compute the sequence and fills the acknowledge. The lock stays until ae_on_stop_capture or
// ae_on_resume_3a drops the capture bit.
void ae_on_start_capture(ae_private_t *p, const ae_capture_record_t *rec, ae_capture_ack_t *ack)
{
    if (!capture_record_valid(p, rec)) {
        AE_LOGE("%s, capture record refused: mode %d, params_flow %d, counts %d, %d\n", __func__, (int)rec->mode,
                (int)rec->params_flow, (int)rec->arg0, (int)rec->arg1);
        // The acknowledge is cleared so that the caller does not take old values in its buffer for
        // an answer.
        if (ack != nullptr) {
            memset(ack, 0, sizeof(*ack));
        }
        return;
    }
    p->capture_idx[0] = p->capture_idx[1] = 0;
    p->plain_capture = 0;
    uint32_t ratio_comp = 256;
    uint32_t capture_expo = 0;
    uint16_t capture_iso = 0;
    uint32_t max_expo_capture = p->calib[0].max_cap_expo;
    uint32_t max_gain_capture = p->calib[0].cap_gain_hi;
    // The capture bit makes the mask non-zero, so the controller can be told 1 directly. Setting
    // the bit as well keeps the lock in place if another holder lets go during the capture.
    set_lock_bit(p, AE_LOCK_CAPTURE, true);
    if (kemo_ae_set_lock_state(p->handle, 1) != 0) {
        AE_LOG_FAILED("kemo_ae_set_lock_state(ae_ctx->handle, 1)");
    }
    // run_param keeps its own copy of the lock state, which apply_lock does not update.
    p->run_param.lock_state = 1;
    AE_LOGI("%s, capture mode:%d, params_flow: %d\n", __func__, (int)rec->mode, (int)rec->params_flow);
    // Leaves before the single-camera preparation below; the two-camera path works out its own
    // table, attributes and acknowledge.
    if (ae_inst_count(p) > 1 && (rec->mode == AE_CAPTURE_BRACKET || rec->mode == AE_CAPTURE_DENOISE)) {
        ae_on_dual_capture(p, rec, ack);
        return;
    }
    // Exposure first, then gain. The flash cases below replace both entries with a flash pair, so
    // that their ratios apply to that pair instead of the running one.
    uint32_t base_expo[2] = {p->run_param.cur_expo, p->run_param.cur_gain};
    // Room for every frame a plan may hold; the brackets fill the first three.
    uint32_t ratio[AE_CAPTURE_MANUAL] = {};
    uint32_t min_fi = min_frame_interval(p, __func__);
    ae_fps_attr_t fps_attr = make_fps_attr(min_fi);
    // Computed for every mode that gets here, before the mode is looked at, with the calibration's
    // capture limits.
    if (kemo_ae_calc_capture_expo_table(p->handle, fps_attr.vts, max_expo_capture, max_gain_capture) != 0) {
        AE_LOG_FAILED("kemo_ae_calc_capture_expo_table(ae_ctx->handle, fps_attr.vts, max_expo_capture, max_gain_capture)");
    }
    uint32_t ratio_size = 0;
    uint32_t self_resume = 0;
    bool compute = true;
    switch (rec->mode) {
    case AE_CAPTURE_NORMAL:
        ratio[0] = 256;
        // A capture without flash computes nothing. plain_capture remembers this, so that
        // ae_on_stop_capture does not send a resume exposure.
        if (rec->arg0 == 0) {
            p->plain_capture = 1;
            compute = false;
            break;
        }
        // The values come from ae_set_flash_cap_params, which therefore has to be called before
        // this command. The preview pair is stored as the resume target, while the capture itself
        // is scaled from the preflash pair.
        p->preview_expo[0] = {p->flash_preview_expo, p->flash_preview_gain};
        ratio[0] = (uint32_t)p->ratio_factor;
        p->flash_capture = 1;
        base_expo[0] = p->preflash_expo;
        base_expo[1] = p->preflash_gain;
        // capture_expo and capture_iso are still 0 here, so the controller is handed one zero
        // exposure and one zero ISO instead of the lists a manual capture would give it.
        if (kemo_ae_set_capture_expo(p->handle, &capture_expo, 1) != 0) {
            AE_LOG_FAILED("kemo_ae_set_capture_expo(ae_ctx->handle, &capture_expo, 1)");
        }
        if (kemo_ae_set_capture_iso(p->handle, &capture_iso, 1) != 0) {
            AE_LOG_FAILED("kemo_ae_set_capture_iso(ae_ctx->handle, &capture_iso, 1)");
        }
        ratio_size = 1;
        break;
    case AE_CAPTURE_MANUAL_MODE: {
        ratio[0] = 256;
        // capture_record_valid has limited arg1 to AE_CAPTURE_MANUAL, the size of ratio; a count
        // of 0 or less becomes no frames.
        ratio_size = rec->arg1 > 0 ? (uint32_t)rec->arg1 : 0u;
        // The exposures start at byte 20 of the record with four bytes each, and the ISO values at
        // byte 100 with two bytes each, so twenty exposures fit between the two offsets.
        const uint32_t *expo = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(rec) + 20);
        const uint16_t *iso = reinterpret_cast<const uint16_t *>(reinterpret_cast<const uint8_t *>(rec) + 100);
        if (kemo_ae_set_capture_expo(p->handle, expo, ratio_size) != 0) {
            AE_LOG_FAILED("kemo_ae_set_capture_expo(ae_ctx->handle, manual_params->expo, ratio_size)");
        }
        if (kemo_ae_set_capture_iso(p->handle, iso, ratio_size) != 0) {
            AE_LOG_FAILED("kemo_ae_set_capture_iso(ae_ctx->handle, manual_params->iso, ratio_size)");
        }
        self_resume = 1;
        break;
    }
    case AE_CAPTURE_BRACKET:
    case AE_CAPTURE_FLASH_BRACKET:
        // A flash bracket is spread around the flash preview pair instead of the running exposure,
        // and it leaves self_resume at 0.
        if (rec->mode == AE_CAPTURE_FLASH_BRACKET) {
            base_expo[0] = p->flash_preview_expo;
            base_expo[1] = p->flash_preview_gain;
        }
        ratio_size = rec->arg0 > 0 ? (uint32_t)rec->arg0 : 0u;
        // Each EV value becomes one ratio in the same position: with arg0 = 3, words[0] to
        // words[2] fill ratio[0] to ratio[2]. The bound on arg0 was checked before the lock was
        // taken.
        for (uint32_t i = 0; i < ratio_size; i++) {
            ratio[i] = (uint32_t)ae_ev_ratio(rec->words[i]);
        }
        self_resume = rec->mode == AE_CAPTURE_BRACKET ? 1u : 0u;
        break;
    case AE_CAPTURE_DENOISE:
        ratio[0] = 256;
        // sum_mode takes precedence over arg0: the flash preview pair becomes the resume target
        // and the ratio stays 256. The ISO compensation is asked for when sum_mode is 0 and arg0
        // is not.
        if (p->sum_mode != 0) {
            p->preview_expo[0] = {p->flash_preview_expo, p->flash_preview_gain};
        } else if (rec->arg0 != 0) {
            if (kemo_ae_get_iso_comp(p->handle, &ratio_comp) != 0) {
                AE_LOG_FAILED("kemo_ae_get_iso_comp(ae_ctx->handle, &ratio_comp)");
            }
            ratio[0] = ratio_comp;
        }
        ratio_size = 1;
        break;
    case AE_CAPTURE_FIXED:
        AE_LOGI("%s, otp expo %d, gain %d\n", __func__, (int)rec->arg0, (int)rec->arg1);
        ae_set_manual_capture(p, rec);
        // The sequence was written directly by ae_set_manual_capture, and computing it again would
        // overwrite it.
        compute = false;
        break;
    // An unlisted mode still takes the capture lock and resets the indexes, but leaves the
    // sequence as it was.
    default:
        compute = false;
        break;
    }
    if (compute && kemo_ae_calc_capture_expo_gain(p->handle, ratio, ratio_size, base_expo, &fps_attr,
                                                  &p->out_expo_data[0], self_resume) != 0) {
        AE_LOG_FAILED("kemo_ae_calc_capture_expo_gain(ae_ctx->handle, ratio, ratio_size, &base_expo, &fps_attr, &ae_ctx->out_expo_data[0], self_resume)");
    }
    // Modes that reach this point have a single plan, so the second camera gets a copy. It must
    // come before fill_ack, which may report the second camera's pair.
    if (ae_inst_count(p) > 1) {
        p->out_expo_data[1] = p->out_expo_data[0];
    }
    fill_ack(p, rec->params_flow, ack, true);
}

// Relies on capture_ae_cmd to have taken the lock and refused counts above AE_CAPTURE_MANUAL, the
// size of ratio. The acknowledge gets the main pair and no other field.
void ae_on_set_capture_ae(ae_private_t *p, const ae_capture_ae_record_t *manual_params, ae_capture_ack_t *ack)
{
    // A count of 0 or less is no frame.
    uint32_t ratio_size = manual_params->count > 0 ? (uint32_t)manual_params->count : 0u;
    uint32_t base_expo[2] = {p->run_param.cur_expo, p->run_param.cur_gain};
    uint32_t ratio[AE_CAPTURE_MANUAL] = {};
    // A single frame gets the ratio 256; with more frames all ratios stay 0.
    if (ratio_size == 1) {
        ratio[0] = 256;
    }
    ae_fps_attr_t fps_attr = make_fps_attr(min_frame_interval(p, __func__));
    // Stays set through ae_on_stop_capture; ae_on_resume_3a is what clears it.
    p->stream_on_capture = manual_params->stream_on_capture;
    if (kemo_ae_set_capture_expo(p->handle, manual_params->expo, ratio_size) != 0) {
        AE_LOG_FAILED("kemo_ae_set_capture_expo(ae_ctx->handle, manual_params->expo, ratio_size)");
    }
    if (kemo_ae_set_capture_iso(p->handle, manual_params->iso, ratio_size) != 0) {
        AE_LOG_FAILED("kemo_ae_set_capture_iso(ae_ctx->handle, manual_params->iso, ratio_size)");
    }
    if (kemo_ae_calc_capture_expo_gain(p->handle, ratio, ratio_size, base_expo, &fps_attr, &p->out_expo_data[0], 0) !=
        0) {
        AE_LOG_FAILED("kemo_ae_calc_capture_expo_gain(ae_ctx->handle, ratio, ratio_size, &base_expo, &fps_attr, &ae_ctx->out_expo_data[0], self_resume)");
    }
    fill_ack(p, 0, ack, false);
}

void ae_on_stop_capture(ae_private_t *p)
{
    p->capture_idx[0] = p->capture_idx[1] = 0;
    // Clears the sequences of both cameras, so a capture query after this reports zeros.
    memset(p->out_expo_data, 0, sizeof(p->out_expo_data));
    p->flash_capture = 0;
    // plain_capture must be read before it is cleared below. For such a capture no exposure was
    // computed, so there is no preview exposure to go back to.
    if (p->plain_capture != 1) {
        resume_preview(p, __func__);
    }
    p->plain_capture = 0;
    reset_second_manual(p, __func__);
    // Gives up the capture's own hold. If the user, panorama or service bit is still set,
    // apply_lock keeps the controller locked and run_param reports 1.
    set_lock_bit(p, AE_LOCK_CAPTURE, false);
    apply_lock(p, __func__);
    p->run_param.lock_state = p->lock_mask > 0 ? 1u : 0u;
}

void ae_on_resume_3a(ae_private_t *p)
{
    // After a flash capture the user lock is released along with the capture lock. flash_capture
    // itself is left at 1 here, since it is tested again below and cleared by ae_on_stop_capture.
    if (p->flash_capture == 1) {
        set_lock_bit(p, AE_LOCK_USER, false);
    }
    set_lock_bit(p, AE_LOCK_CAPTURE, false);
    p->stream_on_capture = 0;
    resume_preview(p, __func__);
    reset_second_manual(p, __func__);
    apply_lock(p, __func__);
    // A flash capture keeps its index and sequence until the stop command. Otherwise camera 0's
    // are cleared here, while camera 1's are left alone.
    if (p->flash_capture != 1) {
        p->capture_idx[0] = 0;
        memset(&p->out_expo_data[0], 0, sizeof(p->out_expo_data[0]));
    }
}

// Manual exposure, ISO or gain of commands 31, 32 and 73; the log lines name the value.
enum manual_kind_e { MANUAL_EXPO, MANUAL_ISO, MANUAL_GAIN };

// The name passed on is that of the command's handler, not of this shared helper, so the log shows
// which command set the value.
void log_manual(manual_kind_e kind, bool second, uint32_t value)
{
    // Each kind is the step of its own command.
    static const char *const kOps[] = {"ae_on_set_expo_cmd", "ae_on_set_iso_cmd", "ae_on_set_gain_cmd"};
    // kind is used as the index, so the names must stay in the order of manual_kind_e.
    const char *op = kOps[kind];
    int v = (int)value;
    if (kind == MANUAL_EXPO) {
        if (second) {
            AE_LOGI_AT(op, "%s, line %d: process aux sensor AE SET expo tag = %d\n", op, __LINE__, v);
        } else {
            AE_LOGI_AT(op, "%s, line %d: process main sensor AE SET expo tag = %d\n", op, __LINE__, v);
        }
    } else if (kind == MANUAL_ISO) {
        if (second) {
            AE_LOGI_AT(op, "%s, line %d: process aux sensor AE SET iso tag = %d\n", op, __LINE__, v);
        } else {
            AE_LOGI_AT(op, "%s, line %d: process main sensor AE SET iso tag = %d\n", op, __LINE__, v);
        }
    } else if (second) {
        AE_LOGI_AT(op, "%s, line %d: process aux sensor AE SET gain tag = %d\n", op, __LINE__, v);
    } else {
        AE_LOGI_AT(op, "%s, line %d: process main sensor AE SET gain tag = %d\n", op, __LINE__, v);
    }
}

// target 0 selects the main value, 1 the second and 2 both; anything else changes nothing. Equal
// values are skipped, so a caller that repeats the same setting does not fill the log.
void set_manual_pair(const ae_expo_setting_cmd_t *cmd, uint32_t *main_value, uint32_t *second_value,
                     manual_kind_e kind)
{
    if ((cmd->target == 0 || cmd->target == 2) && *main_value != cmd->main_value) {
        *main_value = cmd->main_value;
        log_manual(kind, false, cmd->main_value);
    }
    if ((cmd->target == 1 || cmd->target == 2) && *second_value != cmd->second_value) {
        *second_value = cmd->second_value;
        log_manual(kind, true, cmd->second_value);
    }
}

// ---- command handlers: (private record, parameter record, acknowledge) --------------------------
typedef void (*ae_cmd_fn)(ae_private_t *p, const void *params, ae_capture_ack_t *ack);

void ae_on_set_banding_type(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // A first byte of 2 gives band type 1, and every other value gives 0.
    uint32_t band_type = static_cast<const uint8_t *>(params)[0] == 2 ? 1u : 0u;
    if (kemo_ae_set_banding_type(p->handle, band_type) != 0) {
        AE_LOG_FAILED("kemo_ae_set_banding_type(ae_ctx->handle, band_type)");
    }
}

void ae_on_expo_compensation_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    p->expo_comp = *static_cast<const int32_t *>(params);
    AE_LOGI("line %d: process AE EXPOSURE COMPENSATION tag = %d\n", __LINE__, (int)p->expo_comp);
}

void ae_on_lock_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    uint8_t lock = *static_cast<const uint8_t *>(params);
    set_lock_bit(p, AE_LOCK_USER, lock != 0);
    apply_lock(p, __func__);
    AE_LOGI("%s line %d: process AE LOCK %d\n", __func__, __LINE__, (int)lock);
}

void ae_on_mode_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    p->ae_mode = *static_cast<const uint8_t *>(params);
    // A non-zero mode drops the android exposure and ISO, so they do not come back when the mode
    // returns to 0 later. Mode 0 keeps what is stored.
    if (p->ae_mode != 0) {
        p->manual.android_expo = 0;
        p->manual.android_iso = 0;
    }
}

void ae_on_metering_regions_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // The flag is raised when the regions really differ, so sending the same ones again causes no
    // new work. It is not lowered here even if the old regions come back.
    if (memcmp(p->meter_region, params, sizeof(p->meter_region)) != 0) {
        memcpy(p->meter_region, params, sizeof(p->meter_region));
        p->meter_region_dirty = 1;
    }
}

void ae_on_fps_range_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // Handled like the metering regions: an unchanged range does not raise the flag.
    if (memcmp(p->fps_range, params, sizeof(p->fps_range)) != 0) {
        memcpy(p->fps_range, params, sizeof(p->fps_range));
        p->fps_dirty = 1;
    }
}

void ae_on_crop_region_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // The four values are left, top, width and height. They are stored even when the controller
    // call fails, so crop_rect holds the last request rather than the last one accepted.
    const int32_t *rect2_params = static_cast<const int32_t *>(params);
    if (kemo_ae_set_crop_region(p->handle, (uint32_t)rect2_params[0], (uint32_t)rect2_params[1],
                                (uint32_t)rect2_params[2], (uint32_t)rect2_params[3]) != 0) {
        AE_LOG_FAILED("kemo_ae_set_crop_region(ae_ctx->handle, rect2_params->left, rect2_params->top, rect2_params->width, rect2_params->height)");
    }
    memcpy(p->crop_rect, rect2_params, sizeof(p->crop_rect));
    AE_LOGI("%s, line %d: process CROP REGION tag = [%d, %d, %d, %d]\n", __func__, __LINE__, (int)rect2_params[0],
            (int)rect2_params[1], (int)rect2_params[2], (int)rect2_params[3]);
}

void start_capture_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *ack)
{
    ae_on_start_capture(p, static_cast<const ae_capture_record_t *>(params), ack);
}

void stop_capture_cmd(ae_private_t *p, const void *, ae_capture_ack_t *)
{
    ae_on_stop_capture(p);
}

void ae_on_set_expo_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    set_manual_pair(static_cast<const ae_expo_setting_cmd_t *>(params), &p->manual.expo, &p->manual.second_expo,
                    MANUAL_EXPO);
}

void ae_on_set_iso_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    set_manual_pair(static_cast<const ae_expo_setting_cmd_t *>(params), &p->manual.iso, &p->manual.second_iso,
                    MANUAL_ISO);
}

void ae_on_set_gain_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    set_manual_pair(static_cast<const ae_expo_setting_cmd_t *>(params), &p->manual.gain, &p->manual.second_gain,
                    MANUAL_GAIN);
}

void resume_3a_cmd(ae_private_t *p, const void *, ae_capture_ack_t *)
{
    ae_on_resume_3a(p);
}

void ae_on_set_panorama_mode_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    p->panorama_mode = *static_cast<const uint8_t *>(params);
}

void ae_on_set_panorama_lock_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    uint8_t lock = *static_cast<const uint8_t *>(params);
    // Panorama has its own bit, so releasing it does not undo a lock held by the user, the service
    // or a capture.
    set_lock_bit(p, AE_LOCK_PANORAMA, lock != 0);
    apply_lock(p, __func__);
    AE_LOGI("%s line %d: process panorama lock %d\n", __func__, __LINE__, (int)lock);
}

// Command 58: the capture is locked, then its exposures computed; a count
// beyond the controller's capture arrays is refused with a zero acknowledge.
void capture_ae_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *ack)
{
    const ae_capture_ae_record_t *rec = static_cast<const ae_capture_ae_record_t *>(params);
    // Checked before the lock is taken, so a refused request does not leave the module locked with
    // no capture to end it.
    if (rec->count > (int32_t)AE_CAPTURE_MANUAL) {
        AE_LOGE_AT("ae_process_cmd", "%s, capture AE count %d refused\n", "ae_process_cmd", (int)rec->count);
        if (ack != nullptr) {
            memset(ack, 0, sizeof(*ack));
        }
        return;
    }
    set_lock_bit(p, AE_LOCK_CAPTURE, true);
    if (kemo_ae_set_lock_state(p->handle, 1) != 0) {
        AE_LOG_FAILED_AT("ae_process_cmd", "kemo_ae_set_lock_state(ae_ctx->handle, 1)");
    }
    ae_on_set_capture_ae(p, rec, ack);
}

void ae_on_set_target_lum_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    const int32_t *target_lum = static_cast<const int32_t *>(params);
    if (kemo_ae_set_target_lum(p->handle, (uint32_t)*target_lum) != 0) {
        AE_LOG_FAILED("kemo_ae_set_target_lum(ae_ctx->handle, *target_lum)");
    }
    // A target luminance also switches metering to average, replacing whatever mode
    // ae_on_set_metering_mode chose; the earlier mode is not remembered.
    if (kemo_ae_set_metering_mode(p->handle, CAMERA_METERING_AVERAGE) != 0) {
        AE_LOG_FAILED("kemo_ae_set_metering_mode(ae_ctx->handle, CAMERA_METERING_AVERAGE)");
    }
    AE_LOGI("%s, line %d: process TARGET LUM tag = %d\n", __func__, __LINE__, (int)*target_lum);
}

void capture_query_cmd(ae_private_t *p, const void *, ae_capture_ack_t *ack)
{
    // Reports the main pair of the stored sequence without computing anything, so it follows the
    // last capture command until a stop or resume clears it.
    fill_ack(p, 0, ack, false);
}

void ae_on_camera_mode_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    uint8_t mode = *static_cast<const uint8_t *>(params);
    // Has to be saved before the new mode is stored. Sending the same mode twice makes both fields
    // equal.
    p->prev_camera_mode = p->camera_mode;
    p->camera_mode = mode;
    if (kemo_ae_set_camera_mode(p->handle, mode) != 0) {
        AE_LOG_FAILED("kemo_ae_set_camera_mode(ae_ctx->handle, camera_mode)");
    }
}

void ae_on_set_profession_camera_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    p->professional_mode = *static_cast<const uint8_t *>(params);
}

void ae_on_set_metering_mode(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    if (kemo_ae_set_metering_mode(p->handle, *static_cast<const uint8_t *>(params)) != 0) {
        AE_LOG_FAILED("kemo_ae_set_metering_mode(ae_ctx->handle, metering_mode)");
    }
}

void ae_on_smart_ae_expo_compensation_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // The compensation is the second 32-bit value of the record; the first is not read.
    if (kemo_ae_set_smart_ae_expo_compensation(p->handle, static_cast<const int32_t *>(params)[1]) != 0) {
        AE_LOG_FAILED("kemo_ae_set_smart_ae_expo_compensation(ae_ctx->handle, comp)");
    }
}

void ae_on_ois_mode_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    if (kemo_ae_set_ois_mode_state(p->handle, *static_cast<const uint8_t *>(params)) != 0) {
        AE_LOG_FAILED("kemo_ae_set_ois_mode_state(ae_ctx->handle, ois_mode)");
    }
}

void ae_on_fetch_yuv_info(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    // The size comes from the destination, so the caller's record must be at least as long as
    // yuv_info.
    memcpy(p->yuv_info, params, sizeof(p->yuv_info));
}

void ae_on_set_android_iso_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    const ae_expo_setting_cmd_t *c = static_cast<const ae_expo_setting_cmd_t *>(params);
    // A request for the second camera alone (target 1) is ignored, as there is one android value
    // and it belongs to the main camera.
    if (c->target == 0 || c->target == 2) {
        p->manual.android_iso = c->main_value;
    }
}

void ae_on_set_android_expo_cmd(ae_private_t *p, const void *params, ae_capture_ack_t *)
{
    const ae_expo_setting_cmd_t *c = static_cast<const ae_expo_setting_cmd_t *>(params);
    if (c->target == 0 || c->target == 2) {
        p->manual.android_expo = c->main_value;
    }
}

struct ae_cmd_entry_t {
    uint32_t id;
    ae_cmd_fn fn;
};

// A new command needs a handler and a row here. The order has no effect as long as the ids differ;
// with a repeated id the first row would win.
const ae_cmd_entry_t s_ae_cmds[] = {
    {AE_CMD_BANDING, ae_on_set_banding_type},
    {AE_CMD_EXPO_COMP, ae_on_expo_compensation_cmd},
    {AE_CMD_LOCK, ae_on_lock_cmd},
    {AE_CMD_MODE, ae_on_mode_cmd},
    {AE_CMD_METER_REGION, ae_on_metering_regions_cmd},
    {AE_CMD_FPS_RANGE, ae_on_fps_range_cmd},
    {AE_CMD_CROP_REGION, ae_on_crop_region_cmd},
    {AE_CMD_START_CAPTURE, start_capture_cmd},
    {AE_CMD_STOP_CAPTURE, stop_capture_cmd},
    {AE_CMD_SET_EXPO, ae_on_set_expo_cmd},
    {AE_CMD_SET_ISO, ae_on_set_iso_cmd},
    {AE_CMD_RESUME_3A, resume_3a_cmd},
    {AE_CMD_PANORAMA_MODE, ae_on_set_panorama_mode_cmd},
    {AE_CMD_PANORAMA_LOCK, ae_on_set_panorama_lock_cmd},
    {AE_CMD_CAPTURE_AE, capture_ae_cmd},
    {AE_CMD_TARGET_LUM, ae_on_set_target_lum_cmd},
    {AE_CMD_CAPTURE_QUERY, capture_query_cmd},
    {AE_CMD_CAMERA_MODE, ae_on_camera_mode_cmd},
    {AE_CMD_PROFESSIONAL, ae_on_set_profession_camera_cmd},
    {AE_CMD_METERING_MODE, ae_on_set_metering_mode},
    {AE_CMD_SET_GAIN, ae_on_set_gain_cmd},
    {AE_CMD_SMART_COMP, ae_on_smart_ae_expo_compensation_cmd},
    {AE_CMD_OIS_MODE, ae_on_ois_mode_cmd},
    {AE_CMD_YUV_INFO, ae_on_fetch_yuv_info},
    {AE_CMD_ANDROID_ISO, ae_on_set_android_iso_cmd},
    {AE_CMD_ANDROID_EXPO, ae_on_set_android_expo_cmd},
};

void run_cmd(ae_private_t *p, uint32_t cmd, const void *params, void *ack)
{
    // An id that is not in the table runs nothing, and ae_process_cmd still returns 0 for it.
    for (const ae_cmd_entry_t &e : s_ae_cmds) {
        if (e.id == cmd) {
            e.fn(p, params, static_cast<ae_capture_ack_t *>(ack));
            return;
        }
    }
}

}  // namespace

// Every handled id answers 0 once the handle checks pass; a failing
// controller call is logged and the command goes on.
int ae_process_cmd(algo_handle_t *h, uint32_t cmd, const void *params, void *ack)
{
    ae_private_t *p = ae_priv_of(h);
    // params is required even for commands that do not read it, such as stop, resume and the
    // capture query, so their callers must pass some non-null pointer.
    if (p == nullptr || params == nullptr || p->handle == nullptr) {
        AE_BAD_PTR(params == nullptr ? params : (const void *)h);
        return -1;
    }
    // Held for the whole handler, so a command and a service call cannot change the lock mask or
    // the sequences at the same time. Handlers must therefore not call the services below, which
    // take the lock themselves.
    ae_lock(p);
    run_cmd(p, cmd, params, ack);
    ae_unlock(p);
    return 0;
}

// ---- services ----------------------------------------------------------------------------------

int ae_set_lock(algo_handle_t *h, uint8_t lock)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // The service has a lock bit of its own, so an unlock from here does not release a lock set by
    // the user or a capture command.
    set_lock_bit(p, AE_LOCK_SERVICE, lock != 0);
    apply_lock(p, __func__);
    ae_unlock(p);
    return 0;
}

int ae_get_expo_gain_state(algo_handle_t *ae, int32_t *sensor_effect)
{
    ae_private_t *p = ae_priv_of(ae);
    if (p == nullptr || sensor_effect == nullptr) {
        AE_BAD_PTR(ae);
        return -1;
    }
    ae_lock(p);
    // Starts at 0 so that the output is defined even if the controller call fails without writing
    // it. Such a failure is logged and the function still returns 0.
    uint32_t state = 0;
    if (kemo_ae_get_expo_gain_state(p->handle, &state) != 0) {
        AE_LOG_FAILED("kemo_ae_get_expo_gain_state(ae_ctx->handle, sensor_effect)");
    }
    *sensor_effect = (int32_t)state;
    ae_unlock(p);
    return 0;
}

int ae_set_flash_cap_params(algo_handle_t *h, int32_t ratio_factor, uint32_t preview_expo, uint32_t preview_gain,
                            uint32_t preflash_expo, uint32_t preflash_gain)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    // The values are just stored here, under the lock so that a capture command sees all five from
    // the same call. They take effect when a later flash capture, flash bracket or denoise capture
    // reads them.
    ae_lock(p);
    p->flash_preview_expo = preview_expo;
    p->flash_preview_gain = preview_gain;
    p->preflash_expo = preflash_expo;
    p->preflash_gain = preflash_gain;
    p->ratio_factor = ratio_factor;
    ae_unlock(p);
    return 0;
}

int ae_set_step(algo_handle_t *h, uint32_t step)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // The controller's own result is passed on to the caller, whereas ae_set_lock or
    // ae_resume_expo_gain log a failure and return 0.
    int ret = kemo_ae_set_aecagc_step(p->handle, step);
    if (ret != 0) {
        AE_LOG_FAILED("kemo_ae_set_aecagc_step(ae_ctx->handle, step)");
    }
    ae_unlock(p);
    return ret;
}

int ae_resume_expo_gain(algo_handle_t *h, uint32_t expo, uint32_t gain)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // Uses the caller's pair directly and does not store it in preview_expo[0], so a later stop or
    // resume command still goes back to the pair kept there.
    if (kemo_ae_set_resume_expo_gain(p->handle, expo, gain) != 0) {
        AE_LOG_FAILED("kemo_ae_set_resume_expo_gain(ae_ctx->handle, expo, gain)");
    }
    reset_second_manual(p, __func__);
    AE_LOGI("%s, expo:%d, gain:0x%x\n", __func__, (int)expo, gain);
    ae_unlock(p);
    return 0;
}

int ae_on_preflash_state(algo_handle_t *h, uint8_t preflash_on)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // Passed straight to the controller; nothing is kept in the private record, and a failure
    // shows up in the log but not in the return value.
    if (kemo_ae_set_preflash_state(p->handle, preflash_on) != 0) {
        AE_LOG_FAILED("kemo_ae_set_preflash_state(ae_priv->handle, preflash_on)");
    }
    AE_LOGI("%s, preflash_on:%d\n", __func__, (int)preflash_on);
    ae_unlock(p);
    return 0;
}

int ae_get_ae_params(algo_handle_t *h, int32_t *LV)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || LV == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    // The level is read from run_param without asking the controller, so it is as recent as the
    // last update of that record.
    ae_lock(p);
    *LV = p->run_param.scene_level_idx;
    ae_unlock(p);
    return 0;
}
