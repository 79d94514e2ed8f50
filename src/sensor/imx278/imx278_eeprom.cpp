// imx278 module EEPROM: ten blocks at six bus addresses (8-bit offsets) read
// once into an image, checked with a sum modulo 255, copied into the
// calibration record and back; the fuse id from the sensor's OTP page 19;
// the lens codes for the actuator.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx278/imx278.h"

#define IMX278_TAG "CIS_IMX278"
#define ISP_EREMOTEIO 121

#define EEPROM_SPEED 2u
#define EEPROM_ENTRIES 10u
#define EEPROM_SUMMED 9u              // entries 0-8; entry 9 holds the checksum
#define IMG_AF 5133u
#define IMG_MODULE_EXTRA 5137u
#define IMG_CHECKSUM 5170u
#define IMG_CHECK_FLAG 5180u
#define IMG_TAIL_MARK 0xF0u
#define IMG_LSC_END 1214u
#define REC_MODULE_EXTRA 5621u
#define REC_MODULE_EXTRA_SIZE 12u
#define REC_FUSEID_SIZE 8u

uint8_t imx278_eeprom[IMX278_EEPROM_IMAGE_SIZE];
uint8_t imx278_otp_valid = 0;

struct imx278_eeprom_entry {
    uint32_t index;
    uint16_t addr8;       // bus address, 8-bit form
    uint16_t reg;
    uint32_t length;
    uint32_t image;       // first image byte
};

static const imx278_eeprom_entry s_entries[EEPROM_ENTRIES] = {
    {0, 0xA0, 0x00, 5, 0},       {1, 0xA0, 0x05, 8, 5},       {2, 0xA0, 0x0D, 243, 13},
    {3, 0xA4, 0x00, 256, 256},   {4, 0xA6, 0x00, 256, 512},   {5, 0xA8, 0x00, 256, 768},
    {6, 0xAA, 0x00, 190, 1024},  {7, 0xAC, 0x00, 4, IMG_AF},  {8, 0xAC, 0x04, 33, IMG_MODULE_EXTRA},
    {9, 0xAC, 0x25, 10, IMG_CHECKSUM},
};

static int i2c_block_read_8bit_reg(i2c_client_t *client, uint8_t reg, uint8_t *buf, uint32_t len)
{
    if (client == nullptr || client->adapter == nullptr) {
        ISP_LOGE(IMX278_TAG, "adapter error\n");
        return -1;
    }
    uint16_t ten = (uint16_t)(client->flags & I2C_M_TEN);
    i2c_msg_t msgs[2] = {
        {.addr = client->addr, .flags = ten, .len = 1, .reserved = 0, .buf = &reg},
        {.addr = client->addr, .flags = (uint16_t)(ten | I2C_M_RD), .len = (uint16_t)len, .reserved = 0, .buf = buf},
    };
    int ret = i2c_xfer(client->adapter, msgs, 2, 0, client->speed_cfg);
    if (ret != 0) {
        ISP_LOGE(IMX278_TAG, "block read reg: 0x%x fail\n", reg);
    }
    return ret;
}

// Reads one entry into the image; its byte sum through *sum.
static int __imx278_otp_entry(i2c_client_t *i2c_c, const imx278_eeprom_entry *entry, uint32_t *sum)
{
    i2c_c->addr = (uint16_t)(entry->addr8 >> 1);
    uint8_t *buf = imx278_eeprom + entry->image;
    int ret = i2c_block_read_8bit_reg(i2c_c, (uint8_t)entry->reg, buf, entry->length);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX278_TAG, "i2c_block_read_8bit_reg(i2c_c, entry->entry.reg, entry->entry.buf, "
                                   "entry->entry.length)");
        return ret;
    }
    uint32_t s = 0;
    for (uint32_t i = 0; i < entry->length; i++) {
        s += buf[i];
    }
    *sum = s;
    return 0;
}

