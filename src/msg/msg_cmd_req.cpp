// Request, buffer and flush commands: the lent memory region, frame requests
// handed to the dataflow, flushes, and stand-alone JPEG encoding jobs.
#include <cstring>

#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/ispmmu.h"
#include "platform/mem_manager.h"

#define MSG_TAG "msg_mgr"

// Map refusals and their statuses.
#define MAP_STATUS_NO_MANAGER (-16)
#define MAP_STATUS_FAILED 38
#define UNMAP_STATUS_BUSY (-16)
#define UNMAP_STATUS_WRONG_ADDR (-22)

// Command formats of the JPEG job and the encoder's format codes.
#define JPEG_CMD_FMT_422 4u
#define JPEG_CMD_FMT_420 5u
#define JPEG_CMD_FMT_420_CR 6u
// The encoder's quality 95 differs from its neighbours; 96 is used instead.
#define JPEG_QUALITY_AVOIDED 95u

// The application processor's address of the manager's base (the manager
// keeps the firmware's pointer): 0 while no manager stands over a region.
static uint32_t s_map_addr;
// The manager's free bytes when it was built over the lent region: fewer
// while anything allocated from it is still there.
static uint32_t s_map_free;
// Its free bytes once the pools were carved out of it: fewer while memory
// allocated from it outside the pools (an acquired camera's algorithms, the
// use case's crop queue) is still there.
static uint32_t s_pools_free;

// Sends the answer of the command handler `func`.
static void send_logged(isp_msg_t *ack, const char *ok_text, const char *func)
{
    if (msg_mgr_send_ack(ack, MSG_MGR_ACK_FAIL_TEXT, func) == 0 && ok_text != nullptr) {
        ISP_LOGT_AT(MSG_TAG, func, "%s", ok_text);
    }
}

void msg_mgr_do_request(isp_msg_t *msg)
{
    uint32_t cam = msg->u.req_request.cam_id;
    if (cam >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id %u\n", cam);
        return;
    }
    if (g_msg_mgr.cam_state[cam] != 1) {
        ISP_LOGE(MSG_TAG, "upper layer check error: request non-exist camera id %u\n", cam);
        return;
    }
    dataflow_t *df = g_msg_mgr.dataflow;
    // Without a dataflow there is no operation to call.
    if (df == nullptr || df->p_ops == nullptr || df->p_ops->on_request == nullptr) {
        return;
    }
    if (df->p_ops->on_request(msg) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "g_msg_mgr.dataflow->p_ops->on_request(msg)");
    }
}

