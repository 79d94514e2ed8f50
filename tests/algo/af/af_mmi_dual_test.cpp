// The dual-camera factory tests (DCC, AFC) through the adapter: created by
// their enable command, fed their parameters by the application processor's
// answer, run frame by frame and reported.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_mmi.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_zelaf.h"
#include "platform/mem_manager.h"

namespace {

class DualMmi : public AfAdapterTest {
protected:
    // The next message the firmware carries out, taken off the send chain.
    af_msg_t *next_sent()
    {
        af_msg_t *m = nullptr;
        (void)af_get_pre_send_msg(&m);
        return m;
    }
    // Answers a sent message with the given payload.
    void answer(af_msg_t *m, const void *payload, uint32_t size)
    {
        af_msg_in_t in{};
        in.id = m->id;
        in.cmd = m->cmd;
        in.ack = AF_MSG_ACK_ANSWER;
        std::memcpy(in.payload, payload, size);
        const uint32_t id = m->id, cmd = m->cmd;
        put_msg(m);   // the carrier's reference
        in.id = id;
        in.cmd = cmd;
        ASSERT_EQ(af_receive_msg(&in), 0);
    }
    void enable(uint32_t cmd)
    {
        int32_t on[100] = {1};
        ASSERT_EQ(af_adapter_process_cmd(ctx, cmd, on), 0);
        ASSERT_NE(ctx->mmi_controller, nullptr);
        EXPECT_EQ(ctx->mmi_controller_on, 1);
        ctx->stream_on = 1;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(af_adapter_onframe(ctx), 0);
    }
    // Enables the test of `cmd` (101 DCC, 132 AFC) and answers its parameter
    // request with the default test points as `dcc` or `afc` changes them.
    template <class Dcc, class Afc>
    void start_with(uint32_t cmd, Dcc dcc, Afc afc)
    {
        enable(cmd);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr);
        if (cmd == 101) {
            dcc_param_t p[2];
            std::memcpy(p, DefaultDccParam, sizeof(p));
            dcc(p);
            answer(req, p, sizeof(p));
        } else {
            afc_param_t p[2];
            std::memcpy(p, DefaultAfcParam, sizeof(p));
            afc(p);
            answer(req, p, sizeof(p));
        }
    }
    // The next message sent within `n` frames, or NULL.
    af_msg_t *sent_within(int n)
    {
        af_msg_t *m = nullptr;
        for (int i = 0; i < n && m == nullptr; i++) {
            frames(1);
            m = next_sent();
        }
        return m;
    }
};

