// imx214dual sensor driver: built-in mode and register list, exposure and
// gain in single precision (the hardware's arithmetic, kept bit for bit),
// actuator bound by name with a first move to 0, EEPROM image and the
// sensor's fuse id from OTP page 0x13.
#include "sensor/imx214dual.h"

#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/flash.h"
#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_drv.h"
#include "sensor/cis_tmpl.h"

#define IMX214DUAL_TAG "CIS_IMX214DUAL"

// The sensor answers at this 7-bit address; the module EEPROM is reached at 0x50 through a copied
// client in imx214dual_get_otp.
#define IMX214DUAL_I2C_ADDR 0x1Au
#define IMX214DUAL_EEPROM_ADDR 0x50u
#define IMX214DUAL_CHIP_ID 0x0214u
#define IMX214DUAL_CHIP_ID_TRIES 5u
#define IMX214DUAL_LANES 4u
#define IMX214DUAL_ACTIVE_W 3280u
#define IMX214DUAL_ACTIVE_H 2448u
// Lines the frame length must exceed the exposure by. imx214dual_set_expo_iso raises the frame to
// keep this distance, and imx214dual_set_frame_interval adds it to every computed length.
#define IMX214DUAL_VTS_MARGIN 10u
// The analog code for exactly 8x: a code c stands for 512 / (512 - c), and 0x1C0 is 448, so 512 /
// 64 = 8. Gain above this goes to the digital registers.
#define IMX214DUAL_AGAIN_8X 0x1C0u
#define IMX214DUAL_TEMP_MAX 80
// The i2c result the log texts call -ISP_EREMOTEIO. Several operations below answer 1 for this
// value and treat other errors differently, so a change here changes which branch they take.
#define I2C_ERR_NOACK (-121)
#define ERR_IO (-5)

#define REG_CHIP_ID_H 0x0016u
#define REG_CHIP_ID_L 0x0017u
#define REG_STREAM 0x0100u
#define REG_GROUP_HOLD 0x0104u
#define REG_EXPO 0x0202u
#define REG_AGAIN 0x0204u
#define REG_DGAIN 0x020Eu
#define REG_FRAME_LENGTH 0x0340u
#define REG_TEMPERATURE 0x013Au
#define REG_TEST_PATTERN 0x0601u
// The fuse id is read through these registers in order: page number, start, one look at the
// status, then eight data bytes from 0x0A36 to 0x0A3D.
#define REG_OTP_START 0x0A00u
#define REG_OTP_STATUS 0x0A01u
#define REG_OTP_PAGE 0x0A02u
#define REG_OTP_FUSE 0x0A36u
#define OTP_FUSE_PAGE 0x13u
#define OTP_FUSE_LEN 8u

// EEPROM image fields.
#define EEP_MODID_LEN 36u
// Four tables of 12 two-byte values make 96 bytes in the caller's record, from offset 8 up to 104,
// which is where the zeroed area starts.
#define EEP_AF_TABLES 4u
#define EEP_AF_VALUES 12u
#define EEP_HDC_OFF 13675u
#define EEP_HDC_LEN 600u
// The OTP_INFO offsets are positions in the buffer handed to imx214dual_get_otp_info, not in the
// EEPROM image. A caller's buffer must reach past the last one its request type writes: 44 bytes
// for the module id, 522 for the focus data, 604 for HDC.
#define OTP_INFO_COUNT_OFF 40u
#define OTP_INFO_AF_TABLE_OFF 8u
#define OTP_INFO_AF_ZERO_OFF 104u
#define OTP_INFO_AF_ZERO_LEN 32u
#define OTP_INFO_AF_TAG_OFF 520u
#define OTP_INFO_AF_TAG 0x07E7u
#define OTP_INFO_HDC_COUNT_OFF 600u
// Byte offsets of the focus tables in the EEPROM image. Each table takes 24 bytes, but they are
// not all adjacent: the second ends at 13598 while the third starts at 13609, so the offsets
// cannot be computed from the first one.
static const uint32_t s_af_table_off[EEP_AF_TABLES] = {13550, 13574, 13609, 13633};

#define IMX214DUAL_VCM_CODE_INF 100u
#define IMX214DUAL_VCM_CODE_MAC 500u

