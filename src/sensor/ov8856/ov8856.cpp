// OV8856 sensor driver: one fixed-focus module in the second position, two
// CSI-2 lanes, exposure and gain under group hold, lens shading loaded from
// its OTP at the first init.
#include "sensor/ov8856/ov8856.h"

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "sensor/ov8856/ov8856_regs.h"
#include "sensor/ov_common.h"

// Drives the sensor through a table of operations, some written here and the others taken from
// shared driver and template code that this file configures with tables. The device object points
// to its private state, which holds the current row index, the requested exposure lines and the
// frame length, and leads on to the mode rows. Choosing a format sets the row index, and the
// exposure and frame-interval calls then use that row to turn microseconds into lines. Register
// updates that belong together are recorded as a group and launched at the end, or abandoned when
// a write fails. Registration at device init makes the object available.
#define OV8856_TAG "CIS_OV8856"

#define OV8856_I2C_ADDR 0x10u
// Compared as one 24-bit value assembled from three ID registers, high to low: 0x00, 0x88, 0x5A.
#define OV8856_CHIP_ID 0x00885Au
#define OV8856_LANES 2u
#define OV8856_ALPHA 4u
#define OV8856_ACTIVE_W 3264u
#define OV8856_ACTIVE_H 2448u
#define OV8856_COLOR_BAR 0x5E00u
// The family's registers under this sensor's names.
#define OV8856_SW_STANDBY OV_REG_STREAM
#define OV8856_EXPO_H OV_REG_EXPO
#define OV8856_AGAIN_H OV_REG_AGAIN_H
#define OV8856_AGAIN_L OV_REG_AGAIN_L
#define OV8856_DGAIN_H OV_REG_DGAIN_H
#define OV8856_DGAIN_L OV_REG_DGAIN_L
#define OV8856_VTS_HIGH OV_REG_VTS
// Lines by which the frame length must exceed the exposure. An exposure of 2000 lines therefore
// needs a frame of at least 2006.
#define OV8856_VTS_MARGIN 6u
// This is 0xFFFFF less the margin of 6, so lines plus margin stays within 20 bits. Shifted left by
// 4 it gives 0xFFFF90, which still fits the three exposure bytes.
#define OV8856_MAX_LINES 0xFFFF9u
#define OV8856_BAYER 3u

// Works on true arrays only; given a pointer it would divide the pointer's size and yield a wrong
// count.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// ---- modes ---------------------------------------------------------------------------------------

#define OV8856_ROW(w, h, ll, fl, asp, umode, fi, vb)                                                      \
    {                                                                                                     \
        .width = (w), .height = (h), .line_length = (ll), .frame_length = (fl), .bayer = OV8856_BAYER,       \
        .aspect = (asp), .mode = (umode), .bits = 10, .min_frame_interval = (fi), .min_vblank = (vb),      \
        .scenario_id = 0, .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,     \
        .count = 54, .count_reserved = 0                                                                  \
    }

// Row order matters: the index also picks the register list in s_ov8856_cfgs, and select_fmt names
// row 4 by number. Rows 2 and 3 have the same geometry and timing and differ in the mode value, 0
// or 4, and in the list, where row 3 takes the mirror one. The table is not const because
// select_fmt stores the bit depth in the chosen row. The last figure is close to the blanking time
// in microseconds: row 0 has 1282 - 1224 = 58 blank lines of about 26 us, which is 1508.
static cis_info_t ov8856_info[5] = {
    OV8856_ROW(1632, 1224, 3900, 1282, 1, 0, 33333, 1508),
    OV8856_ROW(3264, 1840, 2536, 1970, 0, 0, 33311, 2197),
    OV8856_ROW(3264, 2448, 1932, 3726, 1, 0, 50000, 17146),
    OV8856_ROW(3264, 2448, 1932, 3726, 1, 4, 50000, 17146),
    OV8856_ROW(1920, 1440, 2436, 1970, 1, 0, 33333, 8962),
};
// The register list of each row (the rows keep no firmware addresses).
static const cis_reg_cfg_t *const s_ov8856_cfgs[5] = {ov8856_1632x1224, ov8856_3264x1840, ov8856_3264x2448,
                                                      ov8856_3264x2448_mirror, ov8856_1920x1440};

