// Face-detection engine: register setters under the device lock, the job
// pool and queue under fd_mutex, and the thread that delivers results and
// starts the next job under fd_mutex alone.
#include "drivers/fd.h"
#include "platform/isp_log.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "drivers/isp_block.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/isr_manager.h"
#include "rtos/arch/hw_io.h"

#define FD_TAG "FD_DRV"

#define FD_CTRL 0x00u
#define FD_COUNT 0x04u
#define FD_COND 0x08u
#define FD_AREA_1 0x0Cu
#define FD_AREA_2 0x10u
#define FD_AREA_3 0x14u
#define FD_AREA_4 0x18u
#define FD_THRESHOLD 0x1Cu
#define FD_BASE_ADDR 0x20u
// Result records are 16 bytes apart, four words each: record 2 starts at 0x420.
#define FD_RESULT(i) (0x400u + 16u * (i))
#define FD_DUMP_LAST 0x63Cu

// Both command bits share FD_CTRL with the control fields, which start at bit 6, so writes to that
// register must be masked.
#define FD_START_BIT (1u << 1)
#define FD_FINISH_CLEAR_BIT (1u << 2)
#define FD_COUNT_MASK 0x3Fu

// Resolution index in the ISP subsystem control block.
#define FD_RES_REG (ISP_ISPSS_CTRL_BASE + 0x90u)
#define FD_RES_SHIFT 2u
// Covers bits 2-3, so index 3 is stored as 0xC.
#define FD_RES_MASK (3u << FD_RES_SHIFT)

// The DMA router's non-raster ports that serve the engine.
#define CVDR_NR_WR_PORT (ISP_CVDR_RT_BASE + 0x10u)
#define CVDR_NR_RD_PORT_0 (ISP_CVDR_RT_BASE + 0x14u)
#define FD_NR_WR_VALUE 0x80000000u
#define FD_NR_RD_VALUE 0x80000040u

#define FD_THREAD_PRIO 4u
#define FD_THREAD_STACK 0x4000u
#define FD_SEM_MAX 256u

// One static state block serves the device; fd_open points priv at it and fd_release sets priv
// back to null.
static fd_priv_t s_fd_priv;
// Filled by the service thread and lent to the callback. The next completion overwrites it, so a
// callback must copy what it wants to keep.
static fd_result_t s_fd_result[FD_RESULT_MAX];

// The condition describes the failure, not the expectation: when it is true, the text is logged
// and the calling function returns ret.
#define FD_CHECK(cond, text, ret)               \
    do {                                        \
        if (cond) {                             \
            ISP_LOG_FAILED(FD_TAG, text);       \
            return ret;                         \
        }                                       \
    } while (0)

// A record the setter reads or fills is missing (it would be used through
// NULL): refused with the device lock given back.
#define FD_CHECK_LOCKED(dev, cond, text)        \
    do {                                        \
        if (cond) {                             \
            ISP_LOG_FAILED(FD_TAG, text);       \
            hw_unlock(&(dev)->dev);             \
            return 1;                           \
        }                                       \
    } while (0)

// ---- register setters -----------------------------------------------------------------

static void fd_rmw(uint32_t off, uint32_t mask, uint32_t value)
{
    (void)hw_reg_rmw32(ISP_FD_BASE + off, mask, value & mask);
}

// Takes the device lock for the setter `func`; its failures carry that name.
static int fd_lock(const char *func, fd_dev_t *dev)
{
    // Checked first because &dev->dev would otherwise be formed from null. This check is what lets
    // the locked setters skip their own.
    if (dev == nullptr) {
        ISP_LOG_FAILED_AT(FD_TAG, func, "NULL == dev");
        return 1;
    }
    int ret = hw_lock(&dev->dev);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(FD_TAG, func, "hw_lock(&dev->dev)");
    }
    return ret;
}

// Locks the device for one register update; leaves the setter on failure.
#define FD_LOCK_OR_RETURN(dev)                 \
    do {                                       \
        int lret_ = fd_lock(__func__, dev);    \
        if (lret_ != 0) {                      \
            return lret_;                      \
        }                                      \
    } while (0)

