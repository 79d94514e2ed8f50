// A request's DMA router ports and compression entries. Ports written here
// keep to_use 0; the port switches turn on those the request uses.
#include "dataflow/df_dma.h"

#include <cstring>

#include "dataflow/df_default.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_pool.h"
#include "dataflow/df_size.h"
#include "dataflow/df_static.h"
#include "dataflow/df_vpm.h"
#include "drivers/cvdr_port_cfg.h"
#include "drivers/fd.h"
#include "msg/hw_modules.h"
#include "platform/isp_log.h"
#include "platform/plat_support.h"
#include "rtos/arch/hw_io.h"

#define DF_TAG "dataflow"

// Raw capture write ports. DF_D1 and the raw-invalid switch index this by pipe, DF_M1 by frame
// half with 0 the left, and DF_S1, DF_S2 and DF_S3 use entry 0.
const uint32_t cvdr_w1[2] = {16, 17};
// Preview raw write ports, indexed in the same way. DF_T2 and DF_T3 send their ZSL stream through
// these ports instead.
const uint32_t cvdr_w2[2] = {18, 19};
// Statistics write ports. The index matches the slot given to stat_entry, so port and block belong
// to the same half or pipe.
const uint32_t cvdr_w11[2] = {20, 21};
// Ports come in luma and chroma pairs, so pipe p uses entry 2 * p and yuv_on adds 1 for the chroma
// port. Pipe 1 gives entry 2, port 6, with chroma on port 7.
const uint32_t cvdr_w5[4] = {4, 5, 6, 7};
// Paired like cvdr_w5. In DF_D1 one pair serves video in an online request and the capture output
// in a reprocess, which take separate branches and so never claim it together.
const uint32_t cvdr_w4[4] = {8, 9, 10, 11};
// Read-back ports of the preview raw buffer. A DF_D1 reprocess also reads its raw input here, so
// the same port is filled either as an internal read-back or as a request input.
const uint32_t cvdr_r1[2] = {2, 3};
// DF_T2 reads its left and right stripes through the two entries; DF_T3 picks one by pipe.
const uint32_t cvdr_r10[2] = {8, 9};

#define CVDR_LIMITER_FULL 15u
// The last_page fields hold an address shifted right by 15, which makes a page 32768 bytes.
#define CVDR_PAGE_SHIFT 15u
#define FD_IMG_BYTES 307200u      // 640 x 480, one byte per pixel
// Line strides are counted in 16-byte words less one: 640 / 16 - 1 = 39.
#define FD_LINE_STRIDE 39u        // 640 bytes
#define STAT3A_BYTES 29952u
#define PDAF_BYTES 1544u
#define PDAF_LINE_STRIDE 95u
#define DEPTH_META_BYTES 1280u
// 1280 / 16 - 1 = 79, so the whole metadata block is a single line.
#define DEPTH_META_LINE_STRIDE 79u
#define DEPTH_NARROW_W 480u
// 480 x 360 bytes, with a line stride of 480 / 16 - 1 = 29.
#define DEPTH_NARROW_BYTES 172800u
#define DEPTH_NARROW_STRIDE 29u
// 640 x 360 bytes, with a line stride of 640 / 16 - 1 = 39.
#define DEPTH_WIDE_BYTES 230400u
#define DEPTH_WIDE_STRIDE 39u
#define RD_DU_RAW 3u
#define RD_DU_RAW_FBD 10u
#define RD_DU_TNR 20u
// Both stripes reach 64 pixels past the cut, so the right one starts 128 columns before the left
// one ends. For a sensor 4000 wide cut at 2000, the left stripe covers 0 to 2063 and the right one
// starts at 2064 - 128 = 1936.
#define T2_STRIPE_OVERLAP 128u
#define M1_CAPTURE_ALIGN 8u        // pixels: the front ends' capture split
#define FLAG_FBCD_YUV 5u          // g_flag entry: compressed history
#define PIX_FMT_D32 12u
#define PIX_FMT_1PF8 0u
#define PIX_FMT_PDAF 5u
#define PIX_FMT_TNR 4u
#define STREAM_FMT_YUV420SP 5u   // two-plane stream formats
#define STREAM_FMT_YUV422SP 6u

static df_priv_t *priv_of(void)
{
    return df_priv();
}

static const req_request_t *req_of(const dataflow_blob_t *blob)
{
    return &blob->req.u.req_request;
}

static bool has(const req_request_t *req, uint32_t usage)
{
    // An address of 0 means the request does not carry that buffer; this test decides which ports
    // get filled and switched on throughout.
    return req->buffers[usage] != 0;
}

static uint32_t block_da(const mem_block_t *b)
{
    // A missing block gives address 0 rather than an error, so callers that need a real buffer
    // must check the block first, as stat_entry does.
    return b != nullptr ? hw_virt_to_phys(b->addr) : 0u;
}

// A write port filled directly (not through the port helpers).
static void wr_port_direct(cvdr_cfg_t *cvdr, uint32_t port, uint32_t pix_fmt, uint32_t fs, uint32_t bytes,
                           uint32_t line_stride)
{
    // The entry is left switched off on purpose: filling and enabling are two separate passes, and
    // the port switches later enable what the request needs. The port number indexes the table
    // directly, so it must be a valid port.
    cvdr_vp_wr_cfg_t *e = &cvdr->vp_wr_cfg[port];
    e->to_use = 0;
    e->id = (uint8_t)port;
    e->fmt.pix_fmt = pix_fmt;
    e->fmt.pix_expan = 1;
    e->fmt.access_limiter = CVDR_LIMITER_FULL;
    // The limit is a page number, not a size. With fs 0x10000 and 29952 (0x7500) bytes the end is
    // 0x17500, which lies in page 2.
    e->fmt.last_page = (fs + bytes) >> CVDR_PAGE_SHIFT;
    e->fmt.line_stride = (uint16_t)line_stride;
    e->fmt.line_wrap = CVDR_LINE_WRAP;
    e->fs = fs;
}

// A write port for the port configuration `func`, which logs its failure.
static int wr_vp(cvdr_cfg_t *cvdr, uint32_t port, df_dim_t size, uint32_t addr, uint32_t expan, uint32_t stride,
                 uint32_t fmt, bool fbc, const char *func)
{
    // The fourth field, the line width, is 0 for a write; only the read helper passes one.
    cvdr_port_req_t r = {port, size.width, size.height, 0, addr, expan};
    // The compressed and plain routines take the same request, so callers choose with one flag and
    // keep a single layout computation.
    int ret = fbc ? dataflow_cvdr_wr_cfg_vp_fbcraw(cvdr, &r, stride, g_isp_clk, fmt)
                  : dataflow_cvdr_wr_cfg_vp(cvdr, &r, stride, g_isp_clk, fmt);
    if (ret != 0) {
        ISP_LOGE_AT(DF_TAG, func, "config write port %d failed\n", (int)port);
    }
    return ret;
}

// A read port as the port routine fills it, with the non-real-time read
// latency (the internal buffers' read-backs keep the data units it computes).
static int rd_vp(cvdr_cfg_t *cvdr, uint32_t port, df_dim_t size, uint32_t line_w, uint32_t addr, uint32_t expan,
                 uint32_t stride, uint32_t fmt, bool fbd, const char *func)
{
    // The size and the line width are separate so that part of a wide frame can be read: the DF_M1
    // halves and DF_T2 stripes pass the full frame size with a narrower line_w and a shifted
    // address.
    cvdr_port_req_t r = {port, size.width, size.height, line_w, addr, expan};
    int ret = fbd ? dataflow_cvdr_rd_cfg_vp_fbdraw(cvdr, &r, 0, stride, g_isp_clk, fmt)
                  : dataflow_cvdr_rd_cfg_vp(cvdr, &r, 0, stride, g_isp_clk, fmt);
    if (ret != 0) {
        ISP_LOGE_AT(DF_TAG, func, "config read port %d failed\n", (int)port);
    }
    return ret;
}

// The request's raw input: its read port gets fixed data units.
static int rd_raw_input(cvdr_cfg_t *cvdr, uint32_t port, df_dim_t size, uint32_t line_w, uint32_t addr,
                        uint32_t expan, uint32_t stride, uint32_t fmt, bool fbd, const char *func)
{
    int ret = rd_vp(cvdr, port, size, line_w, addr, expan, stride, fmt, fbd, func);
    if (ret == 0) {
        // Set after the port routine has succeeded, because that routine computes its own data
        // units and would overwrite an earlier value.
        cvdr->vp_rd_cfg[port].fmt.allocated_du = fbd ? RD_DU_RAW_FBD : RD_DU_RAW;
    }
    return ret;
}

// Line stride and expansion of a raw frame: standard raw lines are packed
// and aligned; otherwise each pixel takes two bytes (stride derived).
static void raw_layout(uint32_t pix_bits, uint32_t width, uint32_t *stride, uint32_t *expan)
{
    // Both results must go to the port together: a packed line comes with an explicit stride and
    // no expansion, a two-byte line with stride 0, which leaves the port routine to derive it from
    // the width.
    if (g_flag[DF_FLAG_STD_RAW] != 0) {
        *stride = caculate_stride_for_std_raw(pix_bits, width);
        *expan = 0;
    } else {
        *stride = 0;
        *expan = 1;
    }
}

