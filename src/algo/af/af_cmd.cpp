// The AF commands: a few take effect at once on the manager's thread, the
// others wait in a queue that the AF thread runs at the start of each frame.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_region.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_sat.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

namespace {

// Size of the parameter block stored with a queued command. af_adapter_insert_cmd copies this many
// bytes whatever the command, so a caller must pass a block of at least 400 readable bytes even
// when the handler reads only the first one.
constexpr uint32_t kParamBytes = 400;

// The two ids that af_adapter_insert_cmd tests itself: a mode change gets its own place in the
// queue, and a trigger is announced to the state machine before it is queued.
enum : uint32_t {
    AF_CMD_MODE = 16,
    AF_CMD_TRIGGER = 18,
};

// Only 94 of these two is also in kBaseCmds: it runs inside the insert call, while 55 waits for
// the AF thread.
enum : uint32_t { SUBCMD_SET_OIS_MODE = 55, SUBCMD_SET_OIS_MMI_MODE = 94 };
enum : int32_t { CAPTURE_ALL_FOCUS = 5, CAPTURE_SEQUENCE_MF = 7 };
// Controller types that mmi_enable and zel_af_on_pdmmi_para pass to zel_af_create_mmi_controller.
enum : int32_t { MMI_TYPE_PDAF = 0, MMI_TYPE_DCC = 1, MMI_TYPE_AFC = 2 };

// Values of byte 0 of a trigger command. 0 is no trigger: the handler then only records the
// trigger id.
enum : uint8_t { AF_TRIGGER_START = 1, AF_TRIGGER_CANCEL = 2, AF_TRIGGER_LOCK = 3 };

// One waiting command. The node holds its own copy of the parameters, so the sender may reuse its
// block once the insert returns. The queue owns the node until take_first unlinks it; from then on
// the taker must free it.
struct af_cmd_node_t {
    uint32_t extend_cmd;
    uint8_t params[kParamBytes];
    af_cmd_node_t *next;
};

// Commands that af_adapter_insert_cmd runs on its caller's thread instead of queueing. They
// therefore overtake whatever is waiting, and their handlers may run while the AF thread is inside
// a frame: a record of several words written by one of them needs af_adapter_copy_shared, as 23
// and 63 do.
const uint32_t kBaseCmds[] = {23, 28, 29, 61, 63, 66, 69, 94};

// Gives the context's cmd_list as a node pointer, by reference, so that the insert and take_first
// can change the head in place. Use it with the list lock held.
af_cmd_node_t *&head_of(af_adapter_context_t *ctx)
{
    return reinterpret_cast<af_cmd_node_t *&>(ctx->cmd_list);
}

// Reads a 32-bit word at a byte offset. The parameters are plain bytes with no promised alignment,
// hence memcpy rather than a cast pointer. The caller keeps off + 4 within the block.
int32_t get_i32(const uint8_t *p, uint32_t off)
{
    int32_t v = 0;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

// ---- handlers ---------------------------------------------------------------------------------------

int zel_af_on_af_mode_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    // Any byte is taken and echoed; the state machine ignores a mode it does
    // not know.
    const int32_t mode = params[0];
    // A repeated mode stops here, so the state machine hears of a mode only when it differs from
    // the last one taken.
    if (mode != ctx->af_mode) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change focus_mode  = %d\n", __func__, __LINE__, (int)mode);
        zel_changeFocusMode(ctx->zelaf, mode);
        ctx->af_mode = mode;
    }
    return 0;
}

// Turns the received area into a rectangle in preview coordinates through three conversions, and
// passes it on only if it differs from the last one. af_rect keeps that result, and
// save_face_landmark_point later tests faces against it.
int zel_af_on_af_region_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    af_focus_area_t area;
    memcpy(&area, params, sizeof(area));
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: process AF_REGIONS cmd = [%d, %d, %d, %d, %d], yuvSize=[%dx%d]\n", __func__,
            __LINE__, (int)area.xmin, (int)area.ymin, (int)area.xmax, (int)area.ymax, (int)area.weight,
            (int)ctx->preview_width, (int)ctx->preview_height);
    memcpy(ctx->af_regions, &area, sizeof(ctx->af_regions));   // echoed as received
    af_area_rect_t rect = {0, 0, 0, 0, area.weight};
    // An area of four zeros skips the conversions and leaves the rectangle at {0, 0, 0, 0}, which
    // save_face_landmark_point reads as no focus area. If a real rectangle was set before, the
    // zero one counts as a change and is sent on.
    if (area.xmin != 0 || area.ymin != 0 || area.xmax != 0 || area.ymax != 0) {
        // Each step logs what it cannot convert and leaves the rectangle as
        // it is; the next step goes on with it (an empty or inverted area is
        // converted like any other: the algorithm's window check replaces a
        // rectangle of no or negative size by its default window).
        (void)af_adapter_convert_focus_area_maxraw_to_raw(ctx, &area, &rect);
        (void)af_adapter_convert_rect_raw_to_crop_region(ctx, &rect);
        (void)af_adapter_convert_rect_crop_region_to_yuv(ctx, &rect);
    }
    const int32_t r[4] = {rect.x, rect.y, rect.width, rect.height};
    // The converted rectangle is compared, not the area received: the same area sent again still
    // goes through if it now converts differently. The weight takes no part, so a new weight alone
    // updates af_regions but does not call zel_changeFocusArea.
    if (memcmp(r, ctx->af_rect, sizeof(r)) != 0) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change focus_rect = [%d, %d, %d, %d]\n", __func__, __LINE__, (int)r[0],
                (int)r[1], (int)r[2], (int)r[3]);
        const af_rect_t fr = {r[0], r[1], r[2], r[3]};
        zel_changeFocusArea(ctx->zelaf, &fr);
        memcpy(ctx->af_rect, r, sizeof(r));
    }
    return 0;
}

