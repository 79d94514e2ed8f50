// A small world around the AF adapter for tests without booting: two sensor
// objects with the lens and OTP operations, the manager's instance records and
// module handles, and the services the adapter calls (module lookup, AE/AWB
// locks, event sending), each recording what it was asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algo/af/af_types.h"
#include "devices/laser_dev.h"
#include "drivers/stat3a.h"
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
    af_module_id_t modid{};             // get_otp_info(SENSOR_OTP_MODID)
    int modid_fail = 0;
    // get_thermal_meter and get_vcm_temperature: the world's sensors have no
    // temperature meter (the reads fail) unless a test gives them one.
    int temp_fail = 1;
    int8_t thermal = 0;
    int32_t vcm_temp = 0;
    // get_gain: a failed register read leaves the gains it could not read 0,
    // as the sensor drivers do.
    uint16_t again = 0, dgain = 0;
    int gain_fail = 0;
    // get_pdaf_module_calib: the first byte of the request's DCC data.
    uint8_t dcc0 = 0;
    int calib_fail = 0;
};

// One call of a statistics setter: which one, the table, the pipes, the window or filter.
struct StatCall {
    std::string what;                   // "focus", "hist", "coef", "param"
    cfg_tab_t *tbl = nullptr;
    uint32_t pipes = 0;
    statistics_rect rect{};
    uint32_t index = 0;                 // window index or filter selector
    af_filter_value_t coef{};
    af_set_param_t param{};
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
    std::vector<StatCall> stat_calls;
    int stat_fail = 0;                  // the statistics setters answer -1
    bool hw_table = true;               // get_hardware_modules finds a table
    bool laser = true;                  // with a laser on it
    laser_fov_t laser_fov{1.5f, 2.5f, 20.0f, 15.0f, 27.0f};
    int32_t laser_offset = 12;
    uint32_t laser_xtalk = 77;
    int laser_fail = 0;                 // every laser call fails

    World();
    ~World();
    // Makes the second instance active (a dual-camera stream).
    void dual();
    // The vcm_info view inside the calibration block.
    vcm_info_t &vcm();
};

World &world();

}  // namespace af_world
