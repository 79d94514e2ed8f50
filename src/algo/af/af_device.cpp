/*
 * Fills the function table through which the AF algorithms reach the camera. A slot takes the
 * table itself, follows its back-pointer to the adapter context, and from there copies a context
 * field, calls a sensor operation, or reaches another algorithm module through the context's AF
 * handle. initDevImpl zeroes the table, has initDevFun set the slots and then links table and
 * context both ways, so slots have state to work on only after it returns. The context is the
 * state the slots share; the debug and detailed records are written under its pending lock. Many
 * slots log a failed hardware call and still answer 0, so a 0 does not prove that an output was
 * written.
 */
#include "algo/af/af_device.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_coord.h"
#include "algo/af/af_log.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_peer_services.h"
#include "algo/algo_services.h"
#include "algo/algo_types.h"
#include "platform/mem_manager.h"
#include "devices/laser_dev.h"
#include "msg/hw_modules.h"
#include "sensor/cis_dev.h"

// Accepts a NULL table as well as a table whose back-pointer is not set. The caller passes its own
// name, so the log line carries the slot that was called and not this helper.
af_adapter_context_t *af_device_context(const ZelAFDeviceImpl *d, const char *func)
{
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr)
        AF_LOGE_AT(AF_DEVICE_TAG, func, "exit %s() null context paras\n", func);
    return ctx;
}

namespace {

// Loaded into vcm_settle on each lens command that zel_af_set_vcm_code records, together with
// clearing vcm_stable. A second command given while the lens still settles puts the count back to
// 4.
constexpr int32_t kVcmSettleFrames = 4;
// The dual-camera calibration record: 600 bytes, then their count (u32).
constexpr uint32_t AF_DEPTH_OTP_BYTES = 600;

// Every slot answers -1 for a NULL output or input pointer it would write or
// read through (the algorithms pass their own records).
#define DEV_CONTEXT_OR(d, fail)                                   \
    af_adapter_context_t *ctx = af_device_context((d), __func__);       \
    if (ctx == nullptr)                                           \
        return fail

#define DEV_ENTER() AF_LOGD(AF_DEVICE_TAG, "enter %s()\n", __func__)

// Whether a per-camera index selects a camera: 0 always the main one (its
// sensor NULL when it is missing, a call that fails), 1 the aux one only when
// there is one; every other case selects none.
bool indexed_sensor(const af_adapter_context_t *ctx, int32_t index, cis_dev_t **sensor)
{
    *sensor = nullptr;
    // A true result does not promise a sensor: callers test for NULL again and log that case as a
    // failed read. For index 1 a missing sensor gives false instead, and the callers then return 0
    // before they check or touch their outputs.
    if (index == 0) {
        *sensor = af_adapter_main_sensor(ctx);
        return true;
    }
    if (index == 1) {
        *sensor = af_adapter_sensor(ctx, 1);
        return *sensor != nullptr;
    }
    return false;
}

// Works on a local copy of the shared record, so the count that is limited and the count that
// sizes the copy are the same value even if the record changes meanwhile. A count of 9 copies 7
// samples and reports 7; a count of -2 copies none and reports 0. Samples past the count keep what
// the caller's array held.
int copy_samples(const af_motion_block_t &record, void *to_xyz, int32_t *to_count)
{
    af_motion_block_t from;
    af_adapter_copy_shared(&from, &record, sizeof(from));
    int32_t n = from.count;
    // The count comes from the application processor; the record has seven samples.
    if (n < 0)
        n = 0;
    if (n > static_cast<int32_t>(AF_MOTION_SAMPLES))
        n = AF_MOTION_SAMPLES;
    // The destination is untyped because the callers pass two different sample records. Each of
    // them needs room for the full seven samples, in the element layout of the shared record.
    memcpy(to_xyz, from.xyz, static_cast<size_t>(n) * sizeof(from.xyz[0]));
    *to_count = n;
    return 0;
}

// ---- sensors and motion ---------------------------------------------------------------------------

int zel_af_get_gsensor_data(ZelAFDeviceImpl *d, af_motion_samples_t *s)
{
    DEV_CONTEXT_OR(d, -1);
    if (s == nullptr)
        return -1;
    return copy_samples(ctx->motion_sensor.gsensor, s->xyz, &s->count);
}

int zel_af_get_gyro_sensor_data_fl(ZelAFDeviceImpl *d, af_gyro_samples_t *s)
{
    DEV_CONTEXT_OR(d, -1);
    if (s == nullptr)
        return -1;
    return copy_samples(ctx->motion_sensor.gyro, s->xyz, &s->count);
}

// Tests the context and the output in one condition, so a NULL output is logged here too; the
// other two sample slots answer -1 for it without a log line.
int zel_af_get_asensor_data(ZelAFDeviceImpl *d, af_motion_samples_t *s)
{
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr || s == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null context paras\n", __func__);
        return -1;
    }
    return copy_samples(ctx->motion_sensor.asensor, s->xyz, &s->count);
}

int zel_af_get_otp_data(ZelAFDeviceImpl *d, void *otp)
{
    // The caller's buffer is used three ways: as two leading words for the lens codes, as the
    // target of the sensor's AF OTP read, and as an af_otp_record_t for the log. It must be at
    // least as large as that record and aligned for 32-bit words.
    if (d == nullptr || otp == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, pOTP=%p\n", __func__, (void *)d, otp);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    uint32_t inf = 0, mac = 0;
    uint32_t *words = static_cast<uint32_t *>(otp);
    // Codes that did not arrive are not written: the record keeps what it
    // held (zeros in a fresh one), the 0 a failed read leaves would replace
    // codes read before.
    if (main == nullptr || cis_dev_call(main, get_vcm_code, &inf, &mac) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_vcm_code, &vcmCodeInf, &vcmCodeMac)");
    } else {
        words[0] = inf;
        words[1] = mac;
    }
    AF_LOGI(AF_DEVICE_TAG, "%s, pOTP->end=%d, pOTP->start=%d\n", __func__, (int)words[1], (int)words[0]);
    // Independent of the code read above: either one can fail, is logged, and leaves the slot's
    // answer at 0. A caller has to judge the record by its contents and not by the return value.
    if (main == nullptr || cis_dev_call(main, get_otp_info, SENSOR_OTP_AF, otp) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_AF, pOTP)");
    // Read back for the log only. After a failed OTP read these lines can show what the buffer
    // held before the call.
    const auto *r = static_cast<const af_otp_record_t *>(otp);
    AF_LOGI(AF_DEVICE_TAG,
            "%s(), otp leftInfinite0=%d, left35cm_temp0=%d, left15cm_temp0=%d, leftMacro_temp0=%d, rightInfinite0=%d, "
            "right35cm_temp0=%d, right15cm_temp0=%d, rightMacro_temp0=%d\n",
            __func__, r->left[AF_OTP_INFINITE0].code, r->left[AF_OTP_35CM0].code, r->left[AF_OTP_15CM0].code,
            r->left[AF_OTP_MACRO0].code, r->right[AF_OTP_INFINITE0].code, r->right[AF_OTP_35CM0].code,
            r->right[AF_OTP_15CM0].code, r->right[AF_OTP_MACRO0].code);
    return 0;
}

}  // namespace

// The main sensor's AF temperatures (infinity and macro); in no slot.
int zel_af_get_otp_sensor_temp(ZelAFDeviceImpl *d, int32_t *infTemp, int32_t *macroTemp)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    int32_t inf = 0, mac = 0;
    // Temperatures that did not arrive are not handed out as 0 degrees: the
    // outputs keep what they held.
    const bool read = main != nullptr && cis_dev_call(main, get_af_sensor_temp, &inf, &mac) == 0;
    // The slot goes on and answers 0 after a failed read, so a caller that must know whether the
    // values are new has to preset its outputs to something recognisable. Either output may be
    // NULL when only the other is wanted.
    if (!read)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_af_sensor_temp, &infTemp, &macroTemp)");
    // Prints the locals on both paths, so after a failed read the line does not show what the
    // caller's outputs hold.
    AF_LOGI(AF_DEVICE_TAG, "%s, infTemp=%d, macroTemp=%d\n", __func__, (int)inf, (int)mac);
    if (read && infTemp != nullptr)
        *infTemp = inf;
    if (read && macroTemp != nullptr)
        *macroTemp = mac;
    return 0;
}