int zel_af_on_af_trigger_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const uint8_t trigger = params[0];
    // The id is the word at byte 4, the same place from which af_adapter_insert_cmd reads it for
    // the early notice.
    const int32_t id = get_i32(params, 4);
    AF_LOGD(AF_ADAPTER_TAG, "%s, line %d: process AF_TRIGGER cmd = %d, TRIGGER_ID = %d\n", __func__, __LINE__,
            (int)trigger, (int)id);
    // Stored before the trigger is acted on, because the start and cancel calls below take the id
    // from the context. It is also kept when the trigger byte is 0.
    if (id != ctx->trigger_id) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change af_trigger_id = %d\n", __func__, __LINE__, (int)id);
        ctx->trigger_id = id;
    }
    if (trigger == 0)
        return 0;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change af_trigger = %d\n", __func__, __LINE__, (int)trigger);
    // A value above 3 is logged and has no further effect.
    if (trigger == AF_TRIGGER_START)
        zel_autoFocus(ctx->zelaf, ctx->trigger_id);
    else if (trigger == AF_TRIGGER_CANCEL)
        zel_cancelAutoFocus(ctx->zelaf, ctx->trigger_id);
    else if (trigger == AF_TRIGGER_LOCK)
        zel_setAFLock(ctx->zelaf);
    return 0;
}

// Stores the crop region and derives the zoom from it. As a base command it runs on the sender's
// thread while the AF thread may be reading the region.
int zel_af_on_crop_region_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    int32_t region[5];
    memcpy(region, params, sizeof(region));
    // The comparison takes in the fifth word too, though neither the zoom nor the log uses it.
    if (memcmp(region, ctx->crop_region, sizeof(region)) == 0)
        return 0;
    // The source is the local array, which is word-aligned wherever the caller's block lies.
    af_adapter_copy_shared(ctx->crop_region, region, sizeof(region));
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change env_data crop_region = [%d, %d, %d, %d]\n", __func__, __LINE__,
            (int)region[0], (int)region[1], (int)region[2], (int)region[3]);
    const int32_t top = region[1], height = region[3];
    // The region has already been stored at this point; only the zoom keeps its earlier value, as
    // the division below needs a positive height.
    if (height <= 0) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, line %d: crop_region->height = %d\n", __func__, __LINE__, (int)height);
        return 0;
    }
    // The region comes from the application processor: 2 x top is taken in
    // 64 bits and the zoom is limited before it becomes an integer, so a huge
    // top gives the largest zoom instead of wrapping.
    const float ratio =
        static_cast<float>(static_cast<int64_t>(height) + 2 * static_cast<int64_t>(top)) / static_cast<float>(height);
    // The region is taken as vertically centred, so height plus twice the top is the full height.
    // With top 250 and height 500 the ratio is 1000 / 500 = 2.0, giving 200.5 and a zoom of 200,
    // in hundredths. The added 0.5 rounds to nearest. A top of 0 gives 100, and results outside
    // 100 to 400 are held at the nearer end.
    const double scaled = static_cast<double>(ratio * 100.0f) + 0.5;
    const int32_t zoom = scaled >= 400.0 ? 400 : (scaled < 100.0 ? 100 : static_cast<int32_t>(scaled));
    ctx->zoom_ratio = zoom;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change env_data zoom = %d\n", __func__, __LINE__, (int)zoom);
    return 0;
}

int zel_af_on_process_message(af_adapter_context_t *ctx, const uint8_t *params)
{
    (void)ctx;
    af_msg_in_t in;
    memcpy(&in, params, sizeof(in));
    // The result goes no further than the dispatcher, whose entry for 102 is unchecked.
    return af_receive_msg(&in);
}

// The capture type is the word at byte 4. Only types 5 and 7 do anything; both mark the stream as
// on, which af_adapter_on_stop clears again. Other types are logged and still return 0.
int zel_af_on_start_capture_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t type = get_i32(params, 4);
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: process start capture cmd = %d\n", __func__, __LINE__, (int)type);
    if (type == CAPTURE_ALL_FOCUS) {
        ctx->stream_on = 1;
        // The present lens code is handed over before the trigger, while current_code still holds
        // the position from before the all-focus capture.
        zel_saveVcmCode(ctx->zelaf, ctx->current_code[0]);
        zel_allFocusTrigger(ctx->zelaf, get_i32(params, 8));
    } else if (type == CAPTURE_SEQUENCE_MF) {
        ctx->stream_on = 1;
        zel_sequence_manual_focus_trigger(ctx->zelaf, params, ctx->current_code[0], ctx->current_code[1]);
    }
    return 0;
}

int zel_af_on_manual_focus_mode_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (params[0] != ctx->manual_focus_mode) {
        ctx->manual_focus_mode = params[0];
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change manual focus_mode = %d\n", __func__, __LINE__,
                (int)ctx->manual_focus_mode);
    }
    return 0;
}

int zel_af_on_manual_focus_setp_value_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t value = get_i32(params, 0);
    // With ois_mode set by command 55 the value is itself the lens code. Otherwise it is a 0 to
    // 1023 setting that is mapped into camera 0's manual range.
    ctx->manual_code = ctx->ois_mode ? value : af_adapter_manual_value_to_code(ctx, 0, value);
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: process MANUAL_FOCUS_STEP_VALUE cmd = %d\n", __func__, __LINE__,
            (int)value);
    return 0;
}

