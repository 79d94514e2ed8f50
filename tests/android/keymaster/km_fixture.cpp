/*
 * Loads the keymaster module with dlopen, drives it through its device function table, and logs
 * each TEE command that the simulator reports. SetUp resets the simulated side and registers
 * observe before the module is loaded, then opens and configures the device; TearDown undoes this
 * in reverse. Tests describe keys with ParamSet, pass them to generate, import or run_op, and
 * check the results together with the entries in calls_. Buffers returned by the module are copied
 * into Bytes and released with free, so tests hold no module memory.
 */
#include "km_fixture.h"

#include <dlfcn.h>

#include <cstdlib>

// The value goes into the union member that the tag's type selects. Types other than the long and
// date ones take the default branch, which keeps only the low 32 bits of `v`.
ParamSet &ParamSet::num(keymaster_tag_t tag, uint64_t v)
{
    keymaster_key_param_t p{};
    p.tag = tag;
    switch (keymaster_tag_get_type(tag)) {
    case KM_ULONG: case KM_ULONG_REP: p.long_integer = v; break;
    case KM_DATE: p.date_time = v; break;
    default: p.integer = (uint32_t)v; break;
    }
    params_.push_back(p);
    return *this;
}

ParamSet &ParamSet::boolean(keymaster_tag_t tag)
{
    keymaster_key_param_t p{};
    p.tag = tag;
    p.boolean = true;
    params_.push_back(p);
    return *this;
}

ParamSet &ParamSet::bytes(keymaster_tag_t tag, const Bytes &b)
{
    // The parameter must point at the stored copy, not at `b`, which may be a temporary. When
    // storage_ grows, its inner vectors are moved and keep their heap buffers, so pointers taken
    // earlier stay valid.
    storage_.push_back(b);
    keymaster_key_param_t p{};
    p.tag = tag;
    p.blob.data = storage_.back().data();
    p.blob.data_length = b.size();
    params_.push_back(p);
    return *this;
}

// The result points into this object and is refreshed on each call. Adding a parameter can
// reallocate params_, so call get() again afterwards instead of keeping the old pointer.
const keymaster_key_param_set_t *ParamSet::get()
{
    set_.params = params_.empty() ? nullptr : params_.data();
    set_.length = params_.size();
    return &set_;
}

// For sets whose array and blob data were allocated with malloc, never for one from
// ParamSet::get(), whose memory belongs to vectors. Only byte-string and bignum tags carry a
// pointer; for other types the union holds a plain value that must not be freed. Clearing the
// fields makes a second call harmless.
void free_param_set(keymaster_key_param_set_t *set)
{
    for (size_t i = 0; i < set->length; i++) {
        keymaster_tag_type_t t = keymaster_tag_get_type(set->params[i].tag);
        if (t == KM_BYTES || t == KM_BIGNUM)
            free(const_cast<uint8_t *>(set->params[i].blob.data));
    }
    free(set->params);
    set->params = nullptr;
    set->length = 0;
}

void free_characteristics(keymaster_key_characteristics_t *c)
{
    free_param_set(&c->hw_enforced);
    free_param_set(&c->sw_enforced);
}

void free_chain(keymaster_cert_chain_t *chain)
{
    for (size_t i = 0; i < chain->entry_count && chain->entries != nullptr; i++)
        free(const_cast<uint8_t *>(chain->entries[i].data));
    free(chain->entries);
    chain->entries = nullptr;
    chain->entry_count = 0;
}

// Returns the first match, or null. The pointer refers into `set` and dies with it, so copy what
// is needed before free_param_set.
const keymaster_key_param_t *find_tag(const keymaster_key_param_set_t &set, keymaster_tag_t tag)
{
    for (size_t i = 0; i < set.length; i++) {
        if (set.params[i].tag == tag)
            return &set.params[i];
    }
    return nullptr;
}

