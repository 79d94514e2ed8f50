// Algorithm messages: what the main looper does at once, what it hands to
// the block's looper "alg_mgr_looper" through the pool, and the block's
// worker "algo_misc" that runs the block schedules once per configuration the
// hardware has taken. Each block owns its looper and its worker; both end
// before the block is freed.
#include <cstring>

#include "algo/algo_log.h"
#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "msg/msg_cmd_common.h"
#include "platform/mem_manager.h"

// Highest number of messages that may be pending at once, the new one included: the fourth PDAF
// message and the third depth message are skipped.
#define ALGO_PDAF_LIMIT 3
#define ALGO_DEPTH_LIMIT 2
// Bytes passed to the cache step for each statistics buffer.
#define STAT3A_BUFFER_SIZE 29952u
#define ALGO_LOOPER_QUEUE 1u
// Extended command through which a crop-region message is routed, with a record of five words.
#define ALGO_CROP_CMD 23u
#define ALGO_CROP_WORDS 5u

// Thread names are unique in the kernel: the first block's threads carry the
// plain names, a block created while others live takes the next free pair
// (with the same name the kernel would refuse the second camera's looper, and
// that camera would have no algorithms at all).
static const char *const k_looper_names[ALGO_MGR_MAX] = {ALGO_MGR_LOOPER_NAME, ALGO_MGR_LOOPER_NAME "1",
                                                         ALGO_MGR_LOOPER_NAME "2"};
// Uses the same index as the looper names, so one slot number names both threads of a block.
static const char *const k_misc_names[ALGO_MGR_MAX] = {ALGO_MISC_NAME, ALGO_MISC_NAME "1", ALGO_MISC_NAME "2"};
// Bit i is set while a block holds name pair i. With blocks on slots 0 and 1 the mask is 0x3 and
// the next block gets slot 2; if the first then ends, the mask without its bit lets the plain
// names be used again.
static uint32_t s_names_used;

// Messages carry the address of a mem_block_t as a 32-bit word. A zero word means no block and
// gives a null buffer.
static void *block_buffer(uint32_t word)
{
    mem_block_t *b = (mem_block_t *)(uintptr_t)word;
    return b != nullptr ? b->addr : nullptr;
}

// Ignores a zero word, so callers can pass both statistics words of a frame even when only one
// pipe delivered a block.
static void put_block(uint32_t word)
{
    mem_block_t *b = (mem_block_t *)(uintptr_t)word;
    if (b != nullptr) {
        mem_pool_put(b);
    }
}

// The pending counts go up on the caller's side and, for PDAF, down on the block's looper.
// Volatile does not make the read and write one step, so interrupts are locked around them; a lost
// update would shift the count for good.
static void count_add(volatile int32_t *count, int32_t d)
{
    uint32_t s = os_irq_lock();
    *count += d;
    os_irq_restore(s);
}

// ---- the block's looper ---------------------------------------------------------------------------
int algo_looper_init(algo_mgr_t *mgr)
{
    uint32_t slot = 0;
    while (slot < ALGO_MGR_MAX && (s_names_used & (1u << slot)) != 0) {
        slot++;
    }
    // All name pairs are taken, so a further block is refused before any thread is created.
    if (slot == ALGO_MGR_MAX) {
        return -1;
    }
    int ret = msg_looper_init(&mgr->looper, k_looper_names[slot], ALGO_MGR_LOOPER_PRIO, 0);
    if (ret != 0) {
        return ret;
    }
    // The bit is claimed only once the looper exists, so a failed start does not use up a name.
    // algo_create_misc_task reads name_slot later, which is why the looper has to be set up before
    // the worker.
    s_names_used |= 1u << slot;
    mgr->name_slot = slot;
    return 0;
}

int algo_looper_exit(algo_mgr_t *mgr)
{
    // A block without a looper holds no name bit either. Going on would clear the bit at its
    // name_slot, which may belong to another live block.
    if (mgr->looper == nullptr) {
        return 0;
    }
    // Stops the thread after the message in hand; what is still queued is dropped with the block.
    int ret = msg_looper_exit(&mgr->looper);
    // Cleared after the looper has ended, so that its name is not given out while the old thread
    // still carries it. The bit covers the worker's name as well, so from here on both names count
    // as free.
    s_names_used &= ~(1u << mgr->name_slot);
    return ret;
}

// ---- pool -----------------------------------------------------------------------------------------
algo_msg_t *algo_get_msg(algo_mgr_t *mgr)
{
    if (mgr == nullptr) {
        ALGO_LOGE("algo_mgr_hd is NULL\n");
        return nullptr;
    }
    uint32_t ret = os_mutex_lock(mgr->msg_pool_mutux);
    if (ret != 0) {
        ALGO_LOGE("os_mutex_lock failed, ret: 0x%x\n", (unsigned)ret);
        return nullptr;
    }
    // The first free entry is claimed under the mutex and comes back zeroed. When all 80 are in
    // use the result stays null, and algo_msg_deliver reports it.
    algo_msg_t *msg = nullptr;
    for (algo_msg_entry_t &e : mgr->msg_pool) {
        if (e.flag_used == 0) {
            memset(&e.msg, 0, sizeof(e.msg));
            e.flag_used = 1;
            msg = &e.msg;
            break;
        }
    }
    // The entry is already claimed at this point, so a failed unlock is only logged and the
    // message is still returned.
    if (os_mutex_unlock(mgr->msg_pool_mutux) != 0) {
        ALGO_LOG_FAILED("os_mutex_unlock(mgr_hd->msg_pool_mutux)");
    }
    return msg;
}

