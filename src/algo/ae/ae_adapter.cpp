// The AE module: operations, frame step, front-end end of frame, stream
// start, publication and the sensor callbacks of the controllers.
#include <cstring>

#include "algo/ae/ae_priv.h"
#include "algo/ae/core/kemo_ae_dual.h"
#include "algo/algo_sat.h"
#include "algo/algo_services.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "algo/stats/stat3a.h"
#include "dataflow/df_frame.h"
#include "drivers/stat3a.h"
#include "platform/mem_manager.h"
#include "platform/plat_support.h"
#include "platform/share_para.h"
#include "sensor/cis_dev.h"

namespace {

// The whole OTP of the sensors whose ISO record is read from it.
uint8_t g_otp[CIS_OTP_SIZE];

// update_second_ratio counts ratio_frames up to this value and holds it there. Below it no ratio
// is measured from the lumas, and update_second_stable reports the second camera stable only under
// a lock. With the count at 0, the fifth two-camera step is the first that can measure.
constexpr uint32_t RATIO_FRAMES = 5;

// The operations whose steps the helpers below log on behalf of.
constexpr char kOpOnFrame[] = "ae_exec_on_frame";
constexpr char kOpInit[] = "ae_init";

}  // namespace

// ---- shared helpers ----------------------------------------------------------------------------

void ae_lock(ae_private_t *p)
{
    // ae_init leaves the mutex null when it cannot be created; lock and unlock then both do
    // nothing and stay paired. A failed lock is logged and the caller goes on, since there is no
    // result to test.
    if (p->mutex != nullptr && os_mutex_lock(p->mutex) != 0) {
        AE_LOG_FAILED("os_mutex_lock(ae_ctx->mutex)");
    }
}

void ae_unlock(ae_private_t *p)
{
    if (p->mutex != nullptr && os_mutex_unlock(p->mutex) != 0) {
        AE_LOG_FAILED("os_mutex_unlock(ae_ctx->mutex)");
    }
}

// Instance 0's record carries the count. Until ae_init has stored that record the result is 0,
// which the callers' tests for more than one treat like a single camera.
uint32_t ae_inst_count(const ae_private_t *p)
{
    return p->inst_map[0] != nullptr ? GET_INST_COUNT(p->inst_map[0]) : 0u;
}

// The gain follows from the ISO's relation to the calibrated base. A base of 0 gives nothing to
// relate it to, so the calibration's cap_gain_hi is returned whatever ISO was asked for.
uint32_t ae_iso_to_gain(const ae_calib_t *calib, uint32_t iso)
{
    if (calib->iso_base == 0) {
        return calib->cap_gain_hi;
    }
    return ae_gain_of_iso(iso, calib->iso_base);
}

// Null stands for an index past the instances, an instance not initialised yet, or one without a
// sensor. Callers have to test it before cis_dev_call; the ae_drv_intf functions make that test
// themselves.
cis_dev_t *ae_sensor(const ae_private_t *p, uint32_t k)
{
    return k < ALGO_INST_NUM && p->inst_map[k] != nullptr ? p->inst_map[k]->sensor : nullptr;
}

// ---- sensor callbacks --------------------------------------------------------------------------

int ae_drv_intf_set_expo_iso(cis_dev_t *sensor, uint32_t expo, uint32_t gain, uint32_t group_hold)
{
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    int ret = cis_dev_call(sensor, set_expo_iso, expo, gain, group_hold);
    if (ret != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, set_expo_iso, expo, iso, group_hold)");
        return ret;
    }
    // Stamped after a successful write, so the timing line of ae_exec_on_frame measures up to the
    // moment the sensor was set. After a failure the stamp keeps the time of the previous success.
    ae_cfg_sensor = os_get_us();
    return 0;
}

// Accepts the exposure without writing it to the sensor. Of the exposure and gain callbacks,
// ae_drv_intf_set_expo_iso is the one that makes a driver call, and it sets both values together;
// here the result tells only whether there is a sensor.
int ae_drv_intf_set_expo(cis_dev_t *sensor, uint32_t expo)
{
    (void)expo;
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    return 0;
}

// The gain's counterpart of ae_drv_intf_set_expo: it checks the sensor pointer and writes nothing.
int ae_drv_intf_set_iso(cis_dev_t *sensor, uint32_t gain)
{
    (void)gain;
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    return 0;
}

// A null sensor gives -1 and leaves *vblank untouched; otherwise the driver's own code is
// returned. The value may be used only after a result of 0. The other two getters below follow the
// same rule.
int ae_drv_intf_get_frame_vblank_us(cis_dev_t *sensor, uint32_t *vblank)
{
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    int ret = cis_dev_call(sensor, get_frame_vblank, vblank);
    if (ret != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, get_frame_vblank, vblank)");
    }
    return ret;
}

int ae_drv_intf_get_one_line_expo_us(cis_dev_t *sensor, uint32_t *expo)
{
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    int ret = cis_dev_call(sensor, get_one_line_expo_us, expo);
    if (ret != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, get_one_line_expo_us, expo)");
    }
    return ret;
}

int ae_drv_intf_set_frame_interval(cis_dev_t *sensor, uint32_t fi)
{
    // ae_stream_on_prepare calls this for the first camera without testing the sensor, so the
    // check turns a missing one into a logged error instead of a call through a null pointer.
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    int ret = cis_dev_call(sensor, set_frame_interval, fi, 0u);
    if (ret != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, set_frame_interval, fi, 0)");
    }
    return ret;
}

int ae_drv_intf_get_min_vblank_us(cis_dev_t *sensor, uint32_t *min_vblank_in_us)
{
    if (sensor == nullptr) {
        AE_BAD_PTR(sensor);
        return -1;
    }
    int ret = cis_dev_call(sensor, get_min_vblank, min_vblank_in_us);
    if (ret != 0) {
        AE_LOG_FAILED("cis_dev_call(sensor, get_min_vblank, min_vblank_in_us)");
    }
    return ret;
}

