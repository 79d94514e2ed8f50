// LC898122 OIS driver (IMX278 modules): two objects, one per module maker,
// sharing one operation table. The open identifies the module from its
// EEPROM, picks the maker's parameter row and filter table, starts the
// controller and loads the module's factory calibration; the operations
// switch stabilisation and run the factory tests.
#include <cstring>

#include "devices/dev_log.h"
#include "devices/lc898122_ois.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define TAG LC898122_OIS_TAG

#define MAKER_EEPROM_ADDR 0x50u
#define MAKER_EEPROM_OFFSET 4u
#define CALIB_FIRST 4u
#define CALIB_LAST 36u

float xLimit, yLimit;

static uint32_t s_mmi_enable = 0;
// 1 while stabilisation is on: every hold of the servo clears it, so the
// next switch-on is sent again. Kept set across a hold (a reopen, a
// self-check, a magnet check), it would make the next enable a no-operation
// and leave stabilisation off while reporting it on.
static uint32_t s_enabled = 0;
static float xMaxAcc, yMaxAcc;
static uint32_t s_hall_check_count = 0;

#define HALL_CIRCLE_POINTS 121
#define HALL_CIRCLE_STEP_DEG 3
#define HALL_NG_MAX 3

struct hall_point_t {
    float xPos, xHall, yPos, yHall;
};
static hall_point_t s_hall_circle[HALL_CIRCLE_POINTS];

// A null object is logged under the operation `func` that was given it.
static ois_dev_t *checked(ois_dev_t *ois, const char *func)
{
    if (ois == nullptr) {
        DEV_LOGE_AT(TAG, func, "to_ois_dev failed\n");
    }
    return ois;
}

// ---- module identification and calibration ----------------------------------------------------

static uint32_t ProductEnum(ois_dev_t *ois)
{
    i2c_client_t e2p = ois->i2c_c;
    e2p.addr = MAKER_EEPROM_ADDR;
    uint8_t maker = 0;
    if (i2c_read_8bit_reg(&e2p, MAKER_EEPROM_OFFSET, &maker) != 0) {
        ISP_LOGE(TAG, "[lc898122]ProductEnum fail\n");
        (void)ois_dev_call(ois, set_monitor_result, OIS_ERR_READ);
        return LC898122_PRODUCT_UNKNOWN;
    }
    switch (maker >> 4) {
    case 0x1:
        ISP_LOGI(TAG, "[lc898122]ois product name is sunny\n");
        return LC898122_PRODUCT_SUNNY;
    case 0x3:
        ISP_LOGI(TAG, "[lc898122]ois product name is liteon\n");
        return LC898122_PRODUCT_LITEON;
    case 0x7:
        ISP_LOGI(TAG, "[lc898122]ois product name is lg\n");
        return LC898122_PRODUCT_LG;
    default:
        ISP_LOGI(TAG, "[lc898122]unsupported ois product \n");
        return LC898122_PRODUCT_UNKNOWN;
    }
}

// EEPROM words (offset, RAM address), written with 16-bit RAM access.
struct calib_word_t {
    uint8_t offset;
    uint16_t ram;
};
static const calib_word_t s_calib_words[] = {
    {4, 0x1479}, {6, 0x14F9}, {8, 0x147A}, {10, 0x14FA}, {12, 0x1450}, {14, 0x14D0},
    {16, 0x10D3}, {18, 0x11D3}, {24, 0x02A0}, {26, 0x02A2},
};
#define CALIB_SETTING_OFFSET 28u
#define CALIB_GAIN_X_OFFSET 29u
#define CALIB_GAIN_Y_OFFSET 33u

