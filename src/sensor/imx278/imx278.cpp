// imx278 sensor driver on the driver template.
#include "sensor/imx278/imx278.h"

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx278/imx278_regs.h"

#define IMX278_TAG "CIS_IMX278"

#define IMX278_I2C_ADDR 0x1Au
#define IMX278_CHIP_ID 0x0278u
#define IMX278_CHIP_ID_TRIES 5u
// Used twice and must be the same in both places: the template description reports it as alpha,
// and set_expo passes it to the frame length calculation.
#define IMX278_ALPHA 10u
#define IMX278_ACTIVE_W 4160u
#define IMX278_ACTIVE_H 3120u
#define IMX278_LANES 4u
#define IMX278_MODES 6u
// Each row of imx278_info gives this count for its register list, so a list of another length
// needs a count of its own in its row.
#define IMX278_LIST_ENTRIES 70u
#define ISP_EREMOTEIO 121

#define REG_STREAM 0x0100u
#define REG_GROUP_HOLD 0x0104u
// The lines (0x0202 and 0x0203) and the analogue gain (0x0204 and 0x0205) are neighbours, which
// lets set_expo_gain send both as one 4-byte block starting here.
#define REG_EXPO 0x0202u
#define REG_AGAIN 0x0204u
#define REG_DGAIN 0x020Eu
#define REG_FRAME_LENGTH 0x0340u
#define REG_TEST_PATTERN 0x0601u
// Read twice in get_chip_id: first for its bit 0 as the ready flag, then as the high byte of the
// chip ID.
#define REG_OTP_STATUS_ID 0x0A28u
#define REG_AWB_GAIN 0x0B8Eu
#define REG_BRACKET_ENABLE 0x0E00u
#define REG_BRACKET_MODE 0x0E01u
#define REG_BRACKET_BASE 0x0E10u
#define REG_BRACKET_FLASH 0x0E1Du
#define REG_SHIFT 0x3002u

// Distance from one bracket entry to the next: 12 bytes of exposure and gain at offset 0 and the
// flash trigger at offset 13. Entry 0 takes 0x0E10 to 0x0E1B plus 0x0E1D, and entry 1 starts at
// 0x0E1E with its flash trigger at 0x0E2B.
#define IMX278_BRACKET_STRIDE 14u
#define IMX278_LINES_MAX 0xFFFFu
#define IMX278_LINES_CAPPED CIS_SHIFT_CLIP_LINES
#define IMX278_MAX_SHIFT 7u
#define IMX278_GAIN_1X 256u
#define IMX278_GAIN_8X 2048u
// The analogue code the formula gives at its upper end: 512 - 131072 / 2048 = 448 = 0x1C0. It must
// change together with IMX278_GAIN_8X, or the gain jumps where the digital part takes over.
#define IMX278_AGAIN_8X 0x1C0u
#define IMX278_AWB_MAX 751u
#define IMX278_HDR_MODE 1u
#define IMX278_PARK_SETTLE_MS 50u

// ---- mode table ----------------------------------------------------------------------------------

static const cis_reg_cfg_t *const imx278_lists[IMX278_MODES] = {
    imx278_1280x720, imx278_1920x1088, imx278_1920x1088, imx278_2064x1560, imx278_4160x2336, imx278_4160x3120,
};

// Fills in what the modes have in common: line length, 10 bits, list count and an output size
// equal to the mode size. The list pointer stays 0 here because the lists are given to the
// template separately, in imx278_lists.
#define IMX278_ROW(w, h, fl, asp_, mode_, min_fi, min_vb)                                                    \
    {.width = (w), .height = (h), .line_length = 4976, .frame_length = (fl), .bayer = 0, .aspect = (asp_), \
     .mode = (mode_), .bits = 10, .min_frame_interval = (min_fi), .min_vblank = (min_vb), .scenario_id = 0,   \
     .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,                           \
     .count = IMX278_LIST_ENTRIES, .count_reserved = 0}

// Rows pair with imx278_lists by index, so a mode must be added, moved or removed in both tables
// at once. Rows 1 and 2 are both 1920x1088 and use the same list; they differ only in the mode
// field. The intervals are in microseconds: 33297 is about 30 frames per second, 37037 is 27 and
// 9028 is about 110.
static cis_info_t imx278_info[IMX278_MODES] = {
    IMX278_ROW(1280, 720, 868, 0, 2, 9028, 1020),
    IMX278_ROW(1920, 1088, 3026, 0, 0, 33297, 7050),
    IMX278_ROW(1920, 1088, 3026, 0, CIS_MODE_RESERVED, 33297, 7050),
    IMX278_ROW(2064, 1560, 1740, 1, 0, 33297, 3410),
    IMX278_ROW(4160, 2336, 3026, 0, 0, 33297, 7400),
    IMX278_ROW(4160, 3120, 3388, 1, 0, 37037, 2910),
};

