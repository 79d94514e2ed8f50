// LC898122 OIS controller (IMX278 modules): what the driver, its start-up,
// its servo and self-test routines and its calibration routines share. The
// routines take no device: they work on the OIS copy of the access layer's
// current device (ois_lc898122). Internal to src/devices.
#pragma once
#include <cstdint>
#include <cstring>

#include "devices/lc898122_access.h"

// Module rows (Ois_product).
#define LC898122_PRODUCT_SUNNY 0u
#define LC898122_PRODUCT_LITEON 1u
#define LC898122_PRODUCT_LG 2u
#define LC898122_PRODUCT_UNKNOWN 3u

// Chip version that several start-up steps depend on.
#define LC898122_CHIP_93 0x93u

// err_bits of the driver beyond the layer's read and write bits.
#define LC898122_ERR_HALL_CIRCLE 0x8000u

// Register and RAM addresses shared between the routine files.
#define LC898122_REG_CHIP_VERSION 0x027Eu
#define LC898122_REG_MODULE_VERSION 0x00FFu
#define LC898122_REG_FW_VERSION 0x02D0u
#define LC898122_REG_RAM_ACCESS 0x018Cu
#define LC898122_REG_SERVO_X 0x0170u
#define LC898122_REG_SERVO_Y 0x0171u
#define LC898122_REG_GYRO_LIMIT 0x0118u
#define LC898122_RAM_GYRO_GAIN_X 0x1020u
#define LC898122_RAM_GYRO_GAIN_Y 0x1120u
#define LC898122_RAM_GYRO_LIMIT_X 0x1029u
#define LC898122_RAM_GYRO_LIMIT_Y 0x1129u
#define LC898122_RAM_AF_TARGET 0x0380u

// Single-float bit patterns used by more than one file.
#define LC898122_F_ZERO 0x00000000u
#define LC898122_F_ONE 0x3F800000u

// A row of the module table: 36 bytes as stored.
struct lc898122_module_t {
    uint8_t MDL_VER;
    uint8_t FW_VER;
    uint8_t unused[2];
    uint32_t PWM_BREAK;
    uint32_t IDG2030;
    uint32_t GXGAIN_INI;
    uint32_t GYGAIN_INI;
    uint32_t SXQ_INI;
    uint32_t SYQ_INI;
    uint32_t G_45G_INI;
    uint32_t CRS_OX_OY;
};
static_assert(sizeof(lc898122_module_t) == 36, "module row");
extern const lc898122_module_t Product_ModuleData[2];

// The calibration record: 56 bytes of 16-bit words (EEPROM offsets 4-27 in
// order, then what the adjustment routines measure) and the chip setting
// byte.
struct lc898122_calib_t {
    uint16_t hall_bias_x;       // RAM 0x1479
    uint16_t hall_bias_y;       // RAM 0x14F9
    uint16_t hall_offset_x;     // RAM 0x147A
    uint16_t hall_offset_y;     // RAM 0x14FA
    uint16_t centre_x;          // RAM 0x1450
    uint16_t centre_y;          // RAM 0x14D0
    uint16_t loop_gain_x;       // RAM 0x10D3
    uint16_t loop_gain_y;       // RAM 0x11D3
    uint16_t sine_offset_x;     // RAM 0x1461 when the sine generator stops
    uint16_t sine_offset_y;     // RAM 0x14E1
    uint16_t gyro_offset_x;     // RAM 0x02A0
    uint16_t gyro_offset_y;     // RAM 0x02A2
    uint16_t rest_centre_x;
    uint16_t rest_centre_y;
    uint16_t hall_max_x;
    uint16_t hall_min_x;
    uint16_t hall_max_y;
    uint16_t hall_min_y;
    uint16_t hall_mid_x;
    uint16_t hall_mid_y;
    uint16_t adjust_status;
    uint16_t gyro_status;
    uint16_t reserved[5];
    uint8_t chip_setting;       // register 0x0257
    uint8_t pad;
};
static_assert(sizeof(lc898122_calib_t) == 56, "calibration record");

// The routine table, entries 0-38 in order.
struct lc898122_func_t {
    void (*OisStartupAll)(void);
    void (*OisStartup)(void);
    void (*OisStartupAf)(void);
    void (*AfBlockInit)(void);
    void (*RamAccessMode)(uint8_t mode);
    void (*ChipVersionInit)(void);
    void (*ChipCommand)(uint16_t mask, uint8_t command);
    void (*ServoAxis)(uint8_t axis, uint8_t on);
    uint32_t (*HallAdjustAll)(void);
    uint8_t (*ServoHold)(uint8_t mode);
    void (*StabiliseOnClear)(void);
    void (*PowerState)(uint8_t state);
    void (*StillMode)(uint8_t mode);
    void (*GyroGainAccess)(uint8_t mode, uint32_t *gain_x, uint32_t *gain_y);
    void (*GyroFilterMode)(uint8_t mode);
    uint16_t (*VersionWord)(void);
    uint8_t (*HallSelfTest)(void);
    uint8_t (*GyroSelfTest)(void);
    void (*AfTargetCode)(uint16_t code);
    void (*NoOperation)(void);
    void (*StabiliseOn)(void);
    void (*GyroFilterHold)(uint8_t mode);
    void (*SineGenerator)(uint8_t index, uint8_t mode);
    void (*ZoomGain)(uint8_t step);
    void (*HallOffsetAccess)(uint8_t mode, uint16_t *x, uint16_t *y);
    uint8_t (*GyroOffsetMeasure)(void);
    void (*RestCentreMeasure)(void);
    uint8_t (*GyroErrorStatus)(void);
    uint8_t (*DriverOutputMode)(uint8_t mode);
    int (*GyroFilterCoefficient)(uint8_t index);
    void (*ServoStart)(uint8_t first, uint8_t second);
    uint8_t (*HallRangeMeasure)(uint8_t axis, uint8_t mode);
    uint8_t (*HallBiasOffsetAdjust)(uint8_t control);
    void (*GyroFilterPresetA)(void);
    void (*GyroFilterPresetB)(void);
    void (*GyroGainOverride)(uint32_t gain_x, uint32_t gain_y);
    void (*GyroLimitGain)(uint8_t on);
    void (*ModeChange)(uint8_t mode);
    void (*MagnetismRead)(uint32_t *cen_x, uint32_t *cen_y, uint32_t *off_x, uint32_t *off_y);
};
static_assert(sizeof(lc898122_func_t) == 39 * sizeof(void *), "routine table");

