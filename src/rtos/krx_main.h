// The firmware's entry from the reset code. In the host build it keeps its
// name in the sources and gets its own link name, so the host program's main
// stays the host's. Include only where the firmware's main is defined or called.
#pragma once

int main(void) __asm__("krx_fw_main");
