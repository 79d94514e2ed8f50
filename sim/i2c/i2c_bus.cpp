// The three I2C bus controllers of the ISP subsystem and their buses.
#include "sim/i2c/i2c_bus.h"

#include <cstdio>
#include <deque>
#include <map>

#include "core/model.h"
#include "sim/board.h"
#include "sim/isp/isp_regs.h"

namespace {

// Register offsets.
enum : uint32_t {
    IC_CON = 0x00, IC_TAR = 0x04, IC_DATA_CMD = 0x10, IC_SS_SCL_HCNT = 0x14, IC_SS_SCL_LCNT = 0x18,
    IC_FS_SCL_HCNT = 0x1C, IC_FS_SCL_LCNT = 0x20, IC_HS_SCL_HCNT = 0x24, IC_HS_SCL_LCNT = 0x28,
    IC_INTR_STAT = 0x2C, IC_INTR_MASK = 0x30, IC_RAW_INTR_STAT = 0x34, IC_RX_TL = 0x38, IC_TX_TL = 0x3C,
    IC_CLR_INTR = 0x40, IC_CLR_RX_UNDER = 0x44, IC_CLR_RX_OVER = 0x48, IC_CLR_TX_OVER = 0x4C,
    IC_CLR_RD_REQ = 0x50, IC_CLR_TX_ABRT = 0x54, IC_CLR_RX_DONE = 0x58, IC_CLR_ACTIVITY = 0x5C,
    IC_CLR_STOP_DET = 0x60, IC_CLR_START_DET = 0x64, IC_CLR_GEN_CALL = 0x68, IC_ENABLE = 0x6C,
    IC_STATUS = 0x70, IC_TXFLR = 0x74, IC_RXFLR = 0x78, IC_SDA_HOLD = 0x7C, IC_TX_ABRT_SOURCE = 0x80,
    IC_ENABLE_STATUS = 0x9C, IC_FS_SPKLEN = 0xA0, IC_HS_SPKLEN = 0xA4, IC_COMP_PARAM_1 = 0xF4,
};

enum : uint32_t {
    INTR_RX_UNDER = 0x1, INTR_RX_OVER = 0x2, INTR_RX_FULL = 0x4, INTR_TX_OVER = 0x8, INTR_TX_EMPTY = 0x10,
    INTR_RD_REQ = 0x20, INTR_TX_ABRT = 0x40, INTR_RX_DONE = 0x80, INTR_ACTIVITY = 0x100,
    INTR_STOP_DET = 0x200, INTR_START_DET = 0x400, INTR_GEN_CALL = 0x800,
};

enum : uint32_t {
    ABRT_7B_ADDR_NOACK = 1u << 0, ABRT_10ADDR1_NOACK = 1u << 1, ABRT_TXDATA_NOACK = 1u << 3,
    ABRT_LOST = 1u << 12, ABRT_USER_ABRT = 1u << 16,
};

constexpr uint32_t CON_SPEED_MASK = 0x6, CON_SPEED_STD = 0x2, CON_SPEED_HIGH = 0x6, CON_10BIT_MASTER = 0x10;
constexpr uint32_t CMD_READ = 0x100, CMD_STOP = 0x200;
constexpr uint32_t STATUS_ACTIVITY = 0x1, STATUS_TFNF = 0x2, STATUS_TFE = 0x4, STATUS_RFNE = 0x8;
constexpr uint32_t CLK_KHZ = 480000, CLK_KHZ_LOW = 32768;   // platform id 1 runs the low clock
constexpr int BITS_PER_BYTE = 9;                            // eight data bits and the acknowledge

// One bus's registers, FIFOs and transfer in progress. Register writes queue commands in txf,
// step() runs one per event against the addressed target and fills rxf or latches interrupt bits,
// and update_line() carries the outcome to the interrupt line.
struct controller {
    unsigned idx = 0;
    // Registers (reset values of the controller).
    uint32_t con = 0x65, tar = 0x55;
    uint32_t ss_h = 0x190, ss_l = 0x1D6, fs_h = 0x3C, fs_l = 0x82, hs_h = 0x6, hs_l = 0x10;
    uint32_t intr_mask = 0x8FF, rx_tl = 0, tx_tl = 0, enable = 0, sda_hold = 1, fs_spk = 5, hs_spk = 1;
    uint32_t latched = 0;      // raw bits that stay until cleared
    uint32_t abort_src = 0;
    std::deque<uint16_t> txf;
    std::deque<uint8_t> rxf;

