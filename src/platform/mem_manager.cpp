// Memory manager over the application processor's region, and buffer pools.
#include "platform/mem_manager.h"

#include <cstring>

#include "platform/isp_log.h"
#include "rtos/krx_mem.h"

// Serves variable-size blocks out of one RTOS memory partition and cuts fixed-size aligned buffers
// out of such blocks. Each manager allocation or free builds a short-lived partition descriptor,
// passes it to the OS layer and copies the refreshed sizes back under the manager's mutex. A pool
// takes its head and descriptors from the system heap and its buffers from a manager, then hands
// them out through a circular free list. A manager must therefore be initialised before pools are
// created on it and must outlive them.
#define MM_TAG "memory_manager"
#define POOL_TAG "memory_pool"
#define MM_FSC_HDR_SIZE 20u   // the allocator's block header
#define MM_DEFAULT_ALIGN 16u

// Zero at start-up, so mm_live refuses it and memory_alloc returns null until memory_manager_init
// has run on it.
static memory_manager_t s_memory_manager;

static bool mm_live(const memory_manager_t *mm)
{
    return mm != nullptr && mm->mm_id >= 2u;
}

// Copies the partition's state into the manager (caller holds the mutex or
// the manager is not shared yet).
static void mm_fill_state(memory_manager_t *mm, const os_mem_pool_t *pt)
{
    mm->free_size = pt->free_size;
    // The allocator's header has to fit in the free block too: 1000 bytes in one piece allow a
    // request of 980. With 20 bytes or fewer the limit is 0 and every request is refused.
    mm->mm_enable_max_block_size =
        pt->max_free_block > MM_FSC_HDR_SIZE ? pt->max_free_block - MM_FSC_HDR_SIZE : 0u;
}

// Refreshes the manager's state after the operation `func`.
static void mm_refresh_state(memory_manager_t *mm, const os_mem_pool_t *pt, const char *func)
{
    if (os_mutex_lock(mm->mutex) != 0) {
        ISP_LOG_FAILED_AT(MM_TAG, func, "os_mutex_lock(mm->mutex)");
    }
    mm_fill_state(mm, pt);
    if (os_mutex_unlock(mm->mutex) != 0) {
        ISP_LOG_FAILED_AT(MM_TAG, func, "os_mutex_unlock(mm->mutex)");
    }
}

// The OS layer writes new free sizes into this local descriptor; the manager changes only when
// mm_refresh_state copies them back.
static os_mem_pool_t mm_partition(const memory_manager_t *mm)
{
    os_mem_pool_t pt = {.pt_no = mm->mm_id, .free_size = mm->free_size, .max_free_block = 0};
    return pt;
}

// Returns 0, 1 for bad arguments, or the code of the failing step. The record is read before it is
// cleared, so it must be zeroed memory or a manager set up earlier.
int memory_manager_init(memory_manager_t *mm, void *base, uint32_t size)
{
    if (mm == nullptr || base == nullptr || size == 0) {
        ISP_LOGE(MM_TAG, "[%s]memory manager init failed, OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID\n", __func__);
        return 1;
    }
    // A live manager gives back its old partition and mutex first; clearing the record at once
    // would lose both.
    if (mm_live(mm)) {
        int ret = memory_manager_destroy(mm);
        if (ret != 0) {
            ISP_LOGE(MM_TAG, "[%s]memory manager destroy failed, %s\n", __func__, os_errno_str((uint32_t)ret));
            return ret;
        }
    }
    memset(mm, 0, sizeof(*mm));
    os_mem_pool_t pt;
    memset(&pt, 0, sizeof(pt));
    uint32_t ret = os_mem_pool_create(&pt, base, size);
    if (ret != 0) {
        ISP_LOGE(MM_TAG, "[%s]memory manager init failed, %s\n", __func__, os_errno_str(ret));
        return (int)ret;
    }
    mm->base = base;
    mm->mm_id = pt.pt_no;
    mm->size = size;
    // The mutex does not exist yet, so the state is filled in directly instead of through
    // mm_refresh_state.
    mm_fill_state(mm, &pt);
    ret = os_mutex_init(&mm->mutex);
    if (ret != 0) {
        ISP_LOGE(MM_TAG, "fail to init memory manager mutex<%s>\n", os_errno_str(ret));
        return (int)ret;
    }
    return 0;
}

