/*
 * Answers the flash module's calls to the OS layer, the message manager and the neighbouring
 * modules out of the one World that is alive. Building a World publishes its address, resets the
 * core fakes, writes a flash calibration into the tuning bytes and makes instance 0 a usable
 * camera. The free functions get no World argument, so they reach it through world(), follow its
 * failure counters and flags, and note what they were given for a test to read. Hence a World must
 * exist before the module's first call and outlive its last.
 */
#include "flash_world.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/awb/awb.h"
#include "algo/core/core_fakes.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_tuning.h"

namespace flash_world {
namespace {
// Set by the constructor and cleared by the destructor, without nesting: a second World takes over
// from the first, and destroying either one leaves null behind.
World *g_world = nullptr;
os_sem_cell g_sem_cell;

void call(const std::string &s)
{
    world().calls.push_back(s);
}
}  // namespace

World::World() : chromatix(ALGO_TUNING_BYTES, 0), pt(new algo_pt_t[ALGO_INST_NUM]), md(ALGO_MD_COUNT, 0)
{
    g_world = this;
    core_fakes::reset();
    flash_calib_t cal{};
    cal.aver_lum_threshold = 40;
    cal.capture_target_lum = 50;
    cal.max_preflash_frames = 10;
    cal.preflash_gap_ms = 0;
    cal.expo_value_threshold = 1000;
    cal.lv_threshold = 50;
    const uint16_t preset[4] = {1800, 1024, 1024, 1500};
    std::memcpy(cal.preset_awb, preset, sizeof preset);
    std::memcpy(chromatix.data() + ALGO_TUNING_FLASH, &cal, sizeof cal);
    std::memset(pt.get(), 0, ALGO_INST_NUM * sizeof(algo_pt_t));
    // GET_MAIN_ID wants a sensor and an active value of exactly 1, so instance 0 answers camera 0,
    // while the others keep their null sensor and answer -1.
    inst[0].sensor = &sensor;
    inst[0].active = 1;
    inst[0].cam_id = 0;
    inst[0].chromatix = chromatix.data();
}

World::~World()
{
    g_world = nullptr;
}

// off counts bytes, not words, and is not checked: off + 4 must stay within the ALGO_MD_COUNT
// words. The copy by bytes lets off be unaligned.
void World::set_md32(uint32_t off, uint32_t v)
{
    std::memcpy(reinterpret_cast<uint8_t *>(md.data()) + off, &v, 4);
}

uint8_t World::md8(uint32_t off) const
{
    return reinterpret_cast<const uint8_t *>(md.data())[off];
}

uint32_t World::md32(uint32_t off) const
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(md.data()) + off, 4);
    return v;
}

int World::count_calls(const std::string &prefix) const
{
    int n = 0;
    // The search from position 0 matches at the start alone, and the entry may go on after it:
    // "ae_set_step 1" counts "ae_set_step 14" too.
    for (const auto &c : calls)
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

World &world()
{
    return *g_world;
}

}  // namespace flash_world

using flash_world::world;

// ---- the OS layer ---------------------------------------------------------------------------------

uint32_t os_sem_create(os_sem_t *handle, const os_sem_attr_t *attr)
{
    // The counter says how many creations fail next: with 2, the first two calls return 1 and
    // leave *handle alone, and the third succeeds.
    if (world().sem_create_fail > 0) {
        world().sem_create_fail--;
        return 1;
    }
    if (attr->init_count != 0 || attr->max_count != 1)
        return 2;  // the module asks for a one-shot wake-up
    world().sem_alive = true;
    world().sem_count = 0;
    *handle = &flash_world::g_sem_cell;
    return 0;
}

uint32_t os_sem_post(os_sem_t h)
{
    if (h == nullptr)
        return 1;  // as the OS layer answers a missing semaphore
    // The count stops at 1, so two posts before a wait give a single wake-up.
    if (world().sem_count < 1)
        world().sem_count++;
    return 0;
}

uint32_t os_sem_time_wait(os_sem_t, uint32_t ms)
{
    if (ms != 10000)
        return 3;
    if (world().sem_count == 0)
        return 1;  // timed out
    world().sem_count--;
    return 0;
}

