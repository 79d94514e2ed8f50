// Raw noise filter, per-field driver (see rawnf_fields.h). No init level
// names rawnf_module_init: the register-image driver owns the block.
#include "drivers/rawnf_fields.h"

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"

// Updates single fields of the raw noise filter's registers, leaving neighbouring bits as they
// were. Each setter takes the device's hardware lock, finds the pipe's register base from the
// device, replaces its fields by read-modify-write and returns the result of the unlock. Setters
// that take a record also refuse a null one, after locking. The lock matters because the setters
// share registers: most switches sit in the control word, and two blends share RAWNF_BLEND_MIX.
// The rest of the code describes two devices and passes them to the shared block helpers.
#define RAWNF_TAG "RAWNF"

#define RAWNF_CTRL 0x00u
#define RAWNF_STRENGTH 0x04u      // 0x04, 0x08, 0x0c
#define RAWNF_NLL 0x10u           // 0x10 ... 0x50
#define RAWNF_GIC_CTRL 0x64u
#define RAWNF_GIC_VALUE 0x68u
#define RAWNF_LSC_OFFSET 0x6cu
#define RAWNF_GAUSS_0 0x70u
#define RAWNF_BLEND_MIX 0x74u     // Gaussian 0-7 and 16-24, origin 8-13
#define RAWNF_GAUSS_W0 0x78u
#define RAWNF_GAUSS_W1 0x7cu
#define RAWNF_GAUSS_TAIL 0x80u
#define RAWNF_ORGN 0x84u
#define RAWNF_DUMP_LAST 0x84u

// Bit positions in RAWNF_CTRL. Bits 6 and 8 are written by no setter here and keep their value.
#define CTRL_ENABLE_BIT 0u
#define CTRL_PIXEL_FILTER_BIT 1u  // four switches, bits 1-4
#define CTRL_NLL_BIT 5u
#define CTRL_LSC_COMP_BIT 7u
#define CTRL_FILT_METHOD_BIT 9u
#define CTRL_GAUSS_BIT 10u
#define CTRL_ORGN_BIT 11u

// Indexed by get_rawnf_idx, so the first pipe's base must stay first.
static const uint32_t s_rawnf_base[2] = {ISP_RAWNF_1_BASE, ISP_RAWNF_2_BASE};

uint8_t get_rawnf_idx(const isp_block_dev *dev)
{
    // The null test comes before the member address is formed, so a missing device reaches the
    // helper as null.
    return isp_block_pipe_idx(RAWNF_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_RAWNF_1);
}

// Called with the lock held: the device is present.
static uint32_t base_of(const isp_block_dev *dev)
{
    // The index for a missing device is 255, far outside the two-entry table, which is why the
    // lock has to accept the device first.
    return s_rawnf_base[get_rawnf_idx(dev)];
}

// Changes one bit of the control word and needs the lock held: without it, two setters could each
// write back the other's old switch.
static void ctrl_bit(uint32_t base, uint32_t bit, uint32_t on)
{
    be_reg_rmw(base + RAWNF_CTRL, be_field_mask(bit, 1), be_field(on, bit, 1));
}

// The lock first, as every setter takes it; then the record, which cannot
// be read when it is missing: refused with the lock given back.
#define RAWNF_LOCK_WITH_RECORD(dev, rec)                                          \
    do {                                                                          \
        BE_BLOCK_LOCK_OR_RETURN(RAWNF_TAG, dev);                                  \
        if ((rec) == nullptr) {                                                   \
            ISP_BLOCK_LOGE(RAWNF_TAG, "[%s]: input param is NULL!!\n", __func__); \
            (void)BE_BLOCK_UNLOCK(dev);                                           \
            return -1;                                                            \
        }                                                                         \
    } while (0)

static int rawnf_set_enable(isp_block_dev *dev, uint32_t enable)
{
    // The macro returns from this function when the lock fails, so the lines below it run with the
    // lock held.
    BE_BLOCK_LOCK_OR_RETURN(RAWNF_TAG, dev);
    ctrl_bit(base_of(dev), CTRL_ENABLE_BIT, enable);
    return BE_BLOCK_UNLOCK(dev);
}

static int rawnf_set_filt_method(isp_block_dev *dev, uint32_t method)
{
    BE_BLOCK_LOCK_OR_RETURN(RAWNF_TAG, dev);
    ctrl_bit(base_of(dev), CTRL_FILT_METHOD_BIT, method);
    return BE_BLOCK_UNLOCK(dev);
}

