// The system's GPIO groups (PL061 layout) as blocks of the recording register
// file: 28 groups of 8 pins, groups 0-21 at 0xE8A0B000 + 0x1000 x group,
// 22-27 at 0xFFF0B000 + 0x1000 x (group - 22). The data register is
// address-masked: address bits 9:2 select the pins a read returns or a write
// changes. Tests set input levels with sim_gpio_set_input.
#include "sim/hal/gpio.h"

#include <string>

#include "core/model.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t DATA_LAST = 0x3fc;
constexpr uint32_t DIR = 0x400;

// The three I2C buses' pins, SCL then SDA per bus: GPIO 25-30, group 3 bits 1-6.
constexpr uint32_t I2C_PIN_GROUP = 3;
constexpr uint32_t I2C_FIRST_BIT = 1;

// A bus's SCL written as an output clocks the bus model; its SDA read as an
// input sees the level the bus's targets leave on it.
void drive_i2c_pins(uint32_t written, uint32_t data)
{
    for (unsigned bus = 0; bus < SIM_I2C_BUSES; bus++) {
        uint32_t scl = 1u << (I2C_FIRST_BIT + 2 * bus);
        if (written & scl)
            sim_i2c_gpio_scl(bus, (data & scl) ? 1 : 0);
    }
}

uint32_t i2c_sda_levels(uint32_t data, uint32_t dir)
{
    for (unsigned bus = 0; bus < SIM_I2C_BUSES; bus++) {
        uint32_t sda = 1u << (I2C_FIRST_BIT + 2 * bus + 1);
        if ((dir & sda) == 0)
            data = sim_i2c_gpio_sda(bus) ? (data | sda) : (data & ~sda);
    }
    return data;
}

struct Group {
    uint32_t data;    // output latches and input levels, one bit per pin
    uint32_t dir;
    std::string name;
} groups[SIM_GPIO_GROUPS];

void on_write(void *ctx, uint32_t offset, uint32_t value)
{
    Group &g = *static_cast<Group *>(ctx);
    if (offset <= DATA_LAST) {
        // Only output pins take the written level.
        uint32_t mask = (offset >> 2) & 0xffu & g.dir;
        g.data = (g.data & ~mask) | (value & mask);
        if (&g == &groups[I2C_PIN_GROUP])
            drive_i2c_pins(mask, g.data);
    } else if (offset == DIR) {
        g.dir = value & 0xffu;
    }
}

uint32_t on_read(void *ctx, uint32_t offset, uint32_t stored)
{
    Group &g = *static_cast<Group *>(ctx);
    if (offset <= DATA_LAST) {
        uint32_t data = &g == &groups[I2C_PIN_GROUP] ? i2c_sda_levels(g.data, g.dir) : g.data;
        return data & (offset >> 2) & 0xffu;
    }
    if (offset == DIR)
        return g.dir;
    return stored;
}

constexpr sim_isp_block_hooks HOOKS = {on_write, on_read};

void reset()
{
    static const sim_isp_range ranges[] = {{0, DATA_LAST}, {DIR, DIR}};
    for (uint32_t i = 0; i < SIM_GPIO_GROUPS; i++) {
        groups[i].data = 0;
        groups[i].dir = 0;
        groups[i].name = "GPIO" + std::to_string(i);
        sim_isp_block_add(groups[i].name.c_str(), sim_gpio_base(i), 0x1000, ranges, 2, &HOOKS, &groups[i]);
    }
}

}  // namespace

SIM_MODEL(gpio, SIM_ORDER_ISP + 20, reset);

uint32_t sim_gpio_base(uint32_t group)
{
    return group < 22 ? 0xE8A0B000u + 0x1000u * group : 0xFFF0B000u + 0x1000u * (group - 22);
}

void sim_gpio_set_input(uint32_t gpio, bool high)
{
    Group &g = groups[gpio / 8 % SIM_GPIO_GROUPS];
    uint32_t bit = 1u << (gpio % 8);
    if ((g.dir & bit) == 0)
        g.data = high ? (g.data | bit) : (g.data & ~bit);
}

bool sim_gpio_level(uint32_t gpio)
{
    return (groups[gpio / 8 % SIM_GPIO_GROUPS].data >> (gpio % 8)) & 1u;
}

bool sim_gpio_is_output(uint32_t gpio)
{
    return (groups[gpio / 8 % SIM_GPIO_GROUPS].dir >> (gpio % 8)) & 1u;
}
