// imx179 driver against the imx179 model: probe, the application
// processor's mode table, register list, streaming, exposure and gain with
// their caches and the group hold, OTP banks and fuse id.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msg/metadata.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/imx179.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx179.h"
#include "support/golden.h"

namespace {

const ap_mode FULL = {3264, 2448, 3440, 2480, 0, 1, 0, 10, 33333, 1000, 0, 0, 3264, 2448,
                      {{0x0100, 0x00}, {0x0340, 0x09}, {0x0341, 0xB0}, {0x0342, 0x0D}, {0x0343, 0x70}, {0x0101, 0x03}}};
const ap_mode WIDE = {1920, 1080, 3440, 1240, 0, 0, 0, 10, 16666, 500, 1, 0, 1920, 1080,
                      {{0x0100, 0x00}, {0x0342, 0x0D}, {0x0343, 0x70}}};
// What csi2if_enable logs each time it has set the receiver up.
const char *const RX_ENABLED = "### CFG_CLK_ATTR = ";
const ap_mode SMALL4 = {640, 480, 3440, 620, 0, 1, 4, 10, 8333, 200, 2, 0, 640, 480, {{0x0340, 0x02}}};

class Imx179Test : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &chip));
    }
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }

    // Acquires the SUNNY object on bus 1 and hands it the table.
    void acquire(const std::vector<ap_mode> &modes = {FULL, WIDE, SMALL4})
    {
        int got = -1, info = -1;
        auto *table = static_cast<cis_info_t *>(ap_write_modes(modes));
        task([&] {
            got = cis_dev_get(cis);
            info = cis_dev_call(cis, set_sensor_info, table, uint32_t(modes.size()));
        });
        ASSERT_EQ(0, got);
        ASSERT_EQ(0, info);
        acquired = true;
    }
    int call(const std::function<int()> &fn) { return SensorBoot::call(fn, 20000); }

    sim_imx179 chip;
    cis_dev_t *cis = &imx179_cis_dev_SUNNY;
    bool acquired = false;
};

TEST_F(Imx179Test, ModeRegistersFollowThePixelBitsAndSetTheFrameLength)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 12, 4000, 3000, 3264, 2448, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    // The requested bits went into the selected row.
    EXPECT_TRUE(lines_match({"W 0x3362 0c 0c", "W 0x0100 00", "W 0x0340 09", "W 0x0341 b0", "W 0x0342 0d",
                             "W 0x0343 70", "W 0x0101 03", "W 0x0100 01"},
                            chip.log));
    EXPECT_TRUE(chip.streaming());
    EXPECT_EQ(2480u, chip.frame_length());
    EXPECT_EQ(3440u, chip.line_length());
    uint32_t bits = 0, w = 0, h = 0, mode = 9, vts = 0, ratio = 0, line = 0, fi = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(12u, bits);
    EXPECT_EQ(3264u, w);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_scale_ratio, &ratio); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &line); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_min_frame_interval, &fi); }));
    EXPECT_EQ(2480u, vts);
    EXPECT_EQ(1000u, ratio);
    EXPECT_EQ(13u, line);
    EXPECT_EQ(33333u, fi);

    // Mode 4 takes the first row of mode 4 whatever the size.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 14, 4000, 3000, 4); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(640u, w);
    EXPECT_EQ(14u, bits);
}

TEST_F(Imx179Test, WithoutATableEveryModeOperationFailsWithOne)
{
    int got = -1;
    task([&] { got = cis_dev_get(cis); });
    ASSERT_EQ(0, got);
    acquired = true;
    cis->info = nullptr;
    cis->info_cnt = 0;
    uint32_t v = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 256, 1); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_vts, &v); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 0); }));
    EXPECT_NE(std::string::npos, log_text().find("'idx >= cis->info_cnt' failed\n"));
}

// A row without size or timing (as the init and image-quality rows of an
// application processor's table) is taken; selected, it makes no operation
// divide by its zeros.
TEST_F(Imx179Test, ARowWithoutTimingIsTakenAndNeverDivided)
{
    const ap_mode bare = {0, 0, 0, 0, 0, 0, 4, 10, 0, 0, 0, 0, 0, 0, {{0x0100, 0x00}}};
    acquire({bare, FULL});
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 4); }));
    uint32_t v = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 256, 1); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 10000); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33333, 0); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &v); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_scale_ratio, &v); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &v); }));
    EXPECT_EQ(0u, v);
}

