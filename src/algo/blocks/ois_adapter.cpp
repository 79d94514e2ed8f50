// OIS module (ois, id 23, front end): carries the application processor's
// optical-stabilisation and actuator test requests (command 55) to the main
// sensor's OIS and actuator operations at the following front-end schedule,
// reports their results in the metadata block, and watches the OIS
// controller's vibration counters over the first schedules after start-up.
#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "sensor/cis_dev.h"

#define OIS_TAG "algo_ois"

#define SUBCMD_SET_OIS_MODE 55u
#define SUBCMD_SET_OIS_MMI_MODE 94u
#define OIS_CMD_DEGREE_SWITCH_0p6 7u

namespace {

// Highest mode word ois_process_cmd lets through. The default branch of ois_on_cfg_cmd relies on
// it: with larger words already dropped, only 7 to 10 can reach that branch. A new mode above 16
// needs this limit raised and its own case.
constexpr uint32_t OIS_MODE_MAX = 16;
constexpr uint32_t OIS_CHECK_VCM_CODE = 300;
// Sizes both the private buffer the sensor fills and the field of the metadata record.
// ois_update_md copies by the size of the record's field, so the two arrays have to keep the same
// length.
constexpr uint32_t OIS_HALL_CALIB_BYTES = 92;
// Vibration monitor: how long it watches, when unconfirmed counts drop.
constexpr uint32_t OIS_VIB_SCHEDULES = 600;
// Compared for equality with the schedule counter before it is incremented, so the drop of
// unconfirmed counts can happen at most once after start-up.
constexpr uint32_t OIS_VIB_SETTLE = 350;
// Either bit of a mask is enough to mark its axis: 0xC00 covers status bits 10 and 11, 0x3000
// covers bits 12 and 13.
constexpr uint32_t OIS_VIB_AXIS1_BITS = 0xC00;
constexpr uint32_t OIS_VIB_AXIS2_BITS = 0x3000;
constexpr uint32_t OIS_VIB_COUNT_MAX = 3;

// The values are the first parameter word of command 55, so they can't be renumbered freely. Modes
// 7 to 10 form one range of degree settings, of which only the last has a name here.
enum ois_mode_e : uint32_t {
    OIS_MODE_SETTING_0 = 0,
    OIS_MODE_SETTING_1 = 1,
    OIS_MODE_AGING_CROSS = 2,
    OIS_MODE_ERROR = 3,
    OIS_MODE_VCM_AGING = 4,
    OIS_MODE_MAGNET = 5,
    OIS_MODE_CHECK = 6,
    OIS_MODE_DEGREE_LAST = 10,
    OIS_MODE_GYRO_OFFSET = 11,
    OIS_MODE_HALL_CALIB = 12,
    OIS_MODE_HALL_CHECK = 13,
    OIS_MODE_GYRO_GAIN = 14,
    OIS_MODE_MANUAL = 15,
    OIS_MODE_OPTICAL_CENTER = 16,
};

// Binary record that ois_update_md overlays on the metadata block at byte offset ALGO_MD_OIS.
// Narrower results are widened to 32-bit words here. Each present flag is 1 only in the update
// that first reports a new result, so a reader has to test the flag before using the words that
// follow it.
struct ois_md_t {
    uint32_t aging_ack;
    uint32_t check_ack;
    uint32_t unused8;
    uint32_t otp_x, otp_y, srv_x, srv_y;
    uint32_t gyro_present;
    int32_t gyro_x, gyro_y;
    int32_t gyro_result;
    uint32_t hall_calib_present;
    uint8_t hall_calib[OIS_HALL_CALIB_BYTES];
    int32_t hall_calib_result;
    uint32_t hall_check_present;
    uint32_t hall_check_result;
    uint8_t unused152[8];
};
// Pins the offsets of the record. For example, hall_calib starts at 48 and takes 92 bytes, which
// puts hall_calib_result at 140, the next flag at 144 and hall_check_result at 148.
static_assert(offsetof(ois_md_t, otp_x) == 12 && offsetof(ois_md_t, gyro_present) == 28 &&
                  offsetof(ois_md_t, hall_calib) == 48 && offsetof(ois_md_t, hall_calib_result) == 140 &&
                  offsetof(ois_md_t, hall_check_result) == 148 && sizeof(ois_md_t) == ALGO_MD_OIS_BYTES,
              "OIS metadata record");

// Requests of command 55 that the schedule runs on the sensors, and their
// results: one record for the module, from start-up on, so a camera closed
// and opened again finds its pending requests and its results as they were.
// Each pending request names the main sensor of the camera whose command made
// it, and only that camera's schedule runs it: with two cameras open, the
// other camera's schedule would otherwise run the test or setting on the
// wrong module.
enum ois_req_e : uint32_t {
    // These values index pending, asked_by and mode in ois_state_t, so they stay contiguous from 0
    // with OIS_REQ_NUM last as the array length.
    OIS_REQ_SETTING,
    OIS_REQ_MAGNET,
    OIS_REQ_CHECK,
    OIS_REQ_AGING_RESULT,
    OIS_REQ_VCM_AGING,
    OIS_REQ_DEGREE,
    OIS_REQ_NUM,
};

struct ois_state_t {
    uint32_t ois_mode_value;
    uint32_t pending[OIS_REQ_NUM];
    // Holds the sensor pointer as an identity to compare with; nothing is called through it.
    // ois_schedule calls through the sensor of its own handle.
    const cis_dev_t *asked_by[OIS_REQ_NUM];
    // The mode each pending request was made with, taken from ois_mode_value
    // when command 55 makes it: read from the one ois_mode_value at the
    // schedule, a later command 55 of another mode would overwrite a pending
    // request's mode and that request would run with a mode it was never given.
    uint32_t mode[OIS_REQ_NUM];
    // Raised by each accepted command 55 and consumed by the next ois_update_md, which zeroes the
    // whole record before filling it, so words left by an earlier test don't stay beside the new
    // ones.
    uint32_t md_reset;
    uint32_t otp_x, otp_y, srv_x, srv_y;
    uint32_t vcm_code_inf, vcm_code_mac;
    uint8_t check_ack, aging_ack;
};
ois_state_t s_ois;

// One per handle: the camera's main sensor and the calibration requests and
// results of its own.
struct ois_priv_t {
    // Set by ois_init for instance 0 only. It is also the key by which ois_pending_for decides
    // whether a shared request belongs to this handle.
    struct {
        cis_dev_t *sensor;
    } dev;
    // Raised by command 55 and cleared by the next successful pass of ois_schedule. They live in
    // the handle, so unlike the requests in s_ois they need no sensor match. Two identical
    // commands before one schedule lead to a single run.
    uint32_t req_gyro_offset, req_hall_calib, req_hall_check, req_gyro_gain, req_manual, req_optical_center;
    // results
    uint32_t gyro_done;
    // The schedule narrows the sensor's 32-bit offsets to 16 bits, and ois_update_md widens them
    // again with their sign, so -5 arrives in the record as -5.
    int16_t gyro_x, gyro_y;
    int32_t gyro_result;
    // The done flags hand a result from ois_schedule to ois_update_md: the first sets the flag
    // after storing the data, the second copies the data and clears the flag, so each result is
    // announced once.
    uint32_t hall_calib_done;
    uint8_t hall_calib[OIS_HALL_CALIB_BYTES];
    int32_t hall_calib_result;
    uint32_t hall_check_done;
    uint8_t hall_check_result;
    float gyro_gain_x, gyro_gain_y;
    uint32_t manual_words[2];
};

// The vibration monitor watches the OIS controller from start-up on, for
// every camera alike.
struct ois_vib_t {
    // Counts monitor passes of all cameras together, so with two cameras scheduling in turn the
    // 600-pass window runs out after 300 passes of each.
    uint32_t schedules;
    uint32_t status;
    // One latch per axis. Once set it is not cleared again, which limits each axis to one count
    // step per start-up.
    uint32_t seen[2];
};
ois_vib_t s_vib;

// Each kind of request has a single slot, so the latest request wins: mode 0 followed by mode 1
// before the schedule runs only mode 1. The mode is copied from ois_mode_value, which the caller
// must therefore have stored already.
void ois_ask(const ois_priv_t *ois_priv, ois_req_e req)
{
    s_ois.pending[req] = 1;
    s_ois.asked_by[req] = ois_priv->dev.sensor;
    s_ois.mode[req] = s_ois.ois_mode_value;
}

// Is the request pending for the camera whose main sensor this is?
bool ois_pending_for(ois_req_e req, const cis_dev_t *sensor)
{
    return s_ois.pending[req] != 0 && s_ois.asked_by[req] == sensor;
}

ois_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<ois_priv_t *>(handle->private_data) : nullptr;
}

