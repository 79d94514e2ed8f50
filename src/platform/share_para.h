// The 4 KB parameter block shared with the application processor
// ("ISP_SHARED_MEM"): platform parameters, black-box switches, boot-stage bits
// and the log-level word. Fixed offsets, no header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rtos/krx_config.h"

struct share_para_t {
    uint32_t platform_id;          // 0x00 1 selects the low-clock settings
    uint32_t local_timer;          // 0x04
    int32_t perf_power;            // 0x08 performance switch
    uint32_t rdr_available;        // 0x0C black box available
    uint32_t rdr_enable_mask;      // 0x10 black-box enable mask
    uint8_t irq_record[64];        // 0x14 one byte per interrupt 0..63
    uint32_t rdr_saved;            // 0x54 black box written back
    uint32_t rdr_head_size;        // 0x58 56
    uint32_t trace_write_count;    // 0x5C
    uint32_t unused_60;            // 0x60
    uint32_t boot_stat;            // 0x64 boot-stage bits
    uint32_t log_level;            // 0x68 log-level word
};
static_assert(offsetof(share_para_t, irq_record) == 0x14, "shared block layout");
static_assert(offsetof(share_para_t, rdr_saved) == 0x54, "shared block layout");
static_assert(offsetof(share_para_t, boot_stat) == 0x64, "shared block layout");
static_assert(offsetof(share_para_t, log_level) == 0x68, "shared block layout");

// Boot-stage bits: 0 RTOS main, 1 KRX_HardBootInit, 2 KRX_HardDrvInit, 3 KRX_AppInit.
#define FW_BOOT_STAGE_MAIN   0u
#define FW_BOOT_STAGE_BOOT   1u
#define FW_BOOT_STAGE_DRV    2u
#define FW_BOOT_STAGE_APP    3u

// Set once the application processor has made the black-box area available.
extern uint32_t is_available_rdr;

volatile share_para_t *rproc_get_share_para(void);
// set_fw_boot_stat(n) is declared with the kernel's board hooks: the
// kernel's main records boot stage 0 with it.
void check_available_rdr(void);
uint32_t get_platform_id(void);
uint32_t get_local_timer(void);
int32_t get_perf_power(void);
