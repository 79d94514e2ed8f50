// TEST-ONLY STAND-IN (see i2c_hal_standin.h).
#include "drivers/i2c_hal_standin.h"

#include <string>

#include "core/model.h"
#include "drivers/i2c_hal_deps.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/isp/isp_regs.h"

// Backs the I2C driver's pin and sub-interrupt calls in tests. Driving an SCL pin and reading an
// SDA pin reach the simulated bus, and the pin calls append to this log, which nothing here
// clears. Sub-interrupt handles sit in a table indexed by interrupt number less 32, filled on
// register and emptied on unregister.
std::vector<std::string> g_i2c_standin_gpio_log;

namespace {

constexpr uint32_t FIRST_I2C_GPIO = 25, LAST_I2C_GPIO = 30;
os_irq_t g_subirq[19];

// Even offsets from 25 are SCL and odd ones SDA: pin 28 has offset 3, so it is the SDA of bus 1.
// On false the outputs stay unset, so callers must test the result first.
bool i2c_pin(uint32_t gpio, unsigned *bus, bool *scl)
{
    if (gpio < FIRST_I2C_GPIO || gpio > LAST_I2C_GPIO)
        return false;
    *bus = (gpio - FIRST_I2C_GPIO) / 2;
    *scl = (gpio - FIRST_I2C_GPIO) % 2 == 0;
    return true;
}

// The pin-control words of GPIO 25-30 (0xE896C058-0xE896C06C).
const sim_isp_range g_iomg_ranges[] = {{0x58, 0x6C}};
void iomg_reset()
{
    sim_isp_block_add("IOMG_STANDIN", 0xE896C000u, 0x1000, g_iomg_ranges, 1);
}

}  // namespace

SIM_MODEL(i2c_iomg_standin, SIM_ORDER_ISP + 90, iomg_reset);

int pelvar_isp_register_subirq(uint32_t irq, os_irq_handler_t handler, uint32_t arg)
{
    os_irq_attr_t attr = {.irq = irq, .priority = 0, .mode = 0x4000, .handler = handler, .arg = arg};
    uint32_t ret = os_irq_request(&g_subirq[irq - 32], &attr);
    if (ret != 0)
        return (int)ret;
    return (int)os_irq_enable(g_subirq[irq - 32]);
}

void pelvar_isp_unregister_subirq(uint32_t irq)
{
    if (irq < 32 || irq > 50)
        return;
    (void)os_irq_disable(g_subirq[irq - 32]);
    (void)os_irq_free(g_subirq[irq - 32]);
    g_subirq[irq - 32] = nullptr;
}

void set_gpio_direction_output(uint32_t gpio)
{
    g_i2c_standin_gpio_log.push_back("out " + std::to_string(gpio));
}

void set_gpio_direction_input(uint32_t gpio)
{
    g_i2c_standin_gpio_log.push_back("in " + std::to_string(gpio));
}

uint32_t get_gpio_value(uint32_t gpio)
{
    unsigned bus;
    bool scl;
    // Only an SDA pin asks the bus; other pins read as 1.
    uint32_t v = 1;
    if (i2c_pin(gpio, &bus, &scl) && !scl)
        v = uint32_t(sim_i2c_gpio_sda(bus));
    g_i2c_standin_gpio_log.push_back("get " + std::to_string(gpio) + " " + std::to_string(v));
    return v;
}

void set_gpio_value(uint32_t gpio, uint32_t value)
{
    unsigned bus;
    bool scl;
    if (i2c_pin(gpio, &bus, &scl) && scl)
        sim_i2c_gpio_scl(bus, int(value));
    g_i2c_standin_gpio_log.push_back("set " + std::to_string(gpio) + " " + std::to_string(value));
}
