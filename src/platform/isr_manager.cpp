/*
 * Serves the eight interrupt groups of the ISP and turns chosen status bits into frame events,
 * callbacks, time stamps or log lines. A group handler takes its status once, then passes the bits
 * with a list of bit numbers and a matching list of event ids to a common walk, which queues one
 * message per listed bit that is set. JPEG, face-detection and OTAP bits go to a callback table
 * instead, which drivers fill by registering. Handlers have to be registered before the groups are
 * enabled, and init keeps that order. Frame status is cleared before its events are sent, so an
 * event that finds no free message is lost and just counted.
 */
#include "platform/isr_manager.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "rtos/arch/hw_io.h"

#define FW_TAG "fw"

#define ISR_GROUP_BITS 32u
#define ISR_GROUP_COUNT 8u
#define ISR_ENABLE_ALL 0xffffffffu

// Register offsets within a group.
#define ISR_REG_ENABLE 0x0u
// Read by the error printer, which clears nothing; the group handlers work from the status
// register.
#define ISR_REG_RAW 0x4u
// The handlers read this register and write the bits they took back to the clear register.
#define ISR_REG_STATUS 0x8u
// Ones written here drop the matching status bits, zeros leave them pending; the face-detection
// path relies on that difference.
#define ISR_REG_CLEAR 0xCu

// The value is the group's position in the register block, so the order fixes the addresses. It
// also indexes debug_array.
enum isr_group_e : uint32_t {
    ISR_DEBUG0 = 0,
    ISR_DEBUG1,
    ISR_DEBUG2,
    ISR_DEBUG3,
    ISR_ERROR0,
    ISR_ERROR1,
    ISR_FRPROC0,
    ISR_FRPROC1,
};

// Status masks of the bits each handler passes on as events.
#define DEBUG0_YUV_SOF_MASK 0x04222200u
// Bits 3, 5, 7 and 9 give 0x2a8, bits 27 and 29 give 0x28000000. A mask here decides whether its
// list is walked at all, so it has to cover the same bits as that list: a bit added to one must be
// added to the other.
#define DEBUG1_RAW_SOF_MASK 0x280002a8u
#define DEBUG2_BAS_MASK 0x7800000u
#define FRPROC0_RAW_EOF_MASK 0x3c000u
#define FRPROC0_YUV_EOF_MASK 0x554u
#define FRPROC0_STAT3A_MASK 0xc0000u
#define FRPROC0_DMA_EOF_MASK 0x600000u
// The one bit of this group that is cleared late, after its callback, and not when the status is
// read.
#define FRPROC1_FD_BIT 13u

// n has to stay below 32, since shifting a 32-bit value by its full width is undefined.
#define BIT(n) (1u << (n))

uint32_t fe_sof;
uint32_t fe_eof;
uint32_t g_stat3a_eof_time[2];

// Counts events, not failed calls: one failed send inside a walk can add several.
static uint32_t s_dropped_events;

static int default_extirq_handler(void *arg);

// Dispatch goes by array position and never looks at the id fields; registering replaces just the
// handler and its argument. Position 7 starts without a handler, so an OTAP end of line does
// nothing until one is registered, while positions 0 to 6 start with the logging default.
static isr_extint_cfg external_callback[ISR_EXTINT_SLOTS] = {
    {.id = 0, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 1, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 2, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 3, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 4, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 5, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 6, .handler = default_extirq_handler, .arg = nullptr},
    {.id = 8, .handler = nullptr, .arg = nullptr},
};

