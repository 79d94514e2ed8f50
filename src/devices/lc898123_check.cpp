// LC898123 controller primitives (status, sine generator, measurement block
// and its filters), the self-checks built on them, the command words and the
// gyro register window.
#include <cmath>

#include "devices/dev_log.h"
#include "devices/lc898123_port.h"

// Drives the controller's RAM words for commands, sine generation and measurement, and builds the
// actuator, gyro and hall tests on them. A test sets the filter with MesFil, starts two channels
// with MeasureStart, waits in MeasureWait and reads the channel words. The waits return nothing; a
// timeout is latched in s_wait_failed, which has to be cleared before a sequence and looked at
// after it. Fractions travel as signed 32-bit words where 2^31 stands for 1.0. Accuracy records
// its points in xy_raw_data for lc898123_hall_check_dump.
#define ST_BUSY 0x01000000u
// MeasureStart writes the sample count here last, and MeasureWait takes 0 as the end of the
// measurement.
#define MES_COUNT 0x047Cu
#define MES_CH1_MAX 0x0480u
#define MES_CH1_MIN 0x0484u
#define MES_CH1_RESULT 0x0488u
// Low word of a 64-bit sum; the high word follows at +4. The same holds for channel 2.
#define MES_CH1_SUM 0x0490u
#define MES_CH2_MAX 0x04A8u
#define MES_CH2_MIN 0x04ACu
#define MES_CH2_RESULT 0x04B0u
#define MES_CH2_SUM 0x04B8u
#define SINE_ON 0x00BCu
#define SINE_FREQ 0x00C4u
#define SINE_AMP 0x00CCu
#define SINE_DEST_X 0x00D4u
#define SINE_DEST_Y 0x00E8u
#define X_TARGET 0x0274u
#define Y_TARGET 0x02C4u
#define X_HALL 0x0278u
#define Y_HALL 0x02C8u
#define GYRO_X 0x00ECu
#define GYRO_Y 0x00F0u

// One entry per 6 degree step of the circle; each Accuracy run overwrites the previous one.
lc898123_xy_raw_t xy_raw_data[LC898123_HALL_POINTS];
// Counts hall checks with at least one bad point, not the points themselves.
static uint32_t s_ng_count;
// Stays set until the next TstActMov, RunGea, RunGea2 or lc898123_wait_clear, so one timeout in a
// series of measurements is still seen at its end.
static bool s_wait_failed;

// ---- helpers ---------------------------------------------------------------------------------------

// A word read whose failure leaves `preset`: the checks preset what fails
// them, so a controller that stopped answering is not judged on old values.
static uint32_t read_or(uint16_t addr, uint32_t preset)
{
    uint32_t v = preset;
    RamRead32A(addr, &v);
    return v;
}

// The halves are joined as unsigned and converted to signed at the end, so the sign comes from the
// high word. A half that cannot be read counts as 0.
static int64_t read_sum(uint16_t addr)
{
    uint32_t lo = read_or(addr, 0), hi = read_or((uint16_t)(addr + 4), 0);
    return (int64_t)(((uint64_t)hi << 32) | lo);
}

void lc898123_wait_gave_up(const char *what)
{
    DEV_LOGE_AT(LC898123_TAG, what, "%s: controller still busy after %u polls\n", what, LC898123_WAIT_POLLS);
    s_wait_failed = true;
}

void lc898123_read_gave_up(const char *what, uint16_t addr)
{
    DEV_LOGE_AT(LC898123_TAG, what, "%s: word 0x%04X read failed\n", what, (unsigned)addr);
    s_wait_failed = true;
}

bool lc898123_wait_failed(void)
{
    return s_wait_failed;
}

void lc898123_wait_clear(void)
{
    s_wait_failed = false;
}

static void status_wait(const char *what)
{
    for (uint32_t i = 0; i < LC898123_WAIT_POLLS; i++)
        if (RdStatus(1) == 0)
            return;
    lc898123_wait_gave_up(what);
}

double lc898123_q31_to_double(uint32_t word)
{
    return (double)(int32_t)word / 2147483648.0;
}

