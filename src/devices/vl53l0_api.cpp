// The VL53L0 ranging API (both generations) over the platform port.
#include "devices/vl53l0_api.h"

#include <cstring>

#include "devices/vl53l0_platform.h"

// Drives the ranging chip through register reads and writes and keeps its settings in the caller's
// device record. VL53L0_DataInit has to come first because it zeroes that record's data; static
// configuration, mode and period follow, then a start. A result is polled for through the
// interrupt status, read from the chip and acknowledged with an interrupt clear. Both generations
// run the same code underneath and differ here only in the version they report and the static
// configuration byte they load. Where a register write has a copy in the record, the copy changes
// only after the bus call succeeds.
#define REG_SYSRANGE_START 0x00u
#define REG_INTERMEASUREMENT_MS 0x04u
#define REG_INTERRUPT_CLEAR 0x0Bu
#define REG_INTERRUPT_STATUS 0x13u
#define REG_RESULT_BLOCK 0x14u
#define REG_MEASUREMENT_TIME 0x20u
#define REG_DMAX 0x24u
#define REG_STOP_STATE 0x30u
#define REG_SPAD_RUN 0x4Du
#define REG_SPAD_COUNT 0x4Eu
#define REG_SPAD_APERTURE 0x4Fu
#define REG_STATIC_CONFIG 0x80u
#define REG_MODEL_ID 0xC0u
#define REG_REVISION 0xC2u

#define START_SINGLE 0x01u
#define START_CONTINUOUS 0x02u
#define START_TIMED 0x04u
#define STOP 0x00u
#define MODEL_ID 0xEEu
#define RESULT_BLOCK_SIZE 12u
// A count of polls, not a time: the real limit is this many status reads plus the platform's
// polling delay after each.
#define SINGLE_SHOT_POLLS 100
#define DEFAULT_TIMING_BUDGET_US 33000u
// The static configuration each generation loads.
#define STATIC_CONFIG_CURRENT 0x01u
#define STATIC_CONFIG_OLDER 0x10u
// Rates come from the chip in 9.7 fixed point.
#define RATE_9_7_TO_16_16 9u

// Version of each generation of this API.
static const VL53L0_Version_t s_version_current = {.revision = 4606, .major = 1, .minor = 0, .build = 2};
static const VL53L0_Version_t s_version_older = {.revision = 3090, .major = 1, .minor = 0, .build = 0};

// Checks the model id before touching the record, so a failed read or a wrong chip leaves the old
// data in place. On success everything the API remembers is lost, including revision, static-init
// flag and reference SPADs, so this must run before the calls that fill them.
VL53L0_Error VL53L0_DataInit(VL53L0_DEV Dev)
{
    uint8_t id = 0;
    VL53L0_Error st = VL53L0_RdByte(Dev, REG_MODEL_ID, &id);
    if (st != VL53L0_ERROR_NONE) {
        return st;
    }
    if (id != MODEL_ID) {
        return VL53L0_ERROR_NOT_READY;
    }
    // Only Data is cleared; the bus address and interface fields after it must survive, since the
    // platform port is handed this same record. Zero also makes the mode single ranging.
    memset(&Dev->Data, 0, sizeof(Dev->Data));
    Dev->Data.CurrentParameters.MeasurementTimingBudgetMicroSeconds = DEFAULT_TIMING_BUDGET_US;
    for (uint32_t i = 0; i < VL53L0_CHECKENABLE_NUMBER_OF_CHECKS; i++) {
        Dev->Data.CurrentParameters.LimitChecksEnable[i] = 1;
    }
    return VL53L0_ERROR_NONE;
}

