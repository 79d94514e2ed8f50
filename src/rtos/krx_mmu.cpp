// MMU module: attribute words, short-descriptor tables built by the kernel
// (only on platform 0; on platform 1 the board's start-up code owns the MMU),
// and the address queries.
#include "rtos/krx_mmu.h"

#include "rtos/arch/port_base.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"

#include <cstring>

#define OS_MMU_PAGE        0x1000u
#define OS_MMU_SECTION     0x100000u
#define OS_MMU_L1_ENTRIES  4096u
#define OS_MMU_L2_ENTRIES  256u
// With TTBCR set to 0 the hardware wants the level-1 table on a 16 KB boundary, 2^14, which is
// also its size: 4096 entries of 4 bytes.
#define OS_MMU_L1_ALIGN_POW 14u
#define OS_MMU_L2_ALIGN_POW 12u
// A level-2 table fills just 1 KB (256 x 4 bytes), yet it gets a whole page, because access rights
// are set per 4 KB: osMmuTablesProtect can then make it read-only without hitting a neighbouring
// heap block.
#define OS_MMU_L2_BLOCK    0x1000u

// Descriptor formats.
#define OS_L1_TYPE_MASK    0x3u
#define OS_L1_TYPE_FAULT   0x0u
#define OS_L1_TYPE_COARSE  0x1u
#define OS_L1_TYPE_SECTION 0x2u
#define OS_L2_TYPE_SMALL   0x2u    // bit 1; bit 0 of a small page is XN
// Small-page attribute bits (see osMmuAttrToPageDesc).
#define OS_PG_XN   0x001u
#define OS_PG_B    0x004u
#define OS_PG_C    0x008u
#define OS_PG_AP01_SHIFT 4u
#define OS_PG_TEX_SHIFT  6u
#define OS_PG_AP2  0x200u
#define OS_PG_S    0x400u
// Bits 0 and 2 to 10. Type bit 1 and the address bits stay out, so two pages can be compared by
// attributes alone.
#define OS_PG_ATTR_MASK 0x7fdu
// Section attribute bits.
#define OS_SEC_B   0x4u
#define OS_SEC_C   0x8u
#define OS_SEC_XN  0x10u
#define OS_SEC_AP01_SHIFT 10u
#define OS_SEC_TEX_SHIFT  12u
#define OS_SEC_AP2 0x8000u
#define OS_SEC_S   0x10000u

// As client, domain 0 obeys the access bits of the descriptors; as manager it bypasses them, which
// is how osMmuDescWrite gets into read-only table pages.
#define OS_DACR_D0_MASK    0x3u
#define OS_DACR_D0_CLIENT  0x1u
#define OS_DACR_D0_MANAGER 0x3u

// Grown by osMmuMapReserve, which may move the array, so no pointer into it may be kept across a
// reservation. Entries from s_uwMmuMapNum on are unset room.
static MmuMapInfo *s_pstMmuMap = nullptr;   // map regions (partition 0)
static uint32_t s_uwMmuMapNum = 0;
static uint32_t s_uwMmuMapCap = 0;
static uint32_t *s_puwL1Table = nullptr;    // 16 KB level-1 table, null until needed
static KrxMmuModInfo s_stMmuCfg = {0, 0};
static bool s_bMmuTablesProtected = false;  // table pages read-only since the enable

template <typename T>
static inline T *osPtr(uint32_t addr)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(addr));
}

