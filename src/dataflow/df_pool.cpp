/*
 * Creates and destroys the dataflow's memory pools, and takes and returns the blocks a blob holds.
 * The table s_pools ties each pool's geometry to the place of its handle in dataflow_mp_t, and
 * creation walks that table. A block taken for a blob is recorded in the blob, and the release
 * functions return whatever is recorded and clear the record. The pools must exist before blocks
 * are taken, and blocks go back before the pools are destroyed.
 */
#include "dataflow/df_pool.h"

#include "platform/isp_log.h"

#define DF_TAG "dataflow"

// One row describes one pool. The handle is named by its offset, so a single loop can fill the
// different members of dataflow_mp_t.
struct df_pool_desc_t {
    const char *name;
    uint32_t size;
    uint32_t count;
    uint32_t align;
    size_t field;   // offset of the handle in dataflow_mp_t
};

// The last argument is a member name, which offsetof turns into a number; a row naming a member
// that does not exist fails to compile.
#define POOL(name, size, count, align, field) {name, size, count, align, offsetof(dataflow_mp_t, field)}

// In creation order.
static const df_pool_desc_t s_pools[] = {
    POOL("cfg_tab_pool", DF_CFG_TAB_BUF_SIZE, DF_CFG_TAB_BUF_NUM, 0, cfg_tab),
    POOL("update_tab_pool", DF_UPDATE_TAB_BUF_SIZE, DF_UPDATE_TAB_BUF_NUM, 0, update_tab),
    POOL("stat3a_pool", DF_STAT3A_BUF_SIZE, DF_STAT3A_BUF_NUM, DF_POOL_ALIGN_32K, stat3a),
    POOL("internal_pool", DF_INTERNAL_BUF_SIZE, DF_INTERNAL_BUF_NUM, DF_POOL_ALIGN_32K, internal),
    POOL("metadata_pool", DF_METADATA_BUF_SIZE, DF_METADATA_BUF_NUM, 0, metadata),
    POOL("pdaf_pool", DF_PDAF_BUF_SIZE, DF_PDAF_BUF_NUM, DF_POOL_ALIGN_32K, pdaf),
    POOL("depthisp_meta_pool", DF_DEPTHISP_META_BUF_SIZE, DF_DEPTHISP_META_BUF_NUM, DF_POOL_ALIGN_32K,
         depthisp_meta),
};
#define POOL_NUM (sizeof(s_pools) / sizeof(s_pools[0]))

// The offset must come from an s_pools row: the result is written as a mem_pool_t pointer without
// any further check.
static mem_pool_t **pool_slot(dataflow_mp_t *mp, size_t field)
{
    return (mem_pool_t **)(void *)((char *)mp + field);
}

// Destroys the pool and forgets it, so no pool is destroyed twice.
static void pool_destroy(mem_pool_t **slot)
{
    if (*slot != nullptr) {
        mem_pool_destroy(*slot);
        *slot = nullptr;
    }
}