uint32_t lc898123_double_to_q31(double value)
{
    double v = value * 2147483648.0;
    // Outside the 64-bit integer range (or NaN) the conversion below would be
    // undefined behaviour.
    if (!(std::fabs(v) < 9.0e18))
        return 0;
    // Truncates toward zero and keeps the low 32 bits, so -0.5 gives 0xC0000000. The signed step
    // is needed because converting a negative double straight to unsigned is undefined. Values
    // must stay below 1.0: exactly 1.0 gives 0x80000000, which reads back as -1.0.
    return (uint32_t)(uint64_t)(int64_t)v;
}

// ---- primitives -----------------------------------------------------------------------------------------

uint8_t RdStatus(uint32_t check)
{
    // A failed read counts as busy, so a silent controller runs into the poll limit rather than
    // passing as idle. With check nonzero only the busy bit decides; with 0 any set bit does.
    uint32_t v = read_or(LC898123_CMD_STATUS, ST_BUSY);
    if (check != 0)
        return (v & ST_BUSY) ? 1 : 0;
    return v != 0 ? 1 : 0;
}

void OisDis(void)
{
    RamWrite32A(LC898123_CMD_OIS, 0);
    status_wait("OisDis");
}

void SetTransDataAdr(uint16_t ram_address, uint32_t value)
{
    // From 0x9000 on, the top digit moves to bits 20 to 23: 0x9123 becomes 0x00900123. Lower
    // addresses such as 0x0274 pass unchanged.
    if (value >= 0x9000u)
        value = (((value & 0xF000u) >> 8) << 16) | (value & 0x0FFFu);
    RamWrite32A(ram_address, value);
}

void SetSinWavGenInt(void)
{
    RamWrite32A(SINE_FREQ, 0);
    RamWrite32A(0x00C8, 0);
    RamWrite32A(SINE_AMP, 0);
    RamWrite32A(0x00D8, 0);
    RamWrite32A(0x00DC, 0x20000000);
    RamWrite32A(0x00E0, 0);
    // The generator is left off; callers set frequency and amplitude first and then write 1 here.
    RamWrite32A(SINE_ON, 0);
}

void MemoryClear(uint16_t address, uint16_t size)
{
    // The 32-bit offset matters: a 16-bit one would wrap from 0xFFFC to 0 for sizes near 0xFFFF
    // and never end. Whole words are cleared, so a size of 5 clears two.
    for (uint32_t off = 0; off < size; off += 4)
        RamWrite32A((uint16_t)(address + off), 0);
}

void SetWaitTime(uint16_t ms)
{
    RamWrite32A(0x0468, 0);
    RamWrite32A(0x046C, 20u * ms);
}

// Clears eight words from 0x04D0, just where the block cleared by MeasureStart (0x0478 plus 0x58
// bytes) ends.
void ClrMesFil(void)
{
    for (uint16_t a = 0x04D0; a <= 0x04EC; a += 4)
        RamWrite32A(a, 0);
}

void MesFil(uint32_t mode)
{
    // Columns: {set 1, set 2} addresses, then the value per mode 0-3.
    static const uint16_t addr[6][2] = {{0x80AC, 0x80C4}, {0x80A4, 0x80BC}, {0x80A8, 0x80C0},
                                        {0x80B8, 0x80D0}, {0x80B0, 0x80C8}, {0x80B4, 0x80CC}};
    static const uint32_t coef[4][6] = {
        {0x02F19B01, 0x02F19B01, 0x7A1CC9FF, 0x7FFFFFFF, 0, 0},
        {0x115CC757, 0x115CC757, 0x5D467153, 0x7F667431, 0x80998BCF, 0x7ECCE863},
        {0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0, 0},
        {0x02F19B01, 0x02F19B01, 0x7A1CC9FF, 0x02F19B01, 0x02F19B01, 0x7A1CC9FF},
    };
    for (int c = 0; c < 6; c++) {
        // Both sets receive the same coefficients, so the two channels are filtered alike. A mode
        // above 3 writes zeros to all twelve words.
        uint32_t v = mode < 4 ? coef[mode][c] : 0;
        RamWrite32A(addr[c][0], v);
        RamWrite32A(addr[c][1], v);
    }
}

