// CPU usage: samples from the idle loop's passes, the warning and resume
// thresholds, and the interface's errors.
#include <vector>

#include "rtos/krx_cpup.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

namespace {

// Checks the CPU usage figures of a booted firmware, where 10000 means a sample period without
// idle passes, and the warnings raised and ended by them. Some tests let virtual time run with a
// busy task; others set the idle count by hand and step the tick routine until a sample is stored.
// Warnings reach a static hook that logs them with their tick, and SetUp empties that log before
// registering the hook.
class CpuUsage : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        // The list is static and outlives the test object, so entries of an earlier test would
        // otherwise be counted here.
        warnings.clear();
        (void)osShookReg(OS_HOOK_CPUP_WARN, 0);   // a board hook would be replaced by ours
        ASSERT_EQ(0u, KRX_CpupWarnHookReg(&on_warning));
    }

    // Static because it is registered as a plain function pointer; it can reach the test only
    // through the static list.
    static void on_warning(CpupWarnInfo *info)
    {
        warnings.push_back({info->usType, KRX_TickCountGet()});
    }

    // Takes one sample whose idle passes make `usage` (from the host side, with
    // the firmware stopped); returns the stored sample.
    static uint32_t sample(uint32_t usage)
    {
        uint64_t perPass = g_uwPerformanceBase + g_ullCpupCompen;
        // Turns the wanted usage back into idle passes. With 38400 counts per period and 192 per
        // pass, 7500 gives 2500 * 38400 / 10000 = 9600 counts, or 50 passes. The usage must not
        // exceed OS_CPUP_FULL, or the unsigned subtraction wraps.
        g_uwIdleCount = (uint32_t)((uint64_t)(OS_CPUP_FULL - usage) * g_ullBaseValue / OS_CPUP_FULL / perPass);
        uint32_t index = g_uwCpupIndex;
        // The index moves on when a sample is stored, so the number of calls depends on how far
        // the current period had run. The index saved before the loop is the slot that was filled.
        while (g_uwCpupIndex == index) {
            osCpupTickTask();
        }
        return g_puwCpupInstant[index];
    }

    struct Warn {
        uint16_t kind;
        uint64_t tick;
    };
    static std::vector<Warn> warnings;
};

std::vector<CpuUsage::Warn> CpuUsage::warnings;

TEST_F(CpuUsage, ConfigurationOfThisFirmware)
{
    EXPECT_EQ(OS_CPUP_MODE_SYS, g_uwCpupMode);
    EXPECT_EQ(10u, g_uwSampleNum);
    // Ten samples of 20 ticks let the average span 200 ticks.
    EXPECT_EQ(20u, g_uwTicksPerSample);
    EXPECT_EQ(38400u, g_ullBaseValue) << "20 ticks of 1920 counts of the 1.92 MHz counter";
    // One idle pass takes 100 us of virtual time (192 counts), give or take
    // the counter reads around it.
    EXPECT_GE(g_uwPerformanceBase, 190u);
    EXPECT_LE(g_uwPerformanceBase, 194u);
    uint32_t warn = 0, resume = 0;
    ASSERT_EQ(0u, KRX_CpupWarnValueGet(&warn, &resume));
    EXPECT_EQ(8000u, warn);
    EXPECT_EQ(7000u, resume);
}

TEST_F(CpuUsage, IdleSystemIsNearZeroAndABusyTaskFillsThePeriod)
{
    // Applies only if booting took less than one sample period; otherwise a sample may already
    // exist.
    if (g_ullUniTicks < 20) {
        EXPECT_EQ(OS_CPUP_INVALID, KRX_CpupNow()) << "no sample before the first period";
        EXPECT_EQ(0u, KRX_CpupAvg());
    }
    run_ms(100);
    EXPECT_LE(KRX_CpupNow(), 100u) << "idle";
    EXPECT_LE(KRX_CpupAvg(), 100u);
    // Drops the peak reached so far, so that the value read below comes from the busy task.
    KRX_CpupPeakClear();
    bool done = false;
    spawn("busy", 10, [&] {
        // The delay keeps the processor occupied instead of giving it up, as the peak below shows.
        // 60 ms spans at least two whole 20 ms periods, wherever in a period it starts.
        KRX_DelayMs(60);
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 200));
    EXPECT_GE(KRX_CpupPeak(), 9900u) << "a period without idle passes";
    EXPECT_EQ(KRX_CpupPeak(), KRX_CpuUsageGet(0)) << "the last full period was busy";
    // Long enough for a period without the busy task to complete, so the latest sample is an idle
    // one.
    run_ms(60);
    EXPECT_LE(KRX_CpupNow(), 100u);
}