namespace {

int zel_af_get_depth_otp(ZelAFDeviceImpl *d, void *otp)
{
    if (d == nullptr || otp == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, otp=%p\n", __func__, (void *)d, otp);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    if (main == nullptr || cis_dev_call(main, get_otp_info, SENSOR_OTP_HDC, otp) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_HDC, otp)");
    // The record's size word follows its 600 calibration bytes.
    uint32_t size = 0;
    // The word lies at byte offset 600, so the caller's buffer must span at least 604 bytes.
    // memcpy reads it without asking for any alignment of the untyped buffer. The size is logged
    // and not compared with anything, and after a failed read it may be an old value.
    memcpy(&size, static_cast<const uint8_t *>(otp) + AF_DEPTH_OTP_BYTES, sizeof(size));
    AF_LOGI(AF_DEVICE_TAG, "%s(), size=%d\n", __func__, (int)size);
    return 0;
}

// Shared by several slots, among them af_get_yuv_data and pdaf_get_hdr_mode. It takes no output
// pointer and reads no context, so the 0 from such a slot says nothing about data having been
// delivered.
int zel_af_stub(ZelAFDeviceImpl *d)
{
    (void)d;
    return 0;
}

int zel_af_get_current_vcm_code(ZelAFDeviceImpl *d, int32_t index)
{
    DEV_CONTEXT_OR(d, -1);
    // The code last asked for through zel_af_set_vcm_code, not a position read from the actuator,
    // and stored before negative codes are raised to 0: after a command of -5 this gives -5
    // although the sensor was sent 0. An index other than 0 reads the second lens, with no range
    // failure.
    return index == 0 ? ctx->current_code[0] : ctx->current_code[1];
}

int zel_af_get_real_vcm_code(ZelAFDeviceImpl *d, int32_t index, uint16_t *code)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *s = nullptr;
    if (!indexed_sensor(ctx, index, &s))
        return 0;
    if (code == nullptr)
        return -1;
    // The sensor operation fills a 32-bit word, so it gets a local, and the caller's 16-bit code
    // is written only after success. zel_af_exif_info depends on this: it passes in the code
    // already in its block and expects it back unchanged when there is nothing to read.
    uint32_t v = 0;
    if (s == nullptr || cis_dev_call(s, get_vcm_real_code, &v) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, index == 0 ? "cis_dev_call(main_sensor, get_vcm_real_code, code)"
                                                : "cis_dev_call(aux_sensor, get_vcm_real_code, code)");
        return 0;
    }
    *code = static_cast<uint16_t>(v);
    return 0;
}

int zel_af_get_thermal_meter(ZelAFDeviceImpl *d, int32_t index, int8_t *sensor_temp, int8_t *lens_temp)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *s = nullptr;
    if (!indexed_sensor(ctx, index, &s))
        return 0;
    if (sensor_temp == nullptr || lens_temp == nullptr)
        return -1;
    // The two temperatures are read independently, so a failure of the first is logged and the
    // second is still tried. The sensor temperature goes straight into the caller's byte; the lens
    // temperature arrives as a 32-bit value and is converted to a byte first.
    if (s == nullptr || cis_dev_call(s, get_thermal_meter, sensor_temp) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(sensor, get_thermal_meter, sensorTemp)");
    int32_t vcm_temp = 0;
    // A lens temperature that did not arrive is not stored: the 0 the read
    // leaves would replace the caller's last reading with 0 degrees.
    if (s == nullptr || cis_dev_call(s, get_vcm_temperature, &vcm_temp) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(sensor, get_vcm_temperature, &vcmTemp)");
    else
        *lens_temp = af_temperature_byte(vcm_temp);
    return 0;
}

// ---- AE, AWB, flash ---------------------------------------------------------------------------------

int zel_af_get_ae_stable(ZelAFDeviceImpl *d, int32_t index)
{
    DEV_CONTEXT_OR(d, -1);
    // As with the current lens code, index 0 reads the first entry and any other index the second,
    // unlike the slots that go through indexed_sensor, where an unknown index selects nothing.
    return index == 0 ? ctx->ae_stable[0] : ctx->ae_stable[1];
}

int zel_af_get_frame_rate(ZelAFDeviceImpl *d)
{
    DEV_CONTEXT_OR(d, -1);
    AF_LOGD(AF_DEVICE_TAG, "%s, curFps:%d\n", __func__, (int)ctx->cur_fps);
    return ctx->cur_fps;
}

int zel_af_get_ae_gain(ZelAFDeviceImpl *d)
{
    DEV_CONTEXT_OR(d, -1);
    return ctx->ae_gain;
}

int zel_af_get_iso(ZelAFDeviceImpl *d)
{
    DEV_CONTEXT_OR(d, -1);
    return ctx->iso;
}

void zel_af_set_ae_lock(ZelAFDeviceImpl *d, int32_t flow, int32_t lock)
{
    // The empty second argument turns the macro's return into a plain one, as a slot without a
    // return value needs. The log is then the only sign that the lock did not take.
    DEV_CONTEXT_OR(d, );
    // Only the secondary flow is turned away. Any other flow value acts on the one AE module found
    // from the AF handle, so there is no separate lock per flow.
    if (flow == AF_FLOW_SECONDARY) {
        AF_LOGE(AF_DEVICE_TAG, "unsupport flow: %d\n", (int)flow);
        return;
    }
    if (ctx->af_handle == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null af_hd paras\n", __func__);
        return;
    }
    algo_handle_t *ae = algo_get_module_by_id(ctx->af_handle, ALGO_ID_AE);
    if (ae == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null ae_hd paras\n", __func__);
        return;
    }
    // The lock value is narrowed to a byte on the way: 1 stays 1, but 256 would arrive as 0, so
    // callers must keep it within 0 to 255.
    if (ae_set_lock(ae, static_cast<uint8_t>(lock)) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "ae_set_lock(ae_hd, lock)");
        return;
    }
    AF_LOGI(AF_DEVICE_TAG, "%s() successful, lock = %d\n", __func__, (int)lock);
}

// Unlike the AE lock, the flow is ignored here: a request for the secondary flow also locks the
// one AWB module. The lock value is passed on at its full 32 bits.
void zel_af_set_awb_lock(ZelAFDeviceImpl *d, int32_t flow, int32_t lock)
{
    (void)flow;
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), context=NULL\n", __func__);
        return;
    }
    if (ctx->af_handle == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), af_hd=NULL\n", __func__);
        return;
    }
    algo_handle_t *awb = algo_get_module_by_id(ctx->af_handle, ALGO_ID_AWB);
    if (awb == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), awb_hd=NULL\n", __func__);
        return;
    }
    if (awb_set_lock(awb, static_cast<uint32_t>(lock)) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "awb_set_lock(awb_hd, lock)");
        return;
    }
    AF_LOGI(AF_DEVICE_TAG, "%s(), awb_set_lock successfully, lock=%d\n", __func__, (int)lock);
}

void zel_af_do_assistant_flash(ZelAFDeviceImpl *d, int32_t on, int32_t code)
{
    // Same chain as the two locks: context, AF handle, then the module looked up by its id. A
    // missing link ends the call with a log line, and the on state and code reach the flash module
    // unchanged.
    DEV_CONTEXT_OR(d, );
    if (ctx->af_handle == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null af_hd paras\n", __func__);
        return;
    }
    algo_handle_t *flash = algo_get_module_by_id(ctx->af_handle, ALGO_ID_FLASH);
    if (flash == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null flash_hd paras\n", __func__);
        return;
    }
    if (flash_on_assistant_af(flash, on, code) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "flash_on_assistant_af(flash_hd, assistant_af_on, assist_af_code)");
}

int zel_af_get_ae_lock_effect(ZelAFDeviceImpl *d, int32_t *effect)
{
    DEV_CONTEXT_OR(d, -1);
    if (ctx->af_handle == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null af_hd paras\n", __func__);
        return -1;
    }
    algo_handle_t *ae = algo_get_module_by_id(ctx->af_handle, ALGO_ID_AE);
    if (ae == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null ae_hd paras\n", __func__);
        return -1;
    }
    // A failure here gives -1, unlike most of the sensor slots, so a 0 from this slot does mean
    // that the AE module accepted the request for the state. A NULL output takes the same path and
    // shares the log message of a failed AE call.
    if (effect == nullptr || ae_get_expo_gain_state(ae, effect) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "ae_get_expo_gain_state(ae_hd, effect)");
        return -1;
    }
    return 0;
}

// ---- plain values of the context ------------------------------------------------------------------

#define DEV_GET_WORD(fn, field)                         \
    int fn(ZelAFDeviceImpl *d, int32_t *out)            \
    {                                                   \
        DEV_CONTEXT_OR(d, -1);                          \
        if (out == nullptr)                             \
            return -1;                                  \
        *out = ctx->field;                              \
        return 0;                                       \
    }

// Each line generates a complete slot that copies one context word to the caller. A new getter
// needs a matching assignment in initDevFun as well; without it the table entry stays NULL,
// because initDevImpl zeroes the table first.
DEV_GET_WORD(zel_af_get_zoom_ratio, zoom_ratio)
DEV_GET_WORD(zel_af_get_flash_mode, flash_mode)
DEV_GET_WORD(zel_af_get_target_track_mode, target_track_mode)
DEV_GET_WORD(zel_af_get_video_mode, video_mode)
DEV_GET_WORD(zel_af_get_ae_cur_lum, ae_cur_lum)
DEV_GET_WORD(zel_af_get_ae_target_lum, ae_target_lum)
DEV_GET_WORD(zel_af_get_smart_ae_info, smart_ae_info)
DEV_GET_WORD(zel_af_get_profession_camera, profession_camera)
DEV_GET_WORD(zel_af_get_ae_expo_value, ae_expo_value)
DEV_GET_WORD(zel_af_get_assistant_flash_mode, assistant_flash_mode)
DEV_GET_WORD(zel_af_get_property, property)

