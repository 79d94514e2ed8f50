// LC898122 calibration and auxiliary routines: the factory hall adjustment
// and its measurements, power states, gyro gain and filter controls. No
// operation of the driver calls them (modules arrive calibrated); they fill
// the routine table and serve factory tools.
#include "devices/lc898122_ois.h"
#include "platform/isp_log.h"

static void reg(uint16_t addr, uint8_t val)
{
    (void)OIS_RegWriteA_278(addr, val);
}

static uint8_t reg_read(uint16_t addr)
{
    uint8_t v = 0;
    (void)OIS_RegReadA_278(addr, &v);
    return v;
}

// A RAM word into a word of the record, which keeps the value it had when
// the read fails (the failure is in the error bits); true when it arrived.
static bool ram16_keep(uint16_t addr, uint16_t *kept)
{
    uint16_t v = 0;
    if (OIS_RamReadA_278(addr, &v) != 0) {
        return false;
    }
    *kept = v;
    return true;
}

// ---- hall adjustment --------------------------------------------------------------------------

#define HALL_ADJUST_TRIES 40
#define HALL_RANGE_MIN 0x1000
#define HALL_RANGE_MAX 0xBF00
#define HALL_CENTRE_ERROR_MAX 0x300
#define HALL_BIAS_STEP 0x0100
#define HALL_OFFSET_STEP 0x0040
#define RANGE_SINE_INDEX 10u

// Peak-hold measurement of one axis under the sine signal: the maximum and
// minimum hall readings and their mean go into the record. 0, or 1 when the
// measurement did not finish or its peaks did not arrive (the record then
// keeps the peaks measured before).
uint8_t lc898122_hall_range_measure(uint8_t axis, uint8_t mode)
{
    lc898122_measure_filter(2);
    uint8_t sine_mode = (uint8_t)(axis == 0 ? 0x0A : 0x0B);
    (void)mode;
    lc898122_sine_generator(RANGE_SINE_INDEX, sine_mode);
    reg(0x0194, axis == 0 ? 0x40 : 0xC0);
    reg(0x0192, 0x01);
    (void)OIS_RamWrite32A_278(0x1230, LC898122_F_ONE);
    static const uint16_t peaks[4] = {0x1050, 0x1051, 0x1060, 0x1061};
    for (uint16_t a : peaks) {
        (void)OIS_RamWrite32A_278(a, LC898122_F_ZERO);
    }
    bool done = lc898122_measure_wait(2, __func__);
    lc898122_ram_access_mode(1);
    uint16_t max = 0, min = 0;
    bool read = OIS_RamReadA_278(0x1051, &max) == 0;
    read = OIS_RamReadA_278(0x1061, &min) == 0 && read;
    lc898122_ram_access_mode(0);
    lc898122_sine_generator(0, sine_mode);
    // Peaks that did not arrive are no range: the 0 a read leaves would
    // replace the measured peaks and pass for a range to adjust from.
    if (!read) {
        return 1;
    }
    uint16_t mid = (uint16_t)(((int32_t)(int16_t)max + (int32_t)(int16_t)min) / 2);
    if (axis == 0) {
        lc898122_calib.hall_max_x = max;
        lc898122_calib.hall_min_x = min;
        lc898122_calib.hall_mid_x = mid;
    } else {
        lc898122_calib.hall_max_y = max;
        lc898122_calib.hall_min_y = min;
        lc898122_calib.hall_mid_y = mid;
    }
    return done ? 0 : 1;
}

