// Camera metadata container (layout in metadata.h).
//
// Everything inside a buffer may have been written by the application
// processor, at any time: every offset and count read from it is compared
// with the buffer size before an access through it, and what lies inside the
// buffer is used as it stands.
#include "msg/metadata.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "msg/metadata_log.h"
#include "platform/os.h"

// Headers, index entries and tag words are moved with plain memcpy and no byte swapping, so the
// host's byte order is the buffer's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "metadata buffers are little-endian");

// Tags below this value find their index entry through camera_metadata_section_bounds; tags from
// it upwards go through the vendor section tables.
#define STANDARD_TAG_END 0x1a0000u

// ---- log sink --------------------------------------------------------------

static isp_metadata_log_fn s_log_fn;

// Hands back the previous hook so that a caller can put it back later. Passing NULL turns logging
// off.
isp_metadata_log_fn isp_metadata_set_log_hook(isp_metadata_log_fn fn)
{
    isp_metadata_log_fn old = s_log_fn;
    s_log_fn = fn;
    return old;
}

void isp_metadata_log(uint32_t level, const char *func, int line, const char *fmt, ...)
{
    // The hook is copied into a local, so the NULL test and the call work on the same pointer even
    // if the hook is replaced in between.
    isp_metadata_log_fn fn = s_log_fn;
    if (fn == NULL) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    fn(level, func, line, fmt, ap);
    va_end(ap);
}

// ---- buffer access -----------------------------------------------------------

static const uint32_t s_type_sizes[NUM_TYPES] = {1, 4, 4, 8, 8, 8};

// Bytes of one value of a type, or 0 for a type outside the table. print_data depends on that 0 to
// skip types it can't format.
static uint32_t type_size_of(uint32_t type)
{
    return type < NUM_TYPES ? s_type_sizes[type] : 0;
}

// Bytes a record of this tag occupies: the tag word and room for the maximum count.
static uint32_t record_size(const tag_info_t *info)
{
    // No padding is added: three 4-byte values take 4 + 3 * 4 = 16 bytes, but a single 1-byte
    // value takes 5, which leaves the next record at an odd offset. This is why buffer words are
    // read and written with memcpy.
    return 4 + info->max_count * type_size_of(info->type);
}

// Keeps a NULL name away from the %s conversions of the log lines.
static const char *tag_name(const tag_info_t *info)
{
    return info->name != NULL ? info->name : "(null)";
}

// Gate for the operations that touch a buffer. A handle created without a buffer, or detached from
// it, fails here. Header and index entries are read later without a bounds test of their own, on
// the strength of this size test.
static bool check_metadata(const isp_metadata_t *meta)
{
    return meta != NULL && meta->priv != NULL && meta->priv->buffer != NULL &&
           meta->priv->size > METADATA_DATA_START;
}

// The const covers the handle, not the buffer it points to, so a writable pointer can come from a
// const handle. Readers store it as const uint8_t * to keep themselves from writing.
static uint8_t *meta_buf(const isp_metadata_t *meta)
{
    return (uint8_t *)meta->priv->buffer;
}

// Does no bounds check: the caller must have shown that the four bytes at off lie inside the
// buffer. The offset need not be aligned.
static uint32_t rd32(const uint8_t *buf, uint32_t off)
{
    uint32_t v;
    memcpy(&v, buf + off, sizeof(v));
    return v;
}

static void wr32(uint8_t *buf, uint32_t off, uint32_t v)
{
    memcpy(buf + off, &v, sizeof(v));
}

// Takes a private copy of the header. A walk then keeps one tail from start to end, even if the
// shared buffer changes meanwhile.
static void read_header(const uint8_t *buf, isp_metadata_header_t *hdr)
{
    memcpy(hdr, buf, sizeof(*hdr));
}

static void write_header(uint8_t *buf, const isp_metadata_header_t *hdr)
{
    memcpy(buf, hdr, sizeof(*hdr));
}

// Copies the entry out, so that the location and count a caller checks are the same ones it then
// uses, whatever happens in the buffer in between.
static void read_entry(const uint8_t *buf, uint32_t entry_off, isp_metadata_tag_entry_t *entry)
{
    memcpy(entry, buf + entry_off, sizeof(*entry));
}

static void write_entry(uint8_t *buf, uint32_t entry_off, const isp_metadata_tag_entry_t *entry)
{
    memcpy(buf + entry_off, entry, sizeof(*entry));
}

