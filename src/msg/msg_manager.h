// The message manager: the firmware's command server. Commands from the
// application processor are queued on the main looper "message_manager" and
// run there one at a time; the firmware's own events (interrupt events,
// face-detection results, events for the application processor) go through
// the same looper from a pool of preallocated event messages.
#pragma once
#include <cstdint>

#include "msg/isp_msg.h"
#include "msg/metadata.h"
#include "msg/msg_dataflow.h"
#include "msg/msg_looper.h"
#include "msg/rpmsg.h"
#include "platform/isr_events.h"
#include "platform/os.h"

#define MSG_MGR_CAM_MAX 3u
#define DF_MAX 11u

struct msg_mgr_t {
    dataflow_t *dataflow;
    os_mutex_t mutex;
    msg_looper *looper;
    volatile uint32_t acq_cnt;
    volatile uint32_t uc_cnt;
    uint32_t df_type;
    uint32_t cam_state[MSG_MGR_CAM_MAX];
    uint32_t laser_state[MSG_MGR_CAM_MAX];
    uint32_t depthisp_state[MSG_MGR_CAM_MAX];
};

enum isp_event_kind_e : uint32_t {
    ISP_EVENT_KIND_IRQ = 0,
    ISP_EVENT_KIND_FD = 1,
    ISP_EVENT_KIND_AP = 2,
};

#define ISP_EVENT_PAYLOAD_SIZE 64u

// An event for the application processor.
struct isp_event_record {
    uint32_t camera_id;
    uint32_t type;
    uint32_t arg0;
    uint32_t arg1;
    uint8_t payload[ISP_EVENT_PAYLOAD_SIZE];
};

struct isp_event_msg {
    msg_looper_node node;
    uint32_t kind;   // isp_event_kind_e
    uint32_t reserved;
    union {
        irq_event_t irq_event;
        isp_event_record event;
        uint8_t raw[80];
    } u;
};
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(isp_event_msg) == 104, "event message size");
#endif
static_assert(sizeof(isp_event_record) == 80, "event record size");

#define MSG_MGR_IRQ_MSG_NUM 40u

struct fd_faceout_t {
    uint32_t fd_cnt;
    uint32_t camera_id;
    uint8_t result[FD_RESULT_SIZE];
};

extern msg_mgr_t g_msg_mgr;
extern isp_event_msg *g_irq_msg[MSG_MGR_IRQ_MSG_NUM];
extern rpmsg_obj *tmp_rpmsg_obj;
extern uint32_t g_cam_inst[2];
extern uint32_t uc_init_cam;
extern uint32_t g_sensor_status[MSG_MGR_CAM_MAX];
extern uint32_t is_set_debug_open;
extern const int32_t fw_fsm_table[6][6];
extern uint32_t fw_flow_state[MSG_MGR_CAM_MAX];

#define CAM_INST_MAIN 0u
#define CAM_INST_AUX 1u

int module_init_msg_mgr(void);
int module_exit_msg_mgr(void);
msg_mgr_t *msg_mgr_get(void);
int msg_mgr_send_msg(void *mgr, isp_msg_t *msg);
void msg_mgr_msg_handler(msg_looper_node *node, void *user);
int msg_mgr_find_cmd(uint32_t api_name);
void _msg_mgr_do_msg_default(isp_msg_t *msg);
int msg_mgr_send_event(msg_mgr_t *mgr, const isp_event_msg *record);
isp_event_msg *msg_mgr_get_event_msg(void);
void msg_mgr_dataflow_msg_handler(msg_looper_node *node, void *user);
void msg_mgr_do_sent_event(const isp_event_record *record);
void msg_mgr_fd_finish(uint32_t fd_cnt, void *result, uint32_t camera_id);
void msg_mgr_on_buffer_done(isp_msg_t *req, int32_t status, uint32_t raw_invalid);
void msg_mgr_on_flush_done(isp_msg_t *flush);

// Sends a response built by a handler; logs `fail_text` under the handler's
// name `func` when the transport refuses it.
int msg_mgr_send_ack(isp_msg_t *ack, const char *fail_text, const char *func);
#define MSG_MGR_ACK_FAIL_TEXT "0 != rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&ack, sizeof(isp_msg_t))"

// Use-case flags; the camera commands read them where they are, without
// the getters' log lines.
extern uint32_t force_m_df_flag;
extern uint32_t tuning_flag;
extern uint32_t stream_mode;
extern uint32_t color_bar_flag;
extern int32_t cam_cnt;
void set_m_dataflow(uint32_t v);
void get_m_dataflow(uint32_t *v);
void set_tuning_flag(uint32_t v);
void get_tuning_flag(uint32_t *v);
void set_stream_mode(uint32_t v);
void get_stream_mode(uint32_t *v);
void set_color_bar_flag(uint32_t v);
void get_color_bar_flag(uint32_t *v);
void set_cam_cnt(int32_t v);
int32_t get_cam_cnt(void);

int valid_upper_action_single(uint32_t event, uint32_t cam_id);
int valid_upper_action(uint32_t event, uint32_t cam_id);

// Command handlers.
typedef void (*msg_mgr_cmd_handler)(isp_msg_t *msg);
void msg_mgr_query_capability(isp_msg_t *msg);
// Writes 0 (not supported) to the HDR movie capability tag 0x80000012.
int query_supported_hdr_movie(const isp_msg_t *msg, isp_metadata_t *md);
void msg_mgr_do_acquire_camera(isp_msg_t *msg);
void msg_mgr_do_release_camera(isp_msg_t *msg);
void msg_mgr_do_usecase_config(isp_msg_t *msg);
void msg_mgr_do_get_otp(isp_msg_t *msg);
void msg_mgr_do_request(isp_msg_t *msg);
void msg_mgr_do_jpeg_encode(isp_msg_t *msg);
void msg_mgr_do_map_buffer(isp_msg_t *msg);
void msg_mgr_do_unmap_buffer(isp_msg_t *msg);
void msg_mgr_do_calibration_data(isp_msg_t *msg);
void msg_mgr_do_set_isp_reg(isp_msg_t *msg);
void msg_mgr_do_get_isp_reg(isp_msg_t *msg);
void msg_mgr_do_set_iic_reg(isp_msg_t *msg);
void msg_mgr_do_get_iic_reg(isp_msg_t *msg);
void msg_mgr_do_flush(isp_msg_t *msg);
int msg_mgr_stop_stream(isp_msg_t *msg);
void msg_mgr_jpgenc_callback(uint32_t size, uint32_t error, uint32_t user);
void msg_mgr_do_extend_set(isp_msg_t *msg);
void msg_mgr_do_extend_get(isp_msg_t *msg);
void msg_mgr_do_inv_tlb(isp_msg_t *msg);
void msg_mgr_do_query_ois_update(isp_msg_t *msg);
void msg_mgr_do_ois_update(isp_msg_t *msg);
void msg_mgr_query_laser(isp_msg_t *msg);
void msg_mgr_do_acquire_laser(isp_msg_t *msg);
void msg_mgr_do_release_laser(isp_msg_t *msg);
void msg_mgr_do_acquire_depthisp(isp_msg_t *msg);
void msg_mgr_do_release_depthisp(isp_msg_t *msg);

// Test hooks: free event messages; face-detection results dropped because
// the previous one had not been passed on yet.
uint32_t msg_mgr_free_event_msgs(void);
uint32_t msg_mgr_fd_dropped(void);
