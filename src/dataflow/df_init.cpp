/*
 * Sets a camera's use case up. dataflow_init checks its input, stores the type and streams in the
 * private state, claims a pipe, derives sizes, empties the queues, writes the device defaults
 * through dataflow_default_config_all and prepares the algorithm manager for the streams in use.
 * The steps hand results on through that private state, so their order counts: the type comes
 * before the queues, the pipe before the device defaults, and the sizes before the algorithm
 * preparation. The first failing step ends the set-up with its own return code.
 */
#include "dataflow/df_usecase.h"

#include <cstring>

#include "dataflow/df_algo_cfg.h"
#include "dataflow/df_default.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_size.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "platform/log_level.h"
#include "platform/os.h"

#define DF_TAG "dataflow"

#define CFG_TAG "dataflow_config"

// Runs one step and leaves the enclosing function with the step's code when it is not 0, so it
// fits only functions returning int. The expression is evaluated once; the do/while makes the
// macro a single statement, which keeps it valid under an if without braces. What earlier steps
// changed stays changed.
#define DF_CHECK_TAG(tag, expr, text)        \
    do {                                     \
        int ret_ = (expr);                   \
        if (ret_ != 0) {                     \
            ISP_LOG_FAILED(tag, text);       \
            return ret_;                     \
        }                                    \
    } while (0)
#define DF_CHECK(expr, text) DF_CHECK_TAG(DF_TAG, expr, text)
// The default configuration's steps report under its own tag.
#define CFG_CHECK(expr, text) DF_CHECK_TAG(CFG_TAG, expr, text)

// The camera must own a pipe by now, as the lookup below fails otherwise; the pipe found is not
// used any further here. dataflow_init claims it before it calls this.
int dataflow_default_config_all(dataflow_t *df, const usecase_cfg_t *use_cfg)
{
    df_priv_t *priv = df != nullptr ? (df_priv_t *)df->p_priv : nullptr;
    dataflow_algo_t *algo = df != nullptr ? (dataflow_algo_t *)df->p_algo : nullptr;
    if (priv == nullptr || algo == nullptr || use_cfg == nullptr) {
        ISP_LOGE(CFG_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t pipe = 0;
    int ret = cam_id_to_pipeline(use_cfg->cam_id, priv, &pipe);
    if (ret != 0) {
        ISP_LOG_FAILED(CFG_TAG, "cam_id_to_pipeline(p_use_cfg->cam_id, df, &pipe_id)");
        return ret;
    }
    ISP_LOGD(CFG_TAG, "cam_id = %d\n", (int)use_cfg->cam_id);
    CFG_CHECK(default_config_sr_dev(use_cfg, priv), "default_config_sr_dev(p_use_cfg, df)");
    CFG_CHECK(default_config_fm_dev(), "default_config_fm_dev()");
    CFG_CHECK(default_config_fe_all(use_cfg->cam_id, priv), "default_config_fe_all(p_use_cfg->cam_id, df)");
    CFG_CHECK(default_config_fbcd_raw_all(), "default_config_fbcd_raw_all()");
    CFG_CHECK(default_config_fbcd_yuv_all(), "default_config_fbcd_yuv_all()");
    CFG_CHECK(default_config_be_all(use_cfg, priv), "default_config_be_all(p_use_cfg, df)");
    CFG_CHECK(default_config_scaler_all(use_cfg, priv), "default_config_scaler_all(p_use_cfg, df)");
    CFG_CHECK(default_config_prescaler(use_cfg, priv), "default_config_prescaler(p_use_cfg, df)");
    CFG_CHECK(default_config_vpm_dev(priv->type), "default_config_vpm_dev(df->type)");
    CFG_CHECK(default_config_cvdr_dev(priv->type), "default_config_cvdr_dev(df->type)");
    CFG_CHECK(default_config_sensor_dev(use_cfg->cam_id, algo, priv),
             "default_config_sensor_dev(p_use_cfg->cam_id, algo, df)");
    return 0;
}

// ---- use-case set-up ------------------------------------------------------------------------------------
static bool configured(const stream_cfg_t *sc, uint32_t usage)
{
    // Both dimensions have to be set: a 1920 x 0 stream counts as absent.
    return sc[usage].width != 0 && sc[usage].height != 0;
}

// Only the two middle overlap entries vary: 64 for a pair of stripes, 0 for a single one. The
// stripe widths are stored in 16 bits, so each must stay below 65536; a single stripe passes 0 as
// its second width.
static void stripe(algo_stripe_t *st, uint32_t num, bool overlap, uint32_t w0, uint32_t w1, uint32_t fw, uint32_t fh)
{
    st->stripe_num = num;
    st->overlap[0] = 0;
    st->overlap[1] = overlap ? 64 : 0;
    st->overlap[2] = overlap ? 64 : 0;
    st->overlap[3] = 0;
    st->width[0] = (uint16_t)w0;
    st->width[1] = (uint16_t)w1;
    st->full_width = fw;
    st->full_height = fh;
}

static void sizes(algo_env_t *env, const df_size_t *s)
{
    env->work_width = s->prev_be_work_size.width;
    env->work_height = s->prev_be_work_size.height;
    env->preview_width = s->preview_yuv.width;
    env->preview_height = s->preview_yuv.height;
    env->video_width = s->video_yuv.width;
    env->video_height = s->video_yuv.height;
}

static void sizes_zero(algo_env_t *env)
{
    env->work_width = env->work_height = 0;
    env->preview_width = env->preview_height = 0;
    env->video_width = env->video_height = 0;
}

static int prepare(algo_mgr_hd_t hd, algo_env_t *env, uint32_t instance, uint32_t state)
{
    int ret = algo_mgr_prepare(hd, env, instance, state);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_init", "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &env, instance, state)");
    }
    return ret;
}

