// Keys of the keymaster application: generation, import, sealed key blobs,
// export of public keys, attestation and upgrade.

#include <cstring>
#include <ctime>
#include <pthread.h>

#include <openssl/aead.h>
#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/obj.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "km_ta_internal.h"

namespace kmta {

namespace {

const uint32_t kBlobMagic = 0x32424d4bu;  // "KMB2"
// A sealed blob is laid out as magic (4 bytes), nonce (12), ciphertext, tag (16), so sealing adds
// 32 bytes to the plaintext.
const size_t kNonceLen = 12;
const size_t kTagLen = 16;

// Encrypts the key blobs. It is random and lives only in this process's memory, so a blob sealed
// by an earlier process fails authentication in open_key.
uint8_t g_master_key[32];
pthread_once_t g_master_once = PTHREAD_ONCE_INIT;

// Reached through pthread_once from both seal_key and open_key, so whichever runs first creates
// the master key and concurrent first callers wait for it. Running it again would make the blobs
// sealed so far unreadable.
void init_master_key() { RAND_bytes(g_master_key, sizeof(g_master_key)); }

// Tags whose values the application enforces itself.
const uint32_t kHwTags[] = {
    KM_TAG_PURPOSE, KM_TAG_BLOCK_MODE, KM_TAG_DIGEST, KM_TAG_PADDING, KM_TAG_CALLER_NONCE, KM_TAG_MIN_MAC_LENGTH,
    KM_TAG_KDF, KM_TAG_BLOB_USAGE_REQUIREMENTS, KM_TAG_BOOTLOADER_ONLY, KM_TAG_NO_AUTH_REQUIRED,
    KM_TAG_USER_SECURE_ID, KM_TAG_USER_AUTH_TYPE, KM_TAG_AUTH_TIMEOUT,
};
// Tags that describe a request rather than the key, or that the application sets itself.
const uint32_t kNotStored[] = {
    KM_TAG_APPLICATION_ID, KM_TAG_APPLICATION_DATA, KM_TAG_NONCE, KM_TAG_ASSOCIATED_DATA, KM_TAG_AUTH_TOKEN,
    KM_TAG_MAC_LENGTH, KM_TAG_ATTESTATION_CHALLENGE, KM_TAG_ATTESTATION_APPLICATION_ID, KM_TAG_ROOT_OF_TRUST,
    KM_TAG_UNIQUE_ID, KM_TAG_ORIGIN, KM_TAG_OS_VERSION, KM_TAG_OS_PATCHLEVEL, KM_TAG_ALGORITHM, KM_TAG_KEY_SIZE,
    KM_TAG_RSA_PUBLIC_EXPONENT, KM_TAG_EC_CURVE,
};

template <size_t N> bool tag_in(const uint32_t (&list)[N], uint32_t tag)
{
    for (uint32_t t : list) {
        if (t == tag)
            return true;
    }
    return false;
}

// Rebuilds both lists from nothing. It reads key->algorithm and key->key_size, so callers must
// have stored the key material and size first. A caller's own value for a tag in kNotStored is
// dropped, which keeps a request from choosing its origin or system version. Callers without a
// curve pass a negative ec_curve.
void build_characteristics(const ParamList &params, uint32_t origin, Key *key, uint64_t rsa_exponent,
                           int64_t ec_curve)
{
    key->hw.clear();
    key->sw.clear();
    key->hw.push_back(make_num(KM_TAG_ALGORITHM, key->algorithm));
    key->hw.push_back(make_num(KM_TAG_KEY_SIZE, key->key_size));
    if (key->algorithm == KM_ALGORITHM_RSA)
        key->hw.push_back(make_num(KM_TAG_RSA_PUBLIC_EXPONENT, rsa_exponent));
    // Zero is a real curve value (P-224), so absence has to be negative.
    if (key->algorithm == KM_ALGORITHM_EC && ec_curve >= 0)
        key->hw.push_back(make_num(KM_TAG_EC_CURVE, (uint64_t)ec_curve));
    // Every occurrence is kept, so a tag given several times, such as two purposes, ends up in the
    // list with both values.
    for (const Param &p : params) {
        if (tag_in(kNotStored, p.tag))
            continue;
        (tag_in(kHwTags, p.tag) ? key->hw : key->sw).push_back(p);
    }
    key->hw.push_back(make_num(KM_TAG_ORIGIN, origin));
    // check_key_version later compares these two entries with the state of the running system.
    key->hw.push_back(make_num(KM_TAG_OS_VERSION, state().os_version));
    key->hw.push_back(make_num(KM_TAG_OS_PATCHLEVEL, state().os_patchlevel));
}

int curve_nid_for_bits(uint32_t bits)
{
    switch (bits) {
    case 224: return NID_secp224r1;
    case 256: return NID_X9_62_prime256v1;
    case 384: return NID_secp384r1;
    case 521: return NID_secp521r1;
    default: return NID_undef;
    }
}

// The result is signed and wider than the enum so that -1 can mean "no curve" next to the valid
// value 0.
int64_t curve_enum_for_bits(uint32_t bits)
{
    switch (bits) {
    case 224: return KM_EC_CURVE_P_224;
    case 256: return KM_EC_CURVE_P_256;
    case 384: return KM_EC_CURVE_P_384;
    case 521: return KM_EC_CURVE_P_521;
    default: return -1;
    }
}

// Returns 0 for an unknown curve. No supported size is 0, so import_ec sees a mismatch and
// generate_key can test for it directly.
uint32_t bits_for_curve_enum(uint64_t curve)
{
    switch (curve) {
    case KM_EC_CURVE_P_224: return 224;
    case KM_EC_CURVE_P_256: return 256;
    case KM_EC_CURVE_P_384: return 384;
    case KM_EC_CURVE_P_521: return 521;
    default: return 0;
    }
}

// A digest without a hash function behind it, KM_DIGEST_NONE included, gives null, which
// check_symmetric turns into an unsupported digest error.
const EVP_MD *md_for_digest(uint64_t d)
{
    switch (d) {
    case KM_DIGEST_MD5: return EVP_md5();
    case KM_DIGEST_SHA1: return EVP_sha1();
    case KM_DIGEST_SHA_2_224: return EVP_sha224();
    case KM_DIGEST_SHA_2_256: return EVP_sha256();
    case KM_DIGEST_SHA_2_384: return EVP_sha384();
    case KM_DIGEST_SHA_2_512: return EVP_sha512();
    default: return nullptr;
    }
}

// Shared by generation and import so both accept the same keys. Whatever is not AES is judged by
// the HMAC rules; both callers pass only these two algorithms.
keymaster_error_t check_symmetric(const ParamList &params, uint32_t algorithm, uint32_t bits)
{
    const Param *min_mac = find_param(params, KM_TAG_MIN_MAC_LENGTH);
    if (algorithm == KM_ALGORITHM_AES) {
        if (bits != 128 && bits != 192 && bits != 256)
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        // Only GCM produces a tag, so AES keys for other modes need no minimum MAC length.
        if (has_value(params, KM_TAG_BLOCK_MODE, KM_MODE_GCM)) {
            if (min_mac == nullptr)
                return KM_ERROR_MISSING_MIN_MAC_LENGTH;
            // Leaves 96, 104, 112, 120 and 128 bits, all whole bytes.
            if (min_mac->num < 96 || min_mac->num > 128 || min_mac->num % 8 != 0)
                return KM_ERROR_UNSUPPORTED_MIN_MAC_LENGTH;
        }
        return KM_ERROR_OK;
    }
    // HMAC keys may be 8 to 64 whole bytes long.
    if (bits < 64 || bits > 512 || bits % 8 != 0)
        return KM_ERROR_UNSUPPORTED_KEY_SIZE;
    const Param *digest = find_param(params, KM_TAG_DIGEST);
    const EVP_MD *md = digest != nullptr ? md_for_digest(digest->num) : nullptr;
    if (md == nullptr)
        return KM_ERROR_UNSUPPORTED_DIGEST;
    if (min_mac == nullptr)
        return KM_ERROR_MISSING_MIN_MAC_LENGTH;
    // The digest's output caps the MAC: SHA-256 yields 32 bytes, so the minimum may be 64 to 256
    // bits, while MD5 stops at 128.
    if (min_mac->num < 64 || min_mac->num % 8 != 0 || min_mac->num > EVP_MD_size(md) * 8)
        return KM_ERROR_UNSUPPORTED_MIN_MAC_LENGTH;
    return KM_ERROR_OK;
}

// Encodes the private key as DER into key->material. The size is taken from the modulus itself, so
// an imported key is recorded with its real bit length.
keymaster_error_t store_rsa(RSA *rsa, Key *key)
{
    uint8_t *der = nullptr;
    size_t der_len = 0;
    if (!RSA_private_key_to_bytes(&der, &der_len, rsa))
        return KM_ERROR_UNKNOWN_ERROR;
    key->material.assign(der, der + der_len);
    // This temporary buffer holds the private key in clear, so it is zeroed before it returns to
    // the heap.
    OPENSSL_cleanse(der, der_len);
    OPENSSL_free(der);
    key->key_size = RSA_bits(rsa);
    return KM_ERROR_OK;
}

// Flags of 0 keep the curve parameters and the public key in the DER. key_to_pkey depends on the
// former, because it parses without naming a group.
keymaster_error_t store_ec(EC_KEY *ec, Key *key)
{
    CBB cbb;
    uint8_t *der = nullptr;
    size_t der_len = 0;
    // 256 is only the initial capacity and the buffer grows as needed. After a successful
    // CBB_finish the DER belongs to this function.
    if (!CBB_init(&cbb, 256) || !EC_KEY_marshal_private_key(&cbb, ec, 0) || !CBB_finish(&cbb, &der, &der_len)) {
        CBB_cleanup(&cbb);
        return KM_ERROR_UNKNOWN_ERROR;
    }
    key->material.assign(der, der + der_len);
    OPENSSL_cleanse(der, der_len);
    OPENSSL_free(der);
    key->key_size = EC_GROUP_get_degree(EC_KEY_get0_group(ec));
    return KM_ERROR_OK;
}

// A missing or zero exponent means the usual 65537.
keymaster_error_t rsa_exponent_of(const ParamList &params, uint64_t *exp)
{
    const Param *p = find_param(params, KM_TAG_RSA_PUBLIC_EXPONENT);
    *exp = (p == nullptr || p->num == 0) ? 65537 : p->num;
    // The exponent must be invertible modulo (p-1)(q-1), which is even, so an even value can never
    // work; 1 would leave messages unchanged.
    if (*exp < 3 || (*exp & 1) == 0)
        return KM_ERROR_INVALID_ARGUMENT;
    return KM_ERROR_OK;
}

// Reads count big-endian numbers whose lengths are given in lens from data.
bool read_bignums(const uint8_t *data, size_t len, const uint32_t *lens, int count, BIGNUM **out)
{
    // A 64-bit position cannot wrap when 32-bit lengths are added, even where size_t has 32 bits,
    // so the bounds check below holds for any header.
    uint64_t pos = 0;
    for (int i = 0; i < count; i++) {
        // Numbers read before a failure stay in out, and the caller frees them. Bytes after the
        // last number are ignored.
        if (pos + lens[i] > len)
            return false;
        out[i] = BN_bin2bn(data + pos, lens[i], nullptr);
        if (out[i] == nullptr)
            return false;
        pos += lens[i];
    }
    return true;
}

// The message is a 36-byte header followed by big-endian numbers in the order n, e, p, q, d mod
// p-1, d mod q-1, inverse of q mod p. Version 2 carries all seven, version 1 only the first three.
// The private exponent d is never sent and is computed here in both cases.
keymaster_error_t import_rsa(const ParamList &params, const uint8_t *m, size_t len, Key *key, uint64_t *exp_out)
{
    // Nine 32-bit words: version, modulus length and seven number lengths.
    const size_t kHeader = 36;
    if (len < kHeader)
        return KM_ERROR_INVALID_ARGUMENT;
    uint32_t version = get_u32(m), key_bytes = get_u32(m + 4);
    uint32_t lens[7];
    for (int i = 0; i < 7; i++)
        lens[i] = get_u32(m + 8 + 4 * i);
    // The modulus length appears twice and must agree. The limit of 512 bytes allows moduli up to
    // 4096 bits and bounds the arithmetic below.
    if ((version != 1 && version != 2) || key_bytes != lens[0] || lens[0] == 0 || lens[0] > 512)
        return KM_ERROR_INVALID_ARGUMENT;
    int count = version == 2 ? 7 : 3;
    // Null slots let every failure jump to the same cleanup, since BN_clear_free accepts null.
    BIGNUM *bn[7] = {};
    keymaster_error_t err = KM_ERROR_INVALID_ARGUMENT;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *d = BN_new(), *pm1 = BN_new(), *qm1 = BN_new(), *phi = BN_new(), *rem = BN_new();
    RSA *rsa = nullptr;
    if (ctx == nullptr || d == nullptr || pm1 == nullptr || qm1 == nullptr || phi == nullptr || rem == nullptr) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    if (!read_bignums(m + kHeader, len - kHeader, lens, count, bn))
        goto out;
    if (version == 1) {
        // Only n, e and p: recover q and the CRT values.
        bn[3] = BN_new();
        // The zero test comes before the division, and a remainder means p does not divide n. With
        // n = 3233 and p = 61, q becomes 53 and the remainder is 0.
        if (bn[3] == nullptr || BN_is_zero(bn[2]) || !BN_div(bn[3], rem, bn[0], bn[2], ctx) || !BN_is_zero(rem))
            goto out;
    }
    // Computes d as the inverse of e modulo (p-1)(q-1). For p = 61, q = 53 and e = 17 the modulus
    // is 60 * 52 = 3120 and d is 2753. If e shares a factor with the modulus there is no inverse
    // and the import fails.
    if (!BN_sub(pm1, bn[2], BN_value_one()) || !BN_sub(qm1, bn[3], BN_value_one()) ||
        !BN_mul(phi, pm1, qm1, ctx) || BN_mod_inverse(d, bn[1], phi, ctx) == nullptr)
        goto out;
    if (version == 1) {
        for (int i = 4; i < 7; i++) {
            bn[i] = BN_new();
            if (bn[i] == nullptr)
                goto out;
        }
        // Continuing the example, 2753 mod 60 is 53, 2753 mod 52 is 49, and the inverse of 53 mod
        // 61 is 38.
        if (!BN_mod(bn[4], d, pm1, ctx) || !BN_mod(bn[5], d, qm1, ctx) ||
            BN_mod_inverse(bn[6], bn[3], bn[2], ctx) == nullptr)
            goto out;
    }
    rsa = RSA_new();
    if (rsa == nullptr)
        goto out;
    // Each RSA_set0 call takes over its numbers only when it succeeds. The local pointers must
    // therefore be cleared right after success and not before, or the cleanup would free them
    // twice or leak them.
    if (!RSA_set0_key(rsa, bn[0], bn[1], d))
        goto out;
    bn[0] = bn[1] = nullptr;
    d = nullptr;
    if (!RSA_set0_factors(rsa, bn[2], bn[3]))
        goto out;
    bn[2] = bn[3] = nullptr;
    if (!RSA_set0_crt_params(rsa, bn[4], bn[5], bn[6]))
        goto out;
    bn[4] = bn[5] = bn[6] = nullptr;
    // In version 2 the factors and CRT values come from the caller, so their consistency with n, e
    // and d is verified before anything is stored.
    if (!RSA_check_key(rsa))
        goto out;
    if (const Param *p = find_param(params, KM_TAG_KEY_SIZE)) {
        // Compares the modulus's true bit length; leading zero bytes in the message do not count.
        if (p->num != RSA_bits(rsa)) {
            err = KM_ERROR_IMPORT_PARAMETER_MISMATCH;
            goto out;
        }
    }
    *exp_out = BN_get_word(RSA_get0_e(rsa));
    if (const Param *p = find_param(params, KM_TAG_RSA_PUBLIC_EXPONENT)) {
        // A zero exponent parameter counts as not given, as in rsa_exponent_of.
        if (p->num != 0 && p->num != *exp_out) {
            err = KM_ERROR_IMPORT_PARAMETER_MISMATCH;
            goto out;
        }
    }
    err = store_rsa(rsa, key);
out:
    // Frees whatever was not handed to rsa, on success as well as failure. The clearing variant is
    // used because these numbers reveal the private key.
    for (BIGNUM *b : bn)
        BN_clear_free(b);
    BN_clear_free(d);
    BN_clear_free(pm1);
    BN_clear_free(qm1);
    BN_clear_free(phi);
    BN_clear_free(rem);
    RSA_free(rsa);
    BN_CTX_free(ctx);
    return err;
}

// The message is a 20-byte header, then x, y and the private scalar as big-endian numbers. The
// curve follows from the bit size in the header, and size or curve parameters, when given, must
// agree with it.
keymaster_error_t import_ec(const ParamList &params, const uint8_t *m, size_t len, Key *key)
{
    const size_t kHeader = 20;
    if (len < kHeader)
        return KM_ERROR_INVALID_ARGUMENT;
    uint32_t bits = get_u32(m);
    // The word at offset 4 is not read; the three lengths start at offset 8.
    uint32_t lens[3] = {get_u32(m + 8), get_u32(m + 12), get_u32(m + 16)};
    int nid = curve_nid_for_bits(bits);
    if (nid == NID_undef)
        return KM_ERROR_UNSUPPORTED_KEY_SIZE;
    if (const Param *p = find_param(params, KM_TAG_KEY_SIZE)) {
        if (p->num != bits)
            return KM_ERROR_IMPORT_PARAMETER_MISMATCH;
    }
    if (const Param *p = find_param(params, KM_TAG_EC_CURVE)) {
        if (bits_for_curve_enum(p->num) != bits)
            return KM_ERROR_IMPORT_PARAMETER_MISMATCH;
    }
    BIGNUM *bn[3] = {};
    keymaster_error_t err = KM_ERROR_INVALID_ARGUMENT;
    EC_KEY *ec = EC_KEY_new_by_curve_name(nid);
    if (ec == nullptr) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    if (!read_bignums(m + kHeader, len - kHeader, lens, 3, bn))
        goto out;
    // Setting the coordinates fails for a point off the curve, and the final check confirms that
    // the public point belongs to the private scalar.
    if (!EC_KEY_set_private_key(ec, bn[2]) || !EC_KEY_set_public_key_affine_coordinates(ec, bn[0], bn[1]) ||
        !EC_KEY_check_key(ec))
        goto out;
    err = store_ec(ec, key);
out:
    // Unlike the RSA_set0 calls, the EC setters copy, so all three numbers are still owned here
    // after success.
    for (BIGNUM *b : bn)
        BN_clear_free(b);
    EC_KEY_free(ec);
    return err;
}

// Attestation: one signing key and its self-signed certificate per process.
EVP_PKEY *g_attest_key;
// DER form of the root certificate, set together with g_attest_key and appended to each chain by
// attest_key.
Bytes g_attest_root;

// The caller owns the returned name. A length of -1 makes the library measure the string, and the
// second -1 appends the entry at the end.
X509_NAME *make_name(const char *cn)
{
    X509_NAME *name = X509_NAME_new();
    if (name == nullptr)
        return nullptr;
    if (!X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const uint8_t *>("Simulated TEE"),
                                    -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const uint8_t *>(cn), -1, -1, 0)) {
        X509_NAME_free(name);
        return nullptr;
    }
    return name;
}

// Builds, signs with g_attest_key and encodes one certificate.
bool make_cert(EVP_PKEY *subject_key, const char *subject_cn, long serial, X509_EXTENSION *ext, bool ca,
               Bytes *der)
{
    bool ok = false;
    X509 *x = X509_new();
    X509_NAME *subject = make_name(subject_cn);
    // Must stay equal to the subject that ensure_attestation_root gives the root. That match makes
    // the root self-issued and links each leaf to it.
    X509_NAME *issuer = make_name("Keymaster Attestation Root");
    X509_EXTENSION *bc = nullptr;
    uint8_t *out = nullptr;
    int n;
    if (x == nullptr || subject == nullptr || issuer == nullptr)
        goto done;
    // Extensions require version 3. Validity starts now and lasts 3650 days. The name setters
    // copy, which is why both names are freed at the end regardless of outcome.
    if (!X509_set_version(x, X509_VERSION_3) || !ASN1_INTEGER_set(X509_get_serialNumber(x), serial) ||
        !X509_set_subject_name(x, subject) || !X509_set_issuer_name(x, issuer) ||
        !X509_gmtime_adj(X509_getm_notBefore(x), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(x), 10L * 365 * 24 * 3600) || !X509_set_pubkey(x, subject_key))
        goto done;
    if (ca) {
        bc = X509V3_EXT_nconf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        if (bc == nullptr || !X509_add_ext(x, bc, -1))
            goto done;
    }
    // X509_add_ext stores a copy, so ext still belongs to the caller.
    if (ext != nullptr && !X509_add_ext(x, ext, -1))
        goto done;
    // The signature covers all the fields above, so nothing in the certificate may change after
    // this point.
    if (!X509_sign(x, g_attest_key, EVP_sha256()))
        goto done;
    // With out null on entry, i2d_X509 allocates the buffer, which is freed after copying.
    n = i2d_X509(x, &out);
    if (n <= 0)
        goto done;
    der->assign(out, out + n);
    OPENSSL_free(out);
    ok = true;
done:
    X509_EXTENSION_free(bc);
    X509_NAME_free(subject);
    X509_NAME_free(issuer);
    X509_free(x);
    return ok;
}

// Creates the signing key and root certificate on first use and returns at once afterwards.
bool ensure_attestation_root()
{
    if (g_attest_key != nullptr)
        return true;
    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    EVP_PKEY *pkey = EVP_PKEY_new();
    // The assignment comes last because on success pkey owns ec. In every failing case the two are
    // still separate and both need freeing.
    if (ec == nullptr || pkey == nullptr || !EC_KEY_generate_key(ec) || !EVP_PKEY_assign_EC_KEY(pkey, ec)) {
        EC_KEY_free(ec);
        EVP_PKEY_free(pkey);
        return false;
    }
    // Published before the certificate exists because make_cert signs with g_attest_key. If that
    // fails it is reset to null, so a later call starts over instead of finding a key without a
    // root.
    g_attest_key = pkey;
    if (!make_cert(pkey, "Keymaster Attestation Root", 1, nullptr, true, &g_attest_root)) {
        EVP_PKEY_free(g_attest_key);
        g_attest_key = nullptr;
        return false;
    }
    return true;
}

// The key description extension: versions, security levels, the challenge and
// (empty here) authorisation lists.
X509_EXTENSION *key_description(const Bytes &challenge)
{
    CBB cbb, seq, child;
    uint8_t *der = nullptr;
    size_t der_len = 0;
    X509_EXTENSION *ext = nullptr;
    ASN1_OBJECT *oid = nullptr;
    ASN1_OCTET_STRING *os = nullptr;
    // The fields carry no labels and are recognised by position, so their order is part of the
    // format. CBB_finish closes the children still open.
    if (!CBB_init(&cbb, 64) || !CBB_add_asn1(&cbb, &seq, CBS_ASN1_SEQUENCE) || !CBB_add_asn1_uint64(&seq, 2) ||
        !CBB_add_asn1(&seq, &child, CBS_ASN1_ENUMERATED) || !CBB_add_u8(&child, 1) || !CBB_flush(&seq) ||
        !CBB_add_asn1_uint64(&seq, 2) || !CBB_add_asn1(&seq, &child, CBS_ASN1_ENUMERATED) ||
        !CBB_add_u8(&child, 1) || !CBB_add_asn1_octet_string(&seq, challenge.data(), challenge.size()) ||
        !CBB_add_asn1_octet_string(&seq, nullptr, 0) || !CBB_add_asn1(&seq, &child, CBS_ASN1_SEQUENCE) ||
        !CBB_flush(&seq) || !CBB_add_asn1(&seq, &child, CBS_ASN1_SEQUENCE) || !CBB_finish(&cbb, &der, &der_len)) {
        CBB_cleanup(&cbb);
        return nullptr;
    }
    // The argument 1 accepts only the dotted numeric form, so no registered name is looked up.
    oid = OBJ_txt2obj("1.3.6.1.4.1.11129.2.1.17", 1);
    os = ASN1_OCTET_STRING_new();
    // The extension copies both the identifier and the octet string, so the locals can be freed
    // below. The 0 marks it non-critical, so verifiers that do not know it may ignore it.
    if (oid != nullptr && os != nullptr && ASN1_OCTET_STRING_set(os, der, (int)der_len))
        ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, os);
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(os);
    OPENSSL_free(der);
    return ext;
}