void MeasureStart(int32_t count, uint32_t source1, uint32_t source2)
{
    MemoryClear(0x0478, 0x58);
    // The extremes start at the opposite ends of the signed range, so the first samples replace
    // them. These writes have to follow MemoryClear, whose range includes all four words.
    RamWrite32A(MES_CH1_MAX, 0x80000001u);
    RamWrite32A(MES_CH2_MAX, 0x80000001u);
    RamWrite32A(MES_CH1_MIN, 0x7FFFFFFFu);
    RamWrite32A(MES_CH2_MIN, 0x7FFFFFFFu);
    SetTransDataAdr(0x04A0, source1);
    SetTransDataAdr(0x04C8, source2);
    RamWrite32A(0x0478, 0);
    ClrMesFil();
    SetWaitTime(1);
    // Has to stay last: sources, filter memory and wait time must be in place before the count is
    // set.
    RamWrite32A(MES_COUNT, (uint32_t)count);
}

void MeasureWait(void)
{
    // The preset of 1 makes a failed read look like a running measurement, so it ends in the
    // timeout and not in a false finish.
    for (uint32_t i = 0; i < LC898123_WAIT_POLLS; i++)
        if (read_or(MES_COUNT, 1) == 0)
            return;
    lc898123_wait_gave_up("MeasureWait");
}

// ---- checks ------------------------------------------------------------------------------------------------

uint8_t TstActMov(uint32_t axis)
{
    s_wait_failed = false;
    SetSinWavGenInt();
    RamWrite32A(SINE_FREQ, 0x00068C16);
    RamWrite32A(SINE_AMP, 0x33320000);
    RamWrite32A(SINE_ON, 1);
    if (axis == 0 || axis == 1) {
        uint16_t target = axis == 0 ? X_TARGET : Y_TARGET;
        // Routes the sine into the target word of the tested axis. Channel 1 then measures that
        // axis and channel 2 the other one; only channel 1 is judged.
        SetTransDataAdr(SINE_DEST_X, target);
        MesFil(3);
        if (axis == 0)
            MeasureStart(0x138D, 0x01E0, 0x0230);
        else
            MeasureStart(0x138D, 0x0230, 0x01E0);
        MeasureWait();
        // The generator is stopped and detached before the target is zeroed; in the other order it
        // could overwrite the 0.
        RamWrite32A(SINE_ON, 0);
        SetTransDataAdr(SINE_DEST_X, 0);
        RamWrite32A(target, 0);
    } else {
        MesFil(3);
        MeasureStart(0x138D, 0, 0);
        MeasureWait();
        RamWrite32A(SINE_ON, 0);
    }
    uint8_t failed = axis == 0 ? 6 : 10;
    if (s_wait_failed)
        return failed;
    // A failed read yields 0xFFFFFFFF, which is above the limit and so fails. A pass is 2; a
    // failure adds bit 2 for X (6) or bit 3 for Y (10).
    return read_or(MES_CH1_RESULT, 0xFFFFFFFFu) > 0x0A3D0000u ? failed : 2;
}

uint8_t RunHea(void)
{
    // The bitwise OR runs both axis tests even if one fails: 2 is a pass, 6 an X failure, 10 a Y
    // failure and 14 both.
    return (uint8_t)(TstActMov(0) | TstActMov(1) | 2);
}

// Sum of a measurement over 512 samples as a signed 16-bit average.
static int16_t gyro_average(uint16_t sum_addr)
{
    int64_t sum = read_sum(sum_addr);
    // Makes the shift round toward zero as a division would: a sum of -1 gives 510 >> 9 = 0 rather
    // than -1.
    if (sum < 0)
        sum += 511;
    // The shift by 9 divides by 512, so the measurement must have been started with 0x200 samples.
    // A sum of 0x24000000 averages to 0x00120000, and its upper half is 18.
    return (int16_t)((int32_t)(uint32_t)(uint64_t)(sum >> 9) >> 16);
}

uint8_t RunGea(void)
{
    int16_t x0 = 0, y0 = 0;
    int x_frozen = 0, y_frozen = 0;
    bool x_unstable = false, y_unstable = false;
    s_wait_failed = false;
    MesFil(2);
    // The first of ten averages is the reference for the other nine. One difference above 0x57
    // (87) marks an axis unstable; it counts as frozen only if all nine equal the reference, hence
    // the test for more than 8.
    for (int i = 0; i < 10; i++) {
        MesFil(2);
        MeasureStart(0x200, GYRO_X, GYRO_Y);
        MeasureWait();
        int16_t x = gyro_average(MES_CH1_SUM), y = gyro_average(MES_CH2_SUM);
        if (i == 0) {
            x0 = x;
            y0 = y;
            continue;
        }
        uint16_t dx = (uint16_t)std::abs(x - x0), dy = (uint16_t)std::abs(y - y0);
        x_unstable |= dx > 0x57;
        y_unstable |= dy > 0x57;
        x_frozen += dx == 0;
        y_frozen += dy == 0;
    }
    uint8_t result = 2;
    // After any timeout the averages mean nothing, so both axes are reported as frozen: 0x2A.
    if (s_wait_failed)
        return (uint8_t)(result | 0x08 | 0x20);
    if (x_unstable)
        result |= 0x04;
    if (x_frozen > 8)
        result |= 0x08;
    if (y_unstable)
        result |= 0x10;
    if (y_frozen > 8)
        result |= 0x20;
    return result;
}

