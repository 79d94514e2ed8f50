// The process-wide crypto table: the crypto library is loaded when the first
// device opens and unloaded when the last one closes. Loading and unloading run
// under one lock so that devices opened from several threads share one table.
// The table counts its devices: were each open to create it and each close to
// destroy it, closing one of two open devices would free the table the other
// still calls through.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

#include "km_internal.h"

namespace {

struct KmSymbol {
    const char *name;
    size_t offset;
};

#define KM_SYM(name) {#name, offsetof(KmCryptoTable, name)}

const KmSymbol kSymbols[] = {
    KM_SYM(BN_new), KM_SYM(BN_free), KM_SYM(BN_set_word), KM_SYM(BN_bin2bn), KM_SYM(BN_bn2bin),
    KM_SYM(EVP_PKEY_new), KM_SYM(EVP_PKEY_free), KM_SYM(EVP_PKEY_assign_RSA), KM_SYM(EVP_PKCS82PKEY),
    KM_SYM(EVP_PKEY_get1_RSA), KM_SYM(EVP_PKEY_get1_EC_KEY), KM_SYM(EVP_PKEY_set1_EC_KEY), KM_SYM(i2d_PUBKEY),
    KM_SYM(d2i_PKCS8_PRIV_KEY_INFO), KM_SYM(PKCS8_PRIV_KEY_INFO_free), KM_SYM(RSA_new), KM_SYM(RSA_free),
    KM_SYM(EC_KEY_new_by_curve_name), KM_SYM(EC_KEY_set_public_key_affine_coordinates),
    KM_SYM(EC_POINT_get_affine_coordinates_GFp), KM_SYM(EC_KEY_set_conv_form), KM_SYM(EC_KEY_get0_group),
    KM_SYM(EC_KEY_get0_public_key), KM_SYM(EC_KEY_free), KM_SYM(RSA_generate_key_ex),
};

#undef KM_SYM

pthread_mutex_t g_crypto_lock = PTHREAD_MUTEX_INITIALIZER;
KmCryptoTable *g_crypto;
unsigned g_crypto_users;

}  // namespace

int km_crypto_acquire(void)
{
    pthread_mutex_lock(&g_crypto_lock);
    if (g_crypto != nullptr) {
        g_crypto_users++;
        pthread_mutex_unlock(&g_crypto_lock);
        return 0;
    }
    KmCryptoTable *table = static_cast<KmCryptoTable *>(calloc(1, sizeof(KmCryptoTable)));
    if (table == nullptr) {
        KM_LOGE("alloc openssl handle failed");
        pthread_mutex_unlock(&g_crypto_lock);
        return -1;
    }
    table->handle = dlopen(KM_CRYPTO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (table->handle == nullptr) {
        const char *err = dlerror();
        KM_LOGE("load openssl failed, err:%s", err != nullptr ? err : "");
        free(table);
        pthread_mutex_unlock(&g_crypto_lock);
        return -1;
    }
    for (const KmSymbol &sym : kSymbols) {
        void *fn = dlsym(table->handle, sym.name);
        if (fn == nullptr) {
            KM_LOGE("can't find sym %s", sym.name);
            dlclose(table->handle);
            free(table);
            pthread_mutex_unlock(&g_crypto_lock);
            return -1;
        }
        memcpy(reinterpret_cast<uint8_t *>(table) + sym.offset, &fn, sizeof(fn));
    }
    g_crypto = table;
    g_crypto_users = 1;
    pthread_mutex_unlock(&g_crypto_lock);
    return 0;
}

void km_crypto_release(void)
{
    pthread_mutex_lock(&g_crypto_lock);
    if (g_crypto != nullptr && --g_crypto_users == 0) {
        dlclose(g_crypto->handle);
        free(g_crypto);
        g_crypto = nullptr;
    }
    pthread_mutex_unlock(&g_crypto_lock);
}

void *km_crypto_sym(const KmCryptoTable *c, const char *name)
{
    void *fn = dlsym(c->handle, name);
    if (fn == nullptr)
        KM_LOGE("can't find sym %s", name);
    return fn;
}

const KmCryptoTable *km_crypto(void)
{
    pthread_mutex_lock(&g_crypto_lock);
    const KmCryptoTable *table = g_crypto;
    pthread_mutex_unlock(&g_crypto_lock);
    return table;
}

void km_wipe_free(void *buf, size_t len)
{
    if (buf == nullptr)
        return;
    if (len != 0)
        (void)memset_s(buf, len, 0, len);
    free(buf);
}