// The message must come from algo_get_msg: the entry is found by stepping back from msg to the
// structure around it, which only works for a message embedded in the pool. Once the flag is
// cleared the entry can be handed out again, so the caller must not touch msg afterwards.
int algo_put_msg(algo_mgr_t *mgr, algo_msg_t *msg)
{
    if (mgr == nullptr || msg == nullptr) {
        ALGO_LOGE("Invalid param: mgr_hd: 0x%p, msg: 0x%p\n", (void *)mgr, (void *)msg);
        return -1;
    }
    algo_msg_entry_t *e = KRX_LIST_CONTAINER(msg, algo_msg_entry_t, msg);
    if (e->flag_used != 1) {
        // Put back twice, or never taken: the pool is damaged and nothing
        // that runs on it can be trusted. Stop here.
        ALGO_LOGE("[%s]: ASSERT Failed.\n", "msg_node->flag_used == 1");
        __builtin_trap();
    }
    uint32_t ret = os_mutex_lock(mgr->msg_pool_mutux);
    if (ret != 0) {
        ALGO_LOGE("os_mutex_lock failed, ret: 0x%x\n", (unsigned)ret);
        return -1;
    }
    e->flag_used = 0;
    if (os_mutex_unlock(mgr->msg_pool_mutux) != 0) {
        ALGO_LOG_FAILED("os_mutex_unlock(mgr_hd->msg_pool_mutux)");
    }
    return 0;
}

static void algo_msg_handler(msg_looper_node *node, void *user);

// Copies the message into a pool entry and queues it, so the caller's message may go out of use
// once this returns. On success algo_msg_handler gives the entry back. On failure the entry is
// returned here, but any pool blocks named in the payload remain the caller's to release.
int algo_msg_deliver(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    algo_msg_t *m = algo_get_msg(mgr);
    if (m == nullptr) {
        // Shows which message type the looper is working on and how many it has started, which
        // tells a looper stuck in one message from one that is merely behind.
        ALGO_LOGE("internal_msg is NULL! cur_msg_type %d cur_msg_number %d\n", (int)mgr->cur_msg_type,
                  (int)mgr->msg_count);
        return -1;
    }
    // The entry's own zeroed node is kept across the copy: the links in the caller's node describe
    // the caller's message, not this entry.
    msg_looper_node node = m->node;
    *m = *msg;
    m->node = node;
    // Handler and user must be in place before the send, since the looper may run the message at
    // once.
    m->node.handler = algo_msg_handler;
    m->node.user = mgr;
    int ret = msg_looper_send_msg(&mgr->looper, &m->node, ALGO_LOOPER_QUEUE);
    // An entry nobody will hand back: after 80 such failures every later
    // message would be lost.
    if (ret != 0) {
        (void)algo_put_msg(mgr, m);
    }
    return ret;
}

// ---- looper side ----------------------------------------------------------------------------------
static int algo_on_msg_fe_sof(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    // Stays 0 unless this frame start is the one that takes over an armed configuration. The four
    // groups are updated on each frame start either way, and a failure in one does not hold back
    // the others.
    uint32_t config_flag = 0;
    // Second step of the worker's hand-shake. algo_misc_arm sets ARMED, the next frame start of
    // instance 0 and flow 0 turns it into TAKEN, and the statistics message after that wakes the
    // worker. Statistics that arrive while the state is still ARMED do not wake it.
    if (msg->instance == 0 && msg->flow == 0 && mgr->misc_priv.state == ALGO_MISC_ARMED) {
        mgr->misc_priv.state = ALGO_MISC_TAKEN;
        config_flag = 1;
    }
    if (algo_update_status(mgr, config_flag, ALGO_FD) != 0) {
        ALGO_LOG_FAILED("algo_update_status(mgr_hd, config_flag, ALGO_FD)");
    }
    if (algo_update_status(mgr, config_flag, ALGO_3A) != 0) {
        ALGO_LOG_FAILED("algo_update_status(mgr_hd, config_flag, ALGO_3A)");
    }
    if (algo_update_status(mgr, config_flag, ALGO_FE) != 0) {
        ALGO_LOG_FAILED("algo_update_status(mgr_hd, config_flag, ALGO_FE)");
    }
    if (algo_update_status(mgr, config_flag, ALGO_BE) != 0) {
        ALGO_LOG_FAILED("algo_update_status(mgr_hd, config_flag, ALGO_BE)");
    }
    return 0;
}

// Runs the FD and 3A schedules here on the looper and leaves FE and BE to the worker, which is
// woken only after 3A has finished. The statistics blocks named in the message have already gone
// back to their pool by now, so only instance and flow may be used.
static int algo_on_msg_stat3a(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    if (msg->flow != 0) {
        return 0;
    }
    if (algo_list_schedule(mgr, msg->instance, msg->flow, ALGO_SCHEDULE_NORMAL, ALGO_FD) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, msg->instance, msg->flow, schedule_flag, ALGO_FD)");
    }
    if (algo_list_schedule(mgr, msg->instance, msg->flow, ALGO_SCHEDULE_NORMAL, ALGO_3A) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, msg->instance, msg->flow, schedule_flag, ALGO_3A)");
    }
    algo_misc_priv_t *mp = &mgr->misc_priv;
    if (mp->state == ALGO_MISC_TAKEN) {
        mp->state = ALGO_MISC_IDLE;
        // Set before the post. If it came after, the worker could finish and clear busy first, and
        // the late write would leave it at 1 with no run to clear it.
        mp->busy = 1;
        if (os_sem_post(mp->misc_thread_sem_hd) != 0) {
            ALGO_LOG_FAILED("os_sem_post(misc_priv->misc_thread_sem_hd)");
        }
    }
    return 0;
}