int zel_af_on_fast_snapshot_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    AF_LOGD(AF_ADAPTER_TAG, "%s, line %d: process FAST_SNAPSHOT cmd = %d\n", __func__, __LINE__, (int)params[0]);
    ctx->fast_snapshot_mode = params[0];
    if (params[0] == 1) {
        zel_setFastMode(ctx->zelaf, 1, ctx->hyperfocus_code);
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d:  start fast_snapshot, set manual focus code = %d\n", __func__,
                __LINE__, (int)ctx->manual_code);
    } else {
        // Reached for any value other than 1, whether or not a fast snapshot was running: the
        // manual code returns to offsetInit of camera 0's calibration record. The start branch
        // leaves manual_code alone and hands hyperfocus_code to the state machine instead.
        ctx->manual_code = ctx->af_calib[0].vcm_info.offsetInit;
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: stop fast_snapshot, set manual focus code = %d\n", __func__, __LINE__,
                (int)ctx->manual_code);
    }
    return 0;
}

// Works as a pair with zel_af_on_mmi7cm_para, in either order. Parameters that come first leave
// mmi7cm_param at 1 and the validation starts here; if the enable comes first, the parameter
// handler starts it.
int zel_af_on_mmi7cm_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t enable = get_i32(params, 0);
    AF_LOGI(AF_ADAPTER_TAG, "enter  zel_af_on_mmi7cm_enable_cmd  enable = %d\n", (int)enable);
    // Nothing happens on a repeated value. In particular, a 0 while the test is already off keeps
    // parameters that are waiting for the enable.
    if (enable == ctx->mmi7cm_enable)
        return 0;
    if (enable == 0) {
        zel_setNearMMIMode(ctx->zelaf, 0);
        ctx->mmi7cm_param = 0;
        ctx->mmi7cm_enable = 0;
        return 0;
    }
    // The mode is set before the validation starts. Going from one non-zero value to another also
    // passes here, and sets the mode anew.
    zel_setNearMMIMode(ctx->zelaf, enable);
    ctx->mmi7cm_enable = enable;
    if (ctx->mmi7cm_param == 1) {
        zel_startContrastValidate(ctx->zelaf);
        ctx->mmi7cm_param = 0;
    }
    return 0;
}

int zel_af_on_mmi7cm_para(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (ctx == nullptr || params == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, ptr null! context=%p, params=%p\n", __func__, (void *)ctx,
                (const void *)params);
        return -1;
    }
    // Copied before either branch below, since zel_startContrastValidate is not handed the
    // parameters.
    memcpy(ctx->mmi7cm_para, params, sizeof(ctx->mmi7cm_para));
    const int32_t *p = ctx->mmi7cm_para;
    AF_LOGI(AF_ADAPTER_TAG, "%s(), MMI_7CM_Info: camNum=%d, FCPrimary=%d, NCPrimary=%d, FCAux=%d, NCAux=%d\n",
            __func__, (int)p[0], (int)p[1], (int)p[2], (int)p[3], (int)p[4]);
    // While the test is off the parameters only wait, marked by mmi7cm_param;
    // zel_af_on_mmi7cm_enable_cmd clears the mark once it has started the validation, so one set
    // of parameters starts it once.
    if (ctx->mmi7cm_enable == 0)
        ctx->mmi7cm_param = 1;
    else
        zel_startContrastValidate(ctx->zelaf);
    return 0;
}

int zel_af_on_target_tracking(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->target_track_mode = params[0];
    AF_LOGI(AF_ADAPTER_TAG, "%s trackMode(%d)\n", __func__, (int)ctx->target_track_mode);
    return 0;
}

int zel_af_on_ois_mode(af_adapter_context_t *ctx, const uint8_t *params)
{
    // Only the value 4 turns this on; any other value turns it off.
    // zel_af_on_manual_focus_setp_value_cmd chooses by it how to read its value.
    ctx->ois_mode = params[0] == 4 ? 1 : 0;
    return 0;
}

int zel_af_on_camera_mode(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->video_mode = params[0];
    return 0;
}

int zel_af_on_otp_calibration(af_adapter_context_t *ctx, const uint8_t *params)
{
    // A zero byte changes nothing, so it does not undo an earlier calibration command. A non-zero
    // one makes the module's stored code otp_vcm[0] both the calibration code and camera 0's
    // current code.
    if (params[0] != 0) {
        ctx->otp_calib_done = 1;
        ctx->otp_calib_mode = 1;
        ctx->otp_calib_code = ctx->otp_vcm[0];
        ctx->current_code[0] = ctx->otp_vcm[0];
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: will set vcm: %d\n", __func__, __LINE__, (int)ctx->otp_vcm[0]);
    }
    return 0;
}

int zel_af_on_motion_sensor(af_adapter_context_t *ctx, const uint8_t *params)
{
    af_motion_sensor_t m;
    memset(&m, 0, sizeof(m));
    memcpy(&m, params, sizeof(m));
    // Command 63 runs on the sender's thread, so the record goes over through the masked copy.
    // Writing the fields one by one would let the AF thread see values of two different samples.
    af_adapter_copy_shared(&ctx->motion_sensor, &m, sizeof(m));
    return 0;
}

// A factory-test enable: a new value (re)creates the controller of its type;
// 0 only clears the enable, the controller stays until the next enable or deinit.
int mmi_enable(af_adapter_context_t *ctx, int32_t *field, int32_t value, int32_t type)
{
    if (value == *field)
        return 0;
    if (value == 0) {
        *field = 0;
        return 0;
    }
    // The three factory tests share the one mmi_controller: enabling one test replaces the
    // controller of whichever test had it. The old one has to go first, because the context has
    // room for a single controller.
    if (ctx->mmi_controller != nullptr)
        (void)zel_af_destroy_mmi_controller(ctx);
    (void)zel_af_create_mmi_controller(ctx, type);
    ctx->mmi_controller_on = 1;
    *field = value;
    return 0;
}

