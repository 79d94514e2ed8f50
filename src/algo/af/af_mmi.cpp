// The factory-test request chain and its two general requests.
#include "algo/af/af_mmi.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zel.h"
#include "algo/af/af_zelaf.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

// Runs factory-test requests one after another, each made of a prepare, a handle and a check step
// around its own context. mmi_chain_begin empties the slots, the constructors fill them, and
// mmi_chain_finish links them. After that mmi_chain_before activates and prepares a request,
// mmi_chain_process handles it and mmi_chain_after moves on once its check is nonzero. Focus
// results arrive through mmi_chain_notify, which leaves them in the active request for its check
// to read. The same file holds the default parameters and the allocation, messaging and
// temperature helpers for the controllers.
const afc_param_t DefaultAfcParam[2] = {
    {300, 0.67f, 0.35f, 160, 160, -60, 60, 1},
    {500, 0.4f, 0.35f, 160, 160, -60, 60, 1},
};

const dcc_param_t DefaultDccParam[2] = {
    {300, 0.67f, 0.35f, -60, 60, 0.67f, 0.62f, 132, 370, 160, 160, 1, 1},
    {1000, 0.4f, 0.35f, -60, 60, 0.4f, 0.59f, 692, 1915, 160, 160, 1, 1},
};

const mmi_focus_area_t DefaultMMIFocusArea = {
    {{630, 450, 180, 180}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
     {630, 450, 180, 180}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

const mmi_check_info_t DefaultMMICheckInfo = {
    {{1, 4096}, {0, 4096}, {0, 4096}, {0, 4096}, {1, 4096}, {0, 4096}, {0, 4096}, {0, 4096}},
};

const mmi_vcm_info_t DefaultMMIVCMInfo[3] = {
    {0, 0, 0, 0, 0, nullptr, nullptr, 0},
    {3, 300, 20, -65, 50, nullptr, nullptr, 0},
    {3, 850, -20, -150, -110, nullptr, nullptr, 0},
};

const mmi_focus_area_shift_t DefaultMMIFocusAreaShift = {{{0, 0}, {10, 10}, {-20, -20}}};

namespace {

// ---- contrast AF -------------------------------------------------------------------------------------

// A failed temperature read of the prepare step: the plain failed-call line.
void contrast_read_failed(const char *call)
{
    ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", MMI_CONTRAST_TAG, "mmi_contrast_af_prepare", __LINE__, "'%s' failed\n", call);
}

// The chain calls prepare again on each pass while the request is active, so started limits the
// scan to one start. Without a focus area nothing starts.
void mmi_contrast_af_prepare(mmi_request_t *r)
{
    auto *c = static_cast<mmi_contrast_af_ctx_t *>(r->context);
    if (c->started || c->focusArea == nullptr)
        return;
    af_adapter_context_t *af = c->head.af_context;
    const int32_t *a = c->focusArea;
    AF_LOGI(MMI_CONTRAST_TAG, "set focus area left=%d top=%d width=%d height=%d\n", (int)a[0], (int)a[1], (int)a[2],
            (int)a[3]);
    // The area is put in the context before the mode change and the scan start, so it is in place
    // when the algorithm begins.
    memcpy(af->focus_rect, a, sizeof(af->focus_rect));
    zel_changeFocusMode(af->zelaf, ZEL_CONTROL_AF_MODE_AUTO);
    zel_autoFocus(af->zelaf, 2);
    c->started = 1;
    // Temperatures are all or nothing: one missing target skips the whole read. The scan is
    // already marked as started, so this return does not repeat it.
    if (c->sensorTmp[0] == nullptr || c->sensorTmp[1] == nullptr || c->vcmTmp[0] == nullptr ||
        c->vcmTmp[1] == nullptr)
        return;
    int8_t st[2];
    int32_t vt[2];
    // A sensor that cannot be read contributes 0, so the four targets are always written from here
    // on.
    mmi_read_temperatures(af, st, vt, contrast_read_failed);
    AF_LOGI(MMI_CONTRAST_TAG, "%s() sensorTmp[%d %d] vcmTmp[%d %d]\n", __func__, (int)st[0], (int)st[1], (int)vt[0],
            (int)vt[1]);
    *c->sensorTmp[0] = st[0];
    *c->sensorTmp[1] = st[1];
    *c->vcmTmp[0] = af_temperature_byte(vt[0]);
    *c->vcmTmp[1] = af_temperature_byte(vt[1]);
}

void mmi_contrast_handle(mmi_request_t *r)
{
    auto *c = static_cast<mmi_contrast_af_ctx_t *>(r->context);
    zel_onFrame(c->head.af_context->zelaf);
}

// Three outcomes: success is reported after a settling delay, a nonzero result that is not success
// keeps waiting up to the limit, and a result of 0 or a used-up limit ends the request as failed.
int32_t mmi_contrast_check(mmi_request_t *r)
{
    auto *c = static_cast<mmi_contrast_af_ctx_t *>(r->context);
    af_adapter_context_t *af = c->head.af_context;
    c->waitFrameCount += 1;
    int32_t reported = 0;
    if (c->head.af_result == AF_FOCUS_SUCCEED) {
        // With a settle count of N, the first N checks that see success return 0 and the next one
        // reports. The wait limit plays no part in this branch.
        if (c->frame_count < MMI_CONTRAST_SETTLE_FRAMES) {
            AF_LOGI(MMI_CONTRAST_TAG, "frame count=%d, it need wait frame count=%d\n", (int)c->frame_count,
                    (int)MMI_CONTRAST_SETTLE_FRAMES);
            c->frame_count += 1;
            return 0;
        }
        c->head.af_result = MMI_AF_RESULT_DONE;
        reported = af->current_code[0];
        AF_LOGI(MMI_CONTRAST_TAG, "Contrast AF succeed, leftCode = %d, rightCode = %d\n", (int)af->current_code[0],
                (int)af->current_code[1]);
    } else if (c->head.af_result != 0 && c->waitFrameCount < MMI_CONTRAST_WAIT_LIMIT) {
        return 0;
    } else {
        c->head.af_result = MMI_AF_RESULT_DONE;
        // The notification carries the left lens code on success, but this marker on failure.
        reported = MMI_AF_RESULT_DONE;
        AF_LOGE(MMI_CONTRAST_TAG, "Contrast AF FAILED, waitFrameCount = %d\n", (int)c->waitFrameCount);
    }
    c->waitFrameCount = 0;
    // The codes are handed out on failure too; they are then the context's current codes, not a
    // focused position.
    if (c->leftCode != nullptr)
        *c->leftCode = af->current_code[0];
    else
        AF_LOGE(MMI_CONTRAST_TAG, "request_context->leftCode = NULL\n");
    if (c->rightCode != nullptr)
        *c->rightCode = af->current_code[1];
    else
        AF_LOGE(MMI_CONTRAST_TAG, "request_context->rightCode = NULL\n");
    af_notify_pdaf_mmi_save_yuv(af->afNotifyImpl, reported);
    return 1;
}

// ---- lens push ---------------------------------------------------------------------------------------

void mmi_vcmpush_af_prepare(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(MMI_VCMPUSH_TAG, "enter %s()\n", __func__);
}

// Pushes the lens once but counts every call, including those in which no push was possible. The
// codes are read through their pointers at this moment, not at construction, so an earlier request
// in the chain can supply them.
void mmi_vcmpush_handle(mmi_request_t *r)
{
    auto *c = static_cast<mmi_vcmpush_ctx_t *>(r->context);
    c->FrameCount += 1;
    if (c->pushed)
        return;
    ZelAFDeviceImpl *d = c->head.af_context->afDeviceImpl;
    if (d == nullptr || d->af_set_vcm_code == nullptr)
        return;
    // Flow 2 moves both lenses, 0 the left and 1 the right. With a single code, the other lens's
    // argument is a filler 0.
    if (c->leftCode != nullptr && c->rightCode != nullptr) {
        (void)d->af_set_vcm_code(d, 2, *c->leftCode, *c->rightCode);
        AF_LOGI(MMI_VCMPUSH_TAG, "%s(), Set Vcm Code = %d, %d\n", __func__, (int)*c->leftCode, (int)*c->rightCode);
    } else if (c->leftCode != nullptr) {
        (void)d->af_set_vcm_code(d, 0, *c->leftCode, 0);
        AF_LOGI(MMI_VCMPUSH_TAG, "%s(), Set Vcm leftCode = %d\n", __func__, (int)*c->leftCode);
    } else if (c->rightCode != nullptr) {
        (void)d->af_set_vcm_code(d, 1, 0, *c->rightCode);
        AF_LOGI(MMI_VCMPUSH_TAG, "%s(), Set Vcm rightCode = %d\n", __func__, (int)*c->rightCode);
    } else {
        // Leaves pushed at 0, so the next call tries again.
        return;
    }
    c->pushed = 1;
}

int32_t mmi_vcmpush_check(mmi_request_t *r)
{
    auto *c = static_cast<mmi_vcmpush_ctx_t *>(r->context);
    AF_LOGI(MMI_VCMPUSH_TAG, "enter %s() FrameCount=%d\n", __func__, (int)c->FrameCount);
    // Tests for equality, so the check has to follow every handle call: a count that steps past
    // the value would not complete the request. Completion depends on the count alone, not on a
    // push.
    if (c->FrameCount == MMI_VCMPUSH_FRAMES) {
        af_notify_pdaf_mmi_save_yuv(c->head.af_context->afNotifyImpl, c->head.af_context->current_code[0]);
        return 1;
    }
    return 0;
}

}  // namespace

// Stores the pointers, not the values behind them, so the caller's area, code and temperature
// variables must outlive the request. Returns -1 when the slot is already filled or memory runs
// out.
int construct_contrast_af_request(mmi_request_t *request, const int32_t *focusArea, int32_t *leftCode,
                                  int32_t *rightCode, int8_t *sensorTmp0, int8_t *sensorTmp1, int8_t *vcmTmp0,
                                  int8_t *vcmTmp1)
{
    auto *c = static_cast<mmi_contrast_af_ctx_t *>(mmi_request_install(
        request, sizeof(mmi_contrast_af_ctx_t), mmi_contrast_af_prepare, mmi_contrast_handle, mmi_contrast_check));
    if (c == nullptr) {
        AF_LOGE(MMI_CONTRAST_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    c->focusArea = focusArea;
    c->leftCode = leftCode;
    c->rightCode = rightCode;
    c->sensorTmp[0] = sensorTmp0;
    c->sensorTmp[1] = sensorTmp1;
    c->vcmTmp[0] = vcmTmp0;
    c->vcmTmp[1] = vcmTmp1;
    return 0;
}

// As above, the code variables must stay valid until the lens has been pushed. Either pointer may
// be null to leave that lens alone.
int construct_vcmpush_af_request(mmi_request_t *request, const int32_t *leftCode, const int32_t *rightCode)
{
    auto *c = static_cast<mmi_vcmpush_ctx_t *>(mmi_request_install(
        request, sizeof(mmi_vcmpush_ctx_t), mmi_vcmpush_af_prepare, mmi_vcmpush_handle, mmi_vcmpush_check));
    if (c == nullptr) {
        AF_LOGE(MMI_VCMPUSH_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    c->leftCode = leftCode;
    c->rightCode = rightCode;
    return 0;
}

// ---- shared by the controllers ------------------------------------------------------------------------------

void mmi_read_temperatures(const af_adapter_context_t *af, int8_t st[2], int32_t vt[2], void (*failed)(const char *))
{
    // A missing camera gives a null sensor and takes the same path as a failed read. The failed
    // callback is called without a test, so it must not be null.
    cis_dev_t *main = af_adapter_sensor(af, 0);
    // Without an aux camera the aux values stay 0, logged like a failed read.
    cis_dev_t *aux = af_adapter_sensor(af, 1);
    st[0] = st[1] = 0;
    vt[0] = vt[1] = 0;
    if (main == nullptr || cis_dev_call(main, get_thermal_meter, &st[0]) != 0) {
        // Reset in case the call wrote something before it failed.
        st[0] = 0;
        failed("cis_dev_call(main_sensor, get_thermal_meter, &sensorTmp[0])");
    }
    if (main == nullptr || cis_dev_call(main, get_vcm_temperature, &vt[0]) != 0) {
        vt[0] = 0;
        failed("cis_dev_call(main_sensor, get_vcm_temperature, &vcmTmp[0])");
    }
    if (aux == nullptr || cis_dev_call(aux, get_thermal_meter, &st[1]) != 0) {
        st[1] = 0;
        failed("cis_dev_call(aux_sensor, get_thermal_meter, &sensorTmp[1])");
    }
    if (aux == nullptr || cis_dev_call(aux, get_vcm_temperature, &vt[1]) != 0) {
        vt[1] = 0;
        failed("cis_dev_call(aux_sensor, get_vcm_temperature, &vcmTmp[1])");
    }
}

// Requests rely on the zero fill: their started and pushed flags and frame counters are not set
// anywhere else at the start.
void *mmi_alloc_zeroed(uint32_t size)
{
    void *p = memory_alloc(size);
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

// The context type must begin with mmi_request_head_t, because the chain reaches every context
// through that head. A slot that already has a context is refused, since overwriting the pointer
// would lose the block.
void *mmi_request_install(mmi_request_t *request, uint32_t size, void (*prepare)(mmi_request_t *),
                          void (*handle)(mmi_request_t *), int32_t (*check)(mmi_request_t *))
{
    if (request == nullptr || request->context != nullptr)
        return nullptr;
    void *c = mmi_alloc_zeroed(size);
    if (c == nullptr)
        return nullptr;
    // The slot is written only after the allocation succeeded, so a failed install leaves it empty
    // and the chain skips over it.
    request->prepare = prepare;
    request->handle = handle;
    request->check = check;
    request->context = c;
    return c;
}

// length must fit the message payload; the caller answers for it. False means no idle message was
// available, while true says only that one was handed over, not how the send went.
bool mmi_send_request(uint32_t cmd, const void *payload, uint32_t length, af_msg_callback_t cb, void *cb_ctx)
{
    af_msg_t *m = nullptr;
    if (get_idle_msg(&m) != 0)
        return false;
    m->cmd = cmd;
    m->ack = AF_MSG_ACK_REQUEST;
    if (payload != nullptr)
        memcpy(m->payload, payload, length);
    m->length = length;
    m->callback = cb;
    m->callback_ctx = cb_ctx;
    (void)af_send_sync_msg(m);
    return true;
}

// Returns -1 when the controller and -2 when its context cannot be allocated. In both cases
// nothing stays allocated and *c is null.
int mmi_controller_alloc(mmi_controller_t **c, void **ctx, uint32_t ctx_size)
{
    *c = static_cast<mmi_controller_t *>(mmi_alloc_zeroed(sizeof(mmi_controller_t)));
    if (*c == nullptr)
        return -1;
    *ctx = mmi_alloc_zeroed(ctx_size);
    if (*ctx == nullptr) {
        memory_free(*c);
        *c = nullptr;
        return -2;
    }
    return 0;
}

int32_t mmi_controller_free(mmi_controller_t *c, mmi_chain_t *chain, uint32_t slots, uint32_t ctx_size)
{
    if (c == nullptr)
        return 0;
    if (c->context != nullptr) {
        // The order matters: pending answers are detached first so that none lands in freed
        // memory, and the chain goes before the context because a chain kept inside it would
        // vanish with it.
        af_msg_forget(c->context, ctx_size);
        mmi_chain_free(chain, slots);
        memory_free(c->context);
    }
    memory_free(c);
    return 0;
}

// ---- the chain ---------------------------------------------------------------------------------------------

namespace {
// Frees the request contexts of the block's slots; an answer still on its
// way to one of them reaches nothing.
void free_contexts(mmi_request_t *block, uint32_t slots)
{
    for (uint32_t i = 0; i < slots; i++) {
        if (block[i].context != nullptr) {
            af_msg_forget(block[i].context, 1);
            memory_free(block[i].context);
            // Cleared so that a second pass over the same block frees nothing twice.
            block[i].context = nullptr;
        }
    }
}
}  // namespace

// The block is allocated once and reused, so slots must be the same on every call for a chain.
// Until mmi_chain_finish runs, current may still point at a slot that has just been emptied, so
// the two calls belong together.
mmi_request_t *mmi_chain_begin(mmi_chain_t *chain, uint32_t slots)
{
    if (chain->request_block == nullptr)
        chain->request_block = static_cast<mmi_request_t *>(mmi_alloc_zeroed(slots * sizeof(mmi_request_t)));
    mmi_request_t *block = chain->request_block;
    if (block == nullptr)
        return nullptr;
    // A request of the running chain ends here (a reconfiguration or a late
    // parameter answer rebuilds the chain while one runs): the new chain
    // starts from its first request. Left as it was, the active pointer would
    // name a slot of the rebuilt block, possibly one left empty, whose
    // operations would be called through NULL.
    chain->active = nullptr;
    // Must come before the memset, which would wipe the only pointers to the contexts.
    free_contexts(block, slots);
    memset(block, 0, slots * sizeof(mmi_request_t));
    return block;
}

// Needs a block from mmi_chain_begin and a count no larger than its slots. Slots without a context
// are linked as well.
void mmi_chain_finish(mmi_chain_t *chain, uint32_t count, void *mmi_context, af_adapter_context_t *af_context)
{
    mmi_request_t *block = chain->request_block;
    for (uint32_t i = 0; i < count; i++) {
        // For a count of 3 the links run 0 to 1 to 2, and the last next is null, which ends the
        // chain.
        block[i].next = i + 1 < count ? &block[i + 1] : nullptr;
        auto *head = static_cast<mmi_request_head_t *>(block[i].context);
        if (head != nullptr) {
            head->mmi_context = mmi_context;
            head->af_context = af_context;
            head->af_result = MMI_AF_RESULT_NONE;
        }
    }
    chain->current = count > 0 ? &block[0] : nullptr;
}

// True between requests: one is queued and none is active. It is false during a request and after
// the last one.
bool mmi_chain_step_due(const mmi_chain_t *chain)
{
    return chain->current != nullptr && chain->active == nullptr;
}

// Takes up the current request if none is active, then runs its prepare. This repeats on every
// call until the request completes, so a prepare must tolerate being called again.
void mmi_chain_before(mmi_chain_t *chain)
{
    if (chain->current == nullptr)
        return;
    if (chain->active == nullptr)
        chain->active = chain->current;
    // A slot whose construct failed has no context: it completes at once.
    if (chain->active->context != nullptr && chain->active->prepare != nullptr)
        chain->active->prepare(chain->active);
}

void mmi_chain_process(mmi_chain_t *chain)
{
    mmi_request_t *a = chain->active;
    if (a != nullptr && a->context != nullptr && a->handle != nullptr)
        a->handle(a);
}

// Returns 1 only on the call that completes the last request. With two requests, the first
// completion makes the second one current and returns 0, the next mmi_chain_before activates it,
// and its completion returns 1.
int mmi_chain_after(mmi_chain_t *chain)
{
    mmi_request_t *a = chain->active;
    if (a == nullptr)
        return 0;
    const bool done = a->context == nullptr || a->check == nullptr || a->check(a) != 0;
    if (!done)
        return 0;
    chain->current = a->next;
    chain->active = nullptr;
    return chain->current == nullptr ? 1 : 0;
}

// A result that arrives while no request is active is dropped. Otherwise it overwrites the earlier
// one, and the next check sees only the latest.
void mmi_chain_notify(mmi_chain_t *chain, const int32_t *result)
{
    mmi_request_t *a = chain->active;
    if (a == nullptr || a->context == nullptr || result == nullptr)
        return;
    static_cast<mmi_request_head_t *>(a->context)->af_result = *result;
}

void mmi_chain_free(mmi_chain_t *chain, uint32_t slots)
{
    mmi_request_t *block = chain->request_block;
    if (block == nullptr)
        return;
    free_contexts(block, slots);
    memory_free(block);
    // All three pointers are cleared, so a repeated call returns early and mmi_chain_begin can
    // allocate a new block.
    chain->request_block = nullptr;
    chain->current = nullptr;
    chain->active = nullptr;
}

int create_controller(mmi_controller_t **controller, af_adapter_context_t *context, int32_t type)
{
    switch (type) {
    case 0:
        return create_pdaf_controller(controller, context);
    case 1:
        return create_dcc_controller(controller, context);
    case 2:
        return create_afc_controller(controller, context);
    default:
        // An unknown type also returns 0 and leaves *controller as it was, so the caller must set
        // it to null beforehand and test it afterwards.
        return 0;
    }
}
