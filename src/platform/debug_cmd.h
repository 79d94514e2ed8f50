// Debug commands typed at the shell (memory dump and modify, call stacks,
// self-tests) and the memory self-tests run at boot when the performance
// switch is on.
#pragma once
#include <cstdint>

int qumd(uint32_t addr, uint32_t count);
int qumd_to_chipteam(uint32_t base, uint32_t offset, uint32_t count);
int qumm(uint32_t addr, uint32_t value);
void print_exc_pc_list(uint32_t max);
void print_pc_list(uint32_t max);
int perf_test_list(uint32_t cmd, const char *arg);
void test_ddr_latency(void);
int flush_and_disable_cache(void);
void dcache_enable(void);
void test_ddr_single(void);
void test_ddr_block(void);
void print_isp_mem_size(void);
