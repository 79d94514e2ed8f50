/*
 * Turns lens-shading calibration into per-pipe gain tables and cell geometry for the shading
 * hardware. Init copies the tuning and decodes the module's OTP into the core's input; prepare
 * then creates a core context per instance and flow and programs the geometry, after which each
 * schedule feeds exposure, white point and command switches to the core and hands over the
 * resulting gains. Instances share one private block, so a command changes the state that later
 * schedules read. Preview results go to a working record, which the status update latches and the
 * metadata update publishes. The raw path replays or recomputes such a published section, so init
 * and prepare must come before it as well.
 */
#include "algo/blocks/lsc_adapter.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/core/core_log.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/lsc.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

#define LSC_TAG "algo_lsc"
// Callers pass the handle, so a non-null pointer in the log means that its private block or
// another argument of the same check was at fault.
#define LSC_BAD_PTR(p) ISP_LOGE(LSC_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

// lsc_init and lsc_update_calibration copy the tuning bytes straight over an array of lsc_calib_t,
// so the struct size has to equal the stride of the flow blocks; otherwise the second flow would
// start at a shifted offset.
static_assert(sizeof(lsc_calib_t) == ALGO_TUNING_LSC_FLOW, "lens-shading flow block size");
// lsc_drv_set_gain_lut copies sizeof(lsc_lut_cfg_t) bytes out of gain, so a smaller gain member
// would let the copy run on into the fields behind it.
static_assert(sizeof(lsc_hw_reg_t::gain) == sizeof(lsc_lut_cfg_t), "sample table at the head of the hardware record");
// lsc_decode_otp fills otp_gain with one copy from the tuning's default planes, which needs both
// sides to be the same size.
static_assert(sizeof(lsc_ref_in_t::otp_gain) == ALGO_TUNING_LSC_OTP_DEFAULT_BYTES, "OTP planes");
// Sections of successive instances lie ALGO_MD_LSC_BYTES apart in the raw block. A larger lsc_md_t
// would overwrite the next instance's section when it is copied in.
static_assert(ALGO_MD_LSC_BYTES == sizeof(lsc_md_t), "metadata section size");

// Log bit of the OTP plane dump.
constexpr uint32_t LSC_LOG_OTP_DUMP = 0x80u;

// Seven bytes hold four 14-bit values, least significant bits first; bytes
// past the table's end read as 0 (a mono table's last group is one byte short).
static void unpack_group(const uint8_t *table, uint32_t length, uint32_t group, int32_t *x)
{
    // The group is gathered into words first, so the range check sits in one place and the shifts
    // below work on unsigned values without sign extension.
    uint32_t b[7];
    for (uint32_t k = 0; k < 7; k++) {
        const uint32_t at = 7 * group + k;
        b[k] = at < length ? table[at] : 0u;
    }
    // Each result joins the bits left over from one byte with those of the following ones. With
    // b[0] = 0x34 and b[1] = 0x52, x[0] is 0x34 | 0x12 << 8 = 0x1234, and the top two bits of
    // b[1], value 1, become the lowest bits of x[1]. No result exceeds 0x3fff.
    x[0] = static_cast<int32_t>(b[0] | (b[1] & 0x3fu) << 8);
    x[1] = static_cast<int32_t>(b[1] >> 6 | b[2] << 2 | (b[3] & 0x0fu) << 10);
    x[2] = static_cast<int32_t>(b[3] >> 4 | b[4] << 4 | (b[5] & 0x03u) << 12);
    x[3] = static_cast<int32_t>(b[5] >> 2 | b[6] << 6);
}

