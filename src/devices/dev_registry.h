// What the lens actuator, laser and depth layers share: three lists, one per
// I2C bus index, guarded by one mutex, walked in registration order and
// searched by name prefix; and the acquisition of a device's I2C client.
// Internal to src/devices; the texts each layer logs are passed in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/krx_list.h"

#define DEV_I2C_BUSES 3u

// An error line of the calling layer: the same head as ISP_LOGE, with the
// layer's tag passed at run time; _AT names the given function (a helper
// logging on its caller's behalf).
#define DEV_LOGE_AT(tag, func, fmt, ...)                                                          \
    do {                                                                                          \
        if (isp_log_on(LOG_LEVEL_E)) {                                                            \
            uint32_t sec_ = 0, usec_ = 0;                                                         \
            os_get_timestamp(&sec_, &usec_);                                                      \
            (void)ISP_LOG_PRINTF("[%5d.%06d][E/%s] <%s,%d> " fmt, (int)sec_, (int)usec_, (tag), (func), \
                                 (int)__LINE__, ##__VA_ARGS__);                                   \
        }                                                                                         \
    } while (0)
#define DEV_LOGE(tag, fmt, ...) DEV_LOGE_AT(tag, __func__, fmt, ##__VA_ARGS__)

struct dev_registry_t {
    const char *tag;            // the layer's log tag
    const char *lock_text;      // "os_mutex_lock(g_..._mutex)"
    const char *unlock_text;
    os_mutex_t *mutex;
    list_node *heads;           // DEV_I2C_BUSES heads
    size_t node_offset;         // of the list node in the device record
    size_t name_offset;         // of the `const char *name` field
};

// `func` is the calling layer's function: the lock and unlock failures are
// logged under its name.
// Appends under the mutex; the bus index must be checked by the caller.
void dev_registry_add(const dev_registry_t *r, list_node *node, uint32_t bus, const char *func);
// Unlinks under the mutex; a node that is on no list is left alone.
void dev_registry_del(const dev_registry_t *r, list_node *node, const char *func);
// The first record on the lists [first, last] whose name begins with `name`
// (the length of `name` decides), or NULL.
void *dev_registry_find(const dev_registry_t *r, const char *name, uint32_t first, uint32_t last, const char *func);

// Texts of the client acquisition, per layer.
struct dev_acquire_texts_t {
    const char *tag;
    const char *unregister_text;   // "i2c_client_unregister(&vcm->i2c_c)"
};

// Takes the adapter of `bus`, registers and gets the client (the first get
// runs the driver's open). 0, or -19 with what was taken undone; when the
// undoing unregister fails too, its error. Failures are logged under `func`.
int dev_client_acquire(const dev_acquire_texts_t *t, i2c_client_t *client, uint32_t bus, const char *func);
// Puts the client, unregisters it (a failure is only logged), puts the adapter.
void dev_client_release(const dev_acquire_texts_t *t, i2c_client_t *client, const char *func);
