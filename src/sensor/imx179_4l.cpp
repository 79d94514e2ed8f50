// imx179_4l sensor driver: the imx179 in four-lane auto-focus modules
// (FOXCONN and PIM) with an LC898214 actuator and a module EEPROM. Exposure,
// gain, frame length and the mode getters are imx179's.
#include "sensor/imx179_4l.h"

#include <cstring>

#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_drv.h"
#include "sensor/imx179.h"

#define IMX179_4L_TAG "CIS_IMX179_4L"

#define IMX179_4L_I2C_ADDR 0x10u
#define IMX179_4L_EEPROM_ADDR 0x51u
#define IMX179_4L_LANES 4u
#define IMX179_CHIP_ID 0x0179u
// The failure message in imx179_4l_get_chip_id spells this count out as text, so the two have to
// change together.
#define IMX179_CHIP_ID_TRIES 5u
// Only the chip id reads compare against this code; the other I2C calls in this driver treat every
// non-zero result as a failure.
#define I2C_ERR_NOACK (-121)

#define REG_STREAM 0x0100u
#define REG_FRAME_LENGTH_H 0x0340u
#define REG_FRAME_LENGTH_L 0x0341u

// EEPROM image fields.
#define EEP_MODID_LEN 37u
// Lies inside the module id block, which covers bytes 0 to 36, so the same bytes also go out with
// SENSOR_OTP_MODID.
#define EEP_FUSE_OFF 6u
#define EEP_ISO_OFF 37u
#define EEP_AWB_OFF 43u
#define EEP_AWB_LEN 6u
#define EEP_LSC_OFF 86u
#define EEP_LSC_LEN 2737u
// Each lens position is two bytes, high byte first, so the image has to reach at least byte 7963
// for the second one to be readable.
#define EEP_AF_INF_OFF 7960u
#define EEP_AF_MAC_OFF 7962u
// This offset and the next one are positions in the caller's output buffer, not in the EEPROM:
// they say where get_otp_info stores the length of the block it copied.
#define OTP_INFO_COUNT_OFF 40u
#define OTP_INFO_LSC_COUNT_OFF 5476u

static const uint32_t s_position = 1;
static const float s_aperture = 1.9f;
static const uint32_t s_focus = 26;
static const uint8_t s_facing = 0;
static const float s_min_focus = 10.0f;
static const uint32_t s_orientation = 270;
static const float s_focal_length = 3.38f;
static const uint8_t s_flash = 0;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
// Flat list of width and height pairs, 26 numbers for 13 sizes; the capability entry counts
// numbers, not pairs.
static const uint32_t s_processed_sizes[26] = {
    640, 480, 1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176,
    144, 352, 288, 320, 240, 960, 544, 960, 720, 720, 720, 800, 480,
};
// Pairs again: 22 numbers make 11 sizes.
static const uint32_t s_jpeg_sizes[22] = {
    640, 480, 2592, 1952, 3264, 1840, 3264, 2448, 2448, 2448, 320,
    240, 1280, 720, 1920, 1080, 1600, 1200, 1536, 864, 1200, 1200,
};
static const float s_physical_size[2] = {3.2f, 2.4f};
static const uint32_t s_raw_sizes[2] = {3264, 2448};
static const uint8_t s_mirror = 1;
static const uint8_t s_iso_values[6] = {0, 2, 3, 4, 5, 7};

// Each entry holds an id, a pointer to the values, the size of one value in bytes and the number
// of values. Size and count are written by hand, so a changed array needs its entry changed too,
// and a new entry needs caps_cnt in s_imx179_4l_priv raised. s_orientation serves two ids.
static const cis_caps_t imx179_4l_caps[16] = {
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
    {0x000D0006u, s_processed_sizes, 4, 26},
    {0x000D0003u, s_jpeg_sizes, 4, 22},
    {0x000F0005u, s_physical_size, 4, 2},
    {0x000D0008u, s_raw_sizes, 4, 2},
    {0x80000013u, &s_mirror, 1, 1},
    {0x80000004u, s_iso_values, 1, 6},
};

