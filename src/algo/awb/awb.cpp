/*
 * Runs automatic white balance for the main camera's preview and is reached through the operation
 * table and a few service functions. Init picks reference gains from OTP or calibration and starts
 * the core; prepare fills geometry and register tables; schedule then runs per frame. The working
 * result lives in curr_pt: the core or an override writes it, awb_update_pt copies it to the
 * frame's shared record, and update_md writes it to the metadata. Commands mostly set flags and
 * values in the private data that the following schedule acts on, so init and prepare must come
 * before useful frames.
 */
#include "algo/awb/awb.h"

#include <cstring>

#include "algo/algo_log_at.h"
#include "algo/algo_services.h"
#include "algo/awb/awb_gain.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_tuning.h"
#include "algo/stats/stat3a.h"
#include "drivers/stat3a.h"
#include "msg/metadata.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

#define AWB_TAG "algo_awb"
#define AWB_LOGE(fmt, ...) ISP_LOGE(AWB_TAG, fmt, ##__VA_ARGS__)
#define AWB_LOGI(fmt, ...) ISP_LOGI(AWB_TAG, fmt, ##__VA_ARGS__)
#define AWB_LOGD(fmt, ...) ISP_LOGD(AWB_TAG, fmt, ##__VA_ARGS__)
#define AWB_FAILED(text) ISP_LOG_FAILED(AWB_TAG, text)
// A macro rather than a function, so that __func__ names the function that met the bad pointer.
#define AWB_BAD_PTR(p) AWB_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

// The sensor's whole OTP record, read when the sensor offers no white-balance item.
static uint8_t g_otp[CIS_OTP_SIZE];

// 0 at start, one for every camera: switches the tuning record of the metadata on.
static int32_t awb_lpd_enable = 0;

namespace {

// Used for R, G and B alike, so golden_check sees both ratios as (1092 << 10) / 1092 = 1024.
constexpr uint16_t kDefaultOtpGain = 1092;
constexpr uint32_t kSplitFrom = 10;  // from this frame on the statistics sets alternate
// Inclusive. After this frame awb_schedule stops writing stat_split, so the core keeps whatever
// value it then has.
constexpr uint32_t kSplitUntil = 19;
// The sensors whose modules carry no white-balance OTP.
const struct {
    const char *name;
    // Number of leading characters compared, so a longer sensor name that begins with the entry
    // matches as well.
    uint32_t len;
} kNoOtpSensors[] = {{"IMX179", 6}, {"IMX298", 6}, {"OV8865_2L", 9}};

// Accepts a null handle, which lets callers fetch first and test handle and private data together
// afterwards.
awb_private_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<awb_private_t *>(h->private_data) : nullptr;
}

// There is one core context per handle, kept in the main/preview slot. Callers working for the
// capture state get this same context, so its input and results are shared between states.
awb_core_context_t *core_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<awb_core_context_t *>(h->algo_context[ALGO_INST_MAIN][CAMERA_STATE_PREVIEW])
                        : nullptr;
}

// Copies through memcpy because the offset may not suit a 16-bit access and the base is some other
// type. The value is in host byte order and the caller must keep off + 2 inside the record.
uint16_t rd16(const void *base, uint32_t off)
{
    uint16_t v;
    memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}

int16_t rds16(const void *base, uint32_t off)
{
    int16_t v;
    memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}

int32_t rd32(const void *base, uint32_t off)
{
    int32_t v;
    memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}

// The offset counts bytes although md points to 32-bit words. Nothing checks the end of the
// buffer, so offset and length must fit the metadata layout.
void wr(uint32_t *md, uint32_t off, const void *src, uint32_t n)
{
    memcpy(reinterpret_cast<uint8_t *>(md) + off, src, n);
}

void wr32(uint32_t *md, uint32_t off, uint32_t v)
{
    wr(md, off, &v, sizeof v);
}

// OTP values are stored high byte first: the bytes 0x04, 0x44 give 0x0444 = 1092.
uint16_t be16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Undoes a partly finished awb_init; parts not yet allocated are passed as null. It frees the
// context without awb_core_deinit, so it fits only the steps before awb_core_init has run.
void free_all(algo_handle_t **out, algo_handle_t *h, awb_private_t *p, awb_core_context_t *ctx)
{
    if (ctx != nullptr)
        memory_free(ctx);
    if (p != nullptr) {
        // curr_pt must go before p, since the only pointer to it is stored in p. The test relies
        // on p having been zeroed right after its allocation.
        if (p->curr_pt != nullptr)
            memory_free(p->curr_pt);
        memory_free(p);
    }
    if (h != nullptr)
        memory_free(h);
    *out = nullptr;
}

// The module's white-balance OTP: R, G, B. 0 or the error of the sensor's OTP read.
int read_otp_gains(cis_dev_t *sensor, int32_t *rgb)
{
    // A sensor that offers single OTP items is asked first; the name list and the whole-record
    // read below serve only sensors without that operation.
    if (sensor->ops != nullptr && sensor->ops->get_otp_info != nullptr) {
        // Room for the longest item (a 6-byte buffer would be overrun by the
        // 12-byte item of the dual module); R, G, B are the first group.
        uint8_t buf[CIS_OTP_AWB_ITEM_SIZE] = {};
        (void)cis_dev_call(sensor, get_otp_info, SENSOR_OTP_AWB, buf);
        // The read's return value is not used. The buffer starts zeroed, so an item left unwritten
        // yields green 0, and golden_check then replaces all three gains with the calibration's.
        rgb[0] = be16(buf);
        rgb[1] = be16(buf + 2);
        rgb[2] = be16(buf + 4);
        ISP_LOGI_AT(AWB_TAG, "awb_init", "%s,IMX286DUAL awb_gain_otp 0x%x  0x%x 0x%x\n\n", "awb_init", (unsigned)rgb[0], (unsigned)rgb[1],
                 (unsigned)rgb[2]);
        return 0;
    }
    const char *name = sensor->name != nullptr ? sensor->name : "";
    for (const auto &s : kNoOtpSensors) {
        // These sensors never reach the OTP read below, whose error would make awb_init give up.
        if (strncmp(name, s.name, s.len) == 0) {
            rgb[0] = rgb[1] = rgb[2] = kDefaultOtpGain;
            ISP_LOGI_AT(AWB_TAG, "awb_init", "otp use default!\n");
            return 0;
        }
    }
    // g_otp is one static buffer for all cameras, so its content is only good until the following
    // read; the gains are taken out at once. An error is returned and ends awb_init.
    const int ret = cis_dev_call(sensor, get_otp, g_otp);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(AWB_TAG, "awb_init", "cis_dev_call(sensor, get_otp, &g_otp)");
        return ret;
    }
    // In the whole record the gains are three high-byte-first pairs at bytes 7 to 12, in the order
    // R, G, B.
    rgb[0] = be16(g_otp + 7);
    rgb[1] = be16(g_otp + 9);
    rgb[2] = be16(g_otp + 11);
    return 0;
}