// Copies the PDAF data into the instance's parameter table. The block goes back and the pending
// count drops even when the copy is refused, which balances the increment made in
// algo_pdaf_isbusy.
static int algo_on_msg_pdaf(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    const void *data = block_buffer(msg->u.pdaf.pdaf_block);
    int ret = 0;
    // No data to copy, or a table past the block's two.
    if (data != nullptr && msg->instance < ALGO_INST_NUM) {
        memcpy(mgr->pt_all[msg->instance].pdaf, data, ALGO_PT_PDAF_BYTES);
    } else {
        ret = -1;
    }
    put_block(msg->u.pdaf.pdaf_block);
    count_add(&mgr->pdaf_pending, -1);
    return ret;
}

static int algo_on_msg_dis(algo_mgr_t *, const algo_msg_t *)
{
    return 0;
}

// Takes nothing from the metadata; its only duty is to return the block to its pool.
static int algo_on_msg_depthisp_meta(algo_mgr_t *, const algo_msg_t *msg)
{
    put_block(msg->u.depth_meta.meta_block);
    return 0;
}

// Every type, an unknown one included, has to reach algo_put_msg at the end. A return inside a
// case would lose one of the 80 pool entries each time it is taken.
static void algo_msg_handler(msg_looper_node *node, void *user)
{
    if (node == nullptr || user == nullptr) {
        ALGO_LOGE("Invalid param: mb: 0x%p, user: 0x%p.\n", (void *)node, user);
        return;
    }
    algo_mgr_t *mgr = (algo_mgr_t *)user;
    algo_msg_t *msg = KRX_LIST_CONTAINER(node, algo_msg_t, node);
    mgr->cur_msg_type = (int32_t)msg->type;
    mgr->msg_count++;
    switch (msg->type) {
    case ALGO_MSG_FE_SOF:
        if (algo_on_msg_fe_sof(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_on_msg_fe_sof(mgr_hd, msg)");
        }
        break;
    case ALGO_MSG_STAT3A:
        if (algo_on_msg_stat3a(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_on_msg_stat3a(mgr_hd, msg)");
        }
        break;
    case ALGO_MSG_DIS:
        if (algo_on_msg_dis(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_on_msg_dis(mgr_hd, msg)");
        }
        break;
    // These need no work here, but their pool entry still has to go back, so they leave the switch
    // in the normal way.
    case ALGO_MSG_STAT3A_EOF:
    case ALGO_MSG_BE_SOF:
    case ALGO_MSG_BE_EOF:
        break;
    case ALGO_MSG_PDAF:
        if (algo_on_msg_pdaf(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_on_msg_pdaf(mgr_hd, msg)");
        }
        break;
    case ALGO_MSG_DEPTH_META:
        if (algo_on_msg_depthisp_meta(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_on_msg_depthisp_meta(mgr_hd, msg)");
        }
        break;
    default:
        ALGO_LOGE("not sepicified or supported msg_type\n");
        break;
    }
    // Reset while the entry is still held; after the put below, msg may already belong to another
    // sender.
    mgr->cur_msg_type = -1;
    if (algo_put_msg(mgr, msg) != 0) {
        ALGO_LOG_FAILED("algo_put_msg(mgr_hd, msg)");
    }
}

// ---- main looper side -----------------------------------------------------------------------------
static int algo_parse_stat3a(algo_mgr_t *mgr, const void *buf1, const void *buf2, uint32_t instance,
                             cfg_tab_t *cfg_stat3a)
{
    algo_handle_t *h = algo_find_by_id(mgr, ALGO_ID_STAT3A);
    // inst_map has two entries: a larger instance would be read past it.
    algo_inst_ctx_t *inst = h != nullptr && instance < ALGO_INST_NUM ? h->inst_map[instance] : nullptr;
    if (inst == nullptr) {
        ALGO_LOGE("invalid parameters ptr =%p @ %s()\n", (void *)inst, __func__);
        return -1;
    }
    // Bit 0 stands for the first buffer's pipe and bit 1 for the second's. A buffer from a pipe
    // that is not selected is refused: with only buf2 present and a selection of 0x1, the test
    // against 0x2 gives 0 and the result is -1.
    uint32_t s = inst->env[CAMERA_STATE_PREVIEW].pipe_selection;
    int ret;
    // Two buffers mean that both pipes delivered half of the work, so both bits must be set before
    // the merge. With a selection of 0x3 but only one buffer, the single parse below is used
    // instead.
    if (buf1 != nullptr && buf2 != nullptr) {
        if ((s & 0x3u) != 0x3u) {
            ALGO_LOGE("%s line %d pipe_selection error\n", __func__, __LINE__);
            return -1;
        }
        ret = stat3a_dual_pipe_merge(h, buf1, buf2, cfg_stat3a);
        if (ret != 0) {
            ALGO_LOG_FAILED("stat3a_dual_pipe_merge(algo_handle, stat3a_buf1, stat3a_buf2, cfg_stat3a)");
        }
        return ret;
    }
    const void *buf = buf1 != nullptr ? buf1 : buf2;
    uint32_t bit = buf1 != nullptr ? 0x1u : 0x2u;
    if (buf == nullptr) {
        ALGO_LOGE("%s line buffer error, pipe_selection %d\n", __func__, (int)s);
        return -1;
    }
    if ((s & bit) == 0) {
        ALGO_LOGE("%s line %d pipe_selection error\n", __func__, __LINE__);
        return -1;
    }
    ret = stat3a_parse(h, instance, buf, cfg_stat3a);
    if (ret != 0) {
        ALGO_LOG_FAILED("stat3a_parse(algo_handle, inst, stat3a_buf, cfg_stat3a)");
    }
    return ret;
}

// Takes over both statistics blocks of the message: the data is parsed into the shadow
// configuration table and the blocks then return to their pool. Runs on the caller's side, ahead
// of the looper's schedules.
static int algo_update_stat3a(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    const uint32_t *blocks = msg->u.stat3a.stat_block;
    const void *buf[2] = {block_buffer(blocks[0]), block_buffer(blocks[1])};
    if (msg->flow != 0) {
        // Nobody parses these, but their blocks must go back to the pool.
        ALGO_LOGE("%s not invalid state %d\n", __func__, (int)msg->flow);
        put_block(blocks[0]);
        put_block(blocks[1]);
        return 0;
    }
    uint32_t inst = msg->instance;
    // The shadow table of an instance past the block's two does not exist;
    // the parse refuses that instance before it would use the table.
    cfg_tab_t *cfg = inst < ALGO_INST_NUM ? &mgr->cfg_tab[inst][CAMERA_STATE_PREVIEW] : nullptr;
    // A failed parse is only logged, so that the loop below still gives the blocks back.
    if (algo_parse_stat3a(mgr, buf[0], buf[1], inst, cfg) != 0) {
        ALGO_LOG_FAILED("algo_parse_stat3a(mgr_hd, stat3a_buf1, stat3a_buf2, inst, CAMERA_STATE_PREVIEW, "
                        "&mgr_hd->cfg_tab[inst][state])");
    }
    static const char *const texts[] = {"update_invalid_cache((void *)stat3a_buf1, STAT3A_BUFFER_SIZE)",
                                        "update_invalid_cache((void *)stat3a_buf2, STAT3A_BUFFER_SIZE)"};
    // The put comes last for each buffer, because once a block is in the pool another user can
    // take it and overwrite the data. A missing buffer is skipped.
    for (uint32_t i = 0; i < 2; i++) {
        if (buf[i] == nullptr) {
            continue;
        }
        int ret = update_invalid_cache(buf[i], STAT3A_BUFFER_SIZE);
        if (ret != 0) {
            ALGO_LOG_FAILED(texts[i]);
            return ret;
        }
        put_block(blocks[i]);
    }
    return 0;
}

// Passes the read-back statistics to DRC, CE and CC directly in the caller's context; the table's
// address is not queued on the looper. A module that is not found is skipped, and a failure in one
// does not stop the next.
static int algo_on_msg_be_eof(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    const update_tab_t *t = (const update_tab_t *)(uintptr_t)msg->u.be_eof.update_tab;
    // Without the frame's read-back table there are no statistics to hand on.
    if (msg->flow != 0 || t == nullptr) {
        return 0;
    }
    uint32_t inst = msg->instance;
    algo_handle_t *h = algo_find_by_id(mgr, ALGO_ID_DRC);
    if (h != nullptr && drc_update_stat(h, inst, &t->be_update[0].drc_update, &t->be_update[1].drc_update) != 0) {
        ALGO_LOG_FAILED("drc_update_stat(algo_handle, inst, drc_stat1, drc_stat2)");
    }
    h = algo_find_by_id(mgr, ALGO_ID_CE);
    if (h != nullptr && ce_update_stat(h, inst, msg->flow, t->be_update[0].ce_update.shh, t->be_update[1].ce_update.shh,
                                       t->be_update[0].ce_update.ss, t->be_update[1].ce_update.ss) != 0) {
        ALGO_LOG_FAILED("ce_update_stat(algo_handle, inst, flow, shh1, shh2, ss1, ss2)");
    }
    h = algo_find_by_id(mgr, ALGO_ID_CC);
    if (h != nullptr && cc_update_stat(h, inst, &t->be_update[0].cc_update, &t->be_update[1].cc_update) != 0) {
        ALGO_LOG_FAILED("cc_update_stat(algo_handle, inst, cc_hist1, cc_hist2)");
    }
    return 0;
}

// Also called for statistics messages of instance 0, with the statistics time in place of the
// end-of-frame time. Without an AE module there is nothing to do and the result is 0.
static int algo_on_msg_fe_eof(algo_mgr_t *mgr, uint32_t eof_time)
{
    algo_handle_t *ae = algo_find_by_id(mgr, ALGO_ID_AE);
    if (ae != nullptr) {
        int ret = ae_on_fe_eof_msg(ae, eof_time);
        if (ret != 0) {
            ALGO_LOG_FAILED("ae_on_fe_eof_msg(ae_handle, eof_time)");
            return ret;
        }
    }
    return 0;
}

static int algo_msg_process_raw(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    isp_metadata_t *md = (isp_metadata_t *)(uintptr_t)msg->u.raw_process.raw_md_obj;
    uint32_t *in = mgr->raw_md[ALGO_MD_IN];
    if (md == nullptr) {
        ALGO_LOG_FAILED("NULL == msg->u.raw_process.raw_md_obj");
    }
    if (isp_metadata_get(md, ALGO_MD_TAG, in, sizeof(int), ALGO_MD_COUNT) != 0) {
        ALGO_LOGE("raw process metadate get error!\n");
    }
    // ALGO_MD_AE is a byte offset into the block while the array holds 32-bit words, hence the
    // division by 4.
    ALGO_LOGI("ae_gain = %d expo = %d\n", (int)in[ALGO_MD_AE / 4 + ALGO_PT_AE_GAIN],
              (int)in[ALGO_MD_AE / 4 + ALGO_PT_AE_EXPO_US]);
    // Only BOTH and BE start work here. BOTH runs the FE group first and falls through to BE; the
    // FE, 3 and NONE types are accepted without doing anything, and any other value is an error.
    switch (msg->process_type) {
    case ALGO_PROCESS_BOTH:
        if (algo_list_process_raw(mgr, in, msg->instance, msg->flow, ALGO_FE) != 0) {
            ALGO_LOG_FAILED("algo_list_process_raw(mgr_hd, raw_md, msg->instance, msg->flow, process_flag, ALGO_FE)");
        }
        /* fall through */
    case ALGO_PROCESS_BE:
        if (algo_list_process_raw(mgr, in, msg->instance, msg->flow, ALGO_BE) != 0) {
            ALGO_LOG_FAILED("algo_list_process_raw(mgr_hd, raw_md, msg->instance, msg->flow, process_flag, ALGO_BE)");
        }
        break;
    case ALGO_PROCESS_FE:
    case 3:
    case ALGO_PROCESS_NONE:
        break;
    default:
        ALGO_LOGE("not sepicified or supported process_type %d\n", (int)msg->process_type);
        return -1;
    }
    return 0;
}

// Runs the AE and AWB table steps before the schedules and stops if one of them fails, so FD and
// FE do not run after a failed table step. Schedule errors are only logged. The 3A group is not
// scheduled on this path.
static int algo_msg_create_raw(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    algo_handle_t *h = algo_find_by_id(mgr, ALGO_ID_AE);
    int ret;
    if (h != nullptr && (ret = ae_update_pt(h, mgr->pt_all)) != 0) {
        ALGO_LOG_FAILED("ae_update_pt(algo_handle, pt_all)");
        return ret;
    }
    h = algo_find_by_id(mgr, ALGO_ID_AWB);
    if (h != nullptr && (ret = awb_update_pt(h, mgr->pt_all)) != 0) {
        ALGO_LOG_FAILED("awb_update_pt(algo_handle, pt_all)");
        return ret;
    }
    if (algo_list_schedule(mgr, msg->instance, msg->flow, ALGO_SCHEDULE_NORMAL, ALGO_FD) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, msg->instance, msg->flow, 0, ALGO_FD)");
    }
    if (algo_list_schedule(mgr, msg->instance, msg->flow, ALGO_SCHEDULE_NORMAL, ALGO_FE) != 0) {
        ALGO_LOG_FAILED("algo_list_schedule(mgr_hd, msg->instance, msg->flow, 0, ALGO_FE)");
    }
    return 0;
}

static int algo_on_msg_depth(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    // Each side is checked against its own limit before the two are multiplied, so the byte count
    // cannot exceed the largest map the table allows. On refusal the earlier map and its size stay
    // as they were.
    uint32_t w = msg->u.depth.width;
    uint32_t h = msg->u.depth.height;
    // No map to copy, or a table past the block's two.
    if (w > ALGO_PT_DEPTH_MAX_W || h > ALGO_PT_DEPTH_MAX_H || msg->u.depth.data == 0 ||
        msg->instance >= ALGO_INST_NUM) {
        ALGO_LOGE("%s, wrong depth size[widht:%d, height:%d].\n", __func__, (int)w, (int)h);
        return -1;
    }
    // The word is the application processor's address of the request's depth
    // buffer: read only through its mapping and only when the whole map lies
    // in what it lent, else the copy would read firmware memory or past the
    // lent region.
    const uint32_t bytes = w * h;
    algo_pt_depth_t *d = &mgr->pt_all[msg->instance].depth;
    // One byte per point, with rows packed at the given width: a 40 by 30 map copies 1200 bytes.
    // If either side is 0 the copy is skipped and the size is still stored, which leaves an empty
    // map.
    if (bytes != 0) {
        const void *data = msg_ap_buffer(msg->u.depth.data, bytes);
        if (data == nullptr) {
            ALGO_LOGE("%s: depth map at 0x%x outside the mapped region\n", __func__, (unsigned)msg->u.depth.data);
            return -1;
        }
        memcpy(d->map, data, bytes);
    }
    d->width = w;
    d->height = h;
    return 0;
}

// Tells AE about a sensor mode change through the summing mode in the message. Without an AE
// module the change is accepted and nothing happens.
static int algo_msg_switch_hint(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    algo_handle_t *ae = algo_find_by_id(mgr, ALGO_ID_AE);
    if (ae != nullptr) {
        int ret = ae_stream_on_prepare(ae, msg->u.sensor_fmt.sum_mode);
        if (ret != 0) {
            ALGO_LOG_FAILED("ae_stream_on_prepare(algo_handle, msg->u.sensor_fmt.sum_mode)");
            return ret;
        }
    }
    return 0;
}

static int algo_get_fd_size(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    algo_handle_t *fd = algo_find_by_id(mgr, ALGO_ID_FD);
    if (fd != nullptr) {
        int ret = fd_get_msg(fd, msg->u.fd_size.fd_size, msg->u.fd_size.frame_num, msg->u.fd_size.cam_id,
                             msg->u.fd_size.fd_exc);
        if (ret != 0) {
            ALGO_LOG_FAILED("fd_get_msg(algo_handle,fd_size,frame_num,cam_id,fd_exc)");
            return ret;
        }
    }
    return 0;
}

// Counts a PDAF message in; true when more than ALGO_PDAF_LIMIT are now pending.
static bool algo_pdaf_isbusy(algo_mgr_t *mgr)
{
    count_add(&mgr->pdaf_pending, 1);
    // The count stays raised even when the answer is true, so the caller must go through
    // algo_pdaf_skip. With three pending, the new message makes it 4, and 4 > 3 means busy.
    return mgr->pdaf_pending > ALGO_PDAF_LIMIT;
}

// A PDAF message not handled: its block goes back and it no longer counts.
static int algo_pdaf_skip(algo_mgr_t *mgr, const algo_msg_t *msg)
{
    int ret = 0;
    if (msg->u.pdaf.pdaf_block == 0) {
        ALGO_LOG_FAILED("NULL == pdaf_mem_block");
        ret = -1;
    }
    // Done for a missing block too: put_block ignores the zero word, and the count must still come
    // down because it went up before the message was judged.
    put_block(msg->u.pdaf.pdaf_block);
    count_add(&mgr->pdaf_pending, -1);
    return ret;
}

// Works like the PDAF check and also leaves the count raised. A depth message owns no pool block,
// so algo_depth_skip only has to lower the count again.
static bool algo_depth_isbusy(algo_mgr_t *mgr)
{
    count_add(&mgr->depth_pending, 1);
    return mgr->depth_pending > ALGO_DEPTH_LIMIT;
}

static int algo_depth_skip(algo_mgr_t *mgr, const algo_msg_t *)
{
    count_add(&mgr->depth_pending, -1);
    return 0;
}

// Logs a failed step and carries on, so one failure does not cut off the steps after it. The loop
// form makes the macro a single statement that can stand in an if branch.
#define STEP(call, text)                 \
    do {                                 \
        if ((call) != 0) {               \
            ALGO_LOG_FAILED(text);       \
        }                                \
    } while (0)

// Entry point for the caller's messages: each is handled at once, queued for the block's looper,
// or both. Once the type is examined the result is 0 even if a step failed, so the caller cannot
// learn from it whether payload blocks were used; releasing them is left to the steps here. Only
// an unregistered handle gives -1.
int algo_mgr_process_msg(algo_mgr_hd_t mgr, const algo_msg_t *msg)
{
    if (mgr == nullptr || msg == nullptr) {
        ALGO_LOGE("invalid parameter mgr_hd=%p msg=%p\n", (void *)mgr, (const void *)msg);
        return 0;
    }
    if (is_legal_mgr_handle(mgr) != 0) {
        ALGO_LOG_FAILED("is_legal_mgr_handle(mgr_hd)");
        return -1;
    }
    switch (msg->type) {
    case ALGO_MSG_FE_SOF:
        // Camera 2 shares camera 0's block and uses its second table. The time is stored before
        // the delivery, so that the looper's work on this frame can already see it.
        mgr->pt_all[mgr->cam_id == 2 ? 1 : 0].tbl_ae[ALGO_PT_AE_FE_SOF_TIME] = msg->u.fe_sof.sof_time;
        STEP(algo_msg_deliver(mgr, msg), "algo_msg_deliver(mgr_hd, msg)");
        break;
    case ALGO_MSG_BE_SOF:
        STEP(algo_msg_deliver(mgr, msg), "algo_msg_deliver(mgr_hd, msg)");
        break;
    case ALGO_MSG_STAT3A:
        // The order matters: AE gets its end-of-frame time, the statistics are parsed and their
        // time is stored, and only then is the message queued, since the looper may start the
        // schedules immediately. Other instances and flows stop after the parse step and wake no
        // schedule.
        if (msg->instance == 0) {
            STEP(algo_on_msg_fe_eof(mgr, msg->u.stat3a.stat_time), "algo_on_msg_fe_eof(mgr_hd, msg)");
        }
        STEP(algo_update_stat3a(mgr, msg), "algo_update_stat3a(mgr_hd, msg)");
        if (msg->flow == 0 && msg->instance == 0) {
            mgr->pt_all[0].tbl_ae[ALGO_PT_AE_STAT_TIME] = msg->u.stat3a.stat_time;
            STEP(algo_msg_deliver(mgr, msg), "algo_msg_deliver(mgr_hd, msg)");
            algo_handle_t *ae = algo_find_by_id(mgr, ALGO_ID_AE);
            if (ae != nullptr) {
                (void)ae_exec_on_frame(ae, msg->u.stat3a.stat_time);
            }
        }
        break;
    case ALGO_MSG_DIS:
        STEP(algo_on_msg_dis(mgr, msg), "algo_on_msg_dis(mgr_hd, msg)");
        break;
    case ALGO_MSG_STAT3A_EOF:
    case 16:
        break;
    case ALGO_MSG_PDAF:
        // The count rises here and falls exactly once: in the looper's handler after a delivery,
        // or in algo_pdaf_skip when the message is refused or cannot be queued.
        if (algo_pdaf_isbusy(mgr)) {
            ALGO_LOGE("pdaf event skip!\n");
            STEP(algo_pdaf_skip(mgr, msg), "algo_pdaf_skip(mgr_hd, msg)");
        } else if (algo_msg_deliver(mgr, msg) != 0) {
            // Undelivered: the block and the count would be lost for good.
            ALGO_LOG_FAILED("algo_msg_deliver(mgr_hd, msg)");
            (void)algo_pdaf_skip(mgr, msg);
        }
        break;
    case ALGO_MSG_BE_EOF:
        STEP(algo_on_msg_be_eof(mgr, msg), "algo_on_msg_be_eof(mgr_hd, msg)");
        break;
    case ALGO_MSG_FE_EOF:
        STEP(algo_on_msg_fe_eof(mgr, msg->u.fe_eof.eof_time), "algo_on_msg_fe_eof(mgr_hd, msg)");
        break;
    case ALGO_MSG_RAW_PROCESS:
        STEP(algo_msg_process_raw(mgr, msg), "algo_msg_process_raw(mgr_hd, msg)");
        break;
    case ALGO_MSG_RAW_CREATE:
        STEP(algo_msg_create_raw(mgr, msg), "algo_msg_create_raw(mgr_hd, msg)");
        break;
    case ALGO_MSG_SENSOR_MODE:
        STEP(algo_msg_switch_hint(mgr, msg), "algo_msg_switch_hint(mgr_hd, msg)");
        break;
    case ALGO_MSG_FD:
        STEP(algo_get_fd_size(mgr, msg), "algo_get_fd_size(mgr_hd,msg)");
        break;
    case ALGO_MSG_CROP_REGION: {
        // The crop command's record is {left, top, width, height, 0}.
        uint32_t params[ALGO_CROP_WORDS] = {msg->u.crop_region.x, msg->u.crop_region.y, msg->u.crop_region.w,
                                            msg->u.crop_region.h, 0};
        uint8_t ack = 0;
        STEP(algo_mgr_process_extcmd(mgr, ALGO_CROP_CMD, params, &ack),
             "algo_mgr_process_extcmd(mgr_hd, extend_cmd, params, &ack_info)");
        break;
    }
    // Only stores the mode in the block; nothing is scheduled or queued here.
    case ALGO_MSG_FLOW_MODE:
        mgr->flow_mode = msg->u.flow_mode.mode;
        break;
    case ALGO_MSG_DF_METADATA: {
        const void *rec = (const void *)(uintptr_t)msg->u.df_metadata.crop;
        // No record to copy.
        if (rec == nullptr) {
            ALGO_LOG_FAILED("algo_on_msg_set_dataflow_metadata(mgr_hd, msg)");
            break;
        }
        // The offset is in bytes, so the word array is addressed as bytes first; added to the word
        // pointer it would land four times too far.
        memcpy((uint8_t *)mgr->raw_md[ALGO_MD_OUT] + ALGO_MD_MSG17, rec, ALGO_MD_MSG17_BYTES);
        break;
    }
    case ALGO_MSG_DEPTH:
        if (algo_depth_isbusy(mgr)) {
            ALGO_LOGE("depth event skip!\n");
            STEP(algo_depth_skip(mgr, msg), "algo_depth_skip(mgr_hd, msg)");
            break;
        }
        // The map is copied right here, not on the looper, so the count covers only the time of
        // the copy.
        STEP(algo_on_msg_depth(mgr, msg), "algo_on_msg_depth(mgr_hd, msg)");
        // A refused map is finished too: otherwise two refusals end depth for good.
        count_add(&mgr->depth_pending, -1);
        break;
    case ALGO_MSG_DEPTH_META:
        if (algo_msg_deliver(mgr, msg) != 0) {
            ALGO_LOG_FAILED("algo_msg_deliver(mgr_hd, msg)");
            // Undelivered, nobody else would give the metadata block back to its pool.
            put_block(msg->u.depth_meta.meta_block);
        }
        break;
    default:
        ALGO_LOGE("not sepicified or supported msg_type\n");
        break;
    }
    return 0;
}

// ---- worker ---------------------------------------------------------------------------------------
static void algo_misc_run(algo_mgr_t *mgr)
{
    algo_misc_priv_t *mp = &mgr->misc_priv;
    // The AE table step comes first, so that FE and BE are scheduled after it. The worker serves
    // instance 0 and flow 0 only, matching the condition under which a frame start marks a
    // configuration as taken.
    algo_handle_t *ae = algo_find_by_id(mgr, ALGO_ID_AE);
    if (ae != nullptr && ae_update_pt(ae, mgr->pt_all) != 0) {
        // Ending the thread with busy left at 1 would give every later frame
        // only the partial copy: no block result would reach the hardware
        // again. The step ends here and the next configuration gets its copy.
        ALGO_MGR_FAILED_AT("algo_misc_task_loop", "ae_update_pt(algo_handle, pt_all)");
        mp->busy = 0;
        return;
    }
    if (algo_list_schedule(mgr, 0, 0, ALGO_SCHEDULE_NORMAL, ALGO_FE) != 0) {
        ALGO_MGR_FAILED_AT("algo_misc_task_loop", "algo_list_schedule(mgr_hd, 0, flow, schedule_flag, ALGO_FE)");
    }
    if (algo_list_schedule(mgr, 0, 0, ALGO_SCHEDULE_NORMAL, ALGO_BE) != 0) {
        ALGO_MGR_FAILED_AT("algo_misc_task_loop", "algo_list_schedule(mgr_hd, 0, flow, schedule_flag, ALGO_BE)");
    }
    // Cleared only after both schedules, whether or not they succeeded. Until then algo_misc_arm
    // answers 0, so a new configuration does not get its full copy while the schedules are still
    // running.
    mp->busy = 0;
}

// One pass of the worker: wait, check for exit, run the schedules. A wait of 60 seconds without a
// post is logged and ends the pass with 0, like a normal one.
static int algo_misc_task_loop(void *arg)
{
    algo_mgr_t *mgr = (algo_mgr_t *)arg;
    algo_misc_priv_t *mp = &mgr->misc_priv;
    if (os_sem_time_wait(mp->misc_thread_sem_hd, ALGO_MISC_WAIT_MS) != 0) {
        ALGO_LOGE("wait sem timed out, ms: %d\n", (int)ALGO_MISC_WAIT_MS);
        return 0;
    }
    // Checked after the wait, because the exit request uses the same semaphore to wake the worker;
    // a post can mean either work or the end.
    if (mp->exit_flag != 0) {
        ALGO_LOGI("misc_thread is request to exit.\n");
        return 0;
    }
    algo_misc_run(mgr);
    return 0;
}

// First step of the hand-shake, where state is the camera state and not the worker's. A result of
// 1 allows the full copy of the configuration and 0, while the worker is busy, only the partial
// one. States other than preview get 1 and leave the worker alone.
uint32_t algo_misc_arm(algo_mgr_t *mgr, uint32_t state)
{
    algo_misc_priv_t *mp = &mgr->misc_priv;
    if (state != CAMERA_STATE_PREVIEW) {
        return 1;
    }
    if (mp->busy == 1) {
        return 0;
    }
    // A configuration already armed or taken keeps its place. Setting a taken one back to ARMED
    // would make the next statistics message skip the worker.
    if (mp->state == ALGO_MISC_IDLE) {
        mp->state = ALGO_MISC_ARMED;
    }
    return 1;
}

// Needs the block's looper to be set up already, since the thread name comes from name_slot. The
// semaphore and the hand-shake fields are prepared before the thread is created, because it may
// start using them right away.
int algo_create_misc_task(algo_mgr_t *mgr)
{
    if (mgr == nullptr) {
        ALGO_LOGE("mgr_hd is NULL\n");
        return -1;
    }
    algo_misc_priv_t *mp = &mgr->misc_priv;
    os_sem_attr_t sem_attr = {0, 1};
    uint32_t ret = os_sem_create(&mp->misc_thread_sem_hd, &sem_attr);
    if (ret != 0) {
        ALGO_LOG_FAILED("os_sem_create(&(misc_priv->misc_thread_sem_hd), &sem_attr)");
        return (int)ret;
    }
    mp->state = ALGO_MISC_IDLE;
    mp->busy = 0;
    mp->exit_flag = 0;
    os_thread_attr_t loop_attr = {k_misc_names[mgr->name_slot], ALGO_MISC_PRIO, 0, algo_misc_task_loop, mgr, 0};
    ret = os_thread_create(&mp->misc_thread_hd, &loop_attr);
    if (ret != 0) {
        ALGO_LOG_FAILED("os_thread_create(&misc_priv->misc_thread_hd, &loop_attr)");
        return (int)ret;
    }
    return 0;
}

// Ends the worker and waits for it, so the block can be freed afterwards. Failures on the way are
// logged without stopping, and the result is that of the wait for the thread.
int algo_exit_misc_task(algo_mgr_t *mgr)
{
    if (mgr == nullptr) {
        ALGO_LOGE("mgr_hd is NULL\n");
        return -1;
    }
    algo_misc_priv_t *mp = &mgr->misc_priv;
    ALGO_LOGI("Prepare to exit algo_misc_task.\n");
    if (os_thread_request_exit(mp->misc_thread_hd) != 0) {
        ALGO_LOG_FAILED("os_thread_request_exit(misc_priv->misc_thread_hd)");
    }
    // The flag is set before the post, so the woken worker sees it and leaves without running the
    // schedules. Without the post it could sleep on for up to a minute.
    mp->exit_flag = 1;
    if (os_sem_post(mp->misc_thread_sem_hd) != 0) {
        ALGO_LOG_FAILED("os_sem_post(misc_priv->misc_thread_sem_hd)");
    }
    // A schedule in progress finishes before the thread ends.
    int ret = (int)os_thread_wait_for_exit(mp->misc_thread_hd);
    // Destroyed only after the thread has ended, since the worker waits on this semaphore.
    if (os_sem_destroy(mp->misc_thread_sem_hd) != 0) {
        ALGO_LOG_FAILED("os_sem_destroy(misc_priv->misc_thread_sem_hd)");
    }
    // The wait and the destroy freed both: a later exit must not use them again.
    mp->misc_thread_hd = nullptr;
    mp->misc_thread_sem_hd = nullptr;
    ALGO_LOGI("Exit algo_misc_task done, ret: %d.\n", ret);
    return ret;
}