// Register list of the 3280x2448 mode. The rows of the clock, lane count,
// frame and line length, crop, output size, data format, initial exposure and
// gains and the temperature sensor are the module's; the 0x3000 block between
// the external clock and them stands in for the sensor tuning rows
// (PLACEHOLDER values: all 0 until the module's tuning is known).
static const cis_reg_cfg_t imx214dual_3280x2448[IMX214DUAL_INIT_ROWS] = {
    {0x0100, 0x00}, {0x0136, 0x18}, {0x0137, 0x00}, {0x3000, 0x00}, {0x3002, 0x00}, {0x3004, 0x00}, {0x3006, 0x00},
    {0x3008, 0x00}, {0x300A, 0x00}, {0x300C, 0x00}, {0x300E, 0x00}, {0x3010, 0x00}, {0x3012, 0x00}, {0x3014, 0x00},
    {0x3016, 0x00}, {0x3018, 0x00}, {0x301A, 0x00}, {0x301C, 0x00}, {0x301E, 0x00}, {0x3020, 0x00}, {0x3022, 0x00},
    {0x3024, 0x00}, {0x3026, 0x00}, {0x3028, 0x00}, {0x302A, 0x00}, {0x302C, 0x00}, {0x302E, 0x00}, {0x3030, 0x00},
    {0x3032, 0x00}, {0x3034, 0x00}, {0x3036, 0x00}, {0x3038, 0x00}, {0x303A, 0x00}, {0x303C, 0x00}, {0x303E, 0x00},
    {0x3040, 0x00}, {0x3042, 0x00}, {0x3044, 0x00}, {0x3046, 0x00}, {0x3048, 0x00}, {0x304A, 0x00}, {0x304C, 0x00},
    {0x304E, 0x00}, {0x3050, 0x00}, {0x3052, 0x00}, {0x3054, 0x00}, {0x3056, 0x00}, {0x3058, 0x00}, {0x305A, 0x00},
    {0x305C, 0x00}, {0x305E, 0x00}, {0x3060, 0x00}, {0x3062, 0x00}, {0x3064, 0x00}, {0x3066, 0x00}, {0x3068, 0x00},
    {0x306A, 0x00}, {0x306C, 0x00}, {0x306E, 0x00}, {0x3070, 0x00}, {0x3072, 0x00}, {0x3074, 0x00}, {0x3076, 0x00},
    {0x3078, 0x00}, {0x307A, 0x00}, {0x307C, 0x00}, {0x307E, 0x00}, {0x3080, 0x00}, {0x3082, 0x00}, {0x3084, 0x00},
    {0x3086, 0x00}, {0x3088, 0x00}, {0x308A, 0x00}, {0x308C, 0x00}, {0x308E, 0x00}, {0x3090, 0x00}, {0x3092, 0x00},
    {0x3094, 0x00}, {0x3096, 0x00}, {0x3098, 0x00}, {0x309A, 0x00}, {0x309C, 0x00}, {0x309E, 0x00}, {0x30A0, 0x00},
    {0x30A2, 0x00}, {0x30A4, 0x00}, {0x30A6, 0x00}, {0x30A8, 0x00}, {0x30AA, 0x00}, {0x0114, 0x03}, {0x0220, 0x00},
    {0x0340, 0x0A}, {0x0341, 0x22}, {0x0342, 0x13}, {0x0343, 0x90}, {0x0344, 0x01}, {0x0345, 0xD0}, {0x0346, 0x01},
    {0x0347, 0x50}, {0x0348, 0x0E}, {0x0349, 0x9F}, {0x034A, 0x0A}, {0x034B, 0xDF}, {0x0900, 0x00}, {0x0112, 0x0A},
    {0x0113, 0x0A}, {0x034C, 0x0C}, {0x034D, 0xD0}, {0x034E, 0x09}, {0x034F, 0x90}, {0x0301, 0x05}, {0x0303, 0x02},
    {0x0305, 0x02}, {0x0306, 0x00}, {0x0307, 0x41}, {0x0309, 0x0A}, {0x030B, 0x01}, {0x0310, 0x00}, {0x0820, 0x0C},
    {0x0821, 0x30}, {0x0202, 0x0A}, {0x0203, 0x18}, {0x0224, 0x01}, {0x0225, 0xF4}, {0x0204, 0x01}, {0x0205, 0xC0},
    {0x020E, 0x01}, {0x020F, 0x00}, {0x0210, 0x01}, {0x0211, 0x00}, {0x0212, 0x01}, {0x0213, 0x00}, {0x0214, 0x01},
    {0x0215, 0x00}, {0x0138, 0x01},
};

// The driver reaches the list above directly; the entry's address field is
// for tables the application processor supplies.
static cis_info_t imx214dual_info[1] = {{
    .width = 3280,
    .height = 2448,
    .line_length = 5008,
    .frame_length = 2594,
    .bayer = 0,
    .aspect = 1,
    .mode = 0,
    .bits = 10,
    .min_frame_interval = 41667,
    .min_vblank = 0,
    .scenario_id = 0,
    .hdr = 0,
    .out_width = 0,
    .out_height = 0,
    .cfgs = 0,
    .cfgs_reserved = 0,
    .count = IMX214DUAL_INIT_ROWS,
    .count_reserved = 0,
}};
// Log text for a bad mode index, shared by imx214dual_mode_fn and the driver record so that both
// report the same condition.
#define IMX214DUAL_IDX_TEXT "idx >= array_count(imx214dual_info)"

// The values from here to the capability table are static because the table keeps pointers to
// them, not copies.
static const float s_physical_size[2] = {4.6f, 3.4f};
static const uint32_t s_position = 0;
static const uint8_t s_facing = 1;
static const uint32_t s_raw_sizes[2] = {3280, 2448};
// Width and height alternate, so these 30 values are 15 sizes. The capability row counts values,
// not pairs, and its 30 must follow a change made here.
static const uint32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352, 288,
    320,  240, 480,  320, 640,  480,  800,  480,  960, 544, 960, 720, 720, 720,
};
static const uint32_t s_jpeg_sizes[10] = {640, 480, 2048, 1536, 2592, 1952, 3264, 1840, 3264, 2448};
// Two rows of the capability table point at this one value, so changing it changes both answers.
static const uint32_t s_orientation = 90;
static const uint8_t s_flash = 1;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.2f;
static const float s_focal_length = 4.5f;
static const uint32_t s_focus = 27;
static const float s_min_focus = 10.0f;
static const uint32_t s_video_fps = 120;

// Rows hold a key, the address of the data, the size of one element in bytes and the number of
// elements. The element size must match the type of the array pointed to, and the row count must
// match caps_cnt in IMX214DUAL_PRIV.
static const cis_caps_t imx214dual_capability[15] = {
    {0x000F0005u, s_physical_size, 4, 2},
    {0x80000001u, &s_position, 4, 1},
    {0x00080005u, &s_facing, 1, 1},
    {0x000D0008u, s_raw_sizes, 4, 2},
    {0x000D0006u, s_processed_sizes, 4, 30},
    {0x000D0003u, s_jpeg_sizes, 4, 10},
    {0x000E000Eu, &s_orientation, 4, 1},
    {0x00070003u, &s_orientation, 4, 1},
    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},
    {0x00080000u, &s_aperture, 4, 1},
    {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},
    {0x00090005u, &s_min_focus, 4, 1},
    {0x80000002u, &s_video_fps, 4, 1},
};

// What the shared cis_drv and cis_tmpl code needs to know about this driver. One record serves
// both sensors; the bit depths listed here are the same two that imx214dual_set_fmt and
// imx214dual_select_fmt accept.
static const cis_drv_t s_imx214dual_drv = {
    .tag = IMX214DUAL_TAG,
    .flags = CIS_DRV_FLASH | CIS_DRV_VCM | CIS_DRV_POWER_SLOT,
    .bits_mask = CIS_BITS(8) | CIS_BITS(10),
    .modes = imx214dual_info,
    .modes_cnt = 1,
    .idx_fail_text = IMX214DUAL_IDX_TEXT,
    .walk_fail_text = "i == array_count(imx214dual_info)",
    .prefix = "imx214dual",
};

// Starting state of one sensor. With vts at 0, an imx214dual_set_expo_iso made before the mode
// registers are programmed finds the frame too short and writes a frame length;
// imx214dual_init_i2c_regs then replaces the value with the one from the register list.
#define IMX214DUAL_PRIV                                                                                  \
    {                                                                                                    \
        .idx = 0, .nr_lane = IMX214DUAL_LANES, .expo_lines = 0, .vts = 0, .caps = imx214dual_capability, \
        .caps_cnt = 15, CIS_CACHES_NONE,                                                                 \
        .drv = &s_imx214dual_drv                                                                         \
    }
