// Stand-ins for the command handlers of the camera, request, extended and
// companion-device commands until they land: each sends the command back
// unchanged, as an unknown command is, so the application processor sees
// that nothing was done. Each handler's own file replaces its line here.
#include "msg/msg_manager.h"

static void msg_mgr_standin(isp_msg_t *msg)
{
    (void)msg_mgr_send_ack(msg, MSG_MGR_ACK_FAIL_TEXT);
}

void msg_mgr_do_request(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_jpeg_encode(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_map_buffer(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_unmap_buffer(isp_msg_t *msg) { msg_mgr_standin(msg); }
void msg_mgr_do_flush(isp_msg_t *msg) { msg_mgr_standin(msg); }
