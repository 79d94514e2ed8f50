// Keymaster parameter sets on the wire to the trusted application.
//
// A set travels as u32 count and count 16-byte records {tag, unused, value};
// bignum and bytes values are {offset, length} into a blob area behind the
// records of all sets. Parameter sets sent to the application are split into
// the tags the application enforces and all the others; characteristics come
// back as two sets, output parameters as one.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "km_internal.h"

namespace {

const uint32_t kRecordSize = 16;
const int kMaxSets = 2;

const uint32_t kEnforcedTags[] = {
    KM_TAG_PURPOSE, KM_TAG_BLOCK_MODE, KM_TAG_DIGEST, KM_TAG_PADDING, KM_TAG_ALGORITHM, KM_TAG_EC_CURVE,
    KM_TAG_BLOB_USAGE_REQUIREMENTS, KM_TAG_KEY_SIZE, KM_TAG_RSA_PUBLIC_EXPONENT, KM_TAG_CALLER_NONCE,
    KM_TAG_BOOTLOADER_ONLY,
};

bool is_enforced(keymaster_tag_t tag)
{
    for (uint32_t t : kEnforcedTags) {
        if (t == (uint32_t)tag)
            return true;
    }
    return false;
}

bool has_blob(keymaster_tag_t tag)
{
    keymaster_tag_type_t type = keymaster_tag_get_type(tag);
    return type == KM_BIGNUM || type == KM_BYTES;
}

uint32_t read_u32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void write_record(uint8_t *rec, const keymaster_key_param_t *p, uint32_t blob_offset)
{
    memset(rec, 0, kRecordSize);
    uint32_t tag = (uint32_t)p->tag;
    memcpy(rec, &tag, 4);
    switch (keymaster_tag_get_type(p->tag)) {
    case KM_ENUM:
    case KM_ENUM_REP:
        memcpy(rec + 8, &p->enumerated, 4);
        break;
    case KM_UINT:
    case KM_UINT_REP:
        memcpy(rec + 8, &p->integer, 4);
        break;
    case KM_ULONG:
    case KM_ULONG_REP:
        memcpy(rec + 8, &p->long_integer, 8);
        break;
    case KM_DATE:
        memcpy(rec + 8, &p->date_time, 8);
        break;
    case KM_BOOL:
        rec[8] = p->boolean ? 1 : 0;
        break;
    case KM_BIGNUM:
    case KM_BYTES: {
        uint32_t off = p->blob.data_length != 0 ? blob_offset : 0;
        uint32_t len = (uint32_t)p->blob.data_length;
        memcpy(rec + 8, &off, 4);
        memcpy(rec + 12, &len, 4);
        break;
    }
    default:
        break;
    }
}

void free_params(keymaster_key_param_t *params, size_t count)
{
    if (params == nullptr)
        return;
    for (size_t i = 0; i < count; i++) {
        if (has_blob(params[i].tag))
            free(const_cast<uint8_t *>(params[i].blob.data));
    }
    free(params);
}

// Reads nsets sets from buf. Every count and every {offset, length} is checked
// against the buffer before anything is read or copied.
int parse_sets(const uint8_t *buf, uint32_t len, int nsets, keymaster_key_param_set_t *sets)
{
    uint32_t counts[kMaxSets];
    uint32_t starts[kMaxSets];
    uint32_t pos = 0;
    for (int s = 0; s < nsets; s++) {
        sets[s].params = nullptr;
        sets[s].length = 0;
    }
    for (int s = 0; s < nsets; s++) {
        // A count word or records past the returned length would be read from
        // beyond what the application wrote.
        if (len - pos < 4)
            return -22;
        counts[s] = read_u32(buf + pos);
        pos += 4;
        if (counts[s] > (len - pos) / kRecordSize)
            return -22;
        starts[s] = pos;
        pos += counts[s] * kRecordSize;
    }
    const uint8_t *blob = buf + pos;
    uint32_t blob_len = len - pos;

    int ret = 0;
    for (int s = 0; s < nsets && ret == 0; s++) {
        if (counts[s] == 0)
            continue;
        if ((size_t)counts[s] > SIZE_MAX / sizeof(keymaster_key_param_t)) {
            ret = -22;
            break;
        }
        keymaster_key_param_t *params =
            static_cast<keymaster_key_param_t *>(calloc(counts[s], sizeof(keymaster_key_param_t)));
        if (params == nullptr) {
            ret = -12;
            break;
        }
        sets[s].params = params;
        for (uint32_t i = 0; i < counts[s]; i++) {
            const uint8_t *rec = buf + starts[s] + i * kRecordSize;
            keymaster_key_param_t *p = &params[i];
            p->tag = (keymaster_tag_t)read_u32(rec);
            sets[s].length = i + 1;
            switch (keymaster_tag_get_type(p->tag)) {
            case KM_ENUM:
            case KM_ENUM_REP:
                p->enumerated = read_u32(rec + 8);
                break;
            case KM_UINT:
            case KM_UINT_REP:
                p->integer = read_u32(rec + 8);
                break;
            case KM_ULONG:
            case KM_ULONG_REP:
            case KM_DATE:
                memcpy(&p->long_integer, rec + 8, 8);
                break;
            case KM_BOOL:
                p->boolean = rec[8] != 0;
                break;
            case KM_BIGNUM:
            case KM_BYTES: {
                uint32_t off = read_u32(rec + 8), n = read_u32(rec + 12);
                p->blob.data = nullptr;
                p->blob.data_length = 0;
                if (n == 0)
                    break;
                // Data outside the blob area (or with no blob area at all) would be
                // copied from beyond the buffer.
                if (off > blob_len || n > blob_len - off) {
                    ret = -22;
                    break;
                }
                uint8_t *data = static_cast<uint8_t *>(malloc(n));
                if (data == nullptr) {
                    ret = -12;
                    break;
                }
                if (memcpy_s(data, n, blob + off, n) != 0) {
                    free(data);
                    ret = -12;
                    break;
                }
                p->blob.data = data;
                p->blob.data_length = n;
                break;
            }
            default:
                break;
            }
            if (ret != 0)
                break;
        }
    }
    if (ret != 0) {
        for (int s = 0; s < nsets; s++)
            km_free_param_set(&sets[s]);
    }
    return ret;
}

}  // namespace