namespace {

// Sensor, camera id and active flag are copied as they are now, so a later change in the instance
// record reaches the controllers only when ae_init runs again for that instance. The record lies
// inside the private record, and teardown ends the controllers before freeing it.
void fill_dev_impl(ae_dev_impl_t *d, const algo_inst_ctx_t *inst)
{
    d->sensor = inst->sensor;
    d->camera_id = inst->cam_id;
    d->active = inst->active;
    d->set_frame_interval = ae_drv_intf_set_frame_interval;
    d->set_expo = ae_drv_intf_set_expo;
    d->set_iso = ae_drv_intf_set_iso;
    d->set_expo_iso = ae_drv_intf_set_expo_iso;
    d->get_frame_vblank_us = ae_drv_intf_get_frame_vblank_us;
    d->get_min_vblank_us = ae_drv_intf_get_min_vblank_us;
    d->get_one_line_expo_us = ae_drv_intf_get_one_line_expo_us;
}

// The ISO the sensor's module was measured at, 0 when it tells none.
uint32_t read_otp_iso(const algo_inst_ctx_t *inst)
{
    cis_dev_t *sensor = inst->sensor;
    if (sensor == nullptr || sensor->ops == nullptr) {
        return 0;
    }
    if (sensor->ops->get_otp_info != nullptr) {
        // Zeroed beforehand because the result of the call is ignored: a driver that fails without
        // writing anything then reads as ISO 0, which means none.
        uint8_t iso[4] = {0, 0, 0, 0};
        (void)cis_dev_call(sensor, get_otp_info, (uint32_t)SENSOR_OTP_ISO, iso);
        // The answer holds two 16-bit values, high byte first: bytes 0 and 1 for a colour module,
        // bytes 2 and 3 for the mono one. The bytes 00 64 00 C8 (hex) give 100 for colour and 200
        // for mono.
        return inst->mono == 1 ? ((uint32_t)iso[2] << 8) | iso[3] : ((uint32_t)iso[0] << 8) | iso[1];
    }
    // Drivers without get_otp_info are recognised by name. The comparison covers just the first 6
    // or 9 characters, so names with a suffix after the model match too; a sensor matching none of
    // them has its ISO reported as 0.
    const char *name = sensor->name;
    if (name != nullptr &&
        (strncmp(name, "IMX179", 6) == 0 || strncmp(name, "IMX298", 6) == 0 || strncmp(name, "OV8865_2L", 9) == 0)) {
        if (cis_dev_call(sensor, get_otp, g_otp) != 0) {
            AE_LOG_FAILED_AT(kOpInit, "cis_dev_call(sensor, get_otp, &g_otp)");
        }
        // Bytes 5 and 6 of the image hold the ISO, high byte first: 0x01 and 0x90 give 1 * 256 +
        // 144 = 400.
        return (uint32_t)g_otp[5] * 256u + g_otp[6];
    }
    return 0;
}

// Run by ae_init for instance 0, once the main controller exists, because it ends by sending that
// controller its ranges. The second camera's init stores aux_expo and aux_gain in the same
// run_param, so instance 0 has to be initialised first: the memset below would wipe them.
void init_run_param(ae_private_t *p)
{
    const ae_calib_t *c = &p->calib[0];
    ae_run_param_t *rp = &p->run_param;
    memset(rp, 0, sizeof(*rp));
    rp->cur_expo = c->default_expo;
    rp->cur_gain = c->default_gain;
    p->preview_expo[0] = {c->default_expo, c->default_gain};
    p->ratio_factor = 256;
    memset(&p->manual, 0, sizeof(p->manual));
    p->fps_range[0] = p->fps_range[1] = 0;
    p->stream_on_capture = 0;
    p->ratio_frames = 0;
    p->plain_capture = 0;
    // Holds ae_prepare back from programming the statistics ROI until frame_step has run the
    // controller once and read back its results; before that, run_param holds no computed ROI.
    p->first_frame = 1;
    // The first exposure table: its last pair gives the ceilings, its first
    // pair's gain the floor. A table without pairs leaves the default
    // exposure and gain as the whole range.
    rp->default_max_expo = c->default_expo;
    rp->default_max_gain = c->default_gain;
    rp->default_min_gain = c->default_gain;
    // The table ends at the first pair with max_expo 0 or at its full length. The pairs (10000,
    // 256), (33000, 1024), (0, 0) give a ceiling of 33000 and 1024 and a gain floor of 256.
    for (uint32_t i = 0; i < AE_CALIB_TABLE_PAIRS && c->expo_tab[0][i].max_expo != 0; i++) {
        rp->default_max_expo = c->expo_tab[0][i].max_expo;
        rp->default_max_gain = c->expo_tab[0][i].max_gain;
        if (i == 0) {
            rp->default_min_gain = c->expo_tab[0][0].max_gain;
        }
    }
    // A starting value for the second camera's exposure relative to the main one.
    // ae_stream_on_prepare uses it for the first settings, and update_second_ratio replaces it
    // once the lumas allow a measurement.
    rp->aux_ratio = 0.5f;
    // line_expo_us was cleared by the memset above, so the lower limit sent here is 0. The
    // sensor's line time is read in ae_stream_on_prepare, and push_expo_range sends the limit
    // again with it on each frame step that gets that far.
    if (kemo_ae_set_expo_range(p->handle, 0, MINI_EXPO_LINES * rp->line_expo_us[0], rp->default_max_expo) != 0) {
        AE_LOG_FAILED_AT(kOpInit, "kemo_ae_set_expo_range(ae_ctx->handle, 0, MINI_EXPO_LINES * ae_ctx->run_param.line_expo_us[0], ae_ctx->run_param.default_max_expo)");
    }
    if (kemo_ae_set_gain_range(p->handle, 0, rp->default_min_gain, rp->default_max_gain) != 0) {
        AE_LOG_FAILED_AT(kOpInit, "kemo_ae_set_gain_range(ae_ctx->handle, 0, ae_ctx->run_param.default_min_gain, ae_ctx->run_param.default_max_gain)");
    }
}

// Releases everything the private record holds, then the record and the handle.
void teardown(algo_handle_t **handle)
{
    // Also used by ae_init to undo a half-built module, so every member is tested before it is
    // released. The order matters: the controllers were given pointers to the calibration, device,
    // frame and run_param records, and have to exit before that memory goes.
    ae_private_t *p = ae_priv_of(*handle);
    if (p != nullptr) {
        if (p->handle != nullptr && kemo_auto_metering_exit(&p->handle) != 0) {
            AE_LOG_FAILED("kemo_auto_metering_exit(&ae_ctx->handle)");
        }
        if (p->aux_handle != nullptr && kemo_ae_aux_exit(&p->aux_handle) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_exit(&ae_ctx->aux_handle)");
        }
        for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
            if (p->frame[i] != nullptr) {
                memory_free(p->frame[i]);
            }
        }
        if (p->mutex != nullptr) {
            (void)os_mutex_destroy(p->mutex);
        }
        memory_free(p);
    }
    // The handle is freed even when it has no private record. Clearing the caller's slot makes a
    // later ae_init build a new module instead of joining a freed one.
    memory_free(*handle);
    *handle = nullptr;
}

int ae_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst_ctx)
{
    AE_LOGI("in %s line %d, instance %d\n", __func__, __LINE__, (int)instance);
    // No handle slot or record, or an instance past the two records it is stored in.
    if (handle == nullptr || inst_ctx == nullptr || instance >= ALGO_INST_NUM) {
        AE_BAD_PTR(inst_ctx);
        return -1;
    }
    ae_private_t *p;
    // A filled slot means that an earlier call built the module. This call then adds its instance
    // to the existing private record, which is how two cameras come to share one lock, one
    // run_param and one main controller.
    if (*handle != nullptr) {
        p = ae_priv_of(*handle);
        if (p == nullptr) {
            AE_BAD_PTR(p);
            return -1;
        }
        AE_LOGI("%s line %d: ae_hd is already created\n", __func__, __LINE__);
    } else {
        algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        p = static_cast<ae_private_t *>(memory_alloc(sizeof(ae_private_t)));
        // Both allocations are made before either is tested, so one may have succeeded; whichever
        // did is given back here. teardown cannot be used yet, as the handle does not point to the
        // private record.
        if (h == nullptr || p == nullptr) {
            AE_LOGE("%s line %d failed\n", __func__, __LINE__);
            if (h != nullptr) {
                memory_free(h);
            }
            if (p != nullptr) {
                memory_free(p);
            }
            *handle = nullptr;
            return -1;
        }
        memset(h, 0, sizeof(*h));
        // The zeroes are relied on: null frame, handle and aux_handle pointers tell the steps
        // below what still has to be created, and tell teardown what there is to release.
        memset(p, 0, sizeof(*p));
        if (os_mutex_init(&p->mutex) != 0) {
            AE_LOG_FAILED("os_mutex_init(&ae_ctx->mutex)");
            // A missing mutex does not fail the init. The null marks it for ae_lock, ae_unlock and
            // teardown, which then leave it alone.
            p->mutex = nullptr;
        }
        h->private_data = p;
        *handle = h;
    }
    // Kept as a pointer, not a copy: the sensor, the environment and the instance count are read
    // through it on later calls, so the record has to live as long as the module.
    p->inst_map[instance] = inst_ctx;
    (*handle)->inst_map[instance] = inst_ctx;
    // No calibration block to copy from: the copy stays as it was.
    if (inst_ctx->chromatix != nullptr) {
        memcpy(&p->calib[instance], static_cast<const uint8_t *>(inst_ctx->chromatix) + ALGO_TUNING_AE,
               sizeof(ae_calib_t));
    } else {
        AE_LOGE("no calibration block for instance %d\n", (int)instance);
    }
    fill_dev_impl(&p->dev_impl[instance], inst_ctx);

    // Allocated once per instance and cleared on each init. The controller holds the frame's
    // address from its own init, so a repeated ae_init must reuse the buffer instead of replacing
    // it.
    if (p->frame[instance] == nullptr) {
        p->frame[instance] = static_cast<ae_frame_t *>(memory_alloc(sizeof(ae_frame_t)));
        if (p->frame[instance] == nullptr) {
            AE_LOGE("%s line %d failed\n", __func__, __LINE__);
            teardown(handle);
            return -1;
        }
    }
    memset(p->frame[instance], 0, sizeof(ae_frame_t));

    // Created by whichever instance is initialised first and bound to that instance's calibration,
    // device and frame. Later calls find the handle set and skip this, so the order of the
    // instances decides which camera the main controller works for.
    if (p->handle == nullptr &&
        kemo_auto_metering_init(&p->handle, &p->calib[instance], &p->dev_impl[instance], p->frame[instance],
                                &p->run_param) != 0) {
        AE_LOG_FAILED("kemo_auto_metering_init(&ae_ctx->handle, &ae_ctx->calib[instance], &ae_ctx->dev_impl[instance], ae_ctx->frame[instance], &ae_ctx->run_param)");
        teardown(handle);
        return -1;
    }
    // The auxiliary controller exists only once the second camera was initialised. Elsewhere a
    // null aux_handle is the sign that there are no second-camera results to read or settings to
    // push.
    if (p->aux_handle == nullptr && instance == ALGO_INST_SECOND &&
        kemo_ae_aux_data_init(&p->aux_handle, &p->calib[1], &p->dev_impl[1], p->frame[1], &p->run_param) != 0) {
        AE_LOG_FAILED("kemo_ae_aux_data_init(&ae_ctx->aux_handle, &ae_ctx->calib[1], &ae_ctx->dev_impl[1], ae_ctx->frame[1], &ae_ctx->run_param)");
        teardown(handle);
        return -1;
    }
    uint32_t otp_iso = read_otp_iso(inst_ctx);

    // The second camera is finished here. Everything below resets the main controller and the
    // shared parameters, which would undo the first camera's setup.
    if (instance == ALGO_INST_SECOND) {
        p->run_param.aux_expo = p->calib[1].default_expo;
        p->run_param.aux_gain = p->calib[1].default_gain;
        p->preview_expo[1] = {p->calib[1].default_expo, p->calib[1].default_gain};
        return 0;
    }
    init_run_param(p);
    if (kemo_ae_set_otp_iso(p->handle, otp_iso) != 0) {
        AE_LOG_FAILED("kemo_ae_set_otp_iso(ae_ctx->handle, otp_iso)");
    }
    if (kemo_ae_set_banding_type(p->handle, 0) != 0) {
        AE_LOG_FAILED("kemo_ae_set_banding_type(ae_ctx->handle, 0)");
    }
    // A provisional area, until ae_prepare sends the size of the stream. As with the settings
    // around it, a refusal is logged and does not fail the init.
    if (kemo_ae_set_stat_area(p->handle, 0, 0, DEFAUL_AREA_WIDTH, DEFAUL_AREA_HEIGHT) != 0) {
        AE_LOG_FAILED("kemo_ae_set_stat_area(ae_ctx->handle, 0, 0, DEFAUL_AREA_WIDTH, DEFAUL_AREA_HEIGHT)");
    }
    if (kemo_ae_set_expo_compensation(p->handle, 0) != 0) {
        AE_LOG_FAILED("kemo_ae_set_expo_compensation(ae_ctx->handle, 0)");
    }
    return 0;
}

