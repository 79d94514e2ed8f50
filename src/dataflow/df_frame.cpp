/*
 * Drives each frame through the front and back ends from their interrupt events. An event is
 * routed to a segment, picks the first blob of that unit's work list and is gathered in the blob's
 * status word until the whole mask has arrived. Start of frame then moves the next ready blob,
 * prepared, behind the running one; end of frame reports to the algorithm manager, starts that
 * next blob and passes the finished one to the back end or answers it. The unit states, the ready
 * and work lists and the pending flush are shared by all these steps, so their order matters.
 */
#include "dataflow/df_frame.h"

#include <cstring>

#include "dataflow/dataflow_memmap.h"
#include "dataflow/df_default.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_request.h"
#include "devices/depthisp_dev.h"
#include "drivers/fd.h"
#include "msg/hw_modules.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/isr_manager.h"
#include "platform/share_para.h"
#include "rtos/arch/hw_io.h"

#define DF_TAG "dataflow"

#define DF_STAT_BIT_FE1 EV_STAT3A1_EOF
#define DF_DIS_RATIO_DEFAULT 0.1f
#define DF_DIS_RATIO_MAX 0.2f

// Microsecond marks of one front-end end of frame: notify_fe_eof before the handler runs,
// do_config once the next frame has been dealt with, notify_stat3a just before the statistics
// message.
uint32_t notify_fe_eof;
uint32_t do_config;
uint32_t notify_stat3a;

// ACTIVE means a frame runs with nothing lined up, SOF_DONE that the following frame already waits
// second in the work list, IDLE that the unit has nothing to do. The end-of-frame handlers choose
// their path by this state.
static uint32_t s_fe_state[DF_PIPE_NUM];
static uint32_t s_be_state[DF_PIPE_NUM];

// A unit number out of range reads as idle, and the setters below ignore it, so callers need no
// check of their own.
uint32_t df_fe_state(uint32_t fe)
{
    return fe < DF_PIPE_NUM ? s_fe_state[fe] : DF_UNIT_IDLE;
}
uint32_t df_be_state(uint32_t be)
{
    return be < DF_PIPE_NUM ? s_be_state[be] : DF_UNIT_IDLE;
}
void df_set_fe_state(uint32_t fe, uint32_t state)
{
    if (fe < DF_PIPE_NUM) {
        s_fe_state[fe] = state;
    }
}
void df_set_be_state(uint32_t be, uint32_t state)
{
    if (be < DF_PIPE_NUM) {
        s_be_state[be] = state;
    }
}
void df_set_pipe_idle(uint32_t pipe)
{
    df_set_fe_state(pipe, DF_UNIT_IDLE);
    df_set_be_state(pipe, DF_UNIT_IDLE);
}

static inline bool has(const dataflow_blob_t *b, uint32_t usage)
{
    return b->req.u.req_request.buffers[usage] != 0;
}
static inline uint32_t cam_of(const dataflow_blob_t *b)
{
    return b->req.u.req_request.cam_id;
}
static inline bool flush_pending(uint32_t cam)
{
    df_priv_t *priv = df_priv();
    return priv != nullptr && cam < DF_CAM_NUM && priv->flush_type[cam] != FLUSH_NONE;
}
static inline bool is_t_type(uint32_t type)
{
    return type == DF_T2 || type == DF_T3;
}
static algo_mgr_hd_t handle_of(uint32_t cam)
{
    dataflow_algo_t *algo = df_algo();
    return algo != nullptr && cam < DF_CAM_NUM ? algo->algo_mgr_hd[cam] : nullptr;
}
static list_node *first_of(list_node *head)
{
    // A head that was never initialised (next NULL) counts as empty, the same as one that points
    // to itself.
    return head->next != nullptr && !list_empty(head) ? head->next : nullptr;
}
static dataflow_blob_t *blob_at(list_node *n)
{
    return n != nullptr ? list_entry(n, dataflow_blob_t, node) : nullptr;
}
// The element after the first, or NULL.
static dataflow_blob_t *second_of(list_node *head)
{
    list_node *n = first_of(head);
    return n != nullptr && n->next != head ? blob_at(n->next) : nullptr;
}

// An algorithm message of the blob, payload cleared: the caller names its words.
static algo_msg_t blob_msg(const dataflow_blob_t *b, uint32_t type, bool be)
{
    algo_msg_t msg;
    memset(&msg, 0, sizeof(msg));
    msg.type = type;
    msg.process_type = be ? b->be_env.process_type : b->fe_env.process_type;
    msg.instance = b->instance;
    msg.flow = b->flow;
    return msg;
}

// Sends the blob's message for the frame operation `func`.
static int send_msg(const dataflow_blob_t *b, const algo_msg_t *msg, const char *func,
                    const char *text = "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)")
{
    int ret = algo_mgr_process_msg(handle_of(cam_of(b)), msg);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, text);
    }
    return ret;
}

// The left half of a two-stripe raw request (its right half answers for
// both). A JPEG job is one blob whatever else it names.
static bool is_left_half(const df_priv_t *priv, const dataflow_blob_t *b)
{
    bool jpeg = has(b, BI_YUV_JPG) && has(b, BO_JPG_CAP);
    return priv != nullptr && priv->type == DF_M1 && has(b, BI_RAW_YUV) && !jpeg && b->right_half == 0;
}

// ---- answers -------------------------------------------------------------------------------------
// The face-detection node a preview took for its face-detection image goes
// back to the device's pool once the frame is over, however it ended:
// nothing here queues it to the engine, so a node kept past its frame would
// drain the pool after four previews.
void dataflow_put_fd_node(dataflow_blob_t *blob, const char *func)
{
    if (blob->p_fd_cfg == nullptr) {
        return;
    }
    hw_modules_t *hw = get_hardware_modules();
    fd_dev_t *fd = hw != nullptr ? hw->fd_dev : nullptr;
    int ret = fd != nullptr && fd->ops != nullptr && fd->ops->put_cfg_tab != nullptr
                  ? fd->ops->put_cfg_tab(fd, (cfg_tab_fd_t *)blob->p_fd_cfg)
                  : 1;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "DEV->fd_dev->ops->put_cfg_tab(DEV->fd_dev, pos->p_fd_cfg)");
    }
    blob->p_fd_cfg = nullptr;
}

void dataflow_release_blob(dataflow_blob_t *blob, bool answer, const char *func)
{
    // The answer is built from a copy: once its blocks are back the slot is
    // free, and an answer from the encoder's thread can meet the main looper
    // building the next request into it before the request is read.
    isp_msg_t req;
    const int32_t status = (int32_t)blob->status;
    const uint32_t raw_invalid = blob->raw_invalid;
    // A left half comes here with answer false: its blocks go back, but the sender hears nothing
    // until the right half is answered.
    if (answer) {
        memcpy(&req, &blob->req, sizeof(req));
    }
    dataflow_put_internal_buffer(blob);
    dataflow_put_fd_node(blob, func);
    if (blob->p_cfg_block != nullptr) {
        mem_pool_put(blob->p_cfg_block);
    }
    if (blob->p_update_block != nullptr) {
        mem_pool_put(blob->p_update_block);
    }
    blob->p_cfg_block = nullptr;
    blob->p_update_block = nullptr;
    blob->p_cfg_tab = nullptr;
    blob->p_update_tab = nullptr;
    memset(blob->segment, 0, sizeof(blob->segment));
    if (answer && g_df != nullptr && g_df->p_cb != nullptr && g_df->p_cb->on_buffer_done != nullptr) {
        g_df->p_cb->on_buffer_done(&req, status, raw_invalid);
    }
}

