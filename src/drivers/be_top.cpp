// Back-end top: the control word's fields, the crop, the two matrices, the
// clock enables and the clock gating.
#include "drivers/be_top.h"

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

#define BE_TOP_TAG "BE_TOP_DRV"

#define BE_TOP_CLK 0x00u
#define BE_TOP_CTRL 0x10u
#define BE_TOP_CROP_H 0x20u
#define BE_TOP_CROP_V 0x24u
// Each matrix takes one register per coefficient: nine words from 0x30 run to 0x50, and nine from
// 0x60 run to 0x80.
#define BE_TOP_RGB2YUV 0x30u
#define BE_TOP_YUV2RGB 0x60u
#define BE_TOP_AUTOGATING 0xA0u
// The last YUV2RGB coefficient, 0x60 + 4 * 8 = 0x80; the gating word at 0xA0 lies beyond it.
#define BE_TOP_DUMP_LAST 0x80u

#define BE_TOP_CLK_ALL 0xFFFFu
#define BE_TOP_CROP_BITS 13u
#define BE_TOP_COEF_BITS 9u

// Indexed by the result of get_be_idx, so pipe 1 has to stay first, as in g_bes.
static const uint32_t s_be_top_base[2] = {ISP_BE_TOP_1_BASE, ISP_BE_TOP_2_BASE};

// A missing device is handed on as a missing head, so no member is reached through a null pointer.
// The result indexes s_be_top_base.
uint8_t get_be_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(BE_TOP_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_ISP_BE_1);
}

// Replaces fields of one register of the block under the device lock.
static int be_top_update(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t bits)
{
    // The macro returns from this function when the lock is refused, so a missing device never
    // gets as far as the base lookup. Passing func on makes the log name the setter rather than
    // this helper.
    BE_BLOCK_LOCK_AT_OR_RETURN(BE_TOP_TAG, func, dev);
    be_reg_rmw(s_be_top_base[get_be_idx(dev)] + off, mask, bits);
    // The write has already happened here, so a non-zero result from the unlock reaches the caller
    // as the setter's own failure.
    return BE_BLOCK_UNLOCK(dev);
}

static int be_top_set_bayer(isp_block_dev *dev, uint8_t bayer)
{
    // Bits 1:0 of the control word; a larger value is cut, so 5 is written as 1.
    return be_top_update(__func__, dev, BE_TOP_CTRL, be_field_mask(0, 2), be_field(bayer, 0, 2));
}

static int be_top_set_uvdec(isp_block_dev *dev, uint8_t ccir_seq, uint8_t conv_422)
{
    // Both fields go out in one read-modify-write: ccir_seq 1 and conv_422 2 give 0x04 | 0x20 =
    // 0x24 in bits 5:2.
    return be_top_update(__func__, dev, BE_TOP_CTRL, be_field_mask(2, 2) | be_field_mask(4, 2),
                         be_field(ccir_seq, 2, 2) | be_field(conv_422, 4, 2));
}

static int be_top_set_awb_enable(isp_block_dev *dev, uint8_t enable)
{
    // Only the lowest bit of enable counts: 1 sets bit 6, while 2 would clear it.
    return be_top_update(__func__, dev, BE_TOP_CTRL, be_field_mask(6, 1), be_field(enable, 6, 1));
}

static int be_top_set_uvup(isp_block_dev *dev, uint32_t en, uint8_t ccir_seq, uint8_t cosited)
{
    // This ccir_seq sits in bits 8:7, apart from the one set_uvdec keeps in bits 3:2. With
    // ccir_seq, cosited and en all 1 the fields add up to 0x080 + 0x200 + 0x400 = 0x680.
    return be_top_update(__func__, dev, BE_TOP_CTRL, be_field_mask(7, 2) | be_field_mask(9, 1) | be_field_mask(10, 1),
                         be_field(ccir_seq, 7, 2) | be_field(cosited, 9, 1) | be_field(en, 10, 1));
}

