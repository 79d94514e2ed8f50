// LC898122 servo, stabilisation and self-test routines: servo switching, the
// gyro output switch, the smooth servo start, the chip alive check, the
// measurement unit (filter, wait, single samples), the sine generator and
// the hall and gyro self-tests.
#include <cmath>

#include "devices/dev_log.h"
#include "devices/lc898122_ois.h"
#include "platform/isp_log.h"
#include "platform/os.h"

#define REG_START_STATUS 0x01F8u
#define REG_SMOOTH_START 0x017Cu
#define REG_ALIVE 0x027Fu
#define ALIVE_ANSWER 0xACu
#define ALIVE_READS 3
#define SETTLED 0x66u
// Each axis has three status bits: the low nibble belongs to axis 0 and the high nibble to axis 1,
// as the mask in lc898122_servo_start shows. Both axes have settled when the masked status is
// 0x66.
#define SETTLE_MASK 0x77u
#define STB_ONN_POLLS 21
#define IDLE_READS_MAX 10
// StbOnn gives the same smooth start 21 polls 3 ms apart; a status still
// moving after this long is stuck.
#define SERVO_START_GIVE_UP_MS 1000u
#define REG_MEASURE 0x0190u
// The chip finishes a measurement within a few reads; this many means it
// has stopped measuring while still answering.
#define MEASURE_WAIT_READS 500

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

// The axis 1 word lies 0x100 above the axis 0 word here, so 0x10B5 also writes 0x11B5. This does
// not fit the words at 0x1450 and 0x14D0, which are only 0x80 apart.
static void ram32_both(uint16_t x_addr, uint32_t val)
{
    (void)OIS_RamWrite32A_278(x_addr, val);
    (void)OIS_RamWrite32A_278((uint16_t)(x_addr + 0x100u), val);
}

// Bit 0 of the servo register is the on state that lc898122_StbOnn tests. Switching an axis on
// also zeroes 0x10B5 or 0x11B5, the words lc898122_gyro_output sets to 1.0, so a caller that wants
// the gyro output on must call that routine after this one.
void lc898122_servo_axis(uint8_t axis, uint8_t on)
{
    if (axis == 0) {
        reg(LC898122_REG_SERVO_X, on != 0 ? 0x03 : 0x02);
        (void)OIS_RamWrite32A_278(on != 0 ? 0x10B5 : 0x1477, LC898122_F_ZERO);
    } else {
        reg(LC898122_REG_SERVO_Y, on != 0 ? 0x03 : 0x02);
        (void)OIS_RamWrite32A_278(on != 0 ? 0x11B5 : 0x14F7, LC898122_F_ZERO);
    }
}

// Mode 0 zeroes the output word of both axes, mode 2 sets it to 1.0, and mode 1 does the same
// after sending a chip command. Another mode only clears 0x0107 and leaves the words as they were.
void lc898122_gyro_output(uint8_t mode)
{
    reg(0x0107, 0x00);
    if (mode == 0) {
        ram32_both(0x10B5, LC898122_F_ZERO);
    } else if (mode == 1) {
        lc898122_chip_command(0x000E, 0x02);
        ram32_both(0x10B5, LC898122_F_ONE);
    } else if (mode == 2) {
        ram32_both(0x10B5, LC898122_F_ONE);
    }
}

// One matching answer in up to three reads is enough, so a single bad read does not end a wait.
// reg_read starts from 0, which is not the expected answer.
bool lc898122_alive(void)
{
    for (int i = 0; i < ALIVE_READS; i++) {
        if (reg_read(REG_ALIVE) == ALIVE_ANSWER) {
            return true;
        }
    }
    return false;
}

// The smooth start is used only when both servos are off. If either is already on, both are
// switched on directly without waiting.
void lc898122_StbOnn(void)
{
    uint8_t sx = reg_read(LC898122_REG_SERVO_X);
    uint8_t sy = reg_read(LC898122_REG_SERVO_Y);
    if ((sx & 1u) != 0 || (sy & 1u) != 0) {
        lc898122_servo_axis(0, 1);
        lc898122_servo_axis(1, 1);
        return;
    }
    reg(REG_SMOOTH_START, 0x01);
    lc898122_servo_axis(0, 1);
    lc898122_servo_axis(1, 1);
    int idle = 0;
    int polls = 0;
    for (; polls < STB_ONN_POLLS; polls++) {
        uint8_t st = reg_read(REG_START_STATUS);
        // The status read comes first and its value is used only if the chip still answers;
        // otherwise the 0 of a dead chip would be counted as idle.
        if (!lc898122_alive()) {
            break;
        }
        // Idle reads are counted over the whole wait, not in a row: the eleventh zero status ends
        // it, which allows for a move that has not begun yet.
        if ((st & SETTLE_MASK) == 0 && ++idle > IDLE_READS_MAX) {
            break;
        }
        if ((st & SETTLE_MASK) == SETTLED) {
            break;
        }
        OIS_WitTim_278(3);
    }
    // The count reaches the limit only when no break was taken, so a dead chip or an idle end is
    // not logged here.
    if (polls == STB_ONN_POLLS) {
        ISP_LOGE(LC898122_OIS_TAG, "%s:Can not smooth move break while\n", "StbOnn");
    }
    reg(REG_SMOOTH_START, 0x00);
}

