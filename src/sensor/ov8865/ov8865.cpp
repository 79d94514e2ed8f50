// OV8865 four-lane sensor driver: six objects (three module variants at the
// third position on adapter 0 and at the second position), one private
// record, no init list (each mode list is a whole set-up), a lens actuator
// bound at open.
#include "sensor/ov8865/ov8865.h"

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/ov8865/ov8865_common.h"
#include "sensor/ov8865/ov8865_regs.h"
#include "sensor/cis_tmpl.h"
#include "sensor/ov_common.h"

// Describes the OV8865 to the shared sensor framework through tables, and adds its own probe that
// tells which camera module is fitted. Calls arrive through ov8865_ops, and the driver's own
// wrappers and shared entries take modes, flags and log texts from s_ov8865_tmpl. All six device
// objects point to one ops table and one private record, so the mode index and exposure state in
// that record are common to them. The probe reads the chip id first, then the module EEPROM, and
// renames the object by the result. Module init registers the objects from one table and module
// exit walks the same table to remove them.
#define OV8865_TAG "CIS_OV8865"

#define OV8865_I2C_ADDR 0x10u
#define OV8865_CHIP_ID 0x008865u
#define OV8865_LANES 4u
#define OV8865_BAYER 3u
#define OV8865_EEPROM_ADDR 0x50u
#define OV8865_EEPROM_ADDR_ALT 0x51u
#define OV8865_EEPROM_MODULE 4u
// These are the two values of EEPROM byte 4 that end the search at the first address. Any other
// value there sends the probe on to the second address, where whatever byte is read is accepted.
#define OV8865_MODULE_SAMSUNG 4u
#define OV8865_MODULE_OFILM 6u

// Works on true arrays only; on a pointer the division would give a wrong count without an error.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Builds one mode row whose output size equals its input size. The list itself is not in the row:
// cfgs stays 0 and the pointer sits in s_ov8865_cfgs. The count n is typed by hand, because those
// pointers carry no length, so it must change whenever the list does.
#define OV8865_ROW(w, h, ll, fl, asp, umode, fi, vb, n)                                                  \
    {                                                                                                     \
        .width = (w), .height = (h), .line_length = (ll), .frame_length = (fl), .bayer = OV8865_BAYER,       \
        .aspect = (asp), .mode = (umode), .bits = 10, .min_frame_interval = (fi), .min_vblank = (vb),      \
        .scenario_id = 0, .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,     \
        .count = (n), .count_reserved = 0                                                                 \
    }

// Each row pairs by index with s_ov8865_cfgs. The timing fields depend on each other: in the first
// row 1400 lines take 32978 us and 1200 of them carry the picture, so the 200 blank lines last 200
// * 32978 / 1400 = 4711 us, the min_vblank. A changed frame length therefore means new values for
// both times.
static cis_info_t ov8865_info[6] = {
    OV8865_ROW(1600, 1200, 3392, 1400, 1, 0, 32978, 4711, 281),
    OV8865_ROW(1600, 1200, 3392, 1400, 1, 5, 32978, 4711, 281),
    OV8865_ROW(1920, 1080, 3888, 2464, 0, CIS_MODE_RESERVED, 33267, 8400, 265),
    OV8865_ROW(3264, 1840, 3888, 2464, 0, 0, 33267, 8400, 280),
    OV8865_ROW(3264, 2448, 3888, 2720, 1, 0, 36724, 3670, 280),
    OV8865_ROW(3264, 2448, 3888, 2720, 1, 4, 36724, 3670, 280),
};
// Must keep the order of ov8865_info, as one mode index selects from both tables. The last two
// entries are the same list, so modes 0 and 4 at 3264x2448 program identical registers, while the
// two 1600x1200 modes each have their own list.
static const cis_reg_cfg_t *const s_ov8865_cfgs[6] = {ov8865_1600x1200, ov8865_1600x1200_sum, ov8865_1920x1080,
                                                      ov8865_3264x1840, ov8865_3264x2448,     ov8865_3264x2448};

// The capability table stores the addresses of these values, so they need static storage. Their
// types must agree with the element size in their row: 4 bytes for int32_t and float, 1 for
// uint8_t.
static const int32_t s_position = 1;
static const float s_aperture = 1.9f;
static const int32_t s_focus = 26;
static uint8_t s_facing;         // zero-initialised, never written
static const float s_min_focus = 10.0f;
static const int32_t s_orientation = 270;
static const float s_focal_length = 3.38f;
static uint8_t s_flash;          // zero-initialised, never written
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
// Width and height alternate, so the 24 values are 12 sizes. The table row counts values, not
// pairs: adding one size raises both the array length and the row's count by 2.
static const int32_t s_processed_sizes[24] = {640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144,
                                              176, 144, 352, 288, 320,  240, 960,  544,  960,  720,  720, 720};