// A missing tag reads as 0, so a key without a version entry looks older than any system with a
// nonzero version.
uint32_t hw_value(const Key &key, uint32_t tag)
{
    const Param *p = find_param(key.hw, tag);
    return p != nullptr ? (uint32_t)p->num : 0;
}

// Produces 4 + 32 + 32 = 68 bytes that are authenticated but not stored in full. Hashing the two
// values separately keeps their boundary: id "ab" with data "c" differs from id "a" with data
// "bc". An absent value and an empty one give the same hash.
void aad_of(const Binding &b, uint8_t aad[4 + 2 * SHA256_DIGEST_LENGTH])
{
    memcpy(aad, &kBlobMagic, 4);
    SHA256(b.app_id.data(), b.app_id.size(), aad + 4);
    SHA256(b.app_data.data(), b.app_data.size(), aad + 4 + SHA256_DIGEST_LENGTH);
}

}  // namespace

// The plaintext is algorithm, key size, material length, material and then both characteristic
// lists, and open_key reads it in exactly this order. The binding goes only into the authenticated
// data, so the caller has to present it again to open the blob.
keymaster_error_t seal_key(const Key &key, const Binding &binding, Bytes *blob)
{
    pthread_once(&g_master_once, init_master_key);
    Bytes plain;
    put_u32(&plain, key.algorithm);
    put_u32(&plain, key.key_size);
    put_u32(&plain, (uint32_t)key.material.size());
    plain.insert(plain.end(), key.material.begin(), key.material.end());
    const ParamList *sets[2] = {&key.hw, &key.sw};
    Bytes chars = serialize_sets(sets, 2);
    plain.insert(plain.end(), chars.begin(), chars.end());

    uint8_t aad[4 + 2 * SHA256_DIGEST_LENGTH];
    aad_of(binding, aad);
    blob->assign(4 + kNonceLen + plain.size() + kTagLen, 0);
    memcpy(blob->data(), &kBlobMagic, 4);
    // GCM loses its protection if a nonce repeats under one key, so each sealing draws a new one,
    // even for the same key.
    RAND_bytes(blob->data() + 4, kNonceLen);
    EVP_AEAD_CTX ctx;
    size_t out_len = 0;
    bool ok = EVP_AEAD_CTX_init(&ctx, EVP_aead_aes_256_gcm(), g_master_key, sizeof(g_master_key), kTagLen,
                                nullptr) &&
              EVP_AEAD_CTX_seal(&ctx, blob->data() + 4 + kNonceLen, &out_len, plain.size() + kTagLen,
                                blob->data() + 4, kNonceLen, plain.data(), plain.size(), aad, sizeof(aad));
    EVP_AEAD_CTX_cleanup(&ctx);
    wipe(&plain);
    return ok ? KM_ERROR_OK : KM_ERROR_UNKNOWN_ERROR;
}