// A module whose R/G or B/G is more than a fifth away from the golden sample
// takes the calibration's reference gains. A zero green on either side gives
// no ratio: the OTP then counts as unusable, the calibration as no reference.
void golden_check(const awb_calib_t *cal, int32_t *rgb)
{
    // Both zero checks keep the ratios from dividing by zero.
    const uint32_t rc = rd16(cal, AWB_CAL_REF_GAIN), gc = rd16(cal, AWB_CAL_REF_GAIN + 2),
                   bc = rd16(cal, AWB_CAL_REF_GAIN + 4);
    // Without a reference green there is nothing to compare with or fall back on, so the OTP gains
    // stay even if their own green is 0.
    if (gc == 0) {
        ISP_LOGE_AT(AWB_TAG, "awb_init", "calibration reference G is 0, otp kept\n");
        return;
    }
    // A zero OTP green settles the choice here and skips the divisions below.
    bool use_calib = rgb[1] == 0;
    if (!use_calib) {
        // Ratios carry 10 fraction bits, so 1024 means 1.0. The gains come from 16-bit values, so
        // the shift by 10 stays within 26 bits and cannot overflow.
        const int32_t crg = static_cast<int32_t>((rc << 10) / gc), cbg = static_cast<int32_t>((bc << 10) / gc);
        const int32_t org = static_cast<int32_t>((static_cast<uint32_t>(rgb[0]) << 10) / static_cast<uint32_t>(rgb[1]));
        const int32_t obg = static_cast<int32_t>((static_cast<uint32_t>(rgb[2]) << 10) / static_cast<uint32_t>(rgb[1]));
        const int32_t drg = org > crg ? org - crg : crg - org, dbg = obg > cbg ? obg - cbg : cbg - obg;
        // One ratio out of range is enough, and the limit itself still passes. With a reference
        // R/G of 500/1000 = 512 the limit is 512 / 5 = 102: an OTP of 600/1000 = 614 differs by
        // 102 and is kept, 615/1000 = 629 differs by 117 and is replaced.
        use_calib = drg > crg / 5 || dbg > cbg / 5;
    }
    if (use_calib) {
        // All three gains are replaced together, so the module never runs on a mix of OTP and
        // calibration values.
        rgb[0] = static_cast<int32_t>(rc);
        rgb[1] = static_cast<int32_t>(gc);
        rgb[2] = static_cast<int32_t>(bc);
        ISP_LOGI_AT(AWB_TAG, "awb_init", "otp use calib!\n");
    }
}

// The argument order R, Gr, B, Gb matches the core's gain[0..3]. Swapping the two greens with B
// would still compile, as all four have the same type.
void set_gain(awb_pt_gain_t *g, uint16_t r, uint16_t gr, uint16_t b, uint16_t gb)
{
    g->R_gain = r;
    g->Gr_gain = gr;
    g->B_gain = b;
    g->Gb_gain = gb;
}

// Turns the mode set by command into the light number the core takes. The mode is a raw byte from
// the command, so values above AWB_MODE_MAX must not index the table and are treated as automatic.
uint32_t manual_light_of(uint32_t mode)
{
    static const uint32_t kLight[AWB_MODE_MAX + 1] = {AWB_MANUAL_AUTO, AWB_MANUAL_AUTO, 4, 7, 6, 2, 1, 8, 0};
    return mode <= AWB_MODE_MAX ? kLight[mode] : AWB_MANUAL_AUTO;
}

void blc_from_table(const cfg_tab_t *tab, uint16_t *blc)
{
    // Only the first front-end pipe's levels are read, and each is cut to 16 bits.
    for (uint32_t i = 0; i < 4; i++)
        blc[i] = static_cast<uint16_t>(tab->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[i]);
}

// The statistics of one frame as the core reads them: planes 0..4 and the green sums.
void stats_view(const awb_private_t *p, awb_stats_in_t *v)
{
    // The view points into p->stat_data instead of holding the planes, so it is valid only until
    // the following frame's statistics are copied there.
    const stat3a_parsed_t *s = reinterpret_cast<const stat3a_parsed_t *>(p->stat_data);
    for (uint32_t k = 0; k < 5; k++)
        v->plane[k] = s->awb_plane[k];
    v->sum_rg_g = s->green_sum[0];
    v->sum_bg_g = s->green_sum[1];
    v->count_g = s->green_sum[2];
}

// index selects which of the core's two statistics sets receives the frame. A refusal is only
// logged, and the frame goes on with what that set already holds.
void load_stats(awb_core_context_t *ctx, const awb_stats_in_t *v, uint32_t index, const uint8_t *faces)
{
    if (awb_core_set_stats_info(&ctx->awb_p, &ctx->awb_input, v, index, faces) != 0)
        ISP_LOG_FAILED_AT(AWB_TAG, "awb_sub_schedule", "awb_core_set_stats_info(&awb_context->awb_p, &awb_context->awb_input, stat_data, index, faces)");
}

void apply_capture_gains(algo_handle_t *h, awb_private_t *p, awb_core_context_t *ctx, algo_pt_t *pt_all)
{
    // Words of the capture parameters: [2] must be 1 for the gains to apply, and [4], [5], [6] are
    // R, G, B.
    const int32_t use = static_cast<int32_t>(p->capture[2]);
    const int32_t r = static_cast<int32_t>(p->capture[4]), g = static_cast<int32_t>(p->capture[5]),
                  b = static_cast<int32_t>(p->capture[6]);
    // A zero gain counts as not given. On this return nothing more is published, so the shared
    // record keeps the copy awb_schedule made at its start.
    if (p->capture_active == 0 || use != 1 || r == 0 || g == 0 || b == 0)
        return;
    awb_pt_t *cur = p->curr_pt;
    // One green value serves both Gr and Gb. The clamped gains are stored first, so they stay in
    // force if the core call below fails.
    set_gain(&cur->wb_gain_param, awb_gain_clamp(r), awb_gain_clamp(g), awb_gain_clamp(b), awb_gain_clamp(g));
    // The core takes its own types and changes them in place, so it works on local copies; curr_pt
    // receives them only on success and never holds a half-made result.
    wb_gain_param gain = {cur->wb_gain_param.R_gain, cur->wb_gain_param.Gr_gain, cur->wb_gain_param.B_gain,
                          cur->wb_gain_param.Gb_gain};
    wp_for_cc wp = {cur->wp_for_cc.rg, cur->wp_for_cc.bg};
    if (awb_core_get_gain_for_flash(&ctx->awb_p, &ctx->awb_input, &gain, &wp) != 0) {
        ISP_LOG_FAILED_AT(AWB_TAG, "awb_schedule", "awb_core_get_gain_for_flash(&awb_context->awb_p, &awb_context->awb_input, wb_gain_param, "
                   "wp_for_cc)");
    } else {
        set_gain(&cur->wb_gain_param, gain.r, gain.gr, gain.b, gain.gb);
        cur->wp_for_cc.rg = wp.rg;
        cur->wp_for_cc.bg = wp.bg;
    }
    (void)awb_update_pt(h, pt_all);
}

// Input update: AE results, geometry and black levels of this frame, and the
// lens-shading module's colour-shading tables.
int awb_running_input_update(algo_handle_t *h, algo_pt_t *pt_all, const cfg_tab_t *tab, uint32_t state)
{
    if (state != CAMERA_STATE_PREVIEW)
        return 0;
    awb_core_context_t *ctx = core_of(h);
    awb_input_t *in = &ctx->awb_input;
    const algo_inst_ctx_t *inst = h->inst_map[ALGO_INST_MAIN];
    // The geometry is read again for each frame; without a main record the sizes from the last
    // prepare stay.
    if (inst != nullptr) {
        in->frame_width = inst->env[state].fe_stripe.full_width;
        in->frame_height = inst->env[state].fe_stripe.full_height;
    }
    if (tab != nullptr)
        blc_from_table(tab, in->blc);
    const uint32_t *ae = pt_all[ALGO_INST_MAIN].tbl_ae;
    in->ae_iso_base = 256;
    in->ae_gain = ae[ALGO_PT_AE_GAIN];
    in->ae_shutter_us = static_cast<float>(ae[ALGO_PT_AE_EXPO_US]);
    in->ae_luma = static_cast<uint16_t>(ae[ALGO_PT_AE_AVG_LUMA]);
    // Counted before the lens-shading lookup, so a frame that fails below still counts. The first
    // scheduled frame is therefore 1, an odd one, which decides the statistics set in
    // awb_sub_schedule.
    in->frame_count++;
    algo_handle_t *lsc = algo_get_module_by_id(h, ALGO_ID_LSC);
    // The error ends awb_schedule for this frame, before any gain is chosen.
    if (lsc == nullptr) {
        AWB_LOGE("lsc_handle == NULL\n");
        return -1;
    }
    const int ret = lsc_get_cs_calib3(lsc, ALGO_INST_MAIN, &in->AWB_CS_calib3_shading_param);
    if (ret != 0) {
        AWB_FAILED("lsc_get_cs_calib3(lsc_handle, instance, &AWB_CS_calib3_shading_param)");
        return ret;
    }
    // Set only after the tables were fetched, so a failed fetch leaves the previous enable value
    // in place.
    in->cs_enable = pt_all[ALGO_INST_MAIN].tbl_lsc.lsc_fw_out.gain_online_lsc;
    return 0;
}

