// ISP IOMMU: the short-descriptor translation tables (4 KB small pages only)
// that the firmware builds at boot before its MMU is switched on, and that
// the ISP subsystem's SMMU later walks too; and the SMMU programming.
#pragma once
#include <cstdint>

// Layout of the table area: the first-level table, then second-level tables.
#define ISPMMU_L2_OFFSET 0x8000u
#define ISPMMU_L2_SLOTS 992u
#define ISPMMU_L2_TABLE_SIZE 0x400u
#define ISPMMU_L1_ENTRIES 4096u

// Mapping flags: bits 0-3 the kind, bit 16 a non-secure first-level entry.
#define ISPMMU_KIND_RW 1u
#define ISPMMU_KIND_RX 2u
#define ISPMMU_KIND_DEV 4u
#define ISPMMU_NON_SECURE 0x10000u
#define ISPMMU_ATTR_DEV 0x023u
#define ISPMMU_ATTR_RX 0x366u
#define ISPMMU_ATTR_RW 0x167u

struct isp_mmu_dev {
    uint32_t enabled;        // 1 after the SMMU has been programmed
    uint32_t configured;     // 1 after the boot tables were built
    uint32_t table_base;
    uint32_t l1_table;
    uint32_t l1_table_out;
    uint32_t l2_area;        // virtual
    uint32_t l2_area_out;    // output address
    uint8_t slot_free[ISPMMU_L2_SLOTS];   // 1 free, 0 in use
};

extern isp_mmu_dev g_isp_mmu_dev;

int kemo_smmu_config(void);
int kemo_smmu_init(void);
int kemo_ispmmu_init(isp_mmu_dev *dev);
int kemo_smmu_map(void);
int ispmmu_map_range(uint32_t virt, uint32_t out, uint32_t size, uint32_t flags);
int kemo_ispmmu_map_dev(uint32_t virt, uint32_t out, uint32_t size);
int kemo_ispmmu_map_mem_rx(uint32_t virt, uint32_t out, uint32_t size);
int kemo_ispmmu_map_mem_rw(uint32_t virt, uint32_t out, uint32_t size);
int kemo_ispmmu_map(uint32_t virt, uint32_t out, uint32_t size);
int kemo_smmu_err_reg_set(void);
int kemo_ispmmu_probe(void);
int kemo_ispmmu_enable(isp_mmu_dev *dev);
int kemo_ispmmu_remove(void);
uint32_t ispmmu_enabled(void);
uint32_t ispmmu_da_to_va(uint32_t addr);
uint32_t ispmmu_va_to_da(uint32_t addr);

// Buffer memory the application processor may lend: [addr, addr + len) must
// lie in one of its windows of the ISP address map, outside the firmware's own
// areas (and outside the region lent for the firmware's own memory), and be
// memory the firmware reaches. Returns the firmware pointer or NULL.
void *ispmmu_ap_buf_map(uint32_t addr, uint32_t len);
// The region the application processor lent for the firmware's own memory
// (its manager and pools): no buffer of the application processor may lie
// in it from here on. A size of 0 gives it back. ispmmu_ap_region_map maps
// a region to lend as ispmmu_ap_buf_map does, the region lent now aside.
void ispmmu_ap_lend(uint32_t addr, uint32_t size);
void *ispmmu_ap_region_map(uint32_t addr, uint32_t len);

// Turns the core's MMU on over the boot tables (caches off, translation
// registers, floating point, snoop control, TLB invalidate, SCTLR.M),
// writing a progress letter 'A' .. 'K' to the UART before each step.
int boot_mmu_enable(void);
