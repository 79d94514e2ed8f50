// VL53L0 ranging driver: calibration and parameter operations. Callers give
// offsets in millimetres (the API takes micrometres) and limit checks in
// their own units (the API takes 16.16).
#include <cstring>

#include "devices/vl53l0.h"
#include "platform/isp_log.h"

// Sits between the laser object and the ranging API for calibration, limits, timing budget, SPADs
// and field of view. The operations convert units, pick the API generation from the revision in
// the object and pass its device record down. API failures are mostly also noted as a bit in
// err_code, which this code only adds to and never clears. laser_vl53l0_control is the entry for
// calibration commands given as arrays of 32-bit words and dispatches to the same functions.
#define TAG LASER_VL53L0_TAG

#define VL53L0_LIMIT_SIGMA 0u
#define VL53L0_LIMIT_SIGNAL_RATE 1u
#define VL53L0_LIMIT_RIT 3u
#define VL53L0_LIMIT_IDS 4u
#define VL53L0_SPAD_TRIES 5
#define VL53L0_SPAD_PAUSE_MS 2u
#define UM_PER_MM 1000
#define US_PER_MS 1000u
#define VL53L0_U32_TOP 4294967295.0

// Any revision other than 1 goes to the older generation. The name must exist in both generations,
// so calls that only the current one has are made directly. Only the chosen call evaluates its
// arguments, but laser itself is evaluated in the test as well, so pass a plain pointer.
#define VL53L0_API(laser, name, ...) \
    ((laser)->revision == 1 ? VL53L0_##name(__VA_ARGS__) : VL53L010_##name(__VA_ARGS__))

// Converts to micrometres in 64 bits before narrowing: 25 mm becomes 25000, while 3000000 mm would
// be 3000000000 and is held at 2147483647. The laser pointer is used without a null test;
// laser_vl53l0_control makes one before calling.
int laser_vl53l0_set_offset(laser_dev_t *laser, int32_t offset_mm)
{
    // Held at the limits of the API's 32-bit micrometres: the product would
    // overflow and hand the chip an offset of the other sign.
    int64_t um = (int64_t)offset_mm * UM_PER_MM;
    um = um > INT32_MAX ? INT32_MAX : (um < INT32_MIN ? INT32_MIN : um);
    vl53l0_lock(laser, __func__);
    VL53L0_Error st = VL53L0_API(laser, SetOffsetCalibrationDataMicroMeter, &laser->dev, (int32_t)um);
    vl53l0_unlock(laser, __func__);
    ISP_LOGI(TAG, "offset %d, Status %d\n", (int)offset_mm, st);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_SET_OFFSET_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_SET_OFFSET;
    }
    return st;
}

// Inverse of laser_vl53l0_set_offset, with the caller's variable first holding the API's
// micrometres. The division drops the fraction toward zero, so 1500 reads as 1 mm and -1500 as -1
// mm.
int laser_vl53l0_get_offset(laser_dev_t *laser, int32_t *offset_mm)
{
    if (laser == nullptr || offset_mm == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    VL53L0_Error st = VL53L0_API(laser, GetOffsetCalibrationDataMicroMeter, &laser->dev, offset_mm);
    *offset_mm /= UM_PER_MM;
    ISP_LOGI(TAG, "laser sensor offset is %d, Status %d\n", (int)*offset_mm, st);
    if (st != VL53L0_ERROR_NONE) {
        laser->err_code |= VL53L0_ERR_GET_OFFSET;
    }
    return st;
}

// The rate goes to the API unconverted, so it must already be in 16.16: 65536 stands for 1.0.
// Setting a rate also turns compensation on, and a rate of 0 does not turn it off again.
int laser_vl53l0_set_xtalk(laser_dev_t *laser, uint32_t rate)
{
    vl53l0_lock(laser, __func__);
    VL53L0_Error st = VL53L0_API(laser, SetXTalkCompensationEnable, &laser->dev, 1);
    // Both calls run under one lock, so another operation taking it cannot come between the switch
    // and its rate.
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_API(laser, SetXTalkCompensationRateMegaCps, &laser->dev, rate);
    }
    vl53l0_unlock(laser, __func__);
    ISP_LOGI(TAG, "xtalk %d, Status %d\n", (int)rate, st);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_SET_XTALK_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_SET_XTALK;
    }
    return st;
}

