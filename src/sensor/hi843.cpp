// hi843 sensor drivers: one body serving two builds. A build is a
// description (tag, names, white-balance reference, its own OTP record and
// flags) that the private records of its two objects point at, so both
// builds run the same code on their own state.
//
// The sensor has 16-bit registers with 16-bit values, written as one
// 4-byte transfer; its OTP is read byte-wise through 0x0708 after the
// address is latched, auto-incrementing while 0x0F12 is 1.
#include "sensor/hi843.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_drv.h"

// Runs one image sensor over I2C for two builds, each with two device objects. An operation finds
// its build through the object's private record, then writes 16-bit registers. The first register
// init sends the long init list and, when a valid OTP record is at hand, the white-balance gains;
// the selected mode's list goes out at each init and leaves the sensor in standby until streaming
// is switched on. Exposure, gain and frame length updates travel inside a group hold and rely on
// the frame length kept per object. The two objects of a build share its OTP record, init flag and
// mode rows.
#define HI843_I2C_ADDR 0x60u
// Both builds expect this same ID, so reading it cannot tell one build from the other.
#define HI843_CHIP_ID 0x4308u
#define HI843_CHIP_ID_TRIES 3u
#define HI843_ALPHA 6u
#define HI843_ACTIVE_W 3264u
#define HI843_ACTIVE_H 2448u
#define HI843_LANES 2u
#define HI843_MODES 5u
// The one bus result that ends hi843_get_chip_id at once; other read errors just use up one of its
// attempts.
#define I2C_ERR_NOACK (-121)

#define HI843_CHIP_ID_REG 0x0F16u
// The init list and the mode lists write 0 here, and hi843_stream_on_off puts its flag into the
// high byte, so 0x0100 is the running state.
#define HI843_SW_STANDBY 0x0A00u
#define HI843_TEST_PATTERN_EN 0x0A04u
#define HI843_COLOR_BAR 0x020Au
#define HI843_GROUP_HOLD 0x0046u
#define HI843_VTS_REG 0x0006u
#define HI843_EXPOSURE_REG 0x0004u
#define HI843_AGAIN_REG 0x003Au
#define HI843_DGAIN_GR_REG 0x0508u
#define HI843_DGAIN_GB_REG 0x050Au
#define HI843_DGAIN_R_REG 0x050Cu
#define HI843_DGAIN_B_REG 0x050Eu
// These four hold the OTP correction and are separate from the digital gain registers at 0x0508 to
// 0x050E, so an exposure or gain update does not overwrite the correction.
#define HI843_OTPAWB_GR_REG 0x0500u
#define HI843_OTPAWB_GB_REG 0x0502u
#define HI843_OTPAWB_R_REG 0x0504u
#define HI843_OTPAWB_B_REG 0x0506u

// The highest exposure that still leaves room for the margin in a 16-bit frame length: 0xFFF9 + 6
// = 0xFFFF. Raising HI843_ALPHA means lowering this by the same amount, or the sum in
// hi843_vts_rule would wrap when it is cut to 16 bits.
#define HI843_MAX_LINES 0xFFF9u
// Gains arrive with 8 fractional bits: 256 is 1x, 384 is 1.5x, 4096 is 16x. Both gain operations
// refuse smaller values.
#define HI843_GAIN_1X 256u

// OTP map.
#define HI843_OTP_FUSE_ID 0x0000u
// Each select byte says which of three groups is in use. Those of LSC and AWB sit right before
// their first group: 0x0235 before 0x0236 and 0x0C5F before 0x0C60.
#define HI843_OTP_SELECT_ID 0x0201u
#define HI843_OTP_SELECT_LSC 0x0235u
#define HI843_OTP_SELECT_AWB 0x0C5Fu
#define HI843_OTP_DATA 0x0708u
#define HI843_ID_INFO_NUM 5u
#define HI843_AWB_INFO_NUM 6u
#define HI843_LSC_INFO_NUM 858u
#define HI843_FUSE_ID_NUM 10u

// OTP record places.
#define HI843_REC_MODULE_ID 0u
// Six bytes, places 7 to 12, directly followed by the 858 lens-shading bytes in places 13 to 870.
// A change of one length or place has to keep these ranges apart.
#define HI843_REC_WB 7u
#define HI843_REC_LSC 13u
#define HI843_REC_VALID 5633u
#define HI843_REC_END_FF 5634u
#define HI843_REC_END_00 5635u
// The ten bytes from here end at 14673, so CIS_OTP_SIZE has to be at least 14674.
#define HI843_REC_FUSE_ID 14664u

// ---- register lists ------------------------------------------------------------------------------

// The init list's shape is the sensor's; the values inside the 2,003-word
// block at 0x2000 and the tuning rows are the module maker's and are
// placeholders here (a deterministic pattern), as are the mode lists' values
// other than the frame geometry.
struct hi843_init_tab {
    // The array is wrapped in a struct because a constexpr function can return a struct but not a
    // bare array.
    cis_reg_cfg_t e[HI843_INIT_ROWS];
};

// Multiplies the address, drops the low five bits and keeps 16 of the rest: 0x0220 gives 22033632,
// shifted 688551, stored as 0x81A7. The products of the addresses used here stay below 32 bits.
static constexpr uint16_t hi843_placeholder(uint32_t addr)
{
    return (uint16_t)((addr * 0x9E37u) >> 5);
}

// Fills the table in the order it is later sent, one row for each put, with n as the next free
// row. Since the result initialises a constexpr object, a put past HI843_INIT_ROWS is a compile
// error and not a stray write; a put too few is caught by the static_assert below.
static constexpr hi843_init_tab hi843_make_init()
{
    hi843_init_tab t{};
    uint32_t n = 0;
    auto put = [&t, &n](uint32_t addr, uint32_t val) {
        t.e[n].addr = (uint16_t)addr;
        t.e[n].val = (uint16_t)val;
        n++;
    };
    put(0x0E00, 0x0002);
    put(0x0E02, 0x0002);
    // Covers the even addresses 0x2000 to 0x2FA4, because each 16-bit register takes up two
    // addresses.
    for (uint32_t i = 0; i < 2003; i++) {
        put(0x2000 + 2 * i, hi843_placeholder(0x2000 + 2 * i));
    }
    for (uint32_t i = 0; i < 9; i++) {
        put(0x2FFE + 2 * i, hi843_placeholder(0x2FFE + 2 * i));
    }
    for (uint32_t i = 0; i < 8; i++) {
        put(0x4000 + 2 * i, hi843_placeholder(0x4000 + 2 * i));
    }
    put(0x0A00, 0x0000);
    for (uint32_t a = 0x0B00; a <= 0x0B28; a += 2) {
        put(a, hi843_placeholder(a));
    }
    for (uint32_t a = 0x0C00; a <= 0x0C18; a += 2) {
        put(a, hi843_placeholder(a));
    }
    for (uint32_t a = 0x0C20; a <= 0x0C56; a += 2) {
        put(a, hi843_placeholder(a));
    }
    put(0x0A1A, 0x0C00);
    put(0x0A10, 0x4000);
    put(0x0C6A, hi843_placeholder(0x0C6A));
    put(0x0C6C, hi843_placeholder(0x0C6C));
    for (uint32_t a = 0x0220; a <= 0x0226; a += 2) {
        put(a, hi843_placeholder(a));
    }
    // A default 1600 x 1200 frame.
    put(0x0008, 0x0ED8);
    // 0x04FC is 1276 lines in the frame length register. It does not reach priv->vts, which
    // hi843_init_i2c_regs takes from the mode list that follows and that writes this register
    // again.
    put(0x0006, 0x04FC);
    put(0x0A12, 0x0640);
    put(0x0A14, 0x04B0);
    put(0x0004, 0x08DC);
    put(0x0A02, 0x0100);
    put(0x0A04, 0x017A);
    for (uint32_t a = 0x0900; a <= 0x091E; a += 2) {
        put(a, hi843_placeholder(a));
    }
    // The loop above has already covered 0x090C and 0x090E with the same values. Both rows count
    // towards HI843_INIT_ROWS, so dropping them means changing that number too.
    put(0x090C, hi843_placeholder(0x090C));
    put(0x090E, hi843_placeholder(0x090E));
    // Ends in standby, the state in which the mode list is then written.
    put(0x0A00, 0x0000);
    return t;
}

static constexpr hi843_init_tab hi843_init = hi843_make_init();
// Checks the fill from the end: with a row too few, the last element would keep its zero address
// and not be 0x0A00.
static_assert(hi843_init.e[HI843_INIT_ROWS - 1].addr == 0x0A00 && hi843_init.e[HI843_INIT_ROWS - 2].addr == 0x090E,
              "init list ends with standby after its 2,119 entries");

struct hi843_mode_tab {
    cis_reg_cfg_t e[HI843_MODE_ROWS];
};

