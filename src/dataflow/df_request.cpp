/*
 * Takes a frame request from its first checks to running hardware. dataflow_on_request refuses
 * unusable requests, builds a blob and sets its unit mask, then its event masks; that last step
 * also pushes the blob to a front end or back end. A push starts the blob if the unit is idle, or
 * parks it on the unit's ready list. Crop, sizes and configuration table are normally worked out
 * when the unit takes the blob, but a DF_M1 raw-input request is split into two blobs that are
 * prepared beforehand. A failure on the way releases the blob and answers the request with -1.
 */
#include "dataflow/df_request.h"

#include <cstring>

#include "dataflow/df_default.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_pool.h"
#include "msg/hw_modules.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/rdr.h"
#include "platform/share_para.h"
#include "rtos/krx_cpup.h"

#define DF_TAG "dataflow"
// The operations whose steps the helpers below log.
#define SET_IRQ_MASK_OP "dataflow_set_interrupt_mask"
#define ON_REQUEST_OP "dataflow_on_request"

// Front ends in the segment-0 hardware mask, back ends in segment 1.
#define HW_MASK_FE_ALL (HW_MASK_FE1 | HW_MASK_FE2 | HW_MASK_SR_START)
#define HW_MASK_T2_ALL 0x1fu

// An address of 0 means the request does not use that stream; usage must be below BUF_USAGE_MAX.
static inline bool has(const req_request_t *r, uint32_t usage)
{
    return r->buffers[usage] != 0;
}

// ---- masks --------------------------------------------------------------------------------------
int dataflow_set_hw_mask(uint32_t type, dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr || type >= DF_MAX) {
        ISP_LOGE(DF_TAG, "input param invalid!\n");
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    uint32_t cam_pipe = 0;
    // A type with one stripe serves the camera through a single pipe, looked up here. Other types
    // walk the pipes from 0 to the stripe count less one and ignore the camera.
    if (df_stripe[type] == 1 && cam_id_to_pipeline(r->cam_id, priv, &cam_pipe) != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return -1;
    }
    for (uint32_t i = 0; i < df_stripe[type]; i++) {
        uint32_t pipe = df_stripe[type] == 1 ? cam_pipe : i;
        // The table holds one run of DF_MAX types for each pipe: type t on pipe 1 is entry DF_MAX
        // + t.
        const df_node_link_t *link = df_node_link[type + DF_MAX * pipe];
        // A source of 0 in the capture row is taken as a type without links on this pipe, whatever
        // streams the request carries.
        if (link[BO_YUV_CAP].src == 0) {
            ISP_LOGE(DF_TAG, "%s not support, error\n", dataflow_name[type]);
            return -1;
        }
        for (uint32_t k = 0; k < BUF_USAGE_MAX; k++) {
            if (!has(r, k)) {
                continue;
            }
            const df_node_link_t *row = &link[k];
            // A row with source 1 needs the stream router's go, which dataflow_fe_start issues
            // when it finds this bit.
            if (row->src == 1) {
                blob->segment[DF_SEG_FE].hw_mask |= HW_MASK_SR_START;
            }
            // Values other than 0 and 1 set no bit, so a row may leave out the front end or the
            // back end. The bits are ORed over the request's buffers, so streams that share a unit
            // name it once.
            if (row->fe == 0) {
                blob->segment[DF_SEG_FE].hw_mask |= HW_MASK_FE1;
            } else if (row->fe == 1) {
                blob->segment[DF_SEG_FE].hw_mask |= HW_MASK_FE2;
            }
            if (row->be == 0) {
                blob->segment[DF_SEG_BE].hw_mask |= HW_MASK_BE1;
            } else if (row->be == 1) {
                blob->segment[DF_SEG_BE].hw_mask |= HW_MASK_BE2;
            }
            if (row->scaler != DF_NODE_NONE) {
                blob->segment[DF_SEG_BE].hw_mask |= HW_MASK_SCALER;
            }
        }
    }
    return 0;
}

// Must run before dataflow_set_interrupt_mask, whose push reads these masks to decide what to
// configure and whether to issue a go.
int dataflow_set_hardware_mask(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "input param invalid!\n");
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    df_segment_t *seg1 = &blob->segment[DF_SEG_BE];
    // DF_T2 and DF_T3 are pushed straight to the back end, so all their units, even front ends and
    // the router start, go into the back-end segment.
    if (priv->type == DF_T2) {
        seg1->hw_mask |= has(r, BO_RAW_SEN) ? HW_MASK_SR_START : HW_MASK_T2_ALL;
        return 0;
    }
    if (priv->type == DF_T3) {
        if (has(r, BO_RAW_SEN)) {
            seg1->hw_mask |= HW_MASK_SR_START;
            return 0;
        }
        uint32_t pipe = 0;
        int ret = cam_id_to_pipeline(r->cam_id, priv, &pipe);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
            return ret;
        }
        // Any pipe other than 0 selects the second pair here; dataflow_set_interrupt_mask refuses
        // a pipe above 1 before the blob is pushed.
        seg1->hw_mask |= HW_MASK_SCALER | (pipe == 0 ? (HW_MASK_FE1 | HW_MASK_BE1) : (HW_MASK_FE2 | HW_MASK_BE2));
        return 0;
    }
    return dataflow_set_hw_mask(priv->type, blob);
}

// Camera 2 of DF_D1 is the secondary one. Its blobs get no history event, no face-detection words
// and no processing of their input settings.
bool df_d1_secondary(const dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    return priv != nullptr && priv->type == DF_D1 && blob->req.u.req_request.cam_id == 2;
}

static void tnr_bit(const df_priv_t *priv, dataflow_blob_t *blob)
{
    (void)priv;
    const req_request_t *r = &blob->req.u.req_request;
    // Only a back end that writes the history sees its end of frame: DF_D1's
    // second camera gets no TNR size at preparation, so no history ports
    // (dataflow_config_cvdr_vp_for_tnr), and would wait for it for ever.
    // Decided here from the type and the camera: the masks are set before
    // the blob is prepared.
    if (g_flag[DF_FLAG_TNR] != 0 && !df_d1_secondary(blob) && (has(r, BO_YUV_PRE) || has(r, BO_YUV_VID))) {
        blob->segment[DF_SEG_BE].eof_mask |= EV_FBCYUV_EOF;
    }
}

// A request for the sensor raw together with a preview or video still needs the back end, so it is
// not marked.
static void raw_only_rule(dataflow_blob_t *blob)
{
    const req_request_t *r = &blob->req.u.req_request;
    if (!has(r, BO_YUV_PRE) && !has(r, BO_YUV_VID) && has(r, BO_RAW_SEN)) {
        blob->segment[DF_SEG_FE].fe_only = 1;
    }
}

