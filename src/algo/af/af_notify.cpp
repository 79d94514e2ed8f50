/*
 * Carries the focus algorithm's callbacks out of the AF code by three ways. Lens timing, depth
 * rectangles and two of the factory-test notices leave at once as events through the message
 * manager. AF results are turned into Android states and put on a linked queue in the adapter
 * context, to be taken out later. Factory-test and stability results are stored in the context
 * with a valid flag. One lock of the context guards both the queue and these stored results.
 * initNotifyImpl must have tied the callback table to its context before a callback can deliver
 * anything.
 */
#include "algo/af/af_notify.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_zel.h"
#include "msg/msg_manager.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

namespace {

// Body offsets (bytes from the record's start) of the event kinds.
constexpr uint32_t kBodyStart = 32;
// The room from the event's first argument word to the end of the record; the body buffers below
// have this size.
constexpr uint32_t kBodyMax = sizeof(isp_event_msg) - kBodyStart;

// Offsets count from the start of the whole record, not of the body: offset 40 lands at body[8].
// They must be at least 32 and leave four bytes before the record's end, as nothing is checked
// here. The copy avoids a misaligned word write into the byte buffer.
void put_word(uint8_t *body, uint32_t record_offset, int32_t v)
{
    memcpy(body + (record_offset - kBodyStart), &v, sizeof(v));
}

// The caller passes its own name, so the log shows the slot that was called rather than this
// helper. On null the slot returns without doing anything.
af_adapter_context_t *context_of(AFNotifyImpl *notify, const char *func)
{
    if (notify == nullptr) {
        AF_LOGE_AT(AF_ADAPTER_TAG, func, "null ptr! afnotify=%p\n", (void *)notify);
        return nullptr;
    }
    if (notify->context == nullptr) {
        AF_LOGE_AT(AF_ADAPTER_TAG, func, "exit %s() null context paras\n", func);
        return nullptr;
    }
    return notify->context;
}

// The Android state of an AF result, -1 for a result that is not reported.
int32_t android_state(int32_t af_mode, int32_t af_result)
{
    // Continuous modes get the passive states, the others the active or locked ones:
    // AF_FOCUS_SUCCEED is PASSIVE_FOCUSED in continuous picture mode but FOCUSED_LOCKED in a
    // single-shot mode. Inactive is the same for both.
    const bool caf = isCafMode(af_mode) != 0;
    switch (af_result) {
    case AF_FOCUS_FAIL:
        return caf ? ANDROID_CONTROL_AF_STATE_PASSIVE_UNFOCUSED : ANDROID_CONTROL_AF_STATE_NOT_FOCUSED_LOCKED;
    case AF_FOCUS_SUCCEED:
        return caf ? ANDROID_CONTROL_AF_STATE_PASSIVE_FOCUSED : ANDROID_CONTROL_AF_STATE_FOCUSED_LOCKED;
    case AF_FOCUS_PROCESSING:
        return caf ? ANDROID_CONTROL_AF_STATE_PASSIVE_SCAN : ANDROID_CONTROL_AF_STATE_ACTIVE_SCAN;
    case AF_FOCUS_INACTIVE:
        return ANDROID_CONTROL_AF_STATE_INACTIVE;
    default:
        // Relies on the reported Android states not being negative, since the caller tests for
        // below 0.
        return -1;
    }
}

// Despite the name it also guards the stored test results and their valid flags, not just the
// queue.
void lock_queue(af_adapter_context_t *context)
{
    if (zellock_lock(context->result_lock_handle) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "zellock_lock(context->dev_data.result_lock_handle)");
}

void unlock_queue(af_adapter_context_t *context)
{
    if (zellock_unlock(context->result_lock_handle) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "zellock_unlock(context->dev_data.result_lock_handle)");
}

}  // namespace

// Gives code outside this file the same lock, for reading a stored result together with its valid
// flag. The queue functions below take the lock themselves.
void af_adapter_pending_lock(af_adapter_context_t *context)
{
    lock_queue(context);
}

void af_adapter_pending_unlock(af_adapter_context_t *context)
{
    unlock_queue(context);
}

int isCafMode(int32_t af_mode)
{
    return (af_mode == ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO || af_mode == ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE) ? 1
                                                                                                               : 0;
}

// ---- result queue -----------------------------------------------------------------------------------

