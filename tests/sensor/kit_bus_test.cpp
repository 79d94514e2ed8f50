// The IMX298 LITEON kit seen from its bus: the probe passes over the LG
// object (nothing answers at 0x10), the open binds the module's actuator and
// OIS controller, the first get_otp reads the EEPROM and gives a valid record
// with the actuator positions converted to lens codes, and set_fmt, the
// lists, stream on and ten frames of exposure follow, all kept as one golden
// bus transcript (long runs folded_transfers). The model then streams at the frame
// length the driver programmed.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/imx298.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/golden.h"

namespace {

// One line per transfer (start to stop); a transfer moving more than kByteFold
// data bytes one way keeps its first ones and a count; identical transfers in
// a row are one line with their number; a run of more than kRun transfers of
// one shape (same target, same byte counts: a register list, an EEPROM read
// byte by byte) keeps its first and last around a count. The lists
// themselves are checked entry by entry in the driver's tests.
constexpr size_t kByteFold = 8;
constexpr size_t kRun = 12;

// A transfer with its byte values blanked.
std::string shape(const std::string &transfer)
{
    std::string s = transfer;
    for (size_t p = 0; (p = s.find("| ", p)) != std::string::npos; p += 2)
        if (p + 6 < s.size() && (s[p + 2] == 'W' || s[p + 2] == 'R') && s[p + 3] == ' ' && s[p + 4] == '0')
            s[p + 6] = s[p + 7] = '.';
    return s;
}

std::vector<std::string> folded_transfers(const std::vector<std::string> &bus)
{
    std::vector<std::string> transfers;
    std::string cur;
    size_t run = 0;
    char kind = 0;
    auto end_run = [&] {
        if (run > kByteFold)
            cur += " ... (" + std::to_string(run) + " bytes)";
        run = 0;
        kind = 0;
    };
    for (const std::string &l : bus) {
        const bool data = l.size() >= 6 && (l[0] == 'R' || l[0] == 'W') && l[1] == ' ';
        if (data && l[0] == kind) {
            if (++run <= kByteFold)
                cur += " | " + l;
            continue;
        }
        end_run();
        cur += (cur.empty() ? "" : " | ") + l;
        if (data) {
            kind = l[0];
            run = 1;
        }
        if (l == "P" || l.find("LOST") != std::string::npos) {
            transfers.push_back(cur);
            cur.clear();
        }
    }
    end_run();
    if (!cur.empty())
        transfers.push_back(cur);
    std::vector<std::string> same;
    for (size_t i = 0; i < transfers.size();) {
        size_t j = i;
        while (j < transfers.size() && transfers[j] == transfers[i])
            j++;
        same.push_back(transfers[i] + (j - i > 1 ? " (x" + std::to_string(j - i) + ")" : ""));
        i = j;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < same.size();) {
        size_t j = i;
        while (j < same.size() && shape(same[j]) == shape(same[i]))
            j++;
        if (j - i > kRun) {
            out.push_back(same[i]);
            out.push_back("... " + std::to_string(j - i - 2) + " more like it");
            out.push_back(same[j - 1]);
        } else {
            out.insert(out.end(), same.begin() + long(i), same.begin() + long(j));
        }
        i = j;
    }
    return out;
}

class KitBusTest : public SensorBoot {
protected:
    // The bus lines since the last step, folded_transfers, under the step's name.
    void take(const std::string &step, int ret)
    {
        t.push_back(step + " = " + std::to_string(ret));
        std::vector<std::string> f = folded_transfers(sim_i2c_transcript(0));
        t.insert(t.end(), f.begin(), f.end());
        sim_i2c_transcript_clear(0);
    }
    std::vector<std::string> t;
};

TEST_F(KitBusTest, Imx298LiteonFromProbeToFramesMatchesItsGoldenBusTranscript)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx298-liteon"));
    sim_i2c_sensor *chip = nullptr;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr)
            chip = f.sensor;
    ASSERT_NE(nullptr, chip);
    sim_i2c_transcript_clear(0);
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(0); }, 60000);
    ASSERT_EQ(&imx298_cis_dev_LITEON, cis);
    take("probe " + std::string(cis->name), 0);
    // The LG object was tried first and its sensor address went unanswered.
    bool lg_nacked = false;
    for (const std::string &l : t)
        lg_nacked = lg_nacked || l.rfind("S 0x10 W NACK | P", 0) == 0;
    EXPECT_TRUE(lg_nacked);

    int ret = call([&] { return cis_dev_get(cis); });
    take("open", ret);
    ASSERT_EQ(0, ret);
    ASSERT_NE(nullptr, cis->vcm);   // the module's actuator and OIS controller are bound
    ASSERT_NE(nullptr, cis->ois);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
    take("get_otp", ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(1, rec[5633]);
    // The EEPROM's actuator targets (-19954, 5670) are lens codes 200 and 600.
    uint32_t inf = 0, mac = 0;
    ret = call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); });
    take("get_vcm_code", ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(200u, inf);
    EXPECT_EQ(600u, mac);

    ret = call([&] { return cis_dev_call(cis, set_fmt, 10u, 4608u, 3456u, 0u); });
    take("set_fmt", ret);
    ASSERT_EQ(0, ret);
    ret = call([&] { return cis_dev_call(cis, init_i2c_regs); });
    take("init_i2c_regs", ret);
    ASSERT_EQ(0, ret);
    ret = call([&] { return cis_dev_call(cis, stream_on_off, 1u); });
    take("stream_on", ret);
    ASSERT_EQ(0, ret);
    uint32_t min_fi = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_min_frame_interval, &min_fi); }));
    sim_i2c_transcript_clear(0);
    for (uint32_t frame = 0; frame < 10; frame++) {
        const uint32_t usecs = min_fi / 4 + 100 * (frame / 5);
        ret = call([&] { return cis_dev_call(cis, set_expo_iso, usecs, 256u + 128u * (frame / 3), 1u); });
        take("frame " + std::to_string(frame), ret);
        EXPECT_EQ(0, ret) << frame;
    }
    EXPECT_TRUE(matches_golden_file("sensor/golden/kit_bus_imx298-liteon.txt", t));
    EXPECT_TRUE(chip->streaming());
    // The programmed frame and line lengths at the module's clock give the
    // mode's minimum frame interval (to a line).
    EXPECT_NEAR(double(min_fi) * 1000.0, double(chip->frame_period_ns()), double(min_fi));
    task([&] { cis_dev_put(cis); });
}

}  // namespace
