// imx179 sensor driver. 16-bit register addresses, 8-bit values; 16-bit
// quantities go high byte first in one block write.
#include "sensor/imx179.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_drv.h"

#define IMX179_TAG "CIS_IMX179"

#define IMX179_I2C_ADDR 0x10u
#define IMX179_CHIP_ID 0x0179u
// Reads that return the wrong id are repeated up to this count; a sensor that does not acknowledge
// ends the probe on its first read instead.
#define IMX179_CHIP_ID_TRIES 5u
// Lines the frame must be longer than the exposure. imx179_set_expo lengthens the frame to keep
// this margin, and imx179_get_alpha reports it.
#define IMX179_ALPHA 4u
#define IMX179_ACTIVE_W 3264u
#define IMX179_ACTIVE_H 2448u
#define IMX179_LANES 2u
// The one bus error that the chip id probe treats as final, logged there as -ISP_EREMOTEIO.
#define I2C_ERR_NOACK (-121)

#define REG_CHIP_ID_H 0x0002u
#define REG_CHIP_ID_L 0x0003u
#define REG_STREAM 0x0100u
#define REG_GROUP_HOLD 0x0104u
#define REG_EXPO 0x0202u
#define REG_AGAIN 0x0204u
#define REG_DGAIN 0x020Eu
#define REG_FRAME_LENGTH 0x0340u
#define REG_TEST_PATTERN 0x0601u
#define REG_PIXEL_BITS 0x3362u
#define REG_OTP_ENABLE 0x3400u
#define REG_OTP_PAGE 0x3402u
#define REG_OTP_WINDOW 0x3404u

// Largest line count the two-byte exposure register can carry; imx179_lines clamps to it.
#define IMX179_MAX_LINES 0xFFFFu
// Equal to what the analog formula gives at 8x, 256 - 65536 / 2048 = 224, so the code does not
// jump where digital gain takes over.
#define IMX179_AGAIN_8X 224u
// Gains are fixed-point with 256 as 1x, so 384 is 1.5x and 2048 is 8x.
#define IMX179_GAIN_1X 256u
#define IMX179_GAIN_8X 2048u

// OTP record layout of this driver.
#define IMX179_OTP_HEAD_BYTES 13u       // module id and white balance
// Index in the cached record of the byte that tells whether the bank's checksum matched (1) or not
// (0). It is separate from s_imx179_otp_valid, which tells only whether the cache is filled.
#define IMX179_OTP_VALID_OFFSET 5633u
// Size of the temporary buffer for one bank. The 413 data bytes of either bank fill its start and
// the remainder stays zero.
#define IMX179_OTP_WORK_SIZE 1625u

// The capability table below holds the addresses of these values, so they need static storage; a
// type changed here needs the matching element size changed in its table row.
static const uint32_t s_imx179_position = 1;
static const float s_imx179_aperture = 2.4f;
static const uint32_t s_imx179_focus = 26;
static const uint8_t s_imx179_facing = 0;
static const float s_imx179_min_focus = 0.0f;
static const uint32_t s_imx179_orientation = 270;
static const float s_imx179_focal_length = 3.38f;
static const uint8_t s_imx179_flash = 0;
static const uint8_t s_imx179_af_modes = 0;
// Flat list of width and height pairs: 26 numbers are 13 sizes. The count in the capability table
// is of numbers, not pairs, and has to follow any change.
static const uint32_t s_imx179_processed_sizes[26] = {
    640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
    144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480,
};
// Width and height pairs again, 22 numbers for 11 sizes.
static const uint32_t s_imx179_jpeg_sizes[22] = {
    640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448, 320,
    240, 1280, 720, 1920, 1080, 1600, 1200, 1536, 864, 1200, 1200,
};
static const float s_imx179_physical_size[2] = {3.2f, 2.4f};
static const uint32_t s_imx179_raw_sizes[2] = {3264, 2448};
static const uint8_t s_imx179_mirror = 1;
static const uint8_t s_imx179_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each row gives a tag, the address of the data, the size of one element in bytes and the number
// of elements. The orientation value is listed under two tags. The number of rows is repeated as
// caps_cnt in s_imx179_priv, so both must change together.
static const cis_caps_t imx179_caps[16] = {
    {0x80000001u, &s_imx179_position, 4, 1},
    {0x00080000u, &s_imx179_aperture, 4, 1},
    {0x8000001Du, &s_imx179_focus, 4, 1},
    {0x00080005u, &s_imx179_facing, 1, 1},
    {0x00090005u, &s_imx179_min_focus, 4, 1},
    {0x000E000Eu, &s_imx179_orientation, 4, 1},
    {0x00070003u, &s_imx179_orientation, 4, 1},
    {0x00090002u, &s_imx179_focal_length, 4, 1},
    {0x00050000u, &s_imx179_flash, 1, 1},
    {0x00010017u, &s_imx179_af_modes, 1, 1},
    {0x000D0006u, s_imx179_processed_sizes, 4, 26},
    {0x000D0003u, s_imx179_jpeg_sizes, 4, 22},
    {0x000F0005u, s_imx179_physical_size, 4, 2},
    {0x000D0008u, s_imx179_raw_sizes, 4, 2},
    {0x80000013u, &s_imx179_mirror, 1, 1},
    {0x80000004u, s_imx179_iso_values, 1, 6},
};

