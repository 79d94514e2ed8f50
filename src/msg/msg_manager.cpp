/*
 * Queues application-processor commands and firmware events on one looper thread, so their
 * handlers run one after another and never overlap. A command arrives through msg_mgr_send_msg on
 * the transport's receive thread, is looked up in a table by msg_mgr_msg_handler, and its buffer
 * is given back once the handler returns. An event is copied into a message from a preallocated
 * pool, queued with interrupts disabled, dispatched by msg_mgr_dataflow_msg_handler and returned
 * to the pool. Responses and outgoing events leave through tmp_rpmsg_obj, which stays null until
 * the first command arrives. Start-up builds the pool, mutex, hardware table, looper and dataflow
 * in that order, and shut-down cuts off the command source and the looper before it frees
 * anything.
 */
#include "msg/msg_manager.h"

#include <cstring>

#include "msg/hw_modules.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/isr_manager.h"

#define MSG_TAG "msg_mgr"

#define MSG_MGR_LOOPER_PRIO 3u
// Interrupt mode is required here: msg_mgr_send_event queues with the _nolock form, which a
// mutex-mode looper does not support.
#define MSG_MGR_LOOPER_IRQ_MODE 1
// Commands and events share this queue, so they run in arrival order relative to each other.
// Moving one of them to another queue would let it overtake the other.
#define MSG_MGR_QUEUE 1u
// Equal to MSG_MGR_CAM_MAX, one past the last camera index (0..2), so it can never be mistaken for
// a real camera.
#define MSG_MGR_CAM_NONE 3u

// The mutex doubles as the initialised mark: start-up returns early when it is already set, and
// msg_mgr_send_msg refuses commands while it is null.
msg_mgr_t g_msg_mgr = {
    .dataflow = nullptr,
    .mutex = nullptr,
    .looper = nullptr,
    .acq_cnt = 0,
    .uc_cnt = 0,
    .df_type = DF_MAX,
    .cam_state = {0, 0, 0},
    .laser_state = {0, 0, 0},
    .depthisp_state = {0, 0, 0},
};

static const dataflow_callback_t g_msg_mgr_cb = {
    .on_buffer_done = msg_mgr_on_buffer_done,
    .on_flush_done = msg_mgr_on_flush_done,
};

// The pool of event messages. A non-null slot holds a free message, and a taker empties the slot
// it takes from. A message returns to the first empty slot, so a slot number does not identify a
// message. While interrupts can arrive, slots are taken and refilled with interrupts disabled.
isp_event_msg *g_irq_msg[MSG_MGR_IRQ_MSG_NUM];
// The transport object used for responses, events and buffer returns. msg_mgr_send_msg refreshes
// it, and it is null before the first command.
rpmsg_obj *tmp_rpmsg_obj;
// The one face-detection result in transit. The queued event carries only its kind and the looper
// reads the data from here, so a second result cannot be accepted until the first is passed on.
static fd_faceout_t fd_faceout;
// Set while fd_faceout holds a result the looper has not passed on yet.
static volatile uint32_t s_fd_pending;
// Counts results refused because the previous one was still pending. A result lost because its
// event could not be queued is not counted here.
static uint32_t s_fd_dropped;
static uint32_t s_event_counter;

uint32_t force_m_df_flag;
uint32_t tuning_flag;
uint32_t stream_mode;
uint32_t color_bar_flag;
// Starts at -1, so a reader can tell a count that was never set from a count of 0.
int32_t cam_cnt = -1;
uint32_t is_set_debug_open;
uint32_t g_cam_inst[2] = {MSG_MGR_CAM_NONE, MSG_MGR_CAM_NONE};
uint32_t uc_init_cam = MSG_MGR_CAM_NONE;
uint32_t g_sensor_status[MSG_MGR_CAM_MAX];

// One row of the command table. Rows are found by id, so their order carries no meaning, and the
// name is used for the log line alone.
struct msg_mgr_cmd {
    const char *name;
    uint32_t id;
    msg_mgr_cmd_handler handler;
};

// The # operator takes the argument before macro expansion, so the log shows the identifier as
// written: COMMAND_FLUSH gives the name "COMMAND_FLUSH" next to its numeric id.
#define MSG_MGR_CMD(id, handler) {#id, id, handler}