// A wrong binding, a changed blob and a blob from another master key all give the same error. The
// contents of key count only when KM_ERROR_OK is returned, since some fields are set before the
// lists are parsed.
keymaster_error_t open_key(const uint8_t *blob, size_t len, const Binding &binding, Key *key)
{
    pthread_once(&g_master_once, init_master_key);
    // The minimum is 4 + 12 + 16 + 12 = 44 bytes, the last 12 being the three fixed words. It also
    // keeps the length subtractions below from wrapping.
    if (blob == nullptr || len < 4 + kNonceLen + kTagLen + 12 || get_u32(blob) != kBlobMagic)
        return KM_ERROR_INVALID_KEY_BLOB;
    uint8_t aad[4 + 2 * SHA256_DIGEST_LENGTH];
    aad_of(binding, aad);
    // Sized for ciphertext plus tag, 16 bytes more than the plaintext needs, and cut to the real
    // length after decryption.
    Bytes plain(len - 4 - kNonceLen);
    size_t plain_len = 0;
    EVP_AEAD_CTX ctx;
    bool ok = EVP_AEAD_CTX_init(&ctx, EVP_aead_aes_256_gcm(), g_master_key, sizeof(g_master_key), kTagLen,
                                nullptr) &&
              EVP_AEAD_CTX_open(&ctx, plain.data(), &plain_len, plain.size(), blob + 4, kNonceLen,
                                blob + 4 + kNonceLen, len - 4 - kNonceLen, aad, sizeof(aad));
    EVP_AEAD_CTX_cleanup(&ctx);
    if (!ok) {
        wipe(&plain);
        return KM_ERROR_INVALID_KEY_BLOB;
    }
    plain.resize(plain_len);
    keymaster_error_t err = KM_ERROR_INVALID_KEY_BLOB;
    if (plain_len >= 12) {
        uint32_t mlen = get_u32(plain.data() + 8);
        // Subtracting on this side avoids an overflow that 12 + mlen could cause. With 100 bytes
        // of plaintext, mlen may be at most 88.
        if (mlen <= plain_len - 12) {
            key->algorithm = get_u32(plain.data());
            key->key_size = get_u32(plain.data() + 4);
            key->material.assign(plain.begin() + 12, plain.begin() + 12 + mlen);
            if (parse_two_sets(plain.data() + 12 + mlen, plain_len - 12 - mlen, &key->hw, &key->sw))
                err = KM_ERROR_OK;
        }
    }
    wipe(&plain);
    return err;
}