// The engine's fields without the device lock. The job path (submission and
// "fd_service") is serialised by fd_mutex; the service thread must not wait
// for the device lock, which the last put holds while it waits for the thread.
static void fd_write_control(const fd_ctrl_t *ctrl)
{
    // Packs four values into bits 6-12, 13-18, 19-25 and 26-31. For example {1, 2, 3, 4} gives
    // 0x10184040. The mask leaves bits 0-5 alone, so the start and clear bits are not disturbed.
    const uint32_t *v = ctrl->value;
    uint32_t value = ((v[0] & 0x7Fu) << 6) | ((v[1] & 0x3Fu) << 13) | ((v[2] & 0x7Fu) << 19) | ((v[3] & 0x3Fu) << 26);
    fd_rmw(FD_CTRL, 0xFFFFFFC0u, value);
}

static void fd_write_cond(const fd_cond_t *cond)
{
    // value[0] takes bits 2-5 and value[1] bits 0-1: {5, 2} gives 0x16.
    fd_rmw(FD_COND, 0x3Fu, ((cond->value[0] & 0xFu) << 2) | (cond->value[1] & 3u));
}

static void fd_write_area(const fd_area_t *area)
{
    // fd_rmw cuts each value to its mask without an error: 0x400 in the first field would be
    // stored as 0.
    fd_rmw(FD_AREA_1, 0x3FFu, area->value[0]);
    fd_rmw(FD_AREA_2, 0xFFu, area->value[1]);
    fd_rmw(FD_AREA_3, 0x3FFu, area->value[2]);
    fd_rmw(FD_AREA_4, 0x1FFu, area->value[3]);
}

// The set_base_addr step, also where a job is started without the setter:
// its line carries the setter's name.
static int fd_check_base_addr(uint32_t addr)
{
    // The low 12 bits must be zero: 0x12345800 is refused. Without the check, the register mask
    // 0xFFFFF000 would silently drop them and the engine would use another address.
    if ((addr & 0xFFFu) != 0) {
        ISP_LOGE_AT(FD_TAG, "fd_set_base_addr", "FD base address not aligned on 4K\n");
        return -1;
    }
    return 0;
}

// Kept apart from -1 so that fd_prepare_config can log an extra line for an unknown width.
#define FD_RES_OTHER_WIDTH (-2)

// 0 with the index of an accepted size; -1 for an accepted width with another
// height, FD_RES_OTHER_WIDTH for any other width. Logs nothing: each caller
// has its own lines.
static int fd_resolution_index(uint32_t width, uint32_t height, uint32_t *index)
{
    // The index is stored before the height is compared, so it counts only when the result is 0.
    // For an unknown width it is not written at all.
    switch (width) {
    case 320:
        *index = 0;
        return height == 240u ? 0 : -1;
    case 640:
        *index = 1;
        return height == 480u ? 0 : -1;
    case 427:
        *index = 2;
        return height == 240u ? 0 : -1;
    case 854:
        *index = 3;
        return height == 480u ? 0 : -1;
    default:
        return FD_RES_OTHER_WIDTH;
    }
}

// An unsupported size is logged (under the set_image_size step, also where a
// job is started without the setter) and leaves the field alone. The field is
// cleared before the index goes in: ORing alone would turn 640 x 480
// followed by 427 x 240 into index 3.
static bool fd_image_size_index(uint32_t width, uint32_t height, uint32_t *index)
{
    // Both kinds of refusal, wrong height and unknown width, are treated alike here.
    if (fd_resolution_index(width, height, index) != 0) {
        ISP_LOGE_AT(FD_TAG, "fd_set_image_size", "image size doesn't match the fd hw ip spec\n");
        return false;
    }
    return true;
}

static void fd_write_image_size(uint32_t index)
{
    (void)hw_reg_rmw32(FD_RES_REG, FD_RES_MASK, index << FD_RES_SHIFT);
}