    // The bus side.
    bool active = false;       // between a start and the stop
    bool cur_read = false;
    uint16_t cur_addr = 0;
    // Target of the current transfer, not owned; null when no transfer is active.
    sim_i2c_target *cur = nullptr;
    int written = 0;           // bytes written in this transfer
    // Set by a target's hang_next fault; no step runs until an abort, a disable or a reset clears
    // it.
    bool hung = false;
    uint64_t event = 0;
    std::map<uint16_t, sim_i2c_target *> targets;
    std::vector<std::string> transcript;
    uint64_t bytes = 0;
    // SDA is stuck low: queued commands wait until enough SCL pulses arrive through the GPIO pins.
    bool held = false;
    int held_pulses = 0;
    bool enable_stuck = false;
    // The enable bit as it was when the fault was set; IC_ENABLE_STATUS returns it while
    // enable_stuck holds.
    uint32_t enable_shown = 0;
    int scl_level = 1;
    int scl_pulses = 0;
};

controller g_ctl[SIM_I2C_BUSES];

// Appends a line, dropping the oldest half of a full transcript.
size_t g_transcript_limit = SIM_I2C_TRANSCRIPT_MAX;

void keep(std::vector<std::string> &t, const std::string &line)
{
    if (t.size() >= g_transcript_limit)
        t.erase(t.begin(), t.begin() + g_transcript_limit / 2);
    t.push_back(line);
}

// Reaches the addressed target's own transcript only while cur is set, so callers log before they
// clear it.
void note(controller &c, const std::string &line)
{
    keep(c.transcript, line);
    if (c.cur != nullptr)
        keep(c.cur->transcript, line);
}

std::string hex(uint32_t v, int width)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*x", width, v);
    return b;
}

// TX_EMPTY, RX_FULL and ACTIVITY are worked out afresh from the present state, so they go away
// with their cause and not by a clear. With both thresholds at 0, TX_EMPTY needs an empty FIFO and
// RX_FULL a single byte.
uint32_t raw_status(const controller &c)
{
    uint32_t raw = c.latched;
    if ((c.enable & 1) && c.txf.size() <= c.tx_tl)
        raw |= INTR_TX_EMPTY;
    if (c.rxf.size() > c.rx_tl)
        raw |= INTR_RX_FULL;
    if (c.active || c.held)
        raw |= INTR_ACTIVITY;
    return raw;
}

// Has to follow each change to the latched bits, FIFOs, thresholds, mask or enable, or the
// interrupt line keeps its old level.
void update_line(controller &c)
{
    if (raw_status(c) & c.intr_mask)
        sim_irq_raise(SIM_I2C_IRQ[c.idx]);
    else
        sim_irq_lower(SIM_I2C_IRQ[c.idx]);
}

uint32_t clock_khz()
{
    return sim_board_current_config().platform_id == 1 ? CLK_KHZ_LOW : CLK_KHZ;
}

// A speed field that is neither standard nor high uses the fast counts, as at reset (con 0x65).
// Then the period is (60 + 130 + 4) * 1000000 / 480000 = 404 ns, rounded down, and a byte takes
// 3636 ns.
uint64_t byte_time_ns(const controller &c)
{
    uint32_t h = c.fs_h, l = c.fs_l;
    uint32_t speed = c.con & CON_SPEED_MASK;
    if (speed == CON_SPEED_STD) {
        h = c.ss_h;
        l = c.ss_l;
    } else if (speed == CON_SPEED_HIGH) {
        h = c.hs_h;
        l = c.hs_l;
    }
    // The counts leave out the few cycles of the SCL edges the controller adds.
    uint64_t period_ns = (uint64_t(h) + l + 4) * 1000000u / clock_khz();
    return period_ns * BITS_PER_BYTE;
}

