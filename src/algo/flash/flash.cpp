/*
 * Runs the flash sequence of one camera module: detection, preparation, preflash and capture flash
 * for a back camera, and a screen-lit variant for the front one. Commands only set flags in the
 * private record; flash_schedule copies the frame's white balance, AE table and face flag and then
 * posts a semaphore. That wakes flash_thread_func, which runs one step of the sequence per pass
 * and calls the flash core, and the core reaches AE, AWB and LSC through the callbacks installed
 * at init. flash_update_md reads the AE results back, derives the reported AE state, counts frames
 * and sends the event that ends a sequence. The thread, the commands and the metadata update share
 * flash_priv_t, so a flag set in one is often consumed in another.
 */
#include "algo/flash/flash.h"

#include <cstring>

#include "algo/af/af_peer_services.h"
#include "algo/algo_services.h"
#include "algo/awb/awb.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "msg/isp_msg.h"
#include "msg/msg_manager.h"
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define FLASH_TAG "algo_flash"
#define FL_LOGE(fmt, ...) ISP_LOGE(FLASH_TAG, fmt, ##__VA_ARGS__)
#define FL_LOGI(fmt, ...) ISP_LOGI(FLASH_TAG, fmt, ##__VA_ARGS__)
#define FL_LOGD(fmt, ...) ISP_LOGD(FLASH_TAG, fmt, ##__VA_ARGS__)
#define FL_FAILED(text) ISP_LOG_FAILED(FLASH_TAG, text)
// Logs only; the caller still has to return its own error.
#define FL_BAD_PTR(p) FL_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

// Ids that flash_process_cmd dispatches on. The payloads differ: some carry a single byte at
// offset 0, others a 16-bit or 32-bit value at a fixed offset that the handler copies out.
enum flash_cmd_e : uint32_t {
    FLASH_CMD_AE_ENABLE = 12,
    FLASH_CMD_AE_TRIGGER = 15,
    FLASH_CMD_FLASH_MODE = 19,
    FLASH_CMD_START_CAPTURE = 24,
    FLASH_CMD_STOP_CAPTURE = 25,
    FLASH_CMD_FLASH_RATIO = 27,
    FLASH_CMD_FAST_SNAPSHOT = 46,
    FLASH_CMD_CAPTURE_AE = 58,
    FLASH_CMD_MMI_TEST = 67,
    FLASH_CMD_CAPFLASH_ON = 116,
    FLASH_CMD_ALT_AE_STATE = 131,
    FLASH_CMD_FRONT_TRIGGER = 133,
};

constexpr int32_t kFrontCamera = 1;
constexpr uint32_t kCaptureModeHdr = 8;
// Byte offset of a 32-bit word in the record of command 58, so that record must be at least 376
// bytes long.
constexpr uint32_t kCaptureAeEffectOffset = 372;
// Inclusive on both sides: with a target of 55, luminance 50 to 60 counts as on target and 49 or
// 61 does not.
constexpr int32_t kLumTolerance = 5;
// While AE is still resuming, a precapture trigger is held until AE is stable and this many
// metadata frames have been counted.
constexpr int32_t kResumeFramesBeforeTrigger = 3;
// Metadata frames for which the resume byte is reported. The pending flag drops at this count,
// which also ends the hold on a trigger, so an AE that stays unstable cannot block the trigger
// longer than this.
constexpr int32_t kResumeFrames = 8;
constexpr int32_t kLcdHoldFrames = 5;
// The pass that starts the dark raider counts as 1. A stable AE can end it from count 11 on, and
// count 15 ends it whatever AE reports.
constexpr int32_t kDarkRaiderMinFrames = 10;
constexpr int32_t kDarkRaiderMaxFrames = 14;
// The target and the gain limit set at init hold until the first flash_update_md replaces both
// with the values of the AE section.
constexpr uint8_t kDefaultTarget = 55;
constexpr uint32_t kDefaultMaxGain = 0x8000;
constexpr uint16_t kDefaultCap2Pre = 400;
constexpr uint32_t kMmiRatioFactor = 80;

// Flash-state byte of android.flash.state.
constexpr uint8_t kFlashStateReady = 2;
// Reported for as long as a capture flash is armed and also for torch, not just for the frame that
// is lit.
constexpr uint8_t kFlashStateFired = 3;

// Metadata fields of the flash section.
constexpr uint32_t MD_FLASH_STATE = ALGO_MD_FLASH;
// These are byte offsets from the start of the metadata block, not word indices. The trigger id
// and the status take four bytes each; the other fields are single bytes.
constexpr uint32_t MD_AE_STATE = ALGO_MD_FLASH + 1;
constexpr uint32_t MD_TRIGGER_ID = ALGO_MD_FLASH + 4;
constexpr uint32_t MD_LCD = ALGO_MD_FLASH + 8;
constexpr uint32_t MD_MMI_TEST = ALGO_MD_FLASH + 9;
constexpr uint32_t MD_STATUS = ALGO_MD_FLASH + 12;
constexpr uint32_t MD_CAPTURE_READY = ALGO_MD_FLASH + 16;
constexpr uint32_t MD_RESUME = ALGO_MD_FLASH + 17;
constexpr uint32_t MD_DROP = ALGO_MD_FLASH + 18;
constexpr uint32_t MD_AE_MODE = ALGO_MD_FLASH + 19;
constexpr uint32_t MD_TRIGGER_REPORT = ALGO_MD_FLASH + 20;
// Fixes the section at 21 bytes, offsets 0 to 20, so a field added after the trigger report stops
// the build until the layout header grows with it.
static_assert(MD_DROP == ALGO_MD_FLASH_DROP && MD_TRIGGER_REPORT + 1 == ALGO_MD_FLASH + ALGO_MD_FLASH_BYTES,
              "flash section of the metadata block");

// AE section words copied at update_md.
constexpr uint32_t MD_AE_WORD(uint32_t w) { return ALGO_MD_AE + 4 * w; }
// Word numbers turned into byte offsets for rd32: word 12 is 48 bytes past the section start,
// 99680 + 48 = 99728.
constexpr uint32_t kAeStable = MD_AE_WORD(0), kAeLockMask = MD_AE_WORD(3), kAeExpo = MD_AE_WORD(12),
                   kAeGain = MD_AE_WORD(14), kAeIso = MD_AE_WORD(16), kAeExpoValue = MD_AE_WORD(18),
                   kAeCurLum = MD_AE_WORD(24), kAeAvgLum = MD_AE_WORD(26), kAeBv = MD_AE_WORD(32),
                   kAeMaxGain = MD_AE_WORD(38), kAeTarget = MD_AE_WORD(40);
// Pins the absolute offsets, so a shift of the AE section in the layout header breaks the build
// here instead of making this module read neighbouring fields.
static_assert(kAeStable == 99680 && kAeLockMask == 99692 && kAeExpo == 99728 && kAeGain == 99736 && kAeIso == 99744 &&
                  kAeExpoValue == 99752 && kAeCurLum == 99776 && kAeAvgLum == 99784 && kAeBv == 99808 &&
                  kAeMaxGain == 99832 && kAeTarget == 99840,
              "AE fields the flash module reads");

// Borrowed pointers into one handle, valid until flash_deinit frees the records. rc points inside
// ctx and is never freed on its own.
struct flash_parts_t {
    flash_priv_t *priv;
    flash_context_t *ctx;
    flash_run_ctrl_t *rc;
};

bool parts_of(algo_handle_t *h, flash_parts_t *out)
{
    // With a null handle the output is left unwritten, so callers must test the result before they
    // use a field.
    if (h == nullptr)
        return false;
    out->priv = static_cast<flash_priv_t *>(h->private_data);
    out->ctx = static_cast<flash_context_t *>(h->algo_context[ALGO_INST_MAIN][0]);
    // Tested first because the address of a member must not be formed from a null context.
    out->rc = out->ctx != nullptr ? &out->ctx->flash_run_ctrl : nullptr;
    return out->priv != nullptr && out->ctx != nullptr;
}

// The core's callbacks get the run-control record; its module link leads
// back to the handle.
algo_handle_t *handle_of(flash_run_ctrl_t *rc)
{
    return rc != nullptr ? static_cast<algo_handle_t *>(rc->module) : nullptr;
}

flash_priv_t *priv_of_rc(flash_run_ctrl_t *rc)
{
    // Works only after flash_init has stored the handle in the module link of the run-control
    // record.
    algo_handle_t *h = handle_of(rc);
    return h != nullptr ? static_cast<flash_priv_t *>(h->private_data) : nullptr;
}


algo_handle_t *peer(flash_run_ctrl_t *rc, uint32_t id, const char *func)
{
    // A null result covers both a run-control record without a handle and a module that is not
    // registered. The caller passes its own name so that the log line points at the callback and
    // not at this helper.
    algo_handle_t *h = handle_of(rc);
    algo_handle_t *m = h != nullptr ? algo_get_module_by_id(h, id) : nullptr;
    if (m == nullptr)
        ISP_LOGE_AT(FLASH_TAG, func, "invalid parameters ptr =%p @ %s()\n", (const void *)m, func);
    return m;
}

