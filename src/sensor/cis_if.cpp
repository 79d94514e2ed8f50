// Sensor interface layer: the three sensor lists (one per ISP I2C bus), the
// probe that finds the fitted module, acquisition and release of a sensor
// object's I2C binding, the product-name table and the power hooks.
#include <cstring>

#include "drivers/i2c.h"
#include "hal/gpio.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/arch/hw_io.h"
#include "sensor/cis_dev.h"
#include "sensor/sensor_memmap.h"

#define CIS_IF_TAG "CIS_IF"

#define CIS_I2C_LISTS 3u

// Static self-linked heads: the lists are usable before the layer's init.
list_node g_cis_list[CIS_I2C_LISTS] = {
    {&g_cis_list[0], &g_cis_list[0]},
    {&g_cis_list[1], &g_cis_list[1]},
    {&g_cis_list[2], &g_cis_list[2]},
};
os_mutex_t g_cis_mutex = nullptr;

const char *const product_name_tb[CIS_PRODUCT_NUM] = {
    "LUMO", "ORU", "TOLVEN", "MARSOK", "PRAVEL", "KOV", "QEN",
};

// The list lock and the index check log under the operation `func` that
// uses them.
#define CIS_IF_LOGE_AT(func, fmt, ...) \
    ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", CIS_IF_TAG, func, __LINE__, fmt, ##__VA_ARGS__)

static void cis_lists_lock(const char *func)
{
    if (os_mutex_lock(g_cis_mutex) != 0) {
        CIS_IF_LOGE_AT(func, "'%s' failed\n", "os_mutex_lock(g_cis_mutex)");
    }
}

static void cis_lists_unlock(const char *func)
{
    if (os_mutex_unlock(g_cis_mutex) != 0) {
        CIS_IF_LOGE_AT(func, "'%s' failed\n", "os_mutex_unlock(g_cis_mutex)");
    }
}

static bool cis_i2c_idx_valid(uint32_t i2c_idx, const char *func)
{
    if (i2c_idx < CIS_I2C_LISTS) {
        return true;
    }
    CIS_IF_LOGE_AT(func, "invalid i2c_idx\n");
    return false;
}

int cis_dev_core_init(void)
{
    if (g_cis_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_cis_mutex);
}

void cis_dev_core_exit(void)
{
    if (g_cis_mutex == nullptr) {
        return;
    }
    if (os_mutex_destroy(g_cis_mutex) != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "os_mutex_destroy(g_cis_mutex)");
    }
    g_cis_mutex = nullptr;
}

int _cis_dev_register(cis_dev_t *cis, uint32_t i2c_idx)
{
    if (!cis_i2c_idx_valid(i2c_idx, __func__)) {
        return -1;
    }
    // No object: linking it would write through a null pointer.
    if (cis == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid parameter\n");
        return -1;
    }
    cis_lists_lock(__func__);
    list_add_tail(&cis->list, &g_cis_list[i2c_idx]);
    cis_lists_unlock(__func__);
    return 0;
}

void _cis_dev_unregister(cis_dev_t *cis)
{
    // No object: unlinking it would write through a null pointer.
    if (cis == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid parameter\n");
        return;
    }
    cis_lists_lock(__func__);
    // An object that is on no list (never registered, or already removed)
    // has no neighbours to relink: its null or poisoned links would be
    // written through.
    if (list_linked(&cis->list)) {
        list_del(&cis->list);
    }
    cis_lists_unlock(__func__);
}

cis_dev_t *cis_dev_enum(uint32_t n, uint32_t i2c_idx)
{
    if (!cis_i2c_idx_valid(i2c_idx, __func__)) {
        return nullptr;
    }
    cis_dev_t *found = nullptr;
    cis_lists_lock(__func__);
    uint32_t i = 0;
    for (list_node *p = g_cis_list[i2c_idx].next; p != &g_cis_list[i2c_idx]; p = p->next, i++) {
        if (i == n) {
            found = list_entry(p, cis_dev_t, list);
            break;
        }
    }
    cis_lists_unlock(__func__);
    return found;
}

cis_dev_t *cis_dev_query(const char *name, uint32_t i2c_idx)
{
    if (!cis_i2c_idx_valid(i2c_idx, __func__)) {
        return nullptr;
    }
    // No name to compare: strcmp would read through a null pointer.
    if (name == nullptr) {
        return nullptr;
    }
    cis_dev_t *found = nullptr;
    cis_lists_lock(__func__);
    for (list_node *p = g_cis_list[i2c_idx].next; p != &g_cis_list[i2c_idx]; p = p->next) {
        cis_dev_t *cis = list_entry(p, cis_dev_t, list);
        if (cis->name != nullptr && strcmp(cis->name, name) == 0) {
            found = cis;
            break;
        }
    }
    cis_lists_unlock(__func__);
    return found;
}

