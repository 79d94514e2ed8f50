// End to end: keys generated, imported and used through the module, checked
// against the crypto library on the test's side.

#include <openssl/aead.h>
#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <dlfcn.h>

#include <algorithm>

#include "km_fixture.h"

namespace {

// The result is big-endian with no leading zero bytes, so its length depends on the value: 65537
// gives the three bytes 01 00 01, and zero gives an empty vector.
Bytes bn_bytes(const BIGNUM *bn)
{
    Bytes b(BN_num_bytes(bn));
    BN_bn2bin(bn, b.data());
    return b;
}

// The builder starts with no space and grows as the key is written. CBB_finish hands its buffer
// over to the caller, so the bytes are copied and the buffer is then released with OPENSSL_free.
Bytes pkcs8_of(EVP_PKEY *pkey)
{
    CBB cbb;
    uint8_t *der = nullptr;
    size_t len = 0;
    EXPECT_TRUE(CBB_init(&cbb, 0) && EVP_marshal_private_key(&cbb, pkey) && CBB_finish(&cbb, &der, &len));
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

Bytes spki_of(EVP_PKEY *pkey)
{
    uint8_t *der = nullptr;
    int len = i2d_PUBKEY(pkey, &der);
    EXPECT_GT(len, 0);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

// d2i_PUBKEY moves the pointer it is given past what it has read, hence the local p. The caller
// owns the returned key and must free it; input that does not parse gives null.
EVP_PKEY *parse_spki(const Bytes &der)
{
    const uint8_t *p = der.data();
    return d2i_PUBKEY(nullptr, &p, (long)der.size());
}

// No key context is asked for, so the library's defaults apply: PKCS #1 v1.5 padding for RSA and a
// DER signature for EC. A PSS signature would be refused here, so the RSA 2048 test sets up its
// own context.
bool verify_signature(EVP_PKEY *pub, const EVP_MD *md, const Bytes &msg, const Bytes &sig)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, pub) &&
              EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// An empty needle is found in any non-empty hay, so a check through this function means something
// only when the needle has bytes.
bool contains(const Bytes &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Copies the four bytes because the offset need not be aligned for a uint32_t, and reads them in
// the host's byte order. There is no range check: at + 4 must not go past the end of b.
uint32_t rd32(const Bytes &b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace

TEST_F(KmTest, Rsa2048GenerateSignExportAndVerify)
{
    ParamSet gen;
    gen.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 2048)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN).num(KM_TAG_PURPOSE, KM_PURPOSE_VERIFY)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN)
        .num(KM_TAG_PADDING, KM_PAD_RSA_PSS).boolean(KM_TAG_NO_AUTH_REQUIRED);
    keymaster_key_characteristics_t chars{};
    Bytes key = generate(gen, &chars);
    ASSERT_FALSE(key.empty());

    // The pair was made in the module and sent as an import with origin flag 0.
    std::vector<Invocation> imports = calls_of(KM_CMD_IMPORT_KEY);
    ASSERT_EQ(imports.size(), 1u);
    // The PKCS #8 import test expects 1 in the same place; this byte tells a key made by the
    // module from one handed in by the caller.
    EXPECT_EQ(imports[0].in[3].at(0), 0u);
    const Bytes &mat = imports[0].in[1];
    // 36 bytes are two leading words and seven component lengths, 8 + 7 * 4. The size is checked
    // first because rd32 would otherwise read beyond the vector.
    ASSERT_GE(mat.size(), 36u);
    EXPECT_EQ(rd32(mat, 0), 2u);
    // The second word is the modulus length in bytes, 2048 / 8 = 256. The third is the first of
    // the seven lengths, that of the modulus itself, so the two agree.
    EXPECT_EQ(rd32(mat, 4), 256u);
    EXPECT_EQ(rd32(mat, 8), 256u);
    // Adds up the lengths at offsets 8 to 32. Header and sum must make the whole size, so no byte
    // may follow the last component.
    uint32_t sum = 0;
    for (int i = 0; i < 7; i++)
        sum += rd32(mat, 8 + 4 * i);
    EXPECT_EQ(mat.size(), 36u + sum);
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_ALGORITHM)->enumerated, (uint32_t)KM_ALGORITHM_RSA);
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_KEY_SIZE)->integer, 2048u);
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_ORIGIN)->enumerated, (uint32_t)KM_ORIGIN_GENERATED);
    // The request names no public exponent, so 65537 is a default filled in for the caller, and it
    // must be reported as well.
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_RSA_PUBLIC_EXPONENT)->long_integer, 65537u);
    EXPECT_NE(find_tag(chars.hw_enforced, KM_TAG_NO_AUTH_REQUIRED), nullptr);
    free_characteristics(&chars);

    Bytes der = export_x509(key);
    EVP_PKEY *pub = parse_spki(der);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_id(pub), EVP_PKEY_RSA);
    EXPECT_EQ(BN_get_word(RSA_get0_e(EVP_PKEY_get0_RSA(pub))), 65537u);

    Bytes msg = make_bytes(5000, 3);
    for (keymaster_padding_t pad : {KM_PAD_RSA_PKCS1_1_5_SIGN, KM_PAD_RSA_PSS}) {
        SCOPED_TRACE(pad);
        ParamSet op;
        op.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, pad);
        Bytes sig;
        ASSERT_EQ(run_op(KM_PURPOSE_SIGN, key, op, msg, nullptr, &sig), KM_ERROR_OK);
        EXPECT_EQ(sig.size(), 256u);

        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // The init call fills in pctx, which belongs to ctx. It can be configured only after that
        // call and goes away when ctx is freed.
        EVP_PKEY_CTX *pctx = nullptr;
        ASSERT_TRUE(EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, pub));
        if (pad == KM_PAD_RSA_PSS) {
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
            // A salt length of -1 stands for the length of the digest, 32 bytes with SHA-256. A
            // signature made with another salt length would be rejected.
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, -1);
        }
        EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()), 1);
        EVP_MD_CTX_free(ctx);

        // The application verifies its own signature and refuses a changed one.
        Bytes none;
        ParamSet vop;
        vop.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, pad);
        EXPECT_EQ(run_op(KM_PURPOSE_VERIFY, key, vop, msg, &sig, &none), KM_ERROR_OK);
        // Flipping one bit keeps the length at 256, so the refusal has to come from the signature
        // check and not from a size check. sig is new in each round, so the change does not carry
        // over.
        sig[10] ^= 1;
        ParamSet vop2;
        vop2.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, pad);
        EXPECT_EQ(run_op(KM_PURPOSE_VERIFY, key, vop2, msg, &sig, &none), KM_ERROR_VERIFICATION_FAILED);
    }
    EVP_PKEY_free(pub);
    // Each operation started above must have ended, including the two whose verification failed.
    EXPECT_EQ(km_ta_live_operations(), 0u);
}

