#include "algo/af/af_world.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_peer_services.h"
#include "algo/stats/stat3a.h"

namespace af_world {
namespace {

World *g_world;

Sensor *sensor_of(cis_dev_t *cis)
{
    World &w = *g_world;
    return cis == &w.main.dev ? &w.main : &w.aux;
}

int set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    Sensor *s = sensor_of(cis);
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

int get_active_pixel_size(cis_dev_t *cis, uint32_t *w, uint32_t *h)
{
    *w = sensor_of(cis)->active_w;
    *h = sensor_of(cis)->active_h;
    return 0;
}

void setup_sensor(Sensor &s, const char *name)
{
    s.name = name;
    s.ops.set_vcm_code = set_vcm_code;
    s.ops.get_vcm_code = get_vcm_code;
    s.ops.get_otp_info = get_otp_info;
    s.ops.get_vcm_real_code = get_vcm_real_code;
    s.ops.get_active_pixel_size = get_active_pixel_size;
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

void World::dual()
{
    inst[1].sensor = &aux.dev;
    inst[1].cam_id = 2;
    inst[1].active = 1;
    inst[1].chromatix = calib.data();
    af_handle.inst_map[1] = &inst[1];
}

af_vcm_calib_t &World::vcm()
{
    return *reinterpret_cast<af_vcm_calib_t *>(calib.data() + AF_VCM_INFO_CALIB_OFFSET);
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

uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < 2; i++)
        if (inst[i].sensor != nullptr && inst[i].active == 1)
            n++;
    return n;
}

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

int awb_set_lock(algo_handle_t *h, uint32_t lock)
{
    (void)h;
    world().awb_locks.push_back(static_cast<int>(lock));
    return 0;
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
    return reinterpret_cast<msg_mgr_t *>(&world());
}

int msg_mgr_send_event(msg_mgr_t *mgr, const isp_event_msg *record)
{
    (void)mgr;
    if (world().event_fail > 0) {
        world().event_fail--;
        return -1;
    }
    world().events.push_back(*record);
    return 0;
}

uint32_t os_irq_lock(void)
{
    return 0x80;
}

void os_irq_restore(uint32_t saved)
{
    (void)saved;
}

uint64_t os_get_cycles_count(void)
{
    return 0x0000000500000007ull;
}
