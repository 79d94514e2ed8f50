// Internal interfaces of vaultmod.ka7710.
#ifndef KEYMASTER_KM_INTERNAL_H
#define KEYMASTER_KM_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <android/log.h>
#include <openssl/base.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/pkcs8.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "hardware/keymaster2.h"
#include "km_tee.h"
#include "rtos/bounded/bounded.h"

#define KM_EXPORT __attribute__((visibility("default")))

#define KM_LOG_TAG "KemoKeyMaster"
#define KM_LOGI(...) __android_log_print(ANDROID_LOG_INFO, KM_LOG_TAG, __VA_ARGS__)
#define KM_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, KM_LOG_TAG, __VA_ARGS__)

// Where the crypto library is loaded from; a host build sets its own path when compiling.
#ifndef KM_CRYPTO_LIBRARY_PATH
#define KM_CRYPTO_LIBRARY_PATH "/system/lib64/libcrypto.so"
#endif

// Size of every buffer that the trusted application fills, except the chain.
#define KM_TA_BUFFER_SIZE 4096u
#define KM_TA_CHAIN_BUFFER_SIZE 8192u

// Entry points of the crypto library, looked up by name when the first device opens.
struct KmCryptoTable {
    void *handle;
    decltype(&::BN_new) BN_new;
    decltype(&::BN_free) BN_free;
    decltype(&::BN_set_word) BN_set_word;
    decltype(&::BN_bin2bn) BN_bin2bn;
    decltype(&::BN_bn2bin) BN_bn2bin;
    decltype(&::EVP_PKEY_new) EVP_PKEY_new;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::EVP_PKEY_assign_RSA) EVP_PKEY_assign_RSA;
    decltype(&::EVP_PKCS82PKEY) EVP_PKCS82PKEY;
    decltype(&::EVP_PKEY_get1_RSA) EVP_PKEY_get1_RSA;
    decltype(&::EVP_PKEY_get1_EC_KEY) EVP_PKEY_get1_EC_KEY;
    decltype(&::EVP_PKEY_set1_EC_KEY) EVP_PKEY_set1_EC_KEY;
    decltype(&::i2d_PUBKEY) i2d_PUBKEY;
    decltype(&::d2i_PKCS8_PRIV_KEY_INFO) d2i_PKCS8_PRIV_KEY_INFO;
    decltype(&::PKCS8_PRIV_KEY_INFO_free) PKCS8_PRIV_KEY_INFO_free;
    decltype(&::RSA_new) RSA_new;
    decltype(&::RSA_free) RSA_free;
    decltype(&::EC_KEY_new_by_curve_name) EC_KEY_new_by_curve_name;
    decltype(&::EC_KEY_set_public_key_affine_coordinates) EC_KEY_set_public_key_affine_coordinates;
    decltype(&::EC_POINT_get_affine_coordinates_GFp) EC_POINT_get_affine_coordinates_GFp;
    decltype(&::EC_KEY_set_conv_form) EC_KEY_set_conv_form;
    decltype(&::EC_KEY_get0_group) EC_KEY_get0_group;
    decltype(&::EC_KEY_get0_public_key) EC_KEY_get0_public_key;
    decltype(&::EC_KEY_free) EC_KEY_free;
    decltype(&::RSA_generate_key_ex) RSA_generate_key_ex;
};

// Loads the library on the first call and counts users; -1 on failure.
int km_crypto_acquire(void);
void km_crypto_release(void);
const KmCryptoTable *km_crypto(void);

// An entry point of the loaded library that the table does not hold, looked up
// by the operation that needs it; NULL (logged) when the library lacks it, and
// then only that operation fails.
void *km_crypto_sym(const KmCryptoTable *c, const char *name);
#define KM_CRYPTO_SYM(c, name) reinterpret_cast<decltype(&::name)>(km_crypto_sym((c), #name))

// Parameter sets on the wire.
int km_split_params(const keymaster_key_param_set_t *set, uint8_t **buf, uint32_t *len);
int km_parse_characteristics(const uint8_t *buf, uint32_t len, keymaster_key_characteristics_t *out);
int km_parse_param_set(const uint8_t *buf, uint32_t len, keymaster_key_param_set_t *out);
void km_free_param_set(keymaster_key_param_set_t *set);

// Key material sent with an import. Both write into buf (cap bytes) and
// return 0, or a keymaster error code after logging the reason.
keymaster_error_t km_build_rsa_material(const KmCryptoTable *c, const RSA *rsa, uint8_t *buf, uint32_t cap,
                                        uint32_t *len);
keymaster_error_t km_build_ec_material(const KmCryptoTable *c, const EC_KEY *ec, uint8_t *buf, uint32_t cap,
                                       uint32_t *len);
// Turns an exported public key record into a DER SubjectPublicKeyInfo.
keymaster_error_t km_public_key_to_x509(const KmCryptoTable *c, const uint8_t *rec, uint32_t len,
                                        keymaster_blob_t *out);

// Sessions to the trusted application.
TEEC_Result open_km_session(TEEC_Context *ctx, TEEC_Session **session, uint32_t *first);

// Wipes a buffer that held key material and frees it.
void km_wipe_free(void *buf, size_t len);

#endif
