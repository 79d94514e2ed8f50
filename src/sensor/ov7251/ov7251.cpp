// OV7251 monochrome sensor driver, built on the OV8865 family's operations:
// two objects on adapter 1 behind receiver C, a probe that names the module,
// and an exposure call that also places the strobe pulse.
#include "sensor/ov7251/ov7251.h"

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "sensor/ov7251/ov7251_regs.h"
#include "sensor/ov8865/ov8865_common.h"
#include "sensor/cis_tmpl.h"
#include "sensor/ov_common.h"

// Describes a 640x480 sensor with a single mode to the shared driver code and adds the operations
// that differ. Most slots of the operation table lead into the shared cis and OV8865-family
// functions, which find this sensor through s_ov7251_tmpl and s_ov7251_priv. ov7251_set_expo_gain
// does the main work of its own: it unpacks exposure, strobe and shift from one word, turns them
// into line counts and writes the exposure and gain, on request as one register group. Both device
// objects point at the same private state, so the recorded mode and timing are common to them.
#define OV7251_TAG "CIS_OV7251"

#define OV7251_I2C_ADDR 0x60u
#define OV7251_CHIP_ID 0x7750u
#define OV7251_LANES 1u
#define OV7251_FRAME_LENGTH 1293u
// One frame of 1293 lines takes 24998 us, about 19.3 us per line. This ratio turns the times in
// ov7251_set_expo_gain into lines, so the two constants must change together.
#define OV7251_MIN_FI 24998u
// The time fields of the exposure word count in steps of 100 us.
#define OV7251_FIELD_US 100u
#define OV7251_GAIN_MAX 0x3FFu
#define OV7251_STROBE_LINES 0x3B8Eu
#define OV7251_SHIFT_LINES 0x3B8Au
#define OV7251_DGAIN_H 0x350Au
#define OV7251_DGAIN_L 0x350Bu

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

static cis_info_t ov7251_info[1] = {{
    .width = 640,
    .height = 480,
    .line_length = 1856,
    .frame_length = OV7251_FRAME_LENGTH,
    .bayer = 3,
    .aspect = 1,
    .mode = 0,
    .bits = 10,
    .min_frame_interval = OV7251_MIN_FI,
    .min_vblank = 15718,
    .scenario_id = 0,
    .hdr = 0,
    .out_width = 640,
    .out_height = 480,
    .cfgs = 0,
    .cfgs_reserved = 0,
    .count = ARRAY_COUNT(ov7251_640x480),
    .count_reserved = 0,
}};
// One list for the one row of ov7251_info, and the same table that row takes its count from.
static const cis_reg_cfg_t *const s_ov7251_cfgs[1] = {ov7251_640x480};

static const int32_t s_position = 1;
static const float s_aperture = 2.4f;
static const int32_t s_focus = 26;
static uint8_t s_facing;         // zero-initialised, never written
static const float s_min_focus = 10.0f;
static const int32_t s_orientation = 270;
static const float s_focal_length = 3.38f;
static uint8_t s_flash;          // zero-initialised, never written
static uint8_t s_af_modes;       // zero-initialised, never written
// Five capability entries point at this pair, so a change here shows up in all of them.
static const int32_t s_vga[2] = {640, 480};
static const float s_physical_size[2] = {3.2f, 2.4f};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// A row is a key, a pointer to the value, the size of one element and the number of elements;
// s_vga is two elements of 4 bytes. The pointers refer to static data and stay valid for the life
// of the driver. The size is written out, so a row removed without lowering 18 would leave an
// empty row that is still counted.
static const cis_caps_t ov7251_caps[18] = {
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
    {0x000D0006u, s_vga, 4, 2},
    {0x000D0003u, s_vga, 4, 2},
    {0x000F0005u, s_physical_size, 4, 2},
    {0x000F0006u, s_vga, 4, 2},
    {0x000F0000u, s_vga, 4, 2},
    {0x000D0008u, s_vga, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// The mode count comes from ov7251_info itself, so the limit for an index follows the table. The
// OTP hooks are empty, as this driver answers the OTP slots with functions of its own.
static const cis_tmpl_t s_ov7251_tmpl = {
    .drv = {.tag = OV7251_TAG,
            .flags = OV8865F_FMT_FLAGS,
            .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = ov7251_info,
            .modes_cnt = ARRAY_COUNT(ov7251_info),
            .idx_fail_text = "idx >= array_count(ov7251_info)",
            .walk_fail_text = "i == array_count(ov7251_info)",
            .prefix = "ov7251"},
    // No fallback: a request the one row cannot serve fails.
    .tflags = OV8865F_FMT_TFLAGS,
    .lists = s_ov7251_cfgs,
    .init = nullptr,
    .init_cnt = 0,
    .init_pending = nullptr,
    .init_fail_text = nullptr,
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, ov7251_info[idx].cfgs[i].addr, ov7251_info[idx].cfgs[i].val)",
    .first_init = nullptr,
    .after_list = nullptr,
    .stream_reg = OV_REG_STREAM,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    // Ten lines above the converted interval, held to the 16-bit register.
    .fl_reg = OV_REG_VTS,
    .fl_adjust = 10,
    .fl_max = 0xFFFF,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x380E, wr_buf, wr_len)",
    .active_w = 640,
    .active_h = 480,
    .alpha = 0,
    .power_on_text = nullptr,
    .power_off_text = nullptr,
    .otp = nullptr,
    .otp_valid = nullptr,
    .read_otp = nullptr,
    .otp_copied = nullptr,
    .hit_log = {CIS_HIT_DEBUG, CIS_HIT_SIZE},
};

