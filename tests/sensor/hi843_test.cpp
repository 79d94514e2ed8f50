// hi843 drivers (both builds) against the hi843 model: probe order, mode
// selection, the once-per-boot init list with the OTP white-balance
// correction, the OTP groups and checksums, exposure, gain and frame length
// in 16-bit registers under the group hold.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/hi843.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/hi843.h"

namespace {

// The hi843 model, able to refuse every read start from the n-th on.
using Hi843Chip = ReadsRefusedFrom<sim_hi843>;

class Hi843Test : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        chip.burn(module);
        ASSERT_TRUE(sim_i2c_attach(1, SIM_HI843_ADDR, &chip));
    }
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }
    void acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(cis); });
        ASSERT_EQ(0, got);
        acquired = true;
    }
    // Row 0 selected and initialised; the model's log cleared.
    void init()
    {
        acquire();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1632, 1224, 0); }));
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        chip.log.clear();
    }
    std::vector<uint8_t> get_otp()
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
        return rec;
    }
    static std::string w16(uint16_t reg, uint16_t val)
    {
        return hexline("W", reg, {uint8_t(val >> 8), uint8_t(val)});
    }

    Hi843Chip chip;
    sim_hi843_module module;
    cis_dev_t *cis = &hi843_cis_dev_a;
    bool acquired = false;
};

TEST_F(Hi843Test, TabletBuildStandsFirstOnTheBusAndBothMatchTheChip)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(1); });
    EXPECT_EQ(&hi843_kov_cis_dev_a, found);
    EXPECT_STREQ("HI843_KOV_OFLIM", found->name);
    uint32_t id = 0;
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(0x4308u, id);
    EXPECT_EQ("R 0x0f16 43 08", chip.log.back());

    sim_hi843 other(0x4309);
    sim_i2c_detach(1, SIM_HI843_ADDR);
    ASSERT_TRUE(sim_i2c_attach(1, SIM_HI843_ADDR, &other));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(3u, other.log.size());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("hi843_get_chip_id try 3 times ,but failed\n"));
    EXPECT_NE(std::string::npos, log.find("'HI843_CHIP_ID != *chip_id' failed\n"));
    sim_i2c_detach(1, SIM_HI843_ADDR);
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_NE(std::string::npos,
              log_text().find("'(-ISP_EREMOTEIO) == hi843_i2c_read_reg16_data16(cis, HI843_CHIP_ID_REG, &regid)' failed"));
}

TEST_F(Hi843Test, FormatSelection)
{
    acquire();
    struct Case { bool select; uint32_t bits, max_w, max_h, min_w, min_h, mode; int ret; uint32_t idx; };
    const Case cases[] = {
        {false, 10, 640, 480, 0, 0, 4, 0, 3},            // use case 4 takes the mirror row whatever the size
        {false, 8, 1920, 1080, 0, 0, 0, 0, 1},           // 16:9 request: the first row wide enough
        {false, 10, 1632, 1224, 0, 0, 0, 0, 0},
        {true, 10, 2240, 1680, 1920, 1080, 0, 0, 4},     // the fixed video window
        {true, 10, 4000, 3000, 1920, 1080, 0, 0, 1},
        {true, 10, 4000, 3000, 3000, 2400, 0, 0, 2},
        {false, 10, 4000, 3000, 0, 0, 0, 1, 2},          // nothing that large: index unchanged
        {false, 12, 640, 480, 0, 0, 0, -22, 2},
    };
    for (const Case &c : cases) {
        int ret = call([&] {
            return c.select ? cis_dev_call(cis, select_fmt, c.bits, c.max_w, c.max_h, c.min_w, c.min_h, c.mode)
                            : cis_dev_call(cis, set_fmt, c.bits, c.max_w, c.max_h, c.mode);
        });
        EXPECT_EQ(c.ret, ret) << c.max_w << "x" << c.max_h << " mode " << c.mode;
        uint32_t bits = 0, w = 0, h = 0, mode = 0;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
        uint32_t vts = 0;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
        static const uint32_t widths[5] = {1632, 3264, 3264, 3264, 1920};
        EXPECT_EQ(widths[c.idx], w) << c.max_w << "x" << c.max_h << " mode " << c.mode;
        EXPECT_EQ(c.idx == 2 || c.idx == 3 ? 3064u : 2056u, vts);
        if (c.ret == 0) {
            EXPECT_EQ(c.bits, bits);
        }
    }
    EXPECT_NE(std::string::npos, log_text().find("'i == array_count(hi843_info)' failed\n"));
}

