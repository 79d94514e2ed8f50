// The stream router: the pipeline control's use-case sequence as a golden
// register trace, unit allocation across calls, refused descriptors, GO and
// the block reset.
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/sr.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/sr.h"

namespace {

// An image stream as the pipeline control builds it for 10-bit raw data.
sr_stream_desc_t image_stream(uint32_t csi, uint32_t fifo, uint16_t w, uint16_t h)
{
    sr_stream_desc_t s = {};
    s.stream_type = SR_STREAM_IMAGE;
    s.csi_idx = csi;
    s.fifo_index = fifo;
    s.channel = 0;
    s.data_type = 0x2b;
    s.vc = 0;
    s.out_stage = 5;
    s.mainout = SR_OUT_NONE;
    s.scheme = 2;
    s.rf_ctrl = 31;
    s.width = w;
    s.height = h;
    s.dpcm = 2;
    s.interleave = 2;
    s.side_mode = 4;
    s.rightout = SR_OUT_NONE;
    s.post_en = 1;
    s.post_param0 = 6;
    s.post_param1 = 6;
    return s;
}

// The phase-detection stream: type 1, channel 1, data type 0x36, 772 x 1.
sr_stream_desc_t pd_stream(uint32_t csi, uint32_t fifo)
{
    sr_stream_desc_t s = image_stream(csi, fifo, 772, 1);
    s.stream_type = SR_STREAM_NON_IMAGE;
    s.channel = 1;
    s.data_type = 0x36;
    s.out_stage = 0;
    s.post_en = 0;
    return s;
}

int init_one(sr_stream_desc_t *s)
{
    return sr_dev.ops->do_init(1, &s);
}

class StreamRouter : public DriversBoot {
protected:
    void SetUp() override
    {
        DriversBoot::SetUp();
        ASSERT_TRUE(in_task([] { ASSERT_EQ(0, sr_dev.ops->deinit()); }));
        clear_trace();
    }
};

}  // namespace

