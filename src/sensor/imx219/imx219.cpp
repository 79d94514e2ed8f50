// imx219 sensor driver on the driver template.
#include "sensor/imx219/imx219.h"

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"

// Drives the imx219 image sensor by giving the shared template code its tables and hooks, and
// handling chip identification, test pattern, exposure and gain itself. At module init four device
// objects are registered, all with the same operation table and the same private state. Selecting
// a mode means choosing an index that picks both a row of mode data and a register list, so those
// two tables must keep one order. Exposure and gain calls turn microseconds and 1/256 gain steps
// into register values, and exposure may lengthen the frame, which is remembered in the private
// state.
#define IMX219_TAG "CIS_IMX219"

#define IMX219_I2C_ADDR 0x10u
#define IMX219_CHIP_ID 0x0219u
#define IMX219_CHIP_ID_TRIES 5u
// Lines that must stay free between the exposure and the frame length: an exposure of w lines
// needs a frame of at least w + 4.
#define IMX219_ALPHA 4u
#define IMX219_ACTIVE_W 3264u
#define IMX219_ACTIVE_H 2448u
#define IMX219_LANES 2u
// Sizes both imx219_lists and imx219_info, so a new mode needs an entry at the same position in
// each.
#define IMX219_MODES 5u
// Positive errno value as in Linux; the I2C calls return it negated, hence the minus sign where it
// is compared.
#define ISP_EREMOTEIO 121

#define IMX219_CHIP_ID_HIGH 0x0000u
#define IMX219_CHIP_ID_LOW 0x0001u
#define IMX219_SW_STANDBY 0x0100u
// High byte of a 16-bit pair: imx219_write_expo sends two bytes starting here, so 0x015B is
// written as well.
#define IMX219_EXPO_H 0x015Au
#define IMX219_AGAIN 0x0157u
#define IMX219_DGAIN_H 0x0158u
#define IMX219_DGAIN_L 0x0159u
// Start of the 16-bit frame length at 0x0160 and 0x0161. IMX219_HEAD writes the same pair, so
// sending a mode list replaces a length that a long exposure had raised.
#define IMX219_VTS_HIGH 0x0160u
#define IMX219_TEST_PATTERN_MODE 0x0600u
#define IMX219_COLOR_BAR 0x0601u
#define IMX219_TP_WINDOW 0x0620u        // x, y origin then width, height: 16 bits each

#define IMX219_MAX_EXPO_LINES 0xFFFBu   // frame length - 4 still fits 16 bits
// Gains are counted in 1/256 steps, so 256 is 1x and 512 is 2x.
#define IMX219_GAIN_1X 256u
#define IMX219_GAIN_MAX 43254u          // 168.96x
// Code c stands for a gain of 256 / (256 - c): 0xE8 is 232, and 256 / 24 gives about 10.67.
#define IMX219_AGAIN_MAX_CODE 0xE8u     // 10.66x analogue
#define IMX219_AGAIN_MAX 10.66

// ---- register lists ------------------------------------------------------------------------------

// What every list starts with: the vendor's access sequence, output format
// and clock input, frame length, line length 3448.
#define IMX219_HEAD(fl)                                                                                 \
    {0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF}, {0x300B, 0xFF}, {0x30EB, 0x05}, {0x30EB, 0x09},    \
        {0x0114, 0x01}, {0x0128, 0x00}, {0x012A, 0x18}, {0x012B, 0x00}, {0x0160, ((fl) >> 8) & 0xFF},  \
        {0x0161, (fl) & 0xFF}, {0x0162, 0x0D}, {0x0163, 0x78}
// Splits a 16-bit value into two list rows, high byte at the lower address: 3239 is 0x0CA7, so
// 0x0166 gets 0x0C and 0x0167 gets 0xA7. It adds two rows to a list, which matters for the
// declared array sizes.
#define IMX219_BE16(reg, v) {(reg), ((v) >> 8) & 0xFF}, {(reg) + 1, (v) & 0xFF}
// Start and end are both inclusive, so 8 to 3271 reads 3264 columns. The output size must equal
// that span, or half of it when IMX219_BINNING is 1.
#define IMX219_WINDOW(xs, xe, ys, ye, ow, oh)                                                           \
    IMX219_BE16(0x0164, xs), IMX219_BE16(0x0166, xe), IMX219_BE16(0x0168, ys), IMX219_BE16(0x016A, ye), \
        IMX219_BE16(0x016C, ow), IMX219_BE16(0x016E, oh), {0x0170, 0x01}, {0x0171, 0x01}