// ---- capability table ----------------------------------------------------------------------------

static const float s_physical_size[2] = {4.6f, 3.4f};
static const int32_t s_position = 0;
static const uint8_t s_facing = 1;
static const int32_t s_pixel_array[2] = {IMX278_ACTIVE_W, IMX278_ACTIVE_H};
static const int32_t s_raw_sizes[2] = {4160, 3120};
// A flat list of width and height pairs: 30 values make 15 sizes. A new size adds two values, and
// the count in the capability row has to follow.
static const int32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352, 288,
    320,  240, 480,  320, 640,  480,  800,  480,  960, 544, 960, 720, 720, 720,
};
static const int32_t s_jpeg_sizes[18] = {
    640, 480, 320, 240, 1280, 720, 1920, 1080, 2048, 1536, 2592, 1952, 3264, 1840, 3264, 2448, 4160, 3120,
};
// One value serves two capability rows, the sensor orientation and the JPEG orientation, so
// changing it changes both.
static const int32_t s_orientation = 90;
static const uint8_t s_flash = 1;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.0f;
static const float s_focal_length = 4.04f;
static const int32_t s_focus = 26;
// In dioptres, the unit Android uses for this tag: 10 means the nearest focus is 1/10 m, or 10 cm.
static const float s_min_focus = 10.0f;

// Each row holds a tag, a pointer to the data, the size of one element in bytes and the number of
// elements, not of pairs. The size must match the array's type, 4 for int32_t and float and 1 for
// uint8_t, and the count must match its length, as nothing here derives either. The rows point at
// static data, which stays valid for the life of the driver. The number of rows is repeated as
// caps_cnt in s_imx278_priv.
static const cis_caps_t imx278_capability[16] = {
    {0x000F0005u, s_physical_size, 4, 2},      // android.sensor.info.physicalSize
    {0x80000001u, &s_position, 4, 1},          // "android.vx.device.sensor.position"
    {0x00080005u, &s_facing, 1, 1},            // android.lens.facing
    {0x000F0006u, s_pixel_array, 4, 2},        // android.sensor.info.pixelArraySize
    {0x000F0000u, s_pixel_array, 4, 2},        // android.sensor.info.activeArraySize
    {0x000D0008u, s_raw_sizes, 4, 2},          // android.scaler.availableRawSizes
    {0x000D0006u, s_processed_sizes, 4, 30},   // android.scaler.availableProcessedSizes
    {0x000D0003u, s_jpeg_sizes, 4, 18},        // android.scaler.availableJpegSizes
    {0x000E000Eu, &s_orientation, 4, 1},       // android.sensor.orientation
    {0x00070003u, &s_orientation, 4, 1},       // android.jpeg.orientation
    {0x00050000u, &s_flash, 1, 1},             // android.flash.info.available
    {0x00010017u, s_af_modes, 1, 4},           // android.control.afAvailableModes
    {0x00080000u, &s_aperture, 4, 1},          // android.lens.aperture
    {0x00090002u, &s_focal_length, 4, 1},      // android.lens.info.availableFocalLengths
    {0x8000001Du, &s_focus, 4, 1},             // "android.vx.equivalent.focus"
    {0x00090005u, &s_min_focus, 4, 1},         // android.lens.info.minimumFocusDistance
};

// ---- template description --------------------------------------------------------------------------

static uint8_t s_imx278_init_pending = 1;
// The long-exposure shift last written to 0x3002 (the template's caches hold
// the line count and the gain codes); stream off leaves it, set_expo's own
// write empties it.
static uint32_t s_imx278_shift_cache = 0;
// The lens codes open and release park the lens at.
static uint32_t otp_af_inf = 0;
static uint32_t otp_af_mac = 0;