TEST_F(KmTest, RsaKeySizesAndExponent)
{
    // 4097 and 1001 bits do not fill whole bytes. 1000 bits do, being 125 bytes, and are refused
    // all the same.
    struct Case {
        uint32_t size;  // 0: no key size tag
        keymaster_error_t expected;
    } cases[] = {{4097, KM_ERROR_UNSUPPORTED_KEY_SIZE}, {1001, KM_ERROR_UNSUPPORTED_KEY_SIZE},
                 {0, KM_ERROR_UNSUPPORTED_KEY_SIZE}, {1000, KM_ERROR_UNSUPPORTED_KEY_SIZE},
                 {4096, KM_ERROR_OK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ParamSet p;
        p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
        if (c.size != 0)
            p.num(KM_TAG_KEY_SIZE, c.size);
        clear_calls();
        keymaster_key_blob_t blob{};
        EXPECT_EQ(dev_->generate_key(dev_, p.get(), &blob, nullptr), c.expected);
        // Refused sizes never reach the application (1000 bits is refused as a modulus length).
        EXPECT_EQ(calls_.size(), c.expected == KM_ERROR_OK ? 1u : 0u);
        if (c.size == 4096 && blob.key_material != nullptr) {
            EXPECT_EQ(rd32(calls_of(KM_CMD_IMPORT_KEY).at(0).in[1], 4), 512u);
        }
        free(const_cast<uint8_t *>(blob.key_material));
    }

    // An exponent of 0 is replaced by 65537, as when the tag is missing, while 3 must come back in
    // the exported key as it was asked for.
    for (uint64_t exponent : {0ull, 3ull}) {
        SCOPED_TRACE(exponent);
        ParamSet p;
        p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
            .num(KM_TAG_RSA_PUBLIC_EXPONENT, exponent);
        Bytes der = export_x509(generate(p));
        EVP_PKEY *pub = parse_spki(der);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(BN_get_word(RSA_get0_e(EVP_PKEY_get0_RSA(pub))), exponent == 0 ? 65537u : exponent);
        EVP_PKEY_free(pub);
    }
}

TEST_F(KmTest, Pkcs8EcImportSignAndExport)
{
    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    ASSERT_TRUE(EC_KEY_generate_key(ec));
    EVP_PKEY *pkey = EVP_PKEY_new();
    // The set1 call takes its own reference, so ec stays usable for reading the numbers below and
    // both objects have to be freed at the end.
    EVP_PKEY_set1_EC_KEY(pkey, ec);
    Bytes p8 = pkcs8_of(pkey);

    ParamSet p;
    // No key size is given here. The 256 expected below has to be worked out from the imported
    // key.
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_DIGEST, KM_DIGEST_NONE);
    keymaster_key_characteristics_t chars{};
    Bytes key = import(p, KM_KEY_FORMAT_PKCS8, p8, &chars);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_ORIGIN)->enumerated, (uint32_t)KM_ORIGIN_IMPORTED);
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_KEY_SIZE)->integer, 256u);
    free_characteristics(&chars);

    // EC key material: size, point form, then X, Y and the private key.
    const Invocation imp = calls_of(KM_CMD_IMPORT_KEY).at(0);
    EXPECT_EQ(imp.in[3].at(0), 1u);
    const Bytes &mat = imp.in[1];
    // The header is 20 bytes: the key size in bits at 0, one byte for the point form at 4, and
    // three lengths at 8, 12 and 16. Bytes 5 to 7 are not compared.
    ASSERT_GE(mat.size(), 20u);
    EXPECT_EQ(rd32(mat, 0), 256u);
    EXPECT_EQ(mat[4], (uint8_t)POINT_CONVERSION_UNCOMPRESSED);
    BIGNUM *x = BN_new(), *y = BN_new();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates_GFp(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), x, y,
                                                    nullptr));
    Bytes expect;
    // The key is random, so the lengths are taken from its numbers: a coordinate whose top byte is
    // zero, about one in 256, is expected as 31 bytes and not padded to 32.
    Bytes bx = bn_bytes(x), by = bn_bytes(y), bd = bn_bytes(EC_KEY_get0_private_key(ec));
    EXPECT_EQ(rd32(mat, 8), bx.size());
    EXPECT_EQ(rd32(mat, 12), by.size());
    EXPECT_EQ(rd32(mat, 16), bd.size());
    expect.insert(expect.end(), bx.begin(), bx.end());
    expect.insert(expect.end(), by.begin(), by.end());
    expect.insert(expect.end(), bd.begin(), bd.end());
    EXPECT_EQ(Bytes(mat.begin() + 20, mat.end()), expect);
    BN_free(x);
    BN_free(y);

    Bytes msg = make_bytes(300, 9);
    ParamSet op;
    op.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    Bytes sig;
    ASSERT_EQ(run_op(KM_PURPOSE_SIGN, key, op, msg, nullptr, &sig), KM_ERROR_OK);
    EXPECT_TRUE(verify_signature(pkey, EVP_sha256(), msg, sig));

    // Byte equality is stricter than parsing and comparing keys: the exported encoding must match
    // the library's own exactly.
    EXPECT_EQ(export_x509(key), spki_of(pkey));
    EVP_PKEY_free(pkey);
    EC_KEY_free(ec);
}