// A sensor without an operation table or the slot skips the call (0).
#define OIS_CALL(sensor, op, ...)                                                                         \
    (((sensor) == nullptr || (sensor)->ops == nullptr || (sensor)->ops->op == nullptr) ? 0               \
                                                                                        : cis_dev_call((sensor), op, ##__VA_ARGS__))

// Only records what was asked; the sensor is not touched until ois_schedule runs. Modes with a
// slot in s_ois go through ois_ask, while calibration modes raise a flag in the handle.
int ois_on_cfg_cmd(algo_handle_t *handle, ois_priv_t *ois_priv, const void *params)
{
    uint32_t mode = block_param_word(params, 0);
    ISP_LOGI(OIS_TAG, "ois_on_cfg_cmd params = %d\n", (int)mode);
    s_ois.md_reset = 1;
    switch (mode) {
    case OIS_MODE_SETTING_0:
    case OIS_MODE_SETTING_1:
        ISP_LOGI(OIS_TAG, "ois setting\n");
        ois_ask(ois_priv, OIS_REQ_SETTING);
        break;
    case OIS_MODE_AGING_CROSS:
        ISP_LOGI(OIS_TAG, "ois aging running cross\n");
        ois_ask(ois_priv, OIS_REQ_AGING_RESULT);
        break;
    // Makes no request, yet the metadata record is still reset, because md_reset is raised ahead
    // of the switch.
    case OIS_MODE_ERROR:
        ISP_LOGE(OIS_TAG, "ois cfg cmd error\n");
        break;
    case OIS_MODE_VCM_AGING:
        ISP_LOGI(OIS_TAG, "vcm aging enable\n");
        ois_ask(ois_priv, OIS_REQ_VCM_AGING);
        break;
    case OIS_MODE_MAGNET:
        ISP_LOGI(OIS_TAG, "ois magnet running\n");
        ois_ask(ois_priv, OIS_REQ_MAGNET);
        break;
    case OIS_MODE_CHECK:
        ISP_LOGI(OIS_TAG, "ois check_running\n");
        ois_ask(ois_priv, OIS_REQ_CHECK);
        break;
    case OIS_MODE_GYRO_OFFSET:
        ISP_LOGI(OIS_TAG, "gryo offset calib\n");
        ois_priv->req_gyro_offset = 1;
        break;
    case OIS_MODE_HALL_CALIB:
        ISP_LOGI(OIS_TAG, "hall calib\n");
        ois_priv->req_hall_calib = 1;
        break;
    case OIS_MODE_HALL_CHECK:
        ISP_LOGI(OIS_TAG, "hall check\n");
        ois_priv->req_hall_check = 1;
        break;
    case OIS_MODE_GYRO_GAIN:
        // The gains sit at bytes 4 and 8, after the mode word, so this mode needs at least 12
        // readable bytes of params. Copying bytes avoids any demand on the alignment of params.
        memcpy(&ois_priv->gyro_gain_x, static_cast<const uint8_t *>(params) + 4, sizeof(float));
        memcpy(&ois_priv->gyro_gain_y, static_cast<const uint8_t *>(params) + 8, sizeof(float));
        ISP_LOGI(OIS_TAG, "ois_on_cfg_cmd set gryo gain %f,%f\n", (double)ois_priv->gyro_gain_x,
                 (double)ois_priv->gyro_gain_y);
        ois_priv->req_gyro_gain = 1;
        break;
    case OIS_MODE_MANUAL:
        ISP_LOGI(OIS_TAG, "manual ois\n");
        ois_priv->manual_words[0] = block_param_word(params, 4);
        ois_priv->manual_words[1] = block_param_word(params, 8);
        ois_priv->req_manual = 1;
        break;
    case OIS_MODE_OPTICAL_CENTER:
        ISP_LOGI(OIS_TAG, "optical center\n");
        ois_priv->req_optical_center = 1;
        break;
    default:  // 7..10
        ISP_LOGI(OIS_TAG, "ois degree setting\n");
        ois_ask(ois_priv, OIS_REQ_DEGREE);
        break;
    }
    return 0;
}

// One axis of the vibration monitor; true when its count changed.
bool vib_axis(uint32_t *count, uint32_t axis, uint32_t status, uint32_t bits)
{
    if ((status & bits) == 0 || s_vib.seen[axis] != 0) {
        return false;
    }
    // Latched even when the count is already at its ceiling and nothing gets written, so the event
    // is still taken as seen.
    s_vib.seen[axis] = 1;
    uint32_t before = *count;
    // The count is a 4-bit value that stops at 3, and a larger one is treated as no valid count
    // and restarted. Thus 0 becomes 1, 2 becomes 3, 3 stays 3 and 9 becomes 1.
    if (*count > OIS_VIB_COUNT_MAX) {
        *count = 1;
    } else if (*count < OIS_VIB_COUNT_MAX) {
        *count += 1;
    }
    return *count != before;
}

// Reads the counts kept by the module and the controller's status, steps the count of an axis
// whose status bits are set, and writes the pair back only when it changed. The latches and the
// pass counter are shared by all cameras.
void ois_vibration_monitor(cis_dev_t *sensor)
{
    // Ends the watch for good once both axes have been seen or 600 passes are over; after that no
    // further sensor traffic comes from here.
    if ((s_vib.seen[0] != 0 && s_vib.seen[1] != 0) || s_vib.schedules >= OIS_VIB_SCHEDULES) {
        return;
    }
    // Has to start at 0: for a sensor without this operation OIS_CALL skips the call and gives 0,
    // so the count is taken as read with this initial value.
    uint32_t byte = 0;
    // A count that failed to read is not counted on or written back: the 0
    // the read leaves would replace the count the module keeps. Such a
    // schedule only takes the status; the axes wait for a readable count.
    const bool count_read = OIS_CALL(sensor, get_ois_vibrate_count, &byte) == 0;
    if (!count_read) {
        ISP_LOG_FAILED_AT(OIS_TAG, "ois_schedule", "cis_dev_call(sensor, get_ois_vibrate_count, &count)");
    }
    uint32_t status = 0;
    if (OIS_CALL(sensor, get_ois_vibrate_status, &status) != 0) {
        ISP_LOG_FAILED_AT(OIS_TAG, "ois_schedule", "cis_dev_call(sensor, get_ois_vibrate_status, &status)");
        // A failed read may have left something in status; zero makes sure no axis is counted on
        // it.
        status = 0;
    }
    s_vib.status = status;
    if (!count_read) {
        // Failed passes count too, so a module whose count can't be read doesn't keep the monitor
        // running beyond its window.
        s_vib.schedules++;
        return;
    }
    // One byte packs both counts, axis 1 in the high nibble. Example: 0x21 gives 2 and 1; with
    // status 0x400 only the first axis steps, to 3, and 0x31 is written back.
    uint32_t c[2] = {(byte >> 4) & 0xFu, byte & 0xFu};
    bool changed = vib_axis(&c[0], 0, status, OIS_VIB_AXIS1_BITS);
    // The call stands to the left of the || on purpose: the other way round, a change on the first
    // axis would short-circuit it and the second axis would not be examined.
    changed = vib_axis(&c[1], 1, status, OIS_VIB_AXIS2_BITS) || changed;
    // At this one pass, a count of 1 or 2 on an axis not seen since start-up falls back to 0. A
    // count of 3 is kept, as is one whose axis has been seen.
    if (s_vib.schedules == OIS_VIB_SETTLE) {
        for (uint32_t a = 0; a < 2; a++) {
            if (s_vib.seen[a] == 0 && (c[a] == 1 || c[a] == 2)) {
                c[a] = 0;
                changed = true;
            }
        }
    }
    s_vib.schedules++;
    if (changed && OIS_CALL(sensor, set_ois_vibrate_count, (c[0] << 4) | c[1]) != 0) {
        ISP_LOG_FAILED_AT(OIS_TAG, "ois_schedule", "cis_dev_call(sensor, set_ois_vibrate_count, count)");
    }
}

// Runs once per instance against the same handle. The instance bound is checked before anything is
// allocated because it indexes inst_map further down.
int ois_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(OIS_TAG, "handle is NULL\n");
        return -1;
    }
    ISP_LOGI(OIS_TAG, "inst = %d,cam_id=%d,valid=%d,mono_mode=%d,sensor=%p\n", (int)instance, (int)inst->cam_id,
             (int)inst->active, (int)inst->mono, (void *)inst->sensor);
    if (block_handle_acquire(handle, sizeof(ois_priv_t)) < 0) {
        return -1;
    }
    (*handle)->inst_map[instance] = inst;
    // Only the first instance supplies the main sensor; the others are reached through inst_map,
    // as the VCM aging step does.
    if (instance == 0) {
        priv_of(*handle)->dev.sensor = inst->sensor;
    }
    return 0;
}

