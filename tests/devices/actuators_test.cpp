// The actuator drivers on their chip models: open sequences, golden move
// transcripts, refused codes, read-back, the aging end-stop check, suspend and
// resume, the DW9714 staged move and the LC898214 EEPROM correction.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "support/golden.h"
#include "devices/lc898122_access.h"
#include "devices/vcm_dev.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/soc/pl011.h"

namespace {

class ActuatorTest : public DevicesBoot {
protected:
    // Acquires the actuator `name` of `bus` in a task; the bus transcript is
    // cleared afterwards so a test sees only what follows the open.
    vcm_dev_t *open(const char *name, unsigned bus, int expect = 0)
    {
        vcm_dev_t *v = nullptr;
        task([&] {
            v = vcm_query(name, bus);
            ASSERT_NE(nullptr, v) << name;
            EXPECT_EQ(expect, vcm_get(v)) << name;
        });
        sim_i2c_transcript_clear(bus);
        return v;
    }
    void close(vcm_dev_t *v)
    {
        task([&] { vcm_put(v); });
    }
};

struct MoveCase {
    const char *name;
    unsigned bus;
    uint16_t addr;
    std::function<std::shared_ptr<sim_i2c_target>()> model;
    std::vector<std::string> golden;   // codes 0, 1, 512, 1023
};

TEST_F(ActuatorTest, EachActuatorMovesThroughZeroOne512And1023WithItsGoldenTranscript)
{
    const MoveCase cases[] = {
        {"AK7371_FORWARD", 0, 0x0C, [] { return std::make_shared<sim_ak7371>(); },
         {"0c W 00 00", "0c W 01 00", "0c W 00 00", "0c W 01 40", "0c W 00 80", "0c W 01 00", "0c W 00 ff",
          "0c W 01 c0"}},
        {"LC898217_FORWARD_B", 1, 0x74, [] { return std::make_shared<sim_lc898217>(); },
         {"74 W 84 00 00", "74 W 84 00 01", "74 W 84 02 00", "74 W 84 03 ff"}},
        {"LC898214_FORWARD", 0, 0x72, [] { return std::make_shared<sim_lc898214>(); },
         {"72 W a0 80 01", "72 W a0 80 41", "72 W a0 00 20", "72 W a0 7f ff"}},
        {"LC898214_REVERSE", 1, 0x72, [] { return std::make_shared<sim_lc898214>(); },
         {"72 W a0 7f ff", "72 W a0 7f be", "72 W a0 ff df", "72 W a0 80 01"}},
        {"DW9800", 1, 0x0C, [] { return std::make_shared<sim_dw9800>(); },
         {"0c W 03 00", "0c W 04 00", "0c W 03 00", "0c W 04 01", "0c W 03 02", "0c W 04 00", "0c W 03 03",
          "0c W 04 ff"}},
        {"LC898124VCM", 0, 0x3E, [] { return std::make_shared<sim_lc898124>(); },
         {"3e W f0 1a 00 01 03 20", "3e W f0 1a 00 01 03 20", "3e W f0 1a 00 01 04 b0", "3e W f0 1a 00 01 06 40"}},
        {"LC898122", 0, 0x24, [] { return std::make_shared<sim_lc898122>(); },
         {"24 W 03 35 | R 80", "24 W 03 80 00 00", "24 W 03 35 | R 80", "24 W 03 80 00 40", "24 W 03 35 | R 80",
          "24 W 03 80 80 00", "24 W 03 35 | R 80", "24 W 03 80 ff c0"}},
        {"TVA652BSH_C", 2, 0x0C, [] { return std::make_shared<sim_dw9800>(); }, {}},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<sim_i2c_target> chip = c.model();
        attach(c.bus, c.addr, chip.get());
        vcm_dev_t *v = open(c.name, c.bus);
        task([&] {
            for (uint32_t code : {0u, 1u, 512u, 1023u}) {
                EXPECT_EQ(0, vcm_set_code(v, code)) << code;
                EXPECT_EQ(code, vcm_get_curr_code(v));
            }
        });
        EXPECT_TRUE(lines_match(c.golden, bus_transfers(c.bus)));
        close(v);
        sim_i2c_detach(c.bus, c.addr);
        sim_i2c_transcript_clear(c.bus);
    }
}

// A code above 1023 reaches the chip as 1023: the lens goes to the macro end
// with exactly the traffic of a move to 1023 from the same place, and the
// layer keeps the code it was given. Only the LC898217 refuses it, with
// nothing sent.
TEST_F(ActuatorTest, CodesAbove1023MoveToTheMacroEndExceptOnTheLC898217)
{
    const struct {
        const char *name;
        unsigned bus;
        uint16_t addr;
        std::function<std::shared_ptr<sim_i2c_target>()> model;
        bool refused;
    } cases[] = {
        {"AK7371_FORWARD", 0, 0x0C, [] { return std::make_shared<sim_ak7371>(); }, false},
        {"LC898214_FRONT", 1, 0x74, [] { return std::make_shared<sim_lc898214>(); }, false},
        {"LC898214_FORWARD", 0, 0x72, [] { return std::make_shared<sim_lc898214>(); }, false},
        {"DW9800", 1, 0x0C, [] { return std::make_shared<sim_dw9800>(); }, false},
        {"DW9714_OFILM", 0, 0x0C, [] { return std::make_shared<sim_dw9714>(); }, false},
        {"LC898124VCM", 0, 0x3E, [] { return std::make_shared<sim_lc898124>(); }, false},
        {"LC898122", 0, 0x24, [] { return std::make_shared<sim_lc898122>(); }, false},
        {"LC898217_FORWARD", 0, 0x74, [] { return std::make_shared<sim_lc898217>(); }, true},
    };
    const uint32_t codes[3] = {1023u, 1024u, 0xFFFFFFFFu};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> moves[3];
        for (int run = 0; run < 3; run++) {
            std::shared_ptr<sim_i2c_target> chip = c.model();
            attach(c.bus, c.addr, chip.get());
            vcm_dev_t *v = open(c.name, c.bus);
            bool refuse = c.refused && run > 0;
            task([&] {
                EXPECT_EQ(refuse ? -22 : 0, vcm_set_code(v, codes[run])) << codes[run];
                EXPECT_EQ(refuse ? 49u : codes[run], vcm_get_curr_code(v));
            });
            moves[run] = bus_transfers(c.bus);
            close(v);
            sim_i2c_detach(c.bus, c.addr);
        }
        EXPECT_FALSE(moves[0].empty());
        for (int run = 1; run < 3; run++) {
            if (c.refused) {
                EXPECT_TRUE(moves[run].empty());
            } else {
                EXPECT_EQ(moves[0], moves[run]);
            }
        }
    }
}