// The template functions called in this driver find its registers, lists and limits here. The OTP
// members are null because imx278_ops sends the OTP calls to imx278_get_otp, imx278_set_otp and
// imx278_get_otp_info instead. Both 8 and 10 bits are in the mask, although each row of the mode
// table says 10. The hold and frame length registers are the same ones set_expo writes directly.
static const cis_tmpl_t s_imx278_tmpl = {
    .drv = {.tag = IMX278_TAG, .flags = CIS_DRV_WRITE_BITS, .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = imx278_info, .modes_cnt = IMX278_MODES, .idx_fail_text = "idx >= array_count(imx278_info)",
            .walk_fail_text = "i == array_count(imx278_info)", .prefix = "imx278", .cache_dgain_len = 2},
    .tflags = CIS_TMPL_VCM | CIS_TMPL_VCM_SERVE | CIS_TMPL_OIS | CIS_TMPL_OIS_PAIRED | CIS_TMPL_OIS_KEEP |
              CIS_TMPL_RESERVED_PASS | CIS_TMPL_RESERVED_MATCH | CIS_TMPL_LOG_SEL_REQ,
    .lists = imx278_lists,
    .init = imx278_init,
    .init_cnt = 306,
    .init_pending = &s_imx278_init_pending,
    .init_fail_text = "i2c_write_reg(&cis->i2c_c, imx278_init[i].addr, imx278_init[i].val)",
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, imx278_info[idx].cfgs[i].addr, imx278_info[idx].cfgs[i].val)",
    .first_init = nullptr,
    .after_list = nullptr,
    .stream_reg = REG_STREAM,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    .fl_reg = REG_FRAME_LENGTH,
    .fl_adjust = -1,
    .fl_max = 0,
    .hold_reg = REG_GROUP_HOLD,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)",
    .active_w = IMX278_ACTIVE_W,
    .active_h = IMX278_ACTIVE_H,
    .alpha = IMX278_ALPHA,
    .power_on_text = "imx278_power_on_off(cis, ON)",
    .power_off_text = "imx278_power_on_off(cis, OFF)",
    .otp = nullptr,
    .otp_valid = nullptr,
    .read_otp = nullptr,
    .otp_copied = nullptr,
    .hit_log = {CIS_HIT_SIZE, CIS_HIT_SIZE},
};

// One block for both device objects, so the mode index, the frame length and the write caches
// belong to the driver and not to an object. The index starts at 2, the second 1920x1088 row, and
// the caches start out empty, so the first set_expo_gain finds no earlier value to skip on.
static cis_priv_t s_imx278_priv = {
    .idx = 2,
    .nr_lane = IMX278_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = imx278_capability,
    .caps_cnt = 16,
    CIS_CACHES_NONE,
    .drv = &s_imx278_tmpl.drv,
};

// Returns from the calling function, so it fits only functions that return int, and it belongs
// ahead of the first register write. The do-while makes it one statement, which keeps it usable in
// an unbraced if.
#define IMX278_CHECK(cond)                                \
    do {                                                  \
        if (!(cond)) {                                    \
            ISP_LOGE(IMX278_TAG, "invalid arguments\n");  \
            return CIS_EINVAL;                            \
        }                                                 \
    } while (0)

// ---- identification ------------------------------------------------------------------------------

static int imx278_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    // Returns 0 once the ID matches, and 1 when the chip does not acknowledge or five tries bring
    // no match. Each full try loads the OTP page, waits for nothing but the ready bit and stores
    // what it read, so after five failed tries *chip_id holds the last result. A missing
    // acknowledge on the first try leaves *chip_id untouched.
    IMX278_CHECK(cis != nullptr && chip_id != nullptr);
    // The order counts: the page number 0x13 (19) goes to 0x0A02 before the write of 1 to 0x0A00
    // that comes last. Each entry carries the text logged if that write is not acknowledged.
    static const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } page19[] = {
        {0x0136, 0x10, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0136, 0x10)"},
        {0x0137, 0x00, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0137, 0x00)"},
        {0x4902, 0x00, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x4902, 0x00)"},
        {0x4903, 0xA0, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x4903, 0xA0)"},
        {0x0A02, 0x13, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A02, 0x13)"},
        {0x0A00, 0x01, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)"},
    };
    for (uint32_t n = 0; n < IMX278_CHIP_ID_TRIES; n++) {
        // A missing acknowledge means no chip at the address: no retry.
        for (const auto &w : page19) {
            if (i2c_write_reg(&cis->i2c_c, w.reg, w.val) == -ISP_EREMOTEIO) {
                ISP_LOG_FAILED(IMX278_TAG, w.text);
                return 1;
            }
        }
        // Cleared on every try, so when the OTP is not ready the ID computed below is 0, which
        // cannot match, and no bytes of an earlier try are reused.
        uint8_t status = 0, val_0 = 0, val_1 = 0;
        if (i2c_read_reg(&cis->i2c_c, REG_OTP_STATUS_ID, &status) == -ISP_EREMOTEIO) {
            ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A28, &status)");
            return 1;
        }
        if ((status & 0x01u) == 0) {
            ISP_LOGE(IMX278_TAG, "imx278_get_chip_id from otp not ready\n\n");
        } else {
            if (i2c_read_reg(&cis->i2c_c, 0x0A28, &val_0) == -ISP_EREMOTEIO) {
                ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A28, &val_0)");
                return 1;
            }
            if (i2c_read_reg(&cis->i2c_c, 0x0A29, &val_1) == -ISP_EREMOTEIO) {
                ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A29, &val_1)");
                return 1;
            }
        }
        *chip_id = (uint32_t)val_0 << 4 | (uint32_t)val_1 >> 4;
        // Runs after every completed try, also the successful one, and so spaces the retries by at
        // least 1 ms.
        os_mdelay(1);
        // The ID is 12 bits long, the first byte and the top half of the second: 0x27 and 0x8n
        // give 0x270 | 0x8 = 0x278, whatever the low half n is.
        if (*chip_id == IMX278_CHIP_ID) {
            return 0;
        }
    }
    ISP_LOGE(IMX278_TAG, "imx278_get_chip_id try 5 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX278_TAG, "0x0278 != *chip_id");
    return 1;
}

