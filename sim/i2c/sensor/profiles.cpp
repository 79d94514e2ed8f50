// Board profiles of camera modules.
#include "sim/i2c/sensor/profiles.h"

#include <algorithm>
#include <memory>

#include "sim/i2c/sensor/hi843.h"
#include "sim/i2c/sensor/imx179.h"
#include "sim/i2c/sensor/imx214.h"
#include "sim/i2c/sensor/imx219.h"
#include "sim/i2c/sensor/imx278.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/imx298.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/laser/vl53l0.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/ois/lc898122.h"
#include "sim/i2c/ois/lc898123.h"
#include "sim/i2c/sensor/ov7251.h"
#include "sim/scene/focus.h"
#include "sim/i2c/sensor/ov8856.h"
#include "sim/i2c/sensor/ov8858.h"
#include "sim/i2c/sensor/ov8865.h"

namespace {

std::vector<std::unique_ptr<sim_i2c_target>> s_owned;
std::vector<sim_sensor_fitted> s_fitted;

// The pixel clock that makes a mode's frame last its minimum frame interval.
uint64_t pixel_clock(uint64_t line_length, uint64_t frame_length, uint64_t min_fi_us)
{
    return line_length * frame_length * 1000000ull / min_fi_us;
}

template <typename T>
T *fit(unsigned bus, uint16_t addr, std::unique_ptr<T> t, sim_i2c_sensor *sensor)
{
    T *raw = t.get();
    sim_i2c_detach(bus, addr);
    if (!sim_i2c_attach(bus, addr, raw))
        return nullptr;
    s_fitted.push_back({bus, addr, raw, sensor});
    s_owned.push_back(std::move(t));
    return raw;
}

// An LC898214 actuator at addr, its own EEPROM (inside the model) at addr + 1;
// the sensor's image is focused by it. The actuator holds a signed 16-bit
// position; the module's lens code is that position over the 10-bit range,
// counted from the far end (forward) or from the near end (a module whose
// actuator is mounted the other way, such as the imx179's front one).
void fit_lc898214(unsigned bus, uint16_t addr, sim_i2c_sensor *sensor, bool forward = true)
{
    sim_lc898214 *lens = fit(bus, addr, std::make_unique<sim_lc898214>(), nullptr);
    if (lens == nullptr)
        return;
    sim_i2c_detach(bus, uint16_t(addr + 1));
    if (sim_i2c_attach(bus, uint16_t(addr + 1), &lens->eeprom))
        s_fitted.push_back({bus, uint16_t(addr + 1), &lens->eeprom, nullptr});
    if (sensor != nullptr)
        sensor->focus.lens_code = [lens, forward] {
            const uint32_t span = (uint32_t(lens->position()) + 32767u) % 65536u;
            const int32_t c = int32_t(std::min<uint32_t>((span * 1023u + 32767u) / 65534u, 1023u));
            return forward ? c : 1023 - c;
        };
}

void fit_imx179(bool with_eeprom)
{
    auto chip = std::make_unique<sim_imx179>();
    sim_imx179_otp otp;
    otp.bank1 = true;
    otp.b1.module_id = {16, 6, 1, 0x31, 1};
    otp.b1.wb = {0x01, 0x90, 0x02, 0x20, 0x04, 0x00, 0x02, 0x60};
    chip->burn(otp);
    chip->pixel_clock_hz = pixel_clock(3440, 2480, 33333);
    sim_imx179 *raw = chip.get();
    fit(1, SIM_IMX179_ADDR, std::move(chip), raw);
    if (with_eeprom) {
        auto eeprom = std::make_unique<sim_i2c_memory>(2, 8192);
        for (unsigned i = 0; i < 37; i++)
            eeprom->set8(i, uint8_t(0x40 + i));
        // The ISO the module was measured at (big-endian): the golden one.
        eeprom->set8(37, 0);
        eeprom->set8(38, 100);
        fit(1, 0x51, std::move(eeprom), nullptr);
    }
    fit_lc898214(1, 0x74, raw, false);  // the module's front actuator, mounted reversed
    // The module's lens: infinity (5 m) at code 200, 10 cm at 600.
    raw->focus.points = {{5000, 200}, {100, 600}};
}

void fit_imx214dual()
{
    for (unsigned bus = 0; bus < 2; bus++) {
        auto chip = std::make_unique<sim_imx214>();
        chip->pixel_clock_hz = pixel_clock(5008, 2594, 41667);
        sim_imx214 *raw = chip.get();
        fit(bus, SIM_IMX214_ADDR, std::move(chip), raw);
    }
    auto eeprom = std::make_unique<sim_i2c_memory>(2, 16384);
    for (unsigned i = 0; i < 36; i++)
        eeprom->set8(i, uint8_t(0x20 + i));
    fit(0, SIM_IMX214_EEPROM_ADDR, std::move(eeprom), nullptr);
}

void fit_hi843()
{
    auto chip = std::make_unique<sim_hi843>();
    chip->burn(sim_hi843_module{});
    chip->pixel_clock_hz = pixel_clock(3800, 2056, 32992);
    sim_hi843 *raw = chip.get();
    fit(1, SIM_HI843_ADDR, std::move(chip), raw);
}

// The imx219 module at position B (bus 1) or, through the adapter override,
// at position C (bus 0); group 2 of its OTP burnt.
void fit_imx219(unsigned bus)
{
    auto chip = std::make_unique<sim_imx219>();
    sim_imx219_otp otp;
    otp.group2 = true;
    otp.g2.module = {16, 7, 21, 0xD6, 0x35};
    otp.g2.rg = 512;
    otp.g2.bg = 768;
    otp.g2.lsc_seed = 0x10;
    chip->burn(otp);
    chip->pixel_clock_hz = pixel_clock(3448, 2052, 33003);
    sim_imx219 *raw = chip.get();
    fit(bus, SIM_IMX219_ADDR, std::move(chip), raw);
}

// The tablet's rear imx219 module at position A (bus 0): the sensor, its
// two-page EEPROM and the DW9714 actuator.
void fit_imx219_kov()
{
    auto chip = std::make_unique<sim_imx219>();
    chip->pixel_clock_hz = pixel_clock(3448, 1330, 33333);
    sim_imx219 *raw = chip.get();
    fit(0, SIM_IMX219_ADDR, std::move(chip), raw);
    auto page0 = std::make_unique<sim_i2c_memory>(1, 256);
    auto page1 = std::make_unique<sim_i2c_memory>(1, 256);
    sim_imx219_kov_burn(*page0, *page1, sim_imx219_kov_module{});
    fit(0, SIM_IMX219_KOV_EEPROM_ADDR[0], std::move(page0), nullptr);
    fit(0, SIM_IMX219_KOV_EEPROM_ADDR[1], std::move(page1), nullptr);
    fit(0, 0x0C, std::make_unique<sim_dw9714>(), nullptr);
}

// The imx278 module on bus 0 with its EEPROM and its LC898122 lens and OIS
// controller (whose maker and calibration pages are that EEPROM's).
void fit_imx278()
{
    auto chip = std::make_unique<sim_imx278>();
    chip->pixel_clock_hz = pixel_clock(4976, 3026, 33297);
    sim_imx278 *raw = chip.get();
    fit(0, SIM_IMX278_ADDR, std::move(chip), raw);
    sim_imx278_module m;
    m.module = {17, 2, 28, 0x31, 2};
    m.wb = {0x0064, 0x0210, 0x0400, 0x0300};
    m.lsc_seed = 0x21;
    m.af_inf = 300;
    m.af_mac = 600;
    sim_imx278_eeprom eeprom;
    eeprom.burn(m);
    for (uint16_t addr : sim_imx278_eeprom::ADDRS) {
        auto mem = std::make_unique<sim_i2c_memory>(1, 256);
        mem->bytes() = eeprom.at(addr).bytes();
        fit(0, addr, std::move(mem), nullptr);
    }
    fit(0, 0x24, std::make_unique<sim_lc898122>(), nullptr);
}

// The IMX298 rear module: sensor, EEPROM, LC898214 actuator and LC898123
// OIS controller on bus 0.
void fit_imx298(bool liteon)
{
    auto chip = std::make_unique<sim_imx298>();
    sim_imx298 *raw = chip.get();
    fit(0, liteon ? SIM_IMX298_LITEON_ADDR : SIM_IMX298_LG_ADDR, std::move(chip), raw);
    auto eeprom = std::make_unique<sim_i2c_eeprom>(2, 16384);
    // The module's lens: infinity (5 m) at code 200, 10 cm at 600; the
    // EEPROM holds the actuator targets of those codes (the driver maps code
    // c to c * 65534 / 1023 - 32767) and a phase-detection calibration of
    // one lens code per unit of phase difference.
    sim_imx298_eeprom_fields fields;
    fields.vcm_inf = -19954;
    fields.vcm_mac = 5670;
    fields.dcc = sim_imx298_eeprom_fields::dcc_kind::grid16x12;
    fields.dcc_slope = 0x4000;
    eeprom->load(0, sim_imx298_eeprom_image(fields));
    fit(0, liteon ? SIM_IMX298_EEPROM_LITEON : SIM_IMX298_EEPROM_LG, std::move(eeprom), nullptr);
    fit_lc898214(0, 0x72, raw);   // driven forward
    raw->focus.points = {{5000, 200}, {100, 600}};
    fit(0, sim_lc898123::ADDR, std::make_unique<sim_lc898123>(), nullptr);
}

// The IMX286 dual module: one sensor per bus, the module EEPROM seen from
// both (the maker byte says SUNNY; the sensors carry phase-detection data),
// and an LC898214 actuator per camera at 0x72 of its bus (the driver binds
// "LC898214_FORWARD" on each). The EEPROM's AF record holds eight points per
// camera (infinity 5 m, 35 cm, 15 cm, macro 7 cm, twice): the primary's are
// points 0-7, the secondary's 8-15, and each camera's optics focus at the
// same codes. Both calibrations were taken at 33 degrees, the sensors' own.
void fit_imx286dual()
{
    sim_imx286_eeprom_fields fields;
    const double distances[4] = {5000.0, 350.0, 150.0, 70.0};
    std::vector<sim_focus_point> points[2];
    for (unsigned cam = 0; cam < 2; cam++) {
        const sim_imx286dual_lens &lens = SIM_IMX286DUAL_LENS[cam];
        for (unsigned k = 0; k < 4; k++) {
            const int32_t code = sim_imx286dual_code_at(lens, distances[k]);
            points[cam].push_back({distances[k], double(code)});
            for (unsigned set = 0; set < 2; set++)
                fields.af[8 * cam + 4 * set + k] = {sim_imx286dual_eeprom_code(code), 33, uint16_t(2036u << 4)};
        }
    }
    std::vector<uint8_t> image = sim_imx286_eeprom_image(fields);
    for (unsigned bus = 0; bus < 2; bus++) {
        auto chip = std::make_unique<sim_imx286>(1, 0x30);
        chip->pixel_clock_hz = pixel_clock(4296, 3590, 35587);
        sim_imx286 *raw = chip.get();
        fit(bus, SIM_IMX286_ADDR, std::move(chip), raw);
        auto eeprom = std::make_unique<sim_i2c_eeprom>(2, 16384);
        eeprom->load(0, image);
        fit(bus, SIM_IMX286_EEPROM_ADDR, std::move(eeprom), nullptr);
        fit_lc898214(bus, 0x72, raw);
        raw->focus.points = points[bus];
    }
    // The module's ranging laser beside the primary camera.
    fit(0, SIM_VL53L0_ADDR, std::make_unique<sim_vl53l0>(), nullptr);
}

// OmniVision kits: the chip with its OTP burned or its EEPROM beside it.
void fit_ov8856()
{
    auto chip = std::make_unique<sim_ov8856>();
    sim_ov8856_group g;
    g.burned = true;
    g.module = {17, 4, 12, 200, 0x11};
    g.awb = {0x02, 0x27, 0x02, 0x78, 0x04, 0x00};
    g.lsc_seed = 0x40;
    chip->burn_groups(g, {});
    chip->pixel_clock_hz = pixel_clock(3900, 1282, 33333);
    sim_ov8856 *raw = chip.get();
    fit(1, SIM_OV8856_ADDR, std::move(chip), raw);
}

void fit_ov8858()
{
    auto chip = std::make_unique<sim_ov8858>();
    chip->burn_good(0);
    // The reserved 1080p mode: its list programs 0x380C = 0x0878, half the
    // row's 4336 (the chip counts the line in two-pixel units), so the clock
    // is taken in the register's units.
    chip->pixel_clock_hz = pixel_clock(0x0878, 2212, 33333);
    sim_ov8858 *raw = chip.get();
    fit(0, SIM_OV8858_ADDR, std::move(chip), raw);
}

void fit_ov8865(bool two_lane)
{
    auto chip = std::make_unique<sim_ov8865>();
    if (two_lane) {
        sim_ov8865_bank b;
        b.head = {18, 2, 6, 0x31, 0x02, 0x01, 0x90, 0x02, 0x20, 0x04, 0x00, 0x02, 0x60};
        b.lsc_seed = 0x21;
        chip->burn_bank(0, b);
    }
    chip->pixel_clock_hz = two_lane ? pixel_clock(3846, 1248, 33333) : pixel_clock(3392, 1400, 32978);
    sim_ov8865 *raw = chip.get();
    fit(0, SIM_OV8865_ADDR, std::move(chip), raw);
    if (!two_lane) {
        auto eeprom = std::make_unique<sim_i2c_memory>(2, 8192);
        for (unsigned i = 0; i < 8192; i++)
            eeprom->set8(i, uint8_t(i * 5 + 1));
        eeprom->set8(4, 6);
        const uint8_t af[4] = {0x01, 0x2C, 0x03, 0x20};
        for (unsigned i = 0; i < 4; i++)
            eeprom->set8(7960 + i, af[i]);
        fit(0, 0x50, std::move(eeprom), nullptr);
    }
}

void fit_ov7251()
{
    auto chip = std::make_unique<sim_ov7251>();
    // Its list programs 0x380C = 0x03A0, half the row's 1856 (the chip counts
    // the line in two-pixel units), so the clock is taken in the register's units.
    chip->pixel_clock_hz = pixel_clock(0x03A0, 1293, 24998);
    sim_ov7251 *raw = chip.get();
    fit(1, SIM_OV7251_ADDR, std::move(chip), raw);
}

}  // namespace

