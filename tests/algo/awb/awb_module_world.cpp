/*
 * Lets the AWB module run without its neighbours by supplying the sensor reads, statistics
 * setters, lens-shading lookup, allocations and interrupt mask it links against. Building a World
 * fills the tuning, tables and sensor, then registers it in one global pointer. The fakes have
 * fixed signatures, so they reach that World through world() to log their arguments or return
 * results a test has set. A World must therefore be alive before a fake that uses it is called.
 */
#include "awb_module_world.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "algo/algo_services.h"
#include "algo/awb/core/awb_core.h"
#include "algo/core/core_fakes.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_tuning.h"
#include "algo/stats/stat3a.h"
#include "awb_world.h"
#include "drivers/stat3a.h"
#include "platform/os.h"

namespace awb_module_world {
namespace {
World *g_world = nullptr;
// The interrupt mask, and the task switch an interrupt taken while it was
// set is waiting to make.
bool g_irq_masked = false;
// Holds one switch only: a second preempt under the mask replaces the first.
std::function<void()> g_pending_switch;

void record(const char *name, uint32_t pipes, std::vector<int32_t> args)
{
    world().calls.push_back({name, pipes, std::move(args)});
}

// A type other than SENSOR_OTP_AWB leaves the output untouched and still returns 0.
int fake_otp_info(cis_dev_t *, uint32_t type, void *out)
{
    if (type == SENSOR_OTP_AWB)
        std::memcpy(out, world().otp_info, sizeof world().otp_info);
    return 0;
}

int fake_otp_record(cis_dev_t *, void *out)
{
    // The failure leaves before the copy, so the caller's buffer stays as it was.
    if (world().otp_result != 0)
        return world().otp_result;
    std::memcpy(out, world().otp_record.data(), CIS_OTP_SIZE);
    return 0;
}

int set_awb_gain(cis_dev_t *, void *gain)
{
    const uint16_t *g = static_cast<const uint16_t *>(gain);
    world().sensor_gains.push_back({g[0], g[1], g[2], g[3]});
    return 0;
}
}  // namespace

World::World()
    : chromatix(ALGO_TUNING_BYTES, 0), pt(new algo_pt_t[ALGO_INST_NUM]),
      tabs(new cfg_tab_t[ALGO_INST_NUM * ALGO_STATE_NUM]), md(ALGO_MD_COUNT, 0)
{
    g_world = this;
    core_fakes::reset();
    auto calib = std::make_unique<awb_calib_t>();
    std::memset(calib.get(), 0, sizeof(awb_calib_t));
    awb_world::fill_calib(calib.get());
    // This copies the whole record, so the set_calib_u16 patches must follow it or be overwritten.
    std::memcpy(chromatix.data() + ALGO_TUNING_AWB, calib.get(), sizeof(awb_calib_t));
    const uint32_t min_fps = 15;
    std::memcpy(chromatix.data() + ALGO_TUNING_AE_MIN_FPS, &min_fps, 4);
    // green luma limits and green zone of the statistics block
    set_calib_u16(672, 200);
    // The prepare test expects {160, 3200} from this pair: 10 x 16 as the minimum, 200 x 16 as the
    // maximum.
    set_calib_u16(674, 10);
    // Stored at 660 to 670 in this order, -15 as 65521 at 668. The setter receives the last two
    // swapped: 16, then -15.
    const uint16_t zone[6] = {11, 12, 13, 14, static_cast<uint16_t>(-15), 16};
    for (uint32_t k = 0; k < 6; k++)
        set_calib_u16(660 + 2 * k, zone[k]);

    ops.get_otp_info = fake_otp_info;
    ops.get_otp = fake_otp_record;
    sensor.ops = &ops;
    // Points into sensor_name, so a test that assigns a new name must set this pointer again.
    sensor.name = sensor_name.c_str();
    // new[] here gives plain fields no value; clearing must also come before the black levels are
    // written below.
    std::memset(pt.get(), 0, ALGO_INST_NUM * sizeof(algo_pt_t));
    std::memset(tabs.get(), 0, ALGO_INST_NUM * ALGO_STATE_NUM * sizeof(cfg_tab_t));
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        inst[i].sensor = i == 0 ? &sensor : nullptr;
        inst[i].cam_id = i;
        inst[i].chromatix = chromatix.data();
        for (auto &e : inst[i].env) {
            e.pipe_selection = 0x5;  // front-end pipe 0, back-end pipe 0
            e.fe_stripe.stripe_num = 1;
            e.fe_stripe.full_width = 4096;
            e.fe_stripe.full_height = 3072;
        }
    }
    inst[0].active = 1;
    for (uint32_t k = 0; k < 32; k++) {
        // Each width differs, so a wrong index shows: column 31 is 128 + 31 = 159, which the
        // prepare test checks.
        grid.col_width[k] = 128 + k;
        grid.row_height[k] = 96;
    }
    const uint32_t blc[4] = {64, 65, 66, 67};
    std::memcpy(tab(0, 0).fe_cfg[PIPE_1].blc_cfg.fixed.blc_value, blc, sizeof blc);
    std::memcpy(tab(0, 1).fe_cfg[PIPE_1].blc_cfg.fixed.blc_value, blc, sizeof blc);
}

// Resets the mask too, so a test that ends with it set cannot hold back a switch in the next.
World::~World()
{
    g_world = nullptr;
    g_irq_masked = false;
    g_pending_switch = nullptr;
}

