/*
 * Stands in for the sensor driver, the manager's services, the statistics setters and the message
 * manager, so that AF code can run against plain data. The free functions carry no test context,
 * so those that need state reach it through one global pointer that the World constructor sets. A
 * test therefore needs a living World before it calls them. Answers come from the World's fields
 * at the moment of the call, so a test can change a value or a failure switch between calls.
 * Requests such as lens moves, locks, setter calls and events are appended to vectors in call
 * order.
 */
#include "algo/af/af_world.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_peer_services.h"
#include "algo/stats/stat3a.h"
#include "msg/hw_modules.h"

namespace af_world {
namespace {

// Follows the most recently constructed World, and any World's destructor clears it, so two must
// not overlap in one test.
World *g_world;

// Tells the sensors apart by address alone: whatever is not the main sensor's device, a null
// pointer included, counts as the aux sensor.
Sensor *sensor_of(cis_dev_t *cis)
{
    World &w = *g_world;
    return cis == &w.main.dev ? &w.main : &w.aux;
}

int set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    Sensor *s = sensor_of(cis);
    // A refused move returns before the push, so moves holds only the codes that were accepted.
    if (s->set_fail)
        return -5;
    s->moves.push_back(code);
    return 0;
}

int get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    Sensor *s = sensor_of(cis);
    if (s->vcm_code_fail)
        return -5;
    *inf = s->inf;
    *mac = s->mac;
    return 0;
}

int get_otp_info(cis_dev_t *cis, uint32_t type, void *out)
{
    Sensor *s = sensor_of(cis);
    if (type == SENSOR_OTP_MODID) {
        if (s->modid_fail)
            return -5;
        std::memcpy(out, &s->modid, sizeof(s->modid));
        return 0;
    }
    if (type == SENSOR_OTP_HDC) {
        // The dual-camera calibration bytes, then their count.
        std::memset(out, 0x5a, 600);
        // The count lands at byte offset 600, right after the data, so the caller's buffer needs
        // at least 604 bytes. This type has no failure switch.
        const uint32_t n = 600;
        std::memcpy(static_cast<uint8_t *>(out) + 600, &n, sizeof(n));
        return 0;
    }
    if (type != SENSOR_OTP_AF || s->otp_fail)
        return -22;
    std::memcpy(out, &s->otp, sizeof(s->otp));
    return 0;
}

int get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    *code = sensor_of(cis)->real_code;
    return 0;
}

int get_thermal_meter(cis_dev_t *cis, void *temperature)
{
    // Only one signed byte is written, so a caller that passes a wider variable keeps its other
    // bytes as they were.
    Sensor *s = sensor_of(cis);
    if (s->temp_fail)
        return -5;
    *static_cast<int8_t *>(temperature) = s->thermal;
    return 0;
}

int get_vcm_temperature(cis_dev_t *cis, int32_t *temperature)
{
    Sensor *s = sensor_of(cis);
    if (s->temp_fail)
        return -5;
    *temperature = s->vcm_temp;
    return 0;
}

int get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    Sensor *s = sensor_of(cis);
    *again = s->gain_fail ? 0 : s->again;
    *dgain = s->gain_fail ? 0 : s->dgain;
    return s->gain_fail ? -5 : 0;
}

int get_pdaf_module_calib(cis_dev_t *cis, void *req)
{
    // The request's leading pointer must already point to writable memory, because a successful
    // call stores one byte through it.
    Sensor *s = sensor_of(cis);
    if (s->calib_fail)
        return -5;
    // The request starts with the pointer to its DCC data.
    (*static_cast<uint8_t **>(req))[0] = s->dcc0;
    return 0;
}

int get_active_pixel_size(cis_dev_t *cis, uint32_t *w, uint32_t *h)
{
    *w = sensor_of(cis)->active_w;
    *h = sensor_of(cis)->active_h;
    return 0;
}