TEST_F(Imx179Test, AListEndingOnTheFrameLengthHighByteStaysInsideTheList)
{
    ap_mode cut = FULL;
    cut.regs = {{0x0100, 0x00}, {0x0340, 0x0A}};
    // What lies behind the list in memory must not become the low byte.
    acquire({cut});
    uint8_t *behind = ap(AP_BASE + 72 + 8);
    behind[0] = 0x41, behind[1] = 0x03, behind[2] = 0x77;
    uint32_t usecs_lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.log.clear();
    // The frame length the driver keeps is still the reset one (0): an
    // exposure of one line lengthens it to 5.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 14); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 00 05", "W 0x0202 00 01", "W 0x0104 00"}), chip.log);
    (void)usecs_lines;
}

// Tables once refused whole are taken: more than 64 rows, a row
// without a register list (init writes the pixel bits and nothing else) and
// a list of more than 8192 entries. Only a list outside the application
// processor's memory, or entries counted without a list address, cannot be
// written: init still enables the receiver and writes the pixel bits, and
// answers -22 where it would read the list.
TEST_F(Imx179Test, EveryTableIsTakenAndAListIsCheckedWhereItIsWritten)
{
    ap_mode bare = FULL;
    bare.regs.clear();
    ap_mode far = FULL;
    far.mode = 2;
    ap_mode longest = FULL;
    longest.mode = 3;
    longest.regs.assign(9000, {0x0601, 0x00});
    longest.regs.back() = {0x0601, 0x02};
    ap_mode unaddressed = FULL;
    unaddressed.mode = 5;
    std::vector<ap_mode> rows(64, WIDE);
    rows.insert(rows.end(), {bare, far, longest, unaddressed});
    acquire(rows);
    ASSERT_EQ(68u, cis->info_cnt);
    cis->info[65].cfgs = 0x00001000u;
    cis->info[67].cfgs = 0;
    struct Case {
        const char *what;
        uint32_t mode;
        int ret;
        size_t writes;
    };
    const Case cases[] = {
        {"a row without a list", 0, 0, 1},
        {"a list outside the memory", 2, CIS_EINVAL, 1},
        {"9000 entries", 3, 0, 9001},
        {"entries without a list address", 5, CIS_EINVAL, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, c.mode); })) << c.what;
        chip.log.clear();
        clear_log();
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, init_i2c_regs); })) << c.what;
        EXPECT_EQ(c.writes, chip.log.size()) << c.what;
        ASSERT_FALSE(chip.log.empty()) << c.what;
        EXPECT_EQ("W 0x3362 0a 0a", chip.log.front()) << c.what;
        EXPECT_NE(std::string::npos, log_text().find(RX_ENABLED)) << c.what << ": the receiver was not enabled";
    }
    EXPECT_EQ(0x02u, chip.reg(0x0601));
}

struct GainCase {
    uint32_t gain;
    std::vector<uint8_t> again, dgain;
};

TEST_F(Imx179Test, GainCodesTable)
{
    acquire();
    const GainCase cases[] = {
        {256, {0x00, 0x00}, {1, 0}},   {512, {0x00, 0x80}, {1, 0}},  {2048, {0x00, 0xe0}, {1, 0}},
        {4096, {0x00, 0xe0}, {2, 0}},  {3000, {0x00, 0xe0}, {1, 119}},
        // past the 16-bit digital field: its top, not its low bits
        {0x80000, {0x00, 0xe0}, {0xFF, 0xFF}}, {0xFFFFFFFFu, {0x00, 0xe0}, {0xFF, 0xFF}},
        {0, {0x00, 0x00}, {1, 0}},     // below 1x counts as 1x
        {100, {0x00, 0x00}, {1, 0}},
    };
    for (const GainCase &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, c.gain); })) << c.gain;
        std::vector<uint8_t> d;
        for (int i = 0; i < 4; i++)
            d.insert(d.end(), c.dgain.begin(), c.dgain.end());
        EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", hexline("W", 0x0204, c.again), hexline("W", 0x020e, d),
                                            "W 0x0104 00"}),
                  chip.log)
            << c.gain;
    }
}