// The gyro output is switched off before the servos change. Mode 0 starts both axes, mode 1 holds
// axis 0 alone and mode 2 axis 1 alone; another mode leaves the servos as they are. The result is
// the constant 2.
uint8_t lc898122_servo_hold(uint8_t mode)
{
    lc898122_gyro_output(0);
    if (mode == 0) {
        lc898122_StbOnn();
    } else if (mode == 1) {
        lc898122_servo_axis(0, 1);
        lc898122_servo_axis(1, 0);
    } else if (mode == 2) {
        lc898122_servo_axis(0, 0);
        lc898122_servo_axis(1, 1);
    }
    return 2;
}

void lc898122_stabilise_on_clear(void)
{
    lc898122_servo_axis(0, 1);
    lc898122_servo_axis(1, 1);
    lc898122_gyro_output(1);
}

// Differs from lc898122_stabilise_on_clear only in skipping the chip command. The servos go first
// because switching them on zeroes the gyro output words.
void lc898122_stabilise_on(void)
{
    lc898122_servo_axis(0, 1);
    lc898122_servo_axis(1, 1);
    lc898122_gyro_output(2);
}

// The float 0.0005 is written to both axes whatever the mode; only modes 0 and 1 change 0x0109.
void lc898122_still_mode(uint8_t mode)
{
    ram32_both(0x1005, 0x3A03126Fu);
    if (mode == 0) {
        reg(0x0109, 0x00);
    } else if (mode == 1) {
        reg(0x0109, 0x01);
    }
}

// The low ten bits of the code move to bits 15-6 and higher bits are lost: 0x200 becomes 0x8000
// and 0x3FF becomes 0xFFC0.
void lc898122_af_target_code(uint16_t code)
{
    (void)OIS_RamWriteA_278(LC898122_RAM_AF_TARGET, (uint16_t)((code << 6) & 0xFFC0u));
}

// The arguments run against the axis numbers: `second` drives axis 0 and `first` axis 1.
void lc898122_servo_start(uint8_t first, uint8_t second)
{
    reg(REG_SMOOTH_START, 0x01);
    lc898122_servo_axis(0, second);
    lc898122_servo_axis(1, first);
    // Only an axis started with the value 1 is waited for. With first 0 and second 1 the mask is
    // 0x07, so a status of 0x06 ends the loop: 0x06 ^ 0x66 is 0x60, which the mask removes. With
    // neither axis the mask is 0 and the loop is skipped.
    uint8_t mask = (uint8_t)((second == 1 ? 0x07u : 0u) | (first == 1 ? 0x70u : 0u));
    uint8_t st = 0;
    int idle = 0;
    uint32_t t0 = os_get_ms();
    while ((mask & (st ^ SETTLED)) != 0) {
        // Only a settled status, a dead chip or idle reads end this wait: a
        // chip that answers with a status stuck moving would hold the caller
        // for ever.
        if (os_get_ms() - t0 > SERVO_START_GIVE_UP_MS) {
            ISP_LOGE(LC898122_OIS_TAG, "%s:Can not smooth move break while\n", "ServoStart");
            break;
        }
        st = reg_read(REG_START_STATUS);
        if (!lc898122_alive()) {
            break;
        }
        if ((st & SETTLE_MASK) == 0 && ++idle > IDLE_READS_MAX) {
            break;
        }
    }
    reg(REG_SMOOTH_START, 0x00);
}

