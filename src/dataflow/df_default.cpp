/*
 * Puts the default configuration into the hardware: the stream router, the port multiplexer, the
 * CVDR, the back-end clock and the sensor start. The entry points are separate calls that return 0
 * on success and pass on or make an error code otherwise. They share the private data for type,
 * sizes and requested streams, and fetch devices from get_hardware_modules, handing a null device
 * to the driver call when there is no module table. The router step ties DMA channels to data
 * types, and the sensor step asks by data type whether a depth port exists.
 */
#include "dataflow/df_default.h"

#include <cstring>

#include "dataflow/dataflow_memmap.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_vpm.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define DF_TAG "dataflow_config"

static bool asks_for(const df_priv_t *priv, uint32_t cam_id, uint32_t usage)
{
    // A stream counts as requested only when both dimensions are set: 1920 x 0 is treated as not
    // asked for.
    return priv->stream_cfg[cam_id][usage].width != 0 && priv->stream_cfg[cam_id][usage].height != 0;
}

// ---- lookups -------------------------------------------------------------------------------------
int dataflow_get_sensor_raw_id(const df_priv_t *priv, uint32_t cam_id, uint32_t *id)
{
    if (priv == nullptr || id == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Outside DF_D1 the camera does not matter and the id is 22. Under DF_D1 camera 0 gets 16 and
    // camera 2 gets 17, so the two can write raw at once; camera 1 is refused.
    if (priv->type != DF_D1) {
        *id = 22;
        return 0;
    }
    if (cam_id == 0) {
        *id = 16;
    } else if (cam_id == 2) {
        *id = 17;
    } else {
        ISP_LOGE(DF_TAG, "unsurpported cam_id %d\n", (int)cam_id);
        return -1;
    }
    return 0;
}

int dataflow_get_sr_fifo_index(uint32_t cam_id, uint32_t *fifo_index)
{
    // Camera 2 has FIFO 0 to itself; cameras 0 and 1 both map to FIFO 1. The caller below relies
    // on this check to reject ids above 2.
    if (fifo_index == nullptr || cam_id > 2) {
        ISP_LOGE(DF_TAG, "invalid camera_id\n");
        return -1;
    }
    *fifo_index = cam_id == 2 ? 0u : 1u;
    return 0;
}

int convert_cvdr_id_to_dma(uint32_t cvdr_id, uint32_t *dma_id)
{
    if (dma_id == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Completes the raw dump lookup: the ids 16, 17 and 22 given by dataflow_get_sensor_raw_id
    // become DMA 2, 3 and 4. Ids 18 and 19 are accepted as partners of 16 and 17.
    switch (cvdr_id) {
    case 16:
    case 18:
        *dma_id = 2;
        return 0;
    case 17:
    case 19:
        *dma_id = 3;
        return 0;
    case 22:
        *dma_id = 4;
        return 0;
    default:
        ISP_LOGE(DF_TAG, "invalid cvdr id %d\n", (int)cvdr_id);
        return -1;
    }
}

int dataflow_get_sr_reformat(uint32_t pix_bits, uint32_t *scheme, uint32_t *data_type)
{
    // pix_bits is an index from 0 to 2, not a number of bits. Index 0 gives scheme 2 and data type
    // 43, index 2 gives scheme 4 and data type 45.
    if (scheme == nullptr || data_type == nullptr || pix_bits > 2) {
        ISP_LOGE(DF_TAG, "fail not supported raw format\n");
        return -1;
    }
    *scheme = pix_bits + 2;
    *data_type = *scheme + 41;
    return 0;
}

// ---- stream router -------------------------------------------------------------------------------------
static void fill_common(sr_stream_desc_t *d, uint32_t csi, uint32_t fifo)
{
    // Clears the descriptor first, so callers need to set only the fields that differ from zero or
    // from the defaults below.
    memset(d, 0, sizeof(*d));
    d->csi_idx = csi;
    d->fifo_index = fifo;
    // Both outputs start as none. sr_aux_init reads mainout back after the router has run, to find
    // the channel.
    d->mainout = SR_MAIN_OUT_NONE;
    d->rf_ctrl = 0x1f;
    d->dpcm = 2;
    d->interleave = 2;
    d->side_mode = 4;
    d->rightout = SR_MAIN_OUT_NONE;
}

// The descriptor's sizes have 16 bits: a larger one is held at the top (the
// router refuses it), never cut to a size it would take.
static uint16_t hold16(uint32_t v)
{
    // 70000 becomes 65535, where a plain cast would turn it into 4464, a size that looks valid.
    return v > 0xFFFFu ? (uint16_t)0xFFFFu : (uint16_t)v;
}

static void fill_aux(sr_stream_desc_t *d, uint32_t csi, uint32_t fifo, uint32_t channel, uint32_t dt,
                     uint32_t scheme, uint32_t w, uint32_t h)
{
    fill_common(d, csi, fifo);
    d->stream_type = 1;
    d->channel = channel;
    d->data_type = dt;
    d->scheme = scheme;
    // Width and height are clamped here, so the depth stream can pass its configured size
    // unchecked.
    d->width = hold16(w);
    d->height = hold16(h);
}

// Initialises one auxiliary stream: the DMA channel is the main output the
// router chose for it, counted from the first channel's.
static int sr_aux_init(sr_stream_desc_t *d, uint32_t *channel)
{
    hw_modules_t *hw = get_hardware_modules();
    sr_stream_desc_t *list[1] = {d};
    // The channel is worked out only after a successful init, since mainout holds no router choice
    // before that.
    if (df_sr_init(hw != nullptr ? hw->sr_dev : nullptr, 1, list) != 0) {
        ISP_LOGE_AT(DF_TAG, "default_config_sr_dev", "stream router init fail!\n");
        return -1;
    }
    *channel = d->mainout - SR_DMA_CHANNEL_OUT_BASE;
    return 0;
}

// Binds the channel of an auxiliary stream to its data type.
static int sr_aux_bind(uint32_t channel, dma_data_type_e type, uint32_t cam_id, const char *fail_text)
{
    // The subtraction in sr_aux_init is unsigned, so an output below the first DMA channel's wraps
    // to a huge number and is refused by this same test.
    if (channel > DMA_CHANNEL_1) {
        ISP_LOGE_AT(DF_TAG, "default_config_sr_dev", "invalid dma_channel: %u\n", channel);
        return -1;
    }
    int ret = set_dma_channel_info((dma_channel_e)channel, type, cam_id);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "default_config_sr_dev", fail_text);
    }
    return ret;
}

