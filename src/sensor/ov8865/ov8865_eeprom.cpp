// OV8865 module EEPROM: read once byte by byte into the image, handed out in
// the OTP record with the fuse id, served as calibration items and focus
// codes. Nothing in it is checked: the consumers interpret the bytes.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "sensor/cis_drv.h"
#include "sensor/ov8865/ov8865.h"

// Keeps one RAM image of the module EEPROM, held once for the driver and not per cis. The I2C
// address has to be set first; then ov8865_get_otp fills the image on its first successful call,
// or ov8865_set_otp supplies it from the caller, and after either one the bus is not read again.
// The item and focus-code getters only slice this image, so one of those two must have run before
// them: until then they answer from zeroed memory.
#define OV8865_TAG "CIS_OV8865"

#define EEP_MODID_LEN 37u
#define EEP_FUSE_OFF 6u
#define EEP_ISO_OFF 37u
#define EEP_AWB_OFF 43u
#define EEP_AWB_LEN 6u
#define EEP_LSC_OFF 86u
#define EEP_LSC_LEN 2737u
#define EEP_AF_INF_OFF 7960u
#define EEP_AF_MAC_OFF 7962u
// Where the item records keep their lengths.
#define OTP_INFO_COUNT_OFF 40u
#define OTP_INFO_LSC_COUNT_OFF 5476u
// The aging test runs inside the module's range.
#define VCM_RT_OFFSET 100u

// Used only while the image is still unread; a new address set after that does not cause another
// read.
static uint16_t s_eeprom_addr = 0;
static uint8_t ov8865_otp_info[OV8865_OTP_SIZE];
static uint32_t s_otp_valid = 0;

void ov8865_set_eeprom_addr(uint16_t addr)
{
    s_eeprom_addr = addr;
}

uint16_t ov8865_eeprom_addr(void)
{
    return s_eeprom_addr;
}

