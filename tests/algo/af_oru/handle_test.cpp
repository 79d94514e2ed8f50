// The dual-camera core's data handle and tuning copies over a session: what
// smartAF init and its run initialisation leave in the handle, and the
// handle's independence from the framework's tuning record.
#include <gtest/gtest.h>

#include <cstring>

#include "af_bench.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_init.h"

namespace {

class Handle : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();
        std::memset(&info, 0, sizeof info);
        info.offsetInit = 100;
        info.fullRange = 900;
        info.iThDivLow = 4;
        info.iThDivHigh = 8;
        ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
        h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    }
    void TearDown() override { bench::end_core(core); }
    vcm_info_t info;
    zel_afcore_t *core = nullptr;
    ST_AF_DATA_HANDLE *h = nullptr;
};

// The run initialisation leaves its two marker words at 1 and 3, on the
// first init and again on the init of a later session.
TEST_F(Handle, RunInitialisationSetsItsMarkerWords)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->runInitDone, 1);
    EXPECT_EQ(h->runInitThree, 3);

    h->runInitDone = 0;
    h->runInitThree = 0;
    ASSERT_EQ(0, core->af_smartAF_uninit(core));
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->runInitDone, 1);
    EXPECT_EQ(h->runInitThree, 3);
}

// SmartAF init clears the whole face state, the enlarged face window with
// it: a session does not start with the last session's large face window.
TEST_F(Handle, InitClearsTheLargeFaceWindowOfTheLastSession)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->faceBigWin = af_rect_t{300, 200, 180, 180};
    ASSERT_EQ(0, core->af_smartAF_uninit(core));
    ASSERT_EQ(0, core->af_smartAF_init(core));
    const af_rect_t zero = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&h->faceBigWin, &zero, sizeof zero));
}

// The core works on the copy it made at create: a later change of the
// framework's record reaches neither the handle's copy nor the flows'.
TEST_F(Handle, TheFrameworksRecordChangedAfterCreateIsNotSeen)
{
    info.offsetInit = 300;
    info.iSingleFrameAF = 1;
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->vcm_info.iSingleFrameAF, 0);
    for (int f = 0; f < ORU_FLOWS; f++) {
        EXPECT_EQ(h->iInitStartCode[f], 100) << f;
        EXPECT_EQ(h->af_ctrl[f]->single_frame_af, 0) << f;
    }
    EXPECT_EQ(info.coarseStep, 0) << "the fixed steps go to the copies only";
}

// The device fills the whole AF OTP item (the 104-byte record and the point
// tail behind it; the sensor drivers clear 32 bytes right behind the record).
// The lens calibration, run before every restart, keeps the record and
// leaves the handle's run words behind it as they were.
TEST_F(Handle, LensCalibrationKeepsTheRunWordsBehindTheOtpRecord)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->stageWork.iPrepareFlowCnt = 1;
    h->stageWork.bBigMoveFlag[1] = 1;
    h->stageWork.bApertureFollow = 1;
    h->roles.bNightScene = 1;
    h->lowThState[1].valid = 1;
    ASSERT_EQ(0, OruAFCalVcmRange(h));
    EXPECT_EQ(h->afOtp.startCode, 148);
    EXPECT_EQ(h->afOtp.cam[1][3].code, 600);
    EXPECT_EQ(h->stageWork.iPrepareFlowCnt, 1);
    EXPECT_EQ(h->stageWork.bBigMoveFlag[1], 1);
    EXPECT_EQ(h->stageWork.bApertureFollow, 1);
    EXPECT_EQ(h->roles.bNightScene, 1);
    EXPECT_EQ(h->lowThState[1].valid, 1);
}

}  // namespace
