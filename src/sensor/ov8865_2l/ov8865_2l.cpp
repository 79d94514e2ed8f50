// OV8865 two-lane sensor driver: the four-lane driver's operations over its
// own five rows, a probe without module lookup, format requests that fall
// back to row 0, and the OTP bank reader with checksum and fuse id.
#include "sensor/ov8865_2l/ov8865_2l.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/ov8865/ov8865_common.h"
#include "sensor/ov8865_2l/ov8865_2l_regs.h"
#include "sensor/cis_tmpl.h"
#include "sensor/ov_common.h"

// Registers one static device object whose operations table joins three kinds of function:
// wrappers that hand this driver's description to the ov8865f_ operations, generated entries into
// the shared driver and template code, and the chip-id and OTP code written here. The object's
// priv record points at the description, which leads to the mode rows, and holds what changes
// between calls, such as the mode index and the frame length. OTP data takes its own path: the
// first successful get_otp reads a bank into a heap copy and builds a static image from it, which
// later calls hand out.
#define OV8865_2L_TAG "CIS_OV8865_2L"

#define OV8865_2L_I2C_ADDR 0x10u
#define OV8865_2L_CHIP_ID 0x008865u
#define OV8865_2L_LANES 2u
#define OV8865_2L_BAYER 3u

// The window covers both banks and its end is inclusive: 0x72CF - 0x7010 + 1 is 704 bytes, two
// banks of 352. Bank 2 therefore starts at 0x7010 + 0x160 = 0x7170, and the last byte of each bank
// is its checksum.
#define OTP_WINDOW_START 0x7010u
#define OTP_WINDOW_END 0x72CFu
#define OTP_BANK1 0x7010u
#define OTP_BANK2 0x7170u
#define OTP_LOAD_MS 10u
#define REG_ISP_CTRL2 0x5002u
#define ISP_CTRL2_DPC 0x08u
#define LSC_CAL_FLAG 0xF0u

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Each row built here claims 286 registers, so the macro fits only lists of that length. The cfgs
// fields stay 0 because the lists are held in s_ov8865_2l_cfgs.
#define OV8865_2L_ROW(w, h, ll, fl, asp, umode, fi, vb)                                                  \
    {                                                                                                     \
        .width = (w), .height = (h), .line_length = (ll), .frame_length = (fl), .bayer = OV8865_2L_BAYER,    \
        .aspect = (asp), .mode = (umode), .bits = 10, .min_frame_interval = (fi), .min_vblank = (vb),      \
        .scenario_id = 0, .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0,     \
        .count = 286, .count_reserved = 0                                                                 \
    }

// The rows are writable because set_fmt stores the requested bit depth into the row it picks. Row
// 0 also serves requests that match no row, so whatever stands first is the fallback. Sizes repeat
// with a different mode value, which is what tells such rows apart. The timing fields belong
// together: at row 0's own frame length the blanking is (1248 - 1200) * 33333 / 1248 = 1282
// microseconds, its min_vblank.
static cis_info_t ov8865_2l_info[5] = {
    OV8865_2L_ROW(1600, 1200, 3846, 1248, 1, 0, 33333, 1282), OV8865_2L_ROW(1600, 1200, 3846, 1248, 1, 5, 33333, 1282),
    OV8865_2L_ROW(3264, 1840, 4824, 1990, 0, 0, 33333, 2512), OV8865_2L_ROW(3264, 2448, 3888, 2720, 1, 0, 36724, 3670),
    OV8865_2L_ROW(3264, 2448, 3888, 2720, 1, 4, 36724, 3670),
};
// Runs parallel to ov8865_2l_info, so a row added, removed or moved there needs the same change
// here. The last two rows differ in mode value but program the same registers.
static const cis_reg_cfg_t *const s_ov8865_2l_cfgs[5] = {ov8865_2l_1600x1200, ov8865_2l_1600x1200_sum,
                                                         ov8865_2l_3264x1840, ov8865_2l_3264x2448,
                                                         ov8865_2l_3264x2448};

