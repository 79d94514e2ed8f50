/*
 * Runs the manager's asynchronous surroundings on the test's own thread. Sending a message only
 * queues its node and creating a thread only records its loop; the handlers and loops run when the
 * test calls drain() or run_worker(). What the code under test does is kept in file-level
 * containers that the mm_fakes accessors expose. Looper and thread handles point straight into
 * those containers, so reset() has to come before the objects of a test are created, not while
 * they are in use.
 */
#include "mgr_main_fakes.h"

#include <cstring>
#include <deque>

#include "algo/algo_services.h"
#include "dataflow/dataflow.h"
#include "msg/msg_cmd_common.h"
#include "msg/msg_looper.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

namespace {
// One queue per looper, in creation order; a looper's handle is its queue.
std::deque<std::deque<msg_looper_node *>> g_loopers;
std::vector<std::string> g_created;
std::vector<void *> g_put;
mm_fakes::MetaWrite g_set;
uint32_t g_ap_addr, g_ap_len;
void *g_ap_host;
std::vector<std::string> g_services;
int g_invalidate_ret;
// Worker threads in creation order; live until waited for.
std::deque<os_thread_t> g_threads;
std::deque<bool> g_thread_live;
// Cell i and g_sem_count[i] belong together. An id of 0 marks a free cell, so all eight start out
// free.
os_sem_cell g_sems[8];
uint32_t g_sem_count[8];
uint16_t g_mutex_cell[8];
// Counts up without limit and is taken modulo 8, so the ninth mutex shares the first one's cell.
// Lock and unlock do nothing, so sharing has no effect.
uint32_t g_mutex_next;

// Works only for a handle that points into g_sems, so callers must rule out null beforehand.
uint32_t sem_index(os_sem_t s)
{
    return (uint32_t)(s - g_sems);
}
}  // namespace

namespace mm_fakes {
// Invalidates every looper and thread handle given out earlier. Semaphore cells are not touched
// here; os_sem_destroy is what frees them.
void reset()
{
    g_loopers.clear();
    g_threads.clear();
    g_thread_live.clear();
    g_created.clear();
    g_put.clear();
    g_set = MetaWrite();
    g_ap_addr = g_ap_len = 0;
    g_ap_host = nullptr;
    g_services.clear();
    g_invalidate_ret = 0;
}

void set_invalidate_result(int ret)
{
    g_invalidate_ret = ret;
}

size_t drain()
{
    size_t n = 0;
    // Passes repeat until one runs nothing, because a handler may send to a looper already
    // visited: if looper 1 posts to looper 0, the next pass picks that up. A handler that always
    // posts again would keep this from returning.
    for (bool again = true; again;) {
        again = false;
        // Handlers must not create a looper, since growing the outer deque invalidates this loop's
        // iterators.
        for (std::deque<msg_looper_node *> &q : g_loopers) {
            while (!q.empty()) {
                msg_looper_node *node = q.front();
                // The node leaves the queue before its handler runs, so the handler may send the
                // same node again.
                q.pop_front();
                node->handler(node, node->user);
                n++;
                again = true;
            }
        }
    }
    return n;
}

size_t queued()
{
    size_t n = 0;
    for (const std::deque<msg_looper_node *> &q : g_loopers) {
        n += q.size();
    }
    return n;
}

bool run_worker()
{
    bool ran = false;
    // The size is read again on each step, so a worker created during a turn gets its own turn in
    // the same call.
    for (size_t i = 0; i < g_threads.size(); i++) {
        if (g_thread_live[i]) {
            (void)g_threads[i].loop(g_threads[i].arg);
            ran = true;
        }
    }
    return ran;
}

size_t live_workers()
{
    size_t n = 0;
    for (bool live : g_thread_live) {
        n += live ? 1 : 0;
    }
    return n;
}

std::vector<std::string> &created() { return g_created; }
std::vector<void *> &blocks_put() { return g_put; }
MetaWrite &last_set() { return g_set; }
std::vector<std::string> &services() { return g_services; }

// Holds one region, and a second call replaces it. The host memory is not copied and must outlive
// its use.
void map_ap(uint32_t addr, void *host, uint32_t len)
{
    g_ap_addr = addr;
    g_ap_host = host;
    g_ap_len = len;
}
}  // namespace mm_fakes

// ---- looper --------------------------------------------------------------------------------------
int msg_looper_init(msg_looper **handle, const char *name, uint16_t, int)
{
    g_created.push_back(name);
    // Adding at the end of a deque leaves its existing elements in place, so earlier looper
    // handles stay valid.
    g_loopers.emplace_back();
    *handle = reinterpret_cast<msg_looper *>(&g_loopers.back());
    return 0;
}

int msg_looper_send_msg(msg_looper **handle, msg_looper_node *node, uint32_t)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    // Only the pointer is queued, so the node must stay alive until drain() has run it.
    reinterpret_cast<std::deque<msg_looper_node *> *>(*handle)->push_back(node);
    return 0;
}

int msg_looper_exit(msg_looper **handle)
{
    if (*handle != nullptr) {
        // Pending nodes are dropped without running their handlers. The empty queue stays in
        // g_loopers, so other handles are unaffected.
        reinterpret_cast<std::deque<msg_looper_node *> *>(*handle)->clear();
    }
    *handle = nullptr;
    return 0;
}

