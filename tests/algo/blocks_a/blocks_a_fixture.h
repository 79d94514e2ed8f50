// A booted firmware with the algorithm memory region, two instance records
// (camera 0 and a second camera), a tuning block, a manager's shadow tables
// and shared parameter tables, and a metadata block: what the manager hands
// the block adapters.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "algo/algo_types.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "support/firmware.h"

class BlocksA : public BootedFirmware {
protected:
    void SetUp() override;

    // Sets the stripe layout and pipes of (instance, state).
    void set_env(uint32_t instance, uint32_t state, uint32_t pipe_selection, uint32_t be_stripes,
                 uint32_t fe_stripes = 1);
    // Makes instance 1 an active camera (a sensor, prepared).
    void activate_second(uint32_t mono);
    template <typename T>
    void put_tuning(uint32_t offset, const T &v)
    {
        memcpy(&chromatix[offset], &v, sizeof(T));
    }
    template <typename T>
    T md_at(uint32_t offset) const
    {
        T v;
        memcpy(&v, reinterpret_cast<const uint8_t *>(md.data()) + offset, sizeof(T));
        return v;
    }
    cfg_tab_t *table(uint32_t instance, uint32_t state) { return &tabs[instance][state]; }

    uint32_t fake_sensor[64] = {};
    algo_inst_ctx_t inst[ALGO_INST_NUM];
    std::vector<uint8_t> chromatix;
    std::unique_ptr<cfg_tab_t[][ALGO_STATE_NUM]> tabs;
    std::unique_ptr<algo_pt_t[]> pt;
    std::vector<uint32_t> md;
};

// Distinct calibrated dynamic-range curves, open clipping profiles and no
// damping in every flow of the tuning block: the curves follow the histogram at once.
void put_drc_calibration(std::vector<uint8_t> &chromatix);