// Hardware names of the status bits (debug1 bit 8 has none).
static const char *const debug0_trace[ISR_GROUP_BITS] = {
    "otap_1_1__cvdr_rt__dropped_vpwr_0",
    "otap_1_1__cvdr_rt__sof_vpwr_0",
    "otap_1_2__cvdr_rt__dropped_vpwr_1",
    "otap_1_2__cvdr_rt__sof_vpwr_1",
    "scaler_3_y__cvdr_rt__dropped_vpwr_2",
    "scaler_3_y__cvdr_rt__sof_vpwr_2",
    "scaler_3_uv__cvdr_rt__dropped_vpwr_3",
    "scaler_3_uv__cvdr_rt__sof_vpwr_3",
    "scaler_2_1_y__cvdr_rt__dropped_vpwr_4",
    "scaler_2_1_y__cvdr_rt__sof_vpwr_4",
    "scaler_2_1_uv__cvdr_rt__dropped_vpwr_5",
    "scaler_2_1_uv__cvdr_rt__sof_vpwr_5",
    "scaler_2_2_y__cvdr_rt__dropped_vpwr_6",
    "scaler_2_2_y__cvdr_rt__sof_vpwr_6",
    "scaler_2_2_uv__cvdr_rt__dropped_vpwr_7",
    "scaler_2_2_uv__cvdr_rt__sof_vpwr_7",
    "scaler_1_1_y__cvdr_rt__dropped_vpwr_8",
    "scaler_1_1_y__cvdr_rt__sof_vpwr_8",
    "scaler_1_1_uv__cvdr_rt__dropped_vpwr_9",
    "scaler_1_1_uv__cvdr_rt__sof_vpwr_9",
    "scaler_1_2_y__cvdr_rt__dropped_vpwr_10",
    "scaler_1_2_y__cvdr_rt__sof_vpwr_10",
    "scaler_1_2_uv__cvdr_rt__dropped_vpwr_11",
    "scaler_1_2_uv__cvdr_rt__sof_vpwr_11",
    "fbcyuv_1__cvdr_rt__dropped_vpwr_12",
    "fbcyuv_1__cvdr_rt__sof_vpwr_12",
    "fbcyuv_1__cvdr_rt__eof_vpwr_12",
    "isp_be_2__cvdr_rt__dropped_vpwr_13",
    "isp_be_2__cvdr_rt__sof_vpwr_13",
    "isp_be_2__cvdr_rt__eof_vpwr_13",
    "otap_2_1__cvdr_rt__dropped_vpwr_14",
    "otap_2_1__cvdr_rt__sof_vpwr_14",
};
// The null at index 8 holds a place: without it each later name would slide down one bit, and
// index 9 would no longer name the start of frame sent as EV_W2_2_SOF.
static const char *const debug1_trace[ISR_GROUP_BITS] = {
    "otap_2_2__cvdr_rt__dropped_vpwr_15",
    "otap_2_2__cvdr_rt__sof_vpwr_15",
    "isp_fe_1__cvdr_rt__dropped_vpwr_16",
    "isp_fe_1__cvdr_rt__sof_vpwr_16",
    "stream_router_1__cvdr_rt__dropped_vpwr_18b",
    "stream_router_1__cvdr_rt__sof_vpwr_18b",
    "isp_fe_2__cvdr_rt__dropped_vpwr_17",
    "isp_fe_2__cvdr_rt__sof_vpwr_17",
    nullptr,
    "stream_router_2__cvdr_rt__sof_vpwr_19b",
    "stat3a_1__cvdr_rt__dropped_vpwr_20",
    "stat3a_1__cvdr_rt__sof_vpwr_20",
    "stat3a_2__cvdr_rt__dropped_vpwr_21",
    "stat3a_2__cvdr_rt__sof_vpwr_21",
    "stream_router_3__cvdr_rt__dropped_vpwr_22",
    "stream_router_3__cvdr_rt__sof_vpwr_22",
    "stream_router_4__cvdr_rt__dropped_vpwr_23",
    "stream_router_4__cvdr_rt__sof_vpwr_23",
    "stream_router_5__cvdr_rt__dropped_vpwr_24",
    "stream_router_5__cvdr_rt__sof_vpwr_24",
    "jpgenc__cvdr_rt__dropped_vpwr_25",
    "jpgenc__cvdr_rt__sof_vpwr_25",
    "fbdyuv_1__cvdr_rt__sof_vprd_0",
    "fbdyuv_1__cvdr_rt__eof_vprd_0",
    "scaler_x_2__cvdr_rt__sof_vprd_1",
    "scaler_x_2__cvdr_rt__eof_vprd_1",
    "isp_be_1__cvdr_rt__sof_vprd_2",
    "isp_be_1__cvdr_rt__eof_vprd_2",
    "isp_be_2__cvdr_rt__sof_vprd_3",
    "isp_be_2__cvdr_rt__eof_vprd_3",
    "itap_1_1__cvdr_rt__sof_vprd_4",
    "itap_1_1__cvdr_rt__eof_vprd_4",
};
// Indexes 15 and 16, the camera A and B overflows, are the two bits the error0 handler prints.
static const char *const error0_trace[ISR_GROUP_BITS] = {
    "cvdr_rt__axi_wr_full",
    "cvdr_sram__axi_wr_full",
    "isp_fe_1__fcm__short_wr_evt_0",
    "isp_fe_1__fcm__short_rd_evt_0",
    "isp_fe_2__fcm__short_wr_evt_1",
    "isp_fe_2__fcm__short_rd_evt_1",
    "scaler_1_1_y__fcm__short_wr_evt_2",
    "scaler_1_1_y__fcm__short_rd_evt_2",
    "scaler_1_1_uv__fcm__short_wr_evt_3",
    "scaler_1_1_uv__fcm__short_rd_evt_3",
    "scaler_1_2_y__fcm__short_wr_evt_4",
    "scaler_1_2_y__fcm__short_rd_evt_4",
    "scaler_1_2_uv__fcm__short_wr_evt_5",
    "scaler_1_2_uv__fcm__short_rd_evt_5",
    "prescaler__end_of_frame_error",
    "stream_router__cam_a_ovf",
    "stream_router__cam_b_ovf",
    "stream_router__cam_c_ovf",
    "stream_router__reformater_h_err_0",
    "stream_router__reformater_h_err_1",
    "stream_router__reformater_h_err_2",
    "stream_router__reformater_h_err_3",
    "stream_router__reformater_h_err_4",
    "stream_router__reformater_h_err_5",
    "stream_router__reformater_h_err_6",
    "stream_router__reformater_h_err_7",
    "stream_router__reformater_err_0",
    "stream_router__reformater_err_1",
    "stream_router__reformater_err_2",
    "stream_router__reformater_err_3",
    "stream_router__reformater_err_4",
    "stream_router__reformater_err_5",
};
// Indexes 14 to 17 are the bits the log lines and events call W1_1, W2_1, W1_2 and W2_2, in that
// order.
static const char *const frproc0_trace[ISR_GROUP_BITS] = {
    "otap_1_1__cvdr_rt__eof_vpwr_0",
    "otap_1_2__cvdr_rt__eof_vpwr_1",
    "scaler_3_y__cvdr_rt__eof_vpwr_2",
    "scaler_3_uv__cvdr_rt__eof_vpwr_3",
    "scaler_2_1_y__cvdr_rt__eof_vpwr_4",
    "scaler_2_1_uv__cvdr_rt__eof_vpwr_5",
    "scaler_2_2_y__cvdr_rt__eof_vpwr_6",
    "scaler_2_2_uv__cvdr_rt__eof_vpwr_7",
    "scaler_1_1_y__cvdr_rt__eof_vpwr_8",
    "scaler_1_1_uv__cvdr_rt__eof_vpwr_9",
    "scaler_1_2_y__cvdr_rt__eof_vpwr_10",
    "scaler_1_2_uv__cvdr_rt__eof_vpwr_11",
    "otap_2_1__cvdr_rt__eof_vpwr_14",
    "otap_2_2__cvdr_rt__eof_vpwr_15",
    "isp_fe_1__cvdr_rt__eof_vpwr_16",
    "stream_router_1__cvdr_rt__eof_vpwr_18b",
    "isp_fe_2__cvdr_rt__eof_vpwr_17",
    "stream_router_2__cvdr_rt__eof_vpwr_19b",
    "stat3a_1__cvdr_rt__eof_vpwr_20",
    "stat3a_2__cvdr_rt__eof_vpwr_21",
    "stream_router_3__cvdr_rt__eof_vpwr_22",
    "stream_router_4__cvdr_rt__eof_vpwr_23",
    "stream_router_5__cvdr_rt__eof_vpwr_24",
    "jpgenc__cvdr_rt__eof_vpwr_25",
    "isp_fe_1__fcm__sw_wr_ack_0",
    "isp_fe_1__fcm__sw_rd_ack_0",
    "isp_fe_2__fcm__sw_wr_ack_1",
    "isp_fe_2__fcm__sw_rd_ack_1",
    "scaler_1_1_y__fcm__sw_wr_ack_2",
    "scaler_1_1_y__fcm__sw_rd_ack_2",
    "scaler_1_1_uv__fcm__sw_wr_ack_3",
    "scaler_1_1_uv__fcm__sw_rd_ack_3",
};