// All pools or none: the first failure stops the loop and destroys those already made. If stat3a
// fails, cfg_tab and update_tab are destroyed. The slots after the failed one are expected to be
// null from before the call, so that pool_destroy skips them.
int dataflow_mp_create(void *arg)
{
    (void)arg;
    memory_manager_t *mm = memory_manager_get();
    dataflow_mp_t *mp = df_mp();
    if (mm == nullptr || mp == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    bool failed = false;
    for (const df_pool_desc_t &d : s_pools) {
        mem_pool_t **slot = pool_slot(mp, d.field);
        *slot = mem_pool_create(d.name, d.size, d.count, d.align, mm);
        if (*slot == nullptr) {
            failed = true;
            break;
        }
    }
    if (failed) {
        ISP_LOGE(DF_TAG, "mem_pool_create failed\n");
        pool_destroy(&mp->cfg_tab);
        pool_destroy(&mp->stat3a);
        pool_destroy(&mp->internal);
        pool_destroy(&mp->update_tab);
        pool_destroy(&mp->metadata);
        pool_destroy(&mp->pdaf);
        pool_destroy(&mp->depthisp_meta);
        return -1;
    }
    return 0;
}

int dataflow_mp_destroy(void)
{
    dataflow_mp_t *mp = df_mp();
    if (mp == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    pool_destroy(&mp->internal);
    pool_destroy(&mp->cfg_tab);
    pool_destroy(&mp->stat3a);
    pool_destroy(&mp->update_tab);
    pool_destroy(&mp->metadata);
    pool_destroy(&mp->pdaf);
    pool_destroy(&mp->depthisp_meta);
    return 0;
}

// Returns the block's address as a 32-bit word, or 0 on failure. The block stays recorded in the
// blob, and dataflow_release_one_intern_buf gives it back.
uint32_t dataflow_get_one_intern_buf(dataflow_blob_t *blob)
{
    dataflow_mp_t *mp = df_mp();
    if (blob == nullptr || mp == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return 0;
    }
    mem_block_t *b = mem_pool_get(mp->internal);
    if (b == nullptr) {
        ISP_LOGE(DF_TAG, "fail to alloc internal buffer!\n");
        return 0;
    }
    blob->p_buffer_block = b;
    ISP_LOGD(DF_TAG, "p_blob = %p, get internal buffer block = %p, addr = 0x%x\n", (void *)blob, (void *)b,
             (uint32_t)(uintptr_t)b->addr);
    return (uint32_t)(uintptr_t)b->addr;
}

// Clearing the slot makes a second release of the same blob do nothing.
static void put_block(mem_block_t **slot)
{
    if (*slot != nullptr) {
        mem_pool_put(*slot);
        *slot = nullptr;
    }
}

// Returns the blob's statistics, metadata, phase and depth blocks as well as the internal buffer.
void dataflow_release_one_intern_buf(dataflow_blob_t *blob)
{
    if (blob == nullptr) {
        ISP_LOGE(DF_TAG, "input param invalid!\n");
        return;
    }
    // Bit n of stat_held covers p_stat_block[n]: a value of 3 returns both blocks, and a block
    // whose bit is clear is left alone.
    if ((blob->stat_held & 1u) != 0) {
        put_block(&blob->p_stat_block[0]);
    }
    if ((blob->stat_held & 2u) != 0) {
        put_block(&blob->p_stat_block[1]);
    }
    put_block(&blob->p_buffer_block);
    if (blob->p_metadata_block != nullptr) {
        put_block(&blob->p_metadata_block);
        // Cleared with the block, because crop_from_settings tests this address before it writes
        // through it.
        blob->p_metadata_addr = nullptr;
    }
    // A PDAF block still held goes back whatever the camera's PDAF switch
    // says now: a release of the camera clears the switch while blobs that
    // took blocks under it are still queued.
    if (blob->pdaf_handed == 0) {
        put_block(&blob->p_pdaf_block);
    }
    // A nonzero handed flag means the block is no longer this blob's to return.
    if (blob->depthisp_meta_handed == 0) {
        put_block(&blob->p_depthisp_meta_block);
    }
}

void dataflow_put_internal_buffer(dataflow_blob_t *blob)
{
    df_priv_t *priv = df_priv();
    if (priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return;
    }
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_S3:
    case DF_M1:
    case DF_D1:
    case DF_T2:
    case DF_T3:
        dataflow_release_one_intern_buf(blob);
        break;
    // For these types nothing is released here, and the blob keeps its blocks.
    case DF_M2:
    case DF_M3:
    case DF_D2:
    case DF_D3:
        break;
    default:
        ISP_LOGE(DF_TAG, "dataflow type not exist\n");
        break;
    }
}

int dataflow_calc_internal_buf_size(const usecase_cfg_t *use_cfg, uint32_t *size, uint32_t *count)
{
    df_priv_t *priv = df_priv();
    if (use_cfg == nullptr || size == nullptr || count == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    switch (priv->type) {
    case DF_S1:
    case DF_S2:
    case DF_M1:
    case DF_D1:
        *size = DF_INTERNAL_BUF_SIZE;
        *count = DF_INTERNAL_BUF_NUM;
        return 0;
    case DF_S3:
    // One block of three bytes per sensor pixel: a 4000 x 3000 sensor gives 36,000,000 bytes.
    case DF_T2:
        // The sensor size of a camera id above 2 would be read past the
        // per-camera records.
        if (use_cfg->cam_id >= DF_CAM_NUM) {
            ISP_LOGE(DF_TAG, "camera id invalid!\n");
            return -1;
        }
        *size = priv->sensor_info[use_cfg->cam_id].width * priv->sensor_info[use_cfg->cam_id].height * 3u;
        *count = 1;
        return 0;
    // Succeeds without writing size or count, so the caller's values stay as they were.
    case DF_T3:
        return 0;
    default:
        return -1;
    }
}
