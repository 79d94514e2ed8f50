// imx219_kov sensor driver. 16-bit register addresses, 8-bit values; 16-bit
// quantities go high byte first in one block write. No group hold: exposure
// and gain reach the sensor register by register.
#include "sensor/imx219_kov.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_drv.h"
#include "sensor/cis_tmpl.h"

// Drives one sensor position for two alternative module builds, with calibration from a module
// EEPROM. Opening takes the CSI-2 interface, power and, if found, the lens actuator. Choosing a
// format only stores a mode index; imx219_kov_init_i2c_regs later writes the register lists, with
// the shading table loaded on the first pass. Exposure and gain updates then work from the line
// count, frame length and cached codes in the private record. The two device objects share that
// record and the EEPROM copy, and the EEPROM copy must be filled before the first register set-up
// for its shading table to be used.
#define IMX219_KOV_TAG "CIS_IMX219_KOV"

#define IMX219_KOV_I2C_ADDR 0x10u
#define IMX219_KOV_CHIP_ID 0x0219u
#define IMX219_KOV_CHIP_ID_TRIES 3u
// Lines by which the frame length must exceed the exposure; imx219_kov_raise_vts keeps this
// distance.
#define IMX219_KOV_ALPHA 4u
#define IMX219_KOV_ACTIVE_W 3264u
#define IMX219_KOV_ACTIVE_H 2448u
#define IMX219_KOV_LANES 4u
// The largest exposure that leaves room for the margin: 0xFFFB + 4 = 0xFFFF, the top of the 16-bit
// frame-length register.
#define IMX219_KOV_MAX_LINES 0xFFFBu
// The highest gain that is converted, about 169x in units of 256. It works out to the same codes
// (232, 15, 217) that larger gains are held to.
#define IMX219_KOV_GAIN_MAX 43254u
// The bus error that makes the chip-id read give up at once instead of trying again.
#define I2C_ERR_NOACK (-121)

#define IMX219_KOV_CHIP_ID_HIGH 0x0000u
#define IMX219_KOV_CHIP_ID_LOW 0x0001u
#define IMX219_KOV_SW_STANDBY 0x0100u
#define IMX219_KOV_AGAIN 0x0157u
#define IMX219_KOV_DGAIN_H 0x0158u
#define IMX219_KOV_DGAIN_L 0x0159u
#define IMX219_KOV_EXPO_H 0x015Au
#define IMX219_KOV_VTS_HIGH 0x0160u
#define REG_TEST_PATTERN 0x0601u
#define REG_LSC_MEMORY 0xD200u
#define LSC_BLOCK_BYTES 70u
#define LSC_BLOCK_STRIDE 72u

// Module EEPROM (8-bit addresses; the 8-bit bus form of the page addresses).
#define EEPROM_PAGE0 0xA0u
#define EEPROM_PAGE1 0xA2u
// The byte right after the last calibration bytes, which take 0x23 to 0x26 of the second page.
#define EEPROM_CHECKSUM_REG 0x27u
#define LSC_BYTES 280u

// Where this driver's fields sit in the caller's OTP record.
#define REC_MODULE 0u
#define REC_GAIN_R 7u
#define REC_GAIN_G 9u
#define REC_GAIN_B 11u
#define REC_LSC 13u
#define REC_AF 4101u
#define REC_VALID 5633u

// ---- register lists --------------------------------------------------------------------------------

// The values of the entries 0x0301 to 0x030C other than 0x0307 and of the twelve
// tuning entries 0x455E-0x479B are placeholders until the module maker's
// set-up values are known.
#define KOV_HEAD(fl_h, fl_l, x0h, x0l, x1h, x1l, y0h, y0l, y1h, y1l, owh, owl, ohh, ohl)                        \
    {0x0100, 0x00}, {0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF}, {0x300B, 0xFF}, {0x30EB, 0x05},            \
        {0x30EB, 0x09}, {0x0114, 0x03}, {0x0128, 0x00}, {0x012A, 0x18}, {0x012B, 0x00}, {0x0160, (fl_h)},     \
        {0x0161, (fl_l)}, {0x0162, 0x0D}, {0x0163, 0x78}, {0x0164, (x0h)}, {0x0165, (x0l)}, {0x0166, (x1h)},  \
        {0x0167, (x1l)}, {0x0168, (y0h)}, {0x0169, (y0l)}, {0x016A, (y1h)}, {0x016B, (y1l)}, {0x016C, (owh)}, \
        {0x016D, (owl)}, {0x016E, (ohh)}, {0x016F, (ohl)}, {0x0170, 0x01}, {0x0171, 0x01}
// `bin` goes to both 0x0174 and 0x0175. It is 1 in the lists whose 3200x2400 window gives a
// 1600x1200 output and 0 in those whose output equals the window.
#define KOV_TAIL(bin, p307, p30d)                                                                              \
    {0x0174, (bin)}, {0x0175, (bin)}, {0x018C, 0x0A}, {0x018D, 0x0A}, {0x0301, 0x05}, {0x0303, 0x01},          \
        {0x0304, 0x03}, {0x0305, 0x03}, {0x0306, 0x00}, {0x0307, (p307)}, {0x0309, 0x0A}, {0x030B, 0x01},     \
        {0x030C, 0x00}, {0x030D, (p30d)}, {0x455E, 0x00}, {0x471E, 0x4B}, {0x4767, 0x0F}, {0x4750, 0x14},     \
        {0x4540, 0x00}, {0x47B4, 0x14}, {0x4713, 0x30}, {0x478B, 0x10}, {0x478F, 0x10}, {0x4793, 0x10},       \
        {0x4797, 0x0E}, {0x479B, 0x0E}

// Rows of KOV_HEAD (29) plus KOV_TAIL (26). The write loops run to this count, so if a macro lost
// a row the array would end in a zero entry and 0 would be written to register 0x0000.
#define KOV_MODE_ROWS 55u
// One more than a mode list, for the 0x0172 entry.
#define KOV_INIT_ROWS 56u

// Sent once, ahead of the first mode list. The mode lists set the same registers again except
// 0x0172, which keeps the value given here.
static const cis_reg_cfg_t imx219_kov_init[KOV_INIT_ROWS] = {
    KOV_HEAD(0x05, 0x32, 0x00, 0x28, 0x0C, 0xA7, 0x00, 0x20, 0x09, 0x7F, 0x06, 0x40, 0x04, 0xB0),
    {0x0172, 0x03},
    KOV_TAIL(0x01, 0x2B, 0x2B),
};
// Window x 40 to 3239 and y 32 to 2431, 3200x2400, halved to 1600x1200. The frame length 0x058F is
// 1423, as in the mode's row.
static const cis_reg_cfg_t imx219_kov_1600x1200[KOV_MODE_ROWS] = {
    KOV_HEAD(0x05, 0x8F, 0x00, 0x28, 0x0C, 0xA7, 0x00, 0x20, 0x09, 0x7F, 0x06, 0x40, 0x04, 0xB0),
    KOV_TAIL(0x01, 0x2E, 0x2E),
};
// An unscaled cut from the middle: x 680 to 2599 and y 692 to 1771 give 1920x1080. The frame
// length 0x0532 is 1330.
static const cis_reg_cfg_t imx219_kov_1920x1080[KOV_MODE_ROWS] = {
    KOV_HEAD(0x05, 0x32, 0x02, 0xA8, 0x0A, 0x27, 0x02, 0xB4, 0x06, 0xEB, 0x07, 0x80, 0x04, 0x38),
    KOV_TAIL(0x00, 0x2B, 0x2B),
};
// Full width with fewer lines: x 8 to 3271 and y 312 to 2151 give 3264x1840. The frame length
// 0x0A08 is 2568.
static const cis_reg_cfg_t imx219_kov_3264x1840[KOV_MODE_ROWS] = {
    KOV_HEAD(0x0A, 0x08, 0x00, 0x08, 0x0C, 0xC7, 0x01, 0x38, 0x08, 0x67, 0x0C, 0xC0, 0x07, 0x30),
    KOV_TAIL(0x00, 0x53, 0x54),
};
// The whole active area: x 8 to 3271 and y 8 to 2455 give 3264x2448. The frame length 0x0ABF is
// 2751.
static const cis_reg_cfg_t imx219_kov_3264x2448[KOV_MODE_ROWS] = {
    KOV_HEAD(0x0A, 0xBF, 0x00, 0x08, 0x0C, 0xC7, 0x00, 0x08, 0x09, 0x97, 0x0C, 0xC0, 0x09, 0x90),
    KOV_TAIL(0x00, 0x53, 0x54),
};