// ---- conversions ---------------------------------------------------------------------------------

imx278_expo imx278_shift_lines(uint64_t lines)
{
    // Halves the line count until it fits the 16-bit exposure field and counts the halvings, which
    // the sensor makes up for through the shift register. 100000 lines become 50000 with shift 1.
    // Each halving drops the odd line, so 131071 becomes 65535 with shift 1. Counts up to 65535,
    // including 0, pass through with shift 0.
    imx278_expo e = {.lines = 0, .shift = 0, .capped = false};
    while (lines > IMX278_LINES_MAX && e.shift < IMX278_MAX_SHIFT) {
        lines >>= 1;
        e.shift++;
    }
    // Still too long after seven halvings, which starts at 8388608 lines (65536 x 128). The fixed
    // line count is used then, and the capped flag tells set_expo's frame length calculation that
    // the lines no longer reflect the request.
    if (lines > IMX278_LINES_MAX) {
        e.lines = IMX278_LINES_CAPPED;
        e.shift = IMX278_MAX_SHIFT;
        e.capped = true;
    } else {
        e.lines = (uint32_t)lines;
    }
    return e;
}

// Splits a gain, with 256 as 1x, into the sensor's analogue code and an 8.8 digital gain. Up to 8x
// the analogue part does all the work: 256 gives code 0, 512 gives 256, 1024 gives 384 and 2048
// gives 448. Above that the analogue code stays at 448 and the digital gain supplies the rest:
// 4096 >> 3 = 512 = 0x0200, which is 2x, for 16x in total.
imx278_gain_codes imx278_gain_to_codes(uint32_t gain)
{
    // Not initialised, so each branch has to set all three fields.
    imx278_gain_codes c;
    if (gain > IMX278_GAIN_8X) {
        c.again = IMX278_AGAIN_8X;
        // From 2048x on the 8.8 digital gain passes its 16 bits: held at
        // their top, where its low bits would make a digital gain near 0.
        cis_drv_dgain_bytes(gain >> 3, &c.dgain_h, &c.dgain_l);
    } else {
        // Below 1x 512 - 131072 / gain is negative (its 9-bit field would
        // get the low bits of it) and 0 divides by zero: the analogue code
        // stays at 1x's there; the rest of the update goes out.
        c.again = gain < IMX278_GAIN_1X ? 0u : 512u - 131072u / gain;
        // 0x01 and 0x00 are 1.0 in 8.8 format. They must be sent also at low gains, or the digital
        // gain of an earlier, higher setting would stay in force.
        c.dgain_h = 0x01;
        c.dgain_l = 0x00;
    }
    return c;
}

// ---- operations ----------------------------------------------------------------------------------

static int imx278_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX278_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // Tested before the group hold is set, so a refusal leaves the sensor's registers as they
    // were.
    if (mode->mode == IMX278_HDR_MODE) {
        ISP_LOGE(IMX278_TAG, "imx278 is so special that color bar mode is not supported when hdr is on\n");
        return -1;
    }
    // The hold makes the sensor collect the writes that follow and apply them together when 0x0104
    // goes back to 0. Any new write for this change belongs between the two.
    int ret = cis_tmpl_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x01)");
    if (ret != 0) {
        return ret;
    }
    ret = cis_tmpl_write(cis, REG_TEST_PATTERN, on_off != 0 ? 0x02 : 0x00,
                         "i2c_write_reg(&cis->i2c_c, 0x0601, on_off ? 0x02 : 0x00)");
    if (ret != 0) {
        return ret;
    }
    return cis_tmpl_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x00)");
}

static int imx278_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    // The template clears the line and gain caches on stop; the shift stays.
    return cis_tmpl_stream_on_off(cis, on_off);
}