static const int32_t s_jpeg_sizes[10] = {640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448};
static const float s_physical_size[2] = {3.2f, 2.4f};
static const int32_t s_pixel_array[2] = {3264, 2448};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each row holds an id, the data's address, the element size in bytes and the number of elements.
// The row for s_processed_sizes thus describes 4 * 24 = 96 bytes. The counts are literals and do
// not follow the arrays, so a resized array needs its row edited too. Some values answer several
// ids: s_orientation two, s_pixel_array three.
static const cis_caps_t ov8865_caps[18] = {
    {0x80000001u, &s_position, 4, 1},
    {0x00080000u, &s_aperture, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},
    {0x00080005u, &s_facing, 1, 1},
    {0x00090005u, &s_min_focus, 4, 1},
    {0x000E000Eu, &s_orientation, 4, 1},
    {0x00070003u, &s_orientation, 4, 1},
    {0x00090002u, &s_focal_length, 4, 1},
    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},
    {0x000D0006u, s_processed_sizes, 4, 24},
    {0x000D0003u, s_jpeg_sizes, 4, 10},
    {0x000F0005u, s_physical_size, 4, 2},
    {0x000F0006u, s_pixel_array, 4, 2},
    {0x000F0000u, s_pixel_array, 4, 2},
    {0x000D0008u, s_pixel_array, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// The init members are empty because every entry in lists programs the sensor completely, with
// nothing to load before it. The OTP members are null as well, since ov8865_ops fills those slots
// with ov8865_get_otp and ov8865_set_otp instead of template entries. The active size equals the
// largest mode, 3264x2448.
static const cis_tmpl_t s_ov8865_tmpl = {
    .drv = {.tag = OV8865_TAG,
            .flags = CIS_DRV_VCM | OV8865F_FMT_FLAGS | CIS_DRV_INNER_SCALE,
            .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = ov8865_info,
            .modes_cnt = ARRAY_COUNT(ov8865_info),
            .idx_fail_text = "idx >= array_count(ov8865_info)",
            .walk_fail_text = "i == array_count(ov8865_info)",
            .power_fail_text = {"ov8865_power_on_off(cis, OFF)", "ov8865_power_on_off(cis, ON)"},
            .prefix = "ov8865"},
    // Without a row, select_fmt looks among the reserved rows in the window.
    .tflags = OV8865F_FMT_TFLAGS | CIS_TMPL_RESERVED_PASS | CIS_TMPL_RESERVED_ASPECT,
    .lists = s_ov8865_cfgs,
    .init = nullptr,
    .init_cnt = 0,
    .init_pending = nullptr,
    .init_fail_text = nullptr,
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, ov8865_info[idx].cfgs[i].addr, ov8865_info[idx].cfgs[i].val)",
    .first_init = nullptr,
    .after_list = nullptr,
    .stream_reg = OV_REG_STREAM,
    .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
    // Ten lines above the converted interval.
    .fl_reg = OV_REG_VTS,
    .fl_adjust = 10,
    .fl_max = 0,
    .hold_reg = 0,
    .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x380E, wr_buf, wr_len)",
    .active_w = 3264,
    .active_h = 2448,
    .alpha = 0,
    .power_on_text = nullptr,
    .power_off_text = nullptr,
    .otp = nullptr,
    .otp_valid = nullptr,
    .read_otp = nullptr,
    .otp_copied = nullptr,
    .hit_log = {CIS_HIT_DEBUG, CIS_HIT_SIZE},
};

// One record for all six objects.
static cis_priv_t s_ov8865_priv = {
    .idx = 0,
    .nr_lane = OV8865_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = ov8865_caps,
    .caps_cnt = ARRAY_COUNT(ov8865_caps),
    CIS_CACHES_NONE,
    .drv = &s_ov8865_tmpl.drv,
};

