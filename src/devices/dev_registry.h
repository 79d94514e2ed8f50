// What the lens actuator, laser and depth layers share: three lists, one per
// I2C bus index, guarded by one mutex, walked in registration order and
// searched by name prefix; and the acquisition of a device's I2C client.
// Internal to src/devices; the texts each layer logs are passed in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/dev_log.h"
#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/krx_list.h"

#define DEV_I2C_BUSES 3u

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
// The registry's mutex, for a walk that holds it across more than a lookup.
void dev_registry_lock(const dev_registry_t *r, const char *func);
void dev_registry_unlock(const dev_registry_t *r, const char *func);
// The list of `bus` (checked by the caller); walk it under the lock.
list_node *dev_registry_head(const dev_registry_t *r, uint32_t bus);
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
    // Called once the client is registered, right before its first get
    // (which runs the driver's open); may be NULL.
    void (*before_get)(i2c_client_t *client);
};

// Takes the adapter of `bus`, registers and gets the client (the first get
// runs the driver's open). 0, or -19 with what was taken undone; when the
// undoing unregister fails too, its error. Failures are logged under `func`.
int dev_client_acquire(const dev_acquire_texts_t *t, i2c_client_t *client, uint32_t bus, const char *func);
// Puts the client, unregisters it (a failure is only logged), puts the adapter.
void dev_client_release(const dev_acquire_texts_t *t, i2c_client_t *client, const char *func);
