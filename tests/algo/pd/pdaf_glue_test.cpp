/*
 * Runs the PDAF glue in its two variants, single-camera (Lumo functions) and dual-camera (Oru
 * functions), against PdBench, which plays the device, the calibration data and the core context.
 * The tests follow the order the glue works in: init reads the slopes and allocates the tables,
 * configure lays out windows and sends them to the device as areas, get-PD turns the area records
 * into a lens code, and close frees the tables. Return codes set on the bench make single device
 * calls fail, and its counters show how far a call got. The factory-test calls use the same state
 * with windows of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "algo/pd/pdaf_glue.h"
#include "pd_bench.h"
#include "algo/core/core_fakes.h"

namespace {

const PdafState &state(PdBench &b) { return b.state(); }

// Reads the slope table the library is given, after conversion to 32-bit values, and not the raw
// calibration words that set_dcc() writes.
int32_t slope_at(PdBench &b, int i) { return reinterpret_cast<const int32_t *>(state(b).pdafCalibInput.p_SlopeData)[i]; }

std::string show(const PdafWindow &w)
{
    return "{" + std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.width) + "," +
           std::to_string(w.height) + "}";
}

// One expectation for all four fields, so that a failure prints the whole window next to the
// expected one.
void expect_window(const PdafWindow &w, int x, int y, int width, int height)
{
    EXPECT_TRUE(w.x == x && w.y == y && w.width == width && w.height == height)
        << show(w) << " expected {" << x << "," << y << "," << width << "," << height << "}";
}

// Fields not listed stay 0, including currentVcmCode. Since get-PD refuses lens codes below 80, a
// test must set that field before it reads.
PdafAfInput focus(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t pw = 1920, uint32_t ph = 1080)
{
    PdafAfInput in;
    memset(&in, 0, sizeof in);
    in.rectStartX = x;
    in.rectStartY = y;
    in.rectWidth = w;
    in.rectHeight = h;
    in.previewImageWidth = pw;
    in.previewImageHeight = ph;
    return in;
}

// ---- layouts of the records ---------------------------------------------------------------------

TEST(PdafRecords, StateFieldsSitWhereTheVariantsExpectThem)
{
    PdafState s;
    // Gives the byte offset of a field within s; just addresses are taken, so s needs no initial
    // values.
    auto at = [&](const void *f) { return static_cast<const char *>(f) - reinterpret_cast<const char *>(&s); };
    EXPECT_EQ(at(&s.analogueGain), 16);
    EXPECT_EQ(at(&s.fixedArea), 28);
    EXPECT_EQ(at(&s.winAllPixel), 116);
    EXPECT_EQ(at(&s.winPreview), 260);
    // The offsets also fix the sizes between them: the library input fills 332 to 404, 72 bytes,
    // and its output the 16 bytes up to 420. A field added or widened early in the record moves
    // everything behind it and shows here.
    EXPECT_EQ(at(&s.pdLibInput), 332);
    EXPECT_EQ(at(&s.pdLibInput.InvalidPhaseDifferenceUnit), 332 + 68);
    EXPECT_EQ(at(&s.pdLibOutput), 404);
    EXPECT_EQ(at(&s.ConfidenceLevelArray), 420);
    EXPECT_EQ(at(&s.PhaseDifferenceArray), 804);
    EXPECT_EQ(at(&s.pdafCoordSetting), 1188);
    EXPECT_EQ(at(&s.areaMode), 1284);
    EXPECT_EQ(at(&s.calibMode), 1300);
    EXPECT_EQ(at(&s.defaultGeometry), 1304);
    EXPECT_EQ(at(&s.bPDConfigInvalid), 1328);
}

// ---- initialisation and close -------------------------------------------------------------------

TEST(PdafInit, SingleCameraReadsTheDccBigEndianAndSets16x12Knots)
{
    PdBench b;
    b.set_dcc(0, 0x1234);
    ASSERT_EQ(LumoPDAFInit(&b.core), 0);
    const PdafState &s = state(b);
    EXPECT_EQ(slope_at(b, 0), 0x1234);
    // Index 191 is the last of 16 * 12 = 192 slopes, so the whole table was converted and not just
    // its start.
    EXPECT_EQ(slope_at(b, 191), 4096);
    EXPECT_EQ(s.calibMode, 0);
    EXPECT_EQ(s.areaMode, AREA_MODE_FLEXIBLE);
    EXPECT_EQ(s.areaPara.area_mode, AREA_MODE_FLEXIBLE);
    const PdLibInputData &in = s.pdLibInput;
    ASSERT_EQ(in.XKnotCount, 16);
    ASSERT_EQ(in.YKnotCount, 12);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(in.XKnotAddressTable[i], 228 + 280 * i);
    for (int j = 0; j < 12; j++)
        EXPECT_EQ(in.YKnotAddressTable[j], 211 + 278 * j);
    EXPECT_EQ(in.XImageSize, 4656);
    EXPECT_EQ(in.YImageSize, 3496);
    EXPECT_EQ(in.XOkNgKnotCount, 2);
    EXPECT_EQ(in.YOkNgKnotAddressTable[1], 3496);
    for (uint32_t i = 0; i < PDAF_OKNG_LINES; i++) {
        const OkNgThresholdLine &l = in.OkNgThresholdLineTable[i];
        EXPECT_EQ(l.PointCount, 2u);
        EXPECT_EQ(l.GainPoints[1], 134217727u);
        EXPECT_EQ(l.ThresholdPoints[0], 145);
        EXPECT_EQ(l.ThresholdPoints[1], 145);
    }
    for (int i = 0; i < 192; i++)
        ASSERT_EQ(in.OffsetTable[i], 0);
    EXPECT_EQ(core_fakes::count_lines("PDAFInit() version = 1.0"), 1);

    EXPECT_EQ(LumoPDAFClose(&b.core), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    // The state record belongs to the bench and not to the buffers, so it may still be read after
    // the close. Its pointer must be cleared by then, because the next line closes the same state
    // again.
    EXPECT_EQ(s.pdafCalibInput.dccData, nullptr);
    EXPECT_EQ(LumoPDAFClose(&b.core), 0);  // a second close frees nothing
}

// A second init must neither leak the first set of tables nor leave the state pointing at freed
// ones. The block count after the first init is the reference, the non-null pointer shows the
// tables are in place, and the close must then bring the count to 0.
TEST(PdafInit, InitialisedAgainWithoutCloseKeepsOneSetOfBuffers)
{
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "Oru" : "Lumo");
        PdBench b;
        b.set_dual(dual);
        b.set_module("KLQ_IMX298_SUNNY");
        auto init = [&] { return dual ? OruPDAFInit(&b.core) : LumoPDAFInit(&b.core); };
        ASSERT_EQ(init(), 0);
        const int once = core_fakes::live_blocks();
        ASSERT_EQ(init(), 0);
        EXPECT_EQ(core_fakes::live_blocks(), once);
        EXPECT_NE(state(b).pdafCalibInput.dccData, nullptr);
        dual ? OruPDAFClose(&b.core) : LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// The two variants keep the same things in different places. The single-camera context has its
// invalid flag outside the PDAF state and no module name; the dual one keeps the flag inside the
// state and knows its module. A null core gives false, whereas a core without a state still gives
// true with a null pdafState, so callers have to test both.
TEST(PdafFields, EachVariantsFieldsAreFoundInItsOwnContext)
{
    PdBench b;
    pdaf_af_fields_t f;
    EXPECT_FALSE(pdaf_fields_of(nullptr, true, &f));
    ASSERT_TRUE(pdaf_fields_of(&b.core, false, &f));
    EXPECT_EQ(f.afdevice, &b.dev);
    EXPECT_EQ(f.pdafState, &b.lumoState);
    EXPECT_EQ(f.bPDConfigInvalid, &b.lumo->pd.bPDConfigInvalid);
    // Compared as untyped addresses because what matters is that both name the same storage.
    EXPECT_EQ(static_cast<void *>(f.preview_width), static_cast<void *>(&b.lumo->preview_width));
    EXPECT_EQ(f.moduleName, nullptr);
    b.lumo->pd.pdafGlue = nullptr;  // PD not open: no state
    ASSERT_TRUE(pdaf_fields_of(&b.core, false, &f));
    EXPECT_EQ(f.pdafState, nullptr);
    b.set_dual(true);
    ASSERT_TRUE(pdaf_fields_of(&b.core, true, &f));
    EXPECT_EQ(f.afdevice, &b.dev);
    EXPECT_EQ(f.pdafState, b.oru_state());
    EXPECT_EQ(f.bPDConfigInvalid, &f.pdafState->bPDConfigInvalid);
    EXPECT_EQ(f.preview_width, b.oru_preview(false));
    EXPECT_EQ(f.preview_height, b.oru_preview(true));
    EXPECT_EQ(f.moduleName, b.oru_module());
    EXPECT_EQ(f.moduleNameSize, b.oru_module_size());
    // An unopened single-camera core: the glue refuses instead of reading the handle as its state.
    b.set_dual(false);
    EXPECT_NE(LumoPDAFInit(&b.core), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// Slope 96 tells the two calibration grids apart: the 8 x 6 grid needs 48 values and leaves it
// blank, the 16 x 12 grid needs 192 and fills it. Both 0 and 0xFFFF count as blank. A blank first
// value means there is no calibration at all, so init fails and the mode stays 0 even if value 96
// is blank too.
TEST(PdafInit, Value96Blank8x6GridFirstValueBlankFails)
{
    struct {
        uint16_t first, v96;
        int32_t result, mode;
    } cases[] = {{0x1234, 0, 0, 1}, {0x1234, 0xFFFF, 0, 1}, {0x1234, 0x0100, 0, 0}, {0xFFFF, 0x0100, 1, 0},
                 {0, 0, 1, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.v96);
        PdBench b;
        b.set_dcc(0, c.first);
        b.set_dcc(96, c.v96);
        EXPECT_EQ(LumoPDAFInit(&b.core), c.result);
        EXPECT_EQ(state(b).calibMode, c.mode);
        // The result doubles as the expected line count: a failure returns 1 and logs once, a
        // success returns 0 and logs nothing.
        EXPECT_EQ(core_fakes::count_lines("PDAFInit() cannot set knot points under unknown mode"), c.result);
        // The coarse grid has twice the steps of the fine one, 560 and 556, and its first knot
        // lies midway between the first two fine ones: (228 + 508) / 2 = 368.
        if (c.mode == 1) {
            const PdLibInputData &in = state(b).pdLibInput;
            ASSERT_EQ(in.XKnotCount, 8);
            ASSERT_EQ(in.YKnotCount, 6);
            EXPECT_EQ(in.XKnotAddressTable[0], 368);
            EXPECT_EQ(in.XKnotAddressTable[7], 4288);
            EXPECT_EQ(in.YKnotAddressTable[1], 906);
            EXPECT_EQ(in.YKnotAddressTable[5], 3130);
        }
        // Close is due after a failed init as well, since init does not free what it had allocated
        // by then.
        LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// The name is matched whole and with its case: lower case, a suffix or an empty name selects
// nothing, and init returns 1. The two known modules differ in the unit as well as in size and
// knots, so a wrong match would also move the invalid phase difference mark from -1024 to -512.
TEST(PdafInit, DualCameraGeometryByExactModuleName)
{
    struct {
        const char *name;
        int32_t result;
    } cases[] = {{"ZUT_IMX286_SUNNY", 0}, {"KLQ_IMX298_LITEON", 0}, {"zut_imx286_sunny", 1}, {"ZUT_IMX286_SUNNY_2", 1},
                 {"", 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdBench b;
        b.set_dual(true);
        b.set_module(c.name);
        EXPECT_EQ(OruPDAFInit(&b.core), c.result);
        const PdLibInputData &in = state(b).pdLibInput;
        if (c.result == 0 && c.name[0] == 'Z') {
            EXPECT_EQ(in.InvalidPhaseDifferenceUnit, -64);
            EXPECT_EQ(in.XImageSize, 4032);
            EXPECT_EQ(in.YImageSize, 3016);
            EXPECT_EQ(in.XKnotAddressTable[0], 186);
            EXPECT_EQ(in.XKnotAddressTable[15], 186 + 244 * 15);
            EXPECT_EQ(in.YKnotAddressTable[11], 140 + 248 * 11);
        } else if (c.result == 0) {
            EXPECT_EQ(in.InvalidPhaseDifferenceUnit, -32);
            EXPECT_EQ(in.XKnotAddressTable[1], 228 + 280);
        } else {
            EXPECT_EQ(core_fakes::count_lines("PDAFInitParam() error! Unsopported sensor name: "), 1);
            EXPECT_GT(core_fakes::live_blocks(), 0);  // allocated; the caller's close frees them
        }
        OruPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// An unknown module name is logged whole, up to the 99 characters its buffer
// holds.
TEST(PdafInit, AnUnknownModuleNameIsLoggedWhole)
{
    for (size_t len : {40u, 63u, 64u, 80u, 99u}) {
        SCOPED_TRACE(len);
        PdBench b;
        b.set_dual(true);
        // The body is one letter and the end another, and the expected text includes the newline,
        // so a name cut short or run on does not match. The lengths 63 and 64 sit on either side
        // of a power of two, and 99 is the longest name allowed.
        std::string name(len, 'Q');
        name.back() = 'Z';  // the end of the name
        b.set_module(name.c_str());
        EXPECT_EQ(OruPDAFInit(&b.core), 1);
        EXPECT_EQ(core_fakes::count_lines("PDAFInitParam() error! Unsopported sensor name: " + name + "\n"), 1);
        OruPDAFClose(&b.core);
    }
}

// The bound 17 is 9 + 2 * 4, which lets each allocation of init fail once. Whatever k is, init
// reports 1 and logs it, and close has to cope with a state whose tables exist only in part. A new
// buffer in init means raising the bound, or its failure goes untested.
TEST(PdafInit, AnyFailedAllocationFailsInitAndCloseFreesTheRest)
{
    // 9 buffers, then a gain and a threshold buffer for each of the 4 lines.
    for (int k = 0; k < 17; k++) {
        SCOPED_TRACE(k);
        PdBench b;
        core_fakes::fail_alloc_at(k);
        EXPECT_EQ(LumoPDAFInit(&b.core), 1);
        EXPECT_EQ(core_fakes::count_lines("PDAFInit() returned 1"), 1);
        EXPECT_EQ(LumoPDAFClose(&b.core), 0);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    PdBench b;
    core_fakes::fail_all_allocs(true);  // the AP has not mapped its region
    EXPECT_EQ(LumoPDAFInit(&b.core), 1);
    EXPECT_EQ(LumoPDAFClose(&b.core), 0);
}

TEST(PdafInit, CalibrationReadFailureIsReturned)
{
    PdBench b;
    // The -1 of the calibration read comes back as it is, which keeps it apart from the 1 that
    // init returns for its own failures.
    b.calib_rc = -1;
    EXPECT_EQ(LumoPDAFInit(&b.core), -1);
    LumoPDAFClose(&b.core);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// ---- get PD -------------------------------------------------------------------------------------

TEST(PdafAreaRecord, DecodesConfidenceAndTenBitPhaseDifference)
{
    // The level is the first little-endian halfword, signed, shifted right by 2: 0x0FFC gives 1023
    // and 0xFFFC gives -1. The phase difference joins the second halfword with the two low bits of
    // byte 5 and sign-extends from ten bits: 0x0204 with 1 is 0x205 = 517, and 517 - 1024 = -507.
    struct {
        uint16_t conf, word;
        uint8_t low;
        int16_t level, phase;
    } cases[] = {
        {0x0FFC, 0x0050, 3, 1023, 83},  {0xFFFC, 0x0204, 1, -1, -507}, {0x0000, 0x0200, 0, 0, -512},
        {0x0010, 0x01FC, 3, 4, 511},    {0x0010, 0x0050, 0x83, 4, 83},  // only bits 1..0 of the low byte
        {0x0010, 0x03FC, 0xFF, 4, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << "+" << int(c.low));
        // The bytes set to 0x99 must not influence the result; only bytes 0 to 3 and byte 5 are
        // decoded.
        uint8_t rec[8] = {static_cast<uint8_t>(c.conf), static_cast<uint8_t>(c.conf >> 8), static_cast<uint8_t>(c.word),
                          static_cast<uint8_t>(c.word >> 8), 0x99, c.low, 0x99, 0x99};
        PdafState s;
        memset(&s, 0, sizeof s);
        // Column 3 and row 2 are passed in that order but stored as [row][column]; unequal indices
        // make a swap visible.
        PDAFGetAreaPDData(rec, 3, 2, &s);
        EXPECT_EQ(s.ConfidenceLevelArray[2][3], c.level);
        EXPECT_EQ(s.PhaseDifferenceArray[2][3], c.phase);
    }
}

// The proposed code is the current code moved by the defocus, also past the
// lens range: moving the lens keeps to the range, the code says where focus is.
TEST(PdafCode, DefocusShiftsRoundDownAndCodesAreNotClamped)
{
    // neg is the defocus with its sign turned, and the code is cur + floor(neg / 16384). So -1
    // already takes one code off, while 1 adds none, and 3276800 adds 200. The last two rows start
    // at the ends of the int32 range, where the sum is held at the limit and does not wrap.
    struct {
        int32_t neg, cur, code;
    } cases[] = {{-16384, 300, 299}, {16384, 300, 301},   {-1, 300, 299},          {1, 300, 300},
                 {3276800, 900, 1100}, {-3276800, 80, -120}, {16384 * 2000, 500, 2500},
                 {-2147483647 - 1, 500, 500 - 131072}, {2147483647, 500, 500 + 131071},
                 {2147483647, 2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1}};
    for (auto &c : cases) {
        PdafAfOutput out{-7, 0, 0};
        PDAFDefocusToVcmCode(c.neg, c.cur, &out);
        EXPECT_EQ(out.vcmCode, c.code) << c.neg;
    }
}

class PdafGetPd : public ::testing::Test {
protected:
    PdBench b;
    PdafAfInput in;
    PdafAfOutput out;
    PdafWindowResult res[PDAF_WINDOWS];
    int32_t sel = 77;

    // Prepares a frame in which no window is confident: level 100 gives 100 * 1024 / 145 = 706,
    // below the 1024 needed, with phase difference 0. A test then overwrites the records it cares
    // about. The odd values put into out, res and sel are there to show what a call left
    // untouched.
    void SetUp() override
    {
        ASSERT_EQ(LumoPDAFInit(&b.core), 0);
        in = focus(100, 100, 200, 100);
        ASSERT_EQ(LumoPDAFConfigurePD(&in, nullptr, &b.core), 0);
        in.currentVcmCode = 500;
        out = PdafAfOutput{-5, 5, 5};
        for (auto &r : res)
            r = PdafWindowResult{-9, -9, 9, 9.0f, 9};
        for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
            b.pd_record(w, 100, 0);
    }
    void TearDown() override
    {
        // Each copy closes the state of its own variant's context.
        if (b.dual())
            OruPDAFClose(&b.core);
        else
            LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    // The range is half open: 0 and 8 cover windows 0 to 7.
    int32_t get(int32_t start = 0, int32_t end = 8) { return LumoPDAFGetPD(&in, &out, res, start, end, &sel, &b.core); }
};

// Windows 0 to 3 are the inner ones. The first of them that is OK ends the choice, so neither the
// higher confidence of window 3 nor the larger phase differences of the outer windows count any
// more. The results of the windows not chosen are filled in all the same, as the checks on 0 and 7
// show.
TEST_F(PdafGetPd, ConfidentInnerWindowLocksTheChoice)
{
    b.pd_record(1, 120, -8);
    b.pd_record(2, 400, -40);   // 2824, OK: locks
    b.pd_record(3, 2000, -80);  // higher, ignored
    for (uint32_t w = 4; w < 8; w++)
        b.pd_record(w, 300, -100);
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(sel, 2);
    // Slope 4096 over 16384 codes makes four phase difference steps one lens code, with the sign
    // turned: -40 moves the lens up by 10, and the -100 of window 7 by 25.
    EXPECT_EQ(out.vcmCode, 510);  // 500 - (-40 / 4)
    EXPECT_EQ(out.confValue, 2824u);
    EXPECT_EQ(out.confFlag, 1);
    EXPECT_EQ(res[2].vcm_pos, 500);
    EXPECT_EQ(res[2].pd_code, 510);
    EXPECT_EQ(res[2].pd_value, 2824u);
    // The same phase difference of -40 divided by 16.
    EXPECT_FLOAT_EQ(res[2].pd_info, -2.5f);
    EXPECT_EQ(res[2].pd_flag, 1);
    EXPECT_EQ(res[0].pd_value, 706u);
    EXPECT_EQ(res[0].pd_flag, 0);
    EXPECT_EQ(res[7].pd_code, 525);
    EXPECT_EQ(b.pd_invalid(), 0);
}

// The inner windows stay at 706 and lock nothing, so the outer windows 4 to 7 are compared by the
// size of their phase difference, sign ignored. A tie keeps the earlier one, and a window that is
// not OK stays out whatever its phase difference. The code rounds down: -41 / 4 is -10.25, which
// becomes -11.
TEST_F(PdafGetPd, WithoutLockTheOkOuterWindowOfLargestPhaseDifferenceWins)
{
    b.pd_record(4, 300, -40);
    b.pd_record(5, 300, 40);   // equal magnitude: the earlier stays
    b.pd_record(6, 300, 41);   // larger: taken
    b.pd_record(7, 100, 200);  // NG: never taken
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(sel, 6);
    EXPECT_EQ(out.vcmCode, 489);  // 500 + floor(-41 / 4)
    EXPECT_EQ(out.confFlag, 1);
}

// An outer window has to beat a magnitude of 0, so four confident ones without phase difference
// change nothing. Among the inner windows a later one has to be strictly better, which leaves
// window 0 when all stand at 706.
TEST_F(PdafGetPd, OuterWindowsWithoutPhaseDifferenceAndEqualInnerConfidencesKeepTheFirst)
{
    for (uint32_t w = 4; w < 8; w++)
        b.pd_record(w, 300, 0);
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(out.confValue, 706u);
    EXPECT_EQ(out.confFlag, 0);
}

// Read as unsigned, -1 would be the largest level there is and would lock window 0 with code 525.
// It has to count as 0, so that window 1, with 1412 and 8 / 4 = 2 codes up, is chosen.
TEST_F(PdafGetPd, MinusOneConfidenceWordIsNoConfidenceNotTheLargest)
{
    b.pd_record(0, -1, -100);
    b.pd_record(1, 200, -8);
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(res[0].pd_value, 0u);
    EXPECT_EQ(res[0].pd_flag, 0);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(out.vcmCode, 502);
}

TEST_F(PdafGetPd, WindowRangeIsNormalised)
{
    // A start below 0, an end above 8 or a start after the end selects the full range. An empty
    // range is kept as it is; its first and last, 8 and 7, match no window. Windows not processed
    // have their results set to 0. The empty row must stay last, because the checks after the loop
    // look at what it left behind.
    struct {
        int32_t start, end;
        int first, last;  // windows processed
        int32_t selected;
    } cases[] = {{-1, 8, 0, 7, 0}, {0, 9, 0, 7, 0}, {5, 2, 0, 7, 0}, {2, 4, 2, 3, 2}, {8, 8, 8, 7, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        for (auto &r : res)
            r.vcm_pos = -9;
        ASSERT_EQ(get(c.start, c.end), 0);
        for (int w = 0; w < 8; w++)
            EXPECT_EQ(res[w].vcm_pos, (w >= c.first && w <= c.last) ? 500 : 0) << w;
        EXPECT_EQ(sel, c.selected);
    }
    // No window: the selection's start values.
    EXPECT_EQ(out.vcmCode, 0);
    EXPECT_EQ(out.confValue, 0u);
    EXPECT_EQ(out.confFlag, 0);
}

// 80 and 900 are themselves allowed. The refusal comes before anything is reset or read, which is
// why the marks in out, res and sel survive and the device is not asked for data.
TEST_F(PdafGetPd, LensCodeOutside80To900IsRefusedUntouched)
{
    for (int32_t code : {79, 901, -5}) {
        in.currentVcmCode = code;
        EXPECT_EQ(get(), -1) << code;
        EXPECT_EQ(out.vcmCode, -5);
        EXPECT_EQ(res[3].pd_code, -9);
        EXPECT_EQ(res[3].vcm_pos, -9);
        EXPECT_EQ(sel, 77);
    }
    EXPECT_EQ(b.pd_reads, 0);
    for (int32_t code : {80, 900}) {
        in.currentVcmCode = code;
        EXPECT_EQ(get(), 0) << code;
    }
}

TEST_F(PdafGetPd, HeaderDecidesWhetherTheBufferIsRead)
{
    // The words accepted, 1020 to 1023, are the ones that give 255 when shifted right by 2, and
    // the mode has to be 2 as well. Any other header is not an error: the call returns 0, raises
    // the invalid flag, clears the window results, sets the selection to -1 and leaves out as it
    // was.
    struct {
        int16_t word;
        uint8_t mode;
        bool valid;
    } cases[] = {{1019, 2, false}, {1020, 2, true}, {1021, 2, true}, {1022, 2, true}, {1023, 2, true},
                 {1024, 2, false}, {1020, 1, false}, {1020, 3, false}, {-4, 2, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.word << "/" << int(c.mode));
        b.pd_header(c.word, c.mode);
        out = PdafAfOutput{-5, 5, 5};
        for (auto &r : res)
            r.pd_value = 9;
        EXPECT_EQ(get(), 0);
        EXPECT_EQ(b.pd_invalid(), c.valid ? 0 : 1);
        EXPECT_EQ(out.vcmCode, c.valid ? 500 : -5);
        EXPECT_EQ(res[1].pd_value, c.valid ? 706u : 0u);
        if (!c.valid) {
            EXPECT_EQ(sel, -1);
        }
    }
}

// No earlier frame has given this state a buffer, so there is nothing to fall back on. A device
// that reports success without a buffer is treated like one that fails.
TEST_F(PdafGetPd, NoPdBufferIsAnErrorWithoutReading)
{
    b.give_pd = false;
    EXPECT_EQ(get(), -1);
    b.pd_rc = -1;
    EXPECT_EQ(get(), -1);
    EXPECT_EQ(out.vcmCode, -5);
    EXPECT_EQ(sel, -1);
}

// The largest defocus a 32-bit value carries moves the code by 131072.
bool within_a_defocus_of(int32_t code, int32_t cur)
{
    // Widened before the subtraction, since the difference of two int32 codes may not fit in 32
    // bits. The bound is 2^31 / 16384 = 131072.
    return std::llabs(static_cast<long long>(code) - cur) <= 131072;
}

TEST_F(PdafGetPd, GarbageRecordsAndSaturatingSlopesKeepCodesWithinOneDefocus)
{
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; round++) {
        // The header stays valid, otherwise the records would not be looked at; just the bytes
        // behind it are random.
        for (uint32_t i = PDAF_PD_HEADER_SIZE; i < PDAF_PD_BUFFER_SIZE; i++)
            b.pd[i] = static_cast<uint8_t>(rng());
        get();
        for (auto &r : res) {
            EXPECT_TRUE(within_a_defocus_of(r.pd_code, 500)) << r.pd_code;
            // Seen as signed, a confidence of 0 or less must not carry an OK flag, however odd the
            // record.
            if (static_cast<int32_t>(r.pd_value) <= 0) {
                EXPECT_EQ(r.pd_flag, 0);
            }
        }
        EXPECT_TRUE(within_a_defocus_of(out.vcmCode, 500)) << out.vcmCode;
    }
}

TEST(PdafGetPdSlopes, InvertedCalibrationIsAcceptedAndItsCodesStayWithinOneDefocus)
{
    // Complemented and byte-swapped slope tables look plausible (first value
    // neither 0 nor 0xFFFF); what they propose stays a shifted 32-bit defocus.
    for (uint16_t slope : {static_cast<uint16_t>(~4096u), static_cast<uint16_t>(0x0010)}) {
        SCOPED_TRACE(slope);
        PdBench b;
        b.set_slopes(slope);
        ASSERT_EQ(LumoPDAFInit(&b.core), 0);
        PdafAfInput in = focus(100, 100, 200, 100);
        ASSERT_EQ(LumoPDAFConfigurePD(&in, nullptr, &b.core), 0);
        in.currentVcmCode = 500;
        // Alternating phase differences near both ends of the ten-bit range push the codes as far
        // as these slopes can, in both directions.
        for (uint32_t w = 0; w < 8; w++)
            b.pd_record(w, 300, w % 2 ? 511 : -511);
        PdafAfOutput out{};
        PdafWindowResult res[8];
        int32_t sel = 0;
        ASSERT_EQ(LumoPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core), 0);
        for (auto &r : res)
            EXPECT_TRUE(within_a_defocus_of(r.pd_code, 500)) << r.pd_code;
        LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// The dual copy goes through the PdLib edition. That shows in the last step: unit 0 is a rejected
// input there, while the SonyPdLib edition accepts it, so here each window fails and the call
// returns -1.
TEST(PdafGetPdDual, DualCopyUsesItsStateFlagAndUnknownGeometryFailsEveryWindow)
{
    PdBench b;
    b.set_dual(true);
    b.set_module("KLQ_IMX298_SUNNY");
    ASSERT_EQ(OruPDAFInit(&b.core), 0);
    PdafAfInput in = focus(100, 100, 200, 100);
    ASSERT_EQ(OruPDAFConfigurePD(&in, nullptr, &b.core), 0);
    in.currentVcmCode = 400;
    for (uint32_t w = 0; w < 8; w++)
        b.pd_record(w, 100, 0);
    b.pd_record(0, 300, -512);  // 16 x -32: the PdLib edition's invalid mark
    // 300 gives a value of 2118, which is OK, so window 1 locks the choice; a phase difference of
    // 12 takes 3 codes off 400.
    b.pd_record(1, 300, 12);
    PdafAfOutput out{};
    PdafWindowResult res[8];
    int32_t sel = 0;
    ASSERT_EQ(OruPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core), 0);
    EXPECT_EQ(res[0].pd_value, 0u);
    EXPECT_EQ(res[0].pd_flag, 0);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(out.vcmCode, 397);
    // 1000 is not an accepted header word. The call still returns 0 and raises the flag in the
    // state of the dual copy alone.
    b.pd_header(1000, 2);
    ASSERT_EQ(OruPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core), 0);
    EXPECT_EQ(state(b).bPDConfigInvalid, 1);
    EXPECT_EQ(b.lumo->pd.bPDConfigInvalid, 0);  // the single-camera variant's flag is not the dual copy's
    b.pd_header();
    b.state().pdLibInput.InvalidPhaseDifferenceUnit = 0;
    EXPECT_EQ(OruPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core), -1);
    OruPDAFClose(&b.core);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// A frame whose device read fails after an earlier frame handed a buffer over:
// the state still holds that buffer, so its windows are processed and the
// device's -1 is the result.
TEST(PdafGetPdBothVariants, FailedDeviceReadGoesOnWithTheBufferTheStateHolds)
{
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "OruPDAFGetPD" : "LumoPDAFGetPD");
        PdBench b;
        b.set_dual(dual);
        b.set_module("KLQ_IMX298_SUNNY");
        ASSERT_EQ(dual ? OruPDAFInit(&b.core) : LumoPDAFInit(&b.core), 0);
        PdafAfInput in = focus(100, 100, 200, 100);
        ASSERT_EQ(dual ? OruPDAFConfigurePD(&in, nullptr, &b.core) : LumoPDAFConfigurePD(&in, nullptr, &b.core), 0);
        for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
            b.pd_record(w, 100, 0);
        // 400 gives 2824 and locks window 2; -40 moves the code up by 10. The first frame
        // therefore gives 510 from 500, and the second has to give 610 from 600.
        b.pd_record(2, 400, -40);  // a confident inner window
        PdafAfOutput out{};
        PdafWindowResult res[PDAF_WINDOWS];
        int32_t sel = 77;
        auto get = [&] {
            return dual ? OruPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core)
                        : LumoPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core);
        };
        in.currentVcmCode = 500;
        ASSERT_EQ(get(), 0);
        ASSERT_EQ(sel, 2);
        const uint8_t *held = b.state().pdData;
        ASSERT_NE(held, nullptr);

        // Next frame: the device call fails and hands nothing over.
        b.give_pd = false;
        b.pd_rc = -1;
        in.currentVcmCode = 600;
        // Set back to a value the call cannot produce, so that the 2 expected below comes from the
        // failed frame and not from the one before it.
        sel = 77;
        EXPECT_EQ(get(), -1);
        EXPECT_EQ(b.state().pdData, held) << "the pointer the state held is what the device left";
        EXPECT_EQ(sel, 2) << "the windows of the held buffer are processed";
        EXPECT_EQ(res[2].vcm_pos, 600);
        EXPECT_EQ(out.vcmCode, 610);
        dual ? OruPDAFClose(&b.core) : LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// ---- configuration ------------------------------------------------------------------------------

class PdafConfigure : public ::testing::Test {
protected:
    PdBench b;
    // Left to the test instead of SetUp, because the variant has to be chosen first and one test
    // uses both in turn. dual_ then directs configure() to the matching copy.
    void init(bool dual)
    {
        if (dual) {
            b.set_dual(true);
            b.set_module("KLQ_IMX298_LITEON");
            ASSERT_EQ(OruPDAFInit(&b.core), 0);
        } else {
            ASSERT_EQ(LumoPDAFInit(&b.core), 0);
        }
        dual_ = dual;
    }
    int32_t configure(const PdafAfInput &in)
    {
        return dual_ ? OruPDAFConfigurePD(&in, nullptr, &b.core) : LumoPDAFConfigurePD(&in, nullptr, &b.core);
    }
    const PdafWindow &preview(int i) { return state(b).winPreview.win[i]; }
    void TearDown() override
    {
        // Each copy closes the state of its own variant's context.
        if (b.dual())
            OruPDAFClose(&b.core);
        else
            LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    bool dual_ = false;
};

// Window 0 is the rectangle at half size and window 1 the rectangle itself. Window 2 keeps the
// height and takes the preview's shape: 100 * 1920 / 1080 = 177. The next ones grow by 56 x 32
// each about the same centre, (200, 150): window 3 is 233 x 132 and starts at 200 - 116 = 84.
// Window 6 is half the preview, moved to 0 because the centre lies too near the corner, and window
// 7 is the whole preview.
TEST_F(PdafConfigure, WindowsGrowAroundTheFocusRectangle)
{
    init(false);
    ASSERT_EQ(configure(focus(100, 100, 200, 100)), 0);
    expect_window(preview(0), 150, 125, 100, 50);
    expect_window(preview(1), 100, 100, 200, 100);
    expect_window(preview(2), 112, 100, 177, 100);
    expect_window(preview(3), 84, 84, 233, 132);
    expect_window(preview(5), 28, 52, 345, 196);
    expect_window(preview(6), 0, 0, 960, 540);
    expect_window(preview(7), 0, 0, 1920, 1080);
    // Raw at twice the preview; the plain read-out keeps raw addresses.
    expect_window(state(b).winRaw.win[0], 300, 250, 200, 100);
    expect_window(state(b).winAllPixel.win[0], 300, 250, 200, 100);
    EXPECT_EQ(state(b).areaMode, AREA_MODE_FLEXIBLE);
    EXPECT_EQ(b.area_calls, 1);
    EXPECT_EQ(b.area_mode, 2);
    EXPECT_EQ(b.area_count, 8);
    for (auto &a : b.areas)
        EXPECT_EQ(a.area_enable, 1);
    // Area ends are inclusive: 300 + 200 - 1 = 499 across and 250 + 100 - 1 = 349 down. Window 7
    // ends at 1920 * 2 - 1 = 3839.
    EXPECT_EQ(b.areas[0].xsta, 300);
    EXPECT_EQ(b.areas[0].xend, 499);
    EXPECT_EQ(b.areas[0].yend, 349);
    EXPECT_EQ(b.areas[7].xend, 3839);
}

// Without the half-size window the list moves up by one place and gains a further growing window:
// number 5 is 177 + 4 * 56 = 401 wide and 100 + 4 * 32 = 228 high.
TEST_F(PdafConfigure, DualCopyStartsWithTheRectangle)
{
    init(true);
    ASSERT_EQ(configure(focus(100, 100, 200, 100)), 0);
    expect_window(preview(0), 100, 100, 200, 100);
    expect_window(preview(1), 112, 100, 177, 100);
    expect_window(preview(5), 0, 36, 401, 228);
}

TEST_F(PdafConfigure, DefaultLayoutsWithoutFocusRectangle)
{
    init(false);
    // A width of 0 alone makes the rectangle count as absent; its height of 100 and, further down,
    // its position at 5, 5 are ignored. The windows are then centred on the preview: 108 is a
    // tenth of 1080, and 960 - 54 = 906.
    ASSERT_EQ(configure(focus(0, 0, 0, 100)), 0);
    expect_window(preview(0), 906, 486, 108, 108);
    expect_window(preview(2), 768, 432, 384, 216);
    expect_window(preview(3), 660, 373, 600, 335);
    expect_window(preview(7), 0, 0, 1920, 1080);
    ASSERT_EQ(configure(focus(5, 5, 0, 0, 1280, 720)), 0);
    // The shares depend on the preview size. At 1280 x 720 the square is 216, three tenths of the
    // height, and at 2304 x 1296 it is 243, three sixteenths.
    expect_window(preview(0), 532, 252, 216, 216);
    expect_window(preview(1), 560, 315, 160, 90);
    expect_window(preview(2), 480, 270, 320, 180);
    ASSERT_EQ(configure(focus(0, 0, 0, 0, 2304, 1296)), 0);
    expect_window(preview(0), 1152 - 121, 648 - 121, 243, 243);
    expect_window(preview(1), 1152 - 216, 648 - 121, 432, 243);
    // The single-camera tables must go before the bench changes variant, because TearDown closes
    // just the variant in use at the end.
    LumoPDAFClose(&b.core);
    init(true);
    ASSERT_EQ(configure(focus(0, 0, 0, 0)), 0);
    expect_window(preview(0), 852, 432, 216, 216);
    expect_window(preview(1), 768, 432, 384, 216);
    expect_window(preview(2), 720, 406, 480, 268);
}

// Windows near the preview's edges are moved inside it, never made smaller: a
// window as wide or as high as the preview sits at 0 with its size.
TEST_F(PdafConfigure, WindowsNearTheEdgeAreMovedNotCut)
{
    init(false);
    // The centre is at x 1850, so a window 177 wide would end beyond 1920. It is moved to 1920 -
    // 177 - 1 = 1742, which leaves the last preview column unused.
    ASSERT_EQ(configure(focus(1800, 500, 100, 100)), 0);
    expect_window(preview(2), 1742, 500, 177, 100);  // last column 1918
    ASSERT_EQ(configure(focus(1800, 100, 200, 100)), 0);
    expect_window(preview(0), 1819, 125, 100, 50);
    // The focus rectangle itself is not moved, although it reaches to 2000; only the windows
    // derived from it are.
    expect_window(preview(1), 1800, 100, 200, 100);
    // A focus rectangle almost as high as the preview: the growing windows
    // keep their sizes, the last two wider and higher than the preview.
    ASSERT_EQ(configure(focus(800, 0, 100, 1000)), 0);
    // A width of 1000 * 1920 / 1080 = 1777 about a centre at 850 would start at -38, and is held
    // at 0.
    expect_window(preview(2), 0, 0, 1777, 1000);
    expect_window(preview(3), 0, 0, 1833, 1032);
    expect_window(preview(4), 0, 0, 1889, 1064);
    expect_window(preview(5), 0, 0, 1945, 1096);
    expect_window(preview(7), 0, 0, 1920, 1080);
    // A rectangle beyond the preview is still the focus rectangle.
    ASSERT_EQ(configure(focus(5000, 100, 200, 100)), 0);
    expect_window(preview(0), 1819, 125, 100, 50);
    expect_window(preview(1), 5000, 100, 200, 100);
    // A negative left (arriving as a large number) places the window at 0,
    // its size kept; the 16-bit fields never wrap.
    ASSERT_EQ(configure(focus(static_cast<uint32_t>(-50), 100, 200, 100)), 0);
    expect_window(preview(1), 0, 100, 200, 100);
    expect_window(preview(0), 0, 125, 100, 50);
    // 70000 does not fit in the 16-bit field. It is held at 0xFFFF, where plain truncation would
    // give 4464, a position that looks valid.
    ASSERT_EQ(configure(focus(70000, 100, 200, 100)), 0);
    expect_window(preview(1), 0xFFFF, 100, 200, 100);
}

// Sensor mode and read-out description are fetched before a request is sent, so if either fails,
// no area goes out. After a failing sensor mode the earlier windows are still in the state, and a
// later get-PD works with windows the device really has. A failing raw conversion does not hold
// the request back; it just shows in the result.
TEST_F(PdafConfigure, FailingDeviceKeepsThePreviousWindowsAndSendsNothing)
{
    init(false);
    ASSERT_EQ(configure(focus(100, 100, 200, 100)), 0);
    b.sensor_mode_rc = -1;
    EXPECT_NE(configure(focus(600, 600, 200, 100)), 0);
    expect_window(preview(1), 100, 100, 200, 100);
    EXPECT_EQ(b.area_calls, 1);
    b.sensor_mode_rc = 0;
    b.coord_rc = -1;
    EXPECT_NE(configure(focus(600, 600, 200, 100)), 0);
    EXPECT_EQ(b.area_calls, 1);
    // A failing raw conversion is reported but the request still goes out.
    b.coord_rc = 0;
    b.yuv_rc = -1;
    EXPECT_EQ(configure(focus(600, 600, 200, 100)), -1);
    EXPECT_EQ(b.area_calls, 2);
}

// A preview of no width or height is laid out like any other: the windows
// follow the focus rectangle and the preview's size, and the request goes out
// (the growing windows' sizes, divided by a height of 0, are held at the top
// of their range, then at the preview).
TEST_F(PdafConfigure, APreviewOfNoWidthOrHeightIsLaidOutAsItComes)
{
    // The four calls below make four requests: neither a zero width, a zero height, nor both
    // together with no focus rectangle stops the configuration.
    init(false);
    ASSERT_EQ(configure(focus(100, 100, 200, 100, 1920, 0)), 0);
    EXPECT_EQ(b.area_calls, 1);
    expect_window(preview(1), 100, 100, 200, 100);
    expect_window(preview(7), 0, 0, 1920, 0);
    ASSERT_EQ(configure(focus(100, 100, 200, 100, 0, 1080)), 0);
    EXPECT_EQ(b.area_calls, 2);
    expect_window(preview(1), 100, 100, 200, 100);
    expect_window(preview(7), 0, 0, 0, 1080);
    ASSERT_EQ(configure(focus(100, 100, 200, 100, 0, 0)), 0);
    ASSERT_EQ(configure(focus(0, 0, 0, 0, 0, 0)), 0);
    EXPECT_EQ(b.area_calls, 4);
    expect_window(preview(7), 0, 0, 0, 0);
}

TEST_F(PdafConfigure, ReadOutDescriptionIsPrintedOnlyAtDebugLevel)
{
    init(false);
    core_fakes::set_log_mask(LOG_LEVEL_E | LOG_LEVEL_I);
    ASSERT_EQ(configure(focus(100, 100, 200, 100)), 0);
    EXPECT_EQ(core_fakes::count_lines("PDAFPrintfUseInfo"), 0);
    core_fakes::set_log_mask(0xffffffffu);
    // A value other than the default 1 shows that the printed text comes from the description the
    // device has just given.
    b.coord.binning_type_v = 2;
    ASSERT_EQ(configure(focus(100, 100, 200, 100)), 0);
    EXPECT_EQ(core_fakes::count_lines("----PDAFPrintfUseInfo() start----"), 1);
    EXPECT_EQ(core_fakes::count_lines("> img_orientation_h     = 0\n"), 1);
    EXPECT_EQ(core_fakes::count_lines("> binning_type_v        = 2\n"), 1);
    EXPECT_EQ(core_fakes::count_lines("> dig_crop_image_height = 0\n"), 1);
}

// ---- the PD factory test ------------------------------------------------------------------------

class PdafMmi : public ::testing::TestWithParam<bool> {
protected:
    PdBench b;
    // Both variants go through the same tests; the parameter picks the copy. The dual one needs a
    // known module name before init, or it would find no geometry and fail.
    void SetUp() override
    {
        if (dual()) {
            b.set_dual(true);
            b.set_module("KLQ_IMX298_SUNNY");
            ASSERT_EQ(OruPDAFInit(&b.core), 0);
        } else {
            ASSERT_EQ(LumoPDAFInit(&b.core), 0);
        }
    }
    void TearDown() override
    {
        // Each copy closes the state of its own variant's context.
        if (b.dual())
            OruPDAFClose(&b.core);
        else
            LumoPDAFClose(&b.core);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    bool dual() const { return GetParam(); }
    int set(const af_rect_t *r, int32_t n)
    {
        return dual() ? oru_mmi_pd_set_focus_rect(&b.core, r, n) : lumo_mmi_pd_set_focus_rect(&b.core, r, n);
    }
    int get(const af_rect_t *r, int32_t n, int32_t cur, int32_t *codes)
    {
        return dual() ? oru_mmi_pd_get_vcm_code(&b.core, r, n, cur, codes)
                      : lumo_mmi_pd_get_vcm_code(&b.core, r, n, cur, codes);
    }
};

// On the 1920 x 1080 preview, which the raw image covers at twice the scale: rectangle 1 starts at
// raw x 1600 and ends at raw y 2 * (400 + 200) - 1 = 1199.
const af_rect_t three[3] = {{100, 100, 200, 100}, {800, 400, 300, 200}, {1500, 800, 200, 200}};

// The count may be 1 to 8, and neither the rectangles nor the code array may be null. The two
// counters at the end show that refused calls do not reach the device, which includes a set call
// that could not get the preview size.
TEST_P(PdafMmi, RefusesBadArguments)
{
    int32_t codes[9];
    EXPECT_EQ(set(three, 0), -1);
    EXPECT_EQ(set(three, 9), -1);
    EXPECT_EQ(set(nullptr, 3), -1);
    EXPECT_EQ(get(three, 0, 300, codes), -1);
    EXPECT_EQ(get(three, 9, 300, codes), -1);
    EXPECT_EQ(get(three, 3, 300, nullptr), -1);
    EXPECT_EQ(get(nullptr, 3, 300, codes), -1);
    b.preview_rc = -1;
    EXPECT_EQ(set(three, 3), -1);
    EXPECT_EQ(b.area_calls, 0);
    EXPECT_EQ(b.pd_reads, 0);
}

// A preview size of 0 is read like any other: the station's windows are
// configured as they come (the configuration does not use the preview size).
TEST_P(PdafMmi, APreviewSizeOfZeroIsConfiguredAsItComes)
{
    b.preview_h = 0;
    ASSERT_EQ(set(three, 3), 0);
    EXPECT_EQ(b.area_calls, 1);
    EXPECT_EQ(b.area_count, 3);
    EXPECT_EQ(b.areas[1].xsta, 1600);
    EXPECT_EQ(b.preview_width(), 1920u);
}

// Each of the n windows gives its own code and none is chosen over the others. A window below the
// OK limit still delivers: level 100 gives 706, and its phase difference of 40 takes 10 codes off
// 300. It is the one window logged with flag 0.
TEST_P(PdafMmi, ThreeWindowsGiveTheirCodes)
{
    ASSERT_EQ(set(three, 3), 0);
    EXPECT_EQ(b.area_calls, 1);
    EXPECT_EQ(b.area_count, 3);
    // Areas beyond the count have to be switched off explicitly, since the device's list holds
    // eight entries.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(b.areas[i].area_enable, i < 3 ? 1 : 0) << i;
    EXPECT_EQ(b.areas[1].xsta, 1600);
    EXPECT_EQ(b.areas[1].yend, 1199);
    EXPECT_EQ(b.preview_width(), 1920u);

    b.pd_record(0, 200, -4);  // defocus -16384: one code up
    b.pd_record(1, 100, 40);  // below the OK limit, still a code
    b.pd_record(2, 300, 0);
    int32_t codes[3] = {-1, -1, -1};
    ASSERT_EQ(get(three, 3, 300, codes), 0);
    EXPECT_EQ(codes[0], 301);
    EXPECT_EQ(codes[1], 290);
    EXPECT_EQ(codes[2], 300);
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIGetPD() confFlag = 0"), 1);
}

// Eight is the largest count accepted, so here no entry is left over to be switched off.
TEST_P(PdafMmi, EightWindowsLeaveNoneDisabled)
{
    af_rect_t eight[8];
    for (int i = 0; i < 8; i++)
        eight[i] = af_rect_t{100 + 200 * i, 100, 100, 100};
    ASSERT_EQ(set(eight, 8), 0);
    EXPECT_EQ(b.area_count, 8);
}

// The station's windows are configured as they come: one reaching out of
// the preview keeps its size, a negative position is held at 0.
TEST_P(PdafMmi, WindowsOutsideThePreviewKeepTheirSize)
{
    // Holding the start at 0 must not eat into the size: 200 wide becomes 400 in raw and ends at
    // 399. The second rectangle runs past the preview and is still sent whole, up to 2 * (1800 +
    // 300) - 1 = 4199.
    const af_rect_t shifted[2] = {{-40, -20, 200, 100}, {1800, 1000, 300, 300}};
    ASSERT_EQ(set(shifted, 2), 0);
    EXPECT_EQ(b.areas[0].xsta, 0);
    EXPECT_EQ(b.areas[0].xend, 399);
    EXPECT_EQ(b.areas[0].yend, 199);
    EXPECT_EQ(b.areas[1].xsta, 3600);
    EXPECT_EQ(b.areas[1].xend, 4199);
    EXPECT_EQ(b.areas[1].yend, 2599);
    // A window wholly outside the preview, or of no width or height, is still
    // one of the n windows: every one is configured.
    const struct {
        const char *what;
        af_rect_t rect;
    } empty[] = {
        {"right of the preview", {1920, 100, 50, 50}},
        {"below the preview", {100, 5000, 50, 50}},
        {"left of the preview", {-300, 100, 50, 50}},
        {"no width", {100, 100, 0, 50}},
        {"no height", {100, 100, 50, 0}},
    };
    for (const auto &e : empty) {
        // Taken before the call, because the bench counts requests over the whole loop. Dropping a
        // window would shift the codes of the ones after it, hence the check that the count stays
        // 2.
        const int calls = b.area_calls;
        const af_rect_t two[2] = {{100, 100, 50, 50}, e.rect};
        EXPECT_EQ(set(two, 2), 0) << e.what;
        EXPECT_EQ(b.area_calls, calls + 1) << e.what;
        EXPECT_EQ(b.area_count, 2) << e.what;
        EXPECT_EQ(b.areas[1].area_enable, 1) << e.what;
        EXPECT_EQ(b.areas[2].area_enable, 0) << e.what;
    }
    EXPECT_EQ(core_fakes::count_lines("input args error"), 0);
}

// The three failures, no buffer, a failing raw conversion and a window without width, all give -2.
// The codes are handed out together at the end: in the third case window 1 is at fault, yet the
// code of window 0 stays unwritten as well.
TEST_P(PdafMmi, ReadingFailuresLeaveTheCodesUnwritten)
{
    ASSERT_EQ(set(three, 3), 0);
    int32_t codes[3] = {-1, -1, -1};
    b.give_pd = false;
    EXPECT_EQ(get(three, 3, 300, codes), -2);
    b.give_pd = true;
    b.raw_rc = -1;
    EXPECT_EQ(get(three, 3, 300, codes), -2);
    b.raw_rc = 0;
    // Set directly in the state. The buffer and the conversion are back in order by then, so just
    // the width can cause the failure.
    b.state().winAllPixel.win[1].width = 0;
    EXPECT_EQ(get(three, 3, 300, codes), -2);
    EXPECT_EQ(core_fakes::count_lines("focus width is zero"), dual() ? 1 : 0);
    EXPECT_EQ(codes[0], -1);
    EXPECT_EQ(codes[2], -1);
}

// A failed device read keeps the buffer the state held: the factory reading
// goes on through its records, and the device's failure still leaves every
// code unwritten.
TEST_P(PdafMmi, FailedDeviceReadGoesOnWithTheBufferTheStateHolds)
{
    ASSERT_EQ(set(three, 3), 0);
    b.pd_record(0, 200, -4);
    int32_t codes[3] = {-1, -1, -1};
    ASSERT_EQ(get(three, 3, 300, codes), 0);
    const uint8_t *held = b.state().pdData;
    ASSERT_NE(held, nullptr);
    b.give_pd = false;
    b.pd_rc = -1;
    // The record changes behind the held pointer. A phase difference of 4 in the state therefore
    // proves that the buffer was read again, and not that the first reading was still there.
    b.pd_record(0, 200, 4);
    codes[0] = -1;
    EXPECT_EQ(get(three, 3, 300, codes), -2);
    EXPECT_EQ(b.state().pdData, held);
    EXPECT_EQ(b.state().PhaseDifferenceArray[0][0], 4) << "the held buffer's records are read";
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIGetPD() areaModeHeader"), 2);
    EXPECT_EQ(codes[0], -1);
}

// The factory reading logs the buffer's headers and reads its records
// whatever they say.
TEST_P(PdafMmi, ReadingDoesNotTestTheHeaders)
{
    ASSERT_EQ(set(three, 3), 0);
    b.pd_record(0, 200, -4);
    b.pd_record(1, 300, 0);
    b.pd_record(2, 300, 0);
    // PDAFGetPD would treat each of these headers as invalid. Here the records decide alone, so
    // the codes stay 301 and 300 in each round.
    const struct {
        int16_t flag;
        uint8_t mode;
    } headers[] = {{77, 9}, {1020, 0}, {0, 2}, {-4, 255}};
    for (const auto &hd : headers) {
        b.pd_header(hd.flag, hd.mode);
        int32_t codes[3] = {-1, -1, -1};
        EXPECT_EQ(get(three, 3, 300, codes), 0) << hd.flag << "/" << int(hd.mode);
        EXPECT_EQ(codes[0], 301) << hd.flag;
        EXPECT_EQ(codes[1], 300) << hd.flag;
    }
    // The flag header is shown as read: the halfword sign-extended, then
    // shifted right by 2.
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIGetPD() flexibleAreaFlagHeader = ffffffff"), 1);
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIGetPD() areaModeHeader = ffffffff"), 1);
}

TEST_P(PdafMmi, MissingSlopeTableStopsTheConfiguration)
{
    // Closing releases the slope table, which the configuration prints before it sends anything.
    // The missing table therefore gives -2 with no request made. TearDown closes the same state a
    // second time, which has to be harmless.
    if (dual())
        OruPDAFClose(&b.core);
    else
        LumoPDAFClose(&b.core);
    EXPECT_EQ(set(three, 3), -2);
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIPrintDCC() p_cpy_SlopeData is NULL"), 1);
    EXPECT_EQ(b.area_calls, 0);
}

TEST_P(PdafMmi, DccIsPrintedSixteenValuesALine)
{
    ASSERT_EQ(set(three, 1), 0);
    std::string text;
    // Ordinary log lines start with a bracket and are left out. The table is printed in pieces
    // without such a prefix, so the remaining text is joined before it is compared.
    for (const auto &l : core_fakes::lines())
        if (l.find("[") != 0)
            text += l;
    const std::string row = "\n 4096  4096  4096  4096  4096  4096  4096  4096  4096  4096  4096  4096  4096  4096  "
                            "4096  4096 ";
    std::string expected = "PDAFMMIPrintDCC() start print DCC";
    // 192 slopes at 16 in a line make 12 rows, each opened by its line break and not closed by
    // one.
    for (int i = 0; i < 12; i++)
        expected += row;
    expected += "\nPDAFMMIPrintDCC() end print DCC\n";
    EXPECT_EQ(text, expected);
}

// The glue's steps are written once for both variants; each line still
// carries the name of the variant's operation it belongs to (and a window
// line of the flexible layout that of the layout routine).
TEST_P(PdafMmi, EachLineCarriesTheNameOfTheVariantsOperation)
{
    const std::string v = dual() ? "Oru" : "Lumo", lower = dual() ? "oru" : "lumo";
    // Counts the lines that carry both the operation's name, as "<name,", and the text. The comma
    // keeps a name from matching a longer one that begins the same way.
    auto lines_with = [](const std::string &func, const std::string &text) {
        int n = 0;
        for (const std::string &l : core_fakes::lines())
            if (l.find("<" + func + ",") != std::string::npos && l.find(text) != std::string::npos)
                n++;
        return n;
    };
    // Each operation runs once after the init in SetUp, which is what lets the table expect
    // exactly one line for each entry. The configuration after the factory reading sends eight
    // windows again, so the line of window 7 comes from it.
    ASSERT_EQ(set(three, 3), 0);
    for (int w = 0; w < 3; w++)
        b.pd_record(w, 200, -4);
    int32_t codes[3] = {};
    ASSERT_EQ(get(three, 3, 300, codes), 0);
    PdafAfInput in;
    memset(&in, 0, sizeof in);
    in.rectStartX = 100;
    in.rectStartY = 100;
    in.rectWidth = 200;
    in.rectHeight = 100;
    in.previewImageWidth = 1920;
    in.previewImageHeight = 1080;
    in.currentVcmCode = 300;
    ASSERT_EQ(dual() ? OruPDAFConfigurePD(&in, nullptr, &b.core) : LumoPDAFConfigurePD(&in, nullptr, &b.core), 0);
    PdafAfOutput out{};
    PdafWindowResult res[8] = {};
    int32_t sel = 0;
    (void)(dual() ? OruPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core)
                  : LumoPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core));
    const struct {
        std::string func, text;
    } expected[] = {
        {v + "PDAFInit", "PDAFInit() version = "},
        {lower + "_mmi_pd_set_focus_rect", "mmi_pd_set_focus_rect(): rect2: ["},
        {v + "PDAFMMIConfigurePD", "PDAFMMIConfigurePD() returned 0"},
        {lower + "_mmi_pd_get_vcm_code", "mmi_pd_get_vcm_code -"},
        {v + "PDAFMMIGetPD", "PDAFMMIGetPD() returned 0"},
        {v + "PDAFConfigurePD", "PDAFConfigurePD() area_mode = 2"},
        {"PDAFGenFlexResSettings", "PDAFGenFlexResSettings() window0["},
        {"PDAFGenFlexResSettings", "window 7, preview rect["},
        {v + "PDAFGetPD", "----PDAFGetPD()----"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(lines_with(e.func, e.text), 1) << e.func << ": " << e.text;
    // The shared steps must log under the name passed in by the variant. A line with one of these
    // prefixes would mean a helper had printed its own name.
    for (const char *helper : {"<pdaf_", "<focus_layout,", "<convert_windows,", "<fixed_"})
        EXPECT_EQ(core_fakes::count_lines(helper), 0) << helper;
}

// The parameter is the answer to dual(); the generator turns it into a readable suffix for the
// test names.
INSTANTIATE_TEST_SUITE_P(BothVariants, PdafMmi, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Oru" : "Lumo"; });

}  // namespace