// The row repeats figures the register list also holds: line_length 3448 is 0x0D78 in 0x0162 and
// 0x0163, and `fl` must equal the list's 0x0160 and 0x0161. Change both together, or the timing
// worked out from the row no longer fits the sensor.
#define KOV_ROW(w, h, fl, asp, md, mfi, mvb)                                                                    \
    {                                                                                                         \
        .width = (w), .height = (h), .line_length = 3448, .frame_length = (fl), .bayer = 3, .aspect = (asp),   \
        .mode = (md), .bits = 10, .min_frame_interval = (mfi), .min_vblank = (mvb), .scenario_id = 0, .hdr = 0, \
        .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0, .count = KOV_MODE_ROWS,           \
        .count_reserved = 0                                                                                   \
    }

// Length of both the mode table and the list table, which are matched by index.
#define KOV_MODES 5u
// The driver reaches its lists through imx219_kov_cfgs; the rows' address
// field is for tables the application processor supplies.
static cis_info_t imx219_kov_info[KOV_MODES] = {
    KOV_ROW(1600, 1200, 1423, 1, 0, 33333, 4760),
    KOV_ROW(1920, 1080, 1330, 0, 0, 33333, 5760),
    KOV_ROW(1920, 1080, 1330, 0, CIS_MODE_RESERVED, 33333, 5760),
    KOV_ROW(3264, 1840, 2568, 1, 0, 33333, 9190),
    KOV_ROW(3264, 2448, 2751, 1, 0, 35714, 3670),
};
// Same order as imx219_kov_info. The normal and the reserved 1920x1080 rows, 1 and 2, use the same
// list.
static const cis_reg_cfg_t *const imx219_kov_cfgs[KOV_MODES] = {
    imx219_kov_1600x1200, imx219_kov_1920x1080, imx219_kov_1920x1080, imx219_kov_3264x1840, imx219_kov_3264x2448,
};
#define IMX219_KOV_IDX_TEXT "idx >= array_count(imx219_kov_info)"
#define IMX219_KOV_WALK_TEXT "i == array_count(imx219_kov_info)"

// ---- capabilities ------------------------------------------------------------------------------------

static const float s_physical_size[2] = {3.67f, 2.76f};
static uint32_t s_position;   // zero-initialised, written by nothing
static const uint8_t s_facing = 1;
static const uint32_t s_pixel_array[2] = {3264, 2448};
// Width and height pairs in one flat array, 15 sizes in 30 numbers. The line breaks do not follow
// the pairs: 352 and 288 belong together.
static const uint32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352,
    288,  320, 240, 480, 320, 640,  480,  800,  480, 960, 544, 960, 720, 720, 720,
};
// Nine width and height pairs, also flat.
static const uint32_t s_jpeg_sizes[18] = {
    640, 480, 320, 240, 1280, 720, 1920, 1080, 2048, 1536, 2592, 1952, 3264, 1840, 2448, 2448, 3264, 2448,
};
static const uint32_t s_orientation = 90;
static uint8_t s_flash;       // zero-initialised, written by nothing
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.0f;
static const float s_focal_length = 4.04f;
static const uint32_t s_focus = 26;
static const float s_min_focus = 10.0f;

// Each entry gives a tag, its data, the bytes per element and the number of elements. Sizes are
// counted as single numbers, so nine pairs are entered as 18. The table's length is repeated as
// caps_cnt in the private record, so a new entry must raise both.
static const cis_caps_t imx219_kov_capability[16] = {
    {0x000F0005u, s_physical_size, 4, 2},
    {0x80000001u, &s_position, 4, 1},
    {0x00080005u, &s_facing, 1, 1},
    {0x000F0006u, s_pixel_array, 4, 2},
    {0x000F0000u, s_pixel_array, 4, 2},
    {0x000D0008u, s_pixel_array, 4, 2},
    {0x000D0006u, s_processed_sizes, 4, 30},
    {0x000D0003u, s_jpeg_sizes, 4, 18},
    {0x000E000Eu, &s_orientation, 4, 1},
    {0x00070003u, &s_orientation, 4, 1},
    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},
    {0x00080000u, &s_aperture, 4, 1},
    {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},
    {0x00090005u, &s_min_focus, 4, 1},
};

// What the shared cis_drv_ functions need to know about this driver, reached through the private
// record's drv pointer. The accepted bit depths, 8 and 10, are also tested in imx219_kov_set_fmt
// and imx219_kov_select_fmt, so a change has to be made in each place.
static const cis_drv_t s_imx219_kov_drv = {
    .tag = IMX219_KOV_TAG,
    .flags = CIS_DRV_WRITE_BITS,
    .bits_mask = CIS_BITS(8) | CIS_BITS(10),
    .modes = imx219_kov_info,
    .modes_cnt = KOV_MODES,
    .idx_fail_text = IMX219_KOV_IDX_TEXT,
    .walk_fail_text = IMX219_KOV_WALK_TEXT,
    .prefix = "imx219_kov",
};

// One record for both objects: the two builds are alternatives at one place.
static cis_priv_t s_imx219_kov_priv = {
    .idx = 2,
    .nr_lane = IMX219_KOV_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = imx219_kov_capability,
    .caps_cnt = 16,
    CIS_CACHES_NONE,
    .drv = &s_imx219_kov_drv,
};

// ---- driver state -------------------------------------------------------------------------------------

struct imx219_kov_otp_t {
    // Filled straight from the first five EEPROM bytes. The upper nibble of the version decides
    // how the lens codes are treated.
    uint8_t module[5];      // year, month, day, module code, version
    // Green comes last here, while the caller's record and the white-balance query use R, G, B.
    // Code that copies these bytes has to reorder them.
    uint8_t wb[6];          // gain_r, gain_b, gain_g (high, low); raw ratios until converted
    struct {
        uint8_t lsc_data[LSC_BYTES];
    } otp_lsc;
    uint8_t af[4];          // infinity, macro (high, low)
    // 1 when the EEPROM's check byte agreed with the sum, otherwise 0. imx219_kov_init_i2c_regs
    // loads the shading table only when it is 1.
    uint8_t checksum_valid;
};
// 5 + 6 + 280 + 4 + 1 = 296. The members are bytes, so there is no padding between them.
static_assert(sizeof(imx219_kov_otp_t) == 296, "driver OTP record");

