// LC898123 hall servo tuning (bias and offset DACs, hall centre, servo
// centre, loop gains, gyro offsets) and the calibration sector in the NVR
// that keeps the results.
#include <cmath>
#include <cstring>

#include "devices/dev_log.h"
#include "devices/lc898123_port.h"

#define X_BIAS 0x0520u
#define X_OFFSET 0x0524u
#define Y_BIAS 0x0528u
#define Y_OFFSET 0x052Cu
#define X_SERVO_CENTRE 0x0270u
#define Y_SERVO_CENTRE 0x02C0u
#define X_LOOP_GAIN 0x8198u
#define Y_LOOP_GAIN 0x8234u
#define DAC_INDEX 0x00D01050u
#define DAC_DATA 0x00D01054u
#define DAC_STATUS 0x00D0100Cu
#define DAC_BUSY 0x40u
#define DAC_X_OFFSET 1u
#define DAC_Y_OFFSET 2u
#define DAC_X_BIAS 4u
#define DAC_Y_BIAS 8u
#define LOOP_GAIN_START 0x30000000u
// Passes of the servo-centre search: it halves the error each pass, so a
// few dozen settle any 16-bit centre.
#define TNEFIN_PASSES 64u

lc898123_adj_par_t StAdjPar;
uint16_t UsStpSiz, UsErrBia, UsErrOfs, UsValBef, UsValNow;
uint8_t Flash_Sector[LC898123_SECTOR_SIZE];
// Whether the peaks of the last TnePtp arrived: the margins of one that did
// not are no measurement to centre from.
static bool s_ptp_arrived = true;

static uint32_t rd(uint16_t addr)
{
    uint32_t v = 0;
    RamRead32A(addr, &v);
    return v;
}

static int16_t upper(uint32_t word)
{
    return (int16_t)(word >> 16);
}

// A controller word a tuning step stores or steps from; false, marking the
// run's result unconfirmed (under `what`), when it did not arrive.
static bool rd_used(uint16_t addr, uint32_t *value, const char *what)
{
    if (RamRead32A(addr, value) == 0)
        return true;
    lc898123_read_gave_up(what, addr);
    return false;
}

// A 64-bit sum of the measurement block (low word first); false when a
// word of it did not arrive (that word counts as 0).
static bool rd_sum_arrived(uint16_t addr, int64_t *sum)
{
    uint32_t lo = 0, hi = 0;
    bool lo_read = RamRead32A(addr, &lo) == 0;
    bool hi_read = RamRead32A((uint16_t)(addr + 4), &hi) == 0;
    *sum = (int64_t)(((uint64_t)hi << 32) | lo);
    return lo_read && hi_read;
}

void MemClr(void *pointer, uint32_t size)
{
    if (pointer != nullptr)
        memset(pointer, 0, size);
}

void IniCmd(void)
{
    MemClr(&StAdjPar, sizeof StAdjPar);
}

void DacControl(uint32_t mode, uint32_t index, uint32_t value)
{
    lc898123_io_write(DAC_INDEX, index);
    if (mode == 0)
        lc898123_io_write(DAC_DATA, value);
    else
        (void)lc898123_io_read(DAC_DATA);
    for (uint32_t i = 0; i < LC898123_WAIT_POLLS; i++) {
        uint32_t v = DAC_BUSY;
        RamWrite32A(LC898123_IO_ADDR, DAC_STATUS);
        RamRead32A(LC898123_IO_DATA, &v);
        if (!(v & DAC_BUSY))
            return;
    }
    lc898123_wait_gave_up("DacControl");
}

// ---- hall centring -----------------------------------------------------------------------------------