int ov8865_get_otp(cis_dev_t *cis, void *otp)
{
    if (cis == nullptr || otp == nullptr) {
        ISP_LOGE(OV8865_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    ISP_LOGI(OV8865_TAG, "ener!\n");
    if (s_otp_valid == 0) {
        // A copy of the client takes the EEPROM address and speed, so cis->i2c_c keeps pointing at
        // the sensor itself.
        i2c_client_t i2c_c = cis->i2c_c;
        i2c_c.addr = s_eeprom_addr;
        i2c_c.speed_cfg = I2C_SPEED_FAST;
        for (uint32_t index = 0; index < OV8865_OTP_SIZE; index++) {
            int ret = i2c_read_reg(&i2c_c, (uint16_t)index, &ov8865_otp_info[index]);
            if (ret != 0) {
                ISP_LOG_FAILED(OV8865_TAG, "i2c_read_reg(&i2c_c, index, &ov8865_otp_info[index])");
                // The valid flag is still 0 here, so the next call starts again at index 0 and
                // overwrites the partly filled image.
                return ret;
            }
        }
        s_otp_valid = 1;
    }
    uint8_t *record = static_cast<uint8_t *>(otp);
    memcpy(record, ov8865_otp_info, OV8865_OTP_SIZE);
    for (int i = 0; i < 6; i++) {
        ISP_LOGI(OV8865_TAG, "OTP[%d] = %d \n", i, ov8865_otp_info[i]);
    }
    memcpy(record + CIS_OTP_FUSE_ID_OFFSET, ov8865_otp_info + EEP_FUSE_OFF, CIS_OTP_FUSE_ID_SIZE);
    return 0;
}

int ov8865_set_otp(cis_dev_t *cis, const void *otp)
{
    if (cis == nullptr || otp == nullptr) {
        ISP_LOGE(OV8865_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // The caller's buffer must hold at least 7,984 bytes. A fuse id further on in its record is
    // not taken over: ov8865_get_otp derives it again from the image.
    memcpy(ov8865_otp_info, otp, OV8865_OTP_SIZE);
    s_otp_valid = 1;
    return 0;
}

static uint32_t ov8865_be16(uint32_t off)
{
    // High byte first: 0x01 followed by 0x2C gives 300. The offset plus one must stay below
    // OV8865_OTP_SIZE.
    return (uint32_t)ov8865_otp_info[off] << 8 | ov8865_otp_info[off + 1];
}

static void put_u32(uint8_t *p, uint32_t v)
{
    // The bytes are copied because p points into a caller's byte buffer and need not be aligned
    // for a 32-bit store.
    memcpy(p, &v, sizeof v);
}

int ov8865_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    if (cis == nullptr || out == nullptr) {
        ISP_LOGE(OV8865_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    uint8_t *o = static_cast<uint8_t *>(out);
    switch (type) {
    case SENSOR_OTP_MODID:
        ISP_LOGI(OV8865_TAG, "enter!\n");
        memcpy(o, ov8865_otp_info, EEP_MODID_LEN);
        // The 37 copied bytes end at offset 36, so the length at offset 40 does not overlap them;
        // the caller's buffer must reach to offset 43.
        put_u32(o + OTP_INFO_COUNT_OFF, EEP_MODID_LEN);
        return 0;
    case SENSOR_OTP_AF: {
        uint32_t inf = ov8865_be16(EEP_AF_INF_OFF);
        uint32_t mac = ov8865_be16(EEP_AF_MAC_OFF);
        put_u32(o, inf);
        put_u32(o + 4, mac);
        ISP_LOGI(OV8865_TAG, "[inf=%d mac=%d]\n", (int)inf, (int)mac);
        return 0;
    }
    case SENSOR_OTP_LSC:
        ISP_LOGI(OV8865_TAG, "enter!\n");
        memcpy(o, ov8865_otp_info + EEP_LSC_OFF, EEP_LSC_LEN);
        put_u32(o + OTP_INFO_LSC_COUNT_OFF, EEP_LSC_LEN);
        return 0;
    case SENSOR_OTP_AWB:
        ISP_LOGI(OV8865_TAG, "enter!\n");
        memcpy(o, ov8865_otp_info + EEP_AWB_OFF, EEP_AWB_LEN);
        return 0;
    case SENSOR_OTP_ISO:
        ISP_LOGI(OV8865_TAG, "enter!\n");
        memcpy(o, ov8865_otp_info + EEP_ISO_OFF, 2);
        return 0;
    default:
        ISP_LOGE(OV8865_TAG, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}

int ov8865_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    (void)cis;
    if (inf == nullptr || mac == nullptr) {
        ISP_LOGE(OV8865_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    *inf = ov8865_be16(EEP_AF_INF_OFF);
    *mac = ov8865_be16(EEP_AF_MAC_OFF);
    ISP_LOGI(OV8865_TAG, "vcm_code_inf = %u, vcm_code_mac = %u\n", (unsigned)*inf, (unsigned)*mac);
    return 0;
}

int ov8865_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    // Both ends of the range move inwards by 100: stored codes 200 and 600 become 300 and 500. The
    // outputs are written before the lens call, so they have changed even when that call fails.
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis == nullptr || cis->vcm == nullptr || inf == nullptr || mac == nullptr || lens == nullptr ||
        lens->aging_vcm_enable == nullptr) {
        ISP_LOGE(OV8865_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    *inf = ov8865_be16(EEP_AF_INF_OFF) + VCM_RT_OFFSET;
    *mac = ov8865_be16(EEP_AF_MAC_OFF) - VCM_RT_OFFSET;
    ISP_LOGI(OV8865_TAG, "cam_id=%d, flag = %d, vcm_code_inf = %u, vcm_code_mac = %u, vcm_rt_offset(%d)\n",
             (int)cis->cam_id, (int)flag, (unsigned)*inf, (unsigned)*mac, (int)VCM_RT_OFFSET);
    int ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        ISP_LOG_FAILED(OV8865_TAG, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}