// The table masks come first, and the request-dependent changes are then made on the front-end
// segment. A type without tables stops before the second step.
static int masks(uint32_t type, dataflow_blob_t *blob)
{
    const req_request_t *r = &blob->req.u.req_request;
    int ret = set_df_irq_mask(type, r, blob->segment);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, SET_IRQ_MASK_OP, "set_df_irq_mask(p_df_priv->type, p_req, p_blob->segment)");
        return ret;
    }
    set_dynamic_irq_mask(r, &blob->segment[DF_SEG_FE]);
    return 0;
}

// On 0 the blob sits on a work or ready list of its unit. On failure it is on neither, and the
// caller has to release it.
static int push_logged(dataflow_blob_t *blob, bool to_be)
{
    int ret = to_be ? dataflow_push_to_be(blob) : dataflow_push_to_fe(blob);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, SET_IRQ_MASK_OP, to_be ? "dataflow_push_to_be(p_blob)" : "dataflow_push_to_fe(p_blob)");
    }
    return ret;
}

// Besides setting the masks, this starts or queues the blob for every type that has a case below.
// The blob must therefore be complete on entry, with its hardware mask set, and the caller must
// not change it after a return of 0.
int dataflow_set_interrupt_mask(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (priv->type >= DF_MAX) {
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    df_segment_t *s0 = &blob->segment[DF_SEG_FE];
    df_segment_t *s1 = &blob->segment[DF_SEG_BE];
    uint32_t pipe = 0;
    int ret = 0;
    switch (priv->type) {
    case DF_S1:
    case DF_M1:
        ret = masks(priv->type, blob);
        if (ret != 0) {
            return ret;
        }
        // A raw input skips the front end and goes to back end 1. Both halves of a split DF_M1
        // request pass here, so when the first half starts, the second finds the unit busy and
        // waits on the ready list.
        if (has(r, BI_RAW_YUV)) {
            s1->pipe = 1;
            return push_logged(blob, true);
        }
        tnr_bit(priv, blob);
        raw_only_rule(blob);
        s0->pipe = 0;
        s1->pipe = 0;
        return push_logged(blob, false);
    case DF_S2:
        s0->pipe = 0;
        s1->pipe = 0;
        ret = masks(priv->type, blob);
        if (ret != 0) {
            return ret;
        }
        tnr_bit(priv, blob);
        return push_logged(blob, false);
    case DF_S3:
        s0->pipe = 0;
        s1->pipe = 1;
        ret = masks(priv->type, blob);
        if (ret != 0) {
            return ret;
        }
        return push_logged(blob, false);
    case DF_D1:
        ret = cam_id_to_pipeline(r->cam_id, priv, &pipe);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
            return ret;
        }
        // Called directly and not through masks(), because the request-dependent step below
        // applies to camera 0 alone.
        ret = set_df_irq_mask(priv->type, r, blob->segment);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "set_df_irq_mask(p_df_priv->type, p_req, p_blob->segment)");
            return ret;
        }
        // Folded to 0 or 1, since the push functions pick their unit state and list by this value.
        s0->pipe = pipe != 0 ? 1u : 0u;
        s1->pipe = s0->pipe;
        tnr_bit(priv, blob);
        raw_only_rule(blob);
        if (r->cam_id == 0) {
            set_dynamic_irq_mask(r, s0);
        }
        return push_logged(blob, has(r, BI_RAW_YUV));
    case DF_T2:
        // A raw input to process and a ZSL raw to write are two frames: one
        // request asks for one.
        if (has(r, BI_RAW_YUV) && has(r, BO_YUV_CAP) && has(r, BO_RAW_ZSL)) {
            ISP_LOGE(DF_TAG, "T2 unsurport buffer\n");
            return -1;
        }
        s1->pipe = 0;
        // Sensor raw waits for the single write port's start and end; any other request waits for
        // the events of both pipes together.
        if (!has(r, BO_RAW_SEN)) {
            s1->sof_mask |= 0xa05000u;
            s1->eof_mask |= 0x50a000u;
        } else {
            s1->sof_mask |= EV_W2_1_SOF;
            s1->eof_mask |= EV_W2_1_EOF;
        }
        return push_logged(blob, true);
    case DF_T3:
        ret = cam_id_to_pipeline(r->cam_id, priv, &pipe);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
            return ret;
        }
        s0->pipe = pipe != 0 ? 1u : 0u;
        s1->pipe = s0->pipe;
        if (pipe > 1) {
            ISP_LOGE(DF_TAG, "error pipe_id: %u\n", pipe);
            return -1;
        }
        if (has(r, BO_RAW_SEN)) {
            s1->sof_mask |= pipe == 0 ? 0x1u : 0x4u;
            s1->eof_mask |= pipe == 0 ? 0x2u : 0x8u;
        } else {
            if (!has(r, BI_RAW_YUV) || !has(r, BO_YUV_CAP) || has(r, BO_RAW_ZSL)) {
                ISP_LOGE(DF_TAG, "T3 unsurport buffer\n");
                return -1;
            }
            // Each pipe waits for its own share of DF_T2's events: 0x801000 | 0x204000 is
            // 0xa05000, and 0x402000 | 0x108000 is 0x50a000. A change to one type's masks has to
            // be carried over to the other.
            s1->sof_mask |= pipe == 0 ? 0x801000u : 0x204000u;
            s1->eof_mask |= pipe == 0 ? 0x402000u : 0x108000u;
        }
        return push_logged(blob, true);
    default:
        // DF_M2, DF_M3, DF_D2, DF_D3: built, never started.
        return 0;
    }
}

// Drops the start and end events of front-end outputs whose region is empty. Such an output
// produces no frame, and waiting for its events would keep the front end from completing. The
// regions must already be computed for this camera. A start bit and its end bit go together: an
// empty first crop clears 0x10 from the start mask and 0x20 from the end mask.
void rectify_m1_irq_mask(dataflow_blob_t *blob, uint32_t cam_id)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr || cam_id >= DF_CAM_NUM) {
        return;
    }
    const df_size_t *si = &priv->size_info[cam_id];
    df_segment_t *s0 = &blob->segment[DF_SEG_FE];
    const float tiny = 0.001f;
    if (si->fe_crop1_region[0].w == 0) {
        s0->sof_mask &= ~0x10u;
        s0->eof_mask &= ~0x20u;
    }
    // This width is compared as a floating-point value, so anything below 0.001 counts as empty
    // and not just an exact zero.
    if (si->fe_bas_crop_region[0].w < tiny) {
        s0->sof_mask &= ~0x1u;
        s0->eof_mask &= ~0x2u;
    }
    if (si->fe_crop1_region[1].w == 0) {
        s0->sof_mask &= ~0x40u;
        s0->eof_mask &= ~0x80u;
    }
    if (si->fe_bas_crop_region[1].w < tiny) {
        s0->sof_mask &= ~0x4u;
        s0->eof_mask &= ~0x8u;
    }
}

