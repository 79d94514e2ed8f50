// OV8865 two-lane driver: probe, fallbacks to row 0, the OTP banks with
// their checksum, the image and the fuse id.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/ov/ov_fixture.h"
#include "sensor/ov8865_2l/ov8865_2l.h"
#include "platform/os.h"
#include "sim/i2c/sensor/ov8865.h"

namespace {

sim_ov8865_bank bank(uint8_t year, uint8_t seed)
{
    sim_ov8865_bank b;
    b.head = {year, 5, 20, 0x31, 0x02, 0x01, 0x90, 0x02, 0x20, 0x04, 0x00, 0x02, 0x60};
    b.lsc_seed = seed;
    return b;
}

class Ov8865_2lTest : public OvBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(0, SIM_OV8865_ADDR, &chip, &ov8865_2l_cis_dev);
    }
    std::vector<uint8_t> get_otp(int *ret)
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        *ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
        return rec;
    }
    sim_ov8865 chip;
};

TEST_F(Ov8865_2lTest, BankTwoWinsAndTheImageCarriesChecksumFlagAndFuseId)
{
    chip.burn_bank(0, bank(15, 1));
    chip.burn_bank(1, bank(19, 9));
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(19, rec[0]);
    EXPECT_EQ(0x60, rec[12]);
    EXPECT_EQ(9, rec[13]);
    EXPECT_EQ(uint8_t(9 + 337), rec[350]);
    EXPECT_EQ(0, rec[351]);
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0xF0, rec[5635]);
    EXPECT_EQ((std::vector<uint8_t>{0x88, 0x65, 19, 5, 20, 0x31, 0x02, 1}), std::vector<uint8_t>(&rec[14664], &rec[14672]));
    EXPECT_EQ(0, rec[14672]);
    // The reader's steps log under the read; the family's operations under
    // this driver's names.
    EXPECT_EQ("ov8865_2l_read_otp", logged_in("read second otp value\n"));
    EXPECT_EQ("ov8865_2l_read_otp", logged_in("lsc otp cal flag 240\n"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    EXPECT_EQ("ov8865_2l_stream_on_off", logged_in(" SENSOR-C on\n"));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 0u, 0u); }));
    EXPECT_EQ("ov8865_2l_set_expo_gain", logged_in("ISP set gain error\n"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ("ov8865_2l_init_i2c_regs", logged_in("idx=0\n"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 0u); }));
    // The read leaves the window cleared, defect correction on, standby.
    EXPECT_EQ(0, chip.reg(0x7170));
    EXPECT_EQ(0x08, chip.reg(0x5002));
    EXPECT_FALSE(chip.streaming());

    chip.log.clear();
    EXPECT_EQ(rec, get_otp(&ret));
    EXPECT_TRUE(chip.log.empty());
    uint8_t item[8] = {};
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, item); }));
}

TEST_F(Ov8865_2lTest, ABadChecksumIsStoredButMarked)
{
    sim_ov8865_bank b = bank(15, 1);
    b.bad_checksum = true;
    chip.burn_bank(0, b);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(15, rec[0]);
    EXPECT_EQ(0, rec[5633]);
    EXPECT_EQ(0, rec[14671]);
}

// A read that finds no bank ends there: the sensor keeps streaming with the
// window set up and the defect correction off.
TEST_F(Ov8865_2lTest, NothingBurnedFailsEveryTimeAndLeavesTheSensorAsItStopped)
{
    acquire();
    for (int n = 0; n < 2; n++) {
        int ret = 0;
        std::vector<uint8_t> rec = get_otp(&ret);
        EXPECT_EQ(-22, ret);
        EXPECT_EQ(0xEE, rec[0]);
    }
    EXPECT_EQ(2u, chip.otp_loads);
    EXPECT_TRUE(logged("this ov8865 module doesn't burn otp."));
    EXPECT_TRUE(chip.streaming());
    EXPECT_EQ(0x00, chip.reg(0x5002));
}

// Two first readers on two threads: the second comes while the first reads
// the OTP banks; it waits for that read (its bank selections would move the
// first reader's window) and both records carry bank 2.
TEST_F(Ov8865_2lTest, TwoFirstReadersOnTwoThreadsGetOneImage)
{
    chip.burn_bank(0, bank(15, 1));
    chip.burn_bank(1, bank(19, 9));
    acquire();
    chip.log.clear();
    const two_readers r = get_otp_on_two_threads(cis, [&] { return chip.log.size() > 350; });
    EXPECT_EQ(0, r.first_rc);
    EXPECT_EQ(0, r.second_rc);
    for (const std::vector<uint8_t> *rec : {&r.first, &r.second}) {
        EXPECT_EQ(19, (*rec)[0]);
        EXPECT_EQ(uint8_t(9 + 337), (*rec)[350]);
        EXPECT_EQ(1, (*rec)[5633]);
    }
    EXPECT_EQ(r.first, r.second);
}