uint32_t rd32(const uint32_t *md, uint32_t off)
{
    // The offset counts bytes although md is a word pointer, hence the cast before the addition;
    // without it the offset would be scaled by four. The copy through memcpy also works at an
    // unaligned offset.
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(md) + off, sizeof v);
    return v;
}

void wr8(uint32_t *md, uint32_t off, uint8_t v)
{
    reinterpret_cast<uint8_t *>(md)[off] = v;
}

void wr32(uint32_t *md, uint32_t off, uint32_t v)
{
    memcpy(reinterpret_cast<uint8_t *>(md) + off, &v, sizeof v);
}

void info_set(flash_action_t *a, uint32_t on, uint32_t mode, uint32_t state)
{
    // Clearing the whole record first means that colour, exposure and lens fields a caller does
    // not fill go out as 0.
    memset(a, 0, sizeof(*a));
    a->flash_on = on;
    a->flash_mode = mode;
    a->flash_state = state;
}

int32_t main_id(algo_handle_t *h)
{
    return GET_MAIN_ID(h->inst_map[ALGO_INST_MAIN]);
}

// ---- callbacks of the flash core ---------------------------------------------------------------

int flash_on_set_ae_lock(flash_run_ctrl_t *rc, uint32_t lock)
{
    // A return of -1 means that the AE module was not found. A call that AE refuses is only logged
    // and still returns 0, and the other peer callbacks below follow the same rule, so the core
    // does not learn of a refusal.
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr)
        return -1;
    FL_LOGI("%s, lock:%d\n", __func__, (int)lock);
    if (ae_set_lock(ae, static_cast<uint8_t>(lock)) != 0)
        FL_FAILED("ae_set_lock(ae_handle, (uint8_t)lock)");
    return 0;
}

int flash_on_set_flash_action(flash_run_ctrl_t *rc, const flash_action_t *info)
{
    // Sends the action as an event to the application processor. A failed send is logged and still
    // returns 0; -1 is kept for a missing handle or record.
    algo_handle_t *h = handle_of(rc);
    if (h == nullptr || info == nullptr) {
        FL_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)h, __func__);
        return -1;
    }
    isp_event_msg event;
    // The payload is larger than or as large as the action record, so the bytes after it must be
    // cleared or they would carry old stack contents.
    memset(&event, 0, sizeof(event));
    event.kind = ISP_EVENT_KIND_AP;
    event.u.event.camera_id = static_cast<uint32_t>(main_id(h));
    event.u.event.type = EVENT_FLASH;
    memcpy(event.u.event.payload, info, sizeof(*info));
    // The flash thread and flash_update_md both reach this send, so interrupts are held off around
    // it. The logging stays after the restore to keep the locked stretch down to one call.
    const uint32_t irq = os_irq_lock();
    const int ret = msg_mgr_send_event(msg_mgr_get(), &event);
    os_irq_restore(irq);
    if (ret != 0)
        FL_FAILED("msg_mgr_send_event(msg_mgr_get(), &event)");
    else
        FL_LOGI("%s sent event %d!\n", __func__, (int)EVENT_FLASH);
    FL_LOGI("%s, flash_on:%d, flash_mode:%d, flash_state:%d, awb:[0x%x, 0x%x, 0x%x], ae[expo:%d, gain:0x%x, bv:%d, "
            "iso:%d], vcm_code:0x%x, light_ratio:%d\n",
            __func__, (int)info->flash_on, (int)info->flash_mode, (int)info->flash_state, (unsigned)info->rgb[0],
            (unsigned)info->rgb[1], (unsigned)info->rgb[2], (int)info->expo, (unsigned)info->gain, (int)info->bv,
            (int)info->iso, (unsigned)info->code, (int)info->light_ratio);
    return 0;
}
// The copy into the payload has no bound of its own at run time; this check is what guarantees the
// room.
static_assert(ISP_EVENT_PAYLOAD_SIZE >= sizeof(flash_action_t), "flash info fits the event body");

int flash_on_set_capture_flash_parameters(flash_run_ctrl_t *rc, const flash_capture_param_t *p)
{
    // Hands AE the light ratio together with the exposure before and during the preflash. The MMI
    // test passes a ratio with zero exposures.
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr || p == nullptr)
        return -1;
    FL_LOGI("%s, ratio:%d, preview[0x%x,0x%x], preflash[0x%x,0x%x]\n", __func__, (int)p->ratio_factor,
            (unsigned)p->preview_expo, (unsigned)p->preview_gain, (unsigned)p->preflash_expo,
            (unsigned)p->preflash_gain);
    if (ae_set_flash_cap_params(ae, p->ratio_factor, p->preview_expo, p->preview_gain, p->preflash_expo,
                                p->preflash_gain) != 0)
        FL_FAILED("ae_set_flash_cap_params(ae_handle, ratio_factor, preview_expo, preview_gain, preflash_expo, "
                  "preflash_gain)");
    return 0;
}

int flash_on_set_ae_step(flash_run_ctrl_t *rc, uint32_t step)
{
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr)
        return -1;
    FL_LOGI("%s, step:%d\n", __func__, (int)step);
    if (ae_set_step(ae, step) != 0)
        FL_FAILED("ae_set_step(ae_handle, step)");
    return 0;
}

int flash_on_resume_ae(flash_run_ctrl_t *rc, uint32_t expo, uint32_t gain)
{
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr)
        return -1;
    FL_LOGI("%s, expo:%d, gain:0x%x\n", __func__, (int)expo, (unsigned)gain);
    if (ae_resume_expo_gain(ae, expo, gain) != 0)
        FL_FAILED("ae_resume_expo_gain(ae_handle, expo, gain)");
    return 0;
}

// The core hands the four raw gains over as two words: r | gr << 16, gb | b << 16.
int flash_on_resume_awb(flash_run_ctrl_t *rc, uint32_t r_gr, uint32_t gb_b)
{
    algo_handle_t *awb = peer(rc, ALGO_ID_AWB, __func__);
    if (awb == nullptr)
        return -1;
    // The low half comes first: r_gr = 0x01000200 gives R = 0x200 and Gr = 0x100.
    // resume_preview_words packs in the same order, and the two must change together.
    const uint16_t r = static_cast<uint16_t>(r_gr), gr = static_cast<uint16_t>(r_gr >> 16),
                   gb = static_cast<uint16_t>(gb_b), b = static_cast<uint16_t>(gb_b >> 16);
    FL_LOGI("%s, awb_gain:[r:0x%x, gr:0x%x, gb:0x%x, b:0x%x]\n", __func__, (unsigned)r, (unsigned)gr, (unsigned)gb,
            (unsigned)b);
    awb_pt_gain_t g;
    g.R_gain = r;
    g.Gr_gain = gr;
    g.B_gain = b;
    g.Gb_gain = gb;
    if (awb_resume_awb(awb, g) != 0)
        FL_FAILED("awb_resume_awb(awb_handle, awb_gain)");
    return 0;
}

int flash_on_set_preflash_state(flash_run_ctrl_t *rc, uint32_t on)
{
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr)
        return -1;
    FL_LOGI("%s, preflash_on:%d\n", __func__, (int)on);
    if (ae_on_preflash_state(ae, on) != 0)
        FL_FAILED("ae_on_preflash_state(ae_handle, preflash_on)");
    return 0;
}

int flash_on_get_ae_params(flash_run_ctrl_t *rc, int32_t *lv)
{
    algo_handle_t *ae = peer(rc, ALGO_ID_AE, __func__);
    if (ae == nullptr)
        return -1;
    // Read into a local so that the caller's value keeps its previous content when AE reports an
    // error.
    int32_t v = 0;
    if (ae_get_ae_params(ae, &v) != 0)
        FL_FAILED("ae_get_ae_params(ae_handle, &LV)");
    else
        *lv = v;
    return 0;
}

int flash_on_get_lsc_preparams(flash_run_ctrl_t *rc)
{
    // Returns no parameters: it tells the LSC module that the preflash state has been reached. It
    // is called once lighting has settled, at the end of the preflash or of the AF assist.
    algo_handle_t *lsc = peer(rc, ALGO_ID_LSC, __func__);
    if (lsc == nullptr)
        return -1;
    if (set_lsc_preflash_state(lsc) != 0)
        FL_FAILED("set_lsc_preflash_state(lsc_handle)");
    return 0;
}

void resume_preview_words(const flash_run_ctrl_t *rc, uint32_t *w0, uint32_t *w1)
{
    // Packs the saved gains for flash_on_resume_awb: R = 0x200 and Gr = 0x100 become 0x01000200,
    // and Gb and B fill the second word the same way.
    const uint16_t *g = rc->preview.awb_raw;  // R, Gr, Gb, B in effect before the sequence
    *w0 = static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 16;
    *w1 = static_cast<uint32_t>(g[2]) | static_cast<uint32_t>(g[3]) << 16;
}