// No modes are built in: the table is null with a count of 0, and both device objects also start
// with an empty info list. The three depths in bits_mask are the ones select_fmt accepts, while
// set_fmt takes 10 bits only.
static const cis_drv_t s_imx179_4l_drv = {
    .tag = IMX179_4L_TAG,
    .flags = CIS_DRV_VCM | CIS_DRV_MODE4 | CIS_DRV_INNER_SCALE,
    .bits_mask = CIS_BITS(10) | CIS_BITS(12) | CIS_BITS(14),
    .modes = nullptr,
    .modes_cnt = 0,
    .idx_fail_text = "idx >= cis->info_cnt",
    .walk_fail_text = "i == cis->info_cnt",
    .prefix = "imx179_4l",
};

// Both device objects point at this one state, so the mode index, frame length and caches set
// through one object are also what the other one sees. nr_lane is the lane count init_i2c_regs
// passes to csi2if_enable.
static cis_priv_t s_imx179_4l_priv = {
    .idx = 0,
    .nr_lane = IMX179_4L_LANES,
    .expo_lines = 0,
    .vts = 0,
    .caps = imx179_4l_caps,
    .caps_cnt = 16,
    CIS_CACHES_NONE,
    .drv = &s_imx179_4l_drv,
};

// One image for the whole driver, used by both device objects. get_otp fills it from the EEPROM
// and set_otp from the caller; get_otp_info and the lens functions only read it.
static uint8_t imx179_4l_otp_info[IMX179_4L_EEPROM_SIZE];
// Becomes true after a complete EEPROM read or a set_otp, and nothing resets it, so from then on
// get_otp answers from memory.
static bool s_otp_valid = false;

// Returns from the function that uses it, so it fits only functions returning int and belongs
// before anything that would need undoing. Conditions run left to right, which lets a null check
// on cis guard a later use of cis->vcm in the same expression.
#define IMX179_4L_CHECK(cond)                                \
    do {                                                     \
        if (!(cond)) {                                       \
            ISP_LOGE(IMX179_4L_TAG, "invalid arguments\n");  \
            return CIS_EINVAL;                               \
        }                                                    \
    } while (0)

// Relies on the sensor ids being consecutive from SENSOR_A: an id two above it gives 'C'. The
// letter is used in log lines only.
static char imx179_4l_position_letter(const cis_dev_t *cis)
{
    return (char)('A' + (int)(cis->i2c_c.dev.id - SENSOR_A));
}

// Reads the id up to five times with a 1 ms pause after each attempt and returns 0 at the first
// match. After the last mismatch it returns 1, not a negative code, and *chip_id keeps the value
// assembled last.
static int imx179_4l_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    IMX179_4L_CHECK(cis != nullptr && chip_id != nullptr);
    for (uint32_t attempt = 0; attempt < IMX179_CHIP_ID_TRIES; attempt++) {
        // Cleared for each attempt, so a byte read in an earlier attempt cannot complete the id of
        // a later one. Only the low four bits of the first byte count: 0x01 and 0x79 give 0x0179.
        uint8_t val_0 = 0, val_1 = 0;
        // An absent acknowledge is only logged: the attempt goes on.
        if (i2c_read_reg(&cis->i2c_c, 0x0002, &val_0) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX179_4L_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0002, &val_0)");
        }
        if (i2c_read_reg(&cis->i2c_c, 0x0003, &val_1) == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX179_4L_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0003, &val_1)");
        }
        *chip_id = (uint32_t)(val_0 & 0x0Fu) << 8 | val_1;
        (void)os_mdelay(1);
        if (*chip_id == IMX179_CHIP_ID) {
            return 0;
        }
    }
    ISP_LOGE(IMX179_4L_TAG, "imx179_4l_get_chip_id try 5 times ,but failed\n\n");
    ISP_LOG_FAILED(IMX179_4L_TAG, "0x0179 != *chip_id");
    return 1;
}

// Takes an exact size, so the minimum width and height are passed as 0, and accepts only 10 bits
// although select_fmt also allows 12 and 14.
static int imx179_4l_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    IMX179_4L_CHECK(cis != nullptr && bits == 10);
    return cis_drv_fmt(cis, bits, width, height, 0, 0, mode, false, CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS | CIS_DRV_QUIET);
}