// Either value being newer than the system wins over the other being older. A key at version 9,
// patch level 5 on a system at 10 and 4 is invalid, not upgradable.
keymaster_error_t check_key_version(const Key &key)
{
    uint32_t v = hw_value(key, KM_TAG_OS_VERSION), p = hw_value(key, KM_TAG_OS_PATCHLEVEL);
    if (v > state().os_version || p > state().os_patchlevel)
        return KM_ERROR_INVALID_KEY_BLOB;
    if (v < state().os_version || p < state().os_patchlevel)
        return KM_ERROR_KEY_REQUIRES_UPGRADE;
    return KM_ERROR_OK;
}

// Each branch validates the parameters, creates the material and only then builds the
// characteristics, which need the stored key size. On an error, key may be partly filled and must
// not be used.
keymaster_error_t generate_key(const ParamList &params, Key *key)
{
    const Param *alg = find_param(params, KM_TAG_ALGORITHM);
    if (alg == nullptr)
        return KM_ERROR_UNSUPPORTED_ALGORITHM;
    const Param *size = find_param(params, KM_TAG_KEY_SIZE);
    key->algorithm = (uint32_t)alg->num;
    switch (alg->num) {
    case KM_ALGORITHM_RSA: {
        uint64_t exp;
        if (size == nullptr || size->num < 256 || size->num > 4096 || size->num % 8 != 0)
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        keymaster_error_t err = rsa_exponent_of(params, &exp);
        if (err != KM_ERROR_OK)
            return err;
        RSA *rsa = RSA_new();
        BIGNUM *e = BN_new();
        // RSA_generate_key_ex copies the exponent, so e is freed here in every case.
        if (rsa == nullptr || e == nullptr || !BN_set_u64(e, exp) ||
            !RSA_generate_key_ex(rsa, (int)size->num, e, nullptr))
            err = KM_ERROR_UNKNOWN_ERROR;
        else
            err = store_rsa(rsa, key);
        BN_free(e);
        RSA_free(rsa);
        if (err == KM_ERROR_OK)
            build_characteristics(params, KM_ORIGIN_GENERATED, key, exp, -1);
        return err;
    }
    case KM_ALGORITHM_EC: {
        // Size or curve alone is enough, and if both are given they must agree. With neither, bits
        // stays 0 and the curve lookup below rejects it.
        uint32_t bits = size != nullptr ? (uint32_t)size->num : 0;
        if (const Param *curve = find_param(params, KM_TAG_EC_CURVE)) {
            uint32_t cbits = bits_for_curve_enum(curve->num);
            if (cbits == 0)
                return KM_ERROR_UNSUPPORTED_EC_CURVE;
            if (bits != 0 && bits != cbits)
                return KM_ERROR_INVALID_ARGUMENT;
            bits = cbits;
        }
        int nid = curve_nid_for_bits(bits);
        if (nid == NID_undef)
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        EC_KEY *ec = EC_KEY_new_by_curve_name(nid);
        keymaster_error_t err =
            (ec != nullptr && EC_KEY_generate_key(ec)) ? store_ec(ec, key) : KM_ERROR_UNKNOWN_ERROR;
        EC_KEY_free(ec);
        // The curve is derived from the final size, so it is recorded even when the caller gave
        // only a size.
        if (err == KM_ERROR_OK)
            build_characteristics(params, KM_ORIGIN_GENERATED, key, 0, curve_enum_for_bits(bits));
        return err;
    }
    case KM_ALGORITHM_AES:
    case KM_ALGORITHM_HMAC: {
        if (size == nullptr)
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        keymaster_error_t err = check_symmetric(params, (uint32_t)alg->num, (uint32_t)size->num);
        if (err != KM_ERROR_OK)
            return err;
        key->key_size = (uint32_t)size->num;
        // check_symmetric has ensured whole bytes, so 256 bits give exactly 32 bytes.
        key->material.assign(key->key_size / 8, 0);
        RAND_bytes(key->material.data(), key->material.size());
        build_characteristics(params, KM_ORIGIN_GENERATED, key, 0, -1);
        return KM_ERROR_OK;
    }
    default:
        return KM_ERROR_UNSUPPORTED_ALGORITHM;
    }
}

