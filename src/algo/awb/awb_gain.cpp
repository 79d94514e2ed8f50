/*
 * Fills the white-balance gain entries of the register configuration table, for preview and
 * capture frames. Gains enter through schedule from the shared table, through process_cmd from
 * manual, resume and capture records, or through process_raw from the job's metadata block, and
 * set_awbgain_cfg writes them out. Schedule keeps the preview gains in awb_gain[0], update_status
 * latches them for the sensor and update_md, and update_md puts them at the offset process_raw
 * reads. Gain arrays are ordered R, Gr, B, Gb throughout, apart from cc_gain. The calls share one
 * awb_gain_ctx_t held by the handle.
 */
#include "algo/awb/awb_gain.h"

#include <cstring>

#include "algo/algo_sat.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

#define AWBG_TAG "algo_awb_gain"
#define AWBG_LOGI(fmt, ...) ISP_LOGI(AWBG_TAG, fmt, ##__VA_ARGS__)
#define AWBG_BAD_PTR(p) ISP_LOGE(AWBG_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

// The first four values equal the matching AWB_CMD_* values in awb.h. A command missing from this
// list reaches the default case of process_cmd and still returns 0.
enum awb_gain_cmd_e : uint32_t {
    AWBG_CMD_START_CAPTURE = 24,
    AWBG_CMD_STOP_CAPTURE = 25,
    AWBG_CMD_MANUAL_GAIN = 34,
    AWBG_CMD_RESUME_3A = 38,
    AWBG_CMD_CC_GAIN_MODE = 118,
    AWBG_CMD_CC_GAIN = 120,
    AWBG_CMD_ENABLE = 121,
};

constexpr uint32_t kCaptureModeHdr = 8;
constexpr uint16_t kGainMax = 4095;  // the block keeps 12 bits
constexpr int32_t kFieldMax = 65535;

// The register keeps only the low 12 bits of a gain: beyond them the gain is
// held at 4095 (cut, it would be another gain).
uint32_t reg_gain(uint16_t v)
{
    // For example 5000 goes out as 4095, while its low 12 bits alone would read 904.
    return v > kGainMax ? kGainMax : v;
}

awb_gain_ctx_t *ctx_of(algo_handle_t *h)
{
    // A null handle yields a null context, so callers can cover both cases with one test.
    return h != nullptr ? static_cast<awb_gain_ctx_t *>(h->private_data) : nullptr;
}

void fill(uint16_t *g, uint16_t v)
{
    g[0] = g[1] = g[2] = g[3] = v;
}

bool is_mono(const algo_inst_ctx_t *inst)
{
    return inst != nullptr && inst->mono != 0;
}

uint32_t pipes_of(const algo_inst_ctx_t *inst, uint32_t state)
{
    // A missing record or a state past env yields an empty mask, and set_awbgain_cfg then writes
    // nothing. Prepare and process_raw rely on this, as they don't check the state themselves.
    return inst != nullptr && state < ALGO_STATE_NUM ? inst->env[state].pipe_selection : 0;
}

// Each float is truncated to an integer first and only then scaled by 1092,
// so 1.9 gives 1092. Values the conversion cannot take (negative, NaN) count
// as 0; a product past the 16-bit gain is held at 65535 (the register write
// holds it at the block's 12 bits).
uint16_t cc_scale(float f)
{
    // The test is negated because every comparison with NaN is false; a plain f < 0 would let NaN
    // through to the conversion.
    if (!(f >= 0.0f))
        return 0;
    // The limit is 65535 / 1092 + 1 = 61. 60.9 truncates to 60 and gives 65520, which still fits
    // 16 bits, while 61 would give 66612.
    if (f >= static_cast<float>(kFieldMax / AWB_GAIN_DEFAULT + 1))
        return kFieldMax;
    return static_cast<uint16_t>(static_cast<uint32_t>(f) * AWB_GAIN_DEFAULT);
}

void cc_gains(const awb_gain_ctx_t *c, uint16_t *g)
{
    g[0] = cc_scale(c->cc_gain[0]);
    g[1] = cc_scale(c->cc_gain[1]);
    // cc_gain is ordered R, Gr, Gb, B, so its last two entries change places to fit the R, Gr, B,
    // Gb order of the gain arrays.
    g[3] = cc_scale(c->cc_gain[2]);
    g[2] = cc_scale(c->cc_gain[3]);
}

