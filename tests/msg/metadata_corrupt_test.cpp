// Corrupted buffers from the application processor. Each case is applied
// twice: before attach (a buffer whose header is valid is adopted as it is,
// untouched) and after attach, as if the other side rewrote the buffer while
// the firmware holds it. Set and get go by the tag's index entry and take
// what it designates as it stands; they refuse only an access that would
// leave the buffer. The walking operations go from record to record up to
// the tail and stop at a record they cannot read inside the buffer. The buffers are exactly sized heap blocks, so the
// AddressSanitizer build of this suite catches any access outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ap/metadata/ap_metadata.h"
#include "msg/metadata.h"
#include "msg/metadata_support.h"

namespace {

const uint32_t kCorruptSize = 0x3000;
const uint32_t kTagA = ANDROID_CONTROL_AE_REGIONS;          // INT32[20], record at 0x2010
const uint32_t kTagB = ANDROID_JPEG_SIZE;                   // INT32[1], at 0x2064
const uint32_t kTagC = ANDROID_SENSOR_EXPOSURE_TIME;        // INT64[1], at 0x206c
const uint32_t kTagD = 0x80020088;                          // INT32[5], at 0x2078
const uint32_t kTagUnset = ANDROID_CONTROL_AF_MODE;         // BYTE[1], no record
const uint32_t kTail = 0x2090;

// Byte offset of a tag's index entry, from the model's catalogue.
uint32_t entry_of(uint32_t tag)
{
    return 16 + 8 * ap_meta::find_slot(tag)->position;
}

void set_tail(uint8_t *b, uint32_t tail)
{
    wr32(b, 8, tail);
    wr32(b, 0, tail + 0x3efefe);   // keep the check word consistent
}

std::vector<uint8_t> make_image()
{
    std::vector<uint8_t> image(kCorruptSize);
    ap_meta::Buffer ap(image.data(), image.size());
    ap.format();
    std::vector<int32_t> a = {1, 2, 3, 4, 5};
    EXPECT_EQ(ap_meta::set_values(ap, kTagA, a), "");
    std::vector<int32_t> b = {4096};
    EXPECT_EQ(ap_meta::set_values(ap, kTagB, b), "");
    std::vector<int64_t> c = {33000000};
    EXPECT_EQ(ap_meta::set_values(ap, kTagC, c), "");
    std::vector<int32_t> d = {0, 0, 100, 100, 1};
    EXPECT_EQ(ap_meta::set_values(ap, kTagD, d), "");
    EXPECT_EQ(ap.tail(), kTail);
    EXPECT_EQ(ap.verify(), "");
    return image;
}

struct Corruption {
    const char *what;
    std::function<void(uint8_t *)> mutate;
    uint32_t tag;         // a tag the corruption reaches
    uint32_t count;       // count asked for when reading it
    int get_ret;          // isp_metadata_get on it
    int update_ret;       // isp_metadata_update from the corrupted buffer
    uint32_t value;       // its first value word when get_ret is 0
    int set_ret;          // isp_metadata_set of one value, after everything else
};

std::vector<Corruption> corruptions()
{
    return {
        {"tail past the end of the buffer", [](uint8_t *b) { set_tail(b, kCorruptSize + 4); }, kTagB, 1, 0, -22, 4096},
        {"tail far past the end", [](uint8_t *b) { set_tail(b, 0xfffffff0u); }, kTagB, 1, 0, -22, 4096},
        // No record lies below the tail: the update copies nothing.
        {"tail inside the index", [](uint8_t *b) { set_tail(b, 0x100); }, kTagB, 1, 0, 0, 4096},
        // The last record starts below the tail and lies inside the buffer: copied.
        {"tail cuts the last record", [](uint8_t *b) { set_tail(b, kTail - 4); }, kTagD, 5, 0, 0, 0},
        {"record count too high", [](uint8_t *b) { wr32(b, 12, 5); }, kTagB, 1, 0, 0, 4096},
        {"record count too low", [](uint8_t *b) { wr32(b, 12, 3); }, kTagB, 1, 0, 0, 4096},
        {"record count wrapped", [](uint8_t *b) { wr32(b, 12, 0xffffffffu); }, kTagB, 1, 0, 0, 4096},
        // The other side's records of a section the tables know no tag of:
        // the known tags stay readable, the walk that reaches it stops.
        {"record of a section without tag information appended",
         [](uint8_t *b) {
             wr32(b, kTail, 0x80030000u);
             wr32(b, kTail + 4, 9);
             set_tail(b, kTail + 8);
             wr32(b, 12, 5);
         },
         kTagB, 1, 0, -22, 4096},
        // A tag the other side deleted (its entry cleared) and set again: a
        // second record, the entry at the new one.
        {"tag deleted and set again",
         [](uint8_t *b) {
             wr32(b, kTail, kTagB);
             wr32(b, kTail + 4, 77);
             wr32(b, entry_of(kTagB), 0x80000000u | kTail);
             set_tail(b, kTail + 8);
             wr32(b, 12, 5);
         },
         kTagB, 1, 0, 0, 77},
        {"unknown tag in a record", [](uint8_t *b) { wr32(b, 0x2064, 0x001a0000); }, kTagB, 1, 0, -22, 4096},
        {"record tag of a section without tag information", [](uint8_t *b) { wr32(b, 0x2064, 0x80010000); }, kTagB,
         1, 0, -22, 4096},
        {"entry offset past the buffer", [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000000u | (kCorruptSize + 0x100)); },
         kTagB, 1, -22, 0, 0},
        {"entry offset at the buffer's last bytes",
         [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000000u | (kCorruptSize - 2)); }, kTagB, 1, -22, 0, 0},
        {"entry offset at the largest value", [](uint8_t *b) { wr32(b, entry_of(kTagB), 0xffffffffu); }, kTagB, 1, -22,
         0, 0},
        // An offset below size - 4 whose value would end past the buffer.
        {"entry offset leaving too little room for the value",
         [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000000u | (kCorruptSize - 6)); }, kTagB, 1, -22, 0, 0, -22},
        // Offsets inside the buffer are taken as they stand.
        {"entry offset inside the index", [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000010u); }, kTagB, 1, 0, 0,
         0},
        {"entry offset zero with the set bit", [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000000u); }, kTagB, 1,
         0, 0, 0x3efefd},
        {"entry points at the record of a tag of another type",
         [](uint8_t *b) { wr32(b, entry_of(kTagB), rd32(b, entry_of(kTagC))); }, kTagB, 1, 0, 0, 33000000},
        {"entry points into the middle of a record",
         [](uint8_t *b) { wr32(b, entry_of(kTagB), 0x80000000u | (0x2010 + 8)); }, kTagB, 1, 0, 0, 3},
        {"entry count above the maximum", [](uint8_t *b) { wr32(b, entry_of(kTagA) + 4, 21); }, kTagA, 21, 0, 0, 1},
        // Reading the count a corrupted entry gives would run past the buffer.
        {"entry count huge", [](uint8_t *b) { wr32(b, entry_of(kTagA) + 4, 0x40000001u); }, kTagA, 0x40000001u, -22,
         0},
        {"entry set for a tag without record", [](uint8_t *b) { wr32(b, entry_of(kTagUnset), 0x80000000u | kTail); },
         kTagUnset, 0, 0, 0, 0},
        {"entry of an unset tag aimed at another record",
         [](uint8_t *b) {
             wr32(b, entry_of(kTagUnset), 0x80000000u | 0x2064);
             wr32(b, entry_of(kTagUnset) + 4, 1);
         },
         kTagUnset, 1, 0, 0, 0},
        {"second record of the same tag",
         [](uint8_t *b) {
             wr32(b, kTail, kTagB);
             wr32(b, kTail + 4, 77);
             set_tail(b, kTail + 8);
             wr32(b, 12, 5);
         },
         kTagB, 1, 0, 0, 4096},
        {"entry of a tag past the tables' slots", [](uint8_t *b) { wr32(b, 16 + 8 * 900, 0x80002010u); }, kTagA, 5, 0,
         0, 1},
    };
}