// Limit gains from the gyro gains: |gain x factor| to 0x1029 / 0x1129.
static void limit_gains(uint32_t factor_bits, float *gx_out, float *gy_out)
{
    uint32_t gx = 0, gy = 0;
    int rx = OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_X, &gx);
    int ry = OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_Y, &gy);
    float factor = lc898122_f(factor_bits);
    float x = std::fabs(lc898122_f(gx) * factor);
    float y = std::fabs(lc898122_f(gy) * factor);
    // A limit whose gain failed to read is not written: the 0 the read
    // leaves would overwrite the limit the chip holds (the failure is in the
    // error bits).
    if (rx == 0) {
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_LIMIT_X, lc898122_bits(x));
    }
    if (ry == 0) {
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_LIMIT_Y, lc898122_bits(y));
    }
    *gx_out = x;
    *gy_out = y;
}

#define LIMIT_FACTOR_NORMAL 0x3F2F3ABDu   // 0.68449
#define LIMIT_FACTOR_HALL 0x3F1EBCBDu     // 0.6200674

// The limits are rewritten from the current gains before the register changes, also when switching
// off, so a gain change needs another call to reach them.
void lc898122_gyro_limit_gain(uint8_t on)
{
    float x, y;
    limit_gains(LIMIT_FACTOR_NORMAL, &x, &y);
    reg(LC898122_REG_GYRO_LIMIT, on != 0 ? 0x01 : 0x00);
}

// `on` selects the factor, not the register, which is set to 1 either way. Only the hall factor
// updates xLimit and yLimit: a gain of 1.0 gives x = 0.62007 and xLimit = 0.62007 / 77 x 3, about
// 0.02416.
void lc898122_hall_limit(uint8_t on)
{
    float x, y;
    limit_gains(on != 0 ? LIMIT_FACTOR_HALL : LIMIT_FACTOR_NORMAL, &x, &y);
    if (on != 0) {
        xLimit = x / 77.0f * 3.0f;
        yLimit = y / 77.0f * 3.0f;
    }
    reg(LC898122_REG_GYRO_LIMIT, 0x01);
}

// The argument has no effect: each call writes 0.9 to both axes.
void lc898122_mode_change(uint8_t mode)
{
    (void)mode;
    ram32_both(0x10E7, 0x3F666666u);
}

void lc898122_magnetism_read(uint32_t *cen_x, uint32_t *cen_y, uint32_t *off_x, uint32_t *off_y)
{
    (void)OIS_RamRead32A_278(0x1450, cen_x);
    (void)OIS_RamRead32A_278(0x14D0, cen_y);
    (void)OIS_RamRead32A_278(0x1460, off_x);
    (void)OIS_RamRead32A_278(0x14E0, off_y);
}

// ---- measurement unit -------------------------------------------------------------------------

void lc898122_measure_filter(uint8_t mode)
{
    static const uint32_t coef[4][10] = {
        {0x3CA175C0u, 0x3CA175C0u, 0x3F75E8C0u, 0, 0, 0x3F800000u, 0, 0, 0, 0},
        {0x3DF21080u, 0x3DF21080u, 0x3F437BC0u, 0, 0, 0x3F7EF980u, 0xBF7EF980u, 0x3F7DF300u, 0, 0},
        {0x3F800000u, 0, 0, 0, 0, 0x3F800000u, 0, 0, 0, 0},
        {0x3CA175C0u, 0x3CA175C0u, 0x3F75E8C0u, 0, 0, 0x3CA175C0u, 0x3CA175C0u, 0x3F75E8C0u, 0, 0},
    };
    // The table has rows for modes 0 to 3 only: another row would be read
    // from outside it.
    if (mode > 3) {
        return;
    }
    for (uint16_t i = 0; i < 10; i++) {
        ram32_both((uint16_t)(0x10F0 + i), coef[mode][i]);
    }
}

// Writing the mode starts the measurement, and the chip clears the same bit when it is done. The
// mode must therefore have a bit in its low nibble, or the first read would already count as
// finished.
bool lc898122_measure_wait(uint8_t mode, const char *func)
{
    reg(REG_MEASURE, mode);
    for (int i = 0; i < MEASURE_WAIT_READS; i++) {
        // Starting from the mode makes a read that leaves the variable untouched count as still
        // running.
        uint8_t v = mode;
        (void)OIS_RegReadA_278(REG_MEASURE, &v);
        if ((v & 0x0Fu & mode) == 0) {
            return true;
        }
        if (!lc898122_alive()) {
            return false;
        }
    }
    DEV_LOGE_AT(LC898122_OIS_TAG, func, "measurement 0x%x did not finish\n", mode);
    return false;
}