// Takes a range of sizes where set_fmt takes one, and passes true for the flag that set_fmt passes
// as false.
static int imx179_4l_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                                uint32_t min_h, uint32_t mode)
{
    IMX179_4L_CHECK(cis != nullptr && (bits == 10 || bits == 12 || bits == 14));
    return cis_drv_fmt(cis, bits, max_w, max_h, min_w, min_h, mode, true, CIS_DRV_MODE4);
}

// Programs the current mode: it enables the CSI-2 interface, works out the frame length from the
// register list, then writes the list in order. The mode has to be chosen beforehand, since
// without a current one the function returns 1 before touching the hardware.
static int imx179_4l_init_i2c_regs(cis_dev_t *cis)
{
    IMX179_4L_CHECK(cis != nullptr);
    ISP_LOGI(IMX179_4L_TAG, "%s SENSOR-%c\n", cis->name, imx179_4l_position_letter(cis));
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode(cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t count = 0;
    const cis_reg_cfg_t *cfgs = cis_drv_cfgs(mode, &count);
    // A list not wholly in the application processor's memory would be read
    // outside it.
    if (cfgs == nullptr && count != 0) {
        ISP_LOGE(IMX179_4L_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // A failure here is logged but does not stop the function; the register list is still written
    // and the result then depends on those writes alone.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        ISP_LOG_FAILED(IMX179_4L_TAG, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    uint32_t vts_h = 0, vts_l = 0;
    // The list is scanned before anything is written, so priv->vts is already set when the first
    // register goes out. If an address occurs twice, the later entry counts, just as it does in
    // the sensor.
    for (uint32_t i = 0; i < count; i++) {
        if (cfgs[i].addr == REG_FRAME_LENGTH_H) {
            vts_h = cfgs[i].val & 0xFFu;
        } else if (cfgs[i].addr == REG_FRAME_LENGTH_L) {
            vts_l = cfgs[i].val & 0xFFu;
        }
    }
    // The list's own value is used when both bytes are non-zero: 0x0A and 0x2A give 0x0A2A, or
    // 2602 lines. If either is absent or zero, the mode's frame_length is used instead.
    priv->vts = vts_h != 0 && vts_l != 0 ? (vts_h << 8 | vts_l) : mode->frame_length;
    for (uint32_t i = 0; i < count; i++) {
        // A list may program exposure and gain itself: a cache entry left
        // standing for another value would let the next update skip a write
        // the sensor needs and still report success.
        cis_drv_cache_list_entry(priv, cfgs[i].addr, (uint8_t)cfgs[i].val, priv->drv->cache_dgain_len);
        // The first failing write ends the function with its error. Entries before it stay
        // programmed and later ones are not sent, so the whole list has to be written again.
        int ret = i2c_write_reg(&cis->i2c_c, cfgs[i].addr, (uint8_t)cfgs[i].val);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_4L_TAG,
                           "i2c_write_reg(&cis->i2c_c, cis->info[idx].cfgs[i].addr, cis->info[idx].cfgs[i].val)");
            return ret;
        }
    }
    return 0;
}

static int imx179_4l_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    IMX179_4L_CHECK(cis != nullptr);
    // Stopping drops the cached exposure and gain, so the next update cannot skip a write by
    // comparing with values from before the stop. This happens before the register write and
    // therefore holds even if that write fails.
    if (on_off == 0) {
        cis_drv_clear_caches(cis_priv(cis));
    }
    int ret = i2c_write_reg(&cis->i2c_c, REG_STREAM, (uint8_t)on_off);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX179_4L_TAG, "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)");
        return ret;
    }
    ISP_LOGI(IMX179_4L_TAG, "%s SENSOR-%c %s\n", cis->name, imx179_4l_position_letter(cis), on_off != 0 ? "on" : "off");
    return 0;
}

// ---- EEPROM --------------------------------------------------------------------------------------

// The EEPROM's signed positions, inverted onto the actuator's 10-bit codes.
uint32_t imx179_4l_position_to_code(int16_t x)
{
    // Without this case the sum below would be -1, which wraps to 65535 and comes out as code 0,
    // the opposite end of the range from its neighbour -32767.
    if (x == -32768) {
        return 1023;
    }
    // Moves -32767..32767 to 0..65534; the modulo changes nothing in that range.
    uint32_t shifted = (uint32_t)((int32_t)x + 32767) % 65536u;
    // The largest product, 65534 * 1023, fits in 32 bits. The scale runs backwards: -32767 gives
    // 1023, 32767 gives 0, and 0 gives 1023 - 511 = 512 because the division rounds down.
    return 1023u - shifted * 1023u / 65534u;
}