// Byte offset of a tag's index entry, or -22.
static int get_tag_entry_offset(uint32_t tag)
{
    uint32_t sec = METADATA_TAG_SECTION(tag);
    uint32_t index = METADATA_TAG_INDEX(tag);
    uint32_t pos = 0;
    // The index holds one slot for each possible tag, section after section, so a tag's slot is
    // the sum of the sizes of the sections before it plus its own index. With sections of 10 and 5
    // tags in front, index 3 gets slot 18.
    if (tag < STANDARD_TAG_END) {
        for (uint32_t i = 0; i < sec; i++) {
            pos += camera_metadata_section_bounds[i][1] - camera_metadata_section_bounds[i][0];
        }
        // An index past its section would address another section's entry,
        // or one past the index area.
        if (index >= camera_metadata_section_bounds[sec][1] - camera_metadata_section_bounds[sec][0]) {
            return -22;
        }
    } else {
        uint32_t before = 0;
        if (get_section_index_offset_vendor(tag, &before) != 0) {
            META_LOGE("%s: fail to get vendor tag section index offset! tag:0x%x\n", __func__, tag);
            return -22;
        }
        const uint32_t *b = vendor_section_bounds[sec - VENDOR_SECTION_START];
        if (index >= b[1] - b[0]) {
            return -22;
        }
        // Vendor slots follow the whole block of standard slots; before counts the vendor slots in
        // front of this tag's section.
        pos = STANDARD_SLOT_COUNT + before;
    }
    pos += index;
    return (int)(METADATA_HEADER_SIZE + METADATA_ENTRY_SIZE * pos);
}

// True when `len` bytes from byte `off` lie inside a buffer of `size`
// bytes. An offset read from an index entry is the other side's word: an
// access there is checked against the buffer before it is made.
static bool span_inside(uint32_t size, uint32_t off, uint64_t len)
{
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFFC plus 8 would
    // become 4 and pass for a small offset.
    return (uint64_t)off + len <= size;
}

static void log_record_outside(const char *caller, uint32_t tag, uint32_t off, uint32_t count, uint32_t size)
{
    META_LOGE("%s: record of tag 0x%x at offset 0x%x with count %u leaves the buffer of 0x%x bytes!\n", caller, tag,
              off, count, size);
}

// An unknown tag has no known record size, so a walk can't step over it and has to end there.
// After RECORD_OUTSIDE neither the tag nor the info has been filled in.
enum record_step { RECORD_OK, RECORD_UNKNOWN_TAG, RECORD_OUTSIDE };

// The walking operations step through the data area record by record, by
// the size the tag's maximum count gives. A record's tag word at `off` past
// the buffer's end would be read outside it: RECORD_OUTSIDE. Otherwise its
// tag and slot.
static record_step record_head(const uint8_t *buf, uint32_t size, uint64_t off, uint32_t *tag,
                               const tag_info_t **info)
{
    // The walk offset is 64 bits wide and span_inside takes a 32-bit one, so the end of the tag
    // word is passed as a length counted from offset 0. The narrowing cast below is harmless once
    // this test has passed.
    if (!span_inside(size, 0, off + 4)) {
        return RECORD_OUTSIDE;
    }
    *tag = rd32(buf, (uint32_t)off);
    *info = isp_metadata_get_taginfo(*tag);
    return *info == NULL ? RECORD_UNKNOWN_TAG : RECORD_OK;
}

static void log_walk_outside(const char *caller, uint64_t off, uint32_t size)
{
    META_LOGE("%s: record at offset 0x%llx leaves the buffer of 0x%x bytes!\n", caller, (unsigned long long)off,
              size);
}

static void format_buffer(uint8_t *buf, uint32_t size)
{
    // Clearing the buffer also clears the valid flag of the index entries, so no tag counts as
    // set. The header then describes an empty data area: tail at its start, count 0, and a check
    // word that matches the tail.
    memset(buf, 0, size);
    isp_metadata_header_t hdr = {METADATA_DATA_START + METADATA_CHECK_BASE, METADATA_MAGIC, METADATA_DATA_START, 0};
    write_header(buf, &hdr);
}

// ---- handles -----------------------------------------------------------------