// ---- AE state ------------------------------------------------------------------------------------

uint8_t preflash_test(flash_run_ctrl_t *rc, const flash_priv_t *p, const char *op)
{
    // Turns the core's answer into an AE state: 1 means that a preflash is needed, 2 that it is
    // not. Any other answer is logged and reported as converged, so that the application processor
    // is not kept waiting.
    const int need = flash_do_need_preflash(rc);
    if (need == 1)
        return AE_STATE_FLASH_REQUIRED;
    // While the AF assist is on, the scene may look bright enough only because of the assist
    // light, so the flash is still reported as required.
    if (need == 2)
        return p->assistant_af != 0 ? AE_STATE_FLASH_REQUIRED : AE_STATE_CONVERGED;
    ISP_LOGE_AT(FLASH_TAG, op, "%s, flash ctrl is NULL!\n", op);
    return AE_STATE_CONVERGED;
}

bool lum_off_target(const flash_run_ctrl_t *rc)
{
    // Both values are made signed before the subtraction; luminance 48 against a target of 55 must
    // give -7 and not a huge unsigned number.
    const int32_t d = static_cast<int32_t>(rc->cur_lum) - static_cast<int32_t>(rc->ae_target);
    return d > kLumTolerance || d < -kLumTolerance;
}

uint8_t flash_set_back_ae_state(flash_run_ctrl_t *rc, flash_priv_t *p, uint32_t lock_mask, uint32_t ae_stable)
{
    // The order of the tests is their priority. A pending trigger or a running preflash hides
    // everything below, including a user lock.
    if (p->ae_precapture_trigger != 0 || p->preflash_active != 0)
        return AE_STATE_PRECAPTURE;
    // The flag is set by flash_on_flash_detect for a trigger that needs no preflash. It is used up
    // here, so the state shows for one frame, and it stays pending until the flash bit appears in
    // the lock mask.
    if (p->converged_once != 0 && (lock_mask & FLASH_AE_LOCK_BY_FLASH) != 0) {
        p->converged_once = 0;
        FL_LOGI("%s, ae is precapture trigger, but don't do preflash, set ae_state to CONVERGED (only one frame)\n",
                __func__);
        return AE_STATE_CONVERGED;
    }
    if (p->fast_snapshot != 0) {
        FL_LOGI("%s, during fast snap shot mode, set ae_state to CONVERGED\n", __func__);
        return AE_STATE_CONVERGED;
    }
    if (p->ae_enable == 0)
        return AE_STATE_INACTIVE;
    if ((lock_mask & FLASH_AE_LOCK_BY_USER) != 0)
        return AE_STATE_LOCKED;
    // The alternative rule decides from the sequence flags alone and looks at neither AE stability
    // nor luminance.
    if (p->alt_ae_state_rule != 0) {
        if (p->main_flash_pending != 0 || p->flash_mode == FLASH_MODE_TORCH)
            return AE_STATE_CONVERGED;
        if (p->ae_resume_pending != 0 || p->assistant_af != 0)
            return AE_STATE_SEARCHING;
        if (p->capflash_active != 0)
            return AE_STATE_LOCKED;
        return preflash_test(rc, p, __func__);
    }
    // ae_state still holds the previous frame's result here. The first frame after a precapture
    // therefore goes straight to converged or flash required and never back to searching.
    if (p->ae_state == AE_STATE_PRECAPTURE)
        return preflash_test(rc, p, __func__);
    if (p->main_flash_pending != 0)
        return AE_STATE_CONVERGED;
    if (ae_stable != 0)
        return preflash_test(rc, p, __func__);
    // An AE that is not stable yet counts as searching only when the luminance is also outside the
    // tolerance.
    if (lum_off_target(rc))
        return AE_STATE_SEARCHING;
    return preflash_test(rc, p, __func__);
}

uint8_t flash_set_front_ae_state(flash_run_ctrl_t *rc, flash_priv_t *p, uint32_t lock_mask, uint32_t ae_stable)
{
    // Works out the screen compensation first, then the state. Outside auto mode both the
    // compensation and its hold counter are cleared.
    if (p->flash_mode == FLASH_MODE_AUTO) {
        p->lcd_compensation = flash_need_lcd_compensation(rc) ? 1 : 0;
        // Keeps the compensation on after a capture that used the screen: a count of 5 forces it
        // for five calls, then it follows the core's answer again.
        if (p->lcd_hold_count >= 1 && p->lcd_hold_count <= kLcdHoldFrames) {
            p->lcd_compensation = 1;
            p->lcd_hold_count--;
        } else {
            p->lcd_hold_count = 0;
        }
        if (p->screen_flash_used != 0)
            p->lcd_compensation = 1;
    } else {
        p->lcd_compensation = 0;
        p->lcd_hold_count = 0;
    }
    if (p->ae_enable == 0)
        return AE_STATE_INACTIVE;
    if ((lock_mask & FLASH_AE_LOCK_BY_USER) != 0)
        return AE_STATE_LOCKED;
    // Unlike the back camera, this flag is not used up here; it lasts until the stop-capture
    // command clears it.
    if (p->converged_once != 0)
        return AE_STATE_CONVERGED;
    // Luminance matters only while AE is unstable and the alternative rule is off.
    if (ae_stable == 0 && p->alt_ae_state_rule == 0 && lum_off_target(rc))
        return AE_STATE_SEARCHING;
    // A trigger not yet taken or a dark raider in progress keeps the state at searching, which
    // makes the application processor wait for the end of the sequence.
    if (p->front_ae_trigger != 0 || p->dark_raider_active != 0)
        return AE_STATE_SEARCHING;
    return AE_STATE_CONVERGED;
}

// ---- sequence steps (flash_thread) ---------------------------------------------------------------

void flash_on_flash_detect(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // Torch overrides both a running AF assist and a pending trigger; the trigger stays set and is
    // answered by flash_on_torch_flash on a later pass.
    if (p->flash_mode == FLASH_MODE_TORCH) {
        p->flash_period = TORCH_FLASH;
        p->assistant_af = 0;
        p->preflash_active = 0;
        return;
    }
    if (p->assistant_af == 0) {
        p->status = 0;
        if (p->ae_precapture_trigger == 0)
            return;
        // The trigger flag is left set, so the same test runs again on the next pass. Metering for
        // a preflash before AE has recovered from the last flash would start from a wrong
        // exposure.
        if (p->ae_resume_pending != 0 && (rc->ae_stable == 0 || p->ae_resume_wait_frame < kResumeFramesBeforeTrigger)) {
            FL_LOGI("%s, ae trigger on resume ae and ae is not stable, hold the ae trigger.\n", __func__);
            return;
        }
        const int need = flash_do_need_preflash(rc);
        if (need == 1) {
            FL_LOGI("%s, FLASH_DETECT --> PRE_FLASH_PREPARE\n", __func__);
            // Keeps flash_set_back_ae_state at PRECAPTURE once the trigger flag is cleared a few
            // lines below.
            p->preflash_active = 1;
            // The received id becomes the reported one only when the trigger is acted on; that
            // change is how the metadata tells which trigger has been taken.
            p->ae_trigger_id = p->ae_trigger_id_recv;
            p->flash_period = PRE_FLASH_PREPARE;
            p->ae_precapture_trigger = 0;
            p->status = 1;
        } else if (need == 2) {
            FL_LOGI("%s, in ae_trigger, but ae state is converged, don't do preflash\n", __func__);
            p->ae_precapture_trigger = 0;
            p->ae_trigger_id = p->ae_trigger_id_recv;
            // Gives the trigger its answer without a preflash: one frame of CONVERGED in
            // flash_set_back_ae_state.
            p->converged_once = 1;
        } else {
            FL_LOGE("%s, flash ctrl is NULL!\n", __func__);
        }
        return;
    }
    // Steps 1 and 3 are set by flash_on_assistant_af, step 2 by the pass that switches the light
    // on, and step 0 means idle.
    switch (p->assistant_af_step) {
    case 1:
        // The first pass only clears the wait flag, so the assist light starts one frame after the
        // request.
        if (p->assistant_af_wait == 0) {
            flash_do_assistant_af(rc, 1);
            (void)flash_on_set_preflash_state(rc, 1);
            p->assistant_af_step = 2;
            p->status = 2;
            // flash_update_md marks frames for dropping while this count is 1 or 2, which covers
            // the first frames exposed while the light comes on.
            p->preflash_count = 1;
            p->drop_frames_left = 0;
        } else {
            FL_LOGI("%s, before assistant af, wait a frame.\n", __func__);
            p->status = 1;
            p->assistant_af_wait = 0;
        }
        break;
    case 2:
        p->preflash_count++;
        FL_LOGI("%s, doing assistant af. preflash_count=%d\n", __func__, (int)p->preflash_count);
        break;
    case 3:
        flash_do_assistant_af(rc, 0);
        (void)flash_on_get_lsc_preparams(rc);
        // Status 3 asks flash_update_md to send the end event. That call also clears the assist
        // flag and the step; until then this step repeats on each pass.
        p->status = 3;
        p->preflash_count = 0;
        break;
    case 0:
        break;
    default:
        FL_LOGE("%s, assistant af state[%d] error.\n", __func__, (int)p->assistant_af_step);
        break;
    }
}