TEST_F(DualMmi, DccDepthOnlyRunPushesMeasuresAndReports)
{
    create(true);
    enable(101);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->cmd, 1u);
    EXPECT_EQ(req->length, 104u);
    frames(3);   // idle until the parameters arrive: nothing moves
    EXPECT_EQ(next_sent(), nullptr);

    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    p[0].afcValid = p[1].afcValid = 0;
    p[1].depthValid = 0;
    answer(req, p, sizeof(p));

    // Test 0: lens push (five frames), then the distance request.
    frames(5);
    af_msg_t *dist = next_sent();
    EXPECT_EQ(dist, nullptr);   // the push is still the active request
    frames(1);
    dist = next_sent();
    ASSERT_NE(dist, nullptr);
    EXPECT_EQ(dist->cmd, 2u);
    EXPECT_EQ(dist->length, 16u);
    int32_t rect[4];
    std::memcpy(rect, dist->payload, sizeof(rect));
    // Preview 1920 x 1080 (the world's preview environment): centre (1286, 669), 160 x 160.
    EXPECT_EQ(rect[0], static_cast<int32_t>(0.67f * 1920) - 80);
    EXPECT_EQ(rect[2], 160);
    frames(4);   // the fourth prepare sends the snapshot notification
    EXPECT_EQ(ctx->dc_mmi_result_valid, 1);
    EXPECT_EQ(ctx->dc_mmi_value, 1);
    const int32_t depth = 100;   // below the minimum of 132
    answer(dist, &depth, sizeof(depth));
    frames(2);   // the distance completes; the report goes out
    af_msg_t *rep = next_sent();
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->cmd, 4u);
    EXPECT_EQ(rep->length, 52u);
    int32_t first;
    std::memcpy(&first, rep->payload, 4);
    EXPECT_EQ(first, 100);
    const int32_t ack = 0;
    answer(rep, &ack, 4);
    ctx->dc_mmi_result_valid = 0;
    frames(1);
    EXPECT_EQ(ctx->dc_mmi_result_valid, 1);
    EXPECT_EQ(ctx->dc_mmi_result, 4);   // only test 0's depth is out of range
    // The step and the verdict log from the frame operations that run them.
    EXPECT_TRUE(af_fakes::logged_line("<dcc_mmi_beforeProcessFrame,", "dcc MMI ente into next step"));
    EXPECT_TRUE(af_fakes::logged_line("<dcc_mmi_afterProcessFrame,", "dcc_mmi_afterProcessFrame() DCC MMI result=4"));
    EXPECT_TRUE(af_fakes::logged_line("<dcc_mmi_afterProcessFrame,",
                                      "dcc_mmi_afterProcessFrame() focus_rect_af[0]=["));
    // The temperatures the board's sensors cannot give are plain failed calls
    // of the analysis step.
    EXPECT_TRUE(af_fakes::logged(
        "[E/DccMMIController] <dcc_analysis_param,"));
    EXPECT_TRUE(af_fakes::logged("> 'cis_dev_call(main_sensor, get_thermal_meter, &sensorTmp[0])' failed"));
}

TEST_F(DualMmi, AfcWithoutContrastStepsJudgesBothPointsOnTheirRecords)
{
    create(true);
    enable(132);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->cmd, 5u);
    EXPECT_EQ(req->length, 64u);
    afc_param_t p[2];
    std::memcpy(p, DefaultAfcParam, sizeof(p));
    p[0].afcValid = p[1].afcValid = 0;
    p[1].minVcm = -5000;   // test 1's bounds hold its negated predicted codes
    p[1].maxVcm = 5000;
    p[0].minVcm = p[0].maxVcm = 12345;   // test 0's do not
    answer(req, p, sizeof(p));
    frames(1);
    af_msg_t *rep = next_sent();
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->cmd, 6u);
    int32_t words[2];
    std::memcpy(words, rep->payload, sizeof(words));
    EXPECT_EQ(words[0], 0);     // test 0's afcValid
    EXPECT_EQ(words[1], 300);   // test 0's distance
    const int32_t ack = 0;
    answer(rep, &ack, 4);
    frames(1);
    EXPECT_EQ(ctx->mmi_result_valid, 1);
    // No contrast step ran, yet both points are judged on the zero codes their
    // records hold: test 0, whose bounds no code meets, fails.
    EXPECT_EQ(ctx->mmi_result, 1);
    EXPECT_TRUE(af_fakes::logged_line("<afc_mmi_beforeProcessFrame,", "AFC ente into next step"));
    EXPECT_TRUE(af_fakes::logged_line("<afc_mmi_afterProcessFrame,", "afc_mmi_afterProcessFrame() AFC MMI result=1"));
    EXPECT_TRUE(af_fakes::logged("[E/AfcMMIController] <afc_analysis_param,"));
    EXPECT_TRUE(af_fakes::logged("> 'cis_dev_call(aux_sensor, get_vcm_temperature, &vcmTmp[1])' failed"));
}

