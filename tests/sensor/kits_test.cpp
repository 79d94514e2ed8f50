// One session per board kit, kept as a golden transcript of the sensor's own
// bus traffic: probe, open, OTP, mode, init (long runs folded), stream on and
// ten frames of exposure and gain with group hold. Beside the transcript the
// model must stream at the frame period the chosen mode promises.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/imx219_kov.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/golden.h"

namespace {

// Runs of more than kFold lines of the same kind (single-register reads or
// writes) keep their first and last line around a count: the lists
// themselves are checked entry by entry in each driver's tests.
constexpr size_t kFold = 12;

bool single(const std::string &l, char kind)
{
    // "W 0x0100 01": one register, one byte (or one 16-bit word).
    return (l.size() == 11 || l.size() == 14) && l[0] == kind;
}

std::vector<std::string> folded(const std::vector<std::string> &log)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < log.size();) {
        size_t j = i;
        char kind = log[i].empty() ? 0 : log[i][0];
        while (j < log.size() && (kind == 'R' || kind == 'W') && single(log[j], kind))
            j++;
        if (j - i > kFold) {
            out.push_back(log[i]);
            out.push_back("... " + std::to_string(j - i - 2) + " more");
            out.push_back(log[j - 1]);
            i = j;
        } else {
            out.push_back(log[i]);
            i++;
        }
    }
    return out;
}

struct kit {
    const char *profile;
    uint32_t w, h, mode;  // set_fmt's request (10 bits): the mode the profile's pixel clock is for
    // The exposure argument of set_expo_iso for an exposure in microseconds
    // (nullptr: the microseconds themselves).
    uint32_t (*exposure)(uint32_t usecs) = nullptr;
    // Drivers taken out of the probe first (nullptr: none).
    void (*before_probe)() = nullptr;
};

// The OV7251's packed word: exposure, strobe and strobe shift in 100 us
// fields; the strobe spans the exposure, unshifted.
uint32_t ov7251_word(uint32_t usecs)
{
    const uint32_t fields = usecs / 100;
    return fields << 16 | fields << 8;
}

class KitTest : public SensorBoot, public ::testing::WithParamInterface<kit> {
protected:
    int call(const std::function<int()> &fn)
    {
        int r = -12345;
        task([&] { r = fn(); }, 60000);
        return r;
    }
};

TEST_P(KitTest, SessionMatchesItsGoldenAndStreamsAtTheModePeriod)
{
    const kit &k = GetParam();
    ASSERT_TRUE(sim_sensor_profile_fit(k.profile));
    sim_i2c_sensor *chip = nullptr;
    unsigned bus = 0;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && chip == nullptr)
            chip = f.sensor, bus = f.bus;
    ASSERT_NE(nullptr, chip);
    chip->log.clear();
    cis_dev_t *cis = nullptr;
    if (k.before_probe != nullptr)
        task([&] { k.before_probe(); });
    task([&] { cis = cis_dev_try(bus); });
    ASSERT_NE(nullptr, cis);
    std::vector<std::string> t = {std::string("probe ") + cis->name};
    auto take = [&](const std::string &step, int ret) {
        t.push_back(step + " = " + std::to_string(ret));
        std::vector<std::string> f = folded(chip->log);
        t.insert(t.end(), f.begin(), f.end());
        chip->log.clear();
    };
    take("probe", 0);
    int ret = call([&] { return cis_dev_get(cis); });
    take("open", ret);
    ASSERT_EQ(0, ret);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    take("get_otp", call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    ret = call([&] { return cis_dev_call(cis, set_fmt, 10u, k.w, k.h, k.mode); });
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
    for (uint32_t frame = 0; frame < 10; frame++) {
        // Exposures well inside the frame: the frame length stays the mode's.
        uint32_t usecs = min_fi / 4 + 100 * (frame / 5);
        const uint32_t expo = k.exposure != nullptr ? k.exposure(usecs) : usecs;
        ret = call([&] { return cis_dev_call(cis, set_expo_iso, expo, 256u + 128u * (frame / 3), 1u); });
        take("frame " + std::to_string(frame), ret);
        EXPECT_EQ(0, ret) << frame;
    }
    EXPECT_TRUE(chip->streaming());
    EXPECT_TRUE(matches_golden_file(std::string("sensor/golden/kit_") + k.profile + ".txt", t));
    // The programmed line and frame lengths at the model's pixel clock give
    // the mode's minimum frame interval (to a line).
    EXPECT_NEAR(double(min_fi) * 1000.0, double(chip->frame_period_ns()), double(min_fi) * 1000.0 / 1000.0)
        << k.profile;
    task([&] { cis_dev_put(cis); });
}

INSTANTIATE_TEST_SUITE_P(Kits, KitTest,
                         ::testing::Values(kit{"imx219", 1600, 1200, 0}, kit{"imx219-kov", 1920, 1080, 0},
                                           kit{"imx298-liteon", 4608, 3456, 0}, kit{"imx298-lg", 2304, 1296, 0},
                                           kit{"hi843", 1632, 1224, 0}, kit{"ov8856", 1600, 1200, 0},
                                           kit{"ov8858", 1920, 1080, 255}, kit{"ov8865", 3264, 2448, 0},
                                           kit{"ov8865-2l", 3264, 2448, 0},
                                           // Position C answers on bus 0 as the tablet's imx219 objects
                                           // do: a board that fits it carries no such module.
                                           kit{"imx219-c", 1600, 1200, 0, nullptr, imx219_kov_module_exit},
                                           kit{"imx278", 4160, 2336, 0},
                                           kit{"ov7251", 640, 480, 0, ov7251_word}),
                         [](const ::testing::TestParamInfo<kit> &i) {
                             std::string n = i.param.profile;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace
