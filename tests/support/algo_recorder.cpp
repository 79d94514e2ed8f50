/*
 * Sits between the dataflow and the algorithm manager at link time: the linker's --wrap option
 * sends a call of an algo_mgr_* function to the wrap_ function here, while the real_ name leads on
 * to the manager. Each wrapper logs its call through RECORD and record(), then returns the armed
 * failure or forwards its arguments unchanged. The init and deinit wrappers also keep a table of
 * live handles and their cameras, from which logged calls get their manager index. Log slots are
 * claimed and the handle table is changed under the interrupt lock, so calls from different tasks
 * do not share a slot.
 */
#include "support/algo_recorder.h"

#include <cstring>

#include "platform/os.h"

// The manager's own entry points, under the names --wrap gives them.
int real_algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id) __asm__("__real__Z13algo_mgr_initPP10algo_mgr_tP9cis_dev_tj");
// The labels are mangled C++ signatures with __real_ in front. The compiler does not check them
// against the declaration, so a changed parameter type needs a new label here and on the matching
// __wrap_ function: j is unsigned int, Pj a pointer to it, f a float.
int real_algo_mgr_deinit(algo_mgr_hd_t *hd) __asm__("__real__Z15algo_mgr_deinitPP10algo_mgr_t");
int real_algo_mgr_set_uc_mode(algo_mgr_hd_t hd, uint32_t mode, uint32_t cam_id) __asm__("__real__Z20algo_mgr_set_uc_modeP10algo_mgr_tjj");
int real_algo_mgr_prepare(algo_mgr_hd_t hd, const algo_env_t *env, uint32_t instance, uint32_t state) __asm__("__real__Z16algo_mgr_prepareP10algo_mgr_tPK10algo_env_tjj");
int real_algo_mgr_deprepare(algo_mgr_hd_t hd, uint32_t instance, uint32_t state) __asm__("__real__Z18algo_mgr_deprepareP10algo_mgr_tjj");
int real_algo_mgr_default_schedule(algo_mgr_hd_t hd) __asm__("__real__Z25algo_mgr_default_scheduleP10algo_mgr_t");
int real_algo_mgr_update_cfg_tab(algo_mgr_hd_t hd, uint32_t frame_num, uint32_t instance, uint32_t flow,
                                  const algo_env_t *env, void *cfg_tab) __asm__("__real__Z23algo_mgr_update_cfg_tabP10algo_mgr_tjjjPK10algo_env_tPv");
// A typedef leaves no trace in a mangled name, so isp_metadata_t appears as its struct tag
// isp_metadata.
int real_algo_mgr_process_tag(algo_mgr_hd_t hd, isp_metadata_t *meta) __asm__("__real__Z20algo_mgr_process_tagP10algo_mgr_tP12isp_metadata");
int real_algo_mgr_update_md(algo_mgr_hd_t hd, isp_metadata_t *meta, uint32_t *flash_drop) __asm__("__real__Z18algo_mgr_update_mdP10algo_mgr_tP12isp_metadataPj");
int real_algo_mgr_process_msg(algo_mgr_hd_t hd, const algo_msg_t *msg) __asm__("__real__Z20algo_mgr_process_msgP10algo_mgr_tPK10algo_msg_t");
int real_algo_mgr_process_extcmd(algo_mgr_hd_t hd, uint32_t extend_cmd, const uint32_t *paras, void *ack_info) __asm__("__real__Z23algo_mgr_process_extcmdP10algo_mgr_tjPKjPv");
int real_algo_mgr_stop_cmd(algo_mgr_hd_t hd) __asm__("__real__Z17algo_mgr_stop_cmdP10algo_mgr_t");
int real_algo_mgr_set_color_bar(algo_mgr_hd_t hd, uint32_t flag) __asm__("__real__Z22algo_mgr_set_color_barP10algo_mgr_tj");
int real_algo_mgr_update_calib_data(algo_mgr_hd_t hd, uint32_t instance, uint32_t calib_addr) __asm__("__real__Z26algo_mgr_update_calib_dataP10algo_mgr_tjj");
int real_algo_mgr_get_3a_info(algo_mgr_hd_t hd, void *out) __asm__("__real__Z20algo_mgr_get_3a_infoP10algo_mgr_tPv");
int real_algo_mgr_get_vstab_ratio(algo_mgr_hd_t hd, float ratio) __asm__("__real__Z24algo_mgr_get_vstab_ratioP10algo_mgr_tf");
int real_algo_mgr_dis_get_enable(algo_mgr_hd_t hd, uint32_t flag) __asm__("__real__Z23algo_mgr_dis_get_enableP10algo_mgr_tj");