// Which code bits are judged, with bounds no code difference meets (so every
// judged point fails). AFC judges both points whatever ran, on the codes their
// records hold. DCC judges test 0 when it ran its contrast step and test 1
// when either point did: a measured test 1 out of tolerance is never reported
// as a pass because test 0 was off.
TEST_F(DualMmi, CodeBitsJudgedForEachTest)
{
    struct Case {
        uint32_t enable_cmd;
        int ran;                // the point with the contrast step (-1: none)
        int32_t mask;
    };
    const Case cases[] = {{101, 1, 2}, {101, 0, 3}, {101, -1, 0}, {132, 1, 3}, {132, 0, 3}, {132, -1, 3}};
    create(true);
    for (const Case &c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.enable_cmd) + ", point " + std::to_string(c.ran));
        int32_t off[100] = {0};
        ASSERT_EQ(af_adapter_process_cmd(ctx, c.enable_cmd, off), 0);
        enable(c.enable_cmd);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr);
        if (c.enable_cmd == 101) {
            dcc_param_t p[2];
            std::memcpy(p, DefaultDccParam, sizeof(p));
            for (int i = 0; i < 2; i++) {
                p[i].afcValid = i == c.ran;
                p[i].depthValid = 0;
                p[i].minVcm = p[i].maxVcm = 12345;   // no code difference meets it
            }
            answer(req, p, sizeof(p));
        } else {
            afc_param_t p[2];
            std::memcpy(p, DefaultAfcParam, sizeof(p));
            for (int i = 0; i < 2; i++) {
                p[i].afcValid = i == c.ran;
                p[i].minVcm = p[i].maxVcm = 12345;
            }
            answer(req, p, sizeof(p));
        }
        ctx->mmi_result_valid = ctx->dc_mmi_result_valid = 0;
        // The contrast step ends when the core reports its result, then the
        // report goes out and is acknowledged.
        frames(2);
        if (c.ran >= 0) {
            int32_t focused = AF_FOCUS_SUCCEED;
            ctx->mmi_controller->notifyAFResult(ctx->mmi_controller, &focused, 2);
        }
        af_msg_t *rep = nullptr;
        for (int i = 0; i < 20 && rep == nullptr; i++) {
            frames(1);
            rep = next_sent();
        }
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->cmd, c.enable_cmd == 101 ? 4u : 6u);
        const int32_t ack = 0;
        answer(rep, &ack, 4);
        frames(1);
        if (c.enable_cmd == 101) {
            EXPECT_EQ(ctx->dc_mmi_result_valid, 1);
            EXPECT_EQ(ctx->dc_mmi_result, c.mask);
        } else {
            EXPECT_EQ(ctx->mmi_result_valid, 1);
            EXPECT_EQ(ctx->mmi_result, c.mask);
        }
    }
}

// The temperatures of a contrast step travel in the test record's bytes and
// the report: a lens-actuator reading beyond what a signed byte holds is held
// at its end (200 is not reported as -56, -300 not as -44), in both tests.
TEST_F(DualMmi, ContrastStepTemperaturesBeyondAByteAreHeldAtItsEnds)
{
    struct Case {
        uint32_t enable_cmd;
        uint32_t temps_at;   // offset of test 0's four temperatures in the report
    };
    const Case cases[] = {{101, 40}, {132, 44}};
    create(true);
    w.main.temp_fail = w.aux.temp_fail = 0;
    w.main.thermal = 45;
    w.aux.thermal = -20;
    w.main.vcm_temp = 200;
    w.aux.vcm_temp = -300;
    for (const Case &c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.enable_cmd));
        start_with(
            c.enable_cmd, [](dcc_param_t *p) { p[1].afcValid = p[0].depthValid = p[1].depthValid = 0; },
            [](afc_param_t *p) { p[1].afcValid = 0; });
        frames(2);
        int32_t focused = AF_FOCUS_SUCCEED;
        ctx->mmi_controller->notifyAFResult(ctx->mmi_controller, &focused, 2);
        af_msg_t *rep = sent_within(20);
        ASSERT_NE(rep, nullptr);
        int8_t temps[4];
        std::memcpy(temps, rep->payload + c.temps_at, sizeof(temps));
        EXPECT_EQ(temps[0], 45);
        EXPECT_EQ(temps[1], -20);
        EXPECT_EQ(temps[2], 127);
        EXPECT_EQ(temps[3], -128);
        const int32_t ack = 0;
        answer(rep, &ack, 4);
        frames(1);
        int32_t off[100] = {0};
        ASSERT_EQ(af_adapter_process_cmd(ctx, c.enable_cmd, off), 0);
    }
}