// The one calibration copy used by both device objects. Gains and the infinity code are held here
// in converted form once a read has succeeded.
static imx219_kov_otp_t imx219_kov_otp_infor;
// Stays true until the whole initial list has been written, so a failed write makes the next call
// start that list again from its first entry.
static bool s_init_pending = true;
// Set by a successful EEPROM read or by imx219_kov_set_otp; from then on imx219_kov_get_otp
// answers from memory. A read with a wrong checksum also counts, because the mismatch is kept in
// checksum_valid and not returned as an error.
static bool s_otp_read = false;
// Lens codes fetched at release. They keep their earlier values if that fetch fails, and start at
// 0.
static uint32_t otp_af_inf;
static uint32_t otp_af_mac;

// One run of EEPROM bytes: page address in 8-bit form, first byte in the page, length and
// destination. The destinations point into imx219_kov_otp_infor, so reading the entries fills the
// record directly.
struct imx219_kov_otp_entry_t {
    uint32_t index;
    struct {
        uint16_t addr;
        uint16_t reg;
        uint32_t length;
        uint8_t *buf;
    } entry;
};

// The entries join without gaps: 5 + 6 + 245 = 256 uses up the first page, and the shading table
// goes on at the start of the second with its last 35 bytes (245 + 35 = 280). The lens codes
// follow at 0x23. In total 295 bytes enter the checksum.
static const imx219_kov_otp_entry_t imx219_kov_otp_entries[5] = {
    {0, {EEPROM_PAGE0, 0x00, 5, imx219_kov_otp_infor.module}},
    {1, {EEPROM_PAGE0, 0x05, 6, imx219_kov_otp_infor.wb}},
    {2, {EEPROM_PAGE0, 0x0B, 245, imx219_kov_otp_infor.otp_lsc.lsc_data}},
    {3, {EEPROM_PAGE1, 0x00, 35, imx219_kov_otp_infor.otp_lsc.lsc_data + 245}},
    {4, {EEPROM_PAGE1, 0x23, 4, imx219_kov_otp_infor.af}},
};

// Returns from the function it is used in, so it belongs before anything is allocated or acquired
// there.
#define IMX219_KOV_CHECK(cond)                                   \
    do {                                                         \
        if (!(cond)) {                                           \
            ISP_LOGE(IMX219_KOV_TAG, "invalid arguments\n");     \
            return CIS_EINVAL;                                   \
        }                                                        \
    } while (0)

// Register writes whose failure is logged with `text` under the calling
// operation (the _fn forms: under `fn`).
static int imx219_kov_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX219_KOV_TAG, fn, text);
    }
    return ret;
}
#define imx219_kov_write(cis, reg, val, text) imx219_kov_write_fn(CIS_FN_HERE, cis, reg, val, text)

static int imx219_kov_write16_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint32_t val, const char *text)
{
    // High byte first, as the register pair expects. Bits above 16 are dropped, so callers limit
    // the value beforehand.
    uint8_t buf[2] = {(uint8_t)(val >> 8), (uint8_t)val};
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, buf, 2);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX219_KOV_TAG, fn, text);
    }
    return ret;
}
#define imx219_kov_write16(cis, reg, val, text) imx219_kov_write16_fn(CIS_FN_HERE, cis, reg, val, text)

// ---- identification, power, streaming -----------------------------------------------------------------

static int imx219_kov_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    IMX219_KOV_CHECK(cis != nullptr && chip_id != nullptr);
    // Another attempt is made when the id does not match or when a read fails with an error other
    // than I2C_ERR_NOACK; such a failure leaves its byte at 0. A missing acknowledge ends the
    // search at once. Failure to find the sensor is answered with 1, not a negative code.
    for (uint32_t attempt = 0; attempt < IMX219_KOV_CHIP_ID_TRIES; attempt++) {
        uint8_t val_0 = 0, val_1 = 0;
        if (i2c_read_reg(&cis->i2c_c, IMX219_KOV_CHIP_ID_HIGH, &val_0) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX219_KOV_TAG,
                           "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, IMX219_KOV_CHIP_ID_HIGH, &val_0)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, IMX219_KOV_CHIP_ID_LOW, &val_1) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX219_KOV_TAG,
                           "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, IMX219_KOV_CHIP_ID_LOW, &val_1)");
            return 1;
        }
        *chip_id = (uint32_t)val_0 << 8 | val_1;
        ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_get_chip_id chip_id 0x%x\n", *chip_id);
        (void)os_mdelay(1);
        // The high byte 0x02 and the low byte 0x19 form 0x0219.
        if (*chip_id == IMX219_KOV_CHIP_ID) {
            return 0;
        }
    }
    ISP_LOGE(IMX219_KOV_TAG, "imx219_kov_get_chip_id try 3 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX219_KOV_TAG, "IMX219_KOV_CHIP_ID != *chip_id");
    return 1;
}

static int imx219_kov_power_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return cis_drv_power_on_off(cis, on_off);
}

static int imx219_kov_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX219_KOV_CHECK(cis != nullptr);
    if (on_off == 0) {
        // The sensor's gain and exposure are not taken as known across a stop: with the caches
        // emptied, the next combined update sends the registers again. This happens before the
        // standby write, so it holds even if that write fails.
        cis_drv_clear_caches(cis_priv(cis));
    }
    return imx219_kov_write(cis, IMX219_KOV_SW_STANDBY, (uint8_t)(on_off & 0xFFu),
                            "i2c_write_reg(&cis->i2c_c, IMX219_KOV_SW_STANDBY, on_off)");
}

static int imx219_kov_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX219_KOV_CHECK(cis != nullptr);
    return imx219_kov_write(cis, REG_TEST_PATTERN, on_off != 0 ? 0x02 : 0x00,
                            "i2c_write_reg(&cis->i2c_c, 0x0601, on_off ? 0x02 : 0x00)");
}

// ---- EEPROM ------------------------------------------------------------------------------------------

static int imx219_kov_otp_i2c_block_read(i2c_client_t *i2c_c, uint16_t addr, uint8_t *val, uint32_t count)
{
    // Reads byte by byte and stops at the first failure, leaving the bytes already read in `val`.
    // The address is kept to 8 bits and would wrap inside the page; the entries avoid this, the
    // longest ending exactly at 0xFF (0x0B + 245 = 256).
    if (i2c_c == nullptr || val == nullptr) {
        ISP_LOGE(IMX219_KOV_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    for (uint32_t i = 0; i < count; i++) {
        int ret = i2c_read_8bit_reg(i2c_c, (uint8_t)((addr + i) & 0xFFu), val + i);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_KOV_TAG, "i2c_read_8bit_reg(i2c_c, addr + i, val + i)");
            return ret;
        }
    }
    return 0;
}

