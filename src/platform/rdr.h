// Black-box recorder: the 256 KB area ("ISP_MEM_RDR") that the application
// processor reads after a failure. A header, then five rings:
// log text, last words of the exception path, 3A statistics snapshots,
// interrupt entry/exit times and CVDR configurations. Each ring overwrites
// its oldest element when full.
#pragma once
#include <cstddef>
#include <cstdint>

#define RDR_MAGIC 0x66668888u
#define RDR_LAST_WORD_MARK 0x88886666u
#define RDR_RING_NUM 5u
#define RDR_RINGS_OFFSET 0x800u
#define RDR_VERSION_LEN 128u

// Ring indexes.
enum rdr_ring_index {
    RDR_RING_TRACE = 0,
    RDR_RING_LAST_WORD = 1,
    RDR_RING_STAT_3A = 2,
    RDR_RING_IRQ_STAT = 3,
    RDR_RING_CVDR = 4,
};

// Enable-mask bits of the shared parameter block.
#define RDR_EN_TRACE 0x01u
#define RDR_EN_LAST_WORD 0x02u
#define RDR_EN_STAT_3A 0x04u
#define RDR_EN_CVDR 0x08u
#define RDR_EN_IRQ_STAT 0x10u

struct rdr_area_head_t {
    uint32_t magic;
    uint32_t last_word_mark;
    uint32_t area_addr;
    uint32_t area_size;
    uint32_t ring_count;
    uint32_t ring_addr[RDR_RING_NUM];
    uint32_t ring_size[RDR_RING_NUM];
    char version[RDR_VERSION_LEN];
};
static_assert(offsetof(rdr_area_head_t, ring_addr) == 0x14, "black-box header layout");
static_assert(offsetof(rdr_area_head_t, ring_size) == 0x28, "black-box header layout");
static_assert(offsetof(rdr_area_head_t, version) == 0x3C, "black-box header layout");
static_assert(sizeof(rdr_area_head_t) == 0xBC, "black-box header size");

#define RDR_RING_NAME_LEN 40u
struct rdr_ring_t {
    uint32_t max_count;
    uint32_t elem_size;
    uint32_t next_index;
    uint32_t wrapped;
    char name[RDR_RING_NAME_LEN];
};
static_assert(sizeof(rdr_ring_t) == 56, "ring header size");
#define RDR_RING_HEAD_SIZE 56u

// Records (the u64 time stamp is the 1.92 MHz system counter).
#define RDR_STAT_3A_A_SIZE 4096u
#define RDR_STAT_3A_B_SIZE 1024u
#define RDR_STAT_3A_C_SIZE 72u
#define RDR_STAT_3A_REC_SIZE 5200u
#define RDR_IRQ_REC_SIZE 16u
#define RDR_CVDR_CFG_SIZE 1160u
#define RDR_CVDR_REC_SIZE 1168u

// Size of the CVDR entry of the per-frame configuration table (1,160): the
// part of the entry copied into a CVDR record.
extern uint32_t g_cfg_tab_cvdr_t_size;

int rdr_pelvarisp_init(void);
// True once rdr_pelvarisp_init has laid the area out.
bool rdr_ready(void);
uint32_t check_rdr_enable_type(uint32_t mask);
uint32_t check_irq_enable(uint32_t irq);
void trace_buffer_hook(char ch);
void last_word_hook(char ch);
void stat_3a_hook(const void *a, const void *b, const void *c);
void irq_stat_entry_hook(uint32_t irq);
void irq_stat_exit_hook(uint32_t irq);
void cvdr_config_hook(const void *cvdr);
void last_work_sync(void);
uint32_t rdr_cache_flush(void);
// Host pointer of a ring header (tests and the log task).
rdr_ring_t *rdr_ring(uint32_t index);

// Firmware identity, shown in the banner and the black-box header.
const char *get_fw_version(void);
const char *get_fw_build_time(void);
