// imx286dual module EEPROM: the byte-wise read into the image both cameras
// share, the record handed to the message manager, the six OTP items, and
// the lens codes derived from the AF points.
#include <cstring>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "sensor/imx286dual.h"

// Fills the family's in-memory EEPROM image and derives the answers to item and lens queries from
// it. The first family reads the image over I2C, and the record functions copy it out to a
// caller's record or replace it from one. Item queries only cut bytes from that image, so a
// get_otp or set_otp has to come before them for real calibration data. Lens codes additionally go
// through imx286dual_dac2pos, whose result depends on the actuator bound at that moment, so the
// actuator must be bound first too.
#define IMX286DUAL_EEPROM_ADDR 0x50u
#define RECORD_REPEAT_FROM 6u
#define RECORD_REPEAT_LEN 30u
#define AF_VCM_OFFSET 25u
#define AF_VALID_MASK 0x07E7u

// Image layout.
#define EEP_MODID 0u
#define EEP_MODID_LEN 37u
#define EEP_ISO_1 37u
#define EEP_AWB_1 39u
#define EEP_ISO_2 45u
#define EEP_AWB_2 47u
#define EEP_ISO_LEN 2u
#define EEP_AWB_LEN 6u
static_assert(2 * EEP_AWB_LEN <= CIS_OTP_AWB_ITEM_SIZE, "white-balance item");
#define EEP_LSC_1 60u
#define EEP_LSC_1_LEN 2737u
#define EEP_LSC_2 2797u
#define EEP_LSC_2_LEN 685u
#define EEP_HDC 13675u
#define EEP_HDC_LEN 600u
// These are the first and last code of the first AF group: 13568 = 13550 + 3 * 6.
// imx286dual_get_vcm_code therefore yields the same pair as inf and mac of the AF item before any
// af_fixup.
#define EEP_AF_INF_CODE 13550u
#define EEP_AF_MAC_CODE 13568u

static_assert(CIS_OTP_SIZE == IMX286DUAL_EEPROM_SIZE + RECORD_REPEAT_LEN, "record: image, then bytes 6-35 again");
static_assert(EEP_LSC_1 + EEP_LSC_1_LEN == EEP_LSC_2, "lens shading parts are contiguous");

// The AF points in the image: four groups of four points, 24 bytes each.
static const uint32_t s_af_groups[4] = {13550, 13574, 13609, 13633};

// OTP item records.
struct otp_modid_t {
    // Only the first 37 bytes are filled; the last three keep what the caller had there.
    uint8_t data[40];
    uint32_t len;
};
struct otp_hdc_t {
    uint8_t data[EEP_HDC_LEN];
    uint32_t len;
};
struct otp_lsc_t {
    // The two parts take 2737 + 685 = 3422 bytes at the front; the remainder of the array is not
    // written, so readers must go by len_1 and len_2.
    uint8_t data[5476];
    uint32_t len_1;
    uint32_t len_2;
};
// The items are handed out through a void pointer, so nothing but these sizes ties the layout to
// what the receiver expects.
static_assert(sizeof(otp_modid_t) == 44 && sizeof(otp_hdc_t) == 604 && sizeof(otp_lsc_t) == 5484, "OTP items");

// The object's family tag (the driver's own without an object).
static const char *tag_of(const cis_dev_t *cis)
{
    return cis == nullptr ? "CIS_IMX286DUAL" : cis_tag(cis);
}

// The EEPROM image the items are cut from, as the last get_otp or set_otp
// left it (zeros before either): the items never read the EEPROM.
static const uint8_t *otp_image(const cis_dev_t *cis)
{
    return imx286dual_family(cis)->tmpl.otp;
}