// Control: low nibble the axis, high nibble 1 to adjust the bias as well as
// the offset. Moves the bias until the measured range lies in its window and
// the offset until the centre error is small, at most HALL_ADJUST_TRIES
// measurements. 0 when both hold, else bit 0 (range) and bit 1 (centre).
uint8_t lc898122_hall_bias_offset_adjust(uint8_t control)
{
    uint8_t axis = (uint8_t)(control & 0x0Fu);
    bool bias_too = (control >> 4) != 0;
    uint16_t bias_addr = axis == 0 ? 0x1479 : 0x14F9;
    uint16_t offset_addr = axis == 0 ? 0x147A : 0x14FA;
    uint16_t bias_word = 0, offset_word = 0;
    lc898122_ram_access_mode(1);
    bool bias_read = OIS_RamReadA_278(bias_addr, &bias_word) == 0;
    bool offset_read = OIS_RamReadA_278(offset_addr, &offset_word) == 0;
    lc898122_ram_access_mode(0);
    int32_t bias = bias_word, offset = offset_word;
    uint8_t result = 0x03;
    for (int t = 0; t < HALL_ADJUST_TRIES; t++) {
        if (lc898122_hall_range_measure(axis, 0) != 0) {
            break;
        }
        int32_t max = (int16_t)(axis == 0 ? lc898122_calib.hall_max_x : lc898122_calib.hall_max_y);
        int32_t min = (int16_t)(axis == 0 ? lc898122_calib.hall_min_x : lc898122_calib.hall_min_y);
        int32_t range = max - min;
        int32_t centre = (max + min) / 2;
        bool range_ok = !bias_too || (range >= HALL_RANGE_MIN && range <= HALL_RANGE_MAX);
        bool centre_ok = centre > -HALL_CENTRE_ERROR_MAX && centre < HALL_CENTRE_ERROR_MAX;
        result = (uint8_t)((range_ok ? 0 : 1) | (centre_ok ? 0 : 2));
        if (result == 0) {
            break;
        }
        // A word that failed to read has no value to step from or to write
        // back: the 0 the read leaves would replace the module's word. The
        // adjustment stops when that word needs the step (its bit stays
        // set) and leaves it out of the writes otherwise.
        if (!range_ok ? !bias_read : !offset_read) {
            break;
        }
        if (!range_ok) {
            bias += range < HALL_RANGE_MIN ? HALL_BIAS_STEP : -HALL_BIAS_STEP;
        } else {
            offset += centre > 0 ? -HALL_OFFSET_STEP : HALL_OFFSET_STEP;
        }
        lc898122_ram_access_mode(1);
        if (bias_read) {
            (void)OIS_RamWriteA_278(bias_addr, (uint16_t)bias);
        }
        if (offset_read) {
            (void)OIS_RamWriteA_278(offset_addr, (uint16_t)offset);
        }
        lc898122_ram_access_mode(0);
    }
    return result;
}

// Both servos off, the rest position of each axis with the pass-through
// filter. Bit 0 / bit 1: the X / Y measurement did not arrive (the sample
// word failed to read, or the measurement never finished); that axis keeps
// its rest centre.
static uint8_t rest_centre(void)
{
    lc898122_servo_axis(0, 0);
    lc898122_servo_axis(1, 0);
    OIS_WitTim_278(500);
    lc898122_measure_filter(2);
    (void)OIS_RamWrite32A_278(0x1230, 0x3C800000u);
    reg(0x0194, 0x60);
    reg(0x0195, 0x00);
    reg(0x0196, 0xE0);
    reg(0x0197, 0x00);
    reg(0x0193, 0x00);
    reg(0x0192, 0x00);
    bool done = lc898122_measure_wait(3, "lc898122_rest_centre_measure");
    lc898122_ram_access_mode(1);
    uint16_t v[2] = {0, 0};
    bool read[2];
    read[0] = OIS_RamReadA_278(0x1041, &v[0]) == 0;
    read[1] = OIS_RamReadA_278(0x1141, &v[1]) == 0;
    lc898122_ram_access_mode(0);
    uint16_t *kept[2] = {&lc898122_calib.rest_centre_x, &lc898122_calib.rest_centre_y};
    uint8_t missing = 0;
    for (int i = 0; i < 2; i++) {
        // Taken as 0, a centre that did not arrive would replace the kept
        // one and be written over the module's hall centre.
        if (done && read[i]) {
            *kept[i] = v[i];
        } else {
            missing |= (uint8_t)(1u << i);
        }
    }
    return missing;
}

void lc898122_rest_centre_measure(void)
{
    (void)rest_centre();
}

#define GYRO_OFFSET_LIMIT 4000