// ---- the ten operations ------------------------------------------------------------------------

int awb_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr) {
        AWB_LOGE("handle is NULL\n");
        return -1;
    }
    if (inst == nullptr) {
        AWB_BAD_PTR(inst);
        return -1;
    }
    // An existing handle is kept as it is and reported as success: neither its instance map nor
    // its gains change. Repeated calls therefore do not lose state.
    if (*handle != nullptr)
        return 0;
    // A new handle stores the record at the instance: one past inst_map has no place.
    if (instance >= ALGO_INST_NUM) {
        AWB_BAD_PTR(inst);
        return -1;
    }
    algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    if (h == nullptr) {
        AWB_LOGE("memory_alloc  awb_handle fail in the line  %d  \n\n", __LINE__);
        *handle = nullptr;
        return -1;
    }
    // The zeroes matter: unused instance slots, the private data and the context pointers must
    // read as null for the checks elsewhere.
    memset(h, 0, sizeof(*h));
    h->inst_map[instance] = inst;
    // The tuning data is copied and read further down, so init cannot go on without it.
    if (inst->chromatix == nullptr) {
        AWB_LOGE("get chromatix fail in the line  %d  \n\n", __LINE__);
        free_all(handle, h, nullptr, nullptr);
        return -1;
    }
    awb_private_t *p = static_cast<awb_private_t *>(memory_alloc(sizeof(awb_private_t)));
    if (p == nullptr) {
        AWB_LOGE("memory_alloc private data fail in the line  %d  \n\n", __LINE__);
        free_all(handle, h, nullptr, nullptr);
        return -1;
    }
    // Clears every flag, lock bit and pending resume, and makes curr_pt null so that free_all can
    // tell whether it was allocated.
    memset(p, 0, sizeof(*p));
    p->curr_pt = static_cast<awb_pt_t *>(memory_alloc(sizeof(awb_pt_t)));
    if (p->curr_pt == nullptr) {
        AWB_LOGE("memory_alloc private data->curr_pt fail in the line  %d  \n\n", __LINE__);
        free_all(handle, h, p, nullptr);
        return -1;
    }
    memset(p->curr_pt, 0, sizeof(awb_pt_t));
    awb_core_context_t *ctx = static_cast<awb_core_context_t *>(memory_alloc(sizeof(awb_core_context_t)));
    if (ctx == nullptr) {
        AWB_LOGE("memory_alloc  awb_context fail in the line  %d  \n\n", __LINE__);
        free_all(handle, h, p, nullptr);
        return -1;
    }
    memset(ctx, 0, sizeof(*ctx));
    const uint8_t *chromatix = static_cast<const uint8_t *>(inst->chromatix);
    // A private copy, so that later calibration and damping commands can change it without
    // touching the tuning data it came from.
    memcpy(&p->calib_data, chromatix + ALGO_TUNING_AWB, ALGO_TUNING_AWB_BYTES);
    p->awb_mode = AWB_MODE_AUTO;

    // Without a sensor its operations would be called through a null
    // pointer: the OTP gains stay 0 (the golden check then takes the
    // calibration's).
    if (inst->sensor != nullptr) {
        // A failed OTP read undoes everything allocated so far and passes the sensor's own error
        // code on.
        const int ret = read_otp_gains(inst->sensor, p->awb_gain_otp);
        if (ret != 0) {
            free_all(handle, h, p, ctx);
            return ret;
        }
    } else {
        AWB_BAD_PTR(inst->sensor);
    }
    // Must run before the gains are copied into the core's input, because awb_core_init already
    // works with them.
    golden_check(&p->calib_data, p->awb_gain_otp);

    awb_input_t *in = &ctx->awb_input;
    in->otp[0] = static_cast<uint16_t>(p->awb_gain_otp[0]);
    in->otp[1] = static_cast<uint16_t>(p->awb_gain_otp[1]);
    in->otp[2] = static_cast<uint16_t>(p->awb_gain_otp[2]);
    // The order is R, G, B, G: the OTP has a single green, so both green entries take rgb[1].
    in->otp[3] = static_cast<uint16_t>(p->awb_gain_otp[1]);
    in->frame_count = 0;
    in->min_fps = static_cast<uint32_t>(rd32(chromatix, ALGO_TUNING_AE_MIN_FPS));
    AWB_LOGI("awb otp : R_gain %d, Gr gain %d, Gb gain %d, B gain %d\n", (int)in->otp[0], (int)in->otp[1],
             (int)in->otp[3], (int)in->otp[2]);
    // A failure is logged and the handle is still handed out, which is why users of the core's
    // data, such as awb_update_md, test its pointers first.
    if (awb_core_init(in, &ctx->awb_p, &p->calib_data) != 0)
        AWB_FAILED("awb_core_init(&awb_context->awb_input, &awb_context->awb_p, private_data->calib_data)");
    // The parts are attached only now that no step can fail any more. The context goes to the main
    // slot whichever instance made the call, since core_of looks only there.
    h->private_data = p;
    h->algo_context[ALGO_INST_MAIN][CAMERA_STATE_PREVIEW] = ctx;
    *handle = h;
    // Gives the first scheduled frame usable gains to publish, as awb_schedule copies curr_pt out
    // before the core has run.
    awb_pt_set_default(p->curr_pt);
    return 0;
}

int awb_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        AWB_FAILED("NULL == handle");
        return -1;
    }
    algo_handle_t *h = *handle;
    awb_private_t *p = priv_of(h);
    if (p == nullptr) {
        AWB_FAILED("NULL == handle->private_data");
        return 1;
    }
    awb_core_context_t *ctx = core_of(h);
    if (ctx != nullptr) {
        // The core must be shut down while its state still exists, hence before the context is
        // freed. A failure is logged and the teardown continues.
        if (awb_core_deinit(&ctx->awb_p) != 0)
            AWB_FAILED("awb_core_deinit(&awb_context->awb_p)");
        memory_free(ctx);
    }
    // Children first: p holds the only pointer to curr_pt, and h the only one to p.
    if (p->curr_pt != nullptr)
        memory_free(p->curr_pt);
    memory_free(p);
    memory_free(h);
    *handle = nullptr;
    return 0;
}

