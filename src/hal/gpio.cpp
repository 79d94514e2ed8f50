/*
 * Turns a global pin number into a register address and bit, then reads or writes that pin's
 * direction or level. Each accessor gets the bit from get_gpio_number and the block address from
 * get_gpio_base_addr, which itself asks get_gpio_group. No state is kept here, so calls depend on
 * nothing but the hardware registers. A failed check prints its line and execution goes on with
 * the computed value.
 */
#include "hal/gpio.h"

#include "hal/hal_memmap.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_print.h"

// The assertion lines name the module's original source position; the
// numbers are part of the text the factory tools match.
#define GPIO_ASSERT_FILE "src/hal/gpio"
#define GPIO_ASSERT_LINE_GROUP 78
#define GPIO_ASSERT_LINE_NUMBER 96
#define GPIO_ASSERT_LINE_BASE 121

// Lies above the masked data offsets used below, which run from 0x4 for pin 0 to 0x200 for pin 7.
#define GPIO_DIR 0x400u

static void gpio_assert_failed(const char *func, int line, const char *cond)
{
    (void)printf("ASSERTION FAILED, %s:%s:%d %s", GPIO_ASSERT_FILE, func, line, cond);
}

uint32_t get_gpio_group(uint32_t gpio)
{
    uint32_t gpio_group = gpio / GPIO_MAX_NUMBER;
    if (!(gpio_group <= GPIO_MAX_GROUP)) {
        gpio_assert_failed(__func__, GPIO_ASSERT_LINE_GROUP, "gpio_group <= GPIO_MAX_GROUP");
    }
    return gpio_group;
}

uint32_t get_gpio_number(uint32_t gpio)
{
    uint32_t gpio_number = gpio - GPIO_MAX_NUMBER * (gpio / GPIO_MAX_NUMBER);
    if (!(gpio_number < GPIO_MAX_NUMBER)) {
        gpio_assert_failed(__func__, GPIO_ASSERT_LINE_NUMBER, "gpio_number < GPIO_MAX_NUMBER");
    }
    return gpio_number;
}

// The groups sit in two address ranges, so the second restarts its count at group 22. For gpio 178
// the group is 22 and the base 0xFFF0B000; for gpio 175 it is 21 and the base 0xE8A20000.
uint32_t get_gpio_base_addr(uint32_t gpio)
{
    uint32_t group = get_gpio_group(gpio);
    uint32_t gpio_base_addr;
    if (group < GPIO_FIRST_HIGH_GROUP) {
        gpio_base_addr = REG_BASE_GPIO0 + GPIO_GROUP_STRIDE * group;
    } else {
        gpio_base_addr = REG_BASE_GPIO22 + GPIO_GROUP_STRIDE * (group - GPIO_FIRST_HIGH_GROUP);
    }
    if (!(((gpio_base_addr >= REG_BASE_GPIO0) && (gpio_base_addr <= REG_BASE_GPIO21)) ||
          ((gpio_base_addr >= REG_BASE_GPIO22) && (gpio_base_addr <= REG_BASE_GPIO27)))) {
        gpio_assert_failed(__func__, GPIO_ASSERT_LINE_BASE,
                           "((gpio_base_addr >= REG_BASE_GPIO0) && (gpio_base_addr <= REG_BASE_GPIO21)) || "
                           "((gpio_base_addr >= REG_BASE_GPIO22) && (gpio_base_addr <= REG_BASE_GPIO27))");
    }
    return gpio_base_addr;
}

uint32_t get_gpio_direction(uint32_t gpio)
{
    uint32_t n = get_gpio_number(gpio);
    return (hw_reg_read32(get_gpio_base_addr(gpio) + GPIO_DIR) >> n) & 1u;
}

void set_gpio_direction_output(uint32_t gpio)
{
    uint32_t n = get_gpio_number(gpio);
    uint32_t reg = get_gpio_base_addr(gpio) + GPIO_DIR;
    // The register holds the directions of the whole group, so the other pins' bits are read and
    // written back.
    hw_reg_write32(reg, hw_reg_read32(reg) | (1u << n));
}

void set_gpio_direction_input(uint32_t gpio)
{
    uint32_t n = get_gpio_number(gpio);
    uint32_t reg = get_gpio_base_addr(gpio) + GPIO_DIR;
    hw_reg_write32(reg, hw_reg_read32(reg) & ~(1u << n));
}

// The data register is address-masked: offset 1 << (n + 2) reaches pin n only.
uint32_t get_gpio_value(uint32_t gpio)
{
    uint32_t n = get_gpio_number(gpio);
    return hw_reg_read32(get_gpio_base_addr(gpio) + (1u << (n + 2u))) >> n;
}

void set_gpio_value(uint32_t gpio, uint32_t value)
{
    uint32_t n = get_gpio_number(gpio);
    // For pin 3 the offset is 0x20 and a value of 1 is written as 0x8; the address mask makes a
    // prior read unnecessary.
    hw_reg_write32(get_gpio_base_addr(gpio) + (1u << (n + 2u)), value << n);
}
