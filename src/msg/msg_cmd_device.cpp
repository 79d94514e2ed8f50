// The companion-device commands: the laser ranging sensors and depth ISP
// chips (found by name on one of the three buses and kept in the hardware
// table until released) and the firmware of the sensor's OIS controller.
#include <cstring>

#include "devices/depthisp_dev.h"
#include "devices/laser_dev.h"
#include "msg/hw_modules.h"
#include "msg/msg_cmd_common.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "sensor/cis_dev.h"

#define MSG_TAG "msg_mgr"
// The commands whose steps the helpers below log.
#define ACQUIRE_LASER_OP "msg_mgr_do_acquire_laser"
#define ACQUIRE_DEPTHISP_OP "msg_mgr_do_acquire_depthisp"
// Stands in for the result of a driver operation whose slot is empty, so that callers testing for
// non-zero treat a missing operation like a failing one.
#define DEV_ENOSYS (-38)

// Cleared at the start of each laser acquire command, before the request is checked.
uint32_t g_laser_status;

// The SPAD and field of view records cross between driver structures and message fields by memcpy.
// If a structure changed size, such a copy would cut the record short or run past its end, so the
// build stops instead. The null pointer is never read: sizeof only looks at the type.
static_assert(sizeof(laser_spad_t) == sizeof(((msg_ack_query_laser_t *)0)->spad_info), "SPAD record");
static_assert(sizeof(laser_spad_t) == sizeof(((msg_req_acquire_laser_t *)0)->spad_info), "SPAD record");
static_assert(sizeof(laser_fov_t) == sizeof(((msg_req_acquire_laser_t *)0)->fov_info), "field of view record");

// A device name may be null, while strcmp and the %s of the logs need a string.
static const char *name_or_empty(const char *name)
{
    return name != nullptr ? name : "";
}

// Sends a release answer (the index), then publishes the black-box state;
// `func` is the release handler.
static void answer_release(isp_msg_t *msg, uint32_t response, const char *func)
{
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = response;
    // The index goes back unchanged, also when the handler refused the release or the index is out
    // of range. No status is set beside it, so the reason for a refusal is found in the log.
    ack.u.req_index.i2c_index = msg->u.req_index.i2c_index;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, func) == 0) {
        if (response == RELEASE_LASER_RESPONSE) {
            ISP_LOGT_AT(MSG_TAG, func, "successfully response RELEASE_LASER_RESPONSE.\n");
        } else {
            ISP_LOGT_AT(MSG_TAG, func, "successfully response RELEASE_DEPTHISP_RESPONSE.\n");
        }
    }
    (void)msg_mgr_publish_blackbox(func);
}

// ---- lasers -----------------------------------------------------------------------------------------