// Serves both set_expo_iso and set_expo_iso2 and ignores group_hold. It sends up to three groups,
// lines with analogue gain, digital gain and shift, and leaves out those the caches show as
// already in the sensor. Each cache is updated only after its write succeeded, so a failed group
// is sent again on the next call, while groups that went out before it are not repeated. The frame
// length is not written here.
static int imx278_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX278_TAG, "NULL == cis");
        return 1;
    }
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    imx278_expo e = imx278_shift_lines(cis_tmpl_expo_lines(cis, mode, usecs));
    imx278_gain_codes c = imx278_gain_to_codes(gain);
    int ret;
    // A change in either value sends both, since they share one block. 1000 lines (0x03E8) at 8x
    // (0x1C0) go out as 03 E8 01 C0.
    if (e.lines != priv->cache_expo || c.again != priv->cache_again) {
        uint8_t expo_gain[4] = {(uint8_t)(e.lines >> 8), (uint8_t)e.lines, (uint8_t)((c.again >> 8) & 1u),
                                (uint8_t)c.again};
        ret = i2c_block_write_reg(&cis->i2c_c, REG_EXPO, expo_gain, 4);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX278_TAG, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)");
            return ret;
        }
        priv->cache_expo = e.lines;
        priv->cache_again = c.again;
    }
    // Up to 8x the digital gain stays at 0x0100, so calls in that range normally skip this write
    // once it has been made.
    if (c.dgain_h != priv->cache_dgain_h || c.dgain_l != priv->cache_dgain_l) {
        uint8_t dgain[2] = {c.dgain_h, c.dgain_l};
        ret = i2c_block_write_reg(&cis->i2c_c, REG_DGAIN, dgain, 2);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX278_TAG, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 2)");
            return ret;
        }
        priv->cache_dgain_h = c.dgain_h;
        priv->cache_dgain_l = c.dgain_l;
    }
    // Must also run for the change back to 0. After a long exposure with shift 2, a short one
    // would otherwise last four times as long as its line count says.
    if (e.shift != s_imx278_shift_cache) {
        ret = cis_tmpl_write(cis, REG_SHIFT, (uint8_t)e.shift, "i2c_write_reg(&cis->i2c_c, wr_buf[i].reg, wr_buf[i].val)");
        if (ret != 0) {
            return ret;
        }
        s_imx278_shift_cache = e.shift;
    }
    ISP_LOGI(IMX278_TAG, "idx=%u, usecs = %u, gain=%u, lines=%u,min_f=%u,_bast_vts =%u, shift = %u\n", priv->idx,
             usecs, gain, e.lines, mode->min_frame_interval, mode->frame_length, e.shift);
    return 0;
}

// Changes only the exposure and writes it on every call, whatever the caches hold. The order is
// caches, group hold, frame length, lines, shift, release. The hold lets the new frame length and
// exposure take effect together, so no frame runs with one and not the other.
static int imx278_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX278_TAG, "NULL == cis");
        return 1;
    }
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    imx278_expo e = imx278_shift_lines(cis_tmpl_expo_lines(cis, mode, usecs));
    // The lines and the shift go out around the write cache: an entry left
    // standing for another value would make the next set_expo_gain of the
    // cached exposure skip its write, and the sensor would keep this one.
    cis_drv_cache_forget(&priv->cache_expo, e.lines);
    // Both entries are dealt with before the first write, so an update that fails halfway leaves
    // no entry that vouches for the former exposure.
    cis_drv_cache_forget(&s_imx278_shift_cache, e.shift);
    int ret = cis_tmpl_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x01)");
    if (ret != 0) {
        return ret;
    }
    // The first failed write ends the update with the group hold still set.
    uint32_t vts = cis_drv_shift_expo_vts(priv->vts, e.lines, e.capped, IMX278_ALPHA);
    // A calculated length of 0, or one equal to the stored length, needs no write. priv->vts
    // therefore has to match what the sensor was last given.
    if (vts != 0 && vts != priv->vts) {
        ret = cis_tmpl_write_be(cis, REG_FRAME_LENGTH, vts, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0340, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = vts;
    }
    ret = cis_tmpl_write_be(cis, REG_EXPO, e.lines, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo, 2)");
    if (ret != 0) {
        return ret;
    }
    // Written even when the shift is 0, because this path does not consult the shift cache and an
    // earlier long exposure may have left another value in the register.
    ret = cis_tmpl_write(cis, REG_SHIFT, (uint8_t)e.shift, "i2c_write_reg(&cis->i2c_c, 0x3002, shift)");
    if (ret != 0) {
        return ret;
    }
    return cis_tmpl_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x00)");
}

// Changes only the gain and writes analogue and digital parts on every call under one group hold,
// so that a step across 8x, where the work passes from one part to the other, does not show a
// frame with only half of the change.
static int imx278_set_gain(cis_dev_t *cis, uint32_t gain)
{
    IMX278_CHECK(cis != nullptr);
    imx278_gain_codes c = imx278_gain_to_codes(gain);
    // The same for the gain entries: the next set_expo_gain of the cached
    // gain would skip its write and leave this gain in force.
    cis_drv_cache_forget_gains(cis_priv(cis), c.again, c.dgain_h, c.dgain_l);
    int ret = cis_tmpl_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x01)");
    if (ret != 0) {
        return ret;
    }
    // The field is 9 bits wide. The codes from imx278_gain_to_codes end at 0x1C0 and fit, so the
    // mask changes nothing for them.
    ret = cis_tmpl_write_be(cis, REG_AGAIN, c.again & 0x1FFu, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0204, again, 2)");
    if (ret == 0) {
        // Joins the two bytes into one 16-bit value, high byte first: 0x02 and 0x80 become 0x0280,
        // or 2.5x. It is skipped if the analogue write failed, and the check below then returns
        // that first error.
        ret = cis_tmpl_write_be(cis, REG_DGAIN, (uint32_t)c.dgain_h << 8 | c.dgain_l, 2,
                                "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 2)");
    }
    if (ret != 0) {
        return ret;
    }
    ret = cis_tmpl_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x00)");
    if (ret != 0) {
        return ret;
    }
    ISP_LOGI(IMX278_TAG, "again_h=%u, again_l = %u, dgain_h=%u, dgain_l=%u\n", (c.again >> 8) & 1u, c.again & 0xFFu,
             c.dgain_h, c.dgain_l);
    return 0;
}

