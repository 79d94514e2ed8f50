/*
 * Turns one request into the front-end and back-end environments of its blob, then talks to the
 * camera's algorithm manager. dataflow_config_algo resolves the camera's pipe and manager handle
 * and branches on the dataflow type: config_by_class picks pipes and stripes from the kind of
 * request, config_t uses one environment for both ends. The environment must be filled before
 * prepare, because the manager is handed be_env there, and a reprocess ends in raw_process_tail,
 * which updates the blob's table. State lives in the blob and in the shared private data, which is
 * only read here.
 */
#include "dataflow/df_algo_cfg.h"

#include <cstring>

#include "dataflow/df_dma.h"
#include "dataflow/df_irq_mask.h"
#include "msg/metadata.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/os.h"

#define DF_TAG "dataflow"
// The operation whose steps the helpers below log.
#define CONFIG_ALGO_OP "dataflow_config_algo"

#define FLOW_PREVIEW 0u
#define FLOW_CAPTURE 1u
// Each pipe selection is a bit mask: front ends are 1 and 2, back ends 4 and 8. The pair values
// follow from that: 3 is both front ends, 12 both back ends, and 15 all four.
#define PIPE_SEL_FE(p) ((p) == 1 ? 2u : 1u)
#define PIPE_SEL_BE(p) ((p) == 1 ? 8u : 4u)
#define PIPE_SEL_M1_FE 3u
#define PIPE_SEL_M1_BE_CAP 12u
#define PIPE_SEL_T2 15u
#define STRIPE_OVERLAP 64u

enum req_class_e { REQ_NONE, REQ_REPROCESS, REQ_PREVIEW, REQ_ZSL };

static req_class_e classify(const req_request_t *req)
{
    // The order of the tests sets the priority: a request that also carries preview or ZSL buffers
    // is still a reprocess, and one with preview and ZSL buffers is a preview.
    if (df_req_is_reprocess(req)) {
        return REQ_REPROCESS;
    }
    if (df_req_has_prev_or_vid(req)) {
        return REQ_PREVIEW;
    }
    return req->buffers[BO_RAW_ZSL] != 0 ? REQ_ZSL : REQ_NONE;
}

// One stripe of an environment. Overlaps are written only when asked:
// count 2 always sets them (0, 64, 64, 0); count 1 clears them.
static void set_stripe(algo_stripe_t *st, uint32_t count, uint32_t w0, uint32_t w1, df_dim_t full)
{
    st->stripe_num = count;
    const uint16_t two[4] = {0, STRIPE_OVERLAP, STRIPE_OVERLAP, 0};
    for (uint32_t i = 0; i < 4; i++) {
        st->overlap[i] = count == 2 ? two[i] : 0;
    }
    st->width[0] = (uint16_t)w0;
    st->width[1] = (uint16_t)w1;
    st->full_width = full.width;
    st->full_height = full.height;
}

void df_single_be_stripe(algo_stripe_t *st, uint32_t be_idx, uint32_t width, uint32_t full_w, uint32_t full_h)
{
    // A width of 2000 on back end 1 gives widths 0 and 2000, on back end 0 it gives 2000 and 0.
    set_stripe(st, 1, be_idx == 0 ? width : 0u, be_idx == 1 ? width : 0u, df_dim_t{full_w, full_h});
}

static void set_env_head(algo_env_t *env, uint32_t process_type, uint32_t pipe_selection)
{
    env->process_type = process_type;
    env->pipe_selection = pipe_selection;
}

// The sizes block of the front-end environment: work size and the preview
// and video streams of the camera.
static void set_preview_sizes(algo_env_t *env, const df_priv_t *priv, uint32_t cam_id)
{
    const df_size_t *s = &priv->size_info[cam_id];
    const stream_cfg_t *sc = priv->stream_cfg[cam_id];
    env->work_width = s->prev_be_work_size.width;
    env->work_height = s->prev_be_work_size.height;
    env->preview_width = sc[BO_YUV_PRE].width;
    env->preview_height = sc[BO_YUV_PRE].height;
    env->video_width = sc[BO_YUV_VID].width;
    env->video_height = sc[BO_YUV_VID].height;
}