int zel_af_on_pdaf_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t enable = get_i32(params, 0);
    AF_LOGI(AF_ADAPTER_TAG, "enter  zel_af_on_pdaf_enable_cmd  enable = %d\n", (int)enable);
    return mmi_enable(ctx, &ctx->pdaf_mmi_enable, enable, MMI_TYPE_PDAF);
}

int zel_af_on_depth_mmi_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t enable = get_i32(params, 0);
    AF_LOGI(AF_ADAPTER_TAG, "%s() enable=%d\n", __func__, (int)enable);
    return mmi_enable(ctx, &ctx->depth_mmi_enable, enable, MMI_TYPE_DCC);
}

int zel_af_on_afc_mmi_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t enable = get_i32(params, 0);
    AF_LOGI(AF_ADAPTER_TAG, "%s() enable=%d\n", __func__, (int)enable);
    return mmi_enable(ctx, &ctx->afc_mmi_enable, enable, MMI_TYPE_AFC);
}

// Passes the parameters to the controller's config hook. They may arrive before any enable
// command, in which case a controller of the PDAF type is created on the spot.
int zel_af_on_pdmmi_para(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (params == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, params error!\n", __func__);
        return -1;
    }
    if (ctx->mmi_controller == nullptr) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, create controller when config para\n", __func__);
        (void)zel_af_create_mmi_controller(ctx, MMI_TYPE_PDAF);
    }
    mmi_controller_t *c = ctx->mmi_controller;
    // The pointer is tested again because the creation above may have left none. A missing hook
    // and a negative result end in the same log line, and the handler still returns 0, so the
    // dispatcher adds no message of its own.
    if (c == nullptr || c->config == nullptr || c->config(c, params) < 0)
        AF_LOGE(AF_ADAPTER_TAG, "%s, config pdaf controller failed\n", __func__);
    ctx->pdmmi_param = 1;
    return 0;
}

int zel_af_on_mmi_equip_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t v = get_i32(params, 0);
    if (v != ctx->mmi_equip_enable) {
        ctx->mmi_equip_enable = v;
        AF_LOGI(AF_ADAPTER_TAG, "equip_mmi_mode changed to (%d)\n", (int)v);
    }
    return 0;
}

int zel_af_on_profession_camera(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->profession_camera = params[0];
    return 0;
}

int zel_af_on_mmi_ois_enable_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t v = get_i32(params, 0);
    if (v != ctx->mmi_ois_enable) {
        ctx->mmi_ois_enable = v;
        AF_LOGI(AF_ADAPTER_TAG, "ois_mmi_mode changed to (%d)\n", (int)v);
    }
    return 0;
}

int zel_af_on_resume_vcm_code(af_adapter_context_t *ctx, const uint8_t *params)
{
    (void)params;
    zel_resumeVcmCode(ctx->zelaf);
    return 0;
}

int zel_af_on_prof_focus_assist_mode(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (params == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, params error!\n", __func__);
        return 0;
    }
    // The valid modes are 0 to 3. A larger value is logged and the mode in force stays; 0 is
    // returned because entry 96 is unchecked anyway.
    if (params[0] >= 4) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, assistant_flash_mode error!\n", __func__);
        return 0;
    }
    if (params[0] != ctx->assistant_flash_mode) {
        ctx->assistant_flash_mode = params[0];
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change assistant_flash_mode  = %d\n", __func__, __LINE__,
                (int)ctx->assistant_flash_mode);
    }
    return 0;
}

int zel_af_on_yuv_contrast_result(af_adapter_context_t *ctx, const uint8_t *params)
{
    // Words 19 and 20, at bytes 76 and 80, choose the destination: if either is 1 the block is a
    // gyro result and gyro_ready is raised, otherwise it replaces the plain result and gyro_ready
    // is left as it was. The two kinds thus never overwrite each other.
    const int32_t w19 = get_i32(params, 19 * 4), w20 = get_i32(params, 20 * 4);
    if (w19 == 1 || w20 == 1) {
        memcpy(ctx->yuv_contrast.gyro_result, params, AF_YUV_CONTRAST_SIZE);
        ctx->yuv_contrast.gyro_ready = 1;
    } else {
        memcpy(ctx->yuv_contrast.result, params, AF_YUV_CONTRAST_SIZE);
    }
    return 0;
}

int zel_af_on_property(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->property = params[0];
    return 0;
}

int zel_af_on_dual_cam_sheltered(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->dual_cam_sheltered = params[0];
    AF_LOGI(AF_ADAPTER_TAG, "%s, dev_data.dual_cam_sheltered=%d\n", __func__, (int)ctx->dual_cam_sheltered);
    return 0;
}

int vx_af_on_process_depth_info(af_adapter_context_t *ctx, const uint8_t *params)
{
    // The block is kept as received. The fields picked out below serve the log only: five 16-bit
    // words at the start, the last two signed, and the preview size at bytes 20 and 24.
    memcpy(ctx->depth_info, params, AF_DEPTH_INFO_SIZE);
    uint16_t h[5];
    memcpy(h, params, sizeof(h));
    const int32_t pw = get_i32(params, 20), ph = get_i32(params, 24);
    AF_LOGD(AF_ADAPTER_TAG,
            "%s, distance:%d, confidence:%d, multiDepth:%d, afMvx:%d, afMvy:%d, previewWidth=%d, previewHeight=%d\n",
            __func__, (int)h[0], (int)h[1], (int)h[2], (int)(int16_t)h[3], (int)(int16_t)h[4], (int)pw, (int)ph);
    return 0;
}

