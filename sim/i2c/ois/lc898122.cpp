// LC898122 controller model: the autofocus part (version, ready bit, target)
// and the OIS part (registers, RAM words, command and gyro ports, the
// measurement unit, the smooth servo start, the hall circle).
#include "sim/i2c/ois/lc898122.h"

#include <cstring>

// Models an I2C controller whose 16-bit map splits at 0x1000: byte registers below it, RAM words
// from there up. A write transaction sets the pointer, and the data after it goes to reg_write or
// is gathered into RAM words; reads use the same pointer through reg_read or ram_read. Writes load
// busy counters that later status reads count down, so a polling loop, not time, moves the model
// on. measure leaves its results in RAM, at once or on the poll that ends the wait.
static constexpr uint16_t RAM_BASE = 0x1000;
static constexpr uint32_t RAM_WORDS = 0x1000;

static float as_float(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

static uint32_t as_bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

sim_lc898122::sim_lc898122() : ram_(RAM_WORDS, 0)
{
    set8(0x027E, 0x93);
    set8(0x0335, 0x80);
}

bool sim_lc898122::attach_all(unsigned bus)
{
    return sim_i2c_attach(bus, 0x24, this) && sim_i2c_attach(bus, 0x50, &maker) &&
           sim_i2c_attach(bus, 0x56, &calibration);
}

uint32_t sim_lc898122::ram32(uint32_t addr) const
{
    // Addresses wrap modulo 0x1000, so 0x1422 and 0x2422 reach the same word.
    return ram_[(addr - RAM_BASE) % RAM_WORDS];
}

void sim_lc898122::set_ram32(uint32_t addr, uint32_t v)
{
    ram_[(addr - RAM_BASE) % RAM_WORDS] = v;
}

float sim_lc898122::ramf(uint32_t addr) const
{
    return as_float(ram32(addr));
}

bool sim_lc898122::start(bool read)
{
    // fail_read is asked once a full address has been written, and a true result refuses the
    // start.
    if (read && addr_got_ == 2 && fail_read && fail_read(first_))
        return false;
    if (!read) {
        addr_got_ = 0;
        wrote_data_ = false;
    }
    byte_ = 0;
    return true;
}

bool sim_lc898122::write(uint8_t byte)
{
    if (addr_got_ < 2) {
        ptr_ = uint16_t(addr_got_ == 0 ? byte << 8 : (ptr_ | byte));
        addr_got_++;
        // Keeps the address the transaction began at, since ptr_ moves on with the data.
        first_ = ptr_;
        return true;
    }
    wrote_data_ = true;
    if (ptr_ < RAM_BASE) {
        reg_write(ptr_, byte);
        ptr_++;
        return true;
    }
    unsigned width = ram_mode16() ? 2 : 4;
    // In 32-bit mode the word starts from its stored value, so a write cut short changes just the
    // bytes that arrived. In 16-bit mode it starts from zero.
    if (byte_ == 0)
        pending_ = ram_mode16() ? 0 : ram32(ptr_);
    // The high byte comes first: the shifts are 24, 16, 8, 0 for width 4 and 8, 0 for width 2.
    unsigned shift = 8 * (width - 1 - byte_);
    pending_ = (pending_ & ~(0xFFu << shift)) | uint32_t(byte) << shift;
    set_ram32(ptr_, pending_);
    if (++byte_ == width) {
        ram_writes.push_back({ptr_, pending_});
        byte_ = 0;
        ptr_++;
    }
    return true;
}

uint8_t sim_lc898122::read()
{
    if (ptr_ < RAM_BASE)
        return reg_read(ptr_++);
    unsigned width = ram_mode16() ? 2 : 4;
    // The word is sampled at its first byte, so its bytes belong together and ram_read counts one
    // hall read per word.
    if (byte_ == 0)
        word_ = ram_read(ptr_);
    uint8_t b = uint8_t(word_ >> (8 * (width - 1 - byte_)));
    if (++byte_ == width) {
        byte_ = 0;
        ptr_++;
    }
    return b;
}

void sim_lc898122::stop()
{
    if (wrote_data_ && first_ == 0x0380)
        busy_left_ = busy_reads;
    wrote_data_ = false;
}

void sim_lc898122::reg_write(uint16_t a, uint8_t v)
{
    reg_writes.push_back({a, v});
    regs_[a] = v;
    switch (a) {
    case 0x0102:
        command_left_ = command_busy_reads;
        break;
    case 0x0282:
        // Bit 0x10 sends the byte in 0x028A to the gyro register numbered in 0x0283, so both must
        // be set first.
        if (v & 0x10) {
            gyro_regs[regs_[0x0283]] = regs_[0x028A];
            gyro_left_ = gyro_busy_reads;
        }
        break;
    case 0x0190:
        measure_left_ = measure_busy_reads;
        measure_mode_ = v;
        // With a zero count reg_read returns early and would not call measure, so the results must
        // be made here.
        if (measure_left_ == 0)
            measure(v);
        break;
    case 0x0170:
    case 0x0171:
        status_reads_ = 0;
        break;
    default:
        break;
    }
}

uint8_t sim_lc898122::reg_read(uint16_t a)
{
    switch (a) {
    case 0x0335: {
        // A negative busy_reads stays busy for good; 3 gives three busy reads, then 0x80.
        bool busy = busy_reads < 0 || busy_left_ > 0;
        if (busy_left_ > 0)
            busy_left_--;
        return busy ? 0x00 : 0x80;
    }
    case 0x027F:
        return alive;
    case 0x0102:
        if (command_left_ == 0)
            return 0;
        if (command_left_ > 0)
            command_left_--;
        return regs_[a];
    case 0x0282:
        if (gyro_left_ == 0)
            return uint8_t(regs_[a] & ~0x10u);
        if (gyro_left_ > 0)
            gyro_left_--;
        return regs_[a];
    case 0x0190:
        if (measure_left_ == 0)
            return 0;
        // The poll that takes the count to zero fills in the results but still returns the mode;
        // the next one returns 0.
        if (measure_left_ > 0 && --measure_left_ == 0)
            measure(measure_mode_);
        return regs_[a];
    case 0x01F8: {
        // X in the low nibble, Y in the high one; an axis whose servo is off
        // shows 0.
        uint8_t on = uint8_t(((regs_[0x0170] & 1) ? 0x0F : 0) | ((regs_[0x0171] & 1) ? 0xF0 : 0));
        return uint8_t((status_reads_++ < settle_reads ? settling : settled) & on);
    }
    default:
        return regs_[a];
    }
}

uint32_t sim_lc898122::ram_read(uint16_t a)
{
    switch (a) {
    case 0x1423:
        return ram32(0x1422);
    case 0x14A3:
        return ram32(0x14A2);
    case 0x1460:
    case 0x14E0: {
        unsigned axis = a == 0x14E0 ? 1 : 0;
        float target = as_float(ram32(axis ? 0x14A2 : 0x1422));
        // hall_error is keyed by the running number of the read on that axis, so a single read can
        // be given an error.
        auto e = hall_error[axis].find(hall_reads_[axis]++);
        return as_bits(-target + (e == hall_error[axis].end() ? 0.0f : e->second));
    }
    default:
        return ram32(a);
    }
}

// The results a measurement leaves, chosen by how the unit was set up.
void sim_lc898122::measure(uint8_t mode)
{
    if (mode == 0)
        return;
    unsigned axis = (regs_[0x0194] & 0x80) ? 1 : 0;
    switch (regs_[0x0192]) {
    case 0x02:   // amplitude of the sine axis
        set_ram32(0x1042, sine_amplitude[axis]);
        break;
    case 0x01:   // peak hold
        set_ram32(0x1051, hall_peaks[axis][0]);
        set_ram32(0x1061, hall_peaks[axis][1]);
        break;
    case 0x00:
        if (regs_[0x0193] == 0x04) {   // one sample of the chosen source
            unsigned n = gyro_samples_++;
            // Successive samples step by 37 (0x0100, 0x0125, 0x014A) from a counter both axes
            // share; a frozen axis repeats one value.
            set_ram32(0x1041, gyro_frozen[axis] ? 0x0123 : uint16_t(0x0100 + 37 * n));
        } else {                       // rest position of both axes
            set_ram32(0x1041, 0x0010);
            set_ram32(0x1141, 0xFFF0);
        }
        break;
    default:
        break;
    }
}
