// One AF frame on "zel_af_thread", and the AF section of the frame metadata
// written on the manager's looper.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_sat.h"
#include "algo/algo_types.h"
#include "sensor/cis_dev.h"

namespace {

// Drives one autofocus frame and, separately, trades data with the frame's metadata block.
// af_adapter_onframe works through the lens requests in a fixed order of precedence, and the focus
// algorithm runs only when no earlier stage has ended the frame. af_adapter_update_metadata goes
// both ways: it takes exposure and laser words from the block and writes focus state, lens codes
// and test results into it. Both work on the one adapter context, where one-off results wait
// behind valid flags under the pending lock. Such a flag is cleared as its result is written, so
// the result goes out with one frame.
af_debug_switch_point_t s_debug_switch_point;

// A module whose focus is not run; the metadata reports a fixed state.
const char kUnsupportedModule[] = "IMX278_A";

// A missing sensor or a missing name counts as supported, which also keeps a null pointer away
// from strcmp.
bool unsupported_module(const cis_dev_t *main)
{
    return main != nullptr && main->name != nullptr && strcmp(main->name, kUnsupportedModule) == 0;
}

void put_u8(uint8_t *md, uint32_t off, uint8_t v)
{
    md[off] = v;
}

// Offsets count bytes in a block handed over as 32-bit words. Going through memcpy works at any
// alignment and breaks no aliasing rule.
void put_i32(uint8_t *md, uint32_t off, int32_t v)
{
    memcpy(md + off, &v, sizeof(v));
}

int32_t get_i32(const uint8_t *md, uint32_t off)
{
    int32_t v = 0;
    memcpy(&v, md + off, sizeof(v));
    return v;
}

uint16_t get_u16(const uint8_t *md, uint32_t off)
{
    uint16_t v = 0;
    memcpy(&v, md + off, sizeof(v));
    return v;
}

// Moves nothing when the context has no device table or the table has no setter. Callers that move
// only the primary lens pass 0 as the secondary code.
void move_lens(af_adapter_context_t *ctx, int32_t flow, int32_t primary, int32_t secondary)
{
    ZelAFDeviceImpl *d = ctx->afDeviceImpl;
    if (d != nullptr && d->af_set_vcm_code != nullptr)
        (void)d->af_set_vcm_code(d, flow, primary, secondary);
}

bool dual_camera(const af_adapter_context_t *ctx)
{
    return ctx->inst_ctx[1] != nullptr;
}

// Auto mode reports a locked focus and every other mode a passive one, so the block shows a
// settled state although no scan produced it.
int32_t fixed_state(int32_t af_mode)
{
    return af_mode == ZEL_CONTROL_AF_MODE_AUTO ? ANDROID_CONTROL_AF_STATE_FOCUSED_LOCKED
                                               : ANDROID_CONTROL_AF_STATE_PASSIVE_FOCUSED;
}

// Leaves AF_MD_RESULT_VALID alone, so the fixed state can stand in the block while that byte is 0.
void write_fixed_state(af_adapter_context_t *ctx, uint8_t *md)
{
    put_u8(md, AF_MD_STATE, static_cast<uint8_t>(fixed_state(ctx->af_mode)));
    put_u8(md, AF_MD_MODE, static_cast<uint8_t>(ctx->af_mode));
    put_i32(md, AF_MD_TRIGGER_ID, ctx->trigger_id);
}

// Maps a lens code linearly onto 0..AF_VCM_CODE_MAX and clamps outside the range. With a maximum
// of 1023 and the range {200, 712}, code 456 gives 256 * 1023 / 512 = 511, the fraction being
// dropped.
int32_t normalised_position(int32_t code, const int32_t range[2])
{
    const int32_t start = range[0], end = range[1];
    // An empty range must leave here, since its width is the divisor below. A reversed range never
    // reaches the division either: a code above start is then also above end.
    if (start == end || code <= start)
        return 0;
    if (code >= end)
        return AF_VCM_CODE_MAX;
    // 64 bits: the range may come from the calibration block unchecked.
    return static_cast<int32_t>((int64_t(code) - start) * AF_VCM_CODE_MAX / (int64_t(end) - start));
}

}  // namespace

// ---- the AF frame ---------------------------------------------------------------------------------