// The module's factory calibration over the start-up defaults. A value any
// byte of which failed to read keeps its default (the read failure is in the
// error bits): half-read words would be garbage in the servo.
static void Init_Calibration(void)
{
    uint8_t e2p[CALIB_LAST + 1] = {};
    bool ok[CALIB_LAST + 1] = {};
    for (uint32_t off = CALIB_FIRST; off <= CALIB_LAST; off++) {
        ok[off] = OIS_E2pRead_278((uint8_t)off, &e2p[off]) == 0;
        OIS_WitTim_278(1);
    }
    auto word_ok = [&](uint32_t off, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            if (!ok[off + i]) {
                return false;
            }
        }
        return true;
    };
    auto be16 = [&](uint32_t off) { return (uint16_t)(e2p[off] << 8 | e2p[off + 1]); };
    auto be32 = [&](uint32_t off) {
        return (uint32_t)e2p[off] << 24 | (uint32_t)e2p[off + 1] << 16 | (uint32_t)e2p[off + 2] << 8 | e2p[off + 3];
    };

    if (ok[CALIB_SETTING_OFFSET]) {
        (void)OIS_RegWriteA_278(0x0257, e2p[CALIB_SETTING_OFFSET]);
        lc898122_calib.chip_setting = e2p[CALIB_SETTING_OFFSET];
    }
    (void)OIS_RegWriteA_278(LC898122_REG_RAM_ACCESS, 0x31);
    OIS_WitTim_278(2);
    for (const calib_word_t &w : s_calib_words) {
        if (word_ok(w.offset, 2)) {
            (void)OIS_RamWriteA_278(w.ram, be16(w.offset));
        }
    }
    (void)OIS_RegWriteA_278(LC898122_REG_RAM_ACCESS, 0x00);
    OIS_WitTim_278(2);
    if (word_ok(CALIB_GAIN_X_OFFSET, 4)) {
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_X, be32(CALIB_GAIN_X_OFFSET));
    }
    if (word_ok(CALIB_GAIN_Y_OFFSET, 4)) {
        (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_Y, be32(CALIB_GAIN_Y_OFFSET));
    }
    // Offsets 4-27 in record order.
    uint16_t *rec = &lc898122_calib.hall_bias_x;
    for (uint32_t i = 0; i < 12; i++) {
        uint32_t off = CALIB_FIRST + 2 * i;
        if (word_ok(off, 2)) {
            rec[i] = be16(off);
        }
    }
}

// Stabilisation off with the servo held (routine table entry 9 with 0).
static void lc898122ois_hold(void)
{
    (void)Ois_func_278.ServoHold(0);
    s_enabled = 0;
}

static void Ois_init(uint32_t mmi_enable)
{
    Variable_init();
    Ois_func_278.OisStartupAf();
    Ois_func_278.OisStartup();
    Init_Calibration();
    uint8_t chip = 0, module = 0, fw = 0;
    (void)OIS_RegReadA_278(LC898122_REG_CHIP_VERSION, &chip);
    (void)OIS_RegReadA_278(LC898122_REG_MODULE_VERSION, &module);
    (void)OIS_RegReadA_278(LC898122_REG_FW_VERSION, &fw);
    ISP_LOGI(TAG, "\n LC898122 OIS Driver IC version: %02X\n", chip);
    ISP_LOGI(TAG, "\n LC898122 OIS Module version: %02X\n", module);
    ISP_LOGI(TAG, "\n LC898122 OIS Firmware version: %02X \n\n", fw);
    lc898122ois_hold();
    if (mmi_enable == 0) {
        Ois_func_278.StillMode(1);
    } else {
        Ois_func_278.StillMode(0);
        Ois_func_278.GyroLimitGain(0);
    }
    ISP_LOGI(TAG, "[lc898122ois_init]mmi_enable = %d\n", (int)mmi_enable);
}

// ---- opens ------------------------------------------------------------------------------------

struct maker_t {
    uint32_t product;
    void (*func_init)(void);
    const char *wrong_text;
    const char *end_text;
};
static const maker_t s_sunny = {LC898122_PRODUCT_SUNNY, Sunny_func_init,
                                "[lc898122]product name wrong, will use sunny\n",
                                "[lc898122]sunny ois init ends\n"};
