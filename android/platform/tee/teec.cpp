// Stand-in TEE client library: runs the trusted applications in-process.
//
// Temporary memory references are marshalled the way a real TEE driver does it
// with shared memory: the client's buffer is copied into a buffer of the secure
// side for the call, and output is copied back afterwards, never more than the
// client's size. The size the trusted application reports is handed back as is,
// so a client sees exactly what a misbehaving application would tell it.

#include "tee/teec_sim.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

extern "C" const tee_ta_ops g_km_ta_ops;

namespace {

const uint32_t kContextMagic = 0x54454543u;  // "TEEC"

// Applications that can be opened; find_ta searches only this table.
const tee_ta_ops *const kTrustedApps[] = {&g_km_ta_ops};

// Guards the observer, the forced initialize result, the counters and the next session id.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
teec_sim_observer_fn g_observer;
void *g_observer_user;
TEEC_Result g_initialize_result = TEEC_SUCCESS;
teec_sim_stats g_stats;
uint32_t g_next_session_id = 1;

// One call's parameters on the secure side. ta is what the application sees; copy owns the buffers
// behind its memory references and stays null for other parameters. The application may overwrite
// the size in ta, so copy_size keeps the allocated one for wiping.
struct Marshal {
    tee_ta_param ta[4];
    void *copy[4];
    size_t copy_size[4];
};

bool is_memref(uint32_t t) { return t == TEEC_MEMREF_TEMP_INPUT || t == TEEC_MEMREF_TEMP_OUTPUT || t == TEEC_MEMREF_TEMP_INOUT; }
bool is_value(uint32_t t) { return t == TEEC_VALUE_INPUT || t == TEEC_VALUE_OUTPUT || t == TEEC_VALUE_INOUT; }

// The secure-side copies may hold key material: wipe them before freeing.
void release(Marshal *m)
{
    for (int i = 0; i < 4; i++) {
        if (m->copy[i] != nullptr) {
            explicit_bzero(m->copy[i], m->copy_size[i]);
            free(m->copy[i]);
            m->copy[i] = nullptr;
        }
    }
}

// Builds the secure side's view of the operation. On failure it has already released what it
// allocated, so callers return at once; on success they must call release.
TEEC_Result marshal_in(const TEEC_Operation *op, Marshal *m, uint32_t *types_out)
{
    // Null copies from the start let release run after a failure at any parameter.
    memset(m, 0, sizeof(*m));
    *types_out = 0;
    if (op == nullptr)
        return TEEC_SUCCESS;
    uint32_t types = op->paramTypes;
    for (int i = 0; i < 4; i++) {
        uint32_t t = TEEC_PARAM_TYPE_GET(types, i);
        if (t == TEEC_NONE)
            continue;
        if (is_value(t)) {
            if (t != TEEC_VALUE_OUTPUT) {
                // Output-only values are not copied in, so the application finds zeros there.
                m->ta[i].value.a = op->params[i].value.a;
                m->ta[i].value.b = op->params[i].value.b;
            }
            continue;
        }
        if (!is_memref(t)) {
            release(m);
            return TEEC_ERROR_BAD_PARAMETERS;
        }
        const TEEC_TempMemoryReference &ref = op->params[i].tmpref;
        if (ref.buffer == nullptr && ref.size != 0) {
            release(m);
            return TEEC_ERROR_BAD_PARAMETERS;
        }
        // A null buffer of size 0 is passed on as null; the application can still report a size
        // through it.
        if (ref.buffer == nullptr) {
            m->ta[i].memref.buffer = nullptr;
            m->ta[i].memref.size = 0;
            continue;
        }
        // An empty but non-null buffer gets one byte, so the application still sees a non-null
        // pointer; the size it is told remains 0.
        m->copy_size[i] = ref.size ? ref.size : 1;
        m->copy[i] = calloc(1, m->copy_size[i]);
        if (m->copy[i] == nullptr) {
            release(m);
            return TEEC_ERROR_OUT_OF_MEMORY;
        }
        // An output-only buffer reaches the application as zeros from calloc, not with the
        // client's old contents.
        if (t != TEEC_MEMREF_TEMP_OUTPUT && ref.size != 0)
            memcpy(m->copy[i], ref.buffer, ref.size);
        m->ta[i].memref.buffer = m->copy[i];
        m->ta[i].memref.size = ref.size;
    }
    *types_out = types;
    return TEEC_SUCCESS;
}

// Hands results back according to the outcome. Success copies values and buffers, a short buffer
// passes back only the sizes, and any other error leaves the client's parameters alone. It takes
// the types saved by marshal_in, which are 0 without an operation.
void marshal_out(TEEC_Operation *op, Marshal *m, uint32_t types, TEEC_Result res)
{
    if (op == nullptr)
        return;
    for (int i = 0; i < 4; i++) {
        uint32_t t = TEEC_PARAM_TYPE_GET(types, i);
        if (res == TEEC_SUCCESS && (t == TEEC_VALUE_OUTPUT || t == TEEC_VALUE_INOUT)) {
            op->params[i].value.a = m->ta[i].value.a;
            op->params[i].value.b = m->ta[i].value.b;
        }
        if (t != TEEC_MEMREF_TEMP_OUTPUT && t != TEEC_MEMREF_TEMP_INOUT)
            continue;
        if (res != TEEC_SUCCESS && res != TEEC_ERROR_SHORT_BUFFER)
            continue;
        size_t room = op->params[i].tmpref.size;
        size_t reported = m->ta[i].memref.size;
        if (res == TEEC_SUCCESS && op->params[i].tmpref.buffer != nullptr && m->copy[i] != nullptr) {
            // The smaller size bounds the copy. With room for 16 bytes and 40 reported, 16 are
            // copied, yet the client is told 40.
            size_t n = reported < room ? reported : room;
            if (n != 0)
                memcpy(op->params[i].tmpref.buffer, m->copy[i], n);
        }
        op->params[i].tmpref.size = reported;
    }
}

const tee_ta_ops *find_ta(const TEEC_UUID *uuid)
{
    for (const tee_ta_ops *ta : kTrustedApps) {
        if (memcmp(&ta->uuid, uuid, sizeof(*uuid)) == 0)
            return ta;
    }
    return nullptr;
}

}  // namespace

