/*
 * Exercises the face detection core through its C interface, on fakes for its memory and log. A
 * fixture opens a context before a test and closes it afterwards; exec writes the settings record
 * and fixes the mode that selface then filters by, so the filter cases call exec first. Faces are
 * filtered in place, with the count passed in and out through a pointer. The last test goes
 * without the fixture to reach the null-context and failed-allocation paths.
 */
#include "algo/core/fd_core.h"

#include <gtest/gtest.h>

#include "algo/core/core_fakes.h"

namespace {

class FdCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        ASSERT_EQ(fd_core_init(&ctx), 0);
    }
    void TearDown() override
    {
        // Deinit has to clear the caller's pointer as well as release the memory; a block left
        // over shows up here as a nonzero live count.
        EXPECT_EQ(fd_core_deinit(&ctx), 0);
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    fd_core_ctx_t *ctx = nullptr;
};

TEST_F(FdCore, SettingsAndDirectionByOrientation)
{
    struct Case {
        int32_t mode, orientation, dir;
    };
    const Case cases[] = {{0, 1, 2}, {0, 2, 0}, {0, 3, 1}, {0, 4, 3}, {0, 0, 8}, {0, 5, 8}, {1, 1, 8}, {1, 4, 8}};
    for (const Case &c : cases) {
        fd_settings_t s;
        // Words 6 and 7 are expected to be 0, so the record starts out nonzero: a word that exec
        // left unwritten would read 0x5a5a5a5a and fail.
        memset(&s, 0x5a, sizeof s);
        ASSERT_EQ(fd_core_exec(ctx, c.mode, c.orientation, &s), 0);
        const int32_t want[FD_SETTINGS_WORDS] = {10, 42, 52, 26, c.dir, 3, 0, 0, 640, 480, 6};
        for (int i = 0; i < FD_SETTINGS_WORDS; i++)
            EXPECT_EQ(s.word[i], want[i]) << "mode " << c.mode << " orientation " << c.orientation << " word " << i;
    }
}

TEST_F(FdCore, FilterKeepsFacesInsideFrameConfidentAndFrontal)
{
    struct Case {
        int32_t mode;
        fd_face_t face;
        bool kept;
    };
    // A face reaches half its size to either side of its centre: 50 - 100 / 2 = 0 is still inside,
    // and so are 590 + 50 = 640 and 430 + 50 = 480.
    const Case cases[] = {
        {0, {50, 50, 100, 7, 0, 0}, true},     // touches the left and top edges
        {0, {49, 50, 100, 7, 0, 0}, false},    // one pixel past the left edge
        {0, {50, 49, 100, 7, 0, 0}, false},
        {0, {590, 430, 100, 7, 0, 0}, true},   // touches the right and bottom edges
        {0, {591, 430, 100, 7, 0, 0}, false},
        {0, {590, 431, 100, 7, 0, 0}, false},
        {0, {320, 240, 100, 6, 0, 0}, false},  // confidence must be above 6
        {0, {320, 240, 100, 7, 3, 0}, false},
        {0, {320, 240, 100, 7, 5, 0}, false},
        {0, {320, 240, 100, 7, 4, 0}, true},
        {1, {320, 240, 100, 7, 3, 0}, true},   // profile poses pass outside mode 0
        {1, {320, 240, 100, 7, 5, 0}, true},
    };
    for (const Case &c : cases) {
        fd_settings_t s;
        ASSERT_EQ(fd_core_exec(ctx, c.mode, 1, &s), 0);
        fd_face_t faces[1] = {c.face};
        uint32_t n = 1;
        ASSERT_EQ(fd_core_selface(ctx, &n, faces), 0);
        EXPECT_EQ(n, c.kept ? 1u : 0u) << "face at (" << c.face.center_x << "," << c.face.center_y << ") pose "
                                       << c.face.pose << " mode " << c.mode;
    }
}

TEST_F(FdCore, KeptFacesPackedInOrderAndListCutToTen)
{
    // The last field carries the original index, which shows the order after packing: odd faces
    // have confidence 7, so 1, 3, 5, 7 and 9 survive.
    fd_face_t faces[14];
    for (int i = 0; i < 14; i++)
        faces[i] = {100 + i, 100, 50, (i % 2) ? 7 : 0, 0, i};
    uint32_t n = 14;
    ASSERT_EQ(fd_core_selface(ctx, &n, faces), 0);
    // Faces 11 and 13 are good but lie beyond the first ten.
    ASSERT_EQ(n, 5u);
    for (uint32_t i = 0; i < n; i++)
        EXPECT_EQ(faces[i].reserved, static_cast<int32_t>(2 * i + 1));
}

TEST(FdCoreErrors, NullContextAndFailedAllocation)
{
    core_fakes::reset();
    fd_settings_t s;
    uint32_t n = 0;
    int32_t code = 0;
    EXPECT_EQ(fd_core_exec(nullptr, 0, 1, &s), -1);
    EXPECT_EQ(fd_core_selface(nullptr, &n, nullptr), -1);
    EXPECT_EQ(dynamic_set_dir(nullptr, &code), -1);
    ASSERT_FALSE(core_fakes::lines().empty());
    EXPECT_NE(core_fakes::lines().back().find("[E/fw] <dynamic_set_dir,"), std::string::npos);
    EXPECT_NE(core_fakes::lines().back().find("> context is NULL\n\n"), std::string::npos);

    // With this allocation failing, init must leave the pointer null, and deinit must accept that
    // null pointer.
    core_fakes::fail_allocs(1);
    fd_core_ctx_t *ctx = nullptr;
    EXPECT_EQ(fd_core_init(&ctx), -1);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(fd_core_deinit(&ctx), 0);
}

}  // namespace