// High byte first, then reinterpreted as signed: bytes 0x01 0x02 give 258, and 0xFF 0x00 give
// -256. The caller keeps off + 1 inside the image.
static int16_t imx179_4l_be16(uint32_t off)
{
    return (int16_t)(uint16_t)(imx179_4l_otp_info[off] << 8 | imx179_4l_otp_info[off + 1]);
}

// Copies the whole image, then puts the fuse bytes at CIS_OTP_FUSE_ID_OFFSET as well. The order
// matters wherever that offset lies inside the image, since the full copy would overwrite them.
// The buffer has to hold the image and also reach the end of the fuse field.
static void imx179_4l_copy_record(uint8_t *record)
{
    memcpy(record, imx179_4l_otp_info, IMX179_4L_EEPROM_SIZE);
    memcpy(record + CIS_OTP_FUSE_ID_OFFSET, imx179_4l_otp_info + EEP_FUSE_OFF, CIS_OTP_FUSE_ID_SIZE);
}

// Reads the EEPROM byte by byte on the first successful call and serves later calls from the image
// kept in memory.
static int imx179_4l_get_otp(cis_dev_t *cis, void *otp)
{
    IMX179_4L_CHECK(cis != nullptr && otp != nullptr);
    ISP_LOGI(IMX179_4L_TAG, "ener!\n");
    uint8_t *record = static_cast<uint8_t *>(otp);
    // Every caller gets the image, not only the one whose call read it:
    // answering 0 with the record untouched would report data never
    // delivered as success.
    if (s_otp_valid) {
        imx179_4l_copy_record(record);
        return 0;
    }
    // Works on a copy of the client, so switching to the EEPROM's address leaves the sensor's own
    // client at address 0x10.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = IMX179_4L_EEPROM_ADDR;
    i2c_c.speed_cfg = I2C_SPEED_FAST;
    for (uint32_t index = 0; index < IMX179_4L_EEPROM_SIZE; index++) {
        int ret = i2c_read_reg(&i2c_c, (uint16_t)index, &imx179_4l_otp_info[index]);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX179_4L_TAG, "i2c_read_reg(&i2c_c, index, &imx179_4l_otp_info[index])");
            // The valid flag is still false here, so the next call starts again at byte 0 instead
            // of serving a partly filled image. The caller's record has not been touched.
            return ret;
        }
    }
    s_otp_valid = true;
    imx179_4l_copy_record(record);
    for (int i = 0; i < 6; i++) {
        ISP_LOGI(IMX179_4L_TAG, "OTP[%d] = %d \n", i, imx179_4l_otp_info[i]);
    }
    return 0;
}

// Replaces the image without any bus access; later get_otp calls return this data instead of
// reading the EEPROM. The source has to be at least IMX179_4L_EEPROM_SIZE bytes long.
static int imx179_4l_set_otp(cis_dev_t *cis, const void *otp)
{
    IMX179_4L_CHECK(cis != nullptr && otp != nullptr);
    memcpy(imx179_4l_otp_info, otp, IMX179_4L_EEPROM_SIZE);
    s_otp_valid = true;
    return 0;
}

// Copies bytes instead of storing through a uint32_t pointer, so the destination needs no
// alignment. The value lands in the processor's own byte order.
static void put_u32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

