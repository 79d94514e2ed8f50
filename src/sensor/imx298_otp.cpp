// imx298 module EEPROM: one read per run into a static image, its mod-255
// check, actuator codes turned into lens positions, the OTP record handed
// to callers and taken back from the application processor, the sensor's
// fuse id, and the OIS vibration counter byte.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx298.h"

// Keeps the module EEPROM in an image indexed by EEPROM address and repacks it into a compact
// record with offsets of its own. __imx298_read_otp fills the image, imx298_otp_to_record and
// imx298_otp_from_record carry fields between image and record, and imx298_otp_copied adds the
// fuse id over the sensor's own client. The getters further down take a record through
// cis_tmpl_get_otp, pick out their fields and free it. Actuator codes become lens positions during
// the EEPROM read, so record and getters deal in positions. The vibration counter bypasses image
// and record and goes to the EEPROM directly.
#define IMX298_EEP_ADDR_LITEON 0x50u
#define IMX298_EEP_ADDR_LG 0x51u
#define I2C_ERR_NOACK (-121)

// EEPROM addresses.
#define EEP_YEAR 0x0000u
#define EEP_MODULE_CODE 0x0003u
#define EEP_VERSION 0x0005u
#define EEP_WB 0x0007u
#define EEP_WB_LEN 8u
#define EEP_CAL1 0x0016u
#define EEP_CAL1_LEN 2737u
#define EEP_CAL2 0x141Du
#define EEP_CAL2_LEN 1351u
#define EEP_ENTRY4 0x3366u
#define EEP_ENTRY4_LEN 6u
#define EEP_VCM_INF 0x3370u
#define EEP_TEMP_INF 0x3372u
#define EEP_TEMP_MAC 0x337Au
#define EEP_VCM_MAC 0x337Cu
#define EEP_PDAF_DCC 0x3481u
#define EEP_PDAF_DCC_LEN 384u
#define EEP_PDAF_SLOPE 0x3601u
#define EEP_PDAF_SLOPE_LEN 768u
#define EEP_ENTRY7 0x3908u
#define EEP_ENTRY7_LEN 12u

// OTP record offsets.
#define REC_YEAR 0u
#define REC_MODULE_CODE 3u
#define REC_VERSION 4u
#define REC_WB 5u
// 13 + 2737 = 2750 gives REC_CAL2, and 2750 + 1351 = 4101 gives REC_VCM_INF, so a changed length
// moves the offsets behind it.
#define REC_CAL1 13u
#define REC_CAL2 2750u
#define REC_VCM_INF 4101u
#define REC_VCM_MAC 4103u
#define REC_TEMP_INF 4105u
#define REC_TEMP_MAC 4107u
// REC_TEMP_MAC ends at byte 4108, so bytes 4109 and 4110 belong to no field and the copies here
// leave them alone. The 352 bytes up to REC_PDAF_DCC are the most IMX298_EEP_PDAF_CORR_LEN may
// cover.
#define REC_PDAF_CORR 4111u
#define REC_PDAF_DCC 4463u
#define REC_PDAF_SLOPE 4847u
#define REC_ENTRY4 5615u
#define REC_ENTRY7 5621u

// 5621 + 12 puts the check result at record byte 5633, right behind the last field.
static_assert(REC_ENTRY7 + EEP_ENTRY7_LEN == IMX298_OTP_CHECK_OFFSET, "record fields end at the check result");
static_assert(REC_PDAF_SLOPE + EEP_PDAF_SLOPE_LEN == REC_ENTRY4, "record layout");
static_assert(REC_CAL2 + EEP_CAL2_LEN == REC_VCM_INF, "record layout");
static_assert(CIS_OTP_FUSE_ID_OFFSET + 8u <= CIS_OTP_SIZE, "fuse id inside the record");
static_assert(IMX298_EEP_CHECKSUM + 1u == IMX298_OTP_IMAGE_SIZE, "image ends with the check result");

// The OTP page of the sensor that holds its fuse id.
#define REG_OTP_START 0x0A00u
#define REG_OTP_STATUS 0x0A01u
#define REG_OTP_PAGE 0x0A02u
#define REG_FUSE_ID 0x0A27u
#define FUSE_ID_LEN 8u