int zel_af_get_laser_info(ZelAFDeviceImpl *d, float *distance, int32_t *info0, int32_t *info1, int32_t *info2)
{
    // Needs all four outputs, and checks them before the first write, so a -1 leaves each of them
    // as it was.
    DEV_CONTEXT_OR(d, -1);
    if (distance == nullptr || info0 == nullptr || info1 == nullptr || info2 == nullptr)
        return -1;
    *distance = ctx->laser_distance;
    *info0 = ctx->laser_info[0];
    *info1 = ctx->laser_info[1];
    *info2 = ctx->laser_info[2];
    return 0;
}

int zel_af_get_laser_calibration_rect(ZelAFDeviceImpl *d, af_laser_calib_rect_t *rect)
{
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr || rect == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() null context paras\n", __func__);
        return -1;
    }
    *rect = ctx->laser_calib_rect;
    return 0;
}

int zel_af_get_focus_rect(ZelAFDeviceImpl *d, af_focus_rect_t *rec)
{
    DEV_CONTEXT_OR(d, -1);
    if (rec == nullptr)
        return -1;
    // Any one of the three factory test flags switches the source from the application's region to
    // the test's own rectangle. The four words are then assigned in the declaration order of
    // af_rect_t, so both context arrays must keep that order.
    const bool factory = ctx->pdaf_mmi_enable || ctx->depth_mmi_enable || ctx->afc_mmi_enable;
    const int32_t *from = factory ? ctx->focus_rect : ctx->af_rect;
    af_rect_t *rect = &rec->rect;
    *rect = {from[0], from[1], from[2], from[3]};
    // No region from the application processor (all zero) is the default centre window.
    const int32_t *ap = ctx->af_rect;
    // Looks at the application's region even when the rectangle came from the factory test. With a
    // test active and af_rect all zero, the caller gets the test rectangle with mode 0, 1; with no
    // test and a region set it gets mode 1, 0.
    rec->mode[0] = (ap[0] | ap[1] | ap[2] | ap[3]) != 0 ? 1 : 0;
    rec->mode[1] = factory ? 1 : 0;
    AF_LOGD(AF_DEVICE_TAG, "%s successful, rect(h l t w) (%d, %d, %d, %d) \n", __func__, (int)rect->height,
            (int)rect->left, (int)rect->top, (int)rect->width);
    return 0;
}

int zel_af_get_face_landmark(ZelAFDeviceImpl *d, int32_t *points)
{
    DEV_CONTEXT_OR(d, -1);
    if (points == nullptr)
        return -1;
    // The length comes from the context's array and not from the caller, so the caller's buffer
    // must be at least as large as face_landmark.
    memcpy(points, ctx->face_landmark, sizeof(ctx->face_landmark));
    return 0;
}

int zel_af_get_preview_size(ZelAFDeviceImpl *d, uint32_t *width, uint32_t *height)
{
    DEV_CONTEXT_OR(d, -1);
    if (width == nullptr || height == nullptr)
        return -1;
    *width = static_cast<uint32_t>(ctx->preview_width);
    *height = static_cast<uint32_t>(ctx->preview_height);
    AF_LOGD(AF_DEVICE_TAG, "%s successful, w: %d, h: %d \n", __func__, (int)*width, (int)*height);
    return 0;
}

// ---- lenses -----------------------------------------------------------------------------------------

// The actuators take unsigned codes and hold them at their top: a code below
// the range (the algorithms' codes are signed) moves the lens to 0, never to a
// wrapped code at the macro end.
static uint32_t actuator_code(int32_t code)
{
    // Without this test -5 would be cast to 4294967291, which an actuator that limits codes at its
    // top would treat as the highest position.
    return code < 0 ? 0u : static_cast<uint32_t>(code);
}

int zel_af_set_vcm_code(ZelAFDeviceImpl *d, int32_t flow, int32_t primary, int32_t secondary)
{
    // A missing context answers 0 here where most slots answer -1, and failed sensor calls also
    // end in 0. The return value therefore never tells whether a lens moved.
    af_adapter_context_t *ctx = af_device_context(d, __func__);
    if (ctx == nullptr)
        return 0;
    if (flow == AF_FLOW_PRIMARY || flow == AF_FLOW_BOTH) {
        cis_dev_t *main = af_adapter_main_sensor(ctx);
        if (main == nullptr || cis_dev_call(main, set_vcm_code, actuator_code(primary)) != 0)
            AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, set_vcm_code, primaryVcmCode)");
        // Recorded whether or not the sensor took the command, and with the sign the algorithm
        // used. Code, settle count and stable flag must change together: a stable flag left at 1
        // would describe the previous position while the new code is already on record.
        ctx->current_code[0] = primary;
        ctx->vcm_settle[0] = kVcmSettleFrames;
        ctx->vcm_stable[0] = 0;
    }
    cis_dev_t *aux = af_adapter_sensor(ctx, 1);
    // Without an aux sensor the whole step is skipped, bookkeeping included, so the second lens
    // keeps its old code and settle state. This differs from a missing main sensor, which is
    // logged as a failure but still has its new code recorded.
    if ((flow == AF_FLOW_SECONDARY || flow == AF_FLOW_BOTH) && aux != nullptr) {
        if (cis_dev_call(aux, set_vcm_code, actuator_code(secondary)) != 0)
            AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(aux_sensor, set_vcm_code, secondaryVcmCode)");
        ctx->current_code[1] = secondary;
        ctx->vcm_settle[1] = kVcmSettleFrames;
        ctx->vcm_stable[1] = 0;
    }
    AF_LOGI(AF_DEVICE_TAG, "%s, flow:%d, primaryVcmCode:0x%x, secondaryVcmCode:0x%x\n", __func__, (int)flow,
            (unsigned)primary, (unsigned)secondary);
    return 0;
}

int zel_af_set_ae_para(ZelAFDeviceImpl *d)
{
    (void)d;
    DEV_ENTER();
    return 0;
}

void zel_af_set_manual_mode_range(ZelAFDeviceImpl *d, int32_t start, int32_t end)
{
    (void)start;
    (void)end;
    DEV_CONTEXT_OR(d, );
    (void)ctx;
    DEV_ENTER();
}

// ---- exposure -----------------------------------------------------------------------------------------

int zel_af_get_actual_exposure(ZelAFDeviceImpl *d, int32_t index, int32_t *exposure)
{
    DEV_CONTEXT_OR(d, -1);
    // The index reads a two-word array: any other would read past it.
    if (exposure == nullptr || index < 0 || index > 1)
        return -1;
    *exposure = ctx->expo_time[index];
    return 0;
}

int zel_af_get_actual_exposure_line(ZelAFDeviceImpl *d, int32_t index, uint32_t *lines)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *s = nullptr;
    if (!indexed_sensor(ctx, index, &s))
        return 0;
    if (lines == nullptr)
        return -1;
    // The caller's pointer goes directly to the sensor operation, so what a failed read leaves in
    // it is up to the sensor driver, and the slot still answers 0. The time of one line below
    // works the same way.
    if (s == nullptr || cis_dev_call(s, get_expo_lines, lines) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(sensor, get_expo_lines, lines)");
    return 0;
}

int zel_af_get_one_line_expo_time(ZelAFDeviceImpl *d, int32_t index, uint32_t *usecs)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *s = nullptr;
    if (!indexed_sensor(ctx, index, &s))
        return 0;
    if (usecs == nullptr)
        return -1;
    if (s == nullptr || cis_dev_call(s, get_one_line_expo_us, usecs) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(sensor, get_one_line_expo_us, time)");
    return 0;
}

int zel_af_get_mmi_mode(ZelAFDeviceImpl *d, int32_t *mode)
{
    DEV_CONTEXT_OR(d, -1);
    if (mode == nullptr)
        return -1;
    // Several flags can be set at once, and each later test overrides the earlier ones, so the
    // order of the tests is the priority. With the PDAF and OIS flags both set the answer is OIS;
    // the equip flag wins over all the others. Moving a test changes which mode is reported.
    int32_t m = AF_MMI_MODE_NONE;
    if (ctx->pdaf_mmi_enable)
        m = AF_MMI_MODE_PDAF;
    if (ctx->mmi7cm_enable)
        m = AF_MMI_MODE_7CM;
    if (ctx->depth_mmi_enable || ctx->afc_mmi_enable)
        m = AF_MMI_MODE_DEPTH_AFC;
    if (ctx->mmi_ois_enable)
        m = AF_MMI_MODE_OIS;
    if (ctx->mmi_equip_enable)
        m = AF_MMI_MODE_EQUIP;
    *mode = m;
    AF_LOGD(AF_DEVICE_TAG, "%s() result: %d\n", __func__, (int)m);
    return 0;
}

// ---- phase detection --------------------------------------------------------------------------------

// The answer of a phase-detection slot after the main sensor's call: what a
// sensor failed to read (its zeros, or the caller's record as it was) would
// reach the AF core as read with 0, so that failure is -1; a missing sensor
// or operation reads nothing and keeps the slot's 0.
static int pd_sensor_answer(int ret)
{
    return ret != 0 && ret != CIS_ENOSYS ? -1 : 0;
}

