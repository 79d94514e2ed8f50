// Memory manager over an application-processor region, and buffer pools.
#include <cstring>
#include <string>

#include "platform/mem_manager.h"
#include "platform/platform_fixture.h"
#include "rtos/krx_mem.h"

namespace {

constexpr uint32_t AP_BASE = 0x10000000u;
constexpr uint32_t AP_SIZE = 0x100000u;

// Gives each test a manager built over a region of 1 MB. The boot's UART text is cleared last, so
// the searches in the tests see what came after the set-up.
class MemoryPools : public PlatformBoot {
protected:
    void SetUp() override
    {
        PlatformBoot::SetUp();
        region = static_cast<uint8_t *>(sim_mem_add(AP_BASE, AP_SIZE, "ap-buffers"));
        ASSERT_NE(nullptr, region);
        ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, memory_manager_init(memory_manager_get(), region, AP_SIZE)); }));
        sim_uart_clear_output();
    }
    // Kept for the tests that rebuild the manager over the whole region or half of it.
    uint8_t *region = nullptr;
};

}  // namespace

TEST_F(MemoryPools, PoolLayoutStrideAlignmentAndOrder)
{
    ASSERT_TRUE(in_task([] {
        memory_manager_t *mm = memory_manager_get();
        uint32_t free_before = mm->free_size;
        // Alignment 0 asks for the default, which the next checks show to be 16.
        mem_pool_t *p = mem_pool_create("cfg", 100, 3, 0, mm);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(16u, p->align);
        // 100 bytes round up to a stride of 112. The extra 16 leave room to move the first buffer
        // up to an aligned address wherever the allocation starts.
        EXPECT_EQ(352u, p->total);   // 3 x 112 + 16
        EXPECT_LT(mm->free_size, free_before);
        mem_block_t *b[3];
        for (auto &x : b) {
            x = mem_pool_get(p);
            ASSERT_NE(nullptr, x);
            EXPECT_EQ(0u, (uintptr_t)x->addr % 16u);
            EXPECT_EQ(100u, x->size);
            EXPECT_EQ(p, x->pool);
        }
        // Highest buffer first, 112 bytes apart.
        EXPECT_EQ((uintptr_t)b[1]->addr + 112u, (uintptr_t)b[0]->addr);
        EXPECT_EQ((uintptr_t)b[2]->addr + 112u, (uintptr_t)b[1]->addr);
        EXPECT_EQ(nullptr, mem_pool_get(p));   // count + 1
        // Last returned, first handed out again.
        mem_pool_put(b[2]);
        // b[0] goes back after b[2], so the next get must return b[0]; b[2] stays free.
        mem_pool_put(b[0]);
        EXPECT_EQ(b[0], mem_pool_get(p));
        // The lookup goes by address range alone: b[2] is in the free list here and is still
        // found, from an address inside its buffer.
        EXPECT_EQ(b[2], calc_mem_block_addr(p, (uint8_t *)b[2]->addr + 50));
        // b[2] is the lowest buffer, and 64 bytes below it is further than the 16 bytes of
        // alignment slack, so the address belongs to no block.
        EXPECT_EQ(nullptr, calc_mem_block_addr(p, (uint8_t *)b[2]->addr - 64));
        EXPECT_EQ(nullptr, calc_mem_block_addr(p, (uint8_t *)b[0]->addr + 112 * 4));
        mem_pool_free(p, b[0]->addr);
        // Returning a buffer by its address puts its block at the head of the free list, so the
        // next allocation yields the same address.
        EXPECT_EQ(b[0]->addr, mem_pool_alloc(p));
    }));
    EXPECT_NE(std::string::npos, uart().find("no free buffer left!"));
}