// The count field has 6 bits; the result registers hold 35 faces.
static void fd_read_results(uint32_t *cnt, fd_result_t *result)
{
    uint32_t n = hw_reg_read32(ISP_FD_BASE + FD_COUNT) & FD_COUNT_MASK;
    // A 6-bit count can reach 63, while the result array has FD_RESULT_MAX entries. A count of 40
    // is cut to 35, which keeps the loop inside both the array and the result registers.
    if (n > FD_RESULT_MAX) {
        n = FD_RESULT_MAX;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w0 = hw_reg_read32(ISP_FD_BASE + FD_RESULT(i));
        uint32_t w1 = hw_reg_read32(ISP_FD_BASE + FD_RESULT(i) + 4u);
        uint32_t w2 = hw_reg_read32(ISP_FD_BASE + FD_RESULT(i) + 8u);
        uint32_t w3 = hw_reg_read32(ISP_FD_BASE + FD_RESULT(i) + 12u);
        // The first two words carry one field each and the last two carry two. With w2 = 0xA64,
        // field[2] is 0x64 (bits 0-8) and field[3] is 5 (bits 9-12). In w3 the upper part goes to
        // field[4] and the lower part to field[5].
        result[i].field[0] = w0 & 0x3FFu;
        result[i].field[1] = w1 & 0x1FFu;
        result[i].field[2] = w2 & 0x1FFu;
        result[i].field[3] = (w2 >> 9) & 0xFu;
        result[i].field[4] = (w3 >> 9) & 0x7u;
        result[i].field[5] = w3 & 0x1FFu;
    }
    *cnt = n;
}

// Programs the engine from a job and starts it (fd_do_config's steps, also
// run by the submission and "fd_service" without the device lock, so its
// lines carry that name); only the base address can be refused.
static int fd_start_job(const cfg_tab_fd_t *config_table)
{
    // The engine gets the work buffer's address shifted by FD_BUS_ADDR_OFFSET, and it is this sum
    // that must be 4K aligned.
    uint32_t p_addr = config_table->work_buf + FD_BUS_ADDR_OFFSET;
    fd_write_control(&config_table->settings.ctrl);
    fd_write_cond(&config_table->settings.cond);
    fd_write_area(&config_table->settings.area);
    fd_rmw(FD_THRESHOLD, 0xFu, config_table->settings.threshold);
    // The settings above are already in the registers when the address is refused, but the start
    // bit has not been set, so the engine does not run.
    if (fd_check_base_addr(p_addr) != 0) {
        ISP_LOG_FAILED_AT(FD_TAG, "fd_do_config", "dev->ops->set_base_addr(dev, p_addr)");
        return -1;
    }
    fd_rmw(FD_BASE_ADDR, 0xFFFFF000u, p_addr);
    uint32_t index = 0;
    // Jobs from fd_prepare_config have already passed the same size table before they were queued.
    if (fd_image_size_index(config_table->img_w, config_table->img_h, &index)) {
        fd_write_image_size(index);
    }
    // Must stay the last write: the engine should find its settings, address and size in place
    // when it starts.
    fd_rmw(FD_CTRL, FD_START_BIT, FD_START_BIT);
    return 0;
}

// ---- register setters -----------------------------------------------------------------

static int fd_set_control(fd_dev_t *dev, const fd_ctrl_t *ctrl)
{
    // The lock comes first because it also refuses a null device; the record check after it gives
    // the lock back before returning.
    FD_LOCK_OR_RETURN(dev);
    FD_CHECK_LOCKED(dev, ctrl == nullptr, "NULL == ctrl");
    fd_write_control(ctrl);
    return hw_unlock(&dev->dev);
}

static int fd_set_detect_cond(fd_dev_t *dev, const fd_cond_t *cond)
{
    FD_LOCK_OR_RETURN(dev);
    FD_CHECK_LOCKED(dev, cond == nullptr, "NULL == cond");
    fd_write_cond(cond);
    return hw_unlock(&dev->dev);
}

static int fd_set_detect_area(fd_dev_t *dev, const fd_area_t *area)
{
    FD_LOCK_OR_RETURN(dev);
    FD_CHECK_LOCKED(dev, area == nullptr, "NULL == area");
    fd_write_area(area);
    return hw_unlock(&dev->dev);
}

static int fd_set_detect_threshold(fd_dev_t *dev, uint32_t threshold)
{
    FD_LOCK_OR_RETURN(dev);
    // Only the low 4 bits are kept: 0x12 is stored as 2.
    fd_rmw(FD_THRESHOLD, 0xFu, threshold);
    return hw_unlock(&dev->dev);
}

static int fd_set_base_addr(fd_dev_t *dev, uint32_t addr)
{
    // The address is checked before the device, so a misaligned address gives -1 without taking
    // the lock.
    if (fd_check_base_addr(addr) != 0) {
        return -1;
    }
    FD_LOCK_OR_RETURN(dev);
    fd_rmw(FD_BASE_ADDR, 0xFFFFF000u, addr);
    return hw_unlock(&dev->dev);
}

