// Stand-ins for the command handlers of the camera, request, extended and
// companion-device commands until they land: each sends the command back
// unchanged, as an unknown command is, so the application processor sees
// that nothing was done. Each handler's own file replaces its line here.
#include "msg/msg_manager.h"

static void msg_mgr_standin(isp_msg_t *msg)
{
    (void)msg_mgr_send_ack(msg, MSG_MGR_ACK_FAIL_TEXT);
}

void msg_mgr_query_capability(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_acquire_camera(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_release_camera(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_usecase_config(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_get_otp(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_calibration_data(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_extend_set(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_extend_get(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_query_ois_update(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_ois_update(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_query_laser(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_acquire_laser(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_release_laser(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_acquire_depthisp(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_release_depthisp(isp_msg_t *msg) { msg_mgr_standin(msg); }