// The first two bytes choose the source: ff ff takes the tuning's default planes, 00 00 means no
// table, anything else is unpacked according to length. They are read before length is looked at,
// so a non-null table needs at least two readable bytes. The state is both returned and stored in
// otp_mode; it is 0 for default and module tables alike and LSC_OTP_NONE when there is none.
uint32_t lsc_decode_otp(lsc_ref_in_t *ref_in, const uint8_t *chromatix, const uint8_t *table, uint32_t length,
                        uint32_t bayer)
{
    if (ref_in == nullptr) {
        return LSC_OTP_NONE;
    }
    // Cleared before any choice is made, so a path that writes no gains leaves zeros and not the
    // planes of an earlier decode.
    memset(ref_in->otp_gain, 0, sizeof(ref_in->otp_gain));
    if (table == nullptr) {
        ref_in->otp_mode = static_cast<uint8_t>(LSC_OTP_NONE);
        return LSC_OTP_NONE;
    }
    uint32_t otp_state = 0;
    if (table[0] == 0xff && table[1] == 0xff) {
        ISP_LOGI(LSC_TAG, "lsc using default otp param::\n");
        // Without tuning data the planes stay zero, but the state is still 0, the same as for a
        // default that was copied.
        if (chromatix != nullptr) {
            memcpy(ref_in->otp_gain, chromatix + ALGO_TUNING_LSC_OTP_DEFAULT, sizeof(ref_in->otp_gain));
        }
    } else if (table[0] == 0x00 && table[1] == 0x00) {
        ISP_LOGI(LSC_TAG, " without lsc otp param::\n");
        otp_state = LSC_OTP_NONE;
    } else {
        ISP_LOGI(LSC_TAG, "with lsc otp param::\n");
        static int32_t values[4 * LSC_NODES];  // one decode at a time, on the main looper
        // A colour table holds one plane per channel, 4 * LSC_NODES values in all, so LSC_NODES
        // groups of four cover it exactly.
        if (length == LSC_OTP_COLOUR_BYTES) {
            for (uint32_t g = 0; g < LSC_NODES; g++) {
                unpack_group(table, length, g, &values[4 * g]);
            }
            // The Bayer order tells how the planes must be turned: GRBG mirrors the columns, GBRG
            // flips the rows and BGGR does both. The channel index is left alone; only node
            // positions move.
            const bool mirror = bayer == LSC_BAYER_GRBG || bayer == LSC_BAYER_BGGR;
            const bool flip = bayer == LSC_BAYER_GBRG || bayer == LSC_BAYER_BGGR;
            static const char *const k_bayer_text[] = {"color sensor:RGGB\n", "color sensor:GRBG\n",
                                                       "color sensor:GBRG\n", "color sensor:BGGR\n"};
            // Another code leaves the planes zero.
            if (bayer <= LSC_BAYER_BGGR) {
                ISP_LOGI(LSC_TAG, "%s", k_bayer_text[bayer]);
                for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++) {
                    for (uint32_t r = 0; r < LSC_ROWS; r++) {
                        for (uint32_t c = 0; c < LSC_COLS; c++) {
                            // The target position is turned while the source is read in order. For
                            // BGGR the node at row 0, column 0 lands in the last row and last
                            // column; for RGGB it stays where it is.
                            const uint32_t tr = flip ? LSC_ROWS - 1 - r : r;
                            const uint32_t tc = mirror ? LSC_COLS - 1 - c : c;
                            ref_in->otp_gain[ch][tr * LSC_COLS + tc] = values[ch * LSC_NODES + r * LSC_COLS + c];
                        }
                    }
                }
            }
        } else if (length == LSC_OTP_MONO_BYTES) {
            ISP_LOGI(LSC_TAG, "lsc mono sensor\n");
            // The bound rounds up, so a last group that is only partly used is still unpacked. Its
            // surplus values land beyond LSC_NODES in the larger buffer, and the copies below
            // leave them out.
            for (uint32_t g = 0; g * 4 < LSC_NODES; g++) {
                unpack_group(table, length, g, &values[4 * g]);
            }
            // A mono module has one plane, repeated for each channel because the core's input has
            // LSC_CHANNELS planes whatever the sensor.
            for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++) {
                memcpy(ref_in->otp_gain[ch], values, LSC_NODES * sizeof(int32_t));
            }
        }
        // A table of another length is not unpacked: its planes stay zero.
    }
    if (isp_log_on(LSC_LOG_OTP_DUMP)) {
        const bool none = table[0] == 0x00 || table[0] == 0xff;
        (void)ISP_LOG_PRINTF("<LSC_otp>\n");
        for (uint32_t i = 0; i < LSC_CHANNELS * LSC_NODES; i++) {
            (void)ISP_LOG_PRINTF("%4d,", none ? 0 : (int)ref_in->otp_gain[i / LSC_NODES][i % LSC_NODES]);
            if (i % LSC_COLS == LSC_COLS - 1) {
                (void)ISP_LOG_PRINTF("\n");
            }
        }
    }
    ref_in->otp_mode = static_cast<uint8_t>(otp_state);
    return otp_state;
}

namespace {

// Command numbers that lsc_process_cmd acts on; it accepts another number without effect and
// returns 0.
constexpr uint32_t CMD_START_CAPTURE = 24;
constexpr uint32_t CMD_STOP_CAPTURE = 25;
constexpr uint32_t CMD_MANUAL_EXPO = 31;
constexpr uint32_t CMD_MANUAL_ISO = 32;
constexpr uint32_t CMD_DEBUG_SHADING = 37;
constexpr uint32_t CMD_RESUME_3A = 38;
constexpr uint32_t CMD_PANORAMA = 44;
constexpr uint32_t CMD_LOCK_3A = 57;
constexpr uint32_t CMD_PROFESSION = 69;
constexpr uint32_t CMD_LPD_ENABLE = 72;
constexpr uint32_t CMD_VIVID_SMOOTH = 78;
constexpr uint32_t CMD_ENABLE = 81;
constexpr uint32_t CMD_VIVID_SMOOTH_2 = 124;

// What the adapter keeps of an instance's input beside the core's record.
struct lsc_in_extra_t {
    // Set from the instance's cam_id in lsc_init and used when lsc_prepare creates a core context.
    uint32_t otp_active_id;
};

// Sample tables handed to the configuration table: the setter keeps a
// pointer, so each hand-over goes into the buffer not handed over last time
// and the table of the frame in flight stays unchanged.
struct lsc_lut_pingpong_t {
    // next picks the half to fill and flips between 0 and 1 on each hand-over, so a table survives
    // one further hand-over and is overwritten by the second.
    lsc_lut_cfg_t lut[2][PIPE_NUM];
    uint32_t next;
};

// One block serves every instance behind the handle. Fields without an instance index, such as the
// capture, lock and bypass flags, therefore act on all of them at once.
struct lsc_priv_t {
    // Set to 1 by a start capture in mode 2 or 4 and cleared by stop capture or resume 3A. While
    // it is 1, schedules resend the gains already stored instead of running the core.
    uint32_t capture_freeze;
    uint32_t manual_expo;
    uint32_t flash_state;
    // Lets a single two-stripe capture frame through the freeze: it turns 1 when that frame is
    // computed, and later frames reuse its gains until the capture ends.
    uint32_t capture_done;
    lsc_calib_t calib_data[ALGO_INST_NUM][ALGO_TUNING_FLOWS];
    uint32_t manual_iso;
    uint32_t profession_mode;
    uint32_t lock_3a;
    uint32_t vivid_smooth_mode;
    // Refreshed at the end of a successful lsc_prepare and lent out by lsc_get_cs_calib3; zero
    // until then.
    uint16_t awb_cs_calib3[ALGO_INST_NUM][LSC_ILLUMINANTS][LSC_CS_CHANNELS][LSC_AWB_BLOCKS][LSC_AWB_BLOCKS];
    lsc_ref_in_t ref_in[ALGO_INST_NUM];
    lsc_in_extra_t in_extra[ALGO_INST_NUM];
    lsc_fw_out ref_out[ALGO_INST_NUM];
    // Indexed by pipe only, so each lsc_prepare rewrites the records of the pipes it selects,
    // whichever instance it is for.
    grad_cfg grad[PIPE_NUM];
    // Preview schedules write the hardware record of the working copy and lsc_update_status moves
    // it to the latched one, which lsc_update_md publishes. A capture schedule writes its hardware
    // record into the latched copy directly.
    lsc_md_t lsc_md[ALGO_INST_NUM][2];  // [instance][working, latched]
    uint32_t bypass;
    // Starts at 1 and takes effect only while lsc_lpd_enable is 1, when lsc_schedule derives
    // bypass from it.
    uint32_t enable;
    uint32_t preflash;
    lsc_lut_pingpong_t lut[ALGO_INST_NUM];
};

// Tuning-update mode, one word for every camera.
uint32_t lsc_lpd_enable;

// Passes a null handle through as a null block, so callers cover both cases with one test.
lsc_priv_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<lsc_priv_t *>(h->private_data) : nullptr;
}