// With the aging check armed, a code past 1023 is not a move to the macro
// end: no read-back follows it.
TEST_F(ActuatorTest, CodesAbove1023RunNoEndStopCheck)
{
    sim_ak7371 ak;
    attach(0, 0x0C, &ak);
    vcm_dev_t *v = open("AK7371_FORWARD", 0);
    sim_lc898214 lc;
    attach(1, 0x72, &lc);
    vcm_dev_t *f = open("LC898214_FORWARD", 1);
    int inf = 10, mac = 1000;
    task([&] {
        EXPECT_EQ(0, aging_vcm_enable(v, 1, &inf, &mac));
        EXPECT_EQ(0, aging_vcm_enable(f, 1, &inf, &mac));
        EXPECT_EQ(0, vcm_set_code(v, 1024));
        EXPECT_EQ(0, vcm_set_code(f, 1024));
    });
    EXPECT_TRUE(lines_match({"0c W 00 ff", "0c W 01 c0"}, bus_transfers(0)));
    EXPECT_TRUE(lines_match({"72 W a0 7f ff"}, bus_transfers(1)));
    task([&] {
        int off = 0;
        EXPECT_EQ(0, aging_vcm_enable(v, 0, &off, &off));
        EXPECT_EQ(0, aging_vcm_enable(f, 0, &off, &off));
    });
}

// The DW9714 chooses its slew mode from the distance to the code it was
// given; only the position word is held at 1023.
TEST_F(ActuatorTest, DW9714TakesTheStepToACodeAbove1023AsGiven)
{
    sim_dw9714 dw;
    attach(0, 0x0C, &dw);
    vcm_dev_t *v = open("DW9714_LITEON", 0);
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 1000)); });
    run_ms(10);
    dw.words.clear();
    // 1000 -> 1100: step 100, the 51..100 row, not the 23 of 1000 -> 1023.
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 1100)); });
    std::vector<std::string> out;
    for (uint16_t w : dw.words) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", w);
        out.push_back(b);
    }
    EXPECT_TRUE(lines_match({"ECA3", "A105", "F280", "DC51", "3FF4"}, out));
    EXPECT_EQ(1100u, vcm_get_curr_code(v));
}