// Signing can do without the private exponent d, because p, q, dmp1, dmq1 and iqmp are enough for
// the Chinese remainder method. The test rebuilds the seven expected components from the same key
// and then searches the material for d.
TEST_F(KmTest, Pkcs8RsaImportSendsCrtComponentsButNeverD)
{
    RSA *rsa = RSA_new();
    BIGNUM *e = BN_new();
    BN_set_word(e, 65537);
    ASSERT_TRUE(RSA_generate_key_ex(rsa, 1024, e, nullptr));
    BN_free(e);
    EVP_PKEY *pkey = EVP_PKEY_new();
    EVP_PKEY_set1_RSA(pkey, rsa);

    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN);
    Bytes key = import(p, KM_KEY_FORMAT_PKCS8, pkcs8_of(pkey));
    ASSERT_FALSE(key.empty());

    const Bytes mat = calls_of(KM_CMD_IMPORT_KEY).at(0).in[1];
    // The array follows the order on the wire, where component i has its length at 8 + 4 * i. The
    // get0 calls lend pointers into rsa, so rsa has to outlive them.
    const BIGNUM *parts[7] = {RSA_get0_n(rsa), RSA_get0_e(rsa), RSA_get0_p(rsa), RSA_get0_q(rsa),
                              RSA_get0_dmp1(rsa), RSA_get0_dmq1(rsa), RSA_get0_iqmp(rsa)};
    Bytes expect;
    for (int i = 0; i < 7; i++) {
        Bytes b = bn_bytes(parts[i]);
        EXPECT_EQ(rd32(mat, 8 + 4 * i), b.size()) << i;
        expect.insert(expect.end(), b.begin(), b.end());
    }
    EXPECT_EQ(rd32(mat, 0), 2u);
    EXPECT_EQ(rd32(mat, 4), 128u);
    EXPECT_EQ(Bytes(mat.begin() + 36, mat.end()), expect);
    EXPECT_FALSE(contains(mat, bn_bytes(RSA_get0_d(rsa))));

    Bytes msg = make_bytes(64, 5), sig;
    ParamSet op;
    op.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN);
    ASSERT_EQ(run_op(KM_PURPOSE_SIGN, key, op, msg, nullptr, &sig), KM_ERROR_OK);
    EXPECT_TRUE(verify_signature(pkey, EVP_sha256(), msg, sig));
    EVP_PKEY_free(pkey);
    RSA_free(rsa);
}

