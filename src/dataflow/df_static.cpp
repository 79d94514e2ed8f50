// Per-request geometry written into the blob's table. Entry words the table
// layout gives no role name are addressed by position (word n of the entry
// in field order), as the drivers read them.
#include "dataflow/df_static.h"

#include <cstring>

#include "dataflow/dataflow_memmap.h"
#include "dataflow/df_default_tab.h"
#include "dataflow/df_dma.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_size_log.h"
#include "msg/hw_modules.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/arch/hw_io.h"

// Writes one request's crops, work sizes, scale factors and compression widths into the
// configuration table of its blob. dataflow_static_config_all runs the front end, back end, raw
// compression, YUV compression and scaler steps in turn and stops at the first that fails. Each
// step finds the camera's pipe, switches on the dataflow type and hands fields of the camera's
// size record to small writers that fill one table entry, so that record must be computed
// beforehand. Face detection set-up and the ISP core reset are separate entry points outside this
// chain.
#define DF_TAG "dataflow"

// n counts 32-bit words, not bytes: word 9 lies 36 bytes into the entry. Nothing checks n against
// the entry's size, and a field added in front of an addressed word shifts what the position
// means.
template <typename T> static uint32_t *word(T *entry, uint32_t n)
{
    return reinterpret_cast<uint32_t *>(entry) + n;
}

// lo lands in bits 0 to 15 and hi in bits 16 to 31, so (0x10, 0x20) gives 0x00200010. Each half is
// masked first: a value above 65535 loses its upper bits instead of spilling into its neighbour.
static uint32_t pack16(uint32_t lo, uint32_t hi)
{
    return (lo & 0xffffu) | ((hi & 0xffffu) << 16);
}

// A zero buffer word means the request does not have that stream. usage indexes the array
// directly, so it must be one of the BO_ values that buffers has room for.
static bool carries(const req_request_t *req, uint32_t usage)
{
    return req->buffers[usage] != 0;
}

// Preview, video and raw ZSL are the streams that need the front end here; a request with only
// BO_YUV_CAP gives false, and the types that ask this leave their front end entries alone.
static bool carries_fe_stream(const req_request_t *req)
{
    return carries(req, BO_YUV_PRE) || carries(req, BO_YUV_VID) || carries(req, BO_RAW_ZSL);
}

// cond describes the bad case, not the good one. The macro returns -1 from the function it stands
// in, so it fits only functions with an int result and belongs ahead of the first dereference.
#define NULL_CHECK(cond)                                        \
    do {                                                        \
        if (cond) {                                             \
            ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__); \
            return -1;                                          \
        }                                                       \
    } while (0)

// expr is evaluated once and its own code is passed on to the caller. Entries written by earlier
// steps stay in the table, so after a failure the table is only partly updated.
#define STEP_RETURN(expr, text)                \
    do {                                       \
        int step_ret_ = (expr);                \
        if (step_ret_ != 0) {                  \
            ISP_LOG_FAILED(DF_TAG, text);      \
            return step_ret_;                  \
        }                                      \
    } while (0)

// Unlike STEP_RETURN this drops the error after logging it, so the enclosing step carries on and
// can still return 0.
#define STEP_LOG(expr, text)                   \
    do {                                       \
        if ((expr) != 0) {                     \
            ISP_LOG_FAILED(DF_TAG, text);      \
        }                                      \
    } while (0)

// The request's pipe, for the static configuration step `func`.
static int find_pipe(const df_priv_t *priv, const req_request_t *req, uint32_t *pipe, const char *func)
{
    // Id 3, the owner word of a free pipe, would find that pipe and read the
    // camera records past their three entries: it owns no pipe.
    int ret = req->cam_id < DF_CAM_NUM ? cam_id_to_pipeline(req->cam_id, priv, pipe) : -1;
    // The log line carries the name of the calling step, since several steps share this helper. On
    // failure the callers return at once and do not use their pipe value.
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "cam_id_to_pipeline(req->cam_id, p_df_priv, &pipe_id)");
    }
    return ret;
}

// ---- front end -----------------------------------------------------------------------------------------
#define BAS_INC_ONE 0x40000u
// Increments have 18 fraction bits: 0x40000 is 1.0, and 0x60000 / 0x40000 = 1.5.
#define BAS_INC_COEF7 0x60000u   // 1.5: from here on the downscaling filter set 7
#define BAS_COEF_SET_WIDE 7u
#define BAS_LINE_BUF_MAX 2112u   // widest crop the vertical filter's line buffer holds
// Written to all four crop edges when a pipe has no crop region.
#define FE_CROP_NONE 0x1fffu