// EEPROM words are stored high byte first: bytes 0x01, 0xF4 give 500.
static uint16_t be16(const uint8_t *p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

// Relies on the version already being in the private record; every value other than
// IMX286DUAL_VERSION_PDAF selects the short length.
static uint32_t eeprom_len(const cis_dev_t *cis)
{
    return imx286dual_priv(cis)->version == IMX286DUAL_VERSION_PDAF ? IMX286DUAL_EEPROM_SIZE
                                                                     : IMX286DUAL_EEPROM_SHORT;
}

int imx286dual_get_otp(cis_dev_t *cis, void *otp)
{
    // Logged at every call, before the cache is looked at.
    if (cis != nullptr && otp != nullptr && !imx286dual_family(cis)->pim) {
        CIS_LOGI(tag_of(cis), "ener! otp size 0x%x\n", eeprom_len(cis));
    }
    return cis_tmpl_get_otp(cis, otp);
}

int imx286dual_read_otp(cis_dev_t *cis, uint8_t *image, cis_fn_t fn)
{
    // Success without any transfer leaves the built-in image as it is.
    if (imx286dual_family(cis)->pim) {
        return 0;
    }
    uint32_t len = eeprom_len(cis);
    // Address and speed are changed on a local copy, so cis->i2c_c keeps addressing the sensor for
    // later register accesses.
    i2c_client_t i2c_c = cis->i2c_c;
    i2c_c.addr = IMX286DUAL_EEPROM_ADDR;
    i2c_c.speed_cfg = I2C_SPEED_FAST_PLUS;
    // Bytes go straight into the shared image: a failure at index n leaves the n bytes before it
    // already replaced. After a short read, bytes 14457-14663 keep their former content.
    for (uint32_t index = 0; index < len; index++) {
        int ret = i2c_read_reg(&i2c_c, (uint16_t)index, &image[index]);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(tag_of(cis), fn, "i2c_read_reg(&i2c_c, index, &imx286dual_otp_info[index])");
            return ret;
        }
    }
    return 0;
}

void imx286dual_otp_to_record(cis_dev_t *cis, const uint8_t *image, uint8_t *rec, cis_fn_t fn)
{
    const char *tag = tag_of(cis);
    if (imx286dual_family(cis)->pim) {
        CIS_LOGI_FN(tag, fn, "ener!\n");
    }
    memcpy(rec, image, IMX286DUAL_EEPROM_SIZE);
    for (uint32_t i = 0; i < 6; i++) {
        CIS_LOGI_FN(tag, fn, "OTP[%d] = %d \n", (int)i, image[i]);
    }
    memcpy(rec + IMX286DUAL_EEPROM_SIZE, image + RECORD_REPEAT_FROM, RECORD_REPEAT_LEN);
}

void imx286dual_otp_from_record(cis_dev_t *cis, uint8_t *image, const uint8_t *rec, cis_fn_t fn)
{
    (void)cis;
    (void)fn;
    // Takes only the image part; the 30 repeated bytes at the record's end are dropped, since
    // otp_to_record makes them anew.
    memcpy(image, rec, IMX286DUAL_EEPROM_SIZE);
}

uint32_t imx286dual_dac2pos(cis_dev_t *cis, uint16_t code)
{
    if (cis == nullptr || cis->vcm == nullptr) {
        // The second family reports position 0 without an actuator, and logs nothing; the first
        // gets the error value.
        if (cis != nullptr && imx286dual_family(cis)->pim) {
            return 0;
        }
        CIS_LOGE(tag_of(cis), "invalid arguments\n");
        return IMX286DUAL_NO_POS;
    }
    // Shifts the signed code so that -32767 becomes 0 and 32767 becomes 65534, then scales to
    // 0-1023. Code 0 gives 32767 * 1023 / 65534 = 511, rounded down. The largest product, 65535 *
    // 1023, still fits 32 bits.
    uint32_t u = ((uint32_t)code + 0x7FFFu) & 0xFFFFu;
    uint32_t pos = u * 1023u / 65534u;
    // Mirrors the scale for an actuator that counts backwards: 511 becomes 512, 0 becomes 1023.
    // The actuator is known to be non-null here, so an unset reverse_vcm never matches.
    if (cis->vcm == imx286dual_priv(cis)->reverse_vcm) {
        pos = 1023u - pos;
    }
    return pos;
}