static int rawnf_set_orgn_blend(isp_block_dev *dev, const rawnf_orgn_blend_t *blend)
{
    RAWNF_LOCK_WITH_RECORD(dev, blend);
    uint32_t base = base_of(dev);
    ctrl_bit(base, CTRL_ORGN_BIT, blend->enable);
    // Touches bits 8-13 only; the Gaussian blend keeps its own two values in the same register.
    be_reg_rmw(base + RAWNF_BLEND_MIX, be_field_mask(8, 6), be_field(blend->ratio, 8, 6));
    // Both 14-bit values go out in one write, with the mask naming each half so that bits 14-15
    // and 30-31 survive.
    be_reg_rmw(base + RAWNF_ORGN, be_field_mask(0, 14) | be_field_mask(16, 14),
               be_field(blend->value[0], 0, 14) | be_field(blend->value[1], 16, 14));
    return BE_BLOCK_UNLOCK(dev);
}

// Packs three values at bit 0, step and 2 * step. With step 8 and width 6, the values 1, 2, 3 give
// 0x030201; with step 6 they give 0x3081. step must be at least width, or neighbours overlap.
static uint32_t three_fields(const uint32_t v[3], uint32_t step, uint32_t width)
{
    return be_field(v[0], 0, width) | be_field(v[1], step, width) | be_field(v[2], 2 * step, width);
}

// The mask that goes with three_fields: step 8 and width 6 give 0x3F3F3F. Both calls must get the
// same step and width, or stale bits remain beside the new ones.
static uint32_t three_masks(uint32_t step, uint32_t width)
{
    return be_field_mask(0, width) | be_field_mask(step, width) | be_field_mask(2 * step, width);
}

static int rawnf_set_gauss_blend(isp_block_dev *dev, const rawnf_gauss_blend_t *blend)
{
    RAWNF_LOCK_WITH_RECORD(dev, blend);
    uint32_t base = base_of(dev);
    ctrl_bit(base, CTRL_GAUSS_BIT, blend->enable);
    // Step and width are both 8 here, so the three values fill bits 0-23 and the top byte is kept.
    be_reg_rmw(base + RAWNF_GAUSS_0, three_masks(8, 8), three_fields(blend->blend, 8, 8));
    // Bits 8-13 are left out of the mask because they hold the origin blend's ratio.
    be_reg_rmw(base + RAWNF_BLEND_MIX, be_field_mask(0, 8) | be_field_mask(16, 9),
               be_field(blend->low, 0, 8) | be_field(blend->high, 16, 9));
    // Six-bit values packed without gaps fill bits 0-17; the second group has the same layout one
    // register on.
    be_reg_rmw(base + RAWNF_GAUSS_W0, three_masks(6, 6), three_fields(blend->weight[0], 6, 6));
    be_reg_rmw(base + RAWNF_GAUSS_W1, three_masks(6, 6), three_fields(blend->weight[1], 6, 6));
    be_reg_rmw(base + RAWNF_GAUSS_TAIL, be_field_mask(0, 8) | be_field_mask(8, 8),
               be_field(blend->tail[0], 0, 8) | be_field(blend->tail[1], 8, 8));
    return BE_BLOCK_UNLOCK(dev);
}

static int rawnf_set_lsc_gain_offset(isp_block_dev *dev, const rawnf_lsc_gain_offset_t *offset)
{
    RAWNF_LOCK_WITH_RECORD(dev, offset);
    uint32_t base = base_of(dev);
    // The same switch that rawnf_set_lsc_gain_comp drives, so whichever setter runs last decides
    // it.
    ctrl_bit(base, CTRL_LSC_COMP_BIT, offset->enable);
    be_reg_rmw(base + RAWNF_LSC_OFFSET, three_masks(8, 6), three_fields(offset->offset, 8, 6));
    return BE_BLOCK_UNLOCK(dev);
}

// Flips the compensation switch alone and leaves the three offsets as last written.
static int rawnf_set_lsc_gain_comp(isp_block_dev *dev, uint32_t enable)
{
    BE_BLOCK_LOCK_OR_RETURN(RAWNF_TAG, dev);
    ctrl_bit(base_of(dev), CTRL_LSC_COMP_BIT, enable);
    return BE_BLOCK_UNLOCK(dev);
}

static int rawnf_set_nll_segment(isp_block_dev *dev, const rawnf_nll_segment_t *nll)
{
    RAWNF_LOCK_WITH_RECORD(dev, nll);
    uint32_t base = base_of(dev);
    ctrl_bit(base, CTRL_NLL_BIT, nll->enable);
    // One segment per register: segment 0 at 0x10, segment 16 at 0x10 + 64 = 0x50. Bits above the
    // low ten are kept.
    for (uint32_t i = 0; i < RAWNF_NLL_SEGMENTS; i++)
        be_reg_rmw(base + RAWNF_NLL + 4 * i, be_field_mask(0, 10), be_field(nll->segment[i], 0, 10));
    return BE_BLOCK_UNLOCK(dev);
}

