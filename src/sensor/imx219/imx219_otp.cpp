// imx219 OTP: two groups of 291 bytes and a check byte in 64-byte pages
// behind the sensor's OTP controller, the calibration record made of the
// group chosen, the fuse id, and the lens-shading load into the sensor.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx219/imx219.h"

// Reads one of two calibration groups from the sensor's OTP memory through a 64-byte window,
// verifies it and turns it into the record in imx219_otp_infor. imx219_read_otp drives the work:
// it sets up the controller, picks a group by its check byte, appends page after page to
// otp_tmp_buf, then fills in gains, fuse id and shading table. The white-balance query and the
// shading load work from that image, so a read has to succeed before they give useful data. The
// buffers and the fill index are file-wide, so two reads must not overlap.
#define IMX219_TAG "CIS_IMX219"

#define OTP_STATUS 0x3201u
#define OTP_PAGE 0x3202u
#define OTP_WINDOW 0x3204u
// With OTP_POLL_MS this bounds one wait at five polls and about 25 ms of sleep, plus the bus time.
#define OTP_READY_POLLS 5u
#define OTP_POLL_MS 5u
// 5 header bytes, 6 bytes from GRP_RG up to GRP_LSC and 280 of shading: 11 + 280 = 291. The check
// byte is stored after them and is not part of the sum.
#define OTP_GROUP_BYTES 291u
#define OTP_GROUP2_CHECK 0x320Bu    // page 9 offset 7
#define OTP_GROUP1_CHECK 0x3227u    // page 4 offset 35
#define OTP_FUSEID_PAGE 0x0Bu
#define OTP_LSC_BLOCK 70u
#define OTP_LSC_SENSOR_BASE 0xD200u
// Each 70-byte block starts 72 addresses after the one before (0xD200, 0xD248, 0xD290, 0xD2D8), so
// two addresses are skipped between blocks.
#define OTP_LSC_SENSOR_STRIDE 72u
#define OTP_G_GAIN 0x0400u          // 1x in the record's gain unit

// Record places.
#define REC_WB 7u
#define REC_FUSEID CIS_OTP_FUSE_ID_OFFSET

// Group content.
#define GRP_MODULE_CODE 3u
#define GRP_VERSION 4u
#define GRP_RG 5u
#define GRP_BG 7u
#define GRP_LSC 11u

uint8_t imx219_otp_infor[CIS_OTP_SIZE];
uint8_t imx219_otp_valid = 0;

// Raw group bytes, kept apart from the image so that the checksum runs over what was stored and
// not over converted gains.
static uint8_t otp_tmp_buf[OTP_GROUP_BYTES + 1];
// Next free place in otp_tmp_buf. imx219_read_otp sets it to 0 before the first page, and each
// page read moves it on by the bytes it took.
static uint32_t s_buf_index;

// Polls the ready bit: 0 when ready, 1 after the last poll, or a read error.
// Its lines go out under the step `fn` that waits.
static int imx219_otp_wait(cis_dev_t *cis, cis_fn_t fn)
{
    // The logged timeout counts down from 4 to 0. A bus error ends the wait at once, while a bit
    // that stays clear uses up the five polls and gives 1, which callers must tell apart from an
    // error.
    for (uint32_t left = OTP_READY_POLLS; left > 0; left--) {
        uint8_t read_status = 0;
        int ret = i2c_read_reg(&cis->i2c_c, OTP_STATUS, &read_status);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(IMX219_TAG, fn, "i2c_read_reg(&cis->i2c_c, 0x3201, &read_status)");
            return ret;
        }
        CIS_LOGI_FN(IMX219_TAG, fn, "imx219_read_otp_page read_status 0x%x timeout %d\n", read_status, (int)left - 1);
        if ((read_status & 0x01u) != 0) {
            CIS_LOGI_FN(IMX219_TAG, fn, "imx219_read_otp_page break\n");
            return 0;
        }
        os_mdelay(OTP_POLL_MS);
    }
    return 1;
}

