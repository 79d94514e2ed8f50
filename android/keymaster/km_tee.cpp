// Sessions and command wrappers of the keymaster trusted application.
//
// Each wrapper opens its own session, invokes one command and closes the
// session again. The application marks the first session of the process; that
// one is left open for the rest of the process's life and never used again.
//
// The lengths the application reports for output buffers are checked against
// the buffers' sizes before anyone reads them: a length beyond its buffer is a
// protocol fault and fails the call.

#include <cstdlib>
#include <cstring>

#include "km_internal.h"

namespace {

const TEEC_UUID kKeymasterTaUuid = {
    0x07070707u, 0x0707u, 0x0707u, {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}};
// Passed to TEEC_OpenSession as the connection method, together with a null connection data
// pointer.
const uint32_t kKmLoginMethod = 7;

// In-out references count as outputs too, because the application reports a length for them as
// well. km_invoke uses this to pick the slots whose returned size must be checked and copied back.
bool is_output(uint32_t type) { return type == TEEC_MEMREF_TEMP_OUTPUT || type == TEEC_MEMREF_TEMP_INOUT; }

// The client API has a single non-const buffer pointer for both directions, hence the cast. What
// protects a const input is the slot's type in paramTypes, so a buffer set here from const data
// must be declared TEEC_MEMREF_TEMP_INPUT.
void set_ref(TEEC_Parameter *p, const void *buf, uint32_t len)
{
    p->tmpref.buffer = const_cast<void *>(buf);
    p->tmpref.size = len;
}

// Runs one command in a session of its own. params holds the parameters on the
// way in and the values on the way back; lens[i] is the in/out length of output
// memory reference i (nullptr for the others).
TEEC_Result km_invoke(TEEC_Context *ctx, uint32_t cmd, uint32_t types, TEEC_Parameter params[4],
                      uint32_t *lens[4])
{
    TEEC_Session *session = nullptr;
    uint32_t first = 0;
    TEEC_Result ret = open_km_session(ctx, &session, &first);
    // A failed open has already released its memory and left session null, so there is nothing to
    // close on this path.
    if (ret != TEEC_SUCCESS)
        return ret;

    // The command works on a copy of the caller's parameters. Until the answer has passed the
    // length check, neither params nor the lengths behind lens change, so a failed call leaves
    // both as they were.
    TEEC_Operation op;
    if (memset_s(&op, sizeof(op), 0, sizeof(op)) != 0) {
        close_km_session(session, first);
        return TEEC_ERROR_GENERIC;
    }
    // The client API wants 0 here only for operations that may be cancelled from another thread,
    // and nothing in these wrappers requests cancellation.
    op.started = 1;
    op.paramTypes = types;
    for (int i = 0; i < 4; i++)
        op.params[i] = params[i];

    uint32_t origin = 0;
    ret = TEEC_InvokeCommand(session, cmd, &op, &origin);
    if (ret != TEEC_SUCCESS) {
        KM_LOGE("invoke km command failed, cmd = %d, ret = 0x%x, ret_origin = %d", (int)cmd, ret, (int)origin);
    } else {
        // A length past the buffer handed in would make the callers read past
        // that buffer: such an answer fails the command.
        for (int i = 0; i < 4; i++) {
            // The slot's type decides which member of the parameter union is valid. Reading
            // tmpref.size from a value slot would interpret unrelated data as a length, so the
            // type test has to come before the size test.
            uint32_t t = TEEC_PARAM_TYPE_GET(types, i);
            // At this point *lens[i] still holds the capacity the wrapper passed in. With a
            // capacity of 512, a reported size of 512 is accepted and 513 fails the command. The
            // comparison is done in size_t, before any narrowing to 32 bits.
            if (is_output(t) && lens[i] != nullptr && op.params[i].tmpref.size > *lens[i]) {
                KM_LOGE("km command %d returned length %zu for a buffer of %u", (int)cmd,
                        op.params[i].tmpref.size, *lens[i]);
                // Replaces the success code, which also skips the copy-back below. The loop
                // carries on, so further oversized slots are logged too.
                ret = TEEC_ERROR_GENERIC;
            }
        }
        // Copying back is a second pass, so one bad slot keeps the lengths of all slots from being
        // updated. The cast to 32 bits loses nothing here, since each size was found to be no
        // larger than a uint32_t capacity.
        if (ret == TEEC_SUCCESS) {
            for (int i = 0; i < 4; i++) {
                uint32_t t = TEEC_PARAM_TYPE_GET(types, i);
                if (is_output(t) && lens[i] != nullptr)
                    *lens[i] = (uint32_t)op.params[i].tmpref.size;
                // Value slots reach the wrapper through this copy: TEE_Begin reads its operation
                // handle from p[3] afterwards.
                params[i] = op.params[i];
            }
        }
    }
    // Reached whether the command succeeded or failed, so a session opened above is released on
    // both paths unless it is the marked first one.
    close_km_session(session, first);
    return ret;
}

// Logs and returns the error code in one expression, which lets the wrappers reject arguments with
// a single return statement.
TEEC_Result bad_parameters(const char *msg)
{
    // The message is passed as an argument and not as the format, so a percent sign in it would be
    // printed as it stands.
    KM_LOGE("%s", msg);
    return TEEC_ERROR_BAD_PARAMETERS;
}

}  // namespace

