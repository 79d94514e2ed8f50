// ISP IOMMU tables, SMMU programming and the boot MMU enable.
#include "platform/ispmmu.h"

#include <cstring>

#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "rtos/arch/cpu_regs.h"
#include "rtos/arch/hw_io.h"
#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"

// Builds a two-level translation table in a fixed memory area, points both the SMMU and the
// processor's own MMU at it, and checks addresses used for memory lent by the application
// processor. kemo_smmu_config clears the area and fills it through ispmmu_map_range, which refuses
// to work until g_isp_mmu_dev is marked configured or enabled. kemo_ispmmu_probe and
// boot_mmu_enable do not fill the table, so its entries must be in place before translation relies
// on them. The buffer checks use their own window lists, not the table.
#define FW_TAG "fw"

// SMMU registers and the values programmed into them.
#define SMMU_SCR 0x000u
#define SMMU_SMR0 0x030u
#define SMMU_REG_1F0 0x1F0u
#define SMMU_REG_1F4 0x1F4u
#define SMMU_CB_TTBR0 0x20Cu
#define SMMU_ERR_RD 0x304u
#define SMMU_ERR_WR 0x308u
#define SMMU_SCR_VALUE 0x0FF10038u
#define SMMU_STREAM_NUM 45u

isp_mmu_dev g_isp_mmu_dev;

// Table memory: addresses inside the area are the same as virtual and as
// output addresses; the firmware writes them through the memory helper.
static uint32_t *table_word(uint32_t addr)
{
    return (uint32_t *)hw_phys_to_virt(addr);
}

int kemo_ispmmu_init(isp_mmu_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(FW_TAG, "isp_mmu_s dev is NULL\n");
        return -1;
    }
    dev->l1_table = dev->table_base;
    dev->l1_table_out = dev->table_base;
    dev->l2_area = dev->table_base + ISPMMU_L2_OFFSET;
    dev->l2_area_out = dev->table_base + ISPMMU_L2_OFFSET;
    memset(dev->slot_free, 1, sizeof(dev->slot_free));
    return 0;
}

int kemo_smmu_init(void)
{
    void *area = hw_phys_to_virt(ISPMMU_TABLE_BASE);
    if (area != nullptr) {
        // ispmmu_map_range takes a zero first-level entry to mean that the MiB has no second-level
        // table yet, so stale contents must go before the first mapping.
        memset(area, 0, ISPMMU_TABLE_SIZE);
    }
    g_isp_mmu_dev.table_base = ISPMMU_TABLE_BASE;
    (void)kemo_ispmmu_init(&g_isp_mmu_dev);
    g_isp_mmu_dev.configured = 1;
    return 0;
}

static uint32_t ispmmu_attr(uint32_t flags)
{
    switch (flags & 0xfu) {
    case ISPMMU_KIND_DEV: return ISPMMU_ATTR_DEV;
    case ISPMMU_KIND_RX: return ISPMMU_ATTR_RX;
    default: return ISPMMU_ATTR_RW;
    }
}