int default_config_sr_dev(const usecase_cfg_t *use_cfg, df_priv_t *priv)
{
    if (use_cfg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t cam_id = use_cfg->cam_id;
    uint32_t scheme = 0, data_type = 0, fifo_index = 0;
    // An id past the three cameras has no sensor record to read the depth
    // from: the FIFO lookup below refuses it.
    int ret = cam_id < DF_CAM_NUM
                  ? dataflow_get_sr_reformat(priv->sensor_info[cam_id].pix_bits, &scheme, &data_type)
                  : 0;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_sr_reformat(p_df_priv->sensor_info[cam_id].pix_bits, &scheme, &data_type)");
        return ret;
    }
    ret = dataflow_get_sr_fifo_index(cam_id, &fifo_index);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_sr_fifo_index(cam_id, &fifo_index)");
        return ret;
    }
    // cam_id is 0, 1 or 2 from here on, because the FIFO lookup has turned away the rest; the
    // sensor, stream and size records can be indexed without another check.
    const df_sensor_info_t *si = &priv->sensor_info[cam_id];
    ISP_LOGD(DF_TAG, "csi_idx = %d, fifo_index = %d\n", (int)si->csi_index, (int)fifo_index);

    sr_stream_desc_t main_desc;
    // The main descriptor is built first but handed to the router last, so an unknown type or a
    // failed auxiliary stream returns before the main stream is set up.
    fill_common(&main_desc, si->csi_index, fifo_index);
    main_desc.stream_type = 0;
    main_desc.channel = 0;
    main_desc.data_type = data_type;
    main_desc.out_stage = 5;
    main_desc.scheme = scheme;
    main_desc.width = hold16(si->width);
    main_desc.height = hold16(si->height);
    main_desc.post_en = 1;
    main_desc.post_param0 = 6;
    main_desc.post_param1 = 6;

    // The dump goes through two lookups: under DF_D1, camera 2 has raw id 17 and so DMA 3. Either
    // failing ends the call with the router untouched.
    if (asks_for(priv, cam_id, BO_RAW_SEN)) {
        ISP_LOGD(DF_TAG, "need to dump sensor raw.\n");
        uint32_t raw_id = 0, dma_id = 0;
        ret = dataflow_get_sensor_raw_id(priv, cam_id, &raw_id);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_get_sensor_raw_id(p_df_priv, cam_id, &sensor_raw_cvdr_id)");
            return ret;
        }
        ret = convert_cvdr_id_to_dma(raw_id, &dma_id);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "convert_cvdr_id_to_dma(sensor_raw_cvdr_id, &dma_id)");
            return ret;
        }
        main_desc.sensor_raw = 1;
        main_desc.sensor_raw_out = dma_id;
    }

    // Types that just break keep the descriptor as filled above. The default case rejects an
    // unknown type before the first router init.
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_S3:
    case DF_M2:
    case DF_M3:
    case DF_D1:
    case DF_D2:
    case DF_D3:
        break;
    case DF_M1:
        main_desc.left_right = 1;
        main_desc.overlap = 0x80;
        // The left size is the first front end's work width without the 0x80 (128) pixel overlap:
        // a width of 2200 gives 2072.
        main_desc.left_size = (uint16_t)(priv->size_info[cam_id].fe_work_size[0].width - 128u);
        ISP_LOGD(DF_TAG, "sr left_size = %d\n", (int)main_desc.left_size);
        break;
    case DF_T2:
    case DF_T3:
        // Replaces the output stage 5 set above; the remaining fields stay common to all types.
        main_desc.out_stage = 4;
        main_desc.pixfrag_convert = 1;
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }

    // The init has to come before the bind, as the router's choice of output decides which channel
    // is tied to the PDAF type. An error from either step ends the call.
    if (priv->pdaf_enable[cam_id] != 0) {
        sr_stream_desc_t pdaf;
        fill_aux(&pdaf, si->csi_index, fifo_index, 1, SR_DT_PDAF, 2, SR_PDAF_WIDTH, 1);
        uint32_t channel = 0;
        ret = sr_aux_init(&pdaf, &channel);
        if (ret == 0) {
            ISP_LOGI(DF_TAG, "pdaf_desc.mainout = %d, dma_channel: %u\n", (int)pdaf.mainout, channel);
            ret = sr_aux_bind(channel, DMA_DATA_TYPE_PDAF, cam_id,
                              "set_dma_channel_info((dma_channel_e)dma_channel, DMA_DATA_TYPE_PDAF, cam_id)");
        }
        if (ret != 0) {
            return ret;
        }
    }
    // Camera 0 of DF_D1 also delivers depth: two more streams, metadata on channel 1 and the depth
    // map on channel 2. They are set up in that order, and asking for the depth stream brings the
    // metadata along.
    if (priv->type == DF_D1 && cam_id == 0 && asks_for(priv, cam_id, BO_DEP_D2)) {
        ISP_LOGD(DF_TAG, "dual camera mode: config meta\n");
        sr_stream_desc_t meta;
        fill_aux(&meta, si->csi_index, fifo_index, 1, SR_DT_DEPTH_META, 0, SR_DEPTH_META_WIDTH, 1);
        uint32_t channel = 0;
        ret = sr_aux_init(&meta, &channel);
        if (ret == 0) {
            ISP_LOGI(DF_TAG, "meta_desc.mainout = %d, dma_channel: %u\n", (int)meta.mainout, channel);
            // The camera is given as 0 directly, which the condition above already guarantees.
            ret = sr_aux_bind(channel, DMA_DATA_TYPE_METADATA, 0,
                              "set_dma_channel_info((dma_channel_e)dma_channel, DMA_DATA_TYPE_METADATA, cam_id)");
        }
        if (ret != 0) {
            return ret;
        }
        ISP_LOGD(DF_TAG, "dual camera mode: config depth\n");
        const stream_cfg_t &dep = priv->stream_cfg[cam_id][BO_DEP_D2];
        sr_stream_desc_t depth;
        fill_aux(&depth, si->csi_index, fifo_index, 2, SR_DT_DEPTH, 0, dep.width, dep.height);
        ISP_LOGI(DF_TAG, "depth size w %d, h %d\n", (int)dep.width, (int)dep.height);
        ret = sr_aux_init(&depth, &channel);
        if (ret == 0) {
            ISP_LOGI(DF_TAG, "depth_desc.mainout = %d, dma_channel: %u\n", (int)depth.mainout, channel);
            ret = sr_aux_bind(channel, DMA_DATA_TYPE_DEPTH, 0,
                              "set_dma_channel_info((dma_channel_e)dma_channel, DMA_DATA_TYPE_DEPTH, cam_id)");
        }
        if (ret != 0) {
            return ret;
        }
    }

    hw_modules_t *hw = get_hardware_modules();
    sr_stream_desc_t *list[1] = {&main_desc};
    if (df_sr_init(hw != nullptr ? hw->sr_dev : nullptr, 1, list) != 0) {
        ISP_LOGE(DF_TAG, "stream router init fail!\n");
        return -1;
    }
    ISP_LOGD(DF_TAG, "main_out = %d, right_out = %d\n", (int)main_desc.mainout, (int)main_desc.rightout);
    return 0;
}