int af_on_lock_af_by_distance_msg(af_adapter_context_t *context, const af_msg_t *msg)
{
    // The payload starts with two 32-bit words, the lock flag and the distance in centimetres.
    // They are copied out because the payload is handled as plain bytes.
    int32_t islock = 0, distance = 0;
    memcpy(&islock, msg->payload, sizeof(islock));
    memcpy(&distance, msg->payload + 4, sizeof(distance));
    AF_LOGI(AF_ADAPTER_TAG, "islock %d, distance %d\n", (int)islock, (int)distance);
    if (islock == 0) {
        // Unlocking only clears the flag. The lens stays where it is until a later frame moves it.
        context->locked_by_distance = 0;
        return 0;
    }
    // Set before the conversion is tried, so from here on af_adapter_onframe holds the algorithm
    // back whatever the conversion returns.
    context->locked_by_distance = 1;
    cis_dev_t *main = af_adapter_main_sensor(context);
    const char *name = main == nullptr ? nullptr : main->name;
    af_otp_record_t otp;
    memset(&otp, 0, sizeof(otp));
    ZelAFDeviceImpl *d = context->afDeviceImpl;
    int32_t left = 0, right = 0;
    const int otp_ret = d == nullptr ? -1 : d->af_get_otp_data(d, &otp);
    // Flow 0 reads the left calibration points and flow 1 the right ones. The conversion accepts 7
    // to 500 cm and interpolates over 1/distance: for 20 cm, with codes 400 at 15 cm and 300 at 35
    // cm, the weight is 0.4375 and the code 356.
    const bool left_ok = zel_dual_camera_get_vcm_code(0, name, &otp, distance, 0, 0, &left) == 0;
    const bool right_ok = zel_dual_camera_get_vcm_code(1, name, &otp, distance, 0, 0, &right) == 0;
    // The lenses move as a pair, so one failed side is enough to hold both back.
    const bool computed = left_ok && right_ok;
    if (otp_ret != 0 || !computed)
        AF_LOGE(AF_ADAPTER_TAG, "distance to code fail!\n");
    AF_LOGI(AF_ADAPTER_TAG, "leftcode %d, rightcode %d\n", (int)left, (int)right);
    // A failed conversion writes no code: moving the lenses anyway would send
    // them to codes never computed and report the failed request as the move's
    // success. They stay where they are, the failure is returned, and the lock
    // holds all the same.
    if (!computed || d == nullptr)
        return -1;
    return d->af_set_vcm_code(d, AF_FLOW_BOTH, left, right);
}

// Drains the whole request queue in one frame. Commands other than the distance lock are taken off
// and released without effect.
void af_exec_msg(af_adapter_context_t *context)
{
    af_msg_t *msg = nullptr;
    while (af_pull_ap_req_msg(&msg) == 0) {
        if (msg->cmd == AF_MSG_CMD_LOCK_AF_BY_DISTANCE)
            (void)af_on_lock_af_by_distance_msg(context, msg);
        // Released only after the handler has returned, because the handler reads the payload in
        // place. Each pulled message must come back here or the pool runs dry.
        put_msg(msg);
    }
}