// What the shared cis_drv code needs to know about this sensor. It brings no mode table of its
// own, so operations that need a mode return 1 as long as cis_drv_cur_mode finds none for the
// object.
static const cis_drv_t s_imx179_drv = {
    .tag = IMX179_TAG,
    .flags = CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS | CIS_DRV_INNER_SCALE,
    .bits_mask = CIS_BITS(10) | CIS_BITS(12) | CIS_BITS(14),
    .modes = nullptr,
    .modes_cnt = 0,
    .idx_fail_text = "idx >= cis->info_cnt",
    .walk_fail_text = "i == cis->info_cnt",
    .prefix = "imx179",
};

// One state for all four device objects: the mode index, the kept frame length and the register
// caches belong to the driver, not to an object. Driving two sensors at once through it would let
// the values written to one suppress writes the other needs.
static cis_priv_t s_imx179_priv = {
    .idx = 0,
    .nr_lane = IMX179_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = imx179_caps,
    .caps_cnt = 16,
    CIS_CACHES_NONE,
    .drv = &s_imx179_drv,
};

// OTP record shared by the four objects. It is filled from the sensor by imx179_read_otp or from
// the caller by imx179_set_otp, and handed out by imx179_get_otp.
static uint8_t s_imx179_otp[CIS_OTP_SIZE];
// Set once the cache holds a record. A record whose checksum did not match also counts, since that
// result is kept inside the record itself.
static bool s_imx179_otp_valid = false;

// ---- operations ----------------------------------------------------------------------------------

#define IMX179_CHECK(cond)                        \
    do {                                          \
        if (!(cond)) {                            \
            ISP_LOGE(IMX179_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                    \
        }                                         \
    } while (0)

// The same for an operation the four-lane driver shares: the line goes out
// under the object's driver and its name of the operation, `fn` (imx179's
// for a call without an object).
#define IMX179_SHARED_CHECK(cis, fn, cond)                                                     \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            CIS_LOGE_FN((cis) != nullptr ? cis_tag(cis) : IMX179_TAG, fn, "invalid arguments\n"); \
            return CIS_EINVAL;                                                                 \
        }                                                                                      \
    } while (0)

// Reads the two id registers up to five times, 1 ms apart, and returns 0 on a match and 1
// otherwise. *chip_id is stored on each completed attempt, so after a mismatch the caller still
// finds the last value read. Only the low four bits of the high byte count: 0x01 and 0x79 give
// 0x0179, and so would 0xF1 and 0x79.
static int imx179_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    IMX179_CHECK(cis != nullptr && chip_id != nullptr);
    for (uint32_t attempt = 0; attempt < IMX179_CHIP_ID_TRIES; attempt++) {
        uint8_t val_0 = 0, val_1 = 0;
        // Only a missing acknowledge ends the probe here. After another error the byte is taken as
        // it stands, normally its initial 0, the id does not match, and the next attempt reads
        // again.
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_H, &val_0) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX179_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0002, &val_0)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_L, &val_1) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX179_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0003, &val_1)");
            return 1;
        }
        *chip_id = (uint32_t)(val_0 & 0x0Fu) << 8 | val_1;
        (void)os_mdelay(1);
        if (*chip_id == IMX179_CHIP_ID) {
            return 0;
        }
    }
    ISP_LOGE(IMX179_TAG, "imx179_get_chip_id try 5 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX179_TAG, "0x0179 != *chip_id");
    return 1;
}

// Register writes whose failure is logged with `text` under the calling
// operation.
static int imx179_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len,
                                 const char *text)
{
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, data, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}
// A macro rather than a function, so that CIS_FN_HERE is expanded in the calling operation and the
// log line carries that operation's name. Operations that already hold a name in fn call the _fn
// form directly.
#define imx179_block_write(cis, reg, data, len, text) imx179_block_write_fn(CIS_FN_HERE, cis, reg, data, len, text)

static int imx179_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}
#define imx179_write(cis, reg, val, text) imx179_write_fn(CIS_FN_HERE, cis, reg, val, text)

// Brings the sensor into the current mode: receiver first, then the pixel width, then the mode's
// register list. Along the way it takes the frame length from the list and keeps the register
// caches in step, since the exposure operations that follow rely on both.
static int imx179_init_i2c_regs(cis_dev_t *cis)
{
    IMX179_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    // A receiver that fails to start is logged but does not stop the setup; the sensor is still
    // programmed and the result depends on the register writes alone.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        ISP_LOG_FAILED(IMX179_TAG, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    // The pixel width goes into both 0x3362 and the register after it: a 10-bit mode writes 0x0A,
    // 0x0A.
    uint8_t wr_buf[2] = {(uint8_t)mode->bits, (uint8_t)mode->bits};
    int ret = imx179_block_write(cis, REG_PIXEL_BITS, wr_buf, 2,
                                 "i2c_block_write_reg(&cis->i2c_c, 0x3362, wr_buf, wr_len)");
    if (ret != 0) {
        return ret;
    }
    uint32_t count = 0;
    // A mode with an empty list passes with count 0: the loop does nothing and the setup succeeds.
    // Only a null list that claims entries is rejected below.
    const cis_reg_cfg_t *cfgs = cis_drv_cfgs(mode, &count);
    // A list not wholly in the application processor's memory would be read
    // outside it.
    if (cfgs == nullptr && count != 0) {
        ISP_LOGE(IMX179_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    for (uint32_t i = 0; i < count; i++) {
        // The frame length's low byte is the entry after its high byte; a
        // list that ends on the high byte has none. Both registers take only
        // the low byte of an entry's value: so does the kept frame length,
        // which would otherwise differ from the one the sensor runs.
        if (cfgs[i].addr == REG_FRAME_LENGTH && i + 1 < count) {
            // High byte first: entries with 0x0A and 0x2C give 0x0A2C, a frame of 2604 lines.
            // imx179_set_expo later compares against this number to decide whether the frame must
            // grow.
            priv->vts = (uint32_t)(cfgs[i].val & 0xFFu) << 8 | (cfgs[i + 1].val & 0xFFu);
        }
        // A list may program exposure and gain itself: a cache entry left
        // standing for another value would let the next update skip a write
        // the sensor needs and still report success.
        cis_drv_cache_list_entry(priv, cfgs[i].addr, (uint8_t)cfgs[i].val, priv->drv->cache_dgain_len);
        // The list is written strictly in order and the first refused entry ends it. Entries
        // before it stay in the sensor, so after an error the mode has to be programmed again from
        // the start.
        ret = i2c_write_reg(&cis->i2c_c, cfgs[i].addr, (uint8_t)cfgs[i].val);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_TAG,
                           "i2c_write_reg(&cis->i2c_c, cis->info[idx].cfgs[i].addr, cis->info[idx].cfgs[i].val)");
            return ret;
        }
    }
    return 0;
}