TEST_F(MemoryPools, ParametersAreChecked)
{
    ASSERT_TRUE(in_task([] {
        memory_manager_t *mm = memory_manager_get();
        // Odd alignments are refused; even ones build the pool (see below).
        for (uint32_t align : {1u, 3u, 0x80000001u})
            EXPECT_EQ(nullptr, mem_pool_create("odd", 64, 2, align, mm)) << align;
        EXPECT_EQ(nullptr, mem_pool_create("zero", 0, 2, 0, mm));
        EXPECT_EQ(nullptr, mem_pool_create(nullptr, 64, 2, 0, mm));
        EXPECT_EQ(nullptr, mem_pool_create("nomm", 64, 2, 0, nullptr));
        // Sizes whose products do not fit 32 bits are not wrapped: no
        // allocation can serve them.
        EXPECT_EQ(nullptr, mem_pool_create("huge", 64, 0x20000000u, 0, mm));
        // 0x80000000 x 4 is 2^33, again 0 in 32 bits, but this time with a count small enough for
        // the pool head.
        EXPECT_EQ(nullptr, mem_pool_create("big", 0x80000000u, 4, 0, mm));
        mem_pool_t *p = mem_pool_create("aligned", 10, 4, 64, mm);
        ASSERT_NE(nullptr, p);
        // Ten-byte buffers need a stride of 64 here; checking all four shows that the stride, and
        // not just the first address, keeps the alignment.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(0u, (uintptr_t)mem_pool_alloc(p) % 64u);
        mem_pool_destroy(p);
    }));
    std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("address align unsupported![3]"));
    EXPECT_NE(std::string::npos, out.find("can't create memory pool, invalid parameter! buf_size = 0, count = 2"));
    // 536870912 is 0x20000000: the oversized request must pass the parameter check and fail in the
    // allocation, as the next two messages show.
    EXPECT_EQ(std::string::npos, out.find("invalid parameter! buf_size = 64, count = 536870912")) << out;
    EXPECT_NE(std::string::npos, out.find("mem_pool_create: malloc for memory pool head failed!")) << out;
    EXPECT_NE(std::string::npos, out.find("mem_pool_create: alloc buffer from memory manager failed!")) << out;
}

// Even alignments that are no power of two: buffers on true multiples of the
// alignment, a stride of the buffer size rounded up to one, all inside the
// pool's allocation.
TEST_F(MemoryPools, EvenAlignmentThatIsNoPowerOfTwoBuildsThePool)
{
    struct Case {
        uint32_t align, buf_size, count, stride;
    };
    // The strides are true multiples: 100 becomes 17 x 6 = 102 and 5 x 24 = 120, and 10 becomes
    // 48. Rounding with a bit mask would go wrong here: (100 + 5) & ~5 is 104, no multiple of 6.
    const Case cases[] = {
        {6u, 100u, 3u, 102u},
        {24u, 100u, 4u, 120u},
        {48u, 10u, 5u, 48u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align);
        ASSERT_TRUE(in_task([&] {
            mem_pool_t *p = mem_pool_create("even", c.buf_size, c.count, c.align, memory_manager_get());
            ASSERT_NE(nullptr, p);
            // For alignment 6 this is 3 x 102 + 6 = 312.
            EXPECT_EQ(c.count * c.stride + c.align, p->total);
            const uintptr_t raw = (uintptr_t)p->raw_base;
            uintptr_t prev = 0;
            for (uint32_t i = 0; i < c.count; i++) {
                mem_block_t *b = mem_pool_get(p);   // highest first
                ASSERT_NE(nullptr, b);
                const uintptr_t at = (uintptr_t)b->addr;
                EXPECT_EQ(0u, at % c.align);
                // Moving the first buffer up to a multiple must not push the end of the highest
                // one out of the allocation.
                EXPECT_LE(at + c.buf_size, raw + p->total);
                // The first block has no neighbour above it to compare with.
                if (prev != 0)
                    EXPECT_EQ(prev - c.stride, at);
                // The last usable byte must still map to its own block, not to the one above.
                EXPECT_EQ(b, calc_mem_block_addr(p, (uint8_t *)b->addr + c.buf_size - 1));
                prev = at;
            }
            mem_pool_destroy(p);
        }));
    }
}

