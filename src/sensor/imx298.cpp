// imx298 sensor driver: objects, modes, capabilities, chip id from the
// sensor's OTP page, exposure with the long-exposure shift, cached block
// writes of exposure and gain, and the binding of actuator and OIS
// controller at open.
#include "sensor/imx298.h"

#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"

// The two device objects near the end of the file differ in nothing but their name and this bus
// address.
#define IMX298_LG_ADDR 0x10u
#define IMX298_LITEON_ADDR 0x1Au
#define IMX298_CHIP_ID 0x0298u
// The count is also spelled out in the text logged when the probe gives up, so the two have to
// change together.
#define IMX298_CHIP_ID_TRIES 5u
#define IMX298_LANES 4u
#define IMX298_ALPHA 10u
#define IMX298_ACTIVE_W 4608u
#define IMX298_ACTIVE_H 3456u
// Eight times IMX298_GAIN_1X, the point where analogue gain stops rising. The code formula gives
// 512 - 131072 / 2048 = 448 here, which is 0x1C0, so the two branches of imx298_gain_to_codes meet
// without a step.
#define IMX298_GAIN_8X 2048u
#define IMX298_AGAIN_8X 0x1C0u
// The line count goes to the sensor as two bytes, so this is the largest value the register pair
// can carry.
#define IMX298_MAX_LINES 0xFFFFu
#define IMX298_CLIP_LINES CIS_SHIFT_CLIP_LINES
// With seven halvings the largest count that still fits is 8388607 lines, since 8388607 >> 7 is
// 65535. One line more is clipped.
#define IMX298_MAX_SHIFT 7u
#define IMX298_VTS_MARGIN 10u
// The one bus result that ends the chip id probe at once; other errors there lead to another
// attempt.
#define I2C_ERR_NOACK (-121)

#define REG_STREAM 0x0100u
#define REG_GROUP_HOLD 0x0104u
#define REG_TEMP_READ 0x013Au
#define REG_TEMP_ENABLE 0x0138u
// Two bytes of lines, directly followed by the two of REG_AGAIN. The combined setter relies on
// this and sends both in one four-byte block starting here.
#define REG_EXPO 0x0202u
#define REG_AGAIN 0x0204u
// Start of eight registers, 0x020E to 0x0215, which the gain setters fill with one block write.
#define REG_DGAIN 0x020Eu
#define REG_FRAME_LENGTH 0x0340u
#define REG_TEST_PATTERN 0x0601u
#define REG_OTP_START 0x0A00u
#define REG_OTP_STATUS 0x0A01u
#define REG_OTP_PAGE 0x0A02u
#define REG_OTP_ID_H 0x0A29u
#define REG_OTP_ID_L 0x0A2Au
#define REG_SHIFT 0x3002u
#define OTP_ID_PAGE 0x1Fu

// ---- modes -----------------------------------------------------------------------------------------

#define IMX298_ROW(w, h, fl, asp, use, min_fi, min_vb, list)                                            \
    {                                                                                                      \
        .width = (w), .height = (h), .line_length = 5536, .frame_length = (fl), .bayer = 3, .aspect = (asp), \
        .mode = (use), .bits = 10, .min_frame_interval = (min_fi), .min_vblank = (min_vb), .scenario_id = 0,  \
        .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,                        \
        .count = (uint32_t)(sizeof(list) / sizeof(list[0])), .count_reserved = 0                            \
    }

// The row number is the mode index kept in the private record, so the order has to match
// imx298_lists row for row. Each count comes from sizeof of the list named in the row, which keeps
// the 81-entry and 82-entry lists right without a number to maintain. The last two rows have the
// same size, timing and register list and differ only in their mode value, 0 and 6.
static cis_info_t imx298_info[IMX298_MODES] = {
    IMX298_ROW(1280, 720, 900, 0, 2, 8304, 1620, imx298_1280x720_120fps),
    IMX298_ROW(2304, 1296, 1806, 0, 3, 16663, 4604, imx298_2304x1296_60fps),
    IMX298_ROW(2304, 1296, 3612, 0, 0, 33331, 21270, imx298_2304x1296),
    IMX298_ROW(1920, 1440, 3612, 1, 0, 33331, 13140, imx298_1920x1440_30fps),
    IMX298_ROW(2304, 1728, 2890, 1, 0, 33331, 13140, imx298_2304x1728),
    IMX298_ROW(4608, 2592, 3612, 0, 0, 33331, 9240, imx298_4608x2592),
    IMX298_ROW(4608, 3456, 3736, 1, 0, 34470, 2583, imx298_4608x3456),
    IMX298_ROW(4608, 3456, 3736, 1, 6, 34470, 2583, imx298_4608x3456),
};
// The lists of the rows (a built-in table carries no list addresses).
static const cis_reg_cfg_t *const imx298_lists[IMX298_MODES] = {
    imx298_1280x720_120fps, imx298_2304x1296_60fps, imx298_2304x1296, imx298_1920x1440_30fps,
    imx298_2304x1728,       imx298_4608x2592,       imx298_4608x3456, imx298_4608x3456,
};