// Image byte n stands for EEPROM address n. Two places differ from the EEPROM after a read: the
// two actuator fields hold converted positions, and the last byte holds 1 or 0 instead of the
// stored checksum.
uint8_t imx298_otp_infor[IMX298_OTP_IMAGE_SIZE];
uint8_t imx298_otp_valid = 0;

// reg is both the EEPROM address to read from and the index in the image to read into.
struct imx298_eep_entry {
    uint16_t reg;
    uint16_t length;
};
// The eight entries, contiguous from 0x0000 to the checksum byte.
static const imx298_eep_entry s_imx298_entries[8] = {
    {0x0000, 7}, {0x0007, 15}, {0x0016, 5127}, {0x141D, 8009}, {0x3366, 10}, {0x3370, 21}, {0x3385, 1411}, {0x3908, 27},
};

// The EEPROM behind a copy of the sensor's client.
static i2c_client_t imx298_eeprom_client(const cis_dev_t *cis)
{
    // Works on a copy, so the new address and speed do not disturb the sensor's own client. A
    // device without a name gets the LG address.
    i2c_client_t c = cis->i2c_c;
    c.addr = (cis->name != nullptr && strcmp(cis->name, "IMX298_LITEON") == 0) ? IMX298_EEP_ADDR_LITEON
                                                                                 : IMX298_EEP_ADDR_LG;
    c.speed_cfg = I2C_SPEED_FAST;
    return c;
}

static uint32_t be16(const uint8_t *p)
{
    // The first byte is the high one: 0x01 0xFF gives 511. The result is unsigned, 0-65535.
    return (uint32_t)p[0] << 8 | p[1];
}

static void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// A signed actuator code centred on 0 as a lens position 0-1023.
static uint32_t imx298_code_to_pos(uint32_t code)
{
    // Adding 0x7FFF modulo 65536 moves -32767 to 0, 0 to 32767 and 32767 to 65534, and the scaling
    // then gives 0, 511 and 1023. The largest sum, 65535, still gives 1023, and the product stays
    // well inside 32 bits.
    return ((code + 0x7FFFu) & 0xFFFFu) * 1023u / 65534u;
}

// Returns an error only when the checksum byte itself cannot be read. A failed block or a wrong
// sum still returns 0 and shows up as 0 in the last image byte, so a caller has to look there to
// learn whether the data holds.
int __imx298_read_otp(cis_dev_t *cis, uint8_t *image, cis_fn_t fn)
{
    (void)image; // the template hands in imx298_otp_infor itself
    (void)fn;    // the read logs under its own name
    // Clearing first keeps bytes of an earlier read out of the image when a block fails, and
    // leaves the check result at 0 if the function returns early.
    memset(imx298_otp_infor, 0, sizeof(imx298_otp_infor));
    i2c_client_t i2c_c = imx298_eeprom_client(cis);
    uint32_t sum = 0;
    bool all_read = true;
    for (const imx298_eep_entry &entry : s_imx298_entries) {
        uint8_t *buf = &imx298_otp_infor[entry.reg];
        if (i2c_block_read_reg(&i2c_c, entry.reg, buf, entry.length) != 0) {
            ISP_LOG_FAILED(IMX298_TAG,
                           "i2c_block_read_reg(i2c_c, entry->entry.reg, entry->entry.buf, entry->entry.length)");
            // The remaining blocks are still read, but one failure is enough to force the check
            // result to 0.
            all_read = false;
            continue;
        }
        // Sums the raw EEPROM bytes, so it has to come before the actuator codes are converted in
        // place.
        for (uint32_t i = 0; i < entry.length; i++) {
            sum += buf[i];
        }
    }
    uint8_t otp_checksum = 0;
    int ret = i2c_read_reg(&i2c_c, IMX298_EEP_CHECKSUM, &otp_checksum);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&i2c_c, 0x3923, &otp_checksum)");
        return ret;
    }
    // Converts in place and is not repeatable: position 511 run through again would become 519. It
    // follows a fresh read, where the field holds the raw code.
    put_be16(&imx298_otp_infor[EEP_VCM_INF], imx298_code_to_pos(be16(&imx298_otp_infor[EEP_VCM_INF])));
    put_be16(&imx298_otp_infor[EEP_VCM_MAC], imx298_code_to_pos(be16(&imx298_otp_infor[EEP_VCM_MAC])));
    // The sum is compared by its remainder: 600 leaves 90, and 510 leaves 0. The result replaces
    // the checksum in the image, and it is what later travels in the record.
    imx298_otp_infor[IMX298_EEP_CHECKSUM] = (all_read && sum % 255u == otp_checksum) ? 1 : 0;
    return 0;
}