// Works in 4 KiB pages: a size of 0x1001 fills two entries, and 0 fills none and returns 0.
// Address 0xE8A0B000 uses first-level entry 0xE8A and second-level entry 0x0B. Pages written
// before a failure stay mapped.
int ispmmu_map_range(uint32_t virt, uint32_t out, uint32_t size, uint32_t flags)
{
    isp_mmu_dev *dev = &g_isp_mmu_dev;
    if (dev->enabled == 0 && dev->configured == 0) {
        return -1;
    }
    uint32_t *l1 = dev->l1_table != 0 ? table_word(dev->l1_table) : nullptr;
    if (l1 == nullptr) {
        return -22;
    }
    uint32_t attr = ispmmu_attr(flags);
    // Used only when a first-level entry is created, so the first mapping in a MiB decides the
    // secure setting for later mappings in it.
    uint32_t l1_flags = (flags & ISPMMU_NON_SECURE) ? 0x9u : 0x1u;
    // The second-level table of the MiB being mapped, looked up once per MiB.
    uint32_t *l2 = nullptr;
    uint32_t l2_of = 0xffffffffu;
    // The offset has 64 bits because a 32-bit one would wrap to 0 when the size reaches into the
    // last page below 4 GiB, and the loop would not end.
    for (uint64_t off = 0; off < size; off += 0x1000u) {
        uint32_t va = virt + (uint32_t)off;
        uint32_t l1_index = va >> 20;
        uint32_t l2_index = (va >> 12) & 0xffu;
        if (l1_index == l2_of) {
            // The rest of this MiB in one run.
            uint64_t left = (size - off + 0xfffu) / 0x1000u;
            uint32_t n = left < 256u - l2_index ? (uint32_t)left : 256u - l2_index;
            uint32_t o = out + (uint32_t)off;
            // The page address is cut to bits 31:12, here and below: the low
            // bits of a misaligned output address would land in the
            // attribute bits of the entry.
            for (uint32_t k = 0; k < n; k++) {
                l2[l2_index + k] = ((o + k * 0x1000u) & ~0xfffu) | attr;
            }
            // The loop header adds the last page. For 0xE8A0B000 with size 0x16000, the second
            // pass finds 21 pages left and 244 entries to the table's end, so n = 21; off goes
            // from 0x1000 to 0x15000 here and to 0x16000 in the header, which ends the loop.
            off += (uint64_t)(n - 1u) * 0x1000u;
            continue;
        }
        if (l1[l1_index] == 0) {
            uint32_t slot = 0;
            while (slot < ISPMMU_L2_SLOTS && dev->slot_free[slot] == 0) {
                slot++;
            }
            if (slot == ISPMMU_L2_SLOTS) {
                return -1;
            }
            dev->slot_free[slot] = 0;
            l1[l1_index] = (dev->l2_area_out + slot * ISPMMU_L2_TABLE_SIZE) | l1_flags;
        }
        // The entry holds the table's output address plus flag bits; masking the flags and
        // rebasing from l2_area_out to l2_area gives the address to write through.
        uint32_t l2_out = l1[l1_index] & ~(ISPMMU_L2_TABLE_SIZE - 1u);
        l2 = table_word(dev->l2_area + (l2_out - dev->l2_area_out));
        if (l2 == nullptr) {
            return -22;
        }
        l2_of = l1_index;
        l2[l2_index] = ((out + (uint32_t)off) & ~0xfffu) | attr;
    }
    return 0;
}

int kemo_ispmmu_map_dev(uint32_t virt, uint32_t out, uint32_t size)
{
    return ispmmu_map_range(virt, out, size, ISPMMU_KIND_DEV | ISPMMU_NON_SECURE);
}

int kemo_ispmmu_map_mem_rx(uint32_t virt, uint32_t out, uint32_t size)
{
    return ispmmu_map_range(virt, out, size, ISPMMU_KIND_RX | ISPMMU_NON_SECURE);
}

int kemo_ispmmu_map_mem_rw(uint32_t virt, uint32_t out, uint32_t size)
{
    return ispmmu_map_range(virt, out, size, ISPMMU_KIND_RW | ISPMMU_NON_SECURE);
}

int kemo_ispmmu_map(uint32_t virt, uint32_t out, uint32_t size)
{
    return ispmmu_map_range(virt, out, size, ISPMMU_KIND_RW | ISPMMU_NON_SECURE);
}

int kemo_smmu_map(void)
{
    // Every range is attempted even if an earlier one failed. The results are ORed, so nonzero
    // means at least one failure but not which code: -1 | -22 is -1.
    int ret = 0;
    ret |= kemo_ispmmu_map_mem_rx(0xC0000000u, 0x00000000u, 0x300000u);
    ret |= kemo_ispmmu_map_mem_rw(0xC0300000u, 0x00300000u, 0x1400000u);
    ret |= kemo_ispmmu_map_mem_rw(ISPMMU_TABLE_BASE, ISPMMU_TABLE_BASE, ISPMMU_TABLE_SIZE);
    ret |= kemo_ispmmu_map_dev(0xE8400000u, 0xE8400000u, 0x200000u);
    ret |= kemo_ispmmu_map_dev(0xE8A0B000u, 0xE8A0B000u, 0x16000u);
    ret |= kemo_ispmmu_map_dev(0xFFF0E000u, 0xFFF0E000u, 0x1000u);
    ret |= kemo_ispmmu_map_dev(0xFFF32000u, 0xFFF32000u, 0x1000u);
    ret |= kemo_ispmmu_map_dev(0xFFF14000u, 0xFFF14000u, 0x1000u);
    ret |= kemo_ispmmu_map_dev(0xFFF09000u, 0xFFF09000u, 0x1000u);
    ret |= kemo_ispmmu_map_dev(0xFFF0A000u, 0xFFF0A000u, 0x1000u);
    ret |= ispmmu_map_range(0xE82B0000u, 0xE82B0000u, 0x8000u, ISPMMU_KIND_DEV);
    ret |= kemo_ispmmu_map_dev(0xE896C000u, 0xE896C000u, 0x1000u);
    ret |= kemo_ispmmu_map_dev(0xFFF35000u, 0xFFF35000u, 0x1000u);
    ret |= kemo_ispmmu_map(0x5C000000u, 0x5C000000u, 0x1000000u);
    ret |= kemo_ispmmu_map(0x10000000u, 0x10000000u, 0x30000000u);
    ret |= kemo_ispmmu_map(0xCE400000u, 0xCE400000u, 0x2F1000u);
    return ret;
}

