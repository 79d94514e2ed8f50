/*
 * Runs the flash sequence of a camera and derives the capture's factor and white balance from two
 * measurements, one without and one with the light. Their difference, brought to equal exposure,
 * is the flash's share. State lives in the caller's flash_run_ctrl_t, and light, AE and AWB are
 * driven through its callbacks. The usual order is flash_do_preflash_prepare, flash_do_preflash
 * once per frame until it returns 2, flash_do_cal_light_ratio, then capture start and stop; a
 * recent assist light can replace the preflash.
 */
#include "algo/core/flash_core.h"

#include <cstring>

#include "algo/algo_log_at.h"
#include "algo/core/core_log.h"
#include "platform/os.h"

#define FLOGE(fmt, ...) ISP_LOGE("algo_flash_core", fmt, ##__VA_ARGS__)
#define FLOGI(fmt, ...) ISP_LOGI("algo_flash_core", fmt, ##__VA_ARGS__)
#define FLOGD(fmt, ...) ISP_LOGD("algo_flash_core", fmt, ##__VA_ARGS__)

namespace {

constexpr uint32_t kAssistReuseMs = 1000;
constexpr uint32_t kGapSlackMs = 10;
constexpr uint8_t kUnlockedFrames = 4;  // the AE converges under the preflash first
constexpr uint8_t kLockedFrames = 2;    // the snapshot follows on the fourth frame after the lock
constexpr uint32_t kFramesCounted = 255;
constexpr uint32_t kUnitFactor = 256;
// Case 5: capture target offset over the preview AE target.
constexpr int32_t kTargetX[6] = {25, 30, 35, 40, 45, 50};
constexpr int32_t kTargetOffset[6] = {5, 5, 1, 1, 0, 0};

// func is the public caller's name, passed on so that the log entry names the entry point and not
// this helper.
bool null_ctrl(const flash_run_ctrl_t *ctrl, const char *func)
{
    if (ctrl != nullptr)
        return false;
    ISP_LOGE_AT("algo_flash_core", func, "%s, flash_ctrl is null pointer\n", func);
    return true;
}

// A missing callback returns -1 like a failing one, so callers need a single check. The same holds
// for the three wrappers below.
int cb_ae_lock(flash_run_ctrl_t *c, uint32_t lock)
{
    return c->cb.set_ae_lock != nullptr ? c->cb.set_ae_lock(c, lock) : -1;
}

int cb_action(flash_run_ctrl_t *c, const flash_action_t *a)
{
    return c->cb.set_flash_action != nullptr ? c->cb.set_flash_action(c, a) : -1;
}

int cb_capture(flash_run_ctrl_t *c, const flash_capture_param_t *p)
{
    return c->cb.set_capture_flash_parameters != nullptr ? c->cb.set_capture_flash_parameters(c, p) : -1;
}

int cb_grid(flash_run_ctrl_t *c, uint32_t (*grid)[FLASH_GRID])
{
    return c->cb.get_current_stat3a_lum_info != nullptr ? c->cb.get_current_stat3a_lum_info(c, grid) : -1;
}

void ae_step(flash_run_ctrl_t *c, uint32_t step, const char *func)
{
    if (c->cb.set_ae_step == nullptr || c->cb.set_ae_step(c, step) < 0)
        ISP_LOGE_AT("algo_flash_core", func, "%s, flash_set_ae_step error!\n", func);
}

void ae_lock(flash_run_ctrl_t *c, uint32_t lock, const char *func)
{
    if (cb_ae_lock(c, lock) < 0)
        ISP_LOGE_AT("algo_flash_core", func, "%s, flash_set_ae_lock error!\n", func);
}

// state tells the callback which step is asking: 0 for torch and switching off, 1 for the assist
// light, 2 for the preflash, 3 when assist data are reused. The record is cleared first, so its
// colour and exposure fields go out as 0.
int send_action(flash_run_ctrl_t *c, uint32_t on, uint32_t mode, uint32_t state)
{
    flash_action_t a;
    memset(&a, 0, sizeof a);
    a.flash_on = on;
    a.flash_mode = mode;
    a.flash_state = state;
    return cb_action(c, &a);
}

// Back to idle: flash_flow 1 means no preflash is in progress, preflash_state 1 that a new one may
// start. Mode, calibration, callbacks and the saved snapshots are left alone.
void reset(flash_run_ctrl_t *c)
{
    c->flash_state = 0;
    c->preflash_state = 1;
    c->flash_flow = 1;
    c->light_busy = 0;
    c->frame_count = 0;
    c->lock_frame_count = 0;
}

int32_t face_now(const flash_run_ctrl_t *c)
{
    return c->face_flag != nullptr ? *c->face_flag : 0;
}

// A ratio of two gains as a 16-bit gain: a red or blue gain past 64 times the
// green holds at the top instead of leaving the range.
uint16_t gain16(float v)
{
    return v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
}

// A luminance scaled by the exposure ratio: a preflash exposure far above the
// preview's can take it past 32 bits, where it holds at the top.
uint32_t scaled_lum(double v)
{
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// A capture factor formed in 64 bits, held at the top of its word.
uint32_t factor32(uint64_t v)
{
    return v < UINT32_MAX ? static_cast<uint32_t>(v) : UINT32_MAX;
}

// Normalised to green: {1024 R/G, 1024, 1024, 1024 B/G}; a zero green leaves x1
// (1024 / (0 / X) is infinite or no number, with no 16-bit value).
void awb_normalise(const uint16_t *g, uint16_t *out)
{
    // Both greens are averaged. Red 2000 over green 1000 gives 1024 / 0.5 = 2048; a zero red makes
    // the inner quotient infinite and the result 0.
    const float green = (static_cast<float>(g[1]) + static_cast<float>(g[2])) / 2.0f;
    out[1] = out[2] = 1024;
    if (green == 0.0f) {
        out[0] = out[3] = 1024;
        return;
    }
    out[0] = gain16(1024.0f / (green / static_cast<float>(g[0])));
    out[3] = gain16(1024.0f / (green / static_cast<float>(g[3])));
}

void kemo_get_lum_max_sum(const uint32_t (*grid)[FLASH_GRID], flash_ae_data_t *d)
{
    uint32_t max = 0, sum = 0;
    for (uint32_t x = 0; x < FLASH_GRID; x++)
        for (uint32_t y = 0; y < FLASH_GRID; y++) {
            sum += grid[y][x];
            if (grid[y][x] > max)
                max = grid[y][x];
        }
    d->lum_max = max;
    d->lum_sum = sum;
}

// A failed read is only logged; the caller goes on with whatever the grid holds.
void fetch_grid(flash_run_ctrl_t *c, uint32_t (*grid)[FLASH_GRID], const char *func)
{
    if (cb_grid(c, grid) < 0)
        ISP_LOGE_AT("algo_flash_core", func, "%s, flash_get_current_stat3a_lum_info error!\n", func);
}

void snapshot_ae(const flash_run_ctrl_t *c, flash_ae_data_t *d)
{
    d->gain = c->gain;
    d->expo = c->expo;
    d->cur_lum = c->cur_lum;
    d->aver_lum = c->aver_lum;
}

// The reference without flash light. It has to be taken before the light goes on, because the
// later ratios and differences are formed against it. The raw gains serve to restore and blend the
// AWB, the green-normalised ones serve the dark raider blend.
void kemo_save_preview_data(flash_run_ctrl_t *c)
{
    flash_preview_data_t &p = c->preview;
    snapshot_ae(c, &p.ae);
    p.iso = c->iso;
    p.ae_target = c->ae_target;
    p.bv = c->bv;
    p.face = face_now(c);
    memcpy(p.awb_raw, c->awb_gain, sizeof p.awb_raw);
    awb_normalise(c->awb_gain, p.awb_norm);
    fetch_grid(c, p.lum_matrix, __func__);
    kemo_get_lum_max_sum(p.lum_matrix, &p.ae);
}

// Counterpart of the preview snapshot, taken under the light. Maximum and sum of the grid are not
// filled in here, so the callers have to do that afterwards. face_seen is set when either snapshot
// had a face, and nothing here clears it.
void kemo_save_preflash_data(flash_run_ctrl_t *c)
{
    flash_preflash_data_t &p = c->preflash;
    snapshot_ae(c, &p.ae);
    p.iso = c->iso;
    p.code = c->code_at_flash;
    p.bv = c->bv;
    p.face = face_now(c);
    awb_normalise(c->awb_gain, p.awb_norm);
    fetch_grid(c, p.lum_matrix, __func__);
    if (p.face != 0 || c->preview.face != 0)
        c->face_seen = 1;
}

// Preflash over preview exposure; 0 when the preview product is 0.
double exposure_ratio(const flash_run_ctrl_t *c)
{
    // Example: preview gain 256 and exposure 1000 against preflash gain 512 and exposure 1000 give
    // 2.0. With a ratio of 0 the scaled preview is black, so the whole preflash counts as flash
    // light.
    const uint32_t pv = c->preview.ae.gain * c->preview.ae.expo;
    if (pv == 0)
        return 0.0;
    return static_cast<double>(c->preflash.ae.gain) * static_cast<double>(c->preflash.ae.expo) / static_cast<double>(pv);
}

void kemo_convert_preview_lum(flash_run_ctrl_t *c, double r)
{
    for (uint32_t y = 0; y < FLASH_GRID; y++)
        for (uint32_t x = 0; x < FLASH_GRID; x++) {
            c->preview_conv[y][x] = scaled_lum(r * c->preview.lum_matrix[y][x]);
            FLOGD("preview_conv[%u][%u] = %u\n", (unsigned)y, (unsigned)x, (unsigned)c->preview_conv[y][x]);
        }
}

// Separates the flash's own light cell by cell: the preview is scaled to the preflash exposure and
// subtracted. A preview cell of 30 at ratio 2 becomes 60, so a preflash cell of 100 leaves 40.
// Both grids must be filled before; the results stay in the context for
// kemo_cal_capture_flash_data.
void kemo_cal_capture_flash_prepare(flash_run_ctrl_t *c)
{
    kemo_get_lum_max_sum(c->preflash.lum_matrix, &c->preflash.ae);
    kemo_convert_preview_lum(c, exposure_ratio(c));
    for (uint32_t y = 0; y < FLASH_GRID; y++)
        for (uint32_t x = 0; x < FLASH_GRID; x++) {
            // A cell can be darker under the flash, for instance after motion in the scene. It
            // counts as 0, since the unsigned difference would wrap to a huge value.
            const uint32_t f = c->preflash.lum_matrix[y][x], p = c->preview_conv[y][x];
            c->delta[y][x] = f > p ? f - p : 0;
        }
    kemo_get_lum_max_sum(c->delta, &c->delta_info);
    for (uint32_t y = 0; y < FLASH_GRID; y++)
        for (uint32_t x = 0; x < FLASH_GRID; x++) {
            // Only rows and columns 3 to 12 are smoothed; the rest is zeroed, so a bright spot at
            // the edge cannot set the maximum.
            if (x < 3 || y < 3 || x > 12 || y > 12) {
                c->smooth_delta[y][x] = 0;
                continue;
            }
            uint32_t s = 0;
            for (uint32_t dy = 0; dy < 3; dy++)
                for (uint32_t dx = 0; dx < 3; dx++)
                    s += c->delta[y + dy - 1][x + dx - 1];
            // The mean over nine cells tames a single bright one: a delta of 90 among zeros
            // becomes 10. The maximum of these means is what kemo_cal_ratio_factor receives as M.
            c->smooth_delta[y][x] = s / 9;
        }
    kemo_get_lum_max_sum(c->smooth_delta, &c->smooth_info);
}

// One luminance split by light source, in units of the preflash exposure: s is the ambient part,
// inc the addition expected from the capture flash.
struct ratio_part_t {
    uint32_t s;
    int32_t inc;
};

// pct is the strength of the capture flash relative to the preflash. A preview of 40 at ratio 2
// gives s 80; a preflash of 100 is 20 above that, which at 400 % becomes inc 80. A preflash no
// brighter than s adds nothing.
ratio_part_t estimate(uint32_t preview, uint32_t preflash, double r, uint32_t pct)
{
    ratio_part_t p;
    p.s = scaled_lum(preview * r);
    // The product of a large luminance sum and 400 % leaves 32 bits: formed
    // in 64 and held at the top of the signed word. Cut to 32 bits it could
    // turn negative and cancel the weight's divisor.
    const int64_t inc = preflash > p.s ? static_cast<int64_t>(pct) * (preflash - p.s) / 100 : 0;
    p.inc = inc < INT32_MAX ? static_cast<int32_t>(inc) : INT32_MAX;
    return p;
}

// The estimate s + increment, held at the top of 32 bits.
uint32_t estimated(ratio_part_t p)
{
    const uint64_t v = static_cast<uint64_t>(p.s) + static_cast<uint32_t>(p.inc);
    return v < UINT32_MAX ? static_cast<uint32_t>(v) : UINT32_MAX;
}

// Environment share per mille, rising with the ambient part and falling with the flash part. For
// averages, s 20 and inc 200 give 25 * 950 / 250 = 95; s 100 with inc 0 would give 1995 and is
// held at 1000, which keeps the caller's 1000 - env from wrapping. Use case 0 takes grid sums, so
// its constants are 256 times those for averages. They also keep the divisor above 0 when there is
// no flash light.
uint32_t kemo_cal_weight(ratio_part_t p, uint32_t use_case)
{
    const uint32_t b = use_case == 0 ? 1280 : 5, c = use_case == 0 ? 12800 : 50;
    const uint32_t w = (b + p.s) * 950 / (c + static_cast<uint32_t>(p.inc));
    return w < 1000 ? w : 1000;
}

// Returns the environment weight (per mille); the flash weight is the rest.
uint32_t kemo_cal_ratio_lum(flash_run_ctrl_t *c, uint32_t *flash_weight)
{
    const double r = exposure_ratio(c);
    const flash_ae_data_t &pv = c->preview.ae, &pf = c->preflash.ae;
    flash_ae_data_t &est = c->capture_info;
    // Starts as a copy, so gain and exposure stay those of the preflash; the four luminances are
    // then replaced by estimates.
    est = pf;
    const ratio_part_t cur = estimate(pv.cur_lum, pf.cur_lum, r, c->capflash_pct);
    const ratio_part_t max = estimate(pv.lum_max, pf.lum_max, r, c->capflash_pct);
    const ratio_part_t sum = estimate(pv.lum_sum, pf.lum_sum, r, c->capflash_pct);
    const ratio_part_t aver = estimate(pv.aver_lum, pf.aver_lum, r, c->capflash_pct);
    est.cur_lum = estimated(cur);
    est.lum_max = estimated(max);
    est.lum_sum = estimated(sum);
    est.aver_lum = estimated(aver);
    // Calibration words read as 0 without a block (a null dereference).
    const uint32_t threshold = c->flash_calib != nullptr ? c->flash_calib->aver_lum_threshold : 0;
    // Below the threshold the weight comes from the grid sums, otherwise from the averages.
    // Without calibration the threshold of 0 selects the averages.
    const uint32_t env = pf.aver_lum < threshold ? kemo_cal_weight(sum, 0) : kemo_cal_weight(aver, 1);
    *flash_weight = 1000 - env;
    c->capflash_lum = est.cur_lum == 0 ? 1 : est.cur_lum;
    c->preview_ratio_lum = cur.s;
    return env;
}

// Relies on smooth_info, so kemo_cal_capture_flash_prepare must have run on the current snapshots.
uint32_t kemo_cal_capture_flash_data(flash_run_ctrl_t *c)
{
    uint32_t flash_w = 0;
    const uint32_t env = kemo_cal_ratio_lum(c, &flash_w);
    // Mixes the preview's gains with the current ones by weight: with env 250, gains of 2000 and
    // 1200 become (2000 * 250 + 1200 * 750) / 1000 = 1400.
    for (uint32_t i = 0; i < 4; i++)
        c->cap_awb[i] = static_cast<uint16_t>((c->preview.awb_raw[i] * env + c->awb_gain[i] * flash_w) / 1000);
    c->ratio_factor = kemo_cal_ratio_factor(c, &c->capture_info, c->smooth_info.lum_max);
    return env;
}

int give_capture_params(flash_run_ctrl_t *c)
{
    const flash_capture_param_t p = {1, c->preview.ae.gain, c->preview.ae.expo, c->preflash.ae.gain,
                                     c->preflash.ae.expo, c->ratio_factor};
    return cb_capture(c, &p);
}

}  // namespace

// The offset is interpolated between the table's knots, the division cutting toward zero: 32 lies
// between 30 and 35, so 5 + 2 * -4 / 5 = 4 and the target is 36. Below 25 the offset holds at 5;
// from 50 on no interval matches and it stays 0.
uint32_t flash_case5_target(uint32_t ae_target)
{
    const int32_t t = static_cast<int32_t>(ae_target);
    int32_t off = 0;
    if (t < kTargetX[0]) {
        off = kTargetOffset[0];
    } else {
        for (uint32_t i = 1; i < 6; i++)
            if (t < kTargetX[i]) {
                off = kTargetOffset[i - 1] +
                      (t - kTargetX[i - 1]) * (kTargetOffset[i] - kTargetOffset[i - 1]) / (kTargetX[i] - kTargetX[i - 1]);
                break;
            }
    }
    return static_cast<uint32_t>(t + off);
}

// Capture factor in 1/256, so 256 means x1. temp is the plain answer, target over estimated
// luminance: 60 against 120 gives 128, a half. Cases 1 and 2 lower it where the brightest smoothed
// flash cell M stands far above the overall gain delta, as with a near subject that the plain
// factor would overexpose. A preview already close to its AE target takes case 5 with a target of
// its own.
uint32_t kemo_cal_ratio_factor(flash_run_ctrl_t *c, const flash_ae_data_t *capture, uint32_t M)
{
    const flash_ae_data_t &pv = c->preview.ae, &pf = c->preflash.ae;
    const double r = exposure_ratio(c);
    // No calibration block (a null dereference): the target reads as 0.
    const uint32_t C = c->flash_calib != nullptr ? c->flash_calib->capture_target_lum : 0;
    const uint32_t T = c->preview.ae_target;
    // A black estimate counts as 1, which keeps both divisions by est defined.
    const uint32_t est = capture->cur_lum == 0 ? 1 : capture->cur_lum;
    c->capture_target_lum = C;
    const uint32_t lum_temp = scaled_lum(pv.cur_lum * r);
    const uint32_t delta = pf.cur_lum > lum_temp ? pf.cur_lum - lum_temp : 0;
    // Held at 0, because a target below 4 would wrap and send nearly any preview into the branch
    // for dark scenes.
    const uint32_t T4 = T > 4 ? T - 4 : 0;
    if (pv.cur_lum < T4) {
        // Wide: a capture target from 2^24 on shifted to 0 in 32 bits, a
        // black capture like a zero target.
        const uint32_t temp = factor32((static_cast<uint64_t>(C) << 8) / est);
        // Either the preflash added no light, or the preview gain lies more than 256 below the
        // reference: the plain factor stands. The signed 64-bit comparison keeps a reference under
        // 256 from wrapping.
        if (lum_temp >= pf.cur_lum || static_cast<int64_t>(pv.gain) < static_cast<int64_t>(c->ref_gain) - 256) {
            FLOGI("case 4, don't need re-over_expo_algorithm %u %u %u\n", (unsigned)lum_temp, (unsigned)pf.cur_lum,
                  (unsigned)temp);
            return temp;
        }
        if (M > 16 && delta > 7) {
            // The correction is 1.5 * delta / M and applies only where M exceeds 1.5 * delta, so
            // it can only lower the factor. With temp 256, delta 20 and M 60, 256 * 20 / 60 = 85,
            // and 85 * 3 / 2 gives 127.
            if (M > (3 * delta) >> 1) {
                FLOGI("case 1: short and middle distance %u %u %u\n", (unsigned)M, (unsigned)delta, (unsigned)temp);
                return factor32(((static_cast<uint64_t>(temp) * delta / M) * 3) >> 1);
            }
            return temp;
        }
        // The same correction for a weak flash response, with 2 * delta / M, which stays below two
        // thirds here. temp 256, delta 5 and M 20 give 64 * 2 = 128.
        if (M > 3 * delta && delta >= 4 && delta <= 7) {
            FLOGI("case 2: long and middle distance %u %u %u\n", (unsigned)M, (unsigned)delta, (unsigned)temp);
            return factor32(static_cast<uint64_t>(temp) * delta / M * 2);
        }
        FLOGI("case 3, don't need re-over_expo_algorithm %u %u %u\n", (unsigned)pf.cur_lum, (unsigned)M,
              (unsigned)temp);
        if (pf.cur_lum > 40)
            return temp;
        // A zero capture target would divide by zero here; temp is then 0
        // and so is the factor.
        if (C == 0)
            return temp;
        // Dividing by C takes the calibrated target out again, so the factor aims at 30 or 40
        // instead: temp 256, C 60 and a preflash luminance of 35 give 256 * 40 / 60 = 170.
        return factor32(static_cast<uint64_t>(temp) * (pf.cur_lum <= 30 ? 30 : 40) / C);
    }
    // Here the preview is at most 4 below its AE target, so the capture target follows that one
    // and not the calibration; capture_target_lum is replaced to match.
    const uint32_t target = flash_case5_target(T);
    c->capture_target_lum = target;
    uint32_t factor = (target << 8) / est;
    // The preflash came out darker than the scaled preview by more than 4, so a factor above x1 is
    // cut to 256 and the capture is not brightened further.
    if (lum_temp > pf.cur_lum + 4 && factor > 255)
        factor = kUnitFactor;
    FLOGI("case 5 %u %u %u\n", (unsigned)T, (unsigned)target, (unsigned)factor);
    return factor;
}

int flash_ctrl_init(flash_run_ctrl_t *ctrl)
{
    if (ctrl == nullptr) {
        FLOGE("flash_handle is null!\n");
        return -1;
    }
    reset(ctrl);
    return 0;
}

int flash_ctrl_deinit(flash_run_ctrl_t *ctrl)
{
    if (ctrl == nullptr) {
        FLOGE("flash_handle is null!\n");
        return -1;
    }
    // The light may still be on from a preflash or as torch. It is switched off before reset
    // clears the flash_state that tells so.
    if (ctrl->flash_state == 1 || ctrl->flash_mode == FLASH_MODE_TORCH)
        if (send_action(ctrl, 0, FLASH_MODE_ON, 0) < 0)
            FLOGE("%s, flash_set_flash_action error!\n", __func__);
    reset(ctrl);
    return 0;
}

int flash_set_flash_mode(flash_run_ctrl_t *ctrl, int32_t mode)
{
    if (null_ctrl(ctrl, __func__))
        return -1;
    FLOGI("%s, %d, current flash mode : %d; set flash mode : %d. (1:AUTO, 2:ON, 3:OFF, 4:TORCH)\n", __func__,
          __LINE__, (int)ctrl->flash_mode, (int)mode);
    if (mode < FLASH_MODE_AUTO || mode > FLASH_MODE_TORCH) {
        FLOGE("%s, %d, flash mode ERROR!!\n", __func__, __LINE__);
        return -1;
    }
    // Only entering or leaving torch commands the light; the other modes matter at the next
    // preflash decision. A failed command is logged and the mode is stored all the same.
    if (mode == FLASH_MODE_TORCH) {
        if (ctrl->flash_mode == FLASH_MODE_TORCH) {
            FLOGI("%s, %d, torch mode has been opened.\n", __func__, __LINE__);
            return 0;
        }
        if (send_action(ctrl, 1, FLASH_MODE_ON, 0) < 0)
            FLOGE("%s, flash_set_flash_action error!\n", __func__);
    } else if (ctrl->flash_mode == FLASH_MODE_TORCH) {
        if (send_action(ctrl, 0, FLASH_MODE_ON, 0) < 0)
            FLOGE("%s, flash_set_flash_action error!\n", __func__);
    }
    ctrl->flash_mode = mode;
    return 0;
}

int flash_get_flash_state(const flash_run_ctrl_t *ctrl)
{
    return ctrl != nullptr ? ctrl->flash_state : 0;
}

int flash_get_flash_mode(const flash_run_ctrl_t *ctrl)
{
    return ctrl != nullptr ? ctrl->flash_mode : 0;
}

// Returns 1 for needed, 2 for not needed and 0 without a context. ON asks for a preflash each
// time; AUTO does so from the calibrated exposure value upward, and only while no preflash is
// running.
int flash_do_need_preflash(flash_run_ctrl_t *ctrl)
{
    if (null_ctrl(ctrl, __func__))
        return 0;
    bool need = ctrl->flash_mode == FLASH_MODE_ON;
    // Without a calibration block there is no threshold to read (a null
    // dereference); AUTO then needs no preflash.
    if (ctrl->flash_mode == FLASH_MODE_AUTO && ctrl->flash_calib != nullptr)
        need = ctrl->expo_value >= ctrl->flash_calib->expo_value_threshold && ctrl->preflash_state == 1;
    if (need) {
        FLOGD("need preflash!\n");
        return 1;
    }
    FLOGD("don't need preflash!\n");
    return 2;
}

// The capture-flash gap: true while the next preflash must wait. The caller
// retries; "flash_thread" never blocks here.
static bool kemo_preflash_open_wait(flash_run_ctrl_t *c)
{
    // No calibration block to read (a null dereference): no gap.
    const uint32_t gap = c->flash_calib != nullptr ? c->flash_calib->preflash_gap_ms : 0;
    // The slack ends the wait 10 ms early: with a gap of 500 after a flash at 10000, the first
    // accepted time is 10490. A gap under 10 never waits.
    const uint32_t now = os_get_ms();
    if (gap < kGapSlackMs || now >= c->preflash.last_capflash_ms + gap - kGapSlackMs)
        return false;
    FLOGI("%s, this time preflash too near between last capflash, should wait\n", __func__);
    return true;
}

// Returns 0 without a context, 1 when the caller should try again, 2 once the preflash is running
// and 3 when recent assist-light data take its place.
int flash_do_preflash_prepare(flash_run_ctrl_t *ctrl)
{
    if (null_ctrl(ctrl, __func__))
        return 0;
    // light_busy is 1 while the assist light or a preflash runs. Starting now would take a preview
    // snapshot that already contains flash light.
    if (ctrl->light_busy == 1) {
        FLOGI("%s, wait assistant af exit!\n", __func__);
        return 1;
    }
    // 0: no assist light since boot or the last capture flash. Within the
    // first second after boot the bare difference would reuse assist data
    // that were never taken and expose the capture from an empty snapshot.
    if (ctrl->preflash.assist_end_ms != 0 && os_get_ms() - ctrl->preflash.assist_end_ms < kAssistReuseMs) {
        FLOGI("%s, already assistant af, don't need preflash!\n", __func__);
        ctrl->flash_state = 1;
        ctrl->flash_flow = 1;
        if (send_action(ctrl, 0, 0, 3) < 0)
            FLOGE("%s, flash_set_flash_action error!\n", __func__);
        return 3;
    }
    if (kemo_preflash_open_wait(ctrl))
        return 1;
    kemo_save_preview_data(ctrl);
    // If the light cannot be switched on, the state goes back to idle, and the caller's retry
    // starts over with a fresh preview snapshot.
    if (send_action(ctrl, 1, 1, 2) < 0) {
        FLOGE("%s, preflash turn on flash failed!\n", __func__);
        ctrl->flash_flow = 1;
        ctrl->flash_state = 0;
        ctrl->preflash_state = 1;
        ctrl->light_busy = 0;
        return 1;
    }
    ae_step(ctrl, FLASH_AE_STEP, __func__);
    // Flow 0 hands over to flash_do_preflash, which counts its frames from zero. preflash_state 0
    // marks the running preflash until it ends or a capture flash starts.
    ctrl->flash_flow = 0;
    ctrl->flash_state = 1;
    ctrl->preflash_state = 0;
    ctrl->light_busy = 1;
    ctrl->frame_count = 0;
    ctrl->lock_frame_count = 0;
    FLOGI("!!!!!%s, %d, preflash begin!!!!!", __func__, __LINE__);
    return 2;
}

// Called once per frame after a start; 1 means call again, 2 finished or not running. With the AE
// stable from the beginning, calls 1 to 4 keep it unlocked, call 5 locks it, calls 6 to 8 wait,
// and call 9 takes the snapshot and restores the preview settings.
int flash_do_preflash(flash_run_ctrl_t *ctrl)
{
    if (null_ctrl(ctrl, __func__))
        return 0;
    if (ctrl->flash_flow != 0 && ctrl->flash_flow != 2) {
        FLOGI("%s exit, flash_flow = %d.\n", __func__, (int)ctrl->flash_flow);
        return 2;
    }
    // Held at its top: a wrap would restart the unlocked frames and the light would stay on.
    if (ctrl->frame_count < kFramesCounted)
        ctrl->frame_count++;
    if (ctrl->frame_count <= kUnlockedFrames) {
        ae_lock(ctrl, 0, __func__);
        return 1;
    }
    if (ctrl->flash_flow == 0) {
        // No calibration block (a null dereference): the count reads as 0.
        const uint32_t max = ctrl->flash_calib != nullptr ? ctrl->flash_calib->max_preflash_frames : 0;
        // A count the 8-bit counter cannot reach locks at its top instead.
        if (ctrl->ae_stable == 1 || ctrl->frame_count >= (max < kFramesCounted ? max : kFramesCounted)) {
            ae_lock(ctrl, 1, __func__);
            ctrl->flash_flow = 2;
            FLOGI("%s, %d, Set AE manual, frame_count %d.\n", __func__, __LINE__, (int)ctrl->frame_count);
        }
        return 1;
    }
    if (ctrl->lock_frame_count++ <= kLockedFrames)
        return 1;
    kemo_save_preflash_data(ctrl);
    kemo_cal_capture_flash_prepare(ctrl);
    ctrl->flash_flow = 1;
    // flash_start_capture_flash sets this to 1 while frames are still being counted. The measured
    // data are kept, but AE and AWB are not put back.
    if (ctrl->preflash_state == 1) {
        FLOGI("%s, Flash state is already off.\n", __func__);
        return 2;
    }
    // Exposure, gain and AWB get the preview's values back while the AE is still locked, so that
    // it resumes from them when the lock opens below.
    if (ctrl->cb.resume_ae == nullptr ||
        ctrl->cb.resume_ae(ctrl, ctrl->preview.ae.expo, ctrl->preview.ae.gain) < 0)
        FLOGE("%s, flash_resume_ae error!\n", __func__);
    // Four 16-bit gains travel in two words, the first of each pair in the low half: 0x0400 and
    // 0x0200 become 0x02000400.
    const uint16_t *g = ctrl->preview.awb_raw;
    if (ctrl->cb.resume_awb == nullptr ||
        ctrl->cb.resume_awb(ctrl, static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 16,
                            static_cast<uint32_t>(g[2]) | static_cast<uint32_t>(g[3]) << 16) < 0)
        FLOGE("%s, flash_resume_awb error!\n", __func__);
    ae_lock(ctrl, 0, __func__);
    ctrl->flash_state = 0;
    ctrl->light_busy = 0;
    ctrl->frame_count = 0;
    ctrl->lock_frame_count = 0;
    ctrl->preflash_state = 1;
    ae_step(ctrl, 0, __func__);
    FLOGI("!!!!!%s,%d, preflash end!!!!!", __func__, __LINE__);
    return 2;
}

// Any value of on other than 1 ends the assist light. Start and end supply the same two snapshots
// as a preflash, which is why flash_do_preflash_prepare can skip the preflash within a second of
// the end.
void flash_do_assistant_af(flash_run_ctrl_t *ctrl, uint32_t on)
{
    if (null_ctrl(ctrl, __func__))
        return;
    if (on == 1) {
        FLOGI("start assistant af, save preview data.");
        kemo_save_preview_data(ctrl);
        ctrl->light_busy = 1;
        if (send_action(ctrl, 1, 1, 1) < 0)
            FLOGE("%s, flash_set_flash_action error!\n", __func__);
        ae_step(ctrl, FLASH_AE_STEP, __func__);
        return;
    }
    FLOGI("stop assistant af, save preflash data.");
    // Has to precede the snapshot, because kemo_save_preflash_data takes its code from
    // code_at_flash.
    ctrl->code_at_flash = ctrl->cur_code;
    kemo_save_preflash_data(ctrl);
    // A clock reading of 0 would read as "no assist light" and the data just
    // taken would be lost to the next preflash start.
    const uint32_t now = os_get_ms();
    ctrl->preflash.assist_end_ms = now != 0 ? now : 1;
    kemo_cal_capture_flash_prepare(ctrl);
    ctrl->light_busy = 0;
    ae_step(ctrl, 0, __func__);
}

// Final calculation before the shot, working on snapshots prepared by flash_do_preflash or the
// assist light. The action record is filled for the caller and not sent from here; only the
// capture parameters go out by callback.
void flash_do_cal_light_ratio(flash_run_ctrl_t *ctrl, flash_action_t *action)
{
    if (null_ctrl(ctrl, __func__))
        return;
    FLOGI("%s enter\n", __func__);
    const uint32_t start = os_get_us();
    const uint32_t env = kemo_cal_capture_flash_data(ctrl);
    const uint32_t stop = os_get_us();
    FLOGI("%s, start cal time(ms):%d, stop:%d, period:%d\n", __func__, (int)(start / 1000), (int)(stop / 1000),
          (int)((stop - start) / 1000));
    // A missing action record is not filled (a null write); the capture
    // parameters are still given.
    if (action != nullptr) {
        const flash_preflash_data_t &pf = ctrl->preflash;
        memset(action, 0, sizeof *action);
        action->rgb[0] = pf.awb_norm[0];
        action->rgb[1] = (static_cast<uint32_t>(pf.awb_norm[1]) + pf.awb_norm[2]) / 2;
        action->rgb[2] = pf.awb_norm[3];
        action->expo = pf.ae.expo;
        action->iso = static_cast<uint16_t>(pf.iso);
        action->gain = pf.ae.gain;
        action->bv = pf.bv;
        action->code = pf.code;
        action->light_ratio = env;
    }
    if (give_capture_params(ctrl) < 0)
        FLOGE("%s, flash_set_capture_flash_parameters error!\n", __func__);
}

// preflash_state 1 makes a preflash that is still counting frames finish without restoring AE and
// AWB. light_busy 2 marks the capture flash as distinct from the assist light and preflash.
void flash_start_capture_flash(flash_run_ctrl_t *ctrl)
{
    if (null_ctrl(ctrl, __func__))
        return;
    ctrl->preflash_state = 1;
    ctrl->light_busy = 2;
}

void flash_stop_capture_flash(flash_run_ctrl_t *ctrl)
{
    if (null_ctrl(ctrl, __func__))
        return;
    // Drops the assist time, so the next shot measures anew instead of reusing data from before
    // this one. The time stored last starts the gap that kemo_preflash_open_wait enforces.
    ctrl->preflash.assist_end_ms = 0;
    ctrl->flash_state = 0;
    ctrl->flash_flow = 1;
    ctrl->light_busy = 0;
    ctrl->preflash_state = 1;
    ctrl->preflash.last_capflash_ms = os_get_ms();
}

bool flash_need_lcd_compensation(const flash_run_ctrl_t *ctrl)
{
    // No calibration block: no threshold to read (a null dereference).
    if (ctrl == nullptr || ctrl->flash_calib == nullptr)
        return false;
    // A level equal to the threshold still asks for compensation.
    return ctrl->cur_lv <= ctrl->flash_calib->lv_threshold;
}

// Takes its two snapshots directly, without the frame counting of a preflash: on 1 saves the
// preview, any other value saves the second one and sends the result. White balance mixes the
// normalised preview gains with a calibrated preset, not with the gains measured under the light.
void flash_do_dark_raider(flash_run_ctrl_t *ctrl, uint32_t on)
{
    if (null_ctrl(ctrl, __func__))
        return;
    if (on == 1) {
        FLOGI("%s, start dark raider, save preview data.\n", __func__);
        kemo_save_preview_data(ctrl);
        return;
    }
    FLOGI("%s, stop dark raider, save preflash data and calc capture awb.\n", __func__);
    // The preset gains are read below, so without calibration nothing is measured or sent.
    if (ctrl->flash_calib == nullptr) {
        FLOGE("%s, flash_calib is null pointer\n", __func__);
        return;
    }
    // At 100 % the estimate adds just the measured difference: an ambient part of 80 and a
    // preflash of 100 give 100 again.
    ctrl->capflash_pct = 100;
    kemo_save_preflash_data(ctrl);
    // The weights below read the preflash maximum and sum: without this they
    // would be those of an earlier preflash, or zeros.
    kemo_get_lum_max_sum(ctrl->preflash.lum_matrix, &ctrl->preflash.ae);
    uint32_t flash_w = 0;
    const uint32_t env = kemo_cal_ratio_lum(ctrl, &flash_w);
    for (uint32_t i = 0; i < 4; i++)
        ctrl->cap_awb[i] = static_cast<uint16_t>(
            (ctrl->preview.awb_norm[i] * env + ctrl->flash_calib->preset_awb[i] * flash_w) / 1000);
    FLOGI("dark raider preview %u %u %u %u preset %u %u %u %u capture %u %u %u %u\n",
          (unsigned)ctrl->preview.awb_norm[0], (unsigned)ctrl->preview.awb_norm[1],
          (unsigned)ctrl->preview.awb_norm[2], (unsigned)ctrl->preview.awb_norm[3],
          (unsigned)ctrl->flash_calib->preset_awb[0], (unsigned)ctrl->flash_calib->preset_awb[1],
          (unsigned)ctrl->flash_calib->preset_awb[2], (unsigned)ctrl->flash_calib->preset_awb[3],
          (unsigned)ctrl->cap_awb[0], (unsigned)ctrl->cap_awb[1], (unsigned)ctrl->cap_awb[2],
          (unsigned)ctrl->cap_awb[3]);
    flash_action_t a;
    memset(&a, 0, sizeof a);
    a.flash_mode = 4;
    a.rgb[0] = ctrl->cap_awb[0];
    a.rgb[1] = (static_cast<uint32_t>(ctrl->cap_awb[1]) + ctrl->cap_awb[2]) / 2;
    a.rgb[2] = ctrl->cap_awb[3];
    if (cb_action(ctrl, &a) < 0)
        FLOGE("%s, flash_set_flash_action error!\n", __func__);
    if (give_capture_params(ctrl) < 0)
        FLOGE("%s, flash_set_capture_flash_parameter error!\n", __func__);
}