const std::vector<std::string> &sim_sensor_profile_names()
{
    static const std::vector<std::string> names = {
        "none",   "imx179",        "imx179-4l", "imx214dual", "hi843",  "imx219", "imx219-c", "imx278",
        "imx298-liteon", "imx298-lg", "imx286dual", "ov8856", "ov8858", "ov8865", "ov8865-2l", "ov7251",
        "imx219-kov"};
    return names;
}

bool sim_sensor_profile_fit(const std::string &name)
{
    for (const sim_sensor_fitted &f : s_fitted)
        sim_i2c_detach(f.bus, f.addr);
    s_fitted.clear();
    s_owned.clear();
    if (name == "none")
        return true;
    if (name == "imx179")
        fit_imx179(false);
    else if (name == "imx179-4l")
        fit_imx179(true);
    else if (name == "imx214dual")
        fit_imx214dual();
    else if (name == "hi843")
        fit_hi843();
    else if (name == "imx219")
        fit_imx219(1);
    else if (name == "imx219-c")
        fit_imx219(0);
    else if (name == "imx278")
        fit_imx278();
    else if (name == "imx298-liteon" || name == "imx298-lg")
        fit_imx298(name == "imx298-liteon");
    else if (name == "imx286dual")
        fit_imx286dual();
    else if (name == "ov8856")
        fit_ov8856();
    else if (name == "ov8858")
        fit_ov8858();
    else if (name == "ov8865" || name == "ov8865-2l")
        fit_ov8865(name == "ov8865-2l");
    else if (name == "ov7251")
        fit_ov7251();
    else if (name == "imx219-kov")
        fit_imx219_kov();
    else
        return false;
    return true;
}

const std::vector<sim_sensor_fitted> &sim_sensor_profile_fitted()
{
    return s_fitted;
}
