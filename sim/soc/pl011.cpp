// ARM PrimeCell PL011-type UART at 0xFFF32000 (the console), receive
// interrupt 58.
//
// Transmit: characters written to the data register go into the transmit FIFO
// and leave at once while the UART and its transmitter are enabled (the
// transmitter is infinitely fast, like the CPU); they are appended to
// sim_uart_output() and passed to the transmit hook. Characters written while
// the transmitter is off wait in the FIFO (32 deep, 1 without FIFOs) and go
// out when it is enabled; writes to a full FIFO are lost.
//
// Receive: sim_uart_input() queues characters on the line. While the UART and
// its receiver are enabled they arrive one per character time at the
// programmed baud rate (UARTCLK 19.2 MHz); while the receiver is off they wait
// on the line. A character arriving at a full FIFO is lost (overrun). The
// receive interrupt follows the FIFO trigger level, the receive time-out
// interrupt comes 32 bit times after the last character while the FIFO is not
// empty; the interrupt line is (raw status AND mask) != 0.
#include <deque>
#include <string>

#include "core/model.h"
#include "sim/soc/pl011.h"

namespace {

constexpr uint64_t UARTCLK_HZ = 19200000;

constexpr uint32_t CR_UARTEN = 1u << 0, CR_TXE = 1u << 8, CR_RXE = 1u << 9;
constexpr uint32_t LCRH_PEN = 1u << 1, LCRH_STP2 = 1u << 3, LCRH_FEN = 1u << 4;
constexpr uint32_t FR_BUSY = 1u << 3, FR_RXFE = 1u << 4, FR_TXFF = 1u << 5, FR_RXFF = 1u << 6,
                   FR_TXFE = 1u << 7;
constexpr uint32_t INT_RX = 1u << 4, INT_TX = 1u << 5, INT_RT = 1u << 6, INT_OE = 1u << 10;
constexpr uint32_t INT_ALL = 0x7FF;
constexpr uint16_t DR_OE = 1u << 11;
constexpr uint32_t RSR_OE = 1u << 3;

// A FIFO of the UART: at most 32 entries.
template <typename T>
struct fifo {
    T slot[32];
    uint32_t head, count;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T front() const { return slot[head]; }
    void pop_front()
    {
        head = (head + 1) & 31;
        count--;
    }
    void push_back(T v)
    {
        slot[(head + count) & 31] = v;
        count++;
    }
    void clear() { head = count = 0; }
};

struct pl011_state {
    uint32_t cr, lcrh, ibrd, fbrd, ifls, imsc, ris, rsr, dmacr, ilpr;
    uint32_t vendor[4];   // 0x6C .. 0x78
    fifo<uint8_t> tx;
    fifo<uint16_t> rx;
    std::deque<char> line;   // characters not yet received
    bool overrun_pending;
    uint64_t deliver_event, timeout_event;
    bool tx_full_noted, overrun_noted;
    int line_level;   // last level driven on the interrupt line; -1: not driven since reset
    uint32_t fr;      // the flag register, kept current with the FIFOs and the FIFO enable
    // Transmitted characters: the last ones wait in `pending` and join
    // `output` when someone reads it (or `pending` is full).
    std::string output;
    char pending[256];
    uint32_t npending;
    uint64_t flag_reads;   // reads of the flag register since the reset
};

pl011_state u;
sim_uart_tx_hook tx_hook;
void *tx_hook_arg;

size_t depth() { return (u.lcrh & LCRH_FEN) ? 32 : 1; }

// After a change of either FIFO's size or of the FIFO enable.
void update_fr()
{
    const size_t tx = u.tx.size(), rx = u.rx.size(), d = depth();
    uint32_t fr = tx != 0 ? FR_BUSY : FR_TXFE;
    if (rx == 0)
        fr |= FR_RXFE;
    if (tx >= d)
        fr |= FR_TXFF;
    if (rx >= d)
        fr |= FR_RXFF;
    u.fr = fr;
}

void flush_output()
{
    u.output.append(u.pending, u.npending);
    u.npending = 0;
}

void put_output(char c)
{
    if (u.npending == sizeof u.pending)
        flush_output();
    u.pending[u.npending++] = c;
}

size_t trigger_level(uint32_t sel)
{
    static const size_t levels[8] = {4, 8, 16, 24, 28, 28, 28, 28};
    return levels[sel & 7];
}

uint64_t bit_ns()
{
    uint64_t div = uint64_t(u.ibrd & 0xFFFF) * 64 + (u.fbrd & 0x3F);
    if (div == 0)
        div = 10 * 64 + 27;   // not programmed yet: 115200 baud
    return div * 1000000000ull / (4 * UARTCLK_HZ);   // 16 * div / 64 clocks per bit
}

uint64_t char_ns()
{
    uint32_t bits = 1 + 5 + ((u.lcrh >> 5) & 3) + ((u.lcrh & LCRH_PEN) ? 1 : 0) + ((u.lcrh & LCRH_STP2) ? 2 : 1);
    return bits * bit_ns();
}

void update_line()
{
    // Only a change goes to the interrupt controller: every transmitted
    // character comes here with the line as it was.
    const int level = (u.ris & u.imsc & INT_ALL) ? 1 : 0;
    if (level == u.line_level)
        return;
    u.line_level = level;
    if (level)
        sim_irq_raise(SIM_IRQ_UART);
    else
        sim_irq_lower(SIM_IRQ_UART);
}

bool tx_on() { return (u.cr & CR_UARTEN) && (u.cr & CR_TXE); }
bool rx_on() { return (u.cr & CR_UARTEN) && (u.cr & CR_RXE); }

void transmit()
{
    if (!tx_on() || u.tx.empty())
        return;
    while (!u.tx.empty()) {
        char c = char(u.tx.front());
        u.tx.pop_front();
        put_output(c);
        if (tx_hook)
            tx_hook(c, tx_hook_arg);
    }
    update_fr();
    u.ris |= INT_TX;   // the FIFO drained through its trigger level
}

void deliver(void *);

void schedule_delivery()
{
    if (u.deliver_event || u.line.empty() || !rx_on())
        return;
    u.deliver_event = sim_event_after(char_ns(), deliver, nullptr);
}

void receive_timeout(void *)
{
    u.timeout_event = 0;
    if (!u.rx.empty()) {
        u.ris |= INT_RT;
        update_line();
    }
}

void deliver(void *)
{
    u.deliver_event = 0;
    if (!rx_on() || u.line.empty())
        return;
    uint8_t c = uint8_t(u.line.front());
    u.line.pop_front();
    if (u.rx.size() >= depth()) {
        u.rsr |= RSR_OE;
        u.ris |= INT_OE;
        u.overrun_pending = true;
        if (!u.overrun_noted) {
            u.overrun_noted = true;
            sim_report("uart: receive FIFO overrun, character 0x%02x lost", c);
        }
    } else {
        u.rx.push_back(uint16_t(c | (u.overrun_pending ? DR_OE : 0)));
        u.overrun_pending = false;
        if (!(u.lcrh & LCRH_FEN) || u.rx.size() >= trigger_level(u.ifls >> 3))
            u.ris |= INT_RX;
        update_fr();
    }
    if (u.timeout_event)
        sim_event_cancel(u.timeout_event);
    u.timeout_event = sim_event_after(32 * bit_ns(), receive_timeout, nullptr);
    update_line();
    schedule_delivery();
}

uint32_t read_dr()
{
    if (u.rx.empty())
        return 0;
    uint16_t v = u.rx.front();
    u.rx.pop_front();
    update_fr();
    if (u.rx.empty())
        u.ris &= ~(INT_RX | INT_RT);
    else if ((u.lcrh & LCRH_FEN) && u.rx.size() < trigger_level(u.ifls >> 3))
        u.ris &= ~INT_RX;
    update_line();
    return v;
}

void write_dr(uint32_t v)
{
    if (tx_on() && u.tx.empty()) {
        // The common case: the character leaves at once, the FIFO stays
        // empty. The transmit interrupt is raised already unless this is the
        // first character since it was cleared.
        const char c = char(uint8_t(v));
        put_output(c);
        if (tx_hook)
            tx_hook(c, tx_hook_arg);
        if (!(u.ris & INT_TX)) {
            u.ris |= INT_TX;
            update_line();
        }
        return;
    }
    if (u.tx.size() >= depth()) {
        if (!u.tx_full_noted) {
            u.tx_full_noted = true;
            sim_report("uart: write to a full transmit FIFO (transmitter off), character 0x%02x lost", v & 0xFF);
        }
        return;
    }
    u.tx.push_back(uint8_t(v));
    update_fr();
    if (tx_on())
        u.ris &= ~INT_TX;
    transmit();
    update_line();
}

uint32_t uart_read(void *, uint32_t off)
{
    if (off == 0x18) {   // the flag register: every character's poll
        u.flag_reads++;
        return u.fr;
    }
    switch (off) {
    case 0x00: return read_dr();
    case 0x04: return u.rsr;
    case 0x20: return u.ilpr;
    case 0x24: return u.ibrd;
    case 0x28: return u.fbrd;
    case 0x2C: return u.lcrh;
    case 0x30: return u.cr;
    case 0x34: return u.ifls;
    case 0x38: return u.imsc;
    case 0x3C: return u.ris;
    case 0x40: return u.ris & u.imsc;
    case 0x44: return 0;   // write-only
    case 0x48: return u.dmacr;
    case 0x6C: case 0x70: case 0x74: case 0x78: return u.vendor[(off - 0x6C) / 4];
    }
    static const uint8_t ids[8] = {0x11, 0x10, 0x34, 0x00, 0x0D, 0xF0, 0x05, 0xB1};
    if (off >= 0xFE0 && off < 0x1000)
        return ids[(off - 0xFE0) / 4];
    sim_bus_note_unmodelled(SIM_UART_BASE + off, 0, false);
    return 0;
}

void uart_write(void *, uint32_t off, uint32_t v)
{
    if (off == 0x00) {   // every character
        write_dr(v);
        return;
    }
    switch (off) {
    case 0x04: u.rsr = 0; return;   // error clear
    case 0x18: return;              // read-only
    case 0x20: u.ilpr = v & 0xFF; return;
    case 0x24: u.ibrd = v & 0xFFFF; return;
    case 0x28: u.fbrd = v & 0x3F; return;
    case 0x2C:
        u.lcrh = v & 0xFF;
        update_fr();
        return;
    case 0x30:
        u.cr = v & 0xFF87;
        transmit();
        schedule_delivery();
        update_line();
        return;
    case 0x34: u.ifls = v & 0x3F; return;
    case 0x38: u.imsc = v & INT_ALL; update_line(); return;
    case 0x3C: case 0x40: return;   // read-only
    case 0x44: u.ris &= ~(v & INT_ALL); update_line(); return;
    case 0x48: u.dmacr = v & 7; return;
    case 0x6C: case 0x70: case 0x74: case 0x78: u.vendor[(off - 0x6C) / 4] = v; return;
    }
    if (off >= 0xFE0 && off < 0x1000)
        return;
    sim_bus_note_unmodelled(SIM_UART_BASE + off, v, true);
}

const sim_reg_ops uart_ops = {uart_read, uart_write};

void reset()
{
    u.cr = 0x300;   // transmitter and receiver enabled, UART disabled
    u.lcrh = u.ibrd = u.fbrd = u.imsc = u.ris = u.rsr = u.dmacr = u.ilpr = 0;
    u.ifls = 0x12;
    for (uint32_t &w : u.vendor)
        w = 0;
    u.tx.clear();
    u.rx.clear();
    u.line.clear();
    u.overrun_pending = false;
    u.deliver_event = u.timeout_event = 0;
    u.tx_full_noted = u.overrun_noted = false;
    u.line_level = -1;
    u.output.clear();
    u.npending = 0;
    u.flag_reads = 0;
    update_fr();
    sim_bus_map(SIM_UART_BASE, 0x1000, "uart", &uart_ops, nullptr);
}

}  // namespace

SIM_MODEL(pl011, SIM_ORDER_PERIPHERALS, reset);

const std::string &sim_uart_output()
{
    flush_output();
    return u.output;
}

void sim_uart_clear_output()
{
    u.output.clear();
    u.npending = 0;
}

void sim_uart_input(const std::string &text)
{
    for (char c : text)
        u.line.push_back(c);
    schedule_delivery();
}

void sim_uart_set_tx_hook(sim_uart_tx_hook fn, void *arg)
{
    tx_hook = fn;
    tx_hook_arg = arg;
}

uint64_t sim_uart_flag_reads()
{
    return u.flag_reads;
}