static const msg_mgr_cmd msg_mgr_cmd_table[] = {
    MSG_MGR_CMD(COMMAND_QUERY_CAPABILITY, msg_mgr_query_capability),
    MSG_MGR_CMD(COMMAND_ACQUIRE_CAMERA, msg_mgr_do_acquire_camera),
    MSG_MGR_CMD(COMMAND_RELEASE_CAMERA, msg_mgr_do_release_camera),
    MSG_MGR_CMD(COMMAND_USECASE_CONFIG, msg_mgr_do_usecase_config),
    MSG_MGR_CMD(COMMAND_GET_OTP, msg_mgr_do_get_otp),
    MSG_MGR_CMD(COMMAND_REQUEST, msg_mgr_do_request),
    MSG_MGR_CMD(COMMAND_JPEG_ENCODE, msg_mgr_do_jpeg_encode),
    MSG_MGR_CMD(COMMAND_MAP_BUFFER, msg_mgr_do_map_buffer),
    MSG_MGR_CMD(COMMAND_UNMAP_BUFFER, msg_mgr_do_unmap_buffer),
    MSG_MGR_CMD(COMMAND_CALIBRATION_DATA, msg_mgr_do_calibration_data),
    MSG_MGR_CMD(COMMAND_SET_ISP_REGISTERS, msg_mgr_do_set_isp_reg),
    MSG_MGR_CMD(COMMAND_GET_ISP_REGISTER, msg_mgr_do_get_isp_reg),
    MSG_MGR_CMD(COMMAND_SET_IIC_REGISTER, msg_mgr_do_set_iic_reg),
    MSG_MGR_CMD(COMMAND_GET_IIC_REGISTER, msg_mgr_do_get_iic_reg),
    MSG_MGR_CMD(COMMAND_FLUSH, msg_mgr_do_flush),
    MSG_MGR_CMD(COMMAND_EXTEND_SET, msg_mgr_do_extend_set),
    MSG_MGR_CMD(COMMAND_EXTEND_GET, msg_mgr_do_extend_get),
    MSG_MGR_CMD(COMMAND_INV_TLB, msg_mgr_do_inv_tlb),
    MSG_MGR_CMD(COMMAND_QUERY_OIS_UPDATE, msg_mgr_do_query_ois_update),
    MSG_MGR_CMD(COMMAND_OIS_UPDATE, msg_mgr_do_ois_update),
    MSG_MGR_CMD(COMMAND_QUERY_LASER, msg_mgr_query_laser),
    MSG_MGR_CMD(COMMAND_ACQUIRE_LASER, msg_mgr_do_acquire_laser),
    MSG_MGR_CMD(COMMAND_RELEASE_LASER, msg_mgr_do_release_laser),
    MSG_MGR_CMD(COMMAND_ACQUIRE_DEPTHISP, msg_mgr_do_acquire_depthisp),
    MSG_MGR_CMD(COMMAND_RELEASE_DEPTHISP, msg_mgr_do_release_depthisp),
};
// Adding or removing a command must change this number too, which catches a row lost by accident
// at build time.
static_assert(sizeof(msg_mgr_cmd_table) / sizeof(msg_mgr_cmd_table[0]) == 25, "25 commands");

msg_mgr_t *msg_mgr_get(void)
{
    return &g_msg_mgr;
}

// Frees the event messages for the start-up's clean-up (`func`).
static void msg_mgr_free_event_msgs_all(const char *func)
{
    for (uint32_t i = 0; i < MSG_MGR_IRQ_MSG_NUM; i++) {
        // When an allocation fails part-way, the slots from that one on are null. If slot 5 fails,
        // slots 0 to 4 are freed and the rest are skipped.
        if (g_irq_msg[i] != nullptr) {
            if (os_free(g_irq_msg[i]) != 0) {
                ISP_LOG_FAILED_AT(MSG_TAG, func, "os_free(g_irq_msg[i])");
            }
            g_irq_msg[i] = nullptr;
        }
    }
}

// Frees the hardware table for the start-up or the shut-down (`func`).
static void msg_mgr_free_hw(const char *func)
{
    if (os_free(g_hw) != 0) {
        ISP_LOG_FAILED_AT(MSG_TAG, func, "os_free(g_hw)");
    }
    // A null table tells module_exit_msg_mgr that there is no hardware left to shut down.
    g_hw = nullptr;
}

