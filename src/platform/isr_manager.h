// ISP interrupt manager: owns the eight sub-interrupts of the ISP interrupt
// block, turns their status bits into frame events for the dataflow and
// calls the callbacks the JPEG encoder and face-detection drivers register.
#pragma once
#include <cstdint>

#include "platform/isr_events.h"
#include "platform/os.h"

// External-callback slots: 0 JPEG encoder start of frame, 1 its end of frame,
// 6 face detection finished, 7 OTAP 2_1 end of line; 2 to 5 are never called.
#define ISR_EXTINT_SLOTS 8u
#define ISR_EXTINT_JPGENC_SOF 0u
#define ISR_EXTINT_JPGENC_EOF 1u
#define ISR_EXTINT_FD 6u
#define ISR_EXTINT_OTAP 7u

typedef int (*isr_extint_handler_t)(void *arg);

struct isr_extint_cfg {
    uint32_t id;
    isr_extint_handler_t handler;
    void *arg;
};

// One group handler's bit-to-event list, walked lowest bit first.
struct isr_traverse_desc_t {
    uint32_t kind;           // 0 event
    uint32_t status;
    const uint32_t *bits;    // ascending
    const uint32_t *events;  // same length
    uint32_t count;
};

int module_init_isr_manager(void);
void module_exit_isr_manager(void);
int isr_manager_init(void);
int isr_manager_deinit(void);
int isr_manager_extInt_register(const isr_extint_cfg *cfg);
int isr_manager_send_msg(irq_event_t ev);
int isr_manager_traverse_to_df(isr_traverse_desc_t desc);
void register_dump(uint32_t status);
void debug_check(uint32_t group, uint32_t status);
int isr_manager_error_handler(void);
void frproc0_check(void);
int debug0_check(void);
int debug1_check(void);
int error0_check(void);

// Microsecond time stamps: last W2_1 start and end of frame; last end of
// frame of statistics 1 and 2.
extern uint32_t fe_sof;
extern uint32_t fe_eof;
extern uint32_t g_stat3a_eof_time[2];

// Test hook: frame events lost because no event message was free (the status
// bits were already cleared, so the dataflow never sees them).
uint32_t isr_manager_dropped_events(void);

// ---- supplied by the layers above ----------------------------------------------------
// The sub-interrupt service of the hardware abstraction layer.
int pelvar_isp_register_subirq(uint32_t irq, os_irq_handler_t handler, uint32_t arg);
void pelvar_isp_unregister_subirq(uint32_t irq);
// The message manager: copies the event into a free preallocated event message
// and queues it on the main looper; 0, or -1 when no message was free. Called
// with interrupts disabled.
int msg_mgr_send_irq_event(const irq_event_t *ev);