// Reads the EEPROM into imx219_kov_otp_infor and converts it there. The order matters: the sum
// needs the stored bytes, so it is taken before gains and lens code are overwritten. A zero ratio
// or an unreadable check byte is an error, while a wrong checksum is only recorded.
static int imx219_kov_read_otp(cis_dev_t *cis)
{
    ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_read_otp\n");
    // A copy of the client, so that pointing it at the EEPROM does not change the address or speed
    // used for the sensor.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = IMX219_KOV_I2C_ADDR;
    i2c_c.speed_cfg = I2C_SPEED_FAST;
    int32_t sum = 0;
    for (const imx219_kov_otp_entry_t &e : imx219_kov_otp_entries) {
        // The table holds 8-bit addresses and the client takes 7-bit ones: 0xA0 becomes 0x50 and
        // 0xA2 becomes 0x51.
        i2c_c.addr = (uint16_t)(e.entry.addr >> 1);
        int ret = imx219_kov_otp_i2c_block_read(&i2c_c, e.entry.reg, e.entry.buf, e.entry.length);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_KOV_TAG, "imx219_kov_otp_i2c_block_read(i2c_c, entry->entry.reg, "
                                           "entry->entry.buf, entry->entry.length)");
            // A failed entry does not end the read. Its error code goes into the sum in place of
            // its bytes, and the loop goes on with the next entry.
            sum += ret;
            continue;
        }
        for (uint32_t i = 0; i < e.entry.length; i++) {
            sum += e.entry.buf[i];
        }
    }
    uint8_t *wb = imx219_kov_otp_infor.wb;
    uint32_t rg = (uint32_t)wb[0] << 8 | wb[1];
    uint32_t bg = (uint32_t)wb[2] << 8 | wb[3];
    // Also reached when the gain bytes could not be read, since imx219_kov_get_otp clears the
    // record first. Returning an error leaves s_otp_read false, so the next request reads the
    // EEPROM again.
    if (rg == 0) {
        ISP_LOGE(IMX219_KOV_TAG, "awb_r equal 0\n");
        return CIS_EINVAL;
    }
    if (bg == 0) {
        ISP_LOGE(IMX219_KOV_TAG, "awb_b equal 0\n");
        return CIS_EINVAL;
    }
    uint32_t gain_r = cis_drv_wb_gain(rg);
    uint32_t gain_b = cis_drv_wb_gain(bg);
    // The gains replace the raw ratios in the same bytes, so this may run only once on a set of
    // read data. Green is set to 0x0400, which is 1x, whatever the EEPROM held there.
    wb[0] = (uint8_t)(gain_r >> 8);
    wb[1] = (uint8_t)gain_r;
    wb[2] = (uint8_t)(gain_b >> 8);
    wb[3] = (uint8_t)gain_b;
    wb[4] = 0x04;
    wb[5] = 0x00;
    // The upper nibble of the version selects the lens handling: 0x60 gets the infinity
    // correction, 0x30 keeps its codes, and other values are logged and keep theirs too.
    uint32_t type = imx219_kov_otp_infor.module[4] & 0xF0u;
    ISP_LOGD(IMX219_KOV_TAG, "product type code is %d\n", (int)type);
    if (type == 0x60u) {
        uint8_t *af = imx219_kov_otp_infor.af;
        ISP_LOGD(IMX219_KOV_TAG, "before otp calib: inf_h: %d ,inf_l: %d\n", af[0], af[1]);
        uint32_t inf = (uint32_t)af[0] << 8 | af[1];
        // Lowers the infinity code by 56 without going below 0. A stored 0x012C is 300 and becomes
        // 244, bytes 0x00 and 0xF4; 56 becomes 0, and smaller codes are set to 0 instead of
        // wrapping round.
        if (inf > 55u) {
            inf -= 56u;
        } else {
            ISP_LOGE(IMX219_KOV_TAG, "vcm otp infinite code is small :%d\n", (int)inf);
            inf = 0;
        }
        // The corrected code goes back into the record, so later copies, including those given to
        // callers, carry it and must not be corrected again.
        af[0] = (uint8_t)(inf >> 8);
        af[1] = (uint8_t)inf;
        ISP_LOGD(IMX219_KOV_TAG, "after otp calib: inf_h: %d ,inf_l: %d\n", af[0], af[1]);
    } else if (type != 0x30u) {
        ISP_LOGE(IMX219_KOV_TAG, "kov rear camera type not right\n");
    }
    i2c_c.addr = EEPROM_PAGE1 >> 1;
    uint8_t otp_checksum = 0xFF;
    int ret = i2c_read_8bit_reg(&i2c_c, EEPROM_CHECKSUM_REG, &otp_checksum);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "i2c_read_8bit_reg(&i2c_c, 0x27, &otp_checksum)");
        return ret;
    }
    // The result lies between 1 and 255. For a sum of 30000, 30000 % 255 is 165, so the check byte
    // must be 166.
    uint32_t checksum = (uint32_t)sum % 255u + 1u;
    // A mismatch still lets the read succeed. The gains and lens codes stay available, and the
    // flag keeps the shading table from being loaded.
    imx219_kov_otp_infor.checksum_valid = otp_checksum == checksum ? 1 : 0;
    ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_read_otp, otp_checksum=%d, sum=%d, checksum = %d\n", otp_checksum, (int)sum,
             (int)checksum);
    return 0;
}

// The record lines of the copy `fn` (get_otp or set_otp).
static void imx219_kov_log_otp(cis_fn_t fn)
{
    const imx219_kov_otp_t &o = imx219_kov_otp_infor;
    CIS_LOGI_FN(IMX219_KOV_TAG, fn, "year = %u, month =%u, day = %u, module_code = %u, version = %u\n", o.module[0],
                o.module[1], o.module[2], o.module[3], o.module[4]);
    CIS_LOGI_FN(IMX219_KOV_TAG, fn, "gain_r = 0x%02x%02x, gain_g = 0x%02x%02x, gain_b = 0x%02x%02x\n", o.wb[0], o.wb[1],
                o.wb[4], o.wb[5], o.wb[2], o.wb[3]);
    CIS_LOGI_FN(IMX219_KOV_TAG, fn, "__imx219_kov_copy_otp, checksum=%d\n", o.checksum_valid);
}

// Copies the calibration into the caller's record, reading the EEPROM first if nothing has been
// read or set yet. `otp` must reach at least to offset 5633. Only this driver's fields are
// written, so the other bytes of the record keep what the caller had there.
static int imx219_kov_get_otp(cis_dev_t *cis, void *otp)
{
    IMX219_KOV_CHECK(cis != nullptr && otp != nullptr);
    if (!s_otp_read) {
        // Clears leftovers of an earlier failed attempt, so an entry that cannot be read now does
        // not show old bytes.
        memset(&imx219_kov_otp_infor, 0, sizeof(imx219_kov_otp_infor));
        int ret = imx219_kov_read_otp(cis);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_KOV_TAG, "imx219_kov_read_otp(cis)");
            return ret;
        }
        s_otp_read = true;
    }
    uint8_t *rec = static_cast<uint8_t *>(otp);
    const imx219_kov_otp_t &o = imx219_kov_otp_infor;
    memcpy(rec + REC_MODULE, o.module, 5);
    memcpy(rec + REC_GAIN_R, o.wb, 2);
    // Green moves from the end of wb to the middle, giving the caller R, G, B.
    memcpy(rec + REC_GAIN_G, o.wb + 4, 2);
    memcpy(rec + REC_GAIN_B, o.wb + 2, 2);
    memcpy(rec + REC_LSC, o.otp_lsc.lsc_data, LSC_BYTES);
    memcpy(rec + REC_AF, o.af, 4);
    rec[REC_VALID] = o.checksum_valid;
    imx219_kov_log_otp(CIS_FN_HERE);
    return 0;
}

// The reverse of imx219_kov_get_otp. The record must be in the form that function hands out, with
// gains converted and the infinity code already lowered, because nothing is converted here.
static int imx219_kov_set_otp(cis_dev_t *cis, const void *otp)
{
    IMX219_KOV_CHECK(cis != nullptr && otp != nullptr);
    const uint8_t *rec = static_cast<const uint8_t *>(otp);
    imx219_kov_otp_t &o = imx219_kov_otp_infor;
    memcpy(o.module, rec + REC_MODULE, 5);
    memcpy(o.wb, rec + REC_GAIN_R, 2);
    memcpy(o.wb + 4, rec + REC_GAIN_G, 2);
    memcpy(o.wb + 2, rec + REC_GAIN_B, 2);
    memcpy(o.otp_lsc.lsc_data, rec + REC_LSC, LSC_BYTES);
    memcpy(o.af, rec + REC_AF, 4);
    // Taken over as given; the checksum is not worked out again.
    o.checksum_valid = rec[REC_VALID];
    imx219_kov_log_otp(CIS_FN_HERE);
    ISP_LOGI(IMX219_KOV_TAG, "vcminf = %u, vcmmac = %u\n", (uint32_t)o.af[0] << 8 | o.af[1],
             (uint32_t)o.af[2] << 8 | o.af[3]);
    // From here on the supplied record replaces the EEPROM, which will not be read.
    s_otp_read = true;
    return 0;
}