extern "C" {

TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context)
{
    (void)name;
    if (context == nullptr)
        return TEEC_ERROR_BAD_PARAMETERS;
    pthread_mutex_lock(&g_lock);
    TEEC_Result res = g_initialize_result;
    // A forced failure is not counted and leaves the context untouched.
    if (res == TEEC_SUCCESS)
        g_stats.contexts_open++;
    pthread_mutex_unlock(&g_lock);
    if (res != TEEC_SUCCESS)
        return res;
    context->magic = kContextMagic;
    context->open_sessions = 0;
    context->imp = nullptr;
    return TEEC_SUCCESS;
}

void TEEC_FinalizeContext(TEEC_Context *context)
{
    if (context == nullptr || context->magic != kContextMagic)
        return;
    // Clearing the magic makes a second call return early, so the open count drops once per
    // context.
    context->magic = 0;
    pthread_mutex_lock(&g_lock);
    g_stats.contexts_open--;
    pthread_mutex_unlock(&g_lock);
}

TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session, const TEEC_UUID *destination,
                             uint32_t connectionMethod, const void *connectionData, TEEC_Operation *operation,
                             uint32_t *returnOrigin)
{
    (void)connectionMethod;
    (void)connectionData;
    // The origin stays API for each failure before the application is called, and changes once it
    // has run.
    if (returnOrigin != nullptr)
        *returnOrigin = TEEC_ORIGIN_API;
    if (context == nullptr || context->magic != kContextMagic || session == nullptr || destination == nullptr)
        return TEEC_ERROR_BAD_PARAMETERS;
    const tee_ta_ops *ta = find_ta(destination);
    if (ta == nullptr)
        return TEEC_ERROR_ITEM_NOT_FOUND;

    Marshal m;
    uint32_t types = 0;
    TEEC_Result res = marshal_in(operation, &m, &types);
    if (res != TEEC_SUCCESS)
        return res;
    void *ta_session = nullptr;
    res = ta->open_session(types, m.ta, &ta_session);
    // Runs for failures too, so that a short-buffer size reaches the client. The release must
    // follow it, since it reads the copies.
    marshal_out(operation, &m, types, res);
    release(&m);
    if (returnOrigin != nullptr)
        *returnOrigin = TEEC_ORIGIN_TRUSTED_APP;
    if (res != TEEC_SUCCESS)
        return res;

    // The session is written only after the application accepted it; a failed open leaves the
    // caller's struct as it was.
    memset(session, 0, sizeof(*session));
    // TEEC_CloseSession follows this pointer, so the context must outlive its sessions.
    session->ctx = context;
    session->ta = ta;
    session->ta_session = ta_session;
    pthread_mutex_lock(&g_lock);
    session->session_id = g_next_session_id++;
    g_stats.sessions_opened++;
    pthread_mutex_unlock(&g_lock);
    context->open_sessions++;
    return TEEC_SUCCESS;
}

