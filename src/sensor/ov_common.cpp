// Register map, arithmetic and sequences the OmniVision drivers share.
#include "sensor/ov_common.h"

#include "drivers/i2c.h"
#include "platform/os.h"

// The bus result comes back unchanged, so callers can chain steps on 0 and pass the first error
// up. The text only reaches the log; it has no effect on which register is written. The read and
// block forms below work the same way.
int ov_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

int ov_read_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t *val, const char *text)
{
    int ret = i2c_read_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

int ov_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len, const char *text)
{
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, data, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

int ov_block_read_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t *buf, uint32_t len, const char *text)
{
    int ret = i2c_block_read_reg(&cis->i2c_c, reg, buf, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

// Works in units of 1/256. Up to 3968 the analogue code is half the gain: 512 gives 256, with
// digital at 1x. An odd gain loses its lowest bit. A rejected gain leaves the output untouched, so
// check the result before using it.
bool ov_gain_split(uint32_t gain, ov_gain_t *out)
{
    if (gain == 0 || gain > OV_GAIN_MAX) {
        return false;
    }
    if (gain <= OV_GAIN_ANALOG_MAX) {
        out->again = gain >> 1;
        out->dgain = OV_DGAIN_1X;
    } else {
        out->again = OV_AGAIN_MAX;
        // The rest over the analogue top: gain x 1024 / 3968 reduces to 8 / 31, so 7936 gives
        // 2048, or 2x. The range check above keeps the product well within 32 bits.
        out->dgain = gain * 8u / 31u;
        // 15872 gives 4096, past the 12-bit field: its top, not its low bits.
        if (out->dgain > OV_DGAIN_MAX) {
            out->dgain = OV_DGAIN_MAX;
        }
    }
    return true;
}

int ov_group_start_fn(cis_fn_t fn, cis_dev_t *cis)
{
    return ov_write_fn(fn, cis, OV_REG_GROUP_HOLD, OV_GROUP_START, "i2c_write_reg(&cis->i2c_c, 0x3208, 0x00)");
}

int ov_group_launch_fn(cis_fn_t fn, cis_dev_t *cis)
{
    // The recording must end before the launch, and each write goes out only if the one before it
    // succeeded. On an error the group is not closed here; that is what ov_group_abandon is for.
    int ret = ov_write_fn(fn, cis, OV_REG_GROUP_HOLD, OV_GROUP_END, "i2c_write_reg(&cis->i2c_c, 0x3208, 0x10)");
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_GROUP_SWITCH, 0x00, "i2c_write_reg(&cis->i2c_c, 0x320B, 0x00)");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_GROUP_HOLD, OV_GROUP_LAUNCH, "i2c_write_reg(&cis->i2c_c, 0x3208, 0xA0)");
    }
    return ret;
}

// Ends the recording of a group whose update failed, without launching it.
// A group left recording would take every later register write, grouped or
// not (stream control, the OTP load, an ungrouped exposure), and the next
// group start would drop them: those writes would be lost.
void ov_group_abandon(cis_dev_t *cis)
{
    (void)i2c_write_reg(&cis->i2c_c, OV_REG_GROUP_HOLD, OV_GROUP_END);
}

// Needs nregs of at most 3, the size of val and read_text. After a mismatch chip_id holds the id
// from the last try; with zero tries it is not written at all.
int ov_probe_chip_id_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t *chip_id, const ov_chip_id_t *d)
{
    for (uint32_t attempt = 0; attempt < d->tries; attempt++) {
        uint8_t val[3] = {0, 0, 0};
        for (uint32_t r = 0; r < d->nregs; r++) {
            if (i2c_read_reg(&cis->i2c_c, (uint16_t)(OV_REG_CHIP_ID + r), &val[r]) == OV_EREMOTEIO) {
                CIS_LOG_FAILED_FN(cis_tag(cis), fn, d->read_text[r]);
                // Returning 1 rather than OV_ID_MISMATCH keeps ov_chip_id_result_fn from adding
                // its own two lines. Without the flag, the remaining bytes and tries still run.
                if (d->remoteio_ends) {
                    return 1;
                }
            }
        }
        // The first register ends up highest: bytes 0x12, 0x34, 0x56 give 0x123456, and with two
        // registers 0x1234.
        uint32_t id = 0;
        for (uint32_t r = 0; r < d->nregs; r++) {
            id = id << 8 | val[r];
        }
        *chip_id = id;
        if (d->info_fmt != nullptr) {
            CIS_LOGI_FN(cis_tag(cis), fn, "%s chip_id 0x%x\n", d->info_fmt, (unsigned)id);
        }
        (void)os_mdelay(1);
        if (id == d->id) {
            return 0;
        }
    }
    return OV_ID_MISMATCH;
}