int pdaf_get_module_calib(ZelAFDeviceImpl *d, void *calib)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    // A missing sensor is given the same code as a missing operation, so pd_sensor_answer turns
    // both into 0 while a real read failure becomes -1. All of these cases are logged alike.
    int ret = main == nullptr ? CIS_ENOSYS : cis_dev_call(main, get_pdaf_module_calib, calib);
    if (ret != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_pdaf_module_calib, (pdaf_calib_input*)pdafCalibInput)");
    return pd_sensor_answer(ret);
}

int pdaf_get_gain(ZelAFDeviceImpl *d, uint16_t *analogue, uint16_t *digital)
{
    DEV_CONTEXT_OR(d, -1);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    // The gains go to the caller only as read: a sensor's failed register
    // read leaves zeros, which the caller would store as the sensor's gain.
    uint16_t again = 0, dgain = 0;
    // A 0 from this slot does not prove that the gains were written: with no sensor, or no such
    // operation, it also answers 0 and leaves both outputs alone. A caller should preset them.
    int ret = main == nullptr ? CIS_ENOSYS : cis_dev_call(main, get_gain, &again, &dgain);
    if (ret != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_gain, again, dgain)");
        return pd_sensor_answer(ret);
    }
    *analogue = again;
    *digital = dgain;
    return 0;
}

// The table's back-pointer must be set: this slot does not look for it.
int pdaf_get_analogue_gain(ZelAFDeviceImpl *d, uint32_t *gain)
{
    // The division drops the remainder before the limit applies: an ae_gain of 350 gives 3, and
    // 1250 gives 12, which is held to 8.
    int32_t g = d->context->ae_gain / 100;
    *gain = static_cast<uint32_t>(g > 8 ? 8 : g);
    return 0;
}

int pdaf_get_sensor_mode(ZelAFDeviceImpl *d, int32_t *mode)
{
    DEV_CONTEXT_OR(d, -1);
    // The operation reports four values at once and only the mode is wanted; the other three are
    // there to give it somewhere to write.
    uint32_t bits = 0, w = 0, h = 0, m = 0;
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    if (main == nullptr || cis_dev_call(main, get_cur_fmt, &bits, &w, &h, &m) != 0) {
        // The mode is set to 0 again because a call that failed may already have written it. The
        // caller then gets mode 0 with a return of 0, the same as for a sensor that really runs in
        // mode 0.
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_cur_fmt, &pix_bits, &w, &h, &mode)");
        m = 0;
    }
    if (mode != nullptr)
        *mode = static_cast<int32_t>(m);
    AF_LOGD(AF_DEVICE_TAG, "%s, imageSensorMode: %d\n", __func__, (int)m);
    return 0;
}

int pdaf_get_pd_data(ZelAFDeviceImpl *d, void **pd_data)
{
    // The caller receives the pointer stored in the context and no copy, so it must not free it.
    // The answer is 0 even when the stored pointer is NULL, which the caller has to test for.
    if (pd_data == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s() pdData is NULL!\n", __func__);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    *pd_data = ctx->pd_data;
    return 0;
}

int pdaf_set_area_para(ZelAFDeviceImpl *d, void *area)
{
    DEV_CONTEXT_OR(d, -1);
    // The request and its area bytes are read through.
    if (area == nullptr)
        return -1;
    const auto *req = static_cast<const PdafAreaSetting *>(area);
    pdaf_area_para_t para;
    // Cleared first so that a request without an area array reaches the sensor with zeros. When
    // the array is given, the full size of para.area is copied whatever area_count says, so the
    // requester must always supply that many bytes.
    memset(&para, 0, sizeof(para));
    para.area_mode = static_cast<uint32_t>(req->area_mode);
    if (req->area != nullptr)
        memcpy(para.area, req->area, sizeof(para.area));
    para.area_count = static_cast<uint32_t>(req->area_count);
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    if (main == nullptr || cis_dev_call(main, set_pdaf_area_para, &para) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, set_pdaf_area_para, &area_para)");
    return 0;
}

int pdaf_get_cur_sensor_mode(ZelAFDeviceImpl *d, void *out)
{
    DEV_CONTEXT_OR(d, -1);
    sensor_coord_regdata_t regs;
    // Zeroed so that registers nobody read decode as 0. A read that fails and leaves these zeros
    // ends in -1 from the decoder, since it demands even increments of 1 and finds 0.
    memset(&regs, 0, sizeof(regs));
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    const int r = main == nullptr ? CIS_ENODEV : cis_dev_call(main, get_sensor_coord_regdata, &regs);
    if (r < 0)
        AF_LOGE(AF_DEVICE_TAG, "%s, call get_sensor_coord_regdata return %d\n", __func__, r);
    auto *info = static_cast<pdaf_sensor_info_t *>(out);
    if (info == nullptr)
        return -1;
    // The decoder's verdict is this slot's answer. The fields of info are filled in even when that
    // verdict is -1.
    const int res = pdaf_revert_sensor_mode(regs, info);
    AF_LOGD(AF_DEVICE_TAG, "enter %s()line %d, binning_mode(%d) binning_type_h(%d) binning_type_v(%d)\n", __func__,
            __LINE__, (int)info->binning_mode, (int)info->binning_type_h, (int)info->binning_type_v);
    return res;
}

// ---- depth, geometry, statistics --------------------------------------------------------------------

int depth_get_dmap_data(ZelAFDeviceImpl *d, uint8_t **data, int32_t *width, int32_t *height)
{
    // Only the data pointer is required; a NULL width or height is skipped. What the caller gets
    // is the context's own buffer pointer and not a copy, and it may be NULL with an answer of 0.
    DEV_CONTEXT_OR(d, -1);
    if (data == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s() dMapData is NULL!\n", __func__);
        return -1;
    }
    *data = static_cast<uint8_t *>(ctx->dmap_data);
    if (width != nullptr)
        *width = ctx->dmap_info[0];
    if (height != nullptr)
        *height = ctx->dmap_info[1];
    return 0;
}

// The main instance's raw output, the space of the preview and raw conversions
// here. AF areas from the application processor convert to the front end's
// input instead (af_region.cpp): their crop region counts the sensor's pixels.
int zel_af_get_raw_size(ZelAFDeviceImpl *d, uint32_t *width, uint32_t *height)
{
    DEV_CONTEXT_OR(d, -1);
    if (width == nullptr || height == nullptr)
        return -1;
    // The helper's result is dropped, so these zeros are what the caller sees if it writes
    // nothing: 0 by 0 with a return of 0. The conversions of af_coord.h leave a point unchanged
    // for such a size, but other users have to test for it.
    int32_t w = 0, h = 0;
    (void)af_adapter_main_raw_size(ctx, &w, &h);
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    AF_LOGD(AF_DEVICE_TAG, "%s, w:%d, h:%d\n", __func__, (int)w, (int)h);
    return 0;
}

int zel_af_get_crop_raw_size(ZelAFDeviceImpl *d, int32_t *width, int32_t *height)
{
    DEV_CONTEXT_OR(d, -1);
    if (width == nullptr || height == nullptr)
        return -1;
    // All five words are taken in one copy before width (word 2) and height (word 3) are picked
    // out, instead of reading the shared array once for each.
    int32_t crop[5];
    af_adapter_copy_shared(crop, ctx->crop_region, sizeof(crop));
    *width = crop[2];
    *height = crop[3];
    AF_LOGD(AF_DEVICE_TAG, "%s, crop w:%d, h:%d\n", __func__, (int)*width, (int)*height);
    return 0;
}

int zel_af_get_vsync_time(ZelAFDeviceImpl *d, uint32_t *time)
{
    DEV_CONTEXT_OR(d, -1);
    if (time == nullptr)
        return -1;
    *time = algo_get_fe_sof_time(ctx->af_handle);
    return 0;
}

int zel_af_get_stat3a_time(ZelAFDeviceImpl *d, uint32_t *time)
{
    DEV_CONTEXT_OR(d, -1);
    if (time == nullptr)
        return -1;
    *time = ctx->stat3a_time;
    return 0;
}

int zel_af_get_ae_lum(ZelAFDeviceImpl *d, int32_t flow, int32_t *lum)
{
    DEV_CONTEXT_OR(d, -1);
    // Both accepted flows get the same ae_lum; the flow is checked but does not select a value.
    if (flow != 0 && flow != 1) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() error flow=%d\n", __func__, (int)flow);
        return -1;
    }
    if (lum == nullptr)
        return -1;
    *lum = ctx->ae_lum;
    return 0;
}

int zel_af_get_flash_trigger_param(ZelAFDeviceImpl *d, int32_t *p0, int32_t *p1, int32_t *p2)
{
    DEV_CONTEXT_OR(d, -1);
    if (p0 == nullptr || p1 == nullptr || p2 == nullptr)
        return -1;
    *p0 = ctx->flash_trigger_param[0];
    *p1 = ctx->flash_trigger_param[1];
    *p2 = ctx->flash_trigger_param[2];
    return 0;
}

// ---- EXIF, debug, information stored by the algorithm -------------------------------------------------