// The raw-status printer of error0 names only the two AXI-full bits.
static const char *const error_trace0[] = {
    "cvdr_rt__axi_wr_full",
    "cvdr_sram__axi_wr_full",
};

// Indexed by group number. A null entry is allowed and makes debug_check print "unknown" for the
// bits of that group.
static const char *const *const debug_array[ISR_GROUP_COUNT] = {
    debug0_trace, debug1_trace, nullptr, nullptr, error0_trace, nullptr, frproc0_trace, nullptr,
};

// The length is passed in because the tables differ: the ones in debug_array have 32 entries,
// error_trace0 has 2, so bit 5 looked up there gives "unknown" and does not read past the end.
static const char *isr_bit_name(const char *const *table, uint32_t entries, uint32_t bit)
{
    if (table == nullptr || bit >= entries || table[bit] == nullptr) {
        return "unknown";
    }
    return table[bit];
}

// Group blocks lie one stride apart, so the status register of ISR_FRPROC0, group 6, is at base +
// 6 * stride + 8. The group is not range-checked.
static uint32_t isr_reg(uint32_t group, uint32_t reg)
{
    return ISP_IRQ_BASE + ISP_IRQ_GROUP_STRIDE * group + reg;
}

// Writes back exactly the bits it read, so a bit that rises between the read and the write is not
// cleared unseen and stays for the next interrupt. The caller then holds the sole copy of this
// status and must handle it in the same pass.
static uint32_t isr_manager_get_status(uint32_t group)
{
    uint32_t status = hw_reg_read32(isr_reg(group, ISR_REG_STATUS));
    hw_reg_write32(isr_reg(group, ISR_REG_CLEAR), status);
    return status;
}

