/*
 * Keeps the latest face list sent by command and converts it into the main instance's parameter
 * table at schedule time. FD_CMD_FACE_INFO stores a list, fd_get_msg stores the size used in the
 * conversion, and fd_schedule turns both into positions. The list is exchanged under a mutex,
 * while the size and the working copy have no lock of their own. fd_init must come first, because
 * the other working functions find their state through the handle.
 */
#include "algo/fd/fd.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/layout/algo_pt.h"
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

#define FD_TAG "algo_fd"
// As a macro it lets __func__ name the function that refused the argument.
#define FD_BAD_PTR(p) ISP_LOGE(FD_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

// Hangs on the handle's private_data. It starts zeroed, so until the first message arrives the
// face list is empty.
struct fd_priv_t {
    fd_size_t fd_size;       // main looper only
    face_info_t face_info;   // latest list, under fd_mutex
    face_info_t work;        // the conversion's copy
    os_mutex_t fd_mutex;
};

// A null result covers both a missing handle and a handle without state, so callers need one test
// for the two.
fd_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<fd_priv_t *>(handle->private_data) : nullptr;
}

// The copy is made whether or not the lock was taken: a face list is only
// ever a frame late, never lost.
void copy_locked(fd_priv_t *p, face_info_t *dst, const face_info_t *src, const char *op)
{
    if (os_mutex_lock(p->fd_mutex) != 0) {
        ISP_LOG_FAILED_AT(FD_TAG, op, "os_mutex_lock(fd_priv->fd_mutex)");
    }
    memcpy(dst, src, sizeof(*dst));
    if (os_mutex_unlock(p->fd_mutex) != 0) {
        ISP_LOG_FAILED_AT(FD_TAG, op, "os_mutex_unlock(fd_priv->fd_mutex)");
    }
}

void fd_info_dump(const face_info_t *f)
{
    ISP_LOGI(FD_TAG, "face_info->width          = %d\n", (int)f->width);
    ISP_LOGI(FD_TAG, "face_info->height         = %d\n", (int)f->height);
    ISP_LOGI(FD_TAG, "face_info->face_number    = %d\n", (int)f->face_number);
    ISP_LOGI(FD_TAG, "face_info->index_max_face = %d\n", (int)f->index_max_face);
    // Bounded by the array size as well as by the count, so a count that is too large cannot make
    // the log read past face_area.
    for (int i = 0; i < (int)f->face_number && i < (int)ALGO_FD_MAX_FACES; i++) {
        ISP_LOGI(FD_TAG, "face_info->face_area[%d].left   = %d\n", i, (int)f->face_area[i].left);
        ISP_LOGI(FD_TAG, "face_info->face_area[%d].top    = %d\n", i, (int)f->face_area[i].top);
        ISP_LOGI(FD_TAG, "face_info->face_area[%d].width  = %d\n", i, (int)f->face_area[i].width);
        ISP_LOGI(FD_TAG, "face_info->face_area[%d].height = %d\n", i, (int)f->face_area[i].height);
    }
}

// Each face takes four consecutive entries, so face 2 is at posArray[8] to posArray[11].
void fd_pos_dump(const fd_pos_t *pos)
{
    for (int i = 0; i < (int)pos->count && i < (int)ALGO_FD_MAX_FACES; i++) {
        ISP_LOGI(FD_TAG, "pos->posArray[%d*4]   = %d\n", i, (int)pos->posArray[4 * i]);
        ISP_LOGI(FD_TAG, "pos->posArray[%d*4+1] = %d\n", i, (int)pos->posArray[4 * i + 1]);
        ISP_LOGI(FD_TAG, "pos->posArray[%d*4+2] = %d\n", i, (int)pos->posArray[4 * i + 2]);
        ISP_LOGI(FD_TAG, "pos->posArray[%d*4+3] = %d\n", i, (int)pos->posArray[4 * i + 3]);
    }
}

// Takes a list in rather than handing one out. Neither argument is checked here: fd_process_cmd
// has done that before calling.
int fd_get_face_info(algo_handle_t *handle, face_info_t *params)
{
    fd_priv_t *p = priv_of(handle);
    // The count is lowered in the sender's record itself.
    fd_face_info_clamp(params);
    // Copied after the clamp, so the stored list has the lowered count. The dump uses this local
    // copy and therefore needs no lock.
    face_info_t in;
    memcpy(&in, params, sizeof(in));
    copy_locked(p, &p->face_info, &in, __func__);
    fd_info_dump(&in);
    return 0;
}

