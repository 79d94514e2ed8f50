/*
 * Runs auto-focus frames on a thread of its own and puts the AF adapter behind the algorithm
 * manager's operation table. af_init builds the handle, the private data, the adapter context, the
 * semaphore and the thread, in that order. af_schedule configures the adapter for an event and
 * posts the semaphore; af_thread_func wakes on it, holds the statistics records, runs the
 * adapter's frame and releases them. Both sensor instances share one handle, one context and one
 * thread. af_deinit ends the thread before it frees what the thread reads. Adapter failures in the
 * schedule, tag and metadata calls are logged but answered with 0.
 */
#include "algo/af/af_module.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "algo/stats/stat3a.h"
#include "drivers/stat3a.h"
#include "platform/mem_manager.h"
#include "platform/os_time.h"
#include "platform/plat_support.h"
#include "platform/share_para.h"
#include "sensor/cis_dev.h"

namespace {

// Returns -1 from the enclosing function, so it fits only functions returning int, and nothing
// acquired earlier in that function is given back. The argument is evaluated a second time when it
// is null, so pass an expression without side effects.
#define AF_CHECK(p)                                                                                    \
    do {                                                                                               \
        if ((p) == nullptr) {                                                                          \
            ISP_LOGE(AF_MODULE_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__); \
            return -1;                                                                                 \
        }                                                                                              \
    } while (0)

#define AF_MODULE_FAILED(text) ISP_LOGE(AF_MODULE_TAG, "'%s' failed\n", text)

// Reads through the handle without a check: callers test the handle first, then test the result
// where it may be null.
af_private_data_t *priv_of(algo_handle_t *handle)
{
    return static_cast<af_private_data_t *>(handle->private_data);
}

// Null until af_adapter_init has filled the slot, since af_init zeroes the handle.
af_adapter_context_t *context_of(algo_handle_t *handle)
{
    return static_cast<af_adapter_context_t *>(handle->algo_context[0][0]);
}

// Holds the statistics module's records as published now for an AF frame;
// false when there is no module. The look-up (quiet: the schedule already
// reports a missing module) and the hold are made with interrupts masked: the
// statistics deinit empties the module's slot before it looks for holds, so a
// frame either holds records, which the deinit then leaves to its release, or
// finds no module.
bool hold_stat3a(algo_handle_t *handle, stat3a_hold_t *hold)
{
    bool taken = false;
    const uint32_t s = os_irq_lock();
    const algo_mgr_t *mgr = handle->mgr_hd;
    const algo_module_t *m = mgr != nullptr ? mgr->slots[ALGO_ID_STAT3A] : nullptr;
    // A registered module may have no handle yet or any more; both cases count as no statistics.
    if (m != nullptr && m->handle != nullptr)
        taken = stat3a_hold(m->handle, hold) == 0;
    // Puts back the saved state rather than enabling interrupts, so a caller that had them masked
    // keeps them masked.
    os_irq_restore(s);
    return taken;
}

// The address of the slot context_of reads, for af_adapter_init to work on. af_init passes the
// same slot for either instance, which is why a second instance joins the existing context.
af_adapter_context_t **context_slot(algo_handle_t *handle)
{
    return reinterpret_cast<af_adapter_context_t **>(&handle->algo_context[0][0]);
}

// One filter setting of af_prepare; the text is what the log shows when setting that filter fails.
struct af_filter_row {
    uint32_t filter;
    af_filter_value_t value;
    const char *text;
};

// Two kernels, each used twice with the directions swapped: 0, 64, 128, 64, 0 smooths (its taps
// add up to 256), while 0, -128, 0, 128, 0 takes a difference (its taps add up to 0, so a flat
// area gives 0). X smooths with x_v and differentiates with x_h; Y does the reverse.
const af_filter_row kFilters[] = {
    {AF_FILTER_X_V, {{0, 64, 128, 64, 0}}, "stat3a_af_set_flt_coef(env->pipe_selection, cfg_tbl, x_v, &x_v_value)"},
    {AF_FILTER_X_H, {{0, -128, 0, 128, 0}}, "stat3a_af_set_flt_coef(env->pipe_selection, cfg_tbl, x_h, &x_h_value)"},
    {AF_FILTER_Y_V, {{0, -128, 0, 128, 0}}, "stat3a_af_set_flt_coef(env->pipe_selection, cfg_tbl, y_v, &y_v_value)"},
    {AF_FILTER_Y_H, {{0, 64, 128, 64, 0}}, "stat3a_af_set_flt_coef(env->pipe_selection, cfg_tbl, y_h, &y_h_value)"},
};

const af_set_param_t kAfParam = {
    .grad_direction = 0, .thld_en = 0, .thld = 0, .square_en = 1, .fdog_dog = 1, .hist_shift = 7};

// Undoes an af_init that created the handle: the adapter context, the private
// data and the handle go; the caller's slot is cleared.
void undo_init(algo_handle_t **handle_ptr)
{
    // The semaphore is not touched here: a caller that has created it destroys it first. Clearing
    // the caller's slot makes a later af_init take the creating path again instead of joining a
    // freed handle.
    algo_handle_t *handle = *handle_ptr;
    af_adapter_context_t *ctx = context_of(handle);
    if (ctx != nullptr)
        (void)af_adapter_deinit(ctx);
    memory_free(handle->private_data);
    memory_free(handle);
    *handle_ptr = nullptr;
}

}  // namespace