int module_init_msg_mgr(void)
{
    for (uint32_t i = 0; i < MSG_MGR_IRQ_MSG_NUM; i++) {
        g_irq_msg[i] = (isp_event_msg *)os_malloc(sizeof(isp_event_msg));
        if (g_irq_msg[i] == nullptr) {
            ISP_LOGE(MSG_TAG, "malloc g_irq_msg fail!\n");
            goto cleanup;
        }
    }
    {
        // A null object installs the transport's default one. Commands may arrive from here on,
        // but msg_mgr_send_msg refuses them with -22 until both the mutex and the looper exist,
        // and the transport then gives the buffer back. A failed registration is logged and
        // start-up goes on.
        rpmsg_obj *obj = rpmsg_obj_register(RPMSG_PROCESSOR_MCU, nullptr);
        if (obj == nullptr || obj->ops == nullptr || obj->ops->register_cb == nullptr ||
            obj->ops->register_cb(obj, msg_mgr_send_msg) != 0) {
            ISP_LOGE(MSG_TAG, "rpmsg_recv_msg_register_cb failed\n");
        }
    }
    if (g_msg_mgr.mutex != nullptr) {
        ISP_LOGE(MSG_TAG, "message manager has been initialized!\n");
        return 0;
    }
    {
        // The braces around this declaration matter: C++ forbids a goto that jumps past an
        // initialised variable into its scope, and the earlier failure path jumps to cleanup.
        uint32_t err = os_mutex_init(&g_msg_mgr.mutex);
        if (err != 0) {
            ISP_LOGE(MSG_TAG, "fail to init message manager mutex<%s>\n", os_errno_str(err));
            goto cleanup;
        }
    }
    g_hw = (hw_modules_t *)os_malloc(sizeof(hw_modules_t));
    if (g_hw == nullptr) {
        goto cleanup;
    }
    memset(g_hw, 0, sizeof(hw_modules_t));
    if (hardware_modules_init() != 0) {
        ISP_LOGE(MSG_TAG, "hardware_modules_init fail\n");
        msg_mgr_free_hw(__func__);
        goto cleanup;
    }
    // The looper handle is null until this succeeds and a send on a null handle fails, so no
    // command handler can run before the hardware modules are up.
    if (msg_looper_init(&g_msg_mgr.looper, "message_manager", MSG_MGR_LOOPER_PRIO, MSG_MGR_LOOPER_IRQ_MODE) != 0) {
        ISP_LOGE(MSG_TAG, "msg_looper_init fail\n");
        msg_mgr_free_hw(__func__);
        goto cleanup;
    }
    g_msg_mgr.df_type = DF_MAX;
    g_msg_mgr.dataflow = dataflow_create();
    if (g_msg_mgr.dataflow == nullptr) {
        ISP_LOGE(MSG_TAG, "udataflow_create fail\n");
        // The looper thread must stop before the hardware table goes, since a handler still
        // running could use the table.
        if (msg_looper_exit(&g_msg_mgr.looper) != 0) {
            ISP_LOG_FAILED(MSG_TAG, "msg_looper_exit(&g_msg_mgr.looper)");
        }
        msg_mgr_free_hw(__func__);
        goto cleanup;
    }
    {
        int ret = dataflow_register_callback(&g_msg_mgr_cb, &g_msg_mgr);
        if (ret != 0) {
            ISP_LOG_FAILED(MSG_TAG, "dataflow_register_callback(&g_msg_mgr_cb, &g_msg_mgr)");
            return ret;
        }
    }
    return 0;

cleanup:
    msg_mgr_free_event_msgs_all(__func__);
    return -1;
}

// Failures along the way are logged and the shut-down continues; the return value is that of
// dataflow_destroy alone.
int module_exit_msg_mgr(void)
{
    // Nothing may reach the manager once its resources are gone: a command
    // or event handled after this would use the freed event messages and the
    // freed hardware table. Stop taking commands and stop the looper first.
    (void)rpmsg_recv_msg_unregister_cb(rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU), msg_mgr_send_msg);
    if (g_msg_mgr.looper != nullptr && msg_looper_exit(&g_msg_mgr.looper) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "msg_looper_exit(&g_msg_mgr.looper)");
    }
    g_msg_mgr.looper = nullptr;
    // The interrupt manager exits later and may still take a message: each
    // slot is emptied with interrupts disabled, as its takers do.
    for (uint32_t i = 0; i < MSG_MGR_IRQ_MSG_NUM; i++) {
        uint32_t saved = os_irq_lock();
        isp_event_msg *m = g_irq_msg[i];
        g_irq_msg[i] = nullptr;
        os_irq_restore(saved);
        // An empty slot means that some message is still out. The number logged is the slot's, not
        // that of a particular message.
        if (m == nullptr) {
            ISP_LOGE(MSG_TAG, "the %d irq msg not return back\n", (int)i);
            continue;
        }
        if (os_free(m) != 0) {
            ISP_LOG_FAILED(MSG_TAG, "os_free(g_irq_msg[i])");
        }
    }
    if (g_hw != nullptr) {
        if (hardware_modules_deinit() != 0) {
            ISP_LOGE(MSG_TAG, "failed to deinit hardware modules.\n");
        }
        msg_mgr_free_hw(__func__);
    }
    return dataflow_destroy();
}