// More than one back-end stripe selects every pipe; otherwise the pipe's own bit decides. A
// selection of 2 with one stripe gives pipe 1 alone.
bool fe_pipe_selected(const algo_env_t &env, uint32_t pipe)
{
    return env.be_stripe.stripe_num > 1 || (env.pipe_selection & (1u << pipe)) != 0;
}

// The core writes one hardware record per stripe from this pipe's on. The
// records have two slots: two stripes from pipe 1, or a pipe past them (no
// front-end bit), would write past them, so those start at pipe 0.
uint32_t first_fe_pipe(const algo_env_t &env)
{
    const uint32_t p = algo_get_fe_pipe_start(env.pipe_selection);
    // The result is the record at which the core starts writing, while the driver helpers index
    // the same array by pipe number. Both must agree, or a pipe would be given a record the core
    // did not fill.
    return env.fe_stripe.stripe_num > 1 || p >= PIPE_NUM ? 0 : p;
}

// Stops at the first pipe that fails, so pipes before it may already carry the new mode when an
// error is returned.
int lsc_drv_set_enable(const algo_env_t *env, cfg_tab_t *cfg_tab, uint32_t enable)
{
    if (env == nullptr) {
        ISP_LOGE(LSC_TAG, "NULL == env! %s\n", __func__);
        return -1;
    }
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!fe_pipe_selected(*env, pipe)) {
            continue;
        }
        const int rc = cfg_tab_set_mode(pipe, cfg_tab, enable != 0 ? 1 : 0);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "cfg_tab_set_mode(i, cfg_tab, enable)");
            return rc;
        }
    }
    return 0;
}

int lsc_drv_set_gain_lut(lsc_lut_pingpong_t *pp, const algo_env_t *env, cfg_tab_t *cfg_tab, const lsc_hw_reg_t *reg_hw)
{
    if (env == nullptr) {
        ISP_LOGE(LSC_TAG, "NULL == env! %s\n", __func__);
        return -1;
    }
    // The half is chosen and next flipped before the loop, so all pipes of one call share a half
    // and an error does not undo the flip. With next at 0 this call fills lut[0] and the following
    // one lut[1].
    lsc_lut_cfg_t *luts = pp->lut[pp->next];
    pp->next ^= 1u;
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!fe_pipe_selected(*env, pipe)) {
            continue;
        }
        // The gains are copied because the record they come from is rewritten by later frames,
        // while the configuration table goes on pointing at what it was given.
        memcpy(&luts[pipe], reg_hw[pipe].gain, sizeof(lsc_lut_cfg_t));
        const int rc = cfg_tab_set_sample_table(pipe, cfg_tab, &luts[pipe]);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "cfg_tab_set_sample_table(i, cfg_tab, &reg_hw[i].m_lscParamBayer)");
            return rc;
        }
    }
    return 0;
}

// The block takes half of each symmetric axis: 11 column and 8 row cells.
int lsc_drv_set_grad_cfg(const algo_env_t *env, cfg_tab_t *cfg_tab, grad_cfg *grad, const lsc_hw_reg_t *reg_hw)
{
    if (env == nullptr) {
        ISP_LOGE(LSC_TAG, "NULL == env! %s\n", __func__);
        return -1;
    }
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!fe_pipe_selected(*env, pipe)) {
            continue;
        }
        grad_cfg &g = grad[pipe];
        const lsc_hw_reg_t &hw = reg_hw[pipe];
        g.head = 0;
        // The copy lengths come from the destination arrays, which is what cuts the record's full
        // axes down to the half the block takes.
        memcpy(g.v.grad_1, hw.x_rcp, sizeof(g.v.grad_1));
        memcpy(g.v.grad_2, hw.y_rcp, sizeof(g.v.grad_2));
        memcpy(g.v.sector_1, hw.x_size, sizeof(g.v.sector_1));
        memcpy(g.v.sector_2, hw.y_size, sizeof(g.v.sector_2));
        const int rc = cfg_tab_set_grad_config(pipe, cfg_tab, &g);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "cfg_tab_set_grad_config(i, cfg_tab, &grad_cfg[i])");
            return rc;
        }
    }
    return 0;
}