TEST_F(ActuatorTest, OpenChecksIdentificationAndDownload)
{
    // Wrong identification: -19 from the layer, bit 0x04 in the object.
    sim_ak7371 ak;
    ak.set_reg(0x03, 8);
    attach(0, 0x0C, &ak);
    vcm_dev_t *v = open("AK7371_FORWARD", 0, -19);
    EXPECT_EQ(VCM_ERR_CHIP_ID, v->err_code & VCM_ERR_CHIP_ID);
    EXPECT_NE(std::string::npos, console().find("ak7371 check error dat = 8"));

    sim_lc898217 lc;
    lc.set_reg(0xF0, 0x80);
    attach(1, 0x74, &lc);
    v = open("LC898217_FORWARD_B", 1, -19);
    EXPECT_EQ(VCM_ERR_CHIP_ID, v->err_code & VCM_ERR_CHIP_ID);

    // A download that never finishes: 101 polls, bit 0x08.
    lc.set_reg(0xF0, 0x7F);
    lc.download.download_stuck = true;
    v->err_code = 0;
    sim_i2c_transcript_clear(1);
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(-19, vcm_get(v)); });
    std::vector<std::string> t = bus_transfers(1);
    EXPECT_EQ(1u + 1u + 101u, t.size());
    EXPECT_EQ("74 W e0 01", t[1]);
    EXPECT_GE(fw_now_ms() - t0, 101u);
    EXPECT_EQ(VCM_ERR_DOWNLOAD, v->err_code);
    EXPECT_NE(std::string::npos, console().find("lc898217 download failed"));

    // The LC898214's download poll reports under the open.
    sim_lc898214 lc214;
    attach(0, 0x72, &lc214);
    lc214.faults.nack_data_at = 1;   // the download write's value byte
    v = open("LC898214_FORWARD", 0, -19);
    EXPECT_EQ("lc898214_open", logged_in("'vcm_i2c_write_reg(vcm, 0xE0, 1)' failed"));

    // The LC898122 checks its version register with a 16-bit address.
    sim_lc898122 lc122;
    lc122.set8(0x027E, 0x92);
    attach(0, 0x24, &lc122);
    v = open("LC898122", 0, -19);
    EXPECT_EQ(VCM_ERR_CHIP_ID, v->err_code);
}

TEST_F(ActuatorTest, ReadBackDecodesThePosition)
{
    sim_lc898217 lc;
    attach(0, 0x74, &lc);
    vcm_dev_t *v = open("LC898217_FORWARD", 0);
    task([&] {
        EXPECT_EQ(0, vcm_set_code(v, 291));
    });
    run_ms(10);
    task([&] {
        uint16_t code = 0;
        EXPECT_EQ(0, vcm_get_real_code(v, &code));
        EXPECT_EQ(291, code);
    });

    // LC898214 forward: 0x0020 reads as 511, so a move to 512 reads back one less.
    sim_lc898214 lc214;
    attach(1, 0x72, &lc214);
    vcm_dev_t *f = open("LC898214_FORWARD", 1);
    task([&] { EXPECT_EQ(0, vcm_set_code(f, 512)); });
    run_ms(10);
    task([&] {
        uint16_t code = 0;
        EXPECT_EQ(0, vcm_get_real_code(f, &code));
        EXPECT_EQ(511, code);
        int temp = 0;
        EXPECT_EQ(0, vcm_get_temperature(f, &temp));
        EXPECT_EQ(25, temp);
    });
    lc214.set_raw_temperature(4030);
    task([&] {
        int temp = 0;
        EXPECT_EQ(0, vcm_get_temperature(f, &temp));
        EXPECT_EQ(34, temp);
        // A failed read-back reports its error and no code.
        lc214.faults.nack_address = true;
        uint16_t code = 77;
        EXPECT_EQ(-121, vcm_get_real_code(f, &code));
        EXPECT_EQ(77, code);
        lc214.faults.nack_address = false;
    });

    // Without a position register the real code is the last one written.
    sim_dw9800 dw;
    attach(1, 0x0C, &dw);
    vcm_dev_t *d = open("DW9800", 1);
    task([&] {
        uint16_t code = 5;
        EXPECT_EQ(0, vcm_get_real_code(d, &code));
        EXPECT_EQ(0, code);
        EXPECT_EQ(0, vcm_set_code(d, 0x2A5));
        EXPECT_EQ(0, vcm_get_real_code(d, &code));
        EXPECT_EQ(0x2A5, code);
        vcm_dev_t *tva = vcm_query("TVA652BSH_B", 1);
        EXPECT_EQ(-22, vcm_get_real_code(tva, &code));
    });
    EXPECT_NE(std::string::npos, console().find("dw9800 get real code error"));
}