void flash_on_flash_prepare(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // The core answers 1 to be called again on the next frame, 2 to start the preflash, and 3 to
    // go to the main flash without one.
    switch (flash_do_preflash_prepare(rc)) {
    case 1:
        FL_LOGI("%s, flash algo doing preflash prepare!\n", __func__);
        break;
    case 2:
        (void)flash_on_set_preflash_state(rc, 1);
        FL_LOGI("%s, PRE_FLASH_PREPARE --> PRE_FLASH\n", __func__);
        p->ae_precapture_trigger = 0;
        p->flash_period = PRE_FLASH;
        // From here on a start-capture command fires the capture flash; without this flag it runs
        // as a plain capture.
        p->capflash_armed = 1;
        p->status = 2;
        p->preflash_count = 1;
        p->drop_frames_left = 0;
        break;
    case 3:
        FL_LOGI("%s, PRE_FLASH_PREPARE --> MAIN_FLASH\n", __func__);
        p->ae_precapture_trigger = 0;
        p->flash_period = MAIN_FLASH;
        p->capflash_armed = 1;
        p->preflash_active = 0;
        p->main_flash_pending = 1;
        // Status 4 marks a sequence without a preflash. flash_on_main_flash clears it on the next
        // pass, and because only status 3 triggers the end event, none is sent for this path.
        p->status = 4;
        break;
    default:
        FL_LOGE("%s, flash_do_preflash_prepare fail!\n", __func__);
        break;
    }
}

void flash_on_preflash(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // The core returns 2 when the preflash measurement is complete and 1 while it needs more
    // frames.
    const int r = flash_do_preflash(rc);
    if (r == 2) {
        (void)flash_on_get_lsc_preparams(rc);
        FL_LOGI("%s, PRE_FLASH --> MAIN_FLASH\n", __func__);
        p->flash_period = MAIN_FLASH;
        p->preflash_active = 0;
        // Holds the reported state at CONVERGED between the end of the preflash and the
        // start-capture command, which clears it.
        p->main_flash_pending = 1;
        p->status = 3;
        p->preflash_count = 0;
    } else if (r == 1) {
        p->preflash_count++;
        FL_LOGI("%s, flash algo in process of preflash!, preflash_count=%d\n", __func__, (int)p->preflash_count);
    } else {
        FL_LOGE("%s, flash ctrl is NULL!\n", __func__);
    }
}

void flash_on_main_flash(flash_run_ctrl_t *, flash_priv_t *p)
{
    // A status of 3 is left alone while no capture runs, so that flash_update_md can still see it
    // and send the end event. The stop-capture command, not this step, moves the period back to
    // FLASH_DETECT.
    if (p->capflash_active != 0 || p->status == 4)
        p->status = 0;
}

void flash_on_torch_flash(flash_run_ctrl_t *, flash_priv_t *p)
{
    p->status = 0;
    p->assistant_af = 0;
    p->preflash_active = 0;
    // The scene is already lit, so the trigger is answered by taking over its id and no preflash
    // is run.
    if (p->ae_precapture_trigger != 0) {
        FL_LOGI("%s, in torch and ae_trigger, do nothing\n", __func__);
        p->ae_trigger_id = p->ae_trigger_id_recv;
        p->ae_precapture_trigger = 0;
    }
    if (p->flash_mode != FLASH_MODE_TORCH) {
        FL_LOGI("%s, TORCH_FLASH --> FLASH_DETECT\n", __func__);
        p->flash_period = FLASH_DETECT;
    }
}

void flash_on_mmi_flash(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // flash_thread_func forces this period on each pass while the test flag is set, so the way
    // back to detection opens only after a command has cleared it.
    if (p->mmi_flash_test == 0) {
        p->flash_period = FLASH_DETECT;
        return;
    }
    if (p->ae_precapture_trigger == 0)
        return;
    FL_LOGI("%s, in ae_trigger, but in mmi flash mode, don't do preflash\n", __func__);
    p->ae_trigger_id = p->ae_trigger_id_recv;
    // Replaces a PRECAPTURE left by the last metadata update, which could otherwise send the next
    // state decision through the preflash test.
    p->ae_state = AE_STATE_CONVERGED;
    p->ae_precapture_trigger = 0;
    p->capflash_armed = 1;
    flash_action_t info;
    // The same state value that report_sequence_end sends after a real preflash, so the receiver
    // gets its end event although no preflash ran.
    info_set(&info, 0, 0, 3);
    if (flash_on_set_flash_action(rc, &info) != 0)
        FL_FAILED("flash_on_set_flash_action(&(flash_context->flash_run_ctrl), &flash_info)");
    flash_capture_param_t cp;
    memset(&cp, 0, sizeof(cp));
    cp.ratio_factor = kMmiRatioFactor;
    if (flash_on_set_capture_flash_parameters(rc, &cp) != 0)
        FL_FAILED("flash_on_set_capture_flash_parameters(&(flash_context->flash_run_ctrl), &capflash_parameters)");
}

void flash_on_front_sensor(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // Set by command 133. The trigger is used up and its id taken over even when the flash mode is
    // off and nothing is started.
    if (p->front_ae_trigger != 0) {
        p->front_ae_trigger = 0;
        p->ae_trigger_id = p->ae_trigger_id_recv;
        if (p->flash_mode == FLASH_MODE_OFF) {
            FL_LOGI("%s, ae trigger in front sensor, but mode is off, do nothing.\n", __func__);
            p->dark_raider_active = 0;
            p->dark_raider_count = 0;
            p->drak_raider_state = DARK_RAIDER_NONE;
            return;
        }
        // Allows one dark raider per capture: the flag stays set until the stop-capture command,
        // so further triggers only update the id.
        if (p->screen_flash_used == 0) {
            FL_LOGI("%s, ae trigger in front sensor, start dark raider.\n", __func__);
            p->drak_raider_state = DARK_RAIDER_TODO;
            p->dark_raider_active = 1;
            p->dark_raider_count = 0;
            p->screen_flash_used = 1;
        }
    }
    if (p->dark_raider_active == 0) {
        p->drak_raider_state = DARK_RAIDER_NONE;
        return;
    }
    switch (p->drak_raider_state) {
    case DARK_RAIDER_TODO:
        FL_LOGI("%s, DARK_RAIDER_TODO, start dark raider.\n", __func__);
        flash_do_dark_raider(rc, 1);
        p->drak_raider_state = DARK_RAIDER_DOING;
        p->dark_raider_count++;
        (void)flash_on_set_preflash_state(rc, 1);
        break;
    case DARK_RAIDER_DOING:
        p->dark_raider_count++;
        FL_LOGI("%s, DARK_RAIDER_DOING.\n", __func__);
        // The lower limit gives AE time to react to the screen light, and the upper one ends the
        // wait when AE never settles. For example, a stable AE at count 8 goes on to count 11, and
        // an unstable one stops at 15.
        if (p->dark_raider_count > kDarkRaiderMinFrames &&
            (rc->ae_stable == 1 || p->dark_raider_count > kDarkRaiderMaxFrames)) {
            FL_LOGI("%s, ae is stable in dark raider, stop dark raider.\n", __func__);
            flash_do_dark_raider(rc, 0);
            p->drak_raider_state = DARK_RAIDER_DONE;
            // After a timeout AE may still be off target, so CONVERGED is forced to let the
            // capture go ahead.
            if (p->dark_raider_count > kDarkRaiderMaxFrames)
                p->converged_once = 1;
        }
        break;
    case DARK_RAIDER_DONE:
        FL_LOGI("%s, DARK_RAIDER_DONE.\n", __func__);
        // The active flag falls one pass after the light was stopped, so the reported state stays
        // at searching until then unless the timeout forced it. The next pass sets the state to
        // NONE.
        p->dark_raider_active = 0;
        break;
    default:
        FL_LOGE("error drak_raider_state = %d\n", (int)p->drak_raider_state);
        break;
    }
}

// ---- thread --------------------------------------------------------------------------------------

int thread_flash_create(algo_handle_t *h)
{
    flash_priv_t *p = static_cast<flash_priv_t *>(h->private_data);
    os_thread_attr_t flash_attr;
    memset(&flash_attr, 0, sizeof(flash_attr));
    flash_attr.name = "flash_thread";
    flash_attr.priority = FLASH_THREAD_PRIORITY;
    flash_attr.suspend = 0;
    flash_attr.loop = flash_thread_func;
    flash_attr.arg = h;
    flash_attr.stack_size = FLASH_THREAD_STACK;
    if (os_thread_create(&p->flash_thread, &flash_attr) != 0) {
        FL_FAILED("os_thread_create(&flash_priv->flash_thread, &flash_attr)");
        // A null thread tells flash_deinit that there is nothing to stop or wait for. The error is
        // not passed on, so init still succeeds.
        p->flash_thread = nullptr;
    }
    return 0;
}

