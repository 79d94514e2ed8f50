// The single-camera core and its factory-test state: the state is part of
// the core's data handle, and the words both keep are one.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/mmi/mmi_context.h"
#include "algo/core/core_fakes.h"
#include "lumo_bench.h"

using lbench::dev;

namespace {

class LumoFactoryShare : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
};

// Filter configurations the device received so far.
size_t algo_configs()
{
    size_t n = 0;
    for (const std::string &t : dev().trace)
        n += t == "slot 63";
    return n;
}

// The factory-test state is the handle's own: no frame of either factory
// test allocates a context, and the core keeps no separate one.
TEST_F(LumoFactoryShare, FactoryTestStateIsPartOfTheHandle)
{
    for (int32_t mmi : {0, 1, 2, 5}) {
        lbench::reset();
        {
            lbench::Core c;
            ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
            const int blocks = core_fakes::live_blocks();  // the core block and its af_ctrl record
            dev().mmi = mmi;
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0) << "MMIType " << mmi;
            EXPECT_EQ(c.core->mmi_context, nullptr) << "MMIType " << mmi;
            EXPECT_EQ(core_fakes::live_blocks(), blocks) << "MMIType " << mmi;
            const afcore_context_mmi *m = lumo_mmi_ctx(c.core);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->sh.MStage, &c.h->MStage);
        }
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// Prepare, variable and common initialisation of the core reach the words the
// factory test shares with it; its debug record carries the core's large window.
TEST_F(LumoFactoryShare, FactoryTestSharesTheCoreWords)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    const size_t configs = algo_configs();  // those of the core's own set-up
    // A touch run programs its windows with the filter configuration.
    EXPECT_EQ(c.core->af_doAF(c.core, TAF), 0);
    afcore_context_mmi *m = lumo_mmi_ctx(c.core);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(algo_configs(), configs + 1);
    EXPECT_EQ(m->bAlgoConfigPending, 0);

    // A new stream: the next run's window set-up sends the configuration again.
    ASSERT_EQ(lumo_prepare(c.core), 0);
    c.h->stLargeRect = af_rect_t{11, 12, 13, 14};
    // The frame after the last window set-up is skipped; the next starts the run.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(c.core->af_doAF(c.core, TAF), 0);
    EXPECT_EQ(algo_configs(), configs + 2);
    const af_debug_info_t &d = dev().last_dump;
    EXPECT_EQ(d.value[17], 11);
    EXPECT_EQ(d.value[18], 12);
    EXPECT_EQ(d.value[19], 13);
    EXPECT_EQ(d.value[20], 14);

    // The lens code last commanded is one word for both AFs: after the
    // factory test moved the lens, the core's own copy follows it.
    const size_t moves = dev().moves.size();
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(c.core->af_doAF(c.core, TAF), 0);
    ASSERT_GT(dev().moves.size(), moves);
    EXPECT_EQ(c.h->pos, dev().moves.back());

    *m->sh.bOpenCamera = 0;
    m->envCount = 9;
    m->envDiff = 3;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_EQ(*m->sh.bOpenCamera, 1);
    EXPECT_EQ(m->envCount, 0);
    EXPECT_EQ(m->envDiff, 0u);
}

// A touch run of the factory test that ends keeps the core's touch history
// and clears the core's face save, as the core's own touch run does; the face
// flag the factory run acts on is the core's.
TEST_F(LumoFactoryShare, FactoryTouchRunKeepsTheCoreHistory)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    for (size_t i = 0; i < sizeof(c.h->tafHist); i++)
        c.h->tafHist[i] = static_cast<uint8_t>(i * 7 + 1);
    c.h->bSaveTAFHist = 0;
    c.h->face.bFaceSave = 1;
    int frames = 0;
    c.h->mResult = 7;
    while (frames < 400 && c.h->mResult != 0 && c.h->mResult != 1) {
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
        frames++;
    }
    ASSERT_TRUE(c.h->mResult == 0 || c.h->mResult == 1) << frames;
    EXPECT_EQ(c.h->bSaveTAFHist, 1);
    EXPECT_EQ(c.h->face.bFaceSave, 0);
    EXPECT_EQ(std::memcmp(c.h->tafHistSaved, c.h->tafHist, sizeof(c.h->tafHist)), 0);

    c.h->face.bFaceDetect = 1;
    EXPECT_EQ(c.core->af_doAF(c.core, TAF), 0);
    EXPECT_EQ(*lumo_mmi_ctx(c.core)->sh.bFaceDetect, 1);
}

}  // namespace