// Depth code of a raw stream: its own format when that is a raw code (0
// RAW10, 1 RAW12, 2 RAW14), else the sensor's. A raw input is read in the
// depth the application processor wrote it in, not the sensor mode's.
static uint32_t raw_code(const stream_cfg_t *sc, const df_sensor_info_t *si)
{
    // Codes 0 to 2 are taken as they stand. A stream declared with format 5, for instance, is no
    // raw code and falls back to the sensor's pix_bits.
    return sc->format <= 2u ? sc->format : si->pix_bits;
}

// Bytes of `pixels` packed standard raw pixels of the sensor's depth (10,
// 12 or 14 bits).
static uint32_t std_raw_bytes(uint32_t pix_bits, uint32_t pixels)
{
    // pix_bits is the depth code, not a bit count: code 1 gives 10 + 2 = 12 bits, so 2000 pixels
    // take 2000 * 12 / 8 = 3000 bytes. The division truncates, so the pixel count should end on a
    // whole byte.
    return pixels * (10u + 2u * pix_bits) / 8u;
}

// ---- internal buffers ----------------------------------------------------------------------------------
// A block the slot's last request handed to the algorithm manager is the
// manager's to give back: the blob forgets it together with the flag, so a
// request that takes no block of its own does not put it back a second time.
static void forget_handed(mem_block_t **block, uint32_t *handed)
{
    // The pointer is dropped only when the block was handed over. If it was not, the blob still
    // owns the block and the pointer must survive to be returned.
    if (*handed != 0) {
        *block = nullptr;
    }
    *handed = 0;
}

static int stat_entry(dataflow_blob_t *blob, uint32_t slot, uint32_t port, uint32_t *addr_out)
{
    dataflow_mp_t *mp = df_mp();
    // A missing pool set and an empty pool end the same way, as a null block and a failed request.
    mem_block_t *b = mp != nullptr ? mem_pool_get(mp->stat3a) : nullptr;
    if (b == nullptr) {
        ISP_LOGE_AT(DF_TAG, "dataflow_config_internal_buffer", "fail to get stat3a buffer!\n");
        return -1;
    }
    // Ownership is recorded in the blob before the port is filled, so a later step that fails
    // still leaves the block reachable through the blob.
    blob->p_stat_block[slot] = b;
    // One bit per slot: slot 0 sets 1 and slot 1 sets 2, so both halves of DF_M1 together leave 3.
    blob->stat_held |= 1u << slot;
    const uint32_t addr = block_da(b);
    wr_port_direct(&blob->p_cfg_tab->cvdr_cfg, port, PIX_FMT_D32, addr, STAT3A_BYTES, 0);
    *addr_out = addr;
    return 0;
}

static int pdaf_entry(dataflow_blob_t *blob)
{
    const req_request_t *req = req_of(blob);
    df_priv_t *priv = priv_of();
    // A camera without phase detection and a reprocess take no block. pdaf_port_on tests the same
    // two conditions, and the two must stay in step or a port would be enabled that was never
    // filled.
    if (priv->pdaf_enable[req->cam_id] == 0 || df_req_is_reprocess(req)) {
        return 0;
    }
    forget_handed(&blob->p_pdaf_block, &blob->pdaf_handed);
    dataflow_mp_t *mp = df_mp();
    // The block is taken before the port is looked up, so the path without a port has to give it
    // back.
    mem_block_t *b = mp != nullptr ? mem_pool_get(mp->pdaf) : nullptr;
    if (b == nullptr) {
        ISP_LOGE_AT(DF_TAG, "dataflow_config_internal_buffer", "fail to get pdaf block buffer!\n");
        return -1;
    }
    int port = find_outport_by_datatype(DMA_DATA_TYPE_PDAF);
    if (port < 0) {
        // No channel carries phase data: that data is not captured.
        mem_pool_put(b);
        // Success, not failure: the rest of the request runs without phase data. The blob has not
        // recorded the block yet, so it cannot return it a second time.
        return 0;
    }
    blob->p_pdaf_block = b;
    const uint32_t addr = block_da(b);
    wr_port_direct(&blob->p_cfg_tab->cvdr_cfg, (uint32_t)port, PIX_FMT_PDAF, addr, PDAF_BYTES, PDAF_LINE_STRIDE);
    return 0;
}

static int depth_meta_entry(dataflow_blob_t *blob)
{
    // Handed over by this request only (the slot's last one may have).
    forget_handed(&blob->p_depthisp_meta_block, &blob->depthisp_meta_handed);
    dataflow_mp_t *mp = df_mp();
    // Same order as for the phase data: take a block, find the port, and record the block in the
    // blob only once a port exists.
    mem_block_t *b = mp != nullptr ? mem_pool_get(mp->depthisp_meta) : nullptr;
    if (b == nullptr) {
        ISP_LOGE_AT(DF_TAG, "dataflow_config_internal_buffer", "fail to get depthisp_meta block buffer!\n");
        return -1;
    }
    int port = find_outport_by_datatype(DMA_DATA_TYPE_METADATA);
    if (port < 0) {
        // Without a metadata channel the block goes straight back to its pool and the request
        // carries on.
        mem_pool_put(b);
        return 0;
    }
    blob->p_depthisp_meta_block = b;
    const uint32_t addr = block_da(b);
    wr_port_direct(&blob->p_cfg_tab->cvdr_cfg, (uint32_t)port, PIX_FMT_D32, addr, DEPTH_META_BYTES,
                   DEPTH_META_LINE_STRIDE);
    return 0;
}

static int intern_buf(dataflow_blob_t *blob, uint32_t *addr)
{
    // This call reports failure with 0, the reverse of the other helpers here, so its result is
    // turned into the usual 0 or -1.
    if (dataflow_get_one_intern_buf(blob) == 0) {
        return -1;
    }
    *addr = block_da(blob->p_buffer_block);
    return 0;
}