// Returns from the function that uses it, so it fits only functions returning int, and belongs
// before anything is acquired that would need releasing. The do-while makes it a single statement,
// which keeps an unbraced if/else around it intact.
#define OV8865_CHECK(cond)                               \
    do {                                                 \
        if (!(cond)) {                                   \
            ISP_LOGE(OV8865_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                           \
        }                                                \
    } while (0)

// Used twice in one probe, for reading the id and then for forming the result. The three read_text
// entries go with nregs = 3, one for each register from 0x300A to 0x300C. The number of tries is
// also spelled out in tries_text, so both change together.
static const ov_chip_id_t s_ov8865_id = {
    .id = OV8865_CHIP_ID,
    .tries = 5,
    .nregs = 3,
    .remoteio_ends = false,
    .read_text = {"(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300A, &val_0)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300B, &val_1)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300C, &val_2)"},
    .info_fmt = nullptr,
    .tries_text = "ov8865_get_chip_id try 5 times ,but failed",
    .mismatch_text = "0x008865 != *chip_id",
};

// Byte 4 of the module EEPROM at `addr` into *index; the read's error
// leaves *index untouched.
static int ov8865_module_index(cis_dev_t *cis, uint16_t addr, uint8_t *index)
{
    // Works on a copy of the client so that only this read goes to the EEPROM address. Writing
    // addr into cis->i2c_c itself would send the sensor's later register traffic to the EEPROM.
    // The copy keeps the adapter, so the read stays on the same bus.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = addr;
    return i2c_read_reg(&i2c_c, OV8865_EEPROM_MODULE, index);
}

// The module's name by its index byte and the address that answered it.
static const char *ov8865_module_name(uint16_t addr, uint8_t index)
{
    // Only index 6 yields the OFILM name, at either address. Everything else ends as SAMSUNG,
    // including the 0 that remains when no EEPROM has ever answered. The results are string
    // literals, so the caller may keep the pointer.
    if (addr == OV8865_EEPROM_ADDR && index == OV8865_MODULE_SAMSUNG) {
        return "OV8865_SAMSUNG";
    }
    return index == OV8865_MODULE_OFILM ? "OV8865_OFILM" : "OV8865_SAMSUNG";
}

// Per bus position: the index byte the last probe that read one found, and
// the EEPROM address it answered at.
struct ov8865_module_t {
    // False until a probe at this position has read a byte; index and addr mean nothing before
    // that.
    bool read;
    // May be a value other than 4 or 6, because the byte from the second address is stored as
    // read.
    uint8_t index;
    uint16_t addr;
};
// Indexed by dev.id - SENSOR_A. The three objects of one bus position share a slot, so a module
// read through one of them also serves the other two.
static ov8865_module_t s_module[3];

// Keeps the chip id outcome in ret while it identifies the module, and only then forms the return
// value. An EEPROM failure therefore does not alter the probe's result, and a failed chip probe
// does not prevent the naming.
static int ov8865_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    OV8865_CHECK(cis != nullptr && chip_id != nullptr);
    int ret = ov_probe_chip_id(cis, chip_id, &s_ov8865_id);
    // The module names itself whatever the sensor answered; the object keeps
    // its old name until the new one is known.
    uint16_t addr = OV8865_EEPROM_ADDR;
    // ov8865_module_index gets the address as an argument; this call sets it for the driver's
    // other EEPROM reads, so it has to follow each change of addr in this function.
    ov8865_set_eeprom_addr(addr);
    uint8_t index = 0;
    int read = ov8865_module_index(cis, addr, &index);
    // A failed read and an unknown index are treated alike. For example, a 6 at 0x50 settles the
    // search, while 0xFF at 0x50 moves it on to 0x51.
    if (read != 0 || (index != OV8865_MODULE_SAMSUNG && index != OV8865_MODULE_OFILM)) {
        addr = OV8865_EEPROM_ADDR_ALT;
        ov8865_set_eeprom_addr(addr);
        // The first address may have answered with an unknown value. A failed second read leaves
        // index untouched, so without this reset the old value would be logged and used as the
        // module's.
        index = 0;
        read = ov8865_module_index(cis, addr, &index);
    }
    // Neither address answered: the module is the one the position's last
    // probe read, at its address (the fallback while none was read). A 0 of
    // the failed reads would rename it and move the EEPROM reads away.
    uint32_t pos = cis->i2c_c.dev.id - SENSOR_A;
    // The subtraction is unsigned, so an id below SENSOR_A wraps to a huge number and this single
    // test rejects ids on both sides of the range. Such a position gets no memory, and m stays
    // null.
    ov8865_module_t *m = pos < 3 ? &s_module[pos] : nullptr;
    // Here read holds the result of the last attempt. If 0x50 gave an unknown byte and 0x51 then
    // failed, the remembered module is used, just as when both addresses fail.
    if (read == 0 && m != nullptr) {
        *m = {true, index, addr};
    } else if (m != nullptr && m->read) {
        index = m->index;
        addr = m->addr;
        // The search has left the shared address at 0x51 by now, so a module remembered at 0x50
        // needs it set back.
        ov8865_set_eeprom_addr(addr);
    }
    const char *module_name = ov8865_module_name(addr, index);
    cis->name = module_name;
    ISP_LOGI(OV8865_TAG, "module_name=%s module_index 0x%x\n", module_name, index);
    // Uses the result saved before the EEPROM reads, so cis->name already holds the module's name
    // when the probe's outcome is settled.
    return ov_chip_id_result(cis, ret, &s_ov8865_id);
}