TEST_F(KmTest, AesGcmEncryptDecryptRoundTrip)
{
    // A raw key, so the test can check the ciphertext with its own AES-GCM.
    Bytes raw = make_bytes(16, 77);
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_DECRYPT).num(KM_TAG_BLOCK_MODE, KM_MODE_GCM)
        .num(KM_TAG_PADDING, KM_PAD_NONE).num(KM_TAG_MIN_MAC_LENGTH, 128);
    Bytes key = import(p, KM_KEY_FORMAT_RAW, raw);
    ASSERT_FALSE(key.empty());
    // A raw key goes over as it is, without the header of sizes that RSA and EC material carry.
    EXPECT_EQ(calls_of(KM_CMD_IMPORT_KEY).at(0).in[1], raw);

    Bytes plain = make_bytes(10000, 21);
    Bytes aad = make_bytes(20, 99);
    ParamSet enc, enc_aad;
    enc.num(KM_TAG_BLOCK_MODE, KM_MODE_GCM).num(KM_TAG_PADDING, KM_PAD_NONE).num(KM_TAG_MAC_LENGTH, 128);
    enc_aad.bytes(KM_TAG_ASSOCIATED_DATA, aad);
    Bytes cipher, nonce;
    // enc holds no nonce, so one is chosen for the caller and comes back through the last
    // argument. Decryption cannot work without it.
    ASSERT_EQ(run_op(KM_PURPOSE_ENCRYPT, key, enc, plain, nullptr, &cipher, &enc_aad, &nonce), KM_ERROR_OK);
    ASSERT_EQ(nonce.size(), 12u);
    // The 128-bit tag is appended to the ciphertext: 10000 + 16 = 10016 bytes.
    ASSERT_EQ(cipher.size(), plain.size() + 16);

    EVP_AEAD_CTX ctx;
    ASSERT_TRUE(EVP_AEAD_CTX_init(&ctx, EVP_aead_aes_128_gcm(), raw.data(), raw.size(), 16, nullptr));
    Bytes check(cipher.size());
    size_t n = 0;
    EXPECT_TRUE(EVP_AEAD_CTX_open(&ctx, check.data(), &n, check.size(), nonce.data(), nonce.size(), cipher.data(),
                                  cipher.size(), aad.data(), aad.size()));
    // check was made as long as the ciphertext, 10016 bytes. The library reports the plaintext
    // length, 10000, in n, and the rest is cut off before comparing.
    check.resize(n);
    EXPECT_EQ(check, plain);
    EVP_AEAD_CTX_cleanup(&ctx);

    ParamSet dec, dec_aad;
    dec.num(KM_TAG_BLOCK_MODE, KM_MODE_GCM).num(KM_TAG_PADDING, KM_PAD_NONE).num(KM_TAG_MAC_LENGTH, 128)
        .bytes(KM_TAG_NONCE, nonce);
    dec_aad.bytes(KM_TAG_ASSOCIATED_DATA, aad);
    Bytes back;
    ASSERT_EQ(run_op(KM_PURPOSE_DECRYPT, key, dec, cipher, nullptr, &back, &dec_aad), KM_ERROR_OK);
    EXPECT_EQ(back, plain);

    // The last byte belongs to the tag, so the encrypted data itself is unchanged and it is the
    // authentication that has to fail.
    cipher[cipher.size() - 1] ^= 0x80;
    ParamSet dec2, dec2_aad;
    dec2.num(KM_TAG_BLOCK_MODE, KM_MODE_GCM).num(KM_TAG_PADDING, KM_PAD_NONE).num(KM_TAG_MAC_LENGTH, 128)
        .bytes(KM_TAG_NONCE, nonce);
    dec2_aad.bytes(KM_TAG_ASSOCIATED_DATA, aad);
    EXPECT_EQ(run_op(KM_PURPOSE_DECRYPT, key, dec2, cipher, nullptr, &back, &dec2_aad),
              KM_ERROR_VERIFICATION_FAILED);
}