static int fd_set_image_size(fd_dev_t *dev, uint32_t width, uint32_t height)
{
    // Needed here because the size is examined before the lock step that would refuse a null
    // device.
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    uint32_t index = 0;
    // An unsupported size is logged, writes nothing and returns 0.
    if (!fd_image_size_index(width, height, &index)) {
        return 0;
    }
    FD_LOCK_OR_RETURN(dev);
    fd_write_image_size(index);
    return hw_unlock(&dev->dev);
}

static int fd_clear_finish_nolock(fd_dev_t *dev)
{
    // Takes no lock because it is called from __fd_finish, an interrupt handler, which must not
    // wait for a mutex.
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    fd_rmw(FD_CTRL, FD_FINISH_CLEAR_BIT, FD_FINISH_CLEAR_BIT);
    return 0;
}

static int fd_start_detect(fd_dev_t *dev)
{
    // Starts the engine with whatever the registers hold; unlike a queued job, it does not touch
    // busy or the queue.
    FD_LOCK_OR_RETURN(dev);
    fd_rmw(FD_CTRL, FD_START_BIT, FD_START_BIT);
    return hw_unlock(&dev->dev);
}

static int fd_get_detect_result(fd_dev_t *dev, uint32_t *cnt, fd_result_t *result)
{
    // result must have room for FD_RESULT_MAX entries, as up to that many are filled. Both
    // pointers are checked under the lock, before any register is read.
    FD_LOCK_OR_RETURN(dev);
    FD_CHECK_LOCKED(dev, cnt == nullptr, "NULL == cnt");
    FD_CHECK_LOCKED(dev, result == nullptr, "NULL == result");
    fd_read_results(cnt, result);
    return hw_unlock(&dev->dev);
}

// ---- jobs -----------------------------------------------------------------------------

static void fd_list_append(fd_list_t *l, fd_node_t *n)
{
    // The node must not be on another list, since its next pointer is overwritten. An empty list
    // is recognised by a null tail, and the node then becomes head and tail at once.
    n->next = nullptr;
    if (l->tail == nullptr) {
        l->head = n;
    } else {
        l->tail->next = n;
    }
    l->tail = n;
}

static fd_node_t *fd_list_take(fd_list_t *l)
{
    fd_node_t *n = l->head;
    if (n != nullptr) {
        l->head = n->next;
        // When the last node leaves, the tail must go too; otherwise the next append would link
        // behind a node that is no longer in the list.
        if (l->head == nullptr) {
            l->tail = nullptr;
        }
        n->next = nullptr;
    }
    return n;
}

static fd_node_t *fd_node_of(cfg_tab_fd_t *cfg)
{
    // Valid only for tables that came from fd_get_cfg_tab, and only while cfg_tab_fd is the first
    // member of fd_node_t.
    return reinterpret_cast<fd_node_t *>(cfg);
}

static int fd_do_config(fd_dev_t *dev, cfg_tab_fd_t *config_table)
{
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    FD_CHECK(config_table == nullptr, "NULL == config_table", 1);
    FD_LOCK_OR_RETURN(dev);
    int ret = fd_start_job(config_table);
    // The unlock runs whether or not the start worked; a start error takes precedence over the
    // unlock's result.
    int unlock = hw_unlock(&dev->dev);
    return ret != 0 ? ret : unlock;
}

