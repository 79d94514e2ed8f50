// The extended commands: numbered sub-commands with their parameter words.
// The message manager runs the watchdog, black-box, use-case flag and
// dataflow switch sub-commands itself and passes the algorithm sub-commands
// through the dataflow to the camera's algorithm manager.
#include <cstring>

#include "msg/msg_cmd_common.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "platform/plat_timer.h"
#include "platform/watchdog.h"

#define MSG_TAG "msg_mgr"
// The command whose steps the helpers below log.
#define EXTEND_SET_OP "msg_mgr_do_extend_set"

#define EXT_FAIL_TEXT "rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&ack, sizeof(isp_msg_t))"
// Status for a value that a sub-command does not accept. It is positive, while the get command
// reports its refusals as -1.
#define EXT_REJECTED 56
// Numbers above this one are refused as unknown; lower ones are refused only if s_unknown_set
// lists them.
#define EXT_CMD_LAST 133u

// Holds just the numbers treated by name here. Any other number is either refused by
// is_unknown_set or passed on to the algorithm manager.
enum ext_subcmd_e : uint32_t {
    EXT_WATCHDOG = 0,
    EXT_BLACKBOX = 1,
    SET_M_DF_FLAG = 2,
    SUBCMD_SET_DF_TUNING = 3,
    SUBCMD_SET_COLOR_BAR = 4,
    SUBCMD_TNR_ENABLE = 5,
    SUBCMD_ENABLE_DIS = 6,
    SUBCMD_ENABLE_FD = 7,
    EXT_CROP_REGION = 23,
    EXT_DEBUG_OPEN = 26,
    SUBCMD_ENABLE_FBCD = 56,
    SUBCMD_USECASE_INITIAL = 100,
    EXT_RAW_STATUS = 108,
    SUBCMD_SET_RAW_MODE = 115,
};

// Dataflow flags the switches set.
#define MSG_DF_FLAG_TNR 0u
#define MSG_DF_FLAG_FD 2u
#define MSG_DF_FLAG_FBCDRAW 3u
#define MSG_DF_FLAG_STD_RAW 4u
// Compared with dataflow_get_type, unlike the numbers above it, which select a flag in
// dataflow_set_flag.
#define MSG_DF_TYPE_D1 6u
#define CAM_SECONDARY 2u

// The modes arrive in the first parameter word of EXT_WATCHDOG, the time-out in seconds in the
// second.
#define WDT_MODE_OFF 0u
#define WDT_MODE_ON 1u
#define WDT_MODE_TEST 2u
// The test mode arms the watchdog with an eighth of the time-out.
#define WDT_TEST_SHIFT 3u

// The gaps at or below EXT_CMD_LAST. The list is consulted last, so a number that also had a
// switch entry or a case in run_extend_set would be carried out and not refused.
static const uint32_t s_unknown_set[] = {8, 30, 33, 35, 36, 43, 50, 52, 53};

// A 0/1 switch: its name logged with the value, a rejected value logged with
// its own text (signed where the text prints it so), and the action with the
// text of its failure.
struct ext_switch_t {
    uint32_t cmd;
    const char *name;
    // Logs the switch at info level instead of debug.
    bool name_at_info;
    const char *reject_text;
    bool reject_signed;
    // Called with 0 or 1 only, since run_switch turns larger values away first.
    int (*action)(uint32_t value);
    // Null when a failure of the action is not to be logged.
    const char *fail_text;
};

// The adapters down to act_color_bar return a constant 0, which gives plain setters the signature
// that the table's action field needs.
static int act_m_dataflow(uint32_t v)
{
    set_m_dataflow(v);
    return 0;
}
static int act_tuning(uint32_t v)
{
    set_tuning_flag(v);
    return 0;
}
static int act_color_bar(uint32_t v)
{
    set_color_bar_flag(v);
    return 0;
}
// This and the next three adapters bind one flag number each, because an action receives nothing
// but the value.
static int act_tnr(uint32_t v)
{
    return dataflow_set_flag(MSG_DF_FLAG_TNR, v);
}
static int act_fd(uint32_t v)
{
    return dataflow_set_flag(MSG_DF_FLAG_FD, v);
}
static int act_fbcd(uint32_t v)
{
    return dataflow_set_flag(MSG_DF_FLAG_FBCDRAW, v);
}
static int act_std_raw(uint32_t v)
{
    return dataflow_set_flag(MSG_DF_FLAG_STD_RAW, v);
}

