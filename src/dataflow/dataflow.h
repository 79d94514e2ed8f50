// The dataflow: the per-camera pipeline engine. Its object and private state,
// the dataflow types with their constant path tables, the per-request
// configuration blobs and their frame segments, the DMA channel table, and
// the life-cycle operations and small accessors the other subsystems call.
//
// Everything runs on the main looper thread; the one exception (the JPEG
// completion) answers a blob that sits in no queue.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dataflow/algo_mgr_if.h"
#include "dataflow/df_size.h"
#include "hal/cfg_tab.h"
#include "msg/isp_msg.h"
#include "msg/msg_dataflow.h"
#include "platform/mem_manager.h"
#include "rtos/krx_list.h"

// ---- dataflow types ----------------------------------------------------------------------------
enum dataflow_type_e : uint32_t {
    DF_S1 = 0,
    DF_S2,
    DF_S3,
    DF_M1,
    DF_M2,
    DF_M3,
    DF_D1,
    DF_D2,
    DF_D3,
    DF_T2,
    DF_T3,
    DF_MAX,
};
static_assert(sizeof(dataflow_type_e) == 4, "type word");

// Per-type tables have one row per type and pipe: row = type + DF_MAX x pipe.
#define DF_PIPE_NUM 2u
#define DF_TYPE_ROWS (DF_MAX * DF_PIPE_NUM)
#define DF_CAM_NUM 3u
#define DF_NO_CAMERA 3u

extern const char *const dataflow_name[DF_MAX + 1];
extern const char *const buf_usage_name[BUF_USAGE_MAX];
extern const uint32_t df_stripe[DF_MAX];

#define DF_TYPE_TAB_NUM 8u
// Indexed by big + 2 x tuning flag + 4 x stream mode.
extern const dataflow_type_e df_type_tab[DF_TYPE_TAB_NUM];

// ---- node links --------------------------------------------------------------------------------
#define DF_NODE_NONE 0xffffu

struct df_node_link_t {
    uint32_t src;      // 1 stream router, 0 memory, DF_NODE_NONE none
    uint32_t fe;
    uint32_t be;
    uint32_t scaler;   // 0..3 or DF_NODE_NONE
};
static_assert(sizeof(df_node_link_t) == 16, "node link row");

extern const df_node_link_t *const df_node_link[DF_TYPE_ROWS];

// ---- DMA channels --------------------------------------------------------------------------------
enum dma_channel_e : uint32_t {
    DMA_CHANNEL_0 = 0,
    DMA_CHANNEL_1 = 1,
    DMA_CHANNEL_NUM = 2,
};

enum dma_data_type_e : uint32_t {
    DMA_DATA_TYPE_PDAF = 0,
    DMA_DATA_TYPE_DEPTH = 1,
    DMA_DATA_TYPE_METADATA = 2,
    DMA_DATA_TYPE_NONE = 3,
};

struct dma_channel_info_t {
    uint32_t out_port;
    uint32_t irq_event;
    uint32_t data_type;
    uint32_t cam_id;
};

int set_dma_channel_info(dma_channel_e channel, dma_data_type_e data_type, uint32_t cam_id);
int find_outport_by_datatype(uint32_t data_type);
int find_irq_event_by_datatype(uint32_t data_type);
int find_cam_id_by_irq(uint32_t irq_event);
void dma_channel_release(uint32_t cam_id);
// Test hook: the channel record (NULL above channel 1).
const dma_channel_info_t *dataflow_dma_channel(uint32_t channel);

// ---- per-camera records -------------------------------------------------------------------------
struct df_sensor_info_t {
    uint32_t reserved_0;
    uint32_t i2c_index;
    uint32_t csi_index;
    uint32_t width;
    uint32_t height;
    uint32_t pix_bits;     // raw depth code: 0 RAW10, 1 RAW12, 2 RAW14
    uint32_t fps;
    uint32_t bayer;
    uint32_t min_vblank;   // microseconds
};

// State of one dataflow extended command (the crop-region queue).
struct df_extcmd_t {
    uint32_t has_data;
    uint32_t inited;
    crop_region_t *cur;
    list_node queue;
};

#define DF_EXTCMD_CROP_REGION 0u
#define DF_EXTCMD_NUM 1u