namespace {

// One live manager. cam[0] is the camera whose init created it, cam[1] one that a later init
// added, ALGO_REC_NO_CAM until then. A null hd marks a free slot.
struct mgr_slot {
    algo_mgr_hd_t hd;
    uint32_t cam[2];
};

mgr_slot s_mgr[ALGO_REC_MGRS];
algo_rec_call s_calls[ALGO_REC_CALLS];
// Calls since the last clear, stored or not, so it may pass ALGO_REC_CALLS: after 300 calls the
// table holds the first 256.
uint32_t s_call_count;
// Operation that fails next, null when nothing is armed.
const char *s_fail_op;
int s_fail_result;

int index_of(algo_mgr_hd_t hd)
{
    // Free slots hold null too, so a null handle would match one of them if it were searched for.
    for (uint32_t i = 0; hd != nullptr && i < ALGO_REC_MGRS; i++)
        if (s_mgr[i].hd == hd)
            return int(i);
    return -1;
}

// Records the call; true (and *ret set) when the call is to fail here.
bool record(const char *op, algo_mgr_hd_t hd, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, int *ret,
            algo_rec_call **out = nullptr)
{
    uint32_t s = os_irq_lock();
    algo_rec_call *c = nullptr;
    // A full table keeps its first entries. Later calls are only counted and leave c null, but an
    // armed failure still applies to them.
    if (s_call_count < ALGO_REC_CALLS) {
        c = &s_calls[s_call_count];
        // algo_rec_clear() only rewinds the count, so a reused slot may still hold an old env or
        // msg.
        memset(c, 0, sizeof(*c));
        c->op = op;
        // The index reflects the handles before the manager runs: an init called with a null
        // handle is logged with -1, and a deinit still finds its slot.
        c->mgr = index_of(hd);
        c->args[0] = a0;
        c->args[1] = a1;
        c->args[2] = a2;
        c->args[3] = a3;
    }
    s_call_count++;
    bool fail = s_fail_op != nullptr && strcmp(s_fail_op, op) == 0;
    if (fail) {
        // Disarmed on its first match, so the next call of the same operation reaches the manager
        // again.
        s_fail_op = nullptr;
        *ret = s_fail_result;
    }
    os_irq_restore(s);
    if (out != nullptr)
        *out = c;
    return fail;
}

} // namespace

