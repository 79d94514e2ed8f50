// GIC-400-style interrupt controller of the ISP core: the distributor at
// GIC base + 0x1000 and the CPU interface of core 0 at + 0x2000.
//
// 512 interrupt ids; 32 priority levels (priority bits [7:3]); one CPU.
// Pending state: a latch (set by an edge on an edge-triggered line, by
// ISPENDR or by an SGI) plus, for level-sensitive interrupts, the line itself.
// The CPU interface acknowledges the highest-priority pending, enabled,
// inactive interrupt whose priority is above both the priority mask and the
// running priority (group priority by the binary point), so equal priorities
// never nest. Acknowledge and end of interrupt keep a stack of the active
// priorities; the running priority is the highest on it.
#include <cstring>

#include "core/model.h"
#include "sim/soc/gic.h"

namespace {

constexpr uint32_t NIRQ = 512;
constexpr uint32_t NW = NIRQ / 32;
constexpr uint32_t SPURIOUS = 1023;
constexpr uint32_t GROUP1_NOT_ACKED = 1022;
constexpr uint8_t PRIO_MASK = 0xF8;   // implemented priority bits

// CPU interface control bits (secure view).
constexpr uint32_t CC_EN_GRP0 = 1u << 0, CC_EN_GRP1 = 1u << 1, CC_ACKCTL = 1u << 2, CC_FIQEN = 1u << 3,
                   CC_CBPR = 1u << 4, CC_EOIMODE = 1u << 9;

struct active_entry {
    uint32_t id;
    uint32_t group_prio;
};

struct gic_state {
    // distributor
    uint32_t dctlr;
    uint32_t group[NW], enabled[NW], latch[NW], line[NW], active[NW], edge[NW];
    uint32_t icfgr[NIRQ / 16];
    uint8_t prio[NIRQ], target[NIRQ];
    // CPU interface
    uint32_t cctlr, pmr, bpr, abpr;
    // Active priorities, lowest value (highest priority) on top. An
    // acknowledge needs a priority above the running one, so the entries
    // strictly rise in priority and never outnumber the 32 levels.
    active_entry stack[32];
    uint32_t depth;
    uint32_t running;   // running priority: the highest on the stack, 0x100 when idle
    uint32_t best;      // the candidate the IRQ output was worked out from
    uint64_t acks;
    bool fiq_noted;
    // bit i: some interrupt of word i is pending, enabled and not active
    // (the words the candidate search has to look at)
    uint32_t cand_words;
};

gic_state g;

// Whether core 0's IRQ is asserted is kept for the CPU port's frequent checks
// (sim_cpu_irq_asserted); any change of state makes it unknown until the
// next check works it out again.
inline void state_changed() { sim_gic_irq_out = SIM_GIC_IRQ_UNKNOWN; }

inline bool bit(const uint32_t *w, uint32_t id) { return (w[id / 32] >> (id % 32)) & 1; }
inline uint32_t pending_word(uint32_t i) { return g.latch[i] | (g.line[i] & ~g.edge[i]); }

// Keeps cand_words in step after word i of the latch, line, edge, enabled or
// active bits changed.
inline void note_word(uint32_t i)
{
    if (pending_word(i) & g.enabled[i] & ~g.active[i])
        g.cand_words |= 1u << i;
    else
        g.cand_words &= ~(1u << i);
}

uint32_t group_mask(uint32_t id)
{
    bool grp1 = bit(g.group, id);
    if (!grp1 || (g.cctlr & CC_CBPR))
        return (0xFFu << (g.bpr + 1)) & 0xFF;
    return (0xFFu << g.abpr) & 0xFF;
}

// Recomputed whenever the stack of active priorities changes.
void note_running()
{
    uint32_t r = 0x100;   // idle
    for (uint32_t i = 0; i < g.depth; i++)
        if (g.stack[i].group_prio < r)
            r = g.stack[i].group_prio;
    g.running = r;
}

inline uint32_t running_priority() { return g.running; }

// Highest-priority interrupt the distributor forwards to core 0 and the CPU
// interface signals as IRQ (ignoring the masks); SPURIOUS when none.
uint32_t best_candidate()
{
    uint32_t best = SPURIOUS;
    uint32_t best_prio = 0x100;
    for (uint32_t words = g.cand_words; words; words &= words - 1) {
        uint32_t i = __builtin_ctz(words);
        uint32_t w = pending_word(i) & g.enabled[i] & ~g.active[i];
        while (w) {
            uint32_t b = __builtin_ctz(w);
            w &= w - 1;
            uint32_t id = i * 32 + b;
            bool grp1 = bit(g.group, id);
            if (!(g.dctlr & (grp1 ? 2u : 1u)))
                continue;
            if (!(g.cctlr & (grp1 ? CC_EN_GRP1 : CC_EN_GRP0)))
                continue;
            if (id >= 32 && !(g.target[id] & 1))
                continue;
            if (!grp1 && (g.cctlr & CC_FIQEN)) {
                if (!g.fiq_noted) {
                    g.fiq_noted = true;
                    sim_report("gic: group-0 interrupt %u would be an FIQ (not modelled)", id);
                }
                continue;
            }
            if (g.prio[id] < best_prio) {
                best_prio = g.prio[id];
                best = id;
            }
        }
    }
    return best;
}

bool signalled(uint32_t id)
{
    if (id == SPURIOUS)
        return false;
    if (g.prio[id] >= g.pmr)
        return false;
    return (g.prio[id] & group_mask(id)) < running_priority();
}

void set_edge_bits(uint32_t k)
{
    for (uint32_t j = 0; j < 16; j++) {
        uint32_t id = k * 16 + j;
        uint32_t m = 1u << (id % 32);
        if ((g.icfgr[k] >> (2 * j + 1)) & 1)
            g.edge[id / 32] |= m;
        else
            g.edge[id / 32] &= ~m;
    }
    note_word(k / 2);
}

uint32_t acknowledge()
{
    // The port looked at the IRQ output just before the read: use what it
    // worked out while nothing changed since.
    uint32_t id;
    if (sim_gic_irq_out == SIM_GIC_IRQ_UNKNOWN) {
        id = best_candidate();
        if (!signalled(id))
            return SPURIOUS;
    } else if (sim_gic_irq_out == 0) {
        return SPURIOUS;
    } else {
        id = g.best;
    }
    if (bit(g.group, id) && !(g.cctlr & CC_ACKCTL))
        return GROUP1_NOT_ACKED;
    uint32_t m = 1u << (id % 32);
    g.latch[id / 32] &= ~m;
    g.active[id / 32] |= m;
    note_word(id / 32);
    if (g.depth < 32) {
        g.stack[g.depth++] = active_entry{id, g.prio[id] & group_mask(id)};
    } else {
        sim_report("gic: more active priorities than levels (interrupt %u)", id);
    }
    note_running();
    g.acks++;
    state_changed();
    return id;   // SGIs come from CPU 0: source field 0
}

void end_of_interrupt(uint32_t value)
{
    state_changed();
    uint32_t id = value & 0x3FF;
    if (id >= 1020)
        return;   // acknowledging a spurious read
    for (uint32_t i = g.depth; i-- > 0;) {
        if (g.stack[i].id == id) {
            if (i + 1 != g.depth)
                sim_report("gic: end of interrupt %u out of order", id);
            for (uint32_t j = i + 1; j < g.depth; j++)
                g.stack[j - 1] = g.stack[j];
            g.depth--;
            note_running();
            if (!(g.cctlr & CC_EOIMODE)) {
                g.active[id / 32] &= ~(1u << (id % 32));
                note_word(id / 32);
            }
            return;
        }
    }
    sim_report("gic: end of interrupt %u that was not acknowledged", id);
}

// ---- distributor ----

uint32_t dist_read(void *, uint32_t off)
{
    uint32_t i = (off & 0x7F) / 4;   // word index inside a 0x80-byte bank
    if (off == 0x000)
        return g.dctlr;
    if (off == 0x004)
        return 0x0400 | (NW - 1);   // security extensions, one CPU, 512 ids
    if (off == 0x008)
        return 0x0200143B;
    if (off >= 0x080 && off < 0x100)
        return i < NW ? g.group[i] : 0;
    if (off >= 0x100 && off < 0x200)
        return i < NW ? g.enabled[i] : 0;
    if (off >= 0x200 && off < 0x300)
        return i < NW ? pending_word(i) : 0;
    if (off >= 0x300 && off < 0x400)
        return i < NW ? g.active[i] : 0;
    if (off >= 0x400 && off < 0x800) {
        uint32_t id = off - 0x400;
        if (id >= NIRQ)
            return 0;
        return g.prio[id] | g.prio[id + 1] << 8 | g.prio[id + 2] << 16 | uint32_t(g.prio[id + 3]) << 24;
    }
    if (off >= 0x800 && off < 0xC00) {
        uint32_t id = off - 0x800;
        if (id >= NIRQ)
            return 0;
        if (id < 32)
            return 0x01010101;
        return g.target[id] | g.target[id + 1] << 8 | g.target[id + 2] << 16 | uint32_t(g.target[id + 3]) << 24;
    }
    if (off >= 0xC00 && off < 0xD00) {
        uint32_t k = (off - 0xC00) / 4;
        return k < NIRQ / 16 ? g.icfgr[k] : 0;
    }
    if (off == 0xF00)
        return 0;   // write-only
    if (off >= 0xF10 && off < 0xF30) {
        uint32_t first = ((off - 0xF10) % 0x10);   // SGI number of byte 0
        uint32_t v = 0;
        for (uint32_t b = 0; b < 4; b++)
            if ((g.latch[0] >> (first + b)) & 1)
                v |= 1u << (8 * b);
        return v;
    }
    static const uint8_t ids[12] = {0x04, 0, 0, 0, 0x90, 0xB4, 0x2B, 0x00, 0x0D, 0xF0, 0x05, 0xB1};
    if (off >= 0xFD0 && off < 0x1000)
        return ids[(off - 0xFD0) / 4];
    sim_bus_note_unmodelled(SIM_GIC_BASE + 0x1000 + off, 0, false);
    return 0;
}

void send_sgi(uint32_t v)
{
    uint32_t id = v & 0xF;
    uint32_t filter = (v >> 24) & 3;
    uint32_t list = (v >> 16) & 0xFF;
    bool to_self = (filter == 0 && (list & 1)) || filter == 2;
    if (filter == 3)
        sim_report("gic: SGI register written with reserved filter (0x%08x)", v);
    if (to_self) {
        g.latch[0] |= 1u << id;
        note_word(0);
    }
}

void dist_write(void *, uint32_t off, uint32_t v)
{
    state_changed();
    uint32_t i = (off & 0x7F) / 4;
    if (off == 0x000) {
        g.dctlr = v & 3;
        return;
    }
    if (off == 0x004 || off == 0x008 || (off >= 0xFD0 && off < 0x1000))
        return;   // read-only
    if (off >= 0x080 && off < 0x100) {
        if (i < NW)
            g.group[i] = v;
        return;
    }
    if (off >= 0x100 && off < 0x180) {
        if (i < NW) {
            g.enabled[i] |= v;
            note_word(i);
        }
        return;
    }
    if (off >= 0x180 && off < 0x200) {
        if (i < NW) {
            g.enabled[i] &= ~(i == 0 ? v & 0xFFFF0000u : v);   // SGIs stay enabled
            note_word(i);
        }
        return;
    }
    if (off >= 0x200 && off < 0x280) {
        if (i < NW) {
            g.latch[i] |= (i == 0 ? v & 0xFFFF0000u : v);   // SGIs pend through 0xF20 only
            note_word(i);
        }
        return;
    }
    if (off >= 0x280 && off < 0x300) {
        if (i < NW) {
            g.latch[i] &= ~(i == 0 ? v & 0xFFFF0000u : v);
            note_word(i);
        }
        return;
    }
    if (off >= 0x300 && off < 0x380) {
        if (i < NW) {
            g.active[i] |= v;
            note_word(i);
        }
        return;
    }
    if (off >= 0x380 && off < 0x400) {
        if (i < NW) {
            g.active[i] &= ~v;
            note_word(i);
        }
        return;
    }
    if (off >= 0x400 && off < 0x800) {
        uint32_t id = off - 0x400;
        if (id < NIRQ)
            for (uint32_t b = 0; b < 4; b++)
                g.prio[id + b] = uint8_t(v >> (8 * b)) & PRIO_MASK;
        return;
    }
    if (off >= 0x800 && off < 0xC00) {
        uint32_t id = off - 0x800;
        if (id >= 32 && id < NIRQ)
            for (uint32_t b = 0; b < 4; b++)
                g.target[id + b] = uint8_t(v >> (8 * b)) & 1;   // one CPU
        return;
    }
    if (off >= 0xC00 && off < 0xD00) {
        uint32_t k = (off - 0xC00) / 4;
        if (k >= 1 && k < NIRQ / 16) {   // ICFGR0 (SGIs, always edge) is read-only
            g.icfgr[k] = v & 0xAAAAAAAAu;
            set_edge_bits(k);
        }
        return;
    }
    if (off == 0xF00) {
        send_sgi(v);
        return;
    }
    if (off >= 0xF10 && off < 0xF30) {
        bool set = off >= 0xF20;
        uint32_t first = (off - 0xF10) % 0x10;
        for (uint32_t b = 0; b < 4; b++) {
            if (!((v >> (8 * b)) & 1))
                continue;
            if (set)
                g.latch[0] |= 1u << (first + b);
            else
                g.latch[0] &= ~(1u << (first + b));
        }
        note_word(0);
        return;
    }
    sim_bus_note_unmodelled(SIM_GIC_BASE + 0x1000 + off, v, true);
}

// ---- CPU interface ----

uint32_t cpu_read(void *, uint32_t off)
{
    switch (off) {
    case 0x00: return g.cctlr;
    case 0x04: return g.pmr;
    case 0x08: return g.bpr;
    case 0x0C: return acknowledge();
    case 0x10: return 0;   // write-only
    case 0x14: {
        uint32_t r = running_priority();
        return r > 0xFF ? 0xFF : r;
    }
    case 0x18: return best_candidate();
    case 0x1C: return g.abpr;
    case 0xD0: {
        uint32_t apr = 0;
        for (uint32_t i = 0; i < g.depth; i++)
            apr |= 1u << (g.stack[i].group_prio >> 3);
        return apr;
    }
    case 0xFC: return 0x0202143B;
    case 0x1000: return 0;   // write-only
    }
    sim_bus_note_unmodelled(SIM_GIC_BASE + 0x2000 + off, 0, false);
    return 0;
}

void cpu_write(void *, uint32_t off, uint32_t v)
{
    state_changed();
    switch (off) {
    case 0x00: g.cctlr = v & 0x7FF; return;
    case 0x04: g.pmr = v & PRIO_MASK; return;
    case 0x08: g.bpr = (v & 7) < 2 ? 2 : (v & 7); return;
    case 0x0C: case 0x14: case 0x18: case 0xFC: return;   // read-only
    case 0x10: end_of_interrupt(v); return;
    case 0x1C: g.abpr = (v & 7) < 3 ? 3 : (v & 7); return;
    case 0xD0: return;   // active priorities follow acknowledge/EOI only
    case 0x1000: {
        uint32_t id = v & 0x3FF;
        if (id < NIRQ) {
            g.active[id / 32] &= ~(1u << (id % 32));
            note_word(id / 32);
        }
        return;
    }
    }
    sim_bus_note_unmodelled(SIM_GIC_BASE + 0x2000 + off, v, true);
}

const sim_reg_ops dist_ops = {dist_read, dist_write};
const sim_reg_ops cpu_ops = {cpu_read, cpu_write};

void reset()
{
    g.dctlr = 0;
    memset(g.group, 0, sizeof g.group);
    memset(g.enabled, 0, sizeof g.enabled);
    memset(g.latch, 0, sizeof g.latch);
    memset(g.line, 0, sizeof g.line);
    memset(g.active, 0, sizeof g.active);
    memset(g.edge, 0, sizeof g.edge);
    memset(g.icfgr, 0, sizeof g.icfgr);
    memset(g.prio, 0, sizeof g.prio);
    memset(g.target, 0, sizeof g.target);
    g.enabled[0] = 0xFFFF;        // SGIs are always enabled
    g.cand_words = 0;
    g.icfgr[0] = 0xAAAAAAAAu;     // and edge-triggered
    set_edge_bits(0);
    g.cctlr = 0;
    g.pmr = 0;
    g.bpr = 2;
    g.abpr = 3;
    g.depth = 0;
    note_running();
    g.acks = 0;
    g.fiq_noted = false;
    state_changed();
    sim_bus_map(SIM_GIC_BASE + 0x1000, 0x1000, "gic-distributor", &dist_ops, nullptr);
    sim_bus_map(SIM_GIC_BASE + 0x2000, 0x2000, "gic-cpu", &cpu_ops, nullptr);
}

}  // namespace