static int imx278_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        ISP_LOGE(IMX278_TAG, "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_read_gain(cis, again, dgain);
}

// Turns four 16-bit gains into the sensor's scale by dropping the two lowest bits, limits them and
// writes them as one 8-byte block. The caller's pointer must lead to at least four uint16_t values
// in the order R, Gr, B, Gb. Nothing is cached, so each call writes all four.
static int imx278_set_awb_gain(cis_dev_t *cis, void *gain)
{
    if (cis == nullptr || gain == nullptr) {
        ISP_LOG_FAILED(IMX278_TAG, "(NULL == cis)||(NULL == wb_gain)");
        return 1;
    }
    const uint16_t *wb = static_cast<const uint16_t *>(gain);   // R, Gr, B, Gb
    uint32_t v[4];
    for (uint32_t i = 0; i < 4; i++) {
        v[i] = (uint32_t)wb[i] >> 2;
        // Inputs from 3004 upwards end at the limit: 3004 >> 2 is exactly 751, and 4000 >> 2 =
        // 1000 is cut to 751. Each channel is limited by itself, so the ratio between channels
        // shifts once one of them reaches the limit.
        if (v[i] >= IMX278_AWB_MAX) {
            v[i] = IMX278_AWB_MAX;
        }
    }
    ISP_LOGI(IMX278_TAG, "R =%d, Gr =%d, B =%d, Gb =%d\n", (int)v[0], (int)v[1], (int)v[2], (int)v[3]);
    // The sensor's order: Gr, R, B, Gb.
    const uint32_t order[4] = {v[1], v[0], v[2], v[3]};
    // High byte first for each channel: an input of 1024 becomes 256 and goes out as 01 00.
    uint8_t awb_gain[8];
    for (uint32_t i = 0; i < 4; i++) {
        awb_gain[2 * i] = (uint8_t)(order[i] >> 8);
        awb_gain[2 * i + 1] = (uint8_t)order[i];
    }
    int ret = i2c_block_write_reg(&cis->i2c_c, REG_AWB_GAIN, awb_gain, 8);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX278_TAG, "i2c_block_write_reg(&cis->i2c_c, 0x0b8e, awb_gain, 8)");
    }
    return ret;
}

// An entry needing more lines than the bracket's 16-bit field ends the
// programme: no shift is possible there.
static bool imx278_bracket_too_long(const cis_info_t *mode, const imx278_bracket_entry *e)
{
    return cis_drv_interval_lines(mode, e->expo_us) > IMX278_LINES_MAX;
}

