// The algorithm manager's entry points for the dataflow and the message
// manager: creation and release, sensor binding, use-case change, prepare,
// the per-frame copies of the shadow tables, request settings, metadata,
// tuning updates, colour bar, stream stop and the 3A summary.
#include <cstring>

#include "algo/algo_log.h"
#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "algo/algo_table.h"
#include "dataflow/dataflow.h"
#include "msg/msg_cmd_common.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

// Keeps the manager's state in one heap block: the module rows, two camera contexts, the instances
// built from them, their shadow tables and the flags that steer them. The first algo_mgr_init
// makes and registers the block, and algo_mgr_set_uc_mode then orders the cameras into instances
// and sets up module handles and the worker. After algo_mgr_prepare, algo_mgr_update_cfg_tab moves
// shadow settings into a frame's table, whole or in part. algo_mgr_update_md leaves its words in
// the block, where algo_mgr_get_3a_info reads them. algo_mgr_deinit stops the looper and the
// worker before it frees the memory.
#define ALGO_ENODEV (-19)
#define ALGO_ENOSYS (-38)
#define ALGO_CAM_MONO 2u
// Divisor of the white-balance gains in the 3A summary (x 1024 / 4368: 1,092 reports as 256).
#define ALGO_WB_UNIT 4368u
#define ALGO_3A_FIXED_WORD 5000u

// Makes the calling function return -1 unless the block is registered. is_legal_mgr_handle answers
// 0 for a legal handle, so the test reads the opposite way to its name. The do/while form keeps
// the macro a single statement, so it also fits an if without braces.
#define CHECK_LEGAL(mgr)                                          \
    do {                                                          \
        if (is_legal_mgr_handle(mgr) != 0) {                      \
            ALGO_LOG_FAILED("is_legal_mgr_handle(mgr_hd)");       \
            return -1;                                            \
        }                                                         \
    } while (0)

// ---- creation, binding, release ------------------------------------------------------------------
static int bind_camera(algo_inst_ctx_t *rec, cis_dev_t *sensor, uint32_t cam_id)
{
    void *chromatix = nullptr;
    int ret;
    // A missing sensor is treated like a failed read of the calibration data: both leave through
    // the check below, before the record is touched, so a context bound earlier stays as it was.
    if (sensor == nullptr) {
        ret = ALGO_ENODEV;
    } else {
        ret = cis_dev_call(sensor, get_calibration_data, &chromatix);
    }
    if (ret != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_init", "cis_dev_call(sensor, get_calibration_data, &chromatix)");
        return ret;
    }
    rec->sensor = sensor;
    rec->cam_id = cam_id;
    rec->active = 0;
    rec->mono = cam_id == ALGO_CAM_MONO ? 1 : 0;
    // Only the pointer is stored. Nothing here copies or frees the calibration data, so it has to
    // outlive the contexts that carry it, including the copies fill_instances makes.
    rec->chromatix = chromatix;
    return 0;
}

// m is a reference to the slot, so the null lands in the block itself and a second call finds
// nothing to free. Empty slots are passed over, which lets create_block call this with only some
// of the rows made.
static void free_rows(algo_mgr_t *mgr)
{
    for (algo_module_t *&m : mgr->slots) {
        if (m != nullptr) {
            memory_free(m);
            m = nullptr;
        }
    }
}