void af_adapter_result_enqueue(af_adapter_context_t *context, int32_t af_mode, int32_t af_state, int32_t trigger_id)
{
    if (context == nullptr)
        return;
    // Allocated and filled before the lock is taken, which keeps the locked part down to the
    // linking. Without memory the result is logged and lost; the queue stays as it was.
    auto *node = static_cast<af_result_node_t *>(memory_alloc(sizeof(af_result_node_t)));
    if (node == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() memory_alloc result node null\n", __func__);
        return;
    }
    node->afResultMode = af_mode;
    node->afResult = af_state;
    node->trigger_id = trigger_id;
    node->next = nullptr;
    lock_queue(context);
    // A null tail means an empty queue. The first node A becomes both head and tail; a second node
    // B is linked as A's next and becomes the tail, so results come out in the order they went in.
    if (context->result_tail == nullptr)
        context->result_head = node;
    else
        context->result_tail->next = node;
    context->result_tail = node;
    unlock_queue(context);
}

int af_adapter_result_dequeue(af_adapter_context_t *context, int32_t *af_mode, int32_t *af_state, int32_t *trigger_id)
{
    // A quick exit that spares an empty queue the lock. It decides nothing else: the head is read
    // again under the lock, because another taker may have emptied the queue in between.
    if (context == nullptr || context->result_head == nullptr)
        return -1;
    lock_queue(context);
    af_result_node_t *node = context->result_head;
    if (node == nullptr) {
        unlock_queue(context);
        return -1;
    }
    *af_mode = node->afResultMode;
    *af_state = node->afResult;
    *trigger_id = node->trigger_id;
    context->result_head = node->next;
    // When the last node leaves, the tail must go as well, or the next enqueue would write its
    // link into the freed node.
    if (context->result_head == nullptr)
        context->result_tail = nullptr;
    memory_free(node);
    unlock_queue(context);
    return 0;
}

void af_adapter_result_queue_clear(af_adapter_context_t *context)
{
    if (context == nullptr)
        return;
    lock_queue(context);
    af_result_node_t *node = context->result_head;
    while (node != nullptr) {
        // The link is read before the node is freed, as it is gone afterwards.
        af_result_node_t *next = node->next;
        memory_free(node);
        node = next;
    }
    context->result_head = nullptr;
    context->result_tail = nullptr;
    unlock_queue(context);
}

// ---- events -----------------------------------------------------------------------------------------

int af_adapter_send_event(af_adapter_context_t *context, uint32_t type, const void *body, uint32_t size)
{
    // Without an AF handle there is no event to send; the caller gets -1 and does its own logging.
    if (context == nullptr || context->af_handle == nullptr)
        return -1;
    isp_event_msg event;
    // Zeroed first, so that whatever the body does not cover goes out as 0 instead of leftover
    // stack contents.
    memset(&event, 0, sizeof(event));
    event.kind = ISP_EVENT_KIND_AP;
    event.reserved = 0;
    event.u.event.camera_id = static_cast<uint32_t>(af_adapter_main_id(context));
    event.u.event.type = type;
    // The body lands on arg0 and the words after it. A longer body is cut at the end of the
    // record, a shorter one leaves the remaining words 0.
    if (body != nullptr)
        memcpy(&event.u.event.arg0, body, size < kBodyMax ? size : kBodyMax);
    // Masked so that no other task can switch in while the message manager handles the event.
    const uint32_t irq = os_irq_lock();
    const int r = msg_mgr_send_event(msg_mgr_get(), &event);
    os_irq_restore(irq);
    return r != 0 ? -1 : 0;
}

namespace {

// A notify slot's event: the slot (`func`) logs a missing context or AF
// handle and a failed send; true when the event went out.
bool notify_send(const char *func, af_adapter_context_t *context, uint32_t type, const void *body, uint32_t size)
{
    // Tested before the handle, which is read through the context. Slots that skip context_of
    // depend on this test for a null notify or context.
    if (context == nullptr) {
        AF_LOGE_AT(AF_ADAPTER_TAG, func, "exit %s(), null ptr! context=%p\n", func, (void *)context);
        return false;
    }
    if (context->af_handle == nullptr) {
        AF_LOGE_AT(AF_ADAPTER_TAG, func, "exit %s(), null ptr! af_handle=%p\n", func, (void *)context->af_handle);
        return false;
    }
    if (af_adapter_send_event(context, type, body, size) != 0) {
        AF_LOGE_AT(AF_ADAPTER_TAG, func, "'%s' failed\n", "msg_mgr_send_event(msg_mgr_get(), &event)");
        return false;
    }
    return true;
}

}  // namespace