// Programmes up to IMX278_BRACKET_MAX exposures, each with its own gain and flash trigger, under
// one group hold. The count is checked first because it bounds the walk through req->entry. These
// writes go to the bracket registers, so the exposure and gain caches are left alone.
static int imx278_set_ae_bracket_config(cis_dev_t *cis, void *request)
{
    const imx278_bracket_req *req = static_cast<const imx278_bracket_req *>(request);
    IMX278_CHECK(cis != nullptr && req != nullptr && req->count <= IMX278_BRACKET_MAX);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // An empty request switches bracketing off with a single write, which needs no group hold.
    if (req->count == 0) {
        return cis_tmpl_write(cis, REG_BRACKET_ENABLE, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0E00, 0x00)");
    }
    int ret = cis_tmpl_write(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x01)");
    if (ret != 0) {
        return ret;
    }
    ret = cis_tmpl_write(cis, REG_BRACKET_MODE, req->bracket_mode,
                         "i2c_write_reg(&cis->i2c_c, 0x0E01, req->bracket_mode)");
    for (uint32_t i = 0; ret == 0 && i < req->count; i++) {
        uint64_t lines = cis_drv_interval_lines(mode, req->entry[i].expo_us);
        // Has to come before the buffer is filled, as the two line bytes below keep only 16 bits.
        // The break leaves ret at 0: entries before this one stay programmed, this and later ones
        // are not written, the hold is released and the caller gets the result of that last write.
        if (imx278_bracket_too_long(mode, &req->entry[i])) {
            ISP_LOGE(IMX278_TAG, "ae bracket mode doesn't support long exposure\n");
            break;
        }
        imx278_gain_codes c = imx278_gain_to_codes(req->entry[i].gain);
        uint8_t buf[12] = {(uint8_t)(lines >> 8), (uint8_t)lines, (uint8_t)((c.again >> 8) & 1u), (uint8_t)c.again};
        // Fills bytes 4 to 11 with the same digital gain four times, after two bytes of lines and
        // two of analogue gain.
        for (uint32_t k = 0; k < 4; k++) {
            buf[4 + 2 * k] = c.dgain_h;
            buf[5 + 2 * k] = c.dgain_l;
        }
        ret = i2c_block_write_reg(&cis->i2c_c, (uint16_t)(REG_BRACKET_BASE + IMX278_BRACKET_STRIDE * i), buf, 12);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX278_TAG, "i2c_block_write_reg(&cis->i2c_c, 0x0E10 + 14 * i, buf, 12)");
            break;
        }
        // The flash trigger lies one byte beyond the 12-byte block, at offset 13 instead of 12,
        // and so takes a write of its own.
        ret = cis_tmpl_write(cis, (uint16_t)(REG_BRACKET_FLASH + IMX278_BRACKET_STRIDE * i), req->entry[i].flash_trig,
                             "i2c_write_reg(&cis->i2c_c, 0x0E1D + 14 * i, flash_trig)");
    }
    if (ret != 0) {
        return ret;
    }
    return cis_tmpl_write(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0x00)");
}

static int imx278_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    // No frame is zero lines long: refused before anything is written.
    IMX278_CHECK(usecs != 0u);
    return cis_tmpl_set_frame_interval(cis, usecs, flag);
}

static int imx278_set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    ISP_LOGI(IMX278_TAG, " enter %s, code = %d\n", __func__, (int)code);
    return cis_drv_set_vcm_code(cis, code);
}

static int imx278_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        ISP_LOGE(IMX278_TAG, "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    // The actuator's answer, never 0 for a read that failed or was not made
    // and left the code unfilled.
    return cis_drv_vcm_real_code(cis, code);
}

// ---- open and release ----------------------------------------------------------------------------

// Parks the lens at the module's infinity code (the first call reads the
// EEPROM through get_vcm_code).
static int imx278_park_lens(cis_dev_t *cis, const char *func)
{
    (void)imx278_get_vcm_code(cis, &otp_af_inf, &otp_af_mac);
    // The lens moves only if the device has an actuator and the lens operations are present and
    // offer vcm_set_code. If one of these is missing the result is CIS_EINVAL and is logged like a
    // failed move.
    const cis_lens_ops_t *lens = cis_lens_ops();
    int ret = cis->vcm != nullptr && lens != nullptr && lens->vcm_set_code != nullptr
                  ? lens->vcm_set_code(cis->vcm, otp_af_inf)
                  : CIS_EINVAL;
    // The caller's name goes into the log, so the line shows whether open or release was parking
    // the lens.
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX278_TAG, cis_fn(func), "vcm_set_code(cis->vcm, otp_af_inf)");
    }
    return ret;
}

// The template's open has to come first, and if it fails the lens is not touched. The result of
// parking is the result of open.
static int imx278_open(hw_dev *d)
{
    int ret = cis_tmpl_open(d);
    if (ret != 0) {
        return ret;
    }
    return imx278_park_lens(to_cis_dev(d), __func__);
}

// Works in the reverse order of open: the lens is parked while the device is still open, and the
// template's release comes last. The null check is needed here because imx278_park_lens reads
// cis->vcm without one.
static int imx278_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX278_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    int ret = imx278_park_lens(cis, __func__);
    if (ret != 0) {
        return ret;
    }
    // Gives the lens 50 ms to travel to the infinity code before the template's release goes
    // ahead.
    os_mdelay(IMX278_PARK_SETTLE_MS);
    return cis_tmpl_release(d);
}

// ---- table and objects -----------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, init_i2c_regs, cis_tmpl_init_i2c_regs)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, set_ois_mode, cis_tmpl_set_ois_mode)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_ois_check_result, cis_tmpl_get_ois_check_result)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_ois_aging_result, cis_tmpl_get_ois_aging_result)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, set_ois_mmi_enable, cis_tmpl_set_ois_mmi_enable)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_mag_check_result, cis_tmpl_get_mag_check_result)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, stream_on_off, imx278_stream_on_off)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, set_frame_interval, imx278_set_frame_interval)
CIS_SHARED_ENTRY(imx278, IMX278_TAG, open, imx278_open)