// Releases the handle only. s_ois and s_vib are left alone, which is what lets shared requests and
// results outlive a close.
int ois_deinit(algo_handle_t **handle)
{
    return block_handle_release(handle);
}

int ois_prepare(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

// Runs the shared requests that belong to this camera, then the vibration monitor, then the
// handle's own calibrations. A sensor call that fails is logged and its request is cleared all the
// same, so it is not retried and does not stop the later steps. The results wait for
// ois_update_md.
int ois_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    ois_priv_t *p = priv_of(handle);
    if (p == nullptr) {
        BLOCK_BAD_PTR(OIS_TAG, handle);
        return -1;
    }
    uint32_t count = handle->inst_map[0] != nullptr ? GET_INST_COUNT(handle->inst_map[0]) : 0;
    // Checks each instance up front, since the VCM aging loop uses the sensors without testing
    // them. Returning here leaves all requests pending for a later schedule.
    for (uint32_t i = 0; i < count && i < ALGO_INST_NUM; i++) {
        if (handle->inst_map[i] == nullptr || handle->inst_map[i]->sensor == nullptr) {
            BLOCK_BAD_PTR(OIS_TAG, handle->inst_map[i]);
            return -1;
        }
    }
    cis_dev_t *sensor = p->dev.sensor;
    // Evaluated once because this request runs in two parts, the lens actuators here and the gyro
    // after the other shared requests. Its pending flag is cleared only after the second part.
    const bool vcm_aging = ois_pending_for(OIS_REQ_VCM_AGING, sensor);
    if (vcm_aging) {
        const uint32_t mode = s_ois.mode[OIS_REQ_VCM_AGING];
        // Goes to the sensor of each instance, whereas the other requests address the main sensor
        // alone.
        for (uint32_t i = 0; i < count && i < ALGO_INST_NUM; i++) {
            if (OIS_CALL(handle->inst_map[i]->sensor, vcm_aging_enable, mode, &s_ois.vcm_code_inf,
                         &s_ois.vcm_code_mac) != 0) {
                ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, vcm_aging_enable, ois_mode_value, &vcm_code_inf, &vcm_code_mac)");
            }
            ISP_LOGI(OIS_TAG, " agingVcm_running ois_mode = %d\n", (int)mode);
        }
    }
    if (ois_pending_for(OIS_REQ_MAGNET, sensor)) {
        // Seeded with the previous readings, so if the sensor lacks this operation the stored
        // values are written back unchanged.
        int32_t v[4] = {(int32_t)s_ois.otp_x, (int32_t)s_ois.otp_y, (int32_t)s_ois.srv_x, (int32_t)s_ois.srv_y};
        if (OIS_CALL(sensor, get_mag_check_result, &v[0], &v[1], &v[2], &v[3]) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, get_mag_check_result, &otp_x, &otp_y, &srv_x, &srv_y)");
        }
        s_ois.otp_x = (uint32_t)v[0];
        s_ois.otp_y = (uint32_t)v[1];
        s_ois.srv_x = (uint32_t)v[2];
        s_ois.srv_y = (uint32_t)v[3];
        ISP_LOGI(OIS_TAG, "ois_update_md otp_x= %u, otp_y = %u, srv_x = %u, srv_y = %u\n", (unsigned)s_ois.otp_x,
                 (unsigned)s_ois.otp_y, (unsigned)s_ois.srv_x, (unsigned)s_ois.srv_y);
        s_ois.pending[OIS_REQ_MAGNET] = 0;
    }
    if (ois_pending_for(OIS_REQ_SETTING, sensor)) {
        const uint32_t mode = s_ois.mode[OIS_REQ_SETTING];
        ISP_LOGI(OIS_TAG, "ois schedule set mode = %d\n", (int)mode);
        if (OIS_CALL(sensor, set_ois_mode, mode) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, set_ois_mode, ois_mode_value)");
        }
        s_ois.pending[OIS_REQ_SETTING] = 0;
    }
    if (ois_pending_for(OIS_REQ_CHECK, sensor)) {
        // The lens is sent to a fixed position before the check result is read, so the two calls
        // must stay in this order.
        if (OIS_CALL(sensor, set_vcm_code, OIS_CHECK_VCM_CODE) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, set_vcm_code, 300)");
        }
        // Starts from the last acknowledge, so a skipped call keeps it; the aging result below
        // starts from 0 instead.
        uint32_t ack = s_ois.check_ack;
        if (OIS_CALL(sensor, get_ois_check_result, &ack) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, get_ois_check_result, &check_ack)");
        }
        s_ois.check_ack = (uint8_t)ack;
        ISP_LOGI(OIS_TAG, "ois check ack = %d\n", (int)s_ois.check_ack);
        s_ois.pending[OIS_REQ_CHECK] = 0;
    }
    if (ois_pending_for(OIS_REQ_AGING_RESULT, sensor)) {
        uint32_t ack = 0;
        if (OIS_CALL(sensor, get_ois_aging_result, &ack) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, get_ois_aging_result, &aging_ack)");
        }
        // Only the low byte is kept, so an acknowledge of 0x101 would be reported as 1.
        s_ois.aging_ack = (uint8_t)ack;
        ISP_LOGI(OIS_TAG, "ois aging ack = %d\n", (int)s_ois.aging_ack);
        s_ois.pending[OIS_REQ_AGING_RESULT] = 0;
    }
    if (vcm_aging) {
        const uint32_t mode = s_ois.mode[OIS_REQ_VCM_AGING];
        if (OIS_CALL(sensor, ois_gyro_aging_enable, (uint32_t)(uint8_t)mode) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, ois_gyro_aging_enable, ois_mode_value)");
        }
        ISP_LOGI(OIS_TAG, " agingVcm_running = %d\n", (int)mode);
        s_ois.pending[OIS_REQ_VCM_AGING] = 0;
    }
    if (ois_pending_for(OIS_REQ_DEGREE, sensor)) {
        // Turns the mode range into a setting that starts at 1: mode 7 gives 1 and mode 10 gives
        // 4. The subtraction can't wrap, since only modes 7 to 10 make this request.
        uint32_t degree = s_ois.mode[OIS_REQ_DEGREE] - OIS_CMD_DEGREE_SWITCH_0p6 + 1;
        if (OIS_CALL(sensor, set_ois_compensate_degree, degree) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, set_ois_compensate_degree, degree)");
        }
        ISP_LOGI(OIS_TAG, " ois degree setting = %d\n", (int)degree);
        s_ois.pending[OIS_REQ_DEGREE] = 0;
    }
    // Runs at every schedule that gets this far, whether or not a request is pending, and limits
    // itself through its own counter.
    ois_vibration_monitor(sensor);
    if (p->req_gyro_offset) {
        ISP_LOGI(OIS_TAG, "ois_schedule gryo_offset start\n");
        int32_t x = 0, y = 0;
        if (OIS_CALL(sensor, gyro_offset_calib, &x, &y) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, gyro_offset_calib, &x, &y)");
        }
        p->gyro_x = (int16_t)x;
        p->gyro_y = (int16_t)y;
        p->gyro_result = 0;
        p->gyro_done = 1;
        ISP_LOGI(OIS_TAG, "ois_schedule gryo_offset end\n");
        p->req_gyro_offset = 0;
    }
    if (p->req_hall_calib) {
        ISP_LOGI(OIS_TAG, "ois_schedule hall_calib start\n");
        // Cleared first, so bytes the sensor doesn't fill read as zero and not as leftovers of an
        // earlier calibration.
        memset(p->hall_calib, 0, sizeof(p->hall_calib));
        if (OIS_CALL(sensor, hall_calib, p->hall_calib) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, hall_calib, hall_calib_data)");
        }
        p->hall_calib_result = 0;
        p->hall_calib_done = 1;
        ISP_LOGI(OIS_TAG, "ois_schedule hall_calib end\n");
        p->req_hall_calib = 0;
    }
    if (p->req_hall_check) {
        ISP_LOGI(OIS_TAG, "ois_schedule hall_check start\n");
        uint8_t result = 0;
        if (OIS_CALL(sensor, hall_check, &result) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, hall_check, &result)");
        }
        p->hall_check_result = result;
        ISP_LOGI(OIS_TAG, "ois_schedule hall_check result %d\n", (int)result);
        p->hall_check_done = 1;
        ISP_LOGI(OIS_TAG, "ois_schedule hall_check end\n");
        p->req_hall_check = 0;
    }
    if (p->req_gyro_gain) {
        ISP_LOGI(OIS_TAG, "ois_schedule set gryo gain %f,%f\n", (double)p->gyro_gain_x, (double)p->gyro_gain_y);
        if (OIS_CALL(sensor, set_gyro_gain, p->gyro_gain_x, p->gyro_gain_y) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call(sensor, set_gyro_gain, gain_x, gain_y)");
        }
        // The gains serve one request only; the next command 55 with this mode brings its own
        // pair.
        p->gyro_gain_x = 0.0f;
        p->gyro_gain_y = 0.0f;
        p->req_gyro_gain = 0;
    }
    p->req_manual = 0;
    p->req_optical_center = 0;
    p->manual_words[0] = 0;
    p->manual_words[1] = 0;
    return 0;
}

