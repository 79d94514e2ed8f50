// Metadata container: attach and handle life cycle, set/get rules, capacity,
// update, the walking queries and the dump's exact text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ap/metadata/ap_metadata.h"
#include "msg/metadata.h"
#include "msg/metadata_support.h"

namespace {

// Size a record takes when its tag is set for the first time: the 4-byte tag word plus room for
// the tag's maximum count, whatever count is really stored. An int32 tag with at most 20 values
// takes 4 + 20 * 4 = 84 bytes.
uint32_t record_bytes(uint32_t tag)
{
    return 4 + isp_metadata_get_data_count(tag) * isp_metadata_get_type_size(tag);
}

// Owns a buffer and the handle attached to it for one test. The destructor body runs before buf is
// torn down, so the handle is destroyed while its memory still exists. The handle stays null when
// create refuses the size, and the destructor allows for that.
struct Meta {
    explicit Meta(uint32_t size, uint8_t fill = 0) : buf(size, fill)
    {
        handle = isp_metadata_create(buf.data(), size);
    }
    ~Meta()
    {
        if (handle) {
            isp_metadata_destroy(&handle);
        }
    }
    // Read straight from the header words in the buffer, not through the interface, so a test can
    // see what a set really wrote. Word 2 (byte 8) is the offset where the next record goes, word
    // 3 (byte 12) the number of records.
    uint32_t tail() const { return rd32(buf.data(), 8); }
    uint32_t count() const { return rd32(buf.data(), 12); }
    TestBuffer buf;
    isp_metadata_t *handle = nullptr;
};

// Leaves 0x10000 - 0x2010 = 57328 bytes for records. That is plenty for the ordinary tests but
// less than the largest tag needs, so the capacity tests size their own buffers.
const uint32_t kSize = 0x10000;

}  // namespace