// Answers from the record in memory and does not start an EEPROM read, so imx219_kov_get_otp or
// imx219_kov_set_otp has to come first.
static int imx219_kov_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    IMX219_KOV_CHECK(cis != nullptr && out != nullptr);
    if (type == SENSOR_OTP_LSC) {
        // The sensor applies the shading correction itself, so there is nothing to hand over and
        // `out` is left untouched.
        return 0;
    }
    if (type == SENSOR_OTP_AWB) {
        ISP_LOGI(IMX219_KOV_TAG, "enter imx219_kov_get_awb_otp!\n");
        const uint8_t *wb = imx219_kov_otp_infor.wb;
        // Put into R, G, B order with high bytes first; `out` needs room for six bytes.
        const uint8_t awb[6] = {wb[0], wb[1], wb[4], wb[5], wb[2], wb[3]};
        memcpy(out, awb, sizeof awb);
        return 0;
    }
    ISP_LOGE(IMX219_KOV_TAG, "invalid arguments, type = %d\n", (int)type);
    return CIS_EINVAL;
}

// Sends the 280-byte table as four blocks of 70, placed 72 addresses apart, then the five control
// registers. The first failure ends it, so the control writes happen only when the whole table has
// gone out.
static int imx219_kov_otp_set_lsc(cis_dev_t *cis)
{
    for (uint32_t i = 0; i < 4; i++) {
        int ret = i2c_block_write_reg(&cis->i2c_c, (uint16_t)(REG_LSC_MEMORY + i * LSC_BLOCK_STRIDE),
                                      &imx219_kov_otp_infor.otp_lsc.lsc_data[i * LSC_BLOCK_BYTES], LSC_BLOCK_BYTES);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_KOV_TAG, "i2c_block_write_reg(&cis->i2c_c, 0xD200+i*72, (unsigned "
                                           "char*)&(imx219_kov_otp_infor.otp_lsc.lsc_data[i*70]), 70)");
            return ret;
        }
    }
    static const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } ctrl[] = {
        {0x0190, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0190, 0x01)"},
        {0x0192, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0192, 0x00)"},
        {0x0191, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0191, 0x00)"},
        {0x0193, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0193, 0x00)"},
        {0x01A4, 0x03, "i2c_write_reg(&cis->i2c_c, 0x01A4, 0x03)"},
    };
    for (const auto &c : ctrl) {
        int ret = imx219_kov_write(cis, c.reg, c.val, c.text);
        if (ret != 0) {
            return ret;
        }
    }
    ISP_LOGI(IMX219_KOV_TAG, "set OTP LSC to sensor OK.\n");
    return 0;
}

// ---- modes -------------------------------------------------------------------------------------------

static int imx219_kov_init_i2c_regs(cis_dev_t *cis)
{
    IMX219_KOV_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    // Also guards the table access below, where the same index picks the register list.
    if (mode == nullptr) {
        return 1;
    }
    uint32_t idx = priv->idx;
    // A failure here is logged and the register set-up goes on regardless.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    if (s_init_pending) {
        for (uint32_t i = 0; i < KOV_INIT_ROWS; i++) {
            int ret = imx219_kov_write(cis, imx219_kov_init[i].addr, (uint8_t)imx219_kov_init[i].val,
                                       "i2c_write_reg(&cis->i2c_c, imx219_kov_init[i].addr, imx219_kov_init[i].val)");
            if (ret != 0) {
                return ret;
            }
        }
        // Cleared before the shading load. An error from that load is returned, but the next call
        // goes straight to the mode list.
        s_init_pending = false;
        ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_init_i2c_regs checksum %d\n", imx219_kov_otp_infor.checksum_valid);
        // Needs a record read or set earlier with a matching checksum. Without one the flag is 0
        // and the sensor runs without the table.
        if (imx219_kov_otp_infor.checksum_valid == 1 && imx219_kov_otp_set_lsc(cis) != 0) {
            ISP_LOGE(IMX219_KOV_TAG, "imx219_otp_set_lsc failed\n");
            return CIS_EINVAL;
        }
    }
    const cis_reg_cfg_t *cfgs = imx219_kov_cfgs[idx];
    for (uint32_t i = 0; i < KOV_MODE_ROWS; i++) {
        // The frame length's low byte is the entry after its high byte; a
        // list that ended on the high byte would have none.
        if (cfgs[i].addr == IMX219_KOV_VTS_HIGH && i + 1 < KOV_MODE_ROWS) {
            // Takes over the list's frame length so that imx219_kov_raise_vts compares against the
            // new mode: 0x05 and 0x8F give 1423.
            priv->vts = (uint32_t)(cfgs[i].val & 0xFFu) << 8 | (cfgs[i + 1].val & 0xFFu);
        }
        int ret = imx219_kov_write(cis, cfgs[i].addr, (uint8_t)cfgs[i].val,
                                   "i2c_write_reg(&cis->i2c_c, imx219_kov_info[idx].cfgs[i].addr, "
                                   "imx219_kov_info[idx].cfgs[i].val)");
        if (ret != 0) {
            return ret;
        }
    }
    ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_init_i2c_regs idx %d\n", (int)idx);
    return 0;
}

static int imx219_kov_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    // Other bit depths are refused before the mode table is searched.
    IMX219_KOV_CHECK(cis != nullptr && (bits == 8 || bits == 10));
    return cis_drv_fmt(cis, bits, width, height, 0, 0, mode, false, CIS_DRV_WRITE_BITS);
}

static int imx219_kov_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                                 uint32_t min_h, uint32_t mode)
{
    IMX219_KOV_CHECK(cis != nullptr && (bits == 8 || bits == 10));
    // The request is logged on every call; the walk logs its own failure,
    // which the reserved pass below replaces.
    cis_drv_log_fmt_request(IMX219_KOV_TAG, max_w, max_h, min_w, min_h, mode, true);
    // The scan returns the index of a fitting row, or KOV_MODES if there is none. This first pass
    // leaves out the reserved row; on a hit the shared function makes the selection, with its own
    // logging turned down because the request was logged above.
    if (cis_tmpl_fmt_scan(imx219_kov_info, KOV_MODES, bits, max_w, max_h, min_w, min_h, mode,
                          CIS_FMT_RANGE | CIS_FMT_NO_RESERVED) < KOV_MODES) {
        return cis_drv_fmt(cis, bits, max_w, max_h, min_w, min_h, mode, true, CIS_DRV_WRITE_BITS | CIS_DRV_QUIET);
    }
    // The second pass looks at reserved rows alone and no longer compares the aspect, so a request
    // that no normal row meets can still get the reserved 1920x1080 mode.
    uint32_t i = cis_tmpl_fmt_scan(imx219_kov_info, KOV_MODES, bits, max_w, max_h, min_w, min_h, mode,
                                   CIS_FMT_RANGE | CIS_FMT_RESERVED | CIS_FMT_NO_ASPECT);
    if (i < KOV_MODES) {
        // Only the index is stored; the sensor changes mode at the next imx219_kov_init_i2c_regs.
        // If neither pass finds a row, the earlier index stays and 1 is returned.
        cis_priv(cis)->idx = i;
        ISP_LOGI(IMX219_KOV_TAG, "using reserved setting: idx=%d, sw=%d, sh=%d\n", (int)i,
                 (int)imx219_kov_info[i].width, (int)imx219_kov_info[i].height);
        return 0;
    }
    ISP_LOG_FAILED(IMX219_KOV_TAG, IMX219_KOV_WALK_TEXT);
    return 1;
}

