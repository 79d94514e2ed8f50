// What the factory-test controllers share: the request record and its chain,
// the default test records, and the two general requests (contrast AF on a
// rectangle, lens push). The PDAF, DCC and AFC controllers build their chains
// from these and run them one request at a time on the AF thread.
#pragma once
#include <cstdint>

#include "algo/af/af_msg.h"
#include "algo/af/af_types.h"

#define MMI_CONTRAST_TAG "MMIContrastAF"
#define MMI_VCMPUSH_TAG "MMIVCMPush"

// The AF result a request's head holds until the machine reports one, and the
// mark of a completed contrast-AF request.
#define MMI_AF_RESULT_NONE 3
#define MMI_AF_RESULT_DONE 0x1000
// Checks a contrast-AF request waits for a result, counted across requests.
#define MMI_CONTRAST_WAIT_LIMIT 200
#define MMI_CONTRAST_SETTLE_FRAMES 2
#define MMI_VCMPUSH_FRAMES 5

struct mmi_request_t {
    void (*prepare)(mmi_request_t *r);
    void (*handle)(mmi_request_t *r);
    int32_t (*check)(mmi_request_t *r);
    void *context;
    mmi_request_t *next;
};

// The head every request context starts with.
struct mmi_request_head_t {
    void *mmi_context;
    af_adapter_context_t *af_context;
    int32_t af_result;
};

// The chain pointers every controller context starts with.
struct mmi_chain_t {
    mmi_request_t *request_block;
    mmi_request_t *current;
    mmi_request_t *active;
};

struct mmi_contrast_af_ctx_t {
    mmi_request_head_t head;
    const int32_t *focusArea;   // {left, top, width, height}, preview coordinates
    int32_t *leftCode;
    int32_t *rightCode;
    int8_t *sensorTmp[2];
    int8_t *vcmTmp[2];
    int32_t frame_count;
    uint32_t started;
    // Check calls of this request. One count shared by all requests, reset
    // only at a completion, would let a test abandoned mid-wait (controller
    // destroyed, chain rebuilt) use up the wait of the next test's request.
    int32_t waitFrameCount;
};

struct mmi_vcmpush_ctx_t {
    mmi_request_head_t head;
    const int32_t *leftCode;
    const int32_t *rightCode;
    int32_t FrameCount;
    uint32_t pushed;
};

// ---- default test records (their layouts also travel in the AF messages) ---

struct afc_param_t {
    int32_t distance;   // mm
    float m, n;         // rectangle centre as fractions of the preview
    int32_t rectWidth, rectHeight;
    int32_t minVcm, maxVcm;
    int32_t afcValid;
};
static_assert(sizeof(afc_param_t) == 32, "AFC test point");

struct dcc_param_t {
    int32_t distance;
    float m1, n1;
    int32_t minVcm, maxVcm;
    float m2, n2;
    int32_t minDistance, maxDistance;
    int32_t rectWidth, rectHeight;
    int32_t afcValid, depthValid;
};
static_assert(sizeof(dcc_param_t) == 52, "DCC test point");

struct mmi_focus_area_t {
    int32_t rect[8][4];   // 0..3 contrast areas, 4..7 phase-detection areas
};
static_assert(sizeof(mmi_focus_area_t) == 128, "MMI focus areas");

struct mmi_check_entry_t {
    int16_t enable;
    int16_t threshold;
};
struct mmi_check_info_t {
    mmi_check_entry_t entry[8];
};
static_assert(sizeof(mmi_check_info_t) == 32, "MMI check info");

// As sent: mode, code, offset_a, offset_b, percent (10 bytes); in memory the
// controller adds the two bases and the computed code.
struct mmi_vcm_info_t {
    int16_t mode, code, offset_a, offset_b, percent;
    const int32_t *base_a;
    const int32_t *base_b;
    int32_t final_code;
};

struct mmi_focus_area_shift_t {
    int16_t dx[3][2];
};
static_assert(sizeof(mmi_focus_area_shift_t) == 12, "MMI focus area shift");