int ae_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr || ae_priv_of(*handle) == nullptr) {
        AE_BAD_PTR(handle);
        return -1;
    }
    teardown(handle);
    return 0;
}

// The statistics ROI of instance 0: the controller's ROI while one is active,
// else the default window.
int set_stat_roi_pos(algo_handle_t *h)
{
    // Takes no lock itself: ae_prepare and frame_step call it while they hold the module's lock.
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->inst_map[0] == nullptr) {
        AE_BAD_PTR(p);
        return -1;
    }
    if (p->cfg_tbl[0] == nullptr) {
        // Not prepared yet: there is no table to program.
        AE_BAD_PTR(p->cfg_tbl[0]);
        return -1;
    }
    algo_inst_ctx_t *inst_ctx = p->inst_map[0];
    const algo_env_t *env = &inst_ctx->env[CAMERA_STATE_PREVIEW];
    stat3a_env_t senv;
    stat3a_engine_env(env->pipe_selection, &env->fe_stripe, &senv);
    int ret;
    if (p->run_param.roi_active == 1) {
        const int32_t *r = p->run_param.roi_rect;
        statistics_rect roi_region = {r[0], r[1], r[2], r[3]};
        ret = stat3a_ae_set_roi_fd(&senv, p->cfg_tbl[0], &roi_region);
        // Remembers the region handed to the hardware even if the call failed; roi_debounce
        // compares it with the last one notified. While the default window is in use the old
        // region stays here, so switching the ROI off does not count as a change.
        memcpy(p->roi_region, r, sizeof(p->roi_region));
        if (ret != 0) {
            AE_LOG_FAILED("stat3a_ae_set_roi_fd(&inst_ctx->env[CAMERA_STATE_PREVIEW], ae_ctx->cfg_tbl[instance], &roi_region)");
        }
    } else {
        ret = stat3a_ae_set_roi(&senv, p->cfg_tbl[0]);
        if (ret != 0) {
            AE_LOG_FAILED("stat3a_ae_set_roi(&inst_ctx->env[CAMERA_STATE_PREVIEW], ae_ctx->cfg_tbl[instance])");
        }
    }
    return ret;
}

int set_stat_2bin_cumulative_thd(algo_handle_t *h)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->inst_map[0] == nullptr) {
        AE_BAD_PTR(p);
        return -1;
    }
    if (p->cfg_tbl[0] == nullptr) {
        AE_BAD_PTR(p->cfg_tbl[0]);
        return -1;
    }
    // The thresholds come from run_param, so frame_step calls this after it has read the
    // controller's results back. Called earlier, it would program those of the frame before.
    const ae_run_param_t *ae_param = &p->run_param;
    int ret = stat3a_ae_set_exposure_thld(p->inst_map[0]->env[CAMERA_STATE_PREVIEW].pipe_selection, p->cfg_tbl[0],
                                          (int32_t)ae_param->cum2bin_thd_low, (int32_t)ae_param->cum2bin_thd_high);
    if (ret != 0) {
        AE_LOG_FAILED("stat3a_ae_set_exposure_thld(ae_ctx->inst_map[instance]->env[CAMERA_STATE_PREVIEW].pipe_selection, ae_ctx->cfg_tbl[instance], ae_param->cumulative_2bin.thd_low, ae_param->cumulative_2bin.thd_high)");
    }
    return ret;
}

int ae_prepare(algo_handle_t *h, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t core_flow,
               uint32_t first_prepare)
{
    (void)core_flow;
    (void)first_prepare;
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    // A capture prepare changes nothing in this module: it returns before the instance and the
    // table are looked at, and the preview table stays the one that is programmed.
    if (state == CAMERA_STATE_CAPTURE) {
        return 0;
    }
    if (instance >= ALGO_INST_NUM) {
        AE_LOGE("invalid instance %d @ %s()\n", (int)instance, __func__);
        return -1;
    }
    if (state >= ALGO_STATE_NUM) {
        AE_LOGE("invalid preview/capture state %d @ %s()\n", (int)state, __func__);
        return -1;
    }
    algo_inst_ctx_t *inst_ctx = p->inst_map[instance];
    if (cfg_tab == nullptr || inst_ctx == nullptr) {
        AE_BAD_PTR(cfg_tab);
        return -1;
    }
    ae_lock(p);
    // The table's address is kept and written to again on every completed frame step, long after
    // this call, so the table must stay valid while frames run.
    p->cfg_tbl[instance] = cfg_tab;
    const algo_stripe_t &s = inst_ctx->env[CAMERA_STATE_PREVIEW].fe_stripe;
    // One raw size serves both cameras, and the instance prepared last sets it. ae_schedule checks
    // faces against it, push_meter_region scales with it and build_frame crops with it. The crop's
    // origin is left as it was; its width and height become the full frame.
    p->raw_width = s.full_width;
    p->raw_height = s.full_height;
    p->crop_rect[2] = (int32_t)s.full_width;
    p->crop_rect[3] = (int32_t)s.full_height;
    // This programs instance 0's table, whichever instance is being prepared. It is skipped until
    // the first completed frame step, because no ROI has been computed before that.
    if (!p->first_frame && set_stat_roi_pos(h) != 0) {
        AE_LOG_FAILED("set_stat_roi_pos(ae_hd, 0)");
    }
    // Without a sensor there is no operation table to call through.
    if (inst_ctx->sensor == nullptr ||
        cis_dev_call((cis_dev_t *)inst_ctx->sensor, get_active_pixel_size, &(p->active_pixel_width),
                     &(p->active_pixel_height)) != 0) {
        AE_LOG_FAILED("cis_dev_call((cis_dev_t *)inst_ctx->sensor, get_active_pixel_size, &(ae_ctx->active_pixel_width), &(ae_ctx->active_pixel_height))");
    }
    if (kemo_ae_set_stat_area(p->handle, 0, 0, s.full_width, s.full_height) != 0) {
        AE_LOG_FAILED("kemo_ae_set_stat_area(ae_ctx->handle, 0, 0, full_width, full_height)");
    }
    if (kemo_ae_set_metering_area(p->handle, 0, 0, 0, 0) != 0) {
        AE_LOG_FAILED("kemo_ae_set_metering_area(ae_ctx->handle, 0, 0, 0, 0)");
    }
    ae_unlock(p);
    return 0;
}

}  // namespace

// A face rectangle inside the statistics area (both from the origin); the
// sums are taken wide, so a rectangle cannot wrap back inside.
bool ae_check_rect_valid_in_stat_area(const ae_face_rect_t *rect, uint32_t area_w, uint32_t area_h)
{
    // A negative corner becomes a huge unsigned number here: x = -1 turns into 4294967295 and
    // fails the test against the area, so no separate sign check is needed.
    uint32_t x = (uint32_t)rect->x;
    uint32_t y = (uint32_t)rect->y;
    uint32_t w = (uint32_t)rect->width;
    uint32_t hgt = (uint32_t)rect->height;
    if (area_w == 0 || area_h == 0 || w == 0 || hgt == 0) {
        return false;
    }
    if (x >= area_w || y >= area_h || w > area_w || hgt > area_h) {
        return false;
    }
    // A rectangle may touch the far edge: in an area 640 wide, x = 600 with width 40 ends at 640
    // and passes, while width 41 does not.
    return (uint64_t)x + w <= area_w && (uint64_t)y + hgt <= area_h;
}

