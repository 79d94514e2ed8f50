// Face-detection engine (ISP_FD): a pool of four job nodes with their work
// buffers, a queue whose head is the job the engine runs, and the thread
// "fd_service" that reads each job's results on the completion interrupt,
// hands them to the registered callback and starts the next queued job.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"
#include "platform/os.h"

// Called on "fd_service" as callback(face count, result records, user word).
typedef void (*fd_finish_cb_t)(uint32_t fd_cnt, void *result, uint32_t user);

// The engine's own parameters, passed through unchanged.
struct fd_ctrl_t {
    uint32_t value[4];   // 7, 6, 7 and 6 bits
};
struct fd_cond_t {
    uint32_t value[2];   // 4 and 2 bits
};
struct fd_area_t {
    uint32_t value[4];   // 10, 8, 10 and 9 bits
};
struct fd_settings_t {
    fd_ctrl_t ctrl;
    fd_cond_t cond;
    fd_area_t area;
    uint32_t threshold;   // 4 bits
};

// One job: the node's fixed work buffer, the image size, the caller's word
// and the engine settings.
struct cfg_tab_fd_t {
    uint32_t work_buf;
    uint32_t img_w;
    uint32_t img_h;
    uint32_t user;
    fd_settings_t settings;
};
static_assert(sizeof(cfg_tab_fd_t) == 60, "FD job configuration");

// One face as the engine reports it (field meanings belong to the engine).
struct fd_result_t {
    uint32_t field[6];
};
static_assert(sizeof(fd_result_t) == 24, "FD result record");
#define FD_RESULT_MAX 35u

#define FD_POOL_SIZE 4u
#define FD_WORK_BUF_BASE 0xCE400000u
#define FD_WORK_BUF_STRIDE 0x7F000u
// The engine sees the work buffers at this offset (32-bit wrap-around).
#define FD_BUS_ADDR_OFFSET 0x66700000u

struct fd_node_t {
    cfg_tab_fd_t cfg_tab_fd;
    fd_node_t *next;
};

struct fd_list_t {
    fd_node_t *head;
    fd_node_t *tail;
};

struct fd_priv_t {
    uint32_t busy;
    volatile uint32_t done;
    os_thread_t *fd_thread;
    os_sem_t fd_sem;
    os_mutex_t fd_mutex;
    fd_list_t queue;       // head: the job the engine runs
    fd_list_t free_list;
    fd_finish_cb_t callback;
};

struct fd_dev_t;
struct fd_ops_t {
    int (*set_control)(fd_dev_t *dev, const fd_ctrl_t *ctrl);
    int (*set_detect_cond)(fd_dev_t *dev, const fd_cond_t *cond);
    int (*set_detect_area)(fd_dev_t *dev, const fd_area_t *area);
    int (*set_detect_threshold)(fd_dev_t *dev, uint32_t threshold);
    int (*set_base_addr)(fd_dev_t *dev, uint32_t addr);
    int (*set_image_size)(fd_dev_t *dev, uint32_t width, uint32_t height);
    int (*clear_finish_nolock)(fd_dev_t *dev);
    int (*start_detect)(fd_dev_t *dev);
    int (*get_detect_result)(fd_dev_t *dev, uint32_t *cnt, fd_result_t *result);
    int (*prepare_config)(fd_dev_t *dev, cfg_tab_fd_t *cfg_tab);
    int (*do_config)(fd_dev_t *dev, cfg_tab_fd_t *config_table);
    int (*set_callback)(fd_dev_t *dev, fd_finish_cb_t cb);
    cfg_tab_fd_t *(*get_cfg_tab)(fd_dev_t *dev);
    int (*put_cfg_tab)(fd_dev_t *dev, cfg_tab_fd_t *cfg_tab);
};

struct fd_dev_t {
    hw_dev dev;
    const fd_ops_t *ops;
    fd_priv_t *priv;
};

extern fd_dev_t g_fd;

fd_dev_t *fd_dev_query(uint32_t id);
int fd_dev_get(fd_dev_t *fd);
void fd_dev_put(fd_dev_t *fd);
int fd_dev_register(fd_dev_t *fd);
int fd_dev_unregister(fd_dev_t *fd);
int fd_dev_module_init(void);
void fd_dev_module_exit(void);
