// A camera around the flash module, without booting: the OS layer's
// semaphore and thread (the test runs the thread's steps itself), the message
// manager's event queue, and recording stand-ins for the AE, AWB and
// lens-shading services the module calls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/algo_types.h"
#include "algo/core/flash_core.h"
#include "algo/layout/algo_pt.h"
#include "msg/msg_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

namespace flash_world {

struct World {
    std::vector<uint8_t> chromatix;
    cis_dev_t sensor{};
    algo_inst_ctx_t inst[ALGO_INST_NUM]{};
    std::unique_ptr<algo_pt_t[]> pt;
    std::vector<uint32_t> md;
    algo_handle_t ae{}, awb{}, lsc{};
    // OS layer
    int sem_count = 0;
    bool sem_alive = false;
    int sem_create_fail = 0;
    int thread_create_fail = 0;
    os_thread_attr_t thread_attr{};
    std::string thread_name;
    os_thread_t thread{};
    int threads_created = 0;
    bool exit_requested = false;
    bool irq_locked = false;
    // what the module did
    std::vector<flash_action_t> events;
    std::vector<uint32_t> event_cams;
    std::vector<std::pair<uint32_t, uint32_t>> event_args;   // the two argument words of each event
    bool event_sent_unlocked = false;
    std::vector<std::string> calls;  // "ae_set_lock 1", "ae_set_step 14", ...
    std::vector<std::vector<uint16_t>> awb_resumes;

    World();
    ~World();
    void set_md32(uint32_t off, uint32_t v);
    uint8_t md8(uint32_t off) const;
    uint32_t md32(uint32_t off) const;
    int count_calls(const std::string &prefix) const;
};

World &world();

}  // namespace flash_world