// Cuts one block out of the image in memory and never reads the EEPROM, so get_otp or set_otp has
// to come first. The layout and size of out depend on type, and an unknown type leaves it
// untouched.
static int imx179_4l_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    IMX179_4L_CHECK(cis != nullptr && out != nullptr);
    uint8_t *o = static_cast<uint8_t *>(out);
    switch (type) {
    case SENSOR_OTP_MODID:
        memcpy(o, imx179_4l_otp_info, EEP_MODID_LEN);
        // The 37 id bytes end at offset 36 and their count sits at 40, so the caller needs 44
        // bytes; bytes 37 to 39 are left as they were.
        put_u32(o + OTP_INFO_COUNT_OFF, EEP_MODID_LEN);
        return 0;
    case SENSOR_OTP_AF: {
        // The output is two 32-bit actuator codes, infinity first and macro at offset 4, converted
        // the same way as in get_vcm_code.
        uint32_t inf = imx179_4l_position_to_code(imx179_4l_be16(EEP_AF_INF_OFF));
        uint32_t mac = imx179_4l_position_to_code(imx179_4l_be16(EEP_AF_MAC_OFF));
        put_u32(o, inf);
        put_u32(o + 4, mac);
        ISP_LOGI(IMX179_4L_TAG, "[inf=%d mac=%d]\n", (int)inf, (int)mac);
        return 0;
    }
    case SENSOR_OTP_LSC:
        memcpy(o, imx179_4l_otp_info + EEP_LSC_OFF, EEP_LSC_LEN);
        // The count sits far behind the 2737 data bytes, so the buffer needs 5480 bytes; the gap
        // between is not written.
        put_u32(o + OTP_INFO_LSC_COUNT_OFF, EEP_LSC_LEN);
        return 0;
    case SENSOR_OTP_AWB:
        memcpy(o, imx179_4l_otp_info + EEP_AWB_OFF, EEP_AWB_LEN);
        return 0;
    case SENSOR_OTP_ISO:
        // These two bytes directly follow the module id block, and no count is stored with them.
        memcpy(o, imx179_4l_otp_info + EEP_ISO_OFF, 2);
        return 0;
    default:
        ISP_LOGE(IMX179_4L_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}

// ---- lens ----------------------------------------------------------------------------------------

static int imx179_4l_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    // Like the AF case of get_otp_info, this converts positions from the image in memory, which
    // therefore has to be filled first.
    IMX179_4L_CHECK(cis != nullptr && inf != nullptr && mac != nullptr);
    *inf = imx179_4l_position_to_code(imx179_4l_be16(EEP_AF_INF_OFF));
    *mac = imx179_4l_position_to_code(imx179_4l_be16(EEP_AF_MAC_OFF));
    ISP_LOGI(IMX179_4L_TAG, "[inf=%u mac=%u]\n", *inf, *mac);
    return 0;
}

// Hands the actuator the raw EEPROM positions, not the 10-bit codes get_vcm_code returns. The cast
// to uint16_t stops sign extension: -256 is passed as 65280, not as 0xFFFFFF00. inf and mac are
// overwritten before the call, so values the caller put there are lost.
static int imx179_4l_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    // The lens operations and the actuator pointer are checked on each call; the device objects
    // start with vcm null, so it has to be attached before this can succeed.
    IMX179_4L_CHECK(cis != nullptr && cis->vcm != nullptr && inf != nullptr && mac != nullptr && lens != nullptr &&
                    lens->aging_vcm_enable != nullptr);
    *inf = (uint16_t)imx179_4l_be16(EEP_AF_INF_OFF);
    *mac = (uint16_t)imx179_4l_be16(EEP_AF_MAC_OFF);
    ISP_LOGI(IMX179_4L_TAG, "cam_id=%d, flag = %d, vcm_code_inf = %u, vcm_code_mac = %u\n", (int)cis->cam_id,
             (int)flag, *inf, *mac);
    int ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX179_4L_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}

// ---- table and objects -----------------------------------------------------------------------------

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_cur_fmt, cis_drv_get_cur_fmt)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_expo_lines, cis_drv_get_expo_lines)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_vcm_real_code, cis_drv_get_vcm_real_code)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_sensor_inner_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, set_sensor_info, cis_drv_set_sensor_info)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, open, cis_drv_open)
CIS_SHARED_ENTRY(imx179_4l, IMX179_4L_TAG, release, cis_drv_release)