uint8_t RunGea2(void)
{
    s_wait_failed = false;
    OisDis();
    // A word or register whose save failed to read is neither changed nor
    // restored: the 0 the read leaves would be written back over the
    // controller's interface word or the gyro's configuration. Without
    // that set-up the test does not count as passed.
    uint32_t control = 0, gyro_1b = 0;
    bool control_saved = RamRead32A(0x0124, &control) == 0;
    if (control_saved)
        RamWrite32A(0x0124, control & ~3u);
    // Asks for gyro register 0x1B, whose number goes in the top byte. Once the controller is idle,
    // the same word returns the value in its top byte.
    RamWrite32A(LC898123_CMD_GYRO_READ, 0x1B000000);
    status_wait("RunGea2");
    bool gyro_saved = RamRead32A(LC898123_CMD_GYRO_READ, &gyro_1b) == 0;
    if (gyro_saved)
        RamWrite32A(LC898123_CMD_GYRO_WRITE, 0x1BD80000);
    WitTim(50);
    MesFil(2);
    MeasureStart(0x800, GYRO_X, GYRO_Y);
    MeasureWait();
    // Failed reads leave minimum and maximum equal: a failure.
    uint32_t x_min = read_or(MES_CH1_MIN, 0), x_max = read_or(MES_CH1_MAX, 0);
    uint32_t y_min = read_or(MES_CH2_MIN, 0), y_max = read_or(MES_CH2_MAX, 0);
    bool set_up = control_saved && gyro_saved;
    uint8_t result = 2;
    // The upper half of the minimum must exceed 0x1481: 0x1481FFFF fails and 0x14820000 passes. A
    // timeout or an incomplete set-up fails both axes.
    if ((x_min >> 16) <= 0x1481u || x_min == x_max || s_wait_failed || !set_up)
        result |= 0x08;
    if ((y_min >> 16) <= 0x1481u || y_min == y_max || s_wait_failed || !set_up)
        result |= 0x20;
    // The saved value sits in the top byte; shifting it by 8 puts it into the value field below
    // the register number, so 0x18000000 is written back as 0x1B180000.
    if (gyro_saved)
        RamWrite32A(LC898123_CMD_GYRO_WRITE, 0x1B000000u | (gyro_1b >> 8));
    // Bit 1 returns as it was saved, while bit 0 is set whatever it held before.
    if (control_saved)
        RamWrite32A(0x0124, control | 1u);
    return result;
}

