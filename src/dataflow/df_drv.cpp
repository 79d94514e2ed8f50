#include "dataflow/df_drv.h"

#include <cstring>

// The router's own descriptor and the dataflow's copy of its layout.
static_assert(sizeof(df_sr_stream_desc_t) == sizeof(sr_stream_desc_t), "stream descriptor layout");

int df_sr_init(sr_dev_t *dev, uint32_t count, df_sr_stream_desc_t **desc)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->do_init == nullptr) {
        return 1;
    }
    return dev->ops->do_init(count, reinterpret_cast<sr_stream_desc_t **>(desc));
}

int df_sr_reset(sr_dev_t *dev)
{
    return dev != nullptr && dev->ops != nullptr && dev->ops->reset != nullptr ? dev->ops->reset() : 1;
}

int df_sr_deinit(sr_dev_t *dev)
{
    return dev != nullptr && dev->ops != nullptr && dev->ops->deinit != nullptr ? dev->ops->deinit() : 1;
}

int df_be_set_clk(isp_aggregate_dev *dev, uint32_t throughput)
{
    const back_end_ops *ops = dev != nullptr ? static_cast<const back_end_ops *>(dev->ops) : nullptr;
    return ops != nullptr && ops->set_clk != nullptr ? ops->set_clk(dev, throughput) : 1;
}

// The block's sources of its video-port channels.
int df_debug_select(debug_dev_t *dev, uint32_t count, const uint32_t *list)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->set_vp_channels != nullptr ? ops->set_vp_channels(dev, count, list) : 1;
}

int df_debug_enable(debug_dev_t *dev)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->enable != nullptr ? ops->enable(dev) : 1;
}

int df_debug_disable(debug_dev_t *dev)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->disable != nullptr ? ops->disable(dev) : 1;
}

int df_cvdr_do_config(cvdr_dev_t *dev, void *cfg)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->do_config == nullptr) {
        return 1;
    }
    return dev->ops->do_config(dev, static_cast<cvdr_cfg_t *>(cfg));
}

int df_cvdr_set_debug_enable(cvdr_dev_t *dev, uint32_t a, uint32_t b)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->set_debug_enable == nullptr) {
        return 1;
    }
    return dev->ops->set_debug_enable(dev, a, b);
}

// ---- depth chip ------------------------------------------------------------------------------------
static const df_depth_ops_t *s_depth;

void df_depth_install(const df_depth_ops_t *ops)
{
    s_depth = ops;
}

const df_depth_ops_t *df_depth(void)
{
    return s_depth;
}

// ---- sensors -----------------------------------------------------------------------------------
static const df_sensor_t *s_sensor[3];

void df_sensor_install(uint32_t cam_id, const df_sensor_t *sensor)
{
    if (cam_id < 3) {
        s_sensor[cam_id] = sensor;
    }
}

const df_sensor_t *df_sensor(uint32_t cam_id)
{
    return cam_id < 3 ? s_sensor[cam_id] : nullptr;
}

void df_sensor_common_info(uint32_t cam_id, char *name, uint32_t name_len, uint32_t *mode_word)
{
    const df_sensor_t *s = df_sensor(cam_id);
    if (s == nullptr) {
        return;
    }
    uint32_t n = name_len < DF_SENSOR_NAME_LEN ? name_len : DF_SENSOR_NAME_LEN;
    memcpy(name, s->name, n);
    *mode_word = s->mode_word;
}
