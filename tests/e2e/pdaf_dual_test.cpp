// Phase detection of the dual-camera AF on a booted firmware: the IMX286 dual
// module with PD AF turned on in its tuning. The module's driver takes no PD
// areas and holds no defocus calibration, so the dataflow arms no PD channel
// for it, and the dual PD glue knows no geometry for the module's composed
// name: the glue is given up at the core's initialisation, and the station's
// PDAF test still runs to a result, its PD operations refused without
// reading anything and without touching the lens.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/dual_fixture.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"
#include "sim/soc/pl011.h"

namespace {

constexpr uint32_t AF_MODE = 16, CMD_PDAF_TEST = 64, CMD_PDAF_PARAMS = 102;
// The AF record's PD-enable word.
constexpr uint32_t AF_WORD_PDAF_ENABLE = 22;

class PdafDual : public DualBoot {
protected:
    void before_open() override
    {
        const uint32_t on = 1;
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * AF_WORD_PDAF_ENABLE, &on, 4);
        sim_scene &s = sim_scene_current();
        s.luminance = 200.0;
        s.subject_distance_mm = 300;
        s.contrast = 1.0;
    }

    // Streams n frames (a preview per camera, both answered and checked);
    // the station answers the PDAF test's request for its parameters. The
    // primary lens's code after each frame.
    std::vector<int32_t> stream(uint32_t n)
    {
        std::vector<int32_t> lens;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t f = next_frame_++;
            if (!dual_frame(f))
                break;
            lens.push_back(cam_sensor[0]->focus.lens_code());
            ap_meta::Buffer meta(ap_frames(meta_buf(dual_slot(f, 0))), 614400);
            std::optional<ap_algo_md::Block> md;
            if (auto v = meta.get(ap_algo_md::kTag))
                md = ap_algo_md::Block::from_bytes(v->bytes);
            if (!md)
                continue;
            if (!params_.empty() && md->u32(AF_MD_MSG_VALID) == 1 && md->u32(AF_MD_MSG_CMD) == 7 &&
                md->u32(AF_MD_MSG_ACK) == AF_MSG_ACK_REQUEST) {
                std::vector<uint32_t> words(67, 0);
                words[0] = md->u32(AF_MD_MSG_ID);
                words[1] = 7;
                words[2] = AF_MSG_ACK_ANSWER;
                memcpy(&words[3], params_.data(), std::min<size_t>(params_.size(), 256));
                EXPECT_EQ(0, s32(ask(ap::cmd::extend_set(CAMS[0], CMD_PDAF_PARAMS, words)), 0x18));
                requests_++;
            }
            if (result_ < 0 && md->u32(AF_MD_PDAF_VALID) == 1)
                result_ = int32_t(md->u32(AF_MD_PDAF_RESULT));
        }
        return lens;
    }

    static size_t logged_since(size_t from, const std::string &text)
    {
        const std::string &log = fw_log();
        size_t n = 0;
        for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }

    std::vector<uint8_t> params_;
    uint32_t requests_ = 0;
    int32_t result_ = -1;
};

}  // namespace

// The core's initialisation refuses the glue by the module's name (the
// composed name of the main sensor) and closes it; the cameras stream on.
TEST_F(PdafDual, TheGlueIsGivenUpForAModuleWithoutAGeometry)
{
    stream(3);
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(CAMS[0], AF_MODE, {1})), 0x18));
    stream(5);
    SCOPED_TRACE("module " + names[0]);
    EXPECT_EQ(1u, logged_since(0, "PDAFInitParam() error! Unsopported sensor name: _" + names[0]));
    EXPECT_EQ(1u, logged_since(0, "[smartAf]af_smartAF_init: PDAFInit initialization error!"));
    EXPECT_EQ(0u, logged_since(0, "PDAFGetPD()"));
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty()) << c.faults().front();
}

// The station's PDAF test on the primary: contrast AF, then the lens pushed
// to two codes around its result. At each the core's PD operations answer
// without phase data (setting the focus rectangle and reading the lens code
// both refused, the codes unwritten), the lens stays where the test pushed
// it, and the test ends with both phase checks failed.
TEST_F(PdafDual, TheStationPdafTestEndsWithBothPhaseChecksFailed)
{
    params_ = ap_tuning::pdaf_test_params(100, 32);
    stream(10);
    const size_t from = fw_log().size();
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(CAMS[0], AF_MODE, {1})), 0x18));
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(CAMS[0], CMD_PDAF_TEST, {1})), 0x18));
    std::vector<int32_t> lens;
    for (uint32_t n = 0; n < 250 && result_ < 0; n += 10) {
        const std::vector<int32_t> more = stream(10);
        lens.insert(lens.end(), more.begin(), more.end());
    }
    std::string trace;
    for (size_t i = 0; i < lens.size(); i++)
        if (i == 0 || lens[i] != lens[i - 1])
            trace += std::to_string(lens[i]) + " ";
    SCOPED_TRACE("lens: " + trace);
    EXPECT_EQ(1u, requests_);
    ASSERT_GE(result_, 0) << "no PDAF result";
    // Bits 1 and 5: the checks after the first and the second push.
    EXPECT_EQ(0x22, result_ & 0x22);
    EXPECT_EQ(2u, logged_since(from, "mmi_configure_PD() error"));
    EXPECT_EQ(2u, logged_since(from, "mmi_get_PD error"));
    EXPECT_EQ(2u, logged_since(from, "succeed return codes[0]=0")) << "codes left unwritten";
    // Each pushed code is held while the PD reads run.
    std::vector<int32_t> held;
    for (size_t i = 0; i + 4 < lens.size(); i++)
        if (std::all_of(lens.begin() + long(i), lens.begin() + long(i) + 5, [&](int32_t c) { return c == lens[i]; }) &&
            (held.empty() || held.back() != lens[i]))
            held.push_back(lens[i]);
    EXPECT_GE(held.size(), 2u);
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty()) << c.faults().front();
}
