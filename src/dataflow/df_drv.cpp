#include "dataflow/df_drv.h"

#include <cstring>

static void *sr_slot(sr_dev_t *dev, uint32_t slot)
{
    if (dev == nullptr || dev->ops == nullptr) {
        return nullptr;
    }
    return dev->ops->slot[slot];
}

int df_sr_init(sr_dev_t *dev, uint32_t count, df_sr_stream_desc_t **desc)
{
    df_sr_init_fn fn = (df_sr_init_fn)sr_slot(dev, SR_SLOT_INIT);
    return fn != nullptr ? fn(count, desc) : 1;
}

int df_sr_reset(sr_dev_t *dev)
{
    df_sr_fn fn = (df_sr_fn)sr_slot(dev, SR_SLOT_RESET);
    return fn != nullptr ? fn() : 1;
}

int df_sr_deinit(sr_dev_t *dev)
{
    df_sr_fn fn = (df_sr_fn)sr_slot(dev, SR_SLOT_DEINIT);
    return fn != nullptr ? fn() : 1;
}

static void *slot_of(const standin_ops_t *ops, uint32_t slot)
{
    return ops != nullptr ? ops->slot[slot] : nullptr;
}

int df_be_set_clk(be_dev_t *dev, uint32_t throughput)
{
    df_be_clk_fn fn = dev != nullptr ? (df_be_clk_fn)slot_of(dev->ops, BE_SLOT_SET_CLK) : nullptr;
    return fn != nullptr ? fn(dev, throughput) : 1;
}

int df_debug_select(debug_dev_t *dev, uint32_t count, const uint32_t *list)
{
    df_debug_select_fn fn = dev != nullptr ? (df_debug_select_fn)slot_of(dev->ops, DEBUG_SLOT_SELECT) : nullptr;
    return fn != nullptr ? fn(dev, count, list) : 1;
}

int df_debug_enable(debug_dev_t *dev)
{
    df_debug_fn fn = dev != nullptr ? (df_debug_fn)slot_of(dev->ops, DEBUG_SLOT_ENABLE) : nullptr;
    return fn != nullptr ? fn(dev) : 1;
}

int df_debug_disable(debug_dev_t *dev)
{
    df_debug_fn fn = dev != nullptr ? (df_debug_fn)slot_of(dev->ops, DEBUG_SLOT_DISABLE) : nullptr;
    return fn != nullptr ? fn(dev) : 1;
}

int df_cvdr_do_config(cvdr_dev_t *dev, void *cfg)
{
    df_cvdr_cfg_fn fn = dev != nullptr && dev->ops != nullptr ? (df_cvdr_cfg_fn)dev->ops->slot1 : nullptr;
    return fn != nullptr ? fn(dev, cfg) : 1;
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
