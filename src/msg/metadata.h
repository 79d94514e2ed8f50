// Camera metadata container: formats, reads and writes a flat metadata buffer
// in place. The buffer is shared with the application processor:
//
//   0x0000  u32 check word (tail + 0x3efefe)
//   0x0004  u32 magic 0x3efefd
//   0x0008  u32 tail: offset of the first free byte of the data area
//   0x000c  u32 number of records in the data area
//   0x0010  index: 1024 entries {u32 location, u32 count}; location bit 31 set
//           once the tag has a record, bits 0-30 the record's offset
//   0x2010  data area: records {u32 tag, max count x type size bytes of values},
//           packed without padding in the order the tags were first set
//
// The entry of a tag sits at the tag's slot position in the tag tables
// (metadata_tags.h). A buffer comes from the application processor and is
// checked as untrusted input: no operation reads or writes outside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "msg/metadata_tags.h"

#define METADATA_HEADER_SIZE 16u
#define METADATA_INDEX_ENTRIES 1024u
#define METADATA_ENTRY_SIZE 8u
#define METADATA_DATA_START 0x2010u   // also the smallest size refused
#define METADATA_MAGIC 0x3efefdu
#define METADATA_CHECK_BASE 0x3efefeu  // check word = tail + METADATA_CHECK_BASE
#define METADATA_ENTRY_VALID 0x80000000u
#define METADATA_ENTRY_OFFSET_MASK 0x7fffffffu

typedef struct isp_metadata_header {
    uint32_t check;
    uint32_t magic;
    uint32_t tail;
    uint32_t count;
} isp_metadata_header_t;

typedef struct isp_metadata_tag_entry {
    uint32_t location;
    uint32_t count;
} isp_metadata_tag_entry_t;

typedef struct meta_priv {
    void *buffer;
    uint32_t size;
} meta_priv_t;

// Handle of a buffer; callers hold a pointer to it.
typedef struct isp_metadata {
    meta_priv_t *priv;
} isp_metadata_t;

static_assert(sizeof(isp_metadata_header_t) == METADATA_HEADER_SIZE, "metadata header size");
static_assert(sizeof(isp_metadata_tag_entry_t) == METADATA_ENTRY_SIZE, "metadata index entry size");
static_assert(METADATA_HEADER_SIZE + METADATA_INDEX_ENTRIES * METADATA_ENTRY_SIZE == METADATA_DATA_START,
              "metadata data area start");
static_assert(offsetof(isp_metadata_header_t, tail) == 8 && offsetof(isp_metadata_header_t, count) == 12,
              "metadata header layout");
static_assert(sizeof(isp_metadata_t) == sizeof(void *), "metadata handle is one pointer");

// Errors: -22 invalid argument, unknown tag, type or count mismatch, missing
// entry, corrupted buffer; -12 no memory for a handle or no room in the buffer;
// -1 a buffer is already attached.

// New handle; with a buffer, the buffer is attached. NULL on failure.
isp_metadata_t *isp_metadata_create(void *buffer, uint32_t size);
// Frees the handle, clears *meta and returns the buffer (NULL if none).
void *isp_metadata_destroy(isp_metadata_t **meta);
// Adopts a buffer with a valid header (after checking its layout), formats any
// other buffer. 0, -22, -12 or -1.
int isp_metadata_attach_buffer(isp_metadata_t *meta, void *buffer, uint32_t size);
// Forgets the buffer and returns it; NULL when nothing was attached.
void *isp_metadata_detach_buffer(isp_metadata_t *meta);

int isp_metadata_set(isp_metadata_t *meta, uint32_t tag, const void *value, uint32_t type_size, uint32_t count);
int isp_metadata_get(const isp_metadata_t *meta, uint32_t tag, void *result, uint32_t type_size,
                     uint32_t count);
// Copies every record of src into dst with the tag's maximum count.
int isp_metadata_update(const isp_metadata_t *src, isp_metadata_t *dst);
// Has no effect; returns 0.
int isp_metadata_delete(isp_metadata_t *meta, uint32_t tag);
int isp_metadata_get_tag_entry(const isp_metadata_t *meta, uint32_t tag, isp_metadata_tag_entry_t *entry);

// Size of the tag's type, or 0 for an unknown tag.
uint32_t isp_metadata_get_type_size(uint32_t tag);
// Maximum count of the tag, or 0 for an unknown tag.
uint32_t isp_metadata_get_data_count(uint32_t tag);
// Address of the tag's values inside the buffer (not aligned: copy with
// memcpy), or NULL when the tag has no record.
void *isp_metadata_get_data_addr(const isp_metadata_t *meta, uint32_t tag);
// The header's record count; 0 for an invalid buffer.
uint32_t isp_metadata_get_tags_count(const isp_metadata_t *meta);
// Stores the tag of record k at tag_array[k] for the first array_len records
// (a record whose tag no longer designates it leaves its slot unwritten).
int isp_metadata_get_tags(const isp_metadata_t *meta, uint32_t *tag_array, uint32_t array_len);
// Prints every record at level I.
void isp_metadata_dump(const isp_metadata_t *meta);