static int msg_mgr_laser_match_id(const isp_msg_t *msg, isp_msg_t *ack)
{
    // Relies on msg_mgr_query_laser having checked the index and the hardware table: both are used
    // here without a test. Returns the status of the answer and fills in the other response fields
    // as it goes.
    const msg_req_query_laser_t *req = &msg->u.req_query_laser;
    msg_ack_query_laser_t *a = &ack->u.ack_query_laser;
    hw_modules_t *hw = get_hardware_modules();
    char name[ISP_NAME_LEN + 1];
    msg_name_from_field(name, req->name);
    laser_dev_t *open = hw->laser_dev[req->i2c_index];
    if (open != nullptr) {
        ISP_LOGD(MSG_TAG, "laser %u already opened\n", req->i2c_index);
        // An occupied slot satisfies the query only when the request names the device held there.
        // Null names compare as empty strings, so an empty request matches just a device without a
        // name.
        if (strcmp(name, name_or_empty(open->name)) != 0) {
            ISP_LOGE(MSG_TAG, "laser %s exist %s\n", name, name_or_empty(open->name));
            return -1;
        }
        // laser_get is not called again for a device that is already open, so one release command
        // still balances one opening.
        msg_name_to_field(a->name, open->name);
        return 0;
    }
    if (name[0] == '\0') {
        ISP_LOGE(MSG_TAG, "no laser name given, begin to try which laser is active\n");
        return -1;
    }
    ISP_LOGE(MSG_TAG, "already have laser name %s\n", name);
    laser_dev_t *laser = laser_query(name, req->i2c_index);
    if (laser == nullptr) {
        ISP_LOGE(MSG_TAG, "fail to match laser id=[%u]\n", req->i2c_index);
        return -1;
    }
    // Written before the device is opened: an answer that reports a failed opening or
    // initialisation still tells which laser was matched.
    msg_name_to_field(a->name, laser->name);
    int ret = laser_get(laser);
    if (ret != 0) {
        ISP_LOGE(MSG_TAG, "fail to get laser dev error=[%d]\n", ret);
        return ret;
    }
    // Failures below are collected here instead of returned at once, so that the single laser_put
    // further down balances laser_get for each of them.
    int result = 0;
    laser_spad_t spad;
    memset(&spad, 0, sizeof(spad));
    // The order of the tests matters: the operations table is checked before its slots, a slot
    // before its call, and the SPAD data is read only from a laser whose init succeeded. A missing
    // init gives -1, a missing get_spad_info gives -38.
    if (laser->laser_ops == nullptr || laser->laser_ops->init == nullptr) {
        ISP_LOGE(MSG_TAG, "ptr is null\n");
        result = -1;
    } else if (laser->laser_ops->init(laser) != 0) {
        ISP_LOGE(MSG_TAG, "laser init %s fail\n", name_or_empty(laser->name));
        result = -1;
    } else if (laser->laser_ops->get_spad_info == nullptr) {
        result = DEV_ENOSYS;
    } else if ((ret = laser->laser_ops->get_spad_info(laser, &spad)) != 0) {
        ISP_LOGE(MSG_TAG, "laser get spad info fail %d\n", ret);
        // The driver's own code appears in the log alone; the answer carries -1.
        result = -1;
    }
    if (result != 0) {
        // Gives back what laser_get took. The table and the state flag have not been touched yet,
        // so the index stays free for another attempt.
        laser_put(laser);
        return result;
    }
    a->revision = laser->revision;
    // The driver filled an aligned local record; the copy by bytes puts it into the message, whose
    // field need not be aligned.
    memcpy(a->spad_info, &spad, sizeof(a->spad_info));
    ISP_LOGI(MSG_TAG, "success get %s\n", a->name);
    // Slot and state flag are set together, and only after each step has succeeded, because the
    // release handler demands both. A query that gets here therefore holds the laser: an acquire
    // command for the same index is turned away by its state test until a release.
    hw->laser_dev[req->i2c_index] = laser;
    g_msg_mgr.laser_state[req->i2c_index] = 1;
    ISP_LOGD(MSG_TAG, "last laser name %s\n", a->name);
    return 0;
}

void msg_mgr_query_laser(isp_msg_t *msg)
{
    const msg_req_query_laser_t *req = &msg->u.req_query_laser;
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = QUERY_LASER_RESPONSE;
    int32_t status;
    // Without a hardware table (start-up failed) the lookup would read through null.
    if (req->i2c_index >= MSG_MGR_CAM_MAX || get_hardware_modules() == nullptr) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid laser id [%u]\n", req->i2c_index);
        // The range test comes first in the condition above because the index selects an entry of
        // both the device table and the state array.
        status = -1;
    } else {
        ISP_LOGE(MSG_TAG, "query laser to match id!\n");
        status = msg_mgr_laser_match_id(msg, &ack);
    }
    ack.u.ack_query_laser.status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response QUERY_LASER_RESPONSE.\n");
    }
}

// The calibration steps of an acquisition, in order: a missing slot is -38,
// a failing one its result.
static int laser_calibrate(laser_dev_t *laser, const msg_req_acquire_laser_t *req)
{
    // No null test is needed for the table: acquire_laser comes here only after a successful init
    // call through it.
    const laser_ops_t *ops = laser->laser_ops;
    // The offset is handed over as a signed number: a word of 0xFFFFFFF6 reaches the driver as
    // -10.
    int ret = ops->set_offset == nullptr ? DEV_ENOSYS : ops->set_offset(laser, (int32_t)req->offset);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser set offset fail\n");
        return ret;
    }
    // Each step runs only if the one before it returned 0, so the first failure decides the result
    // and the later settings are not sent.
    ret = ops->set_xtalk == nullptr ? DEV_ENOSYS : ops->set_xtalk(laser, req->xtalk);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser set xtalk fail\n");
        return ret;
    }
    // The records sit unaligned in the message: the laser gets aligned copies.
    laser_fov_t fov;
    memcpy(&fov, req->fov_info, sizeof(fov));
    ret = ops->set_fov_info == nullptr ? DEV_ENOSYS : ops->set_fov_info(laser, &fov);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser set fov fail\n");
        return ret;
    }
    laser_spad_t spad;
    memcpy(&spad, req->spad_info, sizeof(spad));
    ret = ops->set_spad_info == nullptr ? DEV_ENOSYS : ops->set_spad_info(laser, &spad);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser set spad fail\n");
    }
    // A failure of this last step needs no return of its own; 0 here means that all four settings
    // were accepted.
    return ret;
}