uint32_t TnePtp(uint32_t axis, uint32_t pass)
{
    SetSinWavGenInt();
    RamWrite32A(0x00C4, 0x00105E36);
    RamWrite32A(0x00CC, 0x7FFFFFFF);
    RamWrite32A(0x00BC, 1);
    if (axis == 0 || axis == 1) {
        uint16_t drive = axis == 0 ? 0x0288 : 0x02D8;
        SetTransDataAdr(0x00D4, drive);
        MesFil(2);
        if (axis == 0)
            MeasureStart(2000, 0x01C0, 0x01C4);
        else
            MeasureStart(2000, 0x01C4, 0x01C0);
        MeasureWait();
        RamWrite32A(0x00BC, 0);
        SetTransDataAdr(0x00D4, 0);
        RamWrite32A(drive, 0);
    } else {
        MesFil(2);
        MeasureStart(2000, 0, 0);
        MeasureWait();
        RamWrite32A(0x00BC, 0);
    }
    uint32_t max_word = 0, min_word = 0;
    bool arrived = rd_used(0x0480, &max_word, "TnePtp");
    arrived = rd_used(0x0484, &min_word, "TnePtp") && arrived;
    s_ptp_arrived = arrived;
    int16_t max = upper(max_word), min = upper(min_word);
    int16_t avg = (int16_t)((max + min) / 2);
    // Peaks that did not arrive are not stored: the 0 a read leaves would
    // replace the pass's measured peaks and centre.
    if ((axis == 0 || axis == 1) && arrived) {
        bool x = axis == 0;
        if (pass == 0) {
            (x ? StAdjPar.x_max1 : StAdjPar.y_max1) = (uint16_t)max;
            (x ? StAdjPar.x_min1 : StAdjPar.y_min1) = (uint16_t)min;
            (x ? StAdjPar.x_average : StAdjPar.y_average) = (uint16_t)avg;
        } else {
            (x ? StAdjPar.x_max2 : StAdjPar.y_max2) = (uint16_t)max;
            (x ? StAdjPar.x_min2 : StAdjPar.y_min2) = (uint16_t)min;
            (x ? StAdjPar.x_centre : StAdjPar.y_centre) = (uint16_t)avg;
        }
    }
    return ((uint32_t)(0x7FFF - max) & 0xFFFFu) << 16 | ((uint32_t)(min - 0x7FFF) & 0xFFFFu);
}

uint32_t TneBia(uint32_t margins, uint32_t axis)
{
    uint16_t bias_addr = axis == 0 ? X_BIAS : Y_BIAS;
    uint32_t bias = 0;
    bool bias_read = rd_used(bias_addr, &bias, "TneBia");
    uint32_t p2p = 0xFFFFu - ((margins >> 16) + (margins & 0xFFFFu));
    uint32_t aim = bias == 0 ? 0x00CCCC00u : ((bias >> 16) & 0xFF00u) * 0xCCCCu;
    // p2p is the swing less one: a swing of 1 (maximum one above the minimum)
    // would divide by zero, so the quotient is taken as beyond any step (the
    // bias goes to its top), or 0 when nothing is aimed at.
    uint32_t q = p2p != 0 ? aim / p2p : aim != 0 ? 0x10000u : 0;
    uint32_t next;
    if (q >= 0x10000u)
        next = 0xBF000000u;
    else {
        next = q << 16;
        next = next < 0x20000000u ? 0x20000000u : next > 0xBF000000u ? 0xBF000000u : next;
    }
    if ((bias == 0x20000000u && next == 0x20000000u) || (bias == 0xBF000000u && next == 0xBF000000u))
        next = 0;
    // A bias that did not arrive has no step to take from it: stepped from
    // the 0 the read leaves, a made-up bias would go to the DAC.
    if (bias_read) {
        DacControl(0, axis == 0 ? DAC_X_BIAS : DAC_Y_BIAS, next);
        RamWrite32A(bias_addr, next);
    }
    return TnePtp(axis, 1);
}

uint32_t TneOff(uint32_t margins, uint32_t axis)
{
    uint16_t offset_addr = axis == 0 ? X_OFFSET : Y_OFFSET;
    uint32_t offset = 0;
    bool offset_read = rd_used(offset_addr, &offset, "TneOff");
    int32_t o = (int32_t)(offset >> 16);
    int32_t up = (int32_t)(margins >> 16), down = (int32_t)(margins & 0xFFFFu);
    uint32_t word;
    int32_t n;
    if (up > down) {
        n = o + (up - down) / 2;
    } else {
        int32_t d = (down - up) / 2;
        n = o < d ? -1 : o - d;
    }
    if (n < 0 || n < 0x1000)
        word = 0x10000000u;
    else if (n >= 0xF000)
        word = 0xEFFF0000u;
    else
        word = (uint32_t)n << 16;
    // As for the bias: no step from an offset that did not arrive.
    if (offset_read) {
        DacControl(0, axis == 0 ? DAC_X_OFFSET : DAC_Y_OFFSET, word);
        RamWrite32A(offset_addr, word);
    }
    return TnePtp(axis, 1);
}