// Must run after VL53L0_DataInit, which would wipe the revision stored in the record here. The
// strings and product type are fixed; only the revision comes from the chip, and info is left
// untouched when that read fails.
VL53L0_Error VL53L0_GetDeviceInfo(VL53L0_DEV Dev, VL53L0_DeviceInfo_t *info)
{
    uint8_t rev = 0;
    VL53L0_Error st = VL53L0_RdByte(Dev, REG_REVISION, &rev);
    if (st != VL53L0_ERROR_NONE) {
        return st;
    }
    memset(info, 0, sizeof(*info));
    strcpy(info->Name, "VL53L0 ES1 or later");
    strcpy(info->Type, "VL53L0");
    strcpy(info->ProductId, "VL53L0CXV0DH/1$1");
    info->ProductType = 1;
    // The high nibble is the major and the low nibble the minor revision: 0x12 gives major 1,
    // minor 2.
    info->ProductRevisionMajor = (uint8_t)(rev >> 4);
    info->ProductRevisionMinor = (uint8_t)(rev & 0x0Fu);
    Dev->Data.ProductRevisionMajor = info->ProductRevisionMajor;
    Dev->Data.ProductRevisionMinor = info->ProductRevisionMinor;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_GetVersion(VL53L0_Version_t *version)
{
    *version = s_version_current;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_GetVersion(VL53L0_Version_t *version)
{
    *version = s_version_older;
    return VL53L0_ERROR_NONE;
}

// Loads the generation's configuration byte; StaticInitDone is set only once the chip has taken
// it.
static VL53L0_Error static_init(VL53L0_DEV Dev, uint8_t config)
{
    VL53L0_Error st = VL53L0_WrByte(Dev, REG_STATIC_CONFIG, config);
    if (st == VL53L0_ERROR_NONE) {
        Dev->Data.StaticInitDone = 1;
    }
    return st;
}

VL53L0_Error VL53L0_StaticInit(VL53L0_DEV Dev)
{
    return static_init(Dev, STATIC_CONFIG_CURRENT);
}

VL53L0_Error VL53L010_StaticInit(VL53L0_DEV Dev)
{
    return static_init(Dev, STATIC_CONFIG_OLDER);
}

// Polls until a result waits. A bus error ends the loop at once and is returned as it is, so
// VL53L0_ERROR_TIME_OUT means that every poll was answered but none reported a result.
static VL53L0_Error wait_ready(VL53L0_DEV Dev, int polls)
{
    for (int i = 0; i < polls; i++) {
        uint8_t ready = 0;
        VL53L0_Error st = VL53L0_GetMeasurementDataReady(Dev, &ready);
        if (st != VL53L0_ERROR_NONE) {
            return st;
        }
        if (ready == 1) {
            return VL53L0_ERROR_NONE;
        }
        (void)VL53L0_PollingDelay(Dev);
    }
    return VL53L0_ERROR_TIME_OUT;
}

// One single-shot measurement, its result discarded.
VL53L0_Error VL53L0_PerformRefCalibration(VL53L0_DEV Dev, uint8_t *vhv, uint8_t *phase)
{
    VL53L0_Error st = VL53L0_WrByte(Dev, REG_SYSRANGE_START, START_SINGLE);
    if (st == VL53L0_ERROR_NONE) {
        st = wait_ready(Dev, SINGLE_SHOT_POLLS);
    }
    if (st == VL53L0_ERROR_NONE) {
        // Without this clear the discarded result would keep the interrupt status set, and the
        // next wait_ready would take it for a fresh measurement.
        st = VL53L0_ClearInterruptMask(Dev, 0);
    }
    *vhv = 0;
    *phase = 0;
    return st;
}

// Only records the mode; the chip sees it when start_measurement turns it into a start command. A
// mode changed while ranging therefore has no effect until the next start. The accepted values are
// 0, 1 and 3, so 2 is refused and the old mode stays.
static VL53L0_Error set_device_mode(VL53L0_DEV Dev, uint8_t mode)
{
    if (mode != VL53L0_DEVICEMODE_SINGLE_RANGING && mode != VL53L0_DEVICEMODE_CONTINUOUS_RANGING &&
        mode != VL53L0_DEVICEMODE_CONTINUOUS_TIMED_RANGING) {
        return VL53L0_ERROR_MODE_NOT_SUPPORTED;
    }
    Dev->Data.CurrentParameters.DeviceMode = mode;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_SetDeviceMode(VL53L0_DEV Dev, uint8_t mode)
{
    return set_device_mode(Dev, mode);
}

VL53L0_Error VL53L010_SetDeviceMode(VL53L0_DEV Dev, uint8_t mode)
{
    return set_device_mode(Dev, mode);
}

// Writes the chip first and the record second, so after a bus error the record still holds the
// last period that was accepted.
static VL53L0_Error set_period(VL53L0_DEV Dev, uint32_t ms)
{
    VL53L0_Error st = VL53L0_WrDWord(Dev, REG_INTERMEASUREMENT_MS, ms);
    if (st == VL53L0_ERROR_NONE) {
        Dev->Data.CurrentParameters.InterMeasurementPeriodMilliSeconds = ms;
    }
    return st;
}

VL53L0_Error VL53L0_SetInterMeasurementPeriodMilliSeconds(VL53L0_DEV Dev, uint32_t ms)
{
    return set_period(Dev, ms);
}

VL53L0_Error VL53L010_SetInterMeasurementPeriodMilliSeconds(VL53L0_DEV Dev, uint32_t ms)
{
    return set_period(Dev, ms);
}

// Picks the start command from the recorded mode, which is not the command value itself: mode 3
// (timed) is sent as 0x04, mode 0 (single) as 0x01.
static VL53L0_Error start_measurement(VL53L0_DEV Dev)
{
    switch (Dev->Data.CurrentParameters.DeviceMode) {
    case VL53L0_DEVICEMODE_SINGLE_RANGING:
        return VL53L0_WrByte(Dev, REG_SYSRANGE_START, START_SINGLE);
    case VL53L0_DEVICEMODE_CONTINUOUS_RANGING:
        return VL53L0_WrByte(Dev, REG_SYSRANGE_START, START_CONTINUOUS);
    case VL53L0_DEVICEMODE_CONTINUOUS_TIMED_RANGING:
        return VL53L0_WrByte(Dev, REG_SYSRANGE_START, START_TIMED);
    default:
        return VL53L0_ERROR_MODE_NOT_SUPPORTED;
    }
}

VL53L0_Error VL53L0_StartMeasurement(VL53L0_DEV Dev)
{
    return start_measurement(Dev);
}

VL53L0_Error VL53L010_StartMeasurement(VL53L0_DEV Dev)
{
    return start_measurement(Dev);
}

// Returns as soon as the command is written; the chip may still be finishing.
// VL53L0_GetStopCompletedStatus tells when the stop is complete.
VL53L0_Error VL53L0_StopMeasurement(VL53L0_DEV Dev)
{
    return VL53L0_WrByte(Dev, REG_SYSRANGE_START, STOP);
}

VL53L0_Error VL53L010_StopMeasurement(VL53L0_DEV Dev)
{
    return VL53L0_WrByte(Dev, REG_SYSRANGE_START, STOP);
}

// Any of the low three status bits counts as ready; higher bits are masked off. On a bus error
// ready is set to 0, so it is defined whatever the return code.
VL53L0_Error VL53L0_GetMeasurementDataReady(VL53L0_DEV Dev, uint8_t *ready)
{
    uint8_t v = 0;
    VL53L0_Error st = VL53L0_RdByte(Dev, REG_INTERRUPT_STATUS, &v);
    *ready = (st == VL53L0_ERROR_NONE && (v & 0x07u) != 0) ? 1 : 0;
    return st;
}

// Makes three separate bus reads and fills d only after all of them succeed, so a failure leaves
// the caller's structure as it was. It neither waits nor clears the interrupt: the caller polls
// beforehand and clears afterwards.
static VL53L0_Error get_ranging_data(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    uint8_t b[RESULT_BLOCK_SIZE] = {};
    VL53L0_Error st = VL53L0_ReadMulti(Dev, REG_RESULT_BLOCK, b, RESULT_BLOCK_SIZE);
    uint32_t time_us = 0;
    uint16_t dmax = 0;
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_RdDWord(Dev, REG_MEASUREMENT_TIME, &time_us);
    }
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_RdWord(Dev, REG_DMAX, &dmax);
    }
    if (st != VL53L0_ERROR_NONE) {
        return st;
    }
    // Fields with no source in the registers, such as TimeStamp and ZoneId, are left at 0 by this.
    memset(d, 0, sizeof(*d));
    d->RangeStatus = b[0];
    d->EffectiveSpadRtnCount = (uint16_t)(b[2] << 8 | b[3]);
    // Words arrive high byte first. Going from 7 to 16 fraction bits is a shift by 9: bytes 0x01
    // 0x80 give 384, which is 3.0 in 9.7, and 384 << 9 = 196608 is 3.0 in 16.16. The largest word
    // still fits in 32 bits after the shift.
    d->SignalRateRtnMegaCps = (uint32_t)(b[4] << 8 | b[5]) << RATE_9_7_TO_16_16;
    d->AmbientRateRtnMegaCps = (uint32_t)(b[6] << 8 | b[7]) << RATE_9_7_TO_16_16;
    // Whole millimetres, high byte first: 0x04 0xD2 is 1234 mm. The fraction is kept apart in the
    // next field.
    d->RangeMilliMeter = (uint16_t)(b[8] << 8 | b[9]);
    d->RangeFractionalPart = b[10];
    d->MeasurementTimeUsec = time_us;
    d->RangeDMaxMilliMeter = dmax;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_GetRangingMeasurementData(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    return get_ranging_data(Dev, d);
}

VL53L0_Error VL53L010_GetRangingMeasurementData(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    return get_ranging_data(Dev, d);
}

// The mask has no influence: the same clear value is written whatever the caller passes.
VL53L0_Error VL53L0_ClearInterruptMask(VL53L0_DEV Dev, uint32_t mask)
{
    (void)mask;
    return VL53L0_WrByte(Dev, REG_INTERRUPT_CLEAR, 0x01);
}

VL53L0_Error VL53L010_ClearInterruptMask(VL53L0_DEV Dev, uint32_t mask)
{
    return VL53L0_ClearInterruptMask(Dev, mask);
}

// Always sends the single-shot command, whatever mode is recorded, and leaves the recorded mode
// alone. The call blocks while polling. The result is read before the interrupt is cleared, and
// the first error skips the steps after it.
static VL53L0_Error single_ranging(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    VL53L0_Error st = VL53L0_WrByte(Dev, REG_SYSRANGE_START, START_SINGLE);
    if (st == VL53L0_ERROR_NONE) {
        st = wait_ready(Dev, SINGLE_SHOT_POLLS);
    }
    if (st == VL53L0_ERROR_NONE) {
        st = get_ranging_data(Dev, d);
    }
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_ClearInterruptMask(Dev, 0);
    }
    return st;
}

VL53L0_Error VL53L0_PerformSingleRangingMeasurement(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    return single_ranging(Dev, d);
}

VL53L0_Error VL53L010_PerformSingleRangingMeasurement(VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d)
{
    return single_ranging(Dev, d);
}

// Hands out a copy of the record without asking the chip; later setter calls do not show up in it.
VL53L0_Error VL53L0_GetDeviceParameters(VL53L0_DEV Dev, VL53L0_DeviceParameters_t *p)
{
    *p = Dev->Data.CurrentParameters;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_GetDeviceParameters(VL53L0_DEV Dev, VL53L0_DeviceParameters_t *p)
{
    return VL53L0_GetDeviceParameters(Dev, p);
}

// A status of 0 means the stop has completed. On a bus error status is not written, so check the
// return code first.
VL53L0_Error VL53L0_GetStopCompletedStatus(VL53L0_DEV Dev, uint32_t *status)
{
    uint8_t v = 0;
    VL53L0_Error st = VL53L0_RdByte(Dev, REG_STOP_STATE, &v);
    if (st == VL53L0_ERROR_NONE) {
        *status = v;
    }
    return st;
}

// ---- calibration and parameters: kept in the device record ---------------------------------

VL53L0_Error VL53L0_SetOffsetCalibrationDataMicroMeter(VL53L0_DEV Dev, int32_t um)
{
    Dev->Data.CurrentParameters.RangeOffsetMicroMeters = um;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_SetOffsetCalibrationDataMicroMeter(VL53L0_DEV Dev, int32_t um)
{
    return VL53L0_SetOffsetCalibrationDataMicroMeter(Dev, um);
}

VL53L0_Error VL53L0_GetOffsetCalibrationDataMicroMeter(VL53L0_DEV Dev, int32_t *um)
{
    *um = Dev->Data.CurrentParameters.RangeOffsetMicroMeters;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_GetOffsetCalibrationDataMicroMeter(VL53L0_DEV Dev, int32_t *um)
{
    return VL53L0_GetOffsetCalibrationDataMicroMeter(Dev, um);
}

// The switch and the rate are separate settings: changing one leaves the other as it was. Any
// non-zero value is stored as 1.
VL53L0_Error VL53L0_SetXTalkCompensationEnable(VL53L0_DEV Dev, uint8_t enable)
{
    Dev->Data.CurrentParameters.XTalkCompensationEnable = enable != 0 ? 1 : 0;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_SetXTalkCompensationEnable(VL53L0_DEV Dev, uint8_t enable)
{
    return VL53L0_SetXTalkCompensationEnable(Dev, enable);
}

VL53L0_Error VL53L0_SetXTalkCompensationRateMegaCps(VL53L0_DEV Dev, uint32_t rate)
{
    Dev->Data.CurrentParameters.XTalkCompensationRateMegaCps = rate;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_SetXTalkCompensationRateMegaCps(VL53L0_DEV Dev, uint32_t rate)
{
    return VL53L0_SetXTalkCompensationRateMegaCps(Dev, rate);
}

VL53L0_Error VL53L0_GetXTalkCompensationRateMegaCps(VL53L0_DEV Dev, uint32_t *rate)
{
    *rate = Dev->Data.CurrentParameters.XTalkCompensationRateMegaCps;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_GetXTalkCompensationRateMegaCps(VL53L0_DEV Dev, uint32_t *rate)
{
    return VL53L0_GetXTalkCompensationRateMegaCps(Dev, rate);
}

// Unlike most setters, the limit-check calls have no older-generation twin. Turning a check off
// keeps its stored value.
VL53L0_Error VL53L0_SetLimitCheckEnable(VL53L0_DEV Dev, uint16_t id, uint8_t enable)
{
    // The checks are an array of that many entries.
    if (id >= VL53L0_CHECKENABLE_NUMBER_OF_CHECKS) {
        return VL53L0_ERROR_INVALID_PARAMS;
    }
    Dev->Data.CurrentParameters.LimitChecksEnable[id] = enable != 0 ? 1 : 0;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L0_SetLimitCheckValue(VL53L0_DEV Dev, uint16_t id, uint32_t value)
{
    // The checks are an array of that many entries.
    if (id >= VL53L0_CHECKENABLE_NUMBER_OF_CHECKS) {
        return VL53L0_ERROR_INVALID_PARAMS;
    }
    Dev->Data.CurrentParameters.LimitChecksValue[id] = value;
    return VL53L0_ERROR_NONE;
}

// Returns the value exactly as stored, in 16.16, whether or not the check is enabled. With an id
// out of range value is not written.
VL53L0_Error VL53L0_GetLimitCheckValue(VL53L0_DEV Dev, uint16_t id, uint32_t *value)
{
    // The checks are an array of that many entries.
    if (id >= VL53L0_CHECKENABLE_NUMBER_OF_CHECKS) {
        return VL53L0_ERROR_INVALID_PARAMS;
    }
    *value = Dev->Data.CurrentParameters.LimitChecksValue[id];
    return VL53L0_ERROR_NONE;
}

// Takes microseconds without a range test. Until it is called, the record holds the 33000 us set
// by VL53L0_DataInit.
VL53L0_Error VL53L0_SetMeasurementTimingBudgetMicroSeconds(VL53L0_DEV Dev, uint32_t us)
{
    Dev->Data.CurrentParameters.MeasurementTimingBudgetMicroSeconds = us;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_SetMeasurementTimingBudgetMicroSeconds(VL53L0_DEV Dev, uint32_t us)
{
    return VL53L0_SetMeasurementTimingBudgetMicroSeconds(Dev, us);
}

VL53L0_Error VL53L0_GetMeasurementTimingBudgetMicroSeconds(VL53L0_DEV Dev, uint32_t *us)
{
    *us = Dev->Data.CurrentParameters.MeasurementTimingBudgetMicroSeconds;
    return VL53L0_ERROR_NONE;
}

VL53L0_Error VL53L010_GetMeasurementTimingBudgetMicroSeconds(VL53L0_DEV Dev, uint32_t *us)
{
    return VL53L0_GetMeasurementTimingBudgetMicroSeconds(Dev, us);
}

// Has the chip find its reference SPADs, then reads back count and aperture flag. Outputs and
// record are filled together after both reads succeed, so a failure never leaves a new count
// paired with an old flag.
VL53L0_Error VL53L0_PerformRefSpadManagement(VL53L0_DEV Dev, uint32_t *count, uint8_t *aperture)
{
    uint8_t n = 0, ap = 0;
    VL53L0_Error st = VL53L0_WrByte(Dev, REG_SPAD_RUN, 0x01);
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_RdByte(Dev, REG_SPAD_COUNT, &n);
    }
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_RdByte(Dev, REG_SPAD_APERTURE, &ap);
    }
    if (st == VL53L0_ERROR_NONE) {
        *count = n;
        *aperture = ap;
        Dev->Data.ReferenceSpadCount = n;
        Dev->Data.ReferenceSpadAperture = ap;
    }
    return st;
}

VL53L0_Error VL53L0_SetReferenceSpads(VL53L0_DEV Dev, uint32_t count, uint8_t aperture)
{
    // The chip counts in one byte: a larger count is held at its top.
    VL53L0_Error st = VL53L0_WrByte(Dev, REG_SPAD_COUNT, count > 0xFFu ? (uint8_t)0xFF : (uint8_t)count);
    // The record is updated only after both registers are written; an error on the second leaves
    // the new count in the chip but the old pair in the record.
    if (st == VL53L0_ERROR_NONE) {
        st = VL53L0_WrByte(Dev, REG_SPAD_APERTURE, aperture);
    }
    if (st == VL53L0_ERROR_NONE) {
        Dev->Data.ReferenceSpadCount = count;
        Dev->Data.ReferenceSpadAperture = aperture;
    }
    return st;
}
