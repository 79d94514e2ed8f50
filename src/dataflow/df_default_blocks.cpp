// The default block tables of a use case pushed through the block drivers:
// front ends and back ends get a whole default table built in a temporary
// block, the compression units are put in bypass, the scalers get a bypass
// entry (or the DF_T2 split) and the ISP subsystem's size registers.
#include <cstring>

#include "dataflow/dataflow_memmap.h"
#include "dataflow/df_default.h"
#include "dataflow/df_default_tab.h"
#include "dataflow/df_dma.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_size_log.h"
#include "msg/hw_modules.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/arch/hw_io.h"

// Pushes start-up settings into the hardware blocks of a camera use case, choosing blocks and
// sizes by the use case type in the private state. Most stages find the camera's pipe, let a
// builder fill a temporary heap entry, hand it to the block driver and free it; compression units
// are just bypassed. For DF_T2 the front-end stage must run first, because it stores the two tile
// widths in fe_in_w that the back-end and scaler stages read. A failed front-end table is logged
// and passed over, while the other stages stop at their first failed step.
#define DF_TAG "dataflow_config"

static hw_modules_t *hw(void)
{
    return get_hardware_modules();
}

// The device structs carry their operation table as an untyped pointer, so the caller has to name
// the OPS type that belongs to the block; a wrong one compiles and then calls through the wrong
// slots.
template <typename OPS> static const OPS *dev_ops(const void *dev_ops_ptr)
{
    return static_cast<const OPS *>(dev_ops_ptr);
}

// ---- front ends ----------------------------------------------------------------------------------------
static isp_aggregate_dev *fe_dev(uint32_t pipe)
{
    // A missing module table and an out-of-range pipe both give null, so callers need one null
    // test before they touch the operations.
    return hw() != nullptr && pipe < PIPE_NUM ? hw()->fe_dev[pipe] : nullptr;
}

static isp_aggregate_dev *be_dev(uint32_t pipe)
{
    return hw() != nullptr && pipe < PIPE_NUM ? hw()->be_dev[pipe] : nullptr;
}

// Pushes a filled front-end table and frees it; the table came from os_malloc.
// `func` is the default set-up step that logs.
static int fe_push_and_free(uint32_t pipe, cfg_tab_fe_t *t, const char *func)
{
    isp_aggregate_dev *dev = fe_dev(pipe);
    const front_end_ops *ops = dev != nullptr ? dev_ops<front_end_ops>(dev->ops) : nullptr;
    // A missing device, table or do_config entry counts as result 1, so it takes the same path as
    // a driver failure and the table is still freed.
    int ret = ops != nullptr && ops->do_config != nullptr ? ops->do_config(dev, t) : 1;
    if (ret != 0) {
        ISP_LOGE_AT(DF_TAG, func, "fe do_config fail!\n");
        (void)os_free(t);
        return -1;
    }
    // The driver has already accepted the table here, so -1 from this branch means the hardware
    // was configured but the memory was not given back.
    if (os_free(t) != 0) {
        ISP_LOGE_AT(DF_TAG, func, "fail to free p_cfg_tab_fe!\n");
        return -1;
    }
    return 0;
}

// Returns a cleared heap table that the caller owns and must pass to fe_push_and_free, or null
// when memory runs out. It also runs the driver's init_config, which therefore comes before every
// do_config of a front-end default.
static cfg_tab_fe_t *fe_table_alloc(uint32_t pipe, const char *func)
{
    cfg_tab_fe_t *t = (cfg_tab_fe_t *)os_malloc(sizeof(cfg_tab_fe_t));
    if (t == nullptr) {
        ISP_LOGE_AT(DF_TAG, func, "fail to malloc p_cfg_tab_fe!\n");
        return nullptr;
    }
    // The table builders write just some of the fields; zeroing first keeps heap leftovers from
    // reaching the driver as settings or to_use flags.
    memset(t, 0, sizeof(*t));
    (void)clear_front_end_table(t);
    isp_aggregate_dev *dev = fe_dev(pipe);
    const front_end_ops *ops = dev != nullptr ? dev_ops<front_end_ops>(dev->ops) : nullptr;
    // An init failure is logged but the table is still returned. With no device at all, the later
    // push fails and reports -1, so the caller still learns of that case.
    if (ops == nullptr || ops->init_config == nullptr || ops->init_config(dev) != 0) {
        ISP_LOGE_AT(DF_TAG, func, "front_end[%d] init config error\n", (int)pipe);
    }
    return t;
}

