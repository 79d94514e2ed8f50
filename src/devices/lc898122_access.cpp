// LC898122 register and memory access, and its lens actuator copy.
#include "devices/lc898122_access.h"

#include <cstring>

#include "devices/dev_registry.h"
#include "platform/isp_log.h"

// Reads and writes a chip with 16-bit register addresses and 8-, 16- or 32-bit values, all most
// significant byte first, and reads an EEPROM at a second I2C address. One set of transfer
// functions serves both the lens actuator and the OIS layer; a port record gives each its log tag,
// error bits, message style and error callback. The typed functions pack or unpack bytes around
// those transfers. The functions ending in _278 take no object and work on vcm_lc898122 or
// ois_lc898122, which must be set before they are used.
#define LC898122_MAX_WRITE 64u

// The cast holds only while the I2C client is the first member of both vcm_dev_t and ois_dev_t.
static i2c_client_t *port_client(void *dev)
{
    return static_cast<i2c_client_t *>(dev);
}

// The transfer function `fn` is the one every line names.
static bool port_ready(const lc898122_port_t *p, void *dev, const char *fn)
{
    // Refused before a transfer is tried: the caller returns -1 and no error bit is noted, as a
    // null object has nowhere to keep one.
    if (dev == nullptr || port_client(dev)->adapter == nullptr) {
        DEV_LOGE_AT(p->tag, fn, "client adapter doesn't exist\n");
        return false;
    }
    return true;
}

// `short_name`, when given, replaces the function's name in the message,
// which then carries no address.
static void port_failed(const lc898122_port_t *p, void *dev, const char *fn, const char *short_name, uint32_t bit)
{
    // A write given the short name "CntWrt" logs "CntWrt fail". Without one, the function's name
    // is used, followed by the I2C address if the port asks for it.
    if (short_name != nullptr) {
        DEV_LOGE_AT(p->tag, fn, "%s fail\n", short_name);
    } else if (p->texts_with_addr) {
        DEV_LOGE_AT(p->tag, fn, "%s fail: i2c addr %d\n", fn, (int)port_client(dev)->addr);
    } else {
        DEV_LOGE_AT(p->tag, fn, "%s fail\n", fn);
    }
    // Called without a null test, so each port record must fill note_error.
    p->note_error(dev, bit);
}

// Sends `buf` as one message. The register address is not added here: the caller puts it in the
// first bytes and counts it in `len`.
int lc898122_write(const lc898122_port_t *p, void *dev, const char *fn, const char *short_name, const uint8_t *buf,
                   uint16_t len)
{
    if (!port_ready(p, dev, fn)) {
        return -1;
    }
    i2c_client_t *c = port_client(dev);
    // The message type has a non-const buffer because reads share it. The read flag is not set, so
    // the buffer is only sent from, and dropping const is sound.
    i2c_msg_t msg = {.addr = c->addr, .flags = (uint16_t)(c->flags & I2C_CLIENT_TEN), .len = len, .reserved = 0,
                     .buf = const_cast<uint8_t *>(buf)};
    int ret = i2c_xfer(c->adapter, &msg, 1, 0, c->speed_cfg);
    if (ret != 0) {
        port_failed(p, dev, fn, short_name, p->write_bit);
    }
    return ret;
}

int lc898122_read(const lc898122_port_t *p, void *dev, const char *fn, uint16_t addr, uint8_t *buf, uint16_t len)
{
    if (!port_ready(p, dev, fn)) {
        return -1;
    }
    i2c_client_t *c = port_client(dev);
    // The register address goes high byte first: 0x8123 is sent as 0x81, 0x23.
    uint8_t a[2] = {(uint8_t)(addr >> 8), (uint8_t)addr};
    uint16_t flags = (uint16_t)(c->flags & I2C_CLIENT_TEN);
    // Two messages in one transfer: the first writes the register address, the second reads `len`
    // bytes from it. Their order matters, as the read message carries no register address of its
    // own.
    i2c_msg_t msgs[2] = {
        {.addr = c->addr, .flags = flags, .len = 2, .reserved = 0, .buf = a},
        {.addr = c->addr, .flags = (uint16_t)(flags | I2C_M_RD), .len = len, .reserved = 0, .buf = buf},
    };
    int ret = i2c_xfer(c->adapter, msgs, 2, 0, c->speed_cfg);
    if (ret != 0) {
        port_failed(p, dev, fn, nullptr, p->read_bit);
    }
    return ret;
}

