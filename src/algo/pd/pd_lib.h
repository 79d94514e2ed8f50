// Phase-difference library: turns the phase difference a PD sensor measured in
// one window into a lens defocus, a confidence and an OK/NG verdict, and maps
// windows from the sensor's output image to its PD-area (all-pixel) space.
//
// Two editions live side by side: the PdLib edition (dual-camera glue) and the
// SonyPdLib edition (single-camera glue). They share the records and the
// defocus/confidence arithmetic and differ in their checks, error results,
// OK/NG flags and window transform. Pure: no state, no allocation, no logging.
// Everything not plainly integer runs in double precision and truncates
// toward zero.
#pragma once
#include <cstddef>
#include <cstdint>

// OK/NG threshold of one OK/NG knot as a function of the analogue gain,
// linear between the points.
struct OkNgThresholdLine {
    uint32_t PointCount;
    uint32_t *GainPoints;      // non-decreasing
    int32_t *ThresholdPoints;  // each >= 0
};
static_assert(sizeof(OkNgThresholdLine) == 12, "threshold line layout");

// Input of one window. Grid tables are row by row: knot (i, j) at
// j * XKnotCount + i.
struct SonyPdLibInputData {
    int32_t PhaseDifference;
    uint32_t ConfidenceLevel;
    uint16_t XImageSize;
    uint16_t YImageSize;
    uint16_t XAddressOfWindowStart;
    uint16_t YAddressOfWindowStart;
    uint16_t XAddressOfWindowEnd;
    uint16_t YAddressOfWindowEnd;
    uint16_t XKnotCount;
    uint16_t YKnotCount;
    int32_t *SlopeTable;
    int32_t *OffsetTable;
    uint16_t *XKnotAddressTable;
    uint16_t *YKnotAddressTable;
    int32_t SlopeCoefficient;  // slopes in 1/2304; must be 2304
    uint32_t ImagerAnalogGain;
    uint16_t XOkNgKnotCount;
    uint16_t YOkNgKnotCount;
    OkNgThresholdLine *OkNgThresholdLineTable;
    uint16_t *XOkNgKnotAddressTable;
    uint16_t *YOkNgKnotAddressTable;
    uint32_t PhasePixelDensity;  // 2304, 1152 or 576
};
static_assert(offsetof(SonyPdLibInputData, SlopeTable) == 24 && offsetof(SonyPdLibInputData, SlopeCoefficient) == 40 &&
                  offsetof(SonyPdLibInputData, OkNgThresholdLineTable) == 52 && sizeof(SonyPdLibInputData) == 68,
              "input record layout");

// The PdLib edition reads one field more, after the common ones.
struct PdLibInputData : SonyPdLibInputData {
    // -32 or -64; a phase difference of 16 times it marks an invalid one.
    int32_t InvalidPhaseDifferenceUnit;
};
static_assert(sizeof(PdLibInputData) == 72, "PdLib input record: the unit follows the common fields");

struct SonyPdLibOutputData {
    int32_t Defocus;
    uint8_t OkNgFlag;
    uint8_t pad0[3];
    uint32_t ConfidenceValue;  // 1024 is the OK limit
    int32_t PhaseDifference;
};
static_assert(offsetof(SonyPdLibOutputData, ConfidenceValue) == 8 && sizeof(SonyPdLibOutputData) == 16,
              "output record layout");

constexpr uint8_t PDLIB_FLAG_OK = 0x00;
constexpr uint8_t PDLIB_FLAG_NG = 0xB0;
constexpr uint8_t PDLIB_FLAG_INVALID_PD = 0xFD;
constexpr uint8_t PDLIB_FLAG_NO_OKNG_GRID = 0xFE;
constexpr uint8_t PDLIB_FLAG_REJECTED = 0xFF;  // also the SonyPdLib edition's NG

constexpr uint32_t PDLIB_CONFIDENCE_OK = 1024;
constexpr int32_t PDLIB_SLOPE_COEFFICIENT = 2304;

struct PdLibVersion {
    uint32_t Major;
    uint32_t Minor;
};

struct PdPoint {
    int32_t x;
    int32_t y;
};

struct PdAddress {
    PdPoint sta;
    PdPoint end;
};

// The sensor's read-out description for the window transforms.
struct PdafCoordSetting {
    int32_t img_orientation_h;
    int32_t img_orientation_v;
    int32_t hdr_mode_en;
    int32_t hdr_reso_redu_h;
    int32_t hdr_reso_redu_v;
    int32_t x_add_sta;
    int32_t y_add_sta;
    int32_t x_add_end;
    int32_t y_add_end;
    int32_t x_out_size;
    int32_t y_out_size;
    int32_t x_evn_inc;
    int32_t x_odd_inc;
    int32_t y_evn_inc;
    int32_t y_odd_inc;
    int32_t scale_mode;
    int32_t scale_m;
    int32_t dig_crop_x_offset;
    int32_t dig_crop_y_offset;
    int32_t dig_crop_image_width;
    int32_t dig_crop_image_height;
    int32_t binning_mode;
    int32_t binning_type_h;
    int32_t binning_type_v;
};
static_assert(sizeof(PdafCoordSetting) == 96 && offsetof(PdafCoordSetting, binning_type_v) == 92,
              "read-out description layout");

void PdLibGetVersion(PdLibVersion *version);
void SonyPdLibGetVersion(PdLibVersion *version);

// 0, or the first failed check's code (-40..-53, 1). Output always written.
int32_t PdLibGetDefocus(const PdLibInputData *in, SonyPdLibOutputData *out);
// 0, or -1 when any check fails. Output always written.
int32_t SonyPdLibGetDefocus(const SonyPdLibInputData *in, SonyPdLibOutputData *out);

PdAddress PdLibTransOutputRectToPdafRect(PdAddress rect, const PdafCoordSetting *setting);
PdAddress LumoSonyPdLibTransOutputRectToPdafRect(PdAddress rect, const PdafCoordSetting *setting);

int32_t SonyPdLibGetImagerRegDataOnPdaf(const void *unused, uint32_t *a, uint32_t *b, uint32_t *c);
