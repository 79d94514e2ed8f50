// Writes into the working EXIF record of the single-camera core (1,000
// bytes, little-endian); offsets past the record are ignored.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Offsets the stages write.
constexpr uint32_t EXIF_ASSIST_ON = 7;
constexpr uint32_t EXIF_ENLARGE = 8;
constexpr uint32_t EXIF_NO_RUN = 12;
constexpr uint32_t EXIF_CURVE_CHOICE = 19;
constexpr uint32_t EXIF_GSENSOR = 28;
constexpr uint32_t EXIF_TRIGGER_WORD = 44;
constexpr uint32_t EXIF_AF_TYPE = 64;
constexpr uint32_t EXIF_OPEN_TIME = 140;
constexpr uint32_t EXIF_RUN_END_TIME = 148;
constexpr uint32_t EXIF_OPEN_GSENSOR = 164;
constexpr uint32_t EXIF_RUN_END_GSENSOR = 176;

void lumo_exif_put8(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v);
void lumo_exif_put16(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v);
void lumo_exif_put32(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v);
int32_t lumo_exif_get32(const ST_AF_DATA_HANDLE *h, uint32_t off);

}  // namespace lumo