// Returns the rate in the same 16.16 form that laser_vl53l0_set_xtalk takes, so a value read here
// can be written back unchanged.
int laser_vl53l0_get_xtalk(laser_dev_t *laser, uint32_t *rate)
{
    if (laser == nullptr || rate == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    VL53L0_Error st = VL53L0_API(laser, GetXTalkCompensationRateMegaCps, &laser->dev, rate);
    ISP_LOGI(TAG, "laser sensor xtalk is %d, Status %d\n", (int)*rate, st);
    if (st != VL53L0_ERROR_NONE) {
        laser->err_code |= VL53L0_ERR_GET_XTALK;
    }
    return st;
}

static const char *const s_cut10_text =
    "invalid arguments,laser cut1.0 is not support RIT and SIGNAL_REF_CLIP limit checkvalue\n";

// The caller's value in the API's 16.16, held at the top of 32 bits: a
// shifted or scaled value cut to 32 bits would hand the chip a limit near 0.
static uint32_t vl53l0_limit_to_q16(uint32_t id, uint32_t value)
{
    uint64_t q16;
    switch (id) {
    case VL53L0_LIMIT_SIGMA:
        // Whole units to 16.16: 60 becomes 3932160. From 65536 upwards the result no longer fits
        // and is held at the top.
        q16 = (uint64_t)value << 16;
        break;
    case VL53L0_LIMIT_SIGNAL_RATE:
        // The caller counts in hundredths: 25 becomes 1638400 / 100 = 16384, which is 0.25 in
        // 16.16. Shifting before dividing keeps the fraction, and the 64-bit intermediate cannot
        // overflow.
        q16 = ((uint64_t)value << 16) / 100u;
        break;
    case VL53L0_LIMIT_RIT: {
        // Tested in double: converting a value past 32 bits is undefined.
        double rit = (double)value * 1.5;
        return rit >= VL53L0_U32_TOP ? UINT32_MAX : (uint32_t)rit;
    }
    default:
        // With the ids the setter lets through, only id 2 gets here; its value must already be in
        // the API's form.
        return value;
    }
    return q16 > UINT32_MAX ? UINT32_MAX : (uint32_t)q16;
}

// Returns -22 for bad arguments, -5 on revision 0 chips and otherwise the API's status. Neither of
// the first two sets an err_code bit, as no API call was made.
int laser_vl53l0_set_limit_check_value(laser_dev_t *laser, uint32_t id, uint32_t value, uint32_t enable)
{
    if (laser == nullptr || id >= VL53L0_LIMIT_IDS || enable > 1) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    if (laser->revision == 0) {
        ISP_LOGE(TAG, "%s", s_cut10_text);
        return -5;
    }
    uint32_t q16 = vl53l0_limit_to_q16(id, value);
    VL53L0_Error st = VL53L0_SetLimitCheckEnable(&laser->dev, (uint16_t)id, (uint8_t)enable);
    // The value is passed on only when the check is being enabled. Disabling ignores the value
    // argument and keeps the limit stored earlier.
    if (st == VL53L0_ERROR_NONE && enable == 1) {
        st = VL53L0_SetLimitCheckValue(&laser->dev, (uint16_t)id, q16);
    }
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_SET_LIMIT_CHECK_VALUE_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_SET_LIMIT;
        return st;
    }
    ISP_LOGI(TAG, "limitCheckId %d, limitCheckValue %d\n", (int)id, (int)q16);
    return 0;
}

// Returns the API's converted number, not the one given to the setter: a limit of 60 set for id 0
// reads back as 3932160. Feeding it back into the setter would scale it a second time.
int laser_vl53l0_get_limit_check_value(laser_dev_t *laser, uint32_t id, uint32_t *value)
{
    if (laser == nullptr || value == nullptr || id >= VL53L0_LIMIT_IDS) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    if (laser->revision == 0) {
        ISP_LOGE(TAG, "%s", s_cut10_text);
        return -5;
    }
    VL53L0_Error st = VL53L0_GetLimitCheckValue(&laser->dev, (uint16_t)id, value);
    ISP_LOGI(TAG, "laser sensor limitCheckId %d, limitCheckValue %d,Status %d\n", (int)id, (int)*value, st);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_GET_LIMIT_CHECK_VALUE_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_GET_LIMIT;
    }
    return st;
}