static int fd_prepare_config(fd_dev_t *dev, cfg_tab_fd_t *cfg_tab)
{
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    FD_CHECK(cfg_tab == nullptr, "NULL == cfg_tab", 1);
    // priv is set only while the device is open, so a job submitted before the first get or after
    // the last put is refused.
    fd_priv_t *fd_priv = dev->priv;
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);

    hw_reg_write32(CVDR_NR_WR_PORT, FD_NR_WR_VALUE);
    hw_reg_write32(CVDR_NR_RD_PORT_0, FD_NR_RD_VALUE);

    uint32_t index = 0;
    // The size is checked before queueing, so a refused table never enters the queue and remains
    // with the caller.
    int res = fd_resolution_index(cfg_tab->img_w, cfg_tab->img_h, &index);
    if (res != 0) {
        if (res == FD_RES_OTHER_WIDTH) {
            ISP_LOGE(FD_TAG, "unsupported face detect image resolution\n");
        }
        ISP_LOGE(FD_TAG, "__fd_parse_resolution_index fail\n");
        return -1;
    }

    (void)os_mutex_lock(fd_priv->fd_mutex);
    // From here on the queue owns the table. The service thread moves it to the free list after
    // the callback, so the submitter must not put it back.
    fd_list_append(&fd_priv->queue, fd_node_of(cfg_tab));
    // Starts the head, not necessarily the table just added: if an earlier start failed, older
    // jobs are still waiting and keep their turn. While busy is 1 the job is only queued, and the
    // service thread starts it later.
    if (fd_priv->busy == 0u && fd_priv->queue.head != nullptr) {
        // This path takes the device lock while holding fd_mutex, whereas the service thread calls
        // fd_start_job directly.
        if (dev->ops->do_config(dev, &fd_priv->queue.head->cfg_tab_fd) != 0) {
            (void)os_mutex_unlock(fd_priv->fd_mutex);
            return -1;
        }
        // Setting this after the start is fine: a quick completion cannot be handled in between,
        // because the service thread needs fd_mutex, which is still held.
        fd_priv->busy = 1;
    }
    (void)os_mutex_unlock(fd_priv->fd_mutex);
    return 0;
}

static int fd_set_callback(fd_dev_t *dev, fd_finish_cb_t cb)
{
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    fd_priv_t *fd_priv = dev->priv;
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);
    (void)os_mutex_lock(fd_priv->fd_mutex);
    // Written under fd_mutex because the service thread reads it there. Null turns delivery off. A
    // thread that has already copied the old pointer can still call it once after this returns.
    fd_priv->callback = cb;
    (void)os_mutex_unlock(fd_priv->fd_mutex);
    return 0;
}

static cfg_tab_fd_t *fd_get_cfg_tab(fd_dev_t *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(FD_TAG, "input fd_dev is invalid\n");
        return nullptr;
    }
    fd_priv_t *fd_priv = dev->priv;
    if (fd_priv == nullptr) {
        ISP_LOGE(FD_TAG, "fd_priv is NULL\n");
        return nullptr;
    }
    (void)os_mutex_lock(fd_priv->fd_mutex);
    // Does not wait: an empty pool gives null. The table is not cleared, so settings from its last
    // use remain, and its work_buf, assigned at open, must be kept.
    fd_node_t *n = fd_list_take(&fd_priv->free_list);
    if (n == nullptr) {
        ISP_LOGE(FD_TAG, "%p no available cfg tab in pool\n", (void *)&fd_priv->free_list);
    }
    (void)os_mutex_unlock(fd_priv->fd_mutex);
    return n != nullptr ? &n->cfg_tab_fd : nullptr;
}

static int fd_put_cfg_tab(fd_dev_t *dev, cfg_tab_fd_t *cfg_tab)
{
    FD_CHECK(dev == nullptr, "NULL == dev", 1);
    FD_CHECK(cfg_tab == nullptr, "NULL == cfg_tab", 1);
    fd_priv_t *fd_priv = dev->priv;
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);
    (void)os_mutex_lock(fd_priv->fd_mutex);
    // Meant for a table that was taken but not submitted. Putting back a queued one would link the
    // same node into two lists.
    fd_list_append(&fd_priv->free_list, fd_node_of(cfg_tab));
    (void)os_mutex_unlock(fd_priv->fd_mutex);
    return 0;
}

static const fd_ops_t s_fd_ops = {
    .set_control = fd_set_control,
    .set_detect_cond = fd_set_detect_cond,
    .set_detect_area = fd_set_detect_area,
    .set_detect_threshold = fd_set_detect_threshold,
    .set_base_addr = fd_set_base_addr,
    .set_image_size = fd_set_image_size,
    .clear_finish_nolock = fd_clear_finish_nolock,
    .start_detect = fd_start_detect,
    .get_detect_result = fd_get_detect_result,
    .prepare_config = fd_prepare_config,
    .do_config = fd_do_config,
    .set_callback = fd_set_callback,
    .get_cfg_tab = fd_get_cfg_tab,
    .put_cfg_tab = fd_put_cfg_tab,
};

// ---- completion and the worker --------------------------------------------------------

