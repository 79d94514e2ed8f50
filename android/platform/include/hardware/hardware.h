/*
 * Hardware-module interface of the host stand-in platform.
 *
 * A hardware module is a shared library that exports one module record under
 * the symbol name "HMI". The loader opens the library, looks the record up,
 * checks its tag and id and calls methods->open() to obtain a device. Every
 * device begins with a hw_device_t head whose close() releases it.
 */
#ifndef PLATFORM_HARDWARE_HARDWARE_H
#define PLATFORM_HARDWARE_HARDWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAKE_TAG_CONSTANT(A, B, C, D) \
    (((uint32_t)(A) << 24) | ((uint32_t)(B) << 16) | ((uint32_t)(C) << 8) | (uint32_t)(D))

/* "HWMT" and "HWDT": the tags of module and device records. */
#define HARDWARE_MODULE_TAG MAKE_TAG_CONSTANT('H', 'W', 'M', 'T')
#define HARDWARE_DEVICE_TAG MAKE_TAG_CONSTANT('H', 'W', 'D', 'T')

#define HARDWARE_MAKE_API_VERSION(maj, min) ((uint16_t)((((maj) & 0xff) << 8) | ((min) & 0xff)))
#define HARDWARE_HAL_API_VERSION HARDWARE_MAKE_API_VERSION(1, 0)

/* Name of the exported module record, and the same as a string for dlsym(). */
#define HAL_MODULE_INFO_SYM HMI
#define HAL_MODULE_INFO_SYM_AS_STR "HMI"

struct hw_module_t;
struct hw_device_t;

typedef struct hw_module_methods_t {
    /* Opens the device called id of module; stores it in *device. */
    int (*open)(const struct hw_module_t *module, const char *id, struct hw_device_t **device);
} hw_module_methods_t;

typedef struct hw_module_t {
    uint32_t tag;                 /* HARDWARE_MODULE_TAG */
    uint16_t module_api_version;  /* version of the module's own API */
    uint16_t hal_api_version;     /* HARDWARE_HAL_API_VERSION */
    const char *id;               /* "keystore", ... */
    const char *name;
    const char *author;
    hw_module_methods_t *methods;
    void *dso;                    /* set by the loader */
    uintptr_t reserved[32 - 7];
} hw_module_t;

typedef struct hw_device_t {
    uint32_t tag;                 /* HARDWARE_DEVICE_TAG */
    uint32_t version;
    struct hw_module_t *module;
    uintptr_t reserved[12];
    int (*close)(struct hw_device_t *device);
} hw_device_t;

#ifdef __cplusplus
}
#endif

#endif