// Attaching decides from the first two header words whether a buffer already holds metadata. If
// both fit it is taken over as it is, otherwise it is formatted and whatever it held is lost.
TEST(MetadataAttach, FormatsForeignContentAndKeepsValidBuffers)
{
    // Random content: formatted, everything zero behind the empty header.
    Meta m(kSize, 0xa5);
    ASSERT_NE(m.handle, nullptr);
    // The check word is the tail plus 0x3efefe, so for an empty container 0x2010 + 0x3efefe =
    // 0x3f1f0e. It has to be rewritten whenever the tail moves, or the next attach would format
    // the buffer.
    EXPECT_EQ(rd32(m.buf.data(), 0), 0x3f1f0eu);
    EXPECT_EQ(rd32(m.buf.data(), 4), 0x3efefdu);
    // Records start behind the 16 header bytes and an index of 1024 entries of 8 bytes: 16 + 8192
    // = 0x2010.
    EXPECT_EQ(m.tail(), 0x2010u);
    EXPECT_EQ(m.count(), 0u);
    for (uint32_t i = 16; i < kSize; i++) {
        ASSERT_EQ(m.buf.data()[i], 0) << i;
    }

    int32_t v = 1234;
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, &v, 4, 1), 0);
    // A snapshot with one record in it. Each case below starts from this copy and damages at most
    // one header word, so a lost value can only come from that word.
    std::vector<uint8_t> image(m.buf.data(), m.buf.data() + kSize);

    struct Case {
        const char *what;
        void (*mutate)(uint8_t *);
        bool kept;
    } cases[] = {
        {"valid header", [](uint8_t *) {}, true},
        {"wrong check word", [](uint8_t *b) { wr32(b, 0, rd32(b, 0) + 1); }, false},
        {"wrong magic", [](uint8_t *b) { wr32(b, 4, 0x3efefc); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestBuffer b(kSize);
        std::memcpy(b.data(), image.data(), kSize);
        c.mutate(b.data());
        isp_metadata_t *h = isp_metadata_create(b.data(), kSize);
        ASSERT_NE(h, nullptr);
        int32_t out = 0;
        if (c.kept) {
            EXPECT_EQ(isp_metadata_get(h, ANDROID_JPEG_SIZE, &out, 4, 1), 0);
            EXPECT_EQ(out, 1234);
            // Taking over a valid buffer must not write to it at all, header included.
            EXPECT_EQ(std::memcmp(b.data(), image.data(), kSize), 0);
        } else {
            EXPECT_EQ(isp_metadata_get(h, ANDROID_JPEG_SIZE, &out, 4, 1), -22);
            EXPECT_EQ(rd32(b.data(), 8), 0x2010u);
            // Index entries are 8 bytes and start at byte 16, so this is the location word of
            // entry 69. Formatting has to clear the index too, because a location left behind
            // would make a tag look set.
            EXPECT_EQ(rd32(b.data(), 16 + 8 * 69), 0u);
        }
        isp_metadata_destroy(&h);
    }
}

// A buffer must have at least one byte beyond the header and index. Exactly 0x2010 bytes is
// refused, 0x2011 is accepted even though no record fits in it.
TEST(MetadataAttach, SizeLimit)
{
    LogCapture log;
    TestBuffer small(0x2010);
    EXPECT_EQ(isp_metadata_create(small.data(), small.size), nullptr);
    EXPECT_TRUE(log.contains("isp_metadata_attach_buffer: buffer size too small! at least:0x2011, actually:0x2010"));
    EXPECT_TRUE(log.contains("isp_metadata_create: attach buffer failed!"));

    Meta m(0x2011);
    ASSERT_NE(m.handle, nullptr);
    uint8_t none = 0;
    // The smallest record (an unnamed slot: tag word only) needs 4 bytes; 1 is free.
    EXPECT_EQ(isp_metadata_set(m.handle, 0x80000000, &none, 1, 0), -12);
    // Four free bytes are just enough for a record that is only a tag word, which moves the tail
    // from 0x2010 to 0x2014, the very end of the buffer.
    Meta m4(0x2014);
    EXPECT_EQ(isp_metadata_set(m4.handle, 0x80000000, &none, 1, 0), 0);
    EXPECT_EQ(m4.tail(), 0x2014u);
    isp_metadata_tag_entry_t e;
    ASSERT_EQ(isp_metadata_get_tag_entry(m4.handle, 0x80000000, &e), 0);
    // Bit 31 of a location marks the tag as set and the lower 31 bits are the record's byte
    // offset. A count of 0 therefore does not mean that the tag is unset.
    EXPECT_EQ(e.location, 0x80002010u);
    EXPECT_EQ(e.count, 0u);
}

// A handle can exist without a buffer, and buffers can be attached and detached in turn, one at a
// time. The buffer stays the caller's: detach and destroy hand its pointer back.
TEST(MetadataAttach, HandleLifeCycle)
{
    // Taken before any handle exists and compared at the end, so every path in between, failed
    // allocations included, must have given back its blocks.
    int base = test_os_blocks_in_use();
    LogCapture log;
    TestBuffer b(kSize);
    TestBuffer other(kSize);

    // A null buffer is no error for create: it gives a bare handle whose priv is still null.
    // Attaching a null handle, further down, is refused with -22.
    isp_metadata_t *h = isp_metadata_create(nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->priv, nullptr);
    EXPECT_EQ(isp_metadata_detach_buffer(h), nullptr);
    EXPECT_TRUE(log.contains("isp_metadata_detach_buffer: invalid parameter!"));
    EXPECT_EQ(isp_metadata_attach_buffer(h, b.data(), kSize), 0);
    // The second attach is refused with -1 and the first buffer stays in place, as the detach
    // below shows by returning b.
    EXPECT_EQ(isp_metadata_attach_buffer(h, other.data(), kSize), -1);
    EXPECT_TRUE(log.contains("buffer already setted! can't set again!"));
    EXPECT_EQ(isp_metadata_detach_buffer(h), b.data());
    log.clear();
    // A handle that once had a buffer reports a different message here than the fresh handle
    // above, so both states are checked separately. The log is cleared first to keep the two
    // apart.
    EXPECT_EQ(isp_metadata_detach_buffer(h), nullptr);
    EXPECT_TRUE(log.contains("isp_metadata_detach_buffer: no buffer to release!"));
    EXPECT_EQ(isp_metadata_attach_buffer(h, other.data(), kSize), 0);
    // Destroy takes the address of the handle so that it can null the caller's variable. This is
    // why destroying the same variable again below is harmless and only logs.
    EXPECT_EQ(isp_metadata_destroy(&h), other.data());
    EXPECT_EQ(h, nullptr);
    log.clear();
    EXPECT_EQ(isp_metadata_destroy(&h), nullptr);
    EXPECT_EQ(isp_metadata_destroy(nullptr), nullptr);
    EXPECT_TRUE(log.contains("isp_metadata_destroy: NULL metadata to destroy!"));

    EXPECT_EQ(isp_metadata_attach_buffer(nullptr, b.data(), kSize), -22);
    EXPECT_TRUE(log.contains("invalid isp_metadata_t or buffer! meta = "));

    // Allocation failures: of the handle, of its meta_priv_t.
    log.clear();
    test_os_malloc_fail_next(1);
    EXPECT_EQ(isp_metadata_create(b.data(), kSize), nullptr);
    EXPECT_TRUE(log.contains("isp_metadata_create: META_MALLOC for isp_metadata_t failed!"));
    h = isp_metadata_create(nullptr, 0);
    // Armed only after the handle was created, so the failing allocation is the meta_priv_t made
    // by the attach. The handle survives the failure without a buffer and still has to be
    // destroyed.
    test_os_malloc_fail_next(1);
    EXPECT_EQ(isp_metadata_attach_buffer(h, b.data(), kSize), -12);
    EXPECT_TRUE(log.contains("META_MALLOC for meta_priv_t failed!"));
    EXPECT_EQ(isp_metadata_destroy(&h), nullptr);
    test_os_malloc_fail_next(0);

    // A refused buffer leaves nothing allocated.
    TestBuffer tiny(0x2000);
    EXPECT_EQ(isp_metadata_create(tiny.data(), tiny.size), nullptr);
    EXPECT_EQ(test_os_blocks_in_use(), base);
}

// Every refusal of set and get, with its return value and log line. The calls to set must leave
// the header as it was.
TEST(MetadataSetGet, RefusedArguments)
{
    Meta m(kSize);
    LogCapture log;
    int32_t i32[64] = {};
    uint8_t u8[8] = {};
    struct Case {
        const char *what;
        int ret;
        const char *message;
    };
    // The entries of a braced list are evaluated in order, so all the calls have run and logged
    // before the loop below looks at the first result. The messages must therefore differ enough
    // to be told apart in one shared log.
    std::vector<std::pair<Case, int>> results = {
        {{"NULL value", -22, "isp_metadata_set: value is NULL"}, isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, nullptr, 4, 1)},
        {{"unknown tag", -22, "isp_metadata_set: invalid tag 0x1a0000"}, isp_metadata_set(m.handle, 0x1a0000, i32, 4, 1)},
        {{"tag of a section without info", -22, "invalid tag 0x80010000"}, isp_metadata_set(m.handle, 0x80010000, u8, 1, 0)},
        {{"wrong type size", -22,
          "isp_metadata_set: size tag(0x70009) data size or count fault! expected size = 4, max_count = 1, actually: "
          "size = 8, count = 1"},
         isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, i32, 8, 1)},
        {{"count above maximum", -22, "aeRegions tag(0x10004) data size or count fault!"},
         isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, i32, 4, 21)},
        {{"unnamed slot with a count", -22, "(null) tag(0x80000000) data size or count fault!"},
         isp_metadata_set(m.handle, 0x80000000, u8, 1, 1)},
        {{"invalid handle", -22, "isp_metadata_set: invalid metadata"}, isp_metadata_set(nullptr, ANDROID_JPEG_SIZE, i32, 4, 1)},
    };
    for (auto &r : results) {
        EXPECT_EQ(r.second, r.first.ret) << r.first.what;
        EXPECT_TRUE(log.contains(r.first.message)) << r.first.what;
    }
    // No refused set may have taken room or been counted.
    EXPECT_EQ(m.tail(), 0x2010u);
    EXPECT_EQ(m.count(), 0u);

    // Get: a tag never set is -22 without a log line.
    log.clear();
    // Asking for an unset tag is a normal query, so it must stay quiet, unlike the misuse cases
    // that follow.
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_JPEG_SIZE, i32, 4, 1), -22);
    EXPECT_TRUE(log.lines().empty());

    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, i32, 4, 1), 0);
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_JPEG_SIZE, nullptr, 4, 1), -22);
    EXPECT_TRUE(log.contains("isp_metadata_get: result buffer is NULL"));
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_JPEG_SIZE, i32, 1, 1), -22);
    EXPECT_TRUE(log.contains("isp_metadata_get: [tag size 0x70009] mismatching type size: 1, expected: 4!"));
    // The count passed to get must equal the count stored by the last set. It is not an upper
    // limit, so asking for 2 when 1 is stored fails instead of returning the one value.
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_JPEG_SIZE, i32, 4, 2), -22);
    EXPECT_TRUE(log.contains("isp_metadata_get: [tag size 0x70009] data count : 2 mismatch, setted count is: 1!"));
    EXPECT_EQ(isp_metadata_get(m.handle, 0x001a0000, i32, 4, 1), -22);
    EXPECT_TRUE(log.contains("isp_metadata_get: invalid tag 0x1a0000!"));
    // The value is still readable after a delete that returned 0, so callers cannot use delete to
    // make a tag look unset.
    EXPECT_EQ(isp_metadata_delete(m.handle, ANDROID_JPEG_SIZE), 0);
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_JPEG_SIZE, i32, 4, 1), 0);
}