// The end of a centring that failed: bias and offset of the axis marked.
static uint8_t centring_failed(uint32_t axis)
{
    SetSinWavGenInt();
    if (axis == 0) {
        StAdjPar.x_bias = 0xFFFF;
        StAdjPar.x_offset = 0xFFFF;
        return 6;
    }
    if (axis == 1) {
        StAdjPar.y_bias = 0xFFFF;
        StAdjPar.y_offset = 0xFFFF;
        return 10;
    }
    return 1;
}

// `margins` are those of the TnePtp that ran last (the caller's, at the
// start).
uint8_t TneCen(uint32_t axis, uint32_t margins)
{
    uint16_t bias_addr = axis == 0 ? X_BIAS : Y_BIAS;
    bool bias_step = false;
    UsErrBia = 0;
    UsErrOfs = 0;
    for (int pass = 1;; ) {
        // Margins whose peaks did not arrive are no measurement: a step
        // taken from them would write a bias or offset made from the 0 the
        // reads leave. The centring fails as when it runs out of passes.
        if (!s_ptp_arrived)
            return centring_failed(axis);
        UsStpSiz = 1;
        if (!bias_step) {
            margins = TneOff(margins, axis);
        } else {
            margins = TneBia(margins, axis);
            if (rd(bias_addr) == 0)
                pass = 20;
        }
        if (!s_ptp_arrived)
            return centring_failed(axis);
        uint32_t up = margins >> 16, down = margins & 0xFFFFu;
        bool next_bias;
        if (up > 0x300 && down > 0x300) {
            next_bias = true;
            UsValNow = 0;
            UsValBef = 0;
        } else if (up <= 0x300 && down <= 0x300) {
            next_bias = true;
        } else {
            // The offset sits at a limit twice in a row: the swing is too
            // large for any offset, so the bias comes down a step.
            UsValBef = UsValNow;
            UsValNow = (uint16_t)(rd(axis == 0 ? X_OFFSET : Y_OFFSET) >> 16);
            uint16_t bef = UsValBef & 0xFF00u, now = UsValNow & 0xFF00u;
            uint32_t bias = 0;
            // A bias that did not arrive is not lowered: the 0 the read
            // leaves would be written as the bias.
            if (((bef == 0x1000 && now == 0x1000) || (bef == 0xEF00 && now == 0xEF00)) &&
                rd_used(bias_addr, &bias, "TneCen")) {
                uint32_t b = bias >> 16;
                if (b > 0x100)
                    b -= 0x100;
                DacControl(0, axis == 0 ? DAC_X_BIAS : DAC_Y_BIAS, b << 16);
                RamWrite32A(bias_addr, b << 16);
            }
            next_bias = false;
        }
        int32_t amplitude = 0xFFFF - (int32_t)(up + down);
        if (amplitude > 0xC9CC && amplitude <= 0xCFCB && next_bias) {
            SetSinWavGenInt();
            return 2;
        }
        if (++pass > 19)
            return centring_failed(axis);
        bias_step = next_bias;
    }
}

uint8_t TneHvc(void)
{
    RtnCen(3);
    WitTim(500);
    MesFil(2);
    MeasureStart(64, 0x01C0, 0x01C4);
    MeasureWait();
    // A centre whose sum did not arrive keeps the one measured before: the
    // run writes the centre to the servo.
    const struct {
        uint16_t sum;
        uint16_t *centre, *average;
    } axes[2] = {{0x0490, &StAdjPar.x_centre, &StAdjPar.x_average},
                 {0x04B8, &StAdjPar.y_centre, &StAdjPar.y_average}};
    for (const auto &a : axes) {
        int64_t sum = 0;
        if (!rd_sum_arrived(a.sum, &sum)) {
            lc898123_read_gave_up("TneHvc", a.sum);
            continue;
        }
        *a.centre = *a.average = (uint16_t)((uint32_t)(sum / 64) >> 16);
    }
    return 2;
}

// The servo error of each axis; `arrived[i]` false for a sum that did not
// arrive.
static void measure_servo_error(int64_t e[2], bool arrived[2])
{
    static const uint16_t sums[2] = {0x0490, 0x04B8};
    MesFil(2);
    MeasureStart(2000, 0x028C, 0x02DC);
    MeasureWait();
    for (int i = 0; i < 2; i++) {
        int64_t sum = 0;
        arrived[i] = rd_sum_arrived(sums[i], &sum);
        if (!arrived[i])
            lc898123_read_gave_up("TneFin", sums[i]);
        e[i] = sum / 2000;
    }
}

