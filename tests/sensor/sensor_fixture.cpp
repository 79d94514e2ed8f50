/*
 * Gives sensor tests a running firmware, a block of simulated memory and a readable console. SetUp
 * adds the memory and turns debug lines on, after which tests write mode tables into that memory
 * and run driver calls inside firmware tasks through task and call. The log queries rest on
 * log_text, which flushes before it reads, so lines still queued are seen as well. clear_log first
 * saves the shared heads seen so far in cleared_shared_, which shared_heads starts from, so a
 * clear in mid-test loses none of them.
 */
#include "sensor/sensor_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/log_level.h"
#include "sensor/cis_dev.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/sensor_model.h"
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

// Drops a carriage return only when a line feed follows it, so "a\r\nb" becomes "a\nb" and a lone
// carriage return stays. A failed flush is reported, but the text is still returned.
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
    // Has to run before the output is cleared, since the heads are parsed from the console text.
    // shared_heads returns its own copy, so the member can grow during the loop.
    for (const std::string &h : shared_heads())
        if (std::find(cleared_shared_.begin(), cleared_shared_.end(), h) == cleared_shared_.end())
            cleared_shared_.push_back(h);
    EXPECT_TRUE(flush_log());
    sim_uart_clear_output();
}

std::string SensorBoot::logged_in(const std::string &text)
{
    return log_head_of(log_text(), text);
}

std::vector<std::string> SensorBoot::log_heads()
{
    std::string log = log_text();
    std::vector<std::string> heads;
    // A head is the text between "] <" and the next comma: with "] <" at 10 and the comma at 22,
    // the name is the 9 characters from 13, as in "cis_power". If no comma follows this opening,
    // none follows a later one either, so the search ends.
    for (size_t open = log.find("] <"); open != std::string::npos; open = log.find("] <", open + 3)) {
        size_t comma = log.find(',', open);
        if (comma == std::string::npos)
            break;
        std::string h = log.substr(open + 3, comma - open - 3);
        if (std::find(heads.begin(), heads.end(), h) == heads.end())
            heads.push_back(h);
    }
    return heads;
}

std::vector<std::string> SensorBoot::shared_heads()
{
    // Shared code by its names: the template and skeleton, the OmniVision
    // family, and the helpers of single drivers that serve an operation.
    static const char *const prefixes[] = {"cis_tmpl_", "tmpl_", "cis_drv_", "cis_lists_", "cis_calibration_data_",
                                           "calibration_data_", "ov_", "ov8865f_"};
    // These match by whole name, the prefixes by the start of the name. "ov_" does not cover
    // "ov8856_write_gain", so a shared helper outside the prefixes is reported only if it is
    // listed here.
    static const char *const helpers[] = {
        "cis_bind_lens", "cis_power", "cis_getter_mode", "cis_fmt_args_ok", "cis_i2c_idx_valid",
        "imx219_first_init", "imx219_after_list", "imx219_otp_reader", "imx219_check_gain", "imx219_write_gain",
        "imx219_write_expo", "imx219_otp_wait", "imx219_otp_setup", "imx219_read_check", "imx278_gain_ok",
        "imx278_park_lens", "imx278_log_module", "imx278_codes", "imx298_write", "imx298_block_write",
        "imx298_cur_mode", "imx298_gain_ok", "imx298_after_list", "imx298_otp_copy", "imx298_otp_to_record",
        "imx298_otp_copied", "imx298_otp_from_record", "imx298_read_otp", "write_row_list", "imx286dual_write_list",
        "cur_row", "write_logged", "block_logged", "imx286dual_init_tail", "imx286dual_open_hw",
        "imx286dual_bind_vcm", "otp_image", "imx286dual_read_otp", "imx286dual_otp_to_record", "pim_open",
        "pim_init_i2c_regs", "hi843_failed", "hi843_write16", "hi843_write16_text", "hi843_read_chip_id_reg",
        "hi843_otp_writes", "hi843_read_otp_block", "hi843_read_otp_items", "hi843_held_writes", "hi843_write_init",
        "hi843_register_pair", "imx179_write", "imx179_block_write", "imx179_otp_page", "imx179_otp_read_failed",
        "imx179_otp_read_byte", "imx179_otp_read_run", "imx214dual_mode", "imx214dual_write",
        "imx214dual_block_write", "imx219_kov_write", "imx219_kov_write16", "imx219_kov_log_otp",
        "imx219_kov_raise_vts", "ov7251_write_pair", "ov8856_first_init", "ov8856_after_list", "ov8856_write_gain",
        "ov8856_write_expo", "ov8856_otp_leave", "ov8856_read_group", "ov8856_fill_image", "ov8856_otp_reader",
        "ov8858_first_init", "ov8858_after_list", "ov8858_write_gain", "ov8858_write_expo", "ov8858_read_group",
        "ov8858_read_items", "ov8858_fill_image", "ov8858_otp_leave", "ov8858_otp_reader", "ov8865_2l_write",
        "ov8865_2l_clear_window", "ov8865_2l_otp_leave", "ov8865_2l_read_bank", "ov8865_2l_fill_image"};
    std::vector<std::string> found = cleared_shared_;
    for (const std::string &h : log_heads()) {
        bool shared = std::find(std::begin(helpers), std::end(helpers), h) != std::end(helpers);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        for (const char *p : prefixes)
            shared = shared || h.rfind(p, 0) == 0;
        if (shared && std::find(found.begin(), found.end(), h) == found.end())
            found.push_back(h);
    }
    return found;
}

