// The camera, extended and device commands on a booted firmware: an imx179
// module fitted on bus 1, memory the application processor lends at
// AP_BASE, and helpers that send a command from the application processor's
// own builders and return its answer.
#pragma once
#include <cstdint>
#include <string>

#include "ap/cmd_client.h"
#include "msg/msg_fixture.h"

class CmdBoot : public BootedMsg {
protected:
    static constexpr uint32_t AP_BASE = 0x20000000u;
    static constexpr uint32_t AP_SIZE = 4u << 20;
    static constexpr uint32_t CALIB = AP_BASE;                // 567,672 bytes
    static constexpr uint32_t OTP = AP_BASE + 0x90000u;       // 14,694 bytes
    static constexpr uint32_t MODES = AP_BASE + 0xa0000u;     // the sensor's mode table
    static constexpr uint32_t CAPS = AP_BASE + 0x100000u;     // 614,400 bytes
    static constexpr uint32_t WORD = AP_BASE + 0x1a0000u;     // a word the firmware may write
    static constexpr uint32_t CALIB_SIZE = 567672u;
    static constexpr uint32_t OTP_SIZE = 14694u;
    static constexpr uint32_t CAPS_SIZE = 614400u;
    static constexpr uint32_t SENSOR_BUS = 1;
    // No window of the application processor's lends memory here.
    static constexpr uint32_t OUTSIDE = 0x48000000u;
    // The region the map command lends for the firmware's own blocks and pools.
    static constexpr uint32_t POOLS = 0x28000000u;
    static constexpr uint32_t POOLS_SIZE = 100u << 20;

    void SetUp() override;
    // The D-level lines too, kept when the dataflow sets its own level.
    void configure(sim_board_config &cfg) override { cfg.log_level = 0x8000002fu; }
    // Sends the command with a fresh message id and returns its answer (all
    // zero, with a test failure, when none came).
    ap::IspMsg ask(ap::IspMsg m);
    // Sends the command and runs `ms` of virtual time: true when no answer came.
    bool unanswered(ap::IspMsg m, uint64_t ms = 100);
    uint8_t *ap(uint32_t addr) const { return mem_ + (addr - AP_BASE); }
    // One 3264x2448 mode for the fitted sensor at MODES; the count.
    uint32_t write_modes();
    // Acquires camera `cam` with the fitted sensor, its mode table, the
    // calibration block and the OTP record.
    ap::IspMsg acquire(uint32_t cam = 0, uint32_t otp = OTP, uint32_t otp_size = OTP_SIZE, uint32_t calib = CALIB);
    // Lends POOLS with the map command, as the application processor does
    // before its first acquisition (the algorithm manager comes from it).
    void map_pools();
    ap::IspMsg ext_set(uint32_t cam, uint32_t cmd, uint32_t p0 = 0, uint32_t p1 = 0);

    uint8_t *mem_ = nullptr;
    uint32_t next_id_ = 0x100;
};

// An answer's s32 at `off`.
inline int32_t s32(const ap::IspMsg &m, uint32_t off)
{
    return int32_t(m.u32(off));
}