// Writes the controller's set-up list in order and stops at the first failure. Both the group read
// and the fuse-id read begin with it, and failures are logged under the step passed as `fn`.
static int imx219_otp_setup(cis_dev_t *cis, cis_fn_t fn)
{
    static const struct {
        uint16_t reg;
        uint8_t val;
        // The call as logged on failure. It is a plain string, so a changed register or value
        // needs its text changed too.
        const char *text;
    } setup[] = {
        {0x0100, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0100, 0x00)"},
        {0x3302, 0x02, "i2c_write_reg(&cis->i2c_c, 0x3302, 0x02)"},
        {0x3303, 0x58, "i2c_write_reg(&cis->i2c_c, 0x3303, 0x58)"},
        {0x012A, 0x18, "i2c_write_reg(&cis->i2c_c, 0x012A, 0x18)"},
        {0x012B, 0x00, "i2c_write_reg(&cis->i2c_c, 0x012B, 0x00)"},
        {0x3300, 0x08, "i2c_write_reg(&cis->i2c_c, 0x3300, 0x08)"},
        {0x3200, 0x01, "i2c_write_reg(&cis->i2c_c, 0x3200, 0x01)"},
    };
    for (const auto &s : setup) {
        int ret = cis_tmpl_write_fn(fn, cis, s.reg, s.val, s.text);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Appends one page's share of the group to the group buffer.
static int imx219_read_otp_page(cis_dev_t *cis, uint32_t page, uint32_t part)
{
    int ret = imx219_otp_wait(cis, CIS_FN_HERE);
    // The timeout's 1 becomes an error code here, so the page loops, which run while ret is 0, end
    // and the caller sees a failure.
    if (ret == 1) {
        ISP_LOGE(IMX219_TAG, "imx219_read_otp_page error timeout %d\n", 0);
        return CIS_EINVAL;
    }
    if (ret != 0) {
        return ret;
    }
    ret = cis_tmpl_write(cis, OTP_PAGE, (uint8_t)page, "i2c_write_reg(&cis->i2c_c, 0x3202, page)");
    if (ret != 0) {
        return ret;
    }
    uint16_t from = OTP_WINDOW;
    uint32_t len = 64;
    const char *text = "i2c_block_read_reg(&cis->i2c_c, 0x3204, (unsigned char*)&otp_tmp_buf[j], 64)";
    // Page 4 holds parts of both groups: 35 bytes ending group 1 (0x3204 to 0x3226), its check
    // byte at 0x3227, then the first 28 bytes of group 2 from 0x3228. 35 + 1 + 28 fills the
    // 64-byte window.
    if (page == 4 && part == 0) {
        len = 35;
        text = "i2c_block_read_reg(&cis->i2c_c, 0x3204, (unsigned char*)&otp_tmp_buf[j], 35)";
    } else if (page == 4) {
        from = 0x3228;
        len = 28;
        text = "i2c_block_read_reg(&cis->i2c_c, 0x3228, (unsigned char*)&otp_tmp_buf[j], 28)";
    } else if (page == 9) {
        // Group 2 ends seven bytes into page 9; the next byte, 0x320B, is its check byte and must
        // stay out of the sum.
        len = 7;
        text = "i2c_block_read_reg(&cis->i2c_c, 0x3204, (unsigned char*)&otp_tmp_buf[j], 7)";
    }
    // The buffer holds one group: a page past it would be read outside it.
    if (s_buf_index + len > OTP_GROUP_BYTES) {
        return CIS_EINVAL;
    }
    ret = i2c_block_read_reg(&cis->i2c_c, from, &otp_tmp_buf[s_buf_index], len);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX219_TAG, text);
        return ret;
    }
    // Moves on only after a successful block read, so the next page lands directly behind this
    // one.
    s_buf_index += len;
    ret = imx219_otp_wait(cis, CIS_FN_HERE);
    if (ret == 1) {
        ISP_LOGE(IMX219_TAG, "imx219_read_otp_page error timeout %d\n", 0);
        return CIS_EINVAL;
    }
    return ret;
}

// A group's check byte, for the read `fn`.
static int imx219_read_check(cis_dev_t *cis, uint8_t page, uint16_t reg, const char *page_text, const char *read_text,
                             uint8_t *check, cis_fn_t fn)
{
    // The window shows the page selected here, so the page write has to come before the read of
    // `reg`.
    int ret = cis_tmpl_write_fn(fn, cis, OTP_PAGE, page, page_text);
    if (ret != 0) {
        return ret;
    }
    ret = i2c_read_reg(&cis->i2c_c, reg, check);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX219_TAG, fn, read_text);
    }
    return ret;
}