// The capability table stores the addresses of these values, so they need static storage.
static const int32_t s_position = 1;
static const float s_aperture = 2.4f;
static const int32_t s_focus = 26;
static uint8_t s_facing;         // zero-initialised, never written
static float s_min_focus;        // zero-initialised, never written
static const int32_t s_orientation = 270;
static const float s_focal_length = 3.38f;
static uint8_t s_flash;          // zero-initialised, never written
static uint8_t s_af_modes;       // zero-initialised, never written
// Width and height pairs in one flat array: 26 numbers are 13 sizes. An odd count would shift the
// pairing of everything after it.
static const int32_t s_processed_sizes[26] = {640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
                                              144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480};
static const int32_t s_jpeg_sizes[22] = {640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448, 320,
                                         240, 1280, 720, 1920, 1080, 1600, 1200, 1536, 864, 1200, 1200};
static const float s_physical_size[2] = {3.2f, 2.4f};
static const int32_t s_pixel_array[2] = {3264, 2448};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each entry gives a tag, the address of the data, the size of one element in bytes and the number
// of elements. The counts are written by hand, so a longer array above needs its number changed
// here too. One value may serve several tags, as the orientation and the pixel array do.
static const cis_caps_t ov8865_2l_caps[18] = {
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
    {0x000D0003u, s_jpeg_sizes, 4, 22},
    {0x000F0005u, s_physical_size, 4, 2},
    {0x000F0006u, s_pixel_array, 4, 2},
    {0x000F0000u, s_pixel_array, 4, 2},
    {0x000D0008u, s_pixel_array, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// Ties the rows, the register lists and the log texts together for the shared code. There is no
// init list, so the mode's list has to program the sensor completely. The otp members are null
// because this file puts its own OTP functions into the operations table.
static const cis_tmpl_t s_ov8865_2l_tmpl = {
    .drv = {.tag = OV8865_2L_TAG,
            .flags = OV8865F_FMT_FLAGS | CIS_DRV_INNER_SCALE,
            .bits_mask = CIS_BITS(8) | CIS_BITS(10),
            .modes = ov8865_2l_info,
            .modes_cnt = ARRAY_COUNT(ov8865_2l_info),
            .idx_fail_text = "idx >= array_count(ov8865_2l_info)",
            .walk_fail_text = "i == array_count(ov8865_2l_info)",
            .prefix = "ov8865_2l"},
    // A request without a row takes row 0 and succeeds.
    .tflags = OV8865F_FMT_TFLAGS | CIS_TMPL_ROW0_FALLBACK,
    .lists = s_ov8865_2l_cfgs,
    .init = nullptr,
    .init_cnt = 0,
    .init_pending = nullptr,
    .init_fail_text = nullptr,
    .list_fail_text = "i2c_write_reg(&cis->i2c_c, ov8865_2l_info[idx].cfgs[i].addr, ov8865_2l_info[idx].cfgs[i].val)",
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
    .hit_log = {CIS_HIT_INFO, CIS_HIT_SIZE},
};

// The state shared by the operations. While vts is 0 the frame counts as having no blanking, so
// ov8865f_get_frame_vblank answers 0. The drv pointer is how code that is given only a cis gets to
// this driver's rows and tag.
static cis_priv_t s_ov8865_2l_priv = {
    .idx = 0,
    .nr_lane = OV8865_2L_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = ov8865_2l_caps,
    .caps_cnt = ARRAY_COUNT(ov8865_2l_caps),
    CIS_CACHES_NONE,
    .drv = &s_ov8865_2l_tmpl.drv,
};

// The image that get_otp hands out. It counts as filled only when s_otp_valid is 1, which a
// successful sensor read or set_otp brings about; a failed read leaves the flag at 0 and the next
// get_otp tries again.
static ov8865_2l_otp_record_t s_otp;
static uint32_t s_otp_valid = 0;

// Returns from the function that uses it, so it belongs before a lock is taken or memory is
// allocated. The do/while wrapper makes it a single statement, also under an if without braces.
#define OV8865_2L_CHECK(cond)                               \
    do {                                                    \
        if (!(cond)) {                                      \
            ISP_LOGE(OV8865_2L_TAG, "invalid arguments\n"); \
            return CIS_EINVAL;                              \
        }                                                   \
    } while (0)

static const ov_chip_id_t s_ov8865_2l_id = {
    .id = OV8865_2L_CHIP_ID,
    .tries = 5,
    .nregs = 3,
    .remoteio_ends = true,
    .read_text = {"(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300A, &val_0)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300B, &val_1)",
                  "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300C, &val_2)"},
    .info_fmt = nullptr,
    .tries_text = "ov8865_2l_get_chip_id try 5 times ,but failed",
    .mismatch_text = "0x008865 != *chip_id",
};

static int ov8865_2l_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    OV8865_2L_CHECK(cis != nullptr && chip_id != nullptr);
    // The probe's result goes through ov_chip_id_result with the same description, so the expected
    // id, the number of tries and the log texts come from one place.
    return ov_chip_id_result(cis, ov_probe_chip_id(cis, chip_id, &s_ov8865_2l_id), &s_ov8865_2l_id);
}

// ---- OTP -------------------------------------------------------------------------------------------

struct ov8865_2l_otp_t {
    // The fields stand in the order of the bank's bytes, and all are uint8_t, so there is no
    // padding between them. The reader depends on this: it fills module_id and awb through one
    // running pointer, and fields moved around here would receive each other's bytes.
    struct {
        uint8_t year, month, date, hw_id, ver_ven;
    } module_id;
    struct {
        uint8_t iso_h, iso_l, gain_r_h, gain_r_l, gain_g_h, gain_g_l, gain_b_h, gain_b_l;
    } awb;
    struct {
        uint8_t lsc_param[OV8865_2L_LSC_LEN];
    } lsc_page;
    struct {
        uint8_t checksum;
    } checksum;
};
// Five module bytes, eight white-balance bytes, the lens table and one checksum byte must add up
// to a whole bank; a changed table length stops the build here.
static_assert(sizeof(ov8865_2l_otp_t) == OV8865_2L_BANK_DATA + 1, "one bank");

static int ov8865_2l_write(i2c_client_t *i2c_c, uint16_t reg, uint8_t val, const char *text, cis_fn_t fn)
{
    // The caller passes the write as text, so the failure line names the register concerned
    // although all writes share this helper.
    int ret = i2c_write_reg(i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(OV8865_2L_TAG, fn, text);
    }
    return ret;
}

static int ov8865_2l_clear_window(i2c_client_t *i2c_c, cis_fn_t fn)
{
    // Takes 704 single-register writes, both ends of the window included, and stops at the first
    // one that fails.
    for (uint32_t i = OTP_WINDOW_START; i <= OTP_WINDOW_END; i++) {
        int ret = ov8865_2l_write(i2c_c, (uint16_t)i, 0x00, "i2c_write_reg(i2c_c, i, 0x00)", fn);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// The cleared window, defect correction back and standby: what a read that
// got its bank leaves. A read that failed (here or before) leaves the sensor
// as it stopped: no write follows the failed one.
static int ov8865_2l_otp_leave(i2c_client_t *i2c_c, cis_fn_t fn)
{
    int ret = ov8865_2l_clear_window(i2c_c, fn);
    if (ret == 0) {
        ret = ov8865_2l_write(i2c_c, REG_ISP_CTRL2, ISP_CTRL2_DPC, "i2c_write_reg(i2c_c, 0x5002, 0x08)", fn);
    }
    if (ret == 0) {
        ret = ov8865_2l_write(i2c_c, OV_REG_STREAM, 0x00, "i2c_write_reg(i2c_c, 0x0100, 0x00)", fn);
    }
    return ret;
}

// Steps from the stream-on to the bank in the working copy; *no_bank is set
// when neither bank was burned (the result is then -1).
static int ov8865_2l_read_bank(i2c_client_t *i2c_c, ov8865_2l_otp_t *o, uint32_t *sum, bool *no_bank, cis_fn_t fn)
{
    // Streaming is switched on first, and the address range is set before the load is triggered
    // further down. The start and end registers take the window split into high and low bytes,
    // 0x7010 and 0x72CF, so these values must change together with OTP_WINDOW_START and
    // OTP_WINDOW_END.
    static const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } setup[] = {
        {OV_REG_STREAM, 0x01, "i2c_write_reg(i2c_c, 0x0100, 0x01)"},
        {REG_ISP_CTRL2, 0x00, "i2c_write_reg(i2c_c, 0x5002, 0x00)"},
        {OV_REG_OTP_MODE, 0xC0, "i2c_write_reg(i2c_c, 0x3D84, 0xC0)"},
        {OV_REG_OTP_START, 0x70, "i2c_write_reg(i2c_c, 0x3D88, 0x70)"},
        {OV_REG_OTP_START + 1, 0x10, "i2c_write_reg(i2c_c, 0x3D89, 0x10)"},
        {OV_REG_OTP_END, 0x72, "i2c_write_reg(i2c_c, 0x3D8A, 0x72)"},
        {OV_REG_OTP_END + 1, 0xCF, "i2c_write_reg(i2c_c, 0x3D8B, 0xCF)"},
    };
    for (const auto &s : setup) {
        int ret = ov8865_2l_write(i2c_c, s.reg, s.val, s.text, fn);
        if (ret != 0) {
            return ret;
        }
    }
    // Clearing before the load matters because a nonzero checksum byte is the only sign of a
    // burned bank: a leftover value in the window would make an empty bank look burned.
    int ret = ov8865_2l_clear_window(i2c_c, fn);
    if (ret == 0) {
        ret = ov8865_2l_write(i2c_c, 0x3D85, 0x06, "i2c_write_reg(i2c_c, 0x3D85, 0x06)", fn);
    }
    if (ret == 0) {
        // Triggers the load, so the mode, the range and the cleared window all have to be in place
        // by now. The window is read only after the wait that follows.
        ret = ov8865_2l_write(i2c_c, OV_REG_OTP_LOAD, 0x01, "i2c_write_reg(i2c_c, 0x3D81, 0x01)", fn);
    }
    if (ret != 0) {
        return ret;
    }
    (void)os_mdelay(OTP_LOAD_MS);
    uint8_t *checksum = &o->checksum.checksum;
    uint16_t bank = OTP_BANK2;
    // Bank 2 is tried first and so wins when both are burned. Its checksum byte lies at 0x7170 +
    // 0x15F = 0x72CF. Zero can stand for an empty bank because the checksum formula in
    // ov8865_2l_fill_image yields 1 to 255.
    ret = i2c_read_reg(i2c_c, OTP_BANK2 + OV8865_2L_BANK_DATA, checksum);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(OV8865_2L_TAG, fn, "i2c_read_reg(i2c_c, 0x72CF, &ov8865_2l_otp->checksum.checksum)");
        return ret;
    }
    if (*checksum != 0) {
        CIS_LOGI_FN(OV8865_2L_TAG, fn, "read second otp value\n");
    } else {
        bank = OTP_BANK1;
        ret = i2c_read_reg(i2c_c, OTP_BANK1 + OV8865_2L_BANK_DATA, checksum);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(OV8865_2L_TAG, fn, "i2c_read_reg(i2c_c, 0x716F, &ov8865_2l_otp->checksum.checksum)");
            return ret;
        }
        // Errors from the I2C calls are returned through the same value, so the flag and not the
        // -1 tells the caller that the module is unburned.
        if (*checksum == 0) {
            CIS_LOGE_FN(OV8865_2L_TAG, fn, "this ov8865 module doesn't burn otp.\n");
            *no_bank = true;
            return -1;
        }
        CIS_LOGI_FN(OV8865_2L_TAG, fn, "read first otp value\n");
    }
    // Bytes 0 to 12: the module id and white-balance fields in bank order;
    // then the lens-shading table.
    uint8_t *head = &o->module_id.year;
    uint32_t s = 0;
    for (uint32_t i = 0; i < OV8865_2L_BANK_DATA; i++) {
        // Index 12 is the last head byte, gain_b_l, and index 13 becomes lsc_param[0]. For bank 2
        // that first table byte comes from 0x7170 + 13 = 0x717D, for bank 1 from 0x701D.
        uint8_t *dst = i < OV8865_2L_HEAD_LEN ? &head[i] : &o->lsc_page.lsc_param[i - OV8865_2L_HEAD_LEN];
        ret = i2c_read_reg(i2c_c, (uint16_t)(bank + i), dst);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(OV8865_2L_TAG, fn, i < OV8865_2L_HEAD_LEN ? "i2c_read_reg(i2c_c, 0x7170, &ov8865_2l_otp->module_id.year)"
                                                 : "i2c_read_reg(i2c_c, 0x717D + i, "
                                                   "&ov8865_2l_otp->lsc_page.lsc_param[i])");
            return ret;
        }
        // Sums the data bytes only, without the checksum. Even 351 bytes of 255 give 89,505, far
        // inside 32 bits.
        s += *dst;
    }
    ret = i2c_read_reg(i2c_c, (uint16_t)(bank + OV8865_2L_BANK_DATA), checksum);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(OV8865_2L_TAG, fn, "i2c_read_reg(i2c_c, reg_checksum, &ov8865_2l_otp->checksum.checksum)");
        return ret;
    }
    *sum = s;
    return 0;
}