// On success the caller owns *session and must hand it to close_km_session together with the
// *first value received here. On failure neither output is written.
TEEC_Result open_km_session(TEEC_Context *ctx, TEEC_Session **session, uint32_t *first)
{
    // The first flag is written back too: without its pointer that write would go through NULL.
    if (ctx == nullptr || session == nullptr || first == nullptr)
        return bad_parameters("invalid parameters");
    // The session structure lives on the heap because it outlasts this function, and for the first
    // session it outlasts the command as well. close_km_session frees it.
    TEEC_Session *s = static_cast<TEEC_Session *>(calloc(1, sizeof(TEEC_Session)));
    if (s == nullptr)
        return TEEC_ERROR_OUT_OF_MEMORY;
    TEEC_Operation op;
    if (memset_s(&op, sizeof(op), 0, sizeof(op)) != 0) {
        free(s);
        return TEEC_ERROR_GENERIC;
    }
    op.started = 1;
    // Slot 0 brings back the first-session mark. Slots 2 and 3 are declared as input references
    // but keep what the zeroing left in them, a null buffer of size 0.
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT);
    uint32_t origin = 0;
    TEEC_Result ret = TEEC_OpenSession(ctx, s, &kKeymasterTaUuid, kKmLoginMethod, nullptr, &op, &origin);
    if (ret != TEEC_SUCCESS) {
        // The open failed, so there is no session to close and only the memory has to go.
        free(s);
        KM_LOGE("open km session failed, ret=0x%x, origin=%d", ret, (int)origin);
        return ret;
    }
    *session = s;
    *first = op.params[0].value.a;
    // Only the value 1 marks the first session; close_km_session makes the same comparison, and
    // the two must stay in step.
    if (*first == 1)
        KM_LOGI("open first km session");
    return TEEC_SUCCESS;
}

extern "C" {

// Must be given the flag that came with this session. For the value 1 neither the session nor its
// memory is released, so passing 1 for an ordinary session would leak it, and passing another
// value for the first one would close it. A null session is ignored.
KM_EXPORT void close_km_session(TEEC_Session *session, uint32_t first)
{
    if (session == nullptr || first == 1)
        return;
    TEEC_CloseSession(session);
    free(session);
}

// Both numbers travel as the two halves of value slot 0. There is no output memory, so all lens
// entries stay null and km_invoke has no length to check.
KM_EXPORT TEEC_Result TEE_KmConfigure(TEEC_Context *ctx, uint32_t os_version, uint32_t os_patchlevel)
{
    if (ctx == nullptr)
        return bad_parameters("invalid parameters");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    p[0].value.a = os_version;
    p[0].value.b = os_patchlevel;
    return km_invoke(ctx, KM_CMD_CONFIGURE, TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE), p,
                     lens);
}

