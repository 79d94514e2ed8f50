// Process killer: scans /proc for processes that hold an open file, a mapped
// file, a working directory, a root directory or an executable under a mount
// point, and signals them.
#include "Process.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log/log.h>

#include "smbmount_service.h"

// Answers which processes keep a mount point busy and, on request, signals them. Both scans walk
// the numeric entries of /proc and put each pid through one shared check, which compares the paths
// behind its descriptors, mappings and cwd, root and exe links with the mount point as plain text.
// No state is kept between calls, so each scan is a snapshot. The unmount code calls it between
// umount2 attempts, and a process missed once can be found on the next round.
#define PK_TAG "ProcessKiller"
#define PK_LOGE(...) __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_ERROR, PK_TAG, __VA_ARGS__)
#define PK_LOGW(...) __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_WARN, PK_TAG, __VA_ARGS__)

enum {
    // A maps line has address, permission and other columns before the path, so its buffer is 100
    // bytes larger than a path buffer (4196 against 4096).
    PK_PATH_MAX = 4096,
    PK_MAPS_LINE = 4196,
};

// Copies src into dst of size max, always terminated (nothing when max is 0).
static void pk_copy(char* dst, size_t max, const char* src)
{
    if (dst == NULL || max == 0) {
        return;
    }
    size_t n = strlen(src);
    // A longer text is cut to leave room for the terminator: "abcdef" with max 4 becomes "abc".
    if (n >= max) {
        n = max - 1;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// "SIGINT" for 2 and so on; the number for signals without a name.
static const char* pk_signal_name(int signal, char* buf, size_t max)
{
    const char* abbrev = sigabbrev_np(signal);
    if (abbrev != NULL) {
        snprintf(buf, max, "SIG%s", abbrev);
    } else {
        snprintf(buf, max, "signal %d", signal);
    }
    return buf;
}

int Process::pathMatchesMountPoint(const char* path, const char* mountPoint)
{
    if (path == NULL || mountPoint == NULL) {
        return 0;
    }
    size_t length = strlen(mountPoint);
    // An empty mount point or "/" is refused, since as a prefix it would match every absolute path
    // and the scan would then signal nearly everything.
    if (length < 2 || strncmp(path, mountPoint, length) != 0) {
        return 0;
    }
    if (mountPoint[length - 1] == '/') {
        return 1;
    }
    // The prefix must end at a component boundary. For "/mnt/cifs1" (length 10), "/mnt/cifs1/a"
    // matches, but "/mnt/cifs10/a" has '0' at index 10 and does not.
    return path[length] == '\0' || path[length] == '/';
}

int Process::getPid(const char* s)
{
    if (s == NULL || *s == '\0') {
        return -1;
    }
    long value = 0;
    for (const char* p = s; *p != '\0'; ++p) {
        // One non-digit rejects the whole name, which filters out entries such as "self" and
        // "meminfo". The cast keeps bytes above 127 from reaching isdigit as negative values.
        if (!isdigit((unsigned char)*p)) {
            return -1;
        }
        value = value * 10 + (*p - '0');
        // A number beyond the int range would overflow.
        if (value > 0x7fffffff) {
            return -1;
        }
    }
    return (int)value;
}

void Process::getProcessName(int pid, char* buffer, size_t max)
{
    if (buffer == NULL || max == 0) {
        return;
    }
    char path[PK_PATH_MAX];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        pk_copy(buffer, max, "???");
        return;
    }
    size_t used = 0;
    while (used < max - 1) {
        ssize_t n = read(fd, buffer + used, max - 1 - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += (size_t)n;
    }
    buffer[used] = '\0';
    close(fd);
}

int Process::readSymLink(const char* path, char* link, size_t max)
{
    if (path == NULL || link == NULL || max < 2) {
        return 0;
    }
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return 0;
    }
    // readlink adds no terminator and cuts a long target silently, hence the reserved byte. A cut
    // target still starts with the right directories, which is what the prefix comparison needs.
    ssize_t n = readlink(path, link, max - 1);
    if (n <= 0) {
        return 0;
    }
    link[n] = '\0';
    return 1;
}

int Process::checkSymLink(int pid, const char* mountPoint, const char* name)
{
    char path[PK_PATH_MAX];
    char link[PK_PATH_MAX];
    snprintf(path, sizeof(path), "/proc/%d/%s", pid, name);
    return readSymLink(path, link, sizeof(link)) && pathMatchesMountPoint(link, mountPoint);
}

int Process::checkFileDescriptorSymLinks(int pid, const char* mountPoint)
{
    // With NULL and 0, pk_copy stores nothing, so just the yes or no answer remains.
    return checkFileDescriptorSymLinks(pid, mountPoint, NULL, 0);
}

int Process::checkFileDescriptorSymLinks(int pid, const char* mountPoint, char* openFilename, size_t max)
{
    char dirPath[PK_PATH_MAX];
    snprintf(dirPath, sizeof(dirPath), "/proc/%d/fd", pid);
    DIR* dir = opendir(dirPath);
    // A process that ended since it was listed, or whose fd directory can't be read, counts as
    // having no match.
    if (dir == NULL) {
        return 0;
    }
    char path[PK_PATH_MAX];
    char link[PK_PATH_MAX];
    int found = 0;
    struct dirent* de;
    while (!found && (de = readdir(dir)) != NULL) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) {
            continue;
        }
        int n = snprintf(path, sizeof(path), "%s/%s", dirPath, de->d_name);
        if (n < 0 || n >= PK_PATH_MAX) {
            continue;
        }
        // Sockets and pipes read as "socket:[...]" or "pipe:[...]", which never match an absolute
        // mount point.
        if (readSymLink(path, link, sizeof(link)) && pathMatchesMountPoint(link, mountPoint)) {
            pk_copy(openFilename, max, link);
            found = 1;
        }
    }
    closedir(dir);
    return found;
}