// The response of a blob, for the operation `func` that answers it.
static int reqeust_response_for(dataflow_blob_t *blob, const char *func)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE_AT(DF_TAG, func, "[%s] NULL parameters!\n", func);
        return -1;
    }
    dataflow_release_blob(blob, !is_left_half(priv, blob), func);
    return 0;
}

int dataflow_reqeust_response(dataflow_blob_t *blob)
{
    return reqeust_response_for(blob, __func__);
}

// The status has to be set before the release, which copies it for the callback.
void dataflow_answer_blob(dataflow_blob_t *blob, uint32_t status, const char *func)
{
    blob->status = status;
    if (reqeust_response_for(blob, func) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "dataflow_reqeust_response(pos)");
    }
}

static bool on_a_list(const dataflow_blob_t *b)
{
    const list_node *n = b->node.next;
    // The three ways to be off a list: never linked (NULL), pointing to itself, or removed by
    // list_del, which leaves the poison address behind.
    return n != nullptr && n != &b->node && (uintptr_t)n != LIST_POISON_NEXT_ADDR;
}

// The right half of a two-stripe request still queued on a back end, or NULL.
static dataflow_blob_t *queued_right_half(df_priv_t *priv, const dataflow_blob_t *left)
{
    for (uint32_t b = 0; b < DF_PIPE_NUM; b++) {
        list_node *lists[2] = {&priv->be_work_list[b], &priv->be_ready_list[b]};
        for (list_node *head : lists) {
            for (list_node *n = first_of(head); n != nullptr && n != head; n = n->next) {
                dataflow_blob_t *r = blob_at(n);
                // Camera and frame number together identify the pair; the search covers both back
                // ends because the halves need not share a queue.
                if (r->right_half == 1 && cam_of(r) == cam_of(left) && r->frame_num == left->frame_num) {
                    return r;
                }
            }
        }
    }
    return nullptr;
}

// A queued blob that cannot be prepared or started: it leaves its list and
// its request is answered -1 with every block back, so the unit goes on with
// the next one. A left half takes its right half, still queued behind it,
// along (the right one answers for both).
static void fail_queued_blob(dataflow_blob_t *blob, const char *func)
{
    df_priv_t *priv = df_priv();
    // Unlinking a blob that has already left its list would follow poisoned links, hence the test.
    if (on_a_list(blob)) {
        list_del(&blob->node);
    }
    // The right half is looked up while the left one still holds its request. It is also the one
    // whose answer reaches the sender, since the left half's release stays silent.
    dataflow_blob_t *right = is_left_half(priv, blob) ? queued_right_half(priv, blob) : nullptr;
    if (right != nullptr) {
        list_del(&right->node);
        dataflow_answer_blob(right, DF_STATUS_FAILED, func);
    }
    dataflow_answer_blob(blob, DF_STATUS_FAILED, func);
}

// ---- routing -----------------------------------------------------------------------------------
#define FE_SOF_BITS (0x1u | 0x4u | 0x10u | 0x40u | 0x1000u | 0x4000u)
// The four masks share no bit, so the order of the tests in dataflow_on_event does not change the
// result. Bits 0x100 and 0x200 are in none of them and end in its error branch.
#define FE_EOF_BITS (0x2u | 0x8u | 0x20u | 0x80u | 0x400u | 0x2000u | 0x8000u | 0x10000u | 0x20000u | 0x40000u)
#define BE_SOF_BITS (0x200000u | 0x800000u | 0x2000000u | 0x20000000u | 0x80000000u)
#define BE_EOF_BITS \
    (0x800u | 0x80000u | 0x100000u | 0x400000u | 0x1000000u | 0x4000000u | 0x8000000u | 0x10000000u | 0x40000000u)

int dataflow_on_event(irq_event_t *ev)
{
    df_priv_t *priv = df_priv();
    if (ev == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t e = ev->id;
    // Clearing the lowest set bit must leave zero: 0x8 & 0x7 is 0 and passes, 0x6 & 0x5 is 0x4 and
    // is refused. Two events merged into one id would otherwise be credited to a single list.
    bool one_bit = e != 0 && (e & (e - 1)) == 0;
    // DF_T2 and DF_T3 gather the front-end bits in the back-end segment, so their blobs are looked
    // for in the back-end work lists from the first event on.
    uint32_t fe_seg = is_t_type(priv->type) ? DF_SEG_BE : DF_SEG_FE;
    int ret;
    if (one_bit && (e & FE_SOF_BITS) != 0) {
        ret = dataflow_sof_handler(ev, fe_seg);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, fe_seg == 0 ? "dataflow_sof_handler(p_event, 0)" : "dataflow_sof_handler(p_event, 1)");
        }
    } else if (one_bit && (e & FE_EOF_BITS) != 0) {
        ret = dataflow_eof_handler(ev, fe_seg);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, fe_seg == 0 ? "dataflow_eof_handler(p_event, 0)" : "dataflow_eof_handler(p_event, 1)");
        }
    } else if (one_bit && (e & BE_SOF_BITS) != 0) {
        ret = dataflow_sof_handler(ev, DF_SEG_BE);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_sof_handler(p_event, 1)");
        }
    } else if (one_bit && (e & BE_EOF_BITS) != 0) {
        ret = dataflow_eof_handler(ev, DF_SEG_BE);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_eof_handler(p_event, 1)");
        }
    } else {
        ISP_LOGE(DF_TAG, "irq_status not exist\n");
        return -1;
    }
    return ret;
}

// Only the DF_D types keep two separate front-end lists; for the others both front ends serve the
// blob at the head of list 0. In DF_D1, event 0x2 gives list 0 and event 0x8 gives list 1.
uint32_t dataflow_get_fe_list_index(uint32_t type, uint32_t event)
{
    if (type != DF_D1 && type != DF_D2 && type != DF_D3) {
        return 0;
    }
    const uint32_t second = 0x4u | 0x8u | 0x40u | 0x80u | 0x4000u | 0x8000u | 0x20000u;
    if ((event & second) != 0) {
        return 1;
    }
    // A DMA channel is not tied to one front end, so the camera that uses it is looked up and then
    // that camera's pipe. If either lookup fails the event is credited to list 0.
    if (event == EV_DMA_CH0_EOF || event == EV_DMA_CH1_EOF) {
        int cam = find_cam_id_by_irq(event);
        if (cam < 0) {
            return 0;
        }
        uint32_t pipe = 0;
        if (cam_id_to_pipeline((uint32_t)cam, df_priv(), &pipe) != 0) {
            ISP_LOGE(DF_TAG, "cam_id_to_pipeline error, cam_id = %d\n", cam);
            return 0;
        }
        return pipe;
    }
    return 0;
}