uint16_t Accuracy(void)
{
    uint32_t x_gain = 0, y_gain = 0;
    // A gain that fails to read leaves 0: a circle of radius 0 that the
    // halls follow without moving. Judged, it would report an axis that was
    // never tested as good, so each of its points counts as off.
    bool x_gain_read = RamRead32A(LC898123_X_GYRO_GAIN, &x_gain) == 0;
    bool y_gain_read = RamRead32A(LC898123_Y_GYRO_GAIN, &y_gain) == 0;
    // A gain word of 0x40000000 is 0.5 and gives a radius of 0.5613, a limit of 0.0304 and a
    // driven circle of 0.4822. Even a gain of -1.0 drives only 0.9643, so the targets stay inside
    // the range of lc898123_double_to_q31.
    float x_radius = std::fabs((float)lc898123_q31_to_double(x_gain)) * 0.28065f * 4.0f;
    float y_radius = std::fabs((float)lc898123_q31_to_double(y_gain)) * 0.28065f * 4.0f;
    ISP_LOGI(LC898123_TAG, "xRadius=%f,yRadius=%f\n", (double)x_radius, (double)y_radius);
    float x_limit = x_radius * 0.0541667f, y_limit = y_radius * 0.0541667f;
    ISP_LOGI(LC898123_TAG, "xLimit=%f,yLimit=%f\n", (double)x_limit, (double)y_limit);
    float x_half = x_radius * 0.859f, y_half = y_radius * 0.859f;

    // Moves to the starting point of the circle and waits 100 ms, since this first jump is longer
    // than the 6 degree steps that get 30 ms each.
    RamWrite32A(X_TARGET, lc898123_double_to_q31(x_half * std::cos(0.0)));
    RamWrite32A(Y_TARGET, lc898123_double_to_q31(y_half * std::sin(0.0)));
    WitTim(100);
    uint32_t x_ng = 0, y_ng = 0;
    // Both 0 and 360 are measured, which makes 61 points. The index deg / 6 runs from 0 to 60, so
    // step size and xy_raw_data's length have to change together.
    for (uint32_t deg = 0; deg <= 360; deg += 6) {
        double rad = deg * 0.017453277777777776;
        float x_pos = (float)(x_half * std::cos(rad)), y_pos = (float)(y_half * std::sin(rad));
        RamWrite32A(X_TARGET, lc898123_double_to_q31(x_pos));
        RamWrite32A(Y_TARGET, lc898123_double_to_q31(y_pos));
        WitTim(30);
        // A hall position that fails to read counts as far off (-1.0).
        float x_hall = (float)lc898123_q31_to_double(read_or(X_HALL, 0x80000000u));
        float y_hall = (float)lc898123_q31_to_double(read_or(Y_HALL, 0x80000000u));
        float x_dev = x_hall - x_pos, y_dev = y_hall - y_pos;
        ISP_LOGI(LC898123_TAG, "xMaxHall=%f,yMaxHall=%f,xpos=%f,ypos=%f\n", (double)x_dev, (double)y_dev,
                 (double)x_pos, (double)y_pos);
        xy_raw_data[deg / 6] = {x_pos, x_hall, y_pos, y_hall};
        if (std::fabs(x_dev) > x_limit || !x_gain_read) {
            x_ng++;
            ISP_LOGE(LC898123_TAG, "xhall_value=%f,xpos=%f\n", (double)x_hall, (double)x_pos);
        }
        if (std::fabs(y_dev) > y_limit || !y_gain_read) {
            y_ng++;
            ISP_LOGE(LC898123_TAG, "yhall_value=%f,ypos=%f\n", (double)y_hall, (double)y_pos);
        }
    }
    RamWrite32A(X_TARGET, 0);
    RamWrite32A(Y_TARGET, 0);
    // Neither count can exceed 61, so each fits its byte: 4 bad X and 2 bad Y points give 0x0402.
    return (uint16_t)((x_ng << 8) | y_ng);
}

uint16_t lc898123_hall_check_report(const char *func)
{
    uint16_t ng = Accuracy();
    if (ng == 0) {
        DEV_LOGE_AT(LC898123_TAG, func, "\n Ois is good!\n");
        return 0;
    }
    s_ng_count++;
    DEV_LOGE_AT(LC898123_TAG, func, "\n Ois has NG points: X = %d, Y = %d, NG_count = %d\n", ng >> 8, ng & 0xFF,
                (int)s_ng_count);
    return ng;
}

// Prints every point of the latest Accuracy run, good ones included.
void lc898123_hall_check_dump(const char *func)
{
    for (uint32_t i = 0; i < LC898123_HALL_POINTS; i++)
        DEV_LOGE_AT(LC898123_TAG, func, "NG xPos = %f, xHall = %f, yPos = %f, yHall = %f\n", (double)xy_raw_data[i].x_target,
                 (double)xy_raw_data[i].x_hall, (double)xy_raw_data[i].y_target, (double)xy_raw_data[i].y_hall);
}

// ---- command words --------------------------------------------------------------------------------------

const uint32_t CucFreqVal[17] = {
    0xFFFFFFFF, 0x0001A306, 0x0003460B, 0x0004E911, 0x00068C16, 0x00082F1C, 0x0009D222, 0x000B7527, 0x000D182D,
    0x000EBB32, 0x00105E38, 0x0012013E, 0x0013A443, 0x00154749, 0x0016EA4E, 0x00188D54, 0x001A305A,
};