// Returns a complete block or null. Each failure undoes the earlier steps in reverse order, so a
// step added here needs its counterpart in the failure branches after it and in destroy_block.
static algo_mgr_t *create_block(uint32_t cam_id)
{
    algo_mgr_t *mgr = (algo_mgr_t *)memory_alloc(sizeof(algo_mgr_t));
    if (mgr == nullptr) {
        ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_init", "algo_mgr_hd is NULL\n");
        return nullptr;
    }
    // free_rows depends on this: slots not yet filled must read as null when a later row cannot be
    // allocated. Flags such as calib_pending, second_inst and color_bar also take their start
    // value from here.
    memset(mgr, 0, sizeof(*mgr));
    for (uint32_t i = 0; i < ALGO_MODULE_ROWS; i++) {
        algo_module_t *row = (algo_module_t *)memory_alloc(sizeof(algo_module_t));
        if (row == nullptr) {
            // The rows made so far and the block would be lost otherwise.
            ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_init", "%s line %d alloc failed.\n", "algo_mgr_init", __LINE__);
            free_rows(mgr);
            memory_free(mgr);
            return nullptr;
        }
        algo_table_row(i, row);
        // The slot is picked by the id that algo_table_row has just filled in, not by i: a row 0
        // with id 5 would go to slots[5]. The ids must be distinct and inside the array, or a row
        // would be lost or stored outside it.
        mgr->slots[row->id] = row;
    }
    // -1 means that no use case has been set. algo_mgr_set_uc_mode then takes its rebuild path
    // even for main_id 0, and skips the teardown because there is no worker or module list yet.
    mgr->main_id = -1;
    mgr->stream_mode = -1;
    if (os_mutex_init(&mgr->msg_pool_mutux) != 0) {
        ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_init", "mutex init failed.\n");
        free_rows(mgr);
        memory_free(mgr);
        return nullptr;
    }
    mgr->cur_msg_type = -1;
    mgr->msg_count = 0;
    // Without these two values entry 0 would start with the zero exposure and zero gain left by
    // the memset.
    mgr->pt_all[0].tbl_ae[ALGO_PT_AE_EXPO_US] = ALGO_AE_START_EXPO_US;
    mgr->pt_all[0].tbl_ae[ALGO_PT_AE_GAIN] = ALGO_AE_START_GAIN;
    mgr->flow_mode = 0;
    mgr->dual_state = 0;
    for (auto &inst : mgr->first_prepare) {
        for (uint32_t &f : inst) {
            f = 1;
        }
    }
    // The looper is the last step that can fail, so none of the failure branches has to stop it
    // again.
    int ret = algo_looper_init(mgr);
    if (ret != 0) {
        ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_init", "Failed to init msg looper: %d.\n", ret);
        (void)os_mutex_destroy(mgr->msg_pool_mutux);
        free_rows(mgr);
        memory_free(mgr);
        return nullptr;
    }
    mgr->cam_id = cam_id;
    return mgr;
}

// Failures are logged and the teardown goes on, so the memory is given back in any case. The order
// matters: the looper and the worker end before the module list is taken down, and the rows and
// the block go only after that. The mutex lives in the block and must be destroyed before the
// block is freed.
static void destroy_block(algo_mgr_t *mgr)
{
    if (algo_looper_exit(mgr) != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_deinit", "msg_looper_exit(&mgr_hd->looper)");
    }
    if (algo_exit_misc_task(mgr) != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_deinit", "algo_exit_misc_task(mgr_hd)");
    }
    if (algo_list_deinit(mgr) != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_deinit", "algo_list_deinit(mgr_hd)");
    }
    free_rows(mgr);
    (void)del_legal_mgr_handle(mgr);
    if (os_mutex_destroy(mgr->msg_pool_mutux) != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_deinit", "os_mutex_destroy(mgr_hd->msg_pool_mutux)");
    }
    memory_free(mgr);
}

// Called once per camera with the same handle. An empty handle creates the block and binds context
// 0; a filled one binds context 1 of the existing block, and a further call would bind context 1
// anew. mgr->cam_id stays that of the first call, and it is the id algo_mgr_update_md uses to ask
// the dataflow for its common information.
int algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id)
{
    ALGO_LOGI("%s line %d, cam_id %d, mgr_hd 0x%x.\n", __func__, __LINE__, (int)cam_id,
              (unsigned)(uintptr_t)(hd != nullptr ? *hd : nullptr));
    // No slot to read the block from or to store it in.
    if (hd == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)hd, __func__);
        return -1;
    }
    if (*hd != nullptr) {
        return bind_camera(&(*hd)->cam_ctx[1], sensor, cam_id);
    }
    algo_mgr_t *mgr = create_block(cam_id);
    if (mgr == nullptr) {
        return -1;
    }
    // The block is the camera's from here on, whether or not the camera can
    // be bound: the release takes it back.
    *hd = mgr;
    if (add_legal_mgr_handle(mgr) != 0) {
        ALGO_LOG_FAILED("add_legal_mgr_handle(mgr_hd)");
        return -1;
    }
    return bind_camera(&mgr->cam_ctx[0], sensor, cam_id);
}

// Only a registered block is destroyed; for any other handle the call just logs. Both ways end
// with the caller's handle set to null and a result of 0, so algo_mgr_init can start afresh with
// the same variable.
int algo_mgr_deinit(algo_mgr_hd_t *hd)
{
    if (hd == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)hd, __func__);
        return -1;
    }
    if (is_legal_mgr_handle(*hd) == 0) {
        destroy_block(*hd);
    } else {
        ALGO_LOGI("%s mgr_hd already released.\n", __func__);
    }
    *hd = nullptr;
    return 0;
}