// Fills the entry fe from the size record's values for one pipe: first the top crop and windows,
// then the BAS scaler. Both early returns below are successes that leave the scaler bypassed; its
// size, increment and coefficient fields then keep whatever the table held before.
int static_config_fe_single(const df_size_t *size, uint32_t pipe, cfg_tab_fe_t *fe, uint32_t bayer)
{
    NULL_CHECK(size == nullptr || fe == nullptr || pipe >= PIPE_NUM);
    fe_top_cfg_t *top = &fe->fe_top_cfg;
    const crop_region_t &c = size->fe_crop1_region[pipe];
    top->bayer = bayer;
    top->control = 1;
    top->crop.to_use = 1;
    // A zero width has no last column: with x = 0 the else branch would store 0 + 0 - 1, which is
    // 0xffff in 16 bits. The marker value is used instead.
    if (c.w == 0) {
        top->crop.h_start = top->crop.h_end = top->crop.v_start = top->crop.v_end = FE_CROP_NONE;
    } else {
        top->crop.h_start = (uint16_t)c.x;
        // End positions are inclusive, hence the - 1: x = 16 and w = 2000 give columns 16 to 2015.
        top->crop.h_end = (uint16_t)(c.x + c.w - 1);
        top->crop.v_start = (uint16_t)c.y;
        top->crop.v_end = (uint16_t)(c.y + c.h - 1);
    }
    const df_dim_t &work = size->fe_work_size[pipe];
    // The acquisition and output windows both span the whole work size from 0, so they must stay
    // equal. Ends are inclusive here too: a work width of 1920 gives h_end 1919. The work size has
    // to be at least 1 each way.
    fe_top_window_t *wins[2] = {&top->acq_window, &top->out_window};
    for (fe_top_window_t *w : wins) {
        w->to_use = 1;
        w->h_start = 0;
        w->v_start = 0;
        w->h_end = (uint16_t)(work.width - 1);
        w->v_end = (uint16_t)(work.height - 1);
    }

    const crop_region_f_t &b = size->fe_bas_crop_region[pipe];
    // The increments are shared by both pipes, whereas the crop region is taken per pipe.
    const uint32_t hinc = size->bas_inc[0];
    const uint32_t vinc = size->bas_inc[1];
    bas_cfg_t *bas = &fe->bas_cfg;
    // The width is a float, so it is compared with a small threshold rather than with exact zero.
    // The test comes before the register values are worked out, because an empty region would put
    // the end before the start.
    if (b.w < 0.001f) {
        ISP_LOGD(DF_TAG, "fe_bas_crop_region width is zero, bypass bas!\n");
        bas->mode = 0;
        return 0;
    }
    // At a horizontal step of 1.0, with no digital zoom and a single stripe, the scaler is left
    // out. With two stripes, or with zoom active, it stays on even when the step is 1.0, and the
    // region below is programmed.
    if (hinc == BAS_INC_ONE && dataflow_is_dzoom() == 0 && dataflow_common_get_stripe() == 1) {
        ISP_LOGD(DF_TAG, "bypass bas(%d,%d) in non-zsl && non-dzoom && 1 strip\n", (int)hinc, (int)vinc);
        bas->mode = 0;
        return 0;
    }
    bas->mode = 1;
    bas->size.to_use = 1;
    bas->size.h_start = calc_reg(b.x);
    bas->size.h_end = calc_reg(b.x + b.w - 1.0f);
    // Whole columns sit above bit 18 of the register value. Start column 0 and end column 2111
    // give 2111 - 0 + 1 = 2112, which still fits the line buffer and selects 1; one column more
    // selects 0.
    const uint32_t int_w = (bas->size.h_end >> 18) - (bas->size.h_start >> 18) + 1;
    bas->vfilter_sel = int_w <= BAS_LINE_BUF_MAX ? 1u : 0u;
    // Vertical limits follow the same inclusive rule as the horizontal ones: b.y = 0 and b.h =
    // 1080 end at 1079.
    bas->size.v_start = calc_reg(b.y);
    bas->size.v_end = calc_reg(b.y + b.h - 1.0f);
    bas->inc.to_use = 1;
    bas->inc.h_inc = hinc;
    bas->inc.v_inc = vinc;
    // The limit itself belongs to the wide set: 0x60000 picks set 7, 0x5ffff picks set 0.
    bas->active_coef = hinc >= BAS_INC_COEF7 ? (int32_t)BAS_COEF_SET_WIDE : 0;
    return 0;
}

// A type past DF_T3 has no configuration of its own (logged for the step `func`).
static int type_not_exist(const char *func)
{
    ISP_LOGE_AT(DF_TAG, func, "dataflow type not exist\n");
    return -1;
}

// Takes the table itself rather than the blob, unlike the other steps. The dataflow type decides
// which front end entries are written and whether the request must carry a front end stream first;
// entries not chosen are left as they were.
int static_config_fe_all(df_priv_t *priv, const req_request_t *req, cfg_tab_t *tab)
{
    NULL_CHECK(priv == nullptr || req == nullptr || tab == nullptr);
    uint32_t pipe_id = 0;
    int ret = find_pipe(priv, req, &pipe_id, __func__);
    if (ret != 0) {
        return ret;
    }
    ISP_LOGD(DF_TAG, "pipe_id = %d\n", (int)pipe_id);
    // find_pipe has already refused ids outside the camera records, so req->cam_id can index
    // size_info and sensor_info from here on.
    const df_size_t *s = &priv->size_info[req->cam_id];
    const uint32_t bayer_pat = priv->sensor_info[req->cam_id].bayer;
    switch (priv->type) {
    case DF_S1:
        // DF_S1 uses entry 0 whatever pipe_id says. A request that brings no preview, video or raw
        // ZSL buffer skips the front end and still succeeds.
        if (carries_fe_stream(req)) {
            STEP_RETURN(static_config_fe_single(s, 0, &tab->fe_cfg[0], bayer_pat),
                        "static_config_fe_single(p_df_size, 0, &p_cfg_tab->fe_cfg[0], bayer_pat)");
        }
        break;
    case DF_S2:
    case DF_S3:
        // These two types configure the camera's own pipe for every request, without looking at
        // its buffers.
        STEP_RETURN(static_config_fe_single(s, pipe_id, &tab->fe_cfg[pipe_id], bayer_pat),
                    "static_config_fe_single(p_df_size, pipe_id, &p_cfg_tab->fe_cfg[pipe_id], bayer_pat)");
        break;
    case DF_M1:
        // One camera feeds both front ends here: the two calls read the same size record but pick
        // crop and work size by index 0 and 1. If the second call fails, entry 0 has already been
        // written.
        if (carries_fe_stream(req)) {
            STEP_RETURN(static_config_fe_single(s, 0, &tab->fe_cfg[0], bayer_pat),
                        "static_config_fe_single(p_df_size, 0, &p_cfg_tab->fe_cfg[0], bayer_pat)");
            STEP_RETURN(static_config_fe_single(s, 1, &tab->fe_cfg[1], bayer_pat),
                        "static_config_fe_single(p_df_size, 1, &p_cfg_tab->fe_cfg[1], bayer_pat)");
        }
        break;
    case DF_D1:
        if (carries_fe_stream(req)) {
            STEP_RETURN(static_config_fe_single(s, pipe_id, &tab->fe_cfg[pipe_id], bayer_pat),
                        "static_config_fe_single(p_df_size, pipe_id, &p_cfg_tab->fe_cfg[pipe_id], bayer_pat)");
        }
        break;
    // Known types with nothing to set up here. They are listed so that they return 0, while a
    // value outside the enumeration reaches the default and is reported as an error.
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
    case DF_T2:
    case DF_T3:
        break;
    default:
        return type_not_exist(__func__);
    }
    return 0;
}