static int rawnf_set_pixel_filter(isp_block_dev *dev, const rawnf_pixel_filter_t *filter)
{
    RAWNF_LOCK_WITH_RECORD(dev, filter);
    uint32_t base = base_of(dev);
    // The four switches move as one group, so each call sets all of them: switches = 5 sets bits 1
    // and 3 and clears bits 2 and 4.
    be_reg_rmw(base + RAWNF_CTRL, be_field_mask(CTRL_PIXEL_FILTER_BIT, 4),
               be_field(filter->switches, CTRL_PIXEL_FILTER_BIT, 4));
    for (uint32_t i = 0; i < 3; i++)
        be_reg_rmw(base + RAWNF_STRENGTH + 4 * i, be_field_mask(0, 8), be_field(filter->strength[i], 0, 8));
    return BE_BLOCK_UNLOCK(dev);
}

// Takes plain values, so there is no record to test: two bits go to the control register and
// twelve to the value register, under one lock.
static int rawnf_set_gic_ctrl(isp_block_dev *dev, uint32_t ctrl, uint32_t value)
{
    BE_BLOCK_LOCK_OR_RETURN(RAWNF_TAG, dev);
    uint32_t base = base_of(dev);
    be_reg_rmw(base + RAWNF_GIC_CTRL, be_field_mask(0, 2), be_field(ctrl, 0, 2));
    be_reg_rmw(base + RAWNF_GIC_VALUE, be_field_mask(0, 12), be_field(value, 0, 12));
    return BE_BLOCK_UNLOCK(dev);
}

static const rawnf_ops s_rawnf_ops = {
    .set_enable = rawnf_set_enable,
    .set_filt_method = rawnf_set_filt_method,
    .set_orgn_blend = rawnf_set_orgn_blend,
    .set_gauss_blend = rawnf_set_gauss_blend,
    .set_lsc_gain_offset = rawnf_set_lsc_gain_offset,
    .set_lsc_gain_comp = rawnf_set_lsc_gain_comp,
    .set_nll_segment = rawnf_set_nll_segment,
    .set_pixel_filter = rawnf_set_pixel_filter,
    .set_gic_ctrl = rawnf_set_gic_ctrl,
};

// The helper gets the base table and the index instead of an address, so no table entry is read
// here for a missing device.
static void rawnf_dump(hw_dev *dev)
{
    uint8_t idx = get_rawnf_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(RAWNF_TAG, __func__, LOG_LEVEL_I, s_rawnf_base, idx, RAWNF_CTRL, RAWNF_DUMP_LAST);
}

static const hw_dev_ops s_rawnf_dev_ops = {isp_block_open_nop, isp_block_release_nop, rawnf_dump};

// These use the same two ids as the register-image driver's devices, so a lookup by id cannot tell
// the two sets apart.
isp_block_dev g_rawnfs[2] = {
    {.dev = {.refcount = 0, .id = ISP_RAWNF_1, .name = nullptr, .ops = &s_rawnf_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_rawnf_ops},
    {.dev = {.refcount = 0, .id = ISP_RAWNF_2, .name = nullptr, .ops = &s_rawnf_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_rawnf_ops},
};

static const isp_block_texts s_rawnf_texts = {
    .tag = RAWNF_TAG,
    .get_text = "hw_get(&rawnf->dev)",
    .dup_text = "NULL != hw_query_by_id(rawnf->dev.id)",
    .register_text = {"rawnf_register(&g_rawnfs[0])", "rawnf_register(&g_rawnfs[1])"},
    .unregister_text = {"rawnf_unregister(&g_rawnfs[0])", "rawnf_unregister(&g_rawnfs[1])"},
};

isp_block_dev *rawnf_query(uint32_t id)
{
    return reinterpret_cast<isp_block_dev *>(isp_block_query(id));
}

int rawnf_get(isp_block_dev *dev)
{
    // This and the three calls below form the member address without a test, so the caller must
    // pass a real device.
    return isp_block_get(&s_rawnf_texts, __func__, &dev->dev);
}

int rawnf_put(isp_block_dev *dev)
{
    return isp_block_put(&dev->dev);
}

int rawnf_register(isp_block_dev *dev)
{
    return isp_block_register(&s_rawnf_texts, __func__, &dev->dev);
}

int rawnf_unregister(isp_block_dev *dev)
{
    return isp_block_unregister(&s_rawnf_texts, __func__, &dev->dev);
}

// The module helper works on void * list entries; the two thunks restore the type, so the list may
// hold isp_block_dev pointers only.
static int reg_thunk(void *d)
{
    return rawnf_register(static_cast<isp_block_dev *>(d));
}

static int unreg_thunk(void *d)
{
    return rawnf_unregister(static_cast<isp_block_dev *>(d));
}

static void *const s_rawnf_list[] = {&g_rawnfs[0], &g_rawnfs[1]};

int rawnf_module_init(void)
{
    // The count 2 must match the list, and the list order must match the texts, where slot 0 names
    // g_rawnfs[0].
    return isp_block_module_init(&s_rawnf_texts, __func__, reg_thunk, s_rawnf_list, 2);
}

void rawnf_module_exit(void)
{
    isp_block_module_exit(&s_rawnf_texts, __func__, unreg_thunk, s_rawnf_list, 2);
}