// The face-detection bit stays pending until its callback has run.
static uint32_t isr_manager_get_frproc1_status(void)
{
    // With status 0x2020, bits 5 and 13, this clears 0x20 and leaves 0x2000 set for the handler to
    // clear, while the caller still gets both bits.
    uint32_t status = hw_reg_read32(isr_reg(ISR_FRPROC1, ISR_REG_STATUS));
    hw_reg_write32(isr_reg(ISR_FRPROC1, ISR_REG_CLEAR), status & ~BIT(FRPROC1_FD_BIT));
    return status;
}

// The -1 goes no further than isr_manager_call_extint, which ignores what a callback returns.
static int default_extirq_handler(void *arg)
{
    ISP_LOGI(FW_TAG, "[%s] Not supported. extirq data.0x%x\n", __func__, (uint32_t)(uintptr_t)arg);
    return -1;
}

// The last registration for a slot wins. Because a null handler is refused, a slot cannot be
// emptied again this way; a driver that goes away has to register another handler in place of its
// own.
int isr_manager_extInt_register(const isr_extint_cfg *cfg)
{
    if (cfg == nullptr) {
        return -1;
    }
    // The id is used as an array index below, so 7 is the highest accepted.
    if (cfg->id > ISR_EXTINT_SLOTS - 1u || cfg->handler == nullptr) {
        ISP_LOGI(FW_TAG, "[%s] Failed: irq.%d, handler.0x%x\n", __func__, (int)cfg->id,
                 (uint32_t)(uintptr_t)cfg->handler);
        return -1;
    }
    external_callback[cfg->id].handler = cfg->handler;
    external_callback[cfg->id].arg = cfg->arg;
    return 0;
}

// Returns 0 when a callback ran, whatever it answered, and -1 when the slot is empty. The slot is
// not checked here, so callers must pass one below ISR_EXTINT_SLOTS.
static int isr_manager_call_extint(uint32_t slot)
{
    if (external_callback[slot].handler == nullptr) {
        return -1;
    }
    (void)external_callback[slot].handler(external_callback[slot].arg);
    return 0;
}

static int isr_manager_jpgenc_extint(uint32_t slot)
{
    // Slots 0 and 1 are the encoder's; a higher one belongs to another source and is refused.
    if (slot > ISR_EXTINT_JPGENC_EOF) {
        return -1;
    }
    return isr_manager_call_extint(slot);
}

static int isr_manager_fd_extint(void)
{
    return isr_manager_call_extint(ISR_EXTINT_FD);
}

static int isr_manager_otap_extint(void)
{
    return isr_manager_call_extint(ISR_EXTINT_OTAP);
}

// The event comes by value and only the address of this local copy is passed on, so the message
// manager must have copied it before it returns. A failure is counted here, which is why the walk
// counts just the events after the failed one.
int isr_manager_send_msg(irq_event_t ev)
{
    if (msg_mgr_send_irq_event(&ev) != 0) {
        s_dropped_events++;
        ISP_LOGE(FW_TAG, "isr send irq event fail!\n");
        return -1;
    }
    return 0;
}

uint32_t isr_manager_dropped_events(void)
{
    return s_dropped_events;
}

// Sends one message per listed bit that is set, lowest bit first, so the order of the list is the
// order in which the dataflow sees events from the same interrupt. Returns 0 also when no listed
// bit is set, and stops at the first failed send.
int isr_manager_traverse_to_df(isr_traverse_desc_t desc)
{
    for (uint32_t i = 0; i < desc.count; i++) {
        uint32_t b = desc.bits[i];
        // Stops once no set bit is left at or above b, which is right only because the list
        // ascends. With status 0x10 and bits 2, 4, 6, 8, 10: bit 2 is skipped, bit 4 is sent, and
        // 0x10 >> 6 is 0, so the walk ends there.
        if ((desc.status >> b) == 0) {
            break;
        }
        if ((desc.status & BIT(b)) == 0) {
            continue;
        }
        irq_event_t ev = {.type = desc.kind, .id = desc.events[i], .arg = 0};
        // Example: status 0x554 has bits 2, 4, 6, 8 and 10 set. If the send for bit 4 fails, that
        // event is counted by the send itself and bits 6, 8 and 10 here, so the counter rises by 4
        // and bit 2 alone was delivered.
        if (isr_manager_send_msg(ev) != 0) {
            // The rest of the list is lost with the status already cleared.
            for (uint32_t j = i + 1u; j < desc.count; j++) {
                if ((desc.status & BIT(desc.bits[j])) != 0) {
                    s_dropped_events++;
                }
            }
            return -1;
        }
    }
    return 0;
}

void register_dump(uint32_t status)
{
    ISP_LOGD(FW_TAG, "[%s] register ris = 0x%x\n", __func__, status);
}

// A bit list and its event list are paired by position: inserting an entry in one without the
// other shifts the ids of the bits that follow.
#define ISR_LIST(name, ...)                                          \
    static const uint32_t name[] = {__VA_ARGS__}