// Fills the ports of the buffers the pipeline keeps to itself: raw between front end and back end,
// statistics, phase data, depth metadata and the face detection image. Blocks come from pools and
// are recorded in the blob. An early return leaves the blocks taken so far in the blob, and ports
// filled here stay off until the port switches run.
int dataflow_config_internal_buffer(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const req_request_t *req = req_of(blob);
    uint32_t p = 0;
    // The camera number is checked before it indexes the size and sensor records below; an
    // out-of-range one fails like a camera without a pipe.
    int ret = req->cam_id < DF_CAM_NUM ? cam_id_to_pipeline(req->cam_id, priv, &p) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    cvdr_cfg_t *cvdr = &blob->p_cfg_tab->cvdr_cfg;
    const df_size_t *s = &priv->size_info[req->cam_id];
    const df_sensor_info_t *si = &priv->sensor_info[req->cam_id];

    // Cleared for each request so that a blob used again does not keep the previous request's face
    // detection mark.
    blob->buf_cfg_word = 0;
    // The image needs three things: the feature switched on, a preview buffer in the request and a
    // face detection table in the blob. Lacking one of them, the request goes on without it.
    if (g_flag[DF_FLAG_FD] != 0 && has(req, BO_YUV_PRE) && blob->p_fd_cfg != nullptr) {
        blob->buf_cfg_word = 1;
        // The write target is the work buffer named in the face detection table, so that table
        // must already hold its address when this runs.
        const uint32_t work = ((const cfg_tab_fd_t *)blob->p_fd_cfg)->work_buf;
        wr_port_direct(cvdr, CVDR_W_FD, PIX_FMT_1PF8, work, FD_IMG_BYTES, FD_LINE_STRIDE);
        ISP_LOGD(DF_TAG, "successfully get fd buffer\n");
    }

    const bool online = df_req_has_prev_or_vid(req);
    uint32_t stride = 0, expan = 1, addr = 0, stat1 = 0, stat2 = 0;
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
        // The preview raw goes out through W2 and comes back through R1 from the same buffer. Both
        // ports must get the same address, stride and expansion, or the back end would read the
        // lines at the wrong places.
        if (online) {
            if (intern_buf(blob, &addr) != 0) {
                return -1;
            }
            raw_layout(si->pix_bits, s->prev_raw_size.width, &stride, &expan);
            ret = wr_vp(cvdr, cvdr_w2[0], s->prev_raw_size, addr, expan, stride, si->pix_bits, false, __func__);
            if (ret == 0) {
                ret = rd_vp(cvdr, cvdr_r1[0], s->prev_raw_size, s->prev_raw_size.width, addr, expan, stride,
                            si->pix_bits, false, __func__);
            }
            // Each step runs only if the one before succeeded, so the first error code is the one
            // returned.
            if (ret == 0) {
                ret = dataflow_config_cvdr_vp_for_tnr(blob);
            }
            if (ret == 0) {
                ret = stat_entry(blob, 0, cvdr_w11[0], &stat1);
            }
            if (ret != 0) {
                return ret;
            }
            ISP_LOGD(DF_TAG, "cfg_tab stat3a1_addr = 0x%x\n", stat1);
        }
        break;
    case DF_S3:
        // Unlike the other types this one takes a buffer for every request, whatever outputs it
        // names: the raw frame is written through W1 and read back for the capture.
        if (intern_buf(blob, &addr) != 0) {
            return -1;
        }
        raw_layout(si->pix_bits, s->cap_raw_size.width, &stride, &expan);
        ret = wr_vp(cvdr, cvdr_w1[0], s->cap_raw_size, addr, expan, stride, si->pix_bits, false, __func__);
        if (ret == 0) {
            ret = rd_vp(cvdr, CVDR_R1_2, s->cap_raw_size, s->cap_raw_size.width, addr, expan, stride, si->pix_bits,
                        false, __func__);
        }
        if (ret != 0) {
            return ret;
        }
        break;
    case DF_M1:
        if (online) {
            if (intern_buf(blob, &addr) != 0) {
                return -1;
            }
            // Both halves share one buffer, the second starting after the
            // first's columns. The buffer stays inside the ISP and is always
            // laid out with two bytes a pixel: the preview split is aligned to
            // 8 pixels only, so in packed standard raw the right half's start
            // would fall inside a 16-byte word, where no port can start.
            const uint32_t second = addr + 2u * s->prev_fe_out_size[0].width;
            expan = 1;   // two bytes a pixel, the stride derived from the width
            stride = 0;
            // Both ports get the full frame size although each writes one half, so both use the
            // full line's stride and the halves land side by side. With a left half of 1000 pixels
            // the right one starts 2000 bytes in, on a 16-byte boundary; packed at 10 bits it
            // would start at 1250, which is not on one.
            ret = wr_vp(cvdr, cvdr_w2[0], s->prev_raw_size, addr, expan, stride, si->pix_bits, false, __func__);
            if (ret == 0) {
                ret = wr_vp(cvdr, cvdr_w2[1], s->prev_raw_size, second, expan, stride, si->pix_bits, false, __func__);
            }
            if (ret == 0) {
                ret = dataflow_config_cvdr_vp_for_tnr(blob);
            }
            if (ret == 0) {
                ret = stat_entry(blob, 0, cvdr_w11[0], &stat1);
            }
            // Each half has its own statistics port and block, in slots matching the port index.
            if (ret == 0) {
                ret = stat_entry(blob, 1, cvdr_w11[1], &stat2);
            }
            if (ret != 0) {
                return ret;
            }
            ISP_LOGD(DF_TAG, "cfg_tab stat3a1_addr = 0x%x, stat3a2_addr = 0x%x, p_blob = 0x%p\n", stat1, stat2,
                     (void *)blob);
            // One port reads the whole line back: the halves already form a continuous frame in
            // memory, so the back end needs no joining step.
            ret = rd_vp(cvdr, cvdr_r1[0], s->prev_raw_size, s->prev_raw_size.width, addr, expan, stride,
                        si->pix_bits, false, __func__);
            if (ret != 0) {
                return ret;
            }
        }
        break;
    case DF_D1:
        if (online) {
            if (intern_buf(blob, &addr) != 0) {
                return -1;
            }
            raw_layout(si->pix_bits, s->prev_raw_size.width, &stride, &expan);
            // Ports are chosen by the camera's pipe, so the two cameras of this type do not
            // overwrite each other's entries.
            ret = wr_vp(cvdr, cvdr_w2[p], s->prev_raw_size, addr, expan, stride, si->pix_bits, false, __func__);
            if (ret == 0) {
                ret = rd_vp(cvdr, cvdr_r1[p], s->prev_raw_size, s->prev_raw_size.width, addr, expan, stride,
                            si->pix_bits, false, __func__);
            }
            if (ret == 0) {
                ret = dataflow_config_cvdr_vp_for_tnr(blob);
            }
            if (ret != 0) {
                return ret;
            }
        }
        // A request for ZSL raw alone still produces statistics, although it needs no internal raw
        // buffer. dataflow_set_fe_port enables the port under the same condition.
        if (online || has(req, BO_RAW_ZSL)) {
            ret = stat_entry(blob, p, cvdr_w11[p], &stat1);
            if (ret != 0) {
                return ret;
            }
            ISP_LOGD(DF_TAG, "cfg_tab stat3a1_addr = 0x%x\n", stat1);
            // Depth metadata goes with camera 0 and a request that carries a depth buffer, and
            // sits inside the statistics condition because the port switch ties the two together.
            if (req->cam_id == 0 && has(req, BO_DEP_D2)) {
                ret = depth_meta_entry(blob);
                if (ret != 0) {
                    return ret;
                }
            }
        }
        break;
    // These types take no internal buffers, which is valid; an unknown type below is an error.
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
    case DF_T2:
    case DF_T3:
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }

    // Phase data comes last and only for these three types, after their other ports have been
    // filled without error.
    if (priv->type == DF_S1 || priv->type == DF_S2 || priv->type == DF_M1) {
        return pdaf_entry(blob);
    }
    return 0;
}

// ---- request buffers -----------------------------------------------------------------------------------
static uint32_t two_plane(uint32_t format)
{
    // Only these two stream formats have a separate chroma plane, and so need the second port that
    // yuv_on enables.
    return format == STREAM_FMT_YUV420SP || format == STREAM_FMT_YUV422SP ? 1u : 0u;
}

static int wr_yuv(cvdr_cfg_t *cvdr, uint32_t port, df_dim_t size, uint32_t addr, uint32_t stride,
                  const stream_cfg_t *sc, const char *func)
{
    return wr_vp(cvdr, port, size, addr, 1, stride, sc->format, false, func);
}

// The capture line stride: the super-zoom record's in super-zoom mode, else
// the capture stream's own.
static uint32_t capture_stride(const df_priv_t *priv, uint32_t cam_id)
{
    // Super-zoom keeps its own stride word, which replaces the stream's. The extent computation
    // calls this too, so the range it reports matches what the port will write.
    if (is_superzoom_mode()) {
        return g_sz_mgr.paras[SZ_STRIDE_WORD];
    }
    return priv->stream_cfg[cam_id][BO_YUV_CAP].stride;
}

static int ext_online_yuv(cvdr_cfg_t *cvdr, const df_priv_t *priv, const req_request_t *req, uint32_t pre_port,
                          uint32_t vid_port, const char *func)
{
    const uint32_t cam = req->cam_id;
    const df_size_t *s = &priv->size_info[cam];
    const stream_cfg_t *sc = priv->stream_cfg[cam];
    int ret = 0;
    // Preview and video lines are as long as their width (stride 0: derived);
    // a stream's stride word is the capture output's alone.
    if (has(req, BO_YUV_PRE)) {
        ret = wr_yuv(cvdr, pre_port, s->preview_yuv, req->buffers[BO_YUV_PRE], 0, &sc[BO_YUV_PRE], func);
    }
    // Video is skipped when the preview port failed, which keeps the preview's error code.
    if (ret == 0 && has(req, BO_YUV_VID)) {
        ret = wr_yuv(cvdr, vid_port, s->video_yuv, req->buffers[BO_YUV_VID], 0, &sc[BO_YUV_VID], func);
    }
    return ret;
}

// A ZSL stream written directly to W2 (raw pass-through types).
static uint64_t t_zsl_bytes(const stream_cfg_t *zsl)
{
    // The 64-bit factor comes first so that the whole product is computed in 64 bits. A stream of
    // 4000 x 3000 gives 24000000 bytes.
    return 2ull * zsl->width * zsl->height;
}

static void t_zsl_port(cvdr_cfg_t *cvdr, uint32_t port, const req_request_t *req, const stream_cfg_t *zsl)
{
    const uint32_t fs = req->buffers[BO_RAW_ZSL];
    // Two bytes a pixel in 16-byte words less one is 2 * width / 16 - 1, or width / 8 - 1: a width
    // of 4000 gives 499.
    wr_port_direct(cvdr, port, PIX_FMT_PDAF, fs, (uint32_t)t_zsl_bytes(zsl), zsl->width / 8u - 1u);
}

// The depth port writes a frame of fixed size: the narrow one for a depth
// stream 480 pixels wide, else the wide one.
static bool depth_narrow(const stream_cfg_t *depth)
{
    return depth->width == DEPTH_NARROW_W;
}

// One plane of `bytes` at `addr`.
static void flat_extent(uint32_t addr, uint64_t bytes, cvdr_extent_t *x)
{
    memset(x, 0, sizeof(*x));
    x->planes = 1;
    x->fs[0] = addr;
    x->bytes[0] = bytes;
    // The last address is inclusive: 0x100 bytes at 0x1000 end at 0x10ff.
    x->last[0] = addr + bytes - 1u;
}

// Whether the request's blob moves its raw buffer of `usage` through the
// compressor: compression on for the camera, a type with a raw compressor,
// and the raw the compressor moves (the raw input of a reprocess, the ZSL
// raw of any other request), as the static configuration decides.
static bool raw_compressed(const df_priv_t *priv, const req_request_t *req, uint32_t usage)
{
    if (usage != BI_RAW_YUV && usage != BO_RAW_ZSL) {
        return false;
    }
    // The last comparison holds when both sides are true or both false: the raw input of a
    // reprocess, or the ZSL raw of a request that is not one. A ZSL buffer named in a reprocess
    // therefore counts as uncompressed.
    return static_config_fbcd_raw_on(priv, req->cam_id) &&
           (priv->type == DF_S1 || priv->type == DF_S2 || priv->type == DF_S3 || priv->type == DF_M1) &&
           (usage == BI_RAW_YUV) == df_req_is_reprocess(req);
}

