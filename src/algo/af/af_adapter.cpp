/*
 * Builds, feeds and takes down the autofocus context that joins the sensors, the focus core, zelaf
 * and the device and notify tables. af_adapter_init allocates the context once; a later call with
 * the same context only registers a further instance, and both paths then work out the lens code
 * range and the hyperfocus code again. Prepare fixes the preview size and marks the stream as on,
 * after which the config functions refresh the crop region, tracking mode, statistics pointers and
 * flash parameters. Fields that another thread may read are exchanged with interrupts masked.
 * Teardown runs from the users of a resource to the resource itself, so its order matters.
 */
#include "algo/af/af_adapter.h"

#include <cstring>

#include "algo/af/af_device.h"
#include "algo/af/af_log.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_peer_services.h"
#include "algo/af/af_zel.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_sat.h"
#include "algo/algo_types.h"
#include "algo/layout/stat3a_record.h"
#include "algo/stats/stat3a.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

namespace {

// android.scaler.cropRegion and the vendor target-tracking tag.
constexpr uint32_t kTagCropRegion = 0x000d0000u;
constexpr uint32_t kTagTargetTracking = 0x80020024u;

// Used when the preview width equals the height, which also covers a size of 0 by 0 that would
// give no ratio.
constexpr int32_t kDefaultPreviewW = 1440;
constexpr int32_t kDefaultPreviewH = 1080;

// Callers start from zeroed codes, so a read that delivers nothing shows up as a start of 0 and is
// refused here. An equal or reversed pair is refused too, since the range would have no travel.
bool codes_valid(int32_t start, int32_t end)
{
    return start != 0 && end <= AF_VCM_CODE_MAX && start < end;
}

// Overwrites every row of manual_mode_range, so a caller that wants a different range for one row
// must set it after this call.
void set_all_ranges(af_adapter_context_t *ctx, int32_t start, int32_t end)
{
    ctx->otp_vcm[0] = start;
    ctx->otp_vcm[1] = end;
    for (auto &r : ctx->manual_mode_range) {
        r[0] = start;
        r[1] = end;
    }
}

// Index 0 holds the block of camera 0 or 1 and index 1 that of camera 2, as initSensorParam files
// them. The index is not checked, and the reference lives only as long as the context.
const vcm_info_t &calib_of(const af_adapter_context_t *ctx, uint32_t which)
{
    return ctx->af_calib[which].vcm_info;
}

}  // namespace

// ---- init and deinit --------------------------------------------------------------------------------

int initSensorParam(af_adapter_context_t *context, uint32_t instance, algo_inst_ctx_t *inst_ctx)
{
    // inst_ctx[] holds two instances; the records are read through.
    if (context == nullptr || inst_ctx == nullptr || instance >= 2)
        return -1;
    // Taken as a byte pointer because AF_VCM_INFO_CALIB_OFFSET is added to it as a byte count.
    const auto *calib = static_cast<const uint8_t *>(inst_ctx->chromatix);
    vcm_info_t *to = nullptr;
    if (inst_ctx->cam_id == 0 || inst_ctx->cam_id == 1)
        to = &context->af_calib[0].vcm_info;
    else if (inst_ctx->cam_id == 2)
        to = &context->af_calib[1].vcm_info;
    // An instance without a calibration block has nothing to copy from.
    if (to != nullptr && calib != nullptr)
        memcpy(to, calib + AF_VCM_INFO_CALIB_OFFSET, sizeof(*to));
    // The record is kept by pointer, not copied, so it must outlive its use through the context.
    // It is stored for an unknown camera ID as well, and a record in slot 1 is what makes
    // initVcmRange take the dual camera path.
    context->inst_ctx[instance] = inst_ctx;
    return 0;
}