// The first set reserves room for the tag's maximum count. Later sets with any allowed count write
// into the same record and change only its values and the count in the index entry.
TEST(MetadataSetGet, SettingAgainReusesTheRecord)
{
    Meta m(kSize);
    std::vector<int32_t> regions(20);
    for (int i = 0; i < 20; i++) {
        regions[i] = i * 100 - 7;
    }
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, regions.data(), 4, 20), 0);
    uint8_t mode = 3;
    // A second record directly behind the first. If a later set of the regions ran over its 84
    // bytes, or were appended instead, this record or the tail would show it.
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_MODE, &mode, 1, 1), 0);
    uint32_t tail = m.tail();
    isp_metadata_tag_entry_t before;
    ASSERT_EQ(isp_metadata_get_tag_entry(m.handle, ANDROID_CONTROL_AE_REGIONS, &before), 0);
    EXPECT_EQ(before.location, 0x80002010u);
    EXPECT_EQ(before.count, 20u);

    int32_t four[4] = {-1, -2, -3, -4};
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, four, 4, 4), 0);
    isp_metadata_tag_entry_t after;
    ASSERT_EQ(isp_metadata_get_tag_entry(m.handle, ANDROID_CONTROL_AE_REGIONS, &after), 0);
    EXPECT_EQ(after.location, before.location);
    EXPECT_EQ(after.count, 4u);
    // Going from 20 values to 4 neither frees room nor adds a record, so tail and record count
    // stand still.
    EXPECT_EQ(m.tail(), tail);
    EXPECT_EQ(m.count(), 2u);

    int32_t out[20] = {};
    EXPECT_EQ(isp_metadata_get(m.handle, ANDROID_CONTROL_AE_REGIONS, out, 4, 20), -22);
    ASSERT_EQ(isp_metadata_get(m.handle, ANDROID_CONTROL_AE_REGIONS, out, 4, 4), 0);
    EXPECT_EQ(std::memcmp(out, four, sizeof(four)), 0);
    // Growing back within the reserved room.
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, regions.data(), 4, 20), 0);
    ASSERT_EQ(isp_metadata_get(m.handle, ANDROID_CONTROL_AE_REGIONS, out, 4, 20), 0);
    EXPECT_EQ(std::memcmp(out, regions.data(), sizeof(out)), 0);
    EXPECT_EQ(m.tail(), tail);

    uint8_t *addr = static_cast<uint8_t *>(isp_metadata_get_data_addr(m.handle, ANDROID_CONTROL_AE_MODE));
    // The address points at the value, behind the tag word: 0x2010 + 84 + 4 = 0x2068 from the
    // start of the buffer.
    ASSERT_EQ(addr, m.buf.data() + 0x2010 + record_bytes(ANDROID_CONTROL_AE_REGIONS) + 4);
    EXPECT_EQ(*addr, 3);
    EXPECT_EQ(isp_metadata_get_data_addr(m.handle, ANDROID_CONTROL_AF_MODE), nullptr);
}