// ---- kernel objects ------------------------------------------------------------------------------
uint32_t os_mutex_init(os_mutex_t *handle)
{
    *handle = &g_mutex_cell[g_mutex_next++ % 8];
    return 0;
}
uint32_t os_mutex_lock(os_mutex_t) { return 0; }
uint32_t os_mutex_unlock(os_mutex_t) { return 0; }
uint32_t os_mutex_destroy(os_mutex_t) { return 0; }
uint32_t os_irq_lock(void) { return 0; }
void os_irq_restore(uint32_t) {}
uint32_t os_mdelay(uint32_t) { return 0; }

uint32_t os_sem_create(os_sem_t *handle, const os_sem_attr_t *attr)
{
    // Takes the first free cell. With all eight in use it returns 1 and leaves the handle
    // unwritten.
    for (uint32_t i = 0; i < 8; i++) {
        if (g_sems[i].id == 0) {
            g_sems[i].id = 1;
            g_sem_count[i] = attr->init_count;
            *handle = &g_sems[i];
            return 0;
        }
    }
    return 1;
}
uint32_t os_sem_post(os_sem_t h)
{
    if (h == nullptr) {
        return 1;
    }
    // A binary semaphore: a second post before the wait is lost.
    g_sem_count[sem_index(h)] = 1;
    return 0;
}
// Never blocks: a count of 0 is reported as a timeout at once, whatever wait was asked for.
uint32_t os_sem_time_wait(os_sem_t h, uint32_t)
{
    uint32_t i = sem_index(h);
    if (g_sem_count[i] == 0) {
        return 1;   // timed out
    }
    g_sem_count[i]--;
    return 0;
}
uint32_t os_sem_destroy(os_sem_t h)
{
    if (h == nullptr) {
        return 1;
    }
    h->id = 0;
    return 0;
}

uint32_t os_thread_create(os_thread_t **handle, const os_thread_attr_t *attr)
{
    g_created.push_back(attr->name);
    g_threads.emplace_back();
    // The reference stays valid as more threads are added, so its address can serve as the handle.
    os_thread_t &t = g_threads.back();
    t.name = attr->name;
    t.loop = attr->loop;
    t.arg = attr->arg;
    g_thread_live.push_back(true);
    *handle = &t;
    return 0;
}
// Changes nothing: the worker still counts as live, and run_worker() still runs it, until
// os_thread_wait_for_exit.
uint32_t os_thread_request_exit(os_thread_t *t) { return t == nullptr ? 1 : 0; }
uint32_t os_thread_wait_for_exit(os_thread_t *t)
{
    if (t == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < g_threads.size(); i++) {
        if (&g_threads[i] == t) {
            // The entry is marked, not erased, so the indexes shared with g_threads and the other
            // handles keep their meaning.
            g_thread_live[i] = false;
        }
    }
    return 0;
}

// ---- memory, metadata, neighbours ----------------------------------------------------------------
void mem_pool_put(mem_block_t *desc)
{
    g_put.push_back(desc);
}

int update_invalid_cache(const void *, uint32_t) { return g_invalidate_ret; }

int isp_metadata_set(isp_metadata_t *, uint32_t tag, const void *value, uint32_t type_size, uint32_t count)
{
    g_set.tag = tag;
    g_set.type_size = type_size;
    g_set.count = count;
    const uint8_t *b = static_cast<const uint8_t *>(value);
    // Copies the bytes, so the caller's value may go away afterwards. Three values of 4 bytes
    // store 12; the cast keeps the product from wrapping at 32 bits.
    g_set.bytes.assign(b, b + (size_t)type_size * count);
    return 0;
}

int isp_metadata_get(const isp_metadata_t *, uint32_t, void *, uint32_t, uint32_t)
{
    return -1;
}

void *msg_ap_buffer(uint32_t addr, uint32_t len)
{
    // Testing len against the region first keeps the last subtraction from wrapping. With a region
    // at 0x1000 of 0x100 bytes, address 0x10F0 with length 0x10 just fits, and length 0x11 gives
    // null.
    if (g_ap_host == nullptr || addr < g_ap_addr || len > g_ap_len || addr - g_ap_addr > g_ap_len - len) {
        return nullptr;
    }
    return static_cast<uint8_t *>(g_ap_host) + (addr - g_ap_addr);
}

int dataflow_get_common_info(uint32_t cam_id, df_common_info_t *out)
{
    memset(out, 0, sizeof(*out));
    strcpy(out->sensor_name, "fake");
    // The width carries the camera id, so a test can tell whose information arrived: camera 2
    // gives 4002.
    out->width = 4000 + cam_id;
    return 0;
}

// ---- the two modules the stand-in rows do not cover ----------------------------------------------
int stat3a_parse(algo_handle_t *, uint32_t instance, const void *, cfg_tab_t *)
{
    g_services.push_back("parse " + std::to_string(instance));
    return 0;
}

int stat3a_dual_pipe_merge(algo_handle_t *, const void *, const void *, cfg_tab_t *)
{
    g_services.push_back("merge");
    return 0;
}

int fd_get_msg(algo_handle_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}