// Separate records keep the mode index, exposure lines and frame length of the two sensors apart.
// The mode row itself is shared, so a bit depth set through one device is also what the other
// reads.
static cis_priv_t s_imx214dual_priv_a = IMX214DUAL_PRIV;
static cis_priv_t s_imx214dual_priv_b = IMX214DUAL_PRIV;

// The EEPROM image, kept between calls and common to both device objects. It is filled by
// imx214dual_get_otp from the module or by imx214dual_set_otp from the caller.
static uint8_t imx214dual_otp_info[IMX214DUAL_EEPROM_SIZE];
// Set once the image is complete. From then on imx214dual_get_otp on either device copies from
// memory and leaves the EEPROM alone.
static bool s_otp_valid = false;

// Returns from the function it is used in, so it fits only functions answering int and belongs
// ahead of anything that would need undoing.
#define IMX214DUAL_CHECK(cond)                                  \
    do {                                                        \
        if (!(cond)) {                                          \
            ISP_LOGE(IMX214DUAL_TAG, "invalid arguments\n");    \
            return CIS_EINVAL;                                  \
        }                                                       \
    } while (0)

// Turns the device id into the letter used in the log lines: SENSOR_A gives A and the id after it
// gives B. The pointer is not checked, so callers test it first.
static char imx214dual_letter(const cis_dev_t *cis)
{
    return (char)('A' + (int)(cis->i2c_c.dev.id - SENSOR_A));
}

// The selected entry (always 0); NULL after logging the index failure
// under the calling operation.
static cis_info_t *imx214dual_mode_fn(cis_fn_t fn, cis_dev_t *cis)
{
    // There is a single row, so an index other than 0 has no entry behind it. Callers must test
    // for null; here they answer 1 in that case.
    if (cis_priv(cis)->idx != 0) {
        CIS_LOG_FAILED_FN(IMX214DUAL_TAG, fn, IMX214DUAL_IDX_TEXT);
        return nullptr;
    }
    return &imx214dual_info[0];
}
// A macro, so that CIS_FN_HERE is taken where the macro is used and the log names the operation
// that asked instead of the helper.
#define imx214dual_mode(cis) imx214dual_mode_fn(CIS_FN_HERE, (cis))

// Register writes whose failure is logged with `text` under the calling
// operation.
static int imx214dual_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    // The i2c result is handed back unchanged, so a caller can return it as its own answer. The
    // text only feeds the log.
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX214DUAL_TAG, fn, text);
    }
    return ret;
}
#define imx214dual_write(cis, reg, val, text) imx214dual_write_fn(CIS_FN_HERE, cis, reg, val, text)

static int imx214dual_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len,
                                     const char *text)
{
    // Several bytes in one transfer starting at reg, used where a value spans neighbouring
    // registers, such as the two bytes of the frame length.
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, data, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX214DUAL_TAG, fn, text);
    }
    return ret;
}
#define imx214dual_block_write(cis, reg, data, len, text) \
    imx214dual_block_write_fn(CIS_FN_HERE, cis, reg, data, len, text)

// Reads the two id bytes until they give 0x0214, up to five times. A missing acknowledge ends the
// search at once with 1, since no device is answering; a wrong id is tried again after 1 ms.
static int imx214dual_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    IMX214DUAL_CHECK(cis != nullptr && chip_id != nullptr);
    ISP_LOGI(IMX214DUAL_TAG, "%s enter++++\n", __func__);
    for (uint32_t attempt = 0; attempt < IMX214DUAL_CHIP_ID_TRIES; attempt++) {
        uint8_t val_0 = 0, val_1 = 0;
        // Errors other than a missing acknowledge are not returned. The attempt goes on with the
        // byte it has, which starts at 0, and the comparison below decides.
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_H, &val_0) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0016, &val_0)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_L, &val_1) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0017, &val_1)");
            return 1;
        }
        *chip_id = (uint32_t)val_0 << 8 | val_1;
        (void)os_mdelay(1);
        if (*chip_id == IMX214DUAL_CHIP_ID) {
            return 0;
        }
    }
    ISP_LOGE(IMX214DUAL_TAG, "imx214dual_get_chip_id try 5 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX214DUAL_TAG, "0x0214 != *chip_id");
    return 1;
}

// The answer follows from the device id alone: 1 for SENSOR_A and 0 for any other id. The sensor
// is not asked.
static int imx214dual_get_mono_mode(cis_dev_t *cis, uint32_t *mono)
{
    IMX214DUAL_CHECK(cis != nullptr && mono != nullptr);
    *mono = cis->i2c_c.dev.id == SENSOR_A ? 1u : 0u;
    ISP_LOGI(IMX214DUAL_TAG, "i2c_if_ids %d, *mono %d\n", (int)(cis->i2c_c.dev.id - SENSOR_A), (int)*mono);
    return 0;
}

// ---- format ---------------------------------------------------------------------------------------

static int imx214dual_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    IMX214DUAL_CHECK(cis != nullptr && (bits == 8 || bits == 10));
    const cis_info_t &e = imx214dual_info[0];
    cis_priv(cis)->idx = 0;
    // This writes the shared mode row, not the device's own record, and no register: the data
    // format registers come from the fixed register list.
    imx214dual_info[0].bits = bits;
    if (e.width >= width && e.height >= height) {
        ISP_LOGD(IMX214DUAL_TAG, "fmt idx = %d\n", 0);
    }
    return 0;
}

static int imx214dual_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                                 uint32_t min_h, uint32_t mode)
{
    IMX214DUAL_CHECK(cis != nullptr && (bits == 8 || bits == 10));
    cis_drv_log_fmt_request(IMX214DUAL_TAG, max_w, max_h, min_w, min_h, mode, true);
    // The one entry is taken whatever the walk says; only its line follows the walk.
    const cis_info_t &e = imx214dual_info[0];
    // A scan result of 0 means the row meets the requested limits. It controls the log line and
    // nothing else, so a caller cannot learn from the return value that the limits were missed.
    if (cis_tmpl_fmt_scan(imx214dual_info, 1, bits, max_w, max_h, min_w, min_h, mode,
                          CIS_FMT_RANGE | CIS_FMT_NO_RESERVED) == 0) {
        ISP_LOGI(IMX214DUAL_TAG, "fmt idx = %d, sw=%d, sh=%d\n", 0, (int)e.width, (int)e.height);
    }
    cis_priv(cis)->idx = 0;
    imx214dual_info[0].bits = bits;
    return 0;
}

