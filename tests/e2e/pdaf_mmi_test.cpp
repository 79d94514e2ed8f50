// Phase detection of the single-camera AF on a booted firmware: the imx298
// kit sends its PD block with every frame and the station's PDAF test drives
// the AF core's PD operations (set focus rectangle, get lens codes). The test
// focuses by contrast, then pushes the lens to two known codes; at each the
// PD read of the case's window must point at the code in focus.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/pdaf_fixture.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"
#include "sim/soc/pl011.h"

namespace {

constexpr uint32_t CMD_PDAF_PARAMS = 102, CMD_PDAF_TEST = 64, AF_MODE = 16;
// A PD reading is good within one fine step of the code in focus.
constexpr int32_t FINE_STEP = 16;

class PdafMmi : public PdafBoot {
protected:
    void SetUp() override
    {
        PdafBoot::SetUp();
        if (HasFatalFailure())
            return;
        acquire_kit(true);
    }

    // Streams n preview requests; the station answers the test's request
    // for its parameters. The lens codes the frames ended at.
    std::vector<int32_t> stream(uint32_t n)
    {
        std::vector<int32_t> lens;
        for (uint32_t i = 0; i < n; i++) {
            const Frame fr = frame();
            lens.push_back(fr.lens);
            const std::optional<ap_algo_md::Block> &md = fr.md;
            if (md && !params_.empty() && md->u32(AF_MD_MSG_VALID) == 1 && md->u32(AF_MD_MSG_CMD) == 7 &&
                md->u32(AF_MD_MSG_ACK) == AF_MSG_ACK_REQUEST) {
                std::vector<uint32_t> words(67, 0);
                words[0] = md->u32(AF_MD_MSG_ID);
                words[1] = 7;
                words[2] = AF_MSG_ACK_ANSWER;
                memcpy(&words[3], params_.data(), std::min<size_t>(params_.size(), 256));
                ext(CMD_PDAF_PARAMS, words);
            }
            if (md && md->u32(AF_MD_PDAF_VALID) == 1)
                result_ = int32_t(md->u32(AF_MD_PDAF_RESULT));
        }
        return lens;
    }

    std::vector<uint8_t> params_;
    int32_t result_ = -1;
};

// The codes the PD operations returned, in order, from the AF's log lines
// "succeed return codes[0]=N" written since `from`.
std::vector<int32_t> returned_codes(size_t from)
{
    std::vector<int32_t> codes;
    const std::string &log = sim_uart_output();
    const std::string key = "succeed return codes[0]=";
    for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1))
        codes.push_back(std::atoi(log.c_str() + at + key.size()));
    return codes;
}

}  // namespace

// One window a case (each case boots its own firmware): the station's test
// reads one PD window per run.
struct PdWindow {
    const char *name;
    int32_t rect[4];   // preview coordinates
};

void PrintTo(const PdWindow &w, std::ostream *os)
{
    *os << w.name;
}

class PdafMmiWindow : public PdafMmi, public ::testing::WithParamInterface<PdWindow> {};

TEST_P(PdafMmiWindow, PointsAtTheSubjectFromTwoKnownLensCodes)
{
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    s.contrast = 1.0;
    const int32_t target = sim_focus_code_for_distance(sensor->focus, 300.0);
    // The lens pushed to two fixed codes, one each side of the subject.
    const int32_t pushed[2] = {target - 75, target + 95};
    params_ = ap_tuning::pdaf_test_params(100, 32);
    auto put16 = [this](uint32_t off, int32_t v) {
        params_[off] = uint8_t(v);
        params_[off + 1] = uint8_t(uint32_t(v) >> 8);
    };
    for (uint32_t i = 1; i < 3; i++) {
        put16(10 * i, 1);   // a fixed code
        put16(10 * i + 2, pushed[i - 1]);
    }
    memcpy(&params_[64 + 4 * 16], GetParam().rect, sizeof GetParam().rect);   // the PD area
    const size_t log_from = sim_uart_output().size();
    stream(10);
    ext(AF_MODE, {1});
    ext(CMD_PDAF_TEST, {1});
    std::vector<int32_t> lens;
    for (uint32_t n = 0; n < 200 && result_ < 0; n += 10) {
        const std::vector<int32_t> more = stream(10);
        lens.insert(lens.end(), more.begin(), more.end());
    }
    std::string trace;
    for (size_t i = 0; i < lens.size(); i++)
        if (i == 0 || lens[i] != lens[i - 1])
            trace += std::to_string(lens[i]) + " ";
    SCOPED_TRACE("c* " + std::to_string(target) + ", lens: " + trace);
    for (const int32_t code : pushed)
        EXPECT_GE(std::count(lens.begin(), lens.end(), code), 3) << "lens not held at " << code;
    const std::vector<int32_t> codes = returned_codes(log_from);
    ASSERT_EQ(codes.size(), 2u) << "a PD read at each pushed code";
    for (const int32_t c : codes)
        EXPECT_LE(std::abs(c - target), FINE_STEP) << "PD gave " << c;
    EXPECT_EQ(result_, 0) << "every check passed";
    EXPECT_TRUE(checker.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, PdafMmiWindow,
                         ::testing::Values(PdWindow{"Centre", {860, 440, 200, 200}},
                                           PdWindow{"UpperLeft", {400, 300, 240, 160}},
                                           PdWindow{"LowerRight", {1300, 700, 200, 200}}),
                         [](const ::testing::TestParamInfo<PdWindow> &i) { return std::string(i.param.name); });
