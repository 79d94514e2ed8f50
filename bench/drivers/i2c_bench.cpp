// Block reads of 32 bytes from a memory target through the I2C driver and the
// controller model, at fast mode and at fast-mode plus: transfers per host
// second and virtual time per byte on the bus.
#include <chrono>
#include <cstdio>
#include <string>

#include "ap/ap_model.h"
#include "drivers/i2c.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
#include "sim/run.h"

namespace {

// With LEN this sets the range read: 500 blocks of 32 bytes are 16,000 bytes, which fits the
// 0x4000 (16,384) byte target. Raising either one needs a larger target.
constexpr uint32_t N = 500;
constexpr uint32_t LEN = 32;

// Progress of one measurement, new for each speed. The run ends when done reaches N or err is no
// longer zero.
struct run_state {
    i2c_client_t client;
    uint32_t done = 0;
    int err = 0;
    bool opened = false;
};

// Thread entry: takes adapter 0, then reads consecutive blocks. The first error is stored and ends
// the loop, so done holds the number of good transfers.
int bench_body(void *arg)
{
    run_state *s = static_cast<run_state *>(arg);
    if (!s->opened) {
        s->client.adapter = i2c_adapter_query(0);
        if (s->client.adapter == nullptr || i2c_adapter_get(s->client.adapter) != 0) {
            // A non-zero err is what releases the wait in measure; returning alone would leave it
            // running to the time limit.
            s->err = -1;
            return 1;
        }
        s->opened = true;
    }
    uint8_t buf[LEN];
    for (uint32_t i = 0; i < N; i++) {
        // Register addresses step by LEN, from 0 to 499 * 32 = 15,968, well inside 16 bits.
        int r = i2c_block_read_reg(&s->client, uint16_t(i * LEN), buf, LEN);
        if (r != 0) {
            s->err = r;
            return 1;
        }
        s->done++;
    }
    return 1;
}

double host_s(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs N reads at one bus speed and prints the rates. It returns false if the thread cannot be
// created or any transfer is missing.
bool measure(const char *name, uint32_t speed)
{
    run_state s;
    // Must match the address at which main attaches the memory target.
    s.client.addr = 0x50;
    s.client.speed_cfg = speed;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {speed == I2C_SPEED_FAST ? "i2c_bench_fs" : "i2c_bench_fsp", 10, 0, bench_body, &s,
                             0x2000};
    // The byte counter and both clocks run on from earlier runs, so each is sampled here and
    // subtracted at the end.
    uint64_t bytes0 = sim_i2c_bus_bytes(0);
    auto h0 = std::chrono::steady_clock::now();
    uint64_t v0 = sim_now_ns();
    uint32_t cr = os_thread_create(&t, &attr);
    if (cr != 0) {
        fprintf(stderr, "i2c_bench: %s: no thread (0x%x)\n", name, cr);
        return false;
    }
    sim_run_until([&] { return s.done == N || s.err != 0; }, sim_now_ns() + 600'000'000'000ull);
    if (s.done != N) {
        fprintf(stderr, "i2c_bench: %s: %u of %u transfers (error %d)\n", name, s.done, N, s.err);
        return false;
    }
    double hs = host_s(h0);
    // Virtual time is divided by the bytes the bus counted, not by the 16,000 bytes of payload.
    uint64_t vns = sim_now_ns() - v0;
    uint64_t bytes = sim_i2c_bus_bytes(0) - bytes0;
    printf("i2c_bench: %s, %u block reads of %u bytes (%llu bytes on the bus)\n", name, N, LEN,
           (unsigned long long)bytes);
    printf("  %10.0f transfers per host second\n", N / hs);
    printf("  %10.0f ns virtual per bus byte (%.1f us virtual per transfer)\n", double(vns) / double(bytes),
           double(vns) / 1e3 / N);
    return true;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "i2c_bench: %s\n", err.c_str());
        return 1;
    }
    // The target lives in main, so it outlasts both measurements. Its pattern wraps at 256: byte
    // 20 holds 260 - 256 = 4.
    sim_i2c_memory eeprom(2, 0x4000);
    for (uint32_t i = 0; i < 0x4000; i++)
        eeprom.set8(i, uint8_t(i * 13));
    if (!sim_i2c_attach(0, 0x50, &eeprom))
        return 1;
    // A failure at the first speed skips the second.
    bool ok = measure("fast mode", I2C_SPEED_FAST) && measure("fast-mode plus", I2C_SPEED_FAST_PLUS);
    return ok ? 0 : 1;
}