// Returns -1 only for a missing context; each later early exit is a normal end of the frame and
// returns 0. The order of the stages is their precedence, so moving one changes which request
// wins.
int af_adapter_onframe(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    ZelAFDeviceImpl *d = context->afDeviceImpl;
    for (int32_t i = 0; i < 2 && d != nullptr; i++) {
        // exif_info is a byte array addressed in 16-bit words, hence the factor 2; the two lenses
        // use neighbouring words.
        uint8_t *word = context->exif_info + 2 * (AF_EXIF_REAL_CODE_WORD + i);
        uint16_t code = 0;
        // The word's present value is loaded first, so a callback that writes nothing leaves the
        // earlier code in the record.
        memcpy(&code, word, sizeof(code));
        (void)d->af_get_real_vcm_code(d, i, &code);
        memcpy(word, &code, sizeof(code));
    }
    af_adapter_exec_cmd(context);
    // Runs ahead of the stages below, so a distance lock or unlock received now already counts for
    // this frame.
    af_exec_msg(context);
    // The last-set code starts as 0, a code the lens can be asked for: until
    // the adapter has set a code itself (last_set_known) the first request is
    // written whatever it is, or a request for code 0 would be lost.
    if (context->otp_calib_mode) {
        if (!context->last_set_known || context->otp_calib_code != context->last_set_code) {
            AF_LOGI(AF_ADAPTER_TAG, "will set vcm: %d\n", (int)context->otp_calib_code);
            move_lens(context, AF_FLOW_PRIMARY, context->otp_calib_code, 0);
            context->last_set_code = context->otp_calib_code;
            context->last_set_known = 1;
        }
        // Calibration owns the lens: neither the other lens requests nor the algorithm run in this
        // mode. It also comes before the range check, so a calibration code is written even while
        // no valid range exists.
        return 0;
    }
    // Without a valid code range the frame ends here, before distance, manual or algorithm focus
    // can move a lens.
    if (context->vcm_range_valid == 0) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s, line %d, otp vcm code invalid, will not do af\n", __func__, __LINE__);
        return 0;
    }
    if (context->focus_distance_pending) {
        // As the last-set code: the first distance codes are always written.
        if (!context->last_distance_known || context->focus_distance_code[0] != context->last_distance_code[0] ||
            context->focus_distance_code[1] != context->last_distance_code[1]) {
            if (dual_camera(context)) {
                AF_LOGI(AF_ADAPTER_TAG, "focus distance set vcm[0&1] %d&%d\n", (int)context->focus_distance_code[0],
                        (int)context->focus_distance_code[1]);
                move_lens(context, AF_FLOW_BOTH, context->focus_distance_code[0], context->focus_distance_code[1]);
            } else {
                AF_LOGI(AF_ADAPTER_TAG, "focus distance set vcm[0] %d\n", (int)context->focus_distance_code[0]);
                move_lens(context, AF_FLOW_PRIMARY, context->focus_distance_code[0], 0);
            }
            // Both codes are remembered even when only the primary lens was moved. With one
            // camera, a change in the second code alone therefore writes the first code again.
            context->last_distance_code[0] = context->focus_distance_code[0];
            context->last_distance_code[1] = context->focus_distance_code[1];
            context->last_distance_known = 1;
        }
        // Cleared also when the codes were unchanged and nothing was written; the request counts
        // as served.
        context->focus_distance_pending = 0;
    }
    // Shares last_set_code with the calibration stage, so a code that stage has just set is not
    // written a second time. Distance codes are tracked apart from it.
    if (context->manual_focus_mode && (!context->last_set_known || context->manual_code != context->last_set_code)) {
        AF_LOGI(AF_ADAPTER_TAG, "will set vcm: %d\n", (int)context->manual_code);
        if (dual_camera(context)) {
            AF_LOGE(AF_ADAPTER_TAG, "set vcm[0&1] %d\n", (int)context->manual_code);
            move_lens(context, AF_FLOW_BOTH, context->manual_code, context->manual_code);
        } else {
            AF_LOGI(AF_ADAPTER_TAG, "set vcm[0] %d\n", (int)context->manual_code);
            move_lens(context, AF_FLOW_PRIMARY, context->manual_code, 0);
        }
        context->last_set_code = context->manual_code;
        context->last_set_known = 1;
    }
    // Tested after the distance and manual stages, so those can still place the lens while the
    // stream is stopped; only tests and the algorithm need frames.
    if (context->stream_on == 0) {
        AF_LOGI(AF_ADAPTER_TAG, "stream stopped, protect to not process frame\n");
        return 0;
    }
    mmi_controller_t *controller = context->mmi_controller;
    // An active factory test takes the frame over, even when its controller has no onFrame, so the
    // algorithm cannot move the lens during the test.
    if (controller != nullptr && context->mmi_controller_on == 1) {
        if (controller->onFrame != nullptr)
            controller->onFrame(controller);
        return 0;
    }
    // Comes after the test controller, so a distance lock stops the normal algorithm but not a
    // factory test.
    if (context->locked_by_distance)
        return 0;
    if (unsupported_module(af_adapter_main_sensor(context))) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s, line %d, unsupported module IMX278_A\n", __func__, __LINE__);
        return 0;
    }
    zel_onFrame(context->zelaf);
    return 0;
}

// ---- the metadata ---------------------------------------------------------------------------------

void af_adapter_set_debug_switch_point(af_debug_switch_point_t fn)
{
    // The hook is optional; a null pointer switches it off.
    s_debug_switch_point = fn;
}