static int prepare(algo_mgr_hd_t hd, dataflow_blob_t *blob, uint32_t state, const char *text)
{
    // Passes be_env whatever the state, so callers fill the back-end environment first. The text
    // is the caller's because it names the state in the log.
    int ret = algo_mgr_prepare(hd, &blob->be_env, blob->instance, state);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, CONFIG_ALGO_OP, text);
    }
    return ret;
}

#define PREPARE_PREVIEW_TEXT \
    "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &p_blob->be_env, p_blob->instance, CAMERA_STATE_PREVIEW)"
#define PREPARE_CAPTURE_TEXT \
    "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &p_blob->be_env, p_blob->instance, CAMERA_STATE_CAPTURE)"
#define PROCESS_MSG_TEXT "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)"

static int send_raw_create(algo_mgr_hd_t hd, const dataflow_blob_t *blob, uint32_t process_type)
{
    algo_msg_t msg;
    // Clears the whole message, so the parts of the union that this type does not set go out as
    // zero.
    memset(&msg, 0, sizeof(msg));
    msg.type = ALGO_MSG_RAW_CREATE;
    msg.process_type = process_type;
    msg.instance = blob->instance;
    // The flow is fixed to capture here instead of being read from the blob; both callers have set
    // the blob's flow to the same value.
    msg.flow = FLOW_CAPTURE;
    msg.u.raw_create.frame_num = blob->frame_num;
    int ret = algo_mgr_process_msg(hd, &msg);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, CONFIG_ALGO_OP, PROCESS_MSG_TEXT);
    }
    return ret;
}

// Hands the request's input settings to the manager, then lets it write its
// module settings into the blob's table.
static int raw_process_tail(algo_mgr_hd_t hd, dataflow_blob_t *blob)
{
    algo_msg_t msg;
    memset(&msg, 0, sizeof(msg));
    msg.type = ALGO_MSG_RAW_PROCESS;
    msg.process_type = blob->be_env.process_type;
    msg.instance = blob->instance;
    msg.flow = blob->flow;
    msg.u.raw_process.frame_num = blob->frame_num;
    // Without a settings buffer no raw process message is sent, but the table is still updated at
    // the end.
    const uint32_t settings = blob->req.u.req_request.input_setting_buffer;
    if (settings != 0) {
        // Checked here as well as on the request path: the object made over
        // the buffer clears it, so it must be the application processor's.
        void *buf = vq_buf_map(settings, METADATA_BUFFER_SIZE);
        if (buf == nullptr || os_cache_inv(buf, METADATA_BUFFER_SIZE, 1) != 0) {
            ISP_LOG_FAILED_AT(DF_TAG, CONFIG_ALGO_OP, "os_cache_inv((void *)p_blob->req.u.req_request.input_setting_buffer, "
                                   "METADATA_BUFFER_SIZE, 1)");
        }
        // A failed mapping leaves the object null too, so both failures leave through the one
        // check below, before any message is sent or the table touched.
        isp_metadata_t *raw_md_obj = buf != nullptr ? isp_metadata_create(buf, METADATA_BUFFER_SIZE) : nullptr;
        if (raw_md_obj == nullptr) {
            ISP_LOGE_AT(DF_TAG, CONFIG_ALGO_OP, "isp metadata create failed!\n");
            return -1;
        }
        // The message field has 32 bits, so the object's address is narrowed through uintptr_t. It
        // is valid only until the destroy below.
        msg.u.raw_process.raw_md_obj = (uint32_t)(uintptr_t)raw_md_obj;
        // A refused message is logged and does not end the function: the object still has to be
        // destroyed, and the table update still runs.
        if (algo_mgr_process_msg(hd, &msg) != 0) {
            ISP_LOG_FAILED_AT(DF_TAG, CONFIG_ALGO_OP, PROCESS_MSG_TEXT);
        }
        // The manager takes what it needs within the call; the buffer stays the AP's.
        (void)isp_metadata_destroy(&raw_md_obj);
    }
    (void)algo_mgr_update_cfg_tab(hd, blob->frame_num, blob->instance, blob->flow, &blob->be_env, blob->p_cfg_tab);
    // Results of the message and of the table update do not reach the caller; the one error
    // returned from here is a missing metadata object.
    return 0;
}

