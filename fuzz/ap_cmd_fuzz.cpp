// libFuzzer target: arbitrary bytes as one message from the application
// processor, delivered through the transport to the booted firmware (the
// transport's length is the input's, at most 448 bytes; the message's own
// size field, api name and message id are the input's first words). The
// firmware boots once, opens camera 0 with an imx179 module as a session does
// and keeps running from input to input; each message is given up to 200 ms
// of virtual time for its answer. AddressSanitizer and UBSan stop the run at
// the first undefined operation or access outside; so does a firmware halt or
// a fault of the wire protocol the application processor's model sees.
#include <cstddef>
#include <cstdint>

#include "booted.h"

static void one_message(const uint8_t *data, size_t size)
{
    fuzz_boot::start();
    fuzz_boot::deliver(data, size, 200);
    fuzz_boot::settle();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_boot::run_input(data, size, one_message);
}