// A read-back that fails on the bus gives no position: the chips that are
// read report the read's error and leave the caller's word alone, whichever
// of the AK7371's two position bytes is lost.
TEST_F(ActuatorTest, AFailedReadBackReportsItsErrorAndNoCode)
{
    // An AK7371 that refuses its low position byte's register address.
    struct LowByteLost : sim_ak7371 {
        bool lose = false;
        bool write(uint8_t byte) override
        {
            if (lose && byte == 0x87)
                return false;
            return sim_ak7371::write(byte);
        }
    };
    sim_ak7371 ak;
    LowByteLost ak_low;
    sim_lc898217 lc217;
    sim_lc898214 lc214;
    const struct {
        const char *name;
        unsigned bus;
        uint16_t addr;
        sim_i2c_target *chip;
        std::function<void(bool)> fail;
    } cases[] = {
        {"AK7371_FORWARD", 0, 0x0C, &ak, [&](bool on) { ak.faults.nack_address = on; }},
        {"AK7371_FORWARD_B", 1, 0x0C, &ak_low, [&](bool on) { ak_low.lose = on; }},
        {"LC898217_FORWARD_B", 1, 0x74, &lc217, [&](bool on) { lc217.faults.nack_address = on; }},
        {"LC898214_FORWARD", 0, 0x72, &lc214, [&](bool on) { lc214.faults.nack_address = on; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.bus, c.addr, c.chip);
        vcm_dev_t *v = open(c.name, c.bus);
        task([&] { EXPECT_EQ(0, vcm_set_code(v, 600)); });
        run_ms(10);
        c.fail(true);
        task([&] {
            uint16_t code = 0xBEEF;
            EXPECT_NE(0, vcm_get_real_code(v, &code));
            EXPECT_EQ(0xBEEF, code);
            EXPECT_NE(0u, v->err_code & VCM_ERR_READ);
        });
        c.fail(false);
        close(v);
        sim_i2c_detach(c.bus, c.addr);
    }
}

TEST_F(ActuatorTest, LC898217PositionDecodingCoversBothOutOfRangeBands)
{
    const struct {
        uint16_t raw;
        uint16_t code;
    } cases[] = {{0x5000, 1023}, {0x4000, 1023}, {0x7FFF, 1023}, {0x8010, 0}, {0xFFFF, 0}, {0x1230, 0x123}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        // A model whose position register holds the raw value.
        struct Raw : sim_lc898217 {
            uint16_t raw = 0;
            uint8_t on_read(uint8_t r) override
            {
                if (r == 0x0A)
                    return uint8_t(raw >> 8);
                if (r == 0x0B)
                    return uint8_t(raw);
                return sim_lc898217::on_read(r);
            }
        } chip;
        chip.raw = c.raw;
        attach(0, 0x74, &chip);
        vcm_dev_t *v = open("LC898217_FORWARD", 0);
        task([&] {
            uint16_t code = 0xAAAA;
            EXPECT_EQ(0, vcm_get_real_code(v, &code));
            EXPECT_EQ(c.code, code);
        });
        close(v);
        sim_i2c_detach(0, 0x74);
    }
}

// Aging armed: a move to an end waits 200 ms, reads the position and sets
// 0x10 when the lens lags behind; the move itself still succeeds.
TEST_F(ActuatorTest, AgingEndStopCheckFlagsALaggingLensThroughTheErrorBits)
{
    sim_ak7371 ak;
    attach(0, 0x0C, &ak);
    vcm_dev_t *v = open("AK7371_FORWARD", 0);
    // Without aging no read-back follows a move to 0.
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 0)); });
    EXPECT_EQ(2u, bus_transfers(0).size());

    int inf = 10, mac = 1000;
    task([&] { EXPECT_EQ(0, aging_vcm_enable(v, 1, &inf, &mac)); });
    EXPECT_EQ(10, v->inf_code);
    EXPECT_EQ(1000, v->mac_code);

    // A lens that follows in 2 ms passes both ends.
    task([&] {
        EXPECT_EQ(0, vcm_set_code(v, 1023));
        EXPECT_EQ(0, vcm_set_code(v, 0));
    });
    uint32_t bits = 0;
    task([&] { EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits)); });
    EXPECT_EQ(0u, bits);

    // A lens that takes a second: the move to 0 reads 1023 after 200 ms.
    ak.lens.settle_ns = 1000000000ull;
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 1023)); });
    run_ms(1500);
    sim_i2c_transcript_clear(0);
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 0)); });
    EXPECT_GE(fw_now_ms() - t0, 200u);
    std::vector<std::string> golden = {"0c W 00 00", "0c W 01 00", "0c W 86 | R ff", "0c W 87 | R c0"};
    EXPECT_TRUE(lines_match(golden, bus_transfers(0)));
    bits = 0;
    task([&] { EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits)); });
    EXPECT_EQ(VCM_ERR_CODE, bits);
    EXPECT_NE(std::string::npos, console().find("near to 0 dest_location = 1023,10"));
    // The verdict goes out under the driver's set-code operation.
    EXPECT_EQ("ak7371_set_code", logged_in("near to 0 dest_location = 1023,10"));

    // The LC898214 does the same through 0x3C.
    sim_lc898214 lc;
    lc.settle_ns = 1000000000ull;
    attach(1, 0x72, &lc);
    vcm_dev_t *f = open("LC898214_FORWARD", 1);
    task([&] {
        EXPECT_EQ(0, aging_vcm_enable(f, 1, &inf, &mac));
        EXPECT_EQ(0, vcm_set_code(f, 1023));
    });
    bits = 0;
    task([&] { EXPECT_EQ(0, vcm_dev_call(f, get_monitor_result, &bits)); });
    EXPECT_EQ(VCM_ERR_CODE, bits);
    EXPECT_NE(std::string::npos, console().find("near to 1023 dest_location = 511,1000"));
    EXPECT_EQ("vcm_lc898214_set_code", logged_in("near to 1023 dest_location = 511,1000"));

    // And the LC898217 through 0x0A.
    sim_lc898217 lc217;
    lc217.lens.settle_ns = 1000000000ull;
    attach(0, 0x74, &lc217);
    vcm_dev_t *g = open("LC898217_FORWARD", 0);
    int inf217 = 10;
    sim_uart_clear_output();
    task([&] {
        EXPECT_EQ(0, aging_vcm_enable(g, 1, &inf217, &mac));
        EXPECT_EQ(0, vcm_set_code(g, 1023));
    });
    EXPECT_EQ("lc898217_set_code", logged_in("near to 1023 dest_location = "));
}