KM_EXPORT TEEC_Result TEE_GenerateKey(TEEC_Context *ctx, const uint8_t *params, uint32_t params_len,
                                      uint8_t *key_blob, uint32_t *key_blob_len, uint8_t *characteristics,
                                      uint32_t *characteristics_len)
{
    // A characteristics buffer without its length would have its size read through NULL.
    if (ctx == nullptr || params == nullptr || key_blob == nullptr || key_blob_len == nullptr ||
        (characteristics != nullptr && characteristics_len == nullptr))
        return bad_parameters("invalid parameters");
    // The length is in-out: capacity of key_blob on entry, bytes reported by the application after
    // success.
    if (*key_blob_len == 0)
        return bad_parameters("invalid keyblob len");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    set_ref(&p[0], params, params_len);
    set_ref(&p[2], key_blob, *key_blob_len);
    lens[2] = key_blob_len;
    // Characteristics are optional. Without a buffer slot 3 is declared as TEEC_NONE, lens[3]
    // stays null and characteristics_len is not looked at.
    uint32_t t3 = TEEC_NONE;
    if (characteristics != nullptr) {
        set_ref(&p[3], characteristics, *characteristics_len);
        lens[3] = characteristics_len;
        t3 = TEEC_MEMREF_TEMP_OUTPUT;
    }
    return km_invoke(ctx, KM_CMD_GENERATE_KEY,
                     TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_MEMREF_TEMP_OUTPUT, t3), p, lens);
}

// The key-blob commands share their first three parameters: the key blob as
// input, the parameter set as input when one is given, and the output buffer
// whose length the call writes back. Returns the parameter type of slot 1.
static uint32_t set_blob_refs(TEEC_Parameter *p, uint32_t **lens, const uint8_t *key_blob, uint32_t key_blob_len,
                              const uint8_t *params, uint32_t params_len, uint8_t *out, uint32_t *out_len)
{
    // Only fills in the slots and checks nothing: out_len is dereferenced below, so callers must
    // have rejected a null pointer first.
    set_ref(&p[0], key_blob, key_blob_len);
    // The type must match what was filled in. With null params slot 1 stays zeroed, params_len is
    // ignored and TEEC_NONE is returned for the caller to put into paramTypes.
    uint32_t t1 = TEEC_NONE;
    if (params != nullptr) {
        set_ref(&p[1], params, params_len);
        t1 = TEEC_MEMREF_TEMP_INPUT;
    }
    set_ref(&p[2], out, *out_len);
    lens[2] = out_len;
    return t1;
}

// client_params may be null, in which case slot 1 is sent as TEEC_NONE. The other pointers are
// required.
KM_EXPORT TEEC_Result TEE_GetKeyCharacteristics(TEEC_Context *ctx, const uint8_t *client_params,
                                                uint32_t client_params_len, const uint8_t *key_blob,
                                                uint32_t key_blob_len, uint8_t *characteristics,
                                                uint32_t *characteristics_len)
{
    if (ctx == nullptr || key_blob == nullptr || characteristics == nullptr || characteristics_len == nullptr)
        return bad_parameters("invalid parameters");
    if (*characteristics_len == 0)
        return bad_parameters("invalid key_character len");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    uint32_t t1 = set_blob_refs(p, lens, key_blob, key_blob_len, client_params, client_params_len, characteristics,
                                characteristics_len);
    return km_invoke(ctx, KM_CMD_GET_KEY_CHARACTERISTICS,
                     TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, t1, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE), p, lens);
}

KM_EXPORT TEEC_Result TEE_ImportKey(TEEC_Context *ctx, const uint8_t *params, uint32_t params_len,
                                    const uint8_t *key_material, uint32_t key_material_len, uint8_t *key_blob,
                                    uint32_t *key_blob_len, uint8_t *characteristics,
                                    uint32_t *characteristics_len, uint8_t origin)
{
    // The characteristics length is read for the buffer's size: without it that read goes through NULL.
    if (ctx == nullptr || params == nullptr || key_material == nullptr || key_blob == nullptr ||
        key_blob_len == nullptr || characteristics == nullptr || characteristics_len == nullptr)
        return bad_parameters("invalid parameters");
    if (*key_blob_len == 0)
        return bad_parameters("invalid key_blob_len\n");
    // The origin flag goes into the first byte: an empty buffer has no byte to take it.
    if (*characteristics_len == 0)
        return bad_parameters("invalid parameters");
    // This changes the caller's buffer before the command runs, so the first byte is overwritten
    // even if the import then fails.
    characteristics[0] = origin;
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    set_ref(&p[0], params, params_len);
    set_ref(&p[1], key_material, key_material_len);
    set_ref(&p[2], key_blob, *key_blob_len);
    lens[2] = key_blob_len;
    // The buffer is declared in-out: it carries the origin byte to the application and the
    // characteristics back. The size passed is the full capacity, not the one byte that was set,
    // because it also limits the returned length.
    set_ref(&p[3], characteristics, *characteristics_len);
    lens[3] = characteristics_len;
    return km_invoke(ctx, KM_CMD_IMPORT_KEY,
                     TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
                                      TEEC_MEMREF_TEMP_INOUT),
                     p, lens);
}