// One value serves both directions. With 1 the lists give an output half as wide and half as high
// as the window: 3264x2448 read, 1632x1224 sent.
#define IMX219_BINNING(b) {0x0174, (b)}, {0x0175, (b)}, {0x018C, 0x0A}, {0x018D, 0x0A}
// PLL (0x0307 and 0x030D set the pixel and output clocks), then the
// vendor's analogue settings.
#define IMX219_TAIL(r307, r30d)                                                                         \
    {0x0301, 0x05}, {0x0303, 0x01}, {0x0304, 0x03}, {0x0305, 0x03}, {0x0306, 0x00}, {0x0307, (r307)},  \
        {0x0309, 0x0A}, {0x030B, 0x01}, {0x030C, 0x00}, {0x030D, (r30d)}, {0x455E, 0x00}, {0x471E, 0x4B}, \
        {0x4767, 0x0F}, {0x4750, 0x14}, {0x4540, 0x00}, {0x47B4, 0x14}, {0x4713, 0x30}, {0x478B, 0x10}, \
        {0x478F, 0x10}, {0x4793, 0x10}, {0x4797, 0x0E}, {0x479B, 0x0E}

// HEAD gives 14 rows, WINDOW 14, BINNING 4 and TAIL 22, so 54, and the extra 0x0172 row makes 55.
// An array size larger than its rows would compile and send zero rows to register 0 at the end.
// None of the mode lists writes 0x0172, so they leave the value set here alone.
static const cis_reg_cfg_t imx219_init[55] = {
    IMX219_HEAD(1326), IMX219_WINDOW(40, 3239, 32, 2431, 1600, 1200), {0x0172, 0x03}, IMX219_BINNING(1),
    IMX219_TAIL(0x2B, 0x45),
};
// The trailing 0x4529 row brings this list to 55 where the other modes have 54; the count in its
// IMX219_ROW has to say the same.
static const cis_reg_cfg_t imx219_1632x1224[55] = {
    IMX219_HEAD(2052), IMX219_WINDOW(8, 3271, 8, 2455, 1632, 1224), IMX219_BINNING(1), IMX219_TAIL(0x43, 0x70),
    {0x4529, 0x01},
};
// Full sensor width, with the height cropped to the middle: rows 312 to 2151 are 1840 rows.
static const cis_reg_cfg_t imx219_3280x1840[54] = {
    IMX219_HEAD(1889), IMX219_WINDOW(0, 3279, 312, 2151, 3280, 1840), IMX219_BINNING(0), IMX219_TAIL(0x39, 0x72),
};
static const cis_reg_cfg_t imx219_3264x2448[54] = {
    IMX219_HEAD(2632), IMX219_WINDOW(8, 3271, 8, 2455, 3264, 2448), IMX219_BINNING(0), IMX219_TAIL(0x39, 0x72),
};
// Holds the same registers as imx219_3264x2448. What sets the two modes apart is the mode field of
// their rows in imx219_info, 4 here against 0.
static const cis_reg_cfg_t imx219_3264x2448_mirror[54] = {
    IMX219_HEAD(2632), IMX219_WINDOW(8, 3271, 8, 2455, 3264, 2448), IMX219_BINNING(0), IMX219_TAIL(0x39, 0x72),
};
// A crop without binning: columns 680 to 2599 and rows 512 to 1951 give 1920x1440 at full pixel
// scale, so the field of view is narrower than in the other modes.
static const cis_reg_cfg_t imx219_1920x1440[54] = {
    IMX219_HEAD(1480), IMX219_WINDOW(680, 2599, 512, 1951, 1920, 1440), IMX219_BINNING(0), IMX219_TAIL(0x30, 0x5F),
};

// Indexed by the same idx as imx219_info. Swapping two entries in one table alone would send a
// list whose size and frame length do not match the row used for exposure.
static const cis_reg_cfg_t *const imx219_lists[IMX219_MODES] = {
    imx219_1632x1224, imx219_3280x1840, imx219_3264x2448, imx219_3264x2448_mirror, imx219_1920x1440,
};

