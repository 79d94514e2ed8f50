// LC898123 OIS controller: command space, IO window, program flash,
// measurement block and the signals it measures.
#include "sim/i2c/ois/lc898123.h"

#include <cmath>
#include <cstdlib>

namespace {

// IO registers.
constexpr uint32_t IO_VARIANT = 0xD00100, IO_RESTART = 0xD000AC, IO_FLASH_ON = 0xD0006C;
constexpr uint32_t IO_PORT = 0xE07000, IO_DATA = 0xE07004, IO_ADDR = 0xE07008, IO_COUNT = 0xE0700C;
constexpr uint32_t IO_CMD = 0xE07010, IO_PROG = 0xE07014, IO_STATUS = 0xE07018, IO_LANES = 0xE0701C;
constexpr uint32_t IO_DAC_INDEX = 0xD01050, IO_DAC_DATA = 0xD01054, IO_DAC_STATUS = 0xD0100C;

// The sine's period in samples: a multiple of 4, so the peaks are sampled.
constexpr uint32_t SINE_PERIOD = 40;

// Lane bit n covers byte n of a word: 5 gives 0xFF00FF.
uint32_t lane_bits(uint32_t lanes)
{
    return (lanes & 1 ? 0xFFu : 0) | (lanes & 2 ? 0xFF00u : 0) | (lanes & 4 ? 0xFF0000u : 0);
}

// Answers one status poll and uses up one busy reply. A negative reads never finishes; otherwise
// left, loaded when the operation began, counts down, so 2 gives busy, busy, idle.
bool busy(int &left, int reads)
{
    if (reads < 0)
        return true;
    if (left > 0) {
        left--;
        return true;
    }
    return false;
}

int32_t clamp16(int64_t v)
{
    return int32_t(v > 0x7FFF ? 0x7FFF : v < -0x8000 ? -0x8000 : v);
}

}   // namespace

sim_lc898123::sim_lc898123() : main(MAIN_WORDS, CELL_BITS), nvr(NVR_WORDS, CELL_BITS)
{
    // Coefficient words the tuning checks before it starts, gyro gains 0.5.
    for (uint16_t a : {0x84C0, 0x84C4, 0x84D0, 0x84D4})
        ram_[a] = 0x70000000u;
    ram_[0x82F4] = 0x40000000u;
    ram_[0x8354] = 0x40000000u;
    ram_[0x8374] = 0x04000000u;
    // Entries 4 and 8 give hall_amplitude 0x4000; 0x80000000 in entries 1 and 2 means a zero
    // offset in hall_centre_now.
    dac_[4] = dac_[8] = 0x40000000u;
    dac_[1] = dac_[2] = 0x80000000u;
    gyro_[0x75] = 0x68;
}

uint32_t sim_lc898123::ram(uint16_t addr) const
{
    // A lookup by find leaves the map as it is, where operator[] would add an entry.
    auto it = ram_.find(addr);
    return it == ram_.end() ? 0 : it->second;
}

uint32_t sim_lc898123::io(uint32_t addr) const
{
    auto it = io_.find(addr);
    return it == io_.end() ? 0 : it->second;
}

uint32_t sim_lc898123::dac(uint32_t index) const
{
    auto it = dac_.find(index);
    return it == dac_.end() ? 0 : it->second;
}

bool sim_lc898123::start(bool read)
{
    read_byte_ = 0;
    if (!read) {
        got_.clear();
        return true;
    }
    // The word is fetched once, here, so a busy count drops once per transaction and not per byte.
    // The address must come just before a repeated start, because stop clears got_.
    if (got_.size() != 2)
        return true;
    uint16_t addr = uint16_t(got_[0] << 8 | got_[1]);
    if (fail_read && fail_read(addr))
        return false;
    value_ = read_word(addr);
    return true;
}

bool sim_lc898123::write(uint8_t byte)
{
    got_.push_back(byte);
    return true;
}

uint8_t sim_lc898123::read()
{
    int shift = 24 - 8 * (read_byte_++ & 3);
    return uint8_t(value_ >> shift);
}

void sim_lc898123::stop()
{
    // Only a two-byte address with a four-byte word makes a write; any other length is dropped.
    if (got_.size() == 6)
        write_word(uint16_t(got_[0] << 8 | got_[1]),
                   uint32_t(got_[2]) << 24 | uint32_t(got_[3]) << 16 | uint32_t(got_[4]) << 8 | got_[5]);
    got_.clear();
}