TEST_F(Hi843Test, InitListOnceThenOnlyTheModeWithTheOtpCorrectionApplied)
{
    acquire();
    module.rg = 299;   // R gain 2.0
    chip.burn(module);
    std::vector<uint8_t> rec = get_otp();
    ASSERT_EQ(1, rec[5633]);
    EXPECT_FALSE(chip.otp_mode());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(HI843_INIT_ROWS + 4 + HI843_MODE_ROWS, chip.log.size());
    EXPECT_EQ(w16(0x0E00, 0x0002), chip.log[0]);
    EXPECT_EQ(w16(0x0A00, 0x0000), chip.log[HI843_INIT_ROWS - 1]);
    const std::vector<std::string> correction(chip.log.begin() + HI843_INIT_ROWS,
                                              chip.log.begin() + HI843_INIT_ROWS + 4);
    EXPECT_EQ((std::vector<std::string>{w16(0x0500, 0x200), w16(0x0502, 0x200), w16(0x0504, 0x400),
                                        w16(0x0506, 0x200)}),
              correction);
    EXPECT_EQ(w16(0x0B00, chip.reg16v(0x0B00)), chip.log[HI843_INIT_ROWS + 4]);
    EXPECT_EQ(w16(0x0A00, 0x0000), chip.log.back());
    EXPECT_EQ(3064u, chip.frame_length());
    EXPECT_EQ(3800u, chip.line_length());
    EXPECT_EQ(3264u, chip.reg16(0x0A12));
    EXPECT_NE(std::string::npos, log_text().find("excute hi843_otp_set_awb\n"));

    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(HI843_MODE_ROWS, chip.log.size());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    EXPECT_TRUE(chip.streaming());
    EXPECT_EQ(w16(0x0A00, 0x0100), chip.log.back());
}

// A ratio far from the reference asks for a correction past the 16-bit
// registers: it is held at their top, never cut to its low bits.
TEST_F(Hi843Test, AFarRatioHoldsItsCorrectionAtTheRegistersTop)
{
    acquire();
    module.rg = 0xFFFF;
    module.bg = 1;
    chip.burn(module);
    ASSERT_EQ(1, get_otp()[5633]);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    hi843_awb_gains g{};
    ASSERT_EQ(0, hi843_awb_correction(598.0, 626.0, 0xFFFF, 1, &g));
    const uint16_t g_reg = uint16_t(g.g * 512);   // 1 / r: 56,117, inside 16 bits
    const std::vector<std::string> correction(chip.log.begin() + HI843_INIT_ROWS,
                                              chip.log.begin() + HI843_INIT_ROWS + 4);
    EXPECT_EQ((std::vector<std::string>{w16(0x0500, g_reg), w16(0x0502, g_reg), w16(0x0504, 0x200),
                                        w16(0x0506, 0xFFFF)}),
              correction);
}

TEST_F(Hi843Test, ARecordWithoutWhiteBalanceFailsTheFirstInit)
{
    acquire();
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0);
    rec[5633] = 1;   // valid, but rg and bg are 0
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, rec.data()); }));
    EXPECT_EQ(-5, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("err: zero error rg=0x0,bg=0x0\n"));
    EXPECT_NE(std::string::npos, log.find("hi843_otp_set_awb occur i2c write error or zero err\n"));
    // The record came from outside: the sensor OTP is never read.
    chip.log.clear();
    std::vector<uint8_t> back = get_otp();
    EXPECT_EQ(rec, back);
    EXPECT_TRUE(chip.log.empty());
}

