// What the OmniVision drivers share: the register map common to the family
// (chip id at 0x300A, group hold at 0x3208, exposure in 1/16 lines at 0x3500,
// analogue gain in 1/128 and digital gain in 1/1024 units at 0x3508-0x350B,
// frame length at 0x380E, the OTP load window at 0x3D81-0x3D8B), the chip-id
// loop, the gain split and group-hold sequences. Each driver describes itself
// with a cis_tmpl_t, whose lists, scans and caches serve the family. Every
// failure is logged under the calling driver's tag with the text the caller
// passes.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/cis_tmpl.h"

#define OV_REG_STREAM 0x0100u
#define OV_REG_CHIP_ID 0x300Au        // three id bytes, most significant first
#define OV_REG_GROUP_HOLD 0x3208u
#define OV_REG_GROUP_SWITCH 0x320Bu
#define OV_REG_EXPO 0x3500u
#define OV_REG_AGAIN_H 0x3508u
#define OV_REG_AGAIN_L 0x3509u
#define OV_REG_DGAIN_H 0x350Au
#define OV_REG_DGAIN_L 0x350Bu
#define OV_REG_VTS 0x380Eu
#define OV_REG_OTP_LOAD 0x3D81u
#define OV_REG_OTP_MODE 0x3D84u
#define OV_REG_OTP_START 0x3D88u
#define OV_REG_OTP_END 0x3D8Au

// Group hold values of 0x3208.
#define OV_GROUP_START 0x00u
#define OV_GROUP_END 0x10u
#define OV_GROUP_LAUNCH 0xA0u

#define OV_EREMOTEIO (-121)

// Gains in 1/256 (256 = 1x): up to 15.5x analogue, the rest digital, 62x at most.
#define OV_GAIN_MAX 15872u
#define OV_GAIN_ANALOG_MAX 3968u
#define OV_AGAIN_MAX 0x7C0u
#define OV_DGAIN_1X 0x400u
#define OV_DGAIN_MAX 0xFFFu           // the digital field is 12 bits wide

#define OV_OTP_RECORD_SIZE CIS_OTP_SIZE

// Register access under the driver's tag; `text` is the call as the log names
// it. Every shared step here logs under `fn`, the operation it serves; the
// forms without _fn name the calling function.
int ov_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text);
int ov_read_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t *val, const char *text);
int ov_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len, const char *text);
int ov_block_read_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t *buf, uint32_t len, const char *text);
#define ov_write(cis, reg, val, text) ov_write_fn(CIS_FN_HERE, cis, reg, val, text)
#define ov_read(cis, reg, val, text) ov_read_fn(CIS_FN_HERE, cis, reg, val, text)
#define ov_block_write(cis, reg, data, len, text) ov_block_write_fn(CIS_FN_HERE, cis, reg, data, len, text)
#define ov_block_read(cis, reg, buf, len, text) ov_block_read_fn(CIS_FN_HERE, cis, reg, buf, len, text)

// The gain split: analogue (1/128) and digital (1/1024) codes; false for a
// gain outside 1..OV_GAIN_MAX. The top gain's digital 4096 does not fit the
// 12-bit field and is held at 4095.
struct ov_gain_t {
    uint32_t again;
    uint32_t dgain;
};
bool ov_gain_split(uint32_t gain, ov_gain_t *out);

// Group hold: start, and end plus launch. A sequence that fails half-way ends
// the group without launching it: left open, the group would swallow every
// later register write.
int ov_group_start_fn(cis_fn_t fn, cis_dev_t *cis);
int ov_group_launch_fn(cis_fn_t fn, cis_dev_t *cis);
#define ov_group_start(cis) ov_group_start_fn(CIS_FN_HERE, (cis))
#define ov_group_launch(cis) ov_group_launch_fn(CIS_FN_HERE, (cis))
void ov_group_abandon(cis_dev_t *cis);