// ---- back end ------------------------------------------------------------------------------------------
int static_config_be_single(df_dim_t work, crop_region_t crop2, cfg_tab_be_t *be)
{
    // Only the entry pointer can be checked; the two sizes arrive by value and are written as they
    // come, so the caller has to pick the pair that belongs together.
    NULL_CHECK(be == nullptr);
    gcd_cfg_t *gcd = &be->gcd_cfg;
    gcd->to_use = 1;
    gcd->bypass.to_use = 1;
    gcd->bypass.bypass = 0;
    gcd->size.to_use = 1;
    gcd->size.left = 0;
    gcd->size.top = 0;
    // Width and height are stored as sizes, with no - 1, and cut to 16 bits.
    gcd->size.width = (uint16_t)work.width;
    gcd->size.height = (uint16_t)work.height;

    // The crop of the history comparison is the work size (height, then width).
    tnr_cfg_t *tnr = &be->tnr_cfg;
    tnr->to_use = 1;
    tnr->bypass.to_use = 1;
    // The entry starts bypassed, yet its crop is filled in below, so the geometry is already in
    // the table if the bypass is cleared later.
    tnr->bypass.bypass = 1;
    tnr->crop_cfg.to_use = 1;
    // bottom and right take the full size, not the last index as in the front end windows: a 1920
    // by 1080 work size gives right 1920 and bottom 1080.
    tnr->crop_cfg.bottom = work.height;
    tnr->crop_cfg.right = work.width;

    // The bound is inclusive, so the first four words become 1 and later ones keep their value.
    for (uint32_t i = 0; i <= 3; i++) {
        *word(&be->yuvnf_cfg, i) = 1;
    }
    sharpen_cfg_t *sh = &be->sharpen_cfg;
    sh->to_use = 1;
    sh->size.to_use = 1;
    sh->size.width = work.width;
    sh->size.height = work.height;

    be_top_cfg_t *top = &be->be_top_cfg;
    // The crop goes into the words at positions 9 and 10: origin first, then size, with the
    // horizontal value in the low half of each. An origin of x = 8, y = 4 is stored as 0x00040008.
    top->crop.to_use = 1;
    *word(top, 9) = pack16(crop2.x, crop2.y);
    *word(top, 10) = pack16(crop2.w, crop2.h);
    return 0;
}

// Chooses between the capture sizes for reprocess requests and the preview sizes for preview or
// video requests, and the be_cfg entry they go to. Where both tests are made, reprocess wins; a
// request that is neither changes no entry and returns 0.
int static_config_be_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    uint32_t pipe_id = 0;
    int ret = find_pipe(priv, req, &pipe_id, __func__);
    if (ret != 0) {
        return ret;
    }
    const df_size_t *s = &priv->size_info[req->cam_id];
    cfg_tab_t *t = blob->p_cfg_tab;
    const bool offline = df_req_is_reprocess(req);
    const bool online = df_req_has_prev_or_vid(req);

// BE_PREV and BE_CAP rely on the locals s and t and may return from this function, so they are
// undefined again at its end.
#define BE_PREV(idx, text) STEP_RETURN(static_config_be_single(s->prev_be_work_size, s->prev_crop2_region, &t->be_cfg[idx]), text)
// side is pasted into two field names, which keeps work size and crop on the same half: left gives
// be_work_left_size together with cap_left_crop2_region.
#define BE_CAP(idx, side, text)                                                                             \
    STEP_RETURN(static_config_be_single(s->be_work_##side##_size, s->cap_##side##_crop2_region, &t->be_cfg[idx]), \
                text)

    switch (priv->type) {
    case DF_S1:
        // Capture work goes to entry 1 and preview or video work to entry 0, so the two kinds of
        // request do not share a back end entry.
        if (offline) {
            BE_CAP(1, left, "static_config_be_single(p_df_size->be_work_left_size, p_df_size->cap_left_crop2_region, "
                            "&p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE2])");
        } else if (online) {
            BE_PREV(0, "static_config_be_single(p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                       "&p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE1])");
        }
        break;
    case DF_S2:
        if (online) {
            BE_PREV(0, "static_config_be_single(p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                       "&p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE1])");
        }
        break;
    case DF_S3:
        // This type decides by the capture buffer itself and does not ask whether the request is a
        // reprocess one.
        if (carries(req, BO_YUV_CAP)) {
            BE_CAP(1, left, "static_config_be_single(p_df_size->be_work_left_size, p_df_size->cap_left_crop2_region, "
                            "&p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE2])");
        }
        break;
    case DF_M1:
        if (offline) {
            // Both halves of a capture are written to entry 1, so one pass over a blob can
            // describe one half only, named by right_half.
            if (blob->right_half == 0) {
                BE_CAP(1, left, "static_config_be_single(p_df_size->be_work_left_size, "
                                "p_df_size->cap_left_crop2_region, &p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE2])");
            } else if (blob->right_half == 1) {
                BE_CAP(1, right, "static_config_be_single(p_df_size->be_work_right_size, "
                                 "p_df_size->cap_right_crop2_region, &p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE2])");
            }
        } else if (online) {
            BE_PREV(0, "static_config_be_single(p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                       "&p_cfg_tab->be_cfg[DATAFLOW_BLOB_PIPE1])");
        }
        break;
    case DF_D1:
        // Here the entry follows the camera's pipe, and an offline request is described by the
        // left capture sizes alone.
        if (offline) {
            BE_CAP(pipe_id, left, "static_config_be_single(p_df_size->be_work_left_size, "
                                  "p_df_size->cap_left_crop2_region, &p_cfg_tab->be_cfg[pipe_id])");
        } else if (online) {
            BE_PREV(pipe_id, "static_config_be_single(p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                             "&p_cfg_tab->be_cfg[pipe_id])");
        }
        break;
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
    case DF_T2:
    case DF_T3:
        break;
    default:
        return type_not_exist(__func__);
    }