// ---- capabilities --------------------------------------------------------------------------------

static const int32_t s_position = 1;
static const float s_aperture = 2.0f;
static const int32_t s_focus = 27;
static uint8_t s_facing;         // zero-initialised, never written
static float s_min_focus;        // zero-initialised, never written
static const int32_t s_orientation = 270;
static const float s_focal_length = 2.82f;
static uint8_t s_flash;          // zero-initialised, never written
static uint8_t s_af_modes;       // zero-initialised, never written
// Width and height alternate, so the 26 values are 13 sizes. The line break falls inside the 176 x
// 144 pair. Add or remove values in pairs and change the count in the capability table with them.
static const int32_t s_processed_sizes[26] = {640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
                                              144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480};
// Eight width and height pairs, counted as 16 single values in the capability table.
static const int32_t s_jpeg_sizes[16] = {640, 480, 2592, 1952, 3264, 1840, 3264, 2448,
                                         2448, 2448, 320, 240, 1280, 720, 1920, 1080};
static const float s_physical_size[2] = {3.67f, 2.76f};
// One array answers three capability keys below, so a change here changes all three answers.
static const int32_t s_pixel_array[2] = {OV8856_ACTIVE_W, OV8856_ACTIVE_H};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each entry holds a key, a pointer to the value, the size of one element in bytes and the number
// of elements. Sizes and counts are typed by hand and must agree with the arrays above:
// s_iso_values is 6 elements of 1 byte, s_physical_size 2 elements of 4. The entries point at
// static storage, so the values stay valid for the whole run.
static const cis_caps_t ov8856_capability[18] = {
    {0x80000001u, &s_position, 4, 1},
    {0x00080000u, &s_aperture, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},
    {0x00080005u, &s_facing, 1, 1},
    {0x00090005u, &s_min_focus, 4, 1},
    {0x000E000Eu, &s_orientation, 4, 1},
    {0x00070003u, &s_orientation, 4, 1},
    {0x00090002u, &s_focal_length, 4, 1},
    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, &s_af_modes, 1, 1},
    {0x000D0006u, s_processed_sizes, 4, 26},
    {0x000D0003u, s_jpeg_sizes, 4, 16},
    {0x000F0005u, s_physical_size, 4, 2},
    {0x000F0006u, s_pixel_array, 4, 2},
    {0x000F0000u, s_pixel_array, 4, 2},
    {0x000D0008u, s_pixel_array, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// Declared ahead because the template table below takes the addresses of both hooks before their
// bodies appear.
static int ov8856_first_init(cis_dev_t *cis, cis_fn_t fn);
static int ov8856_after_list(cis_dev_t *cis, cis_fn_t fn);

// The init list reaches the sensor once per run.
static uint8_t s_init_pending = 1;

static const cis_tmpl_t s_ov8856_tmpl = {
    .drv = {.tag = OV8856_TAG, .flags = CIS_DRV_POWER_SLOT | CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS, .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = ov8856_info, .modes_cnt = ARRAY_COUNT(ov8856_info),
            .idx_fail_text = "idx >= array_count(ov8856_info)", .walk_fail_text = "i == array_count(ov8856_info)",
            .prefix = "ov8856"},
    // set_fmt is the template's (select_fmt adds the video request below).
    .tflags = CIS_TMPL_LOG_SET_REQ | CIS_TMPL_RESERVED_MATCH,
    .lists = s_ov8856_cfgs,
    .init = ov8856_init,
    .init_cnt = ARRAY_COUNT(ov8856_init),
    .init_pending = &s_init_pending,
    .init_fail_text = "i2c_write_reg(&cis->i2c_c, ov8856_init[i].addr, ov8856_init[i].val)",
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, ov8856_info[idx].cfgs[i].addr, ov8856_info[idx].cfgs[i].val)",
    .first_init = ov8856_first_init,
    .after_list = ov8856_after_list,
    .stream_reg = OV8856_SW_STANDBY,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    .fl_reg = OV8856_VTS_HIGH,
    .fl_adjust = -1,
    .fl_max = 0,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, OV8856_VTS_HIGH, wr_buf, wr_len)",
    .active_w = OV8856_ACTIVE_W,
    .active_h = OV8856_ACTIVE_H,
    .alpha = OV8856_ALPHA,
    .power_on_text = nullptr,
    .power_off_text = nullptr,
    .otp = reinterpret_cast<uint8_t *>(&ov8856_otp_infor),
    .otp_valid = &ov8856_otp_valid,
    .read_otp = ov8856_otp_reader,
    .otp_copied = ov_otp_copied,
    .hit_log = {CIS_HIT_SIZE | CIS_HIT_DEBUG, CIS_HIT_SIZE | CIS_HIT_DEBUG},
};