Bytes blob_bytes(const keymaster_blob_t &b)
{
    return b.data == nullptr ? Bytes() : Bytes(b.data, b.data + b.data_length);
}

// Repeatable test data: with seed 1, the byte at index 2 is 1 + 14 = 15. The i * 7 term repeats
// every 256 bytes, so i >> 8 shifts each following block: index 256 gives seed + 1, not seed.
Bytes make_bytes(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(seed + i * 7 + (i >> 8));
    return b;
}

// Little-endian: 0x01020304 is appended as 04 03 02 01.
void put32(Bytes *b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back((uint8_t)(v >> (8 * i)));
}

void put64(Bytes *b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// Registered as a plain callback, so the fixture arrives through `user`. Contents are copied
// because the buffers belong to the caller. An output reference records only its size, as its
// buffer holds no input; other parameter types leave size 0 and no bytes.
void KmTest::observe(uint32_t cmd, const TEEC_Operation *op, void *user)
{
    KmTest *self = static_cast<KmTest *>(user);
    Invocation inv;
    inv.cmd = cmd;
    inv.types = op != nullptr ? op->paramTypes : 0;
    for (int i = 0; op != nullptr && i < 4; i++) {
        uint32_t t = TEEC_PARAM_TYPE_GET(inv.types, i);
        if (t == TEEC_MEMREF_TEMP_INPUT || t == TEEC_MEMREF_TEMP_OUTPUT || t == TEEC_MEMREF_TEMP_INOUT) {
            inv.size[i] = op->params[i].tmpref.size;
            if (t != TEEC_MEMREF_TEMP_OUTPUT && op->params[i].tmpref.buffer != nullptr) {
                const uint8_t *p = static_cast<const uint8_t *>(op->params[i].tmpref.buffer);
                inv.in[i].assign(p, p + op->params[i].tmpref.size);
            }
        }
    }
    self->calls_.push_back(inv);
}

void KmTest::SetUp()
{
    km_ta_reset();
    teec_sim_set_initialize_result(TEEC_SUCCESS);
    teec_sim_set_observer(&KmTest::observe, this);
    teec_sim_get_stats(&stats_at_setup_);

    dso_ = dlopen(module_path(), RTLD_NOW | RTLD_LOCAL);
    // A failed ASSERT leaves SetUp at once, but the framework still calls TearDown, which is why
    // that checks dev_ and dso_ for null.
    ASSERT_NE(dso_, nullptr) << dlerror();
    module_ = static_cast<hw_module_t *>(dlsym(dso_, HAL_MODULE_INFO_SYM_AS_STR));
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(module_->tag, HARDWARE_MODULE_TAG);
    ASSERT_STREQ(module_->id, KEYSTORE_HARDWARE_MODULE_ID);
    hw_device_t *device = nullptr;
    ASSERT_EQ(module_->methods->open(module_, KEYSTORE_KEYMASTER, &device), 0);
    dev_ = reinterpret_cast<keymaster2_device_t *>(device);

    ParamSet config;
    config.num(KM_TAG_OS_VERSION, 80000).num(KM_TAG_OS_PATCHLEVEL, 201801);
    ASSERT_EQ(dev_->configure(dev_, config.get()), KM_ERROR_OK);
    // Drops whatever open and configure sent, so a test sees only the commands it causes itself.
    calls_.clear();
}

void KmTest::TearDown()
{
    // The close function lives in the module, so it must run before dlclose unmaps the code. The
    // observer is removed after it, since it holds a pointer to this fixture.
    if (dev_ != nullptr) {
        EXPECT_EQ(dev_->common.close(&dev_->common), 0);
    }
    teec_sim_set_observer(nullptr, nullptr);
    if (dso_ != nullptr)
        dlclose(dso_);
}

Bytes KmTest::generate(ParamSet &params, keymaster_key_characteristics_t *chars)
{
    keymaster_key_blob_t blob{};
    keymaster_error_t err = dev_->generate_key(dev_, params.get(), &blob, chars);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // On an error the test is marked failed and the caller gets an empty key.
    EXPECT_EQ(err, KM_ERROR_OK);
    Bytes out;
    if (err == KM_ERROR_OK)
        out.assign(blob.key_material, blob.key_material + blob.key_material_size);
    free(const_cast<uint8_t *>(blob.key_material));
    return out;
}

Bytes KmTest::import(ParamSet &params, keymaster_key_format_t format, const Bytes &data,
                     keymaster_key_characteristics_t *chars)
{
    keymaster_blob_t key_data{data.data(), data.size()};
    keymaster_key_blob_t blob{};
    keymaster_error_t err = dev_->import_key(dev_, params.get(), format, &key_data, &blob, chars);
    EXPECT_EQ(err, KM_ERROR_OK);
    Bytes out;
    if (err == KM_ERROR_OK)
        out.assign(blob.key_material, blob.key_material + blob.key_material_size);
    free(const_cast<uint8_t *>(blob.key_material));
    return out;
}

Bytes KmTest::export_x509(const Bytes &key)
{
    keymaster_key_blob_t kb = key_blob(key);
    keymaster_blob_t out{};
    EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, &out), KM_ERROR_OK);
    Bytes der = blob_bytes(out);
    free(const_cast<uint8_t *>(out.data));
    return der;
}