// Driver state shared by the routine files.
extern uint32_t Ois_product;
extern lc898122_func_t Ois_func_278;
extern uint8_t MDL_VER, FW_VER;
extern uint32_t PWM_BREAK, IDG2030, GXGAIN_INI, GYGAIN_INI, SXQ_INI, SYQ_INI, G_45G_INI, CRS_OX_OY;
extern const uint8_t *CsFilRamDat;
extern float xLimit, yLimit;
extern lc898122_calib_t lc898122_calib;
extern uint8_t lc898122_chip_version;
extern uint8_t lc898122_driver_output;
extern uint8_t lc898122_filter_mode;

// Start-up (lc898122_startup.cpp).
void Sunny_func_init(void);
void Liteon_func_init(void);
void Variable_init(void);
void lc898122_ram_access_mode(uint8_t mode);
void lc898122_chip_command(uint16_t mask, uint8_t command);
void lc898122_gyro_filter_mode(uint8_t mode);
void lc898122_zoom_gain(uint8_t step);
// The filter tables (chunk lengths end with LC898122_CHUNK_END).
#define LC898122_CHUNK_END 0xFFu
#define LC898122_FIL_REG_BYTES 14u
#define LC898122_FIL_RAM_BYTES 958u
#define LC898122_FIL_RAM_CHUNKS 81u
extern const uint8_t CsFilRegDat[LC898122_FIL_REG_BYTES];
extern const uint8_t CsFilReg[5];
extern const uint8_t CsFilRamDat_SUNNY[LC898122_FIL_RAM_BYTES];
extern const uint8_t CsFilRamDat_LITEON[LC898122_FIL_RAM_BYTES];
extern const uint8_t CsFilRam[LC898122_FIL_RAM_CHUNKS + 1];

// Servo, stabilisation and self-tests (lc898122_servo.cpp).
void lc898122_servo_axis(uint8_t axis, uint8_t on);
uint8_t lc898122_servo_hold(uint8_t mode);
void lc898122_stabilise_on_clear(void);
void lc898122_stabilise_on(void);
void lc898122_still_mode(uint8_t mode);
void lc898122_af_target_code(uint16_t code);
void lc898122_servo_start(uint8_t first, uint8_t second);
void lc898122_gyro_limit_gain(uint8_t on);
void lc898122_hall_limit(uint8_t on);
void lc898122_mode_change(uint8_t mode);
void lc898122_magnetism_read(uint32_t *cen_x, uint32_t *cen_y, uint32_t *off_x, uint32_t *off_y);
uint8_t lc898122_hall_self_test(void);
uint8_t lc898122_gyro_self_test(void);
void lc898122_sine_generator(uint8_t index, uint8_t mode);
void lc898122_StbOnn(void);
bool lc898122_alive(void);
void lc898122_measure_filter(uint8_t mode);
// False when the chip stopped answering or the wait ran out (logged under
// `func`, the routine that waited).
bool lc898122_measure_wait(uint8_t mode, const char *func);
int16_t lc898122_single_measure(uint16_t source);
// The same, telling whether the measurement finished and its word arrived
// (`value` is 0 otherwise).
bool lc898122_single_measure_read(uint16_t source, int16_t *value);
void lc898122_gyro_output(uint8_t mode);

// Calibration and auxiliary routines (lc898122_aux.cpp).
void lc898122_startup_all(void);
uint32_t lc898122_hall_adjust_all(void);
void lc898122_power_state(uint8_t state);
void lc898122_gyro_gain_access(uint8_t mode, uint32_t *gain_x, uint32_t *gain_y);
uint16_t lc898122_version_word(void);
void lc898122_no_operation(void);
void lc898122_gyro_filter_hold(uint8_t mode);
void lc898122_hall_offset_access(uint8_t mode, uint16_t *x, uint16_t *y);
uint8_t lc898122_gyro_offset_measure(void);
void lc898122_rest_centre_measure(void);
uint8_t lc898122_gyro_error_status(void);
uint8_t lc898122_driver_output_mode(uint8_t mode);
int lc898122_gyro_filter_coefficient(uint8_t index);
uint8_t lc898122_hall_range_measure(uint8_t axis, uint8_t mode);
uint8_t lc898122_hall_bias_offset_adjust(uint8_t control);
void lc898122_gyro_filter_preset_a(void);
void lc898122_gyro_filter_preset_b(void);
void lc898122_gyro_gain_override(uint32_t gain_x, uint32_t gain_y);
uint32_t lc898122_GinMes(void);

// Single floats as bit patterns.
static inline float lc898122_f(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
static inline uint32_t lc898122_bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