// Bit 26 is the end of frame of fbcyuv. It is walked with the scaler starts because it arrives in
// the same status word.
ISR_LIST(yuv_sof_bits, 9, 13, 17, 21, 26);
ISR_LIST(yuv_sof_events, EV_SC2_1_Y_SOF, EV_SC2_2_Y_SOF, EV_SC1_1_Y_SOF, EV_SC1_2_Y_SOF, EV_FBCYUV_EOF);
// Bits 27 and 29 are the read-side ends of frame, again listed with starts of frame since they
// share the debug1 status.
ISR_LIST(raw_sof_bits, 3, 5, 7, 9, 27, 29);
ISR_LIST(raw_sof_events, EV_W1_1_SOF, EV_W2_1_SOF, EV_W1_2_SOF, EV_W2_2_SOF, EV_R1_1_EOF, EV_R1_2_EOF);
// Starts and ends alternate here; if both bits of one BAS unit are set at once, its start is sent
// before its end.
ISR_LIST(bas_bits, 23, 24, 25, 26);
ISR_LIST(bas_events, EV_BAS1_SOF, EV_BAS1_EOF, EV_BAS2_SOF, EV_BAS2_EOF);
ISR_LIST(raw_eof_bits, 14, 15, 16, 17);
ISR_LIST(raw_eof_events, EV_W1_1_EOF, EV_W2_1_EOF, EV_W1_2_EOF, EV_W2_2_EOF);
ISR_LIST(yuv_eof_bits, 2, 4, 6, 8, 10);
ISR_LIST(yuv_eof_events, EV_SC3_Y_EOF, EV_SC2_1_Y_EOF, EV_SC2_2_Y_EOF, EV_SC1_1_Y_EOF, EV_SC1_2_Y_EOF);
ISR_LIST(stat3a_bits, 18, 19);
ISR_LIST(stat3a_events, EV_STAT3A1_EOF, EV_STAT3A2_EOF);
ISR_LIST(dma_eof_bits, 21, 22);
ISR_LIST(dma_eof_events, EV_DMA_CH0_EOF, EV_DMA_CH1_EOF);

// The count comes from sizeof, so bits must be a real array and not a pointer. The leading 0 is
// IRQ_EVENT_TYPE_EVENT. The descriptor keeps pointers to the lists, which are static and so
// outlive it.
#define ISR_DESC(status, bits, events) \
    isr_traverse_desc_t{0, (status), (bits), (events), sizeof(bits) / sizeof((bits)[0])}

static int isr_manager_yuv_sof_handler(uint32_t status)
{
    register_dump(status);
    return isr_manager_traverse_to_df(ISR_DESC(status, yuv_sof_bits, yuv_sof_events));
}

static int isr_manager_raw_sof_handler(uint32_t status)
{
    return isr_manager_traverse_to_df(ISR_DESC(status, raw_sof_bits, raw_sof_events));
}

static int isr_manager_bas_sof_handler(uint32_t status)
{
    ISP_LOGD(FW_TAG, "isr_manager_bas_sof_handler status = 0x%x\n", status);
    register_dump(status);
    return isr_manager_traverse_to_df(ISR_DESC(status, bas_bits, bas_events));
}

// Gets the whole frproc0 status, not a masked one. Bits outside the list are harmless: the walk
// never tests them singly, they can only keep its early stop from ending it sooner.
static int isr_manager_raw_eof_handler(uint32_t status)
{
    return isr_manager_traverse_to_df(ISR_DESC(status, raw_eof_bits, raw_eof_events));
}

static int isr_manager_yuv_eof_handler(uint32_t status)
{
    ISP_LOGD(FW_TAG, "isr_manager_yuv_eof_handler\n");
    return isr_manager_traverse_to_df(ISR_DESC(status, yuv_eof_bits, yuv_eof_events));
}

static int isr_manager_stat3a_eof_handler(uint32_t status)
{
    ISP_LOGD(FW_TAG, "isr_manager_stat3a_eof_handler\n");
    return isr_manager_traverse_to_df(ISR_DESC(status, stat3a_bits, stat3a_events));
}

static int isr_manager_dma_eof_handler(uint32_t status)
{
    return isr_manager_traverse_to_df(ISR_DESC(status, dma_eof_bits, dma_eof_events));
}

// Statistics start-of-frame bits end here and produce no event.
static int isr_manager_stat3a_sof_hook(void)
{
    return 0;
}