// ---- use-case change -----------------------------------------------------------------------------
static int fill_instances(algo_mgr_t *mgr, uint32_t stream_mode, uint32_t main_id)
{
    // This also drops the environments and active flags of the previous use case, so instances
    // have to be prepared again after a change. The camera contexts in cam_ctx are left alone and
    // serve as the source for the copies below.
    memset(mgr->inst_ctx, 0, sizeof(mgr->inst_ctx));
    if (stream_mode == 0) {
        // A single stream fills instance 0 only. main_id 0 or 1 takes the camera bound first, 2 or
        // more the one bound second.
        mgr->inst_ctx[0] = mgr->cam_ctx[main_id >= 2 ? 1 : 0];
        return 0;
    }
    if (main_id == 0) {
        mgr->inst_ctx[0] = mgr->cam_ctx[0];
        mgr->inst_ctx[1] = mgr->cam_ctx[1];
        return 0;
    }
    // With two streams instance 0 is the main camera, so main_id 2 swaps the contexts. An id other
    // than 0 or 2, such as 1, is refused here although a single stream accepts it.
    if (main_id == 2) {
        mgr->inst_ctx[0] = mgr->cam_ctx[1];
        mgr->inst_ctx[1] = mgr->cam_ctx[0];
        return 0;
    }
    ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_set_uc_mode", "%s invalid cases\n", "algo_mgr_set_uc_mode");
    return -1;
}

// A new main_id takes down the worker and the module list and builds them again for the new order
// of cameras. With the same main_id the modules stay, and only the step between one and two
// streams is handled. The result is 0 or the first failure met while the modules are set up.
int algo_mgr_set_uc_mode(algo_mgr_hd_t mgr, uint32_t stream_mode, uint32_t main_id)
{
    ALGO_LOGI("in %s line %d, stream_mode %d, main_id %d\n", __func__, __LINE__, (int)stream_mode, (int)main_id);
    // No block to rebuild.
    if (mgr == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)mgr, __func__);
        return -1;
    }
    // The instances must be filled before algo_list_init, which is handed their addresses.
    if (fill_instances(mgr, stream_mode, main_id) != 0) {
        return -1;
    }
    int ret = 0;
    if ((int32_t)main_id != mgr->main_id) {
        if (mgr->main_id != -1) {
            // The worker goes first, so that no block schedule is running when the module list is
            // taken down.
            if (algo_exit_misc_task(mgr) != 0) {
                ALGO_LOG_FAILED("algo_exit_misc_task(mgr_hd)");
            }
            if (algo_list_deinit(mgr) != 0) {
                ALGO_LOGE("algo_list_deinit fail\n");
            }
            // The second instance went with the list, so the flag must fall too; otherwise the
            // same-main_id branch would later believe it is still set up.
            mgr->second_inst = 0;
        }
        mgr->stream_mode = (int32_t)stream_mode;
        mgr->main_id = (int32_t)main_id;
        // The first failure stays the result: a later success over it would
        // report modules left without handles as a done change.
        ret = algo_list_init(mgr, ALGO_INST_MAIN, &mgr->inst_ctx[0]);
        if (stream_mode != 0) {
            const int second = algo_list_init(mgr, ALGO_INST_SECOND, &mgr->inst_ctx[1]);
            ret = ret != 0 ? ret : second;
            mgr->second_inst = 1;
        }
        if (algo_create_misc_task(mgr) != 0) {
            // 0 here would report the failed change as done: without the
            // worker no block schedule ever runs.
            ALGO_LOGE("create misc_task failed.\n");
            return -1;
        }
        // A tuning update waits here until the modules have been built, and it is applied to the
        // main instance only. The flag is cleared whatever the outcome, so one record is tried
        // once.
        if (mgr->calib_pending != 0) {
            const int tuned = algo_list_update_calib_data(mgr, ALGO_INST_MAIN);
            ret = ret != 0 ? ret : tuned;
            mgr->calib_pending = 0;
        }
    } else {
        // The second instance is set up at most once per module list, because going back to one
        // stream leaves second_inst at 1. With main_id fixed at 0, the stream modes 0, 1, 0, 1 run
        // algo_list_init for it at the first 1 only; the last step merely stores the mode.
        if (stream_mode != 0 && mgr->stream_mode == 0 && mgr->second_inst == 0) {
            ret = algo_list_init(mgr, ALGO_INST_SECOND, &mgr->inst_ctx[1]);
            mgr->second_inst = 1;
        } else if (stream_mode == 0 && mgr->stream_mode != 0 && mgr->second_inst != 0) {
            // Going from two streams to one removes no module; only the autofocus is told of the
            // switch.
            algo_handle_t *af = algo_find_by_id(mgr, ALGO_ID_AF);
            if (af == nullptr) {
                ALGO_LOGE("af_handle is NULL!\n");
                return -1;
            }
            (void)af_handle_switch_uc(af);
        }
        mgr->stream_mode = (int32_t)stream_mode;
    }
    // Both branches come through here, so even a change that kept the modules marks the next
    // prepare of each entry as a first one.
    for (auto &inst : mgr->first_prepare) {
        for (uint32_t &f : inst) {
            f = 1;
        }
    }
    ALGO_LOGE("out %s\n", __func__);
    return ret;
}

