// Face and tracking triggers of the single-camera AF.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_face_trig.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Drives the face trigger frame by frame on a 1000 x 1000 preview: frame() hands over one face
// rectangle and runs the check once, frames_to_trigger() repeats it. The state in h->face carries
// over from frame to frame, so tests clear it where they need a new start.
class Face : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        h->preview_width = 1000;
        h->preview_height = 1000;
        h->vcm_info.faceUsableSize = 50;
        h->vcm_info.faceCentreTol = 1.0f;
        h->vcm_info.iRangeMode = 1;
        h->LastFocusAfType = 1;
        h->otp.end = 640;
    }
    void frame(af_rect_t r)
    {
        h->stRectOrig = r;
        h->mFocusRect = r;
        LumoAFCheckFaceTrigger(0, 1, f.c());
    }
    // The count includes the frame that triggers; -1 means that ten identical frames did not.
    int frames_to_trigger(af_rect_t r)
    {
        for (int i = 0; i < 10; i++) {
            frame(r);
            if (h->face.FaceTrigger)
                return i + 1;
        }
        return -1;
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(Face, ThreeStableFramesTriggerAndTwoRightAfterCameraOpen)
{
    const af_rect_t face = {400, 400, 200, 200};
    EXPECT_EQ(frames_to_trigger(face), 4) << "first frame changes, three stable frames";
    EXPECT_EQ(h->face.bFaceMove, 1);
    EXPECT_EQ(h->face.stFaceLockRect.width, 200);
    // The same rectangle is fed again, so the stored face has to go for its first frame to count
    // as a change: 1 + 2 stable frames = 3.
    f.h->face = {};
    h->pd.iFisrtOpenCameraTriggerFlag = 1;
    EXPECT_EQ(frames_to_trigger(face), 3);
}

TEST_F(Face, UnusableFaceIsForgottenWithoutTrigger)
{
    for (int opt : {0, 2}) {
        SetUp();
        h->face = {};
        h->vcm_info.iRangeOption = opt;
        h->face.bFaceAppear = 1;
        h->face.FaceChange = 1;
        // L frames in a row are tolerated and the next one forgets the face: frame 21 with range
        // option 2, frame 31 with option 0.
        const int L = opt == 2 ? 20 : 30;
        for (int i = 0; i < L; i++)
            frame({10, 10, 20, 20});  // too small
        EXPECT_EQ(h->face.bFaceAppear, 1) << opt;
        frame({10, 10, 20, 20});
        EXPECT_EQ(h->face.bFaceAppear, 0) << opt;
        EXPECT_EQ(h->face.FaceChange, 0);
        EXPECT_EQ(h->face.FaceTrigger, 0);
    }
}

TEST_F(Face, LostFaceTriggersOnlyWhenNothingElseMoves)
{
    for (int moving = 0; moving < 2; moving++) {
        SetUp();
        h->face = {};
        h->vcm_info.iRangeOption = 2;
        h->bPDAFMotionFlg = moving;
        frame({400, 400, 200, 200});
        // Range option 2 tolerates 20 frames without a usable face, so the 21st drops it. PD
        // motion holds back the lost-face flag, but the face is forgotten either way.
        for (int i = 0; i < 21; i++)
            frame({0, 0, 0, 0});
        EXPECT_EQ(h->face.bFaceAppearToDisAppear, 1 - moving) << moving;
        EXPECT_EQ(h->face.bFaceAppear, 0);
    }
}

// A face of 600 sends the lens to otp.end, 640; one of 500 does not. The recorded moves and the
// face state are cleared between the two runs so that the second is judged alone.
TEST_F(Face, VeryLargeFaceMovesTheLensToTheMacroEndAtTheTrigger)
{
    h->vcm_info.bFaceQuickMode = 1;
    frames_to_trigger({200, 200, 600, 600});
    ASSERT_FALSE(lumob::moves().empty());
    EXPECT_EQ(lumob::moves().back(), 640);
    lumob::moves().clear();
    f.h->face = {};
    frames_to_trigger({250, 250, 500, 500});
    EXPECT_TRUE(lumob::moves().empty()) << "550 and below: no fast move";
}

TEST_F(Face, SmoothingWeightsThePreviousRectangleFiveEighthsWhileTheFaceMovesLittle)
{
    // The left edge moves by 10, within a third of the width (300 / 3 = 100), so it is smoothed:
    // 830 / 8 = 103.75, cut to 103, and d[0] reports the shift of 3.
    h->face.stPreFaceRect = {100, 100, 300, 300};
    h->face.stInitFaceRect = {100, 100, 300, 300};
    h->mFocusRect = {110, 100, 300, 300};
    int32_t d[4];
    AFSmoothFaceRect(d, f.c(), 3);
    EXPECT_EQ(h->face.stPreFaceRect.left, 103);  // (5 x 100 + 3 x 110) / 8
    EXPECT_EQ(d[0], 3);
    h->mFocusRect = {300, 100, 300, 300};  // 197 away: more than 300 / 3
    AFSmoothFaceRect(d, f.c(), 3);
    EXPECT_EQ(h->face.stPreFaceRect.left, 300);
    EXPECT_EQ(h->face.stInitFaceRect.left, 300) << "a new smoothing spell";
}

// A face that moved away from the face window after the trigger was accepted
// asks for a new focus, and the AE waits of the run start over.
TEST_F(Face, AFaceThatMovedAwayRefocusesWithTheAeWaitsCleared)
{
    h->face.stPreFaceRect = {100, 100, 300, 300};
    h->face.stInitFaceRect = {100, 100, 300, 300};
    h->stNormalWin1 = {100, 100, 300, 300};
    // The face now stands 400 to the right of both the smoothed rectangle and window 1, well over
    // the 100 that smoothing allows for this width.
    h->mFocusRect = {500, 100, 300, 300};
    h->stRectOrig = h->mFocusRect;
    h->gstLastRect = {100, 100, 300, 300};
    h->bFinalTriggerFlag = 1;
    h->runWord123b = 4;         // the run's AE wait
    h->prepareRunWords[1] = 7;  // the face AE wait
    int32_t d[4];
    AFSmoothFaceRect(d, f.c(), 3);
    EXPECT_EQ(h->bDetectToFocus, 1);
    EXPECT_EQ(h->runWord123b, 0);
    EXPECT_EQ(h->prepareRunWords[1], 0);
}

TEST_F(Face, FaceWindowCheckWantsALargeFaceNearTheCentre)
{
    h->vcm_info.faceCentreTol = 0.7f;  // within 350 of the centre on each axis
    struct Case {
        af_rect_t r;
        // 0 means usable and -1 not. The limit is inclusive: left 800 puts the centre at 850,
        // exactly 0.7 x 500 = 350 from the middle, and passes, while 801 fails.
        int usable;
    } cases[] = {
        {{450, 450, 100, 100}, 0},  // centred
        {{450, 450, 50, 50}, -1},   // not larger than the minimum on either side
        {{450, 450, 51, 10}, 0},    // one side is enough
        {{0, 0, 0, 0}, -1},         // no window
        {{800, 450, 100, 100}, 0},  // centre 350 right of the preview's
        {{801, 450, 100, 100}, -1}, // 351: at the edge
        {{450, 90, 100, 100}, -1},  // 360 above
    };
    for (const Case &k : cases) {
        h->stRectOrig = k.r;
        EXPECT_EQ(LumoAFFaceWinCheck(f.c()), k.usable) << k.r.left << "," << k.r.top << " " << k.r.width;
    }
}

}  // namespace
