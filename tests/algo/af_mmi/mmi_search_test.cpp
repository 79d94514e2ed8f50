// Curve recognition of the try stage and the coarse search steps: which
// result each step returns, where the lens goes and what the top becomes.
#include <gtest/gtest.h>

#include "mmi_fake.h"

using namespace mmi;
using Ctx = mmi_fake::TestCtx;

namespace {
mmi_trip_t leg(uint32_t start, uint32_t end, int32_t dir, mmi_pos_t top)
{
    mmi_trip_t t{};
    t.start_pos = start;
    t.end_pos = end;
    t.dir = dir;
    t.top = top;
    t.cand_top.fv = 0;
    t.cand_top.code = top.code;
    return t;
}
int32_t last_move(int32_t flow = 0)
{
    const auto &m = mmi_fake::dev().moves;
    for (auto it = m.rbegin(); it != m.rend(); ++it)
        if (it->flow == flow)
            return it->primary;
    return -1;
}
}  // namespace

TEST(MmiSearch, JudeDownFineCountsFalls)
{
    Ctx k;  // descent threshold of 1000: 750
    const struct {
        int32_t top, v, reduce, hills;
    } cases[] = {{1000, 640, 0, 2},
                 {1000, 700, 0, 1},
                 {1000, 800, 1, 0},
                 {1000, 1000, 0, 0},
                 {1000, 1200, 0, 0},
                 // a top at the largest focus value: 93 percent of it is no steep fall, 46 percent is
                 {INT32_MAX, 2000000000, 0, 1},
                 {INT32_MAX, 1000000000, 0, 2}};
    for (const auto &c : cases) {
        *k.c.sh.down_hill[0] = 0;
        EXPECT_EQ(MMIAFJudeDownFine(0, &k.c, c.top, c.v), c.reduce) << c.top << "/" << c.v;
        EXPECT_EQ(*k.c.sh.down_hill[0], c.hills) << c.top << "/" << c.v;
    }
}

TEST(MmiSearch, RecognitionWaitsForTwoPointsAndStepsOn)
{
    Ctx k;
    mmi_trip_t t = leg(300, 700, 1, mmi_pos_t{1000, 300});
    t.step_cnt = 1;
    mmi_pos_t p{500, 300};  // fell below the threshold, but only one point so far
    EXPECT_EQ(MMIAFRecogniseCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_TRY);
    EXPECT_EQ(p.code, 316u);
    EXPECT_EQ(last_move(), 316);
    EXPECT_EQ(k.ctrl[0].curr.code, 316u);
    // Undecided and above the top: becomes the candidate top.
    t.step_cnt = 2;
    p = mmi_pos_t{1100, 316};
    EXPECT_EQ(MMIAFRecogniseCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_TRY);
    EXPECT_EQ(t.cand_top.fv, 1100);
    EXPECT_EQ(t.cand_top.code, 316u);
    // Risen above the threshold: the point is the new top, the coarse search goes on from the next code.
    p = mmi_pos_t{1400, 332};
    EXPECT_EQ(MMIAFRecogniseCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_COARSE);
    EXPECT_EQ(t.top.fv, 1400);
    EXPECT_EQ(t.top.code, 332u);
    EXPECT_EQ(p.code, 348u);
}

TEST(MmiSearch, DeclinePrefersTheLowerCodeOfEqualTops)
{
    Ctx k;
    mmi_trip_t t = leg(0x100, 700, 1, mmi_pos_t{500, 0x140});
    t.cand_top.fv = 500;
    t.cand_top.code = 0x120;
    t.step_cnt = 3;
    mmi_curve_t &curve = *k.c.sh.fvCurve[0];
    curve.pt[0] = mmi_point_t{300, 0x100, 0};
    curve.pt[1] = mmi_point_t{500, 0x120, 0};
    curve.pt[2] = mmi_point_t{200, 0x140, 0};
    mmi_pos_t p{200, 0x140};
    EXPECT_EQ(MMIAFDeclineCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_COARSE);
    EXPECT_EQ(t.top.code, 0x120u);
    // The other side of the top: reversed from it, continuing below the lowest sampled code.
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.start_pos, 0x120u);
    EXPECT_EQ(p.code, 0x100u - 16);
    EXPECT_EQ(last_move(), 0x100 - 16);
}