void take_pt_gains(const algo_pt_t *pt, uint16_t *g)
{
    const awb_pt_gain_t &w = pt->tbl_awb.wb_gain_param;
    g[0] = w.R_gain;
    g[1] = w.Gr_gain;
    g[2] = w.B_gain;
    g[3] = w.Gb_gain;
}

int awb_gain_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No handle slot or record.
    if (handle == nullptr || inst == nullptr) {
        AWBG_BAD_PTR(inst);
        return -1;
    }
    // An existing handle is kept and counts as success; inst is not entered in its inst_map on
    // this path.
    if (*handle != nullptr)
        return 0;
    // A new handle stores the record at the instance: one past inst_map has no place.
    if (instance >= ALGO_INST_NUM) {
        AWBG_BAD_PTR(inst);
        return -1;
    }
    algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    awb_gain_ctx_t *c = static_cast<awb_gain_ctx_t *>(memory_alloc(sizeof(awb_gain_ctx_t)));
    // Either allocation may fail alone, so whichever one succeeded is freed and the caller's slot
    // is left null.
    if (h == nullptr || c == nullptr) {
        AWBG_BAD_PTR(h == nullptr ? (void *)h : (void *)c);
        if (h != nullptr)
            memory_free(h);
        if (c != nullptr)
            memory_free(c);
        *handle = nullptr;
        return -1;
    }
    memset(h, 0, sizeof(*h));
    // The zeroed manual record makes awb_gain_get_manual_gain return 0 until a manual gain command
    // arrives. The fields set below must come after this clearing.
    memset(c, 0, sizeof(*c));
    h->inst_map[instance] = inst;
    fill(c->awb_gain[0], AWB_GAIN_DEFAULT);
    c->cc_gain_mode = 0;
    c->enable = 1;
    h->private_data = c;
    *handle = h;
    return 0;
}

int awb_gain_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    // The context goes first, since its pointer is kept in the handle.
    if ((*handle)->private_data != nullptr)
        memory_free((*handle)->private_data);
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

// Writes starting gains from awb_gain[0], which holds the defaults from init until a preview
// schedule replaces them. Bad arguments are logged but still return 0, unlike in schedule.
int awb_gain_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t,
                     uint32_t)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    // No context or table to use, or an instance record past inst_map.
    if (c == nullptr || cfg_tab == nullptr || instance >= ALGO_INST_NUM) {
        AWBG_BAD_PTR(c);
        return 0;
    }
    const algo_inst_ctx_t *inst = handle->inst_map[instance];
    const uint32_t pipes = pipes_of(inst, state);
    uint16_t g[4];
    if (is_mono(inst))
        fill(g, AWB_GAIN_DEFAULT);
    else
        memcpy(g, c->awb_gain[0], sizeof g);
    set_awbgain_cfg(pipes, g, cfg_tab);
    // The second write lands in the same pipe entries and replaces the first, for mono instances
    // too.
    if (c->enable == 0 && c->cc_gain_mode == 1) {
        cc_gains(c, g);
        set_awbgain_cfg(pipes, g, cfg_tab);
        AWBG_LOGI("%s, [R_gain, Gr_gain, Gb_gain, B_gain]: [%d %d %d %d]\n", __func__, (int)g[0], (int)g[1],
                  (int)g[3], (int)g[2]);
    }
    // Prints in the order Gb, Gr, B, R, and shows the cc gains if they replaced the others.
    AWBG_LOGI("instance %d state %d: awb gain %d %d %d %d\n", (int)instance, (int)state, (int)g[3], (int)g[1],
              (int)g[2], (int)g[0]);
    return 0;
}