// The semaphore and the thread, once at init; a failure leaves the module
// without sequence steps.
void start_thread(algo_handle_t *h, flash_priv_t *p, const char *op)
{
    const os_sem_attr_t attr = {0, 1};
    if (os_sem_create(&p->flash_sem_handle, &attr) != 0) {
        ISP_LOG_FAILED_AT(FLASH_TAG, op, "os_sem_create(&flash_priv->flash_sem_handle, &sem_attr)");
        p->flash_sem_handle = nullptr;
        // A thread without its semaphore would return from every wait at once
        // and spin at its priority, starving the threads below it.
        return;
    }
    (void)thread_flash_create(h);
}

// ---- commands ------------------------------------------------------------------------------------

void flash_on_ae_trigger_cmd(flash_priv_t *p, const uint8_t *params)
{
    // The payload has the trigger in byte 0 and its id in bytes 4 to 7; memcpy is used because the
    // byte pointer carries no alignment guarantee.
    int32_t id;
    memcpy(&id, params + 4, sizeof id);
    // Compared with the id last acted on. The new one waits in ae_trigger_id_recv until a sequence
    // step takes it.
    if (id != p->ae_trigger_id) {
        p->ae_trigger_id_recv = id;
        FL_LOGI("%s, line %d: change ae_trigger_id = %d\n", __func__, __LINE__, (int)id);
    }
    const uint8_t trig = params[0];
    if (trig != p->ae_precapture_trigger) {
        FL_LOGI("%s, line %d: change ae_precapture_trigger = %d\n", __func__, __LINE__, (int)trig);
        // Reported once: the next flash_update_md writes it to the metadata and clears it.
        p->trigger_report = trig;
        // A trigger that arrives during the main flash is reported but not queued. A value of 0
        // does not withdraw a trigger that is already pending.
        if (trig != 0 && p->flash_period != MAIN_FLASH)
            p->ae_precapture_trigger = trig;
    }
}

void flash_on_flash_mode_cmd(flash_run_ctrl_t *rc, flash_priv_t *p, const uint8_t *params)
{
    const uint8_t torch_mode = params[0], ae_mode = params[1];
    if (torch_mode == p->torch_mode && ae_mode == p->ae_mode)
        return;
    uint8_t mode = p->flash_mode;
    // The AE mode takes precedence and the torch mode counts only for AE modes 0 and 1. So AE mode
    // 1 with torch mode 2 gives torch, but AE mode 3 with torch mode 2 gives flash on. An unknown
    // value keeps the current mode.
    if (ae_mode == 2) {
        mode = FLASH_MODE_AUTO;
    } else if (ae_mode == 3 || ae_mode == 4) {
        mode = FLASH_MODE_ON;
    } else if (ae_mode == 0 || ae_mode == 1) {
        if (torch_mode == 2)
            mode = FLASH_MODE_TORCH;
        else if (torch_mode == 1)
            mode = FLASH_MODE_ON;
        else if (torch_mode == 0)
            mode = FLASH_MODE_OFF;
        else
            FL_LOGE("%s, torch_mode = %d, error parameter!\n", __func__, (int)torch_mode);
    } else {
        FL_LOGE("%s, ae_mode = %d, error parameter!\n", __func__, (int)ae_mode);
    }
    p->flash_mode = mode;
    FL_LOGI("%s, line %d: torch_mode=%d, ae_mode=%d, change flash_mode = %d\n", __func__, __LINE__, (int)torch_mode,
            (int)ae_mode, (int)mode);
    if (flash_set_flash_mode(rc, mode) != 0) {
        FL_FAILED("flash_set_flash_mode(&(flash_context->flash_run_ctrl), flash_mode)");
        return;
    }
    // Stored only after the core has accepted the mode. After a refusal the same command does not
    // match the early return above and is tried again.
    p->torch_mode = torch_mode;
    p->ae_mode = ae_mode;
}

void flash_on_flash_ratio_cmd(flash_run_ctrl_t *rc, const uint8_t *params, void *ack)
{
    uint16_t ratio;
    memcpy(&ratio, params, sizeof ratio);
    FL_LOGI("%s, line %d: set cap2pre_ratio = %d\n", __func__, __LINE__, (int)ratio);
    // Replaces the default of 400 set at init before the light ratio is worked out, because the
    // calculation takes the same record.
    rc->capflash_pct = ratio;
    flash_action_t info;
    memset(&info, 0, sizeof(info));
    flash_do_cal_light_ratio(rc, &info);
    if (ack == nullptr)
        return;
    // Copied field by field so that the reserved words stay 0 in the answer. The acknowledge
    // buffer must hold a whole flash_action_t.
    flash_action_t out;
    memset(&out, 0, sizeof(out));
    out.flash_on = info.flash_on;
    out.flash_mode = info.flash_mode;
    out.flash_state = info.flash_state;
    memcpy(out.rgb, info.rgb, sizeof(out.rgb));
    out.expo = info.expo;
    out.iso = info.iso;
    out.gain = info.gain;
    out.bv = info.bv;
    out.code = info.code;
    out.light_ratio = info.light_ratio;
    memcpy(ack, &out, sizeof(out));
}

void flash_on_start_capture_cmd(flash_run_ctrl_t *rc, flash_priv_t *p, const uint8_t *params)
{
    uint32_t mode;
    memcpy(&mode, params + 4, sizeof mode);
    // Armed means that a preflash, a direct main flash or an MMI trigger came before. Otherwise
    // the flash flags are cleared and the core is not called.
    if (p->capflash_armed == 0) {
        p->capflash_active = 0;
        p->effect_immediately = 0;
        p->main_flash_pending = 0;
    } else {
        flash_start_capture_flash(rc);
        p->main_flash_pending = 0;
        p->capflash_active = 1;
        // Both counters restart because flash_update_md uses them to decide when the capture frame
        // is ready.
        p->capflash_ae_wait_frame = 0;
        p->capflash_on_count = 0;
    }
    if (mode == kCaptureModeHdr) {
        // Cancels the drop run started by the previous stop-capture, since an HDR burst needs its
        // frames in succession.
        p->frame_drop = 0;
        FL_LOGI("%s, in high dynamic mode capture, do not drop frames after last capflash.\n", __func__);
    }
    // A capture in the middle of a sequence abandons it: the flags are cleared, AE is unlocked and
    // an event with the flash off is sent, because no end event would follow any more.
    if (p->assistant_af != 0 || p->preflash_active != 0) {
        FL_LOGE("%s, start capture on assistant af or preflash, error state!!!\n", __func__);
        p->preflash_active = 0;
        p->main_flash_pending = 0;
        p->assistant_af = 0;
        (void)flash_on_set_ae_lock(rc, 0);
        flash_action_t info;
        info_set(&info, 0, 1, 0);
        (void)flash_on_set_flash_action(rc, &info);
    }
}

void flash_on_stop_capture_cmd(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // Read before the flag is cleared below. Only a capture that used the flash needs AE to resume
    // and the frames after it to be dropped.
    const int32_t was_armed = p->capflash_armed != 0 ? 1 : 0;
    p->ae_resume_pending = was_armed;
    p->frame_drop = was_armed;
    if (p->screen_flash_used != 0) {
        p->screen_flash_used = 0;
        p->lcd_hold_count = kLcdHoldFrames;
    } else {
        p->lcd_hold_count = 0;
    }
    p->capflash_armed = 0;
    p->assistant_af = 0;
    p->assistant_af_step = 0;
    p->assistant_af_wait = 0;
    p->preflash_active = 0;
    p->capflash_active = 0;
    p->capflash_ae_wait_frame = 0;
    p->ae_resume_wait_frame = 0;
    p->capflash_on = 0;
    p->capflash_on_count = 0;
    p->effect_immediately = 0;
    p->dark_raider_active = 0;
    p->main_flash_pending = 0;
    p->ae_precapture_trigger = 0;
    p->converged_once = 0;
    flash_stop_capture_flash(rc);
    // In torch mode the period is kept, so that the lamp state is not sent through detection
    // again.
    if (p->flash_mode != FLASH_MODE_TORCH)
        p->flash_period = FLASH_DETECT;
    if (flash_on_set_preflash_state(rc, 0) != 0)
        FL_FAILED("flash_on_set_preflash_state(&(flash_context->flash_run_ctrl), 0)");
}

void flash_on_capflash_on_cmd(flash_priv_t *p, uint8_t on)
{
    // A value of 0 is ignored; only the stop-capture command clears the flag, so a confirmed flash
    // stays confirmed for the whole capture.
    if (on == 0)
        return;
    FL_LOGI("%s, capflash is really on now!\n", __func__);
    p->capflash_on = on;
    p->capflash_on_count = 0;
}