static int imx179_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX179_CHECK(cis != nullptr);
    // Stopping forgets what the sensor was last given, so the first combined update after a
    // restart writes exposure and gains again, even when they equal the old ones. This happens
    // before the write and so does not depend on its result.
    if (on_off == 0) {
        cis_drv_clear_caches(cis_priv(cis));
    }
    return imx179_write(cis, REG_STREAM, (uint8_t)on_off, "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)");
}

int imx179_color_bar_on_off(cis_dev_t *cis, uint32_t on)
{
    // Taken before cis is checked, because a rejected call is itself logged under this name. The
    // other shared operations below follow the same order.
    const cis_fn_t fn = CIS_OP(cis, "color_bar_on_off");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr);
    return imx179_write_fn(fn, cis, REG_TEST_PATTERN, on != 0 ? 0x02 : 0x00, "i2c_write_reg(&cis->i2c_c, 0x0601, val)");
}

// Splits one gain into an analog code and a digital factor. From 1x to 8x the analog part does it
// all and digital stays at 1x (bytes 1, 0); above 8x analog stays at its top and digital supplies
// the rest. A gain of 512 (2x) gives 256 - 65536 / 512 = 128.
imx179_gain_codes imx179_gain_to_codes(uint32_t gain)
{
    // Below 1x the code formula leaves its 9-bit field (a negative code) and
    // at 0 divides by zero: such gains are converted as 1x.
    if (gain < IMX179_GAIN_1X) {
        gain = IMX179_GAIN_1X;
    }
    imx179_gain_codes c;
    if (gain > IMX179_GAIN_8X) {
        c.again = IMX179_AGAIN_8X;
        // The analog stage already multiplies by 8, so digital gets an eighth of the request: 3000
        // (about 11.7x) passes 375, about 1.46x on top of 8x. The shift drops the lowest three
        // bits, so 2049 still gives 256, exactly 1x.
        cis_drv_dgain_bytes(gain >> 3, &c.dgain_h, &c.dgain_l);
    } else {
        // The sensor's analog gain is 256 / (256 - code), solved here for the code. The division
        // rounds down: 300 gives 65536 / 300 = 218 and code 38, about 1.174x for a requested
        // 1.172x.
        c.again = 256u - 65536u / gain;
        c.dgain_h = 1;
        c.dgain_l = 0;
    }
    return c;
}

// Exposure time in lines of the mode, clamped while still in 64 bits. A time worth 70000 lines
// becomes 65535; cut to 16 bits it would turn into a short exposure of 4464 lines.
static uint32_t imx179_lines(const cis_info_t *mode, uint32_t usecs)
{
    uint64_t lines = cis_drv_interval_lines(mode, usecs);
    return lines > IMX179_MAX_LINES ? IMX179_MAX_LINES : (uint32_t)lines;
}

// Combined update that serves both set_expo_iso slots. It writes only what differs from the
// caches, optionally inside a group hold so that the sensor takes exposure and gain together. The
// frame length is not touched; imx179_set_expo and imx179_set_frame_interval change it.
int imx179_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    const cis_fn_t fn = CIS_OP(cis, "set_expo_gain");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = imx179_lines(mode, usecs);
    priv->expo_lines = lines;
    imx179_gain_codes c = imx179_gain_to_codes(gain);
    int ret = 0;
    if (group_hold != 0) {
        ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, (uint8_t)group_hold,
                              "i2c_write_reg(&cis->i2c_c, 0x0104, group_hold)");
        if (ret != 0) {
            return ret;
        }
    }
    // Exposure and analog gain sit in adjacent registers, 0x0202 to 0x0205, and go out as one
    // block, so a change in either sends both. 1000 lines at 2x are sent as 0x03, 0xE8, 0x00,
    // 0x80.
    if (lines != priv->cache_expo || c.again != priv->cache_again) {
        uint8_t expo_gain[4] = {(uint8_t)(lines >> 8), (uint8_t)lines, (uint8_t)((c.again >> 8) & 1u),
                                (uint8_t)c.again};
        ret = imx179_block_write_fn(fn, cis, REG_EXPO, expo_gain, 4,
                                    "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)");
        if (ret == 0) {
            // The caches take the new values only after the write succeeded; after a refused write
            // the next update therefore still sees a difference and sends them again.
            priv->cache_expo = lines;
            priv->cache_again = c.again;
        }
    }
    // Reached with ret 0 also when the block above had nothing to write, so a change in digital
    // gain alone costs only this write.
    if (ret == 0 && (c.dgain_h != priv->cache_dgain_h || c.dgain_l != priv->cache_dgain_l)) {
        // The same two-byte gain four times over, filling 0x020E to 0x0215, so the four gains kept
        // there stay equal.
        uint8_t dgain[8] = {c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l};
        ret = imx179_block_write_fn(fn, cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)");
        if (ret == 0) {
            priv->cache_dgain_h = c.dgain_h;
            priv->cache_dgain_l = c.dgain_l;
        }
    }
    // The first failed write ends the update; a hold it took is released,
    // or it would keep every later update from taking effect.
    if (ret != 0) {
        return group_hold != 0 ? cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret) : ret;
    }
    // The hold is released last, once both parts are in, so that no frame gets the new exposure
    // with the old gain.
    if (group_hold != 0) {
        ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
        if (ret != 0) {
            return ret;
        }
    }
    CIS_LOGD_FN(cis_tag(cis), fn, "idx=%u, usecs = %u, gain=%u, lines=%u,min_f=%u,_bast_vts =%u\n", priv->idx, usecs,
                gain, lines, mode->min_frame_interval, mode->frame_length);
    return 0;
}

