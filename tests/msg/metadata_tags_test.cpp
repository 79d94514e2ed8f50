// Tag tables: slot counts, lookups at the edges, the vendor helpers, and a
// slot-by-slot comparison with the application-processor model's catalogue
// (kept in a different form, so a slip in either table shows here).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ap/metadata/ap_metadata.h"
#include "msg/metadata_support.h"
#include "msg/metadata_tags.h"

TEST(MetadataTags, SlotAndNameCounts)
{
    uint32_t standard = 0;
    for (uint32_t s = 0; s < ANDROID_SECTION_COUNT; s++) {
        EXPECT_EQ(camera_metadata_section_bounds[s][0], s << 16);
        standard += camera_metadata_section_bounds[s][1] - camera_metadata_section_bounds[s][0];
    }
    EXPECT_EQ(standard, 219u);
    // The vendor sections hold 178 + 1 + 413 + 8 + 1 slots. Sections without tag information count
    // too, because their slots still take up index positions.
    EXPECT_EQ(get_vendor_tag_count(), 601u);
    EXPECT_EQ(isp_metadata_get_vendor_tag_count(), 601u);

    // Named and unnamed vendor slots per section.
    uint32_t named[VENDOR_SECTION_COUNT] = {};
    uint32_t unnamed[VENDOR_SECTION_COUNT] = {};
    for (uint32_t s = 0; s < VENDOR_SECTION_COUNT; s++) {
        // A section without an information table has no entries to look up, and the assertion
        // below would fail on it.
        if (vendor_tag_infos[s] == nullptr) {
            continue;
        }
        for (uint32_t t = vendor_section_bounds[s][0]; t < vendor_section_bounds[s][1]; t++) {
            const tag_info_t *info = isp_metadata_get_taginfo(t);
            ASSERT_NE(info, nullptr);
            if (info->name) {
                named[s]++;
            } else {
                unnamed[s]++;
                // An unnamed vendor slot is a placeholder of type BYTE with maximum 0, so its
                // record has no room for values. Unnamed standard slots may differ: 0x000c0001 is
                // INT32 with maximum 1.
                EXPECT_EQ(info->type, uint32_t(TYPE_BYTE));
                EXPECT_EQ(info->max_count, 0u);
            }
        }
    }
    // Section 0 has 178 - 158 = 20 named slots and section 2 has 413 - 335 = 78, together 98.
    EXPECT_EQ(named[0] + named[2], 98u);
    EXPECT_EQ(unnamed[0], 158u);
    EXPECT_EQ(unnamed[2], 335u);
}

TEST(MetadataTags, SectionTables)
{
    EXPECT_STREQ(camera_metadata_section_names[ANDROID_COLOR_CORRECTION], "android.colorCorrection");
    EXPECT_STREQ(camera_metadata_section_names[ANDROID_STATISTICS_INFO], "android.statistics.info");
    EXPECT_STREQ(camera_metadata_section_names[ANDROID_DEPTH], "android.depth");
    const char *vendor[] = {"ANDROID_QUOREL_DEVICE_CAPABILITIES", "ANDROID_QUOREL_DEVICE_PARAMETERS",
                            "ANDROID_QUOREL_METADATA", "ANDROID_QUOREL_STREAM_INFO",
                            "ANDROID_QUOREL_STREAM_PARAMETERS"};
    // These ends are exclusive: 0x800000b2 is the first tag after the 178 slots of section 0.
    const uint32_t ends[] = {0x800000b2, 0x80010001, 0x8002019d, 0x80030008, 0x80040001};
    for (uint32_t s = 0; s < VENDOR_SECTION_COUNT; s++) {
        EXPECT_STREQ(isp_metadata_vendor_section_names[s], vendor[s]);
        EXPECT_EQ(vendor_section_bounds[s][0], (0x8000u + s) << 16);
        EXPECT_EQ(vendor_section_bounds[s][1], ends[s]);
        // The name depends on the upper 16 bits alone. Slot 0x1234 lies past the end of all five
        // sections and still gets the section's name.
        EXPECT_STREQ(get_vendor_section_name(((0x8000u + s) << 16) | 0x1234), vendor[s]);
    }
    EXPECT_EQ(get_vendor_section_name(0x80050000), nullptr);
    EXPECT_EQ(isp_metadata_get_vendor_section_name(0x00070000), nullptr);
    EXPECT_EQ(isp_metadata_get_vendor_section_name(0x80020006), std::string("ANDROID_QUOREL_METADATA"));
}