void msg_mgr_do_map_buffer(isp_msg_t *msg)
{
    const msg_req_map_buffer_t *req = &msg->u.req_map_buffer;
    if (req->addr == 0 || req->size == 0) {
        ISP_LOGE(MSG_TAG, "invalid param for memory pool\n");
        return;
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = MAP_BUFFER_RESPONSE;
    ack.u.ack_map_buffer.cookie = req->cookie;
    int32_t status = 0;
    memory_manager_t *mm = memory_manager_get();
    void *base = ispmmu_ap_region_map(req->addr, req->size);
    if (mm == nullptr) {
        ISP_LOGE(MSG_TAG, "[%s] get memory_manager fail\n", __func__);
        status = MAP_STATUS_NO_MANAGER;
    } else if (mm->base != nullptr && mm->free_size != s_map_free) {
        // Something lives in the region lent already (the pools, an
        // algorithm's memory): the rebuild would clear it under its holders.
        ISP_LOGE(MSG_TAG, "[%s] memory_manager_init fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
    } else if (base == nullptr) {
        ISP_LOGE(MSG_TAG, "[%s] memory_manager_init fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
    } else if (memory_manager_init(mm, base, req->size) != 0) {
        ISP_LOGE(MSG_TAG, "[%s] memory_manager_init fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
        // The region lent, and the address the unmap compares with, follow
        // the region the manager holds: the new one when the manager was
        // left over it (its mutex could not be made; nothing allocated there
        // yet), none when it was cleared. A manager the rebuild could not
        // end still stands over the region lent before, which stays lent:
        // a command's buffer there would be written over its blocks.
        if (mm->base == base && mm->size == req->size) {
            ispmmu_ap_lend(req->addr, req->size);
            s_map_addr = req->addr;
            s_map_free = mm->free_size;
            s_pools_free = mm->free_size;
        } else if (mm->base == nullptr) {
            ispmmu_ap_lend(0u, 0u);
            s_map_addr = 0;
        }
    } else {
        // From here the region is the firmware's: no command's buffer may
        // lie in it (its data would land on the pools and their headers).
        ispmmu_ap_lend(req->addr, req->size);
        s_map_addr = req->addr;
        s_map_free = mm->free_size;
        if (dataflow_mp_create(nullptr) != 0) {
            ISP_LOGE(MSG_TAG, "[%s] dataflow_mm_create fail!!\n", __func__);
            status = MAP_STATUS_FAILED;
        }
        s_pools_free = mm->free_size;
    }
    ack.u.ack_map_buffer.status = status;
    send_logged(&ack, "successfully response MAP_BUFFER_RESPONSE. \n", __func__);
}

// A released camera leaves its use case configured (the next use case ends
// it): with no camera acquired, what that use case still holds (its TNR
// history) belongs to nobody and must not keep the region lent.
static bool msg_no_camera_acquired(void)
{
    for (uint32_t cam = 0; cam < MSG_MGR_CAM_MAX; cam++) {
        if (g_msg_mgr.cam_state[cam] != 0) {
            return false;
        }
    }
    return true;
}

// Something of the lent region is held besides the pools' free blocks.
static bool msg_region_in_use(const memory_manager_t *mm)
{
    return dataflow_mp_blocks_out() != 0 || mm->free_size != s_pools_free;
}

void msg_mgr_do_unmap_buffer(isp_msg_t *msg)
{
    uint32_t addr = msg->u.req_unmap_buffer.addr;
    if (addr == 0) {
        ISP_LOGE(MSG_TAG, "invalid unmap buffer addr\n");
        return;
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = UNMAP_BUFFER_RESPONSE;
    int32_t status = 0;
    memory_manager_t *mm = memory_manager_get();
    if (mm == nullptr) {
        ISP_LOGE(MSG_TAG, "[%s] get memory_manager fail!\n", __func__);
        status = MAP_STATUS_NO_MANAGER;
    } else if (addr != s_map_addr) {
        ISP_LOGE(MSG_TAG, "[%s] unmap wrong buffer addr = 0x%lx, expacted = 0x%lx\n", __func__, (unsigned long)addr,
                 (unsigned long)s_map_addr);
        status = UNMAP_STATUS_WRONG_ADDR;
    } else if (msg_no_camera_acquired() && msg_region_in_use(mm) && dataflow_deinit() != 0) {
        ISP_LOGE(MSG_TAG, "[%s] dataflow deinit fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
    } else if (dataflow_mp_blocks_out() != 0) {
        // Pools with blocks still held by requests or the algorithms stay.
        ISP_LOGE(MSG_TAG, "[%s] %u pool blocks still in use\n", __func__, dataflow_mp_blocks_out());
        status = UNMAP_STATUS_BUSY;
    } else if (mm->free_size != s_pools_free) {
        // The partition's end fills the region with zeros: what the acquired
        // cameras' algorithms or the crop queue hold there would be freed,
        // walked and written later through zeroed links, into whatever
        // manager is built over the region next.
        ISP_LOGE(MSG_TAG, "[%s] %u bytes of the region still in use\n", __func__, s_pools_free - mm->free_size);
        status = UNMAP_STATUS_BUSY;
    } else if (dataflow_mp_destroy() != 0) {
        ISP_LOGE(MSG_TAG, "[%s] dataflow_mm_destroy fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
    } else if (memory_manager_destroy(mm) != 0) {
        ISP_LOGE(MSG_TAG, "[%s] memory_manager_destroy fail!!\n", __func__);
        status = MAP_STATUS_FAILED;
    } else {
        s_map_addr = 0;
        ispmmu_ap_lend(0, 0);
    }
    ack.u.ack_unmap_buffer.status = status;
    send_logged(&ack, "successfully response UNMAP_BUFFER_RESPONSE. \n", __func__);
}

int msg_mgr_stop_stream(isp_msg_t *msg)
{
    ISP_LOGD(MSG_TAG, "%s\n", __func__);
    uint32_t cam = msg->u.req_flush.cam_id;
    if (cam >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id %u\n", cam);
        return -1;
    }
    return dataflow_stop_cmd(&msg->u.ext_req);
}

void msg_mgr_do_flush(isp_msg_t *msg)
{
    ISP_LOGD(MSG_TAG, "%s\n", __func__);
    (void)msg_mgr_stop_stream(msg);
    uint32_t cam = msg->u.req_flush.cam_id;
    if (cam >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id %u\n", cam);
        return;
    }
    ISP_LOGI(MSG_TAG, "command_flush cam_id %d\n", (int)cam);
    if (dataflow_set_flush_type(MSG_FLUSH_EXTERNAL, msg, cam) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "dataflow_set_flush_type(FLUSH_EXTERNAL, msg, req->cam_id)");
    }
}

// ---- JPEG jobs ---------------------------------------------------------------------------------
void msg_mgr_jpgenc_callback(uint32_t size, uint32_t error, uint32_t user)
{
    isp_msg_t *cmd = (isp_msg_t *)(uintptr_t)user;
    // No kept command: nothing to build the answer from.
    if (cmd == nullptr) {
        return;
    }
    isp_msg_t ack;
    msg_init_ack(cmd, &ack);
    ack.api_name = JPEG_ENCODE_RESPONSE;
    uint32_t out = cmd->u.req_jpeg_encode.output;
    ack.u.ack_jpeg_encode.output = out;
    ack.u.ack_jpeg_encode.size = size;
    ack.u.ack_jpeg_encode.status = (int32_t)error;
    if (error != 0) {
        ISP_LOGE(MSG_TAG, "jpeg encoder fail error = %d\n", (int)error);
    }
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response JPEG_ENCODE_RESPONSE. encode jpeg 0x%x--0x%x\n", out,
                 out + size - 1);
    }
    (void)os_free(cmd);
}

void msg_mgr_do_jpeg_encode(isp_msg_t *msg)
{
    ISP_LOGD(MSG_TAG, "yuv->jpeg proccessing\n");
    const msg_req_jpeg_encode_t *r = &msg->u.req_jpeg_encode;
    if (r->input_uv == 0 || r->input_y == 0 || r->output == 0) {
        ISP_LOGE(MSG_TAG, "invalid jpeg buffer info\n");
        return;
    }
    jpgenc_config_t *cfg = (jpgenc_config_t *)os_malloc(sizeof(jpgenc_config_t));
    if (cfg == nullptr) {
        ISP_LOGE(MSG_TAG, "malloc p_jpg_cfg fail!\n");
        return;
    }
    memset(cfg, 0, sizeof(*cfg));
    cfg->width = r->width;
    cfg->height = r->height;
    cfg->stride = r->stride;
    cfg->buffer_y = r->input_y;
    cfg->buffer_uv = r->input_uv;
    cfg->output_buffer = r->output;
    cfg->quality = r->quality == JPEG_QUALITY_AVOIDED ? JPEG_QUALITY_AVOIDED + 1 : r->quality;
    ISP_LOGD(MSG_TAG, "format = %d\n", (int)r->format);
    switch (r->format) {
    case JPEG_CMD_FMT_422:
        cfg->format = JPGENC_FMT_422;
        break;
    case JPEG_CMD_FMT_420:
        cfg->format = JPGENC_FMT_420;
        break;
    case JPEG_CMD_FMT_420_CR:
        cfg->format = JPGENC_FMT_420_CR_FIRST;
        break;
    default:
        ISP_LOGE(MSG_TAG, "unsurported format!!\n");
        (void)os_free(cfg);
        return;
    }
    isp_msg_t *copy = (isp_msg_t *)os_malloc(sizeof(isp_msg_t));
    if (copy == nullptr) {
        ISP_LOGE(MSG_TAG, "malloc p_jpg_cfg fail!\n");
        (void)os_free(cfg);
        return;
    }
    memcpy(copy, msg, sizeof(isp_msg_t));
    cfg->cb_arg = (uint32_t)(uintptr_t)copy;
    cfg->callback = msg_mgr_jpgenc_callback;
    hw_modules_t *hw = get_hardware_modules();
    jpg_dev_t *jpg = hw != nullptr ? hw->jpg_dev : nullptr;
    int ret = jpg != nullptr && jpg->ops != nullptr && jpg->ops->encode != nullptr ? jpg->ops->encode(jpg, cfg) : 1;
    if (ret != 0) {
        ISP_LOG_FAILED(MSG_TAG, "DEV->jpg_dev->ops->encode(DEV->jpg_dev, p_jpg_cfg)");
        (void)os_free(copy);
    }
    if (os_free(cfg) != 0) {
        ISP_LOG_FAILED(MSG_TAG, "os_free(p_jpg_cfg)");
    }
}