// Holds what changes at run time: the exposure lines and frame length last recorded. Both device
// objects use it, so a value set through one is seen through the other.
static cis_priv_t s_ov7251_priv = {
    .idx = 0,
    .nr_lane = OV7251_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = ov7251_caps,
    .caps_cnt = ARRAY_COUNT(ov7251_caps),
    CIS_CACHES_NONE,
    .drv = &s_ov7251_tmpl.drv,
};

// Returns from the function that uses it, so it fits only functions returning int. The do-while
// makes it a single statement, which keeps it correct in an if without braces.
#define OV7251_CHECK(cond)                               \
    do {                                                 \
        if (!(cond)) {                                   \
            ISP_LOGE(OV7251_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                           \
        }                                                \
    } while (0)

// Two id registers go with two read texts; the third text slot stays empty. The 5 also appears in
// tries_text and the id in mismatch_text, so they need changing together.
static const ov_chip_id_t s_ov7251_id = {
    .id = OV7251_CHIP_ID,
    .tries = 5,
    .nregs = 2,
    .remoteio_ends = false,
    .read_text = {"(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300A, &val_0)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300B, &val_1)", nullptr},
    .info_fmt = nullptr,
    .tries_text = "ov7251_get_chip_id try 5 times ,but failed",
    .mismatch_text = "0x7750 != *chip_id",
};

// Probes first, then names the module, and leaves the verdict to ov_chip_id_result, which gets the
// probe's result and the same description.
static int ov7251_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    OV7251_CHECK(cis != nullptr && chip_id != nullptr);
    int ret = ov_probe_chip_id(cis, chip_id, &s_ov7251_id);
    // Set before the probe's result is judged, so the object carries this name after a failed
    // probe as well. The other object, which starts out as OV7251, takes the name too.
    cis->name = "OV7251_SAMSUNG";
    ISP_LOGI(OV7251_TAG, "module_name=%s\n", cis->name);
    return ov_chip_id_result(cis, ret, &s_ov7251_id);
}

// Answers success and leaves the caller's buffer unchanged, so a caller must not expect data from
// it.
static int ov7251_get_otp(cis_dev_t *cis, void *otp)
{
    (void)cis;
    (void)otp;
    return 0;
}

// Accepts the record and drops it; nothing is stored.
static int ov7251_set_otp(cis_dev_t *cis, const void *otp)
{
    (void)cis;
    (void)otp;
    return 0;
}