int awb_gain_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM],
                      uint32_t instance, uint32_t state, uint32_t, uint32_t)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    if (c == nullptr || pt_all == nullptr || cfg_tab == nullptr) {
        AWBG_BAD_PTR(handle);
        return -1;
    }
    // With both switches at 0 the table is left untouched and awb_gain[0] keeps its last gains.
    if (c->enable == 0 && c->cc_gain_mode == 0)
        return 0;
    // These defaults reach last_gain if the preview loop finds no instance to program.
    uint16_t g[4] = {AWB_GAIN_DEFAULT, AWB_GAIN_DEFAULT, AWB_GAIN_DEFAULT, AWB_GAIN_DEFAULT};
    const algo_inst_ctx_t *last_inst = nullptr;
    cfg_tab_t *last_tab = nullptr;
    if (state == CAMERA_STATE_PREVIEW) {
        const uint32_t n = GET_INST_COUNT(handle->inst_map[ALGO_INST_MAIN]);
        // The count comes from the main instance's record; the second bound keeps i inside
        // inst_map.
        for (uint32_t i = 0; i < n && i < ALGO_INST_NUM; i++) {
            const algo_inst_ctx_t *inst = handle->inst_map[i];
            if (inst == nullptr)
                continue;
            if (is_mono(inst)) {
                fill(g, AWB_GAIN_DEFAULT);
            } else {
                // The shared-table gains are stored before any manual override, so the latch, the
                // sensor and the metadata get these and not the manual ones. With several colour
                // instances, the last one's gains remain.
                take_pt_gains(&pt_all[i], c->awb_gain[0]);
                // awb_gain_get_manual_gain leaves g alone when it returns 0, so its result can be
                // ignored and the gains loaded here stand.
                take_pt_gains(&pt_all[i], g);
                (void)awb_gain_get_manual_gain(c, g);
            }
            set_awbgain_cfg(pipes_of(inst, CAMERA_STATE_PREVIEW), g, &cfg_tab[i][CAMERA_STATE_PREVIEW]);
            last_inst = inst;
            last_tab = &cfg_tab[i][CAMERA_STATE_PREVIEW];
        }
    } else {
        // Only the capture state indexes by the instance and the state: past
        // them it would read and write outside the tables.
        if (instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM) {
            AWBG_BAD_PTR(handle);
            return -1;
        }
        const algo_inst_ctx_t *inst = handle->inst_map[instance];
        // awb_gain[0] is not updated on this path, so the gains to be latched remain those of the
        // preview.
        take_pt_gains(&pt_all[instance], g);
        (void)awb_gain_get_manual_gain(c, g);
        // Comes after the manual gains so that a mono instance gets the defaults even while manual
        // gains are set.
        if (is_mono(inst))
            fill(g, AWB_GAIN_DEFAULT);
        set_awbgain_cfg(pipes_of(inst, state), g, &cfg_tab[instance][state]);
    }
    // Here the cc gains apply whatever enable holds, whereas prepare and process_raw also need
    // enable to be 0. last_tab is set by the preview loop alone, so they reach the last programmed
    // preview instance and no other state.
    if (c->cc_gain_mode == 1) {
        if (last_tab != nullptr) {
            uint16_t cc[4];
            cc_gains(c, cc);
            set_awbgain_cfg(pipes_of(last_inst, state), cc, last_tab);
        }
    } else {
        memcpy(c->last_gain, g, sizeof g);
        if (last_tab != nullptr)
            set_awbgain_cfg(pipes_of(last_inst, state), g, last_tab);
    }
    return 0;
}

// Picks one gain source by priority: manual gains, an applied resume, the capture record, then the
// metadata block. The first three return before the mono check and the cc override.
int awb_gain_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tab, uint32_t instance,
                         uint32_t state, uint32_t, uint32_t)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    // No context or table to use, or an instance record past inst_map.
    if (c == nullptr || cfg_tab == nullptr || instance >= ALGO_INST_NUM) {
        AWBG_BAD_PTR(handle);
        return 0;
    }
    const algo_inst_ctx_t *inst = handle->inst_map[instance];
    const uint32_t pipes = pipes_of(inst, state);
    uint16_t g[4];
    if (awb_gain_get_manual_gain(c, g) == 1) {
        set_awbgain_cfg(pipes, g, cfg_tab);
        return 0;
    }
    // The resume gains serve one call: the state drops back to NONE, so the next call goes on to
    // the later sources.
    if (c->resume_state == AWB_GAIN_RESUME_APPLY) {
        set_awbgain_cfg(pipes, c->resume_gain, cfg_tab);
        c->resume_state = AWB_GAIN_RESUME_NONE;
        return 0;
    }
    const int32_t given = static_cast<int32_t>(c->capture[2]), raw_use = static_cast<int32_t>(c->capture[7]);
    const uint32_t r = c->capture[4], gg = c->capture[5], b = c->capture[6];
    const bool rgb = r != 0 && gg != 0 && b != 0;
    // The record has complete gains and its word 2 is 1: the table keeps the entries it already
    // holds.
    if (c->capture_active != 0 && given == 1 && rgb)
        return 0;
    // With word 2 at 0 and word 7 at 1, the record's own R, G and B are programmed, G serving both
    // greens. A zero in any of the three falls through to the metadata gains.
    if (c->capture_active != 0 && given == 0 && raw_use == 1 && rgb) {
        g[0] = awb_gain_clamp(static_cast<int32_t>(r));
        g[1] = awb_gain_clamp(static_cast<int32_t>(gg));
        g[2] = awb_gain_clamp(static_cast<int32_t>(b));
        g[3] = g[1];
        set_awbgain_cfg(pipes, g, cfg_tab);
        return 0;
    }
    // Without the job's block its gains would be read through a null
    // pointer: the default gains go out instead.
    if (is_mono(inst) || md_in == nullptr) {
        fill(g, AWB_GAIN_DEFAULT);
    } else {
        memcpy(g, reinterpret_cast<const uint8_t *>(md_in) + ALGO_MD_WB_GAIN, sizeof g);
    }
    set_awbgain_cfg(pipes, g, cfg_tab);
    if (c->enable == 0 && c->cc_gain_mode == 1) {
        cc_gains(c, g);
        set_awbgain_cfg(pipes, g, cfg_tab);
    }
    AWBG_LOGI("awbgain normal\n");
    return 0;
}