SIM_MODEL(gic, SIM_ORDER_INTERRUPTS + 1, reset);

void sim_irq_raise(uint32_t irq)
{
    if (irq < 16 || irq >= NIRQ) {
        sim_report("gic: raise of line %u, which is not a peripheral interrupt", irq);
        return;
    }
    uint32_t m = 1u << (irq % 32);
    uint32_t &l = g.line[irq / 32];
    if (l & m)
        return;
    if (g.edge[irq / 32] & m)
        g.latch[irq / 32] |= m;   // rising edge
    l |= m;
    note_word(irq / 32);
    state_changed();
}

void sim_irq_lower(uint32_t irq)
{
    if (irq < 16 || irq >= NIRQ) {
        sim_report("gic: lower of line %u, which is not a peripheral interrupt", irq);
        return;
    }
    uint32_t m = 1u << (irq % 32);
    if (g.line[irq / 32] & m) {
        g.line[irq / 32] &= ~m;
        note_word(irq / 32);
        state_changed();
    }
}

uint8_t sim_gic_irq_out = SIM_GIC_IRQ_UNKNOWN;

bool sim_gic_irq_work_out()
{
    if (g.cand_words == 0) {   // nothing pending, enabled and inactive
        g.best = SPURIOUS;
        sim_gic_irq_out = 0;
        return false;
    }
    g.best = best_candidate();
    bool asserted = signalled(g.best);
    sim_gic_irq_out = asserted ? 1 : 0;
    return asserted;
}

sim_gic_irq_state sim_gic_state(uint32_t irq)
{
    sim_gic_irq_state s{};
    if (irq >= NIRQ)
        return s;
    s.enabled = bit(g.enabled, irq);
    s.pending = (pending_word(irq / 32) >> (irq % 32)) & 1;
    s.active = bit(g.active, irq);
    s.line = bit(g.line, irq);
    s.edge = bit(g.edge, irq);
    s.priority = g.prio[irq];
    s.targets = irq < 32 ? 1 : g.target[irq];
    s.group = bit(g.group, irq);
    return s;
}

uint64_t sim_gic_ack_count()
{
    return g.acks;
}