// One step of the centre search on an axis; false when the error grew.
static bool centre_step(int64_t e, int64_t *prev, int16_t *centre, uint16_t addr)
{
    int64_t mag = e < 0 ? -e : e;
    if (mag > *prev)
        return false;
    *centre = (int16_t)((e >> 17) + *centre + (e > 0 ? 1 : -1));
    RamWrite32A(addr, (uint32_t)(uint16_t)*centre << 16);
    *prev = mag;
    return true;
}

void TneFin(void)
{
    static const uint16_t centre_addr[2] = {X_SERVO_CENTRE, Y_SERVO_CENTRE};
    uint32_t w[2] = {0, 0};
    bool known[2];
    for (int i = 0; i < 2; i++)
        known[i] = rd_used(centre_addr[i], &w[i], "TneFin");
    int16_t c[2] = {upper(w[0]), upper(w[1])};
    RtnCen(0);
    WitTim(80);
    int64_t e[2], prev[2] = {INT64_MAX, INT64_MAX};
    bool arrived[2];
    measure_servo_error(e, arrived);
    // An axis whose centre or error did not arrive takes no step: a centre
    // moved from the 0 a read leaves would be written to the servo.
    bool on[2] = {known[0], known[1]};
    for (uint32_t pass = 0; on[0] || on[1]; pass++) {
        if (pass == TNEFIN_PASSES) {
            ISP_LOGE(LC898123_TAG, "TneFin: servo centre not settled after %u passes\n", TNEFIN_PASSES);
            break;
        }
        for (int i = 0; i < 2; i++)
            if (on[i])
                on[i] = arrived[i] && centre_step(e[i], &prev[i], &c[i], centre_addr[i]);
        measure_servo_error(e, arrived);
    }
    if (known[0])
        StAdjPar.x_centre = StAdjPar.x_average = StAdjPar.x_servo_centre = (uint16_t)c[0];
    if (known[1])
        StAdjPar.y_centre = StAdjPar.y_average = StAdjPar.y_servo_centre = (uint16_t)c[1];
    RtnCen(3);
}

// ---- loop gain and gyro offsets ------------------------------------------------------------------------

uint8_t LopGan(uint32_t axis)
{
    bool x = axis == 0, known = axis == 0 || axis == 1;
    lc898123_wait_clear();
    uint16_t gain_addr = x ? X_LOOP_GAIN : known ? Y_LOOP_GAIN : 0;
    uint16_t inject = x ? 0x0280 : known ? 0x02D0 : 0;
    uint16_t src1 = x ? 0x027C : known ? 0x02CC : 0, src2 = x ? 0x0284 : known ? 0x02D4 : 0;
    RamWrite32A(gain_addr, known ? LOOP_GAIN_START : 0);
    SetSinWavGenInt();
    RamWrite32A(0x00C4, 0x00F586D9);
    RamWrite32A(0x00CC, 0x040C3713);
    RamWrite32A(0x00BC, 1);
    SetTransDataAdr(0x00D4, inject);
    MesFil(1);
    MeasureStart(0x0858, src1, src2);
    MeasureWait();
    int64_t sum1 = 0, sum2 = 0;
    bool sums_read = rd_sum_arrived(0x0498, &sum1);
    sums_read = rd_sum_arrived(0x04C0, &sum2) && sums_read;
    uint64_t s1 = (uint64_t)sum1, s2 = (uint64_t)sum2;
    SetSinWavGenInt();
    SetTransDataAdr(0x00D4, 0);
    RamWrite32A(inject, 0);
    if (!known)
        return 0;
    uint8_t failed = x ? 0x12 : 0x22;
    // A measurement that never ended, or a sum that did not arrive, has no
    // gain to judge or to store: the loop keeps its start gain.
    if (lc898123_wait_failed() || !sums_read)
        return failed;
    uint32_t &field = x ? StAdjPar.x_loop_gain : StAdjPar.y_loop_gain;
    // No injected signal measured would divide by zero: the gain is taken as
    // beyond its top.
    uint64_t g = s1 != 0 ? ((s2 * 1000u) / s1 * LOOP_GAIN_START) / 1000u : UINT64_MAX;
    if (g > 0x7FFFFFFFu) {
        field = 0x7FFFFFFFu;
        RamWrite32A(gain_addr, field);
        return failed;
    }
    field = (uint32_t)g;
    RamWrite32A(gain_addr, field);
    return g >= 0x18000000u && g <= 0x60000000u ? 2 : failed;
}