int awb_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t, uint32_t)
{
    if (handle == nullptr || cfg_tab == nullptr) {
        AWB_LOGE("handle or cfg_tbl is NULL\n");
        return -1;
    }
    // Other instances succeed without any change to their table; white balance is set up from the
    // main camera alone.
    if (instance > ALGO_INST_MAIN) {
        AWB_LOGI("%s instance %d not needed, just set default\n", __func__, (int)instance);
        return 0;
    }
    awb_private_t *p = priv_of(handle);
    awb_core_context_t *ctx = core_of(handle);
    algo_handle_t *stat = algo_get_module_by_id(handle, ALGO_ID_STAT3A);
    const algo_inst_ctx_t *inst = handle->inst_map[ALGO_INST_MAIN];
    // Besides a missing statistics module or core context: no private
    // data or main record to read, or an environment past the two states.
    if (stat == nullptr || ctx == nullptr || p == nullptr || inst == nullptr || state >= ALGO_STATE_NUM) {
        AWB_LOGE("init awb core fail in the line  %d  \n\n", __LINE__);
        return -1;
    }
    awb_input_t *in = &ctx->awb_input;
    const algo_env_t *env = &inst->env[state];
    const uint32_t pipes = env->pipe_selection;
    // awb_sub_schedule refuses to run until this pointer is set. It points into ctx, so it is
    // valid as long as the context is.
    p->p_awb_reg_config = &ctx->p_awb_reg_config;
    in->frame_width = env->fe_stripe.full_width;
    in->frame_height = env->fe_stripe.full_height;
    in->blk_rows = AWB_GRID;
    in->blk_cols = AWB_GRID;
    blc_from_table(cfg_tab, in->blc);
    const stat3a_grid_t *grid = nullptr;
    // If the grid cannot be read, the block sizes keep their former values and prepare goes on;
    // the same log-and-continue rule holds for the later steps of this function.
    if (stat3a_get_grid(stat, &grid) == 0 && grid != nullptr) {
        memcpy(in->blk_height, grid->row_height, sizeof(in->blk_height));
        memcpy(in->blk_width, grid->col_width, sizeof(in->blk_width));
    } else {
        AWB_FAILED("stat3a_get_grid(stat3a_handle, &grid)");
    }
    AWB_LOGI("block width %d, %d, %d, %d\n", (int)in->blk_width[0], (int)in->blk_width[15], (int)in->blk_width[16],
             (int)in->blk_width[31]);
    awb_core_state_t *core = &ctx->awb_p;
    // Uses the core's OTP gains as they stand before awb_core_prepare below. Note the argument
    // order, bg before rg.
    if (stat3a_awb_set_pre_gain(pipes, cfg_tab, core->awb_otp_gain.bg_val, core->awb_otp_gain.rg_val) != 0)
        AWB_FAILED("stat3a_awb_set_pre_gain(pipe_selection, cfg_tbl, bg_val, rg_val)");
    if (awb_core_prepare(core, in) != 0)
        AWB_FAILED("awb_core_prepare(&awb_context->awb_p, &awb_context->awb_input)");
    // The first gains go to both back-end pipes whatever the selection.
    const uint16_t *g = core->result.gain;
    for (uint32_t pipe = PIPE_1; pipe < PIPE_NUM; pipe++) {
        awbgain_cfg_t *e = &cfg_tab->be_cfg[pipe].awbgain_cfg;
        e->to_use = 1;
        // The core's order is [0] R, [1] Gr, [2] B, [3] Gb, which differs from the order of the
        // fields written here.
        e->gb = g[3];
        e->gr = g[1];
        e->b = g[2];
        e->r = g[0];
    }
    if (state == CAMERA_STATE_CAPTURE)
        AWB_LOGI("caputure awb gain %d %d %d %d\n", (int)g[0], (int)g[1], (int)g[2], (int)g[3]);
    const awb_calib_t *cal = &p->calib_data;
    // Calibration limits are scaled by 16 for the statistics block: 200 becomes 3200. The largest,
    // 65535 * 16 = 1048560, fits an int.
    if (stat3a_awb_set_green_luma_value(pipes, cfg_tab, 16 * rd16(cal, AWB_CAL_GREEN_LUMA_MIN),
                                        16 * rd16(cal, AWB_CAL_GREEN_LUMA_MAX)) != 0)
        AWB_FAILED("stat3a_awb_set_green_luma_value(pipe_selection, cfg_tbl, green_luma_min, green_luma_max)");
    // The last two entries are not in calibration order: the value at +10 comes before the one at
    // +8. The one at +8 is signed and must be read with rds16, or a negative value would turn into
    // a large positive one.
    const int32_t green[6] = {rd16(cal, AWB_CAL_GREEN_ZONE),     rd16(cal, AWB_CAL_GREEN_ZONE + 2),
                              rd16(cal, AWB_CAL_GREEN_ZONE + 4), rd16(cal, AWB_CAL_GREEN_ZONE + 6),
                              rd16(cal, AWB_CAL_GREEN_ZONE + 10), rds16(cal, AWB_CAL_GREEN_ZONE + 8)};
    if (stat3a_awb_set_green_zone(pipes, cfg_tab, green) != 0)
        AWB_FAILED("stat3a_awb_set_green_zone(pipe_selection, cfg_tbl, green_param)");
    return 0;
}

int awb_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t state, uint32_t, uint32_t)
{
    // This test comes before the handle checks, so calls for other instances or states succeed
    // even with a null handle.
    if (instance != ALGO_INST_MAIN || state != CAMERA_STATE_PREVIEW)
        return 0;
    if (handle == nullptr) {
        AWB_FAILED("NULL == handle");
        return 1;
    }
    awb_private_t *p = priv_of(handle);
    if (p == nullptr) {
        AWB_FAILED("NULL == private_data");
        return 1;
    }
    awb_core_context_t *ctx = core_of(handle);
    if (ctx == nullptr) {
        AWB_FAILED("NULL == awb_context");
        return -1;
    }
    // Both are read and written below: missing, they would be null pointers.
    if (pt_all == nullptr || cfg_tab == nullptr) {
        AWB_BAD_PTR(pt_all);
        return -1;
    }
    // Made by the second camera's init, the handle has no main record until a
    // prepare of the main camera gives it one: nothing to run on before that.
    if (handle->inst_map[ALGO_INST_MAIN] == nullptr)
        return 0;
    cfg_tab_t *tab = &cfg_tab[instance][state];
    awb_core_state_t *core = &ctx->awb_p;
    awb_pt_t *pt = &pt_all[ALGO_INST_MAIN].tbl_awb;
    // The shared record starts as last frame's curr_pt, so a locked frame still publishes valid
    // gains. This whole copy has to come first, because the three copies after it replace parts of
    // it with the core's own data.
    memcpy(pt, p->curr_pt, sizeof(*pt));
    memcpy(pt->published, core->published, sizeof(pt->published));
    memcpy(pt->blk_col_centre, core->blk_cen_col, sizeof(pt->blk_col_centre));
    memcpy(pt->blk_row_centre, core->blk_cen_row, sizeof(pt->blk_row_centre));

    // Runs ahead of the branches below, so AE input and the frame count stay current even while
    // locked or on manual gains.
    const int ret = awb_running_input_update(handle, pt_all, tab, state);
    if (ret != 0)
        return ret;
    awb_input_t *in = &ctx->awb_input;
    in->manual_light = manual_light_of(p->awb_mode);
    awb_pt_t *cur = p->curr_pt;
    const uint32_t pipes = handle->inst_map[ALGO_INST_MAIN]->env[state].pipe_selection;
    const awb_manual_t &m = p->manual;
    // The branches are ordered by priority: manual gains, capture resume, flash resume, lock, off,
    // then the automatic run. Manual needs its mode and all three gains nonzero and holds until
    // another command changes it.
    if (m.mode != 0 && m.r_gain != 0 && m.g_gain != 0 && m.b_gain != 0) {
        set_gain(&cur->wb_gain_param, awb_gain_clamp(m.r_gain), awb_gain_clamp(m.g_gain), awb_gain_clamp(m.b_gain),
                 awb_gain_clamp(m.g_gain));
        const uint16_t gains[4] = {cur->wb_gain_param.R_gain, cur->wb_gain_param.Gr_gain, cur->wb_gain_param.B_gain,
                                   cur->wb_gain_param.Gb_gain};
        // The gains go to this frame's register table directly; the shared record, copied above,
        // shows them from the following call on.
        set_awbgain_cfg(pipes, gains, tab);
        AWB_LOGI("\n manuel awb\n");
    } else if (p->capture_resume.mode == 1) {
        const awb_resume_t &r = p->capture_resume;
        set_gain(&cur->wb_gain_param, awb_gain_clamp(r.r_gain), awb_gain_clamp(r.g_gain), awb_gain_clamp(r.b_gain),
                 awb_gain_clamp(r.g_gain));
        // Makes the resume last one frame. Only mode is cleared, so the log below can still print
        // the gains through r.
        p->capture_resume.mode = 0;
        AWB_LOGI("\n capture resume awb gain %d %d %d %d\n\n", (int)r.r_gain, (int)r.g_gain, (int)r.b_gain,
                 (int)r.g_gain);
    } else if (p->flash_resume_awb == 1) {
        (void)awb_update_pt(handle, pt_all);
        // awb_resume_awb already placed these gains in curr_pt. They are published at once and
        // also handed to the core, so that it does not carry on from its older ones.
        const awb_pt_gain_t &g = cur->wb_gain_param;
        const wb_gain_param gain = {g.R_gain, g.Gr_gain, g.B_gain, g.Gb_gain};
        if (awb_core_set_resume_gain(core, &gain) != 0)
            AWB_FAILED("awb_core_set_resume_gain(&awb_context->awb_p, &wb_gain_param)");
        // One frame only; the following call falls through to the lock test or the automatic run.
        p->flash_resume_awb = 0;
        AWB_LOGI("\n flash resume awb gain %d %d %d %d\n\n", (int)g.R_gain, (int)g.Gr_gain, (int)g.B_gain,
                 (int)g.Gb_gain);
    } else if (p->lock_mask != 0) {
        // Any lock bit stops the calculation, and curr_pt keeps its gains. Resume requests are
        // tested earlier, so they take effect even while a lock is held.
        AWB_LOGI("\n awb locked!\n");
    } else if (p->awb_mode == AWB_MODE_OFF) {
        // Equal gains leave the channels' relation to each other unchanged.
        set_gain(&cur->wb_gain_param, 1024, 1024, 1024, 1024);
        p->awb_state = AWB_STATE_CONVERGED;
        AWB_LOGI("\n awb off\n");
        (void)awb_update_pt(handle, pt_all);
    } else {
        // frame_count was already raised above, so stat_split is 0 for frames 1 to 9 and 1 for
        // frames 10 to 19, and is not written here from 20 on.
        if (in->frame_count < kSplitFrom)
            core->stat_split = 0;
        else if (in->frame_count <= kSplitUntil)
            core->stat_split = 1;
        // Must precede the awb_update_pt calls below, which copy flash_rg and flash_bg into this
        // frame's record.
        if (awb_core_get_rgbg_cal_for_flash(core, &cur->flash_rg, &cur->flash_bg) != 0)
            AWB_FAILED("awb_core_get_rgbg_cal_for_flash(&awb_context->awb_p, &rg, &bg)");
        // In this mode the algorithm runs first and the capture gains, if given, then replace its
        // result. An ordinary capture, in the last branch, skips the algorithm and uses only the
        // capture gains.
        if (p->flash_mmi_mode == 1) {
            if (awb_sub_schedule(handle, pt_all, tab, state) != 0)
                AWB_FAILED("awb_sub_schedule(handle, pt_all, cfg_tab, state)");
            apply_capture_gains(handle, p, ctx, pt_all);
        } else if (p->capture_active == 0) {
            if (awb_sub_schedule(handle, pt_all, tab, state) != 0)
                AWB_FAILED("awb_sub_schedule(handle, pt_all, cfg_tab, state)");
            (void)awb_update_pt(handle, pt_all);
        } else {
            apply_capture_gains(handle, p, ctx, pt_all);
        }
    }
    return 0;
}