void flash_on_mmi_flash_test_cmd(flash_priv_t *p, uint8_t v)
{
    if (v != p->mmi_flash_test)
        FL_LOGI("%s, line %d: change mmi_flash_test = %d\n", __func__, __LINE__, (int)v);
    p->mmi_flash_test = v;
}

void flash_on_set_capture_ae_cmd(flash_priv_t *p, const uint8_t *params)
{
    int32_t v;
    memcpy(&v, params + kCaptureAeEffectOffset, sizeof v);
    // Only the value 1 has an effect, in flash_update_md, where it ends the remaining frame drops
    // early. It is ignored for a capture without flash.
    p->effect_immediately = p->capflash_armed != 0 ? v : 0;
    FL_LOGI("%s, line %d: change effect_immediately = %d\n", __func__, __LINE__, (int)p->effect_immediately);
}

// ---- the ten operations --------------------------------------------------------------------------

int flash_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No handle slot or record.
    if (handle == nullptr || inst == nullptr) {
        FL_BAD_PTR(inst);
        return -1;
    }
    if (inst->chromatix == nullptr) {
        FL_LOGE("%s, can not get chromatix!\n", __func__);
        return -1;
    }
    // A second call on a filled slot succeeds and changes nothing, so the records and the thread
    // are created once per handle.
    if (*handle != nullptr)
        return 0;
    // A new handle stores the record at the instance: one past inst_map has no place.
    if (instance >= ALGO_INST_NUM) {
        FL_BAD_PTR(inst);
        return -1;
    }
    algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    if (h == nullptr) {
        FL_LOGE("%s, can not memory_alloc flash_hd!\n", __func__);
        return -1;
    }
    // The cleared slots are what parts_of relies on to recognise a handle without records.
    memset(h, 0, sizeof(*h));
    h->inst_map[instance] = inst;
    flash_priv_t *p = static_cast<flash_priv_t *>(memory_alloc(sizeof(flash_priv_t)));
    if (p == nullptr) {
        FL_LOGE("%s, can not memory_alloc flash_priv, free and exit!\n", __func__);
        memory_free(h);
        return -1;
    }
    memset(p, 0, sizeof(*p));
    flash_context_t *ctx = static_cast<flash_context_t *>(memory_alloc(sizeof(flash_context_t)));
    if (ctx == nullptr) {
        FL_LOGE("%s, can not memory_alloc flash_context, free and exit!\n", __func__);
        memory_free(p);
        memory_free(h);
        return -1;
    }
    memset(ctx, 0, sizeof(*ctx));
    // The calibration is copied, so the core's pointer to it depends on the private record and not
    // on the tuning data staying in memory.
    memcpy(&p->calib, static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_FLASH, ALGO_TUNING_FLASH_BYTES);
    p->sensor = inst->sensor;
    h->private_data = p;
    // Stored in the main slot whatever the instance is, because parts_of looks only there.
    h->algo_context[ALGO_INST_MAIN][0] = ctx;
    *handle = h;
    flash_run_ctrl_t *rc = &ctx->flash_run_ctrl;
    // The core keeps pointers into the private record, the context and the handle. flash_deinit
    // must therefore shut the core down before it frees them.
    rc->flash_calib = &p->calib;
    rc->face_flag = &ctx->face_detected;
    rc->module = h;
    rc->cb.set_ae_lock = flash_on_set_ae_lock;
    rc->cb.set_flash_action = flash_on_set_flash_action;
    rc->cb.set_capture_flash_parameters = flash_on_set_capture_flash_parameters;
    rc->cb.get_current_stat3a_lum_info = flash_on_get_current_stat3a_lum_info;
    rc->cb.set_ae_step = flash_on_set_ae_step;
    rc->cb.resume_ae = flash_on_resume_ae;
    rc->cb.resume_awb = flash_on_resume_awb;
    const int ret = flash_ctrl_init(rc);
    if (ret != 0) {
        FL_FAILED("flash_ctrl_init(&(flash_context->flash_run_ctrl))");
        return ret;
    }
    // Written after flash_ctrl_init, so these defaults hold whatever the core's own init does to
    // the record.
    rc->ae_target = kDefaultTarget;
    rc->ref_gain = kDefaultMaxGain;
    rc->flash_mode = FLASH_MODE_AUTO;
    rc->capflash_pct = kDefaultCap2Pre;
    p->flash_mode = FLASH_MODE_AUTO;
    p->thread_exit = 0;
    // Started last, since the thread reads the handle and both records from its first pass on.
    start_thread(h, p, __func__);
    return 0;
}

int flash_deinit(algo_handle_t **handle)
{
    flash_parts_t f;
    if (handle == nullptr || !parts_of(*handle, &f)) {
        FL_BAD_PTR(handle);
        return -1;
    }
    // If the core refuses, nothing has been freed or stopped yet and the handle stays usable for
    // another attempt.
    const int ret = flash_ctrl_deinit(f.rc);
    if (ret != 0) {
        FL_FAILED("flash_ctrl_deinit(&(flash_context->flash_run_ctrl))");
        return ret;
    }
    flash_priv_t *p = f.priv;
    if (p->flash_thread != nullptr) {
        // Set before the post below, so the pass that wakes up sees it and returns without running
        // a sequence step.
        p->thread_exit = 1;
        if (os_thread_request_exit(p->flash_thread) != 0)
            FL_FAILED("os_thread_request_exit(flash_priv->flash_thread)");
        // Wakes the thread at once instead of leaving it to run into the timeout of its wait.
        if (p->flash_sem_handle != nullptr && os_sem_post(p->flash_sem_handle) != 0)
            FL_FAILED("os_sem_post(flash_priv->flash_sem_handle)");
        // The thread uses the semaphore and both records, so it must have ended before any of them
        // is released.
        if (os_thread_wait_for_exit(p->flash_thread) != 0)
            FL_FAILED("os_thread_wait_for_exit(flash_priv->flash_thread)");
        p->flash_thread = nullptr;
    }
    if (p->flash_sem_handle != nullptr) {
        if (os_sem_destroy(p->flash_sem_handle) != 0)
            FL_FAILED("os_sem_destroy(flash_priv->flash_sem_handle)");
        p->flash_sem_handle = nullptr;
    }
    memory_free(p);
    memory_free(f.ctx);
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

int flash_prepare(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int flash_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*)[ALGO_STATE_NUM], uint32_t,
                   uint32_t state, uint32_t, uint32_t)
{
    flash_parts_t f;
    if (!parts_of(handle, &f) || pt_all == nullptr) {
        FL_BAD_PTR(pt_all);
        return -1;
    }
    flash_priv_t *p = f.priv;
    flash_run_ctrl_t *rc = f.rc;
    p->state = static_cast<int32_t>(state);
    // Kept for the luminance callback, which reads the statistics later from the core; the table
    // must stay valid until the next schedule call.
    p->pt_all = pt_all;
    algo_pt_t *pt = &pt_all[ALGO_INST_MAIN];
    p->otp_rg = pt->tbl_awb.awb_otp_gain.rg_val;
    p->otp_bg = pt->tbl_awb.awb_otp_gain.bg_val;
    const awb_pt_gain_t &g = pt->tbl_awb.wb_gain_param;
    // Stored in the order R, Gr, Gb, B, which differs from the order of assignment in
    // flash_on_resume_awb.
    rc->awb_gain[0] = g.R_gain;
    rc->awb_gain[1] = g.Gr_gain;
    rc->awb_gain[2] = g.Gb_gain;
    rc->awb_gain[3] = g.B_gain;
    // Copied before the flash mode is written into the shared table below, so this copy still has
    // the mode byte as AE left it.
    f.ctx->tbl_ae = pt->tbl_ae;
    // The face list the face-detection module publishes for the main camera.
    f.ctx->face_detected = pt->tbl_fd.facePosFE.count != 0 ? 1 : 0;
    rc->face_flag = &f.ctx->face_detected;
    // Only the first byte of this word is replaced; the other three keep their content.
    uint8_t *mode_byte = reinterpret_cast<uint8_t *>(&pt->tbl_ae[ALGO_PT_AE_FLASH_MODE]);
    *mode_byte = p->flash_mode;
    // Posted last, so the pass it wakes finds this frame's gains, AE table and face flag in place.
    if (os_sem_post(p->flash_sem_handle) != 0)
        FL_FAILED("os_sem_post(flash_priv->flash_sem_handle)");
    return 0;
}

int flash_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int flash_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int flash_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int flash_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