TEST_F(Imx179Test, ExposureAndGainPerFrameWriteOnlyWhatChanged)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    chip.log.clear();
    // 10 ms at 2480 lines per 33.333 ms: 744 lines; 2x: code 128.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 1); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 1); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 4096, 0); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0202 02 e8 00 80", "W 0x020e 01 00 01 00 01 00 01 00",
                                        "W 0x0104 00", "W 0x0104 01", "W 0x0104 00", "W 0x0202 02 e8 00 e0",
                                        "W 0x020e 02 00 02 00 02 00 02 00"}),
              chip.log);
    EXPECT_EQ(744u, chip.exposure_lines());
    EXPECT_EQ(224u, chip.analog_gain_code());
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(744u, lines);
    // The frame length is not changed by a long exposure; stream off clears
    // the caches so the same values are written again.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 4096, 0); }));
    EXPECT_EQ(2u, chip.log.size());
    // Huge exposures stop at the register's 16 bits.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 4000000000u, 4096, 0); }));
    EXPECT_EQ("W 0x0202 ff ff 00 e0", chip.log.back());
    EXPECT_EQ(2480u, chip.frame_length());
}

// The write caches never stand for a value the sensor no longer holds:
// after set_gain or set_expo wrote around them (from boot on) and after a
// mode list that programs exposure and gain itself, the same update is
// written again. A write around them drops only the entries of the
// registers it wrote: after set_expo the update writes the exposure block
// alone (it carries the analogue code), after set_gain both blocks.
TEST_F(Imx179Test, ExposureAndGainCachesNeverHideANeededWrite)
{
    ap_mode programs = FULL;
    programs.regs.insert(programs.regs.end(), {{0x0202, 0x01}, {0x0203, 0x00}, {0x0204, 0x00}, {0x0205, 0x40},
                                               {0x020E, 0x03}, {0x020F, 0x00}});
    acquire({programs});
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    const std::string expo = "W 0x0202 02 e8 00 00", dgain = "W 0x020e 01 00 01 00 01 00 01 00";
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> writes;   // of the update that follows
    };
    const step steps[] = {
        {"set_gain before any update", [&] { return cis_dev_call(cis, set_gain, 4096u); }, {expo, dgain}},
        {"set_gain", [&] { return cis_dev_call(cis, set_gain, 4096u); }, {expo, dgain}},
        {"set_expo", [&] { return cis_dev_call(cis, set_expo, 20000u); }, {expo}},
        {"mode list", [&] { return cis_dev_call(cis, init_i2c_regs); }, {expo, dgain}},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 256, 0); })) << s.what;
        EXPECT_EQ(s.writes, chip.log) << s.what;
        // 744 lines at 1x: code 0, digital 1.0.
        EXPECT_EQ(744u, chip.reg16(0x0202)) << s.what;
        EXPECT_EQ(0u, chip.reg16(0x0204)) << s.what;
        EXPECT_EQ(0x0100u, chip.reg16(0x020E)) << s.what;
    }
}