static void ov8865_2l_fill_image(const ov8865_2l_otp_t *o, uint32_t sum, cis_fn_t fn)
{
    // Record bytes that the bank does not supply are left at zero, with nothing surviving from an
    // earlier image.
    memset(&s_otp, 0, sizeof(s_otp));
    memcpy(s_otp.head, &o->module_id.year, sizeof(s_otp.head));
    memcpy(s_otp.lsc, o->lsc_page.lsc_param, OV8865_2L_LSC_LEN);
    // Set for each bank that was read, whether or not the checksum below matches.
    s_otp.lsc_cal_flag = LSC_CAL_FLAG;
    CIS_LOGI_FN(OV8865_2L_TAG, fn, "lsc otp cal flag %d\n", s_otp.lsc_cal_flag);
    // The remainder plus one keeps the checksum in 1 to 255: a sum of 600 gives 600 % 255 + 1 =
    // 91, and a sum of 510 gives 1. A mismatch is not an error: the image is kept, get_otp
    // succeeds, and only checksum_ok tells the consumer.
    s_otp.checksum_ok = (uint8_t)((sum % 255u) + 1u) == o->checksum.checksum ? 1 : 0;
    const uint8_t *h = s_otp.head;
    CIS_LOGI_FN(OV8865_2L_TAG, fn, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n",
                h[0], h[1], h[2], h[3], h[4], s_otp.checksum_ok);
    // Iso and gains are stored high byte first: 0x02 and 0x58 read as 600.
    CIS_LOGI_FN(OV8865_2L_TAG, fn, "iso = %d, gain_r = %d, gain_g = %d, gain_b = %d\n", h[5] << 8 | h[6],
                h[7] << 8 | h[8], h[9] << 8 | h[10], h[11] << 8 | h[12]);
}