// Accepts 0 or 1 as the origin flag, recorded as generated or imported. The material format
// depends on the algorithm: the structured messages of import_rsa and import_ec, or the raw key
// bytes for AES and HMAC.
keymaster_error_t import_key(const ParamList &params, const uint8_t *material, size_t len, uint32_t origin_flag,
                             Key *key)
{
    const Param *alg = find_param(params, KM_TAG_ALGORITHM);
    if (alg == nullptr)
        return KM_ERROR_UNSUPPORTED_ALGORITHM;
    if (origin_flag > 1)
        return KM_ERROR_INVALID_ARGUMENT;
    uint32_t origin = origin_flag == 0 ? KM_ORIGIN_GENERATED : KM_ORIGIN_IMPORTED;
    key->algorithm = (uint32_t)alg->num;
    keymaster_error_t err;
    switch (alg->num) {
    case KM_ALGORITHM_RSA: {
        uint64_t exp = 0;
        // The recorded exponent is the one found in the key, not the one in the parameters.
        err = import_rsa(params, material, len, key, &exp);
        if (err == KM_ERROR_OK)
            build_characteristics(params, origin, key, exp, -1);
        return err;
    }
    case KM_ALGORITHM_EC:
        err = import_ec(params, material, len, key);
        if (err == KM_ERROR_OK)
            build_characteristics(params, origin, key, 0, curve_enum_for_bits(key->key_size));
        return err;
    case KM_ALGORITHM_AES:
    case KM_ALGORITHM_HMAC: {
        // 64 bytes is the largest key check_symmetric allows, and testing it first means the
        // narrowing and the multiplication by 8 below cannot lose bits.
        if (len > 64)
            return KM_ERROR_UNSUPPORTED_KEY_SIZE;
        if (const Param *p = find_param(params, KM_TAG_KEY_SIZE)) {
            // A stated size must match the material exactly: 16 bytes go only with 128.
            if (p->num != len * 8)
                return KM_ERROR_IMPORT_PARAMETER_MISMATCH;
        }
        err = check_symmetric(params, (uint32_t)alg->num, (uint32_t)len * 8);
        if (err != KM_ERROR_OK)
            return err;
        key->key_size = (uint32_t)len * 8;
        key->material.assign(material, material + len);
        build_characteristics(params, origin, key, 0, -1);
        return KM_ERROR_OK;
    }
    default:
        return KM_ERROR_UNSUPPORTED_ALGORITHM;
    }
}

