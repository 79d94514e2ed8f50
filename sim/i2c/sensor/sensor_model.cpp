// Register file, log, group hold and streaming view shared by the sensor models.
#include "sim/i2c/sensor/sensor_model.h"

#include <cstdio>

// Keeps the register file of a sensor with 16-bit addresses: regs_ holds the last value written,
// live_ the value in effect. write() takes two address bytes, then data, which goes to live_
// directly or waits in pending_ while the hold register is set. Bytes moved since a start form one
// log line, flushed by the next start or stop.
sim_i2c_sensor::sim_i2c_sensor() : regs_(0x10000, 0), live_(0x10000, 0) {}

uint8_t sim_i2c_sensor::reg(uint16_t addr) const
{
    return regs_[addr];
}

void sim_i2c_sensor::set_reg(uint16_t addr, uint8_t v)
{
    // Both views change at once, bypassing the hold and on_write().
    regs_[addr] = v;
    live_[addr] = v;
}

uint8_t sim_i2c_sensor::live(uint16_t addr) const
{
    return live_[addr];
}

uint64_t sim_i2c_sensor::frame_period_ns() const
{
    if (pixel_clock_hz == 0)
        return 0;
    return uint64_t(frame_length()) * line_length() * 1000000000ull / pixel_clock_hz;
}

void sim_i2c_sensor::flush_line()
{
    if (line_bytes_.empty())
        return;
    char head[32];
    std::snprintf(head, sizeof head, "%s 0x%04x", line_read_ ? "R" : "W", line_addr_);
    std::string s = head;
    for (uint8_t b : line_bytes_) {
        char hb[8];
        std::snprintf(hb, sizeof hb, " %02x", b);
        s += hb;
    }
    log.push_back(s);
    line_bytes_.clear();
}

bool sim_i2c_sensor::start(bool read)
{
    flush_line();
    if (read && nack_read_regs.count(ptr_) != 0)
        return false;
    // A read start keeps the pointer, so it continues from the address set by the preceding write.
    reading_ = read;
    if (!read)
        addr_got_ = 0;
    line_read_ = read;
    line_addr_ = ptr_;
    return true;
}

bool sim_i2c_sensor::write(uint8_t byte)
{
    if (addr_got_ < 2) {
        ptr_ = addr_got_ == 0 ? uint16_t(byte << 8) : uint16_t(ptr_ | byte);
        addr_got_++;
        line_addr_ = ptr_;
        return true;
    }
    // The pointer advances and the byte is logged even when the register refuses it, but nothing
    // is stored.
    uint16_t a = ptr_++;
    line_bytes_.push_back(byte);
    if (nack_regs.count(a) != 0)
        return false;
    written.push_back(a);
    regs_[a] = byte;
    if (a == hold_reg_) {
        live_[a] = byte;
        // Writing 0 to the hold register releases all pending values together, the last one
        // written to each address winning.
        if (byte == 0) {
            for (const auto &p : pending_)
                live_[p.first] = p.second;
            pending_.clear();
        }
    } else if (live_[hold_reg_] != 0 && held_regs_.count(a) != 0) {
        pending_[a] = byte;
    } else {
        live_[a] = byte;
    }
    on_write(a, byte);
    return true;
}

uint8_t sim_i2c_sensor::read()
{
    uint8_t b = on_read(ptr_++);
    line_bytes_.push_back(b);
    return b;
}

void sim_i2c_sensor::stop()
{
    flush_line();
}