// The semaphore must exist before this call, because the new thread is not created suspended and
// waits on it in its first turn. The thread keeps the handle as its argument, so the handle has to
// outlive it.
int thread_zel_af_create(algo_handle_t *handle)
{
    AF_CHECK(handle);
    af_private_data_t *priv = priv_of(handle);
    AF_CHECK(priv);
    os_thread_attr_t attr = {
        .name = AF_THREAD_NAME,
        .priority = AF_THREAD_PRIO,
        .suspend = 0,
        .loop = af_thread_func,
        .arg = handle,
        .stack_size = AF_THREAD_STACK,
    };
    // The pointer is set back to null on failure because af_deinit takes a non-null af_thread as a
    // thread to stop and wait for.
    if (os_thread_create(&priv->af_thread, &attr) != 0) {
        AF_MODULE_FAILED("os_thread_create(&af_data->af_thread, &af_attr)");
        priv->af_thread = nullptr;
        // Without its thread the module never runs a frame: 0 here would
        // report that failure as success (af_init fails on it).
        return -1;
    }
    return 0;
}

// One turn of the thread: wait for a post, run at most one frame, return 0. A timeout or a failed
// frame is logged and also returns 0, so the result says nothing about the frame.
int af_thread_func(void *arg)
{
    auto *handle = static_cast<algo_handle_t *>(arg);
    af_private_data_t *priv = priv_of(handle);
    // Read once, so that the start and the end of the measurement agree even if the setting
    // changes during the turn.
    const bool perf = get_perf_power() == 1;
    uint64_t t0 = 0;
    if (perf) {
        t0 = get_sys_time();
        pmu_counters_enable();
    }
    // With no post within AF_SEM_WAIT_MS (10 seconds) the turn ends without a frame.
    if (os_sem_time_wait(priv->af_sem_handle, AF_SEM_WAIT_MS) != 0) {
        ISP_LOGE(AF_MODULE_TAG, "timed out waiting for the sem %d\n", __LINE__);
        return 0;
    }
    // Tested after the wait, not before: af_deinit sets stop and then posts, so a thread blocked
    // above wakes up and leaves here before it touches the sensor or the context.
    if (priv->stop == 1)
        return 0;
    cis_dev_t *main = priv->sensor[0];
    // No instance-0 sensor: its table would be read through NULL.
    if (main == nullptr || main->ops == nullptr || main->ops->set_vcm_code == nullptr)
        return 0;
    // The frame reads the statistics records in place: it holds those
    // published now and takes them as its statistics, so that no parse of a
    // following frame rewrites what it reads before it ends.
    stat3a_hold_t hold;
    // Must come before the adapter is given the statistics, as the hold is what keeps the records
    // from being rewritten during the frame.
    const bool held = hold_stat3a(handle, &hold);
    if (held) {
        (void)af_adapter_config_stat3a(handle, context_of(handle));
    } else {
        // No statistics module (released before the AF module): the
        // addresses of an earlier frame name records given back.
        af_adapter_context_t *ctx = context_of(handle);
        if (ctx != nullptr)
            ctx->af_stat[0] = ctx->af_stat[1] = nullptr;
    }
    // The frame runs with or without statistics; without them af_stat[] has been cleared above.
    if (af_adapter_onframe(context_of(handle)) != 0)
        AF_MODULE_FAILED("af_adapter_onframe(af_context)");
    // Only after the frame, which reads the records in place, and only when the hold was taken;
    // otherwise the hold structure was not filled for a release.
    if (held)
        stat3a_release(&hold);
    if (perf) {
        const uint32_t cpi = kemo_pmu_stop_and_print();
        // The 64-bit difference is printed as high word, then low word: a difference of 4294967301
        // (2^32 + 5) shows as 1:5.
        const uint64_t dt = get_sys_time() - t0;
        ISP_LOGI(AF_MODULE_TAG, "actual af cpi = %d\n", (int)cpi);
        ISP_LOGI(AF_MODULE_TAG, "running time = %d:%d\n", (int)(uint32_t)(dt >> 32), (int)(uint32_t)dt);
    }
    return 0;
}