namespace {

int ae_schedule(algo_handle_t *h, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)cfg_tab;
    (void)instance;
    (void)flow;
    (void)algo_flow;
    (void)schedule_flag;
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || pt_all == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    // The positions are taken from the first table whichever instance is scheduled.
    const fd_pos_t *fd = &pt_all[0].tbl_fd.facePosFE;
    ae_face_pos_t faces;
    memset(&faces, 0, sizeof(faces));
    uint32_t n = fd->count;
    // Three limits apply: the count in the table, the room in the controller's list, and the
    // length of posArray, where the last of a face's four words, 4 * i + 3, must still be inside.
    // The count comes from the table, so it is not relied on alone.
    for (uint32_t i = 0; i < n && faces.count < AE_MAX_FACES && 4 * i + 3 < FD_POS_WORDS; i++) {
        ae_face_rect_t r = {(int32_t)fd->posArray[4 * i], (int32_t)fd->posArray[4 * i + 1],
                            (int32_t)fd->posArray[4 * i + 2], (int32_t)fd->posArray[4 * i + 3]};
        if (ae_check_rect_valid_in_stat_area(&r, p->raw_width, p->raw_height)) {
            // The count moves only for an accepted face, so rejected ones leave no gaps and use up
            // no places. Before ae_prepare has set the raw size the area is 0 and every face is
            // rejected.
            faces.face[faces.count++] = r;
        }
    }
    // The frame step runs on another thread: the list is handed over whole.
    ae_lock(p);
    p->face_pending = faces;
    ae_unlock(p);
    return 0;
}

// This module has no work at this stage, nor at the two below. They return success so that the
// table's slots are filled without stopping the caller.
int ae_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int ae_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int ae_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

void put_md(uint32_t *md, uint32_t offset, uint32_t value)
{
    // Offsets are given in bytes while the buffer is indexed in words, so an offset must be a
    // multiple of 4: 99680 becomes word 24920.
    md[offset / 4u] = value;
}

int ae_update_md(algo_handle_t *h, isp_metadata_t *md, uint32_t *md_out)
{
    (void)md;
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || md_out == nullptr || p->handle == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    ae_run_param_t *rp = &p->run_param;
    // Refreshes the shared run_param first, so that the metadata describes the controller's
    // present state and not that of the last frame step. On failure the older values are reported.
    if (kemo_ae_get_run_param(p->handle, rp) != 0) {
        AE_LOG_FAILED("kemo_ae_get_run_param(ae_ctx->handle, &ae_ctx->run_param)");
    }
    // A latch: it clears when no capture sequence is set and becomes 1 once the controller's
    // exposure and gain both equal the capture pair. In between neither branch runs, so it stays 1
    // while later frames of the sequence use other values.
    if (p->out_expo_data[0].seq_size == 0) {
        p->capture_applied = 0;
    } else if (p->out_expo_data[0].capture_expo == rp->cur_expo && p->out_expo_data[0].capture_gain == rp->cur_gain) {
        p->capture_applied = 1;
    }
    put_md(md_out, 99680, rp->stable);
    put_md(md_out, 99688, (uint8_t)rp->band_type);
    put_md(md_out, 99692, (uint32_t)p->lock_mask);
    put_md(md_out, 99696, (uint32_t)p->expo_comp);
    put_md(md_out, 99700, rp->min_fps);
    put_md(md_out, 99704, rp->max_fps);
    // Copied whole, in the coordinates it was received in. The next field starts at 99728, so the
    // array may take at most 20 bytes.
    memcpy(reinterpret_cast<uint8_t *>(md_out) + 99708, p->meter_region, sizeof(p->meter_region));
    // From here many values come in pairs of neighbouring words, main camera first: exposure at
    // 99728 and 99732, gain at 99736 and 99740. The second word is written further down, and only
    // when there is an auxiliary controller.
    put_md(md_out, 99728, rp->cur_expo);
    put_md(md_out, 99736, rp->cur_gain);
    put_md(md_out, 99744, rp->cur_iso);
    put_md(md_out, 99752, rp->norm_expo);
    put_md(md_out, 99760, rp->cur_fps);
    put_md(md_out, 99768, rp->cur_fi);
    put_md(md_out, 99776, rp->cur_lum);
    put_md(md_out, 99784, rp->ave_lum);
    put_md(md_out, 99792, 0);
    put_md(md_out, 99800, rp->target_lum);
    put_md(md_out, 99808, (uint32_t)rp->lv1024);
    put_md(md_out, 99816, (uint32_t)rp->report_smart_comp);
    put_md(md_out, 99824, rp->max_expo);
    put_md(md_out, 99828, rp->min_expo);
    put_md(md_out, 99832, rp->max_gain);
    put_md(md_out, 99836, rp->min_gain);
    put_md(md_out, 99840, rp->target_lum);
    put_md(md_out, 99844, rp->target_lum);
    put_md(md_out, 99848, (uint32_t)rp->report_ev_diff);
    put_md(md_out, 99856, rp->basic_fi);
    put_md(md_out, 99860, p->basic_vts);
    put_md(md_out, 99864, p->scale_ratio);
    put_md(md_out, 99868, p->raw_height);
    put_md(md_out, 99872, p->raw_width);
    if (p->aux_handle != nullptr) {
        // The auxiliary controller reports into the same run_param, so this is done after the main
        // camera's words have been written.
        if (kemo_ae_aux_get_run_param(p->aux_handle, rp) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_get_run_param(ae_ctx->aux_handle, &ae_ctx->run_param)");
        }
        // A locked controller counts as stable whatever the second camera last measured.
        // ae_update_pt applies the same rule, so that metadata and shared table agree.
        put_md(md_out, 99684, rp->lock_state == 1 ? 1u : rp->aux_stable);
        put_md(md_out, 99732, rp->aux_expo);
        put_md(md_out, 99740, rp->aux_gain);
        put_md(md_out, 99748, ae_iso_of_gain(rp->aux_gain, p->calib[1].iso_base));
        put_md(md_out, 99756, rp->aux_norm_expo);
        put_md(md_out, 99764, rp->aux_fps);
        put_md(md_out, 99772, rp->aux_fi);
        put_md(md_out, 99780, rp->ave_lum_second);
        put_md(md_out, 99788, rp->ave_lum_second);
        put_md(md_out, 99812, (uint32_t)rp->aux_lv1024);
        put_md(md_out, 99820, (uint32_t)rp->report_smart_comp);
        put_md(md_out, 99852, p->capture_applied);
    }
    if (kemo_ae_collect_exif(p->handle, p->exif) != 0) {
        AE_LOG_FAILED("kemo_ae_collect_exif(ae_ctx->handle, ae_ctx->exif)");
    }
    memcpy(reinterpret_cast<uint8_t *>(md_out) + ALGO_MD_AE_EXIF, p->exif, ALGO_MD_AE_EXIF_BYTES);
    ae_unlock(p);
    return 0;
}

int ae_update_calibration(algo_handle_t *h, uint32_t instance, const void *tuning)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || tuning == nullptr || instance >= ALGO_INST_NUM) {
        AE_BAD_PTR(h);
        return -1;
    }
    const ae_calib_t *next = reinterpret_cast<const ae_calib_t *>(static_cast<const uint8_t *>(tuning) + ALGO_TUNING_AE);
    // Taken as it is, like at init: the controllers guard every divisor of
    // the section where they use it. They read the copy in place, so it is
    // replaced between their calls.
    ae_lock(p);
    memcpy(&p->calib[instance], next, sizeof(ae_calib_t));
    ae_unlock(p);
    return 0;
}

// ---- frame step --------------------------------------------------------------------------------