// Fills the image step by step, so after a failure it can hold part of a record; the image counts
// as filled only when 0 comes back.
int imx219_read_otp(cis_dev_t *cis)
{
    uint8_t *img = imx219_otp_infor;
    memset(img, 0, CIS_OTP_SIZE);
    // Marks the record as unfinished. The byte stays 0xFF on each failure up to the gain
    // conversion and is cleared once the gains are in place.
    img[IMX219_OTP_BUSY_OFFSET] = 0xFF;
    s_buf_index = 0;
    uint32_t sum = 0;
    int ret = imx219_otp_setup(cis, CIS_FN_HERE);
    if (ret != 0) {
        return ret;
    }
    ret = imx219_otp_wait(cis, CIS_FN_HERE);
    // Only a bus error stops here. A timeout (1) goes on, because the page reader polls again and
    // turns a timeout into an error.
    if (ret < 0) {
        return ret;
    }
    uint8_t check = 0;
    ret = imx219_read_check(cis, 0x09, OTP_GROUP2_CHECK, "i2c_write_reg(&cis->i2c_c, 0x3202, 0x09)",
                            "i2c_read_reg(&cis->i2c_c, 0x320B, &check_sum)", &check, CIS_FN_HERE);
    if (ret != 0) {
        return ret;
    }
    ISP_LOGI(IMX219_TAG, "imx219_read_otp group 2 check_sum 0x%x\n", check);
    // A stored check lies between 1 and 255, so 0 cannot belong to a written group. Group 2 is
    // preferred and group 1 is read only when group 2's byte is 0; a group 2 whose sum is wrong
    // does not fall back to group 1.
    if (check != 0) {
        // Group 2 is 28 bytes of page 4, four whole pages and 7 bytes of page 9: 28 + 256 + 7 =
        // 291.
        for (uint32_t page = 4; page <= 9 && ret == 0; page++) {
            ret = imx219_read_otp_page(cis, page, 1);
        }
    } else {
        ret = imx219_read_check(cis, 0x04, OTP_GROUP1_CHECK, "i2c_write_reg(&cis->i2c_c, 0x3202, 0x04)",
                                "i2c_read_reg(&cis->i2c_c, 0x3227, &check_sum)", &check, CIS_FN_HERE);
        if (ret != 0) {
            return ret;
        }
        ISP_LOGI(IMX219_TAG, "imx219_read_otp group 1 check_sum 0x%x\n", check);
        if (check == 0) {
            ISP_LOGE(IMX219_TAG, "this module flash otp error\n");
            return CIS_EINVAL;
        }
        // Group 1 is four whole pages and 35 bytes of page 4: 256 + 35 = 291.
        for (uint32_t page = 0; page <= 4 && ret == 0; page++) {
            ret = imx219_read_otp_page(cis, page, 0);
        }
    }
    if (ret != 0) {
        ISP_LOGE(IMX219_TAG, "read otp page error\n");
        return ret;
    }
    for (uint32_t i = 0; i < OTP_GROUP_BYTES; i++) {
        sum += otp_tmp_buf[i];
    }
    // For a sum of 1000, 1000 % 255 is 235, so the stored byte must be 236.
    if (sum % 255u + 1u == check) {
        img[CIS_OTP_CHECK_OFFSET] = 1;
        ISP_LOGI(IMX219_TAG, "OTP checksum cal success\n");
    } else {
        img[CIS_OTP_CHECK_OFFSET] = 0;
        ISP_LOGE(IMX219_TAG, "OTP checksum cal error\n");
        return CIS_EINVAL;
    }
    // Year, month, day, module code and version have the same order in the group and in the
    // record.
    memcpy(img, otp_tmp_buf, 5);
    uint8_t module = otp_tmp_buf[GRP_MODULE_CODE];
    uint8_t version = otp_tmp_buf[GRP_VERSION];
    uint32_t rg = (uint32_t)otp_tmp_buf[GRP_RG] << 8 | otp_tmp_buf[GRP_RG + 1];
    uint32_t bg = (uint32_t)otp_tmp_buf[GRP_BG] << 8 | otp_tmp_buf[GRP_BG + 1];
    if (module != 0xD6 && module != 0xC8) {
        ISP_LOGE(IMX219_TAG, "invalid otp module id: 0x%x\n", module);
        return CIS_EINVAL;
    }
    // The mask drops bit 1 of the upper nibble, so 0x1x and 0x3x both pass, while 0x2x gives 0 and
    // is refused.
    if (((version >> 4) & 0xDu) != 1) {
        ISP_LOGE(IMX219_TAG, "invalid otp vendor id: 0x%x\n", version);
        return CIS_EINVAL;
    }
    // Ratios of 0 are refused before the conversion, as no gain can be made from them.
    if (rg == 0) {
        ISP_LOGE(IMX219_TAG, "awb_r equal 0\n");
        return CIS_EINVAL;
    }
    if (bg == 0) {
        ISP_LOGE(IMX219_TAG, "awb_b equal 0\n");
        return CIS_EINVAL;
    }
    // A ratio below 16 asks for more than the field's 16 bits: its top, not
    // its low bits (a gain of 64x and more would become nearly 0).
    uint32_t r_gain = cis_drv_wb_gain(rg);
    uint32_t b_gain = cis_drv_wb_gain(bg);
    // Gains are stored R, G, B with the high byte first, the order imx219_get_awb_otp hands out in
    // a single copy. The green gain 0x0400 becomes the bytes 0x04, 0x00.
    img[REC_WB] = (uint8_t)(r_gain >> 8);
    img[REC_WB + 1] = (uint8_t)r_gain;
    img[REC_WB + 2] = (uint8_t)(OTP_G_GAIN >> 8);
    img[REC_WB + 3] = (uint8_t)OTP_G_GAIN;
    img[REC_WB + 4] = (uint8_t)(b_gain >> 8);
    img[REC_WB + 5] = (uint8_t)b_gain;
    img[IMX219_OTP_BUSY_OFFSET] = 0;
    img[IMX219_OTP_BUSY_OFFSET + 1] = 0;
    // A fuse id that failed to read fails the read: the image would be kept
    // for the run with the fuse id's zeros in it.
    ret = imx219_get_fuseid(cis);
    if (ret != 0) {
        return ret;
    }
    // The fuse-id read selected another OTP page but left otp_tmp_buf alone, so the table can
    // still be taken from it.
    memcpy(img + IMX219_OTP_LSC_OFFSET, otp_tmp_buf + GRP_LSC, IMX219_OTP_LSC_SIZE);
    ISP_LOGI(IMX219_TAG, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n", img[0],
             img[1], img[2], img[3], img[4], img[CIS_OTP_CHECK_OFFSET]);
    ISP_LOGI(IMX219_TAG, "gain_rg = %d, gain_bg = %d, gain_GbGr = %d\n", (int)r_gain, (int)b_gain, (int)OTP_G_GAIN);
    return 0;
}