// put_word and every offset in the slots below count on arg0 sitting 32 bytes into the record; a
// changed record layout stops the build here instead of shifting the words.
static_assert(offsetof(isp_event_msg, u) + offsetof(isp_event_record, arg0) == kBodyStart, "AF event body");

// ---- slots ------------------------------------------------------------------------------------------

void af_notify_AF_result(AFNotifyImpl *notify, int32_t af_mode, int32_t trigger_id, int32_t af_result)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    // The controller is read and given the result with interrupts masked: the
    // AF thread's destroy takes it out of the context the same way.
    const uint32_t s = os_irq_lock();
    mmi_controller_t *controller = context->mmi_controller;
    if (controller != nullptr && controller->notifyAFResult != nullptr)
        controller->notifyAFResult(controller, &af_result, trigger_id);
    os_irq_restore(s);
    // Mapped after the controller's call, so the controller also receives raw results that have no
    // Android state and go no further.
    const int32_t state = android_state(af_mode, af_result);
    if (state < 0) {
        AF_LOGI(AF_ADAPTER_TAG, "event=unknown result, no need to report\n");
        return;
    }
    // The queue holds the mapped state, while the log line below prints the raw result.
    af_adapter_result_enqueue(context, af_mode, state, trigger_id);
    AF_LOGI(AF_ADAPTER_TAG, "save result to context, context->dev_data.afResultMode = %d, afResult = %d\n",
            (int)af_mode, (int)af_result);
}

// Sends its event directly and leaves nothing in the context. A null notify is passed on as a null
// context, which notify_send logs.
void af_notify_vcm_stable_time(AFNotifyImpl *notify, int32_t stable_time)
{
    af_adapter_context_t *context = notify == nullptr ? nullptr : notify->context;
    const uint64_t cycles = os_get_cycles_count();
    uint8_t body[kBodyMax] = {};
    // The 64-bit cycle count is split into a low word at 32 and a high word at 36: 0x100000002
    // gives 2 and 1.
    put_word(body, 32, static_cast<int32_t>(static_cast<uint32_t>(cycles)));
    put_word(body, 36, static_cast<int32_t>(static_cast<uint32_t>(cycles >> 32)));
    // A depth rectangle uses the same event type. Since the bodies start zeroed, word 40 is 1 here
    // and 0 there, and word 48 the other way round.
    put_word(body, 40, 1);
    put_word(body, 44, stable_time);
    if (notify_send(__func__, context, AF_EVENT_AF, body, sizeof(body)))
        AF_LOGI(AF_ADAPTER_TAG, "sent event %d, vcm_stable_time=%d, timestampL=0x%x, timestampH=0x%x\n", AF_EVENT_AF,
                (int)stable_time, (unsigned)static_cast<uint32_t>(cycles), (unsigned)static_cast<uint32_t>(cycles >> 32));
}

// The rectangle goes out as left, top, width, height from offset 52 on, whereas the log line names
// top first.
void af_notify_depth_rect(AFNotifyImpl *notify, int32_t left, int32_t top, int32_t width, int32_t height)
{
    af_adapter_context_t *context = notify == nullptr ? nullptr : notify->context;
    uint8_t body[kBodyMax] = {};
    put_word(body, 48, 1);
    put_word(body, 52, left);
    put_word(body, 56, top);
    put_word(body, 60, width);
    put_word(body, 64, height);
    if (notify_send(__func__, context, AF_EVENT_AF, body, sizeof(body)))
        AF_LOGI(AF_ADAPTER_TAG, "sent event %d, depth_rect[top:0x%x,  left:0x%x, width:0x%x, height:0x%x]\n",
                AF_EVENT_AF, (unsigned)top, (unsigned)left, (unsigned)width, (unsigned)height);
}

namespace {

// Kind 0 (7 cm result) and kind 1 (save the PDAF test frame) of event type 5.
void send_mmi_event(const char *func, af_adapter_context_t *context, int32_t kind, uint32_t value_offset[2],
                    const int32_t value[2])
{
    // The kind at 40 tells the test events apart, and the time of sending follows at 44 and 48, so
    // a caller's own words start at 52.
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    uint8_t body[kBodyMax] = {};
    put_word(body, 40, kind);
    put_word(body, 44, static_cast<int32_t>(sec));
    put_word(body, 48, static_cast<int32_t>(usec));
    // Offset 0 marks an unused value, which is possible because real offsets start at 32. The 7 cm
    // result fills 52 and 56; the frame-save notice passes 60 and 0, so only its first value is
    // written.
    for (int i = 0; i < 2; i++)
        if (value_offset[i] != 0)
            put_word(body, value_offset[i], value[i]);
    (void)notify_send(func, context, AF_EVENT_MMI, body, sizeof(body));
}

}  // namespace