static int imx219_kov_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height)
{
    IMX219_KOV_CHECK(cis != nullptr && width != nullptr && height != nullptr);
    *width = IMX219_KOV_ACTIVE_W;
    *height = IMX219_KOV_ACTIVE_H;
    return 0;
}

static int imx219_kov_get_alpha(cis_dev_t *cis, uint32_t *lines)
{
    IMX219_KOV_CHECK(cis != nullptr && lines != nullptr);
    *lines = IMX219_KOV_ALPHA;
    return 0;
}

// ---- exposure and gain ----------------------------------------------------------------------------------

imx219_kov_gain_codes imx219_kov_gain_to_codes(uint32_t gain)
{
    // Starts from 1x: analogue code 0 and digital gain 1.0, so the analogue-only branch needs to
    // set a single field.
    imx219_kov_gain_codes c = {.again = 0, .dgain_h = 1, .dgain_l = 0, .limited = false};
    if (gain > IMX219_KOV_GAIN_MAX) {
        c.again = 232;
        c.dgain_h = 15;
        c.dgain_l = 217;
        c.limited = true;
        return c;
    }
    // The gain must be at least 256. Below that the analogue formula turns negative, and at 0 it
    // divides by zero. Both callers in this driver refuse smaller values.
    float x = (float)gain / 256.0f;
    // Up to 10.66x the analogue stage does the whole job; above that it stays at code 232 and the
    // digital gain supplies the rest.
    if ((double)x > 10.66) {
        float y = (float)((double)x / 10.66);
        c.again = 232;
        // Whole part, then the fraction in 1/256 steps. A gain of 5120 is 20x: 20 / 10.66 is about
        // 1.876, giving dgain_h 1 and dgain_l 224.
        c.dgain_h = (uint8_t)(uint32_t)y;
        c.dgain_l = (uint8_t)(uint32_t)((y - (float)c.dgain_h) * 256.0f);
    } else {
        // Inverts gain = 256 / (256 - code) and rounds down: 1x gives 0, 2x gives 128 and 4x gives
        // 192.
        c.again = (uint8_t)(uint32_t)(256.0f - 256.0f / x);
    }
    return c;
}

static int imx219_kov_raise_vts(cis_dev_t *cis, uint32_t lines, cis_fn_t fn)
{
    cis_priv_t *priv = cis_priv(cis);
    // The frame is only ever lengthened here. With a length of 1330, an exposure of 1326 lines
    // still fits, while 2000 lines raise it to 2004. Shorter exposures leave the longer frame in
    // place. `lines` must not exceed 0xFFFB, or the sum would not fit the register.
    if (priv->vts >= lines + IMX219_KOV_ALPHA) {
        return 0;
    }
    int ret = imx219_kov_write16_fn(fn, cis, IMX219_KOV_VTS_HIGH, lines + IMX219_KOV_ALPHA,
                                    "i2c_block_write_reg(&cis->i2c_c, IMX219_KOV_VTS_HIGH, new_vts, 2)");
    if (ret == 0) {
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = lines + IMX219_KOV_ALPHA;
    }
    return ret;
}

static int imx219_kov_set_expo_iso(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    IMX219_KOV_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // Checked before the first register write, so a refused gain leaves the exposure unchanged
    // too.
    if (gain <= 255u) {
        ISP_LOGE(IMX219_KOV_TAG, "ISP set gain error, less than 256 \n");
        return -1;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    if (lines > IMX219_KOV_MAX_LINES) {
        lines = IMX219_KOV_MAX_LINES;
    }
    // The frame length goes out before the exposure, so the new line count does not exceed the
    // frame it falls in.
    int ret = imx219_kov_raise_vts(cis, lines, CIS_FN_HERE);
    if (ret != 0) {
        return ret;
    }
    priv->expo_lines = lines;
    // A register is written only when its value differs from the cached one, and the cache is
    // updated after the write succeeds. A failed write is therefore sent again by the next call.
    if (lines != priv->cache_expo) {
        ret = imx219_kov_write16(cis, IMX219_KOV_EXPO_H, lines,
                                 "i2c_block_write_reg(&cis->i2c_c, IMX219_KOV_EXPO_H, expo, 2)");
        if (ret != 0) {
            return ret;
        }
        priv->cache_expo = lines;
    }
    imx219_kov_gain_codes c = imx219_kov_gain_to_codes(gain);
    if (c.limited) {
        ISP_LOGE(IMX219_KOV_TAG, "ISP set gain max than sensor support\n");
        // Changes only the value shown in the closing log line; the codes have already been held
        // to the maximum.
        gain = IMX219_KOV_GAIN_MAX;
    }
    // Each gain register has its own cache entry, so a small change sends only the bytes that
    // differ. An error returns at once, leaving earlier registers updated and later ones as they
    // were.
    if (c.again != priv->cache_again) {
        ret = imx219_kov_write(cis, IMX219_KOV_AGAIN, c.again,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_AGAIN, again_global)");
        if (ret != 0) {
            return ret;
        }
        priv->cache_again = c.again;
    }
    if (c.dgain_h != priv->cache_dgain_h) {
        ret = imx219_kov_write(cis, IMX219_KOV_DGAIN_H, c.dgain_h,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_DGAIN_H, dgain_h)");
        if (ret != 0) {
            return ret;
        }
        priv->cache_dgain_h = c.dgain_h;
    }
    if (c.dgain_l != priv->cache_dgain_l) {
        ret = imx219_kov_write(cis, IMX219_KOV_DGAIN_L, c.dgain_l,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_DGAIN_L, dgain_l)");
        if (ret != 0) {
            return ret;
        }
        priv->cache_dgain_l = c.dgain_l;
    }
    ISP_LOGI(IMX219_KOV_TAG, "[%u]usecs=%u,gain=%u\n", priv->idx, usecs, gain);
    return 0;
}

static int imx219_kov_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    IMX219_KOV_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // Sets the exposure alone. The register is written on each call, without comparing it to the
    // cached value first.
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    priv->expo_lines = lines;
    if (lines > IMX219_KOV_MAX_LINES) {
        lines = IMX219_KOV_MAX_LINES;
    }
    // The exposure goes out around its cache entry: left standing for other
    // lines, it would let the next combined update skip a write the sensor
    // needs and still report success.
    cis_drv_cache_forget(&priv->cache_expo, lines);
    // As in the combined update, the frame must be long enough before the exposure is sent. An
    // error here leaves the exposure register untouched.
    int ret = imx219_kov_raise_vts(cis, lines, CIS_FN_HERE);
    if (ret != 0) {
        return ret;
    }
    return imx219_kov_write16(cis, IMX219_KOV_EXPO_H, lines,
                              "i2c_block_write_reg(&cis->i2c_c, IMX219_KOV_EXPO_H, expo, 2)");
}