// Called once per instance with the same handle_ptr. The first call creates everything; a later
// call finds the handle and only adds its sensor and instance context. The handle belongs to the
// caller's slot until af_deinit.
int af_init(algo_handle_t **handle_ptr, uint32_t instance, algo_inst_ctx_t *inst_ctx)
{
    AF_CHECK(handle_ptr);
    AF_CHECK(inst_ctx);
    // sensor[] and inst_map[] hold two instances: a larger index would be
    // written past them.
    if (instance >= ALGO_INST_NUM)
        return -1;
    // No second semaphore or thread is made here: the thread that already runs serves both
    // instances.
    if (*handle_ptr != nullptr) {
        algo_handle_t *handle = *handle_ptr;
        AF_CHECK(priv_of(handle));
        priv_of(handle)->sensor[instance] = inst_ctx->sensor;
        handle->inst_map[instance] = inst_ctx;
        return af_adapter_init(context_slot(handle), instance, inst_ctx);
    }
    auto *handle = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    if (handle == nullptr) {
        ISP_LOGE(AF_MODULE_TAG, "%s, can not memory_alloc!\n", __func__);
        return -1;
    }
    // The zeroes matter: undo_init and context_of rely on an empty context slot reading as null,
    // and the instance not given here keeps a null sensor and inst_map entry.
    memset(handle, 0, sizeof(*handle));
    auto *priv = static_cast<af_private_data_t *>(memory_alloc(sizeof(af_private_data_t)));
    if (priv == nullptr) {
        ISP_LOGE(AF_MODULE_TAG, "%s, can not memory_alloc, free and exit!\n", __func__);
        memory_free(handle);
        return -1;
    }
    memset(priv, 0, sizeof(*priv));
    priv->sensor[instance] = inst_ctx->sensor;
    handle->private_data = priv;
    *handle_ptr = handle;
    handle->inst_map[instance] = inst_ctx;
    // Before the semaphore and the thread, because the thread's frame works on the context this
    // call sets up.
    const int r = af_adapter_init(context_slot(handle), instance, inst_ctx);
    if (r != 0)
        return r;
    priv->stop = 0;
    // Without its semaphore or its thread the module never runs a frame:
    // answering 0 would report that failure as success, so the init fails
    // and leaves nothing behind.
    const os_sem_attr_t sem_attr = {.init_count = 0, .max_count = 1};
    // Created empty, so the thread sleeps until the first schedule. With a maximum of 1, two
    // schedules that arrive before the thread wakes lead to one frame, not two.
    if (os_sem_create(&priv->af_sem_handle, &sem_attr) != 0) {
        AF_MODULE_FAILED("os_sem_create(&af_data->af_sem_handle, &sem_attr)");
        undo_init(handle_ptr);
        return -1;
    }
    if (thread_zel_af_create(handle) != 0) {
        (void)os_sem_destroy(priv->af_sem_handle);
        undo_init(handle_ptr);
        return -1;
    }
    return 0;
}

