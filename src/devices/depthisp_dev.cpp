// Depth ISP layer.
#include "devices/depthisp_dev.h"

#include <cstddef>

#include "devices/dev_registry.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Keeps the registered depth devices in one list per I2C bus, all under a single mutex, and
// acquires or releases the I2C client of a chosen device. Drivers link their device in at init; a
// user finds it by name or by probing, calls depthisp_get before operating it and depthisp_put
// afterwards. Neither search leaves the client acquired. The shared dev_registry helpers do the
// list and client work, fed by two constant tables. The mutex has to be created before the first
// registration or search.
#define DEPTHISP_TAG "DEPTHISP"

static os_mutex_t g_depthisp_mutex = nullptr;
static list_node s_depthisp_lists[DEV_I2C_BUSES];

// The table holds the address of the mutex handle, as the handle is still null until
// module_init_depthisp runs. The offsets let dev_registry_find step back from a list node to its
// device and reach the name.
static const dev_registry_t s_depthisp_registry = {
    .tag = DEPTHISP_TAG,
    .lock_text = "os_mutex_lock(g_depthisp_mutex)",
    .unlock_text = "os_mutex_unlock(g_depthisp_mutex)",
    .mutex = &g_depthisp_mutex,
    .heads = s_depthisp_lists,
    .node_offset = offsetof(depthisp_dev_t, list),
    .name_offset = offsetof(depthisp_dev_t, name),
};

static const dev_acquire_texts_t s_depthisp_acquire = {
    .tag = DEPTHISP_TAG,
    .unregister_text = "i2c_client_unregister(&depthisp->i2c_c)",
    .before_get = nullptr,
};

// The probe keeps the registry lock across the acquisition and the chip-id
// transfer of every device it tries.
depthisp_dev_t *depthisp_try(uint8_t i2c_idx)
{
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(DEPTHISP_TAG, "invalid i2c_idx\n");
        return nullptr;
    }
    dev_registry_lock(&s_depthisp_registry, __func__);
    depthisp_dev_t *found = nullptr;
    uint8_t chip_id = 0;
    list_node *h = dev_registry_head(&s_depthisp_registry, i2c_idx);
    for (list_node *n = h->next; n != h; n = n->next) {
        depthisp_dev_t *d = list_entry(n, depthisp_dev_t, list);
        // depthisp_get does not take the registry lock, so it can be called while this loop holds
        // it.
        if (depthisp_get(d) != 0) {
            ISP_LOGE(DEPTHISP_TAG, "depthisp_get(cis) failed\n");
            continue;
        }
        // A missing slot counts as a failure too, since depthisp_dev_call then gives -38.
        if (depthisp_dev_call(d, get_chip_id, &chip_id) != 0) {
            ISP_LOGE(DEPTHISP_TAG, "depthisp_dev_call(depthisp, get_chip_id, &chip_id) failed\n");
            depthisp_put(d);
            continue;
        }
        depthisp_put(d);
        ISP_LOGI(DEPTHISP_TAG, "chip_id = 0x%08X\n", (unsigned)chip_id);
        found = d;
        break;
    }
    dev_registry_unlock(&s_depthisp_registry, __func__);
    ISP_LOGD(DEPTHISP_TAG, "\n\n\ntry end\n\n\n\n");
    return found;
}

depthisp_dev_t *depthisp_query(const char *name, uint8_t i2c_idx)
{
    // The prefix comparison reads the name: a null one would be dereferenced.
    if (name == nullptr) {
        ISP_LOGE(DEPTHISP_TAG, "invalid arguments\n");
        return nullptr;
    }
    // The range is inclusive at both ends. The name is matched as a prefix, so asking for ALD
    // finds ALD2, and the first match in bus and registration order wins.
    uint32_t first = i2c_idx, last = i2c_idx;
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGI(DEPTHISP_TAG, "no i2c provided, we will try all I2C buses\n");
        first = 0;
        last = DEV_I2C_BUSES - 1;
    }
    depthisp_dev_t *d = static_cast<depthisp_dev_t *>(
        dev_registry_find(&s_depthisp_registry, name, first, last, __func__));
    if (d != nullptr) {
        ISP_LOGI(DEPTHISP_TAG, "depthisp_query succeed.\n");
    }
    return d;
}

int depthisp_get(depthisp_dev_t *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(DEPTHISP_TAG, "depthisp_get failed\n");
        return -22;
    }
    return dev_client_acquire(&s_depthisp_acquire, &dev->i2c_c, dev->i2c_c.dev.id - DEPTHISP_A, __func__);
}

void depthisp_put(depthisp_dev_t *dev)
{
    // A null device has no client to put: the steps would dereference it.
    if (dev == nullptr) {
        ISP_LOGE(DEPTHISP_TAG, "invalid parameter\n");
        return;
    }
    dev_client_release(&s_depthisp_acquire, &dev->i2c_c, __func__);
}

int depthisp_dev_register(depthisp_dev_t *dev, uint32_t i2c_idx)
{
    // A null device has no list node to link.
    if (dev == nullptr) {
        ISP_LOGE(DEPTHISP_TAG, "invalid arguments\n");
        return -22;
    }
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(DEPTHISP_TAG, "change the invalid i2c_idx to ISP_I2C_2.\n");
        i2c_idx = ISP_I2C_2;
    }
    // The node is linked without a check, so a device that is already listed must not be added
    // again.
    dev_registry_add(&s_depthisp_registry, &dev->list, i2c_idx, __func__);
    return 0;
}

void depthisp_dev_unregister(depthisp_dev_t *dev)
{
    // A null device has no list node to unlink.
    if (dev != nullptr) {
        dev_registry_del(&s_depthisp_registry, &dev->list, __func__);
    }
}

int module_init_depthisp(void)
{
    // A second call keeps the existing mutex; replacing it would leave a current holder on a
    // different lock.
    if (g_depthisp_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_depthisp_mutex);
}

void module_exit_depthisp(void)
{
    if (g_depthisp_mutex == nullptr) {
        return;
    }
    if (os_mutex_destroy(g_depthisp_mutex) != 0) {
        ISP_LOG_FAILED(DEPTHISP_TAG, "os_mutex_destroy(g_depthisp_mutex)");
    }
    g_depthisp_mutex = nullptr;
}

postcore_initcall_order(POSTCORE_ORDER_DEPTHISP, module_init_depthisp, module_exit_depthisp);