// The frame length and the count repeat facts of the register list: fl must equal the argument of
// its IMX219_HEAD, and n its number of rows. cfgs stays 0 here because the list pointers are held
// in imx219_lists.
#define IMX219_ROW(w, h, fl, asp_, mode_, min_fi, min_vb, n)                                                \
    {.width = (w), .height = (h), .line_length = 3448, .frame_length = (fl), .bayer = 3, .aspect = (asp_), \
     .mode = (mode_), .bits = 10, .min_frame_interval = (min_fi), .min_vblank = (min_vb), .scenario_id = 0,   \
     .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0, .count = (n),             \
     .count_reserved = 0}

// Writable: a selection stores the requested pixel bits into its row.
static cis_info_t imx219_info[IMX219_MODES] = {
    IMX219_ROW(1632, 1224, 2052, 1, 0, 33003, 13280, 55),
    IMX219_ROW(3280, 1840, 1889, 0, 0, 35714, 550, 54),
    IMX219_ROW(3264, 2448, 2632, 1, 0, 49751, 3100, 54),
    IMX219_ROW(3264, 2448, 2632, 1, 4, 49751, 3100, 54),
    IMX219_ROW(1920, 1440, 1480, 1, 0, 33222, 850, 54),
};

// ---- capability table ----------------------------------------------------------------------------

static const int32_t s_position = 1;
static const float s_aperture = 2.0f;
static const int32_t s_focus = 27;
// In Android's numbering 0 is a front-facing camera.
static const uint8_t s_facing = 0;
// For Android a minimum focus distance of 0 means a fixed-focus lens, which agrees with the
// autofocus list holding only mode 0, off.
static const float s_min_focus = 0.0f;
// Degrees; both the sensor and the JPEG orientation entries point at this one value, so changing
// it changes both.
static const int32_t s_orientation = 270;
static const float s_focal_length = 2.82f;
static const uint8_t s_flash = 0;
static const uint8_t s_af_modes = 0;
// Width and height in turn, 13 sizes in 26 numbers. The pairs run across the line breaks: 176 at
// the end of the first line belongs to the 144 that follows.
static const int32_t s_processed_sizes[26] = {
    640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
    144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480,
};
// Eight width and height pairs; the 16 in the capability table counts numbers, not sizes.
static const int32_t s_jpeg_sizes[16] = {
    640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448, 320, 240, 1280, 720, 1920, 1080,
};
static const float s_physical_size[2] = {3.67f, 2.76f};
// Serves both the pixel array and the active array entries.
static const int32_t s_pixel_array[2] = {IMX219_ACTIVE_W, IMX219_ACTIVE_H};
static const int32_t s_raw_sizes[2] = {3264, 2448};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each row holds a tag, a data pointer, the size of one element in bytes and the number of
// elements. Size and count must match the array pointed to, since the pointer carries no length:
// s_iso_values is 1 byte by 6. The 18 rows are repeated as caps_cnt in s_imx219_priv.
static const cis_caps_t imx219_capability[18] = {
    {0x80000001u, &s_position, 4, 1},          // "android.vx.device.sensor.position"
    {0x00080000u, &s_aperture, 4, 1},          // android.lens.aperture
    {0x8000001Du, &s_focus, 4, 1},             // "android.vx.equivalent.focus"
    {0x00080005u, &s_facing, 1, 1},            // android.lens.facing
    {0x00090005u, &s_min_focus, 4, 1},         // android.lens.info.minimumFocusDistance
    {0x000E000Eu, &s_orientation, 4, 1},       // android.sensor.orientation
    {0x00070003u, &s_orientation, 4, 1},       // android.jpeg.orientation
    {0x00090002u, &s_focal_length, 4, 1},      // android.lens.info.availableFocalLengths
    {0x00050000u, &s_flash, 1, 1},             // android.flash.info.available
    {0x00010017u, &s_af_modes, 1, 1},          // android.control.afAvailableModes
    {0x000D0006u, s_processed_sizes, 4, 26},   // android.scaler.availableProcessedSizes
    {0x000D0003u, s_jpeg_sizes, 4, 16},        // android.scaler.availableJpegSizes
    {0x000F0005u, s_physical_size, 4, 2},      // android.sensor.info.physicalSize
    {0x000F0006u, s_pixel_array, 4, 2},        // android.sensor.info.pixelArraySize
    {0x000F0000u, s_pixel_array, 4, 2},        // android.sensor.info.activeArraySize
    {0x000D0008u, s_raw_sizes, 4, 2},          // android.scaler.availableRawSizes
    {0x80000013u, &s_mirror, 1, 1},            // "android.vx.capture.mirror.supported"
    {0x80000004u, s_iso_values, 1, 6},         // "android.vx.supported.iso.values"
};