// Takes the module down in reverse order of af_init: thread, semaphore, adapter context, memory.
// It needs a handle with private data and a context, and returns -1 before changing anything when
// one is null.
int af_deinit(algo_handle_t **handle_ptr)
{
    AF_CHECK(handle_ptr);
    algo_handle_t *handle = *handle_ptr;
    AF_CHECK(handle);
    af_private_data_t *priv = priv_of(handle);
    AF_CHECK(priv);
    af_adapter_context_t *ctx = context_of(handle);
    AF_CHECK(ctx);
    if (priv->af_thread != nullptr) {
        // Set before the post, so that the thread finds it when the post wakes it.
        priv->stop = 1;
        if (os_thread_request_exit(priv->af_thread) != 0)
            AF_MODULE_FAILED("os_thread_request_exit(af_data->af_thread)");
        // Without this post a waiting thread would notice the exit only when its semaphore wait
        // times out, up to 10 seconds later.
        if (os_sem_post(priv->af_sem_handle) != 0)
            AF_MODULE_FAILED("os_sem_post(af_data->af_sem_handle)");
        // Past this wait no turn is in progress, which is what allows the semaphore, the context
        // and the handle to go.
        if (os_thread_wait_for_exit(priv->af_thread) != 0)
            AF_MODULE_FAILED("os_thread_wait_for_exit(af_data->af_thread)");
        priv->af_thread = nullptr;
    }
    if (os_sem_destroy(priv->af_sem_handle) != 0)
        AF_MODULE_FAILED("os_sem_destroy(af_data->af_sem_handle)");
    priv->af_sem_handle = nullptr;
    const int r = af_adapter_deinit(ctx);
    if (r != 0)
        return r;
    handle->algo_context[0][0] = nullptr;
    memory_free(priv);
    memory_free(handle);
    *handle_ptr = nullptr;
    return 0;
}

// Writes the AF filters and parameters of the instance's pipe into the configuration table, then
// lets the adapter add its own part. A setting that fails is logged and the rest still go in, with
// 0 returned; -1 means a bad argument. Capture needs no AF setup and returns before any pointer is
// checked.
int af_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
               uint32_t update_core)
{
    (void)core_flow;
    (void)update_core;
    if (state == CAMERA_STATE_CAPTURE)
        return 0;
    AF_CHECK(handle);
    AF_CHECK(cfg_tbl);
    // inst_map[] holds two instances: a larger index reads past it.
    if (instance >= ALGO_INST_NUM)
        return -1;
    algo_inst_ctx_t *inst = handle->inst_map[instance];
    AF_CHECK(inst);
    // The state indexes env[] directly, so the caller has to pass a valid one.
    const algo_env_t *env = &inst->env[state];
    for (const auto &f : kFilters)
        if (stat3a_af_set_flt_coef(env->pipe_selection, cfg_tbl, f.filter, &f.value) != 0)
            AF_MODULE_FAILED(f.text);
    if (stat3a_af_set_param(env->pipe_selection, cfg_tbl, &kAfParam) != 0)
        AF_MODULE_FAILED("stat3a_af_set_param(env->pipe_selection, cfg_tbl, &af_param)");
    if (af_adapter_prepare(context_of(handle), cfg_tbl, instance, handle) != 0)
        AF_MODULE_FAILED("af_adapter_prepare(af_context, cfg_tbl, instance, handle)");
    return 0;
}