void TEEC_CloseSession(TEEC_Session *session)
{
    if (session == nullptr || session->ta == nullptr)
        return;
    const tee_ta_ops *ta = static_cast<const tee_ta_ops *>(session->ta);
    ta->close_session(session->ta_session);
    if (session->ctx != nullptr && session->ctx->open_sessions > 0)
        session->ctx->open_sessions--;
    // A null ta marks the session closed: closing again does nothing, and invoking returns bad
    // parameters.
    session->ta = nullptr;
    session->ta_session = nullptr;
    pthread_mutex_lock(&g_lock);
    g_stats.sessions_closed++;
    pthread_mutex_unlock(&g_lock);
}

TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID, TEEC_Operation *operation,
                               uint32_t *returnOrigin)
{
    if (returnOrigin != nullptr)
        *returnOrigin = TEEC_ORIGIN_API;
    if (session == nullptr || session->ta == nullptr)
        return TEEC_ERROR_BAD_PARAMETERS;

    pthread_mutex_lock(&g_lock);
    // The observer is copied under the lock but called without it, so it may itself call functions
    // that take the lock; the default mutex would deadlock. It sees the client's own operation,
    // before marshalling.
    teec_sim_observer_fn observer = g_observer;
    void *user = g_observer_user;
    // Counted before marshalling, so a call refused for bad parameters is included.
    g_stats.invocations++;
    pthread_mutex_unlock(&g_lock);
    if (observer != nullptr)
        observer(commandID, operation, user);

    Marshal m;
    uint32_t types = 0;
    TEEC_Result res = marshal_in(operation, &m, &types);
    if (res != TEEC_SUCCESS)
        return res;
    const tee_ta_ops *ta = static_cast<const tee_ta_ops *>(session->ta);
    res = ta->invoke_command(session->ta_session, commandID, types, m.ta);
    marshal_out(operation, &m, types, res);
    release(&m);
    if (returnOrigin != nullptr)
        *returnOrigin = TEEC_ORIGIN_TRUSTED_APP;
    return res;
}

void teec_sim_set_observer(teec_sim_observer_fn fn, void *user)
{
    pthread_mutex_lock(&g_lock);
    g_observer = fn;
    g_observer_user = user;
    pthread_mutex_unlock(&g_lock);
}

// Affects later TEEC_InitializeContext calls until it is set again; contexts already open keep
// working.
void teec_sim_set_initialize_result(TEEC_Result result)
{
    pthread_mutex_lock(&g_lock);
    g_initialize_result = result;
    pthread_mutex_unlock(&g_lock);
}

void teec_sim_get_stats(teec_sim_stats *stats)
{
    // Copying under the lock gives the caller one consistent set of counters.
    pthread_mutex_lock(&g_lock);
    *stats = g_stats;
    pthread_mutex_unlock(&g_lock);
}

}  // extern "C"
