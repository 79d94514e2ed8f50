// GPIO by global number against the board's GPIO groups, and the PWM setters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal/gpio.h"
#include "hal/pwm.h"
#include "platform/platform_fixture.h"
#include "sim/hal/gpio.h"
#include "sim/isp/isp_regs.h"

using Gpio = PlatformBoot;

// Eight pins make a group, so GPIO 25 is group 3, pin 1. Bases step by 0x1000 per group in two
// separate ranges: group 3 is at 0xE8A0B000 + 0x3000, while group 22 starts again at 0xFFF0B000.
// The cases sit on both sides of that break, 175 and 176, and at both ends of the numbering.
TEST_F(Gpio, NumbersMapToGroupPinAndBase)
{
    struct Case {
        uint32_t gpio, group, pin, base;
    };
    const Case cases[] = {
        {0, 0, 0, 0xE8A0B000u},   {25, 3, 1, 0xE8A0E000u},  {175, 21, 7, 0xE8A20000u},
        {176, 22, 0, 0xFFF0B000u}, {223, 27, 7, 0xFFF10000u},
    };
    ASSERT_TRUE(in_task([&] {
        for (const Case &c : cases) {
            EXPECT_EQ(c.group, get_gpio_group(c.gpio)) << c.gpio;
            EXPECT_EQ(c.pin, get_gpio_number(c.gpio)) << c.gpio;
            EXPECT_EQ(c.base, get_gpio_base_addr(c.gpio)) << c.gpio;
        }
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("ASSERTION FAILED"));
}

// 224 / 8 gives group 28, one past the last. The assertions only print: the base still comes out
// as 0xFFF0B000 + 6 * 0x1000 = 0xFFF11000.
TEST_F(Gpio, NumberPastTheLastGroupPrintsItsAssertionsAndGoesOn)
{
    uint32_t group = 0, base = 0;
    ASSERT_TRUE(in_task([&] {
        group = get_gpio_group(224);
        base = get_gpio_base_addr(224);
    }));
    EXPECT_EQ(28u, group);
    EXPECT_EQ(0xFFF11000u, base);
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("ASSERTION FAILED, src/hal/gpio:get_gpio_group:78 gpio_group <= GPIO_MAX_GROUP"));
    EXPECT_NE(std::string::npos,
              out.find("ASSERTION FAILED, src/hal/gpio:get_gpio_base_addr:121 ((gpio_base_addr >= REG_BASE_GPIO0) && "
                       "(gpio_base_addr <= REG_BASE_GPIO21)) || ((gpio_base_addr >= REG_BASE_GPIO22) && "
                       "(gpio_base_addr <= REG_BASE_GPIO27))"));
}

TEST_F(Gpio, LevelWritesTouchOnlyTheirPinThroughTheMaskedAddress)
{
    sim_isp_trace_clear();
    ASSERT_TRUE(in_task([] {
        set_gpio_direction_output(25);
        set_gpio_direction_output(26);
        set_gpio_value(26, 1);
        set_gpio_value(25, 1);
        set_gpio_value(26, 0);
    }));
    EXPECT_TRUE(sim_gpio_level(25));
    EXPECT_FALSE(sim_gpio_level(26));
    // Pins 25 and 26 are bits 1 and 2 of group 3. Direction is a read-modify-write of 0x400, so
    // the second write keeps the first pin's bit: 2, then 6. A level write needs no read, because
    // the address carries the pin mask shifted left by 2: bit 2 goes to offset 4 << 2 = 0x010, and
    // the other pins keep their level.
    const std::vector<std::string> expected = {
        "R GPIO3+0x400 -> 0x00000000", "W GPIO3+0x400 = 0x00000002", "R GPIO3+0x400 -> 0x00000002",
        "W GPIO3+0x400 = 0x00000006", "W GPIO3+0x010 = 0x00000004", "W GPIO3+0x008 = 0x00000002",
        "W GPIO3+0x010 = 0x00000000",
    };
    EXPECT_EQ(expected, sim_isp_trace_lines(0xE8A0E000u, 0x1000));
}

TEST_F(Gpio, InputsReadTheirLevelAndDirectionReadsBack)
{
    // GPIO 31: a pin of the I2C pins' group that no bus uses.
    sim_gpio_set_input(31, true);
    // 9 is neither a level nor a direction, so a value left unwritten fails the checks.
    uint32_t level = 9, dir_out = 9, dir_in = 9;
    ASSERT_TRUE(in_task([&] {
        set_gpio_direction_output(31);
        dir_out = get_gpio_direction(31);
        set_gpio_direction_input(31);
        dir_in = get_gpio_direction(31);
        level = get_gpio_value(31);
    }));
    EXPECT_EQ(1u, dir_out);
    EXPECT_EQ(0u, dir_in);
    EXPECT_EQ(1u, level);
    sim_gpio_set_input(31, false);
    ASSERT_TRUE(in_task([&] { level = get_gpio_value(31); }));
    EXPECT_EQ(0u, level);
}

TEST_F(Gpio, PwmSettersOnlyEverSetBitsOfTheirField)
{
    uint32_t ctrl = 0, pattern = 0;
    ASSERT_TRUE(in_task([&] {
        set_pwm_start(2, 1);
        set_pwm_mode(6, 1);
        set_pwm_mode_repeat(0, 1);
        set_pwm_start(2, 0);   // a set bit stays set
        set_pwm_pattern(8, 0x1234);
        pattern = get_pwm_pattern(8);
        ctrl = sim_isp_reg_peek(0xE8420168u);
    }));
    // Start, mode and repeat share this register: start of 2 is bit 16 + 2, mode of 6 is bit 8 +
    // 6, and repeat of 0 is bit 0.
    EXPECT_EQ((1u << 18) | (1u << 14) | 1u, ctrl);
    EXPECT_EQ(0x1234u, pattern);
}
