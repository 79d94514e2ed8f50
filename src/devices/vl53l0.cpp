// VL53L0 ranging driver: objects, bring-up and the measurement cycle.
#include "devices/vl53l0.h"

#include <cstring>

#include "devices/vl53l0_platform.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Drives the ranging sensor through two API families, VL53L0_ and VL53L010_, picked by the chip
// revision that init reads and stores in the object. Init has to come first, because it also
// creates the mutex that start, stop, data reads and the stop-complete query take. Start records
// the mode, and the later calls branch on it: single ranging touches the device only when data is
// read, the other modes run between start and stop. Failures in this cycle are returned and also
// gathered as bits in err_code, which the monitor calls hand over and reset.
#define TAG LASER_VL53L0_TAG

#define VL53L0_DATAINIT_TRIES 5
#define VL53L0_DATAINIT_PAUSE_MS 2u
#define VL53L0_DATA_READY_POLLS 200
#define VL53L0_CLEAR_MASK 4u
#define VL53L0_REVISION_MAJOR 1u

// Set once a stop has been confirmed; cleared by every start (all objects).
static uint32_t s_stop_completed = 0;

// Logs under the caller's name, passed in as func, so a failed lock can be traced to the operation
// that asked for it. The failure is only logged, not returned.
void vl53l0_lock(laser_dev_t *laser, const char *func)
{
    if (os_mutex_lock(laser->mutex) != 0) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", TAG, func, __LINE__, "'%s' failed\n", "os_mutex_lock(laser->mutex)");
    }
}

void vl53l0_unlock(laser_dev_t *laser, const char *func)
{
    if (os_mutex_unlock(laser->mutex) != 0) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", TAG, func, __LINE__, "'%s' failed\n", "os_mutex_unlock(laser->mutex)");
    }
}

// Revision 1 selects the VL53L0_ family and 0 the VL53L010_ family. Objects start at 0, so the
// answer means something only once init has stored the value read from the chip.
static bool vl53l0_current_api(const laser_dev_t *laser)
{
    return laser->revision == 1;
}

// The generation's prefix in log lines.
static const char *vl53l0_api_name(const laser_dev_t *laser)
{
    return vl53l0_current_api(laser) ? "VL53L0" : "VL53L010";
}

