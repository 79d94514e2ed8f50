// Face windows from the application processor's list and the dataflow's
// geometry, on their own (also built with the float-conversion checks).
#include "algo/fd/fd_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds a face list the way the converter takes it. The memset leaves unlisted slots and padding
// at zero. At most ALGO_FD_MAX_FACES areas are stored, but face_number counts the whole list, so a
// longer list yields a count above what the array holds.
face_info_t faces(uint16_t w, uint16_t h, std::initializer_list<face_area_t> list)
{
    face_info_t f;
    memset(&f, 0, sizeof(f));
    f.width = w;
    f.height = h;
    uint32_t i = 0;
    for (const face_area_t &a : list) {
        if (i < ALGO_FD_MAX_FACES) {
            f.face_area[i] = a;
        }
        i++;
    }
    f.face_number = (uint8_t)i;
    return f;
}

// One geometry whose numbers divide without remainder for the faces used here, so expected words
// can be worked out by hand. The front-end x offset is negative on purpose, and the x and y values
// differ so that swapped axes show up. Tests change single fields of the returned copy.
fd_size_t geometry()
{
    fd_size_t s;
    memset(&s, 0, sizeof(s));
    s.full_ratio = 2;
    s.fe_offset_x = -2;
    s.fe_offset_y = 6;
    s.fe_scale = 2.0f;
    s.fe_margin_x = 8;
    s.fe_margin_y = 4;
    s.crop_offset_x = 10;
    s.crop_offset_y = 20;
    s.crop_scale = 1.5f;
    s.ref_width = 1920;
    s.ref_height = 1080;
    return s;
}

// Checks the record byte by byte, padding included. After a 0xee fill it holds only if the
// converter has cleared the whole structure, not just the words of the faces it was given.
bool empty(const algo_pt_fd_t &t)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&t);
    return std::all_of(b, b + sizeof(t), [](uint8_t v) { return v == 0; });
}

TEST(FdConvert, ThreeFacesInCropFrontEndAndFullCoordinates)
{
    // 1920 x 1080 over 640 x 360: scale 3.
    face_info_t f = faces(640, 360, {{100, 50, 40, 40}, {0, 0, 10, 20}, {600, 300, 30, 30}});
    fd_size_t g = geometry();
    algo_pt_fd_t t;
    // The non-zero fill makes a slot the converter leaves alone visible. The zero checks on the
    // unused records and on the fourth face at the end of this test depend on it.
    memset(&t, 0xee, sizeof(t));
    ASSERT_EQ(fd_convert_faces(&f, &g, &t), 0);
    // Face 0 scaled: 300, 150, 120, 120. Crop: 300 / 1.5 + 10, 150 / 1.5 + 20,
    // 120 / 1.5. Front end: (210 + 8) / 2 - 2, (120 + 4) / 2 + 6, 80 / 2.
    const uint32_t crop0[4] = {210, 120, 80, 80};
    const uint32_t fe0[4] = {107, 68, 40, 40};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(t.facePosCrop.posArray[k], crop0[k]) << k;
        EXPECT_EQ(t.facePosFE.posArray[k], fe0[k]) << k;
    }
    // Face 2: 1800 / 1.5 + 10 = 1210; (1210 + 8) / 2 - 2 = 607.
    EXPECT_EQ(t.facePosCrop.posArray[8], 1210u);
    EXPECT_EQ(t.facePosFE.posArray[8], 607u);
    // Twelve words are the three faces at four words each: left, top, width and height. The full
    // position is the front-end one times full_ratio, 2 here, so face 0 starts at 2 x 107 = 214.
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(t.facePosFull.posArray[k], 2 * t.facePosFE.posArray[k]) << k;
    }
    EXPECT_EQ(t.facePosCrop.count, 3);
    EXPECT_EQ(t.facePosFE.count, 3);
    EXPECT_EQ(t.facePosFull.count, 3);
    EXPECT_EQ(t.unused[0].count, 0);
    EXPECT_EQ(t.unused[1].posArray[0], 0u);
    EXPECT_EQ(t.facePosFE.posArray[12], 0u);  // fourth face slot cleared
}

