// Key formats on the normal-world side: the RSA and EC key material sent with
// an import, and the conversion of an exported public key into an X.509
// SubjectPublicKeyInfo. All crypto calls go through the run-time crypto table.

#include <cstdlib>
#include <cstring>

#include "km_internal.h"

namespace {

// Nine 32-bit words: a form word, the modulus length in bytes, and seven part lengths, so 9 * 4 =
// 36.
const uint32_t kRsaHeaderSize = 36;
// Laid out as a 4-byte key size, one byte for the point form, three zero bytes and three 4-byte
// lengths: 4 + 1 + 3 + 12 = 20.
const uint32_t kEcHeaderSize = 20;

// Takes bytes, not bits: 256 stands for a 2048-bit modulus. Sizes between the listed ones are
// refused, such as 192 bytes (1536 bits).
bool rsa_modulus_supported(uint32_t bytes)
{
    return bytes == 64 || bytes == 96 || bytes == 128 || bytes == 256 || bytes == 384 || bytes == 512;
}

// Writes a number big-endian without padding at *pos, if it fits in cap: a number
// that does not fit would be written past the key-material buffer.
bool put_bignum(const KmCryptoTable *c, decltype(&::BN_num_bytes) num_bytes, const BIGNUM *bn, uint8_t *buf,
                uint32_t cap, uint32_t *pos, uint32_t *written)
{
    *written = 0;
    // An absent number counts as success with length 0 and leaves *pos where it was, so the header
    // records an empty part.
    if (bn == nullptr)
        return true;
    uint32_t n = num_bytes(bn);
    // Needs *pos <= cap on entry, or the unsigned subtraction wraps and the check lets everything
    // through. Callers ensure this by checking cap against the header size first, and each
    // successful write keeps it true.
    if (n > cap - *pos)
        return false;
    *written = (uint32_t)c->BN_bn2bin(bn, buf + *pos);
    *pos += *written;
    return *written == n;
}

// Returns 0 for a nid outside the table. Both 415 and 714 give 256, while ec_nid_for_key_size
// turns 256 back into 415 only.
int ec_key_size_for_nid(int nid)
{
    switch (nid) {
    case 709: return 160;
    case 711: return 192;
    case 713: return 224;
    case 415:
    case 714: return 256;
    case 715: return 384;
    case 716: return 521;
    default: return 0;
    }
}

// Returns 0 for a size without a curve here; km_public_key_to_x509 relies on that to refuse the
// record.
int ec_nid_for_key_size(uint32_t bits)
{
    switch (bits) {
    case 160: return 709;
    case 192: return 711;
    case 224: return 713;
    case 256: return 415;
    case 384: return 715;
    case 521: return 716;
    default: return 0;
    }
}

}  // namespace

// The buffer receives the header, then the numbers back to back with no padding; a reader finds
// each one by adding up the lengths before it. With all seven parts of a 2048-bit key, a 3-byte
// exponent and 128 bytes for each of the other five, that is 36 + 256 + 3 + 640 = 935 bytes. *len
// is set only on success, but after a failure buf can already hold private parts.
keymaster_error_t km_build_rsa_material(const KmCryptoTable *c, const RSA *rsa, uint8_t *buf, uint32_t cap,
                                        uint32_t *len)
{
    // Everything but the private exponent.
    const BIGNUM *parts[7] = {rsa->n, rsa->e, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp};
    bool full = rsa->p != nullptr && rsa->q != nullptr && rsa->dmp1 != nullptr && rsa->dmq1 != nullptr &&
                rsa->iqmp != nullptr;
    int count = full ? 7 : 3;
    auto num_bytes = KM_CRYPTO_SYM(c, BN_num_bytes);
    if (num_bytes == nullptr)
        return KM_ERROR_UNKNOWN_ERROR;
    // A key without a modulus gets size 0, which the next check refuses.
    uint32_t modulus_bytes = rsa->n != nullptr ? num_bytes(rsa->n) : 0;
    if (!rsa_modulus_supported(modulus_bytes)) {
        KM_LOGE("key size(%d) is not supported\n", (int)(modulus_bytes * 8));
        return KM_ERROR_UNSUPPORTED_KEY_SIZE;
    }
    // The header would be written past a smaller buffer.
    if (cap < kRsaHeaderSize)
        return KM_ERROR_UNKNOWN_ERROR;

    // Zeroed so that the length of a part that is not written reads as 0.
    uint32_t header[9] = {};
    header[0] = full ? 2 : 1;
    header[1] = modulus_bytes;
    // The parts go in first, behind the space kept for the header, because their lengths are known
    // only once they are written.
    uint32_t pos = kRsaHeaderSize;
    for (int i = 0; i < count; i++) {
        if (!put_bignum(c, num_bytes, parts[i], buf, cap, &pos, &header[2 + i])) {
            KM_LOGE("rsa key component %d does not fit", i);
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        }
    }
    if (memcpy_s(buf, cap, header, sizeof(header)) != 0) {
        KM_LOGE("copy key header failed");
        return KM_ERROR_UNKNOWN_ERROR;
    }
    *len = pos;
    return KM_ERROR_OK;
}