// Reads the module's shading OTP through the sensor driver and decodes it.
void lsc_read_otp(lsc_priv_t *p, uint32_t instance, const algo_inst_ctx_t *inst)
{
    // A failed allocation returns without decoding and without telling lsc_init, so the instance
    // comes up with whatever planes ref_in already held, zeros for a new block.
    lsc_ref_in_t *ref_in = &p->ref_in[instance];
    const auto *chromatix = static_cast<const uint8_t *>(inst->chromatix);
    cis_dev_t *sensor = inst->sensor;
    const cis_ops_t *ops = sensor != nullptr ? sensor->ops : nullptr;
    uint32_t bayer = 0;
    if (ops != nullptr && ops->get_otp_info != nullptr) {
        auto *lsc_otp = static_cast<lsc_otp_t *>(memory_alloc(sizeof(lsc_otp_t)));
        lsc_otp_t *otp = lsc_otp;
        if (otp == nullptr) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "memory_alloc(sizeof(lsc_otp))");
            return;
        }
        // Cleared so that a driver that fails without filling it leaves no usable table: the
        // decode then sees a null pointer or the 00 00 marker and reports LSC_OTP_NONE. That is
        // why the failure below is only logged.
        memset(otp, 0, sizeof(*otp));
        if (ops->get_otp_info(sensor, SENSOR_OTP_LSC, otp) != 0) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "get_otp_info(sensor, SENSOR_OTP_LSC, &lsc_otp)");
        }
        // Falls back to code 0, RGGB in the decoder's text table, for which the planes are stored
        // unturned.
        if (ops->get_bayer_pattern == nullptr || ops->get_bayer_pattern(sensor, &bayer) != 0) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "get_bayer_pattern(sensor, &bayer)");
            bayer = 0;
        }
        // Ids 0 and 1 read the first table and id 2 the second, each with its own length. Another
        // id decodes nothing and leaves the planes as they were.
        if (inst->cam_id == 0 || inst->cam_id == 1) {
            (void)lsc_decode_otp(ref_in, chromatix, otp->table1, otp->len1, bayer);
        } else if (inst->cam_id == 2) {
            (void)lsc_decode_otp(ref_in, chromatix, otp->table2, otp->len2, bayer);
        }
        memory_free(otp);
    } else {
        // Fallback for drivers without get_otp_info: the whole OTP image is read and the shading
        // table taken at a fixed offset, with the colour length for every sensor.
        auto *g_otp = static_cast<uint8_t *>(memory_alloc(CIS_OTP_SIZE));
        if (g_otp == nullptr) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "memory_alloc(sizeof(g_otp))");
            return;
        }
        memset(g_otp, 0, CIS_OTP_SIZE);
        // The null test on ops comes first, so a missing sensor or operation table counts as a
        // failed read. The zeroed image then decodes as no table.
        if (ops == nullptr || ops->get_otp == nullptr || ops->get_otp(sensor, g_otp) != 0) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "get_otp(sensor, &g_otp)");
        }
        if (ops == nullptr || ops->get_bayer_pattern == nullptr || ops->get_bayer_pattern(sensor, &bayer) != 0) {
            ISP_LOG_FAILED_AT(LSC_TAG, "lsc_init", "get_bayer_pattern(sensor, &bayer)");
            bayer = 0;
        }
        (void)lsc_decode_otp(ref_in, chromatix, g_otp + LSC_G_OTP_TABLE, LSC_OTP_COLOUR_BYTES, bayer);
        memory_free(g_otp);
    }
}

// The first call creates the handle and its private block; a later call with the same handle only
// adds another instance's record, calibration and OTP. The inst pointer is kept in inst_map, so
// the record has to outlive the handle.
int lsc_init(algo_handle_t **lsc_hd, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (lsc_hd == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(LSC_TAG, "handle is null!\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(LSC_TAG, "chromatix is NULL!\n");
        ISP_LOGE(LSC_TAG, "free lsc handle!\n");
        return -1;
    }
    if (*lsc_hd == nullptr) {
        auto *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        // The block is tried only once the handle exists, so the error path has at most the handle
        // to free.
        auto *p = h != nullptr ? static_cast<lsc_priv_t *>(memory_alloc(sizeof(lsc_priv_t))) : nullptr;
        if (h == nullptr || p == nullptr) {
            if (h == nullptr) {
                ISP_LOGE(LSC_TAG, "alloc lsc_hd fail!\n");
            } else {
                memory_free(h);
            }
            ISP_LOGE(LSC_TAG, "free lsc handle!\n");
            *lsc_hd = nullptr;
            return -1;
        }
        // The zeroed handle matters beyond tidiness: a null algo_context entry is what tells
        // lsc_prepare to create the core context.
        memset(h, 0, sizeof(*h));
        memset(p, 0, sizeof(*p));
        p->enable = 1;
        h->private_data = p;
        *lsc_hd = h;
    }
    algo_handle_t *h = *lsc_hd;
    lsc_priv_t *p = priv_of(h);
    h->inst_map[instance] = inst;
    // Copies the blocks of all flows in one go; lsc_prepare later picks one with core_flow.
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_LSC,
           sizeof(p->calib_data[instance]));
    lsc_read_otp(p, instance, inst);
    p->in_extra[instance].otp_active_id = inst->cam_id;
    // The core's camera field receives the mono flag, not the camera number, which travels in
    // otp_active_id.
    p->ref_in[instance].camera = static_cast<uint8_t>(inst->mono);
    return 0;
}

// Releases the contexts of every instance, not just one, and nulls the caller's pointer, so a
// second call returns -1 instead of freeing again.
int lsc_deinit(algo_handle_t **lsc_hd)
{
    if (lsc_hd == nullptr || *lsc_hd == nullptr) {
        return -1;
    }
    algo_handle_t *h = *lsc_hd;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        for (uint32_t f = 0; f < ALGO_FLOW_NUM; f++) {
            // A null entry is normal: it belongs to an instance and flow that was never prepared.
            auto *ctx = static_cast<lsc_core_ctx_t *>(h->algo_context[i][f]);
            if (ctx != nullptr) {
                (void)lsc_core_deinit(&ctx);
                h->algo_context[i][f] = nullptr;
            }
        }
    }
    // The gain buffers handed to the configuration table live inside this block, so no table may
    // still be using them when it is freed.
    if (h->private_data != nullptr) {
        memory_free(h->private_data);
    }
    memory_free(h);
    *lsc_hd = nullptr;
    return 0;
}

void fill_stripes(lsc_ref_in_t *ref_in, const algo_stripe_t &fe)
{
    // The casts keep the low 8 bits of the stripe count and the low 16 of the image size, so
    // larger values would wrap.
    ref_in->num_stripe = static_cast<uint8_t>(fe.stripe_num);
    ref_in->overlap[0] = fe.overlap[0];
    ref_in->overlap[1] = fe.overlap[1];
    ref_in->stripe_w[0] = fe.width[0];
    ref_in->stripe_w[1] = fe.width[1];
    ref_in->image_W = static_cast<uint16_t>(fe.full_width);
    ref_in->image_H = static_cast<uint16_t>(fe.full_height);
}