// A write around the caches (set_expo, set_gain, a mode list) empties only
// the entries of the registers it leaves holding another value: the same
// value leaves its entry standing, and the next identical update writes only
// what changed.
TEST_F(Imx179Test, WritesAroundTheCachesEmptyOnlyTheEntriesTheyChange)
{
    ap_mode same = FULL, other_dgain = FULL;
    same.mode = 1;
    same.regs.insert(same.regs.end(), {{0x0202, 0x02}, {0x0203, 0xE8}, {0x0204, 0x00}, {0x0205, 0x80},
                                       {0x020E, 0x01}, {0x020F, 0x00}, {0x0214, 0x01}, {0x0215, 0x00}});
    other_dgain.mode = 2;
    other_dgain.regs.push_back({0x0212, 0x02});
    acquire({FULL, same, other_dgain});
    // 10 ms are 744 lines; 2x: code 128, digital 1.0.
    const std::string expo = "W 0x0202 02 e8 00 80", dgain = "W 0x020e 01 00 01 00 01 00 01 00";
    auto mode_list = [&](uint32_t mode) {
        return cis_dev_call(cis, set_fmt, 10, 3264, 2448, mode) | cis_dev_call(cis, init_i2c_regs);
    };
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> again;   // what the repeated update writes
    };
    const step steps[] = {
        {"set_expo of the cached exposure", [&] { return cis_dev_call(cis, set_expo, 10000u); }, {}},
        {"set_gain of the cached gain", [&] { return cis_dev_call(cis, set_gain, 512u); }, {}},
        {"set_expo of other lines", [&] { return cis_dev_call(cis, set_expo, 20000u); }, {expo}},
        {"set_gain of another analogue code", [&] { return cis_dev_call(cis, set_gain, 1024u); }, {expo}},
        {"set_gain of another digital gain", [&] { return cis_dev_call(cis, set_gain, 4096u); }, {expo, dgain}},
        {"a list of the cached values", [&] { return mode_list(1); }, {}},
        {"a list of another digital gain", [&] { return mode_list(2); }, {dgain}},
    };
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    for (const step &s : steps) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); })) << s.what;
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); })) << s.what;
        EXPECT_EQ(s.again, chip.log) << s.what;
        EXPECT_EQ(744u, chip.reg16(0x0202)) << s.what;
        EXPECT_EQ(128u, chip.reg16(0x0204)) << s.what;
        for (uint16_t reg = 0x020E; reg < 0x0216; reg += 2)
            EXPECT_EQ(0x0100u, chip.reg16(reg)) << s.what << " " << reg;
    }
}

TEST_F(Imx179Test, GroupHoldDelaysTheValuesAndAFailedWriteReleasesIt)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // Held: the exposure reaches the sensor's registers but not its effect.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, i2c_write, 0x0104, 1); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); }));
    EXPECT_EQ(0u, chip.exposure_lines());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, i2c_write, 0x0104, 0); }));
    EXPECT_EQ(744u, chip.exposure_lines());

    // The 4-byte exposure write is refused at its third data byte.
    chip.faults.nack_data_at = 4;
    chip.log.clear();
    int ret = call([&] { return cis_dev_call(cis, set_expo_iso, 20000, 1024, 1); });
    chip.faults.nack_data_at = -1;
    EXPECT_NE(0, ret);
    // Nothing more of the update is written after the failed write; the
    // hold is released.
    EXPECT_EQ(0u, chip.live(0x0104));
    ASSERT_LE(3u, chip.log.size());
    EXPECT_EQ("W 0x0104 01", chip.log.front());
    EXPECT_EQ("W 0x0104 00", chip.log.back());
    for (size_t i = 1; i + 1 < chip.log.size(); i++)   // the refused transfer and the bus layer's retry
        EXPECT_EQ(0u, chip.log[i].rfind("W 0x0202", 0)) << chip.log[i];
    EXPECT_NE(std::string::npos, log_text().find("'i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)' failed\n"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 20000, 1024, 1); }));
    EXPECT_EQ(0u, chip.live(0x0104));
    EXPECT_EQ(1488u, chip.exposure_lines());
}

// Every held update that fails releases the hold: an exposure written
// without one afterwards takes effect, never waits in a group nothing
// releases while its call answers 0.
TEST_F(Imx179Test, AFailedHeldUpdateLeavesNoHoldOverTheNextExposure)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    expect_failed_updates_release_the_hold(
        chip, cis,
        {
            {"set_expo_gain", 0x020E, [&] { return cis_dev_call(cis, set_expo_iso, 5000u, 4096u, 1u); }},
            {"set_expo", 0x0202, [&] { return cis_dev_call(cis, set_expo, 40000u); }},
            {"set_gain", 0x0204, [&] { return cis_dev_call(cis, set_gain, 1024u); }},
            {"set_frame_interval", 0x0340, [&] { return cis_dev_call(cis, set_frame_interval, 40000u, 0u); }},
        },
        10000);
}

TEST_F(Imx179Test, ExposureLengthensTheFrameAndFrameIntervalWritesOneLineLess)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.log.clear();
    // 40 ms: 2976 lines, beyond 2480 - 4: the frame becomes 2980 lines.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 40000); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 1000); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33333, 0); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0b a4", "W 0x0202 0b a0", "W 0x0104 00",
                                        "W 0x0104 01", "W 0x0202 00 4a", "W 0x0104 00", "W 0x0104 01",
                                        "W 0x0340 09 af", "W 0x0104 00"}),
              chip.log);
    EXPECT_EQ(2479u, chip.frame_length());
    // A refused frame length is not taken as written: the same exposure
    // writes it again.
    chip.nack_regs = {0x0341};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 40000); }));
    chip.nack_regs.clear();
    EXPECT_EQ(2479u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 40000); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0b a4", "W 0x0202 0b a0", "W 0x0104 00"}), chip.log);
    EXPECT_EQ(2980u, cis_priv(cis)->vts);
}