// ---- prepare -------------------------------------------------------------------------------------
static int check_inst_state(algo_mgr_t *mgr, uint32_t instance, uint32_t state, const char *op)
{
    // Shared by prepare and deprepare; op is the caller's name for the log. The null test comes
    // before the registry lookup, and the two range tests guard inst_ctx, env and cfg_tab, which
    // the callers index with these values. Both are unsigned, so a negative number passed in
    // arrives as a huge one and is refused as well.
    if (mgr == nullptr) {
        ISP_LOGE_AT(ALGO_MGR_TAG, op, "invalid parameters ptr =%p @ %s()\n", (void *)mgr, op);
        return -1;
    }
    if (is_legal_mgr_handle(mgr) != 0) {
        ALGO_MGR_FAILED_AT(op, "is_legal_mgr_handle(mgr_hd)");
        return -1;
    }
    if (instance >= ALGO_INST_NUM) {
        ISP_LOGE_AT(ALGO_MGR_TAG, op, "invalid instance %d @ %s()\n", (int)instance, op);
        return -1;
    }
    if (state >= ALGO_STATE_NUM) {
        ISP_LOGE_AT(ALGO_MGR_TAG, op, "invalid preview/capture state %d @ %s()\n", (int)state, op);
        return -1;
    }
    return 0;
}

static int prepare_groups(algo_mgr_t *mgr, uint32_t instance, uint32_t state, const uint32_t *groups, uint32_t n)
{
    // Indexed by the group's value, so the order of the texts must match ALGO_FE, ALGO_BE,
    // ALGO_3A, ALGO_FD. A new group needs its text here too.
    static const char *const texts[] = {
        "algo_list_prepare(mgr_hd, cfg_tab, instance, state, ALGO_FE)",
        "algo_list_prepare(mgr_hd, cfg_tab, instance, state, ALGO_BE)",
        "algo_list_prepare(mgr_hd, cfg_tab, instance, state, ALGO_3A)",
        "algo_list_prepare(mgr_hd, cfg_tab, instance, state, ALGO_FD)",
    };
    // Groups are prepared in the order of the caller's list, and the first failure ends the loop,
    // leaving the later ones unprepared.
    for (uint32_t i = 0; i < n; i++) {
        int ret = algo_list_prepare(mgr, &mgr->cfg_tab[instance][state], instance, state, groups[i]);
        if (ret != 0) {
            ALGO_MGR_FAILED_AT("algo_mgr_prepare", texts[groups[i]]);
            return ret;
        }
    }
    return 0;
}

// Merges the caller's environment into the one kept for this instance and state, then prepares the
// module groups that the process type calls for. The environment is stored first and is not rolled
// back when a group fails.
int algo_mgr_prepare(algo_mgr_hd_t mgr, const algo_env_t *env, uint32_t instance, uint32_t state)
{
    if (check_inst_state(mgr, instance, state, __func__) != 0) {
        return -1;
    }
    // No environment to read.
    if (env == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)env, __func__);
        return -1;
    }
    ALGO_LOGI("%s %d, instance %d, state %d, env->pipe_selection %d, env->process_type %d\n", __func__, __LINE__,
              (int)instance, (int)state, (int)env->pipe_selection, (int)env->process_type);
    algo_inst_ctx_t *inst = &mgr->inst_ctx[instance];
    inst->active = 1;
    algo_env_t *e = &inst->env[state];
    int ret = 0;
    switch (env->process_type) {
    case ALGO_PROCESS_FE: {
        // The selection is added to, not replaced, so separate front-end and back-end calls for
        // one state build up a common mask: 0x1 followed by 0x4 leaves 0x5. It is emptied by
        // algo_mgr_deprepare or a use-case change.
        e->pipe_selection |= env->pipe_selection;
        e->fe_stripe = env->fe_stripe;
        e->preview_width = env->preview_width;
        e->preview_height = env->preview_height;
        e->work_width = env->work_width;
        e->work_height = env->work_height;
        e->video_width = env->video_width;
        e->video_height = env->video_height;
        e->valid = 1;
        ALGO_LOGI("inst_ctx->env[%d].preview_width=%d,inst_ctx->env[%d].preview_height=%d\n", (int)state,
                  (int)e->preview_width, (int)state, (int)e->preview_height);
        static const uint32_t g[] = {ALGO_FD, ALGO_FE, ALGO_3A};
        ret = prepare_groups(mgr, instance, state, g, 3);
        break;
    }
    case ALGO_PROCESS_BE: {
        e->pipe_selection |= env->pipe_selection;
        e->be_stripe = env->be_stripe;
        e->valid = 1;
        static const uint32_t g[] = {ALGO_FD, ALGO_BE};
        ret = prepare_groups(mgr, instance, state, g, 2);
        break;
    }
    case ALGO_PROCESS_BOTH: {
        e->pipe_selection |= env->pipe_selection;
        e->fe_stripe = env->fe_stripe;
        e->be_stripe = env->be_stripe;
        e->valid = 1;
        static const uint32_t g[] = {ALGO_FD, ALGO_FE, ALGO_BE};
        ret = prepare_groups(mgr, instance, state, g, 3);
        break;
    }
    case ALGO_PROCESS_NONE:
        break;
    default:
        ALGO_LOGE("not sepicified or supported process_type %d\n", (int)env->process_type);
        return -1;
    }
    if (ret != 0) {
        return ret;
    }
    // True only when preview and capture of this same instance have both been prepared. A failed
    // prepare returns above and leaves the old value.
    mgr->dual_state = inst->env[CAMERA_STATE_PREVIEW].valid != 0 && inst->env[CAMERA_STATE_CAPTURE].valid != 0;
    return 0;
}

