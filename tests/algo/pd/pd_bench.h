// A bench for the PDAF glue: an AF core on a real context of either variant
// (single camera by default; the single-camera PDAF state is the bench's own
// record, hung where the core's PD opening hangs it), and an AF device whose PDAF slots answer from the bench's records
// (module calibration, read-out description, preview -> raw at twice the
// size, the frame's PD buffer built from chosen per-window values).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algo/pd/pdaf_glue.h"
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/core/core_fakes.h"

struct PdBench {
    std::unique_ptr<lumo::ST_AF_DATA_HANDLE> lumo = std::make_unique<lumo::ST_AF_DATA_HANDLE>();
    // The dual-camera handle, kept opaque here: benches of the single-camera
    // core include this header beside `using namespace lumo`.
    std::vector<uint8_t> oru;
    PdafState lumoState;
    zel_afcore_t core;
    ZelAFDeviceImpl dev;

    std::vector<uint8_t> dcc = std::vector<uint8_t>(PDAF_DCC_BYTES);
    int calib_rc = 0;
    uint32_t gain = 4;
    int gain_rc = 0;
    int32_t sensor_mode = 3;
    int sensor_mode_rc = 0;
    PdafCoordSetting coord;
    int coord_rc = 0;
    uint32_t preview_w = 1920, preview_h = 1080;
    int preview_rc = 0;
    uint32_t raw_w = 4656, raw_h = 3496;
    int raw_rc = 0;
    int yuv_rc = 0;
    std::vector<af_rect_t> yuv_calls;
    // What the last area request carried.
    int area_calls = 0;
    int32_t area_mode = -1, area_count = -1;
    pdaf_area_t areas[PDAF_WINDOWS];
    // The frame's PD buffer; none handed over when give_pd is false.
    bool give_pd = true;
    int pd_rc = 0;
    int pd_reads = 0;
    std::vector<uint8_t> pd = std::vector<uint8_t>(PDAF_PD_BUFFER_SIZE);

    PdBench();
    ~PdBench();

    // The core on the dual-camera context (true) or the single-camera one.
    void set_dual(bool dual);
    bool dual() const { return core.dual != 0; }
    // The fields of the current context.
    PdafState &state() { return dual() ? *oru_state() : lumoState; }
    int32_t &pd_invalid() { return dual() ? state().bPDConfigInvalid : lumo->pd.bPDConfigInvalid; }
    uint32_t preview_width() const { return dual() ? *oru_preview(false) : static_cast<uint32_t>(lumo->preview_width); }
    // Fields of the dual-camera context.
    PdafState *oru_state();
    uint32_t *oru_preview(bool height) const;
    char *oru_module();
    size_t oru_module_size() const;
    void set_module(const char *name) { strncpy(oru_module(), name, oru_module_size()); }

    // Every DCC value the same slope (big-endian in the module's memory).
    void set_slopes(uint16_t slope);
    void set_dcc(uint32_t index, uint16_t value);
    void pd_header(int16_t flagWord = 1020, uint8_t mode = 2);
    // Record i (flexible mode: window i) with a confidence level and a
    // phase difference in 1/16 pixel (-512..511).
    void pd_record(uint32_t i, int16_t level, int32_t phase);
};