namespace {

// The AE lock pair and the focus stage are the core's words: an AE lock a
// factory touch run took is released by the core's stop focus, and a normal
// run sees the stage the factory run left.
TEST_F(LumoFactoryShare, FactoryRunAeLockAndStageAreTheCoreWords)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    auto locked = [] { return !dev().ae_locks.empty() && dev().ae_locks.back() == 1; };
    for (int i = 0; i < 20 && !locked(); i++)
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
    ASSERT_TRUE(locked()) << "the factory touch run locks AE";
    dev().ae_locks.clear();
    afcore_context_mmi *m = lumo_mmi_ctx(c.core);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(c.h->bAElockFlag, 1) << "the core sees the lock";
    EXPECT_EQ(c.h->stage, *m->sh.focusStage[0]);

    // Back to the normal AF: stop focus releases the lock the factory run took.
    dev().mmi = 0;
    ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
    EXPECT_EQ(dev().ae_locks, std::vector<int32_t>{0});
    EXPECT_EQ(c.h->bAElockFlag, 0);
    EXPECT_EQ(c.h->iAELockState, 3);

}

// The trigger-source flags are the core's: one the core's trigger manager
// raised holds a pending factory-test trigger for its delay, and the factory
// test's restart (error stage, common init) clears the core's flags.
TEST_F(LumoFactoryShare, FactoryTriggerDelayReadsAndClearsTheCoreTriggerFlags)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    afcore_context_mmi *m = lumo_mmi_ctx(c.core);
    ASSERT_NE(m, nullptr);
    const struct {
        int32_t lumo::ST_AF_DATA_HANDLE::*flag;
        const char *name;
    } flags[] = {
        {&lumo::ST_AF_DATA_HANDLE::bTriggerMove, "bTriggerMove"},
        {&lumo::ST_AF_DATA_HANDLE::bTriggerMoveToHold, "bTriggerMoveToHold"},
        {&lumo::ST_AF_DATA_HANDLE::bTriggerReturnToHold, "bTriggerReturnToHold"},
    };
    for (const auto &f : flags) {
        c.h->MStage = 0;
        m->setParaWaitFrames = 0;
        m->bSceneChanged = 0;
        m->bTriggered = 0;
        m->bTriggerPending = 1;
        m->triggerDelayCnt = 0;
        c.h->*f.flag = 1;
        // Two frames are held (no frame information is read), the third confirms.
        for (int i = 0; i < 2; i++) {
            const int infos = core_fakes::count_lines("[MMI]MMIAFGetInfo:  xyz");
            ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
            EXPECT_EQ(core_fakes::count_lines("[MMI]MMIAFGetInfo:  xyz"), infos) << f.name << " frame " << i;
            EXPECT_EQ(m->triggerDelayCnt, i + 1) << f.name;
        }
        ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
        EXPECT_EQ(m->bTriggerPending, 0) << f.name;

        // The factory test's restart clears the flag in the core.
        c.h->*f.flag = 1;
        c.h->MStage = 5;
        ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
        EXPECT_EQ(c.h->*f.flag, 0) << f.name;
    }
}

// The trip, the focus block and the search words of a factory run are the
// core's: the core sees the run's trip, and the core's stop focus (which
// clears its trip and point-light flag) reaches the factory run.
TEST_F(LumoFactoryShare, CoreStopFocusReachesTheFactoryRun)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    afcore_context_mmi *m = nullptr;
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
        m = lumo_mmi_ctx(c.core);
        ASSERT_NE(m, nullptr);
        if (m->sh.trip[0]->step_cnt >= 2)
            break;
    }
    ASSERT_GE(m->sh.trip[0]->step_cnt, 2u) << "the factory touch run sweeps";
    EXPECT_EQ(static_cast<uint32_t>(c.h->trip.step_cnt), m->sh.trip[0]->step_cnt);
    EXPECT_EQ(static_cast<uint32_t>(c.h->trip.end_pos), m->sh.trip[0]->end_pos);
    EXPECT_EQ(c.h->trip.dir, m->sh.trip[0]->dir);
    EXPECT_EQ(c.h->curve[0].pt[0].code, static_cast<int32_t>(m->sh.fvCurve[0]->pt[0].code));
    EXPECT_EQ(c.h->next_stage, *m->sh.nextFocusStage[0]);
    EXPECT_EQ(c.h->windowWords[2], *m->sh.last_contrast);
    EXPECT_EQ(c.h->iFvZone, *m->sh.fv2Curr[0]);

    c.h->point_light_Flag = 1;
    ASSERT_EQ(c.core->af_doAF(c.core, LOCK), 0);
    EXPECT_EQ(*m->sh.point_light_Flag[0], 1);

    ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
    ASSERT_EQ(c.core->af_doAF(c.core, LOCK), 0);  // a frame that runs no stage
    const mmi_trip_t zero{};
    EXPECT_EQ(std::memcmp(m->sh.trip[0], &zero, sizeof(zero)), 0);
    EXPECT_EQ(*m->sh.point_light_Flag[0], 0);
    EXPECT_EQ(*m->sh.eFocusState, FOCUS_STATE_STOPPED);
}