// ---- capabilities ----------------------------------------------------------------------------------

static const float s_physical_size[2] = {4.6f, 3.4f};
static const uint32_t s_position = 0;
static const uint8_t s_facing = 1;
// Width before height, as in the size tables below. Two capability ids point at this one array, so
// a change here alters both answers.
static const uint32_t s_array_size[2] = {IMX298_ACTIVE_W, IMX298_ACTIVE_H};
static const uint32_t s_raw_sizes[2] = {4608, 3456};
// Flat list of width and height pairs: 30 numbers are 15 sizes. The capability entry counts
// numbers, not sizes, so a new size adds 2 to both counts.
static const uint32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352, 288,
    320,  240, 480,  320, 640,  480,  800,  480,  960, 544, 960, 720, 720, 720,
};
// Laid out like the list above: 22 numbers are 11 sizes, the last being the full 4608x3456.
static const uint32_t s_jpeg_sizes[22] = {
    640, 480, 320, 240, 1280, 720, 1920, 1080, 2048, 1536, 2592, 1952, 3264, 1840, 3264, 2448, 3456, 3456,
    4608, 2592, 4608, 3456,
};
// Served under two capability ids, so both report the same angle.
static const uint32_t s_orientation = 90;
static const uint8_t s_flash = 1;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.0f;
static const float s_focal_length = 4.04f;
static const uint32_t s_focus = 27;
static const float s_min_focus = 10.0f;
static const uint32_t s_video_fps[2] = {60, 120};

// Each entry gives an id, the address of the value, the size of one element in bytes and the
// number of elements. Size and count are typed by hand and have to follow the type and length of
// the object pointed at: 4 for float and uint32_t, 1 for uint8_t. The entries hold addresses,
// which is why the values are static objects. The table length is repeated as caps_cnt in the
// private record.
static const cis_caps_t imx298_capability[17] = {
    {0x000F0005u, s_physical_size, 4, 2},
    {0x80000001u, &s_position, 4, 1},
    {0x00080005u, &s_facing, 1, 1},
    {0x000F0006u, s_array_size, 4, 2},
    {0x000F0000u, s_array_size, 4, 2},
    {0x000D0008u, s_raw_sizes, 4, 2},
    {0x000D0006u, s_processed_sizes, 4, 30},
    {0x000D0003u, s_jpeg_sizes, 4, 22},
    {0x000E000Eu, &s_orientation, 4, 1},
    {0x00070003u, &s_orientation, 4, 1},
    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},
    {0x00080000u, &s_aperture, 4, 1},
    {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},
    {0x00090005u, &s_min_focus, 4, 1},
    {0x80000002u, s_video_fps, 4, 2},
};

// Declared ahead of its body because the template below takes its address, while the body needs
// the write helper defined further down.
static int imx298_after_list(cis_dev_t *cis, cis_fn_t fn);

// The init list reaches the sensor at the first init after boot only.
static uint8_t s_imx298_init_pending = 1;