int awb_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int awb_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

// One row per tag to fetch. type_size * count must not exceed the 16-byte buffer in
// awb_process_tag, which the four-word gains row fills exactly, nor the size of the field at
// offset.
struct awb_tag_row_t {
    uint32_t tag;
    uint32_t type_size;
    uint32_t count;
    uint32_t offset;  // into awb_tag_settings_t
    const char *name;
};

const awb_tag_row_t kTags[] = {
    {0x8002012a, 4, 1, offsetof(awb_tag_settings_t, enable), "AWB_ENABLE"},
    {0x1000a, 1, 1, offsetof(awb_tag_settings_t, awb_lock), "AWB_LOCK"},
    {0x8002012c, 4, 1, offsetof(awb_tag_settings_t, light), "AWB_SET_LIGHT"},
    {0x8002012d, 4, 4, offsetof(awb_tag_settings_t, gains), "AWB_SET_GAIN"},
    {0x8002012e, 4, 1, offsetof(awb_tag_settings_t, damping_enable), "AWB_DAMPING_ENABLE"},
    {0x8002012f, 4, 1, offsetof(awb_tag_settings_t, damping_param), "AWB_SET_DAMPING_PARAM"},
    {0x80020131, 4, 2, offsetof(awb_tag_settings_t, white_point), "AWB_SET_WHITEPOINT"},
};

int awb_process_tag(algo_handle_t *handle, isp_metadata_t *md)
{
    awb_private_t *p = priv_of(handle);
    if (handle == nullptr || core_of(handle) == nullptr || p == nullptr) {
        AWB_BAD_PTR(handle);
        return 1;
    }
    if (md == nullptr)
        return 0;
    for (const awb_tag_row_t &t : kTags) {
        // A value of another type or count is refused by the container and ignored here.
        uint8_t v[16];
        // A tag that is absent leaves the field at the value of an earlier frame.
        if (isp_metadata_get(md, t.tag, v, t.type_size, t.count) != 0)
            continue;
        memcpy(reinterpret_cast<uint8_t *>(&p->tags) + t.offset, v, t.type_size * t.count);
        // Only for the log: the single-byte tag must not be read as 32 bits, since the rest of v
        // is not set.
        const int first = t.type_size == 1 ? v[0] : rd32(v, 0);
        AWB_LOGD("line %d: process %s tag = %d\n", __LINE__, t.name, first);
    }
    return 0;
}