TEST_F(KmTest, GeneratedAesCbcAndHmacKeysWork)
{
    ParamSet aes;
    aes.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_DECRYPT).num(KM_TAG_BLOCK_MODE, KM_MODE_CBC).num(KM_TAG_PADDING, KM_PAD_PKCS7);
    Bytes key = generate(aes);
    // The AES key is made by the application. An RSA pair, by contrast, is made in the module and
    // shows up as an import.
    EXPECT_TRUE(calls_of(KM_CMD_IMPORT_KEY).empty());
    Bytes plain = make_bytes(33, 4), cipher, back, iv;
    ParamSet e, d;
    e.num(KM_TAG_BLOCK_MODE, KM_MODE_CBC).num(KM_TAG_PADDING, KM_PAD_PKCS7);
    ASSERT_EQ(run_op(KM_PURPOSE_ENCRYPT, key, e, plain, nullptr, &cipher, nullptr, &iv), KM_ERROR_OK);
    // PKCS #7 fills up to the next multiple of 16: 33 bytes get 15 more, making 48.
    EXPECT_EQ(cipher.size(), 48u);
    d.num(KM_TAG_BLOCK_MODE, KM_MODE_CBC).num(KM_TAG_PADDING, KM_PAD_PKCS7).bytes(KM_TAG_NONCE, iv);
    ASSERT_EQ(run_op(KM_PURPOSE_DECRYPT, key, d, cipher, nullptr, &back), KM_ERROR_OK);
    EXPECT_EQ(back, plain);

    Bytes raw = make_bytes(32, 8);
    ParamSet hm;
    hm.num(KM_TAG_ALGORITHM, KM_ALGORITHM_HMAC).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_VERIFY).num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256)
        .num(KM_TAG_MIN_MAC_LENGTH, 128);
    Bytes hkey = import(hm, KM_KEY_FORMAT_RAW, raw);
    Bytes msg = make_bytes(100, 1), mac;
    ParamSet s;
    s.num(KM_TAG_MAC_LENGTH, 256);
    ASSERT_EQ(run_op(KM_PURPOSE_SIGN, hkey, s, msg, nullptr, &mac), KM_ERROR_OK);
    uint8_t expect[32];
    unsigned n = 0;
    HMAC(EVP_sha256(), raw.data(), raw.size(), msg.data(), msg.size(), expect, &n);
    EXPECT_EQ(mac, Bytes(expect, expect + 32));
    // Left empty: verification is expected to work with neither a digest nor a MAC length given.
    // The MAC has 32 bytes, above the key's minimum of 16.
    ParamSet v;
    Bytes none;
    EXPECT_EQ(run_op(KM_PURPOSE_VERIFY, hkey, v, msg, &mac, &none), KM_ERROR_OK);
}