// Checks the limit to the byte with the record of 4 + 38150 * 4 = 152604 bytes: one byte less is
// refused, the exact size fits.
TEST(MetadataCapacity, LargestTagAndFullDataArea)
{
    const uint32_t raw2yuv = 0x8002019c;
    ASSERT_EQ(record_bytes(raw2yuv), 152604u);
    std::vector<int32_t> block(38150);
    for (size_t i = 0; i < block.size(); i++) {
        block[i] = int32_t(i * 7);
    }

    // One byte short: refused with -12, buffer unchanged.
    {
        Meta m(0x2010 + 152603);
        std::vector<uint8_t> image(m.buf.data(), m.buf.data() + m.buf.size);
        LogCapture log;
        EXPECT_EQ(isp_metadata_set(m.handle, raw2yuv, block.data(), 4, 38150), -12);
        EXPECT_TRUE(log.contains("buffer too small, can't set[tag:android.pelvar.raw2yuv 0x8002019c], need 152604 "
                                 "more, current free space:152603"));
        // The room must be checked before anything is written; a partly written record or index
        // entry would show up in this comparison.
        EXPECT_EQ(std::memcmp(m.buf.data(), image.data(), image.size()), 0);
    }
    Meta m(0x2010 + 152604);
    ASSERT_EQ(isp_metadata_set(m.handle, raw2yuv, block.data(), 4, 38150), 0);
    EXPECT_EQ(m.tail(), m.buf.size);
    // The tail now equals the buffer size, which is still a valid state, and the check word
    // follows it.
    EXPECT_EQ(rd32(m.buf.data(), 0), m.buf.size + 0x3efefe);

    // Full: a new tag is refused without change, an existing one still updates in place.
    std::vector<uint8_t> image(m.buf.data(), m.buf.data() + m.buf.size);
    uint8_t none = 0;
    EXPECT_EQ(isp_metadata_set(m.handle, 0x80000000, &none, 1, 0), -12);
    EXPECT_EQ(std::memcmp(m.buf.data(), image.data(), image.size()), 0);
    // Changes the last value only, so the comparison below also proves that the update reached the
    // final bytes of the buffer.
    block[38149] = -5;
    EXPECT_EQ(isp_metadata_set(m.handle, raw2yuv, block.data(), 4, 38150), 0);
    std::vector<int32_t> out(38150);
    ASSERT_EQ(isp_metadata_get(m.handle, raw2yuv, out.data(), 4, 38150), 0);
    EXPECT_EQ(out, block);
}