// Temperature code of an AF point in degrees (the sensor's thermal slope).
static uint16_t af_temperature(uint16_t t)
{
    // Bits 4-14 hold the reading, and a larger one means colder. 2036 is exactly 25 degrees; for t
    // = 0x76C0 the field is 1900, giving 25 + 24.9, cut to 49.
    double deg = 25.0 + ((double)((int32_t)((t >> 4) & 0x7FFu) - 2036) * 2.8 / 4096.0 / (-0.00373));
    return deg < 0.0 ? 0 : (uint16_t)(int32_t)deg;
}

int imx286dual_get_af_otp(cis_dev_t *cis, sensor_otp_af_t *af)
{
    if (cis == nullptr || af == nullptr) {
        CIS_LOGE(tag_of(cis), "invalid arguments\n");
        return CIS_EINVAL;
    }
    const imx286dual_family_t *fam = imx286dual_family(cis);
    const uint8_t *image = otp_image(cis);
    af->inf = 0;
    af->mac = 0;
    for (uint32_t g = 0; g < 4; g++) {
        const uint8_t *src = image + s_af_groups[g];
        for (uint32_t p = 0; p < 4; p++) {
            // Group g fills points 4g to 4g + 3, each from six bytes: code, second value,
            // temperature. Point 5, for example, comes from offset 13574 + 6 = 13580.
            uint16_t *point = af->points[4 * g + p];
            // Without an actuator this is IMX286DUAL_NO_POS, handed on as it is.
            point[0] = (uint16_t)imx286dual_dac2pos(cis, be16(src + 6 * p));
            point[1] = be16(src + 6 * p + 2);
            point[2] = af_temperature(be16(src + 6 * p + 4));
        }
    }
    // The reserved and pad bytes are not written here, so a caller that needs them defined must
    // clear the item first, as imx286dual_vcm_aging_enable does.
    memset(af->cleared, 0, sizeof(af->cleared));
    af->inf = af->points[0][0];
    af->mac = af->points[3][0];
    af->valid_mask = AF_VALID_MASK;
    // Runs last so that the driver's replacement can override everything set above, inf, mac and
    // the mask included.
    if (fam->af_fixup != nullptr) {
        fam->af_fixup(af);
    }
    return 0;
}

