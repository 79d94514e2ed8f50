// A booted firmware with a memory region, a tuning block, two instance
// records, the shared parameter tables, the shadow configuration tables and a
// metadata block, as the manager hands them to a module.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "algo/algo_types.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "sensor/cis_dev.h"
#include "support/firmware.h"

class BlockModules : public BootedFirmware {
protected:
    void SetUp() override;
    void TearDown() override;

    // Instance i active with a sensor; back-end/front-end pipe selection and stripes of both states.
    void activate(uint32_t i, uint32_t pipe_selection, uint32_t stripes = 1, uint32_t w = 4000, uint32_t h = 3000);
    template <typename T>
    void put(uint32_t off, const T &v)
    {
        memcpy(&tuning[off], &v, sizeof(v));
    }
    void put32(uint32_t off, uint32_t v) { put(off, v); }
    uint32_t md_word(uint32_t byte_off) const { return md[byte_off / 4]; }
    cfg_tab_t &tab(uint32_t i, uint32_t s) { return tabs[i][s]; }
    // Runs fn inside a firmware task and fails the test when it does not return.
    void run(std::function<void()> fn) { ASSERT_TRUE(in_task(std::move(fn), 20, 20000)); }

    std::vector<uint8_t> tuning;
    algo_inst_ctx_t inst[ALGO_INST_NUM];
    cis_ops_t sensor_ops;
    cis_dev_t sensor[ALGO_INST_NUM];
    std::unique_ptr<algo_pt_t[]> pt;
    cfg_tab_t (*tabs)[ALGO_STATE_NUM] = nullptr;
    std::vector<uint32_t> md;
};