static int ov8865_init_i2c_regs(cis_dev_t *cis)
{
    // This wrapper and those down to ov8865_get_vcm_real_code add only the driver descriptor to
    // the caller's arguments; checks and register work happen in the ov8865f_ functions.
    return ov8865f_init_i2c_regs(&s_ov8865_tmpl.drv, cis, false);
}

static int ov8865_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return ov8865f_stream_on_off(&s_ov8865_tmpl.drv, cis, on_off);
}

static int ov8865_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return ov8865f_color_bar_on_off(&s_ov8865_tmpl.drv, cis, on_off);
}

// Fills both the set_expo_iso and set_expo_iso2 slots of ov8865_ops, so a change here reaches
// callers of either.
static int ov8865_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    return ov8865f_set_expo_gain(&s_ov8865_tmpl.drv, cis, usecs, gain, group_hold);
}

static int ov8865_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    return ov8865f_set_expo(&s_ov8865_tmpl.drv, cis, usecs);
}

static int ov8865_set_gain(cis_dev_t *cis, uint32_t gain)
{
    return ov8865f_set_gain(&s_ov8865_tmpl.drv, cis, gain);
}

static int ov8865_get_frame_vblank(cis_dev_t *cis, uint32_t *usecs)
{
    return ov8865f_get_frame_vblank(&s_ov8865_tmpl.drv, cis, usecs);
}

static int ov8865_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    return ov8865f_get_vcm_real_code(&s_ov8865_tmpl.drv, cis, code);
}

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, set_frame_interval, cis_tmpl_set_frame_interval)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_sensor_inner_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(ov8865, OV8865_TAG, release, cis_drv_release)

