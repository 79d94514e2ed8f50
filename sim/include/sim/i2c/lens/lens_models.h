// Board models of the lens actuators, I2C targets at the chips' addresses.
// Each has its model file under sim/i2c/lens/. Positions follow a written
// code after `settle_ns` of virtual time (a lagging lens: set it large).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
// The LC898122 (autofocus and OIS in one chip) has its model under ois/.
#include "sim/i2c/ois/lc898122.h"
#include "sim/i2c/reg8_target.h"

// A lens that reaches its target a fixed time after the move.
struct sim_lens_motion {
    uint64_t settle_ns = 2000000;
    uint32_t from = 0, to = 0;
    uint64_t moved_at = 0;
    void move(uint32_t code);
    uint32_t position() const;
};

// AK7371 (0x0C): 0x03 identification, code in 0x00/0x01, position in 0x86/0x87.
class sim_ak7371 : public sim_i2c_reg8_target {
public:
    sim_ak7371();
    sim_lens_motion lens;
    uint32_t code() const { return lens.to; }

protected:
    void on_write(uint8_t r, uint8_t v) override;
    uint8_t on_read(uint8_t r) override;
};

// Start-up download of the LC89821x: 0xE0 written 1 reads 1 until
// `download_ns` has passed (never when `download_stuck`).
struct sim_lc_download {
    uint64_t download_ns = 3000000;
    bool download_stuck = false;
    uint64_t started = 0;
    bool running = false;
    void start();
    uint8_t value();
};

// LC898217 (0x74): 0xF0 identification, 0xE0 download, 0x84 target (16
// bits), 0x0A position as code << 4.
class sim_lc898217 : public sim_i2c_reg8_target {
public:
    sim_lc898217();
    sim_lens_motion lens;
    sim_lc_download download;

protected:
    void on_write(uint8_t r, uint8_t v) override;
    uint8_t on_read(uint8_t r) override;
    void on_write_done(uint8_t first, const std::vector<uint8_t> &data) override;
};

// LC898214 (0x72 or 0x74) and its module EEPROM (0x73): 0xF0 = 0x42, 0xE0
// download, 0xA0 target read back at 0x3C after the lens settled, 0xB6/0xB7
// temperature, 0x84 standby (written 0). The EEPROM takes writes only while
// 0x9C/0x9D hold the write-enable pair.
class sim_lc898214 : public sim_i2c_reg8_target {
public:
    static constexpr uint8_t UNLOCK_1 = 0xA5, UNLOCK_2 = 0x5A;
    sim_lc898214();
    sim_lc_download download;
    uint64_t settle_ns = 2000000;
    uint16_t target_value() const { return target_; }
    // Where the lens is now: the target once it settled, else the last one.
    uint16_t position() const;
    void set_raw_temperature(uint16_t raw);   // 12 bits
    bool standby() const { return standby_; }
    sim_i2c_eeprom eeprom;

protected:
    void on_write(uint8_t r, uint8_t v) override;
    uint8_t on_read(uint8_t r) override;
    void on_write_done(uint8_t first, const std::vector<uint8_t> &data) override;

private:
    uint16_t target_ = 0, prev_ = 0;
    uint64_t moved_at_ = 0;
    bool standby_ = false;
};

// DW9714 (0x0C): bare 16-bit command words; a 2-byte status read with the
// busy bit 14 set for `busy_reads` reads after a position word, and the code
// in bits 13..4.
class sim_dw9714 : public sim_i2c_target {
public:
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    int busy_reads = 2;        // after each position word; < 0: busy for ever
    std::vector<uint16_t> words;
    uint32_t code = 0;

private:
    std::vector<uint8_t> got_;
    int busy_left_ = 0;
    int read_byte_ = 0;
    uint16_t status_ = 0;
};

// DW9800 (0x0C): a version byte at 2-byte address 0x0000; control 0x02,
// code 0x03 (bits 9..8) and 0x04.
class sim_dw9800 : public sim_i2c_reg8_target {
public:
    sim_dw9800();
    uint8_t version = 0xF1;
    uint32_t code() const { return uint32_t((reg(0x03) & 3) << 8 | reg(0x04)); }

protected:
    void on_write(uint8_t r, uint8_t v) override;
    uint8_t on_read(uint8_t r) override;
};

// LC898124 (0x3E) as an actuator: 16-bit addresses, 32-bit big-endian data;
// 0x8000 reads the version, 0xF01A takes the code word.
class sim_lc898124 : public sim_i2c_target {
public:
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    uint32_t version = 0x01240001;
    uint32_t code_word = 0;

private:
    std::vector<uint8_t> got_;
    uint32_t addr_ = 0;
    int read_byte_ = 0;
};
