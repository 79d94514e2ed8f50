// The register commands and the TLB invalidation: no register is read or
// written; each answers with 0.
#include <cstring>

#include "msg/msg_manager.h"
#include "platform/isp_log.h"

// Builds an answer from the received command, stamps it with the matching response code and a zero
// value, and sends it back. The four register handlers differ only in response code and log text,
// so they share one helper. The TLB handler builds its own answer because it has work to do before
// sending.
#define MSG_TAG "msg_mgr"

// The answer 0 of the command handler `func`.
static void msg_mgr_answer_zero(isp_msg_t *msg, uint32_t response, const char *done_text, const char *func)
{
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = response;
    ack.u.ack_word.value = 0;
    // `func` is the calling handler's name, so a log line names the command's handler and not this
    // helper.
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, func) == 0) {
        ISP_LOGT_AT(MSG_TAG, func, "%s", done_text);
    }
}

void msg_mgr_do_set_isp_reg(isp_msg_t *msg)
{
    msg_mgr_answer_zero(msg, SET_ISP_REGISTERS_RESPONSE, "successfully response SET_ISP_REGISTERS_RESPONSE. \n", __func__);
}

void msg_mgr_do_get_isp_reg(isp_msg_t *msg)
{
    msg_mgr_answer_zero(msg, GET_ISP_REGISTER_RESPONSE, "successfully response GET_ISP_REGISTER_RESPONSE. \n", __func__);
}

void msg_mgr_do_set_iic_reg(isp_msg_t *msg)
{
    msg_mgr_answer_zero(msg, SET_IIC_REGISTER_RESPONSE, "successfully response SET_IIC_REGISTER_RESPONSE. \n", __func__);
}

void msg_mgr_do_get_iic_reg(isp_msg_t *msg)
{
    msg_mgr_answer_zero(msg, GET_IIC_REGISTER_RESPONSE, "successfully response GET_IIC_REGISTER_RESPONSE. \n", __func__);
}

void msg_mgr_do_inv_tlb(isp_msg_t *msg)
{
    isp_msg_t ack;
    memset(&ack, 0, sizeof(ack));
    msg_init_ack(msg, &ack);
    ack.api_name = INV_TLB_RESPONSE;
    // Runs before the send, so whoever receives the answer knows the invalidation call has already
    // returned.
    os_invalid_tlb();
    ack.u.ack_word.value = 0;
    if (msg_mgr_send_ack(&ack, "rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&ack, sizeof(isp_msg_t))", __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response INV_TLB_RESPONSE. \n");
    }
}