// Takes milliseconds, while laser_vl53l0_get_time_budget returns microseconds: setting 33 reads
// back as 33000. The product is formed in 64 bits, so 5000000 ms is held at 4294967295 us instead
// of wrapping.
int laser_vl53l0_set_time_budget(laser_dev_t *laser, uint32_t budget_ms)
{
    if (laser == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    // Held at the top of the API's 32-bit microseconds: cut to 32 bits the
    // product would hand the chip a budget near 0.
    uint64_t us = (uint64_t)budget_ms * US_PER_MS;
    VL53L0_Error st = VL53L0_API(laser, SetMeasurementTimingBudgetMicroSeconds, &laser->dev,
                                 us > UINT32_MAX ? UINT32_MAX : (uint32_t)us);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_SET_TIME_BUDGET_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_SET_BUDGET;
    }
    return st;
}

int laser_vl53l0_get_time_budget(laser_dev_t *laser, uint32_t *budget_us)
{
    if (laser == nullptr || budget_us == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    VL53L0_Error st = VL53L0_API(laser, GetMeasurementTimingBudgetMicroSeconds, &laser->dev, budget_us);
    ISP_LOGI(TAG, "laser sensor timingBudget %d, Status %d\n", (int)*budget_us, st);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "LASER_GET_TIME_BUDGET_ERROR status = %d\n", st);
        laser->err_code |= VL53L0_ERR_GET_BUDGET;
    }
    return st;
}