// Bus errors do not fail the read: a failed block adds its error code to
// the sum and leaves its image bytes zero.
static void __imx278_read_otp(cis_dev_t *cis)
{
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.speed_cfg = EEPROM_SPEED;
    memset(imx278_eeprom, 0, sizeof(imx278_eeprom));
    uint32_t sum = 0;
    bool failed = false;
    for (uint32_t i = 0; i < EEPROM_ENTRIES; i++) {
        uint32_t s = 0;
        int ret = __imx278_otp_entry(&i2c_c, &s_entries[i], &s);
        failed = failed || ret != 0;
        if (i < EEPROM_SUMMED) {
            sum += ret != 0 ? (uint32_t)ret : s;
        }
    }
    ISP_LOGI(IMX278_TAG, "checksum read from otp is %d and sum=%u\n", imx278_eeprom[IMG_CHECKSUM], sum);
    // A sum with error codes in it may still meet the checksum byte: an image
    // with a block missing never counts as checked (a failed read would be
    // handed on as good data).
    imx278_eeprom[IMG_CHECK_FLAG] = !failed && sum % 255u == imx278_eeprom[IMG_CHECKSUM] ? 1 : 0;
    imx278_eeprom[IMG_CHECK_FLAG + 1] = 0;
    imx278_eeprom[IMG_CHECK_FLAG + 2] = IMG_TAIL_MARK;
}

// The module lines of the copy `func`.
static void imx278_log_module(const uint8_t *p, const char *func)
{
    CIS_LOGI_FN(IMX278_TAG, cis_fn(func), "year = %u, month =%u, day = %u, module_code = %u, version = %u\n", p[0],
                p[1], p[2], p[3], p[4]);
    CIS_LOGI_FN(IMX278_TAG, cis_fn(func),
                "iso = 0x%02x%02x, gain_r = 0x%02x%02x, gain_g = 0x%02x%02x, gain_b = 0x%02x%02x\n", p[5], p[6], p[7],
                p[8], p[9], p[10], p[11], p[12]);
}

static void __imx278_copy_otp(uint8_t *rec)
{
    const uint8_t *img = imx278_eeprom;
    memcpy(rec, img, IMG_LSC_END);
    imx278_log_module(rec, __func__);
    memcpy(rec + CIS_OTP_AF_INF_OFFSET, img + IMG_AF, 4);
    memcpy(rec + REC_MODULE_EXTRA, img + IMG_MODULE_EXTRA, REC_MODULE_EXTRA_SIZE);
    memcpy(rec + CIS_OTP_CHECK_OFFSET, img + IMG_CHECK_FLAG, 3);
    ISP_LOGI(IMX278_TAG, "inf_code_h = %u, inf_code_l =%u, micro_code_h = %u, micro_code_l = %u\n", img[IMG_AF],
             img[IMG_AF + 1], img[IMG_AF + 2], img[IMG_AF + 3]);
    ISP_LOGI(IMX278_TAG, "checksum=%d\n", rec[CIS_OTP_CHECK_OFFSET]);
}

static void __imx278_copy_otp_back(const uint8_t *rec)
{
    uint8_t *img = imx278_eeprom;
    memcpy(img, rec, 13);
    imx278_log_module(img, __func__);
    memcpy(img + 13, rec + 13, IMX278_OTP_LSC_INFO_SIZE);
    memcpy(img + IMG_AF, rec + CIS_OTP_AF_INF_OFFSET, 4);
    memcpy(img + IMG_MODULE_EXTRA, rec + REC_MODULE_EXTRA, REC_MODULE_EXTRA_SIZE);
    memcpy(img + IMG_CHECK_FLAG, rec + CIS_OTP_CHECK_OFFSET, 3);
}