int ois_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int ois_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int ois_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

// Copies the shared results on each call and the handle's calibration results once, after they
// arrive. It makes no sensor calls, so it reports what the preceding schedules gathered.
int ois_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    ois_priv_t *p = priv_of(handle);
    // No state to report or no block to write.
    if (p == nullptr || raw_md == nullptr) {
        BLOCK_BAD_PTR(OIS_TAG, handle);
        return -1;
    }
    // ALGO_MD_OIS is a byte offset, hence the cast before the addition; added to the word pointer
    // it would count four times as far.
    ois_md_t *rec = reinterpret_cast<ois_md_t *>(reinterpret_cast<uint8_t *>(raw_md) + ALGO_MD_OIS);
    // Must come before the fields are filled. The acknowledges and magnet values are copied in
    // again straight after, so the reset doesn't lose them.
    if (s_ois.md_reset) {
        memset(rec, 0, sizeof(*rec));
        s_ois.md_reset = 0;
    }
    rec->aging_ack = s_ois.aging_ack;
    rec->check_ack = s_ois.check_ack;
    rec->otp_x = s_ois.otp_x;
    rec->otp_y = s_ois.otp_y;
    rec->srv_x = s_ois.srv_x;
    rec->srv_y = s_ois.srv_y;
    if (p->gyro_done) {
        rec->gyro_present = 1;
        rec->gyro_x = p->gyro_x;
        rec->gyro_y = p->gyro_y;
        rec->gyro_result = p->gyro_result;
        ISP_LOGI(OIS_TAG, "ois_update_md gryo_offset_calib_result %d, gryo_offset:(%d, %d)\n", (int)p->gyro_result,
                 (int)p->gyro_x, (int)p->gyro_y);
        p->gyro_done = 0;
    } else {
        // Lowers only the flag; the offsets and the result word are not touched here, so they mean
        // something new only while the flag is 1.
        rec->gyro_present = 0;
    }
    if (p->hall_calib_done) {
        rec->hall_calib_present = 1;
        memcpy(rec->hall_calib, p->hall_calib, sizeof(rec->hall_calib));
        rec->hall_calib_result = p->hall_calib_result;
        ISP_LOGI(OIS_TAG, "ois_update_md hall_calib_result %d\n", (int)p->hall_calib_result);
        p->hall_calib_done = 0;
    } else {
        rec->hall_calib_present = 0;
    }
    if (p->hall_check_done) {
        rec->hall_check_present = 1;
        rec->hall_check_result = p->hall_check_result;
        ISP_LOGI(OIS_TAG, "ois_update_md hall_check_result %d\n", (int)p->hall_check_result);
        p->hall_check_done = 0;
    } else {
        rec->hall_check_present = 0;
    }
    return 0;
}