int isp_metadata_attach_buffer(isp_metadata_t *meta, void *buffer, uint32_t size)
{
    if (meta == NULL || buffer == NULL) {
        META_LOGE("%s: invalid isp_metadata_t or buffer! meta = %p, buffer = %p\n", __func__, (void *)meta, buffer);
        return -22;
    }
    // The size must be larger than the data start, not equal to it, so that at least one byte of
    // data area exists. check_metadata applies the same limit.
    if (size <= METADATA_DATA_START) {
        META_LOGE("%s: buffer size too small! at least:0x%x, actually:0x%x\n", __func__, METADATA_DATA_START + 1,
                  size);
        return -22;
    }
    // The private part is allocated on the first attach and reused after a detach, which clears it
    // but keeps it. A handle that still holds a buffer is refused, so that buffer isn't lost from
    // sight.
    if (meta->priv == NULL) {
        meta_priv_t *priv = (meta_priv_t *)os_malloc(sizeof(meta_priv_t));
        if (priv == NULL) {
            META_LOGE("%s: META_MALLOC for meta_priv_t failed!\n", __func__);
            return -12;
        }
        memset(priv, 0, sizeof(*priv));
        meta->priv = priv;
    } else if (meta->priv->buffer != NULL) {
        META_LOGE("%s: buffer already setted! can't set again!\n", __func__);
        return -1;
    }

    uint8_t *buf = (uint8_t *)buffer;
    isp_metadata_header_t hdr;
    read_header(buf, &hdr);
    // A valid header is adopted with its content as it stands: the records
    // are checked one by one by the operations that reach them.
    if (hdr.magic != METADATA_MAGIC || hdr.check != hdr.tail + METADATA_CHECK_BASE) {
        // Any mismatch in magic or check word wipes the buffer, old records included. Code that
        // moves the tail must therefore update the check word too, or the next attach erases the
        // content.
        format_buffer(buf, size);
    }
    // The handle borrows the buffer and does not free it; detach and destroy give the pointer back
    // to the caller.
    meta->priv->buffer = buffer;
    meta->priv->size = size;
    return 0;
}

isp_metadata_t *isp_metadata_create(void *buffer, uint32_t size)
{
    isp_metadata_t *meta = (isp_metadata_t *)os_malloc(sizeof(isp_metadata_t));
    if (meta == NULL) {
        META_LOGE("%s: META_MALLOC for isp_metadata_t failed!\n", __func__);
        return NULL;
    }
    memset(meta, 0, sizeof(*meta));
    // Without a buffer the result is an empty handle to be used with isp_metadata_attach_buffer
    // later. Until then check_metadata rejects it.
    if (buffer == NULL) {
        return meta;
    }
    if (isp_metadata_attach_buffer(meta, buffer, size) != 0) {
        META_LOGE("%s: attach buffer failed!\n", __func__);
        // Attach can fail before it has allocated the private part, for example on a size that is
        // too small, so the pointer may still be NULL here.
        if (meta->priv != NULL) {
            (void)os_free(meta->priv);
        }
        (void)os_free(meta);
        return NULL;
    }
    return meta;
}

// Frees the handle and its private part and returns the buffer, which stays the caller's to
// release. The caller's pointer is set to NULL. A NULL result means either a bad argument or a
// handle that had no buffer.
void *isp_metadata_destroy(isp_metadata_t **meta)
{
    if (meta == NULL || *meta == NULL) {
        META_LOGE("%s: NULL metadata to destroy!\n", __func__);
        return NULL;
    }
    isp_metadata_t *m = *meta;
    void *buffer = NULL;
    if (m->priv != NULL) {
        // Must be read before the private part that holds it is freed.
        buffer = m->priv->buffer;
        if (os_free(m->priv) != 0) {
            META_LOGE("%s line %d: os free error\n", __func__, __LINE__);
        }
    }
    if (os_free(m) != 0) {
        META_LOGE("%s line %d: os free error\n", __func__, __LINE__);
    }
    *meta = NULL;
    return buffer;
}

void *isp_metadata_detach_buffer(isp_metadata_t *meta)
{
    if (meta == NULL || meta->priv == NULL) {
        META_LOGE("%s: invalid parameter!\n", __func__);
        return NULL;
    }
    if (meta->priv->buffer == NULL) {
        META_LOGE("%s: no buffer to release!\n", __func__);
        return NULL;
    }
    void *buffer = meta->priv->buffer;
    // Clears the link to the buffer but not the buffer itself, so attaching it again finds a valid
    // header and adopts the records. The private part stays allocated for that next attach.
    memset(meta->priv, 0, sizeof(*meta->priv));
    return buffer;
}

// ---- set and get -----------------------------------------------------------------