// The compressed raw stream of a request buffer, in the line layout its
// ports take (stride 0 derives it from the width). DF_M1's right half is a
// stream of its own behind the ZSL frame's width x height bytes: a second
// plane, whose lines in a derived stride are those of the right stripe's
// capture columns, at most half the line and the front end's 8-pixel
// alignment. False when the format cannot be compressed.
static bool compressed_extent(const df_priv_t *priv, const req_request_t *req, const cvdr_port_req_t *r,
                              uint32_t stride, uint32_t fmt, uint32_t mode, cvdr_extent_t *x)
{
    if (cvdr_port_extent(r, stride, fmt, mode | CVDR_PORT_COMPRESSED, x) != 0) {
        return false;
    }
    if (priv->type != DF_M1) {
        return true;
    }
    const stream_cfg_t *zsl = &priv->stream_cfg[req->cam_id][BO_RAW_ZSL];
    // Computed in 64 bits so that an address near the top of the range does not wrap here. A 4000
    // x 3000 frame puts the right half 12000000 bytes after the left, the same offset the port
    // set-up uses.
    const uint64_t start = (uint64_t)r->addr + (uint64_t)zsl->width * zsl->height;
    cvdr_port_req_t h = *r;
    h.addr = (uint32_t)start;
    // With a derived stride the width decides the line length, so it is cut to the right stripe's:
    // 4000 columns give 2000 + 8 = 2008. An explicit stride already fixes the line and the width
    // is left alone.
    if (stride == 0u) {
        h.width = r->width / 2u + M1_CAPTURE_ALIGN;
    }
    cvdr_extent_t right;
    if (cvdr_port_extent(&h, stride, fmt, mode | CVDR_PORT_COMPRESSED, &right) != 0) {
        return false;
    }
    // A start past 32 bits (where the port's address wraps) stays past them.
    x->planes = 2;
    x->fs[1] = h.addr;
    x->bytes[1] = right.bytes[0];
    x->last[1] = start + right.bytes[0] - 1u;
    return true;
}

// Reports the memory a request buffer will occupy, for the same layouts the port set-up uses, and
// returns the number of extents written. The two must change together, or the reported range would
// no longer match what the ports touch.
uint32_t dataflow_buffer_extents(const df_priv_t *priv, const req_request_t *req, uint32_t usage,
                                 cvdr_extent_t *ext)
{
    const uint32_t cam = req->cam_id;
    const stream_cfg_t *sc = &priv->stream_cfg[cam][usage];
    const df_sensor_info_t *si = &priv->sensor_info[cam];
    const uint32_t addr = req->buffers[usage];
    // Starts from the stream's declared size with two-byte expansion; the raw cases below adjust
    // it.
    cvdr_port_req_t r = {0, sc->width, sc->height, sc->width, addr, 1};
    const bool t_zsl = (priv->type == DF_T2 || priv->type == DF_T3) && !df_req_is_reprocess(req);
    uint32_t n = 0;
    switch (usage) {
    case BO_YUV_PRE:
    case BO_YUV_VID:
    case BO_YUV_RSV:
        // A layout the port code rejects leaves n at 0, which leads to the plain estimate at the
        // end instead of an error.
        n = cvdr_port_extent(&r, 0, sc->format, 0, &ext[0]) == 0 ? 1u : 0u;
        break;
    case BO_YUV_CAP:
        n = cvdr_port_extent(&r, capture_stride(priv, cam), sc->format, 0, &ext[0]) == 0 ? 1u : 0u;
        break;
    case BO_RAW_ZSL:
        // For DF_T2 and DF_T3 this stream bypasses the port helpers, so its range is the flat size
        // t_zsl_port writes. Other types continue into the raw case.
        if (t_zsl) {
            flat_extent(addr, t_zsl_bytes(sc), &ext[0]);
            return 1;
        }
        /* fall through */
    case BI_RAW_YUV:
    case BO_RAW_SEN: {
        // Raw ports take their size from the sensor's frame (the dump) or a
        // crop of it, whatever size the stream declares.
        if (usage == BO_RAW_SEN || r.width < si->width) {
            // The size only grows for ZSL and raw input: a stream declared 3840 wide on a 4000
            // wide sensor is counted as 4000, while a wider one keeps its width. The sensor dump
            // takes the sensor size outright.
            r.width = si->width;
        }
        if (usage == BO_RAW_SEN || r.height < si->height) {
            r.height = si->height;
        }
        // The dump's port is set up with the stream's format as it stands, so the extent uses it
        // unchanged; other raw buffers go through the depth fallback.
        const uint32_t fmt = usage == BO_RAW_SEN ? sc->format : raw_code(sc, si);
        uint32_t stride = 0;
        if (usage == BI_RAW_YUV && priv->type == DF_T2) {
            // DF_T2's stripes read the raw input two bytes a pixel, the right
            // stripe starting that far into the line.
            r.pix_expan = 1;
        } else {
            raw_layout(fmt, r.width, &stride, &r.pix_expan);
        }
        const uint32_t mode = usage == BI_RAW_YUV ? CVDR_PORT_READ : 0u;
        // Through the compressor the ports take the same line layout, and
        // only the compressor's stream.
        if (raw_compressed(priv, req, usage) && compressed_extent(priv, req, &r, stride, fmt, mode, &ext[0])) {
            n = 1;
        } else {
            // Taken both for uncompressed raw and when the compressed layout is refused. It writes
            // ext[0] again, so a partly filled compressed result does not remain.
            n = cvdr_port_extent(&r, stride, fmt, mode, &ext[0]) == 0 ? 1u : 0u;
        }
        break;
    }
    case BO_DEP_D2:
        // The size follows from the fixed frame the depth port writes, not from the stream's
        // declared height.
        flat_extent(addr, depth_narrow(sc) ? DEPTH_NARROW_BYTES : DEPTH_WIDE_BYTES, &ext[0]);
        return 1;
    case BI_YUV_JPG:
    case BO_JPG_CAP:
        // No port of the pipeline moves them; the encoder checks the planes
        // and the output of a JPEG job itself.
        return 0;
    default:
        break;
    }
    if (n == 0u) {
        // Fallback for unlisted usages and rejected formats: the stream's stride, or its width
        // when the stride is 0, times the height. The cast keeps the product in 64 bits.
        flat_extent(addr, (uint64_t)(sc->stride != 0 ? sc->stride : sc->width) * sc->height, &ext[0]);
        n = 1;
    }
    return n;
}