// Needs the device table and the calibration block in place, as both are handed to the core. A
// failed creation is logged and leaves a null core, yet the result is still 0: -1 reports only a
// null argument.
int initAfInterface(af_adapter_context_t *context, algo_inst_ctx_t *inst_ctx)
{
    if (context == nullptr || inst_ctx == nullptr)
        return -1;
    zel_afcore_t *core = nullptr;
    cis_dev_t *main = af_adapter_main_sensor(context);
    vcm_info_t *info = &context->af_calib[inst_ctx->cam_id == 2 ? 1 : 0].vcm_info;
    if (zel_afcore_create(&core, context->afDeviceImpl, info, main == nullptr ? nullptr : main->name) != 0) {
        AF_LOG_FAILED(AF_ADAPTER_TAG, "zel_afcore_create(&afcore, context->afDeviceImpl, vcm_info, sensor_name)");
        // Drops whatever the failed call may have left, so that deinitAfInterface does not destroy
        // it.
        core = nullptr;
    }
    context->afIntefaceCore = core;
    return 0;
}

int deinitAfInterface(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    if (context->afIntefaceCore != nullptr)
        (void)zel_afcore_destroy(context->afIntefaceCore);
    // Clearing the pointer lets a repeated call skip the destroy.
    context->afIntefaceCore = nullptr;
    return 0;
}

// Runs after initAfInterface, initDevImpl and initNotifyImpl because it passes on the pointers
// they set. The core pointer may be null here if its creation failed.
int initZelaf(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    zel_construct(&context->zelaf);
    if (context->zelaf != nullptr)
        zel_create(context->zelaf, context->afIntefaceCore, context->afDeviceImpl, context->afNotifyImpl);
    return 0;
}

// Must come before deinitAfInterface: zelaf was given the core pointer when it was created.
int uninitZelaf(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    if (context->zelaf != nullptr)
        zel_deconstruct(context->zelaf);
    context->zelaf = nullptr;
    return 0;
}

// Takes the range from the sensor where it gives a valid pair and from the calibration block
// otherwise. A failed sensor read is therefore logged but not returned, and initSensorParam has to
// run first to supply the fallback.
int initVcmRange(af_adapter_context_t *context, cis_dev_t *sensor)
{
    if (context == nullptr)
        return -1;
    const char *kind = "single camera";
    if (context->inst_ctx[1] != nullptr) {
        kind = "dual camera";
        af_otp_record_t otp;
        // With a null sensor the record is never filled; the zeros then fail codes_valid and lead
        // to the calibration range.
        memset(&otp, 0, sizeof(otp));
        if (sensor == nullptr || cis_dev_call(sensor, get_otp_info, SENSOR_OTP_AF, &otp) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_AF, &otp)");
        const int32_t l0 = otp.left[AF_OTP_INFINITE0].code, l1 = otp.left[AF_OTP_MACRO0].code;
        const int32_t r0 = otp.right[AF_OTP_INFINITE0].code, r1 = otp.right[AF_OTP_MACRO0].code;
        // Both pairs must be valid, as one bad pair discards the other too. With accepted pairs
        // 100..400 on the left and 120..420 on the right, otp_vcm and row 0 become 100..400 and
        // row 1 becomes 120..420.
        if (codes_valid(l0, l1) && codes_valid(r0, r1)) {
            set_all_ranges(context, l0, l1);
            context->manual_mode_range[1][0] = r0;
            context->manual_mode_range[1][1] = r1;
        } else {
            const vcm_info_t &c = calib_of(context, 0);
            set_all_ranges(context, c.offsetInit, c.fullRange);
        }
    } else {
        const int32_t cam = af_adapter_cam_id(context, 0);
        int32_t start = 0, end = 0;
        // Cleared for an unknown camera ID, whose fixed range has no calibration block of its own
        // to fall back on.
        bool checked = true;
        if (cam == 0 || cam == 1) {
            uint32_t inf = 0, mac = 0;
            if (sensor == nullptr || cis_dev_call(sensor, get_vcm_code, &inf, &mac) != 0) {
                AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_vcm_code, &inf, &mac)");
                // Resets both codes, since the failed call may have written one of them; the zero
                // start then selects the calibration range.
                inf = mac = 0;
            }
            start = static_cast<int32_t>(inf);
            end = static_cast<int32_t>(mac);
        } else if (cam == 2) {
            af_otp_record_t otp;
            memset(&otp, 0, sizeof(otp));
            if (sensor == nullptr || cis_dev_call(sensor, get_otp_info, SENSOR_OTP_AF, &otp) != 0)
                AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_AF, &otp)");
            start = otp.right[AF_OTP_INFINITE0].code;
            end = otp.right[AF_OTP_MACRO0].code;
        } else {
            AF_LOGE(AF_ADAPTER_TAG, "incorrect camera ID!\n");
            start = 1;
            end = AF_VCM_CODE_MAX;
            checked = false;
        }
        if (checked && !codes_valid(start, end)) {
            const vcm_info_t &c = calib_of(context, cam == 2 ? 1 : 0);
            start = c.offsetInit;
            end = c.fullRange;
        }
        set_all_ranges(context, start, end);
    }
    AF_LOGI(AF_ADAPTER_TAG, "%s:otp_vcm[%d,%d],manual_mode_range[%d,%d;%d,%d]\n", kind, (int)context->otp_vcm[0],
            (int)context->otp_vcm[1], (int)context->manual_mode_range[0][0], (int)context->manual_mode_range[0][1],
            (int)context->manual_mode_range[1][0], (int)context->manual_mode_range[1][1]);
    context->vcm_range_valid = 1;
    return 0;
}