// A timeout in the wait is only logged under `what` and latched; the callers' results do not show
// it.
static void command(uint16_t addr, uint32_t value, const char *what)
{
    RamWrite32A(addr, value);
    status_wait(what);
}

// The four enable words 1, 3, 5 and 7 share bit 0 and differ in bits 1 and 2. Unlike
// lc898123_enable, these calls ignore the vibrate count.
void OisEna(void)
{
    command(LC898123_CMD_OIS, 1, "OisEna");
}

void OisEnaNCL(void)
{
    command(LC898123_CMD_OIS, 3, "OisEnaNCL");
}

void OisEnaDrCl(void)
{
    command(LC898123_CMD_OIS, 5, "OisEnaDrCl");
}

void OisEnaDrNcl(void)
{
    command(LC898123_CMD_OIS, 7, "OisEnaDrNcl");
}

uint8_t RtnCen(uint32_t cmd)
{
    // Commands 0, 1 and 2 map to servo words 3, 1 and 2; everything else sends 0. Command 4 clears
    // 0x03FC as well.
    uint32_t servo = cmd == 0 ? 3 : cmd == 1 ? 1 : cmd == 2 ? 2 : 0;
    command(LC898123_CMD_SERVO, servo, "RtnCen");
    if (cmd == 4)
        RamWrite32A(0x03FC, 0);
    return 0;
}

void SetRec(void)
{
    command(LC898123_CMD_MODE, 0, "SetRec");
}

void SetStill(void)
{
    command(LC898123_CMD_MODE, 1, "SetStill");
}

void SetRecPreview(uint32_t mode)
{
    // Modes 0 to 3 send the even words 0, 2, 4 and 6, and SetStillPreview the odd ones 1, 3, 5 and
    // 7. A higher mode writes nothing and only waits for idle.
    if (mode <= 3)
        RamWrite32A(LC898123_CMD_MODE, 2u * mode);
    status_wait("SetRecPreview");
}

void SetStillPreview(uint32_t mode)
{
    if (mode <= 3)
        RamWrite32A(LC898123_CMD_MODE, 2u * mode + 1);
    status_wait("SetStillPreview");
}

void SetPanTiltMode(uint32_t on)
{
    if (on <= 1)
        RamWrite32A(LC898123_CMD_PAN_TILT, on);
    status_wait("SetPanTiltMode");
}

void SetSinWavePara(uint32_t index, uint32_t mode)
{
    // An index above 16 uses the last entry. Index 0 holds 0xFFFFFFFF, the marker that makes the
    // branch below stop the generator, detach both axes and zero their targets.
    uint32_t f = CucFreqVal[index > 16 ? 16 : index];
    RamWrite32A(0x00C8, 0);
    RamWrite32A(0x00DC, mode == 0xFF ? 0x20000000u : 0);
    if (f == 0xFFFFFFFFu) {
        RamWrite32A(SINE_FREQ, 0);
        RamWrite32A(0x00C8, 0);
        RamWrite32A(0x00D8, 0);
        RamWrite32A(0x00DC, 0);
        RamWrite32A(SINE_ON, 0);
        SetTransDataAdr(SINE_DEST_X, 0);
        SetTransDataAdr(SINE_DEST_Y, 0);
        RamWrite32A(X_TARGET, 0);
        RamWrite32A(Y_TARGET, 0);
        return;
    }
    // The amplitude is not set here; after SetSinWavGenInt it is 0, so the caller has to write
    // SINE_AMP itself.
    RamWrite32A(SINE_FREQ, f);
    RamWrite32A(0x00D8, f);
    RamWrite32A(SINE_ON, 1);
    SetTransDataAdr(SINE_DEST_X, X_TARGET);
    SetTransDataAdr(SINE_DEST_Y, Y_TARGET);
}

uint8_t DrvPwmSw(uint8_t mode)
{
    // Sends nothing; it only moves the low digit up, so 0x03 returns 0x30.
    return (uint8_t)((mode << 4) & 0xF0);
}

uint16_t RdFwVr(void)
{
    // A constant: the controller is not asked, unlike the version read in lc898123_get_fw_status.
    return 0x010D;
}

void OscStb(void)
{
    lc898123_io_write(0x00D00074u, 2);
}

// ---- gyro register window ----------------------------------------------------------------------------------