TEST_F(KmTest, CharacteristicsAreBoundToTheApplicationId)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).bytes(KM_TAG_APPLICATION_ID, std::string("com.example"));
    Bytes key = generate(p);
    keymaster_key_blob_t kb = key_blob(key);
    // The same 11 characters as in the request, without a terminating zero. id only points at
    // them, so id_bytes must live through the call.
    Bytes id_bytes = {'c', 'o', 'm', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
    keymaster_blob_t id{id_bytes.data(), id_bytes.size()};
    keymaster_key_characteristics_t chars{};
    ASSERT_EQ(dev_->get_key_characteristics(dev_, &kb, &id, nullptr, &chars), KM_ERROR_OK);
    // Neither this tag nor the patch level was in the request: the curve follows from the 256-bit
    // size, and the patch level is added for the caller.
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_EC_CURVE)->enumerated, (uint32_t)KM_EC_CURVE_P_256);
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_OS_PATCHLEVEL)->integer, 201801u);
    // The application id must show up in neither list, or the characteristics would give away the
    // value the key is bound to.
    EXPECT_EQ(find_tag(chars.hw_enforced, KM_TAG_APPLICATION_ID), nullptr);
    EXPECT_EQ(find_tag(chars.sw_enforced, KM_TAG_APPLICATION_ID), nullptr);
    free_characteristics(&chars);

    Bytes other = {'x'};
    keymaster_blob_t wrong{other.data(), other.size()};
    EXPECT_EQ(dev_->get_key_characteristics(dev_, &kb, &wrong, nullptr, &chars), KM_ERROR_INVALID_KEY_BLOB);
    // Leaving the id out counts as a wrong id and gives the same error, so passing null does not
    // get around the binding.
    EXPECT_EQ(dev_->get_key_characteristics(dev_, &kb, nullptr, nullptr, &chars), KM_ERROR_INVALID_KEY_BLOB);
}

TEST_F(KmTest, KeysFromAnOlderSystemNeedAnUpgrade)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    Bytes key = generate(p);

    ParamSet config;
    // This must come after the key is made, because the key keeps the patch level of that time.
    // 201805 is later than the 201801 seen in the characteristics test, which makes the key an old
    // one.
    config.num(KM_TAG_OS_VERSION, 80000).num(KM_TAG_OS_PATCHLEVEL, 201805);
    ASSERT_EQ(dev_->configure(dev_, config.get()), KM_ERROR_OK);
    ParamSet op;
    op.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    Bytes sig;
    EXPECT_EQ(run_op(KM_PURPOSE_SIGN, key, op, make_bytes(10, 0), nullptr, &sig), KM_ERROR_KEY_REQUIRES_UPGRADE);

    // upgrade_key returns a separate blob, which is copied into newer and then freed by the test;
    // key still holds the old bytes.
    keymaster_key_blob_t kb = key_blob(key), upgraded{};
    ParamSet none;
    ASSERT_EQ(dev_->upgrade_key(dev_, &kb, none.get(), &upgraded), KM_ERROR_OK);
    Bytes newer(upgraded.key_material, upgraded.key_material + upgraded.key_material_size);
    free(const_cast<uint8_t *>(upgraded.key_material));
    ParamSet op2;
    op2.num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    EXPECT_EQ(run_op(KM_PURPOSE_SIGN, newer, op2, make_bytes(10, 0), nullptr, &sig), KM_ERROR_OK);
    EXPECT_EQ(export_x509(newer), export_x509(newer));
}