// Checks the arguments but writes nothing to out: 0 here means the type is accepted, not that data
// was delivered.
static int ov7251_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    OV7251_CHECK(cis != nullptr && out != nullptr);
    // Types above SENSOR_OTP_ISO are out of range, and SENSOR_OTP_HDC is refused although it may
    // lie inside it.
    if (type == SENSOR_OTP_HDC || type > SENSOR_OTP_ISO) {
        ISP_LOGE(OV7251_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
    return 0;
}

// Writes a 16-bit value to two neighbouring registers, high byte first: 0x040B goes out as 0x04 to
// reg and 0x0B to reg + 1. If the first write fails, the second is not tried. fn carries the
// caller's name, so that a failure is logged under it.
static int ov7251_write_pair(cis_dev_t *cis, uint16_t reg, uint32_t v, const char *text_h, const char *text_l,
                             cis_fn_t fn)
{
    int ret = ov_write_fn(fn, cis, reg, (uint8_t)((v >> 8) & 0xFF), text_h);
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, (uint16_t)(reg + 1), (uint8_t)(v & 0xFF), text_l);
    }
    return ret;
}

// Serves both set_expo_iso and set_expo_iso2. Strobe and shift are written first and outside the
// register group; exposure and gain follow, inside a group when group_hold is not 0. A missing
// device or mode is answered with 1, not with CIS_EINVAL as elsewhere in this driver.
static int ov7251_set_expo_gain(cis_dev_t *cis, uint32_t word, uint32_t gain, uint32_t group_hold)
{
    if (cis == nullptr) {
        ISP_LOG_FAILED(OV7251_TAG, "NULL == cis");
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    if (cis_drv_cur_mode(cis) == nullptr) {
        return 1;
    }
    // From here on the times are in microseconds: a field of 100 stands for 10000.
    uint32_t expo = OV7251_EXPO_FIELD(word) * OV7251_FIELD_US;
    // An exposure of 0 means nothing to do: it returns success before a register or the recorded
    // state is touched.
    if (expo == 0) {
        return 0;
    }
    uint32_t strobe = OV7251_STROBE_FIELD(word) * OV7251_FIELD_US;
    uint32_t shift = OV7251_SHIFT_FIELD(word) * OV7251_FIELD_US;
    ISP_LOGI(OV7251_TAG, "strobe_msecs =%d, shift_msecs=%d\n", (int)strobe, (int)shift);
    // A strobe longer than the frame or a shift past the strobe would take
    // the line counts below 0, and their 16-bit registers would get the low
    // bits of the wrapped count: they are held at 0.
    const uint32_t fl = OV7251_FRAME_LENGTH;
    // Counts back from the end of the frame: 5000 us are 5000 * 1293 / 24998 = 258 lines, which
    // gives 1293 - 258 = 1035. A strobe of 0 gives the full 1293.
    uint32_t strobe_lines = strobe >= OV7251_MIN_FI ? 0 : fl - (uint32_t)((uint64_t)strobe * fl / OV7251_MIN_FI);
    // The part of the strobe left after the shift, in lines: a strobe of 5000 us and a shift of
    // 1000 us leave 4000 us, or 206 lines. The comparison comes first because the subtraction is
    // unsigned.
    uint32_t shift_lines = shift >= strobe ? 0 : (strobe - shift) * fl / OV7251_MIN_FI;
    int ret = ov7251_write_pair(cis, OV7251_STROBE_LINES, strobe_lines,
                                "i2c_write_reg(&cis->i2c_c, 0x3b8e, (strobe_lines >> 8) & 0xff)",
                                "i2c_write_reg(&cis->i2c_c, 0x3b8f, strobe_lines & 0xff)", CIS_FN_HERE);
    if (ret == 0) {
        ret = ov7251_write_pair(cis, OV7251_SHIFT_LINES, shift_lines,
                                "i2c_write_reg(&cis->i2c_c, 0x3b8a, (shift_lines >> 8) & 0xff)",
                                "i2c_write_reg(&cis->i2c_c, 0x3b8b, shift_lines & 0xff)", CIS_FN_HERE);
    }
    // Stops before the recorded exposure changes, so vts and expo_lines still describe the
    // previous setting.
    if (ret != 0) {
        return ret;
    }
    // Recorded once the strobe and shift lines are in the sensor.
    uint32_t lines = (uint32_t)((uint64_t)expo * fl / OV7251_MIN_FI);
    // Stored before the exposure registers are written, so a failure further down leaves these
    // values in place although the sensor did not take them all.
    priv->vts = fl;
    priv->expo_lines = lines;
    ISP_LOGI(OV7251_TAG, "expo_usecs =%d, lines = %d, min_frame_interval = %d, gain= %d\n", (int)expo, (int)lines,
             (int)OV7251_MIN_FI, (int)gain);
    bool hold = group_hold != 0;
    // The start is tried only when a hold was asked for. If it fails, no exposure or gain register
    // has been written yet.
    if (hold && (ret = ov_group_start(cis)) != 0) {
        return ret;
    }
    // Ten register bits: a larger gain is the largest one, not its low bits.
    uint32_t g = gain >> 4 > OV7251_GAIN_MAX ? OV7251_GAIN_MAX : gain >> 4;
    // The line count is spread over three registers, shifted up by four bits: 517 is 0x205 and
    // goes out as 0x00, 0x20, 0x50. The gain was divided by 16 above, so 256 arrives as 16,
    // written as 0x00 and 0x10.
    const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } w[] = {
        {OV_REG_EXPO, (uint8_t)((lines >> 12) & 0x0F), "i2c_write_reg(&cis->i2c_c, OV7251_EXPO_CTRL1, (lines >> 12) & 0x0f)"},
        {OV_REG_EXPO + 1, (uint8_t)((lines >> 4) & 0xFF), "i2c_write_reg(&cis->i2c_c, OV7251_EXPO_CTRL2, (lines >> 4) & 0xff)"},
        {OV_REG_EXPO + 2, (uint8_t)((lines & 0x0F) << 4), "i2c_write_reg(&cis->i2c_c, OV7251_EXPO_CTRL3, (lines & 0x0f) << 4)"},
        {OV7251_DGAIN_H, (uint8_t)((g >> 8) & 0x03), "i2c_write_reg(&cis->i2c_c, OV7251_DGAIN_H, (gain >> 8) & 0x03)"},
        {OV7251_DGAIN_L, (uint8_t)(g & 0xFF), "i2c_write_reg(&cis->i2c_c, OV7251_DGAIN_L, gain & 0xff)"},
    };
    // Writes in table order and stops at the first error. Without a hold, the registers written up
    // to then stay changed.
    for (const auto &e : w) {
        ret = ov_write(cis, e.reg, e.val, e.text);
        if (ret != 0) {
            if (hold) {
                // Left recording, the group would swallow every later write.
                ov_group_abandon(cis);
            }
            return ret;
        }
    }
    // The launch makes the recorded group take effect, and its result becomes the result of the
    // call. Without a hold the writes went straight to the sensor and nothing is left to do.
    return hold ? ov_group_launch(cis) : 0;
}