uint8_t TneGvc(void)
{
    uint8_t result = 2;
    lc898123_wait_clear();
    MesFil(2);
    MeasureStart(0x800, 0x00EC, 0x00F0);
    MeasureWait();
    static const struct {
        uint16_t sum, reg;
        uint8_t fail;
    } ax[2] = {{0x0490, 0x010C, 0x40}, {0x04B8, 0x0110, 0x80}};
    // A measurement that never ended has no offsets to judge or to write,
    // nor has a sum that did not arrive: the axis fails and keeps its
    // offset.
    bool ended = !lc898123_wait_failed();
    for (int i = 0; i < 2; i++) {
        int64_t sum = 0;
        if (!ended || !rd_sum_arrived(ax[i].sum, &sum)) {
            result = (uint8_t)(result + ax[i].fail);
            continue;
        }
        uint32_t avg = (uint32_t)(sum / 2048);
        uint16_t off = (uint16_t)((0x10000u - (avg >> 16)) & 0xFFFFu);
        (i == 0 ? StAdjPar.x_gyro_offset : StAdjPar.y_gyro_offset) = off;
        RamWrite32A(ax[i].reg, (uint32_t)off << 16);
        if ((int16_t)off < -1750 || (int16_t)off > 1750)
            result = (uint8_t)(result + ax[i].fail);
    }
    RamWrite32A(0x0128, 0);
    RamWrite32A(0x014C, 0);
    RamWrite32A(0x0184, 0);
    RamWrite32A(0x01AC, 0);
    return result;
}

// A run in which a wait gave up (a DAC that never took its value, a
// measurement that never ended) has no confirmed centring: both axes count
// as not centred, so the status does not report a finished tuning.
static void drop_unconfirmed_centring(uint32_t *x, uint32_t *y)
{
    if (lc898123_wait_failed()) {
        *x = 6;
        *y = 10;
    }
}

uint32_t TneRun(void)
{
    static const struct {
        uint16_t addr;
        uint32_t fail;
    } coef[4] = {{0x84C0, 6}, {0x84C4, 6}, {0x84D0, 10}, {0x84D4, 10}};
    uint32_t fail = 0;
    for (const auto &c : coef) {
        uint32_t v = rd(c.addr);
        if (v < 0x60000000u || v > 0x7FFFFFFFu)
            fail |= c.fail;
    }
    if (fail != 0) {
        StAdjPar.status = fail;
        return fail;
    }
    lc898123_wait_clear();
    RtnCen(3);
    WitTim(80);
    RamWrite32A(X_SERVO_CENTRE, 0);
    RamWrite32A(Y_SERVO_CENTRE, 0);
    RamWrite32A(X_LOOP_GAIN, LOOP_GAIN_START);
    RamWrite32A(Y_LOOP_GAIN, LOOP_GAIN_START);
    DacControl(0, DAC_X_BIAS, 0x40000000);
    RamWrite32A(X_BIAS, 0x40000000);
    DacControl(0, DAC_Y_BIAS, 0x40000000);
    RamWrite32A(Y_BIAS, 0x40000000);
    DacControl(0, DAC_X_OFFSET, 0x80000000);
    RamWrite32A(X_OFFSET, 0x80000000);
    DacControl(0, DAC_Y_OFFSET, 0x80000000);
    RamWrite32A(Y_OFFSET, 0x80000000);

    uint32_t y = TneCen(1, TnePtp(1, 0));
    RtnCen(2);
    WitTim(80);
    uint32_t x = TneCen(0, TnePtp(0, 0));
    uint32_t status;
    if (y == 10 || x == 6) {
        RtnCen(3);
        WitTim(80);
        drop_unconfirmed_centring(&x, &y);
        status = x + y - 8 + 0x12 + 0x22 + TneGvc();
        StAdjPar.status = status;
        return status;
    }
    RtnCen(1);
    WitTim(80);
    y = TneCen(1, TnePtp(1, 1));
    RtnCen(2);
    WitTim(80);
    x = TneCen(0, TnePtp(0, 1));
    RtnCen(3);
    TneHvc();
    WitTim(80);
    StAdjPar.x_servo_centre = StAdjPar.x_centre;
    StAdjPar.y_servo_centre = StAdjPar.y_centre;
    RamWrite32A(X_SERVO_CENTRE, (uint32_t)StAdjPar.x_servo_centre << 16);
    RamWrite32A(Y_SERVO_CENTRE, (uint32_t)StAdjPar.y_servo_centre << 16);
    // A word that did not arrive leaves its field (and the run unconfirmed).
    const struct {
        uint16_t addr;
        uint16_t *field;
    } back[] = {{X_OFFSET, &StAdjPar.x_offset}, {X_BIAS, &StAdjPar.x_bias}, {Y_OFFSET, &StAdjPar.y_offset},
                {Y_BIAS, &StAdjPar.y_bias}};
    for (const auto &b : back) {
        uint32_t v = 0;
        if (rd_used(b.addr, &v, "TneRun"))
            *b.field = (uint16_t)(v >> 16);
    }
    TneFin();
    RamWrite32A(X_SERVO_CENTRE, (uint32_t)StAdjPar.x_servo_centre << 16);
    RamWrite32A(Y_SERVO_CENTRE, (uint32_t)StAdjPar.y_servo_centre << 16);
    RtnCen(0);
    WitTim(80);
    drop_unconfirmed_centring(&x, &y);
    status = x + y - 8 + LopGan(0) + LopGan(1) + TneGvc();
    StAdjPar.status = status;
    return status;
}