static int32_t acquire_laser(const msg_req_acquire_laser_t *req, msg_ack_acquire_laser_t *a)
{
    // Parameter and state refusals answer status 0; only a device that
    // fails gives a non-zero status.
    hw_modules_t *hw = get_hardware_modules();
    // A missing hardware table (start-up failed) would be read through null.
    if (req->i2c_index >= MSG_MGR_CAM_MAX || hw == nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "upper layer check error: invalid laser id %u\n", req->i2c_index);
        return 0;
    }
    // The flag is set by a successful query as well as by an acquisition, so a laser opened by the
    // query command is refused here too.
    if (g_msg_mgr.laser_state[req->i2c_index] == 1) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "upper layer check error: acquire same laser id %u twice\n", req->i2c_index);
        return 0;
    }
    // Any value but DF_MAX blocks new acquisitions. The release handlers of lasers and depth ISPs
    // both put DF_MAX back.
    if (g_msg_mgr.df_type != DF_MAX) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "should acquire all laser before usecase config!\n");
        return 0;
    }
    // State 1 has already returned above, so this catches a slot that is filled while its flag
    // says otherwise. The answer then names the device that occupies it.
    if (hw->laser_dev[req->i2c_index] != nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser %u already opened\n", req->i2c_index);
        msg_name_to_field(a->name, hw->laser_dev[req->i2c_index]->name);
        return 0;
    }
    char name[ISP_NAME_LEN + 1];
    msg_name_from_field(name, req->name);
    // Unlike the query, an empty name is not refused beforehand but handed to laser_query as it
    // is.
    laser_dev_t *laser = laser_query(name, req->i2c_index);
    if (laser == nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "upper layer check error: fail to match laser id=[%u]\n", req->i2c_index);
        return 0;
    }
    int ret = laser_get(laser);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "fail to get laser dev error=[%d]\n", ret);
        // No laser_put on this path, since the get itself failed; each later failure has to call
        // it.
        return ret;
    }
    // The conditional operator binds more loosely than ||, so a missing table and a missing init
    // slot both give -38, and init is called only when both exist.
    ret = laser->laser_ops == nullptr || laser->laser_ops->init == nullptr ? DEV_ENOSYS : laser->laser_ops->init(laser);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_LASER_OP, "laser_init fail\n");
        laser_put(laser);
        return ret;
    }
    // Filled in before the calibration, so an answer that reports a calibration failure still
    // carries the revision and name of the laser.
    a->revision = laser->revision;
    msg_name_to_field(a->name, laser->name);
    ret = laser_calibrate(laser, req);
    if (ret != 0) {
        // Releasing the device and leaving the slot empty lets the same index be acquired again
        // after a failed calibration.
        laser_put(laser);
        return ret;
    }
    // As in the query, slot and flag change together once nothing can fail any more.
    hw->laser_dev[req->i2c_index] = laser;
    g_msg_mgr.laser_state[req->i2c_index] = 1;
    return 0;
}

void msg_mgr_do_acquire_laser(isp_msg_t *msg)
{
    const msg_req_acquire_laser_t *req = &msg->u.req_acquire_laser;
    g_laser_status = 0;
    char name[ISP_NAME_LEN + 1];
    // This copy serves the log line, where %s needs a terminator that the field may lack;
    // acquire_laser makes its own.
    msg_name_from_field(name, req->name);
    ISP_LOGD(MSG_TAG, "try to acquire i2c_index %u, name '%s', name_len = %d\n", req->i2c_index, name,
             (int)strlen(name));
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = ACQUIRE_LASER_RESPONSE;
    // The helper returns the status instead of storing it, so each of its early exits still ends
    // in exactly one answer sent from here.
    int32_t status = acquire_laser(req, &ack.u.ack_acquire_laser);
    ack.u.ack_acquire_laser.status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response ACQUIRE_LASER_RESPONSE.\n");
    }
}