int af_adapter_config_debug_info(af_adapter_context_t *context, isp_metadata_t *md_obj, uint32_t *raw_md)
{
    (void)md_obj;
    auto *md = reinterpret_cast<uint8_t *>(raw_md);
    // Stored on the AF thread (slot 69) as the other results are: a record
    // stored between the copy and the clear would be lost, one stored during
    // the copy would go out torn.
    af_adapter_pending_lock(context);
    // Flow i has its own 1016-byte record in the block, so flow 1 starts at 100352 + 1016 =
    // 101368.
    for (uint32_t i = 0; i < 2; i++) {
        af_debug_info_t &rec = context->debug_info[i];
        const uint32_t off = AF_MD_DEBUG + i * sizeof(af_debug_info_t);
        // The first word goes out on every frame. When it is not 1 it is the only word written,
        // and the rest of the block's record keeps its old bytes.
        put_i32(md, off, rec.value[0]);
        if (rec.value[0] == 1) {
            memcpy(md + off, &rec, sizeof(rec));
            // The hook runs with the pending lock held, after the copy and before the record is
            // cleared, so time spent in it delays whoever stores results.
            if (s_debug_switch_point != nullptr)
                s_debug_switch_point();
            rec.value[0] = 0;   // delivered once
        }
    }
    af_adapter_pending_unlock(context);
    return 0;
}

// Packs 19 words whose positions are the format the reader relies on, so entries must not be
// reordered. The three floats go out in hundredths: 1.25 becomes 125.
int af_adapter_update_displayMeta(af_adapter_context_t *context, uint32_t *raw_md)
{
    auto *md = reinterpret_cast<uint8_t *>(raw_md);
    // Two 16-bit values are taken from the front of d2_info and widened with their sign.
    int16_t d2[2] = {0, 0};
    memcpy(d2, context->d2_info, sizeof(d2));
    // The floats come from the algorithm unchecked: each product is held at
    // what the word holds (a NaN shows as 0).
    const int32_t words[AF_MD_DISPLAY_WORDS] = {
        algo_sat_i32(context->laser_distance * 100.0f),
        algo_sat_i32(context->laser_param.overlap * 100.0f),
        context->laser_info[0],
        context->laser_info[1],
        context->laser_param.confidence,
        d2[0],
        d2[1],
        algo_sat_i32(context->mixdepth_info.value * 100.0f),
        context->mixdepth_info.word[0],
        context->mixdepth_info.word[1],
        context->mixdepth_info.word[2],
        context->dual_cam_sheltered,
        context->flow_num,
        context->trigger_info[0],
        context->trigger_info[1],
        context->trigger_info[2],
        context->trigger_info[3],
        context->trigger_info[4],
        context->ae_expo_value,
    };
    memcpy(md + AF_MD_DISPLAY, words, sizeof(words));
    AF_LOGI(AF_ADAPTER_TAG, "laserDistance(%d), overlap(%d), status(%d), laserResponse(%d), conf(%d)\n", (int)words[0],
            (int)words[1], (int)words[2], (int)words[3], (int)words[4]);
    return 0;
}

