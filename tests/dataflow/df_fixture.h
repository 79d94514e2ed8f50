// The dataflow on a firmware booted by the application-processor model, with
// the region the map command lends set up the way that command does it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dataflow/dataflow.h"
#include "msg/msg_fixture.h"

struct cis_dev_t;

// Where the test region lives and how large the real one is.
constexpr uint32_t DF_REGION_BASE = 0x20000000u;
constexpr uint32_t DF_REGION_SIZE = 100u << 20;

class DataflowBoot : public BootedMsg {
protected:
    void SetUp() override;
    // The memory manager over a fresh region of `size` bytes, as the map
    // command sets it up (managers and pools come from it); true when set up,
    // or when a region of that size is mapped already.
    bool map_region(uint32_t size = DF_REGION_SIZE);
    // map_region() and the dataflow's pools; the result of dataflow_mp_create.
    int map_and_create_pools(uint32_t size = DF_REGION_SIZE);
    static df_priv_t *priv() { return df_priv(); }
    // Free blocks of a pool.
    static uint32_t pool_free(mem_pool_t *pool);
public:
    // A sensor record whose calibration data the algorithm manager can take
    // (it refuses a camera without one), one per camera; SetUp puts them in
    // the hardware table's empty rows, so cameras acquired with no sensor
    // driver behind them get a manager.
    static cis_dev_t *fake_sensor(uint32_t cam_id);
    static void install_fake_sensor(uint32_t cam_id);
    // The calibration-data operation of those records, for tests that make
    // their own sensor record.
    static int fake_calibration_data(cis_dev_t *cis, void **chromatix);
    // The driver's OTP record with white-balance gains (what the AWB module reads at init).
    static int fake_otp(cis_dev_t *cis, void *otp);

protected:
    uint8_t *region = nullptr;
    uint32_t region_size = 0;
};

// A REQUEST message of the camera carrying the given usages (a buffer word
// each, non-zero).
isp_msg_t request_msg(uint32_t cam_id, std::initializer_list<uint32_t> usages, uint32_t frame_num = 0);