// ---- template description --------------------------------------------------------------------------

static uint8_t s_imx219_init_pending = 1;

static int imx219_first_init(cis_dev_t *cis, cis_fn_t fn);
static int imx219_after_list(cis_dev_t *cis, cis_fn_t fn);
static int imx219_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);

// Ties the shared template code to this sensor. init_cnt must stay equal to the number of rows in
// imx219_init, and alpha is the same 4-line margin that imx219_write_expo uses, so both paths keep
// to one rule.
static const cis_tmpl_t s_imx219_tmpl = {
    .drv = {.tag = IMX219_TAG, .flags = CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS,
            .bits_mask = CIS_BITS(8) | CIS_BITS(10), .modes = imx219_info, .modes_cnt = IMX219_MODES,
            .idx_fail_text = "idx >= array_count(imx219_info)", .walk_fail_text = "i == array_count(imx219_info)",
            .prefix = "imx219"},
    .tflags = CIS_TMPL_CSI_OVERRIDE | CIS_TMPL_LOG_SET_REQ,
    .lists = imx219_lists,
    .init = imx219_init,
    .init_cnt = 55,
    .init_pending = &s_imx219_init_pending,
    .init_fail_text = "i2c_write_reg(&cis->i2c_c, imx219_init[i].addr, imx219_init[i].val)",
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, imx219_info[idx].cfgs[i].addr, imx219_info[idx].cfgs[i].val)",
    .first_init = imx219_first_init,
    .after_list = imx219_after_list,
    .stream_reg = IMX219_SW_STANDBY,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, IMX219_SW_STANDBY, on_off)",
    .fl_reg = IMX219_VTS_HIGH,
    .fl_adjust = -1,
    .fl_max = 0,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, IMX219_VTS_HIGH, wr_buf, wr_len)",
    .active_w = IMX219_ACTIVE_W,
    .active_h = IMX219_ACTIVE_H,
    .alpha = IMX219_ALPHA,
    .power_on_text = "imx219_power_on_off(cis, ON)",
    .power_off_text = "imx219_power_on_off(cis, OFF)",
    .otp = imx219_otp_infor,
    .otp_valid = &imx219_otp_valid,
    .read_otp = imx219_otp_reader,
    .otp_copied = nullptr,
};

// One state block for all four device objects: a mode index or frame length stored through one of
// them is what the others see. With vts at 0 the test in imx219_write_expo holds for every
// exposure, so the frame length is then written first.
static cis_priv_t s_imx219_priv = {
    .idx = 0,
    .nr_lane = IMX219_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = imx219_capability,
    .caps_cnt = 18,
    CIS_CACHES_NONE,
    .drv = &s_imx219_tmpl.drv,
};

// Returns from the function that uses it, so it fits only functions returning int, and must come
// before anything that would need undoing. The do/while form makes it a single statement after an
// if.
#define IMX219_CHECK(cond)                                \
    do {                                                  \
        if (!(cond)) {                                    \
            ISP_LOGE(IMX219_TAG, "invalid arguments\n");  \
            return CIS_EINVAL;                            \
        }                                                 \
    } while (0)

// ---- operations ----------------------------------------------------------------------------------

static int imx219_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    // Reads the two id bytes up to five times until they form 0x0219, that is 0x02 and then 0x19.
    // The result is 0 on a match and 1 on failure. After five mismatches *chip_id holds the last
    // value read; after a missing acknowledge on the first try it is left untouched.
    IMX219_CHECK(cis != nullptr && chip_id != nullptr);
    for (uint32_t n = 0; n < IMX219_CHIP_ID_TRIES; n++) {
        // Cleared on each try, so a byte from an earlier try cannot help to form a match. Read
        // errors other than the missing acknowledge are not told apart: they are judged by the id
        // that results.
        uint8_t val_0 = 0, val_1 = 0;
        // A missing acknowledge means no chip at the address: no retry.
        if (i2c_read_reg(&cis->i2c_c, IMX219_CHIP_ID_HIGH, &val_0) == -ISP_EREMOTEIO) {
            ISP_LOG_FAILED(IMX219_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, IMX219_CHIP_ID_HIGH, &val_0)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, IMX219_CHIP_ID_LOW, &val_1) == -ISP_EREMOTEIO) {
            ISP_LOG_FAILED(IMX219_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, IMX219_CHIP_ID_LOW, &val_1)");
            return 1;
        }
        *chip_id = (uint32_t)val_0 << 8 | val_1;
        ISP_LOGI(IMX219_TAG, "imx219_get_chip_id chip_id 0x%x\n\n", *chip_id);
        // The pause comes before the comparison, so a successful first try also takes this
        // millisecond.
        os_mdelay(1);
        if (*chip_id == IMX219_CHIP_ID) {
            return 0;
        }
    }
    // The 5 is fixed in the text and has to follow IMX219_CHIP_ID_TRIES.
    ISP_LOGE(IMX219_TAG, "imx219_get_chip_id try 5 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX219_TAG, "IMX219_CHIP_ID != *chip_id");
    return 1;
}