// True when one line was printed at the given function with the given text.
bool logged_at(const std::string &func, const std::string &text)
{
    for (const std::string &l : core_fakes::lines())
        if (l.find("<" + func + ",") != std::string::npos && l.find(text) != std::string::npos)
            return true;
    return false;
}

// Each controller's lines come from its own routines, under its own tag: the
// parameter answer (config_controller), the analysis and the rectangles.
TEST_F(DualMmi, EachControllerLogsFromItsOwnRoutines)
{
    struct Case {
        uint32_t enable_cmd;
        const char *tag, *prefix, *size_line;
    };
    const Case cases[] = {
        {101, "[I/DccMMIController]", "dcc", "param size = 104"},
        {132, "[I/AfcMMIController]", "afc", "size = 64"},
    };
    create(true);
    for (const Case &c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.enable_cmd));
        enable(c.enable_cmd);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr);
        if (c.enable_cmd == 101)
            answer(req, DefaultDccParam, sizeof(dcc_param_t) * 2);
        else
            answer(req, DefaultAfcParam, sizeof(afc_param_t) * 2);
        const std::string p = c.prefix;
        EXPECT_TRUE(logged_at("config_controller", std::string(c.tag) + " <config_controller,"));
        EXPECT_TRUE(logged_at("config_controller", c.size_line));
        EXPECT_TRUE(logged_at(p + "_analysis_param", p + "_analysis_param() sensorTmp[0 0] vcmTmp[0 0]"));
        EXPECT_TRUE(logged_at(p + "_analysis_param", p + "_analysis_param() distance=300 respond vcm["));
        // 0.67 x 1920 and 0.35 x 1080 in single precision, truncated.
        EXPECT_TRUE(logged_at(p + "_get_focus_area", "[ZEL_AF_ALGO_v0.0.1_I] enter DCVD_" + p +
                                                         "_get_focus_area(), w=160, h=160, centerX=1286, centerY=378 "
                                                         "rect_w=160 rect_h=160 preview_w=1920 preview_h=1080"));
    }
}

// Without an aux camera neither controller derives its test records (no
// calibration is read: they keep their zeros), yet the chain is loaded and
// the report goes out.
TEST_F(DualMmi, WithoutAnAuxCameraTheRecordsAreNotDerivedButTheTestRuns)
{
    struct Case {
        uint32_t enable_cmd;
        const char *prefix;
        uint32_t trans_at;   // offset of test 0's predicted main code in the report
    };
    const Case cases[] = {{101, "dcc", 24}, {132, "afc", 28}};
    create(false);
    for (const Case &c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.enable_cmd));
        start_with(
            c.enable_cmd, [](dcc_param_t *p) { p[0].afcValid = p[1].afcValid = p[0].depthValid = p[1].depthValid = 0; },
            [](afc_param_t *p) { p[0].afcValid = p[1].afcValid = 0; });
        const std::string f = std::string(c.prefix) + "_analysis_param";
        EXPECT_TRUE(logged_at(f, "[ZEL_AF_ALGO_v0.0.1_I] " + f + "() aux NULL"));
        EXPECT_FALSE(logged_at(f, "sensorTmp["));
        af_msg_t *rep = sent_within(1);
        ASSERT_NE(rep, nullptr);
        int32_t trans = -1;
        std::memcpy(&trans, rep->payload + c.trans_at, sizeof(trans));
        EXPECT_EQ(trans, 0);
        const int32_t ack = 0;
        answer(rep, &ack, 4);
        int32_t off[100] = {0};
        ASSERT_EQ(af_adapter_process_cmd(ctx, c.enable_cmd, off), 0);
    }
}