// What makes the shared cis_tmpl operations act as this sensor: mode and register tables, register
// addresses, the OTP callbacks and the texts for failure logs. The private record points at the
// drv part, and the get_otp and set_otp slots reach the EEPROM image through the otp members. The
// fail texts quote calls for the log and have no effect on what is written.
static const cis_tmpl_t s_imx298_tmpl = {
    .drv = {.tag = IMX298_TAG, .flags = 0, .bits_mask = CIS_BITS(8) | CIS_BITS(10), .modes = imx298_info,
            .modes_cnt = IMX298_MODES, .idx_fail_text = IMX298_IDX_TEXT,
            .walk_fail_text = "i == array_count(imx298_info)", .prefix = "imx298"},
    // The receiver is always the position's; the OIS controller goes with
    // the actuator of the same index, both stay bound across release.
    .tflags = CIS_TMPL_VCM | CIS_TMPL_VCM_SERVE | CIS_TMPL_OIS | CIS_TMPL_OIS_PAIRED | CIS_TMPL_LENS_KEEP |
              CIS_TMPL_LENS_GET_ANY | CIS_TMPL_LOG_SET_REQ | CIS_TMPL_LOG_SEL_REQ,
    .lists = imx298_lists,
    .init = imx298_init,
    .init_cnt = IMX298_INIT_ROWS,
    .init_pending = &s_imx298_init_pending,
    .init_fail_text = "i2c_write_reg(&cis->i2c_c, imx298_init[i].addr, imx298_init[i].val)",
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, imx298_info[idx].cfgs[i].addr, imx298_info[idx].cfgs[i].val)",
    .first_init = nullptr,
    .after_list = imx298_after_list,
    .stream_reg = REG_STREAM,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    .fl_reg = REG_FRAME_LENGTH,
    .fl_adjust = -1,
    .fl_max = 0,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)",
    .active_w = IMX298_ACTIVE_W,
    .active_h = IMX298_ACTIVE_H,
    .alpha = IMX298_ALPHA,
    .power_on_text = "imx298_power_on_off(cis, ON)",
    .power_off_text = "imx298_power_on_off(cis, OFF)",
    .otp = imx298_otp_infor,
    .otp_valid = &imx298_otp_valid,
    .read_otp = __imx298_read_otp,
    .otp_copied = imx298_otp_copied,
    .to_record = imx298_otp_to_record,
    .from_record = imx298_otp_from_record,
    .read_otp_fail_text = "__imx298_read_otp(cis)",
    .hit_log = {CIS_HIT_SIZE, CIS_HIT_SIZE},
};

// One record serves both device objects, so the selected mode, the register caches and the last
// shift are common to them. Index 2 preselects the 2304x1296 row at 3612 lines. The shift starts
// at 0, so the combined setter does not write REG_SHIFT until an exposure needs halving. caps_cnt
// has to equal the length of imx298_capability.
static imx298_priv_t s_imx298_priv = {
    .head = {.idx = 2,
             .nr_lane = IMX298_LANES,
             .expo_lines = 0,
             .vts = 0,
             .caps = imx298_capability,
             .caps_cnt = 17,
             CIS_CACHES_NONE,
             .drv = &s_imx298_tmpl.drv},
    .shift = 0,
};

// Returns from the function that uses it, so it belongs in functions returning int, ahead of any
// step that would need undoing. The do-while makes it a single statement that is also correct
// under an if without braces.
#define IMX298_CHECK(cond)                                   \
    do {                                                     \
        if (!(cond)) {                                       \
            ISP_LOGE(IMX298_TAG, "invalid arguments\n");     \
            return CIS_EINVAL;                               \
        }                                                    \
    } while (0)

// ---- helpers shared with the driver's other files ---------------------------------------------------

const cis_info_t *imx298_cur_mode_fn(cis_fn_t fn, cis_dev_t *cis)
{
    // The range check guards the table access below. Callers have to test for nullptr and give up,
    // as both exposure setters do before they compute lines.
    if (s_imx298_priv.head.idx >= IMX298_MODES) {
        CIS_LOG_FAILED_FN(IMX298_TAG, fn, IMX298_IDX_TEXT);
        return nullptr;
    }
    (void)cis;
    // The index comes from the shared record, not from cis, so both device objects get the same
    // row.
    return &imx298_info[s_imx298_priv.head.idx];
}

// Splits a gain between the analogue and the digital stage. Up to 8x the analogue stage does all
// of it and the digital gain stays at 1x; above that the analogue code stays at its 8x value and
// the digital stage supplies the rest. The combined setter and imx298_set_gain both convert here,
// so equal gains give equal codes and the caches can be compared.
imx298_gain_codes imx298_gain_to_codes(uint32_t gain)
{
    // Below 1x the code formula leaves its 9-bit field (a negative code) and
    // at 0 divides by zero: such gains are converted as 1x.
    if (gain < IMX298_GAIN_1X) {
        gain = IMX298_GAIN_1X;
    }
    imx298_gain_codes c;
    if (gain > IMX298_GAIN_8X) {
        c.again = IMX298_AGAIN_8X;
        // Dividing by 8 takes out the analogue share and leaves the digital gain in the same unit,
        // 256 for 1x. A gain of 4096 (16x) leaves 512, which is 2x. The low three bits are lost,
        // so 2049 to 2055 still come out as 256, plain 1x.
        cis_drv_dgain_bytes(gain >> 3, &c.dgain_int, &c.dgain_frac);
    } else {
        // With gain from 256 to 2048 the code runs from 0 to 448 and stays within 9 bits: 256
        // gives 512 - 512 = 0, 512 gives 512 - 256 = 256. The division truncates, so 300 gives 512
        // - 436 = 76.
        c.again = 512u - 131072u / gain;
        c.dgain_int = 1;
        c.dgain_frac = 0;
    }
    return c;
}