// Template hook that loads the module's shading table. A record that is missing or not accepted
// skips the load and still gives 0, so the sensor starts without it; only a load that was tried
// and failed stops the initialisation.
static int imx219_first_init(cis_dev_t *cis, cis_fn_t fn)
{
    CIS_LOGI_FN(IMX219_TAG, fn, "imx219_init_i2c_regs checksum %d\n", (int)imx219_otp_infor[CIS_OTP_CHECK_OFFSET]);
    // A group refused after its checksum matched leaves the flag at 1 but no
    // table in the image: loading it would put an all-zero shading table
    // into the sensor and turn shading on. Only an accepted record loads.
    if (imx219_otp_infor[CIS_OTP_CHECK_OFFSET] == 1 && imx219_otp_valid != 0 && imx219_otp_set_lsc(cis) != 0) {
        CIS_LOGE_FN(IMX219_TAG, fn, "imx219_otp_set_lsc failed\n");
        return CIS_EINVAL;
    }
    return 0;
}

// Only logs the chosen mode index; the fixed 0 means this hook cannot turn a written list into a
// failure.
static int imx219_after_list(cis_dev_t *cis, cis_fn_t fn)
{
    CIS_LOGI_FN(IMX219_TAG, fn, "imx219_init_i2c_regs idx %d\n", (int)cis_priv(cis)->idx);
    return 0;
}

// Adapts imx219_read_otp to the template's hook signature. The image pointer is unused because
// that function takes only the device; the template names imx219_otp_infor as its image. Any
// nonzero result becomes CIS_EINVAL.
static int imx219_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn)
{
    (void)image;
    if (imx219_read_otp(cis) != 0) {
        CIS_LOGE_FN(IMX219_TAG, fn, "imx219_read_otp failed\n\n");
        return CIS_EINVAL;
    }
    return 0;
}

static int imx219_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX219_CHECK(cis != nullptr);
    // Without a current mode the call ends with 1 before any register is written; idx is read only
    // after this test.
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t idx = cis_priv(cis)->idx;
    int ret = cis_tmpl_write(cis, IMX219_COLOR_BAR, on_off != 0 ? 0x02 : 0x00,
                             "i2c_write_reg(&cis->i2c_c, IMX219_COLOR_BAR, on_off ? 0x02 : 0x00)");
    if (ret != 0) {
        return ret;
    }
    if (on_off == 1) {
        // The pattern window of the first three rows; the mirror and the
        // cropped rows keep the sensor's.
        static const uint16_t window[3][2] = {{0x0640, 0x04B0}, {0x0CD0, 0x0730}, {0x0CC0, 0x0990}};
        // Keeps window[idx] inside its three rows. The colour bar register is already written by
        // now, so modes 3 and 4 still get the pattern and the call succeeds.
        if (idx >= 3) {
            return 0;
        }
        // The origin is 0, 0; the size follows high byte first. Mode 1, 3280x1840, gives 0x0C,
        // 0xD0, 0x07, 0x30 for the last four bytes.
        uint8_t regs[8] = {0, 0, 0, 0, (uint8_t)(window[idx][0] >> 8), (uint8_t)window[idx][0],
                           (uint8_t)(window[idx][1] >> 8), (uint8_t)window[idx][1]};
        // One byte per write, to 0x0620 up to 0x0627. A failure ends the call at once and leaves
        // the earlier bytes in the sensor.
        for (uint32_t i = 0; i < 8; i++) {
            ret = cis_tmpl_write(cis, (uint16_t)(IMX219_TP_WINDOW + i), regs[i],
                                 "i2c_write_reg(&cis->i2c_c, 0x0620 + i, tp_window[i])");
            if (ret != 0) {
                return ret;
            }
        }
        return 0;
    }
    ret = cis_tmpl_write(cis, IMX219_TEST_PATTERN_MODE, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0600, 0x00)");
    // The test of ret in the loop condition skips the window when the mode write failed, and stops
    // at the first window byte that fails; that error is what the call returns.
    for (uint32_t i = 0; ret == 0 && i < 8; i++) {
        ret = cis_tmpl_write(cis, (uint16_t)(IMX219_TP_WINDOW + i), 0x00,
                             "i2c_write_reg(&cis->i2c_c, 0x0620 + i, 0x00)");
    }
    return ret;
}

