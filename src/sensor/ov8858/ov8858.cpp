// OV8858 sensor driver: one auto-focus module in the first position, four
// CSI-2 lanes, a DW9714 actuator bound at open and parked at release, and a
// reserved complete 1080p setting that starts streaming by itself.
#include "sensor/ov8858/ov8858.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/ov8858/ov8858_regs.h"
#include "sensor/cis_tmpl.h"
#include "sensor/ov_common.h"

// Plugs one sensor module into the shared sensor template by giving it mode rows, register lists,
// capabilities and hooks, and implements the exposure, gain, chip id and actuator calls itself.
// Callers come in through ov8858_ops, held by the device object that module init registers on an
// I2C bus. Mode index, exposure lines and frame length live in s_ov8858_priv and are shared by the
// calls, so an exposure call depends on the mode and frame length set before it. Release reads the
// lens codes from the OTP, parks the lens, waits, and only then runs the template's release.
#define OV8858_TAG "CIS_OV8858"

#define OV8858_I2C_ADDR 0x10u
#define OV8858_CHIP_ID 0x008858u
#define OV8858_LANES 4u
#define OV8858_ALPHA 4u
#define OV8858_ACTIVE_W 3264u
#define OV8858_ACTIVE_H 2448u
#define OV8858_COLOR_BAR 0x0601u
// The longest exposure that still fits the longest frame: 0x7FF7 + the margin of 8 = 0x7FFF, which
// is OV8858_MAX_VTS.
#define OV8858_MAX_LINES 0x7FF7u
#define OV8858_MAX_VTS 0x7FFFu
#define OV8858_VTS_MARGIN 8u
// Time given to the lens after the park code is sent, before the template's release goes on.
#define OV8858_PARK_MS 20u
#define OV8858_BAYER 3u

// Valid for real arrays only; a pointer would silently give a wrong count.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Fills one mode row; the output size equals the mode size, so no row scales. cfgs stays 0 because
// the register lists are found through s_ov8858_cfgs instead, and n is the number of entries in
// the row's list.
#define OV8858_ROW(w, h, ll, fl, asp, umode, fi, vb, n)                                                  \
    {                                                                                                     \
        .width = (w), .height = (h), .line_length = (ll), .frame_length = (fl), .bayer = OV8858_BAYER,       \
        .aspect = (asp), .mode = (umode), .bits = 10, .min_frame_interval = (fi), .min_vblank = (vb),      \
        .scenario_id = 0, .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,     \
        .count = (n), .count_reserved = 0                                                                 \
    }

// Row order is the mode index and must match s_ov8858_cfgs. Intervals are in microseconds, and
// min_vblank goes with them: 3264x2448 has 2780 - 2448 = 332 blank lines of 37453 / 2780, about
// 13.47 us, which is roughly 4470. A change of frame length or interval therefore calls for a new
// min_vblank too.
static cis_info_t ov8858_info[4] = {
    OV8858_ROW(1600, 1200, 2952, 1626, 1, 0, 33333, 8740, 108),
    OV8858_ROW(3264, 1840, 4848, 2024, 0, 0, 34071, 3100, 108),
    OV8858_ROW(1920, 1080, 4336, 2212, 0, CIS_MODE_RESERVED, 33333, 17042, 287),
    OV8858_ROW(3264, 2448, 3880, 2780, 1, 0, 37453, 4470, 108),
};
// Indexed like ov8858_info. Entry 2 is the reserved 1080p list with its 287 entries; a swap here
// without the same swap in the rows would pair a list with another row's count and timing.
static const cis_reg_cfg_t *const s_ov8858_cfgs[4] = {ov8858_1600x1200_30fps, ov8858_3264x1840_30fps,
                                                      ov8858_1920x1080_30fps, ov8858_3264x2448_30fps};

static const float s_physical_size[2] = {3.67f, 2.76f};
static int32_t s_position;       // zero-initialised, never written
static const uint8_t s_facing = 1;
// Width, then height. Three capability entries point to this one pair, so a change shows in all of
// them.
static const int32_t s_pixel_array[2] = {OV8858_ACTIVE_W, OV8858_ACTIVE_H};
// Width and height alternate: 30 values are 15 sizes.
static const int32_t s_processed_sizes[30] = {1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144,
                                              176, 144, 240, 160, 352, 288, 320, 240, 480, 320,
                                              640, 480, 800, 480, 960, 544, 960, 720, 720, 720};