// ---- calibration sector -----------------------------------------------------------------------------------

#define SECTOR_NVR 0x100u
#define SECTOR_FREE 0x180u
#define SECTOR_END 0x200u
#define CAL_STATUS 0x04FCu

// The sector into Flash_Sector; false when a byte did not arrive.
static bool sector_read(void)
{
    return lc898123_nvr_read_whole(SECTOR_NVR, Flash_Sector, LC898123_SECTOR_SIZE);
}

// `whole`: every byte of Flash_Sector was read. `what` names the routine.
static int sector_rewrite(bool whole, const char *what)
{
    // A byte that did not arrive would be written back over the erased
    // sector in the place of its content, and the verify compares with the
    // same buffer: the byte would be lost while the write reports success.
    if (!whole) {
        DEV_LOGE_AT(LC898123_TAG, what, "%s: calibration sector read failed, not rewritten\n", what);
        return -1;
    }
    FlashNVRSectorErase_Byte(SECTOR_NVR);
    FlashNVR_WriteData_Byte(SECTOR_NVR, Flash_Sector, LC898123_SECTOR_SIZE);
    return FlashNVRVerify_Byte(SECTOR_NVR, Flash_Sector, LC898123_SECTOR_SIZE);
}

// A controller word of the calibration block and its sector bytes.
static void cal_word(uint16_t addr, uint32_t value)
{
    RamWrite32A(addr, value);
    uint32_t at = addr - CAL_STATUS;
    for (int i = 0; i < 4; i++)
        Flash_Sector[at + i] = (uint8_t)(value >> (8 * i));
}

static uint32_t hi(uint16_t v)
{
    return (uint32_t)v << 16;
}

static void log_unread(uint16_t addr, const char *what)
{
    DEV_LOGE_AT(LC898123_TAG, what, "%s: word 0x%04X read failed, nothing written\n", what, addr);
}

// A controller word the routine stores again, or computes what it stores
// from; false, with a line under `what`, when it did not arrive (as 0 it
// would be stored over the value).
static bool rd_stored(uint16_t addr, uint32_t *value, const char *what)
{
    if (RamRead32A(addr, value) == 0)
        return true;
    log_unread(addr, what);
    return false;
}

int WrHallCalData(void)
{
    bool whole = sector_read();
    uint32_t status = 0;
    if (!rd_stored(CAL_STATUS, &status, __func__))
        return -1;
    cal_word(CAL_STATUS, (status & 0xFF007F00u) | StAdjPar.status);
    const lc898123_adj_par_t &p = StAdjPar;
    const uint32_t words[] = {hi(p.x_max1), hi(p.x_min1), hi(p.x_max2), hi(p.x_min2),     hi(p.y_max1),
                              hi(p.y_min1), hi(p.y_max2), hi(p.y_min2), hi(p.x_bias),     hi(p.x_offset),
                              hi(p.y_bias), hi(p.y_offset), p.x_loop_gain, p.y_loop_gain, hi(p.x_servo_centre),
                              hi(p.y_servo_centre), 0, 0, hi(p.x_gyro_offset), hi(p.y_gyro_offset)};
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
        cal_word((uint16_t)(0x0500 + 4 * i), words[i]);
    return sector_rewrite(whole, __func__);
}