// Fills the ports for the buffers the request itself names, chosen by type and by whether the
// request is a reprocess. Nothing is enabled here. The sensor dump comes last because it applies
// to every known type.
int dataflow_config_external_buffer(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const req_request_t *req = req_of(blob);
    uint32_t p = 0;
    int ret = req->cam_id < DF_CAM_NUM ? cam_id_to_pipeline(req->cam_id, priv, &p) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const uint32_t cam = req->cam_id;
    cvdr_cfg_t *cvdr = &blob->p_cfg_tab->cvdr_cfg;
    const df_size_t *s = &priv->size_info[cam];
    const df_sensor_info_t *si = &priv->sensor_info[cam];
    const stream_cfg_t *sc = priv->stream_cfg[cam];
    const bool reprocess = df_req_is_reprocess(req);
    // Bit 0 of this word selects the compressed raw path, and it must be set before this runs
    // because it changes both the port routine and the frame size.
    const bool fbc = (blob->reserved_build & 1u) != 0;
    const uint32_t raw_in = req->buffers[BI_RAW_YUV];
    const uint32_t zsl = req->buffers[BO_RAW_ZSL];
    const uint32_t cap = req->buffers[BO_YUV_CAP];
    uint32_t stride = 0, expan = 1;

    switch (priv->type) {
    case DF_S1:
    case DF_S2:
        if (reprocess) {
            raw_layout(sc[BI_RAW_YUV].format, s->cap_raw_size.width, &stride, &expan);
            // Through the compressor the frame has the front end's output size; otherwise the port
            // covers the whole capture raw frame.
            const df_dim_t in = fbc ? s->cap_fe_out_size[0] : s->cap_raw_size;
            ret = rd_raw_input(cvdr, CVDR_R1_2, in, in.width, raw_in, expan, stride, sc[BI_RAW_YUV].format, fbc, __func__);
            if (ret == 0) {
                ret = wr_yuv(cvdr, CVDR_W_CAP, s->capture_yuv, cap, capture_stride(priv, cam), &sc[BO_YUV_CAP], __func__);
            }
        } else {
            ret = ext_online_yuv(cvdr, priv, req, CVDR_W_PRE, CVDR_W_VID, __func__);
            if (ret == 0 && zsl != 0) {
                raw_layout(sc[BO_RAW_ZSL].format, s->cap_raw_size.width, &stride, &expan);
                // The same choice of size as on the reading side, so a frame written here can be
                // read back by a later reprocess in the same layout.
                const df_dim_t out = fbc ? s->cap_fe_out_size[0] : s->cap_raw_size;
                ret = wr_vp(cvdr, cvdr_w1[0], out, zsl, expan, stride, sc[BO_RAW_ZSL].format, fbc, __func__);
            }
        }
        break;
    case DF_S3:
        // The raw side of this type was filled with the internal buffers, so only the capture
        // output is left, and a request without one is valid.
        if (cap != 0) {
            ret = wr_yuv(cvdr, CVDR_W_CAP, s->capture_yuv, cap, capture_stride(priv, cam), &sc[BO_YUV_CAP], __func__);
        }
        break;
    case DF_M1:
        if (reprocess) {
            // A reprocess call handles one half of the frame, 0 for left and 1 for right. Other
            // values are refused because the half picks the sizes and offsets below.
            if (blob->right_half > 1) {
                ISP_LOGE(DF_TAG, "the stage of blob is invalid!\n");
                return -1;
            }
            const bool right = blob->right_half == 1;
            const df_dim_t zsl_sz = {sc[BO_RAW_ZSL].width, sc[BO_RAW_ZSL].height};
            // The raw input is read in its own stream's depth, the one its
            // stride and half offsets are computed in.
            const uint32_t depth = raw_code(&sc[BI_RAW_YUV], si);
            raw_layout(depth, s->cap_raw_size.width, &stride, &expan);
            if (fbc) {
                const df_dim_t in = s->cap_fe_out_size[right ? 1 : 0];
                // The right half is a separate compressed stream, width x height bytes behind the
                // left. The offset uses the ZSL stream's size because that is how the online
                // branch places the half when it writes it.
                const uint32_t a = right ? raw_in + zsl_sz.width * zsl_sz.height : raw_in;
                ret = rd_raw_input(cvdr, CVDR_R1_2, in, in.width, a, expan, stride, depth, true, __func__);
            } else {
                const uint32_t line_w = right ? s->be_work_right_size.width : s->be_work_left_size.width;
                if (!right) {
                    ISP_LOGD(DF_TAG, "left linesize = %d\n", (int)line_w);
                }
                // The right half starts where its columns start in the full raw line.
                const uint32_t skip = s->cap_raw_size.width - s->be_work_right_size.width;
                // With a 4000 wide frame and a right half of 2064, the right half starts at column
                // 1936: 2904 bytes in when packed at 12 bits, 3872 bytes in at two bytes a pixel.
                const uint32_t a = !right ? raw_in
                                   : g_flag[DF_FLAG_STD_RAW] != 0 ? raw_in + std_raw_bytes(depth, skip)
                                                                  : raw_in + 2u * skip;
                ret = rd_raw_input(cvdr, CVDR_R1_2, s->cap_raw_size, line_w, a, expan, stride, depth, false, __func__);
            }
            if (ret == 0) {
                // The output halves share one capture frame. The right half is offset by the
                // left's output width, one byte per pixel, and both use the full size and stride
                // so that their lines join.
                const uint32_t a = right ? cap + s->be_out_left_size.width : cap;
                ret = wr_yuv(cvdr, CVDR_W_CAP, s->capture_yuv, a, capture_stride(priv, cam), &sc[BO_YUV_CAP], __func__);
            }
        } else {
            ret = ext_online_yuv(cvdr, priv, req, CVDR_W_PRE, CVDR_W_VID, __func__);
            if (ret == 0 && zsl != 0) {
                const uint32_t fmt = sc[BO_RAW_ZSL].format;
                const uint32_t depth = raw_code(&sc[BO_RAW_ZSL], si);
                raw_layout(depth, s->cap_raw_size.width, &stride, &expan);
                if (fbc) {
                    // The second compressed stream starts width x height bytes in, the position
                    // the reprocess branch and compressed_extent also assume.
                    const uint32_t second = zsl + sc[BO_RAW_ZSL].width * sc[BO_RAW_ZSL].height;
                    ret = wr_vp(cvdr, cvdr_w1[0], s->cap_fe_out_size[0], zsl, expan, stride, fmt, true, __func__);
                    if (ret == 0) {
                        ret = wr_vp(cvdr, cvdr_w1[1], s->cap_fe_out_size[1], second, expan, stride, fmt, true, __func__);
                    }
                } else {
                    const uint32_t w0 = s->cap_fe_out_size[0].width;
                    // Uncompressed halves share each line, so the offset is the left half's width
                    // in bytes. For 2048 columns at 10 bits that is 2560 packed, or 4096 at two
                    // bytes a pixel.
                    const uint32_t second = g_flag[DF_FLAG_STD_RAW] != 0 ? zsl + std_raw_bytes(depth, w0)
                                                                         : zsl + 2u * w0;
                    ret = wr_vp(cvdr, cvdr_w1[0], s->cap_raw_size, zsl, expan, stride, fmt, false, __func__);
                    if (ret == 0) {
                        ret = wr_vp(cvdr, cvdr_w1[1], s->cap_raw_size, second, expan, stride, fmt, false, __func__);
                    }
                }
            }
        }
        break;
    case DF_D1:
        if (reprocess) {
            raw_layout(sc[BI_RAW_YUV].format, s->cap_raw_size.width, &stride, &expan);
            ret = rd_raw_input(cvdr, cvdr_r1[p], s->cap_raw_size, s->cap_raw_size.width, raw_in, expan, stride,
                        sc[BI_RAW_YUV].format, false, __func__);
            if (ret == 0) {
                // The capture takes the port pair that carries video in an online request; a
                // reprocess has no video output, so the pair is free.
                ret = wr_yuv(cvdr, cvdr_w4[2 * p], s->capture_yuv, cap, capture_stride(priv, cam), &sc[BO_YUV_CAP], __func__);
            }
        } else {
            ret = ext_online_yuv(cvdr, priv, req, cvdr_w5[2 * p], cvdr_w4[2 * p], __func__);
            if (ret == 0 && zsl != 0) {
                raw_layout(sc[BO_RAW_ZSL].format, s->cap_raw_size.width, &stride, &expan);
                ret = wr_vp(cvdr, cvdr_w1[p], s->cap_raw_size, zsl, expan, stride, sc[BO_RAW_ZSL].format, false, __func__);
            }
        }
        // Placed after both branches, so a depth buffer is served in a reprocess as well as
        // online. Without a depth channel the port stays unfilled and the request still succeeds.
        if (ret == 0 && cam == 0 && has(req, BO_DEP_D2)) {
            int port = find_outport_by_datatype(DMA_DATA_TYPE_DEPTH);
            if (port >= 0) {
                const bool narrow = depth_narrow(&sc[BO_DEP_D2]);
                wr_port_direct(cvdr, (uint32_t)port, PIX_FMT_D32, req->buffers[BO_DEP_D2],
                               narrow ? DEPTH_NARROW_BYTES : DEPTH_WIDE_BYTES,
                               narrow ? DEPTH_NARROW_STRIDE : DEPTH_WIDE_STRIDE);
            }
        }
        break;
    case DF_T2:
        if (reprocess && zsl == 0) {
            const stream_cfg_t &c = sc[BO_YUV_CAP];
            const df_dim_t cs = {c.width, c.height};
            // Both output stripes get the full capture size and the stream's own stride; the right
            // one starts be_out_w[0] bytes further on, so the two meet inside each line.
            ret = wr_yuv(cvdr, CVDR_W_T2_LEFT, cs, cap, c.stride, &c, __func__);
            if (ret == 0) {
                ret = wr_yuv(cvdr, CVDR_W_CAP, cs, cap + priv->be_out_w[0], c.stride, &c, __func__);
            }
            // Read as DF_T2 writes its raw, two bytes a pixel, whatever the
            // standard-raw switch says: the right stripe's start is counted in
            // those bytes, and a packed line would have it read from the
            // wrong column.
            const uint32_t right = raw_in + 2u * (priv->fe_in_w[0] - T2_STRIPE_OVERLAP);
            const uint32_t depth = raw_code(&sc[BI_RAW_YUV], si);
            if (ret == 0) {
                ret = rd_raw_input(cvdr, cvdr_r10[0], s->cap_raw_size, priv->fe_in_w[0], raw_in, 1, 0, depth, false, __func__);
            }
            if (ret == 0) {
                // The right stripe overlaps the left by 128 columns. With fe_in_w[0] at 2064 it
                // starts at column 1936, which is 3872 bytes into the line.
                ret = rd_raw_input(cvdr, cvdr_r10[1], s->cap_raw_size, priv->fe_in_w[1], right, 1, 0, depth, false, __func__);
            }
            ISP_LOGD(DF_TAG, "config read left raw addr = 0x%x, right addr = 0x%x\n", raw_in, right);
        } else if (zsl != 0) {
            // A ZSL buffer takes precedence even in a reprocess: only its port is filled then, and
            // dataflow_set_be_port makes the same choice.
            t_zsl_port(cvdr, cvdr_w2[0], req, &sc[BO_RAW_ZSL]);
        }
        break;
    case DF_T3:
        if (reprocess && zsl == 0) {
            ret = wr_yuv(cvdr, cvdr_w4[2 * p], s->capture_yuv, cap, capture_stride(priv, cam), &sc[BO_YUV_CAP], __func__);
            if (ret == 0) {
                // This type reads the full sensor frame in one piece, so it uses the sensor's size
                // rather than the capture crop.
                const df_dim_t sensor = {si->width, si->height};
                const uint32_t depth = raw_code(&sc[BI_RAW_YUV], si);
                raw_layout(depth, si->width, &stride, &expan);
                ret = rd_raw_input(cvdr, cvdr_r10[p], sensor, si->width, raw_in, expan, stride, depth, false, __func__);
            }
        } else if (zsl != 0) {
            t_zsl_port(cvdr, cvdr_w2[p], req, &sc[BO_RAW_ZSL]);
        }
        break;
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
    if (ret != 0) {
        return ret;
    }
    return dataflow_config_sensor_raw(cvdr, priv, req);
}

int dataflow_config_sensor_raw(cvdr_cfg_t *cvdr, df_priv_t *priv, const req_request_t *req)
{
    if (cvdr == nullptr || priv == nullptr || req == nullptr || req->cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // No dump requested is the normal case and counts as success.
    if (!has(req, BO_RAW_SEN)) {
        return 0;
    }
    uint32_t id = 0;
    // The port depends on the type and camera. dataflow_set_fe_port asks for the same number when
    // it enables the port, so filling and enabling agree.
    int ret = dataflow_get_sensor_raw_id(priv, req->cam_id, &id);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "dataflow_get_sensor_raw_id(p_df_priv, cam_id, &sensor_raw_cvdr_id)");
        return ret;
    }
    const df_sensor_info_t *si = &priv->sensor_info[req->cam_id];
    const stream_cfg_t &sc = priv->stream_cfg[req->cam_id][BO_RAW_SEN];
    uint32_t stride = 0, expan = 1;
    raw_layout(sc.format, si->width, &stride, &expan);
    ret = wr_vp(cvdr, id, df_dim_t{si->width, si->height}, req->buffers[BO_RAW_SEN], expan, stride, sc.format, false, __func__);
    if (ret != 0) {
        return ret;
    }
    ISP_LOGD(DF_TAG, "dump sensor raw buffer(0x%x), width(%dght(%d).\n\n", req->buffers[BO_RAW_SEN], (int)si->width,
             (int)si->height);
    return 0;
}