// Finds the lens code for the hyperfocal distance from the far and near calibration points. It
// reads otp_vcm, so initVcmRange must have run, and it uses calibration block 0 whichever camera
// is active.
int32_t af_get_hyperfocus_code_for_snapshot(af_adapter_context_t *context)
{
    const vcm_info_t &c = calib_of(context, 0);
    const int32_t start = context->otp_vcm[0];
    const int32_t end = context->otp_vcm[1];
    // Whole centimetres: the remainder is dropped, so two distances less than 10 mm apart can
    // become equal, which the a == d test below catches.
    const int32_t a = c.iInfinityDistanceMM / 10;
    const int32_t d = c.iMacroDistanceMM / 10;
    const float F = c.fSensorElf, N = c.f_number, P = c.pixel_size;
    // Each of these would put a zero in a divisor: N and P divide in H, a zero F makes H itself
    // zero, and a - d divides in v.
    if (2.0f * P == 0.0f || N == 0.0f || F == 0.0f || a == d) {
        AF_LOGW(AF_ADAPTER_TAG, "%s [%f:%f:%d:%d:%f] could divid 0! return infinite code.\n", __func__, (double)F,
                (double)N, (int)a, (int)d, (double)P);
        return start;
    }
    // Focal length squared over the f-number and a blur circle of two pixels. With F in
    // millimetres and P in micrometres the factor 100 gives centimetres, the unit of a and d: F
    // 4.0, N 2.0 and P 1.6 give 16 / 2 / 3.2 x 100 = 250.
    const double H = static_cast<double>(F) * static_cast<double>(F) / static_cast<double>(N) /
                     (2.0 * static_cast<double>(P)) * 100.0;
    // The code is linear in the reciprocal of the distance: putting a in place of H yields start,
    // and putting d yields end. For a = 500, d = 10, H = 250 and codes 100..600, the first term is
    // 500 x 500 x (-240) / 250 / 490 = -489.8, so v is about 110, close to the far end.
    const double v = static_cast<double>(a) * (static_cast<double>(end) - start) * (static_cast<double>(d) - H) / H /
                         static_cast<double>(a - d) +
                     static_cast<double>(end);
    // The line through the calibration points leaves the lens range for a
    // hyperfocal distance beyond the far or nearer than the near point: that
    // code is returned as it is (moving the lens keeps to the range). Only a
    // value past what 32 bits hold is held there, and calibration floats that
    // give no number at all (a NaN) give the infinity code.
    const int32_t code = !(v == v) ? start : algo_sat_i32(v);
    AF_LOGI(AF_ADAPTER_TAG, "hyperfocus_code = %d\n", (int)code);
    return code;
}