#undef BE_PREV
#undef BE_CAP
    return 0;
}

// ---- frame-buffer compression --------------------------------------------------------------------------
#define FBC_WORD_A 0x20u
#define FBC_WORD_B 0x46u
#define FBCYUV_WORD_C 0x0fu
#define FBCD_RAW_MIN_WIDTH 0x2000u   // raw compression only pays off past 8192 columns

// Compression is controlled through the bypass bit: only bit 0 of enable counts, so 1 gives bypass
// 0, while 0 or 2 gives bypass 1. The width is written in either case.
int static_config_fbcraw_single(uint32_t width, fbcraw_cfg_t *cfg, uint32_t enable)
{
    NULL_CHECK(cfg == nullptr);
    cfg->to_use = 1;
    cfg->bypass.to_use = 1;
    cfg->bypass.bypass = 1u - (enable & 1u);
    cfg->config.to_use = 1;
    cfg->config.cfg[0] = 0;
    cfg->config.cfg[1] = 0;
    cfg->config.cfg[2] = 0;
    // Holds the index of the last column, 3999 for a width of 4000. The subtraction is unsigned,
    // so the width must not be 0.
    cfg->config.cfg[3] = width - 1u;
    cfg->config.cfg[4] = FBC_WORD_A;
    cfg->config.cfg[5] = FBC_WORD_B;
    return 0;
}

// Counterpart of static_config_fbcraw_single for reading raw data back, with the same enable rule.
// The last column goes into word 2 here, not word 3, so the two layouts must not be swapped.
int static_config_fbdraw_single(uint32_t width, fbdraw_cfg_t *cfg, uint32_t enable)
{
    NULL_CHECK(cfg == nullptr);
    cfg->to_use = 1;
    cfg->bypass.to_use = 1;
    cfg->bypass.bypass = 1u - (enable & 1u);
    cfg->config.to_use = 1;
    cfg->config.cfg[0] = 0;
    cfg->config.cfg[1] = 0;
    cfg->config.cfg[2] = width - 1u;
    return 0;
}

// The YUV pair is written bypassed whatever `enable` says: the history
// path switches it on per frame (the TNR decision and the back end's end of
// frame), never the static configuration.
int static_config_fbcyuv_single(uint32_t width, fbcyuv_cfg_t *cfg, uint32_t enable)
{
    (void)enable;
    NULL_CHECK(cfg == nullptr);
    cfg->to_use = 1;
    cfg->bypass.to_use = 1;
    cfg->bypass.bypass = 1;
    cfg->config.to_use = 1;
    // In the YUV entries the last column comes first, in word 0, unlike in the raw ones.
    cfg->config.cfg[0] = width - 1u;
    cfg->config.cfg[1] = FBC_WORD_A;
    cfg->config.cfg[2] = FBCYUV_WORD_C;
    cfg->config.cfg[3] = FBC_WORD_B;
    return 0;
}

// stream_size is passed through unchanged to word 1. The width should equal the one given to
// static_config_fbcyuv_single, since this side reads back what that side wrote.
int static_config_fbdyuv_single(uint32_t width, fbdyuv_cfg_t *cfg, uint32_t enable, uint32_t stream_size)
{
    (void)enable;
    NULL_CHECK(cfg == nullptr);
    cfg->to_use = 1;
    cfg->bypass.to_use = 1;
    cfg->bypass.bypass = 1;
    cfg->config.to_use = 1;
    cfg->config.cfg[0] = width - 1u;
    cfg->config.cfg[1] = stream_size;
    return 0;
}

// Needs both the flag and a front end crop wider than the limit: 8192 columns give false, 8193
// give true. Only the crop of index 0 is looked at. priv must not be null and cam_id must be in
// range, because neither is checked here.
bool static_config_fbcd_raw_on(const df_priv_t *priv, uint32_t cam_id)
{
    return g_flag[DF_FLAG_FBCDRAW] != 0 && priv->size_info[cam_id].fe_crop1_region[0].w > FBCD_RAW_MIN_WIDTH;
}

