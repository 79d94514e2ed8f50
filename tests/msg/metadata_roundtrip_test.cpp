// Round trips between the firmware's container and the application
// processor's own reader/writer: every tag with tag information, every type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ap/metadata/ap_metadata.h"
#include "msg/metadata.h"
#include "msg/metadata_support.h"

namespace {

// Count written for a tag in pass `pass`: the maximum, none, or something between.
uint32_t count_for(uint32_t tag, int pass)
{
    // Pass 0 gives the maximum, pass 1 half of it rounded down, so a tag with room for one value
    // gets none. A later pass gives 1 + tag % max, which lies between 1 and the maximum: for tag
    // 0x80020088 with maximum 5 the remainder is 1 and the count 2. An unnamed vendor slot has
    // maximum 0 and must be caught before the modulo.
    uint32_t max = isp_metadata_get_data_count(tag);
    switch (pass) {
    case 0:
        return max;
    case 1:
        return max / 2;
    default:
        return max == 0 ? 0 : 1 + tag % max;
    }
}

}  // namespace

// The firmware container writes and the model reads the same memory. Three passes vary the counts,
// while the layout must come out the same, because a record reserves room for the maximum count
// whatever was written.
TEST(MetadataRoundTrip, FirmwareWritesApplicationProcessorReads)
{
    std::vector<uint32_t> tags = all_tags_with_info();
    for (int pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        // The 0x5a fill is not a valid header, so create has to lay the buffer out itself. Records
        // start at 0x2010, after 16 header bytes and the index; the 64 spare bytes must stay
        // outside the tail.
        TestBuffer buf(0x2010 + records_size(tags) + 64, 0x5a);
        isp_metadata_t *meta = isp_metadata_create(buf.data(), buf.size);
        ASSERT_NE(meta, nullptr);
        // Set in an order other than index order, some tags twice.
        for (size_t i = 0; i < tags.size(); i++) {
            // The list holds 810 tags and 389 shares no factor with 810, so the product modulo the
            // size visits each tag exactly once: positions 0, 389, 778, 357 and so on. A list size
            // divisible by 389 would break this.
            uint32_t t = tags[(i * 389) % tags.size()];
            uint32_t n = count_for(t, pass);
            std::vector<uint8_t> first = pattern_bytes(t, isp_metadata_get_data_count(t), 99);
            // Every fifth tag is first filled to its maximum with seed 99. The second set must
            // then reuse that record with a count that may be smaller, and none of the seed 99
            // bytes may show up in what the model reads.
            if (i % 5 == 0) {
                ASSERT_EQ(isp_metadata_set(meta, t, vals(first), isp_metadata_get_type_size(t),
                                           isp_metadata_get_data_count(t)),
                          0);
            }
            std::vector<uint8_t> v = pattern_bytes(t, n, pass);
            ASSERT_EQ(isp_metadata_set(meta, t, vals(v), isp_metadata_get_type_size(t), n), 0) << std::hex << t;
        }
        ap_meta::Buffer ap(buf.data(), buf.size);
        ASSERT_EQ(ap.verify(), "");
        // One record per tag shows that the repeated sets appended nothing.
        EXPECT_EQ(ap.record_count(), tags.size());
        EXPECT_EQ(ap.tail(), 0x2010 + records_size(tags));
        std::vector<uint32_t> order = ap.record_tags();
        ASSERT_EQ(order.size(), tags.size());
        // Records stand in the order of the first set, not in tag order.
        for (size_t i = 0; i < tags.size(); i++) {
            ASSERT_EQ(order[i], tags[(i * 389) % tags.size()]);
        }
        for (uint32_t t : tags) {
            auto got = ap.get(t);
            ASSERT_TRUE(got.has_value()) << std::hex << t;
            ASSERT_EQ(got->count, count_for(t, pass)) << std::hex << t;
            ASSERT_EQ(got->bytes, pattern_bytes(t, got->count, pass)) << std::hex << t;
        }
        isp_metadata_destroy(&meta);
    }
}