// ---- crop and preparation ---------------------------------------------------------------------
// The crop of the request's input settings: 0 with the crop in *out, 1
// when they carry none, -1 when the settings cannot be attached.
static int crop_from_settings(dataflow_blob_t *blob, crop_region_t *out)
{
    const req_request_t *r = &blob->req.u.req_request;
    void *buf = vq_buf_map(r->input_setting_buffer, DF_METADATA_BUFFER_SIZE);
    // An unmapped buffer or a missing metadata block counts as "no crop", not as a failure, so the
    // request goes on with the saved crop.
    if (buf == nullptr || blob->p_metadata_addr == nullptr) {
        return 1;
    }
    (void)os_cache_inv(buf, DF_METADATA_BUFFER_SIZE, 1);
    // The cache was invalidated just before, so the container is read as the application processor
    // wrote it and not from stale lines.
    isp_metadata_t *md = isp_metadata_create(buf, DF_METADATA_BUFFER_SIZE);
    if (md == nullptr) {
        ISP_LOGE_AT(DF_TAG, "dataflow_get_size_info", "isp metadata create failed!\n");
        return -1;
    }
    // The blob's own metadata block serves as scratch space for the whole tag.
    uint32_t *block = (uint32_t *)blob->p_metadata_addr;
    int ret = isp_metadata_get(md, DF_CROP_TAG, block, 4, DF_CROP_COUNT);
    if (ret == 0) {
        // The crop is the last four words of the tag: if the count were 8, words 4 to 7 would be
        // copied.
        memcpy(out, &block[DF_CROP_COUNT - 4], sizeof(*out));
    } else {
        ISP_LOGD_AT(DF_TAG, "dataflow_get_size_info", "metadata no crop region info. ret = %d\n", ret);
    }
    (void)isp_metadata_destroy(&md);
    return ret == 0 ? 0 : 1;
}

// A crop the camera takes: an area inside the sensor. One too small for the
// size computation's rounding is still taken, and the computation fails it.
static bool crop_usable(const crop_region_t *c, const df_sensor_info_t *si)
{
    if (c->w == 0 || c->h == 0) {
        return false;
    }
    // The sums are made in 64 bits. With x = 0xffffffff and w = 2 a 32-bit sum would wrap to 1 and
    // pass; here it is 4,294,967,297 and is refused.
    return (uint64_t)c->x + c->w <= si->width && (uint64_t)c->y + c->h <= si->height;
}

// Chooses the crop for this request and leaves the same value in three places: the camera's saved
// crop, the camera's size information and the blob. An unusable candidate does not fail the
// request, which then runs on the saved crop. The camera id must have been checked before, as it
// indexes the per-camera records directly.
int dataflow_get_size_info(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    uint32_t cam = r->cam_id;
    crop_region_t *saved = &priv->crop_region[cam];
    crop_region_t *cand = &priv->size_info[cam].crop_region;
    bool offline_cap = has(r, BI_RAW_YUV) && has(r, BO_YUV_CAP);
    // An offline capture or DF_T2 does not look at the crop set by extended command. Other
    // requests use that crop when there is one, and turn to their own settings when there is none.
    if (offline_cap || priv->type == DF_T2 ||
        extcmd_crop_region_get_data(&priv->extend_cmd[DF_EXTCMD_CROP_REGION], cand) != 0) {
        *cand = *saved;
        // Without a settings buffer the result is 0 and the candidate stays equal to the saved
        // crop, so the comparison below asks for no new preparation.
        const int found = r->input_setting_buffer != 0 ? crop_from_settings(blob, cand) : 0;
        if (found < 0) {
            // Settings the container refuses fail the request.
            return -1;
        }
        if (found > 0) {
            ISP_LOGD(DF_TAG, "old crop_region x = %d, y = %d, w = %d, h = %d\n", (int)saved->x, (int)saved->y,
                     (int)saved->w, (int)saved->h);
            *cand = *saved;
        }
    }
    if (crop_usable(cand, &priv->sensor_info[cam])) {
        ISP_LOGD(DF_TAG, "metadata get crop_region x = %d, y = %d, w = %d, h = %d\n", (int)cand->x, (int)cand->y,
                 (int)cand->w, (int)cand->h);
        // A change of size asks for a new preparation, a change of position alone does not: moving
        // a 2000 x 1500 crop from x = 0 to x = 100 leaves reprepare as it was.
        if (cand->w != saved->w || cand->h != saved->h) {
            blob->reprepare = 1;
        }
        *saved = *cand;
    } else {
        ISP_LOGD(DF_TAG, "invaild crop region parameters, crop_region x = %d, y = %d, w = %d, h = %d\n",
                 (int)cand->x, (int)cand->y, (int)cand->w, (int)cand->h);
        ISP_LOGD(DF_TAG, "old crop_region x = %d, y = %d, w = %d, h = %d\n", (int)saved->x, (int)saved->y,
                 (int)saved->w, (int)saved->h);
        *cand = *saved;
    }
    blob->crop_region = *saved;
    // The zoom flag is refreshed just for blobs that prepare anew. It is 0 when the crop covers
    // the whole sensor from its origin, and 1 otherwise.
    if (blob->reprepare != 0) {
        const df_sensor_info_t *si = &priv->sensor_info[cam];
        bool full = saved->x == 0 && saved->y == 0 && saved->w == si->width && saved->h == si->height;
        priv->dzoom = full ? 0u : 1u;
        if (full) {
            ISP_LOGD(DF_TAG, "<non-dzoom:%d,%d,%d,%d>\n", (int)saved->x, (int)saved->y, (int)saved->w, (int)saved->h);
        } else {
            ISP_LOGD(DF_TAG, "<dzoom:%d,%d,%d,%d>\n", (int)saved->x, (int)saved->y, (int)saved->w, (int)saved->h);
        }
    }
    return 0;
}