// A D-level line when the bit is set.
#define ISR_PRINT(status, bit, text, ...)                        \
    do {                                                         \
        if (((status) & BIT(bit)) != 0) {                        \
            ISP_LOGD(FW_TAG, text "\n", ##__VA_ARGS__);          \
        }                                                        \
    } while (0)

static void isr_manager_debug0_handler(uint32_t arg)
{
    (void)arg;
    // Taken before any logging or sending, so a frame that starts while this handler works sets
    // its bit anew.
    uint32_t status = isr_manager_get_status(ISR_DEBUG0);
    ISP_LOGD(FW_TAG, "[%s] register debug0 ris  = 0x%x\n", __func__, status);
    ISR_PRINT(status, 0, "OTAP 1_1 DROP!");
    ISR_PRINT(status, 2, "OTAP 1_2 DROP!");
    ISR_PRINT(status, 8, "SCALER 2_1 Y DROP!");
    ISR_PRINT(status, 9, "SCALER 2_1 Y SOF COME!");
    ISR_PRINT(status, 12, "SCALER 2_2 Y DROP!");
    ISR_PRINT(status, 13, "SCALER 2_2 Y SOF COME!");
    ISR_PRINT(status, 16, "SCALER 1_1 Y DROP!");
    ISR_PRINT(status, 17, "SCALER 1_1 Y SOF COME!");
    ISR_PRINT(status, 20, "SCALER 1_2 Y DROP!");
    ISR_PRINT(status, 21, "SCALER 1_2 Y SOF COME!");
    ISR_PRINT(status, 24, "fbcyuv drop");
    ISR_PRINT(status, 25, "fbcyuv sof");
    ISR_PRINT(status, 26, "fbcyuv eof");
    // The drop bits and the fbcyuv start of frame, bit 25, fall away here: they are logged but
    // raise no event.
    uint32_t temp_status0 = status & DEBUG0_YUV_SOF_MASK;
    ISP_LOGD(FW_TAG, "[%s] register temp_status0 ris  = 0x%x\n", __func__, temp_status0);
    if (temp_status0 != 0) {
        (void)isr_manager_yuv_sof_handler(temp_status0);
    }
}

static void isr_manager_debug1_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_status(ISR_DEBUG1);
    // Stamped before the log lines below, so the time they take does not shift the W2_1 start of
    // frame.
    if ((status & BIT(5)) != 0) {
        fe_sof = os_get_us();
    }
    ISR_PRINT(status, 2, "[%s]: W1_1 CVDR 16 DROP", __func__);
    ISR_PRINT(status, 3, "[%s]: W1_1 CVDR SOF COME", __func__);
    ISR_PRINT(status, 4, "[%s]: W2_1 CVDR 18 DROP", __func__);
    ISR_PRINT(status, 5, "[%s]: W2_1 CVDR SOF COME", __func__);
    ISR_PRINT(status, 6, "[%s]: W1_2 CVDR 17 DROP", __func__);
    ISR_PRINT(status, 7, "[%s]: W1_2 CVDR SOF COME", __func__);
    ISR_PRINT(status, 8, "[%s]: W2_2 CVDR 19 DROP", __func__);
    ISR_PRINT(status, 9, "[%s]: W2_2 CVDR SOF COME", __func__);
    ISR_PRINT(status, 10, "[%s]: STAT3A 1 DROP", __func__);
    ISR_PRINT(status, 11, "[%s]: STAT3A 1 SOF COME", __func__);
    ISR_PRINT(status, 12, "[%s]: STAT3A 2 DROP", __func__);
    ISR_PRINT(status, 13, "[%s]: STAT3A 2 SOF COME", __func__);
    ISR_PRINT(status, 14, "[%s]: W2_3 CVDR DROP COME", __func__);
    ISR_PRINT(status, 15, "[%s]: W2_3 CVDR SOF COME", __func__);
    ISR_PRINT(status, 18, "[%s]: W2_5 DROP COME", __func__);
    ISR_PRINT(status, 19, "[%s]: W2_5 SOF COME", __func__);
    ISR_PRINT(status, 21, "[%s]: JPEG ENCODER SOF COME", __func__);
    ISR_PRINT(status, 22, "fbdyuv sof");
    ISR_PRINT(status, 23, "fbdyuv eof");
    ISR_PRINT(status, 27, "R1_1 cvdr eof come");
    ISR_PRINT(status, 29, "R1_2 cvdr eof come");
    if ((status & DEBUG1_RAW_SOF_MASK) != 0) {
        (void)isr_manager_raw_sof_handler(status & DEBUG1_RAW_SOF_MASK);
    }
    // The callback runs inside this interrupt handler, after the raw frame events have been
    // queued, so it has to be short.
    if ((status & BIT(21)) != 0) {
        (void)isr_manager_jpgenc_extint(ISR_EXTINT_JPGENC_SOF);
    }
    if ((status & (BIT(11) | BIT(13))) != 0) {
        (void)isr_manager_stat3a_sof_hook();
    }
}

static void isr_manager_debug2_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_status(ISR_DEBUG2);
    ISR_PRINT(status, 23, "[%s]: BAS 1 SOF COME!", __func__);
    ISR_PRINT(status, 24, "[%s]: BAS 1 EOF COME!", __func__);
    ISR_PRINT(status, 25, "[%s]: BAS 2 SOF COME!", __func__);
    ISR_PRINT(status, 26, "[%s]: BAS 2 EOF COME!", __func__);
    ISP_LOGD(FW_TAG, "isr_status_debug_2 = 0x%x\n", status);
    if ((status & DEBUG2_BAS_MASK) != 0) {
        (void)isr_manager_bas_sof_handler(status & DEBUG2_BAS_MASK);
    }
}

