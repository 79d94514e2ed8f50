// The AE module's surroundings for its tests without booting: two camera
// records with a recording sensor each, calibration blocks, the statistics
// module's records, the statistics setters, the module's lock and the
// performance switch.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/ae/ae_priv.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/stat3a_record.h"
#include "sensor/cis_dev.h"

namespace ae_world {

struct world_t {
    algo_inst_ctx_t inst[ALGO_INST_NUM];
    cis_dev_t sensor[ALGO_INST_NUM];
    cis_ops_t ops[ALGO_INST_NUM];
    std::vector<uint8_t> chromatix[ALGO_INST_NUM];
    stat3a_parsed_t rec[ALGO_INST_NUM];
    bool has_stats = true;
    bool has_second_record = true;  // false: the statistics of instance 1 have not come
    uint32_t min_frame_interval = 33333;
    uint32_t line_us = 10;
    uint32_t active_w = 4000, active_h = 3000;
    uint8_t otp_info[4] = {0, 0, 0, 0};
    bool with_otp_info = false;
    uint8_t otp[16] = {};
    // "set_expo_iso(0: 10000, 256, 1)", "set_frame_interval(1: 33333)", "roi", "roi_fd(l,t,r,b)", "thld(160, 3520)"
    std::vector<std::string> calls;
    int mutex_depth = 0;
    int mutex_max_depth = 0;
};

world_t &w();
// A fresh world: both records with a sensor, instance 1 inactive; the plain
// calibration of the core tests in both calibration blocks.
void reset();
// The calibration copy of instance k's block (edit before init).
ae_calib_t &calib_of(uint32_t k);
// The manager's pair of shared tables.
algo_pt_t *pt_pair();
// The statistics-module handle the AE module finds (non-null).
algo_handle_t *stat_handle();

}  // namespace ae_world

namespace ae_world {
// Both sensors answer get_otp_info.
void enable_otp_info();
}  // namespace ae_world