TEST_F(CpuUsage, BusyTaskRaisesTheWarningAndIdlingEndsIt)
{
    run_ms(50);
    ASSERT_TRUE(warnings.empty());
    uint64_t busyFrom = 0, busyTo = 0;
    spawn("busy", 10, [&] {
        busyFrom = KRX_TickCountGet();
        KRX_DelayMs(100);
        busyTo = KRX_TickCountGet();
    });
    run_ms(250);
    // Must stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ(OS_CPUP_WARN_RAISE, warnings[0].kind);
    EXPECT_GT(warnings[0].tick, busyFrom);
    // The task can start in mid-period. Starting 10 ticks in, that sample shows about half load
    // and stays below 8000; the next one, 20 ticks later, is full and raises the warning at about
    // tick 30.
    EXPECT_LE(warnings[0].tick, busyFrom + 40) << "within two sample periods of the start";
    EXPECT_EQ(OS_CPUP_WARN_RESUME, warnings[1].kind);
    EXPECT_GT(warnings[1].tick, busyTo);
    EXPECT_LE(warnings[1].tick, busyTo + 40);
}

TEST_F(CpuUsage, WarningAndResumeThresholdsWithHysteresis)
{
    // The expected list holds every hook call since the start of the test, not just those of its
    // own step, so an unwanted repeat shows up at once.
    struct Step {
        uint32_t usage;
        std::vector<uint16_t> hooksSoFar;
    };
    const Step steps[] = {
        {7500, {}},
        {8500, {OS_CPUP_WARN_RAISE}},
        {9000, {OS_CPUP_WARN_RAISE}},   // already warned
        {7500, {OS_CPUP_WARN_RAISE}},   // between the thresholds
        {6900, {OS_CPUP_WARN_RAISE, OS_CPUP_WARN_RESUME}},
        {6000, {OS_CPUP_WARN_RAISE, OS_CPUP_WARN_RESUME}},
        {8001, {OS_CPUP_WARN_RAISE, OS_CPUP_WARN_RESUME, OS_CPUP_WARN_RAISE}},
    };
    for (const Step &s : steps) {
        uint32_t got = sample(s.usage);
        // Whole idle passes are the finest step, and one pass is worth about 50 of 10000. For 8001
        // the count rounds down from 39.98 to 39 passes and the sample reads about 8050, still
        // above the threshold.
        EXPECT_NEAR((double)s.usage, (double)got, 60.0);
        std::vector<uint16_t> kinds;
        for (const Warn &w : warnings) {
            kinds.push_back(w.kind);
        }
        EXPECT_EQ(s.hooksSoFar, kinds) << "after a sample of " << s.usage;
    }
    // Thresholds changed at run time take effect at the next sample.
    ASSERT_EQ(0u, KRX_CpupWarnValueSet(9500, 9000));
    sample(8900);
    EXPECT_EQ(4u, warnings.size());
    EXPECT_EQ(OS_CPUP_WARN_RESUME, warnings.back().kind);
}

// A registration with the warning disabled stores no thresholds; thresholds
// set later at run time still raise and end the warning.
TEST_F(CpuUsage, RunTimeThresholdsWarnAfterARegistrationWithoutWarning)
{
    m_stCpupWarnInfo.uwWarnOn = 0;   // what a registration with the warning disabled leaves
    ASSERT_EQ(0u, KRX_CpupWarnValueSet(5000, 4000));
    // 5500 exceeds 5000 and raises, 4500 lies between the thresholds and stays silent, 3500 is
    // below 4000 and ends the warning.
    sample(5500);
    sample(4500);
    sample(3500);
    std::vector<uint16_t> kinds;
    for (const Warn &w : warnings) {
        kinds.push_back(w.kind);
    }
    EXPECT_EQ((std::vector<uint16_t>{OS_CPUP_WARN_RAISE, OS_CPUP_WARN_RESUME}), kinds);
}

TEST_F(CpuUsage, EdgesOfTheSampleAndTheAverage)
{
    // Marks the whole ring as unused so that the average at the end covers just the samples this
    // test adds.
    for (uint32_t i = 0; i < g_uwSampleNum; i++) {
        g_puwCpupInstant[i] = OS_CPUP_INVALID;
    }
    g_uwIdleCount = 0;
    uint32_t index = g_uwCpupIndex;
    while (g_uwCpupIndex == index) {
        osCpupTickTask();
    }
    EXPECT_EQ(10000u, KRX_CpupNow()) << "no idle pass in the period";
    // Far more idle time than a period can hold must give 0, not wrap around to a huge usage.
    g_uwIdleCount = 0xffffffffu;
    index = g_uwCpupIndex;
    while (g_uwCpupIndex == index) {
        osCpupTickTask();
    }
    EXPECT_EQ(0u, KRX_CpupNow()) << "more idle than the period holds";
    sample(3000);
    // Three valid samples out of ten.
    EXPECT_NEAR((10000.0 + 0.0 + 3000.0) / 3.0, (double)KRX_CpupAvg(), 30.0);
}

