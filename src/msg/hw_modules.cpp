/*
 * Brings the ISP hardware up for the message manager and gives its devices back afterwards.
 * Start-up first writes fixed register settings, then fills the table behind g_hw by querying and
 * getting one block device after another, configuring some of them on the way. The first failure
 * that counts ends it at once, with the devices taken so far left in the table. Shutdown walks the
 * same table and puts whatever is there, so it serves after a partial start-up as well as a full
 * one. The table must exist before start-up and must begin with null entries.
 */
#include "msg/hw_modules.h"

#include "msg/msg_manager.h"
#include "msg/msg_memmap.h"
#include "platform/isp_log.h"
#include "platform/ispmmu.h"
#include "rtos/arch/hw_io.h"

#define HW_TAG "msg_mgr"

// Null until it is assigned elsewhere; neither function here allocates or frees the table.
// Start-up dereferences it unchecked, while shutdown accepts null.
hw_modules_t *g_hw;

// Offset 0x50 of these blocks and 0xa0 of the next two are cleared at start-up.
static const uint32_t s_zero_off50_blocks[] = {0xE844D000u, 0xE84AD000u, 0xE8484000u, 0xE84E4000u,
                                               0xE8485000u, 0xE84E5000u, 0xE8429000u};
// Kept apart from the list above because the register offset differs: the first entry here leads
// to a write at 0xE846B0A0.
static const uint32_t s_zero_offa0_blocks[] = {0xE846B000u, 0xE84CB000u};

// One start-up write: the offset is added to ISP_TOP_BASE and the value replaces the whole
// register.
struct top_reg_init {
    uint32_t offset;
    uint32_t value;
};
static const top_reg_init s_top_regs[] = {
    {0x10, 0x3fff}, {0x14, 0x3f}, {0x18, 0x3f}, {0x1c, 0xff}, {0x20, 0xff}, {0x24, 0x1fff}, {0x28, 0x1fff},
};

// The clear mask is applied before the set mask, and they overlap in bit 1, which therefore ends
// up set.
#define PERICFG_CLEAR_BITS 0x1fu
#define PERICFG_SET_BITS 0xffff0002u

// Hands out the shared table itself, not a copy. It may be null, and after a failed start-up or a
// shutdown its entries may be null too.
hw_modules_t *get_hardware_modules(void)
{
    return g_hw;
}

// The body of hardware_modules_init, which its lines name.
#define HW_INIT_OP "hardware_modules_init"

// Query and get one block device into its entry; leaves the function on
// failure, where the devices already taken keep their references. An entry
// whose get failed is cleared: a later put of the table must not give back a
// reference that was never taken.
#define HW_TAKE(field, query, get, id, null_text, get_text) \
    do {                                                    \
        g_hw->field = query(id);                            \
        if (g_hw->field == nullptr) {                       \
            ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, null_text); \
            return 1;                                       \
        }                                                   \
        int ret_ = get(g_hw->field);                        \
        if (ret_ != 0) {                                    \
            ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, get_text); \
            g_hw->field = nullptr;                          \
            return ret_;                                    \
        }                                                   \
    } while (0)