// The scale is the larger of 1920 / width and 1080 / height. For 640 x 480 these are 3 and 2.25,
// so left 100 becomes 300. For 960 x 270 they are 2 and 4, so it becomes 400, which shows that
// neither axis is preferred.
TEST(FdConvert, LargerRatioOfReferenceOverImageIsTheScale)
{
    fd_size_t g = geometry();
    // Scales of 1 and zero offsets make the crop position equal to the scaled face position, so
    // the first word shows the image scale by itself.
    g.crop_scale = 1.0f;
    g.fe_scale = 1.0f;
    g.crop_offset_x = g.crop_offset_y = 0;
    g.fe_margin_x = g.fe_margin_y = 0;
    g.fe_offset_x = g.fe_offset_y = 0;
    struct {
        uint16_t w, h;
        uint32_t want;
    } cases[] = {{640, 360, 300}, {640, 480, 300}, {960, 270, 400}};
    for (const auto &c : cases) {
        face_info_t f = faces(c.w, c.h, {{100, 100, 10, 10}});
        algo_pt_fd_t t;
        ASSERT_EQ(fd_convert_faces(&f, &g, &t), 0);
        EXPECT_EQ(t.facePosCrop.posArray[0], c.want) << c.w << "x" << c.h;
    }
}

TEST(FdConvert, SevenFacesAreCutToFive)
{
    face_info_t f = faces(640, 360, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}});
    // The list holds five areas while the count claims seven. The clamp has to come before the
    // conversion, and it corrects the count in the caller's record.
    f.face_number = 7;
    fd_face_info_clamp(&f);
    EXPECT_EQ(f.face_number, 5);
    fd_size_t g = geometry();
    algo_pt_fd_t t;
    ASSERT_EQ(fd_convert_faces(&f, &g, &t), 0);
    EXPECT_EQ(t.facePosFull.count, 5);
    // Word 16 is the left edge of the fifth face: 5 x 3 = 15, then 15 / 1.5 + 10 = 20. Word 20
    // would start a sixth face and has to be zero although t was not initialised here.
    EXPECT_NE(t.facePosCrop.posArray[16], 0u);
    EXPECT_EQ(t.facePosCrop.posArray[20], 0u);
}

// A missing size or an unusable scale is no error: the call returns 0 and publishes an all-zero
// record with count 0. Both faces in each case are ordinary, so the empty result comes from the
// size or the scale and not from a face.
TEST(FdConvert, NoFaceWhereTheConversionWouldBeUndefined)
{
    // Every ordered comparison with a NaN is false, so a test such as scale <= 0 does not catch
    // it. This case needs the same empty result as a zero scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        const char *name;
        uint16_t w, h;
        uint32_t left;
        float crop_scale, fe_scale;
    } cases[] = {
        {"image width 0", 0, 360, 10, 1.5f, 2.0f},
        {"image height 0", 640, 0, 10, 1.5f, 2.0f},
        {"before the geometry: scales 0", 640, 360, 10, 0.0f, 0.0f},
        {"crop scale 0", 640, 360, 10, 0.0f, 2.0f},
        {"front-end scale 0", 640, 360, 10, 1.5f, 0.0f},
        {"scale not a number", 640, 360, 10, nan, 2.0f},
    };
    for (const auto &c : cases) {
        face_info_t f = faces(c.w, c.h, {{20, 20, 20, 20}, {c.left, 10, 10, 10}});
        fd_size_t g = geometry();
        g.crop_scale = c.crop_scale;
        g.fe_scale = c.fe_scale;
        algo_pt_fd_t t;
        memset(&t, 0xee, sizeof(t));
        EXPECT_EQ(fd_convert_faces(&f, &g, &t), 0) << c.name;
        EXPECT_TRUE(empty(t)) << c.name;
    }
    // An empty list still rewrites the record, so faces of an earlier frame do not linger. Only
    // the null list further down gives -1.
    face_info_t none = faces(640, 360, {});
    fd_size_t g = geometry();
    algo_pt_fd_t t;
    memset(&t, 0xee, sizeof(t));
    EXPECT_EQ(fd_convert_faces(&none, &g, &t), 0);
    EXPECT_TRUE(empty(t));
    EXPECT_EQ(fd_convert_faces(nullptr, &g, &t), -1);
}