int isp_metadata_set(isp_metadata_t *meta, uint32_t tag, const void *value, uint32_t type_size, uint32_t count)
{
    // Two paths follow the checks: a tag that already has a record is overwritten in place,
    // another tag gets a new record at the tail. On both paths the checks come before the first
    // write, so a refused call leaves the buffer as it was.
    if (!check_metadata(meta)) {
        META_LOGE("%s: invalid metadata\n", __func__);
        return -22;
    }
    if (value == NULL) {
        META_LOGE("%s: value is NULL\n", __func__);
        return -22;
    }
    const tag_info_t *info = isp_metadata_get_taginfo(tag);
    if (info == NULL) {
        META_LOGE("%s: invalid tag 0x%x\n", __func__, tag);
        return -22;
    }
    uint32_t tsize = type_size_of(info->type);
    // type_size is the size of one value, not of the whole array. A count below the maximum is
    // accepted, and the record still reserves room for the maximum.
    if (type_size != tsize || count > info->max_count) {
        META_LOGE("%s: %s tag(0x%x) data size or count fault! expected size = %u, max_count = %u, actually: size = "
                  "%u, count = %u\n",
                  __func__, tag_name(info), tag, tsize, info->max_count, type_size, count);
        return -22;
    }
    int entry_off = get_tag_entry_offset(tag);
    if (entry_off < 0) {
        META_LOGE("%s: get tag entry failed! tag = 0x%x\n", __func__, tag);
        return -22;
    }

    uint8_t *buf = meta_buf(meta);
    uint32_t size = meta->priv->size;
    isp_metadata_tag_entry_t entry;
    read_entry(buf, (uint32_t)entry_off, &entry);
    uint32_t rec_off = entry.location & METADATA_ENTRY_OFFSET_MASK;
    // An entry marked valid whose offset leaves nothing after the tag word is treated as if the
    // tag had no record: the code goes on to append a new one and points the entry at it.
    if ((entry.location & METADATA_ENTRY_VALID) && rec_off < size - 4) {
        // The values of an offset near the end could run past it: refused
        // rather than written outside the buffer.
        if (!span_inside(size, rec_off + 4, (uint64_t)count * tsize)) {
            log_record_outside(__func__, tag, rec_off, count, size);
            return -22;
        }
        // The record was laid out for the maximum count, so a larger count than last time needs no
        // move. With a smaller count the old values stay behind the new ones. memmove is used
        // because value may point into this same buffer.
        memmove(buf + rec_off + 4, value, count * tsize);
        entry.count = count;
        write_entry(buf, (uint32_t)entry_off, &entry);
        return 0;
    }

    isp_metadata_header_t hdr;
    read_header(buf, &hdr);
    // In the test below, tail against size comes first so that the subtraction after it can't
    // wrap. With 16 bytes left, a 16-byte record fits exactly and a 20-byte one is refused with
    // -12.
    uint32_t rsize = record_size(info);
    // A tail at or past the end leaves no room; a new tail must still fit
    // the entry's 31-bit offset.
    if (hdr.tail > size || rsize > size - hdr.tail || (uint64_t)hdr.tail + rsize > METADATA_ENTRY_OFFSET_MASK) {
        META_LOGE("%s: buffer too small, can't set[tag:%s 0x%x], need %u more, current free space:%u\n", __func__,
                  tag_name(info), tag, rsize, size - hdr.tail);
        return -12;
    }
    // The record is written first, then its index entry, then the header. Keep this order: the
    // entry then points at values already stored, and the tail takes in the record last.
    wr32(buf, hdr.tail, tag);
    memmove(buf + hdr.tail + 4, value, count * tsize);
    // The limit tested above keeps the offset within its 31 bits, so it can't run into the valid
    // flag.
    entry.location = hdr.tail | METADATA_ENTRY_VALID;
    entry.count = count;
    write_entry(buf, (uint32_t)entry_off, &entry);
    // The tail moves by the full record size, whatever count was stored, because the walks step by
    // that size. One 4-byte value in a tag with a maximum of 4 still moves it by 20 bytes.
    hdr.tail += rsize;
    // Counts appended records; overwriting one in place does not raise it.
    hdr.count++;
    hdr.check = hdr.tail + METADATA_CHECK_BASE;
    write_header(buf, &hdr);
    return 0;
}