// Must name the same back end the blob was queued on, or the event finds no blob or the wrong one.
// DF_S3 uses back end 1 for every event, and types not listed use 0.
uint32_t dataflow_get_be_list_index(uint32_t type, uint32_t event)
{
    switch (type) {
    case DF_S1:
    case DF_M1:
        return (event & (0x200000u | 0x100000u | 0x8000000u)) != 0 ? 1u : 0u;
    case DF_S3:
        return 1;
    case DF_D1:
    case DF_D2:
    case DF_D3:
        return (event & (0x2000000u | 0x1000000u | 0x200000u | 0x100000u | 0x8000000u)) != 0 ? 1u : 0u;
    case DF_T3:
        // This mask also holds front-end bits (0x4, 0x8, 0x4000, 0x8000), because
        // dataflow_on_event sends those to the back-end segment for this type. Event 0x8 therefore
        // finds list 1, and 0x2 finds list 0.
        return (event & (0x4u | 0x8u | 0x200000u | 0x4000u | 0x100000u | 0x8000u)) != 0 ? 1u : 0u;
    default:
        return 0;
    }
}

// ---- start of frame --------------------------------------------------------------------------------
int dataflow_sof_handler(irq_event_t *ev, uint32_t segment)
{
    df_priv_t *priv = df_priv();
    if (ev == nullptr || priv == nullptr || segment > DF_SEG_BE) {
        ISP_LOGE(DF_TAG, "[%s]: ASSERT Failed.\n", "segment_index < 2");
        return -1;
    }
    uint32_t e = ev->id;
    if (segment == DF_SEG_FE) {
        uint32_t f = dataflow_get_fe_list_index(priv->type, e);
        dataflow_blob_t *b = blob_at(first_of(&priv->fe_work_list[f]));
        if (b == nullptr) {
            ISP_LOGE(DF_TAG, "no blob in fe work list 0x%x\n", e);
            return -1;
        }
        df_segment_t *s = &b->segment[DF_SEG_FE];
        s->sof_status |= e;
        ISP_LOGD(DF_TAG, "p_blob->segment[0].sof_status = 0x%x, mask = 0x%x\n", s->sof_status, s->sof_mask);
        // A frame counts as started once every bit of its mask has come, in whatever order. With a
        // mask of 0x5, event 0x1 leaves the status at 0x1 and returns; event 0x4 makes it 0x5 and
        // the rest runs once.
        if ((s->sof_status & s->sof_mask) != s->sof_mask) {
            return 0;
        }
        int ret;
        if (!df_d1_secondary(b)) {
            algo_msg_t msg;
            memset(&msg, 0, sizeof(msg));
            msg.type = ALGO_MSG_FD;
            // Despite its name the field carries the address fd_para as a 32-bit word, not a size.
            // Other messages pass blocks and tables the same way.
            msg.u.fd_size.fd_size = (uint32_t)(uintptr_t)b->fd_para;
            ret = algo_mgr_process_msg(handle_of(cam_of(b)), &msg);
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)");
                return ret;
            }
        }
        // The manager hears of the start before dataflow_fe_sof_handler prepares the next blob; if
        // it refuses the message, nothing is prepared at this start of frame and the end of frame
        // has to take the next blob from the ready list.
        algo_msg_t sof = blob_msg(b, ALGO_MSG_FE_SOF, false);
        sof.u.fe_sof.frame_num = b->frame_num;
        sof.u.fe_sof.sof_time = os_get_us();
        ret = send_msg(b, &sof, __func__);
        if (ret != 0) {
            return ret;
        }
        ret = dataflow_fe_sof_handler(b);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_fe_sof_handler(p_blob)");
            return ret;
        }
        s->sof_status = 0;
        return 0;
    }
    uint32_t bi = dataflow_get_be_list_index(priv->type, e);
    // Same gathering as at the front end, but in segment 1 of the blob, so one request can keep
    // its front-end and back-end events apart.
    dataflow_blob_t *b = blob_at(first_of(&priv->be_work_list[bi]));
    if (b == nullptr) {
        ISP_LOGE(DF_TAG, "no blob in be work list 0x%x\n", e);
        return -1;
    }
    df_segment_t *s = &b->segment[DF_SEG_BE];
    s->sof_status |= e;
    ISP_LOGD(DF_TAG, "p_blob->segment[1].sof_status = 0x%x, mask = 0x%x\n", s->sof_status, s->sof_mask);
    if ((s->sof_status & s->sof_mask) != s->sof_mask) {
        return 0;
    }
    algo_msg_t msg = blob_msg(b, ALGO_MSG_BE_SOF, true);
    msg.u.be_sof.frame_num = b->frame_num;
    int ret = send_msg(b, &msg, __func__);
    if (ret != 0) {
        return ret;
    }
    ret = dataflow_be_sof_handler(b);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_be_sof_handler(p_blob)");
        return ret;
    }
    s->sof_status = 0;
    return 0;
}

// Called with the frame that has just started, it readies the one after it. Whatever is prepared
// now only needs its algorithm step and the start at the end of frame, which keeps the gap between
// two frames short.
int dataflow_fe_sof_handler(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Set even when a flush is pending: the flush code reads it to tell a running frame from
    // vertical blanking, and restarts the sensor only in blanking.
    priv->fe_busy = 1;
    uint32_t cam = cam_of(blob);
    // With a flush pending nothing more is lined up, so the unit runs empty and the flush can
    // complete.
    if (flush_pending(cam)) {
        return 0;
    }
    if (get_perf_power() > 0) {
        ISP_LOGI(DF_TAG, "fe sof trigger time = %d\n", (int)get_sys_time());
    }
    uint32_t f = blob->segment[DF_SEG_FE].pipe == 1 ? 1u : 0u;
    for (;;) {
        list_node *n = first_of(&priv->fe_ready_list[f]);
        if (n == nullptr) {
            ISP_LOGD(DF_TAG, "frame_num = %d, fe %d no ready config in fe ready list\n", (int)blob->frame_num, (int)f);
            break;
        }
        dataflow_blob_t *nb = blob_at(n);
        int ret = dataflow_blob_prepare(nb);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_new_blob)");
        } else {
            ret = dataflow_set_fe_port(nb);
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "dataflow_set_fe_port(p_new_blob)");
            }
        }
        if (ret != 0) {
            // This unlinks the failed blob, so the loop looks at a shorter list each time round
            // and ends when a blob is ready or the list is empty.
            fail_queued_blob(nb, __func__);   // the next one in the list may run
            continue;
        }
        // Tells the end-of-frame handler that the second blob of the work list is already prepared
        // and has its port set.
        df_set_fe_state(f, DF_UNIT_SOF_DONE);
        ISP_LOGD(DF_TAG, "frame_num = %d, fe %d go to SOF_DONE\n", (int)nb->frame_num, (int)f);
        list_del(n);
        // Goes in behind the running blob, which must stay first because the events of the current
        // frame are matched to the head of this list.
        list_add_tail(n, &priv->fe_work_list[f]);
        break;
    }
    if (has(blob, BO_DEP_D2)) {
        depthisp_3a_info_t info;
        // Cleared first because the result of the query is not looked at: if it fills nothing in,
        // the depth chip gets zeros rather than stack contents.
        memset(&info, 0, sizeof(info));
        (void)algo_mgr_get_3a_info(handle_of(cam), &info);
        ISP_LOGI(DF_TAG, "%s, m_s_gain %d, m_vcm_state %d, s_s_gain %d, s_vcm_state %d\n", __func__,
                 (int)info.m_s_gain, (int)info.m_vcm_state, (int)info.s_s_gain, (int)info.s_vcm_state);
        (void)depthisp_dev_call(df_depth_chip(), set_3a_info, &info);
    }
    return 0;
}