// Camera 0 on router input 1 behind receiver 0: reset, deinit, the
// phase-detection stream, the image stream, then the frame's go bits.
TEST_F(StreamRouter, UseCaseSequenceOfCameraZeroGivesTheGoldenTrace)
{
    sim_isp_reg_poke(SIM_ISP_SR_BASE + 0x98, 0x12);   // a crossbar the reset puts back
    static sr_stream_desc_t pd, img;
    pd = pd_stream(0, 1);
    img = image_stream(0, 1, 4000, 3000);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, sr_dev.ops->reset());
        EXPECT_EQ(0x24u, sr_reg(0x98));
        EXPECT_EQ(0, sr_dev.ops->deinit());
        EXPECT_EQ(0, init_one(&pd));
        EXPECT_EQ(0, init_one(&img));
        EXPECT_EQ(0, sr_dev.ops->go(0x70));
    }));
    EXPECT_EQ(SR_OUT_DMA_CH_1, pd.mainout);
    EXPECT_EQ(SR_OUT_PIPE_1, img.mainout);
    EXPECT_EQ(SR_OUT_NONE, img.rightout);
    const std::vector<std::string> expect = {
        // reset
        "W ISP_ISPSS_CTRL+0x060 = 0x00000040", "W ISP_ISPSS_CTRL+0x060 = 0x00000000",
        // deinit
        "W ISP_STREAM_ROUTER+0x010 = 0x00000000", "W ISP_STREAM_ROUTER+0x014 = 0x00000000",
        "W ISP_STREAM_ROUTER+0x018 = 0x00000000", "W ISP_STREAM_ROUTER+0x01c = 0x00000000",
        "W ISP_STREAM_ROUTER+0x07c = 0x00000000", "W ISP_STREAM_ROUTER+0x080 = 0x00000000",
        "W ISP_STREAM_ROUTER+0x084 = 0x00000000", "W ISP_STREAM_ROUTER+0x088 = 0x00000000",
        "W ISP_STREAM_ROUTER+0x098 = 0x00000024", "W ISP_STREAM_ROUTER+0x09c = 0x00000000",
        "W ISP_STREAM_ROUTER+0x100 = 0xff80003f", "W ISP_STREAM_ROUTER+0x08c = 0x00000000",
        // phase detection: receiver 0 swapped onto input 1
        "R ISP_STREAM_ROUTER+0x098 -> 0x00000024", "W ISP_STREAM_ROUTER+0x098 = 0x00000021",
        "R ISP_STREAM_ROUTER+0x09c -> 0x00000000", "W ISP_STREAM_ROUTER+0x09c = 0x00008008",
        "R ISP_ISPSS_CTRL+0x090 -> 0x00000000", "W ISP_ISPSS_CTRL+0x090 = 0x000000c0",
        // pressure level 4, threshold 2, enable
        "R ISP_STREAM_ROUTER+0x010 -> 0x00000000", "W ISP_STREAM_ROUTER+0x010 = 0x00000400",
        "R ISP_STREAM_ROUTER+0x014 -> 0x00000000", "W ISP_STREAM_ROUTER+0x014 = 0x00000200",
        "R ISP_STREAM_ROUTER+0x010 -> 0x00000400", "W ISP_STREAM_ROUTER+0x010 = 0x80000400",
        // filter byte 1 of input 1, IDR output 7 from source 5
        "R ISP_STREAM_ROUTER+0x004 -> 0x00000000", "W ISP_STREAM_ROUTER+0x004 = 0x00003600",
        "R ISP_STREAM_ROUTER+0x01c -> 0x00000000", "W ISP_STREAM_ROUTER+0x01c = 0x15000000",
        // reformatter 7: 772 x 1, scheme 2
        "W ISP_STREAM_ROUTER+0x058 = 0x83034000", "W ISP_STREAM_ROUTER+0x05c = 0x0000001f",
        "R ISP_STREAM_ROUTER+0x100 -> 0xff80003f", "W ISP_STREAM_ROUTER+0x100 = 0xff80003f",
        // image: the crossbar already right
        "R ISP_STREAM_ROUTER+0x098 -> 0x00000021", "W ISP_STREAM_ROUTER+0x098 = 0x00000021",
        "R ISP_STREAM_ROUTER+0x09c -> 0x00008008", "W ISP_STREAM_ROUTER+0x09c = 0x00008008",
        "R ISP_ISPSS_CTRL+0x090 -> 0x000000c0", "W ISP_ISPSS_CTRL+0x090 = 0x000000c0",
        "R ISP_STREAM_ROUTER+0x010 -> 0x80000400", "W ISP_STREAM_ROUTER+0x010 = 0x80000400",
        "R ISP_STREAM_ROUTER+0x014 -> 0x00000200", "W ISP_STREAM_ROUTER+0x014 = 0x00000200",
        "R ISP_STREAM_ROUTER+0x010 -> 0x80000400", "W ISP_STREAM_ROUTER+0x010 = 0x80000400",
        "R ISP_STREAM_ROUTER+0x004 -> 0x00003600", "W ISP_STREAM_ROUTER+0x004 = 0x0000362b",
        // IDR output 0 from source 4
        "R ISP_STREAM_ROUTER+0x018 -> 0x00000000", "W ISP_STREAM_ROUTER+0x018 = 0x00000014",
        // reformatter 0: 4000 x 3000, scheme 2, extra word 0
        "W ISP_STREAM_ROUTER+0x020 = 0x8f9f4bb7", "W ISP_STREAM_ROUTER+0x024 = 0x0000001f",
        "R ISP_STREAM_ROUTER+0x060 -> 0x00000000", "W ISP_STREAM_ROUTER+0x060 = 0x00000000",
        // post unit A takes IDR output 0, front-end pipe 1 takes post unit A
        "R ISP_STREAM_ROUTER+0x088 -> 0x00000000", "W ISP_STREAM_ROUTER+0x088 = 0x00000010",
        "R ISP_STREAM_ROUTER+0x074 -> 0x00000000", "W ISP_STREAM_ROUTER+0x074 = 0x00000006",
        "R ISP_STREAM_ROUTER+0x07c -> 0x00000000", "W ISP_STREAM_ROUTER+0x07c = 0x00000019",
        "R ISP_STREAM_ROUTER+0x100 -> 0xff80003f", "W ISP_STREAM_ROUTER+0x100 = 0xff80003f",
        // go bits of camera 0 on input 1
        "W ISP_STREAM_ROUTER+0x00c = 0x00000070",
    };
    EXPECT_EQ(expect, trace());
}

