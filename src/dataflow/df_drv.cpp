#include "dataflow/df_drv.h"

#include <cstring>

static void *sr_slot(sr_dev_t *dev, uint32_t slot)
{
    if (dev == nullptr || dev->ops == nullptr) {
        return nullptr;
    }
    return dev->ops->slot[slot];
}

int df_sr_init(sr_dev_t *dev, uint32_t count, void **desc)
{
    df_sr_init_fn fn = (df_sr_init_fn)sr_slot(dev, SR_SLOT_INIT);
    return fn != nullptr ? fn(dev, count, desc) : 1;
}

int df_sr_reset(sr_dev_t *dev)
{
    df_sr_fn fn = (df_sr_fn)sr_slot(dev, SR_SLOT_RESET);
    return fn != nullptr ? fn(dev) : 1;
}

int df_sr_deinit(sr_dev_t *dev)
{
    df_sr_fn fn = (df_sr_fn)sr_slot(dev, SR_SLOT_DEINIT);
    return fn != nullptr ? fn(dev) : 1;
}

void df_sensor_common_info(uint32_t cam_id, char *name, uint32_t name_len, uint32_t *mode_word)
{
    (void)cam_id;
    (void)name;
    (void)name_len;
    (void)mode_word;
}