// The bus result is returned unchanged, so setters can test it and pass it on. `fn` names the
// operation to log under; the macro without the suffix fills in the place of the call, while
// imx298_after_list hands on the one it was given.
int imx298_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX298_TAG, fn, text);
    }
    return ret;
}

// Counterpart of imx298_write_fn for a run of registers: data[0] is meant for `reg`, the following
// bytes for the addresses after it. Values of two bytes have to be laid out high byte first by the
// caller.
int imx298_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len,
                          const char *text)
{
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, data, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX298_TAG, fn, text);
    }
    return ret;
}

// Lines and shift of an exposure: halvings until the lines fit 16 bits, at
// most seven; beyond that the longest exposure the sensor takes.
struct imx298_expo {
    // Stored by both exposure setters as the record's expo_lines, so the record holds the
    // requested length even when the register value is halved or clipped.
    uint32_t full;       // before halving (expo_lines)
    // Value for the two bytes at REG_EXPO, after halving or clipping.
    uint32_t lines;
    // Number of halvings, 0 to 7, written to REG_SHIFT. Lines and shift describe the exposure
    // together, so neither is meaningful to the sensor alone.
    uint32_t shift;
    // True only if seven halvings were not enough. imx298_set_expo passes it on when it works out
    // the frame length.
    bool clipped;
};

static imx298_expo imx298_expo_lines(const cis_info_t *mode, uint32_t usecs)
{
    // Kept in 64 bits so that the halving and the range tests work on the whole product; only
    // `full` is cut to 32 bits.
    uint64_t lines = cis_drv_interval_lines(mode, usecs);
    imx298_expo e = {.full = (uint32_t)lines, .lines = 0, .shift = 0, .clipped = false};
    while (lines > IMX298_MAX_LINES && e.shift < IMX298_MAX_SHIFT) {
        lines >>= 1;
        e.shift++;
    }
    // Reached with a shift of 7 from 8388608 lines on. The shift stays at 7 and goes out together
    // with the clipped line count.
    if (lines > IMX298_MAX_LINES) {
        lines = IMX298_CLIP_LINES;
        e.clipped = true;
    }
    e.lines = (uint32_t)lines;
    return e;
}

// ---- operations ------------------------------------------------------------------------------------

static int imx298_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    IMX298_CHECK(cis != nullptr && chip_id != nullptr);
    // Each attempt selects the OTP page, starts the read and looks at the status once. There is no
    // wait loop inside: an OTP that is not ready is met by the next attempt, with the delay of 1
    // ms in between.
    for (uint32_t attempt = 0; attempt < IMX298_CHIP_ID_TRIES; attempt++) {
        // Cleared for every attempt, so bytes from an earlier one cannot make up an id. An attempt
        // that finds the OTP not ready yields id 0, which does not match.
        uint8_t status = 0, val_0 = 0, val_1 = 0;
        // Only a missing acknowledge ends the probe, so an address where nothing answers costs one
        // transfer and not five rounds. Any other bus error is passed over here and leads to a
        // further attempt if the id then fails to match.
        if (i2c_write_reg(&cis->i2c_c, REG_OTP_PAGE, OTP_ID_PAGE) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX298_TAG, "i2c_write_reg(&cis->i2c_c, 0x0A02, 0x1F)");
            return 1;
        }
        if (i2c_write_reg(&cis->i2c_c, REG_OTP_START, 0x01) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX298_TAG, "i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, REG_OTP_STATUS, &status) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x0A01, &status)");
            return 1;
        }
        // Bit 0 of the status tells that the page can be read; the other bits are ignored.
        if ((status & 0x01u) != 0) {
            if (i2c_read_reg(&cis->i2c_c, REG_OTP_ID_H, &val_0) == I2C_ERR_NOACK) {
                ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x0A29, &val_0)");
                return 1;
            }
            // The id has twelve bits: all of the first byte and the upper half of the second. 0x29
            // and 0x8F give 0x290 | 0x8 = 0x298; the low half of the second byte does not count.
            if (i2c_read_reg(&cis->i2c_c, REG_OTP_ID_L, &val_1) == I2C_ERR_NOACK) {
                ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x0A2A, &val_1)");
                return 1;
            }
        } else {
            ISP_LOGE(IMX298_TAG, "imx298_get_chip_id from otp not ready\n");
        }
        *chip_id = (uint32_t)val_0 << 4 | (uint32_t)(val_1 >> 4);
        (void)os_mdelay(1);
        // The caller's variable has been written by now, match or not. After five failures it
        // holds the id of the last attempt, so the return value has to be checked before the id is
        // used.
        if (*chip_id == IMX298_CHIP_ID) {
            ISP_LOGD(IMX298_TAG, "chip_id = 0x%x\n", *chip_id);
            return 0;
        }
    }
    ISP_LOGE(IMX298_TAG, "imx298_get_chip_id try 5 times ,but failed\n");
    ISP_LOG_FAILED(IMX298_TAG, "0x0298 != *chip_id");
    return 1;
}

