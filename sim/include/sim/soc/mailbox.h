// IPC mailbox block (sim/soc/mailbox.cpp). Four-plus mailboxes at
// SIM_IPC_BASE + 0x40 x n; interface 0 is the application processor,
// interface 1 the ISP core. The ISP core's lines: an acknowledgement for a
// mailbox it sends from raises SIM_IRQ_MBOX_ACK, a message on mailbox 2 (3)
// raises SIM_IRQ_MBOX_RX2 (RX3).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_IPC_BASE = 0xE8582000;
constexpr uint32_t SIM_IPC_UNLOCK_VALUE = 0x1ACCE551;   // written to +0xA00 to unlock the block
constexpr uint32_t SIM_IRQ_MBOX_ACK = 55, SIM_IRQ_MBOX_RX2 = 56, SIM_IRQ_MBOX_RX3 = 57;

// Called (from the register write that causes it) when an interrupt for the
// application processor becomes pending on mailbox `mbox`: an acknowledgement
// of its own message (is_ack) or a message for it. Survives board resets.
typedef void (*sim_mbox_notify_fn)(uint32_t mbox, bool is_ack, void *arg);
void sim_mailbox_set_ap_notify(sim_mbox_notify_fn fn, void *arg);

struct sim_mailbox_stats {
    uint64_t sends;   // messages delivered (send register written by a source)
    uint64_t acks;    // acknowledgements
};
sim_mailbox_stats sim_mailbox_get_stats();