// Sets the exposure alone and lengthens the frame when it would no longer fit. It always writes
// and always uses a hold, since frame length and exposure must change together. The frame only
// grows here: a later short exposure leaves it long until imx179_set_frame_interval or a mode
// setup sets it anew.
int imx179_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    const cis_fn_t fn = CIS_OP(cis, "set_expo");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = imx179_lines(mode, usecs);
    priv->expo_lines = lines;
    // The exposure goes out around its cache entry: left standing for other
    // lines, it would let the next combined update skip a write the sensor
    // needs and still report success.
    cis_drv_cache_forget(&priv->cache_expo, lines);
    int ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    // The first failed write ends the update and releases the hold, which
    // would otherwise keep every later update from taking effect.
    if (priv->vts < lines + IMX179_ALPHA) {
        // The 16-bit register takes the longest frame it holds rather than the
        // low bits of a longer one (a frame of a few lines).
        uint32_t vts = cis_drv_field16(lines + IMX179_ALPHA);
        // For 3000 lines in a 2604-line frame the new length is 3004, sent as 0x0B, 0xBC. At 65535
        // lines the sum is 65539: the register gets 65535 but the record keeps 65539, so repeating
        // the same exposure finds the frame long enough and skips this write.
        uint8_t new_vts[2] = {(uint8_t)(vts >> 8), (uint8_t)vts};
        ret = imx179_block_write_fn(fn, cis, REG_FRAME_LENGTH, new_vts, 2,
                                    "i2c_block_write_reg(&cis->i2c_c, 0x0340, new_vts, 2)");
        if (ret != 0) {
            return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = lines + IMX179_ALPHA;
    }
    uint8_t expo[2] = {(uint8_t)(lines >> 8), (uint8_t)lines};
    ret = imx179_block_write_fn(fn, cis, REG_EXPO, expo, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo, 2)");
    if (ret != 0) {
        return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
    }
    // The exposure takes effect with this release, so its result is the result of the whole
    // operation.
    return imx179_write_fn(fn, cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}

// Sets both gains alone, always writing them, inside a hold so that no frame combines the new
// analog gain with the old digital one.
int imx179_set_gain(cis_dev_t *cis, uint32_t gain)
{
    const cis_fn_t fn = CIS_OP(cis, "set_gain");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr);
    imx179_gain_codes c = imx179_gain_to_codes(gain);
    // The gains go out around their cache entries: one left standing for
    // another value would let the next combined update skip a write.
    cis_drv_cache_forget_gains(cis_priv(cis), c.again, c.dgain_h, c.dgain_l);
    int ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    uint8_t again[2] = {(uint8_t)((c.again >> 8) & 1u), (uint8_t)c.again};
    ret = imx179_block_write_fn(fn, cis, REG_AGAIN, again, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0204, again, 2)");
    if (ret == 0) {
        // Digital gain is sent even for requests up to 8x, where it is just 1x: the sensor may
        // still hold a larger factor from an earlier request, which would multiply the new analog
        // gain.
        uint8_t dgain[8] = {c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l, c.dgain_h, c.dgain_l};
        ret = imx179_block_write_fn(fn, cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)");
    }
    // Left set, the hold would keep every later update from taking effect.
    if (ret != 0) {
        return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
    }
    return imx179_write_fn(fn, cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
}

// Sets the frame length that gives the requested interval in the current mode. Unlike
// imx179_set_expo it can shorten the frame as well as lengthen it.
int imx179_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    const cis_fn_t fn = CIS_OP(cis, "set_frame_interval");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    int ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
    if (ret != 0) {
        return ret;
    }
    uint32_t vts = cis_drv_interval_vts(mode, usecs, -1);
    // Two bytes of a longer frame would be its low bits, a frame of a few
    // lines: the register takes its top, the record the frame asked for.
    uint32_t written = cis_drv_field16(vts);
    uint8_t wr_buf[2] = {(uint8_t)(written >> 8), (uint8_t)written};
    ret = imx179_block_write_fn(fn, cis, REG_FRAME_LENGTH, wr_buf, 2,
                                "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)");
    // Left set, the hold would keep every later update from taking effect.
    if (ret != 0) {
        return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
    }
    ret = imx179_write_fn(fn, cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
    if (ret == 0) {
        // Recorded only after the hold is released, since until then the sensor has not taken the
        // new length. imx179_set_expo measures the next exposure against this value.
        cis_priv(cis)->vts = vts;
    }
    return ret;
}

// The size is a constant of the sensor, so it is the same in every mode and needs no mode to be
// set.
int imx179_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height)
{
    const cis_fn_t fn = CIS_OP(cis, "get_active_pixel_size");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr && width != nullptr && height != nullptr);
    *width = IMX179_ACTIVE_W;
    *height = IMX179_ACTIVE_H;
    return 0;
}