void SensorBoot::task(const std::function<void()> &fn, uint64_t ms)
{
    // A fatal assertion leaves only this function, not the test body. That is why call presets its
    // result to -12345: the caller goes on and sees that value.
    ASSERT_TRUE(in_task(fn, 20, ms));
}

SensorBoot::two_readers SensorBoot::get_otp_on_two_threads(cis_dev_t *cis, const std::function<bool()> &first_inside)
{
    two_readers r;
    // Bytes that get_otp does not write keep 0xEE, so a partly filled record shows.
    r.first.assign(CIS_OTP_SIZE, 0xEE);
    r.second.assign(CIS_OTP_SIZE, 0xEE);
    bool first_done = false;
    spawn("first", 25, [&] {
        r.first_rc = cis_dev_call(cis, get_otp, r.first.data());
        first_done = true;
    });
    EXPECT_TRUE(run_until(first_inside, 5000)) << "the first read under way";
    // Proves the overlap: the first call has not returned when the second one starts.
    EXPECT_FALSE(first_done);
    task([&] { r.second_rc = cis_dev_call(cis, get_otp, r.second.data()); });
    // The first task writes r and first_done through references to this stack frame, so its end is
    // awaited before returning.
    EXPECT_TRUE(run_until([&] { return first_done; }, 60000));
    return r;
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// Lists are packed behind the table in mode order. Two modes at 0x68000000 put the first list at
// 0x68000090; if it has 3 registers, the next starts at 0x6800009C. Table and lists together must
// fit in the AP memory, as ap does no range check.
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
        // The list address at 56 and the register count at 64 are each followed by a zero word. An
        // empty list gets address 0 and count 0.
        put32(r + 56, m.regs.empty() ? 0 : list_addr);
        put32(r + 60, 0);
        put32(r + 64, uint32_t(m.regs.size()));
        put32(r + 68, 0);
        for (const ap_reg &reg : m.regs) {
            uint8_t *e = ap(list_addr);
            // Address, then value, low byte first: {0x0202, 0x0100} is stored as 02 02 00 01.
            e[0] = uint8_t(reg.addr);
            e[1] = uint8_t(reg.addr >> 8);
            e[2] = uint8_t(reg.val);
            e[3] = uint8_t(reg.val >> 8);
            list_addr += 4;
        }
    }
    return ap(table_addr);
}

// Builds lines such as "W 0x0104 01 00". The head buffer leaves room for a dir of up to 24
// characters; a longer one is cut.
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

void SensorBoot::expect_failed_updates_release_the_hold(sim_i2c_sensor &chip, cis_dev_t *cis,
                                                        const std::vector<held_update> &updates, uint32_t usecs)
{
    for (const held_update &u : updates) {
        chip.nack_regs = {u.nack};
        EXPECT_NE(0, call(u.op)) << u.what;
        // The refusal is lifted first, so the follow-up update can reach every register.
        chip.nack_regs.clear();
        EXPECT_EQ(0u, chip.live(0x0104)) << u.what;
        // From 10000 the updates use 11000, 12000 and so on, so each differs from the one before
        // and a stale exposure cannot pass for the new one.
        usecs += 1000;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, usecs, 512u, 0u); })) << u.what;
        EXPECT_EQ(chip.reg16(0x0202), chip.exposure_lines()) << u.what;
        EXPECT_EQ(chip.reg16(0x0204), chip.analog_gain_code()) << u.what;
    }
}

std::vector<read_fault> read_faults(sim_i2c_sensor &chip, uint16_t status_reg, uint16_t data_reg)
{
    // The setter keeps a reference to the chip, which must outlive the returned faults. Switching
    // on replaces the whole set of refused registers and switching off empties it, including
    // entries a test added itself.
    auto refuse = [&chip](uint16_t reg) {
        return [&chip, reg](bool on) { chip.nack_read_regs = on ? std::set<uint16_t>{reg} : std::set<uint16_t>{}; };
    };
    return {{"status refused", refuse(status_reg)},
            {"data refused", refuse(data_reg)},
            {"bus lost", [&chip](bool on) { chip.faults.lose_arbitration = on; }}};
}