// Writes the header, then X, Y and the private number, each without padding. On a 256-bit curve
// with full-length numbers this takes 20 + 32 + 32 + 32 = 116 bytes; an X with a leading zero byte
// takes 31, and its length field says so.
keymaster_error_t km_build_ec_material(const KmCryptoTable *c, const EC_KEY *ec, uint8_t *buf, uint32_t cap,
                                       uint32_t *len)
{
    auto curve_name = KM_CRYPTO_SYM(c, EC_GROUP_get_curve_name);
    auto conv_form = KM_CRYPTO_SYM(c, EC_KEY_get_conv_form);
    auto private_key = KM_CRYPTO_SYM(c, EC_KEY_get0_private_key);
    auto num_bytes = KM_CRYPTO_SYM(c, BN_num_bytes);
    if (curve_name == nullptr || conv_form == nullptr || private_key == nullptr || num_bytes == nullptr)
        return KM_ERROR_UNSUPPORTED_KEY_FORMAT;
    const EC_GROUP *group = c->EC_KEY_get0_group(ec);
    // A key without a group: its curve name would be read through NULL.
    int nid = group != nullptr ? curve_name(group) : 0;
    int form = (int)conv_form(ec);
    KM_LOGI("curve name=%d, compressed mode=%d\n", nid, form);

    // Stays an error until the last step, so each jump to out reports failure. The locals are
    // declared before the first goto because C++ forbids jumping over an initialization.
    keymaster_error_t err = KM_ERROR_UNSUPPORTED_KEY_FORMAT;
    BIGNUM *x = c->BN_new();
    BIGNUM *y = c->BN_new();
    const EC_POINT *pub = nullptr;
    const BIGNUM *priv = nullptr;
    uint32_t pos = kEcHeaderSize;
    uint32_t lens[3] = {};
    uint8_t header[kEcHeaderSize] = {};
    int key_size;
    if (x == nullptr || y == nullptr) {
        KM_LOGE("X or Y bn new failed");
        goto out;
    }
    // The public point, like the private number fetched below, still belongs to ec, so the cleanup
    // must not free it.
    pub = c->EC_KEY_get0_public_key(ec);
    if (pub == nullptr) {
        KM_LOGE("EC_KEY_get0_public_key error\n");
        goto out;
    }
    if (!c->EC_POINT_get_affine_coordinates_GFp(group, pub, x, y, nullptr)) {
        KM_LOGE("failed to get affine_coordinates\n");
        goto out;
    }
    key_size = ec_key_size_for_nid(nid);
    KM_LOGI("keysize = %d\n", key_size);
    priv = private_key(ec);
    // Without a private key its length would be read through NULL.
    if (priv == nullptr) {
        KM_LOGE("ec private key missing");
        goto out;
    }
    // The cap test has to come first: pos starts at 20, and put_bignum subtracts it from cap.
    if (cap < kEcHeaderSize || !put_bignum(c, num_bytes, x, buf, cap, &pos, &lens[0]) ||
        !put_bignum(c, num_bytes, y, buf, cap, &pos, &lens[1]) ||
        !put_bignum(c, num_bytes, priv, buf, cap, &pos, &lens[2])) {
        KM_LOGE("ec key material does not fit");
        goto out;
    }
    KM_LOGI("X size = %u", lens[0]);
    KM_LOGI("Y size = %u", lens[1]);
    KM_LOGI("priv key size = %u", lens[2]);
    // Integers are copied in the processor's own byte order, unlike the numbers after the header,
    // which are big-endian. Bytes 5 to 7 stay zero.
    memcpy(header, &key_size, 4);
    header[4] = (uint8_t)form;
    memcpy(header + 8, lens, sizeof(lens));
    if (memcpy_s(buf, cap, header, sizeof(header)) != 0) {
        KM_LOGE("copy key header failed");
        goto out;
    }
    *len = pos;
    err = KM_ERROR_OK;
out:
    if (x != nullptr)
        c->BN_free(x);
    if (y != nullptr)
        c->BN_free(y);
    return err;
}