// Width and height alternate here too, 9 sizes in all; the pair 2048x1536 is split across two
// lines.
static const int32_t s_jpeg_sizes[18] = {640, 480, 320, 240, 1280, 720, 1920, 1080, 2048,
                                         1536, 2592, 1952, 3264, 1840, 2448, 2448, 3264, 2448};
static const int32_t s_orientation = 90;
static uint8_t s_flash;          // zero-initialised, never written
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.0f;
static const float s_focal_length = 4.04f;
static const int32_t s_focus = 26;
static const float s_min_focus = 10.0f;

// Each entry is an id, a pointer to the data, the size of one element in bytes and the number of
// elements. The last number counts single values, not pairs, and is kept by hand: adding a size to
// s_jpeg_sizes means raising 18 to 20 here. Both orientation entries share one variable.
static const cis_caps_t ov8858_capability[16] = {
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

// Declared ahead because the template below stores pointers to both hooks, while their bodies need
// helpers that come later.
static int ov8858_first_init(cis_dev_t *cis, cis_fn_t fn);
static int ov8858_after_list(cis_dev_t *cis, cis_fn_t fn);

// The init list reaches the sensor once per run.
static uint8_t s_init_pending = 1;

// What the shared code works from. lists and modes are indexed alike, so they must keep the same
// order and length. fl_adjust and fl_max use the same margin and ceiling as the exposure path,
// which writes the same frame length register. init_pending points at the once-per-run flag, and
// the otp fields hand over the record, its valid flag and the function that reads it.
static const cis_tmpl_t s_ov8858_tmpl = {
    .drv = {.tag = OV8858_TAG, .flags = CIS_DRV_VCM | CIS_DRV_VCM_NAME | CIS_DRV_WRITE_BITS, .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = ov8858_info, .modes_cnt = ARRAY_COUNT(ov8858_info),
            .idx_fail_text = "idx >= array_count(ov8858_info)", .walk_fail_text = "i == array_count(ov8858_info)",
            .prefix = "ov8858"},
    // The receiver is the position's whatever the override; a failing
    // vcm_get fails the open. Both selections log their request; without a
    // row select_fmt looks among the reserved rows in the window.
    .tflags = CIS_TMPL_VCM | CIS_TMPL_VCM_SERVE | CIS_TMPL_LOG_SET_REQ | CIS_TMPL_LOG_SEL_REQ |
              CIS_TMPL_RESERVED_MATCH | CIS_TMPL_RESERVED_PASS,
    .lists = s_ov8858_cfgs,
    .init = ov8858_init,
    .init_cnt = ARRAY_COUNT(ov8858_init),
    .init_pending = &s_init_pending,
    .init_fail_text = "i2c_write_reg(&cis->i2c_c, ov8858_init[i].addr, ov8858_init[i].val)",
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, ov8858_info[idx].cfgs[i].addr, ov8858_info[idx].cfgs[i].val)",
    .first_init = ov8858_first_init,
    .after_list = ov8858_after_list,
    .stream_reg = OV_REG_STREAM,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    .fl_reg = OV_REG_VTS,
    .fl_adjust = OV8858_VTS_MARGIN,
    .fl_max = OV8858_MAX_VTS,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x380E, wr_buf, wr_len)",
    .active_w = OV8858_ACTIVE_W,
    .active_h = OV8858_ACTIVE_H,
    .alpha = OV8858_ALPHA,
    .power_on_text = "ov8858_power_on_off(cis, ON)",
    .power_off_text = "ov8858_power_on_off(cis, OFF)",
    .otp = reinterpret_cast<uint8_t *>(&ov8858_otp_infor),
    .otp_valid = &ov8858_otp_valid,
    .read_otp = ov8858_otp_reader,
    .otp_copied = ov_otp_copied,
    .hit_log = {CIS_HIT_SIZE | CIS_HIT_DEBUG, CIS_HIT_SIZE | CIS_HIT_DEBUG},
};