// Each driver's open and release given a null object: refused with -22 and
// "to_vcm_dev failed" under the refusing function where its driver checks,
// 0 where it does not look.
TEST_F(ActuatorTest, NullObjectsGivenToOpenAndRelease)
{
    const struct {
        const char *name;
        unsigned bus;
        const char *open_fn;      // nullptr: the open returns 0
        const char *release_fn;   // nullptr: the release returns 0
    } cases[] = {
        {"AK7371_FORWARD", 0, "ak7371_open", nullptr},
        {"LC898217_FORWARD", 0, "lc898217_open", nullptr},
        {"DW9800", 1, "dw9800_open", "dw9800_release"},
        {"LC898124VCM", 0, "lc898124_open", nullptr},
        {"TVA652BSH_C", 2, nullptr, nullptr},
        {"DW9714_LITEON", 0, "dw9714_open", "dw9714_release"},
        {"LC898214_FORWARD", 0, "lc898214_open", nullptr},
        {"LC898122", 0, "lc898122_open", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim_uart_clear_output();
        task([&] {
            vcm_dev_t *v = vcm_query(c.name, c.bus);
            ASSERT_NE(nullptr, v);
            EXPECT_EQ(c.open_fn != nullptr ? -22 : 0, v->i2c_c.dev.ops->open(nullptr));
            EXPECT_EQ(c.release_fn != nullptr ? -22 : 0, v->i2c_c.dev.ops->release(nullptr));
        });
        std::string log = console();
        size_t lines = 0;
        for (size_t at = log.find("to_vcm_dev failed"); at != std::string::npos;
             at = log.find("to_vcm_dev failed", at + 1))
            lines++;
        EXPECT_EQ((c.open_fn != nullptr ? 1u : 0u) + (c.release_fn != nullptr ? 1u : 0u), lines);
        for (const char *fn : {c.open_fn, c.release_fn})
            if (fn != nullptr)
                EXPECT_NE(std::string::npos, log.find(std::string("<") + fn + ",")) << fn;
    }
}

TEST_F(ActuatorTest, DW9714SplitsLargeMovesTowardsInfinityAndWaitsForIdle)
{
    sim_dw9714 dw;
    attach(0, 0x0C, &dw);
    vcm_dev_t *v = open("DW9714_LITEON", 0);
    auto words = [&] {
        std::vector<std::string> out;
        for (uint16_t w : dw.words) {
            char b[8];
            std::snprintf(b, sizeof b, "%04X", w);
            out.push_back(b);
        }
        dw.words.clear();
        return out;
    };
    // 49 -> 600: step 551, one stage.
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 600)); });
    EXPECT_TRUE(lines_match({"ECA3", "A105", "F258", "DC51", "2584"}, words()));
    run_ms(10);
    // 600 -> 100: first stage to 214 (step 386), 24 ms, then step 114.
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 100)); });
    EXPECT_GE(fw_now_ms() - t0, 24u);
    EXPECT_TRUE(lines_match({"ECA3", "A105", "F2F8", "DC51", "0D68", "ECA3", "A105", "F2A8", "DC51", "0644"}, words()));
    EXPECT_EQ(100u, vcm_get_curr_code(v));
    run_ms(10);
    // 100 -> 130: DLC with the object's timing word.
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 130)); });
    EXPECT_TRUE(lines_match({"ECA3", "A10D", "F208", "DC51", "0824"}, words()));
    run_ms(10);
    // 130 -> 250 -> 100: 250 > 214 > 100 and 150 > 96: staged with a 36-code DLC first step.
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 250)); });
    (void)words();
    run_ms(10);
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 100)); });
    EXPECT_TRUE(lines_match({"ECA3", "A10D", "F208", "DC51", "0D68", "ECA3", "A105", "F2A8", "DC51", "0644"}, words()));

    // A status that stays busy: 14 reads about 1 ms apart, then the move goes out anyway.
    run_ms(10);
    dw.busy_reads = -1;
    dw.code = 100;
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 120)); });
    size_t reads = 0;
    for (const std::string &t : bus_transfers(0))
        reads += t.rfind("0c R", 0) == 0;
    EXPECT_EQ(14u, reads);
    EXPECT_EQ(120u, dw.code);
    EXPECT_NE(std::string::npos, console().find("vcm status ready timeout"));
}