static int __fd_finish(void *arg)
{
    FD_CHECK(arg == nullptr, "NULL == arg", 1);
    fd_dev_t *fd = static_cast<fd_dev_t *>(arg);
    // The interrupt is registered with the device, before any open, so priv may be null here; it
    // is checked only after the status has been cleared.
    fd_priv_t *fd_priv = fd->priv;
    // The engine's status is cleared even when nobody has the device open.
    int ret = fd->ops->clear_finish_nolock(fd);
    if (ret != 0) {
        ISP_LOG_FAILED(FD_TAG, "fd->ops->clear_finish_nolock()");
        return ret;
    }
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);
    // Set before the post, so that the woken thread finds it. It tells a real completion from the
    // bare post that fd_release uses to wake the thread.
    fd_priv->done = 1;
    if (os_sem_post(fd_priv->fd_sem) != 0) {
        ISP_LOG_FAILED(FD_TAG, "os_sem_post(fd_priv->fd_sem)");
    }
    return 0;
}

static int __fd_thread_func(void *arg)
{
    FD_CHECK(arg == nullptr, "NULL == arg", 1);
    fd_dev_t *fd = static_cast<fd_dev_t *>(arg);
    fd_priv_t *fd_priv = fd->priv;
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);

    (void)os_sem_wait(fd_priv->fd_sem);
    // Woken without a completion, as by fd_release: returning lets the pending exit request take
    // effect.
    if (fd_priv->done == 0u) {
        return 0;
    }
    fd_priv->done = 0;

    (void)os_mutex_lock(fd_priv->fd_mutex);
    // The head is the job that has just finished. It stays queued and busy stays 1 until its
    // callback has returned, so no submission can start the engine in the meantime.
    fd_node_t *pos = fd_priv->queue.head;
    if (pos == nullptr) {
        fd_priv->busy = 0;
        (void)os_mutex_unlock(fd_priv->fd_mutex);
        return 0;
    }
    // Results and the next start without the device lock (fd_start_job).
    uint32_t fd_cnt = 0;
    // Must come before the next start, which could replace the results in the registers.
    fd_read_results(&fd_cnt, s_fd_result);
    // The callback and the job's user value are copied so that the call can be made without
    // fd_mutex. The callback may then take a table or submit a job, both of which need that mutex.
    fd_finish_cb_t cb = fd_priv->callback;
    uint32_t user = pos->cfg_tab_fd.user;
    (void)os_mutex_unlock(fd_priv->fd_mutex);

    if (cb != nullptr) {
        cb(fd_cnt, s_fd_result, user);
    }

    (void)os_mutex_lock(fd_priv->fd_mutex);
    // Submissions append at the tail, so the head is still the finished job, even if the callback
    // queued more. Its table becomes available again here.
    fd_list_append(&fd_priv->free_list, fd_list_take(&fd_priv->queue));
    pos = fd_priv->queue.head;
    if (pos == nullptr) {
        fd_priv->busy = 0;
    } else if (fd_start_job(&pos->cfg_tab_fd) != 0) {
        ISP_LOG_FAILED(FD_TAG, "fd->ops->do_config(fd, &pos->cfg_tab_fd)");
        // No completion follows a start that failed: idle, so the next
        // submission starts the head job again.
        fd_priv->busy = 0;
    }
    (void)os_mutex_unlock(fd_priv->fd_mutex);
    return 0;
}

// ---- open and release -----------------------------------------------------------------

static void fd_free_list_nodes(fd_list_t *l)
{
    // Each node is unlinked before it is freed, so the list is empty and consistent at the end.
    fd_node_t *n;
    while ((n = fd_list_take(l)) != nullptr) {
        (void)os_free(n);
    }
}

static void __fd_resource_release(fd_priv_t *fd_priv)
{
    // The service thread must have ended, or never been created, before this runs, since it uses
    // the semaphore, mutex and nodes destroyed below. The null checks let it clean up an open that
    // stopped halfway.
    fd_priv->fd_thread = nullptr;
    if (fd_priv->fd_sem != nullptr) {
        (void)os_sem_destroy(fd_priv->fd_sem);
        fd_priv->fd_sem = nullptr;
    }
    if (fd_priv->fd_mutex != nullptr) {
        (void)os_mutex_destroy(fd_priv->fd_mutex);
        fd_priv->fd_mutex = nullptr;
    }
    fd_free_list_nodes(&fd_priv->free_list);
    fd_free_list_nodes(&fd_priv->queue);
    fd_priv->busy = 0;
    fd_priv->done = 0;
}