int zel_af_on_focus_distance_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    // A focus distance counts only in mode 0. Mode commands overtake this one in the queue, so
    // af_mode may already come from a mode command that was sent later.
    if (ctx->af_mode != 0)
        return 0;
    const int32_t value = get_i32(params, 0);
    // The two cameras have their own manual ranges, so one setting usually gives two different
    // codes.
    ctx->focus_distance_code[0] = af_adapter_manual_value_to_code(ctx, 0, value);
    ctx->focus_distance_code[1] = af_adapter_manual_value_to_code(ctx, 1, value);
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: process FOCUS_DISTANCE cmd=%d, distance=[%d,%d]\n", __func__, __LINE__,
            (int)value, (int)ctx->focus_distance_code[0], (int)ctx->focus_distance_code[1]);
    // Raised after both codes are in place, so that the mark stands for a complete pair.
    ctx->focus_distance_pending = 1;
    return 0;
}

int zel_af_on_aperture_mode(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->aperture_mode = params[0];
    return 0;
}

int zel_af_on_afc_data(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (params == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, ptr null! context=%p, params=%p\n", __func__, (void *)ctx,
                (const void *)params);
        return -1;
    }
    ctx->afc_data_valid = 1;
    memcpy(&ctx->afc_data, params, sizeof(ctx->afc_data));
    const af_afc_data_t &d = ctx->afc_data;
    AF_LOGI(AF_ADAPTER_TAG,
            "%s, moduleId size=%d, moduleId=[%d %d %d %d], afc_data=[%d %d %d %d %d %d %d %d %d %d %d %d]\n",
            __func__, (int)d.moduleId.size, (int)d.moduleId.data[0], (int)d.moduleId.data[1],
            (int)d.moduleId.data[2], (int)d.moduleId.data[3], (int)d.value8[0], (int)d.value8[1], (int)d.value8[2],
            (int)d.value8[3], (int)d.value8[4], (int)d.value8[5], (int)d.value8[6], (int)d.value8[7],
            (int)d.value16[0], (int)d.value16[1], (int)d.value16[2], (int)d.value16[3]);
    return 0;
}

int zel_af_on_direct_trans_base(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->direct_trans_base.valid = 1;
    memcpy(ctx->direct_trans_base.data, params, AF_DIRECT_TRANS_BASE_SIZE);
    // Decoded for the log only: six signed bytes followed by four unsigned 16-bit words from byte
    // 6, 14 bytes in all. The temperatures need the signed view: a byte of 0xF6 is -10, not 246.
    const auto *b = reinterpret_cast<const int8_t *>(params);
    uint16_t w[4];
    memcpy(w, params + 6, sizeof(w));
    AF_LOGI(AF_ADAPTER_TAG,
            "finishCalibFlag=%d, codeCnt=%d, minTemp=[%d %d], maxTemp=[%d %d], minCode=[%u %u], maxCode=[%u %u]\n",
            (int)b[0], (int)b[1], (int)b[2], (int)b[3], (int)b[4], (int)b[5], (unsigned)w[0], (unsigned)w[1],
            (unsigned)w[2], (unsigned)w[3]);
    return 0;
}

int zel_af_on_af_otp_calib_data(af_adapter_context_t *ctx, const uint8_t *params)
{
    ctx->otp_calib_data.valid = 1;
    memcpy(ctx->otp_calib_data.data, params, AF_OTP_CALIB_DATA_SIZE);
    // For the log only: the first ten 16-bit values are the sums and the next ten the counts.
    int16_t v[20];
    memcpy(v, params, sizeof(v));
    AF_LOGI(AF_ADAPTER_TAG,
            "infCodeSum=[%d %d %d %d %d, %d %d %d %d %d], infCodeCnt=[%d %d %d %d %d, %d %d %d %d %d]\n",
            (int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4], (int)v[5], (int)v[6], (int)v[7], (int)v[8],
            (int)v[9], (int)v[10], (int)v[11], (int)v[12], (int)v[13], (int)v[14], (int)v[15], (int)v[16],
            (int)v[17], (int)v[18], (int)v[19]);
    return 0;
}

int zel_af_on_laser_dirty(af_adapter_context_t *ctx, const uint8_t *params)
{
    // Word 0 records that a report has come and word 1 holds its value, so a reported 0 can be
    // told from no report.
    ctx->laser_dirty[0] = 1;
    ctx->laser_dirty[1] = get_i32(params, 0);
    AF_LOGI(AF_ADAPTER_TAG, "laser_dirty=%d\n", (int)ctx->laser_dirty[1]);
    return 0;
}

// Takes 15 x, y pairs (120 bytes), converts them to preview coordinates and keeps them if they
// differ from the last set.
int zel_af_on_face_landmark_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    int32_t in[AF_LANDMARK_POINTS][2];
    int32_t out[AF_LANDMARK_POINTS][2];
    memcpy(in, params, sizeof(in));
    memset(out, 0, sizeof(out));
    for (uint32_t i = 0; i < AF_LANDMARK_POINTS; i++)
        af_adapter_convert_landmark(ctx, in[i], out[i]);
    // The converted points are compared, and the face is chosen anew only when they have changed.
    // A new focus rectangle by itself does not bring about a new choice.
    if (memcmp(out, ctx->face_landmark_raw, sizeof(out)) != 0) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, landmark changed\n", __func__);
        memcpy(ctx->face_landmark_raw, out, sizeof(out));
        (void)save_face_landmark_point(ctx, out);
    }
    return 0;
}