// The switches of the core's input: manual exposure, manual ISO, professional
// mode, flash, 3A lock and vivid-smooth mode.
void fill_switches(lsc_ref_in_t *ref_in, const lsc_priv_t *p)
{
    ref_in->sw[LSC_SW_A] = p->manual_expo;
    ref_in->sw[LSC_SW_B] = p->manual_iso;
    ref_in->sw[LSC_SW_C] = p->profession_mode;
    ref_in->sw[LSC_SW_D] = p->flash_state;
    ref_in->sw[LSC_SW_E] = p->lock_3a;
    ref_in->sw[LSC_SW_F] = p->vivid_smooth_mode;
}

// The AE record's exposure, gain and mean luminance.
void fill_ae(lsc_ref_in_t *ref_in, const uint32_t *ae_value)
{
    // expo_index[1] is the gain, the one value of these three that lsc_process_raw replaces from
    // its own block.
    ref_in->expo_index[0] = static_cast<int32_t>(ae_value[3]);
    ref_in->expo_index[1] = static_cast<int32_t>(ae_value[4]);
    ref_in->ae_stat = static_cast<int32_t>(ae_value[10]);
}

// algo_flow picks the core context and the environment, core_flow the calibration block. The steps
// run in order: context, input, core prepare, enable, geometry, matrix. An error return leaves the
// later steps undone, though a context created earlier in the call is kept.
int lsc_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow, uint32_t core_flow,
                uint32_t first_prepare)
{
    lsc_priv_t *p = priv_of(handle);
    // Indices past the contexts or the calibration, or no record to read.
    if (p == nullptr || instance >= ALGO_INST_NUM || algo_flow >= ALGO_FLOW_NUM || core_flow >= ALGO_TUNING_FLOWS ||
        handle->inst_map[instance] == nullptr) {
        ISP_LOGE(LSC_TAG, "handle is null!\n");
        return -1;
    }
    const algo_env_t *env = &handle->inst_map[instance]->env[algo_flow];
    const uint32_t first_pipe = first_fe_pipe(*env);
    auto *ctx = static_cast<lsc_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    int rc;
    if (ctx == nullptr) {
        ISP_LOGI(LSC_TAG, "otp_active_id = %d\n", (int)p->in_extra[instance].otp_active_id);
        rc = lsc_core_init(&ctx, &p->calib_data[instance][core_flow], p->in_extra[instance].otp_active_id);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "lsc_core_init(&algo_context, &calib_data, otp_active_id)");
            // The core may have made its context before refusing the calibration.
            if (ctx != nullptr) {
                (void)lsc_core_deinit(&ctx);
            }
            return rc;
        }
        // Stored only after the core accepted the calibration, so a failed creation leaves the
        // entry null and the next prepare tries again.
        handle->algo_context[instance][algo_flow] = ctx;
    } else if (first_prepare != 0) {
        // lsc_update_calibration changes only the adapter's copy; this call passes it to a context
        // that already exists, and only when first_prepare is set.
        rc = lsc_core_set_calib_param(ctx, &p->calib_data[instance][core_flow]);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "lsc_core_set_calib_param(algo_context, &calib_data)");
            return rc;
        }
    }
    lsc_ref_in_t *ref_in = &p->ref_in[instance];
    // The manual and lock switches start off in the input; the frames take them from the commands.
    fill_switches(ref_in, p);
    ref_in->sw[LSC_SW_A] = ref_in->sw[LSC_SW_B] = ref_in->sw[LSC_SW_C] = ref_in->sw[LSC_SW_E] = 0;
    fill_stripes(ref_in, env->fe_stripe);
    // The block centres come from the AWB module, so it has to be reachable through this handle;
    // without it prepare fails, even in bypass.
    algo_handle_t *awb = algo_get_module_by_id(handle, ALGO_ID_AWB);
    if (awb == nullptr) {
        ISP_LOGE(LSC_TAG, "awb_handle == NULL\n");
        return -1;
    }
    // The AWB statistics' block centres as the AWB core laid them out.
    if (awb_get_blk_pos(awb, ref_in->AWB_blk_xPos, ref_in->AWB_blk_yPos) != 0) {
        // Only logged: prepare continues with the centres the arrays hold at this point.
        ISP_LOG_FAILED(LSC_TAG, "awb_get_blk_pos(awb_handle, ref_in->AWB_blk_xPos, ref_in->AWB_blk_yPos)");
    }
    // A bypassed prepare still leaves the context and input ready, but programs neither mode nor
    // geometry and does not refresh the AWB matrix.
    if (p->bypass != 0) {
        return 0;
    }
    lsc_hw_reg_t *reg_hw = p->lsc_md[instance][0].reg_hw;
    rc = lsc_core_prepare(ctx, ref_in, &reg_hw[first_pipe], &p->ref_out[instance]);
    if (rc != 0) {
        ISP_LOG_FAILED(LSC_TAG, "lsc_core_prepare(algo_context, ref_in, reg_hw, ref_out)");
        return rc;
    }
    // Switched on after the core has succeeded, so a refused prepare does not touch the pipe mode.
    rc = lsc_drv_set_enable(env, cfg_tab, 1);
    if (rc != 0) {
        return rc;
    }
    // The cell geometry is sent only here; schedules and raw frames send just the gains, so a
    // change of geometry needs another prepare.
    rc = lsc_drv_set_grad_cfg(env, cfg_tab, p->grad, reg_hw);
    if (rc != 0) {
        return rc;
    }
    memcpy(p->awb_cs_calib3[instance], p->ref_out[instance].AWB_CS_calib3_matrix, sizeof(p->awb_cs_calib3[instance]));
    return 0;
}