// Sets each known tag at its maximum count in a buffer with no byte to spare. Any record larger or
// smaller than computed would fail a set or leave the tail short of the end.
TEST(MetadataCapacity, EveryTagSetFillsTheIndex)
{
    std::vector<uint32_t> tags = all_tags_with_info();
    ASSERT_EQ(tags.size(), 219u + 178u + 413u);
    Meta m(0x2010 + records_size(tags));
    for (uint32_t t : tags) {
        std::vector<uint8_t> v = pattern_bytes(t, isp_metadata_get_data_count(t));
        ASSERT_EQ(isp_metadata_set(m.handle, t, vals(v), isp_metadata_get_type_size(t), isp_metadata_get_data_count(t)),
                  0)
            << std::hex << t;
    }
    EXPECT_EQ(m.tail(), m.buf.size);
    EXPECT_EQ(isp_metadata_get_tags_count(m.handle), tags.size());

    // Each entry points at its own record; entries past the tables stay zero.
    for (uint32_t t : tags) {
        isp_metadata_tag_entry_t e;
        ASSERT_EQ(isp_metadata_get_tag_entry(m.handle, t, &e), 0);
        uint32_t off = e.location & 0x7fffffff;
        ASSERT_TRUE(e.location & 0x80000000u);
        // Each record begins with its own tag, so an index entry that points at another tag's
        // record is caught here before its values are read.
        ASSERT_EQ(rd32(m.buf.data(), off), t);
        // The extra byte keeps the vector from being empty for tags with count 0, since an empty
        // vector may give a null pointer and get refuses a null result buffer. It is dropped again
        // before the comparison.
        std::vector<uint8_t> out(e.count * isp_metadata_get_type_size(t) + 1);
        ASSERT_EQ(isp_metadata_get(m.handle, t, out.data(), isp_metadata_get_type_size(t), e.count), 0);
        out.pop_back();
        ASSERT_EQ(out, pattern_bytes(t, e.count));
    }
    for (uint32_t pos = 820; pos < 1024; pos++) {
        ASSERT_EQ(rd32(m.buf.data(), 16 + 8 * pos), 0u);
    }

    // Four more slots than tags, filled with a marker, show that the query writes one word per
    // record and leaves the rest of the array alone.
    std::vector<uint32_t> listed(tags.size() + 4, 0xffffffff);
    ASSERT_EQ(isp_metadata_get_tags(m.handle, listed.data(), uint32_t(listed.size())), 0);
    // The tags come back in the order in which they were set, because the list follows the records
    // and not the index.
    EXPECT_EQ(std::vector<uint32_t>(listed.begin(), listed.begin() + tags.size()), tags);
    EXPECT_EQ(listed[tags.size()], 0xffffffffu);
    // A short array gets only the first records.
    std::vector<uint32_t> three(3, 0);
    ASSERT_EQ(isp_metadata_get_tags(m.handle, three.data(), 3), 0);
    EXPECT_EQ(three, std::vector<uint32_t>(tags.begin(), tags.begin() + 3));
    EXPECT_EQ(isp_metadata_get_tags(m.handle, nullptr, 3), -22);
}

