// The extended commands: the message manager's own sub-commands with the
// values they refuse, the sub-commands it ignores, the pass-through to the
// algorithm manager, the watchdog and the read-back of the flags.
#include <cstring>
#include <functional>
#include <string>

#include "dataflow/dataflow.h"
#include "msg/cmd_fixture.h"
#include "msg/msg_manager.h"
#include "platform/share_para.h"
#include "platform/watchdog.h"
#include "support/algo_recorder.h"

namespace {

class ExtendCmd : public CmdBoot {
protected:
    static uint32_t extcmd_calls()
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < algo_rec_call_count(); i++)
            n += std::string(algo_rec_call_get(i)->op) == "process_extcmd" ? 1 : 0;
        return n;
    }
};

constexpr uint32_t kStatus = 0x18;

}  // namespace

TEST_F(ExtendCmd, SwitchesTakeZeroOrOneAndRefuseOtherValuesWith56)
{
    struct Case {
        uint32_t cmd;
        std::function<uint32_t()> read;
        const char *rejected;
    };
    const Case cases[] = {
        {2, [] { return force_m_df_flag; }, "upper layer check error: invalid SET_M_DF_FLAG: 2"},
        {3, [] { return tuning_flag; }, "upper layer check error: Invalid tuning_flag: 2"},
        {4, [] { return color_bar_flag; }, "upper layer check error: Invalid color_bar_flag: 2"},
        {5, [] { return g_flag[DF_FLAG_TNR]; }, "upper layer check error: Invalid param: 2"},
        {6, [] { return g_flag[DF_FLAG_DIS]; }, "upper layer check error: Invalid DIS param: 2"},
        {7, [] { return g_flag[DF_FLAG_FD]; }, "upper layer check error: Invalid FD param: 2"},
        {56, [] { return g_flag[DF_FLAG_FBCDRAW]; }, "upper layer check error: Invalid FBCD param: 2"},
        {115, [] { return g_flag[DF_FLAG_STD_RAW]; }, "upper layer check error: Invalid param: 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        ap::IspMsg r = ext_set(1, c.cmd, 1);
        EXPECT_EQ(0x2010u, r.api_name());
        EXPECT_EQ(1u, r.u32(0x10));
        EXPECT_EQ(c.cmd, r.u32(0x14));
        EXPECT_EQ(0, s32(r, kStatus));
        EXPECT_EQ(1u, c.read());
        clear_fw_log();
        r = ext_set(1, c.cmd, 2);
        EXPECT_EQ(56, s32(r, kStatus));
        EXPECT_EQ(1u, c.read());
        EXPECT_EQ(1u, log_count(std::string(c.rejected) + "\r\n"));
    }
}

TEST_F(ExtendCmd, IgnoredNumbersReachNoAlgorithmOthersArePassedOn)
{
    algo_rec_clear();
    for (uint32_t cmd : {8u, 30u, 53u, 134u, 200u}) {
        clear_fw_log();
        ap::IspMsg r = ext_set(0, cmd, 1);
        EXPECT_EQ(0, s32(r, kStatus)) << cmd;
        EXPECT_EQ(1u, log_count("UNKNOWN EXTEND SET COMMAND: " + std::to_string(cmd))) << cmd;
    }
    EXPECT_EQ(0u, extcmd_calls());

    // Cameras 0 and 2 share a manager as the dual module's two cameras do.
    map_pools();
    acquire(0);
    ASSERT_NE(nullptr, df_algo()->algo_mgr_hd[0]);
    df_algo()->algo_mgr_hd[2] = df_algo()->algo_mgr_hd[0];
    algo_rec_clear();
    EXPECT_EQ(0, s32(ext_set(2, 40, 7), kStatus));
    EXPECT_EQ(1u, extcmd_calls());
    // Camera 2 is the dual flow's secondary camera: its algorithms do not run.
    // The flow's type decides, not the manager's copy, which a camera release
    // resets to 11 while the flow stays dual.
    ASSERT_NE(nullptr, df_priv());
    const uint32_t type = df_priv()->type;
    df_priv()->type = DF_D1;
    g_msg_mgr.df_type = DF_MAX;
    EXPECT_EQ(0, s32(ext_set(2, 40, 7), kStatus));
    EXPECT_EQ(1u, extcmd_calls());
    EXPECT_EQ(0, s32(ext_set(0, 40, 7), kStatus));
    EXPECT_EQ(2u, extcmd_calls());
    // The manager's copy alone does not skip it.
    df_priv()->type = DF_S1;
    g_msg_mgr.df_type = DF_D1;
    EXPECT_EQ(0, s32(ext_set(2, 40, 7), kStatus));
    EXPECT_EQ(3u, extcmd_calls());
    df_priv()->type = type;
    g_msg_mgr.df_type = DF_MAX;

    // A camera above 2 gets no answer at all.
    EXPECT_TRUE(unanswered(ap::cmd::extend_set(3, 40, {7})));
    EXPECT_EQ(3u, extcmd_calls());
}

TEST_F(ExtendCmd, UseCaseInitialSetsTheStreamModeOfCameraZeroOnly)
{
    EXPECT_EQ(56, s32(ext_set(1, 100, 1), kStatus));
    EXPECT_EQ(1u, log_count("not support dual stream"));
    EXPECT_EQ(0u, stream_mode);
    EXPECT_EQ(56, s32(ext_set(0, 100, 2), kStatus));
    EXPECT_EQ(0u, stream_mode);
    EXPECT_EQ(0, s32(ext_set(0, 100, 1), kStatus));
    EXPECT_EQ(1u, stream_mode);
    EXPECT_EQ(0u, uc_init_cam);
    EXPECT_EQ(0, s32(ext_set(1, 100, 0), kStatus));
    EXPECT_EQ(0u, stream_mode);
    EXPECT_EQ(1u, uc_init_cam);
}

// Mode 1 arms the watchdog with the time-out T, test mode 2 with T / 8 and
// the kick timer with T in both: a T of 0, or a test-mode T of 1 to 7 s, arms
// a watchdog of 0 s (load 1) that resets before the first kick. The kick
// timer refuses T = 0 (a period of 0 ms), and its refusal is the answer. An
// armed watchdog answers its control bits whatever the time-out.
TEST_F(ExtendCmd, WatchdogModesArmTheCounterAndTheKickTimer)
{
    struct Case {
        uint32_t mode, timeout;
        int32_t status;
        bool enabled;
        uint32_t load, kick_ms;   // checked when given
    };
    const Case cases[] = {
        {1, 0, -22, false, 1},   // 0 s: the reset comes at once and disarms it; no kick timer
        {2, 0, -22, false, 1},
        {2, 7, 0, false, 1, 1750},   // an eighth of 7 s is 0 s: the reset comes at once and disarms it
        {0, 0, 0, false},
        {2, 1, 0, false, 1, 250},
        {0, 0, 0, false},
        {2, 80, 0, true, 95999999, 20000},
        {2, 80, 3, true, 95999999, 20000},   // already armed: its control bits are the answer
        {1, 0, 3, true, 95999999, 20000},    // whatever the time-out
        {2, 0, 3, true, 95999999, 20000},
        {0, 0, 0, false},
        {1, 20, 0, true, 191999999, 5000},
        {0, 0, 0, false},
        {9, 20, 0, false},   // not a mode
    };
    for (const Case &c : cases) {
        ap::IspMsg r = ext_set(0, 0, c.mode, c.timeout);
        EXPECT_EQ(c.status, s32(r, kStatus)) << c.mode << " " << c.timeout;
        uint32_t enabled = 0;
        ASSERT_TRUE(in_task([&] { enabled = watchdog_is_enable(); }));
        EXPECT_EQ(c.enabled, enabled != 0) << c.mode << " " << c.timeout;
        if (c.load != 0)
            EXPECT_EQ(c.load, sim_bus_read32(0xE8580000u)) << c.mode << " " << c.timeout;
        if (c.kick_ms != 0)
            EXPECT_EQ(c.kick_ms * 19200u, sim_bus_read32(0xE8581020u)) << c.mode << " " << c.timeout;
    }
    // Every arm of 0 s resets the subsystem before its first kick.
    EXPECT_EQ(4u, sim_watchdog_reset_count());
    EXPECT_EQ(2u, log_count("watchdog_timer_init failed"));
    EXPECT_EQ(3u, log_count("watchdog have already inited"));
    EXPECT_EQ(0u, log_count("invalid watchdog timeout"));
}

TEST_F(ExtendCmd, BlackBoxPublicationSetsTheSavedFlag)
{
    rproc_get_share_para()->rdr_saved = 0;
    EXPECT_EQ(0, s32(ext_set(0, 1), kStatus));
    EXPECT_EQ(1u, rproc_get_share_para()->rdr_saved);
}

// The status is the trace area's write-back; the saved flag tells of the
// black-box area's own.
TEST_F(ExtendCmd, BlackBoxPublicationLeavesTheSavedFlagClearWhenTheBlackBoxWriteBackFails)
{
    rproc_get_share_para()->rdr_saved = 0;
    fw_fail_dcache_clean_at(0xC2070000u);
    ap::IspMsg r = ext_set(0, 1);
    fw_fail_dcache_clean_at(0);
    EXPECT_EQ(0, s32(r, kStatus));
    EXPECT_EQ(1u, log_count("rdr cache flush error!"));
    EXPECT_EQ(0u, rproc_get_share_para()->rdr_saved);
}

TEST_F(ExtendCmd, GetWritesTheFlagOnlyIntoLentMemory)
{
    ext_set(0, 2, 1);
    uint32_t word = 0xdeadbeef;
    memcpy(ap(WORD), &word, 4);
    ap::IspMsg r = ask(ap::cmd::extend_get(3, 2, WORD));   // no camera check
    EXPECT_EQ(0x2011u, r.api_name());
    EXPECT_EQ(0, s32(r, 0x1c));
    EXPECT_EQ(WORD, r.u32(0x18));
    memcpy(&word, ap(WORD), 4);
    EXPECT_EQ(1u, word);

    r = ask(ap::cmd::extend_get(0, 3, WORD));
    EXPECT_EQ(0, s32(r, 0x1c));
    memcpy(&word, ap(WORD), 4);
    EXPECT_EQ(0u, word);

    for (uint32_t addr : {OUTSIDE, 0u, AP_BASE + AP_SIZE - 2}) {
        r = ask(ap::cmd::extend_get(0, 2, addr));
        EXPECT_EQ(-1, s32(r, 0x1c)) << std::hex << addr;
        EXPECT_EQ(addr, r.u32(0x18));
    }
    memset(ap(WORD), 0xab, 4);
    r = ask(ap::cmd::extend_get(0, 5, WORD));
    EXPECT_EQ(-1, s32(r, 0x1c));
    EXPECT_EQ(0xab, ap(WORD)[0]);
}
