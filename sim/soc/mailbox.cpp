// IPC mailbox block at 0xE8582000: the doorbell between the ISP core
// (interface 1) and the application processor (interface 0).
//
// Mailbox n (0..7) has its registers at +0x40 x n:
//   +0x00 source     a sender claims the mailbox by writing its interface bit
//                    while it reads 0; writing the owner's bit again releases it
//   +0x04 dset       destination interfaces (bits OR in)
//   +0x08 dclr       clears destination-status bits
//   +0x0C dstat      destinations a delivered message is still pending for
//   +0x10 mode       a plain word (written 0 at shutdown, read by dumps)
//   +0x14 imask      interrupt mask, one bit per interface (1 = masked)
//   +0x18 iclr       clears the written interfaces' pending interrupt
//   +0x1C send       the source's bit delivers the message to every destination
//                    (their interrupts become pending, dstat = dset); a
//                    destination's bit acknowledges (the source's interrupt
//                    becomes pending)
//   +0x20..+0x3C data 0..7
// Interface i's interrupt status at +0x800 + 8 i + 4: bit n while mailbox n has
// an unmasked interrupt pending for i. Lock register at +0xA00: reads 1 while
// locked; writing SIM_IPC_UNLOCK_VALUE unlocks, writing 0 locks. While locked,
// writes to the mailbox registers are ignored (and reported).
//
// Interrupt lines of the ISP core (interface 1): an acknowledgement pending on
// any mailbox it sends from raises 55; a message pending for it on mailbox 2
// raises 56, on mailbox 3 57. The application processor has no interrupt
// controller here: its model registers a notifier that is called whenever an
// interrupt for interface 0 becomes pending.
#include <cstring>

#include "core/model.h"
#include "sim/soc/mailbox.h"