// A new 0/1 switch needs only an entry here. run_extend_set searches this table before its own
// cases, so a number must not appear in both.
static const ext_switch_t s_switches[] = {
    {SET_M_DF_FLAG, "SET_M_DF_FLAG", false, "upper layer check error: invalid SET_M_DF_FLAG: ", false,
     act_m_dataflow, nullptr},
    {SUBCMD_SET_DF_TUNING, "SUBCMD_SET_DF_TUNING", false, "upper layer check error: Invalid tuning_flag: ", true,
     act_tuning, nullptr},
    {SUBCMD_SET_COLOR_BAR, "SUBCMD_SET_COLOR_BAR", false, "upper layer check error: Invalid color_bar_flag: ", true,
     act_color_bar, nullptr},
    {SUBCMD_TNR_ENABLE, "SUBCMD_TNR_ENABLE", false, "upper layer check error: Invalid param: ", true, act_tnr,
     "dataflow_set_flag(DF_FLAG_TNR, set_val)"},
    {SUBCMD_ENABLE_DIS, "SUBCMD_ENABLE_DIS", false, "upper layer check error: Invalid DIS param: ", true,
     dataflow_set_dis_flag, "dataflow_set_dis_flag(set_val)"},
    {SUBCMD_ENABLE_FD, "SUBCMD_ENABLE_FD", false, "upper layer check error: Invalid FD param: ", true, act_fd,
     "dataflow_set_flag(DF_FLAG_FD, set_val)"},
    {SUBCMD_ENABLE_FBCD, "SUBCMD_ENABLE_FBCD", false, "upper layer check error: Invalid FBCD param: ", true, act_fbcd,
     "dataflow_set_flag(DF_FLAG_FBCDRAW, set_val)"},
    {SUBCMD_SET_RAW_MODE, "SUBCMD_SET_RAW_MODE", true, "upper layer check error: Invalid param: ", true, act_std_raw,
     "dataflow_set_flag(DF_FLAG_STD_RAW, enable_std_raw)"},
};

static int32_t run_switch(const ext_switch_t *sw, uint32_t value)
{
    if (sw->name_at_info) {
        ISP_LOGI_AT(MSG_TAG, EXTEND_SET_OP, "%s: %u\n", sw->name, value);
    } else {
        ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "%s: %u\n", sw->name, value);
    }
    // The value is unsigned, so a sender's -1 arrives as 4294967295 and is rejected by the same
    // test; the signed form of the log prints it as -1 again.
    if (value > 1) {
        if (sw->reject_signed) {
            ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "%s%d\n", sw->reject_text, (int)value);
        } else {
            ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "%s%u\n", sw->reject_text, value);
        }
        return EXT_REJECTED;
    }
    // The action is the left operand and so runs whether or not there is a failure text. Its
    // failure is only logged: the answer still says 0.
    if (sw->action(value) != 0 && sw->fail_text != nullptr) {
        ISP_LOG_FAILED_AT(MSG_TAG, EXTEND_SET_OP, sw->fail_text);
    }
    return 0;
}

static int32_t arm_watchdog(uint32_t timeout_s, uint32_t wdt_timeout_s)
{
    uint32_t enabled = watchdog_is_enable();
    if (enabled != 0) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "watchdog have already inited\n");
        // The non-zero enable word itself becomes the status, so arming twice is reported as a
        // failure and leaves the running watchdog unchanged.
        return (int32_t)enabled;
    }
    int ret = watchdog_init(wdt_timeout_s);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "watchdog_init failed\n");
        return ret;
    }
    // Started only after the watchdog was initialised, and always with the full time-out, even
    // when the watchdog got the shortened one.
    ret = watchdog_timer_init(timeout_s);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "watchdog_timer_init failed\n");
    }
    return ret;
}

