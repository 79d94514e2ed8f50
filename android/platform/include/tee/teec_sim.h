/*
 * In-process trusted applications behind the stand-in TEE client library, and
 * the library's test hooks.
 */
#ifndef PLATFORM_TEE_TEEC_SIM_H
#define PLATFORM_TEE_TEEC_SIM_H

#include "tee_client_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A parameter as the trusted application sees it: memory references point into
 * the secure side's copy of the client's buffer. */
typedef union {
    struct {
        void *buffer;
        size_t size;
    } memref;
    struct {
        uint32_t a;
        uint32_t b;
    } value;
} tee_ta_param;

/* Entry points of one trusted application. */
typedef struct tee_ta_ops {
    const char *name;
    TEEC_UUID uuid;
    TEEC_Result (*open_session)(uint32_t param_types, tee_ta_param params[4], void **session_ctx);
    void (*close_session)(void *session_ctx);
    TEEC_Result (*invoke_command)(void *session_ctx, uint32_t command, uint32_t param_types,
                                  tee_ta_param params[4]);
} tee_ta_ops;

/* Called for every TEEC_InvokeCommand with the client's operation, before the
 * trusted application runs. */
typedef void (*teec_sim_observer_fn)(uint32_t command, const TEEC_Operation *operation, void *user);
void teec_sim_set_observer(teec_sim_observer_fn fn, void *user);

/* The next TEEC_InitializeContext calls fail with this result (TEEC_SUCCESS clears). */
void teec_sim_set_initialize_result(TEEC_Result result);

typedef struct {
    uint32_t contexts_open;
    uint32_t sessions_opened;
    uint32_t sessions_closed;
    uint32_t invocations;
} teec_sim_stats;
void teec_sim_get_stats(teec_sim_stats *stats);

#ifdef __cplusplus
}
#endif

#endif
