// What the dataflow needs of the algorithm manager (the layer above it): the
// per-camera manager handle, the environment and message records, and the
// manager's operations. The algorithm layer defines the functions declared
// here.
#pragma once
#include <cstddef>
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
    ALGO_MSG_FE_SOF = 0,
    ALGO_MSG_STAT3A = 1,
    ALGO_MSG_DIS = 2,
    ALGO_MSG_PDAF = 3,
    ALGO_MSG_STAT3A_EOF = 4,   // the front end's statistics are out; the manager reads nothing
    ALGO_MSG_BE_SOF = 5,
    ALGO_MSG_BE_EOF = 6,
    ALGO_MSG_FE_EOF = 7,       // sent at the raw write's end of frame of the pass-through types
    ALGO_MSG_RAW_PROCESS = 9,
    ALGO_MSG_RAW_CREATE = 10,
    ALGO_MSG_SENSOR_MODE = 11,
    ALGO_MSG_FD = 13,
    ALGO_MSG_CROP_REGION = 14,
    ALGO_MSG_FLOW_MODE = 15,
    ALGO_MSG_DF_METADATA = 17,
    ALGO_MSG_DEPTH = 18,
    ALGO_MSG_DEPTH_META = 19,
};

#define ALGO_MSG_PAYLOAD_WORDS 5u

// The payload words of each message type, as both sides name them: the
// dataflow fills these members and the manager reads the same ones. A word
// a side does not use is reserved (`rsv_*`) and left 0. Word 0 carries the
// frame number where a frame is concerned; the manager never reads it.
// Pointers and pool blocks travel as 32-bit words.
union algo_msg_payload_u {
    struct {
        uint32_t frame_num;
        uint32_t sof_time;          // os_get_us at the start of frame
    } fe_sof;
    struct {
        uint32_t frame_num;
        uint32_t stat_block[2];     // pool blocks of front-end pipe 1 and 2 statistics, either may be 0
        uint32_t stat_time;
    } stat3a;
    struct {
        uint32_t frame_num;
        uint32_t update_tab;        // the frame's update_tab_t
        uint32_t update_tab_16;     // the same table 16 bytes in
    } dis;
    struct {
        uint32_t frame_num;
        uint32_t pdaf_block;        // pool block whose first word is the address of the PDAF data
    } pdaf;
    struct {
        uint32_t frame_num;
        uint32_t stat3a_eof_time;
    } stat3a_eof;
    struct {
        uint32_t frame_num;
    } be_sof;
    struct {
        uint32_t frame_num;
        uint32_t rsv_1;
        uint32_t update_tab;        // the frame's update_tab_t
    } be_eof;
    struct {
        uint32_t frame_num;
        uint32_t rsv_1;
        uint32_t rsv_2;
        uint32_t eof_time;          // not written by the dataflow: 0
    } fe_eof;
    struct {
        uint32_t frame_num;
        uint32_t raw_md_obj;        // metadata object over the request's input settings, valid during the call
    } raw_process;
    struct {
        uint32_t frame_num;
    } raw_create;
    struct {
        uint32_t rsv_0;
        uint32_t sum_mode;          // 1 for a sensor-mode class of 3, else 0
    } sensor_fmt;
    struct {
        uint32_t rsv_0;
        uint32_t frame_num;
        uint32_t cam_id;
        uint32_t fd_exc;
        uint32_t fd_size;           // the blob's face-detection parameter block
    } fd_size;
    struct {
        uint32_t rsv_0;
        uint32_t x;
        uint32_t y;
        uint32_t w;
        uint32_t h;
    } crop_region;
    struct {
        uint32_t rsv_0;
        uint32_t rsv_1;
        uint32_t mode;              // flow mode 0 to 2
    } flow_mode;
    struct {
        uint32_t frame_num;
        uint32_t crop;              // 16-byte record reported in the output metadata
    } df_metadata;
    struct {
        uint32_t frame_num;
        uint32_t data;
        uint32_t width;
        uint32_t height;
    } depth;
    struct {
        uint32_t frame_num;
        uint32_t meta_block;        // pool block of the depth-ISP metadata
    } depth_meta;
};
static_assert(sizeof(algo_msg_payload_u) == ALGO_MSG_PAYLOAD_WORDS * 4u, "payload words");
// Word positions: a name in the wrong place would still agree with itself.
#define ALGO_MSG_WORD(member, n) static_assert(offsetof(algo_msg_payload_u, member) == (n) * 4u, #member)
ALGO_MSG_WORD(fe_sof.sof_time, 1);
ALGO_MSG_WORD(stat3a.stat_block, 1);
ALGO_MSG_WORD(stat3a.stat_time, 3);
ALGO_MSG_WORD(dis.update_tab, 1);
ALGO_MSG_WORD(pdaf.pdaf_block, 1);
ALGO_MSG_WORD(stat3a_eof.stat3a_eof_time, 1);
ALGO_MSG_WORD(be_eof.update_tab, 2);
ALGO_MSG_WORD(fe_eof.eof_time, 3);
ALGO_MSG_WORD(raw_process.raw_md_obj, 1);
ALGO_MSG_WORD(sensor_fmt.sum_mode, 1);
ALGO_MSG_WORD(fd_size.frame_num, 1);
ALGO_MSG_WORD(fd_size.fd_size, 4);
ALGO_MSG_WORD(crop_region.x, 1);
ALGO_MSG_WORD(crop_region.h, 4);
ALGO_MSG_WORD(flow_mode.mode, 2);
ALGO_MSG_WORD(df_metadata.crop, 1);
ALGO_MSG_WORD(depth.data, 1);
ALGO_MSG_WORD(depth.height, 3);
ALGO_MSG_WORD(depth_meta.meta_block, 1);
#undef ALGO_MSG_WORD

// A message for the manager's looper; the manager queues its own copy, so
// the sender's record may be a local.
struct algo_msg_t {
    msg_looper_node node;
    uint32_t type;
    uint32_t process_type;
    uint32_t instance;
    uint32_t flow;
    union {
        algo_msg_payload_u u;
        uint32_t w[ALGO_MSG_PAYLOAD_WORDS];   // the same words by position (dumps and test peers)
    };
};
static_assert(offsetof(algo_msg_t, u) == offsetof(algo_msg_t, w), "one payload");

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