TEST_F(ActuatorTest, SuspendAndResume)
{
    sim_dw9800 dw;
    dw.set_reg(0x02, 0xFE);
    attach(1, 0x0C, &dw);
    vcm_dev_t *v = open("DW9800", 1);
    task([&] {
        EXPECT_EQ(0, vcm_set_code(v, 0x2A5));
        EXPECT_EQ(0, vcm_suspend(v));
        EXPECT_EQ(VCM_STATE_SUSPENDED, v->state);
    });
    EXPECT_EQ(0xFF, dw.reg(0x02));
    sim_i2c_transcript_clear(1);
    task([&] {
        EXPECT_EQ(0, vcm_resume(v));
        EXPECT_EQ(VCM_STATE_OPEN, v->state);
    });
    std::vector<std::string> golden = {"0c W 02 | R ff", "0c W 02 02", "0c W 03 02", "0c W 04 a5"};
    EXPECT_TRUE(lines_match(golden, bus_transfers(1)));

    sim_lc898214 lc;
    attach(0, 0x74, &lc);
    vcm_dev_t *f = open("LC898214_FRONT", 0);
    task([&] {
        EXPECT_EQ(0, vcm_set_code(f, 300));
        EXPECT_EQ(0, vcm_suspend(f));
    });
    EXPECT_TRUE(lc.standby());
    task([&] { EXPECT_EQ(0, vcm_resume(f)); });
    EXPECT_FALSE(lc.standby());
    // The lens went back to 300 (reverse map).
    EXPECT_EQ(0x34EC, lc.target_value());
    // A download that never ends fails the resume and keeps the state.
    lc.download.download_stuck = true;
    task([&] {
        EXPECT_EQ(0, vcm_suspend(f));
        EXPECT_EQ(-22, vcm_resume(f));
        EXPECT_EQ(VCM_STATE_SUSPENDED, f->state);
    });
    EXPECT_NE(std::string::npos, console().find("lc898214 eeprom download failed"));
    EXPECT_EQ("vcm_resume", logged_in("'vcm->vcm_ops->resume(vcm)' failed"));
    // A refused resume or suspend write: the driver's step under the
    // driver's operation, the layer's line under the layer's.
    lc.faults.nack_address = true;
    task([&] {
        EXPECT_NE(0, vcm_resume(f));
        f->state = VCM_STATE_OPEN;
        EXPECT_NE(0, vcm_suspend(f));
    });
    lc.faults.nack_address = false;
    EXPECT_EQ("lc898214_resume", logged_in("'vcm_i2c_write_reg(vcm, 0xE0, 1)' failed"));
    EXPECT_EQ("lc898214_suspend", logged_in("'vcm_i2c_write_reg(vcm, LC898214_STANDBY_REG, 0x00)' failed"));
    EXPECT_EQ("vcm_suspend", logged_in("'vcm->vcm_ops->suspend(vcm)' failed"));

    // The LC898124's suspend and resume are no-ops on the bus.
    sim_lc898124 lc124;
    attach(0, 0x3E, &lc124);
    vcm_dev_t *l = open("LC898124VCM", 0);
    task([&] {
        EXPECT_EQ(0, vcm_suspend(l));
        EXPECT_EQ(0, vcm_resume(l));
    });
    EXPECT_TRUE(bus_transfers(0).empty());
}

