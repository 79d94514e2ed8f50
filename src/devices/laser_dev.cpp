// Laser ranging layer.
#include "devices/laser_dev.h"

#include <cstddef>

#include "devices/dev_registry.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Keeps the ranging objects on per-bus lists, finds them by name, acquires and releases their I2C
// clients, and passes register access on to the bus driver. The list and client work is done by
// the shared registry code, which is given this layer's mutex, lists and log texts through two
// constant tables. module_init_laser has to create the mutex before an object is registered or
// queried. A user then queries an object, gets it, accesses its registers and puts it. Failed byte
// accesses are also reported to the object through its set_monitor_result slot.
#define LASER_TAG "LASER"

static os_mutex_t g_laser_mutex = nullptr;
static list_node s_laser_lists[DEV_I2C_BUSES];

// The registry knows nothing of laser_dev_t: it reaches the record and its name from a list node
// through these two offsets. offsetof keeps them right when fields of the struct move.
static const dev_registry_t s_laser_registry = {
    .tag = LASER_TAG,
    .lock_text = "os_mutex_lock(g_laser_mutex)",
    .unlock_text = "os_mutex_unlock(g_laser_mutex)",
    .mutex = &g_laser_mutex,
    .heads = s_laser_lists,
    .node_offset = offsetof(laser_dev_t, list),
    .name_offset = offsetof(laser_dev_t, name),
};

// No step is needed between registering the client and its first get, so the hook stays null.
static const dev_acquire_texts_t s_laser_acquire = {
    .tag = LASER_TAG,
    .unregister_text = "i2c_client_unregister(&laser->i2c_c)",
    .before_get = nullptr,
};

laser_dev_t *laser_query(const char *name, uint32_t i2c_idx)
{
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(LASER_TAG, "invalid i2c_idx\n");
        return nullptr;
    }
    // The prefix comparison reads the name: a null one would be dereferenced.
    if (name == nullptr) {
        ISP_LOGE(LASER_TAG, "invalid arguments\n");
        return nullptr;
    }
    // First and last list are the same, so only the given bus is searched. The match is by prefix:
    // "VL53" finds a record named "VL53L0", and the earliest registered match wins. The object's
    // client is not acquired here; that is left to laser_get.
    laser_dev_t *l = static_cast<laser_dev_t *>(dev_registry_find(&s_laser_registry, name, i2c_idx, i2c_idx, __func__));
    if (l != nullptr) {
        ISP_LOGI(LASER_TAG, "laser_query succeed.\n");
    }
    return l;
}

int laser_get(laser_dev_t *laser)
{
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "laser_get failed\n");
        return -22;
    }
    // Device ids count up from LASER_A, so the difference is the bus index: LASER_A + 1 gives bus
    // 1.
    return dev_client_acquire(&s_laser_acquire, &laser->i2c_c, laser->i2c_c.dev.id - LASER_A, __func__);
}

void laser_put(laser_dev_t *laser)
{
    // A null object has no client to put: the steps would dereference it.
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "invalid parameter\n");
        return;
    }
    dev_client_release(&s_laser_acquire, &laser->i2c_c, __func__);
}

int laser_dev_register(laser_dev_t *laser, uint32_t i2c_idx)
{
    // The registry does not check the index, so it has to be tested here before it picks a list
    // head. A bad index gives -1, a null object -22.
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(LASER_TAG, "invalid i2c_idx\n");
        return -1;
    }
    // A null object has no list node to link.
    if (laser == nullptr) {
        ISP_LOGE(LASER_TAG, "invalid arguments\n");
        return -22;
    }
    dev_registry_add(&s_laser_registry, &laser->list, i2c_idx, __func__);
    return 0;
}

void laser_dev_unregister(laser_dev_t *laser)
{
    // A null object has no list node to unlink.
    if (laser != nullptr) {
        dev_registry_del(&s_laser_registry, &laser->list, __func__);
    }
}

// Keeps a null object a null pointer without forming a member address from it.
static i2c_client_t *laser_client(laser_dev_t *laser)
{
    return laser != nullptr ? &laser->i2c_c : nullptr;
}

// Does nothing when the object, its table or the slot is missing. The slot's own result is
// dropped, so the caller still returns the bus error.
static void laser_note_error(laser_dev_t *laser, uint32_t bit)
{
    // A null object has no error word.
    if (laser != nullptr && laser->laser_ops != nullptr && laser->laser_ops->set_monitor_result != nullptr) {
        (void)laser->laser_ops->set_monitor_result(laser, bit);
    }
}

int laser_i2c_write_reg(laser_dev_t *laser, uint8_t reg, uint8_t val)
{
    // The client is first in the object: a null object is a null client,
    // which the bus driver answers with -1.
    int ret = i2c_write_8bit_reg(laser_client(laser), reg, val);
    if (ret != 0) {
        ISP_LOGE(LASER_TAG, "LASER_WRITE_I2C_ERROR status = %d\n", ret);
        laser_note_error(laser, LASER_ERR_WRITE);
    }
    return ret;
}

int laser_i2c_read_reg(laser_dev_t *laser, uint8_t reg, uint8_t *val)
{
    int ret = i2c_read_8bit_reg(laser_client(laser), reg, val);
    if (ret != 0) {
        ISP_LOGE(LASER_TAG, "LASER_READ_I2C_ERROR status = %d\n", ret);
        laser_note_error(laser, LASER_ERR_READ);
    }
    return ret;
}

// Takes a bare client, not a laser object, so a failure is logged and returned but no error bit is
// noted.
int laser_i2c_read_reg_block_data(i2c_client_t *client, uint16_t reg, uint8_t *value, uint32_t length)
{
    int ret = i2c_block_read_reg(client, reg, value, length);
    if (ret != 0) {
        ISP_LOG_FAILED(LASER_TAG, "i2c_block_read_reg(client, reg, value, length)");
    }
    return ret;
}

int laser_i2c_write_reg_block_data(i2c_client_t *client, uint16_t reg, const uint8_t *value, uint32_t length)
{
    int ret = i2c_block_write_reg(client, reg, value, length);
    if (ret != 0) {
        ISP_LOG_FAILED(LASER_TAG, "i2c_block_write_reg(client, reg, value, length)");
    }
    return ret;
}

int module_init_laser(void)
{
    // A repeated init keeps the existing mutex; creating a second one would replace a lock that
    // may be held.
    if (g_laser_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_laser_mutex);
}

void module_exit_laser(void)
{
    if (os_mutex_destroy(g_laser_mutex) != 0) {
        ISP_LOG_FAILED(LASER_TAG, "os_mutex_destroy(g_laser_mutex)");
    }
    // Cleared even when the destroy failed, so that a later module_init_laser creates a new mutex.
    // Registry calls must have ended by then, as they lock through this handle.
    g_laser_mutex = nullptr;
}

postcore_initcall_order(POSTCORE_ORDER_LASER, module_init_laser, module_exit_laser);