// reserved_build is both input and output of this step: on entry it may already ask for raw
// compression, and on return it tells whether an entry was set up with compression on.
int static_config_fbcd_raw_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    uint32_t pipe_id = 0;
    int ret = find_pipe(priv, req, &pipe_id, __func__);
    if (ret != 0) {
        return ret;
    }
    const df_size_t *s = &priv->size_info[req->cam_id];
    cfg_tab_t *t = blob->p_cfg_tab;
    // The test can only switch compression on. A 1 already stored by the caller stays when the
    // test is false.
    if (static_config_fbcd_raw_on(priv, req->cam_id)) {
        blob->reserved_build = 1;
    }
    // Copied before the switch, because the field is overwritten with the outcome at the end.
    const uint32_t fbcraw_enable = blob->reserved_build & 1u;
    const uint32_t w1 = s->cap_fe_out_size[PIPE_1].width;
    const uint32_t w2 = s->cap_fe_out_size[PIPE_2].width;
    // Stays 0 on every path that sets up no compression. With reserved_build at 1 and a DF_S1
    // preview request without raw ZSL, the encoder is bypassed and the field ends as 0.
    uint32_t used = 0;
    const bool offline = df_req_is_reprocess(req);

    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_S3:
        if (offline) {
            // The decoder entry belongs to PIPE_2, but the width is that of the PIPE_1 front end:
            // the raw data was written at w1 by the encoder in the ZSL branch below, and both
            // sides must agree.
            STEP_LOG(static_config_fbdraw_single(w1, &t->fbdraw_cfg[PIPE_2], fbcraw_enable),
                     "static_config_fbdraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_1].width, "
                     "&p_cfg_tab->fbdraw_cfg[DATAFLOW_BLOB_PIPE2],fbcraw_enable)");
            used = fbcraw_enable;
        } else if (carries(req, BO_RAW_ZSL)) {
            STEP_LOG(static_config_fbcraw_single(w1, &t->fbcraw_cfg[PIPE_1], fbcraw_enable),
                     "static_config_fbcraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_1].width, "
                     "&p_cfg_tab->fbcraw_cfg[DATAFLOW_BLOB_PIPE1],fbcraw_enable)");
            used = fbcraw_enable;
        } else if (df_req_has_prev_or_vid(req)) {
            // No raw stream is kept for this request, so the encoder is written with enable 0
            // whatever fbcraw_enable holds.
            STEP_LOG(static_config_fbcraw_single(w1, &t->fbcraw_cfg[PIPE_1], 0),
                     "static_config_fbcraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_1].width, "
                     "&p_cfg_tab->fbcraw_cfg[DATAFLOW_BLOB_PIPE1],0)");
        }
        break;
    case DF_M1:
        if (offline) {
            // Each half is read back at the width of the front end that wrote it, w1 for the left
            // and w2 for the right, through the same decoder entry.
            if (blob->right_half == 0) {
                STEP_LOG(static_config_fbdraw_single(w1, &t->fbdraw_cfg[PIPE_2], fbcraw_enable),
                         "static_config_fbdraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_1]."
                         "width, &p_cfg_tab->fbdraw_cfg[DATAFLOW_BLOB_PIPE2],fbcraw_enable)");
                used = fbcraw_enable;
            } else if (blob->right_half == 1) {
                STEP_LOG(static_config_fbdraw_single(w2, &t->fbdraw_cfg[PIPE_2], fbcraw_enable),
                         "static_config_fbdraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_2]."
                         "width, &p_cfg_tab->fbdraw_cfg[DATAFLOW_BLOB_PIPE2],fbcraw_enable)");
                used = fbcraw_enable;
            }
        } else {
            const bool zsl = carries(req, BO_RAW_ZSL);
            if (zsl || df_req_has_prev_or_vid(req)) {
                // Both encoders are switched together. Only a raw ZSL stream lets them compress;
                // preview or video alone gives 0, and used follows that value.
                const uint32_t en = zsl ? fbcraw_enable : 0u;
                STEP_LOG(static_config_fbcraw_single(w1, &t->fbcraw_cfg[PIPE_1], en),
                         "static_config_fbcraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_1]."
                         "width, &p_cfg_tab->fbcraw_cfg[DATAFLOW_BLOB_PIPE1],fbcraw_enable)");
                STEP_LOG(static_config_fbcraw_single(w2, &t->fbcraw_cfg[PIPE_2], en),
                         "static_config_fbcraw_single(p_df_priv->size_info[req->cam_id].cap_fe_out_size[PIPE_2]."
                         "width, &p_cfg_tab->fbcraw_cfg[DATAFLOW_BLOB_PIPE2],fbcraw_enable)");
                used = en;
            }
        }
        break;
    default:
        // The remaining known types write no entry and leave used at 0. This relies on DF_T3 being
        // the highest known value; a higher one returns before reserved_build is updated.
        if (priv->type > DF_T3) {
            return type_not_exist(__func__);
        }
        break;
    }
    blob->reserved_build = used;
    return 0;
}

// Sets up the encoder and decoder entries of the back end history. The table is used as having one
// of each, not one per pipe, so the switch below only answers whether to write them.
int static_config_fbcd_yuv_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    uint32_t pipe_id = 0;
    int ret = find_pipe(priv, req, &pipe_id, __func__);
    if (ret != 0) {
        return ret;
    }
    bool configure = false;
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_S3:
    case DF_M1:
        // For these types a request without preview or video, such as a pure capture, leaves the
        // pair untouched.
        configure = df_req_has_prev_or_vid(req);
        break;
    case DF_D1:
        // Written for every request of this type, whatever streams it carries.
        configure = true;
        break;
    default:
        if (priv->type > DF_T3) {
            return type_not_exist(__func__);
        }
        break;
    }
    if (configure) {
        cfg_tab_t *t = blob->p_cfg_tab;
        // The history has the size of the preview back end work area, and the same width goes to
        // both the writing and the reading side.
        const uint32_t yuv_width = priv->size_info[req->cam_id].prev_be_work_size.width;
        STEP_LOG(static_config_fbcyuv_single(yuv_width, &t->fbcyuv_cfg, 0),
                 "static_config_fbcyuv_single(yuv_width, &p_cfg_tab->fbcyuv_cfg, 0)");
        STEP_LOG(static_config_fbdyuv_single(yuv_width, &t->fbdyuv_cfg, 0, priv->fbcdyuv_stream_size),
                 "static_config_fbdyuv_single(yuv_width, &p_cfg_tab->fbdyuv_cfg, 0, p_df_priv->fbcdyuv_stream_size)");
    }
    return 0;
}

// ---- scalers -------------------------------------------------------------------------------------------
int static_config_scaler_bypass(scaler_cfg_t *cfg)
{
    // Only the two bypass flags are set. Crop, output size and factors keep their earlier values,
    // so static_config_scaler_single has to write them all again when the scaler is used.
    NULL_CHECK(cfg == nullptr);
    cfg->to_use = 1;
    cfg->hbypass = 1;
    cfg->vbypass = 1;
    return 0;
}