int zel_af_lcd_mode(af_adapter_context_t *ctx, const uint8_t *params)
{
    if (params == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "exit %s() null input paras\n", __func__);
        return -1;
    }
    ctx->lcd_state = get_i32(params, 0);
    return 0;
}

// The dispatcher's table: id, handler, its name for the failure text, and
// whether a non-zero result is reported.
struct af_cmd_entry_t {
    uint32_t id;
    int (*handler)(af_adapter_context_t *ctx, const uint8_t *params);
    const char *name;
    bool checked;
};

// Searched from the top for the first entry with the id, so an id must appear once. To add a
// command, write its handler and add a line here; list it in kBaseCmds as well only if the handler
// may run beside the AF thread.
const af_cmd_entry_t kCmds[] = {
    {16, zel_af_on_af_mode_cmd, "zel_af_on_af_mode_cmd", false},
    {17, zel_af_on_af_region_cmd, "zel_af_on_af_region_cmd", false},
    {18, zel_af_on_af_trigger_cmd, "zel_af_on_af_trigger_cmd", false},
    {23, zel_af_on_crop_region_cmd, "zel_af_on_crop_region_cmd", false},
    {24, zel_af_on_start_capture_cmd, "zel_af_on_start_capture_cmd", true},
    {28, zel_af_on_manual_focus_mode_cmd, "zel_af_on_manual_focus_mode_cmd", false},
    {29, zel_af_on_manual_focus_setp_value_cmd, "zel_af_on_manual_focus_setp_value_cmd", false},
    {46, zel_af_on_fast_snapshot_cmd, "zel_af_on_fast_snapshot_cmd", true},
    {51, zel_af_on_mmi7cm_enable_cmd, "zel_af_on_mmi7cm_enable_cmd", false},
    {54, zel_af_on_target_tracking, "zel_af_on_target_tracking", false},
    {SUBCMD_SET_OIS_MODE, zel_af_on_ois_mode, "zel_af_on_ois_mode", true},
    {61, zel_af_on_camera_mode, "zel_af_on_camera_mode", false},
    {62, zel_af_on_otp_calibration, "zel_af_on_otp_calibration", true},
    {63, zel_af_on_motion_sensor, "zel_af_on_motion_sensor", true},
    {64, zel_af_on_pdaf_enable_cmd, "zel_af_on_pdaf_enable_cmd", false},
    {65, zel_af_on_pdmmi_para, "zel_af_on_pdmmi_para", true},
    {66, zel_af_on_mmi_equip_enable_cmd, "zel_af_on_mmi_equip_enable_cmd", false},
    {69, zel_af_on_profession_camera, "zel_af_on_profession_camera", false},
    {SUBCMD_SET_OIS_MMI_MODE, zel_af_on_mmi_ois_enable_cmd, "zel_af_on_mmi_ois_enable_cmd", false},
    {95, zel_af_on_resume_vcm_code, "zel_af_on_resume_vcm_code", false},
    {96, zel_af_on_prof_focus_assist_mode, "zel_af_on_prof_focus_assist_mode", false},
    {97, zel_af_on_yuv_contrast_result, "zel_af_on_yuv_contrast_result", false},
    {101, zel_af_on_depth_mmi_enable_cmd, "zel_af_on_depth_mmi_enable_cmd", false},
    {102, zel_af_on_process_message, "zel_af_on_process_message", false},
    {103, zel_af_on_property, "zel_af_on_property", true},
    {104, zel_af_on_dual_cam_sheltered, "zel_af_on_dual_cam_sheltered", false},
    {105, vx_af_on_process_depth_info, "vx_af_on_process_depth_info", false},
    {106, zel_af_on_mmi7cm_para, "zel_af_on_mmi7cm_para", true},
    {111, zel_af_on_focus_distance_cmd, "zel_af_on_focus_distance_cmd", false},
    {114, zel_af_on_aperture_mode, "zel_af_on_aperture_mode", false},
    {117, zel_af_on_afc_data, "zel_af_on_afc_data", true},
    {122, zel_af_on_direct_trans_base, "zel_af_on_direct_trans_base", false},
    {126, zel_af_on_af_otp_calib_data, "zel_af_on_af_otp_calib_data", false},
    {129, zel_af_on_laser_dirty, "zel_af_on_laser_dirty", false},
    {130, zel_af_on_face_landmark_cmd, "zel_af_on_face_landmark_cmd", false},
    {132, zel_af_on_afc_mmi_enable_cmd, "zel_af_on_afc_mmi_enable_cmd", false},
    {133, zel_af_lcd_mode, "zel_af_lcd_mode", false},
};

// Queued nodes are linked and unlinked with interrupts masked: the manager's
// thread inserts while the AF thread runs the queue.
uint32_t list_lock(void)
{
    // Returns the interrupt state found on entry. list_unlock puts that state back instead of
    // simply enabling interrupts, so a caller that had them masked already keeps them masked.
    return os_irq_lock();
}

void list_unlock(uint32_t saved)
{
    os_irq_restore(saved);
}

// Unlinks the head and gives it to the caller, who must free it. Only the unlinking is masked; the
// handler and the free run with the lock released. The node's next pointer is stale afterwards and
// must not be followed, since the queue may have changed.
af_cmd_node_t *take_first(af_adapter_context_t *ctx)
{
    const uint32_t s = list_lock();
    af_cmd_node_t *n = head_of(ctx);
    if (n != nullptr)
        head_of(ctx) = n->next;
    list_unlock(s);
    return n;
}

}  // namespace

