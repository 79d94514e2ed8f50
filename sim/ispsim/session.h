// ispsim's camera session: the application processor drives the firmware
// through a camera's life, one log line per command, response and event (with
// virtual time), and a summary.
#pragma once
#include <cstdio>

// Runs the session on a firmware that has announced its channel; true when
// every command was answered as the session expects.
bool run_session(FILE *out);