void cancel_event(controller &c)
{
    if (c.event) {
        sim_event_cancel(c.event);
        c.event = 0;
    }
}

// The transfer ends without a stop from the target's side: it forgets it.
void drop_transfer(controller &c)
{
    // Unlike end_with_stop(), this logs no P line and latches no STOP_DET.
    if (c.cur)
        c.cur->stop();
    c.active = false;
    c.cur = nullptr;
    c.hung = false;
}

void end_with_stop(controller &c)
{
    note(c, "P");
    if (c.cur)
        c.cur->stop();
    c.active = false;
    c.cur = nullptr;
    c.latched |= INTR_STOP_DET;
}

// Flushes the queue and stops an active transfer. The latched TX_ABRT makes IC_DATA_CMD drop new
// commands until IC_CLR_TX_ABRT or IC_CLR_INTR is read, or the controller is disabled or reset.
// Reasons add up in abort_src, and callers refresh the interrupt line.
void abort_transfer(controller &c, uint32_t source)
{
    c.abort_src |= source;
    c.txf.clear();
    if (c.active)
        end_with_stop(c);
    c.hung = false;
    c.latched |= INTR_TX_ABRT;
    cancel_event(c);
}

void schedule(controller &c, uint64_t delay_ns);

// Event callback that runs the command at the front of txf. It sends a start if the bus is idle or
// the direction changes, moves one byte, and schedules itself again while commands remain.
void step(void *arg)
{
    controller &c = *static_cast<controller *>(arg);
    // This event has fired; a handle left here would make schedule() refuse the next step.
    c.event = 0;
    if (!(c.enable & 1) || c.txf.empty() || c.hung || c.held)
        return;
    uint16_t cmd = c.txf.front();
    bool read = (cmd & CMD_READ) != 0;
    // A command in the same direction continues the transfer without a new address, even if IC_TAR
    // was rewritten meanwhile.
    if (!c.active || read != c.cur_read) {
        bool ten = (c.con & CON_10BIT_MASTER) != 0;
        // In 7-bit mode the upper bits of IC_TAR are ignored: 0x20C addresses 0x0C.
        uint16_t addr = uint16_t(c.tar & (ten ? 0x3FF : 0x7F));
        std::string line = std::string(c.active ? "Sr " : "S ") + hex(addr, 2) + (read ? " R" : " W");
        auto it = c.targets.find(addr);
        sim_i2c_target *t = it == c.targets.end() ? nullptr : it->second;
        // A repeated start keeps the count, so nack_data_at counts written bytes over the whole
        // transfer.
        if (!c.active)
            c.written = 0;
        c.active = true;
        c.cur_read = read;
        c.cur_addr = addr;
        c.bytes += ten ? 2 : 1;
        // Arbitration is lost before this start reaches the target. Clearing active first keeps
        // abort_transfer() from producing a stop, so neither a P line nor STOP_DET appears.
        if (t != nullptr && t->faults.lose_arbitration) {
            keep(c.transcript, line + " LOST");
            keep(t->transcript, line + " LOST");
            c.active = false;
            c.cur = nullptr;
            abort_transfer(c, ABRT_LOST);
            update_line(c);
            return;
        }
        // The order matters: a target set to refuse its address never sees start().
        bool ack = t != nullptr && !t->faults.nack_address && t->start(read);
        if (!ack) {
            keep(c.transcript, line + " NACK");
            if (t)
                keep(t->transcript, line + " NACK");
            // Set before the abort so that its stop reaches the refusing target and that target's
            // transcript.
            c.cur = t;
            abort_transfer(c, ten ? ABRT_10ADDR1_NOACK : ABRT_7B_ADDR_NOACK);
            update_line(c);
            return;
        }
        c.cur = t;
        note(c, line);
        // The command stays queued and no event is scheduled, so the transfer remains active
        // without progress. The flag is cleared here because the fault applies once.
        if (t->faults.hang_next) {
            t->faults.hang_next = false;
            c.hung = true;
            update_line(c);
            return;
        }
        // The transfer is already active in this direction, so the delayed step skips the address
        // phase and goes straight to the byte.
        if (t->faults.stretch_next_ns) {
            uint64_t stretch = t->faults.stretch_next_ns;
            t->faults.stretch_next_ns = 0;
            schedule(c, stretch);
            return;
        }
    }
    c.txf.pop_front();
    c.bytes++;
    if (read) {
        uint8_t b = c.cur->read();
        note(c, "R " + hex(b, 2));
        // On overflow the newest byte is lost, though the target has already given it up; the
        // bytes in the FIFO stay.
        if (c.rxf.size() >= SIM_I2C_RX_FIFO_DEPTH)
            c.latched |= INTR_RX_OVER;
        else
            c.rxf.push_back(b);
    } else {
        uint8_t b = uint8_t(cmd);
        // The target receives the byte even when nack_data_at then refuses it. The index counts
        // from 0, so 0 refuses the first data byte.
        bool ack = c.cur->write(b) && c.cur->faults.nack_data_at != c.written;
        c.written++;
        if (!ack) {
            note(c, "W " + hex(b, 2) + " NACK");
            abort_transfer(c, ABRT_TXDATA_NOACK);
            update_line(c);
            return;
        }
        note(c, "W " + hex(b, 2));
    }
    // Without the stop bit the transfer stays open after the FIFO empties, and a later command
    // carries on in it.
    if (cmd & CMD_STOP)
        end_with_stop(c);
    if (!c.txf.empty())
        schedule(c, byte_time_ns(c));
    update_line(c);
}

