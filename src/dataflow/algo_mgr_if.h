// What the dataflow needs of the algorithm manager (the layer above it): the
// per-camera manager handle, the environment and message records, and the
// manager's operations. The algorithm layer defines the functions declared
// here.
#pragma once
#include <cstdint>

#include "msg/metadata.h"
#include "msg/msg_looper.h"

struct cis_dev_t;
struct algo_mgr_t;   // the algorithm layer's private record
typedef algo_mgr_t *algo_mgr_hd_t;

#define CAMERA_STATE_PREVIEW 0u
#define CAMERA_STATE_CAPTURE 1u

#define ALGO_PROCESS_FE 0u
#define ALGO_PROCESS_BE 1u
#define ALGO_PROCESS_BOTH 2u

struct algo_stripe_t {
    uint32_t stripe_num;
    uint16_t overlap[4];   // stripe 0 left, stripe 0 right, stripe 1 left, stripe 1 right
    uint16_t width[2];
    uint32_t full_width;
    uint32_t full_height;
};
static_assert(sizeof(algo_stripe_t) == 24, "stripe record");

struct algo_env_t {
    uint32_t process_type;
    uint32_t pipe_selection;   // bits 0, 1: front-end pipes; bits 2, 3: back-end pipes
    algo_stripe_t fe_stripe;
    algo_stripe_t be_stripe;
    uint32_t preview_width;
    uint32_t preview_height;
    uint32_t work_width;
    uint32_t work_height;
    uint32_t video_width;
    uint32_t video_height;
    uint32_t valid;            // the manager's own copy: 1 once the state is prepared
};
static_assert(sizeof(algo_env_t) == 84, "environment record");

// Algorithm message types the dataflow sends.
enum algo_msg_type_e : uint32_t {
    ALGO_MSG_RAW_PROCESS = 9,
    ALGO_MSG_RAW_CREATE = 10,
    ALGO_MSG_SENSOR_MODE = 11,
    ALGO_MSG_FD = 13,
    ALGO_MSG_CROP_REGION = 14,
    ALGO_MSG_FLOW_MODE = 15,
};

#define ALGO_MSG_PAYLOAD_WORDS 5u

// A message for the manager's looper; the manager queues its own copy, so
// the sender's record may be a local.
struct algo_msg_t {
    msg_looper_node node;
    uint32_t type;
    uint32_t process_type;
    uint32_t instance;
    uint32_t flow;
    uint32_t w[ALGO_MSG_PAYLOAD_WORDS];   // w[0]: frame number where a frame is concerned
};

// Raw algorithm block the manager writes into a request's output metadata.
#define ALGO_MD_TAG 0x8002019cu
#define ALGO_MD_COUNT 38150u

int algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id);
int algo_mgr_deinit(algo_mgr_hd_t *hd);
int algo_mgr_set_uc_mode(algo_mgr_hd_t hd, uint32_t mode, uint32_t cam_id);
int algo_mgr_prepare(algo_mgr_hd_t hd, const algo_env_t *env, uint32_t instance, uint32_t state);
int algo_mgr_deprepare(algo_mgr_hd_t hd, uint32_t instance, uint32_t state);
int algo_mgr_default_schedule(algo_mgr_hd_t hd);
int algo_mgr_update_cfg_tab(algo_mgr_hd_t hd, uint32_t frame_num, uint32_t instance, uint32_t flow,
                            const algo_env_t *env, void *cfg_tab);
int algo_mgr_process_tag(algo_mgr_hd_t hd, isp_metadata_t *meta);
int algo_mgr_update_md(algo_mgr_hd_t hd, isp_metadata_t *meta, uint32_t *flash_drop);
int algo_mgr_process_msg(algo_mgr_hd_t hd, const algo_msg_t *msg);
int algo_mgr_process_extcmd(algo_mgr_hd_t hd, uint32_t extend_cmd, const uint32_t *paras, void *ack_info);
int algo_mgr_stop_cmd(algo_mgr_hd_t hd);
int algo_mgr_set_color_bar(algo_mgr_hd_t hd, uint32_t flag);
int algo_mgr_update_calib_data(algo_mgr_hd_t hd, uint32_t instance, uint32_t calib_addr);
int algo_mgr_get_3a_info(algo_mgr_hd_t hd, void *out);
int algo_mgr_get_vstab_ratio(algo_mgr_hd_t hd, float ratio);
int algo_mgr_dis_get_enable(algo_mgr_hd_t hd, uint32_t flag);