// Writes the eight fuse bytes into the record at CIS_OTP_FUSE_ID_OFFSET. The page is selected
// before the start is written, and the status is read before the data, as the bytes mean something
// only once the page is loaded.
static int imx298_get_fuseid(cis_dev_t *cis, uint8_t *record)
{
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_PAGE, 0x1F) == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_write_reg(&cis->i2c_c, 0x0A02, 0x1F)");
        return 1;
    }
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_START, 0x01) == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)");
        return 1;
    }
    // A read failing otherwise answers its error too: a status taken as "not
    // ready", or a fuse byte left as it was, would hand the caller's bytes
    // out as the sensor's fuse id.
    uint8_t status = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_OTP_STATUS, &status);
    if (ret == I2C_ERR_NOACK) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x0A01, &status)");
        return 1;
    }
    if (ret != 0) {
        return ret;
    }
    // Not ready counts as success: the caller gets 0 and the fuse bytes in the record stay as they
    // were.
    if ((status & 0x01u) == 0) {
        ISP_LOGE(IMX298_TAG, "imx298_get_fuseid from otp not ready\n");
        return 0;
    }
    uint8_t *fuseid = record + CIS_OTP_FUSE_ID_OFFSET;
    for (uint32_t i = 0; i < FUSE_ID_LEN; i++) {
        // A failure part way leaves the earlier fuse bytes in the record, so the record's fuse id
        // is usable only when the function returns 0.
        ret = i2c_read_reg(&cis->i2c_c, (uint16_t)(REG_FUSE_ID + i), &fuseid[i]);
        if (ret == I2C_ERR_NOACK) {
            ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&cis->i2c_c, 0x0A27 + i, &fuseid[i])");
            return 1;
        }
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// rec must reach past IMX298_OTP_CHECK_OFFSET. The fields are copied byte for byte, so two-byte
// values stay high byte first, and the temperatures go over unconverted.
void imx298_otp_to_record(cis_dev_t *cis, const uint8_t *img, uint8_t *rec, cis_fn_t fn)
{
    (void)cis;
    memcpy(rec + REC_YEAR, img + EEP_YEAR, 3);
    rec[REC_MODULE_CODE] = img[EEP_MODULE_CODE];
    rec[REC_VERSION] = img[EEP_VERSION];
    memcpy(rec + REC_WB, img + EEP_WB, EEP_WB_LEN);
    memcpy(rec + REC_CAL1, img + EEP_CAL1, EEP_CAL1_LEN);
    memcpy(rec + REC_CAL2, img + EEP_CAL2, EEP_CAL2_LEN);
    memcpy(rec + REC_VCM_INF, img + EEP_VCM_INF, 2);
    memcpy(rec + REC_VCM_MAC, img + EEP_VCM_MAC, 2);
    memcpy(rec + REC_TEMP_INF, img + EEP_TEMP_INF, 2);
    memcpy(rec + REC_TEMP_MAC, img + EEP_TEMP_MAC, 2);
    memcpy(rec + REC_PDAF_CORR, img + IMX298_EEP_PDAF, IMX298_EEP_PDAF_CORR_LEN);
    memcpy(rec + REC_PDAF_DCC, img + EEP_PDAF_DCC, EEP_PDAF_DCC_LEN);
    memcpy(rec + REC_PDAF_SLOPE, img + EEP_PDAF_SLOPE, EEP_PDAF_SLOPE_LEN);
    memcpy(rec + REC_ENTRY4, img + EEP_ENTRY4, EEP_ENTRY4_LEN);
    memcpy(rec + REC_ENTRY7, img + EEP_ENTRY7, EEP_ENTRY7_LEN);
    // Carries the result of the check, 1 or 0, not the EEPROM's checksum byte.
    rec[IMX298_OTP_CHECK_OFFSET] = img[IMX298_EEP_CHECKSUM];
    CIS_LOGI_FN(IMX298_TAG, fn, "year = %u, month =%u, day = %u, module_code = %u, version = %u\n", rec[0], rec[1],
                rec[2], rec[3], rec[4]);
    CIS_LOGI_FN(IMX298_TAG, fn, "iso = 0x%02x%02x, gain_r = 0x%02x%02x, gain_g = 0x%02x%02x, gain_b = 0x%02x%02x\n",
                rec[5], rec[6], rec[7], rec[8], rec[9], rec[10], rec[11], rec[12]);
}

