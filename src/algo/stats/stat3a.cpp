#include "algo/stats/stat3a.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "platform/rdr.h"

#define STAT3A_TAG "algo_stat3a"
#define STAT3A_BAD_PTR(p) ISP_LOGE(STAT3A_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

// Each instance's record is kept twice: a parse writes the one readers do not
// see and then makes it the one they see. A reader on another thread than the
// parse's (the worker's copy into the shared table, an AF frame) holds the
// records it took until it is done; a parse that would rewrite a held record
// (one taken before the last publication) skips its frame instead, so no
// reader gets parts of two frames.
struct stat3a_priv_t {
    stat3a_parsed_t rec[2][ALGO_INST_NUM];  // [set][instance]
    volatile uint32_t front[ALGO_INST_NUM];
    volatile uint32_t readers[2][ALGO_INST_NUM];  // holds per record, changed with interrupts masked
    volatile uint32_t released;  // the module is gone; the last hold's release frees this
    stat3a_grid_t grid;
    stat3a_parsed_t *scratch;  // two records for the merge, taken at the first one
};

stat3a_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<stat3a_priv_t *>(handle->private_data) : nullptr;
}

stat3a_parsed_t *back_record(stat3a_priv_t *p, uint32_t instance)
{
    return &p->rec[p->front[instance] ^ 1u][instance];
}

const stat3a_parsed_t *front_record(const stat3a_priv_t *p, uint32_t instance)
{
    return &p->rec[p->front[instance]][instance];
}

void publish(stat3a_priv_t *p, uint32_t instance)
{
    p->front[instance] ^= 1u;
}

// Readers take the published record of each instance; a parse only ever
// writes the other one, which gains no reader while it is not published.
void hold_front(stat3a_priv_t *p, stat3a_hold_t *hold)
{
    const uint32_t s = os_irq_lock();
    hold->records = p;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        hold->set[i] = p->front[i];
        p->readers[hold->set[i]][i]++;
    }
    os_irq_restore(s);
}

bool held(const stat3a_priv_t *p)
{
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        if (p->readers[0][i] != 0 || p->readers[1][i] != 0) {
            return true;
        }
    }
    return false;
}

void free_records(stat3a_priv_t *p)
{
    if (p->scratch != nullptr) {
        memory_free(p->scratch);
    }
    memory_free(p);
}

void release_hold(stat3a_priv_t *p, const stat3a_hold_t *hold)
{
    const uint32_t s = os_irq_lock();
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        p->readers[hold->set[i]][i]--;
    }
    const bool last = p->released != 0 && !held(p);
    os_irq_restore(s);
    if (last) {
        free_records(p);
    }
}

// The record the next parse of the instance writes is held by a reader that
// took it before the last publication: rewriting it would hand that reader
// parts of two frames, so the frame is skipped and the published record stays.
bool back_record_held(const stat3a_priv_t *p, uint32_t instance)
{
    if (p->readers[p->front[instance] ^ 1u][instance] == 0) {
        return false;
    }
    ISP_LOGE(STAT3A_TAG, "instance %d record still read, statistics skipped\n", (int)instance);
    return true;
}

// Instances with a sensor and prepared.
uint32_t active_instances(const algo_handle_t *handle)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        const algo_inst_ctx_t *inst = handle->inst_map[i];
        n += inst != nullptr && inst->sensor != nullptr && inst->active == 1 ? 1u : 0u;
    }
    return n;
}

stat3a_switch_point_t s_switch_point;

// The schedule's copy of a record into the shared table, with the test
// hook's switch point half-way.
void copy_record(stat3a_parsed_t *dst, const stat3a_parsed_t *src)
{
    const size_t half = sizeof(*src) / 2;
    memcpy(dst, src, half);
    if (s_switch_point != nullptr) {
        s_switch_point();
    }
    memcpy(reinterpret_cast<uint8_t *>(dst) + half, reinterpret_cast<const uint8_t *>(src) + half,
           sizeof(*src) - half);
}

const stat3a_ae_setters_t s_engine_ae_setters = {
    .set_block = stat3a_ae_set_block,
    .set_stat_window = stat3a_ae_set_stat_window,
    .set_roi = stat3a_ae_set_roi,
};