static int imx219_kov_set_gain(cis_dev_t *cis, uint32_t gain)
{
    IMX219_KOV_CHECK(cis != nullptr);
    // A gain of 0 is an error, while 1 to 255, less than 1x, is logged and ignored with result 0.
    // In both cases no register is written and the cache entries stay.
    if (gain == 0) {
        ISP_LOGE(IMX219_KOV_TAG, "ISP set gain error, equal 0 \n");
        return -1;
    }
    if (gain < 256u) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "gain");
        return 0;
    }
    imx219_kov_gain_codes c = imx219_kov_gain_to_codes(gain);
    if (c.limited) {
        ISP_LOGE(IMX219_KOV_TAG, "ISP set gain max than sensor support\n");
    }
    // The gains go out around their cache entries: one left standing for
    // another value would let the next combined update skip a write.
    cis_drv_cache_forget_gains(cis_priv(cis), c.again, c.dgain_h, c.dgain_l);
    int ret = imx219_kov_write(cis, IMX219_KOV_AGAIN, c.again,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_AGAIN, again_global)");
    // The three writes run in order until one fails, and that first error is returned.
    if (ret == 0) {
        ret = imx219_kov_write(cis, IMX219_KOV_DGAIN_H, c.dgain_h,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_DGAIN_H, dgain_h)");
    }
    if (ret == 0) {
        ret = imx219_kov_write(cis, IMX219_KOV_DGAIN_L, c.dgain_l,
                               "i2c_write_reg(&cis->i2c_c, IMX219_KOV_DGAIN_L, dgain_l)");
    }
    return ret;
}

static int imx219_kov_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        ISP_LOGE(IMX219_KOV_TAG, "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    // Returns raw register codes, not a gain in units of 256: `again` is the 8-bit analogue code
    // and `dgain` is in 8.8 form, so 0x0100 stands for 1x.
    uint8_t a = 0;
    uint8_t d[2] = {0, 0};
    int ret = i2c_block_read_reg(&cis->i2c_c, IMX219_KOV_AGAIN, &a, 1);
    // Made even if the first read failed. Both outputs are written in each case, so the caller
    // must check the result before using them.
    int ret_d = i2c_block_read_reg(&cis->i2c_c, IMX219_KOV_DGAIN_H, d, 2);
    *again = a;
    *dgain = (uint16_t)(d[0] << 8 | d[1]);
    // A register that could not be read is answered with its error, not
    // with a gain of 0 reported as read.
    return ret != 0 ? ret : ret_d;
}

static int imx219_kov_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    IMX219_KOV_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t vts = cis_drv_interval_vts(mode, usecs, -1);
    // Two bytes of a longer frame would be its low bits, a frame of a few
    // lines: the register takes its top, the record the frame asked for.
    int ret = imx219_kov_write16(cis, IMX219_KOV_VTS_HIGH, cis_drv_field16(vts),
                                 "i2c_block_write_reg(&cis->i2c_c, 0x0160, wr_buf, wr_len)");
    // The stored length follows the sensor: after a failed write the old value stays and is what
    // imx219_kov_raise_vts goes on comparing with.
    if (ret == 0) {
        cis_priv(cis)->vts = vts;
    }
    return ret;
}

// ---- lens --------------------------------------------------------------------------------------------

static int imx219_kov_set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    // The enter line belongs to a call that reaches the actuator.
    if (cis != nullptr && cis->vcm != nullptr) {
        ISP_LOGD(IMX219_KOV_TAG, " enter %s, code = %d\n", __func__, (int)code);
    }
    return cis_drv_set_vcm_code(cis, code);
}

static int imx219_kov_get_vcm_code(cis_dev_t *cis, uint32_t *vcm_code_inf, uint32_t *vcm_code_mac)
{
    // Bad arguments give 1 here, not CIS_EINVAL as in the functions that use IMX219_KOV_CHECK.
    if (cis == nullptr || vcm_code_inf == nullptr || vcm_code_mac == nullptr) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    // imx219_kov_get_otp fills a whole record with fields up to offset 5633, so a full-size one is
    // needed to get at four lens bytes. It is freed on both ways out below.
    uint8_t *otp = static_cast<uint8_t *>(os_malloc(CIS_OTP_SIZE));
    // Without the record the copy would write through a null pointer.
    if (otp == nullptr) {
        ISP_LOGE(IMX219_KOV_TAG, "otp malloc failed\n");
        return -1;
    }
    int ret = imx219_kov_get_otp(cis, otp);
    // The output codes are not touched on failure; imx219_kov_release relies on this to keep its
    // previous codes.
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "imx219_kov_get_otp(cis, otp)");
        (void)os_free(otp);
        return ret;
    }
    *vcm_code_inf = (uint32_t)otp[REC_AF] << 8 | otp[REC_AF + 1];
    *vcm_code_mac = (uint32_t)otp[REC_AF + 2] << 8 | otp[REC_AF + 3];
    ISP_LOGI(IMX219_KOV_TAG, "imx219_kov_get_vcm_code,vcm_code_inf = %u, vcm_code_mac = %u\n", *vcm_code_inf,
             *vcm_code_mac);
    (void)os_free(otp);
    return 0;
}

static int imx219_kov_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *vcm_code_inf, uint32_t *vcm_code_mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    // Needs an open device with an actuator found and a lens table that offers the ageing call.
    IMX219_KOV_CHECK(cis != nullptr && cis->vcm != nullptr && lens != nullptr && lens->aging_vcm_enable != nullptr);
    if (vcm_code_inf == nullptr || vcm_code_mac == nullptr) {
        return 1;
    }
    // Fills both codes from the calibration before their addresses are passed to the lens driver.
    int ret = imx219_kov_get_vcm_code(cis, vcm_code_inf, vcm_code_mac);
    if (ret != 0) {
        return ret;
    }
    ret = lens->aging_vcm_enable(cis->vcm, flag, vcm_code_inf, vcm_code_mac);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}

// ---- calibration buffer ---------------------------------------------------------------------------------

// Named as piece of the imx219 family; internal so they cannot collide with
// the other imx219 driver's functions of the same name.
static int imx219_get_calibration_data(cis_dev_t *cis, void **out)
{
    IMX219_KOV_CHECK(cis != nullptr && out != nullptr);
    // Asking for the buffer also resets the product id. The pointer handed out is the device's own
    // buffer, not a copy, and is null until one has been assigned.
    if (cis->product_id != 0) {
        cis->product_id = 0;
    }
    *out = cis->chromatix;
    return 0;
}

static int imx219_set_calibration_data(cis_dev_t *cis, const void *data)
{
    IMX219_KOV_CHECK(cis != nullptr && data != nullptr);
    if (cis->product_id != 0) {
        cis->product_id = 0;
    }
    // The copy would write outside memory where no whole block of the
    // application processor's lies (no buffer before acquisition).
    IMX219_KOV_CHECK(cis_ap_mem_ok(cis->chromatix, CIS_CHROMATIX_SIZE));
    // `data` must provide CIS_CHROMATIX_SIZE bytes; the copy has a fixed length.
    memcpy(cis->chromatix, data, CIS_CHROMATIX_SIZE);
    return 0;
}

// ---- open and release ------------------------------------------------------------------------------------