// DF_S1, DF_S2, DF_M1 and DF_D1: by request class.
static int config_by_class(dataflow_blob_t *blob, df_priv_t *priv, algo_mgr_hd_t hd, uint32_t cam_id,
                           uint32_t pipe)
{
    const req_class_e cls = classify(&blob->req.u.req_request);
    const df_size_t *s = &priv->size_info[cam_id];
    const df_dim_t sensor = {priv->sensor_info[cam_id].width, priv->sensor_info[cam_id].height};
    const uint32_t type = priv->type;
    algo_env_t *fe = &blob->fe_env;
    algo_env_t *be = &blob->be_env;

    // A request with no buffer of the three classes is accepted with its flow and environments
    // left as they were.
    if (cls == REQ_NONE) {
        return 0;
    }
    if (cls == REQ_REPROCESS) {
        blob->flow = FLOW_CAPTURE;
        if (type == DF_M1) {
            // DF_M1 splits the capture over both back ends, so the selection is 4 + 8 = 12 and the
            // stripe carries a left and a right width with overlaps.
            set_env_head(be, ALGO_PROCESS_BE, PIPE_SEL_M1_BE_CAP);
            set_stripe(&be->be_stripe, 2, s->be_work_left_size.width, s->be_work_right_size.width, s->cap_raw_size);
        } else {
            // Back end 2 takes the capture, or the camera's own under DF_D1.
            const uint32_t be_idx = type == DF_D1 ? pipe : 1u;
            set_env_head(be, ALGO_PROCESS_BE, PIPE_SEL_BE(be_idx));
            // Under DF_S1, be_idx is 1: the selection is 8 and the left work width lands in the
            // second slot, with the first 0. The full size is that of the captured raw, not the
            // stripe's.
            df_single_be_stripe(&be->be_stripe, be_idx, s->be_work_left_size.width, s->cap_raw_size.width,
                                 s->cap_raw_size.height);
        }
        // Preparation comes before the raw process message, and its failure ends the request with
        // neither message nor table update.
        int ret = prepare(hd, blob, CAMERA_STATE_CAPTURE, PREPARE_CAPTURE_TEXT);
        if (ret != 0) {
            return ret;
        }
        return raw_process_tail(hd, blob);
    }

    const bool single_fe = type != DF_M1;
    // DF_D1 takes this branch for ZSL requests as well, so they run with the preview flow and send
    // no raw create message.
    if (cls == REQ_PREVIEW || type == DF_D1) {
        blob->flow = FLOW_PREVIEW;
        if (single_fe) {
            set_env_head(fe, ALGO_PROCESS_FE, type == DF_D1 ? PIPE_SEL_FE(pipe) : PIPE_SEL_FE(0));
            set_stripe(&fe->fe_stripe, 1, sensor.width, 0, sensor);
        } else {
            set_env_head(fe, ALGO_PROCESS_FE, PIPE_SEL_M1_FE);
            // Two front ends share the sensor frame: each stripe has its own work width, while the
            // full size stays the sensor's.
            set_stripe(&fe->fe_stripe, 2, s->fe_work_size[0].width, s->fe_work_size[1].width, sensor);
        }
        set_preview_sizes(fe, priv, cam_id);
        const uint32_t be_idx = type == DF_D1 ? pipe : 0u;
        set_env_head(be, ALGO_PROCESS_BE, PIPE_SEL_BE(be_idx));
        // DF_M1's preview back end is one stripe too: its overlaps are cleared
        // like the others' rather than left from the slot's last request. The
        // width sits in the slot of the back end that takes the preview (the
        // camera's own under DF_D1), as for a capture.
        df_single_be_stripe(&be->be_stripe, be_idx, s->prev_be_work_size.width, s->prev_be_work_size.width,
                             s->prev_be_work_size.height);
        // For a preview the manager is prepared only on DF_S1 and DF_S2, and only when the blob's
        // dis_once is set; otherwise filling the environments is all that happens.
        if ((type == DF_S1 || type == DF_S2) && blob->dis_once != 0) {
            return prepare(hd, blob, CAMERA_STATE_PREVIEW, PREPARE_PREVIEW_TEXT);
        }
        return 0;
    }

    // ZSL of DF_S1, DF_S2, DF_M1.
    blob->flow = FLOW_CAPTURE;
    if (single_fe) {
        set_env_head(fe, ALGO_PROCESS_FE, PIPE_SEL_FE(0));
        // The stripe takes the front end's work width, where the preview branch above takes the
        // full sensor width. The back-end environment is not written for a ZSL request.
        set_stripe(&fe->fe_stripe, 1, s->fe_work_size[0].width, 0, sensor);
    } else {
        set_env_head(fe, ALGO_PROCESS_FE, PIPE_SEL_M1_FE);
        set_stripe(&fe->fe_stripe, 2, s->fe_work_size[0].width, s->fe_work_size[1].width, sensor);
    }
    return send_raw_create(hd, blob, ALGO_PROCESS_FE);
}

