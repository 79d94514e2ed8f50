// CSI-2 receivers: power and reset sequencing of the controller and its
// D-PHY, and the D-PHY's indirect test registers, which are only reached
// through the two test-control words.
#include "drivers/csi2if.h"
#include "platform/isp_log.h"

#include "drivers/drivers_memmap.h"
#include "drivers/isp_block.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/arch/hw_io.h"

// Brings one of three CSI-2 receivers out of reset and configures its D-PHY. A caller gets a
// device by id and enables it: the enable checks its arguments, holds everything in reset,
// releases the parts in order, then writes and reads back D-PHY registers through a
// code-then-value handshake. Register access takes no lock here, and the handshake spans several
// writes, so callers must not run two enables on one receiver at once. The device table, the
// registration helpers and the module hooks at the end make the receivers available by id.
#define CSI2IF_TAG "CSI2IF"

#define CSI2IF_N_LANES 0x04u
#define CSI2IF_PHY_SHUTDOWNZ 0x08u
#define CSI2IF_DPHY_RSTZ 0x0cu
#define CSI2IF_CSI2_RESETN 0x10u
#define CSI2IF_PHY_STATE 0x14u
#define CSI2IF_ERR1 0x20u
#define CSI2IF_ERR2 0x24u
#define CSI2IF_PHY_TEST_CTRL0 0x30u
#define CSI2IF_PHY_TEST_CTRL1 0x34u

// Clock and clear are bits of test control 0, while the enable is bit 16 of test control 1. That
// leaves the low byte of control 1 for the code or value and bits 8 to 15 for the data read back.
#define PHY_TEST_CLK 0x2u
#define PHY_TEST_CLR 0x1u
#define PHY_TEST_EN 0x10000u

#define PHY_STATE_STOPSTATE_DATA_0 (1u << 4)
#define PHY_STATE_RXCLKACTIVEHS (1u << 8)
#define PHY_STATE_STOPSTATE_CLK (1u << 10)

#define CFG_CLK_ATTR 0x01u
#define CFG_CLK_DETECT 0x0au
#define LANE0_SETTLE 0x30u
#define LANE1_SETTLE 0x40u
#define LANE2_SETTLE 0x50u
#define LANE3_SETTLE 0x60u

#define CSI2IF_CLK_ATTR_VALUE 0x50u

static void csi2if_dump(hw_dev *dev);

// Filled by position, so the entries must stay in the order open, release, dump. The dump function
// is declared ahead because this table needs its address.
static const hw_dev_ops s_csi2if_dev_ops = {isp_block_open_nop, isp_block_release_nop, csi2if_dump};

#define CSI2IF_HEAD(dev_id) \
    {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = &s_csi2if_dev_ops, .node = {}, .mutex = nullptr}

// The index here is also the index into the two text arrays below, so a receiver added or moved
// must change in all three places.
csi2if_dev_t csi2ifs[3] = {
    {.dev = CSI2IF_HEAD(ISP_CSI2IF_A), .reg_base = ISP_CSI2IF_A_BASE},
    {.dev = CSI2IF_HEAD(ISP_CSI2IF_B), .reg_base = ISP_CSI2IF_B_BASE},
    {.dev = CSI2IF_HEAD(ISP_CSI2IF_C), .reg_base = ISP_CSI2IF_C_BASE},
};

static const isp_block_texts s_csi2if_texts = {
    .tag = CSI2IF_TAG,
    .get_text = "hw_get(&csi2if->dev)",
    .dup_text = "NULL != hw_query_by_id(csi2if->dev.id)",
    .register_text = {"csi2if_register(&csi2ifs[0])", "csi2if_register(&csi2ifs[1])"},
    .unregister_text = {"csi2if_unregister(&csi2ifs[0])", "csi2if_unregister(&csi2ifs[1])"},
};

// The shared text record above names only two instances, so the three receivers keep their own
// failure texts, used by the init and exit loops.
static const char *const s_register_text[3] = {"csi2if_register(&csi2ifs[0])", "csi2if_register(&csi2ifs[1])",
                                               "csi2if_register(&csi2ifs[2])"};
static const char *const s_unregister_text[3] = {"csi2if_unregister(&csi2ifs[0])",
                                                 "csi2if_unregister(&csi2ifs[1])",
                                                 "csi2if_unregister(&csi2ifs[2])"};

// A strobe of the test clock latches whatever test control 1 holds: a code
// while the test enable bit is set, a value otherwise.
static void dphy_test_strobe(uint32_t base)
{
    // The clock bit must return to 0 here, so that the next strobe again starts with a rising
    // edge.
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL0, PHY_TEST_CLK);
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL0, 0);
}

