// Black-box recorder: area layout, rings and records.
#include "platform/rdr.h"

#include <cstring>

#include "platform/os.h"
#include "platform/platform_memmap.h"
#include "platform/share_para.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_print.h"

// Lays out one fixed memory area as a header plus five rings and appends records to it.
// rdr_pelvarisp_init clears the area, fills the header, sets up each ring from s_rings and sets
// s_rdr_area last; until then rdr_ring_next hands out no slot and the hooks drop their data. A
// hook checks its enable bit through rdr_recording, takes a slot from rdr_ring_next and writes its
// payload there; trace_buffer_hook leaves that check to its callers. Records reach memory for the
// other processor when rdr_cache_flush runs.
uint32_t g_cfg_tab_cvdr_t_size = RDR_CVDR_CFG_SIZE;
uint32_t rdr_buff_head_size = RDR_RING_HEAD_SIZE;

static uint8_t *s_rdr_area;   // the area, once laid out

struct rdr_ring_def {
    uint32_t addr;
    uint32_t size;
    uint32_t elem_size;
    const char *name;
};

// Indexed by rdr_ring_index, so the rows must stay in the order of that enum. The two text rings
// use one-byte elements; the others hold fixed-size records.
static const rdr_ring_def s_rings[RDR_RING_NUM] = {
    {RDR_TRACE_ADDR, RDR_TRACE_SIZE, 1u, "trace_buffer::log"},
    {RDR_LAST_WORD_ADDR, RDR_LAST_WORD_SIZE, 1u, "last_word::log"},
    {RDR_STAT_3A_ADDR, RDR_STAT_3A_SIZE, RDR_STAT_3A_REC_SIZE, "stat_3a::log"},
    {RDR_IRQ_STAT_ADDR, RDR_IRQ_STAT_SIZE, RDR_IRQ_REC_SIZE, "irq_stat::log"},
    {RDR_CVDR_ADDR, RDR_CVDR_SIZE, RDR_CVDR_REC_SIZE, "cvdr_config::log"},
};

// Fallback identity for images without the resource table's version record.
__attribute__((weak)) const char *get_fw_version(void)
{
    return "0.01";
}

__attribute__((weak)) const char *get_fw_build_time(void)
{
    // The date and time are those of compiling this source file, so rebuilding only other files
    // leaves them unchanged.
    return __DATE__ " " __TIME__;
}

rdr_ring_t *rdr_ring(uint32_t index)
{
    if (index >= RDR_RING_NUM) {
        return nullptr;
    }
    return (rdr_ring_t *)hw_phys_to_virt(s_rings[index].addr);
}

static void rdr_ring_init(uint32_t index)
{
    const rdr_ring_def &def = s_rings[index];
    rdr_ring_t *r = rdr_ring(index);
    if (r == nullptr) {
        return;
    }
    // The division rounds down, so a tail too short for a whole element stays unused. A ring of
    // 0x20000 bytes with one-byte elements holds 131072 - 56 = 131016 of them.
    r->max_count = (def.size - RDR_RING_HEAD_SIZE) / def.elem_size;
    r->elem_size = def.elem_size;
    r->next_index = 0;
    r->wrapped = 0;
    memset(r->name, 0, sizeof(r->name));
    // At most 39 characters go into the 40 cleared bytes, which keeps the name terminated.
    strncpy(r->name, def.name, RDR_RING_NAME_LEN - 1u);
}

static void trace_buffer_init(void)
{
    rdr_ring_init(RDR_RING_TRACE);
}

static void last_word_init(void)
{
    rdr_ring_init(RDR_RING_LAST_WORD);
}

static void stat_3a_init(void)
{
    rdr_ring_init(RDR_RING_STAT_3A);
}

static void irq_stat_init(void)
{
    rdr_ring_init(RDR_RING_IRQ_STAT);
}

static void cvdr_config_init(void)
{
    rdr_ring_init(RDR_RING_CVDR);
}

int rdr_pelvarisp_init(void)
{
    uint8_t *area = (uint8_t *)hw_phys_to_virt(RDR_AREA_ADDR);
    if (area == nullptr) {
        return -1;
    }
    // Calling this again wipes every earlier record, because header and rings lie in the same
    // area.
    memset(area, 0, RDR_AREA_SIZE);
    rdr_area_head_t *h = (rdr_area_head_t *)area;
    h->last_word_mark = 0;
    h->area_addr = RDR_AREA_ADDR;
    h->area_size = RDR_AREA_SIZE;
    h->ring_count = RDR_RING_NUM;
    for (uint32_t i = 0; i < RDR_RING_NUM; i++) {
        h->ring_addr[i] = s_rings[i].addr;
        h->ring_size[i] = s_rings[i].size;
    }
    (void)snprintf(h->version, RDR_VERSION_LEN, "Pelvar isp version=[%s] build_time=%s", get_fw_version(),
                   get_fw_build_time());
    h->version[RDR_VERSION_LEN - 1u] = '\0';
    h->magic = RDR_MAGIC;
    // The same 56 bytes that rdr_ring_next skips to reach element 0 of a ring.
    rproc_get_share_para()->rdr_head_size = rdr_buff_head_size;
    trace_buffer_init();
    last_word_init();
    stat_3a_init();
    irq_stat_init();
    cvdr_config_init();
    // Set only after all ring headers are valid, since this pointer is what opens the rings to the
    // hooks and makes rdr_ready true.
    s_rdr_area = area;
    return 0;
}

bool rdr_ready(void)
{
    return s_rdr_area != nullptr;
}

uint32_t check_rdr_enable_type(uint32_t mask)
{
    // Returns the matching bits themselves, not 0 or 1. The mask is read anew on each call, so a
    // change made by the application processor applies from the next record on.
    return rproc_get_share_para()->rdr_enable_mask & mask;
}