TEST_F(CpuUsage, InterfaceErrors)
{
    struct Case {
        const char *what;
        uint32_t got;
        uint32_t expect;
    };
    uint32_t a, b;
    CpupThreadInfo info[4];
    uint32_t n;
    auto idleHook = [] {};
    // The calls run while the table is being built, in the order listed, and the results are
    // compared afterwards. For the pair 0 and 0 the warning value is judged before the resume
    // value. The + turns the lambda into a plain function pointer.
    const Case cases[] = {
        {"resume equal to warning", KRX_CpupWarnValueSet(7000, 7000), OS_ERRNO_CPUP_RESUME_NOT_BELOW},
        {"warning above 10000", KRX_CpupWarnValueSet(10001, 100), OS_ERRNO_CPUP_WARN_VALUE_INVALID},
        {"warning 0", KRX_CpupWarnValueSet(0, 0), OS_ERRNO_CPUP_WARN_VALUE_INVALID},
        {"null output", KRX_CpupWarnValueGet(&a, nullptr), OS_ERRNO_CPUP_PTR_NULL},
        {"per-thread list in system mode", KRX_CpupThread(4, info, &n), OS_ERRNO_CPUP_MODE_NOT_SUPPORT},
        {"per-task usage in system mode", KRX_CpupTaskGetById(g_uwIdleTaskID, &a), OS_ERRNO_CPUP_MODE_NOT_SUPPORT},
        {"interrupt share in system mode", KRX_CpupIntGet(&b), OS_ERRNO_CPUP_MODE_NOT_SUPPORT},
        {"core 1 of a single core", KRX_CpuUsageGet(1), OS_CPUP_INVALID},
        {"idle load of no hook", KRX_CpupIdleHookLoadAdd(nullptr, 10), OS_ERRNO_CPUP_IDLE_HOOK_NULL},
        {"idle load of 0 counts", KRX_CpupIdleHookLoadAdd(+idleHook, 0), OS_ERRNO_CPUP_IDLE_LOAD_ZERO},
        {"idle load of an unregistered hook", KRX_CpupIdleHookLoadAdd(+idleHook, 10),
         OS_ERRNO_CPUP_IDLE_HOOK_NOT_REG},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expect, c.got) << c.what;
    }
    // The average belongs to the system mode: the per-thread mode (which has
    // no sample ring) refuses it as such, not as "not configured".
    uint32_t *ring = g_puwCpupInstant;
    // Without a ring the error must follow from the mode. The pointer is kept in a local and put
    // back before anything is checked.
    g_puwCpupInstant = nullptr;
    struct ModeCase {
        uint32_t mode;
        uint32_t err;
    };
    const ModeCase modes[] = {
        {OS_CPUP_MODE_THREAD, OS_ERRNO_CPUP_MODE_NOT_SUPPORT},
        {OS_CPUP_MODE_NONE, OS_ERRNO_CPUP_NOT_CONFIGED},
        {OS_CPUP_MODE_SYS, OS_ERRNO_CPUP_NOT_CONFIGED},   // registered, init not run
    };
    // Results are collected first and compared after mode and ring are restored, so no check runs
    // while the firmware's globals are altered.
    uint32_t avg[3], err[3];
    for (int i = 0; i < 3; i++) {
        g_uwCpupMode = modes[i].mode;
        avg[i] = KRX_CpupAvg();
        // Read directly after the call, before another report can overwrite the last-error word.
        err[i] = KRX_GetLastError();
    }
    g_uwCpupMode = OS_CPUP_MODE_SYS;
    g_puwCpupInstant = ring;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(OS_CPUP_INVALID, avg[i]) << "mode " << modes[i].mode;
        EXPECT_EQ(modes[i].err, err[i]) << "mode " << modes[i].mode;
    }
    // The failed calls changed nothing.
    ASSERT_EQ(0u, KRX_CpupWarnValueGet(&a, &b));
    EXPECT_EQ(8000u, a);
    EXPECT_EQ(7000u, b);
    EXPECT_EQ(0u, g_ullCpupCompen);
}

}  // namespace