// Front-end default for types whose crop, work and scaling sizes were computed beforehand in
// df_size_t.
int default_config_fe_single(uint32_t pipe, const df_size_t *size, uint32_t bayer)
{
    // The pipe has to be checked before the table is built, since df_default_fe_table uses it as
    // an index into the per-pipe size arrays without a test of its own.
    if (size == nullptr || pipe >= PIPE_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    cfg_tab_fe_t *t = fe_table_alloc(pipe, __func__);
    if (t == nullptr) {
        return -1;
    }
    df_default_fe_table(t, size, pipe, bayer);
    return fe_push_and_free(pipe, t, __func__);
}

// Variant that takes plain sizes instead of df_size_t: the full sensor_w by sensor_h frame is let
// through, and the bas sizes serve as divisors for the scaling step. Equal sensor and bas sizes,
// as passed by default_config_fe_all, give a step of exactly 1.
int default_config_t2_fe_single(uint32_t pipe, uint32_t sensor_w, uint32_t sensor_h, uint32_t bas_w, uint32_t bas_h,
                                uint32_t bayer)
{
    if (pipe >= PIPE_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    cfg_tab_fe_t *t = fe_table_alloc(pipe, __func__);
    if (t == nullptr) {
        return -1;
    }
    df_default_t2_fe_table(t, sensor_w, sensor_h, bas_w, bas_h, bayer);
    return fe_push_and_free(pipe, t, __func__);
}

#define FE_CALL(expr)                           \
    do {                                        \
        if ((expr) != 0) {                      \
            ISP_LOG_FAILED(DF_TAG, #expr);      \
        }                                       \
    } while (0)

// Returns nonzero for a null state, a camera without a pipe or an unknown type. A front-end table
// that fails to go through is logged and the result stays 0, so callers can't detect that from the
// return value.
int default_config_fe_all(uint32_t cam_id, df_priv_t *df)
{
    if (df == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t pipe_id = 0;
    // Id 3, the owner word of a free pipe, would find that pipe and read the
    // camera records past their three entries: it owns no pipe.
    int ret = cam_id < DF_CAM_NUM ? cam_id_to_pipeline(cam_id, df, &pipe_id) : -1;
    // This lookup is required for every type, even those that use fixed pipes or do no front-end
    // work below.
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const df_size_t *size = &df->size_info[cam_id];
    const df_sensor_info_t *si = &df->sensor_info[cam_id];
    const uint32_t bayer = si->bayer;
    // The call texts below are the log's: they name the original expressions.
    switch (df->type) {
    // These types use one front end, the one on the pipe the camera owns, with the sizes computed
    // for that pipe.
    case DF_S1:
    case DF_S2:
    case DF_S3:
    case DF_D1:
        if (default_config_fe_single(pipe_id, size, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_fe_single(cam_id, pipe_id, p_df_size, bayer_pat)");
        }
        break;
    // One camera feeds both front ends here. The same df_size_t is passed twice, and the pipe
    // number picks each side's own crop and work size from it.
    case DF_M1:
        if (default_config_fe_single(PIPE_1, size, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_fe_single(cam_id, PIPE_1, p_df_size, bayer_pat)");
        }
        if (default_config_fe_single(PIPE_2, size, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_fe_single(cam_id, PIPE_2, p_df_size, bayer_pat)");
        }
        break;
    case DF_T2:
        // Stores the tile widths in the shared state, where default_config_be_all and
        // default_config_scaler_all read them later without recomputing. For a sensor width of
        // 4608 both tiles become 2368, together 128 more than the sensor because the tiles
        // overlap.
        df_t2_fe_in_w(si->width, df->fe_in_w);
        if (default_config_t2_fe_single(0, df->fe_in_w[0], si->height, df->fe_in_w[0], si->height, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_t2_fe_single(0, p_df_priv->fe_in_w[0], "
                                   "p_df_priv->sensor_info[cam_id].height, p_df_priv->fe_in_w[0], "
                                   "p_df_priv->sensor_info[cam_id].height, bayer_pat)");
        }
        if (default_config_t2_fe_single(1, df->fe_in_w[1], si->height, df->fe_in_w[1], si->height, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_t2_fe_single(1, p_df_priv->fe_in_w[1], "
                                   "p_df_priv->sensor_info[cam_id].height, p_df_priv->fe_in_w[1], "
                                   "p_df_priv->sensor_info[cam_id].height, bayer_pat)");
        }
        break;
    // The whole frame goes through the camera's own pipe, so no tile widths are needed and fe_in_w
    // is left alone.
    case DF_T3:
        if (default_config_t2_fe_single(pipe_id, si->width, si->height, si->width, si->height, bayer) != 0) {
            ISP_LOG_FAILED(DF_TAG, "default_config_t2_fe_single(pipe_id, p_df_priv->sensor_info[cam_id].width, "
                                   "p_df_priv->sensor_info[cam_id].height, p_df_priv->sensor_info[cam_id].width, "
                                   "p_df_priv->sensor_info[cam_id].height, bayer_pat)");
        }
        break;
    // Valid types with no front-end default to push. They are listed so that they return 0 instead
    // of falling into the error below.
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
    // Reached after logged push failures as well, so 0 means the type was handled, not that each
    // table was accepted.
    return 0;
}

// ---- back ends -----------------------------------------------------------------------------------------
// Builds, pushes and frees a back-end table for the step `func`.
static int be_push(uint32_t pipe, df_dim_t work, crop_region_t crop2, uint32_t bayer, const char *func)
{
    // Checked before the allocation, so this exit has nothing to free.
    if (pipe >= PIPE_NUM) {
        ISP_LOGE_AT(DF_TAG, func, "fail, pipe_index invalid!\n");
        return -1;
    }
    cfg_tab_be_t *t = (cfg_tab_be_t *)os_malloc(sizeof(cfg_tab_be_t));
    if (t == nullptr) {
        ISP_LOGE_AT(DF_TAG, func, "fail to malloc cfg_tab_be_t!\n");
        return -1;
    }
    // Cleared first because df_default_be_table leaves many fields untouched, and they must reach
    // the driver as a cleared table holds them.
    memset(t, 0, sizeof(*t));
    (void)clear_back_end_table(t);
    df_default_be_table(t, work, crop2, bayer);
    isp_aggregate_dev *dev = be_dev(pipe);
    const back_end_ops *ops = dev != nullptr ? dev_ops<back_end_ops>(dev->ops) : nullptr;
    // The tests run left to right, so do_config is called only when both the table and the entry
    // exist. All three failures share the branch that frees the table.
    if (ops == nullptr || ops->do_config == nullptr || ops->do_config(dev, t) != 0) {
        ISP_LOGE_AT(DF_TAG, func, "be do_config fail!\n");
        (void)os_free(t);
        return -1;
    }
    if (os_free(t) != 0) {
        ISP_LOGE_AT(DF_TAG, func, "fail to free cfg_tab_be_t!\n");
        return -1;
    }
    return 0;
}

// Passes its own __func__ down so that log lines from the shared helper carry the name of the step
// that asked for the push.
int default_config_be_single(uint32_t pipe, df_dim_t work, crop_region_t crop2, uint32_t bayer)
{
    return be_push(pipe, work, crop2, bayer, __func__);
}

int default_config_t2_be_single(uint32_t pipe, uint32_t w, uint32_t h, uint32_t bayer)
{
    // The second crop starts at the origin and spans the full working size, so this variant cuts
    // nothing in the back end.
    return be_push(pipe, df_dim_t{w, h}, crop_region_t{0, 0, w, h}, bayer, __func__);
}

// Returns from the enclosing function on the first failure, so steps after it are skipped while
// tables already pushed stay in the hardware. The log text is passed separately because it differs
// from the expression really evaluated.
#define BE_STEP(expr, text)                    \
    do {                                       \
        int be_ret_ = (expr);                  \
        if (be_ret_ != 0) {                    \
            ISP_LOG_FAILED(DF_TAG, text);      \
            return be_ret_;                    \
        }                                      \
    } while (0)

// Unlike the front-end stage, a failed push ends this one and its code is returned. Types without
// a case push nothing and return 0.
int default_config_be_all(const usecase_cfg_t *use_cfg, df_priv_t *df)
{
    if (use_cfg == nullptr || df == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const uint32_t cam_id = use_cfg->cam_id;
    uint32_t pipe_id = 0;
    // Id 3 owns no pipe (see default_config_fe_all).
    int ret = cam_id < DF_CAM_NUM ? cam_id_to_pipeline(cam_id, df, &pipe_id) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const df_size_t *s = &df->size_info[cam_id];
    const df_sensor_info_t *si = &df->sensor_info[cam_id];
    const uint32_t bayer = si->bayer;
    switch (df->type) {
    // Two back ends run side by side: preview sizes on PIPE_1 and the left capture sizes on
    // PIPE_2. DF_S2 keeps just the first and DF_S3 just the second.
    case DF_S1:
        BE_STEP(default_config_be_single(PIPE_1, s->prev_be_work_size, s->prev_crop2_region, bayer),
                "default_config_be_single(PIPE_1, p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                "bayer_pat)");
        BE_STEP(default_config_be_single(PIPE_2, s->be_work_left_size, s->cap_left_crop2_region, bayer),
                "default_config_be_single(PIPE_2, p_df_size->be_work_left_size, p_df_size->cap_left_crop2_region, "
                "bayer_pat)");
        break;
    case DF_S2:
        BE_STEP(default_config_be_single(PIPE_1, s->prev_be_work_size, s->prev_crop2_region, bayer),
                "default_config_be_single(PIPE_1, p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                "bayer_pat)");
        break;
    case DF_S3:
        BE_STEP(default_config_be_single(PIPE_2, s->be_work_left_size, s->cap_left_crop2_region, bayer),
                "default_config_be_single(PIPE_2, p_df_size->be_work_left_size, p_df_size->cap_left_crop2_region, "
                "bayer_pat)");
        break;
    // PIPE_2 takes the right-hand capture sizes here, not the left-hand ones used by DF_S1 and
    // DF_S3.
    case DF_M1:
        BE_STEP(default_config_be_single(PIPE_1, s->prev_be_work_size, s->prev_crop2_region, bayer),
                "default_config_be_single(PIPE_1, p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                "bayer_pat)");
        BE_STEP(default_config_be_single(PIPE_2, s->be_work_right_size, s->cap_right_crop2_region, bayer),
                "default_config_be_single(PIPE_2, p_df_size->be_work_right_size, p_df_size->cap_right_crop2_region, "
                "bayer_pat)");
        break;
    // The pipe comes from the camera lookup, so each camera of this type sets up its own back end,
    // with preview sizes.
    case DF_D1:
        BE_STEP(default_config_be_single(pipe_id, s->prev_be_work_size, s->prev_crop2_region, bayer),
                "default_config_be_single(pipe_id, p_df_size->prev_be_work_size, p_df_size->prev_crop2_region, "
                "bayer_pat)");
        break;
    case DF_T2: {
        // The height comes from the capture stream of the use case passed in, whereas the widths
        // are the tile widths left in the shared state. They are meaningful only after
        // default_config_fe_all has run for the same DF_T2 state.
        const uint32_t cap_h = use_cfg->stream_cfg[BO_YUV_CAP].height;
        const uint32_t be_w[PIPE_NUM] = {df->fe_in_w[0], df->fe_in_w[1]};
        const uint32_t be_h[PIPE_NUM] = {cap_h, cap_h};
        ISP_LOGD(DF_TAG, "be_w[0] = %d, be_h[0] = %d, be_w[1] = %d, be_h[1] = %d\n", (int)be_w[0], (int)be_h[0],
                 (int)be_w[1], (int)be_h[1]);
        BE_STEP(default_config_t2_be_single(PIPE_1, be_w[PIPE_1], be_h[PIPE_1], bayer),
                "default_config_t2_be_single(PIPE_1, be_w[PIPE_1], be_h[PIPE_1], bayer_pat)");
        BE_STEP(default_config_t2_be_single(PIPE_2, be_w[PIPE_2], be_h[PIPE_2], bayer),
                "default_config_t2_be_single(PIPE_2, be_w[PIPE_2], be_h[PIPE_2], bayer_pat)");
        break;
    }
    // The untiled case works on the full sensor frame, the same size the front end was given for
    // this type.
    case DF_T3:
        BE_STEP(default_config_t2_be_single(pipe_id, si->width, si->height, bayer),
                "default_config_t2_be_single(pipe_id, p_df_priv->sensor_info[cam_id].width, "
                "p_df_priv->sensor_info[cam_id].height, bayer_pat)");
        break;
    default:
        break;
    }
    return 0;
}

// ---- compression units ---------------------------------------------------------------------------------
// Every compression unit's operation table starts with set_bypass.
typedef int (*fbcd_set_bypass_fn)(isp_block_dev *dev, uint32_t bypass);

// Returns the driver's result, or 1 when the device, its table or the function is missing, so
// callers treat an absent unit as a failure.
static int fbcd_bypass(isp_block_dev *dev)
{
    if (dev == nullptr || dev->ops == nullptr) {
        return 1;
    }
    // Reads the first slot of the table without knowing its type, which lets one helper serve four
    // kinds of unit. It works only while set_bypass stays the first member of each of those
    // tables; moving it would call another function with these arguments.
    fbcd_set_bypass_fn set_bypass = *static_cast<const fbcd_set_bypass_fn *>(dev->ops);
    return set_bypass != nullptr ? set_bypass(dev, 1) : 1;
}

int default_config_fbcd_raw_all(void)
{
    hw_modules_t *h = hw();
    // The first decompressor is never used by the raw paths and keeps its state.
    isp_block_dev *devs[3] = {h != nullptr ? h->fbcraw_dev[PIPE_1] : nullptr,
                              h != nullptr ? h->fbcraw_dev[PIPE_2] : nullptr,
                              h != nullptr ? h->fbdraw_dev[PIPE_2] : nullptr};
    // Stops at the first unit that fails, leaving the ones after it as they were. The order is
    // both compressors, then the PIPE_2 decompressor.
    for (isp_block_dev *dev : devs) {
        if (fbcd_bypass(dev) != 0) {
            ISP_LOGE(DF_TAG, "fbcraw_dev set bypass is failed\n");
            return -1;
        }
    }
    return 0;
}

// The compressor goes first; if it fails, the decompressor isn't touched.
int default_config_fbcd_yuv_all(void)
{
    hw_modules_t *h = hw();
    if (fbcd_bypass(h != nullptr ? h->fbcyuv_dev : nullptr) != 0) {
        ISP_LOGE(DF_TAG, "fbcyuv_dev set bypass is failed\n");
        return -1;
    }
    if (fbcd_bypass(h != nullptr ? h->fbdyuv_dev : nullptr) != 0) {
        ISP_LOGE(DF_TAG, "fbdyuv_dev set bypass is failed\n");
        return -1;
    }
    return 0;
}

// ---- scalers -------------------------------------------------------------------------------------------
// Size registers of the ISP subsystem per scaler: width then height.
static const uint32_t ispss_scaler_size_off[SCALER_NUM][2] = {
    {0x1b4, 0x1b8}, {0x1bc, 0x1c0}, {0x140, 0x144}, {0x148, 0x14c}, {0, 0},
};

// Finds the position by comparing pointers with the module table, because the size registers are
// chosen by index and the callers pass just the device. Gives -1 for a device not in the table or
// when there is no table.
static int scaler_index(const scaler_dev_t *scaler)
{
    hw_modules_t *h = hw();
    for (int i = 0; h != nullptr && i < SCALER_NUM; i++) {
        if (h->scaler_dev[i] == scaler) {
            return i;
        }
    }
    return -1;
}

// Returns 0 on each path, including a scaler that isn't in the module table; in that case no
// register is written.
int ispss_ctrl_reg_set(scaler_dev_t *scaler, uint32_t w, uint32_t h)
{
    int i = scaler_index(scaler);
    // An offset of 0 marks a scaler without size registers, as in the last row of the table.
    // Without this test the write would land on the base address itself.
    if (i < 0 || ispss_scaler_size_off[i][0] == 0) {
        return 0;
    }
    // The registers take the size minus one in their upper half. A width of 1920 is written as
    // 1919 shifted up by 16, which is 0x077f0000. A size of 0 would wrap and fill the upper half
    // with ones.
    hw_reg_write32(DF_ISPSS_CTRL_BASE + ispss_scaler_size_off[i][0], (w - 1u) << 16);
    hw_reg_write32(DF_ISPSS_CTRL_BASE + ispss_scaler_size_off[i][1], (h - 1u) << 16);
    return 0;
}

// Pushes a scaler entry and sets its output size for the step `func`.
static int scaler_push(scaler_dev_t *scaler, const scaler_cfg_t *entry, uint32_t w, uint32_t h,
                       const char *size_text, const char *func)
{
    // The driver gets a heap copy, not the caller's stack entry, and the copy lives just until
    // do_config returns.
    scaler_cfg_t *e = (scaler_cfg_t *)os_malloc(sizeof(scaler_cfg_t));
    if (e == nullptr) {
        ISP_LOGE_AT(DF_TAG, func, "fail to alloc scaler cfg tab\n");
        return -1;
    }
    *e = *entry;
    // The scaler pointer is used without a test here; both callers reject null before they get
    // this far.
    int ret = scaler->ops != nullptr && scaler->ops->do_config != nullptr ? scaler->ops->do_config(scaler, e) : 1;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "p_scaler->ops->do_config(p_scaler, p_cfg_tab_scaler)");
        (void)os_free(e);
        return -1;
    }
    // A failed free returns before the size registers are written, although the driver has already
    // taken the entry.
    if (os_free(e) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "os_free(p_cfg_tab_scaler)");
        return -1;
    }
    // The size is set only after the entry went through. A failure here would be logged without
    // changing the result.
    if (ispss_ctrl_reg_set(scaler, w, h) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, size_text);
    }
    return 0;
}

// Sets a scaler to bypass. The crop and the increments are only printed and the format is ignored;
// of the arguments, just the yuv size reaches the hardware, through the size registers.
int default_config_scaler_single(scaler_dev_t *scaler, crop_region_f_t crop, float hinc, float vinc, df_dim_t yuv,
                                 uint32_t format)
{
    (void)format;
    if (scaler == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    ISP_LOGD(DF_TAG, "yuv w = %d, h = %d, hinc = %d.%d, vinc = %d.%d\n", (int)yuv.width, (int)yuv.height,
             dfs_f_int(hinc), dfs_f_milli(hinc), dfs_f_int(vinc), dfs_f_milli(vinc));
    ISP_LOGD(DF_TAG, "crop region x = %d.%d, y = %d.%d, w = %d.%d, h = %d.%d\n", dfs_f_int(crop.x),
             dfs_f_milli(crop.x), dfs_f_int(crop.y), dfs_f_milli(crop.y), dfs_f_int(crop.w), dfs_f_milli(crop.w),
             dfs_f_int(crop.h), dfs_f_milli(crop.h));
    scaler_cfg_t entry;
    df_default_scaler_entry(&entry);
    return scaler_push(scaler, &entry, yuv.width, yuv.height,
                       "ispss_ctrl_reg_set(p_scaler, yuv_size.width, yuv_size.height)", __func__);
}

// Sets a scaler to cut a window starting at column x with size w by h at a factor of 1, then
// writes the same size to the ISP subsystem.
int default_config_t2_scaler_single(scaler_dev_t *scaler, uint32_t x, uint32_t w, uint32_t h, uint32_t format)
{
    if (scaler == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    scaler_cfg_t entry;
    df_t2_scaler_entry(&entry, x, w, h, format);
    return scaler_push(scaler, &entry, w, h, "ispss_ctrl_reg_set(p_scaler, w, h)", __func__);
}

// An out-of-range index or missing module table gives null, which both single-scaler functions
// turn into a logged -1.
static scaler_dev_t *scaler_dev(uint32_t i)
{
    return hw() != nullptr && i < SCALER_NUM ? hw()->scaler_dev[i] : nullptr;
}

// Same contract as BE_STEP: the first failure leaves the enclosing function, and scalers already
// set keep their new entries.
#define SC_STEP(expr, text)                    \
    do {                                       \
        int sc_ret_ = (expr);                  \
        if (sc_ret_ != 0) {                    \
            ISP_LOG_FAILED(DF_TAG, text);      \
            return sc_ret_;                    \
        }                                      \
    } while (0)

// Chooses scalers by type and stops at the first failure. Types without a case leave every scaler
// as it was and return 0.
int default_config_scaler_all(const usecase_cfg_t *use_cfg, df_priv_t *df)
{
    if (use_cfg == nullptr || df == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const uint32_t cam_id = use_cfg->cam_id;
    uint32_t pipe_id = 0;
    // Id 3 owns no pipe (see default_config_fe_all).
    int ret = cam_id < DF_CAM_NUM ? cam_id_to_pipeline(cam_id, df, &pipe_id) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(p_use_cfg->cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const df_size_t *s = &df->size_info[cam_id];
    // Formats come from the per-camera copy in the shared state, not from use_cfg, so that copy
    // must be filled before this stage runs.
    const stream_cfg_t *sc = df->stream_cfg[cam_id];
    const uint32_t fmt_pre = sc[BO_YUV_PRE].format;
    const uint32_t fmt_vid = sc[BO_YUV_VID].format;
    const uint32_t fmt_cap = sc[BO_YUV_CAP].format;
    const df_sensor_info_t *si = &df->sensor_info[cam_id];

// These three helpers use the local variables s and fmt_*, so they only work inside this function
// and are undefined at its end.
#define SC_PREVIEW(idx, text)                                                                                 \
    SC_STEP(default_config_scaler_single(scaler_dev(idx), s->prev_yuvsc_crop_region, s->yuvsc4p_hinc,          \
                                         s->yuvsc4p_vinc, s->preview_yuv, fmt_pre),                            \
            text)
#define SC_VIDEO(idx, text)                                                                                   \
    SC_STEP(default_config_scaler_single(scaler_dev(idx), s->video_yuvsc_crop_region, s->yuvsc4v_hinc,         \
                                         s->yuvsc4v_vinc, s->video_yuv, fmt_vid),                              \
            text)
// The side argument is pasted into the field names, so left selects cap_yuvsc_left_crop_region and
// the matching yuvsc4c_left increments. The output size is separate, as it isn't always the
// capture size.
#define SC_CAPTURE(idx, side, size, text)                                                                     \
    SC_STEP(default_config_scaler_single(scaler_dev(idx), s->cap_yuvsc_##side##_crop_region,                   \
                                         s->yuvsc4c_##side##_hinc, s->yuvsc4c_##side##_vinc, size, fmt_cap),   \
            text)

    switch (df->type) {
    // DF_S1 is the capture scaler plus everything DF_S2 sets, which is why it falls through. A
    // change to the DF_S2 case changes DF_S1 too.
    case DF_S1:
        SC_CAPTURE(SCALER_1_2, left, s->capture_yuv,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_1_2], p_df_size->cap_yuvsc_left_crop_region, "
                   "p_df_size->yuvsc4c_left_hinc, p_df_size->yuvsc4c_left_vinc, p_df_size->capture_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        [[fallthrough]];
    case DF_S2:
        SC_PREVIEW(SCALER_2_1,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_2_1], p_df_size->prev_yuvsc_crop_region, "
                   "p_df_size->yuvsc4p_hinc, p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_PRE].format)");
        SC_VIDEO(SCALER_2_2,
                 "default_config_scaler_single(DEV->scaler_dev[SCALER_2_2], p_df_size->video_yuvsc_crop_region, "
                 "p_df_size->yuvsc4v_hinc, p_df_size->yuvsc4v_vinc, p_df_size->video_yuv, "
                 "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_VID].format)");
        break;
    case DF_S3:
        SC_CAPTURE(SCALER_1_2, left, s->capture_yuv,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_1_2], p_df_size->cap_yuvsc_left_crop_region, "
                   "p_df_size->yuvsc4c_left_hinc, p_df_size->yuvsc4c_left_vinc, p_df_size->capture_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        break;
    // Capture uses the right-hand crop with the right back-end output size, matching the
    // right-hand sizes default_config_be_all gives PIPE_2 for this type.
    case DF_M1:
        SC_CAPTURE(SCALER_1_2, right, s->be_out_right_size,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_1_2], p_df_size->cap_yuvsc_right_crop_region, "
                   "p_df_size->yuvsc4c_right_hinc, p_df_size->yuvsc4c_right_vinc, p_df_size->be_out_right_size, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        SC_PREVIEW(SCALER_2_1,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_2_1], p_df_size->prev_yuvsc_crop_region, "
                   "p_df_size->yuvsc4p_hinc, p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_PRE].format)");
        SC_VIDEO(SCALER_2_2,
                 "default_config_scaler_single(DEV->scaler_dev[SCALER_2_2], p_df_size->video_yuvsc_crop_region, "
                 "p_df_size->yuvsc4v_hinc, p_df_size->yuvsc4v_vinc, p_df_size->video_yuv, "
                 "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_VID].format)");
        break;
    // Both scaler pairs get the same capture and preview settings from this camera's sizes, and no
    // video output is set up.
    case DF_D1:
        SC_CAPTURE(SCALER_1_1, left, s->be_out_left_size,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_1_1], p_df_size->cap_yuvsc_left_crop_region, "
                   "p_df_size->yuvsc4c_left_hinc, p_df_size->yuvsc4c_left_vinc, p_df_size->be_out_left_size, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        SC_PREVIEW(SCALER_2_1,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_2_1], p_df_size->prev_yuvsc_crop_region, "
                   "p_df_size->yuvsc4p_hinc, p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_PRE].format)");
        SC_CAPTURE(SCALER_1_2, left, s->be_out_left_size,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_1_2], p_df_size->cap_yuvsc_left_crop_region, "
                   "p_df_size->yuvsc4c_left_hinc, p_df_size->yuvsc4c_left_vinc, p_df_size->be_out_left_size, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        SC_PREVIEW(SCALER_2_2,
                   "default_config_scaler_single(DEV->scaler_dev[SCALER_2_2], p_df_size->prev_yuvsc_crop_region, "
                   "p_df_size->yuvsc4p_hinc, p_df_size->yuvsc4p_vinc, p_df_size->preview_yuv, "
                   "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_PRE].format)");
        break;
    case DF_T2:
        // Needs fe_in_w from default_config_fe_all and stores the output widths next to it. With a
        // 4608 sensor and 2368 tiles, the outputs are 2320 and 2288, which add up to the sensor
        // width again.
        df_t2_be_out_w(si->width, df->fe_in_w, df->be_out_w);
        SC_STEP(default_config_t2_scaler_single(scaler_dev(SCALER_1_1), 0, df->be_out_w[0], si->height, fmt_cap),
                "default_config_t2_scaler_single(DEV->scaler_dev[SCALER_1_1], 0, p_df_priv->be_out_w[0], "
                "p_df_priv->sensor_info[cam_id].height, (pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        // The second tile skips its overlap with the first: 2368 - 2288 = 80 columns in the 4608
        // example. The first tile starts at 0 and drops its surplus on the right, so no column
        // appears twice.
        SC_STEP(default_config_t2_scaler_single(scaler_dev(SCALER_1_2), df->fe_in_w[1] - df->be_out_w[1],
                                                df->be_out_w[1], si->height, fmt_cap),
                "default_config_t2_scaler_single(DEV->scaler_dev[SCALER_1_2], p_df_priv->fe_in_w[1] - "
                "p_df_priv->be_out_w[1], p_df_priv->be_out_w[1], p_df_priv->sensor_info[cam_id].height, "
                "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        break;
    case DF_T3: {
        // With a single untiled picture, the capture scaler follows the pipe: the first one for
        // pipe 0, SCALER_1_2 otherwise.
        const uint32_t idx = pipe_id == 0 ? SCALER_1_1 : SCALER_1_2;
        SC_STEP(default_config_t2_scaler_single(scaler_dev(idx), 0, si->width, si->height, fmt_cap),
                "default_config_t2_scaler_single(DEV->scaler_dev[scaler_index], 0, "
                "p_df_priv->sensor_info[cam_id].width, p_df_priv->sensor_info[cam_id].height, "
                "(pix_format_e)p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].format)");
        break;
    }
    default:
        break;
    }
#undef SC_PREVIEW
#undef SC_VIDEO
#undef SC_CAPTURE
    return 0;
}