TEST_F(Hi843Test, WhiteBalanceCorrectionOfBothBuilds)
{
    struct Case { double ref_rg, ref_bg; uint32_t rg, bg; uint32_t r, g, b; };
    const Case cases[] = {
        {598.0, 626.0, 598, 626, 0x200, 0x200, 0x200},
        {598.0, 626.0, 299, 626, 0x400, 0x200, 0x200},
        {538.0, 711.0, 538, 711, 0x200, 0x200, 0x200},
        {538.0, 711.0, 598, 626, 0x200, 0x239, 0x286},
        {598.0, 626.0, 1196, 1252, 0x200, 0x400, 0x200},   // both below 1: scaled up by the smaller
    };
    for (const Case &c : cases) {
        hi843_awb_gains g{};
        ASSERT_EQ(0, hi843_awb_correction(c.ref_rg, c.ref_bg, c.rg, c.bg, &g));
        EXPECT_EQ(c.r, uint32_t(g.r * 512)) << c.rg << "/" << c.bg;
        EXPECT_EQ(c.g, uint32_t(g.g * 512)) << c.rg << "/" << c.bg;
        EXPECT_EQ(c.b, uint32_t(g.b * 512)) << c.rg << "/" << c.bg;
    }
    hi843_awb_gains g{};
    EXPECT_EQ(-1, hi843_awb_correction(598.0, 626.0, 0, 626, &g));
    EXPECT_EQ(-1, hi843_awb_correction(598.0, 626.0, 598, 0, &g));
}

// Valid modules whose items sit in different groups, each on a boot's first read.
class Hi843OtpGroupTest : public Hi843Test, public ::testing::WithParamInterface<int> {};

TEST_P(Hi843OtpGroupTest, ItemsComeFromTheGroupsTheirSelectBytesName)
{
    const uint8_t selects[3][3] = {{0x01, 0x01, 0x01}, {0x13, 0x01, 0x37}, {0x37, 0x13, 0x13}};
    module.select_id = selects[GetParam()][0];
    module.select_awb = selects[GetParam()][1];
    module.select_lsc = selects[GetParam()][2];
    module.lsc_seed = 7;
    chip.burn(module);
    acquire();
    std::vector<uint8_t> rec = get_otp();
    EXPECT_FALSE(chip.otp_mode());
    EXPECT_EQ(0u, chip.reg(0x003E));
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(std::vector<uint8_t>(module.module_id.begin(), module.module_id.end()),
              std::vector<uint8_t>(rec.begin(), rec.begin() + 5));
    // rg, g, bg in the record's order (598, 1000, 626).
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x56, 0x03, 0xE8, 0x02, 0x72}),
              std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13));
    EXPECT_EQ(7, rec[13]);
    EXPECT_EQ(uint8_t(7 + 857), rec[13 + 857]);
    EXPECT_EQ(0, rec[13 + 858]);
    EXPECT_EQ(0xFF, rec[5634]);
    EXPECT_EQ(0, rec[5635]);
    EXPECT_EQ(std::vector<uint8_t>(module.fuse_id.begin(), module.fuse_id.end()),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14674));
}

INSTANTIATE_TEST_SUITE_P(Groups, Hi843OtpGroupTest, ::testing::Range(0, 3));

// The checks that fail, each on a boot's first read.
class Hi843OtpCheckTest : public Hi843Test, public ::testing::WithParamInterface<int> {};