// Pastes the call name onto both prefixes and runs just one of the two calls, so the arguments are
// evaluated once. A name used here must exist in both families and accept the same arguments.
#define VL53L0_API(laser, name, ...) \
    (vl53l0_current_api(laser) ? VL53L0_##name(__VA_ARGS__) : VL53L010_##name(__VA_ARGS__))

// Runs data init, identity check and static init in that order, each step only if st is still
// clean, so the first error falls through to the common exit, which records VL53L0_ERR_INIT. The
// object's own lock is not taken here.
static int laser_vl53l0_init(laser_dev_t *laser)
{
    ISP_LOGI(TAG, "enter!\n");
    // The object's mutex and API record are dereferenced.
    if (laser == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    // Created on the first init only; a repeated init keeps the existing mutex.
    if (laser->mutex == nullptr) {
        uint32_t r = os_mutex_init(&laser->mutex);
        if (r != 0) {
            ISP_LOG_FAILED(TAG, "os_mutex_init(&laser->mutex)");
            return (int)r;
        }
        ISP_LOGI(TAG, "os_mutex_init(&laser->mutex) ok!\n");
    }
    VL53L0_DEV dev = &laser->dev;
    VL53L0_Error st = VL53L0_ERROR_NONE;
    // Up to five tries, each followed by the 2 ms pause, the successful one included, so the chip
    // gets that pause before its identity is read. After five failures the last status is the one
    // reported.
    for (int i = 0; i < VL53L0_DATAINIT_TRIES; i++) {
        st = VL53L0_DataInit(dev);
        ISP_LOGI(TAG, "Call of VL53L0_DataInit Status = %d\n", st);
        (void)os_mdelay(VL53L0_DATAINIT_PAUSE_MS);
        if (st == VL53L0_ERROR_NONE) {
            break;
        }
    }
    VL53L0_DeviceInfo_t info;
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_GetDeviceInfo(dev, &info);
        ISP_LOGI(TAG, "Call of VL53L0_GetDeviceInfo Status = %d\n", st);
    }
    if (st == VL53L0_ERROR_NONE) {
        ISP_LOGI(TAG, "VL53L0_GetDeviceInfo:\n");
        ISP_LOGI(TAG, "Device Name : %s\n", info.Name);
        ISP_LOGI(TAG, "Device Type : %s\n", info.Type);
        ISP_LOGI(TAG, "Device ID : %s\n", info.ProductId);
        ISP_LOGI(TAG, "ProductRevisionMajor : %d\n", info.ProductRevisionMajor);
        ISP_LOGI(TAG, "ProductRevisionMinor : %d\n", info.ProductRevisionMinor);
        // Accepts 1.0 and 1.1 only. A chip reporting 1.2 or 2.0 gets NOT_SUPPORTED, which skips
        // static init and leaves laser->revision as it was.
        if (info.ProductRevisionMajor != VL53L0_REVISION_MAJOR || info.ProductRevisionMinor > 1) {
            ISP_LOGE(TAG, "Error expected cut 1.1\x01.0 but found cut %d.%d\n", info.ProductRevisionMajor,
                     info.ProductRevisionMinor);
            st = VL53L0_ERROR_NOT_SUPPORTED;
        }
    }
    VL53L0_Version_t ver = {};
    if (st == VL53L0_ERROR_NONE) {
        // Stored before static init, since the choice of family here and in every later VL53L0_API
        // call depends on it.
        laser->revision = info.ProductRevisionMinor;
        if (laser->revision == 1) {
            (void)VL53L0_GetVersion(&ver);
            st = VL53L0_StaticInit(dev);
            ISP_LOGI(TAG, "Call of VL53L0_StaticInit Status = %d\n", st);
            if (st == VL53L0_ERROR_NONE) {
                // The two calibration results are needed only as output arguments and are dropped;
                // what counts is the status. Revision 0 goes without this step.
                uint8_t vhv = 0, phase = 0;
                st = VL53L0_PerformRefCalibration(dev, &vhv, &phase);
                ISP_LOGI(TAG, "Call of VL53L0_PerformRefCalibration Status = %d\n", st);
            }
        } else {
            (void)VL53L010_GetVersion(&ver);
            st = VL53L010_StaticInit(dev);
            ISP_LOGI(TAG, "Call of VL53L010_StaticInit Status = %d\n", st);
        }
        ISP_LOGI(TAG, "VL53L0 API Version : Your firmware has %d.%d.%d (revision %d)\n", ver.major, ver.minor,
                 ver.build, (int)ver.revision);
    }
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_INIT_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_INIT;
        return st;
    }
    ISP_LOGI(TAG, "init OK!\n");
    return 0;
}

// Sets the mode, then the period, then starts measuring, stopping at the first failure. period_ms
// matters only in the continuous timed mode.
static int laser_vl53l0_start(laser_dev_t *laser, uint8_t mode, uint32_t period_ms)
{
    vl53l0_lock(laser, __func__);
    ISP_LOGI(TAG, "enter!\n");
    // A running sensor keeps its mode and period: the new arguments are ignored and 0 is returned.
    // To change either, stop first.
    if (laser->started == 1) {
        ISP_LOGI(TAG, "laser is started,just return\n");
        vl53l0_unlock(laser, __func__);
        return 0;
    }
    // Kept in the object because stop, the data read and the stop-complete query all choose their
    // path by it.
    laser->mode = mode;
    laser->started = 0;
    s_stop_completed = 0;
    VL53L0_Error st = VL53L0_ERROR_NONE;
    const char *gen = vl53l0_api_name(laser);
    // Single ranging starts nothing on the device, but started is still set below, as the data
    // read returns early without it.
    if (mode == VL53L0_DEVICEMODE_SINGLE_RANGING) {
        ISP_LOGI(TAG, "single mode ignore start/stop, just return!\n");
    } else {
        st = VL53L0_API(laser, SetDeviceMode, &laser->dev, mode);
        ISP_LOGI(TAG, "Call of %s_SetDeviceMode status =%d\n", gen, st);
        if (st == VL53L0_ERROR_NONE && mode == VL53L0_DEVICEMODE_CONTINUOUS_TIMED_RANGING) {
            st = VL53L0_API(laser, SetInterMeasurementPeriodMilliSeconds, &laser->dev, period_ms);
            ISP_LOGI(TAG,
                     "Call of %s_SetInterMeasurementPeriodMilliSeconds status =%d,"
                     "InterMeasurementPeriodMilliSeconds =%d\n",
                     gen, st, (int)period_ms);
        }
        if (st == VL53L0_ERROR_NONE) {
            st = VL53L0_API(laser, StartMeasurement, &laser->dev);
            ISP_LOGI(TAG, "Call of %s_StartMeasurement status =%d\n", gen, st);
        }
    }
    // started stays 0 on this path, so a later start runs the whole sequence again.
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_START_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_START;
        vl53l0_unlock(laser, __func__);
        return st;
    }
    ISP_LOGI(TAG, "laser start OK!\n");
    laser->started = 1;
    vl53l0_unlock(laser, __func__);
    return 0;
}