// The gyro outputs at rest become the offsets of registers 0x02A0-0x02A3.
// Bit 0 / bit 1: the X / Y offset lies outside +-GYRO_OFFSET_LIMIT, or its
// measurement did not arrive.
uint8_t lc898122_gyro_offset_measure(void)
{
    static const struct {
        uint16_t source, reg;
        uint16_t *kept;
        uint8_t flag;
    } axes[2] = {{0x144A, 0x02A0, &lc898122_calib.gyro_offset_x, 0x01},
                 {0x14CA, 0x02A2, &lc898122_calib.gyro_offset_y, 0x02}};
    for (uint16_t a = 0x02A0; a <= 0x02A3; a++) {
        reg(a, 0x00);
    }
    lc898122_measure_filter(2);
    int16_t v[2] = {0, 0};
    bool measured[2];
    for (int i = 0; i < 2; i++) {
        measured[i] = lc898122_single_measure_read(axes[i].source, &v[i]);
    }
    uint8_t flags = 0;
    for (int i = 0; i < 2; i++) {
        // A measurement that did not arrive is no offset: taken as 0 it
        // would pass and replace the kept one. The axis is flagged and its
        // registers stay cleared.
        if (!measured[i]) {
            flags |= axes[i].flag;
            continue;
        }
        reg(axes[i].reg, (uint8_t)((uint16_t)v[i] >> 8));
        reg((uint16_t)(axes[i].reg + 1), (uint8_t)v[i]);
        *axes[i].kept = (uint16_t)v[i];
        if (v[i] < -GYRO_OFFSET_LIMIT || v[i] > GYRO_OFFSET_LIMIT) {
            flags |= axes[i].flag;
        }
    }
    lc898122_calib.gyro_status = flags;
    return flags;
}

#define HALL_ADJUST_PAUSE_MS 80

// Result: the four passes' range and centre bits in bits 0-7 (two per
// pass), the gyro offset flags in bits 8-9, and in bits 10-11 the axes
// whose rest centre was not measured (their hall centre is not written).
uint32_t lc898122_hall_adjust_all(void)
{
    struct pass_t {
        uint8_t range_axis, range_mode, control, start_first, start_second;
        bool start;
    };
    static const pass_t passes[4] = {
        {1, 0, 0x11, 1, 0, true},
        {0, 0, 0x10, 0, 1, true},
        {1, 1, 0x11, 1, 0, true},
        {0, 1, 0x10, 0, 0, false},
    };
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; i++) {
        const pass_t &p = passes[i];
        OIS_WitTim_278(HALL_ADJUST_PAUSE_MS);
        (void)lc898122_hall_range_measure(p.range_axis, p.range_mode);
        result |= (uint32_t)(lc898122_hall_bias_offset_adjust(p.control) & 0x03u) << (2 * i);
        if (p.start) {
            lc898122_servo_start(p.start_first, p.start_second);
        }
    }
    lc898122_servo_axis(0, 0);
    lc898122_servo_axis(1, 0);
    if (lc898122_driver_output == 0) {
        (void)lc898122_driver_output_mode(0);
    }
    uint8_t unmeasured = rest_centre();
    OIS_WitTim_278(HALL_ADJUST_PAUSE_MS);
    lc898122_ram_access_mode(1);
    if ((unmeasured & 0x01u) == 0) {
        (void)OIS_RamWriteA_278(0x1450, (uint16_t)(-(int32_t)(int16_t)lc898122_calib.rest_centre_x));
    }
    if ((unmeasured & 0x02u) == 0) {
        (void)OIS_RamWriteA_278(0x14D0, (uint16_t)(-(int32_t)(int16_t)lc898122_calib.rest_centre_y));
    }
    // Words that fail to read keep what the record held (the module's
    // calibration).
    (void)ram16_keep(0x1479, &lc898122_calib.hall_bias_x);
    (void)ram16_keep(0x147A, &lc898122_calib.hall_offset_x);
    (void)ram16_keep(0x14F9, &lc898122_calib.hall_bias_y);
    (void)ram16_keep(0x14FA, &lc898122_calib.hall_offset_y);
    (void)ram16_keep(0x1450, &lc898122_calib.centre_x);
    (void)ram16_keep(0x14D0, &lc898122_calib.centre_y);
    lc898122_ram_access_mode(0);
    lc898122_StbOnn();
    OIS_WitTim_278(HALL_ADJUST_PAUSE_MS);
    lc898122_ram_access_mode(1);
    (void)ram16_keep(0x10D3, &lc898122_calib.loop_gain_x);
    (void)ram16_keep(0x11D3, &lc898122_calib.loop_gain_y);
    lc898122_ram_access_mode(0);
    result |= (uint32_t)lc898122_gyro_offset_measure() << 8;
    result |= (uint32_t)unmeasured << 10;
    lc898122_calib.adjust_status = (uint16_t)result;
    return result;
}

