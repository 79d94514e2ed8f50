// The log-level word of the shared parameter block: bits 0-7 the level mask
// (E 0x01, W 0x02, I 0x04, D 0x08, T 0x20), bit 30 the time-stamp counter,
// bit 31 set by the application processor when it controls the level.
#pragma once
#include <cstdint>

#define LOG_LEVEL_E 0x01u
#define LOG_LEVEL_W 0x02u
#define LOG_LEVEL_I 0x04u
#define LOG_LEVEL_D 0x08u
#define LOG_LEVEL_T 0x20u
#define LOG_LEVEL_DEFAULT 0x27u
#define LOG_LEVEL_APCTRL  0x80000000u

extern volatile uint32_t *p_log_level;

int log_level_init(uint32_t level);
int set_log_level(uint32_t level);
uint32_t get_log_level(void);
