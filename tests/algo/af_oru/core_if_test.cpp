// The dual-camera variant's OTP check and focus-result flag.
#include <memory>

#include <gtest/gtest.h>

#include "af_bench.h"
#include "algo/af/oru/oru_core_if.h"

namespace {

struct CoreIf : ::testing::Test {
    void SetUp() override { bench::reset(); }
    std::unique_ptr<ST_AF_DATA_HANDLE> h{new ST_AF_DATA_HANDLE()};
    zel_afcore_t core{};
    CoreIf() { core.handle = h.get(); }
};

TEST_F(CoreIf, IllegalFirstCodeTakesTheDefaultsOnBothModules)
{
    const uint16_t firsts[] = {0, 1024, 1023, 1};
    for (uint16_t first : firsts) {
        SCOPED_TRACE(first);
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 4; i++)
                h->afOtp.cam[c][i].code = static_cast<uint16_t>(100 + 10 * i + c);
        h->afOtp.cam[0][0].code = first;
        AFPrintOtpData(&core);
        const bool illegal = first == 0 || first > 1023;
        EXPECT_EQ(h->afOtp.cam[1][3].code, illegal ? 751 : 131);
        EXPECT_EQ(h->afOtp.cam[0][0].code, illegal ? 354 : first);
    }
    EXPECT_TRUE(bench::logged("[smartAf]AFPrintOtpData: Illegal OTP info!!!"));
}

// The status sets the flow's focus-fail flag (1: focused, 2 and 3: failed,
// 0: unchanged); the reported result word is the update stage's to set.
TEST_F(CoreIf, FocusResultByStatus)
{
    struct Case {
        int32_t status, before, after;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {5, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        h->run.iFocusFail[1] = c.before;
        h->mResult[1] = 7;
        OruAFSetFocusResult(1, c.status, &core);
        EXPECT_EQ(h->run.iFocusFail[1], c.after);
        EXPECT_EQ(h->mResult[1], 7);
    }
    EXPECT_TRUE(bench::logged("[smartAf]AFSetFocusResult: wrong focus status"));
    OruAFSetFocusResult(2, 1, &core);   // no third flow: nothing written
}

}  // namespace