void zel_af_exif_info(ZelAFDeviceImpl *d, int32_t flow, uint32_t size, const void *block)
{
    DEV_CONTEXT_OR(d, );
    if (flow == AF_FLOW_SECONDARY) {
        AF_LOGE(AF_DEVICE_TAG, "[%s_E] unsupport flow: %d\n", ZEL_AF_VERSION, (int)flow);
        return;
    }
    // Limits the copy below to the block in the context. A size equal to AF_EXIF_SIZE is accepted,
    // and a smaller one leaves the bytes after it as an earlier call wrote them.
    if (size > AF_EXIF_SIZE) {
        AF_LOGE(AF_DEVICE_TAG, "%s, too large\n", __func__);
        return;
    }
    if (block == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, exif info is NULL\n", __func__);
        return;
    }
    AF_LOGI(AF_DEVICE_TAG, "%s, size is %d\n", __func__, (int)size);
    memcpy(ctx->exif_info, block, size);
    // Replaces the two real lens code words in the copied block with fresh readings. The present
    // word is loaded first because the slot leaves its argument alone when there is no aux sensor
    // or the read fails, and then the algorithm's value survives. Words are 16 bits wide, hence
    // the factor 2, and memcpy is used because the block is a byte array. The call goes through
    // the table, so it uses whatever function the slot holds.
    for (int32_t i = 0; i < 2; i++) {
        uint16_t code = 0;
        uint8_t *word = ctx->exif_info + 2 * (AF_EXIF_REAL_CODE_WORD + i);
        memcpy(&code, word, sizeof(code));
        (void)d->af_get_real_vcm_code(d, i, &code);
        memcpy(word, &code, sizeof(code));
    }
}

void zel_af_dump_info(ZelAFDeviceImpl *d, int32_t flow, af_debug_info_t *record)
{
    DEV_CONTEXT_OR(d, );
    if (record == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, debug_info is NULL\n", __func__);
        return;
    }
    // The flow picks one of two 1,016-byte records: any other would be
    // written past them.
    if (flow < 0 || flow > 1) {
        AF_LOGE(AF_DEVICE_TAG, "[%s_E] unsupport flow: %d\n", ZEL_AF_VERSION, (int)flow);
        return;
    }
    af_adapter_pending_lock(ctx);   // taken over on the looper (af_adapter_config_debug_info)
    memcpy(&ctx->debug_info[flow], record, sizeof(*record));
    af_adapter_pending_unlock(ctx);
    // Marks the algorithm's record as used, so the next round does not append to text already
    // handed over. Only the first value and the first character are reset; the rest keeps its old
    // bytes. It stands outside the lock because the record belongs to the caller.
    record->value[0] = 0;
    record->text[0] = 0;
}

int zel_af_get_sensor_name(ZelAFDeviceImpl *d, char *buffer, uint32_t size)
{
    if (d == nullptr || buffer == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), ptr null!, afdevice=%p, sensorName=%p\n", __func__, (void *)d,
                (void *)buffer);
        return -1;
    }
    af_adapter_context_t *ctx = d->context;
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    if (ctx == nullptr || main == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), null context paras\n", __func__);
        return -1;
    }
    const char *head = main->product_name;
    const char *name = main->name == nullptr ? "" : main->name;
    size_t head_len = 0;
    // product_name can fill its array without a terminator, so the scan is bounded by the array
    // size where strlen would run past the end.
    while (head_len < sizeof(main->product_name) && head[head_len] != '\0')
        head_len++;
    const size_t name_len = strlen(name);
    // The 2 covers the underscore and the terminator: a product name of 5 characters and a sensor
    // name of 6 need 13 bytes. A buffer of 13 is accepted, one of 12 is refused before anything is
    // written to it.
    const size_t needed = head_len + name_len + 2;
    if (needed > size) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s(), size=%d < nameSize=%d\n", __func__, (int)size, (int)needed);
        return -1;
    }
    memcpy(buffer, head, head_len);
    buffer[head_len] = '_';
    memcpy(buffer + head_len + 1, name, name_len);
    buffer[head_len + 1 + name_len] = '\0';
    AF_LOGI(AF_DEVICE_TAG, "%s(), sensor_name: %s\n", __func__, buffer);
    return 0;
}

