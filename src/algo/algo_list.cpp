// The manager's fan-outs over its module slots, the registry of legal
// manager blocks and the module lookups.
#include "algo/algo_log.h"
#include "algo/algo_mgr.h"
#include "algo/algo_table.h"
#include "platform/plat_support.h"
#include "platform/share_para.h"

// ---- registry ----------------------------------------------------------------------------------
static algo_mgr_t *s_legal[ALGO_MGR_MAX];

// Takes the first free entry and returns -1 when the array is full. The same manager added twice
// occupies two entries, which del_legal_mgr_handle later clears together.
int add_legal_mgr_handle(algo_mgr_t *mgr)
{
    for (algo_mgr_t *&slot : s_legal) {
        if (slot == nullptr) {
            slot = mgr;
            return 0;
        }
    }
    return -1;
}

// Compares the pointer with the registered ones and does not dereference it, so a manager that has
// already been released can still be tested. Null is refused first because free entries are null
// and would match it.
int is_legal_mgr_handle(algo_mgr_t *mgr)
{
    if (mgr == nullptr) {
        return -1;
    }
    for (algo_mgr_t *slot : s_legal) {
        if (slot == mgr) {
            return 0;
        }
    }
    return -1;
}

// Goes through the whole array without stopping at a match, so duplicates go too. Returns 0 even
// when the manager was not registered.
int del_legal_mgr_handle(algo_mgr_t *mgr)
{
    for (algo_mgr_t *&slot : s_legal) {
        if (slot == mgr) {
            slot = nullptr;
        }
    }
    return 0;
}

// ---- lookups -------------------------------------------------------------------------------------
algo_module_t *algo_mgr_module(algo_mgr_t *mgr, uint32_t id)
{
    // The registry test comes first so that slots is read only through a registered manager. A
    // null result can also mean that the slot is empty.
    if (is_legal_mgr_handle(mgr) != 0 || id >= ALGO_ID_SLOTS) {
        return nullptr;
    }
    return mgr->slots[id];
}

algo_handle_t *algo_find_by_id(algo_mgr_t *mgr, uint32_t id)
{
    // Ids outside the slot array are refused rather than read past it.
    if (mgr == nullptr || id >= ALGO_ID_SLOTS || mgr->slots[id] == nullptr) {
        ALGO_LOGE("mgr_hd is NULL or this ALGO is NULL\n");
        return nullptr;
    }
    // A filled slot can still give a null handle, for example after algo_list_deinit has cleared
    // it, so callers must test the result.
    return mgr->slots[id]->handle;
}

// Lets one module reach another through the manager pointer in its own handle. algo_list_init
// stores that pointer only after the module's init operation has returned, so the lookup must not
// be relied on inside that operation.
algo_handle_t *algo_get_module_by_id(algo_handle_t *p_self, uint32_t target_id)
{
    if (p_self == nullptr) {
        ALGO_LOGE("invalid parameter p_self=%p\n", (void *)p_self);
        return nullptr;
    }
    algo_handle_t *h = algo_find_by_id(p_self->mgr_hd, target_id);
    if (h == nullptr) {
        ALGO_LOGE("failed to find module for target_id '%d'\n", (int)target_id);
    }
    return h;
}

// ---- fan-outs ----------------------------------------------------------------------------------
// The module of slot `id` when it belongs to `group` and has been created.
static algo_module_t *member(algo_mgr_t *mgr, uint32_t id, uint32_t group)
{
    algo_module_t *m = mgr->slots[id];
    if (m == nullptr || m->handle == nullptr || m->group != group) {
        return nullptr;
    }
    return m;
}

int algo_list_init(algo_mgr_t *mgr, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (mgr == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)mgr, __func__);
        return -1;
    }
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = mgr->slots[id];
        if (m == nullptr || m->ops.init == nullptr) {
            continue;
        }
        // The operation gets the address of the handle field so that it can fill it in. A failure
        // ends the loop with lower slots still initialised; algo_list_deinit is what releases
        // them.
        if (m->ops.init(&m->handle, instance, inst) != 0) {
            ALGO_LOGE("Init %s handle error.\n", m->name);
            return -1;
        }
        // Init may succeed without providing a handle. Such a module is then skipped by member()
        // and so by the group fan-outs.
        if (m->handle != nullptr) {
            m->handle->mgr_hd = mgr;
        }
    }
    return 0;
}

int algo_list_deinit(algo_mgr_t *mgr)
{
    if (mgr == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)mgr, __func__);
        return -1;
    }
    // Unlike the other fan-outs, this one carries on after a failure, so one module cannot keep
    // the rest from being released. The error is remembered and returned at the end.
    int result = 0;
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = mgr->slots[id];
        if (m == nullptr || m->ops.deinit == nullptr) {
            continue;
        }
        if (m->ops.deinit(&m->handle) != 0) {
            ALGO_LOGE("Deinit %s handle error.\n", m->name);
            result = -1;
        }
        // Cleared even when deinit failed, so later fan-outs that test the handle skip the module
        // and the old pointer is not used again.
        m->handle = nullptr;
    }
    return result;
}