// The run-time state of the single module. idx starts at 2, the reserved 1920x1080 row. While vts
// is still 0, ov8858_write_expo finds it too short for any exposure and writes a frame length
// first.
static cis_priv_t s_ov8858_priv = {
    .idx = 2,
    .nr_lane = OV8858_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = ov8858_capability,
    .caps_cnt = ARRAY_COUNT(ov8858_capability),
    CIS_CACHES_NONE,
    .drv = &s_ov8858_tmpl.drv,
};

// The lens codes the last release parked at.
static uint32_t otp_af_inf = 0;
// ov8858_get_vcm_code fills both codes or neither, so after a failed read the previous pair
// remains, at first 0. Only otp_af_inf goes into the park.
static uint32_t otp_af_mac = 0;

// Returns from the function that uses it, so it fits only functions returning int and has to come
// before anything that needs undoing. The do/while makes it one statement, usable after an if
// without braces.
#define OV8858_CHECK(cond)                               \
    do {                                                 \
        if (!(cond)) {                                   \
            ISP_LOGE(OV8858_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                           \
        }                                                \
    } while (0)

// Three one-byte registers from 0x300A on make up the value compared with 0x008858. The same
// descriptor serves the probe and the evaluation of its result, so the texts logged match the
// reads made.
static const ov_chip_id_t s_ov8858_id = {
    .id = OV8858_CHIP_ID,
    .tries = 3,
    .nregs = 3,
    .remoteio_ends = true,
    .read_text = {"(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300A, &val_0)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300B, &val_1)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300C, &val_2)"},
    .info_fmt = "ov8858_get_chip_id",
    .tries_text = "ov8858_get_chip_id try 5 times ,but failed",
    .mismatch_text = "0x8858 != *chip_id",
};

static int ov8858_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    OV8858_CHECK(cis != nullptr && chip_id != nullptr);
    // The probe runs first and fills chip_id; its result then passes through ov_chip_id_result,
    // whose answer is the one the caller gets.
    return ov_chip_id_result(cis, ov_probe_chip_id(cis, chip_id, &s_ov8858_id), &s_ov8858_id);
}

// After the init list: the lens shading from the OTP, when its item checked.
static int ov8858_first_init(cis_dev_t *cis, cis_fn_t fn)
{
    CIS_LOGI_FN(OV8858_TAG, fn, "ov8858_init_i2c_regs checksum %d\n", ov8858_otp_item_flag());
    // A flag other than 1 is no error: the table is skipped and init goes on with result 0. The
    // order of the test matters, as ov8858_otp_set_lsc writes to the sensor as soon as it is
    // called.
    if (ov8858_otp_item_flag() == 1 && ov8858_otp_set_lsc(cis) != 0) {
        CIS_LOGE_FN(OV8858_TAG, fn, "ov8858_otp_set_lsc failed\n");
        return CIS_EINVAL;
    }
    return 0;
}

static int ov8858_after_list(cis_dev_t *cis, cis_fn_t fn)
{
    // Only logs which mode index was used; the 0 tells the template that nothing failed.
    CIS_LOGI_FN(OV8858_TAG, fn, "ov8858_init_i2c_regs idx %d\n", (int)cis_priv(cis)->idx);
    return 0;
}

static int ov8858_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    OV8858_CHECK(cis != nullptr);
    // Any non-zero on_off writes 0x02, so 1 and 5 act alike. The whole register is replaced, with
    // no read first to keep other bits.
    return ov_write(cis, OV8858_COLOR_BAR, on_off != 0 ? 0x02 : 0x00,
                    "i2c_write_reg(&cis->i2c_c, 0x0601, on_off ? 0x02 : 0x00)");
}

// ---- exposure, gain, frame length ----------------------------------------------------------------