int zel_af_get_yuv_contrast_result(ZelAFDeviceImpl *d, void *result)
{
    if (d == nullptr || result == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, result=%p\n", __func__, (void *)d, result);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    // Copies whatever result the context holds, with no readiness test, so the same result can be
    // read repeatedly. The buffer must hold AF_YUV_CONTRAST_SIZE bytes.
    memcpy(result, ctx->yuv_contrast.result, AF_YUV_CONTRAST_SIZE);
    return 0;
}

int zel_af_get_yuv_contrast_with_gyro(ZelAFDeviceImpl *d, void *result)
{
    if (d == nullptr || result == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, result=%p\n", __func__, (void *)d, result);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    // In contrast to the plain result, this one is handed out once: the flag is cleared after the
    // copy, and a second call gets -1 until the flag is 1 again.
    if (ctx->yuv_contrast.gyro_ready != 1) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s() haven't get yuv contrast result\n", __func__);
        return -1;
    }
    memcpy(result, ctx->yuv_contrast.gyro_result, AF_YUV_CONTRAST_SIZE);
    ctx->yuv_contrast.gyro_ready = 0;
    return 0;
}

int zel_af_set_detailed_info(ZelAFDeviceImpl *d, const int32_t *info)
{
    if (d == nullptr || info == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, info=%p\n", __func__, (void *)d, (const void *)info);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    // Word 0 is the marker that values are present, and the values start at word 1. Both are
    // written under the lock, so a reader that takes the same lock cannot find the marker with
    // only part of the values copied.
    af_adapter_pending_lock(ctx);
    ctx->detailed_info[0] = 1;
    memcpy(&ctx->detailed_info[1], info, AF_DETAILED_VALUES * sizeof(int32_t));
    af_adapter_pending_unlock(ctx);
    return 0;
}

int zel_af_get_camera_id(ZelAFDeviceImpl *d, int32_t *count, int32_t *primary, int32_t *secondary)
{
    if (d == nullptr || count == nullptr || primary == nullptr || secondary == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, cameraNum=%p, primaryID=%p, secondaryID=%p\n", __func__,
                (void *)d, (void *)count, (void *)primary, (void *)secondary);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    if (ctx->inst_ctx[0] == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s() context->inst_ctx[0] is null\n", __func__);
        return -1;
    }
    *count = af_adapter_inst_count(ctx);
    // One camera gives its id and a secondary of -1; two give both ids; any other count fails. The
    // count is stored before it is judged, so outputs can change on a failure: with three cameras
    // the caller finds 3 in count, a return of -1 and both ids untouched.
    if (*count == 1) {
        *primary = af_adapter_cam_id(ctx, 0);
        *secondary = -1;
    } else if (*count == 2) {
        *primary = af_adapter_cam_id(ctx, 0);
        if (ctx->inst_ctx[1] == nullptr) {
            AF_LOGE(AF_DEVICE_TAG, "%s() context->inst_ctx[1] is null\n", __func__);
            return -1;
        }
        *secondary = af_adapter_cam_id(ctx, 1);
    } else {
        AF_LOGE(AF_DEVICE_TAG, "%s() %d cameras is unsupported\n", __func__, (int)*count);
        return -1;
    }
    AF_LOGD(AF_DEVICE_TAG, "%s, cameraNum=%d, primaryID=%d, secondaryID=%d\n", __func__, (int)*count, (int)*primary,
            (int)*secondary);
    return 0;
}

int zel_af_get_dual_cam_sheltered(ZelAFDeviceImpl *d, uint8_t *sheltered)
{
    if (d == nullptr || sheltered == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, sheltered=%p\n", __func__, (void *)d, (void *)sheltered);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    *sheltered = ctx->dual_cam_sheltered;
    return 0;
}

int zel_af_set_depth_rect(ZelAFDeviceImpl *d, af_rect_t rect)
{
    DEV_CONTEXT_OR(d, -1);
    AFNotifyImpl *n = ctx->afNotifyImpl;
    // Passes the rectangle on at once and stores nothing. Without a notifier, or without its
    // depth_rect entry, the rectangle is dropped and the answer is still 0.
    if (n != nullptr && n->depth_rect != nullptr)
        n->depth_rect(n, rect.left, rect.top, rect.width, rect.height);
    return 0;
}

int zel_af_get_depth_info(ZelAFDeviceImpl *d, void *info)
{
    DEV_CONTEXT_OR(d, -1);
    if (info == nullptr)
        return -1;
    // The same fixed AF_DEPTH_INFO_SIZE applies to this block and to the one stored by
    // zel_af_set_D2_info. The pointers are untyped, so the caller has to supply a buffer of that
    // many bytes.
    memcpy(info, ctx->depth_info, AF_DEPTH_INFO_SIZE);
    return 0;
}

int zel_af_set_D2_info(ZelAFDeviceImpl *d, const void *info)
{
    DEV_CONTEXT_OR(d, -1);
    if (info == nullptr)
        return -1;
    memcpy(ctx->d2_info, info, AF_DEPTH_INFO_SIZE);
    return 0;
}

int zel_af_set_choose_point_curve_flag(int32_t flow, ZelAFDeviceImpl *d, int32_t flag)
{
    // In this slot the flow comes first and the table second, the reverse of the others here. A
    // call written in the usual order does not fit the signature.
    DEV_CONTEXT_OR(d, -1);
    // The flow indexes a two-word array: any other would be written past it.
    if (flow < 0 || flow > 1)
        return -1;
    ctx->choose_point_curve_flag[flow] = flag;
    return 0;
}

void zel_af_set_mixdepth_info(ZelAFDeviceImpl *d, const void *info)
{
    DEV_CONTEXT_OR(d, );
    if (info == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, mixdepth info is NULL\n", __func__);
        return;
    }
    memcpy(&ctx->mixdepth_info, info, sizeof(ctx->mixdepth_info));
}

void zel_af_set_trigger_info(ZelAFDeviceImpl *d, int32_t a, int32_t b, int32_t c, int32_t dd, int32_t e)
{
    DEV_CONTEXT_OR(d, );
    // One negative value rejects the whole set, and the earlier one stays in place; zero is
    // accepted.
    if (a < 0 || b < 0 || c < 0 || dd < 0 || e < 0) {
        AF_LOGE(AF_DEVICE_TAG, "%s, trigger info is WRONG\n", __func__);
        return;
    }
    // The stored order differs from the argument order: arguments 1, 2, 3, 4, 5 are kept as 3, 4,
    // 1, 2, 5. Readers of trigger_info depend on this layout.
    ctx->trigger_info[0] = c;
    ctx->trigger_info[1] = dd;
    ctx->trigger_info[2] = a;
    ctx->trigger_info[3] = b;
    ctx->trigger_info[4] = e;
}

void zel_af_set_flow_num(ZelAFDeviceImpl *d, int32_t num)
{
    DEV_CONTEXT_OR(d, );
    ctx->flow_num = num;
}

void zel_af_set_laser_param(ZelAFDeviceImpl *d, float overlap, int32_t confidence)
{
    DEV_CONTEXT_OR(d, );
    ctx->laser_param.overlap = overlap;
    ctx->laser_param.confidence = confidence;
}

int zel_af_get_aperture_mode(ZelAFDeviceImpl *d, uint8_t *mode)
{
    if (d == nullptr || mode == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, mode=%p\n", __func__, (void *)d, (void *)mode);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    *mode = ctx->aperture_mode;
    return 0;
}

// ---- learned blocks and the laser-dirty state --------------------------------------------------------

int zel_af_get_direct_trans_base(ZelAFDeviceImpl *d, void *base)
{
    if (d == nullptr || base == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, base=%p\n", __func__, (void *)d, base);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    // Without this test a caller would take a block that was never filled for a learned one.
    // zel_af_set_direct_trans_base raises the flag when it stores a block; the OTP calibration
    // block has a flag of its own that works the same way.
    if (ctx->direct_trans_base.valid == 0) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, direct_trans_base_valid==0\n", __func__);
        return -1;
    }
    memcpy(base, ctx->direct_trans_base.data, AF_DIRECT_TRANS_BASE_SIZE);
    return 0;
}

int zel_af_get_otp_calib_data(ZelAFDeviceImpl *d, void *data)
{
    if (d == nullptr || data == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, data=%p\n", __func__, (void *)d, data);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    if (ctx->otp_calib_data.valid == 0) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, af_otp_calib_data_valid==0\n", __func__);
        return -1;
    }
    memcpy(data, ctx->otp_calib_data.data, AF_OTP_CALIB_DATA_SIZE);
    return 0;
}

// Stores a learned block and reports it; when the report cannot be sent the
// block stays stored, the failure is logged and the slot still answers 0.
int store_and_report(ZelAFDeviceImpl *d, const void *in, uint8_t *to, int32_t *valid, uint32_t size, uint32_t type,
                     const char *func, const char *what)
{
    // Both setters call in with NULL destinations when there is no context, and count on these
    // checks to log the reason and return before anything is dereferenced. The checks must stay
    // ahead of the copy.
    if (d == nullptr || in == nullptr) {
        AF_LOGE_AT(AF_DEVICE_TAG, func, "%s, ptr null! afdevice=%p, %s=%p\n", func, (void *)d, what, in);
        return -1;
    }
    af_adapter_context_t *ctx = af_device_context(d, func);
    if (ctx == nullptr)
        return -1;
    // Tested before the copy, so without an AF handle the block is neither stored nor reported.
    if (ctx->af_handle == nullptr) {
        AF_LOGE_AT(AF_DEVICE_TAG, func, "exit %s(), null ptr! af_handle=%p\n", func, (void *)ctx->af_handle);
        return -1;
    }
    memcpy(to, in, size);
    *valid = 1;
    // The event body is 8 zero bytes followed by the block, so 8 + size bytes are sent. The buffer
    // is sized for the OTP calibration block: a size above AF_OTP_CALIB_DATA_SIZE would overrun
    // it, and a new, larger kind of block needs this array enlarged first.
    uint8_t body[8 + AF_OTP_CALIB_DATA_SIZE] = {};
    memcpy(body + 8, in, size);
    if (af_adapter_send_event(ctx, type, body, 8 + size) != 0)
        AF_LOGE_AT(AF_DEVICE_TAG, func, "'%s' failed\n", "msg_mgr_send_event(msg_mgr_get(), &event)");
    return 0;
}

int zel_af_set_direct_trans_base(ZelAFDeviceImpl *d, const void *base)
{
    // The context is looked up here as well because the destination addresses below are formed
    // from it. When it is missing, the helper is called only for its log line and its -1.
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr)
        return store_and_report(d, base, nullptr, nullptr, 0, 0, __func__, "base");
    return store_and_report(d, base, ctx->direct_trans_base.data, &ctx->direct_trans_base.valid,
                            AF_DIRECT_TRANS_BASE_SIZE, AF_EVENT_DIRECT_TRANS_BASE, __func__, "base");
}

int zel_af_set_otp_calib_data(ZelAFDeviceImpl *d, const void *data)
{
    af_adapter_context_t *ctx = d == nullptr ? nullptr : d->context;
    if (ctx == nullptr)
        return store_and_report(d, data, nullptr, nullptr, 0, 0, __func__, "data");
    return store_and_report(d, data, ctx->otp_calib_data.data, &ctx->otp_calib_data.valid, AF_OTP_CALIB_DATA_SIZE,
                            AF_EVENT_OTP_CALIB_DATA, __func__, "data");
}

int zel_af_get_laser_dirty(ZelAFDeviceImpl *d, int32_t *dirty)
{
    if (d == nullptr || dirty == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, dirty=%p\n", __func__, (void *)d, (void *)dirty);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    // Word 0 tells whether a state is known and word 1 holds it, so a dirty value of 0 with a
    // return of 0 is a real answer, while an unknown state gives -1.
    if (ctx->laser_dirty[0] == 0) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, laser_dirty_valid==0\n", __func__);
        return -1;
    }
    *dirty = ctx->laser_dirty[1];
    return 0;
}

int zel_af_get_lcd_state(ZelAFDeviceImpl *d, int32_t *state)
{
    if (d == nullptr || state == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, lcd_state=%p\n", __func__, (void *)d, (void *)state);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    *state = ctx->lcd_state;
    return 0;
}

int zel_af_set_lcd_state(ZelAFDeviceImpl *d, const int32_t *state)
{
    if (d == nullptr || state == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, lcd_state=%p\n", __func__, (void *)d,
                (const void *)state);
        return -1;
    }
    DEV_CONTEXT_OR(d, -1);
    ctx->lcd_state = *state;
    return 0;
}

// ---- calibration of the laser and of the module ---------------------------------------------------

int zel_af_get_laser_nv_info(ZelAFDeviceImpl *d, laser_nv_info_t *info)
{
    if (d == nullptr || info == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, ptr null! afdevice=%p, info=%p\n", __func__, (void *)d, (void *)info);
        return -1;
    }
    // The laser is found through the hardware module list and not through the context, so this
    // slot works on a table whose back-pointer is not set; d is only tested for NULL.
    hw_modules_t *hw = get_hardware_modules();
    if (hw == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, dev=NULL\n", __func__);
        return -1;
    }
    laser_dev_t *laser = hw->laser_dev[0];
    if (laser == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, laser_dev=NULL\n", __func__);
        return -1;
    }
    // The three readings start from zero and are fetched independently. One that fails is logged
    // and the others are still delivered, with a return of 0, so a zero field can mean either a
    // real zero or a failed read.
    laser_fov_t fov;
    memset(&fov, 0, sizeof(fov));
    int32_t offset = 0;
    uint32_t xtalk = 0;
    if (laser_dev_call(laser, get_fov_info, &fov) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "laser_dev_call(laser_dev, get_fov_info, &fov)");
    if (laser_dev_call(laser, get_offset, &offset) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "laser_dev_call(laser_dev, get_offset, &offset)");
    if (laser_dev_call(laser, get_xtalk, &xtalk) != 0)
        AF_LOG_FAILED(AF_DEVICE_TAG, "laser_dev_call(laser_dev, get_xtalk, &xtalk)");
    ISP_LOGI(AF_DEVICE_TAG,
             "[%s_I] laser_nv_info: offset=%d, xtalk=%d, x=%.2f, y=%.2f,width=%.2f, height=%.2f, angle=%.2f\n",
             ZEL_AF_VERSION, (int)offset, (int)xtalk, (double)fov.x, (double)fov.y, (double)fov.width,
             (double)fov.height, (double)fov.angle);
    info->offset = offset;
    info->xtalk = static_cast<int32_t>(xtalk);
    info->x = fov.x;
    info->y = fov.y;
    info->width = fov.width;
    info->height = fov.height;
    info->angle = fov.angle;
    return 0;
}

int zel_af_get_nv_afc_data(ZelAFDeviceImpl *d, void *data)
{
    if (d == nullptr || data == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "%s, inputs args error! afdevice=%p, data=%p\n", __func__, (void *)d, data);
        return -1;
    }
    af_adapter_context_t *ctx = d->context;
    if (ctx == nullptr) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, null context paras\n", __func__);
        return -1;
    }
    // Releases the stored calibration only when it belongs to the module now fitted: the data must
    // have arrived, and the module id inside it must agree in size and bytes with the id read from
    // the main sensor's OTP.
    if (ctx->afc_data_valid != 1) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, fw did not get afc_data from ap\n", __func__);
        return -1;
    }
    af_module_id_t modid;
    memset(&modid, 0, sizeof(modid));
    cis_dev_t *main = af_adapter_main_sensor(ctx);
    if (main == nullptr || cis_dev_call(main, get_otp_info, SENSOR_OTP_MODID, &modid) != 0) {
        AF_LOG_FAILED(AF_DEVICE_TAG, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_MODID, &modid)");
        // Cleared again because a failed read may have left part of an id behind. The size is then
        // 0, so stored data with any other size is refused by the next test.
        memset(&modid, 0, sizeof(modid));
    }
    const af_module_id_t &stored = ctx->afc_data.moduleId;
    print_module_id(&stored);
    print_module_id(&modid);
    // Comes before the byte comparison so that one limited length serves both ids below.
    if (stored.size != modid.size) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, afc_data.moduleId.size(%d) != modid.size(%d)\n", __func__, (int)stored.size,
                (int)modid.size);
        return -1;
    }
    // The size came from outside: compare no more than the record holds.
    const int32_t n = stored.size < 0 ? 0 : (stored.size > (int32_t)AF_MODULE_ID_SIZE ? (int32_t)AF_MODULE_ID_SIZE : stored.size);
    if (memcmp(stored.data, modid.data, static_cast<size_t>(n)) != 0) {
        AF_LOGE(AF_DEVICE_TAG, "exit %s, afc_data.moduleId.data != modid.data\n", __func__);
        return -1;
    }
    // Copies from the start of the record, so the caller's buffer must hold AF_NV_AFC_DATA_SIZE
    // bytes.
    memcpy(data, &ctx->afc_data, AF_NV_AFC_DATA_SIZE);
    return 0;
}

}  // namespace