// Returns 0 on success, 1 when a query finds no device, and otherwise the code of the step that
// failed. It does not undo anything on failure; the caller runs hardware_modules_deinit for that.
// The same applies before a repeat call, since entries are overwritten without being put.
int hardware_modules_init(void)
{
    // The register writes come before any device is queried, and the delay separates this group
    // from the control register update below.
    for (const top_reg_init &r : s_top_regs) {
        hw_reg_write32(ISP_TOP_BASE + r.offset, r.value);
    }
    (void)os_mdelay(1);

    // Read-modify-write so that bits 5 to 15 keep their state. A reading of 0x00000ABD loses its
    // low five bits, giving 0xAA0, and is written back as 0xFFFF0AA2.
    uint32_t v = hw_reg_read32(PERICFG_ISP_CTRL);
    hw_reg_write32(PERICFG_ISP_CTRL, (v & ~PERICFG_CLEAR_BITS) | PERICFG_SET_BITS);

    hw_reg_write32(ISP_TOP_ZERO_REG_0, 0);
    hw_reg_write32(ISP_TOP_ZERO_REG_1, 0);
    for (uint32_t base : s_zero_off50_blocks) {
        hw_reg_write32(base + 0x50u, 0);
    }
    for (uint32_t base : s_zero_offa0_blocks) {
        hw_reg_write32(base + 0xa0u, 0);
    }
    hw_reg_write32(ISP_TOP_ZERO_REG_2, 0);

    // The position in this array is the index in the table, so reordering the ids would change
    // which device other code finds at csi2if_dev[i]. The other id arrays below work the same way.
    static const uint32_t csi_ids[3] = {ISP_CSI2IF_A, ISP_CSI2IF_B, ISP_CSI2IF_C};
    for (uint32_t i = 0; i < 3; i++) {
        HW_TAKE(csi2if_dev[i], csi2if_query, csi2if_get, csi_ids[i], "NULL == g_hw->csi2if_dev[i]",
                "csi2if_get(g_hw->csi2if_dev[i])");
    }
    HW_TAKE(sr_dev, sr_dev_query, sr_dev_get, ISP_STREAM_ROUTER, "NULL == g_hw->sr_dev", "sr_dev_get(g_hw->sr_dev)");
    HW_TAKE(cvdr_dev, cvdr_dev_query, cvdr_dev_get, ISP_CVDR_RT, "NULL == g_hw->cvdr_dev",
            "cvdr_dev_get(g_hw->cvdr_dev)");
    // Called only once the device has been taken. If this or a later ops call fails, the entry
    // stays set because its reference is held, and shutdown will put it.
    int ret = g_hw->cvdr_dev->ops->set_config(g_hw->cvdr_dev, 0x0, 0x20, 0xF, 0x1F);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, "g_hw->cvdr_dev->ops->set_config(g_hw->cvdr_dev, 0x0, 0x20, 0xF, 0x1F)");
        return ret;
    }
    ret = g_hw->cvdr_dev->ops->set_debug_enable(g_hw->cvdr_dev, 0x1, 0x1);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, "g_hw->cvdr_dev->ops->set_debug_enable(g_hw->cvdr_dev, 0x1, 0x1)");
        return ret;
    }
    // The port-id initialisation's result is not used.
    (void)g_hw->cvdr_dev->ops->init_port_id(g_hw->cvdr_dev, 0);

    // An MMU that is already enabled is logged as an error but does not stop start-up: the probe
    // is skipped and the remaining devices are still taken. Only a probe that was tried and failed
    // returns -1.
    if (ispmmu_enabled() != 0) {
        ISP_LOGE_AT(HW_TAG, HW_INIT_OP, "ispmmu has already been enabled, fail to probe ispmmu\n");
    } else if (kemo_ispmmu_probe() != 0) {
        ISP_LOGE_AT(HW_TAG, HW_INIT_OP, "fail to kemo_ispmmu_probe\n");
        return -1;
    }

    static const uint32_t fe_ids[2] = {ISP_FRONT_END_1, ISP_FRONT_END_2};
    static const uint32_t be_ids[2] = {ISP_BACK_END_1, ISP_BACK_END_2};
    static const uint32_t scaler_ids[5] = {ISP_SCALER_1_1, ISP_SCALER_1_2, ISP_SCALER_2_1, ISP_SCALER_2_2,
                                           ISP_SCALER_3};
    for (uint32_t i = 0; i < 2; i++) {
        HW_TAKE(fe_dev[i], front_end_dev_query, front_end_dev_get, fe_ids[i], "NULL == g_hw->fe_dev[i]",
                "front_end_dev_get(g_hw->fe_dev[i])");
    }
    for (uint32_t i = 0; i < 2; i++) {
        HW_TAKE(be_dev[i], back_end_dev_query, back_end_dev_get, be_ids[i], "NULL == g_hw->be_dev[i]",
                "back_end_dev_get(g_hw->be_dev[i])");
    }
    for (uint32_t i = 0; i < 5; i++) {
        HW_TAKE(scaler_dev[i], scaler_dev_query, scaler_dev_get, scaler_ids[i], "NULL == g_hw->scaler_dev[i]",
                "scaler_dev_get(g_hw->scaler_dev[i])");
    }
    HW_TAKE(prescaler_dev, prescaler_dev_query, prescaler_dev_get, ISP_PRESCALER, "NULL == g_hw->prescaler_dev",
            "prescaler_dev_get(g_hw->prescaler_dev)");

    HW_TAKE(fd_dev, fd_dev_query, fd_dev_get, ISP_FD, "NULL == g_hw->fd_dev", "fd_dev_get(g_hw->fd_dev)");
    // The callback is registered during start-up, right after the detector is taken, and its
    // failure is fatal, unlike that of the port-id call above.
    ret = g_hw->fd_dev->ops->set_callback(g_hw->fd_dev, msg_mgr_fd_finish);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, "g_hw->fd_dev->ops->set_callback(g_hw->fd_dev,msg_mgr_fd_finish)");
        return ret;
    }
    HW_TAKE(jpg_dev, jpgenc_dev_query, jpgenc_dev_get, ISP_JPGENC, "NULL == g_hw->jpg_dev",
            "jpgenc_dev_get(g_hw->jpg_dev)");
    // The encoder needs its own init after the get. When it fails, the devices further down are
    // never queried and their entries keep their earlier values.
    ret = g_hw->jpg_dev->ops->init(g_hw->jpg_dev);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(HW_TAG, HW_INIT_OP, "g_hw->jpg_dev->ops->init(g_hw->jpg_dev)");
        return ret;
    }

    HW_TAKE(fbcyuv_dev, fbcyuv_dev_query, fbcyuv_dev_get, ISP_FBCYUV_1, "NULL == g_hw->fbcyuv_dev",
            "fbcyuv_dev_get(g_hw->fbcyuv_dev)");
    HW_TAKE(fbdyuv_dev, fbdyuv_dev_query, fbdyuv_dev_get, ISP_FBDYUV_1, "NULL == g_hw->fbdyuv_dev",
            "fbdyuv_dev_get(g_hw->fbdyuv_dev)");
    static const uint32_t fbcraw_ids[2] = {ISP_FBCRAW_1, ISP_FBCRAW_2};
    static const uint32_t fbdraw_ids[2] = {ISP_FBDRAW_1, ISP_FBDRAW_2};
    for (uint32_t i = 0; i < 2; i++) {
        HW_TAKE(fbcraw_dev[i], fbcraw_dev_query, fbcraw_dev_get, fbcraw_ids[i], "NULL == g_hw->fbcraw_dev[i]",
                "fbcraw_dev_get(g_hw->fbcraw_dev[i])");
    }
    for (uint32_t i = 0; i < 2; i++) {
        HW_TAKE(fbdraw_dev[i], fbdraw_dev_query, fbdraw_dev_get, fbdraw_ids[i], "NULL == g_hw->fbdraw_dev[i]",
                "fbdraw_dev_get(g_hw->fbdraw_dev[i])");
    }
    HW_TAKE(tnr_dev, tnr_dev_query, tnr_dev_get, ISP_TNR_1, "NULL == g_hw->tnr_dev", "tnr_dev_get(g_hw->tnr_dev)");
    HW_TAKE(debug_dev, debug_dev_query, debug_dev_get, ISP_DEBUG, "NULL == g_hw->debug_dev",
            "debug_dev_get(g_hw->debug_dev)");
    return 0;
}