int lc898122_e2p_read(const lc898122_port_t *p, void *dev, const char *fn, uint8_t offset, uint8_t *val)
{
    if (!port_ready(p, dev, fn)) {
        return -1;
    }
    // The port chooses the level of the begin and end lines: error for the lens actuator, debug
    // for OIS.
    if (p->eeprom_texts_as_errors) {
        DEV_LOGE_AT(p->tag, fn, "%s, read calibration data begin\n", fn);
    } else {
        DEV_LOGD_AT(p->tag, fn, "%s, read calibration data begin\n", fn);
    }
    // The EEPROM answers at its own I2C address. The address is changed in a local copy of the
    // client, so the object's client keeps pointing at the main chip for other transfers.
    i2c_client_t e2p = *port_client(dev);
    e2p.addr = LC898122_EEPROM_ADDR;
    int ret = i2c_read_8bit_reg(&e2p, offset, val);
    if (ret != 0) {
        DEV_LOGE_AT(p->tag, fn, "ret(%d) fail\n", ret);
        // Noted directly and not through port_failed, because the failure line here has its own
        // wording.
        p->note_error(dev, p->read_bit);
    }
    if (p->eeprom_texts_as_errors) {
        DEV_LOGE_AT(p->tag, fn, "%s, read calibration data end\n", fn);
    } else {
        DEV_LOGD_AT(p->tag, fn, "%s, read calibration data end\n", fn);
    }
    return ret;
}

// ---- lens actuator copy -----------------------------------------------------------------------

vcm_dev_t *vcm_lc898122 = nullptr;

// The port has checked the object before any transfer.
static void vcm_port_note(void *dev, uint32_t bit)
{
    // Reports the bit only if the object has a table with that slot; the slot's result is dropped
    // so that the transfer error is what the caller sees.
    vcm_dev_t *vcm = static_cast<vcm_dev_t *>(dev);
    if (vcm->vcm_ops != nullptr && vcm->vcm_ops->set_monitor_result != nullptr) {
        (void)vcm->vcm_ops->set_monitor_result(vcm, bit);
    }
}

// Lens actuator port: failures name the I2C address, and the EEPROM progress lines are logged as
// errors.
static const lc898122_port_t s_vcm_port = {
    .tag = "VCM_LC898122",
    .note_error = vcm_port_note,
    .read_bit = VCM_ERR_READ,
    .write_bit = VCM_ERR_WRITE,
    .texts_with_addr = true,
    .eeprom_texts_as_errors = true,
};

int vcm_i2c_write_16bit_reg_16bit_data(vcm_dev_t *vcm, uint16_t addr, uint16_t val)
{
    // Address first, then value: writing 0x1234 to 0x0280 sends 02 80 12 34.
    uint8_t b[4] = {(uint8_t)(addr >> 8), (uint8_t)addr, (uint8_t)(val >> 8), (uint8_t)val};
    // A null vcm is passed on as it is; port_ready turns it into -1.
    return lc898122_write(&s_vcm_port, vcm, __func__, nullptr, b, 4);
}

int vcm_i2c_read_16bit_reg_16bit_data(vcm_dev_t *vcm, uint16_t addr, uint16_t *val)
{
    uint8_t b[2] = {0, 0};
    // On failure `*val` is left untouched, so test the result before using it.
    int ret = lc898122_read(&s_vcm_port, vcm, __func__, addr, b, 2);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = (uint16_t)(b[0] << 8 | b[1]);
    }
    return ret;
}

int vcm_i2c_write_16bit_reg_8bit_data(vcm_dev_t *vcm, uint16_t addr, uint8_t val)
{
    uint8_t b[3] = {(uint8_t)(addr >> 8), (uint8_t)addr, val};
    // The short name makes a failure read "RamWriteA fail", without the I2C address that the port
    // would otherwise add.
    return lc898122_write(&s_vcm_port, vcm, __func__, "RamWriteA", b, 3);
}

int vcm_i2c_read_16bit_reg_8bit_data(vcm_dev_t *vcm, uint16_t addr, uint8_t *val)
{
    uint8_t b = 0;
    int ret = lc898122_read(&s_vcm_port, vcm, __func__, addr, &b, 1);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = b;
    }
    return ret;
}