namespace {
// Appends text at str[len], never past cap - 1; false when it did not fit.
bool append_text(char *str, size_t cap, size_t *len, const char *text)
{
    const size_t n = strlen(text);
    // Using >= keeps one place for the terminator, which the n + 1 copy brings along. With a
    // capacity of 16 and 10 characters present, 5 more fit and 6 do not. Text that does not fit is
    // left out whole, with string and length unchanged.
    if (*len + n >= cap)
        return false;
    memcpy(str + *len, text, n + 1);
    *len += n;
    return true;
}

// Writes v in base 10. Twelve characters are just enough for the longest case, -2147483648: a
// sign, ten digits and the terminator.
void decimal(int32_t v, char out[12])
{
    char tmp[12];
    // The magnitude is formed in unsigned arithmetic because negating the lowest int32_t value
    // would overflow; 0u - 0x80000000 gives 2147483648 as wanted.
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    int n = 0;
    // Digits come out lowest first, so -45 leaves 5 then 4 in tmp and the loop below writes them
    // back in reverse after the sign. Testing at the end makes 0 produce one digit instead of an
    // empty string.
    do {
        tmp[n++] = static_cast<char>('0' + u % 10u);
        u /= 10u;
    } while (u != 0);
    int k = 0;
    if (v < 0)
        out[k++] = '-';
    while (n > 0)
        out[k++] = tmp[--n];
    out[k] = '\0';
}
}  // namespace

// Builds the whole text in one local buffer and logs it as a single line. The id is read without a
// test, so it must not be NULL.
void print_module_id(const af_module_id_t *id)
{
    char str[MAX_MODID_STR_LENGTH];
    char num[12];
    size_t len = 0;
    const int32_t size = id->size;
    decimal(size, num);
    str[0] = '\0';
    (void)append_text(str, sizeof(str), &len, "moduleId: size=");
    (void)append_text(str, sizeof(str), &len, num);
    (void)append_text(str, sizeof(str), &len, ", data=");
    // Never more bytes than the record holds, whatever the size word says.
    const int32_t n = size < 0 ? 0 : (size > (int32_t)AF_MODULE_ID_SIZE ? (int32_t)AF_MODULE_ID_SIZE : size);
    for (int32_t i = 0; i < n; i++) {
        // The separator takes the first place of num, so a value of 7 is appended as a space and 7
        // in one step, and a separator can never stand without its number. That leaves decimal 11
        // characters: a sign, nine digits and the terminator.
        num[0] = ' ';
        decimal(id->data[i], num + 1);
        if (sizeof(str) - len <= 1 || !append_text(str, sizeof(str), &len, num)) {
            AF_LOGE(AF_DEVICE_TAG, "str size not enough, i=%d, MAX_MODID_STR_LENGTH=%d, strlen(str)=%d\n", (int)i,
                    (int)MAX_MODID_STR_LENGTH, (int)len);
            // Stops at the first number that does not fit, since skipping it would make later ones
            // appear in the wrong position. The text gathered so far is still logged.
            break;
        }
    }
    AF_LOGI(AF_DEVICE_TAG, "%s\n", str);
}

// ---- the phase-detection readout decoder -----------------------------------------------------------

int pdaf_revert_sensor_mode(sensor_coord_regdata_t r, pdaf_sensor_info_t *info)
{
    // Joins a register pair into one number after masking off the high byte's unused bits. With a
    // high byte of 0x2F, a mask of 0x1f and a low byte of 0x40 this is 0x0F40, or 3904. A mask of
    // 0x1f allows values up to 8191, 0x0f up to 4095 and 0x01 up to 511.
    auto hl = [](uint8_t hi, uint32_t mask, uint8_t lo) { return static_cast<int32_t>(((hi & mask) << 8) + lo); };
    info->img_orientation_h = r.reg_addr_0x0101 & 1;
    info->img_orientation_v = (r.reg_addr_0x0101 >> 1) & 1;
    info->hdr_mode_en = r.reg_addr_0x0220 & 1;
    // One register carries both directions, horizontal in the upper four bits and vertical in the
    // lower: 0x21 gives 2 and 1. The binning type below is packed the same way.
    info->hdr_reso_redu_h = (r.reg_addr_0x0221 >> 4) & 0xf;
    info->hdr_reso_redu_v = r.reg_addr_0x0221 & 0xf;
    info->x_add_sta = hl(r.reg_addr_0x0344, 0x1f, r.reg_addr_0x0345);
    info->y_add_sta = hl(r.reg_addr_0x0346, 0x0f, r.reg_addr_0x0347);
    info->x_add_end = hl(r.reg_addr_0x0348, 0x1f, r.reg_addr_0x0349);
    info->y_add_end = hl(r.reg_addr_0x034A, 0x0f, r.reg_addr_0x034B);
    info->x_out_size = hl(r.reg_addr_0x034C, 0x1f, r.reg_addr_0x034D);
    info->y_out_size = hl(r.reg_addr_0x034E, 0x1f, r.reg_addr_0x034F);
    info->x_evn_inc = r.reg_addr_0x0381 & 0x07;
    info->x_odd_inc = r.reg_addr_0x0383 & 0x07;
    info->y_evn_inc = r.reg_addr_0x0385 & 0x0f;
    info->y_odd_inc = r.reg_addr_0x0387 & 0x0f;
    info->scale_mode = r.reg_addr_0x0401 & 0x03;
    info->scale_m = hl(r.reg_addr_0x0404, 0x01, r.reg_addr_0x0405);
    info->dig_crop_x_offset = hl(r.reg_addr_0x0408, 0x1f, r.reg_addr_0x0409);
    info->dig_crop_y_offset = hl(r.reg_addr_0x040A, 0x0f, r.reg_addr_0x040B);
    info->dig_crop_image_width = hl(r.reg_addr_0x040C, 0x1f, r.reg_addr_0x040D);
    info->dig_crop_image_height = hl(r.reg_addr_0x040E, 0x0f, r.reg_addr_0x040F);
    info->binning_mode = r.reg_addr_0x0900 & 1;
    info->binning_type_h = (r.reg_addr_0x0901 >> 4) & 0xf;
    info->binning_type_v = r.reg_addr_0x0901 & 0xf;
    // Accepts only readouts reduced equally in both directions: even increments of 1, and matching
    // odd increments, HDR reductions and binning types. A binning type register of 0x22 meets its
    // part, 0x21 does not. The test comes after all the fields are decoded, so a caller that gets
    // -1 can still read them.
    const bool equal_steps = info->hdr_reso_redu_h == info->hdr_reso_redu_v && info->y_evn_inc == 1 &&
                             info->x_evn_inc == 1 && info->x_odd_inc == info->y_odd_inc &&
                             info->binning_type_h == info->binning_type_v;
    return equal_steps ? 0 : -1;
}

