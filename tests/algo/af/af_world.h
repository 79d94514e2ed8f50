// A small world around the AF adapter for tests without booting: two sensor
// objects with the lens and OTP operations, the manager's instance records and
// module handles, and the services the adapter calls (module lookup, AE/AWB
// locks, event sending), each recording what it was asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algo/af/af_types.h"
#include "algo/algo_types.h"
#include "msg/msg_manager.h"
#include "sensor/cis_dev.h"

namespace af_world {

struct Sensor {
    cis_dev_t dev{};
    cis_ops_t ops{};
    std::string name;
    uint32_t inf = 100, mac = 400;      // get_vcm_code
    int vcm_code_fail = 0;
    af_otp_record_t otp{};              // get_otp_info(SENSOR_OTP_AF)
    int otp_fail = 0;
    uint32_t active_w = 4000, active_h = 3000;
    std::vector<uint32_t> moves;        // set_vcm_code
    int set_fail = 0;
    uint32_t real_code = 0;             // get_vcm_real_code
};

struct World {
    Sensor main, aux;
    algo_inst_ctx_t inst[2]{};
    algo_handle_t af_handle{};
    algo_handle_t ae_handle{}, awb_handle{}, flash_handle{}, stat_handle{};
    std::vector<uint8_t> calib;         // the main sensor's calibration block
    std::vector<isp_event_msg> events;
    int event_fail = 0;
    std::vector<int> ae_locks, awb_locks;
    bool modules = true;                // algo_get_module_by_id finds the other modules

    World();
    ~World();
    // Makes the second instance active (a dual-camera stream).
    void dual();
    // The vcm_info view inside the calibration block.
    vcm_info_t &vcm();
};

World &world();

}  // namespace af_world