// The order in which a mode's registers are sent, the same for the five modes. Standby comes last,
// and 0x0006 has to stay in the list because hi843_init_i2c_regs picks the frame length up from
// it.
static constexpr uint16_t hi843_mode_regs[HI843_MODE_ROWS] = {
    0x0B00, 0x0B0A, 0x0B0E, 0x0B14, 0x0B16, 0x0B18, 0x0B22, 0x000C, 0x0012, 0x0018,
    0x0008, 0x0024, 0x002A, 0x0026, 0x002C, 0x005C, 0x002E, 0x0030, 0x0032, 0x0006,
    0x0A22, 0x0A12, 0x0A14, 0x0A04, 0x0036, 0x0038, 0x004E, 0x075A, 0x0900, 0x0902,
    0x0914, 0x0916, 0x0918, 0x091A, 0x091C, 0x091E, 0x090C, 0x090E, 0x0000, 0x0A00,
};

// Walks hi843_mode_regs and replaces the computed value wherever the register carries geometry or
// a setting of the mode. The numbers have to agree with the mode's HI843_INFO row: 0x0ED8 is its
// line_length of 3800, 0x0808 a frame_length of 2056 and 0x0BF8 one of 3064.
static constexpr hi843_mode_tab hi843_make_mode(uint32_t w, uint32_t h, uint32_t fl, uint32_t a04, uint32_t a22)
{
    hi843_mode_tab t{};
    for (uint32_t i = 0; i < HI843_MODE_ROWS; i++) {
        uint32_t a = hi843_mode_regs[i];
        // The width is part of the seed, so lists of equal width get equal values in the registers
        // that the switch does not name.
        uint32_t v = hi843_placeholder(a + w);
        switch (a) {
        case 0x0008: v = 0x0ED8; break;
        case 0x0006: v = fl; break;
        case 0x0A12: v = w; break;
        case 0x0A14: v = h; break;
        case 0x0A04: v = a04; break;
        case 0x0A22: v = a22; break;
        case 0x0000: v = 0x0200; break;
        case 0x0A00: v = 0x0000; break;
        default: break;
        }
        t.e[i].addr = (uint16_t)a;
        t.e[i].val = (uint16_t)v;
    }
    return t;
}

static constexpr hi843_mode_tab hi843_1632x1224 = hi843_make_mode(1632, 1224, 0x0808, 0x017A, 0x0100);
static constexpr hi843_mode_tab hi843_3264x1840 = hi843_make_mode(3264, 1840, 0x0808, 0x015A, 0x0000);
static constexpr hi843_mode_tab hi843_3264x2448 = hi843_make_mode(3264, 2448, 0x0BF8, 0x015A, 0x0000);
static constexpr hi843_mode_tab hi843_3264x2448_mirror = hi843_make_mode(3264, 2448, 0x0BF8, 0x015A, 0x0000);
static constexpr hi843_mode_tab hi843_1920x1440 = hi843_make_mode(1920, 1440, 0x0808, 0x015A, 0x0000);

// Register list of each mode row (the rows carry no list address: the lists
// are the driver's own).
static const cis_reg_cfg_t *const hi843_mode_lists[HI843_MODES] = {
    hi843_1632x1224.e, hi843_3264x1840.e, hi843_3264x2448.e, hi843_3264x2448_mirror.e, hi843_1920x1440.e,
};

// Gives code outside this file the table itself, not a copy. It has HI843_INIT_ROWS rows and no
// end marker, so a caller has to bound its loop with that constant; the pointer stays valid for
// the whole run.
const cis_reg_cfg_t *hi843_init_list(void)
{
    return hi843_init.e;
}

// ---- mode table and capability ---------------------------------------------------------------------

#define HI843_ROW(w_, h_, fl_, aspect_, mode_, min_fi_, min_vb_)                                           \
    {                                                                                                      \
        .width = (w_), .height = (h_), .line_length = 3800, .frame_length = (fl_), .bayer = 1,            \
        .aspect = (aspect_), .mode = (mode_), .bits = 10, .min_frame_interval = (min_fi_),                 \
        .min_vblank = (min_vb_), .scenario_id = 0, .hdr = 0, .out_width = (w_), .out_height = (h_),        \
        .cfgs = 0, .cfgs_reserved = 0, .count = HI843_MODE_ROWS, .count_reserved = 0                       \
    }
// The row order is part of the code: a row's index also picks its list in hi843_mode_lists, and
// hi843_select_fmt names row 4 (1920 x 1440) by number. Rows 2 and 3 have the same geometry and
// differ in their mode, 0 and 4. A new row needs its list at the same place and a larger
// HI843_MODES.
#define HI843_INFO                                                                                         \
    {                                                                                                      \
        HI843_ROW(1632, 1224, 2056, 1, 0, 32992, 13350), HI843_ROW(3264, 1840, 2056, 0, 0, 32993, 3530),   \
            HI843_ROW(3264, 2448, 3064, 1, 0, 49165, 9800), HI843_ROW(3264, 2448, 3064, 1, 4, 49165, 9800), \
            HI843_ROW(1920, 1440, 2056, 1, 0, 32992, 2190)                                                 \
    }

// Writable: a format selection stores the requested pixel bits in its row.
static cis_info_t hi843_info[HI843_MODES] = HI843_INFO;
// A second expansion and not a shared table, so that bits stored by one build do not show up in
// the other. The two objects of one build do share their rows.
static cis_info_t hi843_kov_info[HI843_MODES] = HI843_INFO;