bool lc898122_single_measure_read(uint16_t source, int16_t *value)
{
    reg(0x0194, (uint8_t)source);
    // Only bit 8 of the source goes into the second register: 0x1481 is sent as 0x81 and 0x00.
    reg(0x0195, (uint8_t)((source >> 8) & 1u));
    (void)OIS_RamWrite32A_278(0x1041, LC898122_F_ZERO);
    reg(0x0193, 0x04);
    reg(0x0192, 0x00);
    (void)OIS_RamWrite32A_278(0x1230, 0x3A7FFFF7u);
    reg(0x0198, 0x00);
    bool done = lc898122_measure_wait(1, "lc898122_single_measure");
    // The 16-bit result is read in access mode 1, and mode 0 is put back before returning, whether
    // or not the read worked, because the 32-bit accesses elsewhere run in mode 0.
    lc898122_ram_access_mode(1);
    uint16_t v = 0;
    bool read = OIS_RamReadA_278(0x1041, &v) == 0;
    lc898122_ram_access_mode(0);
    *value = (int16_t)v;
    return done && read;
}

// Drops the status, so a caller that must tell a measured 0 from a failure needs
// lc898122_single_measure_read.
int16_t lc898122_single_measure(uint16_t source)
{
    int16_t v = 0;
    (void)lc898122_single_measure_read(source, &v);
    return v;
}

// ---- sine generator ---------------------------------------------------------------------------

#define SINE_OFF 0xFFFFu
#define SINE_INDEX_MAX 16u

// Index n holds floor(n x 715 / 16); index 0 switches the generator off.
static const uint16_t s_sine_freq[SINE_INDEX_MAX + 1] = {
    0xFFFF, 0x002C, 0x0059, 0x0086, 0x00B2, 0x00DF, 0x010C, 0x0139, 0x0165,
    0x0192, 0x01BF, 0x01EC, 0x0218, 0x0245, 0x0272, 0x029F, 0x02CB,
};

// The hall self-test's modes; the calibration routines route the signal
// with the others.
#define SINE_MODE_X 0x0Au
#define SINE_MODE_Y 0x0Bu

static void sine_route(uint8_t mode)
{
    // Any odd mode selects the y route, so the calibration routines can pass other values than the
    // two named here.
    bool y = mode == SINE_MODE_Y || (mode & 1u) != 0;
    reg(0x01B2, 0xCC);
    reg(0x01B3, 0x00);
    reg(0x01BA, y ? 0xE1 : 0x61);
    reg(0x01BB, 0x00);
    reg(0x0196, y ? 0x80 : 0x00);
    reg(0x0197, 0x00);
}

// An index above 16 is treated as 16. Index 6 holds 0x010C, which is sent as 0x0C and then 0x01.
// Starting sets 0x0180 last, once route and frequency are in place; stopping undoes the routing
// and reloads the sine offsets from the calibration record.
void lc898122_sine_generator(uint8_t index, uint8_t mode)
{
    uint16_t f = s_sine_freq[index > SINE_INDEX_MAX ? SINE_INDEX_MAX : index];
    reg(0x0183, 0x00);
    reg(0x0184, 0x00);
    // A servo byte that fails to read is not written back: the 0 the read
    // leaves would switch that servo off.
    uint8_t sx = 0, sy = 0;
    bool rx = OIS_RegReadA_278(LC898122_REG_SERVO_X, &sx) == 0;
    bool ry = OIS_RegReadA_278(LC898122_REG_SERVO_Y, &sy) == 0;
    if (f != SINE_OFF) {
        sine_route(mode);
        reg(0x0105, 0x02);
        // Clears bits 2-5 and keeps bit 0, so the servo's on state survives both starting and
        // stopping the generator.
        sx = (uint8_t)(sx & ~0x3Cu);
        sy = (uint8_t)(sy & ~0x3Cu);
        reg(0x0181, (uint8_t)f);
        reg(0x0182, (uint8_t)(f >> 8));
        reg(0x0191, 0x00);
        if (rx) {
            reg(LC898122_REG_SERVO_X, sx);
        }
        if (ry) {
            reg(LC898122_REG_SERVO_Y, sy);
        }
        reg(0x0180, 0x01);
        return;
    }
    if (rx) {
        reg(LC898122_REG_SERVO_X, (uint8_t)(sx & 0xC3u));
    }
    if (ry) {
        reg(LC898122_REG_SERVO_Y, (uint8_t)(sy & ~0x3Cu));
    }
    reg(0x0105, 0x00);
    for (uint16_t a = 0x01B8; a <= 0x01BB; a++) {
        reg(a, 0x00);
    }
    for (uint16_t a = 0x01B0; a <= 0x01B3; a++) {
        reg(a, 0x00);
    }
    lc898122_ram_access_mode(1);
    (void)OIS_RamWriteA_278(0x1461, lc898122_calib.sine_offset_x);
    (void)OIS_RamWriteA_278(0x14E1, lc898122_calib.sine_offset_y);
    lc898122_ram_access_mode(0);
    // Stopping also clears the measurement source at 0x0194 and 0x0195, so a source must be
    // selected after this call, not before it.
    for (uint16_t a = 0x0194; a <= 0x0197; a++) {
        reg(a, 0x00);
    }
    reg(0x0180, 0x00);
}