int algo_list_prepare(algo_mgr_t *mgr, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t group)
{
    if (mgr == nullptr) {
        ALGO_LOGE("mgr_hd is NULL\n");
        return -1;
    }
    // The instance, state and group index the flow table and the first-prepare
    // flags: past their ends they would be read and written outside the block.
    if (instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM || group >= ALGO_GROUP_NUM) {
        ALGO_LOGE("%s line %d error.\n", __func__, __LINE__);
        return -1;
    }
    // Two lookups in a row: the caller's state gives algo_state, which then picks the row of the
    // core flow table. Modules receive algo_state and core_flow, not the original state.
    uint32_t algo_state = state_to_algo_table[state];
    // The flow mode comes from a dataflow message as it is: a mode past the
    // table's three columns would be read outside it, and takes column 0.
    uint32_t mode = mgr->flow_mode < ALGO_FLOW_MODE_NUM ? mgr->flow_mode : 0;
    uint32_t core_flow = core_flow_transfer_table[algo_state][mode];
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = member(mgr, id, group);
        if (m == nullptr || m->ops.prepare == nullptr) {
            continue;
        }
        // Set before the prepare call so that the module can already reach its instance record
        // there. It points into the manager block and is valid only as long as that block.
        m->handle->inst_map[instance] = &mgr->inst_ctx[instance];
        if (m->ops.prepare(m->handle, cfg_tab, instance, algo_state, core_flow,
                           mgr->first_prepare[instance][group]) != 0) {
            ALGO_LOGE("%s line %d error.\n", "algo_list_prepare", __LINE__);
            return -1;
        }
    }
    // Reached only when no module of the group failed. After a failure the flag stays set, so the
    // next attempt is again a first prepare for the whole group, including modules that had
    // already succeeded.
    mgr->first_prepare[instance][group] = 0;
    return 0;
}

// Per-module figures of the timed path: cycles per instruction and the
// system-counter difference.
static void timed_call_end(const algo_module_t *m, uint64_t t0)
{
    uint32_t cpi = kemo_pmu_stop_and_print();
    // Read after the counters are stopped, so the difference includes the time spent in
    // kemo_pmu_stop_and_print.
    uint64_t d = get_sys_time() - t0;
    ISP_LOGI_AT(ALGO_MGR_TAG, "algo_list_schedule", "%s cpi = %d\n", m->name, (int)cpi);
    // The 64-bit difference is printed as high half, colon, low half: 4294967301 appears as 1:5.
    ISP_LOGI_AT(ALGO_MGR_TAG, "algo_list_schedule", "%s running time = %d:%d\n", m->name, (int)(uint32_t)(d >> 32), (int)(uint32_t)d);
}

int algo_list_schedule(algo_mgr_t *mgr, uint32_t instance, uint32_t flow, uint32_t schedule_flag, uint32_t group)
{
    // The flow indexes the flow table and the instance the records every
    // module is handed: past them they would be read outside memory.
    if (mgr == nullptr || instance >= ALGO_INST_NUM || flow >= ALGO_FLOW_NUM) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)mgr, __func__);
        return -1;
    }
    // Pending calibration is applied before any module is scheduled, so this pass already runs
    // with it. The update covers modules of all groups, not just the one scheduled here. A failure
    // is only logged and the request is dropped, yet the record's mask keeps its bits for a later
    // request.
    if (mgr->calib_pending != 0) {
        if (algo_list_update_calib_data(mgr, instance) != 0) {
            ALGO_LOGE("update_calib_data fail\n");
        }
        mgr->calib_pending = 0;
    }
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = member(mgr, id, group);
        if (m == nullptr || m->ops.schedule == nullptr) {
            continue;
        }
        // Each module has its own translation of the flow, with separate entries for single and
        // dual state. Both the original and the translated flow are passed on.
        uint32_t algo_flow = algo_flow_transfer_table[id][mgr->dual_state != 0 ? 1 : 0][flow];
        // Read once per module and kept, so that starting and stopping the counters stay paired
        // even if the setting changes during the call.
        bool timed = get_perf_power() == 1;
        uint64_t t0 = 0;
        if (timed) {
            t0 = get_sys_time();
            pmu_counters_enable();
        }
        int ret = m->ops.schedule(m->handle, mgr->pt_all, mgr->cfg_tab, instance, flow, algo_flow, schedule_flag);
        // Ends the timing before the result is checked, so the counters are also stopped when the
        // module fails.
        if (timed) {
            timed_call_end(m, t0);
        }
        if (ret != 0) {
            ALGO_LOGE("'%s' schedule error.\n", m->name);
            return -1;
        }
    }
    return 0;
}

