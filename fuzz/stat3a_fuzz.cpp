// libFuzzer target: arbitrary bytes as the statistics engine's buffers and as
// the block geometry of the front-end entries, through the parse of one pipe
// and the merge of a split frame (with and without scratch records).
// Input: 12 words of geometry (per pipe: column window start and end, first
// and last row, block width and height), then the buffer of pipe 1, then that
// of pipe 2; missing bytes read as zero. Buffers and records are exactly sized
// heap blocks, so AddressSanitizer stops the run at the first access outside.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "algo/stats/stat3a_calc.h"
#include "fuzz_input.h"
#include "input_clock.h"

static uint32_t g_log_mask = 0xffffffffu;
volatile uint32_t *p_log_level = &g_log_mask;

void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    *sec = 0;
    *usec = 0;
}

// Formats every line, so that each argument is really read.
extern "C" int krx_printf(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    return n;
}

namespace {

using input = fuzz_input;

stat3a_cfg_t entry_from(input &in)
{
    uint32_t w[6];
    in.take(w, sizeof(w));
    stat3a_cfg_t e;
    memset(&e, 0, sizeof(e));
    e.ae.win_start = w[0];
    e.ae.win_end = w[1];
    e.crop.y_start = w[2];
    e.crop.y_end = w[3];
    e.ae.block.block_width = w[4];
    e.ae.block.block_height = w[5];
    return e;
}

}  // namespace

// The engine's -timeout is kept by the target (input_clock.h).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_clock::take_over(argc, argv, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clock::InputScope timed(data, size);
    input in{data, size};
    stat3a_cfg_t e1 = entry_from(in);
    stat3a_cfg_t e2 = entry_from(in);
    std::unique_ptr<uint8_t[]> b1(new uint8_t[STAT3A_BUFFER_SIZE]);
    std::unique_ptr<uint8_t[]> b2(new uint8_t[STAT3A_BUFFER_SIZE]);
    in.take(b1.get(), STAT3A_BUFFER_SIZE);
    in.take(b2.get(), STAT3A_BUFFER_SIZE);
    std::unique_ptr<stat3a_parsed_t> rec(new stat3a_parsed_t);
    std::unique_ptr<stat3a_parsed_t[]> scratch(new stat3a_parsed_t[2]);

    stat3a_div_t d;
    stat3a_block_divisors(&e1, STAT3A_COLS_ONE, &d);
    stat3a_parse_buffer(b1.get(), &d, rec.get());

    stat3a_div_t split[2];
    stat3a_split_divisors(&e1, &e2, split);
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(rec.get()),
                                reinterpret_cast<uint8_t *>(rec.get()) + sizeof(stat3a_parsed_t));
    if (stat3a_merge_buffers(b1.get(), b2.get(), split, nullptr, rec.get()) != -1 ||
        memcmp(before.data(), rec.get(), sizeof(stat3a_parsed_t)) != 0) {
        abort();  // without scratch records the previous record must stay
    }
    if (stat3a_merge_buffers(b1.get(), b2.get(), split, scratch.get(), rec.get()) != 0) {
        abort();
    }
    return 0;
}