int fd_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill.
    if (handle == nullptr) {
        FD_BAD_PTR(handle);
        return -1;
    }
    // An existing handle is kept as it is: the call succeeds without looking at instance or
    // storing inst.
    if (*handle != nullptr) {
        return 0;
    }
    // A new handle stores the record at the instance: one past inst_map has no place.
    if (instance >= ALGO_INST_NUM) {
        FD_BAD_PTR(handle);
        return -1;
    }
    algo_handle_t *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    fd_priv_t *p = static_cast<fd_priv_t *>(memory_alloc(sizeof(fd_priv_t)));
    bool ok = h != nullptr && p != nullptr;
    if (ok) {
        // Clearing must precede the mutex setup, or it would wipe the new mutex.
        memset(p, 0, sizeof(*p));
        if (os_mutex_init(&p->fd_mutex) != 0) {
            ISP_LOGE(FD_TAG, "fd mutex init failed.\n");
            ok = false;
        }
    }
    // Creating the mutex is the last step that can fail, so there is never one to destroy here.
    // Either allocation may have succeeded alone, hence the separate checks.
    if (!ok) {
        if (h != nullptr) {
            memory_free(h);
        }
        if (p != nullptr) {
            memory_free(p);
        }
        *handle = nullptr;
        return -1;
    }
    memset(h, 0, sizeof(*h));
    h->inst_map[instance] = inst;
    h->private_data = p;
    *handle = h;
    return 0;
}

int fd_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        FD_BAD_PTR(handle);
        return -1;
    }
    fd_priv_t *p = priv_of(*handle);
    if (p != nullptr) {
        // The mutex handle lives in the private record, so it is destroyed before that memory
        // goes. A failure is logged and the memory is freed anyway.
        if (os_mutex_destroy(p->fd_mutex) != 0) {
            ISP_LOG_FAILED(FD_TAG, "os_mutex_destroy(fd_priv->fd_mutex)");
        }
        memory_free(p);
    }
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

// The hooks that just return 0 keep no state and do no work; they fill their slots in algo_ops_fd.
int fd_prepare(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int fd_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*)[ALGO_STATE_NUM], uint32_t, uint32_t,
                uint32_t, uint32_t)
{
    if (priv_of(handle) == nullptr || pt_all == nullptr) {
        // The log shows the argument that was refused. A non-null handle printed here means that
        // its private_data was null.
        FD_BAD_PTR(pt_all == nullptr ? (const void *)pt_all : (const void *)handle);
        return -1;
    }
    // The result goes to the main instance's table, whichever instance the call was made for.
    algo_pt_fd_t *tbl = &pt_all[ALGO_INST_MAIN].tbl_fd;
    // A failed conversion is only logged; the schedule still dumps the table and returns 0.
    if (fd_convert_win_info_result(handle, tbl) != 0) {
        ISP_LOG_FAILED(FD_TAG, "fd_convert_win_info_result(handle, &pt->tbl_fd)");
    }
    ISP_LOGI(FD_TAG, "pt->tbl_fd.facePosFE\n");
    fd_pos_dump(&tbl->facePosFE);
    return 0;
}

int fd_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int fd_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int fd_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int fd_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int fd_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

// Commands other than FD_CMD_FACE_INFO are accepted without effect and return 0, but they too need
// a non-null params.
int fd_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    if (priv_of(handle) == nullptr || params == nullptr) {
        FD_BAD_PTR(params == nullptr ? params : (const void *)handle);
        return -1;
    }
    if (cmd == FD_CMD_FACE_INFO) {
        // The command's parameter record is the message's own buffer, writable.
        fd_get_face_info(handle, static_cast<face_info_t *>(const_cast<void *>(params)));
    }
    return 0;
}

}  // namespace

const algo_ops_t algo_ops_fd = {
    .init = fd_init,
    .deinit = fd_deinit,
    .prepare = fd_prepare,
    .schedule = fd_schedule,
    .process_raw = fd_process_raw,
    .process_tag = fd_process_tag,
    .update_status = fd_update_status,
    .update_md = fd_update_md,
    .update_calibration = fd_update_calibration,
    .process_cmd = fd_process_cmd,
};

// Takes a snapshot of the list under the lock and converts from that. The mutex is not held during
// the conversion, and a list arriving meanwhile is picked up by the next call. Since work is
// shared by all calls on a handle, two conversions must not overlap.
int fd_convert_win_info_result(algo_handle_t *handle, algo_pt_fd_t *tbl_fd)
{
    fd_priv_t *p = priv_of(handle);
    if (p == nullptr || tbl_fd == nullptr) {
        FD_BAD_PTR(tbl_fd == nullptr ? (const void *)tbl_fd : (const void *)handle);
        return -1;
    }
    memset(tbl_fd, 0, sizeof(*tbl_fd));
    copy_locked(p, &p->work, &p->face_info, __func__);
    return fd_convert_faces(&p->work, &p->fd_size, tbl_fd);
}

int fd_get_msg(algo_handle_t *h, uint32_t fd_size, uint32_t frame_num, uint32_t cam_id, uint32_t fd_exc)
{
    fd_priv_t *p = priv_of(h);
    // The fd_size argument is an address carried in a 32-bit integer, so the record must lie where
    // 32 bits can reach it. It is copied below and need not outlive the call.
    const fd_size_t *size = reinterpret_cast<const fd_size_t *>((uintptr_t)fd_size);
    if (p == nullptr || size == nullptr) {
        FD_BAD_PTR(size == nullptr ? (const void *)size : (const void *)h);
        return -1;
    }
    memcpy(&p->fd_size, size, sizeof(p->fd_size));
    return 0;
}