// Runs on a record, not on the image, because the fuse id comes from the sensor and has no place
// in the EEPROM.
int imx298_otp_copied(cis_dev_t *cis, uint8_t *record, cis_fn_t fn)
{
    int ret = imx298_get_fuseid(cis, record);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX298_TAG, fn, "imx298_get_fuseid(cis, otp)");
    }
    return ret;
}

// The reverse of imx298_otp_to_record. EEPROM bytes that the record has no room for keep whatever
// img held before.
void imx298_otp_from_record(cis_dev_t *cis, uint8_t *img, const uint8_t *rec, cis_fn_t fn)
{
    (void)cis;
    memcpy(img + EEP_YEAR, rec + REC_YEAR, 3);
    img[EEP_MODULE_CODE] = rec[REC_MODULE_CODE];
    img[EEP_VERSION] = rec[REC_VERSION];
    memcpy(img + EEP_WB, rec + REC_WB, EEP_WB_LEN);
    memcpy(img + EEP_CAL1, rec + REC_CAL1, EEP_CAL1_LEN);
    memcpy(img + EEP_CAL2, rec + REC_CAL2, EEP_CAL2_LEN);
    // The record already holds lens positions, so they go in as they are; converting here would
    // shift them a second time.
    memcpy(img + EEP_VCM_INF, rec + REC_VCM_INF, 2);
    memcpy(img + EEP_VCM_MAC, rec + REC_VCM_MAC, 2);
    CIS_LOGI_FN(IMX298_TAG, fn, "vcminf = %u, vcmmac = %u\n", be16(img + EEP_VCM_INF), be16(img + EEP_VCM_MAC));
    memcpy(img + IMX298_EEP_PDAF, rec + REC_PDAF_CORR, IMX298_EEP_PDAF_CORR_LEN);
    memcpy(img + EEP_PDAF_DCC, rec + REC_PDAF_DCC, EEP_PDAF_DCC_LEN);
    memcpy(img + EEP_PDAF_SLOPE, rec + REC_PDAF_SLOPE, EEP_PDAF_SLOPE_LEN);
    memcpy(img + EEP_ENTRY4, rec + REC_ENTRY4, EEP_ENTRY4_LEN);
    memcpy(img + EEP_ENTRY7, rec + REC_ENTRY7, EEP_ENTRY7_LEN);
    // The check result is taken over from the record; the sum is not computed again.
    img[IMX298_EEP_CHECKSUM] = rec[IMX298_OTP_CHECK_OFFSET];
}

// The operations built on the record read it into a heap copy of their own;
// a failure is logged under the operation `func`.
static uint8_t *imx298_otp_copy(cis_dev_t *cis, int *ret, const char *func)
{
    // The caller owns the returned buffer and must give it back with os_free. When nullptr comes
    // back, *ret holds the reason: 1 for no memory, otherwise the error of cis_tmpl_get_otp.
    uint8_t *otp = static_cast<uint8_t *>(os_malloc(CIS_OTP_SIZE));
    if (otp == nullptr) {
        *ret = 1;
        return nullptr;
    }
    // Gives bytes that no field covers a defined value of 0.
    memset(otp, 0, CIS_OTP_SIZE);
    *ret = cis_tmpl_get_otp(cis, otp);
    if (*ret != 0) {
        CIS_LOG_FAILED_FN(IMX298_TAG, cis_fn(func), "imx298_get_otp(cis, otp)");
        (void)os_free(otp);
        return nullptr;
    }
    return otp;
}

// The two outputs are lens positions on the 0-1023 scale. They are written only on success, so
// after an error the caller's values are unchanged.
int imx298_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    if (cis == nullptr || inf == nullptr || mac == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    int ret;
    uint8_t *otp = imx298_otp_copy(cis, &ret, __func__);
    if (otp == nullptr) {
        return ret;
    }
    *inf = be16(otp + REC_VCM_INF);
    *mac = be16(otp + REC_VCM_MAC);
    (void)os_free(otp);
    ISP_LOGI(IMX298_TAG, "vcm_code_inf = %u, vcm_code_mac = %u\n", *inf, *mac);
    return 0;
}

