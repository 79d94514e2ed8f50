// The VL53L0 ranging API as this firmware uses it: a platform interface of
// our own with the calls the laser driver makes, in the current generation
// (VL53L0_) and the older one (VL53L010_, revision 0 chips). The API keeps
// calibration and parameters in its device record and reaches the chip only
// through the platform port (vl53l0_platform.h). Register map (8-bit
// indexes, big-endian words; the chip model at sim/i2c/laser/ answers it):
//   0x00 start/stop: 0x01 single shot, 0x02 continuous, 0x04 timed, 0x00 stop
//   0x04 inter-measurement period, ms (dword)
//   0x0B interrupt clear (written 0x01)
//   0x13 interrupt status: bits 2..0 non-zero while a result waits
//   0x14 result block: status, -, spads (word), signal rate (word, 9.7),
//        ambient rate (word, 9.7), range mm (word), fraction, -
//   0x20 measurement time, us (dword); 0x24 maximum range, mm (word)
//   0x30 stop state: 0 once a stop has completed
//   0x4E/0x4F reference SPAD count and aperture flag; 0x4D written 0x01 runs
//        the SPAD management
//   0x80 static configuration; 0xC0 model id 0xEE; 0xC2 revision
//        (major << 4 | minor)
#pragma once
#include <cstdint>

typedef int8_t VL53L0_Error;
#define VL53L0_ERROR_NONE 0
#define VL53L0_ERROR_NOT_SUPPORTED ((VL53L0_Error)-5)
#define VL53L0_ERROR_TIME_OUT ((VL53L0_Error)-7)
#define VL53L0_ERROR_INVALID_PARAMS ((VL53L0_Error)-4)
#define VL53L0_ERROR_BUFFER_TOO_SMALL ((VL53L0_Error)-4)
#define VL53L0_ERROR_CONTROL_INTERFACE ((VL53L0_Error)-20)
#define VL53L0_ERROR_MODE_NOT_SUPPORTED ((VL53L0_Error)-8)
#define VL53L0_ERROR_NOT_READY ((VL53L0_Error)-10)

#define VL53L0_DEVICEMODE_SINGLE_RANGING 0
#define VL53L0_DEVICEMODE_CONTINUOUS_RANGING 1
#define VL53L0_DEVICEMODE_CONTINUOUS_TIMED_RANGING 3

#define VL53L0_CHECKENABLE_NUMBER_OF_CHECKS 4

// What the API keeps per device.
struct VL53L0_DeviceParameters_t {
    uint8_t DeviceMode;
    uint8_t pad[3];
    uint32_t InterMeasurementPeriodMilliSeconds;
    uint8_t XTalkCompensationEnable;
    uint8_t pad2[3];
    uint32_t XTalkCompensationRateMegaCps;   // 16.16
    int32_t RangeOffsetMicroMeters;
    uint8_t LimitChecksEnable[VL53L0_CHECKENABLE_NUMBER_OF_CHECKS];
    uint32_t LimitChecksValue[VL53L0_CHECKENABLE_NUMBER_OF_CHECKS];   // 16.16
    uint32_t MeasurementTimingBudgetMicroSeconds;
};

struct VL53L0_DevData_t {
    VL53L0_DeviceParameters_t CurrentParameters;
    uint8_t ProductRevisionMajor;
    uint8_t ProductRevisionMinor;
    uint8_t StaticInitDone;
    uint8_t ReferenceSpadAperture;
    uint32_t ReferenceSpadCount;
};

// The device record: its data, then the bus address byte, the interface
// type and speed.
struct VL53L0_Dev_t {
    VL53L0_DevData_t Data;
    uint8_t I2cDevAddr;
    uint8_t comms_type;
    uint16_t comms_speed_khz;
};
typedef VL53L0_Dev_t *VL53L0_DEV;

struct VL53L0_DeviceInfo_t {
    char Name[32];
    char Type[32];
    char ProductId[32];
    uint8_t ProductType;
    uint8_t ProductRevisionMajor;
    uint8_t ProductRevisionMinor;
};

struct VL53L0_Version_t {
    uint32_t revision;
    uint8_t major;
    uint8_t minor;
    uint8_t build;
};

