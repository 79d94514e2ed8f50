/*
 * Answers the manager interface with bookkeeping instead of algorithms, so that callers can be
 * tested. Each interface call goes through record first, which logs it in s_calls and applies a
 * failure planned with algo_standin_fail; this happens before any check of the handle, so refused
 * calls show up in the log too. A message travels from algo_mgr_process_msg into a slot of
 * s_copies, over the shared s_looper, to algo_msg_handler, which returns its pool blocks and frees
 * the slot. The looper starts with the first manager and ends with the last one. Slot claims and
 * the counters change with interrupts locked, because callers and the looper thread share them.
 */
#include "algo/algo_mgr_standin.h"

#include <cstring>

#include "msg/msg_looper.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

#define ALGO_TAG "algo_mgr"
#define NO_CAM 3u

// Message types whose payload hands pool blocks to the manager.
#define ALGO_MSG_STAT 1u
#define ALGO_MSG_PDAF 3u
#define ALGO_MSG_DEPTH_META 19u

// A handle is the address of one of these slots and is valid only while in_use is set; cam[1]
// stays NO_CAM until a second init passes the same handle.
struct algo_mgr_t {
    uint32_t in_use;
    uint32_t cam[2];   // first camera, bound second camera
};

// One looper serves every manager of the stand-in: a thread name can be
// registered once only.
static msg_looper *s_looper;

// A slot stays taken from algo_mgr_process_msg until the handler is done. The message is embedded
// so that the handler can step back from the looper node to its slot.
struct algo_msg_copy {
    uint32_t in_use;
    algo_msg_t msg;
};

static algo_mgr_t s_mgr[ALGO_STANDIN_MGRS];
static algo_msg_copy s_copies[ALGO_STANDIN_MSG_COPIES];
static algo_standin_call s_calls[ALGO_STANDIN_CALLS];
// Counts calls beyond the log's size as well, so it can exceed the number of stored records.
static uint32_t s_call_count;
static uint32_t s_handled;
static const char *s_fail_op;
static int s_fail_result;

// Compares addresses without dereferencing the handle, so null and a handle already given to
// deinit both yield -1.
int algo_standin_mgr_index(algo_mgr_hd_t hd)
{
    for (uint32_t i = 0; i < ALGO_STANDIN_MGRS; i++) {
        if (hd == &s_mgr[i] && s_mgr[i].in_use != 0) {
            return (int)i;
        }
    }
    return -1;
}

// Returns 0, or the planned result when op matches. The optional out receives the log entry for
// extra data, or null when the log is full, so callers must test it.
static int record(const char *op, algo_mgr_hd_t hd, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                  algo_standin_call **out = nullptr)
{
    uint32_t s = os_irq_lock();
    algo_standin_call *c = nullptr;
    if (s_call_count < ALGO_STANDIN_CALLS) {
        c = &s_calls[s_call_count];
        memset(c, 0, sizeof(*c));
        c->op = op;
        c->mgr = algo_standin_mgr_index(hd);
        c->args[0] = a0;
        c->args[1] = a1;
        c->args[2] = a2;
        c->args[3] = a3;
    }
    // Counted even when nothing was stored: after 300 calls the count is 300, but only entries 0
    // to 255 can be read.
    s_call_count++;
    int ret = 0;
    if (s_fail_op != nullptr && strcmp(s_fail_op, op) == 0) {
        // A planned failure hits one call only; calls of other operations before it leave it
        // waiting.
        s_fail_op = nullptr;
        ret = s_fail_result;
    }
    os_irq_restore(s);
    if (out != nullptr) {
        *out = c;
    }
    return ret;
}

static void put_block(uint32_t word)
{
    mem_block_t *b = (mem_block_t *)(uintptr_t)word;
    if (b != nullptr) {
        mem_pool_put(b);
    }
}

// Runs on the looper thread. A statistics message carries two block words and the PDAF and
// depth-metadata types carry one; other types own nothing that must go back.
static void algo_msg_handler(msg_looper_node *node, void *user)
{
    (void)user;
    algo_msg_copy *c = KRX_LIST_CONTAINER(node, algo_msg_copy, msg.node);
    switch (c->msg.type) {
    case ALGO_MSG_STAT:
        put_block(c->msg.w[1]);
        put_block(c->msg.w[2]);
        break;
    case ALGO_MSG_PDAF:
    case ALGO_MSG_DEPTH_META:
        put_block(c->msg.w[1]);
        break;
    default:
        break;
    }
    // Blocks are returned before the count rises, so a test that waits for the count finds them
    // back in their pools.
    uint32_t s = os_irq_lock();
    s_handled++;
    c->in_use = 0;
    os_irq_restore(s);
}