TEST(MmiSearch, DeclineOverTheWholeRangeEndsOnTheTop)
{
    Ctx k;  // range [100, 700]
    mmi_trip_t t = leg(700, 100, -1, mmi_pos_t{900, 400});
    t.step_cnt = 5;
    mmi_pos_t p{100, 110};  // within 16 codes of offsetInit
    EXPECT_EQ(MMIAFRecogniseCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_DONE);
    EXPECT_EQ(p.code, 400u);
    EXPECT_EQ(last_move(), 400);
}

TEST(MmiSearch, RiseAtTheEndOfAShortLegTurnsBack)
{
    Ctx k;
    mmi_trip_t t = leg(500, 700, 1, mmi_pos_t{900, 600});
    t.step_cnt = 3;
    mmi_pos_t p{2000, 700};
    EXPECT_EQ(MMIAFRecogniseCurve(0, &t, &p, &k.vcm[0], &k.c), MMI_NEXT_COARSE);
    EXPECT_EQ(t.top.code, 600u);  // the old top is restored
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(p.code, 600u);
    EXPECT_EQ(last_move(), 600);
}

TEST(MmiSearch, SearchTopCodeClimbsAndStopsAtTheEdge)
{
    Ctx k;
    mmi_trip_t t = leg(100, 700, 1, mmi_pos_t{1000, 400});
    mmi_point_t z[MMI_CURVE_POINTS]{};
    int32_t zone = 5;
    mmi_pos_t p{1500, 416};
    EXPECT_EQ(MMIAFSearchTopCode(0, &k.c, &t, &p, z, &zone), MMI_NEXT_COARSE);
    EXPECT_EQ(zone, -1);
    EXPECT_EQ(t.top.fv, 1500);
    EXPECT_EQ(p.code, 432u);
    EXPECT_EQ(*k.c.sh.last_contrast, 1500);
    p = mmi_pos_t{1600, 700};
    EXPECT_EQ(MMIAFSearchTopCode(0, &k.c, &t, &p, z, &zone), MMI_NEXT_DONE);
    EXPECT_EQ(t.top.code, 700u);
    EXPECT_EQ(t.top.fv, 1500);  // the edge keeps the FV of the top
}

TEST(MmiSearch, FoundNothingTurnsToTheFineStageWithoutAMove)
{
    Ctx k;
    mmi_trip_t t = leg(100, 700, 1, mmi_pos_t{1000, 400});
    mmi_pos_t p{900, 432};
    const size_t before = mmi_fake::dev().moves.size();
    EXPECT_EQ(MMIAFFoundNext(0, &k.c, &t, &p, 0, 448), MMI_NEXT_FINE);
    EXPECT_EQ(mmi_fake::dev().moves.size(), before);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(p.code, 416u);
    EXPECT_EQ(*k.c.sh.continue_steps, 3);
}

TEST(MmiSearch, ContinueStepsBoundTheZoneContinues)
{
    Ctx k;
    // Window-2 curve [120, 300, 310, 330]: the zone analysis answers "continue" without a zone.
    mmi_point_t z[MMI_CURVE_POINTS]{};
    const int32_t zfv[4] = {120, 300, 310, 330};
    for (int i = 0; i < 4; i++)
        z[i] = mmi_point_t{zfv[i], 200 + 16u * i, 0};
    mmi_trip_t t = leg(100, 700, 1, mmi_pos_t{4000, 248});
    t.step_cnt = 4;
    *k.c.sh.continue_steps = 1;
    int32_t zone = 0;
    mmi_pos_t p{1000, 264};
    EXPECT_EQ(MMIAFSearchLastContrast(0, &k.c, &t, z, &p, &zone), MMI_NEXT_COARSE);
    EXPECT_EQ(*k.c.sh.continue_steps, 0);
    EXPECT_EQ(zone, -1);
    EXPECT_EQ(p.code, 280u);
    EXPECT_EQ(last_move(), 280);
    // The next fall with no steps left: the zone analysis stops, the search turns to the fine stage.
    p = mmi_pos_t{900, 280};
    EXPECT_EQ(MMIAFSearchLastContrast(0, &k.c, &t, z, &p, &zone), MMI_NEXT_FINE);
    EXPECT_EQ(*k.c.sh.continue_steps, 3);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.top.code, 248u);
}