// Keeps at most one step pending per controller, so a burst of commands does not bring the first
// one forward or run it twice.
void schedule(controller &c, uint64_t delay_ns)
{
    if (c.event == 0)
        c.event = sim_event_after(delay_ns, step, &c);
}

// From idle the first step waits two byte times, for the address and the byte: 7272 ns with the
// reset timing. Calling it with a step pending changes nothing.
void kick(controller &c)
{
    if ((c.enable & 1) && !c.txf.empty() && !c.hung && !c.held)
        schedule(c, c.active ? byte_time_ns(c) : 2 * byte_time_ns(c));
}

// Puts registers and FIFOs back to their reset values but keeps what lies outside the controller:
// targets, transcript, byte count, hold state and SCL history. A held bus therefore stays held
// through a controller reset.
void reset_controller(controller &c)
{
    // Must precede the assignment below, which zeroes the handle and would leave the event
    // impossible to cancel.
    cancel_event(c);
    if (c.active)
        drop_transfer(c);
    auto targets = std::move(c.targets);
    auto transcript = std::move(c.transcript);
    uint64_t bytes = c.bytes;
    bool held = c.held;
    int held_pulses = c.held_pulses, scl_level = c.scl_level, scl_pulses = c.scl_pulses;
    unsigned idx = c.idx;
    c = controller{};
    c.idx = idx;
    c.targets = std::move(targets);
    c.transcript = std::move(transcript);
    c.bytes = bytes;
    c.held = held;
    c.held_pulses = held_pulses;
    c.scl_level = scl_level;
    c.scl_pulses = scl_pulses;
    update_line(c);
}

// Serves the read-to-clear registers, which read as 0. A bit that raw_status() derives from the
// present state is unaffected.
uint32_t clear_bits(controller &c, uint32_t bits)
{
    c.latched &= ~bits;
    update_line(c);
    return 0;
}