// The DCC parameter fetch as a request: one question, and its answer takes
// the test points into the controller without loading a chain.
TEST_F(DualMmi, ParameterFetchRequestTakesTheTestPointsOnItsAnswer)
{
    create(true);
    enable(101);
    af_msg_t *own = next_sent();   // the controller's own question stays unanswered
    ASSERT_NE(own, nullptr);
    mmi_request_t slot{};
    ASSERT_EQ(construct_dcc_paraget_request(&slot), 0);
    auto *head = static_cast<mmi_request_head_t *>(slot.context);
    head->mmi_context = ctx->mmi_controller->context;
    head->af_context = ctx;
    head->af_result = MMI_AF_RESULT_NONE;

    slot.prepare(&slot);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->cmd, 1u);
    EXPECT_EQ(req->length, 104u);
    slot.handle(&slot);
    EXPECT_EQ(slot.check(&slot), 0);
    slot.prepare(&slot);
    EXPECT_EQ(next_sent(), nullptr);   // asked once

    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    p[0].distance = 400;
    answer(req, p, sizeof(p));
    EXPECT_EQ(slot.check(&slot), 1);
    EXPECT_TRUE(af_fakes::logged("dcc_analysis_param() distance=400 respond vcm["));
    frames(3);   // no chain was loaded: nothing is asked or moved
    EXPECT_EQ(next_sent(), nullptr);

    // A slot that already has a context is refused.
    EXPECT_EQ(construct_dcc_paraget_request(&slot), -1);
    EXPECT_TRUE(af_fakes::logged("[E/DCCGETPARA] <construct_dcc_paraget_request,"));
    memory_free(slot.context);
    put_msg(own);
}

TEST_F(DualMmi, ANewConfigurationDropsTheAnswersOfTheOldChain)
{
    create(true);
    enable(101);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    p[0].afcValid = p[1].afcValid = 0;
    p[1].depthValid = 0;
    answer(req, p, sizeof(p));
    frames(6);   // the push, then the distance request goes out
    af_msg_t *dist = next_sent();
    ASSERT_NE(dist, nullptr);
    ASSERT_EQ(dist->cmd, 2u);
    // Reconfigured while the distance is measured: the old chain's contexts go.
    ASSERT_EQ(ctx->mmi_controller->config(ctx->mmi_controller, p), 0);
    const int32_t depth = 100;
    answer(dist, &depth, sizeof(depth));
    EXPECT_FALSE(af_fakes::logged("dis_calcuon_result() result="));
}

// The parameter answer rebuilds the chain too: a request of the running chain
// ends there, and the new chain starts from its first request (the lens push)
// instead of resuming at the slot the old one had reached.
TEST_F(DualMmi, AParameterAnswerMidChainStartsTheNewChainFromItsFirstRequest)
{
    create(true);
    enable(101);
    af_msg_t *req = next_sent();   // the controller's own question, answered late
    ASSERT_NE(req, nullptr);
    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    p[0].afcValid = p[1].afcValid = 0;
    p[1].depthValid = 0;
    ASSERT_EQ(ctx->mmi_controller->config(ctx->mmi_controller, p), 0);
    frames(6);   // the push, then the distance request goes out
    af_msg_t *dist = next_sent();
    ASSERT_NE(dist, nullptr);
    ASSERT_EQ(dist->cmd, 2u);
    w.main.moves.clear();
    answer(req, p, sizeof(p));
    frames(1);
    EXPECT_EQ(next_sent(), nullptr);   // no distance request yet: the push runs first
    EXPECT_EQ(w.main.moves.size(), 1u);
    const int32_t depth = 100;
    answer(dist, &depth, sizeof(depth));   // the old chain's answer reaches nothing
    EXPECT_FALSE(af_fakes::logged("dis_calcuon_result() result="));
}

