// The clock and busy wait the AE controller uses, and a sensor that records
// every callback, for the controller's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algo/ae/core/kemo_ae_types.h"

namespace ae_fakes {
// The microsecond clock os_get_us reads; os_cpu_udelay advances it.
void set_now(uint32_t us);
uint32_t now();
// Busy waits since the last reset, in microseconds each.
std::vector<uint32_t> &waits();

// Callback record whose calls land in calls() as "set_expo_iso(10000, 256, 1)" etc.
ae_dev_impl_t sensor_record(uint32_t camera_id = 0);
std::vector<std::string> &calls();
// What get_min_vblank_us answers.
void set_min_vblank(uint32_t us);
void reset();
}  // namespace ae_fakes