// The frame length is fixed: the requested interval and the flag are ignored, no register is
// written, and any request on a valid device succeeds.
static int ov7251_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)usecs;
    (void)flag;
    OV7251_CHECK(cis != nullptr);
    // Puts the recorded length back to 1293, the same value ov7251_set_expo_gain converts with and
    // records.
    cis_priv(cis)->vts = OV7251_FRAME_LENGTH;
    ISP_LOGI(OV7251_TAG, "%s SENSOR-%c new_vts:%u\n", cis->name, ov_position_letter(cis), OV7251_FRAME_LENGTH);
    return 0;
}

// The family functions take the driver description as their first argument, which the operation
// table has no room for. This wrapper and the ones after it supply it, so that the shared code
// works with this sensor's tag and modes.
static int ov7251_init_i2c_regs(cis_dev_t *cis)
{
    return ov8865f_init_i2c_regs(&s_ov7251_tmpl.drv, cis, false);
}

static int ov7251_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return ov8865f_stream_on_off(&s_ov7251_tmpl.drv, cis, on_off);
}

static int ov7251_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return ov8865f_color_bar_on_off(&s_ov7251_tmpl.drv, cis, on_off);
}

// A separate path from ov7251_set_expo_gain: it takes plain microseconds instead of a packed word
// and computes no strobe or shift here.
static int ov7251_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    return ov8865f_set_expo(&s_ov7251_tmpl.drv, cis, usecs);
}

// The gain goes to the family function as it came; the division by 16 and the limit in
// ov7251_set_expo_gain are not applied here.
static int ov7251_set_gain(cis_dev_t *cis, uint32_t gain)
{
    return ov8865f_set_gain(&s_ov7251_tmpl.drv, cis, gain);
}

