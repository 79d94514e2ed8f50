// The keymaster 2 hardware module: the module record HMI, the device and its
// operations. Every operation on keys is forwarded to the trusted application;
// the module itself only generates RSA pairs, takes PKCS#8 keys apart and wraps
// exported public keys into X.509, with the crypto library loaded at run time.
//
// Buffers that held key material are wiped with memset_s before they are freed.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "km_internal.h"

namespace {

// Caller-owned parameter buffers built for the trusted application.
struct KmParamBuf {
    // Null with a length of 0 stands for no parameters at all. That is the state the builders
    // below leave behind when there is nothing to serialise, and the pair goes to the trusted
    // application as it is.
    uint8_t *data = nullptr;
    uint32_t len = 0;
    // Frees the serialised set on every way out of the function that holds it, so the many early
    // returns need no cleanup of their own. Freeing null does nothing. A copy of the struct would
    // free the same buffer twice, so it is handed around by pointer or reference.
    ~KmParamBuf() { free(data); }
};

// Gives null both for a null device and for a device without a context, so one test of the result
// covers the two cases at the start of each operation. The pointer read here is the one that
// kemo_km_open stores in the device.
TEEC_Context *tee_context(const keymaster2_device_t *dev)
{
    return dev != nullptr ? static_cast<TEEC_Context *>(dev->context) : nullptr;
}

// Keeps the 32 bits of the result and reads them as a signed number, since keymaster errors are
// negative: 0xFFFFFFFF becomes -1. The application's own error code thus reaches the caller
// unchanged.
keymaster_error_t to_km_error(TEEC_Result ret) { return (keymaster_error_t)(int32_t)ret; }

// Sizes travel to the trusted application as 32-bit words: a larger one would be cut
// there, and the two sides would read the buffer with different lengths. Every
// caller refuses such a size for that reason.
bool fits_u32(size_t n) { return n <= UINT32_MAX; }

// Client id and application data as a parameter set with an empty enforced set;
// no buffer at all when neither is given.
keymaster_error_t build_client_params(const keymaster_blob_t *client_id, const keymaster_blob_t *app_data,
                                      KmParamBuf *out)
{
    // One slot for each of the two optional values. The slots start out uninitialised, and only
    // the first n of them may be read.
    keymaster_key_param_t params[2];
    // Counts the filled slots and is also the index of the next free one, so the entries stay
    // contiguous: with application data alone, that goes into slot 0 and n ends as 1.
    size_t n = 0;
    // A blob without data or with length 0 counts as not given. The entry borrows the caller's
    // bytes, nothing is copied at this point.
    if (client_id != nullptr && client_id->data != nullptr && client_id->data_length != 0) {
        params[n].tag = KM_TAG_APPLICATION_ID;
        params[n].blob = *client_id;
        n++;
    }
    if (app_data != nullptr && app_data->data != nullptr && app_data->data_length != 0) {
        params[n].tag = KM_TAG_APPLICATION_DATA;
        params[n].blob = *app_data;
        n++;
    }
    if (n == 0)
        return KM_ERROR_OK;
    // The set points into the local array, so it is valid only until this function returns; what
    // outlives it is the buffer that km_split_params stores in out.
    keymaster_key_param_set_t set = {params, n};
    return km_split_params(&set, &out->data, &out->len) == 0 ? KM_ERROR_OK : KM_ERROR_MEMORY_ALLOCATION_FAILED;
}

// A null set is a success that leaves out empty, because begin, update and finish accept calls
// without parameters. Operations that need a set test for null before they come here. Any failure
// to serialise is reported as a lack of memory.
keymaster_error_t build_params(const keymaster_key_param_set_t *set, KmParamBuf *out)
{
    if (set == nullptr)
        return KM_ERROR_OK;
    return km_split_params(set, &out->data, &out->len) == 0 ? KM_ERROR_OK : KM_ERROR_MEMORY_ALLOCATION_FAILED;
}

// Copies a returned key blob into a caller-owned buffer of its length. An
// allocation failure is logged only where the caller names a line for it.
keymaster_error_t hand_over_blob(const uint8_t *src, uint32_t len, keymaster_key_blob_t *out, const char *copy_msg,
                                 const char *alloc_msg = nullptr)
{
    // Asks for at least one byte, because malloc(0) may return null and an empty blob would then
    // look like a lack of memory.
    uint8_t *copy = static_cast<uint8_t *>(malloc(len != 0 ? len : 1));
    if (copy == nullptr) {
        if (alloc_msg != nullptr)
            KM_LOGE("%s", alloc_msg);
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // An empty blob is an error too: with len 0 the copy is skipped, the one-byte buffer is freed
    // and the caller gets KM_ERROR_UNKNOWN_ERROR.
    if (len == 0 || memcpy_s(copy, len, src, len) != 0) {
        KM_LOGE("%s", copy_msg);
        free(copy);
        return KM_ERROR_UNKNOWN_ERROR;
    }
    // The output record is written only after the copy succeeded. From here on the caller owns the
    // buffer, which comes from malloc and has to go back through free.
    out->key_material = copy;
    out->key_material_size = len;
    return KM_ERROR_OK;
}

// Undoes hand_over_blob. The interface declares the bytes const, hence the cast for free, and the
// cleared record keeps the caller from reading or freeing the old pointer again.
void release_blob(keymaster_key_blob_t *blob)
{
    free(const_cast<uint8_t *>(blob->key_material));
    blob->key_material = nullptr;
    blob->key_material_size = 0;
}

// Sends key material to the trusted application as an import and hands the
// resulting blob and characteristics to the caller.
// Hands over a returned key blob and, when asked for, its parsed characteristics;
// characteristics that cannot be read give the blob back. A failure is logged only
// where the caller names a line for it.
keymaster_error_t hand_over_key(const uint8_t *blob, uint32_t blob_len, const uint8_t *chars, uint32_t chars_len,
                                keymaster_key_blob_t *key_blob, keymaster_key_characteristics_t *characteristics,
                                const char *alloc_msg, const char *parse_msg)
{
    // The blob goes first and the characteristics second, so a failure of the second step has
    // exactly one thing to undo. A caller that passes null for the characteristics gets the blob
    // alone.
    keymaster_error_t err = hand_over_blob(blob, blob_len, key_blob, "memcpy_s keyblob payload failed", alloc_msg);
    if (err == KM_ERROR_OK && characteristics != nullptr &&
        km_parse_characteristics(chars, chars_len, characteristics) != 0) {
        // An error must not come with a blob: a caller that sees the failure would have no reason
        // to free it.
        release_blob(key_blob);
        if (parse_msg != nullptr)
            KM_LOGE("%s", parse_msg);
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    return err;
}

// Last step of both RSA generation and key import: the application turns the material into a key
// blob, and hand_over_key copies the results out to the caller. The two output buffers are scratch
// space owned here, and origin tells the application whether the key was generated or imported.
keymaster_error_t import_material(TEEC_Context *ctx, const KmParamBuf &params, const uint8_t *material,
                                  uint32_t material_len, uint8_t origin, keymaster_key_blob_t *key_blob,
                                  keymaster_key_characteristics_t *characteristics, bool generating)
{
    keymaster_error_t err;
    uint8_t *blob = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (blob == nullptr) {
        KM_LOGE("alloc keyblob payload failed");
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    uint8_t *chars = static_cast<uint8_t *>(calloc(1, KM_TA_BUFFER_SIZE));
    if (chars == nullptr) {
        KM_LOGE("alloc key character failed");
        free(blob);
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // Each length goes in as the capacity of its buffer and is used afterwards as the number of
    // bytes returned, so both have to be set before the call.
    uint32_t blob_len = KM_TA_BUFFER_SIZE, chars_len = KM_TA_BUFFER_SIZE;
    TEEC_Result ret = TEE_ImportKey(ctx, params.data, params.len, material, material_len, blob, &blob_len, chars,
                                    &chars_len, origin);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_ImportKey failed, ret=0x%x", ret);
        // For a generated key the caller asked for no import, so any failure of this step is
        // reported as a communication error; the application's own code appears only in the log.
        // For an import that code is returned.
        err = generating ? KM_ERROR_SECURE_HW_COMMUNICATION_FAILED : to_km_error(ret);
    } else {
        err = hand_over_key(blob, blob_len, chars, chars_len, key_blob, characteristics, "alloc key material failed",
                            "build key character failed");
    }
    free(blob);
    free(chars);
    return err;
}

// Returns the first entry with the tag, so later duplicates have no effect, or null when there is
// none. The set itself must not be null and must have passed valid_set. The result points into the
// caller's array.
const keymaster_key_param_t *find_first(const keymaster_key_param_set_t *set, keymaster_tag_t tag)
{
    for (size_t i = 0; i < set->length; i++) {
        if (set->params[i].tag == tag)
            return &set->params[i];
    }
    return nullptr;
}

// A set with entries but no array would be read through NULL.
bool valid_set(const keymaster_key_param_set_t *set)
{
    // Refuses only a set that claims entries without an array: {null, 0} passes and {null, 3} does
    // not. A null set passes as well, so an operation that cannot do without parameters has to
    // test for that itself.
    return set == nullptr || set->params != nullptr || set->length == 0;
}

// Makes the key pair with the crypto library, flattens it into key material and has the
// application import that with the origin "generated". The caller must have checked params, since
// find_first reads it directly. The key blob is written only by the import at the end, so earlier
// failures leave it alone.
keymaster_error_t generate_rsa(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params,
                               keymaster_key_blob_t *key_blob, keymaster_key_characteristics_t *characteristics)
{
    const KmCryptoTable *c = km_crypto();
    const keymaster_key_param_t *exp_param = find_first(params, KM_TAG_RSA_PUBLIC_EXPONENT);
    const keymaster_key_param_t *size_param = find_first(params, KM_TAG_KEY_SIZE);
    // A missing exponent and an exponent of 0 both select 65537.
    unsigned long exponent = (exp_param == nullptr || exp_param->long_integer == 0) ? 65537ul
                                                                                     : exp_param->long_integer;
    // A missing size becomes 0, which the range check below refuses; there is no default key size.
    uint32_t key_size = size_param != nullptr ? size_param->integer : 0;
    KM_LOGI("it is a RSA keypair, public_exponent is %lu, key_size is %d\n", exponent, (int)key_size);
    // Accepts whole bytes from 8 to 4096 bits: 2048 passes, 2047 fails the division by 8 and 4104
    // is too large. The test comes before the one for the crypto table, so a bad size is reported
    // as such even without a table.
    if (key_size == 0 || key_size > 4096 || key_size % 8 != 0) {
        KM_LOGE("Invalid key size of %u bits specified for RSA key generation", key_size);
        return KM_ERROR_UNSUPPORTED_KEY_SIZE;
    }
    // No crypto table: its entry points would be called through NULL.
    if (c == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;

    // Everything released at the label is declared before the first goto, because C++ does not let
    // a jump skip the initialisation of a variable that is in scope at its target.
    keymaster_error_t err;
    uint8_t *material = nullptr;
    uint32_t material_len = 0;
    KmParamBuf km_params;
    // Both objects are requested before either is tested. If only one of them could be allocated,
    // the cleanup at the label frees that one.
    BIGNUM *e = c->BN_new();
    RSA *rsa = c->RSA_new();
    if (e == nullptr || rsa == nullptr) {
        KM_LOGE("RSA malloc failed");
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    // Both library calls return 0 on failure. The short circuit keeps a key from being generated
    // with an exponent that was never set.
    if (!c->BN_set_word(e, exponent) || !c->RSA_generate_key_ex(rsa, (int)key_size, e, nullptr)) {
        KM_LOGE("openssl generatekey failed");
        err = KM_ERROR_UNKNOWN_ERROR;
        goto out;
    }
    material = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (material == nullptr) {
        KM_LOGE("alloc rsa key failed");
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    // Writes the key into the buffer in the form the application expects and sets material_len to
    // the part used. Its error code goes to the caller as it is.
    err = km_build_rsa_material(c, rsa, material, KM_TA_BUFFER_SIZE, &material_len);
    if (err != KM_ERROR_OK)
        goto out;
    if (build_params(params, &km_params) != KM_ERROR_OK) {
        KM_LOGE("build km params failed");
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    // The caller's whole parameter set goes along, not just the size and exponent read above. The
    // final true selects the error reporting for generation.
    err = import_material(tee_context(dev), km_params, material, material_len, KM_ORIGIN_FLAG_GENERATED, key_blob,
                          characteristics, true);
    if (err == KM_ERROR_OK)
        KM_LOGI("%s success",
                "keymaster_error_t kemo_km_generate_key_ext(const keymaster2_device_t *, const "
                "keymaster_key_param_set_t *, keymaster_key_blob_t *, keymaster_key_characteristics_t *)");
out:
    // The buffer holds the private key in the clear. All of it is wiped, not just material_len
    // bytes, so that a build that failed halfway leaves nothing behind either. A null pointer is
    // accepted for the jumps taken before the allocation.
    km_wipe_free(material, KM_TA_BUFFER_SIZE);
    if (rsa != nullptr)
        c->RSA_free(rsa);
    if (e != nullptr)
        c->BN_free(e);
    return err;
}

// Takes a PKCS#8 PrivateKeyInfo apart into the key material of its type.
keymaster_error_t pkcs8_to_material(const KmCryptoTable *c, const keymaster_blob_t *key_data, uint8_t *material,
                                    uint32_t *material_len)
{
    // This is the answer for each failure that sets no other code: data that does not decode, a
    // key of another type, or an RSA or EC object that cannot be obtained.
    keymaster_error_t err = KM_ERROR_UNSUPPORTED_KEY_FORMAT;
    // The decoder moves the pointer it is given past the bytes it has read, so it gets a copy and
    // key_data keeps pointing at the start.
    const uint8_t *p = key_data->data;
    PKCS8_PRIV_KEY_INFO *p8 = nullptr;
    EVP_PKEY *pkey = nullptr;
    // The decoder takes a long: a longer length would be cut and read as negative.
    if (key_data->data_length <= LONG_MAX)
        p8 = c->d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)key_data->data_length);
    if (p8 == nullptr) {
        KM_LOGE("pkcs8 is NULL");
        // Nothing has been allocated so far, so this is the one exit that can bypass the cleanup
        // below.
        return err;
    }
    // The result is an object of its own; p8 still has to be freed separately at the end.
    pkey = c->EVP_PKCS82PKEY(p8);
    if (pkey == nullptr) {
        KM_LOGE("pkey is NULL");
    } else if (pkey->type == 6 || pkey->type == 19) {
        // The get1 functions return a reference of their own, so the RSA or EC object is released
        // here in addition to the release of pkey below. Types 6 and 19 both come this way, while
        // 408 takes the EC branch.
        RSA *rsa = c->EVP_PKEY_get1_RSA(pkey);
        if (rsa == nullptr) {
            KM_LOGE("rsa is NULL");
        } else {
            // Whatever goes wrong while the RSA material is built is reported as an unsupported
            // format. The EC branch differs: it passes on the builder's own code.
            err = km_build_rsa_material(c, rsa, material, KM_TA_BUFFER_SIZE, material_len) == KM_ERROR_OK
                      ? KM_ERROR_OK
                      : KM_ERROR_UNSUPPORTED_KEY_FORMAT;
            c->RSA_free(rsa);
        }
    } else if (pkey->type == 408) {
        EC_KEY *ec = c->EVP_PKEY_get1_EC_KEY(pkey);
        // Without the EC object every following step would read through NULL.
        if (ec == nullptr) {
            KM_LOGE("ec key is NULL");
        } else {
            err = km_build_ec_material(c, ec, material, KM_TA_BUFFER_SIZE, material_len);
            c->EC_KEY_free(ec);
        }
    } else {
        KM_LOGE("invalid key type:%d\n", pkey->type);
    }
    if (pkey != nullptr)
        c->EVP_PKEY_free(pkey);
    c->PKCS8_PRIV_KEY_INFO_free(p8);
    return err;
}

// Resets an output set so that a later failure does not leave the caller with old pointers. It
// does not free what the record held before, and null means that the caller wants no output
// parameters.
void clear_param_set(keymaster_key_param_set_t *set)
{
    if (set != nullptr) {
        set->params = nullptr;
        set->length = 0;
    }
}

// Same reset for an output blob, with null for an output that is not wanted and nothing freed.
void clear_blob(keymaster_blob_t *blob)
{
    if (blob != nullptr) {
        blob->data = nullptr;
        blob->data_length = 0;
    }
}

// Gives 16 for 0, 16 for 1 to 16 and 32 for 17, so a buffer sized with it is never empty. The
// addition wraps for n above SIZE_MAX - 15, so a caller with an unbounded length has to refuse
// such values first.
size_t round_up_16(size_t n) { return n == 0 ? 16 : (n + 15) / 16 * 16; }

// Results of open that are not keymaster errors.
const int kOpenFailed = -1;
// Returned before anything has been acquired, so this failure has nothing to undo.
const int kOpenBadDeviceName = -22;
// A code of its own lets the caller tell a TEE that cannot be reached from a wrong device name and
// from a crypto library that did not load.
const int kOpenNoTeeContext = -16;

}  // namespace

extern "C" {

// Finalises and frees the TEE context, frees the device and gives back the crypto table.
static void release_device(keymaster2_device_t *dev, TEEC_Context *ctx)
{
    // The context must have been initialised and is finalised before its memory goes away. The
    // device may be null, which kemo_km_open uses when the allocation of the device fails. The
    // crypto table comes last and may be unloaded by this call, so no library function may be used
    // afterwards.
    TEEC_FinalizeContext(ctx);
    free(ctx);
    free(dev);
    km_crypto_release();
}

static int kemo_km_close(hw_device_t *device)
{
    KM_LOGI("kemo_km_close start");
    // The cast relies on common being the first member of the device record, because kemo_km_open
    // hands out the address of that member.
    keymaster2_device_t *dev = reinterpret_cast<keymaster2_device_t *>(device);
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    // Ends the lifetime of the device and gives back one use of the crypto table. A second close
    // of the same device would read freed memory and also upset the count that other open devices
    // depend on.
    release_device(dev, ctx);
    KM_LOGI("kemo_km_close success");
    return 0;
}

static keymaster_error_t kemo_km_configure(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params)
{
    KM_LOGI("kemo_km_configure start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr || params == nullptr || !valid_set(params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    // Separate flags record whether a value was found, so a version or patch level of 0 is still
    // told apart from a missing one.
    uint32_t os_version = 0, os_patchlevel = 0;
    bool have_version = false, have_patchlevel = false;
    // Stops once both tags have been seen. Until then a repeated tag replaces the earlier value:
    // for version 1, version 2, patch level the application gets version 2, but for version 1,
    // patch level, version 2 it gets version 1.
    for (size_t i = 0; i < params->length && !(have_version && have_patchlevel); i++) {
        if (params->params[i].tag == KM_TAG_OS_VERSION) {
            os_version = params->params[i].integer;
            have_version = true;
        } else if (params->params[i].tag == KM_TAG_OS_PATCHLEVEL) {
            os_patchlevel = params->params[i].integer;
            have_patchlevel = true;
        }
    }
    if (!have_version || !have_patchlevel) {
        KM_LOGE("Configuration parameters must contain OS version and patch level");
        return KM_ERROR_INVALID_ARGUMENT;
    }
    // The application gets the two plain numbers. The parameter set is not serialised here, and
    // other tags in it are ignored.
    TEEC_Result ret = TEE_KmConfigure(ctx, os_version, os_patchlevel);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_KmConfigure failed, ret=0x%x", ret);
        return to_km_error(ret);
    }
    KM_LOGI("kemo_km_configure success");
    return KM_ERROR_OK;
}

static keymaster_error_t kemo_km_add_rng_entropy(const keymaster2_device_t *dev, const uint8_t *data,
                                                 size_t data_length)
{
    (void)data;
    (void)data_length;
    KM_LOGI("kemo_km_add_rng_entropy start");
    if (tee_context(dev) == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    KM_LOGI("kemo_km_add_rng_entropy success");
    return KM_ERROR_OK;
}

// Takes one of two routes: an RSA request goes to generate_rsa, which makes the pair in this
// process, and any other request is sent to the application, which returns the finished blob. Both
// routes end in hand_over_key, so the caller owns the results in the same way.
static keymaster_error_t kemo_km_generate_key(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params,
                                              keymaster_key_blob_t *key_blob,
                                              keymaster_key_characteristics_t *characteristics)
{
    KM_LOGI("kemo_km_generate_key start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr || params == nullptr || !valid_set(params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (key_blob == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;

    // RSA pairs are generated here and imported; everything else is generated by the application.
    for (size_t i = 0; i < params->length; i++) {
        // The scan covers the whole set, so an RSA entry decides the route even when an entry for
        // another algorithm stands before it.
        if (params->params[i].tag == KM_TAG_ALGORITHM && params->params[i].enumerated == KM_ALGORITHM_RSA)
            return generate_rsa(dev, params, key_blob, characteristics);
    }

    KmParamBuf km_params;
    if (build_params(params, &km_params) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint8_t *blob = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    uint8_t *chars = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    // Both pointers are tested together after the two allocations. Freeing the one that is null
    // does nothing, so a single branch serves either failure.
    if (blob == nullptr || chars == nullptr) {
        free(blob);
        free(chars);
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // Capacities on the way in, returned lengths on the way out.
    uint32_t blob_len = KM_TA_BUFFER_SIZE, chars_len = KM_TA_BUFFER_SIZE;
    keymaster_error_t err;
    TEEC_Result ret = TEE_GenerateKey(ctx, km_params.data, km_params.len, blob, &blob_len, chars, &chars_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_GenerateKey failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else {
        // With null for both messages, a failed allocation or unreadable characteristics are
        // returned without a log line of their own.
        err = hand_over_key(blob, blob_len, chars, chars_len, key_blob, characteristics, nullptr, nullptr);
        if (err == KM_ERROR_OK)
            KM_LOGI("kemo_km_generate_key success");
    }
    free(blob);
    free(chars);
    return err;
}

static keymaster_error_t kemo_km_get_key_characteristics(const keymaster2_device_t *dev,
                                                         const keymaster_key_blob_t *key_blob,
                                                         const keymaster_blob_t *client_id,
                                                         const keymaster_blob_t *app_data,
                                                         keymaster_key_characteristics_t *characteristics)
{
    KM_LOGI("kemo_km_get_key_characteristics start");
    TEEC_Context *ctx = tee_context(dev);
    // The order of the checks decides which error a caller with several bad arguments sees:
    // missing inputs first, then the missing output record, then a blob that is too long.
    if (ctx == nullptr || key_blob == nullptr || key_blob->key_material == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (characteristics == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    // A longer blob would reach the application cut to 32 bits.
    if (!fits_u32(key_blob->key_material_size))
        return KM_ERROR_INVALID_KEY_BLOB;
    // Stays empty when neither the client id nor the application data is given, and the
    // application is then called with a null buffer of length 0.
    KmParamBuf client;
    if (build_client_params(client_id, app_data, &client) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint8_t *chars = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (chars == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint32_t chars_len = KM_TA_BUFFER_SIZE;
    keymaster_error_t err = KM_ERROR_OK;
    TEEC_Result ret = TEE_GetKeyCharacteristics(ctx, client.data, client.len, key_blob->key_material,
                                                (uint32_t)key_blob->key_material_size, chars, &chars_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_GetKeyCharacteristics failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else if (km_parse_characteristics(chars, chars_len, characteristics) != 0) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
    } else {
        KM_LOGI("kemo_km_get_key_characteristics success");
    }
    free(chars);
    return err;
}

// Brings the key into a form the application takes and then shares import_material with RSA
// generation. Raw key data is passed on as it came, while PKCS#8 data is first taken apart by the
// crypto library. Any other format is refused.
static keymaster_error_t kemo_km_import_key(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params,
                                            keymaster_key_format_t key_format, const keymaster_blob_t *key_data,
                                            keymaster_key_blob_t *key_blob,
                                            keymaster_key_characteristics_t *characteristics)
{
    KM_LOGI("kemo_km_import_key start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (params == nullptr || key_data == nullptr || key_data->data == nullptr || !valid_set(params)) {
        KM_LOGE("params or key_data is NULL");
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    }
    if (key_blob == nullptr) {
        KM_LOGE("key_blob is NULL");
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    }
    // The table is demanded for raw keys too, although only the PKCS#8 branch calls into it.
    const KmCryptoTable *c = km_crypto();
    // No crypto table: its entry points would be called through NULL.
    if (c == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;

    KmParamBuf km_params;
    if (build_params(params, &km_params) != KM_ERROR_OK) {
        KM_LOGE("build km params failed");
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // Allocated for both formats, so that one wipe at the end covers them; only the PKCS#8 branch
    // writes to it.
    uint8_t *material = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (material == nullptr) {
        KM_LOGE("alloc rsa/ec key failed");
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    keymaster_error_t err = KM_ERROR_OK;
    // Points at either the caller's raw data or the local material, and is never freed through
    // this name. That keeps the ownership of both buffers where it was.
    const uint8_t *send = nullptr;
    uint32_t send_len = 0;
    if (key_format == KM_KEY_FORMAT_RAW) {
        // The material's length travels as 32 bits: a longer one would reach the application cut.
        if (!fits_u32(key_data->data_length)) {
            err = KM_ERROR_INVALID_INPUT_LENGTH;
        } else {
            send = key_data->data;
            send_len = (uint32_t)key_data->data_length;
        }
    } else if (key_format == KM_KEY_FORMAT_PKCS8) {
        // Fills material and sets send_len to the bytes used. If this fails, send is still
        // assigned below, but the test of err keeps it from being used.
        err = pkcs8_to_material(c, key_data, material, &send_len);
        if (err != KM_ERROR_OK)
            KM_LOGE("parse pkcs8 key failed");
        send = material;
    } else {
        KM_LOGE("wrong key format\n");
        err = KM_ERROR_UNSUPPORTED_KEY_FORMAT;
    }
    if (err == KM_ERROR_OK) {
        // The final false makes the application's own error code reach the caller.
        err = import_material(ctx, km_params, send, send_len, KM_ORIGIN_FLAG_IMPORTED, key_blob, characteristics,
                              false);
        if (err == KM_ERROR_OK)
            KM_LOGI("kemo_km_import_key success");
    }
    // This must stay behind the import, because send may still point into the buffer until then.
    // The full size is wiped, whatever part of it was filled.
    km_wipe_free(material, KM_TA_BUFFER_SIZE);
    return err;
}

// The application returns the public key in its own layout, and km_public_key_to_x509 encodes it
// into a blob for the caller. That second step is why an export needs the crypto table.
static keymaster_error_t kemo_km_export_key(const keymaster2_device_t *dev, keymaster_key_format_t export_format,
                                            const keymaster_key_blob_t *key_to_export,
                                            const keymaster_blob_t *client_id, const keymaster_blob_t *app_data,
                                            keymaster_blob_t *export_data)
{
    KM_LOGI("kemo_km_export_key start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr || key_to_export == nullptr || key_to_export->key_material == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (export_data == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    // A longer blob would reach the application cut to 32 bits.
    if (!fits_u32(key_to_export->key_material_size))
        return KM_ERROR_INVALID_KEY_BLOB;
    const KmCryptoTable *c = km_crypto();
    // No crypto table: its entry points would be called through NULL.
    if (c == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    KmParamBuf client;
    if (build_client_params(client_id, app_data, &client) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // X.509 is the only format supported. The check comes after the argument checks, so a missing
    // pointer is reported ahead of a wrong format.
    if (export_format != KM_KEY_FORMAT_X509)
        return KM_ERROR_UNSUPPORTED_KEY_FORMAT;

    uint8_t *out = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (out == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint32_t out_len = KM_TA_BUFFER_SIZE;
    keymaster_error_t err;
    TEEC_Result ret = TEE_ExportKey(ctx, client.data, client.len, key_to_export->key_material,
                                    (uint32_t)key_to_export->key_material_size, out, &out_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Export failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else {
        // The length the application returned bounds what the encoder may read. The encoder's own
        // error code is passed on.
        err = km_public_key_to_x509(c, out, out_len, export_data);
        if (err == KM_ERROR_OK)
            KM_LOGI("kemo_km_export_key success");
    }
    free(out);
    return err;
}

// Splits the returned chain {u32 count, count x {u32 length, bytes}} into the
// caller's chain record. Every length is checked against what was returned.
static keymaster_error_t extract_attest_chain(const uint8_t *buf, uint32_t len, keymaster_cert_chain_t *chain)
{
    // Clears whatever the caller's record held, so that the failures below start from no entries
    // and a count of 0.
    if (memset_s(chain, sizeof(*chain), 0, sizeof(*chain)) != 0)
        return KM_ERROR_UNKNOWN_ERROR;
    // Shorter than the count word: the count would be read from bytes the
    // application never wrote.
    if (len < 4) {
        KM_LOGE("extract chain out error: buf len invalid[%d].\n", (int)len);
        return KM_ERROR_UNKNOWN_ERROR;
    }
    uint32_t count;
    // Copied instead of read through a cast pointer, because the length words further on can stand
    // at any offset. The bytes are taken in the processor's own order.
    memcpy(&count, buf, 4);
    chain->entry_count = count;
    // On every failure the record goes back with no entries and a count of 0: a
    // count left standing beside a NULL or freed entry array makes the caller's
    // release of the chain read and free through it.
    if (count == 0 || count == 1) {
        // A chain has to hold at least two certificates, so a single one is refused just like
        // none.
        KM_LOGE("out_chain entry_count err.\n");
        chain->entry_count = 0;
        return KM_ERROR_UNKNOWN_ERROR;
    }
    // Each entry needs at least its length word: a count the returned length
    // cannot hold would size the entry array from the application's word alone
    // (up to 64 GiB) before the first entry is checked.
    if (count > (len - 4) / 4) {
        // For example, 20 returned bytes leave 16 after the count, which is room for at most 4
        // length words, so a count of 5 ends here.
        KM_LOGE("extract chain out error: buf len invalid[%d].\n", (int)len);
        chain->entry_count = 0;
        return KM_ERROR_UNKNOWN_ERROR;
    }
    // Zeroed memory matters here: entries that were not reached keep a null pointer, and the
    // cleanup below can then free all of them without knowing how far the loop came.
    chain->entries = static_cast<keymaster_blob_t *>(calloc(count, sizeof(keymaster_blob_t)));
    if (chain->entries == nullptr) {
        KM_LOGE("malloc chain entries failed.\n");
        chain->entry_count = 0;
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    keymaster_error_t err = KM_ERROR_OK;
    // Offset of the next unread byte, starting behind the count. It never exceeds len, so the
    // subtractions in the loop cannot wrap.
    uint32_t pos = 4;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n = 0;
        // The length word is read only when 4 bytes are left for it. The comparison subtracts from
        // len because pos + n could overflow with a large n. With len 30 and pos 4, the first
        // certificate may have at most 22 bytes.
        if (len - pos < 4 || (memcpy(&n, buf + pos, 4), n > len - pos - 4)) {
            KM_LOGE("extract chain out error: buf len invalid[%d].\n", (int)len);
            err = KM_ERROR_UNKNOWN_ERROR;
            break;
        }
        pos += 4;
        // A certificate of length 0 makes the whole chain invalid.
        if (n == 0) {
            err = KM_ERROR_UNKNOWN_ERROR;
            break;
        }
        uint8_t *cert = static_cast<uint8_t *>(malloc(n));
        if (cert == nullptr) {
            err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
            break;
        }
        if (memcpy_s(cert, n, buf + pos, n) != 0) {
            KM_LOGE("memcpy_s chain failed");
            free(cert);
            err = KM_ERROR_UNKNOWN_ERROR;
            break;
        }
        // The entry owns the copy from here on, so the cleanup after the loop covers it. Until
        // this point a failure has to free cert itself.
        chain->entries[i].data = cert;
        chain->entries[i].data_length = n;
        // With a first certificate of 6 bytes, its length stands at 4 to 7 and its bytes at 8 to
        // 13, and the next entry starts at 14.
        pos += n;
    }
    if (err != KM_ERROR_OK) {
        // Runs over all entries, filled or not. The caller gets either the complete chain or an
        // empty record, never a part of it.
        for (uint32_t i = 0; i < count; i++)
            free(const_cast<uint8_t *>(chain->entries[i].data));
        free(chain->entries);
        chain->entries = nullptr;
        chain->entry_count = 0;
        return err;
    }
    KM_LOGI("extract attest cert chain success, entry_count=%d.\n", (int)count);
    return KM_ERROR_OK;
}

// Opening shared by attest and upgrade: a key blob, a parameter set and an
// output record. Checks them in the module's order and serialises the set.
static keymaster_error_t prepare_blob_call(const keymaster2_device_t *dev, const keymaster_key_blob_t *key,
                                           const keymaster_key_param_set_t *params, const void *out,
                                           TEEC_Context **ctx, KmParamBuf *km_params)
{
    *ctx = tee_context(dev);
    // The context is stored before the first check, so the caller's variable is set even when this
    // fails. An empty parameter set is accepted, a missing one is not.
    if (*ctx == nullptr || key == nullptr || key->key_material == nullptr || params == nullptr || !valid_set(params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (out == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    // A longer blob would reach the application cut to 32 bits.
    if (!fits_u32(key->key_material_size))
        return KM_ERROR_INVALID_KEY_BLOB;
    // The buffer belongs to the caller's KmParamBuf, whose destructor frees it after the
    // operation.
    if (build_params(params, km_params) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    return KM_ERROR_OK;
}

// The application signs and returns the whole chain as one buffer; extract_attest_chain then
// splits it into separately allocated certificates that the caller owns. The caller's record is
// first written during that split, so a failure before it leaves the record as it came.
static keymaster_error_t kemo_km_attest_key(const keymaster2_device_t *dev, const keymaster_key_blob_t *key_to_attest,
                                            const keymaster_key_param_set_t *attest_params,
                                            keymaster_cert_chain_t *cert_chain)
{
    KM_LOGI("kemo_km_attest_key start");
    // Left unset here because prepare_blob_call assigns it before it can return.
    TEEC_Context *ctx;
    KmParamBuf km_params;
    keymaster_error_t err = prepare_blob_call(dev, key_to_attest, attest_params, cert_chain, &ctx, &km_params);
    if (err != KM_ERROR_OK)
        return err;
    uint8_t *chain = static_cast<uint8_t *>(malloc(KM_TA_CHAIN_BUFFER_SIZE));
    if (chain == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // Goes in as the capacity and comes back as the length, which the split uses as the bound for
    // each of its reads.
    uint32_t chain_len = KM_TA_CHAIN_BUFFER_SIZE;
    TEEC_Result ret = TEE_Attest_key(ctx, key_to_attest->key_material, (uint32_t)key_to_attest->key_material_size,
                                     km_params.data, km_params.len, chain, &chain_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Attest_key failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else {
        err = extract_attest_chain(chain, chain_len, cert_chain);
        if (err != KM_ERROR_OK)
            KM_LOGE("extract_attest_chain out error.\n");
        else
            KM_LOGI("kemo_km_attest_key success");
    }
    free(chain);
    return err;
}

// The upgraded key is a new blob in memory of its own. The old blob is only read and stays with
// the caller, who has to free both.
static keymaster_error_t kemo_km_upgrade_key(const keymaster2_device_t *dev, const keymaster_key_blob_t *key_to_upgrade,
                                             const keymaster_key_param_set_t *upgrade_params,
                                             keymaster_key_blob_t *upgraded_key)
{
    KM_LOGI("kemo_km_upgrade_key start");
    TEEC_Context *ctx;
    KmParamBuf km_params;
    keymaster_error_t err = prepare_blob_call(dev, key_to_upgrade, upgrade_params, upgraded_key, &ctx, &km_params);
    if (err != KM_ERROR_OK)
        return err;
    uint8_t *blob = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (blob == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint32_t blob_len = KM_TA_BUFFER_SIZE;
    TEEC_Result ret = TEE_Upgrade(ctx, key_to_upgrade->key_material, (uint32_t)key_to_upgrade->key_material_size,
                                  km_params.data, km_params.len, blob, &blob_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Upgrade failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else {
        // No allocation message is named, so a lack of memory at this point is returned without
        // being logged.
        err = hand_over_blob(blob, blob_len, upgraded_key, "memcpy_s upgrade key payload failed");
        if (err == KM_ERROR_OK)
            KM_LOGI("kemo_km_upgrade_key success");
    }
    free(blob);
    return err;
}

// Starts an operation in the application and returns the handle that update, finish and abort pass
// back to it. The module keeps no record of running operations; all of their state sits behind
// that handle.
static keymaster_error_t kemo_km_begin(const keymaster2_device_t *dev, keymaster_purpose_t purpose,
                                       const keymaster_key_blob_t *key, const keymaster_key_param_set_t *in_params,
                                       keymaster_key_param_set_t *out_params,
                                       keymaster_operation_handle_t *operation_handle)
{
    KM_LOGI("kemo_km_begin start");
    TEEC_Context *ctx = tee_context(dev);
    // A null parameter set is accepted here, unlike in generate, import, attest and upgrade.
    if (ctx == nullptr || key == nullptr || key->key_material == nullptr || !valid_set(in_params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (operation_handle == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    // A longer blob would reach the application cut to 32 bits.
    if (!fits_u32(key->key_material_size))
        return KM_ERROR_INVALID_KEY_BLOB;
    // Cleared ahead of the call so that a failure, or an operation without output parameters,
    // leaves an empty set instead of the caller's old values.
    clear_param_set(out_params);
    KmParamBuf km_params;
    if (build_params(in_params, &km_params) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint8_t *out = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (out == nullptr)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    uint32_t out_len = KM_TA_BUFFER_SIZE;
    // Held locally and copied to the caller only when the output parameters have been delivered
    // too, so an error never comes with a handle.
    uint64_t handle = 0;
    keymaster_error_t err = KM_ERROR_OK;
    TEEC_Result ret = TEE_Begin(ctx, (uint32_t)purpose, km_params.data, km_params.len, key->key_material,
                                (uint32_t)key->key_material_size, out, &out_len, &handle);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Begin failed, ret=0x%x", ret);
        err = to_km_error(ret);
    } else {
        if (out_params == nullptr)
            KM_LOGI("out_params is NULL");
        KM_LOGI("out_params_buffer_len = %u", out_len);
        // A returned length of 0 means that there are no output parameters, and the set stays
        // empty as cleared above.
        if (out_params != nullptr && out_len != 0 && km_parse_param_set(out, out_len, out_params) != 0)
            err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        if (err == KM_ERROR_OK) {
            *operation_handle = handle;
            KM_LOGI("kemo_km_begin success");
        }
    }
    free(out);
    return err;
}

// Feeds input of any size to the application in chunks of at most KM_TA_BUFFER_SIZE and collects
// the output of all of them in one buffer. That buffer goes to the caller without another copy.
// The caller's consumed count is written only when every chunk succeeded.
static keymaster_error_t kemo_km_update(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle,
                                        const keymaster_key_param_set_t *in_params, const keymaster_blob_t *input,
                                        size_t *input_consumed, keymaster_key_param_set_t *out_params,
                                        keymaster_blob_t *output)
{
    KM_LOGI("kemo_km_update start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr || input == nullptr || !valid_set(in_params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    if (input_consumed == nullptr)
        return KM_ERROR_OUTPUT_PARAMETER_NULL;
    clear_param_set(out_params);
    clear_blob(output);

    KmParamBuf km_params;
    if (build_params(in_params, &km_params) != KM_ERROR_OK)
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // Input without a data pointer is still taken in chunks of its length; each
    // chunk travels as no input at all.
    size_t total = input->data_length;
    // Rounding a length this close to SIZE_MAX up to 16 would wrap: the output
    // buffer would be too small for what the application writes into it.
    if (total > SIZE_MAX - 16)
        return KM_ERROR_INVALID_INPUT_LENGTH;
    // Room for the whole input rounded up to 16 bytes: 20 bytes of input get 32, and empty input
    // still gets 16.
    size_t out_cap = round_up_16(total);
    uint8_t *out_params_buf = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    uint8_t *out_buf = static_cast<uint8_t *>(malloc(out_cap));
    if (out_params_buf == nullptr || out_buf == nullptr) {
        free(out_params_buf);
        free(out_buf);
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }

    keymaster_error_t err = KM_ERROR_OK;
    // consumed is the read position in the input and gathered the write position in the output.
    // They advance separately, because a chunk may produce more or fewer bytes than it takes in.
    size_t consumed = 0, gathered = 0;
    uint32_t out_params_len = 0;
    // The body runs at least once, so empty input still reaches the application, as a chunk of 0
    // bytes with 16 bytes of output room.
    do {
        size_t chunk = total - consumed;
        if (chunk > KM_TA_BUFFER_SIZE)
            chunk = KM_TA_BUFFER_SIZE;
        // Output space offered for this chunk. The call replaces it with the number of bytes
        // written: a chunk of 5 is offered 16 bytes, and if nothing comes back room is 0.
        uint32_t room = (uint32_t)round_up_16(chunk);
        // Output beyond the room given would put this chunk's room past the end of
        // the output buffer.
        if (room > out_cap - gathered) {
            err = KM_ERROR_INSUFFICIENT_BUFFER_SPACE;
            break;
        }
        // Has to be set again for each chunk, because the call replaces the capacity with the
        // length it returned. Each chunk also writes over the parameters of the one before, so
        // those of the last chunk are what gets parsed after the loop.
        out_params_len = KM_TA_BUFFER_SIZE;
        TEEC_Result ret = TEE_Update(ctx, operation_handle, km_params.data, km_params.len,
                                     input->data != nullptr ? input->data + consumed : nullptr, (uint32_t)chunk,
                                     out_params_buf, &out_params_len, out_buf + gathered, &room);
        if (ret != TEEC_SUCCESS) {
            KM_LOGE("TEE_Update failed, ret=0x%x", ret);
            err = to_km_error(ret);
            break;
        }
        // A successful call counts as having taken the whole chunk. This guarantees progress, so
        // the loop ends.
        consumed += chunk;
        // The next output is placed directly behind the bytes written so far, without gaps from
        // unused room.
        gathered += room;
    } while (consumed < total);

    if (err == KM_ERROR_OK && out_params != nullptr && out_params_len != 0 &&
        km_parse_param_set(out_params_buf, out_params_len, out_params) != 0)
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
    // Ownership of the buffer moves to the caller, and the local pointer is cleared so that the
    // wipe below passes over it. The allocation can be larger than data_length. Without any output
    // the caller's blob stays empty and the buffer is freed here.
    if (err == KM_ERROR_OK && output != nullptr && gathered != 0) {
        output->data = out_buf;
        output->data_length = gathered;
        out_buf = nullptr;
    }
    if (err == KM_ERROR_OK) {
        *input_consumed = consumed;
        KM_LOGI("kemo_km_update success");
    }
    // The buffer may hold decrypted data when it was not handed over, so it is wiped in full.
    // After the hand-over the pointer is null and nothing happens.
    km_wipe_free(out_buf, out_cap);
    free(out_params_buf);
    return err;
}

// Packs the last input and the signature into one buffer, sends it with the parameters and copies
// the result out. The output blob is filled last, after the parameters have been parsed, so each
// failure before it has only the parameters to give back.
static keymaster_error_t kemo_km_finish(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle,
                                        const keymaster_key_param_set_t *in_params, const keymaster_blob_t *input,
                                        const keymaster_blob_t *signature, keymaster_key_param_set_t *out_params,
                                        keymaster_blob_t *output)
{
    KM_LOGI("kemo_km_finish start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr || !valid_set(in_params))
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    clear_param_set(out_params);
    // A record without a data pointer is treated as absent and its length is ignored.
    bool have_input = input != nullptr && input->data != nullptr;
    bool have_sig = signature != nullptr && signature->data != nullptr;
    size_t n = have_input ? input->data_length : 0;
    size_t s = have_sig ? signature->data_length : 0;
    // The limit itself is refused as well: the largest final input is KM_TA_BUFFER_SIZE - 1 bytes.
    // Longer data has to go through update first, which splits it.
    if (n >= KM_TA_BUFFER_SIZE) {
        KM_LOGE("finish input data length invalid,bigger than 4K\n");
        return KM_ERROR_INVALID_INPUT_LENGTH;
    }
    // The final input's length is a 32-bit word: a signature this long would wrap
    // it, and the copies would write past the buffer allocated for it.
    if (s > UINT32_MAX - 10 - n)
        return KM_ERROR_INVALID_INPUT_LENGTH;
    clear_blob(output);

    // Final input: 0, u32 n, input, 1, u32 s, signature.
    uint8_t *final_input = nullptr;
    uint32_t final_len = 0;
    // With neither input nor signature the application gets a null buffer of length 0. If only one
    // is present, the other still gets its marker and a length of 0, so the layout stays the same.
    if (have_input || have_sig) {
        // The 10 extra bytes are two markers and two 4-byte lengths. For n = 3 and s = 2 the total
        // is 15: marker at 0, length at 1 to 4, input at 5 to 7, marker at 8, length at 9 to 12
        // and signature at 13 to 14.
        final_len = (uint32_t)(n + s + 10);
        final_input = static_cast<uint8_t *>(malloc(final_len));
        if (final_input == nullptr) {
            KM_LOGE("build final input buffer mem alloc failed.\n");
            return KM_ERROR_MEMORY_ALLOCATION_FAILED;
        }
        uint32_t n32 = (uint32_t)n, s32 = (uint32_t)s;
        final_input[0] = 0;
        memcpy(final_input + 1, &n32, 4);
        final_input[5 + n] = 1;
        memcpy(final_input + 6 + n, &s32, 4);
        // The tests for 0 also protect the pointers: input and signature may be null, and a length
        // other than 0 proves that the record and its data exist.
        if ((n != 0 && memcpy_s(final_input + 5, final_len - 5, input->data, n) != 0) ||
            (s != 0 && memcpy_s(final_input + 10 + n, final_len - 10 - n, signature->data, s) != 0)) {
            km_wipe_free(final_input, final_len);
            return KM_ERROR_MEMORY_ALLOCATION_FAILED;
        }
    }

    // Declared ahead of the first goto, as the jump may not skip their initialisation. The null
    // pointers let the label run before the buffers have been allocated.
    KmParamBuf km_params;
    uint8_t *out_params_buf = nullptr;
    uint8_t *out_buf = nullptr;
    uint32_t out_params_len = KM_TA_BUFFER_SIZE, out_len = KM_TA_BUFFER_SIZE;
    keymaster_error_t err = KM_ERROR_OK;
    TEEC_Result ret;
    if (build_params(in_params, &km_params) != KM_ERROR_OK) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    out_params_buf = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    out_buf = static_cast<uint8_t *>(malloc(KM_TA_BUFFER_SIZE));
    if (out_params_buf == nullptr || out_buf == nullptr) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    ret = TEE_Finish(ctx, operation_handle, km_params.data, km_params.len, final_input, final_len, out_params_buf,
                     &out_params_len, out_buf, &out_len);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Finish failed, ret=0x%x", ret);
        err = to_km_error(ret);
        goto out;
    }
    if (out_params != nullptr && out_params_len != 0 &&
        km_parse_param_set(out_params_buf, out_params_len, out_params) != 0) {
        err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        goto out;
    }
    if (output != nullptr && out_len != 0) {
        // The caller gets a copy of exactly the returned length, and the scratch buffer stays here
        // to be wiped.
        uint8_t *copy = static_cast<uint8_t *>(malloc(out_len));
        if (copy == nullptr) {
            // The output parameters were already parsed into the caller's record. They are given
            // back so that a failed finish does not leave the caller with memory to free.
            km_free_param_set(out_params);
            err = KM_ERROR_MEMORY_ALLOCATION_FAILED;
            goto out;
        }
        if (memcpy_s(copy, out_len, out_buf, out_len) != 0) {
            KM_LOGE("memcpy_s out data failed");
            free(copy);
            km_free_param_set(out_params);
            err = KM_ERROR_UNKNOWN_ERROR;
            goto out;
        }
        // Written only now, so on every failure after the reset above the output blob stays empty.
        output->data = copy;
        output->data_length = out_len;
    }
    if (output != nullptr)
        KM_LOGI("output data size=%zu", output->data_length);
    KM_LOGI("kemo_km_finish success");
out:
    // Both wiped buffers can hold plain data: the final input when encrypting, the output when
    // decrypting. Any of the pointers may still be null here, and final_len is 0 when no final
    // input was built.
    km_wipe_free(final_input, final_len);
    km_wipe_free(out_buf, KM_TA_BUFFER_SIZE);
    free(out_params_buf);
    return err;
}

// Only passes the handle on, since there is no state for the operation on this side that would
// have to be released.
static keymaster_error_t kemo_km_abort(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle)
{
    KM_LOGI("kemo_km_abort start");
    TEEC_Context *ctx = tee_context(dev);
    if (ctx == nullptr)
        return KM_ERROR_UNEXPECTED_NULL_POINTER;
    TEEC_Result ret = TEE_Abort(ctx, operation_handle);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("TEE_Abort failed, ret=0x%x", ret);
        return to_km_error(ret);
    }
    KM_LOGI("kemo_km_abort success");
    return KM_ERROR_OK;
}

// Acquires the crypto table, the TEE context and the device record in that order, and each failure
// gives back what was acquired before it. The table is counted per device, so a path that forgot
// to release it would keep the library loaded for the life of the process.
static int kemo_km_open(const hw_module_t *module, const char *name, hw_device_t **device)
{
    KM_LOGI("kemo_km_open start");
    // Checked before anything is acquired. This module offers a single device, so any other name
    // is refused.
    if (name == nullptr || strcmp(name, KEYSTORE_KEYMASTER) != 0)
        return kOpenBadDeviceName;
    if (km_crypto_acquire() != 0)
        return kOpenFailed;
    TEEC_Context *ctx = static_cast<TEEC_Context *>(calloc(1, sizeof(TEEC_Context)));
    // Without memory for the context (or below, the device) the record would be written through NULL.
    if (ctx == nullptr) {
        km_crypto_release();
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // The null name selects the default TEE.
    TEEC_Result ret = TEEC_InitializeContext(nullptr, ctx);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("Initialize TEE context failed, ret=0x%x\n", ret);
        // Frees the memory directly and not through release_device, because a context that failed
        // to initialise must not be finalised.
        free(ctx);
        km_crypto_release();
        return kOpenNoTeeContext;
    }
    // Zeroed, so every member that is not assigned below reads as null or 0.
    keymaster2_device_t *dev = static_cast<keymaster2_device_t *>(calloc(1, sizeof(keymaster2_device_t)));
    if (dev == nullptr) {
        // The context is initialised by now, so the full release is needed; the missing device is
        // passed as null.
        release_device(nullptr, ctx);
        return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    dev->common.tag = HARDWARE_DEVICE_TAG;
    dev->common.version = 1;
    dev->common.module = const_cast<hw_module_t *>(module);
    dev->common.close = kemo_km_close;
    // This is the pointer tee_context reads back in each operation. The device owns it until
    // kemo_km_close.
    dev->context = ctx;
    dev->flags = 0;
    dev->configure = kemo_km_configure;
    dev->add_rng_entropy = kemo_km_add_rng_entropy;
    dev->generate_key = kemo_km_generate_key;
    dev->get_key_characteristics = kemo_km_get_key_characteristics;
    dev->import_key = kemo_km_import_key;
    dev->export_key = kemo_km_export_key;
    dev->attest_key = kemo_km_attest_key;
    dev->upgrade_key = kemo_km_upgrade_key;
    // Both deletion entries are optional in the keymaster interface, and null tells the caller
    // that they are not implemented.
    dev->delete_key = nullptr;
    dev->delete_all_keys = nullptr;
    dev->begin = kemo_km_begin;
    dev->update = kemo_km_update;
    dev->finish = kemo_km_finish;
    dev->abort = kemo_km_abort;
    if (device == nullptr)
        release_device(dev, ctx);  // nobody takes the device: it is discarded
    else
        *device = &dev->common;
    KM_LOGI("kemo_km_open success");
    return 0;
}

// The module's method table has one entry, the open function through which the framework gets a
// device.
static hw_module_methods_t kemo_km_module_methods = {kemo_km_open};

// The Android hardware loader finds the module by this symbol, so it has to keep its name and stay
// visible outside the library. The values are matched to the fields of hw_module_t by position, so
// their order must not change.
KM_EXPORT hw_module_t HAL_MODULE_INFO_SYM = {
    HARDWARE_MODULE_TAG,
    KEYMASTER_MODULE_API_VERSION_2_0,
    HARDWARE_HAL_API_VERSION,
    KEYSTORE_HARDWARE_MODULE_ID,
    "Keymaster2 Kemo HAL",
    "Corvane Team",
    &kemo_km_module_methods,
    nullptr,
    {},
};

}  // extern "C"