// The capability table below stores addresses, so these values need static storage even where they
// are a single number.
static const uint32_t s_position = 1;
static const float s_aperture = 2.0f;
static const uint32_t s_focus = 27;
// Four values live in storage nothing writes: they report 0.
static uint8_t s_facing;
static float s_min_focus;
static uint8_t s_flash;
static uint8_t s_af_modes;
static const uint32_t s_orientation = 270;
static const float s_focal_length = 2.84f;
// Width and height alternate in one flat array: 26 numbers are 13 sizes. The table entry counts
// numbers, not sizes.
static const uint32_t s_processed_sizes[26] = {
    640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
    144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480,
};
static const uint32_t s_jpeg_sizes[16] = {
    640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448, 320, 240, 1280, 720, 1920, 1080,
};
static const float s_physical_size[2] = {3.67f, 2.76f};
static const uint32_t s_array_size[2] = {HI843_ACTIVE_W, HI843_ACTIVE_H};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each entry gives an id, the address of the data, the size of one element in bytes and the number
// of elements, so a longer array also needs its count changed here. The 18 is repeated as caps_cnt
// in HI843_PRIV.
static const cis_caps_t hi843_capability[18] = {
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
    {0x000F0006u, s_array_size, 4, 2},
    {0x000F0000u, s_array_size, 4, 2},
    {0x000D0008u, s_array_size, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// ---- builds ------------------------------------------------------------------------------------------

struct hi843_build_t {
    // Has to stay the first member: hi843_build casts a pointer to it back to the whole record,
    // which holds only while both have the same address.
    cis_drv_t drv;               // first: the private records point here; its prefix names the build's
                                 // functions in their lines and log texts
    double ref_rg, ref_bg;       // white-balance reference of the OTP correction
    // These three point at writable storage because the build records themselves are const.
    uint8_t *otp_info;           // the build's OTP record
    bool *otp_read;
    bool *init_pending;
};

// One record per build, zero at start, so its valid byte reads 0 until an OTP read or
// hi843_set_otp fills it.
static uint8_t hi843_otp_info[CIS_OTP_SIZE];
static bool s_hi843_otp_read = false;
static bool s_hi843_init_pending = true;
static uint8_t hi843_kov_otp_info[CIS_OTP_SIZE];
static bool s_hi843_kov_otp_read = false;
static bool s_hi843_kov_init_pending = true;

// Takes the text for ON before the one for OFF but stores them the other way round, since
// power_fail_text is indexed by the on/off value. The info_ argument is also turned into text, so
// the log lines name the build's own table. Pixel formats of 8 and 10 bits are the ones in the
// mask.
#define HI843_DRV(tag_text, prefix_text, info_, on_text, off_text)                                          \
    {                                                                                                      \
        .tag = (tag_text), .flags = CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS | CIS_DRV_POWER_SLOT,               \
        .bits_mask = CIS_BITS(8) | CIS_BITS(10), .modes = (info_), .modes_cnt = HI843_MODES,               \
        .idx_fail_text = "idx >= array_count(" #info_ ")", .walk_fail_text = "i == array_count(" #info_ ")", \
        .power_fail_text = {(off_text), (on_text)}, .prefix = (prefix_text),                               \
    }

// The references use the scale of the OTP's rg and bg: a module that reads exactly 598 and 626
// gets a gain of 1.0 on each channel. The record below has its own pair, so the same OTP bytes
// lead to other gains there.
static const hi843_build_t s_hi843_build = {
    .drv = HI843_DRV("CIS_HI843", "hi843", hi843_info, "hi843_power_on_off(cis, ON)",
                     "hi843_power_on_off(cis, OFF)"),
    .ref_rg = 598.0,
    .ref_bg = 626.0,
    .otp_info = hi843_otp_info,
    .otp_read = &s_hi843_otp_read,
    .init_pending = &s_hi843_init_pending,
};
static const hi843_build_t s_hi843_kov_build = {
    .drv = HI843_DRV("CIS_HI843_KOV", "hi843_kov", hi843_kov_info, "hi843_kov_power_on_off(cis, ON)",
                     "hi843_kov_power_on_off(cis, OFF)"),
    .ref_rg = 538.0,
    .ref_bg = 711.0,
    .otp_info = hi843_kov_otp_info,
    .otp_read = &s_hi843_kov_otp_read,
    .init_pending = &s_hi843_kov_init_pending,
};

// Goes through the private record without a test, so the operations call it after HI843_CHECK has
// ruled out a null cis.
static const hi843_build_t *hi843_build(const cis_dev_t *cis)
{
    return reinterpret_cast<const hi843_build_t *>(cis_priv(cis)->drv);
}

// Every operation of this file is named hi843_<op> and serves both builds:
// its lines name the build's function, hi843_<op> or hi843_kov_<op>.
static cis_fn_t hi843_op(const cis_dev_t *cis, const char *func)
{
    // sizeof counts the closing NUL, hence the -1: six characters are skipped and "hi843_set_gain"
    // becomes "set_gain". Operations call this before HI843_CHECK, so cis may still be null and
    // must not be read through here.
    return cis_op(cis, func + sizeof("hi843_") - 1, func);
}
// A macro, because __func__ has to expand inside the operation that is being named.
#define HI843_OP(cis) hi843_op((cis), __func__)

// A failure whose text names one of the build's functions: head, prefix,
// tail; logged under `fn`.
static void hi843_failed(const hi843_build_t *b, const char *head, const char *tail, cis_fn_t fn)
{
    // With the head "(-ISP_EREMOTEIO) == " and the prefix "hi843_kov", the line reads as the
    // condition written with that build's own function name.
    CIS_LOGE_FN(b->drv.tag, fn, "'%s%s%s' failed\n", head, b->drv.prefix, tail);
}

// The argument check of an operation whose line name `fn` is in scope.
#define HI843_CHECK(cis, cond)                                                                      \
    do {                                                                                            \
        if ((cis) == nullptr || !(cond)) {                                                          \
            CIS_LOGE_FN((cis) != nullptr ? cis_tag(cis) : "CIS_HI843", fn, "invalid arguments\n"); \
            return CIS_EINVAL;                                                                      \
        }                                                                                           \
    } while (0)

// ---- register access ---------------------------------------------------------------------------------

static int hi843_write16(cis_dev_t *cis, uint16_t reg, uint16_t val)
{
    // The one path for 16-bit register writes, used by the lists, the gains and the held
    // sequences. It returns 0 or the bus result unchanged and does not retry, so the callers
    // decide whether to stop.
    const cis_fn_t fn = CIS_OP(cis, "i2c_write_reg16_data16");
    i2c_client_t *c = &cis->i2c_c;
    if (c->adapter == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), fn, "adapter error\n");
        return -1;
    }
    // Address and value both go high byte first: 0x0100 to register 0x0A00 is sent as 0A 00 01 00.
    uint8_t buf[4] = {(uint8_t)(reg >> 8), (uint8_t)reg, (uint8_t)(val >> 8), (uint8_t)val};
    // Of the client's flags, only bit 0x10 is passed on to the transfer.
    i2c_msg_t msg = {.addr = c->addr, .flags = (uint16_t)(c->flags & 0x10u), .len = 4, .reserved = 0, .buf = buf};
    int ret = i2c_xfer(c->adapter, &msg, 1, 0, c->speed_cfg);
    if (ret != 0) {
        CIS_LOGE_FN(cis_tag(cis), fn, "write reg:0x%x fail,ret:0x%x\n", reg, ret);
    }
    return ret;
}

// Writes one 16-bit register; a failure is logged with the text of the write.
static int hi843_write16_text(cis_dev_t *cis, uint16_t reg, uint16_t val, const char *tail, cis_fn_t fn)
{
    // The tail leaves out the build's prefix, which hi843_failed puts in front, so one literal
    // serves both builds.
    int ret = hi843_write16(cis, reg, val);
    if (ret != 0) {
        hi843_failed(hi843_build(cis), "", tail, fn);
    }
    return ret;
}

// Sends the register address and reads two bytes back as two messages of one transfer. On a
// failure *val is left as it was, which lets the caller start from 0.
static int hi843_read_chip_id_reg(cis_dev_t *cis, uint16_t *val)
{
    const cis_fn_t fn = CIS_OP(cis, "i2c_read_reg16_data16");
    i2c_client_t *c = &cis->i2c_c;
    if (c->adapter == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), fn, "client adapter doesn't exist\n");
        return -1;
    }
    uint8_t reg[2] = {(uint8_t)(HI843_CHIP_ID_REG >> 8), (uint8_t)HI843_CHIP_ID_REG};
    uint8_t data[2] = {0, 0};
    uint16_t flags = (uint16_t)(c->flags & 0x10u);
    // Both messages go to the same address; bit 0x1 marks the second one as the read that fills
    // data.
    i2c_msg_t msgs[2] = {
        {.addr = c->addr, .flags = flags, .len = 2, .reserved = 0, .buf = reg},
        {.addr = c->addr, .flags = (uint16_t)(flags | 0x1u), .len = 2, .reserved = 0, .buf = data},
    };
    int ret = i2c_xfer(c->adapter, msgs, 2, 0, c->speed_cfg);
    if (ret != 0) {
        CIS_LOGE_FN(cis_tag(cis), fn, "read reg:0x%x fail, ret:0x%x\n", HI843_CHIP_ID_REG, ret);
        return ret;
    }
    *val = (uint16_t)(data[0] << 8 | data[1]);
    return 0;
}

// ---- operations ------------------------------------------------------------------------------------------

static int hi843_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, chip_id != nullptr);
    const hi843_build_t *b = hi843_build(cis);
    // Up to three reads with a pause of 1 ms after each. The caller's *chip_id receives what was
    // read even when it does not match, so it holds the last value after a failure. Returns 0 on a
    // match and 1 otherwise.
    for (uint32_t attempt = 0; attempt < HI843_CHIP_ID_TRIES; attempt++) {
        uint16_t regid = 0;
        // Without an acknowledge there is no point in trying again. After another error regid is
        // still 0, which cannot match, so the loop goes on to the next attempt.
        if (hi843_read_chip_id_reg(cis, &regid) == I2C_ERR_NOACK) {
            hi843_failed(b, "(-ISP_EREMOTEIO) == ", "_i2c_read_reg16_data16(cis, HI843_CHIP_ID_REG, &regid)", fn);
            return 1;
        }
        *chip_id = regid;
        CIS_LOGI_FN(b->drv.tag, fn, "%s_get_chip_id chip_id:0x%x\n", b->drv.prefix, regid);
        (void)os_mdelay(1);
        if (regid == HI843_CHIP_ID) {
            return 0;
        }
    }
    CIS_LOGE_FN(b->drv.tag, fn, "%s_get_chip_id try 3 times ,but failed\n", b->drv.prefix);
    CIS_LOG_FAILED_FN(b->drv.tag, fn, "HI843_CHIP_ID != *chip_id");
    return 1;
}

static int hi843_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, true);
    CIS_LOGD_FN(cis_tag(cis), fn, CIS_FN_FMT " on_off=0x%x\n", CIS_FN_ARGS(fn), on_off);
    // Moves the flag into the high byte: 1 becomes 0x0100 and 0 stays 0x0000. Just the low byte of
    // on_off counts, so 256 would also be written as 0.
    return hi843_write16_text(cis, HI843_SW_STANDBY, (uint16_t)((on_off << 8) & 0xFF00u),
                              "_i2c_write_reg16_data16(cis, HI843_SW_STANDBY, on_off<<8)", fn);
}

static int hi843_color_bar_on_off(cis_dev_t *cis, uint32_t on)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, true);
    // Two registers take part, the enable first and the pattern second; if the first write fails,
    // the second is left out. The mode lists write 0x0A04 as well, so a later hi843_init_i2c_regs
    // replaces the value set here.
    int ret = hi843_write16_text(cis, HI843_TEST_PATTERN_EN, on != 0 ? 0x0161 : 0x0160,
                                 "_i2c_write_reg16_data16(cis, 0x0a04, val)", fn);
    if (ret == 0) {
        ret = hi843_write16_text(cis, HI843_COLOR_BAR, on != 0 ? 0x0200 : 0x0000,
                                 "_i2c_write_reg16_data16(cis, HI843_COLOR_BAR, val)", fn);
    }
    return ret;
}

