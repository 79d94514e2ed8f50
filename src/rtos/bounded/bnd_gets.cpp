/* gets_s: one line of the C library's standard input. */
#include <cstdio>
#include <cstring>

#include "rtos/bounded/bnd_internal.h"
#include "rtos/bounded/bounded_file.h"

// Reads a line with fgets, at most size - 1 characters, and strips trailing CR and LF; returns
// NULL for bad arguments or when fgets delivers nothing.
char *gets_s(char *buffer, size_t size)
{
    if (buffer == nullptr || !bnd_size_ok(size)) {
        return nullptr;
    }
    if (fgets(buffer, static_cast<int>(size), stdin) == nullptr) {
        return nullptr;
    }
    size_t len = strlen(buffer);
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) {
        buffer[--len] = '\0';
    }
    return buffer;
}