// Rebuilds a library key from the stored DER. The caller frees the result. Symmetric keys and
// material that does not parse give null.
EVP_PKEY *key_to_pkey(const Key &key)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey == nullptr)
        return nullptr;
    CBS cbs;
    CBS_init(&cbs, key.material.data(), key.material.size());
    if (key.algorithm == KM_ALGORITHM_RSA) {
        RSA *rsa = RSA_parse_private_key(&cbs);
        // On success pkey owns rsa, so it is freed separately only when parsing or assignment
        // fails.
        if (rsa != nullptr && EVP_PKEY_assign_RSA(pkey, rsa))
            return pkey;
        RSA_free(rsa);
    } else if (key.algorithm == KM_ALGORITHM_EC) {
        // No group is passed, so the curve comes from the parameters that store_ec left in the
        // DER.
        EC_KEY *ec = EC_KEY_parse_private_key(&cbs, nullptr);
        if (ec != nullptr && EVP_PKEY_assign_EC_KEY(pkey, ec))
            return pkey;
        EC_KEY_free(ec);
    }
    EVP_PKEY_free(pkey);
    return nullptr;
}

// Writes algorithm, curve bits (0 for RSA), two lengths and then two big-endian numbers: modulus
// and exponent for RSA, x and y for EC.
keymaster_error_t export_public(const Key &key, Bytes *out)
{
    if (key.algorithm != KM_ALGORITHM_RSA && key.algorithm != KM_ALGORITHM_EC)
        return KM_ERROR_INCOMPATIBLE_ALGORITHM;
    EVP_PKEY *pkey = key_to_pkey(key);
    if (pkey == nullptr)
        return KM_ERROR_INVALID_KEY_BLOB;
    keymaster_error_t err = KM_ERROR_UNKNOWN_ERROR;
    Bytes a, b;
    uint32_t ec_bits = 0;
    if (key.algorithm == KM_ALGORITHM_RSA) {
        const RSA *rsa = EVP_PKEY_get0_RSA(pkey);
        a.resize(BN_num_bytes(RSA_get0_n(rsa)));
        b.resize(BN_num_bytes(RSA_get0_e(rsa)));
        BN_bn2bin(RSA_get0_n(rsa), a.data());
        BN_bn2bin(RSA_get0_e(rsa), b.data());
        err = KM_ERROR_OK;
    } else {
        const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(pkey);
        BIGNUM *x = BN_new(), *y = BN_new();
        if (x != nullptr && y != nullptr &&
            EC_POINT_get_affine_coordinates_GFp(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), x, y,
                                                nullptr)) {
            // Leading zero bytes are dropped, so a P-256 coordinate is sometimes shorter than 32
            // bytes. Readers must go by the lengths written below.
            a.resize(BN_num_bytes(x));
            b.resize(BN_num_bytes(y));
            BN_bn2bin(x, a.data());
            BN_bn2bin(y, b.data());
            ec_bits = key.key_size;
            err = KM_ERROR_OK;
        }
        BN_free(x);
        BN_free(y);
    }
    EVP_PKEY_free(pkey);
    if (err != KM_ERROR_OK)
        return err;
    // out is touched only once everything has succeeded, so a failure leaves it as it was.
    out->clear();
    put_u32(out, key.algorithm);
    put_u32(out, ec_bits);
    put_u32(out, (uint32_t)a.size());
    put_u32(out, (uint32_t)b.size());
    out->insert(out->end(), a.begin(), a.end());
    out->insert(out->end(), b.begin(), b.end());
    return KM_ERROR_OK;
}