void push_fps_range(ae_private_t *p)
{
    // Runs only after something marked the range as changed, such as a stream start, which may
    // bring a new frame interval and with it another maximum rate.
    if (!p->fps_dirty) {
        return;
    }
    const ae_run_param_t *rp = &p->run_param;
    p->fps_dirty = 0;
    // No frame interval from the sensor yet: the sensor's maximum rate would
    // divide by zero, so no range is set (the next stream start asks again).
    if (rp->basic_fi == 0) {
        AE_LOGW_AT(kOpOnFrame, "%s: no basic frame interval, fps range not set\n", kOpOnFrame);
        return;
    }
    uint32_t calib_min = p->calib[0].min_fps;
    // Whole frames per second, rounded down: an interval of 33,333 us gives 30.
    uint32_t sensor_max = MACROSECONDS_PER_SECOND / rp->basic_fi;
    uint32_t req_min = (uint32_t)p->fps_range[0];
    uint32_t req_max = (uint32_t)p->fps_range[1];
    uint32_t min_set_fps;
    uint32_t max_set_fps;
    // With no request the range runs from the calibrated minimum, held to what the sensor reaches,
    // up to the sensor's maximum. Otherwise each bound that is 0 or negative counts as not given
    // and is filled in by itself.
    if (p->fps_range[0] == 0 && p->fps_range[1] == 0) {
        min_set_fps = calib_min < sensor_max ? calib_min : sensor_max;
        max_set_fps = sensor_max;
    } else {
        // With a calibrated minimum of 10 and a sensor maximum of 30, a request of 15 to 60
        // becomes 15 to 30. A request of 45 to 60 first gives 45 and 30, and the last step lowers
        // the minimum to 30 so that the range is never inverted.
        max_set_fps = p->fps_range[1] > 0 && req_max < sensor_max ? req_max : sensor_max;
        min_set_fps = p->fps_range[0] > 0 && req_min > calib_min ? req_min : calib_min;
        min_set_fps = min_set_fps < max_set_fps ? min_set_fps : max_set_fps;
    }
    if (kemo_ae_set_fps_range(p->handle, min_set_fps, max_set_fps) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_fps_range(ae_ctx->handle, min_set_fps, max_set_fps)");
    }
}

void push_expo_range(ae_private_t *p)
{
    mtr_handle p_handle = p->handle;
    const ae_calib_t *c = &p->calib[0];
    uint32_t line_expo_us = p->run_param.line_expo_us[0];
    uint32_t min_expo = MINI_EXPO_LINES * line_expo_us;
    uint32_t max_expo;
    // The branches go by priority: a fixed exposure, then panorama, then a requested frame rate,
    // then the calibrated rate. A fixed exposure is imposed by making both ends of the range
    // equal, so the controller has no choice left. manual.expo wins over android_expo, which
    // counts only while ae_mode is 0.
    if (p->manual.expo != 0 || (p->manual.android_expo != 0 && p->ae_mode == 0)) {
        min_expo = max_expo = p->manual.expo != 0 ? p->manual.expo : p->manual.android_expo;
        if (kemo_ae_set_expo_range(p_handle, 0, min_expo, max_expo) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_expo_range(p_handle, 0, min_expo, max_expo)");
        }
    } else if (p->panorama_mode) {
        max_expo = c->pano_max_expo;
        if (kemo_ae_set_expo_range(p_handle, 0, min_expo, max_expo) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_expo_range(p_handle, 0, MINI_EXPO_LINES * line_expo_us, max_expo)");
        }
    } else if (p->fps_range[0] != 0) {
        // The slowest permitted rate bounds the exposure, less 11 lines of time. At 30 fps and 20
        // us per line that is 33,333 - 220 = 33,113 us.
        uint32_t min_fps = (uint32_t)p->fps_range[0] > c->min_fps ? (uint32_t)p->fps_range[0] : c->min_fps;
        uint32_t frame_us = MACROSECONDS_PER_SECOND / min_fps;
        uint32_t margin = 11u * line_expo_us;
        // A frame shorter than the margin would wrap the ceiling round to
        // four thousand seconds: the shortest exposure is the range then.
        max_expo = frame_us >= margin ? frame_us - margin : min_expo;
        if (kemo_ae_set_expo_range(p_handle, 0, min_expo, max_expo) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_expo_range(p_handle, 0, MINI_EXPO_LINES * line_expo_us, MACROSECONDS_PER_SECOND / min_fps - 11 * line_expo_us)");
        }
    } else {
        // Without a calibrated frame rate (1,000,000 / 0 would divide by zero)
        // the first exposure table's ceiling holds.
        max_expo = c->min_fps != 0 ? MACROSECONDS_PER_SECOND / c->min_fps : p->run_param.default_max_expo;
        if (kemo_ae_set_expo_range(p_handle, 0, min_expo, max_expo) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_expo_range(p_handle, 0, MINI_EXPO_LINES * line_expo_us, MACROSECONDS_PER_SECOND / min_fps)");
        }
    }
}

void push_gain_range(ae_private_t *p)
{
    const ae_calib_t *c = &p->calib[0];
    const ae_run_param_t *rp = &p->run_param;
    uint32_t min_gain;
    uint32_t max_gain;
    uint32_t req_min = (uint32_t)p->fps_range[0];
    // The first match decides. An ISO or gain set by hand fixes both ends of the range, with ISO
    // ahead of gain. Then come panorama and the requested minimum rate: above 60 takes
    // max_gain_fps60, and 30 to 60 inclusive takes max_gain_fps30. Professional limits therefore
    // apply only below 30 fps, and the calibrated table's range is what remains.
    if (p->manual.iso != 0) {
        min_gain = max_gain = ae_iso_to_gain(c, p->manual.iso);
    } else if (p->manual.android_iso != 0 && p->ae_mode == 0) {
        min_gain = max_gain = ae_iso_to_gain(c, p->manual.android_iso);
    } else if (p->manual.gain != 0) {
        min_gain = max_gain = p->manual.gain;
    } else if (p->panorama_mode) {
        min_gain = rp->default_min_gain;
        max_gain = c->pano_max_gain;
    } else if (req_min > 60) {
        min_gain = rp->default_min_gain;
        max_gain = c->max_gain_fps60;
    } else if (req_min >= 30) {
        min_gain = rp->default_min_gain;
        max_gain = c->max_gain_fps30;
    } else if (p->professional_mode == 1) {
        min_gain = c->pro_min_gain;
        max_gain = c->pro_max_gain;
    } else {
        min_gain = rp->default_min_gain;
        max_gain = rp->default_max_gain;
    }
    if (kemo_ae_set_gain_range(p->handle, 0, min_gain, max_gain) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_gain_range(p_handle, 0, min_gain, max_gain)");
    }
}

// The width (height) of a metering region from its first to its last pixel,
// 0 when they are one. In 64 bits and held to 32: without the sensor's sizes
// the corners are the application processor's words as they came.
int32_t meter_extent(int32_t first, int32_t last)
{
    if (last == first) {
        return 0;
    }
    // Both end pixels belong to the region, hence the added 1: from 100 to 199 is 100 pixels. The
    // difference of two 32-bit values fits a double exactly, so nothing is lost before it is held
    // to the 32-bit range.
    return algo_sat_i32((double)((int64_t)last - first + 1));
}

void push_meter_region(ae_private_t *p)
{
    if (!p->meter_region_dirty) {
        return;
    }
    p->meter_region_dirty = 0;
    // A copy, because the conversion below changes the corners in place. p->meter_region has to
    // keep the values as received, since ae_update_md reports them.
    struct {
        int32_t left, top, right, bottom;
    } rect_params = {p->meter_region[0], p->meter_region[1], p->meter_region[2], p->meter_region[3]};
    algo_convert_maxraw_to_raw(&rect_params.left, &rect_params.top, (int32_t)p->raw_width, (int32_t)p->raw_height,
                               (int32_t)p->active_pixel_width, (int32_t)p->active_pixel_height);
    algo_convert_maxraw_to_raw(&rect_params.right, &rect_params.bottom, (int32_t)p->raw_width,
                               (int32_t)p->raw_height, (int32_t)p->active_pixel_width,
                               (int32_t)p->active_pixel_height);
    // Taken from the converted corners, so the extents are in raw pixels like the origin passed
    // with them. Measured before the conversion, they would be in the sensor's full-size pixels.
    int32_t meter_width = meter_extent(rect_params.left, rect_params.right);
    int32_t meter_height = meter_extent(rect_params.top, rect_params.bottom);
    if (kemo_ae_set_metering_area(p->handle, rect_params.left, rect_params.top, meter_width, meter_height) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_metering_area(ae_ctx->handle, rect_params.left, rect_params.top, meter_width, meter_height)");
    }
    AE_LOGI_AT(kOpOnFrame, "line %d: process ANDROID_PELVAR_AE_SET_METER_AREA area = %d, %d, %d, %d\n", __LINE__,
            (int)rect_params.left, (int)rect_params.top, (int)rect_params.right, (int)rect_params.bottom);
}

void roi_debounce(ae_private_t *p)
{
    // Spreads a change over two steps: the first sees that the programmed region differs from the
    // notified one and sets the state, and the next notifies without comparing again, using the
    // region as it is by then. A steadily moving ROI is thus notified on every second step. It
    // runs before set_stat_roi_pos, so it sees the region programmed earlier.
    if (p->roi_state == 0) {
        if (memcmp(p->roi_region, p->roi_notified, sizeof(p->roi_region)) != 0) {
            p->roi_state = 1;
        }
        return;
    }
    memcpy(p->roi_notified, p->roi_region, sizeof(p->roi_notified));
    p->roi_state = 0;
    if (kemo_ae_notify_roi_effect(p->handle) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_notify_roi_effect(ae_ctx->handle)");
    }
}