// Turns the module's ratios into channel gains of at least 1.0. Green starts at 1; if the smaller
// of red and blue is below 1, the three are divided by it. With references 598 and 626, rg = 1196
// and bg = 626 give r = 0.5 and b = 1.0, so the result is red 1.0, green 2.0, blue 2.0. A zero
// ratio returns -1 before the division and leaves *out unset.
int hi843_awb_correction(double ref_rg, double ref_bg, uint32_t rg, uint32_t bg, hi843_awb_gains *out)
{
    if (rg == 0 || bg == 0) {
        return -1;
    }
    float r = (float)(ref_rg / rg);
    float b = (float)(ref_bg / bg);
    // Finds the smaller of the two, which is the one that may need lifting to 1.0. Equal values
    // take the else branch, where dividing by b gives the same result.
    if (r < b) {
        if (r < 1.0f) {
            *out = {1.0f, 1.0f / r, b / r};
        } else {
            *out = {r, 1.0f, b};
        }
    } else if (b < 1.0f) {
        *out = {r / b, 1.0f / b, 1.0f};
    } else {
        *out = {r, 1.0f, b};
    }
    return 0;
}

// A correction gain's register value (512 = 1x): 16 bits, held at their top
// (a ratio far from the reference asks for more), never cut to the low bits.
static uint16_t hi843_awb_reg(float gain)
{
    // Fractions are cut off, not rounded: 1.5 gives 768. A gain of 128 would be 65536 and is held
    // at 0xFFFF.
    float v = gain * 512;
    return v >= 65535.0f ? 0xFFFFu : (uint16_t)(uint32_t)v;
}

// Expects a record whose valid byte is 1, which the caller has tested. Builds the gains from the
// red and blue ratios; the two green bytes of the record are not used. The four writes are not
// held together, so a failure part way leaves the earlier ones in the sensor.
static int hi843_otp_set_awb(cis_dev_t *cis)
{
    const cis_fn_t fn = CIS_OP(cis, "otp_set_awb");
    const hi843_build_t *b = hi843_build(cis);
    const uint8_t *wb = b->otp_info + HI843_REC_WB;   // r_h, r_l, g_h, g_l, b_h, b_l
    // The ratios are stored high byte first: 0x02 and 0x56 are 598.
    uint32_t rg = (uint32_t)wb[0] << 8 | wb[1];
    uint32_t bg = (uint32_t)wb[4] << 8 | wb[5];
    hi843_awb_gains g;
    if (hi843_awb_correction(b->ref_rg, b->ref_bg, rg, bg, &g) != 0) {
        CIS_LOGE_FN(b->drv.tag, fn, "err: zero error rg=0x%x,bg=0x%x\n", rg, bg);
        return -1;
    }
    CIS_LOGD_FN(b->drv.tag, fn, "R_gain=%f,G_gain=%f,B_gain=%f\n", (double)g.r, (double)g.g, (double)g.b);
    uint16_t r_reg = hi843_awb_reg(g.r);
    uint16_t g_reg = hi843_awb_reg(g.g);
    uint16_t b_reg = hi843_awb_reg(g.b);
    // Both green channels get the same gain. With red 1.0 and green and blue 2.0, the registers
    // receive 512 for red and 1024 for the others.
    const struct {
        uint16_t reg;
        uint16_t val;
        const char *tail;
    } writes[4] = {
        {HI843_OTPAWB_GR_REG, g_reg, "_i2c_write_reg16_data16(cis, HI843_OTPAWB_GR_REG, g_reg)"},
        {HI843_OTPAWB_GB_REG, g_reg, "_i2c_write_reg16_data16(cis, HI843_OTPAWB_GB_REG, g_reg)"},
        {HI843_OTPAWB_R_REG, r_reg, "_i2c_write_reg16_data16(cis, HI843_OTPAWB_R_REG, r_reg)"},
        {HI843_OTPAWB_B_REG, b_reg, "_i2c_write_reg16_data16(cis, HI843_OTPAWB_B_REG, b_reg)"},
    };
    for (const auto &w : writes) {
        int ret = hi843_write16_text(cis, w.reg, w.val, w.tail, fn);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Sends the rows in table order and stops at the first failure. Used by hi843_init_i2c_regs and by
// hi843_read_otp, which needs the sensor set up before its OTP can be reached. It leaves
// init_pending alone, so an OTP read does not replace the pending init.
static int hi843_write_init(cis_dev_t *cis, cis_fn_t fn)
{
    for (uint32_t i = 0; i < HI843_INIT_ROWS; i++) {
        int ret = hi843_write16(cis, hi843_init.e[i].addr, hi843_init.e[i].val);
        if (ret != 0) {
            hi843_failed(hi843_build(cis), "", "_i2c_write_reg16_data16(cis, hi843_init[i].addr, hi843_init[i].val)",
                         fn);
            return ret;
        }
    }
    return 0;
}

// The order matters: the mode is resolved first so that a bad index stops the call before hardware
// is touched, then come the receiver, the init list, the OTP gains and the mode list. The mode
// list goes last because it overwrites the default frame of the init list.
static int hi843_init_i2c_regs(cis_dev_t *cis)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, true);
    const hi843_build_t *b = hi843_build(cis);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    // A failure here is logged and the register writes still go ahead; it does not change the
    // result of the call.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        CIS_LOG_FAILED_FN(b->drv.tag, fn, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    // The flag is cleared after the whole list has gone out, so a failed write makes the next call
    // start again from the first row.
    if (*b->init_pending) {
        int ret = hi843_write_init(cis, fn);
        if (ret != 0) {
            return ret;
        }
        *b->init_pending = false;
        // The record has to be in place before this point, from hi843_get_otp or hi843_set_otp,
        // because the block is not entered again once the flag is cleared. With no valid record
        // the init carries on without the correction.
        if (b->otp_info[HI843_REC_VALID] == 1) {
            if (hi843_otp_set_awb(cis) != 0) {
                CIS_LOGE_FN(b->drv.tag, fn, "%s_otp_set_awb occur i2c write error or zero err\n", b->drv.prefix);
                return -5;
            }
            CIS_LOGI_FN(b->drv.tag, fn, "excute %s_otp_set_awb\n", b->drv.prefix);
        }
    }
    // The index has passed cis_drv_cur_mode_fn above, and the lists have one entry for each mode
    // row.
    const cis_reg_cfg_t *list = hi843_mode_lists[priv->idx];
    for (uint32_t i = 0; i < HI843_MODE_ROWS; i++) {
        // The private record starts from the mode's own frame length, for example 2056 lines for
        // 1632 x 1224. hi843_vts_rule compares exposures with it, so a list without this register
        // would leave the length of the previous mode there.
        if (list[i].addr == HI843_VTS_REG) {
            priv->vts = list[i].val;
        }
        int ret = hi843_write16(cis, list[i].addr, list[i].val);
        if (ret != 0) {
            hi843_failed(b, "",
                         "_i2c_write_reg16_data16(cis, hi843_info[idx].cfgs[i].addr, hi843_info[idx].cfgs[i].val)", fn);
            return ret;
        }
    }
    return 0;
}

// Runs the shared selection first and then lets one particular request override its result,
// whether that was a row or no match. The CIS_EINVAL return has to come before cis_priv(cis) is
// used below, as the arguments were refused.
static int hi843_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                            uint32_t min_h, uint32_t mode)
{
    int ret = cis_drv_select_fmt(cis, bits, max_w, max_h, min_w, min_h, mode);
    if (ret == CIS_EINVAL) {
        return ret;
    }
    // The 4:3 video size the application asks for with this window.
    if (cis_fmt_video_request(max_w, max_h, min_w, min_h, mode)) {
        // Row 4 is 1920 x 1440. Moving the rows of HI843_INFO means changing this index and the
        // one on the next line.
        cis_priv(cis)->idx = 4;
        hi843_build(cis)->drv.modes[4].bits = bits;
        return 0;
    }
    return ret;
}

// ---- OTP ---------------------------------------------------------------------------------------------------

struct hi843_otp_write {
    // OTP access uses 8-bit values sent with i2c_write_reg, unlike the 16-bit values of
    // hi843_write16, so the two kinds of tables cannot be mixed.
    uint16_t reg;
    uint8_t val;
    const char *text;
};

// The order of the array is the order on the bus. The first failure is logged with its own text
// and returned, and the rest is not sent.
static int hi843_otp_writes(cis_dev_t *cis, const hi843_otp_write *w, uint32_t n, cis_fn_t fn)
{
    for (uint32_t i = 0; i < n; i++) {
        int ret = i2c_write_reg(&cis->i2c_c, w[i].reg, w[i].val);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(cis_tag(cis), fn, w[i].text);
            return ret;
        }
    }
    return 0;
}