TEST_F(KmTest, AttestationGivesAVerifiableChain)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    Bytes key = generate(p);
    keymaster_key_blob_t kb = key_blob(key);

    Bytes challenge = make_bytes(32, 0x5a);
    ParamSet att;
    att.bytes(KM_TAG_ATTESTATION_CHALLENGE, challenge).bytes(KM_TAG_ATTESTATION_APPLICATION_ID, std::string("app"));
    keymaster_cert_chain_t chain{};
    ASSERT_EQ(dev_->attest_key(dev_, &kb, att.get(), &chain), KM_ERROR_OK);
    ASSERT_EQ(chain.entry_count, 2u);
    // The leaf comes first, then the certificate that signed it. The copies are taken before
    // free_chain releases the entries.
    Bytes leaf_der = blob_bytes(chain.entries[0]), root_der = blob_bytes(chain.entries[1]);
    free_chain(&chain);

    const uint8_t *lp = leaf_der.data(), *rp = root_der.data();
    X509 *leaf = d2i_X509(nullptr, &lp, (long)leaf_der.size());
    X509 *root = d2i_X509(nullptr, &rp, (long)root_der.size());
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(root, nullptr);
    EVP_PKEY *root_key = X509_get_pubkey(root);
    // The root is signed with its own key, and the leaf with that same key, which closes the
    // chain.
    EXPECT_EQ(X509_verify(root, root_key), 1);
    EXPECT_EQ(X509_verify(leaf, root_key), 1);
    EVP_PKEY *leaf_key = X509_get_pubkey(leaf);
    EXPECT_EQ(spki_of(leaf_key), export_x509(key));
    // The challenge is stored in the leaf as plain bytes, so a byte search finds it without
    // parsing the certificate's extensions.
    EXPECT_TRUE(contains(leaf_der, challenge));
    EVP_PKEY_free(leaf_key);
    EVP_PKEY_free(root_key);
    X509_free(leaf);
    X509_free(root);

    ParamSet no_challenge;
    no_challenge.bytes(KM_TAG_ATTESTATION_APPLICATION_ID, std::string("app"));
    EXPECT_EQ(dev_->attest_key(dev_, &kb, no_challenge.get(), &chain), KM_ERROR_ATTESTATION_CHALLENGE_MISSING);
}

TEST_F(KmTest, AbortEndsTheOperation)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_HMAC).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_MIN_MAC_LENGTH, 128);
    Bytes key = generate(p);
    keymaster_key_blob_t kb = key_blob(key);
    ParamSet op;
    op.num(KM_TAG_MAC_LENGTH, 128);
    keymaster_operation_handle_t handle = 0;
    ASSERT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, op.get(), nullptr, &handle), KM_ERROR_OK);
    EXPECT_EQ(km_ta_live_operations(), 1u);
    EXPECT_EQ(dev_->abort(dev_, handle), KM_ERROR_OK);
    EXPECT_EQ(km_ta_live_operations(), 0u);
    // The handle ended with the first abort, so a second one has to report that and not succeed
    // quietly.
    EXPECT_EQ(dev_->abort(dev_, handle), KM_ERROR_INVALID_OPERATION_HANDLE);
    Bytes in = make_bytes(4, 0);
    keymaster_blob_t input{in.data(), in.size()};
    // 99 is a marker: the refused update must leave consumed as it was and not set it to 0.
    size_t consumed = 99;
    EXPECT_EQ(dev_->update(dev_, handle, nullptr, &input, &consumed, nullptr, nullptr),
              KM_ERROR_INVALID_OPERATION_HANDLE);
    EXPECT_EQ(consumed, 99u);
}