// Splits one total gain into an analogue code and an 8.8 digital gain, using the analogue part
// first. The gain must be at least 256: 0 would divide by zero and smaller values would give a
// negative code. Both callers run imx219_check_gain first for that reason.
imx219_gain_codes imx219_gain_to_codes(uint32_t gain)
{
    if (gain > IMX219_GAIN_MAX) {
        gain = IMX219_GAIN_MAX;
    }
    imx219_gain_codes c;
    float g = (float)gain / 256.0f;
    // The switch falls between 2728 and 2729: 2728 / 256 is 10.656 and stays analogue, 2729 / 256
    // is 10.660 and just exceeds the limit.
    if ((double)g > IMX219_AGAIN_MAX) {
        // The digital part carries what the analogue top cannot. For gain 5120, or 20x, d is
        // 1.876, so dgain_h is 1 and dgain_l is 0.876 * 256, cut to 224. At the clamped maximum d
        // is about 15.85, giving 15 and 217, so both parts fit a byte.
        float d = g / (float)IMX219_AGAIN_MAX;
        c.again = IMX219_AGAIN_MAX_CODE;
        c.dgain_h = (uint8_t)d;
        c.dgain_l = (uint8_t)((d - (float)c.dgain_h) * 256.0f);
    } else {
        // Inverse of gain = 256 / (256 - code), cut to a whole code: 1x gives 0, 2x gives 128, 4x
        // gives 192. Up to the analogue limit the result is at most 231. The digital gain is then
        // set to exactly 1x, which also clears what an earlier high gain left there.
        c.again = (uint8_t)(int)(256.0f - 256.0f / g);
        c.dgain_h = 0x01;
        c.dgain_l = 0x00;
    }
    return c;
}

// What a gain does before any gain register is written: 0 answers -1 (the
// callers' established result); 1..255 (below 1x) are logged and written
// nowhere (IMX219_GAIN_SKIP), the call going on with result 0; above the
// sensor's top it is held there (logged). The lines go out under the
// operation `fn` that runs the check.
#define IMX219_GAIN_SKIP 1
static int imx219_check_gain(uint32_t gain, cis_fn_t fn)
{
    if (gain == 0) {
        CIS_LOGE_FN(IMX219_TAG, fn, "ISP set gain error, equal 0 \n");
        return -1;
    }
    if (gain < IMX219_GAIN_1X) {
        CIS_LOG_FAILED_FN(IMX219_TAG, fn, "gain");
        return IMX219_GAIN_SKIP;
    }
    // Only the log line is here; the value is cut to the maximum in imx219_gain_to_codes, so the
    // call goes on with 0.
    if (gain > IMX219_GAIN_MAX) {
        CIS_LOGE_FN(IMX219_TAG, fn, "ISP set gain max than sensor support\n");
    }
    return 0;
}

// Expects a gain that imx219_check_gain answered with 0. The three registers go out one by one,
// and a failure keeps the later ones from being written while the earlier ones stay changed.
static int imx219_write_gain(cis_dev_t *cis, uint32_t gain, cis_fn_t fn)
{
    imx219_gain_codes c = imx219_gain_to_codes(gain);
    int ret = cis_tmpl_write_fn(fn, cis, IMX219_AGAIN, c.again,
                                "i2c_write_reg(&cis->i2c_c, IMX219_AGAIN, again_global)");
    if (ret == 0) {
        ret = cis_tmpl_write_fn(fn, cis, IMX219_DGAIN_H, c.dgain_h,
                                "i2c_write_reg(&cis->i2c_c, IMX219_DGAIN_H, dgain_h)");
    }
    if (ret == 0) {
        ret = cis_tmpl_write_fn(fn, cis, IMX219_DGAIN_L, c.dgain_l,
                                "i2c_write_reg(&cis->i2c_c, IMX219_DGAIN_L, dgain_l)");
    }
    return ret;
}