static const maker_t s_liteon = {LC898122_PRODUCT_LITEON, Liteon_func_init,
                                 "[lc898122]product name wrong, will use liteon\n",
                                 "[lc898122]liteon ois init ends\n"};

// A module of another maker is only reported: the open goes on with its own.
// The lines go out under the maker's open, `func`.
static int lc898122ois_open(hw_dev *d, const maker_t &m, const char *func)
{
    ois_dev_t *ois = checked(to_ois_dev(d), func);
    if (ois == nullptr) {
        return -22;
    }
    ois_lc898122 = ois;
    if (ProductEnum(ois) != m.product) {
        DEV_LOGE_AT(TAG, func, "%s", m.wrong_text);
    }
    Ois_product = m.product;
    m.func_init();
    Ois_init(s_mmi_enable);
    DEV_LOGI_AT(TAG, func, "%s", m.end_text);
    return 0;
}

static int lc898122ois_sunny_open(hw_dev *d)
{
    return lc898122ois_open(d, s_sunny, __func__);
}

static int lc898122ois_liteon_open(hw_dev *d)
{
    return lc898122ois_open(d, s_liteon, __func__);
}

static int lc898122ois_release(hw_dev *d)
{
    (void)d;
    ois_lc898122 = nullptr;
    return 0;
}

static void lc898122ois_dump(hw_dev *d)
{
    (void)d;
}

// ---- operations -------------------------------------------------------------------------------

static int lc898122ois_enable(ois_dev_t *ois, int enable)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    ISP_LOGI(TAG, " [lc898122]enter lc898122_enable enable = %d,mmi_enable = %d\n", enable, (int)s_mmi_enable);
    if (enable != 1) {
        Ois_func_278.ModeChange(0);
        lc898122ois_hold();
        return 0;
    }
    if (s_enabled != 0) {
        return 0;
    }
    if (s_mmi_enable == 0) {
        Ois_func_278.GyroLimitGain(1);
    }
    Ois_func_278.StabiliseOn();
    Ois_func_278.ModeChange(1);
    s_enabled = 1;
    return 0;
}

static int lc898122ois_cfg_ois(ois_dev_t *ois, int type)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    ISP_LOGI(TAG, "enter lc898122_cfg_ois type = %d\n", type);
    switch (type) {
    case 0:
        return lc898122ois_enable(ois, 1);
    case 1:
        return lc898122ois_enable(ois, 0);
    case 2:
    case 5:
    case 6:
        return 0;
    default:
        ISP_LOGE(TAG, "ois cfg type error\n");
        return -1;
    }
}

#define GYRO_MMI_SCALE 0x3F733333u   // 0.95

static int lc898122ois_set_mmi_enable(ois_dev_t *ois)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    ISP_LOGI(TAG, "lc898122_set_mmi_enable mmi enable = true\n");
    if (s_mmi_enable != 0) {
        return 0;
    }
    s_mmi_enable = 1;
    Ois_func_278.StillMode(0);
    if (Ois_product == LC898122_PRODUCT_LITEON) {
        uint32_t gx = 0, gy = 0;
        int rx = OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_X, &gx);
        int ry = OIS_RamRead32A_278(LC898122_RAM_GYRO_GAIN_Y, &gy);
        float fx = lc898122_f(gx), fy = lc898122_f(gy);
        ISP_LOGI(TAG, "[lc898122ois]before gyro gain adjust:%f %f\n", (double)fx, (double)fy);
        float scale = lc898122_f(GYRO_MMI_SCALE);
        fx *= scale;
        fy *= scale;
        // A gain whose read failed is not written: 0.95 of the 0 the read
        // leaves would overwrite the module's calibrated gain (the failure is
        // in the error bits).
        if (rx == 0) {
            (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_X, lc898122_bits(fx));
        }
        if (ry == 0) {
            (void)OIS_RamWrite32A_278(LC898122_RAM_GYRO_GAIN_Y, lc898122_bits(fy));
        }
        ISP_LOGI(TAG, "[lc898122ois]after gyro gain adjust:%f %f\n", (double)fx, (double)fy);
    }
    return 0;
}