void *memory_manager_alloc(memory_manager_t *mm, uint32_t size)
{
    // The limit dates from the last refresh, so a request within it may still get null from the
    // partition.
    if (!mm_live(mm) || size == 0 || size > mm->mm_enable_max_block_size) {
        ISP_LOGE(MM_TAG, "memory manager alloc failed, parameter invalid\n");
        ISP_LOGE(MM_TAG, "mm = %p\n", (void *)mm);
        if (mm != nullptr) {
            ISP_LOGE(MM_TAG, "mm->mm_id = %u\n", mm->mm_id);
            ISP_LOGE(MM_TAG, "mm->mm_enable_max_block_size = %u\n", mm->mm_enable_max_block_size);
        }
        ISP_LOGE(MM_TAG, "size = %u\n", size);
        return nullptr;
    }
    os_mem_pool_t pt = mm_partition(mm);
    void *p = os_mem_pool_alloc(&pt, size);
    if (p == nullptr) {
        ISP_LOGE(MM_TAG, "[%s]memory manager alloc failed\n", __func__);
        return nullptr;
    }
    mm_refresh_state(mm, &pt, __func__);
    return p;
}

int memory_manager_free(memory_manager_t *mm, void *addr)
{
    if (!mm_live(mm)) {
        ISP_LOGE(MM_TAG, "[%s]memory manager free failed, OS_ERRNO_MEM_FREE_PTNO_INVALID\n", __func__);
        return 1;
    }
    if (addr == nullptr) {
        ISP_LOGE(MM_TAG, "[%s]memory manager free failed, OS_ERRNO_MEM_FREE_ADDR_INVALID\n", __func__);
        return 1;
    }
    os_mem_pool_t pt = mm_partition(mm);
    uint32_t ret = os_mem_pool_free(&pt, addr);
    if (ret == 0) {
        mm_refresh_state(mm, &pt, __func__);
    }
    return (int)ret;
}

int memory_manager_destroy(memory_manager_t *mm)
{
    if (!mm_live(mm)) {
        ISP_LOGE(MM_TAG, "[%s]memory manager destroy failed, OS_ERRNO_MEM_FREE_PTNO_INVALID\n", __func__);
        return 1;
    }
    if (os_mutex_destroy(mm->mutex) != 0) {
        ISP_LOG_FAILED(MM_TAG, "os_sem_destroy(mm->mutex)");
    }
    mm->mutex = nullptr;
    os_mem_pool_t pt = mm_partition(mm);
    uint32_t ret = os_mem_pool_destroy(&pt);
    // On failure the record keeps its partition number, still counts as live, and destroy can be
    // called again.
    if (ret != 0) {
        ISP_LOGE(MM_TAG, "[%s]memory manager destroy failed, %s\n", __func__, os_errno_str(ret));
        return (int)ret;
    }
    memset(mm, 0, sizeof(*mm));
    return 0;
}

memory_manager_t *memory_manager_get(void)
{
    return &s_memory_manager;
}

void *memory_alloc(uint32_t size)
{
    return memory_manager_alloc(&s_memory_manager, size);
}

void memory_free(void *addr)
{
    if (memory_manager_free(&s_memory_manager, addr) != 0) {
        ISP_LOG_FAILED(MM_TAG, "memory_manager_free(mm, addr)");
    }
}

int update_invalid_cache(const void *addr, uint32_t size)
{
    if (addr == nullptr || size == 0) {
        ISP_LOGE(MM_TAG, "[%s] update invalid cache failed, parameter invalid\n", __func__);
        return 1;
    }
    uint32_t ret = os_cache_inv(addr, size, 1);
    if (ret != 0) {
        ISP_LOGE(MM_TAG, "[%s] update invalid cache failed\n", __func__);
    }
    return (int)ret;
}

// ---- buffer pools ------------------------------------------------------------------------

static mem_block_t *pool_blocks(mem_pool_t *pool)
{
    // The descriptors lie right behind the head in the same heap block, so freeing the head frees
    // them too.
    return (mem_block_t *)(pool + 1);
}