TEST(MmiSearch, DownhillDecidesBetweenFineAndNextSteps)
{
    Ctx k;
    mmi_trip_t t = leg(100, 700, 1, mmi_pos_t{1000, 400});
    mmi_point_t z[MMI_CURVE_POINTS]{};
    int32_t zone = 0;
    // Dips without falling: a fine step of 16.
    mmi_pos_t p{800, 416};
    *k.c.sh.last_contrast = 1000;
    EXPECT_EQ(MMIAFSearchDown(0, &k.c, &t, z, &p, &zone), MMI_NEXT_COARSE);
    EXPECT_EQ(p.code, 432u);
    EXPECT_EQ(t.cand_top.code, 400u);  // below the top: not a candidate
}

// The end of a coarse search that asked for a fine stage with a zone index:
// the window-1 analysis merges its repeated codes first, then the inner
// window's curve decides the final code from every point the run collected,
// the last ones (the way back over the peak) included.
TEST(MmiSearch, FinalCodeUsesEveryCollectedInnerWindowPoint)
{
    for (int32_t dual : {1, 0}) {
        SCOPED_TRACE(dual ? "dual" : "single");
        Ctx k(dual);  // range [100, 700], thresholds 8/16/1000/5000
        afcore_context_mmi &c = k.c;
        const int32_t flow = 0;
        // Up 400..464 (try stage), turned at the end and back down 448, 432
        // (coarse); the point at 416 is saved now. 448 and 432 are sampled
        // twice.
        const uint32_t codes[7] = {400, 416, 432, 448, 464, 448, 432};
        const int32_t fv1[7] = {1000, 2000, 4000, 2000, 1000, 2100, 3900};
        const int32_t fv2[7] = {100, 200, 300, 250, 200, 900, 400};  // window 2 peaks at 448 on the way back
        for (int i = 0; i < 7; i++) {
            c.sh.fvCurve[flow]->pt[i] = mmi_point_t{fv1[i], codes[i], 0};
            c.sh.fv2Curve[flow]->pt[i] = mmi_point_t{fv2[i], codes[i], 0};
        }
        mmi_trip_t &t = *c.sh.trip[flow];
        t.start_pos = 464;
        t.end_pos = 100;
        t.dir = -1;
        t.step_cnt = 7;
        t.top = mmi_pos_t{4000, 432};
        t.cand_top = mmi_pos_t{0, 432};
        *c.sh.curr_pos[flow] = mmi_pos_t{1900, 416};
        *c.sh.fv2Curr[flow] = 200;
        *c.sh.uiCurCodeBak[flow] = 416;
        *c.sh.down_hill[flow] = 2;
        *c.sh.last_contrast = 3900;
        *c.sh.focusStage[flow] = 4;
        *c.sh.fps = 30;
        *c.sh.gain = 0;

        EXPECT_EQ(MMIFocusProcessCoarse(flow, TAF, &c), 0);
        // The zone analysis found the window-2 peak at 448 and asked for a fine stage.
        EXPECT_EQ(*c.sh.nextFocusStage[flow], MMI_NEXT_FINE);
        EXPECT_EQ(c.fine_search_using_zone_index[flow], 1);
        // The inner window's 8 points peak at 448 (900), between 432 (400)
        // and 464 (200).
        EXPECT_GT(c.sh.curr_pos[flow]->code, 440u) << "final code from the inner window's whole curve";
        EXPECT_GT(k.ctrl[flow].curr.code, 440u);
        EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFFocusProcess: using inner window"), 1);
    }
}