// ---- temperatures ----------------------------------------------------------------------------------

static int imx214dual_get_thermal_meter(cis_dev_t *cis, void *temperature)
{
    IMX214DUAL_CHECK(cis != nullptr && temperature != nullptr);
    uint8_t val = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_TEMPERATURE, &val);
    // A missing acknowledge is answered as 1, apart from the other errors, which keep their own
    // code.
    if (ret == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX214DUAL_TAG,
                       "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x013A, (unsigned char*)&val)");
        return 1;
    }
    // Any other failed read is answered with its error, not with a reading
    // of 0 degrees reported as read.
    if (ret != 0) {
        return ret;
    }
    // Readings up to 80 are accepted: 80 is stored, 81 answers -5 and leaves the caller's value
    // alone. Bytes with the top bit set are above the limit as well, so the signed byte stored is
    // between 0 and 80.
    if (val > IMX214DUAL_TEMP_MAX) {
        ISP_LOGE(IMX214DUAL_TAG, "read registor error val 0x%2x[%d]\n\n", val, val);
        return ERR_IO;
    }
    *static_cast<int8_t *>(temperature) = (int8_t)val;
    return 0;
}

// Without an actuator: the actuator layer's own -22, without a line.
static int imx214dual_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        ISP_LOGE(IMX214DUAL_TAG, "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_vcm_real_code(cis, code);
}

// Same split as for the real code: the arguments are checked here with the driver's own log line,
// and the actuator question goes to the shared helper.
static int imx214dual_get_vcm_temperature(cis_dev_t *cis, int32_t *temperature)
{
    if (cis == nullptr || temperature == nullptr) {
        ISP_LOGE(IMX214DUAL_TAG, "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_vcm_temperature(cis, temperature);
}

// ---- mode registers, streaming ----------------------------------------------------------------------

static int imx214dual_init_i2c_regs(cis_dev_t *cis)
{
    IMX214DUAL_CHECK(cis != nullptr);
    ISP_LOGI(IMX214DUAL_TAG, "%s SENSOR-%c\n", cis->name, imx214dual_letter(cis));
    cis_priv_t *priv = cis_priv(cis);
    if (imx214dual_mode(cis) == nullptr) {
        return 1;
    }
    // A failure here is logged but neither stops the programming nor reaches the return value,
    // which reports register rows only.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    // A failed row does not stop the programming, but the caller learns of
    // it: answering 0 would report the failed write as success.
    int first_err = 0;
    const cis_reg_cfg_t *cfgs = imx214dual_3280x2448;
    for (uint32_t i = 0; i < IMX214DUAL_INIT_ROWS; i++) {
        // Picks the frame length up from the list so that the cached value matches what is being
        // programmed: 0x0A and 0x22 give 2594. This relies on the row for the low byte directly
        // following the one for the high byte; the bound keeps the look ahead inside the array.
        if (cfgs[i].addr == REG_FRAME_LENGTH && i + 1 < IMX214DUAL_INIT_ROWS) {
            priv->vts = (uint32_t)(cfgs[i].val & 0xFFu) << 8 | (cfgs[i + 1].val & 0xFFu);
        }
        int ret = i2c_write_reg(&cis->i2c_c, cfgs[i].addr, (uint8_t)cfgs[i].val);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX214DUAL_TAG, "i2c_write_reg(&cis->i2c_c, imx214dual_info[idx].cfgs[i].addr, "
                                           "imx214dual_info[idx].cfgs[i].val)");
            // Later failures are logged too, but the first code is the one kept for the caller.
            if (first_err == 0) {
                first_err = ret;
            }
        }
    }
    (void)os_mdelay(5);
    int8_t temp = 0;
    // The two temperature reads are for the log. Their results reuse a local variable and do not
    // alter the answer, so a module without a working actuator can still be initialised.
    int ret = imx214dual_get_thermal_meter(cis, &temp);
    ISP_LOGI(IMX214DUAL_TAG, "%s imx214 temperature is %d ret %d\n", __func__, temp, ret);
    int32_t vcm_temp = 0;
    ret = imx214dual_get_vcm_temperature(cis, &vcm_temp);
    ISP_LOGI(IMX214DUAL_TAG, "%s imx214 vcm temperature is %d ret %d\n", __func__, (int)vcm_temp, ret);
    return first_err;
}

static int imx214dual_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX214DUAL_CHECK(cis != nullptr);
    ISP_LOGI(IMX214DUAL_TAG, "%s SENSOR-%c %s\n", cis->name, imx214dual_letter(cis), on_off != 0 ? "ON" : "OFF");
    // The low byte of on_off is written as it stands, not reduced to 0 or 1, while the log line
    // calls any nonzero value ON.
    return imx214dual_write(cis, REG_STREAM, (uint8_t)on_off, "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)");
}

static int imx214dual_color_bar_on_off(cis_dev_t *cis, uint32_t on)
{
    IMX214DUAL_CHECK(cis != nullptr);
    cis_info_t *mode = imx214dual_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // The built-in row has hdr at 0, so this refusal matters for a row that sets it to 1.
    if (mode->hdr == 1) {
        ISP_LOGE(IMX214DUAL_TAG, "imx214dual is so special that color bar mode is not supported when hdr is on\n");
        return -1;
    }
    // The pattern change is enclosed in a group hold like the exposure updates, so the sensor
    // applies it when the hold is released. Each step runs only if the one before it succeeded.
    int ret = imx214dual_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    ret = imx214dual_write(cis, REG_TEST_PATTERN, on != 0 ? 0x02 : 0x00, "i2c_write_reg(&cis->i2c_c, 0x0601, val)");
    if (ret != 0) {
        return ret;
    }
    return imx214dual_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}

// ---- exposure and gain -------------------------------------------------------------------------------

// Lines for an exposure, rounded half up in single precision (with the
// built-in row every exposure fits 32 bits).
static uint32_t imx214dual_lines(const cis_info_t *mode, uint32_t usecs)
{
    // The time is taken as a share of the 41667 us frame, then scaled by its 2594 lines. For 10000
    // us this gives about 622.55. Dividing before multiplying is part of the result: in single
    // precision another order can round differently.
    float e = (float)usecs / (float)mode->min_frame_interval * (float)mode->frame_length;
    uint32_t lines = (uint32_t)e;
    // The cast drops the fraction, so it is compared with one half here: 622.55 becomes 623 lines,
    // while 622.4 would stay 622. An exposure of 0 gives 0 lines.
    if (e >= (float)lines + 0.5f) {
        lines++;
    }
    return lines;
}