// Exposure lines into the sensor, raising the frame length first when the
// exposure would not fit; the written line count is returned in *written.
static int imx219_write_expo(cis_dev_t *cis, const cis_info_t *mode, uint32_t usecs, uint32_t *written, cis_fn_t fn)
{
    cis_priv_t *priv = cis_priv(cis);
    uint64_t lines = cis_tmpl_expo_lines(cis, mode, usecs);
    // The limit is applied to the 64-bit count before narrowing, so a huge exposure cannot wrap
    // round to a short one: 70000 lines become 65531, with a frame length of 65535.
    uint32_t w = lines > IMX219_MAX_EXPO_LINES ? IMX219_MAX_EXPO_LINES : (uint32_t)lines;
    *written = w;
    // With vts at 1889, 1885 lines just fit and nothing is written, while 2000 lines first raise
    // the frame length to 2004. This function only raises vts; a later short exposure leaves the
    // longer frame, and so the lower frame rate, in place.
    if (priv->vts < w + IMX219_ALPHA) {
        int ret = cis_tmpl_write_be_fn(fn, cis, IMX219_VTS_HIGH, w + IMX219_ALPHA, 2,
                                       "i2c_block_write_reg(&cis->i2c_c, IMX219_VTS_HIGH, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = w + IMX219_ALPHA;
    }
    // Sent after the frame length, so the sensor is not given an exposure longer than its frame.
    // If the length was refused, this write is not reached and the old exposure stays.
    return cis_tmpl_write_be_fn(fn, cis, IMX219_EXPO_H, w, 2,
                                "i2c_block_write_reg(&cis->i2c_c, IMX219_EXPO_H, new_line, 2)");
}

static int imx219_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    IMX219_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // The exposure goes out whatever the gain; a gain of 0 is refused, one
    // below 1x only skips the gain registers.
    uint32_t lines = 0;
    // An error here also skips the gain. In the other direction there is no undo: when the gain is
    // 0 the call returns -1 with the new exposure already in the sensor.
    int ret = imx219_write_expo(cis, mode, usecs, &lines, CIS_FN_HERE);
    if (ret == 0) {
        ret = imx219_check_gain(gain, CIS_FN_HERE);
    }
    if (ret == 0) {
        ret = imx219_write_gain(cis, gain, CIS_FN_HERE);
    }
    // A skipped gain counts as success, so it passes on to the log line and the final 0.
    if (ret != 0 && ret != IMX219_GAIN_SKIP) {
        return ret;
    }
    // The last value logged is the mode's own frame length, not the raised one in vts, so lines
    // can be greater than it.
    ISP_LOGE(IMX219_TAG, "idx=%u, usecs = %u, gain=%u, lines=%u,min_f=%u,_bast_vts =%u \n", cis_priv(cis)->idx,
             usecs, gain, lines, mode->min_frame_interval, mode->frame_length);
    return 0;
}

static int imx219_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    IMX219_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // Needed only as the place for the written line count, which this call does not use.
    uint32_t lines = 0;
    return imx219_write_expo(cis, mode, usecs, &lines, CIS_FN_HERE);
}

static int imx219_set_gain(cis_dev_t *cis, uint32_t gain)
{
    IMX219_CHECK(cis != nullptr);
    // No current mode is asked for, since the gain codes do not depend on one. A gain below 1x
    // returns 0 here with the sensor's previous gain still in force.
    int ret = imx219_check_gain(gain, CIS_FN_HERE);
    if (ret == IMX219_GAIN_SKIP) {
        return 0;
    }
    return ret != 0 ? ret : imx219_write_gain(cis, gain, CIS_FN_HERE);
}

// ---- table and objects -----------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, init_i2c_regs, cis_tmpl_init_i2c_regs)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, stream_on_off, cis_tmpl_stream_on_off)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, set_frame_interval, cis_tmpl_set_frame_interval)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, open, cis_tmpl_open)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, release, cis_tmpl_release)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, get_otp, imx219_get_otp)
CIS_SHARED_ENTRY(imx219, IMX219_TAG, set_otp, imx219_set_otp)

