// Metadata tag tables: name, value type and maximum count of every tag a
// metadata buffer can hold. The maximum counts fix the record sizes inside a
// buffer, so these tables are part of the buffer format shared with the
// application processor.
#pragma once
#include <cstdint>

// Value type codes (the camera metadata type codes).
enum {
    TYPE_BYTE = 0,
    TYPE_INT32 = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_DOUBLE = 4,
    TYPE_RATIONAL = 5,
    NUM_TYPES
};

// One slot of a section. A slot without name has type BYTE and maximum count 0.
typedef struct tag_info {
    const char *name;
    uint32_t type;
    uint32_t max_count;
} tag_info_t;

// Tag id: section in bits 16-31, index within the section in bits 0-15.
#define METADATA_SECTION_SHIFT 16
#define METADATA_TAG_SECTION(tag) ((uint32_t)(tag) >> METADATA_SECTION_SHIFT)
#define METADATA_TAG_INDEX(tag) ((uint32_t)(tag) & 0xffffu)

// Standard sections 0x0000-0x0019.
enum camera_metadata_section {
    ANDROID_COLOR_CORRECTION,
    ANDROID_CONTROL,
    ANDROID_DEMOSAIC,
    ANDROID_EDGE,
    ANDROID_FLASH,
    ANDROID_FLASH_INFO,
    ANDROID_HOT_PIXEL,
    ANDROID_JPEG,
    ANDROID_LENS,
    ANDROID_LENS_INFO,
    ANDROID_NOISE_REDUCTION,
    ANDROID_QUIRKS,
    ANDROID_REQUEST,
    ANDROID_SCALER,
    ANDROID_SENSOR,
    ANDROID_SENSOR_INFO,
    ANDROID_SHADING,
    ANDROID_STATISTICS,
    ANDROID_STATISTICS_INFO,
    ANDROID_TONEMAP,
    ANDROID_LED,
    ANDROID_INFO,
    ANDROID_BLACK_LEVEL,
    ANDROID_SYNC,
    ANDROID_REPROCESS,
    ANDROID_DEPTH,
    ANDROID_SECTION_COUNT
};

// Vendor sections 0x8000-0x8004.
enum isp_metadata_vendor_section {
    ANDROID_QUOREL_DEVICE_CAPABILITIES = 0x8000,
    ANDROID_QUOREL_DEVICE_PARAMETERS,
    ANDROID_QUOREL_METADATA,
    ANDROID_QUOREL_STREAM_INFO,
    ANDROID_QUOREL_STREAM_PARAMETERS,
    ANDROID_QUOREL_SECTION_END
};
#define VENDOR_SECTION_COUNT (ANDROID_QUOREL_SECTION_END - ANDROID_QUOREL_DEVICE_CAPABILITIES)
#define VENDOR_SECTION_START 0x8000u

// Slot totals: index positions 0..(STANDARD_SLOT_COUNT + VENDOR_SLOT_COUNT - 1).
#define STANDARD_SLOT_COUNT 219u
#define VENDOR_SLOT_COUNT 601u
#define VENDOR_METADATA_SLOT_COUNT 413u   // slots of section 0x8002

#include "msg/metadata_tag_ids.h"

// Tables (static, read-only).
extern const char *const camera_metadata_section_names[ANDROID_SECTION_COUNT];
extern const uint32_t camera_metadata_section_bounds[ANDROID_SECTION_COUNT][2];   // {first tag, end tag}
extern const tag_info_t *const tags_info[ANDROID_SECTION_COUNT];
extern const char *const isp_metadata_vendor_section_names[VENDOR_SECTION_COUNT];
extern const uint32_t vendor_section_bounds[VENDOR_SECTION_COUNT][2];
extern const tag_info_t *const vendor_tag_infos[VENDOR_SECTION_COUNT];           // NULL: no tag information

// The slot of a tag, or NULL for a tag without slot or without tag information.
const tag_info_t *isp_metadata_get_taginfo(uint32_t tag);
const tag_info_t *get_vendor_tag_info(uint32_t tag);

// Name of the vendor section of a tag; NULL outside 0x8000-0x8004.
const char *get_vendor_section_name(uint32_t tag);
const char *isp_metadata_get_vendor_section_name(uint32_t tag);

// Number of vendor slots (601).
uint32_t get_vendor_tag_count(void);
uint32_t isp_metadata_get_vendor_tag_count(void);

// Writes the ids of the 413 slots of section 0x8002, in order, into an array
// of at least VENDOR_METADATA_SLOT_COUNT entries. 0, or -22 for a NULL array.
int get_all_vendor_tags(uint32_t *tag_array);
int isp_metadata_get_all_vendor_tags(uint32_t *tag_array);

// Number of slots of the vendor sections before the section of `tag`:
// 0 and *count, or -1 outside 0x8000-0x8004.
int get_section_index_offset_vendor(uint32_t tag, uint32_t *count);