// The two cameras' lumas come from the application processor: their gap is
// taken in 64 bits so that far-apart values never wrap into a small one.
int64_t luma_gap(int32_t a, int32_t b)
{
    int64_t d = (int64_t)a - (int64_t)b;
    return d < 0 ? -d : d;
}

void update_second_ratio(ae_private_t *p)
{
    ae_run_param_t *rp = &p->run_param;
    // Stops at the limit, so the counter cannot overflow on a long stream and stays satisfied from
    // then on.
    if (p->ratio_frames < (int32_t)RATIO_FRAMES) {
        p->ratio_frames++;
    }
    const int32_t *y = p->yuv_info;  // main expo, second expo, main gain, second gain, main luma, second luma
    int32_t a = y[4];
    int32_t b = y[5];
    int64_t diff = luma_gap(a, b);
    // A new ratio is measured only when the lumas differ by more than 2; closer values keep the
    // present ratio, so it does not follow noise. Each of the six values must also be nonzero,
    // since a 0 would make the ratio meaningless or divide by zero.
    if (p->ratio_frames >= (int32_t)RATIO_FRAMES && diff > 2 && a != 0 && b != 0 && y[0] != 0 && y[1] != 0 &&
        y[2] != 0 && y[3] != 0) {
        // The ratio is the second camera's exposure times gain over the main camera's, corrected
        // by the luma gap. With products 2,560,000 and 5,120,000 it is 0.5; main luma 60 against
        // 50 raises it to 0.5 * 1.2 = 0.6, giving the darker second image more exposure.
        uint32_t main_product = (uint32_t)y[0] * (uint32_t)y[2];
        uint32_t second_product = (uint32_t)y[1] * (uint32_t)y[3];
        // A main product of 0 (wrapped) makes the ratio +inf, which the range below turns into 1.0.
        rp->aux_ratio =
            main_product != 0 ? (float)second_product / (float)main_product * ((float)a / (float)b) : 1.0f;
    }
    // Written as a negated test so that a NaN, for which both comparisons are false, is caught as
    // well. A value outside the range goes to 1.0 and not to the nearer limit: 0.004 and 1.2 both
    // become 1.0.
    if (!(rp->aux_ratio >= 0.005f && rp->aux_ratio <= 1.0f)) {
        rp->aux_ratio = 1.0f;
    }
}

void update_second_stable(ae_private_t *p)
{
    ae_run_param_t *rp = &p->run_param;
    int32_t a = p->yuv_info[4];
    int32_t b = p->yuv_info[5];
    int64_t diff = luma_gap(a, b);
    // Without a lock, the second camera is stable only when the main one is, the ratio has had its
    // first frames, and two nonzero lumas lie within 3 of each other. Missing luma values, which
    // read as 0, therefore never pass for a match.
    rp->aux_stable = rp->lock_state == 1 || (p->ratio_frames >= (int32_t)RATIO_FRAMES && diff <= 3 && a != 0 &&
                                              b != 0 && rp->stable == 1)
                         ? 1u
                         : 0u;
}

void build_frame(ae_private_t *p, uint32_t k, const stat3a_parsed_t *rec)
{
    // The order counts: the statistics are stored in the frame first, then the luma matrix is
    // computed for the crop region, and the 16-bin step gets nothing but the frame, so it works on
    // what the calls before it left there.
    if (update_ae_stat3a(p->frame[k], &rec->ae_hist, rec) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, k == 0 ? "update_ae_stat3a(ae_ctx->frame[0], &stat3a[0]->ae_stat, &stat3a[0]->awb_stat)"
                             : "update_ae_stat3a(ae_ctx->frame[1], &stat3a[1]->ae_stat, &stat3a[1]->awb_stat)");
    }
    ae_crop_info_t crop = {p->raw_width, p->raw_height, p->crop_rect[0], p->crop_rect[1],
                           (uint32_t)p->crop_rect[2], (uint32_t)p->crop_rect[3]};
    calc_lum_matrix_crop_region(p->frame[k], rec, &crop);
    calc_16bin_lum_matrix(p->frame[k]);
}

// False when the step ended early (no statistics, or a capture sequence runs).
bool frame_step(algo_handle_t *h, ae_private_t *p, uint32_t stat_time)
{
    algo_handle_t *stat3a_hd = algo_get_module_by_id(h, ALGO_ID_STAT3A);
    if (stat3a_hd == nullptr) {
        AE_LOGE_AT(kOpOnFrame, "get stat3a handle error!\n");
        return false;
    }
    const stat3a_parsed_t *stat3a[2] = {nullptr, nullptr};
    if (stat3a_get_data(stat3a_hd, &stat3a[0], &stat3a[1]) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "stat3a_get_data(stat3a_hd, &stat3a[0], &stat3a[1])");
    }
    // This test decides whether the step can go on, since a failed stat3a_get_data is only logged.
    // The second record may be missing without ending the step.
    if (stat3a[0] == nullptr) {
        AE_LOGE_AT(kOpOnFrame, "get stat3a data error!\n");
        return false;
    }
    build_frame(p, 0, stat3a[0]);
    ae_run_param_t *rp = &p->run_param;
    rp->ave_lum = (uint32_t)kemo_ae_calc_ave_lum(p->handle);
    rp->cur_lum = (uint32_t)kemo_ae_calc_luma_metrics(p->handle);
    // While a capture sequence is set, ae_on_fe_eof_msg feeds the controller its exposures and
    // runs its end of frame. Going on here would overwrite those settings and run it twice per
    // frame. The frame and both averages above are still updated, so the luma reports stay
    // current.
    if (p->out_expo_data[0].seq_size != 0) {
        return false;
    }
    // Ranges, metering region, faces and compensation must all reach the controller before
    // kemo_ae_post_end_of_frame, which computes the next exposure; sent later, they would act one
    // frame late.
    push_fps_range(p);
    push_expo_range(p);
    push_gain_range(p);
    push_meter_region(p);
    roi_debounce(p);
    // The controller gets the private copy, which changes only here under the lock; ae_schedule
    // writes face_pending and never the list in use.
    p->face_pos = p->face_pending;
    if (kemo_ae_set_face_pos(p->handle, &p->face_pos) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_face_pos(ae_ctx->handle, ae_face_pos)");
    }
    if (kemo_ae_set_expo_compensation(p->handle, p->expo_comp) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_set_expo_compensation(ae_ctx->handle, ae_ctx->expo_comp)");
    }
    kemo_ae_post_end_of_frame(p->handle, stat_time);
    // Brings the results of this frame into run_param before the ROI, the thresholds and the
    // second camera's stability are derived from it.
    if (kemo_ae_get_run_param(p->handle, rp) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_get_run_param(ae_ctx->handle, &ae_ctx->run_param)");
    }
    p->first_frame = 0;
    if (set_stat_roi_pos(h) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "set_stat_roi_pos(ae_hd, 0)");
    }
    if (set_stat_2bin_cumulative_thd(h) != 0) {
        AE_LOG_FAILED_AT(kOpOnFrame, "set_stat_2bin_cumulative_thd(ae_hd, 0)");
    }
    if (ae_inst_count(p) > 1 && p->aux_handle != nullptr) {
        // Only frame 1 waits for the second record; the second camera's ratio,
        // settings and frame run on every frame of a two-camera stream.
        if (stat3a[1] != nullptr && p->frame[1] != nullptr) {
            build_frame(p, 1, stat3a[1]);
            rp->ave_lum_second = (uint32_t)kemo_ae_calc_frame_ave_lum(&p->frame[1]->lum16[0][0]);
        }
        update_second_ratio(p);
        if (kemo_ae_aux_set_user_expo(p->aux_handle, p->manual.second_expo) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_aux_set_user_expo(ae_ctx->aux_handle, ae_ctx->manual.second_expo)");
        }
        // For the second camera an ISO set by hand wins over a gain, and it is converted with that
        // camera's own calibration. With neither set, 0 is passed on.
        uint32_t g = p->manual.second_iso != 0 ? ae_iso_to_gain(&p->calib[1], p->manual.second_iso)
                                               : p->manual.second_gain;
        if (kemo_ae_aux_set_user_gain(p->aux_handle, g) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_aux_set_user_gain(ae_ctx->aux_handle, gain)");
        }
        if (kemo_ae_aux_post_end_of_frame(p->aux_handle, stat_time) != 0) {
            AE_LOG_FAILED_AT(kOpOnFrame, "kemo_ae_aux_post_end_of_frame(ae_ctx->aux_handle, event_time)");
        }
        // Comes after the auxiliary controller's end of frame, so the value left in aux_stable is
        // the one decided here from the lumas and the main camera's state.
        update_second_stable(p);
    }
    return true;
}

}  // namespace