// The first default schedule of a camera's manager follows its first preview preparation.
static int first_schedule(dataflow_algo_t *algo, uint32_t cam_id, uint32_t type)
{
    // A flag of 0 means there is no first schedule left to do. Under DF_D1 camera 2 skips it
    // whatever its flag says.
    if (algo->first_schedule[cam_id] == 0 || (type == DF_D1 && cam_id == 2)) {
        return 0;
    }
    int ret = algo_mgr_default_schedule(algo->algo_mgr_hd[cam_id]);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_init", "algo_mgr_default_schedule(p_algo->algo_mgr_hd[cam_id])");
        return ret;
    }
    // Cleared only after success, so a failed schedule is tried again at the next set-up that
    // prepares a preview.
    algo->first_schedule[cam_id] = 0;
    return 0;
}

// Prepares the camera's algorithm manager for the streams it has configured: preview front end,
// preview back end, first schedule, then capture back end and capture front end. One env serves
// all of these and is zeroed only once, so a field that a step does not write still holds what the
// step before left there. A camera without a matching stream prepares nothing and gets 0.
static int prepare_algo(df_priv_t *priv, dataflow_algo_t *algo, uint32_t cam_id, uint32_t pipe, uint32_t instance)
{
    const uint32_t type = priv->type;
    const df_size_t *s = &priv->size_info[cam_id];
    const df_sensor_info_t *si = &priv->sensor_info[cam_id];
    const stream_cfg_t *sc = priv->stream_cfg[cam_id];
    algo_mgr_hd_t hd = algo->algo_mgr_hd[cam_id];
    const bool zsl = configured(sc, BO_RAW_ZSL);
    bool preview = configured(sc, BO_YUV_PRE) || configured(sc, BO_YUV_VID);
    algo_env_t env;
    memset(&env, 0, sizeof(env));
    int ret = 0;

    switch (type) {
    case DF_S1:
    case DF_S2:
    case DF_M1:
    case DF_D1: {
        const bool m1 = type == DF_M1;
        // Bits 0 and 1 select the front ends, bits 2 and 3 the back ends. DF_M1 takes both front
        // ends (3) and, for the capture, both back ends (12). DF_D1 keeps each camera on its own
        // pipe: on pipe 1 the front end is 1 << 1 = 2 and the back end 4 << 1 = 8.
        const uint32_t fe_sel = m1 ? 3u : (type == DF_D1 ? 1u << pipe : 1u);
        const uint32_t be_sel = type == DF_D1 ? 4u << pipe : 4u;
        const uint32_t cap_be_sel = m1 ? 12u : (type == DF_D1 ? 4u << pipe : 8u);
        if (type == DF_D1) {
            // Under DF_D1 a ZSL stream alone also runs the preview preparations, ahead of its
            // capture ones.
            preview = preview || zsl;
        }
        if (preview) {
            env.process_type = ALGO_PROCESS_FE;
            env.pipe_selection = fe_sel;
            if (m1) {
                stripe(&env.fe_stripe, 2, true, s->fe_work_size[0].width, s->fe_work_size[1].width, si->width,
                       si->height);
            } else {
                stripe(&env.fe_stripe, 1, false, si->width, 0, si->width, si->height);
            }
            sizes(&env, s);
            if ((ret = prepare(hd, &env, instance, CAMERA_STATE_PREVIEW)) != 0) {
                return ret;
            }
            env.process_type = ALGO_PROCESS_BE;
            env.pipe_selection = be_sel;
            // The width in the slot of the back end that takes the preview
            // (the camera's own under DF_D1): its blocks size themselves from
            // their own slot, and the other one's 0 would make them 0 wide.
            df_single_be_stripe(&env.be_stripe, type == DF_D1 ? pipe : 0u, s->prev_be_work_size.width,
                                 s->prev_be_work_size.width, s->prev_be_work_size.height);
            if ((ret = prepare(hd, &env, instance, CAMERA_STATE_PREVIEW)) != 0) {
                return ret;
            }
            if ((ret = first_schedule(algo, cam_id, type)) != 0) {
                return ret;
            }
        }
        if (zsl) {
            // The capture prepares its back end first. That step still carries the preview's
            // front-end stripe and sizes, or zeros when no preview was prepared.
            env.process_type = ALGO_PROCESS_BE;
            env.pipe_selection = cap_be_sel;
            if (m1) {
                stripe(&env.be_stripe, 2, true, s->be_work_left_size.width, s->be_work_right_size.width,
                       s->cap_raw_size.width, s->cap_raw_size.height);
            } else {
                // Back end 2 takes the capture, or the camera's own under DF_D1.
                df_single_be_stripe(&env.be_stripe, type == DF_D1 ? pipe : 1u, s->be_work_left_size.width,
                                     s->cap_raw_size.width, s->cap_raw_size.height);
            }
            if ((ret = prepare(hd, &env, instance, CAMERA_STATE_CAPTURE)) != 0) {
                return ret;
            }
            env.process_type = ALGO_PROCESS_FE;
            env.pipe_selection = fe_sel;
            if (m1) {
                stripe(&env.fe_stripe, 2, true, s->fe_work_size[0].width, s->fe_work_size[1].width, si->width,
                       si->height);
            } else {
                stripe(&env.fe_stripe, 1, false, s->fe_work_size[0].width, 0, si->width, si->height);
            }
            // The capture front end gets zero sizes except under DF_D1, where the preview's stay;
            // they have been filled in there because a ZSL stream forces the preview steps above.
            if (type != DF_D1) {
                sizes_zero(&env);
            }
            if ((ret = prepare(hd, &env, instance, CAMERA_STATE_CAPTURE)) != 0) {
                return ret;
            }
        }
        return 0;
    }
    case DF_T2:
    case DF_T3:
        if (zsl) {
            // Both ends are prepared in one call and share the same stripes. DF_T2 selects all
            // four units (1 + 2 + 4 + 8 = 15) with two stripes; DF_T3 selects one pair per pipe: 1
            // + 4 = 5 on pipe 0, 2 + 8 = 10 on pipe 1.
            env.process_type = ALGO_PROCESS_BOTH;
            if (type == DF_T2) {
                env.pipe_selection = 15;
                stripe(&env.fe_stripe, 2, true, priv->fe_in_w[0], priv->fe_in_w[1], si->width, si->height);
            } else {
                env.pipe_selection = pipe == 0 ? 5u : 10u;
                stripe(&env.fe_stripe, 1, false, si->width, 0, si->width, si->height);
            }
            env.be_stripe = env.fe_stripe;
            return prepare(hd, &env, instance, CAMERA_STATE_CAPTURE);
        }
        return 0;
    case DF_S3:
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
        return 0;
    default:
        ISP_LOGE_AT(DF_TAG, "dataflow_init", "dataflow type not exist\n");
        return -1;
    }
}