extern const afc_param_t DefaultAfcParam[2];
extern const dcc_param_t DefaultDccParam[2];
extern const mmi_focus_area_t DefaultMMIFocusArea;
extern const mmi_check_info_t DefaultMMICheckInfo;
extern const mmi_vcm_info_t DefaultMMIVCMInfo[3];
extern const mmi_focus_area_shift_t DefaultMMIFocusAreaShift;

// ---- shared by the controllers and their requests ------------------------------

// memory_alloc, cleared; NULL when the region has no room.
void *mmi_alloc_zeroed(uint32_t size);
// Sends one AF message that waits for its answer (cb(cb_ctx, payload) then);
// false when no message was free.
bool mmi_send_request(uint32_t cmd, const void *payload, uint32_t length, af_msg_callback_t cb, void *cb_ctx);
// The main and aux sensor and lens-actuator temperatures, 0 where a read
// fails or the sensor is missing; `failed` logs each such read with its call
// text at the caller's site.
void mmi_read_temperatures(const af_adapter_context_t *af, int8_t st[2], int32_t vt[2], void (*failed)(const char *));
// The controller record and a context of ctx_size, both cleared: 0; -1 when
// the record, -2 when the context cannot be allocated (nothing kept).
int mmi_controller_alloc(mmi_controller_t **c, void **ctx, uint32_t ctx_size);
// Frees the chain, the context and the record; answers still on their way to
// the context are dropped.
int32_t mmi_controller_free(mmi_controller_t *c, mmi_chain_t *chain, uint32_t slots, uint32_t ctx_size);

// ---- the requests ------------------------------------------------------------

// A new cleared context of `size` for the slot, with the request's three
// routines set: NULL (the slot untouched) when the slot already has a context
// or none can be allocated. The construct functions build on it.
void *mmi_request_install(mmi_request_t *request, uint32_t size, void (*prepare)(mmi_request_t *),
                          void (*handle)(mmi_request_t *), int32_t (*check)(mmi_request_t *));

// -1 when the slot already has a context or none can be allocated.
int construct_contrast_af_request(mmi_request_t *request, const int32_t *focusArea, int32_t *leftCode,
                                  int32_t *rightCode, int8_t *sensorTmp0, int8_t *sensorTmp1, int8_t *vcmTmp0,
                                  int8_t *vcmTmp1);
int construct_vcmpush_af_request(mmi_request_t *request, const int32_t *leftCode, const int32_t *rightCode);
// The DCC parameter fetch as a request: asks for the two test points once and,
// on the answer, takes them into the controller (its head's mmi_context) and
// derives the test records and predicted codes; complete with the answer. No
// controller's chain holds it.
int construct_dcc_paraget_request(mmi_request_t *request);

// ---- the chain ---------------------------------------------------------------

// Takes the block (allocating it on first use, `slots` long), ends the active
// request, frees the contexts a previous load left in it (answers still on
// their way to them are dropped) and zeroes it; NULL when it cannot be
// allocated.
mmi_request_t *mmi_chain_begin(mmi_chain_t *chain, uint32_t slots);
// Links the first `count` slots, sets every context's head and makes the first
// slot the current request.
void mmi_chain_finish(mmi_chain_t *chain, uint32_t count, void *mmi_context, af_adapter_context_t *af_context);
// The frame steps: before (activate and prepare), process (handle), after
// (check); after returns 1 when the last request completed in this frame.
// step_due, asked ahead of before, is true when a request is about to become
// active (the controller logs its step line then and computes what the step
// needs).
bool mmi_chain_step_due(const mmi_chain_t *chain);
void mmi_chain_before(mmi_chain_t *chain);
void mmi_chain_process(mmi_chain_t *chain);
int mmi_chain_after(mmi_chain_t *chain);
// Gives the AF result to the active request; dropped when none is active.
void mmi_chain_notify(mmi_chain_t *chain, const int32_t *result);
// Frees every context of the block (dropping answers on their way to them) and the block.
void mmi_chain_free(mmi_chain_t *chain, uint32_t slots);

// The controllers (types 0 PDAF, 1 DCC, 2 AFC).
int create_pdaf_controller(mmi_controller_t **out, af_adapter_context_t *af_context);
int create_dcc_controller(mmi_controller_t **out, af_adapter_context_t *af_context);
int create_afc_controller(mmi_controller_t **out, af_adapter_context_t *af_context);