// Register values for one total gain. The analog part is a 9-bit code; the digital part is a whole
// number in dgain_h and a fraction in 256ths in dgain_l, so 1 and 0 mean 1x.
struct imx214dual_gain_codes {
    uint32_t again;
    uint8_t dgain_h, dgain_l;
};

static imx214dual_gain_codes imx214dual_gain_to_codes(uint32_t gain)
{
    // Below 1x the code formula leaves its 9-bit field (a negative code) and
    // at 0 divides by zero: such gains are converted as 1x.
    if (gain < 256u) {
        gain = 256u;
    }
    imx214dual_gain_codes c;
    // The requested gain counts in 256ths, so 256 is 1x and 2048 is 8x.
    float g = (float)gain / 256.0f;
    // Above 8x the analog code stays at its limit and the rest becomes digital. For 3072, or 12x,
    // t is 1.5, giving dgain_h 1 and dgain_l 128. Exactly 8x takes the other branch and gets the
    // same analog code, 448, with digital gain at 1x.
    if (g > 8.0f) {
        c.again = IMX214DUAL_AGAIN_8X;
        float t = g / 8.0f;
        uint32_t ti = (uint32_t)t;
        // Reached from a total gain of 2048x, a request of 524288, where the digital share becomes
        // 256 and no longer fits the whole-number byte.
        if (ti > 0xFFu) {
            // The integer byte modulo 256 would write a digital gain past
            // 256x as a much smaller one: past the 16-bit field its top.
            c.dgain_h = 0xFF;
            c.dgain_l = 0xFF;
        } else {
            c.dgain_h = (uint8_t)ti;
            c.dgain_l = (uint8_t)(uint32_t)((t - (float)ti) * 256.0f);
        }
    } else {
        // The analog code for gains from 1x to 8x: 1x gives 0, 2x gives 512 - 256 = 256 and 4x
        // gives 512 - 128 = 384. Digital gain stays at 1x in this range.
        c.again = (uint32_t)(512.0f - 512.0f / g);
        c.dgain_h = 1;
        c.dgain_l = 0;
    }
    return c;
}

// Writes exposure, gain and, where needed, a longer frame under one group hold, so that they take
// effect together. The frame length is only ever raised here; imx214dual_set_frame_interval is
// what can shorten it again.
static int imx214dual_set_expo_iso(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "NULL == cis");
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = imx214dual_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = imx214dual_lines(mode, usecs);
    // The full line count is kept, even where the 16-bit exposure register below has to take its
    // top value.
    priv->expo_lines = lines;
    int ret = imx214dual_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    // The first failed write ends the update with the group hold still set:
    // the next update takes and releases it again.
    if (priv->vts < lines + IMX214DUAL_VTS_MARGIN) {
        uint32_t raised = lines > 0xFFF4u ? lines : lines + IMX214DUAL_VTS_MARGIN;
        // Past 16 bits the registers take their top rather than the low bits
        // (a frame or an exposure of a few lines).
        uint32_t vts = cis_drv_field16(raised);
        uint8_t new_vts[2] = {(uint8_t)(vts >> 8), (uint8_t)vts};
        ret = imx214dual_block_write(cis, REG_FRAME_LENGTH, new_vts, 2,
                                     "i2c_block_write_reg(&cis->i2c_c, 0x0340, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = raised;
    }
    imx214dual_gain_codes c = imx214dual_gain_to_codes(gain);
    uint32_t expo = cis_drv_field16(lines);
    // Four bytes from 0x0202 cover the exposure and the analog gain behind it in one transfer. The
    // gain code has nine bits: 448 goes out as 0x01 and 0xC0, and the mask keeps the high byte to
    // that one bit.
    uint8_t expo_gain[4] = {(uint8_t)(expo >> 8), (uint8_t)expo, (uint8_t)((c.again >> 8) & 1u), (uint8_t)c.again};
    ret = imx214dual_block_write(cis, REG_EXPO, expo_gain, 4, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)");
    if (ret != 0) {
        return ret;
    }
    // The same digital gain is written to four register pairs, 0x020E to 0x0215, so the colour
    // channels keep their balance.
    uint8_t dgain[8] = {c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l};
    ret = imx214dual_block_write(cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)");
    if (ret != 0) {
        return ret;
    }
    // Releasing the hold comes last; until then the values written above are held back by the
    // sensor.
    ret = imx214dual_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
    if (ret != 0) {
        return ret;
    }
    ISP_LOGI(IMX214DUAL_TAG, "SENSOR-%c idx=%u usecs=%u gain=%u lines=%u min_f=%u bast_vts=%u\n",
             imx214dual_letter(cis), priv->idx, usecs, gain, lines, mode->min_frame_interval, mode->frame_length);
    return 0;
}

// Sets the frame length for a frame time, upwards or downwards, without looking at the current
// exposure. If the new frame is too short for it, the next imx214dual_set_expo_iso sees that in
// the cached length and raises it.
static int imx214dual_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    IMX214DUAL_CHECK(cis != nullptr);
    cis_info_t *mode = imx214dual_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    int ret = imx214dual_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    // The share of the base frame plus 10 lines, cut to a whole number and not rounded: 33333 us
    // gives about 2085.16 and is written as 2085, or 0x0825. A request of 41667 us gives 2604.
    float f = (float)IMX214DUAL_VTS_MARGIN + (float)usecs / (float)mode->min_frame_interval * (float)mode->frame_length;
    uint32_t vts = (uint32_t)f;
    // Two register bytes: longer frames than they hold are not written cut.
    uint32_t written = cis_drv_field16(vts);
    uint8_t wr_buf[2] = {(uint8_t)(written >> 8), (uint8_t)written};
    ret = imx214dual_block_write(cis, REG_FRAME_LENGTH, wr_buf, 2,
                                 "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)");
    if (ret != 0) {
        return ret;
    }
    ret = imx214dual_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
    // The cached length changes only after the hold has been released without error, and it keeps
    // the full value, not the one limited to 16 bits.
    if (ret == 0) {
        cis_priv(cis)->vts = vts;
    }
    return ret;
}