// Copies one item, chosen by type, into the caller's buffer. No size is passed, so out must hold
// the whole item: 528 bytes for AF, 5484 for lens shading, 12 for white balance, 4 for ISO.
int imx286dual_get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    if (cis == nullptr || out == nullptr) {
        CIS_LOGE(tag_of(cis), "invalid arguments\n");
        return CIS_EINVAL;
    }
    const char *tag = tag_of(cis);
    if (type > SENSOR_OTP_ISO) {
        CIS_LOGE(tag, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
    const uint8_t *image = otp_image(cis);
    uint8_t *o = static_cast<uint8_t *>(out);
    switch (type) {
    case SENSOR_OTP_MODID: {
        CIS_LOGI(tag, "enter!\n");
        otp_modid_t *m = static_cast<otp_modid_t *>(out);
        memcpy(m->data, image + EEP_MODID, EEP_MODID_LEN);
        m->len = EEP_MODID_LEN;
        return 0;
    }
    case SENSOR_OTP_AF:
        CIS_LOGI(tag, "enter!\n");
        return imx286dual_get_af_otp(cis, static_cast<sensor_otp_af_t *>(out));
    case SENSOR_OTP_HDC: {
        CIS_LOGI(tag, "enter!\n");
        otp_hdc_t *h = static_cast<otp_hdc_t *>(out);
        memcpy(h->data, image + EEP_HDC, EEP_HDC_LEN);
        h->len = EEP_HDC_LEN;
        return 0;
    }
    case SENSOR_OTP_LSC: {
        CIS_LOGI(tag, "enter!\n");
        otp_lsc_t *l = static_cast<otp_lsc_t *>(out);
        memcpy(l->data, image + EEP_LSC_1, EEP_LSC_1_LEN);
        memcpy(l->data + EEP_LSC_1_LEN, image + EEP_LSC_2, EEP_LSC_2_LEN);
        l->len_1 = EEP_LSC_1_LEN;
        l->len_2 = EEP_LSC_2_LEN;
        return 0;
    }
    case SENSOR_OTP_AWB:
        CIS_LOGI(tag, "enter!\n");
        // The two white-balance blocks are not adjacent in the image (39-44 and 47-52, with an ISO
        // pair between), hence two copies into one packed item.
        memcpy(o, image + EEP_AWB_1, EEP_AWB_LEN);
        memcpy(o + EEP_AWB_LEN, image + EEP_AWB_2, EEP_AWB_LEN);
        return 0;
    case SENSOR_OTP_ISO:
        CIS_LOGI(tag, "enter!\n");
        memcpy(o, image + EEP_ISO_1, EEP_ISO_LEN);
        memcpy(o + EEP_ISO_LEN, image + EEP_ISO_2, EEP_ISO_LEN);
        return 0;
    default:
        CIS_LOGE(tag, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}

int imx286dual_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    // The two positions are stored through the pointers: a missing one
    // would be a write through a null pointer.
    if (cis == nullptr || inf == nullptr || mac == nullptr) {
        CIS_LOGE(tag_of(cis), "invalid arguments\n");
        return CIS_EINVAL;
    }
    const uint8_t *image = otp_image(cis);
    // Without an actuator both are IMX286DUAL_NO_POS, handed on as they are.
    *inf = imx286dual_dac2pos(cis, be16(image + EEP_AF_INF_CODE));
    *mac = imx286dual_dac2pos(cis, be16(image + EEP_AF_MAC_CODE));
    CIS_LOGI(tag_of(cis), "vcm_code_inf = %u, vcm_code_mac = %u\n", *inf, *mac);
    return 0;
}

// Derives a narrowed lens range from the camera's own AF points and passes it to the lens driver's
// aging hook. An actuator is required here, so the points are converted for a bound device.
int imx286dual_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis == nullptr || cis->vcm == nullptr || inf == nullptr || mac == nullptr || lens == nullptr ||
        lens->aging_vcm_enable == nullptr) {
        CIS_LOGE(tag_of(cis), "invalid arguments\n");
        return CIS_EINVAL;
    }
    const char *tag = tag_of(cis);
    sensor_otp_af_t otp;
    memset(&otp, 0, sizeof(otp));
    int ret = imx286dual_get_af_otp(cis, &otp);
    if (ret != 0) {
        CIS_LOG_FAILED(tag, "imx286dual_get_af_otp(cis,&otp)");
        return ret;
    }
    // Camera 0 calibrated with points 0-7, the other with points 8-15.
    uint32_t base = cis->cam_id == 0 ? 0 : 8;
    // Takes the outermost ends of the camera's two groups. With first points 210 and 200 and last
    // points 700 and 720, lo is 200 and hi 720; the offset then narrows this to inf 225 and mac
    // 695.
    uint32_t lo = otp.points[base][0] < otp.points[base + 4][0] ? otp.points[base][0] : otp.points[base + 4][0];
    uint32_t hi = otp.points[base + 3][0] > otp.points[base + 7][0] ? otp.points[base + 3][0]
                                                                     : otp.points[base + 7][0];
    *inf = lo + AF_VCM_OFFSET;
    *mac = hi - AF_VCM_OFFSET;
    CIS_LOGI(tag, "cam_id(%d), left_vcm_code_inf(%u), left_vcm_code_mac(%u), vcm_rt_offset(%d)\n", (int)cis->cam_id,
             *inf, *mac, (int)AF_VCM_OFFSET);
    // The hook gets the pointers themselves, already filled. If it fails, its error is returned
    // and the outputs are not reset.
    ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        CIS_LOG_FAILED(tag, "aging_vcm_enable(cis->vcm, flag,vcm_code_inf,vcm_code_mac)");
    }
    return ret;
}