TEST_F(StreamRouter, UnitsAreTakenInOrderUntilNoneIsLeft)
{
    static sr_stream_desc_t s[3];
    static int ret[3];
    for (auto &d : s)
        d = image_stream(1, 1, 1920, 1080);
    ASSERT_TRUE(in_task([] {
        for (int i = 0; i < 3; i++)
            ret[i] = init_one(&s[i]);
    }));
    EXPECT_EQ(0, ret[0]);
    EXPECT_EQ(0, ret[1]);
    EXPECT_EQ(-1, ret[2]);
    EXPECT_EQ(SR_OUT_PIPE_1, s[0].mainout);
    EXPECT_EQ(SR_OUT_PIPE_2, s[1].mainout);
    // IDR outputs 0, 1, 2 from source 4 (input 1, channel 0).
    EXPECT_EQ(0x141414u, sr_reg(0x18));
    // Post unit A fed by IDR output 0, B by IDR output 1; pipes from the two post units.
    EXPECT_EQ(0x1110u, sr_reg(0x88));
    EXPECT_EQ(0x1a19u, sr_reg(0x7c));
    EXPECT_EQ(0x00060006u, sr_reg(0x74));
    std::string log = log_text();
    // A missing post unit has no line of its own: the device's line tells.
    EXPECT_EQ(std::string::npos, log.find("[E/PELVAR_SR]"));
    EXPECT_NE(std::string::npos, log.find("[sr_dev_do_init]: sr_init fail!!"));
}

TEST_F(StreamRouter, NonImageStreamsTakeTheHighestIdrOutputsAndTheDmaChannels)
{
    static sr_stream_desc_t a, b;
    a = pd_stream(0, 1);
    b = pd_stream(0, 1);
    b.channel = 2;
    b.data_type = 0x35;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, init_one(&a));
        EXPECT_EQ(0, init_one(&b));
    }));
    EXPECT_EQ(6u, a.mainout);
    EXPECT_EQ(5u, b.mainout);
    EXPECT_EQ(0x15160000u, sr_reg(0x1c));
    EXPECT_EQ(0x00353600u, sr_reg(0x04));
}

// Eight IDR outputs in all; an image stream leaving after a processing
// stage may only use the first four, and one leaving at stage 0 any of the
// eight: IDR output 5 keeps mainout 5 with no path of its own, 6 and 7 are
// the two non-image DMA channels.
TEST_F(StreamRouter, IdrOutputsRunOutPerStreamKind)
{
    static std::vector<int> ret;
    static std::vector<uint32_t> mainout;
    ret.clear();
    mainout.clear();
    ASSERT_TRUE(in_task([] {
        auto raw_image = [] {
            sr_stream_desc_t s = image_stream(1, 1, 64, 8);
            s.out_stage = 0;
            return s;
        };
        for (int i = 0; i < 4; i++) {
            sr_stream_desc_t s = raw_image();   // IDR 0..3; three raw outputs only
            ret.push_back(init_one(&s));
        }
        sr_stream_desc_t staged = image_stream(1, 1, 64, 8);   // 0..3 taken
        ret.push_back(init_one(&staged));
        sr_stream_desc_t at4 = raw_image();   // IDR 4, no raw output left
        ret.push_back(init_one(&at4));
        for (int i = 0; i < 3; i++) {
            sr_stream_desc_t s = raw_image();   // IDR 5, then 6 and 7 (the DMA channels)
            ret.push_back(init_one(&s));
            mainout.push_back(s.mainout);
        }
        sr_stream_desc_t pd = pd_stream(1, 1);   // none left
        ret.push_back(init_one(&pd));
        mainout.push_back(pd.mainout);
    }));
    const std::vector<int> expect = {0, 0, 0, -1, -1, -1, 0, 0, 0, -1};
    EXPECT_EQ(expect, ret);
    EXPECT_EQ((std::vector<uint32_t>{5u, 5u, 6u, SR_OUT_NONE}), mainout);
    EXPECT_EQ(0x14141414u, sr_reg(0x18));
    EXPECT_EQ(0x14141414u, sr_reg(0x1c));
    // The staged image stream (0..3 taken) and the last one.
    EXPECT_EQ(2u, count_of(log_text(), "[sr_init]: find idr out fail!!"));
}