// Writes the six bytes straight into the image. It repeats the controller set-up itself, so it
// does not depend on a group read having come before it.
int imx219_get_fuseid(cis_dev_t *cis)
{
    ISP_LOGI(IMX219_TAG, "%s enters\n\n", __func__);
    int ret = imx219_otp_setup(cis, CIS_FN_HERE);
    if (ret != 0) {
        return ret;
    }
    ret = imx219_otp_wait(cis, CIS_FN_HERE);
    if (ret < 0) {
        return ret;
    }
    ret = cis_tmpl_write(cis, OTP_PAGE, OTP_FUSEID_PAGE, "i2c_write_reg(&cis->i2c_c, 0x3202, 0x0B)");
    if (ret != 0) {
        return ret;
    }
    // The addresses are not consecutive, jumping from 0x0007 to 0x000D, so the bytes are read one
    // at a time.
    static const struct {
        uint16_t reg;
        const char *text;
    } fuse[IMX219_OTP_FUSEID_SIZE] = {
        {0x0004, "i2c_read_reg(&cis->i2c_c, 0x0004, (unsigned char*)&(imx219_otp_infor.fuseid[0]))"},
        {0x0005, "i2c_read_reg(&cis->i2c_c, 0x0005, (unsigned char*)&(imx219_otp_infor.fuseid[1]))"},
        {0x0006, "i2c_read_reg(&cis->i2c_c, 0x0006, (unsigned char*)&(imx219_otp_infor.fuseid[2]))"},
        {0x0007, "i2c_read_reg(&cis->i2c_c, 0x0007, (unsigned char*)&(imx219_otp_infor.fuseid[3]))"},
        {0x000D, "i2c_read_reg(&cis->i2c_c, 0x000D, (unsigned char*)&(imx219_otp_infor.fuseid[4]))"},
        {0x000E, "i2c_read_reg(&cis->i2c_c, 0x000E, (unsigned char*)&(imx219_otp_infor.fuseid[5]))"},
    };
    for (uint32_t i = 0; i < IMX219_OTP_FUSEID_SIZE; i++) {
        ret = i2c_read_reg(&cis->i2c_c, fuse[i].reg, &imx219_otp_infor[REC_FUSEID + i]);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_TAG, fuse[i].text);
            return ret;
        }
    }
    ret = imx219_otp_wait(cis, CIS_FN_HERE);
    // A timeout after the bytes have been read is not an error; a failed status read is.
    return ret < 0 ? ret : 0;
}

