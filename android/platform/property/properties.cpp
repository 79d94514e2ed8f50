// System-property stand-in: see cutils_props/properties.h.
#include "cutils_props/properties.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* g_store_path = ANDROID_PROPS_STORE_PATH;
const char* g_record_path = ANDROID_PROPS_RECORD_PATH;

// Looks `key` up in one file; the last matching line wins. Returns 1 when found.
int props_lookup(const char* path, const char* key, char* value) {
  FILE* f = fopen(path, "re");
  if (f == nullptr) {
    return 0;
  }
  size_t key_len = strlen(key);
  int found = 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    if (line[n - 1] == '\n') {
      line[--n] = '\0';
    }
    // Requiring n > key_len keeps line[key_len] inside the line, and the '=' test stops a key from
    // matching a longer one: "a.b" does not match "a.bc=1".
    if ((size_t)n > key_len && memcmp(line, key, key_len) == 0 && line[key_len] == '=') {
      snprintf(value, PROPERTY_VALUE_MAX, "%s", line + key_len + 1);
      found = 1;
    }
  }
  free(line);
  fclose(f);
  return found;
}

// '=' would move the split between key and value, and a newline would start another entry. Bytes
// from 0x80 up pass, since the comparison is unsigned.
int key_is_valid(const char* key) {
  if (key == nullptr || key[0] == '\0') {
    return 0;
  }
  for (const char* p = key; *p != '\0'; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c <= ' ' || c == '=' || c == 0x7f) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) {
    return 0;
  }
  value[0] = '\0';
  // The record file is asked first, so a value written by property_set hides the one in the store.
  if (key_is_valid(key) &&
      (props_lookup(g_record_path, key, value) || props_lookup(g_store_path, key, value))) {
    return (int)strlen(value);
  }
  if (default_value != nullptr) {
    snprintf(value, PROPERTY_VALUE_MAX, "%s", default_value);
  }
  return (int)strlen(value);
}

extern "C" int property_set(const char* key, const char* value) {
  if (!key_is_valid(key) || value == nullptr || strlen(value) >= PROPERTY_VALUE_MAX ||
      strchr(value, '\n') != nullptr) {
    errno = EINVAL;
    return -1;
  }
  char line[512];
  int len = snprintf(line, sizeof(line), "%s=%s\n", key, value);
  // snprintf returns the length it wanted, so 512 or more means the line was cut and must not be
  // written.
  if (len < 0 || (size_t)len >= sizeof(line)) {
    errno = EINVAL;
    return -1;
  }
  // Appending suffices to change a value, because the lookup takes the last matching line.
  // O_NOFOLLOW refuses a record path that is itself a symbolic link.
  int fd = open(g_record_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return -1;
  }
  ssize_t w;
  do {
    w = write(fd, line, (size_t)len);
  } while (w < 0 && errno == EINTR);
  // A partial write counts as failure; the rest is not retried.
  int rc = (w == len) ? 0 : -1;
  if (close(fd) != 0) {
    rc = -1;
  }
  return rc;
}

// Only the pointers are kept, so the caller's strings must stay valid; null restores the built-in
// path.
extern "C" void android_props_use_files(const char* store_path, const char* record_path) {
  g_store_path = store_path != nullptr ? store_path : ANDROID_PROPS_STORE_PATH;
  g_record_path = record_path != nullptr ? record_path : ANDROID_PROPS_RECORD_PATH;
}