TEST_P(Hi843OtpCheckTest, FailedCheckLeavesTheRecordInvalidAndTheReadSucceeds)
{
    struct Case { uint8_t sel_id, sel_awb, sel_lsc; bool bad_id, bad_awb, bad_lsc; const char *text; };
    const Case cases[] = {
        {0xFF, 0x01, 0x01, false, false, false, nullptr},
        {0x01, 0x00, 0x01, false, false, false, nullptr},
        {0x01, 0x01, 0x02, false, false, false, nullptr},
        {0x01, 0x01, 0x01, true, false, false, "group_checksum_id invalid\n"},
        {0x13, 0x01, 0x01, false, true, false, "group_checksum_awb invalid\n"},
        {0x37, 0x01, 0x01, false, false, true, "group_checksum_lsc invalid\n"},
    };
    const Case &c = cases[GetParam()];
    module.select_id = c.sel_id;
    module.select_awb = c.sel_awb;
    module.select_lsc = c.sel_lsc;
    module.bad_id_sum = c.bad_id;
    module.bad_awb_sum = c.bad_awb;
    module.bad_lsc_sum = c.bad_lsc;
    chip.burn(module);
    acquire();
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ(0, rec[5633]);
    EXPECT_EQ(0xFF, rec[5634]);
    EXPECT_FALSE(chip.otp_mode());
    if (c.text != nullptr) {
        EXPECT_NE(std::string::npos, log_text().find(c.text));
    }
    // No correction at the first init.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(HI843_INIT_ROWS + HI843_MODE_ROWS, chip.log.size());
}

INSTANTIATE_TEST_SUITE_P(Checks, Hi843OtpCheckTest, ::testing::Range(0, 6));

// A failed transfer ends the read at once, in OTP mode; the next request
// reads again from the start and leaves the mode.
TEST_F(Hi843Test, OtpTransferFailureEndsTheReadAtOnceAndIsRetried)
{
    acquire();
    chip.nack_regs = {0x0F12};
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    chip.nack_regs.clear();
    EXPECT_TRUE(chip.otp_mode());
    EXPECT_NE(std::string::npos, log_text().find("hi843_read_otp failed\n"));
    rec = get_otp();
    EXPECT_FALSE(chip.otp_mode());
    EXPECT_EQ(1, rec[5633]);
    // Cached from now on.
    chip.log.clear();
    EXPECT_EQ(rec, get_otp());
    EXPECT_TRUE(chip.log.empty());
    std::vector<uint8_t> awb(6, 0);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, uint32_t(SENSOR_OTP_AWB), awb.data()); }));
    EXPECT_EQ((std::vector<uint8_t>{4, 0, 4, 0, 4, 0}), awb);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, 9u, awb.data()); }));
}

// Only a check clears the OTP-valid flag. After a read whose checks all
// matched (then ended by a failed transfer), a read that fails on a transfer
// before any check leaves the flag, and the first initialisation applies the
// checked white balance; a read whose check fails clears it.
class Hi843OtpRereadTest : public Hi843Test, public ::testing::WithParamInterface<bool> {};

TEST_P(Hi843OtpRereadTest, OnlyAFailedCheckClearsTheFlagOfTheLastCheckedRead)
{
    const bool check_fails = GetParam();
    acquire();
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    // Read 1: all three checksums match, then the fuse-id block read (the
    // 10th read start: 3 select bytes, module id, 3 checksums, white balance,
    // lens shading, fuse id) fails and ends the read.
    chip.fail_read_at = 10;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    chip.fail_read_at = 0;
    if (check_fails) {
        module.bad_awb_sum = true;
        chip.burn(module);
        rec = get_otp();
        EXPECT_EQ(0, rec[5633]);
    } else {
        // Read 2 fails on entering the OTP mode.
        chip.nack_regs = {0x0F02};
        EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
        chip.nack_regs.clear();
    }
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1632, 1224, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    if (check_fails) {
        EXPECT_EQ(HI843_INIT_ROWS + HI843_MODE_ROWS, chip.log.size());
        return;
    }
    // rg 598, bg 626: 1x in all four correction registers.
    for (uint16_t reg : {0x0500, 0x0502, 0x0504, 0x0506})
        EXPECT_TRUE(std::find(chip.log.begin(), chip.log.end(), w16(reg, 0x200)) != chip.log.end()) << w16(reg, 0x200);
    EXPECT_NE(std::string::npos, log_text().find("excute hi843_otp_set_awb\n"));
}