int vcm_i2c_write_16bit_reg_32bit_data(vcm_dev_t *vcm, uint16_t addr, uint32_t val)
{
    // Six bytes, value from the top down: 0x11223344 written to 0x0280 goes out as 02 80 11 22 33
    // 44.
    uint8_t b[6] = {(uint8_t)(addr >> 8), (uint8_t)addr, (uint8_t)(val >> 24), (uint8_t)(val >> 16),
                    (uint8_t)(val >> 8), (uint8_t)val};
    return lc898122_write(&s_vcm_port, vcm, __func__, nullptr, b, 6);
}

int vcm_i2c_read_16bit_reg_32bit_data(vcm_dev_t *vcm, uint16_t addr, uint32_t *val)
{
    uint8_t b[4] = {0, 0, 0, 0};
    // The bytes are widened to uint32_t before the shift; a plain uint8_t becomes an int, and 0x80
    // or more shifted left by 24 would reach its sign bit.
    int ret = lc898122_read(&s_vcm_port, vcm, __func__, addr, b, 4);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
    return ret;
}

int vcm_i2c_write_multi_bytes(vcm_dev_t *vcm, const uint8_t *data, uint16_t len)
{
    // `data` must already begin with the register address, and `len` has to include those bytes.
    return lc898122_write(&s_vcm_port, vcm, __func__, "CntWrt", data, len);
}

int vcm_i2c_e2prom_read(vcm_dev_t *vcm, uint8_t offset, uint8_t *val)
{
    return lc898122_e2p_read(&s_vcm_port, vcm, __func__, offset, val);
}

// This and the following _278 functions act on vcm_lc898122. While that pointer is null they log
// an error and return -1.
int RamWriteA_278(uint16_t addr, uint16_t val)
{
    return vcm_i2c_write_16bit_reg_16bit_data(vcm_lc898122, addr, val);
}

int RamReadA_278(uint16_t addr, uint16_t *val)
{
    return vcm_i2c_read_16bit_reg_16bit_data(vcm_lc898122, addr, val);
}

int RegWriteA_278(uint16_t addr, uint8_t val)
{
    return vcm_i2c_write_16bit_reg_8bit_data(vcm_lc898122, addr, val);
}

int RegReadA_278(uint16_t addr, uint8_t *val)
{
    return vcm_i2c_read_16bit_reg_8bit_data(vcm_lc898122, addr, val);
}

int RamWrite32A_278(uint16_t addr, uint32_t val)
{
    return vcm_i2c_write_16bit_reg_32bit_data(vcm_lc898122, addr, val);
}

int RamRead32A_278(uint16_t addr, uint32_t *val)
{
    return vcm_i2c_read_16bit_reg_32bit_data(vcm_lc898122, addr, val);
}

int CntWrt_278(const uint8_t *data, uint16_t len)
{
    return vcm_i2c_write_multi_bytes(vcm_lc898122, data, len);
}

int E2pRead_278(uint8_t offset, uint8_t *val)
{
    return vcm_i2c_e2prom_read(vcm_lc898122, offset, val);
}

// Waits at least by request of the caller in milliseconds; the delay's result is dropped, so a
// failed wait goes unnoticed.
void WitTim_278(uint16_t ms)
{
    (void)os_mdelay(ms);
}

// ---- OIS copy ---------------------------------------------------------------------------------

ois_dev_t *ois_lc898122 = nullptr;

// The macro takes the slot name as its second argument and passes the bit on to that slot.
static void ois_port_note(void *dev, uint32_t bit)
{
    (void)ois_dev_call(static_cast<ois_dev_t *>(dev), set_monitor_result, bit);
}

// OIS port: failures are logged without the I2C address, and the EEPROM progress lines only at
// debug level.
static const lc898122_port_t s_ois_port = {
    .tag = LC898122_OIS_TAG,
    .note_error = ois_port_note,
    .read_bit = OIS_ERR_READ,
    .write_bit = OIS_ERR_WRITE,
    .texts_with_addr = false,
    .eeprom_texts_as_errors = false,
};

int ois_i2c_write_16bit_reg_16bit_data(ois_dev_t *ois, uint16_t addr, uint16_t val)
{
    // Tested ahead of port_ready so that a missing client is logged as "RamWriteA error"; the
    // other OIS functions leave this check to the port and get its message.
    if (ois == nullptr || ois->i2c_c.adapter == nullptr) {
        DEV_LOGE(LC898122_OIS_TAG, "RamWriteA error\n");
        return -1;
    }
    uint8_t b[4] = {(uint8_t)(addr >> 8), (uint8_t)addr, (uint8_t)(val >> 8), (uint8_t)val};
    return lc898122_write(&s_ois_port, ois, __func__, nullptr, b, 4);
}