// Reads can change state: IC_DATA_CMD pops a received byte, and the IC_CLR registers drop latched
// bits. Offsets not handled here return the stored value.
uint32_t reg_read(void *ctx, uint32_t off, uint32_t stored)
{
    controller &c = *static_cast<controller *>(ctx);
    switch (off) {
    case IC_CON: return c.con;
    case IC_TAR: return c.tar;
    case IC_DATA_CMD: {
        // Reading an empty FIFO returns 0 and latches RX_UNDER.
        if (c.rxf.empty()) {
            c.latched |= INTR_RX_UNDER;
            update_line(c);
            return 0;
        }
        uint8_t b = c.rxf.front();
        c.rxf.pop_front();
        update_line(c);
        return b;
    }
    case IC_SS_SCL_HCNT: return c.ss_h;
    case IC_SS_SCL_LCNT: return c.ss_l;
    case IC_FS_SCL_HCNT: return c.fs_h;
    case IC_FS_SCL_LCNT: return c.fs_l;
    case IC_HS_SCL_HCNT: return c.hs_h;
    case IC_HS_SCL_LCNT: return c.hs_l;
    case IC_INTR_STAT: return raw_status(c) & c.intr_mask;
    case IC_INTR_MASK: return c.intr_mask;
    case IC_RAW_INTR_STAT: return raw_status(c);
    case IC_RX_TL: return c.rx_tl;
    case IC_TX_TL: return c.tx_tl;
    case IC_CLR_INTR:
        c.abort_src = 0;
        return clear_bits(c, INTR_RX_UNDER | INTR_RX_OVER | INTR_TX_OVER | INTR_RD_REQ | INTR_TX_ABRT |
                                 INTR_RX_DONE | INTR_ACTIVITY | INTR_STOP_DET | INTR_START_DET | INTR_GEN_CALL);
    case IC_CLR_RX_UNDER: return clear_bits(c, INTR_RX_UNDER);
    case IC_CLR_RX_OVER: return clear_bits(c, INTR_RX_OVER);
    case IC_CLR_TX_OVER: return clear_bits(c, INTR_TX_OVER);
    case IC_CLR_RD_REQ: return clear_bits(c, INTR_RD_REQ);
    case IC_CLR_TX_ABRT:
        c.abort_src = 0;
        return clear_bits(c, INTR_TX_ABRT);
    case IC_CLR_RX_DONE: return clear_bits(c, INTR_RX_DONE);
    case IC_CLR_ACTIVITY: return clear_bits(c, INTR_ACTIVITY);
    case IC_CLR_STOP_DET: return clear_bits(c, INTR_STOP_DET);
    case IC_CLR_START_DET: return clear_bits(c, INTR_START_DET);
    case IC_CLR_GEN_CALL: return clear_bits(c, INTR_GEN_CALL);
    case IC_ENABLE: return c.enable;
    case IC_STATUS: {
        uint32_t s = 0;
        // Queued commands count as activity even before their start goes out.
        if (c.active || c.held || !c.txf.empty())
            s |= STATUS_ACTIVITY;
        if (c.txf.size() < SIM_I2C_TX_FIFO_DEPTH)
            s |= STATUS_TFNF;
        if (c.txf.empty())
            s |= STATUS_TFE;
        if (!c.rxf.empty())
            s |= STATUS_RFNE;
        return s;
    }
    case IC_TXFLR: return uint32_t(c.txf.size());
    case IC_RXFLR: return uint32_t(c.rxf.size());
    case IC_SDA_HOLD: return c.sda_hold;
    case IC_TX_ABRT_SOURCE: return c.abort_src;
    case IC_ENABLE_STATUS: return c.enable_stuck ? c.enable_shown : c.enable & 1;
    case IC_FS_SPKLEN: return c.fs_spk;
    case IC_HS_SPKLEN: return c.hs_spk;
    // Depths are encoded minus one, so a 64-entry FIFO would read as 63.
    case IC_COMP_PARAM_1: return (SIM_I2C_TX_FIFO_DEPTH - 1) << 16 | (SIM_I2C_RX_FIFO_DEPTH - 1) << 8;
    default: return stored;
    }
}

