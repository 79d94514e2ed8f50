// LC898123 OIS controller (0x3E): 16-bit command addresses, 32-bit data, both
// big-endian. A write is one 6-byte frame {address, data}; a read writes the
// address and reads four bytes after a repeated start.
//
// What the firmware reaches:
// - command space: 0x8000 version; 0xC000/0xD000 the IO window (0xC000 takes
//   an IO address, 0xD000 reads or writes that IO register); command words
//   0xF010-0xF01E (servo, pan/tilt, stabilisation, mode, vibration detection,
//   gyro register window), 0xF100 status (bit 24 busy for a few reads after
//   each command word), 0xF120 vibration status; every other address is a
//   plain RAM word;
// - program flash behind the IO registers 0xE07000-0xE0704C: a main array of
//   4,096 words and an NVR of 256 words, each word three byte lanes (bits
//   0-23); commands act on the lanes selected in 0xE0701C only: read (a burst
//   of count + 1 words popped one by one from the data port), program (ANDs
//   the data into the cells, the address advances), sector erase (a main
//   sector is 256 words; the NVR is one sector), chip erase; erases need the
//   programming enable and leave 0xE07018 at 0x80 for a few reads; nothing
//   happens while bit 4 of IO 0xD0006C (flash access) is clear;
// - the measurement block: writing a count to 0x047C measures two RAM signals
//   (sources at 0x04A0 and 0x04C8) over that many samples into maximum,
//   minimum, result word (largest distance from the sine drive), sum and sum
//   of magnitudes; 0x047C reads non-zero for a few reads, then 0;
// - signals: the sine generator (0x00BC on, 0x00CC amplitude, destination
//   0x00D4 / 0x00E8); the gyro (0x00EC, 0x00F0: an offset plus a little noise
//   that changes from one measurement to the next; a large value while gyro
//   register 0x1B has a self-test bit); the actuators (0x01E0, 0x0230) follow
//   the sine driving their target; the hall signals (0x01C0, 0x01C4) swing
//   with an amplitude set by the bias DAC around a centre moved by the offset
//   DAC; the servo error signals (0x028C, 0x02DC) are the hall centre minus
//   the servo centre (0x0270, 0x02C0); the loop signals (0x027C/0x0284,
//   0x02CC/0x02D4) carry the injected sine, the second scaled by the loop
//   ratio; the hall positions (0x0278, 0x02C8) echo the targets (0x0274,
//   0x02C4) plus a settable error;
// - the DAC behind IO 0xD01050 (index), 0xD01054 (data), 0xD0100C (bit 0x40
//   busy for a few reads after a write).
//
// After an update the controller restarts when 0 is written to 0xF000 and
// reports the version of the program it now runs: bits 0-23 of main word 0
// (the synthetic images carry their version word's low three bytes there).
// Writing 0 to 0xF003 restarts it on the restart path: the restart flag (IO
// 0xD000AC) clears.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/i2c/i2c_bus.h"

class sim_lc898123 : public sim_i2c_target {
public:
    static constexpr uint16_t ADDR = 0x3E;
    static constexpr uint32_t MAIN_WORDS = 4096, NVR_WORDS = 256;
    static constexpr uint32_t CELL_BITS = 0x00FFFFFFu;
    enum gyro_mode { GYRO_NORMAL, GYRO_FROZEN, GYRO_UNSTABLE };

    sim_lc898123();

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    uint32_t ram(uint16_t addr) const;
    void set_ram(uint16_t addr, uint32_t v) { ram_[addr] = v; }
    uint32_t io(uint32_t addr) const;
    void set_io(uint32_t addr, uint32_t v) { io_[addr] = v; }
    uint8_t gyro_reg(uint8_t r) const { return gyro_[r]; }
    void set_gyro_reg(uint8_t r, uint8_t v) { gyro_[r] = v; }
    uint32_t dac(uint32_t index) const;

    uint32_t version = 0x09070111u;
    uint32_t variant = 0xB6;
    uint32_t restart_flag = 0;
    std::vector<uint32_t> main;   // MAIN_WORDS cells
    std::vector<uint32_t> nvr;    // NVR_WORDS cells
    // Bits of a main-array word that programming cannot clear.
    std::map<uint32_t, uint32_t> main_stuck;

    // Reads of the busy indications before they clear; < 0: never.
    int erase_busy_reads = 3;
    int status_busy_reads = 1;
    int measure_busy_reads = 2;
    int dac_busy_reads = 1;

    // A read of this command address is not acknowledged (a bus error).
    std::function<bool(uint16_t addr)> fail_read;
    // Error added to a hall position read (axis 0 X, 1 Y; target as written).
    std::function<int32_t(unsigned axis, uint32_t target)> hall_error;

    // Gyro register 0x6F reads the id byte that register 0x6E selects.
    uint8_t gyro_id[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    gyro_mode gyro[2] = {GYRO_NORMAL, GYRO_NORMAL};
    int32_t gyro_offset[2] = {0x00100000, -0x00200000};
    bool actuator_stuck[2] = {false, false};
    int32_t hall_centre[2] = {0x0400, -0x0300};   // hall centre with the offset DAC at mid-scale
    double loop_ratio[2] = {1.0, 1.0};
    // The injected sine does not reach the servo loop of an axis: both loop
    // signals measure 0.
    bool injection_lost[2] = {false, false};

    // Flash commands taken since construction, and measurements run.
    unsigned flash_commands = 0;
    unsigned measurements = 0;
    // Main-array and NVR programming commands taken (per word).
    unsigned main_programs = 0, nvr_programs = 0;

private:
    uint32_t read_word(uint16_t addr);
    void write_word(uint16_t addr, uint32_t v);
    uint32_t io_read(uint32_t addr);
    void io_write(uint32_t addr, uint32_t v);
    void flash_command(uint32_t cmd);
    void measure(uint32_t count);
    int32_t sample(uint32_t source, uint32_t k, int32_t *drive);
    int32_t sine_at(uint32_t k) const;
    int32_t hall_centre_now(unsigned axis) const;
    int32_t hall_amplitude(unsigned axis) const;

    std::map<uint16_t, uint32_t> ram_;
    std::map<uint32_t, uint32_t> io_;
    std::map<uint32_t, uint32_t> dac_;
    uint8_t gyro_[256] = {};
    std::vector<uint8_t> got_;
    uint32_t value_ = 0;
    int read_byte_ = 0;
    uint32_t io_addr_ = 0;
    std::vector<uint32_t> burst_;
    size_t burst_pos_ = 0;
    int erase_busy_left_ = 0, status_busy_left_ = 0, measure_busy_left_ = 0, dac_busy_left_ = 0;
    uint8_t gyro_latch_ = 0;
};