int isBaseCmd(uint32_t cmd)
{
    for (uint32_t c : kBaseCmds)
        if (c == cmd)
            return 1;
    return 0;
}

// Finds the handler and runs it on the calling thread: the sender's for a base command, the AF
// thread's for a queued one. An id without an entry is ignored and also gives 0.
int af_adapter_process_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params)
{
    if (params == nullptr || context == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "invalid parameters ptr =%p @ %s()\n", params, __func__);
        return -1;
    }
    const auto *p = static_cast<const uint8_t *>(params);
    for (const af_cmd_entry_t &e : kCmds) {
        if (e.id != cmd)
            continue;
        const int r = e.handler(context, p);
        // A failure is only logged, and only for checked entries; the caller cannot see it in the
        // return value.
        if (e.checked && r != 0)
            AF_LOGE(AF_ADAPTER_TAG, "'%s(context, params)' failed\n", e.name);
        break;
    }
    return 0;
}

// Entry point for the senders. A base command is carried out before this returns; any other is
// copied into a node and waits for af_adapter_exec_cmd. 0 therefore means accepted, not done. ack
// is not written.
int af_adapter_insert_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    if (context == nullptr || params == nullptr)
        return -1;
    cis_dev_t *main = af_adapter_main_sensor(context);
    if (main == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s(%d), Sensor is NULL!\n", __func__, __LINE__);
        return -1;
    }
    // Without an operation to move the lens there is nothing to focus: the command is dropped and
    // reported as accepted. This holds for base commands too, so such a module gets no crop region
    // or zoom through this path.
    if (main->ops == nullptr || main->ops->set_vcm_code == nullptr)
        return 0;
    const auto *p = static_cast<const uint8_t *>(params);
    // The trigger itself waits for the next frame, but the state machine is told of a start or
    // cancel at once, on the sender's thread. The queued command later carries the same id. A lock
    // (3) gets no early notice.
    if (cmd == AF_CMD_TRIGGER) {
        const int32_t id = get_i32(p, 4);
        if (p[0] == AF_TRIGGER_START)
            zel_autoFocus_notify(context->zelaf, id);
        else if (p[0] == AF_TRIGGER_CANCEL)
            zel_cancelautoFocus_notify(context->zelaf, id);
    }
    if (isBaseCmd(cmd)) {
        if (af_adapter_process_cmd(context, cmd, params) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "af_adapter_process_cmd(context, extend_cmd, params)");
        return 0;
    }
    // Allocated and filled before the lock is taken, so interrupts stay masked only for the walk
    // and the linking.
    auto *node = static_cast<af_cmd_node_t *>(memory_alloc(sizeof(af_cmd_node_t)));
    if (node == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, memory alloc error!\n", __func__);
        return -1;
    }
    node->extend_cmd = cmd;
    memcpy(node->params, params, kParamBytes);
    node->next = nullptr;
    const uint32_t s = list_lock();
    // at points to the link to be changed, be it the list head or a node's next field, so
    // inserting into an empty queue or in front needs no case of its own.
    af_cmd_node_t **at = &head_of(context);
    // Example: with 16, 18, 17 waiting, a new 16 stops at the 18 and gives 16, 16, 18, 17, whereas
    // a new 62 goes to the end.
    if (cmd == AF_CMD_MODE) {
        // AF-mode changes overtake every other waiting command, in their own order.
        while (*at != nullptr && (*at)->extend_cmd == AF_CMD_MODE)
            at = &(*at)->next;
    } else {
        while (*at != nullptr)
            at = &(*at)->next;
    }
    node->next = *at;
    *at = node;
    list_unlock(s);
    return 0;
}

void af_adapter_exec_cmd(af_adapter_context_t *context)
{
    if (context == nullptr)
        return;
    // Takes the head afresh each time instead of walking the list, so commands that arrive while a
    // handler runs are carried out in the same call, in their proper order.
    for (af_cmd_node_t *n = take_first(context); n != nullptr; n = take_first(context)) {
        if (af_adapter_process_cmd(context, n->extend_cmd, n->params) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG,
                          "af_adapter_process_cmd(context, context->cmd_list->extend_cmd, context->cmd_list->params)");
        // Freed only after the handler has returned, because the handler reads its parameters from
        // inside the node.
        memory_free(n);
    }
}

// Frees the waiting commands without running them. An early notice already given for a queued
// trigger is not taken back.
void af_adapter_clear_cmd_list(af_adapter_context_t *context)
{
    if (context == nullptr)
        return;
    for (af_cmd_node_t *n = take_first(context); n != nullptr; n = take_first(context))
        memory_free(n);
}

int af_adapter_on_stop(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will stopstream\n", __func__, __LINE__);
    // Cleared before the state machine prepares its stop. The command queue is not touched here:
    // emptying it is the job of af_adapter_clear_cmd_list.
    context->stream_on = 0;
    zel_prepare4Stop(context->zelaf);
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will stopstream out\n", __func__, __LINE__);
    return 0;
}

int af_adapter_switch_uc(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will switch usecase config.\n", __func__, __LINE__);
    zel_handle_switch_uc(context->zelaf);
    return 0;
}

// ---- manual focus and face landmarks --------------------------------------------------------------------