// The frame-length register holds 16 bits: whatever the exposure or the
// interval asks, the sensor gets a frame within that range (never the low
// bits of a longer one) while the record keeps the frame asked for; the
// exposure itself is not cut for it, and a later exposure still lengthens
// the frame when it needs to.
TEST_F(Imx179Test, FrameLengthStaysWithinItsSixteenBits)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    struct step {
        const char *what;
        bool interval;          // set_frame_interval, else set_expo
        uint32_t usecs;
        int ret;
        uint32_t frame_length;  // in force afterwards
        uint32_t vts;           // the record's frame length afterwards
        uint32_t expo;          // 0: not checked
    };
    // 2480 lines per 33,333 us: 880,800 us are 65,532 lines, whose frame of
    // 65,536 lines is written as 65,535.
    const step steps[] = {
        {"expo 65,532 lines", false, 880800, 0, 0xFFFF, 65536, 65532},
        {"short expo keeps the long frame", false, 1000, 0, 0xFFFF, 65536, 74},
        {"interval at the minimum", true, 33333, 0, 2479, 2479, 0},
        {"expo past the register", false, 4000000000u, 0, 0xFFFF, 65539, 65535},
        {"interval 0: 0 lines - 1, unsigned", true, 0, 0, 0xFFFF, 0xFFFFFFFFu, 0},
        {"interval at the minimum again", true, 33333, 0, 2479, 2479, 0},
        {"interval past the register", true, 900000, 0, 0xFFFF, 66959, 0},
        {"interval at the minimum once more", true, 33333, 0, 2479, 2479, 0},
        {"expo lengthens the frame again", false, 40000, 0, 2980, 2980, 2976},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        int ret = s.interval ? call([&] { return cis_dev_call(cis, set_frame_interval, s.usecs, 0); })
                             : call([&] { return cis_dev_call(cis, set_expo, s.usecs); });
        EXPECT_EQ(s.ret, ret);
        EXPECT_EQ(s.frame_length, chip.frame_length());
        EXPECT_EQ(s.vts, cis_priv(cis)->vts);
        if (s.expo != 0) {
            EXPECT_EQ(s.expo, chip.exposure_lines());
        }
    }
}

TEST_F(Imx179Test, ProbeNacksEndTheChipIdAtOnceAndAWrongIdTriesFiveTimes)
{
    sim_imx179 other(0x0219);
    sim_i2c_detach(1, SIM_IMX179_ADDR);
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &other));
    int got = -1;
    uint32_t id = 0;
    task([&] { got = cis_dev_get(cis); });
    ASSERT_EQ(0, got);
    acquired = true;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(10u, other.log.size());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("imx179_get_chip_id try 5 times ,but failed\n\n"));
    EXPECT_NE(std::string::npos, log.find("'0x0179 != *chip_id' failed\n"));
}

// ---- OTP ----

sim_imx179_bank bank(uint8_t tag)
{
    sim_imx179_bank b;
    b.module_id = {16, 5, uint8_t(20 + tag), uint8_t(0x30 + tag), 1};
    b.wb = {0x01, 0x90, 0x02, uint8_t(0x10 + tag), 0x04, 0x00, 0x02, 0x80};
    b.lsc_seed = uint8_t(tag * 7);
    return b;
}

class Imx179OtpTest : public Imx179Test {
protected:
    int get_otp(std::vector<uint8_t> &rec)
    {
        rec.assign(CIS_OTP_SIZE, 0xEE);
        return call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
    }
    // Both banks burned; bank 2 is the one read.
    sim_imx179_otp burn_both_banks()
    {
        sim_imx179_otp o;
        o.bank1 = o.bank2 = true;
        o.b1 = bank(1);
        o.b2 = bank(2);
        chip.burn(o);
        return o;
    }
    static std::vector<uint8_t> head(const sim_imx179_bank &b)
    {
        std::vector<uint8_t> v(b.module_id.begin(), b.module_id.end());
        v.insert(v.end(), b.wb.begin(), b.wb.end());
        return v;
    }
};

