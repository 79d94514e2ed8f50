// Operations of the keymaster application: begin, update, finish and abort of
// signing, verification, encryption and decryption.

#include <cstring>

#include <openssl/bn.h>
#include <openssl/cipher.h>
#include <openssl/digest.h>
#include <openssl/ec_key.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "km_ta_internal.h"

namespace kmta {

namespace {

// Caps the operations open at once: op_begin answers KM_ERROR_TOO_MANY_OPERATIONS when all 16
// slots are in use, until a finish, an abort, a failed update or a reset frees one.
const int kMaxOperations = 16;
// Total bytes an EC operation without a digest may collect over its updates. RSA operations that
// buffer use the modulus size as their limit instead.
const size_t kMaxBuffered = 4096;

// State of one operation between op_begin and its end. The begin_* helpers fill it so that process
// can tell from the non-null pointer where input goes: hmac, md_ctx or cipher stream it, and with
// none of them set it collects in buffer until finish. The struct has no destructor, so the
// OpenSSL objects are freed only by release, and a plain copy hands them over rather than
// duplicating them.
struct Operation {
    bool used = false;
    // Random and non-zero once the operation is live; zero marks a handle not yet drawn.
    uint64_t handle = 0;
    uint32_t algorithm = 0, purpose = 0, padding = 0, block_mode = 0;
    // Null means the input is used without hashing. For RSA and EC that also selects the buffered
    // path.
    const EVP_MD *md = nullptr;
    // Both in bytes, although the parameters give them in bits. mac_bytes is the tag length of GCM
    // or of an HMAC signature; min_mac_bytes is the shortest MAC that HMAC verification accepts.
    size_t mac_bytes = 0, min_mac_bytes = 0;
    EVP_PKEY *pkey = nullptr;
    EVP_MD_CTX *md_ctx = nullptr;
    EVP_CIPHER_CTX *cipher = nullptr;
    HMAC_CTX *hmac = nullptr;
    Bytes buffer;        // data of operations without a streaming digest
    // Stays 0 for streaming operations, which never reach the check against it.
    size_t buffer_limit = 0;
    Bytes tail;          // GCM decryption: the last bytes seen, which may be the tag
    // Set by the first non-empty input. From then on associated data is skipped, since GCM takes
    // it only ahead of the data.
    bool data_seen = false;
};

// The table shared by the op_* functions. A slot with used false holds no OpenSSL objects, so
// op_begin may overwrite it without releasing it first.
Operation g_ops[kMaxOperations];

// Works on a table slot as well as on the half-built local of op_begin: the OpenSSL free functions
// accept null, so it doesn't matter how far the setup got. The final assignment clears used and
// the pointers, which frees the slot and keeps a later release from freeing the same objects
// twice.
void release(Operation *op)
{
    EVP_PKEY_free(op->pkey);
    EVP_MD_CTX_free(op->md_ctx);
    EVP_CIPHER_CTX_free(op->cipher);
    HMAC_CTX_free(op->hmac);
    wipe(&op->buffer);
    wipe(&op->tail);
    *op = Operation();
}

// Checks used as well as the handle, so a released slot, whose handle is back to 0, does not match
// a request for handle 0.
Operation *find_op(uint64_t handle)
{
    for (Operation &op : g_ops) {
        if (op.used && op.handle == handle)
            return &op;
    }
    return nullptr;
}

// KM_DIGEST_NONE has no case and yields null like an unknown value. The RSA and EC setup read null
// as "no digest", while begin_hmac rejects it.
const EVP_MD *md_for(uint64_t d)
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

// Key length is in bytes. A length other than 16 or 24 selects the 256-bit cipher, which reads 32
// bytes of key, so the caller must pass material of one of these three sizes.
const EVP_CIPHER *aes_cipher(uint32_t mode, size_t key_len)
{
    switch (mode) {
    case KM_MODE_ECB: return key_len == 16 ? EVP_aes_128_ecb() : key_len == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case KM_MODE_CBC: return key_len == 16 ? EVP_aes_128_cbc() : key_len == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case KM_MODE_CTR: return key_len == 16 ? EVP_aes_128_ctr() : key_len == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    case KM_MODE_GCM: return key_len == 16 ? EVP_aes_128_gcm() : key_len == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
    default: return nullptr;
    }
}

// Reads an enumerated request parameter that the key must authorise.
keymaster_error_t authorised(const Key &key, const ParamList &params, uint32_t tag, bool required,
                             uint64_t fallback, keymaster_error_t missing, keymaster_error_t not_allowed,
                             uint64_t *value)
{
    const Param *p = find_param(params, tag);
    if (p == nullptr) {
        if (required)
            return missing;
        *value = fallback;
        return KM_ERROR_OK;
    }
    // A key may list several values for one tag; the requested one has to be among those in its hw
    // list.
    if (!has_value(key.hw, tag, p->num))
        return not_allowed;
    *value = p->num;
    return KM_ERROR_OK;
}

// Prepares the streaming path for RSA and EC: hash and signature run in one context, so process
// can feed data of unlimited length and finish only has to close it. On failure md_ctx stays in
// the operation and is freed by the release in op_begin.
keymaster_error_t setup_digest_ctx(Operation *op, bool sign)
{
    op->md_ctx = EVP_MD_CTX_new();
    if (op->md_ctx == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // Owned by md_ctx and freed with it, so it must not be freed here.
    EVP_PKEY_CTX *pctx = nullptr;
    int ok = sign ? EVP_DigestSignInit(op->md_ctx, &pctx, op->md, nullptr, op->pkey)
                  : EVP_DigestVerifyInit(op->md_ctx, &pctx, op->md, nullptr, op->pkey);
    if (!ok)
        return KM_ERROR_UNKNOWN_ERROR;
    if (op->algorithm == KM_ALGORITHM_RSA) {
        bool pss = op->padding == KM_PAD_RSA_PSS;
        if (!EVP_PKEY_CTX_set_rsa_padding(pctx, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING))
            return KM_ERROR_UNKNOWN_ERROR;
        // A salt length of -1 makes the salt as long as the digest, for example 32 bytes with
        // SHA-256. Signer and verifier have to agree on this.
        if (pss && !EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, -1))
            return KM_ERROR_UNKNOWN_ERROR;
    }
    return KM_ERROR_OK;
}

// Settles padding and digest, then picks one of two paths: signing or verifying with a digest and
// padding streams through md_ctx, and the remaining accepted combinations buffer their input for
// finish_rsa.
keymaster_error_t begin_rsa(const Key &key, const ParamList &params, Operation *op)
{
    uint64_t padding, digest;
    keymaster_error_t err = authorised(key, params, KM_TAG_PADDING, true, 0, KM_ERROR_UNSUPPORTED_PADDING_MODE,
                                       KM_ERROR_INCOMPATIBLE_PADDING_MODE, &padding);
    if (err == KM_ERROR_OK)
        err = authorised(key, params, KM_TAG_DIGEST, false, KM_DIGEST_NONE, KM_ERROR_UNSUPPORTED_DIGEST,
                         KM_ERROR_INCOMPATIBLE_DIGEST, &digest);
    if (err != KM_ERROR_OK)
        return err;
    op->padding = (uint32_t)padding;
    op->md = md_for(digest);
    bool signing = op->purpose == KM_PURPOSE_SIGN || op->purpose == KM_PURPOSE_VERIFY;
    if (signing) {
        if (padding != KM_PAD_NONE && padding != KM_PAD_RSA_PKCS1_1_5_SIGN && padding != KM_PAD_RSA_PSS)
            return KM_ERROR_UNSUPPORTED_PADDING_MODE;
        // PSS is built around a hash, so it can't run on undigested data.
        if (padding == KM_PAD_RSA_PSS && op->md == nullptr)
            return KM_ERROR_INCOMPATIBLE_DIGEST;
        if (op->md != nullptr && padding != KM_PAD_NONE)
            return setup_digest_ctx(op, op->purpose == KM_PURPOSE_SIGN);
        // Only unpadded requests with a digest get this far, and they are refused: without padding
        // there is no encoding that would carry the hash.
        if (op->md != nullptr)
            return KM_ERROR_INCOMPATIBLE_DIGEST;
    } else {
        if (padding != KM_PAD_NONE && padding != KM_PAD_RSA_OAEP && padding != KM_PAD_RSA_PKCS1_1_5_ENCRYPT)
            return KM_ERROR_UNSUPPORTED_PADDING_MODE;
        if (padding == KM_PAD_RSA_OAEP && op->md == nullptr)
            return KM_ERROR_INCOMPATIBLE_DIGEST;
    }
    // Holds the input to the modulus size k. finish_rsa relies on this when it computes k -
    // data.size() for the zero fill, which would wrap around for longer data.
    op->buffer_limit = RSA_size(EVP_PKEY_get0_RSA(op->pkey));
    return KM_ERROR_OK;
}

keymaster_error_t begin_ec(const Key &key, const ParamList &params, Operation *op)
{
    if (op->purpose != KM_PURPOSE_SIGN && op->purpose != KM_PURPOSE_VERIFY)
        return KM_ERROR_UNSUPPORTED_PURPOSE;
    uint64_t digest;
    keymaster_error_t err = authorised(key, params, KM_TAG_DIGEST, true, 0, KM_ERROR_UNSUPPORTED_DIGEST,
                                       KM_ERROR_INCOMPATIBLE_DIGEST, &digest);
    if (err != KM_ERROR_OK)
        return err;
    // With no digest the collected input is itself taken as the hash to sign, so it is buffered
    // rather than streamed.
    op->md = md_for(digest);
    if (op->md != nullptr)
        return setup_digest_ctx(op, op->purpose == KM_PURPOSE_SIGN);
    op->buffer_limit = kMaxBuffered;
    return KM_ERROR_OK;
}

// Checks mode, padding, tag length and nonce before it creates the cipher context. When it picks
// the IV itself, it returns it in out_params, because the caller needs it to decrypt later.
keymaster_error_t begin_aes(const Key &key, const ParamList &params, Operation *op, ParamList *out_params)
{
    if (op->purpose != KM_PURPOSE_ENCRYPT && op->purpose != KM_PURPOSE_DECRYPT)
        return KM_ERROR_UNSUPPORTED_PURPOSE;
    uint64_t mode, padding;
    keymaster_error_t err = authorised(key, params, KM_TAG_BLOCK_MODE, true, 0, KM_ERROR_UNSUPPORTED_BLOCK_MODE,
                                       KM_ERROR_INCOMPATIBLE_BLOCK_MODE, &mode);
    if (err == KM_ERROR_OK)
        err = authorised(key, params, KM_TAG_PADDING, false, KM_PAD_NONE, KM_ERROR_UNSUPPORTED_PADDING_MODE,
                         KM_ERROR_INCOMPATIBLE_PADDING_MODE, &padding);
    if (err != KM_ERROR_OK)
        return err;
    const EVP_CIPHER *cipher = aes_cipher((uint32_t)mode, key.material.size());
    if (cipher == nullptr)
        return KM_ERROR_UNSUPPORTED_BLOCK_MODE;
    bool block = mode == KM_MODE_ECB || mode == KM_MODE_CBC;
    // Padding applies only to ECB and CBC; CTR and GCM handle data of any length and accept only
    // KM_PAD_NONE.
    if (padding != KM_PAD_NONE && !(block && padding == KM_PAD_PKCS7))
        return KM_ERROR_INCOMPATIBLE_PADDING_MODE;
    op->block_mode = (uint32_t)mode;
    op->padding = (uint32_t)padding;

    if (mode == KM_MODE_GCM) {
        const Param *mac = find_param(params, KM_TAG_MAC_LENGTH);
        const Param *min_mac = find_param(key.hw, KM_TAG_MIN_MAC_LENGTH);
        if (mac == nullptr)
            return KM_ERROR_MISSING_MAC_LENGTH;
        // The length is in bits and must make whole bytes: 104 passes and gives 13 bytes, 100 is
        // refused because 100 % 8 is 4.
        if (mac->num < 96 || mac->num > 128 || mac->num % 8 != 0)
            return KM_ERROR_UNSUPPORTED_MAC_LENGTH;
        if (min_mac != nullptr && mac->num < min_mac->num)
            return KM_ERROR_INVALID_MAC_LENGTH;
        op->mac_bytes = (size_t)(mac->num / 8);
    }

    Bytes iv;
    // 12 bytes for GCM, one AES block for CBC and CTR. ECB has no IV, so a nonce sent with it is
    // ignored.
    size_t iv_len = mode == KM_MODE_GCM ? 12 : mode == KM_MODE_ECB ? 0 : 16;
    const Param *nonce = find_param(params, KM_TAG_NONCE);
    if (iv_len != 0) {
        if (nonce != nullptr) {
            // Encrypting with a nonce of the caller's choice needs KM_TAG_CALLER_NONCE on the key,
            // since a repeated nonce under one key breaks GCM and CTR. Decryption has to take the
            // caller's nonce in these modes, so it is exempt.
            if (op->purpose == KM_PURPOSE_ENCRYPT && find_param(key.hw, KM_TAG_CALLER_NONCE) == nullptr)
                return KM_ERROR_CALLER_NONCE_PROHIBITED;
            if (nonce->bytes.size() != iv_len)
                return KM_ERROR_INVALID_NONCE;
            iv = nonce->bytes;
        } else if (op->purpose == KM_PURPOSE_DECRYPT) {
            return KM_ERROR_MISSING_NONCE;
        } else {
            iv.assign(iv_len, 0);
            RAND_bytes(iv.data(), iv.size());
            out_params->push_back(make_bytes(KM_TAG_NONCE, iv.data(), iv.size()));
        }
    }

    int enc = op->purpose == KM_PURPOSE_ENCRYPT ? 1 : 0;
    op->cipher = EVP_CIPHER_CTX_new();
    if (op->cipher == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // Initialised in two steps: the first call fixes the cipher so that the GCM IV length can be
    // set, and only then does the second supply key and IV. Passing them all at once would read
    // the IV before its length was set.
    if (!EVP_CipherInit_ex(op->cipher, cipher, nullptr, nullptr, nullptr, enc) ||
        (mode == KM_MODE_GCM && !EVP_CIPHER_CTX_ctrl(op->cipher, EVP_CTRL_GCM_SET_IVLEN, (int)iv_len, nullptr)) ||
        !EVP_CipherInit_ex(op->cipher, nullptr, nullptr, key.material.data(), iv.empty() ? nullptr : iv.data(),
                           enc) ||
        !EVP_CIPHER_CTX_set_padding(op->cipher, padding == KM_PAD_PKCS7 ? 1 : 0))
        return KM_ERROR_UNKNOWN_ERROR;
    return KM_ERROR_OK;
}

// Takes the digest from the key and not from the request, so params carry only the MAC length, and
// that only for signing. For verification the length comes from the signature given to
// finish_hmac.
keymaster_error_t begin_hmac(const Key &key, const ParamList &params, Operation *op)
{
    if (op->purpose != KM_PURPOSE_SIGN && op->purpose != KM_PURPOSE_VERIFY)
        return KM_ERROR_UNSUPPORTED_PURPOSE;
    const Param *digest = find_param(key.hw, KM_TAG_DIGEST);
    op->md = digest != nullptr ? md_for(digest->num) : nullptr;
    if (op->md == nullptr)
        return KM_ERROR_UNSUPPORTED_DIGEST;
    const Param *min_mac = find_param(key.hw, KM_TAG_MIN_MAC_LENGTH);
    // A key without a minimum demands the full digest length, so truncated MACs need an explicit
    // KM_TAG_MIN_MAC_LENGTH.
    op->min_mac_bytes = min_mac != nullptr ? (size_t)(min_mac->num / 8) : EVP_MD_size(op->md);
    if (op->purpose == KM_PURPOSE_SIGN) {
        const Param *mac = find_param(params, KM_TAG_MAC_LENGTH);
        if (mac == nullptr)
            return KM_ERROR_MISSING_MAC_LENGTH;
        // In bits, from 8 up to the digest size: with SHA-256 (32 bytes) 256 is the maximum, and
        // 128 yields a 16-byte MAC.
        if (mac->num % 8 != 0 || mac->num == 0 || mac->num > EVP_MD_size(op->md) * 8)
            return KM_ERROR_UNSUPPORTED_MAC_LENGTH;
        if (mac->num / 8 < op->min_mac_bytes)
            return KM_ERROR_INVALID_MAC_LENGTH;
        op->mac_bytes = (size_t)(mac->num / 8);
    }
    op->hmac = HMAC_CTX_new();
    if (op->hmac == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    if (!HMAC_Init_ex(op->hmac, key.material.data(), key.material.size(), op->md, nullptr))
        return KM_ERROR_UNKNOWN_ERROR;
    return KM_ERROR_OK;
}

// Appends to out, so output already there is kept.
keymaster_error_t cipher_update(Operation *op, const uint8_t *in, size_t len, Bytes *out)
{
    if (len == 0)
        return KM_ERROR_OK;
    size_t start = out->size();
    // A block cipher may first emit bytes held from earlier calls, so the output can exceed len by
    // less than a block. In CBC with 5 bytes pending, 27 more give 32 bytes of output. The spare
    // 16 cover this, and the resize below cuts back to what was written.
    out->resize(start + len + 16);
    int n = 0;
    if (!EVP_CipherUpdate(op->cipher, out->data() + start, &n, in, (int)len))
        return KM_ERROR_UNKNOWN_ERROR;
    out->resize(start + (size_t)n);
    return KM_ERROR_OK;
}

// Common input path of op_update and op_finish. Associated data is handled before the input
// because GCM must authenticate it first. Only the AES path writes to out; the others absorb the
// data until finish.
keymaster_error_t process(Operation *op, const ParamList &params, const uint8_t *in, size_t len, Bytes *out)
{
    for (const Param &p : params) {
        if (p.tag != KM_TAG_ASSOCIATED_DATA)
            continue;
        // block_mode is 0 unless begin_aes set it, so associated data is refused for RSA, EC and
        // HMAC too.
        if (op->block_mode != KM_MODE_GCM)
            return KM_ERROR_INVALID_TAG;
        // The client sends an update's parameters again with every chunk of its
        // input: associated data after the first data is that resend.
        if (op->data_seen)
            continue;
        int n = 0;
        // A null output pointer tells EVP that these bytes are associated data and not ciphertext
        // or plaintext.
        if (!p.bytes.empty() && !EVP_CipherUpdate(op->cipher, nullptr, &n, p.bytes.data(), (int)p.bytes.size()))
            return KM_ERROR_UNKNOWN_ERROR;
    }
    // Returns before data_seen is set, so calls that carry only associated data can follow one
    // another.
    if (len == 0)
        return KM_ERROR_OK;
    op->data_seen = true;
    if (op->hmac != nullptr)
        return HMAC_Update(op->hmac, in, len) ? KM_ERROR_OK : KM_ERROR_UNKNOWN_ERROR;
    if (op->md_ctx != nullptr) {
        int ok = op->purpose == KM_PURPOSE_SIGN ? EVP_DigestSignUpdate(op->md_ctx, in, len)
                                                : EVP_DigestVerifyUpdate(op->md_ctx, in, len);
        return ok ? KM_ERROR_OK : KM_ERROR_UNKNOWN_ERROR;
    }
    if (op->cipher != nullptr) {
        if (op->block_mode == KM_MODE_GCM && op->purpose == KM_PURPOSE_DECRYPT) {
            // Hold the last mac_bytes back: they may be the tag.
            Bytes all = op->tail;
            all.insert(all.end(), in, in + len);
            // With a 16-byte tag and chunks of 10 and 20 bytes, the first chunk is kept whole and
            // nothing is decrypted; the second makes 30 bytes, of which 14 are decrypted and 16
            // become the new tail.
            size_t keep = all.size() < op->mac_bytes ? all.size() : op->mac_bytes;
            keymaster_error_t err = cipher_update(op, all.data(), all.size() - keep, out);
            op->tail.assign(all.end() - (long)keep, all.end());
            wipe(&all);
            return err;
        }
        return cipher_update(op, in, len, out);
    }
    // The limit applies to the sum of all updates: with 4096 and 4000 bytes collected, 96 more fit
    // and 97 are refused.
    if (op->buffer.size() + len > op->buffer_limit)
        return KM_ERROR_INVALID_INPUT_LENGTH;
    op->buffer.insert(op->buffer.end(), in, in + len);
    return KM_ERROR_OK;
}

// Three ways to end: close the streaming digest, sign or verify the buffered data raw, or encrypt
// or decrypt it. out is empty on entry, because process writes nothing for RSA, so it can be sized
// from zero.
keymaster_error_t finish_rsa(Operation *op, const uint8_t *sig, size_t sig_len, Bytes *out)
{
    RSA *rsa = EVP_PKEY_get0_RSA(op->pkey);
    size_t k = RSA_size(rsa);
    if (op->purpose == KM_PURPOSE_SIGN || op->purpose == KM_PURPOSE_VERIFY) {
        if (op->md_ctx != nullptr) {
            if (op->purpose == KM_PURPOSE_VERIFY)
                return EVP_DigestVerifyFinal(op->md_ctx, sig, sig_len) ? KM_ERROR_OK : KM_ERROR_VERIFICATION_FAILED;
            // The call with a null buffer only reports the maximum size; the second call signs and
            // sets n to the real length, to which out is then cut.
            size_t n = 0;
            if (!EVP_DigestSignFinal(op->md_ctx, nullptr, &n))
                return KM_ERROR_UNKNOWN_ERROR;
            out->resize(n);
            if (!EVP_DigestSignFinal(op->md_ctx, out->data(), &n))
                return KM_ERROR_UNKNOWN_ERROR;
            out->resize(n);
            return KM_ERROR_OK;
        }
        // No digest: the data is signed as it is.
        int pad = op->padding == KM_PAD_NONE ? RSA_NO_PADDING : RSA_PKCS1_PADDING;
        Bytes data = op->buffer;
        // Unpadded RSA needs exactly k bytes. Zeros in front leave the big-endian number
        // unchanged: 3 bytes with a 2048-bit key (k = 256) get 253 zeros.
        if (pad == RSA_NO_PADDING)
            data.insert(data.begin(), k - data.size(), 0);
        else if (data.size() + 11 > k)
            return KM_ERROR_INVALID_INPUT_LENGTH;
        if (op->purpose == KM_PURPOSE_SIGN) {
            out->resize(k);
            size_t n = 0;
            if (!RSA_sign_raw(rsa, &n, out->data(), k, data.data(), data.size(), pad))
                return KM_ERROR_INVALID_ARGUMENT;
            out->resize(n);
            return KM_ERROR_OK;
        }
        // Verification recovers the signed block with the public key and compares it with the
        // expected data. The lengths are compared first, as the memcmp reads n bytes from both.
        Bytes rec(k);
        size_t n = 0;
        if (!RSA_verify_raw(rsa, &n, rec.data(), k, sig, sig_len, pad) || n != data.size() ||
            CRYPTO_memcmp(rec.data(), data.data(), n) != 0)
            return KM_ERROR_VERIFICATION_FAILED;
        return KM_ERROR_OK;
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(op->pkey, nullptr);
    if (pctx == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // From here on there is no early return, so data is wiped and pctx freed on success and
    // failure alike.
    keymaster_error_t err = KM_ERROR_UNKNOWN_ERROR;
    bool encrypt = op->purpose == KM_PURPOSE_ENCRYPT;
    int pad = op->padding == KM_PAD_RSA_OAEP ? RSA_PKCS1_OAEP_PADDING
              : op->padding == KM_PAD_RSA_PKCS1_1_5_ENCRYPT ? RSA_PKCS1_PADDING : RSA_NO_PADDING;
    Bytes data = op->buffer;
    if (pad == RSA_NO_PADDING)
        data.insert(data.begin(), k - data.size(), 0);
    // Passes the capacity of out in and gets the real length back, which is shorter than k when
    // decryption strips padding.
    size_t n = k;
    out->resize(k);
    // The init call must come first, because the padding and digest settings apply to an operation
    // already chosen. For OAEP the same digest serves the label hash and MGF1.
    if ((encrypt ? EVP_PKEY_encrypt_init(pctx) : EVP_PKEY_decrypt_init(pctx)) &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, pad) &&
        (pad != RSA_PKCS1_OAEP_PADDING ||
         (EVP_PKEY_CTX_set_rsa_oaep_md(pctx, op->md) && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, op->md)))) {
        int ok = encrypt ? EVP_PKEY_encrypt(pctx, out->data(), &n, data.data(), data.size())
                         : EVP_PKEY_decrypt(pctx, out->data(), &n, data.data(), data.size());
        err = ok ? KM_ERROR_OK : KM_ERROR_INVALID_ARGUMENT;
    }
    out->resize(err == KM_ERROR_OK ? n : 0);
    wipe(&data);
    EVP_PKEY_CTX_free(pctx);
    return err;
}

// Ends a streamed signature through md_ctx, or else passes the collected buffer to ECDSA as the
// hash. As in finish_rsa, out starts empty.
keymaster_error_t finish_ec(Operation *op, const uint8_t *sig, size_t sig_len, Bytes *out)
{
    if (op->md_ctx != nullptr) {
        if (op->purpose == KM_PURPOSE_VERIFY)
            return EVP_DigestVerifyFinal(op->md_ctx, sig, sig_len) ? KM_ERROR_OK : KM_ERROR_VERIFICATION_FAILED;
        size_t n = 0;
        if (!EVP_DigestSignFinal(op->md_ctx, nullptr, &n))
            return KM_ERROR_UNKNOWN_ERROR;
        out->resize(n);
        if (!EVP_DigestSignFinal(op->md_ctx, out->data(), &n))
            return KM_ERROR_UNKNOWN_ERROR;
        out->resize(n);
        return KM_ERROR_OK;
    }
    const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(op->pkey);
    if (op->purpose == KM_PURPOSE_VERIFY)
        return ECDSA_verify(0, op->buffer.data(), op->buffer.size(), sig, sig_len, ec) == 1
                   ? KM_ERROR_OK
                   : KM_ERROR_VERIFICATION_FAILED;
    // ECDSA_size is the upper bound of the DER encoding. Its integers vary in length, so the
    // signature is often shorter and out is cut to the n that ECDSA_sign reports.
    unsigned n = ECDSA_size(ec);
    out->resize(n);
    if (!ECDSA_sign(0, op->buffer.data(), op->buffer.size(), out->data(), &n, ec))
        return KM_ERROR_UNKNOWN_ERROR;
    out->resize(n);
    return KM_ERROR_OK;
}

// Appends to out, which may already hold what process produced from the last input in the same
// op_finish call. On an error the oversized out is left as it is, and op_finish wipes it.
keymaster_error_t finish_aes(Operation *op, Bytes *out)
{
    size_t start = out->size();
    out->resize(start + 32);
    int n = 0;
    if (op->block_mode == KM_MODE_GCM && op->purpose == KM_PURPOSE_DECRYPT) {
        // A shorter tail means that the whole input had fewer bytes than the tag alone.
        if (op->tail.size() != op->mac_bytes)
            return KM_ERROR_INVALID_INPUT_LENGTH;
        // The expected tag has to be set before the final call, which is where it is compared.
        if (!EVP_CIPHER_CTX_ctrl(op->cipher, EVP_CTRL_GCM_SET_TAG, (int)op->mac_bytes, op->tail.data()))
            return KM_ERROR_UNKNOWN_ERROR;
        if (!EVP_CipherFinal_ex(op->cipher, out->data() + start, &n))
            return KM_ERROR_VERIFICATION_FAILED;
        out->resize(start + (size_t)n);
        return KM_ERROR_OK;
    }
    // Without padding the final call fails on an incomplete block: 20 bytes in CBC leave 4 over,
    // reported as a bad input length. When decrypting with PKCS7 the failure is reported as
    // KM_ERROR_INVALID_ARGUMENT.
    if (!EVP_CipherFinal_ex(op->cipher, out->data() + start, &n))
        return op->padding == KM_PAD_NONE || op->purpose == KM_PURPOSE_ENCRYPT ? KM_ERROR_INVALID_INPUT_LENGTH
                                                                               : KM_ERROR_INVALID_ARGUMENT;
    out->resize(start + (size_t)n);
    // Only encryption gets here in GCM. The tag goes directly behind the ciphertext, the layout
    // from which process takes the tail when decrypting.
    if (op->block_mode == KM_MODE_GCM) {
        size_t at = out->size();
        out->resize(at + op->mac_bytes);
        if (!EVP_CIPHER_CTX_ctrl(op->cipher, EVP_CTRL_GCM_GET_TAG, (int)op->mac_bytes, out->data() + at))
            return KM_ERROR_UNKNOWN_ERROR;
    }
    return KM_ERROR_OK;
}

keymaster_error_t finish_hmac(Operation *op, const uint8_t *sig, size_t sig_len, Bytes *out)
{
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!HMAC_Final(op->hmac, mac, &n))
        return KM_ERROR_UNKNOWN_ERROR;
    if (op->purpose == KM_PURPOSE_SIGN) {
        // Signing truncates the MAC to the requested length by keeping its first bytes. begin_hmac
        // has made sure that mac_bytes doesn't exceed the digest size.
        out->assign(mac, mac + op->mac_bytes);
        return KM_ERROR_OK;
    }
    // The upper bound keeps the comparison within the n bytes computed; the lower one stops a very
    // short prefix from passing as a valid MAC.
    if (sig_len < op->min_mac_bytes || sig_len > n)
        return KM_ERROR_INVALID_MAC_LENGTH;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing doesn't show
    // how much of a guess was right.
    return CRYPTO_memcmp(mac, sig, sig_len) == 0 ? KM_ERROR_OK : KM_ERROR_VERIFICATION_FAILED;
}

}  // namespace

// Builds the operation in a local and copies it to the table only when setup has succeeded, so a
// failed begin leaves the slot free. handle is written only on success.
keymaster_error_t op_begin(const Key &key, uint32_t purpose, const ParamList &params, uint64_t *handle,
                           ParamList *out_params)
{
    // Relies on KM_PURPOSE_VERIFY being the highest of the purposes handled here.
    if (purpose > KM_PURPOSE_VERIFY)
        return KM_ERROR_UNSUPPORTED_PURPOSE;
    if (!has_value(key.hw, KM_TAG_PURPOSE, purpose))
        return KM_ERROR_INCOMPATIBLE_PURPOSE;
    Operation *slot = nullptr;
    // The slot is looked up before the key is parsed, so a full table fails before anything has
    // been allocated.
    for (Operation &op : g_ops) {
        if (!op.used) {
            slot = &op;
            break;
        }
    }
    if (slot == nullptr)
        return KM_ERROR_TOO_MANY_OPERATIONS;

    Operation op;
    op.algorithm = key.algorithm;
    op.purpose = purpose;
    keymaster_error_t err;
    switch (key.algorithm) {
    case KM_ALGORITHM_RSA:
    case KM_ALGORITHM_EC:
        op.pkey = key_to_pkey(key);
        if (op.pkey == nullptr) {
            err = KM_ERROR_INVALID_KEY_BLOB;
            break;
        }
        err = key.algorithm == KM_ALGORITHM_RSA ? begin_rsa(key, params, &op) : begin_ec(key, params, &op);
        break;
    case KM_ALGORITHM_AES:
        err = begin_aes(key, params, &op, out_params);
        break;
    case KM_ALGORITHM_HMAC:
        err = begin_hmac(key, params, &op);
        break;
    default:
        err = KM_ERROR_UNSUPPORTED_ALGORITHM;
        break;
    }
    if (err != KM_ERROR_OK) {
        release(&op);
        return err;
    }
    do {
        // Draws again if the value is 0 or belongs to a live operation, so a handle identifies one
        // slot at most.
        RAND_bytes(reinterpret_cast<uint8_t *>(&op.handle), sizeof(op.handle));
    } while (op.handle == 0 || find_op(op.handle) != nullptr);
    // Set before the copy, so the slot is live at once. The copy passes the OpenSSL objects to the
    // table; the local must not be released after it.
    op.used = true;
    *slot = op;
    *handle = op.handle;
    return KM_ERROR_OK;
}

// An error ends the operation: the slot is released and the handle is no longer valid, so the
// caller can't retry the update and has to begin again.
keymaster_error_t op_update(uint64_t handle, const ParamList &params, const uint8_t *in, size_t in_len,
                            size_t room, Bytes *out)
{
    Operation *op = find_op(handle);
    if (op == nullptr)
        return KM_ERROR_INVALID_OPERATION_HANDLE;
    out->clear();
    keymaster_error_t err = process(op, params, in, in_len, out);
    // The size is known only after processing, when the cipher state has already moved on. The
    // output could not be produced a second time, so too little room is fatal too.
    if (err == KM_ERROR_OK && out->size() > room)
        err = KM_ERROR_INSUFFICIENT_BUFFER_SPACE;
    if (err != KM_ERROR_OK) {
        wipe(out);
        release(op);
    }
    return err;
}

// Runs the last input through process, then lets the finisher of the algorithm add its result. For
// verification, the error code is the answer.
keymaster_error_t op_finish(uint64_t handle, const ParamList &params, const uint8_t *in, size_t in_len,
                            const uint8_t *sig, size_t sig_len, size_t room, Bytes *out)
{
    Operation *op = find_op(handle);
    if (op == nullptr)
        return KM_ERROR_INVALID_OPERATION_HANDLE;
    out->clear();
    keymaster_error_t err = process(op, params, in, in_len, out);
    if (err == KM_ERROR_OK) {
        switch (op->algorithm) {
        case KM_ALGORITHM_RSA: err = finish_rsa(op, sig, sig_len, out); break;
        case KM_ALGORITHM_EC: err = finish_ec(op, sig, sig_len, out); break;
        case KM_ALGORITHM_AES: err = finish_aes(op, out); break;
        // Only HMAC is left here, since op_begin admits no algorithm beyond these four.
        default: err = finish_hmac(op, sig, sig_len, out); break;
        }
    }
    // room must hold the output of process and of the finisher together, for example the last
    // ciphertext plus the GCM tag.
    if (err == KM_ERROR_OK && out->size() > room)
        err = KM_ERROR_INSUFFICIENT_BUFFER_SPACE;
    if (err != KM_ERROR_OK)
        wipe(out);
    // Runs on success and failure alike, so a known handle can be finished only once.
    release(op);
    return err;
}

// Drops the operation without producing output. A handle already ended by finish or by a failed
// update gives KM_ERROR_INVALID_OPERATION_HANDLE.
keymaster_error_t op_abort(uint64_t handle)
{
    Operation *op = find_op(handle);
    if (op == nullptr)
        return KM_ERROR_INVALID_OPERATION_HANDLE;
    release(op);
    return KM_ERROR_OK;
}

// Ends all live operations at once; their handles stop matching in find_op.
void op_reset_all()
{
    for (Operation &op : g_ops) {
        if (op.used)
            release(&op);
    }
}

// Counts by scanning the table, so there is no separate counter to keep in step with op_begin and
// release.
unsigned op_live_count()
{
    unsigned n = 0;
    for (const Operation &op : g_ops)
        n += op.used ? 1 : 0;
    return n;
}

}  // namespace kmta
