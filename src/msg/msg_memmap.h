// Where the messaging layer's hardware is: the IPC block that carries the
// mailboxes, and the interrupt lines of the firmware's interface on it.
// Private to src/msg: only its .cpp files include it. The block's register
// layout stays in the mailbox driver.
#pragma once

#define IPC_BASE             0xE8582000u

#define MBOX_ACK_IRQ         55u   // acknowledgement on a mailbox the firmware sends from
#define MBOX_RECV2_IRQ       56u   // a message for the firmware in mailbox 2
#define MBOX_RECV3_IRQ       57u   // a message for the firmware in mailbox 3

// ISP subsystem top registers the hardware module table brings into their
// working state at start-up.
#define ISP_TOP_BASE         0xE8420000u
#define PERICFG_ISP_CTRL     0xFFF350C8u   // upper 16 bits: write-enable mask of the lower 16
#define ISP_TOP_ZERO_REG_0   0xE8422450u
#define ISP_TOP_ZERO_REG_1   0xE8421120u
#define ISP_TOP_ZERO_REG_2   0xE8405130u

// Areas the release and black-box commands write back for the application
// processor: the black-box recorder and the exception trace.
#define MSG_RDR_AREA_ADDR    0xC2070000u
#define MSG_RDR_AREA_SIZE    0x40000u
#define MSG_CDA_AREA_ADDR    0xC16F8000u
#define MSG_CDA_AREA_SIZE    0x8000u
