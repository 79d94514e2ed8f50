// Internal interfaces of the simulated keymaster trusted application.
#ifndef KEYMASTER_TA_KM_TA_INTERNAL_H
#define KEYMASTER_TA_KM_TA_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/base.h>

#include "hardware/keymaster_defs.h"
#include "keymaster_ta/km_ta.h"
#include "tee/teec_sim.h"

namespace kmta {

using Bytes = std::vector<uint8_t>;

struct Param {
    uint32_t tag = 0;
    uint64_t num = 0;  // enum, uint, ulong, date, bool
    Bytes bytes;       // bignum and bytes
};
using ParamList = std::vector<Param>;

inline uint32_t tag_type(uint32_t tag) { return tag & 0xF0000000u; }

// --- parameter sets on the wire ---------------------------------------------
// Two sets (count, records, count, records, blob area) as keymaster parameters
// travel into the application and characteristics travel out.
bool parse_two_sets(const uint8_t *buf, size_t len, ParamList *first, ParamList *second);
Bytes serialize_sets(const ParamList *const *sets, int nsets);

const Param *find_param(const ParamList &list, uint32_t tag);
bool has_value(const ParamList &list, uint32_t tag, uint64_t value);
Param make_num(uint32_t tag, uint64_t value);
Param make_bytes(uint32_t tag, const uint8_t *data, size_t len);

void put_u32(Bytes *out, uint32_t v);
uint32_t get_u32(const uint8_t *p);

inline TEEC_Result km_result(keymaster_error_t e) { return (TEEC_Result)(int32_t)e; }

// --- keys --------------------------------------------------------------------
struct Key {
    uint32_t algorithm = 0;
    uint32_t key_size = 0;
    Bytes material;       // DER private key (RSA, EC) or the raw key (AES, HMAC)
    ParamList hw;         // enforced by the application
    ParamList sw;         // everything else the caller asked for
    Key() = default;
    Key(const Key &) = default;
    Key &operator=(const Key &) = default;
    ~Key();
};

struct State {
    bool configured = false;
    uint32_t os_version = 0;
    uint32_t os_patchlevel = 0;
};
State &state();

// Application id and application data of a request, which a key blob is bound to.
struct Binding {
    Bytes app_id;
    Bytes app_data;
};
Binding binding_of(const ParamList &a, const ParamList &b);

keymaster_error_t seal_key(const Key &key, const Binding &binding, Bytes *blob);
keymaster_error_t open_key(const uint8_t *blob, size_t len, const Binding &binding, Key *key);
// Keys made under an older system need an upgrade before use.
keymaster_error_t check_key_version(const Key &key);

keymaster_error_t generate_key(const ParamList &params, Key *key);
keymaster_error_t import_key(const ParamList &params, const uint8_t *material, size_t len, uint32_t origin,
                             Key *key);
keymaster_error_t export_public(const Key &key, Bytes *out);
keymaster_error_t attest_key(const Key &key, const ParamList &params, Bytes *chain);
keymaster_error_t upgrade_key(Key *key);

EVP_PKEY *key_to_pkey(const Key &key);

// --- operations --------------------------------------------------------------
keymaster_error_t op_begin(const Key &key, uint32_t purpose, const ParamList &params, uint64_t *handle,
                           ParamList *out_params);
// Update and finish produce at most room bytes of output; any failure ends the operation.
keymaster_error_t op_update(uint64_t handle, const ParamList &params, const uint8_t *in, size_t in_len,
                            size_t room, Bytes *out);
keymaster_error_t op_finish(uint64_t handle, const ParamList &params, const uint8_t *in, size_t in_len,
                            const uint8_t *sig, size_t sig_len, size_t room, Bytes *out);
keymaster_error_t op_abort(uint64_t handle);
void op_reset_all();
unsigned op_live_count();

void wipe(Bytes *b);

}  // namespace kmta

#endif