static int ov8865_2l_read_otp(cis_dev_t *cis)
{
    i2c_client_t *i2c_c = &cis->i2c_c;
    // The bank is gathered in a heap copy so that s_otp is touched only after every step has
    // succeeded. Each path below has to release the copy.
    ov8865_2l_otp_t *ov8865_2l_otp = static_cast<ov8865_2l_otp_t *>(os_malloc(sizeof(ov8865_2l_otp_t)));
    if (ov8865_2l_otp == nullptr) {
        ISP_LOGE(OV8865_2L_TAG, "malloc memory for ov8865_2l_otp error\n");
        return -14;
    }
    memset(ov8865_2l_otp, 0, sizeof(*ov8865_2l_otp));
    uint32_t sum = 0;
    bool no_bank = false;
    int ret = ov8865_2l_read_bank(i2c_c, ov8865_2l_otp, &sum, &no_bank, CIS_FN_HERE);
    if (no_bank) {
        // Only a module without a burned bank reports the release's failure.
        uint32_t freed = os_free(ov8865_2l_otp);
        // A failed release replaces the -1 with its own code. Both are nonzero, so get_otp treats
        // the read as failed either way.
        if (freed != 0) {
            ISP_LOG_FAILED(OV8865_2L_TAG, "os_free(ov8865_2l_otp)");
            return (int)freed;
        }
        return ret;
    }
    // Restoring the sensor counts as part of the read: if one of these writes fails, the bank is
    // dropped although it was read completely, and no image is built.
    if (ret == 0) {
        ret = ov8865_2l_otp_leave(i2c_c, CIS_FN_HERE);
    }
    if (ret == 0) {
        ov8865_2l_fill_image(ov8865_2l_otp, sum, CIS_FN_HERE);
    }
    (void)os_free(ov8865_2l_otp);
    return ret;
}