// Accepts the call without touching the sensor or the cached state. Exposure is written in
// imx214dual_set_expo_iso, together with the gain.
static int imx214dual_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "NULL == cis");
        return 1;
    }
    return 0;
}

// As with the exposure alone, nothing is written and the call answers 0; the combined operation
// sets the gain.
static int imx214dual_set_gain(cis_dev_t *cis, uint32_t gain)
{
    IMX214DUAL_CHECK(cis != nullptr);
    return 0;
}

static int imx214dual_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        ISP_LOGE(IMX214DUAL_TAG, "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    // Reading goes through the shared helper; the check above keeps null pointers away from it
    // under this driver's own log line.
    return cis_drv_read_gain(cis, again, dgain);
}

// ---- constant and mode getters -------------------------------------------------------------------

static int imx214dual_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height)
{
    IMX214DUAL_CHECK(cis != nullptr && width != nullptr && height != nullptr);
    // The size is constant, yet the index is still tested so that an invalid mode is reported and
    // not answered with a plausible size.
    if (imx214dual_mode(cis) == nullptr) {
        return 1;
    }
    *width = IMX214DUAL_ACTIVE_W;
    *height = IMX214DUAL_ACTIVE_H;
    return 0;
}

// Gives fixed actuator codes for the two ends of the focus range, 100 and 500. They are the same
// for both sensors and do not come from the EEPROM tables.
static int imx214dual_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    IMX214DUAL_CHECK(cis != nullptr && inf != nullptr && mac != nullptr);
    *inf = IMX214DUAL_VCM_CODE_INF;
    *mac = IMX214DUAL_VCM_CODE_MAC;
    ISP_LOGI(IMX214DUAL_TAG, "vcm_code_inf = %u, vcm_code_mac = %u\n", *inf, *mac);
    return 0;
}

// Hands out the address of the device's calibration block, not a copy. It is null until a buffer
// has been attached, so a 0 answer does not promise a usable pointer.
static int imx214dual_get_calibration_data(cis_dev_t *cis, void **out)
{
    IMX214DUAL_CHECK(cis != nullptr && out != nullptr);
    *out = cis->chromatix;
    return 0;
}

static int imx214dual_set_calibration_data(cis_dev_t *cis, const void *data)
{
    IMX214DUAL_CHECK(cis != nullptr && data != nullptr);
    // The copy would write outside memory where no whole block of the
    // application processor's lies (no buffer before acquisition).
    IMX214DUAL_CHECK(cis_ap_mem_ok(cis->chromatix, CIS_CHROMATIX_SIZE));
    // The copy always takes CIS_CHROMATIX_SIZE bytes, so the source must hold at least that many;
    // no length is passed in.
    memcpy(cis->chromatix, data, CIS_CHROMATIX_SIZE);
    return 0;
}

// ---- OTP -------------------------------------------------------------------------------------------

static int imx214dual_get_fuseid(cis_dev_t *cis, uint8_t *record)
{
    if (cis == nullptr || record == nullptr) {
        return 22;
    }
    // The page has to be chosen before the read is started. For both writes a missing acknowledge
    // ends the call; other write errors are passed over and the status read that follows has its
    // say.
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_PAGE, OTP_FUSE_PAGE) == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A02, 0x13)");
        return 1;
    }
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_START, 0x01) == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)");
        return 1;
    }
    // A read failing otherwise answers its error too: a status taken as "not
    // ready", or a fuse byte left as it was, would hand the record's fuse id
    // area out as read.
    uint8_t status = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_OTP_STATUS, &status);
    if (ret == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A01, &status)");
        return 1;
    }
    if (ret != 0) {
        return ret;
    }
    // Bit 0 of the status is looked at once, without waiting. When it is clear, the record's fuse
    // id area keeps what it held and the call answers 0, with the log line as the sign.
    if ((status & 0x01u) == 0) {
        ISP_LOGE(IMX214DUAL_TAG, "imx214dual_get_fuseid from otp not ready status 0x%2x\n\n", status);
        return 0;
    }
    for (uint32_t i = 0; i < OTP_FUSE_LEN; i++) {
        ret = i2c_read_reg(&cis->i2c_c, (uint16_t)(REG_OTP_FUSE + i), &record[CIS_OTP_FUSE_ID_OFFSET + i]);
        if (ret == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX214DUAL_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A36 + i, &otp->fuseid[i])");
            return 1;
        }
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Fills the caller's record from the kept image, reading the EEPROM first if the image is not
// there yet, and then adds the fuse id. The record must have room for IMX214DUAL_EEPROM_SIZE bytes
// and for the fuse id at its own offset.
static int imx214dual_get_otp(cis_dev_t *cis, void *otp)
{
    IMX214DUAL_CHECK(cis != nullptr && otp != nullptr);
    ISP_LOGI(IMX214DUAL_TAG, "ener!\n");
    uint8_t *record = static_cast<uint8_t *>(otp);
    // Every caller gets the image, not only the one whose call read it:
    // answering 0 with the record untouched would report data never
    // delivered as success.
    // A fuse id that failed to read is answered, not handed out as read.
    if (s_otp_valid) {
        memcpy(record, imx214dual_otp_info, IMX214DUAL_EEPROM_SIZE);
        return imx214dual_get_fuseid(cis, record);
    }
    // A copy of the client is redirected to the EEPROM, so the address and speed the sensor itself
    // is reached with stay unchanged.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = IMX214DUAL_EEPROM_ADDR;
    i2c_c.speed_cfg = I2C_SPEED_FAST_PLUS;
    for (uint32_t index = 0; index < IMX214DUAL_EEPROM_SIZE; index++) {
        int ret = i2c_read_reg(&i2c_c, (uint16_t)index, &imx214dual_otp_info[index]);
        // A failed byte ends the read with the flag still false, so the next call starts again at
        // index 0 and a partly filled image is never handed out by this function.
        if (ret != 0) {
            ISP_LOG_FAILED(IMX214DUAL_TAG, "i2c_read_reg(&i2c_c, index, &imx214dual_otp_info[index])");
            return ret;
        }
    }
    // Set only after the last byte has arrived; setting it earlier would let a later call copy an
    // incomplete image.
    s_otp_valid = true;
    memcpy(record, imx214dual_otp_info, IMX214DUAL_EEPROM_SIZE);
    for (int i = 0; i < 6; i++) {
        ISP_LOGI(IMX214DUAL_TAG, "OTP[%d] = %d \n", i, imx214dual_otp_info[i]);
    }
    return imx214dual_get_fuseid(cis, record);
}