// Copies the bit pattern, where a cast would convert the value: 1.0f becomes 0x3f800000 and not 1.
static uint32_t float_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Fills the words 0 to 17 of fd_para from the camera's sizes, so those must be computed for this
// request first. Words 3, 12 and 13 carry float bit patterns and the others are integers; a reader
// has to keep to this order.
int dataflow_set_fd_para_size(dataflow_blob_t *blob, uint32_t cam_id)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr || cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t pipe = 0;
    int ret = cam_id_to_pipeline(cam_id, priv, &pipe);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const df_size_t *si = &priv->size_info[cam_id];
    const stream_cfg_t *sc = priv->stream_cfg[cam_id];
    uint32_t *w = blob->fd_para;
    w[0] = 1;
    // The cast through int32_t drops the fraction and keeps the sign: -3.7 becomes -3, stored as
    // 0xfffffffd. Converting a negative float straight to an unsigned type is undefined in C++.
    w[1] = (uint32_t)(int32_t)si->fe_bas_crop_region[pipe].x;
    w[2] = (uint32_t)(int32_t)si->fe_bas_crop_region[pipe].y;
    // 262144 is 2 to the power 18: an increment of 524288 gives 0.5. A zero increment gives 0.0,
    // which avoids a division by zero.
    w[3] = float_bits(si->bas_inc[0] != 0 ? 262144.0f / (float)si->bas_inc[0] : 0.0f);
    w[4] = si->prev_crop2_region.x;
    w[5] = si->prev_crop2_region.y;
    w[6] = si->prev_crop2_region.w;
    w[7] = si->prev_crop2_region.h;
    w[8] = (uint32_t)(int32_t)si->prev_yuvsc_crop_region.x;
    w[9] = (uint32_t)(int32_t)si->prev_yuvsc_crop_region.y;
    w[10] = (uint32_t)(int32_t)si->prev_yuvsc_crop_region.w;
    w[11] = (uint32_t)(int32_t)si->prev_yuvsc_crop_region.h;
    w[12] = float_bits(si->yuvsc4p_hinc);
    // Without a video stream the video words repeat the preview's scale and size, so they are
    // filled in either case.
    bool video = sc[BO_YUV_VID].width != 0 && sc[BO_YUV_VID].height != 0;
    w[13] = float_bits(video ? si->yuvsc4v_hinc : si->yuvsc4p_hinc);
    w[14] = sc[BO_YUV_PRE].width;
    w[15] = sc[BO_YUV_PRE].height;
    w[16] = video ? sc[BO_YUV_VID].width : sc[BO_YUV_PRE].width;
    w[17] = video ? sc[BO_YUV_VID].height : sc[BO_YUV_PRE].height;
    return 0;
}

// Works out everything the blob needs before hardware is touched. The order matters: the crop
// feeds the size computation, and the sizes feed the face-detection words, the masks and the
// table. A failing step returns at once with prepared still 0, and the blob must not be started.
int dataflow_blob_prepare(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Reached for the halves of a split DF_M1 request, which dataflow_on_request has already
    // prepared. Returning 0 lets the push go on without filling the table a second time.
    if (blob->prepared != 0) {
        ISP_LOGE(DF_TAG, "p blob is prepared!\n");
        return 0;
    }
    const req_request_t *r = &blob->req.u.req_request;
    uint32_t cam = r->cam_id;
    int ret = dataflow_get_size_info(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_size_info(p_blob)");
        return ret;
    }
    // Later steps read the results through the camera's size information, which holds one set per
    // camera and not one per blob.
    ret = dataflow_calc_size_info(cam, blob->vstab_enable);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_calc_size_info(cam_id, p_blob->vstab_enable)");
        return ret;
    }
    if (is_superzoom_mode()) {
        blob->sz_crop = 1;
    }
    if (!df_d1_secondary(blob)) {
        ret = dataflow_set_fd_para_size(blob, cam);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_set_fd_para_size(p_blob, cam_id)");
            return ret;
        }
        // Copied into the blob because another request of this camera may overwrite the shared
        // sizes before the blob gets to the back end.
        if (has(r, BO_YUV_PRE) || has(r, BO_YUV_VID)) {
            blob->prev_be_work_size = priv->size_info[cam].prev_be_work_size;
        }
    }
    // The masks were set before the regions were known, so they are corrected now. Raw-input
    // requests of this type go through their own path in dataflow_on_request.
    if (priv->type == DF_M1 && !has(r, BI_RAW_YUV)) {
        rectify_m1_irq_mask(blob, cam);
    }
    ret = dataflow_static_config_all(g_df, r, blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_static_config_all(g_df, p_req, p_blob)");
        return ret;
    }
    if (g_flag[DF_FLAG_FD] != 0 && has(r, BO_YUV_PRE)) {
        ret = dataflow_static_config_fd(priv, r, blob);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_static_config_fd(p_df_priv, p_req, p_blob)");
            return ret;
        }
    }
    ret = dataflow_config_algo(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_config_algo(p_blob)");
        return ret;
    }
    ret = dataflow_config_external_buffer(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_config_external_buffer(p_blob)");
        return ret;
    }
    ret = dataflow_config_internal_buffer(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_config_internal_buffer(p_blob)");
        return ret;
    }
    // The hook runs last, on a table that no later step of the preparation changes.
    cvdr_config_hook(&blob->p_cfg_tab->cvdr_cfg);
    blob->prepared = 1;
    return 0;
}

// ---- hardware ------------------------------------------------------------------------------------
int dataflow_config_hardware(dataflow_blob_t *blob, uint32_t segment)
{
    if (blob == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    if (segment > DF_SEG_BE) {
        ISP_LOGE(DF_TAG, "input segment_num invalid\n");
        return -1;
    }
    hw_modules_t *hw = get_hardware_modules();
    // The units named in the segment's mask are programmed in the order front ends, back ends,
    // scalers. The first failure ends the run and leaves the earlier units programmed.
    uint32_t m = blob->segment[segment].hw_mask;
    cfg_tab_t *t = blob->p_cfg_tab;
    int ret = 0;
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        // Shifting works because the second unit's bit must directly follow the first one's; the
        // back-end loop relies on the same layout.
        if ((m & (HW_MASK_FE1 << i)) == 0) {
            continue;
        }
        ISP_LOGD(DF_TAG, "%s", i == 0 ? "config fe1\n" : "config fe2\n");
        isp_aggregate_dev *dev = hw != nullptr ? hw->fe_dev[i] : nullptr;
        const front_end_ops *ops = dev != nullptr ? static_cast<const front_end_ops *>(dev->ops) : nullptr;
        // A missing device or operation gives 1, so a unit that was asked for but does not exist
        // fails the frame and is not skipped.
        ret = ops != nullptr && ops->do_config != nullptr ? ops->do_config(dev, &t->fe_cfg[i]) : 1;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, i == 0 ? "DEV->fe_dev[0]->ops->do_config(DEV->fe_dev[0], &p_blob->p_cfg_tab->fe_cfg[0])"
                                          : "DEV->fe_dev[1]->ops->do_config(DEV->fe_dev[1], &p_blob->p_cfg_tab->fe_cfg[1])");
            return ret;
        }
    }
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        if ((m & (HW_MASK_BE1 << i)) == 0) {
            continue;
        }
        ISP_LOGD(DF_TAG, "%s", i == 0 ? "config be1\n" : "config be2\n");
        // A blob without a TNR port has no history to work with. The bypass is written into the
        // table before do_config passes that table to the unit.
        if (i == 0 && blob->tnr_port == 0) {
            (void)cfg_tab_set_tnr_bypass(t, 1);
        }
        isp_aggregate_dev *dev = hw != nullptr ? hw->be_dev[i] : nullptr;
        const back_end_ops *ops = dev != nullptr ? static_cast<const back_end_ops *>(dev->ops) : nullptr;
        ret = ops != nullptr && ops->do_config != nullptr ? ops->do_config(dev, &t->be_cfg[i]) : 1;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, i == 0 ? "DEV->be_dev[0]->ops->do_config(DEV->be_dev[0], &p_blob->p_cfg_tab->be_cfg[0])"
                                          : "DEV->be_dev[1]->ops->do_config(DEV->be_dev[1], &p_blob->p_cfg_tab->be_cfg[1])");
            return ret;
        }
    }
    // One mask bit stands for all the scalers, so each of them must have a valid entry in the
    // table.
    if ((m & HW_MASK_SCALER) != 0) {
        ISP_LOGD(DF_TAG, "config scaler\n");
        for (uint32_t i = 0; i < SCALER_NUM; i++) {
            scaler_dev_t *dev = hw != nullptr ? hw->scaler_dev[i] : nullptr;
            ret = dev != nullptr && dev->ops != nullptr && dev->ops->do_config != nullptr
                      ? dev->ops->do_config(dev, &t->scaler_cfg[i])
                      : 1;
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "DEV->scaler_dev[i]->ops->do_config(DEV->scaler_dev[i], &p_blob->p_cfg_tab->scaler_cfg[i])");
                return ret;
            }
        }
    }
    return 0;
}