static void dphy_test_write(uint32_t base, uint8_t code, uint8_t value)
{
    // Two strobes per write: the first selects the register, the second stores the value. Code
    // 0x01 with value 0x50 puts 0x10001 and then 0x50 into test control 1. Swapping the halves
    // would store into whichever register was selected before.
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL1, PHY_TEST_EN | code);
    dphy_test_strobe(base);
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL1, value);
    dphy_test_strobe(base);
}

static uint8_t dphy_test_read(uint32_t base, uint8_t code)
{
    // Only the select half of the handshake is needed for a read. The data then stands in bits 8
    // to 15 of the same word, so a word of 0x5001 would return 0x50.
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL1, PHY_TEST_EN | code);
    dphy_test_strobe(base);
    return (uint8_t)((hw_reg_read32(base + CSI2IF_PHY_TEST_CTRL1) >> 8) & 0xffu);
}

// The enable's D-PHY step; its lines carry the enable's name `func`.
static int csi2if_dphy_init(const char *func, csi2if_dev_t *dev)
{
    uint32_t base = dev->reg_base;
    if (base == 0) {
        ISP_LOGE_AT(CSI2IF_TAG, func, "[%s]: the csi2if base address is NULL!!\n", func);
        return -1;
    }
    // The one D-PHY register that is written; the reads after it only feed the log and decide
    // nothing.
    dphy_test_write(base, CFG_CLK_ATTR, CSI2IF_CLK_ATTR_VALUE);
    ISP_LOGI_AT(CSI2IF_TAG, func, "### LANE0_SETTLE = %d\n", dphy_test_read(base, LANE0_SETTLE));
    ISP_LOGI_AT(CSI2IF_TAG, func, "### LANE1_SETTLE = %d\n", dphy_test_read(base, LANE1_SETTLE));
    ISP_LOGI_AT(CSI2IF_TAG, func, "### LANE2_SETTLE = %d\n", dphy_test_read(base, LANE2_SETTLE));
    ISP_LOGI_AT(CSI2IF_TAG, func, "### LANE3_SETTLE = %d\n", dphy_test_read(base, LANE3_SETTLE));
    ISP_LOGI_AT(CSI2IF_TAG, func, "### CFG_CLK_DETECT = 0x%x\n", dphy_test_read(base, CFG_CLK_DETECT));
    ISP_LOGI_AT(CSI2IF_TAG, func, "### CFG_CLK_ATTR = 0x%x\n", dphy_test_read(base, CFG_CLK_ATTR));
    return 0;
}

int csi2if_enable(csi2if_dev_t *dev, uint8_t lanes, uint32_t settle)
{
    if (dev == nullptr) {
        ISP_LOGE(CSI2IF_TAG, "[%s] csi2if device is NULL\n", __func__);
        return -1;
    }
    // The cast makes one comparison cover both ends: 0 lanes wraps to 255 and is refused, while 1
    // to 4 become 0 to 3 and pass.
    if ((uint8_t)(lanes - 1) > 3) {
        ISP_LOGE(CSI2IF_TAG, "[%s] number of lanes %d out of range!!\n", __func__, lanes);
        return -1;
    }
    if (settle == 0) {
        ISP_LOGE(CSI2IF_TAG, "[%s] settle_time %d out of range\n", __func__, (int)settle);
        return -1;
    }
    uint32_t base = dev->reg_base;
    // Checked before the reset sequence too: without a base it would store
    // to the bottom of the address space.
    if (base == 0) {
        ISP_LOGE(CSI2IF_TAG, "[%s]: the csi2if base address is NULL!!\n", __func__);
        return -1;
    }

    // Everything is put into shutdown and reset first, so an enable on a running receiver starts
    // from the same state as a cold one. The test interface is cleared by a pulse on its clear
    // bit, then all of it is held for a millisecond.
    hw_reg_write32(base + CSI2IF_PHY_SHUTDOWNZ, 0);
    hw_reg_write32(base + CSI2IF_DPHY_RSTZ, 0);
    hw_reg_write32(base + CSI2IF_CSI2_RESETN, 0);
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL0, PHY_TEST_CLR);
    hw_reg_write32(base + CSI2IF_PHY_TEST_CTRL0, 0);
    (void)os_mdelay(1);

    // Power comes up before the resets are released, and the lane count is set while the D-PHY and
    // controller are still held in reset. The register takes the count minus one, so four lanes
    // are written as 3.
    hw_reg_write32(base + CSI2IF_PHY_SHUTDOWNZ, 1);
    hw_reg_write32(base + CSI2IF_N_LANES, (uint32_t)(lanes - 1));
    hw_reg_write32(base + CSI2IF_DPHY_RSTZ, 1);
    hw_reg_write32(base + CSI2IF_CSI2_RESETN, 1);

    // The test registers are reached only after the resets are released. A failure here returns
    // with the receiver left powered.
    if (csi2if_dphy_init(__func__, dev) != 0)
        return -1;

    uint32_t state = hw_reg_read32(base + CSI2IF_PHY_STATE);
    uint32_t err1 = hw_reg_read32(base + CSI2IF_ERR1);
    uint32_t err2 = hw_reg_read32(base + CSI2IF_ERR2);
    if ((state & (PHY_STATE_STOPSTATE_DATA_0 | PHY_STATE_STOPSTATE_CLK)) == 0)
        ISP_LOGI(CSI2IF_TAG,
                 "### not all data and clock lanes in stop state! phy_state = %x, err1 = %x, err2 = %x\n",
                 (unsigned)state, (unsigned)err1, (unsigned)err2);
    if ((state & PHY_STATE_RXCLKACTIVEHS) == 0)
        ISP_LOGI(CSI2IF_TAG, "### D-PHY is not receiving a clock!\n");

    (void)os_mdelay(1);
    state = hw_reg_read32(base + CSI2IF_PHY_STATE);
    ISP_LOGI(CSI2IF_TAG, "### not all data and clock lanes of the D-PHY are in Stop State, state = %#x\n",
             (unsigned)state);
    return 0;
}

