// A camera around the AWB and white-balance gain modules, without booting: a
// calibration block with the synthetic AWB calibration, a sensor whose OTP
// answers are chosen per test, two instance records, the shared tables and
// configuration tables, and recording stand-ins for the statistics engine's
// AWB setters and the neighbouring modules.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algo/algo_types.h"
#include "algo/layout/algo_pt.h"
#include "algo/stats/stat3a_calc.h"
#include "sensor/cis_dev.h"

namespace awb_module_world {

// One call of a statistics-engine setter: its name and its integer arguments.
struct SetterCall {
    std::string name;
    uint32_t pipes;
    std::vector<int32_t> args;
};

struct World {
    std::vector<uint8_t> chromatix;
    cis_ops_t ops{};
    cis_dev_t sensor{};
    std::string sensor_name = "S5K3L8";
    algo_inst_ctx_t inst[ALGO_INST_NUM]{};
    std::unique_ptr<algo_pt_t[]> pt;
    std::unique_ptr<cfg_tab_t[]> tabs;  // [instance][state]
    std::vector<uint32_t> md;
    algo_handle_t stat_handle{}, lsc_handle{};
    bool lsc_present = true;
    // What the lens-shading module hands out for the colour-shading matrix,
    // and the instance the last request named.
    int cs_calib3_result = 0;
    const void *cs_calib3 = nullptr;
    uint32_t cs_calib3_instance = 0xFFFFFFFFu;
    stat3a_grid_t grid{};
    std::vector<SetterCall> calls;
    // The sensor's OTP: the white-balance item or the whole record. The item
    // is as long as the dual-camera driver's: two groups of R, G, B, the
    // first of which is the one read.
    bool has_otp_info = true;
    uint8_t otp_info[12] = {0x02, 0x00, 0x04, 0x00, 0x02, 0x00,   // R 512, G 1024, B 512
                            0x03, 0x00, 0x05, 0x00, 0x03, 0x00};
    int otp_result = 0;
    std::vector<uint8_t> otp_record = std::vector<uint8_t>(CIS_OTP_SIZE, 0);
    std::vector<std::vector<uint16_t>> sensor_gains;  // set_awb_gain calls

    World();
    ~World();
    cfg_tab_t &tab(uint32_t instance, uint32_t state) { return tabs[instance * ALGO_STATE_NUM + state]; }
    cfg_tab_t (*tab_rows())[ALGO_STATE_NUM] { return reinterpret_cast<cfg_tab_t(*)[ALGO_STATE_NUM]>(tabs.get()); }
    void set_calib_u16(uint32_t awb_off, uint16_t v);
    uint16_t md16(uint32_t off) const;
    uint32_t md32(uint32_t off) const;
    std::vector<SetterCall> calls_named(const std::string &name) const;
};

World &world();
void offer_set_awb_gain();
// Log lines of the firmware since the last reset that contain `needle`.
int count_lines(const std::string &needle);
// Another task's step, run as a task switch taken at an interrupt runs it: at
// once while interrupts are open, else when os_irq_restore opens them again.
void preempt(std::function<void()> fn);

}  // namespace awb_module_world