// Outside DF_D1 the queues of both pipes are emptied, whichever one the camera was given.
static void init_lists(df_priv_t *priv, uint32_t pipe)
{
    for (uint32_t p = 0; p < DF_PIPE_NUM; p++) {
        // Under DF_D1 the other pipe may be running the other camera.
        if (priv->type == DF_D1 && p != pipe) {
            continue;
        }
        // Requests still queued from the last use case are answered as
        // flushed: set up anew over them, the lists would drop them with
        // their blocks and slots, unanswered.
        list_node *lists[] = {&priv->fe_ready_list[p], &priv->fe_work_list[p], &priv->be_ready_list[p],
                              &priv->be_work_list[p]};
        for (list_node *l : lists) {
            free_blob_list(l);
            list_init(l);
        }
        // Nothing of the last use case runs on this pipe any more: its next
        // request starts the units at once instead of waiting for a frame
        // end that belongs to no request.
        df_set_pipe_idle(p);
    }
}

static uint32_t flow_mode_of(uint32_t scene)
{
    // Scenes 1 and 2 are their own flow mode; any other, such as 3, becomes 0.
    return scene == 1 || scene == 2 ? scene : 0u;
}

int dataflow_init(const usecase_cfg_t *use_cfg, uint32_t type, uint32_t *width, uint32_t *height,
                  uint32_t *blanking)
{
    df_priv_t *priv = df_priv();
    dataflow_algo_t *algo = df_algo();
    if (use_cfg == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (type >= DF_MAX) {
        ISP_LOGE(DF_TAG, "invalid dataflow type!\n");
        return -1;
    }
    // Without the dataflow object there is no private state to store the
    // type in: the steps below would write through a null pointer.
    if (priv == nullptr || algo == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const uint32_t cam_id = use_cfg->cam_id;
    // init_lists, prepare_algo and the device defaults read the type from the private state, so it
    // is stored before they run.
    priv->type = type;
    os_invalid_tlb();
    (void)set_log_level(DF_USECASE_LOG_LEVEL);

    uint32_t instance = 0;
    DF_CHECK(cam_id_to_instance(cam_id, priv, &instance), "cam_id_to_instance(cam_id, p_df_priv, &instance)");
    DF_CHECK(check_usecase_config(use_cfg), "check_usecase_config(use_cfg)");
    // Camera 3 matches a free instance word: its streams would be copied past
    // the three cameras' records.
    if (cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // The sizes below and prepare_algo read the streams from this copy. The length is that of the
    // camera's whole record, so the caller's array must hold as many entries.
    memcpy(priv->stream_cfg[cam_id], use_cfg->stream_cfg, sizeof(priv->stream_cfg[cam_id]));

    // The lowest free pipe is taken: a first camera gets 0, a second one gets 1 while the first
    // still holds its pipe, and a third is refused. The claim has to stand before the device
    // defaults are written, since they look up the camera's pipe.
    uint32_t pipe;
    if (priv->pipe_owner[0] == DF_NO_CAMERA) {
        pipe = 0;
    } else if (priv->pipe_owner[1] == DF_NO_CAMERA) {
        pipe = 1;
    } else {
        ISP_LOGE(DF_TAG, "fail to get available camera\n");
        return -1;
    }
    priv->pipe_owner[pipe] = cam_id;

    DF_CHECK(dataflow_calc_sensor_size(use_cfg, width, height), "dataflow_calc_sensor_size(use_cfg, width, height)");
    // A missing place for the class: the class alone is not written.
    if (blanking != nullptr) {
        *blanking = dataflow_blanking_class(priv->sensor_info[cam_id].min_vblank);
    }

    // The crop starts as the full sensor frame; the same rectangle goes into the size record and,
    // near the end, to the algorithm manager.
    priv->crop_region[cam_id] = {0, 0, priv->sensor_info[cam_id].width, priv->sensor_info[cam_id].height};
    priv->tnr_prev_size = {0, 0};
    dataflow_reset_blob_counters(cam_id);
    priv->flush_type[cam_id] = FLUSH_NONE;
    dataflow_flush_drop_second(cam_id);
    priv->fe_busy = 0;
    priv->last_fe_eof_ms = 0;

    const stream_cfg_t *sc = priv->stream_cfg[cam_id];
    df_size_t *s = &priv->size_info[cam_id];
    s->preview_yuv = {sc[BO_YUV_PRE].width, sc[BO_YUV_PRE].height};
    s->video_yuv = {sc[BO_YUV_VID].width, sc[BO_YUV_VID].height};
    s->capture_yuv = {sc[BO_YUV_CAP].width, sc[BO_YUV_CAP].height};
    s->smm_yuv = {sc[BO_YUV_RSV].width, sc[BO_YUV_RSV].height};
    s->zsl_raw_size = {sc[BO_RAW_ZSL].width, sc[BO_RAW_ZSL].height};
    s->prev_out_size = s->preview_yuv;
    s->crop_region = priv->crop_region[cam_id];

    if (s->zsl_raw_size.width != 0 && s->zsl_raw_size.height != 0) {
        priv->is_zsl = 1;
        ISP_LOGD(DF_TAG, "usecase in zsl\n");
    } else {
        priv->is_zsl = 0;
        ISP_LOGD(DF_TAG, "usecase in non-zsl\n");
    }

    df_extcmd_t *ext = &priv->extend_cmd[DF_EXTCMD_CROP_REGION];
    // Set up again over a live one (the second camera of a dual use case),
    // its crop record and queued entries would be lost to the allocator.
    if (ext->inited == 1) {
        (void)extcmd_crop_region_deinit(ext);
    }
    DF_CHECK(extcmd_crop_region_init(ext), "g_extcmd_ops[i].init(&p_df_priv->extend_cmd[i])");
    list_init(&priv->flush_list);
    init_lists(priv, pipe);

    algo_msg_t msg;
    // The flow mode travels in w[2]; the instance and the other words stay 0 from this memset.
    memset(&msg, 0, sizeof(msg));
    msg.type = ALGO_MSG_FLOW_MODE;
    msg.w[2] = flow_mode_of(use_cfg->scene);
    ISP_LOGI(DF_TAG, "use_cfg->scene: %d\n", (int)use_cfg->scene);
    DF_CHECK(algo_mgr_process_msg(algo->algo_mgr_hd[cam_id], &msg),
             "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)");
    DF_CHECK(algo_mgr_set_color_bar(algo->algo_mgr_hd[cam_id], color_bar_flag),
             "algo_mgr_set_color_bar(p_algo->algo_mgr_hd[cam_id], color_bar_flag)");
    // Calibration data is handed over once: valid is cleared only after the manager took it, so a
    // failed update leaves it pending for the next set-up.
    if (g_df_calib.valid != 0) {
        ISP_LOGD(DF_TAG, "calib_addr = 0x%x\n", g_df_calib.addr);
        DF_CHECK(algo_mgr_update_calib_data(algo->algo_mgr_hd[cam_id], instance, g_df_calib.addr),
                 "algo_mgr_update_calib_data(p_algo->algo_mgr_hd[cam_id], instance, calib_addr)");
        g_df_calib.valid = 0;
    }

    dma_channel_release(cam_id);
    DF_CHECK(dataflow_get_tnr_intern_buf(), "dataflow_get_tnr_intern_buf()");
    DF_CHECK(dataflow_calc_size_info(cam_id, g_flag[DF_FLAG_DIS]), "dataflow_calc_size_info(cam_id, g_flag[DF_FLAG_DIS])");
    DF_CHECK(dataflow_set_clk_divider(g_df, cam_id), "dataflow_set_clk_divider(g_df, cam_id)");
    DF_CHECK(dataflow_default_config_all(g_df, use_cfg), "dataflow_default_config_all(g_df, use_cfg)");

    // With DF_D1 or DF_T3, camera 0 leaves the start time alone and the other camera stamps it:
    // setting up cameras 0 and 1 in turn keeps the time of camera 1.
    if (!((type == DF_D1 || type == DF_T3) && cam_id == 0)) {
        priv->usecase_start_ms = os_get_ms();
    }
    priv->fbcdyuv_stream_size = s->prev_be_work_size.width;
    dump_size_info(s);

    // Each preparation step logs its own failed call.
    int prepared = prepare_algo(priv, algo, cam_id, pipe, instance);
    if (prepared != 0) {
        return prepared;
    }

    // Cleared so that nothing of the flow-mode message is carried along. For a 4000 x 3000 sensor
    // w[1] to w[4] hold 0, 0, 4000, 3000.
    memset(&msg, 0, sizeof(msg));
    msg.type = ALGO_MSG_CROP_REGION;
    msg.instance = instance;
    msg.w[1] = priv->crop_region[cam_id].x;
    msg.w[2] = priv->crop_region[cam_id].y;
    msg.w[3] = priv->crop_region[cam_id].w;
    msg.w[4] = priv->crop_region[cam_id].h;
    DF_CHECK(algo_mgr_process_msg(algo->algo_mgr_hd[cam_id], &msg),
             "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)");

    // Only the value 1 opens the debug module. A failed enable makes the whole set-up return its
    // error.
    if (is_set_debug_open == 1) {
        hw_modules_t *hw = get_hardware_modules();
        debug_dev_t *dbg = hw != nullptr ? hw->debug_dev : nullptr;
        static const uint32_t sources[2] = {2, 3};
        // The choice of sources is not checked: only the enable decides.
        (void)df_debug_select(dbg, 2, sources);
        DF_CHECK(df_debug_enable(dbg), "DEV->debug_dev->ops->enable(DEV->debug_dev)");
        ISP_LOGI(DF_TAG, "init debug module end\n");
    }
    return 0;
}
