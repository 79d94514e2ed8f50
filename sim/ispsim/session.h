// ispsim's camera session: the application processor drives the firmware
// through a camera's life, one log line per command, response and event (with
// virtual time), and a summary.
#pragma once
#include <cstdint>
#include <cstdio>

// Runs the session on a firmware that has announced its channel; true when
// every command was answered as the session expects.
// `frames`: preview requests streamed (a flush goes out halfway).
bool run_session(FILE *out, uint32_t frames);