static int be_top_set_input_source(isp_block_dev *dev, uint8_t source)
{
    return be_top_update(__func__, dev, BE_TOP_CTRL, be_field_mask(11, 1), be_field(source, 11, 1));
}

// Start in bits 12:0, inclusive end (start + size - 1, cut to 13 bits) in 28:16.
static uint32_t crop_span(uint16_t start, uint16_t size)
{
    // Start 8 with size 1920 ends at 1927 (0x787), giving 0x07870008. A size of 0 at start 0 wraps
    // below zero and is cut to an end of 0x1FFF.
    return be_field(start, 0, BE_TOP_CROP_BITS) | be_field(uint32_t(start) + size - 1u, 16, BE_TOP_CROP_BITS);
}

static int be_top_set_input_crop(isp_block_dev *dev, uint16_t left, uint16_t top, uint16_t width, uint16_t height)
{
    // One lock spans both registers, so another setter that takes this lock cannot write between
    // the horizontal and the vertical half of a crop.
    BE_BLOCK_LOCK_OR_RETURN(BE_TOP_TAG, dev);
    uint32_t base = s_be_top_base[get_be_idx(dev)];
    const uint32_t mask = be_field_mask(0, BE_TOP_CROP_BITS) | be_field_mask(16, BE_TOP_CROP_BITS);
    be_reg_rmw(base + BE_TOP_CROP_H, mask, crop_span(left, width));
    be_reg_rmw(base + BE_TOP_CROP_V, mask, crop_span(top, height));
    return BE_BLOCK_UNLOCK(dev);
}

// Shared body of the two matrix setters; first is the offset of coefficient 0. The caller must
// supply BE_TOP_MATRIX_NUM values in coef. The lock is held across the whole loop, so two matrix
// updates cannot mix their coefficients.
static int set_matrix(const char *func, isp_block_dev *dev, uint32_t first, const uint16_t *coef)
{
    BE_BLOCK_LOCK_AT_OR_RETURN(BE_TOP_TAG, func, dev);
    uint32_t base = s_be_top_base[get_be_idx(dev)];
    // Only the low nine bits of a coefficient reach its register, so 0xFFFF is stored as 0x1FF;
    // the register's upper bits keep what was read.
    for (uint32_t i = 0; i < BE_TOP_MATRIX_NUM; i++)
        be_reg_rmw(base + first + 4 * i, be_field_mask(0, BE_TOP_COEF_BITS), coef[i]);
    return BE_BLOCK_UNLOCK(dev);
}

static int be_top_set_rgb2yuv(isp_block_dev *dev, const uint16_t *coef)
{
    return set_matrix(__func__, dev, BE_TOP_RGB2YUV, coef);
}

static int be_top_set_yuv2rgb(isp_block_dev *dev, const uint16_t *coef)
{
    return set_matrix(__func__, dev, BE_TOP_YUV2RGB, coef);
}

static int be_top_set_autogating(isp_block_dev *dev, uint32_t value)
{
    // The lock would refuse a missing device with the same code 1; checking first makes the log
    // name the null pointer instead of a failed lock.
    if (dev == nullptr) {
        ISP_LOG_FAILED(BE_TOP_TAG, "NULL == dev");
        return 1;
    }
    BE_BLOCK_LOCK_OR_RETURN(BE_TOP_TAG, dev);
    // A plain write, not a read-modify-write: the caller's value replaces all 32 bits, so it has
    // to be the complete gating word.
    hw_reg_write32(s_be_top_base[get_be_idx(dev)] + BE_TOP_AUTOGATING, value);
    return BE_BLOCK_UNLOCK(dev);
}

static int be_top_set_clk(isp_block_dev *dev, uint32_t throughput)
{
    (void)throughput;
    if (dev == nullptr) {
        ISP_LOG_FAILED(BE_TOP_TAG, "NULL == dev");
        return 1;
    }
    // Sets the low 16 bits whatever throughput was asked for and leaves the upper 16 as read.
    // There is no counterpart here that clears them.
    return be_top_update(__func__, dev, BE_TOP_CLK, BE_TOP_CLK_ALL, BE_TOP_CLK_ALL);
}

