// Registries and client acquisition shared by the device layers.
#include "devices/dev_registry.h"

#include <cstring>

#include "platform/isp_log.h"


void dev_registry_lock(const dev_registry_t *r, const char *func)
{
    if (os_mutex_lock(*r->mutex) != 0) {
        DEV_LOGE_AT(r->tag, func, "'%s' failed\n", r->lock_text);
    }
}

void dev_registry_unlock(const dev_registry_t *r, const char *func)
{
    if (os_mutex_unlock(*r->mutex) != 0) {
        DEV_LOGE_AT(r->tag, func, "'%s' failed\n", r->unlock_text);
    }
}

// The heads start as zero words in the layer's static data; a head whose
// links are still zero becomes an empty list on first use.
list_node *dev_registry_head(const dev_registry_t *r, uint32_t bus)
{
    list_node *h = &r->heads[bus];
    if (h->next == nullptr) {
        list_init(h);
    }
    return h;
}

void dev_registry_add(const dev_registry_t *r, list_node *node, uint32_t bus, const char *func)
{
    dev_registry_lock(r, func);
    list_add_tail(node, dev_registry_head(r, bus));
    dev_registry_unlock(r, func);
}

void dev_registry_del(const dev_registry_t *r, list_node *node, const char *func)
{
    dev_registry_lock(r, func);
    // A node on no list (never added, or already removed) has no neighbours
    // to relink: unlinking it would write through its null or poisoned links.
    if (list_linked(node)) {
        list_del(node);
    }
    dev_registry_unlock(r, func);
}

void *dev_registry_find(const dev_registry_t *r, const char *name, uint32_t first, uint32_t last, const char *func)
{
    void *found = nullptr;
    size_t len = strlen(name);
    dev_registry_lock(r, func);
    for (uint32_t bus = first; bus <= last && found == nullptr; bus++) {
        list_node *h = dev_registry_head(r, bus);
        for (list_node *n = h->next; n != h; n = n->next) {
            char *rec = reinterpret_cast<char *>(n) - r->node_offset;
            const char *rec_name = *reinterpret_cast<const char *const *>(rec + r->name_offset);
            // A record without a name would be read through null.
            if (rec_name != nullptr && strncmp(rec_name, name, len) == 0) {
                found = rec;
                break;
            }
        }
    }
    dev_registry_unlock(r, func);
    return found;
}

int dev_client_acquire(const dev_acquire_texts_t *t, i2c_client_t *client, uint32_t bus, const char *func)
{
    i2c_adapter_t *adap = i2c_adapter_query(bus);
    if (adap == nullptr) {
        DEV_LOGE_AT(t->tag, func, "i2c_adapter_query failed\n");
        return -19;
    }
    if (i2c_adapter_get(adap) != 0) {
        DEV_LOGE_AT(t->tag, func, "i2c_adapter_get failed\n");
        return -19;
    }
    client->adapter = adap;
    if (i2c_client_register(client) != 0) {
        DEV_LOGE_AT(t->tag, func, "i2c_client_register failed\n");
        (void)i2c_adapter_put(adap);
        return -19;
    }
    if (t->before_get != nullptr)
        t->before_get(client);
    if (i2c_client_get(client) != 0) {
        DEV_LOGE_AT(t->tag, func, "i2c_client_get failed\n");
        int ret = i2c_client_unregister(client);
        if (ret != 0) {
            DEV_LOGE_AT(t->tag, func, "'%s' failed\n", t->unregister_text);
            return ret;
        }
        (void)i2c_adapter_put(adap);
        return -19;
    }
    return 0;
}

void dev_client_release(const dev_acquire_texts_t *t, i2c_client_t *client, const char *func)
{
    (void)i2c_client_put(client);
    if (i2c_client_unregister(client) != 0) {
        DEV_LOGE_AT(t->tag, func, "'%s' failed\n", t->unregister_text);
    }
    (void)i2c_adapter_put(client->adapter);
}