cis_dev_t *cis_dev_try(uint32_t i2c_idx)
{
    if (!cis_i2c_idx_valid(i2c_idx, __func__)) {
        return nullptr;
    }
    ISP_LOGD(CIS_IF_TAG, "\n\n\nyou can ignore the error msgs during the try if your code runs well. This should be "
                         "called only once in real cell phones.\n\n\n\n");
    cis_dev_t *found = nullptr;
    cis_lists_lock(__func__);
    for (list_node *p = g_cis_list[i2c_idx].next; p != &g_cis_list[i2c_idx]; p = p->next) {
        cis_dev_t *cis = list_entry(p, cis_dev_t, list);
        if (cis_dev_get(cis) != 0) {
            ISP_LOGE(CIS_IF_TAG, "cis_get(cis) failed\n");
            continue;
        }
        uint32_t chip_id = 0;
        if (cis_dev_call(cis, get_chip_id, &chip_id) != 0) {
            ISP_LOGE(CIS_IF_TAG, "cis_dev_call(cis, get_chip_id, &chip_id) failed\n");
            cis_dev_put(cis);
            continue;
        }
        cis_dev_put(cis);
        ISP_LOGI(CIS_IF_TAG, "chip_id = 0x%08X\n", chip_id);
        found = cis;
        break;
    }
    cis_lists_unlock(__func__);
    ISP_LOGD(CIS_IF_TAG, "\n\n\ntry end\n\n\n\n");
    return found;
}

int cis_dev_get(cis_dev_t *cis)
{
    if (cis == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    uint32_t index;
    if (cis->i2c_override != -1) {
        ISP_LOGI(CIS_IF_TAG, "dev:%s override i2c interface:I2C-%c\n", cis->name, 'A' + (int)cis->i2c_override);
        index = (uint32_t)cis->i2c_override;
    } else {
        index = cis->i2c_c.dev.id - SENSOR_A;
    }
    i2c_adapter_t *adap = i2c_adapter_query(index);
    if (adap == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "i2c_adapter_query failed\n");
        return CIS_ENODEV;
    }
    if (i2c_adapter_get(adap) != 0) {
        ISP_LOGE(CIS_IF_TAG, "i2c_adapter_get failed\n");
        return CIS_ENODEV;
    }
    cis->i2c_c.adapter = adap;
    // The client's device operations are slots 92-94 of the driver's table.
    cis->i2c_c.dev.ops = cis->ops != nullptr ? cis_hw_dev_ops(cis->ops) : nullptr;
    if (i2c_client_register(&cis->i2c_c) != 0) {
        ISP_LOGE(CIS_IF_TAG, "i2c_client_register failed\n");
        (void)i2c_adapter_put(adap);
        return CIS_ENODEV;
    }
    if (i2c_client_get(&cis->i2c_c) == 0) {
        return 0;
    }
    ISP_LOGE(CIS_IF_TAG, "i2c_client_get failed\n");
    if (i2c_client_unregister(&cis->i2c_c) != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "i2c_client_unregister(&cis->i2c_c)");
    }
    (void)i2c_adapter_put(adap);
    return CIS_ENODEV;
}

void cis_dev_put(cis_dev_t *cis)
{
    if (cis == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid parameter\n");
        return;
    }
    (void)i2c_client_put(&cis->i2c_c);
    if (i2c_client_unregister(&cis->i2c_c) != 0) {
        ISP_LOG_FAILED(CIS_IF_TAG, "i2c_client_unregister(&cis->i2c_c)");
    }
    (void)i2c_adapter_put(cis->i2c_c.adapter);
}

uint32_t cis_get_product_id(const char *name)
{
    // No name matches no entry (strncmp would read through a null pointer).
    if (name != nullptr) {
        for (uint32_t i = 0; i < CIS_PRODUCT_NUM; i++) {
            if (strncmp(name, product_name_tb[i], CIS_PRODUCT_NAME_LEN) == 0) {
                ISP_LOGD(CIS_IF_TAG, "name = %s,id = %d\n", name, (int)i);
                return i;
            }
        }
    }
    ISP_LOGE(CIS_IF_TAG, "product name no exist!\n");
    return 0;
}

int __do_cis_power(uint32_t sensor_idx, uint32_t on_off)
{
    (void)sensor_idx;
    (void)on_off;
    return 0;
}

static void cis_power_pin(uint16_t pin, int value, uint32_t wait_ms)
{
    set_gpio_direction_output(pin);
    set_gpio_value(pin, (uint32_t)value);
    (void)os_mdelay(wait_ms);
}

int __do_cis_power_on(const cis_power_pins_t *pins)
{
    // No pin table: the steps would read through a null pointer.
    if (pins == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid parameter\n");
        return CIS_EINVAL;
    }
    (void)hw_reg_rmw32(CIS_ISPSS_POWER_CTRL, 0, 0x1u);
    (void)hw_reg_rmw32(CIS_ISPSS_POWER_CTRL, 0, 0x2u);
    cis_power_pin(pins->pin[0], 1, 10);
    cis_power_pin(pins->pin[1], 0, 10);
    cis_power_pin(pins->pin[9], 1, 10);
    cis_power_pin(pins->pin[2], 0, 1);
    for (uint32_t i = 3; i <= 7; i++) {
        cis_power_pin(pins->pin[i], 1, 1);
    }
    cis_power_pin(pins->pin[8], 1, 10);
    return 0;
}

int __do_cis_power_off(const cis_power_pins_t *pins)
{
    // No pin table: the steps would read through a null pointer.
    if (pins == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "invalid parameter\n");
        return CIS_EINVAL;
    }
    cis_power_pin(pins->pin[9], 0, 10);
    cis_power_pin(pins->pin[1], 1, 10);
    cis_power_pin(pins->pin[0], 0, 10);
    ISP_LOGI(CIS_IF_TAG, "do not power off for fpga test\n");
    return 0;
}

postcore_initcall_order(POSTCORE_ORDER_SENSOR_IF, cis_dev_core_init, cis_dev_core_exit);