int isp_metadata_get(const isp_metadata_t *meta, uint32_t tag, void *result, uint32_t type_size, uint32_t count)
{
    // The caller must know the exact number of values stored and provide room for them: a
    // differing count is refused, not cut down. isp_metadata_get_tag_entry delivers the stored
    // count.
    if (result == NULL) {
        META_LOGE("%s: result buffer is NULL\n", __func__);
        return -22;
    }
    if (!check_metadata(meta)) {
        META_LOGE("%s: invalid metadata!\n", __func__);
        return -22;
    }
    const tag_info_t *info = isp_metadata_get_taginfo(tag);
    if (info == NULL) {
        META_LOGE("%s: invalid tag 0x%x!\n", __func__, tag);
        return -22;
    }
    uint32_t tsize = type_size_of(info->type);
    if (type_size != tsize) {
        META_LOGE("%s: [tag %s 0x%x] mismatching type size: %u, expected: %u!\n", __func__, tag_name(info), tag,
                  type_size, tsize);
        return -22;
    }
    int entry_off = get_tag_entry_offset(tag);
    if (entry_off < 0) {
        META_LOGE("%s: can't find tag entry!\n", __func__);
        return -22;
    }
    const uint8_t *buf = meta_buf(meta);
    isp_metadata_tag_entry_t entry;
    read_entry(buf, (uint32_t)entry_off, &entry);
    // A tag that was not set is reported by the return value alone, without a log line.
    if (!(entry.location & METADATA_ENTRY_VALID)) {
        return -22;
    }
    if (count != entry.count) {
        META_LOGE("%s: [tag %s 0x%x] data count : %u mismatch, setted count is: %u!\n", __func__, tag_name(info), tag,
                  count, entry.count);
        return -22;
    }
    // The entry's offset and count could designate values past the end:
    // refused rather than read outside the buffer.
    uint32_t rec_off = entry.location & METADATA_ENTRY_OFFSET_MASK;
    if (!span_inside(meta->priv->size, rec_off + 4, (uint64_t)count * tsize)) {
        log_record_outside(__func__, tag, rec_off, count, meta->priv->size);
        return -22;
    }
    // The length comes from the caller's count, already found equal to the copied entry's, so a
    // change of the entry in the shared buffer can't lengthen this copy.
    memmove(result, buf + rec_off + 4, count * tsize);
    return 0;
}

// Copies every record of src into dst, from the start of the data area up
// to the tail, each with its tag's maximum count.
int isp_metadata_update(const isp_metadata_t *src, isp_metadata_t *dst)
{
    if (!check_metadata(src)) {
        META_LOGE("%s: invalid src_meta!\n", __func__);
        return -22;
    }
    if (!check_metadata(dst)) {
        META_LOGE("%s: invalid des_meta!\n", __func__);
        return -22;
    }
    const uint8_t *buf = meta_buf(src);
    const uint32_t size = src->priv->size;
    isp_metadata_header_t hdr;
    read_header(buf, &hdr);
    // The 64-bit offset lets a step beyond the 32-bit range compare as past the tail instead of
    // wrapping back into the buffer.
    for (uint64_t off = METADATA_DATA_START; off < hdr.tail;) {
        uint32_t tag = 0;
        const tag_info_t *info = NULL;
        record_step st = record_head(buf, size, off, &tag, &info);
        // This test has to come before the size test, since record_size would read through the
        // NULL info. In the test below, RECORD_OUTSIDE is checked first for the same reason.
        if (st == RECORD_UNKNOWN_TAG) {
            META_LOGE("%s: can't get tag info tag = 0x%x\n", __func__, tag);
            return -22;
        }
        // A record (tag word or values) past the buffer's end would be read
        // outside it: the walk stops there.
        if (st == RECORD_OUTSIDE || !span_inside(size, 0, off + record_size(info))) {
            log_walk_outside(__func__, off, size);
            return -22;
        }
        // The source entry is not consulted, so dst ends up with the maximum as its count. A tag
        // with a maximum of 4 that was set with 2 values in src must be read from dst with count
        // 4.
        int ret = isp_metadata_set(dst, tag, buf + off + 4, type_size_of(info->type), info->max_count);
        if (ret != 0) {
            META_LOGE("%s: set metadata tag failed! tag:0x%x\n", __func__, tag);
            // Records copied before the failure stay in dst; nothing is rolled back.
            return ret;
        }
        off += record_size(info);
    }
    return 0;
}

int isp_metadata_delete(isp_metadata_t *meta, uint32_t tag)
{
    (void)meta;
    (void)tag;
    return 0;
}

// ---- queries ---------------------------------------------------------------------

