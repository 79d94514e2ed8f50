// Test doubles for what the kernel base modules take from the rest of the
// kernel and from the CPU port, and a fixture that lays out partition 0.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

struct FakeKernel {
    // Interrupt lock: depth of nested locks and the number of lock calls.
    int lockDepth = 0;
    uint32_t lockCalls = 0;
    // An interrupt taken where the code unmasks (the outermost restore), or
    // at the instruction before the code masks (the outermost lock), once:
    // what its handler does.
    std::function<void()> atUnmask;
    std::function<void()> atLock;
    // Context of the caller as the thread-type query reports it.
    uint32_t threadType = 3;
    uint32_t *taskErrWord = nullptr;
    uint32_t *swiErrWord = nullptr;
    uint64_t tick = 0;
    // Supervisor calls for fatal reports (codes in order).
    std::vector<uint32_t> svcCodes;
    uint32_t pendingAtSvc = 0;
    // Level-2 controller registers (address -> value) and the writes made.
    std::map<uint32_t, uint32_t> regs;
    std::vector<std::pair<uint32_t, uint32_t>> regWrites;
};
extern FakeKernel g_fake;

// Partition-0 area of `size` bytes (the last 6 KB are the interrupt tables),
// registered with 10 user partitions and initialised.
class Pt0Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static constexpr uint32_t kAreaSize = 0x100000;
    uint8_t *area = nullptr;
};