// Update sets every source tag in the destination and always passes the tag's maximum count, so a
// count below the maximum in the source is not carried over.
TEST(MetadataUpdate, CopiesEveryRecordWithItsMaximumCount)
{
    Meta src(kSize);
    Meta dst(kSize);
    int32_t fps[2] = {15, 30};
    ASSERT_EQ(isp_metadata_set(src.handle, ANDROID_CONTROL_AE_TARGET_FPS_RANGE, fps, 4, 2), 0);
    int32_t regions[3] = {1, 2, 3};
    ASSERT_EQ(isp_metadata_set(src.handle, ANDROID_CONTROL_AE_REGIONS, regions, 4, 3), 0);
    int64_t exposure = 0x123456789aLL;
    ASSERT_EQ(isp_metadata_set(src.handle, ANDROID_SENSOR_EXPOSURE_TIME, &exposure, 8, 1), 0);
    // The destination already has one of the tags: its record is reused.
    int32_t old[20] = {9, 9, 9, 9};
    ASSERT_EQ(isp_metadata_set(dst.handle, ANDROID_CONTROL_AE_REGIONS, old, 4, 4), 0);

    ASSERT_EQ(isp_metadata_update(src.handle, dst.handle), 0);
    EXPECT_EQ(dst.count(), 3u);
    int32_t out[20];
    // The source stored 3 regions, but the copy has a count of 20, and get accepts only the stored
    // count. Only the first three values are compared, being the ones the source really set.
    EXPECT_EQ(isp_metadata_get(dst.handle, ANDROID_CONTROL_AE_REGIONS, out, 4, 3), -22);
    ASSERT_EQ(isp_metadata_get(dst.handle, ANDROID_CONTROL_AE_REGIONS, out, 4, 20), 0);
    EXPECT_EQ(std::memcmp(out, regions, sizeof(regions)), 0);
    isp_metadata_tag_entry_t e;
    ASSERT_EQ(isp_metadata_get_tag_entry(dst.handle, ANDROID_CONTROL_AE_REGIONS, &e), 0);
    // Still the first record of the destination, so its 4 old values were overwritten in place.
    // That also explains the count of 3 above: one reused record and two new ones.
    EXPECT_EQ(e.location, 0x80002010u);
    int64_t exp_out = 0;
    ASSERT_EQ(isp_metadata_get(dst.handle, ANDROID_SENSOR_EXPOSURE_TIME, &exp_out, 8, 1), 0);
    EXPECT_EQ(exp_out, exposure);

    // A buffer updated from itself keeps its content.
    std::vector<uint8_t> image(src.buf.data(), src.buf.data() + kSize);
    ASSERT_EQ(isp_metadata_update(src.handle, src.handle), 0);
    EXPECT_EQ(src.tail(), rd32(image.data(), 8));

    // No room in the destination: the failing set's error.
    Meta small(0x2010 + 100);
    LogCapture log;
    EXPECT_EQ(isp_metadata_update(src.handle, small.handle), -12);
    EXPECT_TRUE(log.contains("isp_metadata_update: set metadata tag failed! tag:0xe0000"));
    ASSERT_FALSE(log.lines().empty());
    // The failing set logs its own line first, so the line from update must be the last one.
    EXPECT_EQ(log.lines().back().func, "isp_metadata_update");
    EXPECT_EQ(isp_metadata_update(nullptr, small.handle), -22);
    EXPECT_TRUE(log.contains("isp_metadata_update: invalid src_meta!"));
    EXPECT_EQ(isp_metadata_update(src.handle, nullptr), -22);
    EXPECT_TRUE(log.contains("isp_metadata_update: invalid des_meta!"));
}