INSTANTIATE_TEST_SUITE_P(SecondRead, Hi843OtpRereadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "CheckFails" : "TransferFails"; });

// A single OTP byte (a select or a checksum byte) that cannot be read fails
// the read after the bytes' line, as a failed block does, each on a boot's
// first read: it is not cached as an invalid record, and the next request
// reads again and finds the module's OTP.
class Hi843OtpByteTest : public Hi843Test, public ::testing::WithParamInterface<int> {};

TEST_P(Hi843OtpByteTest, AnOtpByteThatFailsToReadFailsTheReadWhichIsMadeAgain)
{
    // The read starts: 3 select bytes, the module id block, 3 checksum bytes.
    struct Case { int refused; const char *line; };
    const Case cases[] = {
        {1, "group_select_id=0xff, group_select_awb=0x1,group_select_lsc=0x1\n"},
        {3, "group_select_id=0x1, group_select_awb=0x1,group_select_lsc=0xff\n"},
        {5, "group_checksum_id=0x0, group_checksum_awb="},
        {7, ",group_checksum_lsc=0x0\n"},
    };
    const Case &c = cases[GetParam()];
    acquire();
    chip.fail_read_only = c.refused;
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    chip.fail_read_only = 0;
    EXPECT_NE(std::string::npos, log_text().find("'i2c_read_reg(&cis->i2c_c, 0x0708, regval)' failed"));
    EXPECT_NE(std::string::npos, log_text().find(c.line));
    EXPECT_NE(std::string::npos, log_text().find("hi843_read_otp failed\n"));
    rec = get_otp();
    EXPECT_FALSE(chip.otp_mode());
    EXPECT_EQ(1, rec[5633]);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Hi843OtpByteTest, ::testing::Range(0, 4));

TEST_F(Hi843Test, ExposureGainAndFrameLength)
{
    init();
    struct Case { uint32_t usecs, gain; int ret; std::vector<std::string> writes; };
    const Case cases[] = {
        {1, 256, -1, {}},
        {10000, 255, -1, {}},
        // 16x: analog at its top, digital 1x; 32x: digital 2x
        {10000, 4096, 0, {w16(0x0046, 0x100), w16(0x0004, 623), w16(0x003A, 0xF0), w16(0x0508, 0x200),
                          w16(0x050A, 0x200), w16(0x050C, 0x200), w16(0x050E, 0x200), w16(0x0046, 0)}},
        {10000, 8192, 0, {w16(0x0046, 0x100), w16(0x0004, 623), w16(0x003A, 0xF0), w16(0x0508, 0x400),
                          w16(0x050A, 0x400), w16(0x050C, 0x400), w16(0x050E, 0x400), w16(0x0046, 0)}},
        // 2200 lines in a 2056-line frame: the frame grows first, and stays
        {35303, 512, 0, {w16(0x0046, 0x100), w16(0x0006, 2206), w16(0x0004, 2200), w16(0x003A, 16),
                         w16(0x0508, 0x200), w16(0x050A, 0x200), w16(0x050C, 0x200), w16(0x050E, 0x200),
                         w16(0x0046, 0)}},
        {10000, 256, 0, {w16(0x0046, 0x100), w16(0x0004, 623), w16(0x003A, 0), w16(0x0508, 0x200),
                         w16(0x050A, 0x200), w16(0x050C, 0x200), w16(0x050E, 0x200), w16(0x0046, 0)}},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs << " us, gain " << c.gain;
    }
    EXPECT_EQ(2206u, chip.frame_length());

    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 8192u); }));
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x003A, 240), w16(0x0508, 1092), w16(0x050A, 1092),
                                        w16(0x050C, 1092), w16(0x050E, 1092), w16(0x0046, 0)}),
              chip.log);
    // Past the 16-bit code and digital registers: their top, not their low bits.
    for (uint32_t gain : {0x100000u, 0xFFFFFFFFu}) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, gain); }));
        EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x003A, 240), w16(0x0508, 0xFFFF),
                                            w16(0x050A, 0xFFFF), w16(0x050C, 0xFFFF), w16(0x050E, 0xFFFF),
                                            w16(0x0046, 0)}),
                  chip.log)
            << gain;
    }
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 0xFFFFFFFFu, 0u); }));
    EXPECT_EQ(w16(0x0508, 0xFFFF), chip.log.at(3));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 32992u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x0006, 2055), w16(0x0046, 0)}), chip.log);
    EXPECT_EQ(2055u, chip.frame_length());
    // set_expo takes the exposure in 1/256 us: 410,800 is 100.0 lines.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 410800u); }));
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x0004, 100), w16(0x0046, 0)}), chip.log);
    uint32_t v = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &v); }));
    EXPECT_EQ(16u, v);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_alpha, &v); }));
    EXPECT_EQ(6u, v);
}