int default_config_fm_dev(void)
{
    return 0;
}

int default_config_prescaler(const usecase_cfg_t *use_cfg, df_priv_t *df)
{
    (void)use_cfg;
    (void)df;
    return 0;
}

// ---- back-end clock ---------------------------------------------------------------------------------------
int dataflow_set_clk_divider(dataflow_t *df, uint32_t cam_id)
{
    // A null dataflow gives a null priv, so one test covers both, along with a dataflow that has
    // no private data yet.
    df_priv_t *priv = df != nullptr ? (df_priv_t *)df->p_priv : nullptr;
    if (priv == nullptr || cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const df_size_t *s = &priv->size_info[cam_id];
    // Width and height are taken from the larger frame separately, so the result can exceed either
    // one: 1920 x 1440 and 2000 x 1000 give 2000 x 1440.
    uint32_t w = s->preview_yuv.width > s->prev_raw_size.width ? s->preview_yuv.width : s->prev_raw_size.width;
    uint32_t h = s->preview_yuv.height > s->prev_raw_size.height ? s->preview_yuv.height : s->prev_raw_size.height;
    // fps x w x h passes 2^32 for large sensors at high rates: keep it in 64 bits.
    uint64_t pixels = (uint64_t)priv->sensor_info[cam_id].fps * w * h;
    // Two margins of 1.2 are applied and the result is cut to whole units of 2^20 pixels per
    // second. 30 fps at 4000 x 3000 is 360000000, times 1.44 is 518400000, which gives 494.
    uint32_t throughput = (uint32_t)((double)pixels * 1.2 * (double)1.2f / 1048576.0);
    hw_modules_t *hw = get_hardware_modules();
    int ret = df_be_set_clk(hw != nullptr ? hw->be_dev[PIPE_1] : nullptr, throughput);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "DEV->be_dev[PIPE_1]->ops->set_clk(DEV->be_dev[PIPE_1],max_throughput_mp)");
    }
    return ret;
}

