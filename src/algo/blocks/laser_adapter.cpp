// Laser module: decides at init whether the ranging device is usable, starts
// continuous ranging at the main camera's prepare, reads one result per
// frame into the shared table and the metadata, restarts the device when its
// settings change, and passes calibration requests to the device.
#include "algo/blocks/laser_adapter.h"

#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "devices/laser_dev.h"
#include "msg/hw_modules.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

#define LASER_TAG "algo_laser"
#define LASER_INVALID_INPUT() ISP_LOGE(LASER_TAG, "invalid input params\n")

#define LASER_CMD_LOCK 58u
#define LASER_CMD_DYNAMIC_CONTROL 99u

namespace {

constexpr uint8_t LASER_START_MODE_DEFAULT = 1;
constexpr uint32_t LASER_PERIOD_DEFAULT = 90;
constexpr uint32_t LASER_WAIT_FRAMES = 2;
constexpr uint32_t LASER_CHECK_SIGMA = 0;
constexpr uint32_t LASER_CHECK_SIGNAL = 1;
constexpr uint32_t LASER_CHECK_RANGE_IGNORE = 3;

// The control record of command 99 (little-endian words).
struct laser_ctrl_t {
    uint32_t type;
    uint32_t start_mode;
    // Nonzero marks the request as part of a calibration. The value is kept in priv->calib and
    // changes how start and stop behave.
    uint32_t calib;
    uint32_t period;
    // The eight words from here to the end are copied to priv->settings in one block, so the
    // unused ones have to keep their places.
    int32_t sigma_limit;
    int32_t signal_limit;
    int32_t unused24;
    int32_t xtalk;
    int32_t unused32;
    int32_t unused36;
    int32_t time_budget;
    uint32_t range_ignore_en;
};
static_assert(sizeof(laser_ctrl_t) == 48 && offsetof(laser_ctrl_t, sigma_limit) == 16 &&
                  offsetof(laser_ctrl_t, time_budget) == 40,
              "laser control record");

// The record written to the metadata: 44 bytes of data and two words, 52 bytes in all. The
// assertion below ties it to the space the layout sets aside.
struct laser_md_t {
    laser_data_t data;
    uint32_t error_code;
    uint32_t status;
};
static_assert(sizeof(laser_data_t) == 44 && sizeof(laser_md_t) == ALGO_MD_LASER_BYTES, "laser metadata record");

// enable says whether ranging may be used and started whether the device is running. Whether a
// restart is pending is held outside this record, in g_laser_status. The mutex covers the start
// and stop sequences.
struct laser_priv_t {
    uint32_t enable;
    uint32_t started;
    uint32_t calib;         // the last calibration request
    uint8_t start_mode;
    uint32_t period;
    laser_data_t result;
    // The index is (byte offset - 16) / 4: sigma_limit is 0, signal_limit 1, xtalk at byte 28 is
    // 3, time_budget at byte 40 is 6 and range_ignore_en at byte 44 is 7.
    int32_t settings[8];    // words 16..44 of the last control record
    // Counts metadata updates in a row without a started device.
    uint32_t wait_frame;
    uint32_t skip_prepare;
    // Set by a pause; while it is set, laser_schedule makes no restart.
    uint32_t hold;
    os_mutex_t laser_mutex;
};

laser_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<laser_priv_t *>(handle->private_data) : nullptr;
}

// The module's ranging device: the first laser the hardware table holds.
laser_dev_t *laser_device()
{
    hw_modules_t *hw = get_hardware_modules();
    if (hw == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < sizeof(hw->laser_dev) / sizeof(hw->laser_dev[0]); i++) {
        if (hw->laser_dev[i] != nullptr) {
            return hw->laser_dev[i];
        }
    }
    return nullptr;
}

void lock(laser_priv_t *p)
{
    if (os_mutex_lock(p->laser_mutex) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "os_mutex_lock(priv->laser_mutex)");
    }
}

void unlock(laser_priv_t *p)
{
    if (os_mutex_unlock(p->laser_mutex) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "os_mutex_unlock(priv->laser_mutex)");
    }
}

