// PL011 console UART (sim/soc/pl011.cpp), receive interrupt 58.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t SIM_UART_BASE = 0xFFF32000;
constexpr uint32_t SIM_IRQ_UART = 58;

// Everything the firmware transmitted on the console UART.
const std::string &sim_uart_output();
void sim_uart_clear_output();
// Queues characters on the UART's receive side (the shell's input).
void sim_uart_input(const std::string &text);

// Called with every character the UART transmits (besides sim_uart_output()).
typedef void (*sim_uart_tx_hook)(char c, void *arg);
void sim_uart_set_tx_hook(sim_uart_tx_hook fn, void *arg);

// Reads of the flag register since the reset (a transmit loop's polls).
uint64_t sim_uart_flag_reads();