int32_t af_adapter_manual_value_to_code(const af_adapter_context_t *context, int32_t camera, int32_t value)
{
    if (context == nullptr || camera < 0 || camera > 1)
        return 0;
    // Linear from start at 0 to end at 1023, with the fraction cut off. For a range of 100 to 900,
    // 512 gives 100 + 512 * 800 / 1023 = 500. The value is not limited to 0..1023: 2046 would give
    // 1700, beyond the range. An end below start works as well, the code then falling as the value
    // rises.
    const int32_t start = context->manual_mode_range[camera][0], end = context->manual_mode_range[camera][1];
    // The value comes from the application processor: the code is taken in
    // 64 bits and held at what 32 bits hold.
    return algo_sat_i32(static_cast<double>(start + int64_t(value) * (int64_t(end) - start) / 1023));
}

void af_adapter_convert_landmark(af_adapter_context_t *context, const int32_t src[2], int32_t dst[2])
{
    const int32_t x = src[0], y = src[1];
    uint32_t max_w = 0, max_h = 0;
    cis_dev_t *main = af_adapter_main_sensor(context);
    if (main == nullptr || cis_dev_call(main, get_active_pixel_size, &max_w, &max_h) != 0)
        AF_LOG_FAILED(AF_ADAPTER_TAG, "cis_dev_call(main_sensor, get_active_pixel_size, &maxRawWidth, &maxRawHeight)");
    // The box's far corner in 64 bits: the point comes from the application
    // processor and may lie anywhere.
    const int64_t x1 = int64_t(x) + AF_LANDMARK_BOX, y1 = int64_t(y) + AF_LANDMARK_BOX;
    // The conversions take an area, so the point becomes the top left corner of a small box, and
    // the converted box's corner is the result.
    af_focus_area_t area = {x, y, 0, 0, 0};
    // A box that passes the edge ends on the last pixel: with a width of 4000, x = 3990 gives 4010
    // and so xmax 3999.
    area.xmax = x1 > int64_t(max_w) ? static_cast<int32_t>(max_w) - 1 : static_cast<int32_t>(x1);
    area.ymax = y1 > int64_t(max_h) ? static_cast<int32_t>(max_h) - 1 : static_cast<int32_t>(y1);
    // (0, 0) is no point.
    dst[0] = 0;
    dst[1] = 0;
    // A point with neither coordinate above 0, such as (-5, 0), also stays (0, 0) and so counts as
    // unset in save_face_landmark_point.
    if (x > 0 || y > 0) {
        af_area_rect_t rect = {0, 0, 0, 0, 0};
        (void)af_adapter_convert_focus_area_maxraw_to_raw(context, &area, &rect);
        (void)af_adapter_convert_rect_raw_to_crop_region(context, &rect);
        (void)af_adapter_convert_rect_crop_region_to_yuv(context, &rect);
        // Negative results are held at 0, so a point left of or above the preview lands on its
        // edge.
        dst[0] = rect.x < 0 ? 0 : rect.x;
        dst[1] = rect.y < 0 ? 0 : rect.y;
    }
    AF_LOGD(AF_ADAPTER_TAG, "%s,src_point[%d,%d], dst_point[%d,%d]\n", __func__, (int)x, (int)y, (int)dst[0],
            (int)dst[1]);
}

void get_central_point(const int32_t p1[2], const int32_t p2[2], const int32_t p3[2], int32_t centre[2])
{
    // Works on x and then y. It is the middle of the extremes, not the mean: x values 10, 40 and
    // 20 give (10 + 40) / 2 = 25. The sum is taken in 64 bits so that two large coordinates cannot
    // overflow.
    for (int k = 0; k < 2; k++) {
        int32_t lo = p1[k], hi = p1[k];
        lo = p2[k] < lo ? p2[k] : lo;
        lo = p3[k] < lo ? p3[k] : lo;
        hi = p2[k] > hi ? p2[k] : hi;
        hi = p3[k] > hi ? p3[k] : hi;
        centre[k] = static_cast<int32_t>((int64_t(lo) + hi) / 2);
    }
}

int is_point_in_rect(const int32_t point[2], const int32_t rect[4])
{
    // 64 bits keep the far edge, x + width, from overflowing. Points on the border are outside:
    // for {0, 0, 100, 100}, 1 and 99 are in while 0 and 100 are not, and a rectangle of no width
    // or height contains nothing.
    const int64_t x = point[0], y = point[1];
    if (rect[0] < x && x < int64_t(rect[0]) + rect[2] && rect[1] < y && y < int64_t(rect[1]) + rect[3])
        return 0;
    return -1;
}

int save_face_landmark_point(af_adapter_context_t *context, const int32_t points[][2])
{
    if (context == nullptr)
        return -1;
    // af_rect went through the same three conversions as the landmark points, so the two can be
    // compared directly. Without a focus area the face_landmark already stored is left as it is.
    const int32_t *r = context->af_rect;
    if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0)
        return 0;
    auto set = [](const int32_t p[2]) { return p[0] != 0 || p[1] != 0; };
    for (uint32_t i = 0; i < AF_LANDMARK_FACES; i++) {
        const int32_t *a = points[i], *b = points[i + AF_LANDMARK_FACES], *c = points[i + 2 * AF_LANDMARK_FACES];
        // A face lacking any of its three points is passed over, since (0, 0) would pull the
        // centre towards the corner.
        if (!set(a) || !set(b) || !set(c))
            continue;
        int32_t centre[2];
        get_central_point(a, b, c, centre);
        if (is_point_in_rect(centre, r) == 0) {
            const int32_t words[6] = {a[0], a[1], b[0], b[1], c[0], c[1]};
            memcpy(context->face_landmark, words, sizeof(words));
            // The lowest face number wins when several centres lie in the area. If none does, the
            // loop runs out and the earlier face_landmark stays.
            return 0;
        }
    }
    return 0;
}