static int ov8858_write_gain(cis_dev_t *cis, const ov_gain_t &g, cis_fn_t fn)
{
    // The analog gain is split into its upper 5 and lower 8 bits: 0x0180 goes out as 0x01 and
    // 0x80. Bits above the 13th are masked off. The first write that fails ends the sequence,
    // which leaves the gain half written; callers that opened a group abandon it for that reason.
    int ret = ov_write_fn(fn, cis, OV_REG_AGAIN_H, (uint8_t)((g.again >> 8) & 0x1F),
                       "i2c_write_reg(&cis->i2c_c, 0x3508, (again_global >> 8) & 0x1F)");
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_AGAIN_L, (uint8_t)(g.again & 0xFF),
                       "i2c_write_reg(&cis->i2c_c, 0x3509, (again_global & 0xFF))");
    }
    if (ret == 0) {
        // The digital gain is split 6 and 6, not 8 and 8: 0x0415 goes out as 0x10 and 0x15.
        ret = ov_write_fn(fn, cis, OV_REG_DGAIN_H, (uint8_t)((g.dgain >> 6) & 0x3F),
                       "i2c_write_reg(&cis->i2c_c, 0x350A, (dgain_global >> 6) & 0x3F)");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_DGAIN_L, (uint8_t)(g.dgain & 0x3F),
                       "i2c_write_reg(&cis->i2c_c, 0x350B, (dgain_global & 0x3F))");
    }
    return ret;
}

// Writes the frame length if it is too short, then the exposure, so the exposure never exceeds
// what the frame can hold. The frame length is only raised here; a later short exposure leaves the
// longer frame in place. Callers must cap lines at OV8858_MAX_LINES first, since nothing is
// checked against the ceiling here.
static int ov8858_write_expo(cis_dev_t *cis, uint32_t lines, cis_fn_t fn)
{
    cis_priv_t *priv = cis_priv(cis);
    if (priv->vts < lines + OV8858_VTS_MARGIN) {
        uint32_t raised = lines + OV8858_VTS_MARGIN;
        uint8_t new_vts[2] = {(uint8_t)(raised >> 8), (uint8_t)raised};
        int ret = ov_block_write_fn(fn, cis, OV_REG_VTS, new_vts, 2,
                                    "i2c_block_write_reg(&cis->i2c_c, 0x380E, new_vts, 2)");
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = raised;
    }
    // The line count sits 4 bits up in a three-byte value: 2000 lines become 0x7D00, sent as 0x00,
    // 0x7D, 0x00. The highest count, 0x7FF7, gives 0x7FF70 and still fits.
    uint32_t v = lines << 4;
    uint8_t new_line[3] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    return ov_block_write_fn(fn, cis, OV_REG_EXPO, new_line, 3,
                             "i2c_block_write_reg(&cis->i2c_c, 0x3500, new_line, 3)");
}

// Sets exposure and gain in one call. The mode is needed to turn microseconds into lines, and the
// gain is split before anything is written, so a refused gain leaves the exposure unchanged as
// well.
static int ov8858_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    OV8858_CHECK(cis != nullptr);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    // No current mode means no line time to convert with; the answer is 1 here, not CIS_EINVAL.
    if (mode == nullptr) {
        return 1;
    }
    ov_gain_t g;
    // Out of range: logged and skipped with result 0, nothing written.
    if (!ov_gain_split(gain, &g)) {
        ISP_LOGE(OV8858_TAG, "ISP set gain error\n");
        return 0;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    // Must precede ov8858_write_expo, which adds the margin without a check of its own.
    if (lines > OV8858_MAX_LINES) {
        lines = OV8858_MAX_LINES;
    }
    priv->expo_lines = lines;
    // Only the value 1 asks for a group; with any other value the registers are written directly,
    // one after the other.
    bool hold = group_hold == 1;
    int ret = hold ? ov_group_start(cis) : 0;
    if (ret != 0) {
        return ret;
    }
    // Exposure goes first because it may have to lengthen the frame. Inside a group both changes
    // wait for the launch, so the sensor does not run with the new exposure and the old gain in
    // between.
    ret = ov8858_write_expo(cis, lines, CIS_FN_HERE);
    if (ret == 0) {
        ret = ov8858_write_gain(cis, g, CIS_FN_HERE);
    }
    if (ret != 0) {
        if (hold) {
            // Left recording, the group would swallow every later write.
            ov_group_abandon(cis);
        }
        return ret;
    }
    // Reached only when all writes went through; without a group there is nothing to launch and
    // the call is already done.
    if (hold && (ret = ov_group_launch(cis)) != 0) {
        return ret;
    }
    ISP_LOGI(OV8858_TAG, "[%u]usecs=%u,gain=%u\n", (unsigned)priv->idx, (unsigned)usecs, (unsigned)gain);
    return 0;
}