static int fd_open(hw_dev *d)
{
    FD_CHECK(d == nullptr, "NULL == dev", 1);
    fd_dev_t *fd = reinterpret_cast<fd_dev_t *>(d);
    fd_priv_t *fd_priv = &s_fd_priv;
    // The result callback is registered once by its user and outlives a
    // release: only the lists, the locks and the thread are set up anew.
    fd_finish_cb_t callback = fd_priv->callback;
    memset(fd_priv, 0, sizeof(*fd_priv));
    fd_priv->callback = callback;
    // Set before the thread is created, because the thread reads fd->priv as soon as it runs.
    fd->priv = fd_priv;

    int ret = 0;
    for (uint32_t k = 0; k < FD_POOL_SIZE; k++) {
        fd_node_t *n = static_cast<fd_node_t *>(os_malloc(sizeof(fd_node_t)));
        if (n == nullptr) {
            ISP_LOGE(FD_TAG, "os_malloc cfg_tab_fd fail\n");
            ISP_LOGE(FD_TAG, "fd open error\n");
            ret = -1;
            // Leaves ret at -1, so the steps below are skipped and the cleanup frees the nodes
            // made so far.
            break;
        }
        memset(n, 0, sizeof(*n));
        // Each node keeps its own work buffer for as long as the device is open: node 2 gets
        // FD_WORK_BUF_BASE + 2 * FD_WORK_BUF_STRIDE. Jobs waiting in the queue therefore do not
        // share one.
        n->cfg_tab_fd.work_buf = FD_WORK_BUF_BASE + k * FD_WORK_BUF_STRIDE;
        fd_list_append(&fd_priv->free_list, n);
    }
    // A failing OS call's own code goes back to the caller of get.
    if (ret == 0) {
        ret = (int)os_mutex_init(&fd_priv->fd_mutex);
        if (ret != 0) {
            ISP_LOGE(FD_TAG, "os_mutex_init failed\n");
        }
    }
    if (ret == 0) {
        // Starts at 0, so the thread sleeps until the first completion or release.
        const os_sem_attr_t sem_attr = {.init_count = 0, .max_count = FD_SEM_MAX};
        ret = (int)os_sem_create(&fd_priv->fd_sem, &sem_attr);
        if (ret != 0) {
            ISP_LOGE(FD_TAG, "os_sem_create failed\n");
        }
    }
    if (ret == 0) {
        const os_thread_attr_t attr = {
            .name = "fd_service",
            .priority = FD_THREAD_PRIO,
            .suspend = 0,
            .loop = __fd_thread_func,
            .arg = fd,
            .stack_size = FD_THREAD_STACK,
        };
        // Created last, when the pool, mutex and semaphore it depends on exist. A failure here
        // therefore leaves no thread for the cleanup to stop.
        ret = (int)os_thread_create(&fd_priv->fd_thread, &attr);
        if (ret != 0) {
            ISP_LOGE(FD_TAG, "os_thread_create failed\n");
        }
    }
    if (ret != 0) {
        ISP_LOGE(FD_TAG, "fd open fail\n");
        __fd_resource_release(fd_priv);
        // With priv null again, later calls that need the job state are refused instead of using
        // destroyed locks.
        fd->priv = nullptr;
    }
    return ret;
}

static int fd_release(hw_dev *d)
{
    FD_CHECK(d == nullptr, "NULL == dev", 1);
    fd_dev_t *fd = reinterpret_cast<fd_dev_t *>(d);
    fd_priv_t *fd_priv = fd->priv;
    FD_CHECK(fd_priv == nullptr, "NULL == fd_priv", 1);
    // The order matters: request the exit, post to wake the thread from its semaphore, wait for it
    // to end, and only then destroy what it uses. Without the post, a thread with no job running
    // would stay asleep and the wait would not finish.
    if (os_thread_request_exit(fd_priv->fd_thread) != 0) {
        ISP_LOG_FAILED(FD_TAG, "os_thread_request_exit(fd_priv->fd_thread)");
    }
    // The last put holds the device lock while it waits for the thread, which
    // never takes that lock. A result still waiting is delivered first: the
    // thread takes the completion's post, then ends.
    if (os_sem_post(fd_priv->fd_sem) != 0) {
        ISP_LOG_FAILED(FD_TAG, "os_sem_post(fd_priv->fd_sem)");
    }
    if (os_thread_wait_for_exit(fd_priv->fd_thread) != 0) {
        ISP_LOG_FAILED(FD_TAG, "os_thread_wait_for_exit(fd_priv->fd_thread)");
    }
    __fd_resource_release(fd_priv);
    fd->priv = nullptr;
    return 0;
}