static int32_t ext_watchdog(uint32_t mode, uint32_t timeout_s)
{
    switch (mode) {
    case WDT_MODE_ON:
    case WDT_MODE_TEST: {
        if (mode == WDT_MODE_ON) {
            ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "rpmsg enable watchdog\n");
        } else {
            ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "AP TEST enable watchdog\n");
        }
        // A watchdog of 0 s (a time-out of 0, or the test mode's eighth of 1
        // to 7 s) is armed with load 1 and resets before the first kick; the
        // kick timer refuses a period of 0 ms itself.
        uint32_t wdt_timeout = mode == WDT_MODE_ON ? timeout_s : timeout_s >> WDT_TEST_SHIFT;
        // With a time-out of 16 s the on mode passes 16 for both; the test mode passes 16 for the
        // timer and 16 >> 3 = 2 for the watchdog.
        return arm_watchdog(timeout_s, wdt_timeout);
    }
    case WDT_MODE_OFF: {
        ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "rpmsg disable watchdog\n");
        int ret = watchdog_disable();
        // The timer is let go only once the watchdog is reported off. After a failed disable it is
        // left alone, and the error goes back as the status.
        if (ret == 0) {
            timer_free_func();
        } else {
            ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "watchdog disable failed\n\n");
        }
        return ret;
    }
    default:
        ISP_LOGI_AT(MSG_TAG, EXTEND_SET_OP, "not surpport watchdog command\n");
        // An unsupported mode is logged but answered with 0.
        return 0;
    }
}

static int32_t ext_usecase_initial(uint32_t cam_id, uint32_t value)
{
    ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "SUBCMD_USECASE_INITIAL: %u\n", value);
    if (value > 1) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "upper layer check error: invalid usecase initial: %u\n", value);
        return EXT_REJECTED;
    }
    // Value 1 is accepted for camera 0 alone; value 0 passes for each camera.
    if (value == 1 && cam_id != 0) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "upper layer check error: not support dual stream\n");
        return EXT_REJECTED;
    }
    set_stream_mode(value);
    // A failure is logged and the sequence goes on: the stream mode is already set, and the status
    // stays 0.
    if (dataflow_set_algo_uc_mode(cam_id, value) != 0) {
        ISP_LOG_FAILED_AT(MSG_TAG, EXTEND_SET_OP, "algo_mgr_set_uc_mode(p_algo->algo_mgr_hd[req->cam_id], set_val, req->cam_id)");
    }
    // Asks for the first schedule only when the camera differs from that of the previous command.
    // Starting from 0, commands for cameras 0, 0 and 1 make the call once, for camera 1.
    if (cam_id != uc_init_cam) {
        dataflow_set_first_schedule(cam_id);
        uc_init_cam = cam_id;
    }
    return 0;
}

static bool is_unknown_set(uint32_t cmd)
{
    for (uint32_t u : s_unknown_set) {
        if (u == cmd) {
            return true;
        }
    }
    return cmd > EXT_CMD_LAST;
}

static int32_t run_extend_set(const isp_msg_t *msg, isp_msg_t *ack)
{
    const ext_req_t *req = &msg->u.ext_req;
    const uint32_t value = req->paras[0];
    // A switch returns from inside the loop, so the cases below see only numbers that are absent
    // from the table.
    for (const ext_switch_t &sw : s_switches) {
        if (sw.cmd == req->extend_cmd) {
            return run_switch(&sw, value);
        }
    }
    switch (req->extend_cmd) {
    case EXT_WATCHDOG:
        return ext_watchdog(value, req->paras[1]);
    case EXT_BLACKBOX:
        // Answers with the result of the trace area's write-back; a failed black-box write-back is
        // found in the log.
        return (int32_t)msg_mgr_publish_blackbox(EXTEND_SET_OP);
    case EXT_CROP_REGION:
        (void)dataflow_set_dfext(EXT_CROP_REGION, msg);
        // The dataflow's result is dropped, so this sub-command is answered with 0 in either case.
        return 0;
    case EXT_DEBUG_OPEN:
        // Stored as sent, without the 0/1 test that the switches apply.
        is_set_debug_open = value;
        ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "is_set_debug_open %d\n", (int)value);
        ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "AP side set isp debug module open\n");
        return 0;
    case SUBCMD_USECASE_INITIAL:
        return ext_usecase_initial(req->cam_id, value);
    case EXT_RAW_STATUS: {
        uint8_t bytes[sizeof(uint32_t)];
        // The first two bytes in memory order are the flow and the status: on a little-endian core
        // a word of 0x0102 gives flow 2 and status 1.
        memcpy(bytes, &req->paras[0], sizeof(bytes));
        if (dataflow_set_raw_invalid(bytes[0], bytes[1]) != 0) {
            ISP_LOG_FAILED_AT(MSG_TAG, EXTEND_SET_OP, "dataflow_set_raw_invalid(flow, status)");
        }
        return 0;
    }
    default:
        break;
    }
    // Checked after the named cases, so what passes is taken for an algorithm sub-command. An
    // unknown number is logged and answered with 0.
    if (is_unknown_set(req->extend_cmd)) {
        ISP_LOGE_AT(MSG_TAG, EXTEND_SET_OP, "upper layer check error: UNKNOWN EXTEND SET COMMAND: %u\n", req->extend_cmd);
        return 0;
    }
    ISP_LOGD_AT(MSG_TAG, EXTEND_SET_OP, "extend_cmd = 0x%x\n", req->extend_cmd);
    // Camera 2 is the secondary camera of the dual flow: its algorithms do not
    // run. The flow's own type counts: a camera release resets the manager's copy.
    if (!(req->cam_id == CAM_SECONDARY && dataflow_get_type() == MSG_DF_TYPE_D1)) {
        (void)dataflow_process_algo_extcmd(req, ack->u.ack_extend_set.ack_info);
    }
    return 0;
}

