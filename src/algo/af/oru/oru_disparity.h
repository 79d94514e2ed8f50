// Disparity-map analyses of the dual-camera core: the distance and confidence
// of a focus window (D2), how far the window mixes several depths, and
// whether a window sees only far objects.
//
// A map sample byte b holds the disparity in whole map pixels in bits 7..2
// (1..62 valid, 0 and 63 no measurement) and quarter pixels in bits 1..0.
// A window is the address of its first sample, the map's row length W and
// its width w and height h in samples.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr int32_t D2_MAP_DEFAULT_WIDTH = 480;   // the framework reports 0
constexpr int32_t D2_MAP_DEFAULT_HEIGHT = 360;

// Result of the disparity analysis of one window.
struct D2DisparityResult {
    float disparity;     // sub-pixel estimate, map pixels
    float smoothPeak;    // bin of the smoothed histogram's peak
    float maxDisparity;  // largest valid disparity seen, at most 159
    float confidence;    // 0..255, integral; 0 when nothing was measured
};
static_assert(sizeof(D2DisparityResult) == 16, "disparity result size");

void D2DataAnalysisAFDisparity_New(const uint8_t *start, int32_t W, int32_t w, int32_t h, D2DisparityResult *out,
                                   int32_t sw, int32_t sh);
void D2DataAnalysisAFDisparityDML_New(const uint8_t *start, int32_t W, int32_t w, int32_t h, D2DisparityResult *out);
void D2DataConvertDisparity2Depth_New(const uint8_t *start, float ext_x, float ext_y, float ext_z, float rf0, float rf1,
                                      int w, int h, int W, int raw_width, float *depth,
                                      float *confidence, int16_t *word_a, int16_t *word_b);
int16_t D2AnalysisAFMultiDepth(const uint8_t *start, int W, int w, int h);

// Infinity test of a preview rectangle on the frame's map (DType 1 only).
int D2ROIDisparityInfAnalysis(ST_AF_DATA_HANDLE *h, const af_rect_t *rect);
int D2DisparityAnalysisInf(const uint32_t *hist);
// Counts whole sample bytes (256 bins) over a window given in map samples.
void D2RoiByteHistogram(const uint8_t *base, uint32_t *hist, const af_rect_t *win, int32_t W);