static int imx278_get_fuseid(cis_dev_t *cis, uint8_t *rec)
{
    if (i2c_write_reg(&cis->i2c_c, 0x0A02, 0x13) == -ISP_EREMOTEIO) {
        ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A02, 0x13)");
        return 1;
    }
    if (i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01) == -ISP_EREMOTEIO) {
        ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)");
        return 1;
    }
    // A read failing otherwise answers its error too: a status taken as "not
    // ready", or a fuse byte left as it was, would hand the caller's bytes
    // out as the sensor's fuse id.
    uint8_t status = 0;
    int ret = i2c_read_reg(&cis->i2c_c, 0x0A01, &status);
    if (ret == -ISP_EREMOTEIO) {
        ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A01, &status)");
        return 1;
    }
    if (ret != 0) {
        return ret;
    }
    if ((status & 0x01u) == 0) {
        ISP_LOGE(IMX278_TAG, "imx278_get_fuseid from otp not ready\n\n");
        return 0;
    }
    for (uint32_t i = 0; i < REC_FUSEID_SIZE; i++) {
        ret = i2c_read_reg(&cis->i2c_c, (uint16_t)(0x0A26 + i), &rec[CIS_OTP_FUSE_ID_OFFSET + i]);
        if (ret == -ISP_EREMOTEIO) {
            ISP_LOG_FAILED(IMX278_TAG, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0A26 + i, &otp->fuseid[i])");
            return 1;
        }
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

int imx278_get_otp(cis_dev_t *cis, void *otp)
{
    if (cis == nullptr || otp == nullptr) {
        ISP_LOGE(IMX278_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // Read once per run, whatever the bus answered.
    if (imx278_otp_valid == 0) {
        __imx278_read_otp(cis);
        imx278_otp_valid = 1;
    }
    uint8_t *rec = static_cast<uint8_t *>(otp);
    __imx278_copy_otp(rec);
    int ret = imx278_get_fuseid(cis, rec);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX278_TAG, "imx278_get_fuseid(cis, otp)");
    }
    return ret;
}

int imx278_set_otp(cis_dev_t *cis, const void *otp)
{
    if (cis == nullptr || otp == nullptr) {
        ISP_LOGE(IMX278_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    __imx278_copy_otp_back(static_cast<const uint8_t *>(otp));
    imx278_otp_valid = 1;
    return 0;
}

// The R, G and B gains of the image.
static void imx278_get_awb_otp(uint8_t *out)
{
    ISP_LOGI(IMX278_TAG, "enter imx278_get_awb_otp!\n");
    memcpy(out, imx278_eeprom + 7, 6);
}

int imx278_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    if (cis == nullptr || out == nullptr) {
        ISP_LOGE(IMX278_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    uint8_t *o = static_cast<uint8_t *>(out);
    switch (type) {
    case SENSOR_OTP_LSC: {
        memcpy(o, imx278_eeprom + 13, IMX278_OTP_LSC_INFO_SIZE);
        uint32_t len = IMX278_OTP_LSC_INFO_SIZE;
        memcpy(o + IMX278_OTP_LSC_INFO_LEN_OFFSET, &len, sizeof(len));
        return 0;
    }
    case SENSOR_OTP_AWB:
        imx278_get_awb_otp(o);
        return 0;
    default:
        ISP_LOGE(IMX278_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}

// Runs get_otp on a record from the heap and takes the two codes from it,
// for the operation `func`.
static int imx278_codes(cis_dev_t *cis, uint32_t *inf, uint32_t *mac, const char *func)
{
    uint8_t *otp = static_cast<uint8_t *>(os_malloc(CIS_OTP_SIZE));
    int ret = imx278_get_otp(cis, otp);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(IMX278_TAG, cis_fn(func), "imx278_get_otp(cis, otp)");
    } else {
        *inf = (uint32_t)otp[CIS_OTP_AF_INF_OFFSET] << 8 | otp[CIS_OTP_AF_INF_OFFSET + 1];
        *mac = (uint32_t)otp[CIS_OTP_AF_MAC_OFFSET] << 8 | otp[CIS_OTP_AF_MAC_OFFSET + 1];
    }
    if (otp != nullptr) {
        (void)os_free(otp);
    }
    return ret;
}

int imx278_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    if (cis == nullptr || inf == nullptr || mac == nullptr) {
        ISP_LOG_FAILED(IMX278_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    int ret = imx278_codes(cis, inf, mac, __func__);
    if (ret == 0) {
        ISP_LOGI(IMX278_TAG, "imx278_get_vcm_code,vcm_code_inf = %u, vcm_code_mac = %u\n", *inf, *mac);
    }
    return ret;
}

int imx278_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis == nullptr || cis->vcm == nullptr || lens == nullptr || lens->aging_vcm_enable == nullptr) {
        ISP_LOGE(IMX278_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    if (inf == nullptr || mac == nullptr) {
        ISP_LOG_FAILED(IMX278_TAG, "(NULL == cis) || (NULL == vcm_code_inf) || (NULL == vcm_code_mac)");
        return 1;
    }
    int ret = imx278_codes(cis, inf, mac, __func__);
    if (ret != 0) {
        return ret;
    }
    ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        ISP_LOG_FAILED(IMX278_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}