// Sends the image's shading table as 280 / 70 = 4 blocks, then the control registers. It does not
// look at the image's check flag, so the caller must know that the table is valid.
int imx219_otp_set_lsc(cis_dev_t *cis)
{
    const uint8_t *lsc = imx219_otp_infor + IMX219_OTP_LSC_OFFSET;
    for (uint32_t i = 0; i < IMX219_OTP_LSC_SIZE / OTP_LSC_BLOCK; i++) {
        int ret = i2c_block_write_reg(&cis->i2c_c, (uint16_t)(OTP_LSC_SENSOR_BASE + i * OTP_LSC_SENSOR_STRIDE),
                                      lsc + i * OTP_LSC_BLOCK, OTP_LSC_BLOCK);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX219_TAG, "i2c_block_write_reg(&cis->i2c_c, 0xD200+i*72, "
                                       "(unsigned char*)&(imx219_otp_infor.lsc[i*70]), 70)");
            return ret;
        }
    }
    static const struct {
        uint16_t reg;
        uint8_t val;
        const char *text;
    } enable[] = {
        {0x0190, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0190, 0x01)"},
        {0x0192, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0192, 0x00)"},
        {0x0191, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0191, 0x00)"},
        {0x0193, 0x00, "i2c_write_reg(&cis->i2c_c, 0x0193, 0x00)"},
        {0x01A4, 0x03, "i2c_write_reg(&cis->i2c_c, 0x01A4, 0x03)"},
    };
    // Written after the table, so a block that fails leaves these registers as they were.
    for (const auto &e : enable) {
        int ret = cis_tmpl_write(cis, e.reg, e.val, e.text);
        if (ret != 0) {
            return ret;
        }
    }
    ISP_LOGI(IMX219_TAG, "set OTP LSC to sensor OK.\n");
    return 0;
}

int imx219_get_otp(cis_dev_t *cis, void *otp)
{
    return cis_tmpl_get_otp(cis, otp);
}

int imx219_set_otp(cis_dev_t *cis, const void *otp)
{
    int ret = cis_tmpl_set_otp(cis, otp);
    if (ret != 0) {
        return ret;
    }
    const uint8_t *img = imx219_otp_infor;
    ISP_LOGE(IMX219_TAG, "year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n", img[0],
             img[1], img[2], img[3], img[4], img[CIS_OTP_CHECK_OFFSET]);
    return 0;
}

// `out` must have room for six bytes. They are copied from the image as it stands and are zeros
// when no record has been filled in.
static int imx219_get_awb_otp(void *out)
{
    ISP_LOGI(IMX219_TAG, "enter imx219_get_awb_otp!\n");
    memcpy(out, imx219_otp_infor + REC_WB, 6);
    return 0;
}

int imx219_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    if (cis == nullptr || out == nullptr) {
        ISP_LOGE(IMX219_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    switch (type) {
    case SENSOR_OTP_LSC:
        // Corrected inside the sensor.
        return 0;
    case SENSOR_OTP_AWB:
        return imx219_get_awb_otp(out);
    default:
        ISP_LOGE(IMX219_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}