// After the mode list: the temperature meter read by get_thermal_meter.
static int imx298_after_list(cis_dev_t *cis, cis_fn_t fn)
{
    // Logged under the operation that sent the mode list, and the result goes back to it.
    return imx298_write_fn(fn, cis, REG_TEMP_ENABLE, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0138, 0x01)");
}

static int imx298_color_bar_on_off(cis_dev_t *cis, uint32_t on)
{
    IMX298_CHECK(cis != nullptr);
    // Group hold makes the sensor collect the register writes that follow and apply them together
    // once it is released with 0.
    int ret = imx298_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret == 0) {
        // Any nonzero `on` selects the same pattern value; 0 switches the pattern off.
        ret = imx298_write(cis, REG_TEST_PATTERN, on != 0 ? 0x02 : 0x00, "i2c_write_reg(&cis->i2c_c, 0x0601, val)");
        if (ret != 0) {
            return ret;
        }
        ret = imx298_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
    }
    return ret;
}

// Combined setter behind both set_expo_iso and set_expo_iso2. It converts exposure and gain,
// compares the codes with the last ones written and sends only the blocks that changed, so a
// repeated request causes no bus traffic. Unlike imx298_set_expo it touches neither group hold nor
// frame length; the group_hold argument has no effect.
static int imx298_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "NULL == cis");
        return 1;
    }
    const cis_info_t *mode = imx298_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    imx298_expo e = imx298_expo_lines(mode, usecs);
    // Set before any write, so it holds the request even if a transfer below fails.
    priv->expo_lines = e.full;
    imx298_gain_codes c = imx298_gain_to_codes(gain);
    int ret;
    // Lines and analogue gain share one block, so a change in either sends both again.
    if (e.lines != priv->cache_expo || c.again != priv->cache_again) {
        // High byte first, with bit 8 of the analogue code in a byte of its own. 1000 lines and
        // code 256 become 03 E8 01 00.
        uint8_t expo_gain[4] = {(uint8_t)(e.lines >> 8), (uint8_t)e.lines, (uint8_t)((c.again >> 8) & 1u),
                                (uint8_t)c.again};
        ret = imx298_block_write(cis, REG_EXPO, expo_gain, 4, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)");
        if (ret != 0) {
            return ret;
        }
        // The caches change only after the write succeeded. Setting them earlier would make the
        // next call take a refused value as written and skip it.
        priv->cache_expo = e.lines;
        priv->cache_again = c.again;
    }
    if (c.dgain_int != priv->cache_dgain_h || c.dgain_frac != priv->cache_dgain_l) {
        // The same integer and fraction pair four times fills the eight registers from 0x020E.
        uint8_t dgain[8] = {c.dgain_int, c.dgain_frac, c.dgain_int, c.dgain_frac,
                            c.dgain_int, c.dgain_frac, c.dgain_int, c.dgain_frac};
        ret = imx298_block_write(cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)");
        if (ret != 0) {
            return ret;
        }
        priv->cache_dgain_h = c.dgain_int;
        priv->cache_dgain_l = c.dgain_frac;
    }
    // The last shift is kept beside the common head, not in it, and follows the same rule as the
    // caches: compared first, stored after a successful write.
    if (e.shift != s_imx298_priv.shift) {
        ret = imx298_write(cis, REG_SHIFT, (uint8_t)e.shift,
                           "i2c_write_reg(&cis->i2c_c, wr_buf[i].reg, wr_buf[i].val)");
        if (ret != 0) {
            return ret;
        }
        s_imx298_priv.shift = e.shift;
    }
    ISP_LOGI(IMX298_TAG, "idx=%u, usecs = %u, gain=%u, lines=%u,min_f=%u,_bast_vts =%u, shift = %u\n", priv->idx,
             usecs, gain, e.lines, mode->min_frame_interval, mode->frame_length, e.shift);
    return 0;
}