int algo_mgr_deprepare(algo_mgr_hd_t mgr, uint32_t instance, uint32_t state)
{
    if (check_inst_state(mgr, instance, state, __func__) != 0) {
        return -1;
    }
    mgr->inst_ctx[instance].active = 0;
    // Clearing the whole record resets valid and the accumulated pipe_selection, so the next
    // prepare of this state starts from an empty mask.
    memset(&mgr->inst_ctx[instance].env[state], 0, sizeof(algo_env_t));
    return 0;
}

// Runs the modules' default settings for the preview of instance 0. A failing group is logged and
// the next one still runs, so past the handle check the result is 0 and the log alone tells of a
// failure.
int algo_mgr_default_schedule(algo_mgr_hd_t mgr)
{
    CHECK_LEGAL(mgr);
    if (algo_list_schedule(mgr, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_FD) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_FD)");
    }
    if (algo_list_schedule(mgr, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_FE) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_FE)");
    }
    if (algo_list_schedule(mgr, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_BE) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, 0, CAMERA_STATE_PREVIEW, ALGO_USE_DEFAULT, ALGO_BE)");
    }
    return 0;
}

// ---- per-frame copies of the shadow tables --------------------------------------------------------
static void full_copy(cfg_tab_t *dst, cfg_tab_t *src, uint32_t pipes)
{
    // The face-detection record belongs to no single pipe and is copied whatever the mask says.
    memcpy(dst->fd_record, src->fd_record, sizeof(dst->fd_record));
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        // Pipe p owns the bit p places above HW_MASK_FE_1, so p = 1 tests HW_MASK_FE_1 << 1. A
        // pipe that is not selected keeps what the frame's table already holds.
        if ((pipes & (HW_MASK_FE_1 << p)) != 0) {
            cfg_tab_fe_t *d = &dst->fe_cfg[p];
            cfg_tab_fe_t *s = &src->fe_cfg[p];
            d->stat3a_cfg = s->stat3a_cfg;
            d->lsc_cfg = s->lsc_cfg;
            d->rawnf_cfg = s->rawnf_cfg;
            d->blc_cfg = s->blc_cfg;
            d->degamma_cfg = s->degamma_cfg;
            d->dpcc_cfg = s->dpcc_cfg;
            // These reach one frame only.
            if (s->lsc_cfg.grad.to_use != 0) {
                // The frame took its copy a few lines up, so it keeps to_use set while the shadow
                // falls back to 0; clearing before copying would lose the update. The black-level
                // and degamma flags are reset only together with grad, and for selected pipes
                // only.
                s->lsc_cfg.grad.to_use = 0;
                s->lsc_cfg.sample_table = nullptr;
                s->blc_cfg.fixed.to_use = 0;
                s->degamma_cfg.lut[0].to_use = 0;
                s->degamma_cfg.lut[1].to_use = 0;
            }
        }
        if ((pipes & (HW_MASK_BE_1 << p)) != 0) {
            cfg_tab_be_t *d = &dst->be_cfg[p];
            cfg_tab_be_t *s = &src->be_cfg[p];
            // Of the back-end top only the colour conversion is the modules'; the
            // rest is the frame's own (its reset values and its geometry), which
            // the shadow's zeros would overwrite every frame.
            d->be_top_cfg.rgb2yuv = s->be_top_cfg.rgb2yuv;
            d->awbgain_cfg = s->awbgain_cfg;
            d->gcd_cfg = s->gcd_cfg;
            d->drc_cfg = s->drc_cfg;
            d->gamma_cfg = s->gamma_cfg;
            d->cc_cfg = s->cc_cfg;
            d->ce_cfg = s->ce_cfg;
            d->tnr_cfg = s->tnr_cfg;
            d->yuvnf_cfg = s->yuvnf_cfg;
            d->sharpen_cfg = s->sharpen_cfg;
        }
    }
}