// Hands out the two stored 16-bit values without scaling, each in the range 0-65535.
int imx298_get_af_sensor_temp(cis_dev_t *cis, int32_t *inf_temp, int32_t *macro_temp)
{
    if (cis == nullptr || inf_temp == nullptr || macro_temp == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "(NULL == cis) || (NULL == infTemp) || (NULL == macroTemp)");
        return 1;
    }
    int ret;
    uint8_t *otp = imx298_otp_copy(cis, &ret, __func__);
    if (otp == nullptr) {
        return ret;
    }
    *inf_temp = (int32_t)be16(otp + REC_TEMP_INF);
    *macro_temp = (int32_t)be16(otp + REC_TEMP_MAC);
    (void)os_free(otp);
    ISP_LOGD(IMX298_TAG, "infTemp = %u, macroTemp = %u\n", (uint32_t)*inf_temp, (uint32_t)*macro_temp);
    return 0;
}

// The caller's dccData must have room for 384 bytes and p_SlopeData for 768; the sizes are not
// passed in, so they cannot be checked here.
int imx298_get_pdaf_module_calib(cis_dev_t *cis, void *input)
{
    pdaf_calib_input *in = static_cast<pdaf_calib_input *>(input);
    if (cis == nullptr || in == nullptr || in->dccData == nullptr || in->p_SlopeData == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "(NULL == cis) || (NULL == pdafCalibInput) || (NULL == pdafCalibInput->dccData) || "
                                   "(NULL == pdafCalibInput->p_SlopeData)");
        return 1;
    }
    int ret;
    uint8_t *otp = imx298_otp_copy(cis, &ret, __func__);
    if (otp == nullptr) {
        return ret;
    }
    memcpy(in->dccData, otp + REC_PDAF_DCC, EEP_PDAF_DCC_LEN);
    memcpy(in->p_SlopeData, otp + REC_PDAF_SLOPE, EEP_PDAF_SLOPE_LEN);
    in->inf = be16(otp + REC_VCM_INF);
    in->mac = be16(otp + REC_VCM_MAC);
    // Reads the check result out of the heap record, so it has to stay ahead of the free.
    ISP_LOGI(IMX298_TAG, "im:%x %x ,sum : %x\n", in->inf, in->mac, otp[IMX298_OTP_CHECK_OFFSET]);
    (void)os_free(otp);
    return 0;
}

// Loads the stored positions into the caller's variables first and then passes the pointers on to
// the lens driver.
int imx298_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis == nullptr || cis->vcm == nullptr || lens == nullptr || lens->aging_vcm_enable == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    if (inf == nullptr || mac == nullptr) {
        ISP_LOG_FAILED(IMX298_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    int ret;
    uint8_t *otp = imx298_otp_copy(cis, &ret, __func__);
    if (otp == nullptr) {
        return ret;
    }
    *inf = be16(otp + REC_VCM_INF);
    *mac = be16(otp + REC_VCM_MAC);
    (void)os_free(otp);
    // The lens driver gets pointers, not values, so both must be filled by now. If it fails, they
    // have already been overwritten.
    ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}

// The counter lies behind the checksum byte and outside the image, so each call reads it over the
// bus. *count is set only on success.
int imx298_get_ois_vibrate_count(cis_dev_t *cis, uint32_t *count)
{
    if (cis == nullptr || count == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    i2c_client_t i2c_c = imx298_eeprom_client(cis);
    uint8_t temp_count = 0;
    int ret = i2c_read_reg(&i2c_c, IMX298_EEP_VIBRATE_COUNT, &temp_count);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_read_reg(&i2c_c, 0x39FF, &temp_count)");
        return ret;
    }
    *count = temp_count;
    return 0;
}

int imx298_set_ois_vibrate_count(cis_dev_t *cis, uint32_t count)
{
    if (cis == nullptr) {
        ISP_LOGE(IMX298_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    i2c_client_t i2c_c = imx298_eeprom_client(cis);
    // The counter is one byte wide: 255 is kept, 256 is stored as 0 and 300 as 44.
    int ret = i2c_write_reg(&i2c_c, IMX298_EEP_VIBRATE_COUNT, (uint8_t)(count & 0xFFu));
    if (ret != 0) {
        ISP_LOG_FAILED(IMX298_TAG, "i2c_write_reg(&i2c_c, 0x39FF, count & 0xFF)");
    }
    return ret;
}