TEST_F(Imx179OtpTest, BankTwoWinsAndTheRecordCarriesTheFuseId)
{
    const sim_imx179_otp o = burn_both_banks();
    acquire();
    chip.log.clear();
    std::vector<uint8_t> rec;
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ(head(o.b2), std::vector<uint8_t>(rec.begin(), rec.begin() + 13));
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0, rec[13]);
    EXPECT_EQ(0, rec[5632]);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x01, 0x79, 0x44, 0x55, 0x77, 0x88, 0x99}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14672));
    EXPECT_EQ(0, rec[14672]);

    // Set-up, then the checksum of bank 2, then pages 6 to 12 in turn.
    std::vector<std::string> expect_head = {"W 0x0100 00", "W 0x3382 05", "W 0x3383 a0", "W 0x3368 18",
                                            "W 0x3369 00", "W 0x3380 08", "W 0x3400 01", "W 0x3402 0c"};
    ASSERT_GT(chip.log.size(), 9u);
    EXPECT_EQ(expect_head, std::vector<std::string>(chip.log.begin(), chip.log.begin() + 8));
    std::vector<std::string> pages;
    size_t reads = 0;
    for (const std::string &l : chip.log) {
        if (l.rfind("W 0x3402", 0) == 0)
            pages.push_back(l);
        reads += l[0] == 'R';
    }
    EXPECT_EQ((std::vector<std::string>{"W 0x3402 0c", "W 0x3402 06", "W 0x3402 07", "W 0x3402 08", "W 0x3402 09",
                                        "W 0x3402 0a", "W 0x3402 0b", "W 0x3402 0c"}),
              pages);
    EXPECT_EQ(1u + 413u + 1u + 3u, reads);

    // The second call copies the cache; only the fuse id is read again.
    chip.log.clear();
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ(head(o.b2), std::vector<uint8_t>(rec.begin(), rec.begin() + 13));
    EXPECT_EQ(3u, chip.log.size());
}

// Two first readers on two threads: the second comes while the first walks
// the OTP pages; it waits for that read (its page selections would move the
// first reader's page) and both records carry bank 2.
TEST_F(Imx179OtpTest, TwoFirstReadersOnTwoThreadsGetOneImage)
{
    const sim_imx179_otp o = burn_both_banks();
    acquire();
    chip.log.clear();
    const two_readers r = get_otp_on_two_threads(cis, [&] { return chip.log.size() > 20; });
    EXPECT_EQ(0, r.first_rc);
    EXPECT_EQ(0, r.second_rc);
    for (const std::vector<uint8_t> *rec : {&r.first, &r.second}) {
        EXPECT_EQ(head(o.b2), std::vector<uint8_t>(rec->begin(), rec->begin() + 13));
        EXPECT_EQ(1, (*rec)[5633]);
    }
    EXPECT_EQ(r.first, r.second);
}

// Sits in front of the chip: refuses the n-th read transfer, or the data
// byte of a page select naming `page`.
struct Imx179Refuser : sim_i2c_target {
    explicit Imx179Refuser(sim_i2c_target &t) : chip(t) {}
    sim_i2c_target &chip;
    int fail_read = -1, reads = 0, page = -1;
    std::vector<uint8_t> bytes;
    bool start(bool read) override
    {
        if (read && ++reads == fail_read)
            return false;
        if (!read)
            bytes.clear();
        return chip.start(read);
    }
    bool write(uint8_t b) override
    {
        bytes.push_back(b);
        if (bytes.size() == 3 && bytes[0] == 0x34 && bytes[1] == 0x02 && b == page)
            return false;
        return chip.write(b);
    }
    uint8_t read() override { return chip.read(); }
    void stop() override { chip.stop(); }
};