int af_adapter_update_metadata(af_adapter_context_t *context, isp_metadata_t *md_obj, uint32_t *raw_md)
{
    cis_dev_t *main = af_adapter_main_sensor(context);
    // No block to write into: raw_md is written through.
    if (context == nullptr || main == nullptr || raw_md == nullptr) {
        ISP_LOGE(AF_ADAPTER_TAG, "invalid parameters ptr =%p @ %s()\n", (void *)context, __func__);
        return -1;
    }
    auto *md = reinterpret_cast<uint8_t *>(raw_md);
    // Written early as a default. A queued result may replace it further down, and a finished
    // calibration replaces both.
    if (unsupported_module(main) || context->vcm_range_valid == 0)
        write_fixed_state(context, md);

    // The exposure words are taken over before the display words are packed, so ae_expo_value
    // shown there belongs to this frame.
    context->ae_stable[0] = get_i32(md, AF_MD_AE_STABLE);
    context->ae_stable[1] = get_i32(md, AF_MD_AE_STABLE + 4);
    context->expo_time[0] = get_i32(md, AF_MD_AE_EXPO_TIME);
    context->expo_time[1] = get_i32(md, AF_MD_AE_EXPO_TIME + 4);
    context->ae_gain = get_i32(md, AF_MD_AE_GAIN);
    context->iso = get_i32(md, AF_MD_AE_ISO);
    context->ae_expo_value = get_i32(md, AF_MD_AE_EXPO_VALUE);
    context->cur_fps = get_i32(md, AF_MD_AE_FPS);
    context->ae_cur_lum = get_i32(md, AF_MD_AE_CUR_LUM);
    context->ae_lum = get_i32(md, AF_MD_AE_LUM);
    context->smart_ae_info = get_i32(md, AF_MD_AE_SMART);
    context->ae_target_lum = get_i32(md, AF_MD_AE_TARGET_LUM);

    // Value and flag are handled under one hold of the lock; a result stored between the write and
    // the clear would otherwise be dropped unseen.
    af_adapter_pending_lock(context);
    if (context->af_stable_valid) {
        put_i32(md, AF_MD_STABLE_RESULT, context->af_stable_result);
        // There is one stable result, and both words of the block receive it.
        put_i32(md, AF_MD_STABLE_RESULT + 4, context->af_stable_result);
        context->af_stable_valid = 0;
        AF_LOGI(AF_ADAPTER_TAG, "update stable result=%d\n", (int)context->af_stable_result);
    }
    af_adapter_pending_unlock(context);
    for (uint32_t i = 0; i < 2; i++) {
        put_i32(md, AF_MD_VCM_STABLE + 4 * i, context->vcm_stable[i]);
        put_i32(md, AF_MD_LENS_CODE + 4 * i, context->current_code[i]);
        // The position is relative to each lens's own manual range, so equal codes on two lenses
        // can give different positions.
        put_i32(md, AF_MD_LENS_POS + 4 * i, normalised_position(context->current_code[i], context->manual_mode_range[i]));
    }

    int32_t mode = 0, state = 0, trigger = 0;
    // A nonzero return means no result was dequeued. Then only the valid byte is cleared, and
    // state, mode and trigger id keep what the block already holds.
    if (af_adapter_result_dequeue(context, &mode, &state, &trigger) == 0) {
        put_u8(md, AF_MD_RESULT_VALID, 1);
        put_u8(md, AF_MD_STATE, static_cast<uint8_t>(state));
        put_u8(md, AF_MD_MODE, static_cast<uint8_t>(mode));
        put_i32(md, AF_MD_TRIGGER_ID, trigger);
        memcpy(md + AF_MD_REGIONS, context->af_regions, sizeof(context->af_regions));
        AF_LOGI(AF_ADAPTER_TAG, "af_state=%d, focus_mode=%d, trigger_id=%d, curr_code=%d %d\n", (int)state, (int)mode,
                (int)trigger, (int)context->current_code[0], (int)context->current_code[1]);
    } else {
        put_u8(md, AF_MD_RESULT_VALID, 0);
    }
    // Comes after the queue so that a finished calibration overrides a result dequeued in this
    // frame.
    if (context->otp_calib_done) {
        write_fixed_state(context, md);
        memcpy(md + AF_MD_REGIONS, context->af_regions, sizeof(context->af_regions));
    }

    // One hold of the lock covers the test results, the detailed record and the EXIF bytes, so
    // none is copied half written or cleared unsent.
    af_adapter_pending_lock(context);
    if (context->mmi7cm_result_valid) {
        put_i32(md, AF_MD_7CM_VALID, 1);
        memcpy(md + AF_MD_7CM_RESULT, context->mmi7cm_result, sizeof(context->mmi7cm_result));
        context->mmi7cm_result_valid = 0;
        const int32_t *r = context->mmi7cm_result;
        AF_LOGI(AF_ADAPTER_TAG, "af_mmi_7cm_test_result, camNum=%d, farNearFlag=%d, primary[%d %d], aux[%d %d]\n",
                (int)r[0], (int)r[1], (int)r[2], (int)r[3], (int)r[4], (int)r[5]);
    } else {
        put_i32(md, AF_MD_7CM_VALID, 0);
    }
    if (context->pdaf_mmi_result_valid) {
        put_i32(md, AF_MD_PDAF_VALID, 1);
        put_i32(md, AF_MD_PDAF_RESULT, context->pdaf_mmi_result);
        AF_LOGI(AF_ADAPTER_TAG, "update pd mmi result metadata 0x%x\n", (unsigned)context->pdaf_mmi_result);
        context->pdaf_mmi_result_valid = 0;
        context->pdaf_mmi_result = 0;
    } else {
        // As the other test results: a result is valid on its frame only. The
        // block is reused from frame to frame, so leaving the word as it was
        // would report the last test's result again as a new one.
        put_i32(md, AF_MD_PDAF_VALID, 0);
    }
    // The record has no separate flag: a nonzero first word marks it as new, and clearing that
    // word alone retires it.
    if (context->detailed_info[0] != 0) {
        memcpy(md + AF_MD_DETAILED, context->detailed_info, sizeof(context->detailed_info));
        context->detailed_info[0] = 0;
    } else {
        // Its first word is the valid word: cleared for the reason above, a
        // delivered record would otherwise show as new on every later frame.
        put_i32(md, AF_MD_DETAILED, 0);
    }
    memcpy(md + AF_MD_EXIF, context->exif_info, sizeof(context->exif_info));
    if (context->dc_mmi_result_valid) {
        put_i32(md, AF_MD_DC_VALID, 1);
        put_i32(md, AF_MD_DC_RESULT, context->dc_mmi_result);
        put_i32(md, AF_MD_DC_VALUE, context->dc_mmi_value);
        context->dc_mmi_result_valid = 0;
        context->dc_mmi_result = 0;
    } else {
        put_i32(md, AF_MD_DC_VALID, 0);
    }
    if (context->mmi_result_valid) {
        put_i32(md, AF_MD_MMI_VALID, 1);
        put_i32(md, AF_MD_MMI_RESULT, context->mmi_result);
        // The three extra words go out in the order 1, 0, 2. Stored as {10, 20, 30}, they follow
        // the result as 20, 10, 30.
        put_i32(md, AF_MD_MMI_RESULT + 4, context->mmi_result_words[1]);
        put_i32(md, AF_MD_MMI_RESULT + 8, context->mmi_result_words[0]);
        put_i32(md, AF_MD_MMI_RESULT + 12, context->mmi_result_words[2]);
        context->mmi_result_valid = 0;
        context->mmi_result = 0;
    } else {
        put_i32(md, AF_MD_MMI_VALID, 0);
    }
    af_adapter_pending_unlock(context);
    // Starts as null because the return value is ignored; the pointer alone tells whether a
    // message was waiting.
    af_msg_t *msg = nullptr;
    (void)af_get_pre_send_msg(&msg);
    if (msg != nullptr && msg->length <= AF_MSG_PAYLOAD_SIZE) {
        put_i32(md, AF_MD_MSG_VALID, 1);
        put_i32(md, AF_MD_MSG_ID, static_cast<int32_t>(msg->id));
        put_i32(md, AF_MD_MSG_CMD, static_cast<int32_t>(msg->cmd));
        put_i32(md, AF_MD_MSG_ACK, static_cast<int32_t>(msg->ack));
        put_i32(md, AF_MD_MSG_LENGTH, static_cast<int32_t>(msg->length));
        // The full payload area is copied whatever the length, so a reader must go by
        // AF_MD_MSG_LENGTH to know which bytes belong to the message.
        memcpy(md + AF_MD_MSG_PAYLOAD, msg->payload, AF_MSG_PAYLOAD_SIZE);
    } else {
        put_i32(md, AF_MD_MSG_VALID, 0);
    }
    // A message taken off the send chain is released whether it was carried or
    // not: one too long to carry would otherwise be lost from the pool of ten.
    if (msg != nullptr)
        put_msg(msg);
    (void)af_adapter_config_debug_info(context, md_obj, raw_md);
    (void)af_adapter_update_displayMeta(context, raw_md);

    // The laser words are stored after the display words were packed, so what is read here shows
    // in the display section on the next call.
    context->laser_distance = static_cast<float>(get_u16(md, AF_MD_LASER_DISTANCE));
    context->laser_info[1] = get_i32(md, AF_MD_LASER_WORD);
    context->laser_info[2] = get_u16(md, AF_MD_LASER_COUNT);
    context->laser_info[0] = md[AF_MD_LASER_STATUS];

    // A failure here is only logged; the block is already filled and the frame still goes out.
    if (af_adapter_config_stat3a(context->af_handle, context) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "af_adapter_config_stat3a(context->af_handle, context)");
    for (uint32_t i = 0; i < 2; i++) {
        // Starts as zeros, so a missing statistics buffer shows eight zero bytes instead of the
        // head left from an earlier frame.
        uint8_t head[8] = {};
        if (context->af_stat[i] != nullptr)
            memcpy(head, context->af_stat[i], sizeof(head));
        memcpy(md + AF_MD_STAT_HEAD + 8 * i, head, sizeof(head));
        put_i32(md, AF_MD_CURVE_FLAG + 4 * i, context->choose_point_curve_flag[i]);
    }
    return 0;
}