static void fd_dump(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(FD_TAG, "NULL == fd");
        return;
    }
    // Reads the registers without taking the device lock.
    isp_block_dump_regs(FD_TAG, __func__, LOG_LEVEL_I, ISP_FD_BASE, FD_CTRL, FD_DUMP_LAST);
}

static const hw_dev_ops s_fd_dev_ops = {fd_open, fd_release, fd_dump};

// priv stays null until fd_open fills it, and the name is supplied at registration.
fd_dev_t g_fd = {
    .dev = {.refcount = 0, .id = ISP_FD, .name = nullptr, .ops = &s_fd_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &s_fd_ops,
    .priv = nullptr,
};

// ---- device core ----------------------------------------------------------------------

fd_dev_t *fd_dev_query(uint32_t id)
{
    // The cast relies on dev being the first member of fd_dev_t. The id is not checked, so it must
    // be that of a face-detection device.
    return reinterpret_cast<fd_dev_t *>(hw_query_by_id(id));
}

int fd_dev_get(fd_dev_t *fd)
{
    FD_CHECK(fd == nullptr, "NULL == fd", 1);
    int ret = hw_get(&fd->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(FD_TAG, "hw_get(&fd->dev)");
    }
    return ret;
}

void fd_dev_put(fd_dev_t *fd)
{
    // A null device is ignored without a log line.
    if (fd != nullptr) {
        hw_put(&fd->dev);
    }
}

int fd_dev_register(fd_dev_t *fd)
{
    FD_CHECK(fd == nullptr, "NULL == fd", 1);
    // A second registration under the same id is refused before the device is initialised again.
    FD_CHECK(hw_query_by_id(fd->dev.id) != nullptr, "NULL != hw_query_by_id(fd->dev.id)", 1);
    int ret = hw_dev_init(&fd->dev, fd->dev.id, dev_get_name(fd->dev.id), fd->dev.ops);
    if (ret != 0) {
        ISP_LOG_FAILED(FD_TAG, "hw_dev_init(&fd->dev, fd->dev.id, dev_get_name(fd->dev.id), fd->dev.ops)");
        return ret;
    }
    // The device itself is the handler's argument, so it must outlive the interrupt registration;
    // g_fd is static.
    const isr_extint_cfg irq = {.id = ISR_EXTINT_FD, .handler = __fd_finish, .arg = fd};
    if (isr_manager_extInt_register(&irq) != 0) {
        ISP_LOGE(FD_TAG, "fd_irq_init fail!\n");
        // Undoes hw_dev_init, so a failed interrupt setup does not leave a half-prepared device;
        // it has not been registered yet.
        hw_dev_exit(&fd->dev);
        return -1;
    }
    return hw_register(&fd->dev);
}

int fd_dev_unregister(fd_dev_t *fd)
{
    FD_CHECK(fd == nullptr, "NULL == fd", 1);
    // Compares addresses and not just presence, so another object registered under the same id is
    // not removed by mistake.
    if (hw_query_by_id(fd->dev.id) != &fd->dev) {
        ISP_LOGE(FD_TAG, "device <%s> has been unregistered\n",
                 fd->dev.name != nullptr ? fd->dev.name : dev_get_name(fd->dev.id));
        return -1;
    }
    int ret = hw_dev_exit(&fd->dev);
    // On failure the unregister step is skipped and the error goes back to the caller.
    if (ret != 0) {
        ISP_LOG_FAILED(FD_TAG, "hw_dev_exit(&fd->dev)");
        return ret;
    }
    return hw_unregister(&fd->dev);
}

int fd_dev_module_init(void)
{
    int ret = fd_dev_register(&g_fd);
    if (ret != 0) {
        ISP_LOG_FAILED(FD_TAG, "fd_dev_register(&g_fd)");
    }
    return ret;
}

void fd_dev_module_exit(void)
{
    // An exit function has no return value, so a failure can only be logged.
    if (fd_dev_unregister(&g_fd) != 0) {
        ISP_LOG_FAILED(FD_TAG, "fd_dev_unregister(&g_fd)");
    }
}

device_initcall_order(DEVICE_ORDER_ISP_FD, fd_dev_module_init, fd_dev_module_exit);