int32_t sim_lc898123::hall_centre_now(unsigned axis) const
{
    // The upper half of the DAC word is an offset around 0x8000: 0x8100 adds 0x100 to the centre.
    int32_t offset = int32_t(dac(axis == 0 ? 1 : 2) >> 16) - 0x8000;
    return clamp16(int64_t(hall_centre[axis]) + offset);
}

int32_t sim_lc898123::hall_amplitude(unsigned axis) const
{
    return int32_t(dac(axis == 0 ? 4 : 8) >> 16);
}

uint32_t sim_lc898123::read_word(uint16_t addr)
{
    switch (addr) {
    case 0x8000:
        return version;
    case 0xD000:
        return io_read(io_addr_);
    case 0xF100:
        return busy(status_busy_left_, status_busy_reads) ? 0x01000000u : 0;
    case 0x047C:
        // The OR keeps a busy reply nonzero even when the stored count is 0.
        return busy(measure_busy_left_, measure_busy_reads) ? ram(0x047C) | 1u : 0;
    case 0xF01D:
        if (gyro_latch_ == 0x6F)
            return uint32_t(gyro_id[gyro_[0x6E] & 7]) << 24;
        return uint32_t(gyro_[gyro_latch_]) << 24;
    case 0x0278:
    case 0x02C8: {
        unsigned axis = addr == 0x0278 ? 0 : 1;
        uint32_t target = ram(axis == 0 ? 0x0274 : 0x02C4);
        // The reading is the stored target plus the error hall_error returns for it, or the bare
        // target when no callback is set.
        return target + uint32_t(hall_error ? hall_error(axis, target) : 0);
    }
    default:
        return ram(addr);
    }
}

void sim_lc898123::write_word(uint16_t addr, uint32_t v)
{
    switch (addr) {
    case 0xC000:
        // The IO window takes two steps: this sets the IO address, then 0xD000 reads or writes
        // there. The address does not advance by itself.
        io_addr_ = v;
        return;
    case 0xD000:
        io_write(io_addr_, v);
        return;
    case 0xF000:
        ram_[addr] = v;
        // Writing 0 takes the low part of version from main word 0 and keeps the top byte, so
        // newly programmed flash shows up only after this write.
        if (v == 0)
            version = (version & 0xFF000000u) | (main[0] & CELL_BITS);
        return;
    case 0xF003:
        ram_[addr] = v;
        if (v == 0)
            restart_flag = 0;
        return;
    case 0xF01D:
        // Picks the gyro register that a later read of this same address returns.
        gyro_latch_ = uint8_t(v >> 24);
        status_busy_left_ = status_busy_reads;
        return;
    case 0xF01E:
        // The top byte is the gyro register and the next one its value: 0x1B600000 stores 0x60 in
        // 0x1B.
        gyro_[v >> 24] = uint8_t(v >> 16);
        status_busy_left_ = status_busy_reads;
        return;
    case 0x047C:
        ram_[addr] = v;
        // The whole measurement runs inside this write; the busy count only delays what polls
        // report.
        if (v != 0)
            measure(v);
        return;
    default:
        ram_[addr] = v;
        if (addr >= 0xF010 && addr <= 0xF01F)
            status_busy_left_ = status_busy_reads;
        return;
    }
}

uint32_t sim_lc898123::io_read(uint32_t addr)
{
    switch (addr) {
    case IO_VARIANT:
        return variant;
    case IO_RESTART:
        return restart_flag;
    case IO_PORT:
        // Hands out the words buffered by flash command 1 in order, then 0 once they run out.
        return burst_pos_ < burst_.size() ? burst_[burst_pos_++] : 0;
    case IO_STATUS:
        return busy(erase_busy_left_, erase_busy_reads) ? 0x80u : 0;
    case IO_DAC_STATUS:
        return busy(dac_busy_left_, dac_busy_reads) ? 0x40u : 0;
    case IO_DAC_DATA:
        return dac(io(IO_DAC_INDEX));
    default:
        return io(addr);
    }
}