// ---- history ports ---------------------------------------------------------------------------------------
static uint32_t ceil_div(uint32_t a, uint32_t b)
{
    // Rounds up: a line of 2002 bytes needs 126 words of 16, where plain division would give 125.
    // The divisor must not be 0.
    return (a + b - 1u) / b;
}

// Fills the read and write ports of the temporal history from two buffers that swap roles on every
// frame. It takes its size from the blob, which must be set before, and leaves both ports off for
// dataflow_set_tnr_port to decide.
int dataflow_config_cvdr_vp_for_tnr(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const uint32_t w = blob->prev_be_work_size.width;
    const uint32_t h = blob->prev_be_work_size.height;
    // A back end without the history block (DF_D1's second camera) has no
    // TNR size: it gets no history ports.
    if (!df_req_has_prev_or_vid(req_of(blob)) || w == 0 || h == 0) {
        return 0;
    }
    // Frame 4 reads buffer 0 and writes buffer 1, frame 5 reads buffer 1 and writes buffer 0. Each
    // frame thus reads what the previous one wrote, provided sequence numbers follow one another.
    const uint32_t even = (blob->seq_num & 1u) == 0;
    const uint32_t rd_fs = block_da(priv->tnr_buf[even ? 0 : 1]);
    const uint32_t wr_fs = block_da(priv->tnr_buf[even ? 1 : 0]);
    ISP_LOGD(DF_TAG, "tnr buffer 0 = %p, buffer 1 = %p\n", priv->tnr_buf[0] != nullptr ? priv->tnr_buf[0]->addr : nullptr,
             priv->tnr_buf[1] != nullptr ? priv->tnr_buf[1]->addr : nullptr);
    cvdr_cfg_t *cvdr = &blob->p_cfg_tab->cvdr_cfg;
    cvdr_vp_rd_cfg_t *rd = &cvdr->vp_rd_cfg[CVDR_R3_1];
    cvdr_vp_wr_cfg_t *wr = &cvdr->vp_wr_cfg[CVDR_W7_1];
    rd->to_use = 0;
    rd->id = CVDR_R3_1;
    // The read address is stored for the compressed case too, because dataflow_set_tnr_port builds
    // the read descriptor from it later.
    rd->fs = rd_fs;
    wr->to_use = 0;
    wr->id = CVDR_W7_1;
    wr->fs = wr_fs;
    if (g_flag[FLAG_FBCD_YUV] == 0) {
        // Two bytes a pixel in 16-byte words less one: 1920 pixels are 3840 bytes, 240 words, so
        // the stride is 239.
        const uint32_t stride = ceil_div(2u * w, 16u) - 1u;
        rd->fmt.pix_fmt = PIX_FMT_TNR;
        rd->fmt.pix_expan = 0;
        rd->fmt.allocated_du = RD_DU_TNR;
        rd->fmt.access_limiter = CVDR_LIMITER_FULL;
        rd->fmt.last_page = (2u * w * h + rd_fs) >> CVDR_PAGE_SHIFT;
        // Line and frame sizes are stored less one, so a 1920 x 1080 frame gives 1919 and 1079.
        // The early return for a zero size also keeps these from wrapping.
        rd->fmt.line_size = w - 1u;
        rd->fmt.frame_size = h - 1u;
        rd->fmt.hblank = 0;
        rd->fmt.vblank = 0;
        rd->fmt.line_stride = stride;
        rd->fmt.line_wrap = CVDR_LINE_WRAP;
        wr->fmt.pix_fmt = PIX_FMT_TNR;
        wr->fmt.pix_expan = 0;
        wr->fmt.access_limiter = CVDR_LIMITER_FULL;
        wr->fmt.last_page = (2u * w * h + wr_fs) >> CVDR_PAGE_SHIFT;
        wr->fmt.line_stride = (uint16_t)stride;
        wr->fmt.line_wrap = CVDR_LINE_WRAP;
        return 0;
    }
    // Only the write descriptor can be made now. The read one depends on the compressed stream
    // size and is completed in dataflow_set_tnr_port.
    return cvdr_fmt_desc_fbcyuv(DF_2PF8, w, h, wr_fs, g_isp_clk, &wr->fmt);
}

// ---- port switches ---------------------------------------------------------------------------------------
static void wr_on(cfg_tab_t *t, uint32_t port)
{
    // Sets the flag and nothing else; the address and format must already have been filled for
    // this request, or the port would run on whatever the entry held before.
    t->cvdr_cfg.vp_wr_cfg[port].to_use = 1;
}

static void rd_on(cfg_tab_t *t, uint32_t port)
{
    t->cvdr_cfg.vp_rd_cfg[port].to_use = 1;
}

static void pdaf_port_on(const dataflow_blob_t *blob, const df_priv_t *priv)
{
    const req_request_t *req = req_of(blob);
    if (priv->pdaf_enable[req->cam_id] == 0 || df_req_is_reprocess(req)) {
        return;
    }
    // The lookup is repeated instead of stored, and gives the same port pdaf_entry filled as long
    // as the channel set-up has not changed in between.
    int port = find_outport_by_datatype(DMA_DATA_TYPE_PDAF);
    if (port >= 0) {
        wr_on(blob->p_cfg_tab, (uint32_t)port);
    }
}

// The camera's pipe, for the port switch `func`.
static int pipe_of(const dataflow_blob_t *blob, const df_priv_t *priv, uint32_t *p, const char *func)
{
    const uint32_t cam = req_of(blob)->cam_id;
    int ret = cam < DF_CAM_NUM ? cam_id_to_pipeline(cam, priv, p) : -1;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, func, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
    }
    return ret;
}

// Enables the front end's write ports after both buffer set-up functions have filled them. Its
// conditions mirror theirs case by case, so a change in one place needs the same change in the
// other.
int dataflow_set_fe_port(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t p = 0;
    int ret = pipe_of(blob, priv, &p, __func__);
    if (ret != 0) {
        return ret;
    }
    const req_request_t *req = req_of(blob);
    cfg_tab_t *t = blob->p_cfg_tab;
    const df_size_t *s = &priv->size_info[req->cam_id];
    const bool online = df_req_has_prev_or_vid(req);
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
        if (online) {
            wr_on(t, cvdr_w2[0]);
            wr_on(t, cvdr_w11[0]);
        }
        pdaf_port_on(blob, priv);
        break;
    case DF_S3:
        wr_on(t, cvdr_w1[0]);
        break;
    case DF_M1:
        if (online) {
            for (uint32_t i = 0; i < 2; i++) {
                // A half whose scaler crop is practically empty writes no preview raw, so its port
                // stays off. The float is compared with a small threshold instead of 0. Statistics
                // are enabled for both halves regardless.
                if (s->fe_bas_crop_region[i].w >= 0.001f) {
                    wr_on(t, cvdr_w2[i]);
                }
                wr_on(t, cvdr_w11[i]);
            }
        }
        if (has(req, BO_RAW_ZSL)) {
            for (uint32_t i = 0; i < 2; i++) {
                // The capture raw depends on the first crop instead, because that raw is taken
                // before the scaler's region applies. A half with zero width gets no port.
                if (s->fe_crop1_region[i].w != 0) {
                    wr_on(t, cvdr_w1[i]);
                }
            }
        }
        pdaf_port_on(blob, priv);
        break;
    case DF_D1: {
        // The statistics and depth-metadata ports are filled only for a
        // preview, video or ZSL request; a port switched on unfilled would
        // write at address 0.
        const bool stats = online || has(req, BO_RAW_ZSL);
        if (stats) {
            wr_on(t, cvdr_w11[p]);
        }
        if (online) {
            wr_on(t, cvdr_w2[p]);
        }
        if (req->cam_id == 0 && has(req, BO_DEP_D2)) {
            // The depth port writes the request's own buffer; the metadata
            // port goes with the statistics.
            const int meta = find_outport_by_datatype(DMA_DATA_TYPE_METADATA);
            if (stats && meta >= 0) {
                wr_on(t, (uint32_t)meta);
            }
            const int depth = find_outport_by_datatype(DMA_DATA_TYPE_DEPTH);
            if (depth >= 0) {
                wr_on(t, (uint32_t)depth);
            }
        }
        break;
    }
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
    case DF_T2:
    case DF_T3:
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        return -1;
    }
    // Common to all known types, since the dump's port was filled outside the type switch as well.
    if (has(req, BO_RAW_SEN)) {
        uint32_t id = 0;
        ret = dataflow_get_sensor_raw_id(priv, req->cam_id, &id);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "dataflow_get_sensor_raw_id(p_df_priv, cam_id, &sensor_raw_cvdr_id)");
            return ret;
        }
        wr_on(t, id);
    }
    return 0;
}