// ---- multiplexer and CVDR --------------------------------------------------------------------------------
int default_config_vpm_dev(uint32_t type)
{
    // The type indexes the configuration table below, so it must be checked first.
    if (type >= DF_MAX) {
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
    const vpm_cfg_array_t &a = default_vpm_cfg[type];
    for (uint32_t i = 0; i < a.count; i++) {
        // Stops at the first selection that fails; those made before it stay in place. A type with
        // no entries succeeds without a selection.
        int ret = vpm_select(a.array[i].field, a.array[i].from_port, a.array[i].reg);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "vpm_select(vpm_array[i].field, vpm_array[i].from_port, vpm_array[i].reg)");
            return ret;
        }
    }
    return 0;
}

int default_config_cvdr_dev(uint32_t type)
{
    (void)type;
    uint8_t *cfg = (uint8_t *)os_malloc(DF_CVDR_CFG_SIZE);
    if (cfg == nullptr) {
        return -1;
    }
    memset(cfg, 0, DF_CVDR_CFG_SIZE);
    const uint8_t global[6] = {1, 0, 0x20, 0x0f, 0x1f, 1};
    // Only the first six bytes are filled in; the driver gets the rest of the block as zeros.
    memcpy(cfg, global, sizeof(global));
    hw_modules_t *hw = get_hardware_modules();
    cvdr_dev_t *cvdr = hw != nullptr ? hw->cvdr_dev : nullptr;
    int ret = df_cvdr_do_config(cvdr, cfg);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "DEV->cvdr_dev->ops->do_config(DEV->cvdr_dev, p_config_table_cvdr)");
    } else {
        // Each step runs only if the one before it worked: configuration, debug enable, then the
        // default register word. All outcomes meet at the free below, so the buffer is released on
        // failure too.
        ret = df_cvdr_set_debug_enable(cvdr, 1, 1);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->cvdr_dev->ops->set_debug_enable(DEV->cvdr_dev, 1, 1)");
        } else {
            hw_reg_write32(DF_ISPSS_CTRL_BASE + CVDR_DEFAULT_REG_OFF, CVDR_DEFAULT_VALUE);
        }
    }
    // A failed free is only logged, so the caller still sees the result of the configuration
    // itself.
    if (os_free(cfg) != 0) {
        ISP_LOG_FAILED(DF_TAG, "os_free(p_config_table_cvdr)");
    }
    return ret;
}