// Ends a continuous measurement; in single mode it only clears started. The mode is left in place,
// since the stop-complete query still reads it afterwards.
static int laser_vl53l0_stop(laser_dev_t *laser)
{
    vl53l0_lock(laser, __func__);
    ISP_LOGI(TAG, "enter!\n");
    if (laser->started == 0) {
        ISP_LOGI(TAG, "laser is stoped , just return\n");
        vl53l0_unlock(laser, __func__);
        return 0;
    }
    VL53L0_Error st = VL53L0_ERROR_NONE;
    if (laser->mode == VL53L0_DEVICEMODE_SINGLE_RANGING) {
        ISP_LOGI(TAG, "single mode ignore start/stop, just return!\n");
    } else {
        st = VL53L0_API(laser, StopMeasurement, &laser->dev);
        ISP_LOGI(TAG, "Call of %s_StopMeasurement status =%d\n", vl53l0_api_name(laser), st);
    }
    // started stays 1 after a failure, so the caller can call stop again and reach the device.
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_STOP_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_STOP;
        vl53l0_unlock(laser, __func__);
        return st;
    }
    ISP_LOGI(TAG, "laser stop OK!\n");
    laser->started = 0;
    vl53l0_unlock(laser, __func__);
    return 0;
}

// Polls up to 200 times with the API's polling delay after each miss, then gives TIME_OUT. A
// failed poll ends the wait at once with its own error. The caller holds the object's lock
// throughout, so start and stop on this object wait too.
static VL53L0_Error vl53l0_wait_data_ready(laser_dev_t *laser)
{
    for (int i = 0; i < VL53L0_DATA_READY_POLLS; i++) {
        uint8_t ready = 0;
        VL53L0_Error st = VL53L0_GetMeasurementDataReady(&laser->dev, &ready);
        if (st != VL53L0_ERROR_NONE) {
            return st;
        }
        if (ready == 1) {
            return VL53L0_ERROR_NONE;
        }
        (void)VL53L0_PollingDelay(&laser->dev);
    }
    return VL53L0_ERROR_TIME_OUT;
}

// Fetches one result under the lock, then converts it from the local copies after unlocking. When
// the laser is not started it returns 0 and leaves data untouched, so 0 alone does not prove a new
// reading.
int laser_vl53l0_get_data(laser_dev_t *laser, laser_data_t *data)
{
    VL53L0_RangingMeasurementData_t rd;
    VL53L0_DeviceParameters_t par;
    // Single mode never fills par, so the limits, timing budget, crosstalk and RIT are reported as
    // 0 there.
    memset(&rd, 0, sizeof(rd));
    memset(&par, 0, sizeof(par));
    vl53l0_lock(laser, __func__);
    if (laser->started == 0) {
        ISP_LOGI(TAG, "laser is not start,just return\n");
        vl53l0_unlock(laser, __func__);
        return 0;
    }
    VL53L0_Error st;
    // This one call does the whole measurement, so no data-ready wait comes before it.
    if (laser->mode == VL53L0_DEVICEMODE_SINGLE_RANGING) {
        st = VL53L0_API(laser, PerformSingleRangingMeasurement, &laser->dev, &rd);
    } else {
        st = vl53l0_wait_data_ready(laser);
        if (st == VL53L0_ERROR_NONE) {
            // The interrupt is cleared after the read whether or not the read worked, and the
            // result of the clear is not checked. Parameters are fetched only after a good read.
            st = VL53L0_API(laser, GetRangingMeasurementData, &laser->dev, &rd);
            (void)VL53L0_API(laser, ClearInterruptMask, &laser->dev, VL53L0_CLEAR_MASK);
            if (st == VL53L0_ERROR_NONE) {
                st = VL53L0_API(laser, GetDeviceParameters, &laser->dev, &par);
            }
        }
    }
    vl53l0_unlock(laser, __func__);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_GET_DATA_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_GET_DATA;
        return st;
    }
    // A null record would be written through: the result read stands, only
    // the copy is left out.
    if (data == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    data->RangeMilliMeter = rd.RangeMilliMeter;
    data->RangeFractionalPart = rd.RangeFractionalPart;
    data->RangeDMaxMilliMeter = rd.RangeDMaxMilliMeter;
    data->MeasurementTimeUsec = rd.MeasurementTimeUsec;
    data->SignalRateRtnMegaCps = rd.SignalRateRtnMegaCps;
    data->AmbientRateRtnMegaCps = rd.AmbientRateRtnMegaCps;
    data->EffectiveSpadRtnCount = rd.EffectiveSpadRtnCount;
    data->RangeStatus = rd.RangeStatus;
    // Drops the fraction of a 16.16 value: 1179648 (18.0) gives 18. The signal limit below is
    // scaled by 100 first to keep two decimals: 16384 (0.25) gives 1638400 >> 16 = 25.
    data->SigmaLimitValue = par.LimitChecksValue[0] >> 16;
    // x 100 in 64 bits: a limit near the top of its 16.16 word would wrap in
    // 32 and report a limit near 0.
    data->SignalLimitValue = (uint32_t)(((uint64_t)par.LimitChecksValue[1] * 100u) >> 16);
    // Microseconds to whole milliseconds, rounded down: 33000 gives 33.
    data->timingBudget = par.MeasurementTimingBudgetMicroSeconds / 1000u;
    data->xtalk = par.XTalkCompensationRateMegaCps;
    data->RIT = par.LimitChecksValue[3];
    ISP_LOGI(TAG,
             "RangeMilliMeter %d, RangeStatus %d, SignalRateRtnMegaCps %d, AmbientRateRtnMegaCps %d, "
             "EffectiveSpadRtnCount %d,MeasurementTimeUsec %d, RangeDMaxMilliMeter %d, RangeFractionalPart %d\n",
             data->RangeMilliMeter, data->RangeStatus, (int)data->SignalRateRtnMegaCps,
             (int)data->AmbientRateRtnMegaCps, data->EffectiveSpadRtnCount, (int)data->MeasurementTimeUsec,
             data->RangeDMaxMilliMeter, data->RangeFractionalPart);
    ISP_LOGI(TAG, "SigmaLimitValue %d, SignalLimitValue %d, timingBudget %d, xtalk %d, RIT %d\n",
             (int)data->SigmaLimitValue, (int)data->SignalLimitValue, (int)data->timingBudget, (int)data->xtalk,
             (int)data->RIT);
    return 0;
}