void msg_mgr_do_extend_set(isp_msg_t *msg)
{
    isp_msg_t ack;
    // Only the algorithm path is given ack_info to fill. Clearing the message first keeps old
    // stack contents out of that field for the other sub-commands.
    memset(&ack, 0, sizeof(ack));
    const ext_req_t *req = &msg->u.ext_req;
    // An invalid camera ends the command without an answer, before the number can reach the
    // dataflow calls.
    if (req->cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id %u\n", req->cam_id);
        return;
    }
    msg_init_ack(msg, &ack);
    // The sub-command runs before the answer is sent, so its status is final and anything written
    // to ack_info is included.
    int32_t status = run_extend_set(msg, &ack);
    ack.api_name = EXTEND_SET_RESPONSE;
    ack.u.ack_extend_set.cam_id = req->cam_id;
    ack.u.ack_extend_set.extend_cmd = req->extend_cmd;
    ack.u.ack_extend_set.status = status;
    if (msg_mgr_send_ack(&ack, EXT_FAIL_TEXT, __func__) == 0) {
        ISP_LOGD(MSG_TAG, "successfully response EXTEND_SET_RESPONSE. \n");
    }
}

void msg_mgr_do_extend_get(isp_msg_t *msg)
{
    const ext_req_t *req = &msg->u.ext_req;
    const uint32_t addr = req->paras[0];
    int32_t status = 0;
    // Only these two settings can be read back; their numbers are the same as in the set command.
    if (req->extend_cmd != SET_M_DF_FLAG && req->extend_cmd != SUBCMD_SET_DF_TUNING) {
        ISP_LOGE(MSG_TAG, "upper layer check error: UNKNOWN EXTEND GET COMMAND\n");
        status = -1;
    } else {
        // The address is the application processor's word: a result address
        // outside the memory it lends would have the value written over the
        // firmware's own memory.
        uint32_t *out = (uint32_t *)msg_ap_buffer(addr, sizeof(uint32_t));
        if (out == nullptr) {
            ISP_LOGE(MSG_TAG, "upper layer check error: invalid result address 0x%x\n", addr);
            status = -1;
        } else {
            // The getters write to this local word first, and the lent memory is touched by a
            // single copy that makes no demand on the address's alignment.
            uint32_t value = 0;
            if (req->extend_cmd == SET_M_DF_FLAG) {
                get_m_dataflow(&value);
            } else {
                get_tuning_flag(&value);
            }
            memcpy(out, &value, sizeof(value));
        }
    }
    isp_msg_t ack;
    memset(&ack, 0, sizeof(ack));
    msg_init_ack(msg, &ack);
    ack.api_name = EXTEND_GET_RESPONSE;
    // The camera number is not checked on this path because it is merely echoed.
    ack.u.ack_extend_get.cam_id = req->cam_id;
    ack.u.ack_extend_get.extend_cmd = req->extend_cmd;
    // Sent back also when it was refused, next to the -1 that says nothing was written there.
    ack.u.ack_extend_get.addr = addr;
    ack.u.ack_extend_get.status = status;
    if (msg_mgr_send_ack(&ack, EXT_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response EXTEND_GET_RESPONSE. \n");
    }
}