// The frame-length register holds 16 bits: an interval past it gives the
// longest frame, never the low bits of a longer one, while the record keeps
// the frame asked for; an interval of 0 is 0 lines - 1 in unsigned
// arithmetic.
TEST_F(Hi843Test, FrameLengthStaysWithinItsRegister)
{
    init();
    struct Case { uint32_t usecs; int ret; std::vector<std::string> writes; uint32_t in_force; uint32_t vts; };
    const Case cases[] = {
        {32992, 0, {w16(0x0046, 0x100), w16(0x0006, 2055), w16(0x0046, 0)}, 2055, 2055},
        {0, 0, {w16(0x0046, 0x100), w16(0x0006, 0xFFFF), w16(0x0046, 0)}, 0xFFFF, 0xFFFFFFFFu},
        // 1,100,000 us are 68,549 lines
        {1100000, 0, {w16(0x0046, 0x100), w16(0x0006, 0xFFFF), w16(0x0046, 0)}, 0xFFFF, 68548},
        {32992, 0, {w16(0x0046, 0x100), w16(0x0006, 2055), w16(0x0046, 0)}, 2055, 2055},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, set_frame_interval, c.usecs, 0u); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs;
        EXPECT_EQ(c.in_force, chip.frame_length()) << c.usecs;
        EXPECT_EQ(c.vts, cis_priv(cis)->vts) << c.usecs;
    }
}