static void msg_mgr_exit_void(void)
{
    (void)module_exit_msg_mgr();
}

service_initcall_order(SERVICE_ORDER_MSG_MANAGER, module_init_msg_mgr, msg_mgr_exit_void);

// The receive callback. The transport calls it on its receive thread with the endpoint lock held,
// so it must not send a response itself: sending looks the endpoint up under that same lock. The
// message is queued in place, not copied. Returning 0 passes the duty to give the buffer back to
// msg_mgr_msg_handler; any other value makes the transport give it back at once.
int msg_mgr_send_msg(void *mgr, isp_msg_t *msg)
{
    // Fetched anew for each command because rpmsg_obj_register can install a different object at
    // run time.
    tmp_rpmsg_obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
    msg_mgr_t *m = (msg_mgr_t *)mgr;
    if (m == nullptr || msg == nullptr) {
        ISP_LOGE(MSG_TAG, "invalid parameter!\n");
        return -22;
    }
    if (m->mutex == nullptr) {
        ISP_LOGE(MSG_TAG, "uninitialized resource manager!\n");
        return -22;
    }
    if (os_mutex_lock(m->mutex) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "os_mutex_lock(_msg_mgr->mutex)");
    }
    // The node lies inside the receive buffer, which the application processor fills, so both
    // fields are overwritten whatever they held. This has to precede the send, because the looper
    // thread may run the node immediately.
    msg->node.handler = msg_mgr_msg_handler;
    msg->node.user = m;
    int ret = msg_looper_send_msg(&m->looper, &msg->node, MSG_MGR_QUEUE);
    if (os_mutex_unlock(m->mutex) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "os_mutex_unlock(_msg_mgr->mutex)");
    }
    return ret;
}

// Returns the row's index in the table, or -1 for an unknown id. COMMAND_ACQUIRE_CAMERA, in the
// second row, gives 1.
int msg_mgr_find_cmd(uint32_t api_name)
{
    for (uint32_t i = 0; i < sizeof(msg_mgr_cmd_table) / sizeof(msg_mgr_cmd_table[0]); i++) {
        if (msg_mgr_cmd_table[i].id == api_name) {
            return (int)i;
        }
    }
    return -1;
}

// The whole isp_msg_t is sent whatever the response type. The default transport takes the
// destination from ack->endpoint and refuses one that is not in its own list, so that field must
// be filled before the call.
int msg_mgr_send_ack(isp_msg_t *ack, const char *fail_text, const char *func)
{
    int ret = rpmsg_obj_send_msg(tmp_rpmsg_obj, ack, sizeof(isp_msg_t));
    if (ret != 0) {
        ISP_LOG_FAILED_AT(MSG_TAG, func, fail_text);
    }
    return ret;
}

// The command itself goes back as the response with its api_name unchanged. Sending copies it into
// a transmit buffer, so the caller can still return the receive buffer afterwards.
void _msg_mgr_do_msg_default(isp_msg_t *msg)
{
    ISP_LOGE(MSG_TAG, "upper layer check error: invalid message [%u]\n", msg->api_name);
    (void)msg_mgr_send_ack(msg, MSG_MGR_ACK_FAIL_TEXT, __func__);
}