// Meant to be called repeatedly after a stop: 0 means finished or nothing to wait for, -1 that the
// stop is still pending or its status could not be read, and any other value is the error of the
// interrupt clear.
static int laser_vl53l0_get_stop_complete_status(laser_dev_t *laser)
{
    vl53l0_lock(laser, __func__);
    ISP_LOGI(TAG, "enter\n");
    int ret = 0;
    // Revision 0 and single mode have no stop to wait for here, so both answer 0 without asking
    // the device.
    if (laser->revision == 0) {
        ISP_LOGI(TAG, "laser cut1.0 is not support\n");
    } else if (laser->mode == VL53L0_DEVICEMODE_SINGLE_RANGING) {
        ISP_LOGI(TAG, "single mode ignore wait stop, just return!\n");
    } else if (s_stop_completed != 0) {
        ISP_LOGI(TAG, "laser is stop completed,just return\n");
    } else {
        uint32_t status = 0;
        VL53L0_Error st = VL53L0_GetStopCompletedStatus(&laser->dev, &status);
        // A status of 0 means the stop has completed; a nonzero status and a failed query are
        // treated alike, so the caller simply asks again.
        if (st != VL53L0_ERROR_NONE || status != 0) {
            ISP_LOGI(TAG, "laser is not stop complete\n");
            ret = -1;
        } else {
            st = VL53L0_ClearInterruptMask(&laser->dev, VL53L0_CLEAR_MASK);
            ISP_LOGI(TAG, "Call of VL53L0_ClearInterruptMask status =%d\n", st);
            if (st != VL53L0_ERROR_NONE) {
                ISP_LOGE(TAG, "laser stop complete fail\n");
                ret = st;
            } else {
                ISP_LOGI(TAG, "laser stop complete ok\n");
                // Set only after the interrupt clear has succeeded, so a failed clear is retried
                // on the next call, while later calls after a success skip the device.
                s_stop_completed = 1;
            }
        }
    }
    vl53l0_unlock(laser, __func__);
    return ret;
}

// ORs into the caller's word, so bits already there survive, then zeroes err_code: each recorded
// error is handed over once. With err_code 0x1 and *bits 0x4, the caller ends up with 0x5.
static int vl53l0_get_monitor_result(laser_dev_t *laser, uint32_t *bits)
{
    // Both are dereferenced.
    if (laser == nullptr || bits == nullptr) {
        return -22;
    }
    *bits |= laser->err_code;
    laser->err_code = 0;
    return 0;
}

