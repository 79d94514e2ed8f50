// Records of the PDAF glue: its state (buffers, calibration grid, PD windows
// in three coordinate spaces, the library records), the PD buffer the AF
// device hands over each frame, and the records an AF algorithm passes in and
// gets back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/pd/pd_lib.h"
#include "algo/pd/pdaf_area_req.h"
#include "sensor/imx298.h"  // pdaf_calib_input, pdaf_area_t: the sensor's side of the same requests

// ---- PD buffer of one frame ---------------------------------------------------------------------

// An 8-byte header and 16 x 12 area records of 8 bytes, little-endian.
constexpr uint32_t PDAF_PD_HEADER_SIZE = 8;
constexpr uint32_t PDAF_PD_RECORD_SIZE = 8;
constexpr uint32_t PDAF_PD_COLUMNS = 16;
constexpr uint32_t PDAF_PD_ROWS = 12;
constexpr uint32_t PDAF_PD_RECORDS = PDAF_PD_COLUMNS * PDAF_PD_ROWS;
constexpr uint32_t PDAF_PD_BUFFER_SIZE = PDAF_PD_HEADER_SIZE + PDAF_PD_RECORDS * PDAF_PD_RECORD_SIZE;
static_assert(PDAF_PD_BUFFER_SIZE == 1544, "one block of the PDAF buffer pool");

// Header: the area flag word shifted right by 2 must be 255, the mode byte 2.
constexpr int32_t PDAF_AREA_FLAG_VALID = 255;
constexpr int8_t PDAF_AREA_MODE_HEADER = 2;

// ---- PD windows and areas -----------------------------------------------------------------------

constexpr int32_t PDAF_WINDOWS = 8;

enum { AREA_MODE_FIXED_16_12 = 0, AREA_MODE_FIXED_8_6 = 1, AREA_MODE_FLEXIBLE = 2 };
enum { PDAF_CALIB_16X12 = 0, PDAF_CALIB_8X6 = 1 };

struct PdafWindow {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
};

struct PdafWindowSet {
    PdafWindow win[PDAF_WINDOWS];
    int32_t offsetX;  // area origin of the fixed modes
    int32_t offsetY;
};
static_assert(sizeof(PdafWindowSet) == 72, "window set");

struct PdafFixedArea {
    uint16_t PD_AREA_X_OFFSET;
    uint16_t PD_AREA_Y_OFFSET;
    uint16_t PD_AREA_WIDTH;
    uint16_t PD_AREA_HEIGHT;
};

// Inclusive corners in raw coordinates.
struct PdafFlexibleWindow {
    uint16_t x_sta;
    uint16_t y_sta;
    uint16_t x_end;
    uint16_t y_end;
};

struct PdafFlexibleArea {
    uint16_t enable[PDAF_WINDOWS];
    PdafFlexibleWindow win[PDAF_WINDOWS];
};
static_assert(sizeof(PdafFlexibleArea) == 80, "flexible areas");

static_assert(sizeof(pdaf_area_t) == 10, "PD area record");


// One module's default PD geometry.
struct PdafGeometry {
    int32_t invalidPdUnit;
    uint16_t xOffset;
    uint16_t lastColumn;  // carried, not read
    uint16_t yOffset;
    uint16_t lastRow;     // carried, not read
    uint16_t imageWidth;
    uint16_t imageHeight;
    uint16_t areaWidth16x12;
    uint16_t areaHeight16x12;
    uint16_t areaWidth8x6;
    uint16_t areaHeight8x6;
};
static_assert(sizeof(PdafGeometry) == 24, "geometry row");

static_assert(sizeof(pdaf_calib_input) == 16, "calibration request");

// Buffer sizes of the state.
constexpr uint32_t PDAF_DCC_BYTES = 384;  // 192 big-endian 16-bit values
constexpr uint32_t PDAF_SLOPE_VALUES = 192;
constexpr uint32_t PDAF_OKNG_LINES = 4;

struct PdafState {
    pdaf_calib_input pdafCalibInput;  // dccData, p_SlopeData (192 x i32), two words the glue ignores
    uint32_t analogueGain;
    int32_t imageSensorMode;
    const uint8_t *pdData;  // PD buffer of the current frame
    PdafFixedArea fixedArea;
    PdafFlexibleArea flexibleArea;
    PdafWindowSet winAllPixel;
    PdafWindowSet winRaw;
    PdafWindowSet winPreview;
    // Both variants keep the PdLib form; the single-camera one never reads its unit.
    PdLibInputData pdLibInput;
    SonyPdLibOutputData pdLibOutput;
    int16_t ConfidenceLevelArray[PDAF_PD_ROWS][PDAF_PD_COLUMNS];
    int16_t PhaseDifferenceArray[PDAF_PD_ROWS][PDAF_PD_COLUMNS];  // 1/16 pixel
    PdafCoordSetting pdafCoordSetting;
    int32_t areaMode;
    PdafAreaSetting areaPara;
    int32_t calibMode;
    PdafGeometry defaultGeometry;  // dual-camera variant only
    int32_t bPDConfigInvalid;      // dual-camera variant only
};
// The library input record derives from the common one, so the state is not
// standard-layout for offsetof; the unbooted tests pin the field offsets.
static_assert(sizeof(PdafState) == 1332, "PDAF state size");

// ---- what an AF algorithm passes to the glue and gets back ----------------------------------------

struct PdafAfInput {
    uint32_t rectStartX;  // focus rectangle, preview coordinates
    uint32_t rectStartY;
    uint32_t rectWidth;
    uint32_t rectHeight;
    uint32_t previewImageWidth;
    uint32_t previewImageHeight;
    uint32_t unused[4];
    int32_t currentVcmCode;
    uint16_t windowEnable;  // factory-test window table only
    uint16_t pad0;
};
static_assert(offsetof(PdafAfInput, currentVcmCode) == 40 && sizeof(PdafAfInput) == 48, "PDAF input record");

struct PdafAfOutput {
    int32_t vcmCode;
    uint32_t confValue;
    int32_t confFlag;  // 1 when the library's verdict is OK
};

struct PdafWindowResult {
    int32_t vcm_pos;
    int32_t pd_code;
    uint32_t pd_value;
    float pd_info;  // phase difference in pixels
    int32_t pd_flag;
};
static_assert(sizeof(PdafWindowResult) == 20, "window result");