int static_config_scaler_single(scaler_cfg_t *cfg, crop_region_f_t crop, float hinc, float vinc, df_dim_t out,
                                uint32_t format)
{
    NULL_CHECK(cfg == nullptr);
    // The log takes integers, so each float is split into its whole part and its thousandths: 1.5
    // is passed as 1 and 500.
    ISP_LOGD(DF_TAG,
             "yuv w = %d, h = %d...hinc = %d.%d, vinc = %d.%d...crop region x = %d.%d, y = %d.%d, w = %d.%d, "
             "h = %d.%d\n",
             (int)out.width, (int)out.height, dfs_f_int(hinc), dfs_f_milli(hinc), dfs_f_int(vinc), dfs_f_milli(vinc),
             dfs_f_int(crop.x), dfs_f_milli(crop.x), dfs_f_int(crop.y), dfs_f_milli(crop.y), dfs_f_int(crop.w),
             dfs_f_milli(crop.w), dfs_f_int(crop.h), dfs_f_milli(crop.h));
    // These fields are set before the format is known to be accepted. After a -1 the entry is
    // enabled but still has its old crop and factors, so the caller must give up on the table.
    cfg->to_use = 1;
    cfg->hbypass = 0;
    cfg->vbypass = 0;
    // Formats 5 and 10 share one setting. Anything other than 4, 5, 6 or 10 is refused, which
    // makes the whole scaler step fail.
    switch (format) {
    case 4:
        cfg->yuv422_420 = 0;
        break;
    case 5:
    case 10:
        cfg->yuv422_420 = 1;
        break;
    case 6:
        cfg->yuv422_420 = 3;
        break;
    default:
        ISP_LOGE(DF_TAG, "p_cfg_tab_scaler format not exist,failed\n");
        return -1;
    }
    // Only the origin of the crop reaches the entry; its width and height serve the log line
    // alone.
    cfg->crop_x = crop.x;
    cfg->crop_y = crop.y;
    cfg->out_width = (float)out.width;
    cfg->out_height = (float)out.height;
    cfg->hfactor = hinc;
    cfg->vfactor = vinc;
    return 0;
}

// Assigns the preview, video and capture outputs to the four scaler entries according to type and
// request. Bypasses are written before real settings, so that a scaler whose stream is absent does
// not keep the previous configuration.
int static_config_scaler_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    uint32_t pipe_id = 0;
    int ret = find_pipe(priv, req, &pipe_id, __func__);
    if (ret != 0) {
        return ret;
    }
    const df_size_t *s = &priv->size_info[req->cam_id];
    const stream_cfg_t *sc = priv->stream_cfg[req->cam_id];
    scaler_cfg_t *sca = blob->p_cfg_tab->scaler_cfg;
    const bool offline = df_req_is_reprocess(req);
    // The three formats are read even if the request lacks the stream; they matter only once a
    // scaler for that stream is set up.
    const uint32_t fmt_pre = sc[BO_YUV_PRE].format;
    const uint32_t fmt_vid = sc[BO_YUV_VID].format;
    const uint32_t fmt_cap = sc[BO_YUV_CAP].format;

// These helpers use the locals sca, s, sc and req of this function and can return from it, hence
// the #undef lines after the switch.
#define SC_BYPASS(idx, text) STEP_RETURN(static_config_scaler_bypass(&sca[idx]), text)
#define SC_PREVIEW(idx, text)                                                                                  \
    STEP_RETURN(static_config_scaler_single(&sca[idx], s->prev_yuvsc_crop_region, s->yuvsc4p_hinc,             \
                                            s->yuvsc4p_vinc, s->preview_yuv, fmt_pre),                         \
                text)
#define SC_VIDEO(idx, text)                                                                                    \
    STEP_RETURN(static_config_scaler_single(&sca[idx], s->video_yuvsc_crop_region, s->yuvsc4v_hinc,            \
                                            s->yuvsc4v_vinc, s->video_yuv, fmt_vid),                           \
                text)