int csi2if_stop(csi2if_dev_t *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(CSI2IF_TAG, "[%s] csi2if device is NULL\n", __func__);
        return -1;
    }
    // The controller goes into reset before its D-PHY is shut down, the reverse of the order used
    // to start them.
    hw_reg_write32(dev->reg_base + CSI2IF_CSI2_RESETN, 0);
    hw_reg_write32(dev->reg_base + CSI2IF_PHY_SHUTDOWNZ, 0);
    return 0;
}

static void csi2if_dump(hw_dev *dev)
{
    // The cast relies on the generic head being the first member of the device, so both share one
    // address.
    csi2if_dev_t *csi2if = (csi2if_dev_t *)(void *)dev;
    ISP_LOGI(CSI2IF_TAG, "[%s]: csi2if %lu err1 = %x, err2 = %x\n", __func__, (unsigned long)dev->id,
             (unsigned)hw_reg_read32(csi2if->reg_base + CSI2IF_ERR1),
             (unsigned)hw_reg_read32(csi2if->reg_base + CSI2IF_ERR2));
}

csi2if_dev_t *csi2if_query(uint32_t id)
{
    return (csi2if_dev_t *)(void *)isp_block_query(id);
}

int csi2if_get(csi2if_dev_t *dev)
{
    // Casting the pointer, instead of taking the member's address, passes a null device on as a
    // null head for the helper to deal with.
    return isp_block_get(&s_csi2if_texts, __func__, reinterpret_cast<hw_dev *>(dev));
}

int csi2if_put(csi2if_dev_t *dev)
{
    if (dev == nullptr)
        return -1;
    return isp_block_put(&dev->dev);
}

int csi2if_register(csi2if_dev_t *dev)
{
    return isp_block_register(&s_csi2if_texts, __func__, &dev->dev);
}

int csi2if_unregister(csi2if_dev_t *dev)
{
    return isp_block_unregister(&s_csi2if_texts, __func__, &dev->dev);
}

int csi2if_module_init(void)
{
    // Stops at the first receiver that fails and returns its error; those registered before it
    // stay registered.
    for (uint32_t i = 0; i < 3; i++) {
        int ret = csi2if_register(&csi2ifs[i]);
        if (ret != 0) {
            ISP_LOGE(CSI2IF_TAG, "'%s' failed\n", s_register_text[i]);
            return ret;
        }
    }
    return 0;
}

void csi2if_module_exit(void)
{
    // Unlike the init loop, a failure is only logged and the loop goes on, so one receiver that
    // cannot be removed does not keep the others registered.
    for (uint32_t i = 0; i < 3; i++) {
        if (csi2if_unregister(&csi2ifs[i]) != 0)
            ISP_LOGE(CSI2IF_TAG, "'%s' failed\n", s_unregister_text[i]);
    }
}

device_initcall_order(DEVICE_ORDER_ISP_CSI2IF, csi2if_module_init, csi2if_module_exit);