int stat3a_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past the two would be recorded outside inst_map.
    if (handle == nullptr || instance >= ALGO_INST_NUM) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    if (*handle != nullptr) {
        (*handle)->inst_map[instance] = inst;
        return 0;
    }
    algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    stat3a_priv_t *p = static_cast<stat3a_priv_t *>(memory_alloc(sizeof(stat3a_priv_t)));
    if (h == nullptr || p == nullptr) {
        if (h != nullptr) {
            memory_free(h);
        }
        if (p != nullptr) {
            memory_free(p);
        }
        *handle = nullptr;
        return -1;
    }
    memset(h, 0, sizeof(*h));
    memset(p, 0, sizeof(*p));
    h->private_data = p;
    h->inst_map[instance] = inst;
    *handle = h;
    return 0;
}

int stat3a_deinit(algo_handle_t **handle)
{
    // No handle to free.
    if (handle == nullptr || *handle == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    // The pointer is emptied before the records are looked at: an AF frame
    // that looks the module up after this finds none and holds nothing. A
    // frame that holds records already still reads them in place: they are
    // freed by its release instead, not under it.
    algo_handle_t *h = *handle;
    *handle = nullptr;
    stat3a_priv_t *p = priv_of(h);
    if (p != nullptr) {
        const uint32_t s = os_irq_lock();
        const bool in_use = held(p);
        p->released = in_use ? 1u : 0u;
        os_irq_restore(s);
        if (!in_use) {
            free_records(p);
        }
    }
    memory_free(h);
    return 0;
}

int stat3a_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t core_flow,
                   uint32_t first_prepare)
{
    stat3a_priv_t *p = priv_of(handle);
    // No grid to write, no table, or no instance record to read the stripes from.
    if (p == nullptr || cfg_tab == nullptr || instance >= ALGO_INST_NUM || handle->inst_map[instance] == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    // Returned before the log line, which would read env[state] past its two entries.
    if (state >= ALGO_STATE_NUM) {
        return 0;
    }
    const algo_env_t &e = handle->inst_map[instance]->env[state];
    ISP_LOGI(STAT3A_TAG, "%s: instance %d, state %d, full_width %d, full_height %d, num stripe %d, width0 %d, width1 %d\n",
             __func__, (int)instance, (int)state, (int)e.fe_stripe.full_width, (int)e.fe_stripe.full_height,
             (int)e.fe_stripe.stripe_num, (int)e.fe_stripe.width[0], (int)e.fe_stripe.width[1]);
    (void)stat3a_grid_compute(&e.fe_stripe, &p->grid);
    int ret = stat3a_cfg_default(handle, cfg_tab, instance, state);
    if (ret != 0) {
        ISP_LOG_FAILED(STAT3A_TAG, "stat3a_cfg_default(handle, cfg_tbl, instance, state)");
    }
    return ret;
}

int stat3a_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                    uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    stat3a_priv_t *p = priv_of(handle);
    // No records to copy from or no table to copy into.
    if (p == nullptr || pt_all == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    stat3a_hold_t hold;
    hold_front(p, &hold);
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        copy_record(&pt_all[i].stat3a, &p->rec[hold.set[i]][i]);
    }
    release_hold(p, &hold);
    return 0;
}

int stat3a_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int stat3a_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int stat3a_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int stat3a_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out)
{
    stat3a_priv_t *p = priv_of(handle);
    if (p == nullptr || md_out == nullptr) {
        STAT3A_BAD_PTR(p == nullptr ? (const void *)handle : (const void *)md_out);
        return -1;
    }
    uint32_t n = active_instances(handle);
    uint8_t *block = reinterpret_cast<uint8_t *>(md_out);
    for (uint32_t i = 0; i < n && i < ALGO_INST_NUM; i++) {
        memcpy(block + ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES * i, front_record(p, i), ALGO_MD_STAT3A_BYTES);
    }
    return 0;
}

int stat3a_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

int stat3a_process_cmd(algo_handle_t *, uint32_t, const void *, void *)
{
    return 0;
}

}  // namespace

const algo_ops_t algo_ops_stat3a = {
    .init = stat3a_init,
    .deinit = stat3a_deinit,
    .prepare = stat3a_prepare,
    .schedule = stat3a_schedule,
    .process_raw = stat3a_process_raw,
    .process_tag = stat3a_process_tag,
    .update_status = stat3a_update_status,
    .update_md = stat3a_update_md,
    .update_calibration = stat3a_update_calibration,
    .process_cmd = stat3a_process_cmd,
};