static int partial_copy(algo_mgr_t *mgr, cfg_tab_t *dst, cfg_tab_t *src, uint32_t pipes, uint32_t instance,
                        uint32_t state, bool rawnf_manual)
{
    // The tone-mapping module writes its values straight into the frame's table instead of going
    // through the shadow. If it fails, nothing else is copied.
    int ret = drc_get_updated_cfg(algo_find_by_id(mgr, ALGO_ID_DRC), dst, instance, state);
    if (ret != 0) {
        ALGO_MGR_FAILED_AT("algo_mgr_update_cfg_tab", "drc_get_updated_cfg(algo_ptr->handle, cfg_tab, inst, state)");
        return ret;
    }
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        if ((pipes & (HW_MASK_FE_1 << p)) != 0) {
            dst->fe_cfg[p].stat3a_cfg = src->fe_cfg[p].stat3a_cfg;
            // The noise-filter block is taken only when the module answered that manual register
            // values are in force.
            if (rawnf_manual) {
                dst->fe_cfg[p].rawnf_cfg = src->fe_cfg[p].rawnf_cfg;
            }
        }
        if ((pipes & (HW_MASK_BE_1 << p)) != 0) {
            // The worker may be writing the rest (the lens-shading gains among it).
            yuvnf_cfg_t *d = &dst->be_cfg[p].yuvnf_cfg;
            const yuvnf_cfg_t *s = &src->be_cfg[p].yuvnf_cfg;
            d->to_use = s->to_use;
            d->bypass_cfg = s->bypass_cfg;
            d->basic_cfg = s->basic_cfg;
        }
    }
    if (instance == 0 && state == CAMERA_STATE_PREVIEW) {
        tnr_cfg_t *t = &dst->be_cfg[PIPE_1].tnr_cfg;
        algo_handle_t *tnr = algo_find_by_id(mgr, ALGO_ID_TNR);
        // A missing module is handled like a failed query: -1 becomes bypass 1. A status of 0 or
        // more is passed on as it is, so 0 leaves the filter running. This is written to PIPE_1
        // whether or not the mask selects it.
        int status = tnr != nullptr ? tnr_get_last_status(tnr) : -1;
        t->to_use = 1;
        t->bypass.to_use = 1;
        t->bypass.bypass = status < 0 ? 1u : (uint32_t)status;
    }
    return 0;
}

// Returns 1 after a full copy, 0 after a partial one or in colour-bar mode, and a non-zero error
// otherwise. Callers must therefore not read every non-zero result as a failure.
int algo_mgr_update_cfg_tab(algo_mgr_hd_t mgr, uint32_t frame_num, uint32_t instance, uint32_t state,
                            const algo_env_t *env, void *cfg_tab)
{
    (void)frame_num;
    if (mgr == nullptr) {
        ALGO_LOGE("algo_mgr_hd is NULL\n");
        return -1;
    }
    // No environment or frame table to use, or a shadow table past the block's.
    if (env == nullptr || cfg_tab == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", cfg_tab, __func__);
        return -1;
    }
    ALGO_LOGI("%s: env->proc_type %d, inst %d, state %d, pipe_selection %d.\n", __func__, (int)env->process_type,
              (int)instance, (int)state, (int)env->pipe_selection);
    CHECK_LEGAL(mgr);
    cfg_tab_t *dst = (cfg_tab_t *)cfg_tab;
    cfg_tab_t *src = &mgr->cfg_tab[instance][state];
    // In colour-bar mode only the statistics settings reach the frame, for both pipes and
    // regardless of the mask. The worker is not armed either, so the shadow's other settings wait
    // until the mode ends.
    if (mgr->color_bar != 0) {
        dst->fe_cfg[PIPE_1].stat3a_cfg = src->fe_cfg[PIPE_1].stat3a_cfg;
        dst->fe_cfg[PIPE_2].stat3a_cfg = src->fe_cfg[PIPE_2].stat3a_cfg;
        return 0;
    }
    algo_handle_t *rawnf = algo_find_by_id(mgr, ALGO_ID_RAWNF);
    bool rawnf_manual = rawnf != nullptr && rawnf_get_manual_reg_out(rawnf, src, instance, state) == 0;
    // A non-zero answer lets the frame take the whole shadow. With 0 the worker may be writing the
    // shadow at the same time, so partial_copy restricts itself to selected fields.
    if (algo_misc_arm(mgr, state) != 0) {
        full_copy(dst, src, env->pipe_selection);
        return 1;
    }
    return partial_copy(mgr, dst, src, env->pipe_selection, instance, state, rawnf_manual);
}