// Runs on the looper thread. Known and unknown commands alike end with the buffer returned, so a
// handler must neither return it itself nor keep a pointer into msg: the application processor may
// refill the buffer right after.
void msg_mgr_msg_handler(msg_looper_node *node, void *user)
{
    if (node == nullptr || user == nullptr) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid parameters mb=%p user=%p\n", (void *)node, user);
        return;
    }
    // Steps back from the embedded node to the start of its message, which works wherever the node
    // sits in isp_msg_t.
    isp_msg_t *msg = (isp_msg_t *)(void *)((char *)node - offsetof(isp_msg_t, node));
    int idx = msg_mgr_find_cmd(msg->api_name);
    if (idx < 0) {
        _msg_mgr_do_msg_default(msg);
    } else {
        ISP_LOGI(MSG_TAG, "msg api name is: %s msg id: 0x%x\n", msg_mgr_cmd_table[idx].name, msg->message_id);
        msg_mgr_cmd_table[idx].handler(msg);
    }
    // An object without the operation is a failed return, not a call through NULL.
    if (tmp_rpmsg_obj == nullptr || tmp_rpmsg_obj->ops == nullptr || tmp_rpmsg_obj->ops->return_buffer == nullptr ||
        tmp_rpmsg_obj->ops->return_buffer(tmp_rpmsg_obj, msg) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "tmp_rpmsg_obj->ops->return_buffer(tmp_rpmsg_obj, msg)");
    }
}

static void msg_mgr_put_event_msg(isp_event_msg *m, const char *func);

// Finding a slot and emptying it are separate steps, so callers must have interrupts disabled;
// otherwise two takers could leave with the same message. Returns null when all 40 messages are
// out.
isp_event_msg *msg_mgr_get_event_msg(void)
{
    for (uint32_t i = 0; i < MSG_MGR_IRQ_MSG_NUM; i++) {
        if (g_irq_msg[i] != nullptr) {
            isp_event_msg *m = g_irq_msg[i];
            g_irq_msg[i] = nullptr;
            return m;
        }
    }
    ISP_LOGE(MSG_TAG, "no available irq msg\n");
    return nullptr;
}

// Must be called with interrupts disabled, as both the pool and the _nolock queue depend on it.
// The record is copied, so it may live on the caller's stack. Returns -1 when the pool is empty,
// otherwise the looper's result.
int msg_mgr_send_event(msg_mgr_t *mgr, const isp_event_msg *record)
{
    isp_event_msg *m = msg_mgr_get_event_msg();
    if (m == nullptr) {
        ISP_LOGE(MSG_TAG, "can not find available irq msg body\n");
        return -1;
    }
    // This copies the record's node as well, so the handler and user pointers must be set after
    // it.
    memcpy(m, record, sizeof(isp_event_msg));
    m->node.handler = msg_mgr_dataflow_msg_handler;
    m->node.user = mgr;
    int ret = msg_looper_send_msg_nolock(&mgr->looper, &m->node, MSG_MGR_QUEUE);
    if (ret != 0) {
        // Not queued: the message goes back to the pool or its slot is lost for good.
        msg_mgr_put_event_msg(m, __func__);
    }
    return ret;
}

// Meant for interrupt context: it does not mask interrupts itself, although msg_mgr_send_event
// needs them disabled. The event is copied, so the caller may reuse *ev on return, and any failure
// is reported as -1.
int msg_mgr_send_irq_event(const irq_event_t *ev)
{
    isp_event_msg m;
    memset(&m, 0, sizeof(m));
    m.kind = ISP_EVENT_KIND_IRQ;
    m.u.irq_event = *ev;
    return msg_mgr_send_event(msg_mgr_get(), &m) == 0 ? 0 : -1;
}

// Gives an event message back to the pool; `func` is the operation done with it.
static void msg_mgr_put_event_msg(isp_event_msg *m, const char *func)
{
    // The search and the store form one masked section, so an interrupt cannot take or fill a slot
    // between them.
    uint32_t saved = os_irq_lock();
    uint32_t i = 0;
    while (i < MSG_MGR_IRQ_MSG_NUM && g_irq_msg[i] != nullptr) {
        i++;
    }
    if (i < MSG_MGR_IRQ_MSG_NUM) {
        g_irq_msg[i] = m;
    }
    // Restores the saved state rather than enabling interrupts, because msg_mgr_send_event calls
    // this with interrupts already disabled and they must stay so.
    os_irq_restore(saved);
    if (i == MSG_MGR_IRQ_MSG_NUM) {
        ISP_LOGE_AT(MSG_TAG, func, "it is absurd no irq msg is NULL\n");
    }
}