// ---- the table --------------------------------------------------------------------------------------

void initDevFun(ZelAFDeviceImpl *t)
{
    // Sets function pointers only and leaves the back-pointer alone, so the caller must supply a
    // zeroed table and link it afterwards. The assignments have no casts, so the compiler checks
    // each function against its slot's signature.
    AF_LOGD(AF_DEVICE_TAG, "%s(), line %d\n", __func__, __LINE__);
    t->af_get_gsensor_data = zel_af_get_gsensor_data;
    t->af_get_gyro_sensor_data = zel_af_get_gyro_sensor_data_fl;
    t->af_get_asensor_data = zel_af_get_asensor_data;
    t->af_get_otp_data = zel_af_get_otp_data;
    t->af_get_depth_otp = zel_af_get_depth_otp;
    // zel_af_stub can stand only in slots whose signature takes just the table. Giving such a slot
    // real work that returns data through pointers means changing its type in the table first.
    t->af_get_yuv_data = zel_af_stub;
    t->af_get_current_vcm_code = zel_af_get_current_vcm_code;
    t->af_get_real_vcm_code = zel_af_get_real_vcm_code;
    t->af_get_thermal_meter = zel_af_get_thermal_meter;
    t->af_get_ae_stable = zel_af_get_ae_stable;
    t->af_get_frame_rate = zel_af_get_frame_rate;
    t->af_get_ae_gain = zel_af_get_ae_gain;
    t->af_get_laser_info = zel_af_get_laser_info;
    t->af_get_laser_calibration_rect = zel_af_get_laser_calibration_rect;
    t->af_get_awb_ratio = zel_af_stub;
    t->af_get_focus_rect = zel_af_get_focus_rect;
    t->af_get_face_landmark = zel_af_get_face_landmark;
    t->af_get_preview_size = zel_af_get_preview_size;
    t->af_set_ae_lock = zel_af_set_ae_lock;
    t->af_set_vcm_code = zel_af_set_vcm_code;
    t->af_get_dcamera_sheltered_result = zel_af_stub;
    t->af_get_focus_depth_from_dcamera = zel_af_stub;
    t->af_set_flash_state = zel_af_stub;
    t->af_get_search_step = zel_af_stub;
    t->af_set_awb_lock = zel_af_set_awb_lock;
    t->af_get_zoom_ratio = zel_af_get_zoom_ratio;
    t->af_get_calibrate_state = zel_af_stub;
    t->af_get_actual_exposure = zel_af_get_actual_exposure;
    t->af_get_actual_exposure_line = zel_af_get_actual_exposure_line;
    t->af_get_one_line_expo_time = zel_af_get_one_line_expo_time;
    t->af_get_flash_mode = zel_af_get_flash_mode;
    t->af_get_target_track_mode = zel_af_get_target_track_mode;
    t->af_get_mmi_mode = zel_af_get_mmi_mode;
    t->af_get_iso = zel_af_get_iso;
    t->pdaf_get_module_calib = pdaf_get_module_calib;
    t->pdaf_get_gain = pdaf_get_gain;
    t->pdaf_get_analogue_gain = pdaf_get_analogue_gain;
    t->pdaf_get_sensor_mode = pdaf_get_sensor_mode;
    t->pdaf_get_pdaf_output = zel_af_stub;
    t->pdaf_get_pd_data = pdaf_get_pd_data;
    t->pdaf_set_area_para = pdaf_set_area_para;
    t->pdaf_get_orientation = zel_af_stub;
    t->pdaf_get_hdr_mode = zel_af_stub;
    t->depth_get_dmap_data = depth_get_dmap_data;
    t->af_get_long_exposure_mode = zel_af_stub;
    // The two rectangle conversions are declared in af_coord.h and not defined here. The same goes
    // for the statistics, window, algorithm configuration and face area functions assigned further
    // down.
    t->af_yuvrect_to_rawrect = zel_af_yuvrect_to_rawrect;
    t->af_rawrect_to_yuvrect = zel_af_rawrect_to_yuvrect;
    t->af_get_raw_size = zel_af_get_raw_size;
    t->af_get_vsync_time = zel_af_get_vsync_time;
    t->af_get_frame_setting = zel_af_stub;
    t->af_set_frame_done_time = zel_af_stub;
    t->af_get_frame_done_time = zel_af_stub;
    t->af_get_video_mode = zel_af_get_video_mode;
    t->af_set_ae_para = zel_af_set_ae_para;
    t->pdaf_get_cur_sensor_mode = pdaf_get_cur_sensor_mode;
    t->af_get_stat_data = zel_af_get_stat_data;
    t->af_get_stat3a_time = zel_af_get_stat3a_time;
    t->af_set_stat_area = zel_af_set_stat_area;
    t->af_get_yuv_msg = zel_af_stub;
    t->af_get_ae_lum = zel_af_get_ae_lum;
    t->af_get_ae_cur_lum = zel_af_get_ae_cur_lum;
    t->af_get_ae_target_lum = zel_af_get_ae_target_lum;
    t->af_get_smart_ae_info = zel_af_get_smart_ae_info;
    t->af_set_algo_config = zel_af_set_algo_config;
    t->af_set_hist_window = zel_af_set_hist_window;
    t->af_get_flash_trigger_param = zel_af_get_flash_trigger_param;
    t->af_do_assistant_flash = zel_af_do_assistant_flash;
    t->af_get_crop_raw_size = zel_af_get_crop_raw_size;
    t->af_exif_info = zel_af_exif_info;
    t->af_dump_info = zel_af_dump_info;
    t->af_get_profession_camera = zel_af_get_profession_camera;
    t->af_get_ae_expo_value = zel_af_get_ae_expo_value;
    t->af_set_manual_mode_range = zel_af_set_manual_mode_range;
    t->af_get_sensor_name = zel_af_get_sensor_name;
    t->af_get_assistant_flash_mode = zel_af_get_assistant_flash_mode;
    t->af_get_ae_lock_effect = zel_af_get_ae_lock_effect;
    t->af_get_fd_area = zel_af_get_fd_area;
    t->af_get_yuv_contrast_result = zel_af_get_yuv_contrast_result;
    t->af_get_yuv_contrast_with_gyro = zel_af_get_yuv_contrast_with_gyro;
    t->af_set_detailed_info = zel_af_set_detailed_info;
    t->af_get_property = zel_af_get_property;
    t->af_get_camera_id = zel_af_get_camera_id;
    t->af_get_dual_cam_sheltered = zel_af_get_dual_cam_sheltered;
    t->af_set_depth_rect = zel_af_set_depth_rect;
    t->af_get_depth_info = zel_af_get_depth_info;
    t->af_set_D2_info = zel_af_set_D2_info;
    t->af_set_choose_point_curve_flag = zel_af_set_choose_point_curve_flag;
    t->af_set_mixdepth_info = zel_af_set_mixdepth_info;
    t->af_set_trigger_info = zel_af_set_trigger_info;
    t->af_set_flow_num = zel_af_set_flow_num;
    t->af_set_laser_param = zel_af_set_laser_param;
    t->af_get_aperture_mode = zel_af_get_aperture_mode;
    t->af_get_laser_nv_info = zel_af_get_laser_nv_info;
    t->af_get_nv_afc_data = zel_af_get_nv_afc_data;
    t->af_get_direct_trans_base = zel_af_get_direct_trans_base;
    t->af_set_direct_trans_base = zel_af_set_direct_trans_base;
    t->af_get_otp_calib_data = zel_af_get_otp_calib_data;
    t->af_set_otp_calib_data = zel_af_set_otp_calib_data;
    t->af_get_laser_dirty = zel_af_get_laser_dirty;
    t->af_get_lcd_state = zel_af_get_lcd_state;
    t->af_set_lcd_state = zel_af_set_lcd_state;
}

// On a failure the context is left as it was, without a new table. Call it once for a context: it
// stores the new pointer over whatever afDeviceImpl held and frees nothing.
int initDevImpl(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    auto *t = static_cast<ZelAFDeviceImpl *>(memory_alloc(sizeof(ZelAFDeviceImpl)));
    if (t == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() memory_alloc device null\n", __func__);
        return -1;
    }
    // Ensures that a slot initDevFun does not set is NULL and not a stray address, and that the
    // back-pointer reads as missing until it is set.
    memset(t, 0, sizeof(*t));
    initDevFun(t);
    // The link goes in both directions: slots find their state through the table, and the adapter
    // finds the table through the context. The context is not copied, so it must outlive every
    // call through the table.
    t->context = context;
    context->afDeviceImpl = t;
    return 0;
}