void sim_lc898123::io_write(uint32_t addr, uint32_t v)
{
    io_[addr] = v;
    // A command works on the address, data, lanes and count already stored, so those registers
    // must be written before it.
    if (addr == IO_CMD)
        flash_command(v);
    else if (addr == IO_DAC_DATA) {
        dac_[io(IO_DAC_INDEX)] = v;
        dac_busy_left_ = dac_busy_reads;
    }
}

void sim_lc898123::flash_command(uint32_t cmd)
{
    if (!(io(IO_FLASH_ON) & 0x10))
        return;
    flash_commands++;
    uint32_t at = io(IO_ADDR), lanes = lane_bits(io(IO_LANES));
    // Bit 16 of the address picks nvr over main; the word index is then the low 8 or 12 bits.
    bool to_nvr = at & 0x10000;
    bool prog = io(IO_PROG) == 1;
    std::vector<uint32_t> &cells = to_nvr ? nvr : main;
    uint32_t word = to_nvr ? at & 0xFF : at & 0xFFF;
    switch (cmd) {
    case 1:
        burst_.clear();
        burst_pos_ = 0;
        // Reads IO_COUNT + 1 words, so a count of 3 buffers four, wrapping at the end of the
        // array.
        for (uint32_t k = 0; k <= io(IO_COUNT); k++) {
            uint32_t w = (word + k) % cells.size();
            uint32_t v = cells[w];
            // Stuck bits read as 1 whatever was programmed, while the cell itself stays as it is.
            if (!to_nvr && main_stuck.count(w))
                v |= main_stuck[w];
            burst_.push_back(v);
        }
        break;
    case 2:
        if (!prog)
            break;
        // Programming can only clear bits, and only in the chosen lanes: a byte of 0xF0 programmed
        // with 0x3C becomes 0x30. Getting a 1 back needs an erase.
        cells[word] &= (io(IO_DATA) | ~lanes) & CELL_BITS;
        (to_nvr ? nvr_programs : main_programs)++;
        // The address steps on and wraps within its array, so consecutive words need just new data
        // and another command.
        io_[IO_ADDR] = (at & 0x10000) | ((word + 1) % cells.size());
        break;
    case 4:
    case 5:
        if (!prog)
            break;
        // Command 5 erases all of main whatever the address. Command 4 erases all of nvr, or the
        // 256-word block of main around the word: 0x234 covers 0x200 to 0x2FF. Only bits in the
        // chosen lanes are set.
        if (cmd == 5) {
            for (uint32_t &c : main)
                c |= lanes;
        } else if (to_nvr) {
            for (uint32_t &c : nvr)
                c |= lanes;
        } else {
            for (uint32_t w = word & 0xF00; w < (word & 0xF00) + 0x100; w++)
                main[w] |= lanes;
        }
        erase_busy_left_ = erase_busy_reads;
        break;
    default:
        break;   // 3 and 7: timing set-up
    }
}

int32_t sim_lc898123::sine_at(uint32_t k) const
{
    if (ram(0x00BC) != 1)
        return 0;
    double amp = double(int32_t(ram(0x00CC)));
    // k = 10 gives plus the amplitude and k = 30 minus it.
    return int32_t(std::lround(amp * std::sin(2.0 * M_PI * double(k % SINE_PERIOD) / SINE_PERIOD)));
}

