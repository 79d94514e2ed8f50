#include "dataflow/df_request_dump.h"

#include "dataflow/dataflow.h"
#include "platform/isp_log.h"

#define DF_TAG "dataflow"

void dump_request(const req_request_t *req)
{
    if (req == nullptr) {
        return;
    }
    ISP_LOGD(DF_TAG, "cam_id = %u, num_targets = %u, target_map = 0x%x, frame_num = %d\n", req->cam_id,
             req->num_targets, req->target_map, (int)req->frame_num);
    for (uint32_t i = 0; i < BUF_USAGE_MAX; i++) {
        ISP_LOGD(DF_TAG, "%s= 0x%p\n", buf_usage_name[i], (void *)(uintptr_t)req->buffers[i]);
    }
    ISP_LOGD(DF_TAG, "input_setting_buffer = 0x%p, output_metadata_buffer = 0x%p\n",
             (void *)(uintptr_t)req->input_setting_buffer, (void *)(uintptr_t)req->output_metadata_buffer);
}
