/*
 * Keymaster 2 device of the host stand-in platform.
 */
#ifndef PLATFORM_HARDWARE_KEYMASTER2_H
#define PLATFORM_HARDWARE_KEYMASTER2_H

#include "hardware/hardware.h"
#include "hardware/keymaster_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the function table through which a client drives a keymaster 2 device: calls that create
   and manage keys, then the calls that run a cryptographic operation. Results come back through
   pointer arguments, with a keymaster_error_t as the return value. The blob produced by
   generating, importing or upgrading a key is what later calls take to name that key. begin yields
   a handle, and update, finish and abort use it to name the running operation. */
#define KEYSTORE_HARDWARE_MODULE_ID "keystore"
#define KEYSTORE_KEYMASTER "keymaster"

/* The major number goes in the high byte, so 2.0 becomes 0x0200, which fits the 16-bit
   module_api_version. */
#define KEYMASTER_MODULE_API_VERSION_2_0 HARDWARE_MAKE_API_VERSION(2, 0)

typedef struct keymaster2_device keymaster2_device_t;

/* The member order is the binary layout shared by a module and its separately built callers, so
   adding, removing or moving an entry breaks whichever side is not rebuilt. */
struct keymaster2_device {
    /* Must stay first: open() hands back a hw_device_t pointer, which the client casts to the
       whole device. */
    struct hw_device_t common;
    void *context;
    uint32_t flags;

    keymaster_error_t (*configure)(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params);
    keymaster_error_t (*add_rng_entropy)(const keymaster2_device_t *dev, const uint8_t *data, size_t data_length);
    keymaster_error_t (*generate_key)(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params,
                                      keymaster_key_blob_t *key_blob,
                                      keymaster_key_characteristics_t *characteristics);
    /* The client id and application data are separate blobs here and in export_key, whereas
       generate_key and import_key have only the parameter set to carry them. */
    keymaster_error_t (*get_key_characteristics)(const keymaster2_device_t *dev, const keymaster_key_blob_t *key_blob,
                                                 const keymaster_blob_t *client_id, const keymaster_blob_t *app_data,
                                                 keymaster_key_characteristics_t *characteristics);
    keymaster_error_t (*import_key)(const keymaster2_device_t *dev, const keymaster_key_param_set_t *params,
                                    keymaster_key_format_t key_format, const keymaster_blob_t *key_data,
                                    keymaster_key_blob_t *key_blob,
                                    keymaster_key_characteristics_t *characteristics);
    keymaster_error_t (*export_key)(const keymaster2_device_t *dev, keymaster_key_format_t export_format,
                                    const keymaster_key_blob_t *key_to_export, const keymaster_blob_t *client_id,
                                    const keymaster_blob_t *app_data, keymaster_blob_t *export_data);
    keymaster_error_t (*attest_key)(const keymaster2_device_t *dev, const keymaster_key_blob_t *key_to_attest,
                                    const keymaster_key_param_set_t *attest_params,
                                    keymaster_cert_chain_t *cert_chain);
    /* The old blob is const and stays as it was; the replacement arrives as a separate blob. */
    keymaster_error_t (*upgrade_key)(const keymaster2_device_t *dev, const keymaster_key_blob_t *key_to_upgrade,
                                     const keymaster_key_param_set_t *upgrade_params,
                                     keymaster_key_blob_t *upgraded_key);
    keymaster_error_t (*delete_key)(const keymaster2_device_t *dev, const keymaster_key_blob_t *key);
    keymaster_error_t (*delete_all_keys)(const keymaster2_device_t *dev);
    keymaster_error_t (*begin)(const keymaster2_device_t *dev, keymaster_purpose_t purpose,
                               const keymaster_key_blob_t *key, const keymaster_key_param_set_t *in_params,
                               keymaster_key_param_set_t *out_params,
                               keymaster_operation_handle_t *operation_handle);
    /* input_consumed tells how much of the input was taken, so the caller must be ready to offer
       the rest again. finish has no such count. */
    keymaster_error_t (*update)(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle,
                                const keymaster_key_param_set_t *in_params, const keymaster_blob_t *input,
                                size_t *input_consumed, keymaster_key_param_set_t *out_params,
                                keymaster_blob_t *output);
    keymaster_error_t (*finish)(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle,
                                const keymaster_key_param_set_t *in_params, const keymaster_blob_t *input,
                                const keymaster_blob_t *signature, keymaster_key_param_set_t *out_params,
                                keymaster_blob_t *output);
    keymaster_error_t (*abort)(const keymaster2_device_t *dev, keymaster_operation_handle_t operation_handle);
};

#ifdef __cplusplus
}
#endif

#endif