int ois_i2c_read_16bit_reg_16bit_data(ois_dev_t *ois, uint16_t addr, uint16_t *val)
{
    uint8_t b[2] = {0, 0};
    // Both bytes must arrive before the value is put together; after a failed read `*val` keeps
    // its old content.
    int ret = lc898122_read(&s_ois_port, ois, __func__, addr, b, 2);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = (uint16_t)(b[0] << 8 | b[1]);
    }
    return ret;
}

int ois_i2c_write_16bit_reg_8bit_data(ois_dev_t *ois, uint16_t addr, uint8_t val)
{
    uint8_t b[3] = {(uint8_t)(addr >> 8), (uint8_t)addr, val};
    // No short name, unlike the lens actuator's version, so a failure is logged under this
    // function's own name.
    return lc898122_write(&s_ois_port, ois, __func__, nullptr, b, 3);
}

int ois_i2c_read_16bit_reg_8bit_data(ois_dev_t *ois, uint16_t addr, uint8_t *val)
{
    uint8_t b = 0;
    // A single byte is read into a local first, which lets a caller pass a null `val` just to see
    // whether the chip answers.
    int ret = lc898122_read(&s_ois_port, ois, __func__, addr, &b, 1);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = b;
    }
    return ret;
}

int ois_i2c_write_16bit_reg_32bit_data(ois_dev_t *ois, uint16_t addr, uint32_t val)
{
    uint8_t b[6] = {(uint8_t)(addr >> 8), (uint8_t)addr, (uint8_t)(val >> 24), (uint8_t)(val >> 16),
                    (uint8_t)(val >> 8), (uint8_t)val};
    return lc898122_write(&s_ois_port, ois, __func__, nullptr, b, 6);
}

int ois_i2c_read_16bit_reg_32bit_data(ois_dev_t *ois, uint16_t addr, uint32_t *val)
{
    uint8_t b[4] = {0, 0, 0, 0};
    int ret = lc898122_read(&s_ois_port, ois, __func__, addr, b, 4);
    // A null value pointer would be written through.
    if (ret == 0 && val != nullptr) {
        *val = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
    return ret;
}

int ois_i2c_write_multi_bytes(ois_dev_t *ois, const uint8_t *data, uint16_t len)
{
    // Sends the bytes as given, register address included, with no limit on `len` applied here.
    return lc898122_write(&s_ois_port, ois, __func__, nullptr, data, len);
}

int ois_i2c_e2prom_read(ois_dev_t *ois, uint8_t offset, uint8_t *val)
{
    // Returns -1 for a missing client; another failure is the bus error, with the OIS read bit
    // noted.
    return lc898122_e2p_read(&s_ois_port, ois, __func__, offset, val);
}

// From here on the functions act on ois_lc898122, separate from vcm_lc898122, so setting one
// pointer does not serve the other layer.
int OIS_RamWriteA_278(uint16_t addr, uint16_t val)
{
    return ois_i2c_write_16bit_reg_16bit_data(ois_lc898122, addr, val);
}

int OIS_RamReadA_278(uint16_t addr, uint16_t *val)
{
    return ois_i2c_read_16bit_reg_16bit_data(ois_lc898122, addr, val);
}

int OIS_RegWriteA_278(uint16_t addr, uint8_t val)
{
    return ois_i2c_write_16bit_reg_8bit_data(ois_lc898122, addr, val);
}

int OIS_RegReadA_278(uint16_t addr, uint8_t *val)
{
    return ois_i2c_read_16bit_reg_8bit_data(ois_lc898122, addr, val);
}

int OIS_RamWrite32A_278(uint16_t addr, uint32_t val)
{
    return ois_i2c_write_16bit_reg_32bit_data(ois_lc898122, addr, val);
}

int OIS_RamRead32A_278(uint16_t addr, uint32_t *val)
{
    return ois_i2c_read_16bit_reg_32bit_data(ois_lc898122, addr, val);
}

int OIS_CntWrt_278(const uint8_t *data, uint16_t len)
{
    return ois_i2c_write_multi_bytes(ois_lc898122, data, len);
}

int OIS_E2pRead_278(uint8_t offset, uint8_t *val)
{
    return ois_i2c_e2prom_read(ois_lc898122, offset, val);
}

void OIS_WitTim_278(uint16_t ms)
{
    (void)os_mdelay(ms);
}