static const cis_ops_t imx179_4l_ops = {
    .get_chip_id = imx179_4l_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx179_4l, get_bayer_pattern),
    .init_i2c_regs = imx179_4l_init_i2c_regs,
    .stream_on_off = imx179_4l_stream_on_off,
    .color_bar_on_off = imx179_color_bar_on_off,
    .set_fmt = imx179_4l_set_fmt,
    .get_cur_fmt = CIS_ENTRY(imx179_4l, get_cur_fmt),
    .get_otp = imx179_4l_get_otp,
    .set_otp = imx179_4l_set_otp,
    .get_otp_info = imx179_4l_get_otp_info,
    .set_expo_iso = imx179_set_expo_gain,
    .set_expo_iso2 = imx179_set_expo_gain,
    .i2c_read = CIS_ENTRY(imx179_4l, i2c_read),
    .i2c_write = CIS_ENTRY(imx179_4l, i2c_write),
    .set_vcm_code = CIS_ENTRY(imx179_4l, set_vcm_code),
    .vcm_aging_enable = imx179_4l_vcm_aging_enable,
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .csi2if_enable = CIS_ENTRY(imx179_4l, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx179_4l, csi2if_disable),
    .set_expo = imx179_set_expo,
    .set_gain = imx179_set_gain,
    .get_min_frame_interval = CIS_ENTRY(imx179_4l, get_min_frame_interval),
    .set_frame_interval = imx179_set_frame_interval,
    .get_active_pixel_size = imx179_get_active_pixel_size,
    .get_one_line_expo_us = CIS_ENTRY(imx179_4l, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx179_4l, get_expo_lines),
    .get_vcm_real_code = CIS_ENTRY(imx179_4l, get_vcm_real_code),
    .get_vcm_code = imx179_4l_get_vcm_code,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx179_4l, get_min_vblank),
    .get_alpha = imx179_get_alpha,
    .select_fmt = imx179_4l_select_fmt,
    .get_scale_ratio = CIS_ENTRY(imx179_4l, get_sensor_inner_scale_ratio),
    .get_vts = CIS_ENTRY(imx179_4l, get_vts),
    .set_sensor_info = CIS_ENTRY(imx179_4l, set_sensor_info),
    .open = CIS_ENTRY(imx179_4l, open),
    .release = CIS_ENTRY(imx179_4l, release),
    .dump = cis_drv_dump,
};

// Both objects get the same operations, private state, sensor address and actuator names. They
// differ only in name, device id and I2C override, as both uses pass the same CSI-2 interface.
#define IMX179_4L_OBJ(obj_name, dev_id, i2c_ovr, csi_ovr)                                                   \
    {                                                                                                      \
        .product_id = 0, .product_name = {}, .name = (obj_name),                                           \
        .vcm_name = {"LC898214_FRONT", "RESERV_1", "RESERV_1"}, .ois_name = {}, .i2c_override = (i2c_ovr), \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},      \
                          .mutex = nullptr},                                                               \
                  .addr = IMX179_4L_I2C_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,      \
                  .adapter = nullptr},                                                                     \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = (csi_ovr), .csi2if = nullptr, \
        .flash = nullptr, .ops = &imx179_4l_ops, .list = {}, .priv = &s_imx179_4l_priv, .error_bits = 0,   \
        .cam_id = 0, .info = nullptr, .info_cnt = 0                                                        \
    }

cis_dev_t imx179_4l_cis_dev_foxconn = IMX179_4L_OBJ("IMX179_4L_FOXCONN", SENSOR_C, 0, ISP_CSI2IF_C);
cis_dev_t imx179_4l_cis_dev_pim = IMX179_4L_OBJ("IMX179_4L_PIM", SENSOR_B, -1, ISP_CSI2IF_C);

// Each object goes on its own bus, so the sensor address they share does not clash. The second is
// tried only after the first has registered, and the result is the first error met, or 0.
int imx179_4l_module_init(void)
{
    int ret = _cis_dev_register(&imx179_4l_cis_dev_foxconn, ISP_I2C_1);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX179_4L_TAG, "_cis_dev_register(&imx179_4l_cis_dev_foxconn, ISP_I2C_1)");
        return ret;
    }
    ret = _cis_dev_register(&imx179_4l_cis_dev_pim, ISP_I2C_2);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX179_4L_TAG, "_cis_dev_register(&imx179_4l_cis_dev_pim, ISP_I2C_2)");
    }
    return ret;
}

void imx179_4l_module_exit(void)
{
    _cis_dev_unregister(&imx179_4l_cis_dev_foxconn);
    _cis_dev_unregister(&imx179_4l_cis_dev_pim);
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX179_4L, imx179_4l_module_init, imx179_4l_module_exit);