namespace {

constexpr uint32_t NMBOX = 8;
constexpr uint32_t NIF = 8;
constexpr uint32_t REG_SOURCE = 0x00, REG_DSET = 0x04, REG_DCLR = 0x08, REG_DSTAT = 0x0C, REG_MODE = 0x10,
                   REG_IMASK = 0x14, REG_ICLR = 0x18, REG_SEND = 0x1C, REG_DATA0 = 0x20;
constexpr uint32_t IF_STATUS_BASE = 0x800;
constexpr uint32_t REG_LOCK = 0xA00;
constexpr uint32_t IF_ISP = 1, IF_AP = 0;

struct mbox {
    uint32_t source, dset, dstat, mode, imask;
    uint32_t pending;   // interfaces with an interrupt pending on this mailbox
    uint32_t data[8];
};

struct ipc_state {
    mbox m[NMBOX];
    bool locked;
    sim_mbox_notify_fn notify;
    void *notify_arg;
    uint64_t sends, acks;
    // Bit n: mailbox n has an unmasked interrupt pending for the application
    // processor / for the ISP core; mailbox n's source is the ISP core. Kept
    // current at every change of a mailbox's source, pending set or mask.
    uint32_t vis_ap, vis_isp, src_isp;
    int line_levels;   // levels last driven on lines 55, 56, 57 (bits 0..2); -1: not driven since reset
};

ipc_state s;

uint32_t visible(const mbox &b)
{
    return b.pending & ~b.imask;
}

// After a change of mailbox n's source, pending set or mask.
void refresh(uint32_t n)
{
    const mbox &b = s.m[n];
    const uint32_t bit = 1u << n, v = visible(b);
    s.vis_ap = (v & (1u << IF_AP)) ? s.vis_ap | bit : s.vis_ap & ~bit;
    s.vis_isp = (v & (1u << IF_ISP)) ? s.vis_isp | bit : s.vis_isp & ~bit;
    s.src_isp = b.source == (1u << IF_ISP) ? s.src_isp | bit : s.src_isp & ~bit;
}

uint32_t if_status(uint32_t iface)
{
    if (iface == IF_AP)
        return s.vis_ap;
    if (iface == IF_ISP)
        return s.vis_isp;
    uint32_t st = 0;
    for (uint32_t n = 0; n < NMBOX; n++)
        if (visible(s.m[n]) & (1u << iface))
            st |= 1u << n;
    return st;
}

// Recomputes the ISP core's interrupt lines from the mailbox state.
void update_lines()
{
    const bool ack = (s.vis_isp & s.src_isp) != 0;
    const uint32_t rx = s.vis_isp & ~s.src_isp;
    const bool rx2 = (rx & (1u << 2)) != 0, rx3 = (rx & (1u << 3)) != 0;
    // Only a change goes to the interrupt controller.
    const int levels = (ack ? 1 : 0) | (rx2 ? 2 : 0) | (rx3 ? 4 : 0);
    if (levels == s.line_levels)
        return;
    const int changed = s.line_levels < 0 ? 7 : levels ^ s.line_levels;
    s.line_levels = levels;
    if (changed & 1)
        ack ? sim_irq_raise(SIM_IRQ_MBOX_ACK) : sim_irq_lower(SIM_IRQ_MBOX_ACK);
    if (changed & 2)
        rx2 ? sim_irq_raise(SIM_IRQ_MBOX_RX2) : sim_irq_lower(SIM_IRQ_MBOX_RX2);
    if (changed & 4)
        rx3 ? sim_irq_raise(SIM_IRQ_MBOX_RX3) : sim_irq_lower(SIM_IRQ_MBOX_RX3);
}

void make_pending(uint32_t n, uint32_t ifaces, bool is_ack)
{
    mbox &b = s.m[n];
    uint32_t before = visible(b);
    b.pending |= ifaces;
    refresh(n);
    update_lines();
    if (s.notify && (ifaces & (1u << IF_AP)) && (visible(b) & (1u << IF_AP)) && !(before & (1u << IF_AP)))
        s.notify(n, is_ack, s.notify_arg);
}

// A data register of a mailbox: +0x20..+0x3C, word aligned.
bool is_data(uint32_t off)
{
    return off < NMBOX * 0x40 && (off & 0x23) == REG_DATA0;
}

uint32_t ipc_read(void *, uint32_t off)
{
    if (is_data(off))   // eight of them a message, each way
        return s.m[off / 0x40].data[(off & 0x1F) / 4];
    if (off < NMBOX * 0x40) {
        const mbox &b = s.m[off / 0x40];
        uint32_t r = off % 0x40;
        switch (r) {
        case REG_SOURCE: return b.source;
        case REG_DSET: return b.dset;
        case REG_DSTAT: return b.dstat;
        case REG_MODE: return b.mode;
        case REG_IMASK: return b.imask;
        default:
            if (r >= REG_DATA0 && (r & 3) == 0)
                return b.data[(r - REG_DATA0) / 4];
            break;
        }
    } else if (off >= IF_STATUS_BASE && off < IF_STATUS_BASE + 8 * NIF && (off & 7) == 4) {
        return if_status((off - IF_STATUS_BASE) / 8);
    } else if (off == REG_LOCK) {
        return s.locked ? 1 : 0;
    }
    sim_bus_note_unmodelled(SIM_IPC_BASE + off, 0, false);
    return 0;
}

void write_mbox(uint32_t n, uint32_t r, uint32_t v)
{
    mbox &b = s.m[n];
    switch (r) {
    case REG_SOURCE:
        if (b.source == 0) {
            if (v != 0 && (v & (v - 1)) == 0) {
                b.source = v;
                refresh(n);
            } else
                sim_report("ipc: mailbox %u claimed with 0x%x (one interface bit expected)", n, v);
        } else if (v == b.source) {
            // Release: the mailbox forgets everything about the last message.
            std::memset(&b, 0, sizeof b);
            b.imask = 0x7F;
            refresh(n);
            update_lines();
        } else {
            sim_report("ipc: mailbox %u owned by 0x%x, claim by 0x%x ignored", n, b.source, v);
        }
        return;
    case REG_DSET: b.dset |= v; return;
    case REG_DCLR: b.dstat &= ~v; return;
    case REG_MODE: b.mode = v; return;
    case REG_IMASK:
        b.imask = v;
        refresh(n);
        update_lines();
        return;
    case REG_ICLR:
        b.pending &= ~v;
        refresh(n);
        update_lines();
        return;
    case REG_SEND:
        if (b.source != 0 && v == b.source) {
            if (b.dset == 0) {
                sim_report("ipc: mailbox %u sent without a destination", n);
                return;
            }
            s.sends++;
            b.dstat = b.dset;
            make_pending(n, b.dset, false);
        } else if (v != 0 && (v & b.dset) == v) {
            s.acks++;
            make_pending(n, b.source, true);
        } else {
            sim_report("ipc: mailbox %u send register written with 0x%x (source 0x%x, destinations 0x%x)", n, v,
                       b.source, b.dset);
        }
        return;
    default:
        if (r >= REG_DATA0 && (r & 3) == 0) {
            b.data[(r - REG_DATA0) / 4] = v;
            return;
        }
        break;
    }
    sim_bus_note_unmodelled(SIM_IPC_BASE + n * 0x40 + r, v, true);
}

void ipc_write(void *, uint32_t off, uint32_t v)
{
    if (is_data(off) && !s.locked) {
        s.m[off / 0x40].data[(off & 0x1F) / 4] = v;
        return;
    }
    if (off == REG_LOCK) {
        if (v == SIM_IPC_UNLOCK_VALUE)
            s.locked = false;
        else if (v == 0)
            s.locked = true;
        else
            sim_report("ipc: lock register written with 0x%x", v);
        return;
    }
    if (off < NMBOX * 0x40) {
        if (s.locked) {
            sim_report("ipc: write of 0x%x to +0x%x while the block is locked (ignored)", v, off);
            return;
        }
        write_mbox(off / 0x40, off % 0x40, v);
        return;
    }
    sim_bus_note_unmodelled(SIM_IPC_BASE + off, v, true);
}

const sim_reg_ops ipc_ops = {ipc_read, ipc_write};

void reset()
{
    sim_mbox_notify_fn fn = s.notify;
    void *arg = s.notify_arg;
    std::memset(&s, 0, sizeof s);
    // The notifier belongs to whoever models the application processor and
    // survives a board reset; it is replaced or cleared explicitly.
    s.notify = fn;
    s.notify_arg = arg;
    for (mbox &b : s.m)
        b.imask = 0x7F;
    s.locked = true;
    s.line_levels = -1;
    sim_bus_map(SIM_IPC_BASE, 0x1000, "ipc-mailbox", &ipc_ops, nullptr);
}

}  // namespace

SIM_MODEL(mailbox, SIM_ORDER_PERIPHERALS + 3, reset);

void sim_mailbox_set_ap_notify(sim_mbox_notify_fn fn, void *arg)
{
    s.notify = fn;
    s.notify_arg = arg;
}

sim_mailbox_stats sim_mailbox_get_stats()
{
    return sim_mailbox_stats{s.sends, s.acks};
}
