// Simulated keymaster trusted application: sessions, command dispatch and the
// test hooks. Every command runs under one lock, as a single-threaded trusted
// application would.

#include <cstring>
#include <pthread.h>

#include "km_ta_internal.h"

namespace kmta {

namespace {

// Answers keymaster commands that arrive through the entry table g_km_ta_ops. invoke_command takes
// the lock, lets a pending fault replace the command, and otherwise calls run, which checks
// parameter types, parses the request, opens or creates a key and writes the results into the
// client's buffers. Configuration, operations and faults are shared by all sessions. Configure has
// to come before the other commands except abort, and begin before update and finish, which name
// their operation by handle.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
State g_state;
bool g_first_session_given;

// Holds one pending failure and one pending injection, each used up by the next matching command.
// If both wait for the same command, the failure goes first and the injection stays for the
// invocation after it.
struct Fault {
    bool fail = false;
    uint32_t fail_cmd = 0, fail_result = 0;
    bool inject = false;
    uint32_t inject_cmd = 0;
    unsigned inject_param = 0;
    Bytes inject_bytes;
    // Kept apart from the byte count so that a test can report a size that differs from what was
    // written, even one beyond the client's buffer.
    size_t inject_reported = 0;
};
Fault g_fault;

struct Session {
    bool first;
};

// Each parameter has four bits, the first one lowest: in 0x0605 parameter 0 is a memory input, 1
// is absent and 2 is a memory output.
uint32_t ptype(uint32_t types, int i) { return TEEC_PARAM_TYPE_GET(types, i); }

bool is_in(uint32_t types, int i) { return ptype(types, i) == TEEC_MEMREF_TEMP_INPUT; }
bool is_none(uint32_t types, int i) { return ptype(types, i) == TEEC_NONE; }

// A result that does not fit is not written in part. With 300 bytes for a 256-byte buffer, the
// size becomes 300 and the error tells the client to retry with that much room.
keymaster_error_t write_out(tee_ta_param *p, const Bytes &data)
{
    if (data.size() > p->memref.size) {
        p->memref.size = data.size();
        return KM_ERROR_INSUFFICIENT_BUFFER_SPACE;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty())
        memcpy(p->memref.buffer, data.data(), data.size());
    p->memref.size = data.size();
    return KM_ERROR_OK;
}

// An absent parameter counts as an empty list, which is what makes it optional. A present one
// holds two serialized sets, merged here with the first set's entries in front.
keymaster_error_t read_params(uint32_t types, tee_ta_param *params, int i, ParamList *all)
{
    all->clear();
    if (is_none(types, i))
        return KM_ERROR_OK;
    ParamList a, b;
    if (!parse_two_sets(static_cast<const uint8_t *>(params[i].memref.buffer), params[i].memref.size, &a, &b))
        return KM_ERROR_INVALID_ARGUMENT;
    *all = a;
    all->insert(all->end(), b.begin(), b.end());
    return KM_ERROR_OK;
}

const uint8_t *buf(tee_ta_param *params, int i) { return static_cast<const uint8_t *>(params[i].memref.buffer); }

// Derives the binding from the client's parameters with the same binding_of call that new_key uses
// for sealing; the two must stay alike or stored blobs stop opening.
keymaster_error_t unseal(tee_ta_param *params, int i, const ParamList &client, Key *key)
{
    return open_key(buf(params, i), params[i].memref.size, binding_of(client, ParamList()), key);
}

keymaster_error_t write_characteristics(tee_ta_param *p, const Key &key)
{
    const ParamList *sets[2] = {&key.hw, &key.sw};
    return write_out(p, serialize_sets(sets, 2));
}

// Shared end of generate and import: seals the key, then writes the blob and, if chars_out is not
// null, the characteristics. If the blob does not fit, the characteristics are not attempted, so
// their size is not reported.
keymaster_error_t new_key(const ParamList &request, Key *key, tee_ta_param *blob_out, tee_ta_param *chars_out)
{
    Bytes blob;
    keymaster_error_t err = seal_key(*key, binding_of(request, ParamList()), &blob);
    if (err == KM_ERROR_OK)
        err = write_out(blob_out, blob);
    if (err == KM_ERROR_OK && chars_out != nullptr)
        err = write_characteristics(chars_out, *key);
    return err;
}

// Copies rather than casts because the client's bytes may not be aligned for a 64-bit read. The
// caller must have checked that 8 bytes are there.
uint64_t handle_at(const uint8_t *p)
{
    uint64_t h;
    memcpy(&h, p, 8);
    return h;
}

// Runs with g_lock held. The steps of a command are chained with ||, so the first failure skips
// the rest and leaves its code in err.
keymaster_error_t run(uint32_t cmd, uint32_t types, tee_ta_param *params)
{
    ParamList request;
    Key key;
    keymaster_error_t err;
    // This test precedes the dispatch, so even an unknown command gets the not-configured error
    // until configuration is done.
    if (cmd != KM_TA_CMD_CONFIGURE && cmd != KM_TA_CMD_ABORT && !g_state.configured)
        return KM_ERROR_KEYMASTER_NOT_CONFIGURED;

    switch (cmd) {
    case KM_TA_CMD_CONFIGURE:
        if (ptype(types, 0) != TEEC_VALUE_INPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        g_state.configured = true;
        g_state.os_version = params[0].value.a;
        g_state.os_patchlevel = params[0].value.b;
        return KM_ERROR_OK;

    case KM_TA_CMD_GENERATE_KEY:
        if (!is_in(types, 0) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        if ((err = read_params(types, params, 0, &request)) != KM_ERROR_OK ||
            (err = generate_key(request, &key)) != KM_ERROR_OK)
            return err;
        return new_key(request, &key, &params[2], is_none(types, 3) ? nullptr : &params[3]);

    case KM_TA_CMD_GET_KEY_CHARACTERISTICS:
        if (!is_in(types, 0) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        // Here the key blob is parameter 0 and the client's parameters are parameter 1; generate
        // and import take their request in parameter 0.
        if ((err = read_params(types, params, 1, &request)) != KM_ERROR_OK ||
            (err = unseal(params, 0, request, &key)) != KM_ERROR_OK)
            return err;
        return write_characteristics(&params[2], key);

    case KM_TA_CMD_IMPORT_KEY:
        // Parameter 3 serves both ways: its first byte is an input for import_key, and new_key
        // later overwrites the buffer with the characteristics. Hence the minimum size of 1.
        if (!is_in(types, 0) || !is_in(types, 1) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT ||
            ptype(types, 3) != TEEC_MEMREF_TEMP_INOUT || params[3].memref.size < 1)
            return KM_ERROR_INVALID_ARGUMENT;
        if ((err = read_params(types, params, 0, &request)) != KM_ERROR_OK ||
            (err = import_key(request, buf(params, 1), params[1].memref.size, buf(params, 3)[0], &key)) !=
                KM_ERROR_OK)
            return err;
        return new_key(request, &key, &params[2], &params[3]);

    case KM_TA_CMD_EXPORT_KEY: {
        if (!is_in(types, 0) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        Bytes out;
        if ((err = read_params(types, params, 1, &request)) != KM_ERROR_OK ||
            (err = unseal(params, 0, request, &key)) != KM_ERROR_OK ||
            (err = check_key_version(key)) != KM_ERROR_OK || (err = export_public(key, &out)) != KM_ERROR_OK)
            return err;
        return write_out(&params[2], out);
    }

    case KM_TA_CMD_ATTEST_KEY: {
        if (!is_in(types, 0) || !is_in(types, 1) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        Bytes chain;
        if ((err = read_params(types, params, 1, &request)) != KM_ERROR_OK ||
            (err = unseal(params, 0, request, &key)) != KM_ERROR_OK ||
            (err = check_key_version(key)) != KM_ERROR_OK || (err = attest_key(key, request, &chain)) != KM_ERROR_OK)
            return err;
        return write_out(&params[2], chain);
    }

    case KM_TA_CMD_UPGRADE_KEY: {
        if (!is_in(types, 0) || !is_in(types, 1) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT)
            return KM_ERROR_INVALID_ARGUMENT;
        Bytes blob;
        // check_key_version is not called, unlike in export, attest and begin, so its refusal
        // cannot keep a key from being upgraded. The key is resealed under the same binding, so
        // the same client parameters go on opening it.
        if ((err = read_params(types, params, 1, &request)) != KM_ERROR_OK ||
            (err = unseal(params, 0, request, &key)) != KM_ERROR_OK || (err = upgrade_key(&key)) != KM_ERROR_OK ||
            (err = seal_key(key, binding_of(request, ParamList()), &blob)) != KM_ERROR_OK)
            return err;
        return write_out(&params[2], blob);
    }

    case KM_TA_CMD_BEGIN: {
        if (!is_in(types, 0) || ptype(types, 2) != TEEC_MEMREF_TEMP_OUTPUT || ptype(types, 3) != TEEC_VALUE_INOUT)
            return KM_ERROR_INVALID_ARGUMENT;
        ParamList out_params;
        uint64_t handle = 0;
        if ((err = read_params(types, params, 1, &request)) != KM_ERROR_OK ||
            (err = unseal(params, 0, request, &key)) != KM_ERROR_OK ||
            (err = check_key_version(key)) != KM_ERROR_OK ||
            (err = op_begin(key, params[3].value.a, request, &handle, &out_params)) != KM_ERROR_OK)
            return err;
        Bytes out;
        if (!out_params.empty()) {
            const ParamList *sets[1] = {&out_params};
            out = serialize_sets(sets, 1);
        }
        // The client has not received the handle yet, so an operation left running here could not
        // be finished or aborted by anyone.
        if ((err = write_out(&params[2], out)) != KM_ERROR_OK) {
            op_abort(handle);
            return err;
        }
        // The handle goes out as two halves: 0x0000000100000002 gives a = 2 and b = 1.
        params[3].value.a = (uint32_t)handle;
        params[3].value.b = (uint32_t)(handle >> 32);
        return KM_ERROR_OK;
    }

    case KM_TA_CMD_UPDATE:
    case KM_TA_CMD_FINISH: {
        // Parameter 2 brings the handle in its first 8 bytes. Parameters 0 and 1 may be absent,
        // but if present they must be inputs.
        if (ptype(types, 2) != TEEC_MEMREF_TEMP_INOUT || params[2].memref.size < 8 ||
            ptype(types, 3) != TEEC_MEMREF_TEMP_OUTPUT || (!is_none(types, 0) && !is_in(types, 0)) ||
            (!is_none(types, 1) && !is_in(types, 1)))
            return KM_ERROR_INVALID_ARGUMENT;
        uint64_t handle = handle_at(buf(params, 2));
        if ((err = read_params(types, params, 0, &request)) != KM_ERROR_OK) {
            // An unreadable request ends the operation, so the client has to begin again.
            op_abort(handle);
            return err;
        }
        const uint8_t *in = is_none(types, 1) ? nullptr : buf(params, 1);
        size_t in_len = is_none(types, 1) ? 0 : params[1].memref.size;
        Bytes out;
        if (cmd == KM_TA_CMD_UPDATE) {
            err = op_update(handle, request, in, in_len, params[3].memref.size, &out);
        } else {
            // Final input: 0, u32 n, n bytes of input, 1, u32 s, s bytes of signature.
            const uint8_t *data = nullptr, *sig = nullptr;
            size_t n = 0, s = 0;
            if (in != nullptr) {
                // The framing takes 1 + 4 + 1 + 4 = 10 bytes. With 16 bytes of input and 32 of
                // signature, in_len is 58, the second marker is at 21, the signature length at 22
                // and the signature at 26.
                bool ok = in_len >= 10 && in[0] == 0;
                if (ok) {
                    n = get_u32(in + 1);
                    // n comes from the client, so it is compared with the space left, not added
                    // to, and this has to happen before it is used as an index. The subtraction
                    // cannot wrap because in_len is at least 10 here.
                    ok = n <= in_len - 10 && in[5 + n] == 1;
                }
                if (ok) {
                    s = get_u32(in + 6 + n);
                    // Equality, not an upper bound: trailing bytes after the signature are
                    // refused.
                    ok = s == in_len - 10 - n;
                }
                if (!ok) {
                    op_abort(handle);
                    return KM_ERROR_INVALID_ARGUMENT;
                }
                data = in + 5;
                sig = in + 10 + n;
            }
            err = op_finish(handle, request, data, n, sig, s, params[3].memref.size, &out);
        }
        if (err != KM_ERROR_OK)
            return err;
        // The size still covers the incoming handle; left alone, the client would take those bytes
        // for returned parameters.
        params[2].memref.size = 0;  // no output parameters
        err = write_out(&params[3], out);
        // The output can be decrypted text, so the local copy is wiped whether or not write_out
        // succeeded.
        wipe(&out);
        return err;
    }

    case KM_TA_CMD_ABORT:
        if (!is_in(types, 0) || params[0].memref.size != 8)
            return KM_ERROR_INVALID_ARGUMENT;
        return op_abort(handle_at(buf(params, 0)));

    default:
        return KM_ERROR_UNIMPLEMENTED;
    }
}

// Only the first session since start or since km_ta_reset gets the first mark; test and update
// share one lock hold, so two simultaneous opens cannot both get it. The client sees the mark only
// if parameter 0 is an output value.
TEEC_Result open_session(uint32_t types, tee_ta_param params[4], void **session_ctx)
{
    Session *s = new Session();
    pthread_mutex_lock(&g_lock);
    s->first = !g_first_session_given;
    g_first_session_given = true;
    pthread_mutex_unlock(&g_lock);
    if (ptype(types, 0) == TEEC_VALUE_OUTPUT || ptype(types, 0) == TEEC_VALUE_INOUT) {
        params[0].value.a = s->first ? 1 : 0;
        params[0].value.b = 0;
    }
    *session_ctx = s;
    return TEEC_SUCCESS;
}

void close_session(void *session_ctx) { delete static_cast<Session *>(session_ctx); }

TEEC_Result invoke_command(void *session_ctx, uint32_t cmd, uint32_t types, tee_ta_param params[4])
{
    (void)session_ctx;
    pthread_mutex_lock(&g_lock);
    TEEC_Result res;
    if (g_fault.fail && g_fault.fail_cmd == cmd) {
        g_fault.fail = false;
        res = g_fault.fail_result;
    } else if (g_fault.inject && g_fault.inject_cmd == cmd) {
        g_fault.inject = false;
        tee_ta_param *p = &params[g_fault.inject_param];
        // The copy is clipped to the client's buffer, while the size reported below is set as
        // requested.
        size_t n = g_fault.inject_bytes.size() < p->memref.size ? g_fault.inject_bytes.size() : p->memref.size;
        if (n != 0)
            memcpy(p->memref.buffer, g_fault.inject_bytes.data(), n);
        p->memref.size = g_fault.inject_reported;
        res = TEEC_SUCCESS;
    } else {
        res = km_result(run(cmd, types, params));
    }
    pthread_mutex_unlock(&g_lock);
    return res;
}

}  // namespace

// The reference carries no locking of its own; code that run calls already holds g_lock.
State &state() { return g_state; }

}  // namespace kmta

extern "C" {

// A const object at this scope would be local to its source file in C++; declaring it extern first
// lets other code link to it.
extern const tee_ta_ops g_km_ta_ops;
const tee_ta_ops g_km_ta_ops = {
    "keymaster",
    {0x07070707u, 0x0707u, 0x0707u, {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}},
    kmta::open_session,
    kmta::close_session,
    kmta::invoke_command,
};

// Sessions already open stay usable, as they hold nothing but their own mark. The next session
// opened counts as the first again.
void km_ta_reset(void)
{
    pthread_mutex_lock(&kmta::g_lock);
    kmta::g_state = kmta::State();
    kmta::g_first_session_given = false;
    kmta::g_fault = kmta::Fault();
    kmta::op_reset_all();
    pthread_mutex_unlock(&kmta::g_lock);
}

void km_ta_fail_next(uint32_t command, uint32_t result)
{
    pthread_mutex_lock(&kmta::g_lock);
    kmta::g_fault.fail = true;
    kmta::g_fault.fail_cmd = command;
    kmta::g_fault.fail_result = result;
    pthread_mutex_unlock(&kmta::g_lock);
}

void km_ta_inject_output(uint32_t command, unsigned param, const void *bytes, size_t length,
                         size_t reported_length)
{
    pthread_mutex_lock(&kmta::g_lock);
    kmta::g_fault.inject = true;
    kmta::g_fault.inject_cmd = command;
    // Keeps the index within the four parameters, so 5 becomes 1. The chosen parameter must be a
    // memory reference in the command that is hit.
    kmta::g_fault.inject_param = param & 3u;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    // The bytes are copied, so the caller may release its buffer on return.
    kmta::g_fault.inject_bytes.assign(b, b + length);
    kmta::g_fault.inject_reported = reported_length;
    pthread_mutex_unlock(&kmta::g_lock);
}

unsigned km_ta_live_operations(void)
{
    pthread_mutex_lock(&kmta::g_lock);
    unsigned n = kmta::op_live_count();
    pthread_mutex_unlock(&kmta::g_lock);
    return n;
}

}  // extern "C"