int imx179_get_alpha(cis_dev_t *cis, uint32_t *lines)
{
    const cis_fn_t fn = CIS_OP(cis, "get_alpha");
    IMX179_SHARED_CHECK(cis, fn, cis != nullptr && lines != nullptr);
    *lines = IMX179_ALPHA;
    return 0;
}

// ---- OTP -----------------------------------------------------------------------------------------

// One run of OTP bytes: `len` bytes of page `page` from window register `reg`.
struct imx179_otp_run {
    uint8_t page;
    uint16_t reg;
    // At most 64: the window runs from 0x3404 to 0x3443, and a run must not go past its end, as
    // the next bytes lie on another page.
    uint8_t len;
};

// A bank's 413 data bytes in reading order (module id, white balance, lens
// shading) and where its checksum byte lies.
struct imx179_otp_bank {
    // The main runs only; the bank's last bytes are held in s_imx179_bank_tail and are read after
    // these.
    imx179_otp_run runs[8];
    uint32_t nruns;
    // The checksum byte lies directly behind the bank's tail and is not part of the 413 bytes.
    uint8_t sum_page;
    uint16_t sum_reg;
};

// Bank 1 counts 5 + 8 + 51 bytes on page 0, five full pages of 64 and a tail of 29: 413 bytes,
// with the checksum next at 0x3404 + 29 = 0x3421. Bank 2 starts in the middle of page 6 with 5 + 8
// + 17 up to the window's end, then five full pages and a tail of 63: again 413. The first two
// runs must stay 5 and 8 bytes, as the cached head relies on them.
static const imx179_otp_bank s_imx179_banks[2] = {
    {.runs = {{0, 0x3404, 5}, {0, 0x3409, 8}, {0, 0x3411, 51}, {1, 0x3404, 64}, {2, 0x3404, 64}, {3, 0x3404, 64},
              {4, 0x3404, 64}, {5, 0x3404, 64}},
     .nruns = 8,
     .sum_page = 6,
     .sum_reg = 0x3421},
    {.runs = {{6, 0x3426, 5}, {6, 0x342B, 8}, {6, 0x3433, 17}, {7, 0x3404, 64}, {8, 0x3404, 64}, {9, 0x3404, 64},
              {10, 0x3404, 64}, {11, 0x3404, 64}},
     .nruns = 8,
     .sum_page = 12,
     .sum_reg = 0x3443},
};
// The lens-shading tail of each bank (bank 1: page 6 0x3404-0x3420; bank 2:
// page 12 0x3404-0x3442).
static const imx179_otp_run s_imx179_bank_tail[2] = {{6, 0x3404, 29}, {12, 0x3404, 63}};

// The read's state; its steps log under `fn`, the read's name.
struct imx179_otp_reader {
    cis_dev_t *cis;
    // The page the sensor's window shows now. It must match the sensor, because imx179_otp_page
    // skips the write when the requested page is equal.
    uint32_t page;
    // Sum of the data bytes read through imx179_otp_read_run; the checksum byte goes through
    // imx179_otp_read_byte and is left out. 413 bytes of 255 make 105315, which needs more than 16
    // bits.
    uint32_t sum;
    cis_fn_t fn;
};

// Switches the window to a page, only when it is not already there. The page is remembered after a
// successful write alone, so a refused switch is never mistaken for a done one.
static int imx179_otp_page(imx179_otp_reader *r, uint32_t page)
{
    if (r->page == page) {
        return 0;
    }
    int ret = i2c_write_reg(&r->cis->i2c_c, REG_OTP_PAGE, (uint8_t)page);
    if (ret != 0) {
        CIS_LOGE_FN(IMX179_TAG, r->fn, "'i2c_write_reg(i2c_c, 0x3402, 0x%02X)' failed\n", (unsigned)page);
        return ret;
    }
    r->page = page;
    return 0;
}

// A failed OTP read, logged with the call that read the byte: its register
// and the field of the work record at bank offset `off`.
static void imx179_otp_read_failed(const imx179_otp_reader *r, uint16_t reg, uint32_t off)
{
    // Log names in the byte order of the bank's head. They must stay in step with that order,
    // since the offset indexes them directly.
    static const char *const head[IMX179_OTP_HEAD_BYTES] = {
        "module_id.year", "module_id.month", "module_id.date", "module_id.hw_id", "module_id.ver_ven",
        "awb.iso_h",      "awb.iso_l",       "awb.gain_r_h",   "awb.gain_r_l",    "awb.gain_g_h",
        "awb.gain_g_l",   "awb.gain_b_h",    "awb.gain_b_l",
    };
    if (off < IMX179_OTP_HEAD_BYTES) {
        CIS_LOGE_FN(IMX179_TAG, r->fn, "'i2c_read_reg(i2c_c, 0x%04X, &imx179_otp->%s)' failed\n", (unsigned)reg,
                    head[off]);
    } else {
        // Lens-shading bytes are numbered from the end of the head, so bank offset 13 is logged as
        // lsc[0].
        CIS_LOGE_FN(IMX179_TAG, r->fn, "'i2c_read_reg(i2c_c, 0x%04X, &imx179_otp->lsc[%u])' failed\n", (unsigned)reg,
                    (unsigned)(off - IMX179_OTP_HEAD_BYTES));
    }
}