// ---- power states -----------------------------------------------------------------------------

#define GYRO_REG_POWER 0x6Bu
#define GYRO_SLEEP 0x40u

// Gyro register 0x6B through the controller's gyro port (automatic reads
// paused meanwhile).
static void gyro_power(bool sleep)
{
    reg(0x0290, 0x01);
    reg(0x0283, GYRO_REG_POWER);
    reg(0x028A, sleep ? GYRO_SLEEP : 0x00);
    reg(0x0282, 0x10);
    for (int i = 0; i < 6 && (reg_read(0x0282) & 0x10u) != 0; i++) {
    }
    reg(0x0290, 0x00);
}

static void gyro_interface_release(void)
{
    reg(0x0280, 0x04);
}

// State 0 wakes everything; 1-11 are standby levels: odd states keep the
// autofocus driver, states from 6 on also release the gyro port, states
// from 8 on stop the clocks entirely.
void lc898122_power_state(uint8_t state)
{
    if (state > 11) {
        return;
    }
    if (state == 0) {
        reg(0x020B, 0x1F);
        reg(0x0256, 0x00);
        reg(0x0248, 0x00);
        reg(0x0250, 0xDF);
        reg(0x0264, 0x05);
        gyro_power(false);
        reg(0x0010, 0xC0);
        reg(0x0020, 0xC0);
        reg(0x0030, 0x00);
        reg(0x0090, 0x00);
        reg(0x0001, lc898122_driver_output != 0 ? 0x00 : 0xF0);
        reg(0x0081, 0x20);
        reg(0x00A0, 0x80);
        return;
    }
    reg(0x0001, 0x00);
    if ((state & 1u) == 0) {
        reg(0x00A0, 0x00);
        reg(0x0081, 0x00);
    }
    gyro_power(true);
    if (state >= 6) {
        gyro_interface_release();
    }
    reg(0x0010, 0x00);
    reg(0x0020, 0x00);
    reg(0x0030, 0x01);
    reg(0x0090, 0x01);
    reg(0x0264, 0x00);
    reg(0x0250, 0x00);
    reg(0x0248, 0x01);
    reg(0x0256, 0x01);
    reg(0x020B, state >= 8 ? 0x00 : 0x04);
}

// ---- gains, filters, small controls -----------------------------------------------------------

void lc898122_gyro_gain_access(uint8_t mode, uint32_t *gain_x, uint32_t *gain_y)
{
    // Both gains are read or written through the pointers.
    if (gain_x == nullptr || gain_y == nullptr) {
        return;
    }
    if (mode == 0 || mode == 1) {
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_X, *gain_x);
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_Y, *gain_y);
    } else if (mode == 2) {
        (void)OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_X, gain_x);
        (void)OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_Y, gain_y);
    }
}

uint16_t lc898122_version_word(void)
{
    return (uint16_t)(MDL_VER << 8 | FW_VER);
}

void lc898122_no_operation(void)
{
}

#define F_HOLD_COEF 0x3F7FFE00u

static uint8_t s_saved_filter_mode = 0x80;
// The coefficient GyroFilterCoefficient last took (ClDiCof[0] until then):
// what the SUNNY module gets back when a hold ends.
static uint32_t s_gyro_coef = F_HOLD_COEF;