static mem_block_t *block_from_node(list_node *n)
{
    return list_entry(n, mem_block_t, node);
}

static void pool_push_front(mem_pool_t *pool, mem_block_t *b)
{
    // Callers mask interrupts unless the pool is not shared yet. The head's next must change last,
    // because the line before it reaches the old first node through it.
    b->node.next = pool->free_list.next;
    b->node.prev = &pool->free_list;
    pool->free_list.next->prev = &b->node;
    pool->free_list.next = &b->node;
}

// `v` rounded up to a multiple of `align` (any alignment, not only powers
// of two).
static uint64_t align_up(uint64_t v, uint32_t align)
{
    // Whole division does the rounding: 100 with an alignment of 24 gives 123 / 24 = 5, hence 120.
    // `align` must not be 0.
    return (v + align - 1u) / align * align;
}

static uint32_t pool_stride(const mem_pool_t *pool)
{
    return (uint32_t)align_up(pool->buf_size, pool->align);
}

mem_pool_t *mem_pool_create(const char *name, uint32_t buf_size, uint32_t count, uint32_t align,
                            memory_manager_t *mm)
{
    if (name == nullptr || buf_size == 0 || count == 0 || mm == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: can't create memory pool, invalid parameter! buf_size = %u, count = %u\n", __func__,
                 buf_size, count);
        return nullptr;
    }
    // Odd values are refused, 1 included. Even values that are not powers of two pass, so align_up
    // divides instead of masking.
    if ((align & 1u) != 0) {
        ISP_LOGE(POOL_TAG, "%s: address align unsupported![%u]\n", __func__, align);
        return nullptr;
    }
    if (align == 0) {
        align = MM_DEFAULT_ALIGN;
    }
    // Sizes are computed in 64 bits: a wrapped 32-bit size would give a small
    // allocation that the descriptors or buffers overrun. A size beyond 32 bits
    // cannot be allocated at all and fails like the allocation would.
    uint64_t head_size = sizeof(mem_pool_t) + (uint64_t)sizeof(mem_block_t) * count;
    uint64_t stride = align_up(buf_size, align);
    // The extra `align` bytes cover moving the first buffer up to an aligned address. Three
    // buffers of 100 at alignment 16 take 3 * 112 + 16 = 352 bytes.
    uint64_t total = (uint64_t)count * stride + align;
    mem_pool_t *pool = head_size <= 0xffffffffull ? (mem_pool_t *)os_malloc((uint32_t)head_size) : nullptr;
    if (pool == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: malloc for memory pool head failed!\n", __func__);
        return nullptr;
    }
    void *raw = total <= 0xffffffffull ? memory_manager_alloc(mm, (uint32_t)total) : nullptr;
    if (raw == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: alloc buffer from memory manager failed!\n", __func__);
        if (os_free(pool) != 0) {
            ISP_LOG_FAILED(POOL_TAG, "os_free(pool)");
        }
        return nullptr;
    }
    memset(pool, 0, sizeof(*pool));
    strncpy(pool->name, name, MEM_POOL_NAME_LEN - 1u);
    pool->name[MEM_POOL_NAME_LEN - 1u] = '\0';
    pool->buf_size = buf_size;
    pool->count = count;
    pool->align = align;
    pool->total = (uint32_t)total;
    pool->raw_base = raw;
    pool->mm = mm;
    list_init(&pool->free_list);

    mem_block_t *blocks = pool_blocks(pool);
    // prev_size starts at 0 so that the first step only aligns the raw address. Raw 0x1008 with
    // 100-byte buffers and alignment 16 gives 0x1010, 0x1080 and 0x10f0; calc_mem_block_addr
    // relies on this even spacing.
    uintptr_t prev = (uintptr_t)raw;
    uint32_t prev_size = 0;
    for (uint32_t i = 0; i < count; i++) {
        uintptr_t addr = (uintptr_t)align_up((uint64_t)prev + prev_size, align);
        blocks[i].addr = (void *)addr;
        blocks[i].size = buf_size;
        blocks[i].reserved = 0;
        blocks[i].pool = pool;
        pool_push_front(pool, &blocks[i]);
        prev = addr;
        prev_size = buf_size;
    }
    return pool;
}