// ---- request settings and metadata ----------------------------------------------------------------
int algo_mgr_process_tag(algo_mgr_hd_t mgr, isp_metadata_t *md)
{
    if (mgr == nullptr || md == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)md, __func__);
        return -1;
    }
    CHECK_LEGAL(mgr);
    return algo_all_process_tag(mgr, md);
}

int algo_mgr_update_md(algo_mgr_hd_t mgr, isp_metadata_t *md, uint32_t *flash_drop)
{
    if (mgr == nullptr || md == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)md, __func__);
        return -1;
    }
    CHECK_LEGAL(mgr);
    uint32_t *out = mgr->raw_md[ALGO_MD_OUT];
    if (algo_all_update_md(mgr, md, out) != 0) {
        return -1;
    }
    uint8_t *bytes = (uint8_t *)out;
    // Only the exact value 1 counts as a request to drop; any other byte reports 0.
    uint32_t drop = bytes[ALGO_MD_FLASH_DROP] == 1 ? 1 : 0;
    // No word to write the flag into.
    if (flash_drop != nullptr) {
        *flash_drop = drop;
    }
    if (drop != 0) {
        ALGO_LOGI("%s line %d, flash_drop=%d.\n", __func__, __LINE__, (int)drop);
    }
    df_common_info_t info;
    static_assert(sizeof(info) == ALGO_MD_COMMON_INFO_BYTES, "common information record");
    memset(&info, 0, sizeof(info));
    if (dataflow_get_common_info(mgr->cam_id, &info) != 0) {
        ALGO_LOGE("get common info fail, error\n");
        // A failed call may have filled part of the record, so it is cleared again and the
        // metadata carries zeros instead of a mixture.
        memset(&info, 0, sizeof(info));
    }
    // This has to follow algo_all_update_md, which was handed the same buffer and could overwrite
    // the record.
    memcpy(bytes + ALGO_MD_COMMON_INFO, &info, sizeof(info));
    if (isp_metadata_set(md, ALGO_MD_TAG, out, sizeof(int), ALGO_MD_COUNT) != 0) {
        ALGO_LOG_FAILED("isp_metadata_set(md_obj, (unsigned int)ANDROID_PELVAR_BUFFER_METADATA, "
                        "&(mgr_hd->raw_md[ALGO_MD_OUT]), sizeof(int), MD_PARAM_SIZE)");
    }
    return 0;
}

// ---- tuning updates, colour bar, stop, 3A summary ---------------------------------------------------
int algo_mgr_update_calib_data(algo_mgr_hd_t mgr, uint32_t instance, uint32_t calib_addr)
{
    (void)instance;
    // No block to record into, or no record.
    if (mgr == nullptr || calib_addr == 0) {
        return 0;
    }
    // The record comes from the application processor: it must lie whole in
    // its mapped region, or nothing is pending (the modules would read it
    // outside memory).
    void *rec = msg_ap_buffer(calib_addr, offsetof(algo_calib_update_t, block) + CIS_CHROMATIX_SIZE);
    // The length asked for runs from the start of the record to the end of its tuning block. A
    // refused address is logged and still answered with 0, and an update already pending stays in
    // force.
    if (rec == nullptr) {
        ALGO_LOGE("%s: tuning update at 0x%x outside the mapped region\n", __func__, (unsigned)calib_addr);
        return 0;
    }
    // Only the address is kept, so the record must stay unchanged in the mapped region until
    // algo_mgr_set_uc_mode applies it at its next change of main_id. A second update before then
    // replaces the first.
    mgr->calib_update = (algo_calib_update_t *)rec;
    mgr->calib_pending = 1;
    return 0;
}

// Stores the flag that algo_mgr_update_cfg_tab checks for each frame, then locks white balance and
// exposure and bypasses lens shading and colour correction, so that they leave the test picture
// alone. Flag 0 undoes this through the same four calls. A failing module is logged and does not
// stop the others.
int algo_mgr_set_color_bar(algo_mgr_hd_t mgr, uint32_t flag)
{
    if (mgr == nullptr) {
        ALGO_LOGE("mgr_hd is NULL\n");
        return -1;
    }
    CHECK_LEGAL(mgr);
    mgr->color_bar = flag;
    // Each service answers a module that is not there with its own failure.
    if (awb_set_lock(algo_find_by_id(mgr, ALGO_ID_AWB), flag) != 0) {
        ALGO_LOG_FAILED("awb_set_lock(awb_handle, color_bar_en_flag)");
    }
    if (ae_set_lock(algo_find_by_id(mgr, ALGO_ID_AE), (uint8_t)flag) != 0) {
        ALGO_LOG_FAILED("ae_set_lock(ae_handle, (uint8_t)color_bar_en_flag)");
    }
    if (lsc_set_bypass(algo_find_by_id(mgr, ALGO_ID_LSC), flag) != 0) {
        ALGO_LOG_FAILED("lsc_set_bypass(lsc_handle, color_bar_en_flag)");
    }
    if (cc_set_bypass(algo_find_by_id(mgr, ALGO_ID_CC), flag) != 0) {
        ALGO_LOG_FAILED("cc_set_bypass(cc_handle, color_bar_en_flag)");
    }
    return 0;
}