// The mutable state of the one device. Index 0 makes the 1632 x 1224 row current until a format is
// chosen. While vts is still 0, even an exposure of 0 lines is below the margin test in
// ov8856_write_expo, so the frame length is written along with it.
static cis_priv_t s_ov8856_priv = {
    .idx = 0,
    .nr_lane = OV8856_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = ov8856_capability,
    .caps_cnt = ARRAY_COUNT(ov8856_capability),
    CIS_CACHES_NONE,
    .drv = &s_ov8856_tmpl.drv,
};

// Returns from the function that uses it, so it fits only functions with an int result and must
// come before anything that would need undoing. The do/while wrapper makes it a single statement
// that takes a semicolon, also under an unbraced if.
#define OV8856_CHECK(cond)                               \
    do {                                                 \
        if (!(cond)) {                                   \
            ISP_LOGE(OV8856_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                           \
        }                                                \
    } while (0)

// ---- identification, init, stream ---------------------------------------------------------------

static const ov_chip_id_t s_ov8856_id = {
    .id = OV8856_CHIP_ID,
    .tries = 5,
    .nregs = 3,
    .remoteio_ends = true,
    .read_text = {"(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, OV8856_CHIP_ID_HIGH, &val_0)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, OV8856_CHIP_ID_MID, &val_1)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, OV8856_CHIP_ID_LOW, &val_2)"},
    .info_fmt = "ov8856_get_chip_id",
    .tries_text = "ov8856_get_chip_id try 5 times ,but failed",
    .mismatch_text = "OV8856_CHIP_ID != *chip_id",
};

// The probe does the reading, guided by s_ov8856_id, and its result goes straight to
// ov_chip_id_result together with the same record. That second call decides the value returned
// here.
static int ov8856_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    OV8856_CHECK(cis != nullptr && chip_id != nullptr);
    return ov_chip_id_result(cis, ov_probe_chip_id(cis, chip_id, &s_ov8856_id), &s_ov8856_id);
}

// After the init list: the lens shading from the OTP, when its group checked.
static int ov8856_first_init(cis_dev_t *cis, cis_fn_t fn)
{
    CIS_LOGI_FN(OV8856_TAG, fn, "ov8856_init_i2c_regs checksum %d\n", ov8856_otp_lsc_flag());
    // A flag other than 1 is no error: the shading load is skipped and init carries on with result
    // 0. Any failure of the load itself is reported as CIS_EINVAL, whatever code it returned.
    if (ov8856_otp_lsc_flag() == 1 && ov8856_otp_set_lsc(cis) != 0) {
        CIS_LOGE_FN(OV8856_TAG, fn, "ov8856_otp_set_lsc failed\n");
        return CIS_EINVAL;
    }
    return 0;
}

// The hook only logs the current row index; it writes no register and cannot fail.
static int ov8856_after_list(cis_dev_t *cis, cis_fn_t fn)
{
    CIS_LOGI_FN(OV8856_TAG, fn, "ov8856_init_i2c_regs idx %d\n", (int)cis_priv(cis)->idx);
    return 0;
}