// A YUV output port, with its chroma port when the stream has two planes.
static void yuv_on(cfg_tab_t *t, uint32_t port, const stream_cfg_t *sc)
{
    // The chroma port is the next number after the luma port, which holds only when callers pass
    // the first port of a pair.
    wr_on(t, port);
    if (two_plane(sc->format) != 0) {
        wr_on(t, port + 1u);
    }
}

static int tnr_step(dataflow_blob_t *blob)
{
    int ret = dataflow_set_tnr_port(blob, blob->p_cfg_tab);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_set_be_port", "dataflow_set_tnr_port(p_blob, p_blob->p_cfg_tab)");
    }
    return ret;
}

// Enables the output ports and the raw read ports that feed the back end. For DF_S1, DF_S2, DF_M1
// and DF_D1 an online request ends with the history step, whose result becomes the return value.
int dataflow_set_be_port(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t p = 0;
    int ret = pipe_of(blob, priv, &p, __func__);
    if (ret != 0) {
        return ret;
    }
    const req_request_t *req = req_of(blob);
    cfg_tab_t *t = blob->p_cfg_tab;
    const stream_cfg_t *sc = priv->stream_cfg[req->cam_id];
    const bool reprocess = df_req_is_reprocess(req);
    const bool online = df_req_has_prev_or_vid(req);
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_M1:
        if (reprocess) {
            yuv_on(t, CVDR_W_CAP, &sc[BO_YUV_CAP]);
            rd_on(t, CVDR_R1_2);
        } else if (online) {
            if (has(req, BO_YUV_PRE)) {
                yuv_on(t, CVDR_W_PRE, &sc[BO_YUV_PRE]);
            }
            if (has(req, BO_YUV_VID)) {
                yuv_on(t, CVDR_W_VID, &sc[BO_YUV_VID]);
            }
            // One read port is enough for DF_M1 too, because both halves were written into one
            // continuous frame.
            rd_on(t, cvdr_r1[0]);
            return tnr_step(blob);
        }
        break;
    case DF_S3:
        // The capture ports only when there is a capture buffer to write.
        if (has(req, BO_YUV_CAP)) {
            // Both capture ports are enabled without looking at the stream's format, unlike the
            // other types, which go through yuv_on.
            wr_on(t, CVDR_W_CAP);
            wr_on(t, CVDR_W_CAP + 1u);
        }
        rd_on(t, CVDR_R1_2);
        break;
    case DF_D1:
        if (reprocess) {
            yuv_on(t, cvdr_w4[2 * p], &sc[BO_YUV_CAP]);
            rd_on(t, cvdr_r1[p]);
            // Sets the first three words of back end 0's TNR entry, where the online path through
            // dataflow_set_tnr_port sets just two. Entry 0 is used whichever pipe the camera has.
            for (uint32_t i = 0; i < 3; i++) {
                reinterpret_cast<uint32_t *>(&t->be_cfg[0].tnr_cfg)[i] = 1;
            }
        } else if (online) {
            if (has(req, BO_YUV_PRE)) {
                yuv_on(t, cvdr_w5[2 * p], &sc[BO_YUV_PRE]);
            }
            if (has(req, BO_YUV_VID)) {
                yuv_on(t, cvdr_w4[2 * p], &sc[BO_YUV_VID]);
            }
            rd_on(t, cvdr_r1[p]);
            return tnr_step(blob);
        }
        break;
    // DF_T2, DF_T3: the ports the request buffers filled. A reprocess that
    // also names a ZSL buffer had only its ZSL port filled.
    case DF_T2:
        if (reprocess && !has(req, BO_RAW_ZSL)) {
            yuv_on(t, CVDR_W_T2_LEFT, &sc[BO_YUV_CAP]);
            yuv_on(t, CVDR_W_CAP, &sc[BO_YUV_CAP]);
            rd_on(t, cvdr_r10[0]);
            rd_on(t, cvdr_r10[1]);
        } else if (has(req, BO_RAW_ZSL)) {
            wr_on(t, cvdr_w2[0]);
        }
        break;
    case DF_T3:
        if (reprocess && !has(req, BO_RAW_ZSL)) {
            yuv_on(t, cvdr_w4[2 * p], &sc[BO_YUV_CAP]);
            rd_on(t, cvdr_r10[p]);
        } else if (has(req, BO_RAW_ZSL)) {
            wr_on(t, cvdr_w2[p]);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Decides per frame whether the history may be read, and enables its ports. It relies on
// dataflow_config_cvdr_vp_for_tnr having filled both, and updates the size shared by later frames.
int dataflow_set_tnr_port(dataflow_blob_t *blob, cfg_tab_t *cfg)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || cfg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    ISP_LOGD(DF_TAG, "dataflow_set_tnr_port\n");
    const df_dim_t now = blob->prev_be_work_size;
    ISP_LOGD(DF_TAG, "tnr_size,previous:{%d,%d},new:{%d,%d}\n", (int)priv->tnr_prev_size.width,
             (int)priv->tnr_prev_size.height, (int)now.width, (int)now.height);
    // Without a TNR size the blob has no history ports, and the decision of
    // the camera that has them must not see its size change.
    if (g_flag[DF_FLAG_TNR] == 0 || now.width == 0 || now.height == 0) {
        return 0;
    }
    uint32_t *tnr = reinterpret_cast<uint32_t *>(&cfg->be_cfg[0].tnr_cfg);
    tnr[0] = 1;
    tnr[1] = 1;
    const bool compressed = g_flag[FLAG_FBCD_YUV] != 0;
    // History is read from sequence number 2 on, and only if its size matches. Going from 1920 x
    // 1080 to 1280 x 720 turns reading off for one frame; the new size is stored below, so the
    // next frame can read again.
    if (blob->seq_num < 2 || now.width != priv->tnr_prev_size.width || now.height != priv->tnr_prev_size.height) {
        ISP_LOGD(DF_TAG, "TNR IS DISABLED\n");
        cfg->fbdyuv_cfg.bypass.bypass = 1;
    } else {
        ISP_LOGD(DF_TAG, "TNR IS ENABLEED\n");
        rd_on(cfg, CVDR_R3_1);
        blob->tnr_port = 1;
        if (compressed) {
            cfg->fbdyuv_cfg.bypass.bypass = 0;
            cfg->fbdyuv_cfg.config.cfg[1] = priv->fbcdyuv_stream_size;
            cvdr_vp_rd_cfg_t *rd = &cfg->cvdr_cfg.vp_rd_cfg[CVDR_R3_1];
            // Uses the address left in the read port by the earlier set-up, so that step must come
            // first. On failure the function returns before storing the new size.
            int ret = cvdr_fmt_desc_fbdyuv(priv->fbcdyuv_stream_size, rd->fs, g_isp_clk, 0, &rd->fmt);
            if (ret != 0) {
                ISP_LOG_FAILED(DF_TAG, "cvdr_fmt_desc_fbdyuv(fbcdyuv_stream_size, fs, g_isp_clk, 0, &fmt)");
                return ret;
            }
        }
    }
    // The history is written even when it is not read. Otherwise the frame after a start or a size
    // change would have nothing valid to read.
    wr_on(cfg, CVDR_W7_1);
    if (compressed) {
        blob->fbcdyuv_size = 1;
        cfg->fbcyuv_cfg.bypass.bypass = 0;
    }
    // Stored only once all steps have succeeded, and not at all when the feature is off or the
    // blob has no history size.
    priv->tnr_prev_size = now;
    return 0;
}

// Final word on the ZSL raw ports. It must run after dataflow_set_fe_port, which would otherwise
// turn DF_M1's ports back on after they are switched off here.
int dataflow_set_fe_raw_to_use(dataflow_blob_t *blob)
{
    df_priv_t *priv = priv_of();
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t p = 0;
    int ret = pipe_of(blob, priv, &p, __func__);
    if (ret != 0) {
        return ret;
    }
    const req_request_t *req = req_of(blob);
    const uint32_t type = priv->type;
    if ((type != DF_S1 && type != DF_S2 && type != DF_M1 && type != DF_D1) || !has(req, BO_RAW_ZSL)) {
        return 0;
    }
    cvdr_cfg_t *cvdr = &blob->p_cfg_tab->cvdr_cfg;
    df_segment_t *fe = &blob->segment[DF_SEG_FE];
    if (priv->raw_invalid[p] != 0) {
        cvdr->vp_wr_cfg[cvdr_w1[p]].to_use = 0;
        blob->raw_invalid = 1;
        // A port that is off raises no start or end of frame, so its events are taken out of the
        // segment's masks along with it; left in, they would stand for events that do not come.
        const uint32_t drop = p == 0 ? (EV_W1_1_SOF | EV_W1_1_EOF) : (EV_W1_2_SOF | EV_W1_2_EOF);
        fe->sof_mask &= ~drop;
        fe->eof_mask &= ~drop;
        // DF_M1 writes its raw through two ports, so the second half's port and events are dropped
        // together with the first. The bound check keeps the second index within the pipes.
        if (type == DF_M1 && p + 1u < DF_PIPE_NUM) {
            cvdr->vp_wr_cfg[cvdr_w1[p + 1u]].to_use = 0;
            fe->sof_mask &= ~(EV_W1_2_SOF | EV_W1_2_EOF);
            fe->eof_mask &= ~(EV_W1_2_SOF | EV_W1_2_EOF);
        }
    } else if (type != DF_M1) {
        // The other types get their ZSL port enabled here and not in dataflow_set_fe_port. DF_M1
        // is left out because its ports were already chosen there, half by half.
        cvdr->vp_wr_cfg[cvdr_w1[p]].to_use = 1;
    }
    return 0;
}

// ---- compression entries ---------------------------------------------------------------------------------
typedef int (*fbcraw_do_fn)(isp_block_dev *, fbcraw_cfg_t *);

static int fbcraw_apply(isp_block_dev *dev, fbcraw_cfg_t *entry)
{
    const fbcraw_ops *ops = dev != nullptr ? static_cast<const fbcraw_ops *>(dev->ops) : nullptr;
    // A missing device, operation table or function gives 1, so the caller treats an absent driver
    // as a failed configuration.
    return ops != nullptr && ops->do_config != nullptr ? ops->do_config(dev, entry) : 1;
}

int dataflow_config_fbcraw(dataflow_blob_t *blob, df_priv_t *priv)
{
    if (blob == nullptr || priv == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    const req_request_t *req = req_of(blob);
    const bool sen = has(req, BO_RAW_SEN);
    if (priv->type == DF_D1) {
        // DF_D1 selects a single source below, either the sensor dump or the front end's raw, so a
        // request for both is refused. It is allowed when the front end's raw is marked invalid,
        // since it is not written then.
        if (sen && has(req, BO_RAW_ZSL) && priv->raw_invalid[0] == 0) {
            ISP_LOGE(DF_TAG, "can not save sensor raw and fe raw concurrently\n");
            return -1;
        }
        const uint32_t path = req->cam_id == 0 ? 1u : 2u;
        int ret = vpm_select(3, sen ? 6u : 7u, path);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "vpm_select(3, from_port, path)");
            return ret;
        }
    }
    hw_modules_t *h = get_hardware_modules();
    // Every pipe's entry goes to its driver, whether the request uses it or not. The loop stops at
    // the first failure and leaves the earlier units configured.
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        if (fbcraw_apply(h != nullptr ? h->fbcraw_dev[i] : nullptr, &blob->p_cfg_tab->fbcraw_cfg[i]) != 0) {
            ISP_LOGE(DF_TAG, "fbcraw_dev do_config is failed\n");
            return -1;
        }
    }
    return 0;
}