// Nothing to copy: the records are checked before the lock is taken, and the
// lock is only taken and released.
static int be_top_prepare_config(isp_block_dev *dev, const void *param_table, be_top_cfg_t *config_table)
{
    if (param_table == nullptr) {
        ISP_LOG_FAILED(BE_TOP_TAG, "NULL == param_table");
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(BE_TOP_TAG, "NULL == config_table");
        return 1;
    }
    // Even with nothing to copy, this round trip reports a missing device or a lock that cannot be
    // taken.
    BE_BLOCK_LOCK_OR_RETURN(BE_TOP_TAG, dev);
    return BE_BLOCK_UNLOCK(dev);
}

// Leaves the calling do_config with the setter's own code. The line that marks the value as
// consumed must therefore follow the macro, where it is reached only on success.
#define BE_TOP_STEP(call, text)                  \
    do {                                         \
        int step_ret_ = (call);                  \
        if (step_ret_ != 0) {                    \
            ISP_LOG_FAILED(BE_TOP_TAG, text);    \
            return step_ret_;                    \
        }                                        \
    } while (0)

// Each value is consumed once its setter has written it, so a failed setter
// is tried again by the next do_config of the same entry.
static int be_do_config(isp_block_dev *dev, be_top_cfg_t *config_table)
{
    // The device has to be checked before dev->ops is read below. This path answers -1, whereas
    // the setters' null checks answer 1, so callers should test for non-zero rather than for a
    // sign.
    if (dev == nullptr || config_table == nullptr) {
        ISP_LOGE(BE_TOP_TAG, "[%s]: input param is NULL!!\n", __func__);
        return -1;
    }
    const be_top_ops *ops = static_cast<const be_top_ops *>(dev->ops);
    // The bayer value has its own unset marker, so it is compared with that instead of being
    // tested for a negative sign.
    if (config_table->bayer != BE_TOP_BAYER_UNSET) {
        uint8_t tmp = uint8_t(config_table->bayer);
        BE_TOP_STEP(ops->set_bayer(dev, tmp), "dev->ops->set_bayer(dev, tmp)");
        config_table->bayer = BE_TOP_BAYER_UNSET;
    }
    // Negative means nothing is pending. The value is narrowed to a byte here and to one bit by
    // the setter.
    if (config_table->input_source >= 0) {
        uint8_t tmp = uint8_t(config_table->input_source);
        BE_TOP_STEP(ops->set_input_source(dev, tmp), "dev->ops->set_input_source(dev, tmp)");
        config_table->input_source = -1;
    }
    if (config_table->awb_enable >= 0) {
        uint8_t tmp = uint8_t(config_table->awb_enable);
        BE_TOP_STEP(ops->set_awb_enable(dev, tmp), "dev->ops->set_awb_enable(dev, tmp)");
        config_table->awb_enable = -1;
    }
    // The two values share one setter, so either being set writes both fields. A ccir_seq of 1
    // with conv_422 still at -1 puts 0x04 | 0x30 = 0x34 in bits 5:2.
    if (config_table->tmp_ccir_seq >= 0 || config_table->tmp_conv_422 >= 0) {
        // An unset one goes out as 0xFF: 3 in its two-bit field.
        uint8_t tmp_ccir_seq = uint8_t(config_table->tmp_ccir_seq);
        uint8_t tmp_conv_422 = uint8_t(config_table->tmp_conv_422);
        BE_TOP_STEP(ops->set_uvdec(dev, tmp_ccir_seq, tmp_conv_422),
                    "dev->ops->set_uvdec(dev, tmp_ccir_seq, tmp_conv_422)");
        // Both are cleared together because the single call wrote both.
        config_table->tmp_ccir_seq = -1;
        config_table->tmp_conv_422 = -1;
    }
    // Records with several members carry a to_use flag instead of a negative marker; any non-zero
    // flag counts as pending.
    if (config_table->uvup_cfg.to_use != 0) {
        BE_TOP_STEP(ops->set_uvup(dev, config_table->uvup_cfg.en, config_table->uvup_cfg.ccir_seq,
                                  config_table->uvup_cfg.cosited),
                    "dev->ops->set_uvup(dev, config_table->uvup_cfg.en, config_table->uvup_cfg.ccir_seq, "
                    "config_table->uvup_cfg.cosited)");
        config_table->uvup_cfg.to_use = 0;
    }
    if (config_table->crop.to_use != 0) {
        BE_TOP_STEP(ops->set_input_crop(dev, config_table->crop.left, config_table->crop.top, config_table->crop.width,
                                        config_table->crop.height),
                    "dev->ops->set_input_crop(dev, config_table->crop.left, config_table->crop.top, "
                    "config_table->crop.width, config_table->crop.height)");
        config_table->crop.to_use = 0;
    }
    // The last value taken from the entry. The YUV2RGB matrix, the gating word and the clock
    // enables are not applied from here; they are reached through their own operations.
    if (config_table->rgb2yuv.to_use != 0) {
        BE_TOP_STEP(ops->set_rgb2yuv(dev, config_table->rgb2yuv.rgb2yuv_coef),
                    "dev->ops->set_rgb2yuv(dev, config_table->rgb2yuv.rgb2yuv_coef)");
        config_table->rgb2yuv.to_use = 0;
    }
    return 0;
}