// `off`: the run's first byte in the bank's data.
static int imx179_otp_read_run(imx179_otp_reader *r, const imx179_otp_run &run, uint8_t *out, uint32_t off)
{
    // The page is selected once for the run, then each byte is read by itself, so a failure can be
    // logged with its exact register. The first error ends the run, and the failed byte enters
    // neither the buffer nor the sum.
    int ret = imx179_otp_page(r, run.page);
    for (uint32_t i = 0; ret == 0 && i < run.len; i++) {
        uint8_t v = 0;
        ret = i2c_read_reg(&r->cis->i2c_c, (uint16_t)(run.reg + i), &v);
        if (ret != 0) {
            imx179_otp_read_failed(r, (uint16_t)(run.reg + i), off + i);
            break;
        }
        out[i] = v;
        r->sum += v;
    }
    return ret;
}

static int imx179_otp_read_byte(imx179_otp_reader *r, uint32_t page, uint16_t reg, uint8_t *v)
{
    int ret = imx179_otp_page(r, page);
    if (ret == 0) {
        ret = i2c_read_reg(&r->cis->i2c_c, reg, v);
        if (ret != 0) {
            CIS_LOGE_FN(IMX179_TAG, r->fn, "'i2c_read_reg(i2c_c, 0x%04X, &imx179_otp->checksum)' failed\n",
                        (unsigned)reg);
        }
    }
    return ret;
}

// Reads one OTP bank into a temporary buffer, checks its sum and keeps the head in s_imx179_otp.
// The cache is replaced only after every read succeeded, so a failure on the bus leaves it as it
// was. imx179_get_otp calls this under the OTP lock.
static int imx179_read_otp(cis_dev_t *cis)
{
    uint8_t *imx179_otp = static_cast<uint8_t *>(os_malloc(IMX179_OTP_WORK_SIZE));
    if (imx179_otp == nullptr) {
        ISP_LOGE(IMX179_TAG, "imx179_otp malloc failed\n");
        return -1;
    }
    memset(imx179_otp, 0, IMX179_OTP_WORK_SIZE);
    // Written in this order: streaming off, the settings, the OTP enable, and last the page.
    // Nothing in this read turns streaming on again, so a sensor that was running stays stopped
    // until imx179_stream_on_off starts it.
    static const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } setup[] = {
        {REG_STREAM, 0x00, "i2c_write_reg(i2c_c, 0x0100, 0x00)"},
        {0x3382, 0x05, "i2c_write_reg(i2c_c, 0x3382, 0x05)"},
        {0x3383, 0xA0, "i2c_write_reg(i2c_c, 0x3383, 0xA0)"},
        {0x3368, 0x18, "i2c_write_reg(i2c_c, 0x3368, 0x18)"},
        {0x3369, 0x00, "i2c_write_reg(i2c_c, 0x3369, 0x00)"},
        {0x3380, 0x08, "i2c_write_reg(i2c_c, 0x3380, 0x08)"},
        {REG_OTP_ENABLE, 0x01, "i2c_write_reg(i2c_c, 0x3400, 0x01)"},
        {REG_OTP_PAGE, 0x0C, "i2c_write_reg(i2c_c, 0x3402, 0x0C)"},
    };
    int ret = 0;
    for (const auto &s : setup) {
        ret = i2c_write_reg(&cis->i2c_c, s.reg, s.val);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_TAG, s.text);
            os_free(imx179_otp);
            return ret;
        }
    }
    // Starts at page 12 because the last setup row has just selected it; the first read below
    // therefore needs no page write. Changing that row means changing this value too.
    imx179_otp_reader r = {.cis = cis, .page = 12, .sum = 0, .fn = CIS_FN_HERE};
    uint8_t checksum = 0;
    uint32_t bank = 1;
    // The second bank is tried first and wins when it is written. A stored checksum is a remainder
    // plus 1, so it lies between 1 and 255, and a 0 here means that the bank was never burned.
    ret = imx179_otp_read_byte(&r, 12, 0x3443, &checksum);
    if (ret == 0 && checksum != 0) {
        ISP_LOGI(IMX179_TAG, "read second otp value\n");
    } else if (ret == 0) {
        ISP_LOGI(IMX179_TAG, "read first otp value\n");
        bank = 0;
        ret = imx179_otp_read_byte(&r, 6, 0x3421, &checksum);
        // Both banks are empty: there is nothing to read, and the call fails without touching the
        // cache.
        if (ret == 0 && checksum == 0) {
            ISP_LOGE(IMX179_TAG, "this imx179 module doesn't burn otp.\n");
            os_free(imx179_otp);
            return -1;
        }
    }
    const imx179_otp_bank &b = s_imx179_banks[bank];
    uint32_t off = 0;
    // A read error from the bank choice above also arrives here; ret then keeps this loop and the
    // steps after it from running, and the error leaves through the common exit below.
    for (uint32_t i = 0; ret == 0 && i < b.nruns; i++) {
        ret = imx179_otp_read_run(&r, b.runs[i], imx179_otp + off, off);
        off += b.runs[i].len;
    }
    if (ret == 0) {
        // The tail continues where the runs ended, at offset 384 for bank 1 and 350 for bank 2,
        // and completes the 413 bytes in both.
        ret = imx179_otp_read_run(&r, s_imx179_bank_tail[bank], imx179_otp + off, off);
        off += s_imx179_bank_tail[bank].len;
    }
    if (ret == 0) {
        ret = imx179_otp_read_byte(&r, b.sum_page, b.sum_reg, &checksum);
    }
    if (ret != 0) {
        os_free(imx179_otp);
        return ret;
    }
    // Only the 13 head bytes and the checksum result are kept, everything else in the record being
    // zero. The lens-shading bytes were read just because the checksum covers them.
    memset(s_imx179_otp, 0, sizeof(s_imx179_otp));
    memcpy(s_imx179_otp, imx179_otp, IMX179_OTP_HEAD_BYTES);
    // A byte sum of 1000 leaves 235 after division by 255, so 236 must be stored. A mismatch is no
    // error: the head is kept, the flag becomes 0, and whoever uses the record has to look at it.
    uint8_t valid = checksum == (r.sum % 255u) + 1u ? 1 : 0;
    s_imx179_otp[IMX179_OTP_VALID_OFFSET] = valid;
    const uint8_t *o = imx179_otp;
    // The value logged as checksum is the match flag, 1 or 0, not the byte read from the sensor.
    ISP_LOGI(IMX179_TAG, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n", o[0], o[1],
             o[2], o[3], o[4], valid);
    ISP_LOGI(IMX179_TAG, "iso = %d, gain_r = %d, gain_g = %d, gain_b = %d\n", o[5] << 8 | o[6], o[7] << 8 | o[8],
             o[9] << 8 | o[10], o[11] << 8 | o[12]);
    // A failed free makes the whole read fail, so imx179_get_otp does not mark the cache as filled
    // and the next call reads the sensor again.
    if (os_free(imx179_otp) != 0) {
        ISP_LOG_FAILED(IMX179_TAG, "os_free(imx179_otp)");
        return -1;
    }
    return 0;
}