int algo_mgr_stop_cmd(algo_mgr_hd_t mgr)
{
    if (mgr == nullptr) {
        ALGO_LOGE("mgr_hd is NULL\n");
        return -1;
    }
    CHECK_LEGAL(mgr);
    // Both modules are looked up before either is told to stop, so if one is missing the other is
    // not notified.
    algo_handle_t *af = algo_find_by_id(mgr, ALGO_ID_AF);
    if (af == nullptr) {
        ALGO_LOGE("af_handle is NULL!\n");
        return -1;
    }
    algo_handle_t *ae = algo_find_by_id(mgr, ALGO_ID_AE);
    if (ae == nullptr) {
        ALGO_LOGE("ae_handle is NULL!\n");
        return -1;
    }
    (void)af_on_stop(af);
    (void)ae_on_stop_stream(ae);
    return 0;
}

// memcpy reads the value at any byte offset, where a cast pointer would need an aligned address.
// The bytes are taken in the processor's own order.
static uint16_t md16(const uint8_t *md, uint32_t off)
{
    uint16_t v;
    memcpy(&v, md + off, sizeof(v));
    return v;
}

static uint32_t md32(const uint8_t *md, uint32_t off)
{
    uint32_t v;
    memcpy(&v, md + off, sizeof(v));
    return v;
}

int algo_mgr_get_3a_info(algo_mgr_hd_t mgr, void *out)
{
    // No block to read or no record to fill.
    if (mgr == nullptr || out == nullptr) {
        return 0;
    }
    // These are the words left by the last algo_mgr_update_md; nothing is computed afresh.
    const uint8_t *md = (const uint8_t *)mgr->raw_md[ALGO_MD_OUT];
    algo_3a_info_t info;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        algo_3a_part_t *p = &info.part[i];
        // The words of the two instances lie next to each other, so i is added to the index before
        // it is scaled to 4 bytes.
        p->expo_us = md32(md, ALGO_MD_AE + 4 * (ALGO_PT_AE_EXPO_US + i));
        // 256 stands for a gain of 1, so 384 reports as 150. The 64-bit product keeps a large gain
        // from wrapping when multiplied by 100.
        p->gain_x100 = (uint16_t)((uint64_t)md32(md, ALGO_MD_AE + 4 * (ALGO_PT_AE_GAIN + i)) * 100u / 256u);
        for (uint32_t c = 0; c < 3; c++) {
            // Gains are read for instance 0 only; instance 1 reports the fixed 256. The 32-bit
            // product cannot overflow, since 65,535 x 1024 is about 67 million.
            p->wb_gain[c] = i == 0 ? (uint16_t)((uint32_t)md16(md, ALGO_MD_WB_GAIN + 2 * c) * 1024u / ALGO_WB_UNIT)
                                   : (uint16_t)256u;
        }
        p->iso = (uint16_t)md32(md, ALGO_MD_AE + 4 * (16 + i));
        p->fixed_5000 = ALGO_3A_FIXED_WORD;
        p->lens_pos = md16(md, ALGO_MD_AF_LENS_POS + 4 * i);
        p->vcm_state = md[ALGO_MD_AF_VCM_STATE + 4 * i];
    }
    // The record is built locally and copied out as bytes, so out needs room for the whole of it
    // but no particular alignment.
    memcpy(out, &info, sizeof(info));
    return 0;
}

// ack_info is not checked here but handed on as it came; only the block and the parameters are
// required.
int algo_mgr_process_extcmd(algo_mgr_hd_t mgr, uint32_t extend_cmd, const uint32_t *params, void *ack_info)
{
    if (mgr == nullptr || params == nullptr) {
        ALGO_LOGE("invalid parameter mgr_hd=%p params=%p\n", (void *)mgr, (const void *)params);
        return -1;
    }
    CHECK_LEGAL(mgr);
    return algo_route_extcmd(mgr, extend_cmd, params, ack_info);
}

int algo_mgr_get_vstab_ratio(algo_mgr_hd_t mgr, float ratio)
{
    (void)mgr;
    (void)ratio;
    return 0;
}

int algo_mgr_dis_get_enable(algo_mgr_hd_t mgr, uint32_t flag)
{
    (void)mgr;
    (void)flag;
    return 0;
}
