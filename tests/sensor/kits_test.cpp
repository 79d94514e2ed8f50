// One session per board kit, kept as a golden transcript of the sensor's own
// bus traffic: probe, open, OTP, mode, init (long runs folded), stream on and
// ten frames of exposure and gain with group hold. Beside the transcript the
// model must stream at the frame period the chosen mode promises. The
// modules whose drivers take their rows from the application processor get
// the AP model's table for the identified sensor after the open. Each kit's
// capability export, read back with the AP model's metadata reader, holds
// its driver's table entry for entry.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ap/metadata/ap_metadata.h"
#include "ap/modes_of.h"
#include "msg/metadata.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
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
    // The object acquired by name instead of the probe's (nullptr: probed),
    // and the session's own name then (golden file, test name).
    const char *name = nullptr;
    const char *label = nullptr;
};

std::string label_of(const kit &k)
{
    return k.label != nullptr ? k.label : k.profile;
}

// Probes the kit's bus, or finds the kit's object by name there.
cis_dev_t *find(const kit &k, unsigned bus)
{
    return k.name != nullptr ? cis_dev_query(k.name, bus) : cis_dev_try(bus);
}

// The OV7251's packed word: exposure, strobe and strobe shift in 100 us
// fields; the strobe spans the exposure, unshifted.
uint32_t ov7251_word(uint32_t usecs)
{
    const uint32_t fields = usecs / 100;
    return fields << 16 | fields << 8;
}

class KitTest : public SensorBoot, public ::testing::WithParamInterface<kit> {
protected:

    // Fits the kit; its first sensor model and that sensor's bus.
    sim_i2c_sensor *fit(const kit &k, unsigned *bus)
    {
        if (!sim_sensor_profile_fit(k.profile))
            return nullptr;
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.sensor != nullptr) {
                *bus = f.bus;
                return f.sensor;
            }
        return nullptr;
    }

    // The AP model's mode table for the identified sensor, placed in AP
    // memory and handed over (0 when the driver takes none).
    int send_modes(cis_dev_t *cis)
    {
        const std::vector<ap::cmd::SensorMode> table = ap::modes::of_sensor(cis->name);
        if (table.empty())
            return 0;
        std::vector<ap_mode> modes;
        for (const ap::cmd::SensorMode &m : table) {
            ap_mode a{m.width, m.height, m.line_length, m.frame_length, m.bayer, m.aspect, m.mode, m.bits,
                      m.min_frame_interval, m.min_vblank, m.scenario, m.hdr, m.out_width, m.out_height, {}};
            for (const auto &r : m.regs)
                a.regs.push_back({r.first, r.second});
            modes.push_back(a);
        }
        auto *t = static_cast<cis_info_t *>(ap_write_modes(modes));
        return call([&] { return cis_dev_call(cis, set_sensor_info, t, uint32_t(modes.size())); });
    }
};

TEST_P(KitTest, SessionMatchesItsGoldenAndStreamsAtTheModePeriod)
{
    const kit &k = GetParam();
    unsigned bus = 0;
    sim_i2c_sensor *chip = fit(k, &bus);
    ASSERT_NE(nullptr, chip);
    chip->log.clear();
    cis_dev_t *cis = nullptr;
    if (k.before_probe != nullptr)
        task([&] { k.before_probe(); });
    task([&] { cis = find(k, bus); });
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
    ASSERT_EQ(0, send_modes(cis));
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
    EXPECT_TRUE(matches_golden_file("sensor/golden/kit_" + label_of(k) + ".txt", t));
    // The programmed line and frame lengths at the model's pixel clock give
    // the mode's minimum frame interval (to a line).
    EXPECT_NEAR(double(min_fi) * 1000.0, double(chip->frame_period_ns()), double(min_fi) * 1000.0 / 1000.0)
        << k.profile;
    task([&] { cis_dev_put(cis); });
}

TEST_P(KitTest, CapabilityExportReadByTheApHoldsTheDriversTable)
{
    const kit &k = GetParam();
    unsigned bus = 0;
    ASSERT_NE(nullptr, fit(k, &bus));
    cis_dev_t *cis = nullptr;
    if (k.before_probe != nullptr)
        task([&] { k.before_probe(); });
    task([&] { cis = find(k, bus); });
    ASSERT_NE(nullptr, cis);
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    std::vector<uint8_t> buf(64 * 1024);
    ap_meta::Buffer(buf.data(), buf.size()).format();
    int ret = -12345;
    task([&] {
        isp_metadata_t *meta = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        ret = meta == nullptr ? -1 : cis_dev_call(cis, query_capability, meta);
        isp_metadata_destroy(&meta);
    });
    ASSERT_EQ(0, ret);
    const ap_meta::Buffer md(buf.data(), buf.size());
    ASSERT_EQ("", md.verify());
    const cis_priv_t *priv = cis_priv(cis);
    ASSERT_NE(nullptr, priv);
    ASSERT_LT(0u, priv->caps_cnt) << cis->name;
    // Entries of one tag are one record (the last write stands).
    std::vector<uint32_t> tags;
    for (uint32_t i = 0; i < priv->caps_cnt; i++)
        if (std::find(tags.begin(), tags.end(), priv->caps[i].tag) == tags.end())
            tags.push_back(priv->caps[i].tag);
    EXPECT_EQ(tags.size(), md.record_count()) << cis->name;
    for (uint32_t i = 0; i < priv->caps_cnt; i++) {
        const cis_caps_t &c = priv->caps[i];
        bool last = true;
        for (uint32_t j = i + 1; j < priv->caps_cnt; j++)
            last = last && priv->caps[j].tag != c.tag;
        if (!last)
            continue;
        const auto v = md.get(c.tag);
        ASSERT_TRUE(v.has_value()) << cis->name << " tag " << std::hex << c.tag;
        EXPECT_EQ(c.count, v->count) << cis->name << " tag " << std::hex << c.tag;
        const auto *want = static_cast<const uint8_t *>(c.value);
        EXPECT_EQ(std::vector<uint8_t>(want, want + c.type_size * c.count), v->bytes)
            << cis->name << " tag " << std::hex << c.tag;
    }
    task([&] { cis_dev_put(cis); });
}

INSTANTIATE_TEST_SUITE_P(Kits, KitTest,
                         ::testing::Values(kit{"imx179", 3264, 2448, 0}, kit{"imx179-4l", 3264, 2448, 0},
                                           kit{"imx214dual", 3280, 2448, 0}, kit{"imx286dual", 3968, 2976, 0},
                                           // The second family's objects on the same module.
                                           kit{"imx286dual", 3968, 2976, 0, nullptr, nullptr, "IMX286DUALPIM",
                                               "imx286dual-pim"},
                                           kit{"imx219", 1600, 1200, 0}, kit{"imx219-kov", 1920, 1080, 0},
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
                             std::string n = label_of(i.param);
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace
