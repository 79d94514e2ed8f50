// Test doubles for the kernel services that the print engine, the scan engine
// and the unwinder use, and for the CPU port's unwind side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FakeKernel {
    // KRX_ErrHandle reports (codes in order).
    std::vector<uint32_t> errors;
    // Interrupt lock: current depth, number of lock calls.
    int lockDepth = 0;
    uint32_t lockCalls = 0;
    // Running task as KRX_TaskSelf / KRX_TaskNameGet report it.
    uint32_t taskId = 7;
    std::string taskName = "worker";
    uint32_t taskSelfErr = 0;
    uint32_t taskNameErr = 0;
    // Addresses in [unmappedStart, unmappedEnd) count as not mapped.
    uint32_t unmappedStart = 0;
    uint32_t unmappedEnd = 0;
};
extern FakeKernel g_fake;

// Characters the channel hook received (installed by tests).
extern std::vector<uint32_t> g_chl;
uint32_t FakeChlHook(uint32_t ch);

// Fake CPU port of the unwinder: the index table and the captured registers.
struct FakePort {
    uint32_t idxStart = 0;
    uint32_t idxEnd = 0;
    uint32_t regs[16] = {};
};
extern FakePort g_port;

// Puts every kernel global the modules read back to its start value.
void FakeKernelReset();
