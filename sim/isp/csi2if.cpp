// CSI-2 receivers: the D-PHY test interface latches test control 1 on the
// falling edge of the test clock (a code while the test enable bit is set, a
// value for the latched code otherwise), the test clear puts the test
// registers back to their reset values, and the PHY state follows the power
// and reset words.
#include "sim/isp/csi2if.h"

#include <cstring>

#include "core/model.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t N_LANES = 0x04, SHUTDOWNZ = 0x08, DPHY_RSTZ = 0x0c, PHY_STATE = 0x14,
                   ERR1 = 0x20, ERR2 = 0x24, TEST_CTRL0 = 0x30, TEST_CTRL1 = 0x34;
constexpr uint32_t TEST_CLK = 0x2, TEST_CLR = 0x1, TEST_EN = 0x10000;
constexpr uint32_t STOP_DATA_0 = 1u << 4, RX_CLK_HS = 1u << 8, STOP_CLK = 1u << 10;

struct Receiver {
    uint32_t base;
    bool clock;
    bool stopped;
    uint32_t err1, err2;
    uint32_t ctrl0;
    uint8_t code;
    uint8_t test[256];
    uint32_t test_writes[256];
};

Receiver rx[3];

// Reset values of the test registers the firmware reads back.
void test_reset(Receiver &r)
{
    std::memset(r.test, 0, sizeof(r.test));
    r.test[0x01] = 0x10;
    r.test[0x0a] = 0x01;
    for (uint8_t c : {0x30, 0x40, 0x50, 0x60})
        r.test[c] = 0x0a;
    r.code = 0;
}

void on_write(void *ctx, uint32_t offset, uint32_t value)
{
    Receiver &r = *static_cast<Receiver *>(ctx);
    if (offset != TEST_CTRL0)
        return;
    if ((value & TEST_CLR) != 0)
        test_reset(r);
    bool falling = (r.ctrl0 & TEST_CLK) != 0 && (value & TEST_CLK) == 0;
    r.ctrl0 = value;
    if (!falling)
        return;
    uint32_t in = sim_isp_reg_peek(r.base + TEST_CTRL1);
    if ((in & TEST_EN) != 0) {
        r.code = (uint8_t)(in & 0xff);
    } else {
        r.test[r.code] = (uint8_t)(in & 0xff);
        r.test_writes[r.code]++;
    }
}

uint32_t on_read(void *ctx, uint32_t offset, uint32_t stored)
{
    Receiver &r = *static_cast<Receiver *>(ctx);
    switch (offset) {
    case PHY_STATE: {
        bool up = sim_isp_reg_peek(r.base + SHUTDOWNZ) == 1 && sim_isp_reg_peek(r.base + DPHY_RSTZ) == 1;
        if (!up)
            return 0;
        return (r.stopped ? STOP_DATA_0 | STOP_CLK : 0) | (r.clock ? RX_CLK_HS : 0);
    }
    case ERR1:
        return r.err1;
    case ERR2:
        return r.err2;
    case TEST_CTRL1:
        return (stored & ~0xff00u) | ((uint32_t)r.test[r.code] << 8);
    default:
        return stored;
    }
}

const sim_isp_range ranges[] = {{N_LANES, ERR2}, {TEST_CTRL0, TEST_CTRL1}};
const sim_isp_block_hooks hooks = {on_write, on_read};
const char *const names[3] = {"ISP_CSI2IF_A", "ISP_CSI2IF_B", "ISP_CSI2IF_C"};

void reset()
{
    for (int i = 0; i < 3; i++) {
        Receiver &r = rx[i];
        std::memset(&r, 0, sizeof(r));
        r.base = SIM_CSI2IF_BASE[i];
        r.clock = true;
        r.stopped = true;
        test_reset(r);
        sim_isp_block_add(names[i], r.base, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]), &hooks, &r);
    }
}

}  // namespace

void sim_csi2if_set_clock(int idx, bool on)
{
    rx[idx].clock = on;
}

void sim_csi2if_set_stop_state(int idx, bool on)
{
    rx[idx].stopped = on;
}

void sim_csi2if_set_errors(int idx, uint32_t err1, uint32_t err2)
{
    rx[idx].err1 = err1;
    rx[idx].err2 = err2;
}

uint8_t sim_csi2if_test_reg(int idx, uint8_t code)
{
    return rx[idx].test[code];
}

uint32_t sim_csi2if_test_writes(int idx, uint8_t code)
{
    return rx[idx].test_writes[code];
}

SIM_MODEL(csi2if, SIM_ORDER_ISP + 19, reset);
