/*
 * Converts names between fixed message fields and C strings, maps addresses taken from messages to
 * firmware pointers, and publishes the black-box state by writing two areas back from the cache
 * before touching the shared block.
 */
#include "msg/msg_cmd_common.h"

#include <cstring>

#include "msg/msg_memmap.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "platform/share_para.h"
#include "platform/task_log.h"
#include "rtos/arch/hw_io.h"

#define MSG_TAG "msg_mgr"

void msg_name_from_field(char *out, const char *field)
{
    uint32_t n = 0;
    // The length is tested before the byte is read, so a field filled to its last byte ends the
    // loop at n = 32.
    while (n < ISP_NAME_LEN && field[n] != '\0') {
        out[n] = field[n];
        n++;
    }
    // A 5-character name leaves n = 5 and clears 28 bytes; a full field leaves just the
    // terminator.
    memset(out + n, 0, ISP_NAME_LEN + 1 - n);
}

void msg_name_to_field(char *field, const char *name)
{
    memset(field, 0, ISP_NAME_LEN);
    if (name == nullptr) {
        return;
    }
    for (uint32_t n = 0; n + 1 < ISP_NAME_LEN && name[n] != '\0'; n++) {
        field[n] = name[n];
    }
}

void *msg_ap_buffer(uint32_t addr, uint32_t len)
{
    return addr == 0 ? nullptr : vq_buf_map(addr, len);
}

uint32_t msg_mgr_publish_blackbox(const char *func)
{
    bool rdr_written = os_cache_flush(hw_phys_to_virt(MSG_RDR_AREA_ADDR), MSG_RDR_AREA_SIZE, 1) == 0;
    if (!rdr_written) {
        ISP_LOGE_AT(MSG_TAG, func, "rdr cache flush error!\n");
    }
    uint32_t ret = os_cache_flush(hw_phys_to_virt(MSG_CDA_AREA_ADDR), MSG_CDA_AREA_SIZE, 1);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, func, "cda cache flush error!\n");
    }
    volatile share_para_t *sp = rproc_get_share_para();
    // The application processor trusts the black-box area once it sees the
    // flag: it follows that area's write-back.
    if (rdr_written) {
        sp->rdr_saved = 1;
    }
    sp->trace_write_count = trace_log_write;
    return ret;
}