// Any nonzero on_off counts as on and writes 0x80 to the whole register; zero writes 0x00.
static int ov8856_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    OV8856_CHECK(cis != nullptr);
    return ov_write(cis, OV8856_COLOR_BAR, on_off != 0 ? 0x80 : 0x00,
                    "i2c_write_reg(&cis->i2c_c, OV8856_COLOR_BAR, on_off ? 0x80 : 0x00)");
}

// ---- formats -------------------------------------------------------------------------------------

// The template's select_fmt with one rule of this driver: the 1080p video
// request takes the 4:3 1920 x 1440 row, whatever the scan found (the scan's
// hit is still logged).
static int ov8856_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                             uint32_t min_h, uint32_t mode)
{
    OV8856_CHECK(cis != nullptr);
    // The bit depth is tested before the scan, so a refused depth leaves both the row index and
    // the table untouched.
    if (!ov_fmt_bits_ok(cis, bits)) {
        return CIS_EINVAL;
    }
    cis_drv_log_fmt_request(OV8856_TAG, max_w, max_h, min_w, min_h, mode, true);
    const uint32_t n = ARRAY_COUNT(ov8856_info);
    // Yields the index of the matching row, or n when no row fits, which is why i is compared with
    // n before it is used as an index.
    uint32_t i = cis_tmpl_fmt_scan(ov8856_info, n, 0, max_w, max_h, min_w, min_h, mode, CIS_FMT_RANGE | CIS_FMT_MODE4);
    if (i < n) {
        ISP_LOGI(OV8856_TAG, "fmt idx = %d, sw=%d, sh=%d\n", (int)i, (int)ov8856_info[i].width,
                 (int)ov8856_info[i].height);
    }
    if (cis_fmt_video_request(max_w, max_h, min_w, min_h, mode)) {
        i = 4;
    }
    // Tested after the video override, so a 1080p video request succeeds even when the scan found
    // nothing. Other misses return 1 and keep the previous row index.
    if (i >= n) {
        ISP_LOG_FAILED(OV8856_TAG, "i == array_count(ov8856_info)");
        return 1;
    }
    // From here on the exposure and interval calls compute with this row. No register is written
    // by this function.
    cis_priv(cis)->idx = i;
    // Stored in the shared table, so the depth stays with the row until another selection of the
    // same row replaces it.
    ov8856_info[i].bits = bits;
    ISP_LOGD(OV8856_TAG, "fmt idx = %d\n", (int)i);
    return 0;
}

// ---- exposure, gain, frame length ----------------------------------------------------------------

static int ov8856_write_gain(cis_dev_t *cis, const ov_gain_t &g, cis_fn_t fn)
{
    // Each 12-bit gain is split into a high nibble and a low byte: 0x1F0 is written as 0x01, then
    // 0xF0. The four writes run in sequence and stop at the first failure, whose code is returned,
    // so earlier halves may already have been sent. Callers that need the values to take effect
    // together must open a group first.
    int ret = ov_write_fn(fn, cis, OV8856_AGAIN_H, (uint8_t)((g.again >> 8) & 0x0F),
                       "i2c_write_reg(&cis->i2c_c, OV8856_AGAIN_H, (again_global >> 8)& 0x0F)");
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV8856_AGAIN_L, (uint8_t)(g.again & 0xFF),
                       "i2c_write_reg(&cis->i2c_c, OV8856_AGAIN_L, again_global & 0xFF)");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV8856_DGAIN_H, (uint8_t)((g.dgain >> 8) & 0x0F),
                       "i2c_write_reg(&cis->i2c_c, OV8856_DGAIN_H, (dgain_global >> 8)& 0x0F)");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV8856_DGAIN_L, (uint8_t)(g.dgain & 0xFF),
                       "i2c_write_reg(&cis->i2c_c, OV8856_DGAIN_L, dgain_global & 0xFF)");
    }
    return ret;
}

