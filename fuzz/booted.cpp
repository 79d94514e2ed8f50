#include "booted.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap_model.h"
#include "ap/algo/tuning_block.h"
#include "ap/modes_imx179.h"
#include "ap/modes_of.h"
#include "ap_layout.h"
#include "sim/board.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"
#include "sim/soc/pl011.h"

namespace fuzz_boot {

namespace {

bool g_up = false;
size_t g_wire_faults = 0;
uint32_t g_next_id = 0x7f000000u;
ap::cmd::Arena g_arena;
std::map<std::string, std::pair<uint32_t, uint32_t>> g_modes;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "==fuzz== %s\n--- console (latest) ---\n%s\n", what.c_str(),
                 sim_uart_output().substr(sim_uart_output().size() > 4096 ? sim_uart_output().size() - 4096 : 0)
                     .c_str());
    std::fflush(stderr);
    std::abort();
}

void check()
{
    if (!sim_halt_report().empty())
        fail("firmware halted: " + sim_halt_report());
    const std::vector<std::string> &e = ap::errors();
    if (e.size() > g_wire_faults)
        fail("wire fault: " + e[g_wire_faults]);
}

// A command of the opening; the firmware must answer it.
void open_step(const ap::IspMsg &m)
{
    if (!ask(m, 2000).has_value()) {
        char what[64];
        std::snprintf(what, sizeof what, "no answer to 0x%x while opening", m.api_name());
        fail(what);
    }
}

}  // namespace

void start()
{
    if (g_up)
        return;
    g_up = true;
    // A long run keeps only the recent part of every bus transcript.
    sim_i2c_transcript_limit(4096);
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err))
        fail("boot: " + err);
    if (!sim_sensor_profile_fit(fuzz_ap::PROFILE))
        fail("no board profile " + std::string(fuzz_ap::PROFILE));

    using namespace fuzz_ap;
    ap::cmd::Arena &arena = g_arena;
    if (!arena.open(ARENA_DA, ARENA_SIZE) || sim_mem_add(REGION_DA, REGION_SIZE, "ap-pools") == nullptr ||
        sim_mem_add(FRAMES_DA, FRAMES_SIZE, "ap-frames") == nullptr)
        fail("the board refused the application processor's buffers");
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    std::memcpy(arena.at(CALIB), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        arena.at(OTP)[i] = uint8_t(i);
    arena.take(MODES - ARENA_DA);
    if (ap::cmd::write_modes(arena, ap::modes::imx179()) != MODES)
        fail("mode table not at its place");
    g_modes[SENSOR] = {MODES, mode_count()};

    std::vector<ap::IspMsg> opening = session_commands();
    // Pools, identification, release, acquisition, capabilities, use case.
    for (size_t i = 0; i < 7; i++)
        open_step(opening[i]);
    settle();
}

bool deliver(const uint8_t *data, size_t n, uint64_t limit_ms)
{
    ap::IspMsg m;
    n = std::min<size_t>(n, ap::MSG_SIZE);
    std::memcpy(m.b, data, n);
    int h = ap::raw::send_raw(m, ap::AP_ADDR, ap::channel_addr(), uint32_t(n), ap::HDR_SIZE + uint32_t(n));
    if (h < 0) {
        // Every transmit buffer is with the firmware: give it time to hand some back.
        sim_run_for(10 * 1000000ull);
        check();
        h = ap::raw::send_raw(m, ap::AP_ADDR, ap::channel_addr(), uint32_t(n), ap::HDR_SIZE + uint32_t(n));
        if (h < 0)
            return false;
    }
    const uint32_t id = m.message_id();
    auto answered = [id] {
        for (const ap::Received &r : ap::inbox())
            if (r.msg.message_id() == id && r.msg.api_name() != 0x3000)
                return true;
        return false;
    };
    sim_run_until(answered, sim_now_ns() + limit_ms * 1000000ull);
    check();
    return true;
}

std::optional<ap::Received> ask(ap::IspMsg m, uint64_t limit_ms)
{
    m.set_u32(8, g_next_id++);
    std::optional<ap::Received> r = ap::call(m, limit_ms);
    check();
    return r;
}

uint32_t modes_of(const std::string &sensor, uint32_t *count)
{
    auto it = g_modes.find(sensor);
    if (it == g_modes.end()) {
        const std::vector<ap::cmd::SensorMode> table = ap::modes::of_sensor(sensor);
        uint32_t at = table.empty() ? 0 : ap::cmd::write_modes(g_arena, table);
        if (at + 0x10000u > fuzz_ap::CAPS)
            fail("no room for the mode table of " + sensor);
        it = g_modes.emplace(sensor, std::make_pair(at, uint32_t(table.size()))).first;
    }
    *count = it->second.second;
    return it->second.first;
}

uint8_t *ap_memory(uint32_t da)
{
    return g_arena.at(da);
}

void type_line(const std::string &line, uint64_t quiet_ms, uint64_t limit_ms)
{
    sim_uart_input(line + "\r");
    const uint64_t end = sim_now_ns() + limit_ms * 1000000ull;
    size_t seen = sim_uart_output().size();
    uint64_t last_change = sim_now_ns();
    while (sim_now_ns() < end) {
        sim_stop_reason r = sim_run_for(std::min<uint64_t>(quiet_ms * 1000000ull / 4 + 1, end - sim_now_ns()));
        check();
        if (r == SIM_STOP_HALTED || r == SIM_STOP_DEADLOCK)
            break;
        if (sim_uart_output().size() != seen) {
            seen = sim_uart_output().size();
            last_change = sim_now_ns();
        } else if (sim_now_ns() - last_change >= quiet_ms * 1000000ull) {
            break;
        }
    }
    check();
}

void run_ms(uint64_t ms)
{
    sim_run_for(ms * 1000000ull);
    check();
}

void settle()
{
    check();
    ap::inbox().clear();
    g_wire_faults = ap::errors().size();
    sim_uart_clear_output();
}

}  // namespace fuzz_boot
