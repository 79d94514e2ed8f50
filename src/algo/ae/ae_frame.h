// The AE statistics frame: what the AE controllers read of one frame's
// statistics. The AE module builds it from the parsed statistics record; the
// metering controller fills the cumulative histogram itself.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t AE_FRAME_ROI_BINS = 32;

struct ae_frame_t {
    uint32_t lum16[16][16];
    uint32_t hist256[256];
    uint32_t hist_cum[256];
    uint8_t ae_block2[2048];
    uint8_t awb_block_a[256];
    uint8_t awb_block_b[256];
    // The further AE values; the last 128 bytes are the 32-bin ROI histogram.
    uint8_t ae_block3[1152];
    uint32_t lum32[32][32];
};
static_assert(sizeof(ae_frame_t) == 10880, "AE statistics frame");
static_assert(offsetof(ae_frame_t, hist256) == 1024, "AE statistics frame");
static_assert(offsetof(ae_frame_t, hist_cum) == 2048, "AE statistics frame");
static_assert(offsetof(ae_frame_t, ae_block2) == 3072, "AE statistics frame");
static_assert(offsetof(ae_frame_t, awb_block_a) == 5120, "AE statistics frame");
static_assert(offsetof(ae_frame_t, awb_block_b) == 5376, "AE statistics frame");
static_assert(offsetof(ae_frame_t, ae_block3) == 5632, "AE statistics frame");
static_assert(offsetof(ae_frame_t, lum32) == 6784, "AE statistics frame");

// The ROI histogram's bin i: a little-endian word of the byte block.
static inline uint32_t ae_frame_roi_bin(const ae_frame_t *f, uint32_t i)
{
    const uint8_t *p = f->ae_block3 + sizeof(f->ae_block3) - AE_FRAME_ROI_BINS * 4u + i * 4u;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---- building the frame from the parsed statistics record ----------------------------------
struct stat3a_parsed_t;

// The statistics area and the zoom crop inside it; the crop is taken as
// centred on the area (its left and top are logged only).
struct ae_crop_info_t {
    uint32_t stat_w, stat_h;
    int32_t left, top;
    uint32_t crop_w, crop_h;
};

// Copies the histogram, the AE block values, two of the AWB histograms and the
// further AE values. ae_stat: the record's AE part; awb_stat: the record.
// 0, or -1 when a pointer is null.
int update_ae_stat3a(ae_frame_t *frame, const void *ae_stat, const void *awb_stat);
// lum32 from the record's 32x32 luma plane: a copy when the crop is the whole
// area, else a bilinear resampling of the centred crop (down factors of at
// most 100, in hundredths).
void calc_lum_matrix_crop_region(ae_frame_t *frame, const stat3a_parsed_t *rec, const ae_crop_info_t *crop);
// lum16 as the 2x2 sums of lum32 over 64.
void calc_16bin_lum_matrix(ae_frame_t *frame);
