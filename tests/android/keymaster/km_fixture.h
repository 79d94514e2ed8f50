// Test fixture for vaultmod.ka7710: loads the module as the hardware-module
// loader would, opens and configures the device, and records every command
// that reaches the TEE client library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/keymaster2.h"
#include "keymaster_ta/km_ta.h"
#include "km_tee.h"
#include "tee/teec_sim.h"

using Bytes = std::vector<uint8_t>;

// One TEEC_InvokeCommand as the client library saw it.
struct Invocation {
    uint32_t cmd = 0;
    uint32_t types = 0;
    Bytes in[4];        // contents of input and in/out memory references
    size_t size[4] = {};  // sizes of all memory references
};

// Builds keymaster parameter sets; owns the bytes that blob parameters point to.
class ParamSet {
public:
    ParamSet &num(keymaster_tag_t tag, uint64_t v);
    ParamSet &boolean(keymaster_tag_t tag);
    ParamSet &bytes(keymaster_tag_t tag, const Bytes &b);
    ParamSet &bytes(keymaster_tag_t tag, const std::string &s) { return bytes(tag, Bytes(s.begin(), s.end())); }
    const keymaster_key_param_set_t *get();

private:
    std::vector<keymaster_key_param_t> params_;
    std::vector<Bytes> storage_;
    keymaster_key_param_set_t set_{};
};

void free_param_set(keymaster_key_param_set_t *set);
void free_characteristics(keymaster_key_characteristics_t *c);
void free_chain(keymaster_cert_chain_t *chain);
const keymaster_key_param_t *find_tag(const keymaster_key_param_set_t &set, keymaster_tag_t tag);
Bytes blob_bytes(const keymaster_blob_t &b);
Bytes make_bytes(size_t n, uint8_t seed);
void put32(Bytes *b, uint32_t v);
void put64(Bytes *b, uint64_t v);

class KmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual const char *module_path() const { return KM_MODULE_PATH; }

    // Generates or imports a key; fails the test on error.
    Bytes generate(ParamSet &params, keymaster_key_characteristics_t *chars = nullptr);
    Bytes import(ParamSet &params, keymaster_key_format_t format, const Bytes &data,
                 keymaster_key_characteristics_t *chars = nullptr);
    Bytes export_x509(const Bytes &key);

    // begin / update (all of input) / finish; returns the operation's result.
    keymaster_error_t run_op(keymaster_purpose_t purpose, const Bytes &key, ParamSet &begin_params, const Bytes &input,
                             const Bytes *signature, Bytes *output, ParamSet *update_params = nullptr,
                             Bytes *nonce_out = nullptr);

    std::vector<Invocation> calls_of(uint32_t cmd) const;
    void clear_calls() { calls_.clear(); }

    static keymaster_key_blob_t key_blob(const Bytes &b) { return {b.data(), b.size()}; }

    void *dso_ = nullptr;
    hw_module_t *module_ = nullptr;
    keymaster2_device_t *dev_ = nullptr;
    std::vector<Invocation> calls_;
    teec_sim_stats stats_at_setup_{};

private:
    static void observe(uint32_t cmd, const TEEC_Operation *op, void *user);
};