// The record holds four 32-bit words (algorithm, EC size in bits, two part lengths) followed by
// the two parts: modulus and exponent for RSA, X and Y for EC. On success out->data is a malloc'ed
// buffer that passes to the caller; on failure out is untouched.
keymaster_error_t km_public_key_to_x509(const KmCryptoTable *c, const uint8_t *rec, uint32_t len,
                                        keymaster_blob_t *out)
{
    const uint32_t kHeader = 16;
    uint32_t alg, ec_bits, len1, len2;
    // A record shorter than its header, or parts past its length, would be read
    // from beyond what the application returned.
    if (len < kHeader) {
        KM_LOGE("exported key too short: %u", len);
        return KM_ERROR_INVALID_ARGUMENT;
    }
    // Copied with memcpy because rec need not be aligned for 32-bit reads.
    memcpy(&alg, rec, 4);
    memcpy(&ec_bits, rec + 4, 4);
    memcpy(&len1, rec + 8, 4);
    memcpy(&len2, rec + 12, 4);
    // Added in 64 bits: lengths 0xFFFFFFF0 and 0x20 would wrap to 0x10 in 32 bits and pass. The
    // header check above keeps len - kHeader from wrapping.
    if ((uint64_t)len1 + len2 > len - kHeader) {
        KM_LOGE("exported key parts (%u, %u) exceed its length %u", len1, len2, len);
        return KM_ERROR_INVALID_ARGUMENT;
    }
    const uint8_t *part1 = rec + kHeader;
    const uint8_t *part2 = part1 + len1;

    EVP_PKEY *pkey = nullptr;
    bool rsa_key = false;
    if (alg == KM_ALGORITHM_RSA) {
        rsa_key = true;
        RSA *rsa = c->RSA_new();
        if (rsa == nullptr) {
            KM_LOGE("Could not allocate RSA structure");
            return KM_ERROR_INVALID_ARGUMENT;
        }
        // Once stored in rsa, the number belongs to it, so RSA_free releases it on the failure
        // paths below.
        rsa->n = c->BN_bin2bn(part1, len1, nullptr);
        if (rsa->n == nullptr) {
            KM_LOGE("rsa->n BN_bin2bn failed");
            c->RSA_free(rsa);
            return KM_ERROR_INVALID_ARGUMENT;
        }
        rsa->e = c->BN_bin2bn(part2, len2, nullptr);
        if (rsa->e == nullptr) {
            KM_LOGE("rsa->e BN_bin2bn failed");
            c->RSA_free(rsa);
            return KM_ERROR_INVALID_ARGUMENT;
        }
        pkey = c->EVP_PKEY_new();
        if (pkey == nullptr) {
            KM_LOGE("allocate EVP_PKEY failed");
            c->RSA_free(rsa);
            return KM_ERROR_INVALID_ARGUMENT;
        }
        // On success pkey takes over rsa, and freeing pkey is then enough. On failure both still
        // have to be freed here.
        if (!c->EVP_PKEY_assign_RSA(pkey, rsa)) {
            KM_LOGE("EVP_PKEY_assign_RSA failed");
            c->RSA_free(rsa);
            c->EVP_PKEY_free(pkey);
            return KM_ERROR_INVALID_ARGUMENT;
        }
    } else if (alg == KM_ALGORITHM_EC) {
        int nid = ec_nid_for_key_size(ec_bits);
        if (nid == 0) {
            KM_LOGE("invalid ec key size %u", ec_bits);
            return KM_ERROR_INVALID_ARGUMENT;
        }
        KM_LOGI("nid = %d", nid);
        EC_KEY *ec = c->EC_KEY_new_by_curve_name(nid);
        if (ec == nullptr) {
            KM_LOGE("Could not allocate ec_key structure");
            return KM_ERROR_INVALID_ARGUMENT;
        }
        BIGNUM *x = c->BN_bin2bn(part1, len1, nullptr);
        BIGNUM *y = c->BN_bin2bn(part2, len2, nullptr);
        bool ok = false;
        if (x == nullptr || y == nullptr) {
            KM_LOGE("X or Y bin2bn failed");
        } else if (!c->EC_KEY_set_public_key_affine_coordinates(ec, x, y)) {
            KM_LOGE("ec key set pubkey failed");
        } else {
            // The form must be set before encoding, since i2d_PUBKEY writes the point in the form
            // the key carries.
            c->EC_KEY_set_conv_form(ec, POINT_CONVERSION_UNCOMPRESSED);
            pkey = c->EVP_PKEY_new();
            if (pkey == nullptr) {
                KM_LOGE("allocate EVP_PKEY failed");
            } else if (!c->EVP_PKEY_set1_EC_KEY(pkey, ec)) {
                KM_LOGE("EVP_PKEY_set1_EC_KEY error\n");
                c->EVP_PKEY_free(pkey);
                pkey = nullptr;
            } else {
                ok = true;
            }
        }
        if (x != nullptr)
            c->BN_free(x);
        if (y != nullptr)
            c->BN_free(y);
        // Freed on success too: EVP_PKEY_set1_EC_KEY took its own reference, so pkey keeps the key
        // alive.
        c->EC_KEY_free(ec);
        if (!ok)
            return KM_ERROR_INVALID_ARGUMENT;
    } else {
        KM_LOGE("invalid algorithm:%d\n", (int)alg);
        return KM_ERROR_INVALID_ARGUMENT;
    }

    keymaster_error_t err = KM_ERROR_INVALID_ARGUMENT;
    uint8_t *der = nullptr;
    uint8_t *p = nullptr;
    int written;
    // With a null output pointer the call only measures the encoding, which gives the size to
    // allocate.
    int der_len = c->i2d_PUBKEY(pkey, nullptr);
    if (der_len <= 0) {
        KM_LOGE(rsa_key ? "i2d_PUBKEY failed" : "i2d_PUBKEY error\n");
        goto out;
    }
    der = static_cast<uint8_t *>(malloc((size_t)der_len));
    if (der == nullptr) {
        KM_LOGE("Could not allocate memory for public key data");
        goto out;
    }
    // The encoder moves the pointer it is given past the bytes written, so a copy is passed and
    // der keeps the start of the buffer.
    p = der;
    written = c->i2d_PUBKEY(pkey, &p);
    if (written != der_len) {
        KM_LOGE(rsa_key ? "Compare results failed" : "i2d_PUBKEY results failed");
        free(der);
        goto out;
    }
    out->data = der;
    out->data_length = (size_t)der_len;
    err = KM_ERROR_OK;
// Reached on success as well; the DER bytes are independent of pkey, which is released with the
// key inside it.
out:
    c->EVP_PKEY_free(pkey);
    return err;
}