// Every operation on a corrupted buffer: reading the tag the corruption
// reaches gives what the case says, the update copies the records up to the
// one it stops at, the walking and dumping operations end, and writing the
// tag last succeeds or is refused without a change.
void expect_operations(isp_metadata_t *meta, TestBuffer &b, const Corruption &c)
{
    std::vector<uint8_t> out(8 * 64);
    uint32_t tsize = isp_metadata_get_type_size(c.tag);
    EXPECT_EQ(isp_metadata_get(meta, c.tag, out.data(), tsize, c.count), c.get_ret);
    if (c.get_ret == 0) {
        EXPECT_EQ(rd32(out.data(), 0), c.value);
    }
    // The address of the values as the entry gives it where they lie inside
    // the buffer (the get reads them there), none where they would leave it.
    isp_metadata_tag_entry_t entry;
    ASSERT_EQ(isp_metadata_get_tag_entry(meta, c.tag, &entry), 0);
    if (entry.location & 0x80000000u) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(isp_metadata_get_data_addr(meta, c.tag));
        if (c.get_ret == 0) {
            EXPECT_EQ(addr, reinterpret_cast<uintptr_t>(b.data()) + (entry.location & 0x7fffffffu) + 4);
        } else {
            EXPECT_EQ(addr, 0u);
        }
    }

    TestBuffer d(kCorruptSize);
    isp_metadata_t *dst = isp_metadata_create(d.data(), kCorruptSize);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(isp_metadata_update(meta, dst), c.update_ret);

    uint32_t tags[16];
    (void)isp_metadata_get_tags(meta, tags, 16);
    (void)isp_metadata_get_tags_count(meta);
    isp_metadata_tag_entry_t e;
    (void)isp_metadata_get_tag_entry(meta, c.tag, &e);
    isp_metadata_dump(meta);
    isp_metadata_destroy(&dst);

    std::vector<uint8_t> before(b.data(), b.data() + kCorruptSize);
    std::vector<uint8_t> v(tsize, 1);
    EXPECT_EQ(isp_metadata_set(meta, c.tag, v.data(), tsize, 1), c.set_ret);
    if (c.set_ret != 0) {
        EXPECT_EQ(std::memcmp(b.data(), before.data(), kCorruptSize), 0);
    }
}

}  // namespace