// A missing device counts as success with code 0, so a caller that must tell it from a device
// without errors has to check laser_device first, as laser_set_enable does. After a failed read
// the code is also 0, but the result is -1.
int laser_get_error_code(laser_priv_t *priv, uint32_t *code)
{
    laser_dev_t *laser = laser_device();
    *code = 0;
    if (laser == nullptr) {
        return 0;
    }
    uint32_t bits = 0;
    if (laser_dev_call(laser, get_monitor_result, &bits) != 0) {
        ISP_LOGE(LASER_TAG, "laser get_monitor_result fail\n");
        return -1;
    }
    *code = bits;
    return 0;
}

// The verdict is left in priv->enable and the return value is 0 on every path. A negative camera
// id leaves enable as it stands.
int laser_set_enable(laser_priv_t *priv, int32_t cam_id)
{
    if (cam_id < 0) {
        LASER_INVALID_INPUT();
        return 0;
    }
    if (laser_device() == nullptr) {
        priv->enable = 0;
        ISP_LOGI(LASER_TAG, "no laser device to use\n");
        return 0;
    }
    uint32_t bits = 0;
    if (laser_get_error_code(priv, &bits) != 0) {
        priv->enable = 0;
        ISP_LOGE(LASER_TAG, "laser_get_error_code fail\n");
        return 0;
    }
    // Only the bits in LASER_MONITOR_UNUSABLE rule the device out. With others set it is still
    // enabled, and they can reach the metadata as error_code.
    if ((bits & LASER_MONITOR_UNUSABLE) != 0) {
        priv->enable = 0;
        ISP_LOGE(LASER_TAG, "laser device detect error, can not use\n");
        return 0;
    }
    priv->enable = 1;
    return 0;
}

// 0 means the last stop has completed. Without a device the answer is -1, which laser_manual_start
// treats like a stop still under way.
int laser_stop_status()
{
    laser_dev_t *laser = laser_device();
    if (laser == nullptr) {
        return -1;
    }
    return laser_dev_call(laser, get_stop_complete_status);
}

// A calibration skips these settings. The first failure returns with the later ones unsent;
// g_laser_status then still says LASER_STATUS_SETTINGS, so the next attempt sends the whole set
// again.
int laser_set_params(laser_priv_t *priv)
{
    if (priv->calib != 0) {
        return 0;
    }
    laser_dev_t *laser = laser_device();
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "laser dev is NULL\n");
        return -1;
    }
    const int32_t sigma = priv->settings[0], signal = priv->settings[1], xtalk = priv->settings[3];
    const int32_t budget = priv->settings[6];
    const uint32_t range_ignore_en = (uint32_t)priv->settings[7];
    // For sigma, signal and the time budget, 0 or less means that the device keeps its present
    // value.
    if (sigma > 0 && laser_dev_call(laser, set_limit_check_value, LASER_CHECK_SIGMA, (uint32_t)sigma, 1u) != 0) {
        ISP_LOGE(LASER_TAG, "laser set sigma_limit_value fail!\n");
        return -1;
    }
    if (signal > 0 && laser_dev_call(laser, set_limit_check_value, LASER_CHECK_SIGNAL, (uint32_t)signal, 1u) != 0) {
        ISP_LOGE(LASER_TAG, "laser set signal_limit_value fail!\n");
        return -1;
    }
    if (budget > 0 && laser_dev_call(laser, set_time_budget, (uint32_t)budget) != 0) {
        ISP_LOGE(LASER_TAG, "laser set_time_budget fail!\n");
        return -1;
    }
    // Zero is a real crosstalk value, so only a negative one means unchanged.
    if (xtalk >= 0 && laser_dev_call(laser, set_xtalk, (uint32_t)xtalk) != 0) {
        ISP_LOGE(LASER_TAG, "laser set set_xtalk fail!\n");
        return -1;
    }
    // Read back instead of taken from the settings, because with a negative xtalk the device's own
    // value counts. That value becomes the limit of the range-ignore check, so this has to follow
    // set_xtalk.
    uint32_t value = 0;
    if (laser_dev_call(laser, get_xtalk, &value) != 0) {
        ISP_LOGE(LASER_TAG, "laser get_xtalk fail!\n");
        return -1;
    }
    if (laser_dev_call(laser, set_limit_check_value, LASER_CHECK_RANGE_IGNORE, value, range_ignore_en) != 0) {
        ISP_LOGE(LASER_TAG, "laser set_limit_check_value fail!\n");
        return -1;
    }
    return 0;
}

