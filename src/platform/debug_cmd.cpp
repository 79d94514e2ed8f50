// Debug commands and memory self-tests.
#include "platform/debug_cmd.h"

#include <cstring>

#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "platform/task_log.h"
#include "rtos/arch/hw_io.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_unwind.h"

// Reads, dumps and patches memory by address, prints the call stack, and times memory writes and
// reads. The dump and modify commands share one pair of word accessors, which choose between
// mapped memory and a device register. The timing tests can be called directly, but
// test_ddr_latency and perf_test_list call them between flush_and_disable_cache and dcache_enable,
// to time the memory rather than the data cache. Measurements go to the log, not to the caller.
#define FW_TAG "fw"
#define DDR_SINGLE_SIZE 1024u
#define DDR_BLOCK_SIZE (32u * 1024u)

// One-word access: memory the board provides, otherwise a register.
static uint32_t dbg_read32(uint32_t addr)
{
    // Only the start address is looked up. memcpy makes no alignment demand on the pointer, which
    // a cast to a word pointer would.
    void *p = hw_phys_to_virt(addr);
    if (p != nullptr) {
        uint32_t v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    return hw_reg_read32(addr);
}

static void dbg_write32(uint32_t addr, uint32_t value)
{
    // This must choose between memory and register just as dbg_read32 does, so that qumm reads the
    // old value from the place it then writes.
    void *p = hw_phys_to_virt(addr);
    if (p != nullptr) {
        memcpy(p, &value, sizeof(value));
        return;
    }
    hw_reg_write32(addr, value);
}

int qumd(uint32_t addr, uint32_t count)
{
    // Only two zeros mean "no arguments": address 0 with a count is still dumped.
    if (addr == 0 && count == 0) {
        (void)printf("usage: %s <address>.\n", "qumd");
        return 0;
    }
    (void)printf("====dump memory 0x%x====\n", addr);
    // The count is in rows of 16 bytes: 3 gives 48 bytes, printed at offsets 0000, 0010 and 0020.
    // Zero selects 512 bytes, which is 32 rows.
    uint32_t bytes = count == 0 ? 512u : count * 16u;
    for (uint32_t off = 0; off < bytes; off += 16u) {
        (void)printf("%04x:  %08x %08x %08x %08x\n", off, dbg_read32(addr + off), dbg_read32(addr + off + 4u),
                     dbg_read32(addr + off + 8u), dbg_read32(addr + off + 12u));
    }
    return 0;
}

int qumd_to_chipteam(uint32_t base, uint32_t offset, uint32_t count)
{
    if (base == 0 && count == 0) {
        (void)printf("usage: %s <address>.\n", "qumd_to_chipteam");
        return 0;
    }
    // Here the count is in words, not in rows as in qumd.
    uint32_t words = count == 0 ? 32u : count;
    for (uint32_t i = 0; i < words; i++) {
        // The printed offset is relative to base. With base 0x1000 and offset 0x20, the second
        // line shows 000024 and the word read from 0x1024.
        uint32_t off = offset + i * 4u;
        (void)printf("1 %06x %08x\n", off, dbg_read32(base + off));
    }
    return 0;
}

int qumm(uint32_t addr, uint32_t value)
{
    if (addr == 0 && value == 0) {
        (void)printf("usage: %s <address>.\n", "qumm");
        return 0;
    }
    // Read before the write replaces it. On a register this is a real access, so one that reacts
    // to being read will do so here.
    uint32_t old = dbg_read32(addr);
    dbg_write32(addr, value);
    (void)printf("0x%08x: 0x%08x--> 0x%08x\n", addr, value, old);
    return 0;
}

// Common body of the two print functions, which differ only in their texts. max is the greatest
// depth to print, and zero prints nothing.
static void pc_list_print(uint32_t max, const char *success, const char *free_failed)
{
    if (max == 0) {
        return;
    }
    // A depth whose byte count does not fit 32 bits cannot be allocated; a
    // wrapped count would give a small buffer the unwinder writes past.
    uint64_t bytes = (uint64_t)max * sizeof(uint32_t);
    // With four bytes an entry, a max of 0x40000000 needs 0x100000000 bytes, just over the limit,
    // so nothing is allocated or printed.
    uint32_t *buf = bytes <= 0xffffffffull ? (uint32_t *)os_malloc((uint32_t)bytes) : nullptr;
    if (buf == nullptr) {
        return;
    }
    // Entries the unwinder leaves unfilled then print as 0 instead of old heap contents.
    memset(buf, 0, (size_t)bytes);
    // n goes in as the room in buf and is read back as the number of layers found.
    uint32_t n = max;
    uint32_t ret = KRX_GetCallStack(&n, buf);
    if (ret == OS_ERRNO_UNWIND_PTR_NULL) {
        (void)fw_printf("-----layer_num is NULL-----\n");
    } else if (ret == OS_ERRNO_UNWIND_DEPTH_INVALID) {
        (void)fw_printf("-----pc is 0-----\n");
    } else if (ret == 0) {
        // A count above the buffer's depth would read past its end.
        if (n > max) {
            n = max;
        }
        (void)fw_printf("%s", success);
        (void)fw_printf("-----The Function layer num is %d-----\n", (int)n);
        (void)fw_printf("-----The Function layer-----\n");
        // Prints from the last entry to the first: with n = 3, layers 0, 1 and 2 show buf[2],
        // buf[1] and buf[0]. As k stays below n, the index cannot wrap.
        for (uint32_t k = 0; k < n; k++) {
            (void)fw_printf("The %d layer  PC num is 0x%x\n", (int)k, buf[n - 1u - k]);
        }
    }
    if (os_free(buf) != 0) {
        (void)fw_printf("%s", free_failed);
    }
}

void print_exc_pc_list(uint32_t max)
{
    pc_list_print(max, "-----EXC PCList_print is successful-----\n", "os_free error \n");
}

void print_pc_list(uint32_t max)
{
    pc_list_print(max, "-----PCList_print is successful-----\n", "os_free error\n");
}

// The flush comes first because modified lines must reach memory before data accesses begin to
// bypass the cache. If it fails, the cache is left on and -1 is returned.
int flush_and_disable_cache(void)
{
    if (os_cache_flush_all() != 0) {
        ISP_LOGE(FW_TAG, "flush cache failed!\n");
        return -1;
    }
    osPortIsb();
    // Only the cache bit changes; the other control bits are written back as read. The barrier
    // after it makes the new setting hold for the instructions that follow.
    osPortSctlrSet(osPortSctlrGet() & ~OS_SCTLR_C);
    osPortIsb();
    return 0;
}

void dcache_enable(void)
{
    // Waits for outstanding memory accesses to complete before the cache comes back into use.
    // After a failed flush the bit was never cleared, and setting it again changes nothing.
    osPortDsb();
    osPortIsb();
    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    osPortIsb();
}

void test_ddr_single(void)
{
    // volatile keeps every byte access in the loops below. Without it the compiler could merge the
    // stores or drop reads whose sum is not used.
    volatile uint8_t *buf = (volatile uint8_t *)os_malloc(DDR_SINGLE_SIZE);
    if (buf == nullptr) {
        ISP_LOGE(FW_TAG, "addr malloc failed!\n");
        return;
    }
    memset((void *)buf, 0, DDR_SINGLE_SIZE);
    uint64_t t0 = get_sys_time();
    for (uint32_t i = 0; i < DDR_SINGLE_SIZE; i++) {
        buf[i] = 'A';
    }
    uint64_t d = get_sys_time() - t0;
    // The time is logged as high word:low word, in the units of get_sys_time: a difference of 1500
    // shows as 0:1500.
    ISP_LOGI(FW_TAG, "ddr single write 1K time = %d:%d\n", (int)(uint32_t)(d >> 32), (int)(uint32_t)d);
    uint32_t sum = 0;
    t0 = get_sys_time();
    for (uint32_t i = 0; i < DDR_SINGLE_SIZE; i++) {
        sum += buf[i];
    }
    d = get_sys_time() - t0;
    (void)sum;
    ISP_LOGI(FW_TAG, "ddr single read 1K time = %d:%d\n", (int)(uint32_t)(d >> 32), (int)(uint32_t)d);
    if (os_free((void *)buf) != 0) {
        ISP_LOGE(FW_TAG, "free addr failed!\n");
    }
}

void test_ddr_block(void)
{
    uint8_t *buf = (uint8_t *)os_malloc(DDR_BLOCK_SIZE);
    if (buf == nullptr) {
        ISP_LOGE(FW_TAG, "addr malloc failed!\n");
        return;
    }
    uint64_t t0 = get_sys_time();
    memset(buf, 0x01, DDR_BLOCK_SIZE);
    uint64_t d = get_sys_time() - t0;
    ISP_LOGI(FW_TAG, "ddr block write 32K time = %d:%d\n", (int)(uint32_t)(d >> 32), (int)(uint32_t)d);
    // The read test copies from the bootware area, so its time includes the writes into buf. Where
    // the board has no such memory the copy is skipped, and the logged time covers only the two
    // clock reads.
    const void *src = hw_phys_to_virt(DBG_BOOTWARE_ADDR);
    t0 = get_sys_time();
    if (src != nullptr) {
        memcpy(buf, src, DDR_BLOCK_SIZE);
    }
    d = get_sys_time() - t0;
    ISP_LOGI(FW_TAG, "ddr block read 32K time = %d:%d\n", (int)(uint32_t)(d >> 32), (int)(uint32_t)d);
    if (os_free(buf) != 0) {
        ISP_LOGE(FW_TAG, "free addr failed!\n");
    }
}

// The tests run even when the flush fails; the cache is then still on and the times include its
// effect.
void test_ddr_latency(void)
{
    (void)flush_and_disable_cache();
    test_ddr_single();
    test_ddr_block();
    dcache_enable();
}

// Command 2 without an argument runs both tests, while "single" or "block" runs one. Any other
// argument runs none and still returns 0; only an unknown command number gives -1.
int perf_test_list(uint32_t cmd, const char *arg)
{
    switch (cmd) {
    case 1:
        return 0;
    case 2:
        if (arg == nullptr) {
            test_ddr_latency();
        } else if (strcmp(arg, "single") == 0) {
            (void)flush_and_disable_cache();
            test_ddr_single();
            dcache_enable();
        } else if (strcmp(arg, "block") == 0) {
            (void)flush_and_disable_cache();
            test_ddr_block();
            dcache_enable();
        }
        return 0;
    case 3:
        print_isp_mem_size();
        return 0;
    default:
        ISP_LOGE(FW_TAG, "invalid cmd!\n");
        return -1;
    }
}

// The sizes are constants written here, not measured or taken from the memory map, so a change of
// layout has to be repeated in this list.
void print_isp_mem_size(void)
{
    ISP_LOGI(FW_TAG, "**************** ISP MEM LIST ******************\n");
    ISP_LOGI(FW_TAG, "  TEXT SEG.                          0x%x\n", 0x300000u);
    ISP_LOGI(FW_TAG, "  DATA SEG.                          0x%x\n", 0x1400000u);
    ISP_LOGI(FW_TAG, "  BOOTWARE                           0x10000\n");
    ISP_LOGI(FW_TAG, "  RDR                                0x%x\n", 0x40000u);
    ISP_LOGI(FW_TAG, "  MEMPOOL                            0x10000000\n");
    ISP_LOGI(FW_TAG, "  QUERY CAP.METADATA                 0x96000\n");
    ISP_LOGI(FW_TAG, "  REQUEST METADATA                   0x96000\n");
    ISP_LOGI(FW_TAG, "  OTP                                0x2000\n");
    ISP_LOGI(FW_TAG, "  FD                                 0x%x\n", 0x280000u);
    ISP_LOGI(FW_TAG, "  VRING                              0x8000\n");
    ISP_LOGI(FW_TAG, "  VQ                                 0x40000\n");
    ISP_LOGI(FW_TAG, "******************** END ***********************\n");
}