// Computes and hands over one frame's gains for one instance. The instance is used as an index
// before any range test, so the caller must bound it. An early return for freeze, bypass or error
// leaves the shared gains in pt as they were.
int lsc_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state,
                     uint32_t algo_flow, uint32_t schedule_flag)
{
    lsc_priv_t *p = priv_of(handle);
    // No record to read, or a flow past the instance's two contexts.
    if (p == nullptr || pt == nullptr || handle->inst_map[instance] == nullptr || algo_flow >= ALGO_FLOW_NUM) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    const algo_env_t *env = &handle->inst_map[instance]->env[state];
    lsc_ref_in_t *ref_in = &p->ref_in[instance];
    // The algorithm flow is the core's brightness damping mode: the main flow
    // damps, the second takes the frame's brightness directly.
    ref_in->damp_mode = static_cast<uint8_t>(algo_flow);
    const uint32_t first_pipe = first_fe_pipe(*env);
    // Capture works on the latched record, so it does not disturb the working one that preview
    // frames build on.
    lsc_md_t *md = &p->lsc_md[instance][state == CAMERA_STATE_PREVIEW ? 0 : 1];
    if (p->capture_freeze == 1) {
        // In a freeze, the first capture frame with two stripes sets capture_done and goes on to
        // the core. The next one finds it at 1 and resends the stored gains, as do preview and
        // single-stripe frames throughout.
        if (state == CAMERA_STATE_CAPTURE && env->fe_stripe.stripe_num == 2 && p->capture_done == 0) {
            p->capture_done = 1;
        } else {
            return lsc_drv_set_gain_lut(&p->lut[instance], env, cfg_tab, md->reg_hw);
        }
    }
    int rc = lsc_drv_set_enable(env, cfg_tab, p->bypass == 1 ? 0 : 1);
    if (rc != 0) {
        return rc;
    }
    fill_stripes(ref_in, env->fe_stripe);
    uint32_t ae_value[ALGO_AE_TABLE_WORDS] = {};
    algo_convert_ae_table(ae_value, pt->tbl_ae, instance);
    fill_ae(ref_in, ae_value);
    // The white point of the frame before, whether a schedule or a raw frame set it.
    if (p->preflash != 0) {
        ref_in->flash_w[0] = ref_in->w1;
        ref_in->flash_w[1] = ref_in->w2;
        p->preflash = 0;
    }
    ref_in->w1 = pt[0].tbl_awb.wp_for_LSC.rg;
    ref_in->w2 = pt[0].tbl_awb.wp_for_LSC.bg;
    fill_switches(ref_in, p);
    // Checked after the input is filled, so exposure, white point and switches stay current during
    // bypass and the core resumes from recent values.
    if (p->bypass != 0) {
        return 0;
    }
    rc = lsc_core_exec(static_cast<lsc_core_ctx_t *>(handle->algo_context[instance][algo_flow]), ref_in,
                       &p->ref_out[instance], &md->reg_hw[first_pipe], schedule_flag);
    if (rc != 0) {
        ISP_LOG_FAILED(LSC_TAG, "lsc_core_exec(algo_context, ref_in, ref_out, reg_hw, schedule_flag)");
        return rc;
    }
    rc = lsc_drv_set_gain_lut(&p->lut[instance], env, cfg_tab, md->reg_hw);
    if (rc != 0) {
        return rc;
    }
    // Publishes the gains in the table set passed along with the frame, outside this module's
    // private block.
    lsc_fw_out &shared = pt->tbl_lsc.lsc_fw_out;
    const lsc_fw_out &out = p->ref_out[instance];
    memcpy(shared.lsc_gain_256_for_dem, out.lsc_gain_256_for_dem, sizeof(shared.lsc_gain_256_for_dem));
    memcpy(shared.lsc_gain_53_radius, out.lsc_gain_53_radius, sizeof(shared.lsc_gain_53_radius));
    memcpy(shared.gain_online_lsc, out.gain_online_lsc, sizeof(shared.gain_online_lsc));
    // The gain curves go to the working record in both states; a capture's curves reach the
    // latched one through the next lsc_update_status.
    lsc_md_t *md0 = &p->lsc_md[instance][0];
    memcpy(md0->lsc_gain_256_for_dem, out.lsc_gain_256_for_dem, sizeof(md0->lsc_gain_256_for_dem));
    memcpy(md0->lsc_gain_53_radius, out.lsc_gain_53_radius, sizeof(md0->lsc_gain_53_radius));
    return 0;
}

// Preview runs every instance and ignores the instance argument; any other state is handled as
// capture of the one named. A failure inside an instance is logged and 0 is still returned, so -1
// means only a missing private block or a capture instance out of range.
int lsc_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    lsc_priv_t *p = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them.
    if (p == nullptr) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    // In this mode bypass is recomputed from enable on every schedule, which overrides what
    // lsc_set_bypass or the debug command stored. When the mode ends, the last computed value
    // stays.
    if (lsc_lpd_enable == 1) {
        p->bypass = p->enable == 0 ? 1 : 0;
    }
    if (state == CAMERA_STATE_PREVIEW) {
        // The count is taken from instance 0's record, so instance 0 has to be initialised before
        // preview is scheduled.
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            if (lsc_sub_schedule(handle, block_pt(pt, i), block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), i, 0,
                                 algo_flow, schedule_flag) != 0) {
                ISP_LOG_FAILED(LSC_TAG, "lsc_sub_schedule(handle, pt, cfg_tab, i, state, algo_flow, schedule_flag)");
            }
        }
    } else if (instance >= ALGO_INST_NUM) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        LSC_BAD_PTR(handle);
        return -1;
    } else if (lsc_sub_schedule(handle, block_pt(pt, instance), block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE),
                                instance, CAMERA_STATE_CAPTURE, algo_flow, schedule_flag) != 0) {
        ISP_LOG_FAILED(LSC_TAG, "lsc_sub_schedule(handle, pt, cfg_tab, instance, state, algo_flow, schedule_flag)");
    }
    return 0;
}