void msg_mgr_dataflow_msg_handler(msg_looper_node *node, void *user)
{
    if (node == nullptr || user == nullptr) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid parameters mb=%p user=%p\n", (void *)node, user);
        return;
    }
    // A plain cast is enough because node is the first member of isp_event_msg. Moving it would
    // break this line.
    isp_event_msg *msg = (isp_event_msg *)(void *)node;
    switch (msg->kind) {
    case ISP_EVENT_KIND_IRQ:
        // An interrupt event that is neither of the two types handled here is dropped without a
        // log line, and its message still returns to the pool.
        if (msg->u.irq_event.type == IRQ_EVENT_TYPE_EVENT) {
            if (g_msg_mgr.dataflow->p_ops->on_event(&(msg->u.irq_event)) != 0) {
                ISP_LOG_FAILED(MSG_TAG, "g_msg_mgr.dataflow->p_ops->on_event(&(msg->u.irq_event))");
            }
        } else if (msg->u.irq_event.type == IRQ_EVENT_TYPE_ERROR) {
            if (g_msg_mgr.dataflow->p_ops->on_error(&(msg->u.irq_event)) != 0) {
                ISP_LOG_FAILED(MSG_TAG, "g_msg_mgr.dataflow->p_ops->on_error(&(msg->u.irq_event))");
            }
        }
        break;
    case ISP_EVENT_KIND_FD:
        if (dataflow_set_fd_result(fd_faceout.fd_cnt, fd_faceout.camera_id, fd_faceout.result) != 0) {
            ISP_LOG_FAILED(MSG_TAG, "dataflow_set_fd_result(fd_faceout.fd_cnt,fd_faceout.camera_id,fd_faceout.result)");
        }
        // Cleared after the dataflow call has returned, because until then fd_faceout is being
        // read and msg_mgr_fd_finish must not refill it. It is cleared on failure too, or later
        // results would all be refused.
        s_fd_pending = 0;
        break;
    case ISP_EVENT_KIND_AP:
        msg_mgr_do_sent_event(&msg->u.event);
        break;
    default:
        ISP_LOGE(MSG_TAG, "failed! undefined EVENT!\n");
        break;
    }
    // The cases all come through here, the undefined kind included, so a handled message is never
    // lost to the pool. It comes last because the handlers above read from msg.
    msg_mgr_put_event_msg(msg, __func__);
}

// How many payload bytes an event type carries. A length may not exceed ISP_EVENT_PAYLOAD_SIZE
// (64), or the copy in msg_mgr_do_sent_event would read past the record.
struct event_payload_rule {
    uint32_t type;
    uint32_t len;
};
static const event_payload_rule s_event_payload[] = {
    {EVENT_FLASH, 64}, {EVENT_AF, 28}, {EVENT_AF_MMI, 24}, {EVENT_DIRECT_TRANS_BASE, 30}, {EVENT_OTP_CALIB_DATA, 60},
};

void msg_mgr_do_sent_event(const isp_event_record *record)
{
    if (record == nullptr) {
        ISP_LOGE(MSG_TAG, "input param invalid!\n");
        return;
    }
    ISP_LOGD(MSG_TAG, "event senting\n");
    isp_msg_t event;
    // The full structure is sent, so bytes left unset would carry old stack contents out. For
    // EVENT_AF, 28 payload bytes are copied and the remainder stays zero.
    memset(&event, 0, sizeof(event));
    event.size = ISP_MSG_SIZE;
    event.api_name = MSG_EVENT;
    event.message_id = s_event_counter;
    event.u.event.cam_id = record->camera_id;
    event.u.event.type = record->type;
    event.u.event.arg0 = record->arg0;
    event.u.event.arg1 = record->arg1;
    // Before the first command there is no transport object to read the
    // endpoint from; the send below then fails as for any missing object.
    event.endpoint = tmp_rpmsg_obj != nullptr ? tmp_rpmsg_obj->ept : nullptr;
    // Stays 0 for a type that is not in the table: nothing is copied, and the event still goes out
    // with its camera, type and arguments.
    uint32_t len = 0;
    for (const event_payload_rule &r : s_event_payload) {
        if (r.type == record->type) {
            len = r.len;
        }
    }
    memcpy(event.u.event.payload, record->payload, len);
    if (record->type == EVENT_FLASH) {
        ISP_LOGD(MSG_TAG, "msg sent: EVENT_FLASH, message_id = %d\n\n", (int)event.message_id);
    } else if (record->type == EVENT_AF) {
        ISP_LOGD(MSG_TAG, "msg sent: EVENT_AF, message_id = %d\n\n", (int)event.message_id);
    } else if (len == 0) {
        ISP_LOGD(MSG_TAG, "msg error: UNKNOWN MSG_EVENT: %u\n\n", record->type);
    }
    if (rpmsg_obj_send_msg(tmp_rpmsg_obj, &event, sizeof(isp_msg_t)) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "0 != rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&event, sizeof(isp_msg_t))");
    }
    // Advances even when the send failed, so the receiver may see a gap in the event numbers.
    s_event_counter++;
}