// A header with the magic and its check word is adopted whatever its
// records hold: the content is kept as it is.
TEST(MetadataCorrupt, AdoptedAtAttachAndLeftUntouched)
{
    std::vector<uint8_t> image = make_image();
    LogCapture log;
    for (const Corruption &c : corruptions()) {
        SCOPED_TRACE(c.what);
        TestBuffer b(kCorruptSize);
        std::memcpy(b.data(), image.data(), kCorruptSize);
        c.mutate(b.data());
        std::vector<uint8_t> before(b.data(), b.data() + kCorruptSize);
        isp_metadata_t *meta = isp_metadata_create(b.data(), kCorruptSize);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(std::memcmp(b.data(), before.data(), kCorruptSize), 0);
        expect_operations(meta, b, c);
        isp_metadata_destroy(&meta);
    }
}

TEST(MetadataCorrupt, RewrittenAfterAttachEveryOperationEndsCleanly)
{
    std::vector<uint8_t> image = make_image();
    LogCapture log;
    for (const Corruption &c : corruptions()) {
        SCOPED_TRACE(c.what);
        TestBuffer b(kCorruptSize);
        std::memcpy(b.data(), image.data(), kCorruptSize);
        isp_metadata_t *meta = isp_metadata_create(b.data(), kCorruptSize);
        ASSERT_NE(meta, nullptr);
        c.mutate(b.data());
        expect_operations(meta, b, c);
        isp_metadata_destroy(&meta);
    }
}

// Corrupt values that stay within a record are data, not layout: they are
// read back as they are.
TEST(MetadataCorrupt, GarbageValuesAreReturnedNotInterpreted)
{
    std::vector<uint8_t> image = make_image();
    TestBuffer b(kCorruptSize);
    std::memcpy(b.data(), image.data(), kCorruptSize);
    std::memset(b.data() + 0x2010 + 4, 0xff, 80);   // all of tag A's value room
    isp_metadata_t *meta = isp_metadata_create(b.data(), kCorruptSize);
    ASSERT_NE(meta, nullptr);
    int32_t out[5];
    ASSERT_EQ(isp_metadata_get(meta, kTagA, out, 4, 5), 0);
    EXPECT_EQ(out[4], -1);
    isp_metadata_destroy(&meta);
}
