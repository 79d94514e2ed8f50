// What the message manager needs of the dataflow (the layer above it): the
// dataflow object with its operation table and the manager's callbacks. The
// dataflow defines the functions declared here.
#pragma once
#include <cstdint>

#include "msg/isp_msg.h"
#include "platform/isr_events.h"

struct dataflow_ops_t {
    int (*on_event)(irq_event_t *ev);
    int (*on_request)(isp_msg_t *msg);
    int (*on_error)(irq_event_t *ev);
};

struct dataflow_callback_t {
    // A request is finished: the dataflow's copy of the request, its status
    // and whether its raw data is invalid.
    void (*on_buffer_done)(isp_msg_t *req, int32_t status, uint32_t raw_invalid);
    void (*on_flush_done)(isp_msg_t *flush);
};

struct dataflow_t {
    const dataflow_ops_t *p_ops;
    const dataflow_callback_t *p_cb;
    void *p_algo;
    void *user;
    void *p_priv;
    void *p_mp;
};
static_assert(sizeof(dataflow_t) == 6 * sizeof(void *), "dataflow object layout");

#define FD_RESULT_SIZE 840u

dataflow_t *dataflow_create(void);
int dataflow_destroy(void);
int dataflow_register_callback(const dataflow_callback_t *cb, void *user);
int dataflow_set_fd_result(uint32_t fd_cnt, uint32_t camera_id, const uint8_t *result);

// The lent region's pools, flushes and the stop step of a flush.
#define MSG_FLUSH_EXTERNAL 1u
struct ext_req_t;
int dataflow_mp_create(void *arg);
int dataflow_mp_destroy(void);
// Pool blocks still out (held by requests, the TNR history or the algorithms).
uint32_t dataflow_mp_blocks_out(void);
int dataflow_set_flush_type(uint32_t type, isp_msg_t *msg, uint32_t cam_id);
int dataflow_stop_cmd(const ext_req_t *req);
// What the camera and extended commands ask of the dataflow.
int dataflow_acquire_camera(const msg_req_acquire_camera_t *req);
int dataflow_release_camera(uint32_t cam_id);
int dataflow_init_resource(void);
int dataflow_init(const usecase_cfg_t *use_cfg, uint32_t type, uint32_t *width, uint32_t *height,
                  uint32_t *blanking);
int dataflow_deinit(void);
int dataflow_set_calibration_data(uint32_t cam_id, uint32_t calib_addr);
int dataflow_set_flag(uint32_t flag, uint32_t value);
int dataflow_set_dis_flag(uint32_t value);
int dataflow_set_raw_invalid(uint32_t flow, uint32_t status);
int dataflow_set_dfext(uint32_t cmd_id, const isp_msg_t *msg);
int dataflow_process_algo_extcmd(const ext_req_t *ext_req, void *ack_info);
// The dataflow's current type; 11 (none) while it has none.
uint32_t dataflow_get_type(void);
// Names of the dataflow types, DF_MAX (11) last.
extern const char *const dataflow_name[12];
// The dataflow type of entry `index` (big + 2 x tuning flag + 4 x stream
// mode) of the type choice table; 11 (none) past its end.
uint32_t dataflow_type_choice(uint32_t index);
// The camera's PDAF flag (1: its sensor takes phase-detection areas).
void dataflow_set_pdaf_flag(uint32_t cam_id, uint32_t on);
// The use-case mode of the camera's algorithm manager; the manager's result,
// -1 for a camera without one.
int dataflow_set_algo_uc_mode(uint32_t cam_id, uint32_t mode);
// The camera's next use case starts with the algorithms' first schedule.
void dataflow_set_first_schedule(uint32_t cam_id);