// Frame-length extension, then the exposure (L << 4 in three bytes).
static int ov8856_write_expo(cis_dev_t *cis, uint32_t lines, cis_fn_t fn)
{
    cis_priv_t *priv = cis_priv(cis);
    // The frame is only ever lengthened here. With vts at 1970, 2000 lines need 2006, so the bytes
    // 0x07 and 0xD6 are written and vts becomes 2006. A following call with 1000 lines needs just
    // 1006 and leaves the longer frame in place; ov8856_set_frame_interval is the call that can
    // shorten it.
    if (priv->vts < lines + OV8856_VTS_MARGIN) {
        // The 16-bit register takes the longest frame it holds rather than the
        // low bits of a longer one (a frame of a few lines).
        uint32_t vts = cis_drv_field16(lines + OV8856_VTS_MARGIN);
        uint8_t new_vts[2] = {(uint8_t)(vts >> 8), (uint8_t)vts};
        int ret = ov_block_write_fn(fn, cis, OV8856_VTS_HIGH, new_vts, 2,
                                 "i2c_block_write_reg(&cis->i2c_c, OV8856_VTS_HIGH, new_vts, 2)");
        // A failed extension ends the call before the exposure is written, so no exposure is sent
        // that the frame has not been made long enough for.
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = lines + OV8856_VTS_MARGIN;
    }
    // The low four bits of the register value are left at zero. For 2000 lines this is 32000, or
    // 0x007D00, sent as 0x00, 0x7D, 0x00. The shift loses nothing because callers pass a count
    // already limited by ov8856_clamp_lines.
    uint32_t v = lines << 4;
    uint8_t new_line[3] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    return ov_block_write_fn(fn, cis, OV8856_EXPO_H, new_line, 3,
                             "i2c_block_write_reg(&cis->i2c_c, OV8856_EXPO_H, new_line, 3)");
}

// The exposure programmed: at most 0xFFFF9 lines.
static uint32_t ov8856_clamp_lines(uint32_t lines)
{
    return lines > OV8856_MAX_LINES ? OV8856_MAX_LINES : lines;
}

// Sets exposure and gain in one call, the frame length going first if it must grow. Everything
// that can be refused without touching the sensor, a missing mode or a gain out of range, is
// checked before the first write. A refused gain therefore drops the exposure too, although the
// result is 0.
static int ov8856_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    OV8856_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    ov_gain_t g;
    // Out of range: logged and skipped with result 0, nothing written.
    if (!ov_gain_split(gain, &g)) {
        ISP_LOGE(OV8856_TAG, "ISP set gain error\n");
        return 0;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    // The request is remembered before clamping and before any write, so expo_lines may exceed
    // what is programmed and is kept even when a write fails.
    priv->expo_lines = lines;
    lines = ov8856_clamp_lines(lines);
    // Only the exact value 1 asks for a group; any other value sends the writes directly, without
    // start or launch.
    bool hold = group_hold == 1;
    int ret = hold ? ov_group_start(cis) : 0;
    if (ret != 0) {
        return ret;
    }
    ret = ov8856_write_expo(cis, lines, CIS_FN_HERE);
    if (ret == 0) {
        ret = ov8856_write_gain(cis, g, CIS_FN_HERE);
    }
    // Without a group there is nothing to abandon, and writes made before the failure stay in the
    // sensor.
    if (ret != 0) {
        if (hold) {
            // Left recording, the group would swallow every later write.
            ov_group_abandon(cis);
        }
        return ret;
    }
    // The launch runs only for a group that was started above; its failure is passed on as the
    // result.
    if (hold && (ret = ov_group_launch(cis)) != 0) {
        return ret;
    }
    // Reached on success as well, despite the error level. The lines figure is the shifted
    // register value, so 2000 lines print as 32000, and the last figure is the row's own frame
    // length, not the current vts.
    ISP_LOGE(OV8856_TAG, "idx=%u, usecs = %u, gain=%u, lines=%u,min_f=%u,_bast_vts =%u \n", (unsigned)priv->idx,
             (unsigned)usecs, (unsigned)gain, (unsigned)(lines << 4), (unsigned)mode->min_frame_interval,
             (unsigned)mode->frame_length);
    return 0;
}

