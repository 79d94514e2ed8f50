/*
 * Runs test bodies as firmware tasks and turns the raw output into text that tests can compare.
 * The log is flushed after each body, so a console read that follows a task sees its lines. The
 * bus transcript is folded as a small state machine: a start opens a string, bytes extend it, and
 * a stop closes it.
 */
#include "devices/devices_fixture.h"

#include <cstdio>

void DevicesBoot::task(const std::function<void()> &fn, uint64_t ms)
{
    ASSERT_TRUE(in_task(fn, 20, ms));
    ASSERT_TRUE(flush_log());
}

std::string DevicesBoot::console()
{
    std::string out, text = uart();
    // Drops a '\r' only in front of '\n'; a lone one stays in the text.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::string DevicesBoot::logged_in(const std::string &text)
{
    return log_head_of(console(), text);
}

void DevicesBoot::attach(unsigned bus, uint16_t addr, sim_i2c_target *t)
{
    ASSERT_TRUE(sim_i2c_attach(bus, addr, t)) << bus << " " << addr;
}

std::vector<std::string> transfers(const std::vector<std::string> &transcript)
{
    std::vector<std::string> out;
    std::string cur;
    for (const std::string &l : transcript) {
        bool nack = l.find("NACK") != std::string::npos;
        unsigned v = 0;
        char dir = 0;
        if (l.rfind("S 0x", 0) == 0 && std::sscanf(l.c_str(), "S 0x%x %c", &v, &dir) == 2) {
            // A new start also closes a transfer that had no stop line.
            if (!cur.empty())
                out.push_back(cur);
            char b[16];
            std::snprintf(b, sizeof b, "%02x %c", v, dir);
            cur = b;
        } else if (l.rfind("Sr 0x", 0) == 0 && std::sscanf(l.c_str(), "Sr 0x%x %c", &v, &dir) == 2) {
            cur += std::string(" | ") + dir;
        } else if ((l[0] == 'W' || l[0] == 'R') && std::sscanf(l.c_str() + 2, "0x%x", &v) == 1) {
            char b[8];
            std::snprintf(b, sizeof b, " %02x", v);
            cur += b;
        } else if (l == "P") {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        // The mark follows the item just added, so a refused write address at 0x29 reads "29 W!".
        if (nack)
            cur += "!";
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

std::vector<std::string> bus_transfers(unsigned bus)
{
    return transfers(sim_i2c_transcript(bus));
}