// Every OTP read failure is logged with the call that failed: its register
// and field, or the page it selected.
TEST_F(Imx179OtpTest, EachFailedOtpReadNamesItsCall)
{
    sim_imx179_otp o;
    o.bank2 = true;
    o.b2 = bank(2);
    chip.burn(o);
    acquire();
    Imx179Refuser refuser(chip);
    sim_i2c_detach(1, SIM_IMX179_ADDR);
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &refuser));
    struct Case { int read, page; const char *text; };
    // Reads: 1 bank 2's checksum, 2-6 its module id, 7-14 white balance,
    // 15 on lens shading (page 6 from 0x3433).
    const Case cases[] = {
        {2, -1, "'i2c_read_reg(i2c_c, 0x3426, &imx179_otp->module_id.year)' failed\n"},
        {5, -1, "'i2c_read_reg(i2c_c, 0x3429, &imx179_otp->module_id.hw_id)' failed\n"},
        {15, -1, "'i2c_read_reg(i2c_c, 0x3433, &imx179_otp->lsc[0])' failed\n"},
        {1, -1, "'i2c_read_reg(i2c_c, 0x3443, &imx179_otp->checksum)' failed\n"},
        {-1, 7, "'i2c_write_reg(i2c_c, 0x3402, 0x07)' failed\n"},
    };
    for (const Case &c : cases) {
        refuser.reads = 0;
        refuser.fail_read = c.read;
        refuser.page = c.page;
        clear_log();
        std::vector<uint8_t> rec;
        EXPECT_EQ(-22, get_otp(rec)) << c.text;
        EXPECT_NE(std::string::npos, log_text().find(c.text)) << c.text << "\n" << log_text();
        // The read's steps log under the read.
        EXPECT_EQ("imx179_read_otp", logged_in(c.text)) << c.text;
    }
    sim_i2c_detach(1, SIM_IMX179_ADDR);
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &chip));
}

// A fuse id that fails to read fails get_otp: the record would carry the
// cache's bytes (zeros after an OTP read) as the sensor's fuse id. The
// record itself is still copied; the next call reads the fuse id again.
TEST_F(Imx179OtpTest, AFuseIdThatFailsToReadFailsGetOtp)
{
    sim_imx179_otp o;
    o.bank2 = true;
    o.b2 = bank(2);
    chip.burn(o);
    acquire();
    std::vector<uint8_t> rec;
    ASSERT_EQ(0, get_otp(rec));
    for (uint16_t reg : {0x0001, 0x0007, 0x0008}) {
        chip.nack_read_regs = {reg};
        EXPECT_NE(0, get_otp(rec)) << std::hex << reg;
        EXPECT_EQ(head(o.b2), std::vector<uint8_t>(rec.begin(), rec.begin() + 13)) << std::hex << reg;
        chip.nack_read_regs.clear();
    }
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x01, 0x79, 0x44, 0x55, 0x77, 0x88, 0x99}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14672));
}

TEST_F(Imx179OtpTest, BankOneAloneAndABadChecksumStillDeliverTheRecord)
{
    struct Case { const char *what; bool b1, b2, bad1, bad2; int src; uint8_t valid; };
    // One case per process would need a fresh cache; the first read fills it,
    // so each case runs its own test instance below.
    sim_imx179_otp o;
    o.bank1 = true;
    o.b1 = bank(1);
    o.b1.bad_checksum = true;
    chip.burn(o);
    acquire();
    std::vector<uint8_t> rec;
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ(head(o.b1), std::vector<uint8_t>(rec.begin(), rec.begin() + 13));
    EXPECT_EQ(0, rec[5633]);
    EXPECT_NE(std::string::npos, log_text().find("read first otp value\n"));
}

TEST_F(Imx179OtpTest, BankTwoWithABadChecksumIsNeverReplacedByBankOne)
{
    sim_imx179_otp o;
    o.bank1 = o.bank2 = true;
    o.b1 = bank(1);
    o.b2 = bank(2);
    o.b2.bad_checksum = true;
    chip.burn(o);
    acquire();
    std::vector<uint8_t> rec;
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ(head(o.b2), std::vector<uint8_t>(rec.begin(), rec.begin() + 13));
    EXPECT_EQ(0, rec[5633]);
}