// The device keeps pointers into its own Sensor (the operations table and the characters of the
// name), so a Sensor must stay at its address, and its name unchanged, after this runs.
void setup_sensor(Sensor &s, const char *name)
{
    s.name = name;
    s.ops.set_vcm_code = set_vcm_code;
    s.ops.get_vcm_code = get_vcm_code;
    s.ops.get_otp_info = get_otp_info;
    s.ops.get_vcm_real_code = get_vcm_real_code;
    s.ops.get_active_pixel_size = get_active_pixel_size;
    s.ops.get_thermal_meter = get_thermal_meter;
    s.ops.get_vcm_temperature = get_vcm_temperature;
    s.ops.get_gain = get_gain;
    s.ops.get_pdaf_module_calib = get_pdaf_module_calib;
    s.dev.ops = &s.ops;
    s.dev.name = s.name.c_str();
    std::strcpy(s.dev.product_name, "PRODUCT");
}

}  // namespace

World::World()
{
    g_world = this;
    setup_sensor(main, "IMX214DUAL");
    setup_sensor(aux, "IMX214DUAL_AUX");
    // The block must have its full size before vcm() is used and before its address goes into
    // chromatix; growing it later could move the storage and leave the instances with a stale
    // pointer.
    calib.assign(AF_VCM_INFO_CALIB_OFFSET + VCM_INFO_SIZE, 0);
    vcm().offsetInit = 120;
    vcm().fullRange = 900;
    inst[0].sensor = &main.dev;
    inst[0].cam_id = 0;
    inst[0].active = 1;
    inst[0].chromatix = calib.data();
    inst[0].env[CAMERA_STATE_PREVIEW].work_width = 4000;
    inst[0].env[CAMERA_STATE_PREVIEW].work_height = 3000;
    inst[0].env[CAMERA_STATE_PREVIEW].preview_width = 1920;
    inst[0].env[CAMERA_STATE_PREVIEW].preview_height = 1080;
    af_handle.inst_map[0] = &inst[0];
}

World::~World()
{
    g_world = nullptr;
}

// The second instance shares the main sensor's calibration block, so an edit through vcm() reaches
// both. Its camera id is 2, which differs from its index 1 in the instance map.
void World::dual()
{
    inst[1].sensor = &aux.dev;
    inst[1].cam_id = 2;
    inst[1].active = 1;
    inst[1].chromatix = calib.data();
    af_handle.inst_map[1] = &inst[1];
}

vcm_info_t &World::vcm()
{
    return *reinterpret_cast<vcm_info_t *>(calib.data() + AF_VCM_INFO_CALIB_OFFSET);
}

World &world()
{
    return *g_world;
}

}  // namespace af_world

using af_world::world;

// ---- the manager's services ---------------------------------------------------------------------

algo_handle_t *algo_get_module_by_id(algo_handle_t *p_self, uint32_t target_id)
{
    if (p_self == nullptr || !world().modules)
        return nullptr;
    switch (target_id) {
    case ALGO_ID_AE: return &world().ae_handle;
    case ALGO_ID_AWB: return &world().awb_handle;
    case ALGO_ID_FLASH: return &world().flash_handle;
    case ALGO_ID_STAT3A: return &world().stat_handle;
    default: return nullptr;
    }
}

// Reads two consecutive records, so the argument must point to the first of a pair. After dual()
// the result is 2, before it 1.
uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < 2; i++)
        if (inst[i].sensor != nullptr && inst[i].active == 1)
            n++;
    return n;
}

// Looks at the given record only: the first instance yields 0, and a record with no sensor or not
// active yields -1.
int32_t GET_MAIN_ID(const algo_inst_ctx_t *inst)
{
    return (inst->sensor != nullptr && inst->active == 1) ? static_cast<int32_t>(inst->cam_id) : -1;
}

// No statistics module in this world: the frame finds no buffers.
int stat3a_get_data(algo_handle_t *handle, const stat3a_parsed_t **out1, const stat3a_parsed_t **out2)
{
    (void)handle;
    *out1 = nullptr;
    *out2 = nullptr;
    return 0;
}

uint32_t algo_get_fe_sof_time(algo_handle_t *p_self)
{
    return p_self == nullptr ? 0 : 12345;
}

int ae_set_lock(algo_handle_t *h, uint8_t lock)
{
    (void)h;
    world().ae_locks.push_back(lock);
    return 0;
}

// The AE module's exposure state: taken effect, as the world's sensor has no delay.
int ae_get_expo_gain_state(algo_handle_t *ae, int32_t *effect)
{
    (void)ae;
    *effect = 0;
    return 0;
}