// Called with laser_mutex held.
int laser_manual_start(laser_priv_t *priv)
{
    if (priv->calib == 0 && laser_stop_status() != 0) {
        return 0;  // the previous stop is not complete: the next schedule tries again
    }
    // Parameters go in before the start, and only for a pending settings change. A plain restart
    // runs on what the device already holds.
    if (g_laser_status == LASER_STATUS_SETTINGS) {
        int ret = laser_set_params(priv);
        if (ret != 0) {
            return ret;
        }
    }
    laser_dev_t *laser = laser_device();
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "laser dev is NULL\n");
        return -1;
    }
    if (laser_dev_call(laser, start, priv->start_mode, priv->period) != 0) {
        ISP_LOGE(LASER_TAG, "laser start fail\n");
        return -1;
    }
    // Both marks change only once the device has accepted the start. Until then a pending restart
    // or settings change stays pending, and laser_schedule picks it up again.
    priv->started = 1;
    g_laser_status = LASER_STATUS_STARTED;
    ISP_LOGI(LASER_TAG, "laser is started succussfully!\n");
    return 0;
}

// Called with laser_mutex held.
int laser_manual_stop(laser_priv_t *priv)
{
    // A calibration keeps its requested mode and period across the stop. Otherwise the next start,
    // from prepare or schedule, uses the defaults.
    if (priv->calib == 0) {
        priv->start_mode = LASER_START_MODE_DEFAULT;
        priv->period = LASER_PERIOD_DEFAULT;
    }
    // Only STARTED falls back to IDLE. A pending RESTART or SETTINGS has to survive the stop, or
    // laser_schedule would no longer carry it out.
    if (g_laser_status == LASER_STATUS_STARTED) {
        g_laser_status = LASER_STATUS_IDLE;
    }
    if (priv->started != 1) {
        return 0;
    }
    laser_dev_t *laser = laser_device();
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "laser dev is NULL\n");
        return -1;
    }
    if (laser_dev_call(laser, stop) != 0) {
        ISP_LOGE(LASER_TAG, "laser stop fail\n");
        return -1;
    }
    // Cleared together with the result, so no distance from before the stop is published after a
    // restart. If the device refuses the stop, this is not reached: started stays 1 and a later
    // stop request tries again.
    priv->started = 0;
    memset(&priv->result, 0, sizeof(priv->result));
    ISP_LOGI(LASER_TAG, "laser is stop succussfully!\n");
    return 0;
}

// The mode and period are kept apart from the settings because a stop may reset them. The mode is
// cut to eight bits, so 257 would become 1.
void laser_get_ctrl_param(laser_priv_t *priv, const laser_ctrl_t *ctrl)
{
    priv->start_mode = (uint8_t)ctrl->start_mode;
    priv->period = ctrl->period;
    memcpy(priv->settings, &ctrl->sigma_limit, sizeof(priv->settings));
}

// The operation table is checked here because control is called directly. The cast is needed for
// its non-const parameter; the record is the local copy made in laser_dynamic_control, so a write
// by the device does not reach the caller's params.
int laser_do_caliberation(const laser_ctrl_t *ctrl, void *ack_info)
{
    laser_dev_t *laser = laser_device();
    if (laser == nullptr || laser->laser_ops == nullptr || laser->laser_ops->control == nullptr) {
        ISP_LOGE(LASER_TAG, "%s laser device invalid! laser = %p\n", __func__, (void *)laser);
        return -1;
    }
    return laser->laser_ops->control(laser, const_cast<laser_ctrl_t *>(ctrl), ack_info);
}