TEST(MetadataTags, LookupEdges)
{
    // The table sets tags on both sides of a section's end next to each other, such as 0x8002019c
    // and 0x8002019d, since an off-by-one in the bounds would show there.
    struct Case {
        uint32_t tag;
        const char *name;   // nullptr: unnamed slot; "-": no tag_info_t
        uint32_t type;
        uint32_t max;
    } cases[] = {
        {0x00000000, "mode", TYPE_BYTE, 1},
        {0x00000001, "transform", TYPE_RATIONAL, 9},
        {0x00000005, "-", 0, 0},             // past the end of android.colorCorrection
        {0x000c0001, nullptr, TYPE_INT32, 1},  // unnamed slot of android.request with its own type
        {0x000d0004, "availableMaxDigitalZoom", TYPE_FLOAT, 1},
        {0x0001001c, "maxRegions", TYPE_INT32, 3},
        {0x00120000, "availableFaceDetectModes", TYPE_BYTE, 3},
        {0x00070009, "size", TYPE_INT32, 1},
        {0x000e0013, "noiseProfile", TYPE_DOUBLE, 8},
        {0x00170000, "frameNumber", TYPE_INT64, 1},
        {0x00190004, "depthIsExclusive", TYPE_BYTE, 1},
        {0x00190005, "-", 0, 0},
        {0x001a0000, "-", 0, 0},
        {0x00ff0000, "-", 0, 0},
        {0x7fff0000, "-", 0, 0},
        {0x80000000, nullptr, TYPE_BYTE, 0},
        {0x80000001, "android.vx.device.sensor.position", TYPE_INT32, 1},
        {0x800000b1, nullptr, TYPE_BYTE, 0},
        {0x800000b2, "-", 0, 0},
        {0x80010000, "-", 0, 0},
        {0x80030005, "-", 0, 0},
        {0x80040000, "-", 0, 0},
        {0x80050000, "-", 0, 0},
        {0x80020115, "android.pelvar.common.otpInfo", TYPE_BYTE, 1219},
        {0x8002019c, "android.pelvar.raw2yuv", TYPE_INT32, 38150},
        {0x8002019d, "-", 0, 0},
        {0xffffffff, "-", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag);
        const tag_info_t *info = isp_metadata_get_taginfo(c.tag);
        // The null check must come before strcmp, because a null name marks an unnamed slot, which
        // does have an entry.
        if (c.name && std::strcmp(c.name, "-") == 0) {
            EXPECT_EQ(info, nullptr);
            // For a tag without information both helpers give 0 instead of an error, so a size
            // computed from them is 0.
            EXPECT_EQ(isp_metadata_get_type_size(c.tag), 0u);
            EXPECT_EQ(isp_metadata_get_data_count(c.tag), 0u);
            continue;
        }
        ASSERT_NE(info, nullptr);
        if (c.name) {
            EXPECT_STREQ(info->name, c.name);
        } else {
            EXPECT_EQ(info->name, nullptr);
        }
        EXPECT_EQ(info->type, c.type);
        EXPECT_EQ(info->max_count, c.max);
        EXPECT_EQ(isp_metadata_get_data_count(c.tag), c.max);
    }
    // The vendor lookup refuses a standard tag even though the general lookup knows it, as the
    // "size" case above shows. For a vendor tag both must return the same pointer, not just equal
    // content.
    EXPECT_EQ(get_vendor_tag_info(0x00070009), nullptr);
    EXPECT_EQ(get_vendor_tag_info(0x80020006), isp_metadata_get_taginfo(0x80020006));
}

TEST(MetadataTags, TagIdConstants)
{
    EXPECT_EQ(uint32_t(ANDROID_JPEG_SIZE), 0x00070009u);
    EXPECT_EQ(uint32_t(ANDROID_CONTROL_AF_STATE), 0x00010020u);
    EXPECT_EQ(uint32_t(ANDROID_REQUEST_INPUT_STREAMS), 0x000c0002u);   // after the unnamed slot 1
    EXPECT_EQ(uint32_t(ANDROID_SCALER_AVAILABLE_MAX_DIGITAL_ZOOM), 0x000d0004u);
    EXPECT_EQ(uint32_t(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT), 0x00120002u);
    // The end constant is one past the last tag, 0x00190004.
    EXPECT_EQ(uint32_t(ANDROID_DEPTH_END), 0x00190005u);
    EXPECT_STREQ(isp_metadata_get_taginfo(ANDROID_SENSOR_ROLLING_SHUTTER_SKEW)->name, "rollingShutterSkew");
}