// Replaces the kept image with the caller's, which must be IMX214DUAL_EEPROM_SIZE bytes long.
// Later imx214dual_get_otp calls then return these bytes without reading the EEPROM.
static int imx214dual_set_otp(cis_dev_t *cis, const void *otp)
{
    IMX214DUAL_CHECK(cis != nullptr && otp != nullptr);
    memcpy(imx214dual_otp_info, otp, IMX214DUAL_EEPROM_SIZE);
    s_otp_valid = true;
    return 0;
}

// Copies the bytes in the processor's own order. Going through memcpy lets the target lie at any
// offset, without the alignment a uint32_t store would need.
static void put_u32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

// Cuts one kind of data out of the kept image and lays it out for the caller. It starts no EEPROM
// read, so imx214dual_get_otp or imx214dual_set_otp must have run before; until then the fields
// come from a buffer that starts as zeros.
static int imx214dual_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    IMX214DUAL_CHECK(cis != nullptr && out != nullptr);
    uint8_t *o = static_cast<uint8_t *>(out);
    switch (type) {
    case SENSOR_OTP_MODID:
        ISP_LOGI(IMX214DUAL_TAG, "enter!\n");
        memcpy(o, imx214dual_otp_info, EEP_MODID_LEN);
        // The length goes to offset 40, four bytes past the end of the 36 copied; the bytes
        // between are left as the caller had them.
        put_u32(o + OTP_INFO_COUNT_OFF, EEP_MODID_LEN);
        return 0;
    case SENSOR_OTP_AF: {
        ISP_LOGI(IMX214DUAL_TAG, "enter!\n");
        put_u32(o, 0);
        put_u32(o + 4, 0);
        for (uint32_t t = 0; t < EEP_AF_TABLES; t++) {
            for (uint32_t k = 0; k < EEP_AF_VALUES; k++) {
                const uint8_t *src = imx214dual_otp_info + s_af_table_off[t] + 2 * k;
                // The image stores the high byte first, while the caller gets the processor's own
                // order: bytes 0x01 and 0x2C become 300. The tables end up packed one after
                // another, 24 bytes apart, although the image has gaps.
                uint16_t v = (uint16_t)(src[0] << 8 | src[1]);
                memcpy(o + OTP_INFO_AF_TABLE_OFF + t * 2 * EEP_AF_VALUES + 2 * k, &v, 2);
            }
        }
        // The first eight bytes and this area are cleared explicitly because the caller's buffer
        // may hold old data. The bytes between offset 136 and the tag at 520 are not written.
        memset(o + OTP_INFO_AF_ZERO_OFF, 0, OTP_INFO_AF_ZERO_LEN);
        uint16_t tag = OTP_INFO_AF_TAG;
        memcpy(o + OTP_INFO_AF_TAG_OFF, &tag, 2);
        return 0;
    }
    case SENSOR_OTP_HDC:
        ISP_LOGI(IMX214DUAL_TAG, "enter!\n");
        // The HDC block is passed on as raw bytes without any change of order, followed by its
        // length at offset 600.
        memcpy(o, imx214dual_otp_info + EEP_HDC_OFF, EEP_HDC_LEN);
        put_u32(o + OTP_INFO_HDC_COUNT_OFF, EEP_HDC_LEN);
        return 0;
    default:
        ISP_LOGE(IMX214DUAL_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}

// ---- open and release --------------------------------------------------------------------------------

static int imx214dual_open(hw_dev *d);
// Both functions are declared ahead because the operation table names them, while imx214dual_open
// in turn reaches operations through the device.
static int imx214dual_release(hw_dev *d);

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, power_on_off, cis_drv_power_on_off)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx214dual, IMX214DUAL_TAG, get_vts, cis_drv_get_vts)

static const cis_ops_t imx214dual_ops = {
    .get_chip_id = imx214dual_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx214dual, get_bayer_pattern),
    .get_mono_mode = imx214dual_get_mono_mode,
    .power_on_off = CIS_ENTRY(imx214dual, power_on_off),
    .init_i2c_regs = imx214dual_init_i2c_regs,
    .stream_on_off = imx214dual_stream_on_off,
    .color_bar_on_off = imx214dual_color_bar_on_off,
    .set_fmt = imx214dual_set_fmt,
    .get_cur_fmt = CIS_ENTRY(imx214dual, get_cur_fmt),
    .get_otp = imx214dual_get_otp,
    .set_otp = imx214dual_set_otp,
    .get_otp_info = imx214dual_get_otp_info,
    .set_expo_iso = imx214dual_set_expo_iso,
    .set_expo_iso2 = imx214dual_set_expo_iso,
    .i2c_read = CIS_ENTRY(imx214dual, i2c_read),
    .i2c_write = CIS_ENTRY(imx214dual, i2c_write),
    .set_vcm_code = CIS_ENTRY(imx214dual, set_vcm_code),
    .get_calibration_data = imx214dual_get_calibration_data,
    .set_calibration_data = imx214dual_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(imx214dual, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx214dual, csi2if_disable),
    .set_expo = imx214dual_set_expo,
    .set_gain = imx214dual_set_gain,
    .get_gain = imx214dual_get_gain,
    .get_min_frame_interval = CIS_ENTRY(imx214dual, get_min_frame_interval),
    .set_frame_interval = imx214dual_set_frame_interval,
    .get_active_pixel_size = imx214dual_get_active_pixel_size,
    .get_one_line_expo_us = CIS_ENTRY(imx214dual, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx214dual, get_expo_lines),
    .get_thermal_meter = imx214dual_get_thermal_meter,
    .get_vcm_real_code = imx214dual_get_vcm_real_code,
    .get_vcm_temperature = imx214dual_get_vcm_temperature,
    .get_vcm_code = imx214dual_get_vcm_code,
    .select_fmt = imx214dual_select_fmt,
    .get_scale_ratio = CIS_ENTRY(imx214dual, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx214dual, get_vts),
    .open = imx214dual_open,
    .release = imx214dual_release,
    .dump = cis_drv_dump,
};