// One OTP byte.
static int hi843_read_otp_single_reg(cis_dev_t *cis, uint16_t regaddr, uint8_t *regval)
{
    // Latches the address in two halves, high byte first, starts the read through 0x0702 and then
    // fetches the byte from 0x0708. For 0x0C5F the halves are 0x0C and 0x5F. If a latch write
    // fails, *regval keeps the caller's starting value.
    const cis_fn_t fn = CIS_OP(cis, "read_otp_single_reg");
    const hi843_otp_write latch[3] = {
        {0x070A, (uint8_t)(regaddr >> 8), "i2c_write_reg(&cis->i2c_c, 0x070A, (regaddr>>8)&0xFF)"},
        {0x070B, (uint8_t)regaddr, "i2c_write_reg(&cis->i2c_c, 0x070B, regaddr&0xFF)"},
        {0x0702, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0702, 0x01)"},
    };
    int ret = hi843_otp_writes(cis, latch, 3, fn);
    if (ret == 0) {
        ret = i2c_read_reg(&cis->i2c_c, HI843_OTP_DATA, regval);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(cis_tag(cis), fn, "i2c_read_reg(&cis->i2c_c, 0x0708, regval)");
        }
    }
    return ret;
}

// `len` OTP bytes from `start` into `out`, with the running sum.
static int hi843_read_otp_block(cis_dev_t *cis, uint16_t start, uint8_t *out, uint32_t len, const char *text,
                                uint32_t *sum, cis_fn_t fn)
{
    // The same latch as for a single byte, with 0x0F12 set so that reading 0x0708 again and again
    // moves on through the OTP.
    const hi843_otp_write latch[4] = {
        {0x070A, (uint8_t)(start >> 8), "i2c_write_reg(&cis->i2c_c, 0x070a, (start_addr>>8)&0xff)"},
        {0x070B, (uint8_t)start, "i2c_write_reg(&cis->i2c_c, 0x070b, start_addr&0xff)"},
        {0x0702, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0702, 0x01)"},
        {0x0F12, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0f12, 0x01)"},
    };
    int ret = hi843_otp_writes(cis, latch, 4, fn);
    if (ret != 0) {
        return ret;
    }
    ret = i2c_block_read_reg(&cis->i2c_c, HI843_OTP_DATA, out, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
        return ret;
    }
    // Ends the auto-increment, so that the next address latch starts a plain read. The sum is
    // formed after this write has succeeded, and *sum stays untouched on an error return.
    const hi843_otp_write done = {0x0F12, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0f12, 0x00)"};
    ret = hi843_otp_writes(cis, &done, 1, fn);
    if (ret != 0) {
        return ret;
    }
    *sum = 0;
    // The longest block has 858 bytes, at most 218790 in total, so the 32-bit sum cannot overflow.
    for (uint32_t i = 0; i < len; i++) {
        *sum += out[i];
    }
    return 0;
}

static uint8_t hi843_checksum(uint32_t sum)
{
    // The result lies between 1 and 255: a sum of 600 leaves 90 and gives 91. A block of nothing
    // but 0x00 or nothing but 0xFF gives 1, so a stored checksum of the same filler byte does not
    // match it.
    return (uint8_t)(sum % 255u + 1u);
}

// Group start of a select byte (0x01, 0x13, 0x37 name groups 1, 2, 3); 0 for
// any other value.
static uint16_t hi843_group(uint8_t select, uint16_t g1, uint16_t g2, uint16_t g3)
{
    // 0 can stand for "no group" because none of the addresses passed in is 0.
    switch (select) {
    case 0x01: return g1;
    case 0x13: return g2;
    case 0x37: return g3;
    default: return 0;
    }
}

// A check that failed or a select byte that names no group: the record is
// marked invalid and the read goes on to leave the OTP mode.
static int hi843_otp_invalid(uint8_t *rec)
{
    // Clears the valid byte alone; fields already copied into the record stay there, so readers
    // have to test that byte before using them.
    rec[HI843_REC_VALID] = 0;
    return 0;
}

// Both arguments are evaluated before the call, so the next byte is still read after an earlier
// one has failed. The log line then shows the values of the whole set, and the first error is the
// one returned.
static int hi843_first_error(int first, int next)
{
    return first != 0 ? first : next;
}

// Steps 3 to 7 of the read: the checks and the items. 0 also when a check
// fails (the record's valid flag says it); an I2C error otherwise.
static int hi843_read_otp_items(cis_dev_t *cis, uint8_t *rec, cis_fn_t fn)
{
    const char *tag = cis_tag(cis);
    // A single byte that cannot be read (logged) ends the read with its
    // error after the bytes' line, as a failed block does: kept at 0xFF (a
    // select byte) or 0 (a checksum byte) it would mark the module's OTP
    // invalid for the whole run, reported as read.
    uint8_t select_id = 0xFF, select_awb = 0xFF, select_lsc = 0xFF;
    // The three select bytes are independent, so the ID, white-balance and shading data may come
    // from different groups.
    int byte_ret = hi843_read_otp_single_reg(cis, HI843_OTP_SELECT_ID, &select_id);
    byte_ret = hi843_first_error(byte_ret, hi843_read_otp_single_reg(cis, HI843_OTP_SELECT_AWB, &select_awb));
    byte_ret = hi843_first_error(byte_ret, hi843_read_otp_single_reg(cis, HI843_OTP_SELECT_LSC, &select_lsc));
    CIS_LOGI_FN(tag, fn, "group_select_id=0x%x, group_select_awb=0x%x,group_select_lsc=0x%x\n", select_id, select_awb,
                select_lsc);
    if (byte_ret != 0) {
        return byte_ret;
    }

    // The groups are 0x11 bytes apart. For group 1 the five ID bytes start at 0x0204 and the three
    // checksums at 0x020F.
    uint16_t id_start = hi843_group(select_id, 0x0204, 0x0215, 0x0226);
    uint16_t triple = hi843_group(select_id, 0x020F, 0x0220, 0x0231);
    if (id_start == 0) {
        return hi843_otp_invalid(rec);
    }
    uint8_t *module_id = rec + HI843_REC_MODULE_ID;
    uint32_t sum = 0;
    // Reads straight into the record; sum is replaced by each block read and has to be compared
    // before the next one.
    int ret = hi843_read_otp_block(cis, id_start, module_id, HI843_ID_INFO_NUM,
                                   "i2c_block_read_reg(&cis->i2c_c, 0x0708, otp_info->module_id, HI843_ID_INFO_NUM)",
                                   &sum, fn);
    if (ret != 0) {
        return ret;
    }
    uint8_t checksum_id = 0, checksum_awb = 0, checksum_lsc = 0;
    // The checksums lie in the order ID, shading, white balance, so the white-balance one is at +2
    // and the shading one at +1. For group 1 these are 0x020F, 0x0210 and 0x0211. The address
    // follows the select byte of the ID.
    byte_ret = hi843_read_otp_single_reg(cis, triple, &checksum_id);
    byte_ret = hi843_first_error(byte_ret, hi843_read_otp_single_reg(cis, (uint16_t)(triple + 2), &checksum_awb));
    byte_ret = hi843_first_error(byte_ret, hi843_read_otp_single_reg(cis, (uint16_t)(triple + 1), &checksum_lsc));
    CIS_LOGI_FN(tag, fn, "group_checksum_id=0x%x, group_checksum_awb=0x%x,group_checksum_lsc=0x%x\n", checksum_id,
                checksum_awb, checksum_lsc);
    if (byte_ret != 0) {
        return byte_ret;
    }
    CIS_LOGI_FN(tag, fn,
                "time=%d %d %d, quorel code=0x%x, vendor code& version=0x%x,checksum=0x%x,group_checksum_id=0x%x,"
                "sum=0x%x\n",
                module_id[0], module_id[1], module_id[2], module_id[3], module_id[4], hi843_checksum(sum), checksum_id,
                sum);
    // A wrong ID checksum ends the item reads here, with the white-balance and shading data not
    // fetched.
    if (checksum_id != hi843_checksum(sum)) {
        CIS_LOGE_FN(tag, fn, "group_checksum_id invalid\n");
        return hi843_otp_invalid(rec);
    }

    uint16_t awb_start = hi843_group(select_awb, 0x0C60, 0x0C7E, 0x0C9C);
    if (awb_start == 0) {
        return hi843_otp_invalid(rec);
    }
    uint8_t awb[HI843_AWB_INFO_NUM] = {};
    // Goes through a local buffer because the byte order changes on the way into the record, while
    // the checksum covers the bytes as the OTP holds them.
    ret = hi843_read_otp_block(cis, awb_start, awb, HI843_AWB_INFO_NUM,
                               "i2c_block_read_reg(&cis->i2c_c, 0x0708, awb, HI843_AWB_INFO_NUM)", &sum, fn);
    if (ret != 0) {
        return ret;
    }
    // The OTP holds rg, bg, g; the record r, g, b.
    uint8_t *wb = rec + HI843_REC_WB;
    wb[0] = awb[0];
    wb[1] = awb[1];
    wb[4] = awb[2];
    wb[5] = awb[3];
    wb[2] = awb[4];
    wb[3] = awb[5];
    CIS_LOGI_FN(tag, fn,
                "r_h=0x%x,r_l=0x%x,g_h= %d, g_l=0x%x, b_h=0x%x, b_l=0x%x, group_checksum_awb=0x%x,checksum=0x%x,"
                "sum=0x%x\n",
                wb[0], wb[1], wb[2], wb[3], wb[4], wb[5], checksum_awb, hi843_checksum(sum), sum);
    // The white-balance bytes are already in the record at this point; a mismatch is told by the
    // valid byte, not by clearing them.
    if (checksum_awb != hi843_checksum(sum)) {
        CIS_LOGE_FN(tag, fn, "group_checksum_awb invalid\n");
        return hi843_otp_invalid(rec);
    }

    uint16_t lsc_start = hi843_group(select_lsc, 0x0236, 0x0599, 0x08FC);
    if (lsc_start == 0) {
        return hi843_otp_invalid(rec);
    }
    // The shading bytes keep their order and need no buffer in between.
    ret = hi843_read_otp_block(cis, lsc_start, rec + HI843_REC_LSC, HI843_LSC_INFO_NUM,
                               "i2c_block_read_reg(&cis->i2c_c, 0x0708, otp_info->lsc, HI843_LSC_INFO_NUM)", &sum, fn);
    if (ret != 0) {
        return ret;
    }
    CIS_LOGI_FN(tag, fn, "group_checksum_lsc=0x%x,checksum=0x%x,sum=0x%x\n", checksum_lsc, hi843_checksum(sum), sum);
    if (checksum_lsc != hi843_checksum(sum)) {
        CIS_LOGE_FN(tag, fn, "group_checksum_lsc invalid\n");
        return hi843_otp_invalid(rec);
    }
    // Covers the three items that have a checksum. The fuse ID below has none and does not change
    // this byte, but an I2C error while reading it still makes the whole read fail and be
    // repeated.
    rec[HI843_REC_VALID] = 1;

    uint8_t *fuseid = rec + HI843_REC_FUSE_ID;
    ret = hi843_read_otp_block(cis, HI843_OTP_FUSE_ID, fuseid, HI843_FUSE_ID_NUM,
                               "i2c_block_read_reg(&cis->i2c_c, 0x0708, otp_info->fuseid, HI843_FUSE_ID_NUM)", &sum,
                               fn);
    if (ret != 0) {
        return ret;
    }
    for (uint32_t i = 0; i < HI843_FUSE_ID_NUM; i++) {
        CIS_LOGD_FN(tag, fn, CIS_FN_FMT " fuid[%d]=0x%x\n", CIS_FN_ARGS(fn), (int)i, fuseid[i]);
    }
    return 0;
}