// With *hd already set, the camera becomes the second one of that manager and no slot is used.
// With *hd null, the first free slot is taken, and -12 means all three are in use.
int algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id)
{
    int ret = record("init", hd != nullptr ? *hd : nullptr, cam_id, (uint32_t)(uintptr_t)sensor, 0, 0);
    if (ret != 0 || hd == nullptr) {
        return hd == nullptr ? -1 : ret;
    }
    if (*hd != nullptr) {
        (*hd)->cam[1] = cam_id;
        return 0;
    }
    for (uint32_t i = 0; i < ALGO_STANDIN_MGRS; i++) {
        algo_mgr_t *m = &s_mgr[i];
        if (m->in_use == 0) {
            // The looper is created before the slot is marked used, so a failed start leaves the
            // slot free.
            if (s_looper == nullptr) {
                ret = msg_looper_init(&s_looper, ALGO_MGR_LOOPER_NAME, ALGO_MGR_LOOPER_PRIO, 0);
                if (ret != 0) {
                    return ret;
                }
            }
            m->in_use = 1;
            m->cam[0] = cam_id;
            m->cam[1] = NO_CAM;
            *hd = m;
            return 0;
        }
    }
    return -12;
}

// A planned failure returns before anything is released, so the manager stays alive and the handle
// keeps its value.
int algo_mgr_deinit(algo_mgr_hd_t *hd)
{
    int ret = record("deinit", hd != nullptr ? *hd : nullptr, 0, 0, 0, 0);
    if (ret != 0) {
        return ret;
    }
    if (hd == nullptr || algo_standin_mgr_index(*hd) < 0) {
        ISP_LOGE(ALGO_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    (*hd)->in_use = 0;
    *hd = nullptr;
    // The looper is shared, so it must outlive this manager while another one is still in use.
    for (const algo_mgr_t &m : s_mgr) {
        if (m.in_use != 0) {
            return 0;
        }
    }
    (void)msg_looper_exit(&s_looper);
    // Copies still queued on the looper ended with it.
    uint32_t s = os_irq_lock();
    for (algo_msg_copy &c : s_copies) {
        c.in_use = 0;
    }
    os_irq_restore(s);
    return 0;
}

// Returns from the calling function. It has to come after record, otherwise a call with a bad
// handle would be missing from the log.
#define NULL_HANDLE_CHECK(hd)                                      \
    do {                                                           \
        if (algo_standin_mgr_index(hd) < 0) {                      \
            ISP_LOGE(ALGO_TAG, "[%s] NULL parameters!\n", __func__); \
            return -1;                                             \
        }                                                          \
    } while (0)

int algo_mgr_set_uc_mode(algo_mgr_hd_t hd, uint32_t mode, uint32_t cam_id)
{
    int ret = record("set_uc_mode", hd, mode, cam_id, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

int algo_mgr_prepare(algo_mgr_hd_t hd, const algo_env_t *env, uint32_t instance, uint32_t state)
{
    algo_standin_call *c = nullptr;
    int ret = record("prepare", hd, instance, state, 0, 0, &c);
    NULL_HANDLE_CHECK(hd);
    if (env == nullptr) {
        return -1;
    }
    if (c != nullptr) {
        c->env = *env;
    }
    return ret;
}

// Instance and state may each be 0 or 1; a larger value gives -1 even when another result was
// planned.
int algo_mgr_deprepare(algo_mgr_hd_t hd, uint32_t instance, uint32_t state)
{
    int ret = record("deprepare", hd, instance, state, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return instance > 1 || state > 1 ? -1 : ret;
}

int algo_mgr_default_schedule(algo_mgr_hd_t hd)
{
    int ret = record("default_schedule", hd, 0, 0, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

int algo_mgr_update_cfg_tab(algo_mgr_hd_t hd, uint32_t frame_num, uint32_t instance, uint32_t flow,
                            const algo_env_t *env, void *cfg_tab)
{
    algo_standin_call *c = nullptr;
    int ret = record("update_cfg_tab", hd, frame_num, instance, flow, (uint32_t)(uintptr_t)cfg_tab, &c);
    NULL_HANDLE_CHECK(hd);
    if (c != nullptr && env != nullptr) {
        c->env = *env;
    }
    return ret;
}

int algo_mgr_process_tag(algo_mgr_hd_t hd, isp_metadata_t *meta)
{
    int ret = record("process_tag", hd, (uint32_t)(uintptr_t)meta, 0, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

// The raw algorithm block; its content belongs to the algorithms, so the
// stand-in writes a counting pattern a reader can recognise.
static int32_t s_md_block[ALGO_MD_COUNT];

// A planned failure returns before the metadata or flash_drop is touched. Otherwise word i of the
// block holds the value i.
int algo_mgr_update_md(algo_mgr_hd_t hd, isp_metadata_t *meta, uint32_t *flash_drop)
{
    int ret = record("update_md", hd, (uint32_t)(uintptr_t)meta, 0, 0, 0);
    NULL_HANDLE_CHECK(hd);
    if (ret != 0) {
        return ret;
    }
    if (meta == nullptr || flash_drop == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < ALGO_MD_COUNT; i++) {
        s_md_block[i] = (int32_t)i;
    }
    *flash_drop = 0;
    return isp_metadata_set(meta, ALGO_MD_TAG, s_md_block, sizeof(int32_t), ALGO_MD_COUNT);
}

// A null message or an unknown handle is logged but answered with 0. When a planned failure or -12
// is returned, no copy was queued, so the payload blocks still belong to the caller.
int algo_mgr_process_msg(algo_mgr_hd_t hd, const algo_msg_t *msg)
{
    algo_standin_call *c = nullptr;
    int ret = record("process_msg", hd, msg != nullptr ? msg->type : 0, 0, 0, 0, &c);
    int idx = algo_standin_mgr_index(hd);
    if (idx < 0 || msg == nullptr) {
        ISP_LOGE(ALGO_TAG, "[%s] NULL parameters!\n", __func__);
        return 0;
    }
    if (c != nullptr) {
        c->msg = *msg;
    }
    if (ret != 0) {
        return ret;
    }
    algo_msg_copy *copy = nullptr;
    uint32_t s = os_irq_lock();
    for (algo_msg_copy &m : s_copies) {
        if (m.in_use == 0) {
            m.in_use = 1;
            copy = &m;
            break;
        }
    }
    os_irq_restore(s);
    if (copy == nullptr) {
        ISP_LOGE(ALGO_TAG, "no free message copy\n");
        return -12;
    }
    copy->msg = *msg;
    copy->msg.node.handler = algo_msg_handler;
    copy->msg.node.user = hd;
    return msg_looper_send_msg(&s_looper, &copy->msg.node, 1);
}

int algo_mgr_process_extcmd(algo_mgr_hd_t hd, uint32_t extend_cmd, const uint32_t *paras, void *ack_info)
{
    (void)ack_info;
    // A non-null paras must point to at least two words, whatever the command is.
    int ret = record("process_extcmd", hd, extend_cmd, paras != nullptr ? paras[0] : 0,
                     paras != nullptr ? paras[1] : 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

int algo_mgr_stop_cmd(algo_mgr_hd_t hd)
{
    int ret = record("stop_cmd", hd, 0, 0, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

int algo_mgr_set_color_bar(algo_mgr_hd_t hd, uint32_t flag)
{
    int ret = record("set_color_bar", hd, flag, 0, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

int algo_mgr_update_calib_data(algo_mgr_hd_t hd, uint32_t instance, uint32_t calib_addr)
{
    int ret = record("update_calib_data", hd, instance, calib_addr, 0, 0);
    NULL_HANDLE_CHECK(hd);
    return ret;
}

// Only the address of out is logged; the record behind it is not filled, and the handle is not
// checked.
int algo_mgr_get_3a_info(algo_mgr_hd_t hd, void *out)
{
    return record("get_3a_info", hd, (uint32_t)(uintptr_t)out, 0, 0, 0);
}

// The result is 0 even if a failure was planned for this operation, though the plan is used up.
// The ratio is not logged.
int algo_mgr_get_vstab_ratio(algo_mgr_hd_t hd, float ratio)
{
    (void)ratio;
    (void)record("get_vstab_ratio", hd, 0, 0, 0, 0);
    return 0;
}

int algo_mgr_dis_get_enable(algo_mgr_hd_t hd, uint32_t flag)
{
    (void)record("dis_get_enable", hd, flag, 0, 0, 0);
    return 0;
}

// ---- test hooks ------------------------------------------------------------------------
uint32_t algo_standin_call_count(void)
{
    return s_call_count;
}

const algo_standin_call *algo_standin_call_get(uint32_t i)
{
    return i < s_call_count && i < ALGO_STANDIN_CALLS ? &s_calls[i] : nullptr;
}

// Resets the counts only: old records become unreachable through algo_standin_call_get, and a
// planned failure stays in force.
void algo_standin_clear(void)
{
    uint32_t s = os_irq_lock();
    s_call_count = 0;
    s_handled = 0;
    os_irq_restore(s);
}

uint32_t algo_standin_handled(void)
{
    return s_handled;
}

uint32_t algo_standin_mgr_cam(int mgr, uint32_t which)
{
    if (mgr < 0 || (uint32_t)mgr >= ALGO_STANDIN_MGRS || which > 1 || s_mgr[mgr].in_use == 0) {
        return NO_CAM;
    }
    return s_mgr[mgr].cam[which];
}

// Keeps the pointer, not a copy, so op must stay valid until the call it names. A second plan
// replaces the first, and a null op cancels it.
void algo_standin_fail(const char *op, int result)
{
    s_fail_op = op;
    s_fail_result = result;
}