// Apply, stop, pause and resume act on the device here, while types 2 to 4 do nothing of their
// own. With calib set, all of these but stop are also passed to the device's control operation.
// Device failures are logged and still return 0; only missing private data gives -1.
int laser_dynamic_control(algo_handle_t *handle, const void *params, void *ack_info)
{
    laser_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        return -1;
    }
    laser_ctrl_t laser_ctrl;
    // params has to hold the full 48 bytes. The copy also removes any need for the caller's buffer
    // to be aligned.
    memcpy(&laser_ctrl, params, sizeof(laser_ctrl));
    const laser_ctrl_t &ctrl = laser_ctrl;
    // Stored before the switch because laser_manual_stop and laser_manual_start both branch on it.
    priv->calib = ctrl.calib;
    bool calibrate = false;
    switch (ctrl.type) {
    case LASER_CTRL_APPLY:
        lock(priv);
        // Taken before the stop: outside a calibration the stop returns the
        // start mode and period to 1 and 90, and the restart runs on those.
        laser_get_ctrl_param(priv, &ctrl);
        if (laser_manual_stop(priv) != 0) {
            ISP_LOG_FAILED(LASER_TAG, "laser_manual_stop(handle)");
        }
        // Set even when hold prevents the start below: laser_schedule finds the status after a
        // resume and applies the settings then.
        g_laser_status = LASER_STATUS_SETTINGS;
        if (priv->hold == 0 && laser_manual_start(priv) != 0) {
            ISP_LOG_FAILED(LASER_TAG, "laser_manual_start(handle)");
        }
        unlock(priv);
        // With enable at 0, prepare does not start the device and laser_update_result does not
        // read it while the calibration uses it. A stop request that also carries calib sets
        // enable back to 1.
        if (ctrl.calib != 0) {
            priv->enable = 0;
        }
        calibrate = true;
        break;
    case LASER_CTRL_STOP:
        lock(priv);
        if (laser_manual_stop(priv) != 0) {
            ISP_LOG_FAILED(LASER_TAG, "laser_manual_stop(handle)");
        }
        unlock(priv);
        if (ctrl.calib != 0) {
            priv->enable = 1;
        }
        return 0;
    case LASER_CTRL_PAUSE:
        if (priv->enable == 1) {
            lock(priv);
            if (laser_manual_stop(priv) != 0) {
                ISP_LOG_FAILED(LASER_TAG, "laser_manual_stop(handle)");
            }
            // Set even if the stop failed, so laser_schedule leaves the device alone until a
            // resume.
            priv->hold = 1;
            unlock(priv);
        }
        calibrate = true;
        break;
    case LASER_CTRL_RESUME:
        if (priv->enable == 1) {
            lock(priv);
            // Pending settings outrank a plain restart: overwriting the status would start the
            // device without sending them.
            if (g_laser_status != LASER_STATUS_SETTINGS) {
                g_laser_status = LASER_STATUS_RESTART;
            }
            if (laser_manual_start(priv) != 0) {
                ISP_LOG_FAILED(LASER_TAG, "laser_manual_start(handle)");
            }
            // Cleared even if the device did not start, for instance because its stop is still
            // under way. The status then still asks for a start, and with hold at 0 laser_schedule
            // makes it.
            priv->hold = 0;
            unlock(priv);
        }
        calibrate = true;
        break;
    case 2:
    case 3:
    case 4:
        calibrate = true;
        break;
    default:
        // Unknown types change nothing.
        break;
    }
    if (calibrate && ctrl.calib != 0 && laser_do_caliberation(&ctrl, ack_info) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_do_caliberation(handle, params, ack_info)");
    }
    return 0;
}

// The private data and mutex are made once. A later call with an existing handle returns 0 and
// changes nothing, so enable reflects the check made for the first camera. An unusable device is
// no init failure: the module stays in place with enable at 0.
int laser_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if ((int32_t)instance < 0) {
        LASER_INVALID_INPUT();
        return 0;
    }
    if (*handle != nullptr) {
        return 0;
    }
    if (block_handle_acquire(handle, sizeof(laser_priv_t)) < 0) {
        return -1;
    }
    laser_priv_t *priv = priv_of(*handle);
    // The handle is given back on failure. If it stayed, the next init would return 0 at the check
    // above and the module would run without a mutex.
    if (os_mutex_init(&priv->laser_mutex) != 0) {
        ISP_LOGE(LASER_TAG, "laser mutex init failed\n");
        (void)block_handle_release(handle);
        return -1;
    }
    // An instance past inst_map has no slot.
    if (instance < ALGO_INST_NUM) {
        (*handle)->inst_map[instance] = inst;
    }
    priv->start_mode = LASER_START_MODE_DEFAULT;
    priv->period = LASER_PERIOD_DEFAULT;
    // No record to read the camera id from: taken as an invalid id.
    int32_t cam_id = inst != nullptr ? (int32_t)inst->cam_id : -1;
    if (laser_set_enable(priv, cam_id) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_set_enable(handle, cam_id)");
    }
    return 0;
}