int awb_update_md(algo_handle_t *handle, isp_metadata_t *, uint32_t *md)
{
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    // Both lookups accept a null handle, so the combined check below may come after them.
    awb_private_t *p = priv_of(handle);
    awb_core_context_t *ctx = core_of(handle);
    if (handle == nullptr || md == nullptr || p == nullptr || ctx == nullptr) {
        AWB_BAD_PTR(md);
        return -1;
    }
    const awb_core_state_t *core = &ctx->awb_p;
    // Block records of the two statistics frames the core holds, packed as
    // current << 16 | previous per mean (none when the core's pool could not
    // give them at init: they would be read through null pointers).
    if (core->stat_cur != nullptr && core->stat_prev != nullptr) {
        for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
            const awb_blk_stat_t &c = core->stat_cur[i], &q = core->stat_prev[i];
            // A block without counted pixels gives mean 0 instead of a division by zero.
            auto mean = [](uint32_t sum, uint32_t n) { return n != 0 ? sum / n : 0u; };
            // With a sum of 5000 over 10 pixels now and a previous mean of 480, the first word is
            // (500 << 16) + 480 = 32768480. The third word packs the previous count from bit 0,
            // the current count from bit 12 and face_w from bit 24: counts 90 and 100 with face_w
            // 2 give 33964122. The fields stay apart only while the counts are below 4096.
            const uint32_t w[5] = {
                (mean(c.sum_rg, c.count) << 16) + mean(q.sum_rg, q.count),
                (mean(c.sum_bg, c.count) << 16) + mean(q.sum_bg, q.count),
                static_cast<uint32_t>(c.count) * 4096u + static_cast<uint32_t>(c.face_w) * 16777216u + q.count,
                (mean(c.sum_luma, c.count) << 16) + mean(q.sum_luma, q.count),
                (mean(c.sum_detail, c.count) << 16) + mean(q.sum_detail, q.count),
            };
            // Five words make 20 bytes per block. The plane written next starts at 20480 = 20 *
            // 1024, so up to 1024 blocks fit before it.
            wr(md, ALGO_MD_AWB_STAT + 20 * i, w, sizeof w);
        }
    }
    // stat_data is the copy made by the last awb_sub_schedule, so frames that skip it, such as
    // locked ones, report the older statistics again.
    const stat3a_parsed_t *s = reinterpret_cast<const stat3a_parsed_t *>(p->stat_data);
    wr(md, ALGO_MD_AWB_STAT + 20480, s->awb_plane[STAT3A_MEAN_PLANE], sizeof(s->awb_plane[0]));
    const uint32_t green[3] = {core->green.cen_rg, core->green.cen_bg, core->green.ratio};
    // Three words from 24576 end at 24588, exactly where the histogram begins.
    wr(md, ALGO_MD_AWB_STAT + 24576, green, sizeof green);
    wr(md, ALGO_MD_AWB_STAT + 24588, s->rgb_hist, sizeof(s->rgb_hist));

    const awb_pt_t *cur = p->curr_pt;
    wr(md, ALGO_MD_WB_GAIN, &cur->wb_gain_param, sizeof(cur->wb_gain_param));
    wr(md, ALGO_MD_AWB, &cur->restricted_wp, 4);
    wr(md, ALGO_MD_WP_FOR_LSC, &cur->wp_for_LSC, 4);
    wr(md, ALGO_MD_WP_FOR_CC, &cur->wp_for_cc, 4);
    wr(md, ALGO_MD_AWB + 12, &cur->CCT, 2);
    wr32(md, ALGO_MD_AWB + 24, sec);
    wr32(md, ALGO_MD_AWB + 28, usec);
    // Every state but locked is reported as converged, and the stored state changes with it.
    if (p->awb_state != AWB_STATE_LOCKED)
        p->awb_state = AWB_STATE_CONVERGED;
    wr32(md, ALGO_MD_AWB + 32, static_cast<uint32_t>(p->awb_state));
    // The regions start at 36 and the mode is written at 56, so AWB_REGIONS_BYTES must not exceed
    // 20.
    wr(md, ALGO_MD_AWB + 36, p->regions, AWB_REGIONS_BYTES);
    wr32(md, ALGO_MD_AWB + 56, p->awb_mode);
    wr(md, ALGO_MD_AWB + 60, &cur->flash_rg, 4);
    wr(md, ALGO_MD_AWB + 64, &cur->flash_bg, 4);
    wr(md, ALGO_MD_AWB_DEBUG, core->result.md, ALGO_MD_AWB_DEBUG_BYTES);
    if (awb_lpd_enable == 1) {
        wr32(md, ALGO_MD_AWB_TUNING, cur->final_wp.rg);
        wr32(md, ALGO_MD_AWB_TUNING + 4, cur->final_wp.bg);
        // Byte offsets of 16-bit calibration values, in the order the record wants them. Each is
        // widened to a word: 18 words from +8 end at +80, where CCT follows.
        static const uint16_t kCal[18] = {0, 2, 4, 6, 8, 10, 28, 30, 24, 26, 28, 30, 16, 18, 20, 22, 32, 34};
        for (uint32_t k = 0; k < 18; k++)
            wr32(md, ALGO_MD_AWB_TUNING + 8 + 4 * k, rd16(&p->calib_data, kCal[k]));
        wr32(md, ALGO_MD_AWB_TUNING + 80, cur->CCT);
    }
    return 0;
}

int awb_update_calibration(algo_handle_t *handle, uint32_t, const void *tuning)
{
    awb_private_t *p = priv_of(handle);
    awb_core_context_t *ctx = core_of(handle);
    if (p == nullptr || ctx == nullptr || tuning == nullptr) {
        AWB_BAD_PTR(tuning);
        return -1;
    }
    // tuning is the whole tuning data, as in awb_init, and the white-balance part is found at the
    // same offset.
    const uint8_t *src = static_cast<const uint8_t *>(tuning) + ALGO_TUNING_AWB;
    AWB_LOGI("dynamic_cal:awb addr = 0x%p\n", (const void *)src);
    // The core reads the new values through its pointer at its following run.
    memcpy(&p->calib_data, src, ALGO_TUNING_AWB_BYTES);
    // Only the calibration copy changes: golden_check is not run again, so the OTP gains chosen at
    // init stay in use.
    return 0;
}

// Each lock holder owns a bit, so releasing one leaves the others: with AWB_LOCK and CAPTURE_LOCK
// both set, the end of a capture still leaves the user's lock. The handle must have private data;
// awb_process_cmd checks this before calling.
int awb_process_lock_cmd(algo_handle_t *handle, uint32_t bit, uint32_t on)
{
    awb_private_t *p = priv_of(handle);
    if (on != 0)
        p->lock_mask |= bit;
    else
        p->lock_mask &= ~bit;
    // The reported state follows AWB_LOCK alone, while awb_schedule stops for any bit. A capture
    // or panorama lock therefore freezes the gains without reporting locked.
    p->awb_state = (p->lock_mask & AWB_LOCK) != 0 ? AWB_STATE_LOCKED : AWB_STATE_CONVERGED;
    AWB_LOGI("%s %d\n", __func__, (int)p->lock_mask);
    return 0;
}

// params must hold six 32-bit words in the order of kFields. They are written straight into the
// calibration copy that the core reads.
void awb_process_damping_para_cmd(awb_private_t *p, const void *params)
{
    static const struct {
        // Byte offset inside the calibration record, not a word index: word 1, at byte 4 of
        // params, goes to offset 676.
        uint32_t cal_off;
        const char *name;
    } kFields[] = {{712, "weight_for_pre_frame"},      {676, "luma_range_threshold"},
                   {680, "luma_delta_threshold"},      {684, "wp_delta_threshold"},
                   {688, "BV_stable_range_threshold"}, {692, "BV_stable_range_ratio_threshold"}};
    for (uint32_t k = 0; k < 6; k++) {
        const int32_t v = rd32(params, 4 * k);
        memcpy(reinterpret_cast<uint8_t *>(&p->calib_data) + kFields[k].cal_off, &v, sizeof v);
        AWB_LOGI("cmd awb_process_damping_para_cmd[%s][%d]\n", kFields[k].name, (int)v);
    }
}