// Back-end counterpart of dataflow_fe_sof_handler: lines up the next ready blob behind the one
// that has just started.
int dataflow_be_sof_handler(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t cam = cam_of(blob);
    // A capture in progress keeps its back end supplied even while a flush is pending; other
    // frames stop the line-up here.
    if (flush_pending(cam) && !has(blob, BO_YUV_CAP)) {
        return 0;
    }
    uint32_t b = blob->segment[DF_SEG_BE].pipe == 1 ? 1u : 0u;
    for (;;) {
        list_node *n = first_of(&priv->be_ready_list[b]);
        if (n == nullptr) {
            ISP_LOGD(DF_TAG, "cam_id = %u, frame_num = %d, be %d no ready config in the ready list\n", cam,
                     (int)blob->frame_num, (int)b);
            return 0;
        }
        dataflow_blob_t *nb = blob_at(n);
        // Only blobs for which df_be_prepares holds are prepared at this point; the others move to
        // the work list as they are.
        if (df_be_prepares(nb) && dataflow_blob_prepare(nb) != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_new_blob)");
            fail_queued_blob(nb, __func__);
            continue;
        }
        df_set_be_state(b, DF_UNIT_SOF_DONE);
        ISP_LOGD(DF_TAG, "frame_num = %d, be %d go to SOF_DONE\n", (int)nb->frame_num, (int)b);
        list_del(n);
        list_add_tail(n, &priv->be_work_list[b]);
        return 0;
    }
}

// ---- end of frame -------------------------------------------------------------------------------
int dataflow_update_fe(dataflow_blob_t *blob)
{
    // The update table lives in a block that dataflow_release_blob gives back, so a blob already
    // answered is refused here.
    if (blob == nullptr || blob->p_update_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    hw_modules_t *hw = get_hardware_modules();
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        // One mask bit per front end, shifted by the loop index: a blob that ran on both gets both
        // updates, and one that ran only on the second skips index 0.
        if ((blob->segment[DF_SEG_FE].hw_mask & (HW_MASK_FE1 << i)) == 0) {
            continue;
        }
        ISP_LOGD(DF_TAG, "%s", i == 0 ? "update fe1\n" : "update fe2\n");
        isp_aggregate_dev *dev = hw != nullptr ? hw->fe_dev[i] : nullptr;
        const front_end_ops *ops = dev != nullptr ? static_cast<const front_end_ops *>(dev->ops) : nullptr;
        // A missing device or operation counts as failure 1. The first failure ends the loop, so a
        // later front end is then not updated.
        int ret = ops != nullptr && ops->do_update != nullptr ? ops->do_update(dev, &blob->p_update_tab->fe_update[i]) : 1;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, i == 0 ? "DEV->fe_dev[0]->ops->do_update(DEV->fe_dev[0], &p_blob->p_update_tab->fe_update[0])"
                                          : "DEV->fe_dev[1]->ops->do_update(DEV->fe_dev[1], &p_blob->p_update_tab->fe_update[1])");
            return ret;
        }
    }
    return 0;
}

int dataflow_update_be(dataflow_blob_t *blob)
{
    if (blob == nullptr || blob->p_update_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    hw_modules_t *hw = get_hardware_modules();
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        // As for the front ends, only the back ends this blob used are updated, each from its own
        // entry of the table.
        if ((blob->segment[DF_SEG_BE].hw_mask & (HW_MASK_BE1 << i)) == 0) {
            continue;
        }
        ISP_LOGD(DF_TAG, "%s", i == 0 ? "update be1\n" : "update be2\n");
        isp_aggregate_dev *dev = hw != nullptr ? hw->be_dev[i] : nullptr;
        const back_end_ops *ops = dev != nullptr ? static_cast<const back_end_ops *>(dev->ops) : nullptr;
        int ret = ops != nullptr && ops->do_update != nullptr ? ops->do_update(dev, &blob->p_update_tab->be_update[i]) : 1;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, i == 0 ? "DEV->be_dev[0]->ops->do_update(DEV->be_dev[0], &p_blob->p_update_tab->be_update[0])"
                                          : "DEV->be_dev[1]->ops->do_update(DEV->be_dev[1], &p_blob->p_update_tab->be_update[1])");
            return ret;
        }
    }
    return 0;
}

int dataflow_scaler3_handler(dataflow_blob_t *blob)
{
    (void)blob;
    return 0;
}

// An end-of-frame bit with no blob to match: silent while the camera that
// owns the unit's pipe has a flush pending (its queues were given back).
static int eof_without_blob(bool fe, uint32_t e, uint32_t pipe)
{
    df_priv_t *priv = df_priv();
    // The pipe's owner stands in for the missing blob, whose request would have named the camera.
    // A pipe outside the range gets no camera and so takes the error path.
    uint32_t cam = priv != nullptr && pipe < DF_PIPE_NUM ? priv->pipe_owner[pipe] : DF_NO_CAMERA;
    if (flush_pending(cam)) {
        return 0;
    }
    if (fe) {
        ISP_LOGE_AT(DF_TAG, "dataflow_eof_handler", "no blob in fe work list 0x%x\n", e);
    } else {
        ISP_LOGE_AT(DF_TAG, "dataflow_eof_handler", "no blob in be work list 0x%x\n", e);
    }
    return -1;
}