void fill_md_record(const flash_run_ctrl_t *rc, uint8_t *out)
{
    // Record layout: nine words in bytes 0 to 35, six half-words in 36 to 47, and the face flag in
    // byte 56. The bytes in between stay 0.
    memset(out, 0, FLASH_MD_RECORD_BYTES);
    const uint32_t words[9] = {rc->preview.ae.cur_lum,  rc->preview.ae.gain,  rc->preview.ae.expo,
                               rc->preflash.ae.cur_lum, rc->preflash.ae.gain, rc->preflash.ae.expo,
                               rc->capflash_lum,        rc->capture_target_lum, rc->ratio_factor};
    memcpy(out, words, sizeof words);
    const uint16_t *preview_awb = rc->preview.awb_norm, *preflash_awb = rc->preflash.awb_norm;
    // Takes elements 0 and 3 of each gain set, red and blue; the two greens are left out.
    const uint16_t halves[6] = {preview_awb[0], preview_awb[3], preflash_awb[0],
                                preflash_awb[3], rc->cap_awb[0],  rc->cap_awb[3]};
    memcpy(out + 36, halves, sizeof halves);
    out[56] = static_cast<uint8_t>(rc->face_seen);
}

// The sequence that ended (preflash or AF assist): the event the application
// processor waits for, with the values before and during the sequence.
void report_sequence_end(flash_run_ctrl_t *rc, flash_priv_t *p)
{
    // Cleared first so that the event is sent once per sequence.
    p->status = 0;
    // The drop decision of the current frame has already been made in flash_update_md, so this
    // marks the two frames that follow.
    p->drop_frames_left = 2;
    // Saved before the flag is cleared, because the event state depends on it: 1 after an AF
    // assist, 3 after a preflash.
    const bool af_assist = p->assistant_af != 0;
    flash_action_t info;
    info_set(&info, 0, 1, af_assist ? 1 : 3);
    if (af_assist) {
        p->assistant_af = 0;
        p->assistant_af_step = 0;
        // Only the AF assist starts the resume count here. After a preflash a capture is still to
        // come, and the stop-capture command starts it.
        p->ae_resume_pending = 1;
        p->ae_resume_wait_frame = 0;
        ISP_LOGI_AT(FLASH_TAG, "flash_update_md", "%s, after assistant af, resume awb.\n", "flash_update_md");
        // Puts back the white balance from before the assist light; the exposure was already
        // restored when flash_on_assistant_af switched the assist off.
        uint32_t w0, w1;
        resume_preview_words(rc, &w0, &w1);
        if (flash_on_resume_awb(rc, w0, w1) != 0)
            ISP_LOG_FAILED_AT(FLASH_TAG, "flash_update_md", "flash_on_resume_awb(&(flash_context->flash_run_ctrl), resume_preview_awb)");
    }
    const uint16_t *preview_awb = rc->preview.awb_norm, *resume_preview_awb = rc->preview.awb_raw;
    info.rgb[0] = preview_awb[0];
    // One green value from the two measured ones, rounded down: 511 and 514 give 1025 / 2 = 512.
    info.rgb[1] = (static_cast<uint32_t>(preview_awb[1]) + preview_awb[2]) / 2;
    info.rgb[2] = preview_awb[3];
    info.reserved7[0] = resume_preview_awb[0];
    info.reserved7[1] = (static_cast<uint32_t>(resume_preview_awb[1]) + resume_preview_awb[2]) / 2;
    info.reserved7[2] = resume_preview_awb[3];
    const flash_ae_data_t &preview_ae = rc->preview.ae;
    info.expo = preview_ae.expo;
    info.iso = static_cast<uint16_t>(rc->preview.iso);
    info.gain = preview_ae.gain;
    info.bv = rc->preview.bv;
    const uint32_t vcm_code = rc->preflash.code;
    info.code = vcm_code;
    if (flash_on_set_flash_action(rc, &info) != 0)
        ISP_LOG_FAILED_AT(FLASH_TAG, "flash_update_md", "flash_on_set_flash_action(&(flash_context->flash_run_ctrl), &flash_info)");
    if (flash_on_set_preflash_state(rc, 0) != 0)
        ISP_LOG_FAILED_AT(FLASH_TAG, "flash_update_md", "flash_on_set_preflash_state(&(flash_context->flash_run_ctrl), 0)");
}

int flash_update_md(algo_handle_t *handle, isp_metadata_t *, uint32_t *md)
{
    flash_parts_t f;
    if (!parts_of(handle, &f) || md == nullptr) {
        FL_BAD_PTR(md);
        return -1;
    }
    flash_priv_t *p = f.priv;
    flash_run_ctrl_t *rc = f.rc;
    // The run-control record is refreshed before the state decision, which compares luminance and
    // target of this same frame.
    rc->gain = rd32(md, kAeGain);
    rc->expo = rd32(md, kAeExpo);
    rc->cur_lum = rd32(md, kAeCurLum);
    rc->aver_lum = rd32(md, kAeAvgLum);
    rc->ae_stable = rd32(md, kAeStable);
    rc->ae_target = static_cast<uint8_t>(rd32(md, kAeTarget));
    rc->ref_gain = rd32(md, kAeMaxGain);
    rc->iso = rd32(md, kAeIso);
    rc->expo_value = rd32(md, kAeExpoValue);
    f.ctx->ae_lock_mask = rd32(md, kAeLockMask);
    rc->bv = static_cast<int32_t>(rd32(md, kAeBv));
    if (flash_on_get_ae_params(rc, &rc->cur_lv) != 0)
        FL_FAILED("flash_on_get_ae_params(&(flash_context->flash_run_ctrl), &LV)");

    const int32_t cam = main_id(handle);
    // Stored as well as written, because the next frame's decision looks at the previous state.
    p->ae_state = flash_set_ae_state(rc, p, cam, f.ctx->ae_lock_mask, rc->ae_stable);
    wr8(md, MD_AE_STATE, p->ae_state);
    wr32(md, MD_TRIGGER_ID, static_cast<uint32_t>(p->ae_trigger_id));
    wr8(md, MD_MMI_TEST, p->mmi_flash_test);
    wr32(md, MD_STATUS, static_cast<uint32_t>(p->status));
    wr8(md, MD_AE_MODE, p->ae_mode);
    wr8(md, MD_TRIGGER_REPORT, p->trigger_report);
    p->trigger_report = 0;
    // Resume and drop start at 0 and are raised below when a condition holds, so no value from an
    // earlier frame remains.
    wr8(md, MD_RESUME, 0);
    wr8(md, MD_DROP, 0);

    // Advances a drop run started with 1: the next frames see 2, 3 and 4 and are dropped, the
    // fourth sees 0. One stop-capture thus drops three frames.
    p->frame_drop = p->frame_drop >= 1 && p->frame_drop <= 3 ? p->frame_drop + 1 : 0;
    // The capture exposure has already taken effect, so the frames still waiting to be dropped are
    // usable and the drop is called off.
    if (p->capflash_active != 0 && p->effect_immediately == 1 && p->drop_frames_left != 0) {
        p->effect_immediately = 0;
        p->drop_frames_left = 0;
    }
    if (p->preflash_count == 1 || p->preflash_count == 2 || p->frame_drop != 0 || p->drop_frames_left != 0) {
        wr8(md, MD_DROP, 1);
        if (p->drop_frames_left != 0)
            p->drop_frames_left--;
    }
    uint8_t flash_state = 0;
    if (cam == kFrontCamera) {
        wr8(md, MD_LCD, static_cast<uint8_t>(p->lcd_compensation));
    } else {
        wr8(md, MD_LCD, 0);
        // Only camera 0 reports a flash state; for camera 2 the byte stays 0.
        if (cam == 0)
            flash_state = p->capflash_armed != 0 || p->flash_mode == FLASH_MODE_TORCH || p->torch_mode == 1
                              ? kFlashStateFired
                              : kFlashStateReady;
    }
    wr8(md, MD_FLASH_STATE, flash_state);

    if (p->capflash_active != 0) {
        p->capflash_ae_wait_frame++;
        if (p->capflash_on != 0)
            p->capflash_on_count++;
        FL_LOGI("%s, in capflash, capflash_ae_wait_frame = %d, capflash_on_count = %d\n", __func__,
                (int)p->capflash_ae_wait_frame, (int)p->capflash_on_count);
        // Needs at least four frames since the start of the capture and three since the lamp was
        // confirmed. If the confirmation comes after frame 3, the count reaches 3 at frame 6 and
        // that frame is the first one ready.
        if (p->capflash_ae_wait_frame > 3 && p->capflash_on_count > 2)
            wr8(md, MD_CAPTURE_READY, 1);
        else
            wr8(md, MD_CAPTURE_READY, 0);
    } else {
        wr8(md, MD_CAPTURE_READY, 0);
    }
    if (p->ae_resume_pending != 0) {
        wr8(md, MD_RESUME, 1);
        p->ae_resume_wait_frame++;
        // The byte is 1 on this frame too, so the resume is reported on eight frames in a row.
        if (p->ae_resume_wait_frame == kResumeFrames) {
            FL_LOGI("%s, after assistant af or capflash, ae_resume_wait_frame = %d\n", __func__,
                    (int)p->ae_resume_wait_frame);
            p->ae_resume_pending = 0;
            p->ae_resume_wait_frame = 0;
        }
    }
    // Runs after the status word was written, so this frame's metadata still shows 3 while the
    // stored status returns to 0.
    if (p->status == 3)
        report_sequence_end(rc, p);
    rc->otp_rg = p->otp_rg;
    rc->otp_bg = p->otp_bg;
    rc->code_at_flash = rd32(md, ALGO_MD_AF_LENS_POS);
    fill_md_record(rc, p->md_record);
    memcpy(reinterpret_cast<uint8_t *>(md) + ALGO_MD_FLASH_INFO, p->md_record, FLASH_MD_RECORD_BYTES);
    return 0;
}