// Hands a result to the looper in three steps: claim fd_faceout by setting s_fd_pending, fill it,
// queue an event that announces it. The claim is tested and set in one masked section, so two
// callers cannot both win. Filling then needs no lock, since the claim keeps other callers out and
// the looper reads only after the event is queued.
void msg_mgr_fd_finish(uint32_t fd_cnt, void *result, uint32_t camera_id)
{
    // A newer result must not overwrite one the looper has not passed on yet.
    uint32_t saved = os_irq_lock();
    bool busy = s_fd_pending != 0;
    if (!busy) {
        s_fd_pending = 1;
    }
    os_irq_restore(saved);
    if (busy) {
        s_fd_dropped++;
        ISP_LOGE(MSG_TAG, "send fd event fail!\n");
        return;
    }
    fd_faceout.fd_cnt = fd_cnt;
    fd_faceout.camera_id = camera_id;
    if (result != nullptr) {
        memcpy(fd_faceout.result, result, FD_RESULT_SIZE);
    }
    isp_event_msg m;
    memset(&m, 0, sizeof(m));
    m.kind = ISP_EVENT_KIND_FD;
    // Interrupts are masked again because msg_mgr_send_event relies on its caller for that.
    saved = os_irq_lock();
    int ret = msg_mgr_send_event(msg_mgr_get(), &m);
    os_irq_restore(saved);
    if (ret != 0) {
        // With no event queued, the looper will never clear the claim, so it is released here;
        // otherwise no later result would be accepted.
        s_fd_pending = 0;
        ISP_LOGE(MSG_TAG, "send fd event fail!\n");
    }
}

uint32_t msg_mgr_fd_dropped(void)
{
    return s_fd_dropped;
}

// Counts without masking interrupts, so the figure is a snapshot. It is 40 when no message is out.
uint32_t msg_mgr_free_event_msgs(void)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < MSG_MGR_IRQ_MSG_NUM; i++) {
        n += g_irq_msg[i] != nullptr ? 1u : 0u;
    }
    return n;
}

// Builds the REQUEST_RESPONSE for a finished request from the request's own fields, so req must
// still be intact when the dataflow calls this.
void msg_mgr_on_buffer_done(isp_msg_t *req, int32_t status, uint32_t raw_invalid)
{
    isp_msg_t ack;
    msg_init_ack(req, &ack);
    ack.api_name = REQUEST_RESPONSE;
    const req_request_t *r = &req->u.req_request;
    msg_ack_request_t *a = &ack.u.ack_request;
    a->cam_id = r->cam_id;
    a->num_targets = r->num_targets;
    a->target_map = r->target_map;
    a->frame_num = r->frame_num;
    for (uint32_t k = 0; k < BUF_USAGE_MAX; k++) {
        a->stream[k].buffer = r->buffers[k];
        a->stream[k].valid = r->buffers[k] != 0 ? 1u : 0u;
    }
    // Must follow the loop, whose value it replaces: the raw stream's validity depends on
    // raw_invalid alone. With a non-zero raw buffer and raw_invalid 1, the loop sets 1 and this
    // line makes it 0.
    a->stream[BO_RAW_ZSL].valid = raw_invalid == 0 ? 1u : 0u;
    a->input_setting_buffer = r->input_setting_buffer;
    a->output_metadata_buffer = r->output_metadata_buffer;
    a->timestampL = r->timestampL;
    a->timestampH = r->timestampH;
    a->status = status;
    ISP_LOGI(MSG_TAG, "DEBUG_RAW: valid = %u\n", a->stream[BO_RAW_ZSL].valid);
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGI(MSG_TAG, "successfully response status %d. ack frame_number = %d, cam_id = %d, message_id = 0x%x\n",
                 (int)status, (int)a->frame_num, (int)a->cam_id, ack.message_id);
    }
}