// A descriptor is checked where it is programmed: a bad second stream fails
// the call after the first has its filter, IDR output and reformatter, and
// what was taken stays taken until the next deinit. The checks come in the
// order the block is programmed: receiver, filter, IDR output, reformatter.
TEST_F(StreamRouter, BadDescriptorsFailAtTheirStepAndKeepWhatWasTaken)
{
    struct Case {
        const char *what;
        void (*spoil)(sr_stream_desc_t *);
        const char *log;
        bool bad_has_idr;   // the bad stream got as far as an IDR output
    };
    static const Case cases[] = {
        {"odd width", [](sr_stream_desc_t *s) { s->width = 4001; }, "width 4001 out of range", true},
        {"wide", [](sr_stream_desc_t *s) { s->width = 8194; }, "width 8194 out of range", true},
        {"zero width", [](sr_stream_desc_t *s) { s->width = 0; }, "width 0 out of range", true},
        {"zero height", [](sr_stream_desc_t *s) { s->height = 0; }, "height 0 out of range", true},
        {"tall", [](sr_stream_desc_t *s) { s->height = 8193; }, "height 8193 out of range", true},
        {"rf_ctrl", [](sr_stream_desc_t *s) { s->rf_ctrl = 0x40; }, "[sr_set_reformater]:invalid params!!", true},
        {"rf_extra", [](sr_stream_desc_t *s) { s->rf_extra = 0x2000; }, "[sr_set_reformater]:invalid params!!",
         true},
        // The receiver and filter steps fail without a line of their own.
        {"input", [](sr_stream_desc_t *s) { s->fifo_index = 3; }, nullptr, false},
        {"channel", [](sr_stream_desc_t *s) { s->channel = 4; }, nullptr, false},
        {"receiver", [](sr_stream_desc_t *s) { s->csi_idx = 3; }, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static sr_stream_desc_t good, bad;
        good = image_stream(0, 1, 4000, 3000);
        bad = image_stream(0, 1, 4000, 3000);
        c.spoil(&bad);
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(0, sr_dev.ops->deinit());
            sr_stream_desc_t *both[2] = {&good, &bad};
            EXPECT_EQ(-1, sr_init(both, 2));
        }));
        if (c.log != nullptr)
            EXPECT_NE(std::string::npos, log_text().find(c.log)) << log_text();
        else
            EXPECT_EQ(std::string::npos, log_text().find("[E/PELVAR_SR]")) << log_text();
        // The first stream is programmed up to its IDR output, and has no path.
        EXPECT_EQ(0u, good.mainout);
        EXPECT_EQ(0x8f9f4bb7u, sr_reg(0x20));
        EXPECT_EQ(c.bad_has_idr ? 0x1414u : 0x14u, sr_reg(0x18));
        EXPECT_EQ(0u, sr_reg(0x7c));
        ASSERT_TRUE(in_task([] {
            sr_stream_desc_t ok = image_stream(0, 1, 4000, 3000);
            EXPECT_EQ(0, init_one(&ok));   // the refused call's IDR outputs stay taken
            EXPECT_EQ(SR_OUT_PIPE_1, ok.mainout);
        }));
        EXPECT_EQ(c.bad_has_idr ? 0x141414u : 0x1414u, sr_reg(0x18));
    }
    ASSERT_TRUE(in_task([] {
        sr_stream_desc_t ok = image_stream(0, 1, 4000, 3000);
        clear_trace();
        EXPECT_EQ(-1, sr_init(nullptr, 1));
        sr_stream_desc_t *one[1] = {&ok};
        EXPECT_EQ(-1, sr_init(one, 0));
    }));
    EXPECT_TRUE(trace().empty());
    EXPECT_NE(std::string::npos, log_text().find("input params invalid num_of_streams = 0!!"));
}

TEST_F(StreamRouter, GoTakesTwelveBitsOnly)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, sr_dev.ops->go(0xfff));
        EXPECT_EQ(-1, sr_dev.ops->go(0x1000));
        EXPECT_EQ(-1, sr_enable_next_frame(0xffffffffu));
    }));
    EXPECT_EQ((std::vector<std::string>{"W ISP_STREAM_ROUTER+0x00c = 0x00000fff"}), trace());
    EXPECT_NE(std::string::npos, log_text().find("[sr_dev_go]: sr_dev_go fail!!"));
}

TEST_F(StreamRouter, ReceiverCrossbarSwapsAndDeinitFreesEverything)
{
    static sr_stream_desc_t s;
    s = image_stream(2, 0, 640, 480);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, init_one(&s));
        EXPECT_EQ(0x06u, sr_reg(0x98));
        // Input 0 in use: control bits 12-22 hold 150.
        EXPECT_EQ(0xff80003fu | (150u << 12), sr_reg(0x100));
        EXPECT_EQ(0u, sr_reg(0x9c));
        EXPECT_EQ(0, sr_dev.ops->deinit());
        EXPECT_EQ(0x24u, sr_reg(0x98));
        EXPECT_EQ(0xff80003fu, sr_reg(0x100));
        s = image_stream(2, 0, 640, 480);
        EXPECT_EQ(0, init_one(&s));
        EXPECT_EQ(SR_OUT_PIPE_1, s.mainout);
        EXPECT_EQ(0x10u, sr_reg(0x18));   // IDR output 0 again, from source 0
    }));
}

