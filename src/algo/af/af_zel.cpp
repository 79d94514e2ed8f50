#include "algo/af/af_zel.h"

#include "platform/mem_manager.h"
#include "platform/os.h"

void *zel_malloc(uint32_t size)
{
    return memory_alloc(size);
}

void zel_free(void *ptr)
{
    memory_free(ptr);
}

int zellock_init(zellock_t *lock)
{
    // No slot for the handle: the cell would be stored through NULL.
    if (lock == nullptr)
        return -1;
    auto *cell = static_cast<os_mutex_t *>(zel_malloc(sizeof(os_mutex_t)));
    if (cell == nullptr) {
        *lock = nullptr;
        return -1;
    }
    *cell = nullptr;
    const uint32_t r = os_mutex_init(cell);
    *lock = cell;
    return static_cast<int>(r);
}

// A NULL lock gives the OS layer's NULL-handle error rather than a crash.
int zellock_lock(zellock_t lock)
{
    return static_cast<int>(os_mutex_lock(lock == nullptr ? nullptr : *lock));
}

int zellock_unlock(zellock_t lock)
{
    return static_cast<int>(os_mutex_unlock(lock == nullptr ? nullptr : *lock));
}

int zellock_destroy(zellock_t lock)
{
    // A NULL lock has no cell to read the handle from or to free.
    if (lock == nullptr)
        return static_cast<int>(os_mutex_destroy(nullptr));
    const uint32_t r = os_mutex_destroy(*lock);
    zel_free(lock);
    return static_cast<int>(r);
}