// Gathers end-of-frame bits and, on the last one, works in a fixed order: hardware update,
// messages to the manager, timestamp, then the segment's own handler. The variable first keeps the
// earliest error for the return value while the later steps still run.
int dataflow_eof_handler(irq_event_t *ev, uint32_t segment)
{
    df_priv_t *priv = df_priv();
    if (ev == nullptr || priv == nullptr || segment > DF_SEG_BE) {
        ISP_LOGE(DF_TAG, "[%s]: ASSERT Failed.\n", "segment_index < 2");
        return -1;
    }
    uint32_t e = ev->id;
    int ret = 0;
    if (segment == DF_SEG_FE) {
        uint32_t f = dataflow_get_fe_list_index(priv->type, e);
        dataflow_blob_t *b = blob_at(first_of(&priv->fe_work_list[f]));
        if (b == nullptr) {
            return eof_without_blob(true, e, f);
        }
        // Read before the update and the messages so that their running time does not shift the
        // timestamp. It is read on each event, but only the value of the event that completes the
        // mask is stored in the request.
        uint64_t t = os_get_cycles_count();
        df_segment_t *s = &b->segment[DF_SEG_FE];
        s->eof_status |= e;
        ISP_LOGD(DF_TAG, "p_blob->segment[0].eof_status = 0x%x, mask = 0x%x\n", s->eof_status, s->eof_mask);
        uint32_t cam = cam_of(b);
        if (cam == 0 && s->eof_status == (s->eof_mask & ~(EV_DMA_CH0_EOF | EV_DMA_CH1_EOF))) {
            // A plain print, whatever the log level.
            (void)ISP_LOG_PRINTF("all but depth irq come\n");
        }
        if ((s->eof_status & s->eof_mask) != s->eof_mask) {
            return 0;
        }
        // From here on the frame is over: a failing step is logged and the
        // request still answered, so the unit never stalls on it.
        int first = dataflow_update_fe(b);
        if (first != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_update_fe(p_blob)");
        }
        bool sec = df_d1_secondary(b);
        int pdaf_ev = find_irq_event_by_datatype(DMA_DATA_TYPE_PDAF);
        // The lookup yields no positive value when no DMA channel carries this data, so the sign
        // is tested before the value is used as a bit mask.
        if (!sec && priv->pdaf_enable[cam] != 0 && pdaf_ev > 0 && (s->eof_status & (uint32_t)pdaf_ev) != 0) {
            algo_msg_t msg = blob_msg(b, ALGO_MSG_PDAF, false);
            msg.u.pdaf.frame_num = b->frame_num;
            msg.u.pdaf.pdaf_block = (uint32_t)(uintptr_t)b->p_pdaf_block;
            ret = send_msg(b, &msg, __func__);
            if (ret == 0) {
                // Marks the block as taken over by the manager. After a refused message the mark
                // stays unset and the block remains the blob's.
                b->pdaf_handed = 1;
            } else if (first == 0) {
                first = ret;
            }
        }
        // Moves the first front end's statistics bit up by the list index, which relies on the
        // second front end's bit being the next higher one.
        uint32_t stat_bit = DF_STAT_BIT_FE1 << f;
        if (!sec && (s->eof_status & stat_bit) != 0) {
            if (b->vstab_enable != 0) {
                // The message names two places in the update table, its start and a point 16 bytes
                // in, so the table must still belong to the blob when it is sent.
                uintptr_t ut = (uintptr_t)b->p_update_tab;
                algo_msg_t msg = blob_msg(b, ALGO_MSG_DIS, false);
                msg.u.dis.frame_num = b->frame_num;
                msg.u.dis.update_tab = (uint32_t)ut;
                msg.u.dis.update_tab_16 = (uint32_t)(ut + 16);
                ret = send_msg(b, &msg, __func__);
                first = first != 0 ? first : ret;
            }
            if (b->reprepare != 0) {
                const crop_region_t &c = b->crop_region;
                algo_msg_t msg = blob_msg(b, ALGO_MSG_CROP_REGION, false);
                msg.u.crop_region.x = c.x;
                msg.u.crop_region.y = c.y;
                msg.u.crop_region.w = c.w;
                msg.u.crop_region.h = c.h;
                ret = send_msg(b, &msg, __func__);
                first = first != 0 ? first : ret;
            }
            algo_msg_t msg = blob_msg(b, ALGO_MSG_STAT3A_EOF, false);
            msg.u.stat3a_eof.frame_num = b->frame_num;
            msg.u.stat3a_eof.stat3a_eof_time = g_stat3a_eof_time[0];
            ret = send_msg(b, &msg, __func__);
            first = first != 0 ? first : ret;
        }
        // The 64-bit count is split over two words: 0x500000007 becomes low 0x7 and high 0x5.
        b->req.u.req_request.timestampL = (uint32_t)t;
        b->req.u.req_request.timestampH = (uint32_t)(t >> 32);
        ISP_LOGD(DF_TAG, "sof timestamp:p_blob->req.u.req_request.timestampL = 0x%x, timestampH = 0x%x\n",
                 b->req.u.req_request.timestampL, b->req.u.req_request.timestampH);
        notify_fe_eof = os_get_us();
        // The finished blob is still first in the list, so the second one is the frame lined up at
        // its start. The gathered bits must also still be in eof_status, because the handler tests
        // them for statistics, depth and metadata.
        ret = dataflow_fe_eof_handler(b, second_of(&priv->fe_work_list[f]), f);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_fe_eof_handler(p_blob, p_next_blob, fe_index)");
        }
        s->eof_status = 0;
        return first != 0 ? first : ret;
    }
    uint32_t bi = dataflow_get_be_list_index(priv->type, e);
    dataflow_blob_t *b = blob_at(first_of(&priv->be_work_list[bi]));
    if (b == nullptr) {
        return eof_without_blob(false, e, bi);
    }
    df_segment_t *s = &b->segment[DF_SEG_BE];
    s->eof_status |= e;
    ISP_LOGD(DF_TAG, "p_blob->segment[1].eof_status = 0x%x, mask = 0x%x\n", s->eof_status, s->eof_mask);
    // Until the mask is complete the event is only recorded; an unfinished back end neither
    // updates its registers nor starts another blob.
    if ((s->eof_status & s->eof_mask) != s->eof_mask) {
        return 0;
    }
    int first = dataflow_update_be(b);
    if (first != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_update_be(p_blob)");
    }
    (void)dataflow_scaler3_handler(b);
    uint32_t type = priv->type;
    algo_msg_t msg;
    // The test is on the event that completed the mask, not on the gathered bits. If EV_W2_1_EOF
    // comes last the manager gets a front-end end of frame; if it comes earlier it gets the
    // back-end message with the update table.
    if (is_t_type(type) && e == EV_W2_1_EOF) {
        msg = blob_msg(b, ALGO_MSG_FE_EOF, true);
        msg.u.fe_eof.frame_num = b->frame_num;
    } else {
        msg = blob_msg(b, ALGO_MSG_BE_EOF, true);
        msg.u.be_eof.frame_num = b->frame_num;
        msg.u.be_eof.update_tab = (uint32_t)(uintptr_t)b->p_update_tab;
    }
    ret = send_msg(b, &msg, __func__);
    first = first != 0 ? first : ret;
    // These types run their frames on the back-end segment only, so the sensor's raw output gets
    // its timestamp here instead of in the front-end branch.
    if (is_t_type(type) && has(b, BO_RAW_SEN)) {
        uint64_t t = os_get_cycles_count();
        b->req.u.req_request.timestampL = (uint32_t)t;
        b->req.u.req_request.timestampH = (uint32_t)(t >> 32);
        ISP_LOGD(DF_TAG, "sof timestamp:p_blob->req.u.req_request.timestampL = 0x%x, timestampH = 0x%x\n",
                 b->req.u.req_request.timestampL, b->req.u.req_request.timestampH);
    }
    ret = dataflow_be_eof_handler(b, second_of(&priv->be_work_list[bi]));
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_be_eof_handler(p_blob, p_next_blob)");
    }
    s->eof_status = 0;
    return first != 0 ? first : ret;
}