// ---- self-tests -------------------------------------------------------------------------------

#define HALL_AMPLITUDE_MAX 0x6000u
#define F_0_4 0x3ECCCCCDu
#define F_0_5 0x3F000000u

// One axis of the hall self-test, run for `func`.
static uint8_t hall_axis_test(uint8_t axis, const char *func)
{
    // The filter stays loaded in the chip, so each test loads the one it needs first.
    lc898122_measure_filter(3);
    (void)OIS_RamWrite32A_278(0x10D5, axis == 0 ? F_0_4 : LC898122_F_ZERO);
    (void)OIS_RamWrite32A_278(0x11D5, axis == 0 ? LC898122_F_ZERO : F_0_4);
    uint8_t mode = axis == 0 ? SINE_MODE_X : SINE_MODE_Y;
    lc898122_sine_generator(5, mode);
    reg(0x0194, axis == 0 ? 0x33 : 0xB3);
    reg(0x0195, 0x00);
    reg(0x0191, 0x00);
    reg(0x0193, 0x00);
    reg(0x0192, 0x02);
    (void)OIS_RamWrite32A_278(0x1230, F_0_5);
    reg(0x0198, 0x00);
    bool done = lc898122_measure_wait(2, func);
    lc898122_ram_access_mode(1);
    // Preset above the limit, so that a read leaving it untouched fails the axis. The word is
    // compared unsigned: 0x6000 passes, 0x6001 fails, and so does a word with its top bit set.
    uint16_t v = 0xFFFF;
    (void)OIS_RamReadA_278(0x1042, &v);
    lc898122_ram_access_mode(0);
    // The generator is stopped before the result is judged, so a failing axis does not leave it
    // running.
    lc898122_sine_generator(0, mode);
    // An unfinished measurement fails the axis: judging the stale word could
    // pass the axis of a chip that stopped measuring.
    if (!done || v > HALL_AMPLITUDE_MAX) {
        return axis == 0 ? 0x06 : 0x0A;
    }
    return 0x02;
}

uint8_t lc898122_hall_self_test(void)
{
    // Bit 0x02 is present in every result; 0x04 marks a failed axis 0 and 0x08 a failed axis 1, so
    // two failures give 0x0E. C++ leaves the order of the two calls open, which works because each
    // sets up both axes itself.
    return (uint8_t)(hall_axis_test(0, __func__) | hall_axis_test(1, __func__) | 0x02);
}

#define GYRO_PASSES 10
#define GYRO_STUCK_MAX 8

// A live gyro gives slightly varying samples. The first pass is the reference and the other nine
// are compared with it; an axis fails only when all nine are equal, since eight is still allowed.
// A failed x gives 0x0A, a failed y 0x22, and both 0x2A.
uint8_t lc898122_gyro_self_test(void)
{
    lc898122_measure_filter(2);
    int16_t first_x = 0, first_y = 0;
    int stuck_x = 0, stuck_y = 0;
    for (int pass = 0; pass < GYRO_PASSES; pass++) {
        reg(0x0194, 0x00);
        reg(0x0195, 0x00);
        lc898122_chip_command(0x1000, 0x02);
        // The status of the measurement is not seen here, but samples that come back as 0 on each
        // pass are equal and so count as stuck.
        int16_t x = lc898122_single_measure(0x1401);
        reg(0x0194, 0x00);
        reg(0x0195, 0x00);
        lc898122_chip_command(0x1000, 0x02);
        int16_t y = lc898122_single_measure(0x1481);
        if (pass == 0) {
            first_x = x;
            first_y = y;
            continue;
        }
        stuck_x += x == first_x ? 1 : 0;
        stuck_y += y == first_y ? 1 : 0;
    }
    uint8_t r = stuck_x > GYRO_STUCK_MAX ? 0x0A : 0x02;
    if (stuck_y > GYRO_STUCK_MAX) {
        r |= 0x22;
    }
    return r;
}
