// Virtual clock and discrete-event scheduler.
//
// Time only moves when someone asks it to (the CPU port waiting for an
// interrupt, a counter read, a test). Events are kept ordered by (time, id);
// ids grow monotonically, so events due at the same time run in the order they
// were scheduled, and every run of the same inputs is the same.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/board_internal.h"
#include "core/model.h"

namespace {

struct event {
    uint64_t time;
    uint64_t id;
    sim_event_fn fn;
    void *arg;
};

// Later first: the next event is the last element, so taking it is a pop and
// a new event (usually due after those queued) goes in near the back. A board
// has a handful of events pending, so a flat vector beats any tree.
inline bool later(const event &a, const event &b)
{
    return a.time != b.time ? a.time > b.time : a.id > b.id;
}

struct clock_state {
    uint64_t next_id = 1;
    std::vector<event> queue;   // ordered by later()
    int running = 0;            // nesting of run_due()
};

clock_state &st()
{
    static clock_state s;
    return s;
}

// Runs every event due at or before the current time, including events those
// callbacks schedule for the current time.
void run_due()
{
    clock_state &s = st();
    s.running++;
    while (!s.queue.empty() && s.queue.back().time <= g_sim_now_ns) {
        event ev = s.queue.back();
        s.queue.pop_back();
        ev.fn(ev.arg);
    }
    s.running--;
}

}  // namespace

// Constant-initialised, so the inline reader in clock.h needs no guard.
uint64_t g_sim_now_ns = 0;

void sim_clock_reset()
{
    clock_state &s = st();
    g_sim_now_ns = 0;
    s.next_id = 1;
    s.queue.clear();
    s.running = 0;
}

uint64_t sim_event_at(uint64_t when_ns, sim_event_fn fn, void *arg)
{
    clock_state &s = st();
    if (when_ns < g_sim_now_ns)
        when_ns = g_sim_now_ns;   // "as soon as possible": runs at the next point time is looked at
    uint64_t id = s.next_id++;
    event ev{when_ns, id, fn, arg};
    s.queue.insert(std::upper_bound(s.queue.begin(), s.queue.end(), ev, later), ev);
    return id;
}

uint64_t sim_event_after(uint64_t delay_ns, sim_event_fn fn, void *arg)
{
    uint64_t now = g_sim_now_ns;
    uint64_t when = delay_ns > UINT64_MAX - now ? UINT64_MAX : now + delay_ns;
    return sim_event_at(when, fn, arg);
}

void sim_event_cancel(uint64_t id)
{
    clock_state &s = st();
    for (size_t i = s.queue.size(); i-- > 0;) {
        if (s.queue[i].id == id) {
            s.queue.erase(s.queue.begin() + i);
            return;
        }
    }
}

uint64_t sim_next_event_ns()
{
    clock_state &s = st();
    return s.queue.empty() ? UINT64_MAX : s.queue.back().time;
}

bool sim_advance_to_next_event(uint64_t limit_ns)
{
    clock_state &s = st();
    if (s.running) {
        sim_report("time advance requested from inside an event callback (ignored)");
        return false;
    }
    uint64_t next = sim_next_event_ns();
    if (next == UINT64_MAX || next > limit_ns)
        return false;
    if (next > g_sim_now_ns)
        g_sim_now_ns = next;
    run_due();
    return true;
}

void sim_advance_by(uint64_t ns)
{
    clock_state &s = st();
    if (s.running) {
        sim_report("time advance requested from inside an event callback (ignored)");
        return;
    }
    uint64_t target = ns > UINT64_MAX - g_sim_now_ns ? UINT64_MAX : g_sim_now_ns + ns;
    while (!s.queue.empty() && s.queue.back().time <= target) {
        uint64_t t = s.queue.back().time;
        if (t > g_sim_now_ns)
            g_sim_now_ns = t;
        run_due();
    }
    g_sim_now_ns = target;
}

bool sim_events_running()
{
    return st().running != 0;
}

void sim_counter_read_step()
{
    if (!sim_events_running())
        sim_advance_by(SIM_COUNTER_READ_STEP_NS);
}

uint64_t sim_ns_to_counts(uint64_t ns, uint64_t hz)
{
    const uint64_t G = 1000000000ull;
    return (ns / G) * hz + ((ns % G) * hz) / G;
}

uint64_t sim_counts_to_ns(uint64_t counts, uint64_t hz)
{
    const uint64_t G = 1000000000ull;
    uint64_t rem = (counts % hz) * G;
    return (counts / hz) * G + rem / hz + (rem % hz ? 1 : 0);
}