// Output metadata of a finished frame: message 17 with the crop to report,
// the manager's metadata, the flash-drop verdict. False when the buffer
// cannot be attached.
static int metadata_step(dataflow_blob_t *b, bool be, const crop_region_t *crop, const char *func)
{
    const req_request_t *r = &b->req.u.req_request;
    // If the buffer cannot be mapped or attached the step ends with -1 and sends no message. The
    // callers only remember the error, so the frame is still answered.
    void *buf = vq_buf_map(r->output_metadata_buffer, DF_METADATA_BUFFER_SIZE);
    isp_metadata_t *md = buf != nullptr ? isp_metadata_create(buf, DF_METADATA_BUFFER_SIZE) : nullptr;
    if (md == nullptr) {
        ISP_LOGE_AT(DF_TAG, func, "isp metadata create failed!\n");
        return -1;
    }
    algo_msg_t msg = blob_msg(b, ALGO_MSG_DF_METADATA, be);
    msg.u.df_metadata.frame_num = b->frame_num;
    // Passed by address: the crop belongs to the blob or to the shared super-zoom record, and has
    // to stay valid while the message is processed.
    msg.u.df_metadata.crop = (uint32_t)(uintptr_t)crop;
    int ret = send_msg(b, &msg, func);
    uint32_t flash_drop = 0;
    if (algo_mgr_update_md(handle_of(cam_of(b)), md, &flash_drop) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "algo_mgr_update_md(p_algo->algo_mgr_hd[p_blob->req.u.req_request.cam_id], p_metadata, &flash_drop)");
    }
    // Has to follow the manager's last write, or a reader outside this processor's cache could see
    // old contents. A failure is logged but not returned.
    if (os_cache_flush(buf, DF_METADATA_BUFFER_SIZE, 1) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "os_cache_flush((void *)p_blob->req.u.req_request.output_metadata_buffer, METADATA_BUFFER_SIZE, 1)");
    }
    (void)isp_metadata_destroy(&md);
    // Replaces a status set earlier for this frame, for example an overflow found at the same end
    // of frame.
    if (flash_drop == 1) {
        b->status = DF_STATUS_FLASH_DROP;
    }
    return ret;
}

// Starts blob `n` on front end f (prepared already): algorithm step, then
// the hardware and the go, whose delay from the end of frame at `t_eof` is
// traced; for the end-of-frame handler `func`.
static int fe_start_next(dataflow_blob_t *n, uint64_t t_eof, const char *func)
{
    // The algorithm step comes before the hardware start, so its results are in place when the
    // start uses the blob. The log text below follows the path taken: a full prepare when
    // reprepare is set, a table update otherwise.
    int ret = dataflow_fe_algo_step(n);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, n->reprepare != 0 ? "algo_mgr_prepare(p_algo->algo_mgr_hd[cam_id], &p_next_blob->be_env, ...)"
                                                 : "algo_mgr_update_cfg_tab(p_algo->algo_mgr_hd[cam_id], ...)");
        return ret;
    }
    ret = dataflow_fe_start(n, func);
    df_priv_t *priv = df_priv();
    // The end-of-frame handler clears go_issued before it calls this, so a value set now comes
    // from this start and the measured delay belongs to it.
    if (ret == 0 && priv != nullptr && priv->go_issued != 0 && get_perf_power() > 0) {
        uint64_t d = os_get_cycles_count() - t_eof;
        ISP_LOGI_AT(DF_TAG, func, "eof->go running time = %d:%d\n", (int)(d >> 32), (int)d);
    }
    return ret;
}

