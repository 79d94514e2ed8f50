// A crypto library that exports only the 25 entry points the module looks up
// when it opens, each handing the call on to the real library. The real one is
// loaded privately, so a name missing here cannot be found through this one.
#include <dlfcn.h>

#include <cstdlib>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/pkcs8.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Looks up one entry point in the privately loaded library and returns it as a pointer of type F.
// The lookup by name runs on every call; only the library handle is kept. A library that does not
// load, or a name it lacks, ends the process through abort, so the forwarders can call the result
// without a null check.
template <typename F>
F real(const char *name)
{
    // A static local belongs to one instantiation, so each distinct F does its own dlopen.
    // Repeated calls with the same path share one loaded library. The handle is never closed,
    // which keeps the returned pointers valid, and RTLD_LOCAL keeps the library's symbols out of
    // the global scope.
    static void *lib = dlopen(LEAN_CRYPTO_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void *fn = lib != nullptr ? dlsym(lib, name) : nullptr;
    if (fn == nullptr)
        abort();
    return reinterpret_cast<F>(fn);
}

}  // namespace

// Takes both the pointer type and the lookup string from one name, so the two cannot disagree:
// REAL(BN_new) becomes real<decltype(&::BN_new)>("BN_new").
#define REAL(name) real<decltype(&::name)>(#name)

extern "C" {

// These definitions must keep the signatures declared in the headers, and C linkage keeps their
// names unmangled so that a lookup by plain name finds them.
BIGNUM *BN_new(void) { return REAL(BN_new)(); }
void BN_free(BIGNUM *bn) { REAL(BN_free)(bn); }
int BN_set_word(BIGNUM *bn, BN_ULONG value) { return REAL(BN_set_word)(bn, value); }
BIGNUM *BN_bin2bn(const uint8_t *in, size_t len, BIGNUM *ret) { return REAL(BN_bin2bn)(in, len, ret); }
size_t BN_bn2bin(const BIGNUM *in, uint8_t *out) { return REAL(BN_bn2bin)(in, out); }
EVP_PKEY *EVP_PKEY_new(void) { return REAL(EVP_PKEY_new)(); }
void EVP_PKEY_free(EVP_PKEY *pkey) { REAL(EVP_PKEY_free)(pkey); }
int EVP_PKEY_assign_RSA(EVP_PKEY *pkey, RSA *key) { return REAL(EVP_PKEY_assign_RSA)(pkey, key); }
EVP_PKEY *EVP_PKCS82PKEY(PKCS8_PRIV_KEY_INFO *p8) { return REAL(EVP_PKCS82PKEY)(p8); }
RSA *EVP_PKEY_get1_RSA(const EVP_PKEY *pkey) { return REAL(EVP_PKEY_get1_RSA)(pkey); }
EC_KEY *EVP_PKEY_get1_EC_KEY(const EVP_PKEY *pkey) { return REAL(EVP_PKEY_get1_EC_KEY)(pkey); }
int EVP_PKEY_set1_EC_KEY(EVP_PKEY *pkey, EC_KEY *key) { return REAL(EVP_PKEY_set1_EC_KEY)(pkey, key); }
int i2d_PUBKEY(const EVP_PKEY *pkey, uint8_t **outp) { return REAL(i2d_PUBKEY)(pkey, outp); }
PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **out, const uint8_t **in, long len)
{
    return REAL(d2i_PKCS8_PRIV_KEY_INFO)(out, in, len);
}
void PKCS8_PRIV_KEY_INFO_free(PKCS8_PRIV_KEY_INFO *p8) { REAL(PKCS8_PRIV_KEY_INFO_free)(p8); }
RSA *RSA_new(void) { return REAL(RSA_new)(); }
void RSA_free(RSA *rsa) { REAL(RSA_free)(rsa); }
EC_KEY *EC_KEY_new_by_curve_name(int nid) { return REAL(EC_KEY_new_by_curve_name)(nid); }
int EC_KEY_set_public_key_affine_coordinates(EC_KEY *key, const BIGNUM *x, const BIGNUM *y)
{
    return REAL(EC_KEY_set_public_key_affine_coordinates)(key, x, y);
}
int EC_POINT_get_affine_coordinates_GFp(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y,
                                        BN_CTX *ctx)
{
    return REAL(EC_POINT_get_affine_coordinates_GFp)(group, point, x, y, ctx);
}
void EC_KEY_set_conv_form(EC_KEY *key, point_conversion_form_t cform) { REAL(EC_KEY_set_conv_form)(key, cform); }
const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key) { return REAL(EC_KEY_get0_group)(key); }
const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key) { return REAL(EC_KEY_get0_public_key)(key); }
void EC_KEY_free(EC_KEY *key) { REAL(EC_KEY_free)(key); }
int RSA_generate_key_ex(RSA *rsa, int bits, const BIGNUM *e, BN_GENCB *cb)
{
    return REAL(RSA_generate_key_ex)(rsa, bits, e, cb);
}

}  // extern "C"