// Changes the exposure and leaves the gain registers alone. Unlike ov8858_set_expo_gain it uses a
// group on each call that gets as far as writing, as the frame length and the exposure may both
// change and belong together.
static int ov8858_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    ISP_LOGI(OV8858_TAG, "%s Enter.\n", __func__);
    OV8858_CHECK(cis != nullptr);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    cis_priv(cis)->expo_lines = lines;
    // Keeps the frame length that ov8858_write_expo may derive within 0x7FFF.
    if (lines > OV8858_MAX_LINES) {
        lines = OV8858_MAX_LINES;
    }
    int ret = ov_group_start(cis);
    if (ret != 0) {
        return ret;
    }
    ret = ov8858_write_expo(cis, lines, CIS_FN_HERE);
    if (ret != 0) {
        // Left recording, the group would swallow every later write.
        ov_group_abandon(cis);
        return ret;
    }
    return ov_group_launch(cis);
}

// Needs no current mode, because a gain does not depend on the line time. The value is split
// before the group is opened, so a refused gain has nothing to abandon.
static int ov8858_set_gain(cis_dev_t *cis, uint32_t gain)
{
    ISP_LOGI(OV8858_TAG, "%s Enter.\n", __func__);
    OV8858_CHECK(cis != nullptr);
    ov_gain_t g;
    // Out of range: logged and skipped with result 0, nothing written.
    if (!ov_gain_split(gain, &g)) {
        ISP_LOGE(OV8858_TAG, "ISP set gain error\n");
        return 0;
    }
    // The gain spans four registers; the group keeps the sensor from using a mix of old and new
    // bytes.
    int ret = ov_group_start(cis);
    if (ret != 0) {
        return ret;
    }
    ret = ov8858_write_gain(cis, g, CIS_FN_HERE);
    if (ret != 0) {
        // Left recording, the group would swallow every later write.
        ov_group_abandon(cis);
        return ret;
    }
    return ov_group_launch(cis);
}

static int ov8858_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        ISP_LOGE(OV8858_TAG, "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    // Zeroed so that a failed read gives a defined 0 in the output, to be ignored along with the
    // error.
    uint8_t a[2] = {0, 0}, d[2] = {0, 0};
    // Both pairs are read even if the first read fails, and both outputs are filled either way.
    // When both fail, the analog read's error is returned.
    int ret = ov_block_read(cis, OV_REG_AGAIN_H, a, 2, "i2c_block_read_reg(&cis->i2c_c, 0x3508, again_buf, 2)");
    int ret_d = ov_block_read(cis, OV_REG_DGAIN_H, d, 2, "i2c_block_read_reg(&cis->i2c_c, 0x350A, dgain_buf, 2)");
    *again = (uint16_t)(a[0] << 8 | a[1]);
    *dgain = (uint16_t)(d[0] << 8 | d[1]);
    // A register that could not be read is answered with its error, not
    // with a gain of 0 reported as read.
    return ret != 0 ? ret : ret_d;
}

// The template does the work and its result is returned unchanged. The vts logged on success is
// the same field ov8858_write_expo compares with, so a new interval decides whether the next
// exposure has to lengthen the frame.
static int ov8858_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    int ret = cis_tmpl_set_frame_interval(cis, usecs, flag);
    if (ret == 0) {
        ISP_LOGI(OV8858_TAG, "%s cur_vts=%d\n", __func__, (int)cis_priv(cis)->vts);
    }
    return ret;
}

// ---- actuator --------------------------------------------------------------------------------------

