// The notify table through which the focus state machine and the factory-test
// code report: AF states go to the AF result queue (taken one per metadata
// update), test results are stored for the metadata, lens settle times, depth
// rectangles and test events go to the application processor at once.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"

// One queued AF state.
struct af_result_node_t {
    int32_t afResultMode;   // AF mode of the result
    int32_t afResult;       // the Android AF state
    int32_t trigger_id;
    af_result_node_t *next;
};

// Android AF states.
enum {
    ANDROID_CONTROL_AF_STATE_INACTIVE = 0,
    ANDROID_CONTROL_AF_STATE_PASSIVE_SCAN = 1,
    ANDROID_CONTROL_AF_STATE_PASSIVE_FOCUSED = 2,
    ANDROID_CONTROL_AF_STATE_ACTIVE_SCAN = 3,
    ANDROID_CONTROL_AF_STATE_FOCUSED_LOCKED = 4,
    ANDROID_CONTROL_AF_STATE_NOT_FOCUSED_LOCKED = 5,
    ANDROID_CONTROL_AF_STATE_PASSIVE_UNFOCUSED = 6,
};

// AF event types for the application processor.
enum {
    AF_EVENT_AF = 4,
    AF_EVENT_MMI = 5,
    AF_EVENT_DIRECT_TRANS_BASE = 6,
    AF_EVENT_OTP_CALIB_DATA = 7,
};

// The settle time the state machine reports after a focused move, microseconds.
#define AF_VCM_STABLE_TIME 80000

int initNotifyImpl(af_adapter_context_t *context);

void af_adapter_result_enqueue(af_adapter_context_t *context, int32_t af_mode, int32_t af_state, int32_t trigger_id);
int af_adapter_result_dequeue(af_adapter_context_t *context, int32_t *af_mode, int32_t *af_state, int32_t *trigger_id);
void af_adapter_result_queue_clear(af_adapter_context_t *context);

int isCafMode(int32_t af_mode);

// The result queue's lock also guards the results stored for the metadata
// (focus stable, 7 cm, PDAF, dual-camera and factory-test results, detailed
// information, debug records): written on the AF thread, read and cleared on
// the looper; and the face block, copied in on the looper and read on the AF
// thread.
void af_adapter_pending_lock(af_adapter_context_t *context);
void af_adapter_pending_unlock(af_adapter_context_t *context);

// Sends an AF event of `type` whose body (`size` bytes, at most 72) fills the
// record from byte 32 on; 0, or -1 when the context, its AF handle or the
// message manager's event pool fails. It logs nothing: the slot that sends
// logs under its own tag and name.
int af_adapter_send_event(af_adapter_context_t *context, uint32_t type, const void *body, uint32_t size);

// The slots, for callers that hold no table.
void af_notify_AF_result(AFNotifyImpl *notify, int32_t af_mode, int32_t trigger_id, int32_t af_result);
void af_notify_vcm_stable_time(AFNotifyImpl *notify, int32_t stable_time);
void af_notify_dc_mmi_test_result(AFNotifyImpl *notify, int32_t result, int32_t value);
void af_notify_pdaf_mmi_test_result(AFNotifyImpl *notify, int32_t result);
void af_notify_7cm_contrast_result(AFNotifyImpl *notify, const int32_t *result);
void af_notify_AF_stable(AFNotifyImpl *notify, int32_t result);
void af_notify_pdaf_mmi_save_yuv(AFNotifyImpl *notify, int32_t value);
void af_notify_depth_rect(AFNotifyImpl *notify, int32_t left, int32_t top, int32_t width, int32_t height);
void af_notify_mmi_test_result(AFNotifyImpl *notify, int32_t result, int32_t value);