static const cis_ops_t ov8865_ops = {
    .get_chip_id = ov8865_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(ov8865, get_bayer_pattern),
    .init_i2c_regs = ov8865_init_i2c_regs,
    .stream_on_off = ov8865_stream_on_off,
    .color_bar_on_off = ov8865_color_bar_on_off,
    .set_fmt = CIS_ENTRY(ov8865, set_fmt),
    .get_cur_fmt = CIS_ENTRY(ov8865, get_cur_fmt),
    .get_otp = ov8865_get_otp,
    .set_otp = ov8865_set_otp,
    .get_otp_info = ov8865_get_otp_info,
    .set_expo_iso = ov8865_set_expo_gain,
    .set_expo_iso2 = ov8865_set_expo_gain,
    .i2c_read = CIS_ENTRY(ov8865, i2c_read),
    .i2c_write = CIS_ENTRY(ov8865, i2c_write),
    .set_vcm_code = CIS_ENTRY(ov8865, set_vcm_code),
    .vcm_aging_enable = ov8865_vcm_aging_enable,
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(ov8865, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(ov8865, csi2if_disable),
    .set_expo = ov8865_set_expo,
    .set_gain = ov8865_set_gain,
    .get_min_frame_interval = CIS_ENTRY(ov8865, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(ov8865, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(ov8865, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(ov8865, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(ov8865, get_expo_lines),
    .get_vcm_real_code = ov8865_get_vcm_real_code,
    .get_vcm_code = ov8865_get_vcm_code,
    .get_frame_vblank = ov8865_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(ov8865, get_min_vblank),
    .select_fmt = CIS_ENTRY(ov8865, select_fmt),
    .get_scale_ratio = CIS_ENTRY(ov8865, get_sensor_inner_scale_ratio),
    .get_vts = CIS_ENTRY(ov8865, get_vts),
    .open = CIS_ENTRY(ov8865, open),
    .release = CIS_ENTRY(ov8865, release),
    .dump = cis_drv_dump,
};

// The objects differ only in name, bus position, I2C override and the three actuator names. Sensor
// address, bus speed, CSI interface, ops and private record are the same for all, and the pointers
// to adapter, actuator and other devices start null.
#define OV8865_OBJ(obj_name, dev_id, i2c_ovr, vcm0, vcm1, vcm2)                                             \
    {                                                                                                     \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {vcm0, vcm1, vcm2},           \
        .ois_name = {}, .i2c_override = (i2c_ovr),                                                        \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},      \
                          .mutex = nullptr},                                                               \
                  .addr = OV8865_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,         \
                  .adapter = nullptr},                                                                     \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = ISP_CSI2IF_C,              \
        .csi2if = nullptr, .flash = nullptr, .ops = &ov8865_ops, .list = {}, .priv = &s_ov8865_priv,         \
        .error_bits = 0, .cam_id = 0, .info = nullptr, .info_cnt = 0                                       \
    }

// The names given here last only until the first probe with valid arguments, which replaces them
// with the module name it finds, whichever of the three variants was probed.
cis_dev_t ov8865_cis_dev = OV8865_OBJ("OV8865", SENSOR_C, 0, "LC898217_FORWARD", "AK7371_FORWARD", "RESERV_1");
cis_dev_t ov8865_samsung_cis_dev =
    OV8865_OBJ("OV8865_SAMSUNG", SENSOR_C, 0, "LC898217_FORWARD", "AK7371_FORWARD", "RESERV_1");
// Lists AK7371 first and has no LC898217 entry, unlike the other two variants at this position.
cis_dev_t ov8865_ofilm_cis_dev = OV8865_OBJ("OV8865_OFILM", SENSOR_C, 0, "AK7371_FORWARD", "RESERV_1", "RESERV_1");
// The objects for the second position use SENSOR_B, an I2C override of -1 and the actuator names
// ending in _B. SENSOR_B also gives them their own s_module slot, apart from the SENSOR_C objects.
cis_dev_t ov8865_cis_dev_b =
    OV8865_OBJ("OV8865", SENSOR_B, -1, "LC898217_FORWARD_B", "AK7371_FORWARD_B", "RESERV_1");
cis_dev_t ov8865_samsung_cis_dev_b =
    OV8865_OBJ("OV8865_SAMSUNG", SENSOR_B, -1, "LC898217_FORWARD_B", "AK7371_FORWARD_B", "RESERV_1");
cis_dev_t ov8865_ofilm_cis_dev_b =
    OV8865_OBJ("OV8865_OFILM", SENSOR_B, -1, "AK7371_FORWARD_B", "RESERV_1", "RESERV_1");

// Init and exit both walk this table, so an object added here is registered and unregistered
// without further edits. The bus index has to suit the object's position: SENSOR_C objects go with
// ISP_I2C_1, SENSOR_B objects with ISP_I2C_2.
static const struct {
    cis_dev_t *cis;
    uint32_t i2c_idx;
    // Printed only when registering this object fails, to show which of the six it was.
    const char *text;
} s_ov8865_objects[6] = {
    {&ov8865_cis_dev, ISP_I2C_1, "_cis_dev_register(&ov8865_cis_dev, ISP_I2C_1)"},
    {&ov8865_samsung_cis_dev, ISP_I2C_1, "_cis_dev_register(&ov8865_samsung_cis_dev, ISP_I2C_1)"},
    {&ov8865_ofilm_cis_dev, ISP_I2C_1, "_cis_dev_register(&ov8865_ofilm_cis_dev, ISP_I2C_1)"},
    {&ov8865_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&ov8865_cis_dev_b, ISP_I2C_2)"},
    {&ov8865_samsung_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&ov8865_samsung_cis_dev_b, ISP_I2C_2)"},
    {&ov8865_ofilm_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&ov8865_ofilm_cis_dev_b, ISP_I2C_2)"},
};

// Registers in table order and stops at the first failure, returning that error; objects later in
// the table are then not attempted.
static int ov8865_module_init(void)
{
    for (const auto &o : s_ov8865_objects) {
        int ret = _cis_dev_register(o.cis, o.i2c_idx);
        if (ret != 0) {
            ISP_LOG_FAILED(OV8865_TAG, o.text);
            return ret;
        }
    }
    return 0;
}

// Removes the objects in the order they were registered, not in reverse.
static void ov8865_module_exit(void)
{
    for (const auto &o : s_ov8865_objects) {
        _cis_dev_unregister(o.cis);
    }
}

// The order constant sets this driver's place among the device initcalls; the two functions are
// static and are reached only through this hook.
device_initcall_order(DEVICE_ORDER_SENSOR_OV8865, ov8865_module_init, ov8865_module_exit);