// ---- sensor start -------------------------------------------------------------------------------------------
int default_config_sensor_dev(uint32_t cam_id, dataflow_algo_t *algo, df_priv_t *priv)
{
    if (algo == nullptr || priv == nullptr || cam_id >= DF_CAM_NUM || df_sensor(cam_id) == nullptr) {
        ISP_LOGE(DF_TAG, "sensor dev is invalid!!\n");
        return -1;
    }
    // In the two dual types cameras 0 and 2 are started together further down; in the others the
    // camera of the call is started alone.
    const bool dual = priv->type == DF_D1 || priv->type == DF_T3;
    const df_depth_ops_t *depth = df_depth();

    uint8_t scenario = 0;
    bool give_scenario = false;
    // The low four bits of the scenario come from the sensor and the high bits are set here. A
    // sensor value of 0x13 becomes 0x43 for a lone camera 0 and 0x23 for a lone camera 2. In a
    // dual type camera 0 alone gives the scenario, with its high bits telling whether a depth port
    // was found.
    if (dual && cam_id == 0) {
        (void)DF_SENSOR_CALL(cam_id, get_scenario_id, &scenario);
        scenario = (uint8_t)((scenario & 0x0fu) |
                             (find_outport_by_datatype(DMA_DATA_TYPE_DEPTH) == -1 ? SCENARIO_DEPTH_NONE
                                                                                  : SCENARIO_DEPTH_ON));
        give_scenario = true;
    } else if (!dual) {
        (void)DF_SENSOR_CALL(cam_id, get_scenario_id, &scenario);
        if (cam_id == 0) {
            scenario = (uint8_t)((scenario & 0x0fu) | 0x40u);
        } else if (cam_id == 2) {
            scenario = (uint8_t)((scenario & 0x0fu) | 0x20u);
        }
        give_scenario = true;
    }
    // The depth operations are optional as a table and one by one, so both levels are tested
    // before the call; the result is ignored.
    if (give_scenario && depth != nullptr && depth->set_scenario_mode != nullptr) {
        (void)depth->set_scenario_mode(scenario, 0);
    }

    // The sensor's registers are set before anything streams, so a failure here leaves with no
    // sensor started by this call.
    if (DF_SENSOR_CALL(cam_id, init_i2c_regs) != 0) {
        ISP_LOGE(DF_TAG, "init_i2c_regs fail\n");
        return -1;
    }
    if (DF_SENSOR_HAS(cam_id, set_pdaf_area_para)) {
        pdaf_area_para_t para;
        memset(&para, 0, sizeof(para));
        // One fixed-grid window from the origin: its far corner gives the
        // size the sensor programs.
        para.area_mode = 0;
        para.area_count = 1;
        para.area[0].area_enable = 1;
        para.area[0].xend = PDAF_AREA_WIN;
        para.area[0].yend = PDAF_AREA_WIN;
        if (DF_SENSOR_CALL(cam_id, set_pdaf_area_para, &para) != 0) {
            ISP_LOGE(DF_TAG, "set_pdaf_area_para failed\n");
            return -1;
        }
    }

    // A dual type sends the sensor mode for camera 2 and not for camera 0; otherwise the camera
    // being started sends its own. sum_mode is 1 for mode class 3 and 0 for the rest.
    if (!dual || cam_id == 2) {
        algo_msg_t msg;
        memset(&msg, 0, sizeof(msg));
        msg.type = ALGO_MSG_SENSOR_MODE;
        msg.u.sensor_fmt.sum_mode = priv->sensor_mode_class == 3 ? 1u : 0u;
        int ret = algo_mgr_process_msg(algo->algo_mgr_hd[cam_id], &msg);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "algo_mgr_process_msg(p_algo->algo_mgr_hd[cam_id], &msg)");
            return ret;
        }
    }

    if (dual) {
        // With either pipe still unowned the sensors are not started and the call still succeeds.
        // The call that finds both pipes owned starts both sensors, whichever camera it was made
        // for.
        if (priv->pipe_owner[0] != DF_NO_CAMERA && priv->pipe_owner[1] != DF_NO_CAMERA) {
            if (depth != nullptr) {
                if (depth->wait_status_ready != nullptr) {
                    (void)depth->wait_status_ready();
                }
                if (depth->stream_onoff != nullptr) {
                    (void)depth->stream_onoff(1, 1, find_outport_by_datatype(DMA_DATA_TYPE_DEPTH) != -1 ? 1u : 0u);
                }
            }
            // Both sync modes are set before either sensor streams, 2 for camera 2 and 1 for
            // camera 0. Camera 2 is then started ahead of camera 0.
            if (DF_SENSOR_HAS(2, set_sync_mode)) {
                (void)DF_SENSOR_CALL(2, set_sync_mode, 2);
            }
            if (DF_SENSOR_HAS(0, set_sync_mode)) {
                (void)DF_SENSOR_CALL(0, set_sync_mode, 1);
            }
            if (DF_SENSOR_CALL(2, stream_on_off, 1) != 0) {
                ISP_LOGE(DF_TAG, "stream_on_off SECONDARY_CAMERA fail\n");
                return -1;
            }
            if (DF_SENSOR_CALL(0, stream_on_off, 1) != 0) {
                ISP_LOGE(DF_TAG, "stream_on_off PRIMARY_CAMERA fail\n");
                return -1;
            }
            g_sensor_status[0] = 1;
            g_sensor_status[2] = 1;
        }
    } else {
        // The first two stream_onoff arguments select the camera: 1, 0 for camera 0, 0, 1 for
        // camera 2, and 0, 0 for camera 1. The depth argument is 0, as there is no depth outside
        // the dual types.
        if (depth != nullptr) {
            if (depth->wait_status_ready != nullptr) {
                (void)depth->wait_status_ready();
            }
            if (depth->stream_onoff != nullptr) {
                (void)depth->stream_onoff(cam_id == 0 ? 1u : 0u, cam_id == 2 ? 1u : 0u, 0);
            }
        }
        if (DF_SENSOR_CALL(cam_id, stream_on_off, 1) != 0) {
            ISP_LOGE(DF_TAG, "stream_on_off fail\n");
            return -1;
        }
        g_sensor_status[cam_id] = 1;
    }

    // Runs after the stream start and applies to the camera of this call alone, even when both
    // sensors were started above. The sensor is not asked unless the flag is exactly 1.
    if (color_bar_flag == 1 && DF_SENSOR_CALL(cam_id, color_bar_on_off) != 0) {
        ISP_LOGE(DF_TAG, "color_bar_on_off fail\n");
        return -1;
    }
    return 0;
}
