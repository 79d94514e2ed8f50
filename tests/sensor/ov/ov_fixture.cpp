/*
 * Backs the OmniVision tests with fake lens actuators and with helpers that drive one sensor
 * object from a firmware task. The driver reaches the fakes through the registered lens table, and
 * their answers and records live in the shared g_lenses. fit() names the object, acquire() opens
 * it, and call() or run_fmt_cases() then exercise it; TearDown() gives it back before the lenses
 * go.
 */
#include "sensor/ov/ov_fixture.h"

#include <cstdlib>
#include <cstring>

#include "sensor/cis_drv.h"

// Element addresses go out as vcm_dev_t handles, so adding a lens while a driver holds one could
// reallocate the vector and leave that handle dangling.
std::vector<FakeLens> g_lenses;

namespace {

FakeLens *lens_of(vcm_dev_t *v)
{
    return reinterpret_cast<FakeLens *>(v);
}
vcm_dev_t *lens_query(const char *name, uint32_t list)
{
    for (FakeLens &l : g_lenses)
        if (l.list == list && l.name.compare(0, std::strlen(name), name) == 0 && std::strlen(name) <= l.name.size())
            return reinterpret_cast<vcm_dev_t *>(&l);
    return nullptr;
}
void lens_sensor(vcm_dev_t *v, const char *name) { lens_of(v)->sensor = name; }
int lens_get(vcm_dev_t *v)
{
    lens_of(v)->gets++;
    return lens_of(v)->get_result;
}
int lens_put(vcm_dev_t *v)
{
    lens_of(v)->puts++;
    return 0;
}
// The code is recorded before the result is chosen, so refused codes count too: 1024 yields -22
// unless code_result overrides it, yet lens_real then reports 1024.
int lens_code(vcm_dev_t *v, uint32_t code)
{
    lens_of(v)->codes.push_back(code);
    if (lens_of(v)->code_result != 0) {
        return lens_of(v)->code_result;
    }
    return code > 1023 ? -22 : 0;
}
int lens_real(vcm_dev_t *v, uint32_t *code)
{
    *code = lens_of(v)->codes.empty() ? 0 : lens_of(v)->codes.back();
    return 0;
}
int lens_aging(vcm_dev_t *v, uint32_t, uint32_t *inf, uint32_t *mac)
{
    lens_of(v)->aging.push_back({*inf, *mac});
    return 0;
}
const cis_lens_ops_t s_lens_ops = {.vcm_query = lens_query, .vcm_set_sensor_name = lens_sensor, .vcm_get = lens_get,
                                   .vcm_put = lens_put, .vcm_set_code = lens_code, .vcm_get_real_code = lens_real,
                                   .vcm_get_temperature = nullptr, .aging_vcm_enable = lens_aging, .ois_query = nullptr};

}  // namespace

void fake_lenses_register()
{
    cis_lens_ops_register(&s_lens_ops);
}

void fake_lenses_withdraw()
{
    cis_lens_ops_register(nullptr);
    g_lenses.clear();
}

void OvBoot::TearDown()
{
    // The put goes first, so the lens table and its elements still exist if the driver calls them.
    if (acquired)
        task([&] { cis_dev_put(cis); });
    fake_lenses_withdraw();
    SensorBoot::TearDown();
}

void OvBoot::fit(unsigned bus, uint16_t addr, sim_i2c_target *chip, cis_dev_t *obj)
{
    ASSERT_TRUE(sim_i2c_attach(bus, addr, chip));
    cis = obj;
}

void OvBoot::acquire()
{
    int got = -1;
    task([&] { got = cis_dev_get(cis); });
    // A failure returns here with acquired still false, so TearDown() skips the put.
    ASSERT_EQ(0, got);
    acquired = true;
}

int OvBoot::call(const std::function<int()> &fn)
{
    return SensorBoot::call(fn, 20000);
}

std::string OvBoot::where_logged(const std::string &text)
{
    std::string log = log_text();
    size_t at = log.find(text);
    if (at == std::string::npos)
        return "";
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    // The tag sits between the line's first "][" and the next "]": "[12][D/CIS_OV8865] text" gives
    // "D/CIS_OV8865". Brackets found only after the text answer "?".
    size_t open = log.find("][", start);
    size_t close = open == std::string::npos ? open : log.find(']', open + 2);
    if (close == std::string::npos || close > at)
        return "?";
    return log.substr(open + 2, close - open - 2);
}

void OvBoot::run_fmt_cases(const std::vector<FmtCase> &cases)
{
    for (const FmtCase &c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        int ret = call([&] {
            return c.select ? cis_dev_call(cis, select_fmt, c.bits, c.max_w, c.max_h, c.min_w, c.min_h, c.mode)
                            : cis_dev_call(cis, set_fmt, c.bits, c.max_w, c.max_h, c.mode);
        });
        EXPECT_EQ(c.ret, ret);
        EXPECT_EQ(c.idx, cis_priv(cis)->idx);
        uint32_t bits = 0, w = 0, h = 0, mode = 0;
        // This query runs before the console is read, so its own lines count in the checks below
        // too.
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
        EXPECT_EQ(c.row_bits, bits);
        if (c.line != nullptr)
            EXPECT_EQ(c.where, where_logged(c.line)) << c.line;
        if (c.absent != nullptr)
            EXPECT_FALSE(logged(c.absent)) << c.absent;
        if (c.line2 != nullptr)
            EXPECT_EQ(c.where2, where_logged(c.line2)) << c.line2;
    }
}

std::vector<std::string> lines_in(const std::vector<std::string> &log, uint16_t lo, uint16_t hi, size_t from)
{
    std::vector<std::string> out;
    for (size_t i = from; i < log.size(); i++) {
        // Skips the two-character prefix: "W 0x0104 01" parses as 0x0104, ending at the space.
        unsigned long reg = std::strtoul(log[i].c_str() + 2, nullptr, 16);
        if (reg >= lo && reg <= hi)
            out.push_back(log[i]);
    }
    return out;
}
