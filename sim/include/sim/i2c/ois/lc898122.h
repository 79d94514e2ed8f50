// LC898122 (0x24): the autofocus and OIS controller of the IMX278 modules,
// with its module EEPROM (maker byte at 0x50, calibration at 0x56).
//
// One 16-bit address space: below 0x1000 8-bit registers (a 16-bit access
// covers two of them, high byte first); from 0x1000 on RAM words of 32 bits
// (single floats). While register 0x018C holds 0x31 (RAM access mode 1) a RAM
// access moves 16-bit words, stored zero-extended in the 32-bit cells;
// otherwise 32-bit words, high byte first (a shorter access covers the high
// bytes). Addresses auto-increment per register or word.
//
// Behaviour: 0x027E version, 0x027F alive (0xAC); 0x0335 bit 7 ready (clear
// for `busy_reads` reads after each autofocus target write to 0x0380; < 0:
// never ready); 0x0102 command bits and 0x0282 bit 0x10 (gyro port transfer,
// which lands in `gyro_regs`) clear after a few reads; 0x0190 measurement
// bits clear after a few reads, the finished measurement storing its results (hall
// amplitude of the sine axis at RAM 0x1042, gyro samples at 0x1041, hall
// peaks at 0x1051 / 0x1061); 0x01F8 start status settles to 0x66 a few reads
// after both servos are on; RAM 0x1423 / 0x14A3 echo the targets 0x1422 /
// 0x14A2 and 0x1460 / 0x14E0 give them negated plus a settable error.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"

class sim_lc898122 : public sim_i2c_target {
public:
    sim_lc898122();

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    // Registers (and the byte view of addresses below 0x1000).
    uint8_t get8(uint32_t reg) const { return regs_[reg & 0xFFF]; }
    void set8(uint32_t reg, uint8_t v) { regs_[reg & 0xFFF] = v; }
    uint16_t get16(uint32_t reg) const { return uint16_t(get8(reg) << 8 | get8(reg + 1)); }
    uint16_t target() const { return get16(0x0380); }
    // RAM cells.
    uint32_t ram32(uint32_t addr) const;
    void set_ram32(uint32_t addr, uint32_t v);
    float ramf(uint32_t addr) const;
    // Every register write in order {address, value} and every RAM write
    // {address, value} (16-bit writes zero-extended).
    std::vector<std::pair<uint16_t, uint8_t>> reg_writes;
    std::vector<std::pair<uint16_t, uint32_t>> ram_writes;

    int busy_reads = 0;
    uint8_t alive = 0xAC;
    int command_busy_reads = 0;     // reads 0x0102 keeps the command bits (< 0: never clears)
    int gyro_busy_reads = 1;        // reads 0x0282 keeps bit 0x10
    int measure_busy_reads = 1;     // reads 0x0190 keeps the mode bits (< 0: never finishes)
    int settle_reads = 1;           // 0x01F8 reads before it shows `settled`
    uint8_t settled = 0x66;
    uint8_t settling = 0x44;
    // Hall amplitude under the sine signal, per axis (X, Y).
    uint16_t sine_amplitude[2] = {0x4000, 0x4000};
    // Gyro samples move from one measurement to the next unless frozen.
    bool gyro_frozen[2] = {false, false};
    // Hall peaks {max, min} of the range measurement, per axis.
    uint16_t hall_peaks[2][2] = {{0x3000, 0xD000}, {0x3000, 0xD000}};
    // Error added to the n-th read of the hall word of each axis (none: 0).
    std::map<unsigned, float> hall_error[2];
    // A read of an address for which this answers true is not acknowledged
    // (the repeated start that would read it).
    std::function<bool(uint16_t addr)> fail_read;
    // Gyro sensor registers written through the controller's gyro port.
    std::map<uint8_t, uint8_t> gyro_regs;
    // Reads of the hall word of an axis so far (the index hall_error uses).
    unsigned hall_reads(unsigned axis) const { return hall_reads_[axis & 1]; }

    // The module EEPROM: maker byte (offset 4) and calibration block.
    sim_i2c_eeprom maker{1, 256};
    sim_i2c_eeprom calibration{1, 256};
    // Attaches the chip and both EEPROM halves to a bus.
    bool attach_all(unsigned bus);

private:
    bool ram_mode16() const { return regs_[0x018C] == 0x31; }
    void reg_write(uint16_t a, uint8_t v);
    uint8_t reg_read(uint16_t a);
    uint32_t ram_read(uint16_t a);
    void measure(uint8_t mode);

    uint8_t regs_[0x1000] = {};
    std::vector<uint32_t> ram_;
    unsigned addr_got_ = 0;
    uint16_t ptr_ = 0;
    unsigned byte_ = 0;       // byte within the current RAM word
    uint32_t word_ = 0;       // the RAM word being read
    uint32_t pending_ = 0;    // the RAM word being written
    bool wrote_data_ = false;
    uint16_t first_ = 0;
    int busy_left_ = 0;
    int command_left_ = 0;
    int gyro_left_ = 0;
    int measure_left_ = 0;
    uint8_t measure_mode_ = 0;
    int status_reads_ = 0;
    unsigned gyro_samples_ = 0;
    unsigned hall_reads_[2] = {0, 0};
};