TEST_F(ActuatorTest, LC898214CorrectsItsEepromOnceAndStopsAtTheFirstFailure)
{
    sim_lc898214 lc;
    attach(0, 0x72, &lc);
    attach(0, 0x73, &lc.eeprom);
    vcm_dev_t *v = open("LC898214_FORWARD", 0);
    task([&] { EXPECT_EQ(0, vcm_set_eprom(v)); });
    std::vector<std::string> golden = {
        "72 W 87 | R 5c", "72 W 87 00", "73 W 60 | R ff", "72 W 9c a5", "72 W 9d 5a", "73 W 60 0c", "73 W 61 70",
        "73 W 62 67",     "73 W 63 30", "72 W 9c 00",     "72 W 9d 00", "72 W 87 5c",
    };
    EXPECT_TRUE(lines_match(golden, bus_transfers(0)));
    EXPECT_EQ(0x0C, lc.eeprom.get8(0x60));
    EXPECT_EQ(0x30, lc.eeprom.get8(0x63));
    EXPECT_EQ(4u, lc.eeprom.bytes_stored);

    // A second open writes nothing to the EEPROM.
    close(v);
    v = open("LC898214_FORWARD", 0);
    task([&] { EXPECT_EQ(0, vcm_set_eprom(v)); });
    EXPECT_TRUE(lines_match({"72 W 87 | R 5c", "72 W 87 00", "73 W 60 | R 0c", "72 W 87 5c"}, bus_transfers(0)));
    EXPECT_EQ(4u, lc.eeprom.bytes_stored);

    // Without the unlock the EEPROM drops writes.
    lc.eeprom.set8(0x60, 0xFF);
    lc.set_reg(0x9C, 0);
    EXPECT_FALSE(lc.eeprom.write_enabled());

    // A failed EEPROM write stops the correction at once: the error comes
    // back, the write-enable pair stays as it was and 0x87 gets its value
    // back, so that the next attempt saves the right one.
    lc.eeprom.faults.nack_data_at = 1;
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(-121, vcm_set_eprom(v)); });
    // Every line of the correction names the correction.
    EXPECT_EQ("lc898214_set_eprom",
              logged_in("'E2pWrite(vcm, correct_data[i].addr & 0xFF, correct_data[i].data)' failed"));
    std::vector<std::string> t = bus_transfers(0);
    ASSERT_EQ(7u, t.size());
    EXPECT_EQ("72 W 9d 5a", t[4]);
    EXPECT_EQ("72 W 87 5c", t[6]);
    EXPECT_EQ(0xA5, lc.reg(0x9C));
    EXPECT_EQ(0x5A, lc.reg(0x9D));
    EXPECT_EQ(0x5C, lc.reg(0x87));
    uint32_t bits = 0;
    task([&] { EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits)); });
    EXPECT_EQ(VCM_ERR_WRITE, bits);
    // The next attempt starts again from step 1 and saves 0x87's own value.
    lc.eeprom.faults.nack_data_at = -1;
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(0, vcm_set_eprom(v)); });
    t = bus_transfers(0);
    ASSERT_LE(2u, t.size());
    EXPECT_EQ("72 W 87 | R 5c", t[0]);
    EXPECT_EQ("72 W 87 5c", t.back());
    EXPECT_EQ(0x5C, lc.reg(0x87));
}

