// Memory manager and buffer pools.
//
// The memory manager turns the one large region the application processor
// maps for the firmware into an RTOS memory partition and serves
// variable-size allocations from it. Buffer pools carve fixed-size aligned
// buffers out of it; their free lists are touched only with interrupts
// masked, so interrupt handlers may take and return buffers.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "rtos/krx_list.h"

struct memory_manager_t {
    void *base;                        // start of the region
    uint32_t mm_id;                    // RTOS partition number; 0 or 1 = not initialised
    uint32_t size;                     // region size in bytes
    uint32_t free_size;                // free bytes as last read
    uint32_t mm_enable_max_block_size; // largest request accepted
    os_mutex_t mutex;                  // guards the two state fields
};
static_assert(sizeof(memory_manager_t) == 24, "memory manager record size");

struct mem_pool_t;

// One buffer of a pool.
struct mem_block_t {
    void *addr;
    uint32_t size;
    uint32_t reserved;
    mem_pool_t *pool;
    list_node node;
};
static_assert(sizeof(mem_block_t) == 24, "buffer descriptor size");

#define MEM_POOL_NAME_LEN 44u

// Pool head; `count` descriptors follow it in the same allocation.
struct mem_pool_t {
    char name[MEM_POOL_NAME_LEN];
    uint32_t buf_size;
    uint32_t count;
    uint32_t align;
    uint32_t total;
    void *raw_base;
    memory_manager_t *mm;
    list_node free_list;
};
static_assert(sizeof(mem_pool_t) == 76, "pool head size");

// ---- memory manager -----------------------------------------------------------
int memory_manager_init(memory_manager_t *mm, void *base, uint32_t size);
void *memory_manager_alloc(memory_manager_t *mm, uint32_t size);
int memory_manager_free(memory_manager_t *mm, void *addr);
int memory_manager_destroy(memory_manager_t *mm);
memory_manager_t *memory_manager_get(void);
void *memory_alloc(uint32_t size);
void memory_free(void *addr);
int update_invalid_cache(const void *addr, uint32_t size);

// ---- buffer pools ---------------------------------------------------------------
mem_pool_t *mem_pool_create(const char *name, uint32_t buf_size, uint32_t count, uint32_t align,
                            memory_manager_t *mm);
mem_block_t *mem_pool_get(mem_pool_t *pool);
void mem_pool_put(mem_block_t *desc);
void *mem_pool_alloc(mem_pool_t *pool);
void mem_pool_free(mem_pool_t *pool, void *addr);
mem_block_t *calc_mem_block_addr(mem_pool_t *pool, void *addr);
void mem_pool_destroy(mem_pool_t *pool);