// Adds bits to those already pending rather than replacing them; they stay until the next
// get_monitor_result.
static int vl53l0_set_monitor_result(laser_dev_t *laser, uint32_t bits)
{
    // The object is dereferenced.
    if (laser == nullptr) {
        return -22;
    }
    laser->err_code |= bits;
    return 0;
}

// No hardware work happens on open; the chip is brought up by the init operation.
static int vl53l0_open(hw_dev *d)
{
    (void)d;
    return 0;
}

// Only checks the pointer. It does not stop a running measurement, so stop has to be called
// separately.
static int vl53l0_release(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOGE(TAG, "to_laser_dev failed\n");
        return -22;
    }
    return 0;
}

static void vl53l0_dump(hw_dev *d)
{
    (void)d;
}

static const hw_dev_ops s_vl53l0_hw_ops = {.open = vl53l0_open, .release = vl53l0_release, .dump = vl53l0_dump};

// One constant table serves all three objects, so the operations find mode, revision and lock
// through the laser argument. The reserved slot is null, so a caller has to test it before use.
static const laser_ops_t s_vl53l0_ops = {
    .init = laser_vl53l0_init,
    .start = laser_vl53l0_start,
    .stop = laser_vl53l0_stop,
    .get_data = laser_vl53l0_get_data,
    .reserved = nullptr,
    .get_monitor_result = vl53l0_get_monitor_result,
    .set_monitor_result = vl53l0_set_monitor_result,
    .get_fov_info = vl53l0_get_fov_info,
    .set_fov_info = vl53l0_set_fov_info,
    .control = laser_vl53l0_control,
    .set_offset = laser_vl53l0_set_offset,
    .set_xtalk = laser_vl53l0_set_xtalk,
    .get_offset = laser_vl53l0_get_offset,
    .get_xtalk = laser_vl53l0_get_xtalk,
    .set_limit_check_value = laser_vl53l0_set_limit_check_value,
    .get_limit_check_value = laser_vl53l0_get_limit_check_value,
    .set_time_budget = laser_vl53l0_set_time_budget,
    .get_time_budget = laser_vl53l0_get_time_budget,
    .get_spad_info = vl53l0_get_spad_info,
    .set_spad_info = vl53l0_set_spad_info,
    .get_stop_complete_status = laser_vl53l0_get_stop_complete_status,
};

// The objects differ only in device id; all use address 0x29 and are told apart by the bus each is
// registered on. The mutex starts null, which is what makes the first init create it.
#define VL53L0_OBJECT(dev_id)                                                                          \
    {                                                                                                  \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = &s_vl53l0_hw_ops,     \
                          .node = {nullptr, nullptr}, .mutex = nullptr},                               \
                  .addr = 0x29, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST, .adapter = nullptr}, \
        .name = "VL53L0_ST", .revision = 0, .laser_ops = &s_vl53l0_ops, .list = {nullptr, nullptr},    \
        .err_code = 0, .fov = {0, 0, 0, 0, 0}, .mode = 0, .spad = {0, 0}, .mutex = nullptr, .started = 0, \
        .dev = {},                                                                                     \
    }

// The position in the array is also the bus index given at registration, so reordering the entries
// moves a device id to another bus. VL53L0_OBJECTS has to match the number of entries.
static laser_dev_t s_vl53l0_objs[] = {VL53L0_OBJECT(LASER_A), VL53L0_OBJECT(LASER_B), VL53L0_OBJECT(LASER_C)};
#define VL53L0_OBJECTS 3u

// All or nothing: if object 2 fails, objects 0 and 1 are unregistered again and the error is
// returned. The object that failed is not unregistered.
static int vl53l0_module_init(void)
{
    for (uint32_t i = 0; i < VL53L0_OBJECTS; i++) {
        int ret = laser_dev_register(&s_vl53l0_objs[i], i);
        if (ret != 0) {
            for (uint32_t j = 0; j < i; j++) {
                laser_dev_unregister(&s_vl53l0_objs[j]);
            }
            return ret;
        }
    }
    return 0;
}

static void vl53l0_module_exit(void)
{
    for (uint32_t i = 0; i < VL53L0_OBJECTS; i++) {
        laser_dev_unregister(&s_vl53l0_objs[i]);
    }
}

// Hooks registration and its undoing into the platform's ordered device init, at the position
// given by DEVICE_ORDER_LASER_VL53L0.
device_initcall_order(DEVICE_ORDER_LASER_VL53L0, vl53l0_module_init, vl53l0_module_exit);