enum df_flush_type_e : uint32_t {
    FLUSH_EXTERNAL = 1,
    FLUSH_NONE = 2,
};

// ---- frame segments and blobs ------------------------------------------------------------------
#define DF_SEG_FE 0u
#define DF_SEG_BE 1u

struct df_segment_t {
    uint32_t sof_status;
    uint32_t eof_status;
    uint32_t sof_mask;
    uint32_t eof_mask;
    uint32_t fe_only;   // segment 0 only
    uint32_t hw_mask;   // HW_MASK_* units, bit 5 stream-router start
    uint32_t pipe;
};
static_assert(sizeof(df_segment_t) == 28, "segment record");

#define HW_MASK_SR_START 0x20u

enum df_blob_status_e : uint32_t {
    DF_STATUS_DONE = 0,
    DF_STATUS_FLUSHED = 1,
    DF_STATUS_SR_OVERFLOW = 2,
    DF_STATUS_FLASH_DROP = 3,
    DF_STATUS_FAILED = 0xffffffffu,   // answered -1: the request could not be run
};

#define DF_FD_PARA_WORDS 18u

struct dataflow_blob_t {
    cfg_tab_t *p_cfg_tab;
    update_tab_t *p_update_tab;
    mem_block_t *p_cfg_block;
    mem_block_t *p_update_block;
    mem_block_t *p_buffer_block;
    void *p_jpeg_cfg;
    uint32_t fd_para[DF_FD_PARA_WORDS];
    void *p_fd_cfg;
    mem_block_t *p_stat_block[2];
    mem_block_t *p_pdaf_block;
    mem_block_t *p_metadata_block;
    void *p_metadata_addr;
    mem_block_t *p_depthisp_meta_block;
    uint32_t stat_held;            // bit 0, 1: statistics block 1, 2 still owned
    uint32_t pdaf_handed;
    uint32_t depthisp_meta_handed;
    uint32_t reserved_build;       // cleared at build
    isp_msg_t req;
    uint32_t raw_invalid;
    list_node node;
    crop_region_t crop_region;
    df_dim_t prev_be_work_size;
    uint32_t seq_num;
    uint32_t tnr_port;
    uint32_t reprepare;
    uint32_t frame_num;
    uint32_t right_half;
    uint32_t instance;
    uint32_t flow;
    algo_env_t fe_env;
    algo_env_t be_env;
    df_segment_t segment[2];
    uint32_t status;
    uint32_t buf_cfg_word;         // cleared at build; used by the internal-buffer configuration
    uint32_t fbcdyuv_size;         // read the compressed stream size back at back-end end of frame
    uint32_t fd_enable;
    uint32_t vstab_enable;
    uint32_t dis_once;
    uint32_t prepared;
    uint32_t sz_crop;
};

#define DF_BLOB_SLOTS 10u
#define DF_ONLINE_SLOTS 6u
#define DF_OFFLINE_FIRST 6u
extern dataflow_blob_t g_cfg_blob[DF_CAM_NUM][DF_BLOB_SLOTS];

// ---- private state -------------------------------------------------------------------------------
struct df_priv_t {
    uint32_t type;
    uint32_t sensor_mode_class;
    uint32_t is_zsl;
    uint32_t dzoom;
    uint32_t dis_once;
    df_extcmd_t extend_cmd[DF_EXTCMD_NUM];
    stream_cfg_t stream_cfg[DF_CAM_NUM][BUF_USAGE_MAX];
    uint32_t pipe_owner[DF_PIPE_NUM];
    uint32_t raw_invalid[2];       // preview flow, capture flow
    df_size_t size_info[DF_CAM_NUM];
    crop_region_t crop_region[DF_CAM_NUM];
    mem_block_t *tnr_buf[2];
    df_sensor_info_t sensor_info[DF_CAM_NUM];
    uint32_t pdaf_enable[DF_CAM_NUM];
    uint32_t flush_type[DF_CAM_NUM];
    uint32_t go_issued;
    list_node fe_ready_list[DF_PIPE_NUM];
    list_node fe_work_list[DF_PIPE_NUM];
    list_node be_ready_list[DF_PIPE_NUM];
    list_node be_work_list[DF_PIPE_NUM];
    list_node flush_list;
    uint32_t fe_busy;
    uint32_t last_fe_eof_ms;
    uint32_t usecase_start_ms;
    isp_msg_t *flush_msg[DF_CAM_NUM];
    isp_msg_t flush_msg_copy[DF_CAM_NUM];
    uint32_t bayer_pattern;
    uint32_t fbcdyuv_stream_size;
    // Written and read by the use-case set-up.
    uint32_t bas_w[DF_PIPE_NUM];
    uint32_t bas_h[DF_PIPE_NUM];
    df_dim_t tnr_prev_size;
    uint32_t fe_in_w[DF_PIPE_NUM];   // DF_T2 front-end stripe widths
    uint32_t be_out_w[DF_PIPE_NUM];  // DF_T2 back-end output widths
};