// Sets the sensor up with the init list, switches it to OTP mode, reads the items and switches
// back. Returns 0 also for a record with a failed check, so that such a module is not read again
// at each request; a bus error is returned, and hi843_get_otp then leaves its flag unset.
static int hi843_read_otp(cis_dev_t *cis)
{
    const cis_fn_t fn = CIS_OP(cis, "read_otp");
    const hi843_build_t *b = hi843_build(cis);
    int ret = hi843_write_init(cis, fn);
    if (ret != 0) {
        return ret;
    }
    // The switch takes two steps: this pair, a pause of 10 ms, and then the seven writes below,
    // whose last one puts 0x01 into 0x0A00. The pause is skipped when the first step has failed.
    static const hi843_otp_write enter_1[2] = {
        {0x0A02, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0a02, 0x01)"},
        {0x0A00, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0a00, 0x00)"},
    };
    static const hi843_otp_write enter_2[7] = {
        {0x0F02, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0f02, 0x00)"},
        {0x071A, 0x01, "i2c_write_reg(&cis->i2c_c, 0x071a, 0x01)"},
        {0x071B, 0x09, "i2c_write_reg(&cis->i2c_c, 0x071b, 0x09)"},
        {0x0D04, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0d04, 0x01)"},
        {0x0D00, 0x07, "i2c_write_reg(&cis->i2c_c, 0x0d00, 0x07)"},
        {0x003E, 0x10, "i2c_write_reg(&cis->i2c_c, 0x003e, 0x10)"},
        {0x0A00, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0a00, 0x01)"},
    };
    uint8_t *rec = b->otp_info;
    ret = hi843_otp_writes(cis, enter_1, 2, fn);
    if (ret == 0) {
        (void)os_mdelay(10);
        ret = hi843_otp_writes(cis, enter_2, 7, fn);
    }
    if (ret == 0) {
        ret = hi843_read_otp_items(cis, rec, fn);
    }
    // A failed transfer ends the read at once, still in OTP mode; the next
    // request reads again from the start.
    if (ret != 0) {
        return ret;
    }
    // The two end bytes are set for valid and invalid records alike, as long as the transfers
    // worked.
    rec[HI843_REC_END_00] = 0;
    rec[HI843_REC_END_FF] = 0xFF;
    static const hi843_otp_write leave_1 = {0x0A00, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0a00, 0x00)"};
    static const hi843_otp_write leave_2 = {0x003E, 0x00, "i2c_write_reg(&cis->i2c_c, 0x003e, 0x00)"};
    // Undoes the last two entry writes in reverse order, 0x0A00 and then 0x003E, again with 10 ms
    // between them. An error here counts as a failed read although the record is filled, and the
    // next request repeats it.
    int leave = hi843_otp_writes(cis, &leave_1, 1, fn);
    (void)os_mdelay(10);
    if (leave == 0) {
        leave = hi843_otp_writes(cis, &leave_2, 1, fn);
    }
    return leave;
}

// Reads the OTP on the first request and answers later ones from the build's record, also when
// they come from the build's other object. The caller's buffer has to hold CIS_OTP_SIZE bytes. A
// return of 0 does not mean the data passed its checks: that is told by byte 5633 of the copy.
static int hi843_get_otp(cis_dev_t *cis, void *otp)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, otp != nullptr);
    const hi843_build_t *b = hi843_build(cis);
    if (!*b->otp_read) {
        // Whatever the bus error was, the caller gets CIS_EINVAL. The flag stays false, so the
        // next request tries again.
        if (hi843_read_otp(cis) != 0) {
            CIS_LOGE_FN(b->drv.tag, fn, "%s_read_otp failed\n", b->drv.prefix);
            return CIS_EINVAL;
        }
        *b->otp_read = true;
    }
    memcpy(otp, b->otp_info, CIS_OTP_SIZE);
    const uint8_t *id = b->otp_info + HI843_REC_MODULE_ID;
    CIS_LOGI_FN(b->drv.tag, fn, "otp year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n",
                id[0], id[1], id[2], id[3], id[4], b->otp_info[HI843_REC_VALID]);
    return 0;
}

// Takes over a full record of CIS_OTP_SIZE bytes, its valid byte included, and marks it as read,
// so hi843_get_otp no longer goes to the sensor. Stored before the first hi843_init_i2c_regs, it
// also decides the gains written there. Nothing in the contents is checked.
static int hi843_set_otp(cis_dev_t *cis, const void *otp)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, otp != nullptr);
    const hi843_build_t *b = hi843_build(cis);
    memcpy(b->otp_info, otp, CIS_OTP_SIZE);
    *b->otp_read = true;
    return 0;
}

static int hi843_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, out != nullptr);
    // Answers 0 without writing to out, so the caller must not take its buffer as filled for this
    // type.
    if (type == SENSOR_OTP_LSC) {
        return 0;
    }
    if (type == SENSOR_OTP_AWB) {
        CIS_LOGI_FN(cis_tag(cis), fn, "enter %s_get_awb_otp!\n", hi843_build(cis)->drv.prefix);
        // The sensor applies the correction itself: unity for the algorithms.
        static const uint8_t unity[6] = {0x04, 0x00, 0x04, 0x00, 0x04, 0x00};
        // Six bytes, three 16-bit values of 0x0400, so out has to have room for that many. Passing
        // on the measured ratios would apply the correction a second time.
        memcpy(out, unity, sizeof unity);
        return 0;
    }
    CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments, type = %d\n", (int)type);
    return CIS_EINVAL;
}

// ---- exposure and gain ----------------------------------------------------------------------------------

struct hi843_write {
    // One step of a held sequence. The tail works as in hi843_write16_text, and keep points into
    // the private record where a value should be remembered.
    uint16_t reg;
    uint16_t val;
    const char *tail;
    uint32_t *keep = nullptr;   // takes val once the sensor has it
};