// Output from update and finish is joined in `output`. An error from begin or update ends the
// sequence there, so finish is not reached; otherwise the result is that of finish, which lets
// tests expect a particular failure.
keymaster_error_t KmTest::run_op(keymaster_purpose_t purpose, const Bytes &key, ParamSet &begin_params,
                                 const Bytes &input, const Bytes *signature, Bytes *output, ParamSet *update_params,
                                 Bytes *nonce_out)
{
    keymaster_key_blob_t kb = key_blob(key);
    keymaster_key_param_set_t out_params{};
    keymaster_operation_handle_t handle = 0;
    keymaster_error_t err = dev_->begin(dev_, purpose, &kb, begin_params.get(), &out_params, &handle);
    if (err != KM_ERROR_OK)
        return err;
    // The nonce is copied out before free_param_set releases the memory it lies in. Without a
    // nonce tag the caller gets empty bytes.
    if (nonce_out != nullptr) {
        const keymaster_key_param_t *nonce = find_tag(out_params, KM_TAG_NONCE);
        *nonce_out = nonce != nullptr ? blob_bytes(nonce->blob) : Bytes();
    }
    free_param_set(&out_params);

    output->clear();
    keymaster_blob_t in{input.data(), input.size()};
    size_t consumed = 0;
    keymaster_blob_t out{};
    err = dev_->update(dev_, handle, update_params != nullptr ? update_params->get() : nullptr, &in, &consumed,
                       nullptr, &out);
    if (err != KM_ERROR_OK)
        return err;
    EXPECT_EQ(consumed, input.size());
    Bytes part = blob_bytes(out);
    output->insert(output->end(), part.begin(), part.end());
    free(const_cast<uint8_t *>(out.data));

    keymaster_blob_t sig{};
    if (signature != nullptr)
        sig = {signature->data(), signature->size()};
    // The update buffer was just freed; without this reset, a finish that leaves `out` untouched
    // would cause it to be read and freed again.
    out = {};
    err = dev_->finish(dev_, handle, nullptr, nullptr, signature != nullptr ? &sig : nullptr, nullptr, &out);
    part = blob_bytes(out);
    output->insert(output->end(), part.begin(), part.end());
    free(const_cast<uint8_t *>(out.data));
    return err;
}

std::vector<Invocation> KmTest::calls_of(uint32_t cmd) const
{
    std::vector<Invocation> out;
    for (const Invocation &i : calls_) {
        if (i.cmd == cmd)
            out.push_back(i);
    }
    return out;
}