void preempt(std::function<void()> fn)
{
    if (g_irq_masked)
        g_pending_switch = std::move(fn);
    else
        fn();
}

// Returns the earlier state so locks nest: the outer call gives 0, an inner one 0x80. Restoring
// 0x80 keeps the mask set; only restoring 0 lifts it.
uint32_t irq_lock()
{
    const uint32_t saved = g_irq_masked ? 0x80u : 0u;
    g_irq_masked = true;
    return saved;
}

void irq_restore(uint32_t saved)
{
    g_irq_masked = (saved & 0x80u) != 0;
    if (!g_irq_masked && g_pending_switch) {
        // Moved out and cleared before the call, so a function that itself locks and restores does
        // not run again.
        std::function<void()> fn = std::move(g_pending_switch);
        g_pending_switch = nullptr;
        fn();
    }
}

void World::set_calib_u16(uint32_t awb_off, uint16_t v)
{
    std::memcpy(chromatix.data() + ALGO_TUNING_AWB + awb_off, &v, 2);
}

// The offset counts bytes, not elements of md.
uint16_t World::md16(uint32_t off) const
{
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(md.data()) + off, 2);
    return v;
}

uint32_t World::md32(uint32_t off) const
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(md.data()) + off, 4);
    return v;
}

// Returns copies, which stay valid after a test clears calls.
std::vector<SetterCall> World::calls_named(const std::string &name) const
{
    std::vector<SetterCall> out;
    for (const auto &c : calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

World &world()
{
    return *g_world;
}

// Counts matching lines, not matches within a line; tests compare counts taken before and after a
// step.
int count_lines(const std::string &needle)
{
    int n = 0;
    for (const auto &l : core_fakes::lines())
        if (l.find(needle) != std::string::npos)
            n++;
    return n;
}

}  // namespace awb_module_world

using awb_module_world::world;

// ---- the interrupt mask of the latches' shared copies ----------------------------------------------

uint32_t os_irq_lock(void)
{
    return awb_module_world::irq_lock();
}

void os_irq_restore(uint32_t saved)
{
    awb_module_world::irq_restore(saved);
}

// ---- the metadata container's allocations ------------------------------------------------------

void *os_malloc(uint32_t size)
{
    return std::malloc(size);
}

uint32_t os_free(void *p)
{
    std::free(p);
    return 0;
}

// ---- the statistics engine's AWB setters --------------------------------------------------------

int stat3a_awb_set_pre_gain(uint32_t pipes, cfg_tab_t *, int32_t bg_val, int32_t rg_val)
{
    awb_module_world::record("pre_gain", pipes, {bg_val, rg_val});
    return 0;
}

int stat3a_awb_set_green_luma_value(uint32_t pipes, cfg_tab_t *, int32_t min, int32_t max)
{
    awb_module_world::record("green_luma", pipes, {min, max});
    return 0;
}

int stat3a_awb_set_green_zone(uint32_t pipes, cfg_tab_t *, const int32_t *p)
{
    // The caller must pass six readable values.
    awb_module_world::record("green_zone", pipes, {p[0], p[1], p[2], p[3], p[4], p[5]});
    return 0;
}

int stat3a_awb_set_grayzone(uint32_t pipes, cfg_tab_t *, uint32_t zone, int32_t b, int32_t k)
{
    // Tests rely on this order: args[0] is the zone, args[1] is B and args[2] is K.
    awb_module_world::record("grayzone", pipes, {static_cast<int32_t>(zone), b, k});
    return 0;
}

int stat3a_awb_set_color_value(uint32_t pipes, cfg_tab_t *, int32_t min, int32_t max)
{
    awb_module_world::record("color_value", pipes, {min, max});
    return 0;
}

// ---- neighbouring modules and manager helpers ----------------------------------------------------

int stat3a_get_grid(algo_handle_t *, const stat3a_grid_t **grid)
{
    *grid = &world().grid;
    return 0;
}

int lsc_get_cs_calib3(algo_handle_t *, uint32_t instance, const void **out)
{
    world().cs_calib3_instance = instance;
    // On failure the output is left unwritten, though the instance asked for has been noted.
    if (world().cs_calib3_result == 0)
        *out = world().cs_calib3;
    return world().cs_calib3_result;
}

algo_handle_t *algo_get_module_by_id(algo_handle_t *, uint32_t id)
{
    if (id == ALGO_ID_STAT3A)
        return &world().stat_handle;
    // Clearing lsc_present makes the lookup return null, which the schedule test expects to end in
    // -1.
    if (id == ALGO_ID_LSC)
        return world().lsc_present ? &world().lsc_handle : nullptr;
    return nullptr;
}

uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst)
{
    uint32_t n = 0;
    // Reads ALGO_INST_NUM records starting at inst; null counts as 0. A new World gives 1, as only
    // instance 0 has a sensor and is active.
    for (uint32_t i = 0; inst != nullptr && i < ALGO_INST_NUM; i++)
        n += inst[i].sensor != nullptr && inst[i].active == 1 ? 1 : 0;
    return n;
}

namespace awb_module_world {
// Hooks the sensor's set_awb_gain in (tests of the gain module).
void offer_set_awb_gain()
{
    // Changes the current World's ops only, so each new World needs its own call.
    world().ops.set_awb_gain = set_awb_gain;
}
}  // namespace awb_module_world