// Sets the exposure alone. Everything goes out between group hold 1 and 0: a new frame length if
// one is needed, then lines, then shift, so the sensor does not use new lines with an old shift.
// The lines and the shift are sent even if they equal the last ones.
static int imx298_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "NULL == cis");
        return 1;
    }
    const cis_info_t *mode = imx298_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    imx298_expo e = imx298_expo_lines(mode, usecs);
    priv->expo_lines = e.full;
    // The lines and the shift go out around the caches: an entry left
    // standing for another value would let the next combined update skip a
    // write the sensor needs and still report success.
    cis_drv_cache_forget(&priv->cache_expo, e.lines);
    cis_drv_cache_forget(&s_imx298_priv.shift, e.shift);
    int ret = imx298_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    // The first failed write ends the update with the group hold still set.
    uint32_t new_vts = cis_drv_shift_expo_vts(priv->vts, e.lines, e.clipped, IMX298_VTS_MARGIN);
    // 0 means that the present frame length can stay and no write is needed.
    if (new_vts != 0) {
        // High byte first: a length of 3612 (0x0E1C) goes out as 0E 1C.
        uint8_t buf[2] = {(uint8_t)(new_vts >> 8), (uint8_t)new_vts};
        ret = imx298_block_write(cis, REG_FRAME_LENGTH, buf, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0340, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = new_vts;
    }
    // Two bytes only, so the analogue gain that follows at 0x0204 keeps its value.
    uint8_t expo[2] = {(uint8_t)(e.lines >> 8), (uint8_t)e.lines};
    ret = imx298_block_write(cis, REG_EXPO, expo, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo, 2)");
    if (ret != 0) {
        return ret;
    }
    ret = imx298_write(cis, REG_SHIFT, (uint8_t)e.shift, "i2c_write_reg(&cis->i2c_c, 0x3002, shift)");
    if (ret != 0) {
        return ret;
    }
    // Releasing the hold puts the update into effect, so the result of this write decides what the
    // caller gets.
    return imx298_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}

// Sets the gain alone, analogue before digital, under one group hold. This matters when a change
// moves gain from one stage to the other: applied apart, the two would give a frame of wrong
// brightness.
static int imx298_set_gain(cis_dev_t *cis, uint32_t gain)
{
    IMX298_CHECK(cis != nullptr);
    imx298_gain_codes c = imx298_gain_to_codes(gain);
    // The gains go out around the caches: an entry left standing for
    // another value would let the next combined update skip a write the
    // sensor needs and still report success.
    cis_drv_cache_forget_gains(cis_priv(cis), c.again, c.dgain_int, c.dgain_frac);
    int ret = imx298_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    uint8_t again[2] = {(uint8_t)((c.again >> 8) & 1u), (uint8_t)c.again};
    ret = imx298_block_write(cis, REG_AGAIN, again, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0204, again, 2)");
    // The digital block is tried only if the analogue one was accepted; the check after it covers
    // both writes.
    if (ret == 0) {
        uint8_t dgain[8] = {c.dgain_int, c.dgain_frac, c.dgain_int, c.dgain_frac,
                            c.dgain_int, c.dgain_frac, c.dgain_int, c.dgain_frac};
        ret = imx298_block_write(cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)");
    }
    if (ret != 0) {
        return ret;
    }
    return imx298_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}

static int imx298_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    // All three pointers are tested before the shared reader is called, so neither output is
    // touched on bad arguments.
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        ISP_LOGE(IMX298_TAG, "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_read_gain(cis, again, dgain);
}