int laser_deinit(algo_handle_t **handle)
{
    laser_priv_t *priv = handle != nullptr ? priv_of(*handle) : nullptr;
    if (priv == nullptr) {
        return -1;
    }
    // The mutex lives in the private data, so it has to be destroyed before the handle is
    // released.
    if (os_mutex_destroy(priv->laser_mutex) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "os_mutex_destroy(priv->laser_mutex)");
    }
    return block_handle_release(handle);
}

int laser_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t algo_flow, uint32_t core_flow,
                  uint32_t first_prepare)
{
    if (instance != 0) {
        return 0;
    }
    laser_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if (priv->enable != 1) {
        return 0;
    }
    if (cfg_tbl == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, cfg_tbl);
        return -1;
    }
    // After command 58, prepares are skipped up to and including the next one for flow 1. Given
    // prepares for flows 0, 1 and 0, the first is skipped, the second is skipped and clears the
    // flag, and the third runs.
    if (priv->skip_prepare != 0) {
        if (algo_flow == 1) {
            priv->skip_prepare = 0;
        }
        return 0;
    }
    int ret = 0;
    lock(priv);
    laser_dev_t *laser = laser_device();
    if (priv->started != 1 && laser != nullptr) {
        // Prepare does not wait for an unfinished stop. It leaves a restart request that
        // laser_schedule serves in a later frame, and keeps a pending SETTINGS because that start
        // also has to send the parameters.
        if (laser_stop_status() != 0) {
            if (g_laser_status != LASER_STATUS_SETTINGS) {
                g_laser_status = LASER_STATUS_RESTART;
            }
        } else if (laser_dev_call(laser, start, priv->start_mode, priv->period) == 0) {
            priv->started = 1;
            g_laser_status = LASER_STATUS_STARTED;
        } else {
            ISP_LOGE(LASER_TAG, "laser_start fail\n");
            ret = -1;
        }
    }
    unlock(priv);
    return ret;
}

// The data go to a local record first, so a failed read leaves the previous result in place, and
// laser_update_pt publishes that one again. If the device is gone, the result becomes zero.
int laser_update_result(laser_priv_t *priv)
{
    if (priv->started != 1 || priv->enable != 1) {
        return 0;
    }
    laser_data_t data;
    memset(&data, 0, sizeof(data));
    laser_dev_t *laser = laser_device();
    if (laser == nullptr) {
        priv->result = data;
        return 0;
    }
    if (laser_dev_call(laser, get_data, &data) != 0) {
        ISP_LOGE(LASER_TAG, "laser_get_data fail\n");
        return -1;
    }
    priv->result = data;
    ISP_LOGI(LASER_TAG, "laser getdata: %d\n", (int)data.RangeMilliMeter);
    return 0;
}

// The record goes to table 0 whatever instance is scheduled, and is zeroed while nothing is being
// ranged.
void laser_update_pt(laser_priv_t *priv, algo_pt_t *pt)
{
    if (priv->enable == 1 && priv->started == 1) {
        pt[0].laser = priv->result;
    } else {
        memset(&pt[0].laser, 0, sizeof(pt[0].laser));
    }
}

// Reads the result, publishes it, then makes a pending restart. The restart comes last because a
// device started in this frame is first read in the next one. Ranging errors are logged and do not
// fail the frame.
int laser_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                   uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    laser_priv_t *priv = priv_of(handle);
    if (priv == nullptr || pt == nullptr || cfg_tab == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if ((int32_t)instance < 0 || (int32_t)state < 0 || (int32_t)algo_flow < 0 || (int32_t)schedule_flag < 0) {
        LASER_INVALID_INPUT();
        return 0;
    }
    if (schedule_flag == ALGO_USE_DEFAULT) {
        return 0;
    }
    if (laser_update_result(priv) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_update_result(handle)");
    }
    laser_update_pt(priv, pt);
    lock(priv);
    if (priv->hold == 0 &&
        (g_laser_status == LASER_STATUS_RESTART || g_laser_status == LASER_STATUS_SETTINGS) &&
        laser_manual_start(priv) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_manual_start(handle)");
    }
    unlock(priv);
    return 0;
}