TEST(MetadataRoundTrip, ApplicationProcessorWritesFirmwareReadsAndWritesBack)
{
    std::vector<uint32_t> tags = all_tags_with_info();
    // There is no slack here: the size is exactly what one record per tag needs, so the last
    // append has to end on the buffer's last byte.
    TestBuffer buf(0x2010 + records_size(tags), 0xee);
    ap_meta::Buffer ap(buf.data(), buf.size);
    ap.format();
    // The model writes every tag but the last 10, in reverse index order.
    for (size_t i = tags.size() - 10; i-- > 0;) {
        // The loop condition tests before it decrements, so with 810 tags the body runs from 799
        // down to 0.
        uint32_t t = tags[i];
        std::vector<uint8_t> v = pattern_bytes(t, count_for(t, 2), 7);
        ASSERT_EQ(ap.set(t, v.data(), count_for(t, 2)), "") << std::hex << t;
    }
    ASSERT_EQ(ap.verify(), "");

    // The firmware adopts the buffer and reads every tag back.
    isp_metadata_t *meta = isp_metadata_create(buf.data(), buf.size);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(isp_metadata_get_tags_count(meta), tags.size() - 10);
    for (size_t i = 0; i < tags.size() - 10; i++) {
        uint32_t t = tags[i];
        uint32_t n = count_for(t, 2);
        // The extra byte keeps data() usable as a pointer when a slot with maximum 0 makes n zero.
        // It is dropped again before the comparison.
        std::vector<uint8_t> out(n * isp_metadata_get_type_size(t) + 1);
        ASSERT_EQ(isp_metadata_get(meta, t, out.data(), isp_metadata_get_type_size(t), n), 0) << std::hex << t;
        out.pop_back();
        ASSERT_EQ(out, pattern_bytes(t, n, 7)) << std::hex << t;
    }
    // It rewrites some in place and appends the missing ones; the model reads them.
    for (size_t i = 0; i < tags.size(); i += 7) {
        // Multiples of 7 reach 805, which is among the last ten tags the model left out. That one
        // is appended here with the smaller count and rewritten by the next loop.
        uint32_t t = tags[i];
        uint32_t n = count_for(t, 1);
        std::vector<uint8_t> v = pattern_bytes(t, n, 8);
        ASSERT_EQ(isp_metadata_set(meta, t, vals(v), isp_metadata_get_type_size(t), n), 0);
    }
    for (size_t i = tags.size() - 10; i < tags.size(); i++) {
        uint32_t t = tags[i];
        std::vector<uint8_t> v = pattern_bytes(t, count_for(t, 0), 9);
        ASSERT_EQ(isp_metadata_set(meta, t, vals(v), isp_metadata_get_type_size(t), count_for(t, 0)), 0);
    }
    EXPECT_EQ(ap.tail(), buf.size);
    ASSERT_EQ(ap.verify(), "");
    for (size_t i = 0; i < tags.size(); i++) {
        uint32_t t = tags[i];
        auto got = ap.get(t);
        ASSERT_TRUE(got.has_value());
        // The last ten are tested first because position 805 is also a multiple of 7, and its
        // final content is the seed 9 pattern at the maximum count.
        if (i >= tags.size() - 10) {
            EXPECT_EQ(got->bytes, pattern_bytes(t, count_for(t, 0), 9));
        } else if (i % 7 == 0) {
            EXPECT_EQ(got->bytes, pattern_bytes(t, count_for(t, 1), 8));
        } else {
            EXPECT_EQ(got->bytes, pattern_bytes(t, count_for(t, 2), 7));
        }
    }
    isp_metadata_destroy(&meta);
}