// Pins the dump's text for each value type. Records are listed in the order they were set, and
// each offset is the previous one plus 4 and the bytes of the maximum count: 0x2010 + 4 + 3 =
// 0x2017, then + 4 + 8 = 0x2023.
TEST(MetadataDump, PrintsEveryTypeExactly)
{
    Meta m(kSize);
    uint8_t modes[3] = {0, 1, 255};
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_EDGE_AVAILABLE_EDGE_MODES, modes, 1, 3), 0);
    // Both 64-bit values need more than 32 bits, so printing only one half, or losing the sign,
    // would change the expected text.
    int64_t ts = -0x7edcba9876543210LL;
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_SENSOR_TIMESTAMP, &ts, 8, 1), 0);
    int64_t frame = 0x123456789abcdefLL;
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_SYNC_FRAME_NUMBER, &frame, 8, 1), 0);
    // Fractions are printed with three digits and cut off, not rounded: 2.05f is stored slightly
    // below 2.05 and prints as 2.049, and 48.1375 prints as 48.137.
    float gains[4] = {1.5f, -0.25f, 2.05f, 100.0f};
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_COLOR_CORRECTION_GAINS, gains, 4, 4), 0);
    double gps[3] = {48.1375, -11.575, 0.0005};
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_GPS_COORDINATES, gps, 8, 3), 0);
    // One rational is a numerator and a denominator of 4 bytes each, so two int32 values are
    // passed as a single element of size 8.
    int32_t step[2] = {1, -3};
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_COMPENSATION_STEP, step, 8, 1), 0);
    // Twenty values spread over lines of at most eight, giving 8 + 8 + 4. The long negative
    // numbers make those lines as wide as they nearly can be.
    std::vector<int32_t> regions(20, -2000000000);
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, regions.data(), 4, 20), 0);
    uint8_t none = 0;
    // An unnamed tag with no values: its name prints as (null), and there is a type line but no
    // value line.
    ASSERT_EQ(isp_metadata_set(m.handle, 0x80000003, &none, 1, 0), 0);

    LogCapture log;
    isp_metadata_dump(m.handle);
    std::vector<std::string> got;
    for (const LogLine &l : log.lines()) {
        EXPECT_EQ(l.level, META_LEVEL_I);
        got.push_back(l.message);
    }
    std::string eight;
    for (int i = 0; i < 8; i++) {
        eight += "-2000000000, ";
    }
    std::vector<std::string> want = {
        "  ================metadata dump begin=================\n",
        "  ===buffer size=0x00010000, tail offset=0x000020c3===\n",
        " | availableEdgeModes 0x00030002\n",
        " |   BYTE,     COUNT=    3: offset = 0x00002010\n",
        " |     0, 1, 255, \n",
        " | timestamp 0x000e0010\n",
        " |   INT64,    COUNT=    1: offset = 0x00002017\n",
        " |     -9141386507638288912, \n",
        " | frameNumber 0x00170000\n",
        " |   INT64,    COUNT=    1: offset = 0x00002023\n",
        " |     81985529216486895, \n",
        " | gains 0x00000002\n",
        " |   FLOAT,    COUNT=    4: offset = 0x0000202f\n",
        " |     1.500, -0.250, 2.049, 100.000, \n",
        " | gpsCoordinates 0x00070000\n",
        " |   DOUBLE,   COUNT=    3: offset = 0x00002043\n",
        " |     48.137, -11.574, 0.000, \n",
        " | aeCompensationStep 0x00010016\n",
        " |   RATIONAL, COUNT=    1: offset = 0x0000205f\n",
        " |     1/-3, \n",
        " | aeRegions 0x00010004\n",
        " |   INT32,    COUNT=   20: offset = 0x0000206b\n",
        " |     " + eight + "\n",
        " |     " + eight + "\n",
        " |     -2000000000, -2000000000, -2000000000, -2000000000, \n",
        " | (null) 0x80000003\n",
        " |   BYTE,     COUNT=    0: offset = 0x000020bf\n",
        "  =======metadata dump end,total tag count = 8=======\n",
    };
    EXPECT_EQ(got, want);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].full.rfind("[    0.000000][I/isp_metadata] <isp_metadata_dump,", 0), 0u);
    EXPECT_NE(log.lines()[0].full.find(">   ================metadata dump begin"), std::string::npos);
    // Value lines come from print_data, the others from the dump itself.
    for (const LogLine &l : log.lines()) {
        // Value lines have five blanks after the bar and type lines only three, so this prefix is
        // enough to tell which function must have logged the line.
        EXPECT_EQ(l.func, l.message.rfind(" |     ", 0) == 0 ? "print_data" : "isp_metadata_dump") << l.message;
    }

    // An invalid buffer prints nothing.
    log.clear();
    isp_metadata_dump(nullptr);
    EXPECT_TRUE(log.lines().empty());
}