// Each router fifo has four bits in the go word. Camera 0 sets three of them and the other cameras
// one: camera 0 on fifo 0 gives 0x7, and camera 2 on fifo 1 gives 0x10. The bits are ORed into
// *go, so the caller starts from 0.
int dataflow_cal_go_bit(uint32_t *go, uint32_t cam_id, uint32_t stream)
{
    (void)stream;
    if (go == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t fifo = 0;
    int ret = dataflow_get_sr_fifo_index(cam_id, &fifo);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_sr_fifo_index(cam_id, &fifo_index)");
        return ret;
    }
    if (cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "input param invalid!, cam_id = %d\n", (int)cam_id);
        return -1;
    }
    *go |= (cam_id == 0 ? 7u : 1u) << (4u * fifo);
    return 0;
}

// The stream router's go for the blob, for the start `func`.
static int sr_go(const dataflow_blob_t *blob, const char *func)
{
    uint32_t cam = blob->req.u.req_request.cam_id;
    ISP_LOGD_AT(DF_TAG, func, "sr_dev->ops->go, frame_num = %d, cam_id = %d\n", (int)blob->frame_num, (int)cam);
    uint32_t go = 0;
    int ret = dataflow_cal_go_bit(&go, cam, 0);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_cal_go_bit(&go_bit, cam_id, 0)");
        return ret;
    }
    hw_modules_t *hw = get_hardware_modules();
    sr_dev_t *sr = hw != nullptr ? hw->sr_dev : nullptr;
    ret = sr != nullptr && sr->ops != nullptr && sr->ops->go != nullptr ? sr->ops->go(go) : 1;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "DEV->sr_dev->ops->go(go_bit)");
    }
    return ret;
}

// Passes the blob's port table to the device. The name in func is used for logging, so that an
// error shows which start failed.
static int cvdr_config(dataflow_blob_t *blob, const char *func)
{
    hw_modules_t *hw = get_hardware_modules();
    cvdr_dev_t *cvdr = hw != nullptr ? hw->cvdr_dev : nullptr;
    int ret = cvdr != nullptr && cvdr->ops != nullptr && cvdr->ops->do_config != nullptr
                  ? cvdr->ops->do_config(cvdr, &blob->p_cfg_tab->cvdr_cfg)
                  : 1;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "DEV->cvdr_dev->ops->do_config(DEV->cvdr_dev, &p_blob->p_cfg_tab->cvdr_cfg)");
    }
    return ret;
}

int dataflow_fe_algo_step(dataflow_blob_t *blob)
{
    dataflow_algo_t *algo = df_algo();
    uint32_t cam = blob->req.u.req_request.cam_id;
    algo_mgr_hd_t hd = algo != nullptr ? algo->algo_mgr_hd[cam] : nullptr;
    // A changed crop size needs a full algorithm preparation, which works from the back-end
    // environment. Otherwise just the table is updated for this frame.
    if (blob->reprepare != 0) {
        return algo_mgr_prepare(hd, &blob->be_env, blob->instance, blob->flow);
    }
    algo_env_t env = {};
    env.process_type = blob->fe_env.process_type;
    // The pipes of both stages are joined, so that one call updates the table for the front end
    // and the back end.
    env.pipe_selection = blob->fe_env.pipe_selection | blob->be_env.pipe_selection;
    // The answer tells a full copy (1) from a partial one (0); the frame goes on either way.
    (void)algo_mgr_update_cfg_tab(hd, blob->frame_num, blob->instance, blob->flow, &env, blob->p_cfg_tab);
    return 0;
}

// Programs the front-end segment of a prepared blob. The caller puts the blob on the work list and
// marks the unit active, and does so only after a return of 0.
int dataflow_fe_start(dataflow_blob_t *blob, const char *func)
{
    df_priv_t *priv = df_priv();
    int ret = dataflow_config_hardware(blob, DF_SEG_FE);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_config_hardware(p_blob, 0)");
        return ret;
    }
    ret = dataflow_config_fbcraw(blob, priv);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_config_fbcraw(p_blob, p_df_priv)");
        return ret;
    }
    ret = dataflow_set_fe_raw_to_use(blob);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_set_fe_raw_to_use(p_blob)");
        return ret;
    }
    // Comes after the raw steps, which work on the same blob: a port entry changed later would not
    // reach the device.
    ret = cvdr_config(blob, func);
    if (ret != 0) {
        return ret;
    }
    // The go is issued last, because sensor data may arrive as soon as the router is released and
    // the units and ports must be ready for it.
    if ((blob->segment[DF_SEG_FE].hw_mask & HW_MASK_SR_START) != 0) {
        ret = sr_go(blob, func);
        if (ret != 0) {
            return ret;
        }
        priv->go_issued = 1;
    }
    return 0;
}