TEST(MetadataTags, VendorHelpers)
{
    // The additional last element is a guard: it must keep its fill value, which shows that the
    // helper stops after the slots of its section.
    std::vector<uint32_t> tags(VENDOR_METADATA_SLOT_COUNT + 1, 0xdeadbeef);
    EXPECT_EQ(get_all_vendor_tags(tags.data()), 0);
    for (uint32_t i = 0; i < VENDOR_METADATA_SLOT_COUNT; i++) {
        // In spite of the helper's name, the list covers the slots of section 0x8002 and no other
        // vendor section.
        ASSERT_EQ(tags[i], 0x80020000u + i);
    }
    EXPECT_EQ(tags[VENDOR_METADATA_SLOT_COUNT], 0xdeadbeefu);   // exactly 413 written

    LogCapture log;
    EXPECT_EQ(isp_metadata_get_all_vendor_tags(nullptr), -22);
    EXPECT_TRUE(log.contains("get_all_vendor_tags: tag_array buffer is NULL!"));

    // Each number is the count of vendor slots in the sections before it: 0, then 178, 178 + 1 =
    // 179, 179 + 413 = 592 and 592 + 8 = 600.
    const uint32_t before[] = {0, 178, 179, 592, 600};
    for (uint32_t s = 0; s < VENDOR_SECTION_COUNT; s++) {
        uint32_t n = 0xffff;
        // Slot 3 does not exist in sections 1 and 4, which have one slot each, yet the call
        // succeeds: the lookup goes by section and does not check the slot.
        EXPECT_EQ(get_section_index_offset_vendor(((0x8000u + s) << 16) | 3, &n), 0);
        EXPECT_EQ(n, before[s]);
    }
    uint32_t n = 7;
    // Clearing first makes sure that the message found below comes from the two failing calls.
    log.clear();
    EXPECT_EQ(get_section_index_offset_vendor(0x80050000, &n), -1);
    EXPECT_EQ(get_section_index_offset_vendor(0x00010000, &n), -1);
    // A failed lookup leaves the output as it was, so the 7 set above must survive both calls.
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(log.contains("invalid vendor tag, can't find section index offset!"));
}

// Every slot of both catalogues, in index order: tag, name, type, maximum count.
TEST(MetadataTags, MatchesApplicationProcessorCatalogue)
{
    const std::vector<ap_meta::Slot> &ap = ap_meta::slots();
    // The total is 219 standard plus 601 vendor slots. It has to be an ASSERT, because the check
    // below indexes the list without a bounds test.
    ASSERT_EQ(ap.size(), 820u);
    uint32_t pos = 0;
    // The position is captured by reference and moves on by one per call, so the loops below must
    // visit the slots in index order. A slot's position fixes where its index entry lies: tag
    // 0x80020000 is at 219 + 179 = 398, which puts its entry at byte 16 + 8 * 398 = 3200.
    auto check = [&](uint32_t tag, bool has_info) {
        SCOPED_TRACE(testing::Message() << std::hex << tag);
        const ap_meta::Slot &s = ap[pos];
        EXPECT_EQ(s.tag, tag);
        EXPECT_EQ(s.position, pos);
        const tag_info_t *info = isp_metadata_get_taginfo(tag);
        EXPECT_EQ(info != nullptr, has_info);
        EXPECT_EQ(s.has_info, has_info);
        if (info) {
            // The model stores an unnamed slot as an empty string, while the firmware table has a
            // null pointer, which must not be turned into a std::string.
            EXPECT_EQ(s.name, info->name ? info->name : "");
            EXPECT_EQ(s.type, info->type);
            EXPECT_EQ(s.max_count, info->max_count);
        }
        pos++;
    };
    for (uint32_t sec = 0; sec < ANDROID_SECTION_COUNT; sec++) {
        EXPECT_EQ(ap_meta::standard_section_name(sec << 16), camera_metadata_section_names[sec]);
        for (uint32_t t = camera_metadata_section_bounds[sec][0]; t < camera_metadata_section_bounds[sec][1]; t++) {
            check(t, true);
        }
    }
    for (uint32_t sec = 0; sec < VENDOR_SECTION_COUNT; sec++) {
        for (uint32_t t = vendor_section_bounds[sec][0]; t < vendor_section_bounds[sec][1]; t++) {
            // Sections without information are walked as well. Skipping them would shift the later
            // positions: section 2 would start at 397 instead of 398.
            check(t, vendor_tag_infos[sec] != nullptr);
        }
    }
}