static const cis_ops_t imx278_ops = {
    .get_chip_id = imx278_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx278, get_bayer_pattern),
    .init_i2c_regs = CIS_ENTRY(imx278, init_i2c_regs),
    .stream_on_off = CIS_ENTRY(imx278, stream_on_off),
    .color_bar_on_off = imx278_color_bar_on_off,
    .set_fmt = CIS_ENTRY(imx278, set_fmt),
    .get_cur_fmt = CIS_ENTRY(imx278, get_cur_fmt),
    .get_otp = imx278_get_otp,
    .set_otp = imx278_set_otp,
    .get_otp_info = imx278_get_otp_info,
    .set_expo_iso = imx278_set_expo_gain,
    .set_expo_iso2 = imx278_set_expo_gain,
    .set_awb_gain = imx278_set_awb_gain,
    .i2c_read = CIS_ENTRY(imx278, i2c_read),
    .i2c_write = CIS_ENTRY(imx278, i2c_write),
    .set_vcm_code = imx278_set_vcm_code,
    .set_ois_mode = CIS_ENTRY(imx278, set_ois_mode),
    .get_ois_check_result = CIS_ENTRY(imx278, get_ois_check_result),
    .get_ois_aging_result = CIS_ENTRY(imx278, get_ois_aging_result),
    .vcm_aging_enable = imx278_vcm_aging_enable,
    .set_ois_mmi_enable = CIS_ENTRY(imx278, set_ois_mmi_enable),
    .get_mag_check_result = CIS_ENTRY(imx278, get_mag_check_result),
    // The calibration block without the framework pair's info line.
    .get_calibration_data = cis_calibration_data_get,
    .set_calibration_data = cis_calibration_data_set,
    .csi2if_enable = CIS_ENTRY(imx278, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx278, csi2if_disable),
    .set_expo = imx278_set_expo,
    .set_gain = imx278_set_gain,
    .get_gain = imx278_get_gain,
    .get_min_frame_interval = CIS_ENTRY(imx278, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(imx278, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(imx278, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(imx278, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx278, get_expo_lines),
    .get_vcm_real_code = imx278_get_vcm_real_code,
    .get_vcm_code = imx278_get_vcm_code,
    .set_ae_bracket_config = imx278_set_ae_bracket_config,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx278, get_min_vblank),
    .get_alpha = CIS_ENTRY(imx278, get_alpha),
    .select_fmt = CIS_ENTRY(imx278, select_fmt),
    .get_scale_ratio = CIS_ENTRY(imx278, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx278, get_vts),
    .open = CIS_ENTRY(imx278, open),
    .release = imx278_release,
    .dump = cis_drv_dump,
};

// The objects differ only in their name and the first OIS name. Address, sensor slot, operations
// and private state are common, so a change here reaches both. The pointers to the actuator, OIS
// and flash start out null, which is why imx278_park_lens tests cis->vcm before use.
#define IMX278_OBJ(obj_name, ois_)                                                                             \
    {                                                                                                        \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {"LC898122", "RESERV_0", "RESERV_1"}, \
        .ois_name = {(ois_), "RESERV_0", "RESERV_1"}, .i2c_override = 0,                                      \
        .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_A, .name = nullptr, .ops = nullptr, .node = {},        \
                          .mutex = nullptr},                                                                 \
                  .addr = IMX278_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,           \
                  .adapter = nullptr},                                                                       \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = 0, .csi2if = nullptr,       \
        .flash = nullptr, .ops = &imx278_ops, .list = {}, .priv = &s_imx278_priv, .error_bits = 0, .cam_id = 0, \
        .info = nullptr, .info_cnt = 0                                                                       \
    }

// Both builds use the same address and pass the same chip ID test, so imx278_get_chip_id alone
// cannot tell one from the other.
cis_dev_t imx278_cis_dev_SUNNY = IMX278_OBJ("IMX278_SUNNY", "LC898122OIS_SUNNY");
cis_dev_t imx278_cis_dev_LITEON = IMX278_OBJ("IMX278_LITEON", "LC898122OIS_LITEON");

// Init and exit both walk this table with a literal count of 2, so an added build needs its row
// here, a new array size and a new count in both functions.
static const cis_tmpl_obj_t imx278_objs[2] = {
    {&imx278_cis_dev_SUNNY, ISP_I2C_1, "_cis_dev_register(&imx278_cis_dev_SUNNY, ISP_I2C_1)"},
    {&imx278_cis_dev_LITEON, ISP_I2C_1, "_cis_dev_register(&imx278_cis_dev_LITEON, ISP_I2C_1)"},
};

int imx278_module_init(void)
{
    return cis_tmpl_register(IMX278_TAG, imx278_objs, 2);
}

void imx278_module_exit(void)
{
    cis_tmpl_unregister(imx278_objs, 2);
}

// Hooks both functions into the platform's start-up at this sensor's place in the device order; no
// other call to them appears in the driver.
device_initcall_order(DEVICE_ORDER_SENSOR_IMX278, imx278_module_init, imx278_module_exit);
