/*
 * Simulated keymaster trusted application: commands and test hooks.
 *
 * The application runs inside the stand-in TEE client library (libteec). It
 * answers the keymaster commands 1 to 11 with keymaster error codes as its
 * results. Key blobs are sealed with AES-256-GCM under a key that the
 * application draws at random when it starts, so they are only good for the
 * process that created them.
 */
#ifndef PLATFORM_KEYMASTER_TA_KM_TA_H
#define PLATFORM_KEYMASTER_TA_KM_TA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KM_TA_CMD_CONFIGURE = 1,
    KM_TA_CMD_GENERATE_KEY = 2,
    KM_TA_CMD_GET_KEY_CHARACTERISTICS = 3,
    KM_TA_CMD_IMPORT_KEY = 4,
    KM_TA_CMD_EXPORT_KEY = 5,
    KM_TA_CMD_ATTEST_KEY = 6,
    KM_TA_CMD_UPGRADE_KEY = 7,
    KM_TA_CMD_BEGIN = 8,
    KM_TA_CMD_UPDATE = 9,
    KM_TA_CMD_FINISH = 10,
    KM_TA_CMD_ABORT = 11,
};

/* Forgets configuration, operations, the first-session mark and pending faults. */
void km_ta_reset(void);

/* The next invocation of command fails with result without doing anything. */
void km_ta_fail_next(uint32_t command, uint32_t result);

/* The next invocation of command succeeds without doing anything else: it
 * writes bytes (at most the buffer's size) into memory parameter param and
 * reports reported_length as that parameter's size. */
void km_ta_inject_output(uint32_t command, unsigned param, const void *bytes, size_t length,
                         size_t reported_length);

/* Number of operations begun and not yet finished or aborted. */
unsigned km_ta_live_operations(void);

#ifdef __cplusplus
}
#endif

#endif