// A DCC test given new parameters while its first contrast step still waits
// restarts from that step, which gets its own 200 frames.
TEST_F(DualMmi, ARestartedTestsContrastStepGetsItsFullWait)
{
    create(true);
    enable(101);
    mmi_controller_t *c = ctx->mmi_controller;
    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    p[0].depthValid = p[1].depthValid = 0;
    p[1].afcValid = 0;
    ASSERT_EQ(c->config(c, p), 0);
    frames(150);
    ASSERT_FALSE(af_fakes::logged("Contrast AF")) << "the first contrast step ended by itself";
    ASSERT_EQ(c->config(c, p), 0);   // the same test points again
    int n = 0;
    while (!af_fakes::logged("Contrast AF") && n < 400) {
        n++;
        frames(1);
    }
    EXPECT_TRUE(af_fakes::logged("Contrast AF FAILED"));
    EXPECT_EQ(n, MMI_CONTRAST_WAIT_LIMIT) << "the restarted contrast step gave up after " << n << " frames";
}

// A rectangle centre the application processor gives far outside the
// preview: the centre is held at what 32 bits hold (a NaN counts as 0) and
// the rectangle clipped at 0 as usual, in both controllers.
TEST_F(DualMmi, FocusRectangleCentreFarOutsideThePreviewIsHeldAndClipped)
{
    struct Case {
        uint32_t enable_cmd;
        float fraction;
        int32_t left;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {101, -1e10f, 0}, {101, 1e10f, INT32_MAX - 80}, {101, nan, 0}, {101, -2.0f, 0},
        {132, -1e10f, 0}, {132, 1e10f, INT32_MAX - 80}, {132, nan, 0}, {132, -2.0f, 0},
    };
    create(true);
    for (const Case &c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.enable_cmd) + ", fraction " + std::to_string(c.fraction));
        enable(c.enable_cmd);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr);
        if (c.enable_cmd == 101) {
            dcc_param_t p[2];
            std::memcpy(p, DefaultDccParam, sizeof(p));
            p[0].m1 = p[0].n1 = c.fraction;
            answer(req, p, sizeof(p));
        } else {
            afc_param_t p[2];
            std::memcpy(p, DefaultAfcParam, sizeof(p));
            p[0].m = p[0].n = c.fraction;
            answer(req, p, sizeof(p));
        }
        frames(1);   // test 0's contrast step hands its rectangle to the adapter
        EXPECT_EQ(ctx->focus_rect[0], c.left);
        EXPECT_EQ(ctx->focus_rect[1], c.left);
        EXPECT_EQ(ctx->focus_rect[2], 160);
        int32_t off[100] = {0};
        ASSERT_EQ(af_adapter_process_cmd(ctx, c.enable_cmd, off), 0);
    }
}

TEST_F(DualMmi, AnswerAfterTheControllerIsGoneReachesNothing)
{
    create(true);
    enable(101);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    // Disabled and re-enabled: the first controller is destroyed with its
    // parameter request still waiting.
    int32_t off[100] = {0};
    ASSERT_EQ(af_adapter_process_cmd(ctx, 101, off), 0);
    int32_t on[100] = {2};
    ASSERT_EQ(af_adapter_process_cmd(ctx, 101, on), 0);
    dcc_param_t p[2];
    std::memcpy(p, DefaultDccParam, sizeof(p));
    answer(req, p, sizeof(p));   // must not write into the freed context
    EXPECT_FALSE(af_fakes::logged("param size = 104"));
    af_msg_t *second = next_sent();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->cmd, 1u);
    put_msg(second);
}

}  // namespace