struct VL53L0_RangingMeasurementData_t {
    uint32_t TimeStamp;
    uint32_t MeasurementTimeUsec;
    uint16_t RangeMilliMeter;
    uint16_t RangeDMaxMilliMeter;
    uint32_t SignalRateRtnMegaCps;    // 16.16
    uint32_t AmbientRateRtnMegaCps;   // 16.16
    uint16_t EffectiveSpadRtnCount;   // 8.8
    uint8_t ZoneId;
    uint8_t RangeFractionalPart;
    uint8_t RangeStatus;
};

// Both generations.
#define VL53L0_API_BOTH(ret, name, ...) \
    ret VL53L0_##name(__VA_ARGS__);     \
    ret VL53L010_##name(__VA_ARGS__)

VL53L0_Error VL53L0_DataInit(VL53L0_DEV Dev);
VL53L0_Error VL53L0_GetDeviceInfo(VL53L0_DEV Dev, VL53L0_DeviceInfo_t *info);
VL53L0_API_BOTH(VL53L0_Error, GetVersion, VL53L0_Version_t *version);
VL53L0_API_BOTH(VL53L0_Error, StaticInit, VL53L0_DEV Dev);
VL53L0_Error VL53L0_PerformRefCalibration(VL53L0_DEV Dev, uint8_t *vhv, uint8_t *phase);
VL53L0_API_BOTH(VL53L0_Error, SetDeviceMode, VL53L0_DEV Dev, uint8_t mode);
VL53L0_API_BOTH(VL53L0_Error, SetInterMeasurementPeriodMilliSeconds, VL53L0_DEV Dev, uint32_t ms);
VL53L0_API_BOTH(VL53L0_Error, StartMeasurement, VL53L0_DEV Dev);
VL53L0_API_BOTH(VL53L0_Error, StopMeasurement, VL53L0_DEV Dev);
VL53L0_API_BOTH(VL53L0_Error, PerformSingleRangingMeasurement, VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d);
VL53L0_Error VL53L0_GetMeasurementDataReady(VL53L0_DEV Dev, uint8_t *ready);
VL53L0_API_BOTH(VL53L0_Error, GetRangingMeasurementData, VL53L0_DEV Dev, VL53L0_RangingMeasurementData_t *d);
VL53L0_API_BOTH(VL53L0_Error, ClearInterruptMask, VL53L0_DEV Dev, uint32_t mask);
VL53L0_API_BOTH(VL53L0_Error, GetDeviceParameters, VL53L0_DEV Dev, VL53L0_DeviceParameters_t *p);
VL53L0_Error VL53L0_GetStopCompletedStatus(VL53L0_DEV Dev, uint32_t *status);
VL53L0_API_BOTH(VL53L0_Error, SetOffsetCalibrationDataMicroMeter, VL53L0_DEV Dev, int32_t um);
VL53L0_API_BOTH(VL53L0_Error, GetOffsetCalibrationDataMicroMeter, VL53L0_DEV Dev, int32_t *um);
VL53L0_API_BOTH(VL53L0_Error, SetXTalkCompensationEnable, VL53L0_DEV Dev, uint8_t enable);
VL53L0_API_BOTH(VL53L0_Error, SetXTalkCompensationRateMegaCps, VL53L0_DEV Dev, uint32_t rate);
VL53L0_API_BOTH(VL53L0_Error, GetXTalkCompensationRateMegaCps, VL53L0_DEV Dev, uint32_t *rate);
VL53L0_Error VL53L0_SetLimitCheckEnable(VL53L0_DEV Dev, uint16_t id, uint8_t enable);
VL53L0_Error VL53L0_SetLimitCheckValue(VL53L0_DEV Dev, uint16_t id, uint32_t value);
VL53L0_Error VL53L0_GetLimitCheckValue(VL53L0_DEV Dev, uint16_t id, uint32_t *value);
VL53L0_API_BOTH(VL53L0_Error, SetMeasurementTimingBudgetMicroSeconds, VL53L0_DEV Dev, uint32_t us);
VL53L0_API_BOTH(VL53L0_Error, GetMeasurementTimingBudgetMicroSeconds, VL53L0_DEV Dev, uint32_t *us);
VL53L0_Error VL53L0_PerformRefSpadManagement(VL53L0_DEV Dev, uint32_t *count, uint8_t *aperture);
VL53L0_Error VL53L0_SetReferenceSpads(VL53L0_DEV Dev, uint32_t count, uint8_t aperture);