static const be_top_ops s_be_top_ops = {
    .set_bayer = be_top_set_bayer,
    .set_uvdec = be_top_set_uvdec,
    .set_awb_enable = be_top_set_awb_enable,
    .set_uvup = be_top_set_uvup,
    .set_input_source = be_top_set_input_source,
    .set_input_crop = be_top_set_input_crop,
    .set_rgb2yuv = be_top_set_rgb2yuv,
    .set_yuv2rgb = be_top_set_yuv2rgb,
    .set_autogating = be_top_set_autogating,
    .set_clk = be_top_set_clk,
    .prepare_config = be_top_prepare_config,
    .do_config = be_do_config,
};

// The cast back from the head works because the head is the first member of isp_block_dev. The
// offsets run from the clock word to the last matrix register, and no lock is taken in this
// function.
static void be_top_dump(hw_dev *dev)
{
    uint8_t idx = get_be_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(BE_TOP_TAG, __func__, LOG_LEVEL_D, s_be_top_base, idx, BE_TOP_CLK, BE_TOP_DUMP_LAST);
}

static const hw_dev_ops s_be_top_dev_ops = {isp_block_open_nop, isp_block_release_nop, be_top_dump};

// The order must match s_be_top_base and the [0] and [1] in the log texts below. Both devices
// share one operation table, so the pipe is told apart by its id.
isp_block_dev g_bes[2] = {
    {.dev = {.refcount = 0, .id = ISP_ISP_BE_1, .name = nullptr, .ops = &s_be_top_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_be_top_ops},
    {.dev = {.refcount = 0, .id = ISP_ISP_BE_2, .name = nullptr, .ops = &s_be_top_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_be_top_ops},
};

static const isp_block_texts s_be_top_texts = {
    .tag = BE_TOP_TAG,
    .get_text = "hw_get(&be_top->dev)",
    .dup_text = "NULL != hw_query_by_id(be_top->dev.id)",
    .register_text = {"be_top_dev_register(&g_bes[0])", "be_top_dev_register(&g_bes[1])"},
    .unregister_text = {"be_top_dev_unregister(&g_bes[0])", "be_top_dev_unregister(&g_bes[1])"},
};

// The prefix be_top has to agree with the be_top_dev_module_init and be_top_dev_module_exit names
// given to the initcall on the next line.
ISP_BLOCK_ENTRY_POINTS(be_top, isp_block_dev, g_bes, s_be_top_texts)
device_initcall_order(DEVICE_ORDER_ISP_BE_TOP, be_top_dev_module_init, be_top_dev_module_exit);