static inline uint32_t osAddr(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// ---- Attributes ---------------------------------------------------------------------

uint32_t osMmuAttrCheck(uint32_t attr)
{
    // Exactly one type bit must be set. Clearing the lowest set bit leaves something when there
    // are two: 0x18 & 0x17 = 0x10, so 0x18 is refused.
    uint32_t type = attr & OS_MMU_STATE_TYPE_MASK;
    if (type == 0 || (type & (type - 1u)) != 0) {
        return OS_ERRNO_MMU_ATTR_TYPE_INVALID;
    }
    // Write or execute needs read as well. An attribute with none of the three passes and gives a
    // page without access.
    if ((attr & (OS_MMU_STATE_WRITE | OS_MMU_STATE_EXE)) != 0 && (attr & OS_MMU_STATE_READ) == 0) {
        return OS_ERRNO_MMU_ATTR_ACCESS_INVALID;
    }
    return 0;
}

// The attribute must have passed osMmuAttrCheck: with no type bit the count of trailing zeros is
// undefined, and with several the lowest would win silently. The result has neither address nor
// type bit.
uint32_t osMmuAttrToPageDesc(uint32_t attr)
{
    // TEX:C:B per memory type, in the order of the type bits 0x8 .. 0x200.
    static const uint8_t s_aucTexCb[7] = {0x00, 0x01, 0x08, 0x10, 0x15, 0x1f, 0x1a};
    uint32_t type = attr & OS_MMU_STATE_TYPE_MASK;
    // Type bit 0x8 has 3 trailing zeros and gives index 0; 0x200 has 9 and gives index 6, the last
    // entry.
    uint32_t idx = static_cast<uint32_t>(__builtin_ctz(type)) - 3u;
    uint32_t texcb = s_aucTexCb[idx];
    // The upper three bits go to TEX, the lower two to C and B. For example 01010b gives TEX 2 and
    // C: 0x80 | 0x8 = 0x88.
    uint32_t desc = ((texcb >> 2) << OS_PG_TEX_SHIFT) | ((texcb & 0x2u) ? OS_PG_C : 0u) | ((texcb & 0x1u) ? OS_PG_B : 0u);
    uint32_t ap;  // AP[2:0]
    // AP 0 is no access, 3 read and write, 7 read-only, for privileged and user code alike. This
    // coding holds while SCTLR.AFE is clear, which osMmuInit sees to.
    if ((attr & OS_MMU_STATE_READ) == 0) {
        ap = 0x0u;
    } else if ((attr & OS_MMU_STATE_WRITE) != 0) {
        ap = 0x3u;
    } else {
        ap = 0x7u;
    }
    desc |= ((ap & 0x3u) << OS_PG_AP01_SHIFT) | ((ap & 0x4u) ? OS_PG_AP2 : 0u);
    if ((attr & OS_MMU_STATE_EXE) == 0) {
        desc |= OS_PG_XN;
    }
    if ((attr & OS_MMU_STATE_SHARE) != 0) {
        desc |= OS_PG_S;
    }
    return desc;
}

// Moves each attribute to its place in a section descriptor; address and type are left to the
// caller. For example 0x431 (S, AP 3, XN) becomes 0x10c10. The domain field stays 0, the domain
// that osMmuDescWrite opens.
static uint32_t osMmuPageToSection(uint32_t pg)
{
    uint32_t sec = 0;
    sec |= (pg & OS_PG_B) ? OS_SEC_B : 0u;
    sec |= (pg & OS_PG_C) ? OS_SEC_C : 0u;
    sec |= (pg & OS_PG_XN) ? OS_SEC_XN : 0u;
    sec |= ((pg >> OS_PG_AP01_SHIFT) & 0x3u) << OS_SEC_AP01_SHIFT;
    sec |= ((pg >> OS_PG_TEX_SHIFT) & 0x7u) << OS_SEC_TEX_SHIFT;
    sec |= (pg & OS_PG_AP2) ? OS_SEC_AP2 : 0u;
    sec |= (pg & OS_PG_S) ? OS_SEC_S : 0u;
    return sec;
}

// Inverse of osMmuPageToSection. A whole section descriptor may be passed, since the bits tested
// all lie below its address field.
static uint32_t osMmuSectionToPage(uint32_t sec)
{
    uint32_t pg = 0;
    pg |= (sec & OS_SEC_B) ? OS_PG_B : 0u;
    pg |= (sec & OS_SEC_C) ? OS_PG_C : 0u;
    pg |= (sec & OS_SEC_XN) ? OS_PG_XN : 0u;
    pg |= ((sec >> OS_SEC_AP01_SHIFT) & 0x3u) << OS_PG_AP01_SHIFT;
    pg |= ((sec >> OS_SEC_TEX_SHIFT) & 0x7u) << OS_PG_TEX_SHIFT;
    pg |= (sec & OS_SEC_AP2) ? OS_PG_AP2 : 0u;
    pg |= (sec & OS_SEC_S) ? OS_PG_S : 0u;
    return pg;
}

// ---- Descriptor access ------------------------------------------------------------------

// Writes one descriptor with domain 0 at manager access (table pages may be
// read-only), then cleans its line and drops the address from the TLB.
static void osMmuDescWrite(uint32_t *desc, uint32_t value, uint32_t va)
{
    // The callers hold interrupts masked, so no handler runs while domain 0 is open. The old
    // register value is put back below, whatever it was.
    uint32_t dacr = osPortDacrGet();
    osPortDacrSet((dacr & ~OS_DACR_D0_MASK) | OS_DACR_D0_MANAGER);
    *desc = value;
    // The new descriptor must reach memory before the TLB entry is dropped; otherwise a table walk
    // could fetch the old one again.
    osPortDccmvac(osAddr(desc));
    osPortDsb();
    osPortTlbimva(va);
    osPortDacrSet(dacr);
    // Waits for the TLB invalidation to finish, then makes the following instructions see it and
    // the restored domain access.
    osPortDsb();
    osPortIsb();
}

// The physical address in the descriptor is used directly as a pointer. That works because tables
// come from partition 0, which osMmuMapCheck requires to be mapped flat.
static inline uint32_t *osMmuL2Table(uint32_t l1desc)
{
    return osPtr<uint32_t>(l1desc & 0xfffffc00u);
}

// The small-page descriptor of va, 0 when unmapped (sections answer with an
// equivalent page descriptor).
static uint32_t osMmuPageDesc(uint32_t va)
{
    if (s_puwL1Table == nullptr) {
        return 0;
    }
    uint32_t l1 = s_puwL1Table[va >> 20];
    switch (l1 & OS_L1_TYPE_MASK) {
    case OS_L1_TYPE_COARSE:
        return osMmuL2Table(l1)[(va >> 12) & 0xffu];
    case OS_L1_TYPE_SECTION:
        // Builds the page from the section's megabyte and the page bits of va: 0xc0345678 in
        // section 0xc0300000 gives page 0xc0345000. The type bit keeps the result from being 0.
        return (((l1 & 0xfff00000u) | (va & 0x000ff000u)) | osMmuSectionToPage(l1) | OS_L2_TYPE_SMALL);
    default:
        return 0;
    }
}

static uint32_t osMmuL1Alloc(void)
{
    // The table is made once and then kept, even when the assignment that asked for it fails
    // later.
    if (s_puwL1Table != nullptr) {
        return 0;
    }
    void *t = KRX_MemAllocAlign(OS_MID_MMU, OS_MEM_SYS_PT, OS_MMU_L1_ENTRIES * 4u, OS_MMU_L1_ALIGN_POW);
    if (t == nullptr) {
        return OS_ERRNO_MMU_L1_NO_MEMORY;
    }
    // Zero entries are fault entries, so the new table maps nothing. The flush brings the zeros to
    // memory before a table walk can read them.
    memset(t, 0, OS_MMU_L1_ENTRIES * 4u);
    (void)KRX_DCacheFlush(osAddr(t), OS_MMU_L1_ENTRIES * 4u, 1);
    s_puwL1Table = static_cast<uint32_t *>(t);
    return 0;
}

// Returns an empty table that is not yet linked to the level-1 table, or null when partition 0 has
// no room.
static uint32_t *osMmuL2Alloc(void)
{
    void *t = KRX_MemAllocAlign(OS_MID_MMU, OS_MEM_SYS_PT, OS_MMU_L2_BLOCK, OS_MMU_L2_ALIGN_POW);
    if (t != nullptr) {
        memset(t, 0, OS_MMU_L2_BLOCK);
        (void)KRX_DCacheFlush(osAddr(t), OS_MMU_L2_BLOCK, 1);
    }
    return static_cast<uint32_t *>(t);
}

// Turns the section covering va into a level-2 table of 256 equal pages.
static uint32_t osMmuSectionSplit(uint32_t va)
{
    // The caller has checked that this entry is a section. The new table is filled and flushed
    // before it is linked, so the megabyte keeps its translation throughout.
    uint32_t *l1 = &s_puwL1Table[va >> 20];
    uint32_t sec = *l1;
    uint32_t *l2 = osMmuL2Alloc();
    if (l2 == nullptr) {
        return OS_ERRNO_MMU_L2_NO_MEMORY;
    }
    uint32_t pg = osMmuSectionToPage(sec);
    for (uint32_t i = 0; i < OS_MMU_L2_ENTRIES; i++) {
        l2[i] = ((sec & 0xfff00000u) + i * OS_MMU_PAGE) | pg | OS_L2_TYPE_SMALL;
    }
    (void)KRX_DCacheFlush(osAddr(l2), OS_MMU_L2_ENTRIES * 4u, 1);
    osMmuDescWrite(l1, osAddr(l2) | OS_L1_TYPE_COARSE, va & 0xfff00000u);
    // osMmuDescWrite dropped one address from the TLB; the other pages of the megabyte may have
    // entries too.
    for (uint32_t i = 0; i < OS_MMU_L2_ENTRIES; i++) {
        osPortTlbimva((va & 0xfff00000u) + i * OS_MMU_PAGE);
    }
    return 0;
}

// ---- Range checks ---------------------------------------------------------------------

static uint32_t osMmuRangeCheck(uint32_t va, uint32_t size)
{
    if ((va & (OS_MMU_PAGE - 1u)) != 0 || (size & (OS_MMU_PAGE - 1u)) != 0) {
        return OS_ERRNO_MMU_ADDR_NOT_ALIGN;
    }
    // The sum is 64 bits wide, and a range may end exactly at 4 GB: 0xfffff000 + 0x1000 is
    // accepted.
    if (static_cast<uint64_t>(va) + size > 0x100000000ull) {
        return OS_ERRNO_MMU_ADDR_OVERFLOW;
    }
    return 0;
}

// Maps [va, va + size) to [pa, ...) with 4 KB pages; nothing of it may be mapped.
static uint32_t osMmuMapPages(uint32_t va, uint32_t pa, uint32_t size, uint32_t attr)
{
    uint32_t pg = osMmuAttrToPageDesc(attr);
    // Give every touched megabyte a level-2 table first, so that a failure
    // leaves no partial mapping behind.
    for (uint64_t mb = va & 0xfff00000u; mb < static_cast<uint64_t>(va) + size; mb += OS_MMU_SECTION) {
        uint32_t *l1 = &s_puwL1Table[static_cast<uint32_t>(mb) >> 20];
        if ((*l1 & OS_L1_TYPE_MASK) == OS_L1_TYPE_FAULT) {
            uint32_t *l2 = osMmuL2Alloc();
            if (l2 == nullptr) {
                return OS_ERRNO_MMU_L2_NO_MEMORY;
            }
            // If a later megabyte gets no table, those linked so far stay, empty, and a later
            // assignment uses them.
            osMmuDescWrite(l1, osAddr(l2) | OS_L1_TYPE_COARSE, static_cast<uint32_t>(mb));
        }
    }
    for (uint32_t off = 0; off < size; off += OS_MMU_PAGE) {
        uint32_t v = va + off;
        // This entry is a level-2 table by now: KRX_MmuAssign found the range unmapped, which
        // rules out sections, and the loop above filled the fault entries.
        uint32_t *l2 = osMmuL2Table(s_puwL1Table[v >> 20]);
        osMmuDescWrite(&l2[(v >> 12) & 0xffu], ((pa + off) & 0xfffff000u) | pg | OS_L2_TYPE_SMALL, v);
    }
    return 0;
}

// Makes room in partition 0 for `more` further map records.
static uint32_t osMmuMapReserve(uint32_t more)
{
    uint64_t need = static_cast<uint64_t>(s_uwMmuMapNum) + more;
    if (need <= s_uwMmuMapCap) {
        return 0;
    }
    // Capacity starts at 8 and doubles until it suffices: 8 records in use and 1 more need 9, so
    // it becomes 16.
    uint64_t cap = (s_uwMmuMapCap == 0) ? 8u : s_uwMmuMapCap;
    while (cap < need) {
        cap *= 2u;
    }
    uint64_t bytes = cap * sizeof(MmuMapInfo);
    MmuMapInfo *map = (bytes > 0xffffffffull)
                          ? nullptr
                          : static_cast<MmuMapInfo *>(KRX_MemAlloc(OS_MID_MMU, OS_MEM_SYS_PT, static_cast<uint32_t>(bytes)));
    // The old array and its capacity are untouched here, so the existing records stay valid after
    // a failure.
    if (map == nullptr) {
        return OS_ERRNO_MMU_MAP_NO_MEMORY;
    }
    if (s_pstMmuMap != nullptr) {
        memcpy(map, s_pstMmuMap, s_uwMmuMapNum * sizeof(MmuMapInfo));
        (void)KRX_MemFree(OS_MID_MMU, s_pstMmuMap);
    }
    s_pstMmuMap = map;
    s_uwMmuMapCap = static_cast<uint32_t>(cap);
    return 0;
}

// Records keep the attribute given at assignment; KRX_MmuStateSet changes descriptors without
// updating them.
static uint32_t osMmuMapRecordAdd(uint32_t va, uint32_t pa, uint32_t size, uint32_t attr)
{
    uint32_t ret = osMmuMapReserve(1);
    if (ret != 0) {
        return ret;
    }
    MmuMapInfo *r = &s_pstMmuMap[s_uwMmuMapNum++];
    r->uwVirtAddr = va;
    r->uwPhyAddr = pa;
    r->uwSize = size;
    r->uwReserved = 0;
    r->uwAttr = attr;
    return 0;
}

// ---- Interface ------------------------------------------------------------------------

uint32_t KRX_MmuAssign(uint32_t virtAddr, uint32_t phyAddr, uint32_t size, uint32_t attr)
{
    // One test for three values: a low bit set in any of them survives the OR.
    if ((virtAddr | phyAddr | size) & (OS_MMU_PAGE - 1u)) {
        return OS_ERRNO_MMU_ADDR_NOT_ALIGN;
    }
    // An empty range succeeds before its attribute is looked at, and leaves no record.
    if (size == 0) {
        return 0;
    }
    if (static_cast<uint64_t>(virtAddr) + size > 0x100000000ull ||
        static_cast<uint64_t>(phyAddr) + size > 0x100000000ull) {
        return OS_ERRNO_MMU_ADDR_OVERFLOW;
    }
    uint32_t ret = osMmuAttrCheck(attr);
    if (ret != 0) {
        return ret;
    }
    uint32_t intSave = KRX_IntLock();
    // The whole range is checked before anything is written, so a clash with an existing mapping
    // changes nothing.
    for (uint32_t off = 0; off < size; off += OS_MMU_PAGE) {
        if (osMmuPageDesc(virtAddr + off) != 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MMU_PAGE_MAPPED;
        }
    }
    ret = osMmuL1Alloc();
    if (ret == 0) {
        // The record comes before the mapping because it can be taken back simply by lowering the
        // count, as is done when osMmuMapPages fails.
        ret = osMmuMapRecordAdd(virtAddr, phyAddr, size, attr);
    }
    if (ret == 0) {
        ret = osMmuMapPages(virtAddr, phyAddr, size, attr);
        if (ret != 0) {
            s_uwMmuMapNum--;
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_MmuStateSet(uint32_t virtAddr, uint32_t size, uint32_t ignored, uint32_t attr)
{
    (void)ignored;
    uint32_t ret = osMmuRangeCheck(virtAddr, size);
    if (ret == 0) {
        ret = osMmuAttrCheck(attr);
    }
    if (ret != 0 || size == 0) {
        return ret;
    }
    uint32_t pg = osMmuAttrToPageDesc(attr);
    uint32_t intSave = KRX_IntLock();
    // First pass: a hole anywhere in the range is reported before an attribute has changed.
    for (uint32_t off = 0; off < size; off += OS_MMU_PAGE) {
        if (osMmuPageDesc(virtAddr + off) == 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_MMU_NOT_MAPPED;
        }
    }
    uint64_t end = static_cast<uint64_t>(virtAddr) + size;
    uint64_t v = virtAddr;
    while (ret == 0 && v < end) {
        uint32_t va = static_cast<uint32_t>(v);
        uint32_t *l1 = &s_puwL1Table[va >> 20];
        if ((*l1 & OS_L1_TYPE_MASK) == OS_L1_TYPE_SECTION) {
            // A section wholly inside the range is rewritten in place; one partly inside is split.
            // From 0xc0300000 with size 0x180000, the first megabyte is rewritten and the second,
            // with 0x80000 left, is split.
            if ((va & (OS_MMU_SECTION - 1u)) == 0 && end - v >= OS_MMU_SECTION) {
                osMmuDescWrite(l1, (*l1 & 0xfff00000u) | osMmuPageToSection(pg) | OS_L1_TYPE_SECTION, va);
                for (uint32_t i = 0; i < OS_MMU_L2_ENTRIES; i++) {
                    osPortTlbimva(va + i * OS_MMU_PAGE);
                }
                v += OS_MMU_SECTION;
                continue;
            }
            // Splitting needs a new table. If there is no memory for it, the pages already passed
            // keep their new attribute and the error is returned.
            ret = osMmuSectionSplit(va);
            if (ret != 0) {
                break;
            }
        }
        // Read again through l1, since a split has just replaced the section by a level-2 table.
        uint32_t *l2 = osMmuL2Table(*l1);
        uint32_t *d = &l2[(va >> 12) & 0xffu];
        // The physical address stays; the attribute bits are replaced as a whole.
        osMmuDescWrite(d, (*d & 0xfffff000u) | pg | OS_L2_TYPE_SMALL, va);
        v += OS_MMU_PAGE;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_MmuOptimize(uint32_t virtAddr, uint32_t size)
{
    uint32_t ret = osMmuRangeCheck(virtAddr, size);
    if (ret != 0) {
        return ret;
    }
    // Start is rounded up and end down to whole megabytes: 0xc0280000 with size 0x300000 leaves
    // 0xc0300000 to 0xc0500000, two candidates. Partly covered megabytes are not touched.
    uint64_t first = (static_cast<uint64_t>(virtAddr) + OS_MMU_SECTION - 1u) & ~static_cast<uint64_t>(OS_MMU_SECTION - 1u);
    uint64_t end = (static_cast<uint64_t>(virtAddr) + size) & ~static_cast<uint64_t>(OS_MMU_SECTION - 1u);
    if (first >= end) {
        return OS_ERRNO_MMU_OPTIMIZE_NO_MB;
    }
    uint32_t intSave = KRX_IntLock();
    for (uint64_t mb = first; s_puwL1Table != nullptr && mb < end; mb += OS_MMU_SECTION) {
        uint32_t va = static_cast<uint32_t>(mb);
        uint32_t *l1 = &s_puwL1Table[va >> 20];
        if ((*l1 & OS_L1_TYPE_MASK) != OS_L1_TYPE_COARSE) {
            continue;
        }
        uint32_t *l2 = osMmuL2Table(*l1);
        uint32_t base = l2[0] & 0xfffff000u;
        uint32_t pg = l2[0] & OS_PG_ATTR_MASK;
        // A section needs a physical base on a megabyte boundary, and 256 mapped pages that follow
        // each other from there with equal attributes. A megabyte that fails this stays as it is,
        // without an error.
        bool same = (l2[0] & OS_L2_TYPE_SMALL) != 0 && (base & (OS_MMU_SECTION - 1u)) == 0;
        for (uint32_t i = 1; same && i < OS_MMU_L2_ENTRIES; i++) {
            same = (l2[i] & OS_L2_TYPE_SMALL) != 0 && (l2[i] & OS_PG_ATTR_MASK) == pg &&
                   (l2[i] & 0xfffff000u) == base + i * OS_MMU_PAGE;
        }
        if (!same) {
            continue;
        }
        osMmuDescWrite(l1, base | osMmuPageToSection(pg) | OS_L1_TYPE_SECTION, va);
        // Translations cached from the old pages must go before the level-2 table is given back to
        // the heap.
        for (uint32_t i = 0; i < OS_MMU_L2_ENTRIES; i++) {
            osPortTlbimva(va + i * OS_MMU_PAGE);
        }
        if (s_bMmuTablesProtected) {
            // The page goes back to the heap: writable and cached again.
            (void)KRX_MmuStateSet(osAddr(l2), OS_MMU_L2_BLOCK, 0, g_uwMemCachedAttr);
        }
        (void)KRX_MemFree(OS_MID_MMU, l2);
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_MmuVA2PA(uint32_t virtAddr, uint32_t *phyAddr)
{
    if (phyAddr == nullptr) {
        return OS_ERRNO_MMU_PTR_NULL;
    }
    // The answer comes from the map records, not from the tables. Without a match the address
    // itself is handed out together with the error code.
    for (uint32_t i = 0; i < s_uwMmuMapNum; i++) {
        const MmuMapInfo *r = &s_pstMmuMap[i];
        // Unsigned subtraction tests both ends at once. For a region at 0xc0000000, address
        // 0xbffff000 gives 0xfffff000, which is not below the size.
        if (virtAddr - r->uwVirtAddr < r->uwSize) {
            *phyAddr = r->uwPhyAddr + (virtAddr - r->uwVirtAddr);
            return 0;
        }
    }
    *phyAddr = virtAddr;
    return OS_ERRNO_MMU_NOT_MAPPED;
}

uint32_t KRX_MmuPA2VA(uint32_t phyAddr, uint32_t *virtAddr)
{
    if (virtAddr == nullptr) {
        return OS_ERRNO_MMU_PTR_NULL;
    }
    // Regions may share physical memory, as KRX_MmuAssign refuses only virtual clashes; the one
    // recorded first answers.
    for (uint32_t i = 0; i < s_uwMmuMapNum; i++) {
        const MmuMapInfo *r = &s_pstMmuMap[i];
        if (phyAddr - r->uwPhyAddr < r->uwSize) {
            *virtAddr = r->uwVirtAddr + (phyAddr - r->uwPhyAddr);
            return 0;
        }
    }
    *virtAddr = phyAddr;
    return OS_ERRNO_MMU_NOT_MAPPED;
}

// The table base and domain access must be set beforehand, as osMmuInit does. Caches and TLB are
// emptied first, so nothing held from before the switch is used under the new translation.
uint32_t KRX_MmuEnable(void)
{
    uint32_t intSave = KRX_IntLock();
    g_stCacheOps.pfnDCacheFlushInvAll();
    osL1ICacheInvAll();
    osPortTlbiall();
    osPortDsb();
    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_M);
    osPortIsb();
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_MmuDisable(void)
{
    uint32_t intSave = KRX_IntLock();
    // Dirty lines are written back while the MMU is still on, because data accesses bypass the
    // cache's usual attributes once it is off.
    g_stCacheOps.pfnDCacheFlushInvAll();
    osPortSctlrSet(osPortSctlrGet() & ~OS_SCTLR_M);
    osPortIsb();
    osL1ICacheInvAll();
    osPortTlbiall();
    osPortDsb();
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osMmuL1DescGet(uint32_t va)
{
    return (s_puwL1Table != nullptr) ? s_puwL1Table[va >> 20] : 0u;
}

uint32_t osMmuPageDescGet(uint32_t va)
{
    return osMmuPageDesc(va);
}

uint32_t osMmuIsEnabled(void)
{
    return (osPortSctlrGet() & OS_SCTLR_M) != 0 ? 1u : 0u;
}

uint32_t osMmuAddrIsMapped(uint32_t addr, uint32_t size)
{
    // On platform 1 the board's start-up code owns the translation tables of
    // this core: tables built here by an assignment are never installed.
    if (g_enPlatFormFlag != 0 || s_puwL1Table == nullptr) {
        return 1;
    }
    // Size 0 is checked as one byte. The start is rounded down to its page: 0xc0300ffc with size 8
    // ends at 0xc0301004, so two pages are looked at.
    uint64_t end = static_cast<uint64_t>(addr) + (size == 0 ? 1u : size);
    for (uint64_t a = addr & ~(OS_MMU_PAGE - 1u); a < end; a += OS_MMU_PAGE) {
        if (osMmuPageDesc(static_cast<uint32_t>(a)) == 0) {
            return 0;
        }
    }
    return 1;
}

// ---- Register and init steps --------------------------------------------------------------

uint32_t osMmuRegister(const KrxMmuModInfo *info)
{
    // Platform 1: the board's start-up code owns the MMU.
    if (g_enPlatFormFlag != 0) {
        return 0;
    }
    if (info == nullptr) {
        return OS_ERRNO_MMU_PTR_NULL;
    }
    // Only the structure is copied; the region table it refers to is read in osMmuInit and must
    // stay valid until then.
    s_stMmuCfg = *info;
    return 0;
}

static uint32_t osMmuStateHook(uint32_t addr, uint32_t size, uint32_t attr)
{
    return KRX_MmuStateSet(addr, size, 0, attr);
}

// Checks the configured map (ranges, then room for its records, then every
// attribute, then the rules of partition 0) and finds the attribute of partition 0.
static uint32_t osMmuMapCheck(const MmuMapInfo *map, uint32_t num, uint32_t *pt0Attr)
{
    // Without partition records both bounds are 0 and the rules for partition 0 are skipped.
    const MemPtInfo *pt0 = (g_pstMemPtInfo != nullptr) ? &g_pstMemPtInfo[OS_MEM_SYS_PT] : nullptr;
    uint64_t ptStart = (pt0 != nullptr) ? pt0->uwStart : 0;
    uint64_t ptEnd = (pt0 != nullptr) ? ptStart + pt0->uwSize : 0;
    uint64_t covered = 0;
    uint32_t attrFound = 0;
    for (uint32_t i = 0; i < num; i++) {
        const MmuMapInfo *r = &map[i];
        uint64_t s = r->uwVirtAddr;
        uint64_t e = s + r->uwSize;
        if (e > 0x100000000ull || static_cast<uint64_t>(r->uwPhyAddr) + r->uwSize > 0x100000000ull) {
            return OS_ERRNO_MMU_ADDR_OVERFLOW;
        }
        for (uint32_t j = 0; j < i; j++) {
            uint64_t s2 = map[j].uwVirtAddr;
            // Ranges are half-open, so regions that just touch do not overlap. Only virtual ranges
            // are compared.
            if (s < s2 + map[j].uwSize && s2 < e) {
                return OS_ERRNO_MMU_REGION_OVERLAP;
            }
        }
    }
    // Room for the whole map is taken now, so the assignments in osMmuInit add their records
    // without another allocation.
    uint32_t ret = osMmuMapReserve(num);
    for (uint32_t i = 0; ret == 0 && i < num; i++) {
        ret = osMmuAttrCheck(map[i].uwAttr);
    }
    if (ret != 0) {
        return ret;
    }
    for (uint32_t i = 0; i < num; i++) {
        const MmuMapInfo *r = &map[i];
        uint64_t s = r->uwVirtAddr;
        uint64_t e = s + r->uwSize;
        if (pt0 == nullptr || e <= ptStart || s >= ptEnd) {
            continue;
        }
        // Heap addresses serve directly as physical ones, in the table base register and in
        // level-1 descriptors.
        if (r->uwVirtAddr != r->uwPhyAddr) {
            return OS_ERRNO_MMU_PT0_NOT_FLAT;
        }
        uint32_t type = r->uwAttr & OS_MMU_STATE_TYPE_MASK;
        if (type != OS_MMU_STATE_WB_WA && type != OS_MMU_STATE_WB_NWA) {
            return OS_ERRNO_MMU_PT0_NOT_WB;
        }
        // One cached attribute is kept for the whole partition, so its regions must agree. A
        // checked attribute has a type bit, so 0 can mean none found yet.
        if (attrFound != 0 && attrFound != r->uwAttr) {
            return OS_ERRNO_MMU_PT0_ATTR_DIFFER;
        }
        attrFound = r->uwAttr;
        // Adds the part of the region inside the partition. For a partition 0x1000 to 0x5000,
        // regions 0 to 0x3000 and 0x3000 to 0x8000 add 0x2000 each, together its full size. The
        // sum is valid because overlaps were refused above.
        covered += ((e < ptEnd) ? e : ptEnd) - ((s > ptStart) ? s : ptStart);
    }
    if (pt0 != nullptr && covered != ptEnd - ptStart) {
        return OS_ERRNO_MMU_PT0_NOT_COVERED;
    }
    *pt0Attr = attrFound;
    return 0;
}

// Makes the pages of the level-1 table and of every level-2 table read-only
// and not cacheable (descriptors are then written through manager access).
static uint32_t osMmuTablesProtect(void)
{
    // Takes the shareability of partition 0, so g_uwMemCachedAttr must be set before this runs.
    uint32_t attr = OS_MMU_STATE_READ | OS_MMU_STATE_NOCACHE | (g_uwMemCachedAttr & OS_MMU_STATE_SHARE);
    uint32_t ret = KRX_MmuStateSet(osAddr(s_puwL1Table), OS_MMU_L1_ENTRIES * 4u, 0, attr);
    for (uint32_t i = 0; ret == 0 && i < OS_MMU_L1_ENTRIES; i++) {
        uint32_t l1 = s_puwL1Table[i];
        if ((l1 & OS_L1_TYPE_MASK) == OS_L1_TYPE_COARSE) {
            ret = KRX_MmuStateSet(l1 & ~(OS_MMU_L2_BLOCK - 1u), OS_MMU_L2_BLOCK, 0, attr);
        }
    }
    if (ret == 0) {
        s_bMmuTablesProtected = true;
    }
    return ret;
}

uint32_t osMmuInit(void)
{
    // Platform 1: the board's start-up code owns the MMU and this module only
    // answers queries.
    if (g_enPlatFormFlag != 0) {
        return 0;
    }
    const MmuMapInfo *cfg = osPtr<const MmuMapInfo>(s_stMmuCfg.uwMapTable);
    // A count without a table has no region to read.
    uint32_t num = (cfg != nullptr) ? s_stMmuCfg.uwMapNum : 0u;
    uint32_t pt0Attr = 0;
    uint32_t ret = osMmuMapCheck(cfg, num, &pt0Attr);
    if (ret != 0) {
        return ret;
    }
    for (uint32_t i = 0; i < num && ret == 0; i++) {
        ret = KRX_MmuAssign(cfg[i].uwVirtAddr, cfg[i].uwPhyAddr, cfg[i].uwSize, cfg[i].uwAttr);
    }
    if (ret != 0) {
        return ret;
    }
    // Set before osMmuTablesProtect, which reads it. The uncached attribute keeps the access
    // rights and shareability and swaps the memory type alone.
    g_uwMemCachedAttr = pt0Attr;
    g_uwMemUncachedAttr = (pt0Attr & ~OS_MMU_STATE_TYPE_MASK) | OS_MMU_STATE_NOCACHE;

    // Client access makes the read-only table pages effective. TTBCR 0 then lets TTBR0 cover the
    // full 4 GB.
    osPortDacrSet((osPortDacrGet() & ~OS_DACR_D0_MASK) | OS_DACR_D0_CLIENT);
    osPortTtbcrSet(0);
    osPortTtbr0Set(osAddr(s_puwL1Table));
    // With TRE and AFE clear, the TEX, C, B and AP bits mean what osMmuAttrToPageDesc wrote.
    osPortSctlrSet(osPortSctlrGet() & ~(OS_SCTLR_TRE | OS_SCTLR_AFE));
    ret = osMmuTablesProtect();
    if (ret != 0) {
        return ret;
    }
    ret = KRX_MmuEnable();
    if (ret == 0) {
        // Installed last, so the allocator cannot switch memory attributes before the MMU runs on
        // these tables.
        g_pfnMemStateSet = osMmuStateHook;
    }
    return ret;
}

uint32_t osMmuDacrGet(void)
{
    return osPortDacrGet();
}

void osMmuDacrSet(uint32_t value)
{
    osPortDacrSet(value);
    // Makes the new domain access take effect before the next instruction.
    osPortIsb();
}