// With ALGO_PROCESS_RAW_FLAG the gains stored in the block are replayed unchanged. Any other flag
// reruns the core with the block's own gain and white point and writes the new section back, so
// the metadata matches what is handed to the hardware.
int lsc_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state,
                    uint32_t algo_flow, uint32_t proc_flag)
{
    lsc_priv_t *p = priv_of(handle);
    // No block or record, or indices past the records and contexts.
    if (p == nullptr || raw_md == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        algo_flow >= ALGO_FLOW_NUM || handle->inst_map[instance] == nullptr) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    const algo_env_t *env = &handle->inst_map[instance]->env[state];
    auto *md_bytes = reinterpret_cast<uint8_t *>(raw_md);
    // The section is copied out, never pointed at: the block belongs to the request.
    static lsc_md_t section;  // main looper only
    memcpy(&section, md_bytes + ALGO_MD_LSC + ALGO_MD_LSC_BYTES * instance, sizeof(section));
    int rc = lsc_drv_set_enable(env, cfg_tab, p->bypass == 1 ? 0 : 1);
    if (rc != 0) {
        return rc;
    }
    if (proc_flag != ALGO_PROCESS_RAW_FLAG) {
        lsc_ref_in_t *ref_in = &p->ref_in[instance];
        // The gain has one word per instance, hence the 4-byte step, whereas the white point is a
        // single word that all instances read.
        ref_in->expo_index[1] = static_cast<int32_t>(block_param_word(md_bytes, ALGO_MD_AE_GAIN + 4 * instance));
        // One word packs both ratios, rg low and bg high: 0x02000100 gives w1 = 0x0100 = 256 and
        // w2 = 0x0200 = 512.
        ref_in->w1 = static_cast<uint16_t>(block_param_word(md_bytes, ALGO_MD_WP_FOR_LSC) & 0xffffu);
        ref_in->w2 = static_cast<uint16_t>(block_param_word(md_bytes, ALGO_MD_WP_FOR_LSC) >> 16);
        // Only the flash switch is refreshed; the others keep the values of the last schedule or
        // prepare.
        ref_in->sw[LSC_SW_D] = p->flash_state;
        rc = lsc_core_exec(static_cast<lsc_core_ctx_t *>(handle->algo_context[instance][algo_flow]), ref_in,
                           &p->ref_out[instance], section.reg_hw, proc_flag);
        if (rc != 0) {
            ISP_LOG_FAILED(LSC_TAG, "lsc_core_exec(algo_context, ref_in, ref_out, reg_hw, proc_flag)");
            return rc;
        }
        memcpy(section.lsc_gain_256_for_dem, p->ref_out[instance].lsc_gain_256_for_dem,
               sizeof(section.lsc_gain_256_for_dem));
        memcpy(section.lsc_gain_53_radius, p->ref_out[instance].lsc_gain_53_radius,
               sizeof(section.lsc_gain_53_radius));
        // Reached only if the core succeeded, so an error leaves the request's block as it came.
        memcpy(md_bytes + ALGO_MD_LSC + ALGO_MD_LSC_BYTES * instance, &section, sizeof(section));
    }
    // The gains are copied into the ping-pong buffer here, which is why the static section can be
    // reused by the next raw frame.
    return lsc_drv_set_gain_lut(&p->lut[instance], env, cfg_tab, section.reg_hw);
}

// Shading takes nothing from the request tags; the call only checks that a handle was given.
int lsc_process_tag(algo_handle_t *handle, isp_metadata_t *)
{
    return handle == nullptr ? -1 : 0;
}

// Acts only when config_flag is 1. A missing private block counts as nothing to latch and returns
// 0, unlike in the neighbouring operations.
int lsc_update_status(algo_handle_t *handle, uint32_t config_flag)
{
    lsc_priv_t *p = priv_of(handle);
    if (p == nullptr) {
        return 0;
    }
    if (config_flag == 1) {
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            // Copies the working record over the latched one, which also replaces the hardware
            // record a capture left there.
            block_copy_shared(&p->lsc_md[i][1], &p->lsc_md[i][0], sizeof(lsc_md_t));
        }
    }
    return 0;
}

int lsc_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    (void)md;
    lsc_priv_t *p = priv_of(handle);
    if (p == nullptr || raw_md == nullptr) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    for (uint32_t i = 0; i < n; i++) {
        // Publishes the latched copy, so a preview frame computed since the last latch does not
        // show up yet. The offset is the one lsc_process_raw reads from.
        memcpy(reinterpret_cast<uint8_t *>(raw_md) + ALGO_MD_LSC + ALGO_MD_LSC_BYTES * i, &p->lsc_md[i][1],
               sizeof(lsc_md_t));
    }
    return 0;
}

// Replaces the stored calibration of one instance; existing core contexts are given it by the next
// lsc_prepare with first_prepare set.
int lsc_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    lsc_priv_t *p = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (p == nullptr || block == nullptr || instance >= ALGO_INST_NUM) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(block) + ALGO_TUNING_LSC,
           sizeof(p->calib_data[instance]));
    return 0;
}

// Start capture: the flash state of a normal capture, the freeze of a panorama or multi-frame one.
void set_flash_state(lsc_priv_t *p, const void *params)
{
    // The mode is at byte 4 and the flash state at byte 8. Mode 0 with a 1 at byte 8 sets
    // flash_state to 1; mode 2 sets capture_freeze and leaves flash_state alone; modes other than
    // 0, 2 and 4 change nothing.
    const uint32_t mode = block_param_word(params, 4);
    if (mode == 0) {
        p->flash_state = block_param_word(params, 8);
    } else if (mode == 2 || mode == 4) {
        p->capture_freeze = 1;
    }
}

void set_manual_expo(lsc_priv_t *p, const void *params)
{
    // The flag sits at byte 4, and any nonzero value is reduced to 1 before it reaches the core as
    // a switch.
    p->manual_expo = block_param_word(params, 4) != 0 ? 1 : 0;
}