// The output size is a separate argument because a whole capture uses capture_yuv, whereas one
// half of a split capture uses that half's own size.
#define SC_CAPTURE(idx, side, size, text)                                                                      \
    STEP_RETURN(static_config_scaler_single(&sca[idx], s->cap_yuvsc_##side##_crop_region,                      \
                                            s->yuvsc4c_##side##_hinc, s->yuvsc4c_##side##_vinc, size, fmt_cap), \
                text)
// The online case shared by DF_S1, DF_S2 and DF_M1.
#define SC_ONLINE()                                                                                            \
    do {                                                                                                       \
        SC_BYPASS(SCALER_2_1, "static_config_scaler_bypass(&p_cfg_tab->scaler_cfg[SCALER_2_1])");              \
        SC_BYPASS(SCALER_2_2, "static_config_scaler_bypass(&p_cfg_tab->scaler_cfg[SCALER_2_2])");              \
        SC_BYPASS(SCALER_1_1, "static_config_scaler_bypass(&p_cfg_tab->scaler_cfg[SCALER_1_1])");              \
        if (carries(req, BO_YUV_PRE)) {                                                                        \
            SC_PREVIEW(SCALER_2_1, "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_2_1], "          \
                                   "p_df_size->prev_yuvsc_crop_region, p_df_size->yuvsc4p_hinc, "              \
                                   "p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, format)");                \
        }                                                                                                      \
        if (carries(req, BO_YUV_VID)) {                                                                        \
            SC_VIDEO(SCALER_2_2, "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_2_2], "            \
                                 "p_df_size->video_yuvsc_crop_region, p_df_size->yuvsc4v_hinc, "               \
                                 "p_df_size->yuvsc4v_vinc, p_df_size->video_yuv, format)");                    \
        }                                                                                                      \
    } while (0)

    switch (priv->type) {
    case DF_S1:
        if (offline) {
            // A reprocess request writes SCALER_1_2 only; the other three entries are not touched.
            SC_CAPTURE(SCALER_1_2, left, s->capture_yuv,
                       "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_1_2], "
                       "p_df_size->cap_yuvsc_left_crop_region, p_df_size->yuvsc4c_left_hinc, "
                       "p_df_size->yuvsc4c_left_vinc, p_df_size->capture_yuv, format)");
        } else {
            // Bypasses three scalers, then sets up those whose stream is present. A request with
            // preview only ends with SCALER_2_1 active and SCALER_2_2 and SCALER_1_1 bypassed.
            SC_ONLINE();
        }
        break;
    case DF_S2:
        SC_ONLINE();
        break;
    case DF_S3:
        // Done for every request of this type, so the capture stream of the camera must have an
        // accepted format or the step fails.
        SC_CAPTURE(SCALER_1_2, left, s->capture_yuv,
                   "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_1_2], "
                   "p_df_size->cap_yuvsc_left_crop_region, p_df_size->yuvsc4c_left_hinc, "
                   "p_df_size->yuvsc4c_left_vinc, p_df_size->capture_yuv, format)");
        break;
    case DF_M1:
        if (offline) {
            // Each half has its own crop, factors and output size, and both use SCALER_1_2, in
            // line with the single back end entry of the split capture.
            if (blob->right_half == 0) {
                SC_CAPTURE(SCALER_1_2, left, s->be_out_left_size,
                           "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_1_2], "
                           "p_df_size->cap_yuvsc_left_crop_region, p_df_size->yuvsc4c_left_hinc, "
                           "p_df_size->yuvsc4c_left_vinc, p_df_size->be_out_left_size, format)");
            } else {
                SC_CAPTURE(SCALER_1_2, right, s->be_out_right_size,
                           "static_config_scaler_single(&p_cfg_tab->scaler_cfg[SCALER_1_2], "
                           "p_df_size->cap_yuvsc_right_crop_region, p_df_size->yuvsc4c_right_hinc, "
                           "p_df_size->yuvsc4c_right_vinc, p_df_size->be_out_right_size, format)");
            }
        } else {
            SC_ONLINE();
        }
        break;
    case DF_D1: {
        // Each pipe has its own pair: pipe 0 works with SCALER_1_1 and SCALER_2_1, the other with
        // SCALER_1_2 and SCALER_2_2. Two cameras on different pipes therefore never write the same
        // scaler.
        const uint32_t scaler_index_cap = pipe_id == 0 ? SCALER_1_1 : SCALER_1_2;
        const uint32_t scaler_index_pre = pipe_id == 0 ? SCALER_2_1 : SCALER_2_2;
        // Both scalers of the pair start bypassed; the writes below switch on those that are
        // needed.
        SC_BYPASS(scaler_index_cap, "static_config_scaler_bypass(&p_cfg_tab->scaler_cfg[scaler_index_cap])");
        SC_BYPASS(scaler_index_pre, "static_config_scaler_bypass(&p_cfg_tab->scaler_cfg[scaler_index_pre])");
        if (offline) {
            SC_CAPTURE(scaler_index_cap, left, s->capture_yuv,
                       "static_config_scaler_single(&p_cfg_tab->scaler_cfg[scaler_index_cap], "
                       "p_df_size->cap_yuvsc_left_crop_region, p_df_size->yuvsc4c_left_hinc, "
                       "p_df_size->yuvsc4c_left_vinc, p_df_size->capture_yuv, format)");
        } else {
            if (carries(req, BO_YUV_PRE)) {
                SC_PREVIEW(scaler_index_pre, "static_config_scaler_single(&p_cfg_tab->scaler_cfg[scaler_index_pre], "
                                             "p_df_size->prev_yuvsc_crop_region, p_df_size->yuvsc4p_hinc, "
                                             "p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, format)");
            }
            if (carries(req, BO_YUV_VID)) {
                // Video takes the capture scaler of the pair, as the other one is reserved for
                // preview. This cannot clash with a capture, because the offline branch excludes
                // this one.
                SC_VIDEO(scaler_index_cap, "static_config_scaler_single(&p_cfg_tab->scaler_cfg[scaler_index_cap], "
                                           "p_df_size->video_yuvsc_crop_region, p_df_size->yuvsc4v_hinc, "
                                           "p_df_size->yuvsc4v_vinc, p_df_size->video_yuv, format)");
            }
        }
        break;
    }
    default:
        if (priv->type > DF_T3) {
            return type_not_exist(__func__);
        }
        break;
    }
#undef SC_BYPASS
#undef SC_PREVIEW
#undef SC_VIDEO
#undef SC_CAPTURE
#undef SC_ONLINE
    return 0;
}

// ---- the whole request ---------------------------------------------------------------------------------
int dataflow_static_config_all(dataflow_t *df, const req_request_t *req, dataflow_blob_t *blob)
{
    // A null df becomes a null priv, so the single check below covers both.
    df_priv_t *priv = df != nullptr ? (df_priv_t *)df->p_priv : nullptr;
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    // The steps write different entries and stop at the first error, leaving the earlier ones in
    // place. reserved_build has its final value only after the raw compression step has run.
    STEP_RETURN(static_config_fe_all(priv, req, blob->p_cfg_tab),
                "static_config_fe_all(p_df_priv, p_req, p_blob->p_cfg_tab)");
    STEP_RETURN(static_config_be_all(priv, req, blob), "static_config_be_all(p_df_priv, p_req, p_blob)");
    STEP_RETURN(static_config_fbcd_raw_all(priv, req, blob), "static_config_fbcd_raw_all(p_df_priv, p_req, p_blob)");
    STEP_RETURN(static_config_fbcd_yuv_all(priv, req, blob), "static_config_fbcd_yuv_all(p_df_priv, p_req, p_blob)");
    STEP_RETURN(static_config_scaler_all(priv, req, blob), "static_config_scaler_all(p_df_priv, p_req, p_blob)");
    return 0;
}

// ---- face detection ------------------------------------------------------------------------------------
#define FD_IMG_W 640u
#define FD_IMG_H 480u