TEST_F(MemoryPools, DestroyWithBuffersOutLogsTheMissingCountAndFreesEverything)
{
    uint32_t free_before = 0, free_after = 0;
    ASSERT_TRUE(in_task([&] {
        memory_manager_t *mm = memory_manager_get();
        // Taken before the pool exists, so equality after the destroy covers the pool head as well
        // as the buffers.
        free_before = mm->free_size;
        mem_pool_t *p = mem_pool_create("stats", 256, 5, 0, mm);
        ASSERT_NE(nullptr, p);
        EXPECT_NE(nullptr, mem_pool_get(p));
        EXPECT_NE(nullptr, mem_pool_get(p));
        // Two of the five blocks are still out. The destroy reports them but frees their memory
        // too, so their pointers are dead from here on.
        mem_pool_destroy(p);
        free_after = mm->free_size;
    }));
    EXPECT_EQ(free_before, free_after);
    EXPECT_NE(std::string::npos,
              uart().find("[E/memory_pool] <mem_pool_destroy,"))
        << uart();
    EXPECT_NE(std::string::npos, uart().find("mem_pool_destroy stats: 2 buffers haven't been returned back! total count is 5."));
}

TEST_F(MemoryPools, LongNamesAreCutTo43Characters)
{
    std::string name(50, 'n');
    std::string stored;
    ASSERT_TRUE(in_task([&] {
        mem_pool_t *p = mem_pool_create(name.c_str(), 8, 1, 0, memory_manager_get());
        ASSERT_NE(nullptr, p);
        // Copied before the destroy, because the name lives in the pool head that is about to be
        // freed.
        stored = p->name;
        mem_pool_destroy(p);
    }));
    EXPECT_EQ(std::string(43, 'n'), stored);
}

TEST_F(MemoryPools, ManagerAcceptsUpToItsLargestBlock)
{
    ASSERT_TRUE(in_task([] {
        memory_manager_t *mm = memory_manager_get();
        EXPECT_GE(mm->mm_id, 2u);
        uint32_t max = mm->mm_enable_max_block_size;
        ASSERT_GT(max, 0u);
        uint32_t free_before = mm->free_size;
        // One byte over the largest block is the smallest request that must be refused.
        EXPECT_EQ(nullptr, memory_alloc(max + 1));   // refused without touching the partition
        EXPECT_EQ(free_before, mm->free_size);
        void *p = memory_alloc(max);
        EXPECT_NE(nullptr, p);
        // The largest block took all that could be handed out, so the refreshed state reports 0;
        // freeing it restores the old maximum.
        EXPECT_EQ(0u, mm->mm_enable_max_block_size);
        memory_free(p);
        EXPECT_EQ(max, mm->mm_enable_max_block_size);
        EXPECT_EQ(nullptr, memory_alloc(0));
        EXPECT_EQ(1, memory_manager_free(mm, nullptr));
        EXPECT_EQ(1, update_invalid_cache(nullptr, 4));
        EXPECT_EQ(0, update_invalid_cache(p, 4));
    }));
    EXPECT_NE(std::string::npos, uart().find("memory manager alloc failed, parameter invalid"));
}

TEST_F(MemoryPools, InitOnALiveManagerRebuildsIt)
{
    ASSERT_TRUE(in_task([this] {
        memory_manager_t *mm = memory_manager_get();
        uint32_t first_id = mm->mm_id;
        // Left allocated on purpose for the rebuild: a live block does not stop it, and p means
        // nothing once the manager is built anew.
        void *p = memory_alloc(1000);
        ASSERT_NE(nullptr, p);
        ASSERT_EQ(0, memory_manager_init(mm, region, AP_SIZE / 2));
        EXPECT_EQ(first_id, mm->mm_id);   // the partition number was given back and taken again
        EXPECT_EQ(AP_SIZE / 2, mm->size);
        EXPECT_EQ(0, memory_manager_destroy(mm));
        // The destroy resets the partition number to 0. A second destroy is refused with 1, and
        // allocations return null until the next init.
        EXPECT_EQ(0u, mm->mm_id);
        EXPECT_EQ(1, memory_manager_destroy(mm));
        EXPECT_EQ(nullptr, memory_alloc(16));
        EXPECT_EQ(1, memory_manager_init(mm, nullptr, 16));
    }));
}