// Ends one front-end frame: checks for overflow, starts the next frame first to lose little time,
// and only then hands the finished frame's statistics, metadata and depth data on. The blob leaves
// the work list last, for the back end or for its answer.
int dataflow_fe_eof_handler(dataflow_blob_t *blob, dataflow_blob_t *next, uint32_t fe)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr || fe >= DF_PIPE_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    hw_modules_t *hw = get_hardware_modules();
    cvdr_dev_t *cvdr = hw != nullptr ? hw->cvdr_dev : nullptr;
    // The peaks are read before the counters are switched off and on again. They only feed a trace
    // line, so a failure here is logged and does not touch the frame's result.
    if (cvdr != nullptr && cvdr->ops != nullptr && cvdr->ops->get_debug_info != nullptr) {
        uint8_t wr = 0, rd = 0;
        if (cvdr->ops->get_debug_info(cvdr, &wr, &rd) != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->cvdr_dev->ops->get_debug_info(DEV->cvdr_dev, &wr_peak, &rd_peak)");
        }
        if (df_cvdr_set_debug_enable(cvdr, 0, 0) != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->cvdr_dev->ops->set_debug_enable(DEV->cvdr_dev, 0, 0)");
        }
        if (df_cvdr_set_debug_enable(cvdr, 1, 1) != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->cvdr_dev->ops->set_debug_enable(DEV->cvdr_dev, 1, 1)");
        }
        ISP_LOGD(DF_TAG, "cvdr wr_peak = 0x%x, rd_peak = 0x%x\n\n", wr, rd);
    }
    // Together with the time below this marks the start of blanking. The flush code uses both to
    // decide whether the sensor sits in a long blanking and should be restarted.
    priv->fe_busy = 0;
    priv->last_fe_eof_ms = os_get_ms();
    uint64_t t_eof = os_get_cycles_count();
    if (get_perf_power() > 0) {
        ISP_LOGI(DF_TAG, "fe eof trigger time = %d\n", (int)t_eof);
    }
    uint32_t cam = cam_of(blob);
    // Runs before the blob can be answered, since an overflow is reported through its status.
    int first = dataflow_check_overflow(blob, cam);
    if (first != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_check_overflow(p_blob, cur_cam_id)");
    }
    // The finished blob is still on its work list, so the flush answers it along with the waiting
    // ones. If the back end of the same pipe is still busy, the flush does nothing yet and is
    // completed at that unit's end of frame.
    if (priv->type == DF_D1 && flush_pending(cam)) {
        df_set_fe_state(blob->segment[DF_SEG_FE].pipe == 1 ? 1u : 0u, DF_UNIT_IDLE);
        (void)dataflow_try_flush_dual_camera(cam);
        return first;
    }
    // The stabilisation ratios stay at their defaults: the manager reports none.
    if (blob->vstab_enable != 0 && cam != 2) {
        (void)algo_mgr_get_vstab_ratio(handle_of(cam), DF_DIS_RATIO_DEFAULT);
    }
    // dataflow_try_flush refuses to run while this is set. Cleared here, it is set again only if
    // the next frame is really started below.
    priv->go_issued = 0;
    int ret = 0;
    if (!flush_pending(cam)) {
        // A blob that cannot be prepared or started is answered -1 and the
        // next ready one is tried: the front end never waits for a frame
        // that was not started.
        bool started = false;
        // The normal case: the next blob was prepared at the start of frame, so only the algorithm
        // step and the hardware start are left.
        if (df_fe_state(fe) == DF_UNIT_SOF_DONE && next != nullptr) {
            ret = fe_start_next(next, t_eof, __func__);
            if (ret == 0) {
                df_set_fe_state(fe, DF_UNIT_ACTIVE);
                ISP_LOGD(DF_TAG, "frame_num = %d, fe %d go to ACTIVE\n", (int)next->frame_num, (int)fe);
                started = true;
            } else {
                first = first != 0 ? first : ret;
                fail_queued_blob(next, __func__);
            }
        }
        // Reached when nothing was lined up in time or the lined-up blob failed. The whole
        // preparation is then done now, blob by blob, until one starts or the ready list is empty
        // and the unit goes idle.
        while (!started) {
            list_node *n = first_of(&priv->fe_ready_list[fe]);
            if (n == nullptr) {
                ISP_LOGD(DF_TAG, "frame_num = %d, fe %d go to IDLE\n", (int)blob->frame_num, (int)fe);
                df_set_fe_state(fe, DF_UNIT_IDLE);
                break;
            }
            dataflow_blob_t *m = blob_at(n);
            ret = dataflow_blob_prepare(m);
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_new_blob)");
            } else {
                ret = dataflow_set_fe_port(m);
                if (ret != 0) {
                    ISP_LOG_FAILED(DF_TAG, "dataflow_set_fe_port(p_new_blob)");
                } else {
                    ret = fe_start_next(m, t_eof, __func__);
                }
            }
            ISP_LOGD(DF_TAG, "frame_num = %d, fe %d eof\n", (int)m->frame_num, (int)fe);
            if (ret != 0) {
                first = first != 0 ? first : ret;
                fail_queued_blob(m, __func__);
                continue;
            }
            // Moved only after a successful start, behind the finished blob that is still first.
            // When that one is unlinked further down, this blob becomes the head that the next
            // events look for.
            list_del(n);
            list_add_tail(n, &priv->fe_work_list[fe]);
            df_set_fe_state(fe, DF_UNIT_ACTIVE);
            started = true;
        }
    }
    do_config = os_get_us();

    uint32_t stat_bit = DF_STAT_BIT_FE1 << fe;
    if ((blob->segment[DF_SEG_FE].eof_status & stat_bit) != 0) {
        // The blocks go to the manager (their descriptors), which owns them from here.
        uint32_t b1 = (uint32_t)(uintptr_t)blob->p_stat_block[fe];
        uint32_t b2 = (uint32_t)(uintptr_t)blob->p_stat_block[1];
        uint32_t w1 = b1;
        // DF_M1 and DF_M2 hand over the second block as well, as both statistics blocks belong to
        // one frame there.
        uint32_t w2 = priv->type == DF_M1 || priv->type == DF_M2 ? b2 : 0u;
        // DF_D1 places the block by instance: instance 1 on front end 1 sends word 0 as zero and
        // word 1 as block 1, while instance 0 on front end 0 sends block 0 and zero. The manager
        // can so tell the two sensors' statistics apart.
        if (priv->type == DF_D1) {
            w1 = blob->instance == 0 ? b1 : 0u;
            w2 = blob->instance == 1 ? b2 : 0u;
        }
        if (w1 != 0 && w2 != 0) {
            ISP_LOGD(DF_TAG, "get block stat3a1_addr = 0x%p, stat3a2_addr = 0x%p, p_blob = 0x%p\n",
                     blob->p_stat_block[0]->addr, blob->p_stat_block[1]->addr, (void *)blob);
        }
        notify_stat3a = os_get_us();
        algo_msg_t msg = blob_msg(blob, ALGO_MSG_STAT3A, false);
        msg.u.stat3a.frame_num = blob->frame_num;
        msg.u.stat3a.stat_block[0] = w1;
        msg.u.stat3a.stat_block[1] = w2;
        msg.u.stat3a.stat_time = g_stat3a_eof_time[fe];
        ret = send_msg(blob, &msg, __func__);
        first = first != 0 ? first : ret;
        // Blocks not handed over (not named, or their message refused) stay
        // the blob's and go back with it: nobody else would return them.
        if (ret == 0 && w1 != 0) {
            // One bit per block. In DF_M1 on front end 0, a held value of 3 loses bit 0 here and
            // bit 1 below, leaving nothing for the release to return.
            blob->stat_held &= ~(1u << fe);
        }
        if (ret == 0 && w2 != 0) {
            blob->stat_held &= ~2u;
        }
    }
    const req_request_t *r = &blob->req.u.req_request;
    if (r->output_metadata_buffer != 0 && !df_d1_secondary(blob)) {
        // The choice follows the blob's own flag, not the current mode, but the super-zoom crop
        // itself is read from the shared record and is not a copy made for this frame.
        const crop_region_t *crop =
            blob->sz_crop != 0 ? superzoom_crop() : &blob->crop_region;
        ret = metadata_step(blob, false, crop, __func__);
        first = first != 0 ? first : ret;
    }
    int depth_ev = find_irq_event_by_datatype(DMA_DATA_TYPE_DEPTH);
    if (depth_ev > 0 && (blob->segment[DF_SEG_FE].eof_status & (uint32_t)depth_ev) != 0) {
        ISP_LOGD(DF_TAG, "process depthisp depth eof message.\n");
        // The message takes its size from the configured depth stream, while the data address
        // comes from the request.
        const stream_cfg_t *sc = &priv->stream_cfg[cam][BO_DEP_D2];
        algo_msg_t msg = blob_msg(blob, ALGO_MSG_DEPTH, false);
        msg.u.depth.frame_num = blob->frame_num;
        msg.u.depth.data = r->buffers[BO_DEP_D2];
        msg.u.depth.width = sc->width;
        msg.u.depth.height = sc->height;
        ret = send_msg(blob, &msg, __func__, "algo_mgr_process_msg(p_algo->algo_mgr_hd[cur_cam_id], &message)");
        first = first != 0 ? first : ret;
    }
    int meta_ev = find_irq_event_by_datatype(DMA_DATA_TYPE_METADATA);
    if (meta_ev > 0 && (blob->segment[DF_SEG_FE].eof_status & (uint32_t)meta_ev) != 0) {
        ISP_LOGD(DF_TAG, "process depthisp metadata eof message.\n");
        algo_msg_t msg = blob_msg(blob, ALGO_MSG_DEPTH_META, false);
        msg.u.depth_meta.frame_num = blob->frame_num;
        msg.u.depth_meta.meta_block = (uint32_t)(uintptr_t)blob->p_depthisp_meta_block;
        ret = send_msg(blob, &msg, __func__, "algo_mgr_process_msg(p_algo->algo_mgr_hd[cur_cam_id], &message)");
        first = first != 0 ? first : ret;
        // A refused block stays the blob's and goes back with it.
        if (ret == 0) {
            blob->depthisp_meta_handed = 1;
        }
    }

    // A blob has a single list node, so it must leave the front-end work list before the back end
    // can queue it.
    list_del(&blob->node);
    // Without a back-end part the request ends here. It is answered before the flush attempt, so a
    // pending flush is reported only after this frame; frames that go on to the back end leave the
    // flush to that unit's end of frame.
    if (blob->segment[DF_SEG_FE].fe_only == 1) {
        ret = dataflow_reqeust_response(blob);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_reqeust_response(p_blob)");
        }
        (void)dataflow_try_flush(cam);
    } else if (dataflow_push_to_be(blob) != 0) {
        // The back end could not take it: the request ends here with an
        // error, its blocks go back and the idle back end takes the next one.
        blob->status = DF_STATUS_FAILED;
        ret = dataflow_reqeust_response(blob);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_reqeust_response(p_blob)");
        }
    }
    return first;
}