int kemo_smmu_config(void)
{
    (void)kemo_smmu_init();
    return kemo_smmu_map();
}

int kemo_smmu_err_reg_set(void)
{
    hw_reg_write32(SMMU_BASE + SMMU_ERR_RD, SMMU_ERR_RD_ADDR);
    hw_reg_write32(SMMU_BASE + SMMU_ERR_WR, SMMU_ERR_WR_ADDR);
    return 0;
}

int kemo_ispmmu_enable(isp_mmu_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(FW_TAG, "isp_mmu_s dev is NULL\n");
        return -1;
    }
    hw_reg_write32(SMMU_BASE + SMMU_SCR, SMMU_SCR_VALUE);
    // The read-back is a macro argument and takes place only when the info level is enabled, so
    // nothing may depend on it.
    ISP_LOGI(FW_TAG, "SMMU_SCR.0x%x\n", hw_reg_read32(SMMU_BASE + SMMU_SCR));
    hw_reg_write32(SMMU_BASE + SMMU_CB_TTBR0, dev->table_base);
    ISP_LOGI(FW_TAG, "SMMU_CB_TTBR0.0x%x\n", hw_reg_read32(SMMU_BASE + SMMU_CB_TTBR0));
    hw_reg_write32(SMMU_BASE + SMMU_REG_1F0, 0);
    hw_reg_write32(SMMU_BASE + SMMU_REG_1F4, 0);
    // Read one after the other, in the order the line names them (as two
    // arguments of one call their order would be the compiler's choice).
    const uint32_t r1f0 = hw_reg_read32(SMMU_BASE + SMMU_REG_1F0);
    const uint32_t r1f4 = hw_reg_read32(SMMU_BASE + SMMU_REG_1F4);
    ISP_LOGI(FW_TAG, "0xe84061f0.0x%x, 0xe84061f4.0x%x\n", r1f0, r1f4);
    for (uint32_t i = 0; i < SMMU_STREAM_NUM; i++) {
        // Streams 26 and 42 differ from the rest in bit 0. The registers are one word apart, so
        // stream 26 is at offset 0x030 + 0x68 = 0x098.
        uint32_t v = (i == 26u || i == 42u) ? 9u : 8u;
        hw_reg_write32(SMMU_BASE + SMMU_SMR0 + 4u * i, v);
        ISP_LOGI(FW_TAG, "SMMU_SMR.%d = 0x%x\n", (int)i, hw_reg_read32(SMMU_BASE + SMMU_SMR0 + 4u * i));
    }
    return 0;
}

int kemo_ispmmu_probe(void)
{
    ISP_LOGI(FW_TAG, "[%s] +\n", __func__);
    isp_mmu_dev *dev = &g_isp_mmu_dev;
    dev->enabled = 0;
    dev->table_base = ISPMMU_TABLE_BASE;
    (void)kemo_ispmmu_init(dev);
    (void)kemo_ispmmu_enable(dev);
    dev->enabled = 1;
    ISP_LOGI(FW_TAG, "[%s] initialized.0x%d\n", __func__, (int)dev->enabled);
    ISP_LOGI(FW_TAG, "[%s] -\n", __func__);
    return 0;
}

int kemo_ispmmu_remove(void)
{
    ISP_LOGI(FW_TAG, "[%s] Do Nothing\n", __func__);
    // Only the flag changes: the SMMU registers and the table keep their contents.
    g_isp_mmu_dev.enabled = 0;
    return 0;
}

uint32_t ispmmu_enabled(void)
{
    return g_isp_mmu_dev.enabled;
}

uint32_t ispmmu_da_to_va(uint32_t addr)
{
    return addr;
}

uint32_t ispmmu_va_to_da(uint32_t addr)
{
    return addr;
}

// ---- boot MMU enable ------------------------------------------------------------------------

static void boot_mark(char letter)
{
    // Each letter overwrites the one before it in a single register, so after a hang it shows the
    // last stage reached.
    hw_reg_write32(BOOT_PROGRESS_REG, (uint32_t)(uint8_t)letter);
}