static int ov8865_2l_get_otp(cis_dev_t *cis, void *otp)
{
    OV8865_2L_CHECK(cis != nullptr && otp != nullptr);
    // The lock spans both the test of the flag and the read. A second caller waits, then finds the
    // flag set and does not run the long register sequence again.
    cis_otp_lock(OV8865_2L_TAG, cis_op(cis, "get_otp", __func__));
    int ret = 0;
    if (s_otp_valid == 0) {
        if (ov8865_2l_read_otp(cis) != 0) {
            ISP_LOGE(OV8865_2L_TAG, "ov8865_2l_read_otp failed\n");
            // The cause survives only in the log: a failed allocation, an I2C error and an
            // unburned module all reach the caller as CIS_EINVAL.
            ret = CIS_EINVAL;
        } else {
            s_otp_valid = 1;
        }
    }
    cis_otp_unlock(OV8865_2L_TAG, cis_op(cis, "get_otp", __func__));
    // A failure is returned only after the unlock, so that path does not leave the lock held.
    if (ret != 0) {
        return ret;
    }
    uint8_t *record = static_cast<uint8_t *>(otp);
    // The caller's buffer must hold CIS_OTP_SIZE bytes, the whole record and not just the bank's
    // part of it.
    memcpy(record, &s_otp, CIS_OTP_SIZE);
    // The fuse identification is that of the image as it stands, whoever
    // wrote it last (the reader or set_otp).
    const uint8_t *h = s_otp.head;
    // Two fixed bytes matching the low half of the chip id, the five module-id bytes and the
    // checksum result. Modules with the same module bytes and result therefore get the same
    // identification.
    const uint8_t fuse[8] = {0x88, 0x65, h[0], h[1], h[2], h[3], h[4], s_otp.checksum_ok};
    memcpy(record + CIS_OTP_FUSE_ID_OFFSET, fuse, sizeof(fuse));
    return 0;
}