// A macro because it has to return from the wrapper that uses it. The optional last argument
// receives the log entry, and ## drops the comma before it when it is left out. An armed failure
// returns before the wrapper copies env or msg, so these stay zero in the entry.
#define RECORD(op, hd, a0, a1, a2, a3, ...)                        \
    do {                                                           \
        int failed_ = 0;                                           \
        if (record(op, hd, a0, a1, a2, a3, &failed_, ##__VA_ARGS__)) \
            return failed_;                                        \
    } while (0)

int wrap_algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id) __asm__("__wrap__Z13algo_mgr_initPP10algo_mgr_tP9cis_dev_tj");
int wrap_algo_mgr_init(algo_mgr_hd_t *hd, cis_dev_t *sensor, uint32_t cam_id)
{
    // The manager may write *hd, so the old value is kept to tell a new manager from a further
    // camera on an existing one.
    algo_mgr_hd_t before = hd != nullptr ? *hd : nullptr;
    RECORD("init", before, cam_id, uint32_t(uintptr_t(sensor)), 0, 0);
    int ret = real_algo_mgr_init(hd, sensor, cam_id);
    if (ret != 0 || hd == nullptr || *hd == nullptr)
        return ret;
    uint32_t s = os_irq_lock();
    int i = index_of(*hd);
    // Same known handle before and after: the camera joins an existing manager. For example, init
    // with a null handle and camera 0 stores {0, 3}, and a second init on that handle with camera
    // 2 makes it {0, 2}.
    if (i >= 0 && before == *hd) {
        s_mgr[i].cam[1] = cam_id;
    } else if (i < 0) {
        // The first free slot is taken, so an index is reused after deinit: with managers 0 and 1
        // live, ending 0 gives index 0 to the next new one. With no slot free, the manager still
        // runs but is looked up as -1.
        for (mgr_slot &m : s_mgr) {
            if (m.hd == nullptr) {
                m = {*hd, {cam_id, ALGO_REC_NO_CAM}};
                break;
            }
        }
    }
    os_irq_restore(s);
    return ret;
}

int wrap_algo_mgr_deinit(algo_mgr_hd_t *hd) __asm__("__wrap__Z15algo_mgr_deinitPP10algo_mgr_t");
int wrap_algo_mgr_deinit(algo_mgr_hd_t *hd)
{
    // A successful deinit may clear *hd, so the slot has to be found by the old value.
    algo_mgr_hd_t before = hd != nullptr ? *hd : nullptr;
    RECORD("deinit", before, 0, 0, 0, 0);
    int ret = real_algo_mgr_deinit(hd);
    // The slot is freed only when the manager reports success and has cleared the handle.
    // Otherwise the handle still counts as live and keeps its index.
    if (ret == 0 && hd != nullptr && *hd == nullptr) {
        uint32_t s = os_irq_lock();
        int i = index_of(before);
        if (i >= 0)
            s_mgr[i] = {};
        os_irq_restore(s);
    }
    return ret;
}

int wrap_algo_mgr_set_uc_mode(algo_mgr_hd_t hd, uint32_t mode, uint32_t cam_id) __asm__("__wrap__Z20algo_mgr_set_uc_modeP10algo_mgr_tjj");
int wrap_algo_mgr_set_uc_mode(algo_mgr_hd_t hd, uint32_t mode, uint32_t cam_id)
{
    RECORD("set_uc_mode", hd, mode, cam_id, 0, 0);
    return real_algo_mgr_set_uc_mode(hd, mode, cam_id);
}

int wrap_algo_mgr_prepare(algo_mgr_hd_t hd, const algo_env_t *env, uint32_t instance, uint32_t state) __asm__("__wrap__Z16algo_mgr_prepareP10algo_mgr_tPK10algo_env_tjj");
int wrap_algo_mgr_prepare(algo_mgr_hd_t hd, const algo_env_t *env, uint32_t instance, uint32_t state)
{
    algo_rec_call *c = nullptr;
    RECORD("prepare", hd, instance, state, 0, 0, &c);
    // Copied before the manager runs, so the entry keeps the caller's values whatever happens to
    // the structure later. c is null when the log is full.
    if (c != nullptr && env != nullptr)
        c->env = *env;
    return real_algo_mgr_prepare(hd, env, instance, state);
}

int wrap_algo_mgr_deprepare(algo_mgr_hd_t hd, uint32_t instance, uint32_t state) __asm__("__wrap__Z18algo_mgr_deprepareP10algo_mgr_tjj");
int wrap_algo_mgr_deprepare(algo_mgr_hd_t hd, uint32_t instance, uint32_t state)
{
    RECORD("deprepare", hd, instance, state, 0, 0);
    return real_algo_mgr_deprepare(hd, instance, state);
}

int wrap_algo_mgr_default_schedule(algo_mgr_hd_t hd) __asm__("__wrap__Z25algo_mgr_default_scheduleP10algo_mgr_t");
int wrap_algo_mgr_default_schedule(algo_mgr_hd_t hd)
{
    RECORD("default_schedule", hd, 0, 0, 0, 0);
    return real_algo_mgr_default_schedule(hd);
}

int wrap_algo_mgr_update_cfg_tab(algo_mgr_hd_t hd, uint32_t frame_num, uint32_t instance, uint32_t flow,
                                   const algo_env_t *env, void *cfg_tab) __asm__("__wrap__Z23algo_mgr_update_cfg_tabP10algo_mgr_tjjjPK10algo_env_tPv");
int wrap_algo_mgr_update_cfg_tab(algo_mgr_hd_t hd, uint32_t frame_num, uint32_t instance, uint32_t flow,
                                   const algo_env_t *env, void *cfg_tab)
{
    algo_rec_call *c = nullptr;
    // cfg_tab is logged as an address cut to 32 bits, which tells a test which table was passed
    // but not what it held.
    RECORD("update_cfg_tab", hd, frame_num, instance, flow, uint32_t(uintptr_t(cfg_tab)), &c);
    if (c != nullptr && env != nullptr)
        c->env = *env;
    return real_algo_mgr_update_cfg_tab(hd, frame_num, instance, flow, env, cfg_tab);
}

int wrap_algo_mgr_process_tag(algo_mgr_hd_t hd, isp_metadata_t *meta) __asm__("__wrap__Z20algo_mgr_process_tagP10algo_mgr_tP12isp_metadata");
int wrap_algo_mgr_process_tag(algo_mgr_hd_t hd, isp_metadata_t *meta)
{
    RECORD("process_tag", hd, uint32_t(uintptr_t(meta)), 0, 0, 0);
    return real_algo_mgr_process_tag(hd, meta);
}

int wrap_algo_mgr_update_md(algo_mgr_hd_t hd, isp_metadata_t *meta, uint32_t *flash_drop) __asm__("__wrap__Z18algo_mgr_update_mdP10algo_mgr_tP12isp_metadataPj");
int wrap_algo_mgr_update_md(algo_mgr_hd_t hd, isp_metadata_t *meta, uint32_t *flash_drop)
{
    // flash_drop is passed on but leaves no mark in the entry.
    RECORD("update_md", hd, uint32_t(uintptr_t(meta)), 0, 0, 0);
    return real_algo_mgr_update_md(hd, meta, flash_drop);
}

int wrap_algo_mgr_process_msg(algo_mgr_hd_t hd, const algo_msg_t *msg) __asm__("__wrap__Z20algo_mgr_process_msgP10algo_mgr_tPK10algo_msg_t");
int wrap_algo_mgr_process_msg(algo_mgr_hd_t hd, const algo_msg_t *msg)
{
    algo_rec_call *c = nullptr;
    // A null message is logged as type 0, the same as a message whose type is 0.
    RECORD("process_msg", hd, msg != nullptr ? msg->type : 0, 0, 0, 0, &c);
    if (c != nullptr && msg != nullptr)
        c->msg = *msg;
    return real_algo_mgr_process_msg(hd, msg);
}

int wrap_algo_mgr_process_extcmd(algo_mgr_hd_t hd, uint32_t extend_cmd, const uint32_t *paras, void *ack_info) __asm__("__wrap__Z23algo_mgr_process_extcmdP10algo_mgr_tjPKjPv");
int wrap_algo_mgr_process_extcmd(algo_mgr_hd_t hd, uint32_t extend_cmd, const uint32_t *paras, void *ack_info)
{
    // Two words are read whatever the command is, so a non-null paras must point to at least two.
    RECORD("process_extcmd", hd, extend_cmd, paras != nullptr ? paras[0] : 0, paras != nullptr ? paras[1] : 0, 0);
    return real_algo_mgr_process_extcmd(hd, extend_cmd, paras, ack_info);
}

int wrap_algo_mgr_stop_cmd(algo_mgr_hd_t hd) __asm__("__wrap__Z17algo_mgr_stop_cmdP10algo_mgr_t");
int wrap_algo_mgr_stop_cmd(algo_mgr_hd_t hd)
{
    RECORD("stop_cmd", hd, 0, 0, 0, 0);
    return real_algo_mgr_stop_cmd(hd);
}

int wrap_algo_mgr_set_color_bar(algo_mgr_hd_t hd, uint32_t flag) __asm__("__wrap__Z22algo_mgr_set_color_barP10algo_mgr_tj");
int wrap_algo_mgr_set_color_bar(algo_mgr_hd_t hd, uint32_t flag)
{
    RECORD("set_color_bar", hd, flag, 0, 0, 0);
    return real_algo_mgr_set_color_bar(hd, flag);
}

int wrap_algo_mgr_update_calib_data(algo_mgr_hd_t hd, uint32_t instance, uint32_t calib_addr) __asm__("__wrap__Z26algo_mgr_update_calib_dataP10algo_mgr_tjj");
int wrap_algo_mgr_update_calib_data(algo_mgr_hd_t hd, uint32_t instance, uint32_t calib_addr)
{
    RECORD("update_calib_data", hd, instance, calib_addr, 0, 0);
    return real_algo_mgr_update_calib_data(hd, instance, calib_addr);
}

int wrap_algo_mgr_get_3a_info(algo_mgr_hd_t hd, void *out) __asm__("__wrap__Z20algo_mgr_get_3a_infoP10algo_mgr_tPv");
int wrap_algo_mgr_get_3a_info(algo_mgr_hd_t hd, void *out)
{
    RECORD("get_3a_info", hd, uint32_t(uintptr_t(out)), 0, 0, 0);
    return real_algo_mgr_get_3a_info(hd, out);
}

int wrap_algo_mgr_get_vstab_ratio(algo_mgr_hd_t hd, float ratio) __asm__("__wrap__Z24algo_mgr_get_vstab_ratioP10algo_mgr_tf");
int wrap_algo_mgr_get_vstab_ratio(algo_mgr_hd_t hd, float ratio)
{
    // The entry's arguments are integers, so the ratio is not logged and args stay zero.
    RECORD("get_vstab_ratio", hd, 0, 0, 0, 0);
    return real_algo_mgr_get_vstab_ratio(hd, ratio);
}

int wrap_algo_mgr_dis_get_enable(algo_mgr_hd_t hd, uint32_t flag) __asm__("__wrap__Z23algo_mgr_dis_get_enableP10algo_mgr_tj");
int wrap_algo_mgr_dis_get_enable(algo_mgr_hd_t hd, uint32_t flag)
{
    RECORD("dis_get_enable", hd, flag, 0, 0, 0);
    return real_algo_mgr_dis_get_enable(hd, flag);
}

uint32_t algo_rec_call_count(void)
{
    return s_call_count;
}

const algo_rec_call *algo_rec_call_get(uint32_t i)
{
    // Both bounds are needed: the count can pass the end of the table, and slots beyond the count
    // may be left over from before a clear. The pointer leads into the table itself, so calls
    // logged after a clear overwrite what it shows.
    return i < s_call_count && i < ALGO_REC_CALLS ? &s_calls[i] : nullptr;
}

void algo_rec_clear(void)
{
    uint32_t s = os_irq_lock();
    // Known managers and an armed failure survive a clear, so a test can create its managers first
    // and then log only the step it is about.
    s_call_count = 0;
    os_irq_restore(s);
}

int algo_rec_mgr_index(algo_mgr_hd_t hd)
{
    return index_of(hd);
}

uint32_t algo_rec_mgr_cam(int mgr, uint32_t which)
{
    // Takes the -1 of algo_rec_mgr_index() directly and answers it with ALGO_REC_NO_CAM.
    if (mgr < 0 || uint32_t(mgr) >= ALGO_REC_MGRS || which > 1 || s_mgr[mgr].hd == nullptr)
        return ALGO_REC_NO_CAM;
    return s_mgr[mgr].cam[which];
}

void algo_rec_fail(const char *op, int result)
{
    // Only the pointer is kept, so the string must live until the failure fires; a literal does.
    // Arming again replaces the earlier choice, and a null op disarms. A result of 0 makes the
    // call look successful although the manager never ran.
    s_fail_op = op;
    s_fail_result = result;
}
