// ispsim's camera session: the application processor drives the firmware
// through a camera's life, one log line per command, response and event (with
// virtual time), and a summary.
#pragma once
#include <cstdint>
#include <cstdio>

// Runs the session on a firmware that has announced its channel; true when
// every command was answered as the session expects.
// What a session took, for benchmarks.
struct session_figures {
    uint64_t stream_virtual_ns;   // virtual time of the preview stream (first request to last answer)
    uint32_t requests_answered;   // preview requests answered in it
    double stream_host_s;         // host time it took
};

// `frames`: preview requests streamed (a flush goes out halfway). `figures`
// (may be null) receives what the preview stream took.
bool run_session(FILE *out, uint32_t frames, session_figures *figures = nullptr);
