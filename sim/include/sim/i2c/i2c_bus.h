// The ISP subsystem's three I2C bus controllers (DesignWare-type, master
// mode) and the buses behind them.
//
// Chip models are targets: they attach to a bus under a 7- or 10-bit address
// and see what a real chip sees (start or repeated start with direction,
// written bytes they acknowledge or not, bytes they are asked for, stop).
// No target at an address is a NACK. Every bus keeps a transcript, one line
// per bus event, so tests compare golden transcripts:
//     "S 0x36 W", "W 0x30", "Sr 0x36 R", "R 0x5a", "P", "S 0x50 W NACK", "W 0x01 NACK",
//     "S 0x36 W LOST" (arbitration lost: the controller leaves the bus without a stop)
// Each target also keeps the lines of the transfers addressed to it. A
// transcript keeps the latest sim_i2c_transcript_limit() lines at most (a
// long run drops its oldest half when it reaches that), so a model never grows
// without bound; the default keeps every line of a session's set-up.
//
// Controller: FIFO depths in IC_COMP_PARAM_1, IC_ENABLE_STATUS follows
// IC_ENABLE, DATA_CMD read/STOP commands, fill levels, raw interrupt bits
// (TX_EMPTY and RX_FULL are levels against the thresholds), aborts with their
// source bits, read-to-clear registers, one byte on the bus per nine SCL
// periods from the programmed counts and the platform's input clock. Its
// interrupt line is asserted while IC_INTR_STAT is non-zero. The ISP
// subsystem's reset word resets a controller while its bit is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/isp/ispss_ctrl.h"

constexpr unsigned SIM_I2C_BUSES = 3;
constexpr uint32_t SIM_I2C_BASE[SIM_I2C_BUSES] = {0xE8400000u, 0xE8401000u, 0xE8408000u};
constexpr uint32_t SIM_I2C_IRQ[SIM_I2C_BUSES] = {40, 41, 46};
constexpr uint32_t SIM_I2C_RESET_BIT[SIM_I2C_BUSES] = {0x800u, 0x400u, 0x1000u};
constexpr uint32_t SIM_I2C_TX_FIFO_DEPTH = 16;
constexpr uint32_t SIM_I2C_RX_FIFO_DEPTH = 16;
// The controllers' reset word in the ISP subsystem control block.
constexpr uint32_t SIM_ISPSS_I2C_RESET = 0x60u;
// Nine clock pulses free a target that holds SDA low in the middle of a byte.
constexpr int SIM_I2C_UNSTICK_PULSES = 9;
constexpr size_t SIM_I2C_TRANSCRIPT_MAX = size_t(1) << 20;

// Sets how many lines a transcript keeps at most (0: the default); returns the
// limit it replaces.
size_t sim_i2c_transcript_limit(size_t lines);

// Misbehaviour a test gives a target.
struct sim_i2c_faults {
    bool nack_address = false;   // every start addressed to it is not acknowledged
    int nack_data_at = -1;       // the n-th byte written in a transfer (from 0) is not acknowledged
    bool hang_next = false;      // the next transfer stalls after the address until the controller is reset or aborts
    uint64_t stretch_next_ns = 0;   // the next transfer's address phase is stretched this long
    bool lose_arbitration = false;  // another master wins every start addressed to it
};

class sim_i2c_target {
public:
    virtual ~sim_i2c_target() = default;
    // A start or repeated start with this target's address; false: NACK.
    virtual bool start(bool read) { (void)read; return true; }
    // A byte written by the master; false: NACK.
    virtual bool write(uint8_t byte) = 0;
    // The byte the master reads next.
    virtual uint8_t read() = 0;
    // A stop, or the transfer abandoned by the controller.
    virtual void stop() {}

    sim_i2c_faults faults;
    std::vector<std::string> transcript;
};

// Attaches a target (owned by the caller; detached by the next board reset).
// False when the bus is out of range or the address is taken.
bool sim_i2c_attach(unsigned bus, uint16_t addr, sim_i2c_target *target);
void sim_i2c_detach(unsigned bus, uint16_t addr);

const std::vector<std::string> &sim_i2c_transcript(unsigned bus);
void sim_i2c_transcript_clear(unsigned bus);

// Bytes moved on the bus (address bytes included) since the reset.
uint64_t sim_i2c_bus_bytes(unsigned bus);
// The time one byte takes at the controller's present speed setting.
uint64_t sim_i2c_byte_time_ns(unsigned bus);

// A target holds SDA low: the controller shows the bus busy until nine SCL
// pulses arrive through the pins' GPIO function.
void sim_i2c_hold_bus(unsigned bus);
bool sim_i2c_bus_held(unsigned bus);

// A controller whose IC_ENABLE_STATUS no longer follows IC_ENABLE (it keeps
// showing the state it had) while `stuck` is set.
void sim_i2c_enable_stuck(unsigned bus, bool stuck);

// The bus pins as the GPIO model sees them while they are muxed to GPIO:
// SCL driven by the GPIO, SDA read (1 idle, 0 while a target holds it).
void sim_i2c_gpio_scl(unsigned bus, int level);
int sim_i2c_gpio_sda(unsigned bus);
// Rising SCL edges driven through the GPIO since the reset.
int sim_i2c_gpio_scl_pulses(unsigned bus);

// A write of the ISP subsystem's controller reset word (called by the model
// that owns that word's block).
void sim_i2c_reset_word_written(uint32_t value);