// The algorithm-manager handles of the cameras (p_algo of the object).
struct dataflow_algo_t {
    algo_mgr_hd_t algo_mgr_hd[DF_CAM_NUM];
    uint32_t first_schedule[DF_CAM_NUM];
};

// The seven pool handles (p_mp of the object).
struct dataflow_mp_t {
    mem_pool_t *internal;
    mem_pool_t *stat3a;
    mem_pool_t *cfg_tab;
    mem_pool_t *update_tab;
    mem_pool_t *pdaf;
    mem_pool_t *metadata;
    mem_pool_t *depthisp_meta;
};
static_assert(sizeof(dataflow_mp_t) == 7 * sizeof(void *), "pool handles");

extern dataflow_t *g_df;

static inline df_priv_t *df_priv(void)
{
    return g_df != nullptr ? (df_priv_t *)g_df->p_priv : nullptr;
}
static inline dataflow_algo_t *df_algo(void)
{
    return g_df != nullptr ? (dataflow_algo_t *)g_df->p_algo : nullptr;
}
static inline dataflow_mp_t *df_mp(void)
{
    return g_df != nullptr ? (dataflow_mp_t *)g_df->p_mp : nullptr;
}

// ---- flags ---------------------------------------------------------------------------------------
enum df_flag_e : uint32_t {
    DF_FLAG_TNR = 0,
    DF_FLAG_DIS,
    DF_FLAG_FD,
    DF_FLAG_FBCDRAW,
    DF_FLAG_STD_RAW,
    DF_FLAG_NUM = 6,
};
extern uint32_t g_flag[DF_FLAG_NUM];

// ---- life cycle and accessors ---------------------------------------------------------------------
int dataflow_init_resource(void);
int dataflow_release_camera(uint32_t cam_id);
dataflow_blob_t *dataflow_build_blob(const isp_msg_t *req, uint32_t right_half, uint32_t cam_id, uint32_t instance);
dataflow_blob_t *dataflow_get_blob_slot(uint32_t counter, uint32_t cam_id, uint32_t offline);
// Zeroes the camera's online, offline and preview/video counters.
void dataflow_reset_blob_counters(uint32_t cam_id);
uint32_t dataflow_is_dzoom(void);
uint32_t dataflow_is_nonzsl(void);
// floor(x + 0.5) above 0, else ceil(x - 0.5): halves go away from zero, and
// so does 0.49999999999999994, whose sum with 0.5 is 1. The firmware's own
// round, linked under its own name so the host's C library keeps its round
// (the same function whichever of this and <cmath> comes first). GCC still
// takes the name for its built-in and folds a constant argument by the C
// library's rule: call it with a variable.
extern "C" double round(double x) noexcept __asm__("df_round");

struct df_common_info_t {
    char sensor_name[32];
    uint32_t pix_bits;
    uint32_t bayer_pattern;
    uint32_t mode_word;
    uint32_t width;
    uint32_t height;
    uint32_t width2;
    uint32_t height2;
    uint32_t prev_be_work_width;
    uint32_t prev_be_work_height;
};
int dataflow_get_common_info(uint32_t cam_id, df_common_info_t *out);

struct df_calib_t {
    uint32_t valid;
    uint32_t addr;
};
extern df_calib_t g_df_calib;
int dataflow_set_calibration_data(uint32_t cam_id, uint32_t calib_addr);
int dataflow_get_tnr_intern_buf(void);