// Takes what the sensor needs in a fixed order: the CSI-2 interface, the flash, power, then an
// actuator. The first three are required and a failure there fails the call; the actuator is
// optional.
static int imx214dual_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX214DUAL_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    ISP_LOGI(IMX214DUAL_TAG, "%s +++++ SENSOR-%c\n", cis->name, imx214dual_letter(cis));
    uint32_t id;
    // An override of -1 means none is set. The interface then follows the sensor: SENSOR_A uses
    // ISP_CSI2IF_A and the next sensor the interface after it.
    if (cis->csi2if_override != -1) {
        ISP_LOGI(IMX214DUAL_TAG, "dev:%s override csi2 inferface:CSI2-%c\n", cis->name,
                 'A' + (int)cis->csi2if_override - ISP_CSI2IF_A);
        id = (uint32_t)cis->csi2if_override;
    } else {
        id = ISP_CSI2IF_A + (cis->i2c_c.dev.id - SENSOR_A);
    }
    cis->csi2if = csi2if_query(id);
    if (cis->csi2if == nullptr) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "NULL == cis->csi2if");
        return 1;
    }
    int ret = csi2if_get(cis->csi2if);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "csi2if_get(cis->csi2if)");
        // Cleared because the reference was not obtained; the device must not keep pointing at an
        // interface it does not hold. The flash below is treated the same way.
        cis->csi2if = nullptr;
        return ret;
    }
    // A failure from here on ends open with what it took still taken.
    cis->flash = flash_dev_query(ISP_FLASH);
    if (cis->flash == nullptr) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "NULL == cis->flash");
        return 1;
    }
    ret = flash_dev_get(cis->flash);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "flash_dev_get(cis->flash)");
        cis->flash = nullptr;
        return ret;
    }
    // Power has to be on before the actuator search, since that search tries a real move.
    ret = cis_dev_call(cis, power_on_off, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "cis_dev_call(cis, power_on_off, ON)");
        return ret;
    }
    const cis_lens_ops_t *lens = cis_lens_ops();
    uint32_t index = cis->i2c_c.dev.id - SENSOR_A;
    cis->vcm = nullptr;
    // Goes through up to three names and keeps the first actuator that can be found, taken and
    // moved to 0. Empty names are skipped, and without the lens operations for finding and taking
    // one the loop does not run at all.
    for (uint32_t n = 0; n < 3 && lens != nullptr && lens->vcm_query != nullptr && lens->vcm_get != nullptr; n++) {
        if (cis->vcm_name[n][0] == '\0') {
            continue;
        }
        vcm_dev_t *vcm = lens->vcm_query(cis->vcm_name[n], index);
        if (vcm == nullptr) {
            continue;
        }
        if (lens->vcm_get(vcm) != 0) {
            continue;
        }
        // The device's pointer must be set before the move, because set_vcm_code receives only the
        // device and finds the actuator through it.
        cis->vcm = vcm;
        if (cis_dev_call(cis, set_vcm_code, 0u) == 0) {
            ISP_LOGI(IMX214DUAL_TAG, "vcm name is %s.\n", cis->vcm_name[n]);
            break;
        }
        // One that does not move keeps the reference taken; the next name is
        // tried.
        cis->vcm = nullptr;
    }
    // A missing actuator is logged and open still answers 0; operations that need the lens then
    // have to cope with a null pointer.
    if (cis->vcm == nullptr) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "NULL == cis->vcm");
    }
    ISP_LOGI(IMX214DUAL_TAG, "%s ----- SENSOR-%c\n", cis->name, imx214dual_letter(cis));
    return 0;
}

// Gives things back with power last: the actuator, then the hardware held through cis_drv_put_hw,
// then the supply. The answer is that of switching the power off.
static int imx214dual_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX214DUAL_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const cis_lens_ops_t *lens = cis_lens_ops();
    // The pointer is cleared even when no vcm_put exists, so a second release does not hand the
    // same actuator back twice.
    if (cis->vcm != nullptr) {
        if (lens != nullptr && lens->vcm_put != nullptr) {
            (void)lens->vcm_put(cis->vcm);
        }
        cis->vcm = nullptr;
    }
    cis_drv_put_hw(cis);
    int ret = cis_dev_call(cis, power_on_off, 0);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "cis_dev_call(cis, power_on_off, OFF)");
    }
    return ret;
}

// ---- objects -----------------------------------------------------------------------------------------

#define IMX214DUAL_OBJ(dev_id, priv_rec)                                                                     \
    {                                                                                                       \
        .product_id = 0, .product_name = {}, .name = "IMX214DUAL",                                          \
        .vcm_name = {"LC898214_REVERSE", "RESERV_1", "RESERV_1"}, .ois_name = {}, .i2c_override = -1,       \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},       \
                          .mutex = nullptr},                                                                \
                  .addr = IMX214DUAL_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,      \
                  .adapter = nullptr},                                                                      \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = -1, .csi2if = nullptr,     \
        .flash = nullptr, .ops = &imx214dual_ops, .list = {}, .priv = &(priv_rec), .error_bits = 0,         \
        .cam_id = 0, .info = nullptr, .info_cnt = 0                                                         \
    }

// The two objects differ in their id and private record. The id alone decides the log letter, the
// default CSI-2 interface, the actuator index and the mono answer.
cis_dev_t imx214dual_cis_dev_a = IMX214DUAL_OBJ(SENSOR_A, s_imx214dual_priv_a);
cis_dev_t imx214dual_cis_dev_b = IMX214DUAL_OBJ(SENSOR_B, s_imx214dual_priv_b);

int imx214dual_module_init(void)
{
    ISP_LOGI(IMX214DUAL_TAG, "%s Enter\n", __func__);
    // Sensor A is registered on the first bus and B on the second. B is tried only after A has
    // succeeded, and the first error becomes the result.
    int ret = _cis_dev_register(&imx214dual_cis_dev_a, ISP_I2C_1);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "_cis_dev_register(&imx214dual_cis_dev_a, ISP_I2C_1)");
        return ret;
    }
    ret = _cis_dev_register(&imx214dual_cis_dev_b, ISP_I2C_2);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX214DUAL_TAG, "_cis_dev_register(&imx214dual_cis_dev_b, ISP_I2C_2)");
    }
    return ret;
}

void imx214dual_module_exit(void)
{
    _cis_dev_unregister(&imx214dual_cis_dev_a);
    _cis_dev_unregister(&imx214dual_cis_dev_b);
}

// Hooks both functions into the platform's start-up at this driver's place in the device order, so
// nothing has to call them by name.
device_initcall_order(DEVICE_ORDER_SENSOR_IMX214DUAL, imx214dual_module_init, imx214dual_module_exit);