int awb_gain_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int awb_gain_update_status(algo_handle_t *handle, uint32_t flag)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    if (c == nullptr) {
        AWBG_BAD_PTR(handle);
        return -1;
    }
    // The main looper's update_md copies the latched gains at any time: the
    // latch is made in one masked copy, so it gets one frame's four gains.
    if (flag != 0)
        block_copy_shared(c->awb_gain[ALGO_PON], c->awb_gain[0], sizeof(c->awb_gain[0]));
    const algo_inst_ctx_t *inst = handle->inst_map[ALGO_INST_MAIN];
    cis_dev_t *sensor = inst != nullptr ? inst->sensor : nullptr;
    // Runs even when flag is 0, sending the gains latched earlier. A sensor without this operation
    // is passed over, and a failed call is logged without changing the return value.
    if (sensor != nullptr && sensor->ops != nullptr && sensor->ops->set_awb_gain != nullptr &&
        cis_dev_call(sensor, set_awb_gain, c->awb_gain[ALGO_PON]) != 0)
        ISP_LOG_FAILED(AWBG_TAG, "cis_dev_call(sensor, set_awb_gain, &ctx->awb_gain[ALGO_PON])");
    return 0;
}

int awb_gain_update_md(algo_handle_t *handle, isp_metadata_t *, uint32_t *md)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    if (c == nullptr || md == nullptr) {
        AWBG_BAD_PTR(md);
        return -1;
    }
    // ALGO_MD_WB_GAIN is a byte offset, hence the cast before it is added to the word pointer.
    memcpy(reinterpret_cast<uint8_t *>(md) + ALGO_MD_WB_GAIN, c->awb_gain[ALGO_PON], ALGO_MD_WB_GAIN_BYTES);
    return 0;
}

int awb_gain_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

int32_t rd32(const void *p, uint32_t off)
{
    int32_t v;
    // Copying the bytes lets params have any alignment.
    memcpy(&v, static_cast<const uint8_t *>(p) + off, sizeof v);
    return v;
}