// Starts the blob on its front end, or parks it if that unit is busy. Any failure happens before
// the blob is put on a list, so the caller can release it without unlinking it.
int dataflow_push_to_fe(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    uint32_t cam = r->cam_id;
    // A pending flush is logged and nothing more; the request still goes on.
    if (priv->flush_type[cam] != FLUSH_NONE) {
        ISP_LOGE(DF_TAG, "df has been flushed, this request is dangerous!\n");
    }
    // A request with no front-end unit and no sensor-fed stream (a capture
    // buffer with no raw input beside it) would hold the front end for a
    // start of frame that never comes, and every request and flush behind
    // it with it: it fails here and its caller answers it.
    if ((blob->segment[DF_SEG_FE].hw_mask & (HW_MASK_FE1 | HW_MASK_FE2 | HW_MASK_SR_START)) == 0) {
        ISP_LOGE(DF_TAG, "frame_num = %d, no front end work for the request\n", (int)blob->frame_num);
        return -1;
    }
    uint32_t fe = blob->segment[DF_SEG_FE].pipe == 1 ? 1u : 0u;
    // The blob is parked unprepared. Whoever takes it off the ready list has to run the same steps
    // as below: prepare, ports, algorithm step, start.
    if (df_fe_state(fe) != DF_UNIT_IDLE) {
        list_add_tail(&blob->node, &priv->fe_ready_list[fe]);
        ISP_LOGD(DF_TAG, "frame_num = %d, fe %d add to ready list\n", (int)blob->frame_num, (int)fe);
        return 0;
    }
    int ret = dataflow_blob_prepare(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_blob)");
        return ret;
    }
    ret = dataflow_set_fe_port(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_set_fe_port(p_blob)");
        return ret;
    }
    // Needs the preparation done before it, since reprepare is settled there and the table it
    // updates is filled there.
    ret = dataflow_fe_algo_step(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, blob->reprepare != 0
                                   ? "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &p_blob->be_env, p_blob->instance, p_blob->flow)"
                                   : "algo_mgr_update_cfg_tab(p_algo->algo_mgr_hd[cam_id], ...)");
        return ret;
    }
    ret = dataflow_fe_start(blob, __func__);
    if (ret != 0) {
        return ret;
    }
    // The settings are handed to the algorithms after the start, when this frame's table has
    // already gone to the hardware. For the same reason a failure here is logged and does not fail
    // the frame.
    if (r->input_setting_buffer != 0 && !df_d1_secondary(blob)) {
        void *buf = vq_buf_map(r->input_setting_buffer, DF_METADATA_BUFFER_SIZE);
        (void)os_cache_inv(buf, DF_METADATA_BUFFER_SIZE, 1);
        isp_metadata_t *md = buf != nullptr ? isp_metadata_create(buf, DF_METADATA_BUFFER_SIZE) : nullptr;
        // Settings the container refuses are left alone; the frame runs on
        // the settings the algorithms have.
        if (md == nullptr) {
            ISP_LOGE(DF_TAG, "isp metadata create failed!\n");
        } else {
            dataflow_algo_t *algo = df_algo();
            if (algo_mgr_process_tag(algo != nullptr ? algo->algo_mgr_hd[cam] : nullptr, md) != 0) {
                ISP_LOG_FAILED(DF_TAG, "algo_mgr_process_tag(p_algo->algo_mgr_hd[cam_id], p_metadata)");
            }
            (void)isp_metadata_destroy(&md);
        }
    }
    // Once on the work list the blob belongs to the running front end, and the active state makes
    // the next push park its blob.
    list_add_tail(&blob->node, &priv->fe_work_list[fe]);
    df_set_fe_state(fe, DF_UNIT_ACTIVE);
    ISP_LOGD(DF_TAG, "frame_num = %d, fe %d go to ACTIVE\n", (int)blob->frame_num, (int)fe);
    return 0;
}

static int dataflow_scaler3_bypass(dataflow_blob_t *blob)
{
    (void)blob;
    return 0;
}

// Programs the back-end segment from the blob's table. It does not prepare the blob, so the table
// must be filled before, either by the front-end push or by dataflow_push_to_be.
int dataflow_be_start(dataflow_blob_t *blob, uint32_t be_idx, const char *func)
{
    int ret = dataflow_set_be_port(blob);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_set_be_port(p_blob)");
        return ret;
    }
    ret = dataflow_config_hardware(blob, DF_SEG_BE);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_config_hardware(p_blob, 1)");
        return ret;
    }
    ret = dataflow_scaler3_bypass(blob);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_scaler3_bypass(p_blob)");
        return ret;
    }
    ret = dataflow_config_fbdraw(blob);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_config_fbdraw(p_blob)");
        return ret;
    }
    ret = dataflow_config_fbcdyuv(blob, be_idx);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_config_fbcdyuv(p_blob, be_index)");
        return ret;
    }
    ret = cvdr_config(blob, func);
    if (ret != 0) {
        return ret;
    }
    // This bit is set in the back-end segment for sensor raw requests of DF_T2 and DF_T3, which
    // have no front-end start to issue the go. As in the front end, the go follows the port
    // configuration.
    if ((blob->segment[DF_SEG_BE].hw_mask & HW_MASK_SR_START) != 0) {
        return sr_go(blob, func);
    }
    return 0;
}

// Back-end blobs prepared when the back end takes them: offline captures
// and the raw-input types.
bool df_be_prepares(const dataflow_blob_t *blob)
{
    // Other blobs reach the back end after a front-end run, which prepared them already.
    df_priv_t *priv = df_priv();
    const req_request_t *r = &blob->req.u.req_request;
    return (has(r, BI_RAW_YUV) && has(r, BO_YUV_CAP)) ||
           (priv != nullptr && (priv->type == DF_T2 || priv->type == DF_T3));
}

// Mirrors dataflow_push_to_fe for the back end: start if idle, park if busy. On failure the blob
// is on no list and stays with the caller.
int dataflow_push_to_be(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Any value other than 1 counts as back end 0, so the index fits the two units.
    uint32_t be = blob->segment[DF_SEG_BE].pipe == 1 ? 1u : 0u;
    if (df_be_state(be) != DF_UNIT_IDLE) {
        list_add_tail(&blob->node, &priv->be_ready_list[be]);
        ISP_LOGD(DF_TAG, "cam_id = %d, frame_num = %d, be %d add to ready list\n",
                 (int)blob->req.u.req_request.cam_id, (int)blob->frame_num, (int)be);
        return 0;
    }
    // A blob that cannot be prepared is not started on a table half filled.
    if (df_be_prepares(blob)) {
        int ret = dataflow_blob_prepare(blob);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_blob)");
            return ret;
        }
    }
    int ret = dataflow_be_start(blob, be, __func__);
    if (ret != 0) {
        return ret;
    }
    list_add_tail(&blob->node, &priv->be_work_list[be]);
    df_set_be_state(be, DF_UNIT_ACTIVE);
    ISP_LOGD(DF_TAG, "frame_num = %d, be %d go to ACTIVE\n", (int)blob->frame_num, (int)be);
    return 0;
}