static int ov8858_get_vcm_code(cis_dev_t *cis, uint32_t *vcm_code_inf, uint32_t *vcm_code_mac)
{
    // A null argument answers 1, while other calls here answer CIS_EINVAL; callers should test for
    // non-zero.
    if (cis == nullptr || vcm_code_inf == nullptr || vcm_code_mac == nullptr) {
        ISP_LOG_FAILED(OV8858_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    // An empty heap gives get_otp a null record, which it refuses.
    uint8_t *otp = static_cast<uint8_t *>(os_malloc(CIS_OTP_SIZE));
    // Fetches a copy of the whole record, CIS_OTP_SIZE bytes, although only four of them are used.
    int ret = cis_tmpl_get_otp(cis, otp);
    // The outputs are written only on success and otherwise keep what the caller had in them. Each
    // code is two bytes, high byte first, at 4101 and 4103: 0x01, 0x2C gives 300.
    if (ret != 0) {
        ISP_LOG_FAILED(OV8858_TAG, "ov8858_get_otp(cis, otp)");
    } else {
        *vcm_code_inf = (uint32_t)otp[4101] << 8 | otp[4102];
        *vcm_code_mac = (uint32_t)otp[4103] << 8 | otp[4104];
        ISP_LOGI(OV8858_TAG, "ov8858_get_vcm_code,vcm_code_inf = %u, vcm_code_mac = %u\n", (unsigned)*vcm_code_inf,
                 (unsigned)*vcm_code_mac);
    }
    // The copy is released after success and failure alike; only the case where none was allocated
    // is left out.
    if (otp != nullptr) {
        (void)os_free(otp);
    }
    return ret;
}

static int ov8858_set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    ISP_LOGD(OV8858_TAG, "enter %s, code = %d\n", __func__, (int)code);
    // Adds just the debug line; the shared driver does the actual move and its result goes back as
    // it is.
    return cis_drv_set_vcm_code(cis, code);
}

static int ov8858_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *vcm_code_inf, uint32_t *vcm_code_mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    // The actuator, the lens table and its slot can each be absent, so all are tested before the
    // OTP is read. The two code pointers are not tested here; ov8858_get_vcm_code does that and
    // answers 1.
    OV8858_CHECK(cis != nullptr && cis->vcm != nullptr && lens != nullptr && lens->aging_vcm_enable != nullptr);
    // Has to come before the actuator call, which is handed the same two pointers and so finds the
    // codes from the OTP in them.
    int ret = ov8858_get_vcm_code(cis, vcm_code_inf, vcm_code_mac);
    if (ret != 0) {
        return ret;
    }
    ret = lens->aging_vcm_enable(cis->vcm, flag, vcm_code_inf, vcm_code_mac);
    if (ret != 0) {
        ISP_LOG_FAILED(OV8858_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}

static int ov8858_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        ISP_LOGE(OV8858_TAG, "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    // The actuator's answer, never 0 for a read that failed or was not made
    // and left the code unfilled.
    return cis_drv_vcm_real_code(cis, code);
}

// ---- open and release ------------------------------------------------------------------------------

static int ov8858_release(hw_dev *d)
{
    // The order is codes, park, wait, template release. The result of reading the codes is ignored
    // on purpose of the statics: a failed read leaves the pair from the last successful one.
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(OV8858_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    (void)ov8858_get_vcm_code(cis, &otp_af_inf, &otp_af_mac);
    // The lens is parked at half the stored code, rounded down: 300 gives 150. With no code read
    // so far, otp_af_inf is 0 and the park goes to 0.
    const cis_lens_ops_t *lens = cis_lens_ops();
    // Through the actuator layer itself, so that only the park's own line is
    // logged; with no actuator bound the park answers -22.
    int park = cis->vcm != nullptr && lens != nullptr && lens->vcm_set_code != nullptr
                   ? lens->vcm_set_code(cis->vcm, otp_af_inf / 2)
                   : CIS_EINVAL;
    if (park != 0) {
        ISP_LOG_FAILED(OV8858_TAG, "vcm_set_code(cis->vcm, (otp_af_inf /2))");
        return park;
    }
    (void)os_mdelay(OV8858_PARK_MS);
    // Logs the full code, not the halved one that was sent to the actuator.
    ISP_LOGE(OV8858_TAG, "[ov8858_release]ov8858_release code:%d\n", (int)otp_af_inf);
    return cis_tmpl_release(d);
}

// ---- table, object, module -------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, init_i2c_regs, cis_tmpl_init_i2c_regs)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, stream_on_off, cis_tmpl_stream_on_off)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_otp, cis_tmpl_get_otp)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, set_otp, cis_tmpl_set_otp)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, open, cis_tmpl_open)
CIS_SHARED_ENTRY(ov8858, OV8858_TAG, set_frame_interval, ov8858_set_frame_interval)

static const cis_ops_t ov8858_ops = {
    .get_chip_id = ov8858_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(ov8858, get_bayer_pattern),
    .init_i2c_regs = CIS_ENTRY(ov8858, init_i2c_regs),
    .stream_on_off = CIS_ENTRY(ov8858, stream_on_off),
    .color_bar_on_off = ov8858_color_bar_on_off,
    .set_fmt = CIS_ENTRY(ov8858, set_fmt),
    .get_cur_fmt = CIS_ENTRY(ov8858, get_cur_fmt),
    .get_otp = CIS_ENTRY(ov8858, get_otp),
    .set_otp = CIS_ENTRY(ov8858, set_otp),
    .get_otp_info = ov8858_get_otp_info,
    .set_expo_iso = ov8858_set_expo_gain,
    .set_expo_iso2 = ov8858_set_expo_gain,
    .i2c_read = CIS_ENTRY(ov8858, i2c_read),
    .i2c_write = CIS_ENTRY(ov8858, i2c_write),
    .set_vcm_code = ov8858_set_vcm_code,
    .vcm_aging_enable = ov8858_vcm_aging_enable,
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(ov8858, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(ov8858, csi2if_disable),
    .set_expo = ov8858_set_expo,
    .set_gain = ov8858_set_gain,
    .get_gain = ov8858_get_gain,
    .get_min_frame_interval = CIS_ENTRY(ov8858, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(ov8858, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(ov8858, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(ov8858, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(ov8858, get_expo_lines),
    .get_vcm_real_code = ov8858_get_vcm_real_code,
    .get_vcm_code = ov8858_get_vcm_code,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(ov8858, get_min_vblank),
    .get_alpha = CIS_ENTRY(ov8858, get_alpha),
    .select_fmt = CIS_ENTRY(ov8858, select_fmt),
    .get_scale_ratio = CIS_ENTRY(ov8858, get_scale_ratio),
    .get_vts = CIS_ENTRY(ov8858, get_vts),
    .open = CIS_ENTRY(ov8858, open),
    .release = ov8858_release,
    .dump = cis_drv_dump,
};

// The device object handed to the core. ops leads to the functions above and priv to the single
// state block, so a second module could not reuse s_ov8858_priv without sharing its mode and
// exposure. vcm starts as null, which is why the actuator paths test it before use.
cis_dev_t ov8858_cis_dev_foxconn = {
    .product_id = 0,
    .product_name = {},
    .name = "OV8858_FOXCONN",
    .vcm_name = {"DW9714_OV8858", "RESERV_0", "RESERV_1"},
    .ois_name = {},
    .i2c_override = 0,
    .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_A, .name = nullptr, .ops = nullptr, .node = {}, .mutex = nullptr},
              .addr = OV8858_I2C_ADDR,
              .reserved = 0,
              .flags = 0,
              .speed_cfg = I2C_SPEED_FAST,
              .adapter = nullptr},
    .chromatix = nullptr,
    .vcm = nullptr,
    .ois = nullptr,
    .csi2if_override = 0,
    .csi2if = nullptr,
    .flash = nullptr,
    .ops = &ov8858_ops,
    .list = {},
    .priv = &s_ov8858_priv,
    .error_bits = 0,
    .cam_id = 0,
    .info = nullptr,
    .info_cnt = 0,
};

// One row per module: the object, its bus and the text for a failed registration. The count 1 is
// repeated in init and exit, so a new row means changing both calls.
static const cis_tmpl_obj_t ov8858_objs[1] = {
    {&ov8858_cis_dev_foxconn, ISP_I2C_1, "_cis_dev_register(&ov8858_cis_dev_foxconn, ISP_I2C_1)"},
};

static int ov8858_module_init(void)
{
    // The result of the registration is the result of the module's init.
    return cis_tmpl_register(OV8858_TAG, ov8858_objs, 1);
}

static void ov8858_module_exit(void)
{
    // Takes the same table as init, so what was registered is what gets removed.
    cis_tmpl_unregister(ov8858_objs, 1);
}

// Hooks init and exit into the start-up sequence; the order constant fixes this driver's place
// among the other device initcalls.
device_initcall_order(DEVICE_ORDER_SENSOR_OV8858, ov8858_module_init, ov8858_module_exit);