static int ov7251_get_frame_vblank(cis_dev_t *cis, uint32_t *usecs)
{
    return ov8865f_get_frame_vblank(&s_ov7251_tmpl.drv, cis, usecs);
}

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(ov7251, OV7251_TAG, release, cis_drv_release)

static const cis_ops_t ov7251_ops = {
    .get_chip_id = ov7251_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(ov7251, get_bayer_pattern),
    .init_i2c_regs = ov7251_init_i2c_regs,
    .stream_on_off = ov7251_stream_on_off,
    .color_bar_on_off = ov7251_color_bar_on_off,
    .set_fmt = CIS_ENTRY(ov7251, set_fmt),
    .get_cur_fmt = CIS_ENTRY(ov7251, get_cur_fmt),
    .get_otp = ov7251_get_otp,
    .set_otp = ov7251_set_otp,
    .get_otp_info = ov7251_get_otp_info,
    .set_expo_iso = ov7251_set_expo_gain,
    .set_expo_iso2 = ov7251_set_expo_gain,
    .i2c_read = CIS_ENTRY(ov7251, i2c_read),
    .i2c_write = CIS_ENTRY(ov7251, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(ov7251, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(ov7251, csi2if_disable),
    .set_expo = ov7251_set_expo,
    .set_gain = ov7251_set_gain,
    .get_min_frame_interval = CIS_ENTRY(ov7251, get_min_frame_interval),
    .set_frame_interval = ov7251_set_frame_interval,
    .get_active_pixel_size = CIS_ENTRY(ov7251, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(ov7251, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(ov7251, get_expo_lines),
    .get_frame_vblank = ov7251_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(ov7251, get_min_vblank),
    .select_fmt = CIS_ENTRY(ov7251, select_fmt),
    .get_scale_ratio = CIS_ENTRY(ov7251, get_scale_ratio),
    .get_vts = CIS_ENTRY(ov7251, get_vts),
    .open = CIS_ENTRY(ov7251, open),
    .release = CIS_ENTRY(ov7251, release),
    .dump = cis_drv_dump,
};

// Both objects share the address, the operation table and the private state and differ in their
// names. The client and the list node sit inside the object, so each has its own. Adapter and
// receiver device start as nullptr; the receiver is chosen by csi2if_override.
#define OV7251_OBJ(obj_name)                                                                               \
    {                                                                                                     \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {}, .ois_name = {},           \
        .i2c_override = 1,                                                                                \
        .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_A, .name = nullptr, .ops = nullptr, .node = {},      \
                          .mutex = nullptr},                                                               \
                  .addr = OV7251_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,         \
                  .adapter = nullptr},                                                                     \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = ISP_CSI2IF_C,              \
        .csi2if = nullptr, .flash = nullptr, .ops = &ov7251_ops, .list = {}, .priv = &s_ov7251_priv,         \
        .error_bits = 0, .cam_id = 0, .info = nullptr, .info_cnt = 0                                       \
    }

cis_dev_t ov7251_cis_dev = OV7251_OBJ("OV7251");
cis_dev_t ov7251_samsung_cis_dev = OV7251_OBJ("OV7251_SAMSUNG");

// Registers the two objects in turn on the same adapter and returns the first error. The second is
// not tried when the first fails.
static int ov7251_module_init(void)
{
    int ret = _cis_dev_register(&ov7251_cis_dev, ISP_I2C_2);
    if (ret != 0) {
        ISP_LOG_FAILED(OV7251_TAG, "_cis_dev_register(&ov7251_cis_dev, ISP_I2C_2)");
        return ret;
    }
    ret = _cis_dev_register(&ov7251_samsung_cis_dev, ISP_I2C_2);
    if (ret != 0) {
        ISP_LOG_FAILED(OV7251_TAG, "_cis_dev_register(&ov7251_samsung_cis_dev, ISP_I2C_2)");
    }
    return ret;
}

// Undoes the registrations in reverse order.
static void ov7251_module_exit(void)
{
    _cis_dev_unregister(&ov7251_samsung_cis_dev);
    _cis_dev_unregister(&ov7251_cis_dev);
}

// Hands both functions to the init-level mechanism; the order constant sets this driver's place
// among the device initcalls.
device_initcall_order(DEVICE_ORDER_SENSOR_OV7251, ov7251_module_init, ov7251_module_exit);