// The event carries just result[3] and result[5], while the context keeps the whole array. The
// caller must therefore provide as many bytes as mmi7cm_result holds, not only the six words read
// here.
void af_notify_7cm_contrast_result(AFNotifyImpl *notify, const int32_t *result)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr || result == nullptr)
        return;
    uint32_t offsets[2] = {52, 56};
    const int32_t values[2] = {result[3], result[5]};
    send_mmi_event(__func__, context, 0, offsets, values);
    lock_queue(context);
    // Flag and data change under one lock, so a reader that takes it does not see the flag set
    // with the previous contents.
    context->mmi7cm_result_valid = 1;
    memcpy(context->mmi7cm_result, result, sizeof(context->mmi7cm_result));
    unlock_queue(context);
}

void af_notify_pdaf_mmi_save_yuv(AFNotifyImpl *notify, int32_t value)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    uint32_t offsets[2] = {60, 0};
    const int32_t values[2] = {value, 0};
    send_mmi_event(__func__, context, 1, offsets, values);
}

// Sends no event: the values wait in the context, and a second result before they are read
// replaces the first.
void af_notify_dc_mmi_test_result(AFNotifyImpl *notify, int32_t result, int32_t value)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    AF_LOGI(AF_ADAPTER_TAG, "enter %s(), dcResult=%d\n", __func__, (int)result);
    lock_queue(context);
    context->dc_mmi_result = result;
    context->dc_mmi_value = value;
    context->dc_mmi_result_valid = 1;
    unlock_queue(context);
}

void af_notify_pdaf_mmi_test_result(AFNotifyImpl *notify, int32_t result)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    lock_queue(context);
    context->pdaf_mmi_result = result;
    context->pdaf_mmi_result_valid = 1;
    unlock_queue(context);
}

void af_notify_AF_stable(AFNotifyImpl *notify, int32_t result)
{
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    lock_queue(context);
    context->af_stable_result = result;
    context->af_stable_valid = 1;
    unlock_queue(context);
}

void af_notify_mmi_test_result(AFNotifyImpl *notify, int32_t result, int32_t value)
{
    // Keeps counting for as long as the program runs and is shared by all contexts.
    static int32_t s_running_number;
    af_adapter_context_t *context = context_of(notify, __func__);
    if (context == nullptr)
        return;
    AF_LOGI(AF_ADAPTER_TAG, "enter %s(), result=%d\n", __func__, (int)result);
    lock_queue(context);
    context->mmi_result = result;
    context->mmi_result_valid = 1;
    context->mmi_result_words[0] = 1;
    // The stored word is the running number plus the caller's value: on the third call the number
    // is 2, so a value of 10 is stored as 12.
    context->mmi_result_words[1] = s_running_number + value;
    context->mmi_result_words[2] = 0;
    unlock_queue(context);
    s_running_number++;
}

// Call it once per context: it allocates a table each time and overwrites the context's pointer,
// which is the only one to the earlier table. On failure it returns -1 and leaves the context
// unchanged.
int initNotifyImpl(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    auto *n = static_cast<AFNotifyImpl *>(memory_alloc(sizeof(AFNotifyImpl)));
    if (n == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() memory_alloc notify null\n", __func__);
        return -1;
    }
    // A slot that is not assigned below stays null instead of holding a stray address.
    memset(n, 0, sizeof(*n));
    n->AF_result = af_notify_AF_result;
    n->vcm_stable_time = af_notify_vcm_stable_time;
    n->dc_mmi_test_result = af_notify_dc_mmi_test_result;
    n->pdaf_mmi_test_result = af_notify_pdaf_mmi_test_result;
    n->contrast_7cm_result = af_notify_7cm_contrast_result;
    n->AF_stable = af_notify_AF_stable;
    n->pdaf_mmi_save_yuv = af_notify_pdaf_mmi_save_yuv;
    n->depth_rect = af_notify_depth_rect;
    n->mmi_test_result = af_notify_mmi_test_result;
    // The slots receive only the table as their first argument and find the context through this
    // pointer, so it is set before the table is published in the context.
    n->context = context;
    context->afNotifyImpl = n;
    return 0;
}