void msg_mgr_do_release_laser(isp_msg_t *msg)
{
    uint32_t idx = msg->u.req_index.i2c_index;
    hw_modules_t *hw = get_hardware_modules();
    // The checks build on each other: the index must be in range before it selects a state flag,
    // and the table must exist before its slot is read.
    if (idx >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid i2c_index %u\n", idx);
    } else if (g_msg_mgr.laser_state[idx] != 1) {
        ISP_LOGE(MSG_TAG, "upper layer check error: release non-exist laser id %u\n", idx);
    } else if (hw == nullptr || hw->laser_dev[idx] == nullptr) { // no table: nothing to read
        ISP_LOGE(MSG_TAG, "no laser open\n");
    } else {
        // The device is given back while the slot still holds its pointer; clearing the slot first
        // would lose it.
        laser_put(hw->laser_dev[idx]);
        hw->laser_dev[idx] = nullptr;
        // This field belongs to the whole manager, not to one index. With lasers 0 and 1 held,
        // releasing laser 0 already lets new lasers and depth ISPs pass the use-case test,
        // although laser 1 stays open.
        g_msg_mgr.df_type = DF_MAX;
        g_msg_mgr.laser_state[idx] = 0;
    }
    // Reached from all four branches, so a refused release is answered and publishes the black-box
    // state as well.
    answer_release(msg, RELEASE_LASER_RESPONSE, __func__);
}

// ---- depth ISPs -------------------------------------------------------------------------------------

static int32_t acquire_depthisp(const msg_req_acquire_depthisp_t *req, const char *name,
                                msg_ack_acquire_depthisp_t *a)
{
    // Refusals answer 0, as for the lasers.
    hw_modules_t *hw = get_hardware_modules();
    // A missing hardware table (start-up failed) would be read through null.
    if (req->i2c_index >= MSG_MGR_CAM_MAX || hw == nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "upper layer check error: invalid depthisp id %u\n", req->i2c_index);
        return 0;
    }
    // Set by an earlier acquisition, even one whose set-up failed, and cleared only by the release
    // command.
    if (g_msg_mgr.depthisp_state[req->i2c_index] == 1) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "upper layer check error: acquire same depthisp id %u twice\n", req->i2c_index);
        return 0;
    }
    // The same manager-wide field that the lasers test, so one configured use case blocks both
    // kinds of device.
    if (g_msg_mgr.df_type != DF_MAX) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "should acquire all depthisp before usecase config!\n");
        return 0;
    }
    if (hw->depthisp_dev[req->i2c_index] != nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "depthisp %u already opened\n", req->i2c_index);
        msg_name_to_field(a->name, hw->depthisp_dev[req->i2c_index]->name);
        return 0;
    }
    depthisp_dev_t *dev;
    // Depth ISPs can be found without a name: an empty one makes depthisp_try look for a device on
    // the bus, any other goes through the lookup by name. The cast to 8 bits follows the range
    // test on the index.
    if (name[0] == '\0') {
        ISP_LOGD_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "no depthisp name given, begin to try which depthisp is active\n");
        dev = depthisp_try((uint8_t)req->i2c_index);
    } else {
        ISP_LOGD_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "search by depthisp name %s\n", name);
        dev = depthisp_query(name, (uint8_t)req->i2c_index);
    }
    if (dev == nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "upper layer check error: fail to match depthisp id=[%u]\n", req->i2c_index);
        return 0;
    }
    // Stored before the device is opened, which lets a failure answer name the device that was
    // found.
    msg_name_to_field(a->name, dev->name);
    int ret = depthisp_get(dev);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "fail to get depthisp dev error=[%d]\n", ret);
        // Nothing is recorded yet and the get failed, so there is nothing for a release to undo.
        return ret;
    }
    ret = depthisp_dev_call(dev, setup, req->chip_type);
    if (ret != 0) {
        // Does not return: the failure is passed on as the status at the end, after the device has
        // been recorded.
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_DEPTHISP_OP, "fail to stream on depthisp error=[%d]\n", ret);
    }
    // Recorded whatever the set-up gave, so that a release gives it back.
    hw->depthisp_dev[req->i2c_index] = dev;
    // The release handler ignores an index whose flag is not 1. If the set-up returns -5, the
    // answer says -5 but the device stays held, and another acquire is refused with status 0 until
    // a release has come.
    g_msg_mgr.depthisp_state[req->i2c_index] = 1;
    return ret;
}