// Prepares the engine's own table and the record inside the blob's table. A missing engine is not
// an error: the function returns 0 with p_fd_cfg null, and that pointer is how a later user can
// tell.
int dataflow_static_config_fd(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    NULL_CHECK(priv == nullptr || req == nullptr || blob == nullptr || blob->p_cfg_tab == nullptr);
    // This camera gets no face detection in DF_D1. The return comes before p_fd_cfg is assigned,
    // so the field keeps its earlier value.
    if (priv->type == DF_D1 && req->cam_id == 2) {
        return 0;
    }
    hw_modules_t *h = get_hardware_modules();
    fd_dev_t *fd = h != nullptr ? h->fd_dev : nullptr;
    // Every link from the module list down to the get_cfg_tab operation is tested, because any of
    // them may be absent.
    cfg_tab_fd_t *cfg = fd != nullptr && fd->ops != nullptr && fd->ops->get_cfg_tab != nullptr
                            ? fd->ops->get_cfg_tab(fd)
                            : nullptr;
    // Stored before the null test on purpose of order: a missing table also clears a pointer left
    // from an earlier request.
    blob->p_fd_cfg = cfg;
    if (cfg == nullptr) {
        return 0;
    }
    // Words 1 to 7, 12 and 13 of the engine's job record.
    cfg->img_w = FD_IMG_W;
    cfg->img_h = FD_IMG_H;
    cfg->user = req->cam_id;
    const uint32_t ctrl[4] = {10, 42, 52, 26};
    // Copies 16 bytes, so ctrl.value must have room for at least four words.
    memcpy(cfg->settings.ctrl.value, ctrl, sizeof(ctrl));
    cfg->settings.area.value[2] = 0;
    cfg->settings.area.value[3] = 0;
    // Words 9 to 12 and 15 of the record, counted from 1.
    uint32_t *fdw = blob->p_cfg_tab->fd_record;
    // The index is one less than the word number: word 9 is fdw[8] and word 15 is fdw[14]. Words
    // 13 and 14 are not written.
    fdw[8] = 8;
    fdw[9] = 3;
    fdw[10] = 0;
    fdw[11] = 0;
    fdw[14] = 7;
    return 0;
}

// ---- ISP core reset ------------------------------------------------------------------------------------
#define SMMU_RESET_REG (DF_ISP_SMMU_BASE + 0x008u)
#define SMMU_RESET_REQ 2u
#define SMMU_RESET_IDLE 0x4u
#define ISPCORE_RESET_REG (DF_ISPCORE_CTRL_BASE + 0x004u)
#define ISPCORE_RESET_ON 0x100u
// Both completion waits give up after this many polls, 10 us apart (20 ms):
// the CVDR and the SMMU finish within microseconds when they work at all.
#define ISPCORE_RESET_POLLS 2000u
#define ISPCORE_RESET_POLL_US 10u

// Resets in three stages: the CVDR, then the SMMU, then a pulse on the ISP core. Each stage must
// report completion before the next begins, so on any failure the core's reset register is not
// touched and -1 is returned. The function blocks by polling, for up to about 40 ms of waits plus
// 2 ms.
int dataflow_ispcore_reset(void)
{
    hw_modules_t *h = get_hardware_modules();
    cvdr_dev_t *cvdr = h != nullptr ? h->cvdr_dev : nullptr;
    const cvdr_ops_t *ops = cvdr != nullptr ? cvdr->ops : nullptr;
    // The conditions are tested from left to right, so the trigger is called only when the device,
    // its table and the operation exist. A missing operation and a failed call end the same way.
    if (ops == nullptr || ops->set_reset_trigger == nullptr || ops->set_reset_trigger(cvdr) != 0) {
        ISP_LOGE(DF_TAG, "set_reset_trigger fail!\n");
        return -1;
    }
    // Starts at 0, which counts as not finished; only the value 1 ends the wait.
    uint32_t result = 0;
    uint32_t polls = 0;
    for (;;) {
        if (ops->get_reset_result == nullptr || ops->get_reset_result(cvdr, &result) != 0) {
            ISP_LOGE(DF_TAG, "get_reset_result fail!\n");
            return -1;
        }
        if (result == 1) {
            break;
        }
        // Counts unsuccessful reads: the 2000th gives up, after 1999 pauses of 10 us.
        if (++polls >= ISPCORE_RESET_POLLS) {
            ISP_LOGE(DF_TAG, "get_reset_result timeout!\n");
            return -1;
        }
        (void)os_udelay(ISPCORE_RESET_POLL_US);
    }

    hw_reg_write32(SMMU_RESET_REG, SMMU_RESET_REQ);
    // The same register takes the request and reports completion: the wait ends once bit 0x4 reads
    // as set. polls starts again from 0, so this stage has its full time whatever the first one
    // used.
    for (polls = 0; (hw_reg_read32(SMMU_RESET_REG) & SMMU_RESET_IDLE) == 0; polls++) {
        ISP_LOGD(DF_TAG, "SMMU BUSY!\n");
        if (polls + 1 >= ISPCORE_RESET_POLLS) {
            ISP_LOGE(DF_TAG, "SMMU reset timeout!\n");
            // The request is withdrawn on timeout as well, so that it does not stay set after the
            // failure.
            hw_reg_write32(SMMU_RESET_REG, 0);
            return -1;
        }
        (void)os_udelay(ISPCORE_RESET_POLL_US);
    }
    // The SMMU request must be cleared before the core is pulsed.
    hw_reg_write32(SMMU_RESET_REG, 0);
    hw_reg_write32(ISPCORE_RESET_REG, ISPCORE_RESET_ON);
    (void)os_mdelay(1);
    // The reset is held for 1 ms before this release, and another 1 ms passes before returning, so
    // the caller does not reach the core right at the edge.
    hw_reg_write32(ISPCORE_RESET_REG, 0);
    (void)os_mdelay(1);
    return 0;
}