// Keeps only the implemented bits of each register. The line is refreshed once at the end, since
// the mask, thresholds, enable and FIFO level all feed raw_status().
void reg_write(void *ctx, uint32_t off, uint32_t v)
{
    controller &c = *static_cast<controller *>(ctx);
    switch (off) {
    case IC_CON: c.con = v & 0x7FF; break;
    case IC_TAR: c.tar = v & 0xFFF; break;
    case IC_DATA_CMD:
        // A disabled controller, and one whose abort is not yet cleared, drops commands.
        if (!(c.enable & 1) || (c.latched & INTR_TX_ABRT))
            break;
        // A command for a full FIFO is dropped and latches TX_OVER; those already queued are kept.
        if (c.txf.size() >= SIM_I2C_TX_FIFO_DEPTH) {
            c.latched |= INTR_TX_OVER;
            break;
        }
        c.txf.push_back(uint16_t(v & 0x3FF));
        kick(c);
        break;
    case IC_SS_SCL_HCNT: c.ss_h = v & 0xFFFF; break;
    case IC_SS_SCL_LCNT: c.ss_l = v & 0xFFFF; break;
    case IC_FS_SCL_HCNT: c.fs_h = v & 0xFFFF; break;
    case IC_FS_SCL_LCNT: c.fs_l = v & 0xFFFF; break;
    case IC_HS_SCL_HCNT: c.hs_h = v & 0xFFFF; break;
    case IC_HS_SCL_LCNT: c.hs_l = v & 0xFFFF; break;
    case IC_INTR_MASK: c.intr_mask = v & 0xFFF; break;
    case IC_RX_TL: c.rx_tl = v & 0xFF; break;
    case IC_TX_TL: c.tx_tl = v & 0xFF; break;
    case IC_ENABLE: {
        bool was = c.enable & 1;
        // An abort request counts only if the controller was enabled before this write. Its bit is
        // not stored, so IC_ENABLE reads back without it.
        if ((v & 2) && was)
            abort_transfer(c, ABRT_USER_ABRT);
        c.enable = v & 1;
        if (was && !(v & 1)) {
            cancel_event(c);
            c.txf.clear();
            c.rxf.clear();
            if (c.active)
                end_with_stop(c);
            c.hung = false;
            // Comes after end_with_stop(), which latches STOP_DET; the other way round that bit
            // would outlive the disable. The abort source is left as it is.
            c.latched = 0;
        }
        kick(c);
        break;
    }
    case IC_SDA_HOLD: c.sda_hold = v & 0xFFFF; break;
    case IC_FS_SPKLEN: c.fs_spk = v & 0xFF; break;
    case IC_HS_SPKLEN: c.hs_spk = v & 0xFF; break;
    default: break;   // read-only registers keep their behaviour
    }
    update_line(c);
}

const sim_isp_block_hooks g_hooks = {reg_write, reg_read};

void reset_word_write(void *, uint32_t off, uint32_t v)
{
    if (off == SIM_ISPSS_I2C_RESET)
        sim_i2c_reset_word_written(v);
}


const sim_isp_range g_ranges[] = {{0x00, 0x04}, {0x10, 0x80}, {0x9C, 0xA4}, {0xF4, 0xF4}};
const char *const g_names[SIM_I2C_BUSES] = {"ISP_I2C_1", "ISP_I2C_2", "ISP_I2C_3"};

// A full model reset: unlike reset_controller(), it also forgets targets, transcripts, counters
// and holds, so targets must be attached again afterwards.
void reset()
{
    for (unsigned i = 0; i < SIM_I2C_BUSES; i++) {
        g_ctl[i] = controller{};
        g_ctl[i].idx = i;
        sim_isp_block_add(g_names[i], SIM_I2C_BASE[i], 0x1000, g_ranges, sizeof g_ranges / sizeof g_ranges[0],
                          &g_hooks, &g_ctl[i]);
    }
    // The subsystem control block is shared: this model watches only the
    // controllers' reset word.
    sim_ispss_ctrl_add_write_hook(reset_word_write, nullptr);
}

// Returns null for a bus number out of range; the public functions then do nothing or return a
// neutral value.
controller *bus_ctl(unsigned bus)
{
    return bus < SIM_I2C_BUSES ? &g_ctl[bus] : nullptr;
}

}  // namespace