static int ov8865_2l_set_otp(cis_dev_t *cis, const void *otp)
{
    (void)cis;
    // The record is copied from: a missing one would be read through a null
    // pointer. The sensor itself is not used.
    OV8865_2L_CHECK(otp != nullptr);
    // The whole record is taken over as given, checksum_ok and lsc_cal_flag included; nothing is
    // computed again. With the flag set, later get_otp calls do not read the sensor.
    memcpy(&s_otp, otp, CIS_OTP_SIZE);
    s_otp_valid = 1;
    return 0;
}

// ---- table, object, module -------------------------------------------------------------------------

static int ov8865_2l_init_i2c_regs(cis_dev_t *cis)
{
    // The description is passed explicitly because a null cis offers no way to find it.
    return ov8865f_init_i2c_regs(&s_ov8865_2l_tmpl.drv, cis, true);
}

static int ov8865_2l_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    return ov8865f_stream_on_off(&s_ov8865_2l_tmpl.drv, cis, on_off);
}

static int ov8865_2l_color_bar_on_off(cis_dev_t *cis, uint32_t on_off)
{
    // Writes the whole of register 0x5E00, 0x80 for on and 0x00 for off, without reading it first.
    return ov8865f_color_bar_on_off(&s_ov8865_2l_tmpl.drv, cis, on_off);
}

static int ov8865_2l_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    // The frame grows when the exposure needs it: with vts at 1248, 1000 lines leave it alone,
    // while 1300 lines raise it to 1304. A shorter exposure afterwards does not bring it back
    // down. The 1300 lines (0x514) go out as 0x00, 0x51 and 0x40, since the low register holds the
    // last four bits in its upper half.
    return ov8865f_set_expo_gain(&s_ov8865_2l_tmpl.drv, cis, usecs, gain, group_hold);
}

static int ov8865_2l_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    // Succeeds without writing anything: usecs is ignored, and exposure reaches the sensor through
    // ov8865_2l_set_expo_gain. The gain slot below works the same way.
    return ov8865f_set_expo(&s_ov8865_2l_tmpl.drv, cis, usecs);
}

static int ov8865_2l_set_gain(cis_dev_t *cis, uint32_t gain)
{
    return ov8865f_set_gain(&s_ov8865_2l_tmpl.drv, cis, gain);
}

static int ov8865_2l_get_frame_vblank(cis_dev_t *cis, uint32_t *usecs)
{
    // Follows the programmed frame length, not the row's minimum: in row 0 with vts raised to 1304
    // the answer is 104 * 33333 / 1248 = 2777 microseconds.
    return ov8865f_get_frame_vblank(&s_ov8865_2l_tmpl.drv, cis, usecs);
}

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, set_fmt, cis_tmpl_set_fmt)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, set_frame_interval, cis_tmpl_set_frame_interval)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, select_fmt, cis_tmpl_select_fmt)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_sensor_inner_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(ov8865_2l, OV8865_2L_TAG, release, cis_drv_release)