// DF_T2 and DF_T3: one environment over front and back end, every request.
static int config_t(dataflow_blob_t *blob, df_priv_t *priv, algo_mgr_hd_t hd, uint32_t cam_id, uint32_t pipe)
{
    const req_request_t *req = &blob->req.u.req_request;
    const df_dim_t sensor = {priv->sensor_info[cam_id].width, priv->sensor_info[cam_id].height};
    algo_env_t *be = &blob->be_env;
    blob->flow = FLOW_CAPTURE;
    if (priv->type == DF_T2) {
        // Both ends go into be_env, which has a stripe block for each; fe_env is not used for
        // these types. DF_T2 gives the same two input widths to both ends.
        set_env_head(be, ALGO_PROCESS_BOTH, PIPE_SEL_T2);
        set_stripe(&be->fe_stripe, 2, priv->fe_in_w[0], priv->fe_in_w[1], sensor);
        set_stripe(&be->be_stripe, 2, priv->fe_in_w[0], priv->fe_in_w[1], sensor);
    } else {
        // Pairs the front and back end of one pipe: 1 + 4 = 5 for pipe 0, 2 + 8 = 10 for pipe 1.
        set_env_head(be, ALGO_PROCESS_BOTH, pipe == 0 ? 5u : 10u);
        set_stripe(&be->fe_stripe, 1, sensor.width, 0, sensor);
        set_stripe(&be->be_stripe, 1, sensor.width, 0, sensor);
    }
    int ret = algo_mgr_prepare(hd, be, blob->instance, blob->flow);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, CONFIG_ALGO_OP,
                       "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &p_blob->be_env, p_blob->instance, p_blob->flow)");
        return ret;
    }
    // The two checks are independent, unlike the classes above: a request that passes both sends
    // raw create first and raw process after it.
    if (req->buffers[BO_RAW_ZSL] != 0) {
        ret = send_raw_create(hd, blob, be->process_type);
        if (ret != 0) {
            return ret;
        }
    }
    if (df_req_is_reprocess(req)) {
        return raw_process_tail(hd, blob);
    }
    return 0;
}

int dataflow_config_algo(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    dataflow_algo_t *algo = df_algo();
    if (blob == nullptr || priv == nullptr || algo == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const uint32_t cam_id = blob->req.u.req_request.cam_id;
    uint32_t pipe = 0;
    // The range check comes first because cam_id indexes the manager handles, sizes and sensor
    // records from here on. A camera out of range is never looked up and fails with -1.
    int ret = cam_id < DF_CAM_NUM ? cam_id_to_pipeline(cam_id, priv, &pipe) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    algo_mgr_hd_t hd = algo->algo_mgr_hd[cam_id];
    // Runs ahead of the type switch, so a failure here also stops the types that need no further
    // configuration.
    ret = algo_mgr_dis_get_enable(hd, blob->vstab_enable);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "algo_mgr_dis_get_enable(p_algo->algo_mgr_hd[cam_id],p_blob->vstab_enable)");
        return ret;
    }
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_M1:
    case DF_D1:
        return config_by_class(blob, priv, hd, cam_id, pipe);
    case DF_T2:
    case DF_T3:
        return config_t(blob, priv, hd, cam_id, pipe);
    // These types are valid but get no environments: the call succeeds and leaves the blob's flow
    // as it was. An unknown type is an error.
    case DF_S3:
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
        return 0;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
}