SIM_MODEL(i2c_bus, SIM_ORDER_ISP + 80, reset);

// Refuses an unknown bus, a null target or an address already taken. The bus keeps the bare
// pointer, so the target must outlive its attachment.
bool sim_i2c_attach(unsigned bus, uint16_t addr, sim_i2c_target *target)
{
    controller *c = bus_ctl(bus);
    if (!c || !target || c->targets.count(addr))
        return false;
    c->targets[addr] = target;
    return true;
}

void sim_i2c_detach(unsigned bus, uint16_t addr)
{
    controller *c = bus_ctl(bus);
    if (!c)
        return;
    auto it = c->targets.find(addr);
    if (it == c->targets.end())
        return;
    if (c->cur == it->second)
        c->cur = nullptr;
    c->targets.erase(it);
}

// The reference is to the live list, which changes as the bus runs.
const std::vector<std::string> &sim_i2c_transcript(unsigned bus)
{
    static const std::vector<std::string> none;
    controller *c = bus_ctl(bus);
    return c ? c->transcript : none;
}

void sim_i2c_transcript_clear(unsigned bus)
{
    if (controller *c = bus_ctl(bus))
        c->transcript.clear();
}

// One limit serves the transcripts of all buses and targets. Zero restores the default, and the
// returned old limit lets a caller put it back.
size_t sim_i2c_transcript_limit(size_t lines)
{
    size_t old = g_transcript_limit;
    g_transcript_limit = lines != 0 ? lines : SIM_I2C_TRANSCRIPT_MAX;
    return old;
}

uint64_t sim_i2c_bus_bytes(unsigned bus)
{
    controller *c = bus_ctl(bus);
    return c ? c->bytes : 0;
}

uint64_t sim_i2c_byte_time_ns(unsigned bus)
{
    controller *c = bus_ctl(bus);
    return c ? byte_time_ns(*c) : 0;
}

// A step already scheduled will find the bus held and leave its command queued. Holding again
// restarts the pulse count.
void sim_i2c_hold_bus(unsigned bus)
{
    if (controller *c = bus_ctl(bus)) {
        c->held = true;
        c->held_pulses = 0;
        update_line(*c);
    }
}

void sim_i2c_enable_stuck(unsigned bus, bool stuck)
{
    if (controller *c = bus_ctl(bus)) {
        c->enable_shown = c->enable & 1;
        c->enable_stuck = stuck;
    }
}

bool sim_i2c_bus_held(unsigned bus)
{
    controller *c = bus_ctl(bus);
    return c && c->held;
}

// Only a low-to-high change counts as a pulse, so writing the same level twice adds none. The
// pulse that reaches SIM_I2C_UNSTICK_PULSES frees the bus and restarts the waiting commands.
void sim_i2c_gpio_scl(unsigned bus, int level)
{
    controller *c = bus_ctl(bus);
    if (!c)
        return;
    level = level ? 1 : 0;
    if (level && !c->scl_level) {
        c->scl_pulses++;
        if (c->held && ++c->held_pulses >= SIM_I2C_UNSTICK_PULSES) {
            c->held = false;
            update_line(*c);
            kick(*c);
        }
    }
    c->scl_level = level;
}

// Shows only the hold, not the data bits of a running transfer; an unknown bus reads high.
int sim_i2c_gpio_sda(unsigned bus)
{
    controller *c = bus_ctl(bus);
    return c && c->held ? 0 : 1;
}

int sim_i2c_gpio_scl_pulses(unsigned bus)
{
    controller *c = bus_ctl(bus);
    return c ? c->scl_pulses : 0;
}

// Acts on each write with a controller's bit set, without comparing it to the previous value; one
// write can reset several controllers.
void sim_i2c_reset_word_written(uint32_t value)
{
    for (unsigned i = 0; i < SIM_I2C_BUSES; i++)
        if (value & SIM_I2C_RESET_BIT[i])
            reset_controller(g_ctl[i]);
}