TEST(FdConvert, FaceWithAValuePastThirtyTwoBitsStaysZeroAndTheOthersArePublished)
{
    const face_area_t good = {20, 20, 20, 20};
    struct {
        const char *name;
        uint32_t left;
        float crop_scale, fe_scale;
    } cases[] = {
        {"scaled left past 32 bits", 0xFFFFFFF0u, 1.5f, 2.0f},
        {"crop value past 32 bits", 0x40000000u, 0.25f, 2.0f},
        {"front-end value past 32 bits", 0x40000000u, 1.0f, 0.25f},
    };
    for (const auto &c : cases) {
        fd_size_t g = geometry();
        g.crop_scale = c.crop_scale;
        g.fe_scale = c.fe_scale;
        // The good face converted alone under the same geometry is the reference. It sits in slot
        // 0 there, which is why want is indexed without a slot offset below.
        face_info_t alone = faces(640, 360, {good});
        algo_pt_fd_t want;
        ASSERT_EQ(fd_convert_faces(&alone, &g, &want), 0) << c.name;
        const face_area_t bad = {c.left, 10, 10, 10};
        // The bad face before and after the good one: each keeps its slot.
        for (uint32_t bad_slot : {0u, 1u}) {
            face_info_t f = bad_slot == 0 ? faces(640, 360, {bad, good}) : faces(640, 360, {good, bad});
            const uint32_t good_slot = 1 - bad_slot;
            algo_pt_fd_t t;
            memset(&t, 0xee, sizeof(t));
            EXPECT_EQ(fd_convert_faces(&f, &g, &t), 0) << c.name;
            const fd_pos_t *recs[3][2] = {{&t.facePosCrop, &want.facePosCrop},
                                          {&t.facePosFE, &want.facePosFE},
                                          {&t.facePosFull, &want.facePosFull}};
            for (const auto &r : recs) {
                // The count still includes the rejected face, so a reader can match slots to the
                // incoming list and finds zeros in the bad one.
                EXPECT_EQ(r[0]->count, 2) << c.name;
                for (uint32_t k = 0; k < 4; k++) {
                    EXPECT_EQ(r[0]->posArray[4 * good_slot + k], r[1]->posArray[k]) << c.name << " word " << k;
                    // The bad face is zero in all three records, also where one of them could have
                    // held it: in the third case the crop left edge, 3221225472 + 10, fits in 32
                    // bits.
                    EXPECT_EQ(r[0]->posArray[4 * bad_slot + k], 0u) << c.name << " word " << k;
                }
            }
        }
    }
}

// A negative result zeroes its own word and leaves the face in place, unlike an overflow. Crop
// left is 3 / 1.5 - 100 = -98, and front-end top is (22 + 4) / 2 - 1000 = -987; both read 0. The
// width survives as 30 / 1.5 / 2 = 10, and the face is still counted.
TEST(FdConvert, NegativePositionsGiveZero)
{
    face_info_t f = faces(640, 360, {{1, 1, 10, 10}});
    fd_size_t g = geometry();
    g.crop_offset_x = -100;
    g.fe_offset_y = -1000;
    algo_pt_fd_t t;
    ASSERT_EQ(fd_convert_faces(&f, &g, &t), 0);
    EXPECT_EQ(t.facePosCrop.posArray[0], 0u);
    EXPECT_EQ(t.facePosFE.posArray[1], 0u);
    EXPECT_EQ(t.facePosFE.posArray[2], 10u);
    EXPECT_EQ(t.facePosFull.count, 1);
}

}  // namespace
