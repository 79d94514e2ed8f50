// A camera streaming on a booted firmware: the imx179 module of the command
// tests acquired as camera 0 with a pools' region lent, a DF_S1 use case
// (preview 1920x1080, capture and ZSL raw 3264x2448), the sensor feeding
// receiver B of the board's frame timing model, and preview buffers with
// their output metadata in a frame arena. Requests go out and come back
// through the application processor's frame checker.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "ap/frame_checker.h"
#include "msg/cmd_fixture.h"
#include "sim/i2c/sensor/sensor_model.h"

struct zel_afcore_t;

class StreamBoot : public CmdBoot {
protected:
    static constexpr uint32_t REGION = 0x28000000u;
    static constexpr uint32_t REGION_SIZE = 100u << 20;
    static constexpr uint32_t FRAMES = 0x3a000000u;
    static constexpr uint32_t FRAMES_SIZE = 96u << 20;
    static constexpr uint32_t PRE = 2, VID = 3, CAP = 4, RAW_IN = 1, ZSL = 6;
    static constexpr uint32_t PRE_W = 1920, PRE_H = 1080;
    static constexpr uint32_t SLOTS = 8;
    static constexpr uint64_t FRAME_NS = 33333000;

    void SetUp() override;
    // The sensor mode's minimum vertical blanking (microseconds).
    uint32_t min_vblank_us = 1000;
    // The application processor's generated tuning block and the use-case
    // initial command, so the algorithm modules run on every frame; without
    // them the block is empty and the modules never start.
    bool algorithms = false;
    sim_i2c_sensor *sensor = nullptr;
    // Preview buffer and metadata buffer of slot k.
    static uint32_t pre_buf(uint32_t k) { return FRAMES + k * 0x400000u; }
    static uint32_t meta_buf(uint32_t k) { return FRAMES + k * 0x400000u + 0x300000u; }
    // Two 16 MB capture buffers behind the slots.
    static uint32_t big_buf(uint32_t k) { return FRAMES + SLOTS * 0x400000u + k * 0x1000000u; }

    // A preview request of slot k (frame number = its own), sent; its message id.
    uint32_t send_preview(uint32_t frame, uint32_t slot);
    // Any request, sent and handed to the checker; its message id.
    uint32_t send_request(uint32_t cam, uint32_t frame, const std::array<uint32_t, 10> &bufs, uint32_t meta);
    // Runs the board until request `id` is answered (checked); false when not in `ms`.
    bool answered(uint32_t id, ap::IspMsg *r = nullptr, uint64_t ms = 1000);
    // Runs the board until the flush sent as `id` is answered.
    bool flush_answered(uint32_t id, uint64_t ms = 1000);
    uint32_t send_flush(uint32_t cam);

    // The AF core of the algorithm manager's AF module for which `is` holds
    // (null before the AF module started, or when none does).
    static zel_afcore_t *af_core(bool (*is)(const zel_afcore_t *));

    ap::frames::Checker checker;
    uint8_t *ap_frames(uint32_t addr) const { return frames_ + (addr - FRAMES); }
    uint8_t *frames_ = nullptr;
};