static int imx298_get_thermal_meter(cis_dev_t *cis, void *temperature)
{
    if (cis == nullptr || temperature == nullptr) {
        ISP_LOGE(IMX298_TAG, "get thermal meter invalid arguments\n");
        return CIS_EINVAL;
    }
    // Relies on the meter having been switched on by imx298_after_list, which follows a mode list.
    uint8_t tmp_temp = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_TEMP_READ, &tmp_temp);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x013a, &tmp_temp)");
        return ret;
    }
    *static_cast<int8_t *>(temperature) = (int8_t)tmp_temp;
    // The byte is signed: 0xF6 reads as -10. Exactly one byte of the caller's buffer is written,
    // so a wider variable there would keep its other bytes. A failed read leaves the buffer as it
    // was.
    ISP_LOGD(IMX298_TAG, "thermal = %d\n", (int)(int8_t)tmp_temp);
    return 0;
}

static int imx298_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        ISP_LOGE(IMX298_TAG, "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    // The actuator's answer, never 0 for a read that failed or was not made
    // and left the code unfilled.
    return cis_drv_vcm_real_code(cis, code);
}

// ---- open and release --------------------------------------------------------------------------------

// ---- table and objects -------------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, init_i2c_regs, cis_tmpl_init_i2c_regs)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, stream_on_off, cis_tmpl_stream_on_off)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_otp, cis_tmpl_get_otp)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_otp, cis_tmpl_set_otp)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_ois_mode, cis_tmpl_set_ois_mode)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_ois_check_result, cis_tmpl_get_ois_check_result)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_ois_aging_result, cis_tmpl_get_ois_aging_result)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_ois_mmi_enable, cis_tmpl_set_ois_mmi_enable)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, ois_gyro_aging_enable, cis_tmpl_ois_gyro_aging_enable)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_ois_fw_status, cis_tmpl_get_ois_fw_status)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, ois_fw_update, cis_tmpl_ois_fw_update)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_ois_vibrate_status, cis_tmpl_get_ois_vibrate_status)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_mag_check_result, cis_tmpl_get_mag_check_result)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_ois_compensate_degree, cis_tmpl_set_ois_compensate_degree)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_frame_interval, cis_tmpl_set_frame_interval)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_monitor_result, cis_tmpl_get_monitor_result)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, set_monitor_result, cis_tmpl_set_monitor_result)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, open, cis_tmpl_open)
CIS_SHARED_ENTRY(imx298, IMX298_TAG, release, cis_tmpl_release)