// A gyro register read: the value (0 when the word did not arrive), and in
// `arrived` (when given) whether it did.
static uint8_t gyro_read(uint8_t reg, bool *arrived)
{
    uint32_t v = 0;
    // Writing the register number in the top byte requests the read; after 5 ms the same word is
    // read back with the value in its top byte.
    RamWrite32A(LC898123_CMD_GYRO_READ, (uint32_t)reg << 24);
    WitTim(5);
    int ret = RamRead32A(LC898123_CMD_GYRO_READ, &v);
    if (arrived != nullptr)
        *arrived = ret == 0;
    return (uint8_t)(v >> 24);
}

static void gyro_write(uint8_t reg, uint8_t value)
{
    // Register in the top byte, value in the next: register 0x6B with 0x40 is sent as 0x6B400000.
    RamWrite32A(LC898123_CMD_GYRO_WRITE, (uint32_t)reg << 24 | (uint32_t)value << 16);
}

uint8_t GetGyroWhoAmI(uint8_t *who)
{
    // A failed read also returns 0, and the null argument means that nothing tells the two apart.
    uint8_t v = gyro_read(0x75, nullptr);
    // A NULL output would be stored through.
    if (who != nullptr)
        *who = v;
    return v;
}

void GetGyroID(uint8_t *id)
{
    // For each byte the index goes to 0x6E after a 0 in 0x6D, and 0x6F then delivers it. The
    // output needs room for eight bytes; one that fails to arrive is stored as 0.
    for (uint8_t i = 0; i < 8; i++) {
        gyro_write(0x6D, 0);
        WitTim(5);
        gyro_write(0x6E, i);
        WitTim(5);
        uint8_t v = gyro_read(0x6F, nullptr);
        WitTim(5);
        // A NULL output would be stored through.
        if (id != nullptr)
            id[i] = v;
    }
}

void GyroSleep(uint32_t on)
{
    bool arrived = false;
    uint8_t v = gyro_read(0x6B, &arrived);
    WitTim(5);
    // A register that did not arrive has no value to write back: 0x00 or
    // 0x40 would clear the gyro's other power bits.
    if (!arrived)
        return;
    // Only bit 6 changes. A value of `on` other than 0 or 1 writes the register back as it was
    // read.
    if (on == 1)
        v |= 0x40;
    else if (on == 0)
        v &= (uint8_t)~0x40;
    gyro_write(0x6B, v);
}

int MesRam(uint32_t source1, uint32_t source2, uint32_t count, uint32_t *out1, uint32_t *out2)
{
    MesFil(2);
    MeasureStart((int32_t)count, source1, source2);
    // A timeout here does not reach the return value, which reports read errors alone. Callers
    // should use lc898123_wait_clear before and lc898123_wait_failed after the call.
    MeasureWait();
    // The column order is the layout of each output: maximum, minimum, result, average. An output
    // therefore needs four words.
    static const uint16_t ch[2][4] = {{MES_CH1_MAX, MES_CH1_MIN, MES_CH1_RESULT, MES_CH1_SUM},
                                      {MES_CH2_MAX, MES_CH2_MIN, MES_CH2_RESULT, MES_CH2_SUM}};
    uint32_t *out[2] = {out1, out2};
    int ret = 0;
    for (int c = 0; c < 2; c++) {
        uint32_t w[4] = {0, 0, 0, 0};
        int err[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; i++)
            err[i] = RamRead32A(ch[c][i], &w[i]);
        uint32_t lo = 0, hi = 0;
        err[3] = RamRead32A(ch[c][3], &lo);
        int err_hi = RamRead32A((uint16_t)(ch[c][3] + 4), &hi);
        err[3] = err[3] != 0 ? err[3] : err_hi;
        int64_t sum = (int64_t)(((uint64_t)hi << 32) | lo);
        // No samples would divide by zero: their average is taken as 0.
        w[3] = count != 0 ? (uint32_t)(sum / (int64_t)count) : 0;
        for (int i = 0; i < 4; i++) {
            // A word that did not arrive is not handed out: the 0 the read
            // leaves would pass for a measured value. Its output word stays
            // as it was and the first failure is the result.
            if (err[i] != 0) {
                ret = ret != 0 ? ret : err[i];
                continue;
            }
            // A NULL output would be stored through: only its copy is left out.
            if (out[c] != nullptr)
                out[c][i] = w[i];
        }
    }
    return ret;
}