static int write_gyro_gains(uint32_t gain_x, uint32_t gain_y, const char *what)
{
    bool whole = sector_read();
    uint32_t status = 0;
    if (!rd_stored(CAL_STATUS, &status, what))
        return -1;
    cal_word(CAL_STATUS, status & ~0x4000u);
    cal_word(0x0550, gain_x);
    cal_word(0x0554, gain_y);
    return sector_rewrite(whole, what);
}

int WrGyroGainData_NV(uint32_t gain_x, uint32_t gain_y)
{
    return write_gyro_gains(gain_x, gain_y, __func__);
}

int WrGyroGainData(void)
{
    uint32_t gain_x = 0, gain_y = 0;
    if (!rd_stored(LC898123_X_GYRO_GAIN, &gain_x, __func__) || !rd_stored(LC898123_Y_GYRO_GAIN, &gain_y, __func__))
        return -1;
    return write_gyro_gains(gain_x, gain_y, __func__);
}

// Bit of a word of the calibration block (0x04FC on) in a set of words.
static uint32_t cal_bit(uint16_t addr)
{
    return 1u << ((addr - CAL_STATUS) / 4);
}

// A word of the calibration block into `*v`; one that does not arrive
// leaves `*v` and adds its bit to `unread`.
static bool cal_rd(uint16_t addr, uint32_t *unread, uint32_t *v)
{
    if (RamRead32A(addr, v) == 0)
        return true;
    *unread |= cal_bit(addr);
    return false;
}

// Upper half of a calibration word into a 16-bit field of StAdjPar.
static void cal_half(uint16_t addr, uint32_t *unread, uint16_t *field)
{
    uint32_t v = 0;
    if (cal_rd(addr, unread, &v))
        *field = (uint16_t)(v >> 16);
}

// RdHallCalData, answering the words that did not arrive (cal_bit). A word
// that did not arrive leaves its field of StAdjPar as it was: the 0 the read
// leaves would replace the tuning results it holds.
static uint32_t read_hall_cal(void)
{
    uint32_t unread = 0;
    lc898123_adj_par_t &p = StAdjPar;
    (void)cal_rd(CAL_STATUS, &unread, &p.status);
    uint16_t *const halves[] = {&p.x_max1, &p.x_min1, &p.x_max2, &p.x_min2, &p.y_max1, &p.y_min1,
                                &p.y_max2, &p.y_min2, &p.x_bias, &p.x_offset, &p.y_bias, &p.y_offset};
    for (uint32_t i = 0; i < sizeof halves / sizeof halves[0]; i++)
        cal_half((uint16_t)(0x0500 + 4 * i), &unread, halves[i]);
    (void)cal_rd(0x0530, &unread, &p.x_loop_gain);
    (void)cal_rd(0x0534, &unread, &p.y_loop_gain);
    cal_half(0x0538, &unread, &p.x_servo_centre);
    cal_half(0x053C, &unread, &p.y_servo_centre);
    cal_half(0x0548, &unread, &p.x_gyro_offset);
    cal_half(0x054C, &unread, &p.y_gyro_offset);
    return unread;
}

void RdHallCalData(void)
{
    (void)read_hall_cal();
}

int CalSectorWrite(uint32_t address, const uint8_t *data, uint32_t count)
{
    if (address < SECTOR_FREE)
        return 1;
    // Tested without the sum, which a huge count or address wraps. A NULL
    // source of a count above 0 would be read through.
    if (address > SECTOR_END || count > SECTOR_END - address || (data == nullptr && count != 0))
        return 2;
    bool whole = sector_read();
    if (count != 0)
        memcpy(Flash_Sector + (address & 0xFFu), data, count);
    return sector_rewrite(whole, __func__);
}

int CalSectorRead(uint32_t address, uint8_t *buffer, uint32_t count)
{
    if (address <= 0xFFu)
        return 1;
    // Tested without the sum, which a huge count or address wraps. A NULL
    // buffer of a count above 0 would be stored through.
    if (address > SECTOR_END || count > SECTOR_END - address || (buffer == nullptr && count != 0))
        return 2;
    // A byte that did not arrive is left 0 in the buffer; reported as read,
    // that 0 would pass for the stored byte.
    if (!lc898123_nvr_read_whole(address, buffer, count)) {
        DEV_LOGE_AT(LC898123_TAG, __func__, "%s: calibration sector read failed\n", __func__);
        return -1;
    }
    return 0;
}

