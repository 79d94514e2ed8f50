// What the command handlers share: names taken from and given to the fixed
// 32-byte fields of the messages, buffers the application processor names by
// address, and the publication of the black-box state. Internal to src/msg.
#pragma once
#include <cstdint>

#include "msg/isp_msg.h"

// A name field of a command, which need not carry its terminator, as a
// terminated string: `out` holds ISP_NAME_LEN + 1 bytes.
void msg_name_from_field(char *out, const char *field);
// A firmware name into a 32-byte field of a response: at most 31 characters,
// the rest of the field zero.
void msg_name_to_field(char *field, const char *name);
// The firmware pointer of [addr, addr + len) when the whole range is memory
// the application processor lends (the transport's window check), else NULL.
void *msg_ap_buffer(uint32_t addr, uint32_t len);
// Writes the black-box and exception-trace areas back and tells the
// application processor through the shared parameter block (saved flag 1,
// trace write count); the result of the trace area's write-back. Its
// failures are logged under `func`, the command that publishes.
uint32_t msg_mgr_publish_blackbox(const char *func);