int Process::checkFileMaps(int pid, const char* mountPoint)
{
    return checkFileMaps(pid, mountPoint, NULL, 0);
}

int Process::checkFileMaps(int pid, const char* mountPoint, char* openFilename, size_t max)
{
    char path[PK_PATH_MAX];
    snprintf(path, sizeof(path), "/proc/%d/maps", pid);
    FILE* file = fopen(path, "re");
    if (file == NULL) {
        return 0;
    }
    static_assert(PK_MAPS_LINE > PK_PATH_MAX, "maps line");
    char* line = (char*)malloc(PK_MAPS_LINE);
    int found = 0;
    while (line != NULL && !found && fgets(line, PK_MAPS_LINE, file) != NULL) {
        // The columns before the path hold no slash, so the first one starts the file name.
        // Anonymous mappings and labels such as [heap] have none and are skipped.
        char* mapped = strchr(line, '/');
        if (mapped == NULL) {
            continue;
        }
        // Without this, a mapping of exactly the mount point would have '\n' after the prefix and
        // fail the boundary test.
        mapped[strcspn(mapped, "\n")] = '\0';
        if (pathMatchesMountPoint(mapped, mountPoint)) {
            pk_copy(openFilename, max, mapped);
            found = 1;
        }
    }
    free(line);
    fclose(file);
    return found;
}

// Runs the five tests on one process in their order; logs and returns 1 on the
// first hit.
static int pk_check_process(int pid, const char* path)
{
    char name[PK_PATH_MAX];
    char openFile[PK_PATH_MAX];
    Process::getProcessName(pid, name, sizeof(name));
    // openFile is filled just on a hit, so it may be read only inside the branch.
    if (Process::checkFileDescriptorSymLinks(pid, path, openFile, sizeof(openFile))) {
        PK_LOGE("Process %s (%d) has open file %s", name, pid, openFile);
        return 1;
    }
    if (Process::checkFileMaps(pid, path, openFile, sizeof(openFile))) {
        PK_LOGE("Process %s (%d) has open filemap for %s", name, pid, openFile);
        return 1;
    }
    if (Process::checkSymLink(pid, path, "cwd")) {
        PK_LOGE("Process %s (%d) has cwd within %s", name, pid, path);
        return 1;
    }
    if (Process::checkSymLink(pid, path, "root")) {
        PK_LOGE("Process %s (%d) has chroot within %s", name, pid, path);
        return 1;
    }
    if (Process::checkSymLink(pid, path, "exe")) {
        PK_LOGE("Process %s (%d) has executable path within %s", name, pid, path);
        return 1;
    }
    return 0;
}

int Process::killProcessesWithOpenFiles(const char* path, int signal)
{
    DIR* dir = opendir("/proc");
    if (dir == NULL) {
        PK_LOGE("opendir failed (%s)", strerror(errno));
        return 0;
    }
    PK_LOGW("Kill process opening %s", path);
    int count = 0;
    struct dirent* de;
    while ((de = readdir(dir)) != NULL) {
        int pid = getPid(de->d_name);
        if (pid == -1) {
            continue;
        }
        if (!pk_check_process(pid, path)) {
            continue;
        }
        // Signal 0 makes this a dry run: users are still logged, but nothing is sent and the
        // result is 0.
        if (signal != 0) {
            char signalName[32];
            PK_LOGW("Sending %s to process %d", pk_signal_name(signal, signalName, sizeof(signalName)), pid);
            kill(pid, signal);
            // Counts signals attempted; the result of kill is not consulted, so this is not a
            // number of ended processes.
            count++;
        }
    }
    closedir(dir);
    return count;
}

void Process::collectProcessesWithOpenFiles(const char* path, pid_t** pids, size_t* count)
{
    if (pids == NULL || count == NULL) {
        return;
    }
    *pids = NULL;
    *count = 0;
    DIR* dir = opendir("/proc");
    if (dir == NULL) {
        PK_LOGE("opendir failed (%s)", strerror(errno));
        return;
    }
    struct dirent* de;
    while ((de = readdir(dir)) != NULL) {
        int pid = getPid(de->d_name);
        if (pid == -1 || !pk_check_process(pid, path)) {
            continue;
        }
        // Growing through a separate pointer keeps the old array reachable when realloc fails; the
        // caller then gets the ids gathered so far, with a matching count.
        pid_t* grown = (pid_t*)realloc(*pids, (*count + 1) * sizeof(pid_t));
        if (grown == NULL) {
            break;
        }
        *pids = grown;
        (*pids)[(*count)++] = pid;
    }
    closedir(dir);
}

// C-linkage entry used by doUnMount, which passes SIGINT, ignores the count and simply tries
// umount2 again after a pause.
extern "C" int vold_killProcessesWithOpenFiles(const char* path, int signal)
{
    return Process::killProcessesWithOpenFiles(path, signal);
}