int FlashNVR_WriteData_Para(uint32_t offset, const uint8_t *data, uint32_t count)
{
    // A NULL source would be read through (the other tests are the routine's
    // own, checked in this order so that the sum cannot wrap).
    if (count == 0 || offset > 0xFFu || count > 0xFEu || offset + count > 0xFFu || data == nullptr)
        return -1;
    bool whole = sector_read();
    memcpy(Flash_Sector + offset, data, count);
    return sector_rewrite(whole, __func__);
}

// Required travel of an axis from its gyro gain word.
static int32_t travel(uint32_t gain, uint32_t g)
{
    float f = (float)gain * (float)(1.0 / 2147483648.0) * (float)g * 4.0f;
    return (int32_t)((int64_t)f >> 16);
}

static int16_t recentre(int16_t z, int32_t need, int32_t u, int32_t l)
{
    int32_t t = need + 0x800, zn = z;
    if (t > u)
        zn = zn - t + u;
    if (l > -t)
        zn = zn + std::abs(l + t);
    return (int16_t)zn;
}

int TneADO(void)
{
    bool whole = sector_read();
    uint32_t unread = read_hall_cal();
    // The words the margins and the new centres come from: one that did not
    // arrive would count as 0, giving centres that are then stored over the
    // real ones, or margins that pass for a travel the module lacks.
    static const uint16_t used[] = {0x0508, 0x050C, 0x0518, 0x051C, 0x0538, 0x053C};
    for (uint16_t addr : used) {
        if (unread & cal_bit(addr)) {
            log_unread(addr, __func__);
            return -1;
        }
    }
    int16_t zx = (int16_t)StAdjPar.x_servo_centre, zy = (int16_t)StAdjPar.y_servo_centre;
    int16_t mx[2] = {(int16_t)StAdjPar.x_max2, (int16_t)StAdjPar.y_max2};
    int16_t mn[2] = {(int16_t)StAdjPar.x_min2, (int16_t)StAdjPar.y_min2};
    int16_t z[2] = {zx, zy}, u[2], l[2];
    for (int i = 0; i < 2; i++) {
        u[i] = (int16_t)(mx[i] - z[i]);
        l[i] = (int16_t)(mn[i] - z[i]);
        if (z[i] < 0 && 0x7FFF - std::abs(mx[i]) < std::abs(z[i]))
            u[i] = 0x7FFF;
        if (z[i] > 0 && 0x7FFF - std::abs(mn[i]) < std::abs(z[i]))
            l[i] = (int16_t)-0x7FFF;
    }
    uint32_t g = 0, gain_x = 0, gain_y = 0;
    if (!rd_stored(0x8374, &g, __func__) || !rd_stored(0x0550, &gain_x, __func__) ||
        !rd_stored(0x0554, &gain_y, __func__))
        return -1;
    int32_t a = travel(gain_x, g), b = travel(gain_y, g);
    if (a > u[0])
        return 1;
    if (b > u[1])
        return 2;
    if (l[0] > -a)
        return 3;
    if (l[1] > -b)
        return 4;
    int16_t nx = recentre(z[0], a, u[0], l[0]), ny = recentre(z[1], b, u[1], l[1]);
    if (nx != z[0] || ny != z[1]) {
        StAdjPar.x_servo_centre = (uint16_t)nx;
        StAdjPar.y_servo_centre = (uint16_t)ny;
        cal_word(0x0538, hi((uint16_t)nx));
        cal_word(0x053C, hi((uint16_t)ny));
        int verify = sector_rewrite(whole, __func__);
        if (verify != 0)
            return verify;
    }
    double kx = ((Flash_Sector[168] << 8) | Flash_Sector[169]) / 10.0 / 24576.0;
    double ky = ((Flash_Sector[170] << 8) | Flash_Sector[171]) / 10.0 / 24576.0;
    if (u[0] * kx < 0.0093333)
        return 0x100;
    if (u[1] * ky < 0.0093333)
        return 0x200;
    if (std::abs(l[0]) * kx < 0.0093333)
        return 0x300;
    if (std::abs(l[1]) * ky < 0.0093333)
        return 0x400;
    return 0;
}