int flash_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    flash_parts_t f;
    if (!parts_of(handle, &f) || params == nullptr) {
        FL_BAD_PTR(params);
        return -1;
    }
    flash_priv_t *p = f.priv;
    // Handlers read at fixed offsets and no length is passed, so the caller must supply the full
    // record of the command.
    const uint8_t *b = static_cast<const uint8_t *>(params);
    switch (cmd) {
    case FLASH_CMD_AE_ENABLE:
        p->ae_enable = b[0];
        break;
    case FLASH_CMD_AE_TRIGGER:
        flash_on_ae_trigger_cmd(p, b);
        break;
    case FLASH_CMD_FLASH_MODE:
        flash_on_flash_mode_cmd(f.rc, p, b);
        break;
    case FLASH_CMD_START_CAPTURE:
        flash_on_start_capture_cmd(f.rc, p, b);
        break;
    case FLASH_CMD_STOP_CAPTURE:
        flash_on_stop_capture_cmd(f.rc, p);
        break;
    case FLASH_CMD_FLASH_RATIO:
        flash_on_flash_ratio_cmd(f.rc, b, ack);
        break;
    case FLASH_CMD_FAST_SNAPSHOT:
        p->fast_snapshot = b[0];
        break;
    case FLASH_CMD_CAPTURE_AE:
        flash_on_set_capture_ae_cmd(p, b);
        break;
    case FLASH_CMD_MMI_TEST:
        flash_on_mmi_flash_test_cmd(p, b[0]);
        break;
    case FLASH_CMD_CAPFLASH_ON:
        flash_on_capflash_on_cmd(p, b[0]);
        break;
    case FLASH_CMD_ALT_AE_STATE:
        p->alt_ae_state_rule = b[0];
        break;
    case FLASH_CMD_FRONT_TRIGGER:
        // Carries no payload of interest, but the parameter pointer must still be non-null to get
        // this far.
        p->front_ae_trigger = 1;
        break;
    // An id that is not handled here is accepted with 0, just like a handled one.
    default:
        break;
    }
    return 0;
}

// Never referenced: the module publishes nothing of its own in the shared table.
[[maybe_unused]] int flash_update_pt(algo_handle_t *, algo_pt_t *)
{
    return 0;
}

}  // namespace

const algo_ops_t algo_ops_flash = {
    .init = flash_init,
    .deinit = flash_deinit,
    .prepare = flash_prepare,
    .schedule = flash_schedule,
    .process_raw = flash_process_raw,
    .process_tag = flash_process_tag,
    .update_status = flash_update_status,
    .update_md = flash_update_md,
    .update_calibration = flash_update_calibration,
    .process_cmd = flash_process_cmd,
};

int flash_thread_func(void *arg)
{
    // One pass per call: wait for a frame, run one step, return. It has no loop of its own; the
    // thread calls it again with the handle as argument.
    algo_handle_t *h = static_cast<algo_handle_t *>(arg);
    flash_parts_t f;
    if (!parts_of(h, &f)) {
        FL_BAD_PTR(h);
        return -1;
    }
    flash_priv_t *p = f.priv;
    const int32_t cam = main_id(h);
    if (p->flash_sem_handle == nullptr) {
        FL_BAD_PTR(p->flash_sem_handle);
        return -1;
    }
    // A missed frame only skips the pass, and the sequence continues from the same period on the
    // next one.
    if (os_sem_time_wait(p->flash_sem_handle, FLASH_SEM_WAIT_MS) != 0) {
        FL_LOGE("%s, timed out waiting for the sem.\n", __func__);
        return 0;
    }
    if (p->thread_exit != 0)
        return 0;
    if (cam == -1) {
        FL_LOGE("error cam_id!\n");
        return 0;
    }
    // The front camera has no lamp sequence and keeps its progress in drak_raider_state, so it
    // never uses flash_period.
    if (cam == kFrontCamera) {
        flash_on_front_sensor(f.rc, p);
        return 0;
    }
    // Overrides whatever period was active, so a test request breaks off a running sequence.
    if (p->mmi_flash_test != 0)
        p->flash_period = MMI_FLASH_TEST;
    switch (p->flash_period) {
    case FLASH_DETECT:
        flash_on_flash_detect(f.rc, p);
        break;
    case PRE_FLASH_PREPARE:
        flash_on_flash_prepare(f.rc, p);
        break;
    case PRE_FLASH:
        flash_on_preflash(f.rc, p);
        break;
    case MAIN_FLASH:
        flash_on_main_flash(f.rc, p);
        break;
    case TORCH_FLASH:
        flash_on_torch_flash(f.rc, p);
        break;
    case MMI_FLASH_TEST:
        flash_on_mmi_flash(f.rc, p);
        break;
    default:
        FL_LOGE("error flash_period = %d\n", (int)p->flash_period);
        break;
    }
    return 0;
}

uint8_t flash_set_ae_state(flash_run_ctrl_t *rc, flash_priv_t *priv, int32_t cam_id, uint32_t ae_lock_mask,
                           uint32_t ae_stable)
{
    // Camera 1 uses the front rules, 0 and 2 the back rules; any other id is logged and reported
    // as inactive.
    if (cam_id == kFrontCamera)
        return flash_set_front_ae_state(rc, priv, ae_lock_mask, ae_stable);
    if (cam_id == 0 || cam_id == 2)
        return flash_set_back_ae_state(rc, priv, ae_lock_mask, ae_stable);
    FL_LOGE("%s, error cam_id = %d\n", __func__, (int)cam_id);
    return AE_STATE_INACTIVE;
}

int flash_on_get_current_stat3a_lum_info(flash_run_ctrl_t *rc, uint32_t (*out)[FLASH_GRID])
{
    FL_LOGI("%s, enter\n", __func__);
    flash_priv_t *p = priv_of_rc(rc);
    if (p == nullptr || p->pt_all == nullptr || out == nullptr) {
        FL_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)p, __func__);
        return -1;
    }
    const uint32_t *in = p->pt_all[ALGO_INST_MAIN].stat3a.awb_plane[STAT3A_MEAN_PLANE];
    for (uint32_t i = 0; i < FLASH_GRID; i++) {
        for (uint32_t j = 0; j < FLASH_GRID; j++) {
            // Start of the two source rows that make up output row i. With j = 2 and i = 1 the
            // cell covers rows 2 and 3, columns 4 and 5.
            const uint32_t r0 = 2 * i * STAT3A_GRID, r1 = (2 * i + 1) * STAT3A_GRID;
            // The shift by 6 averages the four cells and divides by a further 16: four cells of
            // 640 sum to 2560 and give 40.
            out[i][j] = (in[r0 + 2 * j] + in[r0 + 2 * j + 1] + in[r1 + 2 * j] + in[r1 + 2 * j + 1]) >> 6;
        }
    }
    return 0;
}

int flash_on_assistant_af(algo_handle_t *flash, int32_t on, int32_t code)
{
    flash_parts_t f;
    if (!parts_of(flash, &f)) {
        FL_BAD_PTR(flash);
        return -1;
    }
    flash_priv_t *p = f.priv;
    FL_LOGI("%s, assistant_af_on:%d\n", __func__, (int)on);
    // Updated when the assist goes on and again when it goes off.
    f.ctx->flash_run_ctrl.cur_code = static_cast<uint32_t>(code);
    if (on != 0) {
        p->assistant_af = on;
        p->assistant_af_step = 1;
        // Makes the thread spend one pass waiting before it switches the light on.
        p->assistant_af_wait = 1;
        // A resume still running from an earlier flash is cancelled, since the assist changes the
        // exposure again.
        p->ae_resume_pending = 0;
        p->ae_resume_wait_frame = 0;
    } else {
        // The assist flag stays set on purpose of the step machine: the thread runs step 3 only
        // while it is non-zero, and report_sequence_end clears it afterwards.
        p->assistant_af_step = 3;
        flash_run_ctrl_t *rc = f.rc;
        if (flash_on_resume_ae(rc, rc->preview.ae.expo, rc->preview.ae.gain) != 0)
            FL_FAILED("flash_on_resume_ae(&(flash_context->flash_run_ctrl), flash_context->flash_run_ctrl.preview_ae.expo, flash_context->flash_run_ctrl.preview_ae.gain)");
    }
    return 0;
}