void msg_mgr_on_flush_done(isp_msg_t *flush)
{
    ISP_LOGD(MSG_TAG, "%s\n", __func__);
    isp_msg_t ack;
    msg_init_ack(flush, &ack);
    ack.api_name = FLUSH_RESPONSE;
    // The callback receives no status, so the response word is 0 for every flush.
    ack.u.ack_word.value = 0;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response FLUSH_RESPONSE, cam_id = %d\n", (int)flush->u.req_flush.cam_id);
    }
}

// ---- use-case flags ----------------------------------------------------------------------

void set_m_dataflow(uint32_t v)
{
    force_m_df_flag = v;
    ISP_LOGD(MSG_TAG, "force m df to %u\n", v);
}

void get_m_dataflow(uint32_t *v)
{
    *v = force_m_df_flag;
    ISP_LOGD(MSG_TAG, "get force m df to %u\n", *v);
}

void set_tuning_flag(uint32_t v)
{
    tuning_flag = v;
    ISP_LOGD(MSG_TAG, "set tuning flag %u\n", v);
}

void get_tuning_flag(uint32_t *v)
{
    *v = tuning_flag;
    ISP_LOGD(MSG_TAG, "get tuning flag to %u\n", *v);
}

void set_stream_mode(uint32_t v)
{
    stream_mode = v;
    ISP_LOGE(MSG_TAG, "set stream mode %u\n", v);
}

void get_stream_mode(uint32_t *v)
{
    *v = stream_mode;
    ISP_LOGE(MSG_TAG, "get stream mode to %u\n", *v);
}

void set_color_bar_flag(uint32_t v)
{
    color_bar_flag = v;
    ISP_LOGD(MSG_TAG, "set color bar flag %u\n", v);
}

void get_color_bar_flag(uint32_t *v)
{
    *v = color_bar_flag;
    ISP_LOGD(MSG_TAG, "get color bar flag to %u\n", *v);
}

void set_cam_cnt(int32_t v)
{
    cam_cnt = v;
}

int32_t get_cam_cnt(void)
{
    return cam_cnt;
}

// ---- firmware state machine ------------------------------------------------------------

const int32_t fw_fsm_table[6][6] = {
    {1, -1, -1, -1, -1, -1}, {-1, 2, -1, -1, 5, -1}, {-1, -1, 3, -1, -1, -1},
    {-1, -1, 3, 4, 5, -1},   {-1, -1, 3, 4, 5, -1},  {-1, -1, -1, -1, -1, 0},
};
// Zeroed at start, so cameras begin in state 0, which only event 0 leaves.
uint32_t fw_flow_state[MSG_MGR_CAM_MAX];

// Looks up the next state by current state (row) and event (column); -1 means the event is not
// allowed there. Events 0, 1, 2, 3, 4, 5 in turn lead from state 0 through 1, 2, 3, 4 and 5 back
// to 0. The result is 0 in all cases: a refused event shows only in the unchanged state and, when
// the table refused it, in the log.
int valid_upper_action_single(uint32_t event, uint32_t cam_id)
{
    // A camera, event or state outside the table would be read past it.
    if (cam_id >= MSG_MGR_CAM_MAX || event >= 6u || fw_flow_state[cam_id] >= 6u) {
        return 0;
    }
    int32_t state_tmp = fw_fsm_table[fw_flow_state[cam_id]][event];
    if (state_tmp == -1) {
        ISP_LOGE(MSG_TAG, "current fw state %d, cam_id %u event %d\n", (int)fw_flow_state[cam_id], cam_id, (int)event);
        ISP_LOGD(MSG_TAG, "state_tmp %d\n", (int)state_tmp);
        ISP_LOGE(MSG_TAG, "valid_upper_action error\n");
        return 0;
    }
    // Table entries run from -1 to 5 and -1 has been ruled out, so the stored state is again a
    // valid row.
    fw_flow_state[cam_id] = (uint32_t)state_tmp;
    return 0;
}

// Event 1 applies to all acquired cameras at once and ignores cam_id: with acq_cnt at 2, cameras 0
// and 1 both move from state 1 to 2. Other events affect cam_id alone.
int valid_upper_action(uint32_t event, uint32_t cam_id)
{
    if (event == 1u) {
        // Cameras past the table change nothing (see above): the walk stops there.
        for (uint32_t c = 0; c < g_msg_mgr.acq_cnt && c < MSG_MGR_CAM_MAX; c++) {
            (void)valid_upper_action_single(event, c);
        }
        return 0;
    }
    return valid_upper_action_single(event, cam_id);
}
