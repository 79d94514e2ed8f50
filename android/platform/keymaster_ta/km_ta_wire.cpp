// Parameter sets as they cross into and out of the keymaster application.
//
// Each parameter is a 16-byte record: tag, four unused bytes, then by type a
// u32 (enum, uint), a u64 (ulong, date), one byte (bool), or offset and length
// into the blob area that follows all records (bignum, bytes).

#include <cstring>

#include <openssl/mem.h>

#include "km_ta_internal.h"

namespace kmta {

namespace {

const size_t kRecordSize = 16;

// Reads one set, a count and that many records, and leaves *pos just past them. On entry *pos must
// not exceed len, or the unsigned subtraction would wrap. Blob bytes are left for fill_blobs,
// because their area starts only after the last set; *blob_needed rises to the highest end a
// record names.
bool read_records(const uint8_t *buf, size_t len, size_t *pos, ParamList *list, size_t *blob_needed)
{
    if (len - *pos < 4)
        return false;
    uint32_t count = get_u32(buf + *pos);
    *pos += 4;
    // Dividing the room left avoids the overflow that count * 16 could bring: with 40 bytes left,
    // 2 records pass and 3 are refused.
    if (count > (len - *pos) / kRecordSize)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *r = buf + *pos + i * kRecordSize;
        Param p;
        p.tag = get_u32(r);
        switch (tag_type(p.tag)) {
        case KM_ENUM: case KM_ENUM_REP: case KM_UINT: case KM_UINT_REP:
            p.num = get_u32(r + 8);
            break;
        case KM_ULONG: case KM_DATE: case KM_ULONG_REP: {
            uint64_t v;
            memcpy(&v, r + 8, 8);
            p.num = v;
            break;
        }
        case KM_BOOL:
            p.num = r[8] != 0;
            break;
        case KM_BIGNUM: case KM_BYTES: {
            // Offset into the blob area kept in num until the area is known.
            uint64_t off = get_u32(r + 8), n = get_u32(r + 12);
            // Both terms are 32-bit values held in 64 bits, so the sum cannot wrap. Offset 8 with
            // length 4 needs 12 bytes.
            if (off + n > *blob_needed)
                *blob_needed = off + n;
            // Offset 8 and length 4 pack to 0x0000000800000004, which fill_blobs splits again.
            p.num = (off << 32) | n;
            break;
        }
        default:
            break;
        }
        list->push_back(std::move(p));
    }
    *pos += (size_t)count * kRecordSize;
    return true;
}

bool fill_blobs(ParamList *list, const uint8_t *blob, size_t blob_len)
{
    for (Param &p : *list) {
        uint32_t t = tag_type(p.tag);
        if (t != KM_BIGNUM && t != KM_BYTES)
            continue;
        uint64_t off = p.num >> 32, n = p.num & 0xFFFFFFFFu;
        if (off + n > blob_len)
            return false;
        p.bytes.assign(blob + off, blob + off + n);
        // Without the reset, has_value would compare against the packed offset and length.
        p.num = 0;
    }
    return true;
}

void write_record(Bytes *out, const Param &p, Bytes *blob)
{
    uint8_t r[kRecordSize] = {};
    memcpy(r, &p.tag, 4);
    switch (tag_type(p.tag)) {
    case KM_ENUM: case KM_ENUM_REP: case KM_UINT: case KM_UINT_REP: {
        uint32_t v = (uint32_t)p.num;
        memcpy(r + 8, &v, 4);
        break;
    }
    case KM_ULONG: case KM_DATE: case KM_ULONG_REP:
        memcpy(r + 8, &p.num, 8);
        break;
    case KM_BOOL:
        r[8] = p.num ? 1 : 0;
        break;
    case KM_BIGNUM: case KM_BYTES: {
        // Bytes go to the end of the shared blob: after a 3-byte value, a 5-byte one gets offset 3
        // and the blob grows to 8.
        uint32_t off = p.bytes.empty() ? 0 : (uint32_t)blob->size();
        uint32_t n = (uint32_t)p.bytes.size();
        memcpy(r + 8, &off, 4);
        memcpy(r + 12, &n, 4);
        blob->insert(blob->end(), p.bytes.begin(), p.bytes.end());
        break;
    }
    default:
        break;
    }
    out->insert(out->end(), r, r + kRecordSize);
}

}  // namespace

uint32_t get_u32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void put_u32(Bytes *out, uint32_t v)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
    out->insert(out->end(), p, p + 4);
}

// Expects both sets in turn, then one blob area that the offsets of both count from. On false the
// lists may hold half-parsed entries and must not be used.
bool parse_two_sets(const uint8_t *buf, size_t len, ParamList *first, ParamList *second)
{
    first->clear();
    second->clear();
    if (buf == nullptr || len == 0)
        return true;  // no parameters at all
    size_t pos = 0, needed = 0;
    if (!read_records(buf, len, &pos, first, &needed) || !read_records(buf, len, &pos, second, &needed))
        return false;
    if (needed > len - pos)
        return false;
    return fill_blobs(first, buf + pos, len - pos) && fill_blobs(second, buf + pos, len - pos);
}

Bytes serialize_sets(const ParamList *const *sets, int nsets)
{
    Bytes out, blob;
    for (int s = 0; s < nsets; s++) {
        put_u32(&out, (uint32_t)sets[s]->size());
        for (const Param &p : *sets[s])
            write_record(&out, p, &blob);
    }
    // The blob can go out only after the last record, since its start is where the records of all
    // sets end.
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

// Returns the first match; the pointer leads into the list and lasts only until the list changes.
const Param *find_param(const ParamList &list, uint32_t tag)
{
    for (const Param &p : list) {
        if (p.tag == tag)
            return &p;
    }
    return nullptr;
}

bool has_value(const ParamList &list, uint32_t tag, uint64_t value)
{
    for (const Param &p : list) {
        if (p.tag == tag && p.num == value)
            return true;
    }
    return false;
}

Param make_num(uint32_t tag, uint64_t value)
{
    Param p;
    p.tag = tag;
    p.num = value;
    return p;
}

Param make_bytes(uint32_t tag, const uint8_t *data, size_t len)
{
    Param p;
    p.tag = tag;
    if (len != 0)
        p.bytes.assign(data, data + len);
    return p;
}

Binding binding_of(const ParamList &a, const ParamList &b)
{
    Binding bind;
    // A tag found in b replaces the one from a.
    for (const ParamList *l : {&a, &b}) {
        if (const Param *p = find_param(*l, KM_TAG_APPLICATION_ID))
            bind.app_id = p->bytes;
        if (const Param *p = find_param(*l, KM_TAG_APPLICATION_DATA))
            bind.app_data = p->bytes;
    }
    return bind;
}

void wipe(Bytes *b)
{
    // OPENSSL_cleanse is not optimised away as a plain memset could be, and it needs the size that
    // clear() resets.
    if (!b->empty())
        OPENSSL_cleanse(b->data(), b->size());
    b->clear();
}

Key::~Key() { wipe(&material); }

}  // namespace kmta