// Puts in the table's order and clears each entry, so a second call puts nothing twice.
#define HW_PUT(field, put)             \
    do {                               \
        if (g_hw->field != nullptr) {  \
            put(g_hw->field);          \
            g_hw->field = nullptr;     \
        }                              \
    } while (0)

// Returns 0 in every case. It gives back device references only: the start-up register values are
// not rewritten and g_hw keeps pointing at the table, so start-up can fill it again.
int hardware_modules_deinit(void)
{
    // Lets shutdown run when the table was never set up, since HW_PUT reads through g_hw.
    if (g_hw == nullptr) {
        return 0;
    }
    // The loop bounds here and below must match those of start-up. A smaller one would leave the
    // last references held.
    for (uint32_t i = 0; i < 3; i++) {
        HW_PUT(csi2if_dev[i], csi2if_put);
    }
    HW_PUT(sr_dev, sr_dev_put);
    HW_PUT(cvdr_dev, cvdr_dev_put);
    for (uint32_t i = 0; i < 2; i++) {
        HW_PUT(fe_dev[i], front_end_dev_put);
    }
    for (uint32_t i = 0; i < 2; i++) {
        HW_PUT(be_dev[i], back_end_dev_put);
    }
    for (uint32_t i = 0; i < 5; i++) {
        HW_PUT(scaler_dev[i], scaler_dev_put);
    }
    HW_PUT(prescaler_dev, prescaler_dev_put);
    HW_PUT(fd_dev, fd_dev_put);
    HW_PUT(jpg_dev, jpgenc_dev_put);
    HW_PUT(fbcyuv_dev, fbcyuv_dev_put);
    HW_PUT(fbdyuv_dev, fbdyuv_dev_put);
    for (uint32_t i = 0; i < 2; i++) {
        HW_PUT(fbcraw_dev[i], fbcraw_dev_put);
    }
    for (uint32_t i = 0; i < 2; i++) {
        HW_PUT(fbdraw_dev[i], fbdraw_dev_put);
    }
    // These two are the last taken, so after most failed start-ups they are still null and are
    // skipped.
    HW_PUT(tnr_dev, tnr_dev_put);
    HW_PUT(debug_dev, debug_dev_put);
    return 0;
}
