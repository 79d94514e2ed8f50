// ispsim's console modes: the firmware's debug shell on the terminal, and a
// file placed in board memory for the firmware to use.
#pragma once
#include <string>

// Attaches the UART console to standard input and output until the escape
// key (Ctrl-]) or the end of input; 0 on a clean end.
// On a terminal: raw input, no local echo (the firmware echoes), the
// terminal restored on every way out; virtual time follows the wall clock
// while the firmware idles. From a pipe: the bytes are typed line by line,
// each once the console has fallen quiet, and the run ends when the input is
// used up and the console is quiet (virtual time only).
int shell_mode_run();

// Copies the file into scratch board memory; prints where it lies (device
// address and the address the firmware uses). False with a message on error.
bool shell_mode_load(const std::string &path);