// Typed values of each type through both sides, with values a 32-bit ABI
// could split or truncate.
TEST(MetadataRoundTrip, TypedValues)
{
    TestBuffer buf(0x4000);
    isp_metadata_t *meta = isp_metadata_create(buf.data(), buf.size);
    ASSERT_NE(meta, nullptr);
    // The model is a second view of the same bytes, so it sees what the firmware sets later
    // without being built again.
    ap_meta::Buffer ap(buf.data(), buf.size);

    // The last value has a zero low word, so a copy that kept just 32 bits would give 0.
    std::vector<int64_t> durations = {INT64_MIN, -1, 0x7fffffffffffffffLL, 0x100000000LL};
    ASSERT_EQ(isp_metadata_set(meta, ANDROID_SCALER_AVAILABLE_MIN_FRAME_DURATIONS, durations.data(), 8, 4), 0);
    std::vector<double> noise = {1e-300, -2.5, 3.141592653589793, 1e300, 0.0, -0.0, 7.25, 1.0 / 3};
    ASSERT_EQ(isp_metadata_set(meta, ANDROID_SENSOR_NOISE_PROFILE, noise.data(), 8, 8), 0);
    // A rational is a pair of 32-bit words, so these 18 integers are passed as 9 values of 8
    // bytes, 72 bytes in all.
    std::vector<int32_t> transform = {1, 2, -3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(isp_metadata_set(meta, ANDROID_COLOR_CORRECTION_TRANSFORM, transform.data(), 8, 9), 0);
    std::vector<float> zoom = {4.0f};
    ASSERT_EQ(isp_metadata_set(meta, 0x000d0004, zoom.data(), 4, 1), 0);

    EXPECT_EQ(ap_meta::get_values<int64_t>(ap, ANDROID_SCALER_AVAILABLE_MIN_FRAME_DURATIONS), durations);
    auto n = ap_meta::get_values<double>(ap, ANDROID_SENSOR_NOISE_PROFILE);
    ASSERT_TRUE(n.has_value());
    // Comparing bytes tells -0.0 from 0.0, which the == operator treats as equal.
    EXPECT_EQ(std::memcmp(n->data(), noise.data(), 64), 0);
    auto t = ap.get(ANDROID_COLOR_CORRECTION_TRANSFORM);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->count, 9u);
    ASSERT_EQ(t->bytes.size(), 72u);
    EXPECT_EQ(std::memcmp(t->bytes.data(), transform.data(), 72), 0);
    EXPECT_EQ(ap_meta::get_values<float>(ap, 0x000d0004), zoom);

    // The model writes a capability-style vendor tag and a 64-bit value.
    std::vector<uint8_t> metering = {1, 2, 3, 0};
    ASSERT_EQ(ap_meta::set_values(ap, 0x80000009, metering), "");
    std::vector<int64_t> frame = {0x0123456789abcdefLL};
    ASSERT_EQ(ap_meta::set_values(ap, ANDROID_SYNC_FRAME_NUMBER, frame), "");
    uint8_t m_out[4];
    ASSERT_EQ(isp_metadata_get(meta, 0x80000009, m_out, 1, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(m_out, m_out + 4), metering);
    int64_t f_out = 0;
    ASSERT_EQ(isp_metadata_get(meta, ANDROID_SYNC_FRAME_NUMBER, &f_out, 8, 1), 0);
    EXPECT_EQ(f_out, frame[0]);
    isp_metadata_destroy(&meta);
}

// Update from a buffer the model wrote: the model sees the maximum counts.
TEST(MetadataRoundTrip, UpdateFromApplicationProcessorBuffer)
{
    TestBuffer src_buf(0x8000);
    ap_meta::Buffer src(src_buf.data(), src_buf.size);
    src.format();
    std::vector<int32_t> area = {10, 20, 30, 40, 1};
    ASSERT_EQ(ap_meta::set_values(src, 0x80020088, area), "");   // setMeteringArea INT32[5]
    std::vector<int32_t> iso = {400};
    ASSERT_EQ(ap_meta::set_values(src, 0x800200d1, iso), "");
    std::vector<int32_t> fps = {30};
    ASSERT_EQ(ap_meta::set_values(src, ANDROID_CONTROL_AE_TARGET_FPS_RANGE, fps), "");

    TestBuffer dst_buf(0x8000);
    isp_metadata_t *s = isp_metadata_create(src_buf.data(), src_buf.size);
    isp_metadata_t *d = isp_metadata_create(dst_buf.data(), dst_buf.size);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(isp_metadata_update(s, d), 0);
    ap_meta::Buffer dst(dst_buf.data(), dst_buf.size);
    ASSERT_EQ(dst.verify(), "");
    EXPECT_EQ(dst.record_tags(), src.record_tags());
    EXPECT_EQ(ap_meta::get_values<int32_t>(dst, 0x80020088), area);
    auto got = ap_meta::get_values<int32_t>(dst, ANDROID_CONTROL_AE_TARGET_FPS_RANGE);
    ASSERT_TRUE(got.has_value());
    // One value was set in the source, but the tag has room for two and the copy carries the
    // maximum. The second value was not set by this test, so just the first is compared.
    EXPECT_EQ(got->size(), 2u);   // the maximum count
    EXPECT_EQ((*got)[0], 30);
    isp_metadata_destroy(&s);
    isp_metadata_destroy(&d);
}