// Reads the fuse id into a full OTP record: eight bytes from three register ranges, placed without
// gaps at offsets 14664 to 14671. The record must reach at least that far. An invalid argument is
// answered with a positive 22.
static int imx179_get_fuseid(cis_dev_t *cis, uint8_t *record)
{
    if (cis == nullptr || record == nullptr) {
        return 22;
    }
    static const struct {
        uint16_t base_addr;
        uint32_t offset;
        uint32_t length;
    } fuseid_info[3] = {{0x0001, 14664, 5}, {0x0007, 14669, 1}, {0x0008, 14670, 2}};
    for (const auto &f : fuseid_info) {
        int ret = i2c_block_read_reg(&cis->i2c_c, f.base_addr, record + f.offset, f.length);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_TAG, "i2c_block_read_reg(&cis->i2c_c, fuseid_info[idx].base_addr, "
                                       "fuseid_info[idx].buf, fuseid_info[idx].length)");
            return ret;
        }
    }
    return 0;
}

// Hands out the OTP record, reading the sensor on the first call and the cache afterwards. The
// fuse id is not cached: it is read on each call and put into the caller's copy, so the sensor
// must answer even when the cache is filled. The caller's buffer must hold CIS_OTP_SIZE bytes.
static int imx179_get_otp(cis_dev_t *cis, void *otp)
{
    IMX179_CHECK(cis != nullptr);
    if (otp == nullptr) {
        ISP_LOGE(IMX179_TAG, "imx179_get_otp copy failed\n\n");
        return CIS_EINVAL;
    }
    // The flag is tested and set under the lock, so two callers arriving together do not both run
    // the page-by-page read, whose window is a single shared state in the sensor.
    cis_otp_lock(IMX179_TAG, cis_op(cis, "get_otp", __func__));
    int ret = 0;
    if (!s_imx179_otp_valid) {
        // Whatever went wrong in the read, the caller gets CIS_EINVAL. The flag stays false, so
        // the next call tries again.
        if (imx179_read_otp(cis) != 0) {
            ISP_LOGE(IMX179_TAG, "imx179_read_otp failed\n\n");
            ret = CIS_EINVAL;
        } else {
            s_imx179_otp_valid = true;
        }
    }
    cis_otp_unlock(IMX179_TAG, cis_op(cis, "get_otp", __func__));
    if (ret != 0) {
        return ret;
    }
    memcpy(otp, s_imx179_otp, CIS_OTP_SIZE);
    // A fuse id that failed to read is answered: the record would carry the
    // cache's bytes (zeros after an OTP read) as the sensor's fuse id.
    return imx179_get_fuseid(cis, static_cast<uint8_t *>(otp));
}

// Fills the cache from the caller, after which imx179_get_otp no longer reads the sensor's OTP and
// takes only the fuse id from it. The source must hold CIS_OTP_SIZE bytes, and its contents,
// including the checksum flag, are taken over unchecked.
static int imx179_set_otp(cis_dev_t *cis, const void *otp)
{
    if (cis == nullptr || otp == nullptr) {
        return 22;
    }
    memcpy(s_imx179_otp, otp, CIS_OTP_SIZE);
    s_imx179_otp_valid = true;
    return 0;
}