// Runs SPAD management until it succeeds, at most five times, and keeps the result both in spad
// and in the laser object. On a revision other than 1 it returns 0 without filling spad, so 0
// alone does not prove that spad holds new values.
int vl53l0_get_spad_info(laser_dev_t *laser, laser_spad_t *spad)
{
    if (laser == nullptr || spad == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    if (laser->revision != 1) {
        ISP_LOGI(TAG, "laser->revision(%d) != 1, no spad function\n", laser->revision);
        return 0;
    }
    vl53l0_lock(laser, __func__);
    VL53L0_Error st = VL53L0_ERROR_NONE;
    // The lock is held over all tries and their pauses, so other operations that take it wait
    // until the last one ends. After a failed run st holds the status of the final try.
    for (int i = 0; i < VL53L0_SPAD_TRIES; i++) {
        uint32_t count = 0;
        uint8_t aperture = 0;
        st = VL53L0_PerformRefSpadManagement(&laser->dev, &count, &aperture);
        ISP_LOGI(TAG, "Call of VL53L0_PerformRefSpadManagement status = %d, refSpadCount(%d),isApertureSpads(%d)\n",
                 st, (int)count, aperture);
        (void)os_mdelay(VL53L0_SPAD_PAUSE_MS);
        if (st == VL53L0_ERROR_NONE) {
            spad->refSpadCount = count;
            spad->isApertureSpads = aperture;
            laser->spad = *spad;
            break;
        }
    }
    vl53l0_unlock(laser, __func__);
    if (st != VL53L0_ERROR_NONE) {
        ISP_LOGE(TAG, "get spad failed, status(%d)\n", st);
        laser->err_code |= VL53L0_ERR_INIT;
    }
    ISP_LOGI(TAG, "Status = %d\n", st);
    return st;
}

// The object's copy is taken before the chip is written, so laser->spad holds the requested values
// even when the returned status is an error. Other revisions return 0 and change nothing.
int vl53l0_set_spad_info(laser_dev_t *laser, laser_spad_t *spad)
{
    if (laser == nullptr || spad == nullptr) {
        ISP_LOGE(TAG, "invalid arguments\n");
        return -22;
    }
    if (laser->revision != 1) {
        ISP_LOGI(TAG, "laser->revision(%d) != 1, no spad function\n", laser->revision);
        return 0;
    }
    laser->spad = *spad;
    vl53l0_lock(laser, __func__);
    VL53L0_Error st = VL53L0_SetReferenceSpads(&laser->dev, spad->refSpadCount, spad->isApertureSpads);
    vl53l0_unlock(laser, __func__);
    ISP_LOGI(TAG, "Call of VL53L0_SetReferenceSpads status(%d),refSpadCount(%d),isApertureSpads(%d)\n", st,
             (int)spad->refSpadCount, spad->isApertureSpads);
    return st;
}

// Field-of-view data lives only in the laser object; neither this call nor its setter reaches the
// chip. Null pointers give -1 here, not the -22 of the other operations.
int vl53l0_get_fov_info(laser_dev_t *laser, laser_fov_t *fov)
{
    // A null object has no record to copy.
    if (laser == nullptr || fov == nullptr) {
        ISP_LOGE(TAG, "laser fov pointer is null\n");
        return -1;
    }
    *fov = laser->fov;
    return 0;
}

int vl53l0_set_fov_info(laser_dev_t *laser, laser_fov_t *fov)
{
    // A null object has no record to copy into.
    if (laser == nullptr || fov == nullptr) {
        ISP_LOGE(TAG, "laser fov pointer is null\n");
        return -1;
    }
    laser->fov = *fov;
    ISP_LOGI(TAG, "laser fov info: x=%f, y=%f, width=%f, height=%f, angle=%f\n", (double)fov->x, (double)fov->y,
             (double)fov->width, (double)fov->height, (double)fov->angle);
    return 0;
}

// Lays one measurement out in the result words. Words 0 to 2 are not written here, and after a
// failed read neither are 3 to 10; they stay at the zeros laser_vl53l0_control put there.
static int laser_vl53l0_calibrate_getdata(laser_dev_t *laser, uint32_t *res)
{
    laser_data_t d;
    memset(&d, 0, sizeof(d));
    int st = laser_vl53l0_get_data(laser, &d);
    if (st == 0) {
        res[3] = d.RangeMilliMeter;
        res[4] = d.EffectiveSpadRtnCount;
        res[5] = d.SignalRateRtnMegaCps;
        res[6] = d.RangeStatus;
        res[7] = d.RangeFractionalPart;
        res[8] = d.RangeDMaxMilliMeter;
        res[9] = d.MeasurementTimeUsec;
        res[10] = d.AmbientRateRtnMegaCps;
    }
    // Written on success and failure alike, so the reader can tell a failed read from a real
    // measurement of 0. A negative status appears in two's complement: -7 is stored as 4294967289.
    res[11] = (uint32_t)st;
    ISP_LOGI(TAG, "Status %d\n", st);
    return st;
}

// The result buffer must hold 12 words (48 bytes), and control must reach the word its command
// uses, up to index 7 for crosstalk. The offset and crosstalk commands report only through the
// return value and leave the result words at zero.
int laser_vl53l0_control(laser_dev_t *laser, void *control, void *result)
{
    ISP_LOGI(TAG, "%s enter\n", __func__);
    if (laser == nullptr || control == nullptr || result == nullptr) {
        return 22;
    }
    const uint32_t *ctl = static_cast<const uint32_t *>(control);
    uint32_t *res = static_cast<uint32_t *>(result);
    // The result is cleared before the command is read, so the two buffers must not overlap.
    memset(res, 0, VL53L0_CTRL_RESULT_WORDS * sizeof(uint32_t));
    switch (ctl[VL53L0_CTRL_CMD]) {
    case VL53L0_CMD_GETDATA:
        return laser_vl53l0_calibrate_getdata(laser, res);
    case VL53L0_CMD_OFFSET:
        // The unsigned word is read back as signed so that negative offsets pass through:
        // 4294967286 means -10 mm.
        return laser_vl53l0_set_offset(laser, (int32_t)ctl[VL53L0_CTRL_OFFSET]);
    case VL53L0_CMD_XTALK:
        return laser_vl53l0_set_xtalk(laser, ctl[VL53L0_CTRL_XTALK]);
    default:
        // An unknown command is not an error: it returns 0 with a result of zeros.
        return 0;
    }
}
