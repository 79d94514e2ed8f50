// LC898122 register and memory access: 8-bit registers and 16/32-bit
// coefficient RAM in one 16-bit address space, big-endian on the wire; a
// continuous write of a prepared string, a module EEPROM byte (0x56) and a
// wait. The lens actuator driver and the OIS driver each use their own copy,
// working on the device object that driver opened last; both copies are one
// implementation over a port record that says where failures go and how they
// read.
#pragma once
#include <cstdint>

#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"

#define LC898122_EEPROM_ADDR 0x56u
// Log tag of the OIS driver and its copy.
#define LC898122_OIS_TAG "fw"

// What distinguishes one copy.
struct lc898122_port_t {
    const char *tag;
    // ORs an error bit into the object through its table's slot, if any.
    void (*note_error)(void *dev, uint32_t bit);
    uint32_t read_bit;
    uint32_t write_bit;
    // Failure texts name the client's address (lens copy) or not (OIS copy).
    bool texts_with_addr;
    // The EEPROM read's begin/end lines are errors (lens copy) or debug.
    bool eeprom_texts_as_errors;
};

// The shared implementation; `fn` is the transfer function, named in the
// head of every line and in the failure message. A write's `short_name`
// (the lens copy's register and continuous writes) stands in the failure
// message instead, without the address; NULL for the others.
int lc898122_write(const lc898122_port_t *p, void *dev, const char *fn, const char *short_name, const uint8_t *buf,
                   uint16_t len);
int lc898122_read(const lc898122_port_t *p, void *dev, const char *fn, uint16_t addr, uint8_t *buf, uint16_t len);
int lc898122_e2p_read(const lc898122_port_t *p, void *dev, const char *fn, uint8_t offset, uint8_t *val);

// Lens actuator copy: the device is vcm_lc898122 (set by the actuator's open).
extern vcm_dev_t *vcm_lc898122;
int vcm_i2c_write_16bit_reg_16bit_data(vcm_dev_t *vcm, uint16_t addr, uint16_t val);
int vcm_i2c_read_16bit_reg_16bit_data(vcm_dev_t *vcm, uint16_t addr, uint16_t *val);
int vcm_i2c_write_16bit_reg_8bit_data(vcm_dev_t *vcm, uint16_t addr, uint8_t val);
int vcm_i2c_read_16bit_reg_8bit_data(vcm_dev_t *vcm, uint16_t addr, uint8_t *val);
int vcm_i2c_write_16bit_reg_32bit_data(vcm_dev_t *vcm, uint16_t addr, uint32_t val);
int vcm_i2c_read_16bit_reg_32bit_data(vcm_dev_t *vcm, uint16_t addr, uint32_t *val);
int vcm_i2c_write_multi_bytes(vcm_dev_t *vcm, const uint8_t *data, uint16_t len);
int vcm_i2c_e2prom_read(vcm_dev_t *vcm, uint8_t offset, uint8_t *val);

int RamWriteA_278(uint16_t addr, uint16_t val);
int RamReadA_278(uint16_t addr, uint16_t *val);
int RegWriteA_278(uint16_t addr, uint8_t val);
int RegReadA_278(uint16_t addr, uint8_t *val);
int RamWrite32A_278(uint16_t addr, uint32_t val);
int RamRead32A_278(uint16_t addr, uint32_t *val);
int CntWrt_278(const uint8_t *data, uint16_t len);
int E2pRead_278(uint8_t offset, uint8_t *val);
void WitTim_278(uint16_t ms);

// OIS copy: the device is ois_lc898122 (set by either OIS open). Failures OR
// OIS_ERR_READ / OIS_ERR_WRITE in; the controller routines go on regardless,
// and only the calibration load looks at a result.
extern ois_dev_t *ois_lc898122;
int ois_i2c_write_16bit_reg_16bit_data(ois_dev_t *ois, uint16_t addr, uint16_t val);
int ois_i2c_read_16bit_reg_16bit_data(ois_dev_t *ois, uint16_t addr, uint16_t *val);
int ois_i2c_write_16bit_reg_8bit_data(ois_dev_t *ois, uint16_t addr, uint8_t val);
int ois_i2c_read_16bit_reg_8bit_data(ois_dev_t *ois, uint16_t addr, uint8_t *val);
int ois_i2c_write_16bit_reg_32bit_data(ois_dev_t *ois, uint16_t addr, uint32_t val);
int ois_i2c_read_16bit_reg_32bit_data(ois_dev_t *ois, uint16_t addr, uint32_t *val);
int ois_i2c_write_multi_bytes(ois_dev_t *ois, const uint8_t *data, uint16_t len);
int ois_i2c_e2prom_read(ois_dev_t *ois, uint8_t offset, uint8_t *val);

int OIS_RamWriteA_278(uint16_t addr, uint16_t val);
int OIS_RamReadA_278(uint16_t addr, uint16_t *val);
int OIS_RegWriteA_278(uint16_t addr, uint8_t val);
int OIS_RegReadA_278(uint16_t addr, uint8_t *val);
int OIS_RamWrite32A_278(uint16_t addr, uint32_t val);
int OIS_RamRead32A_278(uint16_t addr, uint32_t *val);
int OIS_CntWrt_278(const uint8_t *data, uint16_t len);
int OIS_E2pRead_278(uint8_t offset, uint8_t *val);
void OIS_WitTim_278(uint16_t ms);