// Writes a sequence that opens and releases the group hold. The first
// failed write ends it: the hold stays set until the next update, which sets
// and releases it again.
static int hi843_held_writes(cis_dev_t *cis, const hi843_write *w, uint32_t n, cis_fn_t fn)
{
    // Expects the array to start with HI843_HOLD and end with HI843_RELEASE; it adds neither by
    // itself. A keep target is updated right after its own write, so it stays updated even if a
    // later write of the sequence fails.
    for (uint32_t i = 0; i < n; i++) {
        int ret = hi843_write16_text(cis, w[i].reg, w[i].val, w[i].tail, fn);
        if (ret != 0) {
            return ret;
        }
        if (w[i].keep != nullptr) {
            *w[i].keep = w[i].val;
        }
    }
    return 0;
}

#define HI843_HOLD {HI843_GROUP_HOLD, 0x0100, "_i2c_write_reg16_data16(cis, HI843_GROUP_HOLD, 0x0100)"}
#define HI843_RELEASE {HI843_GROUP_HOLD, 0x0000, "_i2c_write_reg16_data16(cis, HI843_GROUP_HOLD, 0x0000)"}

// Joins the write of a longer frame to the held sequence at *n when the
// exposure needs one. The private record takes it only once the sensor has
// it: a refused length taken as written would never be written again, and
// every later update would answer 0.
static void hi843_vts_rule(cis_priv_t *priv, uint32_t lines, hi843_write *w, uint32_t *n)
{
    // The frame has to be at least HI843_ALPHA lines longer than the exposure. With vts at 2056,
    // 2050 lines fit and nothing is added, while 2051 lines add a write of 2057. The frame is not
    // shortened here when the exposure drops again. Callers limit lines to HI843_MAX_LINES so that
    // the sum fits 16 bits.
    if (priv->vts >= lines + HI843_ALPHA) {
        return;
    }
    w[(*n)++] = {HI843_VTS_REG, (uint16_t)(lines + HI843_ALPHA),
                 "_i2c_write_reg16_data16(cis, HI843_VTS_REG, priv->vts)", &priv->vts};
}

// Converts the time to lines, splits the gain into an analogue and a digital part and sends both
// in one held sequence. The group_hold argument has no effect because the sequence carries its own
// hold. Returns 1 without a current mode, -1 for a zero exposure or a gain below 1x, otherwise the
// write result.
static int hi843_set_expo_iso(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    const cis_fn_t fn = HI843_OP(cis);
    (void)group_hold;
    HI843_CHECK(cis, true);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t lines = cis_drv_usecs_to_lines(mode, usecs);
    // Keeps the converted count before the limits below are applied, and does so even when the
    // request is then refused.
    priv->expo_lines = lines;
    if (lines == 0 || gain < HI843_GAIN_1X) {
        CIS_LOGE_FN(cis_tag(cis), fn, CIS_FN_FMT " set gain=0x%x\n", CIS_FN_ARGS(fn), gain);
        return -1;
    }
    // Brings the count into 6 to 65529; a count of 0 has already been refused above.
    if (lines < HI843_ALPHA) {
        lines = HI843_ALPHA;
    } else if (lines > HI843_MAX_LINES) {
        lines = HI843_MAX_LINES;
    }
    float x = (float)gain / 256.0f;
    uint32_t again, dgain;
    // Up to 16x the analogue gain does the work and the digital one stays at 0x200, its 1x. The
    // code is (x - 1) * 16 with the fraction cut off: gain 256 gives 0, 512 gives 16 and 4096
    // gives 240. A gain of 300 works out at 2.75 and is written as 2.
    if (x <= 16.0f) {
        again = (uint32_t)((x - 1.0f) * 16.0f);
        dgain = 0x200;
    } else {
        // 0xF0 is the code for 16x, and the digital part takes the rest as x * 512 / 16: a gain of
        // 8192 is 32x and gives 1024, twice the digital 1x.
        again = 0xF0;
        // The register holds 16 bits: past them its top, never its low bits.
        float d = x * 512.0f * 0.0625f;
        dgain = d >= 65535.0f ? 0xFFFFu : (uint32_t)d;
    }
    // At most nine entries are used: hold, frame length, exposure, analogue gain, four digital
    // gains and release.
    hi843_write w[10];
    uint32_t n = 0;
    w[n++] = HI843_HOLD;
    // Placed before the exposure entry, so that the longer frame is written ahead of the exposure
    // that needs it.
    hi843_vts_rule(priv, lines, w, &n);
    w[n++] = {HI843_EXPOSURE_REG, (uint16_t)lines, "_i2c_write_reg16_data16(cis, HI843_EXPOSURE_REG, lines)"};
    w[n++] = {HI843_AGAIN_REG, (uint16_t)again, "_i2c_write_reg16_data16(cis, HI843_AGAIN_REG, again)"};
    w[n++] = {HI843_DGAIN_GR_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_GR_REG, dgain)"};
    w[n++] = {HI843_DGAIN_GB_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_GB_REG, dgain)"};
    w[n++] = {HI843_DGAIN_R_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_R_REG, dgain)"};
    w[n++] = {HI843_DGAIN_B_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_B_REG, dgain)"};
    w[n++] = HI843_RELEASE;
    int ret = hi843_held_writes(cis, w, n, fn);
    if (ret != 0) {
        return ret;
    }
    CIS_LOGI_FN(cis_tag(cis), fn, "idx=0x%x,usecs=0x%x,gain=0x%x,lines=0x%x,vts =0x%x,again =0x%x,dgain =0x%x\n",
                priv->idx, usecs, gain, lines, priv->vts, again, dgain);
    return 0;
}

// Sets the exposure alone, leaving the gain registers as they are, through the same hold and frame
// rule as hi843_set_expo_iso.
static int hi843_set_expo(cis_dev_t *cis, uint32_t expo)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, true);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint64_t q = cis_drv_interval_lines(mode, expo);
    priv->expo_lines = (uint32_t)q;
    // The low eight bits are dropped to get whole lines: 0x12345 gives 0x123, which is 291 lines.
    uint32_t lines = (uint32_t)(q >> 8);
    if (lines > HI843_MAX_LINES) {
        lines = HI843_MAX_LINES;
    }
    // Exactly enough for hold, an optional frame length, exposure and release; a further write
    // needs a larger array.
    hi843_write w[4];
    uint32_t n = 0;
    w[n++] = HI843_HOLD;
    hi843_vts_rule(priv, lines, w, &n);
    w[n++] = {HI843_EXPOSURE_REG, (uint16_t)lines, "_i2c_write_reg16_data16(cis, HI843_EXPOSURE_REG, lines)"};
    w[n++] = HI843_RELEASE;
    return hi843_held_writes(cis, w, n, fn);
}

// Sets the gain alone and leaves exposure and frame length untouched, so it needs no current mode.
// A gain below 256 is refused with -1 before the bus is used.
static int hi843_set_gain(cis_dev_t *cis, uint32_t gain)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, true);
    if (gain < HI843_GAIN_1X) {
        CIS_LOGE_FN(cis_tag(cis), fn, CIS_FN_FMT " set gain=0x%x\n", CIS_FN_ARGS(fn), gain);
        return -1;
    }
    // Cut to 16 bits, a gain of 4096x or more would be written as a much
    // smaller one (its low bits): past the 16-bit code its top instead.
    uint32_t a = gain >> 4 > 0xFFFFu ? 0xFFFFu : gain >> 4;
    uint32_t again = a, dgain = 0x200;
    // What goes beyond 240 moves into the digital gain, in proportion: a gain of 4096 gives a =
    // 256, so again stays at 240 and dgain becomes 256 * 512 / 240 = 546. Since a is held to 16
    // bits above, a * 512 stays within 32 bits.
    if (a > 240) {
        again = 240;
        // Past the 16-bit register its top, never its low bits (a gain cut
        // to almost nothing).
        dgain = a * 512u / 240u > 0xFFFFu ? 0xFFFFu : a * 512u / 240u;
    }
    const hi843_write w[7] = {
        HI843_HOLD,
        {HI843_AGAIN_REG, (uint16_t)again, "_i2c_write_reg16_data16(cis, HI843_AGAIN_REG, again)"},
        {HI843_DGAIN_GR_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_GR_REG, dgain)"},
        {HI843_DGAIN_GB_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_GB_REG, dgain)"},
        {HI843_DGAIN_R_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_R_REG, dgain)"},
        {HI843_DGAIN_B_REG, (uint16_t)dgain, "_i2c_write_reg16_data16(cis, HI843_DGAIN_B_REG, dgain)"},
        HI843_RELEASE,
    };
    return hi843_held_writes(cis, w, 7, fn);
}

