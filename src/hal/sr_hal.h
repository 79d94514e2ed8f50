// Stream router register layer: the allocation state of the router's units
// (IDR outputs and crossbar outputs, one set for the whole router, cleared
// only by sr_deinit) and the programming of the block at its fixed base.
#pragma once
#include <cstddef>
#include <cstdint>

// Output numbers of the output-select crossbar.
#define SR_OUT_PIPE_1 0u
#define SR_OUT_PIPE_2 1u
#define SR_OUT_RAW_DMA_0 2u
#define SR_OUT_RAW_DMA_1 3u
#define SR_OUT_RAW_DMA_2 4u
#define SR_OUT_DMA_CH_0 5u   // as a stream's mainout: non-image DMA channel 0
#define SR_OUT_DMA_CH_1 6u   // as a stream's mainout: non-image DMA channel 1
#define SR_OUT_NONE 14u
#define SR_OUT_NUM 15u
#define SR_IDR_OUT_NUM 8u
#define SR_GO_LIMIT 0x1000u

enum { SR_STREAM_IMAGE = 0, SR_STREAM_NON_IMAGE = 1, SR_STREAM_NON_IMAGE_ALT = 3 };

// One stream, built by the caller; mainout, side_out and rightout are
// written by the router (callers initialise mainout and rightout to 14).
struct sr_stream_desc_t {
    uint32_t stream_type;
    uint32_t csi_idx;
    uint32_t fifo_index;
    uint32_t channel;
    uint32_t data_type;
    uint32_t vc;
    uint32_t out_stage;
    uint32_t pixfrag_convert;
    uint32_t mainout;
    uint32_t scheme;
    uint8_t rf_ctrl;
    uint16_t width;
    uint16_t height;
    uint16_t rf_extra;
    uint32_t dpcm;
    uint32_t interleave;
    uint32_t side_mode;
    uint32_t side_out;
    uint32_t left_right;
    uint8_t overlap;
    uint16_t left_size;
    uint32_t rightout;
    uint32_t post_en;
    uint16_t post_param0;
    uint16_t post_param1;
    uint32_t sensor_raw;
    uint32_t sensor_raw_out;
};
static_assert(sizeof(sr_stream_desc_t) == 92, "stream descriptor size");
static_assert(offsetof(sr_stream_desc_t, rf_ctrl) == 40 && offsetof(sr_stream_desc_t, width) == 42 &&
                  offsetof(sr_stream_desc_t, rf_extra) == 46 && offsetof(sr_stream_desc_t, dpcm) == 48 &&
                  offsetof(sr_stream_desc_t, overlap) == 68 && offsetof(sr_stream_desc_t, left_size) == 70 &&
                  offsetof(sr_stream_desc_t, rightout) == 72 && offsetof(sr_stream_desc_t, post_param0) == 80 &&
                  offsetof(sr_stream_desc_t, sensor_raw_out) == 88,
              "stream descriptor layout");

// Programs the streams (NULL entries skipped); 0 or -1. A descriptor is
// checked step by step as it is programmed: a failure leaves what was taken
// and written so far in place, for the next sr_deinit to clear.
int sr_init(sr_stream_desc_t **streams, uint8_t num);
void sr_deinit(void);
int sr_reset(void);
// go_bit below 0x1000 goes to GO; anything larger is refused with -1.
int sr_enable_next_frame(uint32_t go_bit);
int sr_pressure_enable(uint32_t input, uint32_t level, uint32_t threshold);
void sr_pressure_disable(void);
int sr_peak_enable(uint32_t sensor);
int sr_peak_disable(void);
int sr_get_peak_status(uint16_t *peak_level);
void sr_enable_clk(void);
void sr_disable_clk(void);