int awb_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *)
{
    awb_private_t *p = priv_of(handle);
    if (handle == nullptr || params == nullptr || p == nullptr) {
        AWB_BAD_PTR(params);
        return -1;
    }
    // Read for every command, so params must point to at least one byte even where the command
    // ignores it. Commands that copy a structure need its full size behind the pointer, as no
    // length is passed.
    const uint8_t b0 = *static_cast<const uint8_t *>(params);
    AWB_LOGI("extend_cmd = 0x%x,params = %d\n", (unsigned)cmd, (int)b0);
    switch (cmd) {
    case AWB_CMD_LOCK:
        awb_process_lock_cmd(handle, AWB_LOCK, b0);
        break;
    case AWB_CMD_MODE:
        // Stored without a range check; manual_light_of deals with values beyond the table.
        p->awb_mode = b0;
        AWB_LOGI("%s %d\n", __func__, (int)p->awb_mode);
        break;
    case AWB_CMD_REGIONS:
        memcpy(p->regions, params, AWB_REGIONS_BYTES);
        break;
    case AWB_CMD_START_CAPTURE:
        p->capture_active = 1;
        memcpy(p->capture, params, ALGO_CAPTURE_PARAM_BYTES);
        AWB_LOGI("awb capture param:%d,%d,%d,%d\n", (int)p->capture[4], (int)p->capture[5], (int)p->capture[6],
                 (int)p->capture[7]);
        AWB_LOGI("cmd awb start capture %d\n", (int)p->capture[1]);
        // Only these two values of word 1 take the capture lock; other captures leave the lock
        // bits alone.
        if (p->capture[1] == 2 || p->capture[1] == 4)
            awb_process_lock_cmd(handle, CAPTURE_LOCK, 1);
        break;
    case AWB_CMD_STOP_CAPTURE:
        p->capture_active = 0;
        AWB_LOGI("cmd awb stop capture %d\n", (int)p->capture_active);
        // Clears the bit whether or not the start took it, which also ends a lock set by the two
        // capture-lock commands below.
        awb_process_lock_cmd(handle, CAPTURE_LOCK, 0);
        break;
    case AWB_CMD_MANUAL_GAIN:
        memcpy(&p->manual, params, sizeof(p->manual));
        AWB_LOGI("cmd awb maunel r %d, g %d, b %d mode %d\n", (int)p->manual.r_gain, (int)p->manual.g_gain,
                 (int)p->manual.b_gain, (int)p->manual.mode);
        break;
    case AWB_CMD_RESUME_3A:
        // awb_schedule acts on this only when mode is 1. The capture lock is dropped as well, so
        // the automatic run can go on after the resume frame.
        memcpy(&p->capture_resume, params, sizeof(p->capture_resume));
        AWB_LOGI("capture resume 3a mode:%d ,gain %d %d %d\n", (int)p->capture_resume.mode,
                 (int)p->capture_resume.r_gain, (int)p->capture_resume.g_gain, (int)p->capture_resume.b_gain);
        awb_process_lock_cmd(handle, CAPTURE_LOCK, 0);
        break;
    case AWB_CMD_PANORAMA_LOCK:
        p->panorama_lock = b0;
        awb_process_lock_cmd(handle, PANORAMA_LOCK, b0);
        break;
    case AWB_CMD_CAPTURE_LOCK_57:
    case AWB_CMD_CAPTURE_LOCK_58:
        awb_process_lock_cmd(handle, CAPTURE_LOCK, 1);
        break;
    case AWB_CMD_FLASH_MMI:
        p->flash_mmi_mode = b0;
        break;
    case AWB_CMD_USER_CT:
        // Stays in force for each later core run until 0 is sent, which brings back the calculated
        // result.
        p->awb_cmd.subcmd_awb_ct = rd32(params, 0);
        AWB_LOGI("cmd awb ct %d\n\n", (int)p->awb_cmd.subcmd_awb_ct);
        break;
    case AWB_CMD_LPD_ENABLE:
        // One switch for every handle. awb_update_md tests for exactly 1, so other nonzero values
        // do not add the tuning record.
        awb_lpd_enable = rd32(params, 0);
        if (awb_lpd_enable != 0)
            AWB_LOGI("awb_lpd_enable enable\n");
        else
            AWB_LOGI("awb_lpd_enable disable\n");
        break;
    case SUBCMD_AWB_ILLUMINANT:
        AWB_LOGI("cmd awb illuminant %u\n", (unsigned)rd32(params, 0));
        break;
    case SUBCMD_AWB_DAMPING_PARAM:
        awb_process_damping_para_cmd(p, params);
        break;
    case SUBCMD_AWB_CURRENT_WP:
        // Two consecutive words, so params must hold 8 bytes.
        p->x_value = rd32(params, 0);
        p->y_value = rd32(params, 4);
        AWB_LOGI("cmd awb_process_current_wp_cmd[x_value][%d]\n", (int)p->x_value);
        AWB_LOGI("cmd awb_process_current_wp_cmd[y_value][%d]\n", (int)p->y_value);
        break;
    // Unknown commands are ignored and count as success, so a caller cannot tell from the result
    // whether a command was handled.
    default:
        break;
    }
    return 0;
}

}  // namespace

// The operations are local to this source, so this table is the way in for the rest of the
// program. The initialisers must stay in the order in which the structure declares its members.
const algo_ops_t algo_ops_awb = {
    .init = awb_init,
    .deinit = awb_deinit,
    .prepare = awb_prepare,
    .schedule = awb_schedule,
    .process_raw = awb_process_raw,
    .process_tag = awb_process_tag,
    .update_status = awb_update_status,
    .update_md = awb_update_md,
    .update_calibration = awb_update_calibration,
    .process_cmd = awb_process_cmd,
};

// ---- services ----------------------------------------------------------------------------------

void awb_pt_set_default(awb_pt_t *pt)
{
    if (pt == nullptr)
        return;
    // Only the two white points and the gains are set; other fields keep their content, which is
    // zero when called from awb_init.
    pt->wp_for_LSC.rg = 566;
    pt->wp_for_LSC.bg = 662;
    pt->wp_for_cc.rg = 420;
    pt->wp_for_cc.bg = 727;
    set_gain(&pt->wb_gain_param, 1577, 1092, 1921, 1092);
}

// Creates a bare context that holds only start gains; awb_core_init is not run on it. On success
// the caller owns the memory, and on a failed allocation *context is set to null.
int awb_context_init(awb_core_context_t **context)
{
    if (context == nullptr)
        return -1;
    awb_core_context_t *ctx = static_cast<awb_core_context_t *>(memory_alloc(sizeof(awb_core_context_t)));
    if (ctx == nullptr) {
        *context = nullptr;
        return -1;
    }
    memset(ctx, 0, sizeof(*ctx));
    AWB_LOGI("[%s] core_context = %p\n", __func__, (void *)ctx);
    // The same R, Gr, B, Gb values as awb_pt_set_default, so a change to one should be made in
    // both.
    static const uint16_t kStart[4] = {1577, 1092, 1921, 1092};
    memcpy(ctx->awb_p.result.gain, kStart, sizeof kStart);
    *context = ctx;
    return 0;
}

int awb_update_pt(algo_handle_t *h, algo_pt_t *pt_all)
{
    awb_private_t *p = priv_of(h);
    awb_core_context_t *ctx = core_of(h);
    if (h == nullptr || p == nullptr || ctx == nullptr || pt_all == nullptr) {
        AWB_BAD_PTR(h);
        return -1;
    }
    const awb_pt_t *cur = p->curr_pt;
    awb_pt_t *pt = &pt_all[ALGO_INST_MAIN].tbl_awb;
    // Copied field by field on purpose: the record also holds the published data and block centres
    // that awb_schedule took from the core, and a whole copy of curr_pt would overwrite them.
    pt->final_wp = cur->final_wp;
    pt->wp_for_LSC = cur->wp_for_LSC;
    pt->wp_for_cc = cur->wp_for_cc;
    pt->wb_gain_param = cur->wb_gain_param;
    // The OTP gains come from the core's state, since curr_pt is not where they are kept.
    pt->awb_otp_gain.rg_val = ctx->awb_p.awb_otp_gain.rg_val;
    pt->awb_otp_gain.bg_val = ctx->awb_p.awb_otp_gain.bg_val;
    pt->flash_rg = cur->flash_rg;
    pt->flash_bg = cur->flash_bg;
    return 0;
}

int awb_set_lock(algo_handle_t *h, uint32_t lock)
{
    awb_private_t *p = priv_of(h);
    if (p == nullptr) {
        AWB_BAD_PTR(h);
        return -1;
    }
    // Kept apart from lock_mask, so this call changes neither the lock bits nor the reported
    // state.
    p->af_lock = static_cast<int32_t>(lock);
    AWB_LOGI("set awb lock %d!\n", (int)lock);
    return 0;
}

int awb_resume_awb(algo_handle_t *h, awb_pt_gain_t gains)
{
    awb_private_t *p = priv_of(h);
    if (p == nullptr) {
        AWB_BAD_PTR(h);
        return -1;
    }
    // The gains are taken as given, without the clamping used for manual and capture gains, so the
    // caller must pass values in range.
    p->curr_pt->wb_gain_param = gains;
    // Consumed by the flash branch of awb_schedule. If manual gains or a capture resume win that
    // frame, the flag stays set and waits.
    p->flash_resume_awb = 1;
    AWB_LOGI("%s, set flash_resume_awb = 1\n", __func__);
    return 0;
}