// ---- request -----------------------------------------------------------------------------------
// Every byte the ports will move for the request's buffers, and its
// metadata buffers, lie in the application processor's windows (the same
// check the transport makes of its rings).
static bool extent_mapped(uint32_t fs, uint64_t bytes, uint64_t last)
{
    // With no byte count known, at least the start address must lie in a window.
    if (bytes == 0u) {
        return vq_buf_map(fs, 1) != nullptr;
    }
    // The end is checked before the count is narrowed to 32 bits. A plane at 0xfffff000 whose last
    // is 0x100000fff is refused, as is one whose last lies below its start.
    return last <= 0xffffffffu && last >= fs && vq_buf_map(fs, (uint32_t)bytes) != nullptr;
}

static bool request_buffers_ok(const req_request_t *r, const df_priv_t *priv)
{
    for (uint32_t k = 0; k < BUF_USAGE_MAX; k++) {
        if (r->buffers[k] == 0) {
            continue;
        }
        cvdr_extent_t x;
        // No extent means that no port moves this buffer, so there is nothing to check.
        if (dataflow_buffer_extents(priv, r, k, &x) == 0u) {
            continue;
        }
        for (uint32_t p = 0; p < x.planes; p++) {
            if (!extent_mapped(x.fs[p], x.bytes[p], x.last[p])) {
                ISP_LOGE_AT(DF_TAG, ON_REQUEST_OP, "request buffer %s = 0x%x outside the mapped windows\n",
                            buf_usage_name[k], r->buffers[k]);
                return false;
            }
        }
    }
    // Both metadata buffers are optional, but one that is given must be mapped over its full size,
    // because later code reads or writes it as a whole container.
    const uint32_t md[2] = {r->input_setting_buffer, r->output_metadata_buffer};
    for (uint32_t a : md) {
        if (a != 0 && vq_buf_map(a, DF_METADATA_BUFFER_SIZE) == nullptr) {
            ISP_LOGE_AT(DF_TAG, ON_REQUEST_OP, "request metadata buffer 0x%x outside the mapped windows\n", a);
            return false;
        }
    }
    return true;
}

// A request refused before it is built: no buffer at all, or a buffer for
// a stream the use case left unset that a port would move with that size.
// The JPEG streams reach no port: a JPEG job's encoder checks its own sizes.
static bool request_streams_ok(const req_request_t *r, const df_priv_t *priv)
{
    // Stays false if all buffer words are 0, and such a request is refused. The camera id must be
    // checked before the call, since it indexes stream_cfg.
    bool any = false;
    for (uint32_t k = 0; k < BUF_USAGE_MAX; k++) {
        if (r->buffers[k] == 0) {
            continue;
        }
        any = true;
        const stream_cfg_t *sc = &priv->stream_cfg[r->cam_id][k];
        // Both dimensions must be set: 1920 x 0 counts as not configured. The raw usages and the
        // two JPEG usages pass without a size.
        bool set = (sc->width != 0 && sc->height != 0) || k == BO_RAW_SEN || k == BO_RAW_ZSL || k == BI_RAW_YUV ||
                   k == BI_YUV_JPG || k == BO_JPG_CAP;
        if (!set) {
            ISP_LOGE_AT(DF_TAG, ON_REQUEST_OP, "request buffer %s for a stream not configured\n", buf_usage_name[k]);
            return false;
        }
    }
    if (!any) {
        ISP_LOGE_AT(DF_TAG, ON_REQUEST_OP, "request without buffer\n");
    }
    return any;
}

// A request that cannot go on after its blob was built: its blocks go back,
// it leaves any queue and is answered with -1 once (by the blob that answers
// the request).
static void request_abort(dataflow_blob_t *blob, dataflow_blob_t *right)
{
    dataflow_blob_t *b[2] = {blob, right};
    for (dataflow_blob_t *x : b) {
        if (x == nullptr) {
            continue;
        }
        // A null next pointer means the node was never queued, the poison value that it was
        // already removed, and a pointer to itself that it stands alone. Unlinking a node in one
        // of the first two states would write through a bad pointer.
        if (x->node.next != nullptr && x->node.next != LIST_POISON_NEXT && x->node.next != &x->node) {
            list_del(&x->node);
        }
        x->status = DF_STATUS_FAILED;
    }
    // The right half is released first and without an answer, then the left one with it, so the
    // application processor gets a single reply for the request.
    if (right != nullptr) {
        blob->right_half = 0;   // the left answers for both
        dataflow_release_blob(right, false, ON_REQUEST_OP);
    }
    dataflow_release_blob(blob, true, ON_REQUEST_OP);
}

// Answers -1 a request that got no blob, with the raw-invalid word a blob
// would have carried.
static void refuse_request(isp_msg_t *msg)
{
    const dataflow_callback_t *cb = g_df != nullptr ? g_df->p_cb : nullptr;
    if (cb != nullptr && cb->on_buffer_done != nullptr) {
        // The last argument is 1 when the request carries no ZSL raw buffer and 0 when it does.
        cb->on_buffer_done(msg, (int32_t)DF_STATUS_FAILED, has(&msg->u.req_request, BO_RAW_ZSL) ? 0u : 1u);
    }
}

