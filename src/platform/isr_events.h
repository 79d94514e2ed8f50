// Frame events: every ISP frame interrupt reaches the dataflow as one
// irq_event whose id has exactly one of these bits set. Shared by the
// interrupt manager (which raises them) and the dataflow (which counts them).
#pragma once
#include <cstdint>

#define EV_W2_1_SOF 0x1u
#define EV_W2_1_EOF 0x2u
#define EV_W2_2_SOF 0x4u
#define EV_W2_2_EOF 0x8u
#define EV_W1_1_SOF 0x10u
#define EV_W1_1_EOF 0x20u
#define EV_W1_2_SOF 0x40u
#define EV_W1_2_EOF 0x80u
#define EV_DMA_CH0_EOF 0x400u
#define EV_FBCYUV_EOF 0x800u
#define EV_BAS1_SOF 0x1000u
#define EV_BAS1_EOF 0x2000u
#define EV_BAS2_SOF 0x4000u
#define EV_BAS2_EOF 0x8000u
#define EV_STAT3A1_EOF 0x10000u
#define EV_STAT3A2_EOF 0x20000u
#define EV_DMA_CH1_EOF 0x40000u
#define EV_SC3_Y_EOF 0x80000u
#define EV_SC1_2_Y_EOF 0x100000u
#define EV_SC1_2_Y_SOF 0x200000u
#define EV_SC1_1_Y_EOF 0x400000u
#define EV_SC1_1_Y_SOF 0x800000u
#define EV_SC2_2_Y_EOF 0x1000000u
#define EV_SC2_2_Y_SOF 0x2000000u
#define EV_R1_1_EOF 0x4000000u
#define EV_R1_2_EOF 0x8000000u
#define EV_SC2_1_Y_EOF 0x40000000u
#define EV_SC2_1_Y_SOF 0x80000000u

enum irq_event_type_e : uint32_t {
    IRQ_EVENT_TYPE_EVENT = 0,
    IRQ_EVENT_TYPE_ERROR = 1,
};

struct irq_event_t {
    uint32_t type;   // irq_event_type_e
    uint32_t id;     // one EV_* bit
    uint32_t arg;
};
static_assert(sizeof(irq_event_t) == 12, "irq_event layout");