// ---- table and objects -----------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, set_fmt, cis_drv_set_fmt)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_expo_lines, cis_drv_get_expo_lines)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, select_fmt, cis_drv_select_fmt)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_sensor_inner_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, set_sensor_info, cis_drv_set_sensor_info)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(imx179, IMX179_TAG, release, cis_drv_release)

static const cis_ops_t imx179_ops = {
    .get_chip_id = imx179_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx179, get_bayer_pattern),
    .init_i2c_regs = imx179_init_i2c_regs,
    .stream_on_off = imx179_stream_on_off,
    .color_bar_on_off = imx179_color_bar_on_off,
    .set_fmt = CIS_ENTRY(imx179, set_fmt),
    .get_cur_fmt = CIS_ENTRY(imx179, get_cur_fmt),
    .get_otp = imx179_get_otp,
    .set_otp = imx179_set_otp,
    .set_expo_iso = imx179_set_expo_gain,
    .set_expo_iso2 = imx179_set_expo_gain,
    .i2c_read = CIS_ENTRY(imx179, i2c_read),
    .i2c_write = CIS_ENTRY(imx179, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(imx179, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx179, csi2if_disable),
    .set_expo = imx179_set_expo,
    .set_gain = imx179_set_gain,
    .get_min_frame_interval = CIS_ENTRY(imx179, get_min_frame_interval),
    .set_frame_interval = imx179_set_frame_interval,
    .get_active_pixel_size = imx179_get_active_pixel_size,
    .get_one_line_expo_us = CIS_ENTRY(imx179, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx179, get_expo_lines),
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx179, get_min_vblank),
    .get_alpha = imx179_get_alpha,
    .select_fmt = CIS_ENTRY(imx179, select_fmt),
    .get_scale_ratio = CIS_ENTRY(imx179, get_sensor_inner_scale_ratio),
    .get_vts = CIS_ENTRY(imx179, get_vts),
    .set_sensor_info = CIS_ENTRY(imx179, set_sensor_info),
    .open = CIS_ENTRY(imx179, open),
    .release = CIS_ENTRY(imx179, release),
    .dump = cis_drv_dump,
};

// Initializer for one device object. The objects differ in name, device id and the two overrides,
// and share the bus address, the operations and s_imx179_priv. The mode table starts out empty, so
// a mode has to be supplied before operations that need one can succeed.
#define IMX179_OBJ(obj_name, dev_id, i2c_ovr, csi_ovr)                                                      \
    {                                                                                                      \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {}, .ois_name = {},           \
        .i2c_override = (i2c_ovr),                                                                         \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},      \
                          .mutex = nullptr},                                                               \
                  .addr = IMX179_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,         \
                  .adapter = nullptr},                                                                     \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = (csi_ovr), .csi2if = nullptr, \
        .flash = nullptr, .ops = &imx179_ops, .list = {}, .priv = &s_imx179_priv, .error_bits = 0, .cam_id = 0, \
        .info = nullptr, .info_cnt = 0                                                                     \
    }

// Two pairs: the first on SENSOR_B without overrides of its own (-1), the second on SENSOR_C with
// ISP_CSI2IF_C. Within a pair only the name differs.
cis_dev_t imx179_cis_dev_SUNNY = IMX179_OBJ("IMX179_SUNNY", SENSOR_B, -1, -1);
cis_dev_t imx179_cis_dev_LITEON = IMX179_OBJ("IMX179_LITEON", SENSOR_B, -1, -1);
cis_dev_t imx179_cis_dev_a_SUNNY = IMX179_OBJ("IMX179_SUNNY", SENSOR_C, 0, ISP_CSI2IF_C);
cis_dev_t imx179_cis_dev_a_LITEON = IMX179_OBJ("IMX179_LITEON", SENSOR_C, 0, ISP_CSI2IF_C);

// Registers the four objects, the SENSOR_B pair on ISP_I2C_2 and the SENSOR_C pair on ISP_I2C_1.
// The first failure ends the loop, and its code becomes the result.
int imx179_module_init(void)
{
    static const struct {
        cis_dev_t *cis;
        uint32_t i2c_idx;
        const char *text;
    } regs[] = {
        {&imx179_cis_dev_SUNNY, ISP_I2C_2, "_cis_dev_register(&imx179_cis_dev_SUNNY, ISP_I2C_2)"},
        {&imx179_cis_dev_LITEON, ISP_I2C_2, "_cis_dev_register(&imx179_cis_dev_LITEON, ISP_I2C_2)"},
        {&imx179_cis_dev_a_SUNNY, ISP_I2C_1, "_cis_dev_register(&imx179_cis_dev_a_SUNNY, ISP_I2C_1)"},
        {&imx179_cis_dev_a_LITEON, ISP_I2C_1, "_cis_dev_register(&imx179_cis_dev_a_LITEON, ISP_I2C_1)"},
    };
    for (const auto &r : regs) {
        int ret = _cis_dev_register(r.cis, r.i2c_idx);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_TAG, r.text);
            return ret;
        }
    }
    return 0;
}

// Counterpart of imx179_module_init: an object added to the table there needs its line here as
// well.
void imx179_module_exit(void)
{
    _cis_dev_unregister(&imx179_cis_dev_SUNNY);
    _cis_dev_unregister(&imx179_cis_dev_LITEON);
    _cis_dev_unregister(&imx179_cis_dev_a_SUNNY);
    _cis_dev_unregister(&imx179_cis_dev_a_LITEON);
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX179, imx179_module_init, imx179_module_exit);