// The self-check and the hall circle run whether or not they are given a
// result byte; a null one would be written through, so only its writes are
// left out.
static void set_result(uint8_t *ack, uint8_t value)
{
    if (ack != nullptr) {
        *ack = value;
    }
}

static int lc898122ois_get_ois_check_result(ois_dev_t *ois, uint8_t *ack)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    set_result(ack, 0);
    ISP_LOGI(TAG, "lc898122_get_ois_check_result ack\n");
    lc898122ois_hold();
    OIS_WitTim_278(100);
    Ois_func_278.StillMode(0);
    OIS_WitTim_278(10);
    Ois_func_278.AfTargetCode(300);
    lc898122ois_hold();
    OIS_WitTim_278(100);
    uint8_t h = Ois_func_278.HallSelfTest();
    uint8_t g = Ois_func_278.GyroSelfTest();
    uint8_t result = 2;
    if (h != 2 || g != 2) {
        result = (uint8_t)(((h & 0xFCu) << 4) | (g & ~3u));
        ISP_LOGI(TAG, "retgea = %d rethea = %d\n", g, h);
    }
    set_result(ack, result);
    ISP_LOGI(TAG, "[lc898122]ois check result is %d\n", result);
    return 0;
}

// ---- hall circle ------------------------------------------------------------------------------