void set_manual_iso(lsc_priv_t *p, const void *params)
{
    p->manual_iso = block_param_word(params, 4) != 0 ? 1 : 0;
}

void set_debug_shading(lsc_priv_t *p, const void *params)
{
    // The parameter means shading on, the reverse of bypass: 1 clears bypass and any other value
    // sets it.
    p->bypass = block_param_word(params, 0) == 1 ? 0 : 1;
}

void panorama_mode_cmd(lsc_priv_t *p, const void *params)
{
    // Goes straight into instance 0's input, so the other instances do not see the panorama mode.
    p->ref_in[0].panorama_mode = block_param_word(params, 0);
}

void set_profession_mode(lsc_priv_t *p, const void *params)
{
    // Reads a single byte, unlike the other commands, so a parameter block of one byte is enough.
    p->profession_mode = static_cast<const uint8_t *>(params)[0] != 0 ? 1 : 0;
}

void lsc_process_lpd_enable_cmd(const void *params)
{
    // Held outside the private block, so the mode outlives lsc_deinit and applies to a handle
    // created afterwards.
    lsc_lpd_enable = block_param_word(params, 0);
    if (lsc_lpd_enable != 0) {
        ISP_LOGI(LSC_TAG, "lsc_lpd_enable enable\n");
    } else {
        ISP_LOGI(LSC_TAG, "lsc_lpd_enable disable\n");
    }
}

void vivid_smooth_mode_cmd(lsc_priv_t *p, const void *params)
{
    p->vivid_smooth_mode = block_param_word(params, 0);
    ISP_LOGI(LSC_TAG, "vivid_smooth_mode_cmd = %d\n", (int)p->vivid_smooth_mode);
}

void lsc_process_enable_cmd(lsc_priv_t *p, const void *params)
{
    // Only records the request; pipes follow at the next lsc_schedule, and only while
    // lsc_lpd_enable is 1.
    p->enable = block_param_word(params, 0);
    if (p->enable != 0) {
        ISP_LOGI(LSC_TAG, "lsc enable\n");
    } else {
        ISP_LOGI(LSC_TAG, "lsc disable\n");
    }
}

// Commands only change stored state, which later schedules pick up; nothing is written to the
// hardware here. params must be non-null even for commands that read no parameter, such as stop
// capture.
int lsc_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    lsc_priv_t *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        LSC_BAD_PTR(handle);
        return -1;
    }
    switch (cmd) {
    case CMD_START_CAPTURE:
        set_flash_state(p, params);
        break;
    case CMD_STOP_CAPTURE:
        // Ends both kinds of capture at once, whichever mode started it. The 3A lock is left set,
        // since only resume 3A clears it.
        p->capture_freeze = 0;
        p->flash_state = 0;
        p->capture_done = 0;
        break;
    case CMD_MANUAL_EXPO:
        set_manual_expo(p, params);
        break;
    case CMD_MANUAL_ISO:
        set_manual_iso(p, params);
        break;
    case CMD_DEBUG_SHADING:
        set_debug_shading(p, params);
        break;
    case CMD_RESUME_3A:
        p->capture_freeze = 0;
        p->lock_3a = 0;
        // Ends the capture as stop capture does: a latch left set would keep
        // the next capture from computing its frozen frame.
        p->capture_done = 0;
        break;
    case CMD_PANORAMA:
        panorama_mode_cmd(p, params);
        break;
    case CMD_LOCK_3A:
        // Reaches the core as a switch at the next schedule that is not frozen.
        p->lock_3a = 1;
        break;
    case CMD_PROFESSION:
        set_profession_mode(p, params);
        break;
    case CMD_LPD_ENABLE:
        lsc_process_lpd_enable_cmd(params);
        break;
    case CMD_VIVID_SMOOTH:
    case CMD_VIVID_SMOOTH_2:
        vivid_smooth_mode_cmd(p, params);
        break;
    case CMD_ENABLE:
        lsc_process_enable_cmd(p, params);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Takes effect at the next schedule or raw frame, which reads the stored value. Errors return 1
// here, not the -1 used by the operations in the table.
int lsc_set_bypass(algo_handle_t *handle, uint32_t bypass)
{
    if (handle == nullptr) {
        ISP_LOG_FAILED(LSC_TAG, "NULL == handle");
        return 1;
    }
    lsc_priv_t *p = priv_of(handle);
    if (p == nullptr) {
        ISP_LOG_FAILED(LSC_TAG, "NULL == handle->private_data");
        return 1;
    }
    p->bypass = bypass;
    ISP_LOGI(LSC_TAG, "set lsc bypass %d!\n", (int)bypass);
    return 0;
}

// Asks the next unfrozen schedule to keep the white point of the frame before it as the flash
// reference.
int set_lsc_preflash_state(algo_handle_t *handle)
{
    lsc_priv_t *p = priv_of(handle);
    if (p == nullptr) {
        return -1;
    }
    p->preflash = 1;
    return 0;
}

// The AWB module's colour-shading matrix of one camera instance.
int lsc_get_cs_calib3(algo_handle_t *handle, uint32_t instance, const void **out)
{
    // The pointer handed out leads into the private block: it is valid until lsc_deinit, and its
    // contents change with the next successful prepare of that instance.
    lsc_priv_t *p = priv_of(handle);
    // A handle without its private block, or an instance past the two copies,
    // has no matrix: its address would point through null or past the array.
    if (out == nullptr || p == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(LSC_TAG, "awb_cs_calib3 is null!\n");
        return -1;
    }
    *out = p->awb_cs_calib3[instance];
    return 0;
}

// The entries are matched by position, so their order must follow the member order of algo_ops_t.
const algo_ops_t algo_ops_lsc = {
    lsc_init,        lsc_deinit,        lsc_prepare,   lsc_schedule,           lsc_process_raw,
    lsc_process_tag, lsc_update_status, lsc_update_md, lsc_update_calibration, lsc_process_cmd,
};