// After the argument checks only a failed allocation returns -1. A failing step is logged and the
// context is kept, so a return of 0 does not mean that the core or zelaf exists.
int af_adapter_init(af_adapter_context_t **context, uint32_t instance, algo_inst_ctx_t *inst_ctx)
{
    // The slot and the record are read through; inst_ctx[] holds two instances.
    if (context == nullptr || inst_ctx == nullptr || instance >= 2)
        return -1;
    af_adapter_context_t *ctx = *context;
    if (ctx != nullptr) {
        AF_LOGI(AF_ADAPTER_TAG, "af_context is already exist\n");
        if (initSensorParam(ctx, instance, inst_ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initSensorParam(context, instance, inst_ctx)");
    } else {
        ctx = static_cast<af_adapter_context_t *>(memory_alloc(sizeof(af_adapter_context_t)));
        if (ctx == nullptr) {
            AF_LOGE(AF_ADAPTER_TAG, "exit %s() memory_alloc context null\n", __func__);
            return -1;
        }
        // The later steps rely on null pointers here: an empty inst_ctx[1] means a single camera,
        // and a null controller or core is skipped at teardown.
        memset(ctx, 0, sizeof(*ctx));
        ctx->cmd_list = nullptr;
        ctx->stream_on = 0;
        ctx->zoom_ratio = 100;
        ctx->ois_mode = 0;
        ctx->result_head = ctx->result_tail = nullptr;
        if (zellock_init(&ctx->result_lock_handle) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "zellock_init(&context->dev_data.result_lock_handle)");
        // The order from here on is fixed: the core takes the device table and the calibration
        // block, and zelaf takes the core and the notify table.
        if (initDevImpl(ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initDevImpl(context)");
        if (initNotifyImpl(ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initNotifyImpl(context)");
        if (initSensorParam(ctx, instance, inst_ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initSensorParam(context, instance, inst_ctx)");
        if (initAfInterface(ctx, inst_ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initAfInterface(context, inst_ctx)");
        if (initZelaf(ctx) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "initZelaf(context)");
        *context = ctx;
    }
    (void)initVcmRange(ctx, af_adapter_main_sensor(ctx));
    // Comes after initVcmRange because it reads otp_vcm, and is repeated for an existing context
    // because a second instance can change that range.
    ctx->hyperfocus_code = af_get_hyperfocus_code_for_snapshot(ctx);
    return 0;
}

// The pointer is passed by value, so the caller must clear its own copy; af_adapter_init would
// otherwise take the freed block for an existing context.
int af_adapter_deinit(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    af_adapter_clear_cmd_list(context);
    // The result queue is emptied while its lock still exists.
    af_adapter_result_queue_clear(context);
    if (zellock_destroy(context->result_lock_handle) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "zellock_destroy(context->dev_data.result_lock_handle)");
    context->result_lock_handle = nullptr;
    context->stream_on = 0;
    if (context->mmi_controller != nullptr)
        (void)zel_af_destroy_mmi_controller(context);
    // A core that ran holds per-flow records from its init that its destroy
    // does not free: without this they would be lost from the heap at every
    // release.
    zel_stop(context->zelaf);
    (void)uninitZelaf(context);
    (void)deinitAfInterface(context);
    // Freed only after zelaf and the core are gone, since both were given these tables.
    memory_free(context->afNotifyImpl);
    memory_free(context->afDeviceImpl);
    memory_free(context);
    return 0;
}

int af_adapter_prepare(af_adapter_context_t *context, cfg_tab_t *cfg_tbl, uint32_t instance, algo_handle_t *handle)
{
    // cfg_tbl[] holds two instances: a larger index is written past it.
    if (context == nullptr || instance >= 2)
        return -1;
    context->cfg_tbl[instance] = cfg_tbl;
    context->af_handle = handle;
    // Only instance 0 sets the preview size; preparing instance 1 leaves it alone.
    if (instance == 0 && context->inst_ctx[0] != nullptr) {
        const algo_env_t &env = context->inst_ctx[0]->env[CAMERA_STATE_PREVIEW];
        const uint32_t w = env.preview_width, h = env.preview_height;
        // The height is normalised to 1080 and the width follows the aspect ratio: 4000 x 3000
        // gives 1440 x 1080, and 1920 x 1080 stays as it is.
        if (w != h) {
            context->preview_height = 1080;
            // A quotient past the int range (also the infinite one of a zero
            // height) has no int value: it is held at the limit.
            context->preview_width = algo_sat_i32(1080.0f * static_cast<float>(w) / static_cast<float>(h));
        } else {
            context->preview_width = kDefaultPreviewW;
            context->preview_height = kDefaultPreviewH;
        }
    }
    zel_prepare(context->zelaf);
    context->stream_on = 1;
    AF_LOGI(AF_ADAPTER_TAG, "wh %d %d\n", (int)context->preview_width, (int)context->preview_height);
    return 0;
}

int af_adapter_config_env(af_adapter_context_t *context, isp_metadata_t *md)
{
    if (context == nullptr)
        return -1;
    int32_t crop[4] = {0, 0, 0, 0};
    if (md != nullptr && isp_metadata_get(md, kTagCropRegion, crop, sizeof(int32_t), 4) == 0) {
        // The tag supplies four values; the constant fifth word makes the comparison and the copy
        // cover five words of crop_region.
        const int32_t region[5] = {crop[0], crop[1], crop[2], crop[3], 0};
        // Copying only on a change avoids masking interrupts on calls where the region is the
        // same.
        if (memcmp(region, context->crop_region, sizeof(region)) != 0) {
            af_adapter_copy_shared(context->crop_region, region, sizeof(region));
            AF_LOGI(AF_ADAPTER_TAG, "change crop_region = [%d, %d, %d, %d]\n", (int)crop[0], (int)crop[1],
                    (int)crop[2], (int)crop[3]);
        }
    }
    // A missing or unreadable tag keeps the former mode; it does not switch tracking off.
    uint8_t track = 0;
    if (md != nullptr && isp_metadata_get(md, kTagTargetTracking, &track, 1, 1) == 0 &&
        static_cast<int32_t>(track) != context->target_track_mode) {
        context->target_track_mode = track;
        AF_LOGI(AF_ADAPTER_TAG, "change track_mode = %d\n", (int)track);
    }
    return 0;
}

// Returns 0 even without a main sensor or after a failed call, so the result does not tell whether
// info was filled.
int af_adapter_get_sensor_info(af_adapter_context_t *context, void *info)
{
    cis_dev_t *main = af_adapter_main_sensor(context);
    if (main != nullptr && cis_dev_call(main, get_info_for_algo, info) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_info_for_algo, info)");
    return 0;
}

// ---- factory-test controller hooks --------------------------------------------------------------------

int zel_af_create_mmi_controller(af_adapter_context_t *context, int32_t type)
{
    mmi_controller_t *controller = nullptr;
    const int r = create_controller(&controller, context, type);
    if (r != 0)
        AF_LOGE(AF_ADAPTER_TAG, "%s() Line %d, create MMI controller fail! \n", __func__, __LINE__);
    // Stored on failure too; it is then null unless create_controller set it before failing.
    context->mmi_controller = controller;
    return r;
}

namespace {
// Shared by all contexts and null until set. They run at the points where a thread switch would
// matter: between the two halves of a shared copy, and after a controller destroy.
af_destroy_switch_point_t s_destroy_switch_point;
af_copy_switch_point_t s_copy_switch_point;
}  // namespace

void af_adapter_set_destroy_switch_point(af_destroy_switch_point_t fn)
{
    s_destroy_switch_point = fn;
}

void af_adapter_set_copy_switch_point(af_copy_switch_point_t fn)
{
    s_copy_switch_point = fn;
}

// Copies in two parts inside one masked section, with the hook called between them while
// interrupts are still masked. The first part is half the size rounded down to a multiple of 4: 20
// bytes split into 8 and 12, and 7 bytes into 0 and 7. The two areas must not overlap.
void af_adapter_copy_shared(void *dst, const void *src, uint32_t bytes)
{
    const uint32_t half = (bytes / 2u) & ~3u;
    const uint32_t s = os_irq_lock();
    memcpy(dst, src, half);
    if (s_copy_switch_point != nullptr)
        s_copy_switch_point();
    memcpy(static_cast<uint8_t *>(dst) + half, static_cast<const uint8_t *>(src) + half, bytes - half);
    os_irq_restore(s);
}

// The AF result slot hands every result to the controller, also the early
// trigger reports made on the manager's thread, which may switch the AF
// thread out at any point of this destroy: the controller leaves the context
// (with interrupts masked, as the result slot reads it) before it frees its
// requests and itself, so no report reaches freed memory.
int zel_af_destroy_mmi_controller(af_adapter_context_t *context)
{
    const uint32_t s = os_irq_lock();
    mmi_controller_t *controller = context->mmi_controller;
    context->mmi_controller = nullptr;
    os_irq_restore(s);
    // No controller, or one without a destroy function, counts as success, so a second call
    // returns 0.
    const int r = (controller != nullptr && controller->destroy != nullptr) ? controller->destroy(controller) : 0;
    if (s_destroy_switch_point != nullptr)
        s_destroy_switch_point();
    return r;
}

// ---- per frame, on the manager's looper ---------------------------------------------------------------

int af_adapter_config_stat3a(algo_handle_t *handle, af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    algo_handle_t *stat = handle == nullptr ? nullptr : algo_get_module_by_id(handle, ALGO_ID_STAT3A);
    // The result of stat3a_get_data is ignored; a pointer still null after the call is what marks
    // missing data.
    const stat3a_parsed_t *buf[2] = {nullptr, nullptr};
    if (stat != nullptr)
        (void)stat3a_get_data(stat, &buf[0], &buf[1]);
    // One record is enough to go on. The loop below then leaves the other af_stat entry at its
    // previous pointer.
    if (buf[0] == nullptr && buf[1] == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "get stat3a data error!\n");
        return -1;
    }
    for (int i = 0; i < 2; i++)
        if (buf[i] != nullptr)
            // Published records are never rewritten (a parse publishes new ones); the
            // device table hands them out through a plain pointer and only reads them.
            context->af_stat[i] = const_cast<stat3a_fv_t *>(&buf[i]->af_fv[0]);
    return 0;
}

// Takes the frame's parameters first and carries on when the statistics are missing, so the flash
// parameters are refreshed either way.
int af_adapter_config_dev(algo_handle_t *handle, af_adapter_context_t *context, algo_pt_t *pt,
                          algo_inst_ctx_t *inst_record)
{
    if (context == nullptr || pt == nullptr)
        return -1;
    af_adapter_take_pt(context, pt);
    if (af_adapter_config_stat3a(handle, context) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "af_adapter_config_stat3a(handle, context)");
    // A null record falls back to block 0, the one for camera 0 or 1.
    const uint32_t which = (inst_record != nullptr && inst_record->cam_id == 2) ? 1 : 0;
    memcpy(context->flash_trigger_param, context->af_calib[which].vcm_info.flash_trigger_param,
           sizeof(context->flash_trigger_param));
    return 0;
}