int isp_metadata_get_tag_entry(const isp_metadata_t *meta, uint32_t tag, isp_metadata_tag_entry_t *entry)
{
    if (!check_metadata(meta)) {
        META_LOGE("%s: invalid metadata!\n", __func__);
        return -22;
    }
    if (isp_metadata_get_taginfo(tag) == NULL) {
        META_LOGE("%s: invalid tag 0x%x!\n", __func__, tag);
        return -22;
    }
    int entry_off = get_tag_entry_offset(tag);
    // A NULL out-record would be written through below.
    if (entry_off < 0 || entry == NULL) {
        META_LOGE("%s: get tag entry failed! tag = 0x%x\n", __func__, tag);
        return -22;
    }
    // The entry is copied as it stands and 0 is returned even for a tag that was not set. The
    // caller has to test METADATA_ENTRY_VALID in the location itself.
    read_entry(meta_buf(meta), (uint32_t)entry_off, entry);
    return 0;
}

uint32_t isp_metadata_get_type_size(uint32_t tag)
{
    const tag_info_t *info = isp_metadata_get_taginfo(tag);
    if (info == NULL) {
        META_LOGE("%s: get tag[0x%x] info failed!\n", __func__, tag);
        return 0;
    }
    return type_size_of(info->type);
}

uint32_t isp_metadata_get_data_count(uint32_t tag)
{
    const tag_info_t *info = isp_metadata_get_taginfo(tag);
    if (info == NULL) {
        META_LOGE("%s: get tag[0x%x] info failed!\n", __func__, tag);
        return 0;
    }
    // This is the tag's maximum, not the number of values stored in some buffer.
    return info->max_count;
}

void *isp_metadata_get_data_addr(const isp_metadata_t *meta, uint32_t tag)
{
    if (!check_metadata(meta)) {
        META_LOGE("%s: invalid metadata!\n", __func__);
        return NULL;
    }
    const tag_info_t *info = isp_metadata_get_taginfo(tag);
    if (info == NULL) {
        META_LOGE("%s: invalid tag 0x%x!\n", __func__, tag);
        return NULL;
    }
    int entry_off = get_tag_entry_offset(tag);
    uint8_t *buf = meta_buf(meta);
    // Starts as zero so that a tag without an index slot falls into the same not-found branch as
    // one that was not set.
    isp_metadata_tag_entry_t entry = {0, 0};
    if (entry_off >= 0) {
        read_entry(buf, (uint32_t)entry_off, &entry);
    }
    if (!(entry.location & METADATA_ENTRY_VALID)) {
        META_LOGE("%s: can't find tag entry!\n", __func__);
        return NULL;
    }
    // The entry's offset and count could designate values past the end: no
    // address outside the buffer is handed out.
    uint32_t rec_off = entry.location & METADATA_ENTRY_OFFSET_MASK;
    // The first half of the test below also refuses an address exactly at the buffer's end, which
    // span_inside alone would accept for a count of 0.
    const uint32_t size = meta->priv->size;
    if ((uint64_t)rec_off + 4u >= size ||
        !span_inside(size, rec_off + 4, (uint64_t)entry.count * type_size_of(info->type))) {
        log_record_outside(__func__, tag, rec_off, entry.count, size);
        return NULL;
    }
    // Points into the live buffer: writing through it changes the record, and it is good for no
    // longer than the buffer. It may be unaligned for the value type.
    return (void *)((uintptr_t)buf + rec_off + 4u);
}

uint32_t isp_metadata_get_tags_count(const isp_metadata_t *meta)
{
    if (!check_metadata(meta)) {
        return 0;
    }
    isp_metadata_header_t hdr;
    read_header(meta_buf(meta), &hdr);
    // The header's own number, not checked against the records. The 0 for an invalid handle looks
    // the same as an empty buffer.
    return hdr.count;
}

int isp_metadata_get_tags(const isp_metadata_t *meta, uint32_t *tag_array, uint32_t array_len)
{
    if (tag_array == NULL) {
        META_LOGE("%s: tag_array is NULL!\n", __func__);
        return -22;
    }
    if (!check_metadata(meta)) {
        META_LOGE("%s: invalid metadata!\n", __func__);
        return -22;
    }
    const uint8_t *buf = meta_buf(meta);
    const uint32_t size = meta->priv->size;
    isp_metadata_header_t hdr;
    read_header(buf, &hdr);
    uint64_t off = METADATA_DATA_START;
    // Slot i belongs to the i-th record of the walk. Records beyond array_len are left out without
    // an error, and the return value is 0 rather than a number of tags.
    for (uint32_t i = 0; off < hdr.tail && i < array_len; i++) {
        uint32_t tag = 0;
        const tag_info_t *info = NULL;
        record_step st = record_head(buf, size, off, &tag, &info);
        // A tag word past the buffer's end would be read outside it.
        if (st == RECORD_OUTSIDE) {
            log_walk_outside(__func__, off, size);
            return -22;
        }
        if (st == RECORD_UNKNOWN_TAG) {
            META_LOGE("%s: can't get tag info tag = 0x%x\n", __func__, tag);
            return -22;
        }
        int entry_off = get_tag_entry_offset(tag);
        if (entry_off < 0) {
            META_LOGE("%s: can't find tag entry!\n", __func__);
            return -22;
        }
        isp_metadata_tag_entry_t entry;
        read_entry(buf, (uint32_t)entry_off, &entry);
        // A record whose entry is not valid leaves its slot untouched instead of closing the gap,
        // so a caller that must recognise such slots has to preset the array.
        if (entry.location & METADATA_ENTRY_VALID) {
            tag_array[i] = tag;
        }
        off += record_size(info);
    }
    return 0;
}

