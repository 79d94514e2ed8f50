// Frame merger: the object's mode and peak enable reach the registers only
// when the device is first taken.
#include "drivers/frame_merger.h"

#include "drivers/drivers_memmap.h"
#include "drivers/isp_block.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Drives one device object through two kinds of calls: accessors that touch the registers at once,
// and wrappers that hand the embedded hw_dev to the shared block code for query, get, put and
// registration. Module init registers the object, after which fm_query can look it up by id. The
// mode and peak enable stored in the object feed fm_open, and the accessors do not update them.
#define FM_TAG "FRAME_MERGER"

#define FM_MODE 0x0u
#define FM_PEAK_EN 0x4u
#define FM_PEAK_LEVEL 0x8u

static int fm_open(hw_dev *d);
static void fm_dump(hw_dev *d);

static const hw_dev_ops s_fm_dev_ops = {fm_open, isp_block_release_nop, fm_dump};

fm_dev_t fms[1] = {
    {.dev = {.refcount = 0, .id = ISP_FRAME_MERGER, .name = nullptr, .ops = &s_fm_dev_ops, .node = {},
             .mutex = nullptr},
     .reg_base = ISP_FRAME_MERGER_BASE,
     .mode = 0,
     .peak_enable = 1},
};

static const isp_block_texts s_fm_texts = {
    .tag = FM_TAG,
    .get_text = "hw_get(&fm->dev)",
    .dup_text = "NULL != hw_query_by_id(fm->dev.id)",
    .register_text = {"fm_register(&fms[0])", nullptr},
    .unregister_text = {"fm_unregister(&fms[0])", nullptr},
};

uint32_t fm_get_mode(fm_dev_t *dev)
{
    return hw_reg_read32(dev->reg_base + FM_MODE) & 1u;
}

// Any value but 0 or 1 is refused and the register keeps its content, while fm_peak_enable_set
// cuts its value to bit 0. Only the register changes: dev->mode stays as it was, and fm_open will
// write that value again.
int fm_set_mode(fm_dev_t *dev, uint32_t mode)
{
    if (mode > 1) {
        ISP_LOGE(FM_TAG, "[%s]:mode is invalid!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + FM_MODE, mode);
    return 0;
}

uint32_t fm_peak_enable_get(fm_dev_t *dev)
{
    return hw_reg_read32(dev->reg_base + FM_PEAK_EN) & 1u;
}

void fm_peak_enable_set(fm_dev_t *dev, uint32_t enable)
{
    hw_reg_write32(dev->reg_base + FM_PEAK_EN, enable & 1u);
}

// Keeps the low 16 bits, so a register holding 0x12345 yields 0x2345. With a null pointer the
// register is not read.
int fm_peak_level_get(fm_dev_t *dev, uint32_t *level)
{
    if (level == nullptr) {
        ISP_LOGE(FM_TAG, "[%s]:the peak level is NULL!!\n", __func__);
        return -1;
    }
    *level = hw_reg_read32(dev->reg_base + FM_PEAK_LEVEL) & 0xffffu;
    return 0;
}

static int fm_open(hw_dev *d)
{
    // The cast holds only while dev stays the first member of fm_dev_t.
    fm_dev_t *fm = (fm_dev_t *)(void *)d;
    // Tested before either write, so a bad mode leaves both registers untouched.
    if (fm->mode > 1) {
        ISP_LOGE(FM_TAG, "[%s]:mode is out of range!\n", __func__);
        return -1;
    }
    hw_reg_write32(fm->reg_base + FM_MODE, fm->mode);
    hw_reg_write32(fm->reg_base + FM_PEAK_EN, fm->peak_enable & 1u);
    return 0;
}

static void fm_dump(hw_dev *d)
{
    fm_dev_t *fm = (fm_dev_t *)(void *)d;
    ISP_LOGI(FM_TAG, "[%s]: fm %lu debug = %x\n", __func__, (unsigned long)d->id,
             (unsigned)hw_reg_read32(fm->reg_base + FM_PEAK_LEVEL));
}

fm_dev_t *fm_query(uint32_t id)
{
    return (fm_dev_t *)(void *)isp_block_query(id);
}

int fm_get(fm_dev_t *dev)
{
    return isp_block_get(&s_fm_texts, __func__, &dev->dev);
}

int fm_put(fm_dev_t *dev)
{
    return isp_block_put(&dev->dev);
}

int fm_register(fm_dev_t *dev)
{
    return isp_block_register(&s_fm_texts, __func__, &dev->dev);
}

int fm_unregister(fm_dev_t *dev)
{
    if (hw_query_by_id(dev->dev.id) == nullptr) {
        ISP_LOGE(FM_TAG, "'%s' failed\n", "!hw_query_by_id(fm->dev.id)");
        return 1;
    }
    // Exit comes first: if it fails, its code is returned and hw_unregister is not reached.
    int ret = hw_dev_exit(&dev->dev);
    if (ret != 0) {
        ISP_LOGE(FM_TAG, "'%s' failed\n", "hw_dev_exit(&fm->dev)");
        return ret;
    }
    return hw_unregister(&dev->dev);
}

int fm_module_init(void)
{
    int ret = fm_register(&fms[0]);
    if (ret != 0)
        ISP_LOGE(FM_TAG, "'%s' failed\n", s_fm_texts.register_text[0]);
    return ret;
}

void fm_module_exit(void)
{
    if (fm_unregister(&fms[0]) != 0)
        ISP_LOGE(FM_TAG, "'%s' failed\n", s_fm_texts.unregister_text[0]);
}

device_initcall_order(DEVICE_ORDER_ISP_FRAME_MERGER, fm_module_init, fm_module_exit);