TEST_F(StreamRouter, ProcessingUnitsSideOutputSensorRawAndPixelFragments)
{
    static sr_stream_desc_t s;
    s = image_stream(1, 1, 2000, 1001);
    s.dpcm = 1;
    s.side_mode = 2;           // even line value: 1000
    s.left_right = 1;
    s.overlap = 128;
    s.left_size = 872;
    s.sensor_raw = 1;
    s.sensor_raw_out = 2;
    s.pixfrag_convert = 1;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, init_one(&s)); }));
    // IDR 0 -> raw 2 (sensor raw) and DPCM A (7); DPCM A -> side unit (6);
    // side unit -> raw 4; DPCM A -> splitter (5); halves -> post A, B -> pipes 0, 1.
    EXPECT_EQ(4u, s.side_out);
    EXPECT_EQ(SR_OUT_PIPE_1, s.mainout);
    EXPECT_EQ(SR_OUT_PIPE_2, s.rightout);
    EXPECT_EQ(0x00101a19u, sr_reg(0x7c));   // pipes from post A and B, raw 2 from IDR 0
    EXPECT_EQ(0x101d1d18u, sr_reg(0x80));   // raw 4 from the side unit; 5, 6 from DPCM A; 7 from IDR 0
    EXPECT_EQ(0x00001716u, sr_reg(0x88));   // post A and B from the splitter's halves
    EXPECT_EQ(0x00008000u, sr_reg(0x78));
    EXPECT_EQ(0x000203e8u, sr_reg(0x64));
    EXPECT_EQ(0x00400000u | (872u >> 1), sr_reg(0x70));
    EXPECT_EQ(0x00060006u, sr_reg(0x74));
    EXPECT_EQ((1u << 4) | (1u << 3), sr_reg(0x8c));   // pixel fragments on pipes 0 and 1
}

TEST_F(StreamRouter, ASensorRawOutputInUseIsOnlyWarnedAbout)
{
    // Two streams ask for raw output 2: the second gets the warning and the
    // rest of its path all the same.
    static sr_stream_desc_t s[2];
    static int ret[2];
    for (auto &d : s) {
        d = image_stream(1, 1, 1920, 1080);
        d.sensor_raw = 1;
        d.sensor_raw_out = 2;
    }
    ASSERT_TRUE(in_task([] {
        for (int i = 0; i < 2; i++)
            ret[i] = init_one(&s[i]);
    }));
    EXPECT_EQ(0, ret[0]);
    EXPECT_EQ(0, ret[1]);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[W/PELVAR_SR] <sr_set_sensor_raw,"));
    EXPECT_NE(std::string::npos, log.find("> the vpr output 2 is used."));
    EXPECT_EQ(1u, count_of(log, "the vpr output"));
}

// The sensor raw copy goes to whichever output the descriptor names, the
// pipe outputs too; output 15 is the last byte of the crossbar, and past it
// the crossbar's own line is all that happens.
TEST_F(StreamRouter, SensorRawTakesAnyOutputOfTheRouter)
{
    static sr_stream_desc_t s, far;
    s = image_stream(1, 1, 1920, 1080);
    s.sensor_raw = 1;
    s.sensor_raw_out = SR_OUT_PIPE_1;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, init_one(&s)); }));
    EXPECT_EQ(0x10u, sr_reg(0x7c) & 0xffu);   // pipe output 0 from IDR 0
    EXPECT_EQ(SR_OUT_PIPE_2, s.mainout);      // the image takes the other pipe
    EXPECT_EQ(0u, sr_reg(0x8c));

    struct Case {
        uint32_t out;
        uint32_t reg88;       // output select of outputs 12-15
        bool defaut_case;     // the crossbar's "entering defaut case" line
    };
    static const Case cases[] = {
        {15, 0x10001110u, false},   // byte 3 from IDR 0; post units A and B as ever
        {16, 0x00001110u, false},
        {0xffffffffu, 0x00001110u, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        static uint32_t out;
        out = c.out;
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(0, sr_dev.ops->deinit());
            far = image_stream(1, 1, 1920, 1080);
            far.sensor_raw = 1;
            far.sensor_raw_out = out;
            EXPECT_EQ(0, init_one(&far));
            sr_stream_desc_t again = image_stream(1, 1, 1920, 1080);
            EXPECT_EQ(0, init_one(&again));   // the second post unit and pipe
        }));
        EXPECT_EQ(SR_OUT_PIPE_1, far.mainout);
        EXPECT_EQ(c.reg88, sr_reg(0x88));
        const std::string log = log_text();
        EXPECT_EQ(c.out > 15 ? 1u : 0u, count_of(log, "[sr_set_vpr_out]: entering defaut case!!")) << log;
        EXPECT_EQ(0u, count_of(log, "[W/PELVAR_SR]")) << log;
    }
}