uint32_t os_sem_destroy(os_sem_t)
{
    world().sem_alive = false;
    return 0;
}

uint32_t os_thread_create(os_thread_t **handle, const os_thread_attr_t *attr)
{
    if (world().thread_create_fail > 0) {
        world().thread_create_fail--;
        return 1;
    }
    world().thread_attr = *attr;
    world().thread_name = attr->name;
    world().threads_created++;
    *handle = &world().thread;
    return 0;
}

uint32_t os_thread_request_exit(os_thread_t *)
{
    world().exit_requested = true;
    return 0;
}

uint32_t os_thread_wait_for_exit(os_thread_t *)
{
    return 0;
}

uint32_t os_irq_lock(void)
{
    world().irq_locked = true;
    return 0x80;
}

void os_irq_restore(uint32_t)
{
    world().irq_locked = false;
}

// ---- the message manager ----------------------------------------------------------------------------

msg_mgr_t *msg_mgr_get(void)
{
    return reinterpret_cast<msg_mgr_t *>(&world());
}

int msg_mgr_send_event(msg_mgr_t *, const isp_event_msg *record)
{
    // The flag stays set once raised, and it is decided before the record is examined, so a
    // refused record sent unlocked counts as well.
    if (!world().irq_locked)
        world().event_sent_unlocked = true;
    if (record->kind != ISP_EVENT_KIND_AP || record->u.event.type != 3)
        return -1;
    flash_action_t a;
    std::memcpy(&a, record->u.event.payload, sizeof a);
    // The three lists grow together and only for accepted records, so one index names the same
    // event in each.
    world().events.push_back(a);
    world().event_args.push_back({record->u.event.arg0, record->u.event.arg1});
    world().event_cams.push_back(record->u.event.camera_id);
    return 0;
}

// ---- neighbouring modules -------------------------------------------------------------------------

algo_handle_t *algo_get_module_by_id(algo_handle_t *, uint32_t id)
{
    switch (id) {
    case ALGO_ID_AE:
        return &world().ae;
    case ALGO_ID_AWB:
        return &world().awb;
    case ALGO_ID_LSC:
        return &world().lsc;
    default:
        return nullptr;
    }
}

int32_t GET_MAIN_ID(const algo_inst_ctx_t *inst)
{
    if (inst == nullptr || inst->sensor == nullptr || inst->active != 1)
        return -1;
    return static_cast<int32_t>(inst->cam_id);
}

int ae_set_lock(algo_handle_t *, uint8_t lock)
{
    flash_world::call("ae_set_lock " + std::to_string(lock));
    return 0;
}

int ae_set_flash_cap_params(algo_handle_t *, int32_t ratio, uint32_t pv_expo, uint32_t pv_gain, uint32_t pf_expo,
                            uint32_t pf_gain)
{
    flash_world::call("ae_set_flash_cap_params " + std::to_string(ratio) + " " + std::to_string(pv_expo) + " " +
                      std::to_string(pv_gain) + " " + std::to_string(pf_expo) + " " + std::to_string(pf_gain));
    return 0;
}

int ae_set_step(algo_handle_t *, uint32_t step)
{
    flash_world::call("ae_set_step " + std::to_string(step));
    return 0;
}

int ae_resume_expo_gain(algo_handle_t *, uint32_t expo, uint32_t gain)
{
    flash_world::call("ae_resume_expo_gain " + std::to_string(expo) + " " + std::to_string(gain));
    return 0;
}

int ae_on_preflash_state(algo_handle_t *, uint8_t on)
{
    flash_world::call("ae_on_preflash_state " + std::to_string(on));
    return 0;
}

// Reports 30, below the lv_threshold of 50 that the constructor sets, and leaves no entry in
// calls.
int ae_get_ae_params(algo_handle_t *, int32_t *lv)
{
    *lv = 30;
    return 0;
}

int set_lsc_preflash_state(algo_handle_t *)
{
    flash_world::call("set_lsc_preflash_state");
    return 0;
}

int awb_resume_awb(algo_handle_t *, awb_pt_gain_t g)
{
    // The stored order is R, Gr, B, Gb, so index 2 is blue.
    world().awb_resumes.push_back({g.R_gain, g.Gr_gain, g.B_gain, g.Gb_gain});
    return 0;
}
