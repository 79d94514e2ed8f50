/*
 * Runs a JPEG job on the hardware encoder and answers its request when the encoder is done.
 * dataflow_jpg_encode builds a configuration on the heap from the request and the camera's stream
 * settings, then hands it to the encoder with the blob as callback argument. The blob owns that
 * configuration until dataflow_jpgenc_callback frees it, writes the encoded size into the output
 * metadata and answers the request.
 */
#include <cstring>

#include "dataflow/df_dma.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_request.h"
#include "msg/hw_modules.h"
#include "msg/metadata_tag_ids.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"

#define DF_TAG "dataflow"

// Stream formats of the JPEG input: one interleaved 4:2:2 plane, or a luma
// plane followed by a chroma plane (4:2:0, two chroma orders).
#define DF_JPEG_FMT_422 4u
#define DF_JPEG_FMT_420 5u
#define DF_JPEG_FMT_420_CR 6u

// Returns 0 once the encoder has taken the job. On any other return the configuration has been
// freed and the request is still unanswered, so the caller answers it, as dataflow_on_request does
// through request_abort.
int dataflow_jpg_encode(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (blob == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    jpgenc_config_t *cfg = (jpgenc_config_t *)os_malloc(sizeof(jpgenc_config_t));
    if (cfg == nullptr) {
        ISP_LOGE(DF_TAG, "malloc p_jpg_cfg fail!\n");
        return -1;
    }
    const req_request_t *r = &blob->req.u.req_request;
    uint32_t cam = r->cam_id;
    // The picture size comes from the JPEG output stream, while the pixel format is read from the
    // JPEG input stream further down.
    const stream_cfg_t *out = &priv->stream_cfg[cam][BO_JPG_CAP];
    memset(cfg, 0, sizeof(*cfg));
    cfg->width = out->width;
    cfg->height = out->height;
    cfg->buffer_y = r->buffers[BI_YUV_JPG];
    cfg->buffer_uv = 0;
    cfg->output_buffer = r->buffers[BO_JPG_CAP];
    cfg->quality = 0;
    uint32_t fmt = priv->stream_cfg[cam][BI_YUV_JPG].format;
    ISP_LOGD(DF_TAG, "jpeg encode cam_id = %d, w = %d, h = %d, input_addr = 0x%x, output_addr = %x\n", (int)cam,
             (int)cfg->width, (int)cfg->height, cfg->buffer_y, cfg->output_buffer);
    ISP_LOGD(DF_TAG, "jpeg foramt = %d\n", (int)fmt);
    switch (fmt) {
    case DF_JPEG_FMT_422:
        cfg->format = JPGENC_FMT_422;
        // Interleaved 4:2:2 takes two bytes a pixel: a width of 1920 gives a stride of 3840, and
        // buffer_uv stays 0.
        cfg->stride = 2 * cfg->width;
        break;
    case DF_JPEG_FMT_420:
    case DF_JPEG_FMT_420_CR:
        cfg->format = fmt == DF_JPEG_FMT_420 ? JPGENC_FMT_420 : JPGENC_FMT_420_CR_FIRST;
        cfg->stride = cfg->width;
        // The chroma plane must follow the luma without padding: at 1920 x 1080 it starts
        // 2,073,600 bytes after buffer_y.
        cfg->buffer_uv = cfg->buffer_y + cfg->width * cfg->height;
        break;
    default:
        (void)os_free(cfg);
        return -1;
    }
    cfg->cb_arg = (uint32_t)(uintptr_t)blob;
    cfg->callback = dataflow_jpgenc_callback;
    // Stored before the encode call, so the callback finds the configuration to free even if it
    // runs before encode returns.
    blob->p_jpeg_cfg = cfg;
    hw_modules_t *hw = get_hardware_modules();
    jpg_dev_t *jpg = hw != nullptr ? hw->jpg_dev : nullptr;
    // A missing device, operation table or encode entry yields 1 and so takes the same cleanup as
    // an encoder error.
    int ret = jpg != nullptr && jpg->ops != nullptr && jpg->ops->encode != nullptr ? jpg->ops->encode(jpg, cfg) : 1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "DEV->jpg_dev->ops->encode(DEV->jpg_dev, p_jpg_cfg)");
        blob->p_jpeg_cfg = nullptr;
        (void)os_free(cfg);
    }
    return ret;
}

// Writes the JPEG size into the request's output metadata; false when the
// buffer cannot be attached.
static bool write_jpeg_size(const req_request_t *r, uint32_t finish_bytes)
{
    void *buf = vq_buf_map(r->output_metadata_buffer, DF_METADATA_BUFFER_SIZE);
    isp_metadata_t *md = buf != nullptr ? isp_metadata_create(buf, DF_METADATA_BUFFER_SIZE) : nullptr;
    if (md == nullptr) {
        ISP_LOGE_AT(DF_TAG, "dataflow_jpgenc_callback", "isp metadata create failed!\n");
        return false;
    }
    if (isp_metadata_set(md, (uint32_t)ANDROID_JPEG_SIZE, &finish_bytes, sizeof(uint32_t), 1) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_jpgenc_callback", "isp_metadata_set(p_metadata, (unsigned int)ANDROID_JPEG_SIZE, &finish_bytes, sizeof(unsigned int), 1)");
    }
    // The size was written through the cache, so it is flushed before the request is answered and
    // the application processor reads it.
    if (os_cache_flush(buf, DF_METADATA_BUFFER_SIZE, 1) != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_jpgenc_callback", "os_cache_flush((void *)p_msg->u.req_request.output_metadata_buffer, METADATA_BUFFER_SIZE, 1)");
    }
    (void)isp_metadata_destroy(&md);
    return true;
}

void dataflow_jpgenc_callback(uint32_t finish_bytes, uint32_t error, uint32_t user)
{
    dataflow_blob_t *blob = (dataflow_blob_t *)(uintptr_t)user;
    if (blob == nullptr) {
        return;
    }
    // The configuration goes first: once answered, the slot may be built
    // over by the next request.
    if (blob->p_jpeg_cfg != nullptr) {
        if (os_free(blob->p_jpeg_cfg) != 0) {
            ISP_LOG_FAILED(DF_TAG, "os_free(p_blob->p_jpeg_cfg)");
        }
        blob->p_jpeg_cfg = nullptr;
    }
    const req_request_t *r = &blob->req.u.req_request;
    if (error != 0) {
        ISP_LOGE(DF_TAG, "jpeg encoder fail error = %d\n", (int)error);
        blob->status = DF_STATUS_FAILED;
    } else {
        // The logged range is inclusive: 0x200 bytes at 0x1000 print as 0x1000--0x11ff.
        ISP_LOGD(DF_TAG, "encode jpeg 0x%x--0x%x\n", r->buffers[BO_JPG_CAP], r->buffers[BO_JPG_CAP] + finish_bytes - 1);
        if (r->output_metadata_buffer == 0) {
            ISP_LOGE(DF_TAG, "isp msg no output_metadata_buffer!\n");
        } else if (!write_jpeg_size(r, finish_bytes)) {
            blob->status = DF_STATUS_FAILED;
        }
    }
    // Failed jobs are answered too, with the status set above, so that the request's buffers go
    // back.
    if (dataflow_reqeust_response(blob) != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_reqeust_response(p_blob)");
    }
}
