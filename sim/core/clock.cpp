// Virtual clock and discrete-event scheduler.
//
// Time only moves when someone asks it to (the CPU port waiting for an
// interrupt, a counter read, a test). Events are kept ordered by (time, id);
// ids grow monotonically, so events due at the same time run in the order they
// were scheduled, and every run of the same inputs is the same.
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
    std::vector<event> queue;   // ordered by later()
};

clock_state &st()
{
    static clock_state s;
    return s;
}

// Kept beside the queue so the frequent looks at the next event and the
// nesting need no access to it.
uint64_t s_next_id = 1;
uint64_t s_next_time = UINT64_MAX;   // time of the queue's last event; UINT64_MAX when empty
int s_running = 0;                   // nesting of run_due()

inline void note_next(const std::vector<event> &q)
{
    s_next_time = q.empty() ? UINT64_MAX : q.back().time;
}

// Runs every event due at or before the current time, including events those
// callbacks schedule for the current time.
void run_due()
{
    std::vector<event> &q = st().queue;
    s_running++;
    while (!q.empty() && q.back().time <= sim_clock_now) {
        event ev = q.back();
        q.pop_back();
        note_next(q);
        ev.fn(ev.arg);
    }
    s_running--;
}

}  // namespace

void sim_clock_reset()
{
    clock_state &s = st();
    sim_clock_now = 0;
    s_next_id = 1;
    s.queue.clear();
    note_next(s.queue);
    s_running = 0;
}

uint64_t sim_clock_now = 0;

uint64_t sim_event_at(uint64_t when_ns, sim_event_fn fn, void *arg)
{
    std::vector<event> &q = st().queue;
    if (when_ns < sim_clock_now)
        when_ns = sim_clock_now;   // "as soon as possible": runs at the next point time is looked at
    uint64_t id = s_next_id++;
    event ev{when_ns, id, fn, arg};
    // Its place: after every event later than it. The queue is short, so a
    // walk from the back beats a search and a shifting insert.
    q.push_back(ev);
    size_t i = q.size() - 1;
    while (i > 0 && later(ev, q[i - 1])) {
        q[i] = q[i - 1];
        i--;
    }
    q[i] = ev;
    note_next(q);
    return id;
}

uint64_t sim_event_after(uint64_t delay_ns, sim_event_fn fn, void *arg)
{
    uint64_t now = sim_clock_now;
    uint64_t when = delay_ns > UINT64_MAX - now ? UINT64_MAX : now + delay_ns;
    return sim_event_at(when, fn, arg);
}

void sim_event_cancel(uint64_t id)
{
    std::vector<event> &q = st().queue;
    for (size_t i = q.size(); i-- > 0;) {
        if (q[i].id == id) {
            q.erase(q.begin() + i);
            note_next(q);
            return;
        }
    }
}

uint64_t sim_next_event_ns()
{
    return s_next_time;
}

bool sim_advance_to_next_event(uint64_t limit_ns)
{
    if (s_running) {
        sim_report("time advance requested from inside an event callback (ignored)");
        return false;
    }
    uint64_t next = s_next_time;
    if (next == UINT64_MAX || next > limit_ns)
        return false;
    if (next > sim_clock_now)
        sim_clock_now = next;
    run_due();
    return true;
}

void sim_advance_by(uint64_t ns)
{
    if (s_running) {
        sim_report("time advance requested from inside an event callback (ignored)");
        return;
    }
    uint64_t now = sim_clock_now;
    uint64_t target = ns > UINT64_MAX - now ? UINT64_MAX : now + ns;
    while (s_next_time <= target && !st().queue.empty()) {
        uint64_t t = s_next_time;
        if (t > sim_clock_now)
            sim_clock_now = t;
        run_due();
    }
    sim_clock_now = target;
}

bool sim_events_running()
{
    return s_running != 0;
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
    // The same rounded-up quotient in one division while counts * G fits.
    if (counts <= UINT64_MAX / G && hz <= UINT64_MAX - counts * G)
        return (counts * G + hz - 1) / hz;
    uint64_t rem = (counts % hz) * G;
    return (counts / hz) * G + rem / hz + (rem % hz ? 1 : 0);
}