static int imx219_kov_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX219_KOV_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    // Unsigned on purpose of the range test below: an id smaller than SENSOR_A wraps to a huge
    // number and is caught by the same comparison.
    uint32_t pos = cis->i2c_c.dev.id - SENSOR_A;
    static const uint32_t csi2if_ids[3] = {ISP_CSI2IF_A, ISP_CSI2IF_B, ISP_CSI2IF_C};
    static const uint32_t vcm_i2c[3] = {0, 1, 2};
    // A position past the three would index outside both tables.
    if (pos >= 3) {
        ISP_LOGE(IMX219_KOV_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    cis->csi2if = csi2if_query(csi2if_ids[pos]);
    if (cis->csi2if == nullptr) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "NULL == cis->csi2if");
        return 1;
    }
    int ret = csi2if_get(cis->csi2if);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "csi2if_get(cis->csi2if)");
        // The interface was found but not acquired, so the device must not go on holding a pointer
        // to it.
        cis->csi2if = nullptr;
        return ret;
    }
    ret = imx219_kov_power_on_off(cis, 1);
    if (ret != 0) {
        // What open took stays taken.
        ISP_LOG_FAILED(IMX219_KOV_TAG, "imx219_kov_power_on_off(cis, ON)");
        return ret;
    }
    const cis_lens_ops_t *lens = cis_lens_ops();
    cis->vcm = nullptr;
    // Tries the three actuator names in order and stops at the first one found. A missing lens
    // table or query function ends the loop before its first pass, leaving vcm null.
    for (uint32_t i = 0; lens != nullptr && lens->vcm_query != nullptr && i < 3 && cis->vcm == nullptr; i++) {
        cis->vcm = lens->vcm_query(cis->vcm_name[i], vcm_i2c[pos]);
    }
    if (cis->vcm == nullptr) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "NULL == cis->vcm");
        // A module without an actuator still opens; functions that need the lens test vcm
        // themselves.
        return 0;
    }
    if (lens->vcm_set_sensor_name != nullptr) {
        lens->vcm_set_sensor_name(cis->vcm, cis->name);
    }
    // The lens table cannot be null here, since vcm could only be found through it. The acquire
    // function may be missing, which counts as an error.
    ret = lens->vcm_get != nullptr ? lens->vcm_get(cis->vcm) : CIS_ENOSYS;
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "vcm_get(cis->vcm)");
        return ret;
    }
    return 0;
}

static int imx219_kov_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX219_KOV_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis->vcm != nullptr) {
        (void)imx219_kov_get_vcm_code(cis, &otp_af_inf, &otp_af_mac);
        // Moves the lens to half the infinity code before power goes, for example to 150 for a
        // code of 300. If the codes could not be fetched, the value left from an earlier release
        // is used, or 0.
        int park = lens != nullptr && lens->vcm_set_code != nullptr ? lens->vcm_set_code(cis->vcm, otp_af_inf / 2)
                                                                    : CIS_ENOSYS;
        if (park != 0) {
            ISP_LOG_FAILED(IMX219_KOV_TAG, "vcm_set_code(cis->vcm, (otp_af_inf/2))");
            return park;
        }
        (void)os_mdelay(20);
        ISP_LOGE(IMX219_KOV_TAG, "[imx219_release]imx219_release code:%d\n", (int)otp_af_inf);
        if (lens != nullptr && lens->vcm_put != nullptr) {
            (void)lens->vcm_put(cis->vcm);
        }
        // Cleared after the actuator is given back, so a second release skips the lens part.
        cis->vcm = nullptr;
    }
    cis_drv_put_hw(cis);
    // Power goes last, after the lens has been parked and the interface given back, because
    // parking needs a powered actuator.
    int ret = imx219_kov_power_on_off(cis, 0);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "imx219_kov_power_on_off(cis, OFF)");
    }
    return ret;
}

// ---- table and objects -----------------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_expo_lines, cis_drv_get_expo_lines)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_vcm_real_code, cis_drv_get_vcm_real_code)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx219_kov, IMX219_KOV_TAG, get_vts, cis_drv_get_vts)

static const cis_ops_t imx219_kov_ops = {
    .get_chip_id = imx219_kov_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx219_kov, get_bayer_pattern),
    .init_i2c_regs = imx219_kov_init_i2c_regs,
    .stream_on_off = imx219_kov_stream_on_off,
    .color_bar_on_off = imx219_kov_color_bar_on_off,
    .set_fmt = imx219_kov_set_fmt,
    .get_cur_fmt = CIS_ENTRY(imx219_kov, get_cur_fmt),
    .get_otp = imx219_kov_get_otp,
    .set_otp = imx219_kov_set_otp,
    .get_otp_info = imx219_kov_get_otp_info,
    .set_expo_iso = imx219_kov_set_expo_iso,
    .set_expo_iso2 = imx219_kov_set_expo_iso,
    .i2c_read = CIS_ENTRY(imx219_kov, i2c_read),
    .i2c_write = CIS_ENTRY(imx219_kov, i2c_write),
    .set_vcm_code = imx219_kov_set_vcm_code,
    .vcm_aging_enable = imx219_kov_vcm_aging_enable,
    .get_calibration_data = imx219_get_calibration_data,
    .set_calibration_data = imx219_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(imx219_kov, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx219_kov, csi2if_disable),
    .set_expo = imx219_kov_set_expo,
    .set_gain = imx219_kov_set_gain,
    .get_gain = imx219_kov_get_gain,
    .get_min_frame_interval = CIS_ENTRY(imx219_kov, get_min_frame_interval),
    .set_frame_interval = imx219_kov_set_frame_interval,
    .get_active_pixel_size = imx219_kov_get_active_pixel_size,
    .get_one_line_expo_us = CIS_ENTRY(imx219_kov, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx219_kov, get_expo_lines),
    .get_vcm_real_code = CIS_ENTRY(imx219_kov, get_vcm_real_code),
    .get_vcm_code = imx219_kov_get_vcm_code,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx219_kov, get_min_vblank),
    .get_alpha = imx219_kov_get_alpha,
    .select_fmt = imx219_kov_select_fmt,
    .get_scale_ratio = CIS_ENTRY(imx219_kov, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx219_kov, get_vts),
    .open = imx219_kov_open,
    .release = imx219_kov_release,
    .dump = cis_drv_dump,
};

// Both objects point to the same operations table and private record, so mode index, caches and
// frame length are common to them. The interface and actuator pointers start null and are filled
// in by imx219_kov_open. The first actuator name is the one that differs between builds.
#define IMX219_KOV_OBJ(obj_name, vcm0)                                                                         \
    {                                                                                                         \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {vcm0, "RESERV_0", "RESERV_1"},  \
        .ois_name = {}, .i2c_override = 0,                                                                    \
        .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_A, .name = nullptr, .ops = nullptr, .node = {},         \
                          .mutex = nullptr},                                                                  \
                  .addr = IMX219_KOV_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,        \
                  .adapter = nullptr},                                                                        \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = -1, .csi2if = nullptr,       \
        .flash = nullptr, .ops = &imx219_kov_ops, .list = {}, .priv = &s_imx219_kov_priv, .error_bits = 0,    \
        .cam_id = 0, .info = nullptr, .info_cnt = 0                                                           \
    }

// The two objects have the same position and bus address and differ in name and actuator name.
cis_dev_t imx219_kov_cis_dev_liteon = IMX219_KOV_OBJ("IMX219_LITEON_BACK", "DW9714_LITEON");
cis_dev_t imx219_kov_cis_dev_ofilm = IMX219_KOV_OBJ("IMX219_OFILM_BACK", "DW9714_OFILM");

// Registers both builds on the same bus. If the first fails, the second is not tried; if the
// second fails, its error is returned and the first stays registered.
int imx219_kov_module_init(void)
{
    int ret = _cis_dev_register(&imx219_kov_cis_dev_liteon, ISP_I2C_1);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "_cis_dev_register(&imx219_kov_cis_dev_liteon, ISP_I2C_1)");
        return ret;
    }
    ret = _cis_dev_register(&imx219_kov_cis_dev_ofilm, ISP_I2C_1);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_KOV_TAG, "_cis_dev_register(&imx219_kov_cis_dev_ofilm, ISP_I2C_1)");
    }
    return ret;
}

void imx219_kov_module_exit(void)
{
    _cis_dev_unregister(&imx219_kov_cis_dev_liteon);
    _cis_dev_unregister(&imx219_kov_cis_dev_ofilm);
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX219_KOV, imx219_kov_module_init, imx219_kov_module_exit);