KM_EXPORT TEEC_Result TEE_ExportKey(TEEC_Context *ctx, const uint8_t *client_params, uint32_t client_params_len,
                                    const uint8_t *key_blob, uint32_t key_blob_len, uint8_t *out,
                                    uint32_t *out_len)
{
    if (ctx == nullptr || key_blob == nullptr)
        return bad_parameters("invalid parameters");
    if (out == nullptr || out_len == nullptr)
        return bad_parameters("pub key out is NULL\n");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    // Slot 1 depends on client_params, which may be null here, so its type is taken from the
    // return value.
    uint32_t t1 = set_blob_refs(p, lens, key_blob, key_blob_len, client_params, client_params_len, out, out_len);
    return km_invoke(ctx, KM_CMD_EXPORT_KEY,
                     TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, t1, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE), p, lens);
}

KM_EXPORT TEEC_Result TEE_Attest_key(TEEC_Context *ctx, const uint8_t *key_blob, uint32_t key_blob_len,
                                     const uint8_t *params, uint32_t params_len, uint8_t *chain,
                                     uint32_t *chain_len)
{
    KM_LOGI("TEE_Attest_key entered.\n");
    if (ctx == nullptr || key_blob == nullptr || params == nullptr || chain == nullptr || chain_len == nullptr)
        return bad_parameters("invalid parameters");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    // The returned slot type can be ignored: params was checked above, so slot 1 is always filled
    // and the fixed TEEC_MEMREF_TEMP_INPUT below matches it.
    set_blob_refs(p, lens, key_blob, key_blob_len, params, params_len, chain, chain_len);
    TEEC_Result ret = km_invoke(
        ctx, KM_CMD_ATTEST_KEY,
        TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE), p,
        lens);
    if (ret == TEEC_SUCCESS)
        KM_LOGI("TEE_Attest_key success.\n");
    return ret;
}

KM_EXPORT TEEC_Result TEE_Upgrade(TEEC_Context *ctx, const uint8_t *key_blob, uint32_t key_blob_len,
                                  const uint8_t *params, uint32_t params_len, uint8_t *new_blob,
                                  uint32_t *new_blob_len)
{
    if (ctx == nullptr || key_blob == nullptr || params == nullptr || new_blob == nullptr ||
        new_blob_len == nullptr)
        return bad_parameters("invalid parameters");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    // As in TEE_Attest_key, params cannot be null here, so the type of slot 1 is fixed.
    set_blob_refs(p, lens, key_blob, key_blob_len, params, params_len, new_blob, new_blob_len);
    return km_invoke(
        ctx, KM_CMD_UPGRADE_KEY,
        TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE), p,
        lens);
}

// Starts an operation and returns the 64-bit handle that TEE_Update, TEE_Finish and TEE_Abort
// take. Each command runs in its own session, so the handle is what names the operation in the
// later calls. params may be null.
KM_EXPORT TEEC_Result TEE_Begin(TEEC_Context *ctx, uint32_t purpose, const uint8_t *params, uint32_t params_len,
                                const uint8_t *key_blob, uint32_t key_blob_len, uint8_t *out_params,
                                uint32_t *out_params_len, uint64_t *handle)
{
    if (ctx == nullptr || key_blob == nullptr || out_params == nullptr || out_params_len == nullptr ||
        handle == nullptr)
        return bad_parameters("invalid parameters");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    uint32_t t1 = set_blob_refs(p, lens, key_blob, key_blob_len, params, params_len, out_params, out_params_len);
    // Slot 3 is used in both directions: the purpose goes in through a, and after success a and b
    // hold the low and high halves of the handle.
    p[3].value.a = purpose;
    p[3].value.b = 0;
    TEEC_Result ret = km_invoke(
        ctx, KM_CMD_BEGIN, TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, t1, TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_INOUT),
        p, lens);
    // The halves are widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // For example a = 2 and b = 1 give 0x0000000100000002. On failure *handle is left alone.
    if (ret == TEEC_SUCCESS)
        *handle = (uint64_t)p[3].value.a | ((uint64_t)p[3].value.b << 32);
    return ret;
}