// The chip model with a test's hook after each byte written to it.
class HookedOv8865 : public sim_ov8865 {
public:
    std::function<void(uint16_t, uint8_t)> after;

protected:
    void on_write(uint16_t addr, uint8_t v) override
    {
        sim_ov8865::on_write(addr, v);
        if (after)
            after(addr, v);
    }
};

class Ov8865_2lReaderTest : public OvBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(0, SIM_OV8865_ADDR, &chip, &ov8865_2l_cis_dev);
    }
    int get_otp()
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        return call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
    }
    // The block the reader's working copy will take (the one a copy of its
    // size takes and gives back just before), and its header's flag byte:
    // marked uncached, the block cannot be given back to the heap.
    void spoil_next_copy()
    {
        task([&] {
            victim = static_cast<uint8_t *>(os_malloc(352));
            (void)os_free(victim);
        });
        chip.after = [this](uint16_t addr, uint8_t v) {
            if (addr != 0x3D81 || v != 1 || victim == nullptr)
                return;
            uint32_t hdr = 0;
            std::memcpy(&hdr, victim - 4, 4);
            flag = reinterpret_cast<uint8_t *>(uintptr_t(hdr)) + 9;
            *flag = 0xFF;
        };
    }
    // Hands the spoiled block back to the heap.
    void mend()
    {
        chip.after = nullptr;
        if (flag != nullptr) {
            *flag = 0;
            task([&] { (void)os_free(victim); });
        }
        victim = flag = nullptr;
    }
    HookedOv8865 chip;
    uint8_t *victim = nullptr;
    uint8_t *flag = nullptr;
};

// A write that fails after the bank was read ends the reader at once: the
// sensor stays streaming with the OTP window set up, as after any failed
// read.
TEST_F(Ov8865_2lReaderTest, AFailedWriteAfterTheBankEndsTheReadAtOnce)
{
    chip.burn_bank(1, bank(19, 9));
    acquire();
    chip.after = [this](uint16_t addr, uint8_t v) {
        if (addr == 0x3D81 && v == 1)
            chip.nack_regs.insert(0x5002);
    };
    clear_log();
    EXPECT_EQ(-22, get_otp());
    EXPECT_TRUE(logged("'i2c_write_reg(i2c_c, 0x5002, 0x08)' failed"));
    EXPECT_TRUE(chip.streaming());
    chip.after = nullptr;
}

// The working copy's release is checked only where no bank was burned (its
// failure is logged and is the reader's result); after a read, good or
// failed, the reader answers as the read did, with no line for the release.
TEST_F(Ov8865_2lReaderTest, OnlyTheUnburnedModuleReportsAFailedRelease)
{
    acquire();
    spoil_next_copy();
    clear_log();
    EXPECT_EQ(-22, get_otp());
    ASSERT_NE(nullptr, flag);
    EXPECT_TRUE(logged("'os_free(ov8865_2l_otp)' failed"));
    mend();

    chip.burn_bank(1, bank(19, 9));
    spoil_next_copy();
    clear_log();
    EXPECT_EQ(0, get_otp());
    ASSERT_NE(nullptr, flag);
    EXPECT_FALSE(logged("os_free(ov8865_2l_otp)"));
    mend();
}

// set_otp takes the application processor's record whatever the sensor
// argument (it is not used); only a missing record is refused.
TEST_F(Ov8865_2lTest, SetOtpNeedsOnlyTheRecord)
{
    acquire();
    std::vector<uint8_t> given(CIS_OTP_SIZE);
    for (size_t i = 0; i < given.size(); i++)
        given[i] = uint8_t(i * 5 + 1);
    EXPECT_EQ(0, call([&] { return ov8865_2l_cis_dev.ops->set_otp(nullptr, given.data()); }));
    EXPECT_EQ(-22, call([&] { return ov8865_2l_cis_dev.ops->set_otp(cis, nullptr); }));
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(given[0], rec[0]);
    EXPECT_EQ(given[5633], rec[5633]);
    EXPECT_EQ(0u, chip.otp_loads);
}

// The fuse id get_otp hands out is that of the image it hands out: after
// set_otp, the given image's (0x88, 0x65, its module bytes and its checksum
// result), never the one of a module read earlier or of an earlier image.
TEST_F(Ov8865_2lTest, SetOtpImageGivesItsOwnFuseId)
{
    chip.burn_bank(1, bank(15, 1));
    acquire();
    int ret = -1;
    ASSERT_EQ(15, get_otp(&ret)[0]);   // the module's own image first
    ASSERT_EQ(0, ret);
    struct Case { uint8_t head[5]; uint8_t checked; };
    const Case cases[] = {{{21, 3, 9, 0x42, 0x07}, 1}, {{22, 4, 10, 0x43, 0x08}, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> given(CIS_OTP_SIZE, 0);
        std::copy(c.head, c.head + 5, given.begin());
        given[5633] = c.checked;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, given.data()); }));
        std::vector<uint8_t> rec = get_otp(&ret);
        ASSERT_EQ(0, ret);
        EXPECT_EQ(c.head[0], rec[0]);
        EXPECT_EQ((std::vector<uint8_t>{0x88, 0x65, c.head[0], c.head[1], c.head[2], c.head[3], c.head[4], c.checked}),
                  std::vector<uint8_t>(&rec[14664], &rec[14672]))
            << int(c.head[0]);
    }
    EXPECT_EQ(1u, chip.otp_loads);
}