uint32_t check_irq_enable(uint32_t irq)
{
    // The table has one byte for each of the interrupts 0 to 63; a higher number counts as not
    // enabled instead of reading past the table.
    if (irq >= sizeof(share_para_t::irq_record)) {
        return 0;
    }
    return rproc_get_share_para()->irq_record[irq];
}

// Slot of the next element: the oldest is overwritten once the ring is full.
static uint8_t *rdr_ring_next(uint32_t index)
{
    if (s_rdr_area == nullptr) {
        return nullptr;
    }
    rdr_ring_t *r = rdr_ring(index);
    if (r->max_count == 0) {
        return nullptr;
    }
    uint32_t slot = r->next_index;
    // next_index may equal max_count, which means full but not yet wrapped. With max_count 3, the
    // first three calls give slots 0, 1 and 2 and leave next_index at 3; the fourth gives slot 0,
    // sets wrapped and leaves next_index at 1. The index moves on before the caller has written
    // the element.
    if (slot < r->max_count) {
        r->next_index = slot + 1u;
    } else {
        slot = 0;
        r->wrapped = 1;
        r->next_index = 1;
    }
    return (uint8_t *)r + RDR_RING_HEAD_SIZE + slot * r->elem_size;
}

static bool rdr_recording(uint32_t bit)
{
    return is_available_rdr != 0 && check_rdr_enable_type(bit) != 0;
}

void trace_buffer_hook(char ch)
{
    // No enable bit is tested here. trace_putchar tests RDR_EN_TRACE beforehand, while fw_printf
    // does not, so its text enters the trace ring even with that bit off.
    uint8_t *slot = rdr_ring_next(RDR_RING_TRACE);
    if (slot != nullptr) {
        *slot = (uint8_t)ch;
    }
}

void last_word_hook(char ch)
{
    if (!rdr_recording(RDR_EN_LAST_WORD)) {
        return;
    }
    uint8_t *slot = rdr_ring_next(RDR_RING_LAST_WORD);
    if (slot != nullptr) {
        *slot = (uint8_t)ch;
    }
}

static void rdr_put_time(uint8_t *slot)
{
    // These 8 bytes are the reason why the payload of every record starts at slot + 8.
    uint64_t now = get_sys_time();
    memcpy(slot, &now, sizeof(now));
}

void stat_3a_hook(const void *a, const void *b, const void *c)
{
    if (!rdr_recording(RDR_EN_STAT_3A)) {
        return;
    }
    uint8_t *slot = rdr_ring_next(RDR_RING_STAT_3A);
    if (slot == nullptr) {
        return;
    }
    rdr_put_time(slot);
    uint8_t *p = slot + 8;
    const void *parts[3] = {a, b, c};
    const uint32_t sizes[3] = {RDR_STAT_3A_A_SIZE, RDR_STAT_3A_B_SIZE, RDR_STAT_3A_C_SIZE};
    // Each part keeps its fixed place: a at 8, b at 8 + 4096 = 4104, c at 4104 + 1024 = 5128,
    // ending at 5128 + 72 = 5200, the record size. A null part is zeroed, so the overwritten
    // record does not show through.
    for (int i = 0; i < 3; i++) {
        if (parts[i] != nullptr) {
            memcpy(p, parts[i], sizes[i]);
        } else {
            memset(p, 0, sizes[i]);
        }
        p += sizes[i];
    }
}

static void irq_stat_record(uint32_t irq, uint32_t kind)
{
    if (!rdr_recording(RDR_EN_IRQ_STAT) || check_irq_enable(irq) == 0) {
        return;
    }
    uint8_t *slot = rdr_ring_next(RDR_RING_IRQ_STAT);
    if (slot == nullptr) {
        return;
    }
    // The layout is time at 0, interrupt number at 8 and kind at 12, 16 bytes in all; kind is 0
    // for entry and 1 for exit.
    rdr_put_time(slot);
    memcpy(slot + 8, &irq, 4);
    memcpy(slot + 12, &kind, 4);
}

void irq_stat_entry_hook(uint32_t irq)
{
    irq_stat_record(irq, 0);
}

void irq_stat_exit_hook(uint32_t irq)
{
    irq_stat_record(irq, 1);
}

void cvdr_config_hook(const void *cvdr)
{
    if (cvdr == nullptr || g_cfg_tab_cvdr_t_size == 0 || !rdr_recording(RDR_EN_CVDR)) {
        return;
    }
    uint8_t *slot = rdr_ring_next(RDR_RING_CVDR);
    if (slot == nullptr) {
        return;
    }
    rdr_put_time(slot);
    // The copy is capped at the 1160 bytes a record has room for, and a smaller entry is padded
    // with zeros. A size of 1000 copies 1000 bytes and clears the other 160.
    uint32_t n = g_cfg_tab_cvdr_t_size < RDR_CVDR_CFG_SIZE ? g_cfg_tab_cvdr_t_size : RDR_CVDR_CFG_SIZE;
    memcpy(slot + 8, cvdr, n);
    memset(slot + 8 + n, 0, RDR_CVDR_CFG_SIZE - n);
}

void last_work_sync(void)
{
    // Only the header word changes here; writing the area back is left to rdr_cache_flush.
    if (s_rdr_area != nullptr) {
        ((rdr_area_head_t *)s_rdr_area)->last_word_mark = RDR_LAST_WORD_MARK;
    }
}

uint32_t rdr_cache_flush(void)
{
    return os_cache_flush(hw_phys_to_virt(RDR_AREA_ADDR), RDR_AREA_SIZE, 1);
}