TEST_F(Imx179OtpTest, EmptyBanksFailEveryCallAndSetOtpFillsTheCache)
{
    acquire();
    std::vector<uint8_t> rec;
    EXPECT_EQ(-22, get_otp(rec));
    EXPECT_EQ(-22, get_otp(rec));
    std::string log = log_text();
    EXPECT_EQ(2u, count_of(log, "this imx179 module doesn't burn otp.\n"));
    EXPECT_EQ(2u, count_of(log, "imx179_read_otp failed\n\n"));

    std::vector<uint8_t> given(CIS_OTP_SIZE, 0x42);
    EXPECT_EQ(22, call([&] { return cis_dev_call(cis, set_otp, nullptr); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, given.data()); }));
    chip.log.clear();
    ASSERT_EQ(0, get_otp(rec));
    EXPECT_EQ(0x42, rec[0]);
    EXPECT_EQ(0x42, rec[5633]);
    EXPECT_EQ(0x11, rec[14664]);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp, nullptr); }));
}

}  // namespace

namespace {

TEST_F(Imx179Test, CapabilitiesExportTheirTable)
{
    std::vector<uint8_t> buf(64 * 1024);
    int ret = -1;
    uint32_t orientation = 0, count = 0;
    float aperture = 0, physical[2] = {0, 0};
    uint8_t iso[6] = {}, facing = 9;
    uint32_t sizes[26] = {};
    task([&] {
        isp_metadata_t *meta = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        ASSERT_NE(nullptr, meta);
        ret = cis_dev_call(cis, query_capability, meta);
        count = isp_metadata_get_tags_count(meta);
        EXPECT_EQ(0, isp_metadata_get(meta, 0x000E000Eu, &orientation, 4, 1));
        EXPECT_EQ(0, isp_metadata_get(meta, 0x00080000u, &aperture, 4, 1));
        EXPECT_EQ(0, isp_metadata_get(meta, 0x000F0005u, physical, 4, 2));
        EXPECT_EQ(0, isp_metadata_get(meta, 0x80000004u, iso, 1, 6));
        EXPECT_EQ(0, isp_metadata_get(meta, 0x00080005u, &facing, 1, 1));
        EXPECT_EQ(0, isp_metadata_get(meta, 0x000D0006u, sizes, 4, 26));
        isp_metadata_destroy(&meta);
    });
    EXPECT_EQ(0, ret);
    EXPECT_EQ(16u, count);
    EXPECT_EQ(270u, orientation);
    EXPECT_EQ(2.4f, aperture);
    EXPECT_EQ(3.2f, physical[0]);
    EXPECT_EQ(2.4f, physical[1]);
    EXPECT_EQ((std::vector<uint8_t>{0, 2, 3, 4, 5, 7}), std::vector<uint8_t>(iso, iso + 6));
    EXPECT_EQ(0, facing);
    EXPECT_EQ(800u, sizes[24]);
    EXPECT_EQ(480u, sizes[25]);
}

}  // namespace

// The skeleton's operations log under the driver's names of them.
TEST_F(Imx179Test, SkeletonLinesNameTheDriversOperation)
{
    int got = -1;
    task([&] { got = cis_dev_get(cis); });
    ASSERT_EQ(0, got);
    acquired = true;
    uint32_t v = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_vts, &v); }));
    EXPECT_EQ("imx179_get_vts", logged_in("'idx >= cis->info_cnt' failed\n"));
    clear_log();
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_scale_ratio, &v); }));
    EXPECT_EQ("imx179_get_sensor_inner_scale_ratio", logged_in("'idx >= cis->info_cnt' failed\n"));
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_bayer_pattern, nullptr); }));
    EXPECT_EQ("imx179_get_bayer_pattern", logged_in("invalid arguments\n"));
    auto *table = static_cast<cis_info_t *>(ap_write_modes({FULL, WIDE, SMALL4}));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_sensor_info, table, 3u); }));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 0); }));
    EXPECT_EQ("imx179_set_fmt", logged_in("fmt w=640, h=480, mode=0, ratio=1\n"));
    EXPECT_EQ("imx179_set_fmt", logged_in("fmt idx = "));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 8000, 6000, 7000, 5000, 0); }));
    EXPECT_EQ("imx179_select_fmt", logged_in("'i == cis->info_cnt' failed\n"));
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, i2c_read, 0x0000, nullptr); }));
    EXPECT_EQ("imx179_i2c_read", logged_in("invalid arguments\n"));
    chip.nack_regs = {0x0100};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    chip.nack_regs.clear();
    EXPECT_EQ("imx179_stream_on_off", logged_in("'i2c_write_reg(&cis->i2c_c, 0x0100, on_off)' failed\n"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