int km_split_params(const keymaster_key_param_set_t *set, uint8_t **buf, uint32_t *len)
{
    if (set == nullptr || buf == nullptr || len == nullptr || (set->params == nullptr && set->length != 0))
        return -22;
    *buf = nullptr;
    *len = 0;

    // Sizes first: record counts and blob areas of the two sets.
    uint64_t counts[2] = {0, 0};
    uint64_t blobs[2] = {0, 0};
    for (size_t i = 0; i < set->length; i++) {
        const keymaster_key_param_t *p = &set->params[i];
        int s = is_enforced(p->tag) ? 0 : 1;
        counts[s]++;
        if (has_blob(p->tag) && p->blob.data_length != 0) {
            // Data announced without a pointer would be copied from NULL; a length past
            // 32 bits overflows the total.
            if (p->blob.data == nullptr || p->blob.data_length > UINT32_MAX)
                return -22;
            blobs[s] += p->blob.data_length;
            if (blobs[s] > UINT32_MAX)
                return -22;
        }
    }
    uint64_t total = 8 + (uint64_t)kRecordSize * (counts[0] + counts[1]) + blobs[0] + blobs[1];
    if (total > UINT32_MAX)
        return -22;

    uint8_t *out = static_cast<uint8_t *>(calloc(1, (size_t)total));
    if (out == nullptr)
        return -12;
    uint32_t blob_start = (uint32_t)(8 + kRecordSize * (counts[0] + counts[1]));
    uint32_t rec_pos = 0;
    for (int s = 0; s < 2; s++) {
        uint32_t count = (uint32_t)counts[s];
        memcpy(out + rec_pos, &count, 4);
        rec_pos += 4;
        // Offsets count from the start of the blob area: the second set's data
        // follows the first set's.
        uint32_t blob_off = s == 0 ? 0 : (uint32_t)blobs[0];
        for (size_t i = 0; i < set->length; i++) {
            const keymaster_key_param_t *p = &set->params[i];
            if ((is_enforced(p->tag) ? 0 : 1) != s)
                continue;
            write_record(out + rec_pos, p, blob_off);
            rec_pos += kRecordSize;
            if (has_blob(p->tag) && p->blob.data_length != 0) {
                uint32_t n = (uint32_t)p->blob.data_length;
                if (memcpy_s(out + blob_start + blob_off, (size_t)total - blob_start - blob_off, p->blob.data, n) !=
                    0) {
                    free(out);
                    return -12;
                }
                blob_off += n;
            }
        }
    }
    *buf = out;
    *len = (uint32_t)total;
    return 0;
}

int km_parse_characteristics(const uint8_t *buf, uint32_t len, keymaster_key_characteristics_t *out)
{
    if (buf == nullptr || out == nullptr)
        return -22;
    keymaster_key_param_set_t sets[2];
    int ret = parse_sets(buf, len, 2, sets);
    if (ret != 0)
        return ret;
    out->hw_enforced = sets[0];
    out->sw_enforced = sets[1];
    return 0;
}

int km_parse_param_set(const uint8_t *buf, uint32_t len, keymaster_key_param_set_t *out)
{
    if (buf == nullptr || out == nullptr)
        return -22;
    return parse_sets(buf, len, 1, out);
}

void km_free_param_set(keymaster_key_param_set_t *set)
{
    if (set == nullptr)
        return;
    free_params(set->params, set->length);
    set->params = nullptr;
    set->length = 0;
}