int ae_exec_on_frame(algo_handle_t *h, uint32_t stat_time)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->handle == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    bool timed = get_perf_power() == 1;
    if (timed) {
        pmu_counters_enable();
    }
    ae_lock(p);
    // An early end is not an error for the caller: missing statistics or a running capture
    // sequence give 0. The lock must be released on this path too, because the step itself never
    // does it.
    if (!frame_step(h, p, stat_time)) {
        ae_unlock(p);
        return 0;
    }
    if (timed) {
        (void)kemo_pmu_stop_and_print();
    }
    (void)ISP_LOG_PRINTF("eof-->ae_finish:%u, do_config:%u, parse_stat3a:%u, ae_calc:%u, ae_cfg:%u\n\n",
                         ae_cfg_sensor - stat_time, do_config - stat_time, notify_stat3a - do_config,
                         ae_core_calc - notify_stat3a, ae_cfg_sensor - ae_core_calc);
    kemo_ae_dump_log(p->handle);
    ae_unlock(p);
    return 0;
}

int ae_on_fe_eof_msg(algo_handle_t *h, uint32_t eof_time)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->handle == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // Taken before any work, so the log can tell the delay of the call from its total time. The
    // differences are unsigned and stay right when the microsecond counter wraps: 0x10 -
    // 0xFFFFFFF0 is 0x20, or 32 us.
    uint32_t t0 = os_get_us();
    kemo_ae_determine_expo_gain_state(p->handle);
    if (p->aux_handle != nullptr && kemo_ae_aux_post_sensor_setting_queue(p->aux_handle) != 0) {
        AE_LOG_FAILED("kemo_ae_aux_post_sensor_setting_queue(ae_ctx->aux_handle)");
    }
    ae_capture_expo_data_t *main = &p->out_expo_data[0];
    ae_capture_expo_data_t *second = &p->out_expo_data[1];
    // With no sequence, the settings in force are saved as the preview's, and ae_stream_on_prepare
    // starts the next stream from them. Camera mode 1 leaves the saved pair as it was. During a
    // sequence this is never reached, so capture exposures do not replace the preview's.
    if (main->seq_size == 0) {
        if (p->camera_mode != 1) {
            (void)kemo_ae_get_expo(p->handle, &p->preview_expo[0].expo);
            (void)kemo_ae_get_gain(p->handle, &p->preview_expo[0].gain);
            p->preview_expo[1] = {p->run_param.aux_expo, p->run_param.aux_gain};
        }
        ae_unlock(p);
        return 0;
    }
    // Read before the indices advance, so the log at the end names the entries used for this
    // frame. Each camera has its own position in its own list.
    int32_t idx = p->capture_idx[0];
    int32_t idx1 = p->capture_idx[1];
    // The sequence size comes with the capture record: an index past the 41
    // frames would be read outside the arrays.
    bool in_seq = idx >= 0 && idx < main->seq_size && idx < (int32_t)AE_CAPTURE_FRAMES;
    // Manual values have to be in place before the end-of-frame call below, which works with them.
    // Past the end of the list no new ones are set, but the end of frame still runs, so the
    // controller goes on with what it has.
    if (in_seq) {
        if (kemo_ae_set_manual_expo(p->handle, main->expo[idx]) != 0) {
            AE_LOG_FAILED("kemo_ae_set_manual_expo(ae_ctx->handle, ae_ctx->out_expo_data[0].expo[ae_ctx->capture_idx[0]])");
        }
        if (kemo_ae_set_manual_gain(p->handle, main->gain[idx]) != 0) {
            AE_LOG_FAILED("kemo_ae_set_manual_gain(ae_ctx->handle, ae_ctx->out_expo_data[0].gain[ae_ctx->capture_idx[0]])");
        }
        if (kemo_ae_set_manual_fi(p->handle, main->vts[idx]) != 0) {
            AE_LOG_FAILED("kemo_ae_set_manual_fi(ae_ctx->handle, ae_ctx->out_expo_data[0].vts[ae_ctx->capture_idx[0]])");
        }
        p->capture_idx[0]++;
    }
    kemo_ae_post_end_of_frame(p->handle, eof_time);
    if (p->aux_handle != nullptr) {
        if (idx1 >= 0 && idx1 < second->seq_size && idx1 < (int32_t)AE_CAPTURE_FRAMES) {
            if (kemo_ae_aux_set_manual_expo(p->aux_handle, second->expo[idx1]) != 0) {
                AE_LOG_FAILED("kemo_ae_aux_set_manual_expo(ae_ctx->aux_handle, ae_ctx->out_expo_data[1].expo[ae_ctx->capture_idx[1]])");
            }
            if (kemo_ae_aux_set_manual_gain(p->aux_handle, second->gain[idx1]) != 0) {
                AE_LOG_FAILED("kemo_ae_aux_set_manual_gain(ae_ctx->aux_handle, ae_ctx->out_expo_data[1].gain[ae_ctx->capture_idx[1]])");
            }
            if (kemo_ae_aux_set_manual_fi(p->aux_handle, second->vts[idx1]) != 0) {
                AE_LOG_FAILED("kemo_ae_aux_set_manual_fi(ae_ctx->aux_handle, ae_ctx->out_expo_data[1].vts[ae_ctx->capture_idx[1]])");
            }
            p->capture_idx[1]++;
        }
        if (kemo_ae_aux_post_end_of_frame(p->aux_handle, eof_time) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_post_end_of_frame(ae_ctx->aux_handle, event_time)");
        }
    }
    // Used for the log line only: an index outside the arrays shows entry 0 instead of reading
    // past them.
    uint32_t k = idx >= 0 && idx < (int32_t)AE_CAPTURE_FRAMES ? (uint32_t)idx : 0u;
    uint32_t k1 = idx1 >= 0 && idx1 < (int32_t)AE_CAPTURE_FRAMES ? (uint32_t)idx1 : 0u;
    AE_LOGI("%s, capture_idx:%d, seq_size %d, manual_expo:[%d, 0x%x],aux_expo[%d, 0x%x], vts:%d, invoke_time: %u, total_time: %u\n",
            __func__, (int)idx, (int)main->seq_size, (int)main->expo[k], main->gain[k], (int)second->expo[k1],
            second->gain[k1], (int)main->vts[k], t0 - eof_time, os_get_us() - eof_time);
    kemo_ae_dump_log(p->handle);
    ae_unlock(p);
    return 0;
}