// The AF debug record and the frame's device words are the core's: a word
// only the core writes goes out with the factory test's record, and the AE
// luminance, zoom and crop ratio a frame that runs no stage finds are the
// core's own words (its current luminance, not its AE meter's).
TEST_F(LumoFactoryShare, FactoryDebugRecordAndFrameWordsAreTheCores)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    afcore_context_mmi *m = lumo_mmi_ctx(c.core);
    ASSERT_NE(m, nullptr);
    c.h->debug.value[1] = 77;
    c.h->devWord150 = 99;
    c.h->ae_cur_lum = 4321;
    c.h->iZoom = 250;
    c.h->fCropAreaRatio = 2.5f;
    ASSERT_EQ(c.core->af_doAF(c.core, LOCK), 0);
    EXPECT_EQ(dev().last_dump.value[1], 77);
    EXPECT_EQ(dev().last_dump.value[0], 1);
    EXPECT_EQ(*m->sh.aeLum, 99);
    EXPECT_EQ(*m->sh.iZoom, 250);
    EXPECT_FLOAT_EQ(*m->sh.iResize, 2.5f);
    EXPECT_EQ(c.h->ae_cur_lum, 4321);
    EXPECT_EQ(c.h->debug.value[21], *m->sh.focusStage[0]);
}

// The open-camera flag is the core's: the factory test's first touch clears
// it for the core too, and a flag the core's own touch cleared is not the
// factory test's to act on.
TEST_F(LumoFactoryShare, OpenCameraFlagIsTheCores)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.h->bFirstTrigger, 1);
    dev().mmi = 5;
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
    afcore_context_mmi *m = lumo_mmi_ctx(c.core);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(*m->sh.bOpenCamera, 0);
    EXPECT_EQ(c.h->bFirstTrigger, 0);

    *m->sh.bOpenCamera = 1;
    c.h->bFirstTrigger = 0;  // as the core's touch trigger leaves it
    ASSERT_EQ(c.core->af_doAF(c.core, LOCK), 0);
    EXPECT_EQ(*m->sh.bOpenCamera, 0);
}

// The result operation's line is a debug line.
TEST_F(LumoFactoryShare, ResultLineIsADebugLine)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    core_fakes::lines().clear();
    c.h->mResult = 5;
    EXPECT_EQ(c.core->af_return_af_result(c.core), 2);
    int found = 0;
    for (const std::string &l : core_fakes::lines()) {
        if (l.find("[smartAf]af_return_af_result: mResult[0] = 5, fResult = 2 bDarkScreenFlag = 0") ==
            std::string::npos)
            continue;
        found++;
        EXPECT_NE(l.find("[D/fw]"), std::string::npos) << l;
    }
    EXPECT_EQ(found, 1);
}

// A failed smartAF init: the factory test reports the failed init and runs
// the error stage, frame after frame.
TEST_F(LumoFactoryShare, AfterAFailedInitTheFactoryTestReportsIt)
{
    lbench::Core c;
    dev().preview_ret = -1;  // the run's common init fails
    ASSERT_EQ(c.core->af_smartAF_init(c.core), -1);
    dev().preview_ret = 0;
    ASSERT_EQ(c.h->af_ctrl, nullptr);
    dev().mmi = 5;
    core_fakes::lines().clear();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_GE(core_fakes::count_lines("smartAF_Init error!"), 2);
}

// With no memory to be had, a factory-test frame runs as any other: it
// allocates nothing, so nothing turns it into the error stage.
TEST_F(LumoFactoryShare, FactoryTestFramesNeedNoMemory)
{
    for (int32_t mmi : {5, 2}) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        dev().mmi = mmi;
        core_fakes::fail_all_allocs(true);
        EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0) << mmi;
        core_fakes::fail_all_allocs(false);
        EXPECT_NE(c.h->MStage, 5) << mmi;
        EXPECT_EQ(core_fakes::count_lines("[MMI]MMIAFError"), 0) << mmi;
    }
}

}  // namespace