int ov_chip_id_result_fn(cis_fn_t fn, cis_dev_t *cis, int probe, const ov_chip_id_t *d)
{
    // Results 0 and 1 pass through; only the mismatch code 2 is logged here and turned into 1.
    if (probe != OV_ID_MISMATCH) {
        return probe;
    }
    CIS_LOGE_FN(cis_tag(cis), fn, "%s\n", d->tries_text);
    CIS_LOG_FAILED_FN(cis_tag(cis), fn, d->mismatch_text);
    return 1;
}

bool ov_fmt_bits_ok_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t bits)
{
    if (bits != 8 && bits != 10) {
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");
        return false;
    }
    return true;
}

int ov_otp_window_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t start, uint16_t end)
{
    int ret = ov_write_fn(fn, cis, OV_REG_OTP_MODE, 0xC0, "i2c_write_reg(&cis->i2c_c, 0x3D84, 0xC0)");
    if (ret == 0) {
        // Each address is split high byte first: 0x7010 puts 0x70 in 0x3D88 and 0x10 in 0x3D89.
        // OV_REG_OTP_LOAD is not written here, so setting the window does not itself request a
        // load.
        ret = ov_write_fn(fn, cis, OV_REG_OTP_START, (uint8_t)(start >> 8),
                          "i2c_write_reg(&cis->i2c_c, 0x3D88, (reg >> 8))");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_OTP_START + 1, (uint8_t)start,
                          "i2c_write_reg(&cis->i2c_c, 0x3D89, (reg & 0xFF))");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_OTP_END, (uint8_t)(end >> 8),
                          "i2c_write_reg(&cis->i2c_c, 0x3D8A, (reg >> 8))");
    }
    if (ret == 0) {
        ret = ov_write_fn(fn, cis, OV_REG_OTP_END + 1, (uint8_t)end,
                          "i2c_write_reg(&cis->i2c_c, 0x3D8B, (reg & 0xFF))");
    }
    return ret;
}

int ov_otp_clear_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t start, uint16_t end, const char *text)
{
    // The end is inclusive. The counter is 32 bits wide because a 16-bit one would wrap at an end
    // of 0xFFFF and never leave the loop. A start above the end writes nothing and gives 0.
    for (uint32_t reg = start; reg <= end; reg++) {
        int ret = ov_write_fn(fn, cis, (uint16_t)reg, 0x00, text);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

int ov_otp_set_lsc_fn(cis_fn_t fn, cis_dev_t *cis, uint8_t enable, uint16_t table_reg, const uint8_t *table,
                      uint32_t len, const char *table_text)
{
    uint8_t temp = 0;
    // The register is read first so that bits already set in it survive: 0x16 with enable 0x80 is
    // written back as 0x96. If the read fails, nothing is written.
    int ret = ov_read_fn(fn, cis, OV_REG_ISP_CTRL0, &temp, "i2c_read_reg(&cis->i2c_c, 0x5000, &temp)");
    if (ret != 0) {
        return ret;
    }
    temp |= enable;
    ret = ov_write_fn(fn, cis, OV_REG_ISP_CTRL0, temp, "i2c_write_reg(&cis->i2c_c, 0x5000, temp)");
    if (ret != 0) {
        return ret;
    }
    ret = ov_block_write_fn(fn, cis, table_reg, table, len, table_text);
    if (ret != 0) {
        return ret;
    }
    CIS_LOGI_FN(cis_tag(cis), fn, "set OTP LSC to sensor OK.\n");
    return 0;
}

int ov_otp_copied(cis_dev_t *cis, uint8_t *r, cis_fn_t fn)
{
    // The record must reach at least CIS_OTP_CHECK_OFFSET. That byte is only printed, and the
    // result is 0 whatever its value.
    CIS_LOGI_FN(cis_tag(cis), fn,
                "otp year = %d, month = %d, day = %d, module_code = %d, version = %d, checksum=0x%x\n", r[0], r[1],
                r[2], r[3], r[4], r[CIS_OTP_CHECK_OFFSET]);
    return 0;
}

int ov_otp_awb_info_fn(cis_fn_t fn, const char *tag, cis_dev_t *cis, uint32_t type, void *out,
                       int (*get_awb)(void *out))
{
    if (cis == nullptr || out == nullptr) {
        CIS_LOGE_FN(tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    switch (type) {
    case SENSOR_OTP_LSC:
        return 0;
    case SENSOR_OTP_AWB:
        // The callback's result becomes the caller's result unchanged.
        return get_awb(out);
    default:
        CIS_LOGE_FN(tag, fn, "invalid arguments, type = %d\n", (int)type);
        return CIS_EINVAL;
    }
}