int dataflow_config_fbdraw(dataflow_blob_t *blob)
{
    if (blob == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    hw_modules_t *h = get_hardware_modules();
    isp_block_dev *dev = h != nullptr ? h->fbdraw_dev[PIPE_2] : nullptr;
    const fbdraw_ops *ops = dev != nullptr ? static_cast<const fbdraw_ops *>(dev->ops) : nullptr;
    // The tests run left to right, so the driver is called only when its table and function exist.
    // Only PIPE_2 has its raw decompressor configured here.
    if (ops == nullptr || ops->do_config == nullptr || ops->do_config(dev, &blob->p_cfg_tab->fbdraw_cfg[PIPE_2]) != 0) {
        ISP_LOGE(DF_TAG, "fbcraw_dev do_config is failed\n");
        return -1;
    }
    return 0;
}

int dataflow_config_fbcyuv(dataflow_blob_t *blob)
{
    if (blob == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    hw_modules_t *h = get_hardware_modules();
    isp_block_dev *dev = h != nullptr ? h->fbcyuv_dev : nullptr;
    const fbcyuv_ops *ops = dev != nullptr ? static_cast<const fbcyuv_ops *>(dev->ops) : nullptr;
    // A missing driver is reported in the same way as a driver that fails: an error is logged and
    // -1 returned.
    if (ops == nullptr || ops->do_config == nullptr || ops->do_config(dev, &blob->p_cfg_tab->fbcyuv_cfg) != 0) {
        ISP_LOGE(DF_TAG, "fbcyuv_dev do_config is failed\n");
        return -1;
    }
    return 0;
}

int dataflow_config_fbdyuv(dataflow_blob_t *blob)
{
    if (blob == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    hw_modules_t *h = get_hardware_modules();
    isp_block_dev *dev = h != nullptr ? h->fbdyuv_dev : nullptr;
    const fbdyuv_ops *ops = dev != nullptr ? static_cast<const fbdyuv_ops *>(dev->ops) : nullptr;
    if (ops == nullptr || ops->do_config == nullptr || ops->do_config(dev, &blob->p_cfg_tab->fbdyuv_cfg) != 0) {
        ISP_LOGE(DF_TAG, "fbdyuv_dev do_config is failed\n");
        return -1;
    }
    return 0;
}

int dataflow_config_fbcdyuv(dataflow_blob_t *blob, uint32_t be_pipe)
{
    if (blob == nullptr || blob->p_cfg_tab == nullptr) {
        ISP_LOGE(DF_TAG, "input p_blob invalid\n");
        return -1;
    }
    // The history compressor and decompressor serve back end 0, so other back ends succeed without
    // touching them.
    if (be_pipe != 0) {
        return 0;
    }
    int ret = dataflow_config_fbcyuv(blob);
    // The decompressor is configured only after the compressor succeeded, and the first error code
    // is passed on.
    return ret != 0 ? ret : dataflow_config_fbdyuv(blob);
}

// ---- table resets --------------------------------------------------------------------------------------
int clear_front_end_table(cfg_tab_fe_t *fe)
{
    if (fe == nullptr) {
        return -1;
    }
    cfg_tab_fe_reset(fe);
    return 0;
}

int clear_back_end_table(cfg_tab_be_t *be)
{
    if (be == nullptr) {
        return -1;
    }
    cfg_tab_be_reset(be);
    return 0;
}

// Clears the use flags of the router's entries and nothing else. Addresses and formats keep their
// old values, which is harmless only while a port is filled again before it is switched on.
int clear_config_table_cvdr(cvdr_cfg_t *cvdr)
{
    if (cvdr == nullptr) {
        return -1;
    }
    cvdr->global.to_use = 0;
    for (cvdr_vp_wr_cfg_t &e : cvdr->vp_wr_cfg) {
        e.to_use = 0;
    }
    for (cvdr_vp_rd_cfg_t &e : cvdr->vp_rd_cfg) {
        e.to_use = 0;
    }
    for (cvdr_nr_rd_cfg_t &e : cvdr->nr_rd_cfg) {
        e.to_use = 0;
    }
    return 0;
}

// Works on any entry with a use flag of its own and flags in its bypass and config parts, so the
// four kinds of compression entry share it. Other fields keep their values.
template <typename T> static void fbcd_off(T *e)
{
    e->to_use = 0;
    e->bypass.to_use = 0;
    e->config.to_use = 0;
}

// Puts a whole table into the nothing-in-use state before a request fills it. It must therefore
// run before the buffer set-up and port switches, whose flags it would erase.
int clear_config_table_dataflow(cfg_tab_t *tab)
{
    if (tab == nullptr) {
        return -1;
    }
    tab->reserved_0[0] = 0;
    tab->reserved_0[1] = 0;
    (void)clear_config_table_cvdr(&tab->cvdr_cfg);
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        cfg_tab_fe_reset(&tab->fe_cfg[i]);
        cfg_tab_be_reset(&tab->be_cfg[i]);
    }
    // Scaler entries lose only their use flag; their sizes and crops stay until they are filled
    // again.
    for (scaler_cfg_t &s : tab->scaler_cfg) {
        s.to_use = 0;
    }
    // The prescaler entry ahead of the DMA router's: its flags off, input unset.
    prescaler_cfg_t *pre = reinterpret_cast<prescaler_cfg_t *>(tab->reserved_1);
    // The entry is reached through a cast of the reserved area, so that area's size and alignment
    // must fit the prescaler structure if either one changes.
    pre->to_use = 0;
    pre->bypass_cfg.to_use = 0;
    pre->input_sel = PRESCALER_INPUT_UNSET;
    pre->crop_cfg.to_use = 0;
    for (uint32_t i = 0; i < PIPE_NUM; i++) {
        fbcd_off(&tab->fbcraw_cfg[i]);
        fbcd_off(&tab->fbdraw_cfg[i]);
    }
    fbcd_off(&tab->fbcyuv_cfg);
    fbcd_off(&tab->fbdyuv_cfg);
    tab->reserved_2[0] = 0;
    tab->reserved_2[1] = 0;
    return 0;
}