int ois_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

// Needs a handle with private data and non-null params, even for command 94, which doesn't read
// them. Other commands are ignored with 0, and sensor failures are logged without changing the
// return value.
int ois_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    ois_priv_t *ois_priv = priv_of(handle);
    if (ois_priv == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(OIS_TAG, handle);
        return -1;
    }
    if (cmd == SUBCMD_SET_OIS_MODE) {
        ISP_LOGI(OIS_TAG, "SUBCMD_SET_OIS_MODE\n");
        uint32_t mode = block_param_word(params, 0);
        if (mode > OIS_MODE_MAX) {
            return 0;  // negative modes arrive as large words: ignored too
        }
        // Stored before the call below, because ois_ask copies the request's mode from here.
        s_ois.ois_mode_value = mode;
        if (ois_on_cfg_cmd(handle, ois_priv, params) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "ois_on_cfg_cmd(handle, ois_priv, params)");
        }
    } else if (cmd == SUBCMD_SET_OIS_MMI_MODE) {
        ISP_LOGI(OIS_TAG, "SUBCMD_SET_OIS_MMI_MODE\n");
        // Sent to the main sensor at once, unlike the modes of command 55, which wait for the next
        // schedule.
        if (OIS_CALL(ois_priv->dev.sensor, set_ois_mmi_enable) != 0) {
            ISP_LOG_FAILED(OIS_TAG, "cis_dev_call((cis_dev_t *)ois_priv->dev.sensor, set_ois_mmi_enable)");
        }
    }
    return 0;
}

}  // namespace

// The functions above have internal linkage, so this table is how the rest of the program reaches
// them. Entries follow the member order of algo_ops_t, as C++ requires of designated initialisers.
const algo_ops_t algo_ops_ois = {
    .init = ois_init,
    .deinit = ois_deinit,
    .prepare = ois_prepare,
    .schedule = ois_schedule,
    .process_raw = ois_process_raw,
    .process_tag = ois_process_tag,
    .update_status = ois_update_status,
    .update_md = ois_update_md,
    .update_calibration = ois_update_calibration,
    .process_cmd = ois_process_cmd,
};
