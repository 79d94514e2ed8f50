// Small helpers of the single-camera core: bounded text formatting for the
// debug log, saturation, square root, and the device calls used in many places.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/algo_sat.h"

namespace lumo {

// Formats into buf (NUL-terminated, at most size - 1 characters): %d, %u, %x
// with an optional precision (%.3x) and %%. Returns the length, or -1 when
// the text does not fit.
int32_t lumo_format(char *buf, uint32_t size, const char *fmt, ...);

int32_t lumo_sat_i64(int64_t v);
// Square root by Newton's method; 0 for 0, negative or NaN.
double lumo_sqrt(double v);

inline int32_t lumo_abs(int32_t v)
{
    return v < 0 ? -v : v;
}

// AE lock through device slot 18 for the core's flow.
void lumo_dev_set_ae_lock(ST_AF_DATA_HANDLE *h, int32_t lock);
// Statistics window through device slot 57; -1 without the slot.
int lumo_dev_set_stat_area(ST_AF_DATA_HANDLE *h, const af_rect_t *rect, int32_t window);

}  // namespace lumo