void msg_mgr_do_acquire_depthisp(isp_msg_t *msg)
{
    const msg_req_acquire_depthisp_t *req = &msg->u.req_acquire_depthisp;
    char name[ISP_NAME_LEN + 1];
    msg_name_from_field(name, req->name);
    ISP_LOGD(MSG_TAG, "try to acquire i2c_index %u, name=%s, name_len=%d, chip_type=0x%02x\n", req->i2c_index, name,
             (int)strlen(name), req->chip_type);
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = ACQUIRE_DEPTHISP_RESPONSE;
    // The decoded name is passed along because it selects between probing and lookup, besides
    // being logged.
    int32_t status = acquire_depthisp(req, name, &ack.u.ack_acquire_depthisp);
    ack.u.ack_acquire_depthisp.status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response ACQUIRE_DEPTHISP_RESPONSE.\n");
    }
}

void msg_mgr_do_release_depthisp(isp_msg_t *msg)
{
    uint32_t idx = msg->u.req_index.i2c_index;
    hw_modules_t *hw = get_hardware_modules();
    // The same chain of tests as for the lasers, each one making the next safe to evaluate.
    if (idx >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid i2c_index %u\n", idx);
    } else if (g_msg_mgr.depthisp_state[idx] != 1) {
        ISP_LOGE(MSG_TAG, "upper layer check error: release non-exist depthisp id %u\n", idx);
    } else if (hw == nullptr || hw->depthisp_dev[idx] == nullptr) { // no table: nothing to read
        ISP_LOGE(MSG_TAG, "no depthisp open\n");
    } else {
        depthisp_put(hw->depthisp_dev[idx]);
        hw->depthisp_dev[idx] = nullptr;
        // Reopens acquisition for lasers too, as they test the same field.
        g_msg_mgr.df_type = DF_MAX;
        g_msg_mgr.depthisp_state[idx] = 0;
    }
    answer_release(msg, RELEASE_DEPTHISP_RESPONSE, __func__);
}

// ---- OIS controller firmware ----------------------------------------------------------------------------

static void ois_command(isp_msg_t *msg, bool update, const char *func)
{
    const uint32_t cam_id = msg->u.req_ois.cam_id;
    hw_modules_t *hw = get_hardware_modules();
    // Receives the driver's result and is used only when the call returned 0, so the start value
    // never stands for a failed call.
    uint32_t status_word = 0;
    int32_t status;
    if (cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE_AT(MSG_TAG, func, "%s: invalid cam_id = %d\n", func, (int)cam_id);
        status = -1;
    } else if (hw == nullptr || hw->sensor_dev[cam_id] == nullptr) { // no table: nothing to read
        ISP_LOGE_AT(MSG_TAG, func, "%s: pm or sensor fail\n", func);
        status = -1;
    } else {
        cis_dev_t *sensor = hw->sensor_dev[cam_id];
        // cis_dev_call takes the operation by its member name, so the choice is made between two
        // whole calls. Both write their result through the same pointer.
        int ret = update ? cis_dev_call(sensor, ois_fw_update, &status_word)
                         : cis_dev_call(sensor, get_ois_fw_status, &status_word);
        if (ret != 0) {
            // A failed update adds no log line here; it shows as -1 in the answer, like a failed
            // query.
            if (!update) {
                ISP_LOGE_AT(MSG_TAG, func, "%s: message_manager get ois fw status fail\n", func);
            }
            status = -1;
        } else {
            // The word becomes the signed status unchanged. A driver word of 0xFFFFFFFF would thus
            // read as -1, the same as the failures above.
            status = (int32_t)status_word;
        }
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = update ? OIS_UPDATE_RESPONSE : QUERY_OIS_UPDATE_RESPONSE;
    // Echoed even when it was out of range, so the sender can match the answer to its command.
    ack.u.ack_ois.cam_id = cam_id;
    ack.u.ack_ois.status = status;
    // A failed send skips only the success trace; the firmware operation has already run and is
    // not undone.
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, func) != 0) {
        return;
    }
    if (update) {
        ISP_LOGT_AT(MSG_TAG, func, "%s: successfully response ois update response. ack cam_id = %d, status = %d\n", func,
                 (int)cam_id, (int)status);
    } else {
        ISP_LOGT_AT(MSG_TAG, func, "%s: successfully response query ois update response. ack cam_id = %d, status = %d\n",
                 func, (int)cam_id, (int)status);
    }
}

void msg_mgr_do_query_ois_update(isp_msg_t *msg)
{
    // __func__ is taken here and not in the helper, so the log lines carry the name of the
    // command's handler.
    ois_command(msg, false, __func__);
}

void msg_mgr_do_ois_update(isp_msg_t *msg)
{
    ois_command(msg, true, __func__);
}