// A rebuild whose old partition cannot be ended fails with the delete's code
// and leaves the manager over the region it had (its mutex gone): it still
// serves from that region, and a later destroy gives it back.
TEST_F(MemoryPools, RebuildWhosePartitionCannotEndKeepsTheManagerOverItsRegion)
{
    // Each result starts at the value the test does not expect, so a call that never ran cannot
    // pass.
    int init = 0, destroy = 1;
    memory_manager_t kept{};
    void *p = nullptr;
    ASSERT_TRUE(in_task([&] {
        memory_manager_t *mm = memory_manager_get();
        const uint32_t id = mm->mm_id;
        // Makes the next partition delete fail. It is switched off right after the init, or the
        // destroy at the end could be hit as well.
        KRX_MemPtDeleteFailNth(1);
        // Asks for the upper half so that base and size tell the old region from the requested
        // one.
        init = memory_manager_init(mm, region + AP_SIZE / 2, AP_SIZE / 2);
        KRX_MemPtDeleteFailNth(0);
        // A snapshot of the manager as the failed init left it; the allocation and the destroy
        // below change the live one.
        kept = *mm;
        EXPECT_EQ(id, mm->mm_id);
        p = memory_alloc(64);
        memory_free(p);
        destroy = memory_manager_destroy(mm);
    }));
    EXPECT_EQ((int)OS_ERRNO_MEM_FREE_SH_DAMAGED, init);
    EXPECT_EQ(region, kept.base);
    EXPECT_EQ(AP_SIZE, kept.size);
    EXPECT_EQ(nullptr, kept.mutex);
    // p has been freed by now and is only compared: its address shows which region served it.
    EXPECT_TRUE(p >= region && p < region + AP_SIZE);
    EXPECT_EQ(0, destroy);
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    // The failure is logged twice, first by the destroy inside the rebuild and then by the init
    // that passes its code on.
    EXPECT_NE(std::string::npos, out.find("[memory_manager_destroy]memory manager destroy failed, "
                                          "OS_ERRNO_MEM_FREE_SH_DAMAGED")) << out;
    EXPECT_NE(std::string::npos, out.find("[memory_manager_init]memory manager destroy failed, "
                                          "OS_ERRNO_MEM_FREE_SH_DAMAGED")) << out;
}

// A manager whose mutex cannot be created is still built over its partition:
// it serves allocations (the state refresh logs the missing lock) and its
// destroy logs the failed mutex destroy and gives the partition back.
TEST_F(MemoryPools, ManagerWithoutMutexStillServes)
{
    int init = 0, destroy = 1;
    void *p = nullptr;
    uint32_t id = 0;
    ASSERT_TRUE(in_task([&] {
        memory_manager_t *mm = memory_manager_get();
        // The mutex's cell is the init's last allocation.
        KRX_MemFailNth(0);
        // A rehearsal that succeeds: the allocation count read after it is the ordinal of the
        // mutex's allocation. Arming that ordinal makes the second init fail at just this point,
        // without a fixed number that would break when the init allocates more or less.
        ASSERT_EQ(0, memory_manager_init(mm, region, AP_SIZE));
        const uint32_t cell = KRX_MemAllocCount();
        ASSERT_EQ(0, memory_manager_destroy(mm));
        KRX_MemFailNth(cell);
        init = memory_manager_init(mm, region, AP_SIZE);
        // Disarmed before the manager is used, so the allocation below is judged by the missing
        // mutex alone.
        KRX_MemFailNth(0);
        id = mm->mm_id;
        p = memory_alloc(64);
        memory_free(p);
        destroy = memory_manager_destroy(mm);
    }));
    // A failed init does not mean that nothing was built: the code is the mutex's, while the
    // manager holds a partition that must still be destroyed.
    EXPECT_EQ((int)OS_MALLOC_FAILED, init);
    EXPECT_GE(id, 2u);
    EXPECT_NE(nullptr, p);
    EXPECT_EQ(0, destroy);
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("fail to init memory manager mutex<OS_MALLOC_FAILED>")) << out;
    EXPECT_NE(std::string::npos, out.find("'os_mutex_lock(mm->mutex)' failed")) << out;
    // The logged text names os_sem_destroy although the handle is a mutex, so the search must use
    // that name.
    EXPECT_NE(std::string::npos, out.find("'os_sem_destroy(mm->mutex)' failed")) << out;
}