static const cis_ops_t imx298_ops = {
    .get_chip_id = imx298_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx298, get_bayer_pattern),
    .init_i2c_regs = CIS_ENTRY(imx298, init_i2c_regs),
    .stream_on_off = CIS_ENTRY(imx298, stream_on_off),
    .color_bar_on_off = imx298_color_bar_on_off,
    .set_fmt = CIS_ENTRY(imx298, set_fmt),
    .get_cur_fmt = CIS_ENTRY(imx298, get_cur_fmt),
    .get_otp = CIS_ENTRY(imx298, get_otp),
    .set_otp = CIS_ENTRY(imx298, set_otp),
    .set_expo_iso = imx298_set_expo_gain,
    .set_expo_iso2 = imx298_set_expo_gain,
    .i2c_read = CIS_ENTRY(imx298, i2c_read),
    .i2c_write = CIS_ENTRY(imx298, i2c_write),
    .set_vcm_code = CIS_ENTRY(imx298, set_vcm_code),
    .set_ois_mode = CIS_ENTRY(imx298, set_ois_mode),
    .get_ois_check_result = CIS_ENTRY(imx298, get_ois_check_result),
    .get_ois_aging_result = CIS_ENTRY(imx298, get_ois_aging_result),
    .vcm_aging_enable = imx298_vcm_aging_enable,
    .set_ois_mmi_enable = CIS_ENTRY(imx298, set_ois_mmi_enable),
    .ois_gyro_aging_enable = CIS_ENTRY(imx298, ois_gyro_aging_enable),
    .get_ois_fw_status = CIS_ENTRY(imx298, get_ois_fw_status),
    .ois_fw_update = CIS_ENTRY(imx298, ois_fw_update),
    .get_ois_vibrate_status = CIS_ENTRY(imx298, get_ois_vibrate_status),
    .get_ois_vibrate_count = imx298_get_ois_vibrate_count,
    .set_ois_vibrate_count = imx298_set_ois_vibrate_count,
    .get_mag_check_result = CIS_ENTRY(imx298, get_mag_check_result),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .set_ois_compensate_degree = CIS_ENTRY(imx298, set_ois_compensate_degree),
    .csi2if_enable = CIS_ENTRY(imx298, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx298, csi2if_disable),
    .set_expo = imx298_set_expo,
    .set_gain = imx298_set_gain,
    .get_gain = imx298_get_gain,
    .get_min_frame_interval = CIS_ENTRY(imx298, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(imx298, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(imx298, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(imx298, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx298, get_expo_lines),
    .set_pdaf_area_para = imx298_set_pdaf_area_para,
    .get_sensor_coord_regdata = imx298_get_sensor_coord_regdata,
    .get_pdaf_module_calib = imx298_get_pdaf_module_calib,
    .get_thermal_meter = imx298_get_thermal_meter,
    .get_vcm_real_code = imx298_get_vcm_real_code,
    .set_spc = imx298_set_spc,
    .get_vcm_code = imx298_get_vcm_code,
    .get_monitor_result = CIS_ENTRY(imx298, get_monitor_result),
    .set_monitor_result = CIS_ENTRY(imx298, set_monitor_result),
    .set_ae_bracket_config = imx298_set_ae_bracket_config,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx298, get_min_vblank),
    .get_alpha = CIS_ENTRY(imx298, get_alpha),
    .select_fmt = CIS_ENTRY(imx298, select_fmt),
    .get_af_sensor_temp = imx298_get_af_sensor_temp,
    .get_scale_ratio = CIS_ENTRY(imx298, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx298, get_vts),
    .open = CIS_ENTRY(imx298, open),
    .release = CIS_ENTRY(imx298, release),
    .dump = cis_drv_dump,
};

// Initialiser for a device object. The designators have to stay in the order in which the
// structure declares its members, as C++ requires. Actuator, OIS controller, receiver and adapter
// pointers start as null. In both name lists the first entry is a part and the other two are
// placeholders.
#define IMX298_OBJ(obj_name, bus_addr)                                                                        \
    {                                                                                                        \
        .product_id = 0, .product_name = {}, .name = (obj_name),                                            \
        .vcm_name = {"LC898214_FORWARD", "RESERV_0", "RESERV_1"}, .ois_name = {"LC898123AXD", "RESERV_0", "RESERV_1"}, \
        .i2c_override = 0,                                                                                   \
        .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_A, .name = nullptr, .ops = nullptr, .node = {},        \
                          .mutex = nullptr},                                                                 \
                  .addr = (bus_addr), .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST_PLUS,           \
                  .adapter = nullptr},                                                                       \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = -1, .csi2if = nullptr,      \
        .flash = nullptr, .ops = &imx298_ops, .list = {}, .priv = &s_imx298_priv, .error_bits = 0, .cam_id = 0, \
        .info = nullptr, .info_cnt = 0                                                                       \
    }

// Not static, as the header declares both objects for use outside the driver.
cis_dev_t imx298_cis_dev_LG = IMX298_OBJ("IMX298_LG", IMX298_LG_ADDR);
cis_dev_t imx298_cis_dev_LITEON = IMX298_OBJ("IMX298_LITEON", IMX298_LITEON_ADDR);

// Each entry pairs an object with its bus and the text to log if registering it fails. Both
// modules sit on the same bus and are told apart by address. The length 2 is repeated in the two
// calls below.
static const cis_tmpl_obj_t imx298_objs[2] = {
    {&imx298_cis_dev_LG, ISP_I2C_1, "_cis_dev_register(&imx298_cis_dev_LG, ISP_I2C_1)"},
    {&imx298_cis_dev_LITEON, ISP_I2C_1, "_cis_dev_register(&imx298_cis_dev_LITEON, ISP_I2C_1)"},
};

// The result of the registration is returned as the result of the init call.
int imx298_module_init(void)
{
    return cis_tmpl_register(IMX298_TAG, imx298_objs, 2);
}

void imx298_module_exit(void)
{
    // Takes the same table and count as the registration, so both objects are removed again.
    cis_tmpl_unregister(imx298_objs, 2);
}

// Hooks the two functions into the platform's device init at the place set by the order constant.
device_initcall_order(DEVICE_ORDER_SENSOR_IMX298, imx298_module_init, imx298_module_exit);