// Re-processing has no laser work: the arguments are checked and the table is left alone. A
// negative index is logged but still returns 0.
int laser_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t flow,
                      uint32_t algo_flow, uint32_t process_flag)
{
    if (handle == nullptr || md_in == nullptr || cfg_tbl == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if ((int32_t)instance < 0 || (int32_t)flow < 0 || (int32_t)algo_flow < 0 || (int32_t)process_flag < 0) {
        LASER_INVALID_INPUT();
    }
    return 0;
}

int laser_process_tag(algo_handle_t *handle, isp_metadata_t *md)
{
    if (handle == nullptr || md == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    return 0;
}

int laser_update_status(algo_handle_t *handle, uint32_t flag)
{
    if (handle == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if ((int32_t)flag < 0) {
        LASER_INVALID_INPUT();
    }
    return 0;
}

int laser_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    if (handle == nullptr || tuning == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if ((int32_t)instance < 0) {
        LASER_INVALID_INPUT();
    }
    return 0;
}

// Runs on without an error code when it cannot be read. The code enters the record only while the
// device is ranging; otherwise only the log line shows it.
int laser_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    laser_priv_t *priv = priv_of(handle);
    if (priv == nullptr || md == nullptr || raw_md == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    laser_md_t rec;
    memset(&rec, 0, sizeof(rec));
    uint32_t error_code = 0;
    if (laser_get_error_code(priv, &error_code) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_get_error_code(handle, &error_code)");
    }
    if (priv->started == 1) {
        priv->wait_frame = 0;
    } else {
        priv->wait_frame++;
    }
    if (priv->enable == 1 && priv->started == 1) {
        rec.data = priv->result;
        rec.error_code = error_code;
        rec.status = LASER_MD_VALID;
    } else {
        // Nothing measured: the record carries its status alone.
        memset(&priv->result, 0, sizeof(priv->result));
        if (priv->enable == 1) {
            // The count has already been raised for this update. The first two updates without a
            // started device therefore still report LASER_MD_VALID, with zero data, and the third
            // reports LASER_MD_NO_RESULT. A short restart thus does not show up as a loss.
            rec.status = priv->wait_frame > LASER_WAIT_FRAMES ? LASER_MD_NO_RESULT : LASER_MD_VALID;
        } else {
            rec.status = LASER_MD_UNUSABLE;
        }
    }
    block_md_put(raw_md, ALGO_MD_LASER, &rec, sizeof(rec));
    ISP_LOGI(LASER_TAG, "laser md: distance=%d, error_code=%d, status=%d, wait_frame=%d\n",
             (int)rec.data.RangeMilliMeter, (int)error_code, (int)rec.status, (int)priv->wait_frame);
    return 0;
}

// ack_info has to be present even for commands that do not fill it. Other commands are ignored,
// and a failed control request is logged but returns 0.
int laser_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack_info)
{
    laser_priv_t *priv = priv_of(handle);
    if (priv == nullptr || ack_info == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(LASER_TAG, handle);
        return -1;
    }
    if (cmd == LASER_CMD_LOCK) {
        priv->skip_prepare = 1;
    } else if (cmd == LASER_CMD_DYNAMIC_CONTROL && laser_dynamic_control(handle, params, ack_info) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "laser_dynamic_control(handle,params,ack_info)");
    }
    return 0;
}

}  // namespace

// The functions above have internal linkage, so callers reach them through this table.
const algo_ops_t algo_ops_laser = {
    .init = laser_init,
    .deinit = laser_deinit,
    .prepare = laser_prepare,
    .schedule = laser_schedule,
    .process_raw = laser_process_raw,
    .process_tag = laser_process_tag,
    .update_status = laser_update_status,
    .update_md = laser_update_md,
    .update_calibration = laser_update_calibration,
    .process_cmd = laser_process_cmd,
};