// The chip-id loop over 0x300A.. (`nregs` bytes, most significant first).
struct ov_chip_id_t {
    uint32_t id;
    uint32_t tries;
    uint32_t nregs;
    bool remoteio_ends;           // a -121 read ends the probe with 1
    const char *read_text[3];     // "(-ISP_EREMOTEIO) == i2c_read_reg(...)"
    const char *info_fmt;         // the id line at info level, or NULL
    const char *tries_text;       // "<drv>_get_chip_id try 5 times ,but failed"
    const char *mismatch_text;    // "0x... != *chip_id"
};
// 0: the id matched within the tries; 1: a -121 read ended the probe (logged);
// OV_ID_MISMATCH: no try gave the id (ov_chip_id_result logs it).
#define OV_ID_MISMATCH 2
int ov_probe_chip_id_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t *chip_id, const ov_chip_id_t *d);
#define ov_probe_chip_id(cis, chip_id, d) ov_probe_chip_id_fn(CIS_FN_HERE, cis, chip_id, d)
// get_chip_id's result from its probe's, once the driver did what follows
// the probe whatever its outcome: a probe without the id logs the two lines
// the drivers end with ("... try 5 times ,but failed", the mismatch text)
// and gives 1.
int ov_chip_id_result_fn(cis_fn_t fn, cis_dev_t *cis, int probe, const ov_chip_id_t *d);
#define ov_chip_id_result(cis, probe, d) ov_chip_id_result_fn(CIS_FN_HERE, cis, probe, d)

// 8 or 10 bits; else logs "invalid arguments".
bool ov_fmt_bits_ok_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t bits);
#define ov_fmt_bits_ok(cis, bits) ov_fmt_bits_ok_fn(CIS_FN_HERE, cis, bits)

// OTP controller: load window [start, end] in mode 0xC0, a cleared buffer.
int ov_otp_window_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t start, uint16_t end);
int ov_otp_clear_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t start, uint16_t end, const char *text);
#define ov_otp_window(cis, start, end) ov_otp_window_fn(CIS_FN_HERE, cis, start, end)
#define ov_otp_clear(cis, start, end, text) ov_otp_clear_fn(CIS_FN_HERE, cis, start, end, text)

// The OTP steps of the modules that keep their shading table in the sensor.
// Shading load: 0x5000 read, written back with `enable` set, then `len`
// table bytes as one block at `table_reg` (`table_text` names that write),
// and "set OTP LSC to sensor OK." at info level; 0 or the first error.
#define OV_REG_ISP_CTRL0 0x5000u
int ov_otp_set_lsc_fn(cis_fn_t fn, cis_dev_t *cis, uint8_t enable, uint16_t table_reg, const uint8_t *table,
                      uint32_t len, const char *table_text);
#define ov_otp_set_lsc(cis, enable, table_reg, table, len, table_text) \
    ov_otp_set_lsc_fn(CIS_FN_HERE, cis, enable, table_reg, table, len, table_text)
// get_otp's line for the record it filled (the template's otp_copied).
int ov_otp_copied(cis_dev_t *cis, uint8_t *record, cis_fn_t fn);
// get_otp_info of a module whose one item is its white balance: `get_awb`
// answers SENSOR_OTP_AWB, SENSOR_OTP_LSC gives 0 with nothing written (the
// sensor corrects its shading), any other type "invalid arguments, type =
// %d" and -22; a missing object or output "invalid arguments", -22. Logged
// under the driver's `tag` (a missing object has none to ask).
int ov_otp_awb_info_fn(cis_fn_t fn, const char *tag, cis_dev_t *cis, uint32_t type, void *out,
                       int (*get_awb)(void *out));
#define ov_otp_awb_info(tag, cis, type, out, get_awb) ov_otp_awb_info_fn(CIS_FN_HERE, tag, cis, type, out, get_awb)

// 16-bit big-endian store.
static inline void ov_put_be16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// The letter of the object's position ('A' + device id - SENSOR_A).
static inline char ov_position_letter(const cis_dev_t *cis)
{
    return (char)('A' + (cis->i2c_c.dev.id - SENSOR_A));
}