// A return of 0 means the work is started or queued and the answer follows later. From the stream
// check onward, a nonzero return means the request has already been answered with -1, and the
// caller must not answer it again.
int dataflow_on_request(isp_msg_t *msg)
{
    df_priv_t *priv = df_priv();
    if (msg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (get_perf_power() > 0) {
        ISP_LOGI(DF_TAG, "before request cpunow = %d, cpuavg = %d\n", (int)KRX_CpupNow(), (int)KRX_CpupAvg());
    }
    const req_request_t *r = &msg->u.req_request;
    dump_request(r);
    uint32_t cam = r->cam_id;
    // From here on the camera id indexes per-camera arrays, so it is checked before the lookups.
    if (cam >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "input param invalid!, cam_id = %d\n", (int)cam);
        return -1;
    }
    uint32_t pipe = 0, instance = 0;
    // The pipe itself is not used further down; the lookup serves to turn away a camera that no
    // pipe carries.
    int ret = cam_id_to_pipeline(cam, priv, &pipe);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    ret = cam_id_to_instance(cam, priv, &instance);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_instance(cam_id, p_df_priv, &instance)");
        return ret;
    }
    // Refused before a blob is taken: answered -1 at once, as a request that
    // gets no blob is (the application processor holds its buffers until then).
    if (!request_streams_ok(r, priv) || !request_buffers_ok(r, priv)) {
        refuse_request(msg);
        return -1;
    }
    bool jpeg = has(r, BI_YUV_JPG) && has(r, BO_JPG_CAP);
    // A JPEG job takes the encoder only: a raw input beside it splits nothing.
    bool two_stripe = priv->type == DF_M1 && has(r, BI_RAW_YUV) && !jpeg;
    // An online request beyond the slots in flight would be built over the
    // oldest one; the build refuses a busy slot, and the request is answered
    // -1 at once: the application processor holds its buffers until then.
    dataflow_blob_t *blob = dataflow_build_blob(msg, 0, cam, instance);
    if (blob == nullptr) {
        ISP_LOGE(DF_TAG, "fail to get a new blob!\n");
        refuse_request(msg);
        return -1;
    }
    dataflow_blob_t *right = nullptr;
    if (two_stripe) {
        // Both halves are built from the same message; index 1 marks the second one.
        right = dataflow_build_blob(msg, 1, cam, instance);
        if (right == nullptr) {
            ISP_LOGE(DF_TAG, "fail to alloc second blob for M1 dataflow!\n");
            // The left half already holds its slot and blocks, so it goes through the abort, which
            // releases them and sends the answer.
            request_abort(blob, nullptr);
            return -1;
        }
    }
    // A JPEG job needs no unit or event masks and enters no unit's list; the encoder's callback
    // finishes it.
    if (jpeg) {
        ret = dataflow_jpg_encode(blob);
        if (ret != 0) {
            request_abort(blob, nullptr);
        }
        return ret;
    }
    if (!two_stripe) {
        // The hardware mask comes first because the next call pushes the blob, and the push reads
        // that mask.
        ret = dataflow_set_hardware_mask(blob);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_set_hardware_mask(p_blob)");
        } else {
            ret = dataflow_set_interrupt_mask(blob);
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "dataflow_set_interrupt_mask(p_blob)");
            }
        }
        if (ret != 0) {
            request_abort(blob, nullptr);
        }
        return ret;
    }

    uint32_t t0 = os_get_ms();
    // From here each step runs only while ret is 0, and failed names the last step that ran, so
    // the log at the end shows the one that broke. A new step has to set both. Crop and sizes are
    // computed once, since the two halves share the camera's records.
    ret = dataflow_get_size_info(blob);
    const char *failed = "dataflow_get_size_info(p_blob)";
    if (ret == 0) {
        ret = dataflow_calc_size_info(cam, blob->vstab_enable);
        failed = "dataflow_calc_size_info(cam_id, p_blob->vstab_enable)";
    }
    if (ret == 0) {
        rectify_m1_irq_mask(blob, cam);
        rectify_m1_irq_mask(right, cam);
        ret = dataflow_static_config_all(g_df, r, blob);
        failed = "dataflow_static_config_all(g_df, p_req, p_blob)";
    }
    if (ret == 0) {
        ret = dataflow_static_config_all(g_df, r, right);
        failed = "dataflow_static_config_all(g_df, p_req, p_right_blob)";
    }
    if (ret == 0) {
        // The algorithms are configured for the right half alone; the block below carries their
        // results over to the left.
        ret = dataflow_config_algo(right);
        failed = "dataflow_config_algo(p_right_blob)";
    }
    if (ret == 0) {
        // The right half's settings for its first back end become the left half's settings for its
        // second one, so both halves are processed with the same colour, noise and sharpness
        // values. This must follow dataflow_config_algo, which works on the right half's table.
        cfg_tab_be_t *dst = &blob->p_cfg_tab->be_cfg[1];
        const cfg_tab_be_t *src = &right->p_cfg_tab->be_cfg[0];
        dst->awbgain_cfg = src->awbgain_cfg;
        dst->gcd_cfg = src->gcd_cfg;
        dst->cc_cfg = src->cc_cfg;
        dst->drc_cfg = src->drc_cfg;
        dst->gamma_cfg = src->gamma_cfg;
        dst->ce_cfg = src->ce_cfg;
        dst->yuvnf_cfg = src->yuvnf_cfg;
        dst->sharpen_cfg = src->sharpen_cfg;
        ret = dataflow_config_external_buffer(blob);
        failed = "dataflow_config_external_buffer(p_blob)";
    }
    if (ret == 0) {
        ret = dataflow_config_internal_buffer(blob);
        failed = "dataflow_config_internal_buffer(p_blob)";
    }
    if (ret == 0) {
        ret = dataflow_config_external_buffer(right);
        failed = "dataflow_config_external_buffer(p_right_blob)";
    }
    if (ret == 0) {
        ret = dataflow_config_internal_buffer(right);
        failed = "dataflow_config_internal_buffer(p_right_blob)";
    }
    if (ret == 0) {
        cvdr_config_hook(&blob->p_cfg_tab->cvdr_cfg);
        cvdr_config_hook(&right->p_cfg_tab->cvdr_cfg);
        // Set before the pushes below, so that dataflow_blob_prepare finds the halves done and
        // leaves their tables alone.
        blob->prepared = 1;
        right->prepared = 1;
        ret = dataflow_set_hardware_mask(blob);
        failed = "dataflow_set_hardware_mask(p_blob)";
    }
    if (ret == 0) {
        ret = dataflow_set_hardware_mask(right);
        failed = "dataflow_set_hardware_mask(p_right_blob)";
    }
    if (ret == 0) {
        // This push may start the hardware at once, so by now the right half must be fully
        // prepared too. Pushing the left half first also sets the order in which the two run.
        ret = dataflow_set_interrupt_mask(blob);
        failed = "dataflow_set_interrupt_mask(p_blob)";
    }
    if (ret == 0) {
        ret = dataflow_set_interrupt_mask(right);
        failed = "dataflow_set_interrupt_mask(p_right_blob)";
    }
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, failed);
        // The left half may already be on a list when the right one fails, which is why the abort
        // unlinks both before releasing them.
        request_abort(blob, right);
        return ret;
    }
    ISP_LOGE(DF_TAG, "raw2yuv rquest cost %d\n", (int)(os_get_ms() - t0));
    return 0;
}

// ---- pools -------------------------------------------------------------------------------------
static uint32_t pool_out(const mem_pool_t *pool)
{
    if (pool == nullptr) {
        return 0;
    }
    uint32_t free_n = 0;
    // Stopping at pool->count ends the walk even if the list does not lead back to its head. With
    // 8 blocks and 5 on the free list the result is 3.
    for (const list_node *p = pool->free_list.next; p != &pool->free_list && free_n < pool->count; p = p->next) {
        free_n++;
    }
    return pool->count - free_n;
}

// Adds up the blocks taken from the seven pools and not yet returned. A pool that does not exist
// counts as 0, so the sum is also 0 before the pools are created and after they are destroyed.
uint32_t dataflow_mp_blocks_out(void)
{
    dataflow_mp_t *mp = df_mp();
    if (mp == nullptr) {
        return 0;
    }
    const mem_pool_t *pools[] = {mp->internal, mp->stat3a, mp->cfg_tab, mp->update_tab,
                                 mp->pdaf, mp->metadata, mp->depthisp_meta};
    uint32_t n = 0;
    for (const mem_pool_t *p : pools) {
        n += pool_out(p);
    }
    return n;
}
