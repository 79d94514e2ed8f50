/*
 * System properties for Android programs built on a Linux host.
 *
 * The host's libcutils has no property service, so this small library stands
 * in for it with the same calls. Properties live in two text files of
 * "key=value" lines inside the (possibly chrooted) root:
 *   - the store, ANDROID_PROPS_STORE_PATH, prepared by whoever sets up the
 *     device image or the test;
 *   - the set record, ANDROID_PROPS_RECORD_PATH, to which every property_set
 *     appends one line. A later property_get sees the last recorded value.
 */
#ifndef ANDROID_PLATFORM_CUTILS_PROPS_PROPERTIES_H
#define ANDROID_PLATFORM_CUTILS_PROPS_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PROPERTY_KEY_MAX
#define PROPERTY_KEY_MAX 32
#endif
#ifndef PROPERTY_VALUE_MAX
#define PROPERTY_VALUE_MAX 92
#endif

#define ANDROID_PROPS_STORE_PATH "/dev/__properties__/property_store"
#define ANDROID_PROPS_RECORD_PATH "/dev/__properties__/property_sets"

/* Copies the value of `key` (at most PROPERTY_VALUE_MAX - 1 characters, terminated) into
 * `value`, which must hold PROPERTY_VALUE_MAX bytes. A missing property gives
 * `default_value` (or the empty text when that is null). Returns the length of the
 * text placed in `value`. */
int property_get(const char* key, char* value, const char* default_value);

/* Records `key`=`value`. The key must be non-empty and free of '=', line feeds and
 * control characters; the value shorter than PROPERTY_VALUE_MAX and free of line
 * feeds. Returns 0, or -1 when refused or not recorded. */
int property_set(const char* key, const char* value);

/* In-process control for tests of libraries that cannot be run inside a private root:
 * use other store and record files (null restores the defaults). No program calls it. */
void android_props_use_files(const char* store_path, const char* record_path);

#ifdef __cplusplus
}
#endif

#endif
