// The AF framework's heap and lock wrappers.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"

void *zel_malloc(uint32_t size);
void zel_free(void *ptr);

// The lock handle is the address of a heap cell holding one OS-layer mutex.
int zellock_init(zellock_t *lock);
int zellock_lock(zellock_t lock);
int zellock_unlock(zellock_t lock);
int zellock_destroy(zellock_t lock);