// A failed write ends the held update: nothing more is written, the hold
// stays set until the next update sets and releases it again. A frame length
// raised for the exposure is kept once the sensor took it, so a shorter
// exposure that follows writes no shorter frame; a refused one is written
// again by the next update.
TEST_F(Hi843Test, AFailedHeldWriteEndsTheUpdateAndTheRaisedFrameLengthIsKept)
{
    init();
    // 2200 lines (35,303 us in row 0) need a frame of 2206.
    chip.nack_regs = {0x003B};
    int ret = call([&] { return cis_dev_call(cis, set_expo_iso, 35303u, 512u, 0u); });
    chip.nack_regs.clear();
    EXPECT_NE(0, ret);
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x0006, 2206), w16(0x0004, 2200), w16(0x003A, 16)}),
              chip.log);
    EXPECT_EQ(1u, chip.live(0x0046));
    EXPECT_NE(std::string::npos,
              log_text().find("'hi843_i2c_write_reg16_data16(cis, HI843_AGAIN_REG, again)' failed\n"));
    // 1994 lines: the frame of 2206 carries them.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 32000u, 512u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x0004, 1994), w16(0x003A, 16), w16(0x0508, 0x200),
                                        w16(0x050A, 0x200), w16(0x050C, 0x200), w16(0x050E, 0x200), w16(0x0046, 0)}),
              chip.log);
    EXPECT_EQ(0u, chip.live(0x0046));
    EXPECT_EQ(2206u, chip.frame_length());
    EXPECT_EQ(1994u, chip.exposure_lines());
    // A refused frame-length write leaves the record at the length in
    // force, and the same exposure writes the raised one again.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 32992u, 0u); }));   // 2055 lines
    chip.nack_regs = {0x0007};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 35303u, 512u, 0u); }));
    chip.nack_regs.clear();
    EXPECT_EQ(2055u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 35303u, 512u, 0u); }));
    EXPECT_EQ(w16(0x0006, 2206), chip.log.at(1));
    EXPECT_EQ(w16(0x0004, 2200), chip.log.at(2));
    EXPECT_EQ(2206u, chip.frame_length());
    EXPECT_EQ(2206u, cis_priv(cis)->vts);
    EXPECT_EQ(2200u, chip.exposure_lines());
    // The same for the separate exposure setter.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 32992u, 0u); }));
    chip.nack_regs = {0x0007};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 35303u << 8); }));
    chip.nack_regs.clear();
    EXPECT_EQ(2055u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 35303u << 8); }));
    EXPECT_EQ((std::vector<std::string>{w16(0x0046, 0x100), w16(0x0006, 2206), w16(0x0004, 2200), w16(0x0046, 0)}),
              chip.log);
    EXPECT_EQ(2206u, cis_priv(cis)->vts);
}

}  // namespace

// The code serves both builds: every line of the tablet build names its own
// functions (hi843_kov_...), in the head and where a text prints the name,
// and the OTP read's fuse-id lines name the read.
TEST_F(Hi843Test, EachBuildsLinesNameItsOwnFunctions)
{
    cis = &hi843_kov_cis_dev_a;
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1632, 1224, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ("hi843_kov_read_otp", logged_in("hi843_kov_read_otp fuid[0]=0x"));
    EXPECT_EQ("hi843_kov_read_otp", logged_in("group_select_id=0x1"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    EXPECT_EQ("hi843_kov_stream_on_off", logged_in("hi843_kov_stream_on_off on_off=0x1\n"));
    EXPECT_EQ(-1, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 255u, 0u); }));
    EXPECT_EQ("hi843_kov_set_expo_iso", logged_in("hi843_kov_set_expo_iso set gain=0xff\n"));
    EXPECT_EQ(-1, call([&] { return cis_dev_call(cis, set_gain, 255u); }));
    EXPECT_EQ("hi843_kov_set_gain", logged_in("hi843_kov_set_gain set gain=0xff\n"));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_alpha, nullptr); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 8000, 6000, 7000, 5000, 0); }));
    EXPECT_EQ("hi843_kov_select_fmt", logged_in("'i == array_count(hi843_kov_info)' failed\n"));
    chip.nack_regs = {0x0A00};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, stream_on_off, 0u); }));
    chip.nack_regs.clear();
    EXPECT_EQ("hi843_kov_i2c_write_reg16_data16", logged_in("write reg:0xa00 fail"));
    EXPECT_EQ("hi843_kov_stream_on_off",
              logged_in("'hi843_kov_i2c_write_reg16_data16(cis, HI843_SW_STANDBY, on_off<<8)' failed\n"));
    for (const std::string &h : log_heads())
        if (h.rfind("hi843", 0) == 0)
            EXPECT_EQ(0u, h.rfind("hi843_kov_", 0)) << h;
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());

    // The phone build's read names its own.
    task([&] { cis_dev_put(cis); });
    cis = &hi843_cis_dev_a;
    acquire();
    clear_log();
    rec = get_otp();
    EXPECT_EQ("hi843_read_otp", logged_in("hi843_read_otp fuid[0]=0x"));
    EXPECT_EQ("hi843_get_otp", logged_in("otp year = "));
}