int awb_set_lock(algo_handle_t *h, uint32_t lock)
{
    (void)h;
    world().awb_locks.push_back(static_cast<int>(lock));
    return 0;
}

// ---- the statistics block's setters and the hardware table ------------------------------------------

namespace {
// The call is logged before the failure switch is consulted, so stat_calls also contains the calls
// that were answered with -1.
int stat_call(af_world::StatCall c)
{
    world().stat_calls.push_back(c);
    return world().stat_fail ? -1 : 0;
}

// The laser readers fill their output even when they report failure, so a caller has to go by the
// return value.
int laser_fov(laser_dev_t *, laser_fov_t *fov)
{
    *fov = world().laser_fov;
    return world().laser_fail ? -1 : 0;
}
int laser_offset(laser_dev_t *, int32_t *v)
{
    *v = world().laser_offset;
    return world().laser_fail ? -1 : 0;
}
int laser_xtalk(laser_dev_t *, uint32_t *v)
{
    *v = world().laser_xtalk;
    return world().laser_fail ? -1 : 0;
}
}  // namespace

int stat3a_af_set_focus_window(const stat3a_env_t *env, cfg_tab_t *tbl, const statistics_rect *rect, uint32_t index)
{
    af_world::StatCall c;
    c.what = "focus";
    c.tbl = tbl;
    c.pipes = env->pipe_selection;
    c.rect = *rect;
    c.index = index;
    return stat_call(c);
}

int stat3a_af_set_hist_window(const stat3a_env_t *env, cfg_tab_t *tbl, const statistics_rect *rect)
{
    af_world::StatCall c;
    c.what = "hist";
    c.tbl = tbl;
    c.pipes = env->pipe_selection;
    c.rect = *rect;
    return stat_call(c);
}

int stat3a_af_set_flt_coef(uint32_t pipes, cfg_tab_t *tbl, uint32_t filter, const af_filter_value_t *v)
{
    af_world::StatCall c;
    c.what = "coef";
    c.tbl = tbl;
    c.pipes = pipes;
    c.index = filter;
    c.coef = *v;
    return stat_call(c);
}

int stat3a_af_set_param(uint32_t pipes, cfg_tab_t *tbl, const af_set_param_t *p)
{
    af_world::StatCall c;
    c.what = "param";
    c.tbl = tbl;
    c.pipes = pipes;
    c.param = *p;
    return stat_call(c);
}

hw_modules_t *get_hardware_modules(void)
{
    static hw_modules_t hw;
    static laser_dev_t laser;
    static laser_ops_t ops;
    if (!world().hw_table)
        return nullptr;
    // The table is static and refilled on each call, so changes to the laser switch show at the
    // next call, also through a pointer handed out earlier.
    std::memset(&hw, 0, sizeof(hw));
    ops.get_fov_info = laser_fov;
    ops.get_offset = laser_offset;
    ops.get_xtalk = laser_xtalk;
    laser.laser_ops = &ops;
    hw.laser_dev[0] = world().laser ? &laser : nullptr;
    return &hw;
}

// The flash module's AF-assist service (the module itself is not linked here).
int flash_on_assistant_af(algo_handle_t *flash, int32_t on, int32_t code)
{
    (void)flash;
    (void)on;
    (void)code;
    return 0;
}

// ---- the message manager and the OS layer ------------------------------------------------------

msg_mgr_t *msg_mgr_get(void)
{
    // The World's address serves only as a non-null handle; it must not be read as a real message
    // manager, and the send function ignores it.
    return reinterpret_cast<msg_mgr_t *>(&world());
}

int msg_mgr_send_event(msg_mgr_t *mgr, const isp_event_msg *record)
{
    (void)mgr;
    // Counts down the failures: with event_fail at 2, the first two sends return -1 and leave no
    // record, and the third is stored.
    if (world().event_fail > 0) {
        world().event_fail--;
        return -1;
    }
    world().events.push_back(*record);
    return 0;
}

uint64_t os_get_cycles_count(void)
{
    // The counter stands still, so the difference between two readings is 0. Its upper word is 5
    // and its lower word 7.
    return 0x0000000500000007ull;
}