static void isr_manager_debug3_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_status(ISR_DEBUG3);
    if ((status & BIT(7)) != 0) {
        ISP_LOGD(FW_TAG, "OTAP_2_1 EOL COME!\n");
        (void)isr_manager_otap_extint();
    }
}

static void isr_manager_error0_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_status(ISR_ERROR0);
    // Reading the status has already cleared the whole group; the two camera overflows are the
    // ones printed here.
    if ((status & BIT(15)) != 0) {
        (void)printf("[%s]: STREAM ROUTER CAMERA A OVERFLOW\n", __func__);
    }
    if ((status & BIT(16)) != 0) {
        (void)printf("[%s]: STREAM ROUTER CAMERA B OVERFLOW\n", __func__);
    }
}

// Its status is neither read nor cleared.
static void isr_manager_error1_handler(uint32_t arg)
{
    (void)arg;
}

static void isr_manager_frproc0_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_status(ISR_FRPROC0);
    // Counterpart of the fe_sof stamp: bit 15 is the W2_1 end of frame, so fe_eof - fe_sof spans a
    // frame once both belong to the same one. Unsigned subtraction keeps that right across one
    // wrap of the counter.
    if ((status & BIT(15)) != 0) {
        fe_eof = os_get_us();
    }
    ISR_PRINT(status, 2, "SCALER 3 Y EOF COME!");
    ISR_PRINT(status, 4, "SCALER 2_1 Y EOF COME!");
    ISR_PRINT(status, 6, "SCALER 2_2 Y EOF COME!");
    ISR_PRINT(status, 8, "SCALER 1_1 Y EOF COME!");
    ISR_PRINT(status, 10, "SCALER 1_2 Y EOF COME!");
    ISR_PRINT(status, 14, "W1_1 CVDR EOF COME!");
    ISR_PRINT(status, 15, "W2_1 CVDR EOF COME!");
    ISR_PRINT(status, 16, "W1_2 CVDR EOF COME!");
    ISR_PRINT(status, 17, "W2_2 CVDR EOF COME!");
    ISR_PRINT(status, 18, "W11_1 CVDR EOF COME!");
    ISR_PRINT(status, 19, "W11_2 CVDR EOF COME!");
    ISR_PRINT(status, 20, "W2_3 CVDR EOF COME!");
    ISR_PRINT(status, 21, "W2_4 EOF COME");
    ISR_PRINT(status, 22, "W2_5 EOF COME");
    ISR_PRINT(status, 23, "JPEG ENCODER EOF COME!");
    if ((status & FRPROC0_RAW_EOF_MASK) != 0) {
        (void)isr_manager_raw_eof_handler(status);
    }
    if ((status & FRPROC0_YUV_EOF_MASK) != 0) {
        (void)isr_manager_yuv_eof_handler(status);
    }
    // Both stamps are stored before the statistics events are queued, so whoever handles such an
    // event finds the time of that frame already in place.
    if ((status & BIT(18)) != 0) {
        g_stat3a_eof_time[0] = os_get_us();
    }
    if ((status & BIT(19)) != 0) {
        g_stat3a_eof_time[1] = os_get_us();
    }
    if ((status & FRPROC0_STAT3A_MASK) != 0) {
        (void)isr_manager_stat3a_eof_handler(status & FRPROC0_STAT3A_MASK);
    }
    // Bits 21 and 22, logged above as W2_4 and W2_5, reach the dataflow as DMA channel 0 and 1.
    if ((status & FRPROC0_DMA_EOF_MASK) != 0) {
        (void)isr_manager_dma_eof_handler(status);
    }
    if ((status & BIT(23)) != 0) {
        (void)isr_manager_jpgenc_extint(ISR_EXTINT_JPGENC_EOF);
    }
}

static void isr_manager_frproc1_handler(uint32_t arg)
{
    (void)arg;
    uint32_t status = isr_manager_get_frproc1_status();
    if ((status & BIT(5)) != 0) {
        (void)printf("[%s]: STREAM ROUTER 0 SOF COME\n", __func__);
    }
    if ((status & BIT(6)) != 0) {
        (void)printf("[%s]: STREAM ROUTER 1 SOF COME\n", __func__);
    }
    ISR_PRINT(status, 12, "[%s]: STREAM ROUTER 7 SOF COME", __func__);
    ISR_PRINT(status, 16, "[%s]: BAS 1 END OF FILTERING COME", __func__);
    ISR_PRINT(status, 17, "[%s]: BAS 2 END OF FILTERING COME", __func__);
    ISR_PRINT(status, 18, "STATDIS_1 READY COME!");
    ISR_PRINT(status, 19, "STATDIS_2 READY COME!");
    if ((status & BIT(FRPROC1_FD_BIT)) != 0) {
        ISP_LOGD(FW_TAG, "[%s]: FD PROCESS_FINISH COME\n", __func__);
        (void)isr_manager_fd_extint();
        // Cleared only now, after the callback: until then the bit counts as pending. Clearing it
        // together with the others would break that rule.
        hw_reg_write32(isr_reg(ISR_FRPROC1, ISR_REG_CLEAR), BIT(FRPROC1_FD_BIT));
    }
}