// The exposure half of ov8856_set_expo_gain, always in a group. Frame length and exposure are
// recorded together, so a longer exposure does not take effect ahead of the frame that has to
// contain it.
static int ov8856_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    OV8856_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    priv->expo_lines = lines;
    int ret = ov_group_start(cis);
    if (ret != 0) {
        return ret;
    }
    // Clamped for the registers only; expo_lines above keeps the full count.
    ret = ov8856_write_expo(cis, ov8856_clamp_lines(lines), CIS_FN_HERE);
    if (ret != 0) {
        // Left recording, the group would swallow every later write.
        ov_group_abandon(cis);
        return ret;
    }
    return ov_group_launch(cis);
}

// The gain half of ov8856_set_expo_gain, always in a group so that the four register writes act as
// one. It needs no current mode, since gain does not depend on line timing, and leaves the private
// state alone.
static int ov8856_set_gain(cis_dev_t *cis, uint32_t gain)
{
    OV8856_CHECK(cis != nullptr);
    ov_gain_t g;
    // Out of range: logged and skipped with result 0, nothing written.
    if (!ov_gain_split(gain, &g)) {
        ISP_LOGE(OV8856_TAG, "ISP set gain error\n");
        return 0;
    }
    // Started only after the gain has been split, so the early return for a refused gain leaves no
    // group open.
    int ret = ov_group_start(cis);
    if (ret != 0) {
        return ret;
    }
    ret = ov8856_write_gain(cis, g, CIS_FN_HERE);
    if (ret != 0) {
        // Left recording, the group would swallow every later write.
        ov_group_abandon(cis);
        return ret;
    }
    return ov_group_launch(cis);
}

// Sets the frame length from an interval and, unlike ov8856_write_expo, may lower it as well as
// raise it. It does not look at the current exposure; the next exposure written extends the frame
// again if it needs more lines.
static int ov8856_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    OV8856_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    int ret = ov_group_start(cis);
    if (ret != 0) {
        return ret;
    }
    // One line below the row's own frame length at its minimum interval;
    // `vts` takes the count as computed (an interval of 0 gives -1).
    uint32_t vts = cis_drv_interval_vts(mode, usecs, -1);
    // The 16-bit register takes the longest frame it holds rather than the
    // low bits of a longer count.
    uint32_t reg = cis_drv_field16(vts);
    // High byte first. In row 0 an interval of 33333 us gives 1282 - 1 = 1281 lines, sent as 0x05
    // and 0x01.
    uint8_t wr_buf[2] = {(uint8_t)(reg >> 8), (uint8_t)reg};
    ret = ov_block_write(cis, OV8856_VTS_HIGH, wr_buf, 2, "i2c_block_write_reg(&cis->i2c_c, OV8856_VTS_HIGH, wr_buf, wr_len)");
    if (ret != 0) {
        // Left recording, the group would swallow every later write.
        ov_group_abandon(cis);
        return ret;
    }
    ret = ov_group_launch(cis);
    // The new length is remembered only after the launch has succeeded, because ov8856_write_expo
    // relies on vts to decide whether the frame must grow. After a failure the old value stays.
    if (ret == 0) {
        cis_priv(cis)->vts = vts;
    }
    return ret;
}

// ---- table, object, module -----------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, power_on_off, cis_drv_power_on_off)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, init_i2c_regs, cis_tmpl_init_i2c_regs)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, stream_on_off, cis_tmpl_stream_on_off)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_otp, cis_tmpl_get_otp)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, set_otp, cis_tmpl_set_otp)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(ov8856, OV8856_TAG, release, cis_drv_release)