// sin over [-pi, pi] by its series (enough terms for a single float); the
// circle needs no more than that and no C library.
static double series_sin(double x)
{
    const double pi = 3.14159265358979323846;
    while (x > pi) {
        x -= 2.0 * pi;
    }
    while (x < -pi) {
        x += 2.0 * pi;
    }
    double term = x, sum = x, x2 = x * x;
    for (int n = 1; n <= 12; n++) {
        term *= -x2 / (double)((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

static double series_cos(double x)
{
    return series_sin(x + 3.14159265358979323846 / 2.0);
}

#define RAM_TARGET_X 0x1422u
#define RAM_TARGET_Y 0x14A2u
#define RAM_POS_X 0x1423u
#define RAM_POS_Y 0x14A3u
#define RAM_HALL_X 0x1460u
#define RAM_HALL_Y 0x14E0u

static uint32_t HallCheck(void)
{
    lc898122_hall_limit(1);
    Ois_func_278.StabiliseOnClear();
    (void)OIS_RegWriteA_278(0x018B, 0x22);
    xMaxAcc = yMaxAcc = 0.0f;
    (void)OIS_RamWrite32A_278(RAM_TARGET_X, lc898122_bits((float)series_cos(0.0)));
    (void)OIS_RamWrite32A_278(RAM_TARGET_Y, lc898122_bits((float)series_sin(0.0)));
    OIS_WitTim_278(60);
    uint32_t ng_x = 0, ng_y = 0;
    for (int i = 0; i < HALL_CIRCLE_POINTS; i++) {
        double rad = (double)(i * HALL_CIRCLE_STEP_DEG) * 3.14159 / 180.0;
        (void)OIS_RamWrite32A_278(RAM_TARGET_X, lc898122_bits((float)series_cos(rad)));
        (void)OIS_RamWrite32A_278(RAM_TARGET_Y, lc898122_bits((float)series_sin(rad)));
        uint32_t px = 0, py = 0, hx = 0, hy = 0;
        bool read_x = OIS_RamRead32A_278(RAM_POS_X, &px) == 0;
        bool read_y = OIS_RamRead32A_278(RAM_POS_Y, &py) == 0;
        OIS_WitTim_278(15);
        read_x = OIS_RamRead32A_278(RAM_HALL_X, &hx) == 0 && read_x;
        read_y = OIS_RamRead32A_278(RAM_HALL_Y, &hy) == 0 && read_y;
        hall_point_t &p = s_hall_circle[i];
        p.xPos = lc898122_f(px);
        p.yPos = lc898122_f(py);
        p.xHall = -lc898122_f(hx);
        p.yHall = -lc898122_f(hy);
        float ex = p.xHall - p.xPos, ey = p.yHall - p.yPos;
        ex = ex < 0 ? -ex : ex;
        ey = ey < 0 ? -ey : ey;
        // A point that cannot be compared (not a number, or a position or
        // hall word that failed to read) counts as failing: passed, it would
        // report a broken hall reading as good (two failed reads leave 0
        // and 0, no error at all).
        if (!read_x || !(ex <= xLimit)) {
            ng_x++;
        }
        if (!read_y || !(ey <= yLimit)) {
            ng_y++;
        }
        if (ex > xMaxAcc) {
            xMaxAcc = ex;
        }
        if (ey > yMaxAcc) {
            yMaxAcc = ey;
        }
    }
    (void)OIS_RamWrite32A_278(RAM_TARGET_X, LC898122_F_ZERO);
    (void)OIS_RamWrite32A_278(RAM_TARGET_Y, LC898122_F_ZERO);
    (void)OIS_RegWriteA_278(0x018B, 0x3A);
    lc898122_hall_limit(0);
    uint32_t r = (uint16_t)((ng_x << 8) | ng_y);
    if (r == 0) {
        ISP_LOGI(TAG, "\n OIS is good!\n");
    } else {
        s_hall_check_count++;
        ISP_LOGI(TAG, "\n OIS has NG points: X = %d, Y = %d,NG_count = %d\n", (int)ng_x, (int)ng_y,
                 (int)s_hall_check_count);
        if (ng_x > HALL_NG_MAX || ng_y > HALL_NG_MAX) {
            (void)ois_dev_call(ois_lc898122, set_monitor_result, LC898122_ERR_HALL_CIRCLE);
        }
    }
    ISP_LOGI(TAG, "\n [HallCheck278]X Max Accuracy = %f, Y Max Accuracy = %f, xLimit = %f, yLimit = %f\n",
             (double)xMaxAcc, (double)yMaxAcc, (double)xLimit, (double)yLimit);
    for (const hall_point_t &p : s_hall_circle) {
        ISP_LOGI(TAG, "\n [HallCheck278]xPos = %f, xHall = %f, yPos = %f, yHall = %f\n", (double)p.xPos,
                 (double)p.xHall, (double)p.yPos, (double)p.yHall);
    }
    return r;
}

static int lc898122ois_get_ois_aging_result(ois_dev_t *ois, uint8_t *ack)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    set_result(ack, 0);
    (void)lc898122ois_enable(ois, 0);
    Ois_func_278.ModeChange(1);
    lc898122ois_hold();
    Ois_func_278.AfTargetCode(200);
    OIS_WitTim_278(50);
    uint32_t r = HallCheck();
    (void)lc898122ois_enable(ois, 0);
    ISP_LOGI(TAG, "%s hall test: %8x %f %f\n", __func__, (unsigned)r, (double)xMaxAcc, (double)yMaxAcc);
    set_result(ack, 1);
    return 0;
}

// ---- magnet check and monitor -----------------------------------------------------------------

static int lc898122ois_get_mag_check_result(ois_dev_t *ois, uint32_t *otpcenX, uint32_t *otpcenY, uint32_t *srvoffX,
                                            uint32_t *srvoffY)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    // The four words are read into this record and copied out; a null
    // pointer would be written through, so only its copy is left out. A
    // word that fails to read leaves what the output held: the 0 the read
    // leaves would be reported as a centre or an offset.
    uint32_t *out[4] = {otpcenX, otpcenY, srvoffX, srvoffY};
    uint32_t w[4];
    for (int i = 0; i < 4; i++) {
        w[i] = out[i] != nullptr ? *out[i] : 0;
    }
    Ois_func_278.ServoStart(0, 0);
    OIS_WitTim_278(300);
    Ois_func_278.MagnetismRead(&w[0], &w[1], &w[2], &w[3]);
    ISP_LOGI(TAG, "lc898122 otpcenX = %u otpcenY = %u srvoffX = %u srvoffY = %u\n", (unsigned)w[0], (unsigned)w[1],
             (unsigned)w[2], (unsigned)w[3]);
    lc898122ois_hold();
    ISP_LOGI(TAG, "[imx278_debug] magcheck result is %f %f %f %f\n", (double)lc898122_f(w[0]),
             (double)lc898122_f(w[1]), (double)lc898122_f(w[2]), (double)lc898122_f(w[3]));
    for (int i = 0; i < 4; i++) {
        if (out[i] != nullptr) {
            *out[i] = w[i];
        }
    }
    return 0;
}

static int lc898122ois_get_monitor_result(ois_dev_t *ois, uint32_t *bits)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    return ois_common_get_monitor_result(ois, bits);
}

static int lc898122ois_set_monitor_result(ois_dev_t *ois, uint32_t bits)
{
    if (checked(ois, __func__) == nullptr) {
        return -22;
    }
    return ois_common_set_monitor_result(ois, bits);
}

// ---- objects ----------------------------------------------------------------------------------

static const ois_ops_t s_lc898122ois_ops = {
    .cfg_ois = lc898122ois_cfg_ois,
    .get_mag_check_result = lc898122ois_get_mag_check_result,
    .get_fw_status = nullptr,
    .ois_fw_update = nullptr,
    .get_vibrate_status = nullptr,
    .ois_gyro_aging_enable = nullptr,
    .get_ois_check_result = lc898122ois_get_ois_check_result,
    .get_ois_aging_result = lc898122ois_get_ois_aging_result,
    .get_monitor_result = lc898122ois_get_monitor_result,
    .set_monitor_result = lc898122ois_set_monitor_result,
    .set_mmi_enable = lc898122ois_set_mmi_enable,
    .set_compensate_degree = nullptr,
    .gyro_offset_calib = nullptr,
    .hall_calib = nullptr,
    .set_gyro_gain = nullptr,
    .hall_check = nullptr,
};

static const hw_dev_ops s_liteon_hw_ops = {
    .open = lc898122ois_liteon_open, .release = lc898122ois_release, .dump = lc898122ois_dump};
static const hw_dev_ops s_sunny_hw_ops = {
    .open = lc898122ois_sunny_open, .release = lc898122ois_release, .dump = lc898122ois_dump};

#define LC898122OIS_OBJECT(hwops, obj_name)                                                        \
    {                                                                                              \
        .i2c_c = {.dev = {.refcount = 0, .id = OIS_DEV_ID, .name = nullptr, .ops = (hwops),        \
                          .node = {nullptr, nullptr}, .mutex = nullptr},                           \
                  .addr = 0x24, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,            \
                  .adapter = nullptr},                                                             \
        .name = (obj_name), .sensor_name = "IMX278", .ops = &s_lc898122ois_ops,                    \
        .node = {nullptr, nullptr}, .err_bits = 0, .fw_entry = nullptr,                            \
    }

static ois_dev_t s_lc898122ois_liteon = LC898122OIS_OBJECT(&s_liteon_hw_ops, "LC898122OIS_LITEON");
static ois_dev_t s_lc898122ois_sunny = LC898122OIS_OBJECT(&s_sunny_hw_ops, "LC898122OIS_SUNNY");

static int lc898122ois_module_init(void)
{
    int ret = ois_dev_register(&s_lc898122ois_liteon, ISP_I2C_1);
    ret |= ois_dev_register(&s_lc898122ois_sunny, ISP_I2C_1);
    return ret;
}

static void lc898122ois_module_exit(void)
{
    ois_dev_unregister(&s_lc898122ois_liteon);
    ois_dev_unregister(&s_lc898122ois_sunny);
}

device_initcall_order(DEVICE_ORDER_OIS_LC898122, lc898122ois_module_init, lc898122ois_module_exit);