// The result is a count of 2, then each certificate preceded by its length, the leaf first and the
// root that signed it second.
keymaster_error_t attest_key(const Key &key, const ParamList &params, Bytes *chain)
{
    const Param *challenge = find_param(params, KM_TAG_ATTESTATION_CHALLENGE);
    if (challenge == nullptr)
        return KM_ERROR_ATTESTATION_CHALLENGE_MISSING;
    if (challenge->bytes.size() > 128)
        return KM_ERROR_INVALID_INPUT_LENGTH;
    if (find_param(params, KM_TAG_ATTESTATION_APPLICATION_ID) == nullptr)
        return KM_ERROR_ATTESTATION_APPLICATION_ID_MISSING;
    if (key.algorithm != KM_ALGORITHM_RSA && key.algorithm != KM_ALGORITHM_EC)
        return KM_ERROR_INCOMPATIBLE_ALGORITHM;
    if (!ensure_attestation_root())
        return KM_ERROR_UNKNOWN_ERROR;
    EVP_PKEY *pkey = key_to_pkey(key);
    X509_EXTENSION *ext = key_description(challenge->bytes);
    Bytes leaf;
    // The tests run left to right, so make_cert never gets a null key or extension. Both free
    // calls below accept null.
    bool ok = pkey != nullptr && ext != nullptr && make_cert(pkey, "Android Keystore Key", 2, ext, false, &leaf);
    X509_EXTENSION_free(ext);
    EVP_PKEY_free(pkey);
    if (!ok)
        return KM_ERROR_UNKNOWN_ERROR;
    chain->clear();
    put_u32(chain, 2);
    put_u32(chain, (uint32_t)leaf.size());
    chain->insert(chain->end(), leaf.begin(), leaf.end());
    put_u32(chain, (uint32_t)g_attest_root.size());
    chain->insert(chain->end(), g_attest_root.begin(), g_attest_root.end());
    return KM_ERROR_OK;
}

// Changes only the key in memory; it has to go through seal_key again for the new values to reach
// a blob. A key newer than the system is refused, so an upgrade can never lower a version.
keymaster_error_t upgrade_key(Key *key)
{
    uint32_t v = hw_value(*key, KM_TAG_OS_VERSION), p = hw_value(*key, KM_TAG_OS_PATCHLEVEL);
    if (v > state().os_version || p > state().os_patchlevel)
        return KM_ERROR_INVALID_ARGUMENT;
    for (Param &param : key->hw) {
        if (param.tag == KM_TAG_OS_VERSION)
            param.num = state().os_version;
        if (param.tag == KM_TAG_OS_PATCHLEVEL)
            param.num = state().os_patchlevel;
    }
    return KM_ERROR_OK;
}

}  // namespace kmta