static const cis_ops_t ov8856_ops = {
    .get_chip_id = ov8856_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(ov8856, get_bayer_pattern),
    .power_on_off = CIS_ENTRY(ov8856, power_on_off),
    .init_i2c_regs = CIS_ENTRY(ov8856, init_i2c_regs),
    .stream_on_off = CIS_ENTRY(ov8856, stream_on_off),
    .color_bar_on_off = ov8856_color_bar_on_off,
    .set_fmt = CIS_ENTRY(ov8856, set_fmt),
    .get_cur_fmt = CIS_ENTRY(ov8856, get_cur_fmt),
    .get_otp = CIS_ENTRY(ov8856, get_otp),
    .set_otp = CIS_ENTRY(ov8856, set_otp),
    .get_otp_info = ov8856_get_otp_info,
    .set_expo_iso = ov8856_set_expo_gain,
    .set_expo_iso2 = ov8856_set_expo_gain,
    .i2c_read = CIS_ENTRY(ov8856, i2c_read),
    .i2c_write = CIS_ENTRY(ov8856, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(ov8856, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(ov8856, csi2if_disable),
    .set_expo = ov8856_set_expo,
    .set_gain = ov8856_set_gain,
    .get_min_frame_interval = CIS_ENTRY(ov8856, get_min_frame_interval),
    .set_frame_interval = ov8856_set_frame_interval,
    .get_active_pixel_size = CIS_ENTRY(ov8856, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(ov8856, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(ov8856, get_expo_lines),
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(ov8856, get_min_vblank),
    .get_alpha = CIS_ENTRY(ov8856, get_alpha),
    .select_fmt = ov8856_select_fmt,
    .get_scale_ratio = CIS_ENTRY(ov8856, get_scale_ratio),
    .get_vts = CIS_ENTRY(ov8856, get_vts),
    .open = CIS_ENTRY(ov8856, open),
    .release = CIS_ENTRY(ov8856, release),
    .dump = cis_drv_dump,
};

// The object handed to registration, with static lifetime and links to the operations and the
// private state above. That state is a single instance, so a second device object would need its
// own, or the two would overwrite each other's row index and frame length.
cis_dev_t ov8856_cis_dev_a = {
    .product_id = 0,
    .product_name = {},
    .name = "OV8856_SUNNY",
    .vcm_name = {},
    .ois_name = {},
    .i2c_override = -1,
    .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_B, .name = nullptr, .ops = nullptr, .node = {}, .mutex = nullptr},
              .addr = OV8856_I2C_ADDR,
              .reserved = 0,
              .flags = 0,
              .speed_cfg = I2C_SPEED_FAST,
              .adapter = nullptr},
    .chromatix = nullptr,
    .vcm = nullptr,
    .ois = nullptr,
    .csi2if_override = -1,
    .csi2if = nullptr,
    .flash = nullptr,
    .ops = &ov8856_ops,
    .list = {},
    .priv = &s_ov8856_priv,
    .error_bits = 0,
    .cam_id = 0,
    .info = nullptr,
    .info_cnt = 0,
};

// Pairs each device object with the I2C bus it is registered on and the text for the log. The init
// and exit functions pass the count 1 as a literal, so another entry means changing both.
static const cis_tmpl_obj_t ov8856_objs[1] = {
    {&ov8856_cis_dev_a, ISP_I2C_2, "_cis_dev_register(&ov8856_cis_dev_a, ISP_I2C_2)"},
};

// The registration result becomes the result of the initcall, so a failure is not hidden here.
static int ov8856_module_init(void)
{
    return cis_tmpl_register(OV8856_TAG, ov8856_objs, 1);
}

// Takes the same table and count as the init function, so whatever was registered there is
// withdrawn here.
static void ov8856_module_exit(void)
{
    cis_tmpl_unregister(ov8856_objs, 1);
}

// The order constant fixes this driver's place among the device initcalls, and the exit function
// is registered along with the init function.
device_initcall_order(DEVICE_ORDER_SENSOR_OV8856, ov8856_module_init, ov8856_module_exit);