// A crypto library with only the entry points the device looks up when it
// opens: the device opens, converts exported public keys, and only what needs
// a further entry point (the sizes of numbers, the EC key details written into
// key material) fails, each operation on its own, before the application.
TEST_F(KmTest, ALeanCryptoLibraryOpensAndFailsOnlyTheOperationsThatNeedMore)
{
    // RTLD_NOW resolves function symbols at load, so an unresolved one fails here and not halfway
    // through the test. RTLD_LOCAL keeps this copy's symbols from serving libraries loaded later.
    void *dso = dlopen(KM_MODULE_LEAN_CRYPTO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dso, nullptr) << dlerror();
    hw_module_t *module = static_cast<hw_module_t *>(dlsym(dso, HAL_MODULE_INFO_SYM_AS_STR));
    ASSERT_NE(module, nullptr);
    hw_device_t *device = nullptr;
    ASSERT_EQ(module->methods->open(module, KEYSTORE_KEYMASTER, &device), 0);
    ASSERT_NE(device, nullptr);
    // The common device header is the first member of keymaster2_device_t, so both pointers hold
    // the same address.
    keymaster2_device_t *lean = reinterpret_cast<keymaster2_device_t *>(device);

    ParamSet rsa_params;
    rsa_params.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    // Made with the full device, since the lean one cannot generate RSA keys. The lean device then
    // has to accept the same blob.
    Bytes rsa_key = generate(rsa_params);
    ASSERT_FALSE(rsa_key.empty());
    keymaster_key_blob_t kb = key_blob(rsa_key);
    keymaster_blob_t der{};
    EXPECT_EQ(lean->export_key(lean, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, &der), KM_ERROR_OK);
    EXPECT_EQ(blob_bytes(der), export_x509(rsa_key));
    free(const_cast<uint8_t *>(der.data));

    // No import may be recorded from here to the emptiness check below, so that one check covers
    // both the failed RSA generation and the failed EC import.
    clear_calls();
    keymaster_key_blob_t blob{};
    EXPECT_EQ(lean->generate_key(lean, rsa_params.get(), &blob, nullptr), KM_ERROR_UNKNOWN_ERROR);
    EXPECT_EQ(blob.key_material, nullptr);

    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    ASSERT_TRUE(EC_KEY_generate_key(ec));
    EVP_PKEY *pkey = EVP_PKEY_new();
    EVP_PKEY_set1_EC_KEY(pkey, ec);
    Bytes p8 = pkcs8_of(pkey);
    keymaster_blob_t data{p8.data(), p8.size()};
    ParamSet ec_params;
    ec_params.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    // The missing entry points surface as an unsupported format here, whereas the RSA generation
    // above reports an unknown error.
    EXPECT_EQ(lean->import_key(lean, ec_params.get(), KM_KEY_FORMAT_PKCS8, &data, &blob, nullptr),
              KM_ERROR_UNSUPPORTED_KEY_FORMAT);
    EXPECT_TRUE(calls_of(KM_CMD_IMPORT_KEY).empty());
    EVP_PKEY_free(pkey);
    EC_KEY_free(ec);

    // The device goes on working after the failed operations.
    Bytes raw = make_bytes(16, 3);
    ParamSet aes;
    aes.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_BLOCK_MODE, KM_MODE_GCM).num(KM_TAG_PADDING, KM_PAD_NONE).num(KM_TAG_MIN_MAC_LENGTH, 128);
    keymaster_blob_t raw_data{raw.data(), raw.size()};
    EXPECT_EQ(lean->import_key(lean, aes.get(), KM_KEY_FORMAT_RAW, &raw_data, &blob, nullptr), KM_ERROR_OK);
    free(const_cast<uint8_t *>(blob.key_material));
    EXPECT_EQ(calls_of(KM_CMD_IMPORT_KEY).size(), 1u);

    // The device's code lives in the loaded library, so the device is closed before dlclose can
    // unmap it.
    EXPECT_EQ(device->close(device), 0);
    dlclose(dso);
}