static const cis_ops_t ov8865_2l_ops = {
    .get_chip_id = ov8865_2l_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(ov8865_2l, get_bayer_pattern),
    .init_i2c_regs = ov8865_2l_init_i2c_regs,
    .stream_on_off = ov8865_2l_stream_on_off,
    .color_bar_on_off = ov8865_2l_color_bar_on_off,
    .set_fmt = CIS_ENTRY(ov8865_2l, set_fmt),
    .get_cur_fmt = CIS_ENTRY(ov8865_2l, get_cur_fmt),
    .get_otp = ov8865_2l_get_otp,
    .set_otp = ov8865_2l_set_otp,
    .set_expo_iso = ov8865_2l_set_expo_gain,
    .set_expo_iso2 = ov8865_2l_set_expo_gain,
    .i2c_read = CIS_ENTRY(ov8865_2l, i2c_read),
    .i2c_write = CIS_ENTRY(ov8865_2l, i2c_write),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(ov8865_2l, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(ov8865_2l, csi2if_disable),
    .set_expo = ov8865_2l_set_expo,
    .set_gain = ov8865_2l_set_gain,
    .get_min_frame_interval = CIS_ENTRY(ov8865_2l, get_min_frame_interval),
    .set_frame_interval = CIS_ENTRY(ov8865_2l, set_frame_interval),
    .get_active_pixel_size = CIS_ENTRY(ov8865_2l, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(ov8865_2l, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(ov8865_2l, get_expo_lines),
    .get_frame_vblank = ov8865_2l_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(ov8865_2l, get_min_vblank),
    .select_fmt = CIS_ENTRY(ov8865_2l, select_fmt),
    .get_scale_ratio = CIS_ENTRY(ov8865_2l, get_sensor_inner_scale_ratio),
    .get_vts = CIS_ENTRY(ov8865_2l, get_vts),
    .open = CIS_ENTRY(ov8865_2l, open),
    .release = CIS_ENTRY(ov8865_2l, release),
    .dump = cis_drv_dump,
};

// The OTP is read through the sensor's own client, so the one address here serves both register
// access and OTP. The info fields stay empty because the mode rows are reached through priv and
// its drv pointer.
cis_dev_t ov8865_2l_cis_dev = {
    .product_id = 0,
    .product_name = {},
    .name = "OV8865_2L",
    .vcm_name = {},
    .ois_name = {},
    .i2c_override = 0,
    .i2c_c = {.dev = {.refcount = 0, .id = SENSOR_C, .name = nullptr, .ops = nullptr, .node = {}, .mutex = nullptr},
              .addr = OV8865_2L_I2C_ADDR,
              .reserved = 0,
              .flags = 0,
              .speed_cfg = I2C_SPEED_FAST,
              .adapter = nullptr},
    .chromatix = nullptr,
    .vcm = nullptr,
    .ois = nullptr,
    .csi2if_override = ISP_CSI2IF_C,
    .csi2if = nullptr,
    .flash = nullptr,
    .ops = &ov8865_2l_ops,
    .list = {},
    .priv = &s_ov8865_2l_priv,
    .error_bits = 0,
    .cam_id = 0,
    .info = nullptr,
    .info_cnt = 0,
};

static int ov8865_2l_module_init(void)
{
    // A failed registration is logged and its code becomes the result of the init call.
    int ret = _cis_dev_register(&ov8865_2l_cis_dev, ISP_I2C_1);
    if (ret != 0) {
        ISP_LOG_FAILED(OV8865_2L_TAG, "_cis_dev_register(&ov8865_2l_cis_dev, ISP_I2C_1)");
    }
    return ret;
}

static void ov8865_2l_module_exit(void)
{
    // The object and its private record are static, so there is no memory to free here.
    _cis_dev_unregister(&ov8865_2l_cis_dev);
}

device_initcall_order(DEVICE_ORDER_SENSOR_OV8865_2L, ov8865_2l_module_init, ov8865_2l_module_exit);