void lc898122_gyro_filter_hold(uint8_t mode)
{
    if (mode == 1) {
        s_saved_filter_mode = lc898122_filter_mode;
        lc898122_gyro_filter_mode(0x40);
        (void)OIS_RamWrite32A_278(0x1012, F_HOLD_COEF);
        (void)OIS_RamWrite32A_278(0x1112, F_HOLD_COEF);
        return;
    }
    uint32_t coef = Ois_product == LC898122_PRODUCT_LITEON ? F_HOLD_COEF : s_gyro_coef;
    (void)OIS_RamWrite32A_278(0x1012, coef);
    (void)OIS_RamWrite32A_278(0x1112, coef);
    lc898122_gyro_filter_mode(s_saved_filter_mode);
}

void lc898122_hall_offset_access(uint8_t mode, uint16_t *x, uint16_t *y)
{
    lc898122_ram_access_mode(1);
    // Offsets to write are read through the pointers: null ones write nothing.
    if ((mode == 0 || mode == 1) && x != nullptr && y != nullptr) {
        (void)OIS_RamWriteA_278(0x1461, *x);
        (void)OIS_RamWriteA_278(0x14E1, *y);
        if (mode == 1) {
            lc898122_calib.sine_offset_x = *x;
            lc898122_calib.sine_offset_y = *y;
        }
    } else if (mode == 2) {
        // An offset that fails to read keeps the kept one: the 0 the read
        // leaves would be written back when the sine generator stops.
        (void)ram16_keep(0x1461, &lc898122_calib.sine_offset_x);
        (void)ram16_keep(0x14E1, &lc898122_calib.sine_offset_y);
    }
    lc898122_ram_access_mode(0);
}

uint8_t lc898122_gyro_error_status(void)
{
    if ((reg_read(0x0129) & 0x03u) == 0) {
        return 0;
    }
    return (uint8_t)((reg_read(0x01F4) & 0x11u) | 0x80u);
}

uint8_t lc898122_driver_output_mode(uint8_t mode)
{
    if (mode == 0) {
        reg(0x0001, 0xF0);
        lc898122_driver_output = 0;
    } else if (mode == 1) {
        lc898122_driver_output = 1;
        reg(0x0001, 0x00);
    }
    return (uint8_t)(lc898122_driver_output << 4);
}

#define GYRO_COEF_COUNT 7u

// Gyro high-pass coefficients, from the slowest to the quickest.
static const uint32_t ClDiCof[GYRO_COEF_COUNT] = {
    0x3F7FFE00u, 0x3F7FFC00u, 0x3F7FF800u, 0x3F7FF000u, 0x3F7FE000u, 0x3F7FC000u, 0x3F7F8000u,
};

// -22 for an index past the table (nothing written): the coefficient
// would be read from outside the table.
int lc898122_gyro_filter_coefficient(uint8_t index)
{
    if (index >= GYRO_COEF_COUNT) {
        ISP_LOGE(LC898122_OIS_TAG, "gyro filter coefficient %u out of range\n", (unsigned)index);
        return -22;
    }
    s_gyro_coef = ClDiCof[index];
    (void)OIS_RamWrite32A_278(0x1012, s_gyro_coef);
    (void)OIS_RamWrite32A_278(0x1112, s_gyro_coef);
    lc898122_gyro_filter_mode(6);
    return 0;
}

void lc898122_gyro_filter_preset_a(void)
{
    lc898122_gyro_filter_mode(0xFF);
}

void lc898122_gyro_filter_preset_b(void)
{
    lc898122_gyro_filter_mode(0x01);
}

void lc898122_gyro_gain_override(uint32_t gain_x, uint32_t gain_y)
{
    (void)OIS_RamWrite32A_278(0x1023, gain_x);
    (void)OIS_RamWrite32A_278(0x1123, gain_y);
    (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_X, LC898122_F_ONE);
    (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_Y, LC898122_F_ONE);
}

// A Y gyro reading that no routine asks for; kept for the factory shell.
uint32_t lc898122_GinMes(void)
{
    uint32_t v = 0;
    (void)OIS_RamRead32A_278(0x1141, &v);
    return v;
}