// Starts one AF frame without waiting for it. With algo_flow 1 it does nothing and returns 0
// before its pointers are checked.
int af_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tbl)[ALGO_STATE_NUM], uint32_t instance,
                uint32_t state, uint32_t algo_flow, uint32_t flag)
{
    (void)state;
    (void)flag;
    if (algo_flow == 1)
        return 0;
    AF_CHECK(handle);
    AF_CHECK(pt);
    AF_CHECK(cfg_tbl);
    af_private_data_t *priv = priv_of(handle);
    AF_CHECK(priv);
    af_adapter_context_t *ctx = context_of(handle);
    AF_CHECK(ctx);
    // inst_map[] holds two instances: a larger index reads past it.
    if (instance >= ALGO_INST_NUM)
        return -1;
    // Done before the post, so that the thread's frame finds the configuration of this event. A
    // failure is logged and the frame is still started.
    if (af_adapter_config_dev(handle, ctx, af_adapter_pt_of(pt, instance), handle->inst_map[instance]) != 0)
        AF_MODULE_FAILED("af_adapter_config_dev(handle, af_context, pt, handle->inst_map[instance])");
    if (os_sem_post(priv->af_sem_handle) != 0)
        AF_MODULE_FAILED("os_sem_post(af_data->af_sem_handle)");
    return 0;
}

// AF has no work on raw data; the function exists to fill its entry in algo_ops_af.
int af_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t flow,
                   uint32_t algo_flow, uint32_t process_flag)
{
    (void)handle, (void)md_in, (void)cfg_tab, (void)instance, (void)flow, (void)algo_flow, (void)process_flag;
    return 0;
}

int af_process_tag(algo_handle_t *handle, isp_metadata_t *md)
{
    AF_CHECK(handle);
    if (af_adapter_config_env(context_of(handle), md) != 0)
        AF_MODULE_FAILED("af_adapter_config_env(af_context, md)");
    return 0;
}

int af_update_status(algo_handle_t *handle, uint32_t config_flag)
{
    (void)handle, (void)config_flag;
    return 0;
}

int af_update_md(algo_handle_t *handle, isp_metadata_t *md_obj, uint32_t *raw_md)
{
    AF_CHECK(handle);
    if (af_adapter_update_metadata(context_of(handle), md_obj, raw_md) != 0)
        AF_MODULE_FAILED("af_adapter_update_metadata(af_context, md_obj, raw_md)");
    return 0;
}

int af_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    (void)handle, (void)instance, (void)tuning;
    return 0;
}

int af_update_pt(algo_handle_t *handle, algo_pt_t *pt_all)
{
    (void)handle, (void)pt_all;
    return 0;
}

// The adapter's result is dropped: apart from a null handle the caller gets 0, and any answer
// travels through ack.
int af_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    AF_CHECK(handle);
    (void)af_adapter_insert_cmd(context_of(handle), cmd, params, ack);
    return 0;
}

int af_on_stop(algo_handle_t *handle)
{
    AF_CHECK(handle);
    (void)af_adapter_on_stop(context_of(handle));
    return 0;
}

int af_handle_switch_uc(algo_handle_t *handle)
{
    AF_CHECK(handle);
    (void)af_adapter_switch_uc(context_of(handle));
    return 0;
}

// af_update_pt, af_on_stop and af_handle_switch_uc have no entry here, so code that goes through
// this table does not reach them.
const algo_ops_t algo_ops_af = {
    .init = af_init,
    .deinit = af_deinit,
    .prepare = af_prepare,
    .schedule = af_schedule,
    .process_raw = af_process_raw,
    .process_tag = af_process_tag,
    .update_status = af_update_status,
    .update_md = af_update_md,
    .update_calibration = af_update_calibration,
    .process_cmd = af_process_cmd,
};