int stat3a_cfg_default(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state)
{
    // No table to write, or no environment to read it from.
    if (handle == nullptr || cfg_tab == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        handle->inst_map[instance] == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    const algo_env_t &e = handle->inst_map[instance]->env[state];
    return stat3a_cfg_default_fill(e.pipe_selection, &e.fe_stripe, cfg_tab, &s_engine_ae_setters);
}

int stat3a_parse(algo_handle_t *h, uint32_t instance, const void *buf, cfg_tab_t *cfg_stat3a)
{
    stat3a_priv_t *p = priv_of(h);
    // Nothing to parse, no record or table to use, or no instance record.
    if (p == nullptr || buf == nullptr || cfg_stat3a == nullptr || instance >= ALGO_INST_NUM ||
        h->inst_map[instance] == nullptr) {
        STAT3A_BAD_PTR(h);
        return -1;
    }
    uint32_t sel = h->inst_map[instance]->env[CAMERA_STATE_PREVIEW].pipe_selection;
    uint32_t pipe;
    if (sel & 1u) {
        pipe = PIPE_1;
    } else if (sel & 2u) {
        pipe = PIPE_2;
    } else {
        ISP_LOGE(STAT3A_TAG, "pipe_selection %d error\n", (int)sel);
        return -1;
    }
    // Rewriting a record a reader still holds would hand it parts of two frames.
    if (back_record_held(p, instance)) {
        return -1;
    }
    stat3a_div_t d;
    stat3a_block_divisors(&cfg_stat3a->fe_cfg[pipe].stat3a_cfg, STAT3A_COLS_ONE, &d);
    stat3a_parsed_t *rec = back_record(p, instance);
    stat3a_parse_buffer(static_cast<const uint8_t *>(buf), &d, rec);
    stat_3a_hook(rec->awb_plane, rec->ae_hist, rec->af_fv);
    publish(p, instance);
    return 0;
}

int stat3a_dual_pipe_merge(algo_handle_t *h, const void *buf1, const void *buf2, cfg_tab_t *cfg_stat3a)
{
    stat3a_priv_t *p = priv_of(h);
    // Nothing to merge, or no record or table to use.
    if (p == nullptr || buf1 == nullptr || buf2 == nullptr || cfg_stat3a == nullptr) {
        STAT3A_BAD_PTR(h);
        return -1;
    }
    // As in the parse: a held record is not rewritten under its reader.
    if (back_record_held(p, 0)) {
        return -1;
    }
    if (p->scratch == nullptr) {
        p->scratch = static_cast<stat3a_parsed_t *>(memory_alloc(2 * sizeof(stat3a_parsed_t)));
    }
    stat3a_div_t d[2];
    stat3a_split_divisors(&cfg_stat3a->fe_cfg[PIPE_1].stat3a_cfg, &cfg_stat3a->fe_cfg[PIPE_2].stat3a_cfg, d);
    // A split frame lands in record 0 whichever instance it belongs to.
    stat3a_parsed_t *rec = back_record(p, 0);
    if (stat3a_merge_buffers(static_cast<const uint8_t *>(buf1), static_cast<const uint8_t *>(buf2), d, p->scratch,
                             rec) != 0) {
        ISP_LOGE(STAT3A_TAG, "no scratch records for the merge, record kept\n");
        return -1;
    }
    publish(p, 0);
    return 0;
}

int stat3a_get_data(algo_handle_t *handle, const stat3a_parsed_t **out1, const stat3a_parsed_t **out2)
{
    stat3a_priv_t *p = priv_of(handle);
    // No records, or nowhere to store their addresses.
    if (p == nullptr || out1 == nullptr || out2 == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    *out1 = front_record(p, 0);
    *out2 = front_record(p, 1);
    return 0;
}

void stat3a_set_switch_point(stat3a_switch_point_t fn)
{
    s_switch_point = fn;
}

int stat3a_hold(algo_handle_t *handle, stat3a_hold_t *hold)
{
    stat3a_priv_t *p = priv_of(handle);
    // No records to hold, or nowhere to note which.
    if (p == nullptr || hold == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    hold_front(p, hold);
    return 0;
}

void stat3a_release(const stat3a_hold_t *hold)
{
    if (hold != nullptr && hold->records != nullptr) {
        release_hold(static_cast<stat3a_priv_t *>(hold->records), hold);
    }
}

int stat3a_get_grid(algo_handle_t *handle, const stat3a_grid_t **grid)
{
    stat3a_priv_t *p = priv_of(handle);
    if (p == nullptr || grid == nullptr) {
        STAT3A_BAD_PTR(handle);
        return -1;
    }
    *grid = &p->grid;
    return 0;
}

int stat3a_update_pt(algo_handle_t *, algo_pt_t *)
{
    return 0;
}