// Ends one back-end frame: settles a pending flush first, then writes metadata where no front end
// did, starts the next blob and finally answers this one.
int dataflow_be_eof_handler(dataflow_blob_t *blob, dataflow_blob_t *next)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t b = blob->segment[DF_SEG_BE].pipe == 1 ? 1u : 0u;
    uint32_t cam = cam_of(blob);
    // As at the front end, this blob is still listed and is answered by the flush, so nothing more
    // is done for it here.
    if ((priv->type == DF_D1 || priv->type == DF_T3) && flush_pending(cam)) {
        df_set_be_state(b, DF_UNIT_IDLE);
        (void)dataflow_try_flush_dual_camera(cam);
        return 0;
    }
    // A frame with raw input is completed normally even with a flush pending. For the others a
    // result of 1 means the queues, this blob included, have been answered; 0 means no flush was
    // pending or a front-end frame is still under way.
    if (!has(blob, BI_RAW_YUV) && dataflow_try_flush(cam) == 1) {
        return 0;
    }
    int first = 0, ret = 0;
    // For these types no front-end handler has written the metadata. A blob that both reads raw
    // input and writes a capture is left out.
    if (is_t_type(priv->type) && (!has(blob, BI_RAW_YUV) || !has(blob, BO_YUV_CAP)) &&
        blob->req.u.req_request.output_metadata_buffer != 0) {
        const crop_region_t *crop =
            is_superzoom_mode() ? superzoom_crop() : &blob->crop_region;
        first = metadata_step(blob, true, crop, __func__);
    }
    hw_modules_t *hw = get_hardware_modules();
    // Reads back how many bytes the compressor produced for this frame, before the next blob is
    // started and could change the value. A failure leaves the frame to be answered as usual.
    if (blob->fbcdyuv_size != 0) {
        isp_block_dev *dev = hw != nullptr ? hw->fbcyuv_dev : nullptr;
        const fbcyuv_ops *ops = dev != nullptr ? static_cast<const fbcyuv_ops *>(dev->ops) : nullptr;
        ret = ops != nullptr && ops->get_stream_size != nullptr ? ops->get_stream_size(dev, &priv->fbcdyuv_stream_size) : 1;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->fbcyuv_dev->ops->get_stream_size(DEV->fbcyuv_dev, &p_df_priv->fbcdyuv_stream_size)");
            first = first != 0 ? first : ret;
        } else {
            ISP_LOGD(DF_TAG, "fbcdyuv_stream_size = %u\n", priv->fbcdyuv_stream_size);
        }
    }
    // As at the front end: a blob that cannot be prepared or started is
    // answered -1 and the next ready one is tried.
    bool started = false;
    // SOF_DONE promises that next was already prepared if it needed it, so it is started directly.
    if (df_be_state(b) == DF_UNIT_SOF_DONE && next != nullptr) {
        ret = dataflow_be_start(next, b, __func__);
        if (ret == 0) {
            df_set_be_state(b, DF_UNIT_ACTIVE);
            ISP_LOGD(DF_TAG, "frame_num = %d, be %d go to ACTIVE\n", (int)next->frame_num, (int)b);
            started = true;
        } else {
            first = first != 0 ? first : ret;
            fail_queued_blob(next, __func__);
        }
    }
    while (!started) {
        list_node *n = first_of(&priv->be_ready_list[b]);
        // Marking the unit idle matters beyond this handler: the flush code tests the state to see
        // whether a pipe has run empty.
        if (n == nullptr) {
            df_set_be_state(b, DF_UNIT_IDLE);
            ISP_LOGD(DF_TAG, "frame_num = %d, be %d go to IDLE\n", (int)blob->frame_num, (int)b);
            break;
        }
        dataflow_blob_t *m = blob_at(n);
        // A blob that needs no preparation here goes straight to the start; a preparation failure
        // skips the start and takes the common error path below.
        ret = df_be_prepares(m) ? dataflow_blob_prepare(m) : 0;
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_blob_prepare(p_new_blob)");
        } else {
            ret = dataflow_be_start(m, b, __func__);
        }
        ISP_LOGD(DF_TAG, "cam_id = %d, frame_num = %d, be %d eof\n", (int)cam_of(m), (int)m->frame_num, (int)b);
        if (ret != 0) {
            first = first != 0 ? first : ret;
            fail_queued_blob(m, __func__);
            continue;
        }
        list_del(n);
        list_add_tail(n, &priv->be_work_list[b]);
        df_set_be_state(b, DF_UNIT_ACTIVE);
        started = true;
    }
    // Answering comes last, so the back end is already busy with the next frame while the callback
    // runs. Unlinking comes before the answer because the slot can be reused as soon as its blocks
    // are back.
    list_del(&blob->node);
    ret = dataflow_reqeust_response(blob);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_reqeust_response(p_blob)");
        first = first != 0 ? first : ret;
    }
    return first;
}

// ---- overflow ----------------------------------------------------------------------------------
int dataflow_check_overflow(dataflow_blob_t *blob, uint32_t cam_id)
{
    uint32_t fifo = 0;
    int ret = dataflow_get_sr_fifo_index(cam_id, &fifo);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_sr_fifo_index(cur_cam_id, &fifo_index)");
        return ret;
    }
    // Each FIFO has one error bit above a common offset: FIFO 2 is tested with 1 shifted left by 2
    // plus DF_SR_OVERFLOW_SHIFT.
    uint32_t bit = 1u << (fifo + DF_SR_OVERFLOW_SHIFT);
    if ((hw_reg_read32(DF_SR_ERR_RAW_REG) & bit) != 0) {
        ISP_LOGE(DF_TAG, "SR OVERFLOW cur_cam_id %d bp_source %d\n", (int)cam_id, (int)fifo);
        // Only this camera's bit is cleared, so an overflow of another FIFO is still there when
        // that camera's own frame ends.
        hw_reg_write32(DF_SR_ERR_CLR_REG, bit);
        // The frame is not stopped: it runs on through the back end and is answered with this
        // status.
        blob->status = DF_STATUS_SR_OVERFLOW;
    }
    return 0;
}

// Needs a non-NULL event, which dataflow_on_error checks. It marks the frame now running on the
// front end, and having no such frame is logged but not treated as a failure.
int dataflow_overflow_handler(irq_event_t *ev)
{
    df_priv_t *priv = df_priv();
    uint32_t f = ev->id == EV_FBCYUV_EOF ? 0u : 1u;
    dataflow_blob_t *b = priv != nullptr ? blob_at(first_of(&priv->fe_work_list[f])) : nullptr;
    if (b == nullptr) {
        ISP_LOGE(DF_TAG, "no blob in fe work list 0x%x\n", ev->id);
        return 0;
    }
    b->status = DF_STATUS_SR_OVERFLOW;
    return 0;
}

int dataflow_on_error(irq_event_t *ev)
{
    if (ev == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Just these two ids are accepted; the overflow handler maps EV_FBCYUV_EOF to front end 0 and
    // EV_DMA_CH0_EOF to front end 1.
    if (ev->id != EV_DMA_CH0_EOF && ev->id != EV_FBCYUV_EOF) {
        ISP_LOGE(DF_TAG, "irq_status not exist\n");
        return -1;
    }
    int ret = dataflow_overflow_handler(ev);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_overflow_handler(p_event)");
    }
    return ret;
}