// A stream that finds the side unit taken, no raw output for the side unit,
// or no output at the end of its path fails without a line of the router's
// own: the device's line tells.
TEST_F(StreamRouter, PathFailuresAtTheSideUnitAndTheOutputsLogNothingOfTheirOwn)
{
    struct Case {
        const char *what;
        std::vector<sr_stream_desc_t> (*streams)();
    };
    static const Case cases[] = {
        {"side unit taken",
         [] {
             sr_stream_desc_t s = image_stream(1, 1, 64, 8);
             s.side_mode = 0;
             s.post_en = 0;
             return std::vector<sr_stream_desc_t>{s, s};
         }},
        {"no raw output for the side unit",
         [] {
             sr_stream_desc_t raw = image_stream(1, 1, 64, 8);
             raw.out_stage = 0;
             sr_stream_desc_t side = image_stream(1, 1, 64, 8);
             side.side_mode = 2;
             return std::vector<sr_stream_desc_t>{raw, raw, raw, side};
         }},
        {"no pipe output",
         [] {
             sr_stream_desc_t s = image_stream(1, 1, 64, 8);
             s.post_en = 0;
             return std::vector<sr_stream_desc_t>{s, s, s};
         }},
        {"no raw output for the right half",
         [] {
             sr_stream_desc_t raw = image_stream(1, 1, 64, 8);
             raw.out_stage = 0;
             sr_stream_desc_t split = image_stream(1, 1, 64, 8);
             split.out_stage = 3;
             split.left_right = 1;
             split.left_size = 32;
             return std::vector<sr_stream_desc_t>{raw, raw, split};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::vector<sr_stream_desc_t> streams;
        static std::vector<int> ret;
        streams = c.streams();
        ret.clear();
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(0, sr_dev.ops->deinit());
            for (sr_stream_desc_t &s : streams)
                ret.push_back(init_one(&s));
        }));
        std::vector<int> expect(streams.size(), 0);
        expect.back() = -1;
        EXPECT_EQ(expect, ret);
        const std::string log = log_text();
        EXPECT_EQ(0u, count_of(log, "[E/PELVAR_SR]")) << log;
        EXPECT_EQ(1u, count_of(log, "[sr_dev_do_init]: sr_init fail!!")) << log;
    }
}

TEST_F(StreamRouter, DoConfigInitialisesStreamsThenGoesAndClearsTheTable)
{
    static sr_stream_desc_t s;
    static sr_table_t t;
    static sr_stream_desc_t *list[2];
    s = image_stream(1, 1, 1280, 720);
    list[0] = nullptr;
    list[1] = &s;
    t = {.num_of_streams = 2, .streams = list, .go_bit = 0x10};
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, sr_dev.ops->do_config(nullptr, &t));
        EXPECT_EQ(-1, sr_dev.ops->do_config(&sr_dev, nullptr));
        EXPECT_EQ(0, sr_dev.ops->do_config(&sr_dev, &t));
        EXPECT_EQ(0, t.num_of_streams);
        EXPECT_EQ(0, t.go_bit);
        t.go_bit = 0x1000;
        EXPECT_EQ(-1, sr_dev.ops->do_config(&sr_dev, &t));
        EXPECT_EQ(0x1000, t.go_bit);
    }));
    EXPECT_EQ(SR_OUT_PIPE_1, s.mainout);
    EXPECT_EQ(0x10u, sr_reg(0x0c));
    EXPECT_NE(std::string::npos, log_text().find("'sr_enable_next_frame(table->go_bit)' failed"));
}