// Update and finish share their layout: parameters, input, the handle in the
// output-parameter buffer and the output buffer.
static TEEC_Result km_run_data_command(TEEC_Context *ctx, uint32_t cmd, uint64_t handle, const uint8_t *params,
                                       uint32_t params_len, const uint8_t *input, uint32_t input_len,
                                       uint8_t *out_params, uint32_t *out_params_len, uint8_t *output,
                                       uint32_t *output_len)
{
    // The handle takes the first 8 bytes of out_params, so the caller must provide at least that
    // much room even if it expects no output parameters. A capacity of 4 fails here, before a
    // session is opened. Whatever the buffer held there before is overwritten.
    if (memcpy_s(out_params, *out_params_len, &handle, sizeof(handle)) != 0)
        return TEEC_ERROR_GENERIC;
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    // params and input are each optional. A null pointer leaves its slot as TEEC_NONE and its
    // length is ignored.
    uint32_t t0 = TEEC_NONE, t1 = TEEC_NONE;
    if (params != nullptr) {
        set_ref(&p[0], params, params_len);
        t0 = TEEC_MEMREF_TEMP_INPUT;
    }
    if (input != nullptr) {
        set_ref(&p[1], input, input_len);
        t1 = TEEC_MEMREF_TEMP_INPUT;
    }
    // The size is the whole capacity, not the 8 bytes of the handle, because the same buffer
    // receives the output parameters. After success *out_params_len is the length the application
    // reported for them.
    set_ref(&p[2], out_params, *out_params_len);
    lens[2] = out_params_len;
    set_ref(&p[3], output, *output_len);
    lens[3] = output_len;
    return km_invoke(ctx, cmd, TEEC_PARAM_TYPES(t0, t1, TEEC_MEMREF_TEMP_INOUT, TEEC_MEMREF_TEMP_OUTPUT), p, lens);
}

// Checks the pointers that km_run_data_command dereferences without a test of its own. params and
// input may be null.
KM_EXPORT TEEC_Result TEE_Update(TEEC_Context *ctx, uint64_t handle, const uint8_t *params, uint32_t params_len,
                                 const uint8_t *input, uint32_t input_len, uint8_t *out_params,
                                 uint32_t *out_params_len, uint8_t *output, uint32_t *output_len)
{
    if (ctx == nullptr || out_params == nullptr || out_params_len == nullptr || output == nullptr ||
        output_len == nullptr)
        return bad_parameters("invalid params");
    return km_run_data_command(ctx, KM_CMD_UPDATE, handle, params, params_len, input, input_len, out_params,
                               out_params_len, output, output_len);
}

// Takes the same path as TEE_Update with a different command, so the same rules hold for
// out_params, including the 8 bytes needed for the handle.
KM_EXPORT TEEC_Result TEE_Finish(TEEC_Context *ctx, uint64_t handle, const uint8_t *params, uint32_t params_len,
                                 const uint8_t *final_input, uint32_t final_input_len, uint8_t *out_params,
                                 uint32_t *out_params_len, uint8_t *output, uint32_t *output_len)
{
    if (ctx == nullptr || out_params == nullptr || out_params_len == nullptr || output == nullptr ||
        output_len == nullptr)
        return bad_parameters("invalid parameters");
    return km_run_data_command(ctx, KM_CMD_FINISH, handle, params, params_len, final_input, final_input_len,
                               out_params, out_params_len, output, output_len);
}

KM_EXPORT TEEC_Result TEE_Abort(TEEC_Context *ctx, uint64_t handle)
{
    if (ctx == nullptr)
        return bad_parameters("invalid parameters");
    TEEC_Parameter p[4] = {};
    uint32_t *lens[4] = {};
    // Here the handle travels as an 8-byte input buffer instead of a value pair. Pointing at the
    // by-value argument works because km_invoke returns only after the command has finished.
    set_ref(&p[0], &handle, sizeof(handle));
    return km_invoke(ctx, KM_CMD_ABORT, TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE),
                     p, lens);
}

}  // extern "C"