// A set tag's entry decides: an offset below size - 4 is overwritten in place
// whatever count the entry held, any other offset gets a new record at the
// tail. Only a write that would end past the buffer is refused; a header
// whose tail lies past the end leaves no room.
TEST(MetadataSetGet, EntryOffsetChoosesOverwriteOrAppend)
{
    Meta m(kSize);
    LogCapture log;
    int32_t regions[20] = {};
    int32_t size_val = 640;
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, regions, 4, 20), 0);
    ASSERT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, &size_val, 4, 1), 0);
    isp_metadata_tag_entry_t regions_entry, size_entry;
    ASSERT_EQ(isp_metadata_get_tag_entry(m.handle, ANDROID_CONTROL_AE_REGIONS, &regions_entry), 0);
    ASSERT_EQ(isp_metadata_get_tag_entry(m.handle, ANDROID_JPEG_SIZE, &size_entry), 0);
    // Index entries hold the location in the first word and the count in the second. The tests
    // below change these words directly to produce entries that set itself would not write.
    const uint32_t regions_at = 16 + 8 * ap_meta::find_slot(ANDROID_CONTROL_AE_REGIONS)->position;
    const uint32_t size_at = 16 + 8 * ap_meta::find_slot(ANDROID_JPEG_SIZE)->position;
    ASSERT_EQ(rd32(m.buf.data(), regions_at), regions_entry.location);
    ASSERT_EQ(rd32(m.buf.data(), size_at), size_entry.location);

    // A stored count above the maximum: overwritten in place, the new count stored.
    wr32(m.buf.data(), regions_at + 4, 25);
    int32_t four[4] = {7, 8, 9, 10};
    EXPECT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_REGIONS, four, 4, 4), 0);
    EXPECT_EQ(rd32(m.buf.data(), regions_at + 4), 4u);
    // The fourth value, behind the tag word and three int32 values, so the write did go to the old
    // record.
    EXPECT_EQ(rd32(m.buf.data(), 0x2010 + 4 + 12), 10u);
    EXPECT_EQ(m.count(), 2u);

    // Offsets at size - 4 and past the end: a new record at the tail.
    for (uint32_t off : {kSize - 4, kSize + 0x100}) {
        SCOPED_TRACE(off);
        wr32(m.buf.data(), size_at, 0x80000000u | off);
        const uint32_t tail = m.tail(), count = m.count();
        size_val++;
        EXPECT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, &size_val, 4, 1), 0);
        EXPECT_EQ(rd32(m.buf.data(), size_at), 0x80000000u | tail);
        EXPECT_EQ(rd32(m.buf.data(), tail), (uint32_t)ANDROID_JPEG_SIZE);
        EXPECT_EQ(rd32(m.buf.data(), tail + 4), (uint32_t)size_val);
        EXPECT_EQ(m.tail(), tail + 8);
        // The appended record is counted as a new one although the tag was already set, so the
        // record count can exceed the number of different tags.
        EXPECT_EQ(m.count(), count + 1);
        EXPECT_EQ(rd32(m.buf.data(), 0), tail + 8 + 0x3efefe);
    }

    // An offset below size - 4 whose value would end past the buffer: refused, nothing written.
    wr32(m.buf.data(), size_at, 0x80000000u | (kSize - 6));
    std::vector<uint8_t> before(m.buf.data(), m.buf.data() + kSize);
    EXPECT_EQ(isp_metadata_set(m.handle, ANDROID_JPEG_SIZE, &size_val, 4, 1), -22);
    EXPECT_EQ(std::memcmp(m.buf.data(), before.data(), kSize), 0);

    // A tail past the end leaves no room for a new record.
    wr32(m.buf.data(), 8, kSize + 4);
    log.clear();
    uint8_t mode = 1;
    EXPECT_EQ(isp_metadata_set(m.handle, ANDROID_CONTROL_AE_MODE, &mode, 1, 1), -12);
    EXPECT_TRUE(log.contains("buffer too small, can't set[tag:aeMode 0x10003], need 5 more, current free space:4294967292"))
        << (log.lines().empty() ? std::string() : log.lines().back().message);
}