struct isr_subirq_row {
    uint32_t irq;
    os_irq_handler_t handler;
    uint32_t arg;
};

// Rows follow isr_group_e, but the interrupt numbers are not consecutive: 45 is followed by 47, so
// a number cannot be computed from the group.
static const isr_subirq_row isr_subirq_table[ISR_GROUP_COUNT] = {
    {.irq = 42, .handler = isr_manager_debug0_handler, .arg = 0},
    {.irq = 43, .handler = isr_manager_debug1_handler, .arg = 0},
    {.irq = 44, .handler = isr_manager_debug2_handler, .arg = 0},
    {.irq = 45, .handler = isr_manager_debug3_handler, .arg = 0},
    {.irq = 47, .handler = isr_manager_error0_handler, .arg = 0},
    {.irq = 48, .handler = isr_manager_error1_handler, .arg = 0},
    {.irq = 49, .handler = isr_manager_frproc0_handler, .arg = 0},
    {.irq = 50, .handler = isr_manager_frproc1_handler, .arg = 0},
};

// Groups 3, 4 and 5 keep their reset enable masks.
static const uint32_t isr_enabled_groups[] = {ISR_DEBUG0, ISR_DEBUG1, ISR_DEBUG2, ISR_FRPROC0, ISR_FRPROC1};

// Returns 0 when the eight handlers are registered and the chosen groups enabled, or -1 at the
// first refused registration, in which case no enable mask has been written.
int isr_manager_init(void)
{
    for (uint32_t i = 0; i < ISR_GROUP_COUNT; i++) {
        if (pelvar_isp_register_subirq(isr_subirq_table[i].irq, isr_subirq_table[i].handler,
                                       isr_subirq_table[i].arg) != 0) {
            // The number logged is the row in the table, not the interrupt number: 4 means
            // interrupt 47.
            ISP_LOGE(FW_TAG, "%s register interrupt %d failed.\n", "isr_manager_init", (int)i);
            return -1;
        }
    }
    // Comes after the registration loop so that no group is switched on before its handler is in
    // place.
    for (uint32_t g : isr_enabled_groups) {
        hw_reg_write32(isr_reg(g, ISR_REG_ENABLE), ISR_ENABLE_ALL);
    }
    return 0;
}

// Takes the handlers away but leaves the enable masks as init wrote them. It returns 0 in any
// case.
int isr_manager_deinit(void)
{
    for (uint32_t i = 0; i < ISR_GROUP_COUNT; i++) {
        pelvar_isp_unregister_subirq(isr_subirq_table[i].irq);
    }
    return 0;
}

int module_init_isr_manager(void)
{
    return isr_manager_init();
}

void module_exit_isr_manager(void)
{
    if (isr_manager_deinit() != 0) {
        ISP_LOGE(FW_TAG, "something went wrong in isr deinit!!\n");
    }
}

service_initcall_order(SERVICE_ORDER_ISR_MANAGER, module_init_isr_manager, module_exit_isr_manager);

// Prints one error line per set bit of a status the caller already holds; it touches no register.
void debug_check(uint32_t group, uint32_t status)
{
    // A group of 8 or more gets no table and so "unknown" for its bits, without reading past
    // debug_array.
    const char *const *table = group < ISR_GROUP_COUNT ? debug_array[group] : nullptr;
    for (uint32_t b = 0; b < ISR_GROUP_BITS; b++) {
        if ((status & BIT(b)) != 0) {
            ISP_LOGE(FW_TAG, "[%s]: %s\n", "debug_check", isr_bit_name(table, ISR_GROUP_BITS, b));
        }
    }
}

// Reads the raw register and clears nothing, so calling it does not take bits away from the error0
// handler, and a repeated call can print the same bits again.
int isr_manager_error_handler(void)
{
    uint32_t raw = hw_reg_read32(isr_reg(ISR_ERROR0, ISR_REG_RAW));
    for (uint32_t b = 0; b < ISR_GROUP_BITS; b++) {
        if ((raw & BIT(b)) != 0) {
            ISP_LOGE(FW_TAG, "[%s]: %s\n", __func__,
                     isr_bit_name(error_trace0, sizeof(error_trace0) / sizeof(error_trace0[0]), b));
        }
    }
    return 0;
}

void frproc0_check(void)
{
}

int debug0_check(void)
{
    return 0;
}

int debug1_check(void)
{
    return 0;
}

int error0_check(void)
{
    return 0;
}