// ---- dump --------------------------------------------------------------------------

#define DUMP_LINE_SIZE 128
// A line is sent once it is longer than this, so an item starts at 100 characters at most. The
// longest, a real with sign, 19 digits, point, three decimals and the separator, takes 26 and ends
// at 126, within the 127 that fit. A longer item format needs a lower limit.
#define DUMP_LINE_FLUSH 100

// len leaves out the terminating zero, which line_put and line_clear keep in place, so text can be
// printed at any time.
typedef struct dump_line {
    char text[DUMP_LINE_SIZE];
    uint32_t len;
} dump_line_t;

static void line_put(dump_line_t *line, const char *s)
{
    // Text that doesn't fit is cut off silently; one byte stays reserved for the terminator.
    while (*s != '\0' && line->len < DUMP_LINE_SIZE - 1) {
        line->text[line->len++] = *s++;
    }
    line->text[line->len] = '\0';
}

// Decimal text of a 64-bit value, formatted here rather than by the print
// engine so that 64-bit values print the same under every calling convention.
static void line_put_dec(dump_line_t *line, bool negative, uint64_t magnitude)
{
    // Filled from the end towards the front. The largest 64-bit value has 20 digits, so sign and
    // terminator still fit.
    char digits[24];
    uint32_t n = sizeof(digits) - 1;
    digits[n] = '\0';
    // The body runs at least once, so that zero prints as 0 and not as an empty string.
    do {
        digits[--n] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        digits[--n] = '-';
    }
    line_put(line, &digits[n]);
}

static void line_put_int(dump_line_t *line, int64_t v)
{
    // The negation is done on the unsigned value because the most negative int64_t has no positive
    // counterpart and negating it as signed would overflow.
    line_put_dec(line, v < 0, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
}

// Integer part, a point and three decimals (truncated, zero-padded: the
// thousandths printed as a bare number would show 1.05 as 1.50, and a
// negative value's as a second minus sign).
static void line_put_real(dump_line_t *line, double v)
{
    // Handled first because comparisons with a NaN are false: it would pass the range test below
    // and reach the integer conversion, which is undefined for it.
    if (std::isnan(v)) {
        line_put(line, "nan");
        return;
    }
    double a = std::fabs(v);
    // Keeps the conversion to uint64_t in range and the integer part at 19 digits. Finite values
    // this large are therefore shown as inf too.
    if (a >= 9.0e18) {
        line_put(line, v < 0 ? "-inf" : "inf");
        return;
    }
    uint64_t whole = (uint64_t)a;
    uint32_t milli = (uint32_t)((a - (double)whole) * 1000.0);
    // Keeps the value at three digits however the multiplication rounds; with 1000 the first
    // character would come out as a colon.
    if (milli > 999) {
        milli = 999;
    }
    // The sign is passed separately because an integer part of 0 can't carry it: -0.25 prints as
    // -0.250. It is dropped when nothing but zeros would be shown, so -0.0004 prints as 0.000.
    line_put_dec(line, v < 0 && (whole != 0 || milli != 0), whole);
    char frac[5] = {'.', (char)('0' + milli / 100), (char)('0' + milli / 10 % 10), (char)('0' + milli % 10), '\0'};
    line_put(line, frac);
}

static void line_clear(dump_line_t *line)
{
    line->len = 0;
    line->text[0] = '\0';
}

// Reads count values without a bounds check; the caller must have checked that they lie inside the
// buffer.
static void print_data(uint32_t type, const uint8_t *values, uint32_t count)
{
    uint32_t tsize = type_size_of(type);
    if (tsize == 0) {
        return;
    }
    dump_line_t line;
    line_clear(&line);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *p = values + i * tsize;
        switch (type) {
        case TYPE_BYTE:
            line_put_int(&line, *p);
            break;
        case TYPE_INT32: {
            int32_t v;
            memcpy(&v, p, sizeof(v));
            line_put_int(&line, v);
            break;
        }
        case TYPE_FLOAT: {
            float v;
            memcpy(&v, p, sizeof(v));
            // The float is widened to double before it is cut to three decimals, so 1.05 stored as
            // a float, slightly below that value, shows as 1.049.
            line_put_real(&line, v);
            break;
        }
        case TYPE_INT64: {
            int64_t v;
            memcpy(&v, p, sizeof(v));
            line_put_int(&line, v);
            break;
        }
        case TYPE_DOUBLE: {
            double v;
            memcpy(&v, p, sizeof(v));
            line_put_real(&line, v);
            break;
        }
        // Types without a size were turned away above, which leaves the rational: two 32-bit
        // integers, printed as 1/30 for the pair 1 and 30.
        default: {
            int32_t r[2];
            memcpy(r, p, sizeof(r));
            line_put_int(&line, r[0]);
            line_put(&line, "/");
            line_put_int(&line, r[1]);
            break;
        }
        }
        line_put(&line, ", ");
        if (line.len > DUMP_LINE_FLUSH) {
            META_LOGI(" |     %s\n", line.text);
            line_clear(&line);
        }
    }
    // Sends what is left after the last full line; with a count of 0 nothing is printed.
    if (line.len > 0) {
        META_LOGI(" |     %s\n", line.text);
    }
}

