// Frame timing: streaming sources feed the CSI-2 receivers; the stream
// router's receiver crossbar, filters and IDR routes decide which router
// input and which outputs a frame reaches. GO is the frame trigger: a frame
// on input i passes only if go bits of input i were written since its last
// frame, else it is dropped and counted. A passing frame raises, for every
// write port it reaches, start of frame and end of frame (or the port's drop
// bit when the port was not re-armed since its last frame) and writes the
// frame into the armed buffer; a frame reaching a front-end pipe raises the
// binning scaler's start and end and the DIS statistics' ready bits, writes
// the pipe's raw port (that of router output 2 + pipe) and fills its 3A
// statistics port (20 or 21) through the statistics model at end of frame.
//
// What a port gets: a 24-byte header (magic, frame number, port, width,
// height, CVDR format code; little-endian words) and then a byte pattern
// derived from them, line by line at the port's stride. Nothing is written
// outside one board memory region or past the port's last page; such a frame
// is reported and not written.
#pragma once
#include <cstdint>
#include <functional>

constexpr uint32_t SIM_FRAME_MAGIC = 0x314D5246u;   // "FRM1"
constexpr uint32_t SIM_FRAME_HEADER_BYTES = 24;

struct sim_frame_source_info {
    uint32_t width;
    uint32_t height;
    uint32_t data_type;   // CSI-2 data type, 6 bits
    uint32_t vc;          // virtual channel, 2 bits
    uint64_t period_ns;   // from the source's frame and line lengths and its pixel clock
    uint32_t exposure_us;
    uint32_t gain;
    int32_t lens_code = -1;    // lens code the exposure saw; -1 without a lens
    double sharpness = 1.0;    // of the image through the lens (1 without one)
};

// What a source (a sensor model, or the stub below) offers the timing model.
struct sim_frame_source_ops {
    bool (*streaming)(void *ctx);
    void (*info)(void *ctx, sim_frame_source_info *out);
};

// One source per receiver. Its frames start one period after the attach (or
// after the source says it starts streaming) and follow every period while
// it streams.
void sim_frame_source_attach(uint32_t csi_idx, const sim_frame_source_ops *ops, void *ctx);
void sim_frame_source_detach(uint32_t csi_idx);
// A source calls this when its streaming state or timing changed.
void sim_frame_source_changed(uint32_t csi_idx);

// A stub source: streams the given format until stopped.
void sim_frame_stub_start(uint32_t csi_idx, const sim_frame_source_info &info);
void sim_frame_stub_stop(uint32_t csi_idx);

struct sim_frame_input_stats {
    uint32_t frames;     // frames the input saw
    uint32_t passed;     // with GO (the frame numbers given out)
    uint32_t dropped;    // without GO
};
sim_frame_input_stats sim_frame_input(uint32_t input);
// Frames written into a port's buffer, and drops for want of re-arming.
uint32_t sim_frame_port_written(uint32_t port);
uint32_t sim_frame_port_dropped(uint32_t port);

// Board-internal: the stream router's and the DMA router's models tell the
// timing model about GO writes and about write ports armed.
void sim_frame_timing_go_written(uint32_t go_bits);
void sim_frame_timing_port_armed(uint32_t port);
// Writing the frame start of a back end's read port (R1: 2, 3; R10: 8, 9)
// starts a memory pass 0.1 ms later (no GO; other read ports start nothing):
// the frame
// in memory runs through the back end and the scalers into every armed
// back-end write port (0-13), which get start and end of frame and the frame
// (sized by their scaler's window where they have one; the frame number and
// size from the input's header when it carries one); the read port's start
// and end bits frame the pass.
void sim_frame_timing_read_armed(uint32_t port);
uint32_t sim_frame_memory_passes();
// The next `frames` frames on router input `input` overflow (error0 bit
// 15 + input raised at their start).
void sim_frame_overflow_next(uint32_t input, uint32_t frames);

// A receiver's phase-detection stream: with a filler set, each frame of the
// source on `csi_idx` also carries a block of phase data (CSI-2 data type
// 0x36, same virtual channel). Where the router's filter takes that type and
// an IDR route sends it to a non-image DMA channel (ports 23, 24), the port
// gets start and end of frame like the image's, and the filler writes the
// block (at most `bytes`, the port's buffer up to its last page, 1,544 at
// most) for the frame's number. Cleared at board reset; an empty filler
// removes the stream.
constexpr uint32_t SIM_FRAME_PD_DATA_TYPE = 0x36;
constexpr uint32_t SIM_FRAME_PD_BYTES = 1544;
using sim_frame_pd_filler = std::function<void(uint8_t *block, uint32_t bytes, uint32_t frame)>;
void sim_frame_pd_stream(uint32_t csi_idx, sim_frame_pd_filler fill);
