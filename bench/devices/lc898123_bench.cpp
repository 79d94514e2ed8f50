// One flash update of the LC898123 (erase, 4,096 words programmed and read
// back, the NVR rewritten) and one MD5 of the main array, on the chip model
// behind the I2C controller model: messages, bus bytes, virtual and host time.
#include <chrono>
#include <cstdio>
#include <string>

#include "ap/ap_model.h"
#include "devices/lc898123_fw.h"
#include "devices/ois_dev.h"
#include "drivers/i2c.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/ois/lc898123.h"
#include "sim/run.h"

namespace {

// State shared by main and the firmware thread of each measurement. One object serves both runs,
// so the adapter that step 0 stores in dev is still in place when step 1 reads the flash.
struct run_state {
    ois_dev_t dev{};
    int step = 0;   // 0 update, 1 digest
    int result = -1;
    bool done = false;
    uint8_t md5[16] = {};
};

// Thread entry for both steps. FlashUpdate and the other flash calls take no device argument, so
// main has to set oisdev before this thread runs.
int bench_body(void *arg)
{
    run_state *s = static_cast<run_state *>(arg);
    if (s->step == 0) {
        s->dev.i2c_c.adapter = i2c_adapter_query(0);
        // A failure here still sets done, with result left at -1, so measure stops waiting at once
        // and reports the error.
        if (s->dev.i2c_c.adapter == nullptr || i2c_adapter_get(s->dev.i2c_c.adapter) != 0) {
            s->done = true;
            return 1;
        }
        s->result = FlashUpdate();
    } else {
        FlashInitialSetting(1);
        FlashMainMd5(s->md5);
        FlashReset();
        s->result = 0;
    }
    s->done = true;
    return 1;
}

// Counts the transcript lines that begin with a start or a repeated start. rfind with position 0
// is a prefix test, so a write followed by a repeated-start read counts as two messages.
size_t messages(const std::vector<std::string> &transcript)
{
    size_t n = 0;
    for (const std::string &l : transcript)
        n += l.rfind("S 0x", 0) == 0 || l.rfind("Sr 0x", 0) == 0;
    return n;
}

bool measure(run_state &s, const char *name)
{
    // The state is reused: if done stayed true from the update, the wait for the digest would end
    // immediately.
    s.done = false;
    // Clearing the transcript limits the message count to this run. The bus byte counter is not
    // cleared, so it is sampled before and after and the difference is printed.
    sim_i2c_transcript_clear(0);
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {name, 10, 0, bench_body, &s, 0x2000};
    uint64_t bytes0 = sim_i2c_bus_bytes(0);
    auto h0 = std::chrono::steady_clock::now();
    uint64_t v0 = sim_now_ns();
    if (os_thread_create(&t, &attr) != 0)
        return false;
    // The limit is 600 s of virtual time. The stop reason is not needed, since done and result
    // tell the outcome.
    sim_run_until([&] { return s.done; }, sim_now_ns() + 600'000'000'000ull);
    double hs = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    if (!s.done || s.result != 0) {
        fprintf(stderr, "lc898123_bench: %s: result %d\n", name, s.result);
        return false;
    }
    printf("lc898123_bench: %s\n", name);
    printf("  %10zu I2C messages, %llu bytes on the bus\n", messages(sim_i2c_transcript(0)),
           (unsigned long long)(sim_i2c_bus_bytes(0) - bytes0));
    printf("  %10.1f ms virtual, %.3f s host\n", double(sim_now_ns() - v0) / 1e6, hs);
    return true;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "lc898123_bench: %s\n", err.c_str());
        return 1;
    }
    // Attached by address, so the model lives in main's scope and outlasts both measurements.
    sim_lc898123 chip;
    if (!sim_i2c_attach(0, sim_lc898123::ADDR, &chip))
        return 1;
    run_state s;
    s.dev.i2c_c.addr = sim_lc898123::ADDR;
    s.dev.i2c_c.speed_cfg = I2C_SPEED_FAST_PLUS;
    s.dev.fw_entry = &lc898123_fw_images[2];
    // The porting layer's device, as an acquisition would leave it.
    oisdev = &s.dev;
    if (!measure(s, "flash update (AXD image)"))
        return 1;
    // Step 1 takes no adapter of its own, so it can only follow a successful step 0.
    s.step = 1;
    if (!measure(s, "MD5 of the main array"))
        return 1;
    printf("  digest");
    for (uint8_t b : s.md5)
        printf(" %02x", b);
    printf("\n");
    return 0;
}