// Indexed by type in the same order as s_type_sizes, so both tables have to change together. The
// padding to equal width lines up the COUNT column.
static const char *const s_type_names[NUM_TYPES] = {
    "BYTE,     ", "INT32,    ", "FLOAT,    ", "INT64,    ", "DOUBLE,   ", "RATIONAL, ",
};

void isp_metadata_dump(const isp_metadata_t *meta)
{
    if (!check_metadata(meta)) {
        return;
    }
    const uint8_t *buf = meta_buf(meta);
    uint32_t size = meta->priv->size;
    isp_metadata_header_t hdr;
    read_header(buf, &hdr);
    // The walk goes by the tail copied above, not by the header's record count, and prints the
    // records in the order they were appended.
    META_LOGI("  ================metadata dump begin=================\n");
    META_LOGI("  ===buffer size=0x%.8x, tail offset=0x%.8x===\n", size, hdr.tail);

    uint32_t shown = 0;
    uint64_t off = METADATA_DATA_START;
    while (off < hdr.tail) {
        uint32_t tag = 0;
        const tag_info_t *info = NULL;
        record_step st = record_head(buf, size, off, &tag, &info);
        // A tag word past the buffer's end would be read outside it.
        if (st == RECORD_OUTSIDE) {
            log_walk_outside(__func__, off, size);
            break;
        }
        if (st == RECORD_UNKNOWN_TAG) {
            META_LOGE("%s: can't get tag info tag = 0x%x\n", __func__, tag);
            return;
        }
        int entry_off = get_tag_entry_offset(tag);
        if (entry_off < 0) {
            META_LOGE("%s: can't find tag entry, dump fail!\n", __func__);
            break;
        }
        isp_metadata_tag_entry_t entry;
        read_entry(buf, (uint32_t)entry_off, &entry);
        uint32_t type = info->type;
        META_LOGI(" | %s 0x%.8x\n", tag_name(info), tag);
        // The count comes from the index entry, but the offset is the walk's own position, and the
        // values below are read from there too, not from the entry's location.
        META_LOGI(" |   %sCOUNT=%5u: offset = 0x%.8x\n", type < NUM_TYPES ? s_type_names[type] : "ERRORTYPE,",
                  entry.count, (uint32_t)off);
        if (!(entry.location & METADATA_ENTRY_VALID)) {
            META_LOGI("|   tag_deleted!\n");
        }
        // The entry's count of values past the buffer's end would be read
        // outside it: they are not printed.
        if (span_inside(size, 0, off + 4 + (uint64_t)entry.count * type_size_of(type))) {
            print_data(type, buf + off + 4, entry.count);
        } else {
            log_record_outside(__func__, tag, (uint32_t)off, entry.count, size);
        }
        // Records marked as deleted are included, so the total can differ from the number of tags
        // that isp_metadata_get would find.
        shown++;
        off += record_size(info);
    }
    META_LOGI("  =======metadata dump end,total tag count = %u=======\n", shown);
}