int awb_get_blk_pos(algo_handle_t *h, uint16_t *columns, uint16_t *rows)
{
    awb_core_context_t *ctx = core_of(h);
    if (ctx == nullptr || columns == nullptr || rows == nullptr) {
        AWB_BAD_PTR(h);
        return -1;
    }
    // Each output array must be as large as the core's own, because the copy length is taken from
    // there and not from the caller.
    memcpy(columns, ctx->awb_p.blk_cen_col, sizeof(ctx->awb_p.blk_cen_col));
    memcpy(rows, ctx->awb_p.blk_cen_row, sizeof(ctx->awb_p.blk_cen_row));
    return 0;
}

int awb_run_core_algo(algo_handle_t *handle)
{
    awb_private_t *p = priv_of(handle);
    awb_core_context_t *ctx = core_of(handle);
    if (p == nullptr || ctx == nullptr) {
        AWB_BAD_PTR(handle);
        return 0;
    }
    awb_core_state_t *core = &ctx->awb_p;
    const uint32_t t0 = os_get_ms();
    // A failed run is only logged; the steps below still copy whatever result the core holds.
    if (awb_core_exec(&ctx->awb_input, core) != 0)
        AWB_FAILED("awb_core_exec(&awb_context->awb_input, &awb_context->awb_p)");
    // Must follow awb_core_exec, whose result it overrides with the colour temperature set by
    // command, and precede the copy into curr_pt.
    if (p->awb_cmd.subcmd_awb_ct != 0 &&
        awb_core_set_user_CCT(&ctx->awb_input, core, static_cast<uint32_t>(p->awb_cmd.subcmd_awb_ct), 0) != 0)
        AWB_FAILED("awb_core_set_user_CCT(&awb_context->awb_input, &awb_context->awb_p, subcmd_awb_ct, 0)");
    AWB_LOGI("time of awb is %d\n", (int)(os_get_ms() - t0));
    const awb_result_t &r = core->result;
    AWB_LOGI("CCT value %d\n", (int)r.CCT);
    awb_pt_t *cur = p->curr_pt;
    // From here the result exists only in curr_pt. Publishing it is left to awb_schedule, which
    // calls awb_update_pt or applies capture gains on top.
    cur->wp_valid = r.wp_valid;
    cur->final_wp.rg = r.final_wp[0];
    cur->final_wp.bg = r.final_wp[1];
    cur->restricted_wp.rg = r.restricted_wp[0];
    cur->restricted_wp.bg = r.restricted_wp[1];
    cur->wp_for_LSC.rg = r.wp_for_LSC[0];
    cur->wp_for_LSC.bg = r.wp_for_LSC[1];
    cur->wp_for_cc.rg = r.cc_wp[0];
    cur->wp_for_cc.bg = r.cc_wp[1];
    cur->CCT = r.CCT;
    set_gain(&cur->wb_gain_param, r.gain[0], r.gain[1], r.gain[2], r.gain[3]);
    AWB_LOGI("lsc wp r_gain 0x%x  b_gain 0x%x\n", (unsigned)r.wp_for_LSC[0], (unsigned)r.wp_for_LSC[1]);
    AWB_LOGI("awb gain 0x%x 0x%x 0x%x\n", (unsigned)r.gain[0], (unsigned)r.gain[1], (unsigned)r.gain[2]);
    return 0;
}

int awb_sub_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t *cfg_tab, uint32_t state)
{
    awb_private_t *p = priv_of(handle);
    if (handle == nullptr || p == nullptr) {
        AWB_BAD_PTR(handle);
        return 1;
    }
    awb_core_context_t *ctx = core_of(handle);
    // The statistics set-up is the record prepare remembered; before a
    // prepare the core would fill a null record and the block be programmed
    // from it.
    awb_reg_config_t *reg = p->p_awb_reg_config;
    if (ctx == nullptr || reg == nullptr || pt_all == nullptr || cfg_tab == nullptr) {
        AWB_BAD_PTR(ctx);
        return -1;
    }
    // Kept in the private data because awb_update_md reads the same statistics later, outside this
    // call.
    memcpy(p->stat_data, &pt_all[ALGO_INST_MAIN].stat3a, STAT3A_AWB_PART_BYTES);
    awb_stats_in_t v;
    stats_view(p, &v);
    const uint8_t *faces = reinterpret_cast<const uint8_t *>(&pt_all[ALGO_INST_MAIN].tbl_fd.facePosFE);
    awb_core_state_t *core = &ctx->awb_p;
    const bool mmi = p->flash_mmi_mode == 1;
    // Even frames fill set 0 and ask for the set-up of 1, odd frames the reverse. With stat_split
    // 1, frame 10 fills set 0 without running the core, and frame 11 fills set 1 and runs it on
    // both; with stat_split 0 the core runs on every frame.
    if ((ctx->awb_input.frame_count & 1u) == 0) {
        // In this mode one frame fills both sets, so the core does not mix it with the previous
        // frame.
        if (mmi)
            load_stats(ctx, &v, 1, faces);
        load_stats(ctx, &v, 0, faces);
        // Must succeed the loading above and precede the core run; its record is what the calls at
        // the end program into the table.
        if (awb_core_get_reg_config(core, reg, 1) != 0)
            AWB_FAILED("awb_core_get_reg_config(&awb_context->awb_p, p_awb_reg_config, 1)");
        if (core->stat_split == 0)
            (void)awb_run_core_algo(handle);
    } else {
        if (mmi)
            load_stats(ctx, &v, 0, faces);
        load_stats(ctx, &v, 1, faces);
        if (awb_core_get_reg_config(core, reg, 0) != 0)
            AWB_FAILED("awb_core_get_reg_config(&awb_context->awb_p, p_awb_reg_config, 0)");
        (void)awb_run_core_algo(handle);
    }
    // Replaces the set-up the core has just written, so it has to come after
    // awb_core_get_reg_config and before the values are gathered below.
    if (mmi) {
        *reg = awb_reg_config_t{255, 0, 0, 4095, 0, 5, 0, 5, 0, 4095};
        AWB_LOGI("flash_mmi_mode is true!\n");
    }
    // Without a main record no pipe is selected, and the setters are called with 0.
    const uint32_t pipes = handle->inst_map[ALGO_INST_MAIN] != nullptr
                               ? handle->inst_map[ALGO_INST_MAIN]->env[state].pipe_selection
                               : 0;
    const struct {
        uint32_t zone;
        // Held unsigned but meant as signed 16-bit numbers, hence the casts in the loop: 65535 is
        // passed on as -1.
        uint16_t b, k;
    } lines[] = {{AWB_GRAY_ZONE_TOP, reg->GrayZoneTopB, reg->GrayZoneTopK},
                 {AWB_GRAY_ZONE_BOTTOM, reg->GrayZoneBottomB, reg->GrayZoneBottomK},
                 {AWB_GRAY_ZONE_LEFT, reg->GrayZoneLeftB, reg->GrayZoneLeftK},
                 {AWB_GRAY_ZONE_RIGHT, reg->GrayZoneRightB, reg->GrayZoneRightK}};
    for (const auto &l : lines) {
        if (stat3a_awb_set_grayzone(pipes, cfg_tab, l.zone, static_cast<int16_t>(l.b), static_cast<int16_t>(l.k)) !=
            0)
            AWB_FAILED("stat3a_awb_set_grayzone(pipe_selection, cfg_tbl, line, B, K)");
    }
    if (stat3a_awb_set_color_value(pipes, cfg_tab, reg->MinColorValue, reg->MaxColorValue) != 0)
        AWB_FAILED("stat3a_awb_set_color_value(pipe_selection, cfg_tbl, MinColorValue, MaxColorValue)");
    // Failures of the core and of the setters are only logged, so 0 means the frame was handled
    // and not that every step succeeded.
    return 0;
}