TEST_F(ActuatorTest, LC898122AccessLayerWireFormatsAndErrorBits)
{
    sim_lc898122 chip;
    attach(0, 0x24, &chip);
    sim_i2c_eeprom e2p(1, 256);
    e2p.set8(0x10, 0xAB);
    attach(0, 0x56, &e2p);
    // Before the actuator's open there is no current device: nothing is sent.
    task([&] {
        uint8_t b = 0;
        EXPECT_EQ(-1, RamWrite32A_278(0x10E6, 0x3F800000u));
        EXPECT_EQ(-1, RegReadA_278(0x027E, &b));
    });
    EXPECT_TRUE(bus_transfers(0).empty());
    EXPECT_EQ("vcm_i2c_write_16bit_reg_32bit_data", logged_in("client adapter doesn't exist"));
    vcm_dev_t *v = open("LC898122", 0);
    task([&] {
        uint32_t v32 = 0;
        uint16_t w = 0;
        uint8_t b = 0;
        EXPECT_EQ(0, RamWrite32A_278(0x10E6, 0x3F800000u));
        EXPECT_EQ(0, RamRead32A_278(0x10E6, &v32));
        EXPECT_EQ(0x3F800000u, v32);
        EXPECT_EQ(0, RegReadA_278(0x027E, &b));
        EXPECT_EQ(0x93, b);
        EXPECT_EQ(0, RamWriteA_278(0x1234, 0xBEEF));
        EXPECT_EQ(0, RamReadA_278(0x1234, &w));
        EXPECT_EQ(0xBEEF, w);
        const uint8_t cnt[] = {0x12, 0x00, 1, 2, 3};
        EXPECT_EQ(0, CntWrt_278(cnt, sizeof cnt));
        EXPECT_EQ(0, E2pRead_278(0x10, &b));
        EXPECT_EQ(0xAB, b);
        EXPECT_EQ(0, RegWriteA_278(0x0102, 0x5A));
    });
    std::vector<std::string> golden = {
        "24 W 10 e6 3f 80 00 00", "24 W 10 e6 | R 3f 80 00 00", "24 W 02 7e | R 93", "24 W 12 34 be ef",
        "24 W 12 34 | R be ef",   "24 W 12 00 01 02 03",        "56 W 10 | R ab",    "24 W 01 02 5a",
    };
    EXPECT_TRUE(lines_match(golden, bus_transfers(0)));
    EXPECT_EQ(0x24, v->i2c_c.addr);
    // A failed read returns the bus error and leaves 0x01; a failed write 0x02.
    chip.faults.nack_address = true;
    task([&] {
        uint16_t w = 0;
        EXPECT_EQ(-121, RamReadA_278(0x1234, &w));
        EXPECT_EQ(-121, CntWrt_278(reinterpret_cast<const uint8_t *>("\x12\x00\x01"), 3));
        EXPECT_EQ(-121, RegWriteA_278(0x0102, 0x5A));
        uint32_t bits = 0;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(VCM_ERR_READ | VCM_ERR_WRITE, bits);
    });
    chip.faults.nack_address = false;
    EXPECT_NE(std::string::npos, console().find("vcm_i2c_read_16bit_reg_16bit_data fail: i2c addr 36"));
    EXPECT_NE(std::string::npos, console().find("CntWrt fail"));
    // Every line names the transfer function, not the shared code behind it.
    EXPECT_EQ("vcm_i2c_read_16bit_reg_16bit_data", logged_in("vcm_i2c_read_16bit_reg_16bit_data fail"));
    EXPECT_EQ("vcm_i2c_write_multi_bytes", logged_in("CntWrt fail"));
    EXPECT_EQ("vcm_i2c_write_16bit_reg_8bit_data", logged_in("RamWriteA fail"));
    EXPECT_EQ("vcm_i2c_e2prom_read", logged_in("vcm_i2c_e2prom_read, read calibration data begin"));
    EXPECT_EQ("vcm_i2c_e2prom_read", logged_in("vcm_i2c_e2prom_read, read calibration data end"));
    // The actuator's release ends the current device.
    close(v);
    EXPECT_EQ(nullptr, vcm_lc898122);
}

// A chip that stays busy delays the move by at most 61 waits of 1 ms.
TEST_F(ActuatorTest, LC898122WaitsForReadyAtMost61ms)
{
    sim_lc898122 chip;
    chip.busy_reads = -1;
    attach(0, 0x24, &chip);
    vcm_dev_t *v = open("LC898122", 0);
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(0, vcm_set_code(v, 1)); });
    EXPECT_GE(fw_now_ms() - t0, 61u);
    std::vector<std::string> t = bus_transfers(0);
    ASSERT_EQ(1u + 61u + 1u, t.size());
    EXPECT_EQ("24 W 03 80 00 40", t.back());
    // Real code: the last code written, the chip is not read.
    sim_i2c_transcript_clear(0);
    task([&] {
        uint16_t code = 0;
        EXPECT_EQ(0, vcm_get_real_code(v, &code));
        EXPECT_EQ(1, code);
    });
    EXPECT_TRUE(bus_transfers(0).empty());
}

}  // namespace