int awb_gain_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *)
{
    awb_gain_ctx_t *c = ctx_of(handle);
    // A null params is refused for every command, even stop capture, which reads nothing from it.
    // No length is passed, so the caller must supply as many bytes as the command copies.
    if (c == nullptr || params == nullptr) {
        AWBG_BAD_PTR(params);
        return -1;
    }
    switch (cmd) {
    case AWBG_CMD_START_CAPTURE:
        // Word 1 is the capture mode. Mode 8 after an armed resume makes the next process_raw
        // without manual gains use the resume gains, and this capture record is not stored. Any
        // other start drops the resume and stores the record.
        if (static_cast<uint32_t>(rd32(params, 4)) == kCaptureModeHdr && c->resume_state != AWB_GAIN_RESUME_NONE) {
            c->resume_state = AWB_GAIN_RESUME_APPLY;
        } else {
            c->resume_state = AWB_GAIN_RESUME_NONE;
            c->capture_active = 1;
            memcpy(c->capture, params, sizeof(c->capture));
        }
        break;
    case AWBG_CMD_STOP_CAPTURE:
        // The stored record stays in place; process_raw ignores it while this flag is 0.
        c->capture_active = 0;
        break;
    case AWBG_CMD_MANUAL_GAIN:
        memcpy(c->manual, params, sizeof(c->manual));
        break;
    case AWBG_CMD_RESUME_3A: {
        // Word 0 equal to 1 arms the resume, which waits for a mode 8 capture start. Words 1 to 3
        // are R, G and B, stored even when the resume is not armed.
        c->resume_state = rd32(params, 0) == 1 ? AWB_GAIN_RESUME_ARMED : AWB_GAIN_RESUME_NONE;
        const uint16_t r = awb_gain_clamp(static_cast<int32_t>(rd32(params, 4))),
                       g = awb_gain_clamp(static_cast<int32_t>(rd32(params, 8))),
                       b = awb_gain_clamp(static_cast<int32_t>(rd32(params, 12)));
        c->resume_gain[0] = r;
        c->resume_gain[1] = g;
        c->resume_gain[2] = b;
        c->resume_gain[3] = g;
        break;
    }
    case AWBG_CMD_CC_GAIN_MODE:
        // The parameter is inverted: 0 turns the cc gains on, anything else turns them off.
        c->cc_gain_mode = rd32(params, 0) == 0 ? 1 : 0;
        break;
    case AWBG_CMD_CC_GAIN:
        memcpy(c->cc_gain, params, sizeof(c->cc_gain));
        AWBG_LOGI("%s, manual_cc_gain: %f %f %f %f\n\n", __func__, (double)c->cc_gain[0], (double)c->cc_gain[1],
                  (double)c->cc_gain[2], (double)c->cc_gain[3]);
        break;
    case AWBG_CMD_ENABLE:
        // Reads a single byte, unlike the word-sized parameters of the other commands.
        c->enable = *static_cast<const uint8_t *>(params);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// The functions above have internal linkage, so other modules reach them through this table. C++
// requires the initializers to follow the member order of algo_ops_t.
const algo_ops_t algo_ops_awb_gain = {
    .init = awb_gain_init,
    .deinit = awb_gain_deinit,
    .prepare = awb_gain_prepare,
    .schedule = awb_gain_schedule,
    .process_raw = awb_gain_process_raw,
    .process_tag = awb_gain_process_tag,
    .update_status = awb_gain_update_status,
    .update_md = awb_gain_update_md,
    .update_calibration = awb_gain_update_calibration,
    .process_cmd = awb_gain_process_cmd,
};

void set_awbgain_cfg(uint32_t pipe_selection, const uint16_t *gains, cfg_tab_t *cfg_tab)
{
    if (gains == nullptr || cfg_tab == nullptr)
        return;
    // Bits 2 and 3 of the mask select PIPE_1 and PIPE_2; other bits are ignored. A mask of 12
    // programs both, 4 just PIPE_1, and an unselected pipe keeps its entry as it was.
    static const struct {
        uint32_t bit;
        uint32_t pipe;
    } kBePipes[] = {{1u << 2, PIPE_1}, {1u << 3, PIPE_2}};
    for (const auto &p : kBePipes) {
        if ((pipe_selection & p.bit) == 0)
            continue;
        awbgain_cfg_t *e = &cfg_tab->be_cfg[p.pipe].awbgain_cfg;
        e->to_use = 1;
        e->gb = reg_gain(gains[3]);
        e->gr = reg_gain(gains[1]);
        e->b = reg_gain(gains[2]);
        e->r = reg_gain(gains[0]);
    }
}

uint16_t awb_gain_clamp(int32_t v)
{
    return algo_sat_u16(v);
}

int awb_gain_get_manual_gain(const awb_gain_ctx_t *ctx, uint16_t *gains)
{
    const int32_t *m = ctx->manual;
    // The record is R, G, B, mode. A zero in any of them means no manual gains, and the caller's
    // array is not touched. With {1500, 1092, 2000, 1} the result is 1500, 1092, 2000, 1092.
    if (m[3] == 0 || m[0] == 0 || m[1] == 0 || m[2] == 0)
        return 0;
    gains[0] = awb_gain_clamp(m[0]);
    gains[1] = awb_gain_clamp(m[1]);
    gains[2] = awb_gain_clamp(m[2]);
    gains[3] = gains[1];
    return 1;
}