// One sample of a RAM signal; *drive receives what the sine puts on the
// signal's axis (the distance from it is the result word).
int32_t sim_lc898123::sample(uint32_t source, uint32_t k, int32_t *drive)
{
    *drive = 0;
    uint32_t dest_x = ram(0x00D4), dest_y = ram(0x00E8);
    // Either sine destination may name the point, so one sine can drive both axes at once.
    auto driven = [&](uint32_t point) { return dest_x == point || dest_y == point; };
    int32_t s = sine_at(k);
    switch (source) {
    case 0x00EC:
    case 0x00F0: {
        unsigned axis = source == 0x00EC ? 0 : 1;
        int32_t base = gyro_offset[axis];
        if (gyro_[0x1B] & 0xE0)
            base = 0x20000000;
        if (gyro[axis] == GYRO_FROZEN)
            return base;
        // The drift follows the run number in a cycle of seven, so repeated measurements differ
        // slightly; an unstable axis jumps by 200 more on odd runs.
        int32_t drift = int32_t((measurements % 7) + 1) << 16;
        if (gyro[axis] == GYRO_UNSTABLE && (measurements & 1))
            drift += 200 << 16;
        // The ripple cancels in the sum of an even number of samples.
        return base + drift + ((k & 1) ? 0x100 : -0x100);
    }
    case 0x01E0:
    case 0x0230: {
        unsigned axis = source == 0x01E0 ? 0 : 1;
        if (!driven(axis == 0 ? 0x0274 : 0x02C4))
            return 0;
        *drive = s;
        // A stuck actuator returns 0 while drive still carries the sine, so the distance found by
        // measure reaches the sine's peak. A moving one gives a distance of 0.
        return actuator_stuck[axis] ? 0 : s;
    }
    case 0x01C0:
    case 0x01C4: {
        unsigned axis = source == 0x01C0 ? 0 : 1;
        // The sine becomes a fraction of full scale: at half scale an amplitude of 0x4000 swings
        // the hall 0x2000 either side of its centre.
        double swing = driven(axis == 0 ? 0x0288 : 0x02D8) ? double(s) / 2147483647.0 : 0.0;
        int64_t v = hall_centre_now(axis) + std::llround(swing * hall_amplitude(axis));
        return int32_t(uint32_t(clamp16(v)) << 16);
    }
    case 0x028C:
    case 0x02DC: {
        unsigned axis = source == 0x028C ? 0 : 1;
        // The centre sits in the upper 16 bits of its word, and the result is put back in the
        // upper half too.
        int32_t centre = int32_t(ram(axis == 0 ? 0x0270 : 0x02C0)) >> 16;
        return int32_t(uint32_t(clamp16(int64_t(hall_centre_now(axis)) - centre)) << 16);
    }
    case 0x027C:
    case 0x02CC: {
        unsigned axis = source == 0x027C ? 0 : 1;
        return driven(axis == 0 ? 0x0280 : 0x02D0) && !injection_lost[axis] ? s : 0;
    }
    case 0x0284:
    case 0x02D4: {
        unsigned axis = source == 0x0284 ? 0 : 1;
        // This is the injected sine times loop_ratio, so its size against the 0x027C or 0x02CC
        // signal gives the ratio. A lost injection makes both 0.
        return driven(axis == 0 ? 0x0280 : 0x02D0) && !injection_lost[axis] ? int32_t(std::lround(s * loop_ratio[axis]))
                                                                             : 0;
    }
    case 0:
        return 0;
    default:
        return int32_t(ram(uint16_t(source)));
    }
}

// Runs both channels over count samples, each on the source named in its RAM word. Max and min
// carry on from the values already in RAM, so they must be reset before a fresh run; the sums and
// the result start from zero.
void sim_lc898123::measure(uint32_t count)
{
    static const struct {
        uint16_t source, max, min, result, sum, abs_sum;
    } ch[2] = {{0x04A0, 0x0480, 0x0484, 0x0488, 0x0490, 0x0498},
               {0x04C8, 0x04A8, 0x04AC, 0x04B0, 0x04B8, 0x04C0}};
    for (const auto &c : ch) {
        uint32_t source = ram(c.source);
        int32_t mx = int32_t(ram(c.max)), mn = int32_t(ram(c.min));
        int64_t sum = 0, abs_sum = 0;
        uint32_t result = 0;
        for (uint32_t k = 0; k < count; k++) {
            int32_t drive;
            int32_t v = sample(source, k, &drive);
            mx = v > mx ? v : mx;
            mn = v < mn ? v : mn;
            sum += v;
            abs_sum += std::llabs(int64_t(v));
            // Taken in 64 bits because the difference of two 32-bit values can overflow.
            uint32_t dist = uint32_t(std::llabs(int64_t(v) - drive));
            result = dist > result ? dist : result;
        }
        ram_[c.max] = uint32_t(mx);
        ram_[c.min] = uint32_t(mn);
        ram_[c.result] = result;
        ram_[c.sum] = uint32_t(uint64_t(sum));
        // The 64-bit sums are stored low word first, with the high word 4 addresses up.
        ram_[uint16_t(c.sum + 4)] = uint32_t(uint64_t(sum) >> 32);
        ram_[c.abs_sum] = uint32_t(uint64_t(abs_sum));
        ram_[uint16_t(c.abs_sum + 4)] = uint32_t(uint64_t(abs_sum) >> 32);
    }
    // Raised after both channels, so they see the same run number in sample.
    measurements++;
    measure_busy_left_ = measure_busy_reads;
}