namespace {

// The PDAF test's parameter reply, laid out as the application processor sends it.
struct PdafReply {
    uint8_t b[208] = {};
    PdafReply()
    {
        const int16_t rules[3][5] = {{0, 0, 0, 0, 0}, {3, 300, 20, -65, 50}, {3, 850, -20, -150, -110}};
        std::memcpy(b, rules, sizeof(rules));
        const int16_t checks[8][2] = {{1, 4096}, {0, 4096}, {0, 4096}, {0, 4096},
                                      {1, 4096}, {0, 4096}, {0, 4096}, {0, 4096}};
        std::memcpy(b + 30, checks, sizeof(checks));
        const int32_t rect[4] = {630, 450, 180, 180};
        std::memcpy(b + 64, rect, sizeof(rect));
        std::memcpy(b + 64 + 4 * 16, rect, sizeof(rect));
        const int16_t shifts[3][2] = {{0, 0}, {10, 10}, {-20, -20}};
        std::memcpy(b + 192, shifts, sizeof(shifts));
        b[204] = 1;
    }
};

// One PDAF test cycle on a module with the given AF OTP codes; the two push
// codes the lens was sent to.
class PdafCycle : public DualMmi {
protected:
    void run(int32_t infinity, int32_t macro, const PdafReply &reply = PdafReply())
    {
        create();
        w.main.otp.start = infinity;
        w.main.otp.end = macro;
        w.main.inf = infinity;
        w.main.mac = macro;
        enable(64);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->cmd, 7u);
        EXPECT_EQ(req->length, 208u);
        answer(req, reply.b, sizeof(reply.b));
        EXPECT_TRUE(af_fakes::logged("afOtp status=0 infinity =" + std::to_string(infinity) +
                                     ", macro=" + std::to_string(macro)));
        int n = 0;
        while (ctx->pdaf_mmi_result_valid == 0 && n < 600) {
            frames(1);
            n++;
        }
        ASSERT_EQ(ctx->pdaf_mmi_result_valid, 1);
        EXPECT_TRUE(af_fakes::logged_line("<pdaf_mmi_afterProcessFrame,", "PDAF mMMIOutCome[0] ="));
        EXPECT_TRUE(af_fakes::logged_line("<pdaf_mmi_afterProcessFrame,", "PDAF VCM push code"));
        EXPECT_TRUE(af_fakes::logged_line("<pdaf_mmi_beforeProcessFrame,", "PDAF MMI ente into next step"));
    }
};

TEST_F(PdafCycle, OneCycleComputesThePushCodesAndReports)
{
    run(125, 800);
    // 50 x 675 / 200 + 125 and -110 x 675 / 200 + 800.
    EXPECT_TRUE(af_fakes::logged("Set Vcm leftCode = 293"));
    EXPECT_TRUE(af_fakes::logged("Set Vcm leftCode = 429"));
}

// The second cycle's rectangles are the first ones shifted: a rectangle the
// application processor puts at the top of 32 bits is held there, never
// wrapped to a negative position.
TEST_F(PdafCycle, ShiftedRectanglesAreHeldAtTheLimit)
{
    PdafReply reply;
    reply.b[204] = 2;                       // two cycles
    const int16_t failing[2] = {1, -1};     // check 0 fails whatever the codes
    std::memcpy(reply.b + 30, failing, sizeof(failing));
    const int32_t far = INT32_MAX - 5;
    std::memcpy(reply.b + 64, &far, sizeof(far));
    run(125, 800, reply);
    EXPECT_TRUE(af_fakes::logged("PDAF mMMIOutCome[1] ="));
    EXPECT_EQ(ctx->focus_rect[0], INT32_MAX);   // shifted by 10
    EXPECT_EQ(ctx->focus_rect[1], 460);
}

// Without an AF core both phase-detection calls fail: each is logged as the
// plain failed-call line, without the version field, and the cycle still ends
// with its report.
TEST_F(PdafCycle, FailedPhaseDetectionCallsLogThePlainFailedLine)
{
    create();
    enable(64);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    PdafReply reply;
    answer(req, reply.b, sizeof(reply.b));
    zel_afcore_t *const core = ctx->zelaf->mAfcore;
    ctx->zelaf->mAfcore = nullptr;
    for (int n = 0; ctx->pdaf_mmi_result_valid == 0 && n < 600; n++)
        frames(1);
    ctx->zelaf->mAfcore = core;
    ASSERT_EQ(ctx->pdaf_mmi_result_valid, 1);
    EXPECT_TRUE(af_fakes::logged_line("[E/PdAFMMIPdAF] <mmi_pdaf_handle,",
                                      "> 'zel_mmi_pd_set_focus_rect(af, focusArea, focusTime)' failed"));
    EXPECT_TRUE(af_fakes::logged_line(
        "[E/PdAFMMIPdAF] <mmi_pdaf_check,",
        "> 'zel_mmi_pd_get_vcm_code(af, focusArea, focusTime, curCode, returnedCode)' failed"));
}