int algo_list_process_raw(algo_mgr_t *mgr, uint32_t *md, uint32_t instance, uint32_t flow, uint32_t group)
{
    // The instance and flow pick the shadow table and the flow table's entry:
    // past them they would be read outside memory.
    if (mgr == nullptr || instance >= ALGO_INST_NUM || flow >= ALGO_FLOW_NUM) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)mgr, __func__);
        return -1;
    }
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = member(mgr, id, group);
        if (m == nullptr || m->ops.process_raw == nullptr) {
            continue;
        }
        uint32_t algo_flow = algo_flow_transfer_table[id][mgr->dual_state != 0 ? 1 : 0][flow];
        // Passes only the table entry of this instance and flow, whereas algo_list_schedule hands
        // over the whole cfg_tab.
        if (m->ops.process_raw(m->handle, md, &mgr->cfg_tab[instance][flow], instance, flow, algo_flow,
                               ALGO_PROCESS_RAW_FLAG) != 0) {
            ALGO_LOGE("'%s' process_raw error.\n", m->name);
            return -1;
        }
    }
    return 0;
}

int algo_update_status(algo_mgr_t *mgr, uint32_t config_flag, uint32_t group)
{
    if (mgr == nullptr) {
        ALGO_LOGE("Invalid param: mgr_hd: 0x%p\n", (void *)mgr);
        return -1;
    }
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = member(mgr, id, group);
        if (m == nullptr || m->ops.update_status == nullptr) {
            continue;
        }
        // The first failure ends the loop, so modules in higher slots do not receive config_flag.
        if (m->ops.update_status(m->handle, config_flag) != 0) {
            ALGO_LOGE("updata_status  error!\n");
            return -1;
        }
    }
    return 0;
}

int algo_list_update_calib_data(algo_mgr_t *mgr, uint32_t instance)
{
    // No record was ever recorded: there is no mask to read.
    if (mgr == nullptr || mgr->calib_update == nullptr) {
        ALGO_LOGE("%s line %d error.\n", __func__, __LINE__);
        return -1;
    }
    algo_calib_update_t *rec = mgr->calib_update;
    uint32_t mask = rec->mask & ALGO_LPD_MASK;
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = mgr->slots[id];
        // A module is called only if its own bit is set: with mask 0x0A, those with lpd_bit 1 or 3
        // are updated. The comparison with ALGO_LPD_NONE must precede the shift, so that a module
        // without a calibration bit never reaches it.
        if (m == nullptr || m->handle == nullptr || m->ops.update_calibration == nullptr ||
            m->lpd_bit >= ALGO_LPD_NONE || (mask & (1u << m->lpd_bit)) == 0) {
            continue;
        }
        if (m->ops.update_calibration(m->handle, instance, rec->block) != 0) {
            ALGO_LOGE("%s line %d error.\n", __func__, __LINE__);
            return -1;
        }
    }
    // Cleared only after every selected module succeeded. After an error the bits remain, and the
    // next update also repeats the modules that had already taken the data.
    rec->mask = 0;
    return 0;
}

// ---- fan-outs to every module (main looper) -------------------------------------------------------
int algo_all_process_tag(algo_mgr_t *mgr, isp_metadata_t *md)
{
    // Covers created modules of all groups, in slot order. mgr is not tested here, so the caller
    // must pass a valid one.
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = mgr->slots[id];
        if (m == nullptr || m->handle == nullptr || m->ops.process_tag == nullptr) {
            continue;
        }
        if (m->ops.process_tag(m->handle, md) != 0) {
            ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_process_tag", "%s line %d error.\n", "algo_mgr_process_tag", __LINE__);
            return -1;
        }
    }
    return 0;
}

int algo_all_update_md(algo_mgr_t *mgr, isp_metadata_t *md, uint32_t *md_out)
{
    for (uint32_t id = 0; id < ALGO_ID_SLOTS; id++) {
        algo_module_t *m = mgr->slots[id];
        if (m == nullptr || m->handle == nullptr || m->ops.update_md == nullptr) {
            continue;
        }
        // The modules get the same md and md_out one after another, so if two write the same
        // field, the higher slot wins.
        if (m->ops.update_md(m->handle, md, md_out) != 0) {
            ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_update_md", "%s line %d error.\n", "algo_mgr_update_md", __LINE__);
            return -1;
        }
    }
    return 0;
}

// For walking the registry by index. Removal leaves gaps, so a null result does not mark the end:
// callers should go on to ALGO_MGR_MAX.
algo_mgr_t *algo_legal_mgr(uint32_t i)
{
    return i < ALGO_MGR_MAX ? s_legal[i] : nullptr;
}