// Converts the interval to a frame length, one line less than the plain conversion through the -1,
// and writes it under the group hold. The flag argument is not used.
static int hi843_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    const cis_fn_t fn = HI843_OP(cis);
    (void)flag;
    HI843_CHECK(cis, true);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t vts_reg = cis_drv_interval_vts(mode, usecs, -1);
    // The 16-bit register would get the low bits of a longer frame, a frame
    // of a few lines: it takes its top, the record the frame asked for.
    const hi843_write w[3] = {
        HI843_HOLD,
        {HI843_VTS_REG, (uint16_t)cis_drv_field16(vts_reg), "_i2c_write_reg16_data16(cis, HI843_VTS_REG, vts_reg)"},
        HI843_RELEASE,
    };
    int ret = hi843_held_writes(cis, w, 3, fn);
    // Stored by hand and not through a keep pointer, because keep would take the 16-bit register
    // value while the record needs the uncut length. It changes after the release has gone through
    // as well, so a failure leaves the old length in force for hi843_vts_rule.
    if (ret == 0) {
        cis_priv(cis)->vts = vts_reg;
    }
    return ret;
}

// Reports the full pixel array, whatever mode is selected; the same two numbers are in the
// capability table through s_array_size.
static int hi843_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, width != nullptr && height != nullptr);
    *width = HI843_ACTIVE_W;
    *height = HI843_ACTIVE_H;
    return 0;
}

// Tells the caller the margin that hi843_vts_rule keeps between exposure and frame length, so the
// two have to use the same constant.
static int hi843_get_alpha(cis_dev_t *cis, uint32_t *lines)
{
    const cis_fn_t fn = HI843_OP(cis);
    HI843_CHECK(cis, lines != nullptr);
    *lines = HI843_ALPHA;
    return 0;
}

// ---- table and objects ---------------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", power_on_off, cis_drv_power_on_off)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", set_fmt, cis_drv_set_fmt)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_expo_lines, cis_drv_get_expo_lines)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", open, cis_drv_open)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", release, cis_drv_release)
CIS_SHARED_ENTRY(hi843, "CIS_HI843", select_fmt, hi843_select_fmt)

static const cis_ops_t hi843_ops = {
    .get_chip_id = hi843_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(hi843, get_bayer_pattern),
    .power_on_off = CIS_ENTRY(hi843, power_on_off),
    .init_i2c_regs = hi843_init_i2c_regs,
    .stream_on_off = hi843_stream_on_off,
    .color_bar_on_off = hi843_color_bar_on_off,
    .set_fmt = CIS_ENTRY(hi843, set_fmt),
    .get_cur_fmt = CIS_ENTRY(hi843, get_cur_fmt),
    .get_otp = hi843_get_otp,
    .set_otp = hi843_set_otp,
    .get_otp_info = hi843_get_otp_info,
    .set_expo_iso = hi843_set_expo_iso,
    .set_expo_iso2 = hi843_set_expo_iso,
    .i2c_read = CIS_ENTRY(hi843, i2c_read),
    .i2c_write = CIS_ENTRY(hi843, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(hi843, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(hi843, csi2if_disable),
    .set_expo = hi843_set_expo,
    .set_gain = hi843_set_gain,
    .get_min_frame_interval = CIS_ENTRY(hi843, get_min_frame_interval),
    .set_frame_interval = hi843_set_frame_interval,
    .get_active_pixel_size = hi843_get_active_pixel_size,
    .get_one_line_expo_us = CIS_ENTRY(hi843, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(hi843, get_expo_lines),
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(hi843, get_min_vblank),
    .get_alpha = hi843_get_alpha,
    .select_fmt = CIS_ENTRY(hi843, select_fmt),
    .get_scale_ratio = CIS_ENTRY(hi843, get_scale_ratio),
    .get_vts = CIS_ENTRY(hi843, get_vts),
    .open = CIS_ENTRY(hi843, open),
    .release = CIS_ENTRY(hi843, release),
    .dump = cis_drv_dump,
};

// Each object gets its own mode index, exposure and frame length, while drv leads to the build
// shared by the pair. A vts of 0 means that an exposure set before the first mode list always adds
// a frame length write.
#define HI843_PRIV(build_)                                                                                  \
    {                                                                                                      \
        .idx = 0, .nr_lane = HI843_LANES, .expo_lines = 0, .vts = 0, .caps = hi843_capability, .caps_cnt = 18, \
        CIS_CACHES_NONE, .drv = &(build_).drv                                                                  \
    }
// One record per object: sharing one would let a format selection on one sensor change the mode
// index of the other.
static cis_priv_t s_hi843_priv_a = HI843_PRIV(s_hi843_build);
static cis_priv_t s_hi843_priv_b = HI843_PRIV(s_hi843_build);
static cis_priv_t s_hi843_kov_priv_a = HI843_PRIV(s_hi843_kov_build);
static cis_priv_t s_hi843_kov_priv_b = HI843_PRIV(s_hi843_kov_build);

// The adapter starts out as null, and hi843_write16 and hi843_read_chip_id_reg answer -1 for as
// long as it is. The four objects share the I2C address and the operation table; their private
// records are what sets the builds apart.
#define HI843_OBJ(obj_name, dev_id, i2c_ovr, csi_ovr, priv_rec)                                                \
    {                                                                                                          \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {}, .ois_name = {},               \
        .i2c_override = (i2c_ovr),                                                                             \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},          \
                          .mutex = nullptr},                                                                   \
                  .addr = HI843_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,              \
                  .adapter = nullptr},                                                                         \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = (csi_ovr), .csi2if = nullptr, \
        .flash = nullptr, .ops = &hi843_ops, .list = {}, .priv = &(priv_rec), .error_bits = 0, .cam_id = 0,    \
        .info = nullptr, .info_cnt = 0                                                                         \
    }

// Within a build, the two objects differ in device id, in their I2C and receiver overrides and in
// the bus they are registered on.
cis_dev_t hi843_cis_dev_a = HI843_OBJ("HI843_OFLIM", SENSOR_B, -1, -1, s_hi843_priv_a);
cis_dev_t hi843_cis_dev_b = HI843_OBJ("HI843_OFLIM", SENSOR_C, 0, ISP_CSI2IF_C, s_hi843_priv_b);
cis_dev_t hi843_kov_cis_dev_a = HI843_OBJ("HI843_KOV_OFLIM", SENSOR_B, -1, -1, s_hi843_kov_priv_a);
cis_dev_t hi843_kov_cis_dev_b = HI843_OBJ("HI843_KOV_OFLIM", SENSOR_C, 0, ISP_CSI2IF_C, s_hi843_kov_priv_b);

// The registration of a build's two objects, logged under its module init
// `func`.
static int hi843_register_pair(const char *tag, cis_dev_t *a, cis_dev_t *b, const char *text_a, const char *text_b,
                               const char *func)
{
    // Object a goes on ISP_I2C_2 and object b on ISP_I2C_1. If the first registration fails, the
    // second is not tried; if the second fails, its error is returned and the first stays
    // registered.
    int ret = _cis_dev_register(a, ISP_I2C_2);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, cis_fn(func), text_a);
        return ret;
    }
    ret = _cis_dev_register(b, ISP_I2C_1);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, cis_fn(func), text_b);
    }
    return ret;
}

// Passes its own __func__ down so that a failure in the shared helper is logged under this build's
// init.
int hi843_module_init(void)
{
    return hi843_register_pair("CIS_HI843", &hi843_cis_dev_a, &hi843_cis_dev_b,
                               "_cis_dev_register(&hi843_cis_dev_a, ISP_I2C_2)",
                               "_cis_dev_register(&hi843_cis_dev_b, ISP_I2C_1)", __func__);
}

// Takes back both registrations, in the order in which they were made.
void hi843_module_exit(void)
{
    _cis_dev_unregister(&hi843_cis_dev_a);
    _cis_dev_unregister(&hi843_cis_dev_b);
}

int hi843_kov_module_init(void)
{
    return hi843_register_pair("CIS_HI843_KOV", &hi843_kov_cis_dev_a, &hi843_kov_cis_dev_b,
                               "_cis_dev_register(&hi843_kov_cis_dev_a, ISP_I2C_2)",
                               "_cis_dev_register(&hi843_kov_cis_dev_b, ISP_I2C_1)", __func__);
}

void hi843_kov_module_exit(void)
{
    _cis_dev_unregister(&hi843_kov_cis_dev_a);
    _cis_dev_unregister(&hi843_kov_cis_dev_b);
}

// Each build has its own init and exit pair with its own order constant, so the two are registered
// independently of each other.
device_initcall_order(DEVICE_ORDER_SENSOR_HI843_KOV, hi843_kov_module_init, hi843_kov_module_exit);
device_initcall_order(DEVICE_ORDER_SENSOR_HI843, hi843_module_init, hi843_module_exit);
