/*
 * Boots the firmware with a sensor and lent memory, then drives it by commands. SetUp must succeed
 * before any helper that writes through mem_. The helpers that return an answer go through ask,
 * which numbers each command from next_id_, a counter shared with unanswered.
 */
#include "msg/cmd_fixture.h"

#include <cstring>
#include <vector>

#include "sim/core/memory.h"
#include "sim/i2c/sensor/profiles.h"

void CmdBoot::SetUp()
{
    BootedMsg::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it is checked for
    // here.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sim_sensor_profile_fit("imx179"));
    mem_ = static_cast<uint8_t *>(sim_mem_add(AP_BASE, AP_SIZE, "ap-buffers"));
    ASSERT_NE(nullptr, mem_);
}

ap::IspMsg CmdBoot::ask(ap::IspMsg m)
{
    m.set_u32(8, next_id_++);
    ap::Received r;
    ::testing::AssertionResult got = call(m, &r, 2000);
    EXPECT_TRUE(got) << std::hex << "command 0x" << m.api_name();
    return got ? r.msg : ap::IspMsg{};
}

bool CmdBoot::unanswered(ap::IspMsg m, uint64_t ms)
{
    m.set_u32(8, next_id_++);
    // A command that never went out would also look unanswered, so a failed send is reported
    // separately.
    EXPECT_TRUE(send(m));
    ap::Received r;
    return !receive(m.api_name(), m.message_id(), &r, ms);
}

uint32_t CmdBoot::write_modes()
{
    // The 72-byte mode record, then its register list of {u16 address, u16 value}.
    const uint32_t regs_at = MODES + 72;
    // The byte pairs, high byte first, match the record below: 0x09B0 is 2480 and 0x0D70 is 3440.
    const std::vector<uint16_t> regs = {0x0100, 0x00, 0x0340, 0x09, 0x0341, 0xB0, 0x0342, 0x0D, 0x0343, 0x70};
    // The list is named by its application processor address and counted in pairs: 10 values make
    // 5.
    const uint32_t rec[18] = {3264, 2448, 3440, 2480, 0, 1, 0, 10, 33333, 1000, 0, 0, 3264, 2448,
                              regs_at, 0, uint32_t(regs.size() / 2), 0};
    memcpy(ap(MODES), rec, sizeof rec);
    memcpy(ap(regs_at), regs.data(), regs.size() * 2);
    return 1;
}

ap::IspMsg CmdBoot::acquire(uint32_t cam, uint32_t otp, uint32_t otp_size, uint32_t calib)
{
    uint32_t n = write_modes();
    return ask(ap::cmd::acquire_camera(cam, SENSOR_BUS, SENSOR_BUS, "", "", otp, otp_size, calib, MODES, n));
}

void CmdBoot::map_pools()
{
    ASSERT_NE(nullptr, sim_mem_add(POOLS, POOLS_SIZE, "ap-pools"));
    ap::IspMsg r = ask(ap::cmd::map_buffer(0xc0c0, POOLS, POOLS_SIZE));
    ASSERT_EQ(0u, r.u32(0x14)) << "map status";
}

ap::IspMsg CmdBoot::ext_set(uint32_t cam, uint32_t cmd, uint32_t p0, uint32_t p1)
{
    return ask(ap::cmd::extend_set(cam, cmd, {p0, p1}));
}