TEST_F(Ov8865_2lTest, FormatRequestsWithoutAMatchTakeRowZero)
{
    acquire();
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 8, 3264, 2448, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1920, 1080, 7); }));
    EXPECT_TRUE(logged("can't find appropriate fmt, set default fmt idx = 0"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(1600u, w);
    EXPECT_EQ(10u, bits);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 8, 4000, 3000, 4000, 3000, 0); }));
    EXPECT_TRUE(logged("can't find appropriate fmt, select default fmt idx = 0"));
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(286u, chip.written.size());
    EXPECT_EQ(0x32, chip.reg(0x3018));
    EXPECT_TRUE(logged("idx=0"));
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    // A gain outside 1..15872 is refused with result 0 and nothing written.
    chip.log.clear();
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 0, 1); }));
    EXPECT_TRUE(chip.log.empty());
    EXPECT_TRUE(logged("ISP set gain error"));
}

// A frame length past 16 bits reaches the register as its top, never as its
// low bits (a frame shorter than the exposure); `vts` keeps the whole count.
TEST_F(Ov8865_2lTest, FrameIntervalPastSixteenBitsIsHeldAtTheRegistersTop)
{
    acquire();
    const struct {
        uint32_t usecs, vts;
        const char *write;
    } cases[] = {{33333, 1258, "W 0x380e 04 ea"}, {2000000, 74890, "W 0x380e ff ff"}};
    for (const auto &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, c.usecs, 0); })) << c.usecs;
        EXPECT_EQ((std::vector<std::string>{c.write}), chip.log) << c.usecs;
        EXPECT_EQ(c.vts, cis_priv(cis)->vts) << c.usecs;
    }
}

// Rows: 0 1600x1200 4:3, 1 the same for use case 5, 2 3264x1840 16:9,
// 3 3264x2448 4:3, 4 the same for use case 4; no reserved row.
TEST_F(Ov8865_2lTest, FormatChoicesTheirLogLinesAndLevels)
{
    acquire();
    const char *I = "I/CIS_OV8865_2L", *E = "E/CIS_OV8865_2L";
    run_fmt_cases({
        {"a hit at info level", false, 8, 1920, 1080, 0, 0, 0, 0, 2, 8, "fmt idx = 2\n", I, "sw="},
        {"mode 4 whatever the size", false, 10, 9999, 9999, 0, 0, 4, 0, 4, 10, "fmt idx = 4\n", I},
        {"no row: row 0 with the bits", false, 8, 4000, 3000, 0, 0, 0, 0, 0, 8,
         "can't find appropriate fmt, set default fmt idx = 0\n", I, "failed"},
        {"12 bits", false, 12, 640, 480, 0, 0, 0, CIS_EINVAL, 0, 8, "invalid arguments", E},
        {"select_fmt: a hit keeps the row's bits", true, 10, 3264, 1840, 3264, 1840, 0, 0, 2, 8,
         "fmt idx = 2, sw=3264, sh=1840\n", I, "fmt idx = 2\n"},
        {"select_fmt logs its request", true, 10, 3264, 1840, 3264, 1840, 0, 0, 2, 8,
         "fmt maxW=3264, maxH=1840, minW=3264, minH=1840, mode=0, ratio=0\n", I},
        {"select_fmt: no row, row 0 keeps its bits", true, 10, 4000, 3000, 4000, 3000, 0, 0, 0, 8,
         "can't find appropriate fmt, select default fmt idx = 0\n", I, "failed"},
        {"select_fmt: mode 4 whatever the window", true, 8, 1, 1, 1, 1, 4, 0, 4, 10,
         "fmt idx = 4, sw=3264, sh=2448\n", I},
    });
}

// Five wrong ids end in one failure line, not followed by an empty one.
TEST_F(Ov8865_2lTest, AWrongIdFailsAfterFiveTriesWithOneLine)
{
    acquire();
    chip.set_reg(0x300B, 0x00);
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("ov8865_2l_get_chip_id try 5 times ,but failed\n"));
    EXPECT_EQ(std::string::npos, log.find("but failed\n\n"));
    EXPECT_NE(std::string::npos, log.find("'0x008865 != *chip_id' failed\n"));
}

TEST_F(Ov8865_2lTest, ABusErrorEndsTheProbe)
{
    acquire();
    chip.faults.nack_address = true;
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x300A, &val_0)' failed"));
    EXPECT_EQ(std::string::npos, log.find("try 5 times"));
    EXPECT_STREQ("OV8865_2L", cis->name);
}

}  // namespace