mem_block_t *mem_pool_get(mem_pool_t *pool)
{
    if (pool == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: NULL pointer!\n", __func__);
        return nullptr;
    }
    if (osMemFailCheck()) {
        ISP_LOGE(POOL_TAG, "%s: no free buffer left!\n", pool->name);
        return nullptr;
    }
    uint32_t saved = os_irq_lock();
    list_node *n = pool->free_list.next;
    // The head pointing at itself means the list is empty. Interrupts are restored before logging,
    // which keeps the masked stretch short.
    if (n == &pool->free_list) {
        os_irq_restore(saved);
        ISP_LOGE(POOL_TAG, "%s: no free buffer left!\n", pool->name);
        return nullptr;
    }
    list_del(n);
    os_irq_restore(saved);
    return block_from_node(n);
}

void mem_pool_put(mem_block_t *desc)
{
    if (desc == nullptr || desc->pool == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: NULL pointer!\n", __func__);
        return;
    }
    // The buffer goes to the front and is the next one handed out. Put a descriptor back only once
    // per get: linking a node already on the list would break the chain.
    uint32_t saved = os_irq_lock();
    pool_push_front(desc->pool, desc);
    os_irq_restore(saved);
}

void *mem_pool_alloc(mem_pool_t *pool)
{
    // Only the address is passed on; mem_pool_free works the descriptor out from it again.
    mem_block_t *b = mem_pool_get(pool);
    return b != nullptr ? b->addr : nullptr;
}

mem_block_t *calc_mem_block_addr(mem_pool_t *pool, void *addr)
{
    if (pool == nullptr) {
        return nullptr;
    }
    uintptr_t base = (uintptr_t)align_up((uintptr_t)pool->raw_base, pool->align);
    if ((uintptr_t)addr < base) {
        ISP_LOGE(POOL_TAG, "%s: addr %p, real_base_addr %p, error\n", pool->name, addr, (void *)base);
        return nullptr;
    }
    // An address inside a buffer also finds its descriptor: with base 0x1010 and stride 112,
    // 0x1085 lies 117 bytes in and gives index 1.
    uint32_t index = (uint32_t)(((uintptr_t)addr - base) / pool_stride(pool));
    if (index >= pool->count) {
        return nullptr;
    }
    return &pool_blocks(pool)[index];
}

void mem_pool_free(mem_pool_t *pool, void *addr)
{
    if (pool == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: NULL pool pointer!\n", __func__);
        return;
    }
    if (addr == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: NULL addr pointer!\n", __func__);
        return;
    }
    mem_block_t *b = calc_mem_block_addr(pool, addr);
    if (b == nullptr) {
        ISP_LOGE(POOL_TAG, "%s: mb get fail\n", pool->name);
        return;
    }
    mem_pool_put(b);
}

void mem_pool_destroy(mem_pool_t *pool)
{
    if (pool == nullptr) {
        return;
    }
    uint32_t saved = os_irq_lock();
    uint32_t n = 0;
    // The walk ends after count + 1 nodes at the latest, so a damaged list cannot keep interrupts
    // masked for ever.
    for (list_node *p = pool->free_list.next; p != &pool->free_list && n <= pool->count; p = p->next) {
        n++;
    }
    os_irq_restore(saved);
    // Missing buffers are reported but do not stop the release, so their users must have let go of
    // them before this call.
    if (n < pool->count) {
        ISP_LOGE(POOL_TAG, "%s %s: %d buffers haven't been returned back! total count is %d.\n", __func__, pool->name,
                 (int)(pool->count - n), (int)pool->count);
    }
    // The manager needs the raw address it handed out, not the aligned start. The head is freed
    // last because `mm`, `raw_base` and the name are read from it.
    if (memory_manager_free(pool->mm, pool->raw_base) != 0) {
        ISP_LOGE(POOL_TAG, "%s: memory free failed!\n", pool->name);
    }
    if (os_free(pool) != 0) {
        ISP_LOG_FAILED(POOL_TAG, "os_free(pool)");
    }
}