namespace {

// Runs factory frames of the type until the core reports a finished run.
int32_t run_to_result(lbench::Core &c, int32_t afType)
{
    for (int i = 0; i < 400; i++) {
        if (c.core->af_doAF(c.core, afType) != 0)
            return -1;
        const int32_t r = c.core->af_return_af_result(c.core);
        if (r == 0 || r == 1)
            return r;
    }
    return -1;
}

// The result is the core's one word: a factory frame that sets no result
// (a locked frame of the contrast AF, a 7 cm frame that retries its sizes)
// leaves what the core holds, the "no result" of a new stream included.
TEST_F(LumoFactoryShare, FactoryFrameWithoutAResultKeepsTheCoreResult)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 5;
    ASSERT_EQ(run_to_result(c, TAF), 1);
    ASSERT_EQ(lumo_prepare(c.core), 0);
    ASSERT_EQ(c.core->af_return_af_result(c.core), 7);
    const struct {
        int32_t mmi, afType;
        int rawRet;
        const char *name;
    } frames[] = {
        {5, LOCK, 0, "locked contrast-AF frame"},
        {2, CAF, -1, "7 cm frame retrying its sizes"},
    };
    for (const auto &f : frames) {
        dev().mmi = f.mmi;
        dev().raw_ret = f.rawRet;
        for (int32_t core : {7, 2, 0, 8}) {
            c.h->mResult = core;
            ASSERT_EQ(c.core->af_doAF(c.core, f.afType), 0);
            EXPECT_EQ(c.core->af_return_af_result(c.core), core) << f.name;
        }
    }
}

// The failed flag of the last run is the core's: the core's stop clears it
// for the factory test too, so continuous detection afterwards has nothing
// to do (8) and a forced CAF without a reason to focus answers at once (1)
// instead of starting a run (2).
TEST_F(LumoFactoryShare, CoreStopClearsTheFactoryRunsFailedFlag)
{
    for (int32_t afType : {CAF, FCAF}) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        dev().mmi = 5;
        dev().peak = -1;  // no contrast anywhere: the run fails
        c.h->bTriggerMove = 1;  // the core's trigger manager saw motion
        ASSERT_EQ(run_to_result(c, CAF), 0);
        EXPECT_EQ(c.h->bAFFocusFail, 1) << "the failed run is the core's to see";
        ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
        std::vector<int32_t> results;
        for (int i = 0; i < 4; i++) {  // back to watching the scene
            ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
            results.push_back(c.core->af_return_af_result(c.core));
        }
        if (afType == FCAF) {
            ASSERT_EQ(c.core->af_doAF(c.core, FCAF), 0);
            results.push_back(c.core->af_return_af_result(c.core));
        }
        const int32_t want = afType == CAF ? 8 : 1;
        EXPECT_EQ(results.back(), want) << afType;
        for (int32_t r : results)
            EXPECT_NE(r, 2) << afType << ": no run starts";
    }
}

// The frame's acceleration sample is the core's: both factory tests log
// the sample the core holds, and the frame counter and the two stage-machine
// words they log are the core's too.
TEST_F(LumoFactoryShare, FactoryLogsTheCoreSampleAndCounters)
{
    const struct {
        int32_t mmi;
        const char *line;
        const char *stages;
    } tests[] = {
        {2, "[MMI]MMISevenCmGetInfo:  xyz:[11,22,33]", "[MMI]MMISevenCm: flow: 0, giNumFlagDoAF: 41"},
        {5, "[MMI]MMIAFGetInfo:  xyz:[11,22,33]", "[MMI]MMIAF: flow: 0, giNumFlagDoAF: 41"},
    };
    for (const auto &t : tests) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        dev().mmi = t.mmi;
        c.h->devWords141[0] = 11;  // the core's last acceleration sample
        c.h->devWords141[1] = 22;
        c.h->devWords141[2] = 33;
        c.h->giNumFlagDoAF = 40;
        c.h->phone = 3;
        c.h->screens = 4;
        core_fakes::lines().clear();
        ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
        EXPECT_EQ(core_fakes::count_lines(t.line), 1) << t.mmi;
        EXPECT_EQ(core_fakes::count_lines(t.stages), 1) << t.mmi;
        EXPECT_GE(core_fakes::count_lines("phone:3, screens:4"), 1) << t.mmi;
    }
}

}  // namespace