int boot_mmu_enable(void)
{
    boot_mark('A');
    // Translation and caches go off first, so that the table base and control registers below
    // change while no access is being translated.
    osPortSctlrSet(osPortSctlrGet() & ~(OS_SCTLR_I | OS_SCTLR_C | OS_SCTLR_M));
    for (uint32_t i = 0; i < 3u; i++) {
        hw_reg_write32(GICD_IGROUPR0 + 4u * i, 0xffffffffu);
    }
    boot_mark('B');
    osPortActlrSet(osPortActlrGet() | OS_ACTLR_SMP);
    boot_mark('C');
    // Domain 0 becomes a client, so the permission bits in the table entries are checked.
    osPortDacrSet(1u);
    boot_mark('D');
    osPortTtbcrSet(0);
    boot_mark('E');
    osPortTtbr0Set(ISPMMU_TABLE_BASE);
    boot_mark('F');
    // Access to coprocessors 10 and 11 must be granted before FPEXC is touched below; without it
    // that access is an undefined instruction.
    osPortCpacrSet((osPortCpacrGet() & ~OS_CPACR_ASEDIS) | OS_CPACR_CP10_11);
    boot_mark('G');
    osPortFpexcSet(osPortFpexcGet() | OS_FPEXC_EN);
    boot_mark('H');
    uint32_t scu = osPortCbarGet();
    hw_reg_write32(scu, hw_reg_read32(scu) | 1u);
    boot_mark('I');
    // Stale translations are dropped, and the barriers make that complete before the MMU goes on.
    osPortTlbiall();
    osPortDsb();
    osPortIsb();
    uint32_t sctlr = osPortSctlrGet();
    // With TRE and AFE clear, the entries' memory type and access bits are used directly, without
    // remap registers or an access flag. The caches stay off on return.
    sctlr &= ~(OS_SCTLR_A | OS_SCTLR_C | OS_SCTLR_I | OS_SCTLR_TRE | OS_SCTLR_AFE);
    sctlr |= OS_SCTLR_M;
    // From here on, instruction fetches, the stack and the progress register are reached through
    // the table, so each must be mapped at the address in use.
    osPortSctlrSet(sctlr);
    osPortIsb();
    boot_mark('J');
    boot_mark('K');
    return 0;
}

// ---- memory the application processor lends ----------------------------------------------------

// Windows of the ISP address map through which the application processor
// lends memory, and the firmware's own areas that lie inside them.
struct ap_window {
    uint32_t base;
    uint32_t size;
};
static const ap_window s_ap_windows[] = {
    {0x10000000u, 0x30000000u},
    {0x5c000000u, 0x01000000u},
};
static const ap_window s_fw_areas[] = {
    {ISPMMU_TABLE_BASE, ISPMMU_TABLE_SIZE},   // translation tables (and the carve-outs' physical pages)
};

static bool window_holds(const ap_window &w, uint32_t addr, uint32_t len)
{
    // Subtracting instead of adding avoids wrap-around, and len <= w.size must be tested before
    // w.size - len is formed. In the window at 0x5c000000, address 0x5cfff000 with length 0x1000
    // just fits (0xfff000 <= 0xfff000); length 0x1001 does not.
    return addr >= w.base && len <= w.size && addr - w.base <= w.size - len;
}

static bool window_overlaps(const ap_window &w, uint32_t addr, uint32_t len)
{
    // Ranges that merely touch do not overlap. The sums have 32 bits, so addr + len must not wrap;
    // ap_map makes sure of that by testing window_holds first.
    return addr < w.base + w.size && w.base < addr + len;
}

// The region lent for the firmware's own memory; size 0: none.
static ap_window s_lent;

void ispmmu_ap_lend(uint32_t addr, uint32_t size)
{
    s_lent = {addr, size};
}

static void *ap_map(uint32_t addr, uint32_t len, bool lent_too)
{
    if (len == 0) {
        return nullptr;
    }
    bool inside = false;
    for (const ap_window &w : s_ap_windows) {
        inside = inside || window_holds(w, addr, len);
    }
    if (!inside) {
        return nullptr;
    }
    for (const ap_window &w : s_fw_areas) {
        if (window_overlaps(w, addr, len)) {
            return nullptr;
        }
    }
    // The firmware's pools and its allocator's headers live there: a
    // command's buffer in it would be written (or read) over them.
    if (!lent_too && s_lent.size != 0 && window_overlaps(s_lent, addr, len)) {
        return nullptr;
    }
    char *first = (char *)hw_phys_to_virt(addr);
    // Asks for the last byte, not the one past it, which may lie outside the window. The two ends
    // must come out len - 1 apart for the result to serve as one run of memory.
    char *last = (char *)hw_phys_to_virt(addr + len - 1);
    if (first == nullptr || last != first + (len - 1)) {
        return nullptr;
    }
    return first;
}

void *ispmmu_ap_buf_map(uint32_t addr, uint32_t len)
{
    return ap_map(addr, len, false);
}

// Unlike ispmmu_ap_buf_map, this accepts addresses in the lent region; the translation table area
// stays refused.
void *ispmmu_ap_region_map(uint32_t addr, uint32_t len)
{
    return ap_map(addr, len, true);
}