static const cis_ops_t imx219_ops = {
    .get_chip_id = imx219_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx219, get_bayer_pattern),
    .init_i2c_regs = CIS_ENTRY(imx219, init_i2c_regs),
    .stream_on_off = CIS_ENTRY(imx219, stream_on_off),
    .color_bar_on_off = imx219_color_bar_on_off,
    .set_fmt = CIS_ENTRY(imx219, set_fmt),
    .get_cur_fmt = CIS_ENTRY(imx219, get_cur_fmt),
    .get_otp = CIS_ENTRY(imx219, get_otp),
    .set_otp = CIS_ENTRY(imx219, set_otp),
    .get_otp_info = imx219_get_otp_info,
    .set_expo_iso = imx219_set_expo_gain,
    .set_expo_iso2 = imx219_set_expo_gain,
    .i2c_read = CIS_ENTRY(imx219, i2c_read),
    .i2c_write = CIS_ENTRY(imx219, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(imx219, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx219, csi2if_disable),
    .set_expo = imx219_set_expo,
    .set_gain = imx219_set_gain,
    .get_min_frame_interval = CIS_ENTRY(imx219, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(imx219, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(imx219, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(imx219, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx219, get_expo_lines),
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx219, get_min_vblank),
    .get_alpha = CIS_ENTRY(imx219, get_alpha),
    .select_fmt = CIS_ENTRY(imx219, select_fmt),
    .get_scale_ratio = CIS_ENTRY(imx219, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx219, get_vts),
    .open = CIS_ENTRY(imx219, open),
    .release = CIS_ENTRY(imx219, release),
    .dump = cis_drv_dump,
};

// Every object made here shares imx219_ops and s_imx219_priv; the arguments cover just the name,
// the sensor position and the two overrides.
#define IMX219_OBJ(obj_name, dev_id, i2c_ovr, csi_ovr)                                                        \
    {                                                                                                        \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {}, .ois_name = {},             \
        .i2c_override = (i2c_ovr),                                                                           \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},        \
                          .mutex = nullptr},                                                                 \
                  .addr = IMX219_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,           \
                  .adapter = nullptr},                                                                       \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = (csi_ovr), .csi2if = nullptr, \
        .flash = nullptr, .ops = &imx219_ops, .list = {}, .priv = &s_imx219_priv, .error_bits = 0, .cam_id = 0, \
        .info = nullptr, .info_cnt = 0                                                                       \
    }

// This object and the next differ only in name: position, I2C address and bus are the same, so
// imx219_get_chip_id gives the same answer for either and cannot tell them apart. The pair at
// SENSOR_C is built the same way.
cis_dev_t imx219_cis_dev_a = IMX219_OBJ("IMX219_LITEON", SENSOR_B, -1, -1);
cis_dev_t imx219_cis_dev_b = IMX219_OBJ("IMX219_SUNNY", SENSOR_B, -1, -1);
cis_dev_t imx219_cis_dev_c = IMX219_OBJ("IMX219_LITEON", SENSOR_C, 0, ISP_CSI2IF_C);
cis_dev_t imx219_cis_dev_d = IMX219_OBJ("IMX219_SUNNY", SENSOR_C, 0, ISP_CSI2IF_C);

// Pairs each object with its I2C bus: SENSOR_B on ISP_I2C_2, SENSOR_C on ISP_I2C_1. The text must
// be kept in step with the object and bus beside it.
static const cis_tmpl_obj_t imx219_objs[4] = {
    {&imx219_cis_dev_a, ISP_I2C_2, "_cis_dev_register(&imx219_cis_dev_a, ISP_I2C_2)"},
    {&imx219_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx219_cis_dev_b, ISP_I2C_2)"},
    {&imx219_cis_dev_c, ISP_I2C_1, "_cis_dev_register(&imx219_cis_dev_c, ISP_I2C_1)"},
    {&imx219_cis_dev_d, ISP_I2C_1, "_cis_dev_register(&imx219_cis_dev_d, ISP_I2C_1)"},
};

// The 4 is the length of imx219_objs and is repeated in imx219_module_exit; a further object needs
// both changed, or it would be registered and not removed, or the reverse.
int imx219_module_init(void)
{
    return cis_tmpl_register(IMX219_TAG, imx219_objs, 4);
}

void imx219_module_exit(void)
{
    cis_tmpl_unregister(imx219_objs, 4);
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX219, imx219_module_init, imx219_module_exit);