// The PDAF test's parameter answer comes from config_controller, as in its
// DCC and AFC twins: an answer without payload is logged under that name.
TEST_F(PdafCycle, AnAnswerWithoutPayloadIsLoggedByConfigController)
{
    create();
    enable(64);
    af_msg_t *req = next_sent();
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(req->cmd, 7u);
    ASSERT_NE(req->callback, nullptr);
    req->callback(req->callback_ctx, nullptr);
    EXPECT_TRUE(af_fakes::logged_line("[E/PDAFMMIController] <config_controller,",
                                      "exit config_controller(), null mmi_context or null result"));
    put_msg(req);
}

// A module whose infinity code lies above its macro code: a code below the
// infinity code is raised to it, so both pushes (50 x -400 / 200 + 600 = 500
// and -110 x -400 / 200 + 200 = 420) go to 600.
TEST_F(PdafCycle, InvertedOtpCodesRaiseBothPushesToTheInfinityCode)
{
    run(600, 200);
    EXPECT_TRUE(af_fakes::logged("Set Vcm leftCode = 600"));
    EXPECT_FALSE(af_fakes::logged("Set Vcm leftCode = 500"));
    EXPECT_FALSE(af_fakes::logged("Set Vcm leftCode = 420"));
}

// Created while every AF message is taken (conversations the application
// processor has not answered hold them): each controller still asks for its
// parameters, once, as soon as a message is free, and the answer starts it.
TEST_F(DualMmi, AControllerCreatedWithoutAFreeMessageAsksOnceOneIsFree)
{
    struct Case {
        int32_t type;
        uint32_t cmd, length;
        const char *tag;
    };
    const Case cases[] = {{0, 7u, 208u, "PDAFMMIController"}, {1, 1u, 104u, "DccMMIController"},
                          {2, 5u, 64u, "AfcMMIController"}};
    create(true);
    ctx->stream_on = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        core_fakes::lines().clear();
        std::vector<af_msg_t *> held;
        af_msg_t *m = nullptr;
        while (get_idle_msg(&m) == 0)
            held.push_back(m);
        mmi_controller_t *mc = nullptr;
        ASSERT_EQ(create_controller(&mc, ctx, c.type), 0);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(next_sent(), nullptr);
        EXPECT_TRUE(af_fakes::logged_line(std::string("[E/") + c.tag + "]", "get_idle_msg fail"));
        mc->onFrame(mc);   // still none free
        EXPECT_EQ(next_sent(), nullptr);
        for (af_msg_t *h : held)
            put_msg(h);
        mc->onFrame(mc);
        af_msg_t *req = next_sent();
        ASSERT_NE(req, nullptr) << "no parameter request once messages were free";
        EXPECT_EQ(req->cmd, c.cmd);
        EXPECT_EQ(req->length, c.length);
        for (int i = 0; i < 3; i++)
            mc->onFrame(mc);
        EXPECT_EQ(next_sent(), nullptr) << "asked more than once";
        std::vector<uint8_t> params(c.length, 0);
        if (c.type == 1)
            std::memcpy(params.data(), DefaultDccParam, sizeof(DefaultDccParam));
        else if (c.type == 2)
            std::memcpy(params.data(), DefaultAfcParam, sizeof(DefaultAfcParam));
        else
            std::memcpy(params.data(), PdafReply().b, c.length);
        answer(req, params.data(), c.length);
        EXPECT_FALSE(af_fakes::logged("ente into next step"));
        mc->onFrame(mc);
        EXPECT_TRUE(af_fakes::logged("ente into next step")) << "the answer did not start the test";
        EXPECT_EQ(mc->destroy(mc), 0);
    }
}

}  // namespace