int ae_stream_on_prepare(algo_handle_t *h, uint32_t sum_mode)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->handle == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    ae_run_param_t *ae_param = &p->run_param;
    cis_dev_t *sensor[2] = {ae_sensor(p, 0), ae_sensor(p, 1)};
    p->sum_mode = sum_mode;
    // The starting pair is chosen by letting later sources replace earlier ones: the saved preview
    // pair, the controller's present pair when camera mode is 1 and was 1 before, the capture
    // pair, and last the android values while ae_mode is 0. Exposure and gain are replaced
    // separately in that last step, so one may be manual and the other not.
    uint32_t e = p->preview_expo[0].expo;
    uint32_t g = p->preview_expo[0].gain;
    if (p->camera_mode == 1 && p->prev_camera_mode == 1) {
        (void)kemo_ae_get_expo(p->handle, &e);
        (void)kemo_ae_get_gain(p->handle, &g);
    }
    if (p->stream_on_capture == 1) {
        e = p->out_expo_data[0].capture_expo;
        g = p->out_expo_data[0].capture_gain;
        // The stream itself starts with the first capture exposure, so that entry counts as used
        // and ae_on_fe_eof_msg goes on with the one after it.
        p->capture_idx[0]++;
    }
    if (p->ae_mode == 0) {
        if (p->manual.android_expo != 0) {
            e = p->manual.android_expo;
        }
        if (p->manual.android_iso != 0) {
            g = ae_iso_to_gain(&p->calib[0], p->manual.android_iso);
        }
    }
    // Without a sensor there is no operation table to call through.
    if (sensor[0] != nullptr) {
        // The sensor's timing is read before anything is derived from it: the unit exposure, the
        // starting frame interval, the full rate and the second camera's settings below all use
        // these values.
        if (cis_dev_call(sensor[0], get_min_frame_interval, &ae_param->basic_fi) != 0) {
            AE_LOG_FAILED("cis_dev_call(sensor[0], get_min_frame_interval, (unsigned int *)&ae_param->basic_fi)");
        }
        if (cis_dev_call(sensor[0], get_one_line_expo_us, &ae_param->line_expo_us[0]) != 0) {
            AE_LOG_FAILED("cis_dev_call(sensor[0], get_one_line_expo_us, &ae_param->line_expo_us[0])");
        }
        if (cis_dev_call(sensor[0], get_vts, &p->basic_vts) != 0) {
            AE_LOG_FAILED("cis_dev_call(sensor[0], get_vts, &ae_param->basic_vts)");
        }
        if (cis_dev_call(sensor[0], get_scale_ratio, &p->scale_ratio) != 0) {
            AE_LOG_FAILED("cis_dev_call(sensor[0], get_scale_ratio, &ae_param->scale_ratio)");
        }
    }
    // The cast makes the product 64-bit before the multiplication, so a long line time cannot
    // overflow it.
    if (kemo_ae_set_unit_expo_value(p->handle, (int64_t)16 * ae_param->line_expo_us[0]) != 0) {
        AE_LOG_FAILED("kemo_ae_set_unit_expo_value(ae_ctx->handle, 16 * ae_param->line_expo_us[0])");
    }
    // As a capture frame's: held at the word's top for an exposure near it.
    uint32_t fi = ae_calc_capture_fi(e, ae_param->basic_fi, ae_param->line_expo_us[0]);
    if (ae_drv_intf_set_frame_interval(sensor[0], fi) != 0) {
        AE_LOG_FAILED("ae_drv_intf_set_frame_interval(sensor[0], fi)");
    }
    if (ae_drv_intf_set_expo_iso(sensor[0], e, g, 1) != 0) {
        AE_LOG_FAILED("ae_drv_intf_set_expo_iso(sensor[0], stream_on_expo, stream_on_gain, 1)");
    }
    // The last field is exposure times gain. The cast keeps it in 64 bits, as two 32-bit factors
    // can exceed 32: 5,000,000 us at gain 1024 is 5,120,000,000.
    ae_expo_setting_t stream_on_expo_data = {fi, e, g, 0, (uint64_t)e * g};
    // Without a frame interval from the sensor the full rate is unknown (0):
    // 1,000,000 / 0 would divide by zero.
    uint32_t full_fps = ae_param->basic_fi != 0 ? MACROSECONDS_PER_SECOND / ae_param->basic_fi : 0u;
    if (kemo_ae_set_sensor_setting_attribute(p->handle, full_fps, ae_param->basic_fi, ae_param->line_expo_us[0],
                                             &stream_on_expo_data) != 0) {
        AE_LOG_FAILED("kemo_ae_set_sensor_setting_attribute(ae_ctx->handle, MACROSECONDS_PER_SECOND / ae_param->basic_fi, ae_param->basic_fi, ae_param->line_expo_us[0], &stream_on_expo_data)");
    }
    // The maximum rate depends on the interval just read, so the next frame step that gets there
    // works out the fps range again, even if the request itself has not changed.
    p->fps_dirty = 1;
    uint32_t count = 1;
    if (sensor[1] != nullptr) {
        if (cis_dev_call(sensor[1], get_one_line_expo_us, &ae_param->line_expo_us[1]) != 0) {
            AE_LOG_FAILED("cis_dev_call(sensor[1], get_one_line_expo_us, &ae_param->line_expo_us[1])");
        }
        // The second sensor gets the main camera's frame interval, so both start at the same frame
        // rate.
        if (ae_drv_intf_set_frame_interval(sensor[1], fi) != 0) {
            AE_LOG_FAILED("ae_drv_intf_set_frame_interval(sensor[1], fi)");
        }
        // Writes the second camera's pair, scaled by aux_ratio, over stream_on_expo_data. It
        // therefore has to come after the main controller has been given the main camera's
        // settings from the same variable.
        if (kemo_ae_aux_calc_stream_switch_expo_gain(e, g, ae_param->aux_ratio, ae_param->basic_fi,
                                                     ae_param->band_step, p->calib[1].cap_gain_lo,
                                                     &stream_on_expo_data) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_calc_stream_switch_expo_gain(stream_on_expo, stream_on_gain, ae_param->aux_ratio, ae_param->basic_fi, ae_param->band_step, min_gain, &stream_on_expo_data)");
        }
        if (ae_drv_intf_set_expo_iso(sensor[1], stream_on_expo_data.expo, stream_on_expo_data.gain, 1) != 0) {
            AE_LOG_FAILED("ae_drv_intf_set_expo_iso(sensor[1], stream_on_expo_data.expo, stream_on_expo_data.gain, 1)");
        }
        if (p->aux_handle != nullptr &&
            kemo_ae_aux_set_first_queue(p->aux_handle, &stream_on_expo_data, ae_param->line_expo_us[0]) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_set_first_queue(ae_ctx->aux_handle, &stream_on_expo_data, line_expo_us)");
        }
        count = 2;
    }
    if (kemo_ae_set_sensor_count(p->handle, count) != 0) {
        AE_LOG_FAILED("kemo_ae_set_sensor_count(ae_ctx->handle, sensor_count)");
    }
    ae_unlock(p);
    return 0;
}

int ae_on_stop_stream(algo_handle_t *h)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    // Drops every value set by hand, for both cameras and from every source, so the next stream
    // goes back to the automatic ranges. The saved preview pair is kept as the starting point.
    memset(&p->manual, 0, sizeof(p->manual));
    ae_unlock(p);
    return 0;
}

int ae_update_pt(algo_handle_t *h, algo_pt_t *pt_all)
{
    ae_private_t *p = ae_priv_of(h);
    if (p == nullptr || p->handle == nullptr || pt_all == nullptr) {
        AE_BAD_PTR(h);
        return -1;
    }
    ae_lock(p);
    const ae_run_param_t *rp = &p->run_param;
    uint32_t *t = pt_all[0].tbl_ae;
    // Element 0 is the exposure and element 1 the gain of the coming frame, while ISO, rate and
    // interval below are the current ones from run_param. If the query fails without writing,
    // zeroes are published.
    uint32_t next[2] = {0, 0};
    if (kemo_ae_get_next_expo_data(p->handle, next) != 0) {
        AE_LOG_FAILED("kemo_ae_get_next_expo_data(ae_ctx->handle, next_expo)");
    }
    t[ALGO_PT_AE_STABLE] = rp->stable;
    t[ALGO_PT_AE_EXPO_US] = next[0];
    t[ALGO_PT_AE_GAIN] = next[1];
    t[ALGO_PT_AE_ISO] = rp->cur_iso;
    t[ALGO_PT_AE_NORM_EXPO] = rp->norm_expo;
    t[ALGO_PT_AE_FPS] = rp->cur_fps;
    t[ALGO_PT_AE_FRAME_US] = rp->cur_fi;
    t[ALGO_PT_AE_AVG_LUMA] = rp->ave_lum;
    uint32_t n = ae_inst_count(p);
    if (n > 1 && p->aux_handle != nullptr) {
        uint32_t next1[2] = {0, 0};
        if (kemo_ae_aux_get_next_expo_data(p->aux_handle, next1) != 0) {
            AE_LOG_FAILED("kemo_ae_aux_get_next_expo_data(ae_ctx->aux_handle, next_expo)");
        }
        // Each quantity has two neighbouring words, main camera first, so the second camera's
        // value goes one word after the constant.
        t[ALGO_PT_AE_STABLE + 1] = rp->lock_state == 1 ? 1u : rp->aux_stable;
        t[ALGO_PT_AE_EXPO_US + 1] = next1[0];
        t[ALGO_PT_AE_GAIN + 1] = next1[1];
        t[ALGO_PT_AE_ISO + 1] = rp->aux_iso;
        t[ALGO_PT_AE_NORM_EXPO + 1] = rp->aux_norm_expo;
        t[ALGO_PT_AE_FPS + 1] = rp->aux_fps;
        t[ALGO_PT_AE_FRAME_US + 1] = rp->aux_fi;
        t[ALGO_PT_AE_AVG_LUMA + 1] = rp->ave_lum_second;
    }
    pt_all[0].ae_gamma.valid = rp->gamma.valid;
    pt_all[0].ae_gamma.roi_luma = rp->gamma.roi_lum;
    pt_all[0].ae_gamma.roi_weight = rp->gamma.roi_weight;
    pt_all[0].ae_gamma.bg_luma = rp->gamma.bg_lum;
    t[ALGO_PT_AE_MAX_EXPO] = rp->max_expo;
    t[ALGO_PT_AE_MIN_EXPO] = rp->min_expo;
    t[ALGO_PT_AE_MAX_GAIN] = rp->max_gain;
    t[ALGO_PT_AE_MIN_GAIN] = rp->min_gain;
    t[ALGO_PT_AE_TARGET] = rp->target_lum;
    if (n > 1) {
        // Done last, because the second camera's table is a copy of the first one's leading words
        // and takes over whatever they hold at this moment. The gamma record is not part of it.
        memcpy(pt_all[1].tbl_ae, t, 4u * ALGO_PT_AE_MD_WORDS);
    }
    ae_unlock(p);
    return 0;
}

const algo_ops_t algo_ops_ae = {
    .init = ae_init,
    .deinit = ae_deinit,
    .prepare = ae_prepare,
    .schedule = ae_schedule,
    .process_raw = ae_process_raw,
    .process_tag = ae_process_tag,
    .update_status = ae_update_status,
    .update_md = ae_update_md,
    .update_calibration = ae_update_calibration,
    .process_cmd = ae_process_cmd,
};
