#include "sensor/sensor_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/log_level.h"
#include "sim/core/memory.h"
#include "sim/soc/pl011.h"

void SensorBoot::SetUp()
{
    PlatformBoot::SetUp();
    ap_mem_ = static_cast<uint8_t *>(sim_mem_add(AP_BASE, AP_SIZE, "ap-sensor"));
    ASSERT_NE(nullptr, ap_mem_);
    // D-level lines too: several texts of the layer are debug lines.
    ASSERT_TRUE(in_task([] { (void)set_log_level(0x2f); }));
    clear_log();
}

std::string SensorBoot::log_text()
{
    EXPECT_TRUE(flush_log());
    std::string out, text = uart();
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

void SensorBoot::clear_log()
{
    EXPECT_TRUE(flush_log());
    sim_uart_clear_output();
}

void SensorBoot::task(const std::function<void()> &fn, uint64_t ms)
{
    ASSERT_TRUE(in_task(fn, 20, ms));
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void *SensorBoot::ap_write_modes(const std::vector<ap_mode> &modes, uint32_t table_addr)
{
    uint32_t list_addr = table_addr + uint32_t(modes.size()) * 72u;
    for (size_t i = 0; i < modes.size(); i++) {
        const ap_mode &m = modes[i];
        uint8_t *r = ap(table_addr + uint32_t(i) * 72u);
        const uint32_t words[14] = {m.width, m.height, m.line_length, m.frame_length, m.bayer, m.aspect, m.mode,
                                    m.bits, m.min_fi, m.min_vblank, m.scenario, m.hdr, m.out_w, m.out_h};
        for (int w = 0; w < 14; w++)
            put32(r + 4 * w, words[w]);
        put32(r + 56, m.regs.empty() ? 0 : list_addr);
        put32(r + 60, 0);
        put32(r + 64, uint32_t(m.regs.size()));
        put32(r + 68, 0);
        for (const ap_reg &reg : m.regs) {
            uint8_t *e = ap(list_addr);
            e[0] = uint8_t(reg.addr);
            e[1] = uint8_t(reg.addr >> 8);
            e[2] = uint8_t(reg.val);
            e[3] = uint8_t(reg.val >> 8);
            list_addr += 4;
        }
    }
    return ap(table_addr);
}

std::string hexline(const char *dir, uint16_t reg, const std::vector<uint8_t> &bytes)
{
    char head[32];
    std::snprintf(head, sizeof head, "%s 0x%04x", dir, reg);
    std::string s = head;
    for (uint8_t b : bytes) {
        char hb[8];
        std::snprintf(hb, sizeof hb, " %02x", b);
        s += hb;
    }
    return s;
}
